// The NTFS reader: the boot sector, MFT records through a read-ahead cache
// with the update-sequence fix-up, the attributes that describe a file, run
// lists, the cluster bitmap, the search for deleted files and the reading of
// resident and compressed data.
//
// Everything read from the volume is untrusted: records, attributes, run
// lists and compressed data are read through TLEReader and checked against
// the buffer they point into. A malformed record is parsed as far as it is
// sound; the rest of it is passed over.
//
// Sectors are 512 bytes; an MFT record is always 1,024 bytes (two sectors).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "FSCommon.h"

constexpr std::size_t NtfsSectorSize = 512;
constexpr std::size_t MftRecordSize = 1024;
constexpr std::uint32_t MftRecordSectors = MftRecordSize / NtfsSectorSize;
// The read-ahead window of MFT sectors.
constexpr std::uint32_t MftCacheSectors = 1000;
// Clusters of one compression unit.
constexpr std::uint32_t CompressionUnitClusters = 16;

// In a TFileClusterList from TNTFSBase::GetFileClusterList, a cluster of a
// sparse run (a hole) is SparseCluster (FSCommon.h): it reads as zeros.

// One run of a decoded run list.
struct TNTFSDataRun {
  std::uint64_t Start = 0;   // first cluster; a sparse run carries the previous run's start
  std::uint64_t Length = 0;  // clusters
  bool Sparse = false;       // stored without offset bytes: no clusters on the volume
};

// A decoded run list.
struct TNTFSDataRunsList {
  std::uint64_t TotalSize = 0;  // sum of all run lengths, in clusters
  std::uint32_t RecNum = 0;     // number of runs
  std::vector<TNTFSDataRun> RecList;
  bool Damaged = false;  // decoding stopped at a malformed run: the list is damaged
};

// Where an MFT record lies: the sectors of its first and second half (1,024
// bytes, two sectors). Both are NoSector when the record cannot be placed.
struct TMftRecordPlace {
  std::uint64_t First = ~std::uint64_t{0};
  std::uint64_t Second = ~std::uint64_t{0};
};

// The sequence numbers of a parsed record: its own, and the one its
// reference to its parent folder gives (0 when it has no name). A reference
// whose sequence number is not the record's names a file or folder that the
// record held before.
struct TMftSequences {
  std::uint16_t Sequence = 0;
  std::uint16_t ParentSequence = 0;
};

// The unnamed $DATA attribute of the record in the record buffer.
struct TNTFSDataAttribute {
  bool Resident = false;
  bool Compressed = false;
  std::uint64_t DataSize = 0;       // resident: value length; else the real size
  std::vector<std::uint8_t> Bytes;  // resident: the value; else the run-list bytes
};

class TNTFSCompressedData;

class TNTFSBase : public TXFileSystem {
  friend class TNTFSCompressedData;

public:
  TNTFSBase();

  // --- Volume and scan

  // Reads sector 0: bytes per sector, sectors per cluster, the first
  // clusters of the MFT and of its mirror, the total sectors and the OEM
  // text, and with them the volume's size (DescribedSectors, HeldSectors).
  // True if the sector could be read.
  bool ReadBootSector();
  // The whole search for deleted files: a first pass over records 0-15 for
  // $MFT and $Bitmap, then every record of $MFT's data, up to a sparse run
  // and no more sectors than the device holds of the volume in all. Record
  // n is the 1,024 bytes at n * 1,024 of that data, wherever the runs put
  // them (RecordPlace): a record whose halves lie in two runs (clusters of
  // 512 bytes, a run of odd length) is read from both. A record is held
  // when both its sectors lie on what the device holds, whole clusters or
  // not. Record 0 that is not a sound $MFT record (ReadMftRecordZero) is
  // read from its copy at the start of $MFTMirr. Each deleted, named file
  // that passes the scan filter goes to OnFileFound; progress to OnStatus.
  // True when $MFT was found with its runs (the second pass ran); false
  // when neither record 0 nor its copy is sound, and also when the boot
  // sector gives sectors of other than 512 bytes, or places the MFT outside
  // the volume (ScanFailure says so then). Without a readable $Bitmap the
  // second pass still runs and every file's Condition is left not
  // determined (2). On a volume cut short the status texts say so first;
  // the records the device holds are scanned, in every run, and a file
  // whose data reaches past the end is Poor.
  bool ScanMft();
  // Empty, or why ScanMft could not scan the volume, as a message for the
  // user: its MFT lies outside the volume (the boot sector is damaged) or
  // past the end of a volume cut short.
  std::string ScanFailure;
  // Visits Records records from FirstRecordNo, each where RecordPlace puts
  // it; a record not held (RecordHeld) is passed over and the next keeps its
  // number. Progress never passes 100%. Result: Stop.
  bool ScanMftRange(std::uint64_t FirstRecordNo, std::uint64_t Records);
  // The folder of a parent record, referred to with sequence number
  // Sequence (0: any): the root, RootPath + "\", for the system records 1 to
  // 16 (the root among them); none when the record can't be read; else the
  // folder, with the drive, however deep: its parent's path + its name + "\"
  // (the name taken from an extension record where the base record holds
  // none). A folder that cannot be named is unknown,
  // RootPath + "\$UnknownFolders\Folder_nnnnnn\": its record now holds no
  // folder, or another folder than the reference names (FolderFits), or no
  // name is found for it, or it is among its own ancestors, or its path,
  // with the drive and the closing "\", would pass MaxPathChars characters;
  // so is an ancestor whose record can't be read. Each folder's record is
  // read once per scan, and each folder made once.
  PFoundFolder BuildFolderPath(std::uint64_t RecordNo, std::uint16_t Sequence = 0);

