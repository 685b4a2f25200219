// Windows BMP files for TBitmap: reading every common form through the
// bounds-checked reader, and writing uncompressed files.
#include <bit>
#include <cstring>

#include "Graphics.h"
#include "LEReader.h"

namespace {

// Codes of the info header's compression field, as the BMP format numbers them; 4 and 5 are not
// listed and fall to the unsupported-compression error in Parse.
enum : std::uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6 };

const char* const SInvalidBitmap = "Bitmap image is not valid";

// Every rejection in this file goes through here, so a damaged file raises EInvalidGraphic with
// the generic text unless a more specific one is passed.
[[noreturn]] void Invalid(const char* Text = SInvalidBitmap) { throw EInvalidGraphic(Text); }

// One colour channel of a bit-field pixel.
struct TChannel {
  std::uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
  explicit TChannel(std::uint32_t M) : Mask(M) {
    if (M) {
      Shift = std::countr_zero(M);
      Bits = std::min(std::popcount(M), 32 - Shift);
    }
  }
  // Scales the channel to 8 bits: with 8 or more bits the top 8 are kept; fewer bits are stretched
  // with rounding, so for 5 bits 31 gives (7905 + 15) / 31 = 255 and 16 gives 132. An empty mask
  // reads as 0.
  std::uint8_t Value(std::uint32_t Pixel) const {
    if (!Mask) return 0;
    const std::uint32_t V = (Pixel & Mask) >> Shift;
    if (Bits >= 8) return static_cast<std::uint8_t>(V >> (Bits - 8));
    const std::uint32_t Max = (1u << Bits) - 1;
    return static_cast<std::uint8_t>((V * 255 + Max / 2) / Max);
  }
};

}  // namespace

// How the pixels of a BMP are laid out, from its headers.
struct TBitmapFile {
  std::int64_t Width = 0;
  // A negative height in the file is stored here as its magnitude, with TopDown set.
  std::int64_t Height = 0;  // rows, always positive
  bool TopDown = false;
  int Bits = 0;
  std::uint32_t Compression = BI_RGB;
  std::uint32_t Masks[3] = {0, 0, 0};
  std::size_t PaletteOffset = 0;  // in the header bytes
  int PaletteCount = 0;
  // Three bytes per entry for the 12-byte core header, four (blue, green, red, reserved)
  // otherwise.
  int PaletteEntrySize = 4;
  std::uint64_t DataOffset = 0;   // from the start of the file (or packed bitmap)
  std::uint64_t DataSize = 0;     // bytes of pixel data to read

  bool Rle() const { return Compression == BI_RLE8 || Compression == BI_RLE4; }
  // Bytes that hold pixels in one row, without padding; Stride adds the padding to a 4-byte
  // multiple. For Width 3 and 4 bits, RowLength is 2 and Stride is 4.
  std::uint64_t RowLength() const { return (std::uint64_t(Width) * Bits + 7) / 8; }
  std::uint64_t Stride() const { return static_cast<std::uint64_t>(BitmapRowBytes(Width, Bits)); }

  // Reads the info header at Info of Head. OffBits is the file header's
  // pixel offset (0 when there is none); Available the number of bytes from
  // the start of Head's data to the end of the file.
  void Parse(const TLEReader& Head, std::size_t Info, std::uint64_t OffBits, std::uint64_t Available);
  TPixelFormat Format() const;
  TPalette ReadPalette(const TLEReader& Head) const;
  void Decode(TBitmap& Into, const TLEReader& Head, const TLEReader& Pixels) const;
  static void Save(const TBitmap& Bitmap, TStream& Stream);
};

