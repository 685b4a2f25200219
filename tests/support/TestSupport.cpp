/*
 * Test helpers for scans of disk images: temporary directories that are removed with their owner,
 * fixture images unpacked from gzip, and readers of the manifest and fls listings that turn each
 * entry into the folder and name a scan is expected to show. TFakeBlockDevices, TLargeSectors,
 * TFileSizeLimit and TFakeMimeTypes each change a platform setting or process limit in their
 * constructor and put it back in their destructor, so they work as scoped objects whose lifetimes
 * must nest. The rest reads and writes whole files, computes SHA-256 as lowercase hex, and
 * compares rendered images with PAM records.
 */
#include "TestSupport.h"

#include "FileTypes.h"
#include "Volumes.h"

#include <array>
#include <csignal>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace qbtest {

// mkdtemp fills in the six X's in place, so it needs a writable, zero-terminated copy of the
// template; failure throws, so a constructed TTempDir always owns a real directory.
TTempDir::TTempDir() {
  std::string Templ = (fs::temp_directory_path() / "qbtest-XXXXXX").string();
  std::vector<char> Buf(Templ.begin(), Templ.end());
  Buf.push_back(0);
  if (!mkdtemp(Buf.data())) throw std::runtime_error("mkdtemp failed");
  FPath = Buf.data();
}

// The error_code form keeps the destructor from throwing; a directory that is already gone or
// cannot be fully removed is ignored.
TTempDir::~TTempDir() {
  std::error_code Ec;
  fs::remove_all(FPath, Ec);
}

// Returns "<Dir>/<Name>.img", or an empty string when the gzip cannot be opened, the output cannot
// be created, or any read, seek, write, flush or truncate fails.
std::string UnpackFixture(const std::string& Name, const std::string& Dir) {
  std::string Src = std::string(QB_TEST_DATA) + "/" + Name + ".img.gz";
  std::string Dst = Dir + "/" + Name + ".img";
  gzFile In = gzopen(Src.c_str(), "rb");
  if (!In) return "";
  gzbuffer(In, 1 << 20);
  FILE* Out = std::fopen(Dst.c_str(), "wb");
  if (!Out) {
    gzclose(In);
    return "";
  }
  std::vector<char> Buf(1 << 20);
  bool Ok = true;
  for (;;) {
    int N = gzread(In, Buf.data(), static_cast<unsigned>(Buf.size()));
    if (N < 0) {
      Ok = false;
      break;
    }
    if (N == 0) break;
    // Runs of zeros become holes, so large sparse images stay cheap.
    bool AllZero = true;
    for (int i = 0; i < N && AllZero; ++i) AllZero = Buf[static_cast<std::size_t>(i)] == 0;
    // An all-zero chunk only moves the file position, so nothing is written for it.
    if (AllZero) {
      if (std::fseek(Out, N, SEEK_CUR) != 0) Ok = false;
    } else if (std::fwrite(Buf.data(), 1, static_cast<std::size_t>(N), Out) != static_cast<std::size_t>(N)) {
      Ok = false;
    }
    if (!Ok) break;
  }
  // After a trailing all-zero chunk, the file ends before the current position; ftruncate to that
  // position sets the full size, so an image ending in 3 MiB of zeros still unpacks at its whole
  // length. The flush comes first so that buffered data is written before the size is set.
  long End = std::ftell(Out);
  Ok = Ok && std::fflush(Out) == 0 && ::ftruncate(fileno(Out), End) == 0;
  std::fclose(Out);
  gzclose(In);
  return Ok ? Dst : "";
}

// The first line is a header and is skipped, as are empty lines. Missing columns are padded with
// empty strings, so numeric fields read from them become 0. A manifest that cannot be opened
// yields no entries.
std::vector<TManifestEntry> ReadManifest(const std::string& Name) {
  std::vector<TManifestEntry> Result;
  std::ifstream F(std::string(QB_TEST_DATA) + "/" + Name + ".manifest");
  std::string Line;
  bool Header = true;
  while (std::getline(F, Line)) {
    if (Header) {
      Header = false;
      continue;
    }
    if (Line.empty()) continue;
    std::vector<std::string> Cols;
    std::size_t Start = 0;
    for (;;) {
      std::size_t Tab = Line.find('\t', Start);
      Cols.push_back(Line.substr(Start, Tab == std::string::npos ? std::string::npos : Tab - Start));
      if (Tab == std::string::npos) break;
      Start = Tab + 1;
    }
    Cols.resize(7);
    TManifestEntry E;
    E.State = Cols[0];
    E.Folder = Cols[1];
    E.Name = Cols[2];
    E.Size = std::strtoull(Cols[3].c_str(), nullptr, 10);
    E.Sha256 = Cols[4];
    E.MTime = std::strtoll(Cols[5].c_str(), nullptr, 10);
    E.Note = Cols[6];
    Result.push_back(E);
  }
  return Result;
}

