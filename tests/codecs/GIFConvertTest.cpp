// Other pictures turned into GIF frames, the clipboard and the registration
// with the picture holder.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "Clipbrd.h"
#include "ColorLookup.h"
#include "GIFTestSupport.h"
#include "GraphicsICO.h"
#include "PNGImage.h"
#include "TestSupport.h"

using namespace giftest;

namespace {

// Colour number i of a picture of many colours.
TColor ColourOf(int i) {
  // Each channel is cast to a byte, so i * 7 wraps modulo 256. For i below 256 the red channel is
  // i itself, so those colours all differ; for example, i = 2 gives RGB(2, 254, 14).
  return RGB(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i / 2), static_cast<std::uint8_t>(i * 7));
}

// Width x Height pixels of 24 bits, pixel n coloured ColourOf(n % Colours).
TBitmap ManyColours(int Width, int Height, int Colours, TPixelFormat Format = pf24bit) {
  // Format only sets the pixel layout; pixels are written through the canvas as colours, so a 15-
  // or 16-bit bitmap may store them less exactly than 24 bits.
  TBitmap B(Width, Height, Format);
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) B.Canvas().SetPixel(X, Y, ColourOf((Y * Width + X) % Colours));
  return B;
}

// Every row of a bitmap, its format, palette and transparency.
struct TBitmapState {
  // Raw scan-line bytes, RowBytes() per row, laid end to end.
  std::vector<std::uint8_t> Rows;
  TPixelFormat Format;
  TPalette Palette;
  bool Transparent;
  // The defaulted comparison checks all four fields, so any change to pixels, format, palette or
  // transparency flag is caught.
  bool operator==(const TBitmapState&) const = default;
};
TBitmapState StateOf(const TBitmap& B) {
  TBitmapState S{{}, B.PixelFormat(), B.Palette(), B.Transparent()};
  // Rows are copied from ScanLine pointers rather than read as colours, so even a change that
  // keeps the visible colour is caught.
  for (int Y = 0; Y < B.Height(); ++Y) S.Rows.insert(S.Rows.end(), B.ScanLine(Y), B.ScanLine(Y) + B.RowBytes());
  return S;
}

// Pixels gives the colour index, and ActiveColorMap is the map that index refers to.
TColor FrameColour(TGIFSubImage& Frame, int X, int Y) { return Frame.ActiveColorMap().ColorAt(Frame.Pixels(X, Y)); }

// An 8-bit bitmap of its own palette of Colours entries, pixel n using
// entry n % Used.
TBitmap PaletteBitmap(int Colours, int Used) {
  std::vector<TColor> Entries;
  for (int i = 0; i < Colours; ++i) Entries.push_back(ColourOf(i));
  TBitmap B(16, 16, pf8bit);
  // The palette is set before the pixels are written, so every index written below has an entry.
  B.SetPalette(TPalette::FromColors(Entries));
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 16; ++X) B.ScanLine(Y)[X] = static_cast<std::uint8_t>((Y * 16 + X) % Used);
  return B;
}

// ---------------------------------------------------------------- bitmaps

TEST(GIFConvert, TrueColourOfAtMost256ColoursKeepsItsColours) {
  // Without reduction (the other methods map to their palettes).
  for (int Method : {rmNone}) {
    SCOPED_TRACE(Method);
    const TBitmap Source = ManyColours(20, 15, 200);
    const TBitmapState Before = StateOf(Source);
    TGIFImage Image;
    // rmNone takes colours as they are, so the 200 distinct colours here must fit into a single
    // map of at most 256 entries.
    Image.ColorReduction = static_cast<std::uint8_t>(Method);
    Image.Assign(Source);
    ASSERT_EQ(Image.Images().Count(), 1);
    TGIFSubImage& Frame = Image.Images()[0];
    ASSERT_EQ(Frame.Width(), 20);
    ASSERT_EQ(Frame.Height(), 15);
    EXPECT_LE(Frame.ColorMap.Count(), 256);
    for (int Y = 0; Y < 15; ++Y)
      for (int X = 0; X < 20; ++X) ASSERT_EQ(FrameColour(Frame, X, Y), ColourOf((Y * 20 + X) % 200)) << X << "," << Y;
    // Assign must read the source without altering it.
    EXPECT_TRUE(StateOf(Source) == Before);
  }
}

