// The FAT reader on small volumes built here byte by byte: geometry, FAT
// entries and the cache, cluster lists, directory entries, long names, the
// walk, and volumes whose values cannot be trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <random>

#include "Classes.h"
#include "FSCommonStream.h"
#include "TestSupport.h"
#include "Volumes.h"
#include "xFATUnit.h"
#include "xdiskio.h"

namespace {

using TEntry = std::array<std::uint8_t, 32>;
constexpr char Letter = 'J';

void Put16(std::uint8_t* P, std::uint16_t V) { P[0] = V & 0xFF, P[1] = V >> 8; }
void Put32(std::uint8_t* P, std::uint32_t V) { Put16(P, V & 0xFFFF), Put16(P + 2, V >> 16); }
std::uint16_t DosDate(int Y, int M, int D) { return static_cast<std::uint16_t>((Y - 1980) << 9 | M << 5 | D); }
std::uint16_t DosTime(int H, int M, int S) { return static_cast<std::uint16_t>(H << 11 | M << 5 | S / 2); }

// A short-name entry dated 2020-01-02 03:04:06.
TEntry Ent(const char* Name11, std::uint8_t Attr, std::uint32_t Cluster, std::uint32_t Size) {
  TEntry E{};
  std::memcpy(E.data(), Name11, 11);
  E[11] = Attr;
  Put16(&E[14], DosTime(3, 4, 6));
  Put16(&E[16], DosDate(2020, 1, 2));
  Put16(&E[18], DosDate(2020, 1, 2));
  Put16(&E[20], static_cast<std::uint16_t>(Cluster >> 16));
  Put16(&E[22], DosTime(3, 4, 6));
  Put16(&E[24], DosDate(2020, 1, 2));
  Put16(&E[26], static_cast<std::uint16_t>(Cluster & 0xFFFF));
  Put32(&E[28], Size);
  return E;
}
TEntry Deleted(TEntry E) {
  E[0] = 0xE5;
  return E;
}

std::uint8_t Checksum(const char* Name11) {
  std::uint8_t Sum = 0;
  for (int i = 0; i < 11; ++i) Sum = static_cast<std::uint8_t>(((Sum & 1) << 7) + (Sum >> 1) + static_cast<std::uint8_t>(Name11[i]));
  return Sum;
}

// The long-name slots of a name in the order they stand on disk (the last
// part first), as a live name or with every ordinal set to the deleted mark.
std::vector<TEntry> Lfn(const std::u16string& Name, std::uint8_t Ck, bool IsDeleted) {
  std::size_t Slots = (Name.size() + 12) / 13;
  std::vector<char16_t> Units(Name.begin(), Name.end());
  if (Units.size() < Slots * 13) Units.push_back(0);
  while (Units.size() < Slots * 13) Units.push_back(0xFFFF);
  std::vector<TEntry> Out;
  for (std::size_t s = Slots; s >= 1; --s) {
    TEntry E{};
    E[0] = IsDeleted ? 0xE5 : static_cast<std::uint8_t>(s | (s == Slots ? 0x40 : 0));
    E[11] = 0x0F;
    E[13] = Ck;
    static const int Pos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int k = 0; k < 13; ++k) Put16(&E[Pos[k]], Units[(s - 1) * 13 + k]);
    Out.push_back(E);
  }
  return Out;
}

// A deleted entry with its deleted long name before it.
std::vector<TEntry> DeletedLong(const std::u16string& Long, const char* Name11, std::uint8_t Attr, std::uint32_t Cluster,
                                std::uint32_t Size) {
  std::vector<TEntry> Out = Lfn(Long, Checksum(Name11), true);
  Out.push_back(Deleted(Ent(Name11, Attr, Cluster, Size)));
  return Out;
}

// A FAT volume of 512-byte sectors: one reserved sector, one FAT, the fixed
// root folder (FAT12/16) or a root cluster 2 (FAT32), then the data.
class TVol {
public:
  explicit TVol(std::uint8_t Type, std::uint32_t Sectors = 4096, std::uint32_t Spc = 1, std::uint32_t FatSectors = 40,
                std::uint32_t RootEntries = 64)
      : Type(Type), Spc(Spc), Img(static_cast<std::size_t>(Sectors) * 512) {
    std::uint8_t* B = Img.data();
    B[0] = 0xEB, B[1] = 0x3C, B[2] = 0x90;
    Put16(B + 11, 512);
    B[13] = static_cast<std::uint8_t>(Spc);
    Put16(B + 14, 1);
    B[16] = 1;
    Put16(B + 17, Type == ftFAT32 ? 0 : RootEntries);
    Put16(B + 19, Sectors < 65536 ? Sectors : 0);
    if (Sectors >= 65536) Put32(B + 32, Sectors);
    B[21] = 0xF8;
    if (Type == ftFAT32) {
      Put32(B + 36, FatSectors);
      Put32(B + 44, 2);
      std::memcpy(B + 82, "FAT32   ", 8);
    } else {
      Put16(B + 22, FatSectors);
      std::memcpy(B + 54, Type == ftFAT12 ? "FAT12   " : "FAT16   ", 8);
    }
    FatStart = 1;
    RootStart = 1 + FatSectors;
    DataStart = Type == ftFAT32 ? RootStart : RootStart + RootEntries * 32 / 512;
    Fat(0, 0xFFFFFF8);
    Fat(1, 0xFFFFFFF);
    if (Type == ftFAT32) Fat(2, 0x0FFFFFFF);
  }

  void Fat(std::uint32_t C, std::uint32_t V) {
    std::uint8_t* F = Img.data() + FatStart * 512;
    if (Type == ftFAT12) {
      std::uint8_t* P = F + C * 3 / 2;
      V &= 0xFFF;
      if (C % 2 == 0) {
        P[0] = V & 0xFF;
        P[1] = static_cast<std::uint8_t>((P[1] & 0xF0) | (V >> 8));
      } else {
        P[0] = static_cast<std::uint8_t>((P[0] & 0x0F) | ((V & 0x0F) << 4));
        P[1] = static_cast<std::uint8_t>(V >> 4);
      }
    } else if (Type == ftFAT16) {
      Put16(F + C * 2, static_cast<std::uint16_t>(V));
    } else {
      Put32(F + C * 4, V);
    }
  }
  std::uint8_t* Cluster(std::uint32_t C) { return Img.data() + (DataStart + (C - 2) * Spc) * 512; }
  std::uint8_t* Root() { return Type == ftFAT32 ? Cluster(2) : Img.data() + RootStart * 512; }
  // Writes entries from Index on; the result is the index after them.
  int Put(std::uint8_t* Dir, int Index, const std::vector<TEntry>& Entries) {
    for (const TEntry& E : Entries) std::memcpy(Dir + 32 * Index++, E.data(), 32);
    return Index;
  }
  int Put(std::uint8_t* Dir, int Index, const TEntry& E) { return Put(Dir, Index, std::vector<TEntry>{E}); }
  // A live folder's first cluster with "." and "..".
  int NewFolder(std::uint32_t C, std::uint32_t Parent) {
    Fat(C, 0x0FFFFFFF);
    return Put(Cluster(C), 0, {Ent(".          ", 0x10, C, 0), Ent("..         ", 0x10, Parent, 0)});
  }

  // Writes the image, maps it and reads its boot sector.
  bool Mount(TFATBase& FS) {
    Path = Dir.File("v.img");
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Img.data()), static_cast<std::streamsize>(Img.size()));
    platform::MapDrive(Letter, Path);
    FS.DriveNumber = Letter - 'A' + 1;
    return FS.ReadDiskInfo();
  }
  ~TVol() { platform::UnmapDrive(Letter); }

  std::uint8_t Type;
  std::uint32_t Spc;
  std::vector<std::uint8_t> Img;
  std::uint64_t FatStart = 0, RootStart = 0, DataStart = 0;
  qbtest::TTempDir Dir;
  std::string Path;
};

struct TScan {
  std::vector<TFileRecord> Found;
  std::vector<std::string> Status;
  const TFileRecord* Find(const std::string& Path, const std::string& Name) const {
    for (const auto& R : Found)
      if (R.FolderPath() == Path && GetDisplayName(R) == Name) return &R;
    return nullptr;
  }
};

TScan Scan(TFATBase& FS) {
  TScan S;
  FS.OnFileFound = [&](TFileRecord& R) { S.Found.push_back(R); };
  FS.OnStatus = [&](const std::string& T) { S.Status.push_back(T); };
  FS.ScanFolder(FS.DiskInfo.RootStart);
  FS.OnFileFound = nullptr;
  FS.OnStatus = nullptr;
  return S;
}

const TFileRecord* FolderRecord(TFATBase& FS, const std::string& Name) {
  for (const auto& P : FS.FileList.Storage())
    if (P->IsDirectory && GetDisplayName(*P) == Name) return P.get();
  return nullptr;
}

// ------------------------------------------------------------------ volume

