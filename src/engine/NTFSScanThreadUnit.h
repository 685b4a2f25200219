// TNTFSScanThread: runs the NTFS reader's MFT scan on a worker thread.
//
// Created suspended; the caller sets DriveLetter, ScanFilter, OnFileFound,
// OnStatus and OnTerminate, then resumes it. After the scan the thread is kept:
// its FileSystem (NTFSFileSystem) serves every later read of found files.
#pragma once

#include "BaseScanThreadUnit.h"
#include "xNTFSUnit.h"

class TNTFSScanThread : public TBaseScanThread {
public:
  explicit TNTFSScanThread(bool CreateSuspended);
  ~TNTFSScanThread() override;

  // The thread's reader: the same object as FileSystem.
  TNTFSBase* const NTFSFileSystem;

protected:
  // Checks that the drive can be read, reads the boot sector, then scans the
  // MFT. A drive that cannot be read, where no $MFT is found or where the
  // MFT lies outside the volume (and no Stop came), ends the scan with
  // ScanError set.
  void Execute() override;
};
