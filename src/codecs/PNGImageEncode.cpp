// PNG encoding: the header, palette and transparency chunks, the image
// data (row encoders, filter choice, deflate, IDAT splitting), the text and
// time chunks, and building a picture from a bitmap.
#include <algorithm>
#include <bit>
#include <cstring>

#include "PNGImage.h"
#include "PNGImageInternal.h"
#include "pngzlib.h"

using namespace pnglang;
using pngimage::Adam7;
using pngimage::RaiseZLib;

namespace {

// Stores the low 16 bits of V big-endian in P[0] and P[1]; any higher bits are dropped.
void PutBE16(std::uint8_t* P, unsigned V) {
  P[0] = static_cast<std::uint8_t>(V >> 8);
  P[1] = static_cast<std::uint8_t>(V);
}

// A grey or RGB key sample as it is written: 16-bit samples keep their high
// byte, RGB passes through the gamma tables and back, as the pixels do.
unsigned SavedKeySample(const TPNGObject& O, const TChunkIHDR& H, unsigned V) {
  // For 16-bit depth only the high byte goes through the mapping and comes back with a zero low
  // byte, e.g. 0x12AB becomes 0x1200 for grey.
  if (H.BitDepth == 16) V >>= 8;
  // Grey keys skip the gamma round trip, because only RGB pixels pass through InverseGammaLookup
  // in EncodeRow.
  if (H.ColorType == 2) V = O.InverseGammaLookup[O.GammaLookup[V & 0xFF]];
  if (H.BitDepth == 16) V <<= 8;
  return V;
}

// The samples of a key colour as written, for a picture whose alpha plane
// marks the key's pixels: an opaque pixel that would be written as the key
// is written as another sample of the same colour shown.
struct TSaveKey {
  // Key samples in the form SavedKeySample gives; EncodeRow compares grey pixels only with
  // Sample[0].
  unsigned Sample[3] = {};
  // The owner's GammaLookup, used by OtherPreimage to find stored values that show the same.
  const std::uint8_t* Gamma = nullptr;
};

// Another stored value that shows as V does (V itself when there is none).
std::uint8_t OtherPreimage(const std::uint8_t* Gamma, std::uint8_t V) {
  // Scans from 0 upwards, so the smallest other value with the same gamma output wins.
  for (int i = 0; i < 256; ++i)
    if (i != V && Gamma[i] == Gamma[V]) return static_cast<std::uint8_t>(i);
  return V;
}

// The raw row of image row Y for the pixels at columns X0, X0 + Step, ...
// (Count of them), as the file stores them.
void EncodeRow(const TChunkIHDR& H, int Depth, const std::uint8_t* Inverse, const TSaveKey* Key, std::uint32_t Y,
               std::uint32_t X0, std::uint32_t Step, std::uint32_t Count, std::size_t RowBytes, std::uint8_t* Raw) {
  // A is read only when a key is set or the colour type carries alpha, both of which need the
  // alpha plane.
  const std::uint8_t* D = H.ScanLine(Y);
  const std::uint8_t* A = H.HasAlpha() ? H.AlphaLine(Y) : nullptr;
  const int Bytes = Depth == 16 ? 2 : 1;
  // Each sample is one stored byte; at 16-bit depth it becomes the high byte and a zero low byte
  // follows.
  auto Put = [&](std::uint8_t*& Out, std::uint8_t V) {
    *Out++ = V;
    if (Bytes == 2) *Out++ = 0;
  };
  std::uint8_t* Out = Raw;
  switch (H.ColorType) {
    case 0:
    case 3:
      if (Depth == 16) {
        for (std::uint32_t i = 0; i < Count; ++i) {
          const std::uint32_t X = X0 + i * Step;
          Put(Out, D[X]);
          // An opaque pixel whose high byte equals the key's gets low byte 1 so it no longer reads
          // back as the key, e.g. key 0x4000 and pixel 0x40 are written as 0x4001.
          if (Key && A[X] != 0 && D[X] == Key->Sample[0] >> 8) Out[-1] = 1;
        }
      } else if (Step == 1) {
        // Rows without interlacing are already packed in file order, so sub-byte and 8-bit samples
        // are copied as they are.
        std::memcpy(Raw, D, RowBytes);
      } else {
        // The row is built by OR-ing samples in, so it must start at zero.
        std::memset(Raw, 0, RowBytes);
        const int PerByte = 8 / Depth;
        const unsigned Mask = (1u << Depth) - 1;
        for (std::uint32_t i = 0; i < Count; ++i) {
          const std::uint32_t X = X0 + i * Step;
          // Takes pixel X out of its packed byte and puts it at position i; for Depth 4, PerByte
          // is 2, so X = 3 is the low nibble of byte 1 (shift 0).
          const unsigned V = (D[X / PerByte] >> (8 - Depth - static_cast<int>(X % PerByte) * Depth)) & Mask;
          Raw[i / PerByte] |= static_cast<std::uint8_t>(V << (8 - Depth - static_cast<int>(i % PerByte) * Depth));
        }
      }
      break;
    case 2:
    case 6:
      for (std::uint32_t i = 0; i < Count; ++i) {
        const std::uint32_t X = X0 + i * Step;
        // The bitmap keeps three bytes per pixel in blue, green, red order; the file wants red,
        // green, blue, each through the inverse gamma table.
        const std::uint8_t* P = D + 3 * X;
        Put(Out, Inverse[P[2]]);
        Put(Out, Inverse[P[1]]);
        Put(Out, Inverse[P[0]]);
        if (H.ColorType == 6) {
          Put(Out, A[X]);
        } else if (Key && A[X] != 0) {
          // S points to the red sample of the pixel just written.
          std::uint8_t* S = Out - 3 * Bytes;
          if (Bytes == 2) {
            // At 16-bit depth setting red's low byte to 1 is enough to tell an opaque pixel from
            // the key.
            if ((unsigned(S[0]) << 8) == Key->Sample[0] && (unsigned(S[2]) << 8) == Key->Sample[1] &&
                (unsigned(S[4]) << 8) == Key->Sample[2])
              S[1] = 1;
          } else if (S[0] == Key->Sample[0] && S[1] == Key->Sample[1] && S[2] == Key->Sample[2]) {
            // Red, green and blue are replaced in turn by another value that shows the same; the
            // loop stops once the pixel no longer equals the key, and a channel with no such value
            // stays as it is.
            for (int c = 0; c < 3 && S[0] == Key->Sample[0] && S[1] == Key->Sample[1] && S[2] == Key->Sample[2]; ++c)
              S[c] = OtherPreimage(Key->Gamma, S[c]);
          }
        }
      }
      break;
    case 4:
      // Grey plus alpha: each grey sample is followed by the pixel's alpha.
      for (std::uint32_t i = 0; i < Count; ++i) {
        const std::uint32_t X = X0 + i * Step;
        Put(Out, D[X]);
        Put(Out, A[X]);
      }
      break;
    // Other colour types write nothing to Raw.
    default:
      break;
  }
}

// Filter candidates of a raw row against the previous one; each buffer has
// the filter type in front.
class TFilterChooser {
public:
  // Buffers are sized for the full row; interlace passes use a prefix of them.
  TFilterChooser(TFilters Filters, std::size_t RowBytes, int PixelBytes)
      : FFilters(Filters), FRowBytes(RowBytes), FBpp(PixelBytes) {
    for (int F = 0; F < 5; ++F) FRows[F].assign(RowBytes + 1, 0);
    // Byte 0 of each buffer is its filter type, so the chosen buffer can be fed to deflate as is.
    for (int F = 0; F < 5; ++F) FRows[F][0] = static_cast<std::uint8_t>(F);
    // A zero previous row makes Up, Average and Paeth see zeros above the first row.
    FPrev.assign(RowBytes, 0);
  }

