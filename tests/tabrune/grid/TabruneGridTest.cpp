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

#include "ImportTestSupport.h"
#include "TestSupport.h"
#include "UTabruneGrid.h"
#include "UTabruneImport.h"
#include "UTbrNumberFormat.h"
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
  void Open(const std::string& DataName) { OpenBytes(qbtest::ReadFileBytes(qbtest::DataPath(DataName))); }
  void OpenBytes(const std::vector<std::uint8_t>& Bytes) {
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

// A cell's rectangle without its right and bottom edge (where lines go).
TRect Inside(const TRect& R) { return {R.Left, R.Top, R.Right - 1, R.Bottom - 1}; }

// The smallest rectangle around the pixels of R that are not Background
// (null when there are none), and how many there are.
QRect InkBox(const QImage& Image, const TRect& R, TColor Background = clWhite, int* Count = nullptr) {
  QRect Box;
  int N = 0;
  for (int Y = std::max(0, R.Top); Y < std::min(Image.height(), R.Bottom); ++Y)
    for (int X = std::max(0, R.Left); X < std::min(Image.width(), R.Right); ++X)
      if (PixelAt(Image, X, Y) != Background) {
        Box |= QRect(X, Y, 1, 1);
        ++N;
      }
  if (Count) *Count = N;
  return Box;
}
int InkCount(const QImage& Image, const TRect& R, TColor Background = clWhite) {
  int N = 0;
  InkBox(Image, R, Background, &N);
  return N;
}
bool AllOf(const QImage& Image, const TRect& R, TColor C) {
  for (int Y = R.Top; Y < R.Bottom; ++Y)
    for (int X = R.Left; X < R.Right; ++X)
      if (PixelAt(Image, X, Y) != C) return false;
  return true;
}
// The colour most pixels of R have.
TColor Mode(const QImage& Image, const TRect& R) {
  std::map<TColor, int> Count;
  for (int Y = R.Top; Y < R.Bottom; ++Y)
    for (int X = R.Left; X < R.Right; ++X) ++Count[PixelAt(Image, X, Y)];
  return std::max_element(Count.begin(), Count.end(), [](auto& A, auto& B) { return A.second < B.second; })->first;
}
// Whether some pixel of R is close to C (text is drawn smoothed).
bool HasNear(const QImage& Image, const TRect& R, TColor C, int Tolerance = 40) {
  for (int Y = R.Top; Y < R.Bottom; ++Y)
    for (int X = R.Left; X < R.Right; ++X) {
      const TColor P = PixelAt(Image, X, Y);
      if (std::abs(GetRValue(P) - GetRValue(C)) <= Tolerance && std::abs(GetGValue(P) - GetGValue(C)) <= Tolerance &&
          std::abs(GetBValue(P) - GetBValue(C)) <= Tolerance)
        return true;
    }
  return false;
}

bool HaveFonts() { return !QFontDatabase::families().isEmpty(); }
#define NEED_FONTS() \
  if (!HaveFonts()) QSKIP("no fonts on this machine: text is not drawn")

// Palette positions of the standard colours.
constexpr int Red = 3, Lime = 4, Blue = 5, Yellow = 6;

// A workbook stream of globals and no sheet, in a compound file.
std::vector<std::uint8_t> NoSheetFile() {
  return tbrtest::CompoundOf({0x09, 0x08, 16, 0, 0x00, 0x06, 0x05, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0, 0, 0});
}

// The names the grid asks for (OnGetFontName) to draw Text in A1, in the
// default cell format with its font changed by Change.
std::vector<std::u16string> FacesAsked(const std::u16string& Text, const std::function<void(TTbrFont&)>& Change) {
  TRig Rig;
  TTbrFormat F = Rig.Plain();
  Change(F.Font);
  Rig.Put(1, 1, TVariant(Text), F);
  auto G = MakeGrid(&Rig);
  std::vector<std::u16string> Names;
  G->OnGetFontName = [&](TTabruneGrid&, std::u16string& N) { Names.push_back(N); };
  G->LoadSheet();
  Render(*G);
  return Names;
}

std::vector<std::string> SplitTabs(const std::string& Line) {
  std::vector<std::string> Out;
  std::stringstream S(Line);
  std::string Part;
  while (std::getline(S, Part, '\t')) Out.push_back(Part);
  if (!Line.empty() && Line.back() == '\t') Out.emplace_back();
  return Out;
}
TColor HexColor(const std::string& Hex) {
  const unsigned V = std::stoul(Hex, nullptr, 16);
  return RGB(std::uint8_t(V >> 16), std::uint8_t(V >> 8), std::uint8_t(V));
}

}  // namespace

class TTabruneGridTest : public QObject {
  Q_OBJECT

private slots:
  void extentComesFromTheSheet() {
    {
      TRig Rig;
      for (int R = 1; R <= 10; ++R)
        for (int C = 1; C <= 3; ++C) Rig.Put(R, C, TVariant(double(R * C)));
      auto G = MakeGrid(&Rig);
      QCOMPARE(G->RowCount(), 11);
      QCOMPARE(G->ColCount(), 4);
      QCOMPARE(G->Row(), 1);
      QCOMPARE(G->Col(), 1);
      QCOMPARE(G->MaxColCount(), 257);
    }
    {
      TRig Rig;  // empty
      auto G = MakeGrid(&Rig);
      QCOMPARE(G->RowCount(), 2);
      QCOMPARE(G->ColCount(), 2);
      G->SetFullWorksheet(true);
      G->LoadSheet();
      QCOMPARE(G->RowCount(), 65537);
      QCOMPARE(G->ColCount(), 257);
    }
    {
      // A picture anchored down to row 40 and across to column 7.
      TRig Rig;
      Rig.Put(10, 2, TVariant(1.0));
      const auto Jpeg = qbtest::ReadFileBytes(qbtest::DataPath("preview/sheetpic.jpg"));
      Rig.File().AddImage(Jpeg, xli_Jpeg, TClientAnchor{2, 3, 0, 20, 0, 7, 100, 40, 100}, u"tall");
      auto G = MakeGrid(&Rig);
      QCOMPARE(G->RowCount(), 41);
      QCOMPARE(G->ColCount(), 8);
    }
    {
      // A row record that says the row ends before its last cell (as some
      // writers leave rows whose height they set) does not hide the cell.
      TRig Rig;
      Rig.Open("preview/book.xls");
      Rig.Import.SetActiveSheet(3);
      QCOMPARE(Rig.Import.GetMaxCol(), 1);
      auto G = MakeGrid(&Rig);
      QCOMPARE(G->ColCount(), 4);
    }
  }

  void textInTheLastColumnAddsColumnsUntilItFits() {
    NEED_FONTS();
    TRig Rig;
    Rig.Put(1, 1, TVariant(1.0));
    Rig.Put(5, 2, TVariant(u"A text long enough to run over several narrow columns to its right"));
    for (int C = 1; C <= 20; ++C) Rig.ColPixels(C, 30);
    auto G = MakeGrid(&Rig);
    QVERIFY(G->ColCount() > 4);
    // The text ends inside the last column.
    const QImage Image = Render(*G);
    G->SetLeftCol(1);
    QVERIFY(InkCount(Image, Inside(G->CellRect(G->ColCount() - 1, 5))) > 0 ||
            InkCount(Image, Inside(G->CellRect(G->ColCount() - 2, 5))) > 0);
    // A right-aligned or wrapped text, or one followed by a value, adds none.
    for (int Case = 0; Case < 3; ++Case) {
      TRig R2;
      TTbrFormat F = R2.Plain();
      if (Case == 0) F.HAlignment = 3;
      if (Case == 1) F.WrapText = true;
      R2.Put(5, 2, TVariant(u"A text long enough to run over several narrow columns to its right"), F);
      if (Case == 2) R2.Put(5, 3, TVariant(u"x"));
      for (int C = 1; C <= 20; ++C) R2.ColPixels(C, 30);
      auto G2 = MakeGrid(&R2);
      QCOMPARE(G2->ColCount(), Case == 2 ? 4 : 3);
    }
  }

  void noWorkbookAndNoSheetShowAnEmptyGrid() {
    TRig Rig;
    for (int R = 1; R <= 30; ++R) Rig.Put(R, 5, TVariant(u"x"));
    Rig.ColPixels(1, 90);
    Rig.RowPixels(1, 40);
    auto G = MakeGrid(&Rig);
    QCOMPARE(G->RowCount(), 31);
    // A workbook of no sheets: the grid forgets the sheet it showed.
    Rig.OpenBytes(NoSheetFile());
    QCOMPARE(Rig.Import.GetSheetCount(), 0);
    G->LoadSheet();
    QCOMPARE(G->RowCount(), 2);
    QCOMPARE(G->ColCount(), 2);
    QVERIFY(G->Pictures().empty());
    QVERIFY(!G->SheetLoaded());
    QCOMPARE(G->ColWidths(1), 220);  // nothing of the sheet's sizes
    QCOMPARE(G->RowHeights(1), 16);
    Render(*G);  // paints empty cells
    // No file at all.
    Rig.Import.CloseFile();
    G->LoadSheet();
    QCOMPARE(G->RowCount(), 2);
    G->SetTabruneImport(nullptr);
    const QImage Image = Render(*G);
    const TRect Cell = G->CellRect(1, 1);  // inside the selection's frame
    QVERIFY(AllOf(Image, {Cell.Left + 2, Cell.Top + 2, Cell.Right - 3, Cell.Bottom - 3}, clWhite));
  }

  void sizesFollowTheZoom() {
    TRig Rig;
    Rig.Put(3, 3, TVariant(1.0));
    Rig.File().SetRowHeight(2, 300);
    Rig.File().SetColumnWidth(2, 3200);
    auto G = MakeGrid(&Rig);
    const int DefaultRow = static_cast<int>(std::nearbyint(Rig.Import.GetDefaultRowHeight() / 15.0));
    QCOMPARE(G->RowHeights(2), 20);
    QCOMPARE(G->ColWidths(2), 88);  // 3200 / (256/7) = 87.5, halves to even
    QCOMPARE(G->DefaultRowHeight(), DefaultRow);
    QCOMPARE(G->ColWidths(0), 48);
    QCOMPARE(G->RowHeights(0), DefaultRow);
    for (const auto& [Asked, Kept] : {std::pair{5, 10}, {1000, 400}, {401, 400}, {10, 10}, {200, 200}}) {
      G->SetZoom(Asked);
      QCOMPARE(G->Zoom(), Kept);
    }
    QCOMPARE(G->RowHeights(2), 40);  // 300 twips at zoom 200
    QCOMPARE(G->ColWidths(0), 96);
    G->SetZoom(100);
    QCOMPARE(G->RowHeights(2), 20);
    QCOMPARE(Rig.Import.GetRowHeight(2), 300);  // zooming writes nothing back
    QCOMPARE(Rig.Import.GetColumnWidth(2), 3200);
    // Without headings the heading row and column take no room.
    Rig.File().SetShowRowColHeaders(false);
    G->LoadSheet();
    QCOMPARE(G->ColWidths(0), 0);
    QCOMPARE(G->RowHeights(0), 0);
  }

