/*
 * A scrolling grid widget whose columns and rows are kept in two axes, FCols and FRows, that turn
 * cell indices into 64-bit pixel positions; the first FFixedCols columns and FFixedRows rows stay
 * put as headings, and the rest scroll by whole cells from FLeftCol and FTopRow, which the scroll
 * bars mirror as cell indices. Painting runs paintEvent, then Paint, then PaintCells once for each
 * of four bands, then the virtual DrawCell, with the painter reachable through FCanvas only while
 * a paint is in progress. The current cell and the anchor together span the selection, and an
 * in-place line edit sits over the current cell: its text is read through GetEditText and stored
 * through SetEditText only when the user changed it. Qt's key and mouse events go through Guarded
 * to the virtual KeyDown, MouseDown, MouseMove and MouseUp, so a std::exception from a derived
 * grid becomes an error dialog.
 */
#include "UTbrCustomGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <exception>

#include "Dialogs.h"

namespace {

// How near a heading border the mouse must be to size a row or column.
constexpr int SizingFuzz = 2;
// How often dragging a selection past the view's edge scrolls it.
constexpr int AutoScrollMs = 60;

// TRect keeps right and bottom edges, QRect takes a width and a height; this assumes Width() is
// Right - Left.
QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }
QColor ToQColor(TColor C) { return QColor::fromRgb(ColorToQRgb(C)); }

// Axis positions are 64-bit; clipping them to ±2^30 keeps pixel sums such as Left + ColW within
// int. A row starting at 5,000,000,000 pixels becomes 1,073,741,824, far outside any view.
int ClampToInt(std::int64_t V) {
  constexpr std::int64_t Limit = std::int64_t(1) << 30;
  return static_cast<int>(std::clamp(V, -Limit, Limit));
}

// Runs an event handler of the grid: a failure of the class above (a
// workbook that cannot store an edited text, say) is shown as an error and
// never leaves the Qt event handler.
template <typename F>
void Guarded(F&& Handler) {
  // Only std::exception is caught; anything else still propagates out of the Qt handler.
  try {
    Handler();
  } catch (const std::exception& E) {
    MessageDlg(E.what(), "", mtError, mbOK);
  }
}

}  // namespace

// ---------------------------------------------------------------- in-place editor

TTbrInPlaceEdit::TTbrInPlaceEdit(TTbrCustomGrid& Grid) : QLineEdit(Grid.viewport()), FGrid(Grid) {
  setFrame(false);
  hide();
}

// Return and Enter end the edit and store a changed text. The navigation keys go to the grid's
// KeyDown, where Escape cancels the edit and a move of the current cell stores it through
// FocusCell.
void TTbrInPlaceEdit::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Guarded([&] { FGrid.HideEditor(); });
      Event->accept();
      return;
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      FGrid.EditorKeyDown(Event);
      Event->accept();
      return;
    default:
      QLineEdit::keyPressEvent(Event);
  }
}

bool TTbrInPlaceEdit::focusNextPrevChild(bool Next) {
  // Tab belongs to the grid when it moves between columns.
  if (FGrid.Options() & goTabs) return false;
  return QLineEdit::focusNextPrevChild(Next);
}

// When the focus moves to the grid itself, the edit stays open; the grid's own mouse and key
// handling decides whether it ends.
void TTbrInPlaceEdit::focusOutEvent(QFocusEvent* Event) {
  QLineEdit::focusOutEvent(Event);
  // Leaving for another control stores the text; a pop-up menu or another
  // window taking the focus for a while does not.
  if (Event->reason() == Qt::PopupFocusReason || Event->reason() == Qt::ActiveWindowFocusReason) return;
  if (!FGrid.EditorMode() || QApplication::focusWidget() == &FGrid) return;
  Guarded([&] { FGrid.HideEditor(); });
}

// ---------------------------------------------------------------- grid

TTbrCustomGrid::TTbrCustomGrid(QWidget* Parent) : QAbstractScrollArea(Parent) {
  // Five columns and five rows until a derived grid sets its extent; SetOptions(FOptions) applies
  // the default options to scroll-bar tracking and line widths.
  FCols.SetDefaultSize(64);
  FCols.SetCount(5);
  FRows.SetDefaultSize(24);
  FRows.SetCount(5);
  UpdateLineWidths();
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // A step of 1 is one cell, since scroll-bar values are cell indices rather than pixels.
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(1);
  SetOptions(FOptions);
  FScrollTimer.setInterval(AutoScrollMs);
  connect(&FScrollTimer, &QTimer::timeout, this, [this] { Guarded([this] { AutoScroll(); }); });
  UpdateScrollBars();
}

TTbrCustomGrid::~TTbrCustomGrid() = default;

// ---- extent

void TTbrCustomGrid::SetColCount(int Value) {
  // At least one column always remains, and the fixed columns shrink so that at least one column
  // can scroll: a count of 1 leaves 0 fixed columns.
  Value = std::clamp(Value, 1, FMaxColCount);
  if (Value == FCols.Count()) return;
  FCols.SetCount(Value);
  FFixedCols = std::min(FFixedCols, Value - 1);
  CountsChanged();
}

void TTbrCustomGrid::SetRowCount(int Value) {
  Value = std::clamp(Value, 1, FMaxRowCount);
  if (Value == FRows.Count()) return;
  FRows.SetCount(Value);
  FFixedRows = std::min(FFixedRows, Value - 1);
  CountsChanged();
}

void TTbrCustomGrid::SetMaxColCount(int Value) {
  FMaxColCount = std::max(Value, 1);
  if (ColCount() > FMaxColCount) SetColCount(FMaxColCount);
}

void TTbrCustomGrid::SetMaxRowCount(int Value) {
  FMaxRowCount = std::max(Value, 1);
  if (RowCount() > FMaxRowCount) SetRowCount(FMaxRowCount);
}

void TTbrCustomGrid::SetFixedCols(int Value) {
  Value = std::clamp(Value, 0, ColCount() - 1);
  if (Value == FFixedCols) return;
  FFixedCols = Value;
  CountsChanged();
}

void TTbrCustomGrid::SetFixedRows(int Value) {
  Value = std::clamp(Value, 0, RowCount() - 1);
  if (Value == FFixedRows) return;
  FFixedRows = Value;
  CountsChanged();
}

