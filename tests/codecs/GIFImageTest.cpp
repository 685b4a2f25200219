// GIF pictures against the records of giflib and gifdiff, and the picture
// class's own rules: colour maps, header, versions, frames, extensions,
// encoders, copies.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <map>

#include "GIFTestSupport.h"
#include "TestSupport.h"

using namespace giftest;

namespace {

// Reads a file of the test corpus directory by its name.
std::vector<std::uint8_t> Corpus(const std::string& Name) { return ReadFile(DataDir() + "/corpus/" + Name); }

// ---------------------------------------------------------------- oracles

TEST(GIFOracle, CorpusLoadsAsGiflibSawIt) {
  // Each record pairs a corpus file name with the view giflib gave; at least 16 are required, so
  // an empty or cut record fails instead of passing.
  const auto Views = ReadViews(DataDir() + "/giflib.record");
  ASSERT_GE(Views.size(), 16u);
  for (const auto& [Name, Expected] : Views) {
    SCOPED_TRACE(Name);
    TGIFImage Image;
    const auto Result = LoadBytes(Image, Corpus(Name));
    ASSERT_EQ(Result.Error, "");
    // The message is built only on failure, so front() is reached only when a warning exists.
    EXPECT_TRUE(Result.Warnings.empty()) << Result.Warnings.front();
    EXPECT_EQ(View(Image, Name), Expected);
  }
}

TEST(GIFOracle, SavesAreTheOnesGifdiffFoundTheSame) {
  // Each line holds the file name, the compression ("rle", otherwise LZW), the save's SHA-256 and
  // gifdiff's verdict.
  const auto Lines = ReadRecordLines(DataDir() + "/saves.record");
  ASSERT_GE(Lines.size(), 32u);
  for (const auto& L : Lines) {
    ASSERT_EQ(L.size(), 4u);
    SCOPED_TRACE(L[0] + " " + L[1]);
    // Only saves that gifdiff found equal to the source belong in the record.
    EXPECT_EQ(L[3], "same");
    TGIFImage Image;
    ASSERT_EQ(LoadBytes(Image, Corpus(L[0])).Error, "");
    const std::string Before = View(Image, L[0]);
    Image.Compression = L[1] == "rle" ? gcRLE : gcLZW;
    const auto Saved = SaveBytes(Image);
    // The hash pins the save byte for byte, so any change in the encoders shows here.
    EXPECT_EQ(qbtest::Sha256Hex(Saved), L[2]);
    // And the save reads back to the same picture.
    TGIFImage Again;
    ASSERT_EQ(LoadBytes(Again, Saved).Error, "");
    // The save is reloaded, and its view must equal the view taken before saving.
    EXPECT_EQ(View(Again, L[0]), Before);
  }
}

TEST(GIFOracle, EncodedRandomFramesAreTheOnesGiflibDecoded) {
  std::map<std::string, std::vector<std::string>> Record;
  // The record is keyed by frame name; at(0) throws on an empty line.
  for (const auto& L : ReadRecordLines(DataDir() + "/encoder.record")) Record[L.at(0)] = L;
  const auto Frames = RandomFrames();
  // Each random frame must have one record line, with none left over.
  ASSERT_EQ(Frames.size(), Record.size());
  for (const auto& Frame : Frames) {
    SCOPED_TRACE(Frame.Name);
    const auto& R = Record.at(Frame.Name);
    ASSERT_EQ(R.size(), 5u);
    // Field 4 is giflib's verdict and field 1 the SHA-256 of the encoded file.
    EXPECT_EQ(R[4], "same");
    const auto Bytes = EncodeFrame(Frame);
    EXPECT_EQ(qbtest::Sha256Hex(Bytes), R[1]);
    TGIFImage Image;
    ASSERT_EQ(LoadBytes(Image, Bytes).Error, "");
    ASSERT_EQ(Image.Images().Count(), 1);
    const auto Data = Image.Images()[0].Data();
    // The decoded indices must equal the generated pixels.
    EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Frame.Pixels.begin(), Frame.Pixels.end()));
    EXPECT_EQ(Image.Images()[0].Interlaced(), Frame.Interlaced);
  }
}

// ---------------------------------------------------------------- colour maps

TEST(GIFColorMap, GrowsInStepsAndStopsAt256) {
  TGIFImage Image;
  auto& Map = Image.Header().ColorMap;
  // Reserve rounds the capacity up: 3 gives 16, 17 gives 32, 200 gives 224, and any request above
  // 256 stops at 256.
  Map.Reserve(3);
  EXPECT_EQ(Map.Capacity(), 16);
  Map.Reserve(17);
  EXPECT_EQ(Map.Capacity(), 32);
  Map.Reserve(200);
  EXPECT_EQ(Map.Capacity(), 224);
  Map.Reserve(300);
  EXPECT_EQ(Map.Capacity(), 256);
  Map.Clear();
  // AddColor returns the index of the new entry, 0 to 255 in order.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(Map.AddColor(RGB(i, 0, 0)), i);
  // The 257th add throws, and the count stays 256.
  EXPECT_THROW(Map.AddColor(clWhite), GIFException);
  EXPECT_EQ(Map.Count(), 256);
}

