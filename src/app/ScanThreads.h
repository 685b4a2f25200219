// The scan thread for a file-system kind.
#pragma once

#include <cstdint>
#include <memory>

#include "BaseScanThreadUnit.h"

// A suspended scan thread: FAT for FsType 2, NTFS for any other value.
std::unique_ptr<TBaseScanThread> CreateScanThread(std::uint8_t FsType);
