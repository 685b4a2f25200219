// The compound-file reader against what libgsf's own command-line tool listed
// for documents LibreOffice wrote (tests/data/preview/*.streams).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "CompoundFile.h"
#include "TestSupport.h"

using platform::EOleError;
using platform::TCompoundFile;

namespace {

struct TStreamRecord {
  std::string Name;
  std::int64_t Size = -1;  // -1 for a storage
  std::string Sha256;
};

std::vector<TStreamRecord> ReadStreamRecord(const std::string& Document) {
  std::vector<TStreamRecord> Records;
  std::ifstream F(qbtest::DataPath("preview/" + Document + ".streams"), std::ios::binary);
  std::string Line;
  while (std::getline(F, Line)) {
    std::istringstream L(Line);
    TStreamRecord R;
    std::string Size;
    std::getline(L, R.Name, '\t');
    std::getline(L, Size, '\t');
    std::getline(L, R.Sha256, '\t');
    R.Size = Size == "-" ? -1 : std::stoll(Size);
    Records.push_back(R);
  }
  return Records;
}

// The bytes of a fixture document; the presentation is kept compressed.
std::vector<std::uint8_t> DocumentBytes(const std::string& Document) {
  const std::string Path = qbtest::DataPath("preview/" + Document);
  return Document.ends_with(".ppt") ? qbtest::ReadGzipFile(Path + ".gz") : qbtest::ReadFileBytes(Path);
}

std::vector<std::uint8_t> ReadAll(platform::TCompoundStream& S) {
  std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(S.Size()));
  S.SetPosition(0);
  if (!Bytes.empty()) S.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  return Bytes;
}

const char* const Documents[] = {"plain.doc", "long.doc", "table.doc", "nonascii.doc", "slides.ppt"};

}  // namespace

TEST(CompoundFile, ElementsAndStreamsMatchTheListing) {
  qbtest::TTempDir Dir;
  for (const char* Document : Documents) {
    SCOPED_TRACE(Document);
    const auto Bytes = DocumentBytes(Document);
    ASSERT_FALSE(Bytes.empty());
    const std::string Path = Dir.File(Document);
    qbtest::WriteFileBytes(Path, Bytes);
    const auto Expected = ReadStreamRecord(Document);
    ASSERT_FALSE(Expected.empty());

    for (int From = 0; From < 3; ++From) {
      auto File = From == 0 ? TCompoundFile::OpenFile(Path)
                  : From == 1 ? TCompoundFile::OpenMemory(Bytes)
                              : TCompoundFile::OpenBorrowed(Bytes);
      EXPECT_EQ(File->FileSize(), static_cast<std::int64_t>(Bytes.size()));
      const auto Elements = File->Elements();
      ASSERT_EQ(Elements.size(), Expected.size());
      for (std::size_t i = 0; i < Expected.size(); ++i) {
        EXPECT_EQ(Elements[i].Name, Expected[i].Name);
        EXPECT_EQ(Elements[i].IsStorage, Expected[i].Size < 0);
        if (Expected[i].Size < 0) continue;
        EXPECT_EQ(Elements[i].Size, Expected[i].Size);
        auto Stream = File->OpenStream(Expected[i].Name);
        ASSERT_TRUE(Stream) << Expected[i].Name;
        EXPECT_EQ(qbtest::Sha256Hex(ReadAll(*Stream)), Expected[i].Sha256) << Expected[i].Name;
      }
    }
  }
}

TEST(CompoundFile, NamesAreFoundWithoutRegardToCase) {
  const auto Bytes = DocumentBytes("plain.doc");
  auto File = TCompoundFile::OpenMemory(Bytes);
  for (const char* Name : {"WordDocument", "worddocument", "WORDDOCUMENT", "\x05summaryINFORMATION", "1table"}) {
    auto S = File->OpenStream(Name);
    ASSERT_TRUE(S) << Name;
    EXPECT_GT(S->Size(), 0);
  }
  for (const char* Name : {"", "Word", "WordDocument ", "SummaryInformation", "Workbook"})
    EXPECT_FALSE(File->OpenStream(Name)) << Name;
}

