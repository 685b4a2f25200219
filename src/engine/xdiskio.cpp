#include "xdiskio.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "DebugUnit.h"
#include "Volumes.h"

namespace {

constexpr std::size_t StagingSize = 65536;
constexpr std::uint32_t MaxPieceSectors = 128;

struct TUnitState {
  platform::TVolume Volume;
  std::uint8_t OpenDrive = 0;
  std::uint64_t Generation = 0;
  TDriveGeometry Geometry;
  std::uint8_t SectorShift = 9;
  std::vector<std::uint8_t> Staging = std::vector<std::uint8_t>(StagingSize);
  std::function<void(std::uint64_t, std::uint32_t)> Observer;
};

TUnitState& State() {
  static TUnitState S;
  return S;
}

void FillGeometry(const platform::TVolume& V, TDriveGeometry& G) {
  G = TDriveGeometry();
  G.BytesPerSector = V.BytesPerSector();
  G.TotalSectors = V.BytesPerSector() ? V.SizeBytes() / V.BytesPerSector() : 0;
  G.Heads = 255;
  G.SectorsPerTrack = 63;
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
  if (Drive < 1 || Drive > 26) return false;
  if (!S.Volume.Open(static_cast<char>(Drive + 64))) return false;
  FillGeometry(S.Volume, S.Geometry);
  std::uint8_t Shift = 0;
  while ((1u << Shift) < S.Geometry.BytesPerSector) ++Shift;
  S.SectorShift = Shift;
  return true;
}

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
  const std::uint32_t Bps = S.Geometry.BytesPerSector;
  if (Bps == 0 || Bps > StagingSize) return false;
  const std::uint64_t Total = static_cast<std::uint64_t>(Count) * Bps;
  if (Buffer.size() < Total) return false;
  if (FirstSector > (~std::uint64_t{0} >> S.SectorShift)) return false;
  const std::uint32_t PieceSectors = std::min<std::uint32_t>(MaxPieceSectors, StagingSize / Bps);
  std::uint64_t Offset = FirstSector << S.SectorShift;
  std::uint64_t Done = 0;
  std::uint64_t Sector = FirstSector;
  std::uint32_t Left = Count;
  while (Left > 0) {
    std::uint32_t N = std::min(Left, PieceSectors);
    std::size_t Bytes = static_cast<std::size_t>(N) * Bps;
    if (S.Observer) S.Observer(Sector, N);
    if (!S.Volume.ReadAt(Offset, std::span<std::uint8_t>(S.Staging.data(), Bytes))) return false;
    std::memcpy(Buffer.data() + Done, S.Staging.data(), Bytes);
    Done += Bytes;
    Offset += Bytes;
    Sector += N;
    Left -= N;
  }
  return true;
}

void SetReadPieceObserver(std::function<void(std::uint64_t, std::uint32_t)> Observer) {
  State().Observer = std::move(Observer);
}
