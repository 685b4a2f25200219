// Times the painting of a grid's screen, for any grid derived from the
// custom grid: the workbook benchmark hands it the spreadsheet grid with a
// sheet loaded; grid-bench hands it a made-up sheet.
#pragma once

#include <string>

class TTbrCustomGrid;

struct TGridPaintFigures {
  int Frames = 0;
  double MeanMs = 0;     // one screen painted, on average
  double P95Ms = 0;      // 95 of 100 screens take no longer
  double WorstMs = 0;    // the slowest screen
  double FirstMs = 0;    // the screen at the top
  double LastMs = 0;     // the screen at the bottom
};

// Scrolls the grid from its first scrolled row to its last in Frames steps
// of whole rows, painting the whole view into an image after each step
// (the grid must be shown, or at least sized). The grid is left at the top.
TGridPaintFigures MeasureGridPaint(TTbrCustomGrid& Grid, int Frames);

// "label: N frames, mean x ms, 95 % v ms, worst y ms, top z ms, bottom w ms".
std::string FormatGridPaint(const std::string& Label, const TGridPaintFigures& F);
