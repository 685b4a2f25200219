// Word text: documents LibreOffice wrote, compared with antiword's text of
// them (tests/data/preview/*.antiword), and crafted documents for the cases
// a damaged file brings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <random>

#include "Classes.h"
#include "CompoundWriter.h"
#include "TestSupport.h"
#include "WordRepairUnit.h"
#include "WordViewUnit.h"

namespace {

// The runs of letters and digits of a text.
std::vector<std::string> Words(const std::string& Text) {
  std::vector<std::string> Result;
  std::string W;
  for (char C : Text) {
    if (std::isalnum(static_cast<unsigned char>(C))) {
      W += C;
    } else if (!W.empty()) {
      Result.push_back(W);
      W.clear();
    }
  }
  if (!W.empty()) Result.push_back(W);
  return Result;
}

// The viewer's character filter over the bytes of a text (here antiword's
// UTF-8): non-ASCII bytes, quotes, "_" and "`" go; the rest of the
// printable ASCII stays.
std::string CharacterFilter(const std::string& Text) {
  std::string Out;
  for (unsigned char C : Text) {
    if (C == '\n' || C == '\t' || C == '\r') Out += ' ';
    else if ((C >= 32 && C <= 33) || (C >= 35 && C <= 38) || (C >= 40 && C <= 94) || (C >= 97 && C <= 126)) Out += static_cast<char>(C);
  }
  return Out;
}

std::string ReadText(const std::string& Path) {
  const auto Bytes = qbtest::ReadFileBytes(Path);
  return std::string(Bytes.begin(), Bytes.end());
}

std::string Joined(const std::vector<std::string>& Lines) {
  std::string All;
  for (const auto& L : Lines) All += L + "\n";
  return All;
}

// Every word of Expected appears in Actual, in the same order.
::testing::AssertionResult ContainsInOrder(const std::vector<std::string>& Actual,
                                           const std::vector<std::string>& Expected) {
  auto At = Actual.begin();
  for (std::size_t i = 0; i < Expected.size(); ++i) {
    At = std::find(At, Actual.end(), Expected[i]);
    if (At == Actual.end())
      return ::testing::AssertionFailure() << "word " << i << " \"" << Expected[i] << "\" is missing or out of order";
    ++At;
  }
  return ::testing::AssertionSuccess();
}

// A FIB of 32 bytes: identifier, version, flags, fcMin, fcMac.
std::vector<std::uint8_t> Fib(std::uint16_t Ident, std::uint16_t Version, std::int32_t FcMin, std::int32_t FcMac) {
  std::vector<std::uint8_t> F(32, 0);
  auto Put = [&](std::size_t At, std::uint32_t V, int N) {
    for (int i = 0; i < N; ++i) F[At + i] = static_cast<std::uint8_t>(V >> (8 * i));
  };
  Put(0, Ident, 2);
  Put(2, Version, 2);
  Put(10, 0x1000, 2);
  Put(24, static_cast<std::uint32_t>(FcMin), 4);
  Put(28, static_cast<std::uint32_t>(FcMac), 4);
  return F;
}

void Place(std::vector<std::uint8_t>& Data, std::size_t At, const std::vector<std::uint8_t>& Bytes) {
  if (Data.size() < At + Bytes.size()) Data.resize(At + Bytes.size());
  std::copy(Bytes.begin(), Bytes.end(), Data.begin() + static_cast<std::ptrdiff_t>(At));
}

void Place(std::vector<std::uint8_t>& Data, std::size_t At, const std::string& Text) {
  Place(Data, At, std::vector<std::uint8_t>(Text.begin(), Text.end()));
}

std::string SampleText(std::size_t Size) {
  std::string T;
  for (int i = 0; T.size() < Size; ++i) T += "Sentence " + std::to_string(i) + " of the sample.\r";
  T.resize(Size);
  return T;
}

// A damaged document: a compound-file signature and nothing a reader of the
// format accepts; the FIB of the text's stream sits at 1,536, and 2,000
// zero bytes follow the text.
std::vector<std::uint8_t> DamagedWithFibAt1536(const std::string& Text) {
  std::vector<std::uint8_t> Raw = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  Raw.resize(1536, 0xEE);
  Place(Raw, 1536, Fib(0xA5EC, 0x00C1, 1024, 1024 + static_cast<std::int32_t>(Text.size())));
  Place(Raw, 1536 + 1024, Text);
  Raw.resize(1536 + 1024 + Text.size() + 2000, 0);
  return Raw;
}

// The lines of a text whose paragraphs end in CR.
std::vector<std::string> ParagraphLines(const std::string& Text) {
  std::vector<std::string> Lines;
  for (std::size_t At = 0; At < Text.size();) {
    const std::size_t End = std::min(Text.find('\r', At), Text.size());
    Lines.push_back(Text.substr(At, End - At));
    At = End + 1;
  }
  return Lines;
}

}  // namespace

