// GIF pictures: the optimisation pass. It rewrites frames so that they need
// fewer pixels, colours, extensions and frames, and keeps the animation
// looking as it did: every change below leaves each frame's picture on the
// screen, the delays and the looping as they were.
#include <algorithm>

#include "ColorLookup.h"
#include "GIFImage.h"

namespace {

TRect FrameRect(const TGIFSubImage& Frame) { return Bounds(Frame.Left(), Frame.Top(), Frame.Width(), Frame.Height()); }

bool Inside(const TRect& Inner, const TRect& Outer) {
  return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
         Inner.Bottom <= Outer.Bottom;
}

// The disposal a frame's graphic control extension asks for (0 without one).
int DisposalOf(const TGIFSubImage& Frame) {
  return Frame.GraphicControlExtension ? Frame.GraphicControlExtension->Disposal() : 0;
}

// Whether a disposal leaves the frame on the screen (values 4 to 7 act as 1).
bool LeavesInPlace(int Disposal) { return Disposal != 2 && Disposal != 3; }

int TransparentIndexOf(const TGIFSubImage& Frame) {
  return Frame.Transparent && Frame.GraphicControlExtension ? Frame.GraphicControlExtension->TransparentColorIndex()
                                                            : -1;
}

bool UsesIndex(const TGIFSubImage& Frame, int Index) {
  const auto Data = Frame.Data();
  return std::find(Data.begin(), Data.end(), static_cast<std::uint8_t>(Index)) != Data.end();
}

bool HasVisiblePixels(const TGIFSubImage& Frame) {
  const int T = TransparentIndexOf(Frame);
  const auto Data = Frame.Data();
  return std::any_of(Data.begin(), Data.end(), [T](std::uint8_t P) { return P != T; });
}

TGIFAppExtNSLoop* LoopingExtensionOf(const TGIFSubImage& Frame) {
  for (const auto& E : Frame.Extensions)
    if (auto* L = dynamic_cast<TGIFAppExtNSLoop*>(E.get())) return L;
  return nullptr;
}

// Adds Delay to the frame's delay (a graphic control extension is made when
// it has none), saturated at the field's largest value.
void AddDelay(TGIFSubImage& Frame, int Delay) {
  if (Delay <= 0) return;
  if (!Frame.GraphicControlExtension) Frame.Extensions.Add(std::make_unique<TGIFGraphicControlExtension>(Frame));
  TGIFGraphicControlExtension& G = *Frame.GraphicControlExtension;
  G.SetDelay(std::min(G.Delay() + Delay, 0xFFFF));
}

}  // namespace

// ---------------------------------------------------------------- frames

void TGIFSubImage::TrimTransparentBorder() {
  if (Empty() || !Transparent || !GraphicControlExtension) return;
  const std::uint8_t T = static_cast<std::uint8_t>(GraphicControlExtension->TransparentColorIndex());
  const int W = Width(), H = Height();
  int Left = W, Right = -1, Top = H, Bottom = -1;
  for (int Y = 0; Y < H; ++Y) {
    const std::uint8_t* Row = FData.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(W);
    int First = 0;
    while (First < W && Row[First] == T) ++First;
    if (First == W) continue;
    int Last = W - 1;
    while (Row[Last] == T) --Last;
    Left = std::min(Left, First);
    Right = std::max(Right, Last);
    Top = std::min(Top, Y);
    Bottom = Y;
  }
  if (Right < Left) {
    Clear();
    return;
  }
  const int NewW = Right - Left + 1, NewH = Bottom - Top + 1;
  std::vector<std::uint8_t> Block(static_cast<std::size_t>(NewW) * static_cast<std::size_t>(NewH));
  for (int Y = 0; Y < NewH; ++Y)
    std::copy_n(FData.data() + static_cast<std::size_t>(Top + Y) * static_cast<std::size_t>(W) + Left, NewW,
                Block.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(NewW));
  FData = std::move(Block);
  ImageDescriptor.Left = static_cast<std::uint16_t>(ImageDescriptor.Left + Left);
  ImageDescriptor.Top = static_cast<std::uint16_t>(ImageDescriptor.Top + Top);
  ImageDescriptor.Width = static_cast<std::uint16_t>(NewW);
  ImageDescriptor.Height = static_cast<std::uint16_t>(NewH);
  FreeBitmap();
  FreeMask();
}