TEST(FATVolume, FAT12EntriesArePackedTwoInThreeBytes) {
  TVol V(ftFAT12);
  std::uint8_t* F = V.Img.data() + 512;
  const std::uint8_t Bytes[] = {0x03, 0x40, 0x00, 0xBC, 0x3A, 0x12};
  std::memcpy(F + 3, Bytes, sizeof Bytes);
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  EXPECT_EQ(FS.FATType, ftFAT12);
  EXPECT_EQ(FS.EndOfChain, 0xFF8u);
  EXPECT_EQ(FS.ClusterStatus(2), 0x003u);
  EXPECT_EQ(FS.ClusterStatus(3), 0x004u);
  EXPECT_EQ(FS.ClusterStatus(4), 0xABCu);
  EXPECT_EQ(FS.ClusterStatus(5), 0x123u);
  EXPECT_EQ(FS.NextCluster(2), 3u);
  EXPECT_EQ(FS.NextCluster(1), 0u);  // the end-of-chain mark
}

TEST(FATVolume, GeometryFromTheBootSector) {
  struct {
    std::uint8_t Type;
    std::uint32_t Sectors, Spc, RootEntries;
    std::uint64_t RootStart, DataStart, LastCluster;
  } Cases[] = {
      {ftFAT12, 2880, 1, 224, 41, 55, 2826},
      {ftFAT16, 8192, 4, 512, 41, 73, 2030},
      {ftFAT32, 8192, 2, 0, 2, 41, 4076},
  };
  for (const auto& C : Cases) {
    TVol V(C.Type, C.Sectors, C.Spc, 40, C.RootEntries);
    TFATBase FS;
    ASSERT_TRUE(V.Mount(FS));
    EXPECT_EQ(FS.FATType, C.Type);
    EXPECT_EQ(FS.DiskInfo.FATSectorStart, 1u);
    EXPECT_EQ(FS.DiskInfo.FATSectorEnd, 40u);
    EXPECT_EQ(FS.DiskInfo.TotalSector, C.Sectors);
    EXPECT_EQ(FS.DiskInfo.LastSector, C.Sectors - 1);
    EXPECT_EQ(FS.DiskInfo.SectoerPerCluster, C.Spc);
    EXPECT_EQ(FS.DiskInfo.TotalCluster, C.Sectors / C.Spc);
    EXPECT_EQ(FS.DiskInfo.RootStart, C.RootStart);
    EXPECT_EQ(FS.DiskInfo.RootSectors, C.RootEntries * 32 / 512);
    EXPECT_EQ(FS.DiskInfo.DataSectorStart, C.DataStart);
    EXPECT_EQ(FS.LastCluster(), C.LastCluster);
    EXPECT_EQ(FS.ClusterToSector(2), C.DataStart);
    EXPECT_EQ(FS.ClusterToSector(5), C.DataStart + 3 * C.Spc);
    EXPECT_EQ(FS.GetSectorPerCluster(), C.Spc);
  }
}

TEST(FATVolume, SectorsPerClusterIsCorrectedWhenNoPowerOfTwo) {
  struct {
    std::uint8_t Type, Byte13;
    std::uint32_t Total;
    std::uint64_t Want;
  } Cases[] = {
      {ftFAT16, 3, 0x50000, 8},    {ftFAT16, 0, 0x30000, 4},    {ftFAT16, 6, 0xF0000, 16},
      {ftFAT16, 6, 0x1F0000, 32},  {ftFAT16, 200, 0x300000, 64}, {ftFAT16, 64, 0x50000, 64},
      {ftFAT12, 3, 2880, 1},       {ftFAT32, 3, 0xF00000, 8},   {ftFAT32, 0, 0x1800000, 16},
      {ftFAT32, 12, 0x3000000, 32}, {ftFAT32, 255, 0x5000000, 64},
  };
  for (const auto& C : Cases) {
    TVol V(C.Type, 64);
    // Only the boot sector is read: it may speak of a volume larger than the image.
    Put16(&V.Img[19], 0);
    Put32(&V.Img[32], C.Total);
    V.Img[13] = C.Byte13;
    TFATBase FS;
    ASSERT_TRUE(V.Mount(FS));
    EXPECT_EQ(FS.DiskInfo.SectoerPerCluster, C.Want) << int(C.Type) << " " << int(C.Byte13) << " " << C.Total;
    EXPECT_EQ(FS.DiskInfo.TotalCluster, C.Total / C.Want);
  }
}

TEST(FATVolume, FAT32EntriesAreTakenWholeAndTopBitsEndAChain) {
  TVol V(ftFAT32);
  V.Fat(5, 0x0FFFFFFF);
  V.Fat(6, 0x10000007);
  V.Fat(7, 0x00000008);
  V.Fat(8, 0xF0000000);
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  EXPECT_EQ(FS.EndOfChain, 0x0FFFFFF8u);
  EXPECT_EQ(FS.NextCluster(5), 0u);
  EXPECT_EQ(FS.ClusterStatus(6), 0x10000007u);
  EXPECT_EQ(FS.NextCluster(6), 0u);
  EXPECT_EQ(FS.NextCluster(7), 8u);
  EXPECT_NE(FS.ClusterStatus(8), 0u);  // in use
  EXPECT_EQ(FS.NextCluster(8), 0u);
  EXPECT_EQ(FS.ClusterStatus(9), 0u);
  // Numbers that are no cluster of the volume count as in use.
  EXPECT_EQ(FS.ClusterStatus(FS.LastCluster() + 1), TFATBase::NoCluster);
  EXPECT_EQ(FS.ClusterStatus(0xFFFFFFFFull), TFATBase::NoCluster);
}

TEST(FATVolume, DeletedFileClustersSkipClustersInUse) {
  TVol V(ftFAT16);
  V.Fat(11, 0xFFFF);
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  auto List = [&](std::uint64_t First, std::uint64_t Size) {
    TFileRecord R;
    R.FirstCluster = First;
    R.FileSize = Size;
    TFileClusterList L{99};
    FS.GetFileClusterList(R, L);
    return L;
  };
  EXPECT_EQ(List(10, 1025), (TFileClusterList{10, 12, 13}));
  EXPECT_EQ(List(10, 0), TFileClusterList{});
  EXPECT_EQ(List(10, 512), TFileClusterList{10});
  EXPECT_EQ(List(12, 513), (TFileClusterList{12, 13}));
  // A first cluster outside the volume, or one of the FAT's own entries, gives nothing.
  EXPECT_EQ(List(1, 1000), TFileClusterList{});
  EXPECT_EQ(List(FS.LastCluster() + 1, 1000), TFileClusterList{});
  // A size larger than the rest of the volume ends at its last cluster.
  TFileClusterList Tail = List(FS.LastCluster() - 2, 0xFFFFFFFF);
  EXPECT_EQ(Tail, (TFileClusterList{static_cast<std::int64_t>(FS.LastCluster() - 2),
                                    static_cast<std::int64_t>(FS.LastCluster() - 1),
                                    static_cast<std::int64_t>(FS.LastCluster())}));
}

TEST(FATVolume, TheFatCacheHoldsTenSectorsAndMovesOnDemand) {
  TVol V(ftFAT16, 8192, 1, 24);
  V.Img[512 + 5120] = 0x5A;
  V.Img[512 + 23 * 512 + 7] = 0xA5;
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  std::vector<std::pair<std::uint64_t, std::uint32_t>> Reads;
  SetReadPieceObserver([&](std::uint64_t S, std::uint32_t N) { Reads.emplace_back(S, N); });
  std::uint8_t B = 0;
  EXPECT_TRUE(FS.ReadFatByte(0, B));
  EXPECT_EQ(B, 0xF8);
  EXPECT_TRUE(FS.ReadFatByte(5119, B));  // still inside the cache
  EXPECT_TRUE(FS.ReadFatByte(5120, B));
  EXPECT_EQ(B, 0x5A);
  EXPECT_EQ(FS.FatCacheStart(), 10u);
  EXPECT_TRUE(FS.ReadFatByte(23 * 512 + 7, B));  // the FAT's last sector: nothing beyond it is read
  EXPECT_EQ(B, 0xA5);
  EXPECT_FALSE(FS.ReadFatByte(24 * 512, B));  // outside the FAT
  SetReadPieceObserver(nullptr);
  EXPECT_EQ(Reads, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{1, 10}, {11, 10}, {24, 1}}));
}

