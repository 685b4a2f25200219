// The spreadsheet grid: shows the active sheet of a workbook opened by an
// import component, cell by cell with the cells' formats (number formats,
// fonts, fills and their patterns, borders, alignment, wrapping), merged
// ranges, text spilling into empty neighbours and the sheet's pictures at
// their anchors, at a zoom of 10 to 400 percent.
//
// Grid row r is sheet row r and grid column c sheet column c (1-based);
// row 0 and column 0 are the headings. Sizes changed by the user are kept
// in the sheet (SaveSizes, before another sheet is loaded).
#pragma once

#include <QFont>
#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "UEscherRecords.h"
#include "UTbrCustomGrid.h"
#include "UTbrVariant.h"
#include "UXlsFormats.h"
#include "UXlsSST.h"

class TTabruneImport;

// One picture of the sheet shown: where it is anchored (1-based first and
// last column and row), its offset from the top-left corner of its first
// cell and its size, in pixels at zoom 100.
struct TPictureData {
  int Col1 = 0;
  int Row1 = 0;
  int Col2 = 0;
  int Row2 = 0;
  int OffsetX = 0;
  int OffsetY = 0;
  int Width = 0;
  int Height = 0;
  bool IsBitmap = false;  // a JPEG, PNG or BMP picture
  TXlsImgTypes Kind = xli_Unknown;
  TPicture Picture;

  // What is drawn: the picture's pixels, and the same scaled to the last
  // size it was drawn at.
  QImage Image;
  QImage Scaled;
};
using TPictureDataList = std::vector<std::unique_ptr<TPictureData>>;

// A cell that a row's text spills into.
struct TSpawnedCell {
  int Col = 0;
  int Row = 0;
};

// Cells text spills into, found by column, then row; sorted when searched
// after additions.
class TSpawnedCellList {
public:
  void Add(int Col, int Row);
  bool Contains(int Col, int Row);
  std::size_t Count() const { return FItems.size(); }
  void Clear() { FItems.clear(); }

private:
  std::vector<TSpawnedCell> FItems;
  bool FSorted = true;
};

class TTabruneGrid : public TTbrCustomGrid {
  Q_OBJECT

public:
  explicit TTabruneGrid(QWidget* Parent = nullptr);
  ~TTabruneGrid() override;

  // ---- properties
  // The workbook shown; setting it repaints (the grid does not own it).
  TTabruneImport* TabruneImport() const { return FTabruneImport; }
  void SetTabruneImport(TTabruneImport* Value);
  // No editing, no deleting, no pasting (copying stays).
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // Neither the selection's tint and frame nor the heading highlight.
  bool HideCursor() const { return FHideCursor; }
  void SetHideCursor(bool Value);
  // Formula cells are not edited and are drawn on grey.
  bool FormulaReadOnly() const { return FFormulaReadOnly; }
  void SetFormulaReadOnly(bool Value);
  // All 65,536 rows and 256 columns, whatever the sheet holds.
  bool FullWorksheet() const { return FFullWorksheet; }
  void SetFullWorksheet(bool Value) { FFullWorksheet = Value; }
  // Percent, kept within 10..400.
  int Zoom() const { return FZoom; }
  void SetZoom(int Value);
  // The width of grid lines when printing (negative values are ignored);
  // the screen does not use it.
  int PrintLineWidth() const { return FPrintLineWidth; }
  void SetPrintLineWidth(int Value);

  // ---- events (OnSelectCell and OnSetEditText are the base grid's)
  // May replace the name of a cell's font.
  std::function<void(TTabruneGrid& Sender, std::u16string& FontName)> OnGetFontName;
  // Loads a picture the grid cannot read itself (EMF, WMF, PNG...).
  std::function<void(TTabruneGrid& Sender, TStream& Stream, TPicture& Picture, TXlsImgTypes Kind)> OnFormatPicture;
  // The last word on whether the editor opens on a cell.
  std::function<void(TTabruneGrid& Sender, int ACol, int ARow, bool& Allow)> OnAllowEditCell;

