/*
 * Builds what both readers share: folders chained by shared parent pointers, whose path texts are
 * made from the chain only when asked for; the scan filter, which keeps its internet-folder
 * verdict per folder on the file-system object; sector reads and the clamp of a volume's size to
 * its device; the reading of a first sector as a boot sector or a partition table, with the user
 * messages built on it; and the UTF-16 and FAT short-name conversions. A folder is never changed
 * after MakeFolder, so its Chars and Level come from its parent once.
 */
#include "FSCommon.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "LEReader.h"
#include "Volumes.h"
#include "xdiskio.h"

TFoundFolder::~TFoundFolder() {
  // A parent held by nothing else goes after its child: its own parent is
  // taken from it first, so a chain of any length ends without recursion.
  PFoundFolder Up = std::move(Parent);
  // A use_count() of 1 means only Up holds that parent. Its Parent is moved out before Up lets go
  // of it, so its destructor has nothing left to free. A parent held elsewhere ends the loop, and
  // its other holders keep the rest of the chain.
  while (Up && Up.use_count() == 1) {
    PFoundFolder Next = std::move(const_cast<TFoundFolder&>(*Up).Parent);
    Up = std::move(Next);
  }
}

PFoundFolder MakeFolder(PFoundFolder Parent, std::string_view Name, bool Closed) {
  auto F = std::make_shared<TFoundFolder>();
  // Example: a top made as (none, "C:", closed) gets Chars 2 + 1 = 3 for "C:\"; a closed child
  // "Docs" then gets 3 + 4 + 1 = 8 for "C:\Docs\".
  F->Chars = (Parent ? Parent->Chars : 0) + PathChars(Name) + (Closed ? 1 : 0);
  F->Level = Parent ? Parent->Level + 1 : 1;
  F->Parent = std::move(Parent);
  F->Name = Name;
  F->Closed = Closed;
  return F;
}

std::string FolderPathText(const TFoundFolder* Folder, std::size_t Enough) {
  std::vector<const TFoundFolder*> Chain;
  std::size_t Bytes = 0;
  for (const TFoundFolder* F = Folder; F; F = F->Parent.get()) {
    Chain.push_back(F);
    Bytes += F->Name.size() + 1;
  }
  std::string Path;
  Path.reserve(std::min(Bytes, Enough == std::string::npos ? Bytes : Enough + 1));
  // Appends from the top down. The check comes before each name, so a cut path may run past Enough
  // by one name: with Enough 4, "C:\" (3 bytes) passes the check, "Docs\" is added, and the result
  // is "C:\Docs\", 8 bytes.
  for (std::size_t k = Chain.size(); k-- > 0 && (Enough == std::string::npos || Path.size() <= Enough);) {
    Path += Chain[k]->Name;
    if (Chain[k]->Closed) Path += '\\';
  }
  return Path;
}

const std::string& TFolderPathText::Of(const PFoundFolder& Folder) {
  if (Folder == FFolder) return FText;
  // A child of the folder asked for last adds only its own name; the returned reference changes
  // with the next call.
  if (Folder && FFolder && Folder->Parent == FFolder) {
    FText += Folder->Name;
    if (Folder->Closed) FText += '\\';
  } else {
    FText = FolderPathText(Folder);
  }
  FFolder = Folder;
  return FText;
}

PFoundFolder TFolderPaths::Get(std::string_view Path) {
  if (Path.empty()) return nullptr;
  if (auto It = FMade.find(std::string(Path)); It != FMade.end()) return It->second;
  // The folder it lies in is the path up to its last "\\" but one.
  const std::size_t End = Path.back() == '\\' ? Path.size() - 1 : Path.size();
  const std::size_t Cut = Path.rfind('\\', End == 0 ? 0 : End - 1);
  PFoundFolder Parent;
  std::string_view Name = Path.substr(0, End);
  // Cut < End keeps the parent's path shorter than this one, so the recursion ends; "C:\" finds no
  // earlier "\" and becomes a top.
  if (Cut != std::string_view::npos && Cut < End) {
    Parent = Get(Path.substr(0, Cut + 1));
    Name = Path.substr(Cut + 1, End - Cut - 1);
  }
  PFoundFolder F = MakeFolder(std::move(Parent), Name, End < Path.size());
  FMade.emplace(std::string(Path), F);
  return F;
}

PFoundFolder FolderFromPath(std::string_view Path) {
  PFoundFolder F;
  // Example: "C:\Docs\x" makes closed "C:" and "Docs", then returns the unclosed "x" under them; a
  // path ending in "\" returns its last closed folder, and "" returns none.
  for (std::size_t Start = 0; Start < Path.size();) {
    const std::size_t End = Path.find('\\', Start);
    if (End == std::string_view::npos) return MakeFolder(std::move(F), Path.substr(Start), false);
    F = MakeFolder(std::move(F), Path.substr(Start, End - Start));
    Start = End + 1;
  }
  return F;
}

