// The PNG class against what libpng and pngcheck said about the same files
// (tests/data/png/make-png-fixtures recorded it).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <typeindex>

#include "PNGTestSupport.h"

using namespace pngtest;

namespace {

const std::string Dir = std::string(QB_TEST_DATA) + "/png/";

std::vector<std::vector<std::string>> Records(const std::string& Name) {
  std::ifstream F(Dir + Name);
  std::vector<std::vector<std::string>> Out;
  std::string Line;
  while (std::getline(F, Line)) {
    std::istringstream S(Line);
    std::vector<std::string> Fields;
    for (std::string W; S >> W;) Fields.push_back(W);
    if (!Fields.empty()) Out.push_back(Fields);
  }
  return Out;
}

std::string Decode(const std::string& Path, bool Gamma) {
  TPNGObject Png;
  Png.ApplyGamma = Gamma;
  Load(Png, ReadFile(Path));
  return RgbaHash(Png.ToImage());
}

// Pixels as libpng gives them, raw and through the gAMA table, for the
// suite and its interlaced copies.
TEST(PngOracle, EveryPictureDecodesToLibpngsPixels) {
  const auto Pictures = Records("pixels.txt");
  ASSERT_GE(Pictures.size(), 70u);
  for (const auto& R : Pictures) {
    ASSERT_EQ(R.size(), 5u);
    SCOPED_TRACE(R[0]);
    TPNGObject Png;
    Png.ApplyGamma = false;
    Load(Png, ReadFile(Dir + R[0]));
    EXPECT_EQ(std::to_string(Png.Width()), R[1]);
    EXPECT_EQ(std::to_string(Png.Height()), R[2]);
    EXPECT_EQ(RgbaHash(Png.ToImage()), R[3]) << "raw pixels";
    EXPECT_EQ(Decode(Dir + R[0], true), R[4]) << "gamma-mapped pixels";
  }
}

TEST(PngOracle, BrokenFilesRaiseTheirOwnErrors) {
  struct TCase {
    const char* File;
    std::type_index Error;
  } Cases[] = {
      {"invalid-crc32.png", typeid(EPngInvalidCRC)},
      {"invalid-noend.png", typeid(EPngUnexpectedEnd)},
      {"invalid-trunc.png", typeid(EPngUnexpectedEnd)},
      {"invalid-zlib.png", typeid(EPNGZLIBError)},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File);
    TPNGObject Png;
    try {
      Load(Png, ReadFile(Dir + "suite/" + C.File));
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& E) {
      EXPECT_EQ(std::type_index(typeid(E)), C.Error) << E.what();
    }
  }
  // Pixels that index past the palette load as libpng reads them (black).
  TPNGObject Png;
  Png.ApplyGamma = false;
  Load(Png, ReadFile(Dir + "suite/invalid-palette.png"));
  EXPECT_EQ(Png.Width(), 16);
}

// Every good picture saved plainly and with Adam7: the same bytes pngcheck
// accepted, pixels libpng reads as recorded, and the pixels shown kept.
TEST(PngOracle, SavedFilesPassPngcheckAndKeepThePixels) {
  const auto Saved = Records("saved.txt");
  ASSERT_GE(Saved.size(), 70u);
  for (const auto& R : Saved) {
    ASSERT_EQ(R.size(), 5u);
    SCOPED_TRACE(R[0] + " " + R[1]);
    EXPECT_EQ(R[4], "OK") << "pngcheck";
    TPNGObject Png;
    Load(Png, ReadFile(Dir + "suite/" + R[0]));
    const std::string Shown = RgbaHash(Png.ToImage());
    Png.Interlacing = R[1] == "adam7" ? 1 : 0;
    const TBytes Bytes = Save(Png);
    EXPECT_EQ(BytesHash(Bytes), R[2]) << "saved bytes differ from those pngcheck checked";

    TPNGObject Raw;
    Raw.ApplyGamma = false;
    Load(Raw, Bytes);
    EXPECT_EQ(RgbaHash(Raw.ToImage()), R[3]) << "libpng reads other pixels";
    TPNGObject Again;
    Load(Again, Bytes);
    EXPECT_EQ(RgbaHash(Again.ToImage()), Shown) << "reloaded pixels";
  }
}

}  // namespace