// An edit whose cell has left the extent or become fixed is dropped without storing its text.
void TTbrCustomGrid::CountsChanged() {
  if (FEditorMode && (FEditCell.X < FFixedCols || FEditCell.X >= ColCount() || FEditCell.Y < FFixedRows ||
                      FEditCell.Y >= RowCount()))
    CancelEditor();
  ClampCells();
  LayoutChanged();
}

// The scroll-bar ranges come first, so that SetTopLeft clamps the first cells against the new
// MaxLeftCol and MaxTopRow before the editor is placed.
void TTbrCustomGrid::LayoutChanged() {
  UpdateScrollBars();
  SetTopLeft(FLeftCol, FTopRow);
  UpdateEditor();
  viewport()->update();
}

// Keeps the current cell and the anchor inside the scrollable cells; without goRangeSelect the
// anchor follows the current cell, so the selection is one cell.
void TTbrCustomGrid::ClampCells() {
  auto ClampCol = [&](int C) { return std::clamp(C, FFixedCols, ColCount() - 1); };
  auto ClampRow = [&](int R) { return std::clamp(R, FFixedRows, RowCount() - 1); };
  FCurrent = {ClampCol(FCurrent.X), ClampRow(FCurrent.Y)};
  FAnchor = {ClampCol(FAnchor.X), ClampRow(FAnchor.Y)};
  if (!(FOptions & goRangeSelect)) FAnchor = FCurrent;
}

// ---- sizes

void TTbrCustomGrid::SetDefaultColWidth(int Value) {
  FCols.SetDefaultSize(Value);
  LayoutChanged();
  ColWidthsChanged();
}

void TTbrCustomGrid::SetDefaultRowHeight(int Value) {
  FRows.SetDefaultSize(Value);
  LayoutChanged();
  RowHeightsChanged();
}

// Nothing is laid out again or announced when the axis reports that the size did not change.
void TTbrCustomGrid::SetColWidths(int ACol, int Value) {
  if (!FCols.SetSize(ACol, Value)) return;
  LayoutChanged();
  ColWidthsChanged();
}

void TTbrCustomGrid::SetRowHeights(int ARow, int Value) {
  if (!FRows.SetSize(ARow, Value)) return;
  LayoutChanged();
  RowHeightsChanged();
}

void TTbrCustomGrid::SetGridLineWidth(int Value) {
  FGridLineWidth = std::max(Value, 0);
  UpdateLineWidths();
}

// The axes reserve room for a line after each cell only while at least one line option is on; with
// all four off the room is 0, whatever FGridLineWidth holds.
void TTbrCustomGrid::UpdateLineWidths() {
  FCols.SetLineWidth(FOptions & (goVertLine | goFixedVertLine) ? FGridLineWidth : 0);
  FRows.SetLineWidth(FOptions & (goHorzLine | goFixedHorzLine) ? FGridLineWidth : 0);
  LayoutChanged();
}

// ---- scrolling

int TTbrCustomGrid::FixedWidth() const { return ClampToInt(FCols.Pos(FFixedCols)); }
int TTbrCustomGrid::FixedHeight() const { return ClampToInt(FRows.Pos(FFixedRows)); }

// Fixed columns sit at their own positions; a scrolled column is shifted left by the width
// scrolled away. With 64-pixel columns, no lines, 1 fixed column and FLeftCol 3, column 5 starts
// at 64 + 320 - 192 = 192; columns left of FLeftCol come out before the fixed band.
std::int64_t TTbrCustomGrid::ColLeft(int ACol) const {
  if (ACol < FFixedCols) return FCols.Pos(ACol);
  return FCols.Pos(FFixedCols) + FCols.Pos(ACol) - FCols.Pos(FLeftCol);
}

std::int64_t TTbrCustomGrid::RowTop(int ARow) const {
  if (ARow < FFixedRows) return FRows.Pos(ARow);
  return FRows.Pos(FFixedRows) + FRows.Pos(ARow) - FRows.Pos(FTopRow);
}

namespace {
// The smallest first cell from which the cells up to the last one fit into
// Space, kept between First and the last cell.
int MaxFirst(const TTbrGridAxis& Axis, int First, std::int64_t Space) {
  // From is where the last cells must start for them to end at Total; the cell holding pixel From
  // - 1, plus one, is the first cell starting at or after From. With ten 24-pixel rows and 100
  // pixels of space, From is 140, pixel 139 lies in row 5, so the result is row 6, and rows 6 to 9
  // take 96 pixels.
  const int Last = Axis.Count() - 1;
  if (Last <= First) return First;
  const std::int64_t From = Axis.Total() - std::max<std::int64_t>(Space, 0);
  return std::clamp(Axis.IndexAt(From - 1) + 1, First, Last);
}

// The number of whole cells from First that fit into Space.
int FittingFrom(const TTbrGridAxis& Axis, int First, std::int64_t Space) {
  // The cell holding the first pixel past Space ends the run of whole cells. With 24-pixel rows,
  // First 2 and Space 100, pixel 148 lies in row 6, so 4 rows fit.
  if (Space <= 0) return 0;
  return std::max(0, Axis.IndexAt(Axis.Pos(First) + Space) - First);
}

// The last cell from First at least partly inside Space (First - 1 when none).
int LastPartlyIn(const TTbrGridAxis& Axis, int First, std::int64_t Space) {
  // The - 1 makes a cell that ends exactly at Space's edge the last one; with the same numbers,
  // pixel 147 gives row 6, of which only part is shown.
  if (Space <= 0) return First - 1;
  return std::min(Axis.IndexAt(Axis.Pos(First) + Space - 1), Axis.Count() - 1);
}
}  // namespace

int TTbrCustomGrid::MaxTopRow() const {
  return MaxFirst(FRows, FFixedRows, viewport()->height() - std::int64_t(FixedHeight()));
}

int TTbrCustomGrid::MaxLeftCol() const {
  return MaxFirst(FCols, FFixedCols, viewport()->width() - std::int64_t(FixedWidth()));
}

int TTbrCustomGrid::VisibleRowCount() const {
  return FittingFrom(FRows, FTopRow, viewport()->height() - std::int64_t(FixedHeight()));
}

int TTbrCustomGrid::VisibleColCount() const {
  return FittingFrom(FCols, FLeftCol, viewport()->width() - std::int64_t(FixedWidth()));
}

