// GIF drawing and animation: the painter's frames against ImageMagick's
// coalesced frames, its timing and looping with a clock the tests drive,
// stopping and freeing, and the drawing of frames (stretched, tiled,
// masked, dithered) and of the picture through its cached bitmap.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <chrono>

#include <map>
#include <set>

#include "ColorLookup.h"
#include "GIFTestSupport.h"
#include "TestSupport.h"

using namespace giftest;

namespace {

// A picture with its painters' clock and a record of the painter's events.
struct TAnimated {
  // Painters in these tests wait on this clock instead of real time; Fire runs one pending wait,
  // Pending holds the waits still queued and Asked the lengths in milliseconds that were
  // requested.
  TManualClock Clock;
  std::unique_ptr<TGIFImage> Image = std::make_unique<TGIFImage>();
  // Entries read "start", "paint N", "after N", "loop" and "end", where N is the painter's
  // ActiveImage, so tests can compare whole sequences.
  std::vector<std::string> Events;
  std::vector<std::string> Warnings;
  // Counts paints of frame 0, that is, how many times a play has begun.
  int Plays = 0;

  // Loading must succeed, and the clock and handlers are set before any painting, so the first
  // frame's events are recorded too.
  explicit TAnimated(const std::vector<std::uint8_t>& Bytes) {
    EXPECT_EQ(LoadBytes(*Image, Bytes).Error, "");
    Image->AnimationClock = &Clock;
    Image->OnStartPaint = [this](TGIFPainter&) { Events.push_back("start"); };
    Image->OnPaint = [this](TGIFPainter& P) {
      Events.push_back("paint " + std::to_string(P.ActiveImage));
      if (P.ActiveImage == 0) ++Plays;
    };
    Image->OnAfterPaint = [this](TGIFPainter& P) { Events.push_back("after " + std::to_string(P.ActiveImage)); };
    Image->OnLoop = [this](TGIFPainter&) { Events.push_back("loop"); };
    Image->OnEndPaint = [this](TGIFPainter&) { Events.push_back("end"); };
    Image->OnWarning = [this](TGIFObject&, TGIFSeverity, const std::string& M) { Warnings.push_back(M); };
  }
  // The picture goes first, while Events and Warnings still exist, since freeing it ends its
  // painters and their handlers may still write into these vectors.
  ~TAnimated() { Image.reset(); }

