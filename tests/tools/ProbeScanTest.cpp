// Runs "qb-probe scan" on the volume fixtures: what it lists and extracts
// must match what the fixture scripts recorded in the manifests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <tuple>
#include <unistd.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>

#include "ProbeRun.h"
#include "TestSupport.h"

namespace {

using probetest::ParseListing;
using probetest::RunProbe;
using probetest::TListLine;
using probetest::TRun;

// Manifest notes of deleted files whose data is known to be gone.
// "overwritten": a newer file took (some of) its clusters.
const char* const OverwrittenNotes[] = {"overwritten"};
// Manifest notes of deleted files whose record was damaged afterwards, so
// that what it describes is not the file's data.
// "run-past-end": a run of it reaches past the end of the volume.
const char* const DamagedNotes[] = {"run-past-end"};

template <std::size_t K>
bool HasAnyNote(const qbtest::TManifestEntry& E, const char* const (&Notes)[K]) {
  for (const char* N : Notes)
    if (qbtest::HasNote(E, N)) return true;
  return false;
}

struct TFixture {
  const char* Name;
  bool FAT;
  bool AllKinds = false;  // holds data of every kind the stream reads differently
  // Each deleted file of the manifest is one record; false where $MFT's
  // damaged runs map records twice, so that a file is listed once for each.
  bool OneRecordEach = true;
};

void PrintTo(const TFixture& F, std::ostream* Os) { *Os << F.Name; }

std::string UtcISO(std::int64_t Seconds) {
  const std::time_t T = static_cast<std::time_t>(Seconds);
  std::tm Tm{};
  gmtime_r(&T, &Tm);
  char Buf[32];
  std::strftime(Buf, sizeof Buf, "%Y-%m-%dT%H:%M:%S", &Tm);
  return Buf;
}

class ProbeScan : public ::testing::Test {
protected:
  void SetUp() override {
    // Fixtures were made with TZ=UTC: FAT's local times are UTC ones.
    setenv("TZ", "UTC", 1);
  }
  // Scans a fixture and splits the listing; the drive letter the probe chose
  // is taken from the folder paths.
  TRun Scan(const std::string& Fixture, std::vector<std::string> Extra, std::vector<TListLine>& Lines) {
    const std::string Image = qbtest::UnpackFixture(Fixture, Dir.Path());
    EXPECT_FALSE(Image.empty());
    Extra.insert(Extra.begin(), {"scan", Image});
    TRun R = RunProbe(Dir, Extra);
    EXPECT_TRUE(ParseListing(R.Out, Lines)) << R.Out.substr(0, 500);
    return R;
  }
  // Scans a fixture saving the found files to an image, extracts them again
  // from the image and compares records and bytes.
  void ExpectImageRoundTrip(const std::string& Fixture, const qbtest::TTempDir& Work);
  // Compares a copy of ntfs-small with damaged run lists with ntfs-small:
  // the Damages files noted "run-past-end" are Poor, the others as before.
  void ExpectPoorWhereNoted(const std::string& Fixture, std::size_t Damages);
  qbtest::TTempDir Dir;
};

class ProbeScanFixture : public ProbeScan, public ::testing::WithParamInterface<TFixture> {};

TEST_P(ProbeScanFixture, ListsEveryDeletedFileOnceAndExtractsItsData) {
  const TFixture& F = GetParam();
  const std::string Out = Dir.File("out");
  std::vector<TListLine> Lines;
  TRun R = Scan(F.Name, {"--extract", Out}, Lines);
  ASSERT_EQ(R.Status, 0) << R.Err.substr(0, 2000);
  EXPECT_NE(R.Err.find("Scan completed. Total " + std::to_string(Lines.size()) + " deleted files found."),
            std::string::npos);
  ASSERT_FALSE(Lines.empty());
  const std::string Drive = Lines[0].Folder.substr(0, 2);
  ASSERT_TRUE(Drive.size() == 2 && Drive[0] >= 'C' && Drive[0] <= 'Z' && Drive[1] == ':') << Drive;

  std::map<std::pair<std::string, std::string>, std::vector<const TListLine*>> ByPlace;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    EXPECT_EQ(Lines[i].N, i);
    EXPECT_EQ(Lines[i].Folder.substr(0, 2), Drive) << Lines[i].Text;
    ByPlace[{Lines[i].Folder.substr(2), Lines[i].Name}].push_back(&Lines[i]);
  }