// Only whole comma-separated items match, so a note of "8.3x" does not count as "8.3".
bool HasNote(const TManifestEntry& Entry, const std::string& Word) {
  std::stringstream S(Entry.Note);
  std::string Part;
  while (std::getline(S, Part, ','))
    if (Part == Word) return true;
  return false;
}

namespace {
// A name of up to 8 lower-case letters, digits and "_-" with an extension of up to 3.
bool IsLowerCaseShortName(const std::string& Name) {
  // Only the first dot splits the name, and a second dot leaves a dot in Ext, which is rejected.
  // "readme.txt" passes, "README.TXT" fails because it has no lower-case letter, and "123" fails
  // for the same reason.
  const std::size_t Dot = Name.find('.');
  const std::string Base = Name.substr(0, Dot);
  const std::string Ext = Dot == std::string::npos ? std::string() : Name.substr(Dot + 1);
  if (Base.empty() || Base.size() > 8 || Ext.size() > 3 || Ext.find('.') != std::string::npos) return false;
  bool Lower = false;
  for (char C : Base + Ext) {
    if (C >= 'a' && C <= 'z')
      Lower = true;
    else if (!(C >= '0' && C <= '9') && C != '_' && C != '-')
      return false;
  }
  return Lower;
}
}  // namespace

// The six characters after the key name the folder, so a note of "reused-parent=000042" gives
// "\$UnknownFolders\Folder_000042\". The keys are tried in order, and an entry whose note has
// neither keeps its manifest folder.
std::string ScanFolder(const TManifestEntry& E) {
  for (const std::string Key : {"reused-parent=", "nameless-parent="}) {
    const auto At = E.Note.find(Key);
    if (At != std::string::npos)
      return "\\$UnknownFolders\\Folder_" + E.Note.substr(At + Key.size(), 6) + "\\";
  }
  return E.Folder;
}

namespace {
// "NAME.EXT" as a FAT short name stands: 1 to 8 and 0 to 3 characters, no lower case.
bool IsShortNameShaped(const std::string& Name) {
  // "_BC.TXT" passes (4 and 3 characters). "a.txt" fails because of its lower case, and "A.B.C"
  // fails because it has a second dot.
  const std::size_t Dot = Name.find('.');
  const std::size_t Base = Dot == std::string::npos ? Name.size() : Dot;
  const std::size_t Ext = Dot == std::string::npos ? 0 : Name.size() - Dot - 1;
  if (Base == 0 || Base > 8 || Ext > 3) return false;
  for (char C : Name)
    if (C >= 'a' && C <= 'z') return false;
  return Dot == std::string::npos || Name.find('.', Dot + 1) == std::string::npos;
}

// Always yields at least one part, and adjacent separators give empty parts: "a//b" becomes {"a",
// "", "b"}.
std::vector<std::string> SplitAt(const std::string& S, char Sep) {
  std::vector<std::string> Parts;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t At = S.find(Sep, Start);
    Parts.push_back(S.substr(Start, At == std::string::npos ? std::string::npos : At - Start));
    if (At == std::string::npos) return Parts;
    Start = At + 1;
  }
}
}  // namespace