  // A painter onto Screen with Options: started (goAsync) or run to its end.
  TGIFPainter* Paint(QImage& Screen, TCanvas& Canvas, TGIFDrawOptions Options) {
    // No reference is passed for the painter to clear; InternalPaint gives nullptr when nothing is
    // left running (a one-frame picture), so Start is called only on a live painter.
    TGIFPainter* P = Image->InternalPaint(nullptr, Canvas, Rect(0, 0, Screen.width(), Screen.height()), Options);
    if (P) P->Start();
    return P;
  }
};

// The usual options for an animation that waits on the clock between frames and leaves transparent
// pixels showing what lies underneath.
constexpr TGIFDrawOptions Async = goAsync | goAnimate | goTransparent;

// The builder's four-colour map spreads greys evenly, so index 1 is 85, 2 is 170 and 3 is 255.
QRgb Grey(int Index) { return qRgb(Index * 85, Index * 85, Index * 85); }

// ---------------------------------------------------------------- ImageMagick's frames

TEST(GIFPainterOracle, EachFrameOverTheBackdropIsImageMagicksCoalescedFrame) {
  // Each record line is "file index hash"; the index must equal the number of frames already read
  // for that file, so the lines must come in order starting at 0.
  std::map<std::string, std::vector<std::string>> Expected;
  for (const auto& L : ReadRecordLines(DataDir() + "/paint/painted.record")) {
    ASSERT_EQ(L.size(), 3u);
    auto& Frames = Expected[L[0]];
    ASSERT_EQ(std::stoul(L[1]), Frames.size());
    Frames.push_back(L[2]);
  }
  // Guards against an empty or truncated record file passing with nothing checked.
  ASSERT_GE(Expected.size(), 10u);
  for (const auto& [Name, Frames] : Expected) {
    SCOPED_TRACE(Name);
    TGIFImage Image;
    ASSERT_EQ(LoadBytes(Image, ReadFile(DataDir() + "/" + Name)).Error, "");
    EXPECT_EQ(PaintedFrameHashes(Image), Frames);
    // After a full play no painter is left behind.
    EXPECT_EQ(Image.PainterCount(), 0);
  }
}

// ---------------------------------------------------------------- timing

TEST(GIFPainter, DelaysCountInHundredthsAndFollowTheSpeed) {
  struct TCase {
    int Delay, Speed;
    bool Async;
    // Read from the table: delay 0 waits 100 ms, delays 1 to 3 wait 30 ms when asynchronous, 25
    // hundredths wait 250 ms, speed 200 halves and speed 50 doubles the wait, and synchronous
    // waits stop at 10000 ms.
    std::int64_t Wait;  // milliseconds before the second frame
  } Cases[] = {
      {0, 100, true, 100},      {1, 100, true, 30},    {2, 100, true, 30},       {3, 100, true, 30},
      {25, 100, true, 250},     {10, 200, true, 50},   {10, 50, true, 200},      {5000, 100, true, 50000},
      {5000, 100, false, 10000}, {7, 100, false, 70},  {0, 100, false, 100},     {10, 0, false, 10000},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Delay) + " at " + std::to_string(C.Speed) + (C.Async ? " async" : " sync"));
    TAnimated A(Animation({{.Delay = C.Delay, .Fill = 1}, {.Delay = 0, .Fill = 2}}));
    A.Image->AnimationSpeed = C.Speed;
    std::int64_t Shown = -1, Next = -1;
    // Records when frame 0 finished showing and when frame 1 begins painting; the difference is
    // the wait the painter asked for.
    A.Image->OnAfterPaint = [&](TGIFPainter& P) {
      if (P.ActiveImage == 0) Shown = A.Clock.Time;
    };
    A.Image->OnPaint = [&](TGIFPainter& P) {
      if (P.ActiveImage == 1) Next = A.Clock.Time;
    };
    QImage Screen(4, 4, QImage::Format_RGB32);
    TCanvas Canvas(&Screen);
    A.Paint(Screen, Canvas, C.Async ? Async : goAnimate | goTransparent);
    // Runs waits until none is left, so the whole single play finishes.
    while (A.Clock.Fire()) {
    }
    EXPECT_EQ(Next - Shown, C.Wait);
  }
}

// With delays of 100 ms and 40 ms spent painting frame 1, the next wait is 100 - 40 / 2 = 80;
// after the last frame no wait is asked at all.
TEST(GIFPainter, HalfOfAnOverrunIsTakenOffTheNextWait) {
  TAnimated A(Animation({{.Delay = 10}, {.Delay = 10}, {.Delay = 10}}));
  // Painting the second frame takes 40 ms.
  A.Image->OnPaint = [&](TGIFPainter& P) {
    if (P.ActiveImage == 1) A.Clock.Time += 40;
  };
  QImage Screen(4, 4, QImage::Format_RGB32);
  TCanvas Canvas(&Screen);
  A.Paint(Screen, Canvas, Async);
  while (A.Clock.Fire()) {
  }
  EXPECT_EQ(A.Clock.Asked, (std::vector<std::int64_t>{100, 80}));
}

TEST(GIFPainter, LoopCountRepeatsThePlay) {
  struct TCase {
    int Loops;  // the looping extension's count, -1 without one
    TGIFDrawOptions Options;
    // The expected counts show that the extension's count adds repeats to the first play (2 gives
    // 3), that 0 loops forever only when asynchronous, and that goLoopForever overrides the count.
    int Plays;  // -1: still playing after 12
  } Cases[] = {
      {-1, Async | goLoop, 1},
      {2, Async | goLoop, 3},
      {1, Async | goLoop, 2},
      {2, Async, 1},
      {0, Async | goLoop, -1},
      {0, goAnimate | goLoop, 1},
      {-1, Async | goLoop | goLoopForever, -1},
      {2, Async | goLoop | goLoopForever, -1},
      {2, goAnimate | goLoop, 3},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE("loops " + std::to_string(C.Loops) + " options " + std::to_string(C.Options));
    TAnimated A(Animation({{.Delay = 5, .Fill = 1}, {.Delay = 5, .Fill = 2}}, C.Loops));
    QImage Screen(4, 4, QImage::Format_RGB32);
    TCanvas Canvas(&Screen);
    A.Paint(Screen, Canvas, C.Options);
    // The 12-play limit keeps endless cases from running forever; those cases are then checked for
    // a painter still alive.
    while (A.Plays < 12 && A.Clock.Fire()) {
    }
    if (C.Plays < 0) {
      EXPECT_EQ(A.Plays, 12);
      EXPECT_EQ(A.Image->PainterCount(), 1);
    } else {
      EXPECT_EQ(A.Plays, C.Plays);
      EXPECT_EQ(A.Image->PainterCount(), 0);
      EXPECT_EQ(A.Events.back(), "end");
    }
  }
}