  void sizesChangedByTheUserStayWithTheirSheet() {
    TRig Rig(2);
    Rig.Put(2, 4, TVariant(1.0));
    Rig.File().SetColumnHidden(3, true);
    auto G = MakeGrid(&Rig);
    QCOMPARE(G->ColWidths(3), 0);
    const int Hidden = Rig.Import.GetColumnWidth(3);
    G->SetColWidths(2, 150);  // as a drag of the heading's border ends
    QCOMPARE(Rig.Import.GetColumnWidth(2), static_cast<int>(std::nearbyint(150 * 256.0 / 7)));
    G->SetRowHeights(1, 33);
    QCOMPARE(Rig.Import.GetRowHeight(1), 33 * 15);
    // A row dragged taller than a row record holds keeps the most it holds.
    G->SetRowHeights(1, 3000);
    QCOMPARE(Rig.Import.GetRowHeight(1), 0x7FFF);
    G->SetRowHeights(1, 33);
    QCOMPARE(Rig.Import.GetColumnWidth(3), Hidden);  // a hidden column is not saved back
    QVERIFY(Rig.Import.GetColumnHidden(3));
    // Another sheet and back: the width stayed in sheet 1.
    G->SaveSizes();
    Rig.Import.SetActiveSheet(2);
    G->LoadSheet();
    QCOMPARE(G->ColCount(), 2);
    Rig.Import.SetActiveSheet(1);
    G->LoadSheet();
    QCOMPARE(G->ColWidths(2), 150);
    QCOMPARE(G->RowHeights(1), 33);
  }

  void editingFollowsTheRules() {
    TRig Rig;
    Rig.Put(1, 1, TVariant(u"merged"));
    Rig.Sheet().MergeCells(0, 0, 1, 1);  // A1:B2
    Rig.Put(4, 1, TVariant(2.0));
    Rig.File().SetCellFormula(4, 2, u"=A4*2");
    auto G = MakeGrid(&Rig);
    G->SetReadOnly(false);
    QVERIFY(G->Options() & goEditing);
    std::vector<std::u16string> Told;
    G->OnSetEditText = [&](TTbrCustomGrid&, int, int, const std::u16string& V) { Told.push_back(V); };
    auto Opens = [&](int C, int R) {
      G->SetSelection({C, R, C, R});
      G->ShowEditor();
      const bool Open = G->EditorMode();
      G->CancelEditor();
      return Open;
    };
    QVERIFY(Opens(1, 1));
    QVERIFY(!Opens(2, 1));
    QVERIFY(!Opens(1, 2));
    QVERIFY(!Opens(2, 2));
    QVERIFY(Opens(2, 4));
    G->SetFormulaReadOnly(true);
    QVERIFY(!Opens(2, 4));
    QVERIFY(Opens(1, 4));
    bool Asked = false;
    G->OnAllowEditCell = [&](TTabruneGrid&, int C, int R, bool& Allow) {
      Asked = C == 1 && R == 4;
      Allow = false;
    };
    QVERIFY(!Opens(1, 4));
    QVERIFY(Asked);
    G->OnAllowEditCell = nullptr;
    // The editor starts with the raw value and stores a typed text typed.
    G->SetSelection({1, 4, 1, 4});
    G->setFocus();
    QTest::keyClick(G.get(), Qt::Key_F2);
    QVERIFY(G->EditorMode());
    QCOMPARE(G->InplaceEditor()->text(), QString("2"));
    G->InplaceEditor()->setText("12.5");
    G->InplaceEditor()->setModified(true);
    G->HideEditor();
    QCOMPARE(Rig.Import.GetCellValue(4, 1).AsDouble(), 12.5);
    QCOMPARE(Told, std::vector<std::u16string>{u"12.5"});
    // Read-only: no editor at all.
    G->SetReadOnly(true);
    QVERIFY(!(G->Options() & goEditing));
    QVERIFY(!Opens(1, 4));
  }

  void keysCopyClearAndPaste() {
    TRig Rig;
    Rig.Put(1, 1, TVariant(u"a"));
    Rig.Put(1, 2, TVariant(1.5));
    Rig.Put(2, 1, TVariant(u"b"));
    Rig.Put(2, 2, TVariant(2.0));
    auto G = MakeGrid(&Rig);
    G->setFocus();
    QApplication::clipboard()->clear();
    G->SetSelection({1, 1, 2, 2});
    QTest::keyClick(G.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("a\t1.5\r\nb\t2\r\n"));
    // Read-only: Delete and Ctrl+V change nothing; Ctrl+C, Ctrl+Insert and
    // Shift+Delete copy.
    QApplication::clipboard()->clear();
    G->SetSelection({2, 2, 2, 2});
    QTest::keyClick(G.get(), Qt::Key_Delete);
    QCOMPARE(Rig.Import.GetCellValue(2, 2).AsDouble(), 2.0);
    QTest::keyClick(G.get(), Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("2\r\n"));
    G->SetSelection({1, 1, 1, 1});
    QTest::keyClick(G.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Rig.Import.GetCellValue(1, 1).AsText(), std::u16string(u"a"));
    QTest::keyClick(G.get(), Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("a\r\n"));
    QCOMPARE(Rig.Import.GetCellValue(1, 1).AsText(), std::u16string(u"a"));
    // Writable: Delete empties the selection, Ctrl+V pastes at its corner.
    G->SetReadOnly(false);
    G->SetSelection({1, 1, 2, 1});
    QTest::keyClick(G.get(), Qt::Key_Delete);
    QVERIFY(Rig.Import.GetCellValue(1, 1).IsEmpty());
    QVERIFY(Rig.Import.GetCellValue(1, 2).IsEmpty());
    QCOMPARE(Rig.Import.GetCellValue(2, 2).AsDouble(), 2.0);
    QApplication::clipboard()->setText("x\ty\r\n");
    G->SetSelection({2, 1, 2, 1});
    QTest::keyClick(G.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Rig.Import.GetCellValue(1, 2).AsText(), std::u16string(u"x"));
    QCOMPARE(Rig.Import.GetCellValue(1, 3).AsText(), std::u16string(u"y"));
  }

  void valuesAreAlignedByTheirKind() {
    NEED_FONTS();
    TRig Rig;
    Rig.ColPixels(1, 200);
    Rig.Put(1, 1, TVariant(42.0));
    Rig.Put(2, 1, TVariant(u"text"));
    Rig.Put(3, 1, TVariant(true));
    TTbrFormat Right = Rig.Plain(), Centre = Rig.Plain();
    Right.HAlignment = 3;
    Centre.HAlignment = 2;
    Rig.Put(4, 1, TVariant(u"right"), Right);
    Rig.Put(5, 1, TVariant(7.0), Centre);
    auto G = MakeGrid(&Rig);
    G->SetSelection({2, 6, 2, 6});  // the frame away from the cells
    const QImage Image = Render(*G);
    auto Where = [&](int Row) {
      const TRect Cell = G->CellRect(1, Row);
      const QRect Ink = InkBox(Image, Inside(Cell));
      if (Ink.isNull()) return -9;
      const int Mid = (Cell.Left + Cell.Right) / 2;
      if (Ink.right() < Mid) return -1;
      if (Ink.left() > Mid) return 1;
      return std::abs((Ink.left() + Ink.right()) / 2 - Mid) <= 3 ? 0 : -9;
    };
    QCOMPARE(Where(1), 1);   // a number: right
    QCOMPARE(Where(2), -1);  // a text: left
    QCOMPARE(Where(3), 0);   // TRUE: centred
    QCOMPARE(Where(4), 1);   // the format's alignment wins
    QCOMPARE(Where(5), 0);
  }

  void fillsPatternsAndTheSelectionTint() {
    TRig Rig;
    TTbrFormat Solid = Rig.Plain(), Hatched = Rig.Plain(), Plain = Rig.Plain();
    Solid.FillPattern = 2;
    Solid.FillFgColor = Yellow;
    Hatched.FillPattern = 3;  // 50 %
    Hatched.FillFgColor = Red;
    Hatched.FillBgColor = Blue;
    Plain.FillPattern = 1;
    Plain.FillFgColor = Red;  // no fill: the colours do not count
    Rig.Style(2, 2, Solid);
    Rig.Style(3, 2, Hatched);
    Rig.Style(4, 2, Plain);
    Rig.Put(6, 6, TVariant(1.0));
    auto G = MakeGrid(&Rig);
    G->SetColor(clAqua);  // the grid's own colour never shows in a cell
    G->SetSelection({6, 6, 6, 6});
    QImage Image = Render(*G);
    const TColor YellowRGB = Rig.Import.GetColorPalette(Yellow), RedRGB = Rig.Import.GetColorPalette(Red),
                 BlueRGB = Rig.Import.GetColorPalette(Blue);
    QVERIFY(AllOf(Image, G->CellRect(2, 2), YellowRGB));  // no grid line under a fill
    const TRect H = G->CellRect(2, 3);
    for (int Y = H.Top; Y < H.Bottom; ++Y)
      for (int X = H.Left; X < H.Right; ++X) {
        const TColor P = PixelAt(Image, X, Y);
        QVERIFY(P == RedRGB || P == BlueRGB);
        if (X + 1 < H.Right && Y + 1 < H.Bottom) QCOMPARE(PixelAt(Image, X + 1, Y + 1), P);
        if (X + 1 < H.Right) QVERIFY(PixelAt(Image, X + 1, Y) != P);
      }
    QVERIFY(AllOf(Image, Inside(G->CellRect(2, 4)), clWhite));
    QVERIFY(AllOf(Image, Inside(G->CellRect(3, 3)), clWhite));
    // A selection of several cells is tinted, the current cell is not.
    G->SetSelection({2, 2, 3, 4});
    Image = Render(*G);
    const TRect Current = G->CellRect(2, 2), Tinted = G->CellRect(3, 4);
    QCOMPARE(Mode(Image, Inside(Current)), YellowRGB);
    QCOMPARE(Mode(Image, Inside(Tinted)), TTabruneGrid::SelectionTint(clWhite));
    QCOMPARE(Mode(Image, Inside(G->CellRect(2, 4))), TTabruneGrid::SelectionTint(clWhite));
    QCOMPARE(TTabruneGrid::SelectionTint(clWhite), RGB(173, 178, 206));
    QCOMPARE(TTabruneGrid::SelectionTint(clBlack), TColor(0x5A4942));
    // The selection's frame is black; HideCursor shows neither tint nor frame.
    QCOMPARE(PixelAt(Image, Tinted.Right - 1, Tinted.Bottom - 1), clBlack);
    G->SetHideCursor(true);
    Image = Render(*G);
    QVERIFY(AllOf(Image, Inside(Tinted), clWhite));
    QVERIFY(PixelAt(Image, Tinted.Right - 1, Tinted.Bottom - 1) != clBlack);
  }

