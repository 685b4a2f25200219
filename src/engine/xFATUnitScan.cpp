// The FAT folder walk: reads every folder it reaches, live or deleted, and
// keeps its folders and deleted files.
#include <algorithm>
#include <cstring>

#include "LEReader.h"
#include "xFATUnit.h"

namespace {

constexpr std::size_t EntrySize = 32;
constexpr std::uint8_t DeletedMark = 0xE5;
constexpr std::uint8_t AttrLongName = 0x0F;
constexpr std::uint8_t AttrVolumeLabel = 0x08;
constexpr std::uint8_t AttrDirectory = 0x10;
// A long name of up to 255 characters takes up to 20 slots of 13.
constexpr int MaxLongNameSlots = 20;

// Code page 850 from 0x80 to 0xFF.
constexpr std::uint16_t CP850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

bool IsLongNameSlot(const TLEReader& Entry) { return Entry.U8(11) == AttrLongName && Entry.U16(26) == 0; }

// The first entry of a folder's first cluster: ".".
bool IsDotEntry(const TLEReader& Entry) {
  return (Entry.U8(11) & AttrDirectory) && Entry.Equals(0, ".          ");
}

}  // namespace

bool FATDateTimeToDateTime(std::uint16_t Date, std::uint16_t Time, TDateTime& Result) {
  return TryEncodeDateTime(1980 + (Date >> 9), (Date >> 5) & 0x0F, Date & 0x1F, Time >> 11, (Time >> 5) & 0x3F,
                           (Time & 0x1F) * 2, 0, Result);
}

std::string ShortNameToUtf8(std::span<const std::uint8_t> Name11) {
  std::uint8_t Name[11] = {};
  std::memcpy(Name, Name11.data(), std::min<std::size_t>(Name11.size(), 11));
  if (Name[0] == 0x05) Name[0] = DeletedMark;
  std::string Joined = JoinShortName(Name);
  std::vector<std::uint8_t> Wide;
  Wide.reserve(Joined.size() * 2);
  for (char Ch : Joined) {
    std::uint8_t B = static_cast<std::uint8_t>(Ch);
    std::uint16_t U = B < 0x80 ? B : CP850High[B - 0x80];
    Wide.push_back(static_cast<std::uint8_t>(U));
    Wide.push_back(static_cast<std::uint8_t>(U >> 8));
  }
  return WideNameToAnsi(Wide);
}

bool TFATBase::IsValidDirEntry(std::span<const std::uint8_t> Data) {
  TLEReader E(Data);
  if (!E.Has(0, EntrySize)) return false;
  static const char Forbidden[] = "\"*+,/:;<=>?[\\]|";
  for (std::size_t i = 0; i < 11; ++i) {
    std::uint8_t B = E.U8(i);
    if (B < 0x20 && !(i == 0 && B == 0x05)) return false;
    if (std::memchr(Forbidden, B, sizeof Forbidden - 1)) return false;
  }
  if (E.U8(11) & 0xC0) return false;
  if (E.U32(28) / TFATBase::SectorSize > DiskInfo.TotalSector) return false;
  for (std::size_t Off : {22u, 14u}) {
    std::uint16_t T = E.U16(Off);
    if (T != 0 && ((T & 0x1F) > 29 || ((T >> 5) & 0x3F) > 59 || (T >> 11) > 23)) return false;
  }
  for (std::size_t Off : {24u, 16u, 18u}) {
    std::uint16_t D = E.U16(Off);
    if (D == 0) continue;
    unsigned Month = (D >> 5) & 0x0F;
    if ((D & 0x1F) == 0 || Month < 1 || Month > 12) return false;
  }
  return true;
}

bool TFATBase::IsDirSector(std::span<const std::uint8_t> Data, bool& FirstEntryFailed) {
  TLEReader S(Data);
  bool ChainOpen = false;
  for (std::size_t k = 0; k < SectorSize / EntrySize; ++k) {
    FirstEntryFailed = k == 0;
    if (!S.Has(k * EntrySize, EntrySize)) return false;
    TLEReader E = S.Sub(k * EntrySize, EntrySize);
    if (k == 0 && E.U8(0) == 0) return false;
    if (IsLongNameSlot(E)) {
      // A slot that begins a name (or continues one from the sector before)
      // and the slots that follow it.
      if (E.U8(0) & 0x40 || ChainOpen || k == 0) {
        ChainOpen = true;
        continue;
      }
    }
    if (!IsValidDirEntry(E.Data())) return false;
    ChainOpen = false;
  }
  FirstEntryFailed = false;
  return true;
}