TEST(FATVolume, ShortNamesAndDates) {
  auto Short = [](const char* S) {
    return ShortNameToUtf8(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(S), 11));
  };
  EXPECT_EQ(Short("README  TXT"), "README.TXT");
  EXPECT_EQ(Short("\x90T\x90     TXT"), "\xC3\x89T\xC3\x89.TXT");  // ÉTÉ.TXT in code page 850
  EXPECT_EQ(Short("\x05" "BC     TXT"), "\xC3\x95" "BC.TXT");    // 0x05 stands for 0xE5, Õ
  EXPECT_EQ(Short("?HOTO   JPG"), "?HOTO.JPG");
  // Whatever the bytes, the result is valid UTF-8.
  for (int Hi = 0x80; Hi <= 0xFF; ++Hi) {
    char N[12] = "A       TXT";
    N[1] = static_cast<char>(Hi);
    std::string S = Short(N);
    std::size_t i = 0;
    while (i < S.size()) {
      unsigned char C = static_cast<unsigned char>(S[i]);
      std::size_t Len = C < 0x80 ? 1 : (C & 0xE0) == 0xC0 ? 2 : (C & 0xF0) == 0xE0 ? 3 : 0;
      ASSERT_NE(Len, 0u) << Hi;
      for (std::size_t k = 1; k < Len; ++k) ASSERT_EQ(static_cast<unsigned char>(S[i + k]) & 0xC0, 0x80) << Hi;
      i += Len;
    }
  }

  TDateTime D;
  ASSERT_TRUE(FATDateTimeToDateTime(DosDate(2021, 3, 4), DosTime(5, 6, 8), D));
  EXPECT_EQ(DateTimeToISO(D), "2021-03-04T05:06:08");
  EXPECT_FALSE(FATDateTimeToDateTime(DosDate(2021, 2, 30), 0, D));
  EXPECT_FALSE(FATDateTimeToDateTime(0, 0, D));  // month 0
  EXPECT_FALSE(FATDateTimeToDateTime(DosDate(2021, 3, 4), 30, D));  // 60 seconds
}

// ------------------------------------------------------------- entries

TEST(FATEntries, PlausibleShortEntries) {
  TVol V(ftFAT16);
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  auto With = [](TEntry E, std::size_t Off, std::uint32_t Value, std::size_t Bytes) {
    for (std::size_t i = 0; i < Bytes; ++i) E[Off + i] = static_cast<std::uint8_t>(Value >> (8 * i));
    return E;
  };
  const TEntry Good = Ent("REPORT  TXT", 0x20, 5, 100);
  struct {
    const char* What;
    TEntry E;
    bool Want;
  } Cases[] = {
      {"good", Good, true},
      {"deleted", Deleted(Good), true},
      {"0x05 first", With(Good, 0, 0x05, 1), true},
      {"control byte", With(Good, 3, 0x1F, 1), false},
      {"0x05 not first", With(Good, 2, 0x05, 1), false},
      {"star", With(Good, 1, '*', 1), false},
      {"question mark", With(Good, 9, '?', 1), false},
      {"bar", With(Good, 4, '|', 1), false},
      {"quote", With(Good, 0, '"', 1), false},
      {"attribute 0x40", With(Good, 11, 0x60, 1), false},
      {"attribute 0x80", With(Good, 11, 0x80, 1), false},
      {"size beyond the volume", With(Good, 28, 4097 * 512, 4), false},
      {"size of the volume", With(Good, 28, 4096 * 512, 4), true},
      {"write time 60 s", With(Good, 22, 30, 2), false},
      {"write time 60 min", With(Good, 22, 60 << 5, 2), false},
      {"creation time hour 24", With(Good, 14, 24 << 11, 2), false},
      {"write time 0", With(Good, 22, 0, 2), true},
      {"creation date 2004-13-01", With(Good, 16, DosDate(2004, 13, 1), 2), false},
      {"access date 0", With(Good, 18, 0, 2), true},
      {"access date day 0", With(Good, 18, DosDate(2004, 5, 0), 2), false},
      {"write date month 0", With(Good, 24, DosDate(2004, 0, 3), 2), false},
      {"write date 2004-02-30", With(Good, 24, DosDate(2004, 2, 30), 2), true},
  };
  for (const auto& C : Cases) EXPECT_EQ(FS.IsValidDirEntry(C.E), C.Want) << C.What;
  EXPECT_FALSE(FS.IsValidDirEntry(std::span<const std::uint8_t>(Good.data(), 31)));
}

TEST(FATEntries, DirectorySectors) {
  TVol V(ftFAT16);
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  auto Sector = [](const std::vector<TEntry>& Entries, std::size_t FillTo = 16) {
    std::vector<std::uint8_t> S(512);
    for (std::size_t i = 0; i < 16; ++i) {
      const TEntry E = i < Entries.size() ? Entries[i] : Ent("FILLER  BIN", 0x20, 3, 1);
      if (i < FillTo) std::memcpy(&S[i * 32], E.data(), 32);
    }
    return S;
  };
  auto Slots = Lfn(u"A name across two slots", 0x11, false);  // 0x42, 0x01
  struct {
    const char* What;
    std::vector<std::uint8_t> S;
    bool Want, FirstFailed;
  } Cases[] = {
      {"full of entries", Sector({}), true, false},
      {"empty", std::vector<std::uint8_t>(512), false, true},
      {"end of folder after the first entry", Sector({}, 5), false, false},
      {"implausible first entry", Sector({Ent("BAD*NAMETXT", 0x20, 3, 1)}), false, true},
      {"live long name", Sector({Slots[0], Slots[1]}), true, false},
      {"chain continued from the sector before", Sector({Slots[1]}), true, false},
      {"slot without a chain", Sector({Ent("A       TXT", 0x20, 3, 1), Slots[1]}), false, false},
      {"deleted slots", Sector(Lfn(u"Deleted name here, long", 0x22, true)), true, false},
  };
  for (const auto& C : Cases) {
    bool FirstFailed = !C.FirstFailed;
    EXPECT_EQ(FS.IsDirSector(C.S, FirstFailed), C.Want) << C.What;
    EXPECT_EQ(FirstFailed, C.FirstFailed) << C.What;
  }
}

// ------------------------------------------------------------------ walk

TEST(FATScan, LongNamesAcrossSlots) {
  TVol V(ftFAT16, 4096, 1, 40, 256);
  std::uint8_t* R = V.Root();
  int i = V.Put(R, 0, Ent("VOLUME     ", 0x08, 0, 0));
  // Deleted names of two and three slots, and one with letters beyond ASCII.
  i = V.Put(R, i, DeletedLong(u"Twenty-six characters.docx", "TWENTY~1DOC", 0x20, 10, 100));
  i = V.Put(R, i, DeletedLong(u"A name of thirty-seven characters.txt", "ANAMEO~1TXT", 0x20, 11, 100));
  i = V.Put(R, i, DeletedLong(u"Gr\u00F6\u00DFe \u65E5\u672C.txt", "GRE~1   TXT", 0x20, 12, 100));
  // Names of 19 and 20 slots, the longest a name takes; 21 slots are more
  // than any name.
  const std::u16string Long(255, u'n');
  i = V.Put(R, i, DeletedLong(Long.substr(0, 247), "NNNNNN~1TXT", 0x20, 16, 100));
  i = V.Put(R, i, DeletedLong(Long, "NNNNNN~2TXT", 0x20, 17, 100));
  i = V.Put(R, i, DeletedLong(Long + Long.substr(0, 10), "NNNNNN~3TXT", 0x20, 18, 100));
  // Live folders: a name of two slots (the nearest without the last-slot
  // mark) and one of one slot.
  i = V.Put(R, i, Lfn(u"Twenty char name.dir", Checksum("TWENTY~1DIR"), false));
  i = V.Put(R, i, Ent("TWENTY~1DIR", 0x10, 20, 0));
  i = V.Put(R, i, Lfn(u"Short dir", Checksum("SHORTD~1   "), false));
  i = V.Put(R, i, Ent("SHORTD~1   ", 0x10, 21, 0));
  // Slots of another name (another checksum) before a deleted name's own.
  i = V.Put(R, i, Lfn(u"Foreign part.", 0x77, true));
  i = V.Put(R, i, DeletedLong(u"Own name.txt", "OWNNAM~1TXT", 0x20, 13, 100));
  // A slot whose u16 at 26 is not 0 is no slot; the nearest slot without the
  // last-slot mark gives no name.
  TEntry NotSlot = Lfn(u"Not a slot", 0x35, true)[0];
  NotSlot[26] = 1;
  i = V.Put(R, i, NotSlot);
  i = V.Put(R, i, Deleted(Ent("NOTASL~1TXT", 0x20, 14, 100)));
  auto Live = Lfn(u"Twenty char name.txt", 0x36, false);
  i = V.Put(R, i, Live[1]);
  V.Put(R, i, Deleted(Ent("ORDINAL1TXT", 0x20, 15, 100)));
  V.NewFolder(20, 0);
  V.NewFolder(21, 0);

  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  TScan S = Scan(FS);
  const std::string Root = "J:\\";
  EXPECT_TRUE(S.Find(Root, "Twenty-six characters.docx"));
  EXPECT_TRUE(S.Find(Root, "A name of thirty-seven characters.txt"));
  EXPECT_TRUE(S.Find(Root, "Gr\xC3\xB6\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC.txt"));
  EXPECT_TRUE(S.Find(Root, "Own name.txt"));
  EXPECT_TRUE(S.Find(Root, "?OTASL~1.TXT"));
  EXPECT_TRUE(S.Find(Root, "?RDINAL1.TXT"));
  EXPECT_TRUE(S.Find(Root, std::string(247, 'n')));
  EXPECT_TRUE(S.Find(Root, std::string(255, 'n')));
  EXPECT_TRUE(S.Find(Root, "?NNNNN~3.TXT"));
  EXPECT_EQ(S.Found.size(), 9u);
  // Live folders keep their long names, whatever their number of slots: the
  // folder paths of everything below them use them.
  const TFileRecord* Two = FolderRecord(FS, "Twenty char name.dir");
  ASSERT_TRUE(Two);
  EXPECT_EQ(Two->FileName, "TWENTY~1.DIR");
  ASSERT_TRUE(FolderRecord(FS, "Short dir"));
  EXPECT_FALSE(FolderRecord(FS, "Short dir")->Deleted);

  // Asked directly: nothing lies before the buffer's own start.
  std::string Name;
  EXPECT_FALSE(FS.ReadLongName(0, 0, Name));
}

