// TNTFSBase: the search for deleted files over the MFT and their folder paths.
#include <algorithm>

#include "DebugUnit.h"
#include "xNTFSUnit.h"

namespace {
// Records below this number are the system's own; the root folder (5) is one
// of them. A parent reference of 0 names $MFT, which is no folder: it is no
// root either.
constexpr std::uint64_t FirstUserRecord = 17;
bool IsSystemFolder(std::uint64_t RecordNo) { return RecordNo != 0 && RecordNo < FirstUserRecord; }
// The first pass reads records 0 to 15.
constexpr std::uint64_t FirstPassRecords = 16;
}  // namespace

bool TNTFSBase::MftHeld(std::uint64_t First, std::uint64_t Count) {
  if (SectorsHeld(First, Count)) return true;
  const std::string Drive = DriveText(DriveNumber);
  if (First <= DescribedSectors && Count <= DescribedSectors - First)
    ScanFailure = Format("%s holds an NTFS volume that is cut short, and its master file table lies past the end. %s "
                         "Quillobarde cannot scan it.",
                         Drive.c_str(), CutShortText(*this).c_str());
  else
    ScanFailure = Format("%s holds an NTFS volume whose boot sector is damaged: it places the master file table "
                         "outside the volume. Quillobarde cannot scan it.",
                         Drive.c_str());
  return false;
}

bool TNTFSBase::ScanMft() {
  ScanFailure.clear();
  MftFound = false;
  BitmapFound = false;
  DecodeMftRuns = true;
  MftRuns = TNTFSDataRunsList();
  RootPath = std::string(1, static_cast<char>(DriveNumber + 64)) + ":";
  SectionText.clear();
  ClearFolders();
  // No boot sector read, or one whose sectors are not the 512 bytes
  // everything here counts in.
  if (SectorsPerCluster == 0 || BytesPerSector != NtfsSectorSize) return false;

  if (CutShort() && OnStatus) OnStatus(CutShortText(*this));

  // First pass: records 0 to 15, for $MFT and $Bitmap.
  const std::uint64_t MftStart = ClusterToSector(MftLcn);
  if (!MftHeld(MftStart, FirstPassRecords * MftRecordSectors)) return false;
  FirstPass = true;
  ProgressCount = 0;
  ProgressTotal = 32;
  ClusterBitmap.clear();
  ScanMftRange(0, FirstPassRecords);
  // Without $Bitmap the files are still found; their condition is then not
  // determined. Without $MFT's runs there is nothing to scan: the volume is
  // not one that can be read.
  if (!MftFound || MftRuns.RecNum == 0) return false;

  // Second pass: the records of $MFT's data, record n at n * 1,024 bytes of
  // it, run by run: a run's section is the records whose first half lies in
  // it (RecordPlace gives both halves; a run that begins after an odd number
  // of sectors begins with the second half of a record of the run before).
  // Each run is clipped to the sectors the device holds and a run wholly
  // past the end is passed over, so a record keeps its number whatever was
  // lost before it. The sectors read add up to no more than the volume
  // holds, whatever the run list repeats; a sparse run ends it.
  struct TSection {
    std::uint64_t FirstRecordNo, Records;
  };
  std::vector<TSection> Sections;
  std::uint64_t ToRead = HeldSectors;
  std::uint64_t Records = 0;
  ForEachMftRun([&](const TNTFSDataRun& Run, std::uint64_t First, std::uint64_t Sectors) {
    const std::uint64_t RunSector = ClusterToSector(Run.Start);
    if (Run.Sparse || ToRead == 0 || RunSector == NoSector || Sectors == NoSector || First > NoSector - Sectors)
      return false;
    const std::uint64_t OnDevice = RunSector < HeldSectors ? std::min(Sectors, HeldSectors - RunSector) : 0;
    const std::uint64_t Kept = std::min(OnDevice, ToRead);
    ToRead -= Kept;
    if (Kept == 0) return true;
    // The records whose first half lies in what is kept; the last one's
    // second half begins the next run when the run is kept whole and there
    // is a next run that may be read, else it must be kept here.
    const bool Next = Kept == Sectors && ToRead > 0 && &Run != &MftRuns.RecList.back();
    const std::uint64_t From = First / MftRecordSectors + First % MftRecordSectors;
    const std::uint64_t To = Next ? (First + Kept - 1) / MftRecordSectors + 1 : (First + Kept) / MftRecordSectors;
    if (To > From) {
      Sections.push_back({From, To - From});
      Records += To - From;
    }
    return true;
  });
  if (Sections.empty()) {
    const TNTFSDataRun& First = MftRuns.RecList[0];
    MftHeld(First.Sparse ? NoSector : ClusterToSector(First.Start), SectorsPerCluster);
    return false;
  }
  ProgressCount = 0;
  ProgressTotal = Records;
  FirstPass = false;
  // MftRuns stays as it is until the scan ends: the records' places may be
  // looked up from the run found last.
  struct THint {
    decltype(FRunHint)& Hint;
    explicit THint(decltype(FRunHint)& H) : Hint(H) { Hint = {true, 0, 0}; }
    ~THint() { Hint.Valid = false; }
  } Hint(FRunHint);
  for (std::size_t k = 0; k < Sections.size(); ++k) {
    SectionText = Format("(Section %zu of %zu)", k + 1, Sections.size());
    ScanMftRange(Sections[k].FirstRecordNo, Sections[k].Records);
  }
  ClearFolders();
  return true;
}