TEST(WordText, HoldsEveryWordOfAntiwordsTextInOrder) {
  for (const char* Name : {"plain", "long", "table", "nonascii"}) {
    SCOPED_TRACE(Name);
    const std::string Doc = qbtest::DataPath(std::string("preview/") + Name + ".doc");
    const auto Expected = Words(CharacterFilter(ReadText(qbtest::DataPath(std::string("preview/") + Name + ".antiword"))));
    ASSERT_GT(Expected.size(), 10u);
    std::vector<std::string> Lines = {"left over"};
    ASSERT_TRUE(ExtractWordText(Doc, Lines));
    const auto Actual = Words(Joined(Lines));
    EXPECT_TRUE(ContainsInOrder(Actual, Expected));
    // The text starts where the document's text starts, and the last words stay.
    ASSERT_FALSE(Actual.empty());
    EXPECT_EQ(Actual.front(), Expected.front());
    EXPECT_EQ(Actual.back(), Expected.back());
    EXPECT_EQ(GetWordVersion(Doc), 1);
  }
}

TEST(WordText, LinesOfThePlainLetter) {
  std::vector<std::string> Lines;
  ASSERT_TRUE(ExtractWordText(qbtest::DataPath("preview/plain.doc"), Lines));
  ASSERT_GE(Lines.size(), 3u);
  EXPECT_EQ(Lines[0], "Dear reader, this is a plain letter written for the preview.");
  EXPECT_EQ(Lines[1], "It has a second paragraph  with a tab, and a third line follows.");  // the tab: two blanks
  EXPECT_EQ(Lines.back(), "Kind regards, the fixture script");

  ASSERT_TRUE(ExtractWordText(qbtest::DataPath("preview/nonascii.doc"), Lines));
  ASSERT_GE(Lines.size(), 2u);
  EXPECT_EQ(Lines[0], "Caf crme and a nave faade: quoted and single words.");
}

TEST(WordText, CharacterMapping) {
  struct TCase {
    std::string In, Out;
  };
  const TCase Cases[] = {
      {"a\x07" "b", "a b"},
      {"a\x07\x07" "b", "a \r\nb"},
      {"a\tb", "a  b"},
      {"a\x0B" "b\x0C" "c\rd", "a\r\nb\r\nc\r\nd"},
      {"a\x1E" "b\x1F" "c-d", "a-b-c-d"},
      {"\"q\" 'a' _u_ `t` #$%&!", "q a u t #$%&!"},
      {"\n\x01\x7F\x80\xE9\xFF", ""},
      {"(x) ^ ~ { } | @ [ ]", "(x) ^ ~ { } | @ [ ]"},
  };
  for (const auto& C : Cases) {
    TDocRepair R("unused");
    R.Data.assign(C.In.begin(), C.In.end());
    R.MapCharacters();
    EXPECT_EQ(std::string(R.Data.begin(), R.Data.end()), C.Out) << C.In;
  }
}

