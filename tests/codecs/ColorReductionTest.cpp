#include <gtest/gtest.h>

#include <cmath>

#include "ColorLookup.h"
#include "DIBAccess.h"
#include "Dithering.h"
#include "GraphicsTestSupport.h"
#include "LEReader.h"

using namespace qbtest;

namespace {

// A 24-bit bitmap whose pixel (x, y) is Color(x, y).
template <class F>
TBitmap Picture(int W, int H, F Color) {
  TBitmap B(W, H, pf24bit);
  for (int Y = 0; Y < H; ++Y) {
    std::uint8_t* Row = B.ScanLine(Y);
    for (int X = 0; X < W; ++X) {
      const TColor C = Color(X, Y);
      Row[3 * X] = GetBValue(C);
      Row[3 * X + 1] = GetGValue(C);
      Row[3 * X + 2] = GetRValue(C);
    }
  }
  return B;
}

std::vector<std::uint8_t> Indices(const TBitmap& B) {
  std::vector<std::uint8_t> Out;
  for (int Y = 0; Y < B.Height(); ++Y) Out.insert(Out.end(), B.ScanLine(Y), B.ScanLine(Y) + B.Width());
  return Out;
}

template <class E, class F>
void ExpectGIFError(F&& Call, const char* Text) {
  try {
    Call();
    ADD_FAILURE() << "no error, expected " << Text;
  } catch (const E& Error) {
    EXPECT_STREQ(Error.what(), Text);
  }
}

}  // namespace

// ---------------------------------------------------------------- bitmap access

TEST(DIBWriter, EightBitsWithASmallPalette) {
  std::vector<TColor> Colors;
  for (int i = 0; i < 16; ++i) Colors.push_back(RGB(std::uint8_t(i * 16), 1, 2));
  const TPalette P = TPalette::FromColors(Colors);
  TBitmap Target;
  TDIBWriter W(Target, P, 3, 5, pf8bit);
  EXPECT_EQ(W.InfoSize(), 1064u);
  EXPECT_EQ(W.PixelsSize(), 8u * 3);
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 5; ++X) W.ScanLine(Y)[X] = static_cast<std::uint8_t>(Y == 0 ? 7 : 3);

  const std::vector<std::uint8_t> File = W.BMPFile();
  const TLEReader R(File);
  ASSERT_TRUE(R.Equals(0, "BM"));
  EXPECT_EQ(R.U32(2), 14u + 1064 + 24);
  EXPECT_EQ(R.U32(10), 14u + 1064);
  EXPECT_EQ(R.U32(14), 40u);
  EXPECT_EQ(R.I32(18), 5);
  EXPECT_EQ(R.I32(22), 3);  // positive: rows bottom-up
  EXPECT_EQ(R.U16(28), 8);
  EXPECT_EQ(R.U32(30), 0u);
  EXPECT_EQ(R.U32(46), 256u);  // biClrUsed
  EXPECT_EQ(R.U32(50), 16u);   // biClrImportant
  EXPECT_EQ(R.U8(54 + 4 * 15 + 2), 240);  // entry 15's red, stored blue, green, red
  for (int i = 16; i < 256; ++i) EXPECT_EQ(R.U32(54 + 4 * std::size_t(i)), 0u) << i;
  EXPECT_EQ(R.U8(14 + 1064 + 2 * 8), 7);  // the file's last row is row 0

  W.HandOver();
  ASSERT_EQ(Target.PixelFormat(), pf8bit);
  EXPECT_EQ(Target.Palette().Count(), 256);
  EXPECT_EQ(Target.ScanLine(0)[4], 7);  // row 0 is the top row of the picture
  EXPECT_EQ(Target.ScanLine(2)[0], 3);
  EXPECT_EQ(Target.Canvas().Pixel(0, 0), RGB(112, 1, 2));
  ExpectGIFError<GIFException>([&] { W.ScanLine(0); }, "Image has no DIB");
}

