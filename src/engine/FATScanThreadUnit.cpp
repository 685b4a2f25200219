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
  // A boot sector that describes no usable volume, or a FAT32 one whose root
  // folder lies outside it: there is nothing to walk.
  const bool Usable = FATFileSystem->ReadDiskInfo() &&
                      (FATFileSystem->FATType != ftFAT32 || FATFileSystem->DiskInfo.RootStart != 0);
  if (!Usable) {
    if (!FATFileSystem->Stop) ScanError = NoVolumeText(DriveNumber);
    return;
  }
  FATFileSystem->ScanFolder(FATFileSystem->DiskInfo.RootStart);
}
