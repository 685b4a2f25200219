// The found-file record and lists, the scan filter, the abstract
// file-system object and the sector and name routines that the NTFS and FAT
// readers share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SysUtils.h"

// A folder that found files lie in: the folder it lies in and its name. A
// scan makes each folder once, and the records found in it and the folders
// below it refer to it, so that what a scan holds grows with its files, its
// folders and their names, never with files x path length. A whole path is
// built where it is shown, compared or written. Never changed once made, a
// folder is handed between threads with its records.
struct TFoundFolder;
using PFoundFolder = std::shared_ptr<const TFoundFolder>;
struct TFoundFolder {
  TFoundFolder() = default;
  TFoundFolder(const TFoundFolder&) = delete;
  TFoundFolder& operator=(const TFoundFolder&) = delete;
  // Lets go of a long chain of parents one at a time, not by recursion.
  ~TFoundFolder();

  PFoundFolder Parent;      // none for the top, which names the drive
  std::string Name;         // what it adds to its parent's path
  bool Closed = true;       // its path ends in "\" after Name
  std::size_t Chars = 0;    // UTF-16 characters of its whole path
  std::uint32_t Level = 1;  // 1 for the top
};
// A folder made once: Parent's path + Name, then "\" when Closed.
PFoundFolder MakeFolder(PFoundFolder Parent, std::string_view Name, bool Closed = true);
// The whole path of a folder; "" for none. With Enough, it may stop once it
// holds more than Enough bytes: a path to be cut costs no more than the cut.
std::string FolderPathText(const TFoundFolder* Folder, std::size_t Enough = std::string::npos);
inline std::string FolderPathText(const PFoundFolder& Folder) { return FolderPathText(Folder.get()); }
// The path of the folder asked for last, kept: the files of one folder, and
// a folder after its parent, cost no more than their own names.
class TFolderPathText {
public:
  const std::string& Of(const PFoundFolder& Folder);

private:
  PFoundFolder FFolder;
  std::string FText;
};
// Folders made from whole path texts (a file image's, a test's): each "\"
// closes a folder, and what follows the last one is a folder that is not
// closed. Paths that begin alike share their folders; "" is none. Each path
// is kept whole, and its folders made one call deep each: for short paths
// (a file image holds at most 255 bytes of one).
class TFolderPaths {
public:
  PFoundFolder Get(std::string_view Path);

private:
  std::unordered_map<std::string, PFoundFolder> FMade;
};
// A folder made from one path text, sharing nothing.
PFoundFolder FolderFromPath(std::string_view Path);

// One found file, copied whole by value.
struct TFileRecord {
  std::uint32_t Id = 0;           // key of the file's entry in a file image
  std::string FileName;           // name as stored
  std::string FileExt;            // extension of FileName with the dot, or empty
  std::uint64_t FirstCluster = 0; // first data cluster
  std::uint64_t FileSize = 0;     // bytes
  TDateTime Modified = 0;         // local time
  bool Deleted = false;
  PFoundFolder Folder;            // its path always ends in "\"
  std::uint8_t Attributes = 0;    // FAT attribute byte
  bool IsDirectory = false;
  std::uint32_t FolderLevel = 0;
  std::string LongName;
  std::uint8_t Condition = 0;     // 0 Good, 1 Poor, 2 not determined
  std::int64_t MftRecordNo = 0;
  std::int64_t ParentRef = 0;     // low 48 bits of the parent reference
  bool Resident = false;          // NTFS data inside the MFT record
  std::int64_t MftSector = 0;     // first sector of the file's MFT record
  bool Compressed = false;        // LZNT1-compressed NTFS data
  std::uint32_t TreeIndex = 0;    // folder node in the user interface's tree

  // The folder's whole path, built for the one who asks.
  std::string FolderPath() const { return FolderPathText(Folder); }
};
using PFileRecord = TFileRecord*;

enum : std::uint8_t { fcGood = 0, fcPoor = 1, fcUnknown = 2 };

// One entry per cluster of a found file, in file order. For NTFS data
// stored inside the MFT record: one entry, the record's sector.
using TFileClusterList = std::vector<std::int64_t>;

// A cluster-list entry for a cluster that holds no data on the volume (a
// sparse run): it reads as zeros. Readers write this value; any negative
// entry counts as sparse.
constexpr std::int64_t SparseCluster = -1;

