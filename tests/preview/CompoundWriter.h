// Writes small compound files for tests: crafted streams in a well-formed
// container. (GLib stays in the source file.)
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using TStreamList = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// A compound file at Path whose root storage holds Streams; false on failure.
bool WriteCompoundFile(const std::string& Path, const TStreamList& Streams);
