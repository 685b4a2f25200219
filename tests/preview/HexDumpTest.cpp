/*
 * Exercises the Qt hex viewer. It compares line texts with xxd's default layout, checks the
 * character column, and checks how the control's width picks 1 to 32 bytes per line. It also
 * covers keyboard, scroll bar and mouse movement of the top and current lines, painting, and
 * clamping of the data size. TDump owns a shown viewer whose bytes live in the viewer's own
 * stream, and its helpers resize the control and process events so the layout is recomputed before
 * each check.
 */
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <random>

#include "HexDump.h"

namespace {

// A shown hex viewer holding a copy of Bytes in its own stream.
struct TDump {
  std::unique_ptr<THexDump> Dump = std::make_unique<THexDump>();
  // The control is shown at 600x300, so layout and painting run against a real size.
  explicit TDump(const std::vector<std::uint8_t>& Bytes = {}) {
    Dump->resize(600, 300);
    Dump->show();
    Load(Bytes);
  }
  // Clears the viewer's stream and copies Bytes in. It then points the viewer at the stream's
  // bytes and sets the size; the address comes first because the size is clamped to the bytes
  // given.
  void Load(const std::vector<std::uint8_t>& Bytes) {
    Dump->Stream().Clear();
    if (!Bytes.empty()) Dump->Stream().WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    Dump->SetAddress(Dump->Stream().Bytes());
    Dump->SetDataSize(static_cast<std::int32_t>(Bytes.size()));
  }
  // Resizes the control so that its client area holds exactly N bytes per line.
  void SetBytesPerLine(int N) {
    // A byte takes three characters (two digits and a separator), or four with its character, plus
    // eight for the address. For example, 16 bytes with both columns need 8 + 64 = 72 items. Half
    // an item and the frame width Extra are added on top.
    const int Chars = (Dump->ShowAddress() ? 8 : 0) + N * (Dump->ShowCharacters() ? 4 : 3);
    const int Extra = Dump->width() - Dump->viewport()->width();
    Dump->resize(Chars * Dump->ItemWidth() + Dump->ItemWidth() / 2 + Extra, Dump->height());
    QCoreApplication::processEvents();
  }
  void SetVisibleRows(int Rows) {
    const int Extra = Dump->height() - Dump->viewport()->height();
    // Applies the same sizing to rows: Rows full items, plus half an item and the height outside
    // the viewport.
    Dump->resize(Dump->width(), Rows * Dump->ItemHeight() + Dump->ItemHeight() / 2 + Extra);
    QCoreApplication::processEvents();
  }
};

// Produces the same bytes for a given Seed on every run.
std::vector<std::uint8_t> RandomBytes(std::size_t N, unsigned Seed) {
  std::mt19937 Gen(Seed);
  std::vector<std::uint8_t> Bytes(N);
  for (auto& B : Bytes) B = static_cast<std::uint8_t>(Gen() & 0xFF);
  return Bytes;
}

// One line as xxd prints it with its defaults: "00000010: 4142 4344 ...  AB..".
std::string XxdLine(const std::vector<std::uint8_t>& Bytes, std::size_t Offset) {
  // 24 characters hold "%08zx:" for any 64-bit offset: 16 digits, the colon and the terminating
  // zero.
  char Buf[24];  // room for the widest offset
  std::snprintf(Buf, sizeof Buf, "%08zx:", Offset);
  std::string Line = Buf;
  // Stops at the end of Bytes, so the last line may be short.
  for (std::size_t i = Offset; i < std::min(Bytes.size(), Offset + 16); ++i) {
    // A space before every second byte groups the digits two bytes at a time.
    if ((i - Offset) % 2 == 0) Line += ' ';
    std::snprintf(Buf, sizeof Buf, "%02x", Bytes[i]);
    Line += Buf;
  }
  return Line;  // the character column differs by design and is checked on its own
}

// The hex digits of an xxd line, upper-cased.
std::string XxdHexDigits(const std::string& Line) {
  std::string Digits;
  // Takes everything after the first colon; if there is none, npos + 1 wraps to 0 and the whole
  // line is used.
  for (char C : Line.substr(Line.find(':') + 1))
    if (C != ' ') Digits += static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return Digits;
}

std::string WithoutTabs(std::string S) {
  // LineData separates bytes with tabs, so removing them leaves the bare digits for comparison.
  S.erase(std::remove(S.begin(), S.end(), '\t'), S.end());
  return S;
}

bool AllPixels(const QImage& Image, const QRect& Area, QRgb Colour) {
  // Bounds are inclusive because QRect's bottom() and right() are the last pixels inside.
  for (int y = Area.top(); y <= Area.bottom(); ++y)
    for (int x = Area.left(); x <= Area.right(); ++x)
      if (Image.pixel(x, y) != Colour) return false;
  return true;
}

}  // namespace

