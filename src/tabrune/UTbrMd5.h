// A write-only stream that computes the MD5 digest (RFC 1321) of everything
// written to it: the identifier of a picture in the drawing group's store.
#pragma once

#include <array>
#include <cstdint>

#include "Classes.h"

using TMd5Digest = std::array<std::uint8_t, 16>;

class TMd5Stream : public TStream {
public:
  TMd5Stream();

  // Nothing can be read back: 0 bytes.
  std::int64_t Read(void* Buffer, std::int64_t Count) override { return 0; }
  // Takes every byte into the digest.
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  // The position is the number of bytes written; asking where it is (or
  // where its end is) works, moving it does not (-1).
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(FLength); }

  // The digest of everything written. Ends the stream: later writes are
  // refused (0 bytes written) and the digest stays as it is.
  TMd5Digest Digest();

private:
  void Transform(const std::uint8_t* Block);

  std::array<std::uint32_t, 4> FState;
  std::array<std::uint8_t, 64> FBuffer{};
  std::uint64_t FLength = 0;  // bytes written
  bool FFinished = false;
  TMd5Digest FDigest{};
};

// The digest of a block of bytes.
TMd5Digest Md5Of(const void* Data, std::size_t Size);
