// TNTFSBase: boot sector, MFT record cache and fix-up, attributes, run
// lists, cluster bitmap and cluster lists.
#include "xNTFSUnit.h"

#include <algorithm>
#include <unordered_set>

#include "LEReader.h"
#include "TimeZone.h"

namespace {

constexpr std::uint32_t AttrStandardInformation = 0x10;
constexpr std::uint32_t AttrAttributeList = 0x20;
constexpr std::uint32_t AttrFileName = 0x30;
constexpr std::uint32_t AttrData = 0x80;
constexpr std::uint8_t NameSpaceDos = 2;  // FILE_NAME name space of a DOS-only 8.3 name
constexpr std::uint32_t AttrEnd = 0xFFFFFFFF;
constexpr std::uint64_t RecordRefMask = 0x0000FFFFFFFFFFFFULL;  // record number of a file reference
// A non-resident attribute list is read up to this many bytes.
constexpr std::uint64_t MaxAttributeListBytes = 1024 * 1024;
// Of a folder's attribute list, this much is read for its name: the
// entries of $FILE_NAME come after the one of $STANDARD_INFORMATION only.
constexpr std::uint64_t NameListBytes = 4096;
// Extension records tried for a folder's name: a name and its DOS name.
constexpr std::size_t MaxNameExtensions = 4;
// Sectors per read while reading runs.
constexpr std::uint32_t RunReadSectors = 64;

// The value of a resident attribute (its length at offset 16, its offset at 20).
std::span<const std::uint8_t> ResidentValue(const TLEReader& Attribute) {
  return Attribute.Bytes(Attribute.U16(20), Attribute.U32(16));
}

bool IsResident(const TLEReader& Attribute) { return Attribute.U8(8) != 1; }

// A resident $FILE_NAME that holds only a DOS name ("RENAME~1").
bool IsDosOnlyName(const TLEReader& Attribute) {
  return IsResident(Attribute) && TLEReader(ResidentValue(Attribute)).U8(65) == NameSpaceDos;
}

// Takes a resident $FILE_NAME into Record: the parent (and the sequence
// number its reference gives), the size and the name. A file with a long
// name carries a second, DOS-only name ("LONGRE~1.DOC"); that one never
// replaces a long name already taken.
void TakeFileName(const TLEReader& Attribute, TFileRecord& Record, std::uint16_t& ParentSequence, bool& HasLongName) {
  if (!IsResident(Attribute)) return;
  const TLEReader Value(ResidentValue(Attribute));
  const std::uint64_t Parent = Value.U64(0) & RecordRefMask;
  const std::uint64_t Size = Value.U64(48);
  const std::size_t NameLength = Value.U8(64);
  const bool DosOnly = Value.U8(65) == NameSpaceDos;
  if (DosOnly && HasLongName) return;
  std::string Name = WideNameToAnsi(Value.Bytes(66, 2 * NameLength));
  HasLongName = HasLongName || !DosOnly;
  Record.ParentRef = static_cast<std::int64_t>(Parent);
  ParentSequence = static_cast<std::uint16_t>(Value.U64(0) >> 48);
  Record.FileSize = Size;
  Record.FileExt = ExtractFileExt(Name);
  Record.LongName = Name;
  Record.FileName = std::move(Name);
}

// The record number and the attribute type of each entry of an attribute
// list, in order; the walk ends at an entry too short to be one.
template <typename TVisit>
void ForEachListEntry(std::span<const std::uint8_t> Entries, TVisit&& Visit) {
  const TLEReader List(Entries);
  for (std::size_t Pos = 0; List.Has(Pos, 26);) {
    const std::size_t Length = List.U16(Pos + 4);
    if (Length < 26) break;
    Visit(List.U32(Pos), List.U64(Pos + 16) & RecordRefMask);
    Pos += Length;
  }
}

}  // namespace

TNTFSBase::TNTFSBase() : MftCache(MftCacheSectors * NtfsSectorSize), TimeZoneBias(TimeZoneBiasDays()) {}

// ---------------------------------------------------------------- boot sector

