// LZW decoding of a frame's image data.
//
// The data sub-blocks are first joined into one buffer (which also takes the
// stream past the frame's terminator, whatever the codes say), then decoded
// with a string table of 4,096 entries. Every entry refers to an earlier one
// (a code above the next free code ends the frame), so a string is never
// longer than the table and decoding needs no stack to guard.
#include <algorithm>
#include <cstring>

#include "GIFImage.h"

TGIFCodeData ReadCodeData(TGIFReader& Reader, const std::function<void(const std::string&)>& Warning) {
  TGIFCodeData Result;
  Result.MinCodeSize = Reader.ReadByte();
  if (Result.MinCodeSize < 0) return Result;
  for (;;) {
    const int Length = Reader.ReadByte();
    if (Length < 0) break;
    if (Length == 0) {
      Result.Terminated = true;
      break;
    }
    auto Bytes = Reader.Read(static_cast<std::size_t>(Length));
    Result.Bytes.insert(Result.Bytes.end(), Bytes.begin(), Bytes.end());
    if (Bytes.size() < static_cast<std::size_t>(Length)) {
      Warning(gifmsg::PrematureEnd);
      break;
    }
  }
  return Result;
}

namespace {

constexpr int MaxCodes = 4096;

// Codes of Size bits, least significant bit first, from the joined data.
class TBitReader {
public:
  explicit TBitReader(const std::vector<std::uint8_t>& Data)
      : FData(Data.size() + 8, 0), FBits(static_cast<std::int64_t>(Data.size()) * 8) {
    if (!Data.empty()) std::memcpy(FData.data(), Data.data(), Data.size());
  }
  // -1 when fewer than Size bits are left.
  int Get(int Size) {
    if (FPos + Size > FBits) return -1;
    const std::size_t Byte = static_cast<std::size_t>(FPos >> 3);
    std::uint32_t Window;
    std::memcpy(&Window, FData.data() + Byte, 4);  // the buffer has 8 bytes of padding
    const int Code = static_cast<int>((Window >> (FPos & 7)) & ((1u << Size) - 1));
    FPos += Size;
    return Code;
  }
  bool Exhausted() const { return FPos >= FBits; }

private:
  std::vector<std::uint8_t> FData;
  std::int64_t FBits;
  std::int64_t FPos = 0;
};

// The decoded pixels in the order they come.
class TPixelSink {
public:
  TPixelSink(std::uint8_t* Out, std::int64_t Size) : FOut(Out), FSize(Size) {}
  bool Full() const { return FPos >= FSize; }
  std::int64_t Count() const { return FPos; }
  // Writes the string of Code (Length pixels); returns its first pixel.
  std::uint8_t Put(int Code, int Length, const std::uint16_t* Prefix, const std::uint8_t* Suffix) {
    if (FPos + Length <= FSize) {
      std::uint8_t* P = FOut + FPos + Length - 1;
      for (int i = Length; i > 1; --i) {
        *P-- = Suffix[Code];
        Code = Prefix[Code];
      }
      *P = Suffix[Code];
      FPos += Length;
      return *P;
    }
    // The last string of the frame: only what fits.
    std::uint8_t String[MaxCodes];
    for (int i = Length - 1; i >= 0; --i) {
      String[i] = Suffix[Code];
      Code = Prefix[Code];
    }
    const std::int64_t Fit = std::min<std::int64_t>(Length, FSize - FPos);
    std::memcpy(FOut + FPos, String, static_cast<std::size_t>(Fit));
    FPos += Fit;
    return String[0];
  }
private:
  std::uint8_t* FOut;
  std::int64_t FSize;
  std::int64_t FPos = 0;
};

}  // namespace