TEST(GIFColorMap, FindsFromTheEndUnlessSortedAndDeletes) {
  TGIFImage Image;
  auto& Map = Image.Header().ColorMap;
  Map.AddColor(clRed);
  Map.AddColor(clBlue);
  Map.AddColor(clRed);
  // The search runs from the end, so it finds the later red, at 2.
  EXPECT_EQ(Map.FindColor(clRed), 2);
  EXPECT_EQ(Map.FindColor(clGreen), -1);
  // AddColorOnce returns blue's existing index 1 but appends green at 3.
  EXPECT_EQ(Map.AddColorOnce(clBlue), 1);
  EXPECT_EQ(Map.AddColorOnce(clGreen), 3);
  // Deleting entry 0 shifts the rest down, leaving blue, red, green.
  Map.DeleteColor(0);
  EXPECT_EQ(Map.Count(), 3);
  EXPECT_EQ(Map.ColorAt(0), clBlue);
  // Both -1 and 3 (equal to Count) lie outside the map.
  for (int Bad : {-1, 3}) {
    try {
      Map.DeleteColor(Bad);
      ADD_FAILURE();
    } catch (const GIFException& E) {
      EXPECT_STREQ(E.what(), "Invalid color index");
    }
  }
}

TEST(GIFColorMap, ColorOutsideTheMapWarnsAndGivesTheFirst) {
  TGIFImage Image;
  std::vector<std::string> Warnings;
  Image.OnWarning = [&](TGIFObject&, TGIFSeverity S, const std::string& M) {
    EXPECT_EQ(S, gsWarning);
    Warnings.push_back(M);
  };
  auto& Map = Image.Header().ColorMap;
  try {
    // On an empty map a lookup throws instead of warning.
    Map.ColorAt(0);
    ADD_FAILURE();
  } catch (const GIFException& E) {
    EXPECT_STREQ(E.what(), "Color table is empty");
  }
  Map.AddColor(RGB(1, 2, 3));
  // Index 5 on a one-entry map falls back to entry 0.
  EXPECT_EQ(Map.ColorAt(5), RGB(1, 2, 3));
  // Exactly two warnings are expected across the two lookups.
  EXPECT_EQ(Warnings, (std::vector<std::string>{"Invalid color index", "Invalid color index"}));
}

TEST(GIFColorMap, IsWrittenPaddedToAPowerOfTwo) {
  struct TCase {
    int Colors;
    std::size_t Written;
  } Cases[] = {{0, 0}, {1, 6}, {2, 6}, {3, 12}, {5, 24}, {129, 768}, {256, 768}};
  for (const auto& C : Cases) {
    TGIFImage Image;
    auto& Map = Image.Header().ColorMap;
    for (int i = 0; i < C.Colors; ++i) Map.AddColor(RGB(i, 1, 1));
    TMemoryStream M;
    Map.SaveToStream(M);
    ASSERT_EQ(M.Bytes().size(), C.Written) << C.Colors;
    // Padding entries are all zero bytes.
    for (std::size_t i = static_cast<std::size_t>(C.Colors) * 3; i < C.Written; ++i) EXPECT_EQ(M.Bytes()[i], 0);
  }
}

// A frame of the given pixels with a local map of Colors greys.
TGIFSubImage& AddFrame(TGIFImage& Image, int W, int H, const std::vector<std::uint8_t>& Pixels, int Colors) {
  // The frame is built on Image before it is added; Add takes ownership and returns the index used
  // for the reference.
  auto Frame = std::make_unique<TGIFSubImage>(Image);
  Frame->SetBounds(0, 0, W, H);
  for (int i = 0; i < Colors; ++i) Frame->ColorMap.AddColor(RGB(i * 10, i * 10, i * 10));
  // SetBounds sizes Data to W * H bytes, so Pixels must not be longer.
  std::copy(Pixels.begin(), Pixels.end(), Frame->Data().begin());
  const int Index = Image.Add(std::move(Frame));
  return Image.Images()[Index];
}