TEST(DIBWriter, TwentyFourBitsAndRefusals) {
  TBitmap Target = Picture(2, 2, [](int, int) { return clRed; });
  {
    TDIBWriter Unused(Target, {}, 4, 4, pf24bit);  // never written: the target stays
  }
  EXPECT_EQ(Target.Width(), 2);
  EXPECT_EQ(Target.Canvas().Pixel(0, 0), clRed);
  {
    TDIBWriter W(Target, {}, 1, 3, pf24bit);
    EXPECT_EQ(W.InfoSize(), 40u);
    std::uint8_t* Row = W.ScanLine(0);
    Row[3 * 2] = 255;  // blue
    ExpectGIFError<EInvalidGraphicOperation>([&] { W.ScanLine(1); }, "Scan line index out of range");
    ExpectGIFError<EInvalidGraphicOperation>([&] { W.ScanLine(-1); }, "Scan line index out of range");
  }
  EXPECT_EQ(Target.PixelFormat(), pf24bit);
  EXPECT_EQ(Pixels(Target), (std::vector<TColor>{clBlack, clBlack, clBlue}));

  for (TPixelFormat F : {pf1bit, pf4bit, pf15bit, pf16bit, pf32bit, pfDevice})
    ExpectGIFError<GIFException>([&] { TDIBWriter W(Target, {}, 1, 1, F); }, "Unsupported PixelFormat");
  ExpectGIFError<GIFException>([&] { TDIBWriter W(Target, {}, 0, 1, pf8bit); }, "Invalid image dimensions");
  ExpectGIFError<GIFException>([&] { TDIBWriter W(Target, {}, 1, 0, pf8bit); }, "Invalid image dimensions");
  // Sizes are worked out in 64 bits: no wrap-around to a small block.
  TDIBWriter Huge(Target, {}, 70000, 70000, pf24bit);
  EXPECT_EQ(Huge.PixelsSize(), std::uint64_t(210000) * 70000);
  EXPECT_THROW(Huge.ScanLine(0), EOutOfMemory);
}

TEST(DIBReader, ReadsACopyInTheFormatAskedFor) {
  TBitmap Source = Picture(3, 2, [](int X, int) { return X == 1 ? clRed : clBlue; });
  Source.SetPixelFormat(pf8bit);
  const auto Before = Indices(Source);
  TDIBReader R(Source, pf24bit);
  EXPECT_EQ(R.Width(), 3);
  const std::uint8_t* Row = R.ScanLine(1);
  EXPECT_EQ(Row[3], 0);
  EXPECT_EQ(Row[5], 255);  // pixel 1 red, as blue, green, red
  EXPECT_EQ(Source.PixelFormat(), pf8bit);
  EXPECT_EQ(Indices(Source), Before);
}

// ---------------------------------------------------------------- lookups

TEST(ColorLookup, WorkedValues) {
  int R, G, B;
  TNetscapeColorLookup N(WebCubePalette());
  EXPECT_EQ(N.Colors, 216);
  EXPECT_EQ(N.Lookup(47, 48, 252, R, G, B), 0 * 36 + 1 * 6 + 5);
  EXPECT_EQ((std::vector<int>{R, G, B}), (std::vector<int>{0, 51, 255}));

  TMonochromeLookup M(MonochromePalette());
  EXPECT_EQ(M.Colors, 2);
  EXPECT_EQ(M.Lookup(128, 128, 128, R, G, B), 1);
  EXPECT_EQ(R, 255);
  EXPECT_EQ(M.Lookup(127, 127, 127, R, G, B), 0);
  EXPECT_EQ(B, 0);

  TGrayScaleLookup Y(GreyPalette256());
  EXPECT_EQ(Y.Colors, 256);
  EXPECT_EQ(Y.Lookup(255, 0, 0, R, G, B), (255 * 77) >> 8);
  EXPECT_EQ(Y.Lookup(255, 255, 255, R, G, B), 255);
  EXPECT_EQ(G, 255);
}

