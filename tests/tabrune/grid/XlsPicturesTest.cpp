// Pictures of a sheet loaded by their kind, and the 8 x 8 brushes of the
// cell fill patterns.
#include <QTest>

#include <functional>
#include <memory>

#include "Classes.h"
#include "GraphicsJPEG.h"
#include "TestSupport.h"
#include "UXlsPictures.h"

namespace {

TMemoryStream StreamOf(const std::string& DataName, std::size_t Cut = 0) {
  TMemoryStream S;
  auto Bytes = qbtest::ReadFileBytes(qbtest::DataPath(DataName));
  if (Cut) Bytes.resize(Cut);
  S.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  S.SetPosition(0);
  return S;
}

// The image a loaded picture shows, as drawn at its own size.
QImage Shown(TPicture& Picture) {
  QImage Image(Picture.Width(), Picture.Height(), QImage::Format_RGB32);
  Image.fill(Qt::white);
  TCanvas Canvas(&Image);
  Picture.Graphic()->Draw(Canvas, Rect(0, 0, Image.width(), Image.height()));
  return Image;
}

constexpr TColor F = 0x0000FF, B = 0x00FF00;

}  // namespace

class TXlsPicturesTest : public QObject {
  Q_OBJECT

private slots:
  void jpegAndBitmapAreReadByTheirClasses() {
    struct TCase {
      const char* File;
      const char* Pam;
      TXlsImgTypes Kind;
      const char* Class;
    } Cases[] = {
        {"preview/baseline.jpg", "preview/baseline.pam", xli_Jpeg, "TJPEGImage"},
        {"preview/progressive.jpg", "preview/progressive.pam", xli_Jpeg, "TJPEGImage"},
        {"preview/bmp24.bmp", "preview/bmp24.pam", xli_Bmp, "TBitmap"},
        {"preview/bmp8.bmp", "preview/bmp8.pam", xli_Bmp, "TBitmap"},
    };
    for (const auto& C : Cases) {
      TMemoryStream S = StreamOf(C.File);
      TPicture Picture;
      QVERIFY2(LoadSheetPicture(S, C.Kind, Picture), C.File);
      QCOMPARE(Picture.Graphic()->ClassName(), std::string(C.Class));
      const std::string Difference = qbtest::DifferenceOverWhite(Shown(Picture), qbtest::ReadPam(qbtest::DataPath(C.Pam)));
      QVERIFY2(Difference.empty(), (std::string(C.File) + ": " + Difference).c_str());
    }
  }

  void otherKindsAreLeftToTheCaller() {
    // A PNG (even one that the program could read), metafiles and unknown
    // kinds are not handled: the picture keeps what it had.
    for (const TXlsImgTypes Kind : {xli_Png, xli_Emf, xli_Wmf, xli_Unknown}) {
      TMemoryStream S = StreamOf("preview/alpha.png");
      TPicture Picture;
      Picture.SetGraphic(std::make_unique<TBitmap>(3, 2));
      QVERIFY(!LoadSheetPicture(S, Kind, Picture));
      QCOMPARE(Picture.Width(), 3);
      QCOMPARE(S.Position(), std::int64_t(0));
    }
    // The kind decides, not the bytes: a JPEG said to be a bitmap fails.
    TMemoryStream S = StreamOf("preview/baseline.jpg");
    TPicture Picture;
    QVERIFY_THROWS_EXCEPTION(EInvalidGraphic, LoadSheetPicture(S, xli_Bmp, Picture));
    QCOMPARE(Picture.Graphic(), nullptr);
  }

  void damagedPicturesRaiseAndChangeNothing() {
    for (const auto& [File, Kind] : {std::pair{"preview/baseline.jpg", xli_Jpeg}, std::pair{"preview/bmp24.bmp", xli_Bmp}}) {
      for (const std::size_t Cut : {std::size_t(1), std::size_t(40), std::size_t(200)}) {
        TMemoryStream S = StreamOf(File, Cut);
        TPicture Picture;
        Picture.SetGraphic(std::make_unique<TBitmap>(3, 2));
        QVERIFY_THROWS_EXCEPTION(EInvalidGraphic, LoadSheetPicture(S, Kind, Picture));
        QCOMPARE(Picture.Width(), 3);
      }
    }
  }

