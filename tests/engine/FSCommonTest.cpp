/*
 * Tests the shared file-system helpers: display names, scan filtering, folder chains and their
 * path texts, file lists, the text for a volume that is cut short, short and wide name conversion,
 * and how a drive's file system and readability are found. TFakeFS stubs the cluster methods of
 * TXFileSystem, so a test sets only the filter and sector-count fields the helpers read. Rec
 * builds a record inside a folder parsed from a path. The drive tests map letters to image files
 * through platform::MapDrive and undo the mappings, the internet folders and the read-failure hook
 * at the end, so later tests start without them. AsNobody runs a check in a forked child that has
 * dropped root, so the permission messages can be compared.
 */
#include <gtest/gtest.h>

#include "FSCommon.h"
#include "TestSupport.h"
#include "Volumes.h"
#include "xdiskio.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Classes.h"

namespace {

// Stands in for a file system with one sector per cluster, cluster N at sector N and no cluster
// lists, so only the filter and sector fields matter.
class TFakeFS : public TXFileSystem {
public:
  std::uint32_t ClusterStatus(std::uint64_t) override { return 0; }
  std::uint64_t ClusterToSector(std::uint64_t C) override { return C; }
  void GetFileClusterList(const TFileRecord&, TFileClusterList&) override {}
  std::uint32_t GetSectorPerCluster() override { return 1; }
};

// Builds a file record, or a directory when Dir is set, of the given name and size, in the folder
// parsed from Folder (the root "\\" by default).
TFileRecord Rec(const std::string& Name, std::uint64_t Size, const std::string& Folder = "\\", bool Dir = false) {
  TFileRecord R;
  R.FileName = Name;
  R.FileSize = Size;
  R.Folder = FolderFromPath(Folder);
  R.IsDirectory = Dir;
  return R;
}

// A long name of only spaces falls back to FileName, and a real long name is trimmed on both
// sides. FileName itself comes back with its leading space kept.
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

// Each case sets the filter and checks one record. The extension matches without regard to case
// ("photo.jpg" for ".JPG") but not as a prefix ("photo.jpeg"), and directories pass whatever the
// extension. The tiny filter drops sizes 0 and 1 and keeps 2.
TEST(FSCommon, ScanFilterRules) {
  TFakeFS FS;
  // Registers a cookies folder as an internet folder; it is cleared again at the end of the test.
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
  // A file in a subfolder of Content.IE5 is dropped when the path is checked and kept when it is
  // not; one right inside "content.ie5" passes; the cookies folder is dropped only while the
  // internet filter is on.
  for (const auto& C : Cases) {
    // The filter takes its fields in the order Internet, Tiny, All, Ext, which is not the order of
    // the case fields.
    FS.ScanFilter = {C.Internet, C.Tiny, C.All, C.Ext};
    EXPECT_EQ(PassesScanFilter(FS, C.R, C.WithPath), C.Want) << C.R.FolderPath() << C.R.FileName;
  }
  // Clears the folders set above, since every later filter call would see them.
  SetInternetFolders({});
}

// A folder is its parent and its name: its path is built from them, and
// paths made from texts share the folders they begin with.
TEST(FSCommon, FolderPathsAreBuiltFromTheirFolders) {
  // Passing false leaves the drive folder without the closing backslash the default adds: "J:"
  // against "J:\\".
  const PFoundFolder Drive = MakeFolder(nullptr, "J:", false);
  const PFoundFolder Root = MakeFolder(nullptr, "J:");
  const PFoundFolder Docs = MakeFolder(Root, "Docs");
  const PFoundFolder Old = MakeFolder(Docs, "Größe");
  EXPECT_EQ(FolderPathText(Drive), "J:");
  EXPECT_EQ(FolderPathText(Old), "J:\\Docs\\Größe\\");
  EXPECT_EQ(FolderPathText(nullptr), "");
  EXPECT_EQ(Old->Chars, PathChars(FolderPathText(Old)));
  // Level counts folders from the root: J: is 1, Docs 2, Größe 3.
  EXPECT_EQ(Old->Level, 3u);
  // A path to be cut is built as far as the cut needs.
  EXPECT_EQ(FolderPathText(Old.get(), 4), "J:\\Docs\\");

  // Parsing a text and rebuilding it gives the text back unchanged, including an empty path, a
  // lone backslash, a path with no closing backslash and one with an empty folder name.
  for (const char* Path : {"C:\\Docs\\Old\\", "C:", "C:\\x", "\\", "\\\\a\\", "", "a\\\\b"})
    EXPECT_EQ(FolderPathText(FolderFromPath(Path)), Path);
  // TFolderPaths hands out one folder per path text, so equal texts give the same pointer and
  // paths share the parent folders they have in common.
  TFolderPaths Paths;
  const PFoundFolder A = Paths.Get("C:\\Docs\\Old\\");
  const PFoundFolder B = Paths.Get("C:\\Docs\\New\\");
  EXPECT_EQ(A, Paths.Get("C:\\Docs\\Old\\"));
  EXPECT_EQ(A->Parent, B->Parent);
  EXPECT_EQ(A->Parent, Paths.Get("C:\\Docs\\"));
  EXPECT_EQ(FolderPathText(B), "C:\\Docs\\New\\");

  // The path asked for last is kept, and goes on into a folder below it.
  TFolderPathText Text;
  // TFolderPathText keeps the last text, so Of(Old) after Of(Docs) goes on from "J:\\Docs\\" with
  // "Größe\\". A drive or null still gives its own text.
  EXPECT_EQ(Text.Of(Docs), "J:\\Docs\\");
  EXPECT_EQ(Text.Of(Old), "J:\\Docs\\Größe\\");
  EXPECT_EQ(Text.Of(Drive), "J:");
  EXPECT_EQ(Text.Of(nullptr), "");
}

// A chain of folders of any length is let go of without recursion.
TEST(FSCommon, ALongChainOfFoldersEnds) {
  // Starting from "C:", which counts 3 for "C:\\", each "a" folder adds 2 chars for "a\\" and one
  // level.
  PFoundFolder F = MakeFolder(nullptr, "C:");
  for (int k = 0; k < 1000000; ++k) F = MakeFolder(F, "a");
  EXPECT_EQ(F->Level, 1000001u);
  EXPECT_EQ(F->Chars, 3u + 2u * 1000000u);
  // Dropping the last pointer frees a million nested folders, which a destructor recursing once
  // per parent would do in a million nested calls.
  F.reset();
}

// Add stores its own copy and returns a pointer to it, so renaming R afterwards leaves P
// unchanged. Equal records are all kept, and Clear empties the list.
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

// Where a volume cut short ends, of how much its file system describes: in
// MB, or in KB where both would read alike in MB; nothing for a whole one.
TEST(FSCommon, TheCutShortTextTellsTheTwoSizesApart) {
  // The sizes are based on 512-byte sectors. 3906 sectors is 1.91 MB and 131072 is 64.00 MB. 39999
  // and 40000 sectors both read 19.53 MB, so they are given in KB, while 39980 reads 19.52 MB and
  // stays in MB.
  const std::string Rest = " its file system describes: what lies past the end cannot be found or recovered.";
  struct {
    std::uint64_t Held, Described;
    std::string Sizes;
  } Cases[] = {
      {3906, 131072, "1.91 MB of the 64.00 MB"},
      {39999, 40000, "19999.50 KB of the 20000.00 KB"},
      {39980, 40000, "19.52 MB of the 19.53 MB"},
      {3998, 4000, "1999.00 KB of the 2000.00 KB"},
      {139999, 140000, "69999.50 KB of the 70000.00 KB"},
      {0, 1, "0.00 KB of the 0.50 KB"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Sizes);
    TFakeFS FS;
    FS.HeldSectors = C.Held;
    FS.DescribedSectors = C.Described;
    EXPECT_EQ(CutShortText(FS), "The volume ends at " + C.Sizes + Rest);
  }
  TFakeFS Whole;
  // Equal held and described counts mean nothing was cut, and the text is empty.
  Whole.HeldSectors = Whole.DescribedSectors = 40000;
  EXPECT_EQ(CutShortText(Whole), "");
}

TEST(FSCommon, NameRoutines) {
  // Join passes exactly 11 bytes: an 8-byte name followed by a 3-byte extension.
  auto Join = [](const char* S) {
    return JoinShortName(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(S), 11));
  };
  // Spaces are dropped from both parts, even inside a name ("A B" gives "AB"), and the dot is
  // written only when the extension is not blank.
  EXPECT_EQ(Join("README  TXT"), "README.TXT");
  EXPECT_EQ(Join("MAKEFILE   "), "MAKEFILE");
  EXPECT_EQ(Join("A B     C  "), "AB.C");
  EXPECT_EQ(Join("?HOTO   JPG"), "?HOTO.JPG");

