// The GIF optimisation pass: saves gifdiff found the same as their sources,
// and its rules, each checked to keep what the screen shows and for how long.
#include <gtest/gtest.h>

#include "ColorLookup.h"
#include "GIFTestSupport.h"
#include "TestSupport.h"

using namespace giftest;

namespace {

std::unique_ptr<TGIFImage> Load(const std::vector<std::uint8_t>& Bytes) {
  auto Image = std::make_unique<TGIFImage>();
  EXPECT_EQ(LoadBytes(*Image, Bytes).Error, "");
  return Image;
}

int DelayOf(TGIFSubImage& Frame) {
  return Frame.GraphicControlExtension ? Frame.GraphicControlExtension->Delay() : 0;
}

int DisposalOf(TGIFSubImage& Frame) {
  return Frame.GraphicControlExtension ? Frame.GraphicControlExtension->Disposal() : 0;
}

int LoopingExtensions(TGIFImage& Image, int Frame) {
  int Count = 0;
  for (const auto& E : Image.Images()[Frame].Extensions) Count += dynamic_cast<TGIFAppExtNSLoop*>(E.get()) != nullptr;
  return Count;
}

// Optimises with Options and checks that the screen shows the same pictures
// for the same times (the time of a still picture does not count).
void OptimizeKeepingTheLook(TGIFImage& Image, TGIFOptimizeOptions Options = ooAll) {
  auto Before = Timeline(Image);
  Image.Optimize(Options, 0);
  auto After = Timeline(Image);
  if (Before.size() == 1 && After.size() == 1) Before[0].second = After[0].second;
  EXPECT_EQ(After, Before);
}

// ---------------------------------------------------------------- gifdiff

TEST(GIFOptimizeOracle, SavesAreTheOnesGifdiffFoundTheSame) {
  const auto Lines = ReadRecordLines(DataDir() + "/paint/optimized.record");
  ASSERT_GE(Lines.size(), 10u);
  for (const auto& L : Lines) {
    ASSERT_EQ(L.size(), 4u);
    SCOPED_TRACE(L[0]);
    EXPECT_EQ(L[3], "same");  // frames that change nothing may go, their delays carried over
    const auto Source = ReadFile(DataDir() + "/" + L[0]);
    auto Image = Load(Source);
    OptimizeKeepingTheLook(*Image);
    const auto Saved = SaveBytes(*Image);
    EXPECT_EQ(qbtest::Sha256Hex(Saved), L[1]);
    EXPECT_LT(Saved.size(), Source.size());
  }
}

// ---------------------------------------------------------------- the rules

TEST(GIFOptimize, NothingToDoForAPictureWithoutFrames) {
  TGIFImage Image;
  int Events = 0;
  Image.OnProgress = [&](TGraphic&, TProgressStage, int, bool, const TRect&, const std::string&) { ++Events; };
  Image.Optimize(ooAll, rmPalette);
  EXPECT_EQ(Events, 0);
}

TEST(GIFOptimize, FramesThatShowNothingGoAndTheirDelayWithThem) {
  struct TCase {
    const char* Name;
    std::vector<TFrameSpec> Frames;
    std::vector<int> Delays;  // afterwards
  } Cases[] = {
      // The frame before keeps the screen meanwhile: it takes the delay,
      // transparent or not.
      {"after an opaque frame", {{.Delay = 10}, {.Delay = 20, .Transparent = 0, .Fill = 0}, {.Delay = 30, .Fill = 2}}, {30, 30}},
      {"after a transparent frame",
       {{.Delay = 10, .Transparent = 3}, {.Delay = 20, .Transparent = 0, .Fill = 0}, {.Delay = 30, .Fill = 2}},
       {30, 30}},
      // The frame before is restored to the background after its delay: the
      // empty frame's time shows that, so it stays.
      {"after a restore",
       {{.Delay = 10, .Disposal = 2, .Width = 2}, {.Delay = 20, .Transparent = 0, .Fill = 0}, {.Delay = 30, .Fill = 2}},
       {10, 20, 30}},
      // Nothing before the first frame can take its time.
      {"first", {{.Delay = 20, .Transparent = 0, .Fill = 0}, {.Delay = 30, .Fill = 2}}, {20, 30}},
      // A frame restored to the background clears its rectangle, pixels or not.
      {"restoring itself",
       {{.Delay = 10}, {.Delay = 20, .Disposal = 2, .Transparent = 0, .Fill = 0}, {.Delay = 30, .Transparent = 0, .Width = 1, .Fill = 2}},
       {10, 20, 30}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Image = Load(Animation(C.Frames, 0));
    OptimizeKeepingTheLook(*Image);
    std::vector<int> Delays;
    for (const auto& F : Image->Images()) Delays.push_back(DelayOf(*F));
    EXPECT_EQ(Delays, C.Delays);
  }
  // The field holds no more than 65,535 hundredths.
  auto Image = Load(Animation({{.Delay = 60000}, {.Delay = 9000, .Transparent = 0, .Fill = 0}, {.Delay = 1, .Fill = 2}}, 0));
  Image->Optimize(ooAll, 0);
  ASSERT_EQ(Image->Images().Count(), 2);
  EXPECT_EQ(DelayOf(Image->Images()[0]), 65535);
}

TEST(GIFOptimize, ARepeatedFrameGoesWhenTheFrameBeforeStays) {
  auto Image = Load(Animation({{.Delay = 10, .Fill = 1}, {.Delay = 20, .Fill = 1}, {.Delay = 30, .Fill = 2}}, 0));
  OptimizeKeepingTheLook(*Image);
  ASSERT_EQ(Image->Images().Count(), 2);
  EXPECT_EQ(DelayOf(Image->Images()[0]), 30);
  EXPECT_EQ(LoopingExtensions(*Image, 0), 1);
}

TEST(GIFOptimize, OnlyPixelsThatChangeAreKept) {
  // The second frame differs from the first in one pixel only: it is cut
  // down to that pixel, transparent elsewhere.
  std::vector<std::uint8_t> Second(16, 1);
  Second[6] = 3;
  auto Image = Load(Animation({{.Delay = 10, .Fill = 1}, {.Delay = 10, .Pixels = Second}}, 0));
  OptimizeKeepingTheLook(*Image);
  TGIFSubImage& F = Image->Images()[1];
  EXPECT_EQ(ScaleRect(F, Rect(0, 0, 4, 4)), Bounds(2, 1, 1, 1));
  EXPECT_EQ(F.ActiveColorMap().ColorAt(F.Pixels(0, 0)), clWhite);
  EXPECT_TRUE(F.Transparent);
}

TEST(GIFOptimize, ADisposalGoesOnlyWhenTheNextFrameCoversItAndDoesNotRestore) {
  struct TCase {
    const char* Name;
    TFrameSpec Next;
    int Disposal;  // of the first frame afterwards
  } Cases[] = {
      {"covered", {.Delay = 10, .Fill = 2}, 0},
      {"smaller", {.Delay = 10, .Width = 2, .Fill = 2}, 2},
      {"transparent", {.Delay = 10, .Transparent = 0, .Pixels = {0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}}, 2},
      {"covered but restoring what the disposal left", {.Delay = 10, .Disposal = 3, .Fill = 2}, 2},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Image = Load(Animation({{.Delay = 10, .Disposal = 2, .Left = 1, .Width = 2, .Fill = 1}, C.Next, {.Delay = 10, .Transparent = 0, .Width = 1, .Fill = 3}}, 0));
    OptimizeKeepingTheLook(*Image, ooTidy);
    EXPECT_EQ(DisposalOf(Image->Images()[0]), C.Disposal);
  }
}

TEST(GIFOptimize, TidyingDropsWhatServesNothing) {
  // A transparent index no pixel uses; a comment; a graphic control
  // extension of no delay and no transparency.
  auto Image = Load(TBuilder()
                        .Header(4, 4, 4)
                        .Loop(0)
                        .GraphicControl(1, 10, 3)
                        .Comment("made for the tests")
                        .Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 1))
                        .GraphicControl(0, 0, 0)
                        .Frame(0, 0, 2, 2, std::vector<std::uint8_t>(4, 2))
                        .Comment("at the end")
                        .Trailer()
                        .Data());
  OptimizeKeepingTheLook(*Image, ooTidy);
  ASSERT_EQ(Image->Images().Count(), 2);  // the trailing comment's item is gone
  TGIFSubImage& First = Image->Images()[0];
  EXPECT_FALSE(First.Transparent);
  EXPECT_EQ(First.Extensions.Count(), 2);  // the looping and the graphic control extension
  EXPECT_EQ(Image->Images()[1].Extensions.Count(), 0);
}

