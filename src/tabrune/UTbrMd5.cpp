/*
 * Computes MD5 incrementally: Write gathers bytes into 64-byte blocks for Transform, which folds
 * each into FState, while FLength counts every byte. Digest pads once, turns FState into the 16
 * digest bytes and sets FFinished; after that Write takes nothing and Digest returns the stored
 * result.
 */
#include "UTbrMd5.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation for each of Transform's 64 steps; each group of 16 repeats its own four amounts.
constexpr int Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

std::uint32_t RotateLeft(std::uint32_t X, int N) { return (X << N) | (X >> (32 - N)); }

}  // namespace

TMd5Stream::TMd5Stream() : FState{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void TMd5Stream::Transform(const std::uint8_t* Block) {
  std::uint32_t M[16];
  // Little-endian words: bytes 01 02 03 04 give 0x04030201.
  for (int i = 0; i < 16; ++i)
    M[i] = static_cast<std::uint32_t>(Block[4 * i]) | static_cast<std::uint32_t>(Block[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(Block[4 * i + 2]) << 16 | static_cast<std::uint32_t>(Block[4 * i + 3]) << 24;
  std::uint32_t A = FState[0], B = FState[1], C = FState[2], D = FState[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t F;
    int G;
    // Each group of 16 steps has its own mixing function and word order; step 17 reads
    // M[(5*17+1)%16] = M[6].
    if (i < 16) {
      F = (B & C) | (~B & D);
      G = i;
    } else if (i < 32) {
      F = (D & B) | (~D & C);
      G = (5 * i + 1) % 16;
    } else if (i < 48) {
      F = B ^ C ^ D;
      G = (3 * i + 5) % 16;
    } else {
      F = C ^ (B | ~D);
      G = (7 * i) % 16;
    }
    std::uint32_t Next = D;
    D = C;
    C = B;
    B = B + RotateLeft(A + F + Sines[i] + M[G], Shifts[i]);
    A = Next;
  }
  // Adding to the earlier state, not replacing it, chains this block to all before it.
  FState[0] += A;
  FState[1] += B;
  FState[2] += C;
  FState[3] += D;
}

std::int64_t TMd5Stream::Write(const void* Buffer, std::int64_t Count) {
  // A finished stream, a null buffer or a count of zero or less writes nothing and returns 0.
  if (FFinished || Count <= 0 || !Buffer) return 0;
  const auto* Bytes = static_cast<const std::uint8_t*>(Buffer);
  std::size_t Left = static_cast<std::size_t>(Count);
  std::size_t Used = static_cast<std::size_t>(FLength % 64);
  FLength += Left;
  if (Used > 0) {
    std::size_t Take = std::min(Left, 64 - Used);
    std::memcpy(FBuffer.data() + Used, Bytes, Take);
    Bytes += Take;
    Left -= Take;
    // Still short of a block: 10 waiting plus 20 written leaves 30 buffered.
    if (Used + Take < 64) return Count;
    Transform(FBuffer.data());
  }
  for (; Left >= 64; Bytes += 64, Left -= 64) Transform(Bytes);
  if (Left > 0) std::memcpy(FBuffer.data(), Bytes, Left);
  return Count;
}

std::int64_t TMd5Stream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t Position = static_cast<std::int64_t>(FLength);
  switch (Origin) {
    // Seeking from the start succeeds only to the current position.
    case TSeekOrigin::soBeginning: return Offset == Position ? Position : -1;
    case TSeekOrigin::soCurrent:
    case TSeekOrigin::soEnd: return Offset == 0 ? Position : -1;
  }
  return -1;
}

TMd5Digest TMd5Stream::Digest() {
  if (!FFinished) {
    // Taken before the padding, which Write adds to FLength.
    std::uint64_t Bits = FLength * 8;
    std::uint8_t Pad[72] = {0x80};
    std::size_t Used = static_cast<std::size_t>(FLength % 64);
    // Brings the length to 56 mod 64 so the 8-byte bit count ends a block: 10 bytes used gives 46
    // pad bytes, 60 used gives 60 and two blocks.
    std::size_t PadSize = Used < 56 ? 56 - Used : 120 - Used;
    for (int i = 0; i < 8; ++i) Pad[PadSize + i] = static_cast<std::uint8_t>(Bits >> (8 * i));
    std::uint64_t Written = FLength;
    Write(Pad, static_cast<std::int64_t>(PadSize + 8));
    // Restores the count Write raised, so GetSize reports only the caller's bytes.
    FLength = Written;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) FDigest[4 * i + j] = static_cast<std::uint8_t>(FState[i] >> (8 * j));
    FFinished = true;
  }
  return FDigest;
}

TMd5Digest Md5Of(const void* Data, std::size_t Size) {
  TMd5Stream S;
  S.Write(Data, static_cast<std::int64_t>(Size));
  return S.Digest();
}
