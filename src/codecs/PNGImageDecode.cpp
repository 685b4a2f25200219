// PNG decoding: the header and its bitmap, palette, gamma and transparency
// chunks, and the image data (inflate, row filters, Adam7, row converters
// writing straight into the bitmap).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "PNGImage.h"
#include "PNGImageInternal.h"
#include "pngzlib.h"

using namespace pnglang;
using pngimage::Adam7;
using pngimage::RaiseZLib;

namespace {

// Accepts only the bit depths allowed for each colour type: grey 1, 2, 4, 8 or 16; palette up to
// 8; RGB, grey-alpha and RGBA 8 or 16. Any other colour type is refused, so the header load
// rejects it.
bool LegalDepth(int ColorType, int Depth) {
  switch (ColorType) {
    case 0: return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8 || Depth == 16;
    case 3: return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8;
    case 2: case 4: case 6: return Depth == 8 || Depth == 16;
    default: return false;
  }
}

// ---------------------------------------------------------------- filters

template <int Bpp>
void UnfilterRow(int Type, std::uint8_t* R, const std::uint8_t* P, std::size_t N) {
  // Reverses one row's filter in place. R is the row without its filter byte and P is the
  // unfiltered row above, which is all zeros for a first row. Bpp is the byte distance to the left
  // neighbour. Bytes with no left neighbour take the left value as 0, so Sub leaves its first Bpp
  // bytes unchanged.
  switch (Type) {
    case 1:
      for (std::size_t i = Bpp; i < N; ++i) R[i] = static_cast<std::uint8_t>(R[i] + R[i - Bpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < N; ++i) R[i] = static_cast<std::uint8_t>(R[i] + P[i]);
      break;
    case 3:
      // The `i < N` test keeps the left-free prefix inside rows shorter than one pixel unit. The
      // sums below are done in int, so R[i - Bpp] + P[i], up to 510, does not wrap before the
      // halving.
      for (std::size_t i = 0; i < Bpp && i < N; ++i) R[i] = static_cast<std::uint8_t>(R[i] + (P[i] >> 1));
      for (std::size_t i = Bpp; i < N; ++i) R[i] = static_cast<std::uint8_t>(R[i] + ((R[i - Bpp] + P[i]) >> 1));
      break;
    case 4:
      for (std::size_t i = 0; i < Bpp && i < N; ++i) R[i] = static_cast<std::uint8_t>(R[i] + P[i]);
      for (std::size_t i = Bpp; i < N; ++i) {
        // Paeth example: A=10, B=20, C=15 gives Pa=5, Pb=5 and Pc=0. Pa fails `Pa <= Pc` and Pb
        // fails `Pb <= Pc`, so the predictor is C=15. Ties favour A, then B.
        const int A = R[i - Bpp], B = P[i], C = P[i - Bpp];
        const int Pa = std::abs(B - C), Pb = std::abs(A - C), Pc = std::abs(A + B - 2 * C);
        const int Pred = (Pa <= Pb && Pa <= Pc) ? A : (Pb <= Pc ? B : C);
        R[i] = static_cast<std::uint8_t>(R[i] + Pred);
      }
      break;
    default:
      break;  // None, and unknown types leave the row as it is
  }
}

// Maps the filter unit size onto a compiled Bpp. Sub-byte and 8-bit grey or palette rows get 1, as
// does a size of 0 when there is no header. 16-bit grey and 8-bit grey-alpha get 2, RGB 3 or 6,
// RGBA 4 or 8.
void Unfilter(int Type, std::uint8_t* Row, const std::uint8_t* Prev, std::size_t N, int PixelBytes) {
  switch (PixelBytes) {
    case 2: UnfilterRow<2>(Type, Row, Prev, N); break;
    case 3: UnfilterRow<3>(Type, Row, Prev, N); break;
    case 4: UnfilterRow<4>(Type, Row, Prev, N); break;
    case 6: UnfilterRow<6>(Type, Row, Prev, N); break;
    case 8: UnfilterRow<8>(Type, Row, Prev, N); break;
    default: UnfilterRow<1>(Type, Row, Prev, N); break;
  }
}

// ---------------------------------------------------------------- converters

// Where the samples of one unfiltered row go.
struct TRowTarget {
  std::uint8_t* Pixels;   // the bitmap row
  std::uint8_t* Alpha;    // the alpha plane row (colour types 4 and 6)
  std::uint32_t Count;    // pixels in the row (of the pass)
  std::uint32_t X0;       // column of the first pixel
  std::uint32_t Step;     // columns between pixels
  // 256-entry lookup indexed by an 8-bit sample. Only converters built with UseGamma read it.
  const std::uint8_t* Gamma;
};
using TConverter = void (*)(const std::uint8_t* Src, const TRowTarget& T);

// Indices of 1, 2, 4 or 8 bits (Depth) into bitmap samples of DibBits bits;
// Scale multiplies each value (5 turns 2-bit grey into the 16-entry ramp).
template <int Depth, int DibBits, int Scale>
void ConvertPacked(const std::uint8_t* Src, const TRowTarget& T) {
  // For example Depth 2 gives four samples per byte and Mask 3.
  constexpr int PerByte = 8 / Depth;
  constexpr unsigned Mask = (1u << Depth) - 1;
  for (std::uint32_t i = 0; i < T.Count; ++i) {
    // Samples are packed from the high bits down. With Depth 2 and i=5, the sample is byte 1
    // shifted right by 8-2-2=4.
    unsigned V = (Src[i / PerByte] >> (8 - Depth - (i % PerByte) * Depth)) & Mask;
    // With Scale 5, 2-bit grey 0..3 becomes 0, 5, 10, 15, so it indexes the 16-entry grey ramp
    // built before decoding.
    V *= Scale;
    const std::uint32_t X = T.X0 + i * T.Step;
    if constexpr (DibBits == 8) {
      T.Pixels[X] = static_cast<std::uint8_t>(V);
    } else {
      constexpr int DibPerByte = 8 / DibBits;
      // At 4 bits an even column uses the high nibble (shift 4) and an odd column the low one
      // (shift 0).
      const int Shift = 8 - DibBits - static_cast<int>(X % DibPerByte) * DibBits;
      std::uint8_t& B = T.Pixels[X / DibPerByte];
      // Only this pixel's field is cleared and set. The other pixels in the byte, possibly written
      // by an earlier interlace pass, keep their values.
      B = static_cast<std::uint8_t>((B & ~(((1u << DibBits) - 1) << Shift)) | (V << Shift));
    }
  }
}

// Samples that fill whole bytes, 8 or 16 bits (Bytes 1 or 2 per sample).
template <int ColorType, int Bytes, bool UseGamma>
void ConvertBytes(const std::uint8_t* Src, const TRowTarget& T) {
  const std::uint8_t* G = T.Gamma;
  // Gamma applies only to colour samples of RGB and RGBA. Alpha and grey samples are copied raw.
  // With Bytes 2 only the first, high byte of each big-endian sample is used.
  auto Map = [G](std::uint8_t V) { return UseGamma ? G[V] : V; };
  std::uint8_t* D = T.Pixels;
  std::uint8_t* A = T.Alpha;
  const std::uint32_t N = T.Count, X0 = T.X0, Step = T.Step;
  if constexpr (ColorType == 0) {
    for (std::uint32_t i = 0; i < N; ++i) D[X0 + i * Step] = Src[i * Bytes];
  } else if constexpr (ColorType == 4) {
    for (std::uint32_t i = 0; i < N; ++i) {
      const std::uint32_t X = X0 + i * Step;
      D[X] = Src[i * 2 * Bytes];
      // Grey-alpha stores grey then alpha, each Bytes wide. Alpha goes into the separate
      // one-byte-per-pixel plane at the same column.
      A[X] = Src[i * 2 * Bytes + Bytes];
    }
  } else if constexpr (ColorType == 2) {
    // Non-interlaced rows, and passes with a step of 1, write three consecutive bytes per pixel
    // without a multiply.
    if (Step == 1) {
      std::uint8_t* Out = D + 3 * X0;
      for (std::uint32_t i = 0; i < N; ++i, Src += 3 * Bytes, Out += 3) {
        // The bitmap holds blue, green, red, while PNG stores red, green, blue, so blue comes from
        // offset 2*Bytes. For 16-bit samples the offsets 0, 2 and 4 pick each high byte.
        Out[0] = Map(Src[2 * Bytes]);
        Out[1] = Map(Src[Bytes]);
        Out[2] = Map(Src[0]);
      }
    } else {
      for (std::uint32_t i = 0; i < N; ++i, Src += 3 * Bytes) {
        std::uint8_t* Out = D + 3 * (X0 + i * Step);
        Out[0] = Map(Src[2 * Bytes]);
        Out[1] = Map(Src[Bytes]);
        Out[2] = Map(Src[0]);
      }
    }
  } else {  // 6
    if (Step == 1) {
      std::uint8_t* Out = D + 3 * X0;
      std::uint8_t* OutA = A + X0;
      for (std::uint32_t i = 0; i < N; ++i, Src += 4 * Bytes, Out += 3) {
        Out[0] = Map(Src[2 * Bytes]);
        Out[1] = Map(Src[Bytes]);
        Out[2] = Map(Src[0]);
        // Alpha is stored ungamma'd, and its plane row is indexed by column, not by 3*column.
        OutA[i] = Src[3 * Bytes];
      }
    } else {
      for (std::uint32_t i = 0; i < N; ++i, Src += 4 * Bytes) {
        const std::uint32_t X = X0 + i * Step;
        std::uint8_t* Out = D + 3 * X;
        Out[0] = Map(Src[2 * Bytes]);
        Out[1] = Map(Src[Bytes]);
        Out[2] = Map(Src[0]);
        A[X] = Src[3 * Bytes];
      }
    }
  }
}

// Marks the pixels whose stored samples equal the key (0 in the alpha plane).
struct TKey {
  // Sample holds the tRNS key as 16-bit values. Grey uses only Sample[0]; RGB uses all three in
  // red, green, blue order.
  int ColorType = 0, Depth = 0;
  unsigned Sample[3] = {};
};
// Compares the raw unfiltered samples, before gamma or widening, with the key. It then sets each
// pixel's alpha to 0 on a match and 255 otherwise. An 8-bit pixel can never match a key sample
// above 255.
void MarkKey(const TKey& K, const std::uint8_t* Src, const TRowTarget& T) {
  for (std::uint32_t i = 0; i < T.Count; ++i) {
    bool Match;
    if (K.ColorType == 0) {
      unsigned V;
      if (K.Depth == 16) V = unsigned(Src[2 * i]) << 8 | Src[2 * i + 1];
      else if (K.Depth == 8) V = Src[i];
      else {
        const unsigned PerByte = 8u / K.Depth;
        // Extracts sub-byte grey exactly as ConvertPacked does, before any ×5 scaling, so the key
        // is compared at the file's depth.
        V = (Src[i / PerByte] >> (8 - K.Depth - (i % PerByte) * K.Depth)) & ((1u << K.Depth) - 1);
      }
      Match = V == K.Sample[0];
    } else if (K.Depth == 16) {
      const std::uint8_t* P = Src + 6 * i;
      Match = (unsigned(P[0]) << 8 | P[1]) == K.Sample[0] && (unsigned(P[2]) << 8 | P[3]) == K.Sample[1] &&
              (unsigned(P[4]) << 8 | P[5]) == K.Sample[2];
    } else {
      const std::uint8_t* P = Src + 3 * i;
      Match = P[0] == K.Sample[0] && P[1] == K.Sample[1] && P[2] == K.Sample[2];
    }
    T.Alpha[T.X0 + i * T.Step] = Match ? 0 : 255;
  }
}

// Rows that are the bitmap's rows already (1, 4 and 8-bit indices, whole width).
void ConvertCopy(const std::uint8_t*, const TRowTarget&) {}

// Picks the gamma or non-gamma instantiation at run time, so the per-pixel loop holds no gamma
// test.
template <int ColorType, int Bytes>
TConverter BytesConverter(bool UseGamma) {
  if (UseGamma) return ConvertBytes<ColorType, Bytes, true>;
  return ConvertBytes<ColorType, Bytes, false>;
}

// Chooses how decoded rows reach the bitmap laid out by AllocateDib. Grey and palette data at 1, 4
// or 8 bits already match the bitmap bits and are copied whole. 2-bit data widens to 4 bits,
// scaled ×5 for grey and unscaled for palette indices. 16-bit grey keeps its high byte. Colour
// types go through ConvertBytes.
TConverter ChooseConverter(const TChunkIHDR& H, bool Interlaced, bool UseGamma) {
  const int Depth = H.BitDepth;
  switch (H.ColorType) {
    case 0:
    case 3:
      if (Depth == 16) return BytesConverter<0, 2>(false);
      if (Depth == 2) return H.ColorType == 0 ? ConvertPacked<2, 4, 5> : ConvertPacked<2, 4, 1>;
      // Interlaced passes hold only every Step-th column, so even matching depths must be
      // scattered pixel by pixel.
      if (!Interlaced) return ConvertCopy;
      if (Depth == 1) return ConvertPacked<1, 1, 1>;
      if (Depth == 4) return ConvertPacked<4, 4, 1>;
      return ConvertPacked<8, 8, 1>;
    case 2: return Depth == 16 ? BytesConverter<2, 2>(UseGamma) : BytesConverter<2, 1>(UseGamma);
    // Grey-alpha never uses gamma here, because its grey values index the gamma-mapped grey table.
    case 4: return Depth == 16 ? BytesConverter<4, 2>(false) : BytesConverter<4, 1>(false);
    // Reached for colour type 6, the only other type the header accepts.
    default: return Depth == 16 ? BytesConverter<6, 2>(UseGamma) : BytesConverter<6, 1>(UseGamma);
  }
}

// ---------------------------------------------------------------- inflating the run of IDAT chunks

class TImageDataReader {
public:
  // Starts the running CRC over the chunk name, which the PNG CRC covers along with the data. The
  // stream must be at the first IDAT's data, and Size is that chunk's data length.
  TImageDataReader(TLECursor& Stream, std::uint32_t Size) : FStream(Stream) {
    static const std::uint8_t Name[4] = {'I', 'D', 'A', 'T'};
    FCrc = pngzlib::Crc32Update(0xFFFFFFFF, Name, 4);
    FChunkEnd = Stream.Position() + Size;
    int Result = FZ.Init();
    if (Result != Z_OK) RaiseZLib(Result);
  }

  // Fills Count bytes of Out; fewer when the compressed data ended.
  std::size_t Read(std::uint8_t* Out, std::size_t Count) {
    z_stream& Z = FZ.Z;
    Z.next_out = Out;
    Z.avail_out = static_cast<uInt>(Count);
    // Loops until Out is full or inflate reports the stream end. After the end, every later call
    // returns 0.
    while (Z.avail_out > 0 && !FEnded) {
      if (Z.avail_in == 0) {
        while (FStream.Position() == FChunkEnd) NextChunk();
        // Hands the whole remainder of the current chunk to inflate at once. That data enters the
        // CRC before inflating, so the CRC stays complete even if inflate stops midway.
        auto Piece = FStream.Bytes(FChunkEnd - FStream.Position());
        FCrc = pngzlib::Crc32Update(FCrc, Piece.data(), Piece.size());
        Z.next_in = const_cast<Bytef*>(Piece.data());
        Z.avail_in = static_cast<uInt>(Piece.size());
      }
      int Result = FZ.Inflate();
      if (Result == Z_STREAM_END) FEnded = true;
      else if (Result != Z_OK) RaiseZLib(Result);
    }
    // Returns the bytes produced; a result below Count means the compressed stream ended.
    return Count - Z.avail_out;
  }

  // Reads the rest of the current chunk and checks its CRC.
  void Finish() {
    // Bytes left in the last chunk after the stream end still count toward its CRC. Later IDAT
    // chunks are not read.
    if (FStream.Position() < FChunkEnd) {
      auto Piece = FStream.Bytes(FChunkEnd - FStream.Position());
      FCrc = pngzlib::Crc32Update(FCrc, Piece.data(), Piece.size());
    }
    CheckCrc();
  }

private:
  void CheckCrc() {
    // The stored CRC is big-endian and must equal the complement of the running value. Reading it
    // moves the stream past the chunk.
    if (BigEndian32(FStream.U32()) != ~FCrc) RaisePngError<EPngInvalidCRC>(EPngInvalidCRCText);
  }

  // The compressed data goes on in the next chunk, which must be an IDAT.
  void NextChunk() {
    // The finished chunk's CRC is checked before the next header is trusted. Eight bytes are
    // needed for that header's length and name.
    CheckCrc();
    if (FStream.Remaining() < 8) RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
    const std::uint32_t Length = BigEndian32(FStream.U32());
    auto Name = FStream.Bytes(4);
    if (std::memcmp(Name.data(), "IDAT", 4) != 0)
      RaisePngError<EPNGMissingMultipleIDAT>(EPNGMissingMultipleIDATText);
    // Lengths above 2^31-1 are refused, and the data plus its 4-byte CRC must fit in what remains.
    // The 64-bit sum keeps Length + 4 from wrapping.
    if (Length > 0x7FFFFFFF || std::uint64_t{Length} + 4 > FStream.Remaining())
      RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
    FCrc = pngzlib::Crc32Update(0xFFFFFFFF, Name.data(), 4);
    FChunkEnd = FStream.Position() + Length;
  }

  TLECursor& FStream;
  pngzlib::TZInflate FZ;
  // Running CRC before the final complement; it restarts at each chunk name.
  std::uint32_t FCrc = 0;
  // Absolute stream position where the current chunk's data ends.
  std::size_t FChunkEnd = 0;
  bool FEnded = false;
};

}  // namespace

// ---------------------------------------------------------------- sizes

std::int64_t RowBytesFor(std::int64_t Pixels, int ColorType, int BitDepth) {
  // Bits per channel times pixels. Grey and palette round up to whole bytes: width 5 at depth 2
  // gives (10+7)/8 = 2. The other types have depths of 8 or more and divide exactly: RGB 16-bit
  // width 3 gives 3*48/8 = 18. The 64-bit product cannot overflow for 65535-pixel rows. An unknown
  // colour type gives 0.
  const std::int64_t N = std::int64_t{BitDepth} * Pixels;
  switch (ColorType) {
    case 0:
    case 3: return (N + 7) / 8;
    case 2: return 3 * N / 8;
    case 4: return 2 * N / 8;
    case 6: return 4 * N / 8;
    default: return 0;
  }
}

// RowBytes is the unfiltered row length, without the filter byte. PixelBytes is the filter unit,
// at least 1 for sub-byte depths. Both stay 0 without a header.
void TPNGObject::RowSizes(std::int64_t& RowBytes, int& PixelBytes) const {
  RowBytes = 0;
  PixelBytes = 0;
  if (!HeaderPresent()) return;
  const TChunkIHDR& H = HeaderChunk();
  RowBytes = RowBytesFor(H.Width, H.ColorType, H.BitDepth);
  switch (H.ColorType) {
    case 0: PixelBytes = H.BitDepth == 16 ? 2 : 1; break;
    case 2: PixelBytes = 3 * H.BitDepth / 8; break;
    case 3: PixelBytes = 1; break;
    case 4: PixelBytes = 2 * H.BitDepth / 8; break;
    case 6: PixelBytes = 4 * H.BitDepth / 8; break;
    default: break;
  }
}

// ---------------------------------------------------------------- IHDR

bool TChunkIHDR::LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) {
  ReadData(Stream, Name, Size);
  // The header data is 13 bytes: width and height stored big-endian, then five one-byte fields.
  if (DataSize() < 13) RaisePngError<EPngInvalidIHDR>(EPngInvalidIHDRText);
  TLEReader R(Data());
  Width = BigEndian32(R.U32(0));
  Height = BigEndian32(R.U32(4));
  BitDepth = R.U8(8);
  ColorType = R.U8(9);
  CompressionMethod = R.U8(10);
  FilterMethod = R.U8(11);
  InterlaceMethod = R.U8(12);
  // The checks run in a fixed order, so an image that breaks several rules reports the first.
  // Sizes come first, then compression and interlace, then zero size, filter method and depth.
  if (Width > 65535 || Height > 65535) RaisePngError<EPNGSizeExceeds>(EPNGSizeExceedsText);
  if (CompressionMethod != 0) RaisePngError<EPNGUnknownCompression>(EPNGUnknownCompressionText);
  if (InterlaceMethod > 1) RaisePngError<EPNGUnknownInterlace>(EPNGUnknownInterlaceText);
  if (Width == 0 || Height == 0 || FilterMethod != 0 || !LegalDepth(ColorType, BitDepth))
    RaisePngError<EPngInvalidIHDR>(EPngInvalidIHDRText);
  // The 64-bit product avoids overflow for dimensions up to 65535.
  if (std::int64_t{Width} * Height > MaxPixels) RaisePngError<EPNGSizeExceeds>(EPNGSizeExceedsText);
  // The IDAT decoder reads the interlace choice from the owner. The bitmap is allocated here, so
  // later chunks such as PLTE can fill its colour table.
  Owner().Interlacing = InterlaceMethod;
  AllocateDib();
  return true;
}

