/*
 * Implements the stream classes and the hand-off of work from worker threads to the main thread.
 * TStream's helpers are built only on the virtual Read, Write and Seek, which a vector-backed
 * memory stream and a POSIX-descriptor file stream supply. TMainThreadQueue holds a lock-free slot
 * for one call plus a mutex-guarded task list, and it wakes the main thread through a handler or a
 * condition variable. TThread runs Execute on a std::thread and passes Synchronize and Queue calls
 * through that queue one at a time, blocking on an atomic until each has run.
 */
#include "Classes.h"

#include <algorithm>
#include <utility>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- TStream

std::int64_t TStream::GetSize() {
  // Finds the size by seeking to the end and back; the result is -1 when that seek fails.
  std::int64_t Pos = Seek(0, TSeekOrigin::soCurrent);
  std::int64_t End = Seek(0, TSeekOrigin::soEnd);
  Seek(Pos, TSeekOrigin::soBeginning);
  return End;
}

void TStream::SetSize(std::int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  // Count 0 copies the whole source from its start: 100,000 bytes go as blocks of 61,440 and
  // 38,560.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  std::int64_t Result = Count;
  std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(std::min(Count, CopyBlockSize)));
  while (Count > 0) {
    std::int64_t N = std::min(Count, CopyBlockSize);
    Source.ReadBuffer(Buffer.data(), N);
    WriteBuffer(Buffer.data(), N);
    Count -= N;
  }
  return Result;
}

// ---------------------------------------------------------------- TMemoryStream

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  std::int64_t Size = GetSize();
  if (Count <= 0 || FPos >= Size) return 0;
  std::int64_t N = std::min(Count, Size - FPos);
  std::memcpy(Buffer, FData.data() + FPos, static_cast<std::size_t>(N));
  FPos += N;
  return N;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0 || FPos < 0) return 0;
  std::size_t End = static_cast<std::size_t>(FPos + Count);
  // Writing past the end grows the vector with zero bytes: writing at position 10 of a 4-byte
  // stream sets bytes 4 to 9 to 0.
  if (End > FData.size()) FData.resize(End);
  std::memcpy(FData.data() + FPos, Buffer, static_cast<std::size_t>(Count));
  FPos += Count;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t Base = Origin == TSeekOrigin::soBeginning ? 0
                      : Origin == TSeekOrigin::soCurrent ? FPos
                                                         : GetSize();
  std::int64_t Pos = Base + Offset;
  // A negative target fails and leaves the position as it was.
  if (Pos < 0) return -1;
  FPos = Pos;
  return FPos;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  FData.resize(static_cast<std::size_t>(NewSize));
  if (FPos > NewSize) FPos = NewSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPos = 0;
}

void TMemoryStream::LoadFromStream(TStream& Source) {
  // Always reads the whole source from its start and leaves this stream at position 0.
  Source.SetPosition(0);
  std::int64_t Count = Source.Size();
  SetSize(Count);
  FPos = 0;
  if (Count != 0) Source.ReadBuffer(FData.data(), Count);
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream F(FileName, fmOpenRead);
  LoadFromStream(F);
}

void TMemoryStream::SaveToStream(TStream& Target) {
  if (!FData.empty()) Target.WriteBuffer(FData.data(), GetSize());
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream F(FileName, fmCreate);
  SaveToStream(F);
}

