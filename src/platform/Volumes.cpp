/*
 * Gives drive letters to block devices and volume images and reads them by offset. Explicit
 * letters come from the settings map, an environment variable and the program's own mappings, the
 * later overriding the earlier. Free letters from C onward then go to the block devices listed in
 * sysfs. Every change to the shared state behind MapLock, or to the image sector size, bumps
 * Generation. A TVolume opens the path behind a letter read-only and records its sector size and
 * byte size; ReadAt then reads through pread.
 */
#include "Volumes.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <map>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::mutex MapLock;
std::map<char, std::string> ProgramMap;
std::vector<std::pair<char, std::string>> SettingsMap;
std::string SysfsRoot = "/sys/class/block";
// Bumped by every change to the mappings, the sysfs root or the image sector size, so a caller can
// compare MappingGeneration values to tell when its list of drives is stale.
std::atomic<std::uint64_t> Generation{1};
// 0 leaves image files with 512-byte sectors and their full size; otherwise it is a power of two
// of at least 512, applied by Open.
std::atomic<std::uint32_t> ImageSectorSize{0};
std::function<void(std::uint64_t, std::size_t)> ReadObserver;  // set by tests between reads

// Upper-cases a drive letter and gives 0 for anything outside A to Z: 'c' gives 'C', '1' gives 0.
char NormLetter(char L) {
  L = static_cast<char>(std::toupper(static_cast<unsigned char>(L)));
  return (L >= 'A' && L <= 'Z') ? L : 0;
}

std::string ReadLine(const fs::path& P) {
  std::ifstream F(P);
  std::string S;
  std::getline(F, S);
  return S;
}

// "sda10" after "sda2": compare digit runs by value.
bool NaturalLess(const std::string& A, const std::string& B) {
  std::size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (std::isdigit(static_cast<unsigned char>(A[i])) && std::isdigit(static_cast<unsigned char>(B[j]))) {
      std::size_t i2 = i, j2 = j;
      while (i2 < A.size() && std::isdigit(static_cast<unsigned char>(A[i2]))) ++i2;
      while (j2 < B.size() && std::isdigit(static_cast<unsigned char>(B[j2]))) ++j2;
      unsigned long long X = std::strtoull(A.substr(i, i2 - i).c_str(), nullptr, 10);
      unsigned long long Y = std::strtoull(B.substr(j, j2 - j).c_str(), nullptr, 10);
      if (X != Y) return X < Y;
      i = i2;
      j = j2;
    } else {
      if (A[i] != B[j]) return A[i] < B[j];
      ++i;
      ++j;
    }
  }
  return A.size() - i < B.size() - j;
}

bool StartsWith(const std::string& S, const char* P) { return S.rfind(P, 0) == 0; }

struct TBlockDevice {
  std::string Name;
  TDriveKind Kind;
};

// Skipped: names starting with ram or zram, devices whose size reads empty or "0", and whole disks
// that have partitions. Listing errors are absorbed through Ec and only shorten the list.
std::vector<TBlockDevice> FindBlockDevices() {
  std::vector<TBlockDevice> Result;
  std::error_code Ec;
  std::vector<std::string> Names;
  std::string Root;
  {
    std::lock_guard<std::mutex> G(MapLock);  // SetSysfsRoot may change it on another thread
    Root = SysfsRoot;
  }
  for (const auto& E : fs::directory_iterator(Root, Ec)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end(), NaturalLess);
  for (const auto& Name : Names) {
    fs::path Dir = fs::path(Root) / Name;
    if (StartsWith(Name, "ram") || StartsWith(Name, "zram")) continue;
    std::string Size = ReadLine(Dir / "size");
    if (Size.empty() || Size == "0") continue;
    bool IsPartition = fs::exists(Dir / "partition", Ec);
    if (!IsPartition) {
      // A whole disk with partitions is listed through its partitions.
      bool HasPartitions = false;
      for (const auto& Sub : fs::directory_iterator(Dir, Ec))
        if (fs::exists(Sub.path() / "partition", Ec)) HasPartitions = true;
      if (HasPartitions) continue;
    }
    // canonical resolves the sysfs entry into the device tree, where a partition's folder sits
    // inside its disk's, whose removable flag is read; if resolving fails, Dir itself is read.
    fs::path Real = fs::canonical(Dir, Ec);
    fs::path DiskDir = IsPartition && !Ec ? Real.parent_path() : (Ec ? Dir : Real);
    std::string Removable = ReadLine(DiskDir / "removable");
    std::string RealText = Real.string();
    // The first match wins: sr gives CD-ROM; nbd, rbd or drbd give remote; a removable flag of 1
    // or a resolved path through a usb folder gives removable; anything else is fixed.
    TDriveKind Kind = DRIVE_FIXED;
    if (StartsWith(Name, "sr"))
      Kind = DRIVE_CDROM;
    else if (StartsWith(Name, "nbd") || StartsWith(Name, "rbd") || StartsWith(Name, "drbd"))
      Kind = DRIVE_REMOTE;
    else if (Removable == "1" || RealText.find("/usb") != std::string::npos)
      Kind = DRIVE_REMOVABLE;
    Result.push_back({Name, Kind});
  }
  return Result;
}

