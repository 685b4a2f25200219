// Volumes made to claim far more than they hold: the scan and the reads of
// found files cost what the image holds, not what its records claim. The
// program counts the bytes it holds through operator new (AllocationPeak).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "AllocationPeak.h"
#include "FSCommonStream.h"
#include "NTFSTestImage.h"
#include "TestSupport.h"
#include "Volumes.h"
#include "xFATUnit.h"
#include "xNTFSUnit.h"
#include "xdiskio.h"

namespace {

using ntfstest::TBytes;

// An image file mapped to a drive letter while it lives.
class TMappedImage {
public:
  TMappedImage(char Letter, const std::string& Path) : FLetter(Letter) { platform::MapDrive(Letter, Path); }
  ~TMappedImage() {
    SetReadPieceObserver(nullptr);
    CloseVolume();
    platform::UnmapDrive(FLetter);
  }
  std::uint8_t Drive() const { return static_cast<std::uint8_t>(FLetter - 64); }

private:
  char FLetter;
};

// Sectors read from the volume while it lives.
class TReadCount {
public:
  TReadCount() {
    SetReadPieceObserver([this](std::uint64_t, std::uint32_t Count) { Sectors += Count; });
  }
  ~TReadCount() { SetReadPieceObserver(nullptr); }
  std::uint64_t Sectors = 0;
};

std::string Save(const std::string& Path, const TBytes& Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  return Path;
}

// A folder entry of a FAT folder, deleted or live, starting at Cluster.
void PutFolder(TBytes& Image, std::size_t At, const char* Name11, std::uint16_t Cluster, bool Deleted = true) {
  std::memcpy(&Image[At], Name11, 11);
  if (Deleted) Image[At] = 0xE5;
  Image[At + 11] = 0x10;
  PutLE(Image, At + 24, (40 << 9) | (1 << 5) | 2, 2);  // 2020-01-02
  PutLE(Image, At + 26, Cluster, 2);
}

// A FAT16 image of 256 sectors whose boot sector claims 0xFFFFFFF0 sectors
// (about 2 TB), with a FAT that says every cluster is free, a root folder
// holding one deleted folder at cluster 2, and a data area of Clusters
// clusters each full of deleted folders, every one with its own name and
// all of them starting at cluster 2. With LiveToo, the root's folder and
// every other one of those are live.
TBytes SelfListingFAT(std::size_t Clusters, bool LiveToo) {
  constexpr std::size_t Sectors = 256;
  const std::size_t FatSectors = Sectors - 2 - Clusters;  // boot sector, root folder
  TBytes Image(Sectors * 512);
  Image[0] = 0xEB, Image[1] = 0x3C, Image[2] = 0x90;
  PutLE(Image, 11, 512, 2);
  PutLE(Image, 13, 1, 1);   // sectors per cluster
  PutLE(Image, 14, 1, 2);   // reserved
  PutLE(Image, 16, 1, 1);   // FATs
  PutLE(Image, 17, 16, 2);  // root entries: one sector
  PutLE(Image, 21, 0xF8, 1);
  PutLE(Image, 22, FatSectors, 2);
  PutLE(Image, 32, 0xFFFFFFF0, 4);
  std::memcpy(&Image[54], "FAT16   ", 8);
  PutLE(Image, 512, 0xFFFFFFF8, 4);  // the FAT's own two entries; every cluster free
  const std::size_t Root = (1 + FatSectors) * 512;
  PutFolder(Image, Root, "DIR        ", 2, !LiveToo);
  for (std::size_t i = 0; i < Clusters * 16; ++i) {
    char Name[16];
    std::snprintf(Name, sizeof Name, "F%05u     ", static_cast<unsigned>(i % 100000));
    PutFolder(Image, Root + 512 + i * 32, Name, 2, !(LiveToo && i % 2 == 1));
  }
  return Image;
}

TEST(CraftedFAT, AFolderClusterIsWalkedOnceByDeletedFoldersAndOnceByLiveOnes) {
  // The smallest form, the whole image of it (3,440 entries), and the whole
  // image with live folders among them.
  struct {
    std::size_t Clusters;
    bool LiveToo;
  } Cases[] = {{2, false}, {215, false}, {215, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Clusters << (C.LiveToo ? " with live folders" : ""));
    qbtest::TTempDir Dir;
    const TBytes Image = SelfListingFAT(C.Clusters, C.LiveToo);
    TMappedImage Mapped('J', Save(Dir.File("self.img"), Image));
    TFATBase FS;
    FS.DriveNumber = Mapped.Drive();
    ASSERT_TRUE(FS.ReadDiskInfo());
    EXPECT_EQ(FS.DiskInfo.TotalSector, 0xFFFFFFF0u);
    // The walk may read the image, not the volume the boot sector claims.
    EXPECT_EQ(FS.WalkBudget(), 256u);

    std::vector<std::string> Status;
    int Files = 0;
    FS.OnStatus = [&](const std::string& T) { Status.push_back(T); };
    FS.OnFileFound = [&](TFileRecord&) { ++Files; };
    TReadCount Read;
    qbtest::ResetAllocationPeak();
    FS.ScanFolder(FS.DiskInfo.RootStart);
    const std::size_t Peak = qbtest::AllocationPeak();

    EXPECT_EQ(Files, 0);
    // The root, its deleted folder once, and each entry of that folder once:
    // those point at cluster 2, which the deleted folder has walked, and list
    // nothing more. A live DIR reads cluster 2 as a live folder (the FAT ends
    // its chain there), once, and its first deleted entry reads the clusters
    // from 2 on as a deleted folder, once; the rest list nothing more.
    const std::string DirName = C.LiveToo ? "DIR" : "?IR";
    std::vector<std::string> WantStatus{"Scanning Folder: J:\\", "Scanning Folder: J:\\" + DirName + "\\"};
    if (C.LiveToo) WantStatus.push_back("Scanning Folder: J:\\DIR\\?00000\\");
    ASSERT_EQ(FS.FileList.Count(), static_cast<int>(2 + C.Clusters * 16 + (C.LiveToo ? 16 : 0)));
    EXPECT_EQ(FS.FileList[1]->FileName, DirName);
    EXPECT_EQ(std::count_if(FS.FileList.Storage().begin(), FS.FileList.Storage().end(),
                            [&](const auto& R) { return R->FileName == DirName; }),
              1);
    // The image is far shorter than the volume its boot sector describes.
    WantStatus.insert(WantStatus.begin(), CutShortText(FS));
    EXPECT_EQ(Status, WantStatus);
    EXPECT_EQ(FS.HeldSectors, 256u);
    for (std::size_t c = 2; c < 2 + C.Clusters; ++c) EXPECT_TRUE(FS.Walked(c)) << c;
    // No more sectors read than the image has, and memory in proportion to it.
    EXPECT_LE(Read.Sectors, 256u);
    EXPECT_LT(Peak, 16 * Image.size());
  }
}

// ---------------------------------------------------------------- NTFS

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
// What the hex page shows of a file: its first 300 KB.
constexpr std::int64_t HexPageBytes = 307200;

// Checks what is written to it against the expected bytes, keeping none.
class TCheckedSink : public TStream {
public:
  explicit TCheckedSink(TBytes Head) : FHead(std::move(Head)) {}
  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    const auto* B = static_cast<const std::uint8_t*>(Buffer);
    for (std::int64_t i = 0; i < Count;) {
      const std::int64_t At = FPosition + i;
      if (At < static_cast<std::int64_t>(FHead.size())) {
        Differ += B[i] != FHead[static_cast<std::size_t>(At)];
        ++i;
        continue;
      }
      const std::int64_t N = std::min<std::int64_t>(Count - i, sizeof Zeros);
      Differ += std::memcmp(B + i, Zeros, static_cast<std::size_t>(N)) != 0;
      i += N;
    }
    FPosition += Count;
    return Count;
  }
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    return FPosition = Origin == TSeekOrigin::soCurrent ? FPosition + Offset : Offset;
  }
  std::int64_t Differ = 0;