bool ReadStreamRest(TStream& Stream, std::int64_t Limit, std::vector<std::uint8_t>& Copy,
                    std::span<const std::uint8_t>& Bytes) {
  const std::int64_t Start = Stream.Position();
  Copy.clear();
  // A memory stream is viewed in place and Limit is not checked; a position past its end gives an
  // empty view.
  if (auto* Memory = dynamic_cast<TMemoryStream*>(&Stream)) {
    const auto& All = Memory->Bytes();
    const std::size_t From = std::min(static_cast<std::size_t>(std::max<std::int64_t>(Start, 0)), All.size());
    Bytes = std::span<const std::uint8_t>(All).subspan(From);
    return true;
  }
  constexpr std::int64_t Chunk = 1 << 16;
  for (;;) {
    const std::size_t Have = Copy.size();
    // Checked before each read: a stream of exactly 64 KiB with Limit 65536 still gives false,
    // since a full chunk does not show that the end was reached.
    if (static_cast<std::int64_t>(Have) >= Limit) {
      Stream.Seek(Start, TSeekOrigin::soBeginning);
      Copy.clear();
      Bytes = {};
      return false;
    }
    Copy.resize(Have + Chunk);
    const std::int64_t Got = Stream.Read(Copy.data() + Have, Chunk);
    Copy.resize(Have + static_cast<std::size_t>(std::max<std::int64_t>(Got, 0)));
    if (Got < Chunk) break;
  }
  Bytes = Copy;
  return true;
}

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const std::string& FileName, std::uint32_t Mode) : FFileName(FileName) {
  int Flags = O_CLOEXEC;
  if (Mode & fmNoFollow) Flags |= O_NOFOLLOW;
  // The create bits take the whole fmCreate mask; fmExclusive picks O_EXCL over O_TRUNC, and 0644
  // is reduced by the umask.
  if ((Mode & 0xFF00) == fmCreate) {
    Flags |= O_RDWR | O_CREAT | ((Mode & fmExclusive) ? O_EXCL : O_TRUNC);
    FHandle = ::open(FileName.c_str(), Flags, 0644);
    if (FHandle < 0)
      throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
    return;
  }
  // Any other value of the low two bits, 3 included, opens the file read-only.
  switch (Mode & 3) {
    case fmOpenWrite: Flags |= O_WRONLY; break;
    case fmOpenReadWrite: Flags |= O_RDWR; break;
    default: Flags |= O_RDONLY; break;
  }
  FHandle = ::open(FileName.c_str(), Flags);
  if (FHandle < 0) throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
}

TFileStream::TFileStream(int Handle, const std::string& FileName) : FHandle(Handle), FFileName(FileName) {}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

