/*
 * Checks two platform rules. The first is a case table for the raw-volume right: user 0 is
 * expected to get it with or without a disk group, and other users only when their effective or
 * supplementary groups include an existing disk group. The second is the administrator check,
 * which can be replaced by a callable.
 */
#include <gtest/gtest.h>

#include "WinAdminUnit.h"

using namespace platform;

TEST(WinAdmin, RawVolumeRightRule) {
  struct TCase {
    const char* What;
    uid_t User;
    gid_t Group;
    std::vector<gid_t> Groups;
    std::optional<gid_t> Disk;
    bool Want;
  };
  const TCase Cases[] = {
      {"root", 0, 0, {}, 6, true},
      {"root without a disk group", 0, 100, {}, std::nullopt, true},
      {"effective group is disk", 1000, 6, {}, 6, true},
      {"supplementary group disk", 1000, 1000, {24, 6, 100}, 6, true},
      {"ordinary user", 1000, 1000, {24, 100}, 6, false},
      {"no disk group on the system", 1000, 1000, {6}, std::nullopt, false},
  };
  for (const auto& C : Cases) EXPECT_EQ(HasRawVolumeRight(C.User, C.Group, C.Groups, C.Disk), C.Want) << C.What;
}

TEST(WinAdmin, CheckCanBeReplacedAndRestored) {
  EXPECT_TRUE(IsWindowsNT());
  const bool Real = IsUserAdministrator();
  SetAdministratorCheck([] { return false; });
  EXPECT_FALSE(IsUserAdministrator());
  SetAdministratorCheck([] { return true; });
  EXPECT_TRUE(IsUserAdministrator());
  // Passing nullptr is expected to restore the real check, so the result must match the value read
  // before any replacement.
  SetAdministratorCheck(nullptr);
  EXPECT_EQ(IsUserAdministrator(), Real);
}
