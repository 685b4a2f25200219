// The bitmap: storage in every pixel format, conversions, scan lines, its
// canvas and its drawing.
#include <algorithm>
#include <cstring>

#include "Graphics.h"

namespace {

// pf4bit has no Qt counterpart and is kept in FNibbles instead. Qt's BGR888 and, on little-endian
// machines, RGB32 put bytes in blue, green, red order, the same layout BMP rows use.
QImage::Format QtFormat(TPixelFormat F) {
  switch (F) {
    case pf1bit: return QImage::Format_Mono;
    case pf8bit: return QImage::Format_Indexed8;
    case pf15bit: return QImage::Format_RGB555;
    case pf16bit: return QImage::Format_RGB16;
    case pf24bit: return QImage::Format_BGR888;
    case pf32bit: return QImage::Format_RGB32;
    default: return QImage::Format_Invalid;
  }
}

bool IsIndexed(TPixelFormat F) { return F == pf1bit || F == pf4bit || F == pf8bit; }

TPalette DefaultPalette(TPixelFormat F) {
  switch (F) {
    case pf1bit: return TPalette::Monochrome();
    case pf4bit: return TPalette::Standard16();
    case pf8bit: return TPalette::Halftone();
    default: return {};
  }
}

// Copies Count pixels of Bits bits from the start of one packed row to another.
void CopyPixels(std::uint8_t* Dst, const std::uint8_t* Src, int Count, int Bits) {
  const std::int64_t AllBits = std::int64_t(Count) * Bits;
  const std::size_t Whole = static_cast<std::size_t>(AllBits / 8);
  std::memcpy(Dst, Src, Whole);
  if (const int Rest = static_cast<int>(AllBits % 8)) {
    const auto Mask = static_cast<std::uint8_t>(0xFF00 >> Rest);
    Dst[Whole] = static_cast<std::uint8_t>((Dst[Whole] & ~Mask) | (Src[Whole] & Mask));
  }
}

// Top bits are repeated into the low bits so the full range maps to 0 to 255: 31 in 5 bits gives
// 248 | 7 = 255. Alpha is always opaque.
QRgb Expand5(unsigned R5, unsigned G, unsigned GBits, unsigned B5) {
  const unsigned R8 = (R5 << 3) | (R5 >> 2);
  const unsigned G8 = GBits == 6 ? (G << 2) | (G >> 4) : (G << 3) | (G >> 2);
  const unsigned B8 = (B5 << 3) | (B5 >> 2);
  return 0xFF000000u | R8 << 16 | G8 << 8 | B8;
}

}  // namespace

int PixelFormatBits(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pfDevice:
    case pf32bit: return 32;
    case pfCustom: return 0;
  }
  return 0;
}

// Rows are padded to a multiple of 32 bits: width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16
// bytes.
std::int64_t BitmapRowBytes(std::int64_t Width, int Bits) { return (Width * Bits + 31) / 32 * 4; }

// ---------------------------------------------------------------- canvas of a bitmap

class TBitmap::TBitmapCanvas : public TCanvas {
public:
  explicit TBitmapCanvas(TBitmap& Owner) : FOwner(Owner) {}

protected:
  QImage* Surface() override { return FOwner.ShadowSurface(); }
  void SurfaceChanged(const TRect& R) override { FOwner.ShadowChanged(R); }

private:
  TBitmap& FOwner;
};

// ---------------------------------------------------------------- storage

TBitmap::TBitmap() { Reset(0, 0, pf24bit, {}); }

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format) {
  // The bitmap is first made empty in the target format so SetSize has a format and palette to
  // allocate with.
  Reset(0, 0, Format == pfDevice ? pf32bit : Format, {});
  SetSize(Width, Height);
}

TBitmap::~TBitmap() = default;

TBitmap::TBitmap(const TBitmap& Source) : TGraphic() { CopyFrom(Source); }

TBitmap& TBitmap::operator=(const TBitmap& Source) {
  if (&Source != this) {
    CopyFrom(Source);
    Changed();
  }
  return *this;
}

std::unique_ptr<TGraphic> TBitmap::Clone() const { return std::make_unique<TBitmap>(*this); }

