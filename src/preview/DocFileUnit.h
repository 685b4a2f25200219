// Named streams of compound files for the Word and property viewers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CompoundFile.h"

// When FileName is a compound file, copies its root stream StreamName whole
// into Dest; true on success (Dest is empty otherwise).
bool ReadStorageStream(const std::string& FileName, const std::string& StreamName, std::vector<std::uint8_t>& Dest);

// Opens FileName as a compound file and its root stream StreamName, read-only,
// without copying; false (and nothing open) when either cannot be opened.
bool OpenStorageStream(const std::string& FileName, const std::string& StreamName,
                       std::unique_ptr<platform::TCompoundFile>& Storage,
                       std::unique_ptr<platform::TCompoundStream>& Stream);