// Returns the bitmap to an empty state. AllocateDib calls it first, and again on failure, so no
// half-allocated bitmap remains.
void TChunkIHDR::ReleaseDib() {
  FPixels = {};
  FAlpha = {};
  FBitCount = 0;
  FRowStride = 0;
  FUsesPalette = false;
}

void TChunkIHDR::AllocateDib() {
  ReleaseDib();
  switch (ColorType) {
    // Grey keeps its depth except 16 → 8 and 2 → 4, and palette widens 2 to 4. Grey-alpha becomes
    // 8-bit grey with a separate alpha plane. RGB, RGBA and any other type become 24-bit.
    case 0: FBitCount = BitDepth == 16 ? 8 : BitDepth == 2 ? 4 : BitDepth; break;
    case 3: FBitCount = BitDepth == 2 ? 4 : BitDepth; break;
    case 4: FBitCount = 8; break;
    default: FBitCount = 24; break;
  }
  // Grey and grey-alpha also use the colour table, as a grey ramp.
  FUsesPalette = ColorType != 2 && ColorType != 6;
  // Rows are padded to a multiple of 32 bits. For example 5 pixels at 4 bits is 20 bits, rounded
  // to 32, so 4 bytes.
  FRowStride = ((std::int64_t{FBitCount} * Width + 31) & ~std::int64_t{31}) / 8;
  ColorTable = {};
  try {
    FPixels.assign(static_cast<std::size_t>(FRowStride * Height), 0);
    // The alpha plane has one unpadded byte per pixel.
    if (ColorType == 4 || ColorType == 6) FAlpha.assign(std::size_t{Width} * Height, 0);
  } catch (const std::bad_alloc&) {
    ReleaseDib();
    RaisePngError<EPNGOutMemory>(EPNGOutMemoryText);
  } catch (const std::length_error&) {
    ReleaseDib();
    RaisePngError<EPNGOutMemory>(EPNGOutMemoryText);
  }
}

