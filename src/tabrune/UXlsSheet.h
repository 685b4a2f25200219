// The sheets of a workbook: the base every sheet kind shares (window, zoom,
// panes, page set-up and printing, read from the records that describe
// them), the worksheet that holds cells, and the two kinds whose records are
// kept but not interpreted: chart sheets (and the charts inside chart
// objects) and every other sheet kind.
//
// A sheet keeps pointers to the records it answers from; the records live in
// its record lists, so the pointers stay valid until the records leave them.
// Row and column numbers are 0-based.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "UEscherRecords.h"
#include "UXlsBaseRecordLists.h"
#include "UXlsBaseSection.h"
#include "UXlsChart.h"
#include "UXlsEscher.h"
#include "UXlsHyperLink.h"
#include "UXlsNotes.h"
#include "UXlsOtherRecords.h"
#include "UXlsPageBreaks.h"
#include "UXlsRangeRecords.h"
#include "UXlsRowColEntries.h"

class TWorkbookGlobals;

// Margins in inches, in the order left, top, right, bottom, header, footer.
struct TXlsMargins {
  double Left = 0, Top = 0, Right = 0, Bottom = 0, Header = 0, Footer = 0;
  bool operator==(const TXlsMargins&) const = default;
};

// The printer driver's settings (PLS): its operating environment and data.
struct TPrinterDriverSettings {
  int OperatingEnvironment = 0;
  std::vector<std::uint8_t> Data;
};

// The first 14 data bytes of a DIMENSIONS record.
using TSheetDimensions = std::array<std::uint8_t, 14>;

// Default margins when a sheet has no margin record: 1.9 cm and 2.5 cm.
inline constexpr double DefaultSideMargin = 0.7480314960629921;
inline constexpr double DefaultTopMargin = 0.984251968503937;

class TSheet : public TBaseSection {
public:
  explicit TSheet(TWorkbookGlobals* Globals) : FGlobals(Globals) {}

  // The workbook's globals (nullptr for the chart of a chart object).
  TWorkbookGlobals* Globals() const { return FGlobals; }

  // Frees the section's records and drops the record references.
  void Clear() override;