bool TNTFSBase::ReadBootSector() {
  BytesPerSector = 0;
  SectorsPerCluster = 0;
  MftLcn = 0;
  MftMirrLcn = 0;
  TotalSectors = 0;
  OemText.clear();
  FVolumeClusters = 0;
  DescribedSectors = 0;
  HeldSectors = 0;
  std::vector<std::uint8_t> Sector(NtfsSectorSize);
  if (!ReadSector(*this, 0, Sector)) return false;
  const TLEReader Boot(Sector);
  BytesPerSector = Boot.U16(11);
  SectorsPerCluster = Boot.U8(13);
  TotalSectors = Boot.U64(40);
  MftLcn = Boot.U64(48);
  MftMirrLcn = Boot.U64(56);
  OemText = Boot.String(3, 4);
  // The volume ends where the boot sector says or where the device ends,
  // whichever comes first.
  DescribedSectors = TotalSectors;
  HeldSectors = SectorsOnDrive(DriveNumber, TotalSectors);
  FVolumeClusters = SectorsPerCluster ? HeldSectors / SectorsPerCluster : 0;
  return true;
}

std::uint32_t TNTFSBase::GetSectorPerCluster() { return SectorsPerCluster; }

std::uint64_t TNTFSBase::ClusterToSector(std::uint64_t Cluster) {
  std::uint64_t Sector;
  return __builtin_mul_overflow(Cluster, std::uint64_t{SectorsPerCluster}, &Sector) ? NoSector : Sector;
}

bool TNTFSBase::SectorsHeld(std::uint64_t First, std::uint64_t Count) const {
  return First <= HeldSectors && Count <= HeldSectors - First;
}

std::uint32_t TNTFSBase::ClusterStatus(std::uint64_t Cluster) {
  const std::uint64_t Byte = Cluster / 8;
  if (Byte >= ClusterBitmap.size()) return 0;
  return ClusterBitmap[Byte] & (1u << (Cluster % 8));
}

// ---------------------------------------------------------------- records

bool TNTFSBase::IsFileRecord() const { return TLEReader(RecordBuffer.data(), RecordBuffer.size()).Equals(0, "FILE"); }

bool TNTFSBase::RecordInUse() const {
  return IsFileRecord() && (TLEReader(RecordBuffer.data(), RecordBuffer.size()).U16(22) & 1) != 0;
}

// The last two bytes of each sector were replaced on disk by the update
// sequence number; the array after it holds the original bytes. A record
// whose first sector doesn't end in that number is left as read.
bool TNTFSBase::FixUp() {
  if (!IsFileRecord()) return false;
  const TLEReader Record(RecordBuffer.data(), RecordBuffer.size());
  const std::size_t Offset = Record.U16(4);
  const std::size_t Count = Record.U16(6);
  if (Count == 0 || Offset >= MftRecordSize - 6) return false;
  const std::uint16_t Usn = Record.U16(Offset);
  if (Record.U16(NtfsSectorSize - 2) != Usn) return false;
  const bool Both = Count >= MftRecordSectors + 1 && Record.U16(MftRecordSize - 2) == Usn;
  RecordBuffer[NtfsSectorSize - 2] = RecordBuffer[Offset + 2];
  RecordBuffer[NtfsSectorSize - 1] = RecordBuffer[Offset + 3];
  RecordBuffer[MftRecordSize - 2] = RecordBuffer[Offset + 4];
  RecordBuffer[MftRecordSize - 1] = RecordBuffer[Offset + 5];
  return Both;
}

bool TNTFSBase::RecordHeld(const TMftRecordPlace& Place) const {
  return Place.First != NoSector && Place.Second != NoSector && SectorsHeld(Place.First, 1) &&
         SectorsHeld(Place.Second, 1);
}

bool TNTFSBase::ReadThroughCache(std::uint64_t Sector, std::uint32_t Count, std::span<std::uint8_t> Into) {
  const bool Cached = MftCacheStart != 0 && Sector >= MftCacheStart && Sector - MftCacheStart <= FMftCacheCount &&
                      FMftCacheCount - (Sector - MftCacheStart) >= Count;
  if (!Cached) {
    MftCacheStart = 0;
    FMftCacheCount = 0;
    if (MReadSector(*this, Sector, MftCacheSectors, MftCache))
      FMftCacheCount = MftCacheSectors;
    else if (MReadSector(*this, Sector, Count, MftCache))
      FMftCacheCount = Count;  // the window would reach past the volume's end
    else
      return false;
    MftCacheStart = Sector;
  }
  const std::size_t From = static_cast<std::size_t>(Sector - MftCacheStart) * NtfsSectorSize;
  std::copy_n(MftCache.begin() + static_cast<std::ptrdiff_t>(From), Count * NtfsSectorSize, Into.begin());
  return true;
}

