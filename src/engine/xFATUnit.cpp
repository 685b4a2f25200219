// The FAT volume: geometry, FAT entries through the cache, clusters of
// deleted files.
#include "xFATUnit.h"

#include <algorithm>

#include "DebugUnit.h"
#include "LEReader.h"

namespace {

bool IsPowerOfTwoUpTo128(std::uint64_t N) { return N >= 1 && N <= 128 && (N & (N - 1)) == 0; }

// The sectors per cluster a volume of the type most likely has when its boot
// sector gives a value that is no power of two up to 128.
std::uint64_t CorrectedSectorsPerCluster(std::uint8_t Type, std::uint64_t TotalSector) {
  switch (Type) {
    case ftFAT12: return 1;
    case ftFAT16:
      if (TotalSector < 0x40000) return 4;
      if (TotalSector < 0x80000) return 8;
      if (TotalSector < 0x100000) return 16;
      if (TotalSector < 0x200000) return 32;
      return 64;
    default:
      if (TotalSector < 0x1000000) return 8;
      if (TotalSector < 0x2000000) return 16;
      if (TotalSector < 0x4000000) return 32;
      return 64;
  }
}

std::uint32_t EndOfChainOf(std::uint8_t Type) {
  return Type == ftFAT12 ? 0xFF8 : Type == ftFAT16 ? 0xFFF8 : 0x0FFFFFF8;
}

}  // namespace

TFATBase::TFATBase() : FFatCache(FatCacheSectors * SectorSize) {}

bool TFATBase::ReadDiskInfo() {
  std::vector<std::uint8_t> Boot(SectorSize);
  if (!ReadSector(*this, 0, Boot)) return false;
  TLEReader R(Boot);

  DiskInfo = TDiskInfo();
  FATType = ftFAT12;
  EndOfChain = EndOfChainOf(FATType);
  FFATSectors = 0;
  FLastCluster = 0;
  DescribedSectors = 0;
  HeldSectors = 0;
  FCacheEmpty = true;
  FCacheStart = 0;
  FFreeFrom.clear();
  FFreeLast = 0;

  const std::uint64_t BytesPerSector = R.U16(11);
  const std::uint64_t SpcByte = R.U8(13);
  const std::uint64_t Reserved = R.U16(14);
  const std::uint64_t FATCount = R.U8(16);
  const std::uint64_t RootEntries = R.U16(17);
  const std::uint64_t FATSize16 = R.U16(22);
  std::uint64_t TotalSector = R.U16(19);
  if (TotalSector == 0) TotalSector = R.U32(32);
  const std::uint64_t FATSize = FATSize16 != 0 ? FATSize16 : R.U32(36);
  // A partly filled last sector of the root folder still takes a whole one.
  const std::uint64_t RootSectors = (RootEntries * 32 + SectorSize - 1) / SectorSize;

  bool Labelled = true;
  if (R.Equals(82, "FAT32"))
    FATType = ftFAT32;
  else if (R.Equals(54, "FAT12"))
    FATType = ftFAT12;
  else if (R.Equals(54, "FAT16"))
    FATType = ftFAT16;
  else
    Labelled = false;

  if (!Labelled) {
    // No type label: the type follows from the number of clusters, by the
    // thresholds every FAT driver uses. A FAT32 boot sector keeps its FAT size in
    // the 32-bit field and has no fixed root folder.
    if (IsPowerOfTwoUpTo128(SpcByte)) {
      std::uint64_t Meta = Reserved + FATCount * FATSize + (FATSize16 != 0 ? RootSectors : 0);
      std::uint64_t Clusters = TotalSector > Meta ? (TotalSector - Meta) / SpcByte : 0;
      FATType = Clusters < 4085 ? ftFAT12 : Clusters < 65525 ? ftFAT16 : ftFAT32;
    } else {
      FATType = FATSize16 == 0 ? ftFAT32 : ftFAT16;
    }
  }
  EndOfChain = EndOfChainOf(FATType);

  TDiskInfo D;
  D.TotalSector = TotalSector;
  D.LastSector = TotalSector > 0 ? TotalSector - 1 : 0;
  D.FATSectorStart = Reserved;
  D.FATSectorEnd = Reserved + FATSize - (FATSize > 0 ? 1 : 0);
  D.SectoerPerCluster = IsPowerOfTwoUpTo128(SpcByte) ? SpcByte : CorrectedSectorsPerCluster(FATType, TotalSector);
  D.TotalCluster = TotalSector / D.SectoerPerCluster;
  if (FATType == ftFAT32) {
    D.RootStart = R.U32(44);
    D.RootSectors = 0;
    D.DataSectorStart = FATCount * FATSize + Reserved;
  } else {
    D.RootStart = FATCount * FATSize + Reserved;
    D.RootSectors = RootSectors;
    D.DataSectorStart = FATCount * FATSize + Reserved + RootSectors;
  }
  DebugLog("DISKINFO.FATSectorStart: " + std::to_string(D.FATSectorStart));

  // Everything here counts in sectors of 512 bytes; a layout that does not
  // fit inside the volume describes nothing this reader can walk.
  const bool Usable = BytesPerSector == SectorSize && FATCount >= 1 && FATSize >= 1 && Reserved >= 1 &&
                      D.DataSectorStart < TotalSector && (FATType == ftFAT32 || RootSectors >= 1);
  if (Usable) {
    DiskInfo = D;
    FFATSectors = FATSize;
    DescribedSectors = TotalSector;
    HeldSectors = SectorsOnDrive(DriveNumber, TotalSector);

    // Clusters run from 2 to the last one whose sectors lie inside the volume
    // and whose entry lies inside the FAT.
    const std::uint64_t DataClusters = (TotalSector - D.DataSectorStart) / D.SectoerPerCluster;
    const std::uint64_t FATBytes = FATSize * SectorSize;
    const std::uint64_t Entries =
        FATType == ftFAT12 ? FATBytes * 2 / 3 : FATType == ftFAT16 ? FATBytes / 2 : FATBytes / 4;
    FLastCluster = std::min<std::uint64_t>(DataClusters + 1, Entries > 0 ? Entries - 1 : 0);
    if (FATType == ftFAT32) FLastCluster = std::min<std::uint64_t>(FLastCluster, 0x0FFFFFF6);
    if (FATType == ftFAT32 && !IsCluster(D.RootStart)) {
      // The root folder outside the volume: nothing to walk.
      DiskInfo.RootStart = 0;
    }
  } else {
    DiskInfo = TDiskInfo();
  }
  ResetWalkBudgets();
  return Usable;
}

