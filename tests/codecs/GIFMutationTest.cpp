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
  std::vector<std::vector<std::uint8_t>> Sources;
  for (const char* Name : {"a.gif", "anim-optimised.gif", "anim-interlaced.gif", "diskimg.gif", "anim-icons.gif"})
    Sources.push_back(ReadFile(DataDir() + "/corpus/" + Name));
  Sources.push_back(TBuilder()
                        .Header(3, 2)
                        .Loop(2)
                        .Comment("note")
                        .GraphicControl(1, 5, 2)
                        .Frame(0, 0, 3, 2, {0, 1, 2, 3, 2, 1})
                        .Bytes({'!', 0xFF, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 0, 0})
                        .Trailer()
                        .Data());
  std::mt19937 Random(0x61F);
  int Loaded = 0, Failed = 0;
  const auto Start = std::chrono::steady_clock::now();
  for (int Round = 0; Round < 400; ++Round) {
    auto Bytes = Sources[Random() % Sources.size()];
    ASSERT_FALSE(Bytes.empty());
    const int Edits = 1 + static_cast<int>(Random() % 8);
    for (int e = 0; e < Edits; ++e) {
      const std::size_t At = Random() % Bytes.size();
      switch (Random() % 4) {
        case 0: Bytes[At] = static_cast<std::uint8_t>(Random()); break;
        case 1: Bytes[At] ^= static_cast<std::uint8_t>(1u << (Random() % 8)); break;
        case 2: Bytes.resize(std::max<std::size_t>(At, 1)); break;  // cut short
        default: Bytes[At] = static_cast<std::uint8_t>(Random() % 2 ? 0xFF : 0x00); break;
      }
    }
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
