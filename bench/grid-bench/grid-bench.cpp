// grid-bench: one screen of the custom grid painted at the top, through the
// middle and at the bottom of a made-up sheet of 100, 60,000 and 65,536
// rows, every row and column of a size of its own (as a loaded sheet has
// them), texts in the first columns and a long text spilling every tenth
// row. Also the time to set every row's height one by one and the cost of
// the position look-ups.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "DemoGrid.h"
#include "GridPaintBench.h"

namespace {

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

std::unique_ptr<TDemoGrid> MakeSheet(int Rows, double& SizingMs) {
  auto G = std::make_unique<TDemoGrid>();
  G->resize(1280, 800);
  G->SetMaxColCount(257);
  G->SetColCount(257);
  G->SetRowCount(Rows + 1);
  G->show();
  const auto Start = Clock::now();
  G->SetDefaultRowHeight(17);
  G->SetDefaultColWidth(64);
  for (int R = 1; R <= Rows; ++R) G->SetRowHeights(R, R % 5 == 0 ? 20 : 17);
  for (int C = 1; C <= 256; ++C) G->SetColWidths(C, 56 + (C % 3) * 8);
  G->SetColWidths(0, 48);
  G->SetRowHeights(0, 17);
  SizingMs = MsSince(Start);
  for (int R = 1; R <= Rows; ++R) {
    for (int C = 1; C <= 5; ++C) G->At(C, R).Text = std::u16string(u"") + char16_t(u'0' + (R * C) % 10) + u".25";
    if (R % 10 == 0) G->At(7, R).Text = u"A long text that spills over the empty cells right of it";
  }
  return G;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  const int Frames = 400;
  double BaseMean = 0;
  for (int Rows : {100, 60000, 65536}) {
    double SizingMs = 0;
    auto G = MakeSheet(Rows, SizingMs);
    QApplication::processEvents();
    MeasureGridPaint(*G, 20);  // warm the font caches
    const TGridPaintFigures F = MeasureGridPaint(*G, Frames);
    std::printf("%s\n", FormatGridPaint(std::to_string(Rows) + " rows, 1280 x 800", F).c_str());
    std::printf("  every row's and column's size set one by one: %.1f ms\n", SizingMs);
    if (Rows == 100) BaseMean = F.MeanMs;
    else std::printf("  mean against 100 rows: %.2f x\n", F.MeanMs / BaseMean);

    // Position look-ups anywhere in the sheet.
    std::mt19937 Gen(7);
    std::uniform_int_distribution<int> AnyRow(1, Rows), AnyCol(1, 256);
    const int N = 1000000;
    long long Sink = 0;
    auto Start = Clock::now();
    for (int I = 0; I < N; ++I) Sink += G->CellBounds(AnyCol(Gen), AnyRow(Gen)).Top;
    const double BoundsNs = MsSince(Start) * 1e6 / N;
    Start = Clock::now();
    for (int I = 0; I < N; ++I) {
      G->SetTopRow(AnyRow(Gen));
      Sink += G->MouseCoord(600, 400).Y;
    }
    const double ScrollNs = MsSince(Start) * 1e6 / N;
    // The grid's own share: the same sheet with plain cells (a fill each).
    TTbrCustomGrid Plain;
    Plain.resize(1280, 800);
    Plain.SetMaxColCount(257);
    Plain.SetColCount(257);
    Plain.SetRowCount(Rows + 1);
    for (int R = 1; R <= Rows; ++R) Plain.SetRowHeights(R, R % 5 == 0 ? 20 : 17);
    Plain.show();
    QApplication::processEvents();
    std::printf("  %s\n", FormatGridPaint("plain cells", MeasureGridPaint(Plain, Frames)).c_str());
    std::printf("  CellBounds of any cell: %.0f ns; scroll to any row and hit-test: %.0f ns (%lld)\n", BoundsNs,
                ScrollNs, Sink % 10);
  }
  return 0;
}
