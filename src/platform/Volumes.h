// Volumes and drive letters.
//
// The program speaks of volumes by drive letter, A to Z. Here a letter
// stands either for a block device (found under /sys/class/block, given
// letters in a stable order) or for an image file of a volume (a raw copy
// made with dd), mapped by the settings group "Drives", by the environment
// variable QUILLOBARDE_DRIVES ("X=/path/a.img;Y=/dev/sdb1"), which wins, or
// by the program itself (tools and tests), which wins over both.
// Volumes are only ever opened read-only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Drive kinds, with the values the rest of the program compares against.
enum TDriveKind : unsigned {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

struct TDriveEntry {
  char Letter = 0;       // 'A' .. 'Z'
  std::string Path;      // block device or image file
  bool IsImage = false;  // an image file rather than a device
  TDriveKind Kind = DRIVE_NO_ROOT_DIR;
};

// Every drive letter that stands for something, in letter order.
std::vector<TDriveEntry> EnumerateDrives();
// The drive a letter (either case) stands for, if any.
std::optional<TDriveEntry> LookupDrive(char Letter);
// The kind of the drive of a root path such as "C:\" (or just "C").
TDriveKind GetDriveType(const std::string& Root);

// Mappings made by the program (tools and tests); they win over the rest.
void MapDrive(char Letter, const std::string& Path);
void UnmapDrive(char Letter);
// Changes whenever a mapping changes, so that an open volume can tell it is stale.
std::uint64_t MappingGeneration();
// Maps Path to the first letter from C on that stands for nothing; 0 when none is free.
char MapToFreeLetter(const std::string& Path);

// Where mapped images come from besides the program's own mappings; the
// settings store fills this at start-up from its "Drives" group.
void SetSettingsDriveMap(const std::vector<std::pair<char, std::string>>& Map);
// The block devices as found under a sysfs root (for tests: a fake tree).
void SetSysfsRoot(const std::string& Root);
std::string GetSysfsRoot();
// Makes image files stand for devices with logical sectors of Bytes (a power
// of two from 512 on; 0 = images have none, the default): BytesPerSector
// reports it and ReadAt takes only whole, aligned sectors, as a device read
// without the page cache would. For tests of devices with large sectors.
void SetImageSectorSize(std::uint32_t Bytes);
// Sees the byte offset and length of every read a TVolume is asked for,
// before it is made (for tests; none by default).
void SetVolumeReadObserver(std::function<void(std::uint64_t Offset, std::size_t Bytes)> Observer);

// One volume opened for reading.
class TVolume {
public:
  TVolume() = default;
  ~TVolume();
  TVolume(const TVolume&) = delete;
  TVolume& operator=(const TVolume&) = delete;

  // Opens the drive's device or image read-only (O_RDONLY); false when the
  // letter stands for nothing or the open fails (LastError tells why).
  bool Open(char Letter);
  void Close();
  bool IsOpen() const { return FHandle >= 0; }
  char Letter() const { return FLetter; }

  // Reads exactly Buffer.size() bytes at Offset; false on a short read or an
  // error (LastError tells which; 0 for a read past the end).
  bool ReadAt(std::uint64_t Offset, std::span<std::uint8_t> Buffer);
  // Why the last Open or ReadAt failed: an errno value; ENODEV when the
  // letter stands for nothing, ENOTBLK when it stands for something that is
  // neither a block device nor a regular file; 0 after success.
  int LastError() const { return FLastError; }
  // From the device (BLKSSZGET); 512 for an image file (see SetImageSectorSize).
  std::uint32_t BytesPerSector() const { return FBytesPerSector; }
  std::uint64_t SizeBytes() const { return FSize; }
  // The open flags used (for tests that check no write access was asked for).
  int OpenFlags() const { return FOpenFlags; }

private:
  int FHandle = -1;
  char FLetter = 0;
  std::uint32_t FBytesPerSector = 512;
  std::uint64_t FSize = 0;
  int FOpenFlags = 0;
  int FLastError = 0;
  bool FWholeSectors = false;  // reads must be whole, aligned sectors
};

}  // namespace platform
