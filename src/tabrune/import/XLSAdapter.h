// The adapter that opens workbook files (the binary workbook format) for
// the import component, and the file object it makes: every operation of
// the file interface carried out on the workbook model, 1-based rows,
// columns and sheets turned into the model's 0-based ones and back.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "UExcelAdapter.h"
#include "XlsBaseTemplateStore.h"

class TXLSFile;

// The workbook a new file starts from: a "Workbook" stream with the globals
// (the built-in cell and style formats, four fonts, the styles, one sheet
// "Sheet", the window, an empty string table) and one empty worksheet.
std::span<const std::uint8_t> EmptyWorkbookTemplate();

class TXLSAdapter : public TExcelAdapter, private TXlsTemplateStoreLink {
public:
  TXLSAdapter();
  ~TXLSAdapter() override;

  std::unique_ptr<TExcelFile> CreateFile() override;

  // Where files come from when it is set (a plain reference, cleared when
  // the store goes).
  TXlsBaseTemplateStore* TemplateStore() const { return FTemplateStore; }
  void SetTemplateStore(TXlsBaseTemplateStore* Store);
  // The formats a save writes ([snXLS] to begin with).
  TSetOfExcelSaveFormatNative SaveFormat() const { return FSaveFormat; }
  void SetSaveFormat(TSetOfExcelSaveFormatNative Value) { FSaveFormat = Value; }

private:
  friend class TXLSFile;

// The workbook a new file starts from: a "Workbook" stream with the globals
// (the built-in cell and style formats, four fonts, the styles, one sheet
// "Sheet", the window, an empty string table) and one empty worksheet.
std::span<const std::uint8_t> EmptyWorkbookTemplate();
  void TemplateStoreRemoved(TXlsBaseTemplateStore& Store) override;
  void FileCreated(TXLSFile& File);
  void FileFreed(TXLSFile& File);

  TXlsBaseTemplateStore* FTemplateStore = nullptr;
  TSetOfExcelSaveFormatNative FSaveFormat = SaveFormatBit(snXLS);
  std::vector<TXLSFile*> FFiles;
};

// The row -> picture index of the active worksheet: one entry per row that
// holds pictures, sorted by row.
class TRowComments {
public:
  // The picture indices of a 1-based row (empty for a row without any).
  const std::vector<int>& Row(int Row) const;
  void Add(int Row, int Index);
  void Clear() { FRows.clear(); }

private:
  struct TCommentRowPos {
    int Row = 0;
    std::vector<int> Items;
  };
  std::vector<TCommentRowPos> FRows;
};

class TXLSFile : public TExcelFile {
public:
  explicit TXLSFile(TXLSAdapter* Adapter);
  ~TXLSFile() override;
  TXLSFile(const TXLSFile&) = delete;
  TXLSFile& operator=(const TXLSFile&) = delete;

  // The workbook model (nullptr between FreeWorkbook and CreateWorkbook).
  TWorkbook* Workbook() const { return FWorkbook.get(); }
  TXLSAdapter* Adapter() const { return FAdapter; }
  // The other elements of the open compound file, written back on save.
  const TXlsStorageList* Storages() const { return FStorages; }