  // Sets the record references again from the sheet's records (after a copy).
  virtual void FixCachePointers() {}
  // Replaces the text of a HEADER or FOOTER record of the sheet.
  virtual void SetHeaderFooterText(TPageHeaderFooterRecord* Record, std::u16string_view Text);
  // Makes an SCL record (zoom 100) where the sheet kind keeps it.
  virtual void AddZoomRecord() {}
  // Makes or removes the PANE record (worksheets only).
  virtual void SetPaneRecord(bool Present) {}
  // A copy of the sheet for the same globals: clones of BOF and EOF, no CODENAME.
  virtual std::unique_ptr<TSheet> CopySheet() const = 0;
  // Rows FirstRow..LastRow copied RowCount times (and columns FirstCol..
  // LastCol, ColCount times) into new rows (columns) at DestRow (DestCol).
  virtual void InsertAndCopyRowsAndCols(int FirstRow, int LastRow, int DestRow, int RowCount, int FirstCol,
                                        int LastCol, int DestCol, int ColCount, const TSheetInfo& SheetInfo,
                                        bool OnlyFormulas) {}
  virtual void DeleteRowsAndCols(int Row, int RowCount, int Col, int ColCount, const TSheetInfo& SheetInfo) {}
  // Another sheet changed (SheetInfo.InsSheet): references to it follow.
  virtual void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                        const TSheetInfo& SheetInfo) {}
  virtual void ArrangeInsertSheets(int FirstSheet, int SheetCount) {}
  virtual void AddHPageBreak(int Row) {}
  virtual void AddVPageBreak(int Col) {}
  virtual void DeleteHPageBreak(int Row) {}
  virtual void DeleteVPageBreak(int Col) {}

  // ---- window
  bool ShowGridLines() const { return !FWindow2 || FWindow2->Option(w2ShowGridLines); }
  void SetShowGridLines(bool Value) { SetWindowOption(w2ShowGridLines, Value); }
  bool ShowRowColHeaders() const { return !FWindow2 || FWindow2->Option(w2ShowHeadings); }
  void SetShowRowColHeaders(bool Value) { SetWindowOption(w2ShowHeadings, Value); }
  bool Selected() const { return FWindow2 && FWindow2->Option(w2Selected); }
  // Sets or clears "selected" and "shown" together.
  void SetSelected(bool Value);
  bool IsFrozen() const { return !FWindow2 || FWindow2->Option(w2Frozen); }
  void FreezePanes(int Row, int Col);
  void SplitWindow(int X, int Y);
  void GetFrozenPanes(int& Row, int& Col) const;
  void GetSplitWindow(int& X, int& Y) const;
  int GetZoom() const { return FZoom ? FZoom->Zoom() : 100; }
  void SetZoom(int Value);

  // ---- printing
  TXlsMargins GetMargins() const;
  void SetMargins(const TXlsMargins& Margins);
  bool PrintGridLines() const { return !FPrintGridLines || FPrintGridLines->Value() == 1; }
  void SetPrintGridLines(bool Value);
  bool IsR1C1() const { return FRefMode && FRefMode->Value() != 1; }
  void SetIsR1C1(bool Value);
  std::u16string PageHeader() const { return FPageHeader ? FPageHeader->Text() : std::u16string(); }
  std::u16string PageFooter() const { return FPageFooter ? FPageFooter->Text() : std::u16string(); }
  void SetPageHeader(std::u16string_view Text) { SetHeaderFooterText(FPageHeader, Text); }
  void SetPageFooter(std::u16string_view Text) { SetHeaderFooterText(FPageFooter, Text); }
  std::u16string CodeName() const { return FCodeNameRecord ? FCodeNameRecord->Name() : std::u16string(); }
  void SetCodeName(std::u16string_view Name);

  int PrintScale() const;
  void SetPrintScale(int Value);
  int PrintNumberOfHorizontalPages() const { return FSetup ? FSetup->GetWord(TSetupRecord::FitWidth) : 1; }
  void SetPrintNumberOfHorizontalPages(int Value);
  int PrintNumberOfVerticalPages() const { return FSetup ? FSetup->GetWord(TSetupRecord::FitHeight) : 1; }
  void SetPrintNumberOfVerticalPages(int Value);
  int PrintCopies() const;
  void SetPrintCopies(int Value);
  int PrintPaperSize() const;
  void SetPrintPaperSize(int Value);
  int PrintXResolution() const;
  void SetPrintXResolution(int Value);
  int PrintYResolution() const;
  void SetPrintYResolution(int Value);
  int PrintOptions() const { return FSetup ? FSetup->GetWord(TSetupRecord::Options) : 0; }
  // Stores the low 8 bits of Value as the whole options word.
  void SetPrintOptions(int Value);
  bool PrintToFit() const { return FWsBool && (FWsBool->Value() & TWsBoolRecord::FitToPage) != 0; }
  void SetPrintToFit(bool Value);
  TPrinterDriverSettings PrinterDriverSettings() const;
  // Worksheets only.
  virtual void SetPrinterDriverSettings(const TPrinterDriverSettings& Settings) {}

  const TSheetDimensions& SheetDimensions() const { return FSheetDimensions; }
  // A dialog sheet: a worksheet substream that WSBOOL marks as a dialog.
  bool IsDialog() const { return FWsBool && (FWsBool->Value() & TWsBoolRecord::Dialog) != 0; }

  // The records the sheet answers from (nullptr when absent).
  TWindow2Record* Window2() const { return FWindow2; }
  TPaneRecord* Pane() const { return FPane; }
  TSCLRecord* Zoom() const { return FZoom; }
  TGutsRecord* Guts() const { return FGuts; }
  TSetupRecord* Setup() const { return FSetup; }
  TPlsRecord* Pls() const { return FPls; }
  TMarginRecord* Margin(std::uint16_t Id) const;

protected:
  // Remembers the record in the reference of its kind (a later record of a
  // kind replaces an earlier one).
  void CacheRecord(TBaseRecord* Record);
  void ClearReferences();
  // Sets the references from every record of List.
  void CacheRecords(const TBaseRecordList& List);
  // The record list that holds Record (new margins go into MarginRecords()).
  virtual TBaseRecordList* ListOf(const TBaseRecord* Record);
  virtual TBaseRecordList* MarginRecords() = 0;
  void CopyBaseTo(TSheet& Copy) const;
  // Keeps the first 14 bytes of a DIMENSIONS record (zeros where it is shorter).
  void SetDimensions(const TBaseRecord& Record);
  void SetWindowOption(std::uint16_t Bit, bool Value);
  void CorrectActivePane();
  void SetSetupWord(std::size_t Offset, int Value, const char* Property, bool ClearsInvalid);

  TWorkbookGlobals* FGlobals;
  TWindow2Record* FWindow2 = nullptr;
  TPageHeaderFooterRecord* FPageHeader = nullptr;
  TPageHeaderFooterRecord* FPageFooter = nullptr;
  TPrintGridLinesRecord* FPrintGridLines = nullptr;
  TMarginRecord* FLeftMargin = nullptr;
  TMarginRecord* FRightMargin = nullptr;
  TMarginRecord* FTopMargin = nullptr;
  TMarginRecord* FBottomMargin = nullptr;
  TSetupRecord* FSetup = nullptr;
  TPlsRecord* FPls = nullptr;
  TWsBoolRecord* FWsBool = nullptr;
  TSCLRecord* FZoom = nullptr;
  TGutsRecord* FGuts = nullptr;
  TPaneRecord* FPane = nullptr;
  TRefModeRecord* FRefMode = nullptr;
  std::unique_ptr<TCodeNameRecord> FCodeNameRecord;
  TSheetDimensions FSheetDimensions{};
};

