#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BaseScanThreadUnit.h"

namespace {

// A reader whose scan finds made-up files: Files of them, or files without
// end (Files < 0) until Stop is set. Like the real scans it checks Stop
// before each record and never clears it.
class TFakeFileSystem : public TXFileSystem {
public:
  explicit TFakeFileSystem(std::atomic<int>* Destroyed) : FDestroyed(Destroyed) {}
  ~TFakeFileSystem() override {
    if (FDestroyed) ++*FDestroyed;
  }

  int Files = 5;
  int StatusEvery = 0;  // a status text after every so many records (0: none)
  int FailAt = -1;      // the scan fails after this many records (-1: never)
  std::atomic<int> Emitted{0};
  std::atomic<bool> Scanning{false};
  // After its files the scan reads on without finding anything, polling as
  // the real loops do, until Delivered is set (or ten seconds have passed);
  // PolledToDelivery tells whether Delivered came while it was reading on.
  bool ReadOnAfterFiles = false;
  std::atomic<bool> Delivered{false};
  std::atomic<bool> PolledToDelivery{false};
  // What the scan handed to its callbacks, in order ("R<n>" or "S<text>");
  // read once the thread has finished.
  std::vector<std::string> Log;

  // False when the scan failed part way.
  bool Scan() {
    Scanning = true;
    Status("Scanning");
    for (int i = 0; Files < 0 || i < Files; ++i) {
      if (Stop) break;
      if (i == FailAt) return false;
      if (StatusEvery > 0 && i > 0 && i % StatusEvery == 0) Status("At " + std::to_string(i));
      // The reader reuses its record, as the real scans do.
      FRecord.FileName = "FILE" + std::to_string(i) + ".TXT";
      FRecord.FileSize = static_cast<std::uint64_t>(i);
      FRecord.Deleted = true;
      ++Emitted;
      Log.push_back("R" + FRecord.FileName);
      if (OnFileFound) OnFileFound(FRecord);
    }
    if (ReadOnAfterFiles) {
      const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!Delivered && !Stop && std::chrono::steady_clock::now() < GiveUp) {
        if (OnPoll) OnPoll();
        std::this_thread::yield();
      }
      PolledToDelivery = Delivered.load();
    }
    Status("Done");
    return true;
  }

  std::uint32_t ClusterStatus(std::uint64_t) override { return 0; }
  std::uint64_t ClusterToSector(std::uint64_t Cluster) override { return Cluster; }
  void GetFileClusterList(const TFileRecord&, TFileClusterList& List) override { List.clear(); }
  std::uint32_t GetSectorPerCluster() override { return 1; }

private:
  void Status(const std::string& Text) {
    Log.push_back("S" + Text);
    if (OnStatus) OnStatus(Text);
  }
  TFileRecord FRecord;
  std::atomic<int>* FDestroyed;
};

class TFakeScanThread : public TBaseScanThread {
public:
  explicit TFakeScanThread(std::atomic<int>* Destroyed = nullptr)
      : TBaseScanThread(true, std::make_unique<TFakeFileSystem>(Destroyed)),
        Fake(static_cast<TFakeFileSystem*>(FileSystem.get())) {}
  ~TFakeScanThread() override { WaitForEnd(); }

  TFakeFileSystem* Fake;

protected:
  void Execute() override {
    TBaseScanThread::Execute();
    if (!Fake->Scan()) ScanError = "The drive cannot be read.";
  }
};

// Waits on the main thread, serving the scan's hand-overs meanwhile.
template <typename TCondition>
void WaitUntil(TCondition Condition) {
  for (int i = 0; i < 5000 && !Condition(); ++i) TMainThreadQueue::Instance().WaitAndProcess(1);
  ASSERT_TRUE(Condition());
}

