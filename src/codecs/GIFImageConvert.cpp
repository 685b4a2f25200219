// GIF pictures: other pictures turned into frames.
#include <QPainter>

#include <array>

#include "ColorLookup.h"
#include "DIBAccess.h"
#include "GIFImage.h"
#include "GraphicsICO.h"

namespace {

// The last colours met with their map indices, searched from the last hit
// backwards around the ring.
class TColorRing {
public:
  // The index of Color, or -1.
  int Find(TColor Color) {
    // The search walks backwards from the last hit or add. Slots fill forward from 1, so before
    // the ring wraps the first unused slot met means no older entries exist.
    int At = FLast;
    for (std::size_t Step = 0; Step < FSlots.size(); ++Step) {
      const TSlot& S = FSlots[static_cast<std::size_t>(At)];
      if (!S.Used) return -1;
      if (S.Color == Color) {
        FLast = At;
        return S.Index;
      }
      At = At == 0 ? static_cast<int>(FSlots.size()) - 1 : At - 1;
    }
    return -1;
  }
  void Add(TColor Color, int Index) {
    // Writes into the slot after the last hit or add, overwriting whatever it held once all 8
    // slots are used.
    FLast = (FLast + 1) % static_cast<int>(FSlots.size());
    FSlots[static_cast<std::size_t>(FLast)] = {true, Color, Index};
  }

private:
  struct TSlot {
    bool Used = false;
    TColor Color = 0;
    int Index = 0;
  };
  std::array<TSlot, 8> FSlots{};
  int FLast = 0;
};

}  // namespace

// Bitmaps go straight to AssignBitmap. Icons are drawn into a 24-bit bitmap and get a transparency
// mask from their alpha channel. Anything else is first assigned to a bitmap.
void TGIFSubImage::Assign(const TGraphic& Source) {
  if (const auto* Bitmap = dynamic_cast<const TBitmap*>(&Source)) {
    AssignBitmap(*Bitmap);
    return;
  }
  Clear();
  if (Source.Empty()) return;
  if (const auto* Icon = dynamic_cast<const TIcon*>(&Source)) {
    // On white at its own size; the pixels it leaves out become transparent.
    const QImage& Picture = Icon->Image();
    TBitmap Drawn(Picture.width(), Picture.height(), pf24bit);
    if (auto P = Drawn.Canvas().BeginPaint()) {
      P->drawImage(0, 0, Picture);
      Drawn.Canvas().EndPaint(std::move(P), ::Rect(0, 0, Picture.width(), Picture.height()));
    }
    AssignBitmap(Drawn);
    // The mask holds 1 where the icon's alpha is 0. SetTransparentFromMask makes every nonzero
    // mask pixel transparent.
    TBitmap IconMask(Picture.width(), Picture.height(), pf8bit);
    const QImage Argb = Picture.convertToFormat(QImage::Format_ARGB32);
    for (int Y = 0; Y < Argb.height(); ++Y) {
      const auto* In = reinterpret_cast<const QRgb*>(Argb.constScanLine(Y));
      std::uint8_t* Out = IconMask.ScanLine(Y);
      for (int X = 0; X < Argb.width(); ++X) Out[X] = qAlpha(In[X]) == 0 ? 1 : 0;
    }
    SetTransparentFromMask(IconMask);
    return;
  }
  // Any other picture through a bitmap of it.
  TBitmap Through;
  Through.Assign(Source);
  AssignBitmap(Through);
}

void TGIFSubImage::AssignBitmap(const TBitmap& Source) {
  Clear();
  if (Source.Empty()) return;
  // A GIF stores widths and heights in 16 bits, so larger bitmaps are refused.
  if (Source.Width() > 0xFFFF || Source.Height() > 0xFFFF) RaiseGIFError(gifmsg::InvalidDimensions);
  SetBounds(Left(), Top(), Source.Width(), Source.Height());
  // The caller's bitmap is only read: the work is done on a copy.
  TBitmap Copy(Source);
  std::unique_ptr<TBitmap> Rendering;
  const TPixelFormat Format = Copy.PixelFormat();
  // Palettized bitmaps keep their indices. Other formats are reduced to a palette using the
  // image's reduction settings, with the global map's colours passed in as the given palette.
  if (Format == pf1bit || Format == pf4bit || Format == pf8bit) {
    Rendering = std::make_unique<TBitmap>(Copy);
  } else {
    TGIFImage& Owner = Image();
    const TPalette Given = Owner.Header().ColorMap.MakePalette();
    Rendering = ReduceColors(Copy, Owner.ColorReduction, Owner.DitherMode, Owner.ReductionBits, Given);
  }
  Image().SignalProgress(psStarting, 0, false, gifmsg::Converting);
  try {
    ImportRows(*Rendering);
  } catch (...) {
    Image().SignalProgress(psEnding, 0, false, gifmsg::Converting);
    throw;
  }
  Image().SignalProgress(psEnding, 100, false, gifmsg::Converting);
  FBitmap = std::move(Rendering);
  FDrawImage[0] = FDrawImage[1] = QImage();
  // The source's own transparency is applied only after the pixels and the colour map are in
  // place.
  if (Source.Transparent())
    if (auto SourceMask = Source.CreateMask(Source.TransparentColor())) SetTransparentFromMask(*SourceMask);
}

