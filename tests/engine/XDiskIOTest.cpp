#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "TestSupport.h"
#include "Volumes.h"
#include "xdiskio.h"

namespace {

TEST(XDiskIO, LongReadsGoInPiecesOf128SectorsInOrder) {
  qbtest::TTempDir Dir;
  std::string Img = Dir.File("v.img");
  {
    std::vector<std::uint8_t> Data(512 * 400);
    for (std::size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<std::uint8_t>(i / 512);
    std::ofstream(Img, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), Data.size());
  }
  platform::MapDrive('R', Img);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> Pieces;
  SetReadPieceObserver([&](std::uint64_t S, std::uint32_t N) { Pieces.emplace_back(S, N); });
  std::vector<std::uint8_t> Buf(512 * 300);
  ASSERT_TRUE(ReadSectors('R' - 64, 10, 300, Buf));
  SetReadPieceObserver(nullptr);
  EXPECT_EQ(Pieces, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{10, 128}, {138, 128}, {266, 44}}));
  for (std::size_t s = 0; s < 300; ++s) ASSERT_EQ(Buf[s * 512 + 7], static_cast<std::uint8_t>(10 + s)) << s;

  // A buffer too small for the request, and a read past the end, fail.
  std::vector<std::uint8_t> Small(512 * 2 - 1);
  EXPECT_FALSE(ReadSectors('R' - 64, 0, 2, Small));
  EXPECT_FALSE(ReadSectors('R' - 64, 399, 2, Buf));
  // Volumes are never opened for writing.
  EXPECT_FALSE(OpenVolume('R' - 64, false));
  platform::UnmapDrive('R');
  // The letter now stands for nothing.
  EXPECT_FALSE(ReadSectors('R' - 64, 0, 1, Buf));
}

TEST(XDiskIO, SectorsBeyond4GiBOnASparseImage) {
  qbtest::TTempDir Dir;
  std::string Img = Dir.File("big.img");
  int Fd = ::open(Img.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(Fd, 0);
  const char Mark[] = "beyond four gibibytes";
  // Sector 0x00800000 of 512 bytes starts at 4 GiB.
  ASSERT_EQ(::pwrite(Fd, Mark, sizeof Mark, 0x100000000LL), static_cast<ssize_t>(sizeof Mark));
  ASSERT_EQ(::ftruncate(Fd, 0x100000000LL + 1024 * 1024), 0);
  ::close(Fd);
  platform::MapDrive('S', Img);
  std::vector<std::uint8_t> Buf(512);
  ASSERT_TRUE(ReadSectors('S' - 64, 0x00800000, 1, Buf));
  EXPECT_STREQ(reinterpret_cast<const char*>(Buf.data()), Mark);
  platform::UnmapDrive('S');
}

TEST(XDiskIO, ReadingAVolumeNeverChangesIt) {
  qbtest::TTempDir Dir;
  std::string Img = qbtest::UnpackFixture("basic-ntfs", Dir.Path());
  ASSERT_FALSE(Img.empty());
  std::string Before = qbtest::Sha256OfFile(Img);
  platform::MapDrive('V', Img);
  std::vector<std::uint8_t> Buf(512 * 1000);
  std::uint64_t Sectors = qbtest::ReadFileBytes(Img).size() / 512;
  for (std::uint64_t S = 0; S + 1000 <= Sectors; S += 1000) ASSERT_TRUE(ReadSectors('V' - 64, S, 1000, Buf));
  TDriveGeometry G;
  ASSERT_TRUE(GetDriveGeometry('V' - 64, G));
  EXPECT_EQ(G.BytesPerSector, 512u);
  CloseVolume();
  platform::UnmapDrive('V');
  EXPECT_EQ(qbtest::Sha256OfFile(Img), Before);
}

}  // namespace