  // Each pair of bytes is one little-endian unit. Here a zero unit and a 0xFFFF unit lie between
  // 'a' and 'b', and neither leaves anything in the result.
  const std::uint8_t Units[] = {'a', 0, 0, 0, 0xFF, 0xFF, 'b', 0};
  EXPECT_EQ(WideNameToAnsi(Units), "ab");
  // é, a surrogate pair (U+1F600) and a lone high surrogate.
  const std::uint8_t Wide[] = {0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x3D, 0xD8};
  EXPECT_EQ(WideNameToAnsi(Wide), "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");
  // With 3 bytes only one whole unit is read, and the odd byte is ignored.
  EXPECT_EQ(WideNameToAnsi(std::span<const std::uint8_t>(Units, 3)), "a");

  // Folder numbers are padded with zeros to six digits and left as they are when longer.
  EXPECT_EQ(FormatFolderNumber(7), "000007");
  EXPECT_EQ(FormatFolderNumber(1234567), "1234567");
  // The extension runs from the last dot on, dot included; a name without a dot gives an empty
  // string.
  EXPECT_EQ(ExtractFileExt("a.b.TXT"), ".TXT");
  EXPECT_EQ(ExtractFileExt("noext"), "");
}

// Drives are numbered from 1 for A, so 'F' - 64 is 6 and drive B is 2.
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
  // The sector is written to an image, so it is read the same way a mapped drive is.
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
  EXPECT_EQ(CheckDiskFileSystem('W' - 64), fsNTFS);  // nothing there (no real devices here): not removable, not CD
  for (char L : {'F', 'N', 'B', 'E'}) platform::UnmapDrive(L);

  // Devices that cannot be opened: removable counts as FAT, CD-ROM as none,
  // a network block device as NTFS.
  qbtest::TFakeBlockDevices Devices;
  // The fake devices are drives 3, 4 and 5, in the order they are added.
  Devices.AddDisk("nbd97", "virtual", false);    // C
  Devices.AddDisk("sdzq", "pci0", true);         // D
  Devices.AddDisk("sr97", "ata2", true);         // E
  EXPECT_EQ(CheckDiskFileSystem(3), fsNTFS);
  EXPECT_EQ(CheckDiskFileSystem(4), fsFAT);
  EXPECT_EQ(CheckDiskFileSystem(5), fsNone);
}