void TChunkIHDR::AllocateKeyPlane() {
  try {
    // The key plane starts fully opaque, and MarkKey later clears the matching pixels.
    FAlpha.assign(std::size_t{Width} * Height, 255);
  } catch (const std::bad_alloc&) {
    RaisePngError<EPNGOutMemory>(EPNGOutMemoryText);
  }
}

void TChunkIHDR::Assign(const TChunk& Source) {
  auto* S = dynamic_cast<const TChunkIHDR*>(&Source);
  if (!S) RaisePngError<EPngError>(EPngCannotAssignChunkText);
  TChunk::Assign(Source);
  Width = S->Width;
  Height = S->Height;
  BitDepth = S->BitDepth;
  ColorType = S->ColorType;
  CompressionMethod = S->CompressionMethod;
  FilterMethod = S->FilterMethod;
  InterlaceMethod = S->InterlaceMethod;
  // AllocateDib runs before the copy so FBitCount, FRowStride and the buffer sizes follow the
  // copied header. The source's pixels, alpha plane and table then replace the fresh ones.
  AllocateDib();
  FPixels = S->FPixels;
  FAlpha = S->FAlpha;
  ColorTable = S->ColorTable;
}

// ---------------------------------------------------------------- PLTE, gAMA, tRNS

bool TChunkPLTE::LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) {
  ReadData(Stream, Name, Size);
  // The size must be a whole number of entries, at most 256. An empty palette is accepted.
  if (Size % 3 != 0 || Size / 3 > 256) RaisePngError<EPNGInvalidPalette>(EPNGInvalidPaletteText);
  EntryCount = static_cast<int>(Size / 3);
  TChunkIHDR& H = Header();
  // Palette colours are stored already gamma-mapped, using the lookup as it stands when PLTE is
  // loaded.
  const auto& G = Owner().GammaLookup;
  const auto& D = Data();
  for (int i = 0; i < EntryCount; ++i) {
    H.ColorTable[i].rgbRed = G[D[3 * i]];
    H.ColorTable[i].rgbGreen = G[D[3 * i + 1]];
    H.ColorTable[i].rgbBlue = G[D[3 * i + 2]];
    H.ColorTable[i].rgbReserved = 0;
  }
  return true;
}

