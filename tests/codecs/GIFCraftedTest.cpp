// Crafted GIF streams: damaged, cut short, hostile or merely unusual files
// give their warning or exception, and a failed load leaves the stream
// where loading began.
#include <gtest/gtest.h>

#include "GIFTestSupport.h"

using namespace giftest;

namespace {

using TBytes = std::vector<std::uint8_t>;
using TWarnings = std::vector<std::string>;

// A is taken by value, so the caller's vector is untouched; the result is A followed by B.
TBytes Concat(TBytes A, const TBytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Codes of min code size 2 (clear 4, end 5, first free 6), three bits each
// until the table grows.
TBytes Codes3(std::initializer_list<int> Codes) {
  // Every code is packed 3 bits wide, so a caller must stay within streams whose next free code is
  // below 8, before a decoder widens to 4 bits.
  std::vector<std::pair<int, int>> List;
  for (int C : Codes) List.emplace_back(C, 3);
  return PackCodes(List);
}

struct TCase {
  const char* Name;
  TBytes Bytes;
  // Otherwise this holds the exception message the load must end with.
  const char* Error;    // "" when loading succeeds
  // Warnings are listed in the order the loader reports them.
  TWarnings Warnings;
  int Frames;           // frames after a successful load
};

std::vector<TCase> Cases() {
  const TBytes Pixels4 = {0, 1, 2, 3};
  // A 2 x 2 screen with one frame and no trailer, so cases can append more blocks.
  const TBytes Good = TBuilder().Header(2, 2).Frame(0, 0, 2, 2, Pixels4).Data();
  std::vector<TCase> C;
  C.push_back({"plain", TBuilder(Good).Trailer().Data(), "", {}, 1});
  // A missing trailer is accepted with no warning.
  C.push_back({"missing trailer", Good, "", {}, 1});
  C.push_back({"zero bytes between blocks",
               TBuilder(Good).Bytes({0, 0, 0}).Frame(0, 0, 2, 2, Pixels4).Bytes({0}).Trailer().Data(), "", {}, 2});
  // A stray byte gives two warnings, an unknown block and then a bad trailer, and loading stops
  // with one frame.
  C.push_back({"stray byte between frames",
               TBuilder(Good).Bytes({0x55}).Frame(0, 0, 2, 2, Pixels4).Trailer().Data(), "",
               {"Unknown GIF block type", "Invalid Image trailer"}, 1});
  // An extension with an unknown label ends the load with an error, not a warning.
  C.push_back({"unknown extension label",
               TBuilder().Header(2, 2).Bytes({'!', 0x99, 1, 0, 0}).Frame(0, 0, 2, 2, Pixels4).Trailer().Data(),
               "Unknown extension type", {}, 0});
  C.push_back({"truncated descriptor", TBuilder().Header(2, 2).Bytes({',', 0, 0, 0}).Data(),
               "Premature end of data", {}, 0});
  // A minimum code size of 12 makes the clear code 4096, beyond what 12-bit codes can hold; 255
  // below fails the same way.
  C.push_back({"minimum code size 12",
               TBuilder().Header(2, 2).Descriptor(0, 0, 2, 2).ImageData(12, {0xFF, 0xFF}).Trailer().Data(),
               "ClearCode too large", {}, 0});
  C.push_back({"minimum code size 255",
               TBuilder().Header(2, 2).Descriptor(0, 0, 2, 2).ImageData(255, {0xFF}).Trailer().Data(),
               "ClearCode too large", {}, 0});
  // Valid codes do not save a 65535 x 65535 frame; its size alone is refused.
  C.push_back({"65535 x 65535 frame",
               TBuilder().Header(2, 2).Descriptor(0, 0, 65535, 65535).ImageData(2, Codes3({4, 0, 5})).Trailer().Data(),
               "Invalid image dimensions", {}, 0});
  C.push_back({"65535 x 65535 screen", TBuilder().Header(65535, 65535).Frame(0, 0, 2, 2, Pixels4).Trailer().Data(),
               "Invalid image dimensions", {}, 0});
  // A 2000 x 2000 frame is refused here, while a 1000 x 1000 frame without data below only warns;
  // the two cases pin both outcomes.
  C.push_back({"frame its data cannot fill",
               TBuilder().Header(2, 2).Descriptor(0, 0, 2000, 2000).ImageData(2, Codes3({4, 0, 5})).Trailer().Data(),
               "Invalid image dimensions", {}, 0});
  C.push_back({"small frame without data",
               TBuilder().Header(2, 2).Descriptor(0, 0, 1000, 1000).ImageData(2, {}).Trailer().Data(), "",
               {"Decoder bit buffer under-run"}, 1});
  // The data stops inside a sub-block with no terminator; the frame is kept with a warning.
  C.push_back({"sub-block cut short",
               TBuilder().Header(2, 2).Descriptor(0, 0, 2, 2).Bytes({2, 50}).Bytes(Codes3({4, 0, 1})).Data(), "",
               {"Premature end of data"}, 1});
  // After the clear the next free code is 6, and the first code, 0, adds no entry, so 7 lies above
  // it.
  C.push_back({"code above the next free code",
               TBuilder().Header(2, 2).Descriptor(0, 0, 2, 2).ImageData(2, Codes3({4, 0, 7, 6, 7, 6, 7})).Trailer().Data(),
               "", {"Invalid code in image data"}, 1});
  // A 4 x 4 frame needs 16 pixels, but the codes give 2 and no end code, so it is kept with an
  // under-run warning.
  C.push_back({"codes run out before the pixels",
               TBuilder().Header(4, 4).Descriptor(0, 0, 4, 4).ImageData(2, Codes3({4, 1, 2})).Trailer().Data(), "",
               {"Decoder bit buffer under-run"}, 1});
  // A descriptor with no image data at the end of the stream still gives a frame, silently.
  C.push_back({"image data missing at the end", TBuilder().Header(2, 2).Descriptor(0, 0, 2, 2).Data(), "", {}, 1});
  // Width 0 takes the screen's width of 2, and height 5 exceeds the 2-row screen. In the codes, 0
  // adds nothing after the clear, 1 makes the next free code 7 and 2 makes it 8, which reaches 8,
  // so 3 and 5 are 4 bits wide.
  C.push_back({"width 0 takes the screen",
               TBuilder()
                   .Header(2, 2)
                   .Descriptor(0, 0, 0, 5)
                   .ImageData(2, PackCodes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}}))
                   .Trailer()
                   .Data(),
               "", {"Image exceeds Logical Screen size"}, 1});
  // A 2 x 2 frame at (2, 1) on a 0 x 0 screen makes the screen grow to hold it, with a warning.
  C.push_back({"screen 0 x 0 grows", TBuilder().Header(0, 0).Frame(2, 1, 2, 2, Pixels4).Trailer().Data(), "",
               {"Image exceeds Logical Screen size"}, 1});
  // The looping block's data sub-block is 2 bytes instead of the 3 it carries, and the load fails.
  C.push_back({"looping block too short",
               TBuilder().Header(2, 2).Bytes({'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 2, 1, 7, 0})
                   .Frame(0, 0, 2, 2, Pixels4).Trailer().Data(),
               "Invalid GIF data", {}, 0});
  // A graphic control cut after its size byte warns and still counts as a second frame.
  C.push_back({"graphic control cut short", TBuilder(Good).Bytes({'!', 0xF9, 4}).Data(), "",
               {"Premature end of data"}, 2});
  // A comment followed by byte 0x77 gives three warnings, and the comment's frame counts as the
  // second.
  C.push_back({"extension before a foreign byte",
               TBuilder(Good).Comment("x").Bytes({0x77}).Frame(0, 0, 2, 2, Pixels4).Trailer().Data(), "",
               {"Invalid extension introducer", "Unknown GIF block type", "Invalid Image trailer"}, 2});
  // Five bytes before the signature are too many, so the signature check fails.
  C.push_back({"five bytes before the signature", Concat({1, 2, 3, 4, 5}, TBuilder(Good).Trailer().Data()),
               "Invalid GIF signature", {}, 0});
  C.push_back({"nothing at all", {}, "Invalid GIF signature", {}, 0});
  return C;
}

TEST(GIFCrafted, EachStreamGivesItsWarningsOrException) {
  for (const TCase& Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    // Three bytes of something else before the picture: loading starts there.
    const TBytes Bytes = Concat({'x', 'y', 'z'}, Case.Bytes);
    TGIFImage Image;
    // Loading begins at offset 3, just past the prefix.
    const auto Result = LoadBytes(Image, Bytes, 3);
    EXPECT_EQ(Result.Error, Case.Error);
    EXPECT_EQ(Result.Warnings, Case.Warnings);
    // A non-empty Error means the load failed, and a failed load must leave the stream where it
    // began, at 3.
    if (*Case.Error) {
      EXPECT_EQ(Result.Position, 3);
    } else {
      EXPECT_EQ(Image.Images().Count(), Case.Frames);
      EXPECT_LE(Result.Position, static_cast<std::int64_t>(Bytes.size()));
    }
  }
}

TEST(GIFCrafted, PixelsNotDecodedKeepTheTransparentIndexOrZero) {
  // 3 x 2 pixels, codes for only two of them.
  for (bool Transparent : {false, true}) {
    TBuilder B;
    // A 3 x 2 screen whose codes cover two pixels before the end code, leaving four pixels never
    // decoded.
    B.Header(3, 2, 4);
    if (Transparent) B.GraphicControl(1, 0, 3);
    B.Descriptor(0, 0, 3, 2).ImageData(2, Codes3({4, 1, 2, 5}));
    TGIFImage Image;
    ASSERT_EQ(LoadBytes(Image, B.Trailer().Data()).Error, "");
    const auto Data = Image.Images()[0].Data();
    const std::uint8_t Fill = Transparent ? 3 : 0;
    // Decoded pixels 1 and 2 come first, then four fill bytes: the transparent index (3 here) when
    // there is a graphic control, otherwise 0.
    EXPECT_EQ(TBytes(Data.begin(), Data.end()), (TBytes{1, 2, Fill, Fill, Fill, Fill}));
  }
}

TEST(GIFCrafted, DataLeftAfterTheEndCodeIsSkipped) {
  // The end code comes after two pixels; more sub-blocks follow before the
  // terminator. The next frame still loads.
  TBytes Data = Codes3({4, 1, 2, 5});
  Data.resize(300, 0xAB);
  const auto Bytes = TBuilder()
                         .Header(2, 1)
                         .Descriptor(0, 0, 2, 1)
                         .ImageData(2, Data)
                         .Frame(0, 0, 2, 1, {3, 3})
                         .Trailer()
                         .Data();
  TGIFImage Image;
  const auto Result = LoadBytes(Image, Bytes);
  EXPECT_EQ(Result.Error, "");
  EXPECT_TRUE(Result.Warnings.empty());
  ASSERT_EQ(Image.Images().Count(), 2);
  EXPECT_EQ(Image.Images()[1].Pixels(1, 0), 3);
  // Ending at the last byte shows the trailer was reached, so skipping kept the block structure in
  // step.
  EXPECT_EQ(Result.Position, static_cast<std::int64_t>(Bytes.size()));
}

TEST(GIFCrafted, CodeAboveTheNextFreeCodeEndsTheFrameOnly) {
  const auto Bytes = TBuilder()
                         .Header(4, 1)
                         .Descriptor(0, 0, 4, 1)
                         .ImageData(2, Codes3({4, 2, 7, 6, 7, 6, 7, 6}))
                         .Frame(0, 0, 4, 1, {1, 1, 1, 1})
                         .Trailer()
                         .Data();
  TGIFImage Image;
  const auto Result = LoadBytes(Image, Bytes);
  EXPECT_EQ(Result.Error, "");
  ASSERT_EQ(Image.Images().Count(), 2);
  const auto First = Image.Images()[0].Data();
  EXPECT_EQ(TBytes(First.begin(), First.end()), (TBytes{2, 0, 0, 0}));
  EXPECT_EQ(Image.Images()[1].Pixels(3, 0), 1);
}

TEST(GIFCrafted, InterlacedFrameOfOneRow) {
  // 0x40 is the descriptor's interlace flag; with one row every pass starts at row 0, so the pixel
  // order is unchanged.
  const auto Bytes = TBuilder().Header(3, 1).Frame(0, 0, 3, 1, {2, 1, 0}, 2, 0x40).Trailer().Data();
  TGIFImage Image;
  ASSERT_EQ(LoadBytes(Image, Bytes).Error, "");
  const auto Data = Image.Images()[0].Data();
  EXPECT_EQ(TBytes(Data.begin(), Data.end()), (TBytes{2, 1, 0}));
  EXPECT_TRUE(Image.Images()[0].Interlaced());
}

TEST(GIFCrafted, ApplicationBlocksOfOddSizesAreKeptAsRead) {
  for (int Size : {0, 5, 10, 12}) {
    SCOPED_TRACE(Size);
    TBuilder B;
    // The application identifier block has an odd size (0, 5, 10 or 12 rather than 11), filled
    // with 'A', 'B' and so on.
    B.Header(2, 2).Bytes({'!', 0xFF, Size});
    for (int i = 0; i < Size; ++i) B.Bytes({'A' + i});
    // One data sub-block of 3 bytes, 9, 8 and 7, then the block terminator.
    B.Bytes({3, 9, 8, 7, 0}).Frame(0, 0, 2, 2, {0, 1, 2, 3}).Trailer();
    TGIFImage Image;
    ASSERT_EQ(LoadBytes(Image, B.Data()).Error, "");
    auto* Unknown = dynamic_cast<TGIFUnknownAppExtension*>(&Image.Images()[0].Extensions[0]);
    ASSERT_NE(Unknown, nullptr);
    ASSERT_EQ(Unknown->Blocks.size(), 1u);
    EXPECT_EQ(Unknown->Blocks[0].Data, (TBytes{9, 8, 7}));
    // Saving gives back the exact input bytes, odd size included.
    EXPECT_EQ(SaveBytes(Image), B.Data());
  }
}

TEST(GIFCrafted, UnknownApplicationIsKeptAndLoopingIsUnderstood) {
  const auto Bytes = TBuilder()
                         .Header(2, 2)
                         .Bytes({'!', 0xFF, 11, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P', 2, 1, 2, 0})
                         .Loop(0)
                         .Frame(0, 0, 2, 2, {0, 1, 2, 3})
                         .Trailer()
                         .Data();
  TGIFImage Image;
  ASSERT_EQ(LoadBytes(Image, Bytes).Error, "");
  auto& Extensions = Image.Images()[0].Extensions;
  ASSERT_EQ(Extensions.Count(), 2);
  EXPECT_NE(dynamic_cast<TGIFUnknownAppExtension*>(&Extensions[0]), nullptr);
  EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(&Extensions[1]), nullptr);
  // Both extensions are written back unchanged and in order.
  EXPECT_EQ(SaveBytes(Image), Bytes);
}

TEST(GIFCrafted, FailedLoadReportsProgressEnding) {
  // The descriptor stops after two bytes, so the load fails.
  const auto Bytes = TBuilder().Header(2, 2).Bytes({',', 0, 0}).Data();
  TGIFImage Image;
  std::vector<std::pair<TProgressStage, int>> Seen;
  Image.OnProgress = [&](TGraphic&, TProgressStage Stage, int Percent, bool, const TRect&, const std::string& M) {
    EXPECT_EQ(M, "Loading...");
    Seen.emplace_back(Stage, Percent);
  };
  EXPECT_NE(LoadBytes(Image, Bytes).Error, "");
  // Even a failed load reports exactly a start and an end, both at 0 percent.
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen.front(), std::make_pair(psStarting, 0));
  EXPECT_EQ(Seen.back(), std::make_pair(psEnding, 0));
}

TEST(GIFCrafted, ItemsReadAloneFromAStream) {
  // A header read by itself leaves the stream after it; a bad one where it was.
  const auto Bytes = TBuilder().Header(5, 6, 4).Data();
  TGIFImage Image;
  TMemoryStream M;
  M.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  M.WriteBuffer("rest", 4);
  M.SetPosition(0);
  // Reading the header alone consumes exactly the header and its global map.
  Image.Header().LoadFromStream(M);
  EXPECT_EQ(M.Position(), static_cast<std::int64_t>(Bytes.size()));
  EXPECT_EQ(Image.Header().Width, 5);
  EXPECT_EQ(Image.Header().ColorMap.Count(), 4);
  // The following bytes, "rest", are no header; the throw leaves the position unchanged.
  EXPECT_THROW(Image.Header().LoadFromStream(M), GIFException);
  EXPECT_EQ(M.Position(), static_cast<std::int64_t>(Bytes.size()));
}

}  // namespace