private:
  TBytes FHead;
  std::int64_t FPosition = 0;
  static inline const std::uint8_t Zeros[65536] = {};
};

// A compressed chunk of 4,096 copies of one byte: the byte and one back-reference.
TBytes RepeatChunk(std::uint8_t Byte) { return {0x03, 0xB0, 0x02, Byte, 0xFC, 0x0F}; }

TEST(CraftedNTFS, ACompressedFileClaimingAGibibyteCostsWhatItStores) {
  // 220 clusters of 512 bytes (110 KB). The file: one stored cluster with a
  // unit's LZNT1 data, then one sparse run of 16,777,215 clusters; its
  // record claims 1 GiB.
  ntfstest::TTestVolume V(1, 220);
  V.SetMft({{4, 64}});
  V.AddSystemRecords(2);
  TBytes Lznt = RepeatChunk('Q');
  ntfstest::Append(Lznt, RepeatChunk('R'));
  std::copy(Lznt.begin(), Lznt.end(), V.Cluster(100).begin());
  V.PutRecord(30, ntfstest::MakeRecord(0, {ntfstest::StandardInformation(ntfstest::FileTime2020),
                                           ntfstest::FileName(5, u"packed.bin"),
                                           ntfstest::NonResidentData({{100, 1}, {-1, 16777215}}, GiB, true)}));
  qbtest::TTempDir Dir;
  TMappedImage Mapped('Q', V.Save(Dir.File("packed.img")));
  TNTFSBase FS;
  FS.DriveNumber = Mapped.Drive();
  std::vector<TFileRecord> Found;
  FS.OnFileFound = [&](TFileRecord& R) { Found.push_back(R); };
  ASSERT_TRUE(FS.ReadBootSector());
  ASSERT_TRUE(FS.ScanMft());
  ASSERT_EQ(Found.size(), 1u);
  const TFileRecord& File = Found[0];
  EXPECT_EQ(File.FileName, "packed.bin");
  EXPECT_TRUE(File.Compressed);
  ASSERT_EQ(File.FileSize, GiB);

  TBytes Unit(4096, 'Q');
  Unit.insert(Unit.end(), 4096, 'R');
  {
    // The hex page: the first 300 KB, from the one stored cluster.
    qbtest::ResetAllocationPeak();
    TXFileStream Stream(File, FS);
    TBytes Page(HexPageBytes);
    TReadCount Read;
    ASSERT_EQ(Stream.Read(Page.data(), HexPageBytes), HexPageBytes);
    EXPECT_LT(qbtest::AllocationPeak(), 2u << 20);
    EXPECT_TRUE(std::equal(Unit.begin(), Unit.end(), Page.begin()));
    EXPECT_EQ(std::count(Page.begin() + 8192, Page.end(), 0), HexPageBytes - 8192);
    EXPECT_EQ(Read.Sectors, 1u);
  }
  {
    // The recovery: all of it, the stored unit and then zeros.
    qbtest::ResetAllocationPeak();
    TXFileStream Stream(File, FS);
    TCheckedSink Sink(Unit);
    EXPECT_EQ(Sink.CopyFrom(Stream, 0), static_cast<std::int64_t>(GiB));
    EXPECT_EQ(Sink.Differ, 0);
    EXPECT_LT(qbtest::AllocationPeak(), 2u << 20);
    // The data ends 4,096 bytes past its size, as it always has.
    std::uint8_t Byte = 0xFF;
    Stream.Seek(static_cast<std::int64_t>(GiB + 4095), TSeekOrigin::soBeginning);
    EXPECT_EQ(Stream.Read(&Byte, 1), 1);
    EXPECT_EQ(Byte, 0);
    EXPECT_EQ(Stream.Read(&Byte, 1), 0);
  }
}

}  // namespace
