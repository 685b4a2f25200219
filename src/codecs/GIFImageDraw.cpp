// GIF pictures: frame renderings with their transparency masks, drawing a
// frame stretched or tiled, and the picture's Draw with its cached bitmap.
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "ColorLookup.h"
#include "Dithering.h"
#include "GIFImage.h"

namespace {

QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

bool MaskBit(const TBitmap& Mask, int X, int Y) {
  if (X < 0 || Y < 0 || X >= Mask.Width() || Y >= Mask.Height()) return false;
  return (Mask.ScanLine(Y)[X >> 3] & (0x80 >> (X & 7))) != 0;
}

// Rgb (32 bits) with the pixels whose mask bit is 1 made clear; pixel X, Y
// of Rgb reads the mask at MaskX + X, MaskY + Y.
QImage ApplyMask(const QImage& Rgb, const TBitmap& Mask, int MaskX, int MaskY) {
  QImage Out = Rgb.convertToFormat(QImage::Format_ARGB32);
  for (int Y = 0; Y < Out.height(); ++Y) {
    auto* Row = reinterpret_cast<QRgb*>(Out.scanLine(Y));
    for (int X = 0; X < Out.width(); ++X)
      if (MaskBit(Mask, MaskX + X, MaskY + Y)) Row[X] = 0;
  }
  return Out;
}

// Tile rectangles of Width x Height whose top-left corners lie inside R:
// from R's corner plus Offset, in steps of the logical screen, columns outer.
template <class F>
void ForEachTileIn(const TRect& R, int OffsetX, int OffsetY, int Width, int Height, int StepX, int StepY, F Action) {
  if (StepX <= 0 || StepY <= 0) return;
  for (int X = R.Left + OffsetX; X < R.Right; X += StepX)
    for (int Y = R.Top + OffsetY; Y < R.Bottom; Y += StepY) Action(Bounds(X, Y, Width, Height));
}

void RenderingProgress(TGIFImage& Image, int Row, int Height) {
  if (Row % 32 == 0 && Row > 0) Image.SignalProgress(psRunning, MulDiv(Row, 100, Height), false, gifmsg::Rendering);
}

// The transparency mask of a frame's rendering, built with it row by row
// when the frame wants one and has none: 1 where the transparent index is.
class TMaskBuilder {
public:
  explicit TMaskBuilder(const TGIFSubImage& Frame)
      : FWanted(Frame.NeedMask && Frame.Transparent && Frame.GraphicControlExtension && !Frame.Mask),
        FIndex(Frame.GraphicControlExtension ? Frame.GraphicControlExtension->TransparentColorIndex() : 0) {
    if (FWanted) FMask = std::make_unique<TBitmap>(Frame.Width(), Frame.Height(), pf1bit);
  }
  int Index() const { return FIndex; }
  // Row Y of the mask, cleared; null when no mask is built.
  std::uint8_t* Row(int Y) {
    if (!FWanted) return nullptr;
    std::uint8_t* Bits = FMask->ScanLine(Y);
    std::memset(Bits, 0, static_cast<std::size_t>(FMask->RowBytes()));
    return Bits;
  }
  void Set(std::uint8_t* Bits, int X) {
    Bits[X >> 3] = static_cast<std::uint8_t>(Bits[X >> 3] | (0x80 >> (X & 7)));
    FAny = true;
  }
  // The frame gets the mask when a pixel is transparent; it is built once.
  void HandOver(std::unique_ptr<TBitmap>& Mask, bool& NeedMask) {
    if (!FWanted) return;
    NeedMask = false;
    if (FAny) Mask = std::move(FMask);
  }

private:
  bool FWanted;
  int FIndex;
  bool FAny = false;
  std::unique_ptr<TBitmap> FMask;
};

}  // namespace

// ---------------------------------------------------------------- geometry

TRect ScaleRect(const TGIFSubImage& Frame, const TRect& R) {
  const int W = R.Width(), H = R.Height();
  const int SW = Frame.Image().Width(), SH = Frame.Image().Height();
  if (SW <= 0 || SH <= 0) return R;
  return {R.Left + MulDiv(Frame.Left(), W, SW), R.Top + MulDiv(Frame.Top(), H, SH),
          R.Left + MulDiv(Frame.Left() + Frame.Width(), W, SW), R.Top + MulDiv(Frame.Top() + Frame.Height(), H, SH)};
}