TEST(GIFConvert, TooManyColoursWithoutReductionOverflowTheMap) {
  TGIFImage Image;
  Image.ColorReduction = rmNone;
  try {
    // 300 colours would need more than 256 map entries; with no reduction the add throws instead
    // of merging colours.
    Image.Add(ManyColours(20, 20, 300));
    FAIL() << "no exception";
  } catch (const GIFException& E) {
    EXPECT_STREQ(E.what(), "Color table overflow");
  }
}

TEST(GIFConvert, ReductionNeverChangesTheCallersBitmap) {
  for (TPixelFormat Format : {pf15bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(Format);
    // 400 colours on 33 x 9 pixels force a reduction, and each source pixel format is tried in
    // turn.
    TBitmap Source = ManyColours(33, 9, 400, Format);
    // Transparency is set as well, so the transparency fields of TBitmapState are checked too.
    Source.SetTransparentColor(ColourOf(3));
    Source.SetTransparent(true);
    const TBitmapState Before = StateOf(Source);
    TGIFImage Image;
    Image.DitherMode = dmFloydSteinberg;
    Image.Assign(Source);  // the web colour cube, dithered
    EXPECT_EQ(Image.Images()[0].Width(), 33);
    EXPECT_TRUE(StateOf(Source) == Before);
  }
}

TEST(GIFConvert, PaletteBitmapsKeepTheirMapAndIndices) {
  struct TCase {
    TPixelFormat Format;
    int Colours;
  } Cases[] = {{pf8bit, 256}, {pf4bit, 16}, {pf1bit, 2}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Colours);
    TBitmap Source = PaletteBitmap(C.Colours, C.Colours);
    // Lowering the format keeps palette and indices: pf4bit keeps 16 entries and pf1bit keeps 2,
    // so every index stays in range.
    if (C.Format != pf8bit) Source.SetPixelFormat(C.Format);
    TGIFImage Image;
    Image.Assign(Source);
    TGIFSubImage& Frame = Image.Images()[0];
    // The local map must equal the bitmap's palette entry for entry, and the pixel indices must be
    // unchanged.
    ASSERT_EQ(Frame.ColorMap.Count(), C.Colours);
    for (int i = 0; i < C.Colours; ++i) EXPECT_EQ(Frame.ColorMap.ColorAt(i), ColourOf(i));
    for (int Y = 0; Y < 16; ++Y)
      for (int X = 0; X < 16; ++X) ASSERT_EQ(Frame.Pixels(X, Y), (Y * 16 + X) % C.Colours);
  }
}

TEST(GIFConvert, TransparencyNeedsRoomForItsColour) {
  // 255 colours in use: black is added as the 256th, the transparent one.
  // All 256 in use: no room, no transparency.
  for (int Used : {255, 256}) {
    SCOPED_TRACE(Used);
    // Used 255 leaves one palette slot free for the transparent colour.
    TBitmap Source = PaletteBitmap(256, Used);
    Source.SetTransparentColor(ColourOf(7));
    Source.SetTransparent(true);
    TGIFImage Image;
    Image.Assign(Source);
    TGIFSubImage& Frame = Image.Images()[0];
    EXPECT_EQ(Frame.ColorMap.Count(), 256);
    // Transparency survives only when a spare entry exists; with all 256 used it is dropped, and
    // so is the graphic control extension.
    EXPECT_EQ(Frame.Transparent, Used == 255);
    EXPECT_EQ(Frame.GraphicControlExtension != nullptr, Used == 255);
    for (int Y = 0; Y < 16; ++Y)
      for (int X = 0; X < 16; ++X) {
        const int Index = (Y * 16 + X) % Used;
        // With Used 255, source index 7 (the transparent colour, ColourOf(7)) becomes the
        // transparent index, whose map entry is black; pixel (7, 0) is one such pixel.
        if (Used == 255 && Index == 7) {
          ASSERT_EQ(Frame.Pixels(X, Y), Frame.GraphicControlExtension->TransparentColorIndex());
          EXPECT_EQ(Frame.ColorMap.ColorAt(Frame.Pixels(X, Y)), clBlack);
        } else {
          // All other pixels, and every pixel when Used is 256, keep their colour.
          ASSERT_EQ(FrameColour(Frame, X, Y), ColourOf(Index));
        }
      }
  }
}