// The QImage copies are implicitly shared by Qt, and non-const ScanLine detaches them before a
// write. The nearest-colour cache is dropped and rebuilt on demand.
void TBitmap::CopyFrom(const TBitmap& Source) {
  FWidth = Source.FWidth;
  FHeight = Source.FHeight;
  FFormat = Source.FFormat;
  FImage = Source.FImage;  // shared until one side writes
  FNibbles = Source.FNibbles;
  FPalette = Source.FPalette;
  FShadow = Source.FShadow;
  FCache.reset();
  FTransparentColor = Source.FTransparentColor;
  FTransparentMode = Source.FTransparentMode;
  if (Transparent() != Source.Transparent()) TGraphic::SetTransparent(Source.Transparent());
}

// Only pixel storage, size, format, palette and shadow move; transparency settings and the canvas
// stay with each object.
void TBitmap::SwapStorage(TBitmap& Other) {
  std::swap(FWidth, Other.FWidth);
  std::swap(FHeight, Other.FHeight);
  std::swap(FFormat, Other.FFormat);
  std::swap(FImage, Other.FImage);
  std::swap(FNibbles, Other.FNibbles);
  std::swap(FPalette, Other.FPalette);
  std::swap(FShadow, Other.FShadow);
  FCache.reset();
  Other.FCache.reset();
}

// Zero in either dimension makes both zero, so 10 x 0 becomes an empty 0 x 0. pf4bit pixels live
// in FNibbles; other formats live in a QImage, whose 32-bit-aligned rows match RowBytes. New
// pixels are zero, and pf32bit starts opaque black.
void TBitmap::Reset(int Width, int Height, TPixelFormat Format, const TPalette& Palette) {
  if (Width < 0 || Height < 0) throw EInvalidGraphic("Invalid bitmap dimensions");
  if (Format == pfDevice) Format = pf32bit;
  if (Format == pfCustom) throw EInvalidGraphic("Invalid pixel format");
  if (Width == 0 || Height == 0) Width = Height = 0;
  FWidth = Width;
  FHeight = Height;
  FFormat = Format;
  FShadow = QImage();
  FCache.reset();
  FImage = QImage();
  FNibbles.clear();
  const std::int64_t Bytes = BitmapRowBytes(Width, PixelFormatBits(Format)) * Height;
  if (Format == pf4bit) {
    try {
      FNibbles.assign(static_cast<std::size_t>(Bytes), 0);
    } catch (const std::bad_alloc&) {
      // The size is cleared so a failed allocation leaves an empty bitmap.
      FWidth = FHeight = 0;
      throw EOutOfMemory("Out of memory for a bitmap of " + std::to_string(Width) + " x " + std::to_string(Height));
    }
  } else if (Width > 0) {
    FImage = QImage(Width, Height, QtFormat(Format));
    if (FImage.isNull()) {
      FWidth = FHeight = 0;
      throw EOutOfMemory("Out of memory for a bitmap of " + std::to_string(Width) + " x " + std::to_string(Height));
    }
    std::memset(FImage.bits(), 0, static_cast<std::size_t>(FImage.sizeInBytes()));
    if (Format == pf32bit)
      for (int Y = 0; Y < Height; ++Y) {
        auto* Row = reinterpret_cast<QRgb*>(FImage.scanLine(Y));
        std::fill(Row, Row + Width, 0xFF000000u);
      }
  }
  FPalette = Palette;
  // Indexed formats get the default palette when none is given and are cut to 2^bits entries.
  if (IsIndexed(Format)) {
    const int Max = 1 << PixelFormatBits(Format);
    if (FPalette.Empty()) FPalette = ::DefaultPalette(Format);
    if (FPalette.Count() > Max) FPalette.Entries().resize(static_cast<std::size_t>(Max));
  }
  SyncColorTable();
}

void TBitmap::SyncColorTable() {
  // Qt's Mono and Indexed8 images need a full color table of 2 or 256 entries; missing ones are
  // opaque black.
  if (FImage.isNull() || (FFormat != pf1bit && FFormat != pf8bit)) return;
  std::vector<QRgb> Colors = IndexColors();
  Colors.resize(FFormat == pf1bit ? 2 : 256);
  FImage.setColorTable(QList<QRgb>(Colors.begin(), Colors.end()));
}

