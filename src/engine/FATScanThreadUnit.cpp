#include "FATScanThreadUnit.h"

#include <memory>

TFATScanThread::TFATScanThread(bool CreateSuspended)
    : TBaseScanThread(true, std::make_unique<TFATBase>()),
      FATFileSystem(static_cast<TFATBase*>(FileSystem.get())) {
  if (!CreateSuspended) Resume();
}

TFATScanThread::~TFATScanThread() { WaitForEnd(); }

void TFATScanThread::Execute() {
  TBaseScanThread::Execute();
  if (!CheckVolume()) return;
  if (!FATFileSystem->ReadDiskInfo()) {
    if (!FATFileSystem->Stop) ScanError = NoVolumeText(DriveNumber);
    return;
  }
  FATFileSystem->ScanFolder(FATFileSystem->DiskInfo.RootStart, MaxFolderLevel);
}
