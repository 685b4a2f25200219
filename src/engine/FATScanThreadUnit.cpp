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
  FATFileSystem->ReadDiskInfo();
  FATFileSystem->ScanFolder(FATFileSystem->DiskInfo.RootStart, MaxFolderLevel);
}
