#include "LocaleFormats.h"

#include <QDateTime>
#include <QLocale>

#include <ctime>

namespace platform {

namespace {

// The locale's long time format without its time-zone part.
QString TimeFormatWithoutZone(const QString& Format) {
  QString Result;
  bool Quoted = false;
  for (QChar C : Format) {
    if (C == u'\'') Quoted = !Quoted;
    if (!Quoted && C == u't') continue;
    Result += C;
  }
  return Result.trimmed();
}

}  // namespace

bool FileTimeToLocalDateTime(std::uint64_t FileTime, TDateTime& Result) {
  // As the platform converts a file time: the zone's offset from UTC as it
  // is now, whatever the date (durations stored as file times stay whole).
  tzset();
  const std::time_t Now = std::time(nullptr);
  struct tm Local;
  if (!localtime_r(&Now, &Local)) return false;
  constexpr std::int64_t MSecsPerDay = 86400000;
  constexpr std::int64_t DaysFrom1601 = 109205;     // 1601-01-01 to 1899-12-30
  constexpr std::int64_t LastDay = 2958465;         // 9999-12-31
  const std::int64_t MSecs = static_cast<std::int64_t>(FileTime / 10000) + static_cast<std::int64_t>(Local.tm_gmtoff) * 1000;
  if (MSecs < 0 || MSecs / MSecsPerDay - DaysFrom1601 > LastDay) return false;
  // Days and milliseconds apart, so that the time of day stays exact.
  Result = static_cast<double>(MSecs / MSecsPerDay - DaysFrom1601) +
           static_cast<double>(MSecs % MSecsPerDay) / static_cast<double>(MSecsPerDay);
  return true;
}

std::string DateTimeToLocaleText(TDateTime Value) {
  int Year, Month, Day, Hour, Min, Sec, MSec;
  DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
  const QDate Date(Year, Month, Day);
  if (!Date.isValid()) return std::string();
  const QLocale Locale;
  const QString Format =
      Locale.dateFormat(QLocale::ShortFormat) + u' ' + TimeFormatWithoutZone(Locale.timeFormat(QLocale::LongFormat));
  return Locale.toString(QDateTime(Date, QTime(Hour, Min, Sec)), Format).toStdString();
}

}  // namespace platform