TEST(FATScan, TheFirstEntryRuleAndAFolderWhoseFirstEntryIsImplausible) {
  TVol V(ftFAT32);
  std::uint8_t* R = V.Root();
  // A long name whose slots begin at the very first entry is found.
  int i = V.Put(R, 0, DeletedLong(u"First of all.txt", "FIRSTO~1TXT", 0x20, 10, 100));
  i = V.Put(R, i, Ent("SUB        ", 0x10, 5, 0));
  V.Put(R, i, Ent("GARBAGE    ", 0x10, 6, 0));
  V.NewFolder(5, 0);
  V.Put(V.Cluster(5), 2, Deleted(Ent("INSUB   TXT", 0x20, 11, 10)));
  // A folder whose first entry is implausible holds nothing, whatever follows.
  V.Fat(6, 0x0FFFFFFF);
  V.Put(V.Cluster(6), 0, Ent("BAD*NAME   ", 0x20, 0, 0));
  V.Put(V.Cluster(6), 1, Deleted(Ent("HIDDEN  TXT", 0x20, 12, 10)));
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  TScan S = Scan(FS);
  ASSERT_EQ(S.Found.size(), 2u);
  EXPECT_EQ(S.Found[0].FileName, "?IRSTO~1.TXT");
  EXPECT_EQ(S.Found[0].LongName, "First of all.txt");
  EXPECT_EQ(S.Found[1].FolderPath(), "J:\\SUB\\");
  EXPECT_EQ(S.Found[1].FileName, "?NSUB.TXT");
}

TEST(FATScan, ADeletedFolderIsReadThroughTheFreeClustersNextToIt) {
  TVol V(ftFAT16);
  std::uint8_t* R = V.Root();
  int i = V.Put(R, 0, Ent("VOLUME     ", 0x08, 0, 0));
  i = V.Put(R, i, DeletedLong(u"Old stuff", "OLDSTU~1   ", 0x10, 10, 0));
  i = V.Put(R, i, Deleted(Ent("FULL       ", 0x10, 20, 0)));
  V.Put(R, i, Deleted(Ent("BLOCKED    ", 0x10, 30, 0)));
  // Old stuff: cluster 10 full (". .." and 14 files, one that looks live),
  // cluster 11 free with two more; cluster 12 is the start of another folder.
  std::uint8_t* C10 = V.Cluster(10);
  V.Put(C10, 0, {Ent(".          ", 0x10, 10, 0), Ent("..         ", 0x10, 0, 0)});
  for (int k = 2; k < 16; ++k) {
    char N[24];
    std::snprintf(N, sizeof N, "FILE%02d  TXT", k);
    V.Put(C10, k, k == 5 ? Ent(N, 0x20, 100 + k, 10) : Deleted(Ent(N, 0x20, 100 + k, 10)));
  }
  V.Put(V.Cluster(11), 0, {Deleted(Ent("MORE1   TXT", 0x20, 200, 10)), Deleted(Ent("MORE2   TXT", 0x20, 201, 10))});
  V.Put(V.Cluster(12), 0, {Ent(".          ", 0x10, 12, 0), Deleted(Ent("OTHER   TXT", 0x20, 202, 10))});
  // Full: cluster 20 full, cluster 21 starts with "."; Blocked: cluster 30
  // full, cluster 31 in use.
  for (int k = 0; k < 16; ++k) {
    char N[24];
    std::snprintf(N, sizeof N, "FULL%02d  TXT", k);
    V.Put(V.Cluster(20), k, Deleted(Ent(N, 0x20, 300 + k, 10)));
    std::snprintf(N, sizeof N, "BLOCK%02d TXT", k);
    V.Put(V.Cluster(30), k, Deleted(Ent(N, 0x20, 400 + k, 10)));
  }
  V.Put(V.Cluster(21), 0, {Ent(".          ", 0x10, 21, 0), Deleted(Ent("NOTFULL TXT", 0x20, 203, 10))});
  V.Fat(31, 0xFFFF);
  V.Put(V.Cluster(31), 0, Deleted(Ent("INUSE   TXT", 0x20, 204, 10)));
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  TScan S = Scan(FS);
  int InOld = 0, InFull = 0, InBlocked = 0;
  for (const auto& F : S.Found) {
    EXPECT_TRUE(F.Deleted) << F.FileName;
    EXPECT_NE(F.FileName, "?THER.TXT");
    EXPECT_NE(F.FileName, "?OTFULL.TXT");
    EXPECT_NE(F.FileName, "?NUSE.TXT");
    InOld += F.FolderPath() == "J:\\Old stuff\\";
    InFull += F.FolderPath() == "J:\\?ULL\\";
    InBlocked += F.FolderPath() == "J:\\?LOCKED\\";
  }
  EXPECT_EQ(InOld, 16);
  EXPECT_TRUE(S.Find("J:\\Old stuff\\", "FILE05.TXT"));
  EXPECT_TRUE(S.Find("J:\\Old stuff\\", "?ORE2.TXT"));
  EXPECT_EQ(InFull, 16);
  EXPECT_EQ(InBlocked, 16);
}

TEST(FATScan, RecordsOfFoldersAndDeletedFiles) {
  TVol V(ftFAT12);
  std::uint8_t* R = V.Root();
  int i = V.Put(R, 0, Ent("DOCS       ", 0x10, 10, 0));
  V.Put(R, i, Ent("LIVE    TXT", 0x20, 3, 10));
  V.NewFolder(10, 0);
  // A chain of two clusters.
  V.Fat(10, 11);
  V.Fat(11, 0xFFF);
  std::uint8_t* C = V.Cluster(10);
  TEntry BadCreation = Deleted(Ent("BADCREATTXT", 0x20, 20, 10));
  Put16(&BadCreation[16], DosDate(2004, 13, 1));
  TEntry NoAccess = Deleted(Ent("NOACCESSTXT", 0x20, 21, 10));
  Put16(&NoAccess[18], 0);
  TEntry BadWrite = Deleted(Ent("BADWRITETXT", 0x20, 22, 10));
  Put16(&BadWrite[24], DosDate(2021, 2, 30));
  TEntry Dated = Deleted(Ent("DATED   TXT", 0x20, 23, 4000));
  Put16(&Dated[22], DosTime(13, 14, 16));
  Put16(&Dated[24], DosDate(2019, 12, 31));
  V.Put(C, 2, {NoAccess, BadWrite, Dated});
  for (int k = 5; k < 16; ++k) V.Put(C, k, Ent("LIVE    TXT", 0x20, 3, 10));
  V.Fat(23, 0xFFF);  // Dated's first cluster has been taken again
  // An implausible entry ends the loading of a folder at its sector, but
  // the rest of that sector is still read.
  V.Put(V.Cluster(11), 0, {BadCreation, Deleted(Ent("SECOND  BIN", 0x20, 24, 10))});
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  const TDateTime Before = Now();
  TScan S = Scan(FS);
  const std::string P = "J:\\DOCS\\";
  EXPECT_FALSE(S.Find(P, "?ADCREAT.TXT"));
  ASSERT_TRUE(S.Find(P, "?OACCESS.TXT"));
  const TFileRecord* W = S.Find(P, "?ADWRITE.TXT");
  ASSERT_TRUE(W);
  EXPECT_GE(W->Modified, Before - 1.0 / 1440);  // the current time
  const TFileRecord* D = S.Find(P, "?ATED.TXT");
  ASSERT_TRUE(D);
  EXPECT_EQ(DateTimeToISO(D->Modified), "2019-12-31T13:14:16");
  EXPECT_EQ(D->FileExt, ".TXT");
  EXPECT_EQ(D->FirstCluster, 23u);
  EXPECT_EQ(D->FileSize, 4000u);
  EXPECT_EQ(D->FolderLevel, 3u);
  EXPECT_EQ(D->Attributes, 0x20);
  EXPECT_EQ(D->Condition, fcPoor);
  EXPECT_EQ(S.Find(P, "?OACCESS.TXT")->Condition, fcGood);
  EXPECT_TRUE(S.Find(P, "?ECOND.BIN"));  // in the second cluster of the chain
  EXPECT_EQ(S.Found.size(), 4u);
  // The list: root, DOCS, and the four deleted files; "." and ".." are not in it.
  ASSERT_EQ(FS.FileList.Count(), 6);
  EXPECT_EQ(FS.FileList[0]->FolderPath(), "J:");
  EXPECT_EQ(FS.FileList[0]->FolderLevel, 1u);
  EXPECT_EQ(FS.FileList[1]->FileName, "DOCS");
  EXPECT_EQ(FS.FileList[1]->FolderLevel, 2u);
  EXPECT_EQ(S.Status, (std::vector<std::string>{"Scanning Folder: J:\\", "Scanning Folder: J:\\DOCS\\"}));

  // Asked for RootStart, the fixed root folder is read whole.
  EXPECT_EQ(FS.ParseDirCluster(FS.DiskInfo.RootStart, false, 2, FolderFromPath("J:")), 1);
  EXPECT_EQ(FS.DirBuffer().size(), FS.DiskInfo.RootSectors * 512);
  EXPECT_EQ(FS.FileList[6]->FolderPath(), "J:\\");

  // The scan filter applies to files, not to folders.
  FS.ScanFilter.AllTypes = false;
  FS.ScanFilter.Extension = ".BIN";
  S = Scan(FS);
  ASSERT_EQ(S.Found.size(), 1u);
  EXPECT_EQ(S.Found[0].FileName, "?ECOND.BIN");

  // Stop ends the walk within one entry.
  FS.ScanFilter = TScanFilter();
  int Seen = 0;
  FS.OnFileFound = [&](TFileRecord&) {
    ++Seen;
    FS.Stop = true;
  };
  FS.ScanFolder(FS.DiskInfo.RootStart);
  EXPECT_EQ(Seen, 1);
}