  void bordersAndGridLines() {
    TRig Rig;
    TTbrFormat Boxed = Rig.Plain(), LeftOnly = Rig.Plain(), TopOnly = Rig.Plain();
    Boxed.Right = {1, Red};
    Boxed.Bottom = {2, Blue};
    LeftOnly.Left = {1, Lime};
    TopOnly.Top = {1, Red};
    Rig.Style(2, 2, Boxed);
    Rig.Style(4, 3, LeftOnly);  // its left border is B4's right edge
    Rig.Style(6, 2, TopOnly);   // its top border is B5's bottom edge
    Rig.Put(8, 6, TVariant(1.0));
    auto G = MakeGrid(&Rig);
    G->SetSelection({6, 8, 6, 8});
    const TColor RedRGB = Rig.Import.GetColorPalette(Red), BlueRGB = Rig.Import.GetColorPalette(Blue),
                 LimeRGB = Rig.Import.GetColorPalette(Lime);
    auto RightEdge = [&](const QImage& I, int C, int R) {
      const TRect Cell = G->CellRect(C, R);
      return PixelAt(I, Cell.Right - 1, (Cell.Top + Cell.Bottom) / 2);
    };
    auto BottomEdge = [&](const QImage& I, int C, int R) {
      const TRect Cell = G->CellRect(C, R);
      return PixelAt(I, (Cell.Left + Cell.Right) / 2, Cell.Bottom - 1);
    };
    QImage Image = Render(*G);
    QCOMPARE(RightEdge(Image, 2, 2), RedRGB);
    QCOMPARE(BottomEdge(Image, 2, 2), BlueRGB);
    QCOMPARE(RightEdge(Image, 2, 4), LimeRGB);
    QCOMPARE(BottomEdge(Image, 2, 5), RedRGB);
    QCOMPARE(RightEdge(Image, 3, 3), clSilver);
    QCOMPARE(BottomEdge(Image, 3, 3), clSilver);
    // Without grid lines (the sheet's choice) the borders stay.
    Rig.File().SetShowGridLines(false);
    G->LoadSheet();
    G->SetSelection({6, 8, 6, 8});
    Image = Render(*G);
    QVERIFY(!G->ShowGridLines());
    QCOMPARE(RightEdge(Image, 2, 2), RedRGB);
    QCOMPARE(RightEdge(Image, 2, 4), LimeRGB);
    QCOMPARE(RightEdge(Image, 3, 3), clWhite);
    // Below zoom 50 the cells have no grid lines; the headings keep theirs.
    Rig.File().SetShowGridLines(true);
    G->LoadSheet();
    G->SetZoom(40);
    G->SetSelection({6, 8, 6, 8});
    Image = Render(*G);
    QCOMPARE(RightEdge(Image, 3, 3), clWhite);
    QCOMPARE(RightEdge(Image, 2, 2), RedRGB);
    QCOMPARE(RightEdge(Image, 0, 3), clGray);
    QCOMPARE(BottomEdge(Image, 3, 0), clGray);
  }

  void fontsGiveColourWeightAndSize() {
    NEED_FONTS();
    TRig Rig;
    Rig.ColPixels(1, 300);
    TTbrFormat Plain = Rig.Plain(), Bold = Rig.Plain(), Coloured = Rig.Plain(), Big = Rig.Plain();
    Bold.Font.Style = TTbrFontStyle::Bold;
    Coloured.Font.ColorIndex = Red;
    Big.Font.Size20 = 2 * Plain.Font.Size20;
    Rig.Put(1, 1, TVariant(u"Heavy words"), Plain);
    Rig.Put(2, 1, TVariant(u"Heavy words"), Bold);
    Rig.Put(3, 1, TVariant(u"Red words"), Coloured);
    Rig.Put(4, 1, TVariant(u"Hxg"), Plain);
    Rig.Put(5, 1, TVariant(u"Hxg"), Big);
    // A colour named by the number format's section wins over the font's.
    TTbrFormat Negative = Rig.Plain();
    Negative.Format = u"0;[Blue]-0";
    Rig.Put(6, 1, TVariant(-5.0), Negative);
    Rig.RowPixels(4, 40);
    Rig.RowPixels(5, 40);
    auto G = MakeGrid(&Rig);
    std::vector<std::u16string> Names;
    G->OnGetFontName = [&](TTabruneGrid&, std::u16string& Name) { Names.push_back(Name); };
    G->LoadSheet();
    G->SetSelection({3, 8, 3, 8});
    const QImage Image = Render(*G);
    QVERIFY(InkCount(Image, Inside(G->CellRect(1, 2))) > InkCount(Image, Inside(G->CellRect(1, 1))) * 11 / 10);
    QVERIFY(HasNear(Image, Inside(G->CellRect(1, 3)), Rig.Import.GetColorPalette(Red)));
    QVERIFY(!HasNear(Image, Inside(G->CellRect(1, 1)), Rig.Import.GetColorPalette(Red)));
    QVERIFY(HasNear(Image, Inside(G->CellRect(1, 6)), Rig.Import.GetColorPalette(Blue)));
    const QRect Small = InkBox(Image, Inside(G->CellRect(1, 4))), Large = InkBox(Image, Inside(G->CellRect(1, 5)));
    QVERIFY(Large.height() > Small.height() * 3 / 2);
    QVERIFY(Large.width() > Small.width() * 3 / 2);
    QVERIFY(!Names.empty());
    QCOMPARE(Names.front(), Plain.Font.Name);
  }

  // Rich text: each run in its own font; a run naming a font the file
  // lacks shows its characters in the first font.
  void richTextRunsDrawInTheirFonts() {
    NEED_FONTS();
    TRig Rig;
    Rig.ColPixels(1, 300);
    TTbrFormat Coloured = Rig.Plain();
    Coloured.Font.ColorIndex = Red;
    Rig.Style(9, 9, Coloured);  // brings the red font into the list
    int RedFont = -1;
    for (int i = 0; i < Rig.File().GetFontCount(); ++i)
      if (i != 4 && Rig.File().GetFont(i).ColorIndex == Red) RedFont = i;
    QVERIFY(RedFont > 0);
    const std::uint16_t Stray = 999;
    Rig.File().SetCellValueRich(1, 1, TVariant(u"plain then RED"), {{12, std::uint16_t(RedFont)}});
    Rig.File().SetCellValueRich(2, 1, TVariant(u"plain words"), {{1, Stray}});
    Rig.Put(3, 1, TVariant(u"plain words"));
    auto G = MakeGrid(&Rig);
    G->LoadSheet();
    G->SetSelection({3, 8, 3, 8});
    const QImage Image = Render(*G);
    const TRect First = Inside(G->CellRect(1, 1));
    const QRect Ink = InkBox(Image, First);
    const TColor RedRgb = Rig.Import.GetColorPalette(Red);
    // The red run is the right end of the text, the rest is not red.
    QVERIFY(HasNear(Image, Rect(Ink.center().x(), First.Top, First.Right, First.Bottom), RedRgb));
    QVERIFY(!HasNear(Image, Rect(First.Left, First.Top, Ink.left() + Ink.width() / 3, First.Bottom), RedRgb));
    // The stray run: the same ink as the same text in the first font.
    QCOMPARE(InkCount(Image, Inside(G->CellRect(1, 2))), InkCount(Image, Inside(G->CellRect(1, 3))));
    QVERIFY(InkCount(Image, Inside(G->CellRect(1, 2))) > 0);
  }

  void mergedRangesDrawOnce() {
    NEED_FONTS();
    TRig Rig;
    TTbrFormat Centred = Rig.Plain();
    Centred.HAlignment = 2;
    Centred.VAlignment = 1;
    Centred.FillPattern = 2;
    Centred.FillFgColor = Yellow;
    Rig.Put(1, 1, TVariant(u"Title"), Centred);
    for (int R = 1; R <= 2; ++R)
      for (int C = 1; C <= 3; ++C)
        if (R > 1 || C > 1) Rig.Style(R, C, Centred);
    Rig.Sheet().MergeCells(0, 0, 1, 2);  // A1:C2
    Rig.Put(5, 5, TVariant(1.0));
    auto G = MakeGrid(&Rig);
    G->SetSelection({5, 5, 5, 5});
    const TColor YellowRGB = Rig.Import.GetColorPalette(Yellow);
    auto Check = [&](const QImage& Image) {
      const TRect Range = G->RangeBounds(1, 1, 3, 2);
      const QRect Ink = InkBox(Image, Range, YellowRGB);
      QVERIFY(!Ink.isNull());
      // Once, at the centre of the range.
      QVERIFY(std::abs((Ink.left() + Ink.right() + 1) / 2 - (Range.Left + Range.Right) / 2) <= 3);
      QVERIFY(std::abs((Ink.top() + Ink.bottom() + 1) / 2 - (Range.Top + Range.Bottom) / 2) <= 3);
      QVERIFY(Ink.width() < G->ColWidths(1) * 2);
      // No lines inside the range.
      const TRect A1 = G->CellRect(1, 1);
      QCOMPARE(PixelAt(Image, A1.Right - 1, A1.Top + 1), YellowRGB);
      QCOMPARE(PixelAt(Image, A1.Left + 1, A1.Bottom - 1), YellowRGB);
    };
    const QImage Whole = Render(*G);
    Check(Whole);
    // One cell of the range repainted alone gives the same pixels.
    const TRect B2 = G->CellRect(2, 2);
    QImage Part(G->viewport()->size(), QImage::Format_RGB32);
    Part.fill(Qt::magenta);
    const QRect R(B2.Left, B2.Top, B2.Width(), B2.Height());
    G->viewport()->render(&Part, R.topLeft(), QRegion(R));
    for (int Y = R.top(); Y <= R.bottom(); ++Y)
      for (int X = R.left(); X <= R.right(); ++X) QCOMPARE(Part.pixel(X, Y), Whole.pixel(X, Y));
    // The range selected by its cell is framed whole.
    G->SetSelection({2, 2, 2, 2});
    const QImage Framed = Render(*G);
    const TRect Range = G->RangeBounds(1, 1, 3, 2);
    QCOMPARE(PixelAt(Framed, Range.Right - 1, Range.Top + 5), clBlack);
    QCOMPARE(PixelAt(Framed, Range.Left + 5, Range.Bottom - 1), clBlack);
  }