void TBitmapFile::Parse(const TLEReader& Head, std::size_t Info, std::uint64_t OffBits, std::uint64_t Available) {
  // A 12-byte header is the core form with 16-bit unsigned sizes and no compression field; any
  // size from 16 to 1024 is read as the longer form, taking only the fields its size covers.
  const std::uint32_t HeaderSize = Head.U32(Info);
  std::uint32_t ColorsUsed = 0;
  std::size_t Extra = 0;  // bit fields after a 40-byte header
  if (HeaderSize == 12) {
    Width = Head.U16(Info + 4);
    Height = Head.U16(Info + 6);
    Bits = Head.U16(Info + 10);
    PaletteEntrySize = 3;
  } else if (HeaderSize >= 16 && HeaderSize <= 1024) {
    Width = Head.I32(Info + 4);
    const std::int64_t H = Head.I32(Info + 8);
    TopDown = H < 0;
    Height = H < 0 ? -H : H;
    Bits = Head.U16(Info + 14);
    if (HeaderSize >= 20) Compression = Head.U32(Info + 16);
    if (HeaderSize >= 36) ColorsUsed = Head.U32(Info + 32);
    // The 64-byte header of another system numbers Huffman and RLE24 3 and 4.
    if (HeaderSize == 64 && Compression != BI_RGB && Compression != BI_RLE8 && Compression != BI_RLE4)
      Invalid("Unsupported bitmap compression");
    // Headers of 52 bytes or more hold the masks at offset 40; shorter ones are followed by the
    // masks, which Extra counts (12 bytes, or 16 with an alpha mask) so the palette and pixels
    // start after them.
    if (Compression == BI_BITFIELDS || Compression == BI_ALPHABITFIELDS) {
      std::size_t At = Info + 40;
      if (HeaderSize < 52) {
        At = Info + HeaderSize;
        Extra = Compression == BI_ALPHABITFIELDS ? 16 : 12;
      }
      if (OffBits != 0 && OffBits < Info + HeaderSize + Extra) {
        // Some writers say bit fields and put the pixels where the masks
        // would be: those files hold the default 5-5-5 or 8-8-8 layout.
        Extra = 0;
        // The masks stay zero here, so the uncompressed defaults set below take over.
        Compression = BI_RGB;
      } else {
        for (int i = 0; i < 3; ++i) Masks[i] = Head.U32(At + 4 * std::size_t(i));
      }
    }
  } else {
    Invalid();
  }

  if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32)
    Invalid("Unsupported bitmap format");
  switch (Compression) {
    case BI_RGB: break;
    case BI_RLE8:
      if (Bits != 8) Invalid();
      break;
    case BI_RLE4:
      if (Bits != 4) Invalid();
      break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
      if (Bits != 16 && Bits != 32) Invalid();
      break;
    default: Invalid("Unsupported bitmap compression");
  }
  // Run-length data is only defined bottom-up, so a negative height with RLE is rejected.
  if (Rle() && TopDown) Invalid();
  if (Width <= 0 || Height <= 0) Invalid();
  // Both factors fit in 32 bits, so the product cannot overflow the 64-bit type.
  if (Width * Height > TBitmap::MaxPixels) Invalid("Bitmap image is too large");
  // Uncompressed 16- and 32-bit files get the default masks so Format and Decode treat them like
  // bit-field files.
  if (Compression == BI_RGB && Bits == 16) {
    Masks[0] = 0x7C00, Masks[1] = 0x03E0, Masks[2] = 0x001F;
  } else if (Compression == BI_RGB && Bits == 32) {
    Masks[0] = 0xFF0000, Masks[1] = 0xFF00, Masks[2] = 0xFF;
  }

  PaletteOffset = Info + HeaderSize + Extra;
  std::uint64_t TableEntries;
  // For indexed data the table has ColorsUsed entries, with 0 or a value above 2^Bits meaning the
  // full 2^Bits: 8 bits with ColorsUsed 0 or 300 gives 256.
  if (Bits <= 8) {
    const std::uint32_t Max = 1u << Bits;
    PaletteCount = static_cast<int>(ColorsUsed == 0 || ColorsUsed > Max ? Max : ColorsUsed);
    TableEntries = std::uint64_t(PaletteCount);
  } else {
    // Direct-colour files may still carry a table of ColorsUsed entries; it is only skipped over,
    // up to 256 of them.
    TableEntries = std::min<std::uint32_t>(ColorsUsed, 256);
  }
  DataOffset = PaletteOffset + TableEntries * std::uint64_t(PaletteEntrySize);
  // The file header's offset wins when it points past the headers; LoadFromDIB passes 0, so there
  // the offset is always computed.
  if (OffBits >= Info + HeaderSize + Extra) DataOffset = OffBits;
  // This check also keeps the subtractions below from wrapping.
  if (DataOffset > Available) Invalid();

  // The compressed length is not known, so everything up to the end is taken, but no more than
  // Bound: a 10 x 10 image reads at most 200 + 40 + 1024 = 1264 bytes.
  if (Rle()) {
    // A run gives at least one pixel for two bytes; rows end with two more.
    const std::uint64_t Bound = 2 * std::uint64_t(Width) * std::uint64_t(Height) + 4 * std::uint64_t(Height) + 1024;
    DataSize = std::min(Available - DataOffset, Bound);
  } else {
    // The last row needs only its pixel bytes, not its padding: width 3 at 24 bits and height 2
    // gives 12 + 9 = 21 bytes.
    DataSize = Stride() * std::uint64_t(Height - 1) + RowLength();
    if (DataSize > Available - DataOffset) Invalid();
  }
}

