#include <gtest/gtest.h>

#include <cerrno>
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

TEST(XDiskIO, SectorsBeyond4GiBAreReadAtTheirFullOffset) {
  // The offsets the volume is asked for, seen before the read: no image of
  // 4 GiB is needed (the read itself fails, past the end of a small one).
  qbtest::TTempDir Dir;
  std::string Img = Dir.File("small.img");
  std::ofstream(Img) << std::string(4096, 'a');
  platform::MapDrive('S', Img);
  std::vector<std::pair<std::uint64_t, std::size_t>> Reads;
  platform::SetVolumeReadObserver([&](std::uint64_t Offset, std::size_t Bytes) { Reads.emplace_back(Offset, Bytes); });
  std::vector<std::uint8_t> Buf(512 * 2);
  EXPECT_FALSE(ReadSectors('S' - 64, 0x00800000, 1, Buf));
  EXPECT_FALSE(ReadSectors('S' - 64, 0x1234567890ULL, 2, Buf));
  EXPECT_TRUE(ReadSectors('S' - 64, 7, 1, Buf));
  platform::SetVolumeReadObserver(nullptr);
  platform::UnmapDrive('S');
  // Sector 0x00800000 of 512 bytes starts at 4 GiB.
  EXPECT_EQ(Reads, (std::vector<std::pair<std::uint64_t, std::size_t>>{
                       {0x100000000ULL, 512}, {0x1234567890ULL * 512, 1024}, {7 * 512, 512}}));
  EXPECT_FALSE(ReadSectors('S' - 64, ~std::uint64_t{0} / 256, 1, Buf));  // no offset that overflows
}

TEST(XDiskIO, OnADeviceWithLargerSectorsPiecesReadTheEnclosingSectors) {
  qbtest::TTempDir Dir;
  std::string Img = Dir.File("v.img");
  {
    std::vector<std::uint8_t> Data(512 * 520);  // 260 KiB: four whole sectors of 64 KiB and a bit
    for (std::size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<std::uint8_t>(i / 512 + i % 512);
    std::ofstream(Img, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), Data.size());
  }
  platform::MapDrive('R', Img);
  for (std::uint32_t DeviceSector : {4096u, 65536u}) {
    SCOPED_TRACE(DeviceSector);
    qbtest::TLargeSectors Large(DeviceSector);
    EXPECT_EQ(DriveBytesPerSector('R' - 64), DeviceSector);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> Pieces;
    std::vector<std::pair<std::uint64_t, std::size_t>> Reads;
    SetReadPieceObserver([&](std::uint64_t S, std::uint32_t N) { Pieces.emplace_back(S, N); });
    platform::SetVolumeReadObserver([&](std::uint64_t Offset, std::size_t Bytes) { Reads.emplace_back(Offset, Bytes); });
    // Every start and length, aligned or not, reads the same bytes as on a
    // device of 512-byte sectors.
    for (std::uint64_t First : {0u, 1u, 7u, 8u, 10u, 127u, 199u}) {
      for (std::uint32_t Count : {1u, 2u, 9u, 128u, 129u, 200u}) {
                std::vector<std::uint8_t> Buf(512 * Count, 0xEE);
        ASSERT_TRUE(ReadSectors('R' - 64, First, Count, Buf)) << First << "+" << Count;
        for (std::size_t i = 0; i < Buf.size(); ++i) {
          const std::size_t At = First * 512 + i;
          ASSERT_EQ(Buf[i], static_cast<std::uint8_t>(At / 512 + At % 512)) << First << "+" << Count << " at " << i;
        }
      }
    }
    for (const auto& [Offset, Bytes] : Reads) {
      EXPECT_EQ(Offset % DeviceSector, 0u);
      EXPECT_EQ(Bytes % DeviceSector, 0u);
      EXPECT_LE(Bytes, 65536u);
    }
    if (DeviceSector == 4096) {
      Pieces.clear();
      std::vector<std::uint8_t> Buf(512 * 300);
      ASSERT_TRUE(ReadSectors('R' - 64, 10, 300, Buf));
      // The first piece stops where the staging buffer ends with its enclosing sectors.
      EXPECT_EQ(Pieces, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{10, 126}, {136, 128}, {264, 46}}));
    }
    SetReadPieceObserver(nullptr);
    platform::SetVolumeReadObserver(nullptr);
    // The device ends at its last whole sector: 520 of 512 bytes hold 65 of
    // 4,096 but only 4 of 65,536.
    const std::uint64_t End = DeviceSector == 4096 ? 520 : 512;
    std::vector<std::uint8_t> Buf(512);
    EXPECT_TRUE(ReadSectors('R' - 64, End - 1, 1, Buf));
    EXPECT_FALSE(ReadSectors('R' - 64, End, 1, Buf));
  }
  platform::UnmapDrive('R');
}

TEST(XDiskIO, AFailedOpenOrReadTellsWhy) {
  qbtest::TTempDir Dir;
  std::vector<std::uint8_t> Buf(512);
  platform::MapDrive('R', Dir.File("missing.img"));
  EXPECT_FALSE(ReadSectors('R' - 64, 0, 1, Buf));
  EXPECT_EQ(LastVolumeError(), ENOENT);
  platform::MapDrive('R', Dir.Path());
  EXPECT_FALSE(ReadSectors('R' - 64, 0, 1, Buf));
  EXPECT_EQ(LastVolumeError(), ENOTBLK);
  std::ofstream(Dir.File("v.img")) << std::string(1024, 'v');
  platform::MapDrive('R', Dir.File("v.img"));
  EXPECT_FALSE(ReadSectors('R' - 64, 2, 1, Buf));
  EXPECT_EQ(LastVolumeError(), 0);  // past the end
  SetReadPieceFailure([](std::uint64_t, std::uint32_t) { return true; });
  EXPECT_FALSE(ReadSectors('R' - 64, 0, 1, Buf));
  EXPECT_EQ(LastVolumeError(), EIO);
  SetReadPieceFailure(nullptr);
  EXPECT_TRUE(ReadSectors('R' - 64, 1, 1, Buf));
  EXPECT_EQ(LastVolumeError(), 0);
  platform::UnmapDrive('R');
  EXPECT_FALSE(ReadSectors('R' - 64, 0, 1, Buf));
  EXPECT_EQ(LastVolumeError(), ENODEV);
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