// Always 256 entries, opaque black past the palette, so any index byte can be looked up.
std::vector<QRgb> TBitmap::IndexColors() const {
  std::vector<QRgb> Colors(256, 0xFF000000u);
  for (int i = 0; i < FPalette.Count() && i < 256; ++i) Colors[static_cast<std::size_t>(i)] = ColorToQRgb(FPalette.Color(i));
  return Colors;
}

// Built lazily from the palette; every change of palette or storage resets it.
TNearestIndexCache& TBitmap::NearestCache() {
  if (!FCache) FCache = std::make_unique<TNearestIndexCache>(FPalette);
  return *FCache;
}

int TBitmap::RowBytes() const { return static_cast<int>(BitmapRowBytes(FWidth, PixelFormatBits(FFormat))); }

std::uint8_t* TBitmap::ScanLine(int Row) {
  if (Row < 0 || Row >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  // The caller may write through the row: the RGB32 copy no longer holds.
  if (FFormat != pf32bit) DropShadow();
  if (FFormat == pf4bit) return FNibbles.data() + std::size_t(Row) * std::size_t(RowBytes());
  return FImage.scanLine(Row);
}

const std::uint8_t* TBitmap::ScanLine(int Row) const {
  if (Row < 0 || Row >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  if (FFormat == pf4bit) return FNibbles.data() + std::size_t(Row) * std::size_t(RowBytes());
  return FImage.constScanLine(Row);
}

// Index must be a 256-entry table from IndexColors. 1-bit rows are read most significant bit
// first, 4-bit rows high nibble first; every result is opaque.
void TBitmap::ReadRow(int Y, QRgb* Out, const QRgb* Index) const {
  const std::uint8_t* S = ScanLine(Y);
  switch (FFormat) {
    case pf1bit:
      for (int X = 0; X < FWidth; ++X) Out[X] = Index[(S[X >> 3] >> (7 - (X & 7))) & 1];
      break;
    case pf4bit:
      for (int X = 0; X < FWidth; ++X) Out[X] = Index[(X & 1) ? S[X >> 1] & 15 : S[X >> 1] >> 4];
      break;
    case pf8bit:
      for (int X = 0; X < FWidth; ++X) Out[X] = Index[S[X]];
      break;
    case pf15bit:
      for (int X = 0; X < FWidth; ++X) {
        const unsigned W = S[2 * X] | S[2 * X + 1] << 8;
        Out[X] = Expand5((W >> 10) & 31, (W >> 5) & 31, 5, W & 31);
      }
      break;
    case pf16bit:
      for (int X = 0; X < FWidth; ++X) {
        const unsigned W = S[2 * X] | S[2 * X + 1] << 8;
        Out[X] = Expand5(W >> 11, (W >> 5) & 63, 6, W & 31);
      }
      break;
    case pf24bit:
      for (int X = 0; X < FWidth; ++X) Out[X] = 0xFF000000u | QRgb(S[3 * X + 2]) << 16 | QRgb(S[3 * X + 1]) << 8 | S[3 * X];
      break;
    default:
      for (int X = 0; X < FWidth; ++X) Out[X] = reinterpret_cast<const QRgb*>(S)[X] | 0xFF000000u;
      break;
  }
}

// Writes pixels X0 to X1 - 1 of row Y, with In indexed from the start of the row. It bypasses
// ScanLine so the shadow that ShadowChanged is copying from survives, and it checks no range.
void TBitmap::WriteRow(int Y, const QRgb* In, int X0, int X1) {
  std::uint8_t* D = FFormat == pf4bit ? FNibbles.data() + std::size_t(Y) * std::size_t(RowBytes())
                                      : FImage.scanLine(Y);
  switch (FFormat) {
    case pf1bit: {
      // Indexed formats store the nearest palette index, keeping only the bits the format holds.
      TNearestIndexCache& C = NearestCache();
      for (int X = X0; X < X1; ++X) {
        const auto Bit = static_cast<std::uint8_t>(0x80 >> (X & 7));
        if (C.Index(QRgbToColor(In[X])) & 1)
          D[X >> 3] |= Bit;
        else
          D[X >> 3] &= static_cast<std::uint8_t>(~Bit);
      }
      break;
    }
    case pf4bit: {
      TNearestIndexCache& C = NearestCache();
      for (int X = X0; X < X1; ++X) {
        const int I = C.Index(QRgbToColor(In[X])) & 15;
        std::uint8_t& B = D[X >> 1];
        B = (X & 1) ? static_cast<std::uint8_t>((B & 0xF0) | I) : static_cast<std::uint8_t>((B & 0x0F) | I << 4);
      }
      break;
    }
    case pf8bit: {
      TNearestIndexCache& C = NearestCache();
      for (int X = X0; X < X1; ++X) D[X] = static_cast<std::uint8_t>(C.Index(QRgbToColor(In[X])));
      break;
    }
    case pf15bit:
    case pf16bit:
      for (int X = X0; X < X1; ++X) {
        const unsigned R = qRed(In[X]), G = qGreen(In[X]), B = qBlue(In[X]);
        // Low bits are dropped: red 255, green 128, blue 0 in 5-6-5 gives 0xF800 | 0x0400 =
        // 0xFC00, stored low byte first.
        const unsigned W = FFormat == pf15bit ? (R >> 3) << 10 | (G >> 3) << 5 | B >> 3
                                              : (R >> 3) << 11 | (G >> 2) << 5 | B >> 3;
        D[2 * X] = static_cast<std::uint8_t>(W);
        D[2 * X + 1] = static_cast<std::uint8_t>(W >> 8);
      }
      break;
    case pf24bit:
      for (int X = X0; X < X1; ++X) {
        D[3 * X] = static_cast<std::uint8_t>(qBlue(In[X]));
        D[3 * X + 1] = static_cast<std::uint8_t>(qGreen(In[X]));
        D[3 * X + 2] = static_cast<std::uint8_t>(qRed(In[X]));
      }
      break;
    default:
      for (int X = X0; X < X1; ++X) reinterpret_cast<QRgb*>(D)[X] = In[X] | 0xFF000000u;
      break;
  }
}

// Same size does nothing. Otherwise the old storage is swapped out, new storage is made in the old
// format and palette, and the overlapping top-left area is copied back.
void TBitmap::SetSize(int Width, int Height) {
  if (Width < 0 || Height < 0) throw EInvalidGraphic("Invalid bitmap dimensions");
  if (Width == 0 || Height == 0) Width = Height = 0;
  if (Width == FWidth && Height == FHeight) return;
  TBitmap Old;
  SwapStorage(Old);
  Reset(Width, Height, Old.FFormat, Old.FPalette);
  if (!Empty()) {
    // New pixels are white: fill everything, then put the old pixels back.
    const int Bits = PixelFormatBits(FFormat);
    // A negative nearest index falls back to 0.
    int WhiteIndex = IsIndexed(FFormat) ? std::max(FPalette.NearestIndex(clWhite), 0) : 0;
    std::uint8_t Fill = 0xFF;
    if (FFormat == pf1bit) Fill = (WhiteIndex & 1) ? 0xFF : 0x00;
    // The index goes into both nibbles: 15 gives 0xFF.
    if (FFormat == pf4bit) Fill = static_cast<std::uint8_t>(WhiteIndex * 0x11);
    if (FFormat == pf8bit) Fill = static_cast<std::uint8_t>(WhiteIndex);
    const auto Bytes = static_cast<std::size_t>(RowBytes());
    for (int Y = 0; Y < FHeight; ++Y) {
      std::uint8_t* D = ScanLine(Y);
      std::memset(D, Fill, Bytes);
      if (FFormat == pf15bit)
        for (int X = 0; X < FWidth; ++X) D[2 * X + 1] = 0x7F;
      if (Y < Old.FHeight) CopyPixels(D, Old.ScanLine(Y), std::min(FWidth, Old.FWidth), Bits);
    }
  }
  FTransparentColor = Old.FTransparentColor;
  FTransparentMode = Old.FTransparentMode;
  Changed();
}

void TBitmap::SetPalette(const TPalette& Value) {
  FPalette = Value;
  // The shown colours change with the palette, so the shadow is dropped for indexed formats.
  if (IsIndexed(FFormat)) {
    if (FPalette.Empty()) FPalette = ::DefaultPalette(FFormat);
    const int Max = 1 << PixelFormatBits(FFormat);
    if (FPalette.Count() > Max) FPalette.Entries().resize(static_cast<std::size_t>(Max));
    DropShadow();
  }
  FCache.reset();
  SyncColorTable();
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == pfDevice) Value = pf32bit;
  if (Value == pfCustom) throw EInvalidGraphic("Invalid pixel format");
  if (Value == FFormat) return;
  TBitmap Old;
  SwapStorage(Old);
  // Direct formats allow up to 256 entries, so their palette is kept as it was.
  const int NewMax = 1 << std::min(PixelFormatBits(Value), 8);
  const bool KeepPalette = !Old.FPalette.Empty() && Old.FPalette.Count() <= NewMax;
  Reset(Old.FWidth, Old.FHeight, Value, KeepPalette ? Old.FPalette : TPalette());
  if (!IsIndexed(Value)) FPalette = Old.FPalette;
  if (!Empty()) {
    // When both formats are indexed and the palette fits, raw indices are copied; otherwise each
    // row goes through 32-bit colour and WriteRow's nearest-colour match.
    if (IsIndexed(Old.FFormat) && IsIndexed(Value) && KeepPalette) {
      // Same palette: the indices carry over (one that points past the
      // palette takes the entry nearest to black, the colour it showed).
      const int Count = FPalette.Count();
      const int Black = std::max(FPalette.NearestIndex(clBlack), 0);
      const int OldBits = PixelFormatBits(Old.FFormat), NewBits = PixelFormatBits(Value);
      for (int Y = 0; Y < FHeight; ++Y) {
        const std::uint8_t* S = Old.ScanLine(Y);
        std::uint8_t* D = ScanLine(Y);
        for (int X = 0; X < FWidth; ++X) {
          int I = OldBits == 8 ? S[X] : OldBits == 4 ? ((X & 1) ? S[X >> 1] & 15 : S[X >> 1] >> 4)
                                                     : (S[X >> 3] >> (7 - (X & 7))) & 1;
          if (I >= Count) I = Black;
          if (NewBits == 8)
            D[X] = static_cast<std::uint8_t>(I);
          else if (NewBits == 4)
            D[X >> 1] = (X & 1) ? static_cast<std::uint8_t>((D[X >> 1] & 0xF0) | I)
                                : static_cast<std::uint8_t>((D[X >> 1] & 0x0F) | I << 4);
          else if (I & 1)
            D[X >> 3] |= static_cast<std::uint8_t>(0x80 >> (X & 7));
        }
      }
    } else {
      const std::vector<QRgb> Index = Old.IndexColors();
      std::vector<QRgb> Row(static_cast<std::size_t>(FWidth));
      for (int Y = 0; Y < FHeight; ++Y) {
        Old.ReadRow(Y, Row.data(), Index.data());
        WriteRow(Y, Row.data(), 0, FWidth);
      }
    }
  }
  TGraphic::SetTransparent(Old.Transparent());
  FTransparentColor = Old.FTransparentColor;
  FTransparentMode = Old.FTransparentMode;
  Changed();
}

// ---------------------------------------------------------------- shadow, canvas, drawing

QImage TBitmap::ToImage() const {
  if (Empty()) return QImage();
  if (FFormat == pf32bit) return FImage;
  if (FShadow.isNull()) {
    if (FFormat == pf4bit) {
      FShadow = QImage(FWidth, FHeight, QImage::Format_RGB32);
      if (FShadow.isNull()) throw EOutOfMemory("Out of memory for drawing a bitmap");
      const std::vector<QRgb> Index = IndexColors();
      for (int Y = 0; Y < FHeight; ++Y) ReadRow(Y, reinterpret_cast<QRgb*>(FShadow.scanLine(Y)), Index.data());
    } else {
      FShadow = FImage.convertToFormat(QImage::Format_RGB32);
      if (FShadow.isNull()) throw EOutOfMemory("Out of memory for drawing a bitmap");
    }
  }
  return FShadow;
}

QImage* TBitmap::ShadowSurface() {
  if (Empty()) return nullptr;
  if (FFormat == pf32bit) return &FImage;
  ToImage();
  return &FShadow;
}

// R is used as given and must lie within the bitmap. For pf32bit the drawn area is only forced
// opaque again.
void TBitmap::ShadowChanged(const TRect& R) {
  if (FFormat == pf32bit) {
    for (int Y = R.Top; Y < R.Bottom; ++Y) {
      auto* Row = reinterpret_cast<QRgb*>(FImage.scanLine(Y));
      for (int X = R.Left; X < R.Right; ++X) Row[X] |= 0xFF000000u;
    }
  } else if (!FShadow.isNull()) {
    // The drawn part goes into the pixels in the bitmap's format, and comes
    // back as the format shows it (nearest palette colour, fewer bits).
    const std::vector<QRgb> Index = IndexColors();
    std::vector<QRgb> Back(static_cast<std::size_t>(FWidth));
    for (int Y = R.Top; Y < R.Bottom; ++Y) {
      auto* Row = reinterpret_cast<QRgb*>(FShadow.scanLine(Y));
      WriteRow(Y, Row, R.Left, R.Right);
      // The 24-bit round trip loses nothing, so the read back is skipped.
      if (FFormat != pf24bit) {
        ReadRow(Y, Back.data(), Index.data());
        std::copy(Back.begin() + R.Left, Back.begin() + R.Right, Row + R.Left);
      }
    }
  }
  Changed();
}

TCanvas& TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TBitmapCanvas>(*this);
  return *FCanvas;
}