TEST(FSCommon, TheFirstSectorTellsAFileSystemItsSectorSizeOrAPartitionTable) {
  // Sector gives 512 zero bytes after Fill has set the fields a case needs.
  auto Sector = [](auto Fill) {
    std::vector<std::uint8_t> S(512, 0);
    Fill(S);
    return S;
  };
  // Entry writes partition entry N of the table that starts at byte 446: status at +0, type at +4
  // and the 32-bit length at +12, so entry 1 starts at 462.
  auto Entry = [](std::vector<std::uint8_t>& S, int N, std::uint8_t Status, std::uint8_t Type, std::uint32_t Length) {
    const std::size_t At = 446 + 16 * static_cast<std::size_t>(N);
    S[At] = Status;
    S[At + 4] = Type;
    std::memcpy(&S[At + 12], &Length, 4);
  };
  // Puts 0x55 0xAA in the last two bytes of the sector.
  auto Signed = [](std::vector<std::uint8_t>& S) { S[510] = 0x55, S[511] = 0xAA; };
  // The sector size comes from bytes 11-12, little-endian, so setting only byte 12 to 2, 8 or 16
  // gives 512, 2048 or 4096. A table counts only when the sector is signed and some entry has both
  // a type and a length. A status other than 0 or 0x80 rejects it, and fewer than 512 bytes
  // classify as nothing.
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
    int FileSystem;
    std::uint32_t BytesPerSector;
    bool PartitionTable;
  } Cases[] = {
      {"NTFS, 512", Sector([](auto& S) { std::memcpy(&S[3], "NTFS", 4), S[12] = 2; }), fsNTFS, 512, false},
      {"NTFS, 4096, signed", Sector([&](auto& S) { std::memcpy(&S[3], "NTFS", 4), S[12] = 16, Signed(S); }), fsNTFS, 4096, false},
      {"FAT32", Sector([](auto& S) { std::memcpy(&S[82], "FAT32", 5), S[12] = 2; }), fsFAT, 512, false},
      {"FAT16 with a boot record's entries", Sector([&](auto& S) {
         // A FAT16 signature at 54 is taken as a file system even though the sector is signed and
         // carries a boot-flagged entry.
         std::memcpy(&S[54], "FAT16", 5), S[12] = 8, Signed(S), Entry(S, 0, 0x80, 6, 100);
       }), fsFAT, 2048, false},
      {"one partition", Sector([&](auto& S) { Entry(S, 1, 0x80, 0x07, 2048), Signed(S); }), fsNone, 0, true},
      {"a protective entry", Sector([&](auto& S) { Entry(S, 0, 0, 0xEE, 0xFFFFFFFF), Signed(S); }), fsNone, 0, true},
      {"no signature", Sector([&](auto& S) { Entry(S, 0, 0, 0x83, 2048); }), fsNone, 0, false},
      {"no entry in use", Sector([&](auto& S) { Signed(S); }), fsNone, 0, false},
      {"a bad status", Sector([&](auto& S) { Entry(S, 0, 0x80, 0x83, 2048), Entry(S, 1, 0x12, 0x83, 9), Signed(S); }), fsNone, 0, false},
      {"a type without length", Sector([&](auto& S) { Entry(S, 0, 0, 0x83, 0), Signed(S); }), fsNone, 0, false},
      {"too short", std::vector<std::uint8_t>(100, 0), fsNone, 0, false},
  };
  for (const auto& C : Cases) {
    const TBootSectorKind K = ClassifyBootSector(C.Bytes);
    EXPECT_EQ(K.FileSystem, C.FileSystem) << C.What;
    EXPECT_EQ(K.BytesPerSector, C.BytesPerSector) << C.What;
    EXPECT_EQ(K.PartitionTable, C.PartitionTable) << C.What;
  }
}