PFileRecord TFileList::Add(const TFileRecord& Record) {
  // Each record is its own heap object, so the pointers handed out stay valid as the list grows,
  // until Clear.
  FItems.push_back(std::make_unique<TFileRecord>(Record));
  return FItems.back().get();
}

std::string GetDisplayName(const TFileRecord& Record) {
  std::string Long = Trim(Record.LongName);
  return Long.empty() ? Record.FileName : Long;
}

namespace {
std::mutex FoldersLock;
TInternetFolders Folders;
}  // namespace

void SetInternetFolders(const TInternetFolders& F) {
  std::lock_guard<std::mutex> G(FoldersLock);
  Folders = F;
}

TInternetFolders GetInternetFolders() {
  std::lock_guard<std::mutex> G(FoldersLock);
  return Folders;
}

bool PassesScanFilter(const TXFileSystem& FS, const TFileRecord& Record, bool WithPathTest) {
  if (Record.IsDirectory) return true;
  const TScanFilter& F = FS.ScanFilter;
  if (F.ExcludeTinyFiles && Record.FileSize < 2) return false;
  if (!F.AllTypes && UpperCase(ExtractFileExt(Record.FileName)) != F.Extension) return false;
  if (WithPathTest && F.ExcludeInternetFolders) {
    // The path is tested again only when the record's folder differs from the last one tested, or
    // when it has none. FilterFolder holds that folder, so no other folder can take its address
    // while the two are compared.
    if (!Record.Folder || Record.Folder != FS.FilterFolder) {
      const std::string Path = Record.FolderPath();
      bool LeftOut = Path.find("Content.IE") != std::string::npos;
      TInternetFolders I = GetInternetFolders();
      for (const std::string* S : {&I.Cookie, &I.History, &I.Recent})
        LeftOut = LeftOut || (!S->empty() && Path.find(*S) != std::string::npos);
      FS.FilterFolder = Record.Folder;
      FS.FilterFolderLeftOut = LeftOut;
    }
    return !FS.FilterFolderLeftOut;
  }
  return true;
}

bool ReadSector(TXFileSystem& FS, std::uint64_t Sector, std::span<std::uint8_t> Buffer) {
  return ReadSectors(FS.DriveNumber, Sector, 1, Buffer);
}

bool MReadSector(TXFileSystem& FS, std::uint64_t FirstSector, std::uint32_t Count, std::span<std::uint8_t> Buffer) {
  // Example: a Count of 65,537 reads one sector.
  return ReadSectors(FS.DriveNumber, FirstSector, Count % 65536, Buffer);
}

std::uint64_t SectorsOnDrive(std::uint8_t DriveNumber, std::uint64_t Claimed) {
  TDriveGeometry Geometry;
  if (!GetDriveGeometry(DriveNumber, Geometry) || Geometry.BytesPerSector == 0) return Claimed;
  // Zero bytes per sector counts as a size that cannot be had. Example: 1,000 device sectors of
  // 4,096 bytes hold 8,000 sectors of 512 bytes, so a Claimed 9,000 gives 8,000.
  return std::min<std::uint64_t>(Claimed, Geometry.TotalSectors * Geometry.BytesPerSector / ReadSectorSize);
}

unsigned GetDiskDriveType(std::uint8_t DriveNumber) {
  std::string Root;
  Root += static_cast<char>(DriveNumber + 64);
  Root += ":\\";
  return platform::GetDriveType(Root);
}

TBootSectorKind ClassifyBootSector(std::span<const std::uint8_t> Sector) {
  TBootSectorKind Kind;
  const TLEReader Boot(Sector);
  if (!Boot.Has(0, 512)) return Kind;
  // Offset 3 holds the OEM name; offsets 82 and 54 hold the FAT32 and FAT12/16 type texts. A named
  // file system returns here, so a volume boot sector is never taken for a partition table.
  if (Boot.Equals(3, "NTFS"))
    Kind.FileSystem = fsNTFS;
  else if (Boot.Equals(82, "FAT") || Boot.Equals(54, "FAT"))
    Kind.FileSystem = fsFAT;
  if (Kind.FileSystem != fsNone) {
    Kind.BytesPerSector = Boot.U16(11);
    return Kind;
  }
  // A master boot record: the signature, and four entries each empty or
  // with a status of 0 or 0x80, a type and a length; one at least in use.
  if (Boot.U16(510) != 0xAA55) return Kind;
  bool Used = false;
  // Entries are 16 bytes from offset 446 up to the signature at 510: status at +0, type at +4,
  // length at +12. One malformed entry rejects the table; four empty ones leave PartitionTable
  // false.
  for (std::size_t Entry = 446; Entry < 510; Entry += 16) {
    const std::uint8_t Status = Boot.U8(Entry);
    const std::uint8_t Type = Boot.U8(Entry + 4);
    const std::uint32_t Length = Boot.U32(Entry + 12);
    if (Status != 0 && Status != 0x80) return Kind;
    if (Type == 0 && Length == 0) continue;
    if (Type == 0 || Length == 0) return Kind;
    Used = true;
  }
  Kind.PartitionTable = Used;
  return Kind;
}