// The whole listing is parsed before any files are built, because the FAT renaming needs the set
// of every deleted folder path. Empty lines and lines starting with "#" are skipped, and a line
// not shaped like "x/y ..." with ":\t" throws.
std::vector<TFlsFile> ReadFlsDeletedFiles(const std::string& Name, bool FAT) {
  // "r/r * 1535-128-1:\tp/s01470.txt": the name's type and the record's, the
  // deleted mark, the record (on NTFS with its attribute), the path.
  struct TLine {
    char MetaType;
    bool Deleted, Realloc;
    std::uint64_t Record;
    std::string Path;
  };
  std::vector<TLine> Lines;
  std::ifstream F(std::string(QB_TEST_DATA) + "/" + Name + ".fls");
  for (std::string Line; std::getline(F, Line);) {
    if (Line.empty() || Line[0] == '#') continue;
    const std::size_t Colon = Line.find(":\t");
    if (Line.size() < 5 || Line[1] != '/' || Colon == std::string::npos)
      throw std::runtime_error(Name + ".fls: " + Line);
    // Line[2] is the record's type. " * " at index 3 marks a deleted entry, which shifts the
    // record number's start from 4 to 6.
    TLine L{Line[2], Line.compare(3, 3, " * ") == 0, false, 0, Line.substr(Colon + 2)};
    const std::string Number = Line.substr(L.Deleted ? 6 : 4, Colon - (L.Deleted ? 6 : 4));
    L.Record = std::strtoull(Number.c_str(), nullptr, 10);
    // Entries marked "(realloc)" are kept as lines but never become files.
    L.Realloc = Number.find("(realloc)") != std::string::npos;
    Lines.push_back(L);
  }
  std::set<std::string> DeletedFolders;
  for (const TLine& L : Lines)
    if (L.MetaType == 'd' && L.Deleted) DeletedFolders.insert(L.Path);

  std::vector<TFlsFile> Files;
  for (const TLine& L : Lines) {
    if (L.MetaType != 'r' || !L.Deleted || L.Realloc) continue;
    std::vector<std::string> Parts = SplitAt(L.Path, '/');
    TFlsFile File;
    File.Path = L.Path;
    File.Record = L.Record;
    if (!FAT) {
      // On NTFS, a last component containing ":" is skipped.
      if (Parts.back().find(':') != std::string::npos) continue;
      if (Parts.front() == "$OrphanFiles") {
        const std::string Prefix = "OrphanFile-";
        // A file directly under "$OrphanFiles" named "OrphanFile-..." is skipped. Deeper paths
        // under such an orphan get their number zero-padded to six digits, so "OrphanFile-123"
        // becomes "Folder_000123". Any other orphan path is marked AnyUnknownFolder.
        if (Parts.size() == 2 && Parts[1].rfind(Prefix, 0) == 0) continue;
        if (Parts.size() > 2 && Parts[1].rfind(Prefix, 0) == 0) {
          char Folder[32];
          std::snprintf(Folder, sizeof Folder, "Folder_%06llu",
                        std::strtoull(Parts[1].c_str() + Prefix.size(), nullptr, 10));
          Parts[0] = "$UnknownFolders";
          Parts[1] = Folder;
        } else {
          Parts[0] = "$UnknownFolders";
          File.AnyUnknownFolder = true;
        }
      }
    } else {
      std::string Prefix;
      // Prefix grows one component at a time, so each folder is looked up by its full path among
      // the deleted folders. The file itself, or a deleted folder, whose name starts with "_" and
      // is short-name shaped gets "?" in its place: "_ILE.TXT" becomes "?ILE.TXT".
      for (std::size_t i = 0; i < Parts.size(); ++i) {
        Prefix += (i ? "/" : "") + Parts[i];
        if ((i + 1 == Parts.size() || DeletedFolders.count(Prefix)) && !Parts[i].empty() && Parts[i][0] == '_' &&
            IsShortNameShaped(Parts[i]))
          Parts[i][0] = '?';
      }
    }
    File.Name = Parts.back();
    File.Folder = "\\";
    // Every folder component is followed by a backslash, so "p/s01470.txt" gives Folder "\p\" and
    // Name "s01470.txt".
    for (std::size_t i = 0; i + 1 < Parts.size(); ++i) File.Folder += Parts[i] + "\\";
    Files.push_back(File);
  }
  return Files;
}

