// Dates and small string helpers in the form the rest of the program uses.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

constexpr double UnixDateDelta = 25569.0;  // 1970-01-01 as a TDateTime
constexpr double SecsPerDay = 86400.0;

TDateTime Now();
// False when a field is out of range (month 13, day 30 of February, hour 24 ...).
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result);
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime& Result);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec, int& MSec);

// A local date-time as seconds since the epoch (the wall clock read as UTC)
// and back, for turning dates into file times.
std::int64_t DateTimeToUnixLocal(TDateTime Value);
TDateTime UnixLocalToDateTime(std::int64_t Seconds);
// A local date-time to the system's time_t, through the local time zone.
std::time_t DateTimeToTimeT(TDateTime Value);

// "yyyy-mm-ddThh:nn:ss"
std::string DateTimeToISO(TDateTime Value);

std::string Trim(const std::string& S);
// The path with one "/" at its end.
std::string IncludeTrailingPathDelimiter(const std::string& Path);
std::string UpperCase(const std::string& S);  // ASCII letters only
std::string LowerCase(const std::string& S);  // ASCII letters only
std::string IntToStr(std::int64_t Value);
// The extension of a name from its last dot, with the dot; empty without one
// (a dot before the last "\" or ":" does not count).
std::string ExtractFileExt(const std::string& Name);
// Appends the UTF-8 form of a code point (below 0x110000, not a surrogate).
void AppendUtf8(std::string& Out, std::uint32_t CodePoint);
std::string Format(const char* Fmt, ...) __attribute__((format(printf, 1, 2)));
