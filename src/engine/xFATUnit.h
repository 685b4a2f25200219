// The FAT12/16/32 reader: the volume's geometry from its boot sector, FAT
// entries through a small cache, the clusters of deleted files, and the
// breadth-first folder walk that finds deleted files (xFATUnitScan.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "FSCommon.h"

// The volume's layout in sectors of 512 bytes, worked out by ReadDiskInfo.
struct TDiskInfo {
  std::uint64_t FATSectorStart = 0;   // reserved sectors: first sector of the first FAT
  std::uint64_t FATSectorEnd = 0;     // last sector of the first FAT
  std::uint64_t DataSectorStart = 0;  // first sector of cluster 2
  std::uint64_t LastSector = 0;       // TotalSector - 1
  std::uint64_t TotalSector = 0;
  std::uint64_t SectoerPerCluster = 0;
  std::uint64_t RootStart = 0;        // FAT12/16: first sector of the root folder; FAT32: its first cluster
  std::uint64_t RootSectors = 0;      // FAT12/16: sectors of the root folder; FAT32: 0
  std::uint64_t TotalCluster = 0;     // TotalSector div SectoerPerCluster
};

enum : std::uint8_t { ftFAT12 = 0, ftFAT16 = 1, ftFAT32 = 2 };

class TFATBase : public TXFileSystem {
public:
  static constexpr std::uint32_t SectorSize = 512;
  static constexpr std::uint32_t FatCacheSectors = 10;
  // A folder holds at most 65,536 entries of 32 bytes: that much is read of one.
  static constexpr std::size_t MaxDirBytes = 65536 * 32;
  // What ClusterStatus reports for a number that is no cluster of the volume
  // or whose FAT entry cannot be read: in use.
  static constexpr std::uint32_t NoCluster = 0xFFFFFFFF;
  // Clusters a block of the free-cluster index counts: a file's condition
  // costs at most this many FAT look-ups once the index is built.
  static constexpr std::uint64_t FreeIndexBlock = 256;

  TFATBase();

  TDiskInfo DiskInfo;
  std::uint8_t FATType = ftFAT12;
  std::uint32_t EndOfChain = 0xFF8;

  // Reads the boot sector and works out the layout, the FAT type and the
  // end-of-chain mark. False when the sector cannot be read (nothing changes
  // then) or when its values describe no usable volume (everything is 0 then,
  // and the walk finds nothing).
  bool ReadDiskInfo();

  // A byte of the first FAT through the 10-sector cache; false when the
  // offset lies outside the FAT or the sectors cannot be read.
  bool ReadFatByte(std::uint64_t Offset, std::uint8_t& Value);
  // The FAT sector (relative to FATSectorStart) the cache starts at.
  std::uint64_t FatCacheStart() const { return FCacheStart; }

  // The FAT entry of a cluster (0 = free); NoCluster for a number outside the
  // volume or an unreadable entry. FAT32 entries are taken whole.
  std::uint32_t ClusterStatus(std::uint64_t Cluster) override;
  std::uint64_t ClusterToSector(std::uint64_t Cluster) override;
  // For a deleted file: the free clusters from its first cluster upward, as
  // many as its size needs; clusters in use are skipped.
  void GetFileClusterList(const TFileRecord& Record, TFileClusterList& List) override;
  std::uint32_t GetSectorPerCluster() override { return static_cast<std::uint32_t>(DiskInfo.SectoerPerCluster); }
  // Whether some of Count clusters from Cluster lie past the end of what
  // the device or image holds of the volume.
  bool PastTheEnd(std::uint64_t Cluster, std::uint64_t Count);
  // Whether recovery reads a found file whole, on a whole volume or one cut
  // short: its first cluster is free and held, and so are the clusters
  // recovery reads of it (GetFileClusterList), as many as its size needs.
  // Such a file is Good, any other Poor.
  bool Recoverable(const TFileRecord& Record);
  // The FAT entry when it is below EndOfChain, else 0.
  std::uint64_t NextCluster(std::uint64_t Cluster);

  // The highest cluster number of the volume (0 before ReadDiskInfo):
  // clusters run from 2 to here.
  std::uint64_t LastCluster() const { return FLastCluster; }
  bool IsCluster(std::uint64_t Cluster) const { return Cluster >= 2 && Cluster <= FLastCluster; }

  // Finds the deleted files of the volume, walking its folders breadth-first
  // from the root (RootStart) at every depth (the root being level 1); only
  // a folder whose path as shown (with the drive and the closing "\") would
  // be longer than MaxPathChars characters is listed and not read. Every
  // folder and deleted file found is added to FileList, each referring to
  // its folder, made once; deleted files also go to OnFileFound. A live folder's chain is read to
  // its end, each cluster once by the live folders; a deleted folder reads
  // only free clusters, each once by the deleted folders. A deleted folder
  // whose first cluster is in use now lists nothing: that cluster belongs to
  // a live file or folder. On a volume cut short the status texts say so
  // first, and name each folder that lies past the end (not read) or whose
  // chain runs past it (read in part).
  void ScanFolder(std::uint64_t Root);
  // Reads one folder (a first cluster, or RootStart for the fixed root of
  // FAT12/16) and adds its folders and deleted files to FileList; the result
  // is the number of records added. Loading ends at a cluster that a folder
  // of the same kind (live or deleted) has loaded before in this scan, and a
  // deleted folder's at a cluster in use, so a folder that begins at one
  // adds nothing. Its records lie in Folder (closed when it is not).
  int ParseDirCluster(std::uint64_t Start, bool FolderDeleted, std::uint32_t Level, PFoundFolder Folder);
  // Whether 512 bytes look like a sector of a folder; FirstEntryFailed tells
  // that it was the sector's first entry that did not.
  bool IsDirSector(std::span<const std::uint8_t> Sector, bool& FirstEntryFailed);
  // Whether a 32-byte entry is a plausible short-name entry.
  bool IsValidDirEntry(std::span<const std::uint8_t> Entry);
  // The long name stored in the slots before the entry at Pos of the folder
  // buffer, looking back at most BytesBefore bytes.
  bool ReadLongName(std::size_t Pos, std::size_t BytesBefore, std::string& Name);
  // Whether a record before position Index of FileList has the same first
  // cluster and display name.
  bool AlreadyScanned(const TFileRecord& Record, int Index);