TEST(GIFColorMap, SortByUseRenumbersPixelsAndTransparencyAndDropsUnused) {
  TGIFImage Image;
  TGIFSubImage& Frame = AddFrame(Image, 6, 1, {2, 2, 2, 0, 0, 3}, 4);
  // A graphic control made for Frame attaches itself to it, as GraphicControlTracksTheFrame shows.
  auto GCE = std::make_unique<TGIFGraphicControlExtension>(Frame);
  GCE->SetTransparent(true);
  GCE->SetTransparentColorIndex(3);
  Frame.Extensions.Add(std::move(GCE));
  // SortByUse returns true when it has sorted the map.
  ASSERT_TRUE(Frame.ColorMap.SortByUse());
  EXPECT_TRUE(Frame.ColorMap.SortedByUse());
  // 2 (three times) first, then 0, then 3; 1 is used by nothing.
  EXPECT_EQ(Frame.ColorMap.Count(), 3);
  EXPECT_EQ(Frame.ColorMap.ColorAt(0), RGB(20, 20, 20));
  EXPECT_EQ(Frame.ColorMap.ColorAt(1), RGB(0, 0, 0));
  EXPECT_EQ(Frame.ColorMap.ColorAt(2), RGB(30, 30, 30));
  // Pixels are renumbered: old 2 becomes 0, 0 becomes 1 and 3 becomes 2.
  EXPECT_EQ(std::vector<std::uint8_t>(Frame.Data().begin(), Frame.Data().end()),
            (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 2}));
  // The transparent index follows its colour, from 3 to 2.
  EXPECT_EQ(Frame.GraphicControlExtension->TransparentColorIndex(), 2);
  // A sorted map makes the frame 89a and is written with the sort flag.
  EXPECT_EQ(Frame.GetVersion(), gv89a);

  TGIFImage Ordered;
  TGIFSubImage& Same = AddFrame(Ordered, 3, 1, {0, 0, 1}, 2);
  // A map already in use order still sorts and is flagged.
  EXPECT_TRUE(Same.ColorMap.SortByUse());
  EXPECT_TRUE(Same.ColorMap.SortedByUse());
  EXPECT_EQ(Same.ColorMap.Count(), 2);
  EXPECT_EQ(Same.Data()[2], 1);

  // The global map sorts only with frames.
  TGIFImage Empty;
  Empty.Header().ColorMap.AddColor(clRed);
  Empty.Header().ColorMap.AddColor(clBlue);
  // With no frames there is nothing to count, so sorting the global map returns false.
  EXPECT_FALSE(Empty.Header().ColorMap.SortByUse());
}

// ---------------------------------------------------------------- header and versions

TEST(GIFHeader, SignatureMayFollowFourBytesAndBeLowerCase) {
  // A 2 x 1 screen with a 2-colour global map and one frame.
  const auto Body = TBuilder().Header(2, 1, 2).Frame(0, 0, 2, 1, {0, 1}).Trailer().Data();
  struct TCase {
    std::vector<std::uint8_t> Prefix;
    const char* Error;
  } Cases[] = {{{}, ""}, {{1, 2, 3, 4}, ""}, {{1, 2, 3, 4, 5}, "Invalid GIF signature"}};
  for (const auto& C : Cases) {
    auto Bytes = C.Prefix;
    Bytes.insert(Bytes.end(), Body.begin(), Body.end());
    TGIFImage Image;
    EXPECT_EQ(LoadBytes(Image, Bytes).Error, C.Error) << C.Prefix.size();
  }
  auto Lower = Body;
  // A lowercase signature is accepted.
  Lower[0] = 'g', Lower[1] = 'i', Lower[2] = 'f';
  TGIFImage Image;
  EXPECT_EQ(LoadBytes(Image, Lower).Error, "");
  EXPECT_EQ(Image.Images().Count(), 1);
}

TEST(GIFHeader, VersionFollowsWhatTheFramesNeed) {
  TGIFImage Image;
  std::vector<std::uint8_t> Saved;
  // A picture with no frames cannot be saved.
  EXPECT_THROW(Image.SaveToStream(*std::make_unique<TMemoryStream>()), GIFException);
  TGIFSubImage& Frame = AddFrame(Image, 2, 2, {0, 1, 1, 0}, 2);
  Saved = SaveBytes(Image);
  // The first six bytes are signature and version, and a bare frame needs only 87a.
  EXPECT_EQ(std::string(Saved.begin(), Saved.begin() + 6), "GIF87a");
  Frame.Extensions.Add(std::make_unique<TGIFCommentExtension>(Frame));
  Saved = SaveBytes(Image);
  // A comment extension exists only in 89a, so the version moves up.
  EXPECT_EQ(std::string(Saved.begin(), Saved.begin() + 6), "GIF89a");
}

TEST(GIFHeader, GlobalMapIsWrittenWithItsOwnSizeBits) {
  // A global map of 3 colours beside a local map of 256: the header's size
  // bits say 4 entries, and 4 are written.
  TGIFImage Image;
  for (TColor C : {clRed, clGreen, clBlue}) Image.Header().ColorMap.AddColor(C);
  // The first frame has a 256-entry local map and uses indices 0 and 255.
  AddFrame(Image, 2, 1, {0, 255}, 256);
  // The second frame has no local map, so it uses the global one.
  auto Second = std::make_unique<TGIFSubImage>(Image);
  Second->SetBounds(0, 0, 2, 1);
  Image.Add(std::move(Second));
  const auto Saved = SaveBytes(Image);
  // Byte 10 is the screen descriptor's packed field: 0x80 marks a global map and the low three
  // bits N mean 2^(N+1) entries, so 0x81 gives 4 entries for the 3 colours.
  EXPECT_EQ(Saved[10] & 0x87, 0x81);
  EXPECT_EQ(Saved[10] & 0x70, 0x70);  // colour resolution: 8 bits
  // The 6-byte header and 7-byte screen descriptor come before the map, so entry 3 starts at 13 +
  // 9 and is padding black.
  EXPECT_EQ(Saved[13 + 9], 0);         // the fourth entry, black
  TGIFImage Again;
  ASSERT_EQ(LoadBytes(Again, Saved).Error, "");
  EXPECT_EQ(Again.Header().ColorMap.Count(), 4);
  EXPECT_EQ(Again.Images().Count(), 2);
  // After reloading, the second frame's active map is the 4-entry global one.
  EXPECT_EQ(Again.Images()[1].ActiveColorMap().Count(), 4);
}

