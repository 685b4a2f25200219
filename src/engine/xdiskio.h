// Raw sector reads of a volume by drive number (A = 1, B = 2, C = 3, ...).
// Nothing here ever writes to a volume.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

struct TDriveGeometry {
  std::uint8_t MediaType = 0;  // 0 unknown, 1 floppy, 2 removable, 3 fixed
  std::uint8_t Removable = 0;
  std::uint32_t Cylinders = 0;
  std::uint32_t Heads = 0;
  std::uint32_t SectorsPerTrack = 0;
  std::uint32_t BytesPerSector = 0;
  std::uint64_t TotalSectors = 0;
};

// The sectors ReadSectors counts in, whatever the device's own sector size:
// the readers count in sectors of 512 bytes.
constexpr std::uint32_t ReadSectorSize = 512;

// Reads Count whole sectors of 512 bytes from FirstSector into Buffer, which
// must hold Count × 512 bytes. Reads go in pieces of at most 128 sectors
// through one staging buffer of 65,536 bytes; on a device with larger
// logical sectors (4,096 bytes) each piece reads the device sectors that
// enclose it and hands out the part asked for. True only if every piece was
// read whole.
bool ReadSectors(std::uint8_t Drive, std::uint64_t FirstSector, std::uint32_t Count, std::span<std::uint8_t> Buffer);

// Makes the one volume handle refer to the drive. Volumes are opened for
// reading only: asking for anything else fails.
bool OpenVolume(std::uint8_t Drive, bool ForRead);
void CloseVolume();
bool GetDriveGeometry(std::uint8_t Drive, TDriveGeometry& Geometry);
// The device's own logical sector size (opening it when needed); 0 when it
// cannot be opened.
std::uint32_t DriveBytesPerSector(std::uint8_t Drive);
// Why the last OpenVolume or ReadSectors failed (platform::TVolume::LastError):
// an errno value, ENODEV for a letter that stands for nothing, ENOTBLK for
// something that is neither a device nor a file, 0 for a read past the end.
int LastVolumeError();

bool IsNTPlatform();
bool IsWin95OSR2OrLater();

// Sees every piece ReadSectors reads (first sector, count, both in sectors of
// 512 bytes): for tests.
void SetReadPieceObserver(std::function<void(std::uint64_t, std::uint32_t)> Observer);
// Makes every piece for which Fails (first sector, count) is true fail as an
// unreadable sector would (EIO): for tests of bad sectors. None by default.
void SetReadPieceFailure(std::function<bool(std::uint64_t, std::uint32_t)> Fails);
