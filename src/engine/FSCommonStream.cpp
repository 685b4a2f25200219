/*
 * Serves reads of one found file's data from one of three sources, chosen once in the constructor:
 * a resident value loaded whole into FBuffer, a compressed-data source from the file system, or
 * the file's cluster list read from the volume on each call. Read checks the count and the
 * position, then hands the work to ReadBuffered, ReadCompressed or ReadClusters. FPosition moves
 * only when the chosen reader delivered every byte. Seek changes FPosition alone.
 */
#include "FSCommonStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

// FileSize is clamped to the largest int64, so FSize, the base of an end-relative Seek, is never
// negative.
TXFileStream::TXFileStream(const TFileRecord& Record, TXFileSystem& FileSystem)
    : FSize(static_cast<std::int64_t>(std::min<std::uint64_t>(Record.FileSize, std::numeric_limits<std::int64_t>::max()))),
      FStartCluster(static_cast<std::int64_t>(Record.FirstCluster)),
      FFileSystem(FileSystem),
      FResident(Record.Resident),
      FFileRecord(Record) {
  FSectorPerCluster = FFileSystem.GetSectorPerCluster();
  try {
    FFileSystem.GetFileClusterList(FFileRecord, FClusters);
  } catch (...) {
    // A list that cannot be built leaves the stream's direct reads failing.
  }
  // A resident record is buffered only when its cluster list holds exactly one entry; any other
  // resident record falls through to cluster reads.
  if (FResident && FClusters.size() == 1) {
    // The resident value is loaded whole now.
    FResidentLoaded = true;
    bool Loaded = false;
    try {
      Loaded = FFileSystem.LoadBufferedData(FFileRecord, FClusters, FBuffer);
    } catch (...) {
    }
    if (!Loaded) FBuffer.clear();  // every read fails
  } else if (!FResident && FFileRecord.Compressed) {
    // Compressed data is decompressed as it is read.
    FCompressedLoaded = true;
    try {
      FCompressed = FFileSystem.OpenCompressedData(FFileRecord);
    } catch (...) {
      // No source: every read fails.
    }
  }
}

std::uint64_t TXFileStream::BufferSize() const {
  if (FCompressedLoaded) return FCompressed ? FCompressed->Size() : 0;
  return FBuffer.size();
}

std::int64_t TXFileStream::Read(void* Buffer, std::int64_t Count) {
  // The last test keeps FPosition + Count from overflowing, so ReadClusters can compute the last
  // byte without wrapping.
  if (Count <= 0 || FPosition < 0 || Count > std::numeric_limits<std::int64_t>::max() - FPosition) return 0;
  auto* Dest = static_cast<std::uint8_t*>(Buffer);
  const bool Ok = FCompressedLoaded ? ReadCompressed(Dest, Count)
                  : FResidentLoaded ? ReadBuffered(Dest, Count)
                                    : ReadClusters(Dest, Count);
  if (!Ok) return 0;
  FPosition += Count;
  return Count;
}

bool TXFileStream::ReadCompressed(std::uint8_t* Dest, std::int64_t Count) {
  if (!FCompressed) return false;
  try {
    return FCompressed->Read(static_cast<std::uint64_t>(FPosition),
                             std::span<std::uint8_t>(Dest, static_cast<std::size_t>(Count)));
  } catch (...) {
    return false;  // a unit that cannot be decompressed is a failed read
  }
}

bool TXFileStream::ReadBuffered(std::uint8_t* Dest, std::int64_t Count) {
  const auto Size = static_cast<std::int64_t>(FBuffer.size());
  // Example: with a 100-byte value and the position at 90, a 20-byte read is refused, since only
  // 10 bytes are left.
  if (FPosition > Size || Count > Size - FPosition) return false;
  std::memcpy(Dest, FBuffer.data() + FPosition, static_cast<std::size_t>(Count));
  return true;
}

bool TXFileStream::ReadClusters(std::uint8_t* Dest, std::int64_t Count) {
  FSectorPerCluster = FFileSystem.GetSectorPerCluster();
  const std::int64_t Spc = FSectorPerCluster;
  if (Spc == 0 || Spc > MaxSectorsPerCluster) return false;
  const std::int64_t ClusterBytes = Spc * SectorSize;
  const std::int64_t End = FPosition + Count - 1;  // last byte asked for
  // Dividing by 512 and then by Spc gives the same index as dividing by ClusterBytes. Example with
  // Spc 8 (4,096-byte clusters), position 4,000 and Count 200: End is 4,199, First 0, Last 1, Head
  // 4,000 and Tail 103. Cluster 0 gives bytes 4,000 to 4,095 (96 bytes) and cluster 1 gives bytes
  // 0 to 103 (104 bytes).
  const std::int64_t First = FPosition / SectorSize / Spc;
  const std::int64_t Last = End / SectorSize / Spc;
  const std::int64_t Head = FPosition % ClusterBytes;
  const std::int64_t Tail = End % ClusterBytes;
  // A read that runs past the last cluster of the list fails before it reads.
  if (Last >= ClusterCount()) return false;
  // Each cluster is read whole into FScratch and only its From..To slice is copied out.
  FScratch.resize(static_cast<std::size_t>(ClusterBytes));
  for (std::int64_t Index = First; Index <= Last; ++Index) {
    const std::int64_t From = Index == First ? Head : 0;
    const std::int64_t To = Index == Last ? Tail : ClusterBytes - 1;
    const auto Length = static_cast<std::size_t>(To - From + 1);
    const std::int64_t Cluster = FClusters[static_cast<std::size_t>(Index)];
    if (Cluster < 0) {
      std::memset(Dest, 0, Length);  // sparse: nothing stored on the volume
    } else {
      const std::uint64_t Sector = FFileSystem.ClusterToSector(static_cast<std::uint64_t>(Cluster));
      if (!MReadSector(FFileSystem, Sector, FSectorPerCluster, FScratch)) return false;
      std::memcpy(Dest, FScratch.data() + From, Length);
    }
    Dest += Length;
  }
  return true;
}

std::int64_t TXFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  const std::int64_t Base = Origin == TSeekOrigin::soBeginning ? 0
                            : Origin == TSeekOrigin::soCurrent ? FPosition
                                                               : FSize;
  // Base is never negative, so only a positive Offset can overflow; a sum below zero is refused
  // and FPosition stays as it was.
  if ((Offset > 0 && Base > std::numeric_limits<std::int64_t>::max() - Offset) || Base + Offset < 0) return -1;
  FPosition = Base + Offset;
  return FPosition;
}