TEST(FATScan, AFolderIsReadOnceWhicheverEntryLeadsThereFirst) {
  TVol V(ftFAT16);
  // A deleted folder whose cluster a live one took again, and a live folder
  // in two clusters whose second is also named as a folder's first.
  V.Put(V.Root(), 0,
        {Ent("SAME       ", 0x10, 10, 0), Ent("SAME       ", 0x10, 10, 0), Deleted(Ent("OTHER      ", 0x10, 10, 0)),
         Ent("TWO        ", 0x10, 30, 0), Ent("SECOND     ", 0x10, 31, 0)});
  V.NewFolder(10, 0);
  V.Put(V.Cluster(10), 2, Deleted(Ent("GONE    TXT", 0x20, 20, 10)));
  V.NewFolder(30, 0);
  V.Fat(30, 31);
  V.Fat(31, 0xFFFF);
  V.Put(V.Cluster(30), 2, Deleted(Ent("IN30    TXT", 0x20, 21, 10)));
  for (int k = 3; k < 16; ++k) V.Put(V.Cluster(30), k, Ent("LIVE    TXT", 0x20, 3, 10));
  V.Put(V.Cluster(31), 0, Deleted(Ent("IN31    TXT", 0x20, 22, 10)));
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  TScan S = Scan(FS);
  // Each cluster's files once, under the entry that led there first.
  ASSERT_EQ(S.Found.size(), 3u);
  EXPECT_TRUE(S.Find("J:\\SAME\\", "?ONE.TXT"));
  EXPECT_TRUE(S.Find("J:\\TWO\\", "?N30.TXT"));
  EXPECT_TRUE(S.Find("J:\\TWO\\", "?N31.TXT"));
  EXPECT_TRUE(FolderRecord(FS, "?THER"));
  EXPECT_TRUE(FolderRecord(FS, "SECOND"));
  EXPECT_EQ(S.Status, (std::vector<std::string>{"Scanning Folder: J:\\", "Scanning Folder: J:\\SAME\\",
                                                "Scanning Folder: J:\\TWO\\"}));
  for (std::uint64_t C : {10u, 30u, 31u}) EXPECT_TRUE(FS.Walked(C)) << C;
  // A folder that begins where the walk has been adds nothing.
  EXPECT_EQ(FS.ParseDirCluster(31, false, 2, FolderFromPath("J:\\SECOND")), 0);
  // Asked out of order, the answer is the same.
  EXPECT_TRUE(FS.AlreadyScanned(*FS.FileList[2], 2));
  EXPECT_FALSE(FS.AlreadyScanned(*FS.FileList[1], 1));
  EXPECT_FALSE(FS.AlreadyScanned(*FS.FileList[3], 3));
}

TEST(FATScan, ALiveFolderThatTookADeletedFoldersClusterListsItsFilesItself) {
  // DOCS\WORK is live, a chain of clusters 20, 21, 22: the second holds the
  // deleted SECRET1 and SECRET2, the third LOST1 and LOST2. The deleted
  // folder OLD still points at a cluster WORK took when it grew, and the
  // walk reaches OLD before WORK (OLD in the root) or after it (OLD in DOCS,
  // after WORK's entry).
  struct {
    const char* What;
    std::uint32_t OldCluster;
    bool OldFirst;
  } Cases[] = {
      {"WORK's first cluster, OLD first", 20, true},
      {"WORK's second cluster, OLD first", 21, true},
      {"WORK's first cluster, WORK first", 20, false},
      {"WORK's second cluster, WORK first", 21, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TVol V(ftFAT16);
    const TEntry Old = Deleted(Ent("OLD        ", 0x10, C.OldCluster, 0));
    int i = 0;
    if (C.OldFirst) i = V.Put(V.Root(), i, Old);
    V.Put(V.Root(), i, Ent("DOCS       ", 0x10, 10, 0));
    i = V.NewFolder(10, 0);
    i = V.Put(V.Cluster(10), i, Ent("WORK       ", 0x10, 20, 0));
    if (!C.OldFirst) V.Put(V.Cluster(10), i, Old);
    V.NewFolder(20, 10);
    V.Fat(20, 21);
    V.Fat(21, 22);
    V.Fat(22, 0xFFFF);
    auto LiveFiles = [&](std::uint32_t Cl, int From) {
      for (int k = From; k < 16; ++k) {
        char N[24];  // 11 used; room for what the compiler cannot rule out
        std::snprintf(N, sizeof N, "W%02u%02d   TXT", Cl, k);
        V.Put(V.Cluster(Cl), k, Ent(N, 0x20, 100, 10));
      }
    };
    LiveFiles(20, 2);
    LiveFiles(21, V.Put(V.Cluster(21), 0,
                        {Deleted(Ent("SECRET1 TXT", 0x20, 40, 10)), Deleted(Ent("SECRET2 TXT", 0x20, 41, 10))}));
    V.Put(V.Cluster(22), 0, {Deleted(Ent("LOST1   TXT", 0x20, 42, 10)), Deleted(Ent("LOST2   TXT", 0x20, 43, 10))});
    TFATBase FS;
    ASSERT_TRUE(V.Mount(FS));
    TScan S = Scan(FS);

    std::vector<std::string> Found;
    for (const auto& F : S.Found) Found.push_back(F.FolderPath() + F.FileName);
    EXPECT_EQ(Found, (std::vector<std::string>{"J:\\DOCS\\WORK\\?ECRET1.TXT", "J:\\DOCS\\WORK\\?ECRET2.TXT",
                                               "J:\\DOCS\\WORK\\?OST1.TXT", "J:\\DOCS\\WORK\\?OST2.TXT"}));
    // OLD itself is listed where it stands, and nothing under it.
    const TFileRecord* OldRecord = FolderRecord(FS, "?LD");
    ASSERT_TRUE(OldRecord);
    EXPECT_EQ(OldRecord->FolderPath(), C.OldFirst ? "J:\\" : "J:\\DOCS\\");
    const std::string OldPath = OldRecord->FolderPath() + "?LD\\";
    std::vector<std::string> UnderOld;
    for (const auto& P : FS.FileList.Storage())
      if (P->FolderPath().rfind(OldPath, 0) == 0) UnderOld.push_back(P->FolderPath() + P->FileName);
    EXPECT_EQ(UnderOld, std::vector<std::string>{});
  }
}

// What keeps the walk from reading a cluster twice never hides the files of
// a volume laid out as file systems lay out folders: deleted folders in
// clusters next to each other, a deleted folder with a deleted subfolder
// in the next cluster, a live folder whose chain runs around a deleted
// folder's cluster, and a deleted folder next to a live one. Each folder's
// deleted files are listed under it, once.
TEST(FATScan, FoldersSideBySideEachListTheirOwnFiles) {
  TVol V(ftFAT16);
  auto DeletedFolder = [&](std::uint32_t C, std::uint32_t Parent) {
    return V.Put(V.Cluster(C), 0, {Ent(".          ", 0x10, C, 0), Ent("..         ", 0x10, Parent, 0)});
  };
  V.Put(V.Root(), 0,
        {Deleted(Ent("XA         ", 0x10, 10, 0)), Deleted(Ent("XB         ", 0x10, 11, 0)),
         Ent("LIVE       ", 0x10, 20, 0), Deleted(Ent("XD         ", 0x10, 21, 0)), Deleted(Ent("XE         ", 0x10, 30, 0)),
         Ent("NEXT       ", 0x10, 31, 0)});
  // XA and XB in clusters 10 and 11; XB's deleted subfolder SUB in 12.
  V.Put(V.Cluster(10), DeletedFolder(10, 0), {Deleted(Ent("XA1     TXT", 0x20, 100, 10)), Deleted(Ent("XA2     TXT", 0x20, 101, 10))});
  V.Put(V.Cluster(11), DeletedFolder(11, 0), {Deleted(Ent("XB1     TXT", 0x20, 102, 10)), Deleted(Ent("XSUB       ", 0x10, 12, 0))});
  V.Put(V.Cluster(12), DeletedFolder(12, 11), Deleted(Ent("XS1     TXT", 0x20, 103, 10)));
  // LIVE in clusters 20 and 22; the deleted XD in 21, between them.
  // (a folder's entries fill its first cluster before its second is taken)
  for (int k = V.Put(V.Cluster(20), V.NewFolder(20, 0), Deleted(Ent("XL1     TXT", 0x20, 104, 10))); k < 16; ++k)
    V.Put(V.Cluster(20), k, Ent("KEEP    TXT", 0x20, 3, 10));
  V.Fat(20, 22);
  V.Fat(22, 0xFFFF);
  V.Put(V.Cluster(22), 0, Deleted(Ent("XL2     TXT", 0x20, 105, 10)));
  V.Put(V.Cluster(21), DeletedFolder(21, 0), Deleted(Ent("XD1     TXT", 0x20, 106, 10)));
  // The deleted XE in 30, the live NEXT in 31.
  V.Put(V.Cluster(30), DeletedFolder(30, 0), Deleted(Ent("XE1     TXT", 0x20, 107, 10)));
  V.Put(V.Cluster(31), V.NewFolder(31, 0), Deleted(Ent("XN1     TXT", 0x20, 108, 10)));
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  TScan S = Scan(FS);

  std::vector<std::string> Found;
  for (const auto& F : S.Found) Found.push_back(F.FolderPath() + F.FileName);
  std::sort(Found.begin(), Found.end());
  EXPECT_EQ(Found, (std::vector<std::string>{"J:\\?A\\?A1.TXT", "J:\\?A\\?A2.TXT", "J:\\?B\\?B1.TXT",
                                             "J:\\?B\\?SUB\\?S1.TXT", "J:\\?D\\?D1.TXT", "J:\\?E\\?E1.TXT",
                                             "J:\\LIVE\\?L1.TXT", "J:\\LIVE\\?L2.TXT", "J:\\NEXT\\?N1.TXT"}));
}

TEST(FATScan, AFixedRootFolderCutShortListsWhatIsHeldOfItAndSaysSo) {
  // The FAT16 root folder takes sectors 41 to 44: two deleted files and
  // live ones in its first sector, one deleted file in its second. Cut after the root's first sector, the
  // two are listed (their data lies past the end: Poor); cut before the
  // root, it is named as not read.
  struct {
    std::size_t Sectors;
    std::vector<std::string> Found;
    std::string Said;
  } Cases[] = {
      {4096, {"?NE.TXT", "?WO.TXT", "?HREE.TXT"}, ""},
      {42, {"?NE.TXT", "?WO.TXT"}, "Folder read in part: the rest of J:\\ lies past the end of the volume."},
      {41, {}, "Folder not read: J:\\ lies past the end of the volume."},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Sectors);
    TVol V(ftFAT16);
    ASSERT_EQ(V.RootStart, 41u);
    V.Put(V.Root(), 0, {Deleted(Ent("ONE     TXT", 0x20, 5, 10)), Deleted(Ent("TWO     TXT", 0x20, 6, 10))});
    for (int k = 2; k < 16; ++k) {
      char N[24];  // 11 used; room for what the compiler cannot rule out
      std::snprintf(N, sizeof N, "LIVE%02d  TXT", k);
      V.Put(V.Root(), k, Ent(N, 0x20, 100, 10));
    }
    V.Put(V.Root(), 16, Deleted(Ent("THREE   TXT", 0x20, 7, 10)));
    V.Img.resize(C.Sectors * 512);
    TFATBase FS;
    ASSERT_TRUE(V.Mount(FS));
    const TScan S = Scan(FS);
    std::vector<std::string> Found;
    for (const auto& F : S.Found) {
      Found.push_back(F.FileName);
      EXPECT_EQ(F.Condition, C.Said.empty() ? fcGood : fcPoor) << F.FileName;
    }
    EXPECT_EQ(Found, C.Found);
    if (!C.Said.empty()) {
      EXPECT_NE(std::find(S.Status.begin(), S.Status.end(), C.Said), S.Status.end());
    }
  }
}