bool TFATBase::ReadLongName(std::size_t Pos, std::size_t BytesBefore, std::string& Name) {
  TLEReader Buf(FDirBuffer);
  if (Pos > Buf.Size() || BytesBefore < EntrySize || Pos < EntrySize) return false;
  const std::size_t Lowest = Pos - std::min(BytesBefore, Pos);
  std::size_t P = Pos - EntrySize;
  TLEReader First = Buf.Sub(P, EntrySize);
  if (!IsLongNameSlot(First)) return false;
  const std::uint8_t Checksum = First.U8(13);
  // Deleted slots all carry the deleted mark where the ordinal was: such a
  // chain runs back as long as the checksum holds. A live chain counts its
  // ordinals up from 1 to the slot with the last-slot mark.
  const bool DeletedChain = First.U8(0) == 0xE5;
  bool Complete = DeletedChain;
  std::vector<std::uint8_t> Units;
  int Taken = 0;
  for (;;) {
    TLEReader Slot = Buf.Sub(P, EntrySize);
    if (!IsLongNameSlot(Slot) || Slot.U8(13) != Checksum) break;
    const std::uint8_t Ordinal = Slot.U8(0);
    if (DeletedChain ? Ordinal != 0xE5 : (Ordinal & 0x3F) != Taken + 1) break;
    // A chain longer than a name may be is no name that can be trusted.
    if (Taken == MaxLongNameSlots) return false;
    for (auto [Off, Len] : {std::pair<std::size_t, std::size_t>{1, 10}, {14, 12}, {28, 4}}) {
      auto B = Slot.Bytes(Off, Len);
      Units.insert(Units.end(), B.begin(), B.end());
    }
    ++Taken;
    if (!DeletedChain && (Ordinal & 0x40)) {
      Complete = true;
      break;
    }
    // The start of the folder ends a chain.
    if (P < Lowest + EntrySize) break;
    P -= EntrySize;
  }
  if (!Complete || Taken == 0) return false;
  Name = WideNameToAnsi(Units);
  return true;
}

std::string TFATBase::FATKey(const TFileRecord& Record) const {
  std::string Key(sizeof Record.FirstCluster, '\0');
  std::memcpy(Key.data(), &Record.FirstCluster, sizeof Record.FirstCluster);
  return Key + GetDisplayName(Record);
}

bool TFATBase::AlreadyScanned(const TFileRecord& Record, int Index) {
  if (Index > FileList.Count()) Index = FileList.Count();
  if (FKeysUpTo > FileList.Count()) {
    FKeys.clear();
    FKeysUpTo = 0;
  }
  if (Index < FKeysUpTo) {
    // Asked about an earlier position than the walk has reached.
    const std::string Key = FATKey(Record);
    for (int j = 0; j < Index; ++j)
      if (FATKey(*FileList[j]) == Key) return true;
    return false;
  }
  for (; FKeysUpTo < Index; ++FKeysUpTo) FKeys.insert(FATKey(*FileList[FKeysUpTo]));
  return FKeys.count(FATKey(Record)) > 0;
}

bool TFATBase::MayLoad(std::uint64_t Cluster, bool FolderDeleted) {
  if (!IsCluster(Cluster)) return false;
  // A live folder's chain runs where the FAT says, whatever a deleted
  // folder's entry led the walk to before.
  if (!FolderDeleted) return FWalkedLive.count(Cluster) == 0;
  // A cluster in use is no longer the deleted folder's: a live folder that
  // took it again lists it under its own path.
  return FWalkedDeleted.count(Cluster) == 0 && ClusterStatus(Cluster) == 0;
}

