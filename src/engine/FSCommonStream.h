// TXFileStream: a read-only stream over the data of one found file.
//
// Recovery, saving into a file image and the preview read file contents only
// through it. NTFS data inside the MFT record is loaded whole when the stream
// is made (TXFileSystem::LoadBufferedData); NTFS compressed data is read
// through the reader's source for it (TXFileSystem::OpenCompressedData),
// which decompresses only the units a read reaches; everything else is read
// cluster by cluster from the volume on each Read.
//
// The file-system object must outlive the stream: a stream made from a scan
// thread's FileSystem must be freed before that thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Classes.h"
#include "FSCommon.h"

class TXFileStream : public TStream {
public:
  // The sector size the cluster arithmetic counts in.
  static constexpr std::int64_t SectorSize = 512;
  // Larger values from a reader make every direct read fail: MReadSector
  // takes its count modulo 65,536, and one cluster is held in memory.
  static constexpr std::uint32_t MaxSectorsPerCluster = 65535;

  TXFileStream(const TFileRecord& Record, TXFileSystem& FileSystem);
  TXFileStream(const TXFileStream&) = delete;
  TXFileStream& operator=(const TXFileStream&) = delete;

  // Delivers all Count bytes from the position and moves past them, or
  // delivers nothing (result 0, position unchanged; Buffer may hold part of
  // the data). A read may go past FileSize as long as the file's clusters (or
  // its loaded data) hold the bytes.
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  // The stream never writes.
  std::int64_t Write(const void* Buffer, std::int64_t Count) override { return 0; }
  // Origins: from the start, the position, FileSize. No clamping; a move to
  // a negative position fails (result -1, position unchanged).
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

  const TFileRecord& FileRecord() const { return FFileRecord; }
  const TFileClusterList& Clusters() const { return FClusters; }
  std::int64_t ClusterCount() const { return static_cast<std::int64_t>(FClusters.size()); }
  std::int64_t StartCluster() const { return FStartCluster; }
  // The data comes from the loaded resident value.
  bool ResidentLoaded() const { return FResidentLoaded; }
  // The data comes from the reader's compressed-data source (or, when it
  // has none for the file, every read fails).
  bool CompressedLoaded() const { return FCompressedLoaded; }
  // Bytes a read may reach in the resident value or the compressed data (0
  // for a cluster-by-cluster stream, or when the reader has no such data).
  std::uint64_t BufferSize() const;

private:
  bool ReadBuffered(std::uint8_t* Dest, std::int64_t Count);
  bool ReadCompressed(std::uint8_t* Dest, std::int64_t Count);
  bool ReadClusters(std::uint8_t* Dest, std::int64_t Count);

  std::int64_t FSize = 0;
  std::int64_t FPosition = 0;
  std::int64_t FStartCluster = 0;
  TXFileSystem& FFileSystem;
  std::uint32_t FSectorPerCluster = 0;
  TFileClusterList FClusters;
  bool FResident = false;
  std::vector<std::uint8_t> FBuffer;  // the resident value
  std::unique_ptr<TFileDataSource> FCompressed;
  bool FResidentLoaded = false;
  bool FCompressedLoaded = false;
  TFileRecord FFileRecord;
  std::vector<std::uint8_t> FScratch;  // one cluster
};
