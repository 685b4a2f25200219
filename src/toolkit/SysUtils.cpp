/*
 * Converts between calendar fields and TDateTime day counts, and supplies small string helpers. A
 * date becomes a count of days from 0001-01-01 through DayNumber, then is shifted by the count for
 * 1899-12-30 so that TDateTime day zero is that date. DecodeDateTime reverses this by splitting
 * the count into 400-, 100-, 4- and 1-year cycles. Now, the Unix and time_t conversions and
 * DateTimeToISO are built on these encode and decode functions, and DateTimeToISO writes its text
 * through Format.
 */
#include "SysUtils.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <sys/time.h>
#include <vector>

namespace {

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
  static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must be 1 to 12 because it indexes Days directly; TryEncodeDate checks the month before
  // it gets here.
  return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

// Days from 0001-01-01 (proleptic Gregorian) to the date.
std::int64_t DayNumber(int Year, int Month, int Day) {
  std::int64_t Y = Year - 1;
  // Whole days of the years before Year plus their leap days.
  std::int64_t N = Y * 365 + Y / 4 - Y / 100 + Y / 400;
  for (int M = 1; M < Month; ++M) N += DaysInMonth(Year, M);
  return N + Day - 1;
}

// Worked through: Y=1898 gives 692770+474-18+4=693230, the months January to November 1899 add
// 334, and the 30th adds 29, so the value is 693593.
const std::int64_t DayNumber18991230 = DayNumber(1899, 12, 30);

}  // namespace

TDateTime Now() {
  struct timeval Tv;
  gettimeofday(&Tv, nullptr);
  struct tm Tm;
  localtime_r(&Tv.tv_sec, &Tm);
  TDateTime D = 0, T = 0;
  TryEncodeDate(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, D);
  // A leap second (tm_sec 60) is clamped to 59, because TryEncodeTime rejects anything above 59.
  TryEncodeTime(Tm.tm_hour, Tm.tm_min, Tm.tm_sec > 59 ? 59 : Tm.tm_sec, static_cast<int>(Tv.tv_usec / 1000), T);
  return D + T;
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result) {
  // The month is range-checked before DaysInMonth is called, and || stops at the first failure, so
  // Days is never indexed out of range.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
    return false;
  Result = static_cast<double>(DayNumber(Year, Month, Day) - DayNumber18991230);
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999) return false;
  Result = (((Hour * 60.0 + Min) * 60.0 + Sec) * 1000.0 + MSec) / (SecsPerDay * 1000.0);
  return true;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime& Result) {
  TDateTime D, T;
  if (!TryEncodeDate(Year, Month, Day, D) || !TryEncodeTime(Hour, Min, Sec, MSec, T)) return false;
  // For dates before 1899-12-30 the time is subtracted rather than added, so the fraction moves
  // away from zero in the same direction as the day.
  Result = D >= 0 ? D + T : D - T;
  return true;
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec, int& MSec) {
  // Work in whole milliseconds so that rounding never gives 60 seconds.
  std::int64_t Ms = static_cast<std::int64_t>(std::llround(Value * SecsPerDay * 1000.0));
  std::int64_t Days = Ms / 86400000;
  std::int64_t Rest = Ms % 86400000;
  // Turns truncating division into floor division. For example, Ms=-1 first gives Days=0 and
  // Rest=-1, which becomes Rest=86399999 and Days=-1: 23:59:59.999 on 1899-12-29.
  if (Rest < 0) {
    Rest += 86400000;
    --Days;
  }
  std::int64_t N = Days + DayNumber18991230;  // days since 0001-01-01
  std::int64_t Y400 = N / 146097;
  N %= 146097;
  std::int64_t Y100 = N / 36524;
  // Only the last day of a 400-year cycle gives 4 here. N=146096 clamps to 3 and leaves 36524;
  // that then gives Y4=24 and 1460, which clamps Y1 from 4 to 3 and leaves 365. The result is 31
  // December of year 400.
  if (Y100 == 4) Y100 = 3;
  N -= Y100 * 36524;
  std::int64_t Y4 = N / 1461;
  N %= 1461;
  std::int64_t Y1 = N / 365;
  if (Y1 == 4) Y1 = 3;
  N -= Y1 * 365;
  Year = static_cast<int>(Y400 * 400 + Y100 * 100 + Y4 * 4 + Y1 + 1);
  Month = 1;
  while (N >= DaysInMonth(Year, Month)) {
    N -= DaysInMonth(Year, Month);
    ++Month;
  }
  Day = static_cast<int>(N) + 1;
  Hour = static_cast<int>(Rest / 3600000);
  Min = static_cast<int>(Rest / 60000 % 60);
  Sec = static_cast<int>(Rest / 1000 % 60);
  MSec = static_cast<int>(Rest % 1000);
}