// ---------------------------------------------------------------- frames

TEST(GIFFrame, BoundsGrowTheScreenWithWarnings) {
  TGIFImage Image;
  std::vector<std::string> Warnings;
  Image.OnWarning = [&](TGIFObject&, TGIFSeverity, const std::string& M) { Warnings.push_back(M); };
  auto Frame = std::make_unique<TGIFSubImage>(Image);
  // A screen without a size just takes the frame's.
  Frame->SetBounds(2, 3, 10, 5);
  EXPECT_EQ(Image.Width(), 12);
  EXPECT_EQ(Image.Height(), 8);
  EXPECT_TRUE(Warnings.empty());
  // The right edge 15 passes the width 12, so the screen widens to 15 with two warnings.
  Frame->SetBounds(5, 0, 10, 5);
  EXPECT_EQ(Image.Width(), 15);
  EXPECT_EQ(Warnings,
            (std::vector<std::string>{"Image width too small for contained frames", "Image exceeds Logical Screen size"}));
  // 65536 does not fit the format's 16-bit size field, so it throws.
  EXPECT_THROW(Frame->SetBounds(0, 0, 65536, 1), GIFException);
  Image.Add(std::move(Frame));
  // The screen cannot shrink below a frame.
  try {
    // Width 14 is less than the frame's right edge 15, so it is refused and the width is
    // unchanged.
    Image.SetWidth(14);
    ADD_FAILURE();
  } catch (const GIFException& E) {
    EXPECT_STREQ(E.what(), "Image width too small for contained frames");
  }
  EXPECT_EQ(Image.Width(), 15);
  // Height 4 is below the frame's bottom edge 5, so it is refused too.
  EXPECT_THROW(Image.SetHeight(4), GIFException);
  Image.SetWidth(20);
  EXPECT_EQ(Image.Width(), 20);
}

TEST(GIFFrame, PixelAccessIsChecked) {
  TGIFImage Image;
  TGIFSubImage& Frame = AddFrame(Image, 3, 2, {0, 1, 2, 3, 4, 5}, 8);
  // Data is row-major, index Y * 3 + X, so (2, 1) gives 5.
  EXPECT_EQ(Frame.Pixels(2, 1), 5);
  EXPECT_EQ(Frame.ScanLine(1)[0], 3);
  // One step past each edge is checked on both axes.
  for (auto [X, Y] : {std::pair{3, 0}, {-1, 0}, {0, 2}, {0, -1}}) {
    try {
      Frame.Pixels(X, Y);
      ADD_FAILURE() << X << "," << Y;
    } catch (const GIFException& E) {
      EXPECT_STREQ(E.what(), "Invalid pixel coordinates");
    }
  }
}

TEST(GIFFrame, ExtensionsOnlyAtTheEndAreKeptAndWrittenBack) {
  const auto Bytes =
      TBuilder().Header(2, 1, 2).Frame(0, 0, 2, 1, {0, 1}).Comment("the end").Trailer().Data();
  TGIFImage Image;
  ASSERT_EQ(LoadBytes(Image, Bytes).Error, "");
  ASSERT_EQ(Image.Images().Count(), 2);
  // The comment after the last frame becomes a second, empty frame that holds only that extension.
  EXPECT_TRUE(Image.Images()[1].Empty());
  EXPECT_EQ(Image.Images()[1].Extensions.Count(), 1);
  const auto Saved = SaveBytes(Image);
  // 12 bytes: introducer '!', label 0xFE, length 7, "the end", terminator 0 and trailer ';'.
  const std::string Tail(Saved.end() - 12, Saved.end());
  EXPECT_EQ(Tail, std::string("!\xFE\x07the end\x00;", 12));
}