void TransparentStretchBlt(TCanvas& Dest, const TRect& DestRect, const TBitmap& Source, const TRect& SourceRect,
                           const TBitmap& Mask, TPoint MaskOrigin) {
  if (DestRect.IsEmpty() || SourceRect.IsEmpty() || Source.Empty()) return;
  const QImage Part = Source.ToImage().copy(ToQRect(SourceRect));
  const QImage Masked = ApplyMask(Part, Mask, MaskOrigin.X, MaskOrigin.Y);
  auto P = Dest.BeginPaint();
  if (!P) return;
  P->setCompositionMode(QPainter::CompositionMode_SourceOver);
  P->drawImage(ToQRect(DestRect), Masked);
  Dest.EndPaint(std::move(P), DestRect);
}

// ---------------------------------------------------------------- renderings

TBitmap* TGIFSubImage::GetBitmap() {
  if (FBitmap || Empty()) return FBitmap.get();
  TGIFImage& Owner = Image();
  Owner.SignalProgress(psStarting, 0, false, gifmsg::Rendering);
  try {
    FBitmap = Owner.DitherFrames() ? DitheredRendering() : PlainRendering();
  } catch (...) {
    Owner.SignalProgress(psEnding, 0, Owner.PaletteModified, gifmsg::Rendering);
    throw;
  }
  FDrawImage[0] = FDrawImage[1] = QImage();
  Owner.SignalProgress(psEnding, 100, Owner.PaletteModified, gifmsg::Rendering);
  if (Owner.PaletteModified) Owner.FrameChanged();
  return FBitmap.get();
}

std::unique_ptr<TBitmap> TGIFSubImage::PlainRendering() {
  auto Bitmap = std::make_unique<TBitmap>(Width(), Height(), pf8bit);
  Bitmap->SetPalette(GetPalette());
  TMaskBuilder Masking(*this);
  const std::size_t W = static_cast<std::size_t>(Width());
  for (int Y = 0; Y < Height(); ++Y) {
    RenderingProgress(Image(), Y, Height());
    const std::uint8_t* Row = FData.data() + static_cast<std::size_t>(Y) * W;
    std::memcpy(Bitmap->ScanLine(Y), Row, W);
    if (std::uint8_t* Bits = Masking.Row(Y))
      for (std::size_t X = 0; X < W; ++X)
        if (Row[X] == Masking.Index()) Masking.Set(Bits, static_cast<int>(X));
  }
  Masking.HandOver(Mask, NeedMask);
  return Bitmap;
}

std::unique_ptr<TBitmap> TGIFSubImage::DitheredRendering() {
  // The frame's colours dithered to the web colour cube, rows in serpentine
  // order; transparent pixels take a fixed index and pass no error on.
  const TPalette Cube = GetPalette();
  auto Bitmap = std::make_unique<TBitmap>(Width(), Height(), pf8bit);
  Bitmap->SetPalette(Cube);
  TNetscapeColorLookup Lookup(Cube);
  TFloydSteinbergDitherer Ditherer(Width(), Lookup);
  const TGIFColorMap& Map = ActiveColorMap();
  std::array<TGIFColor, 256> Colors{};
  for (int i = 0; i < 256; ++i)
    if (Map.Count() > 0) Colors[static_cast<std::size_t>(i)] = Map[i < Map.Count() ? i : 0];
  TMaskBuilder Masking(*this);
  const TGIFColor& Hidden = Colors[static_cast<std::size_t>(Masking.Index())];
  const std::uint8_t Fill = static_cast<std::uint8_t>(
      std::min(MulDiv(36, Hidden.Red, 51) + MulDiv(6, Hidden.Green, 51) + Hidden.Blue / 51 + 1, 255));
  const std::size_t W = static_cast<std::size_t>(Width());
  for (int Y = 0; Y < Height(); ++Y) {
    RenderingProgress(Image(), Y, Height());
    const std::uint8_t* Row = FData.data() + static_cast<std::size_t>(Y) * W;
    std::uint8_t* Out = Bitmap->ScanLine(Y);
    std::uint8_t* Bits = Masking.Row(Y);
    if (Bits) std::memset(Out, Fill, W);
    for (std::size_t Step = 0; Step < W; ++Step) {
      const int X = Ditherer.Column();
      const std::uint8_t P = Row[X];
      if (Bits && P == Masking.Index()) {
        Masking.Set(Bits, X);
        Ditherer.SkipPixel();
        continue;
      }
      const TGIFColor& C = Colors[P];
      int R, G, B;
      Out[X] = Ditherer.DitherWith(Lookup, C.Red, C.Green, C.Blue, R, G, B);
    }
    Ditherer.NextLine();
  }
  Masking.HandOver(Mask, NeedMask);
  return Bitmap;
}

