// TNTFSBase: the search for deleted files over the MFT and their folder paths.
#include "DebugUnit.h"
#include "xNTFSUnit.h"

namespace {
// Records below this number are the system's own; the root folder (5) is one of them.
constexpr std::uint64_t FirstUserRecord = 17;
// Folder levels followed upwards before a path is given up.
constexpr int MaxFolderDepth = 16;
}  // namespace

bool TNTFSBase::ScanMft() {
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

  // First pass: records 0 to 15, for $MFT and $Bitmap.
  const std::uint64_t MftStart = ClusterToSector(MftLcn);
  FirstPass = true;
  ProgressCount = 0;
  ProgressTotal = 32;
  ClusterBitmap.clear();
  ScanMftRange(MftStart, MftStart + 31, 0);
  // Without $Bitmap the files are still found; their condition is then not
  // determined.
  if (!MftFound) return false;

  // Second pass: every record of every run of $MFT.
  MftRuns = RunsOnVolume(MftRuns, VolumeClusters(), false);
  ProgressCount = 0;
  if (MftRuns.RecNum > 0) ProgressTotal = MftRuns.TotalSize * SectorsPerCluster / MftRecordSectors;
  std::uint64_t FirstRecordNo = 0;
  for (std::uint32_t i = 0; i < MftRuns.RecNum; ++i) {
    const TNTFSDataRun Run = MftRuns.RecList[i];
    const std::uint64_t A = ClusterToSector(Run.Start);
    const std::uint64_t B = ClusterToSector(Run.Start + Run.Length) - 1;
    FirstPass = false;
    SectionText = Format("(Section %u of %u)", i + 1, MftRuns.RecNum);
    ScanMftRange(A, B, FirstRecordNo);
    FirstRecordNo += Run.Length * SectorsPerCluster / MftRecordSectors;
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
  for (std::uint64_t Sector = FirstSector; Sector < EndSector && !Stop && !Done; Sector += MftRecordSectors) {
    if (OnPoll) OnPoll();
    ++ProgressCount;
    if (ProgressTotal > 0) {
      const double Percent = static_cast<double>(ProgressCount) * 100.0 / static_cast<double>(ProgressTotal);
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
