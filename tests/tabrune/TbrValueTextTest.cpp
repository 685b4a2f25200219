// A number's plain text rounded to a cell too narrow for it, and the
// formats that show a number as its plain text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "TbrWorkbookFixture.h"
#include "UTbrBaseUtils.h"
#include "UTbrNumberFormat.h"
#include "UTbrValueText.h"
#include "UXlsFormulaParser.h"

using namespace tbrtest;

namespace {

// The text FitFloatText gives Value where a text of up to Chars characters
// fits, and how often it asked.
// Guess: the length FitFloatText is told fits, right or not.
std::string Fitted(double Value, std::size_t Chars, int& Asked, int Guess = 0,
                   const LocaleSettings& Locale = LocaleSettings::EnUS()) {
  Asked = 0;
  return WideToUtf8(FitFloatText(
      Value,
      [&](std::u16string_view T) {
        ++Asked;
        return T.size() <= Chars;
      },
      Guess, Locale));
}

}  // namespace

TEST(TbrValueText, FitFloatTextRoundsToTheRoomGiven) {
  struct TCase {
    double Value;
    std::size_t Chars;
    const char* Expected;
  };
  const TCase Cases[] = {
      // Fewer decimals, the last one rounded; trailing zeros go.
      {0.200009999999992, 16, "0.20000999999999"},
      {0.200009999999992, 15, "0.20001"},
      {0.200009999999992, 7, "0.20001"},
      {0.200009999999992, 3, "0.2"},
      {3.52631578947368, 4, "3.53"},
      {3.52631578947368, 3, "3.5"},
      {3.52631578947368, 1, "4"},
      {-3.52631578947368, 4, "-3.5"},
      {-3.52631578947368, 3, "-4"},
      {1187.52823498812, 8, "1187.528"},
      {1187.52823498812, 4, "1188"},
      {102102102.102, 11, "102102102.1"},
      {102102102.102, 9, "102102102"},
      // Rounding carries into the next digit.
      {9.99999, 2, "10"},
      {0.96, 3, "1"},
      {99999.9, 5, "1E5"},
      // Halves away from zero, from the 15 significant digits the text
      // shows (0.15 and 1.005 are a little less in binary).
      {2.5, 1, "3"},
      {-2.5, 2, "-3"},
      {0.15, 3, "0.2"},
      {1.005, 4, "1.01"},
      // The integer part does not fit: scientific, its exponent written as
      // the plain text writes it.
      {102102102.102, 8, "1.021E8"},
      {1021021021.02, 8, "1.021E9"},
      {1021021021.02, 5, "1E9"},
      {-1021021021.02, 7, "-1.02E9"},
      {123456789012, 8, "1.235E11"},
      {123456, 4, "1E5"},
      {1.23456789e20, 8, "1.235E20"},
      {999999999999999.0, 4, "1E15"},
      {1.5e15, 4, "2E15"},
      {-1.5e15, 5, "-2E15"},
      {9.99999e99, 5, "1E100"},
      {1.7976931348623157e308, 5, "2E308"},
      {1.5e300, 6, "2E300"},
      {-1.5e300, 6, "-2E300"},
      // Small numbers: the form that keeps more of their digits; a tie
      // keeps fixed notation.
      {0.000462963333326857, 8, "0.000463"},
      {0.000462963333326857, 7, "4.63E-4"},
      {0.000462963333326857, 6, "4.6E-4"},
      {0.000462963333326857, 4, "5E-4"},
      {0.000462963333326857, 3, "0"},
      {0.0000123456789, 11, "1.234568E-5"},
      {0.00001234, 8, "1.234E-5"},
      {0.00005, 6, "5E-5"},
      {0.00005, 4, "5E-5"},
      {0.00005, 3, "0"},
      {1.5e-7, 5, "2E-7"},
      {-1.5e-7, 5, "-2E-7"},
      {1.5e-7, 3, "0"},
      {5e-324, 6, "5E-324"},
      // From 0.001 up, fixed notation where it fits, with the most decimals
      // that fit, however its digits round: 0.01 rather than 0 or 8E-3.
      {0.00799695810565049, 4, "0.01"},
      {0.00523897058822306, 4, "0.01"},
      {0.0052, 4, "0.01"},
      {0.0099999, 4, "0.01"},
      {0.0049, 4, "0"},
      {-0.0052, 4, "0"},
      {-0.0052, 5, "-0.01"},
      {0.0052, 5, "0.005"},
      {0.00799695810565049, 6, "0.008"},
      // All digits rounded away: 0, without a sign.
      {0.001234, 2, "0"},
      {-0.001234, 2, "0"},
      {0.0, 1, "0"},
      // Not even the shortest form fits.
      {1187.52823498812, 3, "1E3"},
      {1187.52823498812, 2, ""},
      {1021021021.02, 3, "1E9"},
      {1021021021.02, 2, ""},
      {9.99999, 1, ""},
      {9.5, 1, ""},
      {1e15, 3, ""},
      {1.5e15, 3, ""},
      {0.0, 0, ""},
      {std::numeric_limits<double>::quiet_NaN(), 20, ""},
      {std::numeric_limits<double>::infinity(), 20, ""},
  };
  for (const TCase& C : Cases) {
    int Asked = 0;
    EXPECT_EQ(Fitted(C.Value, C.Chars, Asked), C.Expected) << C.Value << " in " << C.Chars;
    // A few measurements, however many digits.
    EXPECT_LE(Asked, 16) << C.Value << " in " << C.Chars;
    // Told about how many characters fit: the same text, whether the
    // guess is right, too short or too long.
    for (const int Guess : {1, 3, int(C.Chars) - 1, int(C.Chars), int(C.Chars) + 1, 40}) {
      int Guessed = 0;
      EXPECT_EQ(Fitted(C.Value, C.Chars, Guessed, Guess), C.Expected) << C.Value << " in " << C.Chars << ", " << Guess;
      EXPECT_LE(Guessed, 18) << C.Value << " in " << C.Chars << ", " << Guess;
    }
  }
  // A right guess: two measurements, the text and the one a digit longer
  // (and for scientific notation, the integer part first).
  int Asked = 0;
  EXPECT_EQ(Fitted(1131.28571428571, 10, Asked, 10), "1131.28571");
  EXPECT_EQ(Asked, 2);
  EXPECT_EQ(Fitted(-1131.28571428571, 7, Asked, 7), "-1131.3");
  EXPECT_EQ(Asked, 2);
  EXPECT_EQ(Fitted(1234567891.23, 9, Asked, 9), "1.23457E9");
  EXPECT_EQ(Asked, 3);
  // The locale's decimal separator.
  LocaleSettings De = LocaleSettings::EnUS();
  De.DecimalSeparator = u',';
  EXPECT_EQ(Fitted(3.52631578947368, 3, Asked, 0, De), "3,5");
  EXPECT_EQ(Fitted(1021021021.02, 8, Asked, 0, De), "1,021E9");
}

