/*
 * Wraps zlib's inflate and deflate streams so that each is ended by its destructor only when its
 * Init succeeded, and feeds zlib's crc32 a running value in pieces.
 */
#include "pngzlib.h"

#include <algorithm>

namespace pngzlib {

TZInflate::~TZInflate() {
  if (FStarted) inflateEnd(&Z);
}

int TZInflate::Init() {
  Z = z_stream{};
  int Result = inflateInit(&Z);
  FStarted = Result == Z_OK;
  return Result;
}

TZDeflate::~TZDeflate() {
  if (FStarted) deflateEnd(&Z);
}

int TZDeflate::Init(int Level) {
  Z = z_stream{};
  int Result = deflateInit(&Z, std::clamp(Level, 0, 9));
  FStarted = Result == Z_OK;
  return Result;
}

std::uint32_t Crc32Update(std::uint32_t Crc, const std::uint8_t* Bytes, std::size_t Count) {
  // zlib's crc32 keeps the register inverted between calls; ours is not.
  uLong Z = ~Crc & 0xFFFFFFFFu;
  while (Count > 0) {
    // Pieces of at most 2^30 bytes keep each length within zlib's uInt.
    uInt Piece = static_cast<uInt>(std::min<std::size_t>(Count, 1u << 30));
    Z = crc32(Z, Bytes, Piece);
    Bytes += Piece;
    Count -= Piece;
  }
  return ~static_cast<std::uint32_t>(Z);
}

}  // namespace pngzlib