  // --- Data of found files

  // The resident $DATA value of record RecordNo, copied into Buffer;
  // Size := its length. False (Size unchanged) when the data isn't resident,
  // the record can't be read, or Buffer is too small; a value never exceeds
  // MftRecordSize bytes.
  bool ReadResidentData(std::uint64_t RecordNo, std::span<std::uint8_t> Buffer, std::size_t& Size);
  // The bytes of the compressed file of record RecordNo that its data
  // holds: its data size, but no more than a read of its runs gets whole
  // from the volume (CompressedClustersOnVolume), 16 clusters to a
  // compression unit. 0 when the record isn't a compressed, non-resident
  // file.
  std::uint64_t CompressedDataSize(std::uint64_t RecordNo);
  // The decompressed data of the compressed file of record RecordNo,
  // CompressedDataSize bytes of it; Buffer must hold at least that many.
  // Buffer takes whole units while they fit (the last unit's bytes after the
  // data size included); whatever lies beyond them becomes zeros. Sparse
  // units (holes) read as zeros. False when the record isn't a compressed,
  // non-resident file, Buffer is too small, or a unit's clusters cannot be
  // read or hold malformed LZNT1 data: lost data is never given as zeros.
  bool ReadCompressedFile(std::uint64_t RecordNo, std::span<std::uint8_t> Buffer);
  // The compressed data of the file of record RecordNo, read one unit
  // at a time (see TNTFSCompressedData); none when the record isn't a
  // compressed, non-resident file.
  std::unique_ptr<TNTFSCompressedData> OpenCompressedFile(std::uint64_t RecordNo);
  // A stream reads no compressed file whose CompressedDataSize is larger
  // than this: the sparse units a record may claim cost nothing on the
  // volume, and a copy of them would be endless zeros.
  static constexpr std::uint64_t MaxCompressedSize = std::uint64_t{1} << 30;

  // --- Records

