// The locale settings the spreadsheet reader works with: separators, date
// and time formats and the names used to write and recognise dates.
//
// The reader never asks the system for them. The program hands in a value
// made from its locale (see tabrune/qtlocale) once at start-up, on the main
// thread, before any workbook is read; tests pin one with TScopedLocale.
// Formats use the reader's date-time format language: d, dd, ddd, dddd for
// days, m, mm, mmm, mmmm for months (minutes after an h), yy, yyyy, h, hh,
// n, nn, s, ss, "AMPM" for the locale's AM/PM texts, quoted literals.
#pragma once

#include <array>
#include <string>

struct LocaleSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  // ";" where the decimal separator is ",", else ",".
  char16_t ListSeparator = u',';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  std::u16string ShortDateFormat = u"m/d/yyyy";
  std::u16string LongDateFormat = u"dddd, mmmm d, yyyy";
  std::u16string ShortTimeFormat = u"h:mm AMPM";
  std::u16string LongTimeFormat = u"h:mm:ss AMPM";
  std::u16string TimeAMString = u"AM";
  std::u16string TimePMString = u"PM";
  // Index 0 is January; day names start with Sunday.
  std::array<std::u16string, 12> ShortMonthNames{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                 u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  std::array<std::u16string, 12> LongMonthNames{u"January", u"February", u"March",     u"April",
                                                u"May",     u"June",     u"July",      u"August",
                                                u"September", u"October", u"November", u"December"};
  std::array<std::u16string, 7> ShortDayNames{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  std::array<std::u16string, 7> LongDayNames{u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                             u"Thursday", u"Friday", u"Saturday"};

  // English (United States): the values above.
  static LocaleSettings EnUS() { return {}; }
  // The list separator that goes with a decimal separator.
  static char16_t ListSeparatorFor(char16_t Decimal) { return Decimal == u',' ? u';' : u','; }

  bool operator==(const LocaleSettings&) const = default;
};

// The settings in force (en-US until the program sets others).
const LocaleSettings& CurrentLocale();
void SetCurrentLocale(const LocaleSettings& Settings);

// Puts settings in force for its lifetime and then restores the previous ones.
class TScopedLocale {
public:
  explicit TScopedLocale(const LocaleSettings& Settings);
  ~TScopedLocale();
  TScopedLocale(const TScopedLocale&) = delete;
  TScopedLocale& operator=(const TScopedLocale&) = delete;

private:
  LocaleSettings FSaved;
};
