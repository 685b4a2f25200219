#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "FSCommonStream.h"
#include "NTFSCompressUnit.h"
#include "NTFSTestImage.h"
#include "TestSupport.h"
#include "Volumes.h"
#include "xNTFSUnit.h"
#include "xdiskio.h"

using namespace ntfstest;

bool operator==(const TNTFSDataRun& A, const TNTFSDataRun& B) {
  return A.Start == B.Start && A.Length == B.Length && A.Sparse == B.Sparse;
}
std::ostream& operator<<(std::ostream& Os, const TNTFSDataRun& R) {
  return Os << "{" << R.Start << ", " << R.Length << (R.Sparse ? ", sparse}" : "}");
}

namespace {

void UseUtc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

std::uint8_t DriveOf(char Letter) { return static_cast<std::uint8_t>(Letter - 64); }

// An image mapped to a drive letter while it lives.
class TMappedDrive {
public:
  TMappedDrive(char Letter, const std::string& Path) : FLetter(Letter) { platform::MapDrive(Letter, Path); }
  ~TMappedDrive() { platform::UnmapDrive(FLetter); }

private:
  char FLetter;
};

struct TScan {
  std::vector<TFileRecord> Found;
  std::vector<std::string> Status;
  bool Result = false;
};

TScan RunScan(TNTFSBase& FS, const std::function<void(TFileRecord&)>& Also = nullptr) {
  TScan S;
  FS.OnFileFound = [&](TFileRecord& R) {
    S.Found.push_back(R);
    if (Also) Also(R);
  };
  FS.OnStatus = [&](const std::string& T) { S.Status.push_back(T); };
  FS.Stop = false;  // the scan itself never clears it
  EXPECT_TRUE(FS.ReadBootSector());
  S.Result = FS.ScanMft();
  return S;
}

const TFileRecord* FindFound(const TScan& S, const std::string& Name) {
  for (const TFileRecord& R : S.Found)
    if (R.FileName == Name) return &R;
  return nullptr;
}

// Each of the named files is found, in the folder given with it.
void ExpectFolders(const TScan& S, std::initializer_list<std::pair<const char*, const char*>> Expected) {
  for (const auto& [Name, Path] : Expected) {
    const TFileRecord* R = FindFound(S, Name);
    ASSERT_NE(R, nullptr) << Name;
    EXPECT_EQ(R->FolderPath(), Path) << Name;
  }
}

// The data of a found file read through the found-file stream: resident and
// compressed data loaded whole, everything else cluster by cluster, sparse
// clusters as zeros.
std::vector<std::uint8_t> ReadFoundData(TNTFSBase& FS, const TFileRecord& R) {
  TXFileStream S(R, FS);
  if (R.Resident) {
    EXPECT_EQ(S.Clusters(), TFileClusterList{R.MftSector});
  }
  EXPECT_EQ(S.ResidentLoaded(), R.Resident);
  EXPECT_EQ(S.CompressedLoaded(), R.Compressed && !R.Resident);
  std::vector<std::uint8_t> Out(R.FileSize);
  const auto Size = static_cast<std::int64_t>(Out.size());
  if (Size > 0) {
    EXPECT_EQ(S.Read(Out.data(), Size), Size);
  }
  return Out;
}

// "Scanning Progress: %4.0f%% " followed by nothing or "(Section i of n)".
bool IsProgressText(const std::string& T) {
  const std::string Head = "Scanning Progress: ";
  if (T.compare(0, Head.size(), Head) != 0 || T.size() < Head.size() + 6) return false;
  const std::string Percent = T.substr(Head.size(), 4);
  if (Percent.find_first_not_of(" 0123456789") != std::string::npos || Percent.back() == ' ') return false;
  const std::string Rest = T.substr(Head.size() + 4);
  unsigned I = 0, N = 0;
  char End = 0;
  return Rest == "% " || (std::sscanf(Rest.c_str(), "%% (Section %u of %u%c", &I, &N, &End) == 3 && End == ')' &&
                          Rest == Format("%% (Section %u of %u)", I, N));
}

// The highest percentage among the progress texts.
double HighestProgress(const std::vector<std::string>& Status) {
  double Highest = 0;
  for (const std::string& T : Status) {
    double Percent = 0;
    if (std::sscanf(T.c_str(), "Scanning Progress: %lf%%", &Percent) == 1) Highest = std::max(Highest, Percent);
  }
  return Highest;
}

std::int64_t UnixSeconds(TDateTime T) { return std::llround((T - UnixDateDelta) * SecsPerDay); }

// ---------------------------------------------------------------- fixture images

// Every file a fixture script deleted is found once, with what it held.
// Nothing was written over them, and they are Good, except the files of
// ntfs-taken noted "later-taken": their first cluster is free, but live files
// took later ones after they were deleted (one plain file, one compressed),
// so recovery would give the live files' data under their names: Poor.
class NTFSImage : public ::testing::TestWithParam<const char*> {};

TEST_P(NTFSImage, EveryDeletedFileOnceWithFolderNameSizeTimeAndData) {
  UseUtc();
  qbtest::TTempDir Dir;
  const std::string Img = qbtest::UnpackFixture(GetParam(), Dir.Path());
  ASSERT_FALSE(Img.empty());
  const auto Manifest = qbtest::ReadManifest(GetParam());
  ASSERT_FALSE(Manifest.empty());
  TMappedDrive Drive('N', Img);
  TNTFSBase FS;
  FS.DriveNumber = DriveOf('N');
  const TScan S = RunScan(FS);
  ASSERT_TRUE(S.Result);

  std::map<std::string, const qbtest::TManifestEntry*> Expected;
  for (const auto& E : Manifest)
    if (E.State == "deleted") Expected[qbtest::ScanFolder(E) + E.Name] = &E;
  ASSERT_FALSE(Expected.empty());

  std::map<std::string, int> Seen;
  for (const TFileRecord& R : S.Found) {
    ASSERT_EQ(R.FolderPath().substr(0, 2), "N:") << R.FolderPath();
    const std::string Key = R.FolderPath().substr(2) + R.FileName;
    SCOPED_TRACE(Key);
    auto It = Expected.find(Key);
    ASSERT_NE(It, Expected.end()) << "reported, but the script didn't delete it";
    ++Seen[Key];
    const qbtest::TManifestEntry& E = *It->second;
    EXPECT_TRUE(R.Deleted);
    EXPECT_FALSE(R.IsDirectory);
    EXPECT_EQ(R.FileSize, E.Size);
    EXPECT_EQ(UnixSeconds(R.Modified), E.MTime);
    EXPECT_EQ(R.LongName, R.FileName);
    EXPECT_EQ(R.FileExt, ExtractFileExt(E.Name));
    EXPECT_EQ(R.Compressed, qbtest::HasNote(E, "compressed"));
    if (E.Size <= 400 || E.Size > MftRecordSize) {
      EXPECT_EQ(R.Resident, E.Size <= 400);
    }
    EXPECT_EQ(FS.RecordSector(static_cast<std::uint64_t>(R.MftRecordNo)), static_cast<std::uint64_t>(R.MftSector));

    TFileClusterList List;
    FS.GetFileClusterList(R, List);
    if (qbtest::HasNote(E, "sparse")) {
      EXPECT_NE(std::count(List.begin(), List.end(), SparseCluster), 0);
      const bool LeadingHole = qbtest::HasNote(E, "leading-hole");
      EXPECT_EQ(List.front(), LeadingHole ? SparseCluster : static_cast<std::int64_t>(R.FirstCluster));
    }
    if (qbtest::HasNote(E, "fragmented")) {
      bool Jumps = false;
      for (std::size_t i = 1; i < List.size(); ++i) Jumps = Jumps || List[i] != List[i - 1] + 1;
      EXPECT_TRUE(Jumps);
    }
    const bool ReadsClustersInUse = !R.Resident && std::any_of(List.begin(), List.end(), [&](std::int64_t Cluster) {
      return Cluster >= 0 && FS.ClusterStatus(static_cast<std::uint64_t>(Cluster)) != 0;
    });
    if (qbtest::HasNote(E, "later-taken")) {
      EXPECT_EQ(FS.ClusterStatus(R.FirstCluster), 0u);
      EXPECT_TRUE(ReadsClustersInUse);
      EXPECT_EQ(R.Condition, fcPoor);
      continue;
    }
    EXPECT_FALSE(ReadsClustersInUse);
    EXPECT_EQ(R.Condition, fcGood);  // nothing was written over them
    EXPECT_EQ(qbtest::Sha256Hex(ReadFoundData(FS, R)), E.Sha256);
  }
  for (const auto& [Key, E] : Expected) EXPECT_EQ(Seen[Key], 1) << Key;

  ASSERT_FALSE(S.Status.empty());
  for (const std::string& T : S.Status) EXPECT_TRUE(IsProgressText(T)) << T;
  EXPECT_EQ(S.Status.back().substr(0, 24), "Scanning Progress:  100%");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NTFSImage,
                         ::testing::Values("ntfs-deleted", "ntfs-small", "basic-ntfs", "ntfs-taken"));

// ntfs-deleted (16 MiB, clusters of 4 KiB, the MFT from cluster 4) as copies
// of a disk that failed part way: cut within the MFT (its records 0 to 67
// held), and cut after it, among the files' data. What the whole volume
// lists is listed as before, as far as the MFT records are held, with the
// same data; a file whose data reaches past the end is Poor; the status
// texts begin with where the volume ends.
TEST(NTFSCutShort, RecordsBeforeTheEndAreListedAsBeforeAndDataPastItIsPoor) {
  UseUtc();
  qbtest::TTempDir Dir;
  const std::string Img = qbtest::UnpackFixture("ntfs-deleted", Dir.Path());
  ASSERT_FALSE(Img.empty());
  std::map<std::string, std::string> Sha;
  for (const auto& E : qbtest::ReadManifest("ntfs-deleted")) Sha[E.Name] = E.Sha256;

  // The whole volume: what each file holds, cluster by cluster.
  std::vector<std::pair<TFileRecord, TFileClusterList>> Whole;
  {
    TMappedDrive Drive('N', Img);
    TNTFSBase FS;
    FS.DriveNumber = DriveOf('N');
    const TScan S = RunScan(FS);
    ASSERT_TRUE(S.Result);
    EXPECT_FALSE(FS.CutShort());
    for (const TFileRecord& R : S.Found) {
      TFileClusterList List;
      FS.GetFileClusterList(R, List);
      Whole.emplace_back(R, List);
    }
    ASSERT_EQ(Whole.size(), 17u);
  }

  struct TCut {
    std::uint64_t Bytes;
    const char* Ends;  // where the volume ends, in MB
    std::size_t Listed, Poor;
  } Cuts[] = {{88064, "0.08", 2, 1}, {10500000, "10.01", 17, 8}};
  for (const TCut& C : Cuts) {
    SCOPED_TRACE(C.Bytes);
    const std::string Cut = Dir.File("cut.img");
    std::filesystem::copy_file(Img, Cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(Cut, C.Bytes);
    TMappedDrive Drive('N', Cut);
    TNTFSBase FS;
    FS.DriveNumber = DriveOf('N');
    const TScan S = RunScan(FS);
    ASSERT_TRUE(S.Result);
    const std::uint64_t HeldSectors = C.Bytes / 512;
    EXPECT_EQ(FS.HeldSectors, HeldSectors);
    ASSERT_FALSE(S.Status.empty());
    EXPECT_EQ(S.Status.front(), std::string("The volume ends at ") + C.Ends +
                                    " MB of the 16.00 MB its file system describes: what lies past the end cannot be "
                                    "found or recovered.");
    for (std::size_t i = 1; i < S.Status.size(); ++i) EXPECT_TRUE(IsProgressText(S.Status[i])) << S.Status[i];
    EXPECT_LE(HighestProgress(S.Status), 100.0);

    std::size_t Listed = 0, Poor = 0;
    auto Next = S.Found.begin();
    for (const auto& [W, Clusters] : Whole) {
      SCOPED_TRACE(W.FileName);
      if (static_cast<std::uint64_t>(W.MftSector) + MftRecordSectors > HeldSectors) continue;  // its record is lost
      ASSERT_NE(Next, S.Found.end());
      const TFileRecord& R = *Next++;
      ++Listed;
      EXPECT_EQ(R.FolderPath() + R.FileName, W.FolderPath() + W.FileName);
      EXPECT_EQ(R.FileSize, W.FileSize);
      const bool PastEnd = !W.Resident && std::any_of(Clusters.begin(), Clusters.end(), [&](std::int64_t Cluster) {
        return Cluster >= 0 && (static_cast<std::uint64_t>(Cluster) + 1) * 8 > HeldSectors;
      });
      if (PastEnd) {
        EXPECT_EQ(R.Condition, fcPoor);
        ++Poor;
        continue;
      }
      EXPECT_EQ(R.Condition, W.Condition);
      EXPECT_EQ(qbtest::Sha256Hex(ReadFoundData(FS, R)), Sha[W.FileName]);
    }
    EXPECT_EQ(S.Found.size(), Listed);
    EXPECT_EQ(Listed, C.Listed);
    EXPECT_EQ(Poor, C.Poor);
  }
}

// ntfs-many (32 MiB, clusters of 4 KiB, 10,000 deleted files in 20 folders)
// has an MFT of 71 runs: clusters 4-1,026, then 69 short runs at 4,833-5,223,
// the last at 1,129-2,308. Cut inside the first run, between runs, inside
// a later one and after the last, exactly the files whose records the image
// holds are listed, each with the record number and path the whole image
// gives it, or under the unknown folders when its folder's record is gone.
TEST(NTFSCutShort, EveryRecordHeldInAnyRunIsListedUnderItsOwnNumber) {
  UseUtc();
  qbtest::TTempDir Dir;
  const std::string Img = qbtest::UnpackFixture("ntfs-many", Dir.Path());
  ASSERT_FALSE(Img.empty());

  // The whole volume: each file with the sector of its folder's record.
  std::vector<std::pair<TFileRecord, std::uint64_t>> Whole;
  {
    TMappedDrive Drive('N', Img);
    TNTFSBase FS;
    FS.DriveNumber = DriveOf('N');
    const TScan S = RunScan(FS);
    ASSERT_TRUE(S.Result);
    ASSERT_EQ(FS.MftRuns.RecNum, 71u);
    for (const TFileRecord& R : S.Found)
      Whole.emplace_back(R, FS.RecordSector(static_cast<std::uint64_t>(R.ParentRef)));
    ASSERT_EQ(Whole.size(), 10000u);
  }
  auto Line = [](const TFileRecord& R) {
    return Format("%lld %lld %s%s %d", static_cast<long long>(R.MftRecordNo), static_cast<long long>(R.MftSector),
                  R.FolderPath().c_str(), R.FileName.c_str(), R.Condition);
  };

  struct TCut {
    std::uint64_t Clusters;
    std::size_t Listed, Unknown;
  } Cuts[] = {
      {600, 2315, 0},    // inside the first run
      {1100, 4019, 0},   // between the first run and the last
      {1800, 6698, 203}, // inside the last run; a folder's record lies in the short runs
      {3000, 8722, 203}, // between runs
      {4900, 8942, 203}, // inside one of the short runs
      {6000, 10000, 0},  // after the last run
  };
  for (const TCut& C : Cuts) {
    SCOPED_TRACE(C.Clusters);
    const std::string Cut = Dir.File("cut.img");
    std::filesystem::copy_file(Img, Cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(Cut, C.Clusters * 4096);
    const std::uint64_t HeldSectors = C.Clusters * 8;
    auto Held = [&](std::uint64_t Sector) { return Sector + MftRecordSectors <= HeldSectors; };
    std::vector<std::string> Expected;
    std::size_t Unknown = 0;
    for (auto [R, ParentSector] : Whole) {
      if (!Held(static_cast<std::uint64_t>(R.MftSector))) continue;
      if (!Held(ParentSector)) {
        R.Folder = FolderFromPath("N:\\$UnknownFolders\\Other\\");
        ++Unknown;
      }
      Expected.push_back(Line(R));
    }
    TMappedDrive Drive('N', Cut);
    TNTFSBase FS;
    FS.DriveNumber = DriveOf('N');
    const TScan S = RunScan(FS);
    ASSERT_TRUE(S.Result);
    ASSERT_EQ(FS.CutShort(), C.Clusters < 8192);
    std::vector<std::string> Listed;
    for (const TFileRecord& R : S.Found) {
      Listed.push_back(Line(R));
      EXPECT_EQ(FS.RecordSector(static_cast<std::uint64_t>(R.MftRecordNo)), static_cast<std::uint64_t>(R.MftSector));
    }
    std::sort(Expected.begin(), Expected.end());
    std::sort(Listed.begin(), Listed.end());
    EXPECT_EQ(Listed.size(), C.Listed);
    EXPECT_EQ(Unknown, C.Unknown);
    std::vector<std::string> Missing, Extra;
    std::set_difference(Expected.begin(), Expected.end(), Listed.begin(), Listed.end(), std::back_inserter(Missing));
    std::set_difference(Listed.begin(), Listed.end(), Expected.begin(), Expected.end(), std::back_inserter(Extra));
    EXPECT_TRUE(Missing.empty()) << Missing.size() << " not listed, among them " << Missing.front();
    EXPECT_TRUE(Extra.empty()) << Extra.size() << " listed otherwise, among them " << Extra.front();
  }
}

// ntfs-taken-cut: ntfs-taken with packed.txt (150,000 bytes: 37 clusters of
// data, read as three units of 16) moved to runs of units stored as they
// are, clusters 1560-1575, 1600-1615 and 1700-1739, the image ending after
// cluster 1719: its last run goes on past the end, the clusters its data
// needs (up to 1704) do not. Every file listed Good reads back whole, as the
// manifest gives it, packed.txt among them; the whole image (ntfs-taken's
// bytes after the cut put back) lists and reads it the same.
TEST(NTFSCutShort, AFileListedGoodReadsWholeWhereTheEndCutsARunAfterItsData) {
  UseUtc();
  qbtest::TTempDir Dir;
  const std::string Cut = qbtest::UnpackFixture("ntfs-taken-cut", Dir.Path());
  const std::string Taken = qbtest::UnpackFixture("ntfs-taken", Dir.Path());
  ASSERT_FALSE(Cut.empty());
  ASSERT_FALSE(Taken.empty());
  const std::uint64_t CutBytes = std::filesystem::file_size(Cut);
  ASSERT_EQ(CutBytes, 1720u * 4096);
  const std::string Whole = Dir.File("whole.img");
  {
    std::ofstream Out(Whole, std::ios::binary);
    Out << std::ifstream(Cut, std::ios::binary).rdbuf();
    std::ifstream Rest(Taken, std::ios::binary);
    Rest.seekg(static_cast<std::streamoff>(CutBytes));
    Out << Rest.rdbuf();
  }
  ASSERT_EQ(std::filesystem::file_size(Whole), std::filesystem::file_size(Taken));

  std::map<std::string, const qbtest::TManifestEntry*> Expected;
  const auto Manifest = qbtest::ReadManifest("ntfs-taken-cut");
  for (const auto& E : Manifest)
    if (E.State == "deleted") Expected[E.Name] = &E;
  ASSERT_EQ(Expected.size(), 6u);

  std::map<std::string, TBytes> Packed;
  for (const std::string& Img : {Cut, Whole}) {
    SCOPED_TRACE(Img);
    TMappedDrive Drive('N', Img);
    TNTFSBase FS;
    FS.DriveNumber = DriveOf('N');
    const TScan S = RunScan(FS);
    ASSERT_TRUE(S.Result);
    EXPECT_EQ(FS.CutShort(), Img == Cut);
    std::set<std::string> Seen;
    for (const TFileRecord& R : S.Found) {
      SCOPED_TRACE(R.FileName);
      ASSERT_EQ(Expected.count(R.FileName), 1u);
      EXPECT_TRUE(Seen.insert(R.FileName).second);
      const qbtest::TManifestEntry& E = *Expected[R.FileName];
      EXPECT_EQ(R.Condition, qbtest::HasNote(E, "later-taken") ? fcPoor : fcGood);
      if (R.Condition != fcGood) continue;
      const TBytes Data = ReadFoundData(FS, R);
      EXPECT_EQ(qbtest::Sha256Hex(Data), E.Sha256);
      if (R.FileName == "packed.txt") Packed[Img] = Data;
    }
    EXPECT_EQ(Seen.size(), Expected.size());
  }
  ASSERT_EQ(Packed.size(), 2u);
  EXPECT_EQ(Packed[Cut], Packed[Whole]);
}

// ---------------------------------------------------------------- run lists

TEST(NTFSRuns, DecodeDataRunsTable) {
  struct TCase {
    const char* What;
    TBytes Bytes;
    std::vector<TNTFSDataRun> Runs;
  };
  const TCase Cases[] = {
      {"one run", {0x21, 0x18, 0x34, 0x56, 0x00}, {{0x5634, 0x18, false}}},
      {"negative offset", {0x21, 0x18, 0x34, 0x56, 0x11, 0x10, 0xF0, 0x00}, {{0x5634, 0x18, false}, {0x5624, 0x10, false}}},
      {"sparse run keeps the previous start",
       {0x21, 0x18, 0x34, 0x56, 0x01, 0x10, 0x00},
       {{0x5634, 0x18, false}, {0x5634, 0x10, true}}},
      {"sparse first run", {0x01, 0x10, 0x11, 0x02, 0x05}, {{0, 0x10, true}, {5, 2, false}}},
      {"no 0 at the end", {0x11, 0x02, 0x05}, {{5, 2, false}}},
      {"eight offset bytes, beyond 32 bits",
       {0x81, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},
       {{0x100000000ULL, 1, false}}},
      {"four length bytes", {0x14, 0x00, 0x00, 0x00, 0x80, 0x07}, {{7, 0x80000000ULL, false}}},
      {"negative two-byte offset", {0x11, 0x01, 0x40, 0x21, 0x01, 0x00, 0x80, 0x00}, {{0x40, 1, false}}},
      {"more than 8 length bytes", {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
      {"more than 8 offset bytes", {0x91, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
      {"no length bytes", {0x10, 0x05, 0x00}, {}},
      {"a length of 0", {0x11, 0x00, 0x05}, {}},
      {"truncated", {0x21, 0x18, 0x34}, {}},
      {"start before cluster 0", {0x11, 0x04, 0x05, 0x11, 0x04, 0xF0}, {{5, 4, false}}},
      {"empty", {}, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TNTFSDataRunsList List;
    TNTFSBase::DecodeDataRuns(C.Bytes, true, List);
    EXPECT_EQ(List.RecList, C.Runs);
    EXPECT_EQ(List.RecNum, C.Runs.size());
    std::uint64_t Total = 0;
    for (const auto& R : C.Runs) Total += R.Length;
    EXPECT_EQ(List.TotalSize, Total);
  }
}

TEST(NTFSRuns, DecodingWithoutFreshAddsAfterTheLastRun) {
  TNTFSDataRunsList List;
  TNTFSBase::DecodeDataRuns(TBytes{0x11, 0x04, 0x20, 0x00}, true, List);
  TNTFSBase::DecodeDataRuns(TBytes{0x11, 0x02, 0x30, 0x00}, false, List);
  EXPECT_EQ(List.RecList, (std::vector<TNTFSDataRun>{{0x20, 4, false}, {0x30, 2, false}}));
  EXPECT_EQ(List.RecNum, 2u);
  EXPECT_EQ(List.TotalSize, 6u);
  TNTFSBase::DecodeDataRuns(TBytes{0x11, 0x01, 0x01, 0x00}, true, List);
  EXPECT_EQ(List.RecList, (std::vector<TNTFSDataRun>{{1, 1, false}}));
  EXPECT_EQ(List.TotalSize, 1u);
}

TEST(NTFSRuns, RecordSectorFollowsTheMftRuns) {
  TNTFSBase FS;
  FS.SectorsPerCluster = 8;
  FS.MftLcn = 100;
  EXPECT_EQ(FS.RecordSector(3), 806u);  // no runs: from the boot sector's MFT cluster
  FS.MftRuns.RecList = {{100, 2, false}, {500, 4, false}};
  EXPECT_EQ(FS.RecordSector(7), 814u);   // first run: 8 records
  EXPECT_EQ(FS.RecordSector(8), 4000u);  // second run
  EXPECT_EQ(FS.RecordSector(23), 4030u);
  EXPECT_EQ(FS.RecordSector(24), 848u);  // beyond the runs: from the MFT cluster again
}

TEST(NTFSRuns, ClusterStatusReadsTheBitmapAndCallsWhatLiesBeyondItFree) {
  TNTFSBase FS;
  FS.ClusterBitmap = {0x81, 0x02};
  const std::pair<std::uint64_t, bool> Cases[] = {{0, true}, {1, false}, {7, true}, {9, true}, {10, false}, {16, false}, {1ULL << 40, false}};
  for (auto [Cluster, Used] : Cases) EXPECT_EQ(FS.ClusterStatus(Cluster) != 0, Used) << Cluster;
}

// ---------------------------------------------------------------- times

TEST(NTFSTimes, FileTimesBecomeDaysSince1899) {
  const std::pair<std::uint64_t, double> Cases[] = {
      {0, -109205.0},
      {94353120000000000ULL, 0.0},                 // 1899-12-30
      {FileTime2020, 43831.0},                     // 2020-01-01
      {FileTime2020 + 864000000000ULL / 2, 43831.5},  // noon
  };
  for (auto [Ft, Days] : Cases) EXPECT_DOUBLE_EQ(TNTFSBase::FileTimeToDays(Ft), Days) << Ft;
}

TEST(NTFSTimes, TheStandardBiasShiftsModificationTimes) {
  setenv("TZ", "EST5EDT", 1);  // standard time 5 hours west: bias +300 minutes
  tzset();
  EXPECT_DOUBLE_EQ(TNTFSBase::TimeZoneBiasDays(), -300.0 / 60 / 24);
  TNTFSBase FS;
  auto Record = MakeRecord(0, {StandardInformation(FileTime2020), FileName(5, u"a.txt")});
  std::copy(Record.begin(), Record.end(), FS.RecordBuffer.begin());
  TFileRecord R;
  ASSERT_TRUE(FS.ParseMftRecord(R));
  EXPECT_NEAR(R.Modified, 43831.0 - 5.0 / 24, 1e-9);
  UseUtc();
  EXPECT_EQ(TNTFSBase::TimeZoneBiasDays(), 0.0);
}

// ---------------------------------------------------------------- LZNT1

TBytes Chunk(std::uint16_t Header, const TBytes& Body) {
  TBytes C;
  AppendLE(C, Header, 2);
  Append(C, Body);
  return C;
}
// A chunk with a byte after it, so that the input isn't too short to try.
TBytes Padded(TBytes C) {
  C.push_back(0);
  return C;
}
// A compressed chunk of 4,096 copies of one byte: the byte and one back-reference.
TBytes RepeatChunk(std::uint8_t Byte) { return Chunk(0xB003, {0x02, Byte, 0xFC, 0x0F}); }

TEST(NTFSLznt1, TokensAndChunks) {
  TBytes Sixteen;  // flag byte 0, eight literals, twice: 16 literals 0..15
  for (int g = 0; g < 2; ++g) {
    Sixteen.push_back(0);
    for (int i = 0; i < 8; ++i) Sixteen.push_back(static_cast<std::uint8_t>(8 * g + i));
  }
  TBytes AtP15 = Sixteen;  // 16 written, p = 15: 4 displacement bits; displacement 16, length 3
  Append(AtP15, TBytes{0x01, 0x00, 0xF0});
  TBytes AtP16 = Sixteen;  // 17 written, p = 16: 5 displacement bits; displacement 17, length 4
  Append(AtP16, TBytes{0x02, 16, 0x01, 0x80});
  TBytes Raw(4096);
  for (std::size_t i = 0; i < Raw.size(); ++i) Raw[i] = static_cast<std::uint8_t>(i * 7);

  struct TCase {
    const char* What;
    TBytes Input;
    std::size_t OutputSize;
    int Result;
    TBytes Start;        // expected first output bytes
    std::size_t Zeros;   // then zeros up to this offset
  };
  TBytes Nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<std::uint8_t> Copied(Raw.begin(), Raw.end());
  TBytes TwoChunks = RepeatChunk('x');
  Append(TwoChunks, RepeatChunk('y'));
  TBytes Xy(4096, 'x');
  Xy.insert(Xy.end(), 4096, 'y');
  const TCase Cases[] = {
      {"literals, padded to 4,096", Chunk(0xB00A, {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 9}), 4096, 0, Nine, 4096},
      {"displacement 1 repeats", Chunk(0xB003, {0x02, 'a', 0x07, 0x00}), 4096, 0, TBytes(11, 'a'), 4096},
      {"displacement 2 before the chunk", Chunk(0xB003, {0x02, 'a', 0x00, 0x10}), 4096, -1, {'a'}, 0},
      {"a back-reference first", Padded(Chunk(0xB002, {0x01, 0x00, 0x00})), 4096, -1, {}, 0},
      {"p = 15: 4 displacement bits", Chunk(static_cast<std::uint16_t>(0xB000 | (AtP15.size() - 1)), AtP15), 4096, 0,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2}, 4096},
      {"p = 16: 5 displacement bits", Chunk(static_cast<std::uint16_t>(0xB000 | (AtP16.size() - 1)), AtP16), 4096, 0,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 1, 2, 3}, 4096},
      {"a copy past the chunk's 4,096 bytes", Chunk(0xB003, {0x02, 'a', 0xFD, 0x0F}), 4096, -1, {'a'}, 0},
      {"a token cut by the chunk's end", Padded(Chunk(0xB002, {0x02, 'a', 0x07})), 4096, -1, {'a'}, 0},
      {"uncompressed chunk", Chunk(0x3FFF, Raw), 4096, 0, Copied, 4096},
      {"uncompressed chunk of the wrong size", Chunk(0x3FFE, TBytes(Raw.begin(), Raw.end() - 1)), 4096, -1, {}, 0},
      {"header 0 ends the data", TBytes(16, 0), 4096, 0, {}, 0},
      {"the zeros after the last chunk end it", [&] {
         TBytes B = Chunk(0xB00A, {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 9});
         B.insert(B.end(), 1000, 0);
         return B;
       }(), 8192, 0, Nine, 4096},
      {"a lone byte after the last chunk ends it", [&] {
         TBytes B = RepeatChunk('r');
         B.push_back(0x55);
         return B;
       }(), 8192, 0, TBytes(4096, 'r'), 0},
      {"chunk longer than the input", Chunk(0xB0FF, {0x00, 1, 2, 3, 4, 5}), 4096, -1, {}, 0},
      {"a chunk of four bytes at the input's end", Chunk(0xB001, {0x00, 'a'}), 4096, 0, {'a'}, 4096},
      {"no room for a whole chunk", RepeatChunk('z'), 4095, -1, {}, 0},
      {"two chunks", TwoChunks, 8192, 0, Xy, 8192},
      {"output full after one chunk", TwoChunks, 4096, 0, TBytes(4096, 'x'), 4096},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TBytes Out(C.OutputSize, 0xEE);
    EXPECT_EQ(Lznt1Decompress(Out, C.Input), C.Result);
    ASSERT_GE(Out.size(), C.Start.size());
    EXPECT_TRUE(std::equal(C.Start.begin(), C.Start.end(), Out.begin()));
    for (std::size_t i = C.Start.size(); i < C.Zeros; ++i) ASSERT_EQ(Out[i], 0) << i;
  }
}

TEST(NTFSLznt1, GarbageNeverLeavesItsBuffers) {
  std::mt19937 Rng(1234);
  for (int Round = 0; Round < 20000; ++Round) {
    TBytes In(Rng() % 300);
    for (auto& B : In) B = static_cast<std::uint8_t>(Rng());
    if (In.size() >= 2 && Round % 2) In[1] = static_cast<std::uint8_t>(0xB0 | (In[1] & 0x0F));  // looks compressed
    TBytes Out(4096 * (1 + Rng() % 3) - (Rng() % 4 == 0 ? Rng() % 4096 : 0));
    const int R = Lznt1Decompress(Out, In);
    ASSERT_TRUE(R == 0 || R == -1);
  }
}

// ---------------------------------------------------------------- records

// A fixture that maps a synthetic volume to drive Q.
class NTFSVolume : public ::testing::Test {
protected:
  void SetUp() override {
    UseUtc();
    FS.TimeZoneBias = TNTFSBase::TimeZoneBiasDays();  // FS was made before, in the machine's zone
  }
  void Map(TTestVolume& V) {
    FDrive.reset();
    FDrive = std::make_unique<TMappedDrive>('Q', V.Save(FDir.File("v.img")));
    FS.DriveNumber = DriveOf('Q');
  }
  qbtest::TTempDir FDir;
  std::unique_ptr<TMappedDrive> FDrive;
  TNTFSBase FS;
};

TEST_F(NTFSVolume, FixUpOnlyWhenTheFirstSectorEndsInTheSequenceNumber) {
  TTestVolume V(1, 64);
  V.SetMft({{4, 32}});
  TBytes Value(700);
  for (std::size_t i = 0; i < Value.size(); ++i) Value[i] = static_cast<std::uint8_t>(i % 251);
  const TBytes Record = MakeRecord(InUse, {FileName(5, u"f"), ResidentData(Value)}, 0x0A0B);
  const std::uint8_t At510 = Record[50], At511 = Record[51];  // the bytes the sequence number replaced
  V.PutRecord(1, Record);
  TBytes Mismatch = Record;
  Mismatch[48] = 0x0C;  // the array's sequence number differs from the sectors'
  V.PutRecord(2, Mismatch);
  TBytes SecondUnchecked = Record;
  SecondUnchecked[1022] = 0x55;  // the second sector's end isn't compared
  V.PutRecord(3, SecondUnchecked);
  Map(V);
  ASSERT_TRUE(FS.ReadBootSector());

  ASSERT_TRUE(FS.ReadMftRecord(V.RecordSector(1)));
  EXPECT_EQ(FS.RecordBuffer[510], At510);
  EXPECT_EQ(FS.RecordBuffer[511], At511);
  EXPECT_EQ(FS.RecordBuffer[1022], Record[52]);
  TBytes Data(MftRecordSize);
  std::size_t Size = 0;
  ASSERT_TRUE(FS.ReadResidentData(1, Data, Size));
  EXPECT_EQ(TBytes(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(Size)), Value);

  ASSERT_TRUE(FS.ReadMftRecord(V.RecordSector(2)));
  EXPECT_EQ(FS.RecordBuffer[510], 0x0B);
  EXPECT_EQ(FS.RecordBuffer[511], 0x0A);
  EXPECT_EQ(FS.RecordBuffer[1022], 0x0B);
  TFileRecord R;
  EXPECT_TRUE(FS.ParseMftRecord(R));  // parsed as read
  EXPECT_EQ(R.FileName, "f");

  ASSERT_TRUE(FS.ReadMftRecordDirect(V.RecordSector(3)));
  EXPECT_EQ(FS.RecordBuffer[510], At510);
  EXPECT_EQ(FS.RecordBuffer[1022], Record[52]);
}

TEST_F(NTFSVolume, TheReadAheadWindowServes999SectorsFromItsStart) {
  TTestVolume V(1, 3000);
  for (std::size_t s = 1; s < 3000; ++s)
    for (std::size_t i = 0; i < 512; i += 4) PutLE(V.Image(), s * 512 + i, s * 1000 + i, 4);
  Map(V);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> Pieces;
  SetReadPieceObserver([&](std::uint64_t S, std::uint32_t N) { Pieces.emplace_back(S, N); });
  auto Holds = [&](std::uint64_t Sector) {
    return TLEReader(FS.RecordBuffer.data(), MftRecordSize).U32(4) == Sector * 1000 + 4 &&
           TLEReader(FS.RecordBuffer.data(), MftRecordSize).U32(512) == (Sector + 1) * 1000;
  };

  ASSERT_TRUE(FS.ReadMftRecord(100));
  EXPECT_EQ(FS.MftCacheStart, 100u);
  ASSERT_FALSE(Pieces.empty());
  EXPECT_EQ(Pieces.front().first, 100u);
  EXPECT_TRUE(Holds(100));
  Pieces.clear();
  ASSERT_TRUE(FS.ReadMftRecord(100 + 998));
  EXPECT_TRUE(Pieces.empty());
  EXPECT_TRUE(Holds(1098));
  ASSERT_TRUE(FS.ReadMftRecord(100 + 999));
  ASSERT_FALSE(Pieces.empty());
  EXPECT_EQ(Pieces.front().first, 1099u);
  EXPECT_EQ(FS.MftCacheStart, 1099u);
  EXPECT_TRUE(Holds(1099));
  Pieces.clear();
  ASSERT_TRUE(FS.ReadMftRecord(50));  // before the window
  EXPECT_EQ(FS.MftCacheStart, 50u);
  EXPECT_TRUE(Holds(50));

  // Near the volume's end the window can't be read whole; the record still is.
  ASSERT_TRUE(FS.ReadMftRecord(2998));
  EXPECT_TRUE(TLEReader(FS.RecordBuffer.data(), MftRecordSize).U32(4) == 2998 * 1000 + 4);
  EXPECT_FALSE(FS.ReadMftRecord(2999));
  EXPECT_FALSE(FS.ReadMftRecord(1ULL << 40));
  SetReadPieceObserver(nullptr);
}

// A volume of 4,096-byte clusters with a 100-cluster MFT (400 records) and
// a set of files, deleted and live.
class NTFSScanVolume : public NTFSVolume {
protected:
  static constexpr std::uint64_t MftLcn = 16, BitmapLcn = 10;
  TTestVolume V{8, 140};

  void Build(int ExtraDeleted = 0) {
    V.SetMft({{MftLcn, 100}});
    V.AddSystemRecords(BitmapLcn);
    const TBytes Hello = {'h', 'e', 'l', 'l', 'o'};
    auto Deleted = [&](std::uint64_t Parent, const std::u16string& Name, const TBytes& Data, std::uint64_t NameSize = 0) {
      return MakeRecord(0, {StandardInformation(FileTime2020), FileName(Parent, Name, NameSize), Data});
    };
    V.PutRecord(30, Deleted(5, u"root.txt", ResidentData(Hello)));
    V.PutRecord(31, MakeRecord(InUse | Directory, {FileName(5, u"Docs")}));
    V.PutRecord(32, Deleted(31, u"a.txt", NonResidentData({{120, 1}}, 3000)));
    V.MarkUsed(121, 1);
    V.PutRecord(33, Deleted(31, u"b.bin", NonResidentData({{121, 2}}, 5000)));
    V.PutRecord(34, MakeRecord(Directory, {FileName(5, u"Gone")}));
    V.PutRecord(35, Deleted(34, u"Grüße.txt", ResidentData(Hello), 77));
    V.PutRecord(36, MakeRecord(InUse, {FileName(5, u"new.txt"), ResidentData(TBytes{})}));  // took a folder's record
    V.PutRecord(37, Deleted(36, u"orphan.txt", ResidentData(Hello)));
    V.PutRecord(38, MakeRecord(0, {StandardInformation(FileTime2020), ResidentData(Hello)}));  // no name
    V.PutRecord(39, Deleted(399, u"lost.txt", ResidentData(Hello)));  // parent record holds nothing
    V.PutRecord(40, MakeRecord(InUse, {FileName(5, u"live.txt"), ResidentData(Hello)}));
    V.PutRecord(41, MakeRecord(Directory, {FileName(31, u"OldFolder")}));  // a deleted folder
    // A chain of 18 folders, 50 to 67, and a file at its end and one part way.
    for (std::uint64_t n = 50; n <= 67; ++n)
      V.PutRecord(n, MakeRecord(InUse | Directory, {FileName(n == 50 ? 5 : n - 1, u"F" + std::u16string(1, u'a' + (n - 50)))}));
    V.PutRecord(68, Deleted(67, u"deep.txt", ResidentData(Hello)));
    V.PutRecord(69, Deleted(52, u"shallow.txt", ResidentData(Hello)));
    for (int i = 0; i < ExtraDeleted; ++i) V.PutRecord(100 + i, Deleted(31, u"x" + std::u16string(1, u'a' + i) + u".txt", ResidentData(Hello)));
    Map(V);
  }

  // Records 80-99: folders whose base record holds no name, or only a DOS
  // name (see AFolderNamedInAnExtensionRecordAndFoldersThatCannotBeNamed),
  // with a deleted file in each; an attribute list in cluster 130.
  void AddFoldersNamedElsewhere() {
    auto ListEntry = [](std::uint32_t Type, std::uint64_t RecordNo) {
      TBytes E(32);
      PutLE(E, 0, Type, 4);
      PutLE(E, 4, 32, 2);
      PutLE(E, 16, RecordNo | (std::uint64_t{1} << 48), 8);
      return E;
    };
    auto List = [&](std::uint64_t Base, std::uint64_t Named) {
      TBytes L;
      Append(L, ListEntry(0x10, Base));
      Append(L, ListEntry(0x30, Named));
      Append(L, ListEntry(0x90, Base));
      return L;
    };
    auto Extension = [](std::uint64_t Base, const std::vector<TBytes>& Attributes) {
      TBytes R = MakeRecord(InUse, Attributes);
      PutLE(R, 32, Base | (std::uint64_t{1} << 48), 8);
      return R;
    };
    auto Folder = [](std::uint16_t Flags, const TBytes& ListAttribute) {
      return MakeRecord(Flags, {StandardInformation(FileTime2020), ListAttribute});
    };
    auto File = [](std::uint64_t Parent, const std::u16string& Name) {
      return MakeRecord(0, {StandardInformation(FileTime2020), FileName(Parent, Name), ResidentData(TBytes{'x'})});
    };
    // A live folder "p" named in record 81, with a DOS name in 81 as well.
    V.PutRecord(80, Folder(InUse | Directory, ResidentAttribute(0x20, List(80, 81))));
    V.PutRecord(81, Extension(80, {FileName(5, u"P~1", 0, 2), FileName(5, u"p")}));
    V.PutRecord(82, File(80, u"in-p.txt"));
    // A deleted folder whose name was stripped from its extension record.
    V.PutRecord(83, Folder(Directory, ResidentAttribute(0x20, List(83, 84))));
    V.PutRecord(84, Extension(83, {StandardInformation(FileTime2020)}));
    V.PutRecord(85, File(83, u"stripped.txt"));
    // A folder whose list names a record that now belongs to another file.
    V.PutRecord(86, Folder(InUse | Directory, ResidentAttribute(0x20, List(86, 87))));
    V.PutRecord(87, Extension(90, {FileName(5, u"wrong")}));
    V.PutRecord(88, File(86, u"taken.txt"));
    // A folder below "p" whose attribute list lies in a cluster of its own.
    const TBytes Far = List(89, 91);
    std::copy(Far.begin(), Far.end(), V.Cluster(130).begin());
    V.MarkUsed(130, 1);
    V.PutRecord(89, Folder(InUse | Directory, NonResidentAttribute(0x20, EncodeRuns({{130, 1}}), Far.size())));
    V.PutRecord(91, Extension(89, {FileName(80, u"sub")}));
    V.PutRecord(92, File(89, u"in-sub.txt"));
    V.PutRecord(93, File(0, u"zero.txt"));
    // Folders whose base record keeps only the DOS name, the list naming it
    // there and in an extension record: one whose long name lies in the
    // extension record, one whose extension record holds no name.
    auto DosNamed = [&](std::uint64_t Base, const std::u16string& Dos, std::uint64_t Named) {
      TBytes L;
      for (const TBytes& E : {ListEntry(0x10, Base), ListEntry(0x30, Base), ListEntry(0x30, Named), ListEntry(0x90, Base)})
        Append(L, E);
      return MakeRecord(InUse | Directory,
                        {StandardInformation(FileTime2020), FileName(5, Dos, 0, 2), ResidentAttribute(0x20, L)});
    };
    V.PutRecord(94, DosNamed(94, u"RENA~1", 95));
    V.PutRecord(95, Extension(94, {FileName(5, u"Renamed folder")}));
    V.PutRecord(96, File(94, u"in-renamed.txt"));
    V.PutRecord(97, DosNamed(97, u"KEPT~1", 98));
    V.PutRecord(98, Extension(97, {StandardInformation(FileTime2020)}));
    V.PutRecord(99, File(97, u"in-dos.txt"));
  }
};

TEST_F(NTFSScanVolume, ReportsDeletedFilesWithTheirFolders) {
  Build();
  const TScan S = RunScan(FS);
  ASSERT_TRUE(S.Result);
  std::map<std::string, std::string> Paths;
  for (const TFileRecord& R : S.Found) Paths[R.FileName] = R.FolderPath();
  const std::map<std::string, std::string> Expected = {
      {"root.txt", "Q:\\"},
      {"a.txt", "Q:\\Docs\\"},
      {"b.bin", "Q:\\Docs\\"},
      {"Grüße.txt", "Q:\\Gone\\"},
      {"orphan.txt", "Q:\\$UnknownFolders\\Folder_000036\\"},
      {"lost.txt", "Q:\\$UnknownFolders\\Other\\"},
      {"deep.txt", "Q:\\Fa\\Fb\\Fc\\Fd\\Fe\\Ff\\Fg\\Fh\\Fi\\Fj\\Fk\\Fl\\Fm\\Fn\\Fo\\Fp\\Fq\\Fr\\"},
      {"shallow.txt", "Q:\\Fa\\Fb\\Fc\\"},
  };
  EXPECT_EQ(Paths, Expected);
  EXPECT_EQ(S.Found.size(), Expected.size());  // each once; no live file, folder or nameless record

  const TFileRecord* Root = FindFound(S, "root.txt");
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Root->MftRecordNo, 30);
  EXPECT_EQ(Root->MftSector, static_cast<std::int64_t>(V.RecordSector(30)));
  EXPECT_EQ(Root->ParentRef, 5);
  EXPECT_TRUE(Root->Resident);
  EXPECT_EQ(Root->Condition, fcGood);
  EXPECT_EQ(Root->FileSize, 5u);
  EXPECT_EQ(Root->FirstCluster, V.RecordSector(30) / 8);
  EXPECT_EQ(Root->FileExt, ".txt");
  EXPECT_DOUBLE_EQ(Root->Modified, 43831.0);
  // A resident file keeps the size its name gives when that isn't 0.
  EXPECT_EQ(FindFound(S, "Grüße.txt")->FileSize, 77u);

  const TFileRecord* A = FindFound(S, "a.txt");
  ASSERT_NE(A, nullptr);
  EXPECT_FALSE(A->Resident);
  EXPECT_EQ(A->FirstCluster, 120u);
  EXPECT_EQ(A->FileSize, 3000u);
  EXPECT_EQ(A->Condition, fcGood);
  EXPECT_EQ(FindFound(S, "b.bin")->Condition, fcPoor);  // its first cluster is in use again
  TFileClusterList List;
  FS.GetFileClusterList(*FindFound(S, "b.bin"), List);
  EXPECT_EQ(List, (TFileClusterList{121, 122}));

  // Progress: 7 records in the first pass (of 32), then 400 in one section.
  EXPECT_EQ(FS.ProgressTotal, 400u);
  EXPECT_EQ(FS.ProgressCount, 400u);
  ASSERT_EQ(S.Status.size(), 7u + 100u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(S.Status[i].back(), ' ') << S.Status[i];
  EXPECT_EQ(S.Status[0], "Scanning Progress:    3% ");
  EXPECT_EQ(S.Status[7], "Scanning Progress:    1% (Section 1 of 1)");
  EXPECT_EQ(S.Status.back(), "Scanning Progress:  100% (Section 1 of 1)");
}

TEST_F(NTFSScanVolume, TheScanFilterApplies) {
  Build();
  FS.ScanFilter.AllTypes = false;
  FS.ScanFilter.Extension = ".BIN";
  TScan S = RunScan(FS);
  ASSERT_EQ(S.Found.size(), 1u);
  EXPECT_EQ(S.Found[0].FileName, "b.bin");
  FS.ScanFilter = TScanFilter();
  FS.ScanFilter.ExcludeTinyFiles = true;  // the 5-byte files stay
  EXPECT_EQ(RunScan(FS).Found.size(), 8u);
}

TEST_F(NTFSScanVolume, StopEndsTheSecondPassWithinOneRecord) {
  Build(10);
  std::int64_t StoppedAt = -1;
  const TScan S = RunScan(FS, [&](TFileRecord& R) {
    if (R.MftRecordNo >= 100) {
      FS.Stop = true;
      StoppedAt = R.MftRecordNo;
    }
  });
  EXPECT_TRUE(S.Result);
  EXPECT_EQ(StoppedAt, 100);
  EXPECT_EQ(S.Found.back().MftRecordNo, 100);
  EXPECT_EQ(FS.ProgressCount, 101u);  // records 0 to 100 visited, no more
}

TEST_F(NTFSScanVolume, WithoutMftNoScanWithoutBitmapNoConditions) {
  Build();
  TScan S = RunScan(FS);
  ASSERT_TRUE(S.Result);
  EXPECT_EQ(FindFound(S, "a.txt")->Condition, fcGood);
  EXPECT_EQ(FindFound(S, "b.bin")->Condition, fcPoor);

  // $Bitmap's cluster cannot be read, or $Bitmap is no usable record: the
  // files are still found, and nothing is called Good or Poor that the
  // bitmap did not tell (resident data is in the record itself).
  const std::uint64_t BitmapSector = BitmapLcn * 8;
  for (const char* What : {"unreadable", "resident"}) {
    SCOPED_TRACE(What);
    if (std::string(What) == "unreadable") {
      SetReadPieceFailure([&](std::uint64_t First, std::uint32_t Count) {
        return First <= BitmapSector && BitmapSector < First + Count;
      });
    } else {
      V.PutRecord(6, MakeRecord(InUse, {FileName(5, u"$Bitmap"), ResidentData(TBytes{1, 2})}));
      Map(V);
    }
    S = RunScan(FS);
    SetReadPieceFailure(nullptr);
    EXPECT_TRUE(S.Result);
    EXPECT_EQ(S.Found.size(), 8u);
    EXPECT_EQ(FindFound(S, "a.txt")->Condition, fcUnknown);
    EXPECT_EQ(FindFound(S, "b.bin")->Condition, fcUnknown);
    EXPECT_EQ(FindFound(S, "root.txt")->Condition, fcGood);
    EXPECT_TRUE(FS.ClusterBitmap.empty());
  }

  // No $MFT: no scan.
  V.PutRecord(0, MakeRecord(InUse, {FileName(5, u"$MFT"), ResidentData(TBytes{1, 2})}));
  Map(V);
  S = RunScan(FS);
  EXPECT_FALSE(S.Result);
  EXPECT_TRUE(S.Found.empty());
  // Without a boot sector read, nothing is scanned either.
  TNTFSBase Fresh;
  Fresh.DriveNumber = DriveOf('Q');
  EXPECT_FALSE(Fresh.ScanMft());
}

// $MFT's run list names the same clusters, from the MFT to the end of the
// volume, 100 times over. The scan reads no more clusters than the volume
// has, whole or cut short, and lists the volume's files.
TEST_F(NTFSScanVolume, ARunListThatRepeatsTheVolumeIsReadNoMoreThanTheVolumeHolds) {
  Build();
  std::set<std::string> Files;
  for (const TFileRecord& R : RunScan(FS).Found) Files.insert(R.FolderPath() + R.FileName);
  ASSERT_EQ(Files.size(), 8u);

  // The boot sector counts one sector less than the image holds: the
  // volume's last whole cluster is 138.
  const std::uint64_t Clusters = V.Clusters() - 1 - MftLcn;
  const std::vector<TRun> Again(100, TRun{static_cast<std::int64_t>(MftLcn), Clusters});
  V.PutRecord(0, MakeRecord(InUse, {StandardInformation(FileTime2020), FileName(5, u"$MFT"),
                                    NonResidentData(Again, Clusters * V.ClusterBytes())}));
  for (std::uint64_t Held : {V.Clusters(), std::uint64_t{90}}) {
    SCOPED_TRACE(Held);
    V.Image().resize(Held * V.ClusterBytes());
    Map(V);
    const TScan S = RunScan(FS);
    ASSERT_TRUE(S.Result);
    EXPECT_LE(FS.ProgressCount, FS.HeldSectors / MftRecordSectors);
    std::set<std::string> Listed;
    for (const TFileRecord& R : S.Found) Listed.insert(R.FolderPath() + R.FileName);
    EXPECT_EQ(Listed, Files);
  }
}

// $MFT's run list ends in a sparse run: the records it numbers are on no
// cluster, so a file whose folder is one of them is under the unknown
// folders, not under whichever record lies where the run list's last start
// points (there: the folder Docs).
TEST_F(NTFSScanVolume, AFolderWhoseRecordLiesInASparseRunOfTheMftIsUnknown) {
  Build();
  V.PutRecord(0, MakeRecord(InUse, {StandardInformation(FileTime2020), FileName(5, u"$MFT"),
                                    NonResidentData({{static_cast<std::int64_t>(MftLcn), 100}, {-1, 10}}, 110 * V.ClusterBytes())}));
  // 100 clusters of 8 sectors hold records 0-399; the sparse run numbers 400-439.
  V.PutRecord(70, MakeRecord(0, {StandardInformation(FileTime2020), FileName(400 + 31, u"sparse.txt"),
                                 ResidentData(TBytes{'h', 'i'})}));
  Map(V);
  const TScan S = RunScan(FS);
  ASSERT_TRUE(S.Result);
  EXPECT_EQ(FS.RecordSector(400 + 31), TNTFSBase::NoSector);
  const TFileRecord* File = FindFound(S, "sparse.txt");
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(File->FolderPath(), "Q:\\$UnknownFolders\\Other\\");
}

// Folders whose base record holds no name: the name stands in an extension
// record that the base record's attribute list names (resident or not), or
// it is gone, or the record named has been given to another file since.
// Only a name found where the base record says gives the folder a path; a
// folder without one is unknown, and so is a parent reference of 0 ($MFT),
// never the root.
TEST_F(NTFSScanVolume, AFolderNamedInAnExtensionRecordAndFoldersThatCannotBeNamed) {
  Build();
  AddFoldersNamedElsewhere();
  Map(V);

  const TScan S = RunScan(FS);
  ASSERT_TRUE(S.Result);
  ExpectFolders(S, {
      {"in-p.txt", "Q:\\p\\"},
      {"stripped.txt", "Q:\\$UnknownFolders\\Folder_000083\\"},
      {"taken.txt", "Q:\\$UnknownFolders\\Folder_000086\\"},
      {"in-sub.txt", "Q:\\p\\sub\\"},
      {"zero.txt", "Q:\\$UnknownFolders\\Folder_000000\\"},
      {"in-renamed.txt", "Q:\\Renamed folder\\"},
      {"in-dos.txt", "Q:\\KEPT~1\\"},
  });
}

// A reference to a folder names its record and the sequence number the
// record had then; the number grows as the record is freed. A deleted
// file's folder whose record a new folder took since (the number grew
// again) is gone: the file is in the unknown folder of that record, not in
// the new folder, and so is a folder below it. A deleted folder not taken
// since (one more), the same number, or a reference without a number (0)
// is the folder named.
TEST_F(NTFSScanVolume, AFolderWhoseRecordANewFolderTookIsUnknown) {
  Build();
  auto File = [](std::uint64_t Parent, std::uint16_t Sequence, const std::u16string& Name) {
    return MakeRecord(0, {StandardInformation(FileTime2020), FileName(Parent, Name, 0, 1, Sequence), ResidentData(TBytes{'x'})});
  };
  V.PutRecord(110, MakeRecord(InUse | Directory, {FileName(5, u"new")}, 0x0101, 2));
  V.PutRecord(111, File(110, 1, u"stale.txt"));
  V.PutRecord(112, File(110, 2, u"fresh.txt"));
  V.PutRecord(113, File(110, 0, u"any.txt"));
  V.PutRecord(114, MakeRecord(Directory, {FileName(5, u"gone")}, 0x0101, 2));
  V.PutRecord(115, File(114, 1, u"in-gone.txt"));
  V.PutRecord(116, MakeRecord(Directory, {FileName(5, u"twice")}, 0x0101, 3));
  V.PutRecord(117, File(116, 1, u"in-twice.txt"));
  V.PutRecord(118, MakeRecord(Directory, {FileName(110, u"below", 0, 1, 1)}));
  V.PutRecord(119, File(118, 1, u"in-below.txt"));
  Map(V);
  const TScan S = RunScan(FS);
  ASSERT_TRUE(S.Result);
  ExpectFolders(S, {
      {"stale.txt", "Q:\\$UnknownFolders\\Folder_000110\\"},
      {"fresh.txt", "Q:\\new\\"},
      {"any.txt", "Q:\\new\\"},
      {"in-gone.txt", "Q:\\gone\\"},
      {"in-twice.txt", "Q:\\$UnknownFolders\\Folder_000116\\"},
      {"in-below.txt", "Q:\\$UnknownFolders\\Folder_000110\\below\\"},
  });
}

// What the look-up must not pass over on a sound volume: the extension
// record of a deleted folder that still holds its name (the record not in
// use), and an attribute list of 8 KiB, two clusters of entries, whose
// $FILE_NAME entry stands near its head, where the sorted list puts it.
TEST_F(NTFSScanVolume, AFolderNameInAnExtensionIsFoundWhereverASoundVolumeKeepsIt) {
  Build();
  auto Entry = [](std::uint32_t Type, std::uint64_t RecordNo) {
    TBytes E(32);
    PutLE(E, 0, Type, 4);
    PutLE(E, 4, 32, 2);
    PutLE(E, 16, RecordNo | (std::uint64_t{1} << 48), 8);
    return E;
  };
  auto Extension = [](std::uint16_t Flags, std::uint64_t Base, const std::u16string& Name) {
    TBytes R = MakeRecord(Flags, {FileName(5, Name)});
    PutLE(R, 32, Base | (std::uint64_t{1} << 48), 8);
    return R;
  };
  auto File = [](std::uint64_t Parent, const std::u16string& Name) {
    return MakeRecord(0, {StandardInformation(FileTime2020), FileName(Parent, Name), ResidentData(TBytes{'x'})});
  };
  TBytes Short;
  for (const TBytes& E : {Entry(0x10, 95), Entry(0x30, 96), Entry(0x90, 95)}) Append(Short, E);
  V.PutRecord(95, MakeRecord(Directory, {StandardInformation(FileTime2020), ResidentAttribute(0x20, Short)}));
  V.PutRecord(96, Extension(0, 95, u"kept name"));
  V.PutRecord(97, File(95, u"in-kept.txt"));
  TBytes Long;
  for (const TBytes& E : {Entry(0x10, 98), Entry(0x30, 99)}) Append(Long, E);
  for (int k = 0; k < 250; ++k) Append(Long, Entry(0xA0, 98));
  std::copy(Long.begin(), Long.end(), V.Cluster(131, 2).begin());
  V.MarkUsed(131, 2);
  V.PutRecord(98, MakeRecord(InUse | Directory, {StandardInformation(FileTime2020),
                                                 NonResidentAttribute(0x20, EncodeRuns({{131, 2}}), Long.size())}));
  V.PutRecord(99, Extension(InUse, 98, u"long list"));
  V.PutRecord(101, File(98, u"in-long.txt"));
  Map(V);
  const TScan S = RunScan(FS);
  ASSERT_TRUE(S.Result);
  ExpectFolders(S, {{"in-kept.txt", "Q:\\kept name\\"}, {"in-long.txt", "Q:\\long list\\"}});
}

// The folders' records, their extension records and the attribute list
// spoiled at random, a few bytes at a time: the scan ends, and every file
// it lists has a path on the drive of at most 32,767 characters.
TEST_F(NTFSScanVolume, RandomlySpoiledFolderRecordsAndAttributeLists) {
  Build();
  AddFoldersNamedElsewhere();
  const TBytes Whole = V.Image();
  const std::uint64_t From = V.RecordSector(80) * 512, To = V.RecordSector(100) * 512;
  const std::uint64_t List = 130 * V.ClusterBytes();
  std::mt19937 Rng(5505);
  for (int Round = 0; Round < 300; ++Round) {
    V.Image() = Whole;
    const int Changes = 1 + static_cast<int>(Rng() % 8);
    for (int c = 0; c < Changes; ++c) {
      const std::uint64_t At = Rng() % 4 ? From + Rng() % (To - From) : List + Rng() % 128;
      if (Rng() % 2)
        V.Image()[At] = static_cast<std::uint8_t>(Rng());
      else
        PutLE(V.Image(), At - At % 2, Rng() % 400, 2);  // a small number, such as a record's
    }
    Map(V);
    const TScan S = RunScan(FS);
    ASSERT_TRUE(S.Result) << Round;
    for (const TFileRecord& R : S.Found) {
      EXPECT_EQ(R.FolderPath().compare(0, 3, "Q:\\"), 0) << Round << " " << R.FolderPath();
      EXPECT_LE(PathChars(R.FolderPath()), MaxPathChars);
    }
  }
}

namespace {
TBytes DeletedFileIn(std::uint64_t Parent, const std::u16string& Name) {
  return MakeRecord(0, {StandardInformation(FileTime2020), FileName(Parent, Name), ResidentData(TBytes{'x'})});
}
TBytes LiveFolderIn(std::uint64_t Parent, const std::u16string& Name) {
  return MakeRecord(InUse | Directory, {FileName(Parent, Name)});
}
}  // namespace

// A folder path as shown, with the drive and the closing "\", holds at most
// 32,767 characters. "Q:" and 127 folders of 255 characters make 32,514; a
// folder of 251 characters below them ends at 32,767 with its "\" and keeps
// its name; one of 252 would end at 32,768 and is unknown. The files of one
// folder refer to the one folder, made once below its parent's.
TEST_F(NTFSScanVolume, TheLongestFolderPathCountsItsClosingBackslash) {
  Build();
  std::string Path = "Q:";
  for (std::uint64_t N = 200; N < 327; ++N) {
    V.PutRecord(N, LiveFolderIn(N == 200 ? 5 : N - 1, std::u16string(255, u'n')));
    Path += "\\" + std::string(255, 'n');
  }
  V.PutRecord(327, LiveFolderIn(326, std::u16string(251, u'a')));
  V.PutRecord(328, LiveFolderIn(326, std::u16string(252, u'b')));
  V.PutRecord(329, DeletedFileIn(327, u"in-251.txt"));
  V.PutRecord(330, DeletedFileIn(327, u"also-in-251.txt"));
  V.PutRecord(331, DeletedFileIn(328, u"in-252.txt"));
  V.PutRecord(332, DeletedFileIn(326, u"in-326.txt"));
  Map(V);
  const TScan S = RunScan(FS);
  ASSERT_TRUE(S.Result);
  const TFileRecord* In251 = FindFound(S, "in-251.txt");
  const TFileRecord* Also = FindFound(S, "also-in-251.txt");
  const TFileRecord* In252 = FindFound(S, "in-252.txt");
  const TFileRecord* In326 = FindFound(S, "in-326.txt");
  ASSERT_TRUE(In251 && Also && In252 && In326);
  EXPECT_EQ(In251->FolderPath(), Path + "\\" + std::string(251, 'a') + "\\");
  EXPECT_EQ(PathChars(In251->FolderPath()), 32767u);
  EXPECT_EQ(In252->FolderPath(), "Q:\\$UnknownFolders\\Folder_000328\\");
  EXPECT_EQ(In326->FolderPath(), Path + "\\");
  EXPECT_EQ(In251->Folder, Also->Folder);
  EXPECT_EQ(In251->Folder->Parent, In326->Folder);
  EXPECT_EQ(In251->Folder->Level, 129u);
}

// Folder paths are whole at any depth and in any order of the records, up
// to the longest path Windows takes; a folder among its own ancestors, or
// whose path would be longer, is unknown, and the folders below it go on
// from there. Each record is read once, however the chain is laid out.
TEST_F(NTFSScanVolume, FolderPathsAreWholeAtAnyDepthInAnyRecordOrder) {
  Build();
  const auto File = DeletedFileIn;
  const auto Folder = LiveFolderIn;
  // Twenty folders, the deepest in the lowest record (120), the top in 139;
  // a file in each, in the order of the folders' records.
  std::string Chain = "Q:";
  std::map<std::string, std::string> Expected;
  for (int k = 19; k >= 0; --k) {
    const std::uint64_t N = 120 + static_cast<std::uint64_t>(k);
    const std::u16string Name = u"G" + std::u16string(1, static_cast<char16_t>(u'A' + (19 - k)));
    V.PutRecord(N, Folder(k == 19 ? 5 : N + 1, Name));
    V.PutRecord(140 + N - 120, File(N, u"g" + Name + u".txt"));
    Chain += "\\G" + std::string(1, static_cast<char>('A' + (19 - k)));
    Expected["gG" + std::string(1, static_cast<char>('A' + (19 - k))) + ".txt"] = Chain + "\\";
  }
  // Two folders that are each other's parent, a folder below them and a
  // folder that is its own parent.
  V.PutRecord(170, Folder(171, u"A"));
  V.PutRecord(171, Folder(170, u"B"));
  V.PutRecord(172, Folder(170, u"C"));
  V.PutRecord(173, Folder(173, u"D"));
  V.PutRecord(174, File(170, u"in-a.txt"));
  V.PutRecord(175, File(172, u"in-c.txt"));
  V.PutRecord(176, File(173, u"in-d.txt"));
  Expected["in-a.txt"] = "Q:\\$UnknownFolders\\Folder_000170\\";
  Expected["in-c.txt"] = "Q:\\$UnknownFolders\\Folder_000170\\C\\";
  Expected["in-d.txt"] = "Q:\\$UnknownFolders\\Folder_000173\\";
  // 130 folders with names of 255 characters, 200 at the top: the path of
  // the 128th (record 327) would pass 32,767 characters.
  const std::u16string Long(255, u'n');
  const std::string LongUtf8(255, 'n');
  std::string Path = "Q:";
  for (std::uint64_t N = 200; N < 330; ++N) {
    V.PutRecord(N, Folder(N == 200 ? 5 : N - 1, Long));
    Path = N == 327 ? "Q:\\$UnknownFolders\\Folder_000327" : Path + "\\" + LongUtf8;
    if (N == 326) Expected["under-326.txt"] = Path + "\\";
  }
  Expected["under-329.txt"] = Path + "\\";
  V.PutRecord(330, File(329, u"under-329.txt"));
  V.PutRecord(331, File(326, u"under-326.txt"));
  Map(V);

  // Reads of a record, by sector: once in the scan, once as a folder. (Near
  // this volume's end the read-ahead window reads a record at a time.)
  std::map<std::uint64_t, int> Reads;
  SetReadPieceObserver([&](std::uint64_t Sector, std::uint32_t Count) {
    if (Count == MftRecordSectors) ++Reads[Sector];
  });
  const TScan S = RunScan(FS);
  SetReadPieceObserver(nullptr);
  ASSERT_TRUE(S.Result);
  for (const auto& [Name, Folder] : Expected) {
    const TFileRecord* R = FindFound(S, Name);
    ASSERT_NE(R, nullptr) << Name;
    EXPECT_EQ(R->FolderPath(), Folder) << Name;
  }
  EXPECT_EQ(PathChars(Expected["under-326.txt"]), 2 + 127 * 256 + 1u);
  for (const auto& [Sector, Count] : Reads) EXPECT_LE(Count, 2) << Sector;
}

// With clusters of 512 bytes, an MFT whose runs have odd lengths splits
// records across them: here runs of 37, 24 and 31 clusters, so record 18
// has its halves at the end of the first run and the start of the second,
// and record 30 across the second and the third. Record n is read from
// wherever byte n * 1,024 of the MFT's data lies, and numbered n; a folder
// split so is a parent like any other, and a file's resident data reads
// from both halves. A record with a half past the end of a volume cut short
// is not held; those before it are listed as on the whole volume.
TEST_F(NTFSVolume, RecordsSplitAcrossTwoMftRunsAreReadWholeUnderTheirOwnNumbers) {
  TTestVolume V(1, 4096);
  V.SetMft({{100, 37}, {300, 24}, {500, 31}});
  V.AddSystemRecords(50);
  const TBytes Split = {'s', 'p', 'l', 'i', 't'};
  V.PutRecord(18, MakeRecord(InUse | Directory, {FileName(5, u"Split")}));
  V.PutRecord(19, MakeRecord(0, {StandardInformation(FileTime2020), FileName(18, u"a.txt"), ResidentData(TBytes{'a'})}));
  V.PutRecord(30, MakeRecord(0, {StandardInformation(FileTime2020), FileName(32, u"b.txt"), ResidentData(Split)}));
  V.PutRecord(32, MakeRecord(InUse | Directory, {FileName(18, u"Later")}));
  V.PutRecord(45, MakeRecord(0, {StandardInformation(FileTime2020), FileName(32, u"last.txt"), ResidentData(TBytes{'l'})}));
  ASSERT_EQ(V.RecordSector(30), 323u);  // the last sector of the second run
  ASSERT_EQ(V.MftDataSector(61), 500u);

  struct {
    std::uint64_t Sectors;  // held by the image
    std::vector<std::string> Listed;
  } Cases[] = {
      {4096, {"a.txt", "b.txt", "last.txt"}},
      {511, {"a.txt", "b.txt"}},  // 11 sectors of the third run: records 30 to 35
      {500, {"a.txt"}},           // none of the third run: record 30 has lost its second half
  };
  const TBytes Whole = V.Image();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Sectors);
    V.Image().assign(Whole.begin(), Whole.begin() + static_cast<std::ptrdiff_t>(C.Sectors * 512));
    Map(V);
    const TScan S = RunScan(FS);
    ASSERT_TRUE(S.Result);
    std::vector<std::string> Listed;
    for (const TFileRecord& R : S.Found) Listed.push_back(R.FileName);
    EXPECT_EQ(Listed, C.Listed);
    for (const TFileRecord& R : S.Found) {
      EXPECT_EQ(R.MftRecordNo, R.FileName == "a.txt" ? 19 : R.FileName == "b.txt" ? 30 : 45);
      EXPECT_EQ(R.FolderPath(), R.FileName == "a.txt" ? "Q:\\Split\\" : "Q:\\Split\\Later\\");
      EXPECT_EQ(R.MftSector, static_cast<std::int64_t>(V.RecordSector(static_cast<std::uint64_t>(R.MftRecordNo))));
    }
    if (const TFileRecord* B = FindFound(S, "b.txt")) {
      EXPECT_EQ(ReadFoundData(FS, *B), Split);
    }
    if (C.Sectors == 4096) {
      EXPECT_EQ(FS.ProgressTotal, 46u);
    }
  }
  // A damaged run list whose data ends after 61 sectors, in the first half
  // of record 30: that record has no second half and is not read.
  V.Image() = Whole;
  V.PutRecord(0, MakeRecord(InUse, {StandardInformation(FileTime2020), FileName(5, u"$MFT"),
                                    NonResidentData({{100, 37}, {300, 24}}, 61 * 512)}));
  Map(V);
  const TScan Short = RunScan(FS);
  ASSERT_TRUE(Short.Result);
  ASSERT_EQ(Short.Found.size(), 1u);
  EXPECT_EQ(Short.Found[0].FileName, "a.txt");
  EXPECT_EQ(FS.ProgressTotal, 30u);

  FS.MftRuns.RecList = {{100, 37, false}, {300, 24, false}, {500, 31, false}};
  EXPECT_EQ(FS.RecordSector(18), 136u);
  EXPECT_EQ(FS.RecordSector(19), 301u);
  EXPECT_EQ(FS.RecordSector(30), 323u);
  EXPECT_EQ(FS.RecordSector(31), 501u);
}

// The MFT's 128 sectors cut into runs of clusters of 512 bytes at random,
// each run elsewhere on the volume or right after the one before: the first
// of 33 to 36 clusters (records 0 to 15 lie in it, as mkntfs lays them
// out), the others of 1 to 9, laid upwards in some rounds and downwards (each
// run before the one before it on the volume) in others. Whatever the cuts,
// every record is read whole and numbered by its place in the MFT's data.
TEST_F(NTFSVolume, RecordsKeepTheirNumbersHoweverTheMftIsCutIntoRuns) {
  std::mt19937 Rng(5506);
  for (int Round = 0; Round < 80; ++Round) {
    SCOPED_TRACE(Round);
    const bool Downwards = Round % 2 != 0;
    std::vector<TRun> Runs;
    for (std::uint64_t Sectors = 0, Lcn = Downwards ? 1800 : 100; Sectors < 128;) {
      const std::uint64_t Length = Sectors == 0 ? 33 + Rng() % 4 : std::min<std::uint64_t>(1 + Rng() % 9, 128 - Sectors);
      if (Downwards && Sectors > 0) Lcn -= Length + Rng() % 5;  // ending where the run before begins, at times
      Runs.push_back({static_cast<std::int64_t>(Lcn), Length});
      Sectors += Length;
      if (!Downwards) Lcn += Length + Rng() % 5;  // next to the run before, at times
    }
    TTestVolume V(1, 2048);
    V.SetMft(Runs);
    V.AddSystemRecords(50);
    V.PutRecord(17, MakeRecord(InUse | Directory, {FileName(5, u"Top")}));
    for (std::uint64_t N = 18; N < 64; ++N)
      V.PutRecord(N, MakeRecord(0, {FileName(N % 3 ? 17 : 5, u"f" + std::u16string(1, static_cast<char16_t>(u'0' + N % 10))),
                                    ResidentData(TBytes(N, static_cast<std::uint8_t>(N)))}));
    Map(V);
    const TScan S = RunScan(FS);
    ASSERT_TRUE(S.Result);
    EXPECT_TRUE(FS.BitmapFound);
    ASSERT_EQ(S.Found.size(), 46u);
    for (std::size_t k = 0; k < S.Found.size(); ++k) {
      const TFileRecord& R = S.Found[k];
      const auto N = static_cast<std::uint64_t>(R.MftRecordNo);
      EXPECT_EQ(N, 18 + k);
      EXPECT_EQ(R.FolderPath(), N % 3 ? "Q:\\Top\\" : "Q:\\");
      EXPECT_EQ(ReadFoundData(FS, R), TBytes(N, static_cast<std::uint8_t>(N)));
      EXPECT_EQ(R.Condition, fcGood);
    }
  }
}

// Record n lies at sectors 2n and 2n + 1 of the MFT's data, wherever its
// runs put them, also where a damaged run list maps the same clusters twice:
// here the first run ends on sector 102, and the second begins on sector 97,
// so record 21 has its halves at 102 and 97 and record 24 at 102 and 103.
// Record 24 is read from its own two sectors, not from those of another
// record that begins on the same sector.
TEST_F(NTFSVolume, ARecordIsReadFromItsOwnSectorsWhereTheRunsMapTheSameClustersTwice) {
  TTestVolume V(1, 2048);
  V.SetMft({{60, 43}, {97, 40}});
  V.AddSystemRecords(50);
  ASSERT_EQ(V.RecordSector(21), 102u);
  ASSERT_EQ(V.MftDataSector(43), 97u);
  ASSERT_EQ(V.RecordSector(24), 102u);
  TBytes Value(700);  // through both halves
  for (std::size_t i = 0; i < Value.size(); ++i) Value[i] = static_cast<std::uint8_t>(i * 7 + 1);
  V.PutRecord(24, MakeRecord(0, {StandardInformation(FileTime2020), FileName(5, u"twice.bin"), ResidentData(Value)}));
  Map(V);
  const TScan S = RunScan(FS);
  ASSERT_TRUE(S.Result);
  const auto It = std::find_if(S.Found.begin(), S.Found.end(), [](const TFileRecord& R) { return R.MftRecordNo == 24; });
  ASSERT_NE(It, S.Found.end());
  EXPECT_EQ(It->FileName, "twice.bin");
  EXPECT_EQ(It->MftSector, 102);
  EXPECT_EQ(ReadFoundData(FS, *It), Value);
  const TMftRecordPlace Place21 = FS.RecordPlace(21), Place24 = FS.RecordPlace(24);
  EXPECT_EQ(Place21.First, 102u);
  EXPECT_EQ(Place21.Second, 97u);
  EXPECT_EQ(Place24.First, 102u);
  EXPECT_EQ(Place24.Second, 103u);
}

// Where $MFT has more runs than record 0 holds, an extension record named
// by its attribute list holds the rest. With clusters of 512 bytes that
// record may itself be split across two of the runs record 0 gives: here
// record 18, the last sector of the first run and the first of the second,
// holds the third run, with its $DATA in its second half. It is read from
// both halves, so the records of the third run are scanned.
TEST_F(NTFSVolume, AnMftExtensionRecordSplitAcrossTwoRunsGivesItsRuns) {
  TTestVolume V(1, 4096);
  V.SetMft({{100, 37}, {300, 24}, {500, 31}});
  V.AddSystemRecords(50);
  const TBytes List = ListEntries(0x80, {0, 18});
  V.PutRecord(0, MakeRecord(InUse, {StandardInformation(FileTime2020), ResidentAttribute(0x20, List), FileName(5, u"$MFT"),
                                    NonResidentData({{100, 37}, {300, 24}}, 92 * 512)}));
  ASSERT_EQ(V.RecordSector(18), 136u);
  ASSERT_EQ(V.MftDataSector(37), 300u);
  V.PutRecord(18, MakeRecord(InUse, {ResidentAttribute(0x40, TBytes(480)),  // moves $DATA into the second half
                                     NonResidentAttribute(0x80, EncodeRuns({{500, 31}}), 92 * 512)}));
  V.PutRecord(20, MakeRecord(0, {FileName(5, u"second-run.txt"), ResidentData(TBytes{2})}));
  V.PutRecord(40, MakeRecord(0, {FileName(5, u"third-run.txt"), ResidentData(TBytes{3})}));
  Map(V);
  const TScan S = RunScan(FS);
  ASSERT_TRUE(S.Result);
  EXPECT_EQ(FS.MftRuns.RecList, (std::vector<TNTFSDataRun>{{100, 37, false}, {300, 24, false}, {500, 31, false}}));
  ASSERT_EQ(S.Found.size(), 2u);
  EXPECT_EQ(S.Found[1].FileName, "third-run.txt");
  EXPECT_EQ(S.Found[1].MftRecordNo, 40);
  EXPECT_EQ(ReadFoundData(FS, S.Found[1]), TBytes{3});
}

// The record's own sequence number and the one its reference to its parent
// gives come with the parsed record; 0 for the parent's without a name.
TEST(NTFSRecords, ParsingARecordGivesItsSequenceNumbers) {
  TNTFSBase FS;
  TFileRecord R;
  TMftSequences Sequences;
  const TBytes Named = MakeRecord(0, {FileName(31, u"a.txt", 0, 1, 7)}, 0x0101, 9);
  std::copy(Named.begin(), Named.end(), FS.RecordBuffer.begin());
  ASSERT_TRUE(FS.ParseMftRecord(R, Sequences));
  EXPECT_EQ(Sequences.Sequence, 9u);
  EXPECT_EQ(Sequences.ParentSequence, 7u);
  const TBytes Nameless = MakeRecord(0, {StandardInformation(FileTime2020)}, 0x0101, 4);
  std::copy(Nameless.begin(), Nameless.end(), FS.RecordBuffer.begin());
  ASSERT_TRUE(FS.ParseMftRecord(R, Sequences));
  EXPECT_EQ(Sequences.Sequence, 4u);
  EXPECT_EQ(Sequences.ParentSequence, 0u);
}

// An image cut inside a cluster: the MFT records wholly on it are scanned,
// those of the last cluster held in part too; only a record with a sector
// past the end is lost. Here clusters of 4 KiB, the MFT from cluster 16,
// deleted files in records 64 to 71 (clusters 32 and 33), the image cut
// after sector 261, 262 or 263: records 64 to 66 are whole, and at 263
// record 67 has lost its second half.
TEST_F(NTFSVolume, MftRecordsOnAClusterTheImageHoldsInPartAreScanned) {
  for (const std::uint64_t Sectors : {262u, 263u}) {
    SCOPED_TRACE(Sectors);
    TTestVolume V(8, 2048);
    V.SetMft({{16, 100}});
    V.AddSystemRecords(10);
    for (std::uint64_t N = 64; N < 72; ++N)
      V.PutRecord(N, MakeRecord(0, {StandardInformation(FileTime2020),
                                    FileName(5, u"f" + std::u16string(1, static_cast<char16_t>(u'1' + N - 64)) + u".txt"),
                                    ResidentData(TBytes{static_cast<std::uint8_t>(N)})}));
    ASSERT_EQ(V.RecordSector(64), 256u);
    V.Image().resize(Sectors * 512);
    Map(V);
    const TScan S = RunScan(FS);
    ASSERT_TRUE(S.Result);
    std::vector<std::string> Listed;
    for (const TFileRecord& R : S.Found) {
      Listed.push_back(R.FileName);
      EXPECT_EQ(ReadFoundData(FS, R), TBytes{static_cast<std::uint8_t>(R.MftRecordNo)});
    }
    EXPECT_EQ(Listed, (std::vector<std::string>{"f1.txt", "f2.txt", "f3.txt"}));
  }
}

// Record 0 that is not a sound $MFT record (no "FILE", a fix-up that fails
// in either sector, no non-resident $DATA) is read from its copy at the
// start of $MFTMirr, and the scan lists what the whole volume holds. Where
// the copy is no better, the volume is refused: no failure of its own is
// given, so the caller says that it holds no volume it can read, and no
// scan is said to have completed over an MFT that was not read.
TEST_F(NTFSScanVolume, ADamagedRecordZeroIsReadFromTheMirrorOrTheVolumeIsRefused) {
  Build();
  V.SetMirror(2);
  Map(V);
  const TScan Sound = RunScan(FS);
  ASSERT_TRUE(Sound.Result);
  ASSERT_FALSE(Sound.Found.empty());
  std::vector<std::string> Whole;
  for (const TFileRecord& R : Sound.Found) Whole.push_back(R.FolderPath() + R.FileName);

  const TBytes Image = V.Image();
  const std::uint64_t At = V.RecordSector(0) * 512, MirrorAt = 2 * V.ClusterBytes();
  const std::pair<const char*, std::function<void(std::span<std::uint8_t>)>> Damages[] = {
      {"BAAD", [](std::span<std::uint8_t> R) { std::copy_n("BAAD", 4, R.begin()); }},
      {"zeroed", [](std::span<std::uint8_t> R) { std::fill(R.begin(), R.end(), 0); }},
      {"no $DATA",
       [](std::span<std::uint8_t> R) {
         const TBytes Bare = MakeRecord(InUse, {StandardInformation(FileTime2020), FileName(5, u"$MFT")});
         std::copy(Bare.begin(), Bare.end(), R.begin());
       }},
      {"torn first sector", [](std::span<std::uint8_t> R) { R[510] ^= 0xFF; }},
      {"torn second sector", [](std::span<std::uint8_t> R) { R[1022] ^= 0xFF; }},
  };
  for (const auto& [Name, Damage] : Damages) {
    SCOPED_TRACE(Name);
    V.Image() = Image;
    Damage(std::span<std::uint8_t>(V.Image()).subspan(At, MftRecordSize));
    Map(V);
    const TScan FromMirror = RunScan(FS);
    EXPECT_TRUE(FromMirror.Result);
    std::vector<std::string> Listed;
    for (const TFileRecord& R : FromMirror.Found) Listed.push_back(R.FolderPath() + R.FileName);
    EXPECT_EQ(Listed, Whole);

    Damage(std::span<std::uint8_t>(V.Image()).subspan(MirrorAt, MftRecordSize));
    Map(V);
    const TScan Refused = RunScan(FS);
    EXPECT_FALSE(Refused.Result);
    EXPECT_TRUE(FS.ScanFailure.empty());
    EXPECT_TRUE(Refused.Found.empty());
  }
  // A mirror that the boot sector places past the end is not read.
  V.Image() = Image;
  std::fill_n(V.Image().begin() + static_cast<std::ptrdiff_t>(At), MftRecordSize, 0);
  PutLE(V.Image(), 56, std::uint64_t{1} << 40, 8);
  Map(V);
  const TScan Nowhere = RunScan(FS);
  EXPECT_FALSE(Nowhere.Result);
  EXPECT_TRUE(Nowhere.Found.empty());
}

// A run list whose decoding stops at a malformed run is damaged, and a
// deleted file with one is Poor, whatever the runs before it hold: here a
// first run of 12 free clusters, then a run whose length takes the total
// past 64 bits, one of length 0, one with bytes missing, one that would
// begin before cluster 0, one with 9 length bytes and one with none. A run
// list that ends in a 0 header is sound, and so are the well-formed lists
// the check must not take for damage: one that ends with its bytes, without
// a 0 header, and one whose last run is sparse (no offset bytes).
TEST_F(NTFSScanVolume, AFileWhoseRunListStopsAtAMalformedRunIsPoor) {
  Build();
  const TBytes First = {0x11, 0x0C, 0x7B};  // 12 clusters from 123
  const std::pair<const char*, TBytes> Tails[] = {
      {"overflow.bin", TBytes{0x18, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}},  // 2^64 - 5 from 130
      {"zero-length.bin", TBytes{0x11, 0x00, 0x05, 0x00}},
      {"cut.bin", TBytes{0x44, 0x01, 0x00, 0x00, 0x00}},
      {"negative.bin", TBytes{0x11, 0x01, 0x80, 0x00}},
      {"nine-bytes.bin", TBytes{0x19, 0x01, 0x00, 0x00}},
      {"no-length.bin", TBytes{0x10, 0x01, 0x00, 0x00}},
      {"sound.bin", TBytes{0x00}},
      {"unterminated.bin", TBytes{}},
      {"sparse-tail.bin", TBytes{0x01, 0x04, 0x00}},
  };
  const auto Sound = [](const std::string& Name) {
    return Name == "sound.bin" || Name == "unterminated.bin" || Name == "sparse-tail.bin";
  };
  std::uint64_t N = 90;
  for (const auto& [Name, Tail] : Tails) {
    TBytes Runs = First;
    Append(Runs, Tail);
    const std::u16string Wide(Name, Name + std::char_traits<char>::length(Name));
    V.PutRecord(N++, MakeRecord(0, {StandardInformation(FileTime2020), FileName(5, Wide),
                                    NonResidentAttribute(0x80, Runs, 3000)}));
  }
  Map(V);
  const TScan S = RunScan(FS);
  ASSERT_TRUE(S.Result);
  for (const auto& [Name, Tail] : Tails) {
    const TFileRecord* R = FindFound(S, Name);
    ASSERT_NE(R, nullptr) << Name;
    EXPECT_EQ(R->Condition, Sound(Name) ? fcGood : fcPoor) << Name;
  }
  TNTFSDataRunsList List;
  for (const auto& [Name, Tail] : Tails) {
    TBytes Runs = First;
    Append(Runs, Tail);
    TNTFSBase::DecodeDataRuns(Runs, true, List);
    ASSERT_FALSE(List.RecList.empty()) << Name;
    EXPECT_EQ(List.RecList.front(), (TNTFSDataRun{123, 12, false})) << Name;
    EXPECT_EQ(List.RecList.size(), std::string(Name) == "sparse-tail.bin" ? 2u : 1u) << Name;
    EXPECT_EQ(List.Damaged, !Sound(Name)) << Name;
  }
}

// A run past the end of the volume that the boot sector describes belongs
// to no volume: the record is damaged, and the file is Poor, plain or
// compressed, whatever of that run its data needs. A run that ends where
// the volume does is sound.
TEST_F(NTFSScanVolume, AFileWithARunPastTheEndOfTheVolumeIsPoor) {
  Build();
  // The boot sector describes 139 clusters (one sector less than the image).
  auto File = [](const std::u16string& Name, const TBytes& Data) {
    return MakeRecord(0, {StandardInformation(FileTime2020), FileName(5, Name), Data});
  };
  V.PutRecord(90, File(u"plain.bin", NonResidentData({{123, 2}, {125, 4000}}, 3 * 4096)));
  V.PutRecord(91, File(u"packed.bin", NonResidentData({{123, 3}, {126, 4000}, {-1, 13}}, 20 * 4096, true)));
  V.PutRecord(92, File(u"edge.bin", NonResidentData({{135, 4}}, 3 * 4096)));
  V.PutRecord(93, File(u"beyond.bin", NonResidentData({{136, 4}}, 3 * 4096)));
  Map(V);
  const TScan S = RunScan(FS);
  ASSERT_TRUE(S.Result);
  const std::pair<const char*, std::uint8_t> Expected[] = {
      {"plain.bin", fcPoor}, {"packed.bin", fcPoor}, {"edge.bin", fcGood}, {"beyond.bin", fcPoor}};
  for (const auto& [Name, Condition] : Expected) {
    const TFileRecord* R = FindFound(S, Name);
    ASSERT_NE(R, nullptr) << Name;
    EXPECT_EQ(R->Condition, Condition) << Name;
  }
}

// A deleted file's one run of 8 clusters (130 to 137) on an image that
// holds clusters up to 133: the clusters its data needs decide, not the
// whole run. Needing 3 clusters it is Good and its cluster list gives them,
// so it reads back whole; needing 6 it is Poor and cannot be read.
TEST_F(NTFSScanVolume, OnlyTheClustersOfARunThatADeletedFileNeedsMustBeHeld) {
  struct {
    std::uint64_t Clusters;
    bool Good;
  } Cases[] = {{3, true}, {6, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Clusters);
    V = TTestVolume(8, 140);
    Build();
    const std::uint64_t Size = C.Clusters * V.ClusterBytes() - 100;
    TBytes Data(Size);
    for (std::size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<std::uint8_t>(i * 13 + i / 4096);
    std::copy(Data.begin(), Data.end(), V.Cluster(130, 8).begin());
    V.PutRecord(42, MakeRecord(0, {StandardInformation(FileTime2020), FileName(5, u"tail.bin"),
                                   NonResidentData({{130, 8}}, Size)}));
    V.Image().resize(134 * V.ClusterBytes());
    Map(V);
    const TScan S = RunScan(FS);
    ASSERT_TRUE(S.Result);
    ASSERT_TRUE(FS.CutShort());
    const TFileRecord* Tail = FindFound(S, "tail.bin");
    ASSERT_NE(Tail, nullptr);
    EXPECT_EQ(Tail->Condition, C.Good ? fcGood : fcPoor);
    TFileClusterList List;
    FS.GetFileClusterList(*Tail, List);
    if (C.Good) {
      EXPECT_EQ(List, (TFileClusterList{130, 131, 132}));
      EXPECT_EQ(ReadFoundData(FS, *Tail), Data);
    } else {
      EXPECT_TRUE(List.empty());
      TXFileStream Stream(*Tail, FS);
      TBytes Out(Size);
      EXPECT_NE(Stream.Read(Out.data(), static_cast<std::int64_t>(Size)), static_cast<std::int64_t>(Size));
    }
  }
}

// A compressed file on clusters of 1,024 bytes: two compressed units of
// 16 KB (2 clusters each at 140 and 142, then 14 sparse), and a third that
// its data reaches into (7,232 bytes of it for 40,000 bytes of data), in
// runs that an image cut short ends inside. A run gives the clusters of it
// that the image holds, to the condition and to the read alike: a unit
// stored as it is needs those its data takes, so the file is Good and reads
// back whole when they are held, whatever lies past them; a compressed unit
// needs all its stored clusters, as it cannot be decoded in part. A Poor
// file's read fails, also where what is lost would fit in the 4,096 bytes a
// read may reach past the data held. Each file reads back whole from the
// whole image.
TEST_F(NTFSScanVolume, ARunTheEndCutsGivesTheConditionAndTheReadTheClustersOnTheVolume) {
  TBytes Third(16384);  // the third unit's plain bytes
  for (std::size_t i = 0; i < Third.size(); ++i) Third[i] = static_cast<std::uint8_t>(i * 7 + i / 1024);
  // The third unit compressed: two uncompressed chunks (4,098 bytes each),
  // in 9 of its 12 stored clusters.
  TBytes Chunks;
  for (std::size_t c = 0; c < 2; ++c)
    Append(Chunks, Chunk(0x3FFF, TBytes(Third.begin() + static_cast<std::ptrdiff_t>(4096 * c),
                                         Third.begin() + static_cast<std::ptrdiff_t>(4096 * (c + 1)))));

  const struct {
    const char* What;
    std::vector<TRun> Third;  // the third unit's runs
    bool Compressed;          // the third unit stored compressed
    std::uint64_t Size;       // of the data
    std::uint64_t Held;       // clusters on the image
    std::uint8_t Condition;
  } Cases[] = {
      {"stored as it is in two runs, the last cluster cut", {{150, 8}, {158, 8}}, false, 40000, 165, fcGood},
      {"stored as it is, its run cut after the data", {{150, 16}}, false, 40000, 160, fcGood},
      {"in a run longer than the unit, cut after the unit", {{150, 24}}, false, 40000, 170, fcGood},
      // Well formed, and nothing lost: the runs end with the data's last
      // cluster, not with its unit's, and the image right after them.
      {"stored as it is in a run that ends with the data", {{150, 8}}, false, 40000, 158, fcGood},
      {"in a run longer than the unit, cut inside the data", {{150, 24}}, false, 40000, 155, fcPoor},
      {"stored as it is, cut inside the data's last 4,096 bytes", {{150, 16}}, false, 35000, 151, fcPoor},
      {"compressed, every stored cluster held", {{150, 8}, {158, 4}, {-1, 4}}, true, 40000, 165, fcGood},
      {"compressed, its last stored clusters cut", {{150, 8}, {158, 4}, {-1, 4}}, true, 40000, 158, fcPoor},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    const std::uint64_t Size = Case.Size;
    TBytes Expected(16384, 'A');
    Expected.insert(Expected.end(), 16384, 'B');
    Expected.insert(Expected.end(), Third.begin(), Third.begin() + static_cast<std::ptrdiff_t>(Size - 32768));
    V = TTestVolume(2, 180);
    Build();
    for (std::uint64_t Lcn : {140, 142})
      for (std::size_t c = 0; c < 4; ++c) {
        const TBytes Repeat = RepeatChunk(Lcn == 140 ? 'A' : 'B');
        std::copy(Repeat.begin(), Repeat.end(), V.Cluster(Lcn, 2).begin() + static_cast<std::ptrdiff_t>(6 * c));
      }
    std::fill(V.Cluster(150, 30).begin(), V.Cluster(150, 30).end(), 0xEE);
    const TBytes& Stored = Case.Compressed ? Chunks : Third;
    std::copy(Stored.begin(), Stored.end(), V.Cluster(150, 16).begin());
    if (Case.Compressed) {
      const auto Padding = V.Cluster(150, 12).subspan(Chunks.size());
      std::fill(Padding.begin(), Padding.end(), 0);
    }
    std::vector<TRun> Runs = {{140, 2}, {-1, 14}, {142, 2}, {-1, 14}};
    Runs.insert(Runs.end(), Case.Third.begin(), Case.Third.end());
    V.PutRecord(42, MakeRecord(0, {StandardInformation(FileTime2020), FileName(5, u"cut.bin"),
                                   NonResidentData(Runs, Size, true)}));
    for (const std::uint64_t Held : {V.Clusters(), Case.Held}) {
      SCOPED_TRACE(Held);
      V.Image().resize(Held * V.ClusterBytes());
      Map(V);
      const TScan S = RunScan(FS);
      ASSERT_TRUE(S.Result);
      const TFileRecord* R = FindFound(S, "cut.bin");
      ASSERT_NE(R, nullptr);
      const bool Whole = Held == V.Clusters();
      EXPECT_EQ(FS.CutShort(), !Whole);
      EXPECT_EQ(R->Condition, Whole ? std::uint8_t{fcGood} : Case.Condition);
      TXFileStream Stream(*R, FS);
      TBytes Out(Size);
      const bool Read = Stream.Read(Out.data(), static_cast<std::int64_t>(Size)) == static_cast<std::int64_t>(Size);
      EXPECT_EQ(Read, R->Condition == fcGood);
      if (Read) {
        EXPECT_EQ(Out, Expected);
      }
    }
  }
}

// A deleted file is Good only when recovery reads its data whole and every
// cluster it reads is free: the clusters of the data size, for a compressed
// file its whole compression units; a hole reads none (a sparse run carries
// the start of the run before it). A file without data reads nothing: its
// first cluster decides, as before. The volume has 399 clusters; 190 to 329
// lie across five words of the bitmap.
TEST_F(NTFSScanVolume, AFileIsGoodOnlyWhenEveryClusterRecoveryReadsIsFree) {
  constexpr std::uint64_t C = 4096;
  const struct {
    const char* What;
    std::vector<TRun> Runs;
    std::uint64_t Size;
    bool Compressed;
    std::vector<std::uint64_t> Used;
    std::uint8_t Condition;
  } Cases[] = {
      {"free, the clusters on either side in use", {{190, 140}}, 140 * C, false, {189, 330}, fcGood},
      {"its second cluster in use", {{190, 140}}, 140 * C, false, {191}, fcPoor},
      {"a cluster that begins a word in use", {{190, 140}}, 140 * C, false, {256}, fcPoor},
      {"its last cluster in use", {{190, 140}}, 140 * C - 1, false, {329}, fcPoor},
      {"in use past the data size", {{190, 140}}, 10 * C, false, {200}, fcGood},
      {"in use in its second run", {{190, 2}, {300, 2}}, 4 * C, false, {301}, fcPoor},
      {"a hole whose start lies on clusters in use", {{190, 1}, {-1, 3}, {300, 1}}, 5 * C, false, {191, 192}, fcGood},
      {"a hole first", {{-1, 2}, {190, 2}}, 4 * C, false, {}, fcGood},
      {"runs that end before the data", {{190, 2}}, 3 * C, false, {}, fcPoor},
      {"a run past the volume", {{190, 2}, {500, 2}}, 4 * C, false, {}, fcPoor},
      {"compressed: its whole unit is read", {{190, 2}, {-1, 14}}, 4000, true, {191}, fcPoor},
      {"the same runs, not compressed", {{190, 2}, {-1, 14}}, 4000, false, {191}, fcGood},
      {"compressed: a unit past the data is not read", {{190, 2}, {-1, 14}, {192, 2}, {-1, 14}}, 4000, true, {192}, fcGood},
      {"no data, its first cluster in use", {{190, 1}}, 0, false, {190}, fcPoor},
      {"no data, its first cluster free", {{190, 1}}, 0, false, {}, fcGood},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    V = TTestVolume(8, 400);
    Build();
    for (std::uint64_t Cluster : Case.Used) V.MarkUsed(Cluster, 1);
    V.PutRecord(42, MakeRecord(0, {StandardInformation(FileTime2020), FileName(5, u"case.bin"),
                                   NonResidentData(Case.Runs, Case.Size, Case.Compressed)}));
    Map(V);
    const TScan S = RunScan(FS);
    ASSERT_TRUE(S.Result);
    const TFileRecord* R = FindFound(S, "case.bin");
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->Condition, Case.Condition);
  }
}

TEST_F(NTFSScanVolume, ABootSectorWithSectorsOtherThan512BytesIsNotScanned) {
  Build();
  PutLE(V.Image(), 11, 4096, 2);
  Map(V);
  const TScan S = RunScan(FS);
  EXPECT_EQ(FS.BytesPerSector, 4096u);
  EXPECT_FALSE(S.Result);
  EXPECT_TRUE(S.Found.empty());
}

TEST_F(NTFSScanVolume, AStopGivenBeforeTheScanHolds) {
  Build();
  FS.OnFileFound = [](TFileRecord&) { ADD_FAILURE() << "a file was reported"; };
  ASSERT_TRUE(FS.ReadBootSector());
  FS.Stop = true;
  EXPECT_FALSE(FS.ScanMft());
  EXPECT_EQ(FS.ProgressCount, 0u);
}

// Boot sectors whose fields that give a sector (the MFT's cluster, the MFT
// mirror's, the sectors per cluster and the sector count) stand at their
// extremes, among them two of 512 bytes alone, as fuzzing found them, that
// place the MFT at cluster 2^64 - 32. No sector number wraps, no loop walks
// on, progress stays within 100%, and an MFT outside the volume fails the
// scan with a plain text (the scan thread's ScanError).
class NTFSBootSector : public NTFSScanVolume {
protected:
  // A scan that reads more pieces than this is stopped there: one that
  // would walk on for ever ends, and shows it.
  static constexpr std::uint64_t MaxPieces = 100000;
  // Image saved at Path and scanned as drive Q; Pieces counts what it read.
  TScan ScanBounded(const std::string& Path, const TBytes& Image, std::uint64_t& Pieces) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(Image.data()), static_cast<std::streamsize>(Image.size()));
    FDrive.reset();
    FDrive = std::make_unique<TMappedDrive>('Q', Path);
    SetReadPieceObserver([&](std::uint64_t, std::uint32_t) {
      if (++Pieces == MaxPieces) FS.Stop = true;
    });
    TScan S = RunScan(FS);
    SetReadPieceObserver(nullptr);
    return S;
  }
};

TEST_F(NTFSBootSector, FieldsAtTheirExtremesNeitherWrapNorWalkOn) {
  Build();
  const TBytes Whole = V.Image();
  const std::string Path = FDir.File("boot.img");
  const std::string Drive = "Drive Q: (" + Path + ")";
  const std::string Damaged = Drive +
                              " holds an NTFS volume whose boot sector is damaged: it places the master file table "
                              "outside the volume. Quillobarde cannot scan it.";
  constexpr std::uint64_t Max = ~std::uint64_t{0};
  // What the boot sector claims then: 2^64 - 1 sectors, 2^53 MB; the image
  // holds 1,120 sectors (140 clusters of 8).
  const std::string CutShort = Drive +
                               " holds an NTFS volume that is cut short, and its master file table lies past the end. "
                               "The volume ends at 0.55 MB of the 9007199254740992.00 MB its file system describes: "
                               "what lies past the end cannot be found or recovered. Quillobarde cannot scan it.";
  struct TCase {
    const char* What;
    bool BootSectorOnly;  // the image is its first 512 bytes
    const char* Oem;      // bytes 3-10, or null to keep "NTFS    "
    std::optional<std::uint8_t> Spc;
    std::optional<std::uint64_t> Total, MftLcn, MirrorLcn;
    std::string Error;  // empty: the scan runs and finds the volume's 8 files
  } Cases[] = {
      {"512 bytes, MFT at 2^64 - 32", true, "MSWIN4.1", 1, {}, 0xFFFFFFFFFFFFFFE0, {}, Damaged},
      {"512 bytes, MFT at 2^64 - 32, named NTFS", true, nullptr, 1, {}, 0xFFFFFFFFFFFFFFE0, {}, Damaged},
      {"MFT mirror at 2^64 - 1", false, nullptr, {}, {}, {}, Max, ""},
      {"MFT mirror at 0", false, nullptr, {}, {}, {}, 0, ""},
      {"sector count 2^64 - 1", false, nullptr, {}, Max, {}, {}, ""},
      {"255 sectors a cluster, sector count 2^64 - 1", false, nullptr, 255, Max, {}, {}, CutShort},
      {"MFT cluster times 128 sectors is 2^64", false, nullptr, 128, {}, std::uint64_t{1} << 57, {}, Damaged},
      {"MFT at 2^64 - 1", false, nullptr, {}, {}, Max, {}, Damaged},
      {"MFT reaching past the sector count", false, nullptr, {}, {}, 138, {}, Damaged},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TBytes Image = Whole;
    if (C.BootSectorOnly) Image.resize(512);
    if (C.Oem) std::copy_n(C.Oem, 8, Image.begin() + 3);
    if (C.Spc) PutLE(Image, 13, *C.Spc, 1);
    if (C.Total) PutLE(Image, 40, *C.Total, 8);
    if (C.MftLcn) PutLE(Image, 48, *C.MftLcn, 8);
    if (C.MirrorLcn) PutLE(Image, 56, *C.MirrorLcn, 8);
    std::uint64_t Pieces = 0;
    const TScan S = ScanBounded(Path, Image, Pieces);
    EXPECT_LT(Pieces, MaxPieces);
    EXPECT_LE(HighestProgress(S.Status), 100.0);
    EXPECT_EQ(S.Result, C.Error.empty());
    EXPECT_EQ(FS.ScanFailure, C.Error);
    EXPECT_EQ(S.Found.size(), C.Error.empty() ? 8u : 0u);
  }
}

// The same fields at random, on images cut at random.
TEST_F(NTFSBootSector, RandomFieldsAndCutsNeitherWrapNorWalkOn) {
  Build();
  const TBytes Whole = V.Image();
  const std::string Path = FDir.File("boot.img");
  std::mt19937_64 Rng(2026);
  for (int Round = 0; Round < 120; ++Round) {
    SCOPED_TRACE(Round);
    TBytes Image = Whole;
    if (Round % 2) Image.resize(512 * (1 + Rng() % (Whole.size() / 512)));
    // A value of any size: 64 random bits shifted right by 0 to 63.
    auto Any = [&] { return Rng() >> (Rng() % 64); };
    if (Round % 3 == 0) PutLE(Image, 13, Rng(), 1);
    if (Round % 4 != 1) PutLE(Image, 40, Any(), 8);
    if (Round % 4 != 2) PutLE(Image, 48, Any(), 8);
    PutLE(Image, 56, Any(), 8);
    std::uint64_t Pieces = 0;
    const TScan S = ScanBounded(Path, Image, Pieces);
    EXPECT_LT(Pieces, MaxPieces);
    EXPECT_LE(HighestProgress(S.Status), 100.0);
    if (!S.Result) {
      EXPECT_TRUE(S.Found.empty());
    }
  }
}

// An MFT in two runs whose second run is named in an extension record
// through the attribute list of $MFT.
TEST_F(NTFSVolume, MftRunsFromTheAttributeListMakeSections) {
  TTestVolume V(8, 80);
  V.SetMft({{16, 4}, {40, 4}});  // 16 records each
  const TBytes List = ListEntries(0x80, {0, 12});
  V.AddSystemRecords(10);
  // Record 0 holds the attribute list and the first run; record 12 the second run.
  V.PutRecord(0, MakeRecord(InUse, {StandardInformation(FileTime2020), ResidentAttribute(0x20, List), FileName(5, u"$MFT"),
                                    NonResidentData({{16, 4}}, 32 * 1024)}));
  V.PutRecord(12, MakeRecord(InUse, {NonResidentAttribute(0x80, EncodeRuns({{40, 4}}), 32 * 1024)}));
  V.PutRecord(13, MakeRecord(0, {FileName(5, u"first.txt"), ResidentData(TBytes{1})}));
  V.PutRecord(20, MakeRecord(InUse | Directory, {FileName(5, u"One")}));
  V.PutRecord(25, MakeRecord(InUse | Directory, {FileName(20, u"Two")}));
  V.PutRecord(26, MakeRecord(0, {FileName(25, u"second.txt"), ResidentData(TBytes{2})}));
  Map(V);

  TScan S;
  auto Check = [&] {
    S = RunScan(FS);
    ASSERT_TRUE(S.Result);
    EXPECT_EQ(FS.MftRuns.RecList, (std::vector<TNTFSDataRun>{{16, 4, false}, {40, 4, false}}));
    ASSERT_EQ(S.Found.size(), 2u);
    EXPECT_EQ(S.Found[1].FileName, "second.txt");
    EXPECT_EQ(S.Found[1].FolderPath(), "Q:\\One\\Two\\");
    EXPECT_EQ(S.Found[1].MftRecordNo, 26);
    EXPECT_EQ(S.Found[1].MftSector, 40 * 8 + 10 * 2);
    EXPECT_NE(std::find(S.Status.begin(), S.Status.end(), "Scanning Progress:  100% (Section 2 of 2)"), S.Status.end());
  };
  Check();
  {
    SCOPED_TRACE("the attribute list in a cluster of its own");
    std::copy(List.begin(), List.end(), V.Cluster(60).begin());
    V.MarkUsed(60, 1);
    V.PutRecord(0, MakeRecord(InUse, {StandardInformation(FileTime2020), NonResidentAttribute(0x20, EncodeRuns({{60, 1}}), List.size()),
                                      FileName(5, u"$MFT"), NonResidentData({{16, 4}}, 32 * 1024)}));
    Map(V);
    Check();
  }
  {
    // Where record 0's run list fills it, its name moves to an extension
    // record too: record 0 is $MFT all the same.
    SCOPED_TRACE("$MFT's name in an extension record");
    TBytes Named(32);
    PutLE(Named, 0, 0x30, 4);
    PutLE(Named, 4, 32, 2);
    PutLE(Named, 16, 16 | (std::uint64_t{1} << 48), 8);
    Append(Named, List);
    std::copy(Named.begin(), Named.end(), V.Cluster(60).begin());
    V.PutRecord(0, MakeRecord(InUse, {StandardInformation(FileTime2020), NonResidentAttribute(0x20, EncodeRuns({{60, 1}}), Named.size()),
                                      NonResidentData({{16, 4}}, 32 * 1024)}));
    V.PutRecord(16, MakeRecord(InUse, {FileName(5, u"$MFT")}));  // past the records the first pass reads
    Map(V);
    Check();
  }

  // Stopped in the first section, the second ends at once.
  S = RunScan(FS, [&](TFileRecord&) { FS.Stop = true; });
  ASSERT_EQ(S.Found.size(), 1u);
  EXPECT_EQ(S.Found[0].FileName, "first.txt");
  EXPECT_EQ(FS.ProgressCount, 14u);  // records 0 to 13

  // A garbage attribute list: the scan goes on with what record 0 holds.
  TBytes Garbage(64);
  std::mt19937 Rng(7);
  for (int Round = 0; Round < 50; ++Round) {
    for (auto& B : Garbage) B = static_cast<std::uint8_t>(Rng());
    if (Round % 2) {
      PutLE(Garbage, 0, 0x80, 4);
      PutLE(Garbage, 4, 26 + Rng() % 8, 2);
    }
    V.PutRecord(0, MakeRecord(InUse, {ResidentAttribute(0x20, Garbage), FileName(5, u"$MFT"), NonResidentData({{16, 4}}, 32 * 1024)}));
    Map(V);
    S = RunScan(FS);
    EXPECT_TRUE(S.Result);
  }
}

// ---------------------------------------------------------------- compressed data

class NTFSCompressedVolume : public NTFSVolume {
protected:
  // 512-byte clusters: a compression unit is 16 clusters, 8 KB, two chunks.
  TTestVolume V{1, 300};
  static constexpr std::uint64_t Size = 3 * 8192 - 500;
  TBytes Plain = TBytes(8192);

  void Build() {
    V.SetMft({{4, 64}});
    V.AddSystemRecords(2);
    for (std::size_t i = 0; i < Plain.size(); ++i) Plain[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    auto Put = [&](std::uint64_t Lcn, const TBytes& Bytes) {
      std::copy(Bytes.begin(), Bytes.end(), V.Cluster(Lcn).begin());
    };
    TBytes A = RepeatChunk('A');
    Append(A, RepeatChunk('A'));
    TBytes C = RepeatChunk('C');
    Append(C, RepeatChunk('C'));
    Put(100, A);
    std::copy(Plain.begin(), Plain.end(), V.Cluster(101, 16).begin());
    Put(117, C);
    Put(150, TBytes{0xFF, 0xBF, 0xFF, 0xFF, 0x13, 0x37});  // garbage
    auto File = [&](const std::vector<TRun>& Runs, std::uint64_t FileSize = Size) {
      return MakeRecord(0, {StandardInformation(FileTime2020), FileName(5, u"c.bin"), NonResidentData(Runs, FileSize, true)});
    };
    // A unit in a run of 1 cluster and its partner of 15, a unit stored as it is, one more compressed.
    V.PutRecord(20, File({{100, 1}, {-1, 15}, {101, 16}, {117, 1}, {-1, 15}}));
    // The same, the middle unit and the compressed clusters after it in one run.
    V.PutRecord(21, File({{100, 1}, {-1, 15}, {101, 17}, {-1, 15}}));
    // A unit that is all sparse: zeros.
    V.PutRecord(22, File({{100, 1}, {-1, 15}, {-1, 16}, {117, 1}, {-1, 15}}));
    // Garbage where compressed data should be; a unit outside the volume.
    V.PutRecord(23, File({{150, 1}, {-1, 15}, {101, 16}, {5000, 1}, {-1, 15}}));
    V.PutRecord(24, MakeRecord(0, {FileName(5, u"plain.bin"), NonResidentData({{101, 16}}, 8192)}));
    Map(V);
    ASSERT_TRUE(FS.ReadBootSector());
  }
  TBytes Read(std::uint64_t Record, std::size_t BufferSize = Size + 4096) {
    TBytes Out(BufferSize, 0xEE);
    EXPECT_TRUE(FS.ReadCompressedFile(Record, Out));
    return Out;
  }
  TBytes Expected(bool MiddleZero = false) {
    TBytes E(8192, 'A');
    if (MiddleZero)
      E.insert(E.end(), 8192, 0);
    else
      Append(E, Plain);
    E.insert(E.end(), 8192, 'C');
    E.resize(Size + 4096, 0);
    return E;
  }
};

TEST_F(NTFSCompressedVolume, ThreeUnitsTheMiddleOneStoredAsItIs) {
  Build();
  EXPECT_EQ(Read(20), Expected());
  EXPECT_EQ(Read(21), Expected());
  EXPECT_EQ(Read(22), Expected(true));

  TFileRecord R;
  R.MftRecordNo = 20;
  R.MftSector = static_cast<std::int64_t>(V.RecordSector(20));
  TFileClusterList List;
  FS.GetFileClusterList(R, List);
  ASSERT_EQ(List.size(), 48u);
  EXPECT_EQ(List[0], 100);
  EXPECT_EQ(List[1], SparseCluster);
  EXPECT_EQ(List[16], 101);
  EXPECT_EQ(List[32], 117);
  EXPECT_EQ(List[47], SparseCluster);
}

// The stream decompresses unit by unit what the whole file holds, and reads
// from the volume only the units a read reaches.
TEST_F(NTFSCompressedVolume, TheStreamReadsUnitByUnitWhatTheWholeFileHolds) {
  Build();
  const auto End = static_cast<std::int64_t>(Size) + 4096;
  const struct {
    std::int64_t Pos, Count;
    bool Ok;
  } Reads[] = {
      {0, 1, true},           {8190, 4, true},        {0, End, true},         {8192, 8192, true},
      {16000, 9000, true},    {End - 4106, 4106, true}, {End - 1, 1, true},   {End - 1, 2, false},
      {End, 1, false},        {0, End + 1, false},
  };
  for (std::uint64_t Record : {20u, 21u, 22u}) {
    SCOPED_TRACE(Record);
    const TBytes Whole = Read(Record);
    TFileRecord R;
    R.Compressed = true;
    R.FileSize = Size;
    R.MftRecordNo = Record;
    R.MftSector = static_cast<std::int64_t>(V.RecordSector(Record));
    TXFileStream Stream(R, FS);
    EXPECT_TRUE(Stream.CompressedLoaded());
    EXPECT_EQ(Stream.BufferSize(), Size + 4096);
    for (const auto& C : Reads) {
      SCOPED_TRACE(C.Pos);
      Stream.Seek(C.Pos, TSeekOrigin::soBeginning);
      TBytes Out(static_cast<std::size_t>(C.Count));
      ASSERT_EQ(Stream.Read(Out.data(), C.Count), C.Ok ? C.Count : 0);
      if (C.Ok) {
        EXPECT_TRUE(std::equal(Out.begin(), Out.end(), Whole.begin() + C.Pos));
      }
    }
  }

  // The data clusters (from 100 on) read for a piece of each unit.
  TFileRecord R;
  R.Compressed = true;
  R.FileSize = Size;
  R.MftRecordNo = 20;
  R.MftSector = static_cast<std::int64_t>(V.RecordSector(20));
  TXFileStream Stream(R, FS);
  std::vector<std::uint64_t> Sectors;
  SetReadPieceObserver([&](std::uint64_t First, std::uint32_t Count) {
    for (std::uint64_t S = First; S < First + Count; ++S)
      if (S >= 100) Sectors.push_back(S);
  });
  TBytes Out(100);
  const struct {
    std::int64_t Pos;
    std::vector<std::uint64_t> Read;
  } Pieces[] = {
      {0, {100}}, {50, {}}, {16384, {117}}, {8192, [] {
                                               std::vector<std::uint64_t> V;
                                               for (std::uint64_t S = 101; S < 117; ++S) V.push_back(S);
                                               return V;
                                             }()},
  };
  for (const auto& P : Pieces) {
    Sectors.clear();
    Stream.Seek(P.Pos, TSeekOrigin::soBeginning);
    ASSERT_EQ(Stream.Read(Out.data(), 100), 100);
    EXPECT_EQ(Sectors, P.Read) << P.Pos;
  }
  SetReadPieceObserver(nullptr);
}

TEST_F(NTFSCompressedVolume, RefusesWhatIsNotCompressedOrDoesNotFit) {
  Build();
  TBytes Small(Size - 1);
  EXPECT_FALSE(FS.ReadCompressedFile(20, Small));
  TBytes Big(Size + 4096);
  EXPECT_FALSE(FS.ReadCompressedFile(24, Big));  // not compressed
  EXPECT_FALSE(FS.ReadCompressedFile(5, Big));  // no $DATA
  EXPECT_FALSE(FS.ReadCompressedFile(1ULL << 40, Big));  // unreadable
  std::size_t Got = 99;
  EXPECT_FALSE(FS.ReadResidentData(24, Big, Got));
  EXPECT_EQ(Got, 99u);
  // Exactly the data size is enough; the last chunk then stops short.
  TBytes Exact(Size);
  EXPECT_TRUE(FS.ReadCompressedFile(20, Exact));
  EXPECT_TRUE(std::equal(Exact.begin(), Exact.begin() + 16384, Expected().begin()));
}

TEST_F(NTFSCompressedVolume, MalformedOrUnreadableUnitsFailTheRead) {
  Build();
  // Garbage where compressed data should be: the file cannot be read, and
  // no stream hands out zeros for it. A read that stays in the sound unit
  // after it is read; a copy of the file fails.
  TBytes Out(Size + 4096);
  EXPECT_FALSE(FS.ReadCompressedFile(23, Out));
  TFileRecord Garbage;
  Garbage.Compressed = true;
  Garbage.FileSize = Size;
  Garbage.MftRecordNo = 23;
  Garbage.MftSector = static_cast<std::int64_t>(V.RecordSector(23));
  TXFileStream Stream(Garbage, FS);
  EXPECT_EQ(Stream.BufferSize(), 16384u + 4096u);  // the runs hold two units
  EXPECT_EQ(Stream.Read(Out.data(), 1), 0);
  Stream.Seek(8191, TSeekOrigin::soBeginning);
  EXPECT_EQ(Stream.Read(Out.data(), 2), 0);
  EXPECT_EQ(Stream.Read(Out.data() + 1, 8192), 0);
  Stream.Seek(8192, TSeekOrigin::soBeginning);
  ASSERT_EQ(Stream.Read(Out.data(), 8192), 8192);
  EXPECT_TRUE(std::equal(Plain.begin(), Plain.end(), Out.begin()));
  TMemoryStream Copy;
  EXPECT_THROW(Copy.CopyFrom(Stream, 0), EReadError);

  // A stored cluster that cannot be read fails the file too, and every read
  // that reaches its unit; a hole never needs reading.
  TFileRecord Sound = Garbage;
  Sound.MftRecordNo = 20;
  Sound.MftSector = static_cast<std::int64_t>(V.RecordSector(20));
  for (std::uint64_t Bad : {100u, 110u, 117u}) {
    SCOPED_TRACE(Bad);
    SetReadPieceFailure([&](std::uint64_t First, std::uint32_t Count) { return First <= Bad && Bad < First + Count; });
    EXPECT_FALSE(FS.ReadCompressedFile(20, Out));
    EXPECT_EQ(FS.ReadCompressedFile(22, Out), Bad == 110);
    TXFileStream Reader(Sound, FS);
    const std::int64_t BadUnit = Bad == 100 ? 0 : Bad == 110 ? 1 : 2;
    for (std::int64_t Unit = 0; Unit < 3; ++Unit) {
      Reader.Seek(Unit * 8192, TSeekOrigin::soBeginning);
      EXPECT_EQ(Reader.Read(Out.data(), 100), Unit == BadUnit ? 0 : 100) << Unit;
    }
    SetReadPieceFailure(nullptr);
  }
  EXPECT_TRUE(FS.ReadCompressedFile(20, Out));
}

TEST_F(NTFSCompressedVolume, TheDataHeldIsWhatTheRunsCoverNotWhatTheRecordStates) {
  Build();
  auto Put = [&](std::uint64_t No, const std::vector<TRun>& Runs, std::uint64_t FileSize) {
    V.PutRecord(No, MakeRecord(0, {FileName(5, u"c.bin"), NonResidentData(Runs, FileSize, true)}));
  };
  // A record that states 1 GiB and more with one unit of runs.
  Put(25, {{100, 1}, {-1, 15}}, TNTFSBase::MaxCompressedSize + 1);
  // Runs that end with a unit outside the volume: they hold two units.
  Put(26, {{100, 1}, {-1, 15}, {101, 16}, {5000, 1}, {-1, 15}}, Size);
  Map(V);
  ASSERT_TRUE(FS.ReadBootSector());
  EXPECT_EQ(FS.CompressedDataSize(20), Size);
  EXPECT_EQ(FS.CompressedDataSize(25), 8192u);
  EXPECT_EQ(FS.CompressedDataSize(26), 16384u);
  EXPECT_EQ(FS.CompressedDataSize(24), 0u);  // not compressed

  TFileRecord Huge;
  Huge.Compressed = true;
  Huge.FileSize = TNTFSBase::MaxCompressedSize + 1;
  Huge.MftRecordNo = 25;
  Huge.MftSector = static_cast<std::int64_t>(V.RecordSector(25));
  TXFileStream Big(Huge, FS);
  EXPECT_EQ(Big.BufferSize(), 8192u + 4096u);
  TBytes Out(Size + 4096);
  EXPECT_EQ(Big.Read(Out.data(), 8192), 8192);
  EXPECT_EQ(TBytes(Out.begin(), Out.begin() + 8192), TBytes(8192, 'A'));

  // The part the runs do not reach cannot be read: a copy of the whole file fails.
  TFileRecord Cut = Huge;
  Cut.FileSize = Size;
  Cut.MftRecordNo = 26;
  Cut.MftSector = static_cast<std::int64_t>(V.RecordSector(26));
  TXFileStream Short(Cut, FS);
  EXPECT_EQ(Short.Read(Out.data(), 16384), 16384);
  EXPECT_TRUE(std::equal(Plain.begin(), Plain.end(), Out.begin() + 8192));
  Short.Seek(0, TSeekOrigin::soBeginning);
  EXPECT_EQ(Short.Read(Out.data(), static_cast<std::int64_t>(Size)), 0);
}

// ---------------------------------------------------------------- malformed records

TBytes SampleRecord() {
  TBytes Named = ResidentAttribute(0x80, TBytes(40, 'n'), 0, "ads");
  return MakeRecord(0, {StandardInformation(FileTime2020), FileName(5, u"sample.txt", 12),
                        NonResidentData({{7, 3}, {-1, 2}, {20, 1}}, 5000), Named});
}

TEST(NTFSMalformed, FieldsPointingOutsideTheirAttributeEndTheWalk) {
  UseUtc();
  // Offsets in SampleRecord: first attribute (SI) at 56, 72 bytes; FILE_NAME at 128; $DATA after it.
  struct TCase {
    const char* What;
    std::function<void(TBytes&)> Spoil;
    bool Named;   // FILE_NAME still read
    bool Data;    // $DATA still found
  };
  const std::size_t Fn = 56 + 72;
  const std::size_t Dt = Fn + Align8(24 + 66 + 20);
  const TCase Cases[] = {
      {"sound", [](TBytes&) {}, true, true},
      {"first attribute offset beyond the record", [](TBytes& R) { PutLE(R, 20, 0xFFFF, 2); }, false, false},
      {"bytes in use before the first attribute", [](TBytes& R) { PutLE(R, 24, 8, 4); }, false, false},
      {"attribute length 0", [&](TBytes& R) { PutLE(R, Fn + 4, 0, 4); }, false, false},
      {"attribute length past the record", [&](TBytes& R) { PutLE(R, Fn + 4, 0xFFFFFFF0, 4); }, false, false},
      {"attribute length below a header", [&](TBytes& R) { PutLE(R, Fn + 4, 8, 4); }, false, false},
      // The walk for $DATA doesn't look into FILE_NAME's value.
      {"value offset past the attribute", [&](TBytes& R) { PutLE(R, Fn + 20, 0xFFF0, 2); }, false, true},
      {"value length past the attribute", [&](TBytes& R) { PutLE(R, Fn + 16, 0xFFFFFF, 4); }, false, true},
      {"name length past the value", [&](TBytes& R) { PutLE(R, Fn + 24 + 64, 255, 1); }, false, true},
      {"run-list offset past the attribute", [&](TBytes& R) { PutLE(R, Dt + 32, 0x4000, 2); }, true, false},
      {"non-resident header cut short", [&](TBytes& R) { PutLE(R, Dt + 4, 40, 4); }, true, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TNTFSBase FS;
    TBytes Record = SampleRecord();
    C.Spoil(Record);
    std::copy(Record.begin(), Record.end(), FS.RecordBuffer.begin());
    TFileRecord R;
    ASSERT_TRUE(FS.ParseMftRecord(R));
    EXPECT_TRUE(R.Deleted);
    EXPECT_EQ(R.FileName, C.Named ? "sample.txt" : "");
    TNTFSDataAttribute D;
    ASSERT_TRUE(FS.FindDataAttribute(D));
    EXPECT_EQ(!D.Bytes.empty(), C.Data);
    if (C.Data) {
      EXPECT_FALSE(D.Resident);
      EXPECT_EQ(D.DataSize, 5000u);
      EXPECT_EQ(R.FileSize, 5000u);
      EXPECT_EQ(R.FirstCluster, 7u);
    }
  }
}

using TBytesList = std::vector<TBytes>;

TEST_F(NTFSScanVolume, TheLongNameWinsOverTheDosName) {
  Build();
  const TBytes Hello = {'h', 'e', 'l', 'l', 'o'};
  // Windows writes the DOS-only name after the long one, or before it.
  V.PutRecord(70, MakeRecord(0, TBytesList{StandardInformation(FileTime2020), FileName(5, u"Long Report.doc", 5),
                                           FileName(5, u"LONGRE~1.DOC", 5, 2), ResidentData(Hello)}));
  V.PutRecord(71, MakeRecord(0, TBytesList{StandardInformation(FileTime2020), FileName(5, u"ANNUAL~1.XLS", 5, 2),
                                           FileName(5, u"Annual figures.xls", 5), ResidentData(Hello)}));
  V.PutRecord(72, MakeRecord(0, TBytesList{StandardInformation(FileTime2020), FileName(5, u"SHORT.TXT", 5, 3),
                                           ResidentData(Hello)}));
  Map(V);
  const TScan S = RunScan(FS);
  EXPECT_NE(FindFound(S, "Long Report.doc"), nullptr);
  EXPECT_NE(FindFound(S, "Annual figures.xls"), nullptr);
  EXPECT_NE(FindFound(S, "SHORT.TXT"), nullptr);
  EXPECT_EQ(FindFound(S, "LONGRE~1.DOC"), nullptr);
  EXPECT_EQ(FindFound(S, "ANNUAL~1.XLS"), nullptr);
}

TEST(NTFSMalformed, ResidentDataIsTheValueNotThePadding) {
  TNTFSBase FS;
  const TBytes Value = {'a', 'b', 'c'};
  TBytes Record = MakeRecord(0, {FileName(5, u"r.txt"), ResidentData(Value)});
  std::copy(Record.begin(), Record.end(), FS.RecordBuffer.begin());
  TNTFSDataAttribute D;
  ASSERT_TRUE(FS.FindDataAttribute(D));
  EXPECT_TRUE(D.Resident);
  EXPECT_EQ(D.Bytes, Value);
  EXPECT_EQ(D.DataSize, 3u);
  TFileRecord R;
  ASSERT_TRUE(FS.ParseMftRecord(R));
  EXPECT_EQ(R.FileSize, 3u);
  // Without "FILE" nothing is parsed and the outputs stay as they were.
  FS.RecordBuffer[0] = 'B';
  R.FileName = "kept";
  EXPECT_FALSE(FS.ParseMftRecord(R));
  EXPECT_EQ(R.FileName, "kept");
  EXPECT_FALSE(FS.FindDataAttribute(D));
  EXPECT_EQ(D.Bytes, Value);
}

TEST(NTFSMalformed, RandomlySpoiledRecordsAndRunLists) {
  UseUtc();
  std::mt19937 Rng(99);
  TNTFSBase FS;
  FS.SectorsPerCluster = 8;
  FS.ClusterBitmap.assign(16, 0xFF);
  const TBytes Sample = SampleRecord();
  for (int Round = 0; Round < 20000; ++Round) {
    TBytes Record = Sample;
    const int Changes = 1 + static_cast<int>(Rng() % 6);
    for (int c = 0; c < Changes; ++c) {
      const std::size_t At = Rng() % Record.size();
      switch (Rng() % 3) {
        case 0: Record[At] = static_cast<std::uint8_t>(Rng()); break;
        case 1: if (At + 2 <= Record.size()) PutLE(Record, At, Rng() & 0xFFFF, 2); break;
        default: if (At + 4 <= Record.size()) PutLE(Record, At, Rng(), 4); break;
      }
    }
    std::copy(Record.begin(), Record.end(), FS.RecordBuffer.begin());
    TFileRecord R;
    FS.ParseMftRecord(R);
    TNTFSDataAttribute D;
    FS.FindDataAttribute(D);
  }
  for (int Round = 0; Round < 20000; ++Round) {
    TBytes Runs(Rng() % 40);
    for (auto& B : Runs) B = static_cast<std::uint8_t>(Rng());
    TNTFSDataRunsList List;
    TNTFSBase::DecodeDataRuns(Runs, true, List);
    std::uint64_t Total = 0;
    for (const auto& Run : List.RecList) {
      ASSERT_GT(Run.Length, 0u);
      Total += Run.Length;
    }
    ASSERT_EQ(List.TotalSize, Total);
    ASSERT_EQ(List.RecNum, List.RecList.size());
  }
}

TEST_F(NTFSVolume, ClusterListsStayOnTheVolumeAndWithinTheDataSize) {
  TTestVolume V(8, 64);
  V.SetMft({{16, 8}});
  V.AddSystemRecords(10);
  auto File = [](const std::vector<TRun>& Runs, std::uint64_t Size) {
    return MakeRecord(0, {FileName(5, u"f"), NonResidentData(Runs, Size)});
  };
  V.PutRecord(20, File({{40, 3}, {-1, 2}, {50, 2}}, 6 * 4096 + 1));          // 7 clusters of data
  V.PutRecord(21, File({{40, 3}, {-1, 2}, {50, 2}}, 4 * 4096));              // the data ends in the hole
  V.PutRecord(22, File({{40, 2}, {1LL << 40, 4}}, 6 * 4096));                // a run beyond the volume
  V.PutRecord(23, File({{40, 1}, {-1, 1ULL << 50}}, ~std::uint64_t{0}));     // an enormous hole
  V.PutRecord(24, File({{40, 1ULL << 40}}, ~std::uint64_t{0}));              // an enormous run
  Map(V);
  ASSERT_TRUE(FS.ReadBootSector());
  auto ListOf = [&](std::uint64_t N) {
    TFileRecord R;
    R.MftRecordNo = N;
    R.MftSector = static_cast<std::int64_t>(V.RecordSector(N));
    TFileClusterList L;
    FS.GetFileClusterList(R, L);
    return L;
  };
  EXPECT_EQ(ListOf(20), (TFileClusterList{40, 41, 42, -1, -1, 50, 51}));
  EXPECT_EQ(ListOf(21), (TFileClusterList{40, 41, 42, -1}));
  EXPECT_EQ(ListOf(22), (TFileClusterList{40, 41}));
  EXPECT_EQ(ListOf(23).size(), 63u);  // no more entries than the volume has clusters
  EXPECT_TRUE(ListOf(24).empty());
  EXPECT_TRUE(ListOf(5).empty());   // a folder: no $DATA
  TFileRecord Nowhere;
  Nowhere.MftRecordNo = 1LL << 40;
  Nowhere.MftSector = 1LL << 40;
  TFileClusterList L{1, 2};
  FS.GetFileClusterList(Nowhere, L);
  EXPECT_TRUE(L.empty());
}

}  // namespace