// Parses "C=/img/a.img;d=/dev/sdb" into C and D with their paths; an item is kept only when it has
// a letter, then "=", then a non-empty path, and null text gives nothing.
std::vector<std::pair<char, std::string>> ParseDriveList(const char* Text) {
  std::vector<std::pair<char, std::string>> Result;
  if (!Text) return Result;
  std::string S = Text;
  std::size_t Start = 0;
  while (Start <= S.size()) {
    std::size_t End = S.find(';', Start);
    if (End == std::string::npos) End = S.size();
    std::string Item = S.substr(Start, End - Start);
    std::size_t Eq = Item.find('=');
    if (Eq == 1 && NormLetter(Item[0]) && Item.size() > 2) Result.emplace_back(NormLetter(Item[0]), Item.substr(2));
    Start = End + 1;
  }
  return Result;
}

TDriveEntry EntryForPath(char Letter, const std::string& Path) {
  TDriveEntry E;
  E.Letter = Letter;
  E.Path = Path;
  struct stat St;
  // stat follows symbolic links. A block device takes the kind of the sysfs device with the same
  // file name, or fixed when there is none; anything else, including a path that does not exist,
  // counts as an image.
  if (::stat(Path.c_str(), &St) == 0 && S_ISBLK(St.st_mode)) {
    E.IsImage = false;
    E.Kind = DRIVE_FIXED;
    std::string Name = fs::path(Path).filename().string();
    for (const auto& D : FindBlockDevices())
      if (D.Name == Name) E.Kind = D.Kind;
  } else {
    E.IsImage = true;
    E.Kind = DRIVE_FIXED;
  }
  return E;
}

}  // namespace

std::vector<TDriveEntry> EnumerateDrives() {
  std::map<char, std::string> Explicit;
  {
    std::lock_guard<std::mutex> G(MapLock);
    for (const auto& [L, P] : SettingsMap) Explicit[L] = P;
    for (const auto& [L, P] : ParseDriveList(std::getenv("QUILLOBARDE_DRIVES"))) Explicit[L] = P;
    for (const auto& [L, P] : ProgramMap) Explicit[L] = P;
  }
  std::map<char, TDriveEntry> Drives;
  for (const auto& [L, P] : Explicit) Drives[L] = EntryForPath(L, P);

  // Block devices fill the free letters from C on, in a stable order.
  char Next = 'C';
  for (const auto& D : FindBlockDevices()) {
    while (Next <= 'Z' && Drives.count(Next)) ++Next;
    if (Next > 'Z') break;
    TDriveEntry E;
    E.Letter = Next;
    E.Path = "/dev/" + D.Name;
    E.IsImage = false;
    E.Kind = D.Kind;
    Drives[Next] = E;
    ++Next;
  }
  std::vector<TDriveEntry> Result;
  // Drives is a map, so the result is sorted by letter.
  for (auto& [L, E] : Drives) Result.push_back(E);
  return Result;
}

std::optional<TDriveEntry> LookupDrive(char Letter) {
  Letter = NormLetter(Letter);
  if (!Letter) return std::nullopt;
  for (const auto& E : EnumerateDrives())
    if (E.Letter == Letter) return E;
  return std::nullopt;
}

TDriveKind GetDriveType(const std::string& Root) {
  if (Root.empty()) return DRIVE_NO_ROOT_DIR;
  auto E = LookupDrive(Root[0]);
  if (!E) return DRIVE_NO_ROOT_DIR;
  return E->Kind;
}

void MapDrive(char Letter, const std::string& Path) {
  Letter = NormLetter(Letter);
  if (!Letter) return;
  std::lock_guard<std::mutex> G(MapLock);
  ProgramMap[Letter] = Path;
  ++Generation;
}

void UnmapDrive(char Letter) {
  Letter = NormLetter(Letter);
  std::lock_guard<std::mutex> G(MapLock);
  ProgramMap.erase(Letter);
  ++Generation;
}

std::uint64_t MappingGeneration() { return Generation; }

char MapToFreeLetter(const std::string& Path) {
  // Enumerated before the lock is taken, because EnumerateDrives takes MapLock itself and
  // std::mutex is not recursive.
  auto Drives = EnumerateDrives();
  std::lock_guard<std::mutex> G(MapLock);
  for (char L = 'C'; L <= 'Z'; ++L) {
    bool Used = ProgramMap.count(L) > 0;
    for (const auto& D : Drives) Used = Used || D.Letter == L;
    if (!Used) {
      ProgramMap[L] = Path;
      ++Generation;
      return L;
    }
  }
  // Every letter stands for something: take one that only a block device holds.
  for (char L = 'Z'; L >= 'C'; --L) {
    bool Explicit = ProgramMap.count(L) > 0;
    for (const auto& D : Drives) Explicit = Explicit || (D.Letter == L && D.IsImage);
    if (!Explicit) {
      ProgramMap[L] = Path;
      ++Generation;
      return L;
    }
  }
  return 0;
}