bool TNTFSBase::ReadMftRecord(const TMftRecordPlace& Place) {
  // A record split across two runs takes its halves from two places; the
  // second comes from the window when the window holds it, else directly.
  FFixedUp = false;
  const std::span<std::uint8_t> Buffer(RecordBuffer);
  if (Place.Second == Place.First + 1 && Place.First != NoSector) {
    if (!ReadThroughCache(Place.First, MftRecordSectors, Buffer)) return false;
  } else {
    if (!ReadThroughCache(Place.First, 1, Buffer.first(NtfsSectorSize))) return false;
    const std::span<std::uint8_t> Half = Buffer.subspan(NtfsSectorSize);
    const bool InWindow = MftCacheStart != 0 && Place.Second >= MftCacheStart &&
                          Place.Second - MftCacheStart < FMftCacheCount;
    if (InWindow) {
      ReadThroughCache(Place.Second, 1, Half);
    } else if (!MReadSector(*this, Place.Second, 1, Half)) {
      return false;
    }
  }
  FFixedUp = FixUp();
  return true;
}

bool TNTFSBase::ReadMftRecordDirect(const TMftRecordPlace& Place) {
  FFixedUp = false;
  const std::span<std::uint8_t> Buffer(RecordBuffer);
  const bool Read = Place.Second == Place.First + 1 && Place.First != NoSector
                        ? MReadSector(*this, Place.First, MftRecordSectors, Buffer)
                        : MReadSector(*this, Place.First, 1, Buffer.first(NtfsSectorSize)) &&
                              MReadSector(*this, Place.Second, 1, Buffer.subspan(NtfsSectorSize));
  if (!Read) return false;
  FFixedUp = FixUp();
  return true;
}

bool TNTFSBase::MftRecordSound() {
  TNTFSDataAttribute Data;
  if (!FFixedUp || !FindDataAttribute(Data) || Data.Resident) return false;
  TNTFSDataRunsList Runs;
  DecodeDataRuns(Data.Bytes, true, Runs);
  return Runs.RecNum > 0;
}

bool TNTFSBase::ReadMftRecordZero(TMftRecordPlace& Place) {
  Place = RecordPlace(0);
  if (RecordHeld(Place) && ReadMftRecordDirect(Place) && MftRecordSound()) return true;
  // The copy of record 0 that $MFTMirr begins with.
  Place = Contiguous(ClusterToSector(MftMirrLcn));
  return RecordHeld(Place) && ReadMftRecordDirect(Place) && MftRecordSound();
}

namespace {
// The sector Index sectors after Base.
std::uint64_t SectorAfter(std::uint64_t Base, std::uint64_t Index) {
  std::uint64_t Sector;
  if (Base == TNTFSBase::NoSector || __builtin_add_overflow(Base, Index, &Sector)) return TNTFSBase::NoSector;
  return Sector;
}
}  // namespace

std::uint64_t TNTFSBase::MftDataSector(std::uint64_t Index) {
  const std::vector<TNTFSDataRun>& Runs = MftRuns.RecList;
  // While the scan walks the records in order, the walk over the runs
  // begins at the run it found last, when Index lies at or after it: a
  // record costs no walk over a long run list.
  std::size_t From = 0;
  std::uint64_t First = 0;
  if (FRunHint.Valid && FRunHint.Run < Runs.size() && Index >= FRunHint.First) {
    From = FRunHint.Run;
    First = FRunHint.First;
  }
  for (std::size_t i = From; i < Runs.size(); ++i) {
    const TNTFSDataRun& Run = Runs[i];
    const std::uint64_t Sectors = ClusterToSector(Run.Length);
    if (Index >= First && Index - First < Sectors) {
      if (FRunHint.Valid) {
        FRunHint.Run = i;
        FRunHint.First = First;
      }
      return Run.Sparse ? NoSector : SectorAfter(ClusterToSector(Run.Start), Index - First);
    }
    if (Sectors == NoSector || __builtin_add_overflow(First, Sectors, &First)) break;
  }
  return SectorAfter(ClusterToSector(MftLcn), Index);
}

TMftRecordPlace TNTFSBase::RecordPlace(std::uint64_t RecordNo) {
  std::uint64_t Index;
  if (__builtin_mul_overflow(RecordNo, MftRecordSectors, &Index) || Index == NoSector) return {};
  return {MftDataSector(Index), MftDataSector(Index + 1)};
}

bool TNTFSBase::ReadPlacedRecord(std::uint64_t RecordNo) {
  const TMftRecordPlace Place = RecordPlace(RecordNo);
  return RecordHeld(Place) && ReadMftRecordDirect(Place);
}

