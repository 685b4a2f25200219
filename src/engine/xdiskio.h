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

// Reads Count whole sectors from FirstSector into Buffer, which must hold
// Count × bytes-per-sector bytes. Reads go in pieces of at most 128 sectors
// and 65,536 bytes through one staging buffer; true only if every piece
// was read whole.
bool ReadSectors(std::uint8_t Drive, std::uint64_t FirstSector, std::uint32_t Count, std::span<std::uint8_t> Buffer);

// Makes the one volume handle refer to the drive. Volumes are opened for
// reading only: asking for anything else fails.
bool OpenVolume(std::uint8_t Drive, bool ForRead);
void CloseVolume();
bool GetDriveGeometry(std::uint8_t Drive, TDriveGeometry& Geometry);
// Bytes per sector of the drive (opening it when needed); 0 when it cannot be opened.
std::uint32_t DriveBytesPerSector(std::uint8_t Drive);

bool IsNTPlatform();
bool IsWin95OSR2OrLater();

// Sees every piece ReadSectors reads (first sector, sector count): for tests.
void SetReadPieceObserver(std::function<void(std::uint64_t, std::uint32_t)> Observer);
