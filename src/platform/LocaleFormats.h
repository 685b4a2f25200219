// Dates as the user's locale and time zone show them.
#pragma once

#include <cstdint>
#include <string>

#include "SysUtils.h"

namespace platform {

// A FILETIME (100-nanosecond units since 1601-01-01, UTC) as a date-time in
// the local time zone; false when it lies outside the years 1 to 9999.
bool FileTimeToLocalDateTime(std::uint64_t FileTime, TDateTime& Result);

// A date-time in the locale's short date and long time format, without a
// time-zone part (the value is a wall-clock time); empty for a date that
// does not exist.
std::string DateTimeToLocaleText(TDateTime Value);

}  // namespace platform
