#include "UTbrValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "UTbrBaseUtils.h"
#include "UTbrMessages.h"

namespace {

std::u16string Widen(const std::string& S) { return std::u16string(S.begin(), S.end()); }

// Drops trailing zeros of a fraction, and the point when nothing is left.
void TrimFraction(std::string& S) {
  if (S.find('.') == std::string::npos) return;
  while (!S.empty() && S.back() == '0') S.pop_back();
  if (!S.empty() && S.back() == '.') S.pop_back();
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

// "1.02E+09", "5E-05", "1.5E+100".
std::string ScientificText(const TSignificantDigits& R) {
  std::string S(1, R.Digits.empty() ? '0' : R.Digits[0]);
  if (R.Digits.size() > 1) S += "." + R.Digits.substr(1);
  char Exp[16];
  std::snprintf(Exp, sizeof Exp, "E%c%02d", R.Exp < 0 ? '-' : '+', std::abs(R.Exp));
  return S + Exp;
}

}  // namespace

std::u16string FitFloatText(double Value, const std::function<bool(std::u16string_view)>& Fits, int Chars,
                            const LocaleSettings& Locale) {
  if (!std::isfinite(Value)) return {};
  if (Value == 0) return Fits(u"0") ? u"0" : u"";
  const TSignificantDigits D = SignificantDigits(std::fabs(Value));
  const int Count = static_cast<int>(D.Digits.size());
  auto Text = [&](const TSignificantDigits& R, bool Scientific) {
    std::u16string Out = Widen((Value < 0 && !R.Digits.empty() ? "-" : "") + (Scientific ? ScientificText(R) : FixedNotation(R)));
    for (char16_t& C : Out)
      if (C == u'.') C = Locale.DecimalSeparator;
    return Out;
  };
  // The longest text that fits among the forms with Low..High places
  // (decimals, or the mantissa's decimals), halving the range (a form with
  // more places is never shorter); Guess, the places of a text of about
  // Chars characters, and the places next to it are tried first. Places
  // keep the digits up to Shift + places, counted before trailing zeros go:
  // 0.00005 to four decimals keeps none of its digits ("0.0001"), as
  // "5E-05" one.
  const int Sign = Value < 0 ? 1 : 0;
  std::u16string Best;
  int BestKept = -1;
  auto Longest = [&](int Low, int High, bool Scientific, int Shift, int Guess) {
    for (int Tries = 0; Low <= High; ++Tries) {
      const int Mid = Chars > 0 && Tries < 2 ? std::clamp(Guess, Low, High) : Low + (High - Low) / 2;
      const std::u16string T = Text(RoundDigits(D, Mid + Shift), Scientific);
      if (Fits(T)) {
        if (std::max(Mid + Shift, 0) > BestKept) {
          Best = T;
          BestKept = std::max(Mid + Shift, 0);
        }
        Low = Mid + 1;
        Guess = Mid + 1;
      } else {
        High = Mid - 1;
        Guess = Mid - 1;
      }
    }
  };
  // Fixed notation with fewer decimals than the whole text (none for a
  // whole number, nor for one of 16 integer digits or more), then
  // scientific notation where it may keep more digits: the mantissa's
  // decimals. (From 1 up, a fixed form that fits shows the whole integer
  // part; scientific notation keeping more digits writes those digits and
  // an exponent besides, so it is wider.)
  // Guesses: a sign, the integer digits and a point before the decimals;
  // a sign, a digit, a point and an exponent of four characters around the
  // mantissa's.
  if (D.Exp < 15)
    Longest(0, std::max(0, Count - 1 - D.Exp) - 1, false, D.Exp + 1, Chars - Sign - std::max(D.Exp + 1, 1) - 1);
  if (BestKept < Count && (D.Exp < 0 || BestKept < 0))
    Longest(std::max(BestKept, 0), Count - 1, true, 1, Chars - Sign - 6);
  return Best;
}

std::u16string FloatToText(double Value, const LocaleSettings& Locale) {
  if (std::isnan(Value)) return u"NAN";
  if (std::isinf(Value)) return Value > 0 ? u"INF" : u"-INF";
  if (Value == 0) return u"0";
  std::string S;
  const double Abs = std::fabs(Value);
  // The digits as 15 significant ones give them; the exponent decides the form.
  const std::string Sci = ScientificDigits(Value, 14);
  int Exp = std::atoi(Sci.c_str() + Sci.find('e') + 1);
  if (Abs >= 1e-5 && Exp < 15) {
    S = FixedDigits(Value, std::max(0, 14 - Exp));
    TrimFraction(S);
  } else {
    std::string Mantissa = Sci.substr(0, Sci.find('e'));
    TrimFraction(Mantissa);
    S = Mantissa + "E" + std::to_string(Exp);
  }
  std::u16string Out = Widen(S);
  for (char16_t& C : Out)
    if (C == u'.') C = Locale.DecimalSeparator;
  return Out;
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
