// The program's use of zlib (the PNG picture class, the spreadsheet's
// compressed metafiles): one inflating and one deflating stream, each ended
// when it goes out of scope.
#pragma once

#include <zlib.h>

#include <cstdint>

namespace pngzlib {

// A zlib stream record for inflating. Init gives zlib's result code.
class TZInflate {
public:
  TZInflate() = default;
  ~TZInflate();
  TZInflate(const TZInflate&) = delete;
  TZInflate& operator=(const TZInflate&) = delete;

  int Init();
  // Inflates without flushing from Z's input into its output.
  int Inflate() { return inflate(&Z, Z_NO_FLUSH); }

  z_stream Z{};

private:
  bool FStarted = false;
};

// A zlib stream record for deflating at a level (0 to 9).
class TZDeflate {
public:
  TZDeflate() = default;
  ~TZDeflate();
  TZDeflate(const TZDeflate&) = delete;
  TZDeflate& operator=(const TZDeflate&) = delete;

  int Init(int Level);
  // Z_NO_FLUSH while input remains, Z_FINISH at the end.
  int Deflate(int Flush) { return deflate(&Z, Flush); }

  z_stream Z{};

private:
  bool FStarted = false;
};

// The running CRC of a chunk: Crc32Update(0xFFFFFFFF, name) and then the
// data; the stored value is the result with all bits inverted.
std::uint32_t Crc32Update(std::uint32_t Crc, const std::uint8_t* Bytes, std::size_t Count);

}  // namespace pngzlib