bool TNTFSBase::ReadParentRecord(std::uint64_t RecordNo, TFileRecord& Record, TMftSequences& Sequences) {
  if (!ReadPlacedRecord(RecordNo)) return false;
  Record.MftRecordNo = static_cast<std::int64_t>(RecordNo);
  Record.MftSector = static_cast<std::int64_t>(RecordSector(RecordNo));
  if (!ParseMftRecord(Record, Sequences)) return false;
  // A folder whose base record filled up keeps its name in an extension
  // record, or only its DOS name in the base record and its long name there.
  if (Record.IsDirectory && (Record.FileName.empty() || HoldsOnlyDosName()))
    NameFromExtension(RecordNo, Record, Sequences);
  return true;
}

template <typename TVisit>
void TNTFSBase::WalkAttributes(TVisit&& Visit) {
  const TLEReader Record(RecordBuffer.data(), RecordBuffer.size());
  try {
    std::size_t Offset = Record.U16(20);
    const std::size_t InUse = Record.U32(24);
    // A header that would cross the record's end ends the walk, and so does
    // an attribute whose length runs past it.
    while (Offset <= InUse && Record.Has(Offset, 16)) {
      const std::uint32_t Type = Record.U32(Offset);
      if (Type == AttrEnd) break;
      const std::uint32_t Length = Record.U32(Offset + 4);
      if (Length < 16 || !Record.Has(Offset, Length)) break;
      Visit(Type, Record.Bytes(Offset, Length));
      Offset += Length;
    }
  } catch (const EBoundsError&) {
    // A field pointing outside its attribute: the rest of the record is passed over.
  }
}

bool TNTFSBase::ParseMftRecord(TFileRecord& Record, TMftSequences& Sequences) {
  if (!IsFileRecord()) return false;
  const std::uint16_t Flags = TLEReader(RecordBuffer.data(), RecordBuffer.size()).U16(22);
  Sequences.Sequence = TLEReader(RecordBuffer.data(), RecordBuffer.size()).U16(16);
  Sequences.ParentSequence = 0;
  Record.Condition = fcUnknown;
  Record.Compressed = false;
  Record.Resident = false;
  Record.FirstCluster = 0;
  bool HasTime = false;  // else the current time, read only when needed
  bool HasLongName = false;
  Record.IsDirectory = (Flags & 2) != 0;
  Record.Deleted = (Flags & 1) == 0;

  WalkAttributes([&](std::uint32_t Type, std::span<const std::uint8_t> Bytes) {
    const TLEReader Attribute(Bytes);
    switch (Type) {
      case AttrStandardInformation:
        if (IsResident(Attribute)) {
          Record.Modified = FileTimeToDays(TLEReader(ResidentValue(Attribute)).U64(8)) + TimeZoneBias;
          HasTime = true;
        }
        break;
      case AttrAttributeList:
        if (Record.MftRecordNo == 0 && FirstPass) ParseAttributeList(Bytes);
        break;
      case AttrFileName:
        TakeFileName(Attribute, Record, Sequences.ParentSequence, HasLongName);
        break;
      default:
        break;
    }
  });
  if (!HasTime) Record.Modified = Now();

  if (Record.Deleted) {
    TNTFSDataAttribute Data;
    FindDataAttribute(Data);
    if (!(Data.Resident && Record.FileSize != 0)) Record.FileSize = Data.DataSize;
    if (Data.Compressed) Record.Compressed = true;
    if (Data.Resident) {
      Record.Condition = fcGood;
      Record.Resident = true;
      Record.FirstCluster = SectorsPerCluster ? static_cast<std::uint64_t>(Record.MftSector) / SectorsPerCluster : 0;
    } else if (!Data.Bytes.empty()) {
      TNTFSDataRunsList Runs;
      DecodeDataRuns(Data.Bytes, true, Runs);
      if (Runs.RecNum > 0) {
        Record.FirstCluster = Runs.RecList[0].Start;
        Record.Condition = DataCondition(Data, Runs, Record.FirstCluster);
      } else if (Runs.Damaged) {
        Record.Condition = fcPoor;
      }
    }
  }
  return true;
}

// The attribute list of $MFT: where the MFT is so fragmented that its run
// list doesn't fit in record 0, the $DATA extents lie in other records; their
// runs are gathered into MftRuns in list order.
void TNTFSBase::ParseAttributeList(std::span<const std::uint8_t> Bytes) {
  const std::vector<std::uint8_t> Entries = AttributeListEntries(Bytes, MaxAttributeListBytes);
  const auto Saved = RecordBuffer;
  std::unordered_set<std::uint64_t> Seen;
  ForEachListEntry(Entries, [&](std::uint32_t Type, std::uint64_t RecordNo) {
    if (Type != AttrData || !Seen.insert(RecordNo).second) return;
    if (RecordNo == 0) DecodeMftRuns = false;
    TNTFSDataAttribute Data;
    // Record 0 is the one being parsed (read from $MFTMirr where the first
    // copy is damaged); the others lie where the runs found so far put them.
    bool Read = RecordNo == 0;
    if (Read)
      RecordBuffer = Saved;
    else
      Read = ReadPlacedRecord(RecordNo);
    if (Read && FindDataAttribute(Data) && !Data.Resident) {
      TNTFSDataRunsList Local;
      DecodeDataRuns(Data.Bytes, true, Local);
      MftRuns.TotalSize += Local.TotalSize;
      MftRuns.RecNum += Local.RecNum;
      MftRuns.RecList.insert(MftRuns.RecList.end(), Local.RecList.begin(), Local.RecList.end());
    }
  });
  RecordBuffer = Saved;
}