TEST(GIFPainter, EachPlayStartsOverWhatLayUnderThePicture) {
  // The second frame leaves a pixel in place; the first frame, transparent
  // there, shows what lay underneath again when the play starts over, and
  // not before: through the last frame's delay the last frame shows.
  for (TGIFDrawOptions Extra : {TGIFDrawOptions(0), goClearOnLoop}) {
    // Frame 0 is transparent (index 0) everywhere, and frame 1 paints only the corner pixel 3,3;
    // with loop count 1 the play runs twice.
    TAnimated A(Animation({{.Delay = 5, .Transparent = 0, .Pixels = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                           {.Delay = 5, .Left = 3, .Top = 3, .Width = 1, .Height = 1, .Fill = 2}},
                          1));
    QImage Screen(4, 4, QImage::Format_RGB32);
    Screen.fill(qRgb(255, 0, 0));
    TCanvas Canvas(&Screen);
    std::vector<QRgb> Corner;
    // Samples the corner right after each frame is painted, giving red, grey 2, red, grey 2 over
    // the two plays.
    A.Image->OnAfterPaint = [&](TGIFPainter&) { Corner.push_back(Screen.pixel(3, 3)); };
    A.Paint(Screen, Canvas, Async | goLoop | Extra);
    // Waiting samples the corner between clock steps, so it matching Corner shows the screen is
    // restored only when frame 0 is painted again.
    std::vector<QRgb> Waiting = {Screen.pixel(3, 3)};
    while (A.Clock.Fire()) Waiting.push_back(Screen.pixel(3, 3));
    EXPECT_EQ(Corner, (std::vector<QRgb>{qRgb(255, 0, 0), Grey(2), qRgb(255, 0, 0), Grey(2)}));
    EXPECT_EQ(Waiting, Corner);
  }
}

TEST(GIFPainter, EventsComeInTheirOrder) {
  TAnimated A(Animation({{.Delay = 5}, {.Delay = 5}}, 1));
  QImage Screen(4, 4, QImage::Format_RGB32);
  TCanvas Canvas(&Screen);
  A.Paint(Screen, Canvas, Async | goLoop);
  while (A.Clock.Fire()) {
  }
  // "loop" falls between the two plays, and "end" follows the last frame without a further wait.
  EXPECT_EQ(A.Events, (std::vector<std::string>{"start", "paint 0", "after 0", "paint 1", "after 1", "loop", "paint 0",
                                                "after 0", "paint 1", "after 1", "end"}));
}

TEST(GIFPainter, SpeedZeroHoldsTheFirstFrameUntilStopped) {
  TAnimated A(Animation({{.Delay = 5, .Fill = 1}, {.Delay = 5, .Fill = 2}}));
  // At speed 0 the first frame is painted and no wait is queued, so the painter stays until
  // stopped.
  A.Image->AnimationSpeed = 0;
  QImage Screen(4, 4, QImage::Format_RGB32);
  TCanvas Canvas(&Screen);
  TGIFPainter* P = A.Paint(Screen, Canvas, Async);
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(Screen.pixel(0, 0), Grey(1));
  EXPECT_TRUE(A.Clock.Pending.empty());
  EXPECT_EQ(A.Image->PainterCount(), 1);
  P->Stop();
  EXPECT_EQ(A.Image->PainterCount(), 0);
  // Stopping produces no "end" event.
  EXPECT_EQ(A.Events, (std::vector<std::string>{"start", "paint 0", "after 0"}));
}

// No AnimationClock is set, so waits run on the program's own timer and need Qt's event loop to
// fire.
TEST(GIFPainter, TheProgramsClockWakesPaintersOnTheEventLoop) {
  TGIFImage Image;
  ASSERT_EQ(LoadBytes(Image, Animation({{.Delay = 2, .Fill = 1}, {.Delay = 2, .Fill = 2}})).Error, "");
  std::vector<int> Shown;
  Image.OnAfterPaint = [&](TGIFPainter& P) { Shown.push_back(P.ActiveImage); };
  QImage Screen(4, 4, QImage::Format_RGB32);
  TCanvas Canvas(&Screen);
  TGIFPainter* P = Image.InternalPaint(nullptr, Canvas, Rect(0, 0, 4, 4), Async);
  ASSERT_NE(P, nullptr);
  P->Start();
  EXPECT_EQ(Shown, std::vector<int>{0});
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The 20-second deadline keeps the test from hanging if the painter never ends; the 2-hundredth
  // delay is far shorter.
  while (Image.PainterCount() > 0 && std::chrono::steady_clock::now() < Deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(Shown, (std::vector<int>{0, 1}));
  EXPECT_EQ(Screen.pixel(0, 0), Grey(2));
}

// ---------------------------------------------------------------- stopping and freeing

TEST(GIFPainter, StopCutsAWaitShort) {
  TAnimated A(Animation({{.Delay = 5000}, {.Delay = 5000}}));
  QImage Screen(4, 4, QImage::Format_RGB32);
  TCanvas Canvas(&Screen);
  TGIFPainter* P = nullptr;
  // Passing &P lets the painter clear the caller's pointer when it ends.
  P = A.Image->InternalPaint(&P, Canvas, Rect(0, 0, 4, 4), Async);
  ASSERT_NE(P, nullptr);
  P->Start();
  ASSERT_EQ(A.Clock.Pending.size(), 1u);
  // 5000 hundredths asynchronously is 50000 ms, as in the delay table.
  EXPECT_EQ(A.Clock.Pending.begin()->second, 50000);
  P->Stop();
  EXPECT_EQ(P, nullptr);  // the reference is cleared when it ends
  EXPECT_TRUE(A.Clock.Pending.empty());
  EXPECT_EQ(A.Image->PainterCount(), 0);
  // Stopping also withdrew the queued wait, so firing does nothing.
  EXPECT_FALSE(A.Clock.Fire());
  EXPECT_EQ(A.Events.back(), "after 0");
}

TEST(GIFPainter, StopFromAnEventEndsTheRunThere) {
  TAnimated A(Animation({{.Delay = 5}, {.Delay = 5}, {.Delay = 5}}));
  A.Image->OnAfterPaint = [&](TGIFPainter& P) {
    A.Events.push_back("after " + std::to_string(P.ActiveImage));
    // Stop inside the handler ends the run after frame 1: frame 2 is never painted and no "end"
    // comes.
    if (P.ActiveImage == 1) P.Stop();
  };
  QImage Screen(4, 4, QImage::Format_RGB32);
  TCanvas Canvas(&Screen);
  A.Paint(Screen, Canvas, Async);
  while (A.Clock.Fire()) {
  }
  EXPECT_EQ(A.Events, (std::vector<std::string>{"start", "paint 0", "after 0", "paint 1", "after 1"}));
  EXPECT_EQ(A.Image->PainterCount(), 0);
}

TEST(GIFPainter, FreeingThePictureMidAnimationIsClean) {
  // While the painter waits.
  {
    TAnimated A(Animation({{.Delay = 5}, {.Delay = 5}}, 0));
    QImage Screen(4, 4, QImage::Format_RGB32);
    TCanvas Canvas(&Screen);
    // Loop count 0 with goLoop keeps it playing forever, so a wait is always queued when the
    // picture is freed.
    A.Paint(Screen, Canvas, Async | goLoop);
    A.Clock.Fire();
    ASSERT_EQ(A.Clock.Pending.size(), 1u);
    A.Image.reset();
    EXPECT_TRUE(A.Clock.Pending.empty());
    EXPECT_FALSE(A.Clock.Fire());
  }
  // From one of its own events, while the painter paints into the
  // picture's cached bitmap.
  {
    TAnimated A(Animation({{.Delay = 5}, {.Delay = 5}, {.Delay = 5}}, 0));
    A.Image->OnAfterPaint = [&](TGIFPainter& P) {
      // Freeing the picture inside its own event, during the painter's work, must end the run
      // without the painter touching the freed picture again.
      if (P.ActiveImage == 1) A.Image.reset();
    };
    QImage Screen(4, 4, QImage::Format_RGB32);
    TCanvas Canvas(&Screen);
    // Draw uses the picture's DrawOptions, painting through its cached bitmap rather than straight
    // onto the canvas.
    A.Image->DrawOptions = Async | goLoop;
    A.Image->Draw(Canvas, Rect(0, 0, 4, 4));
    while (A.Clock.Fire()) {
    }
    EXPECT_EQ(A.Image, nullptr);
  }
  // Cleared while it animates.
  {
    TAnimated A(Animation({{.Delay = 5}, {.Delay = 5}}, 0));
    QImage Screen(4, 4, QImage::Format_RGB32);
    TCanvas Canvas(&Screen);
    A.Paint(Screen, Canvas, Async | goLoop);
    // Clear stops the painters as well as emptying the picture, so no wait remains.
    A.Image->Clear();
    EXPECT_EQ(A.Image->PainterCount(), 0);
    EXPECT_FALSE(A.Clock.Fire());
  }
}

TEST(GIFPainter, AFailureEndsThePainterQuietlyWithAWarning) {
  TAnimated A(Animation({{.Delay = 5}, {.Delay = 5}}));
  A.Image->OnPaint = [](TGIFPainter& P) {
    // The exception stands in for any handler failure; it must not leave Fire.
    if (P.ActiveImage == 1) throw std::runtime_error("the handler failed");
  };
  QImage Screen(4, 4, QImage::Format_RGB32);
  TCanvas Canvas(&Screen);
  A.Paint(Screen, Canvas, Async);
  EXPECT_NO_THROW(while (A.Clock.Fire()){});
  // The exception's message is passed on unchanged through OnWarning.
  EXPECT_EQ(A.Warnings, (std::vector<std::string>{"the handler failed"}));
  EXPECT_EQ(A.Image->PainterCount(), 0);
}

// ---------------------------------------------------------------- frame rules

TEST(GIFPainter, OnePictureFrameStartsNoPainter) {
  // A single frame, with loop count 0 and a delay, still has nothing to animate.
  TAnimated A(Animation({{.Delay = 50, .Fill = 3}}, 0));
  QImage Screen(4, 4, QImage::Format_RGB32);
  TCanvas Canvas(&Screen);
  // Both the default options and an asynchronous, endlessly looping direct draw only paint the
  // frame.
  for (TGIFDrawOptions Options : {GIFDefaultDrawOptions, TGIFDrawOptions(Async | goLoopForever | goDirectDraw)}) {
    A.Image->DrawOptions = Options;
    A.Image->Draw(Canvas, Rect(0, 0, 4, 4));
    EXPECT_EQ(Screen.pixel(3, 3), Grey(3));
  }
  EXPECT_TRUE(A.Events.empty());
  EXPECT_EQ(A.Image->PainterCount(), 0);
  EXPECT_TRUE(A.Clock.Pending.empty());
  // Asked for one, a one-frame picture is painted once, at once.
  EXPECT_EQ(A.Image->InternalPaint(nullptr, Canvas, Rect(0, 0, 4, 4), Async | goLoop), nullptr);
  EXPECT_EQ(A.Events.back(), "end");
}

TEST(GIFPainter, EmptyFramesArePassedOverAndOddDisposalsLeaveInPlace) {
  // Frame 0 fills the screen with disposal 6 (which is no restore); frame 2
  // is transparent but for its first pixel; an empty frame stands between.
  TAnimated A(Animation({{.Delay = 5, .Disposal = 6, .Fill = 1}, {.Delay = 5, .Transparent = 0, .Fill = 0}}));
  // The inserted empty frame pushes the transparent frame to index 2, and the events show index 1
  // is skipped.
  auto& Frames = A.Image->Images();
  Frames[1].SetPixel(0, 0, 3);
  Frames.Insert(1, std::make_unique<TGIFSubImage>(*A.Image));
  QImage Screen(4, 4, QImage::Format_RGB32);
  Screen.fill(qRgb(255, 0, 0));
  TCanvas Canvas(&Screen);
  A.Paint(Screen, Canvas, Async);
  while (A.Clock.Fire()) {
  }
  EXPECT_EQ(A.Events, (std::vector<std::string>{"start", "paint 0", "after 0", "paint 2", "after 2", "end"}));
  // Frame 2's single opaque pixel (index 3) lands at 0,0; elsewhere frame 0's grey 1 is left in
  // place despite disposal 6.
  EXPECT_EQ(Screen.pixel(0, 0), Grey(3));
  EXPECT_EQ(Screen.pixel(3, 3), Grey(1));
}

TEST(GIFPainter, RestoreToBackgroundWithoutTransparencyFillsTheBackgroundColour) {
  // Frame 0 covers 1,1 to 2,2 and asks for restore to background; frame 1 is a transparent single
  // pixel at 0,0 filled with index 3, which is its transparent index's opposite and so shows.
  TAnimated A(Animation({{.Delay = 5, .Disposal = 2, .Left = 1, .Top = 1, .Width = 2, .Height = 2, .Fill = 1},
                         {.Delay = 5, .Transparent = 0, .Width = 1, .Height = 1, .Fill = 3}}));
  A.Image->BackgroundColor = RGB(0, 0, 200);
  QImage Screen(4, 4, QImage::Format_RGB32);
  Screen.fill(qRgb(255, 0, 0));
  TCanvas Canvas(&Screen);
  // goTransparent is left out, which is why the restored area gets BackgroundColor rather than
  // what lay under the picture.
  A.Paint(Screen, Canvas, goAsync | goAnimate);
  while (A.Clock.Fire()) {
  }
  EXPECT_EQ(Screen.pixel(0, 0), Grey(3));
  EXPECT_EQ(Screen.pixel(1, 1), qRgb(0, 0, 200));
  // Outside frame 0's area the screen's red remains.
  EXPECT_EQ(Screen.pixel(3, 3), qRgb(255, 0, 0));
}

// ---------------------------------------------------------------- the picture's Draw

TEST(GIFDraw, AnimatesThroughTheCachedBitmapAndTellsTheHolder) {
  // The first frame shows nothing; the second paints the lower right.
  TAnimated A(Animation({{.Delay = 5, .Transparent = 0, .Fill = 0},
                         {.Delay = 5, .Left = 2, .Top = 2, .Width = 2, .Height = 2, .Fill = 2}}));
  int Changes = 0;
  // Counts the picture's change notices, which the holder would use to redraw.
  A.Image->OnChange = [&](TGraphic&) { ++Changes; };
  const QImage Under = Backdrop(4, 4);
  QImage Screen = Under;
  TCanvas Canvas(&Screen);
  A.Image->Draw(Canvas, Rect(0, 0, 4, 4));
  // Frame 0 is fully transparent, so the first Draw leaves the backdrop unchanged.
  EXPECT_EQ(RgbHash(Screen), RgbHash(Under));
  EXPECT_EQ(A.Image->PainterCount(), 1);
  // Painting frame 0 inside Draw sends no notice; only frames painted later by the clock do.
  EXPECT_EQ(Changes, 0);
  ASSERT_TRUE(A.Clock.Fire());
  EXPECT_EQ(Changes, 1);
  // Drawing again copies the cached bitmap, which now holds frame 1.
  A.Image->Draw(Canvas, Rect(0, 0, 4, 4));
  EXPECT_EQ(Screen.pixel(3, 3), Grey(2));
  EXPECT_EQ(Screen.pixel(0, 0), Under.pixel(0, 0));
  // Played once (no looping extension): the last frame stays.
  EXPECT_EQ(A.Image->PainterCount(), 0);
  EXPECT_EQ(A.Events, (std::vector<std::string>{"start", "paint 0", "after 0", "paint 1", "after 1", "end"}));
  Screen = Under;
  // Once the play has ended, Draw shows the last frame from the cached bitmap.
  A.Image->Draw(Canvas, Rect(0, 0, 4, 4));
  EXPECT_EQ(Screen.pixel(3, 3), Grey(2));
}

TEST(GIFDraw, DirectDrawOntoTheSameCanvasAndRectangleStartsNothingNew) {
  TAnimated A(Animation({{.Delay = 5, .Fill = 1}, {.Delay = 5, .Fill = 2}}, 0));
  A.Image->DrawOptions = Async | goLoop | goDirectDraw;
  QImage Screen(4, 4, QImage::Format_RGB32);
  TCanvas Canvas(&Screen);
  A.Image->Draw(Canvas, Rect(0, 0, 4, 4));
  // Same canvas and rectangle: the running painter is kept, and no second "start" is recorded.
  A.Image->Draw(Canvas, Rect(0, 0, 4, 4));
  EXPECT_EQ(A.Image->PainterCount(), 1);
  EXPECT_EQ(std::count(A.Events.begin(), A.Events.end(), "start"), 1);
  // Another rectangle: the old painter stops, a new one starts.
  A.Image->Draw(Canvas, Rect(0, 0, 2, 2));
  EXPECT_EQ(A.Image->PainterCount(), 1);
  EXPECT_EQ(std::count(A.Events.begin(), A.Events.end(), "start"), 2);
  // Only the new painter's wait remains queued.
  EXPECT_EQ(A.Clock.Pending.size(), 1u);
}

TEST(GIFDraw, TilesLieFromTheRectanglesCornerInStepsOfTheScreen) {
  // A 10 x 10 picture of distinct pixels into 25 x 25: nine tiles, corners
  // at 0, 10 and 20; both for a still picture and through the cached bitmap.
  for (int Frames : {1, 2}) {
    SCOPED_TRACE(Frames);
    TBuilder B;
    B.Header(10, 10, 0);
    // Pixel i holds index i, so each of the 100 pixels is distinct within a tile.
    std::vector<std::uint8_t> Pixels(100);
    for (int i = 0; i < 100; ++i) Pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // Descriptor packing 0x86 gives each frame a local map of 128 entries; the control block sets
    // delay 5 with no transparency.
    for (int f = 0; f < Frames; ++f)
      B.GraphicControl(0, 5, 0).Descriptor(0, 0, 10, 10, 0x86).ColorMap(128).Bytes(EncodeLZW(Pixels, 10, 10, 7));
    // The local maps: index i is (i, 255 - i, 7).
    TManualClock Clock;  // outlives the picture's painters
    TGIFImage Image;
    ASSERT_EQ(LoadBytes(Image, B.Trailer().Data()).Error, "");
    for (int f = 0; f < Frames; ++f) {
      auto& Map = Image.Images()[f].ColorMap;
      // The builder's greys are replaced so that each index maps to a distinct colour.
      Map.Clear();
      for (int i = 0; i < 128; ++i) Map.AddColor(RGB(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7));
    }
    Image.AnimationClock = &Clock;
    Image.DrawOptions = GIFDefaultDrawOptions | goTile;
    QImage Screen(30, 30, QImage::Format_RGB32);
    Screen.fill(qRgb(1, 2, 3));
    TCanvas Canvas(&Screen);
    Image.Draw(Canvas, Rect(0, 0, 25, 25));
    for (int Y = 0; Y < 30; ++Y)
      for (int X = 0; X < 30; ++X) {
        // For example pixel 23,14 lies in the tile at 20,10 and shows index 4 * 10 + 3 = 43.
        const int i = (Y % 10) * 10 + X % 10;
        // Pixels beyond 25 in either direction keep the fill colour, so tiles are clipped to the
        // rectangle.
        const QRgb Want = X < 25 && Y < 25 ? qRgb(i, 255 - i, 7) : qRgb(1, 2, 3);
        ASSERT_EQ(Screen.pixel(X, Y), Want) << X << "," << Y;
      }
  }
}

// ---------------------------------------------------------------- frames

TEST(GIFFrameDraw, ScaleRectRoundsToTheNearest) {
  TGIFImage Image;
  // Screen 3 x 4 with the frame at 1,1, size 2 x 3.
  ASSERT_EQ(LoadBytes(Image, Animation({{.Left = 1, .Top = 1, .Width = 2, .Height = 3}}, -1, 3, 4)).Error, "");
  const TGIFSubImage& F = Image.Images()[0];
  // A 3 x 4 rectangle matches the screen one to one, so the frame is just offset by 10,20.
  EXPECT_EQ(ScaleRect(F, Rect(10, 20, 13, 24)), Rect(11, 21, 13, 24));
  // 10 / 3 = 3.33 and 10 / 4 = 2.5 round to 3.
  EXPECT_EQ(ScaleRect(F, Rect(0, 0, 10, 10)), Rect(3, 3, 10, 10));
  EXPECT_EQ(MulDiv(5, 3, 2), 8);
  // Halves round away from zero on both signs: 7.5 gives 8 and -7.5 gives -8.
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);
  // A zero divisor gives -1.
  EXPECT_EQ(MulDiv(7, 1, 0), -1);
}

TEST(GIFFrameDraw, MaskOnlyWhereTheTransparentIndexIsUsed) {
  for (bool Used : {false, true}) {
    SCOPED_TRACE(Used);
    TGIFImage Image;
    ASSERT_EQ(LoadBytes(Image, Animation({{.Transparent = 3, .Fill = 1}})).Error, "");
    TGIFSubImage& F = Image.Images()[0];
    // Only when index 3 really appears does the frame build a mask; setting index 2 leaves the
    // transparent index unused.
    F.SetPixel(1, 2, Used ? 3 : 2);
    EXPECT_EQ(F.HasMask(), Used);
    QImage Screen(8, 8, QImage::Format_RGB32);
    Screen.fill(qRgb(255, 0, 0));
    TCanvas Canvas(&Screen);
    F.Draw(Canvas, Rect(0, 0, 8, 8), false, true);  // stretched to twice its size
    // Pixel 1,2 at twice the size covers 2,4 to 3,5, so both corners of that block are checked.
    EXPECT_EQ(Screen.pixel(2, 4), Used ? qRgb(255, 0, 0) : Grey(2));
    EXPECT_EQ(Screen.pixel(3, 5), Used ? qRgb(255, 0, 0) : Grey(2));
    // Pixels with index 1 are drawn everywhere else.
    EXPECT_EQ(Screen.pixel(0, 0), Grey(1));
  }
}

TEST(GIFFrameDraw, TransparentStretchBltKeepsWhereTheMaskIsSet) {
  TBitmap Source(2, 2, pf24bit);
  Source.Canvas().SetPixel(0, 0, RGB(10, 20, 30));
  Source.Canvas().SetPixel(1, 0, RGB(40, 50, 60));
  Source.Canvas().SetPixel(0, 1, RGB(70, 80, 90));
  Source.Canvas().SetPixel(1, 1, RGB(100, 110, 120));
  TBitmap Mask(3, 3, pf1bit);  // read from 1, 1: only the source's 1, 0 is masked
  for (int Y = 0; Y < 3; ++Y) std::fill_n(Mask.ScanLine(Y), Mask.RowBytes(), 0);
  // The mask row is read most significant bit first, so 0x20 marks mask pixel 2,1, which with the
  // 1,1 offset is source pixel 1,0.
  Mask.ScanLine(1)[0] = 0x20;
  for (int Scale : {1, 3}) {
    SCOPED_TRACE(Scale);
    QImage Screen(6, 6, QImage::Format_RGB32);
    Screen.fill(qRgb(255, 255, 255));
    TCanvas Canvas(&Screen);
    TransparentStretchBlt(Canvas, Rect(0, 0, 2 * Scale, 2 * Scale), Source, Rect(0, 0, 2, 2), Mask, {1, 1});
    EXPECT_EQ(Screen.pixel(0, 0), qRgb(10, 20, 30));
    // At each scale the masked source pixel covers Scale,0, which keeps the screen's white.
    EXPECT_EQ(Screen.pixel(Scale, 0), qRgb(255, 255, 255));
    EXPECT_EQ(Screen.pixel(2 * Scale - 1, 2 * Scale - 1), qRgb(100, 110, 120));
  }
}

TEST(GIFFrameDraw, PaletteScreensGetFramesDitheredToTheWebCube) {
  // Puts the global dithering switch back on leaving the test, even after a failed assertion.
  struct TRestore {
    bool Saved = DoAutoDither;
    ~TRestore() { DoAutoDither = Saved; }
  } Restore;
  TGIFImage Image;
  ASSERT_EQ(LoadBytes(Image, Animation({{.Transparent = 0, .Fill = 1}})).Error, "");
  // Pixel 0,0 is made transparent so the frame has a mask; it is left out of the colour count
  // below.
  Image.Images()[0].SetPixel(0, 0, 0);
  for (bool Palette : {false, true}) {
    SCOPED_TRACE(Palette);
    DoAutoDither = Palette;
    // Freeing the rendering and mask makes GetBitmap build them again under the current
    // DoAutoDither.
    Image.Images()[0].FreeBitmap();
    Image.Images()[0].FreeMask();
    Image.SetPalette(TPalette());
    TBitmap* Rendering = Image.Images()[0].GetBitmap();
    ASSERT_NE(Rendering, nullptr);
    EXPECT_EQ(Rendering->Palette() == WebCubePalette(), Palette);
    EXPECT_TRUE(Image.Images()[0].HasMask());
    // Grey 85 is no colour of the cube: dithered, neighbours differ.
    const QImage Shown = Rendering->ToImage();
    std::set<QRgb> Colours;
    for (int Y = 0; Y < 4; ++Y)
      for (int X = 0; X < 4; ++X)
        if (X || Y) Colours.insert(Shown.pixel(X, Y));
    // Grey 85 is not in the cube, so a palette rendering must mix neighbouring colours while a
    // true-colour one shows a single colour.
    EXPECT_EQ(Colours.size() > 1, Palette);
  }
}

}  // namespace
