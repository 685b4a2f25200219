// OLE compound files (structured storage): a file system inside one file,
// with storages (folders) and streams (files). Word documents, presentations
// and workbooks keep their parts in one.
//
// Reading: open a compound file from a file or from bytes in memory, list
// the elements of a storage, open its streams and sub-storages. Names are
// looked up without regard to case, as the format's own directory compares
// them.
//
// Writing: TCompoundWriter makes a new compound file, on disk (never over an
// existing file) or in memory. The library writes the file's directory and
// allocation tables when it closes the file, so nothing is complete before
// Commit: there is no partial commit, and a writer dropped without Commit
// removes the file it made.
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
  friend class TCompoundStorage;
  struct TImpl;
  TCompoundStream(std::unique_ptr<TImpl> Impl, std::string Name);
  std::unique_ptr<TImpl> FImpl;
  std::string FName;
};

// A storage of a compound file being read: the root, or a sub-storage.
// It keeps its compound file open for as long as it lives.
class TCompoundStorage {
public:
  virtual ~TCompoundStorage();
  TCompoundStorage(const TCompoundStorage&) = delete;
  TCompoundStorage& operator=(const TCompoundStorage&) = delete;

  // The storage's own name ("Root Entry" or as stored for the root).
  const std::string& Name() const { return FName; }
  // The elements of the storage, in the order the file lists them.
  std::vector<TCompoundElement> Elements() const;
  // The stream Name of the storage (case-insensitive); none when there is
  // no such stream (a storage of that name is not a stream). Raises
  // EOleError when the stream is there but cannot be opened.
  std::unique_ptr<TCompoundStream> OpenStream(const std::string& Name) const;
  // The sub-storage Name (case-insensitive); none when there is none.
  std::unique_ptr<TCompoundStorage> OpenStorage(const std::string& Name) const;
  // A spreadsheet's workbook stream: "Workbook", or when there is none an
  // older format's "Book" (names in any case); Found tells which name the
  // file gives it. None when the storage holds neither.
  std::unique_ptr<TCompoundStream> OpenWorkbookStream(std::string* Found = nullptr) const;

protected:
  struct TDir;
  TCompoundStorage(std::unique_ptr<TDir> Dir, std::string Name);
  std::unique_ptr<TDir> FDir;
  std::string FName;
};

class TCompoundFile : public TCompoundStorage {
public:
  // Opens FileName read-only. Raises EOleError when it cannot be read or is
  // not a well-formed compound file.
  static std::unique_ptr<TCompoundFile> OpenFile(const std::string& FileName);
  // Opens a compound file held in memory; the bytes are copied.
  static std::unique_ptr<TCompoundFile> OpenMemory(std::span<const std::uint8_t> Data);
  // Opens a compound file held in memory, reading the bytes where they are:
  // they must stay unchanged, and alive, for as long as the file or any
  // stream or storage opened from it lives.
  static std::unique_ptr<TCompoundFile> OpenBorrowed(std::span<const std::uint8_t> Data);
  // Whether the bytes begin with the compound-file signature D0 CF 11 E0 A1 B1 1A E1.
  static bool HasSignature(std::span<const std::uint8_t> Data);

  ~TCompoundFile() override;

  // The size of the compound file in bytes.
  std::int64_t FileSize() const;

private:
  TCompoundFile(std::unique_ptr<TDir> Dir, std::string Name);
  // The root of the compound file whose bytes Dir's source gives.
  static std::unique_ptr<TCompoundFile> Open(std::unique_ptr<TDir> Dir);
};

// A stream being written into a compound file: written whole by the time
// the stream object goes (or the writer commits), one stream at a time.
class TCompoundOutStream : public TStream {
public:
  ~TCompoundOutStream() override;
  TCompoundOutStream(const TCompoundOutStream&) = delete;
  TCompoundOutStream& operator=(const TCompoundOutStream&) = delete;

  // Write-only: reads give 0 bytes.
  std::int64_t Read(void* Buffer, std::int64_t Count) override { return 0; }
  // All of Count bytes, or EWriteError.
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  // -1 (position unchanged) for a position outside 0..Size.
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override;
  // Ends the stream; later writes fail.
  void Close();

private:
  friend class TCompoundWriter;
  struct TImpl;
  explicit TCompoundOutStream(std::unique_ptr<TImpl> Impl);
  std::unique_ptr<TImpl> FImpl;
};

class TCompoundWriter {
public:
  // Creates FileName; an existing file is never replaced: EOleError.
  static std::unique_ptr<TCompoundWriter> CreateFile(const std::string& FileName);
  // A compound file made in memory; TakeBytes hands it over after Commit.
  static std::unique_ptr<TCompoundWriter> CreateMemory();

  // Without Commit, the file made is removed.
  ~TCompoundWriter();
  TCompoundWriter(const TCompoundWriter&) = delete;
  TCompoundWriter& operator=(const TCompoundWriter&) = delete;

  // A new stream of the current storage (a stream still open is closed first).
  std::unique_ptr<TCompoundOutStream> CreateStream(const std::string& Name);
  // A new sub-storage of the current storage, which becomes the current one.
  void CreateStorage(const std::string& Name);
  // Back to the storage above (EOleError at the root).
  void CloseStorage();
  // Closes every open stream and storage and writes the file; EOleError
  // when it cannot be written whole (a file made is then removed).
  void Commit();
  bool Committed() const;
  // The bytes of a compound file made in memory, after Commit.
  std::vector<std::uint8_t> TakeBytes();

private:
  struct TImpl;
  explicit TCompoundWriter(std::unique_ptr<TImpl> Impl);
  std::unique_ptr<TImpl> FImpl;
};

// Opens FileName as a compound file and copies its root stream StreamName
// whole into Dest (emptied first); false when the file is not a compound
// file, has no such stream, or the stream cannot be read.
bool ReadCompoundStream(const std::string& FileName, const std::string& StreamName, std::vector<std::uint8_t>& Dest);

}  // namespace platform
