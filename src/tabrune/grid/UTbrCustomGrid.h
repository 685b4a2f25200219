// The custom grid that the spreadsheet grid derives from: a scrollable
// control of cells in rows and columns, each row and column of its own size,
// the first rows and columns fixed as headings, scrolled by whole cells,
// with range selection by mouse and keys, sizing of rows and columns by
// dragging the borders of their headings, and an in-place editor.
//
// The grid paints nothing of its own but the area past the last cell: it
// calls DrawCell for every visible cell with the cell's rectangle and state,
// the canvas clipped to the cell. A cell may paint beyond its own rectangle
// (a merged range from its top-left cell, text spilling into neighbours)
// with SetDrawClip, and find where any cell lies, visible or not, with
// CellBounds and RangeBounds.
//
// Columns are X and rows Y; column 0 and row 0 are the first. Rectangles are
// viewport pixels with their right and bottom edges excluded; cell ranges
// (TGridRect) include their last column and row.
#pragma once

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPointer>
#include <QRegion>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

#include "Graphics.h"
#include "UTbrGridAxis.h"

struct TGridCoord {
  int X = 0;  // column
  int Y = 0;  // row
  bool operator==(const TGridCoord&) const = default;
};

// A range of cells, first and last column and row included.
struct TGridRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool Contains(int ACol, int ARow) const { return ACol >= Left && ACol <= Right && ARow >= Top && ARow <= Bottom; }
  bool operator==(const TGridRect&) const = default;
};

enum TGridOption : unsigned {
  goFixedVertLine = 1u << 0,      // lines between fixed columns
  goFixedHorzLine = 1u << 1,      // lines between fixed rows
  goVertLine = 1u << 2,           // lines between the other columns
  goHorzLine = 1u << 3,           // lines between the other rows
  goRangeSelect = 1u << 4,        // more than one cell may be selected
  goDrawFocusSelected = 1u << 5,  // the current cell is drawn selected too
  goRowSizing = 1u << 6,          // rows sized by dragging in the fixed columns
  goColSizing = 1u << 7,          // columns sized by dragging in the fixed rows
  goEditing = 1u << 8,            // the in-place editor may open
  goTabs = 1u << 9,               // Tab and Shift+Tab move between columns
  goAlwaysShowEditor = 1u << 10,  // the editor follows the current cell
  goThumbTracking = 1u << 11,     // the grid scrolls while a scroll bar's thumb is dragged
};
using TGridOptions = unsigned;

enum TGridDrawStateFlag : unsigned {
  gdSelected = 1u << 0,  // inside the selection (the current cell only with goDrawFocusSelected)
  gdFocused = 1u << 1,   // the current cell of a grid that has the focus
  gdFixed = 1u << 2,     // a heading cell
};
using TGridDrawState = unsigned;

class TTbrCustomGrid;

// The in-place editor: a one-line editor over the current cell. Enter keeps
// the text, Escape drops it; the keys that move between cells go to the grid.
class TTbrInPlaceEdit : public QLineEdit {
  Q_OBJECT

public:
  explicit TTbrInPlaceEdit(TTbrCustomGrid& Grid);
  TTbrCustomGrid& Grid() const { return FGrid; }

protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  bool focusNextPrevChild(bool Next) override;

private:
  TTbrCustomGrid& FGrid;
};

class TTbrCustomGrid : public QAbstractScrollArea {
  Q_OBJECT

public:
  explicit TTbrCustomGrid(QWidget* Parent = nullptr);
  ~TTbrCustomGrid() override;

  // ---- extent; the counts include the fixed rows and columns
  int ColCount() const { return FCols.Count(); }
  void SetColCount(int Value);
  int RowCount() const { return FRows.Count(); }
  void SetRowCount(int Value);
  // The most columns and rows the caller allows; larger counts are cut to it.
  int MaxColCount() const { return FMaxColCount; }
  void SetMaxColCount(int Value);
  int MaxRowCount() const { return FMaxRowCount; }
  void SetMaxRowCount(int Value);
  // At least one column and one row is not fixed.
  int FixedCols() const { return FFixedCols; }
  void SetFixedCols(int Value);
  int FixedRows() const { return FFixedRows; }
  void SetFixedRows(int Value);

  // ---- sizes in pixels; a size of 0 hides its row or column
  int DefaultColWidth() const { return FCols.DefaultSize(); }
  void SetDefaultColWidth(int Value);  // every column takes it
  int DefaultRowHeight() const { return FRows.DefaultSize(); }
  void SetDefaultRowHeight(int Value);  // every row takes it
  int ColWidths(int ACol) const { return FCols.Size(ACol); }
  void SetColWidths(int ACol, int Value);
  int RowHeights(int ARow) const { return FRows.Size(ARow); }
  void SetRowHeights(int ARow, int Value);
  // The width of the grid lines that the line options draw.
  int GridLineWidth() const { return FGridLineWidth; }
  void SetGridLineWidth(int Value);

