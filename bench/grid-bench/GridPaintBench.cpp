/*
 * Renders the grid's viewport into an off-screen image at evenly spaced top rows and times each
 * render. It sums the times up as mean, 95th percentile, worst, first and last, and the formatter
 * turns those figures into one printed line.
 */
#include "GridPaintBench.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "UTbrCustomGrid.h"

TGridPaintFigures MeasureGridPaint(TTbrCustomGrid& Grid, int Frames) {
  using Clock = std::chrono::steady_clock;
  QWidget* View = Grid.viewport();
  QImage Image(View->size(), QImage::Format_RGB32);
  TGridPaintFigures F;
  F.Frames = std::max(Frames, 2);
  const int First = Grid.FixedRows(), Last = Grid.MaxTopRow();
  double Total = 0;
  std::vector<double> Times;
  for (int I = 0; I < F.Frames; ++I) {
    // Steps run evenly from First to Last: with First 1, Last 1001 and 5 frames the tops are 1,
    // 251, 501, 751 and 1001. The 64-bit product keeps the product of a long sheet from
    // overflowing, and Frames of at least 2 keeps the divisor above zero.
    const int Top = First + int((std::int64_t(Last - First) * I) / (F.Frames - 1));
    Grid.SetTopRow(Top);
    const auto Start = Clock::now();
    View->render(&Image);
    const double Ms = std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
    Total += Ms;
    Times.push_back(Ms);
    F.WorstMs = std::max(F.WorstMs, Ms);
    if (I == 0) F.FirstMs = Ms;
    if (I == F.Frames - 1) F.LastMs = Ms;
  }
  F.MeanMs = Total / F.Frames;
  std::sort(Times.begin(), Times.end());
  // Takes the sorted index 95% of the way up, clamped to the last: 400 frames pick index 380, and
  // 2 frames pick index 1, the worst.
  F.P95Ms = Times[std::min(Times.size() - 1, Times.size() * 95 / 100)];
  Grid.SetTopRow(First);
  return F;
}

std::string FormatGridPaint(const std::string& Label, const TGridPaintFigures& F) {
  char Line[256];
  std::snprintf(Line, sizeof Line, "%s: %d frames, mean %.2f ms, 95 %% %.2f ms, worst %.2f ms, top %.2f ms, bottom %.2f ms",
                Label.c_str(), F.Frames, F.MeanMs, F.P95Ms, F.WorstMs, F.FirstMs, F.LastMs);
  return Line;
}
