// GIF pictures: the animation painter, its clock, and the picture's side of
// starting and stopping painters.
#include <QCoreApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>

#include "GIFImage.h"

namespace {

// ---------------------------------------------------------------- the system clock

class TSystemClock final : public TGIFAnimationClock {
public:
  std::int64_t Now() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void Sleep(std::int64_t Milliseconds) override {
    if (Milliseconds <= 0)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
  }
  // A single-shot timer per wake-up; a wake-up that was replaced or
  // cancelled finds another ticket and does nothing.
  void Schedule(std::uint64_t PainterId, std::int64_t Milliseconds) override {
    QCoreApplication* App = QCoreApplication::instance();
    if (!App) return;
    const std::uint64_t Ticket = ++FLastTicket;
    FTickets[PainterId] = Ticket;
    const int Interval = static_cast<int>(std::clamp<std::int64_t>(Milliseconds, 0, 0x7FFFFFFF));
    QTimer::singleShot(Interval, Qt::PreciseTimer, App, [this, PainterId, Ticket] {
      const auto It = FTickets.find(PainterId);
      if (It == FTickets.end() || It->second != Ticket) return;
      FTickets.erase(It);
      TGIFPainter::Wake(PainterId);
    });
  }
  void Cancel(std::uint64_t PainterId) override { FTickets.erase(PainterId); }

private:
  std::uint64_t FLastTicket = 0;
  std::unordered_map<std::uint64_t, std::uint64_t> FTickets;
};

// ---------------------------------------------------------------- painters alive

// Painters run on the GUI thread only, so these need no lock.
struct TPainterRegistry {
  std::unordered_map<std::uint64_t, TGIFPainter*> Live;
  std::uint64_t LastId = 0;
  // Painters released while a run was on the stack; freed when the
  // outermost run returns.
  std::vector<std::unique_ptr<TGIFPainter>> Released;
  int Depth = 0;
};

TPainterRegistry& Registry() {
  static TPainterRegistry R;
  return R;
}

// Marks a painter as running for the life of the scope.
class TRunScope {
public:
  explicit TRunScope(int& Active) : FActive(Active) {
    ++FActive;
    ++Registry().Depth;
  }
  ~TRunScope() {
    --FActive;
    if (--Registry().Depth == 0) {
      // Freeing may run code that starts and ends runs of its own.
      auto Released = std::move(Registry().Released);
      Registry().Released.clear();
      Released.clear();
    }
  }
  TRunScope(const TRunScope&) = delete;
  TRunScope& operator=(const TRunScope&) = delete;

private:
  int& FActive;
};

// The tile origins of a frame within an area of Width x Height laid from
// 0, 0 in steps of the logical screen, columns outer.
template <class F>
void ForEachTile(const TGIFSubImage& Frame, int Width, int Height, int ScreenWidth, int ScreenHeight, F Action) {
  if (ScreenWidth <= 0 || ScreenHeight <= 0) return;
  for (int X = Frame.Left(); X < Width; X += ScreenWidth)
    for (int Y = Frame.Top(); Y < Height; Y += ScreenHeight) Action(Bounds(X, Y, Frame.Width(), Frame.Height()));
}

}  // namespace

TGIFAnimationClock& GIFSystemClock() {
  static TSystemClock Clock;
  return Clock;
}

void TGIFSteppedClock::Sleep(std::int64_t Milliseconds) {
  Time += std::max<std::int64_t>(Milliseconds, 0);
  Slept += std::max<std::int64_t>(Milliseconds, 0);
}

void TGIFSteppedClock::Schedule(std::uint64_t PainterId, std::int64_t Milliseconds) {
  Pending[PainterId] = Time + Milliseconds;
  Asked.push_back(Milliseconds);
}

bool TGIFSteppedClock::Fire() {
  if (Pending.empty()) return false;
  const auto Next = std::min_element(Pending.begin(), Pending.end(),
                                     [](const auto& A, const auto& B) { return A.second < B.second; });
  const std::uint64_t Id = Next->first;
  Time = std::max(Time, Next->second);
  Pending.erase(Next);
  TGIFPainter::Wake(Id);
  return true;
}

