/*
 * Answers questions about a destination folder on Linux: free space, writability, whether it is on
 * a network file system, and whether it shares a volume with a drive letter. Each public query
 * first reduces the path to its nearest existing folder, then asks statvfs, access, statfs or stat
 * about it. Volume matching maps a file system to a block device, through the mount table when it
 * has none of its own, then walks /sys/dev/block and its slaves links. The sysfs root and
 * mount-table path are shared settings guarded by one mutex.
 */
#include "Destination.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "Volumes.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::mutex Lock;
std::string SysDevBlockRoot = "/sys/dev/block";
std::string MountInfoPath = "/proc/self/mountinfo";

// Reading the mount table stops after 16 MiB, counting each line plus its newline.
constexpr std::size_t MaxMountInfoBytes = 16u << 20;
// Stacked devices deeper than this are not followed (and a looping tree ends).
constexpr int MaxStackDepth = 8;

// The copy is made while Lock is held, so a concurrent setter cannot change the string during it.
std::string Setting(const std::string& S) {
  std::lock_guard<std::mutex> G(Lock);
  return S;
}

TDeviceNumber Number(dev_t D) { return {static_cast<unsigned>(major(D)), static_cast<unsigned>(minor(D))}; }

bool operator==(TDeviceNumber A, TDeviceNumber B) { return A.Major == B.Major && A.Minor == B.Minor; }

// Mount tables escape blanks and the like as "\ooo".
std::string Unescape(const std::string& S) {
  std::string R;
  for (std::size_t i = 0; i < S.size(); ++i) {
    // Three digits are read as octal: "\040" is 4*8+0 = 32, a blank. A value of 0 or 256 and up
    // (such as "\777"), or a short or non-digit escape, is kept as written.
    if (S[i] == '\\' && i + 3 < S.size() && std::isdigit(static_cast<unsigned char>(S[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(S[i + 2])) && std::isdigit(static_cast<unsigned char>(S[i + 3]))) {
      int V = (S[i + 1] - '0') * 64 + (S[i + 2] - '0') * 8 + (S[i + 3] - '0');
      if (V > 0 && V < 256) {
        R += static_cast<char>(V);
        i += 3;
        continue;
      }
    }
    R += S[i];
  }
  return R;
}

struct TMount {
  std::string FsType;
  std::string Source;
};

// The mount whose file system has the device number Dev.
std::optional<TMount> FindMount(dev_t Dev) {
  std::ifstream F(Setting(MountInfoPath));
  std::string Line;
  std::size_t Read = 0;
  std::string Want = std::to_string(major(Dev)) + ":" + std::to_string(minor(Dev));
  while (std::getline(F, Line)) {
    Read += Line.size() + 1;
    if (Read > MaxMountInfoBytes) break;
    // id parent maj:min root mount-point options [optional fields...] - fstype source super-options
    std::vector<std::string> T;
    std::size_t Start = 0;
    while (Start <= Line.size()) {
      std::size_t End = Line.find(' ', Start);
      if (End == std::string::npos) End = Line.size();
      T.push_back(Line.substr(Start, End - Start));
      Start = End + 1;
    }
    if (T.size() < 10 || T[2] != Want) continue;
    // There must be at least ten fields, and "major:minor" must match the third. Optional fields
    // vary in number, so the "-" separator is searched for from the seventh field on, and the
    // fstype and source fields must follow it.
    auto Sep = std::find(T.begin() + 6, T.end(), "-");
    if (Sep == T.end() || T.end() - Sep < 3) continue;
    return TMount{Unescape(Sep[1]), Unescape(Sep[2])};
  }
  return std::nullopt;
}

// The device a file system stands on: its own number, or for one without a
// device of its own (major 0) the block device its mount names as source.
dev_t VolumeDevice(dev_t Dev) {
  // E.g. a subvolume reporting 0:45 whose mount source is /dev/sda2 gives that node's st_rdev, say
  // 8:2; with no usable source the number comes back unchanged.
  if (major(Dev) != 0) return Dev;
  auto M = FindMount(Dev);
  struct stat St;
  if (M && !M->Source.empty() && M->Source[0] == '/' && ::stat(M->Source.c_str(), &St) == 0 &&
      S_ISBLK(St.st_mode))
    return St.st_rdev;
  return Dev;
}

std::optional<fs::path> DeviceDir(TDeviceNumber N) {
  std::error_code Ec;
  // canonical resolves the major:minor link to the device's real sysfs folder; a partition's
  // folder lies inside its disk's folder, which DirOnDisk relies on.
  fs::path P = fs::canonical(fs::path(Setting(SysDevBlockRoot)) / (std::to_string(N.Major) + ":" + std::to_string(N.Minor)), Ec);
  if (Ec) return std::nullopt;
  return P;
}

bool IsBelowOrSame(const fs::path& Dir, const fs::path& Top) {
  // Whole path components are compared, so .../sda is not a prefix of .../sdab.
  auto [T, D] = std::mismatch(Top.begin(), Top.end(), Dir.begin(), Dir.end());
  return T == Top.end();
}

bool DirOnDisk(const fs::path& Dir, const fs::path& DiskDir, int Depth) {
  if (IsBelowOrSame(Dir, DiskDir)) return true;  // the disk itself or one of its partitions
  if (Depth >= MaxStackDepth) return false;
  std::error_code Ec;
  // Each device a stacked device lists under slaves is resolved and checked in turn; with no
  // slaves folder the loop is empty.
  for (const auto& Slave : fs::directory_iterator(Dir / "slaves", Ec)) {
    fs::path Real = fs::canonical(Slave.path(), Ec);
    if (!Ec && DirOnDisk(Real, DiskDir, Depth + 1)) return true;
  }
  return false;
}

bool StatFolder(const std::string& Path, struct stat& St) {
  std::string Folder = NearestExistingFolder(Path);
  return !Folder.empty() && ::stat(Folder.c_str(), &St) == 0;
}

// statfs(2) magic numbers of network file systems.
bool IsNetworkMagic(unsigned long Magic) {
  // Only the low 32 bits are compared, whatever the width of f_type.
  switch (Magic & 0xFFFFFFFFul) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2/3
    case 0x01021997:  // 9p
    case 0x5346414F:  // AFS (OpenAFS)
    case 0x6B414653:  // AFS (kernel)
    case 0x00C36400:  // Ceph
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x0BD00BD0:  // Lustre
      return true;
    default:
      return false;
  }
}

// File-system type names of network file systems as the mount table gives
// them; FUSE ones show only here ("fuse.sshfs"), their magic is FUSE's.
bool IsNetworkFsType(const std::string& T) {
  static const std::set<std::string> Names = {
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "coda", "ncpfs", "lustre", "glusterfs",
      "davfs", "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.gcsfuse", "fuse.glusterfs", "fuse.ceph-fuse",
      "fuse.smbnetfs", "fuse.curlftpfs", "fuse.davfs2", "fuse.afpfs", "fuse.gvfsd-fuse",
  };
  return Names.count(T) > 0;
}

}  // namespace