void TChunkPLTE::Assign(const TChunk& Source) {
  auto* S = dynamic_cast<const TChunkPLTE*>(&Source);
  if (!S) RaisePngError<EPngError>(EPngCannotAssignChunkText);
  TChunk::Assign(Source);
  EntryCount = S->EntryCount;
}

// A new chunk holds the value 1.
TChunkgAMA::TChunkgAMA(TPNGObject& Owner) : TChunkOf(Owner) { SetGamma(1); }

std::uint32_t TChunkgAMA::Gamma() const {
  // Gamma is 0 when the data is not exactly 4 bytes.
  return DataSize() == 4 ? BigEndian32(TLEReader(Data()).U32(0)) : 0;
}

void TChunkgAMA::SetGamma(std::uint32_t Value) {
  ResizeData(4);
  // Writes Value big-endian.
  for (int i = 0; i < 4; ++i) Data()[i] = static_cast<std::uint8_t>(Value >> (24 - 8 * i));
}

bool TChunkgAMA::LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) {
  ReadData(Stream, Name, Size);
  // A value that is not 4 bytes, or 0, is not applied (the chunk is kept as read).
  const std::uint32_t Value = Gamma();
  // The lookup stays unchanged when the value is 0 or the owner has gamma application off.
  if (Value == 0 || !Owner().ApplyGamma) return true;
  auto& G = Owner().GammaLookup;
  auto& Inverse = Owner().InverseGammaLookup;
  // The stored value is gamma × 100000. For example 100000 gives an exponent of 1/2.2. Then i=128
  // maps to (128/255)^0.4545 ≈ 0.731, so 186.
  const double Exponent = 1.0 / (Value / 100000.0 * 2.2);
  for (int i = 0; i < 256; ++i) {
    const double Y = i == 0 ? 0.0 : std::pow(i / 255.0, Exponent);
    const int V = static_cast<int>(std::nearbyint(Y * 255.0));
    const std::uint8_t Shown = static_cast<std::uint8_t>(std::clamp(V, 0, 255));
    G[i] = Shown;
    // Several inputs can round to the same shown value; the highest i wins there. Shown values no
    // i reaches keep their earlier entries.
    Inverse[Shown] = static_cast<std::uint8_t>(i);
  }
  return true;
}

