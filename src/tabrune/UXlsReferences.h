// External references: the SUPBOOK records (the local workbook, add-ins and
// other workbooks) with the EXTERNNAME records that follow each, and the
// EXTERNSHEET table that formulas index to name a sheet, a range of sheets
// or a sheet of another workbook.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UXlsBaseRecordLists.h"
#include "UXlsBaseRecords.h"

class TRecordClassTable;

// The sheets of the workbook, by their 0-based number (the workbook
// globals give them).
class TSheetNameSource {
public:
  virtual ~TSheetNameSource() = default;
  virtual int SheetCount() const = 0;
  virtual std::u16string SheetName(int Sheet) const = 0;
};

// EXTERNNAME: a name defined in the workbook or add-in of the SUPBOOK before it.
class TExternNameRecord : public TBaseRecord {
public:
  // Options, two reserved words and the name's character count at the least.
  TExternNameRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 7) {}
  TBR_RECORD_CLONE(TExternNameRecord)
  // The name (a string with an 8-bit count at offset 6).
  std::u16string Name() const;
};

using TExternNameRecordList = TRecordListOf<TExternNameRecord>;

// SUPBOOK: u16 sheet count; then 0x01 0x04 (this workbook), 0x01 0x3A (the
// add-in functions), or the encoded file name and the sheet names, each a
// string with a 16-bit count. It owns the EXTERNNAME records that follow it.
class TSupBookRecord : public TBaseRecord {
public:
  TSupBookRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 4) {}
  TSupBookRecord(const TSupBookRecord& Other);
  TBR_RECORD_CLONE(TSupBookRecord)

  // A local SUPBOOK made for SheetCount sheets.
  static std::unique_ptr<TSupBookRecord> CreateLocal(int SheetCount);

  int SheetCount() const { return GetWord(0); }
  bool IsLocal() const { return DataSize() == 4 && GetWord(2) == 0x0401; }
  bool IsAddIn() const { return DataSize() == 4 && GetWord(2) == 0x3A01; }
  // Another workbook: its decoded file name ("C:\data\book.xls"), empty when
  // the SUPBOOK names none.
  std::u16string FileName() const;
  // The name of sheet Sheet of another workbook; empty outside its sheets.
  std::u16string SheetName(int Sheet) const;

  TExternNameRecordList& ExternNames() { return FExternNames; }
  const TExternNameRecordList& ExternNames() const { return FExternNames; }

  // The record and its CONTINUE chain, then its EXTERNNAME records.
  void SaveToStream(TStream& Stream) const override;
  std::int64_t TotalSize() const override;
  std::int64_t TotalSizeNoHeaders() const override;

private:
  // The strings after the sheet count, read once: the file name, then the sheet names.
  const std::vector<std::u16string>& Strings() const;

  TExternNameRecordList FExternNames;
  mutable std::optional<std::vector<std::u16string>> FStrings;
};

using TSupBookRecordList = TRecordListOf<TSupBookRecord>;

// EXTERNSHEET: u16 entry count, then the entries, running on into CONTINUE records.
class TExternSheetRecord : public TBaseRecord {
public:
  TExternSheetRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 2) {}
  TBR_RECORD_CLONE(TExternSheetRecord)
};

// One EXTERNSHEET entry. A sheet number of 0xFFFF marks a deleted sheet,
// 0xFFFE a reference to the workbook itself rather than a sheet.
struct TExternRef {
  std::uint16_t SupBook = 0;
  std::uint16_t FirstSheet = 0;
  std::uint16_t LastSheet = 0;
  bool operator==(const TExternRef&) const = default;
};

inline constexpr std::uint16_t DeletedSheet = 0xFFFF;
inline constexpr std::uint16_t NoSheet = 0xFFFE;
// Entries of one EXTERNSHEET record or CONTINUE record when saving.
inline constexpr std::size_t ExternRefsPerRecord = 1370;
// Sheet numbers and counts a workbook can have.
inline constexpr int MaxSheetNumber = 250;

class TReferences {
public:
  void Clear();

  // Appends the SUPBOOK; a local one becomes the local SUPBOOK (when there is none yet).
  void AddSupBook(std::unique_ptr<TBaseRecord> Record);
  // Attaches the EXTERNNAME to the last SUPBOOK; with none: "Error reading
  // Excel records. File invalid".
  void AddExternName(std::unique_ptr<TBaseRecord> Record);
  // Appends the entries of an EXTERNSHEET record (read across its chain).
  void AddExternSheet(const TBaseRecord& Record);

  int SupBookCount() const { return static_cast<int>(FSupBooks.Count()); }
  const TSupBookRecord* SupBook(int Index) const { return FSupBooks.Items(static_cast<std::size_t>(Index)); }
  int LocalSupBook() const { return FLocalSupBook; }
  int ExternRefCount() const { return static_cast<int>(FExternRefs.size()); }
  // Entry Index; outside the table: "The index "%d" of the property "%s" is
  // not in the range %d-%d" (Index, "Sheet Reference", 0, count).
  const TExternRef& ExternRef(int Index) const;
  // The SUPBOOK of entry Index (checked as ExternRef), or nullptr when the
  // entry points past the SUPBOOKs.
  const TSupBookRecord* SupBookOf(int Index) const;

  // The sheet of entry Index when it is local and names one sheet, else -1.
  int GetSheet(int Index) const;
  // The index of the local entry for sheets First..Last, appended when there
  // is none; a local SUPBOOK for SheetCount sheets is made when there is none.
  int AddSheet(int SheetCount, int FirstSheet, int LastSheet);
  // The index of an entry equal to Ref, appended when there is none.
  int AddExternRef(const TExternRef& Ref);
  // The same for one sheet, without making a SUPBOOK (with none: "Tabrune:
  // Logical Error").
  int SetSheet(int Sheet);

  // The prefix a formula writes before a cell of entry Index: "'Jan:Mar'!",
  // "'C:\data\[book.xls]Sheet1'!", or empty (a reference with no sheet, as
  // to a name of another workbook or an add-in). Quotes inside a sheet name
  // are doubled. nullopt when the entry names no sheet that exists (deleted,
  // 0xFFFE, or past the sheets of its workbook): such a reference reads "#REF!".
  std::optional<std::u16string> GetSheetName(int Index, const TSheetNameSource& Sheets) const;

  // Sheets inserted before Position (Count < 0: -Count sheets deleted from
  // Position on): local entries inside a deleted band become 0xFFFF, those
  // at or after Position move, and so does the local SUPBOOK's sheet count.
  void InsertSheets(int Position, int Count);

  // SUPBOOKs with their EXTERNNAMEs, then EXTERNSHEET (with CONTINUE records
  // of at most 1,370 entries each).
  void SaveToStream(TStream& Stream) const;
  std::int64_t TotalSize() const;

private:
  TSupBookRecordList FSupBooks;
  std::vector<TExternRef> FExternRefs;
  int FLocalSupBook = -1;
};

// Registers SUPBOOK, EXTERNNAME and EXTERNSHEET.
void RegisterXlsReferencesRecordClasses(TRecordClassTable& Table);