// What reaches the main thread, in order ("R<name>" or "S<text>"), and how
// much of it, and which scan error, the termination event saw.
struct THandedLog {
  std::vector<std::string> Log;
  std::size_t LogAtEnd = 0;
  std::string ErrorAtEnd;
  // Sets T's handlers; Then (when set) sees each record after it is logged.
  void Attach(TFakeScanThread& T, std::function<void(TFileRecord&)> Then = {}) {
    T.OnFileFound = [this, Then](TFileRecord& R) {
      Log.push_back("R" + R.FileName);
      if (Then) Then(R);
    };
    T.OnStatus = [this](const std::string& S) { Log.push_back("S" + S); };
    T.OnTerminate = [this, &T](TThread&) {
      LogAtEnd = Log.size();
      ErrorAtEnd = T.ScanError;
    };
  }
};

TEST(BaseScanThread, HandsEveryRecordAndStatusToTheMainThread) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  const auto Main = std::this_thread::get_id();
  TFakeScanThread T;
  T.DriveLetter = 'c';
  T.ScanFilter.AllTypes = false;
  T.ScanFilter.Extension = ".TXT";
  std::vector<std::string> Names, Statuses;
  bool AllOnMain = true, ThreadsOwnCopy = true;
  T.OnFileFound = [&](TFileRecord& R) {
    AllOnMain = AllOnMain && std::this_thread::get_id() == Main;
    ThreadsOwnCopy = ThreadsOwnCopy && &R == &T.FileRecord;
    Names.push_back(R.FileName);
  };
  T.OnStatus = [&](const std::string& S) {
    AllOnMain = AllOnMain && std::this_thread::get_id() == Main;
    ThreadsOwnCopy = ThreadsOwnCopy && &S == &T.StatusText;
    Statuses.push_back(S);
  };
  bool Terminated = false;
  T.OnTerminate = [&](TThread&) { Terminated = true; };
  T.Resume();
  T.WaitFor();
  EXPECT_TRUE(Terminated);
  EXPECT_TRUE(AllOnMain);
  EXPECT_TRUE(ThreadsOwnCopy);
  EXPECT_EQ(Names, (std::vector<std::string>{"FILE0.TXT", "FILE1.TXT", "FILE2.TXT", "FILE3.TXT", "FILE4.TXT"}));
  EXPECT_EQ(Statuses, (std::vector<std::string>{"Scanning", "Done"}));
  // The reader got the drive, a copy of the filter and the thread's callbacks.
  EXPECT_EQ(T.DriveNumber, 3);
  EXPECT_EQ(T.Fake->DriveNumber, 3);
  EXPECT_FALSE(T.Fake->ScanFilter.AllTypes);
  EXPECT_EQ(T.Fake->ScanFilter.Extension, ".TXT");
}

TEST(BaseScanThread, DriveNumberFromTheLetterInEitherCase) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  const struct {
    char Letter;
    int Number;
  } Cases[] = {{'a', 1}, {'A', 1}, {'c', 3}, {'C', 3}, {'z', 26}, {'Z', 26}};
  for (const auto& C : Cases) {
    TFakeScanThread T;
    T.Fake->Files = 0;
    T.DriveLetter = C.Letter;
    T.Resume();
    T.WaitFor();
    EXPECT_EQ(T.DriveNumber, C.Number) << C.Letter;
    EXPECT_EQ(T.Fake->DriveNumber, C.Number) << C.Letter;
  }
}

TEST(BaseScanThread, UnassignedHandlersAreSkippedAndTheScanGoesOn) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  TFakeScanThread T;
  T.DriveLetter = 'D';
  T.Resume();
  T.WaitFor();
  EXPECT_EQ(T.Fake->Emitted, 5);
  EXPECT_EQ(T.FileRecord.FileName, "FILE4.TXT");
  EXPECT_EQ(T.StatusText, "Done");
}

