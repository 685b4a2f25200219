#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
  std::atomic<int> Emitted{0};
  std::atomic<bool> Scanning{false};

  void Scan() {
    Scanning = true;
    if (OnStatus) OnStatus("Scanning");
    for (int i = 0; Files < 0 || i < Files; ++i) {
      if (Stop) break;
      TFileRecord R;
      R.FileName = "FILE" + std::to_string(i) + ".TXT";
      R.FileSize = static_cast<std::uint64_t>(i);
      R.Deleted = true;
      ++Emitted;
      if (OnFileFound) OnFileFound(R);
    }
    if (OnStatus) OnStatus("Done");
  }

  std::uint32_t ClusterStatus(std::uint64_t) override { return 0; }
  std::uint64_t ClusterToSector(std::uint64_t Cluster) override { return Cluster; }
  void GetFileClusterList(const TFileRecord&, TFileClusterList& List) override { List.clear(); }
  std::uint32_t GetSectorPerCluster() override { return 1; }

private:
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
    Fake->Scan();
  }
};

// Waits on the main thread, serving the scan's hand-overs meanwhile.
template <typename TCondition>
void WaitUntil(TCondition Condition) {
  for (int i = 0; i < 5000 && !Condition(); ++i) TMainThreadQueue::Instance().WaitAndProcess(1);
  ASSERT_TRUE(Condition());
}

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
    // From a handler: the scan thread waits in the hand-over, so it sees the
    // Stop before its next record.
    TFakeScanThread T;
    T.Fake->Files = -1;
    T.DriveLetter = 'C';
    int Seen = 0;
    T.OnFileFound = [&](TFileRecord&) {
      if (++Seen == 3) T.Stop();
    };
    T.Resume();
    T.WaitFor();
    EXPECT_EQ(Seen, 3);
    EXPECT_EQ(T.Fake->Emitted, 3);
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
  // Each record waits for the main thread to take it, so the scan is still
  // under way when the thread is freed.
  WaitUntil([&] { return Fake->Scanning.load(); });
  Running.reset();
  EXPECT_EQ(Handed, 50);
  EXPECT_EQ(Destroyed, 3);
}

}  // namespace