// CheckVolumeReadable returns an empty text for a readable drive, and otherwise a sentence naming
// the drive, its path and the reason.
TEST(FSCommon, ADriveThatCannotBeReadIsNamedWithItsReason) {
  qbtest::TTempDir Dir;
  const std::string Image = qbtest::UnpackFixture("basic-fat12", Dir.Path());
  const std::string Short = Dir.File("short.img");
  // A 100-byte file is shorter than the first sector, so reading that sector runs past its end.
  std::ofstream(Short) << std::string(100, 'x');
  struct TCase {
    std::string Path;  // empty: the letter stands for nothing
    std::string Text;
  } Cases[] = {
      {Image, ""},
      {Dir.File("gone.img"), "Quillobarde cannot read drive M: (" + Dir.File("gone.img") + "): no such file or directory."},
      {Dir.Path(), "Quillobarde cannot read drive M: (" + Dir.Path() + "): it is neither a block device nor an image file."},
      {Short, "Quillobarde cannot read the first sector of drive M: (" + Short + "): the image file ends before it."},
      {"", "Drive M: stands for no device or image file."},
  };
  for (const auto& C : Cases) {
    // An empty path unmaps M, so the letter stands for nothing.
    if (C.Path.empty())
      platform::UnmapDrive('M');
    else
      platform::MapDrive('M', C.Path);
    EXPECT_EQ(CheckVolumeReadable('M' - 64), C.Text) << C.Path;
  }
  // An unreadable first sector.
  platform::MapDrive('M', Image);
  // The hook fails every read that starts at sector 0, as a device error would; it is removed
  // right after the check.
  SetReadPieceFailure([](std::uint64_t First, std::uint32_t) { return First == 0; });
  EXPECT_EQ(CheckVolumeReadable('M' - 64),
            "Quillobarde cannot read the first sector of drive M: (" + Image + "): input/output error.");
  SetReadPieceFailure(nullptr);
  platform::UnmapDrive('M');
}