std::vector<std::uint8_t> TNTFSBase::AttributeListEntries(std::span<const std::uint8_t> Bytes,
                                                          std::uint64_t MaxBytes) {
  const TLEReader Attribute(Bytes);
  std::vector<std::uint8_t> Entries;
  if (IsResident(Attribute)) {
    const auto Value = ResidentValue(Attribute);
    Entries.assign(Value.begin(), Value.end());
    return Entries;
  }
  const auto RunBytes = Attribute.From(Attribute.U16(32)).Data();
  const std::uint64_t Size = std::min(Attribute.U64(48), MaxBytes);
  const std::uint64_t ClusterBytes = std::uint64_t{SectorsPerCluster} * NtfsSectorSize;
  if (ClusterBytes == 0) return Entries;
  TNTFSDataRunsList Runs;
  DecodeDataRuns(RunBytes, true, Runs);
  Runs = RunsOnVolume(Runs, (Size + ClusterBytes - 1) / ClusterBytes, false);
  Entries.resize(Runs.TotalSize * ClusterBytes);
  if (!ReadRunData(Runs, Entries)) return {};
  Entries.resize(std::min<std::uint64_t>(Size, Entries.size()));
  return Entries;
}

bool TNTFSBase::NameFromExtension(std::uint64_t RecordNo, TFileRecord& Record, TMftSequences& Sequences) {
  // The records the attribute list names for $FILE_NAME; the list is sorted
  // by type, so its head holds them.
  std::vector<std::uint64_t> Extensions;
  WalkAttributes([&](std::uint32_t Type, std::span<const std::uint8_t> Bytes) {
    if (Type != AttrAttributeList) return;
    ForEachListEntry(AttributeListEntries(Bytes, NameListBytes), [&](std::uint32_t Entry, std::uint64_t Other) {
      if (Entry == AttrFileName && Other != RecordNo && Extensions.size() < MaxNameExtensions &&
          std::find(Extensions.begin(), Extensions.end(), Other) == Extensions.end())
        Extensions.push_back(Other);
    });
  });
  // A DOS name the base record holds stays unless a long name is found.
  const bool KeepDosName = !Record.FileName.empty();
  bool HasLongName = false;
  for (const std::uint64_t Extension : Extensions) {
    if (!ReadPlacedRecord(Extension) || !IsFileRecord()) continue;
    // An extension record names its base record; one that names another
    // has been given to another file since.
    if ((TLEReader(RecordBuffer.data(), RecordBuffer.size()).U64(32) & RecordRefMask) != RecordNo) continue;
    WalkAttributes([&](std::uint32_t Type, std::span<const std::uint8_t> Bytes) {
      if (Type == AttrFileName && !(KeepDosName && IsDosOnlyName(TLEReader(Bytes))))
        TakeFileName(TLEReader(Bytes), Record, Sequences.ParentSequence, HasLongName);
    });
    if (HasLongName) break;
  }
  return !Record.FileName.empty();
}

bool TNTFSBase::HoldsOnlyDosName() {
  bool Dos = false, Long = false;
  WalkAttributes([&](std::uint32_t Type, std::span<const std::uint8_t> Bytes) {
    if (Type != AttrFileName || !IsResident(TLEReader(Bytes))) return;
    (IsDosOnlyName(TLEReader(Bytes)) ? Dos : Long) = true;
  });
  return Dos && !Long;
}