void TNTFSBase::ClearFolders() {
  FFolders.clear();
  FUnknownNodes.clear();
  FRootNode.reset();
  FUnknownNode.reset();
  FOtherNode.reset();
}

bool TNTFSBase::ScanMftRange(std::uint64_t FirstRecordNo, std::uint64_t Records) {
  DebugLog(Format("Scan Range = records [%llu, +%llu]", static_cast<unsigned long long>(FirstRecordNo),
                  static_cast<unsigned long long>(Records)));
  MftCacheStart = 0;  // the next read reloads the window
  RecordIndex = 0;
  DecodeMftRuns = true;
  double LastPercent = 0;
  TFileRecord Record;  // reused for every record of the range
  bool Done = false;
  for (std::uint64_t n = 0; n < Records && !Stop && !Done; ++n) {
    if (OnPoll) OnPoll();
    ++ProgressCount;
    if (ProgressTotal > 0) {
      const double Percent =
          std::min(static_cast<double>(ProgressCount) * 100.0 / static_cast<double>(ProgressTotal), 100.0);
      if (Percent - LastPercent >= 1.0) {
        if (OnStatus) OnStatus(Format("Scanning Progress: %4.0f%% %s", Percent, SectionText.c_str()));
        LastPercent = Percent;
      }
    }
    const std::uint64_t RecordNo = FirstRecordNo + n;
    // Record 0 of the first pass is read where it is sound, from $MFTMirr
    // where the first copy is not.
    TMftRecordPlace Place;
    const bool Read = FirstPass && RecordNo == 0 ? ReadMftRecordZero(Place)
                                                 : RecordHeld(Place = RecordPlace(RecordNo)) && ReadMftRecord(Place);
    // After the first pass only deleted records count: a record in use (most
    // of them) is not parsed at all.
    if (Read && (FirstPass || !RecordInUse())) {
      Record.MftRecordNo = static_cast<std::int64_t>(RecordNo);
      Record.MftSector = static_cast<std::int64_t>(Place.First);
      Record.FileName.clear();
      TMftSequences Sequences;
      ParseMftRecord(Record, Sequences);
      if (FirstPass) {
        const std::string Name = UpperCase(Trim(Record.FileName));
        // Record 0 is $MFT; where its run list fills the record, its name
        // may have moved to an extension record with the attribute list.
        if (Name == "$MFT" || (Record.MftRecordNo == 0 && Name.empty())) {
          TNTFSDataAttribute Data;
          FindDataAttribute(Data);
          if (!Data.Resident) {
            MftFound = true;
            if (DecodeMftRuns) DecodeDataRuns(Data.Bytes, true, MftRuns);
          }
        } else if (Name == "$BITMAP") {
          TNTFSDataAttribute Data;
          FindDataAttribute(Data);
          if (!Data.Resident) {
            TNTFSDataRunsList Runs;
            DecodeDataRuns(Data.Bytes, true, Runs);
            BitmapFound = LoadBitmap(Runs);
          }
        }
        Done = MftFound && BitmapFound;
      } else if (Record.Deleted && !Record.FileName.empty() && PassesScanFilter(*this, Record, false)) {
        PFoundFolder Folder =
            BuildFolderPath(static_cast<std::uint64_t>(Record.ParentRef), Sequences.ParentSequence);
        Record.Folder = Folder ? std::move(Folder) : OtherFolderNode();
        if (PassesScanFilter(*this, Record, true) && !Record.IsDirectory && OnFileFound) OnFileFound(Record);
      }
    }
    ++RecordIndex;
  }
  return Stop;
}