void TFATBase::ResetWalkBudgets() {
  FWalkBudget = HeldSectors;
  FFreeWalkBudget = LastHeldCluster() - 1;
}

bool TFATBase::LoadCache(std::uint64_t FatSector) {
  // Never beyond the FAT's own sectors.
  std::uint32_t Count = static_cast<std::uint32_t>(std::min<std::uint64_t>(FatCacheSectors, FFATSectors - FatSector));
  if (!MReadSector(*this, DiskInfo.FATSectorStart + FatSector, Count, FFatCache)) {
    FCacheEmpty = true;
    return false;
  }
  FCacheStart = FatSector;
  FCacheEmpty = false;
  return true;
}

bool TFATBase::ReadFatByte(std::uint64_t Offset, std::uint8_t& Value) {
  if (Offset >= FFATSectors * SectorSize) return false;
  const std::uint64_t S = Offset / SectorSize;
  if (FCacheEmpty && !LoadCache(0)) return false;
  if (S < FCacheStart || S > FCacheStart + FatCacheSectors - 1) {
    if (!LoadCache(S)) return false;
  }
  Value = TLEReader(FFatCache).U8((S - FCacheStart) * SectorSize + Offset % SectorSize);
  return true;
}

std::uint32_t TFATBase::ClusterStatus(std::uint64_t Cluster) {
  // Entries 0 and 1 are the FAT's own marks; anything beyond the last
  // cluster is no cluster of the volume.
  if (Cluster > FLastCluster) return NoCluster;
  std::uint8_t B[4] = {};
  switch (FATType) {
    case ftFAT12: {
      const std::uint64_t O = Cluster * 3 / 2;
      if (!ReadFatByte(O, B[0]) || !ReadFatByte(O + 1, B[1])) return NoCluster;
      return Cluster % 2 == 0 ? B[0] + (B[1] & 0x0Fu) * 256u : (B[0] >> 4) + B[1] * 16u;
    }
    case ftFAT16:
      for (int i = 0; i < 2; ++i)
        if (!ReadFatByte(Cluster * 2 + i, B[i])) return NoCluster;
      return B[0] | B[1] << 8;
    default:
      for (int i = 0; i < 4; ++i)
        if (!ReadFatByte(Cluster * 4 + i, B[i])) return NoCluster;
      return TLEReader(B, 4).U32(0);
  }
}

