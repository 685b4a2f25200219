/*
 * Tests TXFileStream, which delivers a found file's bytes in one of two ways: it maps byte
 * positions onto the clusters a volume reader lists, or it uses data the reader loads for resident
 * and compressed records. SetUp writes a 256-sector image in which every byte follows Pattern,
 * maps it as drive T and points the fake reader at it; TearDown undoes this in reverse. Each test
 * sets TFakeVolume's public fields (cluster list, sectors per cluster, loaded data, failure
 * switches) before building a stream, because the stream consults the reader when it is
 * constructed. Expected recomputes the same mapping independently, so reads are checked byte for
 * byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "FSCommonStream.h"
#include "TestSupport.h"
#include "Volumes.h"
#include "xdiskio.h"

namespace {

constexpr char Letter = 'T';
// Letters map to 1-based drive numbers in ASCII order: 'T' is 84, so Drive is 20, and 'A' would
// give 1.
constexpr std::uint8_t Drive = Letter - 64;
constexpr std::uint64_t ImageSectors = 256;
constexpr std::uint64_t DataStart = 4;  // sector of cluster 0

// Every byte of the image tells where it stands.
std::uint8_t Pattern(std::uint64_t Sector, std::uint64_t Offset) {
  // The value wraps modulo 256: sector 106, offset 487 gives 106*31 + 487*7 + 1 = 6696, stored as
  // 40.
  return static_cast<std::uint8_t>(Sector * 31 + Offset * 7 + 1);
}

// Data a reader produces itself, from memory.
class TMemorySource : public TFileDataSource {
public:
  explicit TMemorySource(std::vector<std::uint8_t> Bytes) : FBytes(std::move(Bytes)) {}
  std::uint64_t Size() const override { return FBytes.size(); }
  bool Read(std::uint64_t Position, std::span<std::uint8_t> Dest) override {
    // The first test keeps the subtraction from wrapping. A read ending exactly at the end
    // succeeds, so at position 290 of 300 bytes a 10-byte read works but an 11-byte read fails as
    // a whole.
    if (Position > FBytes.size() || Dest.size() > FBytes.size() - Position) return false;
    std::copy_n(FBytes.begin() + static_cast<std::ptrdiff_t>(Position), Dest.size(), Dest.begin());
    return true;
  }

private:
  std::vector<std::uint8_t> FBytes;
};

// A reader over a mapped image file: cluster c starts at sector DataStart + c × Spc.
class TFakeVolume : public TXFileSystem {
public:
  // Sectors per cluster, reported to the stream and used by ClusterToSector; tests set 0 or an
  // out-of-range value to make the stream refuse reads.
  std::uint32_t Spc = 1;
  TFileClusterList List;
  // When set, GetFileClusterList throws instead of answering, and the stream must absorb the
  // exception.
  bool ThrowInList = false;
  // Loaded data for resident and compressed records; none: the default reader's answer.
  std::optional<std::vector<std::uint8_t>> Buffered;
  bool ThrowInLoad = false;
  // Counts calls to both loaders, so a test can tell whether the stream asked for buffered data at
  // all.
  int LoadCalls = 0;

  std::uint32_t ClusterStatus(std::uint64_t) override { return 1; }
  // With Spc 4, cluster 9 starts at sector 4 + 36 = 40; a cluster starting past sector 255 lies
  // outside the image and cannot be read.
  std::uint64_t ClusterToSector(std::uint64_t Cluster) override { return DataStart + Cluster * Spc; }
  void GetFileClusterList(const TFileRecord&, TFileClusterList& Out) override {
    if (ThrowInList) throw std::runtime_error("broken run list");
    Out = List;
  }
  std::uint32_t GetSectorPerCluster() override { return Spc; }
  bool LoadBufferedData(const TFileRecord& Record, const TFileClusterList& Clusters,
                        std::vector<std::uint8_t>& Data) override {
    ++LoadCalls;
    if (ThrowInLoad) throw std::runtime_error("bad attribute");
    // An empty Buffered defers to the base reader, which the last test relies on for a reader that
    // has no such data.
    if (!Buffered) return TXFileSystem::LoadBufferedData(Record, Clusters, Data);
    Data = *Buffered;
    return true;
  }
  std::unique_ptr<TFileDataSource> OpenCompressedData(const TFileRecord& Record) override {
    ++LoadCalls;
    if (ThrowInLoad) throw std::runtime_error("bad attribute");
    if (!Buffered) return TXFileSystem::OpenCompressedData(Record);
    return std::make_unique<TMemorySource>(*Buffered);
  }
};

class FoundFileStream : public ::testing::Test {
protected:
  void SetUp() override {
    Image = Dir.File("volume.img");
    std::vector<std::uint8_t> Bytes(ImageSectors * 512);
    for (std::uint64_t S = 0; S < ImageSectors; ++S)
      for (std::uint64_t i = 0; i < 512; ++i) Bytes[S * 512 + i] = Pattern(S, i);
    // The temporary ofstream is destroyed at the end of this statement, so the image is flushed
    // and closed before MapDrive opens it.
    std::ofstream(Image, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
    platform::MapDrive(Letter, Image);
    FS.DriveNumber = Drive;
  }
  void TearDown() override {
    // Observer lambdas capture test locals, so the observer must be cleared before those locals go
    // out of scope.
    SetReadPieceObserver(nullptr);
    CloseVolume();
    platform::UnmapDrive(Letter);
  }

  // What a read should deliver, worked out byte by byte; none when it runs
  // past the cluster list.
  std::optional<std::vector<std::uint8_t>> Expected(std::int64_t Pos, std::int64_t Count) const {
    // Bytes per cluster; with Spc 4 this is 2048.
    const std::int64_t C = std::int64_t{FS.Spc} * 512;
    std::vector<std::uint8_t> R;
    for (std::int64_t p = Pos; p < Pos + Count; ++p) {
      std::size_t Index = static_cast<std::size_t>(p / C);
      // A byte beyond the list makes the whole read fail, matching the stream's all-or-nothing
      // reads; FileSize plays no part here.
      if (Index >= FS.List.size()) return std::nullopt;
      std::int64_t Cluster = FS.List[Index];
      std::int64_t InCluster = p % C;
      // Any negative entry reads as zeros. Otherwise, with Spc 1 and list {100, 102}, p = 999
      // gives Index 1 and InCluster 487, so the byte comes from sector 4 + 102 = 106 at offset
      // 487.
      R.push_back(Cluster < 0 ? 0
                              : Pattern(DataStart + static_cast<std::uint64_t>(Cluster) * FS.Spc + InCluster / 512,
                                        static_cast<std::uint64_t>(InCluster % 512)));
    }
    return R;
  }

  static TFileRecord Record(std::uint64_t Size) {
    TFileRecord R;
    R.FileName = "FILE.BIN";
    R.FileSize = Size;
    // The fake reader returns FS.List whatever the record holds, so this cluster number never
    // decides what is read.
    R.FirstCluster = 100;
    return R;
  }

  qbtest::TTempDir Dir;
  std::string Image;
  TFakeVolume FS;
};

TEST_F(FoundFileStream, ClusterArithmetic) {
  const std::int64_t S = SparseCluster;
  const struct {
    const char* Name;
    std::uint32_t Spc;
    TFileClusterList List;
    std::int64_t Pos, Count;
    bool Ok;
  } Cases[] = {
      {"two clusters, whole file", 1, {100, 102}, 0, 1000, true},
      {"across a cluster boundary", 1, {100, 102}, 510, 10, true},
      {"into the slack of the last cluster", 1, {100, 102}, 1000, 24, true},
      {"one byte past the last cluster", 1, {100, 102}, 0, 1025, false},
      {"starting past the last cluster", 1, {100, 102}, 1024, 1, false},
      {"one byte", 1, {100, 102}, 777, 1, true},
      {"fragmented, 4-sector clusters", 4, {7, 3, 20, 11}, 100, 6000, true},
      {"last byte of one cluster, first of the next", 4, {7, 3, 20, 11}, 2047, 2, true},
      {"the whole list", 4, {7, 3, 20, 11}, 0, 8192, true},
      {"the whole list and one byte", 4, {7, 3, 20, 11}, 0, 8193, false},
      {"inside one cluster", 4, {7, 3, 20, 11}, 4100, 900, true},
      {"sparse clusters read as zeros", 2, {5, S, -7, 9}, 0, 4096, true},
      {"starting in a sparse cluster", 2, {5, S, -7, 9}, 1500, 1000, true},
      {"no clusters", 1, {}, 0, 1, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    FS.Spc = C.Spc;
    FS.List = C.List;
    // The stream is rebuilt for each case because Spc and the list change. Its FileSize stays
    // 1000, so the slack case covering positions 1000-1023 shows that reads are bounded by the
    // cluster list, not by FileSize.
    TXFileStream Stream(Record(1000), FS);
    ASSERT_EQ(Stream.ClusterCount(), static_cast<std::int64_t>(C.List.size()));
    ASSERT_EQ(Stream.Seek(C.Pos, TSeekOrigin::soBeginning), C.Pos);
    std::vector<std::uint8_t> Buf(static_cast<std::size_t>(C.Count));
    std::int64_t Got = Stream.Read(Buf.data(), C.Count);
    auto Want = Expected(C.Pos, C.Count);
    // This also checks the table itself: its success column must agree with the independent
    // calculation. For example, 1025 bytes from two 512-byte clusters has no answer.
    ASSERT_EQ(Want.has_value(), C.Ok);
    if (C.Ok) {
      EXPECT_EQ(Got, C.Count);
      EXPECT_EQ(Buf, *Want);
      EXPECT_EQ(Stream.Position(), C.Pos + C.Count);
    } else {
      // A failed read delivers no bytes and leaves the position where it was.
      EXPECT_EQ(Got, 0);
      EXPECT_EQ(Stream.Position(), C.Pos);
    }
  }
}

TEST_F(FoundFileStream, ReadsOnlyTheClustersOfTheRangeAskedFor) {
  FS.List = {100, 102};
  TXFileStream Stream(Record(1000), FS);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> Pieces;
  SetReadPieceObserver([&](std::uint64_t Sector, std::uint32_t N) { Pieces.emplace_back(Sector, N); });
  std::vector<std::uint8_t> Buf(1000);
  ASSERT_EQ(Stream.Read(Buf.data(), 1000), 1000);
  // There is one piece per cluster touched, each Spc sectors long: clusters 100 and 102 become
  // sectors 104 and 106.
  EXPECT_EQ(Pieces, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{DataStart + 100, 1}, {DataStart + 102, 1}}));
  // The last 12 bytes come from bytes 476-487 of cluster 102.
  EXPECT_EQ(Buf[999], Pattern(DataStart + 102, 487));

  // Sparse clusters are not read from the volume; a cluster of 4 sectors is one read.
  Pieces.clear();
  FS.Spc = 4;
  FS.List = {SparseCluster, 9, -3};
  TXFileStream Sparse(Record(6144), FS);
  std::vector<std::uint8_t> All(6144);
  ASSERT_EQ(Sparse.Read(All.data(), 6144), 6144);
  // The 6144 bytes are three 2048-byte clusters. Only cluster 9 is read, as one four-sector piece
  // at sector 40; the negative entries produce no piece.
  EXPECT_EQ(Pieces, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{DataStart + 36, 4}}));
  EXPECT_EQ(All, *Expected(0, 6144));
}

TEST_F(FoundFileStream, FailedReadsDeliverNothing) {
  std::vector<std::uint8_t> Buf(512);
  {
    // A cluster beyond the end of the volume.
    FS.List = {1, 1000};
    TXFileStream Stream(Record(1024), FS);
    // Cluster 1 is sector 5, inside the image. Cluster 1000 would be sector 1004, past the
    // 256-sector image, so the second read fails and the position stays at 512.
    EXPECT_EQ(Stream.Read(Buf.data(), 512), 512);
    EXPECT_EQ(Stream.Read(Buf.data(), 512), 0);
    EXPECT_EQ(Stream.Position(), 512);
  }
  {
    // A cluster list that cannot be built.
    FS.List = {1};
    FS.ThrowInList = true;
    TXFileStream Stream(Record(100), FS);
    // The reader's exception does not escape the constructor; the stream ends up with no clusters
    // and every read fails.
    EXPECT_EQ(Stream.ClusterCount(), 0);
    EXPECT_EQ(Stream.Read(Buf.data(), 1), 0);
    // Reset here so that later streams in this test get a list.
    FS.ThrowInList = false;
  }
  // Sectors per cluster that make no sense.
  for (std::uint32_t Spc : {0u, TXFileStream::MaxSectorsPerCluster + 1}) {
    // Both values make every read fail, even a one-byte read inside cluster 1.
    FS.Spc = Spc;
    FS.List = {1};
    TXFileStream Stream(Record(100), FS);
    EXPECT_EQ(Stream.Read(Buf.data(), 1), 0) << Spc;
  }
  // The loop left Spc invalid, so it is restored before the last stream is built.
  FS.Spc = 1;
  // Nothing asked for, nothing read.
  TXFileStream Stream(Record(100), FS);
  EXPECT_EQ(Stream.Read(Buf.data(), 0), 0);
  // A negative count is treated like zero and does not move the position.
  EXPECT_EQ(Stream.Read(Buf.data(), -5), 0);
  EXPECT_EQ(Stream.Position(), 0);
}

TEST_F(FoundFileStream, SeekOriginsSizeAndWrite) {
  FS.List = {1, 2};
  TXFileStream Stream(Record(1000), FS);
  EXPECT_EQ(Stream.Position(), 0);
  // Size is the record's FileSize of 1000, not the 1024 bytes the two clusters span.
  EXPECT_EQ(Stream.Size(), 1000);
  EXPECT_EQ(Stream.Position(), 0);  // finding the size leaves the position alone
  EXPECT_EQ(Stream.Seek(0, TSeekOrigin::soEnd), 1000);
  // Seeking past the end is allowed; only a negative or overflowing target fails.
  EXPECT_EQ(Stream.Seek(5, TSeekOrigin::soCurrent), 1005);
  EXPECT_EQ(Stream.Seek(-10, TSeekOrigin::soEnd), 990);
  EXPECT_EQ(Stream.Seek(3, TSeekOrigin::soBeginning), 3);
  // 3 - 4 would also be -1, but here -1 is the failure result; the following lines confirm the
  // position stayed at 3.
  EXPECT_EQ(Stream.Seek(-4, TSeekOrigin::soCurrent), -1);
  EXPECT_EQ(Stream.Seek(-1, TSeekOrigin::soBeginning), -1);
  EXPECT_EQ(Stream.Position(), 3);
  // 3 + INT64_MAX overflows, so the seek fails instead of wrapping.
  EXPECT_EQ(Stream.Seek(INT64_MAX, TSeekOrigin::soCurrent), -1);
  EXPECT_EQ(Stream.Position(), 3);
  const char Data[16] = {};
  // Writes of any length deliver 0 and leave the position unchanged.
  EXPECT_EQ(Stream.Write(Data, 16), 0);
  EXPECT_EQ(Stream.Write(Data, 0), 0);
  EXPECT_EQ(Stream.Position(), 3);
  // A read that would run past the largest position fails.
  Stream.Seek(INT64_MAX - 1, TSeekOrigin::soBeginning);
  char Out[2];
  // Position plus count would exceed INT64_MAX, so the read is refused.
  EXPECT_EQ(Stream.Read(Out, 2), 0);
}

TEST_F(FoundFileStream, CopyFromTakesExactlyTheFileSize) {
  FS.Spc = 2;
  FS.List = {3, 1, SparseCluster};
  TXFileStream Stream(Record(2500), FS);
  Stream.Seek(700, TSeekOrigin::soBeginning);
  TMemoryStream Copy;
  // A count of 0 copies the whole stream from its start, so the earlier seek to 700 does not
  // matter. The 2500 bytes fit in three 1024-byte clusters, and the third cluster is sparse and
  // reads as zeros.
  EXPECT_EQ(Copy.CopyFrom(Stream, 0), 2500);
  EXPECT_EQ(Copy.Bytes(), *Expected(0, 2500));
  // A file whose clusters hold less than its size gives the stream's read error.
  FS.List = {3};
  TXFileStream Short(Record(2500), FS);
  TMemoryStream Target;
  // One 1024-byte cluster cannot supply 2500 bytes, so CopyFrom throws EReadError instead of
  // returning a short count.
  EXPECT_THROW(Target.CopyFrom(Short, 0), EReadError);
}

TEST_F(FoundFileStream, ResidentAndCompressedDataComeFromTheReader) {
  std::vector<std::uint8_t> Value(300);
  for (std::size_t i = 0; i < Value.size(); ++i) Value[i] = static_cast<std::uint8_t>(i * 3);
  const struct {
    const char* Name;
    bool Resident, Compressed;
    TFileClusterList List;
    bool Buffered;  // the stream asks the reader for the data
  } Cases[] = {
      {"resident, one entry", true, false, {1234}, true},
      {"resident and compressed, one entry", true, true, {1234}, true},
      {"compressed", false, true, {1, 2, 3}, true},
      {"resident with two entries reads clusters", true, false, {1, 2}, false},
      {"neither reads clusters", false, false, {1}, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // In the buffered cases the list names cluster 1234, which is sector 1238, past the image. A
    // match with Value therefore shows the bytes came from the reader.
    FS.List = C.List;
    FS.Buffered = Value;
    FS.LoadCalls = 0;
    TFileRecord R = Record(300);
    R.Resident = C.Resident;
    R.Compressed = C.Compressed;
    TXFileStream Stream(R, FS);
    // The single call happens during construction, before any read, and only for records that take
    // the buffered path.
    EXPECT_EQ(FS.LoadCalls, C.Buffered ? 1 : 0);
    EXPECT_EQ(Stream.ResidentLoaded(), C.Buffered && C.Resident);
    // A record that is both resident and compressed takes the resident path, so only
    // ResidentLoaded is set.
    EXPECT_EQ(Stream.CompressedLoaded(), C.Buffered && !C.Resident);
    std::vector<std::uint8_t> Buf(300);
    ASSERT_EQ(Stream.Read(Buf.data(), 300), 300);
    EXPECT_EQ(Buf, C.Buffered ? Value : *Expected(0, 300));
    if (C.Buffered) {
      // Past the loaded data nothing is delivered.
      EXPECT_EQ(Stream.Read(Buf.data(), 1), 0);
      EXPECT_EQ(Stream.Position(), 300);
      Stream.Seek(290, TSeekOrigin::soBeginning);
      // Only 10 bytes remain after position 290, so the 11-byte read fails whole. The 10-byte read
      // ends with Value[299], which is 897 mod 256 = 129.
      EXPECT_EQ(Stream.Read(Buf.data(), 11), 0);
      ASSERT_EQ(Stream.Read(Buf.data(), 10), 10);
      EXPECT_EQ(Buf[9], Value[299]);
    }
  }

  // Loaded data longer than the file (a resident value with slack, the
  // zeros after decompressed data) can be read past FileSize.
  Value.resize(310, 0);
  FS.Buffered = Value;
  FS.List = {1234};
  TFileRecord R = Record(300);
  R.Resident = true;
  TXFileStream Longer(R, FS);
  Longer.Seek(300, TSeekOrigin::soBeginning);
  // Setting 0xFF beforehand shows that the zero was written by the read.
  std::uint8_t One = 0xFF;
  EXPECT_EQ(Longer.Read(&One, 1), 1);
  EXPECT_EQ(One, 0);
}

TEST_F(FoundFileStream, DataTheReaderCannotLoadFailsEveryRead) {
  FS.List = {5};
  std::uint8_t Buf[100];
  // The default reader has no such data; a reader may also fail with an exception.
  for (bool Resident : {true, false}) {
    TFileRecord R = Record(100);
    R.Resident = Resident;
    R.Compressed = !Resident;
    for (bool Throw : {false, true}) {
      SCOPED_TRACE(Resident ? "resident" : "compressed");
      // Buffered is cleared on every pass, so both the empty answer and the throwing answer are
      // tested.
      FS.Buffered.reset();
      FS.ThrowInLoad = Throw;
      TXFileStream Stream(R, FS);
      EXPECT_EQ(Stream.ResidentLoaded(), Resident);
      // The flags report which path was taken even though loading failed; a BufferSize of 0 shows
      // that nothing was kept.
      EXPECT_EQ(Stream.CompressedLoaded(), !Resident);
      EXPECT_EQ(Stream.BufferSize(), 0u);
      // Cluster 5 lies inside the image, so a failing read shows that the stream does not fall
      // back to reading clusters.
      EXPECT_EQ(Stream.Read(Buf, 1), 0) << Throw;
    }
  }
}

}  // namespace
