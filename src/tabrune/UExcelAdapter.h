// Workbook files: the thin layer over the platform's compound files that
// reads a workbook file (from a file name or from a stream held in memory)
// and writes a new one, the copy kept of a file's other elements, and
// TWorkbook, which cuts the "Workbook" stream into its substreams (globals,
// worksheets, charts, other sheets) and writes them back; the file
// interface TExcelFile through which the import component reaches an open
// workbook, the adapter that makes it, and the delimited-text reader and
// writer that work through that interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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
// invalid" otherwise), or from a stream, from position 0. A memory stream's
// bytes are read where they are (the stream must stay unchanged while the
// storage lives); any other stream is copied into the storage first.
// Creating: a new file (an existing file is never replaced)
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
  std::vector<std::uint8_t> FCopy;  // a stream's bytes read for FFile (outlives it)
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

// The sheets of a workbook that the grid does not show, by kind. Nothing of
// them is lost: their records are kept and saved as read.
struct TNotShown {
  int Macros = 0;   // Excel 4.0 macro sheets
  int Charts = 0;   // chart sheets
  int Dialogs = 0;  // dialog sheets (worksheets that WSBOOL marks as dialogs)
  int Modules = 0;  // Visual Basic module sheets
  int Others = 0;   // sheets of any other kind
  bool Any() const { return Macros || Charts || Dialogs || Modules || Others; }
};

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
  // What the load could not read and left out (nothing for a workbook read
  // whole). A workbook with parts left out is not saved through the file
  // interface.
  TLeftOut LeftOut() const;
  // The sheets of kinds the grid does not show; they keep their tabs and
  // are saved as read.
  TNotShown NotShown() const;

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
  // Keeps the sheets whose substreams the BOUNDSHEET records point at
  // (Starts: each sheet's stream position), in the directory's order.
  void KeepNamedSheets(const std::vector<std::int64_t>& Starts);
  void CheckSheet(int N) const;
  // Writes each sheet's BOF position into its BOUNDSHEET and the first
  // visible tab into WINDOW1.
  void PrepareToSave(const TXlsCellRange* Range, int RangeSheet);
  void ArrangeOtherSheets(int ChangedSheet, int InsRowPos, int InsRowCount, int InsColPos, int InsColCount);

  // The globals outlive the sheets, whose cells and drawings refer to them.
  TWorkbookGlobals FGlobals;
  std::vector<std::unique_ptr<TSheet>> FSheets;
  int FSubstreamsLeftOut = 0;
};

// Opens a workbook file (FileName, or Stream when it is given): the other
// elements of the compound file are kept in Others, the workbook stream
// ("Workbook", else "Book") loads into Workbook when its first BOF is of
// BIFF8. A workbook of an older format (Excel 2.x to 5.0/95) fails with
// ETbrOlderFormat, which names it, and so does a file of later workbook
// records without their compound file; a compound file with neither stream
// with "Error reading Excel records. File invalid".
void OpenWorkbook(const std::string& FileName, TStream* Stream, TWorkbook& Workbook, TXlsStorageList& Others);
// Writes a workbook file (FileName, or into Stream when it is given): the
// kept elements, then the "Workbook" stream.
void SaveWorkbook(const std::string& FileName, TStream* Stream, TWorkbook& Workbook, const TXlsStorageList& Others);

// What the preview says of a workbook loaded with parts left out: "Only
// part of the file is shown; left out: ..."; empty when nothing was.
std::string LeftOutText(const TLeftOut& LeftOut);
// What the preview says of the sheets it does not show, by kind in a fixed
// order: "Not shown: 1 macro sheet, 2 chart sheets"; empty when it shows
// every sheet.
std::string NotShownText(const TNotShown& NotShown);

// ---------------------------------------------------------------- the file interface

class TExcelAdapter;

// The plain references others keep to an object, each told when it goes.
template <typename TWho>
class TLinkList {
public:
  void Link(TWho& Who) {
    if (std::find(FLinks.begin(), FLinks.end(), &Who) == FLinks.end()) FLinks.push_back(&Who);
  }
  void Unlink(TWho& Who) { std::erase(FLinks, &Who); }
  // Empties the list, telling each one (who may unlink meanwhile).
  template <typename TTell>
  void TellAll(TTell Tell) {
    while (!FLinks.empty()) {
      TWho* Who = FLinks.back();
      FLinks.pop_back();
      Tell(*Who);
    }
  }

private:
  std::vector<TWho*> FLinks;
};

