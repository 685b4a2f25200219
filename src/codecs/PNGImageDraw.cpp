// PNG drawing (plain, key colour, blended), transparency, pixels, palette,
// and exchange with bitmaps and the clipboard.
#include <algorithm>
#include <cstring>

#include "PNGImage.h"

using namespace pnglang;

namespace {

// Indices are packed from the high bits down. Any Bits value other than 1 or 4 is read as one
// byte.
inline unsigned IndexAt(const std::uint8_t* Row, std::uint32_t X, int Bits) {
  switch (Bits) {
    case 1: return (Row[X >> 3] >> (7 - (X & 7))) & 1u;
    case 4: return (X & 1) ? Row[X >> 1] & 0x0Fu : Row[X >> 1] >> 4;
    default: return Row[X];
  }
}

// V is masked to the field width, and the other pixels in the byte are kept.
inline void SetIndexAt(std::uint8_t* Row, std::uint32_t X, int Bits, unsigned V) {
  switch (Bits) {
    case 1: {
      const unsigned Shift = 7 - (X & 7);
      Row[X >> 3] = static_cast<std::uint8_t>((Row[X >> 3] & ~(1u << Shift)) | ((V & 1u) << Shift));
      break;
    }
    case 4: {
      const unsigned Shift = (X & 1) ? 0 : 4;
      Row[X >> 1] = static_cast<std::uint8_t>((Row[X >> 1] & ~(0x0Fu << Shift)) | ((V & 0x0Fu) << Shift));
      break;
    }
    default: Row[X] = static_cast<std::uint8_t>(V); break;
  }
}

inline TColor TableColor(const TRGBQuad& Q) { return RGB(Q.rgbRed, Q.rgbGreen, Q.rgbBlue); }
inline QRgb TableRgb(const TRGBQuad& Q, int Alpha) { return qRgba(Q.rgbRed, Q.rgbGreen, Q.rgbBlue, Alpha); }

// The entries of the colour table that the pixels can use.
int TableEntries(const TPNGObject& O, const TChunkIHDR& H) {
  // For palette images the count is the smaller of the PLTE entries and the table size. For
  // example a 2-bit palette stored at 4 bits with 3 entries gives 3. A palette image without PLTE
  // gives 0.
  if (H.ColorType == 3) {
    const auto* P = O.Chunks().FirstChunkOfClass<TChunkPLTE>();
    return std::min(P ? P->EntryCount : 0, 1 << H.BitCount());
  }
  return 1 << H.BitCount();
}

// A negative count yields an empty palette.
TPalette TablePalette(const TChunkIHDR& H, int Count) {
  std::vector<TPaletteEntry> Entries(static_cast<std::size_t>(std::max(Count, 0)));
  for (std::size_t i = 0; i < Entries.size(); ++i)
    Entries[i] = {H.ColorTable[i].rgbRed, H.ColorTable[i].rgbGreen, H.ColorTable[i].rgbBlue, 0};
  return TPalette(std::move(Entries));
}

// The alpha of each pixel as ToImage and the drawing see it.
enum class TAlphaSource { Opaque, Plane, Table, Key };

}  // namespace

// ---------------------------------------------------------------- transparency

TTransparencyKind TPNGObject::TransparencyKind() const {
  if (!HeaderPresent()) return tkNone;
  const TChunkIHDR& H = HeaderChunk();
  const auto* T = FChunks.FirstChunkOfClass<TChunktRNS>();
  switch (H.ColorType) {
    case 0:
    case 2: return T ? tkSingleColour : tkNone;
    case 3:
      // An empty tRNS counts as no transparency.
      if (!T || T->DataSize() == 0) return tkNone;
      return T->SingleColour ? tkSingleColour : tkAlpha;
    case 4:
    case 6: return tkAlpha;
    default: return tkNone;
  }
}