  // Raw is FRows[pfNone] + 1, filled by the caller.
  std::uint8_t* Raw() { return FRows[pfNone].data() + 1; }
  // Each Adam7 pass is filtered as its own image, so the previous row is zeroed again.
  void NewPass(std::size_t RowBytes) {
    FRowBytes = RowBytes;
    std::fill(FPrev.begin(), FPrev.end(), 0);
  }

  // The row to feed: filter type and candidate.
  const std::uint8_t* Choose() {
    const std::uint8_t* R = Raw();
    const std::uint8_t* P = FPrev.data();
    const std::size_t N = FRowBytes;
    const std::size_t B = static_cast<std::size_t>(FBpp);
    if (Has(pfSub)) {
      std::uint8_t* C = FRows[pfSub].data() + 1;
      // Sub subtracts the byte one pixel to the left, with zero before the first pixel; the
      // subtraction wraps modulo 256.
      for (std::size_t i = 0; i < N; ++i) C[i] = static_cast<std::uint8_t>(R[i] - (i >= B ? R[i - B] : 0));
    }
    if (Has(pfUp)) {
      std::uint8_t* C = FRows[pfUp].data() + 1;
      for (std::size_t i = 0; i < N; ++i) C[i] = static_cast<std::uint8_t>(R[i] - P[i]);
    }
    if (Has(pfAverage)) {
      std::uint8_t* C = FRows[pfAverage].data() + 1;
      // The sum is an int, so left + up up to 510 is halved without wrapping before the byte
      // subtraction.
      for (std::size_t i = 0; i < N; ++i) C[i] = static_cast<std::uint8_t>(R[i] - (((i >= B ? R[i - B] : 0) + P[i]) >> 1));
    }
    if (Has(pfPaeth)) {
      std::uint8_t* C = FRows[pfPaeth].data() + 1;
      for (std::size_t i = 0; i < N; ++i) {
        // Left and upper-left are zero for the first pixel's bytes, as PNG defines.
        const int Left = i >= B ? R[i - B] : 0, UpperLeft = i >= B ? P[i - B] : 0;
        C[i] = static_cast<std::uint8_t>(R[i] - PaethPredictor(Left, P[i], UpperLeft));
      }
    }
    // Pick needs the candidates and the row above; the raw row may only become the previous row
    // afterwards.
    const int Chosen = Pick();
    std::memcpy(FPrev.data(), R, N);
    // Points at the filter type byte, so the caller feeds RowBytes + 1 bytes.
    return FRows[Chosen].data();
  }

private:
  bool Has(TFilter F) const { return (FFilters & FilterBit(F)) != 0; }