// Whoever keeps a plain reference to an adapter: told when the adapter goes.
class TExcelAdapterLink {
public:
  virtual void AdapterRemoved(TExcelAdapter& Adapter) = 0;

protected:
  ~TExcelAdapterLink() = default;
};

// A picture's kind and place (rows and columns 1-based at the file interface).
struct TXlsImageInfo {
  TXlsImgTypes Kind = xli_Unknown;
  TClientAnchor Anchor;
};

// The formats a workbook can be saved in, as bits of a set.
enum TExcelSaveFormatNative : std::uint8_t { snXLS, snCSVComma, snCSVSemiColon, snTabDelimited };
using TSetOfExcelSaveFormatNative = std::uint8_t;
constexpr TSetOfExcelSaveFormatNative SaveFormatBit(TExcelSaveFormatNative F) {
  return static_cast<TSetOfExcelSaveFormatNative>(1u << F);
}

// What a caller may add to a save: a file name per format (the default
// name given), and a check that runs before an existing file is refused.
struct TExcelSaveEvents {
  std::function<void(TExcelSaveFormatNative Format, std::string& FileName)> OnGetFileName;
  std::function<void(const std::string& FileName)> OnCheckFile;
};

// An open workbook as the import component sees it. Every Row, Col and
// Sheet argument and result is 1-based; picture, hyperlink and merged-range
// indices are 0-based, defined-name indices 1-based. Where the active sheet
// is not a worksheet (a chart, a macro sheet), the worksheet operations
// answer neutrally (empty values, 0, the defaults) and their setters do
// nothing.
class TExcelFile {
public:
  virtual ~TExcelFile() = default;

  // ---- cells of the active sheet
  virtual TVariant GetCellValue(int Row, int Col) = 0;
  virtual void SetCellValue(int Row, int Col, const TVariant& Value) = 0;
  virtual TXlsCellValue GetCellValueX(int Row, int Col) = 0;
  virtual void SetCellValueX(int Row, int Col, const TXlsCellValue& Value) = 0;
  // "=..." for a formula cell, else empty. Setting keeps Value's cached value.
  virtual std::u16string GetCellFormula(int Row, int Col) = 0;
  virtual void SetCellFormula(int Row, int Col, std::u16string_view Formula) = 0;

  // ---- notes by row (Index 0-based among the row's notes)
  virtual int GetCommentsCount(int Row) = 0;
  virtual std::u16string GetCommentText(int Row, int Index) = 0;
  virtual int GetCommentColumn(int Row, int Index) = 0;

  // ---- pictures by row (Row below 1: the whole sheet; Index 0-based)
  virtual std::u16string GetPictureName(int Row, int Index) = 0;
  virtual int GetImageCount(int Row) = 0;

  // ---- defined names (Index 1..GetRangeCount)
  virtual int GetRangeCount() = 0;
  virtual std::u16string GetRangeName(int Index) = 0;
  virtual int GetRangeR1(int Index) = 0;
  virtual int GetRangeC1(int Index) = 0;
  virtual int GetRangeR2(int Index) = 0;
  virtual int GetRangeC2(int Index) = 0;
  virtual void SetRangeR1(int Index, int Value) = 0;
  virtual void SetRangeC1(int Index, int Value) = 0;
  virtual void SetRangeR2(int Index, int Value) = 0;
  virtual void SetRangeC2(int Index, int Value) = 0;
  // The sheet a sheet-local name belongs to; 0 for a workbook-wide name.
  virtual int GetRangeSheet(int Index) = 0;

  // ---- the active sheet
  virtual int GetActiveSheet() = 0;
  // Stores the number only; SelectSheet makes it the workbook's active tab.
  virtual void SetActiveSheet(int Sheet) = 0;
  virtual std::u16string GetActiveSheetName() = 0;
  virtual void SetActiveSheetName(std::u16string_view Name) = 0;
  virtual std::u16string GetActiveSheetCodeName() = 0;
  virtual void SetActiveSheetCodeName(std::u16string_view Name) = 0;
  // 0 visible, 1 hidden, 2 very hidden.
  virtual int GetActiveSheetVisible() = 0;
  virtual void SetActiveSheetVisible(int Value) = 0;