// ---------------------------------------------------------------- worksheet

class TWorkSheet : public TSheet {
public:
  // Globals may not be nullptr ("Tabrune: Logical Error").
  explicit TWorkSheet(TWorkbookGlobals* Globals);
  ~TWorkSheet() override;

  // A new sheet read from the empty worksheet template.
  static std::unique_ptr<TWorkSheet> CreateFromTemplate(TWorkbookGlobals* Globals);
  // The empty worksheet template: a whole worksheet substream (243 bytes).
  static std::span<const std::uint8_t> EmptyTemplate();

  void Clear() override;
  std::int64_t TotalSize() override;
  std::int64_t TotalRangeSize(int SheetIndex, const TXlsCellRange& Range) override;
  void LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) override;
  void SaveToStream(TStream& Stream) override;
  void SaveRangeToStream(TStream& Stream, int SheetIndex, const TXlsCellRange& Range) override;

  void FixCachePointers() override;
  void AddZoomRecord() override;
  void SetPaneRecord(bool Present) override;
  std::unique_ptr<TSheet> CopySheet() const override;
  void InsertAndCopyRowsAndCols(int FirstRow, int LastRow, int DestRow, int RowCount, int FirstCol, int LastCol,
                                int DestCol, int ColCount, const TSheetInfo& SheetInfo, bool OnlyFormulas) override;
  void DeleteRowsAndCols(int Row, int RowCount, int Col, int ColCount, const TSheetInfo& SheetInfo) override;
  void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                const TSheetInfo& SheetInfo) override;
  void AddHPageBreak(int Row) override { FHPageBreaks.AddBreak(Row); }
  void AddVPageBreak(int Col) override { FVPageBreaks.AddBreak(Col); }
  void DeleteHPageBreak(int Row) override { FHPageBreaks.DeleteBreak(Row); }
  void DeleteVPageBreak(int Col) override { FVPageBreaks.DeleteBreak(Col); }
  void SetPrinterDriverSettings(const TPrinterDriverSettings& Settings) override;

  // Empties the sheet and reads the empty worksheet template.
  void ClearValues();

  // ---- sizes and formats
  int DefColWidth() const { return FDefColWidth; }
  int DefRowHeight() const { return FCells.RowList().DefaultHeight(); }
  int GetColWidth(int Col) const;
  void SetColWidth(int Col, int Width);
  // The row's own height, else (no ROW record, or one whose height word has
  // no height bits) the default row height.
  int GetRowHeight(int Row) const;
  void SetRowHeight(int Row, int Height);
  bool GetColHidden(int Col) const;
  void SetColHidden(int Col, bool Value);
  bool GetRowHidden(int Row) const;
  void SetRowHidden(int Row, bool Value);
  int GetColFormat(int Col) const;
  void SetColFormat(int Col, int XF);
  int GetRowFormat(int Row) const;
  void SetRowFormat(int Row, int XF);
  int GetColOutlineLevel(int Col) const;
  void SetColOutlineLevel(int Col, int Level);
  int GetRowOutlineLevel(int Row) const;
  void SetRowOutlineLevel(int Row, int Level);
  // The rows the sheet holds (ROW records); the widest last column + 1 of
  // them, at most 256.
  int MaxRow() const { return static_cast<int>(FCells.RowList().Count()); }
  int MaxCol() const;

  // ---- merged cells
  // The merged range that holds the cell, else the cell alone.
  TXlsCellRange GetCellMergedBounds(int Row, int Col) const;
  std::size_t MergedCount() const;
  // Counting across all blocks in order; all zero outside.
  TXlsCellRange GetMergedCell(int Index) const;
  void MergeCells(int Row1, int Col1, int Row2, int Col2);
  void UnMergeCells(int Row1, int Col1, int Row2, int Col2);

  // ---- what the sheet holds
  TCells& Cells() { return FCells; }
  const TCells& Cells() const { return FCells; }
  TColInfoList& ColInfo() { return FColInfo; }
  const TColInfoList& ColInfo() const { return FColInfo; }
  TRangeList& Ranges() { return FRanges; }
  const TRangeList& Ranges() const { return FRanges; }
  TNoteList& Notes() { return FNotes; }
  const TNoteList& Notes() const { return FNotes; }
  THLinkList& HLinks() { return FHLinks; }
  const THLinkList& HLinks() const { return FHLinks; }
  TDrawing& Drawing() { return FDrawing; }
  const TDrawing& Drawing() const { return FDrawing; }
  THPageBreakList& HPageBreaks() { return FHPageBreaks; }
  TVPageBreakList& VPageBreaks() { return FVPageBreaks; }
  const TBaseRecordList& FirstRecords() const { return FFirstRecords; }
  const TBaseRecordList& RecordsAfterCells() const { return FRecordsAfterCells; }
  const TBaseRecordList& RecordsAfterNotes() const { return FRecordsAfterNotes; }
  const TBaseRecordList& SecondRecords() const { return FSecondRecords; }