PFoundFolder TNTFSBase::BuildFolderPath(std::uint64_t RecordNo, std::uint16_t Sequence) {
  if (IsSystemFolder(RecordNo)) return RootFolder();
  TFolder& Folder = ResolveFolder(RecordNo);
  if (!FolderFits(Sequence, Folder)) return UnknownFolderNode(RecordNo);
  if (Folder.Kind == TFolder::Unread) return nullptr;
  return FolderNodeOf(RecordNo);
}

std::string TNTFSBase::UnknownFolderPath(std::uint64_t RecordNo) const {
  return Format("%s\\$UnknownFolders\\Folder_%s", RootPath.c_str(), FormatFolderNumber(RecordNo).c_str());
}

PFoundFolder TNTFSBase::RootFolder() {
  if (!FRootNode) FRootNode = MakeFolder(nullptr, RootPath);
  return FRootNode;
}

PFoundFolder TNTFSBase::UnknownFolderNode(std::uint64_t RecordNo) {
  PFoundFolder& Node = FUnknownNodes[RecordNo];
  if (!Node) {
    if (!FUnknownNode) FUnknownNode = MakeFolder(RootFolder(), "$UnknownFolders");
    Node = MakeFolder(FUnknownNode, "Folder_" + FormatFolderNumber(RecordNo));
  }
  return Node;
}

PFoundFolder TNTFSBase::OtherFolderNode() {
  if (!FOtherNode) {
    if (!FUnknownNode) FUnknownNode = MakeFolder(RootFolder(), "$UnknownFolders");
    FOtherNode = MakeFolder(FUnknownNode, "Other");
  }
  return FOtherNode;
}

TNTFSBase::TFolder TNTFSBase::UnknownFolder(std::uint64_t RecordNo) const {
  TFolder F;
  F.Chars = PathChars(UnknownFolderPath(RecordNo));
  return F;
}

bool TNTFSBase::FolderFits(std::uint16_t Expected, const TFolder& Folder) {
  if (Expected == 0 || Folder.Kind != TFolder::Named || Folder.Sequence == Expected) return true;
  const std::uint16_t Freed = Expected == 0xFFFF ? 1 : Expected + 1;  // the number skips 0
  return !Folder.InUse && Folder.Sequence == Freed;
}

