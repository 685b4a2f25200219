/*
 * Runs the NTFS reader's boot-sector read and MFT scan on the worker thread, and sets ScanError
 * when a scan that was not stopped fails.
 */
#include "NTFSScanThreadUnit.h"

#include <memory>

TNTFSScanThread::TNTFSScanThread(bool CreateSuspended)
    : TBaseScanThread(true, std::make_unique<TNTFSBase>()),
      NTFSFileSystem(static_cast<TNTFSBase*>(FileSystem.get())) {
  if (!CreateSuspended) Resume();
}

TNTFSScanThread::~TNTFSScanThread() { WaitForEnd(); }

void TNTFSScanThread::Execute() {
  TBaseScanThread::Execute();
  if (!CheckVolume()) return;
  const bool Ran = NTFSFileSystem->ReadBootSector() && NTFSFileSystem->ScanMft();
  // A failure that gives no text of its own gets the drive's general message instead.
  if (!Ran && !NTFSFileSystem->Stop)
    ScanError = NTFSFileSystem->ScanFailure.empty() ? NoVolumeText(DriveNumber) : NTFSFileSystem->ScanFailure;
}