TEST(ColorLookup, FastLookupCachesOneAnswerPerKey) {
  // Entries 0 and 1 share a 5-5-5 key; of the key of reds 8 to 15, 2 is
  // nearest to 15 and 3 to 9.
  const TPalette P = TPalette::FromColors(std::vector<TColor>{RGB(64, 64, 64), RGB(70, 70, 70), RGB(20, 0, 0),
                                                              RGB(4, 0, 0), RGB(255, 255, 255)});
  TFastColorLookup L(P);
  EXPECT_EQ(L.Colors, 5);
  int R, G, B;
  EXPECT_EQ(L.Lookup(70, 70, 70, R, G, B), 0);  // the first entry of the key wins
  EXPECT_EQ(R, 64);
  // (9, 0, 0) and (15, 0, 0) have the same key: the first one asked decides.
  EXPECT_EQ(L.Lookup(9, 0, 0, R, G, B), 3);
  EXPECT_EQ(L.Lookup(15, 0, 0, R, G, B), 3);
  TFastColorLookup L2(P);
  EXPECT_EQ(L2.Lookup(15, 0, 0, R, G, B), 2);
  EXPECT_EQ(L2.Lookup(9, 0, 0, R, G, B), 2);
  // Equally far: the earlier entry.
  TFastColorLookup L3(TPalette::FromColors(std::vector<TColor>{RGB(100, 0, 0), RGB(0, 100, 0)}));
  EXPECT_EQ(L3.Lookup(50, 50, 0, R, G, B), 0);
}

TEST(ColorLookup, FixedPalettes) {
  const TPalette Cube = WebCubePalette();
  ASSERT_EQ(Cube.Count(), 216);
  EXPECT_EQ(Cube[2 * 36 + 3 * 6 + 4], (TPaletteEntry{102, 153, 204, 0}));
  EXPECT_EQ(GreyPalette4().Entries(), (std::vector<TPaletteEntry>{{0, 0, 0, 4}, {128, 128, 128, 4}, {192, 192, 192, 4},
                                                                  {255, 255, 255, 4}}));
  EXPECT_EQ(GreyPalette256()[77], (TPaletteEntry{77, 77, 77, 4}));
  EXPECT_EQ(MonochromePalette().Count(), 2);
  EXPECT_EQ(HalftonePalette().Count(), 256);
}

// ---------------------------------------------------------------- octree

TEST(Quantizer, ColourDepthAboveEightIsRefused) {
  ExpectGIFError<GIFException>([] { TColorQuantizer Q(16, 9); }, "ColorBits must be 8 or less");
}

TEST(Quantizer, KeepsFewColoursAndAveragesMerged) {
  TColorQuantizer Q(4, 8);
  for (int i = 0; i < 3; ++i) Q.AddColor(10, 20, 30);
  Q.AddColor(200, 0, 0);
  EXPECT_EQ(Q.LeafCount(), 2);
  auto Table = Q.GetColorTable();
  ASSERT_EQ(Table.size(), 2u);
  EXPECT_EQ(Table[0], (TRGBQuad{30, 20, 10, 0}));  // child order: the darker colour first
  EXPECT_EQ(Table[1], (TRGBQuad{0, 0, 200, 0}));

  TColorQuantizer One(1, 8);
  One.AddColor(0, 0, 0);
  One.AddColor(0, 0, 0);
  One.AddColor(255, 255, 255);
  EXPECT_EQ(One.LeafCount(), 1);
  Table = One.GetColorTable();
  ASSERT_EQ(Table.size(), 1u);
  EXPECT_EQ(Table[0], (TRGBQuad{85, 85, 85, 0}));  // (0 + 0 + 255) / 3

  TRGBQuad Room[1];
  int Count = 1;
  Q.GetColorTable(Room, Count);
  EXPECT_EQ(Count, 1);
  EXPECT_EQ(Room[0], (TRGBQuad{30, 20, 10, 0}));
}