TEST(WordText, CleanBlockTrimming) {
  auto Trimmed = [](const std::string& In) {
    TDocRepair R("unused");
    R.Data.assign(In.begin(), In.end());
    R.ParseAndCut();  // no FIB: only the trimming
    return std::string(R.Data.begin(), R.Data.end());
  };
  const std::string Clean(16, 'a'), Dirty = std::string(15, 'b') + '\0', Tail = "tail";
  EXPECT_EQ(Trimmed(Dirty + Dirty + Clean + Clean + Tail), Clean + Clean + Tail);  // leading garbage goes
  EXPECT_EQ(Trimmed(Clean + Dirty + Dirty + Tail), Clean);                        // trailing garbage goes
  EXPECT_EQ(Trimmed(Clean + Dirty), Clean + Dirty);      // only one block after the text: it stays
  EXPECT_EQ(Trimmed(Dirty + Dirty), Dirty + Dirty);      // nothing clean: nothing cut
  EXPECT_EQ(Trimmed(Clean + "\xFF"), Clean + "\xFF");    // a short tail after the last block stays
  EXPECT_EQ(Trimmed(""), "");
}

TEST(WordText, DamagedFileWithAFibAt1536) {
  const std::string Text = SampleText(900);
  qbtest::TTempDir Dir;
  const std::string Path = Dir.File("damaged.doc");
  qbtest::WriteFileBytes(Path, DamagedWithFibAt1536(Text));
  TDocRepair R(Path);
  R.Execute();
  EXPECT_FALSE(R.FromStorage);
  EXPECT_TRUE(R.HasFib);
  EXPECT_EQ(R.MinTextOffset, 768);
  EXPECT_EQ(R.FcMin, 1024);
  EXPECT_EQ(R.FcMac, 1924);
  EXPECT_TRUE(R.ExtChar);

  std::vector<std::string> Lines;
  ASSERT_TRUE(ExtractWordText(Path, Lines));
  EXPECT_EQ(Lines, ParagraphLines(Text));
}

// A found file may claim any size: one of more than MaxFileBytes is not
// read (the viewer stays empty); one of exactly that size is. The files are
// sparse: the damaged document above, then zeros up to the size.
TEST(WordText, FilesLargerThanTheLimitAreNotRead) {
  const std::string Text = SampleText(900);
  qbtest::TTempDir Dir;
  const std::string Path = Dir.File("large.doc");
  for (const std::int64_t Size : {TDocRepair::MaxFileBytes, TDocRepair::MaxFileBytes + 1}) {
    SCOPED_TRACE(Size);
    qbtest::WriteFileBytes(Path, DamagedWithFibAt1536(Text));
    std::filesystem::resize_file(Path, static_cast<std::uintmax_t>(Size));
    std::vector<std::string> Lines = {"old"};
    if (Size <= TDocRepair::MaxFileBytes) {
      ASSERT_TRUE(ExtractWordText(Path, Lines));
      EXPECT_EQ(Lines, ParagraphLines(Text));
    } else {
      EXPECT_FALSE(ExtractWordText(Path, Lines));
      EXPECT_TRUE(Lines.empty());
      TDocRepair R(Path);
      EXPECT_THROW(R.Execute(), EReadError);
      EXPECT_TRUE(R.Data.empty());
    }
  }
}