void TFileStream::Close() {
  if (FHandle < 0) return;
  const int Handle = FHandle;
  // Cleared before closing, so a second Close or the destructor never closes the number again.
  FHandle = -1;
  // Not retried on EINTR: the descriptor is gone either way.
  if (::close(Handle) != 0 && errno != EINTR)
    throw EStreamError("Cannot close file \"" + FFileName + "\". " + std::strerror(errno));
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
  std::int64_t Done = 0;
  auto* P = static_cast<std::uint8_t*>(Buffer);
  while (Done < Count) {
    // Loops over partial reads and EINTR; end of file or another error stops it, and the caller
    // sees a short count.
    ssize_t N = ::read(FHandle, P + Done, static_cast<std::size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += N;
  }
  return Done;
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
  std::int64_t Done = 0;
  const auto* P = static_cast<const std::uint8_t*>(Buffer);
  while (Done < Count) {
    ssize_t N = ::write(FHandle, P + Done, static_cast<std::size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += N;
  }
  return Done;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  int Whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
               : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                  : SEEK_END;
  off_t R = ::lseek(FHandle, static_cast<off_t>(Offset), Whence);
  return R < 0 ? -1 : static_cast<std::int64_t>(R);
}

std::int64_t TFileStream::GetSize() {
  struct stat St;
  if (::fstat(FHandle, &St) == 0 && S_ISREG(St.st_mode)) return St.st_size;
  return TStream::GetSize();
}

void TFileStream::SetSize(std::int64_t NewSize) {
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) throw EStreamError("Stream size cannot be changed");
  if (Position() > NewSize) Seek(NewSize, TSeekOrigin::soBeginning);
}

// ---------------------------------------------------------------- TMainThreadQueue

TMainThreadQueue& TMainThreadQueue::Instance() {
  // Built on first use, so the thread that first calls Instance becomes the main thread unless
  // BindToCurrentThread moves it.
  static TMainThreadQueue Queue;
  return Queue;
}

TMainThreadQueue::TMainThreadQueue() : FMainThread(std::this_thread::get_id()) {}

void TMainThreadQueue::BindToCurrentThread() { FMainThread.store(std::this_thread::get_id()); }

bool TMainThreadQueue::IsMainThread() const { return FMainThread.load() == std::this_thread::get_id(); }

void TMainThreadQueue::SetWakeHandler(std::function<void()> Handler) {
  std::lock_guard<std::mutex> G(FLock);
  FWake = std::move(Handler);
}

namespace {

// The longest ProcessPending keeps serving calls before it returns to the
// caller's event loop.
constexpr std::chrono::milliseconds DrainBudget{8};

}  // namespace

void TMainThreadQueue::Wake() {
  // A main thread waiting on the signal (or about to) is woken; one that is
  // busy or spinning sees the work without it.
  if (FSleeping.load()) {
    { std::lock_guard<std::mutex> G(FLock); }
    // Taking and releasing FLock first means a waiter is either before its HasWork check, which
    // then sees the work, or already waiting, in which case it gets this notify.
    FSignal.notify_all();
  }
  // Only the first Wake since ProcessPending cleared the flag calls the handler; the handler is
  // copied under FLock and called outside it.
  if (!FWakePending.exchange(true)) {
    std::function<void()> Handler;
    {
      std::lock_guard<std::mutex> G(FLock);
      Handler = FWake;
    }
    // With no handler the flag is cleared again, so a handler set later is still called.
    if (Handler)
      Handler();
    else
      FWakePending = false;
  }
}

void TMainThreadQueue::Post(std::function<void()> Task) {
  {
    std::lock_guard<std::mutex> G(FLock);
    FTasks.push_back(std::move(Task));
    FQueued.store(FTasks.size());
  }
  Wake();
}

bool TMainThreadQueue::TryPostFast(TFastCall* Call) {
  TFastCall* Expected = nullptr;
  if (!FFast.compare_exchange_strong(Expected, Call)) return false;
  Wake();
  return true;
}

bool TMainThreadQueue::HasWork() const { return FFast.load() != nullptr || FQueued.load() != 0; }

bool TMainThreadQueue::RunOnce() {
  bool Ran = false;
  if (TFastCall* Call = FFast.exchange(nullptr)) {
    Call->Run();
    Ran = true;
  }
  if (FQueued.load() != 0) {
    std::vector<std::function<void()>> Tasks;
    {
      std::lock_guard<std::mutex> G(FLock);
      // The list is swapped out under the lock and run outside it, so a task may Post; whatever it
      // posts waits for the next round.
      Tasks.swap(FTasks);
      FQueued.store(0);
    }
    for (auto& T : Tasks) T();
    Ran = Ran || !Tasks.empty();
  }
  return Ran;
}

bool TMainThreadQueue::ProcessPending() {
  bool Ran = false;
  const auto Deadline = std::chrono::steady_clock::now() + DrainBudget;
  for (;;) {
    if (RunOnce()) {
      Ran = true;
      // Keeps running rounds while any call ran and the 8 ms budget lasts.
      if (std::chrono::steady_clock::now() < Deadline) continue;
    }
    // Back to the caller's loop; whatever arrives from now on wakes it again.
    FWakePending = false;
    // Checked after the flag is cleared: a Wake before the clear skipped the handler, so the work
    // it brought is run now or, past the deadline, a new Wake calls the handler.
    if (HasWork()) {
      if (std::chrono::steady_clock::now() < Deadline) continue;
      Wake();
    }
    return Ran;
  }
}

bool TMainThreadQueue::WaitAndProcess(int TimeoutMs) {
  {
    std::unique_lock<std::mutex> G(FLock);
    // Set under FLock so Wake's empty lock pairs with this wait; the predicate ignores spurious
    // wakeups, and on timeout the queue is still run.
    FSleeping.store(true);
    FSignal.wait_for(G, std::chrono::milliseconds(TimeoutMs), [this] { return HasWork(); });
    FSleeping.store(false);
  }
  return ProcessPending();
}

// ---------------------------------------------------------------- TThread

TThread::TThread(bool) {}

TThread::~TThread() { WaitForEnd(); }

void TThread::Resume() {
  if (FStarted) return;
  FStarted = true;
  // A second Resume is ignored; the thread uses this object until ThreadProc ends.
  FThread = std::thread([this] { ThreadProc(); });
}

void TThread::ThreadProc() {
  try {
    Execute();
  } catch (...) {
    // An exception must not end the process; the thread simply ends.
  }
  try {
    DoTerminate();
  } catch (...) {
  }
  // Nothing may still be on its way to the main thread once the thread has
  // finished: the object can be freed then.
  try {
    WaitForHandOff();
  } catch (...) {
  }
  // Set only after every hand-off has run; the empty Post that follows then wakes a main thread
  // waiting in WaitFor.
  FFinished = true;
  // Wake a main thread that waits in WaitFor.
  TMainThreadQueue::Instance().Post([] {});
}

void TThread::DoTerminate() {
  try {
    WaitForHandOff();
  } catch (...) {
    // What the last call threw has no one to go to; OnTerminate still runs.
  }
  // Runs OnTerminate through Synchronize, so it runs on the main thread while this thread stays
  // blocked until it returns.
  if (OnTerminate) Synchronize([this] { OnTerminate(*this); });
}

int TThread::WaitFor() {
  if (!FStarted) return ReturnValue;
  auto& Queue = TMainThreadQueue::Instance();
  // On the main thread it serves the queue in 20 ms slices instead of just joining, since the
  // worker may be blocked in Synchronize waiting for this thread.
  if (Queue.IsMainThread()) {
    while (!FFinished) Queue.WaitAndProcess(20);
  }
  // Skipped when called from the thread itself, where join would throw.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
  return ReturnValue;
}

void TThread::WaitForEnd() {
  if (FStarted) {
    Terminate();
    WaitFor();
  }
}

void TThread::Synchronize(const std::function<void()>& Method) {
  if (TMainThreadQueue::Instance().IsMainThread()) {
    Method();
    return;
  }
  WaitForHandOff();
  // Method lives on the caller's stack, which stays valid because this thread blocks on the second
  // wait; that wait also rethrows what Method threw.
  HandOff(&Method);
  WaitForHandOff();
}

void TThread::Queue(std::function<void()> Method) {
  if (TMainThreadQueue::Instance().IsMainThread()) {
    Method();
    return;
  }
  WaitForHandOff();
  // Copied into the object because the caller returns at once; the earlier call is waited for
  // first, since there is only one slot.
  FQueuedMethod = std::move(Method);
  HandOff(&FQueuedMethod);
}

void TThread::HandOff(const std::function<void()>* Method) {
  FSyncMethod = Method;
  FSyncError = nullptr;
  FSyncDone.store(0);
  FHandOffPending = true;
  auto& MainQueue = TMainThreadQueue::Instance();
  // This object is the fast call; when another thread's call holds the slot, it goes through Post
  // instead. The fields above are set before either call publishes it.
  if (!MainQueue.TryPostFast(this)) MainQueue.Post([this] { Run(); });
}

void TThread::WaitForHandOff() {
  if (!FHandOffPending) return;
  // Blocks in the kernel: a spin here would take the CPU from the main
  // thread that it waits for whenever the two share a core.
  while (FSyncDone.load(std::memory_order_acquire) == 0) FSyncDone.wait(0, std::memory_order_acquire);
  // Clears the pointers and frees the queued function here on the worker; the error is rethrown
  // once, with exchange leaving it null.
  FHandOffPending = false;
  FSyncMethod = nullptr;
  FQueuedMethod = nullptr;
  if (FSyncError) std::rethrow_exception(std::exchange(FSyncError, nullptr));
}

void TThread::Run() {
  try {
    (*FSyncMethod)();
  } catch (...) {
    // Kept for the worker to rethrow instead of escaping into the main loop; it is written before
    // the release store that the worker's acquire load pairs with.
    FSyncError = std::current_exception();
  }
  FSyncDone.store(1, std::memory_order_release);
  FSyncDone.notify_one();
}