  // The record at Place into RecordBuffer through the read-ahead window,
  // with the fix-up: each half from its own sector, from the window when it
  // holds it. True if the sectors could be read (whatever they hold).
  bool ReadMftRecord(const TMftRecordPlace& Place);
  // The record whose halves are Sector and the sector after it.
  bool ReadMftRecord(std::uint64_t Sector) { return ReadMftRecord(Contiguous(Sector)); }
  // The same, reading the record's sectors directly.
  bool ReadMftRecordDirect(const TMftRecordPlace& Place);
  bool ReadMftRecordDirect(std::uint64_t Sector) { return ReadMftRecordDirect(Contiguous(Sector)); }
  // Where MFT record RecordNo lies: its first half at sector 2n of $MFT's
  // data, its second at 2n + 1 (MftDataSector), over the runs as far as
  // they are known. Before they are (records 0 to 15 lie in the first run)
  // the records follow the MFT's first cluster. Every read of a record by
  // its number goes through this.
  TMftRecordPlace RecordPlace(std::uint64_t RecordNo);
  // The first sector of MFT record RecordNo; NoSector when it lies in a
  // sparse run of $MFT or cannot be counted in 64 bits.
  std::uint64_t RecordSector(std::uint64_t RecordNo) { return RecordPlace(RecordNo).First; }
  // Whether both halves of the record at Place lie on what the device holds.
  bool RecordHeld(const TMftRecordPlace& Place) const;
  // The sector that holds sector Index of $MFT's data: NoSector in a sparse
  // run or where it cannot be counted in 64 bits. Past the runs (or before
  // they are known) the sectors follow the MFT's first cluster.
  std::uint64_t MftDataSector(std::uint64_t Index);
  // Calls Visit(Run, FirstSector, Sectors) for each run of MftRuns in order:
  // FirstSector is the place of the run's first sector in $MFT's data (the
  // sectors of all runs before it, held or not), Sectors the run's length in
  // sectors. Ends when Visit returns false or the places no longer fit in
  // 64 bits.
  template <typename TVisit>
  void ForEachMftRun(TVisit&& Visit);
  // Reads and parses record RecordNo, its sequence numbers into Sequences;
  // false if unreadable or no "FILE" record.
  bool ReadParentRecord(std::uint64_t RecordNo, TFileRecord& Record, TMftSequences& Sequences);
  // Parses RecordBuffer into Record and its sequence numbers into
  // Sequences; false (both untouched) without "FILE".
  bool ParseMftRecord(TFileRecord& Record, TMftSequences& Sequences);
  bool ParseMftRecord(TFileRecord& Record) {
    TMftSequences Sequences;
    return ParseMftRecord(Record, Sequences);
  }
  // The unnamed $DATA attribute of RecordBuffer; false (Data untouched)
  // without "FILE".
  bool FindDataAttribute(TNTFSDataAttribute& Data);
  // Decodes a run list. Fresh empties List first, else the runs are added
  // after its last. Decoding ends at a 0 header, at the end of the bytes, or
  // at the first malformed run (no or more than 8 length bytes, more than 8
  // offset bytes, a length of 0, bytes missing, a start before cluster 0 or
  // a total that overflows): List is then Damaged.
  static void DecodeDataRuns(std::span<const std::uint8_t> Bytes, bool Fresh, TNTFSDataRunsList& List);
  // Reads every run of List, in order, into Buffer (sparse runs as zeros).
  // True if every read succeeded and Buffer held them all.
  bool ReadRunData(const TNTFSDataRunsList& List, std::span<std::uint8_t> Buffer);
  // Loads $Bitmap from its runs (at most the bytes the volume's clusters
  // need). False, with the bitmap left empty, when it cannot be read whole.
  bool LoadBitmap(const TNTFSDataRunsList& List);

  // --- TXFileSystem

  std::uint32_t ClusterStatus(std::uint64_t Cluster) override;
  // NoSector when the sector cannot be counted in 64 bits.
  std::uint64_t ClusterToSector(std::uint64_t Cluster) override;
  // A sector that no read reaches: what a sector number that would not fit
  // in 64 bits becomes.
  static constexpr std::uint64_t NoSector = ~std::uint64_t{0};
  // The clusters of a found file's data in file order: one entry per cluster,
  // SparseCluster (-1) for each cluster of a sparse run, or for resident data
  // the single entry MftSector. The list ends at the data size (rounded up
  // to whole clusters), at the volume's cluster count, and before a run that
  // lies outside the volume. For a compressed file the entries are the
  // clusters as stored; ReadCompressedFile reads such files.
  void GetFileClusterList(const TFileRecord& Record, TFileClusterList& List) override;
  std::uint32_t GetSectorPerCluster() override;
  // For TXFileStream: resident data (Clusters holds the record's sector) is
  // the resident value of the record by its number, in a buffer of at least
  // one cluster.
  bool LoadBufferedData(const TFileRecord& Record, const TFileClusterList& Clusters,
                        std::vector<std::uint8_t>& Data) override;
  // For TXFileStream: the compressed data of the record by its number,
  // CompressedDataSize + 4,096 bytes (see TNTFSCompressedData); none when
  // the record holds no compressed data or more than MaxCompressedSize.
  std::unique_ptr<TFileDataSource> OpenCompressedData(const TFileRecord& Record) override;

  // --- Times

  // A FILETIME (100 ns since 1601-01-01) as days since 1899-12-30.
  static TDateTime FileTimeToDays(std::uint64_t FileTime);
  // Minus the local zone's standard-time bias, in days.
  static TDateTime TimeZoneBiasDays();

  // --- State

  std::array<std::uint8_t, MftRecordSize> RecordBuffer{};
  std::vector<std::uint8_t> MftCache;  // MftCacheSectors sectors
  std::uint64_t MftCacheStart = 0;     // first sector in MftCache; 0 = empty
  TNTFSDataRunsList MftRuns;
  std::vector<std::uint8_t> ClusterBitmap;
  TDateTime TimeZoneBias = 0;
  std::string RootPath;  // "C:" for drive C

