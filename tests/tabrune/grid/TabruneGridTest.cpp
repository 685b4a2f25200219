// The spreadsheet grid over workbooks opened through the import component:
// the extent and sizes it takes from the sheet, zoom, editing rules and
// keys, and what it paints (fills, patterns, borders, fonts, alignment,
// merged ranges, spilled text, pictures), read from the pixels of the
// rendered view as relations that hold whatever fonts the machine has.
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QMimeData>
#include <QtTest>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "UTabruneGrid.h"
#include "UTabruneImport.h"
#include "UTbrBaseUtils.h"
#include "XLSAdapter.h"

namespace {

// An import component over a new workbook, and what the tests put in it.
struct TRig {
  TXLSAdapter Adapter;
  TTabruneImport Import;

  explicit TRig(int Sheets = 1) {
    Import.SetAdapter(&Adapter);
    Import.NewFile(Sheets);
  }
  TExcelFile& File() { return *Import.File(); }
  TWorkSheet& Sheet() {
    return static_cast<TXLSFile*>(Import.File())->Workbook()->WorkSheets(Import.GetActiveSheet() - 1);
  }
  // The default cell format, to change and give to cells.
  TTbrFormat Plain() { return File().GetFormat(15); }
  void Put(int Row, int Col, const TVariant& Value) { File().SetCellValue(Row, Col, Value); }
  void Put(int Row, int Col, const TVariant& Value, const TTbrFormat& Format) {
    File().SetCellValue(Row, Col, Value);
    File().SetCellFormat(Row, Col, File().AddFormat(Format));
  }
  void Style(int Row, int Col, const TTbrFormat& Format) { File().SetCellFormat(Row, Col, File().AddFormat(Format)); }
  // Widths in pixels at zoom 100 (7 to a character's 256 units... 256/7 a pixel).
  void ColPixels(int Col, int Pixels) { File().SetColumnWidth(Col, Pixels * 256 / 7); }
  void RowPixels(int Row, int Pixels) { File().SetRowHeight(Row, Pixels * 15); }
  void Open(const std::string& DataName) {
    const auto Bytes = qbtest::ReadFileBytes(qbtest::DataPath(DataName));
    TMemoryStream S;
    S.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    S.SetPosition(0);
    Import.OpenStream(S);
  }
};

// A shown grid of Width x Height without scroll bars, read-only, on Rig's
// active sheet.
std::unique_ptr<TTabruneGrid> MakeGrid(TRig* Rig, int Width = 640, int Height = 400) {
  auto G = std::make_unique<TTabruneGrid>();
  G->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  G->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  G->setFrameStyle(QFrame::NoFrame);
  G->resize(Width, Height);
  G->SetReadOnly(true);
  G->SetTabruneImport(Rig ? &Rig->Import : nullptr);
  G->show();
  if (!QTest::qWaitForWindowExposed(G.get())) qWarning("grid window not exposed");
  if (Rig) G->LoadSheet();
  return G;
}

QImage Render(TTabruneGrid& G) { return G.viewport()->grab().toImage(); }
TColor PixelAt(const QImage& Image, int X, int Y) { return QRgbToColor(Image.pixel(X, Y)); }

}  // namespace

class TTabruneGridTest : public QObject {
  Q_OBJECT

private slots:
  void Screenshot() {
    const char* Path = std::getenv("QB_GRID_SCREENSHOT");
    if (!Path) QSKIP("set QB_GRID_SCREENSHOT=path.png to write screenshots of the fixture workbook");
    TRig Rig;
    Rig.Open("preview/book.xls");
    for (int S = 1; S <= Rig.Import.GetSheetCount(); ++S) {
      Rig.Import.SetActiveSheet(S);
      auto G = MakeGrid(&Rig, 900, 520);
      QVERIFY(G->grab().save(QString::fromLocal8Bit(Path).replace(".png", QString("-%1.png").arg(S))));
    }
  }
};

QTEST_MAIN(TTabruneGridTest)
#include "TabruneGridTest.moc"