// In automatic mode the colour is the bottom-left pixel; an empty bitmap gives clDefault.
TColor TBitmap::TransparentColor() const {
  if (FTransparentMode == tmFixed) return FTransparentColor;
  if (Empty()) return clDefault;
  const std::vector<QRgb> Index = IndexColors();
  std::vector<QRgb> Row(static_cast<std::size_t>(FWidth));
  ReadRow(FHeight - 1, Row.data(), Index.data());
  return QRgbToColor(Row[0]);
}

void TBitmap::SetTransparentColor(TColor Value) {
  if (Value == clDefault) {
    FTransparentMode = tmAuto;
  } else {
    // Only the red, green and blue bytes are kept.
    FTransparentColor = Value & 0xFFFFFF;
    FTransparentMode = tmFixed;
  }
  Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode Value) {
  // Switching to fixed keeps the colour that automatic mode showed at that moment.
  if (Value == tmFixed && FTransparentMode == tmAuto) FTransparentColor = TransparentColor();
  FTransparentMode = Value;
  Changed();
}

// The mask is 1-bit with the monochrome palette: index 1 where a pixel equals Color exactly, 0
// everywhere else, since Reset zeroed it.
std::unique_ptr<TBitmap> TBitmap::CreateMask(TColor Color) const {
  auto Mask = std::make_unique<TBitmap>();
  Mask->Reset(FWidth, FHeight, pf1bit, TPalette::Monochrome());
  const QRgb Key = ColorToQRgb(Color);
  const std::vector<QRgb> Index = IndexColors();
  std::vector<QRgb> Row(static_cast<std::size_t>(FWidth));
  for (int Y = 0; Y < FHeight; ++Y) {
    ReadRow(Y, Row.data(), Index.data());
    std::uint8_t* D = Mask->ScanLine(Y);
    for (int X = 0; X < FWidth; ++X)
      if (Row[static_cast<std::size_t>(X)] == Key) D[X >> 3] |= static_cast<std::uint8_t>(0x80 >> (X & 7));
  }
  return Mask;
}

