// TBaseScanThread: what the NTFS and FAT scan threads share.
//
// A scan runs on a worker thread so that the main window stays alive. The
// caller creates the thread suspended, sets DriveLetter, ScanFilter,
// OnFileFound, OnStatus and OnTerminate, and resumes it. The found records
// and status texts reach the main thread in batches: what was found since the
// last hand-off goes over in one call when the batch is full or a few
// milliseconds have passed, and the scan goes on meanwhile. On the main
// thread the handlers still get every record and text, one by one, in the
// order found; the last batch arrives before OnTerminate. After the scan the caller
// keeps the finished thread: its FileSystem serves every later read of found
// files, and freeing the thread frees it.
//
// Create scan threads suspended: a running thread calls the subclass's
// Execute, which must not happen before the subclass is fully built.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
  // The record and the status text being handed to the handlers: written on
  // the main thread just before each handler call.
  TFileRecord FileRecord;
  std::string StatusText;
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
  // read, or its reader could not start), or HandlerFailedText when a
  // handler raised. Written by the scan thread; read it once the thread has
  // finished (in OnTerminate or after WaitFor).
  std::string ScanError;
  // A handler that raises stops the scan; the records and texts found up to
  // then still reach the handlers, and ScanError says, with the handler's
  // text, that the list is not whole.
  static constexpr const char* HandlerFailedText =
      "The scan stopped part way, so the list of found files is not complete: %s.";

  // Sets the file-system object's Stop (from any thread); the scan loops end
  // at their next check and Execute returns. A Stop given before the thread
  // runs, or before the scan proper begins, holds: the scans never clear it.
  virtual void Stop();

  // A batch is handed over when it holds this many records and texts, or
  // when this much time has passed since the last hand-off.
  static constexpr std::size_t MaxBatchItems = 4096;
  static constexpr std::chrono::milliseconds MaxBatchDelay{20};

protected:
  // Sets DriveNumber from DriveLetter and hands the file-system object the
  // drive number, a copy of the scan filter and DoFileFound and DoStatus as
  // its OnFileFound and OnStatus. A subclass's Execute calls this first, then
  // runs its reader's scan.
  void Execute() override;
  // True when the drive can be opened and its first sector read; else
  // ScanError says why.
  bool CheckVolume();

  // Called by the reader on the scan thread: each adds a copy of what it is
  // given to the batch being filled, and hands the batch over when it is due.
  void DoFileFound(TFileRecord& Record);
  void DoStatus(const std::string& Text);
  // Hands over what is left, then runs OnTerminate.
  void DoTerminate() override;

private:
  // What the scan found since the last hand-off, in order: the records, and
  // the status texts each with the number of records found before it.
  struct TFoundBatch {
    std::vector<TFileRecord> Records;
    std::vector<std::pair<std::size_t, std::string>> Statuses;
    std::size_t Items() const { return Records.size() + Statuses.size(); }
  };
  void HandOverWhenDue();
  void HandOverBatch();
  void DeliverBatch();  // on the main thread
  // Runs Handler; what it raises is kept as the scan's failure.
  template <class THandler>
  void Guarded(THandler&& Handler);
  void HandlerFailed(const char* What);
  TFoundBatch FFilling;  // the scan thread's
  TFoundBatch FHanded;   // the main thread's while a hand-off is on its way
  std::chrono::steady_clock::time_point FLastHandOff;
  // What the first handler that raised said; written on the main thread
  // while a hand-off is on its way, read by the scan thread once it is done.
  std::string FHandlerError;
};