  // ---- cells of the active sheet
  TVariant GetCellValue(int Row, int Col) override;
  void SetCellValue(int Row, int Col, const TVariant& Value) override;
  TXlsCellValue GetCellValueX(int Row, int Col) override;
  void SetCellValueX(int Row, int Col, const TXlsCellValue& Value) override;
  std::u16string GetCellFormula(int Row, int Col) override;
  void SetCellFormula(int Row, int Col, std::u16string_view Formula) override;
  // ---- notes by row (Index 0-based among the row's notes)
  int GetCommentsCount(int Row) override;
  std::u16string GetCommentText(int Row, int Index) override;
  int GetCommentColumn(int Row, int Index) override;
  // ---- pictures by row (Row below 1: the whole sheet; Index 0-based)
  std::u16string GetPictureName(int Row, int Index) override;
  int GetImageCount(int Row) override;
  // ---- defined names (Index 1..GetRangeCount)
  int GetRangeCount() override;
  std::u16string GetRangeName(int Index) override;
  int GetRangeR1(int Index) override;
  int GetRangeC1(int Index) override;
  int GetRangeR2(int Index) override;
  int GetRangeC2(int Index) override;
  void SetRangeR1(int Index, int Value) override;
  void SetRangeC1(int Index, int Value) override;
  void SetRangeR2(int Index, int Value) override;
  void SetRangeC2(int Index, int Value) override;
  int GetRangeSheet(int Index) override;
  // ---- the active sheet
  int GetActiveSheet() override;
  void SetActiveSheet(int Sheet) override;
  std::u16string GetActiveSheetName() override;
  void SetActiveSheetName(std::u16string_view Name) override;
  std::u16string GetActiveSheetCodeName() override;
  void SetActiveSheetCodeName(std::u16string_view Name) override;
  int GetActiveSheetVisible() override;
  void SetActiveSheetVisible(int Value) override;
  // ---- sizes (widths in 1/256 of a character, heights in twips)
  int GetColumnWidth(int Col) override;
  int GetRowHeight(int Row) override;
  void SetColumnWidth(int Col, int Width) override;
  void SetRowHeight(int Row, int Height) override;
  bool GetRowHidden(int Row) override;
  bool GetColumnHidden(int Col) override;
  void SetRowHidden(int Row, bool Value) override;
  void SetColumnHidden(int Col, bool Value) override;
  int GetDefaultColWidth() override;
  int GetDefaultRowHeight() override;
  bool GetAutoRowHeight(int Row) override;
  void SetAutoRowHeight(int Row, bool Value) override;
  // ---- formats (XF indices)
  int GetColumnFormat(int Col) override;
  int GetRowFormat(int Row) override;
  void SetColumnFormat(int Col, int XF) override;
  void SetRowFormat(int Row, int XF) override;
  int GetCellFormat(int Row, int Col) override;
  void SetCellFormat(int Row, int Col, int XF) override;
  std::uint32_t GetColorPalette(int Index) override;
  void SetColorPalette(int Index, std::uint32_t Color) override;
  TTbrFont GetFont(int Index) override;
  void SetFont(int Index, const TTbrFont& Font) override;
  TTbrFormat GetFormat(int Index) override;
  void SetFormat(int Index, const TTbrFormat& Format) override;
  // ---- page texts, window options, zoom, margins
  std::u16string GetPageHeader() override;
  std::u16string GetPageFooter() override;
  void SetPageFooter(std::u16string_view Text) override;
  void SetPageHeader(std::u16string_view Text) override;
  bool GetShowGridLines() override;
  void SetShowGridLines(bool Value) override;
  bool GetShowRowColHeaders() override;
  void SetShowRowColHeaders(bool Value) override;
  bool GetPrintGridLines() override;
  void SetPrintGridLines(bool Value) override;
  int GetSheetZoom() override;
  void SetSheetZoom(int Value) override;
  TXlsMargins GetMargins() override;
  void SetMargins(const TXlsMargins& Margins) override;
  // ---- print set-up of the active worksheet
  int GetPrintNumberOfHorizontalPages() override;
  void SetPrintNumberOfHorizontalPages(int Value) override;
  int GetPrintNumberOfVerticalPages() override;
  void SetPrintNumberOfVerticalPages(int Value) override;
  int GetPrintScale() override;
  void SetPrintScale(int Value) override;
  bool GetPrintToFit() override;
  void SetPrintToFit(bool Value) override;
  int GetPrintOptions() override;
  void SetPrintOptions(int Value) override;
  TPrinterDriverSettings GetPrinterDriverSettings() override;
  void SetPrinterDriverSettings(const TPrinterDriverSettings& Settings) override;
  int GetPrintCopies() override;
  void SetPrintCopies(int Value) override;
  int GetPrintPaperSize() override;
  void SetPrintPaperSize(int Value) override;
  int GetPrintXResolution() override;
  void SetPrintXResolution(int Value) override;
  int GetPrintYResolution() override;
  void SetPrintYResolution(int Value) override;
  // ---- merged ranges (first column, first row, last column, last row)
  TXlsCellRange GetCellMergedBounds(int Row, int Col) override;
  int GetCellMergedListCount() override;
  TXlsCellRange GetCellMergedList(int Index) override;
  // ---- workbook options
  bool GetOptions1904Dates() override;
  void SetOptions1904Dates(bool Value) override;
  bool GetOptionsR1C1() override;
  void SetOptionsR1C1(bool Value) override;
  bool GetOptionsPrecisionAsDisplayed() override;
  void SetOptionsPrecisionAsDisplayed(bool Value) override;
  bool GetOptionsSaveExternalLinkValues() override;
  void SetOptionsSaveExternalLinkValues(bool Value) override;
  // ---- opening and closing
  void CreateWorkbook() override;
  void FreeWorkbook() override;
  void OpenFile(const std::string& FileName) override;
  void NewFile(int SheetCount) override;
  void OpenStream(TStream& Stream) override;
  void CloseFile() override;
  TLeftOut GetLeftOut() override;
  TNotShown GetNotShown() override;
  // ---- sheets
  void InsertSheets(int CopyFrom, int BeforeSheet, int Count) override;
  void ClearSheet() override;
  void DeleteSheets(int Count) override;
  int GetSheetCount() override;
  void SelectSheet(int Sheet) override;
  void DeleteMarkedRows(std::u16string_view Mark) override;
  void ClearMarkedRows(std::u16string_view Mark) override;
  int GetRowOutlineLevel(int Row) override;
  int GetColOutlineLevel(int Col) override;
  void SetRowOutlineLevel(int Row, int Level) override;
  void SetColOutlineLevel(int Col, int Level) override;
  void BeginSheet() override;
  void EndSheet(int RowOffset) override;
  // ---- saving and rows
  void Save(const std::string& FileName, TStream* DataStream, const TExcelSaveEvents& Events) override;
  void InsertAndCopyRows(int FirstRow, int LastRow, int DestRow, int Count, bool OnlyFormulas) override;
  void DeleteRows(int Row, int Count) override;
  // ---- pictures
  void IndexImages() override;
  void ParseComments() override;
  bool GetImagesSupported() override;
  void AddRange(std::u16string_view Name, std::u16string_view RangeFormula, int NameSheet, int OptionFlags) override;
  void GetImage(int Row, int Index, TStream& Stream, TXlsImageInfo& Info) override;
  int AddImage(TConstBytes Picture, TXlsImgTypes Kind, const TClientAnchor& Anchor, std::u16string_view Name) override;
  void DeleteImage(int Index) override;
  void AssignImage(int Index, TConstBytes Picture, TXlsImgTypes Kind) override;
  TClientAnchor GetImageAnchor(int Index) override;
  void SetImageAnchor(int Index, const TClientAnchor& Anchor) override;
  void SetCommentText(int Row, int Index, std::u16string_view Text) override;
  void SetCellComment(int Row, int Col, std::u16string_view Text) override;
  std::u16string GetCellComment(int Row, int Col) override;
  // ---- cells relative to the defined name chosen by SelectRange
  int GetRangeColCount(int Row) override;
  TVariant GetRangeCellValue(int Row, int Col) override;
  void SetRangeCellValue(int Row, int Col, const TVariant& Value) override;
  TXlsCellValue GetRangeCellValueX(int Row, int Col) override;
  void SetRangeCellValueX(int Row, int Col, const TXlsCellValue& Value) override;
  TVariant GetRangeCellValueRich(int Row, int Col, TRTFRunList& Runs) override;
  std::u16string GetRangeCellFormula(int Row, int Col) override;
  // ---- rich text and typed text
  TVariant GetCellValueRich(int Row, int Col, TRTFRunList& Runs) override;
  void SetCellValueRich(int Row, int Col, const TVariant& Value, const TRTFRunList& Runs) override;
  void SetCellString(int Row, int Col, std::u16string_view Text, const TTbrFormat* Format) override;
  void SetCellString(int Row, int Col, std::u16string_view Text, const TTbrFormat* Format, std::u16string_view DateFormat, std::u16string_view TimeFormat) override;
  // ---- the extent of the active worksheet
  int GetMaxRow() override;
  int GetMaxCol() override;
  bool GetIsEmptyRow(int Row) override;
  void AssignRichText(int Row, int Col, std::u16string_view Text, const TRTFRunList& Runs) override;
  int GetColByIndex(int Row, int Index) override;
  int GetColIndexCount(int Row) override;
  int GetColIndex(int Row, int Col) override;
  void SelectRange(int NameIndex) override;
  int GetRangeFirstCol() override;
  void SelectRangeDone() override;
  void AssignCellValue(int Row, int Col, const TVariant& Value) override;
  void CellValueAssigned() override;
  bool IsWorksheet(int Sheet) override;
  // ---- the format lists
  int FindNumberFormat(std::u16string_view Format) override;
  int GetFontCount() override;
  int GetFormatCount() override;
  int AddFormat(const TTbrFormat& Format) override;
  int FindFont(const TTbrFont& Font) override;
  // ---- ranges of cells
  void CopyRange(const TXlsCellRange& Source, int DestRow, int DestCol) override;
  void MoveRange(const TXlsCellRange& Source, int DestRow, int DestCol) override;
  int GetUsedRangeCount() override;
  void CopyUsedAreaToClipboard() override;
  void CopyToClipboard(const TXlsCellRange& Range) override;
  void PasteFromClipboard(int Row, int Col) override;
  void PrepareHyperLinks() override;
  // ---- hyperlinks
  int GetHyperLinkCount() override;
  THyperLink GetHyperLink(int Index) override;
  void SetHyperLink(int Index, const THyperLink& Link) override;
  TXlsCellRange GetHyperLinkCellRange(int Index) override;
  void SetHyperLinkCellRange(int Index, const TXlsCellRange& Range) override;
  void AddHyperLink(const TXlsCellRange& Range, const THyperLink& Link) override;
  void DeleteHyperLink(int Index) override;
  // ---- page breaks (before Row, before Col)
  int GetHPageBreakCount() override;
  bool HasHPageBreak(int Row) override;
  void AddHPageBreak(int Row) override;
  int GetVPageBreakCount() override;
  bool HasVPageBreak(int Col) override;
  void AddVPageBreak(int Col) override;
  // ---- panes
  void FreezePanes(int Row, int Col) override;
  void GetFrozenPanes(int& Row, int& Col) override;
  void SplitWindow(int X, int Y) override;
  void GetSplitWindow(int& X, int& Y) override;

private:
  friend class TXLSAdapter;
  void AdapterGone() { FAdapter = nullptr; }
  void StoreGone(TXlsBaseTemplateStore& Store);
  void OpenFromFileOrStream(const std::string& FileName, TStream* Stream);

  TWorkbook& Book() const;
  // The active sheet as a worksheet, nullptr when it is another kind (or
  // there is none).
  TWorkSheet* ActiveWorkSheet() const;
  TSheet* ActiveSheetObject() const;
  void CopyValues(const TXlsCellRange& Source, int DestRow, int DestCol, bool Move);
  void SaveAs(TExcelSaveFormatNative Format, const std::string& FileName, TStream* DataStream,
              const TExcelSaveEvents& Events);

  TXLSAdapter* FAdapter;
  int FActiveSheet = 1;
  std::unique_ptr<TWorkbook> FWorkbook;
  const TXlsStorageList* FStorages = nullptr;
  TXlsBaseTemplateStore* FStorageStore = nullptr;  // whose list FStorages is, when a store's
  std::unique_ptr<TXlsStorageList> FOwnStorages;
  int FRangeFirstCol = 0;
  int FRangeLastCol = 0;
  std::unique_ptr<TRowComments> FImagesByRow;
};