  std::size_t Expected = 0, Compared = 0;
  std::map<std::string, int> Kinds;  // data kinds whose bytes were compared
  for (const qbtest::TManifestEntry& E : qbtest::ReadManifest(F.Name)) {
    if (E.State != "deleted") continue;
    const std::string Folder = qbtest::ScanFolder(E);
    const std::string Name = F.FAT ? qbtest::FATScanName(E) : E.Name;
    auto It = ByPlace.find({Folder, Name});
    ++Expected;
    ASSERT_TRUE(It != ByPlace.end()) << "not listed: " << Folder << Name;
    ASSERT_EQ(It->second.size(), 1u) << "listed more than once: " << Folder << Name;
    const TListLine& L = *It->second.front();
    EXPECT_EQ(L.Size, E.Size) << Name;
    EXPECT_EQ(L.Modified, UtcISO(E.MTime)) << Name;
    EXPECT_EQ(L.Compressed, qbtest::HasNote(E, "compressed") ? 1 : 0) << Name;
    if (F.FAT) {
      EXPECT_EQ(L.Resident, 0) << Name;
      EXPECT_EQ(L.MftRecord, 0) << Name;
    } else {
      EXPECT_GE(L.MftRecord, 16) << Name;
    }
    if (HasAnyNote(E, OverwrittenNotes) || HasAnyNote(E, DamagedNotes)) continue;
    const std::string Path = Out + "/" + std::to_string(L.N);
    ASSERT_TRUE(std::filesystem::is_regular_file(Path)) << Path;
    EXPECT_EQ(qbtest::Sha256OfFile(Path), E.Sha256) << Folder << Name;
    ++Compared;
    for (const char* Kind : {"sparse", "compressed", "fragmented"})
      if (qbtest::HasNote(E, Kind)) ++Kinds[Kind];
    if (L.Resident) ++Kinds["resident"];
  }
  // Nothing besides the manifest's deleted files is listed.
  EXPECT_EQ(Lines.size(), Expected);
  EXPECT_GT(Compared, 0u);
  if (F.AllKinds) {
    for (const char* Kind : {"resident", "sparse", "compressed", "fragmented"}) EXPECT_GT(Kinds[Kind], 0) << Kind;
  }
}

std::string FixtureName(const ::testing::TestParamInfo<TFixture>& Info) {
  std::string N = Info.param.Name;
  for (char& C : N)
    if (C == '-') C = '_';
  return N;
}

// The fixtures whose scripts also recorded what fls lists (NAME.fls), each
// made for a layout a reader must follow whole: a record of $MFT in two
// runs and a folder past it (ntfs-split), folders whose name lies in an
// extension record or nowhere (ntfs-split, ntfs-frag), a chain of 20 folders
// whose records fall with depth (ntfs-deep), a deleted folder whose record
// a new folder took (ntfs-reused-folder), runs past the volume's end
// (ntfs-run-past-end) or a run list whose total passes 2^64
// (ntfs-run-overflow), record 0 of $MFT damaged and its copy in $MFTMirr
// sound (ntfs-bad-mft0), records four to a cluster (ntfs-records-64), a
// folder whose base record keeps only its DOS name and whose long name lies
// in an extension record (ntfs-dos-name), $MFT's runs damaged so that they
// map records twice (ntfs-mft-twice), $MFT in 464 runs, the record that
// holds most of them in two (ntfs-mft-ext-split), FAT folders 14 deep and
// long names of 17 to 20 slots (fat12-deep).
const TFixture FlsFixtures[] = {{"ntfs-split", false},
                                {"ntfs-frag", false},
                                {"ntfs-deep", false},
                                {"ntfs-reused-folder", false},
                                {"ntfs-run-past-end", false, true},
                                {"ntfs-run-overflow", false},
                                {"ntfs-bad-mft0", false},
                                {"ntfs-records-64", false},
                                {"ntfs-dos-name", false},
                                {"ntfs-mft-twice", false, false, false},
                                {"ntfs-mft-ext-split", false},
                                {"fat12-deep", true}};

std::vector<TFixture> OneRecordEach(std::span<const TFixture> Fixtures) {
  std::vector<TFixture> Kept;
  for (const TFixture& F : Fixtures)
    if (F.OneRecordEach) Kept.push_back(F);
  return Kept;
}

INSTANTIATE_TEST_SUITE_P(Images, ProbeScanFixture,
                         ::testing::Values(TFixture{"basic-fat12", true}, TFixture{"fat12-deleted", true},
                                           TFixture{"fat16-deleted", true}, TFixture{"fat32-many", true},
                                           TFixture{"basic-ntfs", false}, TFixture{"ntfs-small", false, true},
                                           TFixture{"ntfs-deleted", false, true}),
                         FixtureName);