void TBitmap::Draw(TCanvas& Canvas, const TRect& R) {
  if (Empty() || R.IsEmpty()) return;
  QImage Source = ToImage();
  // Matching pixels become fully transparent in an ARGB32 copy, compared with alpha forced opaque,
  // so the bitmap itself is not touched.
  if (Transparent()) {
    const QRgb Key = ColorToQRgb(TransparentColor());
    Source = Source.convertToFormat(QImage::Format_ARGB32);
    for (int Y = 0; Y < FHeight; ++Y) {
      auto* Row = reinterpret_cast<QRgb*>(Source.scanLine(Y));
      for (int X = 0; X < FWidth; ++X)
        if ((Row[X] | 0xFF000000u) == Key) Row[X] = 0;
    }
  }
  auto P = Canvas.BeginPaint();
  // A canvas that cannot begin painting draws nothing.
  if (!P) return;
  P->drawImage(QRect(R.Left, R.Top, R.Width(), R.Height()), Source);
  Canvas.EndPaint(std::move(P), R);
}

// A null image empties the bitmap. Indexed images with 1 to 256 colours keep their table as pf1bit
// or pf8bit, with MonoLSB turned into the most-significant-first order ReadRow expects; anything
// else becomes opaque pf32bit. The result is swapped in only when complete.
void TBitmap::LoadFromImage(const QImage& Image) {
  TBitmap New;
  if (Image.isNull()) {
    SwapStorage(New);
    Changed();
    return;
  }
  const QImage::Format F = Image.format();
  if ((F == QImage::Format_Mono || F == QImage::Format_MonoLSB || F == QImage::Format_Indexed8) &&
      Image.colorCount() > 0 && Image.colorCount() <= 256) {
    std::vector<TColor> Colors;
    for (QRgb C : Image.colorTable()) Colors.push_back(QRgbToColor(C));
    const bool Mono = F != QImage::Format_Indexed8;
    QImage Source = Mono ? Image.convertToFormat(QImage::Format_Mono) : Image;
    New.Reset(Image.width(), Image.height(), Mono ? pf1bit : pf8bit, TPalette::FromColors(Colors));
    const int Bits = Mono ? 1 : 8;
    for (int Y = 0; Y < New.FHeight; ++Y) CopyPixels(New.ScanLine(Y), Source.constScanLine(Y), New.FWidth, Bits);
  } else {
    QImage Source = Image.convertToFormat(QImage::Format_RGB32);
    if (Source.isNull()) throw EOutOfMemory("Out of memory for a bitmap");
    New.Reset(Image.width(), Image.height(), pf32bit, {});
    // The converted image replaces the buffer Reset made; the rows written next detach it from
    // Image.
    New.FImage = Source;
    for (int Y = 0; Y < New.FHeight; ++Y) {
      auto* Row = reinterpret_cast<QRgb*>(New.FImage.scanLine(Y));
      for (int X = 0; X < New.FWidth; ++X) Row[X] |= 0xFF000000u;
    }
  }
  SwapStorage(New);
  Changed();
}

