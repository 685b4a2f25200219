// A small grid over a table of made-up cells, drawn the way the spreadsheet
// grid draws a sheet: headings with column letters and row numbers, a
// one-pixel line at the right and bottom of each cell, values that spill
// into empty neighbours (drawn by the empty cell from its neighbour's
// bounds, clipped to itself), and merged ranges drawn from their top-left
// cell. Bars of colour stand in for text where a test reads pixels, so
// that nothing depends on the fonts of the machine.
#pragma once

#include <QPainter>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "UTbrBaseUtils.h"
#include "UTbrCustomGrid.h"

struct TDemoCell {
  std::u16string Text;     // drawn in the grid's font from the cell's left (or right) edge
  TColor Fill = clNone;    // the cell's own fill; clNone: the grid's colour
  TColor Bar = clNone;     // a bar BarWidth pixels wide from the cell's left (or right) edge
  int BarWidth = 0;
  bool AlignRight = false;
  bool Empty() const { return Text.empty() && Bar == clNone; }
};

struct TDemoMerge {
  TGridRect Range;
  TColor Fill = clYellow;
  TColor Mark = clRed;  // a 6 x 6 square at the centre of the range
};

class TDemoGrid : public TTbrCustomGrid {
public:
  static constexpr TColor LineColor = clSilver;

  TDemoGrid() {
    SetOptions(goRangeSelect | goRowSizing | goColSizing | goThumbTracking);
    SetColor(clWhite);
    SetFixedColor(clSilver);
    setFrameStyle(QFrame::NoFrame);
  }

  // Cells by (row, column), so that the cells of a row follow each other.
  std::map<std::pair<int, int>, TDemoCell> Cells;
  std::vector<TDemoMerge> Merges;
  // Cells of a merged range other than its top-left one draw nothing (the
  // top-left cell alone paints the range, beyond its own rectangle).
  bool TopLeftOnly = false;
  // A cell that paints the whole view red from inside DrawCell.
  TGridCoord Rogue{-1, -1};
  // A part of the view kept out of the painting of the cells, as the
  // spreadsheet grid keeps out the pictures it draws over them.
  QRect Excluded;

  // What the grid asked for.
  std::vector<std::tuple<int, int, TRect, TGridDrawState>> Drawn;
  std::vector<std::tuple<int, int, std::u16string>> Stored;
  int ColWidthsChanges = 0;
  int RowHeightsChanges = 0;
  int TopLeftChanges = 0;
  bool RefuseEdit = false;

  TDemoCell& At(int ACol, int ARow) { return Cells[{ARow, ACol}]; }

  const TDemoMerge* MergeAt(int ACol, int ARow) const {
    for (const auto& M : Merges)
      if (M.Range.Contains(ACol, ARow)) return &M;
    return nullptr;
  }

protected:
  void Paint() override {
    if (!Excluded.isNull()) Canvas()->setClipRegion(QRegion(viewport()->rect()).subtracted(Excluded));
    TTbrCustomGrid::Paint();
  }

  void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override {
    Drawn.emplace_back(ACol, ARow, ARect, AState);
    QPainter& P = *Canvas();
    const QRect R(ARect.Left, ARect.Top, ARect.Width(), ARect.Height());
    if (AState & gdFixed) {
      P.fillRect(R, Q(FixedColor()));
      Lines(P, ARect, clGray);
      QString Heading;
      if (ARow == 0 && ACol > 0) Heading = QString::fromStdU16String(ColumnLetters(ACol));
      if (ACol == 0 && ARow > 0) Heading = QString::number(ARow);
      P.setPen(Qt::black);
      P.drawText(R, Qt::AlignCenter, Heading);
      return;
    }
    if (Rogue == TGridCoord{ACol, ARow}) {
      SetDrawClip({-100000, -100000, 100000, 100000});
      P.fillRect(viewport()->rect(), Q(clRed));
      return;
    }
    if (const TDemoMerge* M = MergeAt(ACol, ARow)) {
      const bool TopLeft = ACol == M->Range.Left && ARow == M->Range.Top;
      if (!TopLeft && TopLeftOnly) return;
      const TRect Range = RangeBounds(M->Range.Left, M->Range.Top, M->Range.Right, M->Range.Bottom);
      // The top-left cell paints the whole range; the others paint the
      // range again from its top-left cell, clipped to themselves.
      if (TopLeft) SetDrawClip(Range);
      P.fillRect(QRect(Range.Left, Range.Top, Range.Width(), Range.Height()), Q(M->Fill));
      const int CX = (Range.Left + Range.Right) / 2, CY = (Range.Top + Range.Bottom) / 2;
      P.fillRect(QRect(CX - 3, CY - 3, 6, 6), Q(M->Mark));
      return;
    }
    const auto Found = Cells.find({ARow, ACol});
    const TDemoCell* Cell = Found == Cells.end() ? nullptr : &Found->second;
    TColor Fill = Cell && Cell->Fill != clNone ? Cell->Fill : Color();
    if (AState & gdSelected) Fill = RGB(GetRValue(Fill) * 2 / 3, GetGValue(Fill) * 2 / 3, GetBValue(Fill) * 2 / 3 + 60);
    P.fillRect(R, Q(Fill));
    Lines(P, ARect, LineColor);
    if (Cell && !Cell->Empty()) {
      Content(P, *Cell, ARect);
    } else {
      // An empty cell shows what spills from its nearest neighbours in the row.
      if (const auto Left = Neighbour(ACol, ARow, -1); Left.first && !Left.first->AlignRight)
        Content(P, *Left.first, CellBounds(Left.second, ARow));
      if (const auto Right = Neighbour(ACol, ARow, 1); Right.first && Right.first->AlignRight)
        Content(P, *Right.first, CellBounds(Right.second, ARow));
    }
    if (AState & gdFocused) {
      P.setPen(Qt::black);
      P.drawRect(R.adjusted(0, 0, -1, -1));
    }
  }

