// Whether the user may read volumes directly.
//
// What matters here is the right to read raw volumes: the effective user is
// root, or belongs to the group that owns the block devices ("disk").
#pragma once

#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace platform {

// This platform always has per-user rights, so the check always applies.
bool IsWindowsNT();

// True when the current user may read raw volumes.
bool IsUserAdministrator();

// The rule itself: root, or a member (effective or supplementary group) of the disk group.
bool HasRawVolumeRight(uid_t EffectiveUser, gid_t EffectiveGroup, const std::vector<gid_t>& Groups,
                       std::optional<gid_t> DiskGroup);

// Replaces the check (tests); an empty function restores the real one.
void SetAdministratorCheck(std::function<bool()> Check);

}  // namespace platform
