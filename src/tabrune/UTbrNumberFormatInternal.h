// What the number formatter lets its tests see of its work; no part of its
// interface (UTbrNumberFormat.h).
#pragma once

#include <cstdint>

namespace tbrformat {

// The characters of format text looked at ahead of where the renderer's
// walks stood (searches for a closing character, lengths of runs), on this
// thread since it started: the work that grows with a format's length, for
// tests to compare between formats. Each search or run adds its length once.
std::uint64_t CharsScannedAhead();

}  // namespace tbrformat
