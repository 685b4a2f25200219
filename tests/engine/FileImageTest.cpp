/*
 * Tests the file image format: a 20-byte header followed by entries, each an 8-byte pair of
 * lengths, a 1078-byte packed record and the file's data. WriteImage builds images by converting
 * each TFileRecord with RecordToImageEntry and adding it with its data. They are read back through
 * LoadList, by index, by Id, or as the stream of one entry. SampleRecord gives every field a
 * distinct value so a misplaced field shows, and TClaimingStream reports a size it does not
 * deliver, which tests refused and short sources. Other tests cover string cutting at 255 bytes,
 * folder sharing on read, the header written on close, read-only use and the errors for damaged
 * images.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "FileImageUnit.h"
#include "LEReader.h"
#include "TestSupport.h"

namespace {

// The bytes of a string, used as file data.
std::vector<std::uint8_t> Bytes(const std::string& S) { return std::vector<std::uint8_t>(S.begin(), S.end()); }

// Replaces the file's contents with Data; used to write damaged images.
void WriteFile(const std::string& Path, const std::vector<std::uint8_t>& Data) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(Data.data()), Data.size());
}

// FirstCluster is offset by Id so records differ there too. TreeIndex is set although the image
// does not keep it.
TFileRecord SampleRecord(std::uint32_t Id, const std::string& Name, std::uint64_t Size) {
  TFileRecord R;
  R.Id = Id;
  R.FileName = Name;
  R.FileExt = ExtractFileExt(Name);
  R.FirstCluster = 0x01020304 + Id;
  R.FileSize = Size;
  TryEncodeDateTime(2021, 3, 14, 15, 9, 26, 0, R.Modified);
  R.Deleted = true;
  R.Folder = FolderFromPath("C:\\Docs\\Old\\");
  R.Attributes = 0x20;
  R.IsDirectory = false;
  R.FolderLevel = 3;
  R.LongName = "Long name of " + Name;
  R.Condition = fcPoor;
  R.MftRecordNo = 0x1122334455LL;
  R.ParentRef = 5;
  R.Resident = true;
  R.MftSector = 0x66778899AALL;
  R.Compressed = true;
  R.TreeIndex = 77;
  return R;
}

// Compares every field the image keeps. TreeIndex is left out, and folders are compared by path
// text, since a record read back need not have the same folder object.
void ExpectSameRecord(const TFileRecord& A, const TFileRecord& B) {
  EXPECT_EQ(A.Id, B.Id);
  EXPECT_EQ(A.FileName, B.FileName);
  EXPECT_EQ(A.FileExt, B.FileExt);
  EXPECT_EQ(A.FirstCluster, B.FirstCluster);
  EXPECT_EQ(A.FileSize, B.FileSize);
  EXPECT_EQ(A.Modified, B.Modified);
  EXPECT_EQ(A.Deleted, B.Deleted);
  EXPECT_EQ(A.FolderPath(), B.FolderPath());
  EXPECT_EQ(A.Attributes, B.Attributes);
  EXPECT_EQ(A.IsDirectory, B.IsDirectory);
  EXPECT_EQ(A.FolderLevel, B.FolderLevel);
  EXPECT_EQ(A.LongName, B.LongName);
  EXPECT_EQ(A.Condition, B.Condition);
  EXPECT_EQ(A.MftRecordNo, B.MftRecordNo);
  EXPECT_EQ(A.ParentRef, B.ParentRef);
  EXPECT_EQ(A.Resident, B.Resident);
  EXPECT_EQ(A.MftSector, B.MftSector);
  EXPECT_EQ(A.Compressed, B.Compressed);
}

struct TImageFile {
  TFileRecord Record;
  std::vector<std::uint8_t> Data;
};

// Creates the image at Path and adds each file with its data as a memory stream. The image is
// finished when it goes out of scope, as the empty-image test shows.
void WriteImage(const std::string& Path, const std::vector<TImageFile>& Files) {
  TFileImage Image(Path, true);
  for (const auto& F : Files) {
    TMemoryStream S;
    // An empty file has nothing to write, so its stream stays empty.
    if (!F.Data.empty()) S.WriteBuffer(F.Data.data(), static_cast<std::int64_t>(F.Data.size()));
    Image.AddFile(RecordToImageEntry(F.Record), S);
  }
}

// The image of two files of 10 and 0 bytes.
std::vector<TImageFile> TwoFiles() {
  return {{SampleRecord(2, "TEN.TXT", 10), Bytes("0123456789")}, {SampleRecord(5, "EMPTY.DAT", 0), {}}};
}

// A stream that says it is larger than what it delivers.
class TClaimingStream : public TStream {
public:
  // Claimed is what a seek to the end reports; Delivered is how many bytes reads give before
  // returning 0.
  TClaimingStream(std::int64_t Claimed, std::int64_t Delivered) : FClaimed(Claimed), FDelivered(Delivered) {}
  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    // Reads stop at Delivered: with 70000 delivered, a read of 100 bytes at 69990 gives 10.
    std::int64_t N = std::max<std::int64_t>(0, std::min(Count, FDelivered - FPos));
    std::memset(Buffer, 'x', static_cast<std::size_t>(N));
    FPos += N;
    return N;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    // A seek from the end counts from Claimed, so the stream's size reads as Claimed.
    FPos = (Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? FPos : FClaimed) + Offset;
    return FPos;
  }

private:
  std::int64_t FClaimed, FDelivered, FPos = 0;
};

// An image created with no files holds only its header, compared here byte for byte, and reading
// it back finds no entries.
TEST(FileImage, ANewImageIsTheHeaderAlone) {
  qbtest::TTempDir Dir;
  std::string Path = Dir.File("empty.kvz");
  { TFileImage Image(Path, true); }
  EXPECT_EQ(qbtest::ReadFileBytes(Path),
            (std::vector<std::uint8_t>{5, 'X', 'K', 'V', 'Z', 'F', 0xEA, 0x03, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0xE5}));
  TFileImage Read(Path, false);
  Read.LoadList();
  EXPECT_EQ(Read.EntryCount(), 0u);
  EXPECT_EQ(Read.List().Count(), 0);
}

TEST(FileImage, HeaderAndEntriesByteForByte) {
  qbtest::TTempDir Dir;
  std::string Path = Dir.File("two.kvz");
  WriteImage(Path, TwoFiles());
  std::vector<std::uint8_t> B = qbtest::ReadFileBytes(Path);
  // Each entry is 8 bytes of lengths, a 1078-byte record and its data: 20 + 1096 + 1086 = 2202
  // bytes.
  ASSERT_EQ(B.size(), 20u + (8 + 1078 + 10) + (8 + 1078));
  TLEReader R(B);
  // Offset 10 holds the entry count and offset 14 the position of the first entry.
  EXPECT_EQ(R.U32(10), 2u);  // EntryCount
  EXPECT_EQ(R.U32(14), 20u);

  const TFileRecord Rec = TwoFiles()[0].Record;
  std::uint64_t ModifiedBits;
  // Modified is stored as its own 8 bytes, so the expected value is its bit pattern.
  std::memcpy(&ModifiedBits, &Rec.Modified, 8);
  // Each string field is one length byte and then 255 bytes. FileName's length is at 4 and its
  // text at 5, FileExt's length at 260 = 4 + 256, and FirstCluster at 516 = 260 + 256.
  const std::size_t E = 20, P = E + 8;  // the first entry and its packed record
  // The second entry starts after the first's 8-byte lengths, 1078-byte record and 10 data bytes,
  // at 20 + 8 + 1078 + 10 = 1116.
  const std::size_t E1 = P + 1078 + 10;  // the second entry
  const struct {
    std::size_t Offset, Width;
    std::uint64_t Value;
  } Fields[] = {
      {E + 0, 4, 1078},                  // record length
      {E + 4, 4, 10},                    // data length
      {P + 0, 4, 2},                     // Id
      {P + 4, 1, 7},                     // FileName length
      {P + 260, 1, 4},                   // FileExt length
      {P + 516, 4, 0x01020306},          // FirstCluster
      {P + 520, 4, 10},                  // FileSize
      {P + 524, 8, ModifiedBits},        // Modified
      {P + 532, 1, 1},                   // Deleted
      {P + 533, 1, 12},                  // FolderPath length
      {P + 789, 1, 0x20},                // Attributes
      {P + 790, 1, 0},                   // IsDirectory
      {P + 791, 4, 3},                   // FolderLevel
      {P + 795, 1, 20},                  // LongName length
      {P + 1051, 1, 1},                  // Condition
      {P + 1052, 8, 0x1122334455},       // MftRecordNo
      {P + 1060, 8, 5},                  // ParentRef
      {P + 1068, 1, 1},                  // Resident
      {P + 1069, 8, 0x66778899AA},       // MftSector
      {P + 1077, 1, 1},                  // Compressed
      {E1 + 0, 4, 1078},                 // second entry: record length
      {E1 + 4, 4, 0},                    // second entry: data length
      {E1 + 8, 4, 5},                    // second entry: Id
      {E1 + 8 + 520, 4, 0},              // second entry: FileSize
  };
  for (const auto& F : Fields) EXPECT_EQ(R.Unsigned(F.Offset, F.Width), F.Value) << "offset " << F.Offset;
  EXPECT_EQ(R.String(P + 5, 7), "TEN.TXT");
  EXPECT_EQ(R.String(P + 261, 4), ".TXT");
  EXPECT_EQ(R.String(P + 534, 12), "C:\\Docs\\Old\\");
  EXPECT_EQ(R.String(P + 796, 20), "Long name of TEN.TXT");
  EXPECT_EQ(R.U8(P + 5 + 7), 0);  // the rest of a string field is zero
  // The data follows right after the packed record, and the rest of each string field after its
  // text is zero.
  EXPECT_EQ(R.String(P + 1078, 10), "0123456789");
}

TEST(FileImage, RecordsAndDataRoundTrip) {
  qbtest::TTempDir Dir;
  std::string Path = Dir.File("round.kvz");
  std::vector<TImageFile> Files = TwoFiles();
  // A 200000-byte file whose flags are the opposite of SampleRecord's, with MftRecordNo -1, checks
  // the other values of those fields.
  TImageFile Big{SampleRecord(9, "BIG.BIN", 200000), std::vector<std::uint8_t>(200000)};
  // i * 13 / 7 cut to a byte makes a pattern that does not repeat every 256 bytes, so misplaced
  // data shows.
  for (std::size_t i = 0; i < Big.Data.size(); ++i) Big.Data[i] = static_cast<std::uint8_t>(i * 13 / 7);
  Big.Record.Deleted = false;
  Big.Record.IsDirectory = true;
  Big.Record.Resident = false;
  Big.Record.Condition = fcUnknown;
  Big.Record.MftRecordNo = -1;
  Files.push_back(Big);
  WriteImage(Path, Files);

  TFileImage Image(Path, false);
  Image.LoadList();
  ASSERT_EQ(Image.List().Count(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TFileRecord Back = ImageEntryToRecord(Image.List()[i]);
    ExpectSameRecord(Back, Files[static_cast<std::size_t>(i)].Record);
    // TreeIndex is not stored, so it reads back as 0 although SampleRecord set 77.
    EXPECT_EQ(Back.TreeIndex, 0u);
    TMemoryStream Data;
    EXPECT_TRUE(Image.ExtractToStream(Image.List()[i], Data));
    EXPECT_EQ(Data.Bytes(), Files[static_cast<std::size_t>(i)].Data);
    TMemoryStream ByIndex;
    // Extracting by index gives the same data as extracting by entry.
    EXPECT_TRUE(Image.ExtractIndexToStream(static_cast<std::uint32_t>(i), ByIndex));
    EXPECT_EQ(ByIndex.Bytes(), Files[static_cast<std::size_t>(i)].Data);
  }
  // The packed form alone round-trips as well.
  TFileImageEntry Entry = RecordToImageEntry(Files[0].Record);
  auto Packed = Entry.Pack();
  // Unpacking then packing gives the same bytes, and fewer than 1078 bytes are refused.
  EXPECT_EQ(TFileImageEntry::Unpack(Packed).Pack(), Packed);
  EXPECT_THROW(TFileImageEntry::Unpack(std::span<const std::uint8_t>(Packed).first(1077)), EFileImageError);

  // Extracting to a file writes the data and sets the file's date.
  std::string Out = Dir.File("ten.txt");
  Image.ExtractToFile(Image.List()[0], Out);
  EXPECT_EQ(qbtest::ReadFileBytes(Out), Files[0].Data);
  struct stat St;
  ASSERT_EQ(::stat(Out.c_str(), &St), 0);
  // The file's modification time is set from the record's Modified.
  EXPECT_EQ(St.st_mtime, DateTimeToTimeT(Files[0].Record.Modified));
}

// Id 4 appears twice: a lookup by Id finds the first (A.TXT), while index 2 finds C.TXT. Each
// lookup runs with and without the list loaded, and in an order that asks for a later entry before
// an earlier one.
TEST(FileImage, LookUpsInAnyOrderFindTheFirstEntryWithTheId) {
  qbtest::TTempDir Dir;
  std::string Path = Dir.File("three.kvz");
  WriteImage(Path, {{SampleRecord(4, "A.TXT", 1), Bytes("a")},
                    {SampleRecord(7, "B.TXT", 2), Bytes("bb")},
                    {SampleRecord(4, "C.TXT", 3), Bytes("ccc")}});
  for (bool Loaded : {false, true}) {
    SCOPED_TRACE(Loaded);
    TFileImage Image(Path, false);
    if (Loaded) Image.LoadList();
    auto ByIndex = [&](std::uint32_t Index) {
      TMemoryStream Data;
      EXPECT_TRUE(Image.ExtractIndexToStream(Index, Data));
      return Data.Bytes();
    };
    auto ById = [&](std::uint32_t Id) {
      TFileImageEntry Entry;
      Entry.Id = Id;
      TMemoryStream Data;
      EXPECT_TRUE(Image.ExtractToStream(Entry, Data));
      // The entry's stream must give the same bytes as extracting it.
      std::unique_ptr<TStream> Stream = Image.OpenEntryStream(Entry);
      EXPECT_TRUE(Stream);
      TMemoryStream Copy;
      if (Stream) Copy.CopyFrom(*Stream, 0);
      EXPECT_EQ(Copy.Bytes(), Data.Bytes());
      return Data.Bytes();
    };
    EXPECT_EQ(ByIndex(2), Bytes("ccc"));
    EXPECT_EQ(ById(4), Bytes("a"));
    EXPECT_EQ(ById(7), Bytes("bb"));
    EXPECT_EQ(ByIndex(0), Bytes("a"));
    EXPECT_EQ(ByIndex(1), Bytes("bb"));
    TFileImageEntry Missing;
    Missing.Id = 9;
    TMemoryStream Data;
    EXPECT_FALSE(Image.ExtractToStream(Missing, Data));
    // Index 3 is one past the last entry.
    EXPECT_FALSE(Image.ExtractIndexToStream(3, Data));
    // After the failed lookups, Id 4 still finds the first entry.
    EXPECT_EQ(ById(4), Bytes("a"));
  }
}

TEST(FileImage, ExtractingAnIdNoEntryHasWritesNothing) {
  qbtest::TTempDir Dir;
  std::string Path = Dir.File("two.kvz");
  WriteImage(Path, TwoFiles());
  TFileImage Image(Path, false);
  TFileImageEntry Missing;
  Missing.Id = 3;
  TMemoryStream Data;
  EXPECT_FALSE(Image.ExtractToStream(Missing, Data));
  // A failed lookup leaves the target stream empty.
  EXPECT_EQ(Data.Size(), 0);
  EXPECT_FALSE(Image.ExtractIndexToStream(2, Data));
  std::string Out = Dir.File("missing.bin");
  // Extracting a missing entry to a file leaves no data in it.
  Image.ExtractToFile(Missing, Out);
  EXPECT_TRUE(qbtest::ReadFileBytes(Out).empty());
}

TEST(FileImage, AnEntrysDataReadsAsAStreamOfItsOwn) {
  qbtest::TTempDir Dir;
  std::string Path = Dir.File("two.kvz");
  WriteImage(Path, TwoFiles());
  TFileImage Image(Path, false);
  TFileImageEntry Entry;
  Entry.Id = 2;
  std::unique_ptr<TStream> Ten = Image.OpenEntryStream(Entry);
  ASSERT_TRUE(Ten);
  EXPECT_EQ(Ten->Size(), 10);
  char Buf[16] = {};
  EXPECT_EQ(Ten->Seek(3, TSeekOrigin::soBeginning), 3);
  EXPECT_EQ(Ten->Read(Buf, 16), 7);  // never past the entry's data
  EXPECT_EQ(std::string(Buf, 7), "3456789");
  EXPECT_EQ(Ten->Read(Buf, 1), 0);
  // The entry stream is read-only: a write stores nothing.
  EXPECT_EQ(Ten->Write(Buf, 1), 0);
  // A copy into a new image takes exactly the entry's bytes.
  TMemoryStream Copy;
  // With a count of 0 the whole stream is copied: all 10 bytes, even though it was read to its end
  // above.
  Copy.CopyFrom(*Ten, 0);
  EXPECT_EQ(Copy.Bytes(), Bytes("0123456789"));
  Entry.Id = 5;
  // An entry without data still opens, as an empty stream; only an Id that no entry has gives
  // null.
  auto Empty = Image.OpenEntryStream(Entry);
  ASSERT_TRUE(Empty);
  EXPECT_EQ(Empty->Size(), 0);
  Entry.Id = 3;
  EXPECT_FALSE(Image.OpenEntryStream(Entry));
}

// A string longer than 255 bytes is cut to 255, moved back to the start of any UTF-8 character
// that would not fit whole.
TEST(FileImage, StringsAreCutTo255BytesAtACharacterBoundary) {
  const std::string A253(253, 'a'), A254(254, 'a'), A255(255, 'a');
  const std::string E = "\xC3\xA9", Euro = "\xE2\x82\xAC", Clef = "\xF0\x9D\x84\x9E";
  const struct {
    std::string In, Out;
  } Cases[] = {
      {A255, A255},
      {A255 + "b", A255},
      {A254 + E, A254},                 // é would need bytes 254-255
      {A253 + E + "z", A253 + E},       // é fits exactly
      {A253 + Euro, A253},              // € would need bytes 253-255
      {A253 + "b" + Clef, A253 + "b"},  // a 4-byte character split at 255
      {std::string(300, '\xE9'), std::string(255, '\xE9')},  // not UTF-8: cut where it stands
      {std::string(300, '\x80'), std::string(255, '\x80')},
      {"", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(CutAtCharBoundary(C.In), C.Out) << C.In.size();

  TFileRecord R = SampleRecord(1, std::string(300, 'n'), 1);
  R.LongName = A254 + E + "tail";
  // Packing applies the cut: FileName keeps 255 of its 300 bytes, and LongName stops before the é.
  TFileImageEntry Entry = TFileImageEntry::Unpack(RecordToImageEntry(R).Pack());
  EXPECT_EQ(Entry.FileName, std::string(255, 'n'));
  EXPECT_EQ(Entry.LongName, A254);

  // A deep folder's path is cut as its whole path would be (here inside
  // an é at bytes 254-255).
  PFoundFolder Deep = MakeFolder(nullptr, "Cdr:");
  // "Cdr:\\" is 5 bytes and each folder adds 3 ("ab\\" or "é\\"), so 83 folders end at byte 253
  // and the 84th, an é, would need bytes 254-255.
  for (int k = 0; k < 200; ++k) Deep = MakeFolder(Deep, k % 2 ? E : "ab");
  R.Folder = Deep;
  EXPECT_EQ(RecordToImageEntry(R).FolderPath, CutAtCharBoundary(R.FolderPath()));
  EXPECT_EQ(RecordToImageEntry(R).FolderPath.size(), 254u);
}

// Records read back from an image share the folders their paths begin with.
TEST(FileImage, RecordsOfOneFolderShareItsFolder) {
  TFileImageEntry Docs, Again, Old;
  Docs.FolderPath = Again.FolderPath = "C:\\Docs\\";
  Old.FolderPath = "C:\\Docs\\Old\\";
  // With a TFolderPaths pool, equal paths give one folder and a deeper path hangs from it; without
  // a pool the path text is still right.
  TFolderPaths Folders;
  const TFileRecord A = ImageEntryToRecord(Docs, &Folders);
  const TFileRecord B = ImageEntryToRecord(Again, &Folders);
  const TFileRecord C = ImageEntryToRecord(Old, &Folders);
  EXPECT_EQ(A.Folder, B.Folder);
  EXPECT_EQ(C.Folder->Parent, A.Folder);
  EXPECT_EQ(C.FolderPath(), Old.FolderPath);
  EXPECT_EQ(ImageEntryToRecord(Old).FolderPath(), Old.FolderPath);
}

TEST(FileImage, FilesOf4GiBOrMoreAreRefused) {
  qbtest::TTempDir Dir;
  std::string Path = Dir.File("big.kvz");
  {
    TFileImage Image(Path, true);
    // Claims 4 GiB but delivers nothing, so the size alone has to cause the refusal.
    TClaimingStream Huge(std::int64_t{1} << 32, 0);
    try {
      Image.AddFile(RecordToImageEntry(SampleRecord(1, "HUGE.ISO", std::uint64_t{1} << 32)), Huge);
      ADD_FAILURE() << "a 4 GiB file was stored";
    } catch (const EFileImageError& Err) {
      EXPECT_NE(std::string(Err.what()).find("4 GiB"), std::string::npos) << Err.what();
    }
    // The refused file leaves no entry.
    EXPECT_EQ(Image.EntryCount(), 0u);
  }
  // Only the header was written.
  EXPECT_EQ(qbtest::ReadFileBytes(Path).size(), 20u);
  // The size in a packed record saturates rather than wraps.
  EXPECT_EQ(RecordToImageEntry(SampleRecord(1, "X", (std::uint64_t{1} << 32) + 5)).FileSize, 0xFFFFFFFFu);
}

TEST(FileImage, AShortSourceLeavesTheImageAsItWas) {
  qbtest::TTempDir Dir;
  std::string Path = Dir.File("short.kvz");
  std::vector<TImageFile> Files = TwoFiles();
  {
    TFileImage Image(Path, true);
    TMemoryStream Ten;
    Ten.WriteBuffer(Files[0].Data.data(), 10);
    Image.AddFile(RecordToImageEntry(Files[0].Record), Ten);
    // Claims 100000 bytes and delivers 70000, so the copy runs short and AddFile throws
    // EReadError.
    TClaimingStream Short(100000, 70000);
    EXPECT_THROW(Image.AddFile(RecordToImageEntry(SampleRecord(4, "SHORT.BIN", 100000)), Short), EReadError);
    TMemoryStream Empty;
    // The entry added after the failure follows the first directly: the short one left no bytes
    // behind.
    Image.AddFile(RecordToImageEntry(Files[1].Record), Empty);
  }
  EXPECT_EQ(qbtest::ReadFileBytes(Path).size(), 20u + (8 + 1078 + 10) + (8 + 1078));
  TFileImage Image(Path, false);
  Image.LoadList();
  ASSERT_EQ(Image.List().Count(), 2);
  // The second entry read back is the empty one, Id 5.
  EXPECT_EQ(Image.List()[1].Id, 5u);
}

TEST(FileImage, CloseWritesTheFinalHeaderAndSaysWhenItCannot) {
  qbtest::TTempDir Dir;
  std::vector<TImageFile> Files = TwoFiles();
  auto Add = [&](TFileImage& Image) {
    TMemoryStream Data;
    Data.WriteBuffer(Files[0].Data.data(), static_cast<std::int64_t>(Files[0].Data.size()));
    Image.AddFile(RecordToImageEntry(Files[0].Record), Data);
  };
  const std::string Good = Dir.File("good.kvz");
  {
    TFileImage Image(Good, true);
    Add(Image);
    // Close writes the header, and the image then refuses further files.
    Image.Close();
    TMemoryStream More;
    EXPECT_THROW(Image.AddFile(RecordToImageEntry(Files[1].Record), More), EFileImageError);  // closed
  }
  EXPECT_EQ(TFileImage(Good, false).EntryCount(), 1u);

  // The disk fills up after the entry: the header that counts it cannot be
  // written, and the image (which would look empty) is said to be unusable.
  const std::string Cut = Dir.File("cut.kvz");
  {
    TFileImage Image(Cut, true);
    Add(Image);
    // Writes fail while Full is in scope, so the header cannot be rewritten.
    qbtest::TFileSizeLimit Full(10);
    EXPECT_THROW(Image.Close(), EStreamError);
  }
  // The header on disk was never updated, so the entry goes uncounted.
  EXPECT_EQ(TFileImage(Cut, false).EntryCount(), 0u);
}

TEST(FileImage, AnImageIsReadWithoutBeingChanged) {
  qbtest::TTempDir Dir;
  std::string Path = Dir.File("two.kvz");
  WriteImage(Path, TwoFiles());
  // A hash of the whole file before and after shows that reading changes no byte.
  std::string Before = qbtest::Sha256OfFile(Path);
  {
    TFileImage Image(Path, false);
    Image.LoadList();
    TMemoryStream Data;
    Image.ExtractToStream(Image.List()[0], Data);
    TMemoryStream Src;
    // An image opened for reading refuses new files.
    EXPECT_THROW(Image.AddFile(Image.List()[0], Src), EFileImageError);
  }
  EXPECT_EQ(qbtest::Sha256OfFile(Path), Before);
  // Opening a missing file for reading throws instead of creating it.
  EXPECT_THROW(TFileImage(Dir.File("none.kvz"), false), EFOpenError);
}

TEST(FileImage, BadImagesGiveClearErrors) {
  qbtest::TTempDir Dir;
  std::string Good = Dir.File("good.kvz");
  WriteImage(Good, TwoFiles());
  const std::vector<std::uint8_t> Base = qbtest::ReadFileBytes(Good);
  // E0 and E1 are where the two entries start: 20, and 20 + 8 + 1078 + 10 = 1116.
  const std::size_t E0 = 20, E1 = 20 + 8 + 1078 + 10;
  using TBytes = std::vector<std::uint8_t>;
  // Put returns a change that writes Value as 4 bytes at Offset.
  auto Put = [](std::size_t Offset, std::uint32_t Value) {
    return [=](TBytes& B) { PutLE(B, Offset, Value, 4); };
  };
  // Header faults are found on opening; entry faults are found when the list is loaded and when a
  // lookup walks the entries. A data length of 11 for entry 0 moves entry 1 one byte on, so entry
  // 1 is the one reported cut short.
  const struct {
    const char* Name;
    std::function<void(TBytes&)> Change;
    bool AtOpen;  // refused when opened, else when the entries are read
    const char* Message;
  } Cases[] = {
      {"empty file", [](TBytes& B) { B.clear(); }, true, "shorter than the 20-byte header"},
      {"19-byte header", [](TBytes& B) { B.resize(19); }, true, "shorter than the 20-byte header"},
      {"one entry more than the file holds", Put(10, 3), true, "claims 3 entries"},
      {"entry count 0xFFFFFFFF", Put(10, 0xFFFFFFFF), true, "claims 4294967295 entries"},
      {"first entry offset inside the header", Put(14, 0), true, "first entry offset 0"},
      {"first entry offset past the end", Put(14, 5000), true, "first entry offset 5000"},
      {"record length 1,077", Put(E0, 1077), false, "entry 0 has a record length of 1077"},
      {"record length 1,079", Put(E0, 1079), false, "entry 0 has a record length of 1079"},
      {"record length 0", Put(E1, 0), false, "entry 1 has a record length of 0"},
      {"record length 0xFFFFFFFF", Put(E0, 0xFFFFFFFF), false, "record length of 4294967295"},
      {"data length past the end", Put(E1 + 4, 1), false, "entry 1 claims 1 bytes of data"},
      {"data length 0xFFFFFFFF", Put(E0 + 4, 0xFFFFFFFF), false, "entry 0 claims 4294967295 bytes"},
      {"data length one too long", Put(E0 + 4, 11), false, "entry 1 is cut short"},
      {"last entry cut short", [](TBytes& B) { B.pop_back(); }, false, "entry 1 is cut short"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBytes B = Base;
    C.Change(B);
    std::string Path = Dir.File("bad.kvz");
    WriteFile(Path, B);
    auto Check = [&](const std::function<void()>& Step) {
      try {
        Step();
        ADD_FAILURE() << "accepted";
      } catch (const EFileImageError& Err) {
        EXPECT_NE(std::string(Err.what()).find(C.Message), std::string::npos) << Err.what();
        // Every error also names the file and says it is not a valid file image.
        EXPECT_NE(std::string(Err.what()).find("bad.kvz\" is not a valid file image"), std::string::npos) << Err.what();
      }
    };
    if (C.AtOpen) {
      Check([&] { TFileImage Image(Path, false); });
      continue;
    }
    TFileImage Image(Path, false);
    Check([&] { Image.LoadList(); });
    TFileImageEntry Wanted;
    Wanted.Id = 5;  // the second entry, so the walk has to pass the first
    TMemoryStream Data;
    Check([&] { Image.ExtractToStream(Wanted, Data); });
  }
}

}  // namespace