void SetSettingsDriveMap(const std::vector<std::pair<char, std::string>>& Map) {
  // Order is kept, so when two entries name one letter, the later one wins in EnumerateDrives.
  std::lock_guard<std::mutex> G(MapLock);
  SettingsMap.clear();
  for (const auto& [L, P] : Map)
    if (NormLetter(L) && !P.empty()) SettingsMap.emplace_back(NormLetter(L), P);
  ++Generation;
}

void SetSysfsRoot(const std::string& Root) {
  std::lock_guard<std::mutex> G(MapLock);
  SysfsRoot = Root;
  ++Generation;
}

void SetVolumeReadObserver(std::function<void(std::uint64_t, std::size_t)> Observer) {
  ReadObserver = std::move(Observer);
}

std::string GetSysfsRoot() {
  std::lock_guard<std::mutex> G(MapLock);
  return SysfsRoot;
}

void SetImageSectorSize(std::uint32_t Bytes) {
  // 4096 stays, while 1000 and 0 become 0; the change takes effect at the next Open.
  ImageSectorSize = Bytes >= 512 && (Bytes & (Bytes - 1)) == 0 ? Bytes : 0;
  ++Generation;
}

// ---------------------------------------------------------------- TVolume

TVolume::~TVolume() { Close(); }

bool TVolume::Open(char Letter) {
  Close();
  FLastError = 0;
  auto E = LookupDrive(Letter);
  if (!E) {
    FLastError = ENODEV;
    return false;
  }
  FOpenFlags = O_RDONLY | O_CLOEXEC;
  // Without waiting: a FIFO would block the open until a writer came; it is
  // refused below like anything else that is no device or file.
  FHandle = ::open(E->Path.c_str(), FOpenFlags | O_NONBLOCK);
  if (FHandle < 0) {
    FLastError = errno;
    return false;
  }
  FLetter = E->Letter;
  FBytesPerSector = 512;
  FWholeSectors = false;
  FSize = 0;
  struct stat St;
  if (::fstat(FHandle, &St) != 0) {
    // errno is saved before Close, whose close call could change it.
    FLastError = errno;
    Close();
    return false;
  }
  if (S_ISBLK(St.st_mode)) {
    int Ssz = 0;
    // The device's logical sector size is used only when it is a power of two of at least 512,
    // otherwise 512 stays; a failed size query leaves FSize at 0.
    if (::ioctl(FHandle, BLKSSZGET, &Ssz) == 0 && Ssz >= 512 && (Ssz & (Ssz - 1)) == 0)
      FBytesPerSector = static_cast<std::uint32_t>(Ssz);
    std::uint64_t Bytes = 0;
    if (::ioctl(FHandle, BLKGETSIZE64, &Bytes) == 0) FSize = Bytes;
  } else if (S_ISREG(St.st_mode)) {
    FSize = static_cast<std::uint64_t>(St.st_size);
    if (const std::uint32_t Pretend = ImageSectorSize; Pretend != 0) {
      FBytesPerSector = Pretend;
      FWholeSectors = true;
      // A 1000000-byte image with 4096-byte sectors keeps 999424 bytes, which is 244 whole
      // sectors.
      FSize -= FSize % Pretend;  // a device holds whole sectors only
    }
  } else {
    Close();
    FLastError = ENOTBLK;
    return false;
  }
  const int Flags = ::fcntl(FHandle, F_GETFL);
  if (Flags >= 0) ::fcntl(FHandle, F_SETFL, Flags & ~O_NONBLOCK);
  return true;
}

void TVolume::Close() {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
  FLetter = 0;
}

bool TVolume::ReadAt(std::uint64_t Offset, std::span<std::uint8_t> Buffer) {
  FLastError = 0;
  if (ReadObserver) ReadObserver(Offset, Buffer.size());
  if (FHandle < 0) {
    FLastError = EBADF;
    return false;
  }
  // Offset plus length must stay within LLONG_MAX for pread's off_t; the test is written as a
  // subtraction so that it cannot overflow itself.
  if (Offset > static_cast<std::uint64_t>(LLONG_MAX) || Buffer.size() > static_cast<std::uint64_t>(LLONG_MAX) - Offset) {
    FLastError = EINVAL;
    return false;
  }
  // With 4096-byte sectors, offset 8192 with 4096 bytes passes, while offset 100 gets EINVAL.
  if (FWholeSectors && (Offset % FBytesPerSector != 0 || Buffer.size() % FBytesPerSector != 0)) {
    FLastError = EINVAL;
    return false;
  }
  // Reading past the trimmed size fails with FLastError left at 0.
  if (FWholeSectors && Offset + Buffer.size() > FSize) return false;  // past the device's last whole sector
  std::size_t Done = 0;
  while (Done < Buffer.size()) {
    ssize_t N = ::pread(FHandle, Buffer.data() + Done, Buffer.size() - Done, static_cast<off_t>(Offset + Done));
    // Interrupted reads are retried and short reads go on from where they stopped; a return of 0
    // at end of file fails with FLastError 0.
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) FLastError = errno;
    if (N <= 0) return false;
    Done += static_cast<std::size_t>(N);
  }
  return true;
}

}  // namespace platform