INSTANTIATE_TEST_SUITE_P(FlsImages, ProbeScanFixture, ::testing::ValuesIn(OneRecordEach(FlsFixtures)), FixtureName);

// A folder as listed, without its drive ("D:"); as it is where it has none.
std::string WithoutDrive(const std::string& Folder) {
  return Folder.size() >= 2 && Folder[1] == ':' ? Folder.substr(2) : Folder;
}

// Up to five of Items, and how many there are.
std::string Some(const std::vector<std::string>& Items) {
  std::string S = std::to_string(Items.size()) + ":";
  for (std::size_t i = 0; i < Items.size() && i < 5; ++i) S += "\n  " + Items[i];
  return S;
}

// Whether the manifest says that record Record lists E's name with bytes
// of another record ("mixed-record=NNNNNN").
bool MixedRecord(const qbtest::TManifestEntry& E, std::int64_t Record) {
  char Note[32];
  std::snprintf(Note, sizeof Note, "mixed-record=%06lld", static_cast<long long>(Record));
  return qbtest::HasNote(E, Note);
}

class ProbeScanAsFls : public ProbeScan, public ::testing::WithParamInterface<TFixture> {};

// Every deleted file fls lists is listed in fls's folder, with the drive,
// under its name, on NTFS with fls's record number, and comes out with the
// bytes the fixture script wrote where the manifest holds them whole. The
// other way round: no file is listed twice (on NTFS no record; on FAT no
// name in a folder), and on NTFS none under a path fls gives only to other
// records.
TEST_P(ProbeScanAsFls, ListsEachDeletedFileWhereFlsListsItAndExtractsItWhole) {
  const TFixture& F = GetParam();
  const std::string Out = Dir.File("out");
  std::vector<TListLine> Lines;
  TRun R = Scan(F.Name, {"--extract", Out}, Lines);
  ASSERT_EQ(R.Status, 0) << R.Err.substr(0, 2000);
  std::map<std::string, std::vector<const TListLine*>> ByName;
  for (const TListLine& L : Lines) ByName[L.Name].push_back(&L);
  std::map<std::pair<std::string, std::string>, qbtest::TManifestEntry> Manifest;
  for (const qbtest::TManifestEntry& E : qbtest::ReadManifest(F.Name))
    if (E.State == "deleted") Manifest[{qbtest::ScanFolder(E), F.FAT ? qbtest::FATScanName(E) : E.Name}] = E;

  const std::vector<qbtest::TFlsFile> Files = qbtest::ReadFlsDeletedFiles(F.Name, F.FAT);
  ASSERT_FALSE(Files.empty());
  std::vector<std::string> NotListed, Elsewhere, NotWhole;
  for (const qbtest::TFlsFile& File : Files) {
    const std::string Said = File.Path + " (" + std::to_string(File.Record) + ")";
    const auto Named = ByName.find(File.Name);
    if (Named == ByName.end()) {
      NotListed.push_back(Said);
      continue;
    }
    const TListLine* L = nullptr;
    for (const TListLine* N : Named->second) {
      const std::string Folder = WithoutDrive(N->Folder);
      const bool InFolder = File.AnyUnknownFolder ? Folder.rfind(File.Folder, 0) == 0 && Folder != File.Folder
                                                  : Folder == File.Folder && N->Folder.size() > Folder.size();
      if (InFolder && (F.FAT || N->MftRecord == static_cast<std::int64_t>(File.Record))) L = N;
    }
    if (!L) {
      const TListLine& N = *Named->second.front();
      Elsewhere.push_back(Said + " as " + N.Folder + N.Name + " (" + std::to_string(N.MftRecord) + ")");
      continue;
    }
    const auto M = Manifest.find({WithoutDrive(L->Folder), L->Name});
    if (M == Manifest.end() || HasAnyNote(M->second, OverwrittenNotes) || HasAnyNote(M->second, DamagedNotes) ||
        MixedRecord(M->second, L->MftRecord))
      continue;
    if (qbtest::Sha256OfFile(Out + "/" + std::to_string(L->N)) != M->second.Sha256) NotWhole.push_back(Said);
  }
  EXPECT_TRUE(NotListed.empty()) << "not listed, of " << Files.size() << ": " << Some(NotListed);
  EXPECT_TRUE(Elsewhere.empty()) << "listed in another folder or with another record: " << Some(Elsewhere);
  EXPECT_TRUE(NotWhole.empty()) << "extracted otherwise than written: " << Some(NotWhole);

  // fls's records for each path it gives a deleted file.
  std::map<std::pair<std::string, std::string>, std::set<std::uint64_t>> FlsRecords;
  for (const qbtest::TFlsFile& File : Files)
    if (!File.AnyUnknownFolder) FlsRecords[{File.Folder, File.Name}].insert(File.Record);
  std::map<std::string, std::size_t> Seen;
  std::vector<std::string> Twice, OthersPath;
  for (const TListLine& L : Lines) {
    const std::string Said = L.Folder + L.Name + " (" + std::to_string(L.MftRecord) + ")";
    const std::string Key = F.FAT ? L.Folder + L.Name : std::to_string(L.MftRecord);
    if (Seen[Key]++ == 1) Twice.push_back(Said);
    if (F.FAT) continue;
    const auto Fls = FlsRecords.find({WithoutDrive(L.Folder), L.Name});
    if (Fls != FlsRecords.end() && !Fls->second.count(static_cast<std::uint64_t>(L.MftRecord)))
      OthersPath.push_back(Said);
  }
  EXPECT_TRUE(Twice.empty()) << "listed twice: " << Some(Twice);
  EXPECT_TRUE(OthersPath.empty()) << "listed under a path fls gives to another record: " << Some(OthersPath);
}