int TTbrCustomGrid::LastVisibleRow() const {
  return LastPartlyIn(FRows, FTopRow, viewport()->height() - std::int64_t(FixedHeight()));
}

int TTbrCustomGrid::LastVisibleCol() const {
  return LastPartlyIn(FCols, FLeftCol, viewport()->width() - std::int64_t(FixedWidth()));
}

void TTbrCustomGrid::SetTopRow(int Value) { SetTopLeft(FLeftCol, Value); }
void TTbrCustomGrid::SetLeftCol(int Value) { SetTopLeft(Value, FTopRow); }

// Both values are clamped to the scrollable range, so values out of range are accepted.
void TTbrCustomGrid::SetTopLeft(int ALeft, int ATop) {
  ALeft = std::clamp(ALeft, FFixedCols, MaxLeftCol());
  ATop = std::clamp(ATop, FFixedRows, MaxTopRow());
  if (ALeft == FLeftCol && ATop == FTopRow) return;
  FLeftCol = ALeft;
  FTopRow = ATop;
  UpdateScrollBars();
  UpdateEditor();
  viewport()->update();
  // TopLeftChanged may scroll again; only the outermost change notifies, and the flag is reset
  // even when the handler throws.
  if (FInTopLeftChange) return;
  FInTopLeftChange = true;
  try {
    TopLeftChanged();
  } catch (...) {
    FInTopLeftChange = false;
    throw;
  }
  FInTopLeftChange = false;
}

void TTbrCustomGrid::UpdateScrollBars() {
  // Setting the ranges must not scroll back through scrollContentsBy.
  const bool WasSyncing = FSyncingBars;
  FSyncingBars = true;
  QScrollBar* V = verticalScrollBar();
  V->setRange(FFixedRows, MaxTopRow());
  V->setPageStep(std::max(1, VisibleRowCount()));
  V->setValue(FTopRow);
  QScrollBar* H = horizontalScrollBar();
  H->setRange(FFixedCols, MaxLeftCol());
  H->setPageStep(std::max(1, VisibleColCount()));
  H->setValue(FLeftCol);
  FSyncingBars = WasSyncing;
}

// The pixel deltas are not used: the grid takes the bars' cell indices as its first cells and
// repaints the whole view instead of shifting pixels.
void TTbrCustomGrid::scrollContentsBy(int, int) {
  if (FSyncingBars) return;
  Guarded([&] { SetTopLeft(horizontalScrollBar()->value(), verticalScrollBar()->value()); });
}

void TTbrCustomGrid::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  Guarded([&] {
    UpdateScrollBars();
    SetTopLeft(FLeftCol, FTopRow);
    UpdateEditor();
  });
}

// Along each axis: a fixed cell or one out of range leaves the first cell as it is, a cell before
// the first becomes the first, and a cell already ending inside the view changes nothing;
// otherwise the first moves forward just far enough for the cell's end to show. The clamp to Cell
// makes a cell wider than the view the first one.
void TTbrCustomGrid::ScrollToCell(int ACol, int ARow) {
  int L = FLeftCol, T = FTopRow;
  auto Fit = [](const TTbrGridAxis& Axis, int Cell, int First, int Fixed, std::int64_t Space) {
    if (Cell < Fixed || Cell >= Axis.Count()) return First;
    if (Cell < First) return Cell;
    const std::int64_t End = Axis.Pos(Cell) + Axis.Size(Cell);
    if (End - Axis.Pos(First) <= Space) return First;
    // The first cell from which this one ends inside the view.
    return std::clamp(Axis.IndexAt(End - std::max<std::int64_t>(Space, 0) - 1) + 1, First, Cell);
  };
  L = Fit(FCols, ACol, L, FFixedCols, viewport()->width() - std::int64_t(FixedWidth()));
  T = Fit(FRows, ARow, T, FFixedRows, viewport()->height() - std::int64_t(FixedHeight()));
  SetTopLeft(L, T);
}

// ---- current cell and selection

TGridRect TTbrCustomGrid::Selection() const {
  return {std::min(FCurrent.X, FAnchor.X), std::min(FCurrent.Y, FAnchor.Y), std::max(FCurrent.X, FAnchor.X),
          std::max(FCurrent.Y, FAnchor.Y)};
}

// The current cell takes the top-left corner and the anchor the bottom-right corner; an open edit
// is stored and closed only when the current cell moved.
void TTbrCustomGrid::SetSelection(const TGridRect& Value) {
  const TGridCoord Old = FCurrent;
  FCurrent = {std::min(Value.Left, Value.Right), std::min(Value.Top, Value.Bottom)};
  FAnchor = {std::max(Value.Left, Value.Right), std::max(Value.Top, Value.Bottom)};
  ClampCells();
  if (FEditorMode && !(FCurrent == Old)) HideEditor();
  SelectionChanged();
}

// Focusing the cell that is already current skips the SelectCell veto; a veto leaves the current
// cell, the selection and the view unchanged.
void TTbrCustomGrid::FocusCell(int ACol, int ARow, bool MoveAnchor) {
  ACol = std::clamp(ACol, FFixedCols, ColCount() - 1);
  ARow = std::clamp(ARow, FFixedRows, RowCount() - 1);
  const TGridCoord Target{ACol, ARow};
  if (!(Target == FCurrent)) {
    if (!SelectCell(ACol, ARow)) return;
    if (FEditorMode) HideEditor();
  }
  FCurrent = Target;
  if (MoveAnchor || !(FOptions & goRangeSelect)) FAnchor = FCurrent;
  ScrollToCell(ACol, ARow);
  SelectionChanged();
  if ((FOptions & goAlwaysShowEditor) && !FEditorMode) ShowEditor();
}

// Only the anchor moves, so the current cell and any open edit stay where they are.
void TTbrCustomGrid::MoveAnchor(int ACol, int ARow) {
  if (!(FOptions & goRangeSelect)) {
    FocusCell(ACol, ARow, true);
    return;
  }
  FAnchor = {std::clamp(ACol, FFixedCols, ColCount() - 1), std::clamp(ARow, FFixedRows, RowCount() - 1)};
  ScrollToCell(FAnchor.X, FAnchor.Y);
  SelectionChanged();
}

