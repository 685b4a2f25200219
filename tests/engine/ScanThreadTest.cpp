// The FAT and NTFS scan threads on fixture volumes, driven the way the main
// window drives them: created suspended, handlers set, resumed, the main
// thread serving the hand-overs until the termination event has run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "FATScanThreadUnit.h"
#include "FSCommonStream.h"
#include "NTFSScanThreadUnit.h"
#include "TestSupport.h"
#include "Volumes.h"

namespace {

struct TScanResult {
  std::vector<TFileRecord> Found;
  std::vector<std::string> Status;
};

// Runs the thread's scan; OnFound (when set) sees the count after each record.
TScanResult RunScan(TBaseScanThread& Thread, char Letter, std::function<void(int)> OnFound = {}) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  TScanResult R;
  bool Finished = false;
  Thread.DriveLetter = Letter;
  Thread.OnFileFound = [&](TFileRecord& Record) {
    R.Found.push_back(Record);
    if (OnFound) OnFound(static_cast<int>(R.Found.size()));
  };
  Thread.OnStatus = [&](const std::string& Text) { R.Status.push_back(Text); };
  Thread.OnTerminate = [&](TThread&) { Finished = true; };
  Thread.Resume();
  for (int i = 0; i < 60000 && !Finished; ++i) TMainThreadQueue::Instance().WaitAndProcess(10);
  EXPECT_TRUE(Finished);
  Thread.WaitFor();
  return R;
}

struct TKind {
  const char* Name;
  bool FAT;
  const char* Fixture;       // a small fixture
  const char* LargeFixture;  // one with more deleted files than two batches hold
  int StopAt;                // a Stop during the scan of LargeFixture comes with this file
  std::unique_ptr<TBaseScanThread> Make() const {
    if (FAT) return std::make_unique<TFATScanThread>(true);
    return std::make_unique<TNTFSScanThread>(true);
  }
  // The thread's own typed pointer to its reader.
  const TXFileSystem* Typed(TBaseScanThread& T) const {
    if (FAT) return static_cast<TFATScanThread&>(T).FATFileSystem;
    return static_cast<TNTFSScanThread&>(T).NTFSFileSystem;
  }
};

void PrintTo(const TKind& K, std::ostream* Os) { *Os << K.Name; }

std::size_t FindableDeleted(const std::string& Fixture) {
  std::size_t N = 0;
  for (const auto& E : qbtest::ReadManifest(Fixture))
    if (E.State == "deleted") ++N;
  return N;
}

class ScanThread : public ::testing::TestWithParam<TKind> {
protected:
  static constexpr char Letter = 'K';
  void SetUp() override { setenv("TZ", "UTC", 1); }
  void TearDown() override { platform::UnmapDrive(Letter); }
  void Map(const std::string& Fixture) {
    const std::string Image = qbtest::UnpackFixture(Fixture, Dir.Path());
    ASSERT_FALSE(Image.empty());
    platform::MapDrive(Letter, Image);
  }
  qbtest::TTempDir Dir;
};

TEST_P(ScanThread, ScansThroughALowerCaseLetterAndKeepsItsReaderForTheFoundFiles) {
  const TKind& K = GetParam();
  Map(K.Fixture);
  auto Thread = K.Make();
  EXPECT_EQ(K.Typed(*Thread), Thread->FileSystem.get());
  EXPECT_TRUE(Thread->Suspended());
  TScanResult R = RunScan(*Thread, 'k');
  EXPECT_EQ(Thread->DriveNumber, 11);
  EXPECT_EQ(Thread->FileSystem->DriveNumber, 11);
  EXPECT_EQ(R.Found.size(), FindableDeleted(K.Fixture));
  EXPECT_FALSE(R.Status.empty());

  // The finished thread's reader serves reads of what it found.
  std::map<std::string, const qbtest::TManifestEntry*> Manifest;
  const auto Entries = qbtest::ReadManifest(K.Fixture);
  for (const auto& E : Entries)
    if (E.State == "deleted") Manifest["K:" + qbtest::ScanFolder(E) + (K.FAT ? qbtest::FATScanName(E) : E.Name)] = &E;
  std::size_t Compared = 0;
  for (const TFileRecord& F : R.Found) {
    SCOPED_TRACE(F.FolderPath() + GetDisplayName(F));
    auto It = Manifest.find(F.FolderPath() + GetDisplayName(F));
    ASSERT_NE(It, Manifest.end());
    TXFileStream S(F, *Thread->FileSystem);
    std::vector<std::uint8_t> Data(F.FileSize);
    if (!Data.empty()) {
      ASSERT_EQ(S.Read(Data.data(), static_cast<std::int64_t>(Data.size())), static_cast<std::int64_t>(Data.size()));
    }
    if (qbtest::HasNote(*It->second, "overwritten")) continue;
    EXPECT_EQ(qbtest::Sha256Hex(Data), It->second->Sha256);
    ++Compared;
  }
  EXPECT_GT(Compared, 0u);
}

