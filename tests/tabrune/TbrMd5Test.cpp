/*
 * Checks TMd5Stream and Md5Of against the RFC 1321 test vectors, both in one call and written in
 * pieces of 1, 8, 15 and so on up to 64 bytes. It also checks that the stream is write-only. Reads
 * give 0 and seeking gives -1, a digest can be taken twice, and a write after the digest is
 * refused.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "UTbrMd5.h"

namespace {

std::string Hex(const TMd5Digest& D) {
  std::string Out;
  // Two hex digits plus the terminating null.
  char Buf[3];
  for (std::uint8_t B : D) {
    std::snprintf(Buf, sizeof Buf, "%02x", B);
    Out += Buf;
  }
  return Out;
}

}  // namespace

// The test suite of RFC 1321, written in one piece and in pieces of every size.
TEST(Md5Stream, RfcVectors) {
  struct {
    const char* Text;
    const char* Digest;
  } Cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& C : Cases) {
    std::string T = C.Text;
    EXPECT_EQ(Hex(Md5Of(T.data(), T.size())), C.Digest) << T;
    // Steps of 7 from 1 give pieces that straddle the 64-byte block boundary; empty text writes
    // nothing at all.
    for (std::size_t Piece = 1; Piece <= 65; Piece += 7) {
      TMd5Stream S;
      for (std::size_t At = 0; At < T.size(); At += Piece) {
        // The last piece may be shorter: 80 characters in pieces of 50 are written as 50, then 30.
        std::size_t N = std::min(Piece, T.size() - At);
        EXPECT_EQ(S.Write(T.data() + At, static_cast<std::int64_t>(N)), static_cast<std::int64_t>(N));
      }
      EXPECT_EQ(S.Position(), static_cast<std::int64_t>(T.size()));
      EXPECT_EQ(Hex(S.Digest()), C.Digest) << T << " in pieces of " << Piece;
    }
  }
}

TEST(Md5Stream, WriteOnly) {
  TMd5Stream S;
  S.WriteBuffer("abc", 3);
  char Buf[4] = {};
  EXPECT_EQ(S.Read(Buf, 4), 0);
  EXPECT_EQ(S.Position(), 3);
  EXPECT_EQ(S.Size(), 3);
  EXPECT_EQ(S.Seek(0, TSeekOrigin::soBeginning), -1);
  // Padding blocks of 55, 56 and 64 bytes, and a digest taken twice.
  EXPECT_EQ(Hex(S.Digest()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Hex(S.Digest()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(S.Size(), 3);
  // After a digest the stream accepts no more bytes.
  EXPECT_EQ(S.Write("d", 1), 0);
  // MD5 padding needs one byte plus an 8-byte length. 55 bytes is the most that fits in one block,
  // 56 spills into a second block, and 64 fills a block exactly.
  std::string A55(55, 'a'), A56(56, 'a'), A64(64, 'a');
  EXPECT_EQ(Hex(Md5Of(A55.data(), A55.size())), "ef1772b6dff9a122358552954ad0df65");
  EXPECT_EQ(Hex(Md5Of(A56.data(), A56.size())), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(Hex(Md5Of(A64.data(), A64.size())), "014842d480b571495a4a0363793f7367");
}