void TTbrCustomGrid::SelectionChanged() {
  // The selection and whatever a derived grid marks with it (headings,
  // frames) may reach anywhere in the view; one screen repaints in bounded time.
  viewport()->update();
}

bool TTbrCustomGrid::SelectCell(int ACol, int ARow) {
  bool Can = true;
  if (OnSelectCell) OnSelectCell(*this, ACol, ARow, Can);
  return Can;
}

void TTbrCustomGrid::TopLeftChanged() {
  if (OnTopLeftChanged) OnTopLeftChanged(*this);
}

void TTbrCustomGrid::ColWidthsChanged() {}
void TTbrCustomGrid::RowHeightsChanged() {}

// ---- options and colours

void TTbrCustomGrid::SetOptions(TGridOptions Value) {
  // Turning goEditing off stores and closes an open edit. With goAlwaysShowEditor the editor opens
  // only once the widget is visible.
  const bool HadEditing = FOptions & goEditing;
  FOptions = Value;
  verticalScrollBar()->setTracking(FOptions & goThumbTracking);
  horizontalScrollBar()->setTracking(FOptions & goThumbTracking);
  if (HadEditing && !(FOptions & goEditing) && FEditorMode) HideEditor();
  ClampCells();
  UpdateLineWidths();
  if ((FOptions & goAlwaysShowEditor) && (FOptions & goEditing) && !FEditorMode && isVisible()) ShowEditor();
}

void TTbrCustomGrid::SetColor(TColor Value) {
  FColor = Value;
  viewport()->update();
}

void TTbrCustomGrid::SetFixedColor(TColor Value) {
  FFixedColor = Value;
  viewport()->update();
}

// ---- geometry

TRect TTbrCustomGrid::CellBounds(int ACol, int ARow) const {
  // The full bounds of a cell, even when it is scrolled out of sight; an empty rectangle for
  // indices outside the extent.
  if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= RowCount()) return {};
  const int L = ClampToInt(ColLeft(ACol)), T = ClampToInt(RowTop(ARow));
  return {L, T, L + FCols.Size(ACol), T + FRows.Size(ARow)};
}

// Empty for a scrolled-away cell and for one starting past the viewport; a cell that is returned
// may still reach past the viewport or under a fixed band, which InvalidateCell and UpdateEditor
// cut off with PaneRect.
TRect TTbrCustomGrid::CellRect(int ACol, int ARow) const {
  if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= RowCount()) return {};
  if (ACol >= FFixedCols && ACol < FLeftCol) return {};
  if (ARow >= FFixedRows && ARow < FTopRow) return {};
  const TRect R = CellBounds(ACol, ARow);
  if (R.IsEmpty() || R.Left >= viewport()->width() || R.Top >= viewport()->height()) return {};
  return R;
}

// The union of the two corner cells' bounds; out-of-range corners count as the nearest cell.
TRect TTbrCustomGrid::RangeBounds(int ALeft, int ATop, int ARight, int ABottom) const {
  auto ClampCol = [&](int C) { return std::clamp(C, 0, ColCount() - 1); };
  auto ClampRow = [&](int R) { return std::clamp(R, 0, RowCount() - 1); };
  const int L = ClampCol(std::min(ALeft, ARight)), R = ClampCol(std::max(ALeft, ARight));
  const int T = ClampRow(std::min(ATop, ABottom)), B = ClampRow(std::max(ATop, ABottom));
  const TRect First = CellBounds(L, T), Last = CellBounds(R, B);
  return {std::min(First.Left, Last.Left), std::min(First.Top, Last.Top), std::max(First.Right, Last.Right),
          std::max(First.Bottom, Last.Bottom)};
}

// Points inside a fixed band map straight onto the axis; points past it are shifted by the
// scrolled-away size first. A point beyond the extent gives {-1, -1}.
TGridCoord TTbrCustomGrid::MouseCoord(int X, int Y) const {
  if (X < 0 || Y < 0) return {-1, -1};
  const int FW = FixedWidth(), FH = FixedHeight();
  const int C = X < FW ? FCols.IndexAt(X) : FCols.IndexAt(X - FW + FCols.Pos(FLeftCol));
  const int R = Y < FH ? FRows.IndexAt(Y) : FRows.IndexAt(Y - FH + FRows.Pos(FTopRow));
  if (C < 0 || C >= ColCount() || R < 0 || R >= RowCount()) return {-1, -1};
  return {C, R};
}

void TTbrCustomGrid::MouseToCell(int X, int Y, int& ACol, int& ARow) const {
  const TGridCoord C = MouseCoord(X, Y);
  ACol = C.X;
  ARow = C.Y;
}

// The part of the view a cell is drawn in: the corner, the heading row, the heading column or the
// scrolled body. Clipping to it keeps scrolled cells from drawing over the headings.
TRect TTbrCustomGrid::PaneRect(int ACol, int ARow) const {
  const int W = viewport()->width(), H = viewport()->height();
  const int FW = std::min(FixedWidth(), W), FH = std::min(FixedHeight(), H);
  TRect R;
  R.Left = ACol < FFixedCols ? 0 : FW;
  R.Right = ACol < FFixedCols ? FW : W;
  R.Top = ARow < FFixedRows ? 0 : FH;
  R.Bottom = ARow < FFixedRows ? FH : H;
  return R;
}

// ---- repainting

void TTbrCustomGrid::InvalidateCell(int ACol, int ARow) {
  const TRect R = IntersectRect(CellRect(ACol, ARow), PaneRect(ACol, ARow));
  if (!R.IsEmpty()) viewport()->update(ToQRect(R));
}

// The whole width of the view is repainted, fixed columns included.
void TTbrCustomGrid::InvalidateRow(int ARow) {
  const TRect R = CellBounds(0, ARow);
  if (R.IsEmpty() || (ARow >= FFixedRows && ARow < FTopRow)) return;
  viewport()->update(QRect(0, R.Top, viewport()->width(), R.Height()));
}

void TTbrCustomGrid::InvalidateCol(int ACol) {
  const TRect R = CellBounds(ACol, 0);
  if (R.IsEmpty() || (ACol >= FFixedCols && ACol < FLeftCol)) return;
  viewport()->update(QRect(R.Left, 0, R.Width(), viewport()->height()));
}