TEST(GIFFrame, CopyMakesNewExtensionsAndKeepsEverything) {
  TGIFImage Source;
  ASSERT_EQ(LoadBytes(Source, Corpus("anim-optimised.gif")).Error, "");
  TGIFImage Copy;
  Copy.Assign(Source);
  ASSERT_EQ(Copy.Images().Count(), Source.Images().Count());
  EXPECT_EQ(View(Copy, "x"), View(Source, "x"));
  for (int i = 0; i < Source.Images().Count(); ++i) {
    const TGIFSubImage& A = Source.Images()[i];
    const TGIFSubImage& B = Copy.Images()[i];
    ASSERT_EQ(A.Extensions.Count(), B.Extensions.Count());
    for (int e = 0; e < A.Extensions.Count(); ++e) {
      // Each extension is a new object that points back to the copy's frame, not the source's.
      EXPECT_NE(&A.Extensions[e], &B.Extensions[e]);
      EXPECT_EQ(&B.Extensions[e].SubImage(), &B);
    }
    EXPECT_EQ(A.Transparent, B.Transparent);
    // The copy's graphic control pointer refers to the copy's own extension.
    if (B.GraphicControlExtension) {
      EXPECT_EQ(&B.GraphicControlExtension->SubImage(), &B);
    }
  }
  EXPECT_EQ(SaveBytes(Copy), SaveBytes(Source));
  // A clone is a copy of the same class, through the graphic interface.
  auto Clone = Source.Clone();
  ASSERT_NE(dynamic_cast<TGIFImage*>(Clone.get()), nullptr);
  EXPECT_EQ(View(*dynamic_cast<TGIFImage*>(Clone.get()), "x"), View(Source, "x"));
}

TEST(GIFImage, AssignKeepsTheImagesOwnHandlersAndTakesTheSettings) {
  TGIFImage Source;
  ASSERT_EQ(LoadBytes(Source, Corpus("a.gif")).Error, "");
  // Settings are set away from their defaults to show which ones Assign takes.
  Source.DrawOptions = goAsync;
  Source.Compression = gcRLE;
  int SourceProgress = 0, OwnProgress = 0;
  Source.OnProgress = [&](TGraphic&, TProgressStage, int, bool, const TRect&, const std::string& M) {
    // During Assign only the source's handler runs, with "Copying...".
    EXPECT_EQ(M, "Copying...");
    ++SourceProgress;
  };
  TGIFImage Copy;
  Copy.OnProgress = [&](TGraphic&, TProgressStage, int, bool, const TRect&, const std::string&) { ++OwnProgress; };
  Copy.Assign(Source);
  EXPECT_GT(SourceProgress, 0);
  EXPECT_EQ(OwnProgress, 0);
  EXPECT_EQ(Copy.DrawOptions, goAsync);
  // DrawOptions is copied but Compression is not, so the copy stays at LZW.
  EXPECT_EQ(Copy.Compression, gcLZW);
  ASSERT_TRUE(Copy.OnProgress);
  TMemoryStream M;
  Copy.SaveToStream(M);
  // The copy kept its own handler, which fires when it saves.
  EXPECT_GT(OwnProgress, 0);
}

TEST(GIFImage, BitmapAndDrawingShowTheFirstFrame) {
  // a.gif: 20 x 22, transparent index 1 with a comment.
  TGIFImage Image;
  ASSERT_EQ(LoadBytes(Image, Corpus("a.gif")).Error, "");
  TBitmap Bitmap;
  // Assigning to a bitmap renders the first frame.
  Bitmap.Assign(Image);
  ASSERT_EQ(Bitmap.Width(), 20);
  ASSERT_EQ(Bitmap.Height(), 22);
  TGIFSubImage& Frame = Image.Images()[0];
  const auto Colour = [&](int X, int Y) { return Frame.ActiveColorMap().ColorAt(Frame.Pixels(X, Y)); };
  for (auto [X, Y] : {std::pair{0, 0}, {10, 10}, {19, 21}, {5, 17}})
    EXPECT_EQ(Bitmap.Canvas().Pixel(X, Y), Colour(X, Y)) << X << "," << Y;

  // Drawn twice its size over magenta: transparent pixels let it through.
  QImage Target(40, 44, QImage::Format_RGB32);
  Target.fill(qRgb(255, 0, 255));
  TCanvas Canvas(&Target);
  // 20 x 22 drawn into 40 x 44, so each pixel covers a 2 x 2 block, and (2X + 1, 2Y + 1) lies
  // inside the block of pixel (X, Y).
  Image.Draw(Canvas, Rect(0, 0, 40, 44));
  const int TransparentIndex = Frame.GraphicControlExtension->TransparentColorIndex();
  int Through = 0;
  for (int Y = 0; Y < 22; ++Y)
    for (int X = 0; X < 20; ++X) {
      const QRgb Seen = Target.pixel(2 * X + 1, 2 * Y + 1);
      if (Frame.Pixels(X, Y) == TransparentIndex) {
        // Transparent pixels leave the magenta backdrop visible.
        EXPECT_EQ(Seen, qRgb(255, 0, 255));
        ++Through;
      } else {
        EXPECT_EQ(QRgbToColor(Seen), Colour(X, Y));
      }
    }
  // At least one pixel must be transparent, or the check shows nothing.
  EXPECT_GT(Through, 0);
}