  int Pick() const {
    // Bits outside AllFilters are ignored.
    const TFilters Set = FFilters & AllFilters;
    if (Set == 0 || Set == FilterBit(pfNone)) return pfNone;
    // With one filter enabled no scoring is needed; its bit index is the filter type.
    if (std::popcount(static_cast<unsigned>(Set)) == 1) return std::countr_zero(static_cast<unsigned>(Set));
    int Best = pfNone;
    std::size_t BestScore = 0;
    for (int F = 0; F < 5; ++F) {
      if (!(Set & (1u << F))) continue;
      const std::uint8_t* C = FRows[F].data() + 1;
      std::size_t Score = 0;
      // Counts bytes equal to one of the two bytes before them; bytes 5, 5, 5, 7 score 1. Rows
      // under three bytes score 0.
      for (std::size_t i = 2; i < FRowBytes; ++i) Score += (C[i] == C[i - 1] || C[i] == C[i - 2]);
      // Strict comparison keeps the lower filter type on a tie.
      if (Score > BestScore) {
        BestScore = Score;
        Best = F;
      }
    }
    return Best;  // None when every score is 0
  }

  TFilters FFilters;
  std::size_t FRowBytes;
  int FBpp;
  // One candidate per filter type, indexed by it; FRows[pfNone] holds the raw row.
  std::vector<std::uint8_t> FRows[5];
  // The raw, unfiltered previous row of the current pass.
  std::vector<std::uint8_t> FPrev;
};

// Deflates into IDAT chunks of at most Limit bytes.
class TImageDataWriter {
public:
  // FOut has Limit bytes, and every full buffer becomes one emitted chunk.
  TImageDataWriter(int Level, std::uint32_t Limit, std::function<void(const std::uint8_t*, std::uint32_t)> Emit)
      : FOut(Limit), FEmit(std::move(Emit)) {
    int Result = FZ.Init(Level);
    if (Result != Z_OK) RaiseZLib(Result);
    ResetOut();
  }