  std::uint32_t BytesPerSector = 0;
  std::uint32_t SectorsPerCluster = 0;
  std::uint64_t MftLcn = 0;
  std::uint64_t MftMirrLcn = 0;
  std::uint64_t TotalSectors = 0;
  std::string OemText;

  bool FirstPass = false;
  bool MftFound = false;
  bool BitmapFound = false;   // $Bitmap was found and read whole
  bool DecodeMftRuns = false;
  std::uint64_t ProgressCount = 0;
  std::uint64_t ProgressTotal = 0;
  std::uint64_t RecordIndex = 0;
  std::string SectionText;

private:
  bool IsFileRecord() const;
  // RecordBuffer holds a "FILE" record whose in-use flag is set.
  bool RecordInUse() const;
  // True when both sectors of the record ended in its update sequence
  // number (and were mended).
  bool FixUp();
  static TMftRecordPlace Contiguous(std::uint64_t Sector) {
    return {Sector, Sector == NoSector ? NoSector : Sector + 1};
  }
  // Record 0 into RecordBuffer, as a sound $MFT record: a "FILE" record
  // whose fix-up holds for both sectors, with a non-resident unnamed $DATA
  // whose run list gives a run. Where record 0 is not, its copy at the
  // start of $MFTMirr (as far as the device holds it). Place := where the
  // copy read was. False when neither is sound.
  bool ReadMftRecordZero(TMftRecordPlace& Place);
  // RecordBuffer, just read, holds a sound $MFT record (see ReadMftRecordZero).
  bool MftRecordSound();
  // Calls Visit(type, attribute) for each attribute of RecordBuffer until the
  // end marker or the first unsound attribute.
  template <typename TVisit>
  void WalkAttributes(TVisit&& Visit);
  void ParseAttributeList(std::span<const std::uint8_t> Attribute);
  bool ReadPlacedRecord(std::uint64_t RecordNo);  // RecordHeld and ReadMftRecordDirect
  // The entries of an $ATTRIBUTE_LIST attribute, resident or not (at most
  // MaxBytes of a non-resident one); none when they cannot be read.
  std::vector<std::uint8_t> AttributeListEntries(std::span<const std::uint8_t> Attribute, std::uint64_t MaxBytes);
  // Where a folder's base record holds no $FILE_NAME, or only a DOS name:
  // the name and parent that an extension record named by its
  // $ATTRIBUTE_LIST gives (one that names RecordNo as its base record); a
  // DOS name already taken gives way only to a long name. False when the
  // record has no name.
  bool NameFromExtension(std::uint64_t RecordNo, TFileRecord& Record, TMftSequences& Sequences);
  // Whether the record in RecordBuffer has $FILE_NAMEs, all of them DOS-only.
  bool HoldsOnlyDosName();
  // Whether Count sectors from First lie on what the device holds of the volume.
  bool SectorsHeld(std::uint64_t First, std::uint64_t Count) const;
  // Whether the MFT's sectors (Count from First) lie on the volume; if not,
  // ScanFailure says where they lie.
  bool MftHeld(std::uint64_t First, std::uint64_t Count);
  // Clusters of the volume: the smaller of the boot sector's and the device's size.
  std::uint64_t VolumeClusters() const { return FVolumeClusters; }
  // The clusters of Run from its first that lie on the volume, as far as
  // the device holds it: 0 for a sparse run or one that begins past the end.
  std::uint64_t ClustersOnVolume(const TNTFSDataRun& Run) const;
  // The leading runs of List that add up to at most MaxClusters, the last
  // one shortened to fit; each must lie on the volume as far as it is kept
  // (ClustersOnVolume), else the list ends before it. A sparse run ends the
  // list unless AllowSparse.
  TNTFSDataRunsList RunsOnVolume(const TNTFSDataRunsList& List, std::uint64_t MaxClusters, bool AllowSparse) const;
  // Calls Visit(Run) for each run that RunsOnVolume keeps, as it keeps it;
  // the result is the clusters kept.
  template <typename TVisit>
  std::uint64_t VisitRunsOnVolume(const TNTFSDataRunsList& List, std::uint64_t MaxClusters, bool AllowSparse,
                                  TVisit&& Visit) const;
  // The clusters of compressed data of DataClusters clusters, from the
  // first of List, that a read of its whole compression units gets from the
  // volume. Each run gives the clusters of it that lie on the volume
  // (ClustersOnVolume); the rest of it is missing. A unit reads when none of
  // the clusters it needs is missing: a compressed unit (LZNT1 data followed
  // by sparse clusters) all its stored clusters, as its data cannot be
  // decoded in part; a unit stored as it is those up to the data's end, and
  // it reads up to its first missing cluster. The result ends where the
  // first unit that does not read begins, or at that cluster; past the runs
  // nothing is read.
  std::uint64_t CompressedClustersOnVolume(const TNTFSDataRunsList& List, std::uint64_t DataClusters) const;
  // The same, calling Visit(Run) for each piece of a run that the read takes
  // from the volume, up to the first missing cluster.
  template <typename TVisit>
  std::uint64_t VisitCompressedRunsOnVolume(const TNTFSDataRunsList& List, std::uint64_t DataClusters,
                                            TVisit&& Visit) const;
  // The clusters Bytes of data take, the last one in part.
  std::uint64_t ClustersOf(std::uint64_t Bytes) const;
  bool ReadClusters(std::uint64_t Cluster, std::uint64_t Count, std::span<std::uint8_t> Buffer);
  // The condition of a deleted file's non-resident data (Runs decoded from
  // Data, FirstCluster the first run's start). Poor when the run list is
  // Damaged, or some run reaches past the end of the volume its boot sector
  // describes: the record is damaged, whatever the data size needs of that run. Good when recovery reads the
  // data whole and every cluster it reads is free: the clusters of the data
  // size (of a compressed file, its whole compression units), a sparse run
  // reading none. Poor when recovery cannot read the data whole (the runs
  // end before it does, lie past the end of the volume or of what its
  // device holds, or a compressed file is too large for the stream) or some
  // of those clusters are in use. Not determined when the bitmap was not
  // read or does not reach them. Data of size 0 reads nothing: its first
  // cluster decides, as far as the bitmap tells. On a volume cut short the
  // clusters recovery reads are those that VisitRunsOnVolume keeps of a plain
  // file, and that VisitCompressedRunsOnVolume takes of a compressed one, as
  // the stream reads them.
  std::uint8_t DataCondition(const TNTFSDataAttribute& Data, const TNTFSDataRunsList& Runs, std::uint64_t FirstCluster) const;
  // Whether some of Count clusters from First are in use by the bitmap,
  // looked at 64 at a time; Beyond is set when some of them lie past the
  // bitmap's end (those are not looked at).
  bool ClustersInUse(std::uint64_t First, std::uint64_t Count, bool& Beyond) const;
  // Record RecordNo as a compressed file: the bytes its data holds (see
  // CompressedDataSize), the bytes it states (Stated) and all its runs, on
  // the volume or not.
  bool ReadCompressedRuns(std::uint64_t RecordNo, std::uint64_t& DataSize, std::uint64_t& Stated,
                          TNTFSDataRunsList& Runs);

