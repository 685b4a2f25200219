// TNTFSBase: the data of found files kept inside the MFT record or stored
// compressed.
#include <algorithm>

#include "NTFSCompressUnit.h"
#include "xNTFSUnit.h"

bool TNTFSBase::ReadResidentData(std::uint64_t RecordNo, std::span<std::uint8_t> Buffer, std::size_t& Size) {
  if (!ReadMftRecord(RecordPlace(RecordNo))) return false;
  TNTFSDataAttribute Data;
  if (!FindDataAttribute(Data) || !Data.Resident || Data.Bytes.size() > Buffer.size()) return false;
  std::copy(Data.Bytes.begin(), Data.Bytes.end(), Buffer.begin());
  Size = Data.Bytes.size();
  return true;
}

bool TNTFSBase::ReadCompressedRuns(std::uint64_t RecordNo, std::uint64_t& DataSize, std::uint64_t& Stated,
                                   TNTFSDataRunsList& Runs) {
  if (!ReadMftRecord(RecordPlace(RecordNo))) return false;
  TNTFSDataAttribute Data;
  if (!FindDataAttribute(Data) || !Data.Compressed || Data.Resident || SectorsPerCluster == 0) return false;
  DecodeDataRuns(Data.Bytes, true, Runs);
  // The data ends where a read of its units from the volume does.
  const std::uint64_t Clusters = CompressedClustersOnVolume(Runs, ClustersOf(Data.DataSize));
  const std::uint64_t ClusterBytes = std::uint64_t{SectorsPerCluster} * NtfsSectorSize;
  const std::uint64_t Held = Clusters > ~std::uint64_t{0} / ClusterBytes ? ~std::uint64_t{0} : Clusters * ClusterBytes;
  DataSize = std::min(Data.DataSize, Held);
  Stated = Data.DataSize;
  return true;
}

std::uint64_t TNTFSBase::CompressedDataSize(std::uint64_t RecordNo) {
  std::uint64_t Size = 0, Stated = 0;
  TNTFSDataRunsList Runs;
  return ReadCompressedRuns(RecordNo, Size, Stated, Runs) ? Size : 0;
}

std::unique_ptr<TNTFSCompressedData> TNTFSBase::OpenCompressedFile(std::uint64_t RecordNo) {
  std::uint64_t Size = 0, Stated = 0;
  TNTFSDataRunsList Runs;
  if (!ReadCompressedRuns(RecordNo, Size, Stated, Runs)) return nullptr;
  return std::make_unique<TNTFSCompressedData>(*this, Runs, Size, Stated);
}

bool TNTFSBase::ReadCompressedFile(std::uint64_t RecordNo, std::span<std::uint8_t> Buffer) {
  const std::unique_ptr<TNTFSCompressedData> Data = OpenCompressedFile(RecordNo);
  if (!Data || Buffer.size() < Data->DataSize()) return false;
  std::fill(Buffer.begin(), Buffer.end(), 0);
  const std::uint64_t UnitBytes = Data->UnitBytes();
  for (std::uint64_t Index = 0, Out = 0; Out < Data->DataSize(); ++Index, Out += UnitBytes) {
    std::span<const std::uint8_t> Bytes;
    if (!Data->Unit(Index, Bytes)) return false;
    if (!Bytes.empty())
      std::copy_n(Bytes.begin(), std::min<std::uint64_t>(UnitBytes, Buffer.size() - Out),
                  Buffer.begin() + static_cast<std::ptrdiff_t>(Out));
  }
  return true;
}

bool TNTFSBase::LoadBufferedData(const TFileRecord& Record, const TFileClusterList& Clusters,
                                 std::vector<std::uint8_t>& Data) {
  if (!Record.Resident || Clusters.size() != 1 || Clusters[0] < 0 || Record.MftRecordNo < 0) return false;
  // One cluster at least, and room for any resident value.
  Data.assign(std::max<std::size_t>(std::size_t{SectorsPerCluster} * NtfsSectorSize, MftRecordSize), 0);
  std::size_t Size = 0;
  if (!ReadResidentData(static_cast<std::uint64_t>(Record.MftRecordNo), Data, Size)) return false;
  Data.resize(Size);
  return true;
}

std::unique_ptr<TFileDataSource> TNTFSBase::OpenCompressedData(const TFileRecord& Record) {
  if (Record.Resident || !Record.Compressed || Record.MftRecordNo < 0) return nullptr;
  // As much as the record says and its runs can hold, whatever size the
  // found record states.
  std::unique_ptr<TNTFSCompressedData> Data = OpenCompressedFile(static_cast<std::uint64_t>(Record.MftRecordNo));
  if (!Data || Data->DataSize() == 0 || Data->DataSize() > MaxCompressedSize) return nullptr;
  return Data;
}

// ---------------------------------------------------------------- TNTFSCompressedData

namespace {
// Bytes a read may reach after the data: the last chunk may fill all of its 4,096.
constexpr std::uint64_t CompressedTail = 4096;
}  // namespace