// 16-bit data with the 5-5-5 or 5-6-5 masks keeps its own format; any other 16-bit mask set is
// widened to 24 bits. All 32-bit files become pf32bit.
TPixelFormat TBitmapFile::Format() const {
  switch (Bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16:
      if (Masks[0] == 0x7C00 && Masks[1] == 0x03E0 && Masks[2] == 0x001F) return pf15bit;
      if (Masks[0] == 0xF800 && Masks[1] == 0x07E0 && Masks[2] == 0x001F) return pf16bit;
      return pf24bit;
    default: return Bits == 24 ? pf24bit : pf32bit;
  }
}

// Entries are stored blue, green, red; the flags byte of each result is 0. A table reaching past
// Head's bytes ends in the damaged-file error through Guarded.
TPalette TBitmapFile::ReadPalette(const TLEReader& Head) const {
  std::vector<TPaletteEntry> Entries;
  for (int i = 0; i < PaletteCount; ++i) {
    const std::size_t At = PaletteOffset + std::size_t(i) * std::size_t(PaletteEntrySize);
    Entries.push_back({Head.U8(At + 2), Head.U8(At + 1), Head.U8(At), 0});
  }
  return TPalette(std::move(Entries));
}

void TBitmapFile::Decode(TBitmap& Into, const TLEReader& Head, const TLEReader& Pixels) const {
  // Pixels are decoded into a local bitmap and swapped into Into only at the end, so an exception
  // part way leaves Into as it was.
  TBitmap B;
  const TPixelFormat F = Format();
  B.Reset(static_cast<int>(Width), static_cast<int>(Height), F, ReadPalette(Head));
  const int W = B.Width(), H = B.Height();

  if (Rle()) {
    TLECursor C(Pixels.Data());
    std::int64_t X = 0, Y = 0;  // Y counts rows from the bottom
    // Pixels outside the bitmap are dropped, so runs and deltas that overshoot never write past a
    // row. Y counts from the bottom, hence the flipped scan line; in 4-bit rows the even pixel is
    // the high nibble.
    auto Put = [&](std::int64_t At, int Index) {
      if (At >= W || Y >= H) return;
      std::uint8_t* Row = B.ScanLine(H - 1 - static_cast<int>(Y));
      if (Bits == 8) {
        Row[At] = static_cast<std::uint8_t>(Index);
      } else {
        std::uint8_t& Byte = Row[At >> 1];
        Byte = (At & 1) ? static_cast<std::uint8_t>((Byte & 0xF0) | (Index & 15))
                        : static_cast<std::uint8_t>((Byte & 0x0F) | (Index & 15) << 4);
      }
    };
    for (;;) {
      if (Y >= H) break;
      // Each record starts with two bytes; a nonzero count repeats Code, or for 4 bits alternates
      // its nibbles: count 5 with 0x12 gives 1, 2, 1, 2, 1.
      const int Count = C.U8();
      const int Code = C.U8();
      if (Count > 0) {
        for (int i = 0; i < Count; ++i)
          Put(X + i, Bits == 8 ? Code : (i & 1) ? Code & 15 : Code >> 4);
        X += Count;
      } else if (Code == 0) {
        X = 0;
        ++Y;
      } else if (Code == 1) {
        break;
      } else if (Code == 2) {
        // A delta moves right by the first byte and up by the second.
        X += C.U8();
        Y += C.U8();
      } else {
        // Absolute mode: Code literal pixels follow, packed, padded to an even byte count; 5
        // pixels at 4 bits take 3 bytes plus 1 skipped.
        const int Bytes = Bits == 8 ? Code : (Code + 1) / 2;
        auto Run = C.Bytes(static_cast<std::size_t>(Bytes));
        for (int i = 0; i < Code; ++i) Put(X + i, Bits == 8 ? Run[std::size_t(i)] : (i & 1) ? Run[std::size_t(i / 2)] & 15 : Run[std::size_t(i / 2)] >> 4);
        X += Code;
        if (Bytes & 1) C.Skip(1);
      }
    }
  } else {
    // Rows are copied unchanged when the file layout equals the pixel format: indexed, 24-bit,
    // 16-bit with the standard masks and 32-bit with 8-8-8 masks. Other layouts are rebuilt pixel
    // by pixel through the masks.
    const bool Direct = !(Bits == 16 && F == pf24bit) &&
                        !(Bits == 32 && !(Masks[0] == 0xFF0000 && Masks[1] == 0xFF00 && Masks[2] == 0xFF));
    const TChannel R(Masks[0]), G(Masks[1]), Bl(Masks[2]);
    const std::size_t Length = static_cast<std::size_t>(RowLength());
    for (std::int64_t i = 0; i < Height; ++i) {
      auto Src = Pixels.Bytes(static_cast<std::size_t>(std::uint64_t(i) * Stride()), Length);
      std::uint8_t* D = B.ScanLine(static_cast<int>(TopDown ? i : Height - 1 - i));
      if (Direct) {
        std::memcpy(D, Src.data(), Length);
        if (F == pf15bit)
          for (int X = 0; X < W; ++X) D[2 * X + 1] &= 0x7F;
        if (F == pf32bit)
          for (int X = 0; X < W; ++X) D[4 * X + 3] = 0xFF;
      } else {
        const int Step = Bits / 8;
        for (int X = 0; X < W; ++X) {
          std::uint32_t P = 0;
          // Source pixels are little-endian 2 or 4 bytes. With masks 0x0F00, 0x00F0 and 0x000F,
          // pixel 0x0F80 gives red 255, green 136, blue 0.
          for (int k = 0; k < Step; ++k) P |= std::uint32_t(Src[std::size_t(X * Step + k)]) << (8 * k);
          const int Out = F == pf24bit ? 3 : 4;
          D[Out * X] = Bl.Value(P);
          D[Out * X + 1] = G.Value(P);
          D[Out * X + 2] = R.Value(P);
          if (Out == 4) D[Out * X + 3] = 0xFF;
        }
      }
    }
  }
  Into.SwapStorage(B);
}