  // The folder being read: its sectors as loaded.
  const std::vector<std::uint8_t>& DirBuffer() const { return FDirBuffer; }
  // Sectors the walk may still load: the volume's size in all, as far as
  // its device or image holds it.
  std::uint64_t WalkBudget() const { return FWalkBudget; }
  // Whether the walk has loaded the cluster into a folder's buffer, as part
  // of a live folder or of a deleted one.
  bool Walked(std::uint64_t Cluster) const {
    return FWalkedLive.count(Cluster) > 0 || FWalkedDeleted.count(Cluster) > 0;
  }

private:
  int ParseFolder(std::uint64_t Start, bool FolderDeleted, std::uint32_t Level, PFoundFolder Folder, bool FixedRoot);
  // Loads a folder into FDirBuffer; false when it holds no entries at all.
  bool LoadFolder(std::uint64_t Start, bool FolderDeleted, bool FixedRoot);
  // Whether a folder of the kind may load the cluster into its buffer.
  bool MayLoad(std::uint64_t Cluster, bool FolderDeleted);
  bool LoadCache(std::uint64_t FatSector);
  // The walk's budgets for a whole scan of the volume as far as its device
  // or image holds it: its sectors for loading folders (FWalkBudget) and a
  // FAT look-up per cluster for walking the clusters of files
  // (FFreeWalkBudget).
  void ResetWalkBudgets();
  // The clusters recovery reads of a deleted file, in order, into List
  // (when given): the free ones from its first cluster upward, as many as
  // its size needs, none past cluster Last. True when they are all there (an
  // empty list for a size of 0); false, with an empty list, when a file with
  // data begins at a number that is no cluster (0, 1, past the last). With
  // Last the volume's last cluster, List is GetFileClusterList's. Without
  // List (a file's condition, its first cluster known to be free) the
  // answer costs little: false at once when it needs more clusters
  // than there are from the first one to Last; else the clusters are
  // looked up while they are free one after another (while the scan's
  // budget for that lasts), and past the first one in use the free ones up
  // to Last are counted (FreeClusters).
  bool FileClusters(const TFileRecord& Record, std::uint64_t Last, TFileClusterList* List);
  // The last cluster whose sectors the device or image holds (the last
  // cluster of a whole volume); 1 when it holds none.
  std::uint64_t LastHeldCluster() const;
  // The free clusters from First to Last (2 <= First <= Last <= the last
  // cluster): at most one block's clusters looked up, the rest from the
  // index, built over clusters 2 to Last the first time it is asked for
  // that Last.
  std::uint64_t FreeClusters(std::uint64_t First, std::uint64_t Last);
  std::string FATKey(const TFileRecord& Record) const;

  std::uint64_t FFATSectors = 0;  // size of one FAT
  std::uint64_t FLastCluster = 0;
  std::vector<std::uint8_t> FFatCache;
  std::uint64_t FCacheStart = 0;
  bool FCacheEmpty = true;
  std::vector<std::uint8_t> FDirBuffer;
  std::uint64_t FWalkBudget = 0;
  // The live folder last loaded (or the fixed root) ended past the end of
  // the volume.
  bool FFolderCut = false;
  // Clusters loaded into a folder's buffer during the scan, by live folders'
  // chains and by deleted folders: each is read at most once by each kind.
  std::unordered_set<std::uint64_t> FWalkedLive;
  std::unordered_set<std::uint64_t> FWalkedDeleted;
  // Keys (first cluster, display name) of FileList's records before FKeysUpTo.
  std::unordered_set<std::string> FKeys;
  int FKeysUpTo = 0;
  // The free-cluster index: FFreeFrom[B] is the number of free clusters
  // from block B (clusters B * FreeIndexBlock on) to FFreeLast; one entry
  // more than the blocks, 0. Empty (FFreeLast 0) until first asked for.
  std::vector<std::uint32_t> FFreeFrom;
  std::uint64_t FFreeLast = 0;
  // FAT look-ups that FileClusters may still spend on walking the clusters
  // of files during a scan: as many as the clusters held. Past them the
  // free clusters are counted from the index, so a scan of many files over
  // the same clusters costs no more than two passes over the FAT and a
  // block's look-ups a file.
  std::uint64_t FFreeWalkBudget = 0;
};

// A FAT date and time (local) as a date-time; false when they don't convert.
bool FATDateTimeToDateTime(std::uint16_t Date, std::uint16_t Time, TDateTime& Result);
// The 11 bytes of a short name, joined as "NAME.EXT" (see JoinShortName),
// with bytes from 0x80 up read in code page 850, the OEM code page FAT
// tools write short names in by default. A first byte 0x05 stands for 0xE5.
std::string ShortNameToUtf8(std::span<const std::uint8_t> Name11);