  void textSpillsIntoEmptyNeighbours() {
    NEED_FONTS();
    TRig Rig;
    for (int C = 1; C <= 6; ++C) Rig.ColPixels(C, 40);
    const std::u16string Long = u"MMMMMMMMMMMMMMMMMMMMMMMM";
    Rig.Put(1, 1, TVariant(Long));        // runs over B1 and C1
    Rig.Put(2, 1, TVariant(Long));        // cut: B2 holds a value
    Rig.Put(2, 2, TVariant(1.0));
    TTbrFormat Right = Rig.Plain();
    Right.HAlignment = 3;
    Rig.Put(3, 4, TVariant(Long), Right);  // runs left over C3, B3, A3
    TTbrFormat Wrapped = Rig.Plain();
    Wrapped.WrapText = true;
    Rig.Put(4, 1, TVariant(Long), Wrapped);  // wrapped text stays in its cell
    Rig.Put(6, 6, TVariant(1.0));
    auto G = MakeGrid(&Rig);
    G->SetSelection({6, 6, 6, 6});
    auto Check = [&](const QImage& Image) {
      const TRect B1 = G->CellRect(2, 1), C1 = G->CellRect(3, 1), A1 = G->CellRect(1, 1);
      QVERIFY(InkCount(Image, Inside(B1)) > 0);
      QVERIFY(InkCount(Image, Inside(C1)) > 0);
      // No grid lines where the text runs across.
      QCOMPARE(PixelAt(Image, A1.Right - 1, A1.Top + 1), clWhite);
      QCOMPARE(PixelAt(Image, B1.Right - 1, B1.Top + 1), clWhite);
      // Cut at the edge of A2: B2 shows only its own number, at its right.
      const TRect B2 = G->CellRect(2, 2);
      QCOMPARE(InkCount(Image, {B2.Left, B2.Top, (B2.Left + B2.Right) / 2, B2.Bottom - 1}), 0);
      QCOMPARE(PixelAt(Image, B2.Left - 1, B2.Top + 1), clSilver);
      // Right-aligned text runs to the left.
      QVERIFY(InkCount(Image, Inside(G->CellRect(3, 3))) > 0);
      QVERIFY(InkCount(Image, Inside(G->CellRect(2, 3))) > 0);
      QCOMPARE(PixelAt(Image, G->CellRect(3, 3).Right - 1, G->CellRect(3, 3).Top + 1), clWhite);
      QCOMPARE(InkCount(Image, Inside(G->CellRect(5, 3))), 0);
      // Wrapped text does not.
      QCOMPARE(InkCount(Image, Inside(G->CellRect(2, 4))), 0);
    };
    Check(Render(*G));
    // The source scrolled away still spills into what is shown.
    G->SetLeftCol(2);
    QVERIFY(InkCount(Render(*G), Inside(G->CellRect(2, 1))) > 0);
    G->SetLeftCol(1);
    // At zoom 25 nothing spills.
    G->SetZoom(25);
    QCOMPARE(InkCount(Render(*G), Inside(G->CellRect(2, 1))), 0);
  }

  // Numbers and dates stay in their cells: they never spill, and one too wide
  // for its cell shows as "#" filling it (the same whatever its digits).
  void numbersAndDatesStayInTheirCells() {
    NEED_FONTS();
    TRig Rig;
    for (int C = 1; C <= 6; ++C) Rig.ColPixels(C, 40);
    TTbrFormat LongDate = Rig.Plain();
    LongDate.Format = u"dddd, mmmm dd, yyyy";
    // Dates as a workbook (or a delimited text) holds them: day numbers with a date format.
    Rig.Put(1, 3, TVariant(43331.0), LongDate);  // right-aligned: B1 and A1 stay empty
    Rig.Put(2, 3, TVariant(40554.0), LongDate);
    TTbrFormat Left = Rig.Plain();
    Left.HAlignment = 1;
    // Numbers not even rounded to the cell fit: "-9E200" is wider than
    // 40 pixels less the padding.
    Rig.Put(3, 1, TVariant(-8.8888888888888e200), Left);  // left-aligned: B3 stays empty
    Rig.Put(4, 1, TVariant(-1.1111111111111e200), Left);
    Rig.Put(5, 2, TVariant(-8.8888888888888e200));
    Rig.Put(6, 2, TVariant(-1.1111111111111e200));
    Rig.Put(7, 2, TVariant(12.5));  // fits: its own text
    Rig.Put(7, 4, TVariant(u"MMMMMMMMMMMMMMMMMMMMMMMM"));  // text still spills
    auto G = MakeGrid(&Rig);
    G->SetSelection({6, 6, 6, 6});
    const QImage Image = Render(*G);
    auto Cell = [&](int C, int R) { return Inside(G->CellRect(C, R)); };
    QCOMPARE(InkCount(Image, Cell(1, 1)), 0);
    QCOMPARE(InkCount(Image, Cell(2, 1)), 0);
    QCOMPARE(InkCount(Image, Cell(2, 3)), 0);
    QCOMPARE(InkCount(Image, Cell(1, 5)), 0);
    // The same marks for other digits: "#", not a cut number.
    auto Pixels = [&](int C, int R) {
      const TRect B = Cell(C, R);
      std::vector<TColor> P;
      for (int Y = B.Top; Y < B.Bottom; ++Y)
        for (int X = B.Left; X < B.Right; ++X) P.push_back(PixelAt(Image, X, Y));
      return P;
    };
    for (const auto& [C, R] : std::vector<std::pair<int, int>>{{3, 1}, {1, 3}, {2, 5}}) {
      const std::string Where = std::to_string(C) + "," + std::to_string(R);
      QVERIFY2(InkCount(Image, Cell(C, R)) > 0, Where.c_str());
      QVERIFY2(Pixels(C, R) == Pixels(C, R + 1), Where.c_str());
    }
    QVERIFY(Pixels(2, 7) != Pixels(2, 5));
    QVERIFY(InkCount(Image, Cell(5, 7)) > 0);
  }

  // A number shown as plain text is rounded to a narrow cell; one that a
  // negative section of General shows without its sign is rounded so too,
  // still without it.
  void aNegativeSectionOfGeneralIsRoundedWithoutItsSign() {
    NEED_FONTS();
    TRig Rig;
    Rig.ColPixels(1, 40);
    Rig.ColPixels(2, 40);
    TTbrFormat General = Rig.Plain();
    General.Format = u"0.00;[Red]General";
    Rig.Put(1, 1, TVariant(-0.123456789012345), General);
    Rig.Put(1, 2, TVariant(-0.123456789012345));
    auto G = MakeGrid(&Rig);
    const TTabruneGrid::TCellDrawn Unsigned = G->CellDrawn(1, 1), Signed = G->CellDrawn(2, 1);
    QCOMPARE(Unsigned.Text, std::u16string(u"0.123456789012345"));
    QCOMPARE(Unsigned.TextColor, TColor(clRed));
    QVERIFY(Unsigned.Drawn.size() >= 3 && Unsigned.Drawn.size() < Unsigned.Text.size());
    QVERIFY(Unsigned.Text.starts_with(Unsigned.Drawn.substr(0, Unsigned.Drawn.size() - 1)));
    QVERIFY(Signed.Drawn.starts_with(u"-0.1"));
    QVERIFY(Signed.Drawn.size() < Signed.Text.size());
  }

  // Windows names a font with one of its character sets after a suffix;
  // the grid asks for the family, as the system's font substitutes do.
  void windowsFontNamesMeasureAsTheirFamily() {
    const std::pair<const char16_t*, const char16_t*> Cases[] = {
        {u"Arial CE", u"Arial"},
        {u"Arial CYR", u"Arial"},
        {u"Times New Roman Cyr", u"Times New Roman"},
        {u"Courier New Greek", u"Courier New"},
        {u"Arial Tur", u"Arial"},
        {u"Arial TUR", u"Arial"},
        {u"Tahoma Baltic", u"Tahoma"},
        {u"Arial (Hebrew)", u"Arial"},
        {u"Times New Roman (Arabic)", u"Times New Roman"},
        {u"Arial (Vietnamese)", u"Arial"},
        {u"Arial", u"Arial"},
        {u"CE", u"CE"},             // a suffix alone is a name
        {u"Arial CEX", u"Arial CEX"},
        {u"Arial Greek Bold", u"Arial Greek Bold"},
        {u"", u""},
    };
    for (const auto& [Name, Family] : Cases)
      QCOMPARE(TTabruneGrid::FontFamilyName(Name), std::u16string(Family));

    // The same date in "Arial" and in "Arial CE", each in a column just wide
    // enough for it in Arial: both are asked for as Arial and drawn whole.
    TRig Rig;
    TTbrFormat Arial = Rig.Plain();
    Arial.Font.Name = u"Arial";
    Arial.Font.Size20 = 160;
    Arial.Format = u"d/m/yyyy;@";
    TTbrFormat ArialCE = Arial;
    ArialCE.Font.Name = u"Arial CE";
    Rig.Put(1, 1, TVariant(40107.0), Arial);
    Rig.Put(1, 2, TVariant(40107.0), ArialCE);
    Rig.Put(4, 4, TVariant(1.0));  // where the selection goes
    auto G = MakeGrid(&Rig);
    int Color = -1;
    const std::u16string Text = XlsFormatValue(TVariant(40107.0), Arial.Format, Color);
    QCOMPARE(Text, std::u16string(u"21/10/2009"));
    QFont F(QStringLiteral("Arial"));
    F.setPixelSize(std::max(1, static_cast<int>(std::nearbyint(8.0 * G->logicalDpiY() / 72.0))));
    const int Width = QFontMetrics(F).horizontalAdvance(QString::fromStdU16String(Text)) + 2;  // a pixel of margin each side
    for (int C = 1; C <= 2; ++C) Rig.ColPixels(C, Width);
    std::vector<std::u16string> Names;
    G->OnGetFontName = [&](TTabruneGrid&, std::u16string& Name) { Names.push_back(Name); };
    G->LoadSheet();
    G->SetSelection({4, 4, 4, 4});
    QCOMPARE(G->ColWidths(2), Width);
    const QImage Image = Render(*G);
    QCOMPARE(G->CellDrawn(1, 1).Drawn, Text);
    QCOMPARE(G->CellDrawn(2, 1).Drawn, Text);
    QVERIFY(!Names.empty());
    for (const std::u16string& N : Names) QVERIFY(N.find(u" CE") == std::u16string::npos);
    if (HaveFonts()) {
      // The same pixels: measured and drawn in the same font.
      const TRect A = Inside(G->CellRect(1, 1)), B = Inside(G->CellRect(2, 1));
      QVERIFY(InkCount(Image, A) > 0);
      for (int Y = A.Top; Y < A.Bottom; ++Y)
        for (int X = 0; X < A.Width(); ++X) QCOMPARE(PixelAt(Image, B.Left + X, Y), PixelAt(Image, A.Left + X, Y));
    }
  }

  // A family the machine lacks is asked for as the face of the family class
  // its record names (roman, modern, swiss and the rest), not left to the
  // font matcher's last resort; a family the machine has stays itself.
  void missingFamiliesTakeTheFaceOfTheirClass() {
    // The names the grid asks for to draw a text in a font named Name of
    // family class Class.
    auto Asked = [](const std::u16string& Name, int Class) {
      return FacesAsked(u"words", [&](TTbrFont& F) {
        F.Name = Name;
        F.FontFamily = Class;
      });
    };
    auto Has = [](const std::vector<std::u16string>& Names, const std::u16string& N) {
      return std::find(Names.begin(), Names.end(), N) != Names.end();
    };
    const std::u16string Missing = u"Quillobarde Test Face";
    const std::pair<int, const char16_t*> Cases[] = {
        {1, u"Times New Roman"}, {2, u"Arial"}, {3, u"Courier New"}, {0, u"Arial"}, {5, u"Arial"}};
    for (const auto& [Class, Face] : Cases) {
      const auto Names = Asked(Missing, Class);
      const std::string Where = std::to_string(Class);
      QVERIFY2(Has(Names, Face), Where.c_str());
      QVERIFY2(!Has(Names, Missing), Where.c_str());
    }
    // The matcher's last resort is on the machine: a workbook that names it keeps it.
    const std::u16string LastResort = QFontInfo(QFont(QString::fromStdU16String(Missing))).family().toStdU16String();
    if (!HaveFonts() || LastResort.empty()) QSKIP("no fonts on this machine");
    QVERIFY(Has(Asked(LastResort, 1), LastResort));
  }