INSTANTIATE_TEST_SUITE_P(Images, ProbeScanAsFls, ::testing::ValuesIn(FlsFixtures), FixtureName);

// ntfs-run-past-end and ntfs-run-overflow are ntfs-small with deleted
// files' run lists damaged so that a run reaches far past the end of the
// volume (note "run-past-end"): in the first, a compressed file with a run
// of 20,000 clusters put in after its first, a plain one whose second run
// was made 20,000 clusters long; in the second, a plain file whose one run
// holds it whole, followed by a run of 2^64 - 5 clusters, so that the runs'
// total passes 2^64. They are Poor, where on ntfs-small they are Good;
// every other file is listed as on ntfs-small.
TEST_F(ProbeScan, AFileWithARunPastTheVolumesEndIsPoorAndTheOthersAreListedAsBefore) {
  for (const auto& [Fixture, Damages] : {std::pair<const char*, std::size_t>{"ntfs-run-past-end", 2},
                                         std::pair<const char*, std::size_t>{"ntfs-run-overflow", 1}})
    ExpectPoorWhereNoted(Fixture, Damages);
}

void ProbeScan::ExpectPoorWhereNoted(const std::string& Fixture, std::size_t Damages) {
  SCOPED_TRACE(Fixture);
  std::vector<TListLine> Whole, Damaged;
  ASSERT_EQ(Scan("ntfs-small", {}, Whole).Status, 0);
  ASSERT_EQ(Scan(Fixture, {}, Damaged).Status, 0);
  std::map<std::int64_t, const TListLine*> Before;
  for (const TListLine& L : Whole) Before[L.MftRecord] = &L;
  std::set<std::string> Noted;
  for (const qbtest::TManifestEntry& E : qbtest::ReadManifest(Fixture))
    if (qbtest::HasNote(E, "run-past-end")) Noted.insert(E.Name);
  ASSERT_EQ(Noted.size(), Damages);
  ASSERT_EQ(Damaged.size(), Whole.size());
  std::size_t Poor = 0;
  for (const TListLine& L : Damaged) {
    SCOPED_TRACE(L.Text);
    const auto It = Before.find(L.MftRecord);
    ASSERT_NE(It, Before.end());
    const TListLine& B = *It->second;
    EXPECT_EQ(std::tie(L.N, L.Folder, L.Name, L.Size, L.Modified, L.Compressed, L.Resident, L.FirstCluster),
              std::tie(B.N, B.Folder, B.Name, B.Size, B.Modified, B.Compressed, B.Resident, B.FirstCluster));
    if (Noted.count(L.Name)) {
      EXPECT_EQ(B.Condition, 0);
      EXPECT_EQ(L.Condition, 1);
      ++Poor;
    } else {
      EXPECT_EQ(L.Condition, B.Condition);
    }
  }
  EXPECT_EQ(Poor, Damages);
}

TEST_F(ProbeScan, FilesSavedToAnImageComeBackWithTheSameRecordsAndBytes) {
  for (const char* Fixture : {"fat12-deleted", "ntfs-deleted"}) {
    SCOPED_TRACE(Fixture);
    qbtest::TTempDir Work;
    ExpectImageRoundTrip(Fixture, Work);
  }
}