void TBitmapFile::Save(const TBitmap& Bitmap, TStream& Stream) {
  // An empty bitmap writes nothing to the stream.
  if (Bitmap.Empty()) return;
  const TPixelFormat F = Bitmap.PixelFormat();
  const int Bits = PixelFormatBits(F);
  const bool Indexed = Bits <= 8;
  const TPalette Palette = Bitmap.Palette();
  const int Colors = Indexed ? Palette.Count() : 0;
  // pf16bit is written as BI_BITFIELDS with 5-6-5 masks; pf15bit is written as plain 16-bit, which
  // readers take as 5-5-5.
  const std::uint32_t Extra = F == pf16bit ? 12 : 0;
  const std::uint64_t OffBits = 14 + 40 + Extra + 4 * std::uint64_t(Colors);
  const std::uint64_t Stride = static_cast<std::uint64_t>(Bitmap.RowBytes());
  const std::uint64_t ImageSize = Stride * std::uint64_t(Bitmap.Height());
  // The file size and image size fields are 32 bits wide.
  if (OffBits + ImageSize > 0xFFFFFFFFu) throw EInvalidGraphicOperation("Bitmap is too large for a BMP file");

  // The buffer starts zeroed, so the reserved fields and each palette entry's fourth byte are 0.
  std::vector<std::uint8_t> Head(static_cast<std::size_t>(OffBits), 0);
  Head[0] = 'B';
  Head[1] = 'M';
  PutLE(Head, 2, OffBits + ImageSize, 4);
  PutLE(Head, 10, OffBits, 4);
  PutLE(Head, 14, 40, 4);
  PutLE(Head, 18, std::uint32_t(Bitmap.Width()), 4);
  PutLE(Head, 22, std::uint32_t(Bitmap.Height()), 4);
  PutLE(Head, 26, 1, 2);
  PutLE(Head, 28, std::uint32_t(Bits), 2);
  PutLE(Head, 30, F == pf16bit ? BI_BITFIELDS : BI_RGB, 4);
  PutLE(Head, 34, ImageSize, 4);
  PutLE(Head, 38, 3780, 4);  // 96 pixels per inch
  PutLE(Head, 42, 3780, 4);
  PutLE(Head, 46, std::uint32_t(Colors), 4);
  if (F == pf16bit) {
    PutLE(Head, 54, 0xF800, 4);
    PutLE(Head, 58, 0x07E0, 4);
    PutLE(Head, 62, 0x001F, 4);
  }
  for (int i = 0; i < Colors; ++i) {
    const TPaletteEntry& E = Palette[i];
    const std::size_t At = 54 + Extra + 4 * std::size_t(i);
    Head[At] = E.peBlue;
    Head[At + 1] = E.peGreen;
    Head[At + 2] = E.peRed;
  }
  Stream.WriteBuffer(Head.data(), static_cast<std::int64_t>(Head.size()));
  // A positive height means bottom-up, so scan lines go out last first; RowBytes already has the
  // 4-byte padding the format needs.
  for (int Y = Bitmap.Height() - 1; Y >= 0; --Y)
    Stream.WriteBuffer(Bitmap.ScanLine(Y), static_cast<std::int64_t>(Stride));
}