  // ---- sizes (widths in 1/256 of a character, heights in twips)
  virtual int GetColumnWidth(int Col) = 0;
  virtual int GetRowHeight(int Row) = 0;
  virtual void SetColumnWidth(int Col, int Width) = 0;
  virtual void SetRowHeight(int Row, int Height) = 0;
  virtual bool GetRowHidden(int Row) = 0;
  virtual bool GetColumnHidden(int Col) = 0;
  virtual void SetRowHidden(int Row, bool Value) = 0;
  virtual void SetColumnHidden(int Col, bool Value) = 0;
  virtual int GetDefaultColWidth() = 0;
  virtual int GetDefaultRowHeight() = 0;
  virtual bool GetAutoRowHeight(int Row) = 0;
  virtual void SetAutoRowHeight(int Row, bool Value) = 0;

  // ---- formats (XF indices)
  virtual int GetColumnFormat(int Col) = 0;
  virtual int GetRowFormat(int Row) = 0;
  virtual void SetColumnFormat(int Col, int XF) = 0;
  virtual void SetRowFormat(int Row, int XF) = 0;
  // The cell's XF, -1 when it has no cell.
  virtual int GetCellFormat(int Row, int Col) = 0;
  virtual void SetCellFormat(int Row, int Col, int XF) = 0;
  // Palette position 1..56 (Index and 127); 0xBBGGRR.
  virtual std::uint32_t GetColorPalette(int Index) = 0;
  virtual void SetColorPalette(int Index, std::uint32_t Color) = 0;
  // Font index as cells use it (4 does not exist: above it one less).
  virtual TTbrFont GetFont(int Index) = 0;
  virtual void SetFont(int Index, const TTbrFont& Font) = 0;
  virtual TTbrFormat GetFormat(int Index) = 0;
  virtual void SetFormat(int Index, const TTbrFormat& Format) = 0;

  // ---- page texts, window options, zoom, margins
  virtual std::u16string GetPageHeader() = 0;
  virtual std::u16string GetPageFooter() = 0;
  virtual void SetPageFooter(std::u16string_view Text) = 0;
  virtual void SetPageHeader(std::u16string_view Text) = 0;
  virtual bool GetShowGridLines() = 0;
  virtual void SetShowGridLines(bool Value) = 0;
  virtual bool GetShowRowColHeaders() = 0;
  virtual void SetShowRowColHeaders(bool Value) = 0;
  virtual bool GetPrintGridLines() = 0;
  virtual void SetPrintGridLines(bool Value) = 0;
  virtual int GetSheetZoom() = 0;
  virtual void SetSheetZoom(int Value) = 0;
  virtual TXlsMargins GetMargins() = 0;
  virtual void SetMargins(const TXlsMargins& Margins) = 0;

  // ---- print set-up of the active worksheet
  virtual int GetPrintNumberOfHorizontalPages() = 0;
  virtual void SetPrintNumberOfHorizontalPages(int Value) = 0;
  virtual int GetPrintNumberOfVerticalPages() = 0;
  virtual void SetPrintNumberOfVerticalPages(int Value) = 0;
  virtual int GetPrintScale() = 0;
  virtual void SetPrintScale(int Value) = 0;
  virtual bool GetPrintToFit() = 0;
  virtual void SetPrintToFit(bool Value) = 0;
  virtual int GetPrintOptions() = 0;
  virtual void SetPrintOptions(int Value) = 0;
  virtual TPrinterDriverSettings GetPrinterDriverSettings() = 0;
  virtual void SetPrinterDriverSettings(const TPrinterDriverSettings& Settings) = 0;
  virtual int GetPrintCopies() = 0;
  virtual void SetPrintCopies(int Value) = 0;
  virtual int GetPrintPaperSize() = 0;
  virtual void SetPrintPaperSize(int Value) = 0;
  virtual int GetPrintXResolution() = 0;
  virtual void SetPrintXResolution(int Value) = 0;
  virtual int GetPrintYResolution() = 0;
  virtual void SetPrintYResolution(int Value) = 0;

  // ---- merged ranges (first column, first row, last column, last row)
  // The merged range that holds the cell, else the cell itself.
  virtual TXlsCellRange GetCellMergedBounds(int Row, int Col) = 0;
  virtual int GetCellMergedListCount() = 0;
  virtual TXlsCellRange GetCellMergedList(int Index) = 0;