TEST(Quantizer, OptimizedPalettes) {
  // Method 7 with 4 bits: 16 entries; a picture of 40 colours fills them.
  TBitmap Many = Picture(40, 4, [](int X, int Y) { return RGB(std::uint8_t(X * 6), std::uint8_t(Y * 60), 9); });
  EXPECT_EQ(OptimizedPaletteOf(Many, 16, 8, false).Count(), 16);
  auto Reduced = ReduceColors(Many, rmQuantize, dmNearest, 4, {});
  EXPECT_EQ(Reduced->PixelFormat(), pf8bit);
  const TPalette Used = Reduced->Palette();
  ASSERT_EQ(Used.Count(), 256);  // the writer's 256-entry table, 16 of them important
  for (int i = 16; i < 256; ++i) EXPECT_EQ(Used.Color(i), clBlack) << i;
  for (std::uint8_t I : Indices(*Reduced)) EXPECT_LT(I, 16);

  // Fewer colours than asked for: the colours themselves, then black.
  TBitmap Two = Picture(4, 1, [](int X, int) { return X % 2 ? clWhite : RGB(0, 128, 255); });
  const TPalette P = OptimizedPaletteOf(Two, 8, 8, false);
  ASSERT_EQ(P.Count(), 8);
  EXPECT_EQ(P.Color(0), RGB(0, 128, 255));
  EXPECT_EQ(P.Color(1), clWhite);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(P.Color(i), clBlack);

  // With the system colours: 10 + 236 + 10.
  const TPalette S = OptimizedPaletteOf(Two, 8, 8, true);
  ASSERT_EQ(S.Count(), 256);
  EXPECT_EQ(S.Color(7), TPalette::System().Color(7));
  EXPECT_EQ(S.Color(10), RGB(0, 128, 255));
  EXPECT_EQ(S.Color(12), clBlack);
  EXPECT_EQ(S.Color(255), clWhite);
  EXPECT_EQ(S.Color(246), TPalette::System().Color(10));
}

// ---------------------------------------------------------------- reduction and dithering

TEST(ReduceColors, UnknownCodesAndEmptyPalettesRaise) {
  TBitmap B = Picture(2, 2, [](int, int) { return clRed; });
  for (int Method : {-1, 10, 255})
    ExpectGIFError<GIFException>([&] { ReduceColors(B, Method, 0, 8, {}); }, "Invalid reduction method");
  for (int Mode : {-1, 7})
    ExpectGIFError<GIFException>([&] { ReduceColors(B, rmNetscape, Mode, 8, {}); }, "Invalid dither mode");
  ExpectGIFError<GIFException>([&] { ReduceColors(B, rmPalette, 0, 8, {}); }, "Color table is empty");
  TBitmap Empty;
  ExpectGIFError<GIFException>([&] { ReduceColors(Empty, rmNetscape, 0, 8, {}); }, "Invalid image dimensions");
}

TEST(ReduceColors, MethodNoneCopiesAs24Bits) {
  TBitmap B = Picture(3, 1, [](int X, int) { return RGB(std::uint8_t(X), 2, 3); });
  B.SetPixelFormat(pf32bit);
  auto R = ReduceColors(B, rmNone, dmFloydSteinberg, 8, {});
  EXPECT_EQ(R->PixelFormat(), pf24bit);
  EXPECT_EQ(Pixels(*R), Pixels(B));
  EXPECT_EQ(B.PixelFormat(), pf32bit);
}

TEST(ReduceColors, ReductionBitsAreKeptWithinOneToEight) {
  TBitmap B = Picture(64, 8, [](int X, int Y) { return RGB(std::uint8_t(X * 4), std::uint8_t(Y * 30), 77); });
  auto Distinct = [](const TBitmap& R) {
    std::vector<bool> Seen(256);
    for (std::uint8_t I : Indices(R)) Seen[I] = true;
    return std::count(Seen.begin(), Seen.end(), true);
  };
  EXPECT_LE(Distinct(*ReduceColors(B, rmQuantize, dmNearest, 0, {})), 2);
  EXPECT_LE(Distinct(*ReduceColors(B, rmQuantize, dmNearest, -5, {})), 2);
  EXPECT_GT(Distinct(*ReduceColors(B, rmQuantize, dmNearest, 40, {})), 16);
}