// What a scan keeps.
struct TScanFilter {
  bool ExcludeInternetFolders = false;
  bool ExcludeTinyFiles = false;
  bool AllTypes = true;
  std::string Extension;  // upper case, with the dot (".DOC")
};

// A list of heap copies of found records that owns them.
class TFileList {
public:
  TFileList() = default;
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;

  // Adds a heap copy of the record; the result points at the copy.
  PFileRecord Add(const TFileRecord& Record);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  PFileRecord operator[](int Index) const { return FItems[static_cast<std::size_t>(Index)].get(); }
  PFileRecord Items(int Index) const { return (*this)[Index]; }
  void Reserve(std::size_t N) { FItems.reserve(N); }
  // The owned records, for sorting in place.
  std::vector<std::unique_ptr<TFileRecord>>& Storage() { return FItems; }
  const std::vector<std::unique_ptr<TFileRecord>>& Storage() const { return FItems; }

private:
  std::vector<std::unique_ptr<TFileRecord>> FItems;
};

// The trimmed long name when not empty, else the stored name.
std::string GetDisplayName(const TFileRecord& Record);

// The user's folders that the internet-folder exclusion skips besides the
// "Content.IE" cache folders; the application fills them from its settings.
struct TInternetFolders {
  std::string Cookie;
  std::string History;
  std::string Recent;
};
void SetInternetFolders(const TInternetFolders& Folders);
TInternetFolders GetInternetFolders();

class TXFileSystem;
// Whether the filter keeps the record. WithPathTest: also whether its folder
// is not an internet folder the filter leaves out; that is asked once per
// folder while the records of one folder follow each other.
bool PassesScanFilter(const TXFileSystem& FS, const TFileRecord& Record, bool WithPathTest);

using TFileFoundEvent = std::function<void(TFileRecord&)>;
using TStatusEvent = std::function<void(const std::string&)>;

// Data of a found file that its reader produces itself, a piece at a time,
// instead of the stream reading the file's clusters (NTFS compressed data).
class TFileDataSource {
public:
  TFileDataSource() = default;
  virtual ~TFileDataSource() = default;
  TFileDataSource(const TFileDataSource&) = delete;
  TFileDataSource& operator=(const TFileDataSource&) = delete;

  // Bytes a read may reach, from the file's first byte.
  virtual std::uint64_t Size() const = 0;
  // Dest.size() bytes from Position into Dest. False when they reach past
  // Size or some of them cannot be produced (Dest may then hold part of them).
  virtual bool Read(std::uint64_t Position, std::span<std::uint8_t> Dest) = 0;
};

// The abstract reader of one volume.
class TXFileSystem {
public:
  TXFileSystem() = default;
  virtual ~TXFileSystem() = default;
  TXFileSystem(const TXFileSystem&) = delete;
  TXFileSystem& operator=(const TXFileSystem&) = delete;

  std::uint8_t DriveNumber = 0;  // A = 1
  TFileList FileList;
  TScanFilter ScanFilter;

  // Set (from any thread) to end the scan loops. The scans never clear it,
  // so a Stop given before a scan gets going holds; whoever starts a scan
  // with a reader that was stopped before clears it first.
  std::atomic<bool> Stop{false};
  TFileFoundEvent OnFileFound;
  TStatusEvent OnStatus;
  // The volume's size in sectors of 512 bytes as its boot sector describes
  // it, and how many of them its device or image holds (never more); the
  // reader sets both when it reads the boot sector. A device or image that
  // ends before the volume does leaves it cut short: what lies past the end
  // cannot be found or read.
  std::uint64_t DescribedSectors = 0;
  std::uint64_t HeldSectors = 0;
  bool CutShort() const { return HeldSectors < DescribedSectors; }

  // Called by the scan loops between records and reads, so that whoever runs
  // the scan can pass on what was found when it is due, also while nothing
  // new turns up for a long stretch of the volume.
  std::function<void()> OnPoll;

  // The folder the scan filter last looked at, and whether it is an
  // internet folder (PassesScanFilter).
  mutable PFoundFolder FilterFolder;
  mutable bool FilterFolderLeftOut = false;

  // 0 when the cluster is free.
  virtual std::uint32_t ClusterStatus(std::uint64_t Cluster) = 0;
  virtual std::uint64_t ClusterToSector(std::uint64_t Cluster) = 0;
  virtual void GetFileClusterList(const TFileRecord& Record, TFileClusterList& List) = 0;
  virtual std::uint32_t GetSectorPerCluster() = 0;