TEST(GIFImage, PaletteComesFromTheGlobalMapOrTheFirstFrame) {
  TGIFImage Image;
  ASSERT_EQ(LoadBytes(Image, Corpus("ball.gray.gif")).Error, "");
  // With a global map, the palette has one entry per map colour.
  const TPalette P = Image.Palette();
  ASSERT_EQ(P.Count(), Image.Header().ColorMap.Count());
  EXPECT_EQ(P.Color(3), Image.Header().ColorMap.ColorAt(3));
  // Palette entries carry PC_NOCOLLAPSE.
  EXPECT_EQ(P[0].peFlags, PC_NOCOLLAPSE);

  // Without a global map: the first frame's local one.
  TGIFImage Local;
  AddFrame(Local, 1, 1, {0}, 2);
  EXPECT_EQ(Local.Palette().Count(), 2);
  // Without any map there is no colour table to give.
  TGIFImage None;
  auto Frame = std::make_unique<TGIFSubImage>(None);
  Frame->SetBounds(0, 0, 1, 1);
  // This frame has no local map and the picture no global map.
  None.Add(std::move(Frame));
  try {
    None.Palette();
    ADD_FAILURE();
  } catch (const GIFException& E) {
    EXPECT_STREQ(E.what(), "No global or local color table defined");
  }
  // Dithering for a palette screen gives the 216-colour cube.
  TGIFImage Dithered;
  Dithered.DrawOptions = goDither;
  AddFrame(Dithered, 1, 1, {0}, 2);
  // goDither gives 216 entries whatever the frame's 2-entry map.
  EXPECT_EQ(Dithered.Palette().Count(), 216);
}

// ---------------------------------------------------------------- extensions

TEST(GIFExtensions, LoopingExtensionKeepsItsIdentifier) {
  auto Bytes = TBuilder().Header(1, 1, 2).Loop(7).Frame(0, 0, 1, 1, {0}).Trailer().Data();
  // "ANIMEXTS1.0" in place of "NETSCAPE2.0".
  const std::string Anim = "ANIMEXTS1.0";
  // 13 bytes of header and screen descriptor, 6 for the 2-entry map and 3 for '!', 0xFF and the
  // size 11 lead to the identifier, which is overwritten here.
  std::copy(Anim.begin(), Anim.end(), Bytes.begin() + 13 + 6 + 3);
  TGIFImage Image;
  ASSERT_EQ(LoadBytes(Image, Bytes).Error, "");
  auto* Loop = dynamic_cast<TGIFAppExtNSLoop*>(&Image.Images()[0].Extensions[0]);
  ASSERT_NE(Loop, nullptr);
  // The loop count is still read under the other identifier.
  EXPECT_EQ(Loop->Loops, 7);
  const auto Saved = SaveBytes(Image);
  // Saving writes the identifier as it was loaded.
  EXPECT_NE(std::search(Saved.begin(), Saved.end(), Anim.begin(), Anim.end()), Saved.end());

  TGIFImage Made;
  TGIFSubImage& Frame = AddFrame(Made, 1, 1, {0}, 2);
  TGIFAppExtNSLoop Fresh(Frame);
  const auto Id = Fresh.Identifier.Bytes();
  // A newly made loop extension defaults to NETSCAPE2.0.
  EXPECT_EQ(std::string(Id.begin(), Id.end()), "NETSCAPE2.0");
}

TEST(GIFExtensions, LongCommentIsCutIntoSubBlocks) {
  TGIFImage Image;
  TGIFSubImage& Frame = AddFrame(Image, 1, 1, {0}, 2);
  auto Comment = std::make_unique<TGIFCommentExtension>(Frame);
  Comment->Text = {std::string(600, 'x')};
  TMemoryStream M;
  Comment->SaveToStream(M);
  const auto& B = M.Bytes();
  // 600 = 255 + 255 + 90, so introducer and label (2 bytes), then sub-blocks of 1 + 255, 1 + 255
  // and 1 + 90, then the terminator.
  ASSERT_EQ(B.size(), 2u + 256 + 256 + 91 + 1);
  EXPECT_EQ(B[2], 255);
  EXPECT_EQ(B[2 + 256], 255);
  EXPECT_EQ(B[2 + 512], 90);
  Frame.Extensions.Add(std::move(Comment));
  TGIFImage Again;
  ASSERT_EQ(LoadBytes(Again, SaveBytes(Image)).Error, "");
  auto* Read = dynamic_cast<TGIFCommentExtension*>(&Again.Images()[0].Extensions[0]);
  ASSERT_NE(Read, nullptr);
  // Reading back gives one string per sub-block rather than the single original string.
  EXPECT_EQ(Read->Text, (std::vector<std::string>{std::string(255, 'x'), std::string(255, 'x'), std::string(90, 'x')}));
}

TEST(GIFExtensions, CommentBytesAreKeptWhole) {
  const std::string Text("before\0after", 12);
  const auto Bytes = TBuilder().Header(1, 1, 2).Comment(Text).Frame(0, 0, 1, 1, {0}).Trailer().Data();
  TGIFImage Image;
  ASSERT_EQ(LoadBytes(Image, Bytes).Error, "");
  auto* Comment = dynamic_cast<TGIFCommentExtension*>(&Image.Images()[0].Extensions[0]);
  ASSERT_NE(Comment, nullptr);
  // The NUL in the middle does not cut the text, and the save is byte-exact.
  EXPECT_EQ(Comment->Text, std::vector<std::string>{Text});
  EXPECT_EQ(SaveBytes(Image), Bytes);
}