TEST(WordText, FibsAtTheEdgesOfADamagedFile) {
  qbtest::TTempDir Dir;
  struct TCase {
    const char* Name;
    std::size_t Size;
    std::size_t FibAt;
    bool Found;
  };
  // Boundaries are tested from 512 up to, not including, the last whole 512 bytes.
  const TCase Cases[] = {{"at the last tested boundary", 1024 + 40, 512, true},
                         {"at the last whole boundary", 1024 + 40, 1024, false},
                         {"at 0 only", 4096, 0, false},
                         {"the only boundary is the last whole one", 700, 512, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::uint8_t> Raw = {0xD0, 0xCF, 0x11, 0xE0};
    Raw.resize(C.Size, 0x41);
    Place(Raw, C.FibAt, Fib(0xA5DC, 0x0065, 0x7FFFFFF0, 0x7FFFFFFF));  // offsets far past the end
    EXPECT_EQ(TDocRepair::FindRawFib(Raw), C.Found ? static_cast<std::int64_t>(C.FibAt) : -1);
    const std::string Path = Dir.File("edge.doc");
    qbtest::WriteFileBytes(Path, Raw);
    std::vector<std::string> Lines;
    ASSERT_TRUE(ExtractWordText(Path, Lines));
    // Found: the data after the FIB is shorter than 768 bytes, so nothing is left.
    if (C.Found) {
      EXPECT_TRUE(Lines.empty());
    }
  }
  const std::vector<std::uint8_t> NotCompound(4096, 0);
  EXPECT_EQ(TDocRepair::FindRawFib(NotCompound), -1);
  EXPECT_EQ(TDocRepair::FindRawFib({}), -1);
}

TEST(WordText, StreamsOfTheOlderAndNewerFormat) {
  qbtest::TTempDir Dir;
  const std::string Text = SampleText(1500);
  struct TCase {
    const char* Name;
    std::uint16_t Version;
    std::size_t StreamSize;
    std::uint8_t WordVersion;  // 0: the stream is not used
    std::int32_t MinTextOffset;
  };
  const TCase Cases[] = {
      {"older", 0x0065, 4096, 1, 768},
      {"newer", 0x00C1, 4096, 2, 1024},
      {"a stream of 1,000 bytes", 0x00C1, 1000, 2, -1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::uint8_t> Stream = Fib(0xA5EC, C.Version, 1024, 1024 + static_cast<std::int32_t>(Text.size()));
    Stream.resize(C.StreamSize, 0);
    if (C.StreamSize > 1024) Place(Stream, 1024, Text);
    const std::string Path = Dir.File(std::string(C.Name) + ".doc");
    ASSERT_TRUE(WriteCompoundFile(Path, {{"WordDocument", Stream}}));
    EXPECT_EQ(GetWordVersion(Path), C.WordVersion);

    TDocRepair R(Path);
    R.Execute();
    EXPECT_EQ(R.WordVersion, C.WordVersion);
    if (C.StreamSize < 1024) {
      // Ignored: the whole file is used (and searched for a FIB).
      EXPECT_FALSE(R.FromStorage);
      EXPECT_GT(R.Data.size(), 0u);
    } else {
      EXPECT_EQ(R.MinTextOffset, C.MinTextOffset);
      EXPECT_TRUE(R.FromStorage);
      EXPECT_EQ(std::string(R.Data.begin(), R.Data.begin() + 20), "Sentence 0 of the sa");
    }
  }
}

TEST(WordText, AFileThatCannotBeReadGivesFalse) {
  std::vector<std::string> Lines = {"old"};
  EXPECT_FALSE(ExtractWordText("/nonexistent/letter.doc", Lines));
  EXPECT_TRUE(Lines.empty());
  EXPECT_EQ(GetWordVersion("/nonexistent/letter.doc"), 0);
}

// Damaged documents: random changes, mostly to the FIB and the compound
// file's tables, a few hundred times.
TEST(WordText, MutatedDocumentsNeverCrash) {
  qbtest::TTempDir Dir;
  const std::string Path = Dir.File("mutated.doc");
  std::mt19937 Random(31337);
  for (const char* Name : {"plain", "table"}) {
    const auto Original = qbtest::ReadFileBytes(qbtest::DataPath(std::string("preview/") + Name + ".doc"));
    // Where the FIB of the WordDocument stream lies in the file.
    const std::uint8_t Ident[] = {0xEC, 0xA5};
    const auto Fib = std::search(Original.begin(), Original.end(), Ident, Ident + 2);
    ASSERT_NE(Fib, Original.end());
    const std::size_t FibAt = static_cast<std::size_t>(Fib - Original.begin());
    for (int Round = 0; Round < 200; ++Round) {
      auto Bytes = Original;
      const int Changes = 1 + static_cast<int>(Random() % 6);
      for (int c = 0; c < Changes; ++c) {
        const int Where = static_cast<int>(Random() % 3);
        const std::size_t At = Where == 0 ? FibAt + Random() % 32 : Where == 1 ? Random() % 1024 : Random() % Bytes.size();
        Bytes[At] = static_cast<std::uint8_t>(Random());
      }
      if (Random() % 8 == 0) Bytes.resize(Random() % Bytes.size());
      qbtest::WriteFileBytes(Path, Bytes);
      std::vector<std::string> Lines;
      EXPECT_TRUE(ExtractWordText(Path, Lines));
      for (const auto& L : Lines)
        for (char C : L) ASSERT_TRUE(C >= 32 && C <= 126) << int(C);
    }
  }
}
