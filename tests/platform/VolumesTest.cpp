/*
 * Builds a fake block-device tree and checks how drive letters are given to devices and image
 * files, and how a mapped drive opens as a TVolume. EnumerateDrives lists the devices. LookupDrive
 * and GetDriveType merge them with images mapped by MapDrive, by the QUILLOBARDE_DRIVES variable
 * and by the settings map. Tests that map letters unmap them, and clear the variable and the
 * settings map, so later tests start from block devices alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

#include "TestSupport.h"
#include "Volumes.h"

using namespace platform;

namespace {

// A disk with two partitions, a removable stick, a USB disk, a CD drive, a
// network block device and an empty loop device.
struct TFakeSysfs {
  qbtest::TFakeBlockDevices Devices;
  TFakeSysfs() {
    std::string Sda = Devices.AddDisk("sda", "pci0", false, "1000");
    Devices.AddPartition(Sda, "sda1");
    Devices.AddPartition(Sda, "sda2");
    Devices.AddDisk("sdb", "pci0", true);
    Devices.AddDisk("sdc", "pci0/usb1/1-1", false);
    Devices.AddDisk("sr0", "ata2", true);
    Devices.AddDisk("nbd0", "virtual", false);
    Devices.AddDisk("loop3", "virtual", false, "0");
  }
};

TEST(Volumes, BlockDevicesGetLettersInAStableOrderWithTheirKinds) {
  // With the variable cleared, no image from the environment claims a letter.
  unsetenv("QUILLOBARDE_DRIVES");
  TFakeSysfs Sys;
  auto Drives = EnumerateDrives();
  std::vector<std::string> Got;
  for (const auto& D : Drives) Got.push_back(std::string(1, D.Letter) + "=" + D.Path + ":" + std::to_string(D.Kind));
  // Letters start at C and follow the sorted device names. The partitioned sda is listed through
  // its partitions, and loop3, the empty loop device, is left out. Kinds are the values
  // GetDriveType gives, so H's 5 is DRIVE_CDROM. sdc counts as removable because it sits under a
  // USB path.
  std::vector<std::string> Want = {
      "C=/dev/nbd0:4", "D=/dev/sda1:3", "E=/dev/sda2:3", "F=/dev/sdb:2", "G=/dev/sdc:2", "H=/dev/sr0:5",
  };
  EXPECT_EQ(Got, Want);
  EXPECT_EQ(GetDriveType("H:\\"), DRIVE_CDROM);
  EXPECT_EQ(GetDriveType("q:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_FALSE(LookupDrive('Q'));
}

TEST(Volumes, ImagesAreMappedByProgramThenEnvironmentThenSettings) {
  TFakeSysfs Sys;
  SetSettingsDriveMap({{'x', "/s/x.img"}, {'Y', "/s/y.img"}});
  // Entries are separated by semicolons, and "bad" and "=" are ignored. The program map beats the
  // environment for Z, and the environment beats settings for Y.
  setenv("QUILLOBARDE_DRIVES", "Y=/e/y.img;Z=/e/z.img;bad;=", 1);
  MapDrive('z', "/p/z.img");
  EXPECT_EQ(LookupDrive('X')->Path, "/s/x.img");
  EXPECT_EQ(LookupDrive('y')->Path, "/e/y.img");
  EXPECT_EQ(LookupDrive('Z')->Path, "/p/z.img");
  EXPECT_TRUE(LookupDrive('Z')->IsImage);
  EXPECT_EQ(GetDriveType("Z:\\"), DRIVE_FIXED);
  // Block devices keep their letters around the mapped ones.
  EXPECT_EQ(LookupDrive('C')->Path, "/dev/nbd0");
  char Free = MapToFreeLetter("/p/free.img");
  // C to H are taken by block devices and X to Z are mapped, so the first free letter is I.
  EXPECT_EQ(Free, 'I');
  UnmapDrive('Z');
  UnmapDrive(Free);
  unsetenv("QUILLOBARDE_DRIVES");
  SetSettingsDriveMap({});
  EXPECT_EQ(LookupDrive('Z'), std::nullopt);
}

// The image holds 4096 bytes. Reading 512 bytes at 3584 ends exactly at 4096, while starting at
// 3585 would need one byte past the end, so ReadAt fails instead of returning a short buffer.
TEST(Volumes, AnImageOpensReadOnlyWith512ByteSectors) {
  qbtest::TTempDir Dir;
  std::string Img = Dir.File("v.img");
  std::ofstream(Img) << std::string(4096, 'a');
  MapDrive('K', Img);
  TVolume V;
  ASSERT_TRUE(V.Open('k'));
  EXPECT_EQ(V.OpenFlags() & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(V.BytesPerSector(), 512u);
  EXPECT_EQ(V.SizeBytes(), 4096u);
  std::vector<std::uint8_t> B(512);
  EXPECT_TRUE(V.ReadAt(3584, B));
  EXPECT_FALSE(V.ReadAt(3585, B));  // short read at the end
  UnmapDrive('K');
  EXPECT_FALSE(V.Open('K'));
}

// Opening a FIFO to read would block until a writer appears. Open must refuse it and stay closed,
// so the test does not hang.
TEST(Volumes, AFifoStandingForADriveIsRefusedWithoutWaitingForAWriter) {
  qbtest::TTempDir Dir;
  std::string Fifo = Dir.File("pipe");
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  MapDrive('K', Fifo);
  TVolume V;
  EXPECT_FALSE(V.Open('K'));
  EXPECT_FALSE(V.IsOpen());
  UnmapDrive('K');
}

}  // namespace