bool TFATBase::LoadFolder(std::uint64_t Start, bool FolderDeleted, bool FixedRoot) {
  FDirBuffer.clear();
  if (FixedRoot) {
    std::uint64_t N = std::min<std::uint64_t>({DiskInfo.RootSectors, MaxDirBytes / SectorSize, FWalkBudget});
    // A volume cut short inside its root folder: the sectors held are read.
    if (CutShort() && N > HeldSectors - std::min(DiskInfo.RootStart, HeldSectors)) {
      N = HeldSectors - std::min(DiskInfo.RootStart, HeldSectors);
      FFolderCut = true;
    }
    FDirBuffer.resize(N * SectorSize);
    if (N == 0 || !MReadSector(*this, DiskInfo.RootStart, static_cast<std::uint32_t>(N), FDirBuffer)) {
      FDirBuffer.clear();
      return false;
    }
    FWalkBudget -= N;
    return true;
  }

  const std::uint64_t Spc = DiskInfo.SectoerPerCluster;
  const std::size_t ClusterBytes = Spc * SectorSize;
  std::uint64_t C = Start;
  bool Done = false;
  bool HasEntries = true;
  while (!Done && !Stop) {
    if (OnPoll) OnPoll();
    // A cluster loaded before (by this folder's chain running in a circle, or
    // by another folder of its kind) is not read again.
    if (!MayLoad(C, FolderDeleted)) break;
    if (CutShort() && PastTheEnd(C, 1)) {
      FFolderCut = !FolderDeleted;
      break;
    }
    if (FDirBuffer.size() + ClusterBytes > MaxDirBytes || FWalkBudget < Spc) break;
    const std::size_t Off = FDirBuffer.size();
    FDirBuffer.resize(Off + ClusterBytes);
    std::span<std::uint8_t> Cluster(FDirBuffer.data() + Off, ClusterBytes);
    if (!MReadSector(*this, ClusterToSector(C), static_cast<std::uint32_t>(Spc), Cluster)) {
      FDirBuffer.resize(Off);
      break;
    }
    FWalkBudget -= Spc;
    TLEReader Cl(Cluster);
    // A deleted folder goes on into free clusters next to it, but a cluster
    // that begins with "." is the start of another folder.
    if (FolderDeleted && Off > 0 && IsDotEntry(Cl.Sub(0, EntrySize))) {
      FDirBuffer.resize(Off);
      break;
    }
    (FolderDeleted ? FWalkedDeleted : FWalkedLive).insert(C);
    if (Cl.U8(0) == 0) Done = true;
    if (!FolderDeleted) {
      std::uint64_t Next = NextCluster(C);
      if (Next == 0) Done = true;
      C = Next;
    } else {
      // On into the next cluster while it is free.
      ++C;
    }
    for (std::uint64_t s = 0; s < Spc; ++s) {
      bool FirstEntryFailed = false;
      if (!IsDirSector(Cl.Bytes(s * SectorSize, SectorSize), FirstEntryFailed)) {
        Done = true;
        if (Off == 0 && s == 0 && FirstEntryFailed) HasEntries = false;
        break;
      }
    }
  }
  if (!HasEntries) FDirBuffer.clear();
  return HasEntries && !FDirBuffer.empty();
}

int TFATBase::ParseDirCluster(std::uint64_t Start, bool FolderDeleted, std::uint32_t Level, PFoundFolder Folder) {
  const bool FixedRoot = FATType != ftFAT32 && Start == DiskInfo.RootStart && DiskInfo.RootSectors > 0;
  return ParseFolder(Start, FolderDeleted, Level, std::move(Folder), FixedRoot);
}

int TFATBase::ParseFolder(std::uint64_t Start, bool FolderDeleted, std::uint32_t Level, PFoundFolder Folder,
                          bool FixedRoot) {
  if (!Folder || !Folder->Closed) Folder = MakeFolder(Folder ? Folder->Parent : nullptr, Folder ? Folder->Name : "");
  if (!LoadFolder(Start, FolderDeleted, FixedRoot)) return 0;
  int Count = 0;
  TLEReader Buf(FDirBuffer);
  for (std::size_t Pos = 0; Buf.Has(Pos, EntrySize) && !Stop; Pos += EntrySize) {
    TLEReader E = Buf.Sub(Pos, EntrySize);
    const std::uint8_t First = E.U8(0);
    if (First == 0) break;
    const std::uint8_t Attr = E.U8(11);
    if (Attr == AttrLongName || Attr & AttrVolumeLabel) continue;
    if (!IsValidDirEntry(E.Data())) continue;
    // Only folders and deleted files are kept: a live file (most entries of a
    // volume) is passed over before its names are built.
    const bool Deleted = First == DeletedMark || FolderDeleted;
    if (!Deleted && !(Attr & AttrDirectory)) continue;

    TFileRecord R;
    R.Deleted = Deleted;
    std::uint8_t Name[11];
    std::memcpy(Name, E.Bytes(0, 11).data(), 11);
    if (First == DeletedMark) Name[0] = '?';
    R.FileName = ShortNameToUtf8(Name);
    std::string Long;
    if (ReadLongName(Pos, Pos, Long)) R.LongName = Long;
    R.FileExt = ExtractFileExt(R.FileName);
    R.FirstCluster = static_cast<std::uint64_t>(E.U16(20)) << 16 | E.U16(26);
    R.FileSize = E.U32(28);
    R.Folder = Folder;
    R.FolderLevel = Level;
    if (!FATDateTimeToDateTime(E.U16(24), E.U16(22), R.Modified)) R.Modified = Now();
    R.Attributes = Attr;
    if (Attr & AttrDirectory) {
      if (R.FileName == "." || R.FileName == "..")
        R.Deleted = false;
      else
        R.IsDirectory = true;
    }
    if (!(R.IsDirectory || R.Deleted) || !PassesScanFilter(*this, R, true)) continue;
    if (!R.IsDirectory) R.Condition = Recoverable(R) ? fcGood : fcPoor;
    FileList.Add(R);
    ++Count;
    if (!R.IsDirectory && OnFileFound) OnFileFound(R);
  }
  return Count;
}

