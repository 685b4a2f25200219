// OLE compound files (structured storage): a file system inside one file,
// with storages (folders) and streams (files). Word documents, presentations
// and workbooks keep their parts in one.
//
// Read-only for now: open a compound file from a file or from bytes in
// memory, list the elements of its root storage, open one of its streams and
// read it. Names are looked up without regard to case, as the format's own
// directory compares them.
//
// Everything in a compound file may be crafted: a file that is not a compound
// file, or whose sector chains are broken, fails to open (EOleError); a
// stream whose size runs past what the file could hold fails to open too.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Classes.h"

namespace platform {

class EOleError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TCompoundElement {
  std::string Name;       // as stored (UTF-8)
  bool IsStorage = false; // a storage rather than a stream
  std::int64_t Size = 0;  // bytes of a stream; 0 for a storage
};

// One stream of a compound file, read-only. It keeps its compound file open
// for as long as it lives.
class TCompoundStream : public TStream {
public:
  ~TCompoundStream() override;
  TCompoundStream(const TCompoundStream&) = delete;
  TCompoundStream& operator=(const TCompoundStream&) = delete;

  // Reads up to Count bytes from the position; fewer only at the end of the
  // stream. A broken sector chain raises EReadError.
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override { return 0; }
  // -1 (position unchanged) for a position outside 0..Size.
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override;

  const std::string& Name() const { return FName; }

private:
  friend class TCompoundFile;
  struct TImpl;
  TCompoundStream(std::unique_ptr<TImpl> Impl, std::string Name);
  std::unique_ptr<TImpl> FImpl;
  std::string FName;
};

class TCompoundFile {
public:
  // Opens FileName read-only. Raises EOleError when it cannot be read or is
  // not a well-formed compound file.
  static std::unique_ptr<TCompoundFile> OpenFile(const std::string& FileName);
  // Opens a compound file held in memory; the bytes are copied.
  static std::unique_ptr<TCompoundFile> OpenMemory(std::span<const std::uint8_t> Data);
  // Whether the bytes begin with the compound-file signature D0 CF 11 E0 A1 B1 1A E1.
  static bool HasSignature(std::span<const std::uint8_t> Data);

  ~TCompoundFile();
  TCompoundFile(const TCompoundFile&) = delete;
  TCompoundFile& operator=(const TCompoundFile&) = delete;

  // The elements of the root storage, in the order the file lists them.
  std::vector<TCompoundElement> Elements() const;
  // The stream Name of the root storage (case-insensitive); none when there
  // is no such stream (a storage of that name is not a stream). Raises
  // EOleError when the stream is there but cannot be opened.
  std::unique_ptr<TCompoundStream> OpenStream(const std::string& Name) const;

  // The size of the compound file in bytes.
  std::int64_t FileSize() const;

private:
  struct TImpl;
  explicit TCompoundFile(std::unique_ptr<TImpl> Impl);
  std::unique_ptr<TImpl> FImpl;
};

// Opens FileName as a compound file and copies its root stream StreamName
// whole into Dest (emptied first); false when the file is not a compound
// file, has no such stream, or the stream cannot be read.
bool ReadCompoundStream(const std::string& FileName, const std::string& StreamName, std::vector<std::uint8_t>& Dest);

}  // namespace platform
