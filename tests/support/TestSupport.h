// Helpers shared by the tests: temporary folders, fixture images and their manifests.
#pragma once

#include <QImage>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qbtest {

// A folder under the system's temporary folder, removed with everything in it.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
  std::string FPath;
};

// Unpacks tests/data/NAME.img.gz into Dir; returns the image's path ("" on failure).
std::string UnpackFixture(const std::string& Name, const std::string& Dir);

// One line of a fixture manifest (tab-separated, with a header line):
// state, folder, name, size, sha256, mtime, note.
struct TManifestEntry {
  std::string State;   // "live" or "deleted"
  std::string Folder;  // folder path relative to the root, "\"-separated, ending in "\"
  std::string Name;
  std::uint64_t Size = 0;
  std::string Sha256;
  std::int64_t MTime = 0;  // modification time, seconds since 1970 (UTC); 0 when not recorded
  std::string Note;      // what the script did with the file besides ("reused", "overwritten", ...)
};
std::vector<TManifestEntry> ReadManifest(const std::string& Name);

// The name a FAT scan shows for a deleted manifest entry: its long name; for
// a file stored under a short name only (the note "8.3", or an all-lower-case
// 8.3 name, which mtools keeps as a short name with case flags) the short
// name with "?" in place of its first character.
std::string FATScanName(const TManifestEntry& Entry);
// The folder a scan shows a deleted manifest entry in (without the drive):
// its folder, or for a folder whose MFT record was reused (the note
// "reused-parent=NNNNNN") or holds no name any more ("nameless-parent=NNNNNN")
// "\$UnknownFolders\Folder_NNNNNN\".
std::string ScanFolder(const TManifestEntry& Entry);
// Whether the entry's note holds Word among its comma-separated words.
bool HasNote(const TManifestEntry& Entry, const std::string& Word);

// A deleted file that fls (The Sleuth Kit) lists for a fixture image, as the
// fixture script recorded it in tests/data/NAME.fls, with the folder (without
// the drive) and the name a scan lists it under:
// - fls's "a/b/c.txt" is folder "\a\b\", name "c.txt";
// - NTFS: "$OrphanFiles/OrphanFile-N/x" is "\$UnknownFolders\Folder_N\x"
//   (N in six digits); "$OrphanFiles/x", whose folder's record is now
//   another file's, is "x" in an unknown folder fls does not name (Folder
//   is then "\$UnknownFolders\" and AnyUnknownFolder set); the orphan
//   entries with no name below them (the reserved records) and named
//   streams ("name:stream") are no files;
// - FAT: fls shows a deleted short name (a file's, or a deleted folder's in
//   the path) with "_" for its first character, a scan with "?";
// - a name whose record is another file's now ("(realloc)") is left out.
struct TFlsFile {
  std::string Path;  // as fls prints it
  std::uint64_t Record = 0;  // fls's number for it: on NTFS its MFT record
  std::string Folder, Name;
  bool AnyUnknownFolder = false;
};
std::vector<TFlsFile> ReadFlsDeletedFiles(const std::string& Name, bool FAT);

// A fake /sys/class/block tree that the platform layer reads while it lives;
// the tree read before comes back after it.
class TFakeBlockDevices {
public:
  TFakeBlockDevices();
  ~TFakeBlockDevices();
  // Where is the device path under /sys/devices ("pci0", "pci0/usb1/1-1").
  std::string AddDisk(const std::string& Name, const std::string& Where, bool Removable,
                      const std::string& Size = "100");
  void AddPartition(const std::string& DiskDir, const std::string& Name);

private:
  TTempDir FDir;
  std::string FOldRoot;
};

// A shared MIME database of a few types in a temporary folder, which the
// platform layer reads instead of the machine's while it lives.
class TFakeMimeTypes {
public:
  struct TType {
    std::string MimeType;     // "text/plain"
    std::string Extension;    // without the dot: "txt"
    std::string Description;  // "plain text document"
  };
  // The types of the default database: common document, picture and archive types.
  static const std::vector<TType>& Defaults();
  explicit TFakeMimeTypes(const std::vector<TType>& Types = Defaults());
  ~TFakeMimeTypes();
  TFakeMimeTypes(const TFakeMimeTypes&) = delete;
  TFakeMimeTypes& operator=(const TFakeMimeTypes&) = delete;

private:
  TTempDir FDir;
};

// Image files stand for devices with logical sectors of Bytes while it
// lives, whose reads must be whole, aligned device sectors
// (platform::SetImageSectorSize); plain images again after it.
class TLargeSectors {
public:
  explicit TLargeSectors(std::uint32_t Bytes);
  ~TLargeSectors();
  TLargeSectors(const TLargeSectors&) = delete;
  TLargeSectors& operator=(const TLargeSectors&) = delete;
};

// Files this process writes may not grow past Bytes while it lives, as on a
// full disk: a write past it fails (EFBIG) instead of ending the process.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(std::uint64_t Bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  std::uint64_t FOldLimit = 0;
  void (*FOldHandler)(int) = nullptr;
};

// Writes Text to a file, making its folder first.
void WriteTextFile(const std::string& Path, const std::string& Text);

std::string Sha256Hex(const std::vector<std::uint8_t>& Data);
std::string Sha256OfFile(const std::string& Path);
std::vector<std::uint8_t> ReadFileBytes(const std::string& Path);
std::string ReadTextFile(const std::string& Path);
void WriteFileBytes(const std::string& Path, std::span<const std::uint8_t> Bytes);
// tests/data/NAME
std::string DataPath(const std::string& Name);
// The unpacked bytes of a gzip file; empty when it cannot be read.
std::vector<std::uint8_t> ReadGzipFile(const std::string& Path);

// The pixels of a PAM file of RGB_ALPHA tuples, as the fixture scripts
// write the oracles' pixels; empty when it cannot be read.
struct TPam {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgba;
};
TPam ReadPam(const std::string& Path);
// How a picture as shown differs from the oracle's pixels laid over white:
// empty when it does not; exact where a pixel is clear or opaque, within 1
// where it is partly transparent.
std::string DifferenceOverWhite(const QImage& Shown, const TPam& Expected);
// The RGB bytes of an image, row by row, as SHA-256.
std::string RgbHash(const QImage& Image);

}  // namespace qbtest
