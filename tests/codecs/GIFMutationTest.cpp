// Seeded mutations of the GIF fixtures: loading, and saving what loaded,
// never crashes, hangs or allocates without bound (run under the
// sanitizers by the test preset).
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "GIFTestSupport.h"

using namespace giftest;

namespace {

TEST(GIFMutation, DamagedFilesLoadOrFailCleanly) {
  const auto Sources = MutationSources();
  std::mt19937 Random(0x61F);
  int Loaded = 0, Failed = 0;
  const auto Start = std::chrono::steady_clock::now();
  for (int Round = 0; Round < 400; ++Round) {
    const auto Bytes = Mutated(Sources, Random);
    TGIFImage Image;
    const auto Result = LoadBytes(Image, Bytes);
    if (!Result.Error.empty()) {
      ++Failed;
      EXPECT_EQ(Result.Position, 0) << Round;
      continue;
    }
    ++Loaded;
    // Whatever loaded can be copied, drawn into a bitmap and saved (or refused).
    TGIFImage Copy;
    Copy.Assign(Image);
    try {
      TBitmap B;
      B.Assign(Copy);
    } catch (const std::exception&) {
    }
    try {
      SaveBytes(Copy);
    } catch (const GIFException&) {
    }
  }
  EXPECT_GT(Loaded, 0);
  EXPECT_GT(Failed, 0);
  std::printf("mutations: %d loaded, %d refused in %lld ms\n", Loaded, Failed,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - Start)
                                         .count()));
}

}  // namespace