void TTbrCustomGrid::InvalidateGrid() { viewport()->update(); }

// ---- painting

void TTbrCustomGrid::paintEvent(QPaintEvent* Event) {
  // FCanvas points at a painter that lives only for this call; DrawCell overrides must not keep
  // it.
  QPainter P(viewport());
  FCanvas = &P;
  FUpdateRect = Event->rect();
  try {
    Paint();
  } catch (const std::exception&) {
    // A cell that cannot be drawn leaves the rest of the view as it is; a
    // message box from inside painting would only paint again.
  }
  FCanvas = nullptr;
}

// The bands are drawn as the corner, the fixed rows over the scrolled columns, the fixed columns
// over the scrolled rows, and then the body. The paint's own clip is saved so that SetDrawClip can
// restore it.
void TTbrCustomGrid::Paint() {
  if (!FCanvas) return;
  QPainter& P = *FCanvas;
  FPaintClipped = P.hasClipping();
  FPaintClip = FPaintClipped ? P.clipRegion() : QRegion();
  const QRect Area = FUpdateRect.isValid() ? FUpdateRect : viewport()->rect();
  PaintCells(true, true, Area);
  PaintCells(true, false, Area);
  PaintCells(false, true, Area);
  PaintCells(false, false, Area);

  // The view past the last column and below the last row.
  const int W = viewport()->width(), H = viewport()->height();
  const int FW = std::min(FixedWidth(), W), FH = std::min(FixedHeight(), H);
  // Right is where the last column ends in view coordinates. With a 64-pixel fixed band, a total
  // of 640 and 192 pixels scrolled away, it is 512, and a wider view is filled in the grid's
  // colour from there.
  const int Right = std::clamp(ClampToInt(FW + FCols.Total() - FCols.Pos(FLeftCol)), FW, W);
  const int Bottom = std::clamp(ClampToInt(FH + FRows.Total() - FRows.Pos(FTopRow)), FH, H);
  const QColor Back = ToQColor(FColor);
  if (Right < W) P.fillRect(QRect(Right, 0, W - Right, H), Back);
  if (Bottom < H) P.fillRect(QRect(0, Bottom, Right, H - Bottom), Back);
}

// Fixed cells get only gdFixed. The current cell counts as selected only with goDrawFocusSelected,
// and it is focused only while the grid or its editor holds the focus.
TGridDrawState TTbrCustomGrid::DrawStateOf(int ACol, int ARow) const {
  if (ACol < FFixedCols || ARow < FFixedRows) return gdFixed;
  TGridDrawState S = 0;
  const bool IsCurrent = ACol == FCurrent.X && ARow == FCurrent.Y;
  if (IsCurrent && (hasFocus() || (FEditor && FEditor->hasFocus()))) S |= gdFocused;
  if (Selection().Contains(ACol, ARow) && (!IsCurrent || (FOptions & goDrawFocusSelected))) S |= gdSelected;
  return S;
}

void TTbrCustomGrid::PaintCells(bool FixedRowsBand, bool FixedColsBand, const QRect& Area) {
  QPainter& P = *FCanvas;
  const int W = viewport()->width(), H = viewport()->height();
  const int FW = FixedWidth(), FH = FixedHeight();

  // The first and last-but-one cell of each band that meets Area.
  int C0, C1, R0, R1;
  // A fixed band starts at the cell under Area's left edge; the body starts at FLeftCol, or at the
  // column under that edge once it is shifted by the scrolled-away width.
  if (FixedColsBand) {
    C0 = std::max(0, FCols.IndexAt(Area.left()));
    C1 = FFixedCols;
  } else {
    C0 = Area.left() < FW ? FLeftCol : std::max(FLeftCol, FCols.IndexAt(Area.left() - FW + FCols.Pos(FLeftCol)));
    C1 = ColCount();
  }
  if (FixedRowsBand) {
    R0 = std::max(0, FRows.IndexAt(Area.top()));
    R1 = FFixedRows;
  } else {
    R0 = Area.top() < FH ? FTopRow : std::max(FTopRow, FRows.IndexAt(Area.top() - FH + FRows.Pos(FTopRow)));
    R1 = RowCount();
  }
  // QRect's right and bottom are inclusive, hence the + 1.
  const int AreaRight = std::min(Area.right() + 1, W), AreaBottom = std::min(Area.bottom() + 1, H);
  const int VLine = FCols.LineWidth(), HLine = FRows.LineWidth();
  const QColor LineColor = ToQColor(FixedRowsBand || FixedColsBand ? clGray : clSilver);
  const bool DrawV = FOptions & (FixedRowsBand || FixedColsBand ? goFixedVertLine : goVertLine);
  const bool DrawH = FOptions & (FixedRowsBand || FixedColsBand ? goFixedHorzLine : goHorzLine);
  const QColor Back = ToQColor(FColor);

  for (int R = R0; R < R1; ++R) {
    const std::int64_t Top = RowTop(R);
    if (Top >= AreaBottom) break;
    const int RowH = FRows.Size(R);
    for (int C = C0; C < C1; ++C) {
      const std::int64_t Left = ColLeft(C);
      if (Left >= AreaRight) break;
      const int ColW = FCols.Size(C);
      const TRect Cell{ClampToInt(Left), ClampToInt(Top), ClampToInt(Left + ColW), ClampToInt(Top + RowH)};
      // Cells of size 0 are hidden: they get no lines and DrawCell is not called for them.
      if (ColW == 0 || RowH == 0) continue;
      // The room of a line that this band does not draw shows the grid's colour.
      if (VLine > 0) P.fillRect(QRect(Cell.Right, Cell.Top, VLine, RowH + HLine), DrawV ? LineColor : Back);
      if (HLine > 0) P.fillRect(QRect(Cell.Left, Cell.Bottom, ColW + VLine, HLine), DrawH ? LineColor : Back);
      FDrawPane = PaneRect(C, R);
      P.save();
      // With a paint clip, the cell's clip narrows it; without one, the cell's clip replaces any
      // clip left from before.
      P.setClipRect(ToQRect(IntersectRect(Cell, FDrawPane)), FPaintClipped ? Qt::IntersectClip : Qt::ReplaceClip);
      DrawCell(C, R, Cell, DrawStateOf(C, R));
      P.restore();
    }
  }
}

