// qb-probe scan: runs a scan over a volume image exactly as the program does
// (a scan thread created suspended, its handlers set, resumed, the main
// thread serving its hand-overs until the termination event), lists the
// deleted files found and reads their data through TXFileStream.
#include <filesystem>
#include <iostream>
#include <memory>

#include "Classes.h"
#include "FATScanThreadUnit.h"
#include "FSCommonStream.h"
#include "FileImageUnit.h"
#include "NTFSScanThreadUnit.h"
#include "ProbeCommands.h"
#include "ProbeCommon.h"
#include "SysUtils.h"
#include "Volumes.h"

namespace probe {

namespace {

// A drive letter mapped to the image for as long as the command runs.
class TMappedImage {
public:
  explicit TMappedImage(const std::string& Path) : FLetter(platform::MapToFreeLetter(Path)) {
    if (!FLetter) throw std::runtime_error("no free drive letter for \"" + Path + "\"");
  }
  ~TMappedImage() { platform::UnmapDrive(FLetter); }
  TMappedImage(const TMappedImage&) = delete;
  TMappedImage& operator=(const TMappedImage&) = delete;
  char Letter() const { return FLetter; }
  std::uint8_t DriveNumber() const { return static_cast<std::uint8_t>(FLetter - 'A' + 1); }

private:
  char FLetter;
};

TScanFilter FilterFromArguments(const TArguments& A) {
  TScanFilter Filter;
  if (A.Has("--ext")) {
    std::string Ext = A.Value("--ext");
    if (Ext[0] != '.') Ext.insert(Ext.begin(), '.');
    Filter.AllTypes = false;
    Filter.Extension = UpperCase(Ext);
  }
  return Filter;
}

std::unique_ptr<TBaseScanThread> NewScanThread(int FileSystem) {
  if (FileSystem == fsFAT) return std::make_unique<TFATScanThread>(true);
  return std::make_unique<TNTFSScanThread>(true);
}

// Runs the scan on its thread; the main thread serves the hand-overs until
// the thread's termination event has run.
std::vector<TFileRecord> RunScan(TBaseScanThread& Thread, char Letter, const TScanFilter& Filter) {
  std::vector<TFileRecord> Found;
  bool Finished = false;
  Thread.DriveLetter = Letter;
  Thread.ScanFilter = Filter;
  Thread.OnFileFound = [&](TFileRecord& Record) { Found.push_back(std::move(Record)); };
  Thread.OnStatus = [](const std::string& Text) { std::cerr << Text << '\n'; };
  Thread.OnTerminate = [&](TThread&) { Finished = true; };
  Thread.Resume();
  while (!Finished) TMainThreadQueue::Instance().WaitAndProcess(100);
  return Found;
}

void ReportFailure(std::uint64_t N, const TFileRecord& Record, const std::string& What, const std::exception& E) {
  std::cerr << "qb-probe scan: file " << N << " (" << GetDisplayName(Record) << "): " << What << ": " << E.what()
            << '\n';
}

// Writes one found file's data to Path; false (and no file) when it cannot be read.
bool ExtractFile(TXFileSystem& FS, std::uint64_t N, const TFileRecord& Record, const std::string& Path,
                 const std::string& ImagePath) {
  bool Created = false;
  try {
    RefuseToOverwrite(Path, ImagePath);
    TXFileStream Source(Record, FS);
    TFileStream Out(Path, fmCreate | fmNoFollow);
    Created = true;
    Out.CopyFrom(Source, 0);
    Out.Close();
    return true;
  } catch (const std::exception& E) {
    ReportFailure(N, Record, "not extracted", E);
    // Only what was made here goes again; whatever stood at Path stays.
    std::error_code Ec;
    if (Created) std::filesystem::remove(Path, Ec);
    return false;
  }
}

// Appends one found file to the image with Id N; false when its data cannot be read.
bool SaveToImage(TXFileSystem& FS, std::uint64_t N, TFileRecord Record, TFileImage& Image) {
  try {
    Record.Id = static_cast<std::uint32_t>(N);
    TXFileStream Source(Record, FS);
    Image.AddFile(RecordToImageEntry(Record), Source);
    return true;
  } catch (const std::exception& E) {
    ReportFailure(N, Record, "not saved to the image", E);
    return false;
  }
}

}  // namespace

int RunScanCommand(const std::vector<std::string>& Args) {
  TArguments A = ParseArguments(Args, {"--ext", "--extract", "--save-image"}, 1);
  const std::string& ImagePath = A.Positional[0];
  const TScanFilter Filter = FilterFromArguments(A);
  const bool Extract = A.Has("--extract");
  if (Extract) PrepareExtractDir(A.Value("--extract"));

  std::unique_ptr<TFileImage> Image;
  if (A.Has("--save-image")) {
    RefuseToOverwrite(A.Value("--save-image"), ImagePath);
    Image = std::make_unique<TFileImage>(A.Value("--save-image"), true);
  }

  TMappedImage Drive(ImagePath);
  if (const std::string Problem = CheckVolumeReadable(Drive.DriveNumber()); !Problem.empty())
    throw std::runtime_error(Problem);
  const int FileSystem = CheckDiskFileSystem(Drive.DriveNumber());
  if (FileSystem == fsNone)
    throw std::runtime_error("no NTFS or FAT file system found on \"" + ImagePath + "\"");
  std::cerr << "Drive " << Drive.Letter() << ": " << ImagePath << " (" << (FileSystem == fsFAT ? "FAT" : "NTFS")
            << ")\n";

  TMainThreadQueue::Instance().BindToCurrentThread();
  std::unique_ptr<TBaseScanThread> Thread = NewScanThread(FileSystem);
  const std::vector<TFileRecord> Found = RunScan(*Thread, Drive.Letter(), Filter);
  // Nothing read is never reported as nothing found.
  if (!Thread->ScanError.empty()) throw std::runtime_error(Thread->ScanError);
  std::cerr << Format("Scan completed. Total %d deleted files found.", static_cast<int>(Found.size()));
  if (const std::string Cut = CutShortText(*Thread->FileSystem); !Cut.empty()) std::cerr << ' ' << Cut;
  std::cerr << '\n';

  // Reads of found files go through the finished thread's reader.
  TXFileSystem& FS = *Thread->FileSystem;
  bool AllRead = true;
  WriteListHeader(std::cout);
  for (std::size_t i = 0; i < Found.size(); ++i) {
    const auto N = static_cast<std::uint64_t>(i);
    WriteListLine(std::cout, N, Found[i]);
    if (Extract && !ExtractFile(FS, N, Found[i], ExtractPath(A.Value("--extract"), N), ImagePath)) AllRead = false;
    if (Image && !SaveToImage(FS, N, Found[i], *Image)) AllRead = false;
  }
  if (Image) Image->Close();  // the final header; raises when it cannot be written
  std::cout.flush();
  return std::cout && AllRead ? ExitOk : ExitFailure;
}

}  // namespace probe