// A folder is resolved once, after its ancestors: the walk goes up the
// parent references to a folder resolved before, the root or one that ends
// the chain (unknown or unreadable), then gives each folder on the way down
// its path's length. A folder met twice on the way up is among its own
// ancestors: it and every folder after it on the way are unknown. A folder
// whose reference to its parent does not fit the record there now hangs
// from the unknown folder of that record. So each record is read once,
// however the chain is laid out or crafted.
TNTFSBase::TFolder& TNTFSBase::ResolveFolder(std::uint64_t RecordNo) {
  if (auto It = FFolders.find(RecordNo); It != FFolders.end()) return It->second;
  struct TStep {
    std::uint64_t RecordNo;
    TFolder Folder;  // Named, its length not known yet
  };
  std::vector<TStep> Chain;
  std::unordered_map<std::uint64_t, std::size_t> OnChain;
  std::size_t CycleFrom = ~std::size_t{0};  // the chain's first folder among its own ancestors
  std::size_t Chars = 0;          // of the path the chain hangs from
  const TFolder* Above = nullptr;  // the folder it hangs from; none for the root
  for (std::uint64_t N = RecordNo;;) {
    if (auto It = FFolders.find(N); It != FFolders.end()) {
      Above = &It->second;
      Chars = Above->Chars;
      break;
    }
    if (IsSystemFolder(N)) {
      Chars = PathChars(RootPath);
      break;
    }
    if (auto It = OnChain.find(N); It != OnChain.end()) {
      CycleFrom = It->second;
      break;
    }
    TFileRecord Parent;
    TMftSequences Sequences;
    const bool Read = ReadParentRecord(N, Parent, Sequences);
    if (Read && Parent.IsDirectory && !Trim(Parent.FileName).empty()) {
      TFolder F;
      F.Kind = TFolder::Named;
      F.Parent = static_cast<std::uint64_t>(Parent.ParentRef);
      F.ParentSequence = Sequences.ParentSequence;
      F.Sequence = Sequences.Sequence;
      F.InUse = !Parent.Deleted;
      F.Name = Trim(Parent.FileName);
      OnChain.emplace(N, Chain.size());
      Chain.push_back({N, std::move(F)});
      N = Chain.back().Folder.Parent;
      continue;
    }
    // Its record now holds a file, or a folder whose name is lost: unknown;
    // or it cannot be read, which makes it unknown as an ancestor.
    TFolder F = UnknownFolder(N);
    if (!Read) F.Kind = TFolder::Unread;
    Chars = F.Chars;
    Above = &FFolders.emplace(N, std::move(F)).first->second;
    break;
  }
  // Down the chain: a folder whose path would pass the longest path Windows
  // takes is unknown, and the folders below it go on from there.
  for (std::size_t k = Chain.size(); k-- > 0;) {
    TStep& Step = Chain[k];
    if (k >= CycleFrom) {
      Step.Folder = UnknownFolder(Step.RecordNo);
    } else {
      if (Above && !FolderFits(Step.Folder.ParentSequence, *Above))
        Chars = PathChars(UnknownFolderPath(Step.Folder.Parent));
      Step.Folder.Chars = Chars + 1 + PathChars(Step.Folder.Name);
      // As shown, the path ends in "\\": that counts too.
      if (Step.Folder.Chars + 1 > MaxPathChars) Step.Folder = UnknownFolder(Step.RecordNo);
    }
    Chars = Step.Folder.Chars;
    Above = &FFolders.emplace(Step.RecordNo, std::move(Step.Folder)).first->second;
  }
  return FFolders.at(RecordNo);
}

PFoundFolder TNTFSBase::FolderNodeOf(std::uint64_t RecordNo) {
  // Up from the folder to one whose node is made, the root or an unknown
  // folder; then the nodes on the way down, each made once.
  std::vector<TFolder*> Down;
  PFoundFolder Above;
  for (std::uint64_t N = RecordNo;;) {
    TFolder& F = FFolders.at(N);
    if (F.Node) {
      Above = F.Node;
      break;
    }
    if (F.Kind != TFolder::Named) {
      Above = F.Node = UnknownFolderNode(N);
      break;
    }
    Down.push_back(&F);
    if (IsSystemFolder(F.Parent)) {
      Above = RootFolder();
      break;
    }
    if (!FolderFits(F.ParentSequence, FFolders.at(F.Parent))) {
      Above = UnknownFolderNode(F.Parent);
      break;
    }
    N = F.Parent;
  }
  for (std::size_t k = Down.size(); k-- > 0;) Above = Down[k]->Node = MakeFolder(Above, Down[k]->Name);
  return Above;
}
