#include <gtest/gtest.h>

#include "FSCommon.h"
#include "TestSupport.h"
#include "Volumes.h"
#include "xdiskio.h"

#include <cstring>
#include "Classes.h"

namespace {

class TFakeFS : public TXFileSystem {
public:
  std::uint32_t ClusterStatus(std::uint64_t) override { return 0; }
  std::uint64_t ClusterToSector(std::uint64_t C) override { return C; }
  void GetFileClusterList(const TFileRecord&, TFileClusterList&) override {}
  std::uint32_t GetSectorPerCluster() override { return 1; }
};

TFileRecord Rec(const std::string& Name, std::uint64_t Size, const std::string& Folder = "\\", bool Dir = false) {
  TFileRecord R;
  R.FileName = Name;
  R.FileSize = Size;
  R.FolderPath = Folder;
  R.IsDirectory = Dir;
  return R;
}

TEST(FSCommon, DisplayNameTrimsTheLongNameOrFallsBackToTheStoredName) {
  TFileRecord R;
  R.FileName = "A.TXT";
  R.LongName = "   ";
  EXPECT_EQ(GetDisplayName(R), "A.TXT");
  R.LongName = " Report.doc ";
  EXPECT_EQ(GetDisplayName(R), "Report.doc");
  R.LongName = "";
  R.FileName = " B.TXT";
  EXPECT_EQ(GetDisplayName(R), " B.TXT");
}

TEST(FSCommon, ScanFilterRules) {
  TFakeFS FS;
  SetInternetFolders({"\\Users\\me\\Cookies\\", "", ""});
  struct {
    bool Tiny, All, Internet;
    const char* Ext;
    TFileRecord R;
    bool WithPath, Want;
  } Cases[] = {
      {false, false, false, ".JPG", Rec("photo.jpg", 10), true, true},
      {false, false, false, ".JPG", Rec("photo.jpeg", 10), true, false},
      {false, false, false, ".JPG", Rec("photo", 10), true, false},
      {false, false, false, ".JPG", Rec("album", 0, "\\", true), true, true},
      {true, true, false, "", Rec("a", 0), true, false},
      {true, true, false, "", Rec("a", 1), true, false},
      {true, true, false, "", Rec("a", 2), true, true},
      {false, true, true, "", Rec("x.htm", 9, "\\Temporary Internet Files\\Content.IE5\\AB12\\"), true, false},
      {false, true, true, "", Rec("x.htm", 9, "\\Temporary Internet Files\\Content.IE5\\AB12\\"), false, true},
      {false, true, true, "", Rec("x.htm", 9, "\\Temporary Internet Files\\content.ie5\\"), true, true},
      {false, true, true, "", Rec("c.txt", 9, "\\Users\\me\\Cookies\\"), true, false},
      {false, true, false, "", Rec("c.txt", 9, "\\Users\\me\\Cookies\\"), true, true},
  };
  for (const auto& C : Cases) {
    FS.ScanFilter = {C.Internet, C.Tiny, C.All, C.Ext};
    EXPECT_EQ(PassesScanFilter(FS, C.R, C.WithPath), C.Want) << C.R.FolderPath << C.R.FileName;
  }
  SetInternetFolders({});
}

TEST(FSCommon, FileListOwnsCopiesAndClearFreesThem) {
  TFileList L;
  TFileRecord R = Rec("a", 1);
  PFileRecord P = L.Add(R);
  R.FileName = "changed";
  EXPECT_EQ(P->FileName, "a");
  L.Add(R);
  L.Add(R);
  EXPECT_EQ(L.Count(), 3);
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
}

TEST(FSCommon, NameRoutines) {
  auto Join = [](const char* S) {
    return JoinShortName(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(S), 11));
  };
  EXPECT_EQ(Join("README  TXT"), "README.TXT");
  EXPECT_EQ(Join("MAKEFILE   "), "MAKEFILE");
  EXPECT_EQ(Join("A B     C  "), "AB.C");
  EXPECT_EQ(Join("?HOTO   JPG"), "?HOTO.JPG");

  const std::uint8_t Units[] = {'a', 0, 0, 0, 0xFF, 0xFF, 'b', 0};
  EXPECT_EQ(WideNameToAnsi(Units), "ab");
  // é, a surrogate pair (U+1F600) and a lone high surrogate.
  const std::uint8_t Wide[] = {0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x3D, 0xD8};
  EXPECT_EQ(WideNameToAnsi(Wide), "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");
  EXPECT_EQ(WideNameToAnsi(std::span<const std::uint8_t>(Units, 3)), "a");

  EXPECT_EQ(FormatFolderNumber(7), "000007");
  EXPECT_EQ(FormatFolderNumber(1234567), "1234567");
  EXPECT_EQ(ExtractFileExt("a.b.TXT"), ".TXT");
  EXPECT_EQ(ExtractFileExt("noext"), "");
}

TEST(FSCommon, CheckDiskFileSystemOnImagesAndUnreadableDrives) {
  qbtest::TTempDir Dir;
  std::string Fat = qbtest::UnpackFixture("basic-fat12", Dir.Path());
  std::string Ntfs = qbtest::UnpackFixture("basic-ntfs", Dir.Path());
  ASSERT_FALSE(Fat.empty());
  ASSERT_FALSE(Ntfs.empty());
  platform::MapDrive('F', Fat);
  platform::MapDrive('N', Ntfs);
  EXPECT_EQ(CheckDiskFileSystem('F' - 64), fsFAT);
  EXPECT_EQ(CheckDiskFileSystem('N' - 64), fsNTFS);

  // A boot sector with both signatures is NTFS; FAT32 at offset 82 is FAT.
  std::vector<std::uint8_t> Boot(512, 0);
  std::memcpy(&Boot[3], "NTFS", 4);
  std::memcpy(&Boot[54], "FAT", 3);
  std::string Both = Dir.File("both.img");
  {
    TFileStream F(Both, fmCreate);
    F.WriteBuffer(Boot.data(), 512);
  }
  platform::MapDrive('B', Both);
  EXPECT_EQ(CheckDiskFileSystem(2), fsNTFS);

  // Unreadable drives: the drive kind decides. An empty image reads nothing.
  std::string Empty = Dir.File("empty.img");
  { TFileStream F(Empty, fmCreate); }
  platform::MapDrive('E', Empty);
  EXPECT_EQ(CheckDiskFileSystem('E' - 64), fsNTFS);  // a mapped image is a fixed drive
  EXPECT_EQ(CheckDiskFileSystem('W' - 64), fsNTFS);  // nothing there: not removable, not CD
  for (char L : {'F', 'N', 'B', 'E'}) platform::UnmapDrive(L);

  // Devices that cannot be opened: removable counts as FAT, CD-ROM as none,
  // a network block device as NTFS.
  qbtest::TFakeBlockDevices Devices;
  Devices.AddDisk("nbd0", "virtual", false);     // C
  Devices.AddDisk("sdq", "pci0", true);          // D
  Devices.AddDisk("sr0", "ata2", true);          // E
  EXPECT_EQ(CheckDiskFileSystem(3), fsNTFS);
  EXPECT_EQ(CheckDiskFileSystem(4), fsFAT);
  EXPECT_EQ(CheckDiskFileSystem(5), fsNone);
}

}  // namespace