  // A folder met while building paths: how its path is made.
  struct TFolder {
    enum : std::uint8_t { Named, Unknown, Unread } Kind = Unknown;
    std::uint64_t Parent = 0;          // Named: the parent folder's record
    std::uint16_t ParentSequence = 0;  // Named: the sequence number the reference to it gives
    std::uint16_t Sequence = 0;        // Named: the record's sequence number
    bool InUse = false;                // Named: the folder is live
    std::string Name;           // Named: its name
    std::size_t Chars = 0;      // UTF-16 characters of its path, without the closing "\"
    PFoundFolder Node;          // as BuildFolderPath gives it, once made
  };
  // The folder of record RecordNo (not a system record), its ancestors
  // resolved first, each record read once per scan.
  TFolder& ResolveFolder(std::uint64_t RecordNo);
  // Whether a reference with sequence number Expected (0: any) names the
  // folder: its record's number is the same, or one more once the folder is
  // deleted (the number grows as a record is freed). Any other is a folder
  // the record held before or after: the one the reference named is gone.
  static bool FolderFits(std::uint16_t Expected, const TFolder& Folder);
  // The folder node of a resolved folder, made once, after those of its
  // ancestors that are not made yet.
  PFoundFolder FolderNodeOf(std::uint64_t RecordNo);
  // The root's folder node, and the unknown folder of a record and the one
  // of the files whose folder can't be read, each made once per scan.
  PFoundFolder RootFolder();
  PFoundFolder UnknownFolderNode(std::uint64_t RecordNo);
  PFoundFolder OtherFolderNode();
  // Forgets the folders of the scan: the nodes stay with the records that
  // refer to them.
  void ClearFolders();
  std::string UnknownFolderPath(std::uint64_t RecordNo) const;
  TFolder UnknownFolder(std::uint64_t RecordNo) const;

