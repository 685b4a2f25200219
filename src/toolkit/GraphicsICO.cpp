#include "GraphicsICO.h"

#include "LEReader.h"

namespace {

constexpr std::size_t DirHeader = 6;
constexpr std::size_t DirEntry = 16;
constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

[[noreturn]] void Fail(const char* What) { throw EInvalidGraphic(std::string("Invalid icon: ") + What); }

// Width and Height come from the file (up to 2^32 - 1 each from a PNG
// header): compared by division, as their product may not fit.
void CheckPixels(std::int64_t Width, std::int64_t Height) {
  if (Width <= 0 || Height <= 0) Fail("empty image");
  if (Width > TBitmap::MaxPixels / Height) Fail("image too large");
}

std::uint32_t BigEndian32(const TLEReader& R, std::size_t At) {
  return std::uint32_t{R.U8(At)} << 24 | std::uint32_t{R.U8(At + 1)} << 16 | std::uint32_t{R.U8(At + 2)} << 8 |
         R.U8(At + 3);
}

// An image stored as a PNG file (large icons): its header is checked before
// the decoder allocates anything.
QImage DecodePngEntry(const TLEReader& Entry) {
  if (!Entry.Has(0, 24) || !Entry.Equals(12, "IHDR")) Fail("damaged PNG image");
  CheckPixels(BigEndian32(Entry, 16), BigEndian32(Entry, 20));
  QImage Image;
  const auto Bytes = Entry.Data();
  if (!Image.loadFromData(Bytes.data(), static_cast<int>(Bytes.size()), "PNG")) Fail("damaged PNG image");
  return Image.convertToFormat(QImage::Format_ARGB32);
}

// An image stored as a bitmap: an info header, a colour table below 16 bits,
// the colour rows, then a one-bit mask (1 = transparent), rows bottom-up.
QImage DecodeBitmapEntry(const TLEReader& Entry) {
  const std::uint32_t HeaderSize = Entry.U32(0);
  if (HeaderSize < 40 || !Entry.Has(0, HeaderSize)) Fail("damaged bitmap header");
  const std::int64_t Width = Entry.I32(4);
  const std::int64_t Height = Entry.I32(8) / 2;  // the colour rows and the mask's
  const int Bits = Entry.U16(14);
  const std::uint32_t Compression = Entry.U32(16);
  if (Compression != 0) Fail("compressed bitmap");
  if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 24 && Bits != 32) Fail("unsupported colour depth");
  CheckPixels(Width, Height);

  std::size_t Colors = 0;
  if (Bits <= 8) {
    const std::uint32_t Used = Entry.U32(32);
    Colors = Used == 0 || Used > (1u << Bits) ? (1u << Bits) : Used;
  }
  const std::uint64_t ColorRow = static_cast<std::uint64_t>(BitmapRowBytes(Width, Bits));
  const std::uint64_t MaskRow = static_cast<std::uint64_t>(BitmapRowBytes(Width, 1));
  const std::uint64_t TableAt = HeaderSize;
  const std::uint64_t PixelsAt = TableAt + Colors * 4;
  const std::uint64_t MaskAt = PixelsAt + ColorRow * static_cast<std::uint64_t>(Height);
  const std::uint64_t End = MaskAt + MaskRow * static_cast<std::uint64_t>(Height);
  // The rows must be there before anything is made for them. (A missing
  // mask is taken as all opaque, as some writers leave it out of 32-bit images.)
  if (MaskAt > Entry.Size()) Fail("image data past the end of the file");
  const bool HasMask = End <= Entry.Size();

