// The FAT reader against volumes made by mkfs.vfat and mtools: every file the
// fixture script deleted is found once, with its folder, name, size and date,
// and the clusters given for it hold its content; a file that recovery
// cannot read whole is Poor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "Classes.h"
#include "FSCommonStream.h"
#include "TestSupport.h"
#include "Volumes.h"
#include "xFATUnit.h"

namespace {

struct TFixture {
  const char* Name;
  std::uint8_t Type;
  std::size_t MinDeleted;
};

void PrintTo(const TFixture& F, std::ostream* Os) { *Os << F.Name; }

class FATFixture : public ::testing::TestWithParam<TFixture> {
protected:
  static constexpr char Letter = 'K';
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    Image = qbtest::UnpackFixture(GetParam().Name, Dir.Path());
    ASSERT_FALSE(Image.empty());
    platform::MapDrive(Letter, Image);
    FS.DriveNumber = Letter - 'A' + 1;
  }
  void TearDown() override { platform::UnmapDrive(Letter); }

  qbtest::TTempDir Dir;
  std::string Image;
  TFATBase FS;
};

std::vector<std::uint8_t> ReadFileData(TFATBase& FS, const TFileRecord& R) {
  TFileClusterList List;
  FS.GetFileClusterList(R, List);
  const std::size_t ClusterBytes = FS.GetSectorPerCluster() * TFATBase::SectorSize;
  std::vector<std::uint8_t> Data(List.size() * ClusterBytes);
  for (std::size_t i = 0; i < List.size(); ++i) {
    std::span<std::uint8_t> Part(Data.data() + i * ClusterBytes, ClusterBytes);
    if (!MReadSector(FS, FS.ClusterToSector(static_cast<std::uint64_t>(List[i])), FS.GetSectorPerCluster(), Part))
      return {};
  }
  Data.resize(std::min<std::size_t>(Data.size(), R.FileSize));
  return Data;
}

TEST_P(FATFixture, EveryDeletedFileIsFoundOnceWithItsFolderNameSizeDateAndContent) {
  ASSERT_TRUE(FS.ReadDiskInfo());
  EXPECT_EQ(FS.FATType, GetParam().Type);
  std::vector<TFileRecord> Found;
  std::vector<std::string> Status;
  FS.OnFileFound = [&](TFileRecord& R) { Found.push_back(R); };
  FS.OnStatus = [&](const std::string& S) { Status.push_back(S); };
  FS.ScanFolder(FS.DiskInfo.RootStart);
  ASSERT_FALSE(Status.empty());
  EXPECT_EQ(Status.front(), std::string("Scanning Folder: ") + Letter + ":\\");

  std::map<std::pair<std::string, std::string>, std::vector<const TFileRecord*>> ByPlace;
  for (const TFileRecord& R : Found) ByPlace[{R.FolderPath(), GetDisplayName(R)}].push_back(&R);

  std::size_t Expected = 0, Checked = 0;
  for (const qbtest::TManifestEntry& E : qbtest::ReadManifest(GetParam().Name)) {
    if (E.State != "deleted") continue;
    const std::string Folder = std::string(1, Letter) + ":" + E.Folder;
    auto It = ByPlace.find({Folder, qbtest::FATScanName(E)});
    ++Expected;
    ASSERT_TRUE(It != ByPlace.end()) << "not found: " << Folder << qbtest::FATScanName(E);
    ASSERT_EQ(It->second.size(), 1u) << Folder << E.Name;
    const TFileRecord& R = *It->second.front();
    EXPECT_TRUE(R.Deleted);
    EXPECT_FALSE(R.IsDirectory);
    EXPECT_EQ(R.FileSize, E.Size) << E.Name;
    EXPECT_EQ(DateTimeToUnixLocal(R.Modified), E.MTime) << E.Name;
    if (qbtest::HasNote(E, "overwritten")) {
      EXPECT_EQ(R.Condition, fcPoor) << E.Name;
      continue;
    }
    if (E.Size > 0) {
      EXPECT_EQ(R.Condition, fcGood) << E.Name;
    }
    std::vector<std::uint8_t> Data = ReadFileData(FS, R);
    ASSERT_EQ(Data.size(), E.Size) << E.Name;
    EXPECT_EQ(qbtest::Sha256Hex(Data), E.Sha256) << Folder << E.Name;
    ++Checked;
  }
  // Nothing else was reported.
  EXPECT_EQ(Found.size(), Expected);
  EXPECT_GE(Expected, GetParam().MinDeleted);
  EXPECT_GT(Checked, 0u);

  // The entries "." and ".." never become records; the folder of level 8 is
  // listed with its level.
  bool Level8 = false;
  for (const auto& P : FS.FileList.Storage()) {
    EXPECT_NE(P->FileName, ".");
    EXPECT_NE(P->FileName, "..");
    if (P->IsDirectory && P->FileName == "L8") {
      EXPECT_EQ(P->FolderLevel, 8u);
      Level8 = true;
    }
  }
  EXPECT_TRUE(Level8);
}