void TGIFSubImage::ImportRows(TBitmap& Rendering) {
  TPixelFormat Format = Rendering.PixelFormat();
  // Any format other than 1, 4 or 8 bits is read as 24-bit pixels.
  if (Format != pf1bit && Format != pf4bit && Format != pf8bit) Format = pf24bit;
  TDIBReader Reader(Rendering, Format);
  // Rows and columns are clipped to both the frame's size and the rendering's size.
  const int W = std::min(Width(), Reader.Width());
  const int H = std::min(Height(), Reader.Height());
  // Palettized formats take the rendering's palette as the colour map, so their indices copy
  // across unchanged.
  if (Format != pf24bit) ColorMap.LoadFromPalette(Rendering.Palette());
  TColorRing Ring;
  for (int Y = 0; Y < H; ++Y) {
    // Progress is reported every 32 rows; for example row 64 of 200 reports 32 percent.
    if (Y % 32 == 0 && Y > 0) Image().SignalProgress(psRunning, MulDiv(Y, 100, Height()), false, gifmsg::Converting);
    const std::uint8_t* In = Reader.ScanLine(Y);
    std::uint8_t* Out = ScanLine(Y);
    switch (Format) {
      case pf8bit:
        std::copy(In, In + W, Out);
        break;
      case pf4bit:
        // The high nibble comes first; for example X=3 reads the low nibble of In[1].
        for (int X = 0; X < W; ++X) Out[X] = static_cast<std::uint8_t>(X & 1 ? In[X >> 1] & 0x0F : In[X >> 1] >> 4);
        break;
      case pf1bit:
        // The most significant bit comes first; for example X=10 reads bit 5 of In[1].
        for (int X = 0; X < W; ++X) Out[X] = (In[X >> 3] >> (7 - (X & 7))) & 1;
        break;
      default:
        for (int X = 0; X < W; ++X) {
          const std::uint8_t* P = In + 3 * X;
          const TColor Color = RGB(P[2], P[1], P[0]);
          int Index = Ring.Find(Color);
          if (Index < 0) {
            // In 24-bit input, a colour missing from the ring is looked up in the map or appended.
            // A 257th distinct colour makes AddColor raise.
            Index = ColorMap.AddColorOnce(Color);
            Ring.Add(Color, Index);
          }
          Out[X] = static_cast<std::uint8_t>(Index);
        }
        break;
    }
  }
}

void TGIFSubImage::SetTransparentFromMask(const TBitmap& MaskBitmap) {
  // Sorting first drops unused entries to make room for the transparent one. A full map leaves no
  // room, so nothing is done.
  ColorMap.SortByUse();
  if (ColorMap.Count() == 0 || ColorMap.Count() == 256 || Empty()) return;
  // The transparent colour is appended as black at the end of the map.
  const int TransparentIndex = ColorMap.AddColor(clBlack);
  TBitmap Copy(MaskBitmap);
  TDIBReader Reader(Copy, pf8bit);
  const int W = std::min(Width(), Reader.Width());
  const int H = std::min(Height(), Reader.Height());
  bool Any = false;
  for (int Y = 0; Y < H; ++Y) {
    const std::uint8_t* In = Reader.ScanLine(Y);
    std::uint8_t* Out = ScanLine(Y);
    for (int X = 0; X < W; ++X)
      if (In[X] != 0) {
        Out[X] = static_cast<std::uint8_t>(TransparentIndex);
        Any = true;
      }
  }
  // If no mask pixel was set, the added entry is removed again and no extension is created.
  if (!Any) {
    ColorMap.DeleteColor(TransparentIndex);
    return;
  }
  auto Control = std::make_unique<TGIFGraphicControlExtension>(*this);
  TGIFGraphicControlExtension& G = *Control;
  Extensions.Add(std::move(Control));
  G.SetTransparent(true);
  G.SetTransparentColorIndex(TransparentIndex);
  // The cached bitmap and mask are freed so they are rebuilt with the transparency applied.
  FreeBitmap();
  FreeMask();
}