bool TNTFSBase::FindDataAttribute(TNTFSDataAttribute& Data) {
  if (!IsFileRecord()) return false;
  Data = TNTFSDataAttribute();
  WalkAttributes([&](std::uint32_t Type, std::span<const std::uint8_t> Bytes) {
    const TLEReader Attribute(Bytes);
    if (Type != AttrData || Attribute.U8(9) != 0) return;  // only the unnamed $DATA; the last one counts
    const bool Compressed = (Attribute.U16(12) & 1) != 0;
    if (IsResident(Attribute)) {
      const auto Value = ResidentValue(Attribute);
      Data.Resident = true;
      Data.DataSize = Value.size();
      Data.Bytes.assign(Value.begin(), Value.end());
    } else {
      const auto Runs = Attribute.From(Attribute.U16(32)).Data();
      const std::uint64_t Size = Attribute.U64(48);
      Data.Resident = false;
      Data.DataSize = Size;
      Data.Bytes.assign(Runs.begin(), Runs.end());
    }
    if (Compressed) Data.Compressed = true;
  });
  return true;
}

// ---------------------------------------------------------------- run lists

void TNTFSBase::DecodeDataRuns(std::span<const std::uint8_t> Bytes, bool Fresh, TNTFSDataRunsList& List) {
  if (Fresh) List = TNTFSDataRunsList();
  const TLEReader Runs(Bytes);
  std::size_t Pos = 0;
  std::int64_t Start = 0;
  // Each malformed form ends the list as damaged; a 0 header or the end of
  // the bytes ends it as it is.
  const auto Malformed = [&] { List.Damaged = true; };
  while (Pos < Runs.Size()) {
    const std::uint8_t Header = Runs.U8(Pos);
    if (Header == 0) break;
    const std::size_t LengthBytes = Header & 15;
    const std::size_t OffsetBytes = Header >> 4;
    if (LengthBytes == 0 || LengthBytes > 8 || OffsetBytes > 8 || !Runs.Has(Pos + 1, LengthBytes + OffsetBytes)) {
      Malformed();
      break;
    }
    TNTFSDataRun Run;
    Run.Length = Runs.Unsigned(Pos + 1, LengthBytes);
    if (Run.Length == 0) {
      Malformed();
      break;
    }
    // Without offset bytes the run is sparse and keeps the previous start.
    Run.Sparse = OffsetBytes == 0;
    if (!Run.Sparse) {
      std::int64_t Next;
      if (__builtin_add_overflow(Start, Runs.Signed(Pos + 1 + LengthBytes, OffsetBytes), &Next) || Next < 0) {
        Malformed();
        break;
      }
      Start = Next;
    }
    Run.Start = static_cast<std::uint64_t>(Start);
    std::uint64_t Total;
    if (__builtin_add_overflow(List.TotalSize, Run.Length, &Total)) {
      Malformed();
      break;
    }
    List.TotalSize = Total;
    List.RecList.push_back(Run);
    ++List.RecNum;
    Pos += 1 + LengthBytes + OffsetBytes;
  }
}

std::uint64_t TNTFSBase::ClustersOnVolume(const TNTFSDataRun& Run) const {
  if (Run.Sparse || Run.Start >= FVolumeClusters) return 0;
  return std::min(Run.Length, FVolumeClusters - Run.Start);
}

template <typename TVisit>
std::uint64_t TNTFSBase::VisitRunsOnVolume(const TNTFSDataRunsList& List, std::uint64_t MaxClusters, bool AllowSparse,
                                           TVisit&& Visit) const {
  std::uint64_t Total = 0;
  for (const TNTFSDataRun& Run : List.RecList) {
    if (Total >= MaxClusters) break;
    TNTFSDataRun Kept = Run;
    Kept.Length = std::min(Run.Length, MaxClusters - Total);
    if (Run.Sparse ? !AllowSparse : ClustersOnVolume(Run) < Kept.Length) break;
    Visit(Kept);
    Total += Kept.Length;
  }
  return Total;
}

TNTFSDataRunsList TNTFSBase::RunsOnVolume(const TNTFSDataRunsList& List, std::uint64_t MaxClusters,
                                          bool AllowSparse) const {
  TNTFSDataRunsList Result;
  Result.TotalSize = VisitRunsOnVolume(List, MaxClusters, AllowSparse, [&](const TNTFSDataRun& Kept) {
    Result.RecList.push_back(Kept);
    ++Result.RecNum;
  });
  return Result;
}

namespace {
// Whether the compression unit that begins at cluster First of List's data
// holds a sparse cluster: whether it is stored compressed.
bool UnitHasSparse(const TNTFSDataRunsList& List, std::uint64_t First) {
  std::uint64_t Position = 0;  // run lengths never add up past 64 bits
  for (const TNTFSDataRun& Run : List.RecList) {
    if (Position >= First && Position - First >= CompressionUnitClusters) break;
    if (Run.Sparse && Position + Run.Length > First) return true;
    Position += Run.Length;
  }
  return false;
}
}  // namespace

