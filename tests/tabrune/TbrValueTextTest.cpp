// A number's plain text rounded to a cell too narrow for it, and the
// formats that show a number as its plain text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "TbrWorkbookFixture.h"
#include "UTbrNumberFormat.h"
#include "UTbrValueText.h"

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
      {99999.9, 5, "1E+05"},
      // Halves away from zero, from the 15 significant digits the text
      // shows (0.15 and 1.005 are a little less in binary).
      {2.5, 1, "3"},
      {-2.5, 2, "-3"},
      {0.15, 3, "0.2"},
      {1.005, 4, "1.01"},
      // The integer part does not fit: scientific, at least two exponent digits.
      {102102102.102, 8, "1.02E+08"},
      {1021021021.02, 8, "1.02E+09"},
      {1021021021.02, 5, "1E+09"},
      {-1021021021.02, 7, "-1E+09"},
      {123456789012, 8, "1.23E+11"},
      {1.23456789e20, 8, "1.23E+20"},
      {1.5e300, 8, "1.5E+300"},
      {1.5e300, 7, "2E+300"},
      // Small numbers: the form that keeps more of their digits; a tie
      // keeps fixed notation.
      {0.000462963333326857, 8, "0.000463"},
      {0.000462963333326857, 7, "0.00046"},
      {0.000462963333326857, 6, "0.0005"},
      {0.0000123456789, 11, "1.23457E-05"},
      {0.00001234, 8, "1.23E-05"},
      {0.00005, 6, "5E-05"},
      {0.00005, 4, "0"},
      {1.5e-7, 7, "1.5E-07"},
      {1.5e-7, 5, "2E-07"},
      {5e-324, 6, "5E-324"},
      // All digits rounded away: 0, without a sign.
      {0.001234, 2, "0"},
      {-0.001234, 2, "0"},
      {0.0, 1, "0"},
      // Not even the shortest form fits.
      {1187.52823498812, 3, ""},
      {1021021021.02, 4, ""},
      {9.99999, 1, ""},
      {9.5, 1, ""},
      {1e15, 4, ""},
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
  EXPECT_EQ(Fitted(1234567891.23, 9, Asked, 9), "1.235E+09");
  EXPECT_EQ(Asked, 3);
  // The locale's decimal separator.
  LocaleSettings De = LocaleSettings::EnUS();
  De.DecimalSeparator = u',';
  EXPECT_EQ(Fitted(3.52631578947368, 3, Asked, 0, De), "3,5");
  EXPECT_EQ(Fitted(1021021021.02, 8, Asked, 0, De), "1,02E+09");
}

// Which formats show a number as its plain text: none, General, and a
// section the renderer does not apply (fractions); not one it renders, nor
// a negative section of General, which shows the value without its sign.
TEST(TbrValueText, FormatsThatShowThePlainText) {
  struct TCase {
    double Value;
    const char16_t* Format;
    bool Plain;
  };
  const TCase Cases[] = {
      {45.5, u"", true},
      {45.5, u"General", true},
      {45.5, u"[Red]General", true},
      {0.000462963333326857, u"# ?/?", true},
      {-5.5, u"0.00;General", false},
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
      EXPECT_EQ(Text, FloatToText(C.Value, LocaleSettings::EnUS())) << WideToUtf8(C.Format);
    }
  }
}
