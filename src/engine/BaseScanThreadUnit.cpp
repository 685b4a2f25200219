#include "BaseScanThreadUnit.h"

#include <exception>
#include <new>

#include "SysUtils.h"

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
  FileSystem->OnPoll = [this] { HandOverWhenDue(); };
}

bool TBaseScanThread::CheckVolume() {
  ScanError = CheckVolumeReadable(DriveNumber);
  return ScanError.empty();
}

void TBaseScanThread::DoFileFound(TFileRecord& Record) {
  FFilling.Records.push_back(Record);
  HandOverWhenDue();
}

void TBaseScanThread::DoStatus(const std::string& Text) {
  FFilling.Statuses.emplace_back(FFilling.Records.size(), Text);
  HandOverWhenDue();
}

void TBaseScanThread::HandOverWhenDue() {
  // The first find after a quiet spell goes over at once; finds that come
  // fast go over together; a find that waits goes over when its time has
  // come, at the reader's next poll, though nothing more turns up.
  if (FFilling.Items() == 0) return;
  const auto Now = std::chrono::steady_clock::now();
  if (FFilling.Items() >= MaxBatchItems || Now - FLastHandOff >= MaxBatchDelay) {
    HandOverBatch();
    FLastHandOff = Now;
  }
}

void TBaseScanThread::HandOverBatch() {
  if (FFilling.Items() == 0) return;
  // The batch handed over before has been delivered: it can be reused.
  WaitForHandOff();
  std::swap(FFilling, FHanded);
  FFilling.Records.clear();
  FFilling.Statuses.clear();
  Queue([this] { DeliverBatch(); });
}

template <class THandler>
void TBaseScanThread::Guarded(THandler&& Handler) {
  // A handler that raises loses at most what it was handed: the records and
  // texts after it still go to the handlers, the scan stops at its next
  // check (its list can no longer be whole), and the scan fails with the
  // first failure's text.
  try {
    Handler();
  } catch (const std::bad_alloc&) {
    HandlerFailed("there is not enough memory");
  } catch (const std::exception& E) {
    HandlerFailed(E.what());
  } catch (...) {
    HandlerFailed("");
  }
}

void TBaseScanThread::HandlerFailed(const char* What) {
  if (FHandlerError.empty()) FHandlerError = *What ? What : "an unexpected error occurred";
  Stop();
}

void TBaseScanThread::DeliverBatch() {
  std::size_t Status = 0;
  auto TextsBefore = [&](std::size_t Record) {
    for (; Status < FHanded.Statuses.size() && FHanded.Statuses[Status].first <= Record; ++Status) {
      StatusText = std::move(FHanded.Statuses[Status].second);
      if (OnStatus) Guarded([this] { OnStatus(StatusText); });
    }
  };
  for (std::size_t i = 0; i < FHanded.Records.size(); ++i) {
    TextsBefore(i);
    FileRecord = std::move(FHanded.Records[i]);
    if (OnFileFound) Guarded([this] { OnFileFound(FileRecord); });
  }
  TextsBefore(FHanded.Records.size());
}

void TBaseScanThread::DoTerminate() {
  // The last batch reaches the handlers before the end is told.
  Guarded([this] {
    HandOverBatch();
    WaitForHandOff();
  });
  if (!FHandlerError.empty() && ScanError.empty()) ScanError = Format(HandlerFailedText, FHandlerError.c_str());
  TThread::DoTerminate();
}