TColor TPNGObject::KeyColor() const {
  if (!HeaderPresent()) return 0;
  const TChunkIHDR& H = HeaderChunk();
  const auto* T = FChunks.FirstChunkOfClass<TChunktRNS>();
  if (!T) return 0;
  const auto& A = T->AlphaTable;
  // The key is turned into a colour the way a pixel of that sample is.
  auto Sample = [&](int i) { return static_cast<unsigned>(A[2 * i] << 8 | A[2 * i + 1]); };
  // For 16-bit data the key's high byte is used, as the converters keep only high bytes.
  auto Byte = [&](unsigned S) { return static_cast<std::uint8_t>(H.BitDepth == 16 ? S >> 8 : S); };
  switch (H.ColorType) {
    case 0: {
      unsigned Index = Byte(Sample(0));
      // Below 8 bits only the low bits count, scaled by 5 at depth 2. For example key 2 becomes
      // index 10, the ramp entry the converter writes for that sample.
      if (H.BitDepth < 8) Index = (Sample(0) & ((1u << H.BitDepth) - 1)) * (H.BitDepth == 2 ? 5 : 1);
      return TableColor(H.ColorTable[Index & 0xFF]);
    }
    case 2: {
      const auto& G = GammaLookup;
      // RGB keys go through the gamma lookup, so they match the colours stored in the bitmap.
      return RGB(G[Byte(Sample(0))], G[Byte(Sample(1))], G[Byte(Sample(2))]);
    }
    case 3:
      // Returns the first fully transparent palette entry, or 0 if there is none.
      for (std::uint32_t i = 0; i < T->DataSize() && i < 256; ++i)
        if (A[i] == 0) return TableColor(H.ColorTable[i]);
      return 0;
    default: return 0;
  }
}

// ---------------------------------------------------------------- images

