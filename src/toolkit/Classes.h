// Streams and threads as the rest of the program expects them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------- errors

class EStreamError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// ---------------------------------------------------------------- streams

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;

  // Reads up to Count bytes; the result is the number of bytes read.
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  // Writes up to Count bytes; the result is the number of bytes written.
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  // Moves the position; the result is the new position, or -1 when the move failed.
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

  virtual std::int64_t GetSize();
  virtual void SetSize(std::int64_t NewSize);
  std::int64_t Size() { return GetSize(); }
  std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }

  // Read or write exactly Count bytes, or throw ("Stream read error", "Stream write error").
  void ReadBuffer(void* Buffer, std::int64_t Count);
  void WriteBuffer(const void* Buffer, std::int64_t Count);

  // Copies Count bytes from Source (all of it from its start when Count is 0)
  // in blocks of 61,440 bytes; a short read of the source raises EReadError.
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);

  static constexpr std::int64_t CopyBlockSize = 61440;
};

class TMemoryStream : public TStream {
public:
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(FData.size()); }
  void SetSize(std::int64_t NewSize) override;

  void Clear();
  void LoadFromStream(TStream& Source);
  void LoadFromFile(const std::string& FileName);
  void SaveToStream(TStream& Target);
  void SaveToFile(const std::string& FileName);

  std::uint8_t* Memory() { return FData.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return FData; }
  std::vector<std::uint8_t>& Bytes() { return FData; }

private:
  std::vector<std::uint8_t> FData;
  std::int64_t FPos = 0;
};

// The bytes of Stream from its position to its end. A memory stream's are
// seen where they are (the view lasts while the stream is not changed); any
// other stream is read into Copy, in blocks of 64 KiB. False, with the
// stream back at its position, once Limit bytes are read and more may
// follow.
bool ReadStreamRest(TStream& Stream, std::int64_t Limit, std::vector<std::uint8_t>& Copy,
                    std::span<const std::uint8_t>& Bytes);

// Open modes of a file stream.
enum : std::uint32_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,
  // Refuse to open through a symbolic link at the final path component.
  fmNoFollow = 0x00010000,
  // With fmCreate: fail when the file already exists.
  fmExclusive = 0x00020000,
};

class TFileStream : public TStream {
public:
  // Throws EFOpenError or EFCreateError when the file cannot be opened.
  TFileStream(const std::string& FileName, std::uint32_t Mode);
  // Takes over a descriptor that is already open; the stream closes it.
  TFileStream(int Handle, const std::string& FileName);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override;
  void SetSize(std::int64_t NewSize) override;
  // Closes the file now; raises EStreamError when the system says that what
  // was written could not be kept (a full disk, a quota on a network file
  // system). The destructor closes a file left open without a word.
  void Close();

  int Handle() const { return FHandle; }
  const std::string& FileName() const { return FFileName; }

private:
  int FHandle = -1;
  std::string FFileName;
};

// ---------------------------------------------------------------- main thread

// Work handed to the main thread. The program wakes its event loop through
// the wake handler; tests and tools without an event loop wait on the queue.
class TMainThreadQueue {
public:
  static TMainThreadQueue& Instance();

  // The calling thread becomes the main thread.
  void BindToCurrentThread();
  bool IsMainThread() const;

  // Called on the posting thread when the queue needs the main thread's
  // attention; the Qt program posts an event there that calls ProcessPending
  // on its loop. It is not called again until ProcessPending has drained the
  // queue, so a busy worker never floods the event loop.
  void SetWakeHandler(std::function<void()> Handler);

  void Post(std::function<void()> Task);

  // One call waiting in a single slot, served before the queue: the hand-off
  // of a blocked worker (Synchronize), without locks or allocations. The
  // call object must stay alive until Run has returned.
  struct TFastCall {
    virtual void Run() = 0;

  protected:
    ~TFastCall() = default;
  };
  // False when the slot is taken (the caller then posts to the queue).
  bool TryPostFast(TFastCall* Call);

  // Runs the queued calls on the calling (main) thread; true if any ran.
  // Calls that arrive meanwhile are served too, for at most a few
  // milliseconds; then it returns so that the window can repaint. It never
  // waits for a call that has not arrived: a worker hands over its work in
  // batches, and a wait here would only take the CPU that worker needs.
  bool ProcessPending();
  // Waits until a call is queued or the timeout passes, then runs the queue.
  bool WaitAndProcess(int TimeoutMs);

private:
  TMainThreadQueue();
  bool HasWork() const;
  bool RunOnce();
  void Wake();
  mutable std::mutex FLock;
  std::condition_variable FSignal;
  std::vector<std::function<void()>> FTasks;
  std::function<void()> FWake;
  std::atomic<bool> FWakePending{false};
  std::atomic<std::size_t> FQueued{0};
  std::atomic<TFastCall*> FFast{nullptr};
  std::atomic<bool> FSleeping{false};  // the main thread waits on FSignal
  std::atomic<std::thread::id> FMainThread;
};

// ---------------------------------------------------------------- threads

class TThread : private TMainThreadQueue::TFastCall {
public:
  // A thread always starts suspended: starting it from this constructor
  // would run Execute before the derived object is built. Call Resume()
  // once the object is ready; CreateSuspended is kept for the callers' sake.
  explicit TThread(bool CreateSuspended = true);
  // Waits for Execute to end. A class that derives from TThread must call
  // WaitForEnd() in its own destructor, before its members go away.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Resume();
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  bool Finished() const { return FFinished; }
  bool Suspended() const { return !FStarted; }
  // Waits for the end of Execute; on the main thread it keeps serving
  // Synchronize calls meanwhile. Returns ReturnValue.
  int WaitFor();

  // Runs on the main thread once Execute has ended.
  std::function<void(TThread&)> OnTerminate;
  int ReturnValue = 0;

protected:
  virtual void Execute() = 0;
  // Runs Method on the main thread and blocks until it has run; an exception
  // it throws is raised again here.
  void Synchronize(const std::function<void()>& Method);
  // Runs Method on the main thread and returns at once: the thread goes on
  // while the main thread runs it. One call is on its way at a time: the
  // next Queue or Synchronize call first waits (blocked, not spinning) until
  // this one has run, and raises what it threw; the thread's end waits for
  // it too, so it runs before OnTerminate.
  void Queue(std::function<void()> Method);
  // Waits until the call on its way to the main thread, if any, has run;
  // raises what it threw.
  void WaitForHandOff();
  // Runs on the thread once Execute has returned (or thrown): waits for the
  // call on its way, then Synchronizes OnTerminate. A subclass that holds
  // work back for the main thread hands it over first, then calls this.
  virtual void DoTerminate();
  void WaitForEnd();

private:
  void ThreadProc();
  void HandOff(const std::function<void()>* Method);
  void Run() override;  // the pending hand-off, on the main thread
  std::thread FThread;
  const std::function<void()>* FSyncMethod = nullptr;
  std::function<void()> FQueuedMethod;  // the Queue call on its way
  bool FHandOffPending = false;         // the scan thread's own view: a call is on its way
  std::exception_ptr FSyncError;
  std::atomic<int> FSyncDone{0};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  bool FStarted = false;
};
