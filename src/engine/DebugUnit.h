#pragma once

#include <string>

// Sink for the engine's trace lines ("Scan Range = [%d, %d]" and the like).
// Nothing it receives reaches the user, a file or the screen.
inline void DebugLog(const std::string&) {}
