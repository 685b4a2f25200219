// TNTFSBase: the data of found files kept inside the MFT record or stored
// compressed.
#include <algorithm>

#include "NTFSCompressUnit.h"
#include "xNTFSUnit.h"

bool TNTFSBase::ReadResidentData(std::uint64_t Sector, std::span<std::uint8_t> Buffer, std::size_t& Size) {
  if (!ReadMftRecord(Sector)) return false;
  TNTFSDataAttribute Data;
  if (!FindDataAttribute(Data) || !Data.Resident || Data.Bytes.size() > Buffer.size()) return false;
  std::copy(Data.Bytes.begin(), Data.Bytes.end(), Buffer.begin());
  Size = Data.Bytes.size();
  return true;
}

bool TNTFSBase::ReadCompressedRuns(std::uint64_t Sector, std::uint64_t& DataSize, TNTFSDataRunsList& Runs) {
  if (!ReadMftRecord(Sector)) return false;
  TNTFSDataAttribute Data;
  if (!FindDataAttribute(Data) || !Data.Compressed || Data.Resident || SectorsPerCluster == 0) return false;
  DecodeDataRuns(Data.Bytes, true, Runs);
  // Runs end before the first one that lies outside the volume.
  Runs = RunsOnVolume(Runs, ~std::uint64_t{0}, true);
  const std::uint64_t ClusterBytes = std::uint64_t{SectorsPerCluster} * NtfsSectorSize;
  const std::uint64_t Held = Runs.TotalSize > ~std::uint64_t{0} / ClusterBytes ? ~std::uint64_t{0} : Runs.TotalSize * ClusterBytes;
  DataSize = std::min(Data.DataSize, Held);
  return true;
}

std::uint64_t TNTFSBase::CompressedDataSize(std::uint64_t Sector) {
  std::uint64_t Size = 0;
  TNTFSDataRunsList Runs;
  return ReadCompressedRuns(Sector, Size, Runs) ? Size : 0;
}

// The data is read one compression unit (16 clusters) at a time. A unit
// whose clusters are all on the volume is stored as it is; one that ends in
// sparse clusters holds LZNT1 data in the clusters before them (the usual
// form: a run of L clusters and a sparse partner run of 16 - L); one that is
// all sparse is zeros. Runs may span units: contiguous units are often
// stored as one run.
bool TNTFSBase::ReadCompressedFile(std::uint64_t Sector, std::span<std::uint8_t> Buffer) {
  std::uint64_t Size = 0;
  TNTFSDataRunsList Runs;
  if (!ReadCompressedRuns(Sector, Size, Runs) || Buffer.size() < Size) return false;
  const std::uint64_t ClusterBytes = std::uint64_t{SectorsPerCluster} * NtfsSectorSize;
  std::fill(Buffer.begin(), Buffer.end(), 0);

  const std::uint64_t UnitBytes = CompressionUnitClusters * ClusterBytes;
  std::vector<std::uint8_t> Unit(UnitBytes);
  std::vector<std::uint8_t> Plain;
  std::size_t RunIndex = 0;
  std::uint64_t RunOffset = 0;  // clusters of the current run already taken
  for (std::uint64_t Out = 0; Out < Size && RunIndex < Runs.RecList.size(); Out += UnitBytes) {
    std::uint64_t Stored = 0;  // clusters of the unit on the volume
    std::uint64_t Sparse = 0;
    bool Readable = true;
    while (Stored + Sparse < CompressionUnitClusters && RunIndex < Runs.RecList.size()) {
      const TNTFSDataRun& Run = Runs.RecList[RunIndex];
      const std::uint64_t Take = std::min(Run.Length - RunOffset, CompressionUnitClusters - Stored - Sparse);
      if (Run.Sparse) {
        Sparse += Take;
      } else {
        if (!ReadClusters(Run.Start + RunOffset, Take, std::span<std::uint8_t>(Unit).subspan(Stored * ClusterBytes)))
          Readable = false;
        Stored += Take;
      }
      RunOffset += Take;
      if (RunOffset == Run.Length) {
        ++RunIndex;
        RunOffset = 0;
      }
    }
    if (Stored == 0) continue;   // a hole: zeros
    if (!Readable) return false;  // zeros would stand for data that is lost
    const auto Target = Buffer.subspan(Out, std::min<std::uint64_t>(UnitBytes, Buffer.size() - Out));
    const auto Source = std::span<const std::uint8_t>(Unit).first(Stored * ClusterBytes);
    if (Sparse == 0) {
      std::copy_n(Source.begin(), std::min(Source.size(), Target.size()), Target.begin());
      continue;
    }
    // A whole unit's room, whatever is left of the buffer: the last chunk
    // may fill all of its 4,096 bytes.
    Plain.assign(UnitBytes, 0);
    if (Lznt1Decompress(Plain, Source) != 0) return false;
    std::copy_n(Plain.begin(), Target.size(), Target.begin());
  }
  return true;
}

bool TNTFSBase::LoadBufferedData(const TFileRecord& Record, const TFileClusterList& Clusters,
                                 std::vector<std::uint8_t>& Data) {
  if (Record.Resident) {
    if (Clusters.size() != 1 || Clusters[0] < 0) return false;
    // One cluster at least, and room for any resident value.
    Data.assign(std::max<std::size_t>(std::size_t{SectorsPerCluster} * NtfsSectorSize, MftRecordSize), 0);
    std::size_t Size = 0;
    if (!ReadResidentData(static_cast<std::uint64_t>(Clusters[0]), Data, Size)) return false;
    Data.resize(Size);
    return true;
  }
  if (!Record.Compressed || Record.MftSector < 0) return false;
  // As much as the record says and its runs can hold, whatever size the
  // record states.
  const std::uint64_t Size = CompressedDataSize(static_cast<std::uint64_t>(Record.MftSector));
  if (Size == 0 || Size > MaxCompressedLoadSize) return false;
  Data.assign(static_cast<std::size_t>(Size) + 4096, 0);
  return ReadCompressedFile(static_cast<std::uint64_t>(Record.MftSector), Data);
}