// ---------------------------------------------------------------- TBitmap's file operations

namespace {

// Runs a load and turns a read past the data into the one message for a
// damaged file.
template <class F>
void Guarded(F&& Load) {
  try {
    Load();
  } catch (const EBoundsError&) {
    Invalid();
  } catch (const EReadError&) {
    Invalid();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory for a bitmap");
  }
}

}  // namespace

// Reads a whole BMP file starting at the stream's current position. If anything throws, Changed is
// skipped and, since Decode swaps only at the end, the bitmap keeps its old contents.
void TBitmap::LoadFromStream(TStream& Stream) {
  Guarded([&] {
    const std::int64_t Start = Stream.Position();
    const std::int64_t Size = Stream.Size();
    // 26 bytes is the file header plus the smallest, 12-byte info header.
    if (Start < 0 || Size < Start + 26) Invalid();
    const auto Available = static_cast<std::uint64_t>(Size - Start);
    // Headers, bit fields and a full colour table fit in the first bytes.
    std::vector<std::uint8_t> Prefix(static_cast<std::size_t>(std::min<std::uint64_t>(Available, 14 + 1024 + 16 + 1024)));
    Stream.ReadBuffer(Prefix.data(), static_cast<std::int64_t>(Prefix.size()));
    const TLEReader Head(Prefix);
    if (!Head.Equals(0, "BM")) Invalid();
    TBitmapFile L;
    // The info header follows the 14-byte file header; the offset at byte 10 is counted from
    // Start.
    L.Parse(Head, 14, Head.U32(10), Available);
    const auto DataAt = Start + static_cast<std::int64_t>(L.DataOffset);
    if (Stream.Seek(DataAt, TSeekOrigin::soBeginning) != DataAt) Invalid();
    std::vector<std::uint8_t> Data(static_cast<std::size_t>(L.DataSize));
    Stream.ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    L.Decode(*this, Head, TLEReader(Data));
  });
  Changed();
}

// A packed DIB has no file header: the info header is at 0 and the pixels lie in the same span
// after the palette.
void TBitmap::LoadFromDIB(std::span<const std::uint8_t> Data) {
  Guarded([&] {
    const TLEReader Head(Data);
    TBitmapFile L;
    L.Parse(Head, 0, 0, Data.size());
    L.Decode(*this, Head, Head.Sub(static_cast<std::size_t>(L.DataOffset), static_cast<std::size_t>(L.DataSize)));
  });
  Changed();
}

void TBitmap::SaveToStream(TStream& Stream) { TBitmapFile::Save(*this, Stream); }