  // ---- workbook options
  virtual bool GetOptions1904Dates() = 0;
  virtual void SetOptions1904Dates(bool Value) = 0;
  // Read from the first worksheet, written to every worksheet.
  virtual bool GetOptionsR1C1() = 0;
  virtual void SetOptionsR1C1(bool Value) = 0;
  virtual bool GetOptionsPrecisionAsDisplayed() = 0;
  virtual void SetOptionsPrecisionAsDisplayed(bool Value) = 0;
  virtual bool GetOptionsSaveExternalLinkValues() = 0;
  virtual void SetOptionsSaveExternalLinkValues(bool Value) = 0;

  // ---- opening and closing
  virtual void CreateWorkbook() = 0;
  virtual void FreeWorkbook() = 0;
  virtual void OpenFile(const std::string& FileName) = 0;
  // A new workbook of SheetCount empty worksheets.
  virtual void NewFile(int SheetCount) = 0;
  // Reads a workbook file from the stream (from position 0).
  virtual void OpenStream(TStream& Stream) = 0;
  virtual void CloseFile() = 0;
  // What the open workbook's load could not read and left out.
  virtual TLeftOut GetLeftOut() = 0;
  // The open workbook's sheets of kinds the grid does not show.
  virtual TNotShown GetNotShown() = 0;

  // ---- sheets
  // Count sheets before sheet BeforeSheet: copies of sheet CopyFrom, or new
  // empty worksheets when CopyFrom is -1.
  virtual void InsertSheets(int CopyFrom, int BeforeSheet, int Count) = 0;
  // Empties the active worksheet (cells, sizes, window) and selects it.
  virtual void ClearSheet() = 0;
  // Deletes Count sheets from the active one on.
  virtual void DeleteSheets(int Count) = 0;
  virtual int GetSheetCount() = 0;
  // Makes Sheet the workbook's active tab, the only one selected.
  virtual void SelectSheet(int Sheet) = 0;
  // Rows whose first cell (column 1) holds exactly Mark as text: deleted,
  // or emptied.
  virtual void DeleteMarkedRows(std::u16string_view Mark) = 0;
  virtual void ClearMarkedRows(std::u16string_view Mark) = 0;
  virtual int GetRowOutlineLevel(int Row) = 0;
  virtual int GetColOutlineLevel(int Col) = 0;
  virtual void SetRowOutlineLevel(int Row, int Level) = 0;
  virtual void SetColOutlineLevel(int Col, int Level) = 0;

  // Hooks for filling a template sheet by sheet; nothing to do here.
  virtual void BeginSheet() = 0;
  virtual void EndSheet(int RowOffset) = 0;

  // ---- saving and rows
  // Writes the workbook in each format of the adapter's SaveFormat: into
  // DataStream when it is given, else into FileName (never over an existing
  // file: "Can't write to file "%s". Check it is not in use by another
  // user"). A workbook loaded with parts left out is not saved.
  virtual void Save(const std::string& FileName, TStream* DataStream, const TExcelSaveEvents& Events = {}) = 0;
  // Rows FirstRow..LastRow copied Count times into new rows before DestRow;
  // formulas everywhere follow.
  virtual void InsertAndCopyRows(int FirstRow, int LastRow, int DestRow, int Count, bool OnlyFormulas) = 0;
  virtual void DeleteRows(int Row, int Count) = 0;

  // ---- pictures
  // Rebuilds the index of the active worksheet's pictures by anchor row.
  virtual void IndexImages() = 0;
  virtual void ParseComments() = 0;  // a hook; nothing to do here
  virtual bool GetImagesSupported() = 0;
  // Adds a defined name or replaces the one of the same sheet and text
  // (NameSheet 1-based, 0 for the whole workbook).
  virtual void AddRange(std::u16string_view Name, std::u16string_view RangeFormula, int NameSheet,
                        int OptionFlags) = 0;
  // A picture of the active worksheet; Row below 1 counts Index over the
  // whole sheet, else among the pictures anchored in Row.
  virtual void GetImage(int Row, int Index, TStream& Stream, TXlsImageInfo& Info) = 0;
  // Adds a picture at the anchor (1-based) and returns its sheet index.
  virtual int AddImage(TConstBytes Picture, TXlsImgTypes Kind, const TClientAnchor& Anchor,
                       std::u16string_view Name) = 0;
  virtual void DeleteImage(int Index) = 0;
  // Shows other bytes in a picture (empty: a 1x1 white bitmap).
  virtual void AssignImage(int Index, TConstBytes Picture, TXlsImgTypes Kind) = 0;
  virtual TClientAnchor GetImageAnchor(int Index) = 0;
  virtual void SetImageAnchor(int Index, const TClientAnchor& Anchor) = 0;
  // Notes: by row and index, and by cell (an empty text removes the note).
  virtual void SetCommentText(int Row, int Index, std::u16string_view Text) = 0;
  virtual void SetCellComment(int Row, int Col, std::u16string_view Text) = 0;
  virtual std::u16string GetCellComment(int Row, int Col) = 0;