// Names noted "8.3", or lower-case short names, lose their whole first character, including any
// UTF-8 continuation bytes after its first byte. The rest is upper-cased in ASCII only, so
// "readme.txt" becomes "?EADME.TXT".
std::string FATScanName(const TManifestEntry& E) {
  if (!HasNote(E, "8.3") && !IsLowerCaseShortName(E.Name)) return E.Name;
  std::size_t First = 1;
  while (First < E.Name.size() && (static_cast<unsigned char>(E.Name[First]) & 0xC0) == 0x80) ++First;
  std::string Rest = E.Name.substr(First);
  for (char& C : Rest)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return "?" + Rest;
}

// Parent directories are created first; the temporary stream closes at the end of the statement,
// with no error reported.
void WriteTextFile(const std::string& Path, const std::string& Text) {
  fs::create_directories(fs::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary) << Text;
}

namespace {
void WriteLine(const fs::path& P, const std::string& S) { WriteTextFile(P.string(), S + "\n"); }
}  // namespace

// The old root is saved before the sysfs root is pointed at the temporary "class" directory; the
// destructor restores it.
TFakeBlockDevices::TFakeBlockDevices() : FOldRoot(platform::GetSysfsRoot()) {
  fs::create_directories(fs::path(FDir.Path()) / "class");
  platform::SetSysfsRoot(FDir.Path() + "/class");
}

TFakeBlockDevices::~TFakeBlockDevices() { platform::SetSysfsRoot(FOldRoot); }

// Each disk is a directory under devices/<Where>/<Name> with "size" and "removable" files, linked
// as class/<Name>. Its path is returned so that AddPartition can nest partitions inside it.
std::string TFakeBlockDevices::AddDisk(const std::string& Name, const std::string& Where, bool Removable,
                                       const std::string& Size) {
  fs::path D = fs::path(FDir.Path()) / "devices" / Where / Name;
  WriteLine(D / "size", Size);
  WriteLine(D / "removable", Removable ? "1" : "0");
  fs::create_directory_symlink(D, fs::path(FDir.Path()) / "class" / Name);
  return D.string();
}

// Partitions always get size "50" and a "partition" file containing "1".
void TFakeBlockDevices::AddPartition(const std::string& DiskDir, const std::string& Name) {
  fs::path P = fs::path(DiskDir) / Name;
  WriteLine(P / "size", "50");
  WriteLine(P / "partition", "1");
  fs::create_directory_symlink(P, fs::path(FDir.Path()) / "class" / Name);
}

// The destructor sets the size back to 0.
TLargeSectors::TLargeSectors(std::uint32_t Bytes) { platform::SetImageSectorSize(Bytes); }

TLargeSectors::~TLargeSectors() { platform::SetImageSectorSize(0); }

TFileSizeLimit::TFileSizeLimit(std::uint64_t Bytes) {
  // With SIGXFSZ ignored, a write past the limit fails instead of ending the test process. Only
  // the soft limit changes, and the destructor restores both it and the old handler.
  FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit Limit{};
  ::getrlimit(RLIMIT_FSIZE, &Limit);
  FOldLimit = Limit.rlim_cur;
  Limit.rlim_cur = static_cast<rlim_t>(Bytes);
  ::setrlimit(RLIMIT_FSIZE, &Limit);
}

TFileSizeLimit::~TFileSizeLimit() {
  rlimit Limit{};
  ::getrlimit(RLIMIT_FSIZE, &Limit);
  Limit.rlim_cur = static_cast<rlim_t>(FOldLimit);
  ::setrlimit(RLIMIT_FSIZE, &Limit);
  std::signal(SIGXFSZ, FOldHandler);
}

// Built once on first use; "jpg" and "jpeg" both map to image/jpeg.
const std::vector<TFakeMimeTypes::TType>& TFakeMimeTypes::Defaults() {
  static const std::vector<TType> Types = {
      {"text/plain", "txt", "plain text document"},
      {"application/msword", "doc", "Word document"},
      {"application/vnd.ms-excel", "xls", "Excel spreadsheet"},
      {"application/pdf", "pdf", "PDF document"},
      {"text/html", "html", "HTML document"},
      {"image/jpeg", "jpg", "JPEG image"},
      {"image/jpeg", "jpeg", "JPEG image"},
      {"image/png", "png", "PNG image"},
      {"image/gif", "gif", "GIF image"},
      {"image/bmp", "bmp", "Windows BMP image"},
      {"application/zip", "zip", "Zip archive"},
      {"audio/mpeg", "mp3", "MP3 audio"},
      {"video/mp4", "mp4", "MPEG-4 video"},
  };
  return Types;
}