TEST(BaseScanThread, StopDuringTheScanEndsItWithinOneRecord) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  {
    // From a handler: the scan thread, filling its next batch meanwhile,
    // sees the Stop before its next record; what it found up to then still
    // reaches the handler.
    TFakeScanThread T;
    T.Fake->Files = -1;
    T.DriveLetter = 'C';
    int Seen = 0, EmittedAtStop = 0;
    T.OnFileFound = [&](TFileRecord&) {
      if (++Seen == 3) {
        T.Stop();
        EmittedAtStop = T.Fake->Emitted;
      }
    };
    T.Resume();
    T.WaitFor();
    EXPECT_LE(T.Fake->Emitted - EmittedAtStop, 1);
    EXPECT_EQ(Seen, T.Fake->Emitted);
    EXPECT_EQ(T.StatusText, "Done");
  }
  {
    // From the main thread while the scan runs without hand-overs.
    TFakeScanThread T;
    T.Fake->Files = -1;
    T.DriveLetter = 'C';
    T.Resume();
    WaitUntil([&] { return T.Fake->Emitted >= 2; });
    T.Stop();
    const int AtStop = T.Fake->Emitted;  // the record under way may still be counted
    T.WaitFor();
    EXPECT_TRUE(T.Finished());
    EXPECT_LE(T.Fake->Emitted, AtStop + 1);
    EXPECT_EQ(T.StatusText, "Done");
  }
}

// However the scan ends, the handlers get every record and status text once,
// in the order the scan found them, all before the termination event; and a
// scan that goes faster than the main thread is handed over in batches.
TEST(BaseScanThread, EveryRecordAndTextReachesTheHandlersOnceInOrderBeforeTheEnd) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  enum class TEnd { Normal, Fails, Stopped };
  const struct {
    const char* Name;
    TEnd End;
  } Cases[] = {{"normal", TEnd::Normal}, {"fails part way", TEnd::Fails}, {"stopped", TEnd::Stopped}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFakeScanThread T;
    T.DriveLetter = 'C';
    T.Fake->Files = C.End == TEnd::Stopped ? -1 : 20000;
    T.Fake->StatusEvery = 250;
    if (C.End == TEnd::Fails) T.Fake->FailAt = 12345;
    int EmittedAtStop = -1;
    // Each hand-off asks the main thread for attention once.
    std::atomic<int> HandOffs{0};
    TMainThreadQueue::Instance().SetWakeHandler([&] { ++HandOffs; });
    THandedLog Handed;
    const std::vector<std::string>& Log = Handed.Log;
    Handed.Attach(T, [&](TFileRecord&) {
      if (C.End == TEnd::Stopped && Log.size() == 2000) {
        T.Stop();
        EmittedAtStop = T.Fake->Emitted;
      }
    });
    const auto Start = std::chrono::steady_clock::now();
    T.Resume();
    T.WaitFor();
    const auto Elapsed = std::chrono::steady_clock::now() - Start;
    TMainThreadQueue::Instance().SetWakeHandler(nullptr);
    EXPECT_EQ(Log, T.Fake->Log);
    // A batch goes over when it is full or when its time has come: far fewer
    // hand-offs than records (the end adds the termination event's own).
    const auto Due = static_cast<int>(Log.size() / TBaseScanThread::MaxBatchItems +
                                      Elapsed / TBaseScanThread::MaxBatchDelay) + 4;
    EXPECT_LE(HandOffs.load(), Due);
    EXPECT_EQ(Handed.LogAtEnd, Log.size());
    ASSERT_FALSE(Log.empty());
    switch (C.End) {
      case TEnd::Normal:
        EXPECT_EQ(T.Fake->Emitted, 20000);
        EXPECT_EQ(Log.back(), "SDone");
        EXPECT_EQ(Handed.ErrorAtEnd, "");
        break;
      case TEnd::Fails:
        EXPECT_EQ(T.Fake->Emitted, 12345);
        EXPECT_EQ(Log.back(), "RFILE12344.TXT");
        EXPECT_EQ(Handed.ErrorAtEnd, "The drive cannot be read.");
        break;
      case TEnd::Stopped:
        EXPECT_LE(T.Fake->Emitted - EmittedAtStop, 1);
        EXPECT_EQ(Log.back(), "SDone");
        break;
    }
  }
}