int CheckDiskFileSystem(std::uint8_t DriveNumber) {
  int Result = fsNone;
  std::vector<std::uint8_t> Sector(ReadSectorSize);
  if (ReadSectors(DriveNumber, 0, 1, Sector)) Result = ClassifyBootSector(Sector).FileSystem;
  if (Result == fsNone) {
    switch (GetDiskDriveType(DriveNumber)) {
      case platform::DRIVE_REMOVABLE: Result = fsFAT; break;
      case platform::DRIVE_CDROM: Result = fsNone; break;
      default: Result = fsNTFS; break;
    }
  }
  return Result;
}

namespace {

// "Drive X: (/dev/sdb1)", or without the path when the letter stands for nothing.
std::string DriveName(std::uint8_t DriveNumber, std::optional<platform::TDriveEntry>& Entry) {
  const char Letter = static_cast<char>(DriveNumber + 64);
  Entry = DriveNumber >= 1 && DriveNumber <= 26 ? platform::LookupDrive(Letter) : std::nullopt;
  std::string Name = Format("drive %c:", Letter);
  if (Entry) Name += " (" + Entry->Path + ")";
  return Name;
}

std::string ErrorText(int Error) {
  std::string Text = std::strerror(Error);
  if (!Text.empty()) Text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(Text[0])));
  return Text;
}

std::string Capitalised(std::string Text) {
  if (!Text.empty()) Text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Text[0])));
  return Text;
}

// Reads the drive's first sector into Sector: empty when it could be read,
// else why not (see CheckVolumeReadable), with the drive called Name.
std::string ReadFirstSector(std::uint8_t DriveNumber, const std::optional<platform::TDriveEntry>& Entry,
                            const std::string& Name, std::vector<std::uint8_t>& Sector) {
  if (!Entry) return Capitalised(Name) + " stands for no device or image file.";
  Sector.assign(ReadSectorSize, 0);
  if (ReadSectors(DriveNumber, 0, 1, Sector)) return std::string();
  // The read's own error is taken at once, before OpenVolume runs.
  const int Error = LastVolumeError();
  // If the volume cannot be opened, the error belongs to opening it, and a zero error is reported
  // as EIO. If it opens, the read itself failed, and a failure with no error means the device or
  // image is too short.
  if (!OpenVolume(DriveNumber, true)) {
    if (Error == EACCES || Error == EPERM)
      return "Quillobarde cannot read " + Name + ": permission denied. Run Quillobarde as root, or as " +
             (Entry->IsImage ? "a user who may read that file." : "a member of the group \"disk\".");
    if (Error == ENOTBLK) return "Quillobarde cannot read " + Name + ": it is neither a block device nor an image file.";
    return "Quillobarde cannot read " + Name + ": " + ErrorText(Error ? Error : EIO) + ".";
  }
  if (Error == 0)
    return "Quillobarde cannot read the first sector of " + Name + ": the " +
           (Entry->IsImage ? "image file" : "device") + " ends before it.";
  return "Quillobarde cannot read the first sector of " + Name + ": " + ErrorText(Error) + ".";
}

}  // namespace

std::string CutShortText(const TXFileSystem& FS) {
  if (!FS.CutShort()) return std::string();
  // In MB, unless both sizes would read alike: then in KB, which tells any
  // two counts of whole sectors apart.
  std::string Held, Described;
  // MB is tried first, then KB, stopping once the two texts differ; if they still match in KB, the
  // KB texts stay. Example: 2,048,000 and 2,048,001 sectors both read "1000.00 MB", but read
  // "1024000.00 KB" and "1024000.50 KB".
  for (const auto& [Unit, Bytes] : {std::pair<const char*, double>{"MB", 1048576.0}, {"KB", 1024.0}}) {
    const double SectorsPerUnit = Bytes / ReadSectorSize;
    Held = Format("%.2f %s", static_cast<double>(FS.HeldSectors) / SectorsPerUnit, Unit);
    Described = Format("%.2f %s", static_cast<double>(FS.DescribedSectors) / SectorsPerUnit, Unit);
    if (Held != Described) break;
  }
  return Format("The volume ends at %s of the %s its file system describes: what lies past the end cannot be found "
                "or recovered.",
                Held.c_str(), Described.c_str());
}

