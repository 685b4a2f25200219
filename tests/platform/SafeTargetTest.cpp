// Files and folders below a destination folder: nothing is created outside
// it, through a symbolic link, or over a file being read from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Classes.h"
#include "SafeTarget.h"
#include "TestSupport.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using TSteps = std::vector<std::string>;

// StepsBelow splits Path into names under Root. Empty separators and a trailing slash are skipped.
// Any "." or ".." step rejects the path instead of being resolved, so even "/d/./a" fails. The
// root must end at a separator, so "/dx" is not under "/d". An empty root, a relative path under
// an absolute root and a name holding a NUL byte are refused. Names that only contain dots are
// kept.
TEST(SafeTarget, StepsBelowTheDestination) {
  const struct {
    const char* Root;
    const char* Path;
    bool Inside;
    TSteps Steps;
  } Cases[] = {
      {"/d", "/d/a.txt", true, {"a.txt"}},
      {"/d/", "/d/a/b.txt", true, {"a", "b.txt"}},
      {"/d", "/d//a///b/", true, {"a", "b"}},
      {"/d", "/d", true, {}},
      {"/", "/a", true, {"a"}},
      {"rel", "rel/x", true, {"x"}},
      {"/d", "/d/../e/a.txt", false, {}},
      {"/d", "/d/a/../../x", false, {}},
      {"/d", "/d/./a", false, {}},
      {"/d", "/d/..", false, {}},
      {"/d", "/dx/a", false, {}},
      {"/d", "/e/a", false, {}},
      {"/d", "a", false, {}},
      {"", "/d/a", false, {}},
      {"/d", "/d/..a/b..", true, {"..a", "b.."}},
  };
  for (const auto& C : Cases) {
    auto Steps = StepsBelow(C.Root, C.Path);
    EXPECT_EQ(Steps.has_value(), C.Inside) << C.Root << " " << C.Path;
    // Steps are compared only when present, so a has_value mismatch never dereferences an empty
    // optional.
    if (Steps && C.Inside) {
      EXPECT_EQ(*Steps, C.Steps) << C.Path;
    }
  }
  // The length argument keeps the embedded NUL, which the char-pointer constructor would cut off.
  EXPECT_FALSE(StepsBelow("/d", std::string("/d/a\0b", 6)));
}

class SafeTargetFiles : public ::testing::Test {
protected:
  // Outside sits beside Root, so anything that escapes lands there, and OutsideEmpty catches it.
  void SetUp() override {
    Root = Dir.File("dest");
    Outside = Dir.File("outside");
    fs::create_directories(Root);
    fs::create_directories(Outside);
  }
  // Writes Text through a descriptor from CreateFileBelow.
  void Create(const std::string& Path, const std::string& Text, const std::vector<std::string>& Protected = {}) {
    TFileStream F(CreateFileBelow(Root, Path, Protected), Path);
    F.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  }
  static std::string Read(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
  bool OutsideEmpty() const { return fs::is_empty(Outside); }

  qbtest::TTempDir Dir;
  std::string Root, Outside;
};

TEST_F(SafeTargetFiles, CreatesAndTruncatesRegularFilesInside) {
  Create(Root + "/a.txt", "first version");
  // The shorter second text must leave only "second", which shows an existing file is truncated,
  // not overwritten in place.
  Create(Root + "/a.txt", "second");
  EXPECT_EQ(Read(Root + "/a.txt"), "second");
  ASSERT_TRUE(ForceFoldersBelow(Root, Root + "/x/y/z/"));
  EXPECT_TRUE(FolderExistsBelow(Root, Root + "/x/y/z"));
  Create(Root + "/x/y/z/b.txt", "deep");
  EXPECT_EQ(Read(Root + "/x/y/z/b.txt"), "deep");
  EXPECT_TRUE(SetFileTimeBelow(Root, Root + "/x/y/z/b.txt", 1000000000));
  struct stat St;
  ASSERT_EQ(::stat((Root + "/x/y/z/b.txt").c_str(), &St), 0);
  EXPECT_EQ(St.st_mtime, 1000000000);
}

TEST_F(SafeTargetFiles, RefusesWhatWouldLeadOutside) {
  // The target does not exist, so following the link would create a file in Outside.
  fs::create_symlink(Outside + "/victim.txt", Root + "/link.txt");
  fs::create_directory_symlink(Outside, Root + "/linkdir");
  ::mkfifo((Root + "/pipe").c_str(), 0644);
  fs::create_directories(Root + "/folder");
  const std::string Cases[] = {
      Root + "/../outside/a.txt",   // climbs out
      Outside + "/a.txt",           // elsewhere
      Root + "/link.txt",           // a dangling link to a file outside
      Root + "/linkdir/a.txt",      // through a linked folder
      Root + "/missing/a.txt",      // a folder that is not there
      Root + "/pipe",               // never opened
      Root + "/folder",             // a folder
      Root,                         // the destination itself
  };
  for (const std::string& Path : Cases) EXPECT_THROW(Create(Path, "x"), EFCreateError) << Path;
  EXPECT_TRUE(OutsideEmpty());
  EXPECT_FALSE(ForceFoldersBelow(Root, Root + "/linkdir/sub/"));
  EXPECT_FALSE(ForceFoldersBelow(Root, Root + "/../outside/sub/"));
  EXPECT_FALSE(FolderExistsBelow(Root, Root + "/linkdir"));
  EXPECT_FALSE(SetFileTimeBelow(Root, Root + "/linkdir/a.txt", 1));
  EXPECT_TRUE(OutsideEmpty());
  // The link's own entry counts, even though its target is missing.
  EXPECT_TRUE(PathEntryExists(Root + "/link.txt"));
  EXPECT_FALSE(PathEntryExists(Root + "/none"));
}

// Protection follows the file, not the name: a hard link to a protected file is refused as well. A
// protected entry that does not exist, such as "/nowhere", does not stop the other entries from
// matching.
TEST_F(SafeTargetFiles, NeverTruncatesAFileBeingReadFrom) {
  const std::string Volume = Root + "/volume.img";
  Create(Volume, "the source volume");
  fs::create_hard_link(Volume, Root + "/another-name.img");
  EXPECT_TRUE(IsProtectedFile(Root + "/another-name.img", {Volume}));
  EXPECT_FALSE(IsProtectedFile(Root + "/none", {Volume}));
  EXPECT_THROW(Create(Volume, "x", {Volume}), EFCreateError);
  EXPECT_THROW(Create(Root + "/another-name.img", "x", {"/nowhere", Volume}), EFCreateError);
  // Unchanged content shows each refusal came before any truncation.
  EXPECT_EQ(Read(Volume), "the source volume");
}

}  // namespace