  void Feed(const std::uint8_t* Bytes, std::size_t Count) {
    z_stream& Z = FZ.Z;
    Z.next_in = const_cast<Bytef*>(Bytes);
    Z.avail_in = static_cast<uInt>(Count);
    while (Z.avail_in > 0) {
      // Z_BUF_ERROR only means no progress could be made; the full output buffer is emitted below
      // and deflate is called again.
      int Result = FZ.Deflate(Z_NO_FLUSH);
      if (Result != Z_OK && Result != Z_BUF_ERROR) RaiseZLib(Result);
      // Emitting as soon as the buffer fills keeps each chunk exactly Limit bytes, except the
      // last.
      if (Z.avail_out == 0) Flush();
    }
  }

  void Finish() {
    z_stream& Z = FZ.Z;
    Z.next_in = nullptr;
    Z.avail_in = 0;
    for (;;) {
      // Z_FINISH is repeated until Z_STREAM_END, flushing each full buffer on the way.
      int Result = FZ.Deflate(Z_FINISH);
      if (Result != Z_OK && Result != Z_STREAM_END && Result != Z_BUF_ERROR) RaiseZLib(Result);
      if (Z.avail_out == 0) Flush();
      if (Result == Z_STREAM_END) break;
    }
    // Whatever is left in the buffer after the stream end is the final, shorter chunk.
    const auto Pending = static_cast<std::uint32_t>(FOut.size() - Z.avail_out);
    if (Pending > 0) FEmit(FOut.data(), Pending);
  }

private:
  void Flush() {
    // Emits the whole buffer, then points zlib at its start again.
    FEmit(FOut.data(), static_cast<std::uint32_t>(FOut.size()));
    ResetOut();
  }
  void ResetOut() {
    FZ.Z.next_out = FOut.data();
    FZ.Z.avail_out = static_cast<uInt>(FOut.size());
  }

  pngzlib::TZDeflate FZ;
  std::vector<std::uint8_t> FOut;
  std::function<void(const std::uint8_t*, std::uint32_t)> FEmit;
};

// Inflates or deflates a whole text; raises EPNGZLIBError on failure and
// EPNGOutMemory past Limit bytes of output.
std::string InflateText(std::span<const std::uint8_t> In, std::size_t Limit) {
  pngzlib::TZInflate Z;
  int Result = Z.Init();
  if (Result != Z_OK) RaiseZLib(Result);
  Z.Z.next_in = const_cast<Bytef*>(In.data());
  Z.Z.avail_in = static_cast<uInt>(In.size());
  std::string Text;
  std::uint8_t Piece[256];
  for (;;) {
    Z.Z.next_out = Piece;
    Z.Z.avail_out = sizeof Piece;
    Result = Z.Inflate();
    if (Result != Z_OK && Result != Z_STREAM_END) RaiseZLib(Result);
    // Only the bytes inflate produced in this round are appended.
    Text.append(reinterpret_cast<const char*>(Piece), sizeof Piece - Z.Z.avail_out);
    // Checked after each 256-byte piece, so the error comes as soon as the text passes Limit.
    if (Text.size() > Limit) RaisePngError<EPNGOutMemory>(EPNGOutMemoryText);
    if (Result == Z_STREAM_END) break;
    // Input used up before the end of the compressed text.
    if (Z.Z.avail_in == 0 && Z.Z.avail_out != 0) RaiseZLib(Z_BUF_ERROR);
  }
  return Text;
}

// Deflates the whole text with Z_FINISH in 256-byte pieces until Z_STREAM_END; Z_BUF_ERROR is not
// an error here.
std::vector<std::uint8_t> DeflateText(const std::string& Text, int Level) {
  pngzlib::TZDeflate Z;
  int Result = Z.Init(Level);
  if (Result != Z_OK) RaiseZLib(Result);
  Z.Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text.data()));
  Z.Z.avail_in = static_cast<uInt>(Text.size());
  std::vector<std::uint8_t> Out;
  std::uint8_t Piece[256];
  for (;;) {
    Z.Z.next_out = Piece;
    Z.Z.avail_out = sizeof Piece;
    Result = Z.Deflate(Z_FINISH);
    if (Result != Z_OK && Result != Z_STREAM_END && Result != Z_BUF_ERROR) RaiseZLib(Result);
    Out.insert(Out.end(), Piece, Piece + (sizeof Piece - Z.Z.avail_out));
    if (Result == Z_STREAM_END) break;
  }
  return Out;
}

}  // namespace