void PlayWithoutWaiting(TGIFImage& Image, QImage& Screen, const std::function<void(TGIFPainter&)>& AfterFrame) {
  TGIFSteppedClock Clock;
  TGIFAnimationClock* const OwnClock = Image.AnimationClock;
  TGIFPainterEvent OwnAfterPaint = std::move(Image.OnAfterPaint);
  Image.AnimationClock = &Clock;
  Image.OnAfterPaint = AfterFrame;
  struct TRestore {
    TGIFImage& Image;
    TGIFAnimationClock* Clock;
    TGIFPainterEvent& AfterPaint;
    ~TRestore() {
      Image.StopAllPainters();
      Image.AnimationClock = Clock;
      Image.OnAfterPaint = std::move(AfterPaint);
    }
  } Restore{Image, OwnClock, OwnAfterPaint};
  TCanvas Canvas(&Screen);
  if (TGIFPainter* P = Image.InternalPaint(nullptr, Canvas, Rect(0, 0, Image.Width(), Image.Height()),
                                           goAsync | goAnimate | goTransparent))
    P->Start();
  while (Clock.Fire()) {
  }
}

// ---------------------------------------------------------------- making and ending

TGIFPainter::TGIFPainter(TGIFPainter** PainterRef, TGIFImage& Owner, TCanvas& Destination, const TRect& Area,
                         TGIFDrawOptions Options)
    : Image(&Owner),
      Canvas(&Destination),
      Rect(Area),
      DrawOptions(Options),
      AnimationSpeed(Owner.AnimationSpeed),
      FPainterRef(PainterRef),
      FClock(Owner.AnimationClock ? Owner.AnimationClock : &GIFSystemClock()),
      FId(++Registry().LastId) {
  Registry().Live[FId] = this;
  if (FPainterRef) *FPainterRef = this;

  // The colour a disposal restores to when the picture is not transparent.
  if (Owner.BackgroundColor != clNone)
    FBackgroundColor = Owner.BackgroundColor;
  else if (Owner.Header().ColorMap.Count() == 0)
    FBackgroundColor = clWhite;
  else {
    // An index past the map stands for its first colour.
    const TGIFColorMap& Map = Owner.Header().ColorMap;
    const TGIFColor& C = Map[Owner.Header().BackgroundIndex < Map.Count() ? Owner.Header().BackgroundIndex : 0];
    FBackgroundColor = RGB(C.Red, C.Green, C.Blue);
  }

  // Which disposals the frames use; values 4 to 7 mean none.
  bool RestoresBackground = (Options & goClearOnLoop) != 0;
  bool RestoresPrevious = false;
  for (const auto& Frame : Owner.Images())
    for (const auto& Extension : Frame->Extensions)
      if (auto* G = dynamic_cast<TGIFGraphicControlExtension*>(Extension.get())) {
        RestoresBackground = RestoresBackground || G->Disposal() == 2;
        RestoresPrevious = RestoresPrevious || G->Disposal() == 3;
      }
  const QRect Place(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
  const auto Underneath = [&] {
    const QImage* Target = Canvas->Image();
    QImage Copy = Target ? Target->copy(Place) : QImage(Place.size(), QImage::Format_ARGB32_Premultiplied);
    if (!Target) Copy.fill(Qt::transparent);
    return Copy.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  if (RestoresBackground && (Options & goTransparent)) FBackground = Underneath();
  // A play that starts again from the first frame starts from what lay
  // under the picture, as the first play did.
  if ((Options & goAnimate) && (Options & (goLoop | goLoopForever)) && Owner.Images().Count() > 1)
    FUnderlay = FBackground.isNull() ? Underneath() : FBackground;
  if (RestoresBackground || RestoresPrevious) {
    FBuffer = Underneath();
    FBufferCanvas = std::make_unique<TCanvas>(&FBuffer);
  }
}

TGIFPainter::~TGIFPainter() {
  FClock->Cancel(FId);
  Registry().Live.erase(FId);
  if (FPainterRef && *FPainterRef == this) *FPainterRef = nullptr;
}

void TGIFPainter::Finish() {
  FStage = TStage::Done;
  FClock->Cancel(FId);
  if (FPainterRef && *FPainterRef == this) *FPainterRef = nullptr;
  FPainterRef = nullptr;
  FBufferCanvas.reset();
  FBuffer = QImage();
  FBackground = QImage();
  FUnderlay = QImage();
  TGIFImage* Owner = Image;
  Image = nullptr;
  // May free this painter when no run of it is on the stack.
  if (Owner) Owner->ReleasePainter(*this);
}

// ---------------------------------------------------------------- control

void TGIFPainter::Start() {
  if (!Async() || FStage != TStage::Idle) return;
  TRunScope Scope(FActive);
  RunGuarded();
}

void TGIFPainter::Execute() {
  if (FStage != TStage::Idle) return;
  TRunScope Scope(FActive);
  RunGuarded();
}

void TGIFPainter::Stop() {
  FTerminated = true;
  FClock->Cancel(FId);
  // Inside a run the run ends itself; otherwise the painter ends here.
  if (FActive == 0 && FStage != TStage::Done) Finish();
}

void TGIFPainter::Wake(std::uint64_t PainterId) {
  const auto It = Registry().Live.find(PainterId);
  if (It == Registry().Live.end()) return;
  TGIFPainter& P = *It->second;
  if (P.FStage != TStage::Waiting || P.FActive > 0) return;
  TRunScope Scope(P.FActive);
  P.FStage = TStage::Paint;
  P.RunGuarded();
}

void TGIFPainter::RunGuarded() {
  std::string Failure;
  try {
    Run();
    return;
  } catch (const std::exception& E) {
    Failure = E.what();
  } catch (...) {
    Failure = "Unknown error while painting";
  }
  FTerminated = true;
  if (Image) {
    try {
      Image->Warning(*this, gsWarning, Failure);
    } catch (...) {
      // A warning handler that fails has nowhere left to report to.
    }
  }
  if (FStage != TStage::Done) Finish();
}

void TGIFPainter::Fire(const TGIFPainterEvent& Event) {
  if (Alive() && Event) Event(*this);
}

// ---------------------------------------------------------------- the frame loop

void TGIFPainter::Run() {
  for (;;) {
    switch (FStage) {
      case TStage::Idle:
        if (!Alive()) return EndRun();
        if (DrawOptions & goValidateCanvas) FCanvasHandle = Canvas->Image();
        BeginRun();
        if (!NextLoop()) return EndRun();
        FStage = TStage::BeforeWait;
        break;
      case TStage::BeforeWait:
        if (!Alive()) return EndRun();
        if (!Wait()) {
          FStage = TStage::Waiting;
          return;
        }
        FStage = TStage::Paint;
        break;
      case TStage::Waiting:
        return;
      case TStage::Paint: {
        if (!Alive()) return EndRun();
        Fire(OnPaint);
        if (!Alive()) return EndRun();
        PaintFrame();
        if (!Alive()) return EndRun();
        const int Shown = ActiveImage;
        Fire(OnAfterPaint);
        if (!Alive()) return EndRun();
        if (ActiveImage == Shown) ++ActiveImage;
        if (!(DrawOptions & goAnimate) || !NextFrameInLoop()) {
          // The end of the frames: one play fewer left, then the next one
          // when the picture loops.
          if (FLoopCount > 0) --FLoopCount;
          if (!((DrawOptions & goAnimate) && (DrawOptions & goLoop)) || !NextLoop()) return EndRun();
        }
        FStage = TStage::BeforeWait;
        break;
      }
      case TStage::Done:
        return;
    }
  }
}

void TGIFPainter::BeginRun() {
  ActiveImage = 0;
  Fire(OnStartPaint);
  Painted = false;
  FLoopCount = 1;
  FLoopStart = 0;
  FLoopSeen = false;
  FUnderlayDue = false;
  FDelay = Async() ? 0 : 1;
  OldDisposal = 1;
  FStartTime = Clock().Now();
  FPreviousWait = 0;
  FLag = 0;
}

bool TGIFPainter::NextFrameInLoop() {
  if (!Alive()) return false;
  const int Count = Image->Images().Count();
  if (ActiveImage < 0) ActiveImage = 0;
  // A frame without pixels is passed over, not the end of the loop.
  while (ActiveImage < Count && Image->Images()[ActiveImage].Empty()) ++ActiveImage;
  return ActiveImage < Count;
}

bool TGIFPainter::NextLoop() {
  if (!Alive() || (FLoopCount == 0 && !(DrawOptions & goLoopForever))) return false;
  ActiveImage = FLoopStart;
  if (Painted) {
    Fire(OnLoop);
    // What lay under the picture comes back with the play's first frame,
    // not now: the last frame stays on show through its delay.
    if (Alive() && FLoopStart == 0) FUnderlayDue = true;
  }
  // A loop without a frame to show would never end: the run ends.
  return Alive() && NextFrameInLoop();
}

bool TGIFPainter::Wait() {
  if (FDelay <= 0) return true;
  // The frame's rendering is made first: the wait takes in its time.
  TGIFSubImage& Frame = Image->Images()[ActiveImage];
  Frame.GetBitmap();
  if ((DrawOptions & goTransparent) && Frame.Transparent) Frame.HasMask();
  const std::int64_t Now = Clock().Now();
  std::int64_t Wait;
  if (AnimationSpeed <= 0) {
    Wait = Async() ? -1 : std::int64_t{1000} * GIFDelayUnit;
  } else {
    const std::int64_t Elapsed = Now - FStartTime;
    FLag = (Elapsed - FPreviousWait) / 2;
    Wait = MulDiv64(std::int64_t{FDelay} * GIFDelayUnit - FLag, 100, AnimationSpeed);
    FPreviousWait = Wait;
  }
  FStartTime = Now;
  FLastWait = Wait;
  if (!Async()) {
    // Nothing can stop a synchronous painter while it sleeps: no event
    // runs meanwhile.
    std::int64_t Remaining = std::max<std::int64_t>(Wait, 1);
    while (Remaining > 0 && !FTerminated) {
      const std::int64_t Before = Clock().Now();
      Clock().Sleep(std::min<std::int64_t>(Remaining, 100));
      Remaining -= std::max<std::int64_t>(Clock().Now() - Before, 1);
    }
    return true;
  }
  if (Wait > 0) {
    Clock().Schedule(FId, Wait);
    return false;
  }
  // Without limit (speed 0 or less) only Stop ends the wait; an overrun
  // goes on at once.
  return AnimationSpeed > 0;
}

void TGIFPainter::PaintFrame() {
  TGIFSubImage& Frame = Image->Images()[ActiveImage];
  Disposal = 1;
  for (const auto& Extension : Frame.Extensions) {
    if (auto* Loop = dynamic_cast<TGIFAppExtNSLoop*>(Extension.get())) {
      if (FLoopSeen) continue;
      FLoopSeen = true;
      // The count says how often the frames repeat after the first play.
      if ((Loop->Loops == 0 || (DrawOptions & goLoopForever)) && Async())
        FLoopCount = -1;
      else
        FLoopCount = Loop->Loops == 0 ? 0 : Loop->Loops + 1;
      FLoopStart = ActiveImage;
    } else if (auto* G = dynamic_cast<TGIFGraphicControlExtension*>(Extension.get())) {
      Disposal = G->Disposal() <= 3 ? G->Disposal() : 1;
    }
  }
  if (FUnderlayDue) {
    FUnderlayDue = false;
    RestoreUnderlay();
  }
  if (FBufferCanvas)
    PaintBuffered(Frame);
  else
    PaintAlone(Frame);
  OldDisposal = Disposal;
  if (!Alive()) return;
  FDelay = 10;
  if (Frame.GraphicControlExtension && Frame.GraphicControlExtension->Delay() != 0) {
    FDelay = std::max(Frame.GraphicControlExtension->Delay(), 3);
    if (!Async()) FDelay = std::min(FDelay, 1000);
  }
  Image->FramePainted();
}

void TGIFPainter::PaintAlone(TGIFSubImage& Frame) {
  Frame.Draw(*Canvas, Rect, (DrawOptions & goTile) != 0, (DrawOptions & goTransparent) != 0);
  Painted = true;
}

void TGIFPainter::PaintBuffered(TGIFSubImage& Frame) {
  if ((DrawOptions & goValidateCanvas) && (!Canvas->Image() || Canvas->Image() != FCanvasHandle)) {
    // The destination is gone: the painter ends quietly.
    FTerminated = true;
    return;
  }
  const TRect Whole = ::Rect(0, 0, Rect.Width(), Rect.Height());
  if ((DrawOptions & goClearOnLoop) && ActiveImage == 0) RestoreBackground(Frame);
  // Restore to previous puts back what the buffer held before the frame.
  QImage Saved;
  if (Disposal == 3) Saved = FBuffer.copy();
  Frame.Draw(*FBufferCanvas, Whole, (DrawOptions & goTile) != 0, (DrawOptions & goTransparent) != 0);
  if (auto P = Canvas->BeginPaint()) {
    P->setCompositionMode(QPainter::CompositionMode_Source);
    P->drawImage(QPoint(Rect.Left, Rect.Top), FBuffer);
    Canvas->EndPaint(std::move(P), Rect);
  }
  if (Disposal == 2) {
    RestoreBackground(Frame);
  } else if (Disposal == 3) {
    FBuffer = Saved;  // the canvas draws into the same image object
  }
  Painted = true;
}

void TGIFPainter::RestoreBackground(TGIFSubImage& Frame) {
  const int W = Rect.Width(), H = Rect.Height();
  const int SW = Image->Width(), SH = Image->Height();
  const bool Tile = (DrawOptions & goTile) != 0;
  std::vector<TRect> Areas;
  if (Tile && (FBackground.isNull() ? Frame.Width() < SW && Frame.Height() < SH : true))
    ForEachTile(Frame, W, H, SW, SH, [&](const TRect& R) { Areas.push_back(R); });
  else
    Areas.push_back(ScaleRect(Frame, ::Rect(0, 0, W, H)));
  auto P = FBufferCanvas->BeginPaint();
  if (!P) return;
  P->setCompositionMode(QPainter::CompositionMode_Source);
  for (const TRect& R : Areas) {
    const QRect Q(R.Left, R.Top, R.Width(), R.Height());
    if (!FBackground.isNull())
      P->drawImage(Q, FBackground, Q);
    else
      P->fillRect(Q, QColor::fromRgb(ColorToQRgb(FBackgroundColor)));
  }
  FBufferCanvas->EndPaint(std::move(P), ::Rect(0, 0, W, H));
}

void TGIFPainter::RestoreUnderlay() {
  if (FUnderlay.isNull()) return;
  if (FBufferCanvas) {
    FBuffer = FUnderlay.copy();
    return;
  }
  if ((DrawOptions & goValidateCanvas) && Canvas->Image() != FCanvasHandle) return;
  if (auto P = Canvas->BeginPaint()) {
    P->setCompositionMode(QPainter::CompositionMode_Source);
    P->drawImage(QPoint(Rect.Left, Rect.Top), FUnderlay);
    Canvas->EndPaint(std::move(P), Rect);
  }
}

void TGIFPainter::EndRun() {
  ActiveImage = -1;
  Fire(OnEndPaint);
  Finish();
}

// ---------------------------------------------------------------- the picture's side

TGIFPainter* TGIFImage::InternalPaint(TGIFPainter** PainterRef, TCanvas& Canvas, const TRect& R,
                                      TGIFDrawOptions Options) {
  if (Empty() || R.Width() <= 0 || R.Height() <= 0) {
    if (PainterRef) *PainterRef = nullptr;
    return nullptr;
  }
  if (FImages->Count() == 1) Options &= static_cast<TGIFDrawOptions>(~(goAsync | goAnimate));
  auto Owned = std::make_unique<TGIFPainter>(PainterRef, *this, Canvas, R, Options);
  TGIFPainter* Painter = Owned.get();
  FPainters.push_back(std::move(Owned));
  Painter->OnStartPaint = OnStartPaint;
  Painter->OnPaint = OnPaint;
  Painter->OnAfterPaint = OnAfterPaint;
  Painter->OnLoop = OnLoop;
  Painter->OnEndPaint = OnEndPaint;
  if (Options & goAsync) return Painter;
  // Runs to its end here; the painter is freed when the run returns.
  Painter->Execute();
  if (PainterRef) *PainterRef = nullptr;
  return nullptr;
}

void TGIFImage::ReleasePainter(TGIFPainter& Painter) {
  const auto It = std::find_if(FPainters.begin(), FPainters.end(), [&](const auto& P) { return P.get() == &Painter; });
  if (It == FPainters.end()) return;
  std::unique_ptr<TGIFPainter> Owned = std::move(*It);
  FPainters.erase(It);
  if (FDrawPainter == &Painter) FDrawPainter = nullptr;
  if (Owned->FActive > 0) Registry().Released.push_back(std::move(Owned));
}

void TGIFImage::StopDraw() {
  if (TGIFPainter* P = FDrawPainter) {
    // Stop ends a painter that is not running at once (and frees it); one
    // whose run is on the stack is let go here and ends when it returns.
    const bool Running = P->FActive > 0;
    P->Stop();
    if (Running) P->Finish();
  }
  FreeBitmap();
}

void TGIFImage::StopAllPainters() {
  while (!FPainters.empty()) {
    TGIFPainter* P = FPainters.back().get();
    const bool Running = P->FActive > 0;
    P->Stop();
    if (Running) P->Finish();
  }
  FreeBitmap();
}

void TGIFImage::FramePainted() {
  // A painter that paints into the cached bitmap outside Draw: the holder
  // is to show the picture again.
  if (FDrawing || !FBitmap || !FDrawPainter || FDrawPainter->Canvas != &FBitmap->Canvas()) return;
  if (OnChange) OnChange(*this);
}