TNTFSCompressedData::TNTFSCompressedData(TNTFSBase& FileSystem, const TNTFSDataRunsList& Runs,
                                         std::uint64_t DataSize, std::uint64_t Stated)
    : FFileSystem(FileSystem),
      FRuns(Runs.RecList),
      FDataSize(DataSize),
      FStated(Stated),
      FClusterBytes(std::uint64_t{FileSystem.SectorsPerCluster} * NtfsSectorSize),
      FUnitBytes(CompressionUnitClusters * FClusterBytes),
      FDataClusters(FileSystem.ClustersOf(DataSize)) {
  // Run lengths never add up past 64 bits (DecodeDataRuns stops before).
  std::uint64_t End = 0;
  FRunEnds.reserve(FRuns.size());
  for (const TNTFSDataRun& Run : FRuns) FRunEnds.push_back(End += Run.Length);
}

std::uint64_t TNTFSCompressedData::Size() const {
  return FDataSize > ~std::uint64_t{0} - CompressedTail ? ~std::uint64_t{0} : FDataSize + CompressedTail;
}

bool TNTFSCompressedData::Unit(std::uint64_t Index, std::span<const std::uint8_t>& Bytes) {
  if (FPlainValid && FPlainUnit == Index) {
    Bytes = FPlainZero ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(FPlain);
    return true;
  }
  FPlainValid = false;
  Bytes = {};
  if (FUnitBytes == 0) return false;
  // A unit beyond any run list: zeros.
  const std::uint64_t Units = ~std::uint64_t{0} / CompressionUnitClusters;
  const std::uint64_t First = Index < Units ? Index * CompressionUnitClusters : ~std::uint64_t{0};
  const std::uint64_t End = Index < Units ? First + CompressionUnitClusters : First;
  // The unit's stored clusters packed one after the other, read up to the
  // first one that the volume does not hold.
  std::size_t R = static_cast<std::size_t>(std::upper_bound(FRunEnds.begin(), FRunEnds.end(), First) - FRunEnds.begin());
  std::uint64_t Stored = 0;
  std::uint64_t Sparse = 0;
  std::uint64_t Held = 0;  // stored clusters read before the first missing one
  bool Missing = false;
  bool Readable = true;
  FStored.resize(FUnitBytes);
  for (std::uint64_t Cluster = First; Cluster < End && R < FRuns.size(); ++R) {
    const TNTFSDataRun& Run = FRuns[R];
    const std::uint64_t Take = std::min(FRunEnds[R], End) - Cluster;
    if (Run.Sparse) {
      Sparse += Take;
    } else {
      const std::uint64_t InRun = Cluster - (FRunEnds[R] - Run.Length);
      const std::uint64_t OnVolume = FFileSystem.ClustersOnVolume(Run);
      const std::uint64_t Read = Missing || OnVolume <= InRun ? 0 : std::min(Take, OnVolume - InRun);
      const auto Into = std::span<std::uint8_t>(FStored).subspan(Stored * FClusterBytes);
      if (Read > 0 && !FFileSystem.ReadClusters(Run.Start + InRun, Read, Into)) Readable = false;
      Held += Read;
      Missing = Missing || Read < Take;
      Stored += Take;
    }
    Cluster += Take;
  }
  FPlainZero = Stored == 0;  // a hole, or past the runs: zeros
  if (!FPlainZero) {
    if (!Readable) return false;  // zeros would stand for data that is lost
    // Compressed data with a piece missing would decode into garbage; a unit
    // stored as it is ends at its first missing cluster, where its data may
    // not reach.
    if (Missing && (Sparse > 0 || First + Held < FDataClusters)) return false;
    const auto Source = std::span<const std::uint8_t>(FStored).first(Held * FClusterBytes);
    FPlain.assign(FUnitBytes, 0);
    if (Sparse == 0)
      std::copy(Source.begin(), Source.end(), FPlain.begin());
    else if (Lznt1Decompress(FPlain, Source) != 0)
      return false;
    Bytes = FPlain;
  }
  FPlainUnit = Index;
  FPlainValid = true;
  return true;
}

bool TNTFSCompressedData::Read(std::uint64_t Position, std::span<std::uint8_t> Dest) {
  const std::uint64_t Total = Size();
  if (Position > Total || Dest.size() > Total - Position || FUnitBytes == 0) return false;
  // What the record states past the data held is lost, not padding.
  if (FDataSize < FStated && Position < FStated && Position + Dest.size() > FDataSize) return false;
  for (std::size_t Done = 0; Done < Dest.size();) {
    const std::uint64_t At = Position + Done;
    const std::uint64_t Index = At / FUnitBytes;
    const std::uint64_t Offset = At % FUnitBytes;
    const auto Part = Dest.subspan(Done, static_cast<std::size_t>(std::min<std::uint64_t>(Dest.size() - Done, FUnitBytes - Offset)));
    // Units that begin at or after the data size are zeros, whatever the runs hold.
    std::span<const std::uint8_t> Bytes;
    if (Index * FUnitBytes < FDataSize && !Unit(Index, Bytes)) return false;
    if (Bytes.empty())
      std::fill(Part.begin(), Part.end(), 0);
    else
      std::copy_n(Bytes.begin() + static_cast<std::ptrdiff_t>(Offset), Part.size(), Part.begin());
    Done += Part.size();
  }
  return true;
}