// A handler that raises on its first record: the scan stops, everything it
// found up to then still reaches the handlers, in order, before the end, and
// the scan fails with the handler's text (the list is not whole).
TEST(BaseScanThread, AHandlerThatRaisesStopsTheScanAndFailsItWithoutDroppingWhatWasFound) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  const struct {
    const char* Name;
    int Files;
  } Cases[] = {{"the scan ends before the next hand-off", 5}, {"the scan would go on", -1}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFakeScanThread T;
    T.DriveLetter = 'C';
    T.Fake->Files = C.Files;
    THandedLog Handed;
    Handed.Attach(T, [](TFileRecord& R) {
      if (R.FileName == "FILE0.TXT") throw std::runtime_error("no room for the record");
    });
    T.Resume();
    T.WaitFor();
    EXPECT_EQ(Handed.Log, T.Fake->Log);
    EXPECT_EQ(Handed.LogAtEnd, Handed.Log.size());
    EXPECT_EQ(Handed.ErrorAtEnd,
              "The scan stopped part way, so the list of found files is not complete: no room for the record.");
    EXPECT_TRUE(T.Fake->Stop);
  }
}

// A find that comes right after a hand-off waits for its batch's time, not
// for the next find: the reader's polls hand it over while the scan reads on.
TEST(BaseScanThread, AFindReachesTheMainThreadWhileTheScanReadsOnWithoutFinds) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  TFakeScanThread T;
  T.DriveLetter = 'C';
  T.Fake->Files = 2;
  T.Fake->ReadOnAfterFiles = true;
  T.OnFileFound = [&](TFileRecord& R) {
    if (R.FileName == "FILE1.TXT") T.Fake->Delivered = true;
  };
  bool Terminated = false;
  T.OnTerminate = [&](TThread&) { Terminated = true; };
  T.Resume();
  WaitUntil([&] { return Terminated; });
  EXPECT_TRUE(T.Fake->PolledToDelivery);
}

TEST(BaseScanThread, AStopBeforeTheScanBeginsHolds) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  TFakeScanThread T;
  T.Fake->Files = 4;
  T.DriveLetter = 'C';
  T.Stop();
  T.Resume();
  T.WaitFor();
  EXPECT_EQ(T.Fake->Emitted, 0);
}

TEST(BaseScanThread, FreeingTheThreadFreesItsFileSystem) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  std::atomic<int> Destroyed{0};
  auto T = std::make_unique<TFakeScanThread>(&Destroyed);
  T->DriveLetter = 'C';
  T->Resume();
  T->WaitFor();
  // A finished thread is kept: its reader serves later reads.
  EXPECT_EQ(Destroyed, 0);
  EXPECT_EQ(T->FileSystem->GetSectorPerCluster(), 1u);
  T.reset();
  EXPECT_EQ(Destroyed, 1);

  // A thread never started, and one freed while its scan runs: freeing
  // waits for the scan to end.
  { TFakeScanThread Never(&Destroyed); }
  EXPECT_EQ(Destroyed, 2);
  auto Running = std::make_unique<TFakeScanThread>(&Destroyed);
  TFakeFileSystem* Fake = Running->Fake;
  Fake->Files = 50;
  Running->DriveLetter = 'C';
  int Handed = 0;
  Running->OnFileFound = [&](TFileRecord&) { ++Handed; };
  Running->Resume();
  // The scan may still be under way, or its last batch on its way to the
  // main thread, when the thread is freed.
  WaitUntil([&] { return Fake->Scanning.load(); });
  Running.reset();
  EXPECT_EQ(Handed, 50);
  EXPECT_EQ(Destroyed, 3);
}

}  // namespace