TEST_P(FATFixture, ABootSectorWithoutTypeLabelGetsItsTypeFromTheClusterCount) {
  ASSERT_TRUE(FS.ReadDiskInfo());
  const TDiskInfo Labelled = FS.DiskInfo;
  const std::uint8_t Type = FS.FATType;
  {
    // Blank out the labels at 54 and 82.
    FILE* F = std::fopen(Image.c_str(), "r+b");
    ASSERT_NE(F, nullptr);
    for (long Off : {54L, 82L}) {
      std::fseek(F, Off, SEEK_SET);
      std::fwrite("NOFAT", 1, 5, F);
    }
    std::fclose(F);
  }
  platform::MapDrive(Letter, Image);  // a new mapping: the volume is opened again
  TFATBase Other;
  Other.DriveNumber = FS.DriveNumber;
  ASSERT_TRUE(Other.ReadDiskInfo());
  EXPECT_EQ(Other.FATType, Type);
  EXPECT_EQ(Other.EndOfChain, FS.EndOfChain);
  EXPECT_EQ(Other.DiskInfo.DataSectorStart, Labelled.DataSectorStart);
  EXPECT_EQ(Other.DiskInfo.RootStart, Labelled.RootStart);
  EXPECT_EQ(Other.DiskInfo.SectoerPerCluster, Labelled.SectoerPerCluster);
}

INSTANTIATE_TEST_SUITE_P(Images, FATFixture,
                         ::testing::Values(TFixture{"fat12-deleted", ftFAT12, 13},
                                           TFixture{"fat16-deleted", ftFAT16, 13},
                                           TFixture{"fat32-many", ftFAT32, 15000}),
                         [](const auto& Info) {
                           std::string N = Info.param.Name;
                           for (char& C : N)
                             if (C == '-') C = '_';
                           return N;
                         });

// A fixture image unpacked, less its last CutBytes, as drive K: of a FAT
// reader (its boot sector not read yet); Image is empty when it cannot be had.
struct TMappedFixture {
  static constexpr char Letter = 'K';
  explicit TMappedFixture(const char* Name, std::uint64_t CutBytes = 0) {
    Image = qbtest::UnpackFixture(Name, Dir.Path());
    if (Image.empty()) return;
    if (CutBytes > 0) std::filesystem::resize_file(Image, std::filesystem::file_size(Image) - CutBytes);
    platform::MapDrive(Letter, Image);
    FS.DriveNumber = Letter - 'A' + 1;
  }
  ~TMappedFixture() { platform::UnmapDrive(Letter); }

  qbtest::TTempDir Dir;
  std::string Image;
  TFATBase FS;
};

// Scans the mapped volume and checks each deleted file of the fixture's
// manifest: found once, with its size; one with the note Poor, and a copy
// of it through the stream recovery reads with fails; any other Good, and it
// reads back whole as it was. Also(E, R) adds checks of a test's own. The
// result: the files with the note.
std::size_t ExpectPoorWhereNoted(TFATBase& FS, const char* Fixture, const std::string& Note,
                                 const std::function<void(const qbtest::TManifestEntry&, const TFileRecord&)>& Also) {
  std::map<std::pair<std::string, std::string>, TFileRecord> ByPlace;
  std::size_t Found = 0, Deleted = 0, Noted = 0;
  FS.OnFileFound = [&](TFileRecord& R) {
    ByPlace.emplace(std::make_pair(R.FolderPath(), GetDisplayName(R)), R);
    ++Found;
  };
  FS.ScanFolder(FS.DiskInfo.RootStart);
  for (const qbtest::TManifestEntry& E : qbtest::ReadManifest(Fixture)) {
    if (E.State != "deleted") continue;
    ++Deleted;
    const std::string Folder = std::string(1, TMappedFixture::Letter) + ":" + E.Folder;
    SCOPED_TRACE(Folder + E.Name);
    const auto It = ByPlace.find({Folder, qbtest::FATScanName(E)});
    if (It == ByPlace.end()) {
      ADD_FAILURE() << "not found";
      continue;
    }
    const TFileRecord& R = It->second;
    EXPECT_EQ(R.FileSize, E.Size);
    Also(E, R);
    TXFileStream Source(R, FS);
    TMemoryStream Out;
    bool Read = true;
    try {
      Out.CopyFrom(Source, 0);
    } catch (const EReadError&) {
      Read = false;
    }
    if (qbtest::HasNote(E, Note)) {
      EXPECT_EQ(R.Condition, fcPoor);
      EXPECT_FALSE(Read);
      ++Noted;
      continue;
    }
    EXPECT_EQ(R.Condition, fcGood);
    EXPECT_TRUE(Read);
    EXPECT_EQ(qbtest::Sha256Hex(Out.Bytes()), E.Sha256);
  }
  EXPECT_EQ(Found, Deleted);
  return Noted;
}

}  // namespace

