#include "UTbrValueText.h"

#include <cmath>
#include <cstdio>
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

}  // namespace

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
