#include "UTbrValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "UTbrBaseUtils.h"
#include "UTbrMessages.h"

namespace {

std::u16string Widen(const std::string& S) { return std::u16string(S.begin(), S.end()); }

// S with the locale's decimal separator for its point.
std::u16string LocaleText(const std::string& S, const LocaleSettings& Locale) {
  std::u16string Out = Widen(S);
  for (char16_t& C : Out)
    if (C == u'.') C = Locale.DecimalSeparator;
  return Out;
}

// D with its first Keep digits (none when Keep is 0 or less), rounded
// half away from zero: 0.6 kept to 0 digits is 1.
TSignificantDigits RoundDigits(const TSignificantDigits& D, int Keep) {
  if (Keep >= static_cast<int>(D.Digits.size())) return D;
  TSignificantDigits R{Keep > 0 ? D.Digits.substr(0, static_cast<std::size_t>(Keep)) : std::string(), D.Exp};
  if (Keep >= 0 && D.Digits[static_cast<std::size_t>(Keep)] >= '5') {
    std::size_t i = R.Digits.size();
    while (i > 0 && R.Digits[i - 1] == '9') R.Digits[--i] = '0';
    if (i == 0) {
      R.Digits.insert(0, 1, '1');
      ++R.Exp;
    } else {
      ++R.Digits[i - 1];
    }
  }
  while (!R.Digits.empty() && R.Digits.back() == '0') R.Digits.pop_back();
  return R;
}

}  // namespace

std::u16string FitFloatText(double Value, const std::function<bool(std::u16string_view)>& Fits, int Chars,
                            const LocaleSettings& Locale) {
  if (!std::isfinite(Value)) return {};
  if (Value == 0) return Fits(u"0") ? u"0" : u"";
  const TSignificantDigits D = SignificantDigits(std::fabs(Value));
  const int Count = static_cast<int>(D.Digits.size());
  const int Sign = Value < 0 ? 1 : 0;
  // A rounded form and the digits it keeps: from the value's first digit
  // to the last digit it shows, zeros inside counted (0.0052 as "0.01"
  // keeps none, as "5E-3" one; 0.00046296 as "0.000463" and "4.63E-4"
  // three). A form showing no digit ("0") keeps those up to the place it
  // was rounded at: none or fewer.
  struct TForm {
    std::u16string Text;
    int Kept = 0;
  };
  // The form with the most places (decimals, or the mantissa's decimals)
  // among Low..High that fits, or none, halving the range: a form with
  // more places is never shorter, as rounding it to fewer places gives its
  // digits back or shorter ones. Guess, the places of a text of about
  // Chars characters, and the places next to it are tried first. Places
  // round the digits after Shift + places.
  auto Longest = [&](int Low, int High, bool Scientific, int Shift, int Guess) {
    std::optional<TForm> Best;
    for (int Tries = 0; Low <= High; ++Tries) {
      const int Mid = Chars > 0 && Tries < 2 ? std::clamp(Guess, Low, High) : Low + (High - Low) / 2;
      const TSignificantDigits R = RoundDigits(D, Mid + Shift);
      std::u16string T =
          LocaleText((Sign && !R.Digits.empty() ? "-" : "") + (Scientific ? ScientificNotation(R) : FixedNotation(R)), Locale);
      if (Fits(T)) {
        const int Kept = R.Digits.empty() ? Mid + Shift : D.Exp - R.Exp + static_cast<int>(R.Digits.size());
        Best = TForm{std::move(T), Kept};
        Low = Mid + 1;
        Guess = Mid + 1;
      } else {
        High = Mid - 1;
        Guess = Mid - 1;
      }
    }
    return Best;
  };
  // Fixed notation with fewer decimals than the whole text (none for a
  // whole number, nor for one of 16 integer digits or more). Scientific
  // notation where no fixed form fits, and below 0.001 where it may keep
  // more digits: the form that keeps more of them, fixed notation on a tie.
  // (From 1 up, a fixed form that fits shows the whole integer part, and
  // scientific notation keeping more digits writes an exponent besides.
  // From 0.001 up, scientific notation keeps more digits only in a cell of
  // a sign and four characters, "8E-3" for 0.008: spreadsheet programs
  // show "0.01" there, and "0" for 0.0049.)
  // Guesses: a sign, the integer digits and a point before the decimals;
  // a sign, a digit, a point and the exponent around the mantissa's.
  std::optional<TForm> Fixed, Scientific;
  if (D.Exp < 15)
    Fixed = Longest(0, std::max(0, Count - 1 - D.Exp) - 1, false, D.Exp + 1, Chars - Sign - std::max(D.Exp + 1, 1) - 1);
  if (!Fixed || (D.Exp < -3 && Fixed->Kept < Count))
    Scientific = Longest(Fixed ? std::max(Fixed->Kept, 0) : 0, Count - 1, true, 1,
                         Chars - Sign - 3 - static_cast<int>(std::to_string(D.Exp).size()));
  if (Scientific && (!Fixed || Scientific->Kept > Fixed->Kept)) return Scientific->Text;
  return Fixed ? Fixed->Text : std::u16string();
}

std::u16string FloatToText(double Value, const LocaleSettings& Locale) {
  return LocaleText(PlainNumberText(Value), Locale);
}

std::u16string ValueToText(const TVariant& Value, const LocaleSettings& Locale) {
  switch (Value.Type()) {
    case TVarType::Empty:
    case TVarType::Null:
      return {};
    case TVarType::OleStr:
    case TVarType::String:
      return Value.AsText();
    case TVarType::Boolean:
      return Utf8ToWide(Value.AsBoolean() ? TrueStr : FalseStr);
    case TVarType::Date: {
      double V = Value.AsDouble();
      double Day = std::trunc(V);
      if (V - Day == 0) return DateTimeToText(Locale.ShortDateFormat, V, Locale);
      if (Day == 0) return DateTimeToText(Locale.LongTimeFormat, V, Locale);
      return DateTimeToText(Locale.ShortDateFormat + u" " + Locale.LongTimeFormat, V, Locale);
    }
    case TVarType::Single:
    case TVarType::Double:
    case TVarType::Currency:
      return FloatToText(Value.AsDouble(), Locale);
    default:
      return Widen(std::to_string(Value.AsInt64()));
  }
}