// fat32-cut: a 64 MiB FAT32 volume of which the image holds the first
// 2,000,000 bytes. What lies wholly before the end is found as on a whole
// volume; a deleted file whose data reaches past the end is Poor; the files
// of folder clusters past the end cannot be found, and the status texts say
// so, and that the volume is cut short.
TEST(FATCutShort, WhatLiesBeforeTheEndIsFoundAsBeforeAndTheRestIsPoorOrNamedNotRead) {
  setenv("TZ", "UTC", 1);
  tzset();
  constexpr char Letter = TMappedFixture::Letter;
  TMappedFixture Mapped("fat32-cut");
  ASSERT_FALSE(Mapped.Image.empty());
  TFATBase& FS = Mapped.FS;
  ASSERT_TRUE(FS.ReadDiskInfo());
  EXPECT_EQ(FS.FATType, ftFAT32);
  EXPECT_EQ(FS.DescribedSectors, 131072u);
  EXPECT_EQ(FS.HeldSectors, 2000000u / 512);
  EXPECT_TRUE(FS.CutShort());

  std::vector<TFileRecord> Found;
  std::vector<std::string> Status;
  FS.OnFileFound = [&](TFileRecord& R) { Found.push_back(R); };
  FS.OnStatus = [&](const std::string& S) { Status.push_back(S); };
  FS.ScanFolder(FS.DiskInfo.RootStart);

  const std::string Cut =
      "The volume ends at 1.91 MB of the 64.00 MB its file system describes: what lies past the end cannot be "
      "found or recovered.";
  EXPECT_EQ(CutShortText(FS), Cut);
  const std::vector<std::string> Expected = {
      Cut,
      "Scanning Folder: K:\\",
      "Scanning Folder: K:\\DOCS\\",
      "Folder read in part: the rest of K:\\DOCS\\ lies past the end of the volume.",
      "Folder not read: K:\\LATE\\ lies past the end of the volume.",
      "Folder not read: K:\\?LD\\ lies past the end of the volume.",
  };
  EXPECT_EQ(Status, Expected);

  std::map<std::pair<std::string, std::string>, std::vector<const TFileRecord*>> ByPlace;
  for (const TFileRecord& R : Found) ByPlace[{R.FolderPath(), GetDisplayName(R)}].push_back(&R);
  std::size_t Good = 0, Poor = 0, Lost = 0;
  for (const qbtest::TManifestEntry& E : qbtest::ReadManifest("fat32-cut")) {
    if (E.State != "deleted") continue;
    const std::string Folder = std::string(1, Letter) + ":" + E.Folder;
    SCOPED_TRACE(Folder + E.Name);
    auto It = ByPlace.find({Folder, qbtest::FATScanName(E)});
    if (qbtest::HasNote(E, "lost-folder")) {
      EXPECT_TRUE(It == ByPlace.end());
      ++Lost;
      continue;
    }
    ASSERT_TRUE(It != ByPlace.end());
    ASSERT_EQ(It->second.size(), 1u);
    const TFileRecord& R = *It->second.front();
    EXPECT_EQ(R.FileSize, E.Size);
    EXPECT_EQ(DateTimeToUnixLocal(R.Modified), E.MTime);
    if (qbtest::HasNote(E, "past-end")) {
      EXPECT_EQ(R.Condition, fcPoor);
      ++Poor;
      continue;
    }
    EXPECT_EQ(R.Condition, fcGood);
    EXPECT_EQ(qbtest::Sha256Hex(ReadFileData(FS, R)), E.Sha256);
    ++Good;
  }
  EXPECT_EQ(Found.size(), Good + Poor);
  EXPECT_EQ(Good, 3u);
  EXPECT_EQ(Poor, 3u);
  EXPECT_EQ(Lost, 4u);
}