  // ---- cells relative to the defined name chosen by SelectRange
  // The range's column count for a row that holds cells, else 0.
  virtual int GetRangeColCount(int Row) = 0;
  virtual TVariant GetRangeCellValue(int Row, int Col) = 0;
  virtual void SetRangeCellValue(int Row, int Col, const TVariant& Value) = 0;
  virtual TXlsCellValue GetRangeCellValueX(int Row, int Col) = 0;
  virtual void SetRangeCellValueX(int Row, int Col, const TXlsCellValue& Value) = 0;
  virtual TVariant GetRangeCellValueRich(int Row, int Col, TRTFRunList& Runs) = 0;
  virtual std::u16string GetRangeCellFormula(int Row, int Col) = 0;

  // ---- rich text and typed text
  // Runs with 1-based character positions.
  virtual TVariant GetCellValueRich(int Row, int Col, TRTFRunList& Runs) = 0;
  virtual void SetCellValueRich(int Row, int Col, const TVariant& Value, const TRTFRunList& Runs) = 0;
  // Text typed into a number, a Boolean, a date (with a format) or a text.
  virtual void SetCellString(int Row, int Col, std::u16string_view Text, const TTbrFormat* Format = nullptr) = 0;
  virtual void SetCellString(int Row, int Col, std::u16string_view Text, const TTbrFormat* Format,
                             std::u16string_view DateFormat, std::u16string_view TimeFormat) = 0;

  // ---- the extent of the active worksheet
  // The number of row slots (the last row that has a row record).
  virtual int GetMaxRow() = 0;
  // The largest first-unused column of the row records.
  virtual int GetMaxCol() = 0;
  virtual bool GetIsEmptyRow(int Row) = 0;
  virtual void AssignRichText(int Row, int Col, std::u16string_view Text, const TRTFRunList& Runs) = 0;
  // The row's present cells: the column of the Index-th (1-based), their
  // number, and the position of the first one to the right of Col.
  virtual int GetColByIndex(int Row, int Index) = 0;
  virtual int GetColIndexCount(int Row) = 0;
  virtual int GetColIndex(int Row, int Col) = 0;
  // Chooses defined name NameIndex for the range access above.
  virtual void SelectRange(int NameIndex) = 0;
  virtual int GetRangeFirstCol() = 0;

  virtual void SelectRangeDone() = 0;  // a hook; nothing to do here
  // SetCellValueX with the value alone.
  virtual void AssignCellValue(int Row, int Col, const TVariant& Value) = 0;
  virtual void CellValueAssigned() = 0;  // a hook; nothing to do here
  virtual bool IsWorksheet(int Sheet) = 0;

  // ---- the format lists
  // The index of a number format (stored or built in), -1 when none.
  virtual int FindNumberFormat(std::u16string_view Format) = 0;
  // FONT records + 1 (the index 4 that does not exist).
  virtual int GetFontCount() = 0;
  virtual int GetFormatCount() = 0;
  // The index of an equal XF, appended when there is none.
  virtual int AddFormat(const TTbrFormat& Format) = 0;
  // The font index of an equal font, -1 when none.
  virtual int FindFont(const TTbrFont& Font) = 0;

  // ---- ranges of cells
  // Values and formats of Source put at DestRow, DestCol (a move empties
  // what the copy did not cover).
  virtual void CopyRange(const TXlsCellRange& Source, int DestRow, int DestCol) = 0;
  virtual void MoveRange(const TXlsCellRange& Source, int DestRow, int DestCol) = 0;
  // Merged-cell blocks and conditional formats of the active worksheet.
  virtual int GetUsedRangeCount() = 0;
  virtual void CopyUsedAreaToClipboard() = 0;
  virtual void CopyToClipboard(const TXlsCellRange& Range) = 0;
  virtual void PasteFromClipboard(int Row, int Col) = 0;
  virtual void PrepareHyperLinks() = 0;  // a hook; nothing to do here