void TChunkgAMA::Assign(const TChunk& Source) {
  if (!dynamic_cast<const TChunkgAMA*>(&Source)) RaisePngError<EPngError>(EPngCannotAssignChunkText);
  TChunk::Assign(Source);
}

bool TChunktRNS::LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) {
  ReadData(Stream, Name, Size);
  // More than 256 bytes is refused.
  if (Size > 256) RaisePngError<EPNGInvalidPalette>(EPNGInvalidPaletteText);
  // Entries past the data stay opaque.
  AlphaTable.fill(255);
  std::copy(Data().begin(), Data().end(), AlphaTable.begin());
  switch (Header().ColorType) {
    case 0:
    case 2: SingleColour = true; break;
    case 3: {
      // One colour key: exactly one transparent entry, all others opaque.
      int Transparent = 0, Partial = 0;
      for (std::uint32_t i = 0; i < Size; ++i) {
        if (AlphaTable[i] == 0) ++Transparent;
        else if (AlphaTable[i] != 255) ++Partial;
      }
      // For example alphas {255, 0, 255} count as a single colour key, while {0, 0} or {0, 128} do
      // not.
      SingleColour = Transparent == 1 && Partial == 0;
      break;
    }
    // Grey-alpha and RGBA are never single-colour.
    default: SingleColour = false; break;
  }
  return true;
}

