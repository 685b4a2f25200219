#pragma once

namespace platform {
// The local zone's standard-time bias in minutes, as UTC minus local time
// (west of Greenwich positive). Daylight saving is not taken into account.
int StandardTimeBiasMinutes();
}  // namespace platform