  // ---- scrolling by whole cells: the first scrolled row and column shown
  int TopRow() const { return FTopRow; }
  void SetTopRow(int Value);
  int LeftCol() const { return FLeftCol; }
  void SetLeftCol(int Value);
  // The scrolled rows and columns wholly visible from TopRow and LeftCol.
  int VisibleRowCount() const;
  int VisibleColCount() const;
  // The last scrolled row and column at least partly visible (TopRow - 1
  // and LeftCol - 1 when none is).
  int LastVisibleRow() const;
  int LastVisibleCol() const;
  // The largest TopRow and LeftCol: the last row or column is then wholly
  // visible, unless it alone is larger than the view.
  int MaxTopRow() const;
  int MaxLeftCol() const;

  // ---- the current cell and the selection; the selection is the range
  // between the current cell and the anchor (the corner that Shift with the
  // arrow keys and dragging the mouse move)
  int Col() const { return FCurrent.X; }
  void SetCol(int Value) { FocusCell(Value, FCurrent.Y, true); }
  int Row() const { return FCurrent.Y; }
  void SetRow(int Value) { FocusCell(FCurrent.X, Value, true); }
  TGridCoord Anchor() const { return FAnchor; }
  TGridRect Selection() const;
  // The current cell becomes the range's top-left cell, the anchor its
  // bottom-right cell (without asking SelectCell).
  void SetSelection(const TGridRect& Value);
  // Moves the current cell (asking SelectCell) and, with MoveAnchor, the
  // anchor with it; the cell is scrolled into view.
  void FocusCell(int ACol, int ARow, bool MoveAnchor);
  // Moves the anchor only (range selection), scrolled into view.
  void MoveAnchor(int ACol, int ARow);
  // Scrolls so that the cell is wholly visible where it fits.
  void ScrollToCell(int ACol, int ARow);

  // ---- options and colours
  TGridOptions Options() const { return FOptions; }
  void SetOptions(TGridOptions Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TColor FixedColor() const { return FFixedColor; }
  void SetFixedColor(TColor Value);

  // ---- geometry
  // The rectangle of a visible cell (it may reach past the view's edge);
  // empty for a cell that is scrolled away, hidden (size 0) or not in the grid.
  TRect CellRect(int ACol, int ARow) const;
  // Where a cell lies with the present scrolling, visible or not: a scrolled
  // cell left of LeftCol or above TopRow lies left of or above the scrolled
  // area, under the headings. Empty for a cell not in the grid.
  TRect CellBounds(int ACol, int ARow) const;
  // The smallest rectangle around CellBounds of the range's cells.
  TRect RangeBounds(int ALeft, int ATop, int ARight, int ABottom) const;
  // The cell under a point of the view, or (-1, -1).
  TGridCoord MouseCoord(int X, int Y) const;
  void MouseToCell(int X, int Y, int& ACol, int& ARow) const;
  // The part of the view where the cells of a column and row show: the
  // heading strips or the scrolled area.
  TRect PaneRect(int ACol, int ARow) const;
  // Width of the fixed columns and height of the fixed rows.
  int FixedWidth() const;
  int FixedHeight() const;

  // ---- repainting
  void InvalidateCell(int ACol, int ARow);
  void InvalidateRow(int ARow);
  void InvalidateCol(int ACol);
  void InvalidateGrid();

  // ---- the in-place editor
  bool EditorMode() const { return FEditorMode; }
  void SetEditorMode(bool Value);
  // Opens the editor on the current cell when goEditing is set and
  // CanEditShow agrees; its text comes from GetEditText.
  void ShowEditor();
  // Closes the editor; a text the user changed is stored with SetEditText.
  void HideEditor();
  // Closes the editor and drops what was typed.
  void CancelEditor();
  // The editor, once made (null before).
  TTbrInPlaceEdit* InplaceEditor() const { return FEditor; }

  // ---- painting: the canvas is open only while Paint runs
  QPainter* Canvas() const { return FCanvas; }
  // Inside DrawCell: lets the cell paint into R (for example a merged
  // range from its top-left cell, or text spilling right), still kept
  // within the cell's own pane and what is being repainted.
  void SetDrawClip(const TRect& R);

  // ---- events
  std::function<void(TTbrCustomGrid& Sender, int ACol, int ARow, bool& CanSelect)> OnSelectCell;
  std::function<void(TTbrCustomGrid& Sender)> OnTopLeftChanged;
  std::function<void(TTbrCustomGrid& Sender, int ACol, int ARow, const TRect& Rect, TGridDrawState State)>
      OnDrawCell;
  std::function<void(TTbrCustomGrid& Sender, int ACol, int ARow, std::u16string& Value)> OnGetEditText;
  std::function<void(TTbrCustomGrid& Sender, int ACol, int ARow, const std::u16string& Value)> OnSetEditText;

  // Keys handed over by the in-place editor (the ones that move between cells).
  void EditorKeyDown(QKeyEvent* Event);

protected:
  // Paints the cells through DrawCell into Canvas(), clipped to whatever
  // clip the canvas has when it is called; an override may clip first,
  // call this, then paint over the cells.
  virtual void Paint();
  // Paints one cell; by default OnDrawCell, else a plain cell.
  virtual void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState);
  // Whether the current cell may move to the cell; by default OnSelectCell.
  virtual bool SelectCell(int ACol, int ARow);
  // After TopRow or LeftCol changed; by default OnTopLeftChanged.
  virtual void TopLeftChanged();
  // After column widths or row heights changed (a user's sizing calls it
  // once when the drag ends).
  virtual void ColWidthsChanged();
  virtual void RowHeightsChanged();
  // Whether the editor may open on the current cell (goEditing is checked first).
  virtual bool CanEditShow();
  // Makes the editor (once); the grid owns it as a child of its view.
  virtual TTbrInPlaceEdit* CreateEditor();
  // Where the editor of a cell goes; by default the cell's rectangle.
  virtual TRect EditorBounds(int ACol, int ARow);
  // The text the editor starts with; by default OnGetEditText, else empty.
  virtual std::u16string GetEditText(int ACol, int ARow);
  // A changed text from the editor; by default OnSetEditText.
  virtual void SetEditText(int ACol, int ARow, const std::u16string& Value);
  // A key (Qt::Key) with its modifiers; the grid moves, extends the
  // selection and opens or closes the editor. Set Key to 0 when handled.
  virtual void KeyDown(int& Key, Qt::KeyboardModifiers Shift);
  // Mouse buttons and moves, in view coordinates.
  virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  virtual void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
  virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