class THexDumpTest : public QObject {
  Q_OBJECT

private slots:
  void linesMatchXxdForSixteenBytesPerLine() {
    const auto Bytes = RandomBytes(1000, 7);
    TDump D(Bytes);
    D.SetBytesPerLine(16);
    QCOMPARE(D.Dump->BytesPerLine(), 16);
    // 1000 bytes at 16 per line make 62 full lines plus one line of 8 bytes, 63 in all.
    QCOMPARE(D.Dump->LineCount(), 63);
    for (int Line = 0; Line < D.Dump->LineCount(); ++Line) {
      const std::string Xxd = XxdLine(Bytes, static_cast<std::size_t>(Line) * 16);
      QCOMPARE(QString::fromStdString(D.Dump->LineAddr(Line)),
               QString::fromStdString(Xxd.substr(0, 9)).toUpper());
      QCOMPARE(QString::fromStdString(WithoutTabs(D.Dump->LineData(Line))),
               QString::fromStdString(XxdHexDigits(Xxd)));
      // Two digits per byte with a tab between two bytes.
      const std::string Data = D.Dump->LineData(Line);
      // Digits sit at positions 3k and 3k+1, so positions 2, 5, 8 and so on must be tabs.
      for (std::size_t i = 2; i < Data.size(); i += 3) QCOMPARE(Data[i], '\t');
    }
  }

  void seventeenBytesGiveAOneByteSecondLine() {
    std::vector<std::uint8_t> Bytes(17, 0x30);
    Bytes[16] = 0x41;
    TDump D(Bytes);
    D.SetBytesPerLine(16);
    QCOMPARE(D.Dump->LineCount(), 2);
    QCOMPARE(D.Dump->LineAddr(1), std::string("00000010:"));
    QCOMPARE(D.Dump->LineData(1), std::string("41"));
    QCOMPARE(D.Dump->LineChars(1), std::string("A"));
    // A full 16-byte line has 32 digits and 15 tabs, 47 characters.
    QCOMPARE(D.Dump->LineData(0).size(), std::size_t(16 * 3 - 1));
    QCOMPARE(D.Dump->LineChars(0), std::string(16, '0'));
    // A line past the end gives an empty address.
    QCOMPARE(D.Dump->LineAddr(2), std::string());
  }

  // Printable bytes show as themselves, except that '-' (0x2D) and '~' (0x7E) show as dots, as do
  // control bytes and bytes from 0x80 up.
  void charactersOfBytes_data() {
    QTest::addColumn<int>("Byte");
    QTest::addColumn<QString>("Hex");
    QTest::addColumn<QString>("Char");
    const struct {
      int Byte;
      const char* Hex;
      const char* Char;
    } Cases[] = {
        {0x41, "41", "A"}, {0x2D, "2D", "."}, {0x20, "20", " "}, {0x2C, "2C", ","}, {0x2E, "2E", "."},
        {0x2F, "2F", "/"}, {0x3F, "3F", "?"}, {0x39, "39", "9"}, {0x7A, "7A", "z"}, {0x7E, "7E", "."},
        {0x00, "00", "."}, {0x0A, "0A", "."}, {0x80, "80", "."}, {0xFF, "FF", "."},
    };
    for (const auto& C : Cases) QTest::newRow(C.Hex) << C.Byte << C.Hex << C.Char;
  }
  void charactersOfBytes() {
    QFETCH(int, Byte);
    QFETCH(QString, Hex);
    QFETCH(QString, Char);
    TDump D({static_cast<std::uint8_t>(Byte)});
    QCOMPARE(QString::fromStdString(D.Dump->LineData(0)), Hex);
    QCOMPARE(QString::fromStdString(D.Dump->LineChars(0)), Char);
  }