// Lets DrawCell widen its clip within its pane, for example to draw past its own cell. The paint
// region is restored first, because intersecting with the current clip could only narrow it.
void TTbrCustomGrid::SetDrawClip(const TRect& R) {
  if (!FCanvas) return;
  const QRect Clip = ToQRect(IntersectRect(R, FDrawPane));
  if (FPaintClipped) {
    FCanvas->setClipRegion(FPaintClip, Qt::ReplaceClip);
    FCanvas->setClipRect(Clip, Qt::IntersectClip);
  } else {
    FCanvas->setClipRect(Clip, Qt::ReplaceClip);
  }
}

// With OnDrawCell set, the handler draws the whole cell and the grid draws nothing of its own.
void TTbrCustomGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  if (OnDrawCell) {
    OnDrawCell(*this, ACol, ARow, ARect, AState);
    return;
  }
  QPainter& P = *FCanvas;
  const QRect R = ToQRect(ARect);
  if (AState & gdFixed)
    P.fillRect(R, ToQColor(FFixedColor));
  else if (AState & gdSelected)
    P.fillRect(R, palette().color(QPalette::Highlight));
  else
    P.fillRect(R, ToQColor(FColor));
  if (AState & gdFocused) {
    P.setPen(palette().color(QPalette::Highlight));
    P.setBrush(Qt::NoBrush);
    P.drawRect(R.adjusted(0, 0, -1, -1));
  }
}

// ---- the in-place editor

void TTbrCustomGrid::SetEditorMode(bool Value) {
  if (Value)
    ShowEditor();
  else
    HideEditor();
}

// No editor on fixed or hidden cells.
bool TTbrCustomGrid::CanEditShow() {
  return FCurrent.X >= FFixedCols && FCurrent.Y >= FFixedRows && FCols.Size(FCurrent.X) > 0 &&
         FRows.Size(FCurrent.Y) > 0;
}

TTbrInPlaceEdit* TTbrCustomGrid::CreateEditor() {
  auto* Editor = new TTbrInPlaceEdit(*this);  // owned by the view
  Editor->setFont(font());
  return Editor;
}

TRect TTbrCustomGrid::EditorBounds(int ACol, int ARow) { return CellRect(ACol, ARow); }

std::u16string TTbrCustomGrid::GetEditText(int ACol, int ARow) {
  std::u16string Value;
  if (OnGetEditText) OnGetEditText(*this, ACol, ARow, Value);
  return Value;
}

void TTbrCustomGrid::SetEditText(int ACol, int ARow, const std::u16string& Value) {
  if (OnSetEditText) OnSetEditText(*this, ACol, ARow, Value);
}

