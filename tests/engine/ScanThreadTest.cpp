// The FAT and NTFS scan threads on fixture volumes, driven the way the main
// window drives them: created suspended, handlers set, resumed, the main
// thread serving the hand-overs until the termination event has run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "FATScanThreadUnit.h"
#include "FSCommonStream.h"
#include "TestSupport.h"
#include "Volumes.h"

namespace {

struct TScanResult {
  std::vector<TFileRecord> Found;
  std::vector<std::string> Status;
};

// Runs the thread's scan; OnFound (when set) sees each record first.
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

std::size_t FindableDeleted(const std::string& Fixture) {
  std::size_t N = 0;
  for (const auto& E : qbtest::ReadManifest(Fixture))
    if (E.State == "deleted" && !qbtest::HasNote(E, "too-deep")) ++N;
  return N;
}

class ScanThread : public ::testing::Test {
protected:
  static constexpr char Letter = 'K';
  void SetUp() override {
    setenv("TZ", "UTC", 1);
  }
  void TearDown() override { platform::UnmapDrive(Letter); }
  void Map(const std::string& Fixture) {
    const std::string Image = qbtest::UnpackFixture(Fixture, Dir.Path());
    ASSERT_FALSE(Image.empty());
    platform::MapDrive(Letter, Image);
  }
  qbtest::TTempDir Dir;
};

TEST_F(ScanThread, FATScanThroughALowerCaseLetterFindsTheDeletedFilesAndKeepsItsReader) {
  Map("fat12-deleted");
  auto Thread = std::make_unique<TFATScanThread>(true);
  EXPECT_EQ(static_cast<TXFileSystem*>(Thread->FATFileSystem), Thread->FileSystem.get());
  EXPECT_TRUE(Thread->Suspended());
  TScanResult R = RunScan(*Thread, 'k');
  EXPECT_EQ(Thread->DriveNumber, 11);
  EXPECT_EQ(Thread->FATFileSystem->DriveNumber, 11);
  EXPECT_EQ(R.Found.size(), FindableDeleted("fat12-deleted"));
  ASSERT_FALSE(R.Status.empty());
  EXPECT_EQ(R.Status.front(), "Scanning Folder: K:\\");
  for (const TFileRecord& F : R.Found) EXPECT_EQ(F.FolderPath.compare(0, 3, "K:\\"), 0) << F.FolderPath;

  // The finished thread's reader serves reads of what it found.
  std::size_t Read = 0;
  for (const qbtest::TManifestEntry& E : qbtest::ReadManifest("fat12-deleted")) {
    if (E.State != "deleted" || E.Folder != "\\Docs\\") continue;
    for (const TFileRecord& F : R.Found) {
      if (F.FolderPath != "K:\\Docs\\" || GetDisplayName(F) != qbtest::FATScanName(E)) continue;
      TXFileStream S(F, *Thread->FileSystem);
      std::vector<std::uint8_t> Data(F.FileSize);
      ASSERT_EQ(S.Read(Data.data(), static_cast<std::int64_t>(Data.size())), static_cast<std::int64_t>(E.Size));
      EXPECT_EQ(qbtest::Sha256Hex(Data), E.Sha256) << E.Name;
      ++Read;
    }
  }
  EXPECT_EQ(Read, 2u);
}

TEST_F(ScanThread, AStopBeforeTheScanIsLostAndAStopDuringItEndsItWithinOneEntry) {
  Map("fat32-many");
  {
    // Before: the walk clears Stop when it starts, so the scan runs to its end.
    TFATScanThread Thread(true);
    Thread.Stop();
    TScanResult R = RunScan(Thread, 'K');
    EXPECT_EQ(R.Found.size(), FindableDeleted("fat32-many"));
  }
  {
    // During: the scan thread waits in the hand-over of the 100th file while
    // the handler stops it; the walk ends at its next entry.
    TFATScanThread Thread(true);
    TScanResult R = RunScan(Thread, 'K', [&](int Count) {
      if (Count == 100) Thread.Stop();
    });
    EXPECT_EQ(R.Found.size(), 100u);
    EXPECT_TRUE(Thread.Finished());
  }
}

TEST_F(ScanThread, AVolumeWithoutAFileSystemEndsTheScanWithNoFiles) {
  const std::string Image = Dir.File("zeros.img");
  {
    std::ofstream F(Image, std::ios::binary);
    F << std::string(64 * 1024, '\0');
  }
  platform::MapDrive(Letter, Image);
  TFATScanThread Fat(true);
  EXPECT_TRUE(RunScan(Fat, 'K').Found.empty());
  // A letter that stands for nothing: nothing can be read at all.
  platform::UnmapDrive(Letter);
  TFATScanThread Unmapped(true);
  EXPECT_TRUE(RunScan(Unmapped, 'K').Found.empty());
}

}  // namespace
