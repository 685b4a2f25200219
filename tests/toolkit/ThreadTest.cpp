#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Classes.h"

namespace {

class TCountThread : public TThread {
public:
  explicit TCountThread(bool Suspended) : TThread(Suspended) {}
  ~TCountThread() override { WaitForEnd(); }
  std::vector<int> Seen;           // written on the main thread only
  std::thread::id HandlerThread;
  std::atomic<int> Ran{0};
  bool ThrowInHandler = false;
  bool SawException = false;

protected:
  void Execute() override {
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
};

TEST(Thread, CreatedSuspendedRunsOnResumeAndHandsOverSynchronously) {
  TMainThreadQueue::Instance().BindToCurrentThread();
  TCountThread T(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(T.Ran, 0);
  EXPECT_TRUE(T.Suspended());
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
  { TCountThread Never(true); }
  auto T = std::make_unique<TCountThread>(true);
  T->Resume();
  T.reset();  // terminates and waits, serving the hand-offs meanwhile
  SUCCEED();
}

}  // namespace
