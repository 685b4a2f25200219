// Number formats: the rules of sections, dates, times and digit patterns,
// and a grid of formats x values as LibreOffice shows them.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "TbrWorkbookFixture.h"
#include "UTbrNumberFormat.h"
#include "UTbrNumberFormatInternal.h"
#include "UTbrValueText.h"
#include "UXlsFormats.h"
#include "UXlsFormulaParser.h"

using namespace tbrtest;

namespace {

constexpr int NoColor = 0x123456;

std::string Shown(const TVariant& V, std::u16string_view Format, int* ColorOut = nullptr, bool Date1904 = false) {
  int Color = NoColor;
  std::string S = WideToUtf8(XlsFormatValue(V, Format, Color, Date1904, LocaleSettings::EnUS()));
  if (ColorOut) *ColorOut = Color;
  return S;
}

}  // namespace

TEST(TbrNumberFormat, Sections) {
  int Color;
  EXPECT_EQ(Shown(TVariant(1234.5), u"#,##0.00"), "1,234.50");
  EXPECT_EQ(Shown(TVariant(-1234.5), u"#,##0.00;[Red]-#,##0.00", &Color), "-1,234.50");
  EXPECT_EQ(Color, FormatColorRed);
  EXPECT_EQ(Shown(TVariant(-1234.5), u"#,##0.00", &Color), "-1,234.50");
  EXPECT_EQ(Color, NoColor);
  EXPECT_EQ(Shown(TVariant(0.0), u"0.00;-0.00;\"zero\""), "zero");
  EXPECT_EQ(Shown(TVariant(0.0), u"0.00;-0.00"), "0.00");
  EXPECT_EQ(Shown(TVariant(0.0), u"0;-0;;@"), "");
  EXPECT_EQ(Shown(TVariant(-3.0), u"0;"), "");
  // ";" inside quotes and after escapes does not split.
  EXPECT_EQ(Shown(TVariant(5.0), u"\"a;b\"0\\;"), "a;b5;");
  EXPECT_EQ(Shown(TVariant(-5.0), u"\"a;b\"0;(0)"), "(5)");
  // The minus sign leads the section; a section that cannot be shown gives
  // the value's own text, sign and all.
  EXPECT_EQ(Shown(TVariant(-5.0), u"\"Total: \"0"), "-Total: 5");
  EXPECT_EQ(Shown(TVariant(-5.0), u"0;# ?/?"), "-5");
  // A negative section of General alone shows the value without its sign.
  EXPECT_EQ(Shown(TVariant(-5.5), u"0.00;General"), "5.5");
  EXPECT_EQ(Shown(TVariant(-5.5), u"0.00;[Red]General", &Color), "5.5");
  EXPECT_EQ(Color, FormatColorRed);
  EXPECT_EQ(Shown(TVariant(-5.5), u"0.00;general;\"z\""), "5.5");
  EXPECT_EQ(Shown(TVariant(-5.5), u"General;[Red]-General"), "-5.5");
  EXPECT_EQ(Shown(TVariant(-3.0), u"0;[<-1]General"), "3");
  EXPECT_EQ(Shown(TVariant(5.5), u"0.00;General"), "5.50");
  EXPECT_EQ(Shown(TVariant(0.5), u"# ?/?"), "0.5");
  EXPECT_EQ(Shown(TVariant(45.0), u"General"), "45");
  EXPECT_EQ(Shown(TVariant(45.0), u""), "45");
  EXPECT_EQ(Shown(TVariant(-0.001), u"0"), "0") << "no minus before a zero";
  EXPECT_EQ(Shown(TVariant(true), u"0.00"), "TRUE");
  EXPECT_EQ(Shown(TVariant(false), u""), "FALSE");
  EXPECT_EQ(Shown(TVariant(), u"0.00"), "");
  // Colours by name, in the exact letter case.
  EXPECT_EQ(Shown(TVariant(1.0), u"[Blue]0", &Color), "1");
  EXPECT_EQ(Color, 0xFF0000);
  EXPECT_EQ(Shown(TVariant(1.0), u"[blue]0", &Color), "1");
  EXPECT_EQ(Color, NoColor);
}

TEST(TbrNumberFormat, Texts) {
  EXPECT_EQ(Shown(TVariant(u"abc"), u"0;0;0;\"<\"@\">\""), "<abc>");
  EXPECT_EQ(Shown(TVariant(u"abc"), u"0;0;0;\u00AB@\u00BB"), "\u00ABabc\u00BB");
  EXPECT_EQ(Shown(TVariant(u"abc"), u"0.00"), "abc");
  EXPECT_EQ(Shown(TVariant(u"abc"), u"\"[\"@\"]\" @"), "[abc] abc");
  EXPECT_EQ(Shown(TVariant(u"abc"), u"[Red]@_)"), "abc ");
  EXPECT_EQ(Shown(TVariant(u"abc"), u"@ 0"), "abc") << "a text section that holds a digit shows the text";
}