TEST(CompoundFile, StreamPositionsStayInside) {
  const auto Bytes = DocumentBytes("long.doc");
  auto File = TCompoundFile::OpenMemory(Bytes);
  auto S = File->OpenStream("WordDocument");
  ASSERT_TRUE(S);
  const std::int64_t Size = S->Size();
  ASSERT_GT(Size, 8192);  // long enough to run through many sectors
  const auto All = ReadAll(*S);

  EXPECT_EQ(S->Seek(-1, TSeekOrigin::soBeginning), -1);
  EXPECT_EQ(S->Seek(1, TSeekOrigin::soEnd), -1);
  EXPECT_EQ(S->Seek(INT64_MAX, TSeekOrigin::soCurrent), -1);
  EXPECT_EQ(S->Seek(-5, TSeekOrigin::soEnd), Size - 5);
  std::uint8_t Tail[16] = {};
  EXPECT_EQ(S->Read(Tail, sizeof Tail), 5);  // only what is left
  EXPECT_TRUE(std::equal(Tail, Tail + 5, All.end() - 5));
  EXPECT_EQ(S->Read(Tail, sizeof Tail), 0);
  EXPECT_EQ(S->Write(Tail, 1), 0);

  // A read across sector boundaries from an odd position.
  EXPECT_EQ(S->Seek(1001, TSeekOrigin::soBeginning), 1001);
  std::vector<std::uint8_t> Middle(3000);
  EXPECT_EQ(S->Read(Middle.data(), 3000), 3000);
  EXPECT_TRUE(std::equal(Middle.begin(), Middle.end(), All.begin() + 1001));
}

TEST(CompoundFile, AStreamOutlivesItsFile) {
  std::unique_ptr<platform::TCompoundStream> S;
  {
    const auto Bytes = DocumentBytes("plain.doc");
    S = TCompoundFile::OpenMemory(Bytes)->OpenStream("1Table");
  }
  ASSERT_TRUE(S);
  EXPECT_EQ(ReadAll(*S).size(), static_cast<std::size_t>(S->Size()));
}

// A file opened over borrowed bytes reads them where they lie: a change to
// the bytes shows in its streams (a copy would not see it). Callers keep the
// bytes unchanged; this only shows that nothing was copied.
TEST(CompoundFile, BorrowedBytesAreReadWhereTheyLie) {
  auto Bytes = DocumentBytes("long.doc");
  auto Copied = TCompoundFile::OpenMemory(Bytes);
  auto Borrowed = TCompoundFile::OpenBorrowed(Bytes);
  auto FromCopy = Copied->OpenStream("WordDocument");
  auto InPlace = Borrowed->OpenStream("WordDocument");
  ASSERT_TRUE(FromCopy && InPlace);
  const auto Original = ReadAll(*InPlace);
  ASSERT_EQ(Original, ReadAll(*FromCopy));
  ASSERT_GT(Original.size(), 8192u);  // in big sectors, read from the file's bytes on demand
  // Some 64 bytes of the stream past its first sector that occur once in
  // the file: there they lie.
  std::size_t Offset = 4096;
  auto At = Bytes.end();
  for (; Offset + 64 <= Original.size(); Offset += 64) {
    const auto From = Original.begin() + static_cast<std::ptrdiff_t>(Offset);
    At = std::search(Bytes.begin(), Bytes.end(), From, From + 64);
    if (At != Bytes.end() && std::search(At + 1, Bytes.end(), From, From + 64) == Bytes.end()) break;
    At = Bytes.end();
  }
  ASSERT_NE(At, Bytes.end());
  *At = static_cast<std::uint8_t>(*At ^ 0xFF);
  auto Changed = Original;
  Changed[Offset] = static_cast<std::uint8_t>(Changed[Offset] ^ 0xFF);
  EXPECT_EQ(ReadAll(*InPlace), Changed);
  EXPECT_EQ(ReadAll(*FromCopy), Original);
}

