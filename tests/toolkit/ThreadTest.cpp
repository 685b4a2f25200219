#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
