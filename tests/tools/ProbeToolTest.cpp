// Runs the qb-probe binary on file images written here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FileImageUnit.h"
#include "LEReader.h"
#include "ProbeRun.h"
#include "TestSupport.h"

namespace {

using qbtest::ReadTextFile;
using probetest::RunProbe;
using probetest::TRun;

// Every sample record is marked deleted and given the same leap-day time, which is why each
// listing line in the tests ends its date field with 2020-02-29T23:59:58.
TFileRecord Rec(std::uint32_t Id, const std::string& Folder, const std::string& Name, const std::string& Long,
                std::uint64_t Size) {
  TFileRecord R;
  R.Id = Id;
  R.Folder = FolderFromPath(Folder);
  R.FileName = Name;
  R.LongName = Long;
  R.FileSize = Size;
  R.Deleted = true;
  TryEncodeDateTime(2020, 2, 29, 23, 59, 58, 0, R.Modified);
  return R;
}

// Three entries: a FAT-like file, an NTFS-like resident file with a tab in
// its name, and an empty file.
std::string WriteSampleImage(const qbtest::TTempDir& Dir, std::vector<std::string>& Data) {
  std::string Path = Dir.File("sample.kvz");
  // The listing shows the long name when there is one, report.txt here, and the short name EMPTY
  // for record C, whose long name is empty.
  TFileRecord A = Rec(4, "C:\\Docs\\", "?EPORT.TXT", "report.txt", 11);
  A.FirstCluster = 1234;
  A.Condition = fcPoor;
  // The tab in this name is listed as '?', as the expected output shows, so the tab-separated
  // columns stay intact.
  TFileRecord B = Rec(7, "C:\\$Extend\\", "a\tb.dat", "a\tb.dat", 3);
  B.Resident = true;
  B.Compressed = true;
  B.MftRecordNo = 42;
  B.FirstCluster = 9;
  B.Condition = fcUnknown;
  TFileRecord C = Rec(9, "C:\\", "EMPTY", "", 0);
  // Data[i] is the content of entry i, and the empty third entry covers extracting a zero-length
  // file.
  Data = {"hello world", "xyz", ""};
  // Opening with true writes a new image, which is also how the empty image in the listing test is
  // made.
  TFileImage Image(Path, true);
  const TFileRecord* Records[] = {&A, &B, &C};
  for (std::size_t i = 0; i < 3; ++i) {
    TMemoryStream S;
    S.WriteBuffer(Data[i].data(), static_cast<std::int64_t>(Data[i].size()));
    Image.AddFile(RecordToImageEntry(*Records[i]), S);
  }
  return Path;
}

const char* const Header = probetest::ListHeader;

TEST(ProbeTool, ListsTheEntriesOfAnImage) {
  qbtest::TTempDir Dir;
  std::vector<std::string> Data;
  std::string Image = WriteSampleImage(Dir, Data);
  TRun R = RunProbe(Dir, {"image", Image});
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.Out, std::string(Header) +
                       "0\tC:\\Docs\\\treport.txt\t11\t2020-02-29T23:59:58\t1\t0\t0\t0\t1234\n"
                       "1\tC:\\$Extend\\\ta?b.dat\t3\t2020-02-29T23:59:58\t2\t1\t1\t42\t9\n"
                       "2\tC:\\\tEMPTY\t0\t2020-02-29T23:59:58\t0\t0\t0\t0\t0\n");

  // An image without entries lists the header line alone.
  std::string Empty = Dir.File("empty.kvz");
  { TFileImage E(Empty, true); }
  // An image with no entries must still give status 0 and exactly the header line.
  R = RunProbe(Dir, {"image", Empty});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, Header);
}

TEST(ProbeTool, ExtractsEveryEntryToItsNumber) {
  qbtest::TTempDir Dir;
  std::vector<std::string> Data;
  std::string Image = WriteSampleImage(Dir, Data);
  for (bool Joined : {false, true}) {
    std::string Out = Dir.File(Joined ? "joined/deeper" : "separate");
    // Both spellings of the option are checked, the joined one before the image path and into a
    // nested directory that does not yet exist.
    TRun R = Joined ? RunProbe(Dir, {"image", "--extract=" + Out, Image}) : RunProbe(Dir, {"image", Image, "--extract", Out});
    ASSERT_EQ(R.Status, 0) << R.Err;
    // Extracted files are named by entry index, so entry 2 must come out as an empty file.
    for (std::size_t i = 0; i < Data.size(); ++i) EXPECT_EQ(ReadTextFile(Out + "/" + std::to_string(i)), Data[i]) << i;
  }
}

TEST(ProbeTool, TheImageIsNeverWrittenOverByAnExtractedEntry) {
  qbtest::TTempDir Dir;
  std::vector<std::string> Data;
  const std::string Out = Dir.File("out");
  std::filesystem::create_directory(Out);
  const std::string Image = Out + "/0";
  // Renaming the image to out/0 puts it exactly where entry 0 would be extracted.
  std::filesystem::rename(WriteSampleImage(Dir, Data), Image);
  const std::string Before = qbtest::Sha256OfFile(Image);
  // The run must fail with status 1, and the hash check below proves the image bytes were not
  // touched.
  const probetest::TFailureCase Cases[] = {{{"image", Image, "--extract", Out}, 1, "is the image being read"}};
  probetest::ExpectFailures(Dir, Cases);
  EXPECT_EQ(qbtest::Sha256OfFile(Image), Before);
}

TEST(ProbeTool, BadArgumentsAndUnreadableImagesFailClearly) {
  qbtest::TTempDir Dir;
  std::vector<std::string> Data;
  std::string Image = WriteSampleImage(Dir, Data);
  std::string Bad = Dir.File("bad.kvz");
  {
    std::vector<std::uint8_t> B = qbtest::ReadFileBytes(Image);
    // Writes 55 as a 4-byte little-endian value at offset 20, which the probe must report as entry
    // 0's bad record length.
    PutLE(B, 20, 55, 4);  // the first record length
    std::ofstream(Bad, std::ios::binary).write(reinterpret_cast<const char*>(B.data()), B.size());
  }
  std::string Plain = Dir.File("plain");
  std::ofstream(Plain) << "x";
  // Status 2 marks argument errors and status 1 marks failures reading the image or preparing the
  // output.
  const probetest::TFailureCase Cases[] = {
      {{}, 2, "usage:"},
      {{"bogus"}, 2, "unknown command \"bogus\""},
      {{"image"}, 2, "expected 1 argument, got 0"},
      {{"image", Image, Image}, 2, "expected 1 argument, got 2"},
      {{"image", Image, "--extract"}, 2, "option --extract needs a value"},
      {{"image", Image, "--extract", "a", "--extract", "b"}, 2, "option --extract given twice"},
      {{"image", Image, "--ext", ".TXT"}, 2, "unknown option --ext"},
      {{"image", Dir.File("missing.kvz")}, 1, "Cannot open file"},
      {{"image", Bad}, 1, "entry 0 has a record length of 55"},
      {{"image", Image, "--extract", Plain}, 1, "cannot use"},
  };
  probetest::ExpectFailures(Dir, Cases);
  // --help succeeds with status 0 and prints the usage line to the standard output.
  TRun Help = RunProbe(Dir, {"--help"});
  EXPECT_EQ(Help.Status, 0);
  EXPECT_NE(Help.Out.find("qb-probe image FILE.kvz [--extract DIR]"), std::string::npos);
}

}  // namespace