void TFATBase::ScanFolder(std::uint64_t Root) {
  FileList.Clear();
  FKeys.clear();
  FKeysUpTo = 0;
  // A cluster is read once at most by live folders and once by deleted ones
  // (which read free clusters only), and the walk budget keeps the whole
  // walk within the volume's size, even where folders refer to each other in
  // circles.
  FWalkedLive.clear();
  FWalkedDeleted.clear();
  ResetWalkBudgets();

  TFileRecord RootRecord;
  RootRecord.FirstCluster = Root;
  RootRecord.IsDirectory = true;
  RootRecord.FolderLevel = 1;
  RootRecord.Folder = MakeFolder(nullptr, std::string(1, static_cast<char>('A' + DriveNumber - 1)) + ":", false);
  FileList.Add(RootRecord);
  const bool FixedRoot = FATType != ftFAT32 && DiskInfo.RootSectors > 0 && Root == DiskInfo.RootStart;
  if (CutShort() && OnStatus) OnStatus(CutShortText(*this));

  for (int i = 0; i < FileList.Count() && !Stop; ++i) {
    if (i > 0 && FWalkBudget < DiskInfo.SectoerPerCluster) break;  // the volume's size is used up
    // The list owns its records through pointers: R stays put while the folder adds more.
    const TFileRecord& R = *FileList[i];
    if (!R.IsDirectory) continue;
    // The root record's folder is the drive, "J:": the root folder is "J:\\".
    PFoundFolder Folder = i == 0 && R.Folder && !R.Folder->Closed
                              ? MakeFolder(R.Folder->Parent, R.Folder->Name + (R.LongName.empty() ? R.FileName : R.LongName))
                              : MakeFolder(R.Folder, R.LongName.empty() ? R.FileName : R.LongName);
    // No real volume holds a folder whose path is longer than Windows takes.
    if (Folder->Chars > MaxPathChars) continue;
    if (AlreadyScanned(R, i)) continue;
    // A folder that begins where its kind of folder has been, or a deleted
    // folder whose first cluster is in use now, lists nothing.
    if (!(i == 0 && FixedRoot) && IsCluster(R.FirstCluster) && !MayLoad(R.FirstCluster, R.Deleted)) continue;
    const bool PastEnd =
        CutShort() && (i == 0 && FixedRoot ? DiskInfo.RootStart >= HeldSectors
                                           : IsCluster(R.FirstCluster) && PastTheEnd(R.FirstCluster, 1));
    if (PastEnd) {
      if (OnStatus)
        OnStatus(Format("Folder not read: %s lies past the end of the volume.", FolderPathText(Folder).c_str()));
      continue;
    }
    if (OnStatus) OnStatus(Format("Scanning Folder: %s", FolderPathText(Folder).c_str()));
    FFolderCut = false;
    try {
      ParseFolder(R.FirstCluster, R.Deleted, R.FolderLevel + 1, Folder, i == 0 && FixedRoot);
    } catch (const std::exception&) {
      // A folder that cannot be parsed adds what it added before the fault.
    }
    if (FFolderCut && OnStatus)
      OnStatus(Format("Folder read in part: the rest of %s lies past the end of the volume.",
                      FolderPathText(Folder).c_str()));
  }
}