TEST(ReduceColors, ColoursInThePaletteGiveTheSameIndicesInEveryMode) {
  struct TCase {
    int Method;
    TPalette Palette;  // the colours of the picture, all in the method's palette
  };
  const TPalette Given = TPalette::FromColors(std::vector<TColor>{clRed, clNavy, RGB(12, 200, 99), clWhite});
  // The halftone palette's greys share 5-5-5 keys with cube colours (49 and
  // 51): the fast lookup answers such a key with its first entry, so the
  // picture takes its colours from the cube.
  const TCase Cases[] = {{rmWindows20, TPalette::System()}, {rmWindows256, WebCubePalette()},
                         {rmWindowsGray, GreyPalette4()},   {rmMonochrome, MonochromePalette()},
                         {rmGrayScale, GreyPalette256()},   {rmNetscape, WebCubePalette()},
                         {rmPalette, Given}};
  for (const TCase& C : Cases) {
    const TPalette P = C.Palette;
    // Grey lookups turn colours into greys: feed them greys of their own palette.
    TBitmap B = Picture(9, 7, [&](int X, int Y) { return P.Color((X * 5 + Y * 3) % P.Count()); });
    auto Nearest = ReduceColors(B, C.Method, dmNearest, 8, C.Palette);
    auto Expected = Indices(*Nearest);
    const TPalette Result = Nearest->Palette();
    for (std::size_t i = 0; i < Expected.size(); ++i)
      ASSERT_EQ(Result.Color(Expected[i]), P.Color(int((i % 9 * 5 + i / 9 * 3) % std::size_t(P.Count()))))
          << "method " << C.Method << " pixel " << i;
    for (int Mode = dmFloydSteinberg; Mode <= dmBurkes; ++Mode)
      EXPECT_EQ(Indices(*ReduceColors(B, C.Method, Mode, 8, C.Palette)), Expected)
          << "method " << C.Method << " mode " << Mode;
  }
}

TEST(ReduceColors, DitheredRampKeepsItsMeanGrey) {
  // Black to white, left to right, dithered to black and white and to four greys.
  const int W = 256, H = 64;
  TBitmap Ramp = Picture(W, H, [](int X, int) { return RGB(std::uint8_t(X), std::uint8_t(X), std::uint8_t(X)); });
  for (int Method : {rmMonochrome, rmWindowsGray})
    for (int Mode = dmFloydSteinberg; Mode <= dmBurkes; ++Mode) {
      auto R = ReduceColors(Ramp, Method, Mode, 8, {});
      const TPalette P = R->Palette();
      double Sum = 0;
      std::vector<double> Columns(W / 32);
      for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
          const double V = GetRValue(P.Color(R->ScanLine(Y)[X]));
          Sum += V;
          Columns[std::size_t(X / 32)] += V;
        }
      EXPECT_NEAR(Sum / (W * H), 127.5, 1.5) << "method " << Method << " mode " << Mode;
      // Each band of 32 columns keeps its own mean too.
      for (std::size_t Band = 0; Band < Columns.size(); ++Band)
        EXPECT_NEAR(Columns[Band] / (32 * H), Band * 32 + 15.5, 6) << "method " << Method << " mode " << Mode
                                                                   << " band " << Band;
    }
}