TEST_P(ScanThread, ADeviceWith4096ByteSectorsScansAndReadsLikeTheImage) {
  const TKind& K = GetParam();
  Map(K.Fixture);
  auto Plain = K.Make();
  const TScanResult Want = RunScan(*Plain, 'K');
  ASSERT_FALSE(Want.Found.empty());
  // The image now stands for a device that reads only whole 4,096-byte sectors.
  const qbtest::TLargeSectors Sectors(4096);
  auto Large = K.Make();
  const TScanResult Got = RunScan(*Large, 'K');
  EXPECT_EQ(Large->ScanError, "");
  ASSERT_EQ(Got.Found.size(), Want.Found.size());
  for (std::size_t i = 0; i < Want.Found.size(); ++i) {
    const TFileRecord &A = Want.Found[i], &B = Got.Found[i];
    SCOPED_TRACE(A.FolderPath() + GetDisplayName(A));
    EXPECT_EQ(B.FolderPath() + GetDisplayName(B), A.FolderPath() + GetDisplayName(A));
    EXPECT_EQ(std::tie(B.FileSize, B.FirstCluster, B.Condition, B.MftRecordNo),
              std::tie(A.FileSize, A.FirstCluster, A.Condition, A.MftRecordNo));
    std::vector<std::uint8_t> DataA(A.FileSize), DataB(B.FileSize);
    TXFileStream SA(A, *Plain->FileSystem), SB(B, *Large->FileSystem);
    const auto N = static_cast<std::int64_t>(A.FileSize);
    EXPECT_EQ(SB.Read(DataB.data(), N), SA.Read(DataA.data(), N));
    EXPECT_EQ(DataB, DataA);
  }
}

TEST_P(ScanThread, AStopBeforeTheScanHoldsAndAStopDuringItEndsItAtOnce) {
  const TKind& K = GetParam();
  Map(K.LargeFixture);
  {
    // Before: the Stop holds (a window closed before the scan got going
    // never waits for a whole disk); a stopped scan is no failure.
    auto Thread = K.Make();
    Thread->Stop();
    TScanResult R = RunScan(*Thread, 'K');
    EXPECT_TRUE(R.Found.empty());
    EXPECT_EQ(Thread->ScanError, "");
  }
  // The whole scan, to compare with.
  auto Whole = K.Make();
  const TScanResult All = RunScan(*Whole, 'K');
  {
    // During: the handler stops it while the scan thread fills its next
    // batch; the scan ends before its next entry or record, and what it
    // found up to then still arrives, in the order found.
    auto Thread = K.Make();
    TBaseScanThread* T = Thread.get();
    TScanResult R = RunScan(*Thread, 'K', [&](int Count) {
      if (Count == K.StopAt) T->Stop();
    });
    EXPECT_GE(R.Found.size(), static_cast<std::size_t>(K.StopAt));
    // At most the rest of the batch being delivered and the one being filled:
    // fewer than the volume holds, so a scan that ignored the Stop fails.
    const std::size_t Bound = static_cast<std::size_t>(K.StopAt) + 2 * TBaseScanThread::MaxBatchItems;
    ASSERT_GT(All.Found.size(), Bound);
    EXPECT_LE(R.Found.size(), Bound);
    ASSERT_LE(R.Found.size(), All.Found.size());
    for (std::size_t i = 0; i < R.Found.size(); ++i) {
      EXPECT_EQ(R.Found[i].MftRecordNo, All.Found[i].MftRecordNo) << i;
      EXPECT_EQ(R.Found[i].FirstCluster, All.Found[i].FirstCluster) << i;
      EXPECT_EQ(R.Found[i].FolderPath() + R.Found[i].FileName, All.Found[i].FolderPath() + All.Found[i].FileName) << i;
    }
    EXPECT_TRUE(Thread->Finished());
    EXPECT_EQ(Thread->ScanError, "");
  }
}

