// Files and folders created below a destination folder so that nothing lands
// outside it.
//
// Names of recovered files and folders come from a scanned volume or from a
// file image, and anyone can craft either. A target is therefore given as a
// destination folder (Root, chosen by the user: it may itself be reached
// through a symbolic link) and a path below it. The path must lie inside Root
// by its text (no "." or ".." steps); below Root every folder is entered with
// openat and O_NOFOLLOW, so a symbolic link planted inside the destination
// never leads out of it, and the file itself is opened with O_NOFOLLOW.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The steps of Path below Root; none when Path is not inside Root by its
// text: it does not begin with Root, or one of its steps below Root is "."
// or "..". Repeated separators count as one; Root itself gives no steps.
std::optional<std::vector<std::string>> StepsBelow(const std::string& Root, const std::string& Path);

// Creates the folder Path below Root with every missing folder on the way.
// True when Path then is a folder reached from Root without a symbolic link.
bool ForceFoldersBelow(const std::string& Root, const std::string& Path);

// Whether the folder Path below Root can be reached from Root without a
// symbolic link.
bool FolderExistsBelow(const std::string& Root, const std::string& Path);

// Creates or truncates the file Path below Root for writing and returns its
// descriptor (the caller closes it). Refused (EFCreateError, with the
// reason): a path outside Root, a missing folder or a symbolic link on the
// way, a symbolic link or anything but a regular file at the target, and any
// of the files in Protected (compared by device and inode: the volume being
// read, an image being read from).
int CreateFileBelow(const std::string& Root, const std::string& Path, const std::vector<std::string>& Protected);

// Sets the access and modification times of the file Path below Root, not
// following a symbolic link; false when that failed.
bool SetFileTimeBelow(const std::string& Root, const std::string& Path, std::time_t Time);

// Removes the regular file Path below Root (never a symbolic link or what it
// points to, nor anything reached through one); false when nothing was removed.
bool RemoveFileBelow(const std::string& Root, const std::string& Path);

// Whether anything is at Path (a dangling symbolic link counts).
bool PathEntryExists(const std::string& Path);

// Whether Path names one of the files in Protected (the same device and
// inode, symbolic links followed).
bool IsProtectedFile(const std::string& Path, const std::vector<std::string>& Protected);

}  // namespace platform