TEST(GIFOptimize, TheLoopingStays) {
  struct TCase {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::vector<int> Loops;  // looping extensions per frame afterwards
  } Cases[] = {
      {"on the first frame", Animation({{.Delay = 5, .Fill = 1}, {.Delay = 5, .Fill = 2}}, 3), {1, 0}},
      {"one frame", Animation({{.Delay = 5, .Fill = 1}}, 3), {0}},
      {"on a later frame only",
       TBuilder().Header(4, 4, 4).GraphicControl(0, 5, 0).Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 1))
           .Loop(3).GraphicControl(0, 5, 0).Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 2)).Trailer().Data(),
       {0, 1}},
      {"twice",
       TBuilder().Header(4, 4, 4).Loop(3).GraphicControl(0, 5, 0).Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 1))
           .Loop(7).GraphicControl(0, 5, 0).Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 2)).Trailer().Data(),
       {1, 0}},
      // The frame that carries it shows nothing and goes: the next one takes it.
      {"on a frame that goes",
       TBuilder().Header(4, 4, 4).GraphicControl(0, 5, 0).Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 1))
           .Loop(3).GraphicControl(1, 5, 0).Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 0))
           .GraphicControl(0, 5, 0).Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 2)).Trailer().Data(),
       {0, 1}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Image = Load(C.Bytes);
    OptimizeKeepingTheLook(*Image);
    std::vector<int> Loops;
    for (int i = 0; i < Image->Images().Count(); ++i) Loops.push_back(LoopingExtensions(*Image, i));
    EXPECT_EQ(Loops, C.Loops);
    if (C.Loops.size() > 1)
      for (int i = 0; i < Image->Images().Count(); ++i)
        for (const auto& E : Image->Images()[i].Extensions)
          if (auto* L = dynamic_cast<TGIFAppExtNSLoop*>(E.get())) {
            EXPECT_EQ(L->Loops, 3);
          }
  }
}

