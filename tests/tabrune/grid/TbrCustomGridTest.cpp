#include <QFontDatabase>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <random>
#include <set>

#include "DemoGrid.h"
#include "Dialogs.h"
#include "UTbrGridAxis.h"

namespace {

using TCell = std::pair<int, int>;  // column, row

// A shown grid whose view is exactly Width x Height pixels.
std::unique_ptr<TDemoGrid> MakeGrid(int Width, int Height) {
  auto G = std::make_unique<TDemoGrid>();
  G->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  G->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  G->resize(Width, Height);
  G->show();
  if (!QTest::qWaitForWindowExposed(G.get())) qWarning("grid window not exposed");
  return G;
}

// The layout that the geometry cases work on: a fixed column 30 wide and a
// fixed row 18 high, columns 50 wide but column 2 (80) and column 3
// (hidden), rows 20 high but row 4 (40) and row 6 (hidden), one-pixel lines,
// in a view of 400 x 300.
std::unique_ptr<TDemoGrid> LayoutGrid(int Rows = 20) {
  auto G = MakeGrid(400, 300);
  G->SetOptions(G->Options() | goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine);
  G->SetColCount(10);
  G->SetRowCount(Rows);
  G->SetDefaultColWidth(50);
  G->SetDefaultRowHeight(20);
  G->SetColWidths(0, 30);
  G->SetColWidths(2, 80);
  G->SetColWidths(3, 0);
  G->SetRowHeights(0, 18);
  G->SetRowHeights(4, 40);
  G->SetRowHeights(6, 0);
  G->ColWidthsChanges = G->RowHeightsChanges = 0;
  return G;
}

// Paints the whole view; the grid's record of DrawCell calls starts afresh.
QImage Render(TDemoGrid& G) {
  G.Drawn.clear();
  return G.viewport()->grab().toImage();
}

// Paints only Region of the view over a magenta image.
QImage RenderRegion(TDemoGrid& G, const QRegion& Region) {
  G.Drawn.clear();
  QImage Image(G.viewport()->size(), QImage::Format_RGB32);
  Image.fill(QColor(Qt::magenta));
  // The region's own top-left corner goes to the same place in the image.
  G.viewport()->render(&Image, Region.boundingRect().topLeft(), Region, QWidget::DrawChildren);
  return Image;
}

TColor PixelAt(const QImage& Image, int X, int Y) { return QRgbToColor(Image.pixel(X, Y)); }
TColor PixelAt(const QImage& Image, const TRect& R) {
  return PixelAt(Image, (R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}

// Whether every pixel of R (its last column and row, the demo's lines, left
// out) has the colour.
bool AllOf(const QImage& Image, const TRect& R, TColor C) {
  for (int Y = R.Top; Y < R.Bottom - 1; ++Y)
    for (int X = R.Left; X < R.Right - 1; ++X)
      if (PixelAt(Image, X, Y) != C) return false;
  return true;
}
bool AnyOf(const QImage& Image, const TRect& R, TColor C) {
  for (int Y = R.Top; Y < R.Bottom - 1; ++Y)
    for (int X = R.Left; X < R.Right - 1; ++X)
      if (PixelAt(Image, X, Y) == C) return true;
  return false;
}

std::set<TCell> DrawnCells(const TDemoGrid& G) {
  std::set<TCell> Cells;
  for (const auto& [C, R, Rect, State] : G.Drawn) Cells.insert({C, R});
  return Cells;
}

// The cells that CellRect calls visible.
std::set<TCell> VisibleCells(const TDemoGrid& G) {
  std::set<TCell> Cells;
  for (int R = 0; R < G.RowCount(); ++R)
    for (int C = 0; C < G.ColCount(); ++C)
      if (!G.CellRect(C, R).IsEmpty()) Cells.insert({C, R});
  return Cells;
}

QPoint Centre(const TRect& R) { return QPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2); }

}  // namespace

class TbrCustomGridTest : public QObject {
  Q_OBJECT

private slots:
  // ---------------------------------------------------------------- axis

  // Positions and hit-tests of random sizes, hidden cells among them,
  // against plain sums, after sizes are set, the count changes and lines widen.
  void AxisAgreesWithPlainSums() {
    std::mt19937 Gen(22);
    for (int Round = 0; Round < 40; ++Round) {
      TTbrGridAxis Axis;
      const int Count = 1 + int(Gen() % 60);
      Axis.SetDefaultSize(int(Gen() % 4) * 10);  // 0 hides every cell by default
      Axis.SetCount(Count);
      Axis.SetLineWidth(int(Gen() % 3));
      std::vector<int> Sizes(std::size_t(Count), Axis.DefaultSize());
      for (int K = 0, N = int(Gen() % 30); K < N; ++K) {
        const int I = int(Gen() % std::uint32_t(Count + 2)) - 1;  // some outside the axis
        const int V = Gen() % 4 == 0 ? 0 : int(Gen() % 70);
        const bool Changed = Axis.SetSize(I, V);
        const bool Inside = I >= 0 && I < Count;
        QCOMPARE(Changed, Inside && Sizes[std::size_t(I)] != V);
        if (Inside) Sizes[std::size_t(I)] = V;
      }
      if (Round % 3 == 0) {
        const int NewCount = 1 + int(Gen() % 80);
        Axis.SetCount(NewCount);
        Sizes.resize(std::size_t(NewCount), Axis.DefaultSize());
      }
      if (Round % 4 == 1) Axis.SetLineWidth(int(Gen() % 3));
      const int Line = Axis.LineWidth();
      std::vector<std::int64_t> Pos{0};
      for (int S : Sizes) Pos.push_back(Pos.back() + (S > 0 ? S + Line : 0));
      QCOMPARE(Axis.Count(), int(Sizes.size()));
      for (int I = 0; I <= Axis.Count(); ++I) QCOMPARE(Axis.Pos(I), Pos[std::size_t(I)]);
      for (int I = 0; I < Axis.Count(); ++I) QCOMPARE(Axis.Size(I), Sizes[std::size_t(I)]);
      QCOMPARE(Axis.Pos(-5), 0);
      QCOMPARE(Axis.Pos(Axis.Count() + 5), Axis.Total());
      for (std::int64_t P = -1; P <= Axis.Total() + 2; ++P) {
        int Expected = -1;
        for (int K = 0; K <= Axis.Count(); ++K)
          if (Pos[std::size_t(K)] <= P) Expected = K;
        QCOMPARE(Axis.IndexAt(P), Expected);
      }
    }
  }