  void bytesPerLineStaysBetweenOneAndThirtyTwo() {
    TDump D(RandomBytes(100, 1));
    // A 10-pixel width still gives one byte per line (100 lines). A very wide control caps at 32
    // bytes, so 100 bytes need 4 lines.
    D.Dump->resize(10, 200);
    QCoreApplication::processEvents();
    QCOMPARE(D.Dump->BytesPerLine(), 1);
    QCOMPARE(D.Dump->LineCount(), 100);
    D.Dump->resize(5000, 200);
    QCoreApplication::processEvents();
    QCOMPARE(D.Dump->BytesPerLine(), 32);
    QCOMPARE(D.Dump->LineCount(), 4);
    // Without the character column a byte takes three characters.
    D.Dump->SetShowCharacters(false);
    D.SetBytesPerLine(10);
    QCOMPARE(D.Dump->BytesPerLine(), 10);
    D.Dump->SetShowAddress(false);
    D.SetBytesPerLine(7);
    QCOMPARE(D.Dump->BytesPerLine(), 7);
  }

  void emptyDataShowsBlankRowsAndNeverGoesAboveTheFirstLine() {
    TDump D;
    QCOMPARE(D.Dump->LineCount(), 0);
    QVERIFY(!D.Dump->HasData());
    // With no data, setting the lines is clamped to 0, lines out of range give empty text, and the
    // viewport paints only white.
    D.Dump->SetTopLine(5);
    D.Dump->SetCurrentLine(3);
    QCOMPARE(D.Dump->TopLine(), 0);
    QCOMPARE(D.Dump->CurrentLine(), 0);
    QTest::keyClick(D.Dump.get(), Qt::Key_End);
    QTest::keyClick(D.Dump.get(), Qt::Key_Up);
    QCOMPARE(D.Dump->TopLine(), 0);
    QCOMPARE(D.Dump->LineAddr(0), std::string());
    QCOMPARE(D.Dump->LineData(-1), std::string());
    QCOMPARE(D.Dump->verticalScrollBar()->maximum(), 0);
    const QImage Image = D.Dump->viewport()->grab().toImage();
    QVERIFY(AllPixels(Image, Image.rect(), qRgb(255, 255, 255)));
  }

  void paintsTheVisibleLines() {
    TDump D(RandomBytes(64, 3));
    const QImage Image = D.Dump->viewport()->grab().toImage();
    const QRect FirstRow(0, 0, Image.width(), D.Dump->ItemHeight());
    QVERIFY(!AllPixels(Image, FirstRow, qRgb(255, 255, 255)));
    // Rows after the last line stay blank.
    const int Lines = D.Dump->LineCount();
    // 64 bytes need only a few lines; the check needs at least one whole row below them to
    // inspect.
    QVERIFY(Lines < D.Dump->VisibleLines() - 1);
    const QRect Below(0, Lines * D.Dump->ItemHeight(), Image.width(), Image.height() - Lines * D.Dump->ItemHeight());
    QVERIFY(AllPixels(Image, Below, qRgb(255, 255, 255)));
  }

  void newDataStartsAgainAtTheFirstLine() {
    TDump D(RandomBytes(16000, 4));
    D.Dump->SetTopLine(500);
    D.Dump->SetCurrentLine(520);
    QVERIFY(D.Dump->TopLine() > 0);
    D.Load(RandomBytes(10, 5));
    // New data resets the top line, the current line and the scroll bar to 0.
    QCOMPARE(D.Dump->TopLine(), 0);
    QCOMPARE(D.Dump->CurrentLine(), 0);
    QCOMPARE(D.Dump->verticalScrollBar()->value(), 0);
    QCOMPARE(D.Dump->LineCount(), 1);
  }