// ---------------------------------------------------------------- header, palette, transparency

bool TChunkIHDR::SaveToStream(TStream& Stream) {
  // The bitmap holds 2-bit samples as 4-bit ones; a grey key colour moves
  // with them (2-bit grey s is 4-bit grey 5s).
  if (BitDepth == 2) {
    // The header is changed for good, so IDAT, which also counts 2-bit samples as 4-bit ones,
    // encodes rows to match.
    BitDepth = 4;
    auto* T = ColorType == 0 ? Owner().Chunks().FirstChunkOfClass<TChunktRNS>() : nullptr;
    // Only the key's low two bits are kept, so 2-bit grey 3 becomes 4-bit 15.
    if (T) PutBE16(T->AlphaTable.data(), ((T->AlphaTable[0] << 8 | T->AlphaTable[1]) & 3u) * 5);
  }
  ResizeData(13);
  std::uint8_t* D = Data().data();
  // Width and height go out big-endian in bytes 0 to 3 and 4 to 7.
  for (int i = 0; i < 4; ++i) {
    D[i] = static_cast<std::uint8_t>(Width >> (24 - 8 * i));
    D[4 + i] = static_cast<std::uint8_t>(Height >> (24 - 8 * i));
  }
  D[8] = BitDepth;
  D[9] = ColorType;
  D[10] = CompressionMethod;
  D[11] = FilterMethod;
  // The interlace byte comes from the owner's Interlacing setting, not from the header's field.
  D[12] = Owner().Interlacing;
  return TChunk::SaveToStream(Stream);
}

bool TChunkPLTE::SaveToStream(TStream& Stream) {
  const TChunkIHDR& H = Header();
  const auto& Inverse = Owner().InverseGammaLookup;
  // At most 256 entries are written, and a negative count writes an empty palette.
  const int Count = std::clamp(EntryCount, 0, 256);
  ResizeData(static_cast<std::uint32_t>(Count * 3));
  for (int i = 0; i < Count; ++i) {
    // Entries go out as red, green, blue through the inverse gamma table, as the pixels do.
    Data()[3 * i] = Inverse[H.ColorTable[i].rgbRed];
    Data()[3 * i + 1] = Inverse[H.ColorTable[i].rgbGreen];
    Data()[3 * i + 2] = Inverse[H.ColorTable[i].rgbBlue];
  }
  return TChunk::SaveToStream(Stream);
}

bool TChunktRNS::SaveToStream(TStream& Stream) {
  // Transparency data of more than 256 bytes is left as it is.
  if (DataSize() <= 256) std::copy_n(AlphaTable.begin(), DataSize(), Data().begin());
  // A grey or RGB key is written as the pixels are.
  const TChunkIHDR& H = Header();
  // Only a 2-byte grey or 6-byte RGB key is rewritten; a palette alpha list is copied unchanged.
  if ((H.ColorType == 0 && DataSize() == 2) || (H.ColorType == 2 && DataSize() == 6)) {
    for (std::uint32_t i = 0; i < DataSize(); i += 2)
      PutBE16(Data().data() + i, SavedKeySample(Owner(), H, unsigned(Data()[i]) << 8 | Data()[i + 1]));
  }
  return TChunk::SaveToStream(Stream);
}