void TGIFSubImage::MaskUnchangedPixels(TGIFSubImage* Previous) {
  if (Empty() || !Previous || Previous->Empty() || !LeavesInPlace(DisposalOf(*Previous))) return;
  const TRect R = IntersectRect(FrameRect(*this), FrameRect(*Previous));
  if (R.IsEmpty()) return;
  int T = TransparentIndexOf(*this);
  const bool WasTransparent = T >= 0;
  TGIFColorMap& Global = Image().Header().ColorMap;
  if (!WasTransparent) {
    // A transparent index must be found room for.
    TGIFColorMap& Target = ColorMap.Count() > 0 ? ColorMap : Global;
    if (Target.Count() == 0 || Target.Count() >= 256) return;
  }
  const int PT = TransparentIndexOf(*Previous);
  const TGIFColorMap& Map = ActiveColorMap();
  const TGIFColorMap& PreviousMap = Previous->ActiveColorMap();
  const bool SameMap = &Map == &PreviousMap;

  // The transparent index of a frame that had none: black added to its map,
  // or the index another frame of the global map already uses for
  // transparency. Either way no pixel of this frame may have it.
  const auto ChooseIndex = [&]() -> int {
    if (ColorMap.Count() > 0) {
      if (UsesIndex(*this, ColorMap.Count())) return -1;
      return ColorMap.AddColor(clBlack);
    }
    for (const auto& Other : Image().Images()) {
      const int OT = TransparentIndexOf(*Other);
      if (Other.get() != this && OT >= 0 && Other->ColorMap.Count() == 0 && OT < Global.Count() &&
          !UsesIndex(*this, OT))
        return OT;
    }
    if (UsesIndex(*this, Global.Count())) return -1;
    return Global.AddColor(clBlack);
  };

  bool Changed = false;
  for (int Y = R.Top; Y < R.Bottom; ++Y) {
    std::uint8_t* Row = ScanLine(Y - Top());
    const std::uint8_t* PreviousRow = Previous->ScanLine(Y - Previous->Top());
    for (int X = R.Left; X < R.Right; ++X) {
      std::uint8_t& P = Row[X - Left()];
      const std::uint8_t Q = PreviousRow[X - Previous->Left()];
      if ((T >= 0 && P == T) || (PT >= 0 && Q == PT)) continue;
      // A pixel past its map has no colour of its own: only the very same
      // index in the very same map counts as unchanged.
      const bool Unchanged = (SameMap && P == Q) ||
                             (P < Map.Count() && Q < PreviousMap.Count() && Map[P] == PreviousMap[Q]);
      if (!Unchanged) continue;
      if (T < 0) {
        T = ChooseIndex();
        if (T < 0) return;
      }
      P = static_cast<std::uint8_t>(T);
      Changed = true;
    }
  }
  if (!WasTransparent && T >= 0) {
    if (!GraphicControlExtension) Extensions.Add(std::make_unique<TGIFGraphicControlExtension>(*this));
    GraphicControlExtension->SetTransparent(true);
    GraphicControlExtension->SetTransparentColorIndex(T);
  }
  if (Changed || T >= 0) {
    FreeBitmap();
    FreeMask();
  }
}

// ---------------------------------------------------------------- the pass

