// File images (KVZ): found files kept with their records and data, so that
// they can be listed and recovered later without the source volume.
//
// Layout, little-endian, no padding:
//   header, 20 bytes: magic length 5, "XKVZF", version u32 1002, EntryCount
//   u32, FirstEntryOffset u32 (20), reserved 0, marker 0xE5;
//   then EntryCount entries back to back: record length u32 (1,078), data
//   length u32, the packed record, the data.
//
// An image read from disk is untrusted: every length in it is checked
// against the file before it is used, and a bad image raises
// EFileImageError with a message that says what is wrong.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Classes.h"
#include "FSCommon.h"

class EFileImageError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

constexpr std::size_t FileImageHeaderSize = 20;
constexpr std::size_t FileImageEntrySize = 1078;
constexpr std::uint32_t FileImageVersion = 1002;
// Longest string a packed record holds, in bytes.
constexpr std::size_t FileImageMaxString = 255;

// The packed record of one entry. Strings are stored as a length byte and up
// to 255 bytes; longer ones are cut at a UTF-8 character boundary.
struct TFileImageEntry {
  std::uint32_t Id = 0;  // key by which an entry is extracted
  std::string FileName;
  std::string FileExt;
  std::uint32_t FirstCluster = 0;
  std::uint32_t FileSize = 0;
  TDateTime Modified = 0;
  bool Deleted = false;
  std::string FolderPath;
  std::uint8_t Attributes = 0;
  bool IsDirectory = false;
  std::uint32_t FolderLevel = 0;
  std::string LongName;
  std::uint8_t Condition = 0;
  std::int64_t MftRecordNo = 0;
  std::int64_t ParentRef = 0;
  bool Resident = false;
  std::int64_t MftSector = 0;
  bool Compressed = false;

  using TBytes = std::array<std::uint8_t, FileImageEntrySize>;
  TBytes Pack() const;
  // Bytes must be exactly 1,078 long (EFileImageError otherwise).
  static TFileImageEntry Unpack(std::span<const std::uint8_t> Bytes);
};

// S cut to at most Max bytes without splitting a UTF-8 character.
std::string CutAtCharBoundary(const std::string& S, std::size_t Max = FileImageMaxString);

// Every field but TreeIndex; strings cut to 255 bytes. A first cluster or a
// size beyond 32 bits is stored as 0xFFFFFFFF (the data of such a file does
// not fit into an image anyway).
TFileImageEntry RecordToImageEntry(const TFileRecord& Record);
// TreeIndex stays 0. The record's folder is made from the stored path; with
// Folders, records whose paths begin alike share their folders.
TFileRecord ImageEntryToRecord(const TFileImageEntry& Entry, TFolderPaths* Folders = nullptr);

// True for a date-time that a file date can be set from (years 1601 to 9999).
bool IsFileDateTime(TDateTime Value);

// The packed records loaded from an image.
class TFileImageList {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const TFileImageEntry& operator[](int Index) const { return FItems[static_cast<std::size_t>(Index)]; }
  const TFileImageEntry& Items(int Index) const { return (*this)[Index]; }
  void Add(TFileImageEntry Entry) { FItems.push_back(std::move(Entry)); }
  void Clear() { FItems.clear(); }
  void Reserve(std::size_t N) { FItems.reserve(N); }

private:
  std::vector<TFileImageEntry> FItems;
};

class TFileImage {
public:
  // For writing: creates (or truncates) the file and writes the header with
  // EntryCount 0. For reading: opens the file read-only and reads and checks
  // the header. Raises EFCreateError / EFOpenError when the file cannot be
  // opened, EFileImageError when it is not a usable image.
  TFileImage(const std::string& FileName, bool ForWrite);
  // A write image rewrites its header with the entries written so far
  // (without a word when that fails: call Close to know).
  ~TFileImage();
  TFileImage(const TFileImage&) = delete;
  TFileImage& operator=(const TFileImage&) = delete;

  // Appends the record with every byte of Source (read from its start).
  // A source of 4 GiB or more raises EFileImageError and writes nothing;
  // a source that delivers less than its size raises the stream's read
  // error and leaves the image as it was before the call.
  void AddFile(const TFileImageEntry& Entry, TStream& Source);
  // Reads every entry's packed record into List.
  void LoadList();
  // Copies the data of the first entry whose Id equals Entry's into Dest;
  // false (nothing copied) when no entry has it.
  bool ExtractToStream(const TFileImageEntry& Entry, TStream& Dest);
  // The same for the entry at an index in the image (developer tools).
  bool ExtractIndexToStream(std::uint32_t Index, TStream& Dest);
  // A read-only stream over the data of the first entry whose Id equals
  // Entry's; none when no entry has it. It reads through the image's file
  // and must not outlive the image.
  std::unique_ptr<TStream> OpenEntryStream(const TFileImageEntry& Entry);
  // Creates the file, extracts into it, and sets its date to Entry's Modified.
  void ExtractToFile(const TFileImageEntry& Entry, const std::string& FileName);
  // A write image: writes the final header (the entry count) and closes the
  // file; raises EStreamError when either fails, for then the image is not
  // usable. A read image is closed. Nothing more can be done with the image.
  void Close();

  const std::string& FileName() const { return FFileName; }
  bool ForWrite() const { return FForWrite; }
  std::uint32_t EntryCount() const { return FEntryCount; }
  const TFileImageList& List() const { return FList; }

private:
  struct TEntryInfo {
    std::uint32_t Index = 0;
    std::uint32_t DataLength = 0;
    TFileImageEntry Record;
  };
  void WriteHeader();
  void ReadHeader();
  // Walks the entries in order, from entry From when an earlier walk has
  // reached it (else from the last one reached); Visit returns true to stop,
  // with the stream positioned at the entry's data. False when Visit never
  // stopped the walk.
  template <typename TVisit>
  bool WalkEntries(TVisit Visit, std::uint32_t From = 0);
  // The first entry reached so far whose Id is Id, else the number of entries reached.
  std::uint32_t FirstPlaceOf(std::uint32_t Id) const;
  // Copies the data of the first entry Match accepts, walking from From, into Dest.
  template <typename TMatch>
  bool ExtractWhere(TMatch Match, TStream& Dest, std::uint32_t From);

  std::string FFileName;
  std::unique_ptr<TFileStream> FStream;
  bool FForWrite = false;
  std::uint32_t FEntryCount = 0;
  std::uint32_t FFirstEntryOffset = FileImageHeaderSize;
  std::int64_t FFileSize = 0;  // of a read image, when opened
  TFileImageList FList;
  // Where each entry a walk has passed begins, and its Id: a look-up starts at
  // the entry it wants rather than reading every entry before it again.
  struct TEntryPlace {
    std::int64_t Offset = 0;
    std::uint32_t Id = 0;
  };
  std::vector<TEntryPlace> FPlaces;
};