QImage TPNGObject::DibImage() const {
  // Needs a header. The 24, 1 and 8-bit images wrap the bitmap's own memory read-only without
  // copying, so they are valid only while that bitmap lives. Format_BGR888 matches its blue,
  // green, red order.
  const TChunkIHDR& H = HeaderChunk();
  const int W = static_cast<int>(H.Width), Ht = static_cast<int>(H.Height);
  const auto Stride = static_cast<qsizetype>(H.RowStride());
  switch (H.BitCount()) {
    case 24: return QImage(H.ScanLine(0), W, Ht, Stride, QImage::Format_BGR888);
    case 1:
    case 8: {
      QImage I(H.ScanLine(0), W, Ht, Stride, H.BitCount() == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
      QList<QRgb> Table(1 << H.BitCount());
      for (int i = 0; i < Table.size(); ++i) Table[i] = TableRgb(H.ColorTable[i], 255);
      I.setColorTable(Table);
      return I;
    }
    // 4-bit bitmaps are expanded to one byte per index, as QImage has no 4-bit indexed format.
    default: {
      QImage I(W, Ht, QImage::Format_Indexed8);
      QList<QRgb> Table(16);
      for (int i = 0; i < 16; ++i) Table[i] = TableRgb(H.ColorTable[i], 255);
      I.setColorTable(Table);
      for (int Y = 0; Y < Ht; ++Y) {
        const std::uint8_t* In = H.ScanLine(static_cast<std::uint32_t>(Y));
        std::uint8_t* Out = I.scanLine(Y);
        for (int X = 0; X < W; ++X) Out[X] = static_cast<std::uint8_t>(IndexAt(In, static_cast<std::uint32_t>(X), 4));
      }
      return I;
    }
  }
}

QImage TPNGObject::ToImage() const {
  if (!HeaderPresent()) return {};
  const TChunkIHDR& H = HeaderChunk();
  const TTransparencyKind Kind = TransparencyKind();
  const auto* T = FChunks.FirstChunkOfClass<TChunktRNS>();
  TAlphaSource Source = TAlphaSource::Opaque;
  // An alpha plane takes precedence. Otherwise a palette image with tRNS uses the table, and a
  // grey or RGB key compares colours.
  if (H.HasAlpha()) Source = TAlphaSource::Plane;
  else if (H.ColorType == 3 && Kind != tkNone) Source = TAlphaSource::Table;
  else if (Kind == tkSingleColour) Source = TAlphaSource::Key;
  const TColor Key = KeyColor();
  QImage Image(static_cast<int>(H.Width), static_cast<int>(H.Height), QImage::Format_ARGB32);
  // A null image means the allocation failed.
  if (Image.isNull()) RaisePngError<EPNGOutMemory>(EPNGOutMemoryText);
  const int Bits = H.BitCount();
  for (std::uint32_t Y = 0; Y < H.Height; ++Y) {
    const std::uint8_t* In = H.ScanLine(Y);
    const std::uint8_t* A = H.HasAlpha() ? H.AlphaLine(Y) : nullptr;
    auto* Out = reinterpret_cast<QRgb*>(Image.scanLine(static_cast<int>(Y)));
    for (std::uint32_t X = 0; X < H.Width; ++X) {
      TColor C;
      unsigned Index = 0;
      if (Bits == 24) {
        C = RGB(In[3 * X + 2], In[3 * X + 1], In[3 * X]);
      } else {
        Index = IndexAt(In, X, Bits);
        C = TableColor(H.ColorTable[Index]);
      }
      int Alpha = 255;
      switch (Source) {
        case TAlphaSource::Plane: Alpha = A[X]; break;
        case TAlphaSource::Table: Alpha = T->AlphaTable[Index]; break;
        // The key is compared by displayed colour, so any pixel showing the key colour becomes
        // transparent.
        case TAlphaSource::Key: Alpha = C == Key ? 0 : 255; break;
        case TAlphaSource::Opaque: break;
      }
      Out[X] = qRgba(GetRValue(C), GetGValue(C), GetBValue(C), Alpha);
    }
  }
  return Image;
}

// ---------------------------------------------------------------- drawing

void TPNGObject::Draw(TCanvas& Canvas, const TRect& R) {
  // Without a header nothing is drawn.
  if (!HeaderPresent()) return;
  switch (TransparencyKind()) {
    case tkNone: DrawPlain(Canvas, R); break;
    case tkSingleColour: DrawKeyed(Canvas, R); break;
    case tkAlpha: DrawBlended(Canvas, R); break;
  }
}

void TPNGObject::DrawPlain(TCanvas& Canvas, const TRect& R) const {
  if (R.IsEmpty()) return;
  const QImage Image = DibImage();
  auto P = Canvas.BeginPaint();
  if (!P) return;
  // Stretched to R.
  P->drawImage(QRect(R.Left, R.Top, R.Width(), R.Height()), Image);
  Canvas.EndPaint(std::move(P), R);
}

// Pixels of the key colour (for palette pictures: the transparent entry)
// let what lies underneath show through; the rest is stretched to R as the
// plain drawing is.
void TPNGObject::DrawKeyed(TCanvas& Canvas, const TRect& R) const {
  if (R.IsEmpty()) return;
  const QImage Image = ToImage();
  auto P = Canvas.BeginPaint();
  if (!P) return;
  P->drawImage(QRect(R.Left, R.Top, R.Width(), R.Height()), Image);
  Canvas.EndPaint(std::move(P), R);
}

// Blends the picture at its own size onto what lies underneath at R's
// top-left corner: each channel d = (s * a + 255 + (255 - a) * d) >> 8.
void TPNGObject::DrawBlended(TCanvas& Canvas, const TRect& R) const {
  const TChunkIHDR& H = HeaderChunk();
  QImage* Target = Canvas.Image();
  if (!Target || Target->isNull()) return;
  const int W = static_cast<int>(H.Width), Ht = static_cast<int>(H.Height);
  // The picture is blended at its own size, starting at R's top-left; R's width and height are
  // ignored.
  const QRect Area(R.Left, R.Top, W, Ht);
  // Works on a copy of the target underneath, converted to RGB32, so per-pixel reads and writes
  // share one layout.
  QImage Work = Target->copy(Area).convertToFormat(QImage::Format_RGB32);
  if (Work.isNull()) RaisePngError<EPNGOutMemory>(EPNGOutMemoryText);
  const auto* T = FChunks.FirstChunkOfClass<TChunktRNS>();
  const int Entries = TableEntries(*this, H);
  const int Bits = H.BitCount();
  for (int Y = 0; Y < Ht; ++Y) {
    const std::uint8_t* In = H.ScanLine(static_cast<std::uint32_t>(Y));
    const std::uint8_t* Plane = H.HasAlpha() ? H.AlphaLine(static_cast<std::uint32_t>(Y)) : nullptr;
    auto* D = reinterpret_cast<QRgb*>(Work.scanLine(Y));
    for (int X = 0; X < W; ++X) {
      unsigned S[3];  // red, green, blue
      unsigned A;
      if (Bits == 24) {
        S[0] = In[3 * X + 2];
        S[1] = In[3 * X + 1];
        S[2] = In[3 * X];
        A = Plane ? Plane[X] : 255;
      } else {
        const unsigned Index = IndexAt(In, static_cast<std::uint32_t>(X), Bits);
        if (H.ColorType == 3) {
          // An index beyond the usable palette entries raises instead of reading past them.
          if (static_cast<int>(Index) >= Entries) RaisePngError<EPngError>(EPngInvalidPaletteIndexText);
          // A palette image without tRNS blends as opaque.
          A = T ? T->AlphaTable[Index] : 255;
        } else {
          A = Plane ? Plane[X] : 255;
        }
        const TRGBQuad& Q = H.ColorTable[Index];
        S[0] = Q.rgbRed;
        S[1] = Q.rgbGreen;
        S[2] = Q.rgbBlue;
      }
      const QRgb Under = D[X];
      const unsigned U[3] = {static_cast<unsigned>(qRed(Under)), static_cast<unsigned>(qGreen(Under)),
                             static_cast<unsigned>(qBlue(Under))};
      unsigned Out[3];
      // Example: S=200, A=128, U=100 gives (25600+255+12700)>>8 = 150. A=255 gives S exactly, and
      // A=0 gives U.
      for (int c = 0; c < 3; ++c) Out[c] = std::min(255u, (S[c] * A + 255 + (255 - A) * U[c]) >> 8);
      D[X] = qRgb(static_cast<int>(Out[0]), static_cast<int>(Out[1]), static_cast<int>(Out[2]));
    }
  }
  auto P = Canvas.BeginPaint();
  if (!P) return;
  // Source mode stores the blended pixels as they are instead of blending them again with the
  // target.
  P->setCompositionMode(QPainter::CompositionMode_Source);
  P->drawImage(Area.topLeft(), Work);
  Canvas.EndPaint(std::move(P), Bounds(R.Left, R.Top, W, Ht));
}

// ---------------------------------------------------------------- palette and pixels

TPalette TPNGObject::Palette() const {
  if (!HeaderPresent()) return {};
  const TChunkIHDR& H = HeaderChunk();
  // Only grey and palette images have a palette; others return an empty one.
  if (H.ColorType != 0 && H.ColorType != 3) return {};
  return TablePalette(H, TableEntries(*this, H));
}

TColor TPNGObject::GetPixels(int X, int Y) const {
  // Out-of-range coordinates or a missing header give 0.
  if (!HeaderPresent() || X < 0 || Y < 0 || X >= Width() || Y >= Height()) return 0;
  const TChunkIHDR& H = HeaderChunk();
  const std::uint8_t* Row = H.ScanLine(static_cast<std::uint32_t>(Y));
  if (H.BitCount() == 24) return RGB(Row[3 * X + 2], Row[3 * X + 1], Row[3 * X]);
  // The colour table holds the colours as shown (gamma already applied).
  return TableColor(H.ColorTable[IndexAt(Row, static_cast<std::uint32_t>(X), H.BitCount())]);
}

void TPNGObject::SetPixels(int X, int Y, TColor Color) {
  if (!HeaderPresent() || X < 0 || Y < 0 || X >= Width() || Y >= Height()) return;
  TChunkIHDR& H = HeaderChunk();
  std::uint8_t* Row = H.ScanLine(static_cast<std::uint32_t>(Y));
  if (H.BitCount() == 24) {
    Row[3 * X] = GetBValue(Color);
    Row[3 * X + 1] = GetGValue(Color);
    Row[3 * X + 2] = GetRValue(Color);
  } else {
    // Index pixels take the nearest usable table entry. With an empty table the index is negative
    // and the pixel is left unchanged.
    const int Index = TablePalette(H, TableEntries(*this, H)).NearestIndex(Color & 0xFFFFFF);
    if (Index < 0) return;
    SetIndexAt(Row, static_cast<std::uint32_t>(X), H.BitCount(), static_cast<unsigned>(Index));
  }
  // A key colour's plane follows the colour written.
  if (H.HasAlpha() && (H.ColorType == 0 || H.ColorType == 2))
    H.AlphaLine(static_cast<std::uint32_t>(Y))[X] = GetPixels(X, Y) == KeyColor() ? 0 : 255;
  Changed();
}

// ---------------------------------------------------------------- bitmaps and clipboard

bool TPNGObject::AssignTo(TGraphic& Dest) const {
  // Another PNG object copies this one whole.
  if (auto* P = dynamic_cast<TPNGObject*>(&Dest)) {
    P->CopyFrom(*this);
    return true;
  }
  auto* B = dynamic_cast<TBitmap*>(&Dest);
  if (!B || !HeaderPresent()) return false;
  const TChunkIHDR& H = HeaderChunk();
  // The bitmap format follows the bit count, with 24 bits for everything else.
  const TPixelFormat Format = H.BitCount() == 1 ? pf1bit : H.BitCount() == 4 ? pf4bit : H.BitCount() == 8 ? pf8bit : pf24bit;
  TBitmap Result(static_cast<int>(H.Width), static_cast<int>(H.Height), Format);
  if (H.UsesPalette()) Result.SetPalette(TablePalette(H, 1 << H.BitCount()));
  // Copies the shorter of the two row lengths, so differing stride padding cannot overrun either
  // row.
  const auto Bytes = static_cast<std::size_t>(std::min<std::int64_t>(H.RowStride(), Result.RowBytes()));
  for (std::uint32_t Y = 0; Y < H.Height; ++Y) std::memcpy(Result.ScanLine(static_cast<int>(Y)), H.ScanLine(Y), Bytes);
  *B = Result;
  // A single-colour key becomes the bitmap's transparent colour.
  if (TransparencyKind() == tkSingleColour) {
    B->SetTransparentColor(KeyColor());
    B->SetTransparent(true);
  }
  return true;
}

void TPNGObject::SaveToClipboardFormat(TClipboardFormat& Format, TClipboardData& Data, TPalette& Palette) {
  // Drawing applies any transparency against the new bitmap's initial contents, which end up on
  // the clipboard.
  TBitmap Bitmap(Width(), Height());
  Draw(Bitmap.Canvas(), Rect(0, 0, Width(), Height()));
  Bitmap.SaveToClipboardFormat(Format, Data, Palette);
}

void TPNGObject::LoadFromClipboardFormat(TClipboardFormat Format, const TClipboardData& Data, const TPalette& Palette) {
  TBitmap Bitmap;
  Bitmap.LoadFromClipboardFormat(Format, Data, Palette);
  // The bitmap read from the clipboard is rebuilt into PNG chunks before change notification.
  BuildFromBitmap(Bitmap, false, 0);
  Changed();
}