void TBitmap::Assign(const TGraphic& Source) {
  if (&Source == this) return;
  // Another bitmap is copied; otherwise the source first gets the chance to assign itself.
  if (auto* B = dynamic_cast<const TBitmap*>(&Source)) {
    CopyFrom(*B);
    Changed();
    return;
  }
  if (Source.AssignTo(*this)) return;
  // Any other graphic is drawn onto a white bitmap of its size.
  TBitmap New;
  // Indexed formats keep the current palette; SetSize then fills the new pixels with white.
  New.Reset(0, 0, FFormat, FFormat == pf1bit || FFormat == pf4bit || FFormat == pf8bit ? FPalette : TPalette());
  New.SetSize(Source.Width(), Source.Height());
  // Drawing does not change what a graphic shows; Draw is not const only
  // because some graphics keep drawing state (animation).
  if (!New.Empty()) New.Canvas().StretchDraw(Rect(0, 0, New.FWidth, New.FHeight), const_cast<TGraphic&>(Source));
  // The canvas refers to New itself, so it is released before New's pixels move here.
  New.FCanvas.reset();
  SwapStorage(New);
  TGraphic::SetTransparent(Source.Transparent());
  Changed();
}

void TBitmap::LoadFromClipboardFormat(TClipboardFormat Format, const TClipboardData& Data, const TPalette&) {
  // Only CF_BITMAP is accepted, holding a whole BMP file with its file header; the palette
  // argument is not used.
  if (Format != CF_BITMAP || Data.empty()) throw EInvalidGraphic("Unsupported clipboard format");
  TMemoryStream S;
  S.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  S.SetPosition(0);
  LoadFromStream(S);
}

// An empty bitmap gives empty data, since Save writes nothing for it.
void TBitmap::SaveToClipboardFormat(TClipboardFormat& Format, TClipboardData& Data, TPalette& Palette) {
  TMemoryStream S;
  SaveToStream(S);
  Format = CF_BITMAP;
  Data = S.Bytes();
  Palette = FPalette;
}
