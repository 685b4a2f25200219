// TFATScanThread: runs the FAT reader's folder walk on a worker thread.
//
// Created suspended; the caller sets DriveLetter, ScanFilter, OnFileFound,
// OnStatus and OnTerminate, then resumes it. After the scan the thread is kept:
// its FileSystem (FATFileSystem) serves every later read of found files.
#pragma once

#include "BaseScanThreadUnit.h"
#include "xFATUnit.h"

class TFATScanThread : public TBaseScanThread {
public:
  explicit TFATScanThread(bool CreateSuspended);
  ~TFATScanThread() override;

  // The thread's reader: the same object as FileSystem.
  TFATBase* const FATFileSystem;

protected:
  // Checks that the drive can be read, reads the boot sector, then walks the
  // folders from the root. A drive that cannot be read, or whose boot sector
  // describes no usable FAT volume, ends the scan with ScanError set.
  void Execute() override;
};