// Asking again on the cell being edited only gives the editor back its focus.
void TTbrCustomGrid::ShowEditor() {
  if (!(FOptions & goEditing)) return;
  if (FEditorMode && FEditCell == FCurrent) {
    if (FEditor) FEditor->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (FEditorMode) HideEditor();
  if (!CanEditShow()) return;
  if (!FEditor) FEditor = CreateEditor();
  if (!FEditor) return;
  // Scrolling first keeps EditorBounds in view; UpdateEditor still closes the edit when the cell
  // cannot show, for instance in a view too small, hence the last check.
  ScrollToCell(FCurrent.X, FCurrent.Y);
  const std::u16string Text = GetEditText(FCurrent.X, FCurrent.Y);
  FEditor->setText(QString::fromStdU16String(Text));
  FEditor->setModified(false);
  FEditor->selectAll();
  FEditCell = FCurrent;
  FEditorMode = true;
  UpdateEditor();
  if (FEditorMode && FEditor) FEditor->setFocus(Qt::OtherFocusReason);
}

void TTbrCustomGrid::HideEditor() { CommitEditor(true); }
void TTbrCustomGrid::CancelEditor() { CommitEditor(false); }

// FEditorMode is cleared first, so that a focus change caused by setFocus or hide below, which
// reaches focusOutEvent, returns at once instead of committing twice.
void TTbrCustomGrid::CommitEditor(bool Store) {
  if (!FEditorMode) return;
  FEditorMode = false;
  const TGridCoord Cell = FEditCell;
  FEditCell = {-1, -1};
  bool Changed = false;
  std::u16string Text;
  if (FEditor) {
    Changed = FEditor->isModified();
    Text = FEditor->text().toStdU16String();
    // The grid takes the focus before the editor goes, so that it does not
    // wander to the next control.
    if (FEditor->hasFocus()) setFocus(Qt::OtherFocusReason);
    FEditor->hide();
    FEditor->setModified(false);
  }
  // The cell is repainted before the text is stored; SetEditText may throw, and Guarded then
  // reports it.
  InvalidateCell(Cell.X, Cell.Y);
  // Only a text the user changed is stored: an untouched cell keeps its
  // value (a formula, a typed number) exactly as it was.
  if (Store && Changed) SetEditText(Cell.X, Cell.Y, Text);
}

// Places the editor over the visible part of its cell's pane.
void TTbrCustomGrid::UpdateEditor() {
  if (!FEditorMode || !FEditor) return;
  const TRect R = IntersectRect(EditorBounds(FEditCell.X, FEditCell.Y), PaneRect(FEditCell.X, FEditCell.Y));
  if (R.IsEmpty()) {
    // Scrolled out of sight: the edit ends as if the user had left the cell.
    HideEditor();
    return;
  }
  FEditor->setGeometry(ToQRect(R));
  FEditor->show();
}

// ---- keys

int TTbrCustomGrid::NextShownCol(int From, int Step) const {
  for (int C = From; C >= FFixedCols && C < ColCount(); C += Step)
    if (FCols.Size(C) > 0) return C;
  return -1;
}

int TTbrCustomGrid::NextShownRow(int From, int Step) const {
  for (int R = From; R >= FFixedRows && R < RowCount(); R += Step)
    if (FRows.Size(R) > 0) return R;
  return -1;
}

int TTbrCustomGrid::FirstShownCol() const {
  const int C = NextShownCol(FFixedCols, 1);
  return C < 0 ? FFixedCols : C;
}
int TTbrCustomGrid::LastShownCol() const {
  const int C = NextShownCol(ColCount() - 1, -1);
  return C < 0 ? ColCount() - 1 : C;
}
int TTbrCustomGrid::FirstShownRow() const {
  const int R = NextShownRow(FFixedRows, 1);
  return R < 0 ? FFixedRows : R;
}
int TTbrCustomGrid::LastShownRow() const {
  const int R = NextShownRow(RowCount() - 1, -1);
  return R < 0 ? RowCount() - 1 : R;
}

// A handled key is set to 0; any other key is left for keyPressEvent. With Shift and goRangeSelect
// the move starts from the anchor and extends the selection.
void TTbrCustomGrid::KeyDown(int& Key, Qt::KeyboardModifiers Shift) {
  const bool Ctrl = Shift & Qt::ControlModifier;
  const bool Extend = (Shift & Qt::ShiftModifier) && (FOptions & goRangeSelect);
  const TGridCoord From = Extend ? FAnchor : FCurrent;
  TGridCoord To = From;
  // Keeps the old position when no shown cell lies in that direction.
  auto Step = [](int Next, int Stay) { return Next < 0 ? Stay : Next; };

  switch (Key) {
    case Qt::Key_Left:
      To.X = Ctrl ? FirstShownCol() : Step(NextShownCol(From.X - 1, -1), From.X);
      break;
    case Qt::Key_Right:
      To.X = Ctrl ? LastShownCol() : Step(NextShownCol(From.X + 1, 1), From.X);
      break;
    case Qt::Key_Up:
      To.Y = Ctrl ? FirstShownRow() : Step(NextShownRow(From.Y - 1, -1), From.Y);
      break;
    case Qt::Key_Down:
      To.Y = Ctrl ? LastShownRow() : Step(NextShownRow(From.Y + 1, 1), From.Y);
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      // Moves by the number of whole rows in view: from row 10 with 20 rows shown, PageDown
      // targets row 30. A hidden target is replaced by the next shown row onward, else by the one
      // behind. The view scrolls by the same page.
      const int Page = std::max(1, VisibleRowCount());
      const int Dir = Key == Qt::Key_PageDown ? 1 : -1;
      const int Target = std::clamp(From.Y + Dir * Page, FFixedRows, RowCount() - 1);
      To.Y = Step(NextShownRow(Target, Dir), Step(NextShownRow(Target, -Dir), From.Y));
      SetTopRow(FTopRow + Dir * Page);
      break;
    }
    case Qt::Key_Home:
      To.X = FirstShownCol();
      if (Ctrl) To.Y = FirstShownRow();
      break;
    case Qt::Key_End:
      To.X = LastShownCol();
      if (Ctrl) To.Y = LastShownRow();
      break;
    // Tab always moves the current cell and ignores range extension. Past the last shown column it
    // wraps to the next shown row's first column; at the last cell it stays. Shift+Tab may also
    // arrive as Key_Tab with Shift held.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      if (!(FOptions & goTabs)) return;
      const bool Back = Key == Qt::Key_Backtab || (Shift & Qt::ShiftModifier);
      const int Next = NextShownCol(FCurrent.X + (Back ? -1 : 1), Back ? -1 : 1);
      To = FCurrent;
      if (Next >= 0) {
        To.X = Next;
      } else {
        const int Row = NextShownRow(FCurrent.Y + (Back ? -1 : 1), Back ? -1 : 1);
        if (Row >= 0) To = {Back ? LastShownCol() : FirstShownCol(), Row};
      }
      FocusCell(To.X, To.Y, true);
      Key = 0;
      return;
    }
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!(FOptions & goEditing)) return;
      ShowEditor();
      Key = 0;
      return;
    case Qt::Key_Escape:
      if (!FEditorMode) return;
      CancelEditor();
      Key = 0;
      return;
    default:
      return;
  }
  if (Extend)
    MoveAnchor(To.X, To.Y);
  else
    FocusCell(To.X, To.Y, true);
  Key = 0;
}

// Key is changed to 0 by KeyDown only for a key it handled.
void TTbrCustomGrid::keyPressEvent(QKeyEvent* Event) {
  int Key = Event->key();
  Guarded([&] { KeyDown(Key, Event->modifiers()); });
  if (Key == 0) {
    Event->accept();
    return;
  }
  // A typed character opens the editor with itself as the new text.
  const QString Typed = Event->text();
  const bool Plain = !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  // setModified(true) makes even an immediate Return store the typed character.
  if ((FOptions & goEditing) && !FEditorMode && Plain && !Typed.isEmpty() && Typed.at(0).isPrint()) {
    Guarded([&] { ShowEditor(); });
    if (FEditorMode && FEditor) {
      FEditor->setText(Typed);
      FEditor->setModified(true);
      Event->accept();
      return;
    }
  }
  Event->ignore();
}

// The keys the editor forwards act on the grid: Escape cancels the edit, and the moves store it
// through FocusCell. Without goTabs, Tab does nothing here.
void TTbrCustomGrid::EditorKeyDown(QKeyEvent* Event) {
  int Key = Event->key();
  Guarded([&] { KeyDown(Key, Event->modifiers()); });
}

bool TTbrCustomGrid::focusNextPrevChild(bool Next) {
  if (FOptions & goTabs) return false;
  return QAbstractScrollArea::focusNextPrevChild(Next);
}

void TTbrCustomGrid::focusInEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusInEvent(Event);
  InvalidateCell(FCurrent.X, FCurrent.Y);
}

void TTbrCustomGrid::focusOutEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusOutEvent(Event);
  InvalidateCell(FCurrent.X, FCurrent.Y);
}

// ---- mouse

int TTbrCustomGrid::SizingColAt(int X, int Y) const {
  if (Y < 0 || Y >= FixedHeight()) return -1;
  int Best = -1, BestDistance = SizingFuzz + 1;
  auto Try = [&](int C) {
    if (FCols.Size(C) == 0) return;
    const int Distance = std::abs(X - CellBounds(C, 0).Right);
    if (Distance < BestDistance) {
      Best = C;
      BestDistance = Distance;
    }
  };
  for (int C = 0; C < FFixedCols; ++C) Try(C);
  for (int C = FLeftCol, Last = LastVisibleCol(); C <= Last; ++C) Try(C);
  return Best;
}