  std::u16string GetEditText(int ACol, int ARow) override {
    const auto Found = Cells.find({ARow, ACol});
    return Found == Cells.end() ? std::u16string() : Found->second.Text;
  }
  void SetEditText(int ACol, int ARow, const std::u16string& Value) override {
    At(ACol, ARow).Text = Value;
    Stored.emplace_back(ACol, ARow, Value);
    TTbrCustomGrid::SetEditText(ACol, ARow, Value);
  }
  bool CanEditShow() override { return !RefuseEdit && TTbrCustomGrid::CanEditShow(); }
  void ColWidthsChanged() override { ++ColWidthsChanges; }
  void RowHeightsChanged() override { ++RowHeightsChanges; }
  void TopLeftChanged() override {
    ++TopLeftChanges;
    TTbrCustomGrid::TopLeftChanged();
  }

private:
  static QColor Q(TColor C) { return QColor::fromRgb(ColorToQRgb(C)); }

  static void Lines(QPainter& P, const TRect& R, TColor C) {
    P.fillRect(QRect(R.Right - 1, R.Top, 1, R.Height()), Q(C));
    P.fillRect(QRect(R.Left, R.Bottom - 1, R.Width(), 1), Q(C));
  }

  // The nearest non-empty cell of the row in direction Step, and its column.
  std::pair<const TDemoCell*, int> Neighbour(int ACol, int ARow, int Step) const {
    if (Step < 0) {
      auto It = Cells.lower_bound({ARow, ACol});
      while (It != Cells.begin()) {
        --It;
        if (It->first.first != ARow) break;
        if (!It->second.Empty()) return {MergeAt(It->first.second, ARow) ? nullptr : &It->second, It->first.second};
      }
    } else {
      for (auto It = Cells.upper_bound({ARow, ACol}); It != Cells.end() && It->first.first == ARow; ++It)
        if (!It->second.Empty()) return {MergeAt(It->first.second, ARow) ? nullptr : &It->second, It->first.second};
    }
    return {nullptr, 0};
  }

  // A cell's value laid out in Bounds (its own rectangle, wherever that lies)
  // and drawn through whatever clip the canvas has.
  void Content(QPainter& P, const TDemoCell& Cell, const TRect& Bounds) {
    if (Cell.Bar != clNone) {
      const int Left = Cell.AlignRight ? Bounds.Right - Cell.BarWidth : Bounds.Left;
      P.fillRect(QRect(Left, Bounds.Top + 2, Cell.BarWidth, Bounds.Height() - 4), Q(Cell.Bar));
    }
    if (!Cell.Text.empty()) {
      const QString Text = QString::fromStdU16String(Cell.Text);
      const QFontMetrics M(font());
      const int Width = M.horizontalAdvance(Text);
      const int X = Cell.AlignRight ? Bounds.Right - 2 - Width : Bounds.Left + 2;
      const int Y = (Bounds.Top + Bounds.Bottom - M.height()) / 2 + M.ascent();
      P.setPen(Qt::black);
      P.drawText(X, Y, Text);
    }
  }
};
