// TBaseScanThread: what the NTFS and FAT scan threads share.
//
// A scan runs on a worker thread so that the main window stays alive. The
// caller creates the thread suspended, sets DriveLetter, ScanFilter,
// OnFileFound, OnStatus and OnTerminate, and resumes it. Every found record
// and status text reaches the main thread through Synchronize; the scan
// thread waits until the handler has returned. After the scan the caller
// keeps the finished thread: its FileSystem serves every later read of found
// files, and freeing the thread frees it.
//
// Create scan threads suspended: a running thread calls the subclass's
// Execute, which must not happen before the subclass is fully built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"
#include "FSCommon.h"

class TBaseScanThread : public TThread {
public:
  // FileSystem is the subclass's reader (TNTFSBase, TFATBase); the thread
  // owns it.
  TBaseScanThread(bool CreateSuspended, std::unique_ptr<TXFileSystem> FileSystem);
  // Waits for the thread to end (a running scan runs to its end unless it
  // was stopped), then frees FileSystem. A subclass calls WaitForEnd() in its
  // own destructor as well.
  ~TBaseScanThread() override;

  std::uint8_t DriveNumber = 0;  // set by Execute from DriveLetter (A = 1)
  TFileRecord FileRecord;        // the record being handed over
  std::string StatusText;        // the status text being handed over
  char DriveLetter = 0;          // drive to scan, either case
  TScanFilter ScanFilter;
  // Called on the main thread with the thread's own copy of each deleted
  // file found; the handler copies what it keeps.
  TFileFoundEvent OnFileFound;
  // Called on the main thread with each status text.
  TStatusEvent OnStatus;
  std::unique_ptr<TXFileSystem> FileSystem;
  // Empty when the scan ran, to its end or until it was stopped; else why the
  // drive could not be scanned, as a message for the user (it cannot be
  // read, or its reader could not start). Written by the scan thread; read
  // it once the thread has finished (in OnTerminate or after WaitFor).
  std::string ScanError;

  // Sets the file-system object's Stop (from any thread); the scan loops end
  // at their next check and Execute returns. A Stop given before the thread
  // runs, or before the scan proper begins, holds: the scans never clear it.
  virtual void Stop();

protected:
  // Sets DriveNumber from DriveLetter and hands the file-system object the
  // drive number, a copy of the scan filter and DoFileFound and DoStatus as
  // its OnFileFound and OnStatus. A subclass's Execute calls this first, then
  // runs its reader's scan.
  void Execute() override;
  // True when the drive can be opened and its first sector read; else
  // ScanError says why.
  bool CheckVolume();

  void DoFileFound(TFileRecord& Record);
  void DoStatus(const std::string& Text);
};