TEST(Dithering, SerpentineTravel) {
  TMonochromeLookup L(MonochromePalette());
  TDitherEngine Plain(3, L);
  TFloydSteinbergDitherer FS(3, L);
  TStuckiDitherer Stucki(3, L);
  for (TDitherEngine* D : std::initializer_list<TDitherEngine*>{&Plain, &FS, &Stucki}) {
    int R, G, B;
    std::vector<int> Columns;
    for (int Row = 0; Row < 3; ++Row) {
      while (D->Column() >= 0 && D->Column() < 3) {
        Columns.push_back(D->Column());
        D->Dither(200, 200, 200, R, G, B);
      }
      D->NextLine();
    }
    EXPECT_EQ(Columns, (std::vector<int>{0, 1, 2, 2, 1, 0, 0, 1, 2}));
  }
  // Mode 0 gives exactly the lookup's colour.
  int R, G, B;
  EXPECT_EQ(Plain.Dither(128, 128, 128, R, G, B), 1);
  EXPECT_EQ(Plain.Dither(127, 127, 127, R, G, B), 0);
}

TEST(Dithering, OnePixelWidePictures) {
  TBitmap Column = Picture(1, 50, [](int, int Y) { return RGB(std::uint8_t(Y * 5), 90, 200); });
  for (int Mode = dmNearest; Mode <= dmBurkes; ++Mode) {
    auto R = ReduceColors(Column, rmNetscape, Mode, 8, {});
    EXPECT_EQ(R->Width(), 1);
    EXPECT_EQ(R->Height(), 50);
  }
}

TEST(Dithering, FloydSteinbergPassesEveryErrorOnOnce) {
  // One row: black and white lookup, a grey of 64, then two whites. The 64
  // is black with error 64; the whites have no error of their own. All of
  // the 9/16 meant for the next row must be in the cells, each part once,
  // in the cells of the columns it belongs to (column c in cell c + 1).
  TMonochromeLookup L(MonochromePalette());
  TFloydSteinbergDitherer D(3, L);
  int R, G, B;
  EXPECT_EQ(D.Dither(64, 64, 64, R, G, B), 0);
  EXPECT_EQ(D.Dither(255, 255, 255, R, G, B), 1);
  EXPECT_EQ(D.Dither(255, 255, 255, R, G, B), 1);
  D.NextLine();
  EXPECT_EQ(D.Cells(0), (std::vector<int>{3 * 64, 5 * 64, 1 * 64, 0, 0}));
  EXPECT_EQ(D.Cells(2), D.Cells(0));
  EXPECT_EQ(D.Column(), 2);
}

TEST(Dithering, KernelsSpreadTheirWholeWeight) {
  // A single error of 1 in the middle of a wide row: every weight lands in
  // the cells, adding up to the divisor.
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TKernelDitherer>(TColorLookup&)> Make;
    int Rows;
    int Divisor;
  };
  const TCase Cases[] = {
      {"Stucki", [](TColorLookup& L) { return std::make_unique<TStuckiDitherer>(9, L); }, 3, 42},
      {"Sierra", [](TColorLookup& L) { return std::make_unique<TSierraDitherer>(9, L); }, 3, 32},
      {"JaJuNi", [](TColorLookup& L) { return std::make_unique<TJaJuNiDitherer>(9, L); }, 3, 48},
      {"SteveArche", [](TColorLookup& L) { return std::make_unique<TSteveArcheDitherer>(9, L); }, 4, 200},
      {"Burkes", [](TColorLookup& L) { return std::make_unique<TBurkesDitherer>(9, L); }, 2, 32},
  };
  TGrayScaleLookup L(GreyPalette256());
  for (const TCase& C : Cases) {
    auto D = C.Make(L);
    int R, G, B;
    // Grey lookups have no error; a pure red of 1 gives (77 >> 8) = 0 grey: red error 1.
    for (int X = 0; X < 4; ++X) D->Dither(0, 0, 0, R, G, B);
    D->Dither(1, 0, 0, R, G, B);
    int Sum = 0;
    for (int Row = 0; Row < C.Rows; ++Row)
      for (int V : D->Cells(0, Row)) Sum += V;
    EXPECT_EQ(Sum, C.Divisor) << C.Name;
    for (int V : D->Cells(1, 0)) EXPECT_EQ(V, 0) << C.Name;
  }
}
