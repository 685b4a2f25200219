/*
 * Checks a registry-like key/value interface, TRegistry, that keeps its values in a grouped text
 * file: the program key maps to [General], subkeys map to groups named after them, and a [Drives]
 * group maps letters to paths. TTempStore sends the store to a temporary file for the length of a
 * test. A TRegistry opens a key, reads or writes string values, and is closed or destroyed. The
 * tests then check the exact file text or open a fresh TRegistry to read the values back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Settings.h"
#include "TestSupport.h"

using namespace platform;

namespace {

// Points the store at a file in a temporary folder for the test's lifetime.
struct TTempStore {
  qbtest::TTempDir Dir;
  // The cfg folder does not exist yet, so a test can see whether opening a key creates the file.
  std::string FileName = Dir.File("cfg/Quillobarde.conf");
  TTempStore() { SetSettingsFileName(FileName); }
  // The destructor body runs before Dir removes the folder, so the store stops pointing into it
  // first.
  ~TTempStore() { SetSettingsFileName(""); }
  void Write(const std::string& Text) {
    // std::ofstream does not create missing folders.
    std::filesystem::create_directories(Dir.File("cfg"));
    // The temporary stream is closed at the end of this statement, so the text is complete before
    // the next call.
    std::ofstream(FileName) << Text;
  }
  std::string Text() const {
    std::ifstream F(FileName);
    std::stringstream S;
    S << F.rdbuf();
    return S.str();
  }
};

}  // namespace

TEST(Settings, DefaultStoreLivesUnderTheUsersConfigurationFolder) {
  const std::string Name = SettingsFileName();
  // Only the tail is checked, since the base configuration folder depends on the environment.
  EXPECT_NE(Name.find("Brasketholm/Quillobarde.conf"), std::string::npos) << Name;
}

// Opening without create fails and makes no file. Opening with create makes an empty file. A
// missing value reads as "" and does not exist. Closing without writes leaves the file empty.
TEST(Settings, ProgramKeyIsCreatedOnlyWhenAsked) {
  TTempStore Store;
  TRegistry Reg;
  EXPECT_FALSE(Reg.OpenKey(ProgramSettingsKey, false));
  EXPECT_FALSE(std::filesystem::exists(Store.FileName));
  ASSERT_TRUE(Reg.OpenKey(ProgramSettingsKey, true));
  EXPECT_TRUE(std::filesystem::exists(Store.FileName));
  EXPECT_EQ(Reg.ReadString("WizardOnStartup"), "");
  EXPECT_FALSE(Reg.ValueExists("WizardOnStartup"));
  Reg.CloseKey();
  EXPECT_EQ(Store.Text(), "");
}

TEST(Settings, ValuesAreWrittenAndReadBackAsText) {
  TTempStore Store;
  {
    TRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey(ProgramSettingsKey, true));
    EXPECT_TRUE(Reg.WriteString("WizardOnStartup", "NO"));
    EXPECT_TRUE(Reg.WriteString("HelperOnDone", "YES"));
    // Commas and spaces must come back unchanged.
    EXPECT_TRUE(Reg.WriteString("List", "a, b, c"));
  }
  // Reg was destroyed at the end of the block above, and the file is expected to hold the value by
  // then.
  EXPECT_NE(Store.Text().find("WizardOnStartup=NO"), std::string::npos) << Store.Text();
  TRegistry Reg;
  ASSERT_TRUE(Reg.OpenKey(ProgramSettingsKey, false));
  EXPECT_EQ(Reg.ReadString("WizardOnStartup"), "NO");
  EXPECT_EQ(Reg.ReadString("HelperOnDone"), "YES");
  EXPECT_EQ(Reg.ReadString("List"), "a, b, c");
  EXPECT_TRUE(Reg.ValueExists("HelperOnDone"));
}

// A key name matches whatever its case, with or without outer separators, and with "/" as well as
// "\". Only the program's own key opens, even with create: its parent, another program's key and a
// longer name are refused.
TEST(Settings, KeyNamesIgnoreCaseAndOuterSeparators) {
  TTempStore Store;
  Store.Write("[General]\nWizardOnStartup=yes\n");
  const char* Names[] = {"\\Software\\Brasketholm\\Quillobarde\\", "Software\\Brasketholm\\Quillobarde",
                         "\\SOFTWARE\\brasketholm\\QUILLOBARDE", "/Software/Brasketholm/Quillobarde/"};
  for (const char* Name : Names) {
    TRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey(Name, false)) << Name;
    EXPECT_EQ(Reg.ReadString("WizardOnStartup"), "yes") << Name;
  }
  {
    // Value names do not depend on case either; a write keeps the stored spelling.
    TRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey(ProgramSettingsKey, false));
    EXPECT_EQ(Reg.ReadString("WIZARDONSTARTUP"), "yes");
    EXPECT_TRUE(Reg.ValueExists("wizardonstartup"));
    EXPECT_TRUE(Reg.WriteString("wizardOnStartup", "NO"));
  }
  // The whole text is compared, so the write must replace the existing line in its stored spelling
  // and add nothing else.
  EXPECT_EQ(Store.Text(), "[General]\nWizardOnStartup=NO\n");
  TRegistry Reg;
  EXPECT_FALSE(Reg.OpenKey("\\Software\\Brasketholm\\", true));
  EXPECT_FALSE(Reg.OpenKey("\\Software\\Other\\Program\\", true));
  EXPECT_FALSE(Reg.OpenKey("\\Software\\Brasketholm\\QuillobardeX\\", true));
}

// This key is accepted but empty and read-only, and using it never creates the settings file.
TEST(Settings, ShellFoldersKeyOpensWithNoValuesAndTakesNoWrites) {
  TTempStore Store;
  TRegistry Reg;
  ASSERT_TRUE(Reg.OpenKey(ShellFoldersKey, false));
  EXPECT_EQ(Reg.ReadString("Cookie"), "");
  EXPECT_FALSE(Reg.ValueExists("Recent"));
  EXPECT_TRUE(Reg.GetValueNames().empty());
  EXPECT_FALSE(Reg.WriteString("Cookie", "C:\\Cookies"));
  Reg.CloseKey();
  EXPECT_FALSE(std::filesystem::exists(Store.FileName));
}

// A missing group fails to open unless create is asked. Group names also ignore case and the
// trailing separator, and GetValueNames lists only this group's names.
TEST(Settings, SubKeysAreGroupsOfTheFile) {
  TTempStore Store;
  {
    TRegistry Reg;
    EXPECT_FALSE(Reg.OpenKey(std::string(ProgramSettingsKey) + "Extra\\", false));
    ASSERT_TRUE(Reg.OpenKey(std::string(ProgramSettingsKey) + "Extra\\", true));
    EXPECT_TRUE(Reg.WriteString("Name", "Value"));
  }
  EXPECT_NE(Store.Text().find("[Extra]"), std::string::npos) << Store.Text();
  TRegistry Reg;
  ASSERT_TRUE(Reg.OpenKey(std::string(ProgramSettingsKey) + "extra", false));
  EXPECT_EQ(Reg.ReadString("Name"), "Value");
  EXPECT_EQ(Reg.GetValueNames(), std::vector<std::string>{"Name"});
}

TEST(Settings, DrivesGroupGivesLettersWithPaths) {
  TTempStore Store;
  // Only single-letter names with a non-empty path are kept, in file order, with lower case
  // raised: y becomes Y, while XY, 1 and the empty Z are dropped.
  Store.Write("[General]\nWizardOnStartup=NO\n\n[Drives]\nX=/images/stick.img\ny=/dev/sdb1\nXY=/bad\n1=/bad\nZ=\n");
  auto Map = ReadSettingsDriveMap();
  std::vector<std::pair<char, std::string>> Want = {{'X', "/images/stick.img"}, {'Y', "/dev/sdb1"}};
  EXPECT_EQ(Map, Want);
}

// Both a missing file and a file without [Drives] give an empty map.
TEST(Settings, NoDrivesGroupGivesNothing) {
  TTempStore Store;
  EXPECT_TRUE(ReadSettingsDriveMap().empty());
  Store.Write("[General]\nWizardOnStartup=NO\n");
  EXPECT_TRUE(ReadSettingsDriveMap().empty());
}