// One reading of a number's digits and one way of writing them: the 15
// significant digits and the power of ten of the first, written in fixed or
// scientific notation, make the plain text, the formula text and the forms
// rounded to a cell alike.
TEST(TbrValueText, NumbersAreWrittenInOneStyle) {
  struct TDigitsCase {
    double Value;
    const char* Digits;
    int Exp;
    std::string Fixed;  // "": not checked
    const char* Scientific;
  };
  const TDigitsCase DigitsCases[] = {
      {1187.52823498812, "118752823498812", 3, "1187.52823498812", "1.18752823498812E3"},
      {120, "12", 2, "120", "1.2E2"},
      {0.00463, "463", -3, "0.00463", "4.63E-3"},
      {1.5e15, "15", 15, "1500000000000000", "1.5E15"},
      {1e308, "1", 308, "1" + std::string(308, '0'), "1E308"},
      {1.5e-7, "15", -7, "0.00000015", "1.5E-7"},
      {9.99999e99, "999999", 99, "", "9.99999E99"},
      {999999999999999.9, "1", 15, "1000000000000000", "1E15"},  // rounded to 15 digits
      {5e-324, "494065645841247", -324, "", "4.94065645841247E-324"},
      {0.0, "", 0, "0", "0"},
  };
  for (const TDigitsCase& C : DigitsCases) {
    const TSignificantDigits D = SignificantDigits(C.Value);
    EXPECT_EQ(D.Digits, C.Digits) << C.Value;
    EXPECT_EQ(D.Exp, C.Exp) << C.Value;
    if (!C.Fixed.empty()) {
      EXPECT_EQ(FixedNotation(D), C.Fixed) << C.Value;
    }
    EXPECT_EQ(ScientificNotation(D), C.Scientific) << C.Value;
  }

  struct TCase {
    double Value;
    const char* Text;
  };
  const TCase Cases[] = {
      {1.5e15, "1.5E15"},
      {-1.5e15, "-1.5E15"},
      {1e308, "1E308"},
      {-1e308, "-1E308"},
      {1.5e-7, "1.5E-7"},
      {-1.5e-7, "-1.5E-7"},
      {9.99999e99, "9.99999E99"},
      {-9.99999e99, "-9.99999E99"},
      {1e15, "1E15"},
      {999999999999999.0, "999999999999999"},
      {999999999999999.9, "1E15"},
      {1.23456789e15, "1.23456789E15"},
      {0.00001, "0.00001"},
      // Below 0.00001 in binary, 0.00001 in 15 digits: the digits decide.
      {9.999999999999999e-6, "0.00001"},
      {9.9e-6, "9.9E-6"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {1187.52823498812, "1187.52823498812"},
      {-0.000462963333326857, "-0.000462963333326857"},
      {0.1 + 0.2, "0.3"},
      {-0.0, "0"},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(PlainNumberText(C.Value), C.Text) << C.Value;
    EXPECT_EQ(WideToUtf8(FloatToText(C.Value, LocaleSettings::EnUS())), C.Text) << C.Value;
    EXPECT_EQ(WideToUtf8(FormulaFloatToText(C.Value)), C.Text) << C.Value;
    // Rounded to a cell just wide enough for the text in scientific
    // notation: the text itself.
    if (std::string(C.Text).find('E') != std::string::npos) {
      int Asked = 0;
      EXPECT_EQ(Fitted(C.Value, std::strlen(C.Text), Asked), C.Text) << C.Value;
    }
  }
}

// Which formats show a number as its plain text: none, General, and a
// section the renderer does not apply (fractions); not one it renders. A
// negative section of General shows the plain text of the value without
// its sign.
TEST(TbrValueText, FormatsThatShowThePlainText) {
  struct TCase {
    double Value;
    const char16_t* Format;
    bool Plain;
    double Shown = Value;  // the number whose plain text shows
  };
  const TCase Cases[] = {
      {45.5, u"", true},
      {45.5, u"General", true},
      {45.5, u"[Red]General", true},
      {0.000462963333326857, u"# ?/?", true},
      {-5.5, u"0.00;General", true, 5.5},
      {-5.5, u"0.00;[Red]general", true, 5.5},
      {-5.5, u"General;[Red]-General", true},
      {5.5, u"0.00;General", false},
      {45.5, u"0.00", false},
      {45.5, u"\"General\"", false},
      {45.5, u"yyyy-mm-dd", false},
      {45.5, u"[$-F800]", false},
  };
  for (const TCase& C : Cases) {
    int Color = -1;
    bool HasDate = false, HasTime = false, Plain = !C.Plain;
    const std::u16string Text =
        XlsFormatValue(TVariant(C.Value), C.Format, Color, HasDate, HasTime, Plain, false, LocaleSettings::EnUS());
    EXPECT_EQ(Plain, C.Plain) << WideToUtf8(C.Format);
    if (Plain) {
      EXPECT_EQ(Text, FloatToText(C.Shown, LocaleSettings::EnUS())) << WideToUtf8(C.Format);
    }
  }
}