void ProbeScan::ExpectImageRoundTrip(const std::string& Fixture, const qbtest::TTempDir& Work) {
  const std::string Out = Work.File("scan"), Back = Work.File("back"), Image = Work.File("found.kvz");
  std::vector<TListLine> Lines;
  TRun R = Scan(Fixture, {"--extract", Out, "--save-image", Image}, Lines);
  ASSERT_EQ(R.Status, 0) << R.Err;
  ASSERT_GE(Lines.size(), 10u);

  TRun I = RunProbe(Dir, {"image", Image, "--extract", Back});
  ASSERT_EQ(I.Status, 0) << I.Err;
  std::vector<TListLine> FromImage;
  ASSERT_TRUE(ParseListing(I.Out, FromImage));
  ASSERT_EQ(FromImage.size(), Lines.size());
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    EXPECT_EQ(FromImage[i].Text, Lines[i].Text);
    const std::string N = "/" + std::to_string(i);
    const std::vector<std::uint8_t> Data = qbtest::ReadFileBytes(Out + N);
    EXPECT_EQ(Data.size(), Lines[i].Size) << Lines[i].Text;
    EXPECT_EQ(qbtest::ReadFileBytes(Back + N), Data) << Lines[i].Text;
  }
}

// fat32-cut: the image ends at 2,000,000 bytes of a 64 MiB volume. The done
// line says where it ends, the folders past the end are named, a file whose
// data reaches past the end is listed Poor and is not extracted, and the
// files wholly before the end come out whole.
TEST_F(ProbeScan, AVolumeCutShortSaysWhereItEndsAndWhatCannotBeRead) {
  const std::string Out = Dir.File("out");
  std::vector<TListLine> Lines;
  TRun R = Scan("fat32-cut", {"--extract", Out}, Lines);
  EXPECT_EQ(R.Status, 1) << R.Err;
  ASSERT_FALSE(Lines.empty());
  const std::string Drive = Lines[0].Folder.substr(0, 2);
  const std::string Cut =
      "The volume ends at 1.91 MB of the 64.00 MB its file system describes: what lies past the end cannot be found "
      "or recovered.";
  for (const std::string& Said :
       {Cut + "\n", "Folder read in part: the rest of " + Drive + "\\DOCS\\ lies past the end of the volume.\n",
        "Folder not read: " + Drive + "\\LATE\\ lies past the end of the volume.\n",
        "Folder not read: " + Drive + "\\?LD\\ lies past the end of the volume.\n",
        "Scan completed. Total " + std::to_string(Lines.size()) + " deleted files found. " + Cut + "\n"})
    EXPECT_NE(R.Err.find(Said), std::string::npos) << Said << R.Err;

  std::map<std::pair<std::string, std::string>, const TListLine*> ByPlace;
  for (const TListLine& L : Lines) ByPlace[{L.Folder.substr(2), L.Name}] = &L;
  std::size_t Expected = 0, Poor = 0;
  for (const qbtest::TManifestEntry& E : qbtest::ReadManifest("fat32-cut")) {
    if (E.State != "deleted") continue;
    const std::string Name = qbtest::FATScanName(E);
    SCOPED_TRACE(E.Folder + Name);
    auto It = ByPlace.find({qbtest::ScanFolder(E), Name});
    if (qbtest::HasNote(E, "lost-folder")) {
      EXPECT_TRUE(It == ByPlace.end());
      continue;
    }
    ++Expected;
    ASSERT_TRUE(It != ByPlace.end());
    const TListLine& L = *It->second;
    const std::string Path = Out + "/" + std::to_string(L.N);
    if (qbtest::HasNote(E, "past-end")) {
      EXPECT_EQ(L.Condition, 1);
      EXPECT_FALSE(std::filesystem::exists(Path));
      EXPECT_NE(R.Err.find("file " + std::to_string(L.N) + " (" + Name + "): not extracted"), std::string::npos);
      ++Poor;
    } else {
      EXPECT_EQ(L.Condition, 0);
      EXPECT_EQ(qbtest::Sha256OfFile(Path), E.Sha256);
    }
  }
  EXPECT_EQ(Lines.size(), Expected);
  EXPECT_EQ(Poor, 3u);
}

