// workbook-grid-bench FILE...: each workbook opened through the import
// component and shown in the spreadsheet grid (offscreen, 1280 x 800): the
// time LoadSheet takes (pictures, extent with the measuring of spilled
// text, sizes) and the time one screen of cells takes to paint from the top
// of the sheet to its bottom. The first file is the yardstick the others'
// screens are compared with: a screen's time must not grow with the sheet.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "GridPaintBench.h"
#include "UTabruneGrid.h"
#include "UTabruneImport.h"
#include "XLSAdapter.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: workbook-grid-bench FILE...\n");
    return 2;
  }
  using TClock = std::chrono::steady_clock;
  auto Ms = [](auto From) { return std::chrono::duration<double, std::milli>(TClock::now() - From).count(); };
  double BaseMean = 0;
  try {
    for (int i = 1; i < argc; ++i) {
      TXLSAdapter Adapter;
      TTabruneImport Import;
      Import.SetAdapter(&Adapter);
      TMemoryStream File;
      File.LoadFromFile(argv[i]);
      const auto Open = TClock::now();
      Import.OpenStream(File);
      const double OpenMs = Ms(Open);
      TTabruneGrid Grid;
      Grid.resize(1280, 800);
      Grid.SetReadOnly(true);
      Grid.SetTabruneImport(&Import);
      Grid.show();
      QApplication::processEvents();
      const auto Load = TClock::now();
      Grid.LoadSheet();
      const double LoadMs = Ms(Load);
      QApplication::processEvents();
      MeasureGridPaint(Grid, 20);  // fonts and formats met once
      const TGridPaintFigures F = MeasureGridPaint(Grid, 400);
      const std::string Name = argv[i];
      std::printf("%s\n", FormatGridPaint(Name.substr(Name.rfind('/') + 1) + ", 1280 x 800", F).c_str());
      std::printf("  open %.1f ms, LoadSheet %.1f ms (%d rows, %d columns shown)\n", OpenMs, LoadMs,
                  Grid.RowCount() - 1, Grid.ColCount() - 1);
      if (i == 1)
        BaseMean = F.MeanMs;
      else
        std::printf("  mean screen against the first file: %.2f x\n", F.MeanMs / BaseMean);
    }
  } catch (const std::exception& E) {
    std::fprintf(stderr, "workbook-grid-bench: %s\n", E.what());
    return 1;
  }
  return 0;
}