void TChunktRNS::SetKeyColor(TColor Color) {
  // Colour types that take no key end up with an all-zero table and an unchanged data size.
  AlphaTable.fill(0);
  SingleColour = true;
  const TChunkIHDR& H = Header();
  switch (H.ColorType) {
    case 0:
      ResizeData(2);
      // A grey key takes the colour's red component.
      PutBE16(AlphaTable.data(), GetRValue(Color));
      break;
    case 2:
      ResizeData(6);
      // Each 8-bit component goes into a 16-bit sample, e.g. red 200 becomes 0x00C8.
      PutBE16(AlphaTable.data(), GetRValue(Color));
      PutBE16(AlphaTable.data() + 2, GetGValue(Color));
      PutBE16(AlphaTable.data() + 4, GetBValue(Color));
      break;
    case 3: {
      int Index = -1;
      // The first palette entry with the colour is taken when several match.
      for (int i = 0; i < 256 && Index < 0; ++i) {
        const TRGBQuad& Q = H.ColorTable[i];
        if (RGB(Q.rgbRed, Q.rgbGreen, Q.rgbBlue) == Color) Index = i;
      }
      if (Index < 0) {
        // No entry has the colour: nothing is transparent.
        AlphaTable.fill(255);
        SingleColour = false;
        ResizeData(0);
        break;
      }
      // Entries past the data are opaque, as when the chunk is read back.
      AlphaTable.fill(255);
      AlphaTable[Index] = 0;
      // Data runs up to the key entry: a key at index 4 gives 255, 255, 255, 255, 0.
      ResizeData(static_cast<std::uint32_t>(Index + 1));
      break;
    }
    default:
      break;
  }
  // The table is mirrored into the chunk data, capped at 256 bytes.
  std::copy_n(AlphaTable.begin(), std::min<std::uint32_t>(DataSize(), 256), Data().begin());
}

// ---------------------------------------------------------------- IDAT

bool TChunkIDAT::SaveToStream(TStream& Stream) {
  TPNGObject& O = Owner();
  const TChunkIHDR& H = Header();
  // 2-bit samples are encoded as 4-bit ones, matching what IHDR writes.
  const int Depth = H.BitDepth == 2 ? 4 : H.BitDepth;
  int PixelBytes = 0;
  std::int64_t FullRowBytes = 0;
  // Only PixelBytes is kept from RowSizes; the row size is worked out again with Depth.
  O.RowSizes(FullRowBytes, PixelBytes);
  FullRowBytes = RowBytesFor(H.Width, H.ColorType, Depth);
  // Never less than one, so the filters look back at least one byte for depths under 8.
  TFilterChooser Chooser(O.SaveFilters, static_cast<std::size_t>(FullRowBytes), std::max(PixelBytes, 1));
  TImageDataWriter Writer(O.DeflateLevel, O.ImageChunkLimit(),
                          [&](const std::uint8_t* Bytes, std::uint32_t Count) { WriteChunk(Stream, "IDAT", Bytes, Count); });
  const std::uint8_t* Inverse = O.InverseGammaLookup.data();
  TSaveKey SaveKey;
  const TSaveKey* Key = nullptr;
  const auto* Trns = O.Chunks().FirstChunkOfClass<TChunktRNS>();
  // A key is needed only when an alpha plane marks which grey or RGB pixels are transparent.
  if (Trns && H.HasAlpha() && (H.ColorType == 0 || H.ColorType == 2)) {
    for (int i = 0; i < 3; ++i)
      SaveKey.Sample[i] = SavedKeySample(O, H, unsigned(Trns->AlphaTable[2 * i]) << 8 | Trns->AlphaTable[2 * i + 1]);
    SaveKey.Gamma = O.GammaLookup.data();
    Key = &SaveKey;
  }
  // Encodes one row into the chooser's raw buffer and feeds the chosen filtered row, type byte
  // included.
  auto Row = [&](std::uint32_t Y, std::uint32_t X0, std::uint32_t Step, std::uint32_t Count, std::size_t RowBytes) {
    EncodeRow(H, Depth, Inverse, Key, Y, X0, Step, Count, RowBytes, Chooser.Raw());
    Writer.Feed(Chooser.Choose(), RowBytes + 1);
  };
  // Interlacing 1 is Adam7; any other value writes rows top to bottom.
  if (O.Interlacing != 1) {
    for (std::uint32_t Y = 0; Y < H.Height; ++Y) Row(Y, 0, 1, H.Width, static_cast<std::size_t>(FullRowBytes));
  } else {
    for (const auto& Pass : Adam7) {
      const std::uint32_t PassWidth = Pass.Width(H.Width);
      const auto RowBytes = static_cast<std::size_t>(RowBytesFor(PassWidth, H.ColorType, Depth));
      // Reset before the check below, so the next pass starts with a zero previous row.
      Chooser.NewPass(RowBytes);
      // A pass with no columns writes nothing, not even filter bytes; a width of 3 leaves the pass
      // starting at column 4 empty.
      if (RowBytes == 0) continue;
      for (std::uint32_t Y = Pass.Row; Y < H.Height; Y += Pass.RowStep)
        Row(Y, Pass.Col, Pass.ColStep, PassWidth, RowBytes);
    }
  }
  // Deflate must be finished, or the last IDAT chunk and the stream end are never written.
  Writer.Finish();
  return true;
}