  void AxisDefaultDropsOwnSizes() {
    TTbrGridAxis Axis;
    Axis.SetDefaultSize(10);
    Axis.SetCount(65537);
    QVERIFY(!Axis.HasOwnSizes());
    QVERIFY(!Axis.SetSize(5, 10));  // the default again: nothing is kept
    QVERIFY(!Axis.HasOwnSizes());
    QVERIFY(Axis.SetSize(5, 30));
    QCOMPARE(Axis.Pos(6), 80);
    QCOMPARE(Axis.Total(), 65537 * 10 + 20);
    Axis.SetDefaultSize(12);
    QVERIFY(!Axis.HasOwnSizes());
    QCOMPARE(Axis.Size(5), 12);
    QCOMPARE(Axis.IndexAt(65537 * 12), 65537);
  }

  // ---------------------------------------------------------------- geometry

  void CellRectsOfTheLayout() {
    auto G = LayoutGrid();
    QCOMPARE(G->FixedWidth(), 31);
    QCOMPARE(G->FixedHeight(), 19);
    const struct {
      int Col, Row;
      TRect Rect;
    } Cases[] = {
        {0, 0, {0, 0, 30, 18}},        // the corner heading
        {1, 0, {31, 0, 81, 18}},       // a column heading
        {0, 4, {0, 82, 30, 122}},      // a row heading of a tall row
        {2, 4, {82, 82, 162, 122}},    // the wide column and the tall row
        {4, 1, {163, 19, 213, 39}},    // right after the hidden column
        {1, 7, {31, 144, 81, 164}},    // right after the hidden row
        {8, 14, {367, 291, 417, 311}},  // partly visible at the bottom-right corner
        {3, 1, {}},                    // hidden column
        {1, 6, {}},                    // hidden row
        {9, 1, {}},                    // right of the view
        {1, 15, {}},                   // below the view
        {10, 1, {}},                   // not in the grid
        {-1, 1, {}},
    };
    for (const auto& C : Cases) QCOMPARE(G->CellRect(C.Col, C.Row), C.Rect);
    QCOMPARE(G->VisibleColCount(), 7);
    QCOMPARE(G->LastVisibleCol(), 8);
    QCOMPARE(G->VisibleRowCount(), 13);
    QCOMPARE(G->LastVisibleRow(), 14);
    QCOMPARE(G->MaxLeftCol(), 3);
    QCOMPARE(G->MaxTopRow(), 6);
  }

  void CellBoundsOfCellsScrolledAway() {
    auto G = LayoutGrid();
    G->SetLeftCol(2);
    G->SetTopRow(3);
    QCOMPARE(G->CellRect(2, 3), (TRect{31, 19, 111, 39}));
    QCOMPARE(G->CellRect(1, 3), TRect{});
    // Where the cells left of and above the scrolled area lie: under the headings.
    QCOMPARE(G->CellBounds(1, 3), (TRect{-20, 19, 30, 39}));
    QCOMPARE(G->CellBounds(1, 1), (TRect{-20, -23, 30, -3}));
    QCOMPARE(G->RangeBounds(1, 1, 2, 3), (TRect{-20, -23, 111, 39}));
    // Headings stay where they are and follow their rows and columns.
    QCOMPARE(G->CellRect(0, 5), (TRect{0, 81, 30, 101}));
    QCOMPARE(G->CellRect(4, 0), (TRect{112, 0, 162, 18}));
    QCOMPARE(G->CellBounds(10, 1), TRect{});
  }

  void MouseCoordFindsEveryVisibleCell() {
    auto G = LayoutGrid();
    for (int Step = 0; Step < 2; ++Step) {
      for (const auto& [C, R] : VisibleCells(*G)) {
        const TRect Rect = G->CellRect(C, R);
        const TGridCoord Cell{C, R};
        QCOMPARE(G->MouseCoord(Rect.Left, Rect.Top), Cell);
        QCOMPARE(G->MouseCoord(Rect.Right - 1, Rect.Bottom - 1), Cell);
        QCOMPARE(G->MouseCoord(Rect.Right, Rect.Bottom), Cell);  // the lines after it
        int Col = -2, Row = -2;
        G->MouseToCell(Rect.Left + 1, Rect.Top + 1, Col, Row);
        QCOMPARE(Col, C);
        QCOMPARE(Row, R);
      }
      G->SetLeftCol(3);
      G->SetTopRow(5);
    }
    QCOMPARE(G->MouseCoord(-1, 5), (TGridCoord{-1, -1}));
    G->SetLeftCol(1);
    const int PastLast = G->FixedWidth() + int(G->CellBounds(9, 1).Right + 1 - G->CellBounds(1, 1).Left);
    QCOMPARE(G->MouseCoord(PastLast - 1, 5).X, 9);
    QCOMPARE(G->MouseCoord(PastLast, 5), (TGridCoord{-1, -1}));
  }

  void CountsStayWithinLimits() {
    auto G = MakeGrid(300, 200);
    G->SetMaxColCount(257);
    G->SetColCount(100000);
    QCOMPARE(G->ColCount(), 257);
    G->SetMaxColCount(20);
    QCOMPARE(G->ColCount(), 20);
    G->SetFixedCols(50);
    QCOMPARE(G->FixedCols(), 19);  // one column is always left to scroll
    G->SetColCount(0);
    QCOMPARE(G->ColCount(), 1);
    QCOMPARE(G->FixedCols(), 0);
    G->SetRowCount(65537);
    G->SetFixedRows(1);
    G->FocusCell(3, 65536, true);
    QCOMPARE(G->Row(), 65536);
    G->SetRowCount(10);  // the current cell and the anchor stay in the grid
    QCOMPARE(G->Row(), 9);
    QCOMPARE(G->Selection().Bottom, 9);
    QVERIFY(G->TopRow() <= G->MaxTopRow());
  }

