/*
 * Tests the toolkit's graphics layer: palettes and nearest-colour lookup, clipboard format numbers
 * and MIME types, bitmap pixel-format conversion, canvas drawing, BMP reading and writing, and the
 * picture holder that picks a graphic class by file extension or clipboard format. Most pictures
 * come from Patterned and are judged through Pixels, so every format is compared by the colours it
 * ends up holding rather than by its raw bytes. BMP tests build files byte by byte with
 * TBMPBuilder, compare against ImageMagick fixtures, and feed seeded random damage to the loader.
 * Picture tests register a one-byte graphic class through a TRegistered object whose destructor
 * unregisters it, so the class exists only while that object lives.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "Clipbrd.h"
#include "Graphics.h"
#include "GraphicsTestSupport.h"
#include "TestSupport.h"

using namespace qbtest;

namespace {

// A bitmap of the given size and format whose pixels cycle through Colors.
TBitmap Patterned(int W, int H, TPixelFormat Format, const std::vector<TColor>& Colors) {
  // Drawing at 24 bits first sets every colour exactly; the conversion at the end then reduces
  // them, so the result is whatever SetPixelFormat makes of them. The colour of (X, Y) is (X*7 +
  // Y*3) % size: with four colours the row Y=0 takes 0, 7%4=3, 14%4=2, 21%4=1.
  TBitmap B(W, H, pf24bit);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B.Canvas().SetPixel(X, Y, Colors[std::size_t(X * 7 + Y * 3) % Colors.size()]);
  B.SetPixelFormat(Format);
  return B;
}

// PixelFormatBits alone is not enough to tell pf15bit apart in failure messages, so it gets a
// "(15)" suffix.
std::string Name(TPixelFormat F) { return std::to_string(PixelFormatBits(F)) + (F == pf15bit ? "(15)" : ""); }

// The seven formats every "each format" loop covers; pfCustom and pfDevice are tested on their own
// in ScanLineLayoutAndRange.
const TPixelFormat AllFormats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};

}  // namespace

// ---------------------------------------------------------------- palettes

TEST(Palette, SystemAndHalftoneTables) {
  const TPalette& S = TPalette::System();
  // The 20-entry system table; entries 8 and 11 pin two of its non-primary colours exactly.
  ASSERT_EQ(S.Count(), 20);
  EXPECT_EQ(S.Color(0), clBlack);
  EXPECT_EQ(S.Color(7), clSilver);
  EXPECT_EQ(S.Color(8), RGB(192, 220, 192));
  EXPECT_EQ(S.Color(11), RGB(160, 160, 164));
  EXPECT_EQ(S.Color(12), clGray);
  EXPECT_EQ(S.Color(19), clWhite);

  // The 256-entry halftone table starts with the system table's first ten entries and ends with
  // its last ten at 246..255, as the loop below checks.
  const TPalette& H = TPalette::Halftone();
  ASSERT_EQ(H.Count(), 256);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(H.Color(i), S.Color(i));
    EXPECT_EQ(H.Color(246 + i), S.Color(10 + i));
  }
  // Cube entries start at 10 and run r*36 + g*6 + b, each step worth 51 per channel: r=5, g=0, b=2
  // gives index 10+180+2 = 192 and colour (255, 0, 102).
  EXPECT_EQ(H.Color(10 + 5 * 36 + 0 * 6 + 2), RGB(255, 0, 102));  // cube entry r=5 g=0 b=2
  // Every cube colour and every pure grey of the table is found exactly.
  for (int R = 0; R < 6; ++R)
    for (int B = 0; B < 6; ++B) {
      // R and B take 0, 51, ..., 255 with green at 0; NearestIndex must land on an entry with that
      // very colour.
      const TColor C = RGB(std::uint8_t(R * 51), 0, std::uint8_t(B * 51));
      EXPECT_EQ(H.Color(H.NearestIndex(C)), C);
    }

  // The 16-colour table puts gray at 8 and red at 9.
  EXPECT_EQ(TPalette::Standard16().Count(), 16);
  EXPECT_EQ(TPalette::Standard16().Color(8), clGray);
  EXPECT_EQ(TPalette::Standard16().Color(9), clRed);
}

TEST(Palette, NearestIndexRule) {
  // Entries 0 and 2 are equal so that the tie rule can be seen.
  const TPalette P = TPalette::FromColors(std::vector<TColor>{RGB(10, 10, 10), RGB(200, 0, 0), RGB(10, 10, 10),
                                                              RGB(0, 200, 0), RGB(100, 100, 100)});
  // For (55,55,55) each channel is 45 from both (10,10,10) and (100,100,100), a tie won by the
  // lower index 0; for (60,60,60) the distances are 50 and 40, so entry 4 wins.
  struct {
    TColor Asked;
    int Expected;
  } Cases[] = {
      {RGB(10, 10, 10), 0},    // the first of two equal entries
      {RGB(190, 10, 0), 1},
      {RGB(0, 150, 0), 3},
      {RGB(55, 55, 55), 0},    // equally far from entries 0 and 4: the first
      {RGB(60, 60, 60), 4},
  };
  for (const auto& C : Cases) EXPECT_EQ(P.NearestIndex(C.Asked), C.Expected) << std::hex << C.Asked;
  // An empty palette has no nearest entry and answers -1.
  EXPECT_EQ(TPalette().NearestIndex(clWhite), -1);

  // The second round asks the same colours again, so any answer the cache kept from the first
  // round must still equal the direct lookup.
  TNearestIndexCache Cache(P);
  for (int Round = 0; Round < 2; ++Round)
    for (const auto& C : Cases) EXPECT_EQ(Cache.Index(C.Asked), C.Expected);
}

TEST(Palette, ClipboardFormatNumbers) {
  // Registered formats are numbered from 0xC000 up; the same name gives back the same number and a
  // new name a different one.
  const TClipboardFormat A = RegisterClipboardFormat("Test Format A");
  EXPECT_GE(A, 0xC000);
  EXPECT_EQ(RegisterClipboardFormat("Test Format A"), A);
  EXPECT_NE(RegisterClipboardFormat("Test Format B"), A);
}

TEST(Palette, ClipboardTypesOfEachFormat) {
  // Built-in formats map to their standard type; Biff8 gets two types, any other registered name
  // one Qt-style type carrying its name, and an unknown number none.
  EXPECT_EQ(ClipboardMimeTypes(CF_BITMAP), std::vector<std::string>{"image/bmp"});
  EXPECT_EQ(ClipboardMimeTypes(CF_UNICODETEXT), std::vector<std::string>{"text/plain"});
  // A spreadsheet range also under the type office suites exchange it with.
  EXPECT_EQ(ClipboardMimeTypes(RegisterClipboardFormat("Biff8")),
            (std::vector<std::string>{"application/x-qt-windows-mime;value=\"Biff8\"",
                                      "application/x-openoffice-biff-8;windows_formatname=\"Biff8\""}));
  EXPECT_EQ(ClipboardMimeTypes(RegisterClipboardFormat("Test Format A")),
            std::vector<std::string>{"application/x-qt-windows-mime;value=\"Test Format A\""});
  EXPECT_TRUE(ClipboardMimeTypes(0x1234).empty());
}

// ---------------------------------------------------------------- pixel formats

TEST(BitmapFormats, EveryConversionKeepsColoursBothFormatsHold) {
  // Colours every format holds exactly (the 1-bit pictures use the first two).
  const std::vector<TColor> Colors{clBlack, clWhite, clRed, clLime, clBlue, clYellow};
  // All 49 ordered pairs of formats, including each format to itself.
  for (TPixelFormat From : AllFormats)
    for (TPixelFormat To : AllFormats) {
      const bool Mono = From == pf1bit || To == pf1bit;
      // A conversion from or to 1 bit can only keep black and white, so only the first two colours
      // are used then.
      std::vector<TColor> Use(Colors.begin(), Mono ? Colors.begin() + 2 : Colors.end());
      TBitmap B = Patterned(13, 5, From, Use);
      ASSERT_EQ(B.PixelFormat(), From);
      // Pixels lists the picture row by row, top first, so pixel i lies at x = i % 13, y = i / 13;
      // i = 14 is (1,1), colour (7+3) % 6 = 4, blue.
      const std::vector<TColor> Before = Pixels(B);
      for (std::size_t i = 0; i < Before.size(); ++i)
        ASSERT_EQ(Before[i], Use[(i % 13 * 7 + i / 13 * 3) % Use.size()]) << Name(From) << " pixel " << i;
      B.SetPixelFormat(To);
      EXPECT_EQ(B.PixelFormat(), To);
      EXPECT_EQ(B.Width(), 13);
      EXPECT_EQ(B.Height(), 5);
      // Every pixel must survive the conversion unchanged.
      EXPECT_EQ(Pixels(B), Before) << Name(From) << " -> " << Name(To);
    }
}

TEST(BitmapFormats, ColoursOutsideTheFormatGoToTheNearest) {
  // Patterned lays the four colours out in the order 0, 3, 2, 1.
  TBitmap B = Patterned(4, 1, pf24bit, {RGB(250, 10, 5), RGB(100, 101, 99), RGB(7, 9, 200), RGB(255, 255, 250)});
  TBitmap To4(B);
  To4.SetPixelFormat(pf4bit);
  EXPECT_EQ(Pixels(To4), (std::vector<TColor>{clRed, clWhite, clBlue, clGray}));
  TBitmap To15(B);
  To15.SetPixelFormat(pf15bit);
  // Five bits a channel: the low three bits go, the top bits repeat below.
  EXPECT_EQ(Pixels(To15)[0], RGB(255, 8, 0));
  TBitmap To1(B);
  To1.SetPixelFormat(pf1bit);
  // At one bit only the near-white pixel stays white.
  EXPECT_EQ(Pixels(To1), (std::vector<TColor>{clBlack, clWhite, clBlack, clBlack}));
}

TEST(BitmapFormats, IndexedToIndexedKeepsAFittingPalette) {
  TBitmap B(5, 2, pf8bit);
  // Entries 0 and 2 are the same red; row 0 uses indices 0,1,2,3,0.
  B.SetPalette(TPalette::FromColors(std::vector<TColor>{clRed, RGB(1, 2, 3), clRed, RGB(9, 8, 7)}));
  for (int X = 0; X < 5; ++X) B.ScanLine(0)[X] = static_cast<std::uint8_t>(X % 4);
  // An index past the palette must not stop the conversion.
  B.ScanLine(1)[0] = 200;  // past the palette's end
  // Both formats index a palette, so the indices are carried over instead of looking up colours
  // again.
  B.SetPixelFormat(pf4bit);
  ASSERT_EQ(B.Palette().Count(), 4);
  // Equal entries keep their own indices (going through colours would merge them).
  EXPECT_EQ(B.ScanLine(0)[0], 0x01);
  EXPECT_EQ(B.ScanLine(0)[1], 0x23);
  EXPECT_EQ(B.ScanLine(0)[2] >> 4, 0);
  // Back at 8 bits, pixel 2 still points at entry 2 rather than at the equal entry 0.
  B.SetPixelFormat(pf8bit);
  EXPECT_EQ(B.ScanLine(0)[2], 2);
  EXPECT_EQ(B.Palette().Color(3), RGB(9, 8, 7));
  // A palette too large for 1 bit gives way to black and white.
  B.SetPixelFormat(pf1bit);
  // Four entries do not fit one bit, so the palette is replaced by the monochrome one.
  EXPECT_EQ(B.Palette(), TPalette::Monochrome());
}

TEST(BitmapFormats, ScanLineLayoutAndRange) {
  TBitmap B = Patterned(2, 2, pf24bit, {RGB(1, 2, 3)});
  // 24-bit rows hold blue, green, red in that order.
  const std::uint8_t* Row = B.ScanLine(1);
  EXPECT_EQ(Row[0], 3);  // blue first
  EXPECT_EQ(Row[2], 1);
  B.SetPixelFormat(pf32bit);
  // The fourth byte of a 32-bit pixel is set to 0xFF.
  EXPECT_EQ(B.ScanLine(0)[3], 0xFF);
  // Two 32-bit pixels are 8 bytes; two 4-bit pixels are one byte, padded to a 4-byte row.
  EXPECT_EQ(B.RowBytes(), 8);
  B.SetPixelFormat(pf4bit);
  EXPECT_EQ(B.RowBytes(), 4);
  // Both one row above the top and the row equal to Height are out of range and throw with that
  // message.
  for (int Row : {-1, 2}) {
    try {
      B.ScanLine(Row);
      ADD_FAILURE() << "row " << Row;
    } catch (const EInvalidGraphicOperation& E) {
      EXPECT_STREQ(E.what(), "Scan line index out of range");
    }
  }
  // pfCustom is refused outright; pfDevice is accepted and stored as pf32bit.
  EXPECT_THROW(B.SetPixelFormat(pfCustom), EInvalidGraphic);
  B.SetPixelFormat(pfDevice);
  EXPECT_EQ(B.PixelFormat(), pf32bit);
}

TEST(BitmapFormats, SetSizeKeepsPixelsAndFillsWhite) {
  for (TPixelFormat F : AllFormats) {
    TBitmap B = Patterned(3, 2, F, {clBlack});
    // Growing keeps the old 3x2 pixels at the top left and fills every new pixel white.
    B.SetSize(9, 3);
    const auto P = Pixels(B);
    for (int Y = 0; Y < 3; ++Y)
      for (int X = 0; X < 9; ++X)
        EXPECT_EQ(P[std::size_t(Y * 9 + X)], X < 3 && Y < 2 ? clBlack : clWhite) << Name(F) << " " << X << "," << Y;
    // A zero width makes the bitmap empty whatever the height.
    B.SetSize(0, 5);
    EXPECT_TRUE(B.Empty());
  }
  EXPECT_TRUE(TBitmap().Empty());
}

// ---------------------------------------------------------------- canvas

TEST(Canvas, DrawingOnAPaletteBitmapUsesItsNearestColours) {
  TBitmap B;
  B.SetPixelFormat(pf8bit);
  B.SetPalette(TPalette::FromColors(std::vector<TColor>{clBlack, RGB(200, 0, 0), clWhite}));
  // The format and palette are set before the size, so the new pixels are created as palette
  // indices; the white background is index 2.
  B.SetSize(6, 4);
  B.Canvas().Brush.Color = RGB(250, 20, 20);
  // Right and bottom edges are exclusive: x 1..3, y 1..2; (250,20,20) is nearest entry 1,
  // (200,0,0).
  B.Canvas().FillRect(Rect(1, 1, 4, 3));
  EXPECT_EQ(B.ScanLine(1)[1], 1);
  EXPECT_EQ(B.ScanLine(2)[3], 1);
  EXPECT_EQ(B.ScanLine(3)[3], 2);  // white background, outside the rectangle
  // The canvas shows what the pixels hold, not the colour asked for.
  EXPECT_EQ(B.Canvas().Pixel(2, 2), RGB(200, 0, 0));
  // Writing through a scan line is seen by the canvas afterwards.
  B.ScanLine(0)[0] = 1;
  EXPECT_EQ(B.Canvas().Pixel(0, 0), RGB(200, 0, 0));
  // A point past the right edge reads as CLR_INVALID.
  EXPECT_EQ(B.Canvas().Pixel(6, 0), CLR_INVALID);
}

TEST(Canvas, ClipRectangleLimitsDrawing) {
  TBitmap B(10, 10, pf24bit);
  TCanvas& C = B.Canvas();
  EXPECT_EQ(C.ClipRect(), Rect(0, 0, 10, 10));
  // The clip covers x and y 2..4; both FillRect and SetPixel keep inside it, and the reads below
  // come after ResetClip.
  C.SetClipRect(Rect(2, 2, 5, 5));
  C.Brush.Color = clBlue;
  C.FillRect(Rect(0, 0, 10, 10));
  C.SetPixel(8, 8, clRed);
  C.ResetClip();
  EXPECT_EQ(C.Pixel(2, 2), clBlue);
  EXPECT_EQ(C.Pixel(4, 4), clBlue);
  EXPECT_EQ(C.Pixel(5, 5), clWhite);
  EXPECT_EQ(C.Pixel(1, 4), clWhite);
  EXPECT_EQ(C.Pixel(8, 8), clWhite);
}

TEST(Canvas, RectanglesAndLinesStayInsideTheirEdges) {
  TBitmap B(10, 10, pf32bit);
  TCanvas& C = B.Canvas();
  C.Pen.Color = clRed;
  C.Brush.Color = clBlue;
  // The pen draws the edge pixels at 2 and 5, the brush fills inside, and 6 lies outside the
  // rectangle.
  C.Rectangle(Rect(2, 2, 6, 6));
  EXPECT_EQ(C.Pixel(2, 2), clRed);
  EXPECT_EQ(C.Pixel(5, 5), clRed);
  EXPECT_EQ(C.Pixel(3, 3), clBlue);
  EXPECT_EQ(C.Pixel(6, 6), clWhite);
  C.MoveTo(0, 8);
  // LineTo leaves its end point undrawn and moves the pen position there.
  C.LineTo(5, 8);
  EXPECT_EQ(C.Pixel(0, 8), clRed);
  EXPECT_EQ(C.Pixel(4, 8), clRed);
  EXPECT_EQ(C.Pixel(5, 8), clWhite);  // the end point is left out
  EXPECT_EQ(C.PenPos(), (TPoint{5, 8}));
}

TEST(Canvas, TransparentBitmapLeavesWhatLiesUnderneath) {
  TBitmap Under(4, 4, pf24bit);
  Under.Canvas().Brush.Color = clLime;
  Under.Canvas().FillRect(Rect(0, 0, 4, 4));

  TBitmap Sprite = Patterned(2, 2, pf8bit, {clRed});
  // With an automatic transparent colour the bottom-left pixel decides it, here white.
  Sprite.Canvas().SetPixel(0, 1, clWhite);  // bottom-left: the automatic transparent colour
  Sprite.SetTransparent(true);
  EXPECT_EQ(Sprite.TransparentColor(), clWhite);
  // Stretched twice, sprite pixel (0,1) covers (0..1, 2..3) of Under, which keeps its lime there.
  Under.Canvas().StretchDraw(Rect(0, 0, 4, 4), Sprite);  // twice its size
  EXPECT_EQ(Under.Canvas().Pixel(0, 0), clRed);
  EXPECT_EQ(Under.Canvas().Pixel(3, 1), clRed);
  EXPECT_EQ(Under.Canvas().Pixel(0, 2), clLime);
  EXPECT_EQ(Under.Canvas().Pixel(1, 3), clLime);
  EXPECT_EQ(Under.Canvas().Pixel(2, 3), clRed);

  // The mask is 1 bit: pixels of the given colour white, the rest black, listed top row first, so
  // only the bottom-left is white.
  auto Mask = Sprite.CreateMask(clWhite);
  EXPECT_EQ(Mask->PixelFormat(), pf1bit);
  EXPECT_EQ(Pixels(*Mask), (std::vector<TColor>{clBlack, clBlack, clWhite, clBlack}));

  // Naming a colour switches the mode to tmFixed; now the red pixels are skipped and the white one
  // is drawn.
  Sprite.SetTransparentColor(clRed);
  EXPECT_EQ(Sprite.TransparentMode(), tmFixed);
  Under.Canvas().Draw(0, 0, Sprite);
  EXPECT_EQ(Under.Canvas().Pixel(0, 0), clRed);  // drawn before, left alone now
  EXPECT_EQ(Under.Canvas().Pixel(0, 1), clWhite);
}

TEST(Canvas, CopyRectModes) {
  // Source pixel (0,0) is F0,0F,FF over destination 33,3C,33: AND gives 30,0C,33, OR gives
  // F3,3F,FF, XOR gives C3,33,CC and NOT-source 0F,F0,00.
  TBitmap Src = Patterned(2, 1, pf32bit, {RGB(0xF0, 0x0F, 0xFF), RGB(0x00, 0xFF, 0x00)});
  struct {
    TCopyMode Mode;
    TColor Expected;
  } Cases[] = {
      {cmSrcCopy, RGB(0xF0, 0x0F, 0xFF)},   {cmSrcAnd, RGB(0x30, 0x0C, 0x33)}, {cmSrcPaint, RGB(0xF3, 0x3F, 0xFF)},
      {cmSrcInvert, RGB(0xC3, 0x33, 0xCC)}, {cmNotSrcCopy, RGB(0x0F, 0xF0, 0x00)}, {cmBlackness, clBlack},
      {cmWhiteness, clWhite},
  };
  for (const auto& Case : Cases) {
    TBitmap Dst = Patterned(1, 1, pf24bit, {RGB(0x33, 0x3C, 0x33)});
    Dst.Canvas().CopyMode = Case.Mode;
    Dst.Canvas().CopyRect(Rect(0, 0, 1, 1), Src.Canvas(), Rect(0, 0, 1, 1));
    EXPECT_EQ(Dst.Canvas().Pixel(0, 0), Case.Expected) << Case.Mode;
  }
  // Stretching, and copying within one canvas.
  TBitmap Big(4, 2, pf24bit);
  // The 2x1 source is stretched to 4x2, each source pixel filling a 2x2 block; source pixel 1 is
  // lime.
  Big.Canvas().CopyRect(Rect(0, 0, 4, 2), Src.Canvas(), Rect(0, 0, 2, 1));
  EXPECT_EQ(Big.Canvas().Pixel(1, 1), RGB(0xF0, 0x0F, 0xFF));
  EXPECT_EQ(Big.Canvas().Pixel(2, 0), clLime);
  // Source and destination are the same canvas: the right half is copied onto the left.
  Big.Canvas().CopyRect(Rect(0, 0, 2, 2), Big.Canvas(), Rect(2, 0, 4, 2));
  EXPECT_EQ(Big.Canvas().Pixel(0, 0), clLime);
}

TEST(Canvas, TextDrawsInsideItsCell) {
  TBitmap B(120, 40, pf24bit);
  TCanvas& C = B.Canvas();
  // Without a measurable font the remaining checks would mean nothing.
  if (C.TextWidth("Wy") <= 0) GTEST_SKIP() << "no font can be measured here";
  C.Font.Color = clBlack;
  // A clear brush leaves the cell's background alone, so every non-white pixel must be a glyph
  // pixel inside the TextWidth by TextHeight cell at (10,5).
  C.Brush.Style = bsClear;
  C.TextOut(10, 5, "Wy");
  const int W = C.TextWidth("Wy"), H = C.TextHeight("Wy");
  int Inside = 0, Outside = 0;
  for (int Y = 0; Y < 40; ++Y)
    for (int X = 0; X < 120; ++X) {
      if (C.Pixel(X, Y) == clWhite) continue;
      (X >= 10 && X < 10 + W && Y >= 5 && Y < 5 + H ? Inside : Outside)++;
    }
  EXPECT_GT(Inside, 0);
  EXPECT_EQ(Outside, 0);
  // An opaque brush fills the text's cell.
  C.Brush.Style = bsSolid;
  C.Brush.Color = clYellow;
  // A solid brush paints the whole cell, even its top-left corner where no glyph lies.
  C.TextOut(60, 5, "Wy");
  EXPECT_EQ(C.Pixel(60, 5), clYellow);
}

TEST(Canvas, OverAQImage) {
  QImage Image(3, 3, QImage::Format_ARGB32_Premultiplied);
  Image.fill(Qt::white);
  // The canvas draws straight into the QImage; QRgbToColor turns its pixel back into a TColor.
  TCanvas C(&Image);
  C.Brush.Color = clNavy;
  C.FillRect(Rect(1, 1, 2, 2));
  EXPECT_EQ(QRgbToColor(Image.pixel(1, 1)), clNavy);
  EXPECT_EQ(C.Pixel(0, 0), clWhite);
  EXPECT_EQ(C.Width(), 3);
  // A canvas with no target reads CLR_INVALID, and FillRect on it must return without failing.
  TCanvas None;
  EXPECT_EQ(None.Pixel(0, 0), CLR_INVALID);
  None.FillRect(Rect(0, 0, 1, 1));
}

// ---------------------------------------------------------------- BMP files

TEST(BitmapFile, SavedFilesLoadBackInEveryFormat) {
  for (TPixelFormat F : AllFormats) {
    // The 1-bit picture can only use black and white.
    TBitmap B = Patterned(11, 3, F, F == pf1bit ? std::vector<TColor>{clBlack, clWhite}
                                                 : std::vector<TColor>{clRed, clYellow, clBlack, clWhite});
    // Each saved file starts with the 'B' of the BMP signature and must load back with the same
    // format, pixels and palette.
    const auto Bytes = SaveBitmap(B);
    ASSERT_EQ(Bytes[0], 'B');
    TBitmap L;
    LoadBitmap(L, Bytes);
    EXPECT_EQ(L.PixelFormat(), F) << Name(F);
    EXPECT_EQ(Pixels(L), Pixels(B)) << Name(F);
    EXPECT_EQ(L.Palette(), B.Palette()) << Name(F);
  }
}

TEST(BitmapFile, FormsOfTheFile) {
  // Short names for the expected colours below.
  const TColor R = clRed, G = clLime, K = clBlack, W = clWhite;
  struct TCase {
    const char* What;
    TBMPBuilder File;
    TPixelFormat Format;
    std::vector<TColor> Expected;  // top row first
  };
  std::vector<TCase> Cases;
  {
    TBMPBuilder B;  // 1 bit, bottom-up, rows padded to 4 bytes
    B.Width = 3, B.Height = 2, B.Bits = 1, B.Palette = {K, R};
    // Bottom-up, so the first four bytes are the bottom row: 0xA0 = 101 gives R,K,R and 0x40 = 010
    // gives K,R,K on top.
    B.Pixels = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};
    Cases.push_back({"1 bit", B, pf1bit, {K, R, K, R, K, R}});
  }
  {
    TBMPBuilder B;  // 4 bits, a short colour table
    B.Width = 3, B.Height = 1, B.Bits = 4, B.ColorsUsed = 3, B.Palette = {K, G, W};
    // ColorsUsed 3 limits the table to three entries; 0x12 0x00 gives indices 1, 2, 0.
    B.Pixels = {0x12, 0x00, 0, 0};
    Cases.push_back({"4 bits", B, pf4bit, {G, W, K}});
  }
  {
    TBMPBuilder B;  // 8 bits, top-down
    B.Width = 2, B.Height = -2, B.Bits = 8, B.ColorsUsed = 2, B.Palette = {R, G};
    // A negative height means top-down: row 0,1 then 1,1, each padded to 4 bytes.
    B.Pixels = {0, 1, 0, 0, 1, 1, 0, 0};
    Cases.push_back({"8 bits top-down", B, pf8bit, {R, G, G, G}});
  }
  {
    TBMPBuilder B;  // 16 bits without bit fields: 5-5-5
    B.Width = 2, B.Height = 1, B.Bits = 16;
    // Little-endian 0x7C00 is red in bits 10..14; 0x83E0 is green 0x03E0 with bit 15 set, which
    // must be ignored.
    B.Pixels = {0x00, 0x7C, 0xE0, 0x83};  // red; green with the unused top bit set
    Cases.push_back({"16 bits 5-5-5", B, pf15bit, {R, G}});
  }
  {
    TBMPBuilder B;  // 16 bits, 5-6-5 bit fields
    B.Width = 2, B.Height = 1, B.Bits = 16, B.Compression = 3, B.Masks = {0xF800, 0x07E0, 0x001F};
    // 0xF800 is red and 0x07E0 green under the 5-6-5 masks.
    B.Pixels = {0x00, 0xF8, 0xE0, 0x07};
    Cases.push_back({"16 bits 5-6-5", B, pf16bit, {R, G}});
  }
  {
    TBMPBuilder B;  // 16 bits, 4-4-4 bit fields: read as 24 bits
    B.Width = 1, B.Height = 1, B.Bits = 16, B.Compression = 3, B.Masks = {0x0F00, 0x00F0, 0x000F};
    // 0x0F80 gives red nibble F, green 8 and blue 0; repeating the nibble widens them to 255, 0x88
    // = 136 and 0, and no 16-bit format fits 4-4-4.
    B.Pixels = {0x80, 0x0F, 0, 0};
    Cases.push_back({"16 bits 4-4-4", B, pf24bit, {RGB(255, 136, 0)}});
  }
  {
    TBMPBuilder B;  // 24 bits, bottom-up
    B.Width = 1, B.Height = 2, B.Bits = 24;
    // Rows of 3 bytes padded to 4; the bottom row 0,0,255 is red, the top row 0,255,0 green.
    B.Pixels = {0, 0, 255, 0, 0, 255, 0, 0};
    Cases.push_back({"24 bits", B, pf24bit, {G, R}});
  }
  {
    TBMPBuilder B;  // 32 bits, 10-10-10 bit fields in a 56-byte header
    // The masks sit in the header after the 40-byte info fields, so they are written into the
    // built bytes at 14+40, 14+44 and 14+48, and this case is loaded here rather than added to
    // Cases.
    B.HeaderSize = 56, B.Width = 1, B.Height = 1, B.Bits = 32, B.Compression = 3;
    // Little-endian 0x3FF00000: the red mask's field is full, 0x3FF, which reads as 255.
    B.Pixels = {0, 0, 0xF0, 0x3F};  // red 0x3FF
    TCase C{"32 bits 10-10-10", B, pf32bit, {R}};
    auto Bytes = B.Build();
    PutLE(Bytes, 14 + 40, 0x3FF00000, 4);
    PutLE(Bytes, 14 + 44, 0x000FFC00, 4);
    PutLE(Bytes, 14 + 48, 0x000003FF, 4);
    TBitmap L;
    LoadBitmap(L, Bytes);
    EXPECT_EQ(Pixels(L), C.Expected);
  }
  {
    TBMPBuilder B;  // 32 bits, the fourth byte is not alpha
    B.Width = 2, B.Height = 1, B.Bits = 32;
    // The second pixel's fourth byte 7 is ignored, leaving plain white.
    B.Pixels = {0, 0, 255, 0, 255, 255, 255, 7};
    Cases.push_back({"32 bits", B, pf32bit, {R, W}});
  }
  {
    TBMPBuilder B;  // the old 12-byte header, 3-byte colour table entries
    // The core header's colour table has three bytes an entry, here all 256 of them.
    B.HeaderSize = 12, B.Width = 2, B.Height = 1, B.Bits = 8;
    B.Palette.assign(256, K);
    B.Palette[5] = G;
    B.Pixels = {5, 0, 0, 0};
    Cases.push_back({"core header", B, pf8bit, {G, K}});
  }
  {
    TBMPBuilder B;  // RLE8: a run, an absolute run, end of line, a delta, end of bitmap
    B.Width = 4, B.Height = 3, B.Bits = 8, B.Compression = 1, B.ColorsUsed = 3, B.Palette = {K, R, G};
    // Run of 2 of index 1; absolute run of 3 (2,1,2) whose third pixel falls past x=3, plus a pad
    // byte; end of line; delta right 1, up 1; run of 1 of index 2; end of bitmap.
    B.Pixels = {2, 1, 0, 3, 2, 1, 2, 0, 0, 0, 0, 2, 1, 1, 1, 2, 0, 1};
    // Bottom row: R R G R; middle row: nothing; top row: from x=1: G.
    Cases.push_back({"RLE8", B, pf8bit, {K, G, K, K, K, K, K, K, R, R, G, R}});
  }
  {
    TBMPBuilder B;  // RLE4: runs alternate their two nibbles; absolute runs are padded
    B.Width = 5, B.Height = 1, B.Bits = 4, B.Compression = 2, B.ColorsUsed = 3, B.Palette = {K, R, G};
    // Run of 3 alternating nibbles 1,2,1; absolute run of three nibbles 2,1,0 in two bytes, whose
    // last nibble falls past x=4; end of bitmap.
    B.Pixels = {3, 0x12, 0, 3, 0x21, 0x00, 0, 1};
    Cases.push_back({"RLE4", B, pf4bit, {R, G, R, G, R}});
  }
  {
    TBMPBuilder B;  // pixels wider than the picture are dropped in RLE
    B.Width = 2, B.Height = 1, B.Bits = 8, B.Compression = 1, B.ColorsUsed = 2, B.Palette = {K, R};
    // The run of 9 fills both pixels and the rest is dropped; the run of index 5 also lies past
    // the edge and is never drawn.
    B.Pixels = {9, 1, 2, 5, 0, 1};
    Cases.push_back({"RLE8 clipped", B, pf8bit, {R, R}});
  }
  {
    TBMPBuilder B;  // bit fields said, no masks given: the pixels follow the header (5-5-5)
    B.Width = 1, B.Height = 1, B.Bits = 16, B.Compression = 3;
    // With no masks present the default 5-5-5 layout applies: 0x03E0 is full green.
    B.Pixels = {0xE0, 0x03, 0, 0};
    Cases.push_back({"bit fields without masks", B, pf15bit, {G}});
  }
  {
    TBMPBuilder B;  // a pixel offset past a gap
    B.Width = 1, B.Height = 1, B.Bits = 24;
    B.Pixels = {9, 9, 9, 9, 0, 0, 255, 0};
    // The pixel offset skips the four filler bytes 9,9,9,9 between the header and the pixels.
    B.OffBitsOverride = 14 + 40 + 4;
    Cases.push_back({"offset", B, pf24bit, {R}});
  }
  for (const TCase& C : Cases) {
    // A fresh bitmap for each case, so no case sees another's result.
    TBitmap L;
    ASSERT_NO_THROW(LoadBitmap(L, C.File.Build())) << C.What;
    EXPECT_EQ(L.PixelFormat(), C.Format) << C.What;
    EXPECT_EQ(Pixels(L), C.Expected) << C.What;
  }
}

// BMP files ImageMagick wrote, and the pixels ImageMagick reads from them
// (tests/data/make-bmp-fixtures).
// ImageMagick widens a 4-bit channel by shifting (15 -> 240), TBitmap by
// repeating its bits (15 -> 255): those pixels may differ by up to 15.
const struct {
  const char* Name;
  TPixelFormat Format;
  // How far each channel TBitmap reads may lie above the one ImageMagick read; zero demands exact
  // equality.
  int Tolerance;
} OracleFiles[] = {
    {"rgb24", pf24bit, 0},  {"pal8", pf8bit, 0},    {"pal4", pf4bit, 0},          {"mono1", pf1bit, 0},
    {"rle8", pf8bit, 0},    {"core8", pf8bit, 0},   {"rgb565", pf16bit, 0},       {"rgb555", pf15bit, 0},
    {"argb4444", pf24bit, 15}, {"argb32", pf32bit, 0},
};

// Reads only a binary PPM whose header is exactly three lines, with one byte a channel.
std::vector<TColor> ReadPPM(const std::string& Path) {
  const std::vector<std::uint8_t> Bytes = ReadFileBytes(Path);
  // "P6\n13 7\n255\n" and the pixels.
  std::size_t At = 0;
  for (int Lines = 0; Lines < 3 && At < Bytes.size(); ++At)
    if (Bytes[At] == '\n') ++Lines;
  std::vector<TColor> Out;
  // A last triple cut short by the end of the file is left out.
  for (; At + 2 < Bytes.size(); At += 3) Out.push_back(RGB(Bytes[At], Bytes[At + 1], Bytes[At + 2]));
  return Out;
}

TEST(BitmapFile, ReadsWhatImageMagickWrote) {
  for (const auto& F : OracleFiles) {
    const std::string Base = std::string(QB_TEST_DATA) + "/bmp/" + F.Name;
    TBitmap B;
    ASSERT_NO_THROW(B.LoadFromFile(Base + ".bmp")) << F.Name;
    EXPECT_EQ(B.PixelFormat(), F.Format) << F.Name;
    EXPECT_EQ(B.Width(), 13) << F.Name;
    EXPECT_EQ(B.Height(), 7) << F.Name;
    const std::vector<TColor> Expected = ReadPPM(Base + ".ppm");
    ASSERT_EQ(Expected.size(), 13u * 7) << F.Name;
    const std::vector<TColor> Got = Pixels(B);
    if (F.Tolerance == 0) {
      EXPECT_EQ(Got, Expected) << F.Name;
      continue;
    }
    for (std::size_t i = 0; i < Got.size(); ++i)
      for (int Shift : {0, 8, 16}) {
        // TColor keeps its three channels in the low three bytes, taken one at a time by the
        // shifts 0, 8 and 16.
        const int A = int(Got[i] >> Shift & 0xFF), E = int(Expected[i] >> Shift & 0xFF);
        EXPECT_TRUE(A >= E && A <= E + F.Tolerance) << F.Name << " pixel " << i << ": " << A << " for " << E;
      }
  }
}

TEST(BitmapFile, DamagedFilesAreRefusedAndLeaveTheBitmap) {
  auto Good = [] {
    TBMPBuilder B;
    // Two 24-bit pixels are 6 bytes a row, padded to 8: 16 bytes in all.
    B.Width = 2, B.Height = 2, B.Bits = 24;
    B.Pixels.assign(16, 0);
    return B;
  };
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
    const char* Message;
  };
  std::vector<TCase> Cases;
  auto Add = [&](const char* What, TBMPBuilder B, const char* Message = "Bitmap image is not valid") {
    Cases.push_back({What, B.Build(), Message});
  };
  {
    auto Bytes = Good().Build();
    // Losing only the last row's two padding bytes is accepted; losing one more byte cuts real
    // pixel data and is refused.
    Bytes.resize(Bytes.size() - 2);  // the last row's padding may be missing
    TBitmap L;
    EXPECT_NO_THROW(LoadBitmap(L, Bytes));
    Bytes.resize(Bytes.size() - 1);
    Cases.push_back({"truncated pixels", Bytes, "Bitmap image is not valid"});
    // Twenty bytes end inside the info header.
    Bytes.resize(20);
    Cases.push_back({"truncated header", Bytes, "Bitmap image is not valid"});
    Cases.push_back({"empty", {}, "Bitmap image is not valid"});
    auto NotBM = Good().Build();
    NotBM[0] = 'X';
    Cases.push_back({"no signature", NotBM, "Bitmap image is not valid"});
  }
  {
    auto B = Good();
    // 400 million pixels are refused as too large before any pixel is read, while 90 million pass
    // that cap and fail only because the file lacks their data.
    B.Width = 20000, B.Height = 20000;  // 400 megapixels, and the file holds 4 pixels
    Add("too many pixels", B, "Bitmap image is too large");
    B.Width = 10000, B.Height = 9000;  // under the cap, more than the file holds
    Add("more pixels than the file", B);
    // The most negative height cannot be negated into a top-down height and is refused as too
    // large.
    B.Width = 2, B.Height = std::numeric_limits<std::int32_t>::min();
    Add("height -2^31", B, "Bitmap image is too large");
    B.Height = 0;
    Add("height 0", B);
    B.Height = 2, B.Width = -2;
    Add("negative width", B);
  }
  {
    auto B = Good();
    // Each change below keeps the previous ones, so every later case also has the earlier fields
    // set.
    B.Bits = 2;
    Add("2 bits", B, "Unsupported bitmap format");
    B.Bits = 24, B.Compression = 4;
    Add("JPEG inside", B, "Unsupported bitmap compression");
    B.Compression = 1;
    Add("RLE8 at 24 bits", B);
    B.Bits = 8, B.Height = -2;
    Add("RLE top-down", B);
    // A header larger than the whole file.
    B.HeaderSize = 5000, B.Height = 2, B.Compression = 0;
    Add("huge header", B);
  }
  {
    TBMPBuilder B;  // RLE without its end, running out of data
    B.Width = 2, B.Height = 2, B.Bits = 8, B.Compression = 1, B.ColorsUsed = 2, B.Palette = {0, 0xFF};
    // Run of 2, end of line, then an absolute run of 5 of which only one byte exists.
    B.Pixels = {2, 1, 0, 0, 0, 5, 1};
    Add("RLE cut short", B);
  }
  {
    TBMPBuilder B;  // a colour table cut off by the end of the file
    B.Width = 1, B.Height = 1, B.Bits = 8, B.ColorsUsed = 200;
    auto Bytes = B.Build();
    // Two hundred 4-byte entries need 800 bytes, but only 100 of them are left.
    Bytes.resize(14 + 40 + 100);
    Cases.push_back({"colour table cut", Bytes, "Bitmap image is not valid"});
  }
  for (const TCase& C : Cases) {
    // Every refused load must leave this 1x1 red 8-bit bitmap exactly as it was.
    TBitmap L = Patterned(1, 1, pf8bit, {clRed});
    const auto Start = std::chrono::steady_clock::now();
    try {
      LoadBitmap(L, C.Bytes);
      ADD_FAILURE() << C.What << " loaded";
    } catch (const EInvalidGraphic& E) {
      EXPECT_STREQ(E.what(), C.Message) << C.What;
    }
    // A damaged size must not make the loader spend seconds before refusing.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5)) << C.What;
    EXPECT_EQ(L.PixelFormat(), pf8bit) << C.What;
    EXPECT_EQ(Pixels(L), std::vector<TColor>{clRed}) << C.What;
  }
}

TEST(BitmapFile, PackedBitmapAndClipboard) {
  TBitmap B = Patterned(3, 2, pf8bit, {clRed, clBlue});
  const auto File = SaveBitmap(B);
  TBitmap D;
  // Dropping the 14-byte file header leaves a packed DIB, which LoadFromDIB reads directly.
  D.LoadFromDIB(std::span<const std::uint8_t>(File).subspan(14));
  EXPECT_EQ(Pixels(D), Pixels(B));

  TClipboardFormat Format = 0;
  TClipboardData Data;
  TPalette Pal;
  // All three outputs are filled: the format number, the data and the palette.
  B.SaveToClipboardFormat(Format, Data, Pal);
  EXPECT_EQ(Format, CF_BITMAP);
  EXPECT_EQ(Pal, B.Palette());
  TBitmap C;
  C.LoadFromClipboardFormat(Format, Data, Pal);
  EXPECT_EQ(Pixels(C), Pixels(B));
  // An unregistered format number is refused.
  EXPECT_THROW(C.LoadFromClipboardFormat(0xC123, Data, Pal), EInvalidGraphic);
}

TEST(BitmapFile, RandomDamageNeverCrashes) {
  std::vector<std::vector<std::uint8_t>> Seeds;
  // Seeds are the fixture files, one saved file per format, and one RLE file decoded twice.
  for (const auto& F : OracleFiles) Seeds.push_back(ReadFileBytes(std::string(QB_TEST_DATA) + "/bmp/" + F.Name + ".bmp"));
  for (TPixelFormat F : AllFormats) {
    TBitmap B = Patterned(7, 5, F, {clRed, clBlack, clWhite});
    Seeds.push_back(SaveBitmap(B));
  }
  TBMPBuilder Rle;
  Rle.Width = 6, Rle.Height = 4, Rle.Bits = 8, Rle.Compression = 1, Rle.ColorsUsed = 3, Rle.Palette = {0, 0xFF, 0xFF00};
  Rle.Pixels = {2, 1, 0, 3, 2, 1, 2, 0, 0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 4, 2, 0, 1};
  Seeds.push_back(Rle.Build());
  // The same bytes now read as RLE4.
  Rle.Bits = 4, Rle.Compression = 2;
  Seeds.push_back(Rle.Build());

  // A fixed seed makes every run damage the files the same way.
  std::mt19937 Rng(12345);
  int Loaded = 0;
  for (int Round = 0; Round < 600; ++Round) {
    auto Bytes = Seeds[std::size_t(Round) % Seeds.size()];
    const int Changes = 1 + int(Rng() % 6);
    for (int k = 0; k < Changes; ++k) {
      // Size is never zero here: the only shrinking change keeps At+1 bytes.
      const std::size_t At = Rng() % Bytes.size();
      switch (Rng() % 4) {
        case 0: Bytes[At] = static_cast<std::uint8_t>(Rng()); break;
        case 1: Bytes[At] ^= static_cast<std::uint8_t>(1u << (Rng() % 8)); break;
        // Cuts the file right after the chosen byte.
        case 2: Bytes.resize(At + 1); break;
        default: Bytes[At] = Rng() % 2 ? 0xFF : 0x00; break;
      }
    }
    TBitmap L;
    try {
      LoadBitmap(L, Bytes);
      ++Loaded;
      // Reading every pixel of whatever loaded.
      Pixels(L);
    } catch (const EInvalidGraphic&) {
    } catch (const EOutOfMemory&) {
    }
  }
  // At least some damaged files must still load, so the loop also exercises decoding, not only
  // refusal.
  EXPECT_GT(Loaded, 0);
}

// ---------------------------------------------------------------- picture holder

namespace {

// A graphic of its own: its file is one byte, the colour index of a 1x1 picture.
class TTestGraphic : public TGraphic {
public:
  // Fills the whole target rectangle, so a bitmap assigned from it takes this colour everywhere.
  void Draw(TCanvas& Canvas, const TRect& R) override {
    Canvas.Brush.Color = Colour;
    Canvas.FillRect(R);
  }
  bool Empty() const override { return !Loaded; }
  // A loaded graphic reports 2x1; an unloaded one 0x0.
  int Width() const override { return Loaded ? 2 : 0; }
  int Height() const override { return Loaded ? 1 : 0; }
  void LoadFromStream(TStream& S) override {
    std::uint8_t B = 0;
    S.ReadBuffer(&B, 1);
    // The check comes before any member is set, so a refused load leaves the graphic unchanged.
    if (B == 0xEE) throw EInvalidGraphic("test graphic is not valid");
    // Any nonzero byte reads as red, zero as blue.
    Colour = B ? clRed : clBlue;
    Loaded = true;
    // The picture's OnProgress is expected to see "Loaded"; Changed then notifies whoever holds
    // the graphic.
    Progress(psEnding, 100, false, {}, "Loaded");
    Changed();
  }
  void SaveToStream(TStream& S) override {
    // Writes 1 for red and 0 for any other colour, the byte LoadFromStream reads back.
    std::uint8_t B = Colour == clRed;
    S.WriteBuffer(&B, 1);
  }
  void Assign(const TGraphic& Source) override {
    if (auto* T = dynamic_cast<const TTestGraphic*>(&Source)) {
      Colour = T->Colour;
      Loaded = T->Loaded;
      Changed();
      return;
    }
    // Any other source goes to the base class, which throws EConvertError as the test below
    // checks.
    TGraphic::Assign(Source);
  }
  TColor Colour = clBlack;
  bool Loaded = false;
};

struct TRegistered {
  TRegistered() {
    // Lookups below use "tst" and "x.tst", so extensions are matched without the dot and
    // regardless of case.
    TPicture::RegisterFileFormat(".TST", "Test pictures", GraphicClassOf<TTestGraphic>("TTestGraphic"));
    TPicture::RegisterClipboardFormat(RegisterClipboardFormat("Test Graphic"), GraphicClassOf<TTestGraphic>("TTestGraphic"));
  }
  // Unregistering by type removes both the file and the clipboard registration.
  ~TRegistered() { TPicture::UnregisterGraphicClass(typeid(TTestGraphic)); }
};

}  // namespace

TEST(Picture, LoadsThroughTheRegisteredClassOfTheExtension) {
  TRegistered Reg;
  TTempDir Dir;
  TBitmap B = Patterned(2, 2, pf24bit, {clRed});
  // The mixed-case extension must still find the bitmap class.
  B.SaveToFile(Dir.File("a.BmP"));
  {
    TFileStream S(Dir.File("x.tst"), fmCreate);
    std::uint8_t One = 1;
    S.WriteBuffer(&One, 1);
  }

  TPicture P;
  int Changes = 0;
  std::vector<std::string> Progress;
  P.OnChange = [&](TPicture&) { ++Changes; };
  // Only the test graphic reports progress here, so after both loads the list holds its single
  // message.
  P.OnProgress = [&](TGraphic&, TProgressStage, int, bool, const TRect&, const std::string& Msg) { Progress.push_back(Msg); };
  P.LoadFromFile(Dir.File("a.BmP"));
  ASSERT_TRUE(dynamic_cast<TBitmap*>(P.Graphic()));
  EXPECT_EQ(P.Width(), 2);
  EXPECT_GT(Changes, 0);

  P.LoadFromFile(Dir.File("x.tst"));
  auto* T = dynamic_cast<TTestGraphic*>(P.Graphic());
  ASSERT_TRUE(T);
  EXPECT_EQ(T->Colour, clRed);
  EXPECT_EQ(Progress, std::vector<std::string>{"Loaded"});

  // Changes of the held graphic reach the picture's OnChange.
  const int Before = Changes;
  // One change of the held graphic gives exactly one OnChange.
  T->SetTransparent(true);
  EXPECT_EQ(Changes, Before + 1);

  // A failing load keeps what the picture had and passes the error on.
  TMemoryStream Bad;
  std::uint8_t EE = 0xEE;
  Bad.WriteBuffer(&EE, 1);
  Bad.SetPosition(0);
  // The extension names the class for a stream; on failure the picture still holds the very same
  // graphic object.
  EXPECT_THROW(P.LoadFromStream(Bad, "tst"), EInvalidGraphic);
  EXPECT_EQ(P.Graphic(), T);

  try {
    // The file does not exist, yet the extension is what gets refused.
    P.LoadFromFile(Dir.File("picture.tif"));
    ADD_FAILURE();
  } catch (const EInvalidGraphic& E) {
    EXPECT_STREQ(E.what(), "Unknown picture file extension (.tif)");
  }
  EXPECT_TRUE(TPicture::FindFileFormat("BMP"));
  EXPECT_EQ(TPicture::FindFileFormat("tst")->Name, "TTestGraphic");
}

TEST(Picture, UnregisteringRemovesEveryFormatOfTheClass) {
  {
    TRegistered Reg;
    EXPECT_TRUE(TPicture::FindFileFormat("tst"));
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(RegisterClipboardFormat("Test Graphic")));
  }
  EXPECT_FALSE(TPicture::FindFileFormat("tst"));
  EXPECT_FALSE(TPicture::SupportsClipboardFormat(RegisterClipboardFormat("Test Graphic")));
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_BITMAP));
  // Extensions are listed in lower case without the dot.
  const auto Formats = TPicture::FileFormats();
  EXPECT_TRUE(std::any_of(Formats.begin(), Formats.end(), [](const TFileFormat& F) { return F.Extension == "bmp"; }));
}

TEST(Picture, GraphicsAreCopiedAssignedAndDrawn) {
  TRegistered Reg;
  TTestGraphic G;
  G.Colour = clRed;
  G.Loaded = true;
  TPicture P;
  // The picture takes a copy: it holds a graphic of its own, not G.
  P.SetGraphic(&G);
  ASSERT_NE(P.Graphic(), &G);
  EXPECT_EQ(dynamic_cast<TTestGraphic*>(P.Graphic())->Colour, clRed);

  // A bitmap takes any graphic by drawing it; the test graphic takes no bitmap.
  TBitmap B;
  // The bitmap takes the graphic's 2x1 size and draws it, so both pixels come out red.
  B.Assign(G);
  EXPECT_EQ(B.Width(), 2);
  EXPECT_EQ(Pixels(B), (std::vector<TColor>{clRed, clRed}));
  try {
    G.Assign(B);
    ADD_FAILURE();
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "Cannot assign a TBitmap to a TTestGraphic");
  }

  TPicture Q;
  Q.Assign(P);
  EXPECT_EQ(dynamic_cast<TTestGraphic*>(Q.Graphic())->Colour, clRed);
  // Asking for Bitmap() replaces the test graphic with an empty bitmap, which becomes the held
  // graphic.
  TBitmap& QB = Q.Bitmap();
  EXPECT_TRUE(QB.Empty());
  EXPECT_EQ(Q.Graphic(), &QB);
  // No graphic at all leaves a width of 0.
  Q.SetGraphic(nullptr);
  EXPECT_EQ(Q.Width(), 0);

  // Clipboard: the format's registered class loads it.
  TClipboardFormat F = 0;
  TClipboardData D;
  TPalette Pal;
  TBitmap Small = Patterned(1, 1, pf24bit, {clBlue});
  Small.SaveToClipboardFormat(F, D, Pal);
  // CF_BITMAP loads through its registered class, giving the 1x1 bitmap.
  Q.LoadFromClipboardFormat(F, D, Pal);
  EXPECT_EQ(Q.Width(), 1);
  EXPECT_THROW(Q.LoadFromClipboardFormat(0xC0FE, D, Pal), EInvalidGraphic);
}