// Runs Check in a child process as the user "nobody"; its text comes back
// through a pipe. Empty optional when root could not be dropped.
std::optional<std::string> AsNobody(const std::function<std::string()>& Check) {
  int Pipe[2];
  // Only root can switch to another user, so any other caller gets no result.
  if (::geteuid() != 0 || ::pipe(Pipe) != 0) return std::nullopt;
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::close(Pipe[0]);
    // Groups, then group, then user: once the user is no longer root, the first two calls would be
    // refused. Exit codes 2 and 3 tell a failed switch apart from a short write.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const std::string Text = Check();
    const bool Written = ::write(Pipe[1], Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
    ::_exit(Written ? 0 : 3);
  }
  ::close(Pipe[1]);
  std::string Text;
  char Buf[512];
  // Reads until end of file, which comes when the child exits and its write end closes. The
  // parent's own write end has to be closed first, or this read would never see the end.
  for (ssize_t N; (N = ::read(Pipe[0], Buf, sizeof Buf)) > 0;) Text.append(Buf, static_cast<std::size_t>(N));
  ::close(Pipe[0]);
  int Status = 0;
  // A failed fork, a failed wait or a nonzero exit all give no result, so a half-written text is
  // never compared.
  if (Pid < 0 || ::waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return std::nullopt;
  return Text;
}

TEST(FSCommon, APermissionErrorSaysWhoMayReadTheDrive) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a device node and to read as another user";
  // The directory is then opened to others (0755), so the child can reach the files inside it.
  qbtest::TTempDir Dir;
  ::chmod(Dir.Path().c_str(), 0755);
  // A device node and an image only root may read (the node needs no device
  // behind it: the permission is checked first).
  const std::string Device = Dir.File("sdzz1");
  // A block device node readable by root alone (0600); the test is skipped where device nodes
  // cannot be made.
  if (::mknod(Device.c_str(), S_IFBLK | 0600, ::makedev(7, 200)) != 0) GTEST_SKIP() << "cannot make device nodes here";
  const std::string Image = Dir.File("private.img");
  // A 4096-byte image, then limited to its owner.
  std::ofstream(Image) << std::string(4096, 'x');
  ::chmod(Image.c_str(), 0600);
  struct TCase {
    std::string Path, Text;
  } Cases[] = {
      {Device, "Quillobarde cannot read drive M: (" + Device +
                   "): permission denied. Run Quillobarde as root, or as a member of the group \"disk\"."},
      {Image, "Quillobarde cannot read drive M: (" + Image +
                  "): permission denied. Run Quillobarde as root, or as a user who may read that file."},
  };
  for (const auto& C : Cases) {
    platform::MapDrive('M', C.Path);
    // Run as nobody, both paths fail with permission denied, and the advice differs for a device
    // node and a plain file.
    const auto Text = AsNobody([] { return CheckVolumeReadable('M' - 64); });
    if (!Text) GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_EQ(*Text, C.Text);
  }
  platform::UnmapDrive('M');
}

}  // namespace