  std::vector<QRgb> Table(Colors);
  for (std::size_t i = 0; i < Colors; ++i) {
    const std::size_t At = TableAt + i * 4;
    Table[i] = qRgb(Entry.U8(At + 2), Entry.U8(At + 1), Entry.U8(At));
  }
  QImage Image(static_cast<int>(Width), static_cast<int>(Height), QImage::Format_ARGB32);
  if (Image.isNull()) Fail("out of memory");
  bool AnyAlpha = false;
  for (std::int64_t Y = 0; Y < Height; ++Y) {
    const TLEReader Row = Entry.Sub(PixelsAt + ColorRow * static_cast<std::uint64_t>(Height - 1 - Y), ColorRow);
    auto* Out = reinterpret_cast<QRgb*>(Image.scanLine(static_cast<int>(Y)));
    for (std::int64_t X = 0; X < Width; ++X) {
      const auto x = static_cast<std::size_t>(X);
      switch (Bits) {
        case 32:
          Out[X] = qRgba(Row.U8(4 * x + 2), Row.U8(4 * x + 1), Row.U8(4 * x), Row.U8(4 * x + 3));
          AnyAlpha = AnyAlpha || qAlpha(Out[X]) != 0;
          break;
        case 24: Out[X] = qRgb(Row.U8(3 * x + 2), Row.U8(3 * x + 1), Row.U8(3 * x)); break;
        default: {
          const std::size_t Bit = x * static_cast<std::size_t>(Bits);
          const int Index = (Row.U8(Bit / 8) >> (8 - Bits - Bit % 8)) & ((1 << Bits) - 1);
          Out[X] = static_cast<std::size_t>(Index) < Table.size() ? Table[static_cast<std::size_t>(Index)] : qRgb(0, 0, 0);
        }
      }
    }
  }
  // A 32-bit image with an alpha channel brings its own transparency; the
  // others take it from the mask.
  if (Bits == 32 && AnyAlpha) return Image;
  for (std::int64_t Y = 0; Y < Height; ++Y) {
    auto* Out = reinterpret_cast<QRgb*>(Image.scanLine(static_cast<int>(Y)));
    const TLEReader Row = HasMask ? Entry.Sub(MaskAt + MaskRow * static_cast<std::uint64_t>(Height - 1 - Y), MaskRow)
                                  : TLEReader();
    for (std::int64_t X = 0; X < Width; ++X) {
      const auto x = static_cast<std::size_t>(X);
      const bool Clear = HasMask && (Row.U8(x / 8) >> (7 - x % 8) & 1);
      Out[X] = Clear ? qRgba(qRed(Out[X]), qGreen(Out[X]), qBlue(Out[X]), 0) : (Out[X] | 0xFF000000u);
    }
  }
  return Image;
}

}  // namespace

QImage DecodeIcon(std::span<const std::uint8_t> Data) {
  try {
    const TLEReader R(Data);
    if (R.U16(0) != 0 || R.U16(2) != 1) Fail("not an icon file");
    const std::size_t Count = R.U16(4);
    if (Count == 0) Fail("no images");
    R.Require(DirHeader, Count * DirEntry);
    // The 32 x 32 image of most bits, else the first. Every image the
    // directory lists must lie inside the file.
    std::size_t Chosen = 0;
    int ChosenBits = -1;
    for (std::size_t i = 0; i < Count; ++i) {
      const std::size_t At = DirHeader + i * DirEntry;
      R.Require(R.U32(At + 12), R.U32(At + 8));
      if (R.U8(At) == 32 && R.U8(At + 1) == 32 && R.U16(At + 6) > ChosenBits) {
        Chosen = i;
        ChosenBits = R.U16(At + 6);
      }
    }
    const std::size_t At = DirHeader + Chosen * DirEntry;
    const TLEReader Entry = R.Sub(R.U32(At + 12), R.U32(At + 8));
    const bool Png = Entry.Has(0, 8) && std::equal(PngSignature, PngSignature + 8, Entry.Data().begin());
    return Png ? DecodePngEntry(Entry) : DecodeBitmapEntry(Entry);
  } catch (const EBoundsError&) {
    Fail("damaged file");
  }
}

void TIcon::Draw(TCanvas& Canvas, const TRect& R) {
  if (Empty() || R.IsEmpty()) return;
  auto P = Canvas.BeginPaint();
  if (!P) return;
  P->drawImage(QRect(R.Left, R.Top, R.Width(), R.Height()), FImage);
  Canvas.EndPaint(std::move(P), R);
}

void TIcon::Decode(std::span<const std::uint8_t> Data) { FImage = DecodeIcon(Data); }

void TIcon::Assign(const TGraphic& Source) {
  if (auto* I = dynamic_cast<const TIcon*>(&Source)) {
    FData = I->FData;
    FImage = I->FImage;
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}