  void dataSizeNeverExceedsTheBytesGiven() {
    TDump D;
    std::vector<std::uint8_t> Bytes(10, 0x41);
    D.Dump->SetAddress(Bytes);
    // 100 requested over 10 bytes is clamped to 10, and a negative size is clamped to 0, as is any
    // size without bytes.
    D.Dump->SetDataSize(100);
    QCOMPARE(D.Dump->DataSize(), 10);
    D.Dump->SetDataSize(-5);
    QCOMPARE(D.Dump->DataSize(), 0);
    D.Dump->SetAddress({});
    D.Dump->SetDataSize(10);
    QCOMPARE(D.Dump->DataSize(), 0);
    QVERIFY(!D.Dump->HasData());
  }

  void newBytesAreNeverReadPastTheirEnd() {
    // A smaller block, or none, given before its size: lines and painting
    // keep to the bytes that are there.
    TDump D(RandomBytes(4000, 7));
    const std::vector<std::uint8_t> Small(10, 0x41);
    // Changing the address alone shrinks the data size to the new block, without a call to
    // SetDataSize.
    D.Dump->SetAddress(Small);
    QCOMPARE(D.Dump->DataSize(), 10);
    QCOMPARE(D.Dump->LineCount(), 1);
    QCOMPARE(D.Dump->LineChars(0), std::string(10, 'A'));
    QVERIFY(D.Dump->LineData(1).empty());
    // grab() paints the control, so painting runs over the smaller block and then over no block at
    // all.
    D.Dump->grab();
    D.Dump->SetAddress({});
    QCOMPARE(D.Dump->DataSize(), 0);
    QVERIFY(D.Dump->LineData(0).empty());
    D.Dump->grab();
  }

  void keysKeepTheCurrentLineVisible() {
    TDump D(RandomBytes(200 * 16, 6));
    D.SetBytesPerLine(16);
    D.SetVisibleRows(10);
    const int Visible = D.Dump->VisibleLines();
    QVERIFY(Visible >= 10);
    auto CheckVisible = [&] {
      const int Top = D.Dump->TopLine(), Cur = D.Dump->CurrentLine();
      // The current line must lie between the top line and Visible - 2 lines below it.
      return Top <= Cur && Cur <= Top + Visible - 2;
    };
    for (int i = 1; i < 200; ++i) {
      const int Top = D.Dump->TopLine();
      QTest::keyClick(D.Dump.get(), Qt::Key_Down);
      QCOMPARE(D.Dump->CurrentLine(), i);
      QVERIFY(CheckVisible());
      // Each Down moves the top line by at most one, and the scroll bar's value tracks the top
      // line.
      QVERIFY(D.Dump->TopLine() - Top <= 1);
      QCOMPARE(D.Dump->verticalScrollBar()->value(), D.Dump->TopLine());
    }
    // Down on the last line leaves the current line there.
    QTest::keyClick(D.Dump.get(), Qt::Key_Down);
    QCOMPARE(D.Dump->CurrentLine(), 199);
    for (int i = 198; i >= 0; --i) {
      QTest::keyClick(D.Dump.get(), Qt::Key_Up);
      QCOMPARE(D.Dump->CurrentLine(), i);
      QVERIFY(CheckVisible());
    }
    QTest::keyClick(D.Dump.get(), Qt::Key_PageDown);
    QCOMPARE(D.Dump->CurrentLine(), Visible);
    QVERIFY(CheckVisible());
    QTest::keyClick(D.Dump.get(), Qt::Key_End);
    QCOMPARE(D.Dump->CurrentLine(), 199);
    QVERIFY(CheckVisible());
    QTest::keyClick(D.Dump.get(), Qt::Key_PageUp);
    QCOMPARE(D.Dump->CurrentLine(), 199 - Visible);
    QVERIFY(CheckVisible());
    QTest::keyClick(D.Dump.get(), Qt::Key_Home);
    QCOMPARE(D.Dump->CurrentLine(), 0);
    QCOMPARE(D.Dump->TopLine(), 0);
  }