  // ---------------------------------------------------------------- scrolling

  void ScrollsByWholeCells() {
    auto G = LayoutGrid(100);
    int Changes = 0;
    G->OnTopLeftChanged = [&](TTbrCustomGrid&) { ++Changes; };
    const int Max = G->MaxTopRow();
    // At the largest top row the last row is wholly in view; one less, it is not.
    G->SetTopRow(1000000);
    QCOMPARE(G->TopRow(), Max);
    QVERIFY(G->CellRect(1, 99).Bottom <= G->viewport()->height());
    G->SetTopRow(Max - 1);
    QVERIFY(G->CellRect(1, 99).IsEmpty() || G->CellRect(1, 99).Bottom > G->viewport()->height());
    QCOMPARE(Changes, 2);
    G->SetTopRow(Max - 1);
    QCOMPARE(Changes, 2);  // no change, no event
    G->SetTopRow(-3);
    QCOMPARE(G->TopRow(), G->FixedRows());

    // The scroll bar counts cells: its value is the top row.
    QScrollBar* V = G->verticalScrollBar();
    QCOMPARE(V->minimum(), 1);
    QCOMPARE(V->maximum(), Max);
    V->setValue(40);
    QCOMPARE(G->TopRow(), 40);
    QCOMPARE(G->CellRect(1, 40).Top, G->FixedHeight());
    G->SetTopRow(41);
    QCOMPARE(V->value(), 41);
    G->SetLeftCol(2);
    QCOMPARE(G->horizontalScrollBar()->value(), 2);

    // The wheel moves by whole rows.
    const int Before = G->TopRow();
    QWheelEvent Wheel(QPointF(100, 100), G->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(G->viewport(), &Wheel);
    QVERIFY(G->TopRow() > Before);
    QCOMPARE(G->CellRect(G->LeftCol(), G->TopRow()).Top, G->FixedHeight());
  }

  void ThumbTrackingFollowsTheOption() {
    auto G = LayoutGrid(100);
    QVERIFY(G->verticalScrollBar()->hasTracking());
    G->SetOptions(G->Options() & ~goThumbTracking);
    QVERIFY(!G->verticalScrollBar()->hasTracking());
    QVERIFY(!G->horizontalScrollBar()->hasTracking());
  }

  void ScrollBarsAppearForLargeSheets() {
    auto G = std::make_unique<TDemoGrid>();
    G->resize(400, 300);
    G->show();
    QVERIFY(QTest::qWaitForWindowExposed(G.get()));
    G->SetColCount(5);
    G->SetRowCount(5);
    QCoreApplication::processEvents();
    QVERIFY(!G->verticalScrollBar()->isVisible());
    G->SetRowCount(60001);
    QCoreApplication::processEvents();
    QVERIFY(G->verticalScrollBar()->isVisible());
    QCOMPARE(G->verticalScrollBar()->maximum(), G->MaxTopRow());
    G->SetTopRow(G->MaxTopRow());
    QVERIFY(G->CellRect(1, 60000).Bottom <= G->viewport()->height());
  }

  // ---------------------------------------------------------------- painting

  // A full paint asks for every visible cell once, with its rectangle and
  // state, and for no other cell, wherever the grid is scrolled.
  void DrawCellCalledForExactlyTheVisibleCells() {
    auto G = LayoutGrid(200);
    Render(*G);
    // Rows 0..14 but the hidden row 6, columns 0..8 but the hidden column 3.
    QCOMPARE(G->Drawn.size(), std::size_t(14 * 8));
    QCOMPARE(DrawnCells(*G), VisibleCells(*G));
    const std::pair<int, int> Scrolls[] = {{2, 3}, {3, 6}, {1, 150}, {3, 200}};
    for (const auto& [Left, Top] : Scrolls) {
      G->SetLeftCol(Left);
      G->SetTopRow(Top);
      Render(*G);
      QCOMPARE(DrawnCells(*G), VisibleCells(*G));
      QCOMPARE(G->Drawn.size(), DrawnCells(*G).size());
      for (const auto& [C, R, Rect, State] : G->Drawn) QCOMPARE(Rect, G->CellRect(C, R));
    }
  }

  // One screen costs the same number of cells however many rows the sheet has.
  void PaintedCellsDoNotGrowWithTheSheet() {
    auto Small = LayoutGrid(40);
    auto Large = LayoutGrid(60001);
    for (int R = 1; R < 60001; R += 7) Large->SetRowHeights(R, 20 + R % 3);
    for (int R = 1; R < 40; R += 7) Small->SetRowHeights(R, 20 + R % 3);
    Render(*Small);
    Render(*Large);
    QCOMPARE(DrawnCells(*Large), DrawnCells(*Small));
    Large->SetTopRow(30000);
    Render(*Large);
    QVERIFY(Large->Drawn.size() <= Small->Drawn.size() + 16);
    QCOMPARE(DrawnCells(*Large), VisibleCells(*Large));
  }

  void PartialRepaintDrawsOnlyTheCellsItMeets() {
    auto G = LayoutGrid();
    const TRect R = G->CellRect(4, 5);
    RenderRegion(*G, QRegion(R.Left, R.Top, R.Width(), R.Height()));
    QCOMPARE(DrawnCells(*G), (std::set<TCell>{{4, 5}}));
    const TRect H = G->CellRect(0, 5);
    RenderRegion(*G, QRegion(H.Left, H.Top, R.Right - H.Left, H.Height()));
    QCOMPARE(DrawnCells(*G), (std::set<TCell>{{0, 5}, {1, 5}, {2, 5}, {4, 5}}));
  }

  void DrawStatesMarkHeadingsSelectionAndFocus() {
    auto G = LayoutGrid();
    G->FocusCell(2, 4, true);
    G->MoveAnchor(4, 5);
    QCOMPARE(G->Selection(), (TGridRect{2, 4, 4, 5}));
    Render(*G);
    for (const auto& [C, R, Rect, State] : G->Drawn) {
      const bool Fixed = C == 0 || R == 0;
      QCOMPARE(bool(State & gdFixed), Fixed);
      const bool Selected = !Fixed && C >= 2 && C <= 4 && R >= 4 && R <= 5 && !(C == 2 && R == 4);
      QCOMPARE(bool(State & gdSelected), Selected);
    }
    G->SetOptions(G->Options() | goDrawFocusSelected);
    Render(*G);
    for (const auto& [C, R, Rect, State] : G->Drawn)
      if (C == 2 && R == 4) QVERIFY(State & gdSelected);

    G->activateWindow();
    G->setFocus();
    if (!QTest::qWaitFor([&] { return G->hasFocus(); }, 5000)) QSKIP("the platform gives no window the focus");
    Render(*G);
    for (const auto& [C, R, Rect, State] : G->Drawn) QCOMPARE(bool(State & gdFocused), C == 2 && R == 4);
  }

  void PaintsPastTheLastCellInTheGridColour() {
    auto G = MakeGrid(400, 300);
    G->SetColCount(3);
    G->SetRowCount(3);
    G->SetColor(clAqua);
    const QImage Image = Render(*G);
    const TRect Last = G->CellRect(2, 2);
    QCOMPARE(PixelAt(Image, Last.Right + 5, 5), clAqua);
    QCOMPARE(PixelAt(Image, 5, Last.Bottom + 5), clAqua);
    QCOMPARE(PixelAt(Image, 399, 299), clAqua);
  }

  // ---------------------------------------------------------------- painting beyond a cell

  // A long value spills over the empty cells right of it; a value in the
  // way cuts it at its own cell; a right-aligned value spills left.
  void ValuesSpillIntoEmptyNeighbours() {
    auto G = MakeGrid(500, 300);
    G->SetColCount(12);
    G->SetRowCount(12);
    G->SetDefaultColWidth(50);
    G->SetDefaultRowHeight(20);
    G->SetOptions(G->Options() & ~(goVertLine | goHorzLine | goFixedVertLine | goFixedHorzLine));
    G->At(2, 5) = {u"", clNone, clBlue, 130};             // B5 reaches into D5
    G->At(2, 6) = {u"", clNone, clBlue, 130};             // B6 up against C6
    G->At(3, 6) = {u"", clNone, clLime, 10};            // a value in the way
    G->At(6, 7) = {u"", clNone, clGreen, 130, true};      // F7, right-aligned, back into D7
    G->At(2, 8) = {u"", clLime};                           // present but empty: spill passes over it
    G->At(1, 8) = {u"", clNone, clBlue, 130};
    QImage Image = Render(*G);
    auto Cell = [&](int C, int R) { return G->CellRect(C, R); };
    QCOMPARE(PixelAt(Image, Cell(2, 5)), clBlue);
    QCOMPARE(PixelAt(Image, Cell(3, 5)), clBlue);
    QVERIFY(AnyOf(Image, Cell(4, 5), clBlue));
    QVERIFY(!AnyOf(Image, Cell(5, 5), clBlue));
    QVERIFY(!AnyOf(Image, Cell(3, 6), clBlue));  // cut at the edge of B6
    QVERIFY(!AnyOf(Image, Cell(4, 6), clBlue));
    QCOMPARE(PixelAt(Image, Cell(5, 7)), clGreen);
    QVERIFY(AnyOf(Image, Cell(4, 7), clGreen));
    QVERIFY(!AnyOf(Image, Cell(3, 7), clGreen));
    QVERIFY(!AnyOf(Image, Cell(7, 7), clGreen));
    QVERIFY(AnyOf(Image, Cell(2, 8), clBlue));  // the empty cell shows both its fill and the spill
    QVERIFY(AnyOf(Image, Cell(2, 8), clLime));

    // Repainting one spilled-into cell alone draws the spill again.
    const TRect C5 = Cell(3, 5);
    Image = RenderRegion(*G, QRegion(C5.Left, C5.Top, C5.Width(), C5.Height()));
    QCOMPARE(DrawnCells(*G), (std::set<TCell>{{3, 5}}));
    QCOMPARE(PixelAt(Image, C5), clBlue);

    // The value's own cell scrolled away: its spill still shows, and never
    // over the row headings.
    G->SetLeftCol(3);
    Image = Render(*G);
    QCOMPARE(PixelAt(Image, Cell(3, 5)), clBlue);
    QVERIFY(!AnyOf(Image, Cell(0, 5), clBlue));
  }

  // Text drawn with a real font spills the same way (whatever the font, it
  // leaves some ink in the empty neighbour and none in a filled one).
  void TextSpillsIntoAnEmptyNeighbour() {
    if (QFontDatabase::families().isEmpty()) QSKIP("no fonts on this machine");
    auto G = MakeGrid(500, 200);
    G->SetColCount(8);
    G->SetRowCount(6);
    G->SetDefaultColWidth(40);
    G->SetDefaultRowHeight(24);
    G->At(1, 2).Text = u"MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM";
    G->At(1, 3).Text = u"MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM";
    G->At(2, 3).Fill = clLime;
    G->At(2, 3).Bar = clLime;  // present and not empty: blocks the spill
    G->At(2, 3).BarWidth = 1;
    const QImage Image = Render(*G);
    const TRect Spilled = G->CellRect(2, 2), Blocked = G->CellRect(2, 3);
    bool Ink = false;
    for (int Y = Spilled.Top; Y < Spilled.Bottom - 1; ++Y)
      for (int X = Spilled.Left; X < Spilled.Right - 1; ++X) Ink |= PixelAt(Image, X, Y) != clWhite;
    QVERIFY(Ink);
    QVERIFY(AllOf(Image, Blocked, clLime));
  }

  // A merged range is drawn from its top-left cell: over the whole range,
  // with its mark at the centre of the range, also when the top-left cell
  // is scrolled away or only one cell of the range is repainted.
  void MergedRangeDrawnFromItsTopLeftCell() {
    auto G = MakeGrid(500, 300);
    G->SetColCount(12);
    G->SetRowCount(12);
    G->SetDefaultColWidth(50);
    G->SetDefaultRowHeight(20);
    G->Merges.push_back({{2, 2, 4, 3}, clYellow, clRed});
    auto CheckRange = [&](const QImage& Image) {
      const TRect Range = G->RangeBounds(2, 2, 4, 3);
      const QPoint Mid((Range.Left + Range.Right) / 2, (Range.Top + Range.Bottom) / 2);
      for (int C = 2; C <= 4; ++C)
        for (int R = 2; R <= 3; ++R) {
          const TRect Cell = G->CellRect(C, R);
          if (Cell.IsEmpty()) continue;
          QVERIFY(AnyOf(Image, Cell, clYellow));
          for (int Y = Cell.Top; Y < Cell.Bottom; ++Y)
            for (int X = Cell.Left; X < Cell.Right; ++X) {
              const bool InMark = std::abs(X - Mid.x() + 0.5) <= 3 && std::abs(Y - Mid.y() + 0.5) <= 3;
              QCOMPARE(PixelAt(Image, X, Y), InMark ? clRed : clYellow);
            }
        }
    };
    CheckRange(Render(*G));
    // Only the top-left cell paints: it reaches over the whole range.
    G->TopLeftOnly = true;
    CheckRange(Render(*G));
    G->TopLeftOnly = false;
    // The top-left cell scrolled away: the rest of the range is still drawn
    // from it, the mark where the whole range's centre lies.
    G->SetLeftCol(3);
    CheckRange(Render(*G));
    const TRect C3 = G->CellRect(4, 3);
    const QImage Part = RenderRegion(*G, QRegion(C3.Left, C3.Top, C3.Width(), C3.Height()));
    QCOMPARE(DrawnCells(*G), (std::set<TCell>{{4, 3}}));
    QCOMPARE(PixelAt(Part, C3.Left + 1, C3.Top + 1), clYellow);
    QCOMPARE(PixelAt(Part, C3.Right + 1, C3.Top + 1), QRgbToColor(QColor(Qt::magenta).rgb()));
  }

  // A cell that paints beyond itself stays within its pane: the headings,
  // painted before the cells, are never painted over.
  void DrawClipNeverReachesTheHeadings() {
    auto G = MakeGrid(400, 300);
    G->SetColCount(8);
    G->SetRowCount(8);
    G->Rogue = {3, 3};
    const QImage Image = Render(*G);
    QVERIFY(!AnyOf(Image, G->CellRect(0, 0), clRed));
    QVERIFY(!AnyOf(Image, G->CellRect(3, 0), clRed));
    QVERIFY(!AnyOf(Image, G->CellRect(0, 3), clRed));
    // It did reach beyond itself: over its own cell and the one painted before it.
    QVERIFY(AnyOf(Image, G->CellRect(3, 3), clRed));
    QVERIFY(AnyOf(Image, G->CellRect(2, 2), clRed));
  }

  // A clip set before the cells are painted holds for every cell, also for
  // one that paints beyond itself.
  void ClipOfTheDerivedPaintHolds() {
    auto G = MakeGrid(500, 300);
    G->SetColCount(12);
    G->SetRowCount(12);
    G->SetDefaultColWidth(50);
    G->SetDefaultRowHeight(20);
    G->Merges.push_back({{2, 2, 4, 3}, clYellow, clRed});
    G->TopLeftOnly = true;
    const TRect Range = G->RangeBounds(2, 2, 4, 3);
    G->Excluded = QRect(Range.Left + 60, Range.Top + 5, 80, 60);  // inside the range and below it
    const QImage Image = RenderRegion(*G, QRegion(G->viewport()->rect()));
    const TColor Magenta = QRgbToColor(QColor(Qt::magenta).rgb());
    const QRect E = G->Excluded;
    for (int Y = E.top(); Y <= E.bottom(); ++Y)
      for (int X = E.left(); X <= E.right(); ++X) QCOMPARE(PixelAt(Image, X, Y), Magenta);
    QCOMPARE(PixelAt(Image, E.left() - 1, E.top()), clYellow);
    QCOMPARE(PixelAt(Image, E.left(), E.top() - 1), clYellow);
    QCOMPARE(PixelAt(Image, E.right() + 1, E.bottom()), clWhite);
  }

  // ---------------------------------------------------------------- selection

  void MouseSelectsCellsAndRanges() {
    auto G = LayoutGrid(100);
    QWidget* V = G->viewport();
    auto At = [&](int C, int R) { return Centre(G->CellRect(C, R)); };
    QTest::mouseClick(V, Qt::LeftButton, Qt::NoModifier, At(2, 4));
    QCOMPARE(G->Selection(), (TGridRect{2, 4, 2, 4}));
    QCOMPARE((TGridCoord{G->Col(), G->Row()}), (TGridCoord{2, 4}));
    // Dragging moves the anchor; the current cell stays where the drag began.
    QTest::mousePress(V, Qt::LeftButton, Qt::NoModifier, At(4, 5));
    QTest::mouseMove(V, At(5, 7));
    QTest::mouseMove(V, At(2, 8));
    QTest::mouseRelease(V, Qt::LeftButton, Qt::NoModifier, At(2, 8));
    QCOMPARE(G->Selection(), (TGridRect{2, 5, 4, 8}));
    QCOMPARE((TGridCoord{G->Col(), G->Row()}), (TGridCoord{4, 5}));
    // Shift extends from the current cell.
    QTest::mouseClick(V, Qt::LeftButton, Qt::ShiftModifier, At(7, 2));
    QCOMPARE(G->Selection(), (TGridRect{4, 2, 7, 5}));
    // Headings select nothing.
    QTest::mouseClick(V, Qt::LeftButton, Qt::NoModifier, At(0, 3));
    QTest::mouseClick(V, Qt::LeftButton, Qt::NoModifier, At(2, 0));
    QCOMPARE(G->Selection(), (TGridRect{4, 2, 7, 5}));
    // Dragging past the bottom scrolls by whole rows and extends.
    QTest::mousePress(V, Qt::LeftButton, Qt::NoModifier, At(2, 2));
    QTest::mouseMove(V, QPoint(At(2, 2).x(), V->height() + 30));
    QVERIFY(QTest::qWaitFor([&] { return G->TopRow() > 3; }, 5000));
    QTest::mouseRelease(V, Qt::LeftButton, Qt::NoModifier, QPoint(At(2, 2).x(), V->height() + 30));
    const int Top = G->TopRow();
    const TGridRect Selected = G->Selection();
    QVERIFY(Selected.Bottom >= G->LastVisibleRow() - 1);
    // The drag ends with the button: a later move selects nothing, and the
    // scrolling (which only a drag drives) is over.
    QTest::mouseMove(V, At(3, Top + 1));
    QCOMPARE(G->Selection(), Selected);
    QCOMPARE(G->TopRow(), Top);
  }

  void MouseWithoutRangeSelectMovesTheCurrentCell() {
    auto G = LayoutGrid();
    G->SetOptions(G->Options() & ~goRangeSelect);
    QWidget* V = G->viewport();
    QTest::mousePress(V, Qt::LeftButton, Qt::NoModifier, Centre(G->CellRect(2, 2)));
    QTest::mouseMove(V, Centre(G->CellRect(4, 5)));
    QTest::mouseRelease(V, Qt::LeftButton, Qt::NoModifier, Centre(G->CellRect(4, 5)));
    QCOMPARE(G->Selection(), (TGridRect{2, 2, 2, 2}));
    QTest::mouseClick(V, Qt::LeftButton, Qt::ShiftModifier, Centre(G->CellRect(4, 5)));
    QCOMPARE(G->Selection(), (TGridRect{4, 5, 4, 5}));
  }

  void SelectCellMayRefuse() {
    auto G = LayoutGrid();
    std::vector<TCell> Asked;
    G->OnSelectCell = [&](TTbrCustomGrid&, int C, int R, bool& Can) {
      Asked.push_back({C, R});
      Can = C != 5;
    };
    QTest::mouseClick(G->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(G->CellRect(4, 2)));
    QTest::mouseClick(G->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(G->CellRect(5, 2)));
    QCOMPARE((TGridCoord{G->Col(), G->Row()}), (TGridCoord{4, 2}));
    QTest::keyClick(G.get(), Qt::Key_Right);
    QCOMPARE(G->Col(), 4);
    QCOMPARE(Asked, (std::vector<TCell>{{4, 2}, {5, 2}, {5, 2}}));
  }

  void KeysMoveAndExtend() {
    auto G = LayoutGrid(100);
    G->FocusCell(2, 2, true);
    const struct {
      Qt::Key Key;
      Qt::KeyboardModifiers Mods;
      TGridRect Selection;
    } Steps[] = {
        {Qt::Key_Right, Qt::NoModifier, {4, 2, 4, 2}},      // over the hidden column
        {Qt::Key_Left, Qt::NoModifier, {2, 2, 2, 2}},
        {Qt::Key_Down, Qt::ShiftModifier, {2, 2, 2, 3}},
        {Qt::Key_Down, Qt::ShiftModifier, {2, 2, 2, 4}},
        {Qt::Key_Right, Qt::ShiftModifier, {2, 2, 4, 4}},
        {Qt::Key_Down, Qt::ShiftModifier, {2, 2, 4, 5}},
        {Qt::Key_Down, Qt::ShiftModifier, {2, 2, 4, 7}},    // over the hidden row
        {Qt::Key_Up, Qt::NoModifier, {2, 1, 2, 1}},         // from the current cell
        {Qt::Key_Up, Qt::NoModifier, {2, 1, 2, 1}},         // not into the headings
        {Qt::Key_Left, Qt::NoModifier, {1, 1, 1, 1}},
        {Qt::Key_Left, Qt::NoModifier, {1, 1, 1, 1}},
        {Qt::Key_End, Qt::NoModifier, {9, 1, 9, 1}},
        {Qt::Key_Home, Qt::NoModifier, {1, 1, 1, 1}},
        {Qt::Key_End, Qt::ControlModifier, {9, 99, 9, 99}},
        {Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier, {1, 1, 9, 99}},
        {Qt::Key_Home, Qt::ControlModifier, {1, 1, 1, 1}},
        {Qt::Key_Down, Qt::ControlModifier, {1, 99, 1, 99}},
        {Qt::Key_Up, Qt::ControlModifier, {1, 1, 1, 1}},
    };
    for (const auto& S : Steps) {
      QTest::keyClick(G.get(), S.Key, S.Mods);
      QCOMPARE(G->Selection(), S.Selection);
      // The moved corner is in view.
      const TGridCoord Moved = (S.Mods & Qt::ShiftModifier) ? G->Anchor() : TGridCoord{G->Col(), G->Row()};
      QVERIFY(!G->CellRect(Moved.X, Moved.Y).IsEmpty());
    }
    // Page Down moves by a page of rows and scrolls as far.
    G->FocusCell(1, 1, true);
    const int Page = G->VisibleRowCount();
    QTest::keyClick(G.get(), Qt::Key_PageDown);
    QCOMPARE(G->Row(), 1 + Page);
    QCOMPARE(G->TopRow(), 1 + Page);
    QTest::keyClick(G.get(), Qt::Key_PageUp);
    QCOMPARE(G->Row(), 1);
    QCOMPARE(G->TopRow(), 1);
    // Tab moves only with goTabs, and wraps to the next row.
    G->FocusCell(9, 1, true);
    QTest::keyClick(G.get(), Qt::Key_Tab);
    QCOMPARE((TGridCoord{G->Col(), G->Row()}), (TGridCoord{9, 1}));
    G->SetOptions(G->Options() | goTabs);
    QTest::keyClick(G.get(), Qt::Key_Tab);
    QCOMPARE((TGridCoord{G->Col(), G->Row()}), (TGridCoord{1, 2}));
    QTest::keyClick(G.get(), Qt::Key_Backtab);
    QCOMPARE((TGridCoord{G->Col(), G->Row()}), (TGridCoord{9, 1}));
  }

  void SetSelectionOrdersItsCorners() {
    auto G = LayoutGrid();
    G->SetSelection({5, 7, 2, 3});
    QCOMPARE(G->Selection(), (TGridRect{2, 3, 5, 7}));
    QCOMPARE((TGridCoord{G->Col(), G->Row()}), (TGridCoord{2, 3}));
    G->SetSelection({0, 0, 50, 500});
    QCOMPARE(G->Selection(), (TGridRect{1, 1, 9, 19}));
  }

  // ---------------------------------------------------------------- sizing

  void DraggingHeadingBordersSizesColumnsAndRows() {
    auto G = LayoutGrid();
    QWidget* V = G->viewport();
    const TRect Head = G->CellRect(2, 0);
    const QPoint Border(Head.Right, Head.Top + 5);
    QTest::mouseMove(V, Border);
    QCOMPARE(V->cursor().shape(), Qt::SplitHCursor);
    QTest::mousePress(V, Qt::LeftButton, Qt::NoModifier, Border);
    QTest::mouseMove(V, Border + QPoint(15, 0));
    QTest::mouseMove(V, Border + QPoint(30, 40));
    QCOMPARE(G->ColWidths(2), 110);  // the grid follows the mouse...
    QCOMPARE(G->ColWidthsChanges, 0);  // ...and tells once the drag ends
    QTest::mouseRelease(V, Qt::LeftButton, Qt::NoModifier, Border + QPoint(30, 40));
    QCOMPARE(G->ColWidths(2), 110);
    QCOMPARE(G->ColWidthsChanges, 1);
    QCOMPARE(G->Selection(), (TGridRect{1, 1, 1, 1}));  // sizing selects nothing

    // A row: dragging up past its top hides it.
    const TRect RowHead = G->CellRect(0, 4);
    const QPoint RowBorder(RowHead.Left + 5, RowHead.Bottom);
    QTest::mouseMove(V, RowBorder);
    QCOMPARE(V->cursor().shape(), Qt::SplitVCursor);
    QTest::mousePress(V, Qt::LeftButton, Qt::NoModifier, RowBorder);
    QTest::mouseMove(V, RowBorder - QPoint(0, 100));
    QTest::mouseRelease(V, Qt::LeftButton, Qt::NoModifier, RowBorder - QPoint(0, 100));
    QCOMPARE(G->RowHeights(4), 0);
    QCOMPARE(G->RowHeightsChanges, 1);

    // Without the options nothing sizes, and a press inside a cell is no border.
    G->SetOptions(G->Options() & ~(goColSizing | goRowSizing));
    QTest::mouseMove(V, Border + QPoint(30, 0));
    QVERIFY(V->cursor().shape() != Qt::SplitHCursor);
    QTest::mousePress(V, Qt::LeftButton, Qt::NoModifier, Border + QPoint(30, 0));
    QTest::mouseMove(V, Border + QPoint(80, 0));
    QTest::mouseRelease(V, Qt::LeftButton, Qt::NoModifier, Border + QPoint(80, 0));
    QCOMPARE(G->ColWidths(2), 110);
    QCOMPARE(G->ColWidthsChanges, 1);
  }

  void SetSizesTellTheDerivedGrid() {
    auto G = LayoutGrid();
    const int Before = G->ColWidthsChanges;
    G->SetColWidths(5, 77);
    G->SetColWidths(5, 77);  // unchanged: not told again
    G->SetColWidths(50, 77);  // not in the grid
    QCOMPARE(G->ColWidthsChanges, Before + 1);
    G->SetDefaultRowHeight(30);
    QCOMPARE(G->RowHeights(4), 30);  // a new default replaces every row's own height
  }

  // ---------------------------------------------------------------- editor

  void EditorOpensStoresAndCancels() {
    auto G = LayoutGrid();
    G->At(2, 2).Text = u"before";
    G->FocusCell(2, 2, true);
    QTest::keyClick(G.get(), Qt::Key_F2);
    QVERIFY(!G->EditorMode());  // no goEditing
    G->SetOptions(G->Options() | goEditing);

    QTest::keyClick(G.get(), Qt::Key_F2);
    QVERIFY(G->EditorMode());
    TTbrInPlaceEdit* E = G->InplaceEditor();
    QVERIFY(E && E->isVisible());
    QCOMPARE(E->text(), QString("before"));
    const TRect Cell = G->CellRect(2, 2);
    QCOMPARE(E->geometry(), QRect(Cell.Left, Cell.Top, Cell.Width(), Cell.Height()));
    QTest::keyClick(E, Qt::Key_End);
    QTest::keyClicks(E, " after");
    QTest::keyClick(E, Qt::Key_Return);
    QVERIFY(!G->EditorMode());
    QVERIFY(!E->isVisible());
    QCOMPARE(G->Stored.size(), std::size_t(1));
    QCOMPARE(G->Stored[0], std::make_tuple(2, 2, std::u16string(u"before after")));

    // Escape drops what was typed.
    QTest::keyClick(G.get(), Qt::Key_F2);
    QTest::keyClicks(E, "dropped");
    QTest::keyClick(E, Qt::Key_Escape);
    QVERIFY(!G->EditorMode());
    QCOMPARE(G->Stored.size(), std::size_t(1));

    // An editor closed untouched stores nothing: the cell keeps its value.
    G->ShowEditor();
    G->HideEditor();
    QCOMPARE(G->Stored.size(), std::size_t(1));

    // A typed character opens the editor with itself as the text.
    QTest::keyClick(G.get(), Qt::Key_Q);
    QVERIFY(G->EditorMode());
    QCOMPARE(E->text(), QString("q"));
    // Down stores it and moves on.
    QTest::keyClick(E, Qt::Key_Down);
    QVERIFY(!G->EditorMode());
    QCOMPARE(G->Stored.back(), std::make_tuple(2, 2, std::u16string(u"q")));
    QCOMPARE(G->Row(), 3);
  }

  void EditorFollowsTheRulesAndTheCell() {
    auto G = LayoutGrid(100);
    G->SetOptions(G->Options() | goEditing);
    G->FocusCell(2, 2, true);
    G->RefuseEdit = true;
    G->ShowEditor();
    QVERIFY(!G->EditorMode());
    G->RefuseEdit = false;

    // Double-click on the current cell opens it.
    QTest::mouseDClick(G->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(G->CellRect(2, 2)));
    QVERIFY(G->EditorMode());
    TTbrInPlaceEdit* E = G->InplaceEditor();
    // Scrolling by a row moves it with its cell.
    G->SetTopRow(2);
    const TRect Cell = G->CellRect(2, 2);
    QCOMPARE(E->geometry(), QRect(Cell.Left, Cell.Top, Cell.Width(), Cell.Height()));
    // Typed text survives a column resize.
    QTest::keyClicks(E, "kept");
    G->SetColWidths(2, 120);
    QCOMPARE(E->width(), 120);
    // Scrolled out of view the edit ends and the text is stored.
    G->SetTopRow(50);
    QVERIFY(!G->EditorMode());
    QCOMPARE(G->Stored.back(), std::make_tuple(2, 2, std::u16string(u"kept")));
    // Taking goEditing away closes an open editor.
    G->FocusCell(2, 50, true);
    G->ShowEditor();
    QVERIFY(G->EditorMode());
    G->SetOptions(G->Options() & ~goEditing);
    QVERIFY(!G->EditorMode());
    // Clicking another cell ends an edit there.
    G->SetOptions(G->Options() | goEditing);
    G->ShowEditor();
    QTest::keyClicks(E, "x");
    QTest::mouseClick(G->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(G->CellRect(4, 52)));
    QVERIFY(!G->EditorMode());
    QCOMPARE(G->Stored.back(), std::make_tuple(2, 50, std::u16string(u"x")));
  }

  void EditorFailureIsReportedNotThrown() {
    auto G = LayoutGrid();
    G->SetOptions(G->Options() | goEditing);
    std::vector<std::string> Messages;
    SetMessageHandler([&](const TMessageRequest& R) {
      Messages.push_back(R.Text);
      return int(mrOk);
    });
    G->OnSetEditText = [](TTbrCustomGrid&, int, int, const std::u16string&) {
      throw std::runtime_error("cannot store");
    };
    G->FocusCell(2, 2, true);
    QTest::keyClick(G.get(), Qt::Key_A);
    QTest::keyClick(G->InplaceEditor(), Qt::Key_Return);
    SetMessageHandler(nullptr);
    QCOMPARE(Messages, (std::vector<std::string>{"cannot store"}));
    QVERIFY(!G->EditorMode());
  }

  // ---------------------------------------------------------------- look

  // With QB_GRID_SCREENSHOT=path set, shows the demo grid in a window and
  // saves it there (run under a real X server to look at it).
  void Screenshot() {
    const QByteArray Path = qgetenv("QB_GRID_SCREENSHOT");
    if (Path.isEmpty()) QSKIP("QB_GRID_SCREENSHOT not set");
    auto G = std::make_unique<TDemoGrid>();
    G->setFrameStyle(QFrame::StyledPanel);
    G->resize(760, 420);
    G->SetOptions(G->Options() | goEditing);
    G->SetMaxColCount(1000);
    G->SetColCount(800);
    G->SetRowCount(60001);
    G->SetDefaultColWidth(64);
    G->SetDefaultRowHeight(20);
    G->SetColWidths(0, 48);
    G->SetColWidths(3, 110);
    G->SetRowHeights(4, 34);
    G->SetColWidths(6, 0);
    G->At(1, 1).Text = u"A text that spills over its empty neighbours";
    G->At(1, 2).Text = u"Cut here by a value";
    G->At(2, 2).Text = u"42";
    G->At(5, 3) = {u"right-aligned spill", clNone, clNone, 0, true};
    G->At(2, 5).Fill = clAqua;
    G->At(2, 5).Text = u"fill";
    G->Merges.push_back({{2, 7, 4, 9}, RGB(255, 240, 160), clRed});
    G->At(7, 4).Bar = clBlue;
    G->At(7, 4).BarWidth = 150;
    G->show();
    QVERIFY(QTest::qWaitForWindowExposed(G.get()));
    G->FocusCell(3, 11, true);
    G->MoveAnchor(5, 14);
    G->setFocus();
    (void)QTest::qWaitFor([&] { return G->hasFocus(); }, 2000);  // shown without focus where none is given
    QVERIFY(G->grab().save(QString::fromLocal8Bit(Path)));
    G->SetLeftCol(700);  // headings past "ZZ"
    G->FocusCell(702, 3, true);
    QTest::keyClick(G.get(), Qt::Key_E);
    QTRY_VERIFY(G->InplaceEditor() && G->InplaceEditor()->isVisible());
    QVERIFY(G->grab().save(QString::fromLocal8Bit(Path).replace(".png", "-far.png")));
  }
};

QTEST_MAIN(TbrCustomGridTest)
#include "TbrCustomGridTest.moc"