protected:
  TBaseRecordList* ListOf(const TBaseRecord* Record) override;
  TBaseRecordList* MarginRecords() override { return &FFirstRecords; }

private:
  void RecalcGuts();
  void EnsureGuts();
  std::int64_t PartsSize(const TXlsCellRange* Range);
  // The lists of records kept as read, in the order they are written.
  std::array<TBaseRecordList*, 4> KeptLists() {
    return {&FFirstRecords, &FRecordsAfterCells, &FRecordsAfterNotes, &FSecondRecords};
  }
  // Loads the drawing that begins with First (just read); a drawing that
  // cannot be followed is left out, with the rest of its records.
  void LoadDrawing(TStream& Stream, const TBaseRecord& First, TSST* SST);
  // Steps over the drawing records from the stream's position on (shapes,
  // objects, text boxes, an embedded chart's substream), keeping the texts
  // of the text boxes by object id for the notes.
  void SkipDrawing(TStream& Stream, TSST* SST);

  // Declared so that the cells and notes go before the drawing and the lists.
  // First the records the sheet keeps as read: those before the cells; those
  // read among or after the cells; those read once the drawing or the notes
  // began; those from WINDOW2 on (WINDOW2 first).
  TBaseRecordList FFirstRecords;
  TBaseRecordList FRecordsAfterCells;
  TBaseRecordList FRecordsAfterNotes;
  TBaseRecordList FSecondRecords;
  THPageBreakList FHPageBreaks;
  TVPageBreakList FVPageBreaks;
  TDrawing FDrawing;
  TColInfoList FColInfo;
  TCells FCells;
  TRangeList FRanges;
  TNoteList FNotes;
  THLinkList FHLinks;
  int FDefColWidth = 2930;
  // While loading: where the sheet's first drawing record begins, and the
  // texts of a left-out drawing's text boxes, by object id.
  std::int64_t FDrawingAt = -1;
  std::map<int, std::u16string> FLeftOutTexts;
};

// ---------------------------------------------------------------- charts and other sheets

// The records of a sheet that is kept but not interpreted.
class TSheetRecordList : public TBaseRecordList {};

// The parts that a chart sheet and an unsupported sheet share: their
// records in one list.
class TRecordsSheet : public TSheet {
public:
  using TSheet::TSheet;
  void Clear() override;
  std::int64_t TotalSize() override;
  std::int64_t TotalRangeSize(int SheetIndex, const TXlsCellRange& Range) override { return TotalSize(); }
  void LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) override;
  void SaveToStream(TStream& Stream) override;
  void SaveRangeToStream(TStream& Stream, int SheetIndex, const TXlsCellRange& Range) override {
    SaveToStream(Stream);
  }
  void FixCachePointers() override;
  virtual TBaseRecordList& Records() = 0;
  virtual const TBaseRecordList& Records() const = 0;

protected:
  TBaseRecordList* MarginRecords() override { return &Records(); }
  void CopyRecordsTo(TRecordsSheet& Copy) const;
};

// A chart sheet, or the chart of a chart object (without globals).
class TTbrChart : public TRecordsSheet {
public:
  using TRecordsSheet::TRecordsSheet;
  ~TTbrChart() override;
  TChartRecordList& Records() override { return FRecords; }
  const TChartRecordList& Records() const override { return FRecords; }
  void AddZoomRecord() override;
  std::unique_ptr<TSheet> CopySheet() const override;
  void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                const TSheetInfo& SheetInfo) override;

private:
  TChartRecordList FRecords;
};

// Any other sheet kind (macro sheets and the like).
class TTbrUnsupportedSheet : public TRecordsSheet {
public:
  using TRecordsSheet::TRecordsSheet;
  ~TTbrUnsupportedSheet() override;
  TSheetRecordList& Records() override { return FRecords; }
  const TSheetRecordList& Records() const override { return FRecords; }
  std::unique_ptr<TSheet> CopySheet() const override;

private:
  TSheetRecordList FRecords;
};