TEST(CompoundFile, WhatIsNotACompoundFileIsRefused) {
  auto Doc = DocumentBytes("plain.doc");
  ASSERT_TRUE(TCompoundFile::HasSignature(Doc));
  const std::vector<std::vector<std::uint8_t>> Cases = {
      {},
      std::vector<std::uint8_t>(Doc.begin(), Doc.begin() + 7),
      std::vector<std::uint8_t>(Doc.begin(), Doc.begin() + 512),
      std::vector<std::uint8_t>(4096, 'x'),
  };
  for (const auto& Bytes : Cases) {
    EXPECT_THROW(TCompoundFile::OpenMemory(Bytes), EOleError) << Bytes.size();
    EXPECT_THROW(TCompoundFile::OpenBorrowed(Bytes), EOleError) << Bytes.size();
  }
  EXPECT_FALSE(TCompoundFile::HasSignature(Cases[3]));
  EXPECT_THROW(TCompoundFile::OpenFile("/nonexistent/file.doc"), EOleError);

  std::vector<std::uint8_t> Dest = {1, 2, 3};
  EXPECT_FALSE(platform::ReadCompoundStream("/nonexistent/file.doc", "WordDocument", Dest));
  EXPECT_TRUE(Dest.empty());
}

namespace {

// A compound file with a stream in small sectors (kept through the mini-FAT)
// and one in big sectors (either left out when it is empty), as the writer
// makes it.
std::vector<std::uint8_t> SmallAndBigStreams(std::vector<std::uint8_t>& Small, std::vector<std::uint8_t>& Big,
                                             std::size_t BigSize = 20000, std::size_t SmallSize = 3000) {
  Small.resize(SmallSize);
  Big.resize(BigSize);
  for (std::size_t i = 0; i < Small.size(); ++i) Small[i] = static_cast<std::uint8_t>(i * 7);
  for (std::size_t i = 0; i < Big.size(); ++i) Big[i] = static_cast<std::uint8_t>(i * 13 + 1);
  auto Writer = platform::TCompoundWriter::CreateMemory();
  if (!Small.empty()) Writer->CreateStream("Small")->WriteBuffer(Small.data(), static_cast<std::int64_t>(Small.size()));
  if (!Big.empty()) Writer->CreateStream("Big")->WriteBuffer(Big.data(), static_cast<std::int64_t>(Big.size()));
  Writer->Commit();
  return Writer->TakeBytes();
}

std::uint32_t HeaderWord(const std::vector<std::uint8_t>& File, std::size_t At) {
  return File[At] | (File[At + 1] << 8) | (File[At + 2] << 16) | (static_cast<std::uint32_t>(File[At + 3]) << 24);
}

void SetHeaderWord(std::vector<std::uint8_t>& File, std::size_t At, std::uint32_t Value) {
  for (std::size_t i = 0; i < 4; ++i) File[At + i] = static_cast<std::uint8_t>(Value >> (8 * i));
}

}  // namespace