std::int64_t DecodeLZW(const TGIFCodeData& Code, std::span<std::uint8_t> Pixels, int Width, int Height,
                       bool Interlaced, const std::function<void(const std::string&)>& Warning) {
  if (Code.MinCodeSize < 0) return 0;
  if (Code.MinCodeSize > 11) RaiseGIFError(gifmsg::ClearCodeTooLarge);
  const std::int64_t Total = std::min<std::int64_t>(static_cast<std::int64_t>(Pixels.size()),
                                                    static_cast<std::int64_t>(Width) * Height);
  if (Total <= 0) return 0;

  // Interlaced frames decode into a buffer of their own and are put into
  // rows afterwards.
  std::vector<std::uint8_t> Linear;
  std::uint8_t* Out = Pixels.data();
  if (Interlaced) {
    Linear.assign(static_cast<std::size_t>(Total), 0);
    Out = Linear.data();
  }

  const int MinCodeSize = Code.MinCodeSize;
  const int ClearCode = 1 << MinCodeSize;
  const int EndCode = ClearCode + 1;
  std::uint16_t Prefix[MaxCodes];
  std::uint8_t Suffix[MaxCodes];
  std::uint16_t Length[MaxCodes];
  for (int i = 0; i < MaxCodes; ++i) {
    Prefix[i] = 0;
    Suffix[i] = static_cast<std::uint8_t>(i < ClearCode ? i : 0);
    Length[i] = 1;
  }

  TBitReader Bits(Code.Bytes);
  TPixelSink Sink(Out, Total);
  int CodeSize = MinCodeSize + 1;
  int CodeLimit = 2 * ClearCode;
  int NextCode = ClearCode + 2;
  int OldCode = -1;
  std::uint8_t FirstPixel = 0;
  // The stream is taken to begin with a clear code whether it has one or not.
  bool Fresh = true;

  while (!Sink.Full()) {
    int C = Fresh ? ClearCode : Bits.Get(CodeSize);
    Fresh = false;
    if (C < 0) {
      if (Code.Terminated && Bits.Exhausted()) Warning(gifmsg::DecoderUnderrun);
      break;
    }
    if (C == ClearCode) {
      CodeSize = MinCodeSize + 1;
      CodeLimit = 2 * ClearCode;
      NextCode = ClearCode + 2;
      do C = Bits.Get(CodeSize);
      while (C == ClearCode);
      if (C < 0) {
        if (Code.Terminated && Bits.Exhausted()) Warning(gifmsg::DecoderUnderrun);
        break;
      }
      if (C == EndCode) break;
      if (C > EndCode) {
        Warning(gifmsg::InvalidCode);
        break;
      }
      FirstPixel = static_cast<std::uint8_t>(C);
      Sink.Put(C, 1, Prefix, Suffix);
      OldCode = C;
      continue;
    }
    if (C == EndCode) break;
    if (C > NextCode || (C == NextCode && NextCode >= MaxCodes)) {
      Warning(gifmsg::InvalidCode);
      break;
    }
    int StringLength;
    if (C == NextCode) {
      // The string of the previous code and its own first pixel.
      StringLength = Length[OldCode] + 1;
      Prefix[C] = static_cast<std::uint16_t>(OldCode);
      Suffix[C] = FirstPixel;
      Length[C] = static_cast<std::uint16_t>(StringLength);
      FirstPixel = Sink.Put(C, StringLength, Prefix, Suffix);
      ++NextCode;
    } else {
      StringLength = Length[C];
      FirstPixel = Sink.Put(C, StringLength, Prefix, Suffix);
      if (NextCode < MaxCodes) {
        Prefix[NextCode] = static_cast<std::uint16_t>(OldCode);
        Suffix[NextCode] = FirstPixel;
        Length[NextCode] = static_cast<std::uint16_t>(Length[OldCode] + 1);
        ++NextCode;
      }
    }
    if (NextCode >= CodeLimit && CodeLimit < MaxCodes) {
      CodeLimit *= 2;
      ++CodeSize;
    }
    OldCode = C;
  }

  const std::int64_t Decoded = Sink.Count();
  if (Interlaced) {
    // Rows 0, 8, 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, 5, ...
    static constexpr int Start[4] = {0, 4, 2, 1};
    static constexpr int Step[4] = {8, 8, 4, 2};
    std::int64_t From = 0;
    for (int Pass = 0; Pass < 4 && From < Decoded; ++Pass)
      for (int Row = Start[Pass]; Row < Height && From < Decoded; Row += Step[Pass]) {
        const std::int64_t Count = std::min<std::int64_t>(Width, Decoded - From);
        std::memcpy(Pixels.data() + static_cast<std::size_t>(Row) * static_cast<std::size_t>(Width),
                    Linear.data() + From, static_cast<std::size_t>(Count));
        From += Count;
      }
  }
  return Decoded;
}