std::string DriveText(std::uint8_t DriveNumber) {
  std::optional<platform::TDriveEntry> Entry;
  return Capitalised(DriveName(DriveNumber, Entry));
}

std::string CheckVolumeReadable(std::uint8_t DriveNumber) {
  std::optional<platform::TDriveEntry> Entry;
  const std::string Name = DriveName(DriveNumber, Entry);
  std::vector<std::uint8_t> Sector;
  return ReadFirstSector(DriveNumber, Entry, Name, Sector);
}

std::string NoVolumeText(std::uint8_t DriveNumber) {
  std::optional<platform::TDriveEntry> Entry;
  const std::string DriveText = DriveName(DriveNumber, Entry);
  std::vector<std::uint8_t> Sector;
  if (std::string Unreadable = ReadFirstSector(DriveNumber, Entry, DriveText, Sector); !Unreadable.empty())
    return Unreadable;
  const std::string Name = Capitalised(DriveText);
  const TBootSectorKind Kind = ClassifyBootSector(Sector);
  if (Kind.FileSystem != fsNone && Kind.BytesPerSector != ReadSectorSize)
    return Format("%s holds %s volume with sectors of %u bytes. Quillobarde reads only volumes with sectors of "
                  "512 bytes.",
                  Name.c_str(), Kind.FileSystem == fsNTFS ? "an NTFS" : "a FAT", Kind.BytesPerSector);
  if (Kind.PartitionTable) {
    if (Entry && Entry->IsImage)
      return Name + " is an image of a whole disk with a partition table, not of one volume. Its partitions can be "
                    "mapped one by one, for example through \"losetup -P -r " + Entry->Path +
             "\", which makes a read-only device for each of them; then scan each partition.";
    return Name + " is a whole disk with a partition table, not one volume. Scan its partitions one by one.";
  }
  return Name + " holds no NTFS or FAT volume that Quillobarde can read.";
}

std::string WideNameToAnsi(std::span<const std::uint8_t> Bytes) {
  std::string Out;
  Out.reserve(Bytes.size());
  // An odd last byte is dropped. A high surrogate followed by a low one makes one code point: D83D
  // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  std::size_t Units = Bytes.size() / 2;
  for (std::size_t i = 0; i < Units; ++i) {
    std::uint32_t U = Bytes[2 * i] | (Bytes[2 * i + 1] << 8);
    if (U == 0x0000 || U == 0x0001 || U == 0xFFFF) continue;
    if (U >= 0xD800 && U <= 0xDBFF && i + 1 < Units) {
      std::uint32_t L = Bytes[2 * i + 2] | (Bytes[2 * i + 3] << 8);
      if (L >= 0xDC00 && L <= 0xDFFF) {
        AppendUtf8(Out, 0x10000 + ((U - 0xD800) << 10) + (L - 0xDC00));
        ++i;
        continue;
      }
    }
    if (U >= 0xD800 && U <= 0xDFFF) U = 0xFFFD;  // a lone surrogate
    AppendUtf8(Out, U);
  }
  return Out;
}

std::size_t PathChars(std::string_view Text) {
  std::size_t Chars = 0;
  for (const char C : Text) {
    const auto B = static_cast<std::uint8_t>(C);
    // A lead byte starts a character; one of four bytes, a surrogate pair.
    Chars += (B & 0xC0) != 0x80;
    Chars += B >= 0xF0;
  }
  return Chars;
}

std::string JoinShortName(std::span<const std::uint8_t> Name11) {
  std::string R;
  std::size_t N = Name11.size();
  // Spaces in the first 8 bytes are padding and are dropped; a zero byte ends the base name. The
  // extension stops at its first space or zero, and with no extension the dot comes off again:
  // "FILE    TXT" gives "FILE.TXT", and "FOLDER     " gives "FOLDER".
  for (std::size_t i = 0; i < 8 && i < N; ++i) {
    if (Name11[i] == 0) break;
    if (Name11[i] != ' ') R += static_cast<char>(Name11[i]);
  }
  R += '.';
  bool Any = false;
  for (std::size_t i = 8; i < 11 && i < N; ++i) {
    if (Name11[i] == 0 || Name11[i] == ' ') break;
    R += static_cast<char>(Name11[i]);
    Any = true;
  }
  if (!Any) R.pop_back();
  return R;
}

std::string FormatFolderNumber(std::uint64_t Number) {
  std::string S = std::to_string(Number);
  // Example: 42 gives "000042"; 1234567 keeps its 7 digits.
  if (S.size() < 6) S.insert(0, 6 - S.size(), '0');
  return S;
}