// The sector counts in a compound file's header are hints: a file whose
// header counts more or fewer sectors than its chains hold reads as the
// chains give it, from memory or from a file, and the bytes are not changed.
TEST(CompoundFile, HeaderSectorCountsAreHints) {
  qbtest::TTempDir Dir;
  // A file of a few sectors only, and a larger one.
  for (const std::size_t BigSize : {std::size_t{0}, std::size_t{20000}}) {
    std::vector<std::uint8_t> Small, Big;
    const auto Sound = SmallAndBigStreams(Small, Big, BigSize);
    ASSERT_EQ(HeaderWord(Sound, 0x40), 1u);  // one mini-FAT sector
    ASSERT_EQ(HeaderWord(Sound, 0x2C), 1u);  // one FAT sector
    const std::pair<std::size_t, std::uint32_t> Edits[] = {{0x40, 17}, {0x40, 1000}, {0x40, 0}, {0x40, 2},
                                                           {0x2C, 2},  {0x2C, 0},    {0x48, 3}};
    for (const auto& [At, Value] : Edits) {
      SCOPED_TRACE(std::to_string(Sound.size()) + " bytes, " + std::to_string(At) + " := " + std::to_string(Value));
      auto File = Sound;
      SetHeaderWord(File, At, Value);
      const auto Kept = File;
      const std::string Path = Dir.File("edited.cf");
      std::filesystem::remove(Path);
      qbtest::WriteFileBytes(Path, File);
      std::unique_ptr<TCompoundFile> Opened[3];
      ASSERT_NO_THROW(Opened[0] = TCompoundFile::OpenMemory(File));
      ASSERT_NO_THROW(Opened[1] = TCompoundFile::OpenBorrowed(File));
      ASSERT_NO_THROW(Opened[2] = TCompoundFile::OpenFile(Path));
      for (const auto& F : Opened) {
        EXPECT_EQ(F->FileSize(), static_cast<std::int64_t>(File.size()));
        auto S = F->OpenStream("Small");
        ASSERT_TRUE(S);
        EXPECT_EQ(ReadAll(*S), Small);
        if (Big.empty()) continue;
        auto B = F->OpenStream("Big");
        ASSERT_TRUE(B);
        EXPECT_EQ(ReadAll(*B), Big);
      }
      EXPECT_EQ(File, Kept);
    }
  }
}

// A file without small streams may give the start of its small-sector
// table as a free sector: there is no such table, and a header count that
// the library stumbles on is mended all the same.
TEST(CompoundFile, NoSmallSectorTableStartingAtAFreeSector) {
  std::vector<std::uint8_t> Small, Big;
  const auto Sound = SmallAndBigStreams(Small, Big, 20000, 0);
  ASSERT_EQ(HeaderWord(Sound, 0x40), 0u);  // no mini-FAT sector
  for (const auto& [At, Value] : {std::pair<std::size_t, std::uint32_t>{0x2C, 0}, {0x48, 3}}) {
    SCOPED_TRACE(std::to_string(At) + " := " + std::to_string(Value));
    auto File = Sound;
    SetHeaderWord(File, 0x3C, 0xFFFFFFFF);
    SetHeaderWord(File, At, Value);
    std::unique_ptr<TCompoundFile> Opened;
    ASSERT_NO_THROW(Opened = TCompoundFile::OpenMemory(File));
    auto B = Opened->OpenStream("Big");
    ASSERT_TRUE(B);
    EXPECT_EQ(ReadAll(*B), Big);
  }
}

// What the chains cannot give is refused: a file of a few sectors whose
// header counts 17 mini-FAT sectors where the mini-FAT chain leads out of
// the file, or round in a circle.
TEST(CompoundFile, BrokenChainsAreRefused) {
  std::vector<std::uint8_t> Small, Big;
  auto File = SmallAndBigStreams(Small, Big, 0);
  SetHeaderWord(File, 0x40, 17);
  ASSERT_NO_THROW(TCompoundFile::OpenMemory(File));
  auto OutOfFile = File;
  SetHeaderWord(OutOfFile, 0x3C, 5000);
  // The mini-FAT sector's FAT entry pointing at itself.
  auto Circle = File;
  const std::uint32_t MiniFat = HeaderWord(File, 0x3C);
  SetHeaderWord(Circle, (HeaderWord(File, 0x4C) + 1) * 512 + 4 * MiniFat, MiniFat);
  for (const auto* Bytes : {&OutOfFile, &Circle}) {
    try {
      TCompoundFile::OpenMemory(*Bytes);
      ADD_FAILURE() << "opened";
    } catch (const EOleError& E) {
      EXPECT_STREQ(E.what(), "the compound file is damaged: the chain of its small-sector table cannot be followed");
    }
  }
}