// Each type gets a "50:<type>:*.<ext>" line in globs2 and a mime/<type>.xml holding its
// description, and then the temporary directory becomes the only mime data dir; the destructor
// clears the list.
TFakeMimeTypes::TFakeMimeTypes(const std::vector<TType>& Types) {
  std::string Globs;
  for (const TType& T : Types) {
    Globs += "50:" + T.MimeType + ":*." + T.Extension + "\n";
    WriteTextFile(FDir.File("mime/" + T.MimeType + ".xml"),
                  "<mime-type type=\"" + T.MimeType + "\"><comment>" + T.Description + "</comment></mime-type>\n");
  }
  WriteTextFile(FDir.File("mime/globs2"), Globs);
  platform::SetMimeDataDirs({FDir.Path()});
}

TFakeMimeTypes::~TFakeMimeTypes() { platform::SetMimeDataDirs({}); }

// A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
}

namespace {
constexpr std::array<std::uint32_t, 64> K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
inline std::uint32_t Rotr(std::uint32_t X, int N) { return (X >> N) | (X << (32 - N)); }
}  // namespace

// Padding appends 0x80, then zeros until the length is 56 mod 64, then the 64-bit big-endian bit
// count. A 3-byte input thus fills one 64-byte block, and a 56-byte input needs two.
std::string Sha256Hex(const std::vector<std::uint8_t>& Data) {
  std::uint32_t H[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::vector<std::uint8_t> M = Data;
  std::uint64_t Bits = static_cast<std::uint64_t>(Data.size()) * 8;
  M.push_back(0x80);
  while (M.size() % 64 != 56) M.push_back(0);
  for (int i = 7; i >= 0; --i) M.push_back(static_cast<std::uint8_t>(Bits >> (8 * i)));
  for (std::size_t Off = 0; Off < M.size(); Off += 64) {
    std::uint32_t W[64];
    for (int i = 0; i < 16; ++i)
      W[i] = (std::uint32_t(M[Off + 4 * i]) << 24) | (std::uint32_t(M[Off + 4 * i + 1]) << 16) |
             (std::uint32_t(M[Off + 4 * i + 2]) << 8) | std::uint32_t(M[Off + 4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
      std::uint32_t S0 = Rotr(W[i - 15], 7) ^ Rotr(W[i - 15], 18) ^ (W[i - 15] >> 3);
      std::uint32_t S1 = Rotr(W[i - 2], 17) ^ Rotr(W[i - 2], 19) ^ (W[i - 2] >> 10);
      W[i] = W[i - 16] + S0 + W[i - 7] + S1;
    }
    std::uint32_t A = H[0], B = H[1], C = H[2], D = H[3], E = H[4], F = H[5], G = H[6], Hh = H[7];
    for (int i = 0; i < 64; ++i) {
      std::uint32_t S1 = Rotr(E, 6) ^ Rotr(E, 11) ^ Rotr(E, 25);
      std::uint32_t Ch = (E & F) ^ (~E & G);
      std::uint32_t T1 = Hh + S1 + Ch + K[i] + W[i];
      std::uint32_t S0 = Rotr(A, 2) ^ Rotr(A, 13) ^ Rotr(A, 22);
      std::uint32_t Maj = (A & B) ^ (A & C) ^ (B & C);
      std::uint32_t T2 = S0 + Maj;
      Hh = G; G = F; F = E; E = D + T1; D = C; C = B; B = A; A = T1 + T2;
    }
    H[0] += A; H[1] += B; H[2] += C; H[3] += D; H[4] += E; H[5] += F; H[6] += G; H[7] += Hh;
  }
  char Out[65];
  // Each snprintf writes 8 hex digits and a terminator, so the last terminator lands at Out[64],
  // outside the 64 characters returned.
  for (int i = 0; i < 8; ++i) std::snprintf(Out + 8 * i, 9, "%08x", H[i]);
  return std::string(Out, 64);
}

std::string Sha256OfFile(const std::string& Path) { return Sha256Hex(ReadFileBytes(Path)); }

std::string DataPath(const std::string& Name) { return std::string(QB_TEST_DATA) + "/" + Name; }

// Stops at the end or at the first read error, keeping whatever was read before it; a file that
// cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadGzipFile(const std::string& Path) {
  std::vector<std::uint8_t> Bytes;
  gzFile In = gzopen(Path.c_str(), "rb");
  if (!In) return Bytes;
  std::uint8_t Buf[65536];
  for (;;) {
    const int N = gzread(In, Buf, sizeof Buf);
    if (N <= 0) break;
    Bytes.insert(Bytes.end(), Buf, Buf + N);
  }
  gzclose(In);
  return Bytes;
}

// trunc replaces any old contents; write errors are not reported.
void WriteFileBytes(const std::string& Path, std::span<const std::uint8_t> Bytes) {
  std::ofstream F(Path, std::ios::binary | std::ios::trunc);
  F.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

std::string ReadTextFile(const std::string& Path) {
  const auto Bytes = ReadFileBytes(Path);
  return std::string(Bytes.begin(), Bytes.end());
}

// Only WIDTH and HEIGHT are taken from the header. Pixel data starts just after the 7 characters
// of "ENDHDR\n", and without that marker an empty TPam is returned.
TPam ReadPam(const std::string& Path) {
  const auto Bytes = ReadFileBytes(Path);
  const std::string Text(Bytes.begin(), Bytes.end());
  const std::size_t End = Text.find("ENDHDR\n");
  TPam P;
  if (End == std::string::npos) return P;
  std::istringstream Header(Text.substr(0, End));
  std::string Key;
  while (Header >> Key) {
    if (Key == "WIDTH") Header >> P.Width;
    if (Key == "HEIGHT") Header >> P.Height;
  }
  P.Rgba.assign(Bytes.begin() + static_cast<std::ptrdiff_t>(End + 7), Bytes.end());
  return P;
}

// Pixels are hashed row by row as RGB with alpha dropped, so two images with equal colours but
// different formats hash the same.
std::string RgbHash(const QImage& Image) {
  std::vector<std::uint8_t> Bytes;
  Bytes.reserve(static_cast<std::size_t>(Image.width()) * static_cast<std::size_t>(Image.height()) * 3);
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X) {
      const QRgb P = Image.pixel(X, Y);
      Bytes.insert(Bytes.end(), {static_cast<std::uint8_t>(qRed(P)), static_cast<std::uint8_t>(qGreen(P)),
                                 static_cast<std::uint8_t>(qBlue(P))});
    }
  return qbtest::Sha256Hex(Bytes);
}

// An empty result means the images match. Each expected pixel is blended over white with rounding:
// colour 0 at alpha 128 gives (0 + 255*127 + 127) / 255 = 127. Fully transparent or opaque pixels
// must match exactly, and partly transparent ones may differ by 1.
std::string DifferenceOverWhite(const QImage& Shown, const TPam& Expected) {
  if (Shown.width() != Expected.Width || Shown.height() != Expected.Height)
    return "size " + std::to_string(Shown.width()) + "x" + std::to_string(Shown.height()) + ", expected " +
           std::to_string(Expected.Width) + "x" + std::to_string(Expected.Height);
  // Checked before any indexing, so a short record cannot be read past its end.
  if (Expected.Rgba.size() < static_cast<std::size_t>(Expected.Width) * Expected.Height * 4) return "short record";
  for (int Y = 0; Y < Shown.height(); ++Y)
    for (int X = 0; X < Shown.width(); ++X) {
      const std::uint8_t* E = &Expected.Rgba[(static_cast<std::size_t>(Y) * Expected.Width + X) * 4];
      const QRgb P = Shown.pixel(X, Y);
      const int Got[3] = {qRed(P), qGreen(P), qBlue(P)};
      for (int C = 0; C < 3; ++C) {
        const int Want = (E[C] * E[3] + 255 * (255 - E[3]) + 127) / 255;
        if (std::abs(Got[C] - Want) > (E[3] == 0 || E[3] == 255 ? 0 : 1))
          return "pixel " + std::to_string(X) + "," + std::to_string(Y) + " channel " + std::to_string(C) + " is " +
                 std::to_string(Got[C]) + ", expected " + std::to_string(Want);
      }
    }
  return {};
}

}  // namespace qbtest
