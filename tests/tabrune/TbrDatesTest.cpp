/*
 * Tests the conversion of text to dates and times, and of dates and times back to text. A table
 * runs TextToDateTime under three locales: en-US, a German one built here, and one that writes
 * times with dots. Each case checks the success flag, which parts were found and the format
 * reported. The value is checked against one built with TryEncodeDate and TryEncodeTime, and a
 * year of 0 in a case stands for the year the test runs in. Further tests check given formats, a
 * scoped locale that is restored after its block, and one fixed moment rendered through many
 * format strings.
 */
#include <gtest/gtest.h>

#include "TbrTestSupport.h"
#include "UTbrBaseUtils.h"

namespace {

LocaleSettings GermanLocale() {
  LocaleSettings L;
  L.DecimalSeparator = u',';
  L.ThousandSeparator = u'.';
  // The list separator is derived from the decimal separator, so it follows the comma chosen here.
  L.ListSeparator = LocaleSettings::ListSeparatorFor(L.DecimalSeparator);
  L.DateSeparator = u'.';
  L.TimeSeparator = u':';
  L.ShortDateFormat = u"dd.mm.yyyy";
  L.LongDateFormat = u"dddd, d. mmmm yyyy";
  L.ShortTimeFormat = u"hh:mm";
  L.LongTimeFormat = u"hh:mm:ss";
  // The AM and PM strings are empty, and every German time case expects a format with no AM/PM
  // part.
  L.TimeAMString = u"";
  L.TimePMString = u"";
  // Index 2 holds the March name with an umlaut, which the "5. März 2004" case relies on.
  L.ShortMonthNames = {u"Jan", u"Feb", u"M\u00e4r", u"Apr", u"Mai", u"Jun", u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"};
  L.LongMonthNames = {u"Januar", u"Februar", u"M\u00e4rz",     u"April",   u"Mai",      u"Juni",
                      u"Juli",   u"August",  u"September", u"Oktober", u"November", u"Dezember"};
  // Day names start with Sunday at index 0.
  L.ShortDayNames = {u"So", u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa"};
  L.LongDayNames = {u"Sonntag", u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag"};
  return L;
}

// A locale that writes times with a dot.
LocaleSettings DotTimeLocale() {
  // Only the time fields change; every other field keeps the default LocaleSettings values, so
  // dates in the Dot cases are read by those defaults.
  LocaleSettings L;
  L.TimeSeparator = u'.';
  L.ShortTimeFormat = u"h.mm";
  return L;
}

// Lives outside the test because the test's local constant Now hides the function Now() there.
int ThisYear() {
  int Y, M, D, H, N, S, Ms;
  DecodeDateTime(Now(), Y, M, D, H, N, S, Ms);
  return Y;
}

}  // namespace

TEST(TbrDates, TextToDateTimeTable) {
  const LocaleSettings US = LocaleSettings::EnUS(), DE = GermanLocale(), Dot = DotTimeLocale();
  // A marker in the Y field only, never a real year in these cases; the loop swaps it for
  // ThisYear().
  const int Now = 0;  // the year: this one
  struct {
    const LocaleSettings* Locale;
    const char16_t* Text;
    bool Ok;
    // The defaults let a failing case list only locale, text and false.
    bool HasDate = false, HasTime = false;
    int Y = 0, M = 0, D = 0, H = 0, N = 0, S = 0;
    const char16_t* Format = u"";
  } Cases[] = {
      // en-US
      {&US, u"3.5", false},
      {&US, u"3/5/2004", true, true, false, 2004, 3, 5, 0, 0, 0, u"m/d/yyyy"},
      {&US, u"10:30", true, false, true, 0, 0, 0, 10, 30, 0, u"h:mm AM/PM"},
      {&US, u"3/5/2004 10:30", true, true, true, 2004, 3, 5, 10, 30, 0, u"m/d/yyyy h:mm AM/PM"},
      {&US, u"10:30:15 3/5/2004", true, true, true, 2004, 3, 5, 10, 30, 15, u"m/d/yyyy h:mm AM/PM"},
      {&US, u"  10:30 pm ", true, false, true, 0, 0, 0, 22, 30, 0, u"h:mm AM/PM"},
      {&US, u"12:05 AM", true, false, true, 0, 0, 0, 0, 5, 0, u"h:mm AM/PM"},
      {&US, u"13:00 PM", false},
      {&US, u"2004-03-05", true, true, false, 2004, 3, 5, 0, 0, 0, u"m/d/yyyy"},
      {&US, u"3-5-04", true, true, false, 2004, 3, 5, 0, 0, 0, u"m/d/yyyy"},
      {&US, u"3/5/99", true, true, false, 1999, 3, 5, 0, 0, 0, u"m/d/yyyy"},
      {&US, u"3/5", true, true, false, Now, 3, 5, 0, 0, 0, u"m/d/yyyy"},
      {&US, u"3/2004", true, true, false, 2004, 3, 1, 0, 0, 0, u"m/d/yyyy"},
      {&US, u"March 5, 2004", false},  // no separator of a date in the text
      {&US, u"Friday, March-5-2004", true, true, false, 2004, 3, 5, 0, 0, 0, u"m/d/yyyy"},
      {&US, u"5-Mar-2004", true, true, false, 2004, 3, 5, 0, 0, 0, u"m/d/yyyy"},
      {&US, u"13/5/2004", false},
      {&US, u"2/30/2004", false},
      {&US, u"25:00", false},
      {&US, u"10:61", false},
      {&US, u"10:", false},
      {&US, u"1.2", false},
      {&US, u"1.2.3", false},
      {&US, u"5", false},
      {&US, u"", false},
      {&US, u"abc", false},
      {&US, u"-3/5/2004", false},
      {&US, u"3//5/2004", false},
      {&US, u"3/5/2004/", false},
      {&US, u"12/30/1899", false},  // day 0: no date part
      {&US, u"3 5 2004", false},
      // de-DE
      {&DE, u"3.5", true, true, false, Now, 5, 3, 0, 0, 0, u"dd.mm.yyyy"},
      {&DE, u"3.5.", true, true, false, Now, 5, 3, 0, 0, 0, u"dd.mm.yyyy"},
      {&DE, u"3/5/2004", true, true, false, 2004, 5, 3, 0, 0, 0, u"dd.mm.yyyy"},
      {&DE, u"10:30", true, false, true, 0, 0, 0, 10, 30, 0, u"hh:mm"},
      {&DE, u"3.5.2004 10:30", true, true, true, 2004, 5, 3, 10, 30, 0, u"dd.mm.yyyy hh:mm"},
      {&DE, u"1.2.3", true, true, false, 2003, 2, 1, 0, 0, 0, u"dd.mm.yyyy"},
      {&DE, u"5. M\u00e4rz 2004", true, true, false, 2004, 3, 5, 0, 0, 0, u"dd.mm.yyyy"},
      {&DE, u"3,5", false},
      // times written with dots
      {&Dot, u"10:30", true, false, true, 0, 0, 0, 10, 30, 0, u"h.mm"},
      {&Dot, u"1.2", false},
      {&Dot, u"1.2.3", false},
  };
  for (const auto& C : Cases) {
    // Each failure is labelled with the text and locale name, found by comparing the pointer with
    // the local DE and Dot.
    SCOPED_TRACE(WideToUtf8(C.Text) + (C.Locale == &DE ? " (de-DE)" : C.Locale == &Dot ? " (dot)" : " (en-US)"));
    TDateTime Value = -1;
    // Sentinel: a failed parse must leave Format untouched, which the check in the failure branch
    // confirms.
    std::u16string Format = u"unchanged";
    bool HasTime = false, HasDate = false;
    bool Ok = TextToDateTime(C.Text, Value, Format, u"", u"", HasTime, HasDate, *C.Locale);
    // ASSERT ends the whole test at the first case with the wrong success flag.
    ASSERT_EQ(Ok, C.Ok);
    if (!Ok) {
      EXPECT_EQ(Format, u"unchanged");
      continue;
    }
    EXPECT_EQ(HasDate, C.HasDate);
    EXPECT_EQ(HasTime, C.HasTime);
    EXPECT_EQ(WideToUtf8(Format), WideToUtf8(C.Format));
    // Expected stays 0 for a time-only case, so the value must be the fraction of the day alone;
    // "10:30" gives 10.5 / 24 = 0.4375.
    TDateTime Expected = 0, Time = 0;
    if (C.HasDate) {
      ASSERT_TRUE(TryEncodeDate(C.Y == Now ? ThisYear() : C.Y, C.M, C.D, Expected));
    }
    // Always encoded; date-only cases carry H, N and S of 0, so Time is 0.
    ASSERT_TRUE(TryEncodeTime(C.H, C.N, C.S, 0, Time));
    // 1e-9 of a day is about 86 microseconds, well under the millisecond the values could differ
    // by.
    EXPECT_NEAR(Value, Expected + Time, 1e-9);
  }
}

TEST(TbrDates, GivenFormatsAndTheLocaleInForce) {
  TDateTime V;
  std::u16string F;
  bool HasTime, HasDate;
  // The overload without a locale uses the current one. The given date and time formats are joined
  // with a space, and "ampm" is reported as "AM/PM".
  ASSERT_TRUE(TextToDateTime(u"3/5/2004 9:15", V, F, u"yyyy-mm-dd", u"h:mm ampm", HasTime, HasDate));
  EXPECT_EQ(F, u"yyyy-mm-dd h:mm AM/PM");
  {
    // The German locale is current only inside this block.
    TScopedLocale German(GermanLocale());
    ASSERT_TRUE(TextToDateTime(u"3.5.2004", V, F, u"", u"", HasTime, HasDate));
    EXPECT_EQ(F, u"dd.mm.yyyy");
  }
  EXPECT_EQ(CurrentLocale(), LocaleSettings::EnUS());
  // Back under en-US, a dot is not a date separator, so the same text fails.
  EXPECT_FALSE(TextToDateTime(u"3.5.2004", V, F, u"", u"", HasTime, HasDate));
}

TEST(TbrDates, DateTimeToText) {
  TDateTime V;
  // The 45 is milliseconds, which "zzz" shows as 045.
  ASSERT_TRUE(TryEncodeDateTime(2004, 3, 5, 22, 7, 9, 45, V));
  const LocaleSettings US = LocaleSettings::EnUS(), DE = GermanLocale();
  struct {
    const LocaleSettings* Locale;
    const char16_t* Format;
    const char16_t* Expected;
  } Cases[] = {
      {&US, u"yyyy-mm-dd hh:nn:ss.zzz", u"2004-03-05 22:07:09.045"},
      {&US, u"m/d/yy", u"3/5/04"},
      {&US, u"dddd, mmmm d, yyyy", u"Friday, March 5, 2004"},
      {&US, u"ddd mmm", u"Fri Mar"},
      {&US, u"h:mm AM/PM", u"10:07 PM"},
      {&US, u"h:mm am/pm", u"10:07 pm"},
      {&US, u"hh:mm a/p", u"10:07 p"},
      {&US, u"h:mm:ss AMPM", u"10:07:09 PM"},
      {&US, u"h:mm", u"22:07"},
      {&US, u"ddddd", u"3/5/2004"},
      {&US, u"dddddd", u"Friday, March 5, 2004"},
      {&US, u"c", u"3/5/2004 10:07:09 PM"},
      {&US, u"t|tt", u"10:07 PM|10:07:09 PM"},
      {&US, u"\"day\" d 'of' m", u"day 5 of 3"},
      {&DE, u"dd/mm/yyyy hh:mm", u"05.03.2004 22:07"},
      {&DE, u"dddd, d. mmmm yyyy", u"Freitag, 5. M\u00e4rz 2004"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(WideToUtf8(DateTimeToText(C.Format, V, *C.Locale)), WideToUtf8(C.Expected)) << WideToUtf8(C.Format);
  // 38051.0 has no fraction, so "c" drops the time part; this overload uses the current locale.
  EXPECT_EQ(DateTimeToText(u"c", 38051.0), u"3/5/2004") << "no time part";
  // 1e300 lies beyond the calendar, giving empty text.
  EXPECT_EQ(DateTimeToText(u"d", 1e300), u"") << "out of the calendar";
}
