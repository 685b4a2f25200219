#include "BaseScanThreadUnit.h"

TBaseScanThread::TBaseScanThread(bool CreateSuspended, std::unique_ptr<TXFileSystem> FS)
    : TThread(true), FileSystem(std::move(FS)) {
  if (!CreateSuspended) Resume();
}

TBaseScanThread::~TBaseScanThread() { WaitForEnd(); }

void TBaseScanThread::Stop() {
  if (FileSystem) FileSystem->Stop = true;
}

void TBaseScanThread::Execute() {
  char Letter = DriveLetter;
  if (Letter >= 'a' && Letter <= 'z') Letter = static_cast<char>(Letter - 'a' + 'A');
  DriveNumber = static_cast<std::uint8_t>(Letter - 'A' + 1);
  if (!FileSystem) return;
  FileSystem->DriveNumber = DriveNumber;
  FileSystem->ScanFilter = ScanFilter;
  FileSystem->OnStatus = [this](const std::string& Text) { DoStatus(Text); };
  FileSystem->OnFileFound = [this](TFileRecord& Record) { DoFileFound(Record); };
}

bool TBaseScanThread::CheckVolume() {
  ScanError = CheckVolumeReadable(DriveNumber);
  return ScanError.empty();
}

void TBaseScanThread::DoFileFound(TFileRecord& Record) {
  FileRecord = Record;
  Synchronize([this] {
    if (OnFileFound) OnFileFound(FileRecord);
  });
}

void TBaseScanThread::DoStatus(const std::string& Text) {
  StatusText = Text;
  Synchronize([this] {
    if (OnStatus) OnStatus(StatusText);
  });
}