  // Column widths count 1/256 of the width of the digit "0" in the
  // workbook's Normal font (its first font record), drawn in the face that
  // stands in for it, in whole pixels at zoom 100; other zooms scale that
  // (char-width-*.xls, made by python3-xlwt; char-width.xlrd holds what
  // python3-xlrd reads). With the faces bootstrap installs: Courier New 12
  // is Liberation Mono, 9 pixels a character; ＭＳ Ｐゴシック 11 (character
  // set 128) IPAPGothic, 9; Verdana 10 and MS Sans Serif 10 DejaVu Sans, 8;
  // Calibri 11 is Carlito and Arial 10 Liberation Sans, 7, their columns as
  // wide as ever at every zoom. A Normal font too small to measure a digit
  // by, whose "0" fills less than two pixels (Arial 2, char-width-tiny.xls,
  // a digit of 1.67 pixels), counts as a workbook without fonts does, in
  // Arial 10. A font of height 0 (every font of char-width-zero.xls) is
  // measured and drawn at 10 points. Every number of the sheet then fits.
  void columnsCountTheDigitWidthOfTheNormalFont() {
    std::map<std::string, std::vector<std::vector<std::string>>> Record;
    std::ifstream In(qbtest::DataPath("tabrune/char-width.xlrd"));
    for (std::string L; std::getline(In, L);) {
      const auto F = SplitTabs(L);
      if (F.size() > 2) Record[F[1]].push_back(F);
    }
    struct TCase {
      const char* File;
      const char* Face;     // the face the grid draws the Normal font in
      const char* Machine;  // the face bootstrap installs for it
      double Points;
      int Digit;    // the digit width with that face at zoom 100
      bool Usual;   // a usual font: columns A, B, C and E as wide as they always were
    };
    const TCase Cases[] = {
        {"char-width-courier.xls", "Courier New", "Liberation Mono", 12, 9, false},
        {"char-width-japanese.xls", "IPAPGothic", "IPAPGothic", 11, 9, false},
        {"char-width-verdana.xls", "DejaVu Sans", "DejaVu Sans", 10, 8, false},
        {"char-width-mssansserif.xls", "DejaVu Sans", "DejaVu Sans", 10, 8, false},
        {"char-width-calibri.xls", "Calibri", "Carlito", 11, 7, true},
        {"char-width-arial.xls", "Arial", "Liberation Sans", 10, 7, true},
        {"char-width-tiny.xls", "Arial", "Liberation Sans", 10, 7, true},
        {"char-width-zero.xls", "Arial", "Liberation Sans", 10, 7, true},
    };
    int ArialInk = 0;  // the height of a number's ink in Arial 10
    for (const TCase& K : Cases) {
      const std::string Where = K.File;
      TRig Rig;
      Rig.Open(std::string("tabrune/") + K.File);
      auto G = MakeGrid(&Rig, 900, 200);
      std::vector<std::u16string> Names;
      G->OnGetFontName = [&](TTabruneGrid&, std::u16string& Name) { Names.push_back(Name); };
      G->LoadSheet();  // the fonts made afresh
      G->SetSelection({7, 7, 7, 7});
      QCOMPARE(int(Record[K.File].size()), 25);
      // The cells are drawn in the face the widths are measured with.
      for (const auto& F : Record[K.File]) {
        if (F[0] != "cell" || F[3][0] == 'F') continue;
        const int C = F[3][0] - 'A' + 1, R = std::stoi(F[3].substr(1));
        const TTabruneGrid::TCellDrawn D = G->CellDrawn(C, R);
        QVERIFY2(D.Drawn == D.Text && !D.Text.empty(), (Where + " " + F[3]).c_str());
      }
      QVERIFY2(!Names.empty(), Where.c_str());
      for (const std::u16string& N : Names) QVERIFY2(N == Utf8ToWide(K.Face), Where.c_str());
      // A Normal font of height 0 draws its text at 10 points, as tall as
      // the Arial 10 workbook's.
      const int Ink = InkBox(Render(*G), Inside(G->CellRect(1, 2))).height();
      if (Where == "char-width-arial.xls") ArialInk = Ink;
      if (Where == "char-width-zero.xls") QVERIFY2(Ink > 5 && Ink == ArialInk, std::to_string(Ink).c_str());
      // Another machine may have the face itself, with widths of its own.
      int Digit = K.Digit;
      if (QFontInfo(QFont(K.Face)).family() != K.Machine) {
        qInfo("%s is not %s here", K.Face, K.Machine);
        QFont F(K.Face);
        F.setPixelSize(static_cast<int>(std::nearbyint(K.Points * G->logicalDpiY() / 72.0)));
        F.setHintingPreference(QFont::PreferNoHinting);
        Digit = static_cast<int>(std::floor(QFontMetricsF(F).horizontalAdvance(QChar(u'0')) + 1.0 / 128));
      }
      auto CheckWidths = [&](int Zoom) {
        auto Pixels = [&](int Units) { return static_cast<int>(std::nearbyint(Units * Digit / 256.0 * Zoom / 100)); };
        int Columns = 0;
        for (const auto& F : Record[K.File]) {
          if (F[0] != "column") continue;
          const int C = std::stoi(F[3]);
          QVERIFY2(G->ColWidths(C) == (F[5] == "1" ? 0 : Pixels(std::stoi(F[4]))), (Where + " " + F[3]).c_str());
          ++Columns;
        }
        QCOMPARE(Columns, 5);
        QCOMPARE(G->ColWidths(4), Pixels(Rig.Import.GetColumnWidth(4)));  // D has the default width
        QCOMPARE(G->DefaultColWidth(), Pixels(Rig.Import.GetDefaultColWidth()));
      };
      // The widths the usual fonts always had: 7 pixels a character at zoom
      // 100, 14 at zoom 200.
      auto CheckUsual = [&](int Zoom) {
        if (!K.Usual) return;
        const int Char = 7 * Zoom / 100;
        QVERIFY2(G->ColWidths(1) == 10 * Char && G->ColWidths(2) == 7 * Char && G->ColWidths(3) == 14 * Char &&
                     G->ColWidths(5) == 20 * Char,
                 (Where + " " + std::to_string(Zoom)).c_str());
      };
      CheckWidths(100);
      CheckUsual(100);
      QCOMPARE(G->ColWidths(1), 2560 * Digit / 256);
      // At zoom 200 the widths are those of zoom 100 doubled (the digit is
      // not measured again in the larger font), and the numbers still fit.
      G->SetZoom(200);
      CheckWidths(200);
      CheckUsual(200);
      QCOMPARE(G->ColWidths(1), 2 * 2560 * Digit / 256);
      for (const auto& [C, R] : std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {3, 2}, {4, 2}})
        QVERIFY2(G->CellDrawn(C, R).Drawn == G->CellDrawn(C, R).Text, Where.c_str());
      // A width the user drags is kept in the same unit, at any zoom.
      G->SetColWidths(2, 80 * Digit);
      QCOMPARE(Rig.Import.GetColumnWidth(2), 40 * 256);
      G->SetZoom(100);
      QCOMPARE(G->ColWidths(2), 40 * Digit);
      G->SetColWidths(3, 30 * Digit);
      QCOMPARE(Rig.Import.GetColumnWidth(3), 30 * 256);
    }
  }

  // A picture's anchor counts in the same character width as the columns:
  // across the columns of the Courier New 12 workbook (9 pixels a
  // character), at zoom 100 and 200.
  void pictureAnchorsCountTheDigitWidth() {
    TRig Rig;
    Rig.Open("tabrune/char-width-courier.xls");
    const auto Jpeg = qbtest::ReadFileBytes(qbtest::DataPath("preview/sheetpic.jpg"));
    // From half way across B5 to the end of C8 (B is 1792 units, C 3584).
    Rig.File().AddImage(Jpeg, xli_Jpeg, TClientAnchor{2, 2, 512, 5, 0, 3, 1023, 8, 255}, u"jpeg");
    auto G = MakeGrid(&Rig, 900, 400);
    G->SetSelection({7, 12, 7, 12});
    QCOMPARE(int(G->Pictures().size()), 1);
    const int Digit = QFontInfo(QFont("Courier New")).family() == "Liberation Mono" ? 9 : G->ColWidths(1) / 10;
    const TPictureData& P = *G->Pictures()[0];
    QCOMPARE(P.OffsetX, static_cast<int>(std::nearbyint(1792 * Digit / 256.0 / 2)));
    QCOMPARE(P.OffsetX + P.Width, static_cast<int>(std::nearbyint(1792 * Digit / 256.0)) +
                                      static_cast<int>(std::nearbyint(3584 * 1023 * Digit / 256.0 / 1024)));
    for (const int Zoom : {100, 200}) {
      G->SetZoom(Zoom);
      const QImage Image = Render(*G);
      const TRect B = G->CellRect(2, 5), C = G->CellRect(3, 8);
      const std::string Where = std::to_string(Zoom);
      // Left half blue from the middle of B, right half yellow to the end of C.
      const int Left = (B.Left + B.Right) / 2;
      QVERIFY2(HasNear(Image, {Left + 2, B.Top + 4, Left + 6, B.Top + 8}, RGB(0, 0, 255), 30), Where.c_str());
      QVERIFY2(!HasNear(Image, {Left - 8, B.Top + 4, Left - 3, B.Top + 8}, RGB(0, 0, 255), 30), Where.c_str());
      QVERIFY2(HasNear(Image, {C.Right - 6, C.Bottom - 8, C.Right - 3, C.Bottom - 4}, RGB(255, 255, 0), 30), Where.c_str());
      QVERIFY2(!HasNear(Image, {C.Right + 3, C.Bottom - 8, C.Right + 8, C.Bottom - 4}, RGB(255, 255, 0), 30),
               Where.c_str());
    }
  }

  // A font whose record names a Far-East character set is never drawn in
  // the face of its family class (Courier New for "modern", as the Japanese
  // Gothic faces are recorded): the Windows Gothic and Mincho faces take
  // the IPA faces that stand in for them, any other such font the face the
  // font matcher gives for its language, which has the script's glyphs.
  void farEastFontsKeepTheirScript() {
    auto Asked = [](const std::u16string& Name, int Class, int CharSet) {
      return FacesAsked(u"1234 東京", [&](TTbrFont& F) {
        F.Name = Name;
        F.FontFamily = Class;
        F.CharSet = CharSet;
      });
    };
    const std::u16string Missing = u"Quillobarde Test Face";
    const std::pair<int, QFontDatabase::WritingSystem> Languages[] = {{128, QFontDatabase::Japanese},
                                                                       {129, QFontDatabase::Korean},
                                                                       {130, QFontDatabase::Korean},
                                                                       {134, QFontDatabase::SimplifiedChinese},
                                                                       {136, QFontDatabase::TraditionalChinese}};
    for (const auto& [CharSet, Script] : Languages) {
      for (const int Class : {1, 2, 3}) {
        const auto Names = Asked(Missing, Class, CharSet);
        const std::string Where = std::to_string(CharSet) + " " + std::to_string(Class);
        QVERIFY2(Names.size() == 1, Where.c_str());
        const QString Face = QString::fromStdU16String(Names.front());
        QVERIFY2(Face != "Courier New" && Face != "Times New Roman" && Face != "Arial", Where.c_str());
        QVERIFY2(QFontDatabase::writingSystems(Face).contains(Script), (Where + " " + Face.toStdString()).c_str());
      }
    }
    // Without a Far-East character set the family class decides, as before.
    QCOMPARE(Asked(Missing, 3, 0), std::vector<std::u16string>{u"Courier New"});
    // The stand-ins, by their English and Japanese names, whatever the record says.
    const std::pair<const char16_t*, const char16_t*> StandIns[] = {
        {u"MS Gothic", u"IPAGothic"},   {u"ＭＳ ゴシック", u"IPAGothic"},   {u"MS PGothic", u"IPAPGothic"},
        {u"ＭＳ Ｐゴシック", u"IPAPGothic"}, {u"MS Mincho", u"IPAMincho"},     {u"ＭＳ 明朝", u"IPAMincho"},
        {u"MS PMincho", u"IPAPMincho"}, {u"ＭＳ Ｐ明朝", u"IPAPMincho"},     {u"ms pgothic", u"IPAPGothic"}};
    for (const auto& [Name, Face] : StandIns) {
      const std::string Where = WideToUtf8(Name);
      if (QFontDatabase::hasFamily(QString::fromStdU16String(Name))) {
        qInfo("%s is on this machine", Where.c_str());
        continue;
      }
      for (const int CharSet : {0, 128})
        QVERIFY2(Asked(Name, 3, CharSet) == std::vector<std::u16string>{Face}, Where.c_str());
    }
    // Two fonts of one sheet that differ only in their character set each
    // get their own face.
    TRig Rig;
    TTbrFormat Western = Rig.Plain();
    Western.Font.Name = Missing;
    Western.Font.FontFamily = 3;
    Western.Font.CharSet = 0;
    TTbrFormat Japanese = Western;
    Japanese.Font.CharSet = 128;
    Rig.Put(1, 1, TVariant(u"1234"), Western);
    Rig.Put(2, 1, TVariant(u"東京"), Japanese);
    auto G = MakeGrid(&Rig);
    std::vector<std::u16string> Names;
    G->OnGetFontName = [&](TTabruneGrid&, std::u16string& N) { Names.push_back(N); };
    G->LoadSheet();
    Render(*G);
    QCOMPARE(Names.size(), std::size_t(2));
    QCOMPARE(Names.front(), std::u16string(u"Courier New"));
    QVERIFY(QFontDatabase::writingSystems(QString::fromStdU16String(Names.back())).contains(QFontDatabase::Japanese));
  }

  // The fixture workbook (written by python3-xlwt, see
  // make-tabrune-grid-fit-fixtures): shrink to fit shows the value in a
  // smaller font, in its cell; a number or date too wide without it is "#".
  void shrinkToFitShowsTheValue() {
    TRig Rig;
    Rig.Open("tabrune/grid-fit.xls");
    // The flags as python3-xlrd reads them.
    std::ifstream Record(qbtest::DataPath("tabrune/grid-fit.xls.xlrd"));
    int Cells = 0;
    for (std::string L; std::getline(Record, L);) {
      const auto F = SplitTabs(L);
      if (F.size() < 12 || F[0] != "cell") continue;
      const int C = F[2][0] - 'A' + 1, R = std::stoi(F[2].substr(1));
      TTbrFormat Format;
      Rig.Import.GetFormatList(Rig.Import.GetCellXF(R, C), Format);
      QCOMPARE(Format.ShrinkToFit, F[11] == "1");
      QCOMPARE(Format.WrapText, F[10] == "1");
      ++Cells;
    }
    QVERIFY(Cells > 20);
    auto G = MakeGrid(&Rig, 900, 300);
    G->SetSelection({12, 12, 12, 12});
    auto Shown = [&](int C, int R) {
      TTbrFormat Format;
      Rig.Import.GetFormatList(Rig.Import.GetCellXF(R, C), Format);
      int Color = -1;
      return XlsFormatValue(Rig.Import.GetCellValue(R, C), Format.Format, Color);
    };
    auto Hashes = [](const std::u16string& S) {
      return !S.empty() && std::all_of(S.begin(), S.end(), [](char16_t C) { return C == u'#'; });
    };
    struct TCase {
      int Col, Row;
      bool Whole;  // the value, else "#"
    };
    const TCase Cases[] = {
        {1, 3, true},   // a long text, shrunk
        {3, 5, true},   // a long date, shrunk
        {3, 6, false},  // the same date without shrink to fit
        {3, 7, false},  // a long number without it
        {3, 8, true},   // the same number, shrunk
    };
    for (const TCase& K : Cases) {
      const std::string Where = std::to_string(K.Col) + "," + std::to_string(K.Row);
      const std::u16string Drawn = G->CellDrawn(K.Col, K.Row).Drawn;
      if (K.Whole)
        QVERIFY2(Drawn == Shown(K.Col, K.Row), Where.c_str());
      else
        QVERIFY2(Hashes(Drawn), Where.c_str());
    }
    if (!HaveFonts()) return;
    const QImage Image = Render(*G);
    auto Cell = [&](int C, int R) { return Inside(G->CellRect(C, R)); };
    // In their cells: the shrunk text does not spill into B3; the date and
    // the number reach no neighbour.
    for (const auto& [C, R] : std::vector<std::pair<int, int>>{{1, 3}, {3, 5}, {3, 8}})
      QVERIFY(InkCount(Image, Cell(C, R)) > 0);
    for (const auto& [C, R] : std::vector<std::pair<int, int>>{{2, 3}, {2, 5}, {4, 5}, {2, 8}, {4, 8}})
      QCOMPARE(InkCount(Image, Cell(C, R)), 0);
    QCOMPARE(PixelAt(Image, G->CellRect(1, 3).Right - 1, G->CellRect(1, 3).Top + 1), clSilver);
    // Smaller than the same font unshrunk: lower than the digits of F3.
    QVERIFY(InkBox(Image, Cell(3, 8)).height() < InkBox(Image, Cell(6, 3)).height());
    QVERIFY(InkBox(Image, Cell(3, 8)).height() > 0);
    // The text does not widen the sheet.
    QCOMPARE(G->ColCount(), 11);
  }

  // Shrink to fit where there is nothing to shrink: a format that shows
  // nothing, in a hidden column and in one of no width (a cell no wider than
  // its margins). Nothing is drawn, and listing or painting such a cell ends.
  void shrinkToFitWithNothingToShow() {
    TRig Rig;
    TTbrFormat Nothing = Rig.Plain();
    Nothing.ShrinkToFit = true;
    Nothing.Format = u";;;";
    for (int C = 1; C <= 3; ++C) Rig.Put(1, C, TVariant(12.5), Nothing);
    Rig.File().SetColumnHidden(1, true);
    Rig.File().SetColumnWidth(2, 0);
    auto G = MakeGrid(&Rig);
    for (int C = 1; C <= 3; ++C) QCOMPARE(G->CellDrawn(C, 1).Drawn, std::u16string());
    QCOMPARE(InkCount(Render(*G), Inside(G->CellRect(3, 1))), 0);
  }

  // Shrink to fit tries few sizes, whatever the text: a long text in a
  // small run font under a huge cell font (its width hardly changes from
  // one size of the cell font to the next) is fitted in a few steps, not
  // one pixel size after another.
  void shrinkToFitTakesFewSteps() {
    TRig Rig;
    TTbrFormat Huge = Rig.Plain();
    Huge.ShrinkToFit = true;
    Huge.Font.Size20 = 65000;
    Rig.ColPixels(1, 300);
    Rig.Style(1, 1, Huge);
    auto G = MakeGrid(&Rig);
    int Asked = 0, Most = 0;
    G->OnGetFontName = [&](TTabruneGrid&, std::u16string&) { ++Asked; };
    for (std::size_t Length = 300; Length <= 900; Length += 8) {
      Rig.File().SetCellValueRich(1, 1, TVariant(std::u16string(Length, u'8')), {{1, std::uint16_t(0)}});
      G->LoadSheet();  // the fonts made afresh
      Asked = 0;
      (void)G->CellDrawn(1, 1);
      Most = std::max(Most, Asked);
    }
    // A cell font and a run font for each size tried.
    QVERIFY2(Most <= 40, std::to_string(Most).c_str());
  }

  // A number whose format makes its text thousands of characters long is
  // drawn whole where its range is wide enough, and as "#" where it is not:
  // measuring only the first part of a long text decides nothing else.
  void longNumberTextsFitTheirRange() {
    NEED_FONTS();
    TRig Rig;
    TTbrFormat Long = Rig.Plain();
    Long.Format = u"0\"" + std::u16string(2000, u'.') + u"\"";
    for (int C = 1; C <= 12; ++C) Rig.ColPixels(C, 1200);
    Rig.Put(1, 1, TVariant(5.0), Long);
    for (int C = 2; C <= 12; ++C) Rig.Style(1, C, Long);
    Rig.Sheet().MergeCells(0, 0, 0, 11);  // A1:L1
    Rig.Put(2, 1, TVariant(5.0), Long);  // A2 alone
    auto G = MakeGrid(&Rig);
    const std::u16string Text = u"5" + std::u16string(2000, u'.');
    QVERIFY(G->CellDrawn(1, 1).Drawn == Text);
    const std::u16string Narrow = G->CellDrawn(1, 2).Drawn;
    QVERIFY(!Narrow.empty() && Narrow.find_first_not_of(u'#') == std::u16string::npos);
  }

  // J3:J8 of the fixture: one merged range holding a date (format 14) in
  // Trebuchet MS 17 pt bold, wrapped, in a column 4973 units wide, which
  // the workbook's own font fits. Where the machine lacks Trebuchet MS the
  // grid measures it in the face of its class (swiss: Arial), not in the
  // matcher's last resort, whose digits are a fifth wider.
  void mergedDateFitsItsRange() {
    TRig Rig;
    Rig.Open("tabrune/grid-fit.xls");
    auto G = MakeGrid(&Rig, 900, 300);
    std::vector<std::u16string> Names;
    G->OnGetFontName = [&](TTabruneGrid&, std::u16string& Name) { Names.push_back(Name); };
    G->LoadSheet();
    QCOMPARE(G->ColWidths(10), 136);
    const std::u16string Drawn = G->CellDrawn(10, 3).Drawn;
    QCOMPARE(G->CellDrawn(10, 4).Drawn, std::u16string());  // the range's other cells show it from J3
    TTbrFormat Format;
    Rig.Import.GetFormatList(Rig.Import.GetCellXF(3, 10), Format);
    QCOMPARE(Format.Font.Name, std::u16string(u"Trebuchet MS"));
    QVERIFY(Format.WrapText);
    const bool HasTrebuchet = QFontDatabase::hasFamily(QStringLiteral("Trebuchet MS"));
    const std::u16string Asked = HasTrebuchet ? u"Trebuchet MS" : u"Arial";
    QVERIFY(std::find(Names.begin(), Names.end(), Asked) != Names.end());
    if (!HasTrebuchet)
      QVERIFY(std::find(Names.begin(), Names.end(), std::u16string(u"Trebuchet MS")) == Names.end());
    int Color = -1;
    const std::u16string Text = XlsFormatValue(Rig.Import.GetCellValue(3, 10), Format.Format, Color);
    QFont F(QString::fromStdU16String(Asked));
    F.setBold(true);
    F.setPixelSize(static_cast<int>(std::nearbyint(17.0 * G->logicalDpiY() / 72.0)));
    if (QFontMetrics(F).horizontalAdvance(QString::fromStdU16String(Text)) <= 136 - 2)
      QCOMPARE(Drawn, Text);
    else
      qInfo("no face with the widths of %s here: the date does not fit", qPrintable(QString::fromStdU16String(Asked)));
  }

  void picturesDrawAtTheirAnchors() {
    TRig Rig;
    for (int C = 1; C <= 6; ++C) Rig.ColPixels(C, 40);
    for (int R = 1; R <= 12; ++R) Rig.RowPixels(R, 20);
    Rig.Put(12, 6, TVariant(1.0));
    const auto Jpeg = qbtest::ReadFileBytes(qbtest::DataPath("preview/sheetpic.jpg"));
    const auto Png = qbtest::ReadFileBytes(qbtest::DataPath("preview/alpha.png"));
    // From B2 to D5 (the ends of D5 exactly) and a PNG from B8 to C10.
    Rig.File().AddImage(Jpeg, xli_Jpeg, TClientAnchor{2, 2, 0, 2, 0, 5, 0, 6, 0}, u"jpeg");
    Rig.File().AddImage(Png, xli_Png, TClientAnchor{2, 2, 0, 8, 0, 4, 0, 11, 0}, u"png");
    auto G = MakeGrid(&Rig);
    G->SetSelection({6, 12, 6, 12});
    QCOMPARE(int(G->Pictures().size()), 2);
    const TPictureData& J = *G->Pictures()[0];
    QCOMPARE(J.Width, 120);
    QCOMPARE(J.Height, 80);
    QVERIFY(J.IsBitmap);
    auto Check = [&](const QImage& Image) {
      const TRect Area = G->RangeBounds(2, 2, 4, 5);
      // Left half blue, right half yellow, stretched over the area.
      QVERIFY(HasNear(Image, {Area.Left + 5, Area.Top + 5, Area.Left + 10, Area.Top + 10}, RGB(0, 0, 255), 30));
      QVERIFY(HasNear(Image, {Area.Right - 10, Area.Bottom - 10, Area.Right - 5, Area.Bottom - 5}, RGB(255, 255, 0), 30));
      QVERIFY(!HasNear(Image, {Area.Right + 2, Area.Top, Area.Right + 10, Area.Bottom}, RGB(255, 255, 0), 30));
    };
    Check(Render(*G));
    G->SetTopRow(2);  // it moves with the cells
    Check(Render(*G));
    G->SetTopRow(1);
    // The PNG is left to OnFormatPicture: unread, it shows as an outline
    // over cells that are drawn as usual.
    QImage Image = Render(*G);
    const TRect PngArea = G->RangeBounds(2, 8, 3, 10);
    QCOMPARE(PixelAt(Image, PngArea.Left, PngArea.Top + 10), clBlack);
    QCOMPARE(PixelAt(Image, PngArea.Left + 10, PngArea.Top + 10), clWhite);
    bool Asked = false;
    G->OnFormatPicture = [&](TTabruneGrid&, TStream& S, TPicture& P, TXlsImgTypes Kind) {
      Asked = Kind == xli_Png;
      QByteArray Bytes(static_cast<int>(S.Size()), 0);
      S.ReadBuffer(Bytes.data(), Bytes.size());
      auto Bitmap = std::make_unique<TBitmap>();
      Bitmap->LoadFromImage(QImage::fromData(Bytes).convertToFormat(QImage::Format_RGB32));
      P.SetGraphic(std::move(Bitmap));
    };
    G->LoadSheet();
    QVERIFY(Asked);
    QCOMPARE(int(G->Pictures().size()), 2);
    Image = Render(*G);
    QVERIFY(PixelAt(Image, PngArea.Left + 30, PngArea.Top + 25) != clWhite);
  }

  // The fixture workbook (written by another program) drawn as python3-xlrd
  // reads it: every sheet's extent and column widths, solid fills, font
  // colours and borders of every cell, and the picture at its anchor.
  void fixtureWorkbookDrawsWhatXlrdReads() {
    TRig Rig;
    Rig.Open("preview/book.xls");
    auto G = MakeGrid(&Rig, 1000, 700);
    G->SetHideCursor(true);  // nothing of the selection over the cells
    std::ifstream Record(qbtest::DataPath("preview/book.xls.xlrd"));
    std::vector<std::vector<std::string>> Lines;
    for (std::string L; std::getline(Record, L);) Lines.push_back(SplitTabs(L));
    QVERIFY(Lines.size() > 50);
    int Sheet = 0, Checked = 0;
    QImage Image;
    std::vector<TXlsCellRange> Merged;
    auto InMerged = [&](int C, int R) {
      return std::any_of(Merged.begin(), Merged.end(),
                         [&](const auto& M) { return M.Left <= C && C <= M.Right && M.Top <= R && R <= M.Bottom; });
    };
    for (const auto& F : Lines) {
      const std::string& Kind = F[0];
      if (Kind == "sheet") {
        Sheet = std::stoi(F[1]);
        Rig.Import.SetActiveSheet(Sheet);
        G->LoadSheet();
        QCOMPARE(QString::fromStdU16String(Rig.Import.GetActiveSheetName()), QString::fromStdString(F[2]));
        QVERIFY(G->RowCount() - 1 >= std::stoi(F[3]));
        QVERIFY(G->ColCount() - 1 >= std::stoi(F[4]));
        Image = Render(*G);
        Merged.clear();
      } else if (Kind == "column") {
        const int C = std::stoi(F[2]);
        QCOMPARE(G->ColWidths(C), F[4] == "1" ? 0 : static_cast<int>(std::nearbyint(std::stoi(F[3]) * 7 / 256.0)));
      } else if (Kind == "merged") {
        Merged.push_back({std::stoi(F[2]), std::stoi(F[3]), std::stoi(F[4]), std::stoi(F[5])});
      } else if (Kind == "cell") {
        const int R = std::stoi(F[2]), C = std::stoi(F[3]);
        if (G->ColWidths(C) == 0) continue;
        const TRect Cell = G->CellRect(C, R);
        const std::string Fill = F[7], Font = F[9];
        const int Pattern = std::stoi(F[6]);
        if (Pattern == 1) QCOMPARE(Mode(Image, Inside(Cell)), HexColor(Fill));
        if (HaveFonts() && !F[5].empty() && std::stoi(F[4]) == 1 && Font != "-" && !InMerged(C, R))
          QVERIFY2(HasNear(Image, Inside(Cell), HexColor(Font), 60), (F[1] + " " + F[2] + " " + F[3]).c_str());
        if (!InMerged(C, R)) {
          // An automatic border colour is black.
          if (std::stoi(F[13]) > 0)
            QCOMPARE(PixelAt(Image, Cell.Right - 1, (Cell.Top + Cell.Bottom) / 2), F[14] == "-" ? clBlack : HexColor(F[14]));
          if (std::stoi(F[15]) > 0)
            QCOMPARE(PixelAt(Image, (Cell.Left + Cell.Right) / 2, Cell.Bottom - 1), F[16] == "-" ? clBlack : HexColor(F[16]));
        }
        ++Checked;
      } else if (Kind == "picture") {
        Rig.Import.SetActiveSheet(std::stoi(F[1]));
        G->LoadSheet();
        Image = Render(*G);
        const int C = F[2][0] - 'A' + 1, R = std::stoi(F[2].substr(1));
        const TRect Cell = G->CellRect(C, R);
        const int X = Cell.Left + std::stoi(F[3]), Y = Cell.Top + std::stoi(F[4]);
        // The picture's left half is blue, its right half yellow.
        QVERIFY(HasNear(Image, {X + 1, Y + 1, X + 6, Y + 6}, RGB(0, 0, 255), 30));
        QVERIFY(!HasNear(Image, {X - 6, Y - 6, X - 1, Y - 1}, RGB(0, 0, 255), 30));
        QVERIFY(HasNear(Image, {X + 30, Y + 10, X + 44, Y + 20}, RGB(255, 255, 0), 30));
      }
    }
    QVERIFY(Checked > 100);
  }

  // Colour indices past the palette (grid-colours.xls, made by python3-xlwt;
  // what each cell holds is in grid-colours.xlrd): 64 is the window text's
  // colour, 65 the window background's, and "automatic" (0x7F in a cell
  // format, 0x7FFF in a font) black for text, borders and a pattern's
  // colour and white for a pattern's background. Row 2's height word
  // carries the flag bit 15 over its 285 twips.
  void systemColoursAndFlaggedRowHeights() {
    TRig Rig;
    Rig.Open("tabrune/grid-colours.xls");
    auto G = MakeGrid(&Rig, 900, 400);
    G->SetHideCursor(true);
    QCOMPARE(G->RowHeights(2), 19);
    QCOMPARE(G->RowHeights(4), 40);
    QCOMPARE(G->RowHeights(3), 17);
    const TColor Blue = Rig.Import.GetColorPalette(5), Yellow = Rig.Import.GetColorPalette(6),
                 Red = Rig.Import.GetColorPalette(3);
    struct TCase {
      int Col, Row;
      const char16_t* Text;
      std::optional<TColor> Fill;
      TColor TextColor;
    };
    const TCase Cases[] = {
        {1, 1, u"solid 65", clWhite, clBlack},
        {1, 2, u"solid 64", clBlack, Red},
        {1, 3, u"solid 7F", clBlack, Red},
        {1, 4, u"solid yellow", Yellow, clBlack},
        // 25 %: a quarter of the pixels in the pattern's colour.
        {1, 5, u"25% 65 on 64", RGB(64, 64, 64), Red},
        {1, 6, u"25% 7F on 7F", RGB(191, 191, 191), Red},
        {2, 1, u"font 64", Blue, clBlack},
        {2, 2, u"font 65", Blue, clWhite},
        {2, 3, u"font 7FFF", Blue, clBlack},
        {2, 4, u"font red", Blue, Red},
    };
    const QImage Image = Render(*G);
    for (const TCase& C : Cases) {
      const std::string Where = WideToUtf8(C.Text);
      const TTabruneGrid::TCellDrawn D = G->CellDrawn(C.Col, C.Row);
      QCOMPARE(D.Text, std::u16string(C.Text));
      QCOMPARE(D.Drawn, std::u16string(C.Text));
      QVERIFY2(D.Fill == C.Fill, Where.c_str());
      QVERIFY2(D.TextColor == C.TextColor, Where.c_str());
      if (C.Fill && *C.Fill != RGB(64, 64, 64) && *C.Fill != RGB(191, 191, 191))
        QVERIFY2(Mode(Image, Inside(G->CellRect(C.Col, C.Row))) == *C.Fill, Where.c_str());
    }
    // The pattern as painted: a quarter white (65), the rest black (64).
    const TRect Pattern = Inside(G->CellRect(1, 5));
    const int Size = Pattern.Width() * Pattern.Height();
    const int White = Size - InkCount(Image, Pattern, clWhite), Black = Size - InkCount(Image, Pattern, clBlack);
    QVERIFY(White > Size / 8 && Black > 2 * White);
    // Borders: D1 right 65, bottom 64; D3 right 7F, bottom 65.
    auto RightEdge = [&](int Col, int Row) {
      const TRect Cell = G->CellRect(Col, Row);
      return PixelAt(Image, Cell.Right - 1, (Cell.Top + Cell.Bottom) / 2);
    };
    auto BottomEdge = [&](int Col, int Row) {
      const TRect Cell = G->CellRect(Col, Row);
      return PixelAt(Image, (Cell.Left + Cell.Right) / 2, Cell.Bottom - 1);
    };
    QCOMPARE(RightEdge(4, 1), clWhite);
    QCOMPARE(BottomEdge(4, 1), clBlack);
    QCOMPARE(RightEdge(4, 3), clBlack);
    QCOMPARE(BottomEdge(4, 3), clWhite);
    // An empty cell that is not filled shows nothing.
    const TTabruneGrid::TCellDrawn Empty = G->CellDrawn(3, 1);
    QVERIFY(Empty.Empty && !Empty.Fill && Empty.Drawn.empty());
  }

  // Rows of the default height (rows-default.xls and rows-tall.xls, made by
  // python3-xlwt; their ROW records as python3-xlrd reads them in NAME.xlrd,
  // the heights LibreOffice gives in NAME.lo): a height word without height
  // bits (0x8000) and a row without a ROW record, with cells or without,
  // are the sheet's default height; a hidden row is 0 pixels.
  void rowsOfTheDefaultHeight() {
    {
      TRig Rig;
      Rig.Open("tabrune/rows-tall.xls");  // DEFAULTROWHEIGHT 1026, no ROW records
      auto G = MakeGrid(&Rig);
      QCOMPARE(Rig.Import.GetDefaultRowHeight(), 1026);
      QCOMPARE(G->RowCount(), 6);
      QCOMPARE(G->DefaultRowHeight(), 68);
      for (int R = 1; R <= 5; ++R) QCOMPARE(G->RowHeights(R), 68);  // row 3 holds no cell
    }
    TRig Rig;
    Rig.Open("tabrune/rows-default.xls");  // DEFAULTROWHEIGHT 600
    auto G = MakeGrid(&Rig);
    QCOMPARE(G->DefaultRowHeight(), 40);
    const std::pair<int, int> Rows[] = {{1, 40}, {2, 40}, {3, 40}, {4, 40}, {5, 30},
                                        {6, 19}, {7, 0},  {8, 40}, {9, 40}, {10, 17}};
    for (const auto& [Row, Pixels] : Rows) {
      QVERIFY2(G->RowHeights(Row) == Pixels, std::to_string(Row).c_str());
      if (Row != 7) QCOMPARE(Rig.Import.GetRowHeight(Row), Pixels * 15);
    }
    // Sizes saved back change no height word: the words stay as read.
    G->SaveSizes();
    TMemoryStream Saved;
    Rig.File().Save("", &Saved);
    TRig Again;
    Again.OpenBytes(Saved.Bytes());
    TWorkSheet& Sheet = Again.Sheet();
    for (int Row = 0; Row < 7; ++Row) {
      const TRowRecord* R = Sheet.Cells().RowList().Find(Row);
      QVERIFY(R);
      QCOMPARE(R->GetWord(6), Row == 4 ? 450 : Row == 5 ? 0x8000 | 285 : 0x8000);
    }
  }

  // The colour indices 0-7 are the fixed colours whatever the palette
  // says, 63 and 8 the palette's (colours-fixed.xls, made by python3-xlwt
  // with a palette whose first eight colours are none of the fixed ones):
  // each row's border in column E drawn in the colour LibreOffice gives it
  // (colours-fixed.lo). Cells centred across a selection keep their own
  // fill (rows-default.xls, sheet "Across").
  void fixedColoursInBordersAndFillsAcrossTheSelection() {
    {
      TRig Rig;
      Rig.Open("tabrune/colours-fixed.xls");
      auto G = MakeGrid(&Rig, 900, 400);
      G->SetHideCursor(true);
      const QImage Image = Render(*G);
      std::ifstream Record(qbtest::DataPath("tabrune/colours-fixed.lo"));
      int Checked = 0;
      for (std::string Line; std::getline(Record, Line);) {
        const auto F = SplitTabs(Line);
        if (F.size() != 9 || F[0] != "cell" || F[3] != "5") continue;
        const TRect Cell = G->CellRect(5, std::stoi(F[2]));
        QCOMPARE(PixelAt(Image, Cell.Right - 1, (Cell.Top + Cell.Bottom) / 2), HexColor(F[7].substr(1)));
        QCOMPARE(PixelAt(Image, (Cell.Left + Cell.Right) / 2, Cell.Bottom - 1), HexColor(F[8].substr(1)));
        ++Checked;
      }
      QCOMPARE(Checked, 10);
    }
    TRig Rig;
    Rig.Open("tabrune/rows-default.xls");
    Rig.Import.SetActiveSheet(2);
    auto G = MakeGrid(&Rig, 900, 400);
    G->SetHideCursor(true);
    G->SetSelection({1, 6, 1, 6});
    const QImage Image = Render(*G);
    const TColor Green = Rig.Import.GetColorPalette(0x11 - 7);
    // A2 holds the text, unfilled; B2:E2 are green. A4 is green, B4:C4 not.
    const std::pair<TGridCoord, TColor> Cells[] = {{{2, 2}, Green}, {{3, 2}, Green}, {{4, 2}, Green},
                                                   {{5, 2}, Green}, {{1, 4}, Green}, {{2, 4}, clWhite},
                                                   {{3, 4}, clWhite}};
    for (const auto& [At, Fill] : Cells) {
      const TRect Cell = Inside(G->CellRect(At.X, At.Y));
      // The top corners, clear of the text.
      QCOMPARE(PixelAt(Image, Cell.Left + 1, Cell.Top + 1), Fill);
      QCOMPARE(PixelAt(Image, Cell.Right - 2, Cell.Top + 1), Fill);
      QVERIFY(G->CellDrawn(At.X, At.Y).Fill == (Fill == clWhite ? std::optional<TColor>() : Fill));
    }
    // The text is drawn once, centred across A2:E2, over the fills.
    if (!HaveFonts()) return;
    const TRect Range = G->RangeBounds(1, 2, 5, 2);
    int Left = Range.Right, Right = Range.Left;
    for (int Y = Range.Top; Y < Range.Bottom; ++Y)
      for (int X = Range.Left; X < Range.Right; ++X)
        if (const TColor P = PixelAt(Image, X, Y); GetRValue(P) < 100 && GetGValue(P) < 100 && GetBValue(P) < 100) {
          Left = std::min(Left, X);
          Right = std::max(Right, X);
        }
    QVERIFY(Left < Right);
    QVERIFY(std::abs((Left + Right + 1) / 2 - (Range.Left + Range.Right) / 2) <= 3);
  }

  // A workbook whose dates count from 1904 (formats1904, made by
  // python3-xlwt) shows them as LibreOffice does (formats1904.shown).
  void datesOfA1904Workbook() {
    TRig Rig;
    Rig.OpenBytes(tbrtest::CompoundOf(qbtest::ReadFileBytes(qbtest::DataPath("tabrune/formats1904.biff"))));
    auto G = MakeGrid(&Rig);
    // Row 2 has the format yyyy-mm-dd hh:mm, each value in its own column.
    const std::u16string Expected[] = {u"1904-01-01 00:00", u"1904-01-02 12:00", u"2008-03-06 18:00",
                                       u"1904-01-04 00:00"};
    for (int C = 1; C <= 4; ++C) QCOMPARE(G->CellDrawn(C, 2).Text, Expected[C - 1]);
  }

  // Damaged workbooks load, or fail with an error, and paint: no crash,
  // no hang, no extent beyond a sheet's.
  void damagedWorkbooksPaint() {
    const auto File = qbtest::ReadFileBytes(qbtest::DataPath("preview/book.xls"));
    const tbrtest::TBytes Stream = tbrtest::WorkbookStreamOf(File);
    std::mt19937 Random(22062024);
    auto G = MakeGrid(nullptr, 500, 300);
    int Painted = 0;
    for (int i = 0; i < 250; ++i) {
      tbrtest::TBytes Bytes = Stream;
      tbrtest::MutateBytes(Bytes, Random);
      TRig Rig;
      G->SetTabruneImport(&Rig.Import);
      try {
        Rig.OpenBytes(tbrtest::CompoundOf(Bytes));
      } catch (const std::exception&) {
        G->LoadSheet();  // a failed open shows nothing of the file
        QCOMPARE(G->RowCount(), 2);
        G->SetTabruneImport(nullptr);
        continue;
      }
      const int Sheets = std::min(Rig.Import.GetSheetCount(), 3);
      for (int S = 1; S <= Sheets; ++S) {
        try {
          Rig.Import.SetActiveSheet(S);
          G->LoadSheet();
        } catch (const std::exception&) {
          QVERIFY(!G->SheetLoaded());
        }
        QVERIFY(G->ColCount() <= 257);
        QVERIFY(G->RowCount() <= 65537);
        Render(*G);
        ++Painted;
      }
      G->SetTabruneImport(nullptr);
    }
    QVERIFY(Painted > 50);
  }

  void headingsNameTheColumnsAndRows() {
    const std::pair<int, const char16_t*> Cases[] = {{1, u"A"},   {26, u"Z"},   {27, u"AA"},   {28, u"AB"},
                                                     {52, u"AZ"}, {53, u"BA"},  {256, u"IV"},  {702, u"ZZ"},
                                                     {703, u"AAA"}, {728, u"AAZ"}};
    for (const auto& [Col, Text] : Cases) QCOMPARE(TTabruneGrid::HeadingText(Col, 0), std::u16string(Text));
    QCOMPARE(TTabruneGrid::HeadingText(0, 65536), std::u16string(u"65536"));
    QCOMPARE(TTabruneGrid::HeadingText(0, 0), std::u16string());
  }

  void Screenshot() {
    const char* Path = std::getenv("QB_GRID_SCREENSHOT");
    if (!Path) QSKIP("set QB_GRID_SCREENSHOT=path.png to write screenshots of the fixture workbooks");
    TRig Rig;
    Rig.Open("preview/book.xls");
    for (int S = 1; S <= Rig.Import.GetSheetCount(); ++S) {
      Rig.Import.SetActiveSheet(S);
      auto G = MakeGrid(&Rig, 900, 520);
      QVERIFY(G->grab().save(QString::fromLocal8Bit(Path).replace(".png", QString("-%1.png").arg(S))));
    }
    // The fitting fixture at zoom 100 and 200.
    TRig Fit;
    Fit.Open("tabrune/grid-fit.xls");
    auto G = MakeGrid(&Fit, 900, 300);
    for (const int Zoom : {100, 200}) {
      G->SetZoom(Zoom);
      QVERIFY(G->grab().save(QString::fromLocal8Bit(Path).replace(".png", QString("-fit-%1.png").arg(Zoom))));
    }
  }
};

QTEST_MAIN(TTabruneGridTest)
#include "TabruneGridTest.moc"