TEST(GIFOptimize, AOneFramePictureKeepsOnlyAControlThatMatters) {
  struct TCase {
    TFrameSpec Frame;
    bool Kept;
  } Cases[] = {
      {{.Delay = 50, .Disposal = 2}, false},
      {{.Delay = 50, .Transparent = 3}, true},
      {{.Delay = 50, .UserInput = true}, true},
  };
  for (const auto& C : Cases) {
    auto Image = Load(Animation({C.Frame}));
    if (C.Frame.Transparent >= 0) Image->Images()[0].SetPixel(0, 0, 3);
    Image->Optimize(ooTidy, 0);
    EXPECT_EQ(Image->Images()[0].GraphicControlExtension != nullptr, C.Kept);
  }
}

TEST(GIFOptimize, AFullMapLeavesAnOpaqueFrameAlone) {
  // The second frame repeats the first but its map has no room for a
  // transparent colour.
  std::vector<std::uint8_t> Pixels(16);
  for (int i = 0; i < 16; ++i) Pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 16);
  auto Image = Load(Animation({{.Delay = 5, .Pixels = Pixels, .LocalColors = 256}, {.Delay = 5, .Pixels = Pixels, .LocalColors = 256}}, 0));
  Image->Optimize(ooMaskUnchanged, 0);
  EXPECT_FALSE(Image->Images()[1].Transparent);
  EXPECT_EQ(std::vector<std::uint8_t>(Image->Images()[1].Data().begin(), Image->Images()[1].Data().end()), Pixels);
}

TEST(GIFOptimize, ATransparentIndexTakenOverIsNoneOfTheFramesOwn) {
  // Frame 2 uses index 0 (black) where it differs from frame 1; frame 0 is
  // transparent with index 0. Taking 0 over would hide frame 2's black.
  std::vector<std::uint8_t> Second(16, 1);
  Second[5] = 0;
  auto Image = Load(Animation({{.Delay = 5, .Transparent = 0, .Width = 1, .Height = 1, .Fill = 2},
                               {.Delay = 5, .Fill = 1},
                               {.Delay = 5, .Pixels = Second}},
                              0));
  OptimizeKeepingTheLook(*Image, ooMaskUnchanged);
  TGIFSubImage& F = Image->Images()[2];
  ASSERT_TRUE(F.Transparent);
  EXPECT_NE(F.GraphicControlExtension->TransparentColorIndex(), 0);
  EXPECT_EQ(F.Pixels(1, 1), 0);
}