  // Data of a found file kept inside its MFT record (NTFS resident data),
  // loaded whole for a TXFileStream. Data receives every byte the stream may
  // deliver, from the file's first byte. The stream asks only for a record
  // with Resident set and a one-entry cluster list (Clusters). False when the
  // reader has no such data or could not load it: the stream's reads then
  // fail. This reader has none.
  virtual bool LoadBufferedData(const TFileRecord& Record, const TFileClusterList& Clusters,
                                std::vector<std::uint8_t>& Data) {
    return false;
  }
  // The stored-compressed data of a found file (Compressed set, Resident
  // clear) for a TXFileStream, which reads it through the source a piece at a
  // time. The source refers to this reader, which must outlive it. None when
  // the reader has no such data or cannot read the file's runs: the stream's
  // reads then fail. This reader has none.
  virtual std::unique_ptr<TFileDataSource> OpenCompressedData(const TFileRecord& Record) { return nullptr; }
};

// One sector of the object's drive.
bool ReadSector(TXFileSystem& FS, std::uint64_t Sector, std::span<std::uint8_t> Buffer);
// Count sectors of the object's drive; the count is taken modulo 65,536.
bool MReadSector(TXFileSystem& FS, std::uint64_t FirstSector, std::uint32_t Count, std::span<std::uint8_t> Buffer);
// The sectors of 512 bytes a volume whose boot sector counts Claimed of them
// can have on the drive: no more than its device or image holds (Claimed
// when that size cannot be had).
std::uint64_t SectorsOnDrive(std::uint8_t DriveNumber, std::uint64_t Claimed);

enum : int { fsNone = 0, fsNTFS = 1, fsFAT = 2 };
// 0 none, 1 NTFS, 2 FAT. A drive whose first sector names neither counts as
// FAT when removable, as none when a CD-ROM drive, else as NTFS.
int CheckDiskFileSystem(std::uint8_t DriveNumber);
// The drive kind (platform DRIVE_* value) of the drive's root folder.
unsigned GetDiskDriveType(std::uint8_t DriveNumber);

// Empty when the drive can be opened and its first sector read; else a
// message for the user that names the drive and the device or image file it
// stands for, and says why it cannot be read and what to do about it.
std::string CheckVolumeReadable(std::uint8_t DriveNumber);
// Empty unless the reader's volume is cut short; else says so for the user:
// where the volume ends, of how much its file system describes (in MB of
// 1,048,576 bytes, or in KB of 1,024 where the two would read alike in MB),
// and that what lies past the end cannot be found or recovered. A scan puts
// it in its status texts and its done text.
std::string CutShortText(const TXFileSystem& FS);
// "Drive K: (/path/of/the/image)", or without the path when the letter
// stands for nothing: how messages for the user name a drive.
std::string DriveText(std::uint8_t DriveNumber);

// The message for a readable drive whose reader could not start (no $MFT, no
// usable FAT boot sector): its boot sector gives another sector size than
// 512 bytes, or it is a whole disk with a partition table, or it holds no
// NTFS or FAT volume at all.
std::string NoVolumeText(std::uint8_t DriveNumber);
// What the first sector of a drive tells: the file system its boot sector
// names (fsNTFS, fsFAT, fsNone) with the sector size it gives, or a
// partition table (a whole disk).
struct TBootSectorKind {
  int FileSystem = fsNone;
  std::uint32_t BytesPerSector = 0;  // as the boot sector gives it
  bool PartitionTable = false;
};
TBootSectorKind ClassifyBootSector(std::span<const std::uint8_t> Sector);

// A UTF-16LE name as UTF-8; units 0x0000, 0x0001 and 0xFFFF drop out.
std::string WideNameToAnsi(std::span<const std::uint8_t> Bytes);
// The 11 name bytes of a FAT directory entry as "NAME.EXT".
std::string JoinShortName(std::span<const std::uint8_t> Name11);
// Decimal text left-padded with "0" to at least 6 characters.
std::string FormatFolderNumber(std::uint64_t Number);

// The longest path Windows takes, in UTF-16 characters: no real volume holds
// a folder whose path is longer. The scans of both file systems take it as
// the bound for a folder path as shown, with the drive and the closing "\",
// so that no crafted chain of folders makes paths without end.
constexpr std::size_t MaxPathChars = 32767;
// The UTF-16 characters of a UTF-8 text (two for a character beyond U+FFFF).
std::size_t PathChars(std::string_view Text);