TEST(GIFExtensions, GraphicControlTracksTheFrame) {
  TGIFImage Image;
  std::vector<std::string> Warnings;
  Image.OnWarning = [&](TGIFObject&, TGIFSeverity, const std::string& M) { Warnings.push_back(M); };
  TGIFSubImage& Frame = AddFrame(Image, 1, 1, {0}, 4);
  auto First = std::make_unique<TGIFGraphicControlExtension>(Frame);
  auto Second = std::make_unique<TGIFGraphicControlExtension>(Frame);
  // Both extensions attach to Frame when built, and the frame points to the first.
  EXPECT_EQ(Frame.GraphicControlExtension, First.get());
  First->SetTransparent(true);
  // Setting transparency on the extension also sets the frame's flag.
  EXPECT_TRUE(Frame.Transparent);
  First->SetTransparentColorIndex(4);
  // 4 lies outside the 4-colour map (0 to 3), so it warns and the index becomes 0.
  EXPECT_EQ(First->TransparentColorIndex(), 0);
  EXPECT_EQ(Warnings, std::vector<std::string>{"Invalid color index"});
  First->SetTransparentColorIndex(3);
  EXPECT_EQ(First->TransparentColorIndex(), 3);
  First->SetDisposal(2);
  First->SetUserInput(true);
  // Disposal 2 in bits 2 to 4 gives 0x08, user input 0x02 and transparency 0x01, totalling 0x0B.
  EXPECT_EQ(First->Record.PackedFields, 0x0B);
  First.reset();
  // Destroying First clears the frame's transparency and pointer, even though Second still exists.
  EXPECT_FALSE(Frame.Transparent);
  EXPECT_EQ(Frame.GraphicControlExtension, nullptr);
  Second.reset();
}

// ---------------------------------------------------------------- encoders

// The codes of an encoded stream, read back at the widths a decoder uses;
// NextAtClear gets the decoder's next free code at each clear code.
std::vector<int> CodesOf(const std::vector<std::uint8_t>& Encoded, int* MinCodeSize,
                         std::vector<int>* NextAtClear = nullptr) {
  TGIFReader Reader(Encoded);
  // The minimum code size and the joined sub-block bytes are gathered, and warnings are ignored.
  const auto Code = ReadCodeData(Reader, [](const std::string&) {});
  *MinCodeSize = Code.MinCodeSize;
  const int Clear = 1 << Code.MinCodeSize;
  // Decoder state: code width, next free code, and the limit at which the width grows.
  int Size = Code.MinCodeSize + 1, Next = Clear + 2, Limit = 2 * Clear;
  std::vector<int> Codes;
  std::int64_t Bit = 0;
  const std::int64_t Bits = static_cast<std::int64_t>(Code.Bytes.size()) * 8;
  bool First = true;
  // Reading stops when the remaining bits cannot hold a code of the current width.
  while (Bit + Size <= Bits) {
    int C = 0;
    // Codes are packed low bit first: bit i of the code comes from stream bit Bit.
    for (int i = 0; i < Size; ++i, ++Bit) C |= ((Code.Bytes[static_cast<std::size_t>(Bit >> 3)] >> (Bit & 7)) & 1) << i;
    Codes.push_back(C);
    // The end code stops reading, and any later bytes are ignored.
    if (C == Clear + 1) break;
    if (C == Clear) {
      if (NextAtClear) NextAtClear->push_back(Next);
      // A clear resets width and table, and the code after it adds no entry.
      Size = Code.MinCodeSize + 1, Next = Clear + 2, Limit = 2 * Clear, First = true;
      continue;
    }
    // The first code after a clear adds no entry, and Next stops at 4096.
    if (!First && Next < 4096) ++Next;
    First = false;
    // The width grows when Next reaches Limit, up to 12 bits; with minimum size 2, Next 8 makes
    // codes 4 bits wide.
    if (Next >= Limit && Limit < 4096) Limit *= 2, ++Size;
  }
  return Codes;
}

TEST(GIFEncoder, TwoColoursUseCodeSizeTwo) {
  for (bool RLE : {false, true}) {
    int MinCodeSize = 0;
    // Pixels of 1 bit still get the format's minimum code size 2, so clear is 4 and end is 5.
    const auto Codes = CodesOf(EncodeLZW({0, 1, 1, 0}, 2, 2, 1, false, RLE), &MinCodeSize);
    EXPECT_EQ(MinCodeSize, 2);
    ASSERT_FALSE(Codes.empty());
    EXPECT_EQ(Codes.front(), 4);
    EXPECT_EQ(Codes.back(), 5);
  }
}