  void fillPatternsHaveTheirShapes() {
    // What each pattern is, told by how its pixels relate rather than
    // pixel by pixel: how many are foreground, and which shifts of the
    // bitmap leave it unchanged.
    using TPixels = std::function<bool(int, int)>;
    struct TCase {
      int Pattern;
      int Foreground;  // of 64
      std::function<bool(const TPixels&)> Shape;
    };
    auto Period = [](int DX, int DY) {
      return [=](const TPixels& Fg) {
        for (int Y = 0; Y < 8; ++Y)
          for (int X = 0; X < 8; ++X)
            if (Fg(X, Y) != Fg((X + DX) % 8, (Y + DY) % 8)) return false;
        return true;
      };
    };
    auto All = [](auto... Tests) { return [=](const TPixels& Fg) { return (Tests(Fg) && ...); }; };
    auto Not = [](auto Test) { return [=](const TPixels& Fg) { return !Test(Fg); }; };
    auto RowsPlain = [](const TPixels& Fg) {
      for (int Y = 0; Y < 8; ++Y)
        for (int X = 1; X < 8; ++X)
          if (Fg(X, Y) != Fg(0, Y)) return false;
      return true;
    };
    auto ColsPlain = [](const TPixels& Fg) {
      for (int X = 0; X < 8; ++X)
        for (int Y = 1; Y < 8; ++Y)
          if (Fg(X, Y) != Fg(X, 0)) return false;
      return true;
    };
    const TCase Cases[] = {
        {1, 0, Period(1, 0)},
        {2, 64, Period(1, 0)},
        {3, 32, All(Period(1, 1), Not(Period(1, 0)))},                       // 50 %: a checkerboard
        {4, 48, All(Period(2, 1), Period(0, 2), Not(Period(2, 0)))},         // 75 %: a lattice of holes
        {5, 16, All(Period(2, 1), Period(0, 2), Not(Period(2, 0)))},         // 25 %: a lattice of dots
        {6, 32, All(RowsPlain, Period(0, 4), Not(Period(0, 1)))},            // horizontal stripe
        {7, 32, All(ColsPlain, Period(4, 0), Not(Period(1, 0)))},            // vertical stripe
        {8, 32, All(Period(1, 1), Not(Period(1, 0)), Not(Period(7, 1)))},    // reverse diagonal: down to the right
        {9, 32, All(Period(7, 1), Not(Period(1, 0)), Not(Period(1, 1)))},    // diagonal: down to the left
        {10, 32, All(Period(4, 0), Period(0, 4), Not(Period(1, 1)))},        // crosshatch of 2 x 2 blocks
        {11, 48, All(Period(4, 0), Period(2, 2), Not(Period(0, 2)))},        // thick crosshatch
        {12, 16, All(RowsPlain, Period(0, 4), Not(Period(0, 1)))},           // thin horizontal stripe
        {13, 16, All(ColsPlain, Period(4, 0), Not(Period(1, 0)))},           // thin vertical stripe
        {14, 16, All(Period(1, 1), Not(Period(1, 0)))},                      // thin reverse diagonal
        {15, 16, All(Period(7, 1), Not(Period(1, 0)))},                      // thin diagonal
        {16, 28, All(Period(4, 0), Period(0, 4), Not(RowsPlain))},           // thin horizontal crosshatch
        {17, 24, All(Period(4, 0), Period(0, 4), Not(Period(2, 0)))},        // thin diagonal crosshatch
        {18, 8, All(Period(4, 0), Period(0, 4), Not(Period(2, 0)))},         // 12.5 %
        {19, 4, All(Period(4, 2), Not(Period(4, 0)), Not(Period(0, 2)))},    // 6.25 %: staggered dots
    };
    for (const TCase& C : Cases) {
      const auto Bitmap = CreateFillPatternBitmap(C.Pattern, F, B);
      QCOMPARE(Bitmap->Width(), 8);
      QCOMPARE(Bitmap->Height(), 8);
      int Count = 0;
      bool TwoColours = true;
      for (int Y = 0; Y < 8; ++Y)
        for (int X = 0; X < 8; ++X) {
          const TColor P = Bitmap->Canvas().Pixel(X, Y);
          Count += P == F;
          TwoColours = TwoColours && (P == F || P == B);
        }
      const TPixels Fg = [&](int X, int Y) { return Bitmap->Canvas().Pixel(X, Y) == F; };
      QVERIFY2(TwoColours, std::to_string(C.Pattern).c_str());
      QCOMPARE(Count, C.Foreground);
      QVERIFY2(C.Shape(Fg), std::to_string(C.Pattern).c_str());
    }
    // The 6.25 % dots and the 12.5 % corner: the first pixel is foreground.
    QCOMPARE(CreateFillPatternBitmap(19, F, B)->Canvas().Pixel(0, 0), F);
    QCOMPARE(CreateFillPatternBitmap(18, F, B)->Canvas().Pixel(0, 0), F);
    // Values past the table give a plain white bitmap.
    for (const int Pattern : {0, 20, 255, -3}) {
      const auto Bitmap = CreateFillPatternBitmap(Pattern, F, B);
      for (int Y = 0; Y < 8; ++Y)
        for (int X = 0; X < 8; ++X) QCOMPARE(Bitmap->Canvas().Pixel(X, Y), clWhite);
    }
  }
};

QTEST_MAIN(TXlsPicturesTest)
#include "XlsPicturesTest.moc"
