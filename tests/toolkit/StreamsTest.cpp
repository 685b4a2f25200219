#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "Classes.h"
#include "TestSupport.h"

namespace {

// A source that delivers fewer bytes than it claims to have.
class TShortStream : public TStream {
public:
  explicit TShortStream(std::int64_t Real) : FReal(Real) {}
  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    std::int64_t N = std::min(Count, FReal - FPos);
    if (N <= 0) return 0;
    std::memset(Buffer, 'x', static_cast<std::size_t>(N));
    FPos += N;
    ++Reads;
    return N;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == TSeekOrigin::soEnd) return FPos = 1000000;
    if (Origin == TSeekOrigin::soCurrent) return FPos += Offset;
    return FPos = Offset;
  }
  int Reads = 0;

private:
  std::int64_t FReal;
  std::int64_t FPos = 0;
};

TEST(Streams, MemoryStreamReadWriteSeek) {
  TMemoryStream M;
  EXPECT_EQ(M.Write("abcdef", 6), 6);
  EXPECT_EQ(M.Size(), 6);
  EXPECT_EQ(M.Position(), 6);
  EXPECT_EQ(M.Seek(-2, TSeekOrigin::soEnd), 4);
  char B[8] = {};
  EXPECT_EQ(M.Read(B, 8), 2);
  EXPECT_STREQ(B, "ef");
  EXPECT_EQ(M.Seek(1, TSeekOrigin::soBeginning), 1);
  EXPECT_EQ(M.Seek(2, TSeekOrigin::soCurrent), 3);
  EXPECT_EQ(M.Seek(-10, TSeekOrigin::soCurrent), -1);
  // Writing past the end grows the stream with zeros in between.
  M.Seek(10, TSeekOrigin::soBeginning);
  M.Write("z", 1);
  EXPECT_EQ(M.Size(), 11);
  EXPECT_EQ(M.Bytes()[8], 0);
}

TEST(Streams, CopyFromCopiesInBlocksAndFailsOnShortSource) {
  TMemoryStream Src;
  std::vector<std::uint8_t> Data(150000);
  for (std::size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<std::uint8_t>(i * 7);
  Src.Write(Data.data(), static_cast<std::int64_t>(Data.size()));
  TMemoryStream Dst;
  // Count 0 copies the whole source from its start.
  EXPECT_EQ(Dst.CopyFrom(Src, 0), 150000);
  EXPECT_EQ(Dst.Bytes(), Data);

  TShortStream Short(100000);
  TMemoryStream Dst2;
  try {
    Dst2.CopyFrom(Short, 150000);
    FAIL() << "no error";
  } catch (const EReadError& E) {
    EXPECT_STREQ(E.what(), "Stream read error");
  }
  // One whole block of 61,440 bytes was read and written before the short one.
  EXPECT_EQ(Dst2.Size(), TStream::CopyBlockSize);
}

TEST(Streams, ReadStreamRestSeesMemoryAndReadsOthersUpToALimit) {
  TMemoryStream M;
  M.Write("abcdef", 6);
  M.SetPosition(2);
  std::vector<std::uint8_t> Copy;
  std::span<const std::uint8_t> Bytes;
  ASSERT_TRUE(ReadStreamRest(M, 1, Copy, Bytes));
  // No copy and no limit for a memory stream: its own bytes from the position.
  EXPECT_TRUE(Copy.empty());
  EXPECT_EQ(Bytes.data(), M.Bytes().data() + 2);
  EXPECT_EQ(Bytes.size(), 4u);
  EXPECT_EQ(M.Position(), 2);

  TShortStream Other(150000);
  ASSERT_TRUE(ReadStreamRest(Other, 1 << 20, Copy, Bytes));
  EXPECT_EQ(Copy.size(), 150000u);
  EXPECT_EQ(Bytes.data(), Copy.data());
  EXPECT_EQ(Bytes.size(), 150000u);

  // Once the limit is read and more may follow: false, and back where it was.
  TShortStream Large(150000);
  Large.SetPosition(10);
  EXPECT_FALSE(ReadStreamRest(Large, 65536, Copy, Bytes));
  EXPECT_TRUE(Bytes.empty());
  EXPECT_EQ(Large.Position(), 10);
}

TEST(Streams, FileStreamCreateReadAndRefusals) {
  qbtest::TTempDir Dir;
  std::string Path = Dir.File("a.bin");
  {
    TFileStream F(Path, fmCreate);
    F.WriteBuffer("0123456789", 10);
  }
  {
    TFileStream F(Path, fmOpenRead);
    EXPECT_EQ(F.Size(), 10);
    char B[4] = {};
    F.Seek(6, TSeekOrigin::soBeginning);
    F.ReadBuffer(B, 4);
    EXPECT_EQ(std::string(B, 4), "6789");
    EXPECT_THROW(F.ReadBuffer(B, 1), EReadError);
    // Opened for reading: writing does nothing.
    EXPECT_EQ(F.Write("x", 1), 0);
  }
  EXPECT_THROW(TFileStream(Dir.File("missing"), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(Path, fmCreate | fmExclusive), EFCreateError);
  // A symbolic link at the target is refused with fmNoFollow.
  std::string Link = Dir.File("link");
  ASSERT_EQ(symlink(Path.c_str(), Link.c_str()), 0);
  EXPECT_THROW(TFileStream(Link, fmCreate | fmNoFollow), EFCreateError);
  EXPECT_EQ(qbtest::ReadFileBytes(Path).size(), 10u);
}

TEST(Streams, AFailedCloseIsReported) {
  qbtest::TTempDir Dir;
  std::string Path = Dir.File("c.bin");
  TFileStream F(Path, fmCreate);
  F.WriteBuffer("abc", 3);
  F.Close();  // kept: no error
  F.Close();  // already closed: nothing to do
  EXPECT_EQ(qbtest::ReadFileBytes(Path).size(), 3u);
  // A descriptor the system no longer knows stands for a close that fails.
  const int Gone = ::dup(0);
  ASSERT_GE(Gone, 0);
  ::close(Gone);
  TFileStream Lost(Gone, Path);
  try {
    Lost.Close();
    ADD_FAILURE() << "no error";
  } catch (const EStreamError& E) {
    EXPECT_NE(std::string(E.what()).find("Cannot close file \"" + Path + "\""), std::string::npos) << E.what();
  }
}

}  // namespace
