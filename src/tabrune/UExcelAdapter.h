// Workbook files: the thin layer over the platform's compound files that
// reads a workbook file (from a file name or from a stream held in memory)
// and writes a new one, the copy kept of a file's other elements, and
// TWorkbook, which cuts the "Workbook" stream into its substreams (globals,
// worksheets, charts, other sheets) and writes them back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "UTbrBaseUtils.h"
#include "UXlsSheet.h"
#include "UXlsWorkbookGlobals.h"

namespace platform {
class TCompoundFile;
class TCompoundStorage;
class TCompoundStream;
class TCompoundWriter;
}  // namespace platform

// ---------------------------------------------------------------- compound files

// A compound file opened for reading or made new, with the storage the
// caller is in (the root, or a sub-storage opened below it).
//
// Reading: from a file, which must be a compound file ("The file "%s" is
// invalid" otherwise), or from a stream, whose bytes (from position 0) are
// copied first. Creating: a new file (an existing file is never replaced)
// or, with a stream, a compound file made in memory that Commit writes into
// the stream. The library writes a compound file's directory when the file
// is closed, so nothing reaches the target before Commit; a storage dropped
// without Commit leaves no file behind. (There is no periodic commit while
// streams are written.)
class TOle2Storage {
public:
  enum TMode : std::uint8_t { omRead = 0, omCreate = 1 };
  enum TElementType { etStorage = 1, etStream = 2 };
  struct TElement {
    std::u16string Name;
    TElementType Type;
  };

  TOle2Storage(const std::string& FileName, TStream* Stream, TMode Mode);
  ~TOle2Storage();
  TOle2Storage(const TOle2Storage&) = delete;
  TOle2Storage& operator=(const TOle2Storage&) = delete;

  TMode Mode() const { return FMode; }
  // Enters the sub-storage Name (opened when reading, made when creating);
  // a sub-storage that is not there: "Can't read file "%s"".
  void OpenSubStorage(const std::u16string& Name);
  // Back to the storage above.
  void CloseSubStorage();
  // The elements of the current storage, in the file's order.
  std::vector<TElement> Elements() const;
  // Creating: writes the compound file (into the stream it was made on).
  void Commit();

  // For TOle2Stream.
  const platform::TCompoundStorage& Current() const;
  platform::TCompoundWriter& Writer();

private:
  TMode FMode;
  std::string FFileName;
  TStream* FTargetStream = nullptr;
  std::unique_ptr<platform::TCompoundFile> FFile;
  std::vector<std::unique_ptr<platform::TCompoundStorage>> FParentStorages;  // the ones entered
  std::unique_ptr<platform::TCompoundWriter> FWriter;
};

// A stream of a TOle2Storage's current storage: opened for reading ("Error
// reading Excel records. File invalid" when there is none) or made new.
class TOle2Stream : public TStream {
public:
  TOle2Stream(TOle2Storage& Storage, const std::u16string& Name);
  ~TOle2Stream() override;
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override;

private:
  std::unique_ptr<TStream> FStream;
};

// One element of a compound file kept in memory: a stream with its bytes,
// or a storage with its elements.
struct TXlsStorage {
  std::u16string Name;
  bool IsStorage = false;
  std::vector<std::uint8_t> Data;
  std::vector<std::unique_ptr<TXlsStorage>> Children;
};
using TXlsStorageList = std::vector<std::unique_ptr<TXlsStorage>>;

// Every element of the storage's current storage, sub-storages read whole,
// except the root's stream "Workbook" (at deeper levels it is kept).
TXlsStorageList ReadOtherElements(TOle2Storage& Storage);
// Writes the elements into a storage being created.
void WriteOtherElements(TOle2Storage& Storage, const TXlsStorageList& Elements);

// ---------------------------------------------------------------- the workbook

class TWorkbook {
public:
  TWorkbook();
  ~TWorkbook();
  TWorkbook(const TWorkbook&) = delete;
  TWorkbook& operator=(const TWorkbook&) = delete;

  // Reads a "Workbook" stream from its start. A load that fails leaves the
  // workbook empty (not loaded) and passes the failure on.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  // The globals and one sheet's cells inside Range (what a copy to the
  // clipboard holds).
  void SaveRangeToStream(TStream& Stream, int SheetIndex, const TXlsCellRange& Range);
  void Clear();
  bool Loaded() const { return FGlobals.Loaded(); }

  TWorkbookGlobals& Globals() { return FGlobals; }
  const TWorkbookGlobals& Globals() const { return FGlobals; }
  int SheetCount() const { return static_cast<int>(FSheets.size()); }
  // Sheet N; outside: "Sheet number "%d" invalid. Must be between %d and %d".
  TSheet& Sheets(int N) const;
  // The active sheet of WINDOW1, 0 when it names no sheet.
  int ActiveSheet() const;
  bool IsWorkSheet(int N) const;
  // Sheet N as a worksheet; another kind: "Invalid sheet: %s" (its name).
  TWorkSheet& WorkSheets(int N) const;
  // Makes N the active sheet, the only one selected.
  void SelectSheet(int N);

  // Count copies of sheet CopyFrom (-1: new empty worksheets) before BeforeSheet.
  void InsertSheets(int CopyFrom, int BeforeSheet, int Count);
  void DeleteSheets(int SheetIndex, int Count);
  // Rows FirstRow..LastRow of sheet SheetIndex copied Count times into new
  // rows at DestRow; formulas everywhere follow.
  void InsertAndCopyRows(int SheetIndex, int FirstRow, int LastRow, int DestRow, int Count, bool OnlyFormulas);
  void DeleteRows(int SheetIndex, int Row, int Count);

private:
  void Load(TStream& Stream);
  void CheckSheet(int N) const;
  // Writes each sheet's BOF position into its BOUNDSHEET and the first
  // visible tab into WINDOW1.
  void PrepareToSave(const TXlsCellRange* Range, int RangeSheet);
  void ArrangeOtherSheets(int ChangedSheet, int InsRowPos, int InsRowCount, int InsColPos, int InsColCount);

  // The globals outlive the sheets, whose cells and drawings refer to them.
  TWorkbookGlobals FGlobals;
  std::vector<std::unique_ptr<TSheet>> FSheets;
};

// Opens a workbook file (FileName, or Stream when it is given): the other
// elements of the compound file are kept in Others, the "Workbook" stream
// loads into Workbook. A compound file with only an older format's "Book"
// stream, or with none, fails with "Error reading Excel records. File invalid".
void OpenWorkbook(const std::string& FileName, TStream* Stream, TWorkbook& Workbook, TXlsStorageList& Others);
// Writes a workbook file (FileName, or into Stream when it is given): the
// kept elements, then the "Workbook" stream.
void SaveWorkbook(const std::string& FileName, TStream* Stream, TWorkbook& Workbook, const TXlsStorageList& Others);
