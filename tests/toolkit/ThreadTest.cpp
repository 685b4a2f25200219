#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>
#include <thread>

#include "Classes.h"

namespace {

class TCountThread : public TThread {
public:
  explicit TCountThread(bool Suspended, std::atomic<int>* Ended = nullptr) : TThread(Suspended), FEnded(Ended) {}
  ~TCountThread() override { WaitForEnd(); }
  std::vector<int> Seen;           // written on the main thread only
  std::thread::id HandlerThread;
  std::atomic<int> Ran{0};
  bool ThrowInHandler = false;
  bool SawException = false;

protected:
  void Execute() override {
    struct TEnd {
      std::atomic<int>* Ended;
      ~TEnd() {
        if (Ended) ++*Ended;
      }
    } End{FEnded};
    ++Ran;
    for (int i = 0; i < 5 && !Terminated(); ++i) {
      Synchronize([this, i] {
        HandlerThread = std::this_thread::get_id();
        Seen.push_back(i);
      });
    }
    if (ThrowInHandler) {
      try {
        Synchronize([] { throw std::runtime_error("boom"); });
      } catch (const std::runtime_error&) {
        SawException = true;
      }
    }
  }

private:
  std::atomic<int>* FEnded;
};

TEST(Thread, CreatedSuspendedRunsOnResumeAndHandsOverSynchronously) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  TCountThread T(true);
  EXPECT_TRUE(T.Suspended());
  EXPECT_FALSE(T.Finished());
  bool Terminated = false;
  std::thread::id TerminateThread;
  T.OnTerminate = [&](TThread&) {
    Terminated = true;
    TerminateThread = std::this_thread::get_id();
  };
  T.ThrowInHandler = true;
  T.Resume();
  T.WaitFor();
  EXPECT_TRUE(T.Finished());
  EXPECT_EQ(T.Ran, 1);
  EXPECT_EQ(T.Seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(T.HandlerThread, std::this_thread::get_id());
  EXPECT_TRUE(Terminated);
  EXPECT_EQ(TerminateThread, std::this_thread::get_id());
  EXPECT_TRUE(T.SawException);
}

TEST(Thread, FreeingWaitsForTheEndAndANeverStartedThreadNeverRuns) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  std::atomic<int> Ended{0};
  // Freed without Resume: Execute never ran (freeing would have waited for it).
  { TCountThread Never(true, &Ended); }
  EXPECT_EQ(Ended, 0);
  auto T = std::make_unique<TCountThread>(true, &Ended);
  T->Resume();
  T.reset();  // terminates and waits, serving the hand-offs meanwhile
  EXPECT_EQ(Ended, 1);
}

class TBusyThread : public TThread {
public:
  explicit TBusyThread(std::vector<int>& Seen) : TThread(true), FSeen(Seen) {}
  ~TBusyThread() override { WaitForEnd(); }

protected:
  void Execute() override {
    for (int i = 0; i < 2000; ++i) Synchronize([this, i] { FSeen.push_back(i); });
  }

private:
  std::vector<int>& FSeen;
};

TEST(Thread, TwoWorkersHandingOverAtOnceEachKeepTheirOrder) {
  auto& Queue = TMainThreadQueue::Instance();
  Queue.BindToCurrentThread();
  // A wake handler as the program installs one: it only asks for a drain later.
  std::atomic<int> Wakes{0};
  Queue.SetWakeHandler([&] { ++Wakes; });
  std::vector<int> A, B;
  TBusyThread TA(A), TB(B);
  TA.Resume();
  TB.Resume();
  while (!(TA.Finished() && TB.Finished())) Queue.WaitAndProcess(5);
  Queue.SetWakeHandler(nullptr);
  std::vector<int> Want(2000);
  for (int i = 0; i < 2000; ++i) Want[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(A, Want);
  EXPECT_EQ(B, Want);
  // The wake handler is not called for every hand-off while the queue is being served.
  EXPECT_GT(Wakes.load(), 0);
  EXPECT_LT(Wakes.load(), 4000);
}

// Mixes calls that wait (Synchronize) with calls that do not (Queue).
class TQueueThread : public TThread {
public:
  TQueueThread() : TThread(true) {}
  ~TQueueThread() override { WaitForEnd(); }
  std::vector<int> Seen;  // written on the main thread only
  bool QueueThrows = false;
  bool SawException = false;

protected:
  void Execute() override {
    for (int i = 0; i < 3000; ++i) {
      if (i % 7 == 0)
        Synchronize([this, i] { Seen.push_back(i); });
      else
        Queue([this, i] { Seen.push_back(i); });
    }
    if (QueueThrows) {
      Queue([] { throw std::runtime_error("boom"); });
      try {
        WaitForHandOff();
      } catch (const std::runtime_error&) {
        SawException = true;
      }
    }
    Queue([this] { Seen.push_back(-1); });  // still on its way when Execute returns
  }
};

TEST(Thread, QueuedCallsKeepTheirOrderAndAllRunBeforeTheTerminationEvent) {
  auto& MainQueue = TMainThreadQueue::Instance();
  MainQueue.BindToCurrentThread();
  TQueueThread T;
  T.QueueThrows = true;
  std::size_t SeenAtTerminate = 0;
  T.OnTerminate = [&](TThread&) { SeenAtTerminate = T.Seen.size(); };
  T.Resume();
  T.WaitFor();
  std::vector<int> Want(3000);
  for (int i = 0; i < 3000; ++i) Want[static_cast<std::size_t>(i)] = i;
  Want.push_back(-1);
  EXPECT_EQ(T.Seen, Want);
  EXPECT_EQ(SeenAtTerminate, Want.size());
  EXPECT_TRUE(T.SawException);
}

TEST(Thread, FreeingAThreadWithACallOnItsWayRunsTheCallFirst) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  auto T = std::make_unique<TQueueThread>();
  std::size_t SeenAtTerminate = 0;
  T->OnTerminate = [&](TThread& Thread) { SeenAtTerminate = static_cast<TQueueThread&>(Thread).Seen.size(); };
  T->Resume();
  T.reset();  // must neither lose the calls on their way nor run them on a freed object
  EXPECT_EQ(SeenAtTerminate, 3001u);
}

}  // namespace