  // ---- the sheet
  // Reads the active sheet's pictures, extent and sizes and shows it from
  // its first cell. Without a workbook, or with a workbook of no sheets,
  // the grid shows two empty cells.
  void LoadSheet();
  // Sheet sizes to grid pixels at the present zoom.
  void ApplySizes();
  // Grid pixels back to the sheet where they differ from what the sheet gives.
  void SaveSizes();
  // The last row and column to show.
  int CalcMaxRow();
  int CalcMaxCol();

  const TPictureDataList& Pictures() const { return FPictures; }
  bool ShowGridLines() const { return FShowGridLines; }
  bool SheetLoaded() const { return FSheetLoaded; }
  // The text of a heading cell: column letters in row 0, row numbers in
  // column 0 (bijective letters: 27 "AA", 256 "IV", 703 "AAA").
  static std::u16string HeadingText(int ACol, int ARow);
  // The fill of a selected cell darkened by the selection's tint.
  static TColor SelectionTint(TColor Color);
  // The family a Windows font name stands for: the name without the script
  // suffix that names one of its character sets (" CE", " CYR", " Greek",
  // " Tur", " Baltic", " (Hebrew)", " (Arabic)", " (Vietnamese)"), as the
  // system's font substitutes map it: "Arial CE" is Arial.
  static std::u16string FontFamilyName(const std::u16string& Name);

  // What painting draws in one cell of the sheet shown (1-based column and
  // row), read through the same steps as painting: for listings of what the
  // grid draws and for checks against other readers.
  struct TCellDrawn {
    bool Empty = true;          // the cell holds no value
    std::u16string Text;        // the cell's value as formatted, before it is fitted to the cell
    std::u16string Drawn;       // the text drawn in the cell: fitted to its width (a number shown as
                                // its plain text rounded to it, "###" for another number too wide;
                                // whole, in smaller fonts, with shrink to fit); empty for a cell a
                                // merged range covers
    std::optional<TColor> Fill; // the fill (a pattern's colours averaged); none when not filled
    TColor TextColor = clBlack; // the colour of the cell's text
  };
  TCellDrawn CellDrawn(int ACol, int ARow);

protected:
  void Paint() override;
  void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override;
  bool SelectCell(int ACol, int ARow) override;
  void ColWidthsChanged() override;
  void RowHeightsChanged() override;
  bool CanEditShow() override;
  TTbrInPlaceEdit* CreateEditor() override;
  TRect EditorBounds(int ACol, int ARow) override;
  std::u16string GetEditText(int ACol, int ARow) override;
  void SetEditText(int ACol, int ARow, const std::u16string& Value) override;
  void KeyDown(int& Key, Qt::KeyboardModifiers Shift) override;
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;

private:
  struct TGridFont;
  struct TCellLook;
  struct TFill;
  struct TTextLine;
  struct TPlacedText;

  // With a workbook open and a sheet loaded.
  bool HasSheet() const;
  // Drawing (Canvas) or measuring (Spawned) one cell; ARect is its
  // rectangle (for measuring: relative, in sheet pixels).
  void PaintCell(QPainter* Canvas, int ACol, int ARow, const TRect& ARect, TGridDrawState AState,
                 TSpawnedCellList* Spawned);
  void PaintHeading(QPainter& Canvas, int ACol, int ARow, const TRect& ARect);
  void PaintPictures(QPainter& Canvas);
  void PaintSelectionFrame(QPainter& Canvas);
  void ClearSheet();
  void LoadPictures();