TEST(CompoundFile, ReadCompoundStreamCopiesAWholeStream) {
  std::vector<std::uint8_t> Dest;
  ASSERT_TRUE(platform::ReadCompoundStream(qbtest::DataPath("preview/table.doc"), "WordDocument", Dest));
  std::string Expected;
  for (const auto& R : ReadStreamRecord("table.doc"))
    if (R.Name == "WordDocument") Expected = R.Sha256;
  EXPECT_EQ(qbtest::Sha256Hex(Dest), Expected);
  EXPECT_FALSE(platform::ReadCompoundStream(qbtest::DataPath("preview/table.doc"), "Workbook", Dest));
  EXPECT_TRUE(Dest.empty());
}

// Damaged documents: a few hundred random changes to the header, the
// directory and the allocation tables. Opening and reading never crashes:
// a file is refused with EOleError, a stream that cannot be read raises
// EReadError, and what opens lists elements and streams that fit in the file.
TEST(CompoundFile, MutatedFilesNeverCrash) {
  const auto Original = DocumentBytes("table.doc");
  std::mt19937 Random(20240611);
  int Opened = 0, Refused = 0, StreamsRead = 0;
  for (int Round = 0; Round < 300; ++Round) {
    auto Bytes = Original;
    const int Changes = 1 + static_cast<int>(Random() % 8);
    for (int c = 0; c < Changes; ++c) {
      // Most changes hit the header and the first sectors, where the tables are.
      const std::size_t Limit = Random() % 4 == 0 ? Bytes.size() : std::min<std::size_t>(Bytes.size(), 2048);
      Bytes[Random() % Limit] = static_cast<std::uint8_t>(Random());
    }
    if (Random() % 10 == 0) Bytes.resize(Random() % Bytes.size());
    std::unique_ptr<TCompoundFile> File;
    try {
      File = TCompoundFile::OpenMemory(Bytes);
    } catch (const EOleError&) {
      ++Refused;
      continue;
    }
    ++Opened;
    const auto Elements = File->Elements();
    EXPECT_LE(Elements.size(), Bytes.size() / 128);  // a directory entry takes 128 bytes
    for (const auto& E : Elements) {
      if (E.IsStorage) continue;
      EXPECT_GE(E.Size, 0);
      try {
        auto S = File->OpenStream(E.Name);
        if (!S) continue;
        EXPECT_LE(S->Size(), static_cast<std::int64_t>(Bytes.size())) << E.Name;
        EXPECT_EQ(ReadAll(*S).size(), static_cast<std::size_t>(S->Size())) << E.Name;
        ++StreamsRead;
      } catch (const EOleError&) {
      } catch (const EReadError&) {
      }
    }
  }
  // The damage reaches both ways.
  EXPECT_GT(Opened, 0);
  EXPECT_GT(Refused, 0);
  EXPECT_GT(StreamsRead, 0);
}

// ---------------------------------------------------------------- writing

namespace {

std::string TextOf(platform::TCompoundStream& S) {
  std::string Out(static_cast<std::size_t>(S.Size()), '\0');
  S.ReadBuffer(Out.data(), static_cast<std::int64_t>(Out.size()));
  return Out;
}

void Put(platform::TCompoundOutStream& S, const std::string& Text) {
  S.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
}

}  // namespace

