// Every workbook fixture under tests/data/tabrune, found by walking the
// folders (the .xls files, and the bare workbook streams .biff put into a
// compound file): one that loads whole saves through the file interface to a
// file that loads again whole, with the same sheets and the same cells
// (values and formula texts); one loaded with parts left out is not saved.
// The fixtures a load refuses are named here with the text they are refused
// with; any other refusal fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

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
  int Whole = 0, LeftOut = 0;
  std::set<std::string> NotLoaded;
  const std::filesystem::path Root = std::string(QB_TEST_DATA) + "/tabrune";
  for (const auto& Path : WorkbookFixtures()) {
    const std::string Name = Path.lexically_relative(Root).generic_string();
    SCOPED_TRACE(Name);
    const TBytes Bytes = Path.extension() == ".biff" ? CompoundOf(ReadFile(Path)) : ReadFile(Path);
    const auto Expected = RefusedFixtures().find(Name);
    TImportRig Rig;
    try {
      Rig.Open(Bytes);
    } catch (const std::exception& E) {
      if (Expected == RefusedFixtures().end())
        ADD_FAILURE() << "not loaded: " << E.what();
      else
        EXPECT_EQ(E.what(), Expected->second);
      NotLoaded.insert(Name);
      continue;
    }
    if (Expected != RefusedFixtures().end()) {
      ADD_FAILURE() << "loaded, where it should be refused with: " << Expected->second;
      continue;
    }
    if (Rig.File().GetLeftOut().Any()) {
      ExpectSaveRefused(Rig);
      ++LeftOut;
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
  std::cout << Whole << " fixtures saved and loaded again, " << LeftOut << " not saved (parts left out), "
            << NotLoaded.size() << " not loaded\n";
  // The walk found fixtures of both kinds, and every fixture named as
  // refused.
  EXPECT_GT(Whole, 0);
  EXPECT_GT(LeftOut, 0);
  for (const auto& [Name, Text] : RefusedFixtures()) EXPECT_TRUE(NotLoaded.count(Name)) << "not found: " << Name;
}