// An 8 MiB FAT16 volume of one sector a cluster whose image ends before
// cluster 13, with a live TEN.BIN in clusters 3 to a given one. A deleted
// ONE.TXT of 2,048 bytes (four clusters) is read from its free clusters
// upward, clusters in use skipped: it is Good only when every one of those
// lies before the end. Else it is Poor, and reading it fails as reading any
// file whose data lies past the end does.
TEST(FATCutShort, AFileIsGoodOnlyWhenEveryClusterRecoveryReadsIsHeld) {
  struct {
    const char* What;
    std::uint32_t LiveLast, First;
    TFileClusterList Clusters;
    bool Good;
  } Cases[] = {
      {"clusters in use carry it past the end", 12, 2, {2, 13, 14, 15}, false},
      {"clusters in use skipped, still before the end", 8, 2, {2, 9, 10, 11}, true},
      {"no clusters in use, before the end", 8, 9, {9, 10, 11, 12}, true},
      {"no clusters in use, past the end", 8, 12, {12, 13, 14, 15}, false},
  };
  std::string PastEndFailure;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TVol V(ftFAT16, 16384, 1, 64);
    ASSERT_EQ(V.DataStart, 69u);
    V.Put(V.Root(), 0,
          {Deleted(Ent("ONE     TXT", 0x20, C.First, 2048)), Ent("TEN     BIN", 0x20, 3, (C.LiveLast - 2) * 512)});
    for (std::uint32_t K = 3; K <= C.LiveLast; ++K) {
      V.Fat(K, K == C.LiveLast ? 0xFFFF : K + 1);
      std::memset(V.Cluster(K), 0xEE, 512);
    }
    std::vector<std::uint8_t> Data;
    for (std::int64_t K : C.Clusters) {
      if (K > 12) break;
      for (int i = 0; i < 512; ++i) Data.push_back(static_cast<std::uint8_t>(K * 7 + i));
      std::memcpy(V.Cluster(static_cast<std::uint32_t>(K)), Data.data() + Data.size() - 512, 512);
    }
    V.Img.resize((V.DataStart + 11) * 512);  // clusters 2 to 12
    TFATBase FS;
    ASSERT_TRUE(V.Mount(FS));
    ASSERT_TRUE(FS.CutShort());
    const TScan S = Scan(FS);
    const TFileRecord* One = S.Find("J:\\", "?NE.TXT");
    ASSERT_TRUE(One);
    EXPECT_EQ(S.Found.size(), 1u);
    TFileClusterList List;
    FS.GetFileClusterList(*One, List);
    EXPECT_EQ(List, C.Clusters);
    EXPECT_EQ(One->Condition, C.Good ? fcGood : fcPoor);

    TXFileStream Source(*One, FS);
    TMemoryStream Out;
    std::string Failure;
    try {
      Out.CopyFrom(Source, 0);
    } catch (const EReadError& E) {
      Failure = E.what();
    }
    if (C.Good) {
      EXPECT_EQ(Failure, "");
      EXPECT_EQ(Out.Bytes(), Data);
    } else {
      EXPECT_NE(Failure, "");
      if (PastEndFailure.empty()) PastEndFailure = Failure;
      EXPECT_EQ(Failure, PastEndFailure);
    }
  }
}

// A FAT volume that counts its FAT look-ups.
class TCountingFAT : public TFATBase {
public:
  std::uint32_t ClusterStatus(std::uint64_t Cluster) override {
    ++Lookups;
    return TFATBase::ClusterStatus(Cluster);
  }
  std::uint64_t Lookups = 0;
};

// A FAT16 volume cut after cluster 6,000 whose held clusters are in use but
// for every 16th, and 2,000 deleted files that each start at a free cluster
// and claim about as many clusters as are free from there to the end: some
// just fit (the last held cluster, free, is their last), some need one more
// or two. Each file's condition is what
// walking its clusters (GetFileClusterList) and checking them held says,
// and finding them all costs no more than a look-up per held cluster and
// one block of the free-cluster index per file, however far the walks go.
TEST(FATCutShort, ManyFilesOverClustersInUseCostAFewLookupsEach) {
  constexpr std::uint32_t Files = 2000, LastHeld = 6000;
  TVol V(ftFAT16, 16384, 1, 64, 2048);
  ASSERT_EQ(V.DataStart, 193u);
  for (std::uint32_t C = 2; C <= LastHeld; ++C)
    if (C % 16 != 0) V.Fat(C, 0xFFFF);
  const std::int64_t Beyond[] = {-40, -1, 0, 1, 2};  // clusters needed beyond the free ones up to LastHeld
  std::vector<bool> Good;
  for (std::uint32_t I = 0; I < Files; ++I) {
    const std::uint32_t First = 16 * (1 + I % 181);
    const std::int64_t Need = LastHeld / 16 - First / 16 + 1 + Beyond[I % 5];
    char N[24];
    std::snprintf(N, sizeof N, "F%04u   TXT", I);
    V.Put(V.Root(), static_cast<int>(I), Deleted(Ent(N, 0x20, First, static_cast<std::uint32_t>(Need * 512 - I % 3))));
    Good.push_back(Beyond[I % 5] <= 0);
  }
  V.Img.resize((V.DataStart + LastHeld - 1) * 512);
  TCountingFAT FS;
  ASSERT_TRUE(V.Mount(FS));
  ASSERT_TRUE(FS.CutShort());
  const TScan S = Scan(FS);
  const std::uint64_t Lookups = FS.Lookups;
  ASSERT_EQ(S.Found.size(), Files);
  for (std::uint32_t I = 0; I < Files; ++I) {
    const TFileRecord& R = S.Found[I];
    char N[24];
    std::snprintf(N, sizeof N, "?%04u.TXT", I);
    ASSERT_EQ(R.FileName, N);
    EXPECT_EQ(R.Condition, Good[I] ? fcGood : fcPoor) << N;
    if (I % 23 != 0) continue;
    TFileClusterList List;
    FS.GetFileClusterList(R, List);
    const bool AllHeld = static_cast<std::uint64_t>(List.size()) * 512 >= R.FileSize &&
                         std::all_of(List.begin(), List.end(), [](std::int64_t C) { return C <= LastHeld; });
    EXPECT_EQ(AllHeld, Good[I]) << N;
  }
  // A look-up per held cluster, and per file its first cluster's and at
  // most a block's.
  EXPECT_LE(Lookups, LastHeld + Files * (1 + TFATBase::FreeIndexBlock));
}