TEST(GIFEncoder, FullTableEndsAt4094AndClears) {
  // Noise over 256 colours fills the table quickly.
  std::vector<std::uint8_t> Pixels(20000);
  std::uint32_t Seed = 1;
  // A linear congruential generator; the cast keeps bits 16 to 23 of each step.
  for (auto& P : Pixels) P = static_cast<std::uint8_t>((Seed = Seed * 1103515245u + 12345u) >> 16);
  int MinCodeSize = 0;
  std::vector<int> NextAtClear;
  // 200 x 100 = 20000 pixels at 8 bits, so clear is 256 and end is 257.
  const auto Codes = CodesOf(EncodeLZW(Pixels, 200, 100, 8), &MinCodeSize, &NextAtClear);
  // The first clear starts the stream; each later one comes when code 4094
  // was the last the decoder's table got, the clear still 12 bits wide.
  ASSERT_GE(NextAtClear.size(), 3u);
  // The clear at the start leaves Next at 258.
  EXPECT_EQ(NextAtClear.front(), 258);
  for (std::size_t i = 1; i < NextAtClear.size(); ++i) EXPECT_EQ(NextAtClear[i], 4095);
  EXPECT_EQ(Codes.back(), 257);
}

TEST(GIFEncoder, InterlacedRowsGoInPassOrder) {
  struct TCase {
    int Height;
    std::vector<std::uint8_t> Order;
  } Cases[] = {{5, {0, 4, 2, 1, 3}}, {3, {0, 2, 1}}, {2, {0, 1}}, {1, {0}}};
  for (const auto& C : Cases) {
    std::vector<std::uint8_t> Pixels;
    for (int Row = 0; Row < C.Height; ++Row) Pixels.push_back(static_cast<std::uint8_t>(Row));
    int MinCodeSize = 0;
    auto Codes = CodesOf(EncodeLZW(Pixels, 1, C.Height, 3, true), &MinCodeSize);
    // Each row's single pixel differs from the last, so codes are the pixels.
    Codes.erase(Codes.begin());
    Codes.pop_back();
    EXPECT_EQ(std::vector<std::uint8_t>(Codes.begin(), Codes.end()), C.Order) << C.Height;
  }
}

TEST(GIFEncoder, PixelBeyondTheMapIsRefused) {
  for (bool RLE : {false, true}) {
    TMemoryStream M;
    std::unique_ptr<TGIFEncoder> E;
    if (RLE)
      E = std::make_unique<TRLEEncoder>();
    else
      E = std::make_unique<TLZWEncoder>();
    const std::vector<std::uint8_t> Pixels = {0, 1, 2, 3};
    try {
      // Both encoders refuse a pixel value their map cannot index.
      E->Encode(M, 2, 3, Pixels, false, 2, 2);
      ADD_FAILURE();
    } catch (const GIFException& Ex) {
      EXPECT_STREQ(Ex.what(), "Color not in color table");
    }
  }
  // Through the picture: a frame with a 3-colour map and pixel 3.
  TGIFImage Image;
  AddFrame(Image, 2, 1, {0, 3}, 3);
  // Saving a frame whose pixel 3 lies outside its 3-colour map throws.
  EXPECT_THROW(SaveBytes(Image), GIFException);
}

TEST(GIFEncoder, RunLengthCodingClearsEarlyForFewColours) {
  // With 2 or 3 bits the first clear comes after 9 codes.
  for (int Bits : {2, 3}) {
    std::vector<std::uint8_t> Pixels;
    for (int i = 0; i < 40; ++i) Pixels.push_back(static_cast<std::uint8_t>(i % 3));
    int MinCodeSize = 0;
    // Pixels cycle 0, 1, 2 over 40 columns, coded with the run-length option.
    const auto Codes = CodesOf(EncodeLZW(Pixels, 40, 1, Bits, false, true), &MinCodeSize);
    const int Clear = 1 << MinCodeSize;
    ASSERT_GT(Codes.size(), 11u);
    EXPECT_EQ(Codes[0], Clear);
    EXPECT_NE(Codes[9], Clear);
    // The first clear opens the stream, and the next one comes as the 11th code, after 9 data
    // codes.
    EXPECT_EQ(Codes[10], Clear) << Bits;
  }
}

TEST(GIFWriterStream, RefusesDirectUse) {
  TMemoryStream Target;
  // TGIFStream refuses direct reads, writes and seeks.
  TGIFStream S(Target);
  char B = 0;
  EXPECT_THROW(S.Read(&B, 1), EStreamError);
  EXPECT_THROW(S.Write(&B, 1), EStreamError);
  EXPECT_THROW(S.Seek(0, TSeekOrigin::soBeginning), EStreamError);
  {
    // The writer splits bytes into sub-blocks, and its output is flushed when it leaves scope.
    TGIFWriter W(Target);
    std::vector<std::uint8_t> Bytes(300, 7);
    W.Write(Bytes.data(), 300);
  }
  // 300 bytes make a 255-byte block (256 with its length byte) and a 45-byte block (46), 302 in
  // all, with no terminator.
  ASSERT_EQ(Target.Bytes().size(), 302u);
  EXPECT_EQ(Target.Bytes()[0], 255);
  // The second block's length byte is at offset 256.
  EXPECT_EQ(Target.Bytes()[256], 45);
}

}  // namespace
