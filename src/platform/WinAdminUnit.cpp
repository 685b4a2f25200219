/*
 * Decides whether the current process may read raw volumes. A replacement check set through
 * SetAdministratorCheck and guarded by CheckLock answers first. Otherwise the effective ids, the
 * supplementary groups and the gid of "disk" go to HasRawVolumeRight.
 */
#include "WinAdminUnit.h"

#include <algorithm>
#include <grp.h>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {
std::mutex CheckLock;
std::function<bool()> CheckOverride;
}  // namespace

bool IsWindowsNT() { return true; }

bool HasRawVolumeRight(uid_t EffectiveUser, gid_t EffectiveGroup, const std::vector<gid_t>& Groups,
                       std::optional<gid_t> DiskGroup) {
  if (EffectiveUser == 0) return true;
  // Without a "disk" group on the system, only root passes.
  if (!DiskGroup) return false;
  return EffectiveGroup == *DiskGroup || std::find(Groups.begin(), Groups.end(), *DiskGroup) != Groups.end();
}

bool IsUserAdministrator() {
  {
    std::lock_guard<std::mutex> G(CheckLock);
    if (CheckOverride) return CheckOverride();
  }
  std::vector<gid_t> Groups;
  // The first call only counts the supplementary groups. A failing second call leaves the list
  // empty rather than holding zeroed entries.
  int N = getgroups(0, nullptr);
  if (N > 0) {
    Groups.resize(static_cast<std::size_t>(N));
    N = getgroups(N, Groups.data());
    Groups.resize(N > 0 ? static_cast<std::size_t>(N) : 0);
  }
  std::optional<gid_t> Disk;
  if (const group* G = getgrnam("disk")) Disk = G->gr_gid;
  return HasRawVolumeRight(geteuid(), getegid(), Groups, Disk);
}

void SetAdministratorCheck(std::function<bool()> Check) {
  std::lock_guard<std::mutex> G(CheckLock);
  CheckOverride = std::move(Check);
}

}  // namespace platform