  void aTinyControlStillShowsTheCurrentLine() {
    TDump D(RandomBytes(50 * 16, 8));
    D.SetBytesPerLine(16);
    // Leaves 2 pixels of viewport, less than a row; VisibleLines is still 1, so each Down must
    // scroll the current line to the top.
    D.Dump->resize(D.Dump->width(), D.Dump->height() - D.Dump->viewport()->height() + 2);
    QCoreApplication::processEvents();
    QCOMPARE(D.Dump->VisibleLines(), 1);
    for (int i = 1; i <= 5; ++i) {
      QTest::keyClick(D.Dump.get(), Qt::Key_Down);
      QCOMPARE(D.Dump->TopLine(), D.Dump->CurrentLine());
    }
  }

  void scrollBarMovesTheTopLine() {
    TDump D(RandomBytes(100 * 16, 9));
    D.SetBytesPerLine(16);
    QScrollBar* Bar = D.Dump->verticalScrollBar();
    QCOMPARE(Bar->minimum(), 0);
    // With 100 lines the maximum is 99, so the top line can reach every line index; one page is
    // VisibleLines - 1.
    QCOMPARE(Bar->maximum(), 99);
    QCOMPARE(Bar->pageStep(), D.Dump->VisibleLines() - 1);
    Bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(D.Dump->TopLine(), 1);
    Bar->setValue(60);
    QCOMPARE(D.Dump->TopLine(), 60);
    Bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(D.Dump->TopLine(), 59);
    // Wider lines mean fewer of them; the top line follows the shorter range.
    D.SetBytesPerLine(32);
    // At 32 bytes per line, 1600 bytes make 50 lines, so the maximum becomes 49.
    QCOMPARE(Bar->maximum(), 49);
    QVERIFY(D.Dump->TopLine() <= 49);
  }

  void clickMakesTheLineCurrent() {
    TDump D(RandomBytes(100 * 16, 10));
    D.SetBytesPerLine(16);
    D.Dump->SetTopLine(20);
    QTest::mouseClick(D.Dump->viewport(), Qt::LeftButton, {}, QPoint(30, 3 * D.Dump->ItemHeight() + 2));
    QCOMPARE(D.Dump->CurrentLine(), 23);
    QVERIFY(D.Dump->hasFocus());
  }

  void createdOnItsPanelInAFixedFont() {
    QWidget Panel;
    // CreateHexDump is expected to put the viewer first in a layout on Panel.
    THexDump* Dump = CreateHexDump(&Panel);
    QCOMPARE(Dump->parentWidget(), &Panel);
    QVERIFY(Panel.layout() != nullptr);
    QCOMPARE(Panel.layout()->indexOf(Dump), 0);
    // The columns line up when narrow and wide characters take one width,
    // whatever the font database says about the family.
    const QFontMetrics M(Dump->font());
    // When 'i' and 'W' differ in width, the test fails only if some family on the machine has even
    // advances according to HasEvenAdvances; otherwise it is skipped.
    if (M.horizontalAdvance(QLatin1Char('i')) != M.horizontalAdvance(QLatin1Char('W'))) {
      bool AnyEven = false;
      for (const QString& Family : QFontDatabase::families()) AnyEven = AnyEven || HasEvenAdvances(QFont(Family));
      if (!AnyEven) QSKIP("no font family on this machine has characters of one width");
      QFAIL("the hex viewer's font has characters of different widths");
    }
    QCOMPARE(M.horizontalAdvance(QLatin1Char('.')), M.horizontalAdvance(QLatin1Char('M')));
    QCOMPARE(M.horizontalAdvance(QLatin1Char(' ')), M.horizontalAdvance(QLatin1Char('0')));
    QVERIFY(Dump->ShowCharacters());
    QVERIFY(Dump->ShowAddress());
    // The defaults checked here are a single border and a white background.
    QCOMPARE(Dump->Border(), THexDump::bsSingle);
    QCOMPARE(Dump->Color(), QColor(Qt::white));
    QVERIFY(Dump->ItemHeight() > 2);
    QVERIFY(Dump->ItemWidth() > 1);
  }
};

QTEST_MAIN(THexDumpTest)
#include "HexDumpTest.moc"
