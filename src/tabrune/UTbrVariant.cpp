/*
 * Reads a variant's stored alternative as a number or a text whatever its kind tag says, while
 * IsNumber goes by the tag alone.
 */
#include "UTbrVariant.h"

#include <cmath>

bool TVariant::IsNumber() const {
  switch (FType) {
    case TVarType::SmallInt:
    case TVarType::Integer:
    case TVarType::Single:
    case TVarType::Double:
    case TVarType::Currency:
    case TVarType::ShortInt:
    case TVarType::Byte:
    case TVarType::Word:
    case TVarType::LongWord:
    case TVarType::Int64:
      return true;
    default:
      return false;
  }
}

double TVariant::AsDouble() const {
  if (auto D = std::get_if<double>(&FValue)) return *D;
  if (auto I = std::get_if<std::int64_t>(&FValue)) return static_cast<double>(*I);
  if (auto B = std::get_if<bool>(&FValue)) return *B ? -1.0 : 0.0;
  return 0.0;
}

std::int64_t TVariant::AsInt64() const {
  if (auto I = std::get_if<std::int64_t>(&FValue)) return *I;
  double D = AsDouble();
  // Magnitudes from 9.2e18 up, beyond what int64 holds, and NaN, which fails the comparison, give
  // 0 instead of an out-of-range conversion.
  if (!(std::fabs(D) < 9.2e18)) return 0;
  return static_cast<std::int64_t>(D);
}

const std::u16string& TVariant::AsText() const {
  // A static empty text, so the returned reference stays valid after the call for values that hold
  // no text.
  static const std::u16string Empty;
  if (auto S = std::get_if<std::u16string>(&FValue)) return *S;
  return Empty;
}
