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

// The data is read one compression unit (16 clusters) at a time. A unit
// whose clusters are all on the volume is stored as it is; one that ends in
// sparse clusters holds LZNT1 data in the clusters before them (the usual
// form: a run of L clusters and a sparse partner run of 16 - L); one that is
// all sparse is zeros. Runs may span units: contiguous units are often
// stored as one run.
bool TNTFSBase::ReadCompressedFile(std::uint64_t Sector, std::span<std::uint8_t> Buffer) {
  if (!ReadMftRecord(Sector)) return false;
  TNTFSDataAttribute Data;
  if (!FindDataAttribute(Data) || !Data.Compressed || Data.Resident || Buffer.size() < Data.DataSize) return false;
  const std::uint64_t ClusterBytes = std::uint64_t{SectorsPerCluster} * NtfsSectorSize;
  if (ClusterBytes == 0) return false;
  TNTFSDataRunsList Runs;
  DecodeDataRuns(Data.Bytes, true, Runs);
  std::fill(Buffer.begin(), Buffer.end(), 0);

  const std::uint64_t UnitBytes = CompressionUnitClusters * ClusterBytes;
  std::vector<std::uint8_t> Unit(UnitBytes);
  std::size_t RunIndex = 0;
  std::uint64_t RunOffset = 0;  // clusters of the current run already taken
  for (std::uint64_t Out = 0; Out < Buffer.size() && RunIndex < Runs.RecList.size(); Out += UnitBytes) {
    std::uint64_t Stored = 0;  // clusters of the unit on the volume
    std::uint64_t Sparse = 0;
    bool Readable = true;
    while (Stored + Sparse < CompressionUnitClusters && RunIndex < Runs.RecList.size()) {
      const TNTFSDataRun& Run = Runs.RecList[RunIndex];
      const std::uint64_t Take = std::min(Run.Length - RunOffset, CompressionUnitClusters - Stored - Sparse);
      if (Run.Sparse) {
        Sparse += Take;
      } else {
        const std::uint64_t First = Run.Start + RunOffset;
        if (First >= VolumeClusters() || Take > VolumeClusters() - First ||
            !ReadClusters(First, Take, std::span<std::uint8_t>(Unit).subspan(Stored * ClusterBytes)))
          Readable = false;
        Stored += Take;
      }
      RunOffset += Take;
      if (RunOffset == Run.Length) {
        ++RunIndex;
        RunOffset = 0;
      }
    }
    if (Stored == 0 || !Readable) continue;  // a hole, or unreadable: zeros
    const auto Target = Buffer.subspan(Out, std::min<std::uint64_t>(UnitBytes, Buffer.size() - Out));
    const auto Source = std::span<const std::uint8_t>(Unit).first(Stored * ClusterBytes);
    if (Sparse == 0)
      std::copy_n(Source.begin(), std::min(Source.size(), Target.size()), Target.begin());
    else
      Lznt1Decompress(Target, Source);  // malformed data leaves zeros where nothing was produced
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
  if (!Record.Compressed || Record.MftSector < 0 || Record.FileSize > MaxCompressedLoadSize) return false;
  Data.assign(static_cast<std::size_t>(Record.FileSize) + 4096, 0);
  return ReadCompressedFile(static_cast<std::uint64_t>(Record.MftSector), Data);
}
