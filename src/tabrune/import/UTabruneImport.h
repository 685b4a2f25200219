// The program's one handle on an open workbook. The main window makes one
// import component, links an adapter to it and hands it to the grid; the
// preview opens a found file's stream through it and the grid reads every
// cell, size, format, font, colour and picture through it.
//
// Each method forwards to one operation of the open TExcelFile, with its
// arguments as given: rows, columns and sheets are 1-based here. Every
// method but GetIsLoaded, SetAdapter and GetColorPaletteCount first needs an
// open file ("There is no open file").
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "UExcelAdapter.h"

class TTabruneImport final : private TExcelAdapterLink {
public:
  TTabruneImport();
  ~TTabruneImport();
  TTabruneImport(const TTabruneImport&) = delete;
  TTabruneImport& operator=(const TTabruneImport&) = delete;

  // The name of what is open, for the caller's own use; emptied by CloseFile.
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string Name) { FFileName = std::move(Name); }

  // The adapter that makes the file objects (a plain reference, cleared when
  // the adapter goes).
  TExcelAdapter* Adapter() const { return FAdapter; }
  void SetAdapter(TExcelAdapter* Adapter);
  // The open file, nullptr when none.
  TExcelFile* File() const { return FFile.get(); }

  // ---- sheets
  int GetActiveSheet();
  // Makes Sheet the active sheet and the workbook's selected tab.
  void SetActiveSheet(int Sheet);
  int GetSheetCount();
  std::u16string GetActiveSheetName();
  // True when a file is open (also after a failed open; callers rely on the
  // open's exception).
  bool GetIsLoaded() const { return FFile != nullptr; }

  // ---- cells
  TVariant GetCellValue(int Row, int Col);
  void SetCellValue(int Row, int Col, const TVariant& Value);
  // Runs (cleared first) with 1-based character positions.
  TVariant GetCellValueRich(int Row, int Col, TRTFRunList& Runs);
  bool GetCellIsFormula(int Row, int Col);
  // The cell's format index, -1 when it has none.
  int GetCellXF(int Row, int Col);
  // Text typed into a number, a Boolean, a date or a text.
  void SetCellString(int Row, int Col, std::u16string_view Text);
  int GetMaxRow();
  int GetMaxCol();
  bool GetIsEmptyRow(int Row);
  int GetColIndexCount(int Row);
  // Index 1..GetColIndexCount(Row).
  int GetColByIndex(int Row, int Index);
  int GetColIndex(int Row, int Col);

  // ---- sizes (widths in 1/256 of a character, heights in twips)
  int GetColumnWidth(int Col);
  void SetColumnWidth(int Col, int Width);
  int GetRowHeight(int Row);
  void SetRowHeight(int Row, int Height);
  bool GetColumnHidden(int Col);
  bool GetRowHidden(int Row);
  int GetDefaultColWidth();
  int GetDefaultRowHeight();
  bool GetAutoRowHeight(int Row);

  // ---- formats, fonts, colours
  int GetColumnFormat(int Col);
  int GetRowFormat(int Row);
  // The cell's format: its own XF, else its row's, else its column's, else
  // the default cell format 15; an index the workbook does not have gives
  // format 0.
  void GetCellFormatDef(int Row, int Col, TTbrFormat& Format);
  TTbrFormat GetCellFormat(int Row, int Col);
  int GetFontListCount();
  // Index 0..GetFontListCount()-1.
  void GetFontList(int Index, TTbrFont& Font);
  TTbrFont GetFont(int Index);
  int GetFormatListCount();
  // Index 0..GetFormatListCount()-1.
  void GetFormatList(int Index, TTbrFormat& Format);
  // Index 1..56; 0xBBGGRR.
  std::uint32_t GetColorPalette(int Index);
  int GetColorPaletteCount() const { return 56; }
  bool GetShowGridLines();
  bool GetShowRowColHeaders();
  // Whether the workbook's dates count from 1904.
  bool GetOptions1904Dates();
  // The merged range that holds the cell (else the cell), 1-based.
  void GetCellMergedBounds(int Row, int Col, TXlsCellRange& Bounds);

  // ---- pictures of the active sheet (Index 0-based)
  int GetImageCount();
  // The picture's bytes into Stream, its kind, and its anchor (columns and
  // rows 1-based).
  void GetImage(int Index, TStream& Stream, TXlsImgTypes& Kind, TClientAnchor& Anchor);
  bool GetImagesSupported();

  // ---- clipboard (ranges 1-based)
  void CopyToClipboard(const TXlsCellRange& Range);
  void PasteFromClipboard(int Row, int Col);

  // ---- opening
  // A workbook file read from the stream (needs an adapter: "There is no
  // Adapter linked to the report").
  void OpenStream(TStream& Stream);
  // A new workbook of SheetCount empty worksheets.
  void NewFile(int SheetCount);
  // Delimited text read into the first sheet of a new three-sheet workbook.
  // The result tells what did not fit the sheet.
  TTextDelimResult LoadFromTextDelim(TStream& Stream, char16_t Delimiter, int LastFormattedColumn,
                                     std::span<const std::uint8_t> ColumnFormats);
  TTextDelimResult OpenTextDelim(TStream& Stream, char16_t Delimiter);
  void CloseFile();
  // What the open workbook left out, as the preview says it ("Only part of
  // the file is shown; left out: ..."); empty when nothing was or no file
  // is open.
  std::string LeftOutText();
  // The open workbook's sheets that the grid does not show, named by kind
  // ("Not shown: 1 macro sheet, 2 chart sheets"); empty when it shows all
  // of them or no file is open. Kept apart from LeftOutText: nothing of
  // these sheets is lost.
  std::string NotShownText();

private:
  void AdapterRemoved(TExcelAdapter& Adapter) override;
  TExcelFile& Open();
  // Closes what is open and makes a new file object with its workbook.
  TExcelFile& StartFile();

  std::string FFileName;
  std::unique_ptr<TExcelFile> FFile;
  TExcelAdapter* FAdapter = nullptr;
};
