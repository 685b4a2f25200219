// Every workbook fixture under tests/data/tabrune, found by walking the
// folders (the .xls files, and the bare workbook streams .biff put into a
// compound file): one that loads whole saves through the file interface to a
// file that loads again whole, with the same sheets and the same cells
// (values and formula texts); one loaded with parts left out is not saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "ImportTestSupport.h"

using namespace tbrtest;

namespace {

std::vector<std::filesystem::path> WorkbookFixtures() {
  std::vector<std::filesystem::path> Found;
  for (const auto& E : std::filesystem::recursive_directory_iterator(std::string(QB_TEST_DATA) + "/tabrune"))
    if (E.is_regular_file() && (E.path().extension() == ".xls" || E.path().extension() == ".biff"))
      Found.push_back(E.path());
  std::sort(Found.begin(), Found.end());
  return Found;
}

TBytes ReadFile(const std::filesystem::path& Path) {
  std::ifstream F(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(F), {});
}

}  // namespace

TEST(RoundTrip, EveryWorkbookFixtureSavesAndLoadsAgainTheSame) {
  int Whole = 0, Refused = 0, NotLoaded = 0;
  for (const auto& Path : WorkbookFixtures()) {
    SCOPED_TRACE(Path.string());
    const TBytes Bytes = Path.extension() == ".biff" ? CompoundOf(ReadFile(Path)) : ReadFile(Path);
    TImportRig Rig;
    try {
      Rig.Open(Bytes);
    } catch (const std::exception& E) {
      // Older formats and the like: nothing to save.
      std::cout << "not loaded: " << Path.filename().string() << ": " << E.what() << '\n';
      ++NotLoaded;
      continue;
    }
    if (Rig.File().GetLeftOut().Any()) {
      ExpectSaveRefused(Rig);
      ++Refused;
      continue;
    }
    TMemoryStream Out;
    ASSERT_NO_THROW(Rig.File().Save("", &Out));
    TImportRig Again;
    ASSERT_NO_THROW(Again.Open(Out.Bytes()));
    EXPECT_FALSE(Again.File().GetLeftOut().Any());
    ExpectSameCells(Rig.Book(), Again.Book());
    ++Whole;
  }
  std::cout << Whole << " fixtures saved and loaded again, " << Refused << " not saved (parts left out), "
            << NotLoaded << " not loaded\n";
  // The walk found fixtures of both kinds.
  EXPECT_GT(Whole, 0);
  EXPECT_GT(Refused, 0);
}
