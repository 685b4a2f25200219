#include "FSCommon.h"

#include <mutex>

#include "LEReader.h"
#include "Volumes.h"
#include "xdiskio.h"

PFileRecord TFileList::Add(const TFileRecord& Record) {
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
    const std::string& Path = Record.FolderPath;
    if (Path.find("Content.IE") != std::string::npos) return false;
    TInternetFolders I = GetInternetFolders();
    for (const std::string* S : {&I.Cookie, &I.History, &I.Recent})
      if (!S->empty() && Path.find(*S) != std::string::npos) return false;
  }
  return true;
}

bool ReadSector(TXFileSystem& FS, std::uint64_t Sector, std::span<std::uint8_t> Buffer) {
  return ReadSectors(FS.DriveNumber, Sector, 1, Buffer);
}

bool MReadSector(TXFileSystem& FS, std::uint64_t FirstSector, std::uint32_t Count, std::span<std::uint8_t> Buffer) {
  return ReadSectors(FS.DriveNumber, FirstSector, Count % 65536, Buffer);
}

unsigned GetDiskDriveType(std::uint8_t DriveNumber) {
  std::string Root;
  Root += static_cast<char>(DriveNumber + 64);
  Root += ":\\";
  return platform::GetDriveType(Root);
}

int CheckDiskFileSystem(std::uint8_t DriveNumber) {
  int Result = fsNone;
  std::uint32_t Bps = DriveBytesPerSector(DriveNumber);
  std::vector<std::uint8_t> Sector(Bps ? Bps : 512);
  if (Bps && ReadSectors(DriveNumber, 0, 1, Sector)) {
    const TLEReader Boot(Sector);
    if (Boot.Equals(3, "NTFS"))
      Result = fsNTFS;
    else if (Boot.Equals(82, "FAT"))
      Result = fsFAT;
    else if (Boot.Equals(54, "FAT"))
      Result = fsFAT;
  }
  if (Result == fsNone) {
    switch (GetDiskDriveType(DriveNumber)) {
      case platform::DRIVE_REMOVABLE: Result = fsFAT; break;
      case platform::DRIVE_CDROM: Result = fsNone; break;
      default: Result = fsNTFS; break;
    }
  }
  return Result;
}

std::string WideNameToAnsi(std::span<const std::uint8_t> Bytes) {
  std::string Out;
  Out.reserve(Bytes.size());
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

std::string JoinShortName(std::span<const std::uint8_t> Name11) {
  std::string R;
  std::size_t N = Name11.size();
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
  if (S.size() < 6) S.insert(0, 6 - S.size(), '0');
  return S;
}