void TChunktRNS::Assign(const TChunk& Source) {
  TChunk::Assign(Source);
  // A source of another class copies only the base chunk data, without raising.
  if (auto* S = dynamic_cast<const TChunktRNS*>(&Source)) {
    AlphaTable = S->AlphaTable;
    SingleColour = S->SingleColour;
  }
}

// ---------------------------------------------------------------- IDAT

bool TChunkIDAT::LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) {
  TPNGObject& O = Owner();
  TChunkIHDR& H = Header();
  // Grey and grey-alpha get a gamma-mapped ramp of 1 << BitCount entries at i×255/(N−1). BitCount
  // 4 gives 0, 17, …, 255, so 2-bit grey scaled by 5 lands on 0, 85, 170, 255.
  if (H.UsesPalette() && (H.ColorType == 0 || H.ColorType == 4)) {
    const int N = 1 << H.BitCount();
    for (int i = 0; i < N; ++i) {
      const std::uint8_t V = O.GammaLookup[MulDiv(i, 255, N - 1)];
      H.ColorTable[i] = {V, V, V, 0};
    }
  }
  bool UseGamma = false;
  // Gamma is applied to colour samples only when the lookup differs from identity.
  for (int i = 0; i < 256; ++i) UseGamma |= O.GammaLookup[i] != i;
  const auto* Trns = O.Chunks().FirstChunkOfClass<TChunktRNS>();
  // Only grey and RGB use a key; palette transparency comes from the alpha table at drawing time.
  const bool Keyed = Trns && (H.ColorType == 0 || H.ColorType == 2);
  TKey Key;
  if (Keyed) {
    H.AllocateKeyPlane();
    Key.ColorType = H.ColorType;
    Key.Depth = H.BitDepth;
    // The key is read as three big-endian 16-bit values from the first six table bytes. Grey uses
    // only the first.
    for (int i = 0; i < 3; ++i) Key.Sample[i] = unsigned(Trns->AlphaTable[2 * i]) << 8 | Trns->AlphaTable[2 * i + 1];
  }

  std::int64_t FullRowBytes = 0;
  int PixelBytes = 0;
  O.RowSizes(FullRowBytes, PixelBytes);
  TImageDataReader Reader(Stream, Size);
  // Two row buffers take turns as current and previous, each with one extra leading byte for the
  // filter type. Zero filling makes the first row's previous row all zeros.
  std::vector<std::uint8_t> Rows[2];
  try {
    Rows[0].assign(static_cast<std::size_t>(FullRowBytes) + 1, 0);
    Rows[1].assign(static_cast<std::size_t>(FullRowBytes) + 1, 0);
  } catch (const std::bad_alloc&) {
    RaisePngError<EPNGOutMemory>(EPNGOutMemoryText);
  }
  int Current = 0;
  const bool Interlaced = O.Interlacing == 1;
  const TConverter Convert = ChooseConverter(H, Interlaced, UseGamma);
  // The comparison is by function pointer; whole rows are then copied instead of converted.
  const bool CopyRows = Convert == ConvertCopy;
  bool Ended = false;

  // One row of Pixels pixels into image row Y, columns X0, X0 + Step, ...
  auto DecodeRow = [&](std::uint32_t Y, std::uint32_t Pixels, std::uint32_t X0, std::uint32_t Step,
                       std::size_t RowBytes) {
    std::uint8_t* Row = Rows[Current].data();
    // Skips the previous buffer's filter byte, so Prev lines up with Row + 1.
    const std::uint8_t* Prev = Rows[1 - Current].data() + 1;
    const std::size_t Got = Reader.Read(Row, RowBytes + 1);
    // A short read marks the end, and no further rows are decoded. A partial row is zero-padded
    // and still decoded. A row with nothing read leaves the bitmap row untouched.
    if (Got < RowBytes + 1) {
      Ended = true;
      if (Got == 0) return;
      std::memset(Row + Got, 0, RowBytes + 1 - Got);
    }
    Unfilter(Row[0], Row + 1, Prev, RowBytes, PixelBytes);
    TRowTarget T{H.ScanLine(Y), H.HasAlpha() ? H.AlphaLine(Y) : nullptr, Pixels, X0, Step, O.GammaLookup.data()};
    // Copies only the unpadded row bytes; the stride padding stays as allocated.
    if (CopyRows) std::memcpy(T.Pixels, Row + 1, RowBytes);
    else Convert(Row + 1, T);
    // Runs on the unfiltered raw samples, not on the converted bitmap values.
    if (Keyed) MarkKey(Key, Row + 1, T);
    // The row just decoded becomes the previous row for the next call.
    Current = 1 - Current;
  };

  if (!Interlaced) {
    for (std::uint32_t Y = 0; Y < H.Height && !Ended; ++Y)
      DecodeRow(Y, H.Width, 0, 1, static_cast<std::size_t>(FullRowBytes));
  } else {
    for (const auto& Pass : Adam7) {
      if (Ended) break;
      const std::uint32_t PassWidth = Pass.Width(H.Width);
      const auto RowBytes = static_cast<std::size_t>(RowBytesFor(PassWidth, H.ColorType, H.BitDepth));
      // Each pass starts with a zero previous row, since its first row has nothing above it in
      // that pass.
      std::memset(Rows[1 - Current].data(), 0, Rows[1 - Current].size());
      // A pass with no columns has no data in the stream and must be skipped entirely.
      if (RowBytes == 0) continue;
      for (std::uint32_t Y = Pass.Row; Y < H.Height && !Ended; Y += Pass.RowStep)
        DecodeRow(Y, PassWidth, Pass.Col, Pass.ColStep, RowBytes);
    }
  }
  // Checks the last IDAT chunk's CRC, including bytes left after the compressed stream.
  Reader.Finish();
  return true;
}
