#include "NTFSCompressUnit.h"

#include <algorithm>
#include <cstddef>

#include "LEReader.h"

namespace {
constexpr std::size_t ChunkSize = 4096;
}

int Lznt1Decompress(std::span<std::uint8_t> Output, std::span<const std::uint8_t> Input) {
  const TLEReader In(Input);
  std::size_t InPos = 0;
  std::size_t OutPos = 0;
  for (;;) {
    if (InPos >= Input.size() || OutPos >= Output.size()) return 0;
    // The data ends at a header of 0 or where no header fits: the clusters
    // that hold it are padded with zeros after the last chunk.
    if (Input.size() - InPos < 2) return 0;
    const std::uint16_t Header = In.U16(InPos);
    if (Header == 0) return 0;
    if (Output.size() - OutPos < ChunkSize) return -1;
    const std::size_t ChunkEnd = InPos + (Header & 0x0FFF) + 3;
    if (ChunkEnd > Input.size()) return -1;
    const std::size_t ChunkOut = OutPos;
    const std::size_t ChunkOutEnd = OutPos + ChunkSize;
    std::size_t P = InPos + 2;
    if (Header & 0x8000) {
      while (P < ChunkEnd && OutPos < ChunkOutEnd) {
        const std::uint8_t Flags = In.U8(P++);
        for (int Bit = 0; Bit < 8 && P < ChunkEnd && OutPos < ChunkOutEnd; ++Bit) {
          if (!(Flags & (1u << Bit))) {
            Output[OutPos++] = In.U8(P++);
            continue;
          }
          if (OutPos == ChunkOut || ChunkEnd - P < 2) return -1;
          const std::uint16_t Token = In.U16(P);
          P += 2;
          // The split between displacement and length bits moves with the
          // position inside the chunk: 4 displacement bits up to 16 bytes,
          // one more each time the position doubles.
          std::size_t Pos = OutPos - ChunkOut - 1;
          unsigned Shift = 0;
          while (Pos >= 16) {
            Pos >>= 1;
            ++Shift;
          }
          const std::size_t Displacement = (static_cast<std::size_t>(Token) >> (12 - Shift)) + 1;
          const std::size_t Length = (Token & (0x0FFFu >> Shift)) + 3;
          if (Displacement > OutPos - ChunkOut || Length > ChunkOutEnd - OutPos) return -1;
          // Byte by byte: a source overlapping the destination repeats bytes.
          for (std::size_t i = 0; i < Length; ++i, ++OutPos) Output[OutPos] = Output[OutPos - Displacement];
        }
      }
      std::fill(Output.begin() + static_cast<std::ptrdiff_t>(OutPos),
                Output.begin() + static_cast<std::ptrdiff_t>(ChunkOutEnd), 0);
    } else {
      if (ChunkEnd - P != ChunkSize) return -1;
      std::copy_n(Input.begin() + static_cast<std::ptrdiff_t>(P), ChunkSize,
                  Output.begin() + static_cast<std::ptrdiff_t>(OutPos));
    }
    OutPos = ChunkOutEnd;
    InPos = ChunkEnd;
  }
}
