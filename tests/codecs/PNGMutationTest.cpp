// Damaged PNG files: fixtures changed at random, with and without their
// CRCs made right again, must load or fail cleanly, and what loads must
// draw, convert and save.
#include <gtest/gtest.h>

#include <random>

#include "PNGTestSupport.h"

using namespace pngtest;

namespace {

// Recomputes every chunk's CRC, so that damage reaches past the CRC checks.
void FixCrcs(TBytes& B) {
  std::size_t Pos = 8;
  while (Pos + 12 <= B.size()) {
    std::uint32_t L = std::uint32_t(B[Pos]) << 24 | B[Pos + 1] << 16 | B[Pos + 2] << 8 | B[Pos + 3];
    if (L > B.size() || Pos + 12 + L > B.size()) break;
    uLong Crc = crc32(0, B.data() + Pos + 4, 4 + L);
    for (int i = 0; i < 4; ++i) B[Pos + 8 + L + i] = static_cast<std::uint8_t>(Crc >> (24 - 8 * i));
    Pos += 12 + L;
  }
}

TEST(PngMutation, DamagedFilesNeverCrash) {
  const std::string Dir = std::string(QB_TEST_DATA) + "/png/";
  const char* Fixtures[] = {"suite/basn6a08.png",   "suite/basn3p08-trns.png", "suite/basn0g02.png",
                            "suite/basn2c16.png",   "suite/ftbbn0g04.png",     "suite/basn3p04-31i.png",
                            "interlaced/basn4a16.png", "suite/gray-gradient.interlaced.png"};
  std::mt19937 Rng(20240613);
  int Loaded = 0, Failed = 0;
  for (const char* Name : Fixtures) {
    const TBytes Original = ReadFile(Dir + Name);
    ASSERT_FALSE(Original.empty()) << Name;
    for (int Round = 0; Round < 60; ++Round) {
      TBytes B = Original;
      const int Kind = static_cast<int>(Rng() % 4);
      const int Changes = 1 + static_cast<int>(Rng() % 8);
      for (int i = 0; i < Changes; ++i) {
        const std::size_t At = Rng() % B.size();
        if (Kind == 3 && At > 8) B.insert(B.begin() + static_cast<std::ptrdiff_t>(At), static_cast<std::uint8_t>(Rng()));
        else B[At] = static_cast<std::uint8_t>(Rng());
      }
      if (Kind == 2) B.resize(Rng() % B.size());
      if (Kind != 0) FixCrcs(B);
      TPNGObject Png;
      try {
        Load(Png, B);
        ++Loaded;
        QImage Under(40, 40, QImage::Format_RGB32);
        Under.fill(Qt::white);
        TCanvas Canvas(&Under);
        try {
          Png.Draw(Canvas, Rect(0, 0, 40, 40));
        } catch (const EPngError&) {
          // a palette index past the palette
        }
        (void)Png.ToImage();
        TBitmap Bitmap;
        Bitmap.Assign(Png);
        TPNGObject Again;
        Load(Again, Save(Png));
        EXPECT_EQ(Again.Width(), Png.Width());
      } catch (const EInvalidGraphic&) {
        ++Failed;
      }
    }
  }
  std::printf("mutation: %d loaded, %d refused\n", Loaded, Failed);
  EXPECT_GT(Loaded, 0);
  EXPECT_GT(Failed, 0);
}

}  // namespace