  // The look of a cell: value, format and the text shown.
  TCellLook ReadCell(int ACol, int ARow);
  // The look of a cell drawn in Box: its text fitted to Box as it is painted.
  TCellLook FittedLook(int ACol, int ARow, const TRect& Box);
  // Fits a cell's text to Bounds, for painting and for listings alike:
  // with shrink to fit, the fonts are made smaller until the line fits;
  // otherwise a number shown as its plain text (no format, or one the
  // renderer does not apply) is rounded to the cell (FitFloatText), and a
  // number or date still wider than Bounds shows as "#" filling them (a cut
  // number would show other digits than it holds).
  void FitText(TCellLook& Look, const TRect& Bounds);
  const TTbrFormat& FormatOf(int ACol, int ARow);
  bool IsEmptyCell(int ACol, int ARow);
  // The screen font of a font record at the present zoom, Scale times its size.
  const TGridFont& FontFor(const TTbrFont& Font, double Scale = 1.0);
  // The family asked for: the record's, mapped as the system maps Windows
  // names; a family the machine lacks gives its stand-in (the Windows
  // Far-East faces, Verdana, MS Sans Serif), the matcher's face for the
  // language of a Far-East character set, else the face of its family class.
  QString FamilyFor(const TTbrFont& Font);
  // The pixel size of a font record at Zoom percent (10 points for a
  // record of height 0).
  int FontPixels(const TTbrFont& Font, int Zoom);
  // The width of the digit "0" in the workbook's Normal font (the first
  // font record; Arial 10 when there is none or it is too small to measure
  // by) at zoom 100, in whole pixels, at least 1: the unit of column widths
  // (a column of 256 units is one such digit wide at zoom 100; the zoom
  // scales it).
  int CharWidth();
  // The colour at a palette position (a font's, fill's, pattern's or
  // border's colour index as the formats hold it: the fixed colours, the
  // palette's, the system's window text and window background colours),
  // else Automatic: the colour "automatic" stands for where it is used.
  TColor PaletteToColor(int Position, TColor Automatic) const;
  TFill FillOf(const TTbrFormat& Format) const;
  const QBrush& PatternBrush(int Pattern, TColor Fg, TColor Bg);
  TColor TextColorOf(const TCellLook& Look, const TGridFont& Font) const;
  // The range a cell is drawn in: its merged range, or the cells centred
  // across the selection with it (1-based columns and rows); Merged (when
  // given) says which.
  TGridRect DrawRange(int ACol, int ARow, bool* Merged = nullptr);
  // Lines of a cell's text laid out in Bounds, with where they go.
  TPlacedText LayoutText(const TCellLook& Look, const TRect& Bounds);
  void DrawText(QPainter& Canvas, const TCellLook& Look, const TPlacedText& Placed);
  // The nearest non-empty cell of the row in direction Step whose text may
  // spill into ACol, or 0.
  int SpillSource(int ACol, int ARow, int Step);
  // Sheet sizes in grid pixels at the present zoom.
  int SheetColPixels(int ACol);
  int SheetRowPixels(int ARow);
  TRect PictureRect(const TPictureData& P) const;
  void ClearCaches();

  TTabruneImport* FTabruneImport = nullptr;
  bool FReadOnly = false;
  bool FHideCursor = false;
  bool FFormulaReadOnly = false;
  bool FFullWorksheet = false;
  int FZoom = 100;
  int FPrintLineWidth = 0;
  double FZoomFactor = 1.0;
  bool FShowGridLines = true;
  bool FDate1904 = false;  // the workbook's dates count from 1904
  bool FSheetLoaded = false;
  bool FApplyingSizes = false;
  bool FMouseIsDown = false;
  std::optional<QFont> FEditorFont;  // the current cell's font, from drawing
  TPictureDataList FPictures;

  // Kept while a sheet is shown: the palette, the cell formats by index and
  // the fonts made for them at the present zoom.
  std::array<TColor, 56> FPalette{};
  std::vector<std::optional<TTbrFormat>> FFormats;
  std::map<std::tuple<std::u16string, int, int, int, double, int, int, int>, std::unique_ptr<TGridFont>> FFonts;
  std::map<std::tuple<int, TColor, TColor>, QBrush> FBrushes;
  int FCharWidth = 0;  // CharWidth, once measured
};