std::int64_t DateTimeToUnixLocal(TDateTime Value) {
  // For example, 25569.5 (noon on 1970-01-01) gives 43200.
  return static_cast<std::int64_t>(std::llround((Value - UnixDateDelta) * SecsPerDay));
}

// SecsPerDay is a double, so the division keeps the fraction: 43200 gives 25569.5.
TDateTime UnixLocalToDateTime(std::int64_t Seconds) { return Seconds / SecsPerDay + UnixDateDelta; }

std::time_t DateTimeToTimeT(TDateTime Value) {
  int Y, Mo, D, H, Mi, S, Ms;
  DecodeDateTime(Value, Y, Mo, D, H, Mi, S, Ms);
  struct tm Tm = {};
  Tm.tm_year = Y - 1900;
  Tm.tm_mon = Mo - 1;
  Tm.tm_mday = D;
  Tm.tm_hour = H;
  Tm.tm_min = Mi;
  Tm.tm_sec = S;
  // -1 leaves it to mktime to decide whether daylight saving applies. The milliseconds are
  // dropped.
  Tm.tm_isdst = -1;
  return mktime(&Tm);
}

std::string DateTimeToISO(TDateTime Value) {
  int Y, Mo, D, H, Mi, S, Ms;
  DecodeDateTime(Value, Y, Mo, D, H, Mi, S, Ms);
  return Format("%04d-%02d-%02dT%02d:%02d:%02d", Y, Mo, D, H, Mi, S);
}

std::string Trim(const std::string& S) {
  std::size_t B = 0, E = S.size();
  while (B < E && static_cast<unsigned char>(S[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(S[E - 1]) <= ' ') --E;
  return S.substr(B, E - B);
}

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
  // An empty path becomes "/".
  return !Path.empty() && Path.back() == '/' ? Path : Path + "/";
}

std::string UpperCase(const std::string& S) {
  std::string R = S;
  for (char& C : R)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 32);
  return R;
}

std::string LowerCase(const std::string& S) {
  std::string R = S;
  for (char& C : R)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + 32);
  return R;
}

std::string IntToStr(std::int64_t Value) { return std::to_string(Value); }

void AppendUtf8(std::string& Out, std::uint32_t CodePoint) {
  if (CodePoint < 0x80) {
    // The range decides the byte count: 0xE9 takes two bytes (C3 A9), and 0x20AC takes three (E2
    // 82 AC).
    Out += static_cast<char>(CodePoint);
  } else if (CodePoint < 0x800) {
    Out += static_cast<char>(0xC0 | (CodePoint >> 6));
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  } else if (CodePoint < 0x10000) {
    Out += static_cast<char>(0xE0 | (CodePoint >> 12));
    Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (CodePoint >> 18));
    Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  }
}

std::string Format(const char* Fmt, ...) {
  // Most texts fit a small buffer: format once there, and again only when not.
  char Small[256];
  va_list Args;
  va_start(Args, Fmt);
  va_list Copy;
  // The first vsnprintf uses up Args, so the second pass needs its own copy.
  va_copy(Copy, Args);
  int N = std::vsnprintf(Small, sizeof Small, Fmt, Args);
  va_end(Args);
  std::string R;
  // A negative result (an error) or empty output leaves R empty. For example, 300 characters give
  // N=300, which does not fit in 256, so the text is formatted again into a string resized to 300.
  if (N > 0 && static_cast<std::size_t>(N) < sizeof Small) {
    R.assign(Small, static_cast<std::size_t>(N));
  } else if (N > 0) {
    R.resize(static_cast<std::size_t>(N));
    // The size+1 lets vsnprintf write its terminator into the string's own null slot.
    std::vsnprintf(R.data(), R.size() + 1, Fmt, Copy);
  }
  va_end(Copy);
  return R;
}

std::string ExtractFileExt(const std::string& Name) {
  std::size_t Dot = Name.find_last_of(".\\:");
  // "x.tar.gz" gives ".gz", while "a.b\c" gives "" because the last match is the backslash.
  if (Dot == std::string::npos || Name[Dot] != '.') return std::string();
  return Name.substr(Dot);
}
