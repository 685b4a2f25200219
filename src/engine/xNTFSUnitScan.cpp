// TNTFSBase: the search for deleted files over the MFT and their folder paths.
#include <algorithm>

#include "DebugUnit.h"
#include "xNTFSUnit.h"

namespace {
// Records below this number are the system's own; the root folder (5) is one of them.
constexpr std::uint64_t FirstUserRecord = 17;
// Folder levels followed upwards before a path is given up.
constexpr int MaxFolderDepth = 16;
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
  FFolderPaths.clear();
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
  ScanMftRange(MftStart, MftStart + FirstPassRecords * MftRecordSectors - 1, 0);
  // Without $Bitmap the files are still found; their condition is then not
  // determined.
  if (!MftFound) return false;

  // Second pass: the records of every run of $MFT, numbered by their place
  // in the whole run list. Each run is clipped to the clusters the device
  // holds and a run wholly past the end is passed over, so a record keeps its
  // number whatever was lost before it. The clusters read add up to no more
  // than the volume's, whatever the run list repeats; a sparse run ends it.
  struct TSection {
    std::uint64_t Start, Length, FirstRecordNo;
  };
  std::vector<TSection> Sections;
  std::uint64_t ToRead = VolumeClusters();
  ForEachMftRun([&](const TNTFSDataRun& Run, std::uint64_t FirstRecordNo, std::uint64_t) {
    if (Run.Sparse || ToRead == 0) return false;
    const std::uint64_t Held = std::min(ClustersOnVolume(Run), ToRead);
    if (Held > 0) Sections.push_back({Run.Start, Held, FirstRecordNo});
    ToRead -= Held;
    return true;
  });
  if (Sections.empty() && MftRuns.RecNum > 0) {
    const TNTFSDataRun& First = MftRuns.RecList[0];
    MftHeld(First.Sparse ? NoSector : ClusterToSector(First.Start), SectorsPerCluster);
    return false;
  }
  ProgressCount = 0;
  if (!Sections.empty()) ProgressTotal = ClusterToSector(VolumeClusters() - ToRead) / MftRecordSectors;
  FirstPass = false;
  for (std::size_t i = 0; i < Sections.size(); ++i) {
    const TSection& Section = Sections[i];
    SectionText = Format("(Section %zu of %zu)", i + 1, Sections.size());
    ScanMftRange(ClusterToSector(Section.Start), ClusterToSector(Section.Start + Section.Length) - 1,
                 Section.FirstRecordNo);
  }
  FFolderPaths.clear();
  return true;
}

bool TNTFSBase::ScanMftRange(std::uint64_t FirstSector, std::uint64_t EndSector, std::uint64_t FirstRecordNo) {
  DebugLog(Format("Scan Range = [%llu, %llu]", static_cast<unsigned long long>(FirstSector),
                  static_cast<unsigned long long>(EndSector)));
  MftCacheStart = 0;  // the next read reloads the window
  RecordIndex = 0;
  DecodeMftRuns = true;
  double LastPercent = 0;
  TFileRecord Record;  // reused for every record of the range
  bool Done = false;
  // Counted in records, so that no sector number runs past 64 bits.
  const std::uint64_t Records = EndSector > FirstSector ? (EndSector - FirstSector - 1) / MftRecordSectors + 1 : 0;
  std::uint64_t Sector = FirstSector;
  for (std::uint64_t n = 0; n < Records && !Stop && !Done; ++n, Sector += MftRecordSectors) {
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
    // After the first pass only deleted records count: a record in use (most
    // of them) is not parsed at all.
    if (ReadMftRecord(Sector) && (FirstPass || !RecordInUse())) {
      Record.MftRecordNo = static_cast<std::int64_t>(RecordIndex + FirstRecordNo);
      Record.MftSector = static_cast<std::int64_t>(Sector);
      Record.FileName.clear();
      ParseMftRecord(Record);
      if (FirstPass) {
        const std::string Name = UpperCase(Trim(Record.FileName));
        if (Name == "$MFT") {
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
        const std::string Path = BuildFolderPath(static_cast<std::uint64_t>(Record.ParentRef), 1);
        Record.FolderPath = Trim(Path).empty() ? Format("%s\\$UnknownFolders\\Other", RootPath.c_str()) : Path;
        if (Record.FolderPath.back() != '\\') Record.FolderPath += '\\';
        if (PassesScanFilter(*this, Record, true) && !Record.IsDirectory && OnFileFound) OnFileFound(Record);
      }
    }
    ++RecordIndex;
  }
  return Stop;
}

std::string TNTFSBase::BuildFolderPath(std::uint64_t RecordNo, int Depth) {
  bool DepthFree;
  return FolderPathOf(RecordNo, Depth, DepthFree);
}

// Paths that don't depend on the depth they were asked at (the chain ended
// before the depth limit) are kept by record number, so that each folder is
// read once per scan however many files it held.
std::string TNTFSBase::FolderPathOf(std::uint64_t RecordNo, int Depth, bool& DepthFree) {
  DepthFree = true;
  if (RecordNo < FirstUserRecord) return RootPath;
  if (Depth >= MaxFolderDepth) {
    DepthFree = false;
    return std::string();
  }
  if (auto It = FFolderPaths.find(RecordNo); It != FFolderPaths.end()) return It->second;
  std::string Path;
  TFileRecord Parent;
  if (ReadParentRecord(RecordNo, Parent)) {
    if (!Parent.IsDirectory)  // the folder's record now holds a file
      Path = Format("%s\\$UnknownFolders\\Folder_%s", RootPath.c_str(), FormatFolderNumber(RecordNo).c_str());
    else
      Path = FolderPathOf(static_cast<std::uint64_t>(Parent.ParentRef), Depth + 1, DepthFree) + "\\" +
             Trim(Parent.FileName);
  }
  if (DepthFree) FFolderPaths.emplace(RecordNo, Path);
  return Path;
}