// ---------------------------------------------------------------- other pictures

TEST(GIFConvert, AnIconKeepsItsTransparentParts) {
  TIcon Icon;
  Icon.LoadFromFile(qbtest::DataPath("preview/icon.ico"));
  // ARGB32 gives each pixel an alpha channel, which serves below as the truth for what is
  // transparent.
  const QImage Picture = Icon.Image().convertToFormat(QImage::Format_ARGB32);
  TGIFImage Image;
  // rmQuantize reduces the icon's colours, yet transparency must still line up pixel for pixel.
  Image.ColorReduction = rmQuantize;
  Image.Assign(Icon);
  TGIFSubImage& Frame = Image.Images()[0];
  ASSERT_EQ(Frame.Width(), Picture.width());
  ASSERT_TRUE(Frame.Transparent);
  const int T = Frame.GraphicControlExtension->TransparentColorIndex();
  int Clear = 0;
  for (int Y = 0; Y < Picture.height(); ++Y)
    for (int X = 0; X < Picture.width(); ++X) {
      const bool Hidden = qAlpha(Picture.pixel(X, Y)) == 0;
      // A pixel takes the transparent index exactly when its alpha is 0, so no visible pixel may
      // share that index.
      ASSERT_EQ(Frame.Pixels(X, Y) == T, Hidden) << X << "," << Y;
      Clear += Hidden;
    }
  // At least one clear pixel must exist, or the loop above proves nothing.
  EXPECT_GT(Clear, 0);
}

TEST(GIFConvert, OtherPicturesGoThroughABitmap) {
  // A PNG picture of palette colours.
  TPNGObject Png;
  Png.LoadFromFile(qbtest::DataPath("png/suite/basn3p08.png"));
  TGIFImage Image;
  // The PNG holds palette colours, so no reduction is needed and the sampled colours must match
  // exactly.
  Image.ColorReduction = rmNone;
  int Starts = 0, Ends = 0;
  Image.OnProgress = [&](TGraphic&, TProgressStage Stage, int, bool, const TRect&, const std::string& Message) {
    // Only the conversion's own progress messages are counted.
    if (Message != "Converting...") return;
    Starts += Stage == psStarting;
    Ends += Stage == psEnding;
  };
  Image.Assign(Png);
  TGIFSubImage& Frame = Image.Images()[0];
  ASSERT_EQ(Frame.Width(), Png.Width());
  const QImage Shown = Png.ToImage();
  // Three sample pixels, including the corner (31, 31), are compared against the PNG's own
  // rendering.
  for (auto [X, Y] : {std::pair{0, 0}, {31, 31}, {5, 20}}) EXPECT_EQ(ColorToQRgb(FrameColour(Frame, X, Y)), Shown.pixel(X, Y));
  // The conversion reports exactly one start and one end.
  EXPECT_EQ(Starts, 1);
  EXPECT_EQ(Ends, 1);
}

// ---------------------------------------------------------------- clipboard and registration

TEST(GIFClipboard, CopyAndPasteGiveTheSamePicture) {
  // Registration gives CF_GIF its value and lets TPicture build a TGIFImage from clipboard data.
  RegisterGIFFormat();
  TGIFImage Image;
  ASSERT_EQ(LoadBytes(Image, ReadFile(DataDir() + "/corpus/anim-previous.gif")).Error, "");
  Clipboard().Assign(Image);
  const auto Formats = Clipboard().Formats();
  // Exactly two formats are placed, GIF first and then a bitmap.
  ASSERT_EQ(Formats.size(), 2u);
  EXPECT_EQ(Formats[0], CF_GIF);
  EXPECT_EQ(Formats[1], CF_BITMAP);
  TPicture Pasted;
  // AssignTo takes the GIF format, so the pasted graphic is a TGIFImage rather than a bitmap.
  ASSERT_TRUE(Clipboard().AssignTo(Pasted));
  auto* Gif = dynamic_cast<TGIFImage*>(Pasted.Graphic());
  ASSERT_NE(Gif, nullptr);
  EXPECT_EQ(View(*Gif, "pasted"), View(Image, "pasted"));
  // The bitmap beside it is the first frame.
  TBitmap Bitmap;
  // The bitmap format is loaded on its own from its handle, so it can be compared with the first
  // frame.
  Bitmap.LoadFromClipboardFormat(CF_BITMAP, Clipboard().GetAsHandle(CF_BITMAP), TPalette());
  EXPECT_EQ(Bitmap.Width(), Image.Width());
  // Pixel (10, 10) must match the bitmap that GetBitmap gives for the picture.
  EXPECT_EQ(Bitmap.Canvas().Pixel(10, 10), Image.GetBitmap()->Canvas().Pixel(10, 10));
}