template <typename TVisit>
std::uint64_t TNTFSBase::VisitCompressedRunsOnVolume(const TNTFSDataRunsList& List, std::uint64_t DataClusters,
                                                     TVisit&& Visit) const {
  // Whole units; a cluster count of bytes (clusters of 512 at least) rounds
  // up within 64 bits.
  const std::uint64_t Reads =
      (DataClusters + CompressionUnitClusters - 1) / CompressionUnitClusters * CompressionUnitClusters;
  std::uint64_t Position = 0;
  for (const TNTFSDataRun& Run : List.RecList) {
    if (Position >= Reads) break;
    const std::uint64_t Length = std::min(Run.Length, Reads - Position);
    const std::uint64_t Held = Run.Sparse ? Length : std::min(Length, ClustersOnVolume(Run));
    if (!Run.Sparse && Held > 0) Visit(TNTFSDataRun{Run.Start, Held, false});
    if (Held < Length) {
      const std::uint64_t Missing = Position + Held;
      const std::uint64_t Unit = Missing - Missing % CompressionUnitClusters;
      return Missing < DataClusters || UnitHasSparse(List, Unit) ? Unit : Missing;
    }
    Position += Length;
  }
  return Position;
}

std::uint64_t TNTFSBase::CompressedClustersOnVolume(const TNTFSDataRunsList& List, std::uint64_t DataClusters) const {
  return VisitCompressedRunsOnVolume(List, DataClusters, [](const TNTFSDataRun&) {});
}

std::uint64_t TNTFSBase::ClustersOf(std::uint64_t Bytes) const {
  const std::uint64_t ClusterBytes = std::uint64_t{SectorsPerCluster} * NtfsSectorSize;
  return ClusterBytes == 0 ? 0 : Bytes / ClusterBytes + (Bytes % ClusterBytes != 0);
}

bool TNTFSBase::ClustersInUse(std::uint64_t First, std::uint64_t Count, bool& Beyond) const {
  const TLEReader Bitmap(ClusterBitmap);
  const std::uint64_t Bits = std::uint64_t{Bitmap.Size()} * 8;
  if (Count == 0) return false;
  if (First >= Bits || Count > Bits - First) Beyond = true;
  if (First >= Bits) return false;
  const std::uint64_t Last = First + std::min(Count, Bits - First) - 1;  // the last cluster looked at
  for (std::uint64_t Word = First / 64; Word <= Last / 64; ++Word) {
    const auto Byte = static_cast<std::size_t>(Word * 8);
    // Bit k of the word is cluster 64 * Word + k; the bitmap's last word may be short.
    std::uint64_t Used = Bitmap.Has(Byte, 8) ? Bitmap.U64(Byte) : Bitmap.Unsigned(Byte, Bitmap.Size() - Byte);
    if (Word == First / 64) Used &= ~std::uint64_t{0} << (First % 64);
    if (Word == Last / 64) Used &= ~std::uint64_t{0} >> (63 - Last % 64);
    if (Used != 0) return true;
  }
  return false;
}

std::uint8_t TNTFSBase::DataCondition(const TNTFSDataAttribute& Data, const TNTFSDataRunsList& Runs,
                                      std::uint64_t FirstCluster) const {
  // A run past the end of the volume the boot sector describes (not only
  // past what a device cut short holds) belongs to no volume: the record is
  // damaged.
  if (Runs.Damaged) return fcPoor;
  const std::uint64_t Described = SectorsPerCluster ? DescribedSectors / SectorsPerCluster : 0;
  for (const TNTFSDataRun& Run : Runs.RecList)
    if (!Run.Sparse && (Run.Start > Described || Run.Length > Described - Run.Start)) return fcPoor;
  bool Beyond = false;
  const std::uint64_t DataClusters = ClustersOf(Data.DataSize);
  if (DataClusters == 0) {
    const bool Used = ClustersInUse(FirstCluster, 1, Beyond);
    return Beyond ? fcUnknown : Used ? fcPoor : fcGood;
  }
  // What the stream reads: a plain file's cluster list ends at the volume's
  // cluster count, and before a run whose clusters the data needs are not
  // all on the volume; compressed data is read a whole compression unit at
  // a time, up to a size the stream takes on, as far as the volume holds
  // the units (CompressedClustersOnVolume).
  bool Used = false;
  const auto Look = [&](const TNTFSDataRun& Run) {
    if (!Run.Sparse && !Used) Used = ClustersInUse(Run.Start, Run.Length, Beyond);
  };
  std::uint64_t Kept = 0;
  if (Data.Compressed) {
    if (Data.DataSize > MaxCompressedSize) return fcPoor;
    Kept = VisitCompressedRunsOnVolume(Runs, DataClusters, Look);
  } else {
    if (DataClusters > VolumeClusters()) return fcPoor;
    Kept = VisitRunsOnVolume(Runs, DataClusters, true, Look);
  }
  if (Kept < DataClusters) return fcPoor;
  // Only the bitmap tells free from used: where it was not read (or does
  // not reach), the condition stays not determined.
  if (Used) return fcPoor;
  return ClusterBitmap.empty() || Beyond ? fcUnknown : fcGood;
}