// ntfs-records-64: f1.txt to f8.txt, resident, deleted, in records 64 to
// 71, four to a cluster of 4,096 bytes; records 64 to 67 fill the cluster
// from byte 81,920. On an image cut inside that cluster the records wholly
// before the cut are listed, under their numbers, and come out whole.
TEST_F(ProbeScan, RecordsWhollyBeforeACutInsideAClusterAreListed) {
  std::map<std::string, std::string> Sha256;
  for (const qbtest::TManifestEntry& E : qbtest::ReadManifest("ntfs-records-64")) Sha256[E.Name] = E.Sha256;
  const struct {
    std::uintmax_t Bytes;
    std::size_t Records;
  } Cases[] = {{85504, 3}, {86016, 4}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Bytes);
    const std::string Image = qbtest::UnpackFixture("ntfs-records-64", Dir.Path());
    std::filesystem::resize_file(Image, C.Bytes);
    const std::string Out = Dir.File("out-" + std::to_string(C.Bytes));
    TRun R = RunProbe(Dir, {"scan", Image, "--extract", Out});
    ASSERT_EQ(R.Status, 0) << R.Err;
    std::vector<TListLine> Lines;
    ASSERT_TRUE(ParseListing(R.Out, Lines));
    ASSERT_EQ(Lines.size(), C.Records);
    for (std::size_t i = 0; i < Lines.size(); ++i) {
      const std::string Name = "f" + std::to_string(i + 1) + ".txt";
      EXPECT_EQ(Lines[i].Name, Name);
      EXPECT_EQ(Lines[i].MftRecord, static_cast<std::int64_t>(64 + i));
      EXPECT_EQ(qbtest::Sha256OfFile(Out + "/" + std::to_string(i)), Sha256[Name]) << Name;
    }
  }
}

TEST_F(ProbeScan, TheExtensionFilterKeepsOnlyThatExtensionInAnyCase) {
  for (const char* Ext : {".txt", ".TXT", "txt"}) {
    std::vector<TListLine> Lines;
    TRun R = Scan("fat12-deleted", {"--ext", Ext}, Lines);
    ASSERT_EQ(R.Status, 0) << R.Err;
    std::multiset<std::string> Names, Expected;
    for (const TListLine& L : Lines) Names.insert(L.Folder.substr(2) + L.Name);
    for (const qbtest::TManifestEntry& E : qbtest::ReadManifest("fat12-deleted")) {
      const std::string Name = qbtest::FATScanName(E);
      if (E.State == "deleted" && Name.size() >= 4 &&
          (Name.compare(Name.size() - 4, 4, ".txt") == 0 || Name.compare(Name.size() - 4, 4, ".TXT") == 0))
        Expected.insert(E.Folder + Name);
    }
    EXPECT_EQ(Names, Expected) << Ext;
    EXPECT_GE(Names.size(), 5u);
  }
}