TEST(GIFClipboard, PastingABitmapGivesAFrameOfItsSize) {
  RegisterGIFFormat();
  TBitmap Source = PaletteBitmap(16, 16);
  TMemoryStream Stream;
  // The bitmap is saved to bytes, and those bytes are then placed on the clipboard as CF_BITMAP.
  Source.SaveToStream(Stream);
  ASSERT_TRUE(Clipboard().SetAsHandle(CF_BITMAP, Stream.Bytes()));
  TGIFImage Image;
  // With an empty data argument, the image fetches the bytes from the clipboard itself.
  Image.LoadFromClipboardFormat(CF_BITMAP, {}, TPalette());  // fetched from the clipboard
  ASSERT_EQ(Image.Images().Count(), 1);
  EXPECT_EQ(Image.Width(), 16);
  EXPECT_EQ(Image.Height(), 16);
  // (3 * 16 + 5) % 16 = 5, so pixel (5, 3) must come out as ColourOf(5).
  EXPECT_EQ(FrameColour(Image.Images()[0], 5, 3), ColourOf((3 * 16 + 5) % 16));
}

TEST(GIFClipboard, AnEmptyPictureLeavesTheClipboardEmpty) {
  RegisterGIFFormat();
  // Three arbitrary bytes in CF_GIF make the clipboard non-empty first.
  Clipboard().SetAsHandle(CF_GIF, {1, 2, 3});
  ASSERT_FALSE(Clipboard().Formats().empty());
  TGIFImage Empty;
  // Assigning a picture with no frames empties the clipboard instead of leaving the old contents.
  Clipboard().Assign(Empty);
  EXPECT_TRUE(Clipboard().Formats().empty());
}

TEST(GIFClipboard, OtherFormatsAreRefused) {
  TGIFImage Image;
  // Zero, 7 and a freshly registered format are each refused, whatever their bytes.
  for (TClipboardFormat Format : {TClipboardFormat(0), TClipboardFormat(7), RegisterClipboardFormat("Biff8")}) {
    try {
      Image.LoadFromClipboardFormat(Format, {1, 2, 3}, TPalette());
      FAIL() << Format;
    } catch (const GIFException& E) {
      EXPECT_STREQ(E.what(), "Unsupported clipboard format");
    }
  }
}

TEST(GIFRegistration, PicturesKnowGIFByExtensionAndClipboardFormatOnce) {
  RegisterGIFFormat();
  // The second call must add no duplicate entry, which Listed checks below.
  RegisterGIFFormat();
  // ".GIF" is found although the list stores "gif", so the lookup ignores case and the leading
  // dot.
  const auto Class = TPicture::FindFileFormat(".GIF");
  ASSERT_TRUE(Class.has_value());
  EXPECT_EQ(Class->Type, std::type_index(typeid(TGIFImage)));
  int Listed = 0;
  for (const auto& F : TPicture::FileFormats())
    if (F.Extension == "gif") {
      ++Listed;
      EXPECT_EQ(F.Description, "GIF Image");
    }
  EXPECT_EQ(Listed, 1);
  EXPECT_EQ(CF_GIF, RegisterClipboardFormat("GIF Image"));
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_GIF));
  // Frames are dithered by default only on a screen of palettes.
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  // PaletteDevice is true only when the primary screen has 8 bits or fewer, and auto-dither
  // follows it.
  EXPECT_EQ(PaletteDevice, QGuiApplication::primaryScreen()->depth() <= 8);
  EXPECT_EQ(DoAutoDither, PaletteDevice);
  TPicture Picture;
  // TPicture picks the GIF class from the file's extension.
  Picture.LoadFromFile(DataDir() + "/corpus/a.gif");
  EXPECT_NE(dynamic_cast<TGIFImage*>(Picture.Graphic()), nullptr);
  EXPECT_EQ(Picture.Width(), 20);
}

}  // namespace