// A whole FAT16 volume of 16,191 clusters and 2,000 deleted files, each
// starting at a free cluster and claiming about as many clusters as are
// free from there to the volume's end: some just fit, some need one or two
// more. A file is Good exactly when recovery finds all the clusters it needs
// (walking its free clusters, GetFileClusterList). However far the walks
// go, the conditions cost at most two passes over the FAT and a block of
// the free-cluster index per file; files whose clusters are all free from
// their first on cost their own clusters only (while these add up to no
// more than the volume's).
TEST(FATScan, AFileIsGoodOnlyWhenItsFreeClustersFromItsFirstOnAreEnough) {
  constexpr std::uint32_t Files = 2000, LastCluster = 16192;
  struct {
    const char* What;
    std::uint32_t UsedFrom, UsedTo, FreeEvery;  // in use from-to, but every FreeEvery-th (0: none)
    bool Small;                                 // files of 1 to 8 clusters, all Good
  } Cases[] = {
      {"in use but every 16th, then free", 2, 12000, 16, false},
      {"free, then in use to the end", 12001, LastCluster, 0, false},
      {"in use but every 16th to the end", 2, LastCluster, 16, false},
      {"all free: small files", 1, 1, 0, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TVol V(ftFAT16, 16384, 1, 64, 2048);
    ASSERT_EQ(V.DataStart, 193u);
    auto Used = [&](std::uint32_t K) {
      return K >= C.UsedFrom && K <= C.UsedTo && !(C.FreeEvery && K % C.FreeEvery == 0);
    };
    for (std::uint32_t K = 2; K <= LastCluster; ++K)
      if (Used(K)) V.Fat(K, 0xFFFF);
    const std::int64_t Beyond[] = {-40, -1, 0, 1, 2};  // clusters needed beyond the free ones to the end
    std::vector<bool> Good;
    std::uint64_t SmallClusters = 0;
    for (std::uint32_t I = 0; I < Files; ++I) {
      const std::uint32_t First = 16 * (1 + I % 181);
      std::int64_t Need = 1 + I % 8;
      if (!C.Small) {
        Need = Beyond[I % 5];
        for (std::uint32_t K = First; K <= LastCluster; ++K) Need += !Used(K);
      }
      SmallClusters += static_cast<std::uint64_t>(Need);
      char N[24];
      std::snprintf(N, sizeof N, "F%04u   TXT", I);
      V.Put(V.Root(), static_cast<int>(I), Deleted(Ent(N, 0x20, First, static_cast<std::uint32_t>(Need * 512 - I % 3))));
      Good.push_back(C.Small || Beyond[I % 5] <= 0);
    }
    TCountingFAT FS;
    ASSERT_TRUE(V.Mount(FS));
    ASSERT_FALSE(FS.CutShort());
    ASSERT_EQ(FS.LastCluster(), LastCluster);
    const TScan S = Scan(FS);
    const std::uint64_t Lookups = FS.Lookups;
    ASSERT_EQ(S.Found.size(), Files);
    std::string Wrong;  // the files whose condition is not what recovery finds
    for (std::uint32_t I = 0; I < Files; ++I) {
      const TFileRecord& R = S.Found[I];
      if (R.Condition != (Good[I] ? fcGood : fcPoor)) Wrong += " " + R.FileName;
      if (I % 37 != 0) continue;
      TFileClusterList List;
      FS.GetFileClusterList(R, List);
      EXPECT_EQ(static_cast<std::uint64_t>(List.size()) * 512 >= R.FileSize, Good[I]) << R.FileName;
    }
    EXPECT_EQ(Wrong, "");
    if (C.Small)
      EXPECT_LE(Lookups, SmallClusters);  // the file's own
    else
      EXPECT_LE(Lookups, 2 * LastCluster + Files * (1 + TFATBase::FreeIndexBlock));
  }
}

// Root (level 1) → D2 → D3 → ..., each folder with one deleted file: every
// folder is read, however deep, up to the longest path Windows takes: 32,767
// characters as shown, with the drive and the closing "\". With long names,
// levels 2 to 128 are named with 255 characters, so that the path of level
// 128 is "J:\" and 127 times 255 characters and a "\": 32,515 characters.
// Level 129 is named with Last characters, its path 32,516 + Last
// characters long: read at 32,767, listed and not read at 32,768. Level 130
// passes the bound either way. The records of one folder refer to the one
// folder, made once below its parent's.
TEST(FATScan, FoldersAtEveryDepthUpToTheLongestPath) {
  const struct {
    bool LongNames;
    std::size_t Last;       // the name length of level 129
    std::uint32_t Read;     // the deepest level read
    std::size_t DeepChars;  // the path of the deepest folder read
  } Cases[] = {{false, 0, 40, 0}, {true, 251, 129, 32767}, {true, 252, 128, 32515}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Last);
    TVol V(ftFAT32, 4096, 2);
    const std::uint32_t Levels = C.LongNames ? 130 : 40;
    std::uint32_t Parent = 2;
    std::uint8_t* Dir = V.Root();
    int Index = 0;
    for (std::uint32_t Level = 2; Level <= Levels; ++Level) {
      const std::uint32_t Cl = 10 + Level;
      char N[12];
      std::snprintf(N, sizeof N, "D%-10u", Level);
      const std::u16string Long(Level == 129 ? C.Last : 255, u'a');
      if (C.LongNames) Index = V.Put(Dir, Index, Lfn(Long, Checksum(N), false));
      V.Put(Dir, Index, Ent(N, 0x10, Cl, 0));
      Index = V.NewFolder(Cl, Parent);
      std::snprintf(N, sizeof N, "F%-7uTXT", Level);
      V.Put(V.Cluster(Cl), Index++, Deleted(Ent(N, 0x20, 1000 + Level, 10)));
      Dir = V.Cluster(Cl);
      Parent = Cl;
    }
    TFATBase FS;
    ASSERT_TRUE(V.Mount(FS));
    TScan S = Scan(FS);
    // Every folder read holds its file at its place.
    ASSERT_EQ(S.Found.size(), C.Read - 1);
    for (std::uint32_t k = 0; k < S.Found.size(); ++k) {
      EXPECT_EQ(S.Found[k].FileName, Format("?%u.TXT", k + 2));
      EXPECT_EQ(S.Found[k].FolderLevel, k + 3);
      ASSERT_TRUE(S.Found[k].Folder);
      EXPECT_EQ(S.Found[k].Folder->Level, k + 2);  // the root folder, "J:\", is the top
      if (k > 0) {
        EXPECT_EQ(S.Found[k].Folder->Parent, S.Found[k - 1].Folder);
      }
    }
    if (C.LongNames) {
      EXPECT_EQ(PathChars(S.Found.back().FolderPath()), C.DeepChars);
    }
    EXPECT_EQ(FS.FileList[FS.FileList.Count() - 1]->FolderLevel, C.Read + 1);
    // A folder's file and the folder in it refer to one folder.
    std::map<std::string, const TFoundFolder*> Folders;
    for (int i = 1; i < FS.FileList.Count(); ++i)
      EXPECT_EQ(Folders.emplace(FS.FileList[i]->FolderPath(), FS.FileList[i]->Folder.get()).first->second,
                FS.FileList[i]->Folder.get());
    EXPECT_EQ(Folders.size(), C.Read);
  }
}

// --------------------------------------------------- untrusted volumes