// fat12-short and fat32-tail: each holds a deleted file (noted "short") whose
// first cluster is free but which has fewer free clusters from there to the
// volume's end than its size needs: later files took the rest, or it starts
// at the second-to-last cluster. Recovery cannot read it whole, so it is
// Poor, on the whole image and on one that lacks only the sector of slack
// after the last cluster (every cluster held). Every other deleted file is
// Good and reads back whole through the stream recovery uses.
TEST(FATShortOfClusters, AFileWithTooFewFreeClustersFromItsFirstIsPoorWholeOrCut) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct {
    const char* Fixture;
    bool Cut;
  } Cases[] = {{"fat12-short", false}, {"fat32-tail", false}, {"fat32-tail", true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Fixture) + (C.Cut ? " cut" : " whole"));
    TMappedFixture Mapped(C.Fixture, C.Cut ? 512 : 0);
    ASSERT_FALSE(Mapped.Image.empty());
    TFATBase& FS = Mapped.FS;
    ASSERT_TRUE(FS.ReadDiskInfo());
    ASSERT_EQ(FS.CutShort(), C.Cut);
    // Cut by the slack only: every cluster is held.
    EXPECT_LE(FS.ClusterToSector(FS.LastCluster() + 1), FS.HeldSectors);
    if (C.Cut) {
      EXPECT_EQ(CutShortText(FS), "The volume ends at 69999.50 KB of the 70000.00 KB its file system describes: what "
                                  "lies past the end cannot be found or recovered.");
    }

    const std::size_t Short = ExpectPoorWhereNoted(FS, C.Fixture, "short", [&](const auto&, const TFileRecord& R) {
      EXPECT_EQ(FS.ClusterStatus(R.FirstCluster), 0u);
    });
    EXPECT_EQ(Short, 1u);
  }
}

// fat12-no-cluster and fat32-no-cluster: deleted files with data whose
// entries were patched to begin at cluster 0, cluster 1, the first number
// past the last cluster and a number past the FAT's last entry (noted
// "no-cluster"). Recovery has nothing to read for them, so they are Poor,
// also where FAT entries 0 and 1, the volume's own marks, were wiped and
// read as free. The deleted file left as it was is Good and reads back whole.
TEST(FATNoCluster, AFileWithDataThatBeginsAtNoClusterIsPoor) {
  setenv("TZ", "UTC", 1);
  tzset();
  constexpr char Letter = TMappedFixture::Letter;
  struct {
    const char* Fixture;
    std::size_t MarkBytes;  // the bytes of FAT entries 0 and 1 wiped, if any
  } Cases[] = {{"fat12-no-cluster", 0}, {"fat12-no-cluster", 3}, {"fat32-no-cluster", 0}, {"fat32-no-cluster", 8}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Fixture) + (C.MarkBytes ? " without marks" : ""));
    TMappedFixture Mapped(C.Fixture);
    ASSERT_FALSE(Mapped.Image.empty());
    if (C.MarkBytes > 0) {
      std::fstream F(Mapped.Image, std::ios::in | std::ios::out | std::ios::binary);
      std::uint8_t Reserved[2] = {};
      F.seekg(14);
      F.read(reinterpret_cast<char*>(Reserved), 2);
      F.seekp(static_cast<std::streamoff>((Reserved[0] | Reserved[1] << 8) * TFATBase::SectorSize));
      F.write(std::string(C.MarkBytes, '\0').data(), static_cast<std::streamsize>(C.MarkBytes));
      ASSERT_TRUE(F.good());
      F.close();
      platform::MapDrive(Letter, Mapped.Image);  // a new mapping: the volume is opened again
    }
    TFATBase& FS = Mapped.FS;
    ASSERT_TRUE(FS.ReadDiskInfo());
    EXPECT_EQ(FS.ClusterStatus(0) == 0 && FS.ClusterStatus(1) == 0, C.MarkBytes > 0);

    const std::size_t NoCluster =
        ExpectPoorWhereNoted(FS, C.Fixture, "no-cluster", [&](const qbtest::TManifestEntry& E, const TFileRecord& R) {
          EXPECT_EQ(FS.IsCluster(R.FirstCluster), !qbtest::HasNote(E, "no-cluster"));
        });
    EXPECT_EQ(NoCluster, 4u);
  }
}
