#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Destination.h"
#include "TestSupport.h"
#include "Volumes.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

dev_t DeviceOf(const std::string& Path) {
  struct stat St {};
  ::stat(Path.c_str(), &St);
  return St.st_dev;
}

std::string DevName(dev_t D) { return std::to_string(major(D)) + ":" + std::to_string(minor(D)); }

// A fake /sys/dev/block: sda (8:0) with partitions sda1 (8:1) and sda2
// (8:2), sdb (8:16), dm-0 (253:0) over sda2, dm-1 (253:1) over dm-0, and
// dm-2 and dm-3 (253:2, 253:3), each listed as the other's slave.
struct TFakeDevBlock {
  qbtest::TTempDir Dir;
  fs::path Devices = fs::path(Dir.Path()) / "devices";
  fs::path Links = fs::path(Dir.Path()) / "dev" / "block";

  explicit TFakeDevBlock(bool WithSamples = true) {
    fs::create_directories(Links);
    SetSysDevBlockRoot(Links.string());
    if (!WithSamples) return;
    Add("8:0", "pci0/block/sda");
    Add("8:1", "pci0/block/sda/sda1");
    Add("8:2", "pci0/block/sda/sda2");
    Add("8:16", "pci0/block/sdb");
    Add("253:0", "virtual/block/dm-0");
    Add("253:1", "virtual/block/dm-1");
    Add("253:2", "virtual/block/dm-2");
    Add("253:3", "virtual/block/dm-3");
    Slave("virtual/block/dm-0", "pci0/block/sda/sda2");
    Slave("virtual/block/dm-1", "virtual/block/dm-0");
    Slave("virtual/block/dm-2", "virtual/block/dm-3");
    Slave("virtual/block/dm-3", "virtual/block/dm-2");
  }
  ~TFakeDevBlock() { SetSysDevBlockRoot("/sys/dev/block"); }

  void Add(const std::string& Number, const std::string& Where) {
    fs::create_directories(Devices / Where);
    // Relative links, as sysfs has them.
    fs::create_directory_symlink(fs::path("../../devices") / Where, Links / Number);
  }
  void Slave(const std::string& Holder, const std::string& Under) {
    fs::create_directories(Devices / Holder / "slaves");
    fs::create_directory_symlink(Devices / Under, Devices / Holder / "slaves" / fs::path(Under).filename());
  }
};

TEST(Destination, BlockDevicesRelateThroughPartitionsAndSlaves) {
  TFakeDevBlock Sys;
  struct TCase {
    TDeviceNumber Device, Disk;
    bool On;
  } Cases[] = {
      {{8, 1}, {8, 1}, true},     // the same device
      {{8, 1}, {8, 0}, true},     // a partition of the disk
      {{8, 0}, {8, 1}, false},    // the disk is not on its partition
      {{8, 1}, {8, 2}, false},    // nor is one partition on another
      {{8, 1}, {8, 16}, false},   // another disk
      {{253, 0}, {8, 2}, true},   // mapped over a partition
      {{253, 0}, {8, 0}, true},   // ... and so on its disk
      {{253, 0}, {8, 1}, false},  // ... but not on the other partition
      {{253, 1}, {8, 0}, true},   // two levels of stacking
      {{253, 2}, {8, 0}, false},  // slaves in a loop end
      {{9, 9}, {8, 0}, false},    // not known
      {{8, 1}, {9, 9}, false},
      {{9, 9}, {9, 9}, true},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(IsBlockDeviceOn(C.Device, C.Disk), C.On)
        << C.Device.Major << ":" << C.Device.Minor << " on " << C.Disk.Major << ":" << C.Disk.Minor;
}

TEST(Destination, APathResolvesToItsNearestExistingFolder) {
  qbtest::TTempDir Dir;
  std::string T = fs::canonical(Dir.Path()).string();
  fs::create_directories(T + "/a/b");
  qbtest::WriteTextFile(T + "/file.txt", "x");
  struct TCase {
    std::string Path, Folder;
  } Cases[] = {
      {T, T},
      {T + "/", T},
      {T + "/a/b", T + "/a/b"},
      {T + "/a/missing", T + "/a"},
      {T + "/missing/deeper/still/", T},
      {T + "/a/missing/../b/new", T + "/a/b"},
      {T + "/./a//new", T + "/a"},
      {T + "/file.txt", ""},       // a file is not a folder
      {T + "/file.txt/sub", ""},   // nor can one be created below it
      {"", ""},
      {"/", "/"},
  };
  for (const auto& C : Cases) EXPECT_EQ(NearestExistingFolder(C.Path), C.Folder) << C.Path;

  // A relative path is taken from the current folder.
  std::string Old = fs::current_path().string();
  fs::current_path(T + "/a");
  EXPECT_EQ(NearestExistingFolder("b/new"), T + "/a/b");
  fs::current_path(Old);
}

TEST(Destination, FreeBytesAndWritabilityComeFromTheNearestExistingFolder) {
  qbtest::TTempDir Dir;
  qbtest::WriteTextFile(Dir.File("file.txt"), "x");
  EXPECT_GT(GetPathFreeBytes("/tmp"), 0);
  EXPECT_GT(GetPathFreeBytes(Dir.File("not/yet/made")), 0);
  EXPECT_EQ(GetPathFreeBytes(Dir.File("file.txt/sub")), -1);
  EXPECT_EQ(GetPathFreeBytes(""), -1);
  EXPECT_TRUE(IsPathWritable(Dir.Path()));
  EXPECT_TRUE(IsPathWritable(Dir.File("not/yet/made")));
  EXPECT_FALSE(IsPathWritable(Dir.File("file.txt/sub")));
  EXPECT_FALSE(IsPathWritable(""));
}

// Runs Check as an ordinary user: root may write into any folder whatever its
// mode, so as root the check runs in a child process that has given up root
// for "nobody" (65534). Returns 1 for true, 0 for false, -1 when the child
// could not drop root.
int AsOrdinaryUser(const std::function<bool()>& Check) {
  if (::geteuid() != 0) return Check() ? 1 : 0;
  pid_t Pid = ::fork();
  if (Pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(Check() ? 1 : 0);
  }
  int Status = 0;
  if (Pid < 0 || ::waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status)) return -1;
  int Code = WEXITSTATUS(Status);
  return Code == 2 ? -1 : Code;
}