bool TGIFSubImage::HasMask() {
  if (NeedMask && Transparent) {
    // The mask is made with the rendering.
    FreeBitmap();
    GetBitmap();
  }
  return Mask != nullptr;
}

const QImage& TGIFSubImage::DrawImage(bool Masked) {
  QImage& Cached = FDrawImage[Masked ? 1 : 0];
  if (Cached.isNull()) {
    if (TBitmap* Rendering = GetBitmap()) {
      const QImage Rgb = Rendering->ToImage();
      Cached = Masked && Mask ? ApplyMask(Rgb, *Mask, 0, 0) : Rgb;
    }
  }
  return Cached;
}

// ---------------------------------------------------------------- drawing a frame

void TGIFSubImage::Draw(TCanvas& Canvas, const TRect& R, bool DoTile, bool DoTransparent) {
  if (DoTile)
    StretchDraw(Canvas, R, true, DoTransparent);
  else
    StretchDraw(Canvas, ScaleRect(*this, R), false, DoTransparent);
}

void TGIFSubImage::StretchDraw(TCanvas& Canvas, const TRect& R, bool DoTile, bool DoTransparent) {
  if (Empty() || R.IsEmpty() || !GetBitmap()) return;
  const bool Masked = DoTransparent && Transparent && HasMask();
  const QImage& Source = DrawImage(Masked);
  if (Source.isNull()) return;
  auto P = Canvas.BeginPaint();
  if (!P) return;
  P->setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!DoTile) {
    P->drawImage(ToQRect(R), Source);
  } else {
    // Tiles of the frame's own size stay inside R.
    P->setClipRect(ToQRect(R), Qt::IntersectClip);
    ForEachTileIn(R, Left(), Top(), Width(), Height(), Image().Width(), Image().Height(),
                  [&](const TRect& Tile) { P->drawImage(QPoint(Tile.Left, Tile.Top), Source); });
  }
  Canvas.EndPaint(std::move(P), R);
}

// ---------------------------------------------------------------- the picture

void TGIFImage::Draw(TCanvas& Canvas, const TRect& R) {
  if (FDrawing || Empty()) return;
  FDrawing = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } Reset{FDrawing};
  const bool Tile = (DrawOptions & goTile) != 0;
  const bool DoTransparent = (DrawOptions & goTransparent) != 0;
  if (FImages->Count() == 1 || !(DrawOptions & goAnimate)) {
    FImages->Items(0).Draw(Canvas, R, Tile, DoTransparent);
    return;
  }
  const bool Direct = (DrawOptions & goDirectDraw) != 0;
  if (FBitmap && !Direct) {
    DrawCachedBitmap(Canvas, R);
    return;
  }
  // Already animating onto this canvas and rectangle.
  if (FDrawPainter && FDrawPainter->Canvas == &Canvas && FDrawPainter->Rect == R) return;
  StopDraw();
  TCanvas* Target = &Canvas;
  TRect TargetRect = R;
  if (!Direct) {
    // The painter paints into the cached bitmap over what the canvas shows
    // in R; the canvas gets the bitmap.
    if (R.IsEmpty() || Width() <= 0 || Height() <= 0) return;
    FBitmap = std::make_unique<TBitmap>(Width(), Height(), pf32bit);
    TargetRect = ::Rect(0, 0, Width(), Height());
    FBitmap->Canvas().CopyRect(TargetRect, Canvas, R);
    Target = &FBitmap->Canvas();
  }
  if (TGIFPainter* Painter = InternalPaint(&FDrawPainter, *Target, TargetRect, DrawOptions)) Painter->Start();
  // The first frame is in place (or, without goAsync, the whole run is
  // over and the bitmap shows its last frame).
  if (!Direct && FBitmap) DrawCachedBitmap(Canvas, R);
}

void TGIFImage::DrawCachedBitmap(TCanvas& Canvas, const TRect& R) {
  if (!(DrawOptions & goTile)) {
    Canvas.StretchDraw(R, *FBitmap);
    return;
  }
  const QImage Picture = FBitmap->ToImage();
  auto P = Canvas.BeginPaint();
  if (!P) return;
  P->setClipRect(ToQRect(R), Qt::IntersectClip);
  ForEachTileIn(R, 0, 0, Width(), Height(), Width(), Height(),
                [&](const TRect& Tile) { P->drawImage(QPoint(Tile.Left, Tile.Top), Picture); });
  Canvas.EndPaint(std::move(P), R);
}