// ---------------------------------------------------------------- time and text

bool TChunktIME::LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) {
  ReadData(Stream, Name, Size);
  // A size other than 7 leaves the fields as they were.
  if (DataSize() == 7) {
    const auto& D = Data();
    Year = static_cast<std::uint16_t>(D[0] * 256 + D[1]);
    Month = D[2];
    Day = D[3];
    Hour = D[4];
    Minute = D[5];
    Second = D[6];
  }
  return true;
}

bool TChunktIME::SaveToStream(TStream& Stream) {
  ResizeData(7);
  auto& D = Data();
  // Only the low 16 bits of Year fit in the chunk.
  PutBE16(D.data(), Year);
  D[2] = Month;
  D[3] = Day;
  D[4] = Hour;
  D[5] = Minute;
  D[6] = Second;
  return TChunk::SaveToStream(Stream);
}

void TChunktIME::Assign(const TChunk& Source) {
  TChunk::Assign(Source);
  // Fields are copied only from another time chunk; other sources go through the base Assign
  // alone.
  if (auto* S = dynamic_cast<const TChunktIME*>(&Source)) {
    Year = S->Year;
    Month = S->Month;
    Day = S->Day;
    Hour = S->Hour;
    Minute = S->Minute;
    Second = S->Second;
  }
}

bool TChunktEXt::LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) {
  ReadData(Stream, Name, Size);
  // Keyword and Text keep their values when there are fewer than 3 bytes.
  if (DataSize() >= 3) {
    const auto& D = Data();
    auto Zero = std::find(D.begin(), D.end(), std::uint8_t{0});
    Keyword.assign(D.begin(), Zero);
    // Without a zero byte the whole data is the keyword and the text is empty.
    Text = Zero == D.end() ? std::string() : std::string(Zero + 1, D.end());
  }
  return true;
}

bool TChunktEXt::SaveToStream(TStream& Stream) {
  // Keyword, a zero separator, then the text.
  std::vector<std::uint8_t> D(Keyword.begin(), Keyword.end());
  D.push_back(0);
  D.insert(D.end(), Text.begin(), Text.end());
  Data() = std::move(D);
  return TChunk::SaveToStream(Stream);
}

void TChunktEXt::Assign(const TChunk& Source) {
  TChunk::Assign(Source);
  if (auto* S = dynamic_cast<const TChunktEXt*>(&Source)) {
    Keyword = S->Keyword;
    Text = S->Text;
  }
}

bool TChunkzTXt::LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) {
  // The text-chunk parse runs first, so for exactly 3 bytes its split is what remains.
  TChunktEXt::LoadFromStream(Stream, Name, Size);
  if (DataSize() >= 4) {
    const auto& D = Data();
    auto Zero = std::find(D.begin(), D.end(), std::uint8_t{0});
    Keyword.assign(D.begin(), Zero);
    Text.clear();
    // Method is the index of the compression byte just after the keyword's zero; with no zero it
    // lies past the data.
    const std::size_t Method = static_cast<std::size_t>(Zero - D.begin()) + 1;
    // Only method 0 is inflated; any other leaves Text empty.
    if (Method < D.size() && D[Method] == 0)
      Text = InflateText(std::span<const std::uint8_t>(D).subspan(Method + 1), MaxTextSize);
  }
  return true;
}