std::uint64_t TFATBase::ClusterToSector(std::uint64_t Cluster) {
  return (Cluster - 2) * DiskInfo.SectoerPerCluster + DiskInfo.DataSectorStart;
}

bool TFATBase::PastTheEnd(std::uint64_t Cluster, std::uint64_t Count) {
  const std::uint64_t First = ClusterToSector(Cluster);
  return First > HeldSectors || Count > (HeldSectors - First) / DiskInfo.SectoerPerCluster;
}

std::uint64_t TFATBase::LastHeldCluster() const {
  const std::uint64_t Spc = DiskInfo.SectoerPerCluster;
  if (Spc == 0 || HeldSectors < DiskInfo.DataSectorStart + Spc) return 1;
  return std::min(FLastCluster, (HeldSectors - DiskInfo.DataSectorStart) / Spc + 1);
}

bool TFATBase::Recoverable(const TFileRecord& Record) {
  // A number past the last cluster reads as in use, and 0 or 1 (the FAT's
  // own marks) as their entries say; for a file with no data to read the
  // first cluster alone decides. A file with data whose first cluster is
  // none of the volume's has nothing recovery could read (FileClusters).
  const std::uint64_t Last = LastHeldCluster();
  return ClusterStatus(Record.FirstCluster) == 0 && Record.FirstCluster <= Last && FileClusters(Record, Last, nullptr);
}

std::uint64_t TFATBase::NextCluster(std::uint64_t Cluster) {
  std::uint32_t Entry = ClusterStatus(Cluster);
  return Entry < EndOfChain ? Entry : 0;
}

bool TFATBase::FileClusters(const TFileRecord& Record, std::uint64_t Last, TFileClusterList* List) {
  if (List) List->clear();
  if (Record.FileSize == 0) return true;
  if (!IsCluster(Record.FirstCluster)) return false;
  const std::uint64_t First = Record.FirstCluster;
  const std::uint64_t ClusterBytes = DiskInfo.SectoerPerCluster * SectorSize;
  const std::uint64_t Need = Record.FileSize / ClusterBytes + (Record.FileSize % ClusterBytes ? 1 : 0);
  Last = std::min(Last, FLastCluster);
  const std::uint64_t Exist = Last < First ? 0 : Last - First + 1;
  std::uint64_t Found = 0;
  std::uint64_t C = First;
  if (List) {
    List->reserve(std::min(Need, Exist));
    for (; Found < Need && C <= Last; ++C) {
      if (ClusterStatus(C) != 0) continue;
      List->push_back(static_cast<std::int64_t>(C));
      ++Found;
    }
    return Found == Need;
  }
  // Fewer clusters than it needs up to Last: it cannot be whole.
  if (Need > Exist) return false;
  // The clusters free one after another from the first one (a file that
  // was written in one piece and not overwritten) are looked up; past the
  // first one in use, the free ones up to Last are counted, which finds
  // them all exactly when the walk would.
  for (++Found, ++C; Found < Need && FFreeWalkBudget > 0; ++C) {
    --FFreeWalkBudget;
    if (ClusterStatus(C) != 0) return C < Last && Found + FreeClusters(C + 1, Last) >= Need;
    ++Found;
  }
  return Found == Need || Found + FreeClusters(C, Last) >= Need;
}

std::uint64_t TFATBase::FreeClusters(std::uint64_t First, std::uint64_t Last) {
  if (FFreeLast != Last) {
    // Once for the Last a scan asks about: one look-up per cluster, one
    // count per block, then each block's count with those of every block
    // after it.
    FFreeFrom.assign(Last / FreeIndexBlock + 2, 0);
    for (std::uint64_t C = 2; C <= Last; ++C)
      if (ClusterStatus(C) == 0) ++FFreeFrom[C / FreeIndexBlock];
    for (std::size_t B = FFreeFrom.size() - 1; B-- > 0;) FFreeFrom[B] += FFreeFrom[B + 1];
    FFreeLast = Last;
  }
  const std::uint64_t Block = First / FreeIndexBlock;
  if (First % FreeIndexBlock == 0) return FFreeFrom[Block];
  // The rest of First's own block is looked up.
  std::uint64_t Free = 0;
  const std::uint64_t BlockLast = std::min(Last, (Block + 1) * FreeIndexBlock - 1);
  for (std::uint64_t C = First; C <= BlockLast; ++C)
    if (ClusterStatus(C) == 0) ++Free;
  return Free + FFreeFrom[Block + 1];
}

void TFATBase::GetFileClusterList(const TFileRecord& Record, TFileClusterList& List) {
  FileClusters(Record, FLastCluster, &List);
}