int TTbrCustomGrid::SizingRowAt(int X, int Y) const {
  if (X < 0 || X >= FixedWidth()) return -1;
  int Best = -1, BestDistance = SizingFuzz + 1;
  auto Try = [&](int R) {
    if (FRows.Size(R) == 0) return;
    const int Distance = std::abs(Y - CellBounds(0, R).Bottom);
    if (Distance < BestDistance) {
      Best = R;
      BestDistance = Distance;
    }
  };
  for (int R = 0; R < FFixedRows; ++R) Try(R);
  for (int R = FTopRow, Last = LastVisibleRow(); R <= Last; ++R) Try(R);
  return Best;
}

// The focus is taken on any button, but only the left one acts. Sizing a row or column comes
// before selecting, and a click on a heading cell selects nothing.
void TTbrCustomGrid::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  if (Button != Qt::LeftButton) return;
  FLastMouse = QPoint(X, Y);
  if (FOptions & goColSizing) {
    const int C = SizingColAt(X, Y);
    if (C >= 0) {
      if (FEditorMode) HideEditor();
      FState = gsColSizing;
      FSizingIndex = C;
      FSizingStart = X;
      FSizingOriginal = FCols.Size(C);
      return;
    }
  }
  if (FOptions & goRowSizing) {
    const int R = SizingRowAt(X, Y);
    if (R >= 0) {
      if (FEditorMode) HideEditor();
      FState = gsRowSizing;
      FSizingIndex = R;
      FSizingStart = Y;
      FSizingOriginal = FRows.Size(R);
      return;
    }
  }
  const TGridCoord Cell = MouseCoord(X, Y);
  if (Cell.X < FFixedCols || Cell.Y < FFixedRows) return;
  if ((Shift & Qt::ShiftModifier) && (FOptions & goRangeSelect))
    MoveAnchor(Cell.X, Cell.Y);
  else
    FocusCell(Cell.X, Cell.Y, true);
  if (FOptions & goRangeSelect) {
    FState = gsSelecting;
    FScrollTimer.start();
  }
}

// The size follows the mouse from where the drag began and never goes below 0: from 64 pixels,
// started at X 100 and now at X 90, it is 54.
void TTbrCustomGrid::MouseMove(Qt::KeyboardModifiers, int X, int Y) {
  FLastMouse = QPoint(X, Y);
  switch (FState) {
    case gsColSizing:
    case gsRowSizing: {
      const bool Cols = FState == gsColSizing;
      const int Size = std::max(0, FSizingOriginal + (Cols ? X : Y) - FSizingStart);
      // The grid follows the mouse; the change is announced when the drag ends.
      if ((Cols ? FCols : FRows).SetSize(FSizingIndex, Size)) LayoutChanged();
      return;
    }
    case gsSelecting:
      DragSelect(X, Y);
      return;
    case gsNormal:
      break;
  }
  if ((FOptions & goColSizing) && SizingColAt(X, Y) >= 0)
    viewport()->setCursor(Qt::SplitHCursor);
  else if ((FOptions & goRowSizing) && SizingRowAt(X, Y) >= 0)
    viewport()->setCursor(Qt::SplitVCursor);
  else
    viewport()->unsetCursor();
}

// Any button's release ends the drag; the change is announced only when the size differs from the
// one at the start.
void TTbrCustomGrid::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
  const TGridState Was = FState;
  FState = gsNormal;
  FScrollTimer.stop();
  if (Was == gsColSizing && FCols.Size(FSizingIndex) != FSizingOriginal) {
    UpdateEditor();
    ColWidthsChanged();
  } else if (Was == gsRowSizing && FRows.Size(FSizingIndex) != FSizingOriginal) {
    UpdateEditor();
    RowHeightsChanged();
  }
}

// The std::min keeps the clamp range valid when the fixed band is wider than the view.
void TTbrCustomGrid::DragSelect(int X, int Y) {
  const int W = viewport()->width(), H = viewport()->height();
  // A point past the scrolled area counts as its nearest edge.
  X = std::clamp(X, std::min(FixedWidth(), W - 1), W - 1);
  Y = std::clamp(Y, std::min(FixedHeight(), H - 1), H - 1);
  const TGridCoord Cell = MouseCoord(X, Y);
  // Fixed cells never become the anchor.
  if (Cell.X < FFixedCols || Cell.Y < FFixedRows) return;
  if (Cell == FAnchor) return;
  MoveAnchor(Cell.X, Cell.Y);
}

// Each tick scrolls one cell in every direction in which the mouse lies outside the scrolled area,
// then selects again under the clamped mouse position.
void TTbrCustomGrid::AutoScroll() {
  if (FState != gsSelecting) {
    FScrollTimer.stop();
    return;
  }
  const QPoint M = FLastMouse;
  int L = FLeftCol, T = FTopRow;
  if (M.x() >= viewport()->width()) ++L;
  if (M.x() < FixedWidth()) --L;
  if (M.y() >= viewport()->height()) ++T;
  if (M.y() < FixedHeight()) --T;
  if (L == FLeftCol && T == FTopRow) return;
  SetTopLeft(L, T);
  DragSelect(M.x(), M.y());
}

void TTbrCustomGrid::mousePressEvent(QMouseEvent* Event) {
  const QPoint P = Event->position().toPoint();
  Guarded([&] { MouseDown(Event->button(), Event->modifiers(), P.x(), P.y()); });
  Event->accept();
}

void TTbrCustomGrid::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint P = Event->position().toPoint();
  Guarded([&] { MouseMove(Event->modifiers(), P.x(), P.y()); });
  Event->accept();
}

void TTbrCustomGrid::mouseReleaseEvent(QMouseEvent* Event) {
  const QPoint P = Event->position().toPoint();
  Guarded([&] { MouseUp(Event->button(), Event->modifiers(), P.x(), P.y()); });
  Event->accept();
}

// Opens the editor only on the current cell, and ends any selecting drag; a double click during
// sizing is ignored.
void TTbrCustomGrid::mouseDoubleClickEvent(QMouseEvent* Event) {
  const QPoint P = Event->position().toPoint();
  Guarded([&] {
    const TGridCoord Cell = MouseCoord(P.x(), P.y());
    if (Event->button() != Qt::LeftButton || !(Cell == FCurrent) || FState == gsColSizing || FState == gsRowSizing)
      return;
    FState = gsNormal;
    FScrollTimer.stop();
    ShowEditor();
  });
  Event->accept();
}