TEST_F(ProbeScan, AnImageItCannotReadAVolumeFromFailsWithTheReasonNeverAsEmpty) {
  // Taken for NTFS like any fixed drive without a FAT or NTFS boot sector,
  // then found to hold no $MFT.
  const std::string Zeros = Dir.File("zeros.img");
  std::ofstream(Zeros, std::ios::binary) << std::string(64 * 1024, '\0');
  // A whole disk: a partition table in its first sector.
  const std::string Disk = Dir.File("disk.img");
  {
    std::string Bytes(1024 * 1024, '\0');
    Bytes[446 + 4] = 0x07;                          // type
    Bytes[446 + 8 + 1] = 0x08;                      // first sector 2048
    Bytes[446 + 12] = static_cast<char>(0xFF);      // 255 sectors
    Bytes[510] = 0x55;
    Bytes[511] = static_cast<char>(0xAA);
    std::ofstream(Disk, std::ios::binary) << Bytes;
  }
  // An NTFS boot sector that counts in sectors of 4,096 bytes.
  const std::string Large = qbtest::UnpackFixture("basic-ntfs", Dir.Path());
  {
    std::fstream F(Large, std::ios::in | std::ios::out | std::ios::binary);
    F.seekp(11);
    F.write("\x00\x10", 2);
  }
  const std::string LargeFat = qbtest::UnpackFixture("basic-fat12", Dir.Path());
  {
    std::fstream F(LargeFat, std::ios::in | std::ios::out | std::ios::binary);
    F.seekp(11);
    F.write("\x00\x08", 2);
  }
  const std::string Short = Dir.File("short.img");
  std::ofstream(Short) << "x";
  // An NTFS boot sector that places the MFT at cluster 2^64 - 32.
  const std::string MftOutside = qbtest::UnpackFixture("ntfs-small", Dir.Path());
  {
    std::fstream F(MftOutside, std::ios::in | std::ios::out | std::ios::binary);
    F.seekp(48);
    F.write("\xE0\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
  }
  // Record 0 of $MFT damaged ("BAAD"), and its copy at the start of
  // $MFTMirr as well.
  const std::string NoMft = qbtest::UnpackFixture("ntfs-bad-mft0", Dir.Path());
  {
    const std::vector<std::uint8_t> Boot = qbtest::ReadFileBytes(NoMft);
    ASSERT_GE(Boot.size(), 64u);
    std::uint64_t Mirror = 0;
    for (int i = 7; i >= 0; --i) Mirror = Mirror << 8 | Boot[56 + static_cast<std::size_t>(i)];
    const std::uint64_t Cluster = (std::uint64_t{Boot[11]} | std::uint64_t{Boot[12]} << 8) * Boot[13];
    std::fstream F(NoMft, std::ios::in | std::ios::out | std::ios::binary);
    F.seekp(static_cast<std::streamoff>(Mirror * Cluster));
    F.write("BAAD", 4);
  }
  const probetest::TFailureCase Cases[] = {
      {{"scan", Zeros}, 1, "holds no NTFS or FAT volume that Quillobarde can read."},
      {{"scan", NoMft}, 1, "holds no NTFS or FAT volume that Quillobarde can read."},
      {{"scan", Disk}, 1, "is an image of a whole disk with a partition table"},
      {{"scan", Disk}, 1, "\"losetup -P -r " + Disk + "\""},
      {{"scan", Large}, 1, "holds an NTFS volume with sectors of 4096 bytes. Quillobarde reads only volumes with sectors of 512 bytes."},
      {{"scan", LargeFat}, 1, "holds a FAT volume with sectors of 2048 bytes."},
      {{"scan", Short}, 1, "the image file ends before it."},
      {{"scan", MftOutside}, 1,
       "holds an NTFS volume whose boot sector is damaged: it places the master file table outside the volume. "
       "Quillobarde cannot scan it."},
      {{"scan", Dir.File("missing.img")}, 1, "missing.img): no such file or directory."},
  };
  probetest::ExpectFailures(Dir, Cases);
  for (const std::string& Image : {Zeros, Disk, Large, LargeFat, MftOutside, NoMft}) {
    TRun R = RunProbe(Dir, {"scan", Image});
    EXPECT_EQ(R.Err.find("Scan completed"), std::string::npos) << R.Err;
    EXPECT_EQ(R.Out, "");
  }
}

// A read-only loop device with 4,096-byte logical sectors over an image; it
// is detached when the test ends, and by the kernel should the test die
// first (the device is set to clear itself when its last user closes it).
class TLoopDevice {
public:
  TLoopDevice(const std::string& Image, std::string& Why) {
    if (::geteuid() != 0) {
      Why = "making a loop device needs root";
      return;
    }
    const std::string Out = Image + ".losetup";
    const std::string Command = "losetup -r --sector-size 4096 -f --show '" + Image + "' >'" + Out + "' 2>&1";
    const int Status = std::system(Command.c_str());
    std::string Said = qbtest::ReadTextFile(Out);
    while (!Said.empty() && (Said.back() == '\n' || Said.back() == ' ')) Said.pop_back();
    if (Status != 0 || Said.rfind("/dev/", 0) != 0) {
      Why = "losetup could not make a loop device: " + Said;
      return;
    }
    FPath = Said;
    FHandle = ::open(FPath.c_str(), O_RDONLY | O_CLOEXEC);
    loop_info64 Info{};
    if (FHandle >= 0 && ::ioctl(FHandle, LOOP_GET_STATUS64, &Info) == 0) {
      Info.lo_flags |= LO_FLAGS_AUTOCLEAR;
      ::ioctl(FHandle, LOOP_SET_STATUS64, &Info);
    }
  }
  ~TLoopDevice() {
    if (FPath.empty()) return;
    const std::string Command = "losetup -d '" + FPath + "' >/dev/null 2>&1";
    [[maybe_unused]] const int Status = std::system(Command.c_str());
    if (FHandle >= 0) ::close(FHandle);
  }
  TLoopDevice(const TLoopDevice&) = delete;
  TLoopDevice& operator=(const TLoopDevice&) = delete;
  const std::string& Path() const { return FPath; }
  int Handle() const { return FHandle; }

private:
  std::string FPath;
  int FHandle = -1;
};

TEST_F(ProbeScan, AReadOnlyLoopDeviceWith4096ByteSectorsListsWhatTheImageHolds) {
  for (const char* Fixture : {"ntfs-small", "fat16-deleted"}) {
    SCOPED_TRACE(Fixture);
    std::vector<TListLine> FromImage;
    ASSERT_EQ(Scan(Fixture, {}, FromImage).Status, 0);
    ASSERT_FALSE(FromImage.empty());
    std::string Why;
    TLoopDevice Loop(Dir.File(std::string(Fixture) + ".img"), Why);
    if (Loop.Path().empty()) GTEST_SKIP() << Why;
    int SectorSize = 0;
    ASSERT_EQ(::ioctl(Loop.Handle(), BLKSSZGET, &SectorSize), 0);
    ASSERT_EQ(SectorSize, 4096);

    const std::string Out = Dir.File(std::string(Fixture) + "-out");
    TRun R = RunProbe(Dir, {"scan", Loop.Path(), "--extract", Out});
    ASSERT_EQ(R.Status, 0) << R.Err;
    std::vector<TListLine> FromDevice;
    ASSERT_TRUE(ParseListing(R.Out, FromDevice));
    ASSERT_EQ(FromDevice.size(), FromImage.size());
    // The same files, the same data; only the drive letter may differ.
    for (std::size_t i = 0; i < FromImage.size(); ++i) {
      const TListLine& A = FromImage[i];
      const TListLine& B = FromDevice[i];
      EXPECT_EQ(B.Folder.substr(2) + B.Name, A.Folder.substr(2) + A.Name);
      EXPECT_EQ(std::tie(B.Size, B.Modified, B.Condition, B.Compressed, B.Resident, B.MftRecord, B.FirstCluster),
                std::tie(A.Size, A.Modified, A.Condition, A.Compressed, A.Resident, A.MftRecord, A.FirstCluster));
    }
    std::size_t Compared = 0;
    for (const qbtest::TManifestEntry& E : qbtest::ReadManifest(Fixture)) {
      if (E.State != "deleted" || HasAnyNote(E, OverwrittenNotes)) continue;
      const std::string Name = std::string(Fixture).rfind("fat", 0) == 0 ? qbtest::FATScanName(E) : E.Name;
      for (const TListLine& L : FromDevice)
        if (L.Folder.substr(2) == qbtest::ScanFolder(E) && L.Name == Name) {
          EXPECT_EQ(qbtest::Sha256OfFile(Out + "/" + std::to_string(L.N)), E.Sha256) << Name;
          ++Compared;
        }
    }
    EXPECT_GT(Compared, 0u);
  }
}

TEST_F(ProbeScan, TheScannedImageIsNeverWrittenOver) {
  // The image itself as the saved image, or standing where a found file is extracted to.
  const std::string Out = Dir.File("out");
  std::filesystem::create_directory(Out);
  const std::string Image = Out + "/0";
  std::filesystem::rename(qbtest::UnpackFixture("fat12-deleted", Dir.Path()), Image);
  const std::string Before = qbtest::Sha256OfFile(Image);
  const probetest::TFailureCase Cases[] = {
      {{"scan", Image, "--save-image", Image}, 1, "is the image being read"},
      {{"scan", Image, "--extract", Out}, 1, "is the image being read"},
  };
  probetest::ExpectFailures(Dir, Cases);
  EXPECT_EQ(qbtest::Sha256OfFile(Image), Before);
  EXPECT_TRUE(std::filesystem::exists(Out + "/1"));  // the other files are extracted
}

TEST_F(ProbeScan, BadArgumentsAndUnusableImagesFailClearly) {
  const std::string Image = qbtest::UnpackFixture("basic-fat12", Dir.Path());
  const std::string Plain = Dir.File("plain");
  std::ofstream(Plain) << "x";
  const probetest::TFailureCase Cases[] = {
      {{"scan"}, 2, "expected 1 argument, got 0"},
      {{"scan", Image, "--ext"}, 2, "option --ext needs a value"},
      {{"scan", Image, "--save"}, 2, "unknown option --save"},
      {{"scan", Image, "--extract", Plain}, 1, "cannot use"},
      {{"scan", Image, "--save-image", Dir.File("no/such/folder/x.kvz")}, 1, "Cannot create file"},
  };
  probetest::ExpectFailures(Dir, Cases);
  TRun Help = RunProbe(Dir, {"--help"});
  EXPECT_NE(Help.Out.find("qb-probe scan IMAGE [--ext .EXT] [--extract DIR] [--save-image FILE.kvz]"),
            std::string::npos);
}

}  // namespace
