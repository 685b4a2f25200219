/*
 * Reads 512-byte sectors from a volume through one process-wide state: a single open volume
 * handle, its geometry, the last error, a staging buffer and two test hooks. Every public call
 * goes through OpenVolume first, which keeps the handle only while both the drive number and the
 * platform's mapping generation match, so a remapped drive letter is reopened. ReadSectors splits
 * a request into pieces, reads the device sectors that enclose each piece into the staging buffer
 * and copies out the part asked for. Volumes are only ever opened for reading.
 */
#include "xdiskio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "DebugUnit.h"
#include "Volumes.h"

namespace {

constexpr std::size_t StagingSize = 65536;
constexpr std::uint32_t MaxPieceSectors = 128;

// Shared by every call; LastError is what LastVolumeError reports, and Staging is allocated once
// and reused by each piece.
struct TUnitState {
  platform::TVolume Volume;
  std::uint8_t OpenDrive = 0;
  std::uint64_t Generation = 0;
  TDriveGeometry Geometry;
  int LastError = 0;
  std::vector<std::uint8_t> Staging = std::vector<std::uint8_t>(StagingSize);
  std::function<void(std::uint64_t, std::uint32_t)> Observer;
  std::function<bool(std::uint64_t, std::uint32_t)> Fails;
};

TUnitState& State() {
  static TUnitState S;
  return S;
}

void FillGeometry(const platform::TVolume& V, TDriveGeometry& G) {
  G = TDriveGeometry();
  G.BytesPerSector = V.BytesPerSector();
  // A zero sector size leaves TotalSectors at 0 instead of dividing by it.
  G.TotalSectors = V.BytesPerSector() ? V.SizeBytes() / V.BytesPerSector() : 0;
  G.Heads = 255;
  G.SectorsPerTrack = 63;
  // Total sectors over 255 × 63 = 16,065, capped to 32 bits: 1,000,000 sectors give 62 cylinders.
  G.Cylinders = static_cast<std::uint32_t>(std::min<std::uint64_t>(G.TotalSectors / (255 * 63), 0xFFFFFFFFu));
  auto E = platform::LookupDrive(V.Letter());
  if (E && E->Kind == platform::DRIVE_REMOVABLE) {
    G.MediaType = 2;
    G.Removable = 1;
  } else {
    G.MediaType = 3;
  }
}

}  // namespace

bool IsNTPlatform() { return true; }
bool IsWin95OSR2OrLater() { return false; }

bool OpenVolume(std::uint8_t Drive, bool ForRead) {
  if (!ForRead) return false;  // never anything that can write
  TUnitState& S = State();
  std::uint64_t Gen = platform::MappingGeneration();
  if (S.Volume.IsOpen() && S.OpenDrive == Drive && S.Generation == Gen) return true;
  S.Volume.Close();
  S.OpenDrive = Drive;
  S.Generation = Gen;
  S.Geometry = TDriveGeometry();
  // Valid numbers run from 1 to 26, and adding 64 turns 1 into 'A' and 26 into 'Z'.
  if (Drive < 1 || Drive > 26) {
    S.LastError = ENODEV;
    return false;
  }
  if (!S.Volume.Open(static_cast<char>(Drive + 64))) {
    S.LastError = S.Volume.LastError();
    return false;
  }
  S.LastError = 0;
  FillGeometry(S.Volume, S.Geometry);
  return true;
}

int LastVolumeError() { return State().LastError; }

void CloseVolume() {
  TUnitState& S = State();
  S.Volume.Close();
  S.OpenDrive = 0;
}

bool GetDriveGeometry(std::uint8_t Drive, TDriveGeometry& Geometry) {
  if (!OpenVolume(Drive, true)) return false;
  Geometry = State().Geometry;
  return true;
}

std::uint32_t DriveBytesPerSector(std::uint8_t Drive) {
  if (!OpenVolume(Drive, true)) return 0;
  return State().Geometry.BytesPerSector;
}

bool ReadSectors(std::uint8_t Drive, std::uint64_t FirstSector, std::uint32_t Count, std::span<std::uint8_t> Buffer) {
  if (!OpenVolume(Drive, true)) return false;
  TUnitState& S = State();
  // Set first so that each argument check below that returns false reports EINVAL.
  S.LastError = EINVAL;
  // The device reads in its own sectors; a piece is widened to the device
  // sectors around it, which must fit in the staging buffer.
  const std::uint64_t DeviceSector = S.Geometry.BytesPerSector;
  // The device sector must be a power of two from 512 up to the staging size, so it divides the
  // staging size and the aligned window below always fits.
  if (DeviceSector < ReadSectorSize || DeviceSector > StagingSize || (DeviceSector & (DeviceSector - 1)) != 0)
    return false;
  if (Buffer.size() / ReadSectorSize < Count) return false;
  // Keeps FirstSector × 512 plus one staging buffer below 2^64, so no byte offset below can wrap.
  if (FirstSector > (~std::uint64_t{0} - StagingSize) / ReadSectorSize - Count) return false;
  std::uint64_t Byte = FirstSector * ReadSectorSize;
  std::uint64_t Sector = FirstSector;
  std::size_t Done = 0;
  std::uint32_t Left = Count;
  while (Left > 0) {
    // With 4,096-byte device sectors, FirstSector 3 and Count 10: Byte is 1,536, From 0, Skip
    // 1,536, Room (65,536 − 1,536) / 512 = 125, N 10, Bytes 5,120, and To rounds 6,656 up to
    // 8,192; 8,192 bytes are read and 5,120 copied from offset 1,536.
    const std::uint64_t From = Byte & ~(DeviceSector - 1);
    const std::uint64_t Skip = Byte - From;
    const auto Room = static_cast<std::uint32_t>((StagingSize - Skip) / ReadSectorSize);
    const std::uint32_t N = std::min({Left, MaxPieceSectors, Room});
    const std::size_t Bytes = static_cast<std::size_t>(N) * ReadSectorSize;
    const std::uint64_t To = (Byte + Bytes + DeviceSector - 1) & ~(DeviceSector - 1);
    // Both hooks see the piece in 512-byte sectors before the device is touched; a true answer
    // from Fails ends the read with EIO.
    if (S.Observer) S.Observer(Sector, N);
    if (S.Fails && S.Fails(Sector, N)) {
      S.LastError = EIO;
      return false;
    }
    // To − From never exceeds the staging size, because Byte + Bytes stays within From + 65,536,
    // which is itself aligned.
    if (!S.Volume.ReadAt(From, std::span<std::uint8_t>(S.Staging.data(), static_cast<std::size_t>(To - From)))) {
      S.LastError = S.Volume.LastError();
      return false;
    }
    std::memcpy(Buffer.data() + Done, S.Staging.data() + Skip, Bytes);
    Done += Bytes;
    Byte += Bytes;
    Sector += N;
    Left -= N;
  }
  S.LastError = 0;
  return true;
}

void SetReadPieceObserver(std::function<void(std::uint64_t, std::uint32_t)> Observer) {
  State().Observer = std::move(Observer);
}

void SetReadPieceFailure(std::function<bool(std::uint64_t, std::uint32_t)> Fails) {
  State().Fails = std::move(Fails);
}