void TGIFImage::Optimize(TGIFOptimizeOptions Options, std::uint8_t Reduction) {
  if (FImages->Count() == 0) return;
  if ((Options & ooColorReduction) && !(Options & ooTidy) && Reduction == rmPalette)
    RaiseGIFError(gifmsg::InvalidReduction);
  StopAllPainters();
  Progress(psStarting, 0, false, TRect{}, gifmsg::Optimizing);
  try {
    TGIFImageList& Frames = *FImages;
    const int Total = 6 * Frames.Count();
    int Steps = 0;
    const auto Step = [&] { Progress(psRunning, MulDiv(Steps, 100, Total), false, TRect{}, gifmsg::Optimizing); };

    if (Options & ooSortColorMaps) {
      if (FHeader->ColorMap.Count() > 0) FHeader->ColorMap.SortByUse();
      for (const auto& Frame : Frames)
        if (Frame->ColorMap.Count() > 0) {
          Frame->ColorMap.SortByUse();
          ++Steps;
          Step();
        }
    }

    if (Options & ooTidy) {
      // Transparency that no pixel uses.
      for (const auto& Frame : Frames) {
        if (!Frame->Transparent || Frame->Empty() || !Frame->GraphicControlExtension) continue;
        ++Steps;
        if (!UsesIndex(*Frame, Frame->GraphicControlExtension->TransparentColorIndex())) {
          Frame->GraphicControlExtension->SetTransparent(false);
          Step();
        }
      }
      // A disposal that the next frame paints over wholly is not needed,
      // unless that frame restores to what the disposal left.
      for (int i = 0; i + 1 < Frames.Count(); ++i) {
        ++Steps;
        TGIFSubImage& Frame = Frames[i];
        TGIFSubImage& Next = Frames[i + 1];
        if (LeavesInPlace(DisposalOf(Frame)) || Next.Transparent || Next.Empty()) continue;
        if (IntersectRect(FrameRect(Frame), FrameRect(Next)).IsEmpty()) continue;
        Step();
        if (Inside(FrameRect(Frame), FrameRect(Next)) && DisposalOf(Next) != 3)
          Frame.GraphicControlExtension->SetDisposal(0);
      }
    } else {
      Steps += 2 * Frames.Count();
    }

    if (Options & ooMaskUnchanged) {
      // Each frame against the one whose picture is on the screen when it
      // is drawn, from the last down: each compares with a frame not
      // changed yet.
      for (int i = Frames.Count() - 1; i >= 1; --i) {
        int k = i - 1;
        while (k > 0 && DisposalOf(Frames[k]) == 3) --k;
        Frames[i].MaskUnchangedPixels(&Frames[k]);
        ++Steps;
        Step();
      }
    } else {
      Steps += Frames.Count();
    }

    if (Options & ooTrimTransparent) {
      for (int i = Frames.Count() - 1; i >= 0; --i) {
        TGIFSubImage& Frame = Frames[i];
        // A frame restored to the background clears its whole rectangle:
        // cutting it would clear less.
        if (Frame.Empty() || !Frame.Transparent || DisposalOf(Frame) == 2) continue;
        ++Steps;
        if (HasVisiblePixels(Frame)) {
          Frame.TrimTransparentBorder();
          Step();
          continue;
        }
        // A frame that shows nothing goes when the frame before it stays on
        // the screen meanwhile, which then takes its delay.
        if (i == 0 || !LeavesInPlace(DisposalOf(Frames[i - 1]))) continue;
        const int Delay = Frame.GraphicControlExtension ? Frame.GraphicControlExtension->Delay() : 0;
        AddDelay(Frames[i - 1], Delay);
        if (const TGIFAppExtNSLoop* Loop = LoopingExtensionOf(Frame)) {
          // The looping goes to the frame that takes this one's place.
          TGIFSubImage& Heir = i + 1 < Frames.Count() ? Frames[i + 1] : Frames[i - 1];
          auto Copy = std::make_unique<TGIFAppExtNSLoop>(Heir);
          Copy->Identifier = Loop->Identifier;
          Copy->Loops = Loop->Loops;
          Copy->BufferSize = Loop->BufferSize;
          Heir.Extensions.Insert(0, std::move(Copy));
        }
        Frames.Delete(i);
        Step();
      }
    } else {
      Steps += Frames.Count();
    }

    if (Options & ooTidy) {
      // The picture's first looping extension stays (when it animates).
      TGIFAppExtNSLoop* FirstLoop = nullptr;
      for (const auto& Frame : Frames)
        if ((FirstLoop = LoopingExtensionOf(*Frame))) break;
      for (int i = Frames.Count() - 1; i >= 0; --i) {
        TGIFSubImage& Frame = Frames[i];
        for (int e = Frame.Extensions.Count() - 1; e >= 0; --e) {
          TGIFExtension& E = Frame.Extensions[e];
          const bool Drop = dynamic_cast<TGIFCommentExtension*>(&E) || dynamic_cast<TGIFTextExtension*>(&E) ||
                            dynamic_cast<TGIFUnknownAppExtension*>(&E) ||
                            (dynamic_cast<TGIFAppExtNSLoop*>(&E) && (&E != FirstLoop || Frames.Count() <= 1));
          if (Drop) Frame.Extensions.Delete(e);
        }
        if (const TGIFGraphicControlExtension* G = Frame.GraphicControlExtension) {
          const bool One = Frames.Count() == 1;
          if ((G->Delay() == 0 || One) && !G->Transparent() && !G->UserInput() &&
              (G->Disposal() == 0 || G->Disposal() == 1 || One))
            Frame.Extensions.Delete(Frame.Extensions.IndexOf(*G));
        }
        if (Frame.Empty() && Frame.Extensions.Count() == 0) Frames.Delete(i);
      }
      ++Steps;
      Step();
    }
  } catch (...) {
    Progress(psEnding, 0, false, TRect{}, gifmsg::Optimizing);
    throw;
  }
  Progress(psEnding, 100, false, TRect{}, gifmsg::Optimizing);
  FreeBitmap();
  Changed();
}