  // Copies Count sectors from Sector into Into through the read-ahead
  // window, loading it at Sector when it does not hold them.
  bool ReadThroughCache(std::uint64_t Sector, std::uint32_t Count, std::span<std::uint8_t> Into);

  std::uint32_t FMftCacheCount = 0;  // sectors valid in MftCache
  std::uint64_t FVolumeClusters = 0;
  bool FFixedUp = false;  // the record last read passed its fix-up in both sectors
  // Where MftDataSector found the last sector it was asked for: valid only
  // while the scan's second pass runs, when MftRuns stays as it is.
  struct {
    bool Valid = false;
    std::size_t Run = 0;
    std::uint64_t First = 0;  // the run's first sector in $MFT's data
  } FRunHint;
  // The folders met during a scan, by record number.
  std::unordered_map<std::uint64_t, TFolder> FFolders;
  // The folder nodes of the scan that no TFolder keeps.
  PFoundFolder FRootNode, FUnknownNode, FOtherNode;
  std::unordered_map<std::uint64_t, PFoundFolder> FUnknownNodes;
};

template <typename TVisit>
void TNTFSBase::ForEachMftRun(TVisit&& Visit) {
  std::uint64_t First = 0;
  for (const TNTFSDataRun& Run : MftRuns.RecList) {
    const std::uint64_t Sectors = ClusterToSector(Run.Length);
    if (!Visit(Run, First, Sectors) || Sectors == NoSector || __builtin_add_overflow(First, Sectors, &First)) break;
  }
}

// The data of a compressed file, decompressed one compression unit (16
// clusters) at a time as it is read; only the unit last read is kept. Unit k
// is the clusters 16k to 16k + 15 of the runs: all on the volume, it is stored
// as it is; ending in sparse clusters, the clusters before them hold its LZNT1
// data (the usual form: a run of L clusters and a sparse partner run of
// 16 - L); all sparse, or past the runs, it is zeros. Runs may span units:
// contiguous units are often stored as one run.
//
// The data is DataSize bytes, followed by 4,096 bytes that a read may reach
// too: the rest of the last unit's bytes, then zeros. A unit whose clusters
// cannot be read or hold malformed LZNT1 data fails every read that reaches
// it: lost data is never given as zeros. Nor is what the record states past
// DataSize (where the runs or the volume end before): a read that reaches it
// fails.
//
// On a volume cut short, a run gives the clusters of it that lie on the
// volume (TNTFSBase::ClustersOnVolume); the rest of it is missing. A unit
// stored as it is reads up to its first missing cluster, zeros after it, and
// fails when the data needs that cluster; a compressed unit with stored
// clusters missing is never decoded: it fails. The data size ends before
// any such unit (CompressedClustersOnVolume).
class TNTFSCompressedData : public TFileDataSource {
public:
  // Stated: the data size the record gives, DataSize or more.
  TNTFSCompressedData(TNTFSBase& FileSystem, const TNTFSDataRunsList& Runs, std::uint64_t DataSize,
                      std::uint64_t Stated);

  std::uint64_t DataSize() const { return FDataSize; }
  std::uint64_t UnitBytes() const { return FUnitBytes; }
  // DataSize + 4,096.
  std::uint64_t Size() const override;
  bool Read(std::uint64_t Position, std::span<std::uint8_t> Dest) override;
  // The bytes of unit Index (UnitBytes of them), or an empty span for a
  // unit of zeros; valid until the next call. False when its clusters cannot
  // be read or hold malformed LZNT1 data.
  bool Unit(std::uint64_t Index, std::span<const std::uint8_t>& Bytes);

private:
  TNTFSBase& FFileSystem;
  std::vector<TNTFSDataRun> FRuns;
  std::vector<std::uint64_t> FRunEnds;  // the cluster of the data after each run
  std::uint64_t FDataSize = 0;
  std::uint64_t FStated = 0;
  std::uint64_t FClusterBytes = 0;
  std::uint64_t FUnitBytes = 0;
  std::uint64_t FDataClusters = 0;    // the clusters of DataSize
  std::vector<std::uint8_t> FStored;  // the stored clusters of a unit
  std::vector<std::uint8_t> FPlain;   // the unit last read
  std::uint64_t FPlainUnit = 0;
  bool FPlainValid = false;
  bool FPlainZero = false;
};