bool TNTFSBase::ReadClusters(std::uint64_t Cluster, std::uint64_t Count, std::span<std::uint8_t> Buffer) {
  std::uint64_t Sector = ClusterToSector(Cluster);
  std::uint64_t Left = ClusterToSector(Count);
  // Sectors that cannot be counted in 64 bits are read nowhere.
  if (Left > Buffer.size() / NtfsSectorSize || Sector > NoSector - Left) return false;
  bool Ok = true;
  std::size_t Pos = 0;
  while (Left > 0) {
    const auto N = static_cast<std::uint32_t>(std::min<std::uint64_t>(Left, RunReadSectors));
    if (!MReadSector(*this, Sector, N, Buffer.subspan(Pos, N * NtfsSectorSize))) Ok = false;
    Sector += N;
    Pos += N * NtfsSectorSize;
    Left -= N;
  }
  return Ok;
}

bool TNTFSBase::ReadRunData(const TNTFSDataRunsList& List, std::span<std::uint8_t> Buffer) {
  const std::uint64_t ClusterBytes = std::uint64_t{SectorsPerCluster} * NtfsSectorSize;
  if (ClusterBytes == 0) return false;
  bool Ok = true;
  std::size_t Pos = 0;
  for (const TNTFSDataRun& Run : List.RecList) {
    if (Run.Length > (Buffer.size() - Pos) / ClusterBytes) return false;
    const auto Part = Buffer.subspan(Pos, Run.Length * ClusterBytes);
    if (Run.Sparse)
      std::fill(Part.begin(), Part.end(), 0);
    else if (!ReadClusters(Run.Start, Run.Length, Part))
      Ok = false;
    Pos += Part.size();
  }
  return Ok;
}

bool TNTFSBase::LoadBitmap(const TNTFSDataRunsList& List) {
  ClusterBitmap.clear();
  const std::uint64_t ClusterBytes = std::uint64_t{SectorsPerCluster} * NtfsSectorSize;
  if (ClusterBytes == 0) return false;
  const std::uint64_t Bytes = (VolumeClusters() + 7) / 8;
  const TNTFSDataRunsList Runs = RunsOnVolume(List, (Bytes + ClusterBytes - 1) / ClusterBytes, false);
  ClusterBitmap.resize(Runs.TotalSize * ClusterBytes);
  if (ReadRunData(Runs, ClusterBitmap)) return true;
  ClusterBitmap.clear();  // a bitmap with holes would call used clusters free
  return false;
}

void TNTFSBase::GetFileClusterList(const TFileRecord& Record, TFileClusterList& List) {
  List.clear();
  RecordBuffer.fill(0);
  if (Record.MftSector < 0 || Record.MftRecordNo < 0) return;
  ReadMftRecord(RecordPlace(static_cast<std::uint64_t>(Record.MftRecordNo)));
  TNTFSDataAttribute Data;
  if (!FindDataAttribute(Data)) return;
  if (Data.Resident) {
    List.push_back(Record.MftSector);
    return;
  }
  if (SectorsPerCluster == 0) return;
  TNTFSDataRunsList Runs;
  DecodeDataRuns(Data.Bytes, true, Runs);
  Runs = RunsOnVolume(Runs, std::min(ClustersOf(Data.DataSize), VolumeClusters()), true);
  List.reserve(Runs.TotalSize);
  for (const TNTFSDataRun& Run : Runs.RecList)
    for (std::uint64_t i = 0; i < Run.Length; ++i)
      List.push_back(Run.Sparse ? SparseCluster : static_cast<std::int64_t>(Run.Start + i));
}

// ---------------------------------------------------------------- times

TDateTime TNTFSBase::FileTimeToDays(std::uint64_t FileTime) {
  // 109,205 days from 1601-01-01 to 1899-12-30.
  return static_cast<double>(FileTime) / 10000000.0 / 3600.0 / 24.0 - 109205.0;
}

TDateTime TNTFSBase::TimeZoneBiasDays() { return -platform::StandardTimeBiasMinutes() / 60.0 / 24.0; }