TEST(Destination, AReadOnlyFolderIsNotWritable) {
  qbtest::TTempDir Dir;
  ::chmod(Dir.Path().c_str(), 0755);  // the unprivileged child must reach the folders inside
  fs::create_directories(Dir.File("ro/sub"));
  fs::create_directories(Dir.File("rw"));
  ::chmod(Dir.File("ro").c_str(), 0555);
  ::chmod(Dir.File("rw").c_str(), 0777);
  struct TCase {
    std::string Path;
    bool Writable;
  } Cases[] = {
      {Dir.File("ro"), false},
      {Dir.File("ro/new/deeper"), false},  // would be made inside "ro"
      {Dir.File("ro/sub"), true},          // a folder of its own, still open
      {Dir.File("rw"), true},
      {Dir.File("rw/new/deeper"), true},
  };
  ::chmod(Dir.File("ro/sub").c_str(), 0777);
  for (const auto& C : Cases) {
    int R = AsOrdinaryUser([&] { return IsPathWritable(C.Path); });
    if (R < 0) GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_EQ(R, C.Writable ? 1 : 0) << C.Path;
  }
  ::chmod(Dir.File("ro").c_str(), 0755);
}

TEST(Destination, NetworkFileSystemsAreToldByTheMountTable) {
  qbtest::TTempDir Dir;
  std::string Dev = DevName(DeviceOf(Dir.Path()));
  struct TCase {
    std::string Line;
    bool Network;
  } Cases[] = {
      {"99 1 " + Dev + " / /mnt rw,relatime - fuse.sshfs me@host:/home rw,user_id=0", true},
      {"99 1 " + Dev + " / /mnt rw,relatime shared:5 master:2 - nfs4 host:/export rw", true},
      {"99 1 " + Dev + " / /mnt rw - cifs //host/share rw", true},
      {"99 1 " + Dev + " / /mnt rw - 9p hostshare rw", true},
      {"99 1 " + Dev + " / /mnt rw - ext4 /dev/sda1 rw", false},
      {"99 1 " + Dev + " / /mnt rw - fuse.ntfs-3g /dev/sdb1 rw", false},
      {"99 1 " + Dev + " / /mnt rw fuse.sshfs me@host:/ rw", false},  // no separator: not read
      {"99 1 0:1234 / /mnt rw - fuse.sshfs me@host:/ rw", false},     // another file system
  };
  if (IsNetworkPath(Dir.Path())) GTEST_SKIP() << "the temporary folder is on a network file system";
  std::string Table = Dir.File("mountinfo");
  for (const auto& C : Cases) {
    qbtest::WriteTextFile(Table, "22 28 0:21 / /proc rw,relatime - proc proc rw\n" + C.Line + "\n");
    SetMountInfoPath(Table);
    EXPECT_EQ(IsNetworkPath(Dir.File("new/folder")), C.Network) << C.Line;
  }
  SetMountInfoPath("/proc/self/mountinfo");
  EXPECT_FALSE(IsNetworkPath(""));
}