  // ---- hyperlinks
  virtual int GetHyperLinkCount() = 0;
  virtual THyperLink GetHyperLink(int Index) = 0;
  virtual void SetHyperLink(int Index, const THyperLink& Link) = 0;
  virtual TXlsCellRange GetHyperLinkCellRange(int Index) = 0;
  virtual void SetHyperLinkCellRange(int Index, const TXlsCellRange& Range) = 0;
  virtual void AddHyperLink(const TXlsCellRange& Range, const THyperLink& Link) = 0;
  virtual void DeleteHyperLink(int Index) = 0;

  // ---- page breaks (before Row, before Col)
  virtual int GetHPageBreakCount() = 0;
  virtual bool HasHPageBreak(int Row) = 0;
  virtual void AddHPageBreak(int Row) = 0;
  virtual int GetVPageBreakCount() = 0;
  virtual bool HasVPageBreak(int Col) = 0;
  virtual void AddVPageBreak(int Col) = 0;

  // ---- panes
  virtual void FreezePanes(int Row, int Col) = 0;
  virtual void GetFrozenPanes(int& Row, int& Col) = 0;
  virtual void SplitWindow(int X, int Y) = 0;
  virtual void GetSplitWindow(int& X, int& Y) = 0;
};

// Makes the file object that an import component opens workbooks with.
// Components that link to an adapter register (Link) and hear when it goes.
class TExcelAdapter {
public:
  TExcelAdapter() = default;
  virtual ~TExcelAdapter();
  TExcelAdapter(const TExcelAdapter&) = delete;
  TExcelAdapter& operator=(const TExcelAdapter&) = delete;

  virtual std::unique_ptr<TExcelFile> CreateFile() = 0;

  void Link(TExcelAdapterLink& Who) { FLinks.Link(Who); }
  void Unlink(TExcelAdapterLink& Who) { FLinks.Unlink(Who); }

private:
  TLinkList<TExcelAdapterLink> FLinks;
};

// ---------------------------------------------------------------- delimited text

// How a column of delimited text is stored: typed, kept as text, skipped.
enum : std::uint8_t { dcTyped = 0, dcText = 1, dcSkip = 2 };

// Reads delimited text from the stream's position to its end into File's
// active sheet, from FirstRow, FirstCol (1-based) on. Fields are separated
// by Delimiter, rows end at LF (CR is ignored), double-quoted fields may hold
// delimiters, line ends and doubled quotes, and text after a closing quote
// is added to the field. The bytes are UTF-8 when they are valid UTF-8 (a
// leading byte-order mark dropped), else Windows-1252. ColumnFormats[k] (k
// up to LastFormattedColumn, -1 for none) says how column FirstCol + k is
// stored (dcTyped, dcText, dcSkip). What does not fit the sheet is left out
// and counted in the result: fields past its last column, and everything
// past its last row (the read stops there); a field longer than a cell
// holds keeps its first 32,767 characters.
struct TTextDelimResult {
  std::int64_t FieldsCut = 0;
  bool RowsCut = false;
  std::int64_t TextsCut = 0;
  bool Complete() const { return FieldsCut == 0 && !RowsCut && TextsCut == 0; }
};
TTextDelimResult LoadFromTextDelim(TStream& Stream, TExcelFile& File, char16_t Delimiter, int LastFormattedColumn,
                                   std::span<const std::uint8_t> ColumnFormats, int FirstCol, int FirstRow);
// What the preview says of a delimited text that did not fit its sheet, as
// LeftOutText says it of a workbook; empty when all of it did.
std::string TextDelimLeftOutText(const TTextDelimResult& Result);

// Writes Range (1-based) of File's active sheet as delimited text: each
// value shown through its cell's number format, quoted when it holds the
// delimiter, a quote, CR or LF; CR LF after every row. UTF-8.
void SaveAsTextDelim(TExcelFile& File, TStream& Stream, char16_t Delimiter, const TXlsCellRange& Range);
// The same text as one string (what the clipboard gets), and row by row.
std::u16string TextDelimOf(TExcelFile& File, char16_t Delimiter, const TXlsCellRange& Range);
void WriteTextDelim(TExcelFile& File, char16_t Delimiter, const TXlsCellRange& Range,
                    const std::function<void(const std::u16string& Row)>& Emit);