TEST_P(ScanThread, ADriveThatCannotBeReadOrHoldsNoVolumeEndsTheScanWithItsReason) {
  const TKind& K = GetParam();
  {
    // A sound volume: no error.
    Map(K.Fixture);
    auto Thread = K.Make();
    RunScan(*Thread, 'K');
    EXPECT_EQ(Thread->ScanError, "");
  }
  const std::string Image = Dir.File("zeros.img");
  std::ofstream(Image, std::ios::binary) << std::string(64 * 1024, '\0');
  struct TCase {
    const char* What;
    std::string Path;  // empty: the letter stands for nothing
    std::string Error;
  } Cases[] = {
      {"no file system", Image, "Drive K: (" + Image + ") holds no NTFS or FAT volume that Quillobarde can read."},
      {"a missing image", Dir.File("gone.img"),
       "Quillobarde cannot read drive K: (" + Dir.File("gone.img") + "): no such file or directory."},
      {"a folder", Dir.Path(), "Quillobarde cannot read drive K: (" + Dir.Path() + "): it is neither a block device nor an image file."},
      {"nothing", "", "Drive K: stands for no device or image file."},
  };
  std::vector<TCase> All(std::begin(Cases), std::end(Cases));
  if (K.FAT) {
    // A FAT32 boot sector whose root folder lies outside the volume.
    const std::string Lost = qbtest::UnpackFixture("fat32-many", Dir.Path());
    {
      std::fstream F(Lost, std::ios::in | std::ios::out | std::ios::binary);
      F.seekp(44);
      F.write("\xF0\xFF\xFF\x0F", 4);
    }
    All.push_back({"a root outside the volume", Lost,
                   "Drive K: (" + Lost + ") holds no NTFS or FAT volume that Quillobarde can read."});
  }
  for (const auto& C : All) {
    SCOPED_TRACE(C.What);
    if (C.Path.empty())
      platform::UnmapDrive(Letter);
    else
      platform::MapDrive(Letter, C.Path);
    auto Thread = K.Make();
    EXPECT_TRUE(RunScan(*Thread, 'K').Found.empty());
    EXPECT_EQ(Thread->ScanError, C.Error);
  }
}

// The stream over an NTFS thread's reader: resident data is the resident
// value, compressed data the decompressed file with 4,096 zero bytes after it.
TEST(NTFSScanThreadStream, ResidentAndCompressedDataAreLoadedWhole) {
  setenv("TZ", "UTC", 1);
  qbtest::TTempDir Dir;
  const std::string Image = qbtest::UnpackFixture("ntfs-deleted", Dir.Path());
  ASSERT_FALSE(Image.empty());
  platform::MapDrive('K', Image);
  TNTFSScanThread Thread(true);
  const TScanResult R = RunScan(Thread, 'K');
  auto Find = [&](const std::string& Name) -> const TFileRecord* {
    for (const TFileRecord& F : R.Found)
      if (F.FileName == Name) return &F;
    return nullptr;
  };
  std::vector<std::uint8_t> Buf(300000);

  const TFileRecord* Note = Find("note.txt");
  ASSERT_NE(Note, nullptr);
  ASSERT_TRUE(Note->Resident);
  {
    TXFileStream S(*Note, *Thread.FileSystem);
    EXPECT_TRUE(S.ResidentLoaded());
    EXPECT_EQ(S.BufferSize(), Note->FileSize);  // the resident value's length
    EXPECT_EQ(S.Read(Buf.data(), 300), 300);
    EXPECT_EQ(S.Read(Buf.data(), 1), 0);  // the value is 300 bytes long
    EXPECT_EQ(S.Seek(0, TSeekOrigin::soEnd), 300);
  }

  const TFileRecord* Packed = Find("packed-small.txt");
  ASSERT_NE(Packed, nullptr);
  ASSERT_TRUE(Packed->Compressed);
  {
    TXFileStream S(*Packed, *Thread.FileSystem);
    EXPECT_TRUE(S.CompressedLoaded());
    const auto Whole = static_cast<std::int64_t>(Packed->FileSize + 4096);
    EXPECT_EQ(S.Read(Buf.data(), Whole), Whole);
    EXPECT_EQ(std::count(Buf.begin() + static_cast<std::ptrdiff_t>(Packed->FileSize), Buf.begin() + Whole, 0), 4096);
    S.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(S.Read(Buf.data(), Whole + 1), 0);
  }
  {
    // What is loaded is what the volume's record and its runs hold, whatever
    // size the found record states.
    TFileRecord Huge = *Packed;
    Huge.FileSize = TNTFSBase::MaxCompressedSize + 1;
    TXFileStream S(Huge, *Thread.FileSystem);
    EXPECT_EQ(S.BufferSize(), Packed->FileSize + 4096);
    EXPECT_EQ(S.Read(Buf.data(), 1), 1);
    S.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(S.Read(Buf.data(), static_cast<std::int64_t>(Packed->FileSize + 4097)), 0);
  }
  platform::UnmapDrive('K');
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScanThread,
                         ::testing::Values(TKind{"FAT", true, "fat12-deleted", "fat32-many", 100},
                                           TKind{"NTFS", false, "ntfs-small", "ntfs-many", 3}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
