// Where recovered files may go.
//
// A destination is a folder path; it has no drive letter. What matters about
// it is the file system it would be written to, which is the file system of
// its nearest existing folder: the path itself when it is a folder, else the
// closest folder above it that exists (the rest is created on the way).
//
// A drive letter stands for a block device or an image file (Volumes.h).
// A destination lies on the same volume as a drive
//  - for a block device: when the device of its file system is that device,
//    a partition of it, or a device stacked on one of those (a device-mapper
//    or RAID device listing it among its slaves, through /sys/dev/block);
//  - for an image file: when it lies on the file system that holds the image
//    file (the same st_dev). Writing there leaves the image whole, but an
//    image is often kept on the disk it was copied from, whose free space
//    still holds what is to be recovered; the user is warned and may go on.
// File systems without a device of their own (btrfs subvolumes and the like)
// are taken as the block device their mount names as its source in
// /proc/self/mountinfo.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The nearest existing folder of a path, made absolute and without "." and
// ".." steps; empty when the path is empty or the first entry that exists on
// the way up is not a folder (a file stands in the way).
std::string NearestExistingFolder(const std::string& Path);

// Bytes free for the user on the file system of the path's nearest existing
// folder; -1 when there is no such folder or its file system cannot be asked.
std::int64_t GetPathFreeBytes(const std::string& Path);

// True when files can be created at the path: its nearest existing folder
// exists, the user may create entries in it, and its file system has at
// least one byte free.
bool IsPathWritable(const std::string& Path);

// True when the path's nearest existing folder is on a network file system
// (NFS, SMB/CIFS, 9p, AFS, Ceph, Coda, a FUSE mount of sshfs or the like).
bool IsNetworkPath(const std::string& Path);

// True when the path lies on the volume the drive letter stands for (see
// above); false when the letter stands for nothing or the path has no
// existing folder.
bool IsPathOnDrive(const std::string& Path, char DriveLetter);

// The text that describes a drive in the list of drives: the device or
// image file the letter stands for; empty when it stands for nothing.
std::string GetDriveDescription(char DriveLetter);

// ---- Linux details, open for tests.

struct TDeviceNumber {
  unsigned Major = 0;
  unsigned Minor = 0;
};
// True when the block device Device is Disk, a partition of it, or stacked
// on one of those, as /sys/dev/block tells.
bool IsBlockDeviceOn(TDeviceNumber Device, TDeviceNumber Disk);
// Where /sys/dev/block and /proc/self/mountinfo are read from.
void SetSysDevBlockRoot(const std::string& Root);
void SetMountInfoPath(const std::string& Path);

}  // namespace platform