bool TChunkzTXt::SaveToStream(TStream& Stream) {
  // An empty text is replaced by one space, and the member keeps it.
  if (Text.empty()) Text = " ";
  const std::vector<std::uint8_t> Packed = DeflateText(Text, Owner().DeflateLevel);
  std::vector<std::uint8_t> D(Keyword.begin(), Keyword.end());
  D.push_back(0);
  D.push_back(0);
  D.insert(D.end(), Packed.begin(), Packed.end());
  Data() = std::move(D);
  return TChunk::SaveToStream(Stream);
}

// ---------------------------------------------------------------- from a bitmap

void TPNGObject::BuildFromBitmap(const TBitmap& Bitmap, bool Transparent, TColor Color) {
  // An empty bitmap leaves the picture with no chunks at all.
  ClearChunks();
  if (Bitmap.Empty()) return;
  const int Bits = PixelFormatBits(Bitmap.PixelFormat());
  const bool Indexed = Bits == 1 || Bits == 4 || Bits == 8;
  // Chunks are added in file order: header, palette, transparency, image data, end.
  auto* H = static_cast<TChunkIHDR*>(FChunks.Add(std::make_unique<TChunkIHDR>(*this)));
  TChunkPLTE* P = Indexed ? static_cast<TChunkPLTE*>(FChunks.Add(std::make_unique<TChunkPLTE>(*this))) : nullptr;
  TChunktRNS* T = Transparent ? static_cast<TChunktRNS*>(FChunks.Add(std::make_unique<TChunktRNS>(*this))) : nullptr;
  FChunks.Add(std::make_unique<TChunkIDAT>(*this));
  FChunks.Add(std::make_unique<TChunkIEND>(*this));

  H->Width = static_cast<std::uint32_t>(Bitmap.Width());
  H->Height = static_cast<std::uint32_t>(Bitmap.Height());
  // 1-, 4- and 8-bit bitmaps stay indexed at their depth; everything else becomes 8-bit RGB.
  H->BitDepth = static_cast<std::uint8_t>(Indexed ? Bits : 8);
  H->ColorType = Indexed ? 3 : 2;
  H->CompressionMethod = H->FilterMethod = H->InterlaceMethod = 0;
  H->AllocateDib();
  if (Indexed) {
    const TPalette Pal = Bitmap.Palette();
    // The palette entry is stored as blue, green, red, 0; at most 2^Bits entries are copied.
    for (int i = 0; i < (1 << Bits) && i < Pal.Count(); ++i)
      H->ColorTable[i] = {Pal[i].peBlue, Pal[i].peGreen, Pal[i].peRed, 0};
    // Packed rows are copied byte for byte, up to the shorter of the two strides.
    const auto Bytes = static_cast<std::size_t>(std::min<std::int64_t>(H->RowStride(), Bitmap.RowBytes()));
    for (std::uint32_t Y = 0; Y < H->Height; ++Y) std::memcpy(H->ScanLine(Y), Bitmap.ScanLine(int(Y)), Bytes);
    // The palette always claims 2^Bits entries, whatever the bitmap's palette holds.
    P->EntryCount = 1 << Bits;
  } else if (Bits == 24) {
    // The 24-bit rows already have the blue, green, red order EncodeRow reads.
    for (std::uint32_t Y = 0; Y < H->Height; ++Y)
      std::memcpy(H->ScanLine(Y), Bitmap.ScanLine(int(Y)), std::size_t{H->Width} * 3);
  } else {
    // Other formats go through a QImage, and each pixel is written as blue, green, red; alpha is
    // dropped.
    const QImage Image = Bitmap.ToImage();
    for (std::uint32_t Y = 0; Y < H->Height; ++Y) {
      const auto* In = reinterpret_cast<const QRgb*>(Image.constScanLine(int(Y)));
      std::uint8_t* Out = H->ScanLine(Y);
      for (std::uint32_t X = 0; X < H->Width; ++X, Out += 3) {
        Out[0] = static_cast<std::uint8_t>(qBlue(In[X]));
        Out[1] = static_cast<std::uint8_t>(qGreen(In[X]));
        Out[2] = static_cast<std::uint8_t>(qRed(In[X]));
      }
    }
  }
  if (T) {
    T->SetKeyColor(Color);
    // A colour missing from the palette leaves the transparency chunk empty, so it is removed.
    if (T->DataSize() == 0) FChunks.Remove(T);
  }
}