TEST(GIFOptimize, SortingTheGlobalMapKeepsTheBackgroundColour) {
  auto Image = Load(Animation({{.Delay = 5, .Fill = 3}, {.Delay = 5, .Fill = 2}}));
  Image->Header().BackgroundIndex = 1;
  const TColor Background = Image->BackgroundColorFromHeader();
  Image->Optimize(ooSortColorMaps, 0);
  EXPECT_EQ(Image->BackgroundColorFromHeader(), Background);
  EXPECT_EQ(Image->Header().ColorMap.Count(), 3);
  EXPECT_EQ(Image->GetVersion(), gv89a);
}

TEST(GIFOptimize, TheReductionMethodIsCheckedBeforeAnythingChanges) {
  const auto Bytes = Animation({{.Delay = 5, .Fill = 1}, {.Delay = 5, .Fill = 1}}, 0);
  auto Image = Load(Bytes);
  const auto Before = SaveBytes(*Image);
  try {
    Image->Optimize(ooAll & ~ooTidy, rmPalette);
    FAIL() << "no exception";
  } catch (const GIFException& E) {
    EXPECT_STREQ(E.what(), "Invalid reduction method");
  }
  EXPECT_EQ(SaveBytes(*Image), Before);
  EXPECT_NO_THROW(Image->Optimize(ooAll, rmPalette));
}

TEST(GIFOptimize, WriteDataOptimisesOnlyWhenAskedTo) {
  const auto Bytes = ReadFile(DataDir() + "/paint/repeats.gif");
  auto Image = Load(Bytes);
  const auto Plain = SaveBytes(*Image);
  TMemoryStream Written;
  Image->WriteData(Written);
  EXPECT_EQ(Written.Bytes(), Plain);
  OptimizeOnStream = true;
  TMemoryStream Optimised;
  Image->WriteData(Optimised);
  OptimizeOnStream = false;
  EXPECT_LT(Optimised.Bytes().size(), Plain.size());
}

// ---------------------------------------------------------------- damaged files

TEST(GIFMutation, DamagedFilesAnimateConvertAndOptimiseCleanly) {
  const auto Sources = MutationSources();
  std::mt19937 Random(0x15A);
  struct TRestore {
    bool Saved = DoAutoDither;
    ~TRestore() { DoAutoDither = Saved; }
  } Restore;
  int Loaded = 0;
  for (int Round = 0; Round < 300; ++Round) {
    const auto Bytes = Mutated(Sources, Random);
    TGIFImage Image;
    if (!LoadBytes(Image, Bytes).Error.empty()) continue;
    ++Loaded;
    DoAutoDither = Round % 3 == 0;  // dithered renderings too
    const auto Quietly = [](auto Action) {
      try {
        Action();
      } catch (const std::exception&) {
      }
    };
    Quietly([&] { PaintFrames(Image, [](const QImage&, TGIFSubImage&) {}); });
    Quietly([&] {
      // Stretched and tiled, through the cached bitmap and straight.
      TManualClock Clock;
      Image.AnimationClock = &Clock;
      QImage Screen(37, 23, QImage::Format_ARGB32);
      Screen.fill(Qt::transparent);
      TCanvas Canvas(&Screen);
      Image.DrawOptions = static_cast<TGIFDrawOptions>(GIFDefaultDrawOptions | (Round % 2 ? goTile : goDirectDraw));
      Image.Draw(Canvas, Rect(1, 2, 36, 21));
      for (int i = 0; i < 5 && Clock.Fire(); ++i) Image.Draw(Canvas, Rect(1, 2, 36, 21));
      Image.StopAllPainters();
      Image.AnimationClock = nullptr;
    });
    Quietly([&] {
      TGIFImage Frame;
      TBitmap B;
      B.Assign(Image);
      Frame.Assign(B);
    });
    Quietly([&] {
      Image.Optimize(ooAll, 0);
      TGIFImage Again;
      Again.Assign(Image);
      const auto Saved = SaveBytes(Again);
      TGIFImage Reloaded;
      LoadBytes(Reloaded, Saved);
    });
  }
  EXPECT_GT(Loaded, 50);
}

}  // namespace