TEST(CompoundWriter, StreamsAndStoragesComeBackAsWritten) {
  using platform::TCompoundWriter;
  auto W = TCompoundWriter::CreateMemory();
  const std::string Big(70000, 'b');  // beyond the small-stream limit
  {
    auto S = W->CreateStream("Workbook");
    Put(*S, Big);
    EXPECT_EQ(S->Size(), 70000);
    // Back and over what was written.
    EXPECT_EQ(S->Seek(10, TSeekOrigin::soBeginning), 10);
    Put(*S, "X");
    EXPECT_EQ(S->Seek(0, TSeekOrigin::soEnd), 70000);
    EXPECT_EQ(S->Seek(1, TSeekOrigin::soEnd), -1);
    EXPECT_EQ(S->Read(nullptr, 5), 0);
  }
  W->CreateStorage("Sub");
  { Put(*W->CreateStream("Inner"), "hello"); }
  W->CloseStorage();
  EXPECT_THROW(W->CloseStorage(), EOleError);
  auto Open = W->CreateStream("\x05SummaryInformation");
  Put(*Open, "props");
  // The next stream ends the one still open; Commit ends everything.
  W->CreateStorage("Empty");
  W->Commit();
  EXPECT_THROW(Put(*Open, "late"), EWriteError);
  EXPECT_THROW(W->CreateStream("Late"), EOleError);
  const auto Bytes = W->TakeBytes();
  ASSERT_TRUE(TCompoundFile::HasSignature(Bytes));

  auto F = TCompoundFile::OpenMemory(Bytes);
  std::vector<std::string> Names;
  for (const auto& E : F->Elements()) Names.push_back(E.Name + (E.IsStorage ? "/" : ""));
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"\x05SummaryInformation", "Empty/", "Sub/", "Workbook"}));
  std::string Expected = Big;
  Expected[10] = 'X';
  EXPECT_EQ(TextOf(*F->OpenStream("workbook")), Expected);
  EXPECT_EQ(TextOf(*F->OpenStream("\x05SummaryInformation")), "props");
  auto Sub = F->OpenStorage("SUB");
  ASSERT_NE(Sub, nullptr);
  EXPECT_EQ(Sub->Name(), "Sub");
  EXPECT_EQ(TextOf(*Sub->OpenStream("Inner")), "hello");
  EXPECT_EQ(Sub->OpenStorage("Inner"), nullptr);  // a stream is not a storage
  EXPECT_EQ(F->OpenStorage("Workbook"), nullptr);
  EXPECT_TRUE(F->OpenStorage("Empty")->Elements().empty());
  std::string Found;
  EXPECT_NE(F->OpenWorkbookStream(&Found), nullptr);
  EXPECT_EQ(Found, "Workbook");
  EXPECT_EQ(Sub->OpenWorkbookStream(&Found), nullptr);
  EXPECT_EQ(Found, "");
}

TEST(CompoundWriter, TheWorkbookStreamOfAnOlderFormatIsFoundAsBook) {
  auto W = platform::TCompoundWriter::CreateMemory();
  { Put(*W->CreateStream("BOOK"), "old"); }
  W->Commit();
  auto F = TCompoundFile::OpenMemory(W->TakeBytes());
  std::string Found;
  auto S = F->OpenWorkbookStream(&Found);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(Found, "BOOK");
}

TEST(CompoundWriter, AFileIsMadeNewOrNotAtAll) {
  char Dir[] = "/tmp/qb-cfw-XXXXXX";
  ASSERT_NE(mkdtemp(Dir), nullptr);
  const std::string Path = std::string(Dir) + "/new.xls";
  {
    auto W = platform::TCompoundWriter::CreateFile(Path);
    Put(*W->CreateStream("Workbook"), "data");
    W->Commit();
  }
  EXPECT_EQ(TextOf(*TCompoundFile::OpenFile(Path)->OpenStream("Workbook")), "data");
  // An existing file is never replaced, nor touched.
  const auto Before = std::filesystem::file_size(Path);
  EXPECT_THROW(platform::TCompoundWriter::CreateFile(Path), EOleError);
  EXPECT_EQ(std::filesystem::file_size(Path), Before);
  // Dropped without Commit, a new file goes again.
  const std::string Dropped = std::string(Dir) + "/dropped.xls";
  {
    auto W = platform::TCompoundWriter::CreateFile(Dropped);
    Put(*W->CreateStream("Workbook"), "data");
  }
  EXPECT_FALSE(std::filesystem::exists(Dropped));
  EXPECT_THROW(platform::TCompoundWriter::CreateFile(std::string(Dir) + "/no/such/folder.xls"), EOleError);
  std::filesystem::remove_all(Dir);
}