std::string NearestExistingFolder(const std::string& Path) {
  if (Path.empty()) return {};
  std::error_code Ec;
  fs::path P = fs::absolute(fs::path(Path), Ec);
  if (Ec) return {};
  // lexically_normal keeps a trailing slash, so "/a/b/" would stay so; it is dropped here, but "/"
  // itself is kept.
  std::string S = P.lexically_normal().string();
  while (S.size() > 1 && S.back() == '/') S.pop_back();
  P = S;
  for (;;) {
    struct stat St;
    // The first entry that exists decides: a folder is the answer, anything else ends the search
    // with empty.
    if (::stat(P.c_str(), &St) == 0) return S_ISDIR(St.st_mode) ? P.string() : std::string();
    fs::path Up = P.parent_path();
    if (Up == P || Up.empty()) return {};
    P = Up;
  }
}

std::int64_t GetPathFreeBytes(const std::string& Path) {
  std::string Folder = NearestExistingFolder(Path);
  struct statvfs V;
  if (Folder.empty() || ::statvfs(Folder.c_str(), &V) != 0) return -1;
  // The product is formed in 128 bits and clamped to the int64 maximum rather than overflowing.
  unsigned __int128 Bytes = static_cast<unsigned __int128>(V.f_bavail) * V.f_frsize;
  constexpr auto Max = std::numeric_limits<std::int64_t>::max();
  return Bytes > static_cast<unsigned __int128>(Max) ? Max : static_cast<std::int64_t>(Bytes);
}

bool IsPathWritable(const std::string& Path) {
  std::string Folder = NearestExistingFolder(Path);
  // Creating an entry needs write and search permission on the folder; a -1 from GetPathFreeBytes
  // also fails the free-space test.
  if (Folder.empty() || ::access(Folder.c_str(), W_OK | X_OK) != 0) return false;
  return GetPathFreeBytes(Folder) > 0;
}

bool IsNetworkPath(const std::string& Path) {
  std::string Folder = NearestExistingFolder(Path);
  if (Folder.empty()) return false;
  struct statfs Fs;
  // The magic catches kernel network file systems; FUSE mounts all share FUSE's magic, so the
  // mount table's type name is checked next.
  if (::statfs(Folder.c_str(), &Fs) == 0 && IsNetworkMagic(static_cast<unsigned long>(Fs.f_type))) return true;
  struct stat St;
  if (::stat(Folder.c_str(), &St) != 0) return false;
  auto M = FindMount(St.st_dev);
  return M && IsNetworkFsType(M->FsType);
}

bool IsPathOnDrive(const std::string& Path, char DriveLetter) {
  auto Drive = LookupDrive(DriveLetter);
  struct stat Folder, Target;
  if (!Drive || !StatFolder(Path, Folder) || ::stat(Drive->Path.c_str(), &Target) != 0) return false;
  dev_t Vol = VolumeDevice(Folder.st_dev);
  // For a block device, the folder's volume device must be that device, a partition of it, or
  // stacked on one.
  if (S_ISBLK(Target.st_mode)) return IsBlockDeviceOn(Number(Vol), Number(Target.st_rdev));
  // An image file: the file system that holds it.
  if (Folder.st_dev == Target.st_dev) return true;
  // Both sides are mapped to their volume devices, so two subvolumes of one block device match; a
  // major of 0 means no block device was found and never matches.
  dev_t ImageVol = VolumeDevice(Target.st_dev);
  return major(Vol) != 0 && Vol == ImageVol;
}

std::string GetDriveDescription(char DriveLetter) {
  auto Drive = LookupDrive(DriveLetter);
  return Drive ? Drive->Path : std::string();
}

bool IsBlockDeviceOn(TDeviceNumber Device, TDeviceNumber Disk) {
  if (Device == Disk) return true;
  auto Dir = DeviceDir(Device), DiskDir = DeviceDir(Disk);
  return Dir && DiskDir && DirOnDisk(*Dir, *DiskDir, 0);
}

void SetSysDevBlockRoot(const std::string& Root) {
  std::lock_guard<std::mutex> G(Lock);
  SysDevBlockRoot = Root;
}

void SetMountInfoPath(const std::string& Path) {
  std::lock_guard<std::mutex> G(Lock);
  MountInfoPath = Path;
}

}  // namespace platform