  // Qt's side.
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  bool focusNextPrevChild(bool Next) override;

private:
  enum TGridState { gsNormal, gsSelecting, gsColSizing, gsRowSizing };

  void CountsChanged();
  // After sizes or counts changed: scroll bars, scrolling, editor, repaint.
  void LayoutChanged();
  void UpdateLineWidths();
  void UpdateScrollBars();
  void SetTopLeft(int ALeft, int ATop);
  void ClampCells();
  void SelectionChanged();
  void UpdateEditor();
  void CommitEditor(bool Store);
  // The next shown (size > 0) column or row from From in steps of Step,
  // From itself when there is none.
  int NextShownCol(int From, int Step) const;
  int NextShownRow(int From, int Step) const;
  int FirstShownCol() const;
  int LastShownCol() const;
  int FirstShownRow() const;
  int LastShownRow() const;
  // The column whose right border (or row whose bottom border) lies under
  // the point of a heading strip, or -1.
  int SizingColAt(int X, int Y) const;
  int SizingRowAt(int X, int Y) const;
  void DragSelect(int X, int Y);
  void AutoScroll();
  TGridDrawState DrawStateOf(int ACol, int ARow) const;
  void PaintCells(bool FixedRowsBand, bool FixedColsBand, const QRect& Area);
  void PaintLines(const QRect& Area);
  std::int64_t ColLeft(int ACol) const;
  std::int64_t RowTop(int ARow) const;

  TTbrGridAxis FCols;
  TTbrGridAxis FRows;
  int FMaxColCount = 16385;
  int FMaxRowCount = 1048577;
  int FFixedCols = 1;
  int FFixedRows = 1;
  int FGridLineWidth = 1;
  int FTopRow = 1;
  int FLeftCol = 1;
  TGridCoord FCurrent{1, 1};
  TGridCoord FAnchor{1, 1};
  TGridOptions FOptions = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
  TColor FColor = clWhite;
  TColor FFixedColor = clSilver;

  TGridState FState = gsNormal;
  int FSizingIndex = -1;
  int FSizingStart = 0;      // the mouse position where the drag began
  int FSizingOriginal = 0;   // the size when it began
  QPoint FLastMouse;
  QTimer FScrollTimer;

  QPointer<TTbrInPlaceEdit> FEditor;
  bool FEditorMode = false;
  TGridCoord FEditCell{-1, -1};
  bool FInTopLeftChange = false;
  bool FSyncingBars = false;

  QPainter* FCanvas = nullptr;
  QRect FUpdateRect;        // what the paint event repaints
  QRegion FPaintClip;       // what the painter was clipped to when Paint began
  bool FPaintClipped = false;
  TRect FDrawPane;          // the pane of the cell being drawn
};