TEST(TbrNumberFormat, Digits) {
  struct TCase {
    double Value;
    const char16_t* Format;
    const char* Text;
  } Cases[] = {
      {0.125, u"0.0%", "12.5%"},     {2.5, u"0", "3"},          {-2.5, u"0", "-3"},
      {1.005, u"0.00", "1.01"},      {0.5, u"#.##", ".5"},      {45, u"#.##", "45"},
      {0, u"#", ""},                 {5, u"000", "005"},        {1234567, u"#,##0", "1,234,567"},
      {1234567, u"0,", "1235"},      {1234567, u"0.0,,", "1.2"}, {1234.5, u"0.00E+00", "1.23E+03"},
      {0.5, u"##0.0E+0", "500.0E-3"}, {0.00012, u"0.0E-0", "1.2E-4"}, {12345, u"0.0E-0", "1.2E4"},
      {9.99, u"0.0E+0", "1.0E+1"},   {123456789, u"00-000-0000", "12-345-6789"}, {1e20, u"0", "100000000000000000000"},
      {5, u"$#,##0.00_);($#,##0.00)", "$5.00 "}, {-5, u"$#,##0.00_);($#,##0.00)", "($5.00)"},
      {12.5, u"0.0 \"kg\"", "12.5 kg"}, {7, u"[$\u20AC-407] 0", "\u20AC 7"}, {7, u"*-0", "-7"},
      // A pattern that begins with its decimal point (LibreOffice: 45.6).
      {45.61911, u".0", "45.6"},     {45.61911, u".00", "45.62"}, {0.5, u".0", ".5"},
      {-45.61911, u"\"x\".0#", "-x45.62"}, {45.61911, u"0;.0", "46"}, {-45.61911, u"0;.0", "45.6"},
      // Characters beyond ASCII mean nothing in a format and show as written.
      {1509927.84, u"#,##0.00 \u20AC;-#,##0.00 \u20AC", "1,509,927.84 \u20AC"},
      {-3.5, u"#,##0.00 \u20AC;-#,##0.00 \u20AC", "-3.50 \u20AC"},
      {-0.5, u"\u00A3#,##0.00;[Red]-\u00A3#,##0.00", "-\u00A30.50"}, {1509927.84, u"\u00A5#,##0", "\u00A51,509,928"},
      {-4, u"0.0\u00B0", "-4.0\u00B0"},   {7, u"#,##0 \u20BD", "7 \u20BD"},  {7, u"0\u00A0\u00B4", "7\u00A0\u00B4"},
      {7, u"\u041E\u0441\u043D\u043E\u0432\u043D\u043E\u0439", "\u041E\u0441\u043D\u043E\u0432\u043D\u043E\u0439"},
      {7, u"0 \U0001F600", "7 \U0001F600"},
      // An ASCII letter that is no code still makes the section General.
      {7, u"G/\u6A19\u6E96", "7"},  {7, u"Est\u00E1ndar", "7"}, {7.25, u"0 x \u20AC", "7.25"},
      // Every "%" neither quoted nor escaped multiplies, wherever it stands.
      {0.25, u"0 %", "25 %"},       {0.25, u"#,##0.00 %", "25.00 %"}, {0.25, u"0\\ %", "25 %"},
      {0.25, u"0.00_)%", "25.00 %"}, {0.25, u"0\" \"%", "25 %"},      {-0.25, u"0 %;-0 %", "-25 %"},
      {0.25, u"% 0", "% 25"},       {0.25, u"0 %%", "2500 %%"},      {0.25, u"0%", "25%"},
      {1.5, u"\"%\"0", "%2"},       {1.5, u"0\"%\"", "2%"},          {1.5, u"\\%0", "%2"},
      {1.5, u"0_%", "2 "},          {1.5, u"[$%-409]0", "%2"},
      // Neither "%" nor a comma scales a number in scientific notation (as
      // Gnumeric shows them): the exponent takes its size.
      {0.25, u"0.0E+00 %", "2.5E-01 %"}, {0.25, u"0E+00%", "3E-01%"}, {-5, u"0.00E+00\" \"%", "-5.00E+00 %"},
      {1234567, u"0,E+00", "1E+06"},    {1234567, u"0.0E+00,", "1.2E+06"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Shown(TVariant(C.Value), C.Format), C.Text) << WideToUtf8(C.Format);
  LocaleSettings De = LocaleSettings::EnUS();
  De.DecimalSeparator = u',';
  De.ThousandSeparator = u'.';
  int Color = 0;
  EXPECT_EQ(XlsFormatValue(TVariant(1234.5), u"#,##0.00", Color, false, De), u"1.234,50");
}

// Units written beside the digits: the number's text takes no date or time
// from its own value. A lone C is a letter, as spreadsheets read it; ":"
// and "/" are shown as written; a section whose digits meet any other date
// or time code, a "/" between digits (a fraction) or a C beside a "/"
// shows the value's plain text, as LibreOffice shows most of them.
TEST(TbrNumberFormat, UnitsBesideDigits) {
  struct TCase {
    double Value;
    const char16_t* Format;
    const char* Text;
  } Cases[] = {
      {4, u"0.0 \u00B0C", "4.0 \u00B0C"},
      {-1.5, u"0 \u00B0C", "-2 \u00B0C"},
      {1234.5, u"#,##0.0\u00B0C;-#,##0.0\u00B0C", "1,234.5\u00B0C"},
      {-1.5, u"#,##0.0\u00B0C;-#,##0.0\u00B0C", "-1.5\u00B0C"},
      {4, u"0 C", "4 C"},
      {-1.5, u"C 0", "-C 2"},
      {4, u"0.0E+0 C", "4.0E+0 C"},
      {4, u"0 m\u00B2", "4"},
      {1234.5, u"0.00 \u20AC/h", "1234.5"},
      {4, u"0 \u20AC/t", "4"},
      {4, u"0 t", "4"},
      {4, u"0 cc", "4"},
      {4, u"0 h", "4"},
      {4, u"0 d", "4"},
      {-1.5, u"0 AM/PM", "-1.5"},
      {4, u"0 A/P", "4"},
      {4, u"0.0E+00 m", "4"},
      {4, u"0 [h]", "4"},
      {4, u"[ss].00", "4"},
      {4, u"yyyy 0", "4"},
      {4, u"ss.00 0", "4"},
      {4, u"0 \u00B0C/W", "4"},
      {1234.5, u"0/0", "1234.5"},
      {1234.5, u"00:00", "12:35"},
      {4, u"00:00", "00:04"},
      {-1.5, u"0:00 C", "-0:02 C"},
      {4, u"0 \"km\"/\"h\"", "4 km/h"},
      {4, u"0 \"h\"", "4 h"},
      {4, u"0\\h", "4h"},
      {4, u"0.0E+00 \"m\"", "4.0E+00 m"},
      {4, u"[$\u20AC-407] #,##0.00", "\u20AC 4.00"},
      {1234.5, u"#,##0 [$DM]", "1,235 DM"},
      // Without digits a section is a date or time: its seconds' fraction too.
      {4, u"[h]:mm:ss.00", "96:00:00.00"},
      {-1.5, u"[h]:mm:ss.00", "-36:00:00.00"},
      {1.0 / 86400 * 90.3, u"mm:ss.0", "01:30.3"},
      {4, u"C", "1/3/1900"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Shown(TVariant(C.Value), C.Format), C.Text) << WideToUtf8(C.Format) << " " << C.Value;
  int Color = 0;
  bool HasDate = true, HasTime = true;
  XlsFormatValue(TVariant(4.0), u"0.0 \u00B0C", Color, HasDate, HasTime);
  EXPECT_FALSE(HasDate || HasTime);
}

TEST(TbrNumberFormat, DatesAndTimes) {
  struct TCase {
    double Value;
    const char16_t* Format;
    const char* Text;
  } Cases[] = {
      {0.5, u"hh:mm", "12:00"},
      {0.5, u"mm:ss", "00:00"},  // m before s is the minute
      {38051.75, u"h:mm AM/PM", "6:00 PM"},
      {38051.75, u"h:mm:ss AM/PM", "6:00:00 PM"},
      {38051.25, u"hh:mm am/pm", "06:00 AM"},
      {38051.75, u"h:mm A/P", "6:00 P"},
      {38051.75, u"h:mm a/p", "6:00 p"},
      {0.0, u"h AM/PM", "12 AM"},
      {38051.75, u"yyyy-mm-dd hh:mm:ss", "2004-03-05 18:00:00"},
      {38051.75, u"d-mmm-yy", "5-Mar-04"},
      {38051.75, u"dddd, mmmm d", "Friday, March 5"},
      {38051.75, u"mmmmm", "M"},
      {38051.75, u"m/d/yyyy", "3/5/2004"},
      {38051.5, u"h:m", "12:0"},
      {38051.75, u"ddddd", "3/5/2004"},
      {38051.75, u"c", "3/5/2004 6:00:00 PM"},
      {38051.0, u"c", "3/5/2004"},
      {38051.75, u"t", "6:00 PM"},
      {1.75, u"[h]:mm:ss", "42:00:00"},
      {-1.75, u"[h]:mm", "-42:00"},
      {0.5, u"[mm]:ss", "720:00"},
      {0.5, u"[ss]", "43200"},
      {1.0 / 86400 * 1.25, u"ss.00", "01.25"},
      {1.0 / 86400 * 59.999, u"hh:mm:ss", "00:00:59"},  // to the millisecond, then cut
      {1.0 / 3, u"hh:mm:ss", "08:00:00"},
      {-0.5, u"m/d/yyyy h:mm", "12/29/1899 12:00"},
      {60, u"m/d/yyyy", "2/28/1900"},
      {2958465.99, u"yyyy", "9999"},
      {2958466, u"yyyy", "2958466"},
      {38051.75, u"[$-409]h:mm", "18:00"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Shown(TVariant(C.Value), C.Format), C.Text) << WideToUtf8(C.Format) << " " << C.Value;
  // The 1904 date system counts from 1 January 1904; a date value is a date.
  EXPECT_EQ(Shown(TVariant(0.0), u"yyyy-mm-dd", nullptr, true), "1904-01-01");
  EXPECT_EQ(Shown(TVariant::Date(0.0), u"yyyy-mm-dd", nullptr, true), "1899-12-30");
  // Date values.
  EXPECT_EQ(Shown(TVariant::Date(-1), u"yyyy;yyyy"), "###################");
  EXPECT_EQ(Shown(TVariant::Date(38051), u"[$-F800]"), "Friday, March 5, 2004");
  EXPECT_EQ(Shown(TVariant(38051.75), u"[$-F400]"), "6:00:00 PM");
  EXPECT_EQ(Shown(TVariant(38051.0), u"[$-f800]dddd, mmmm dd, yyyy;0"), "Friday, March 5, 2004");
  // Only in the section the value is shown in, which shows the value it
  // is given.
  EXPECT_EQ(Shown(TVariant(38051.75), u"0;[$-F400]h:mm:ss AM/PM"), "38052");
  EXPECT_EQ(Shown(TVariant(-0.75), u"0;[$-F400]h:mm:ss AM/PM"), "6:00:00 PM");
  EXPECT_EQ(Shown(TVariant(-5.0), u"[$-F800]dddd, mmmm dd, yyyy;0"), "5");
  EXPECT_EQ(Shown(TVariant(0.0), u"[$-F800]dddd, mmmm dd, yyyy;0;\"z\""), "z");
  EXPECT_EQ(Shown(TVariant(1.5), u"0.00;0.00;0.00;[$-F800]@"), "1.50");
  // Quoted or escaped they are text.
  EXPECT_EQ(Shown(TVariant(5.0), u"0.00 \"[$-F800]\""), "5.00 [$-F800]");
  EXPECT_EQ(Shown(TVariant(5.0), u"0.00 \"[$-F400]\""), "5.00 [$-F400]");
  // Escaped, the bracket is no code either (the F in it is none: plain text).
  EXPECT_EQ(Shown(TVariant(5.0), u"0.00 \\[$-F800]"), "5");
  // What the section used.
  int Color = 0;
  bool HasDate, HasTime;
  XlsFormatValue(TVariant(1.5), u"h:mm", Color, HasDate, HasTime);
  EXPECT_FALSE(HasDate);
  EXPECT_TRUE(HasTime);
  XlsFormatValue(TVariant(1.5), u"d-mmm", Color, HasDate, HasTime);
  EXPECT_TRUE(HasDate);
  EXPECT_FALSE(HasTime);
  XlsFormatValue(TVariant(1.5), u"0.00", Color, HasDate, HasTime);
  EXPECT_FALSE(HasDate || HasTime);
  // The locale's names and separators.
  LocaleSettings De = LocaleSettings::EnUS();
  De.DateSeparator = u'.';
  De.TimeSeparator = u'.';
  De.ShortMonthNames[2] = u"M\u00E4r";
  EXPECT_EQ(XlsFormatValue(TVariant(38051.75), u"dd/mm/yyyy hh:mm mmm", Color, false, De), u"05.03.2004 18.00 M\u00E4r");
}

// Elapsed parts count the value itself in either date system; dates move
// by the 1904 system's 1,462 days, times of day do not.
TEST(TbrNumberFormat, ElapsedInBothDateSystems) {
  struct TCase {
    double Value;
    const char16_t* Format;
    const char* In1900;
    const char* In1904;
  } Cases[] = {
      {10.632060185185185, u"[hh]:mm:ss", "255:10:10", "255:10:10"},
      {1.75, u"[h]:mm:ss", "42:00:00", "42:00:00"},
      {-1.75, u"[h]:mm", "-42:00", "-42:00"},
      {-1.75, u"[h]:mm;\\-[h]\\h", "-42h", "-42h"},
      {0.5, u"[mm]:ss", "720:00", "720:00"},
      {1.0 / 86400 * 90.25, u"[mm]:ss.00", "01:30.25", "01:30.25"},
      {0.5, u"[ss]", "43200", "43200"},
      {2.5, u"[s]\" s\"", "216000 s", "216000 s"},
      {38051.75, u"yyyy-mm-dd hh:mm:ss", "2004-03-05 18:00:00", "2008-03-06 18:00:00"},
      {38051.75, u"m/d/yyyy h:mm AM/PM", "3/5/2004 6:00 PM", "3/6/2008 6:00 PM"},
      {-0.5, u"m/d/yyyy h:mm", "12/29/1899 12:00", "12/31/1903 12:00"},
      // A date beside an elapsed part: the date moves, the elapsed part does not.
      {10.632060185185185, u"yyyy-mm-dd [h]:mm", "1900-01-09 255:10", "1904-01-11 255:10"},
      {1.75, u"d \"days\" [h] \"hours\"", "31 days 42 hours", "2 days 42 hours"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(Shown(TVariant(C.Value), C.Format, nullptr, false), C.In1900) << WideToUtf8(C.Format) << " " << C.Value;
    EXPECT_EQ(Shown(TVariant(C.Value), C.Format, nullptr, true), C.In1904) << WideToUtf8(C.Format) << " " << C.Value << " (1904)";
  }
}

// Sections that carry a condition, and those that take the values their
// place implies: the first whose condition holds, else the last when it has
// none written; a negative value keeps its sign, before digits or text
// alone, unless the conditions tried drop it. As Gnumeric shows them.
TEST(TbrNumberFormat, ConditionalSections) {
  const char16_t* Thousands = u"[>999999]#,,\"M\";[>999]#,\"K\";#";
  const char16_t* Thousands3 = u"[>999999]#.000,,\"M\";[>999]#.000,\"K\";#.000";
  constexpr int Unchanged = NoColor;
  struct TCase {
    double Value;
    const char16_t* Format;
    const char* Text;
    int Color;
  } Cases[] = {
      {1.02, Thousands, "1", Unchanged},
      {1021.02, Thousands, "1K", Unchanged},
      {1234567, Thousands, "1M", Unchanged},
      {999, Thousands, "999", Unchanged},
      {1000, Thousands, "1K", Unchanged},
      {999999, Thousands, "1000K", Unchanged},
      {1000000, Thousands, "1M", Unchanged},
      {0, Thousands, "", Unchanged},
      {-5, Thousands, "-5", Unchanged},
      {-1021.02, Thousands, "-1021", Unchanged},
      {-1234567, Thousands, "-1234567", Unchanged},
      {1.02, Thousands3, "1.020", Unchanged},
      {1021.02, Thousands3, "1.021K", Unchanged},
      {1234567, Thousands3, "1.235M", Unchanged},
      {999, Thousands3, "999.000", Unchanged},
      {1000, Thousands3, "1.000K", Unchanged},
      {999999, Thousands3, "999.999K", Unchanged},
      {1000000, Thousands3, "1.000M", Unchanged},
      {0, Thousands3, ".000", Unchanged},
      {-1.02, Thousands3, "-1.020", Unchanged},
      {-1234567, Thousands3, "-1234567.000", Unchanged},
      // One conditional section: the second takes every other value, sign and all.
      {-5, u"[>999]#,\"K\";#", "-5", Unchanged},
      // A section only negatives reach writes its own sign.
      {-5, u"[<0]\"neg\";0", "neg", Unchanged},
      {5, u"[<0]\"neg\";0", "5", Unchanged},
      {-5, u"[<0](0);0", "(5)", Unchanged},
      {-5, u"[>=0]0.00;(0.00)", "(5.00)", Unchanged},
      {0, u"[>=0]0.00;(0.00)", "0.00", Unchanged},
      {-2, u"[<>0]0.0;\"zero\"", "-2.0", Unchanged},
      {0, u"[<>0]0.0;\"zero\"", "zero", Unchanged},
      {0.5, u"[>=0.5]\"high\";\"low\"", "high", Unchanged},
      {0.49, u"[>=0.5]\"high\";\"low\"", "low", Unchanged},
      {-3, u"[<=-3]0;[>=3]0;0.0", "3", Unchanged},
      {-2.9, u"[<=-3]0;[>=3]0;0.0", "-2.9", Unchanged},
      {3, u"[<=-3]0;[>=3]0;0.0", "3", Unchanged},
      // Exact values; a value no condition takes with no section left shows as it is.
      {1, u"[=1]\"one\";[=2]\"two\";0", "one", Unchanged},
      {2, u"[=1]\"one\";[=2]\"two\";0", "two", Unchanged},
      {3, u"[=1]\"one\";[=2]\"two\";0", "3", Unchanged},
      {3, u"[=1]\"one\";[=2]\"two\"", "3", Unchanged},
      {-3.5, u"[>5]0", "-3.5", Unchanged},
      // Colours and locale tags on either side of the condition.
      {-26, u"[Red][<-25]0;[Blue][>25]0;0", "26", FormatColorRed},
      {26, u"[Red][<-25]0;[Blue][>25]0;0", "26", 0xFF0000},
      {-1, u"[Red][<-25]0;[Blue][>25]0;0", "-1", Unchanged},
      {6, u"[>5][Red]0;[Blue]0", "6", FormatColorRed},
      {-3, u"[>5][Red]0;[Blue]0", "-3", 0xFF0000},
      {6, u"[>5][$-409]0\"+\";0", "6+", Unchanged},
      {6, u"[$\u20AC-407][>5]0;0", "\u20AC6", Unchanged},
      // A first section without a condition takes the values above 0. The
      // second takes the others its condition holds (writing their sign
      // itself when it holds no value of 0 or more); a third takes the rest;
      // else the value shows as it is. As Gnumeric shows them.
      {4, u"0;[>1]\"big\"", "4", Unchanged},
      {1, u"0;[>1]\"big\"", "1", Unchanged},
      {0, u"0;[>1]\"big\"", "0", Unchanged},
      {-4, u"0;[>1]\"big\"", "-4", Unchanged},
      {7, u"[Red]0.00;[>5][Blue]0.00", "7.00", FormatColorRed},
      {0.5, u"[Red]0.00;[>5][Blue]0.00", "0.50", FormatColorRed},
      {0, u"[Red]0.00;[>5][Blue]0.00", "0", Unchanged},
      {-7, u"[Red]0.00;[>5][Blue]0.00", "-7", Unchanged},
      {0.5, u"\"A\"0.00;[<1]\"B\"0.00", "A0.50", Unchanged},
      {0, u"\"A\"0.00;[<=0]\"B\"0.00", "B0.00", Unchanged},
      {-0.5, u"\"A\"0.00;[<=0]\"B\"0.00", "-B0.50", Unchanged},
      {0, u"\"A\"0.00;[<0]\"B\"0.00", "0", Unchanged},
      {-0.5, u"\"A\"0.00;[<0]\"B\"0.00", "B0.50", Unchanged},
      {-1.5, u"\"A\"0.00;[<-1]\"B\"0.00;\"C\"0.00", "B1.50", Unchanged},
      {-0.5, u"\"A\"0.00;[<-1]\"B\"0.00;\"C\"0.00", "-C0.50", Unchanged},
      {-2, u"\"A\"0.00;[=-2]\"B\"0.00", "B2.00", Unchanged},
      {-3, u"\"A\"0.00;[=-2]\"B\"0.00", "-3", Unchanged},
      {4, u"0;[>1]\"big\";\"zero\"", "4", Unchanged},
      {0, u"0;[>1]\"big\";\"zero\"", "zero", Unchanged},
      {-4, u"0;[>1]\"big\";\"zero\"", "-zero", Unchanged},
      // A third section without a condition takes what the others leave,
      // negatives with their sign, whatever it shows.
      {-3, u"\"p\"0;[>=0]\"q\"0;\"r\"0", "-r3", Unchanged},
      {0, u"\"p\"0;[>=0]\"q\"0;\"r\"0", "q0", Unchanged},
      {-3, u"0;[<-5]\"low\";\"mid\"", "-mid", Unchanged},
      {-6, u"0;[<-5]\"low\";\"mid\"", "low", Unchanged},
      {-3, u"[>5]\"x\";[<-5]\"y\";\"z\"", "-z", Unchanged},
      {-3, u"0;[<-5]\"low\";\"\"", "", Unchanged},      // nothing shows: no sign either
      {-3, u"0;[<-5]\"low\";yyyy", "1899", Unchanged},    // a date has no sign
      {-0.4, u"0;[<-5]\"low\";0", "0", Unchanged},       // no minus before a zero
      {4, u"0;[<-1]\"low\"", "4", Unchanged},
      {-4, u"0;[<-1]\"low\"", "low", Unchanged},
      {-0.5, u"0;[<-1]\"low\"", "-0.5", Unchanged},
      {-4, u"0;[<-1]0.00", "4.00", Unchanged},
      {-4, u"[Red]0;[<0][Blue](0);0.0", "(4)", 0xFF0000},
      {0, u"[Red]0;[<0][Blue](0);0.0", "0.0", Unchanged},
      {1e-300, u"[Red]0;[<0][Blue](0);0.0", "0", FormatColorRed},
      // A failed "> v" with v <= 0, or a second section that takes any other
      // number after a first whose condition would drop the minus, drops it.
      {-5, u"[>0]\"Profit\";\"Loss\"", "Loss", Unchanged},
      {-3, u"[>0]\"pos\";\"neg\";\"z\"", "neg", Unchanged},
      {0, u"[>0]\"pos\";\"neg\";\"z\"", "z", Unchanged},
      {-5, u"[<=-100]\"low\";\"other\"", "other", Unchanged},
      {-5, u"[=-1]\"m\";\"o\"", "o", Unchanged},
      {-5, u"[>0]0;0", "5", Unchanged},
      {-5, u"[<-5]0;0", "5", Unchanged},
      {-5, u"[>=-10]\"a\";\"b\"", "-a", Unchanged},
      {-50, u"[>=-10]\"a\";\"b\"", "b", Unchanged},
      {-1, u"[<>-1]\"a\";\"b\"", "b", Unchanged},
      {-5, u"[=1]\"Yes\";\"No\"", "-No", Unchanged},
      // A written condition after a section without one forgets the drop.
      {-3, u"0;[<5]\"lt5\";\"z\"", "-lt5", Unchanged},
      {-5, u"0;[>=-5]\"x\";\"y\"", "-x", Unchanged},
      // A third section with a condition is for no zero: the second takes
      // any other number.
      {-150, u"[>0]0;0;[<-100]\"x\"", "150", Unchanged},
      {0, u"0;0;[<0]\"x\"", "0", Unchanged},
  };
  for (const auto& C : Cases) {
    int Color = NoColor;
    EXPECT_EQ(Shown(TVariant(C.Value), C.Format, &Color), C.Text) << WideToUtf8(C.Format) << " " << C.Value;
    EXPECT_EQ(Color, C.Color) << WideToUtf8(C.Format) << " " << C.Value;
  }
  // A negative date value has no section of its own to show in.
  EXPECT_EQ(Shown(TVariant::Date(-1), u"[<0]yyyy;yyyy"), "###################");
  EXPECT_EQ(Shown(TVariant::Date(-1), u"[>5]yyyy;yyyy"), "1899");
  // Text takes the fourth section whatever the conditions.
  EXPECT_EQ(Shown(TVariant(u"abc"), u"[>999]#,\"K\";#;0;\"<\"@\">\""), "<abc>");
}

namespace {

// Leading zeros of every group of digits dropped ("05/03/2004 08:00" -> "5/3/2004 8:0").
std::string WithoutLeadingZeros(const std::string& S) {
  std::string Out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    const bool GroupStart = i == 0 || !std::isdigit(static_cast<unsigned char>(S[i - 1]));
    if (GroupStart && S[i] == '0' && i + 1 < S.size() && std::isdigit(static_cast<unsigned char>(S[i + 1]))) continue;
    Out += S[i];
  }
  return Out;
}

// Where this reader and LibreOffice differ on purpose, the reason; else empty.
std::string KnownDifference(const std::string& Format, double Value, const std::string& Expected, const std::string& Got) {
  if (Format == "?/?" || Format == "# ?\?/??")
    return "fractions are not rendered: the value's plain text";
  for (const char* BuiltIn : {"mm/dd/YYYY", "DD-MMM-YY", "DD-MMM", "hh:mm", "hh:mm:ss", "mm/dd/YYYY hh:mm"})
    if (Format == BuiltIn && WithoutLeadingZeros(Got) == WithoutLeadingZeros(Expected))
      return "the built-in format's text has leading zeros where LibreOffice's locale format has none";
  if (std::fabs(Value) >= 2958466 && Got == WideToUtf8(FloatToText(Value, LocaleSettings::EnUS())))
    return "past 31 December 9999 a date or time format shows the plain number";
  if (std::strtod(Expected.c_str(), nullptr) == Value && Got == WideToUtf8(FloatToText(Value, LocaleSettings::EnUS())))
    return "plain text uses an exponent for magnitudes below 0.00001";
  if (Format == "#,##0 _$;-#,##0 _$" && Got + " " == Expected) return "LibreOffice shows \" _$\" of this built-in as three spaces, we as two";
  return {};
}

}  // namespace

// The grid of formats x values: each cell through the format its XF gives
// it (as this reader reads the workbook), against LibreOffice's "as shown"
// text; every difference must be one of the known ones.
// The program runs with the C library's locale taken from the user's
// settings (the GUI library sets it), which may write numbers with a decimal
// comma; the texts must come out the same whatever it says.
TEST(TbrNumberFormat, TheCLibrarysLocaleChangesNothing) {
  const std::string Was = std::setlocale(LC_NUMERIC, nullptr);
  bool Comma = false;
  for (const char* Name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8", "nl_NL.UTF-8"})
    if (std::setlocale(LC_NUMERIC, Name)) {
      Comma = true;
      break;
    }
  ASSERT_TRUE(Comma) << "no locale with a decimal comma on this machine: scripts/bootstrap makes de_DE.UTF-8";
  const std::string General = WideToUtf8(FloatToText(1.5, LocaleSettings::EnUS()));
  const std::string Small = WideToUtf8(FloatToText(1.25e-7, LocaleSettings::EnUS()));
  const std::string Formula = WideToUtf8(FormulaFloatToText(2.5));
  const std::string Fixed = Shown(TVariant(1234.5678), u"#,##0.00");
  const std::string Exp = Shown(TVariant(12345.678), u"0.00E+00");
  std::setlocale(LC_NUMERIC, Was.c_str());
  EXPECT_EQ(General, "1.5");
  EXPECT_EQ(Small, "1.25E-7");
  EXPECT_EQ(Formula, "2.5");
  EXPECT_EQ(Fixed, "1,234.57");
  EXPECT_EQ(Exp, "1.23E+04");
}

TEST(TbrNumberFormat, AsLibreOfficeShowsThem) {
  int Compared = 0;
  std::map<std::string, int> Known;
  for (const char* Name : {"formats", "formats1904"}) {
    TWorkbookFixture W;
    W.Load(ReadDataFile(std::string(Name) + ".biff"));
    TFormatRecordList Formats;
    for (auto& R : W.Formats) Formats.Add(R->Clone());
    ASSERT_EQ(W.Sheets.size(), 1u);
    const TCellList& Cells = W.Sheets[0]->Cells->CellList();
    auto Lines = ReadListingFile(std::string(Name) + ".shown");
    std::size_t Line = 0;
    for (std::size_t r = 0; r < Cells.Count(); ++r) {
      const TCellRecordList* Row = Cells.RowCells(static_cast<int>(r));
      for (std::size_t c = 0; Row && c < Row->Count(); ++c, ++Line) {
        ASSERT_LT(Line, Lines.size());
        const auto& L = Lines[Line];
        const TCellRecord& Cell = *Row->Items(c);
        const double V = Cell.GetValue().AsDouble();
        ASSERT_EQ(V, std::strtod(L[1].c_str(), nullptr));
        const int FormatIndex = static_cast<TXFRecord&>(*W.XFs[static_cast<std::size_t>(Cell.XF())]).FormatIndex();
        const std::string Format = WideToUtf8(Formats.GetFormat(FormatIndex, LocaleSettings::EnUS()));
        const std::string Got = Shown(Cell.GetValue(), Utf8ToWide(Format), nullptr, W.Date1904);
        const std::string Expected = L.size() > 2 ? Unescape(L[2]) : "";
        ++Compared;
        if (Got == Expected) continue;
        std::string Reason = KnownDifference(Format, V, Expected, Got);
        if (Reason.empty())
          ADD_FAILURE() << Format << " | " << L[1] << " | LibreOffice: \"" << Expected << "\" | ours: \"" << Got << "\"";
        else
          ++Known[Reason];
      }
    }
    EXPECT_EQ(Line, Lines.size());
  }
  EXPECT_GT(Compared, 900);
  for (const auto& [Reason, Count] : Known) std::printf("  %3d x %s\n", Count, Reason.c_str());
}

namespace {

// What the renderer looked ahead over (searches, runs) while it showed V.
std::uint64_t ScannedAhead(const TVariant& V, std::u16string_view Format, std::u16string* Text = nullptr) {
  const std::uint64_t Before = tbrformat::CharsScannedAhead();
  int Color = 0;
  const std::u16string S = XlsFormatValue(V, Format, Color, false, LocaleSettings::EnUS());
  if (Text) *Text = S;
  return tbrformat::CharsScannedAhead() - Before;
}

// Unit repeated to Length characters (the last copy cut short).
std::u16string Repeated(std::u16string_view Unit, std::size_t Length) {
  std::u16string S;
  while (S.size() < Length) S += Unit;
  S.resize(Length);
  return S;
}

}  // namespace

// A FORMAT record holds up to 8,000 characters, and one format serves every
// cell of its XF: showing a value through 8,000 characters costs twice what
// 4,000 do, whatever they are. The renderer counts what its searches and
// runs look ahead over; workbook-format-bench times the whole of it.
TEST(TbrNumberFormat, WorkGrowsWithTheFormatsLengthOnly) {
  // Runs of one character and brackets without their "]".
  std::u16string Text;
  ScannedAhead(TVariant(911.25), Repeated(u"q", 8000), &Text);
  EXPECT_EQ(Text, Repeated(u"q", 8000));
  ScannedAhead(TVariant(911.25), Repeated(u".", 8000), &Text);
  EXPECT_EQ(Text, Repeated(u".", 8000));
  ScannedAhead(TVariant(911.25), Repeated(u"[", 8000), &Text);
  EXPECT_EQ(Text, u"911.25");
  // Each "c" the whole date and time: the text stops at the most a cell holds.
  ScannedAhead(TVariant(40000.25), Repeated(u"c", 8000), &Text);
  EXPECT_EQ(Text, Repeated(u"7/6/2009 6:00:00 AM", MaxShownText));

  std::vector<std::u16string> Units;
  for (char16_t C = 0x20; C < 0x7F; ++C) Units.emplace_back(1, C);
  for (const char16_t* U : {u"\u20AC", u"[a", u"[h]", u"[>1]", u"[Red]", u"[$\u20AC-407]", u"\"a", u"\\a", u"_a", u"*a",
                            u"s.0", u"ss.00", u"h:m", u"m:s", u"AM/PM", u"A/P", u"am/pm", u"0.", u"#,", u"0E+", u"E+0",
                            u"%0", u"@\"a\"", u";[>1]", u"[>1];0", u"yyyy", u"dddddd", u"mmm ", u"c ", u"ddddd"})
    Units.emplace_back(U);
  const TVariant Values[] = {TVariant(1234.5), TVariant(-0.25), TVariant(0.0), TVariant::Date(38051.75),
                             TVariant(u"text")};
  for (const std::u16string& U : Units)
    for (const TVariant& V : Values) {
      const std::uint64_t Half = ScannedAhead(V, Repeated(U, 4000));
      const std::uint64_t Whole = ScannedAhead(V, Repeated(U, 8000));
      EXPECT_LE(Whole, 2 * Half + 64) << WideToUtf8(U) << " " << WideToUtf8(V.AsText()) << ": " << Half << " -> " << Whole;
    }
}

// A cell's text holds at most 32,767 UTF-16 units: what a format adds to a
// value stops there, before a surrogate pair that would not fit whole,
// whichever part of the format makes it long; a text value itself always
// shows whole.
TEST(TbrNumberFormat, ShownTextStopsAtTheMostACellHolds) {
  ASSERT_EQ(MaxShownText, 32767u);
  struct TCase {
    TVariant Value;
    std::u16string Format;
    std::u16string Unit;  // what shows, repeated
    std::size_t Length;
    bool Date, Time;
  };
  const TCase Cases[] = {
      {TVariant(40000.25), Repeated(u"c", 8000), u"7/6/2009 6:00:00 AM", 32767, true, true},
      {TVariant::Date(40000), Repeated(u"c-", 8000), u"7/6/2009-", 32767, true, false},
      {TVariant(40000.75), Repeated(u"t ", 40000), u"6:00 PM ", 32767, false, true},
      {TVariant(40000.75), Repeated(u"tt\"-\"", 40000), u"6:00:00 PM-", 32767, false, true},
      {TVariant(0.5), Repeated(u"0", 40000), u"0", 32767, false, false},
      {TVariant(u"ab"), Repeated(u"@\"\U0001F600\"", 5 * 9000), u"ab\U0001F600", 32767 + 2, false, false},
      {TVariant(u"\U0001F600"), Repeated(u"@", 20000), u"\U0001F600", 32767 + 2 - 1, false, false},
      {TVariant(Repeated(u"\U0001F600", 40000)), u"General", u"\U0001F600", 40000, false, false},
      {TVariant(Repeated(u"x", 32767)), u"\"x\"@", u"x", 32768, false, false},
      {TVariant(Repeated(u"x", 32767)), u"@@@", u"x", 2 * 32767, false, false},
  };
  for (const TCase& C : Cases) {
    int Color = 0;
    bool HasDate = false, HasTime = false;
    const std::u16string S = XlsFormatValue(C.Value, C.Format, Color, HasDate, HasTime, false, LocaleSettings::EnUS());
    EXPECT_TRUE(S == Repeated(C.Unit, C.Length))
        << WideToUtf8(C.Format.substr(0, 12)) << ": " << S.size() << " units, ending " << WideToUtf8(S.substr(S.size() - std::min<std::size_t>(S.size(), 12)));
    EXPECT_EQ(HasDate, C.Date) << WideToUtf8(C.Format.substr(0, 12));
    EXPECT_EQ(HasTime, C.Time) << WideToUtf8(C.Format.substr(0, 12));
  }
}

// Formats come from the file: damaged ones show something, never crash or hang.
TEST(TbrNumberFormat, SeededMutations) {
  const std::u16string Seeds[] = {u"#,##0.00;[Red]-#,##0.00;\"zero\";@", u"[$\u20AC-407] 0.0E+00%",
                                  u"yyyy-mm-dd hh:mm:ss.000 AM/PM", u"[h]:mm:ss;[mm];[ss]", u"dddd c t ddddd",
                                  u"0.0,,\"kg\"_)*-\\;", u"[Blue]#,##0_);[Red](#,##0);0;@",
                                  u"[Red][>=1e6]#,,\"M\";[<-0.5][$-409]#.0,;[<>0]0;@",
                                  u"0.0 \u00B0C;[<-5]\"low\";00:00 C/General",
                                  u"[>0]0.00 %;[<=-1]\"[$-F800]\"0\\ %%;[=0]\"z\";[$-F400]"};
  const std::u16string Alphabet = u"0#.,%Ee+-;[]$\"\\_*@dmyhsnAMPacCt/:? <>=";
  const TVariant Values[] = {TVariant(0.0), TVariant(-1234.5), TVariant(38051.75), TVariant(1e300), TVariant(-1e-300),
                             TVariant(u"text"), TVariant::Date(-2.5), TVariant(2958465.9999)};
  std::mt19937 Random(20240519);
  for (int Round = 0; Round < 400; ++Round) {
    std::u16string F = Seeds[static_cast<std::size_t>(Round) % std::size(Seeds)];
    for (int c = 1 + static_cast<int>(Random() % 6); c > 0; --c) {
      std::size_t At = F.empty() ? 0 : Random() % F.size();
      switch (Random() % 3) {
        case 0: F.insert(At, 1 + Random() % 20, Alphabet[Random() % Alphabet.size()]); break;
        case 1: if (!F.empty()) F[At] = Alphabet[Random() % Alphabet.size()]; break;
        case 2: F.resize(At); break;
      }
    }
    for (const TVariant& V : Values) {
      int Color = 0;
      bool HasDate, HasTime;
      std::u16string S = XlsFormatValue(V, F, Color, HasDate, HasTime, (Round & 1) != 0, LocaleSettings::EnUS());
      EXPECT_LT(S.size(), 4 * F.size() + 400);
      EXPECT_LE(S.size(), MaxShownText + (V.IsText() ? V.AsText().size() : 0));
    }
  }
  // Long runs of one character and brackets left open, as a crafted file
  // holds them: the work stays in proportion to the format.
  std::mt19937 Long(20261213);
  const std::u16string LongAlphabet = Alphabet + u"qw\u20AC";
  for (int Round = 0; Round < 120; ++Round) {
    std::u16string F = Seeds[static_cast<std::size_t>(Round) % std::size(Seeds)];
    for (int c = 1 + static_cast<int>(Long() % 3); c > 0; --c) {
      const std::size_t At = Long() % (F.size() + 1);
      const char16_t C = LongAlphabet[Long() % LongAlphabet.size()];
      switch (Long() % 3) {
        case 0: F.insert(At, 256 + Long() % 4096, C); break;
        case 1: F.insert(At, 1 + Long() % 2048, u'['); break;
        case 2: F.insert(At, u"[" + std::u16string(Long() % 64, C)); break;
      }
    }
    for (const TVariant& V : Values) {
      const std::uint64_t Before = tbrformat::CharsScannedAhead();
      int Color = 0;
      bool HasDate, HasTime;
      std::u16string S = XlsFormatValue(V, F, Color, HasDate, HasTime, (Round & 1) != 0, LocaleSettings::EnUS());
      EXPECT_LE(tbrformat::CharsScannedAhead() - Before, 128 * F.size()) << "round " << Round;
      EXPECT_LT(S.size(), 32 * F.size() + 400) << "round " << Round;
      EXPECT_LE(S.size(), MaxShownText + (V.IsText() ? V.AsText().size() : 0)) << "round " << Round;
    }
  }
}