// An image file mapped to a letter: its drive is the file system it lives on.
TEST(Destination, AnImageDriveIsTheFileSystemThatHoldsTheImage) {
  qbtest::TTempDir Dir;
  qbtest::WriteTextFile(Dir.File("images/v.img"), std::string(4096, 0));
  MapDrive('V', Dir.File("images/v.img"));
  MapDrive('W', Dir.File("images/missing.img"));
  struct TCase {
    std::string Path;
    char Letter;
    bool Same;
  } Cases[] = {
      {Dir.Path(), 'V', true},
      {Dir.File("out/not/made/yet"), 'v', true},
      {Dir.File("images"), 'V', true},
      {Dir.Path(), 'W', false},  // the image is not there
      {"", 'V', false},
  };
  for (const auto& C : Cases) EXPECT_EQ(IsPathOnDrive(C.Path, C.Letter), C.Same) << C.Path << " " << C.Letter;
  // A folder on another file system.
  if (fs::is_directory("/dev/shm") && DeviceOf("/dev/shm") != DeviceOf(Dir.Path())) {
    EXPECT_FALSE(IsPathOnDrive("/dev/shm/out", 'V'));
  }
  // An image on a file system without a device of its own (tmpfs).
  if (fs::is_directory("/dev/shm") && major(DeviceOf("/dev/shm")) == 0) {
    std::string Shm = "/dev/shm/qbtest-" + std::to_string(::getpid()) + ".img";
    qbtest::WriteTextFile(Shm, std::string(512, 0));
    MapDrive('X', Shm);
    EXPECT_TRUE(IsPathOnDrive("/dev/shm/out", 'X'));
    EXPECT_FALSE(IsPathOnDrive(Dir.Path(), 'X'));
    UnmapDrive('X');
    fs::remove(Shm);
  }
  EXPECT_EQ(GetDriveDescription('v'), Dir.File("images/v.img"));
  UnmapDrive('V');
  UnmapDrive('W');
  EXPECT_FALSE(IsPathOnDrive(Dir.Path(), 'V'));
  EXPECT_EQ(GetDriveDescription('V'), "");
}

// Block device drives, through device nodes made here (root only).
TEST(Destination, ABlockDeviceDriveHoldsTheFileSystemsOnItAndItsPartitions) {
  qbtest::TTempDir Dir;
  dev_t Tmp = DeviceOf(Dir.Path());
  auto Node = [&](const std::string& Name, dev_t Rdev) {
    return ::mknod(Dir.File(Name).c_str(), S_IFBLK | 0600, Rdev) == 0;
  };
  // The temporary folder's own device, its "disk", and a device it is not on.
  dev_t Disk = makedev(7, 250), Other = makedev(7, 251);
  if (major(Tmp) == 0 || !Node("own", Tmp) || !Node("disk", Disk) || !Node("other", Other))
    GTEST_SKIP() << "cannot make device nodes here";
  TFakeDevBlock Sys(false);
  Sys.Add(DevName(Disk), "pci9/block/fake");
  Sys.Add(DevName(Tmp), "pci9/block/fake/fake1");
  Sys.Add(DevName(Other), "pci9/block/other");
  MapDrive('P', Dir.File("own"));
  MapDrive('Q', Dir.File("disk"));
  MapDrive('R', Dir.File("other"));
  struct TCase {
    char Letter;
    bool Same;
  } Cases[] = {{'P', true}, {'Q', true}, {'R', false}};
  for (const auto& C : Cases) EXPECT_EQ(IsPathOnDrive(Dir.File("out"), C.Letter), C.Same) << C.Letter;
  EXPECT_EQ(GetDriveDescription('Q'), Dir.File("disk"));

  // A file system without a device of its own (a btrfs subvolume, say) is
  // taken as the device its mount names as source.
  if (fs::is_directory("/dev/shm") && major(DeviceOf("/dev/shm")) == 0) {
    qbtest::WriteTextFile(Dir.File("mountinfo"), "31 26 " + DevName(DeviceOf("/dev/shm")) + " / /dev/shm rw - btrfs " +
                                         Dir.File("own") + " rw\n");
    SetMountInfoPath(Dir.File("mountinfo"));
    EXPECT_TRUE(IsPathOnDrive("/dev/shm", 'P'));
    EXPECT_TRUE(IsPathOnDrive("/dev/shm", 'Q'));
    EXPECT_FALSE(IsPathOnDrive("/dev/shm", 'R'));
    SetMountInfoPath("/proc/self/mountinfo");
    EXPECT_FALSE(IsPathOnDrive("/dev/shm", 'P'));
  }
  UnmapDrive('P');
  UnmapDrive('Q');
  UnmapDrive('R');
}

}  // namespace