TEST(FATUntrusted, BootSectorsThatDescribeNoUsableVolume) {
  struct {
    const char* What;
    std::size_t Off, Bytes;
    std::uint32_t Value;
  } Cases[] = {
      {"no bytes per sector", 11, 2, 0},     {"4096 bytes per sector", 11, 2, 4096},
      {"no reserved sectors", 14, 2, 0},     {"no FAT", 16, 1, 0},
      {"no sectors", 19, 2, 0},              {"no FAT sectors", 22, 2, 0},
      {"FAT beyond the volume", 22, 2, 5000}, {"no root folder", 17, 2, 0},
  };
  for (const auto& C : Cases) {
    TVol V(ftFAT16);
    V.Put(V.Root(), 0, Deleted(Ent("A       TXT", 0x20, 5, 10)));
    for (std::size_t i = 0; i < C.Bytes; ++i) V.Img[C.Off + i] = static_cast<std::uint8_t>(C.Value >> (8 * i));
    TFATBase FS;
    EXPECT_FALSE(V.Mount(FS)) << C.What;
    TScan S = Scan(FS);
    EXPECT_TRUE(S.Found.empty()) << C.What;
    EXPECT_EQ(FS.ClusterStatus(5), TFATBase::NoCluster) << C.What;
    TFileClusterList L;
    TFileRecord R;
    R.FirstCluster = 5;
    R.FileSize = 100;
    FS.GetFileClusterList(R, L);
    EXPECT_TRUE(L.empty()) << C.What;
  }

  // A FAT32 root cluster outside the volume: nothing to walk.
  TVol V(ftFAT32);
  Put32(&V.Img[44], 0x0FFFFFF0);
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  EXPECT_TRUE(Scan(FS).Found.empty());
  EXPECT_EQ(FS.FileList.Count(), 1);

  // A boot sector that cannot be read changes nothing.
  platform::UnmapDrive(Letter);
  EXPECT_FALSE(FS.ReadDiskInfo());
  EXPECT_EQ(FS.FATType, ftFAT32);
}

TEST(FATUntrusted, ClustersBeyondTheVolume) {
  TVol V(ftFAT32);
  V.Put(V.Root(), 0,
        {Ent("FAR        ", 0x10, 0x0FFFFF00, 0), Deleted(Ent("FAR     TXT", 0x20, 0x00FFFFFF, 5000)),
         Ent("CHAIN      ", 0x10, 10, 0)});
  // A live folder whose chain leads out of the volume.
  V.NewFolder(10, 2);
  V.Fat(10, 0x00F00000);
  for (int k = 2; k < 16; ++k) V.Put(V.Cluster(10), k, Deleted(Ent("INCHAIN TXT", 0x20, 20, 10)));
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  TScan S = Scan(FS);
  ASSERT_EQ(S.Found.size(), 15u);
  const TFileRecord* Far = S.Find("J:\\", "?AR.TXT");
  ASSERT_TRUE(Far);
  EXPECT_EQ(Far->Condition, fcPoor);
  TFileClusterList L;
  FS.GetFileClusterList(*Far, L);
  EXPECT_TRUE(L.empty());
}

TEST(FATUntrusted, BrokenLongNameChains) {
  TVol V(ftFAT16, 4096, 1, 40, 512);
  std::uint8_t* R = V.Root();
  int i = V.Put(R, 0, Ent("VOLUME     ", 0x08, 0, 0));
  // Twenty-one slots with one checksum: longer than a name may be.
  std::u16string Long(21 * 13, u'x');
  i = V.Put(R, i, Lfn(Long, 0x61, true));
  i = V.Put(R, i, Deleted(Ent("TOOLONG TXT", 0x20, 10, 10)));
  // Twenty are fine.
  i = V.Put(R, i, Lfn(std::u16string(20 * 13, u'y'), 0x62, true));
  i = V.Put(R, i, Deleted(Ent("LONGEST TXT", 0x20, 11, 10)));
  // Slots with units that are no characters (lone surrogates) and no end.
  TEntry Odd = Lfn(u"abc", 0x63, true)[0];
  Put16(&Odd[1], 0xDFFF);
  Put16(&Odd[3], 0xD800);
  i = V.Put(R, i, Odd);
  V.Put(R, i, Deleted(Ent("ODD     TXT", 0x20, 12, 10)));
  TFATBase FS;
  ASSERT_TRUE(V.Mount(FS));
  TScan S = Scan(FS);
  ASSERT_EQ(S.Found.size(), 3u);
  EXPECT_EQ(S.Found[0].LongName, "");
  EXPECT_EQ(S.Found[1].LongName, std::string(20 * 13, 'y'));
  EXPECT_EQ(S.Found[2].LongName, "\xEF\xBF\xBD\xEF\xBF\xBD" "c");
}

TEST(FATUntrusted, FolderLoopsEndAndStayBounded) {
  // A live folder whose chain runs in a circle: each cluster is read once.
  {
    TVol V(ftFAT16);
    V.Put(V.Root(), 0, Ent("CIRCLE     ", 0x10, 10, 0));
    V.NewFolder(10, 0);
    V.Fat(10, 11);
    V.Fat(11, 10);
    for (int k = 2; k < 16; ++k) V.Put(V.Cluster(10), k, Deleted(Ent("A       TXT", 0x20, 20, 10)));
    for (int k = 0; k < 16; ++k) V.Put(V.Cluster(11), k, Deleted(Ent("B       TXT", 0x20, 20, 10)));
    TFATBase FS;
    ASSERT_TRUE(V.Mount(FS));
    EXPECT_EQ(Scan(FS).Found.size(), 30u);
  }
  // Two folders inside each other.
  {
    TVol V(ftFAT16);
    V.Put(V.Root(), 0, Ent("A          ", 0x10, 10, 0));
    V.NewFolder(10, 0);
    V.Put(V.Cluster(10), 2, {Ent("B          ", 0x10, 11, 0), Deleted(Ent("INA     TXT", 0x20, 20, 10))});
    V.NewFolder(11, 10);
    V.Put(V.Cluster(11), 2, {Ent("A          ", 0x10, 10, 0), Deleted(Ent("INB     TXT", 0x20, 20, 10))});
    TFATBase FS;
    ASSERT_TRUE(V.Mount(FS));
    TScan S = Scan(FS);
    EXPECT_EQ(S.Found.size(), 2u);  // A\B\A is A again
    EXPECT_TRUE(S.Find("J:\\A\\", "?NA.TXT"));
    EXPECT_TRUE(S.Find("J:\\A\\B\\", "?NB.TXT"));
  }
  // A folder of 200 clusters that holds itself under 3,200 names: it is
  // read once, and its names list nothing more.
  {
    TVol V(ftFAT16, 1024, 1, 8, 16);
    V.Put(V.Root(), 0, Ent("SELF       ", 0x10, 10, 0));
    for (std::uint32_t C = 10; C < 210; ++C) {
      V.Fat(C, C + 1 < 210 ? C + 1 : 0xFFFF);
      for (int k = 0; k < 16; ++k) {
        char N[12];
        std::snprintf(N, sizeof N, "S%04u      ", (C - 10) * 16 + k);
        V.Put(V.Cluster(C), k, Ent(N, 0x10, 10, 0));
      }
    }
    TFATBase FS;
    ASSERT_TRUE(V.Mount(FS));
    TScan S = Scan(FS);
    EXPECT_EQ(FS.WalkBudget(), 1024u - 1 - 200);  // the root's sector and the folder's clusters
    EXPECT_EQ(FS.FileList.Count(), 2 + 3200);
    EXPECT_EQ(S.Status.size(), 2u);
  }
}

TEST(FATUntrusted, RandomVolumesNeitherCrashNorHang) {
  std::mt19937 Rng(20240601);
  for (int Round = 0; Round < 60; ++Round) {
    const std::uint8_t Type = static_cast<std::uint8_t>(Round % 3);
    TVol V(Type, 512, 1, 8, 32);
    V.Put(V.Root(), 0, {Ent("DIR        ", 0x10, 10, 0), Deleted(Ent("FILE    TXT", 0x20, 11, 700))});
    // Random bytes over the FAT, the folders and (every fourth round) the
    // boot sector's fields, with a plausible entry here and there.
    std::uniform_int_distribution<std::size_t> Pos(Round % 4 == 0 ? 11 : 512, V.Img.size() - 1);
    for (int k = 0; k < 3000; ++k) V.Img[Pos(Rng)] = static_cast<std::uint8_t>(Rng());
    for (int k = 0; k < 40; ++k) {
      std::size_t Sector = Pos(Rng) / 512, Slot = Rng() % 16;
      TEntry E = Ent("RANDOM  BIN", static_cast<std::uint8_t>(Rng() % 2 ? 0x10 : 0x20), Rng() % 600, Rng() % 5000);
      if (Rng() % 2) E = Deleted(E);
      std::memcpy(&V.Img[Sector * 512 + Slot * 32], E.data(), 32);
    }
    // Every third image ends part way, as a copy of a failing disk does.
    if (Round % 3 == 2) V.Img.resize(512 * (1 + Rng() % (V.Img.size() / 512)));
    TFATBase FS;
    V.Mount(FS);
    TScan S = Scan(FS);
    for (const TFileRecord& R : S.Found) {
      TFileClusterList L;
      FS.GetFileClusterList(R, L);
      EXPECT_LE(L.size(), FS.LastCluster());
    }
  }
}

}  // namespace
