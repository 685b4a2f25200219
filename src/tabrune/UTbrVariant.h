// A cell value: empty, a number of one of the variant kinds, a date, a
// Boolean or a text. The kind matters (a date is written as a date, a word
// is not formatted like a double), so it is kept beside the value.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "SysUtils.h"

enum class TVarType : std::uint8_t {
  Empty,
  Null,
  SmallInt,  // 16-bit signed
  Integer,   // 32-bit signed
  Single,
  Double,
  Currency,
  Date,
  OleStr,  // wide text
  Boolean,
  ShortInt,  // 8-bit signed
  Byte,
  Word,
  LongWord,
  Int64,
  String,  // byte text, kept here as wide text
};

class TVariant {
public:
  TVariant() = default;  // empty
  TVariant(double Value) : FType(TVarType::Double), FValue(Value) {}
  TVariant(bool Value) : FType(TVarType::Boolean), FValue(Value) {}
  TVariant(int Value) : FType(TVarType::Integer), FValue(static_cast<std::int64_t>(Value)) {}
  TVariant(std::int64_t Value) : FType(TVarType::Int64), FValue(Value) {}
  TVariant(std::u16string Value) : FType(TVarType::OleStr), FValue(std::move(Value)) {}
  TVariant(const char16_t* Value) : TVariant(std::u16string(Value ? Value : u"")) {}

  static TVariant Null() { return Of(TVarType::Null, std::monostate{}); }
  static TVariant Date(TDateTime Value) { return Of(TVarType::Date, Value); }
  // An integer kind (SmallInt, ShortInt, Byte, Word, LongWord, Integer, Int64).
  static TVariant Integer(TVarType Type, std::int64_t Value) { return Of(Type, Value); }
  // A floating kind (Single, Double, Currency, Date).
  static TVariant Float(TVarType Type, double Value) { return Of(Type, Value); }

  TVarType Type() const { return FType; }
  bool IsEmpty() const { return FType == TVarType::Empty; }
  bool IsNull() const { return FType == TVarType::Null; }
  bool IsText() const { return FType == TVarType::OleStr || FType == TVarType::String; }
  bool IsBoolean() const { return FType == TVarType::Boolean; }
  // Any integer or floating kind, the date not counted.
  bool IsNumber() const;

  // The number of a numeric, date or Boolean value (true is -1), else 0.
  double AsDouble() const;
  // The whole part of the value as AsDouble gives it.
  std::int64_t AsInt64() const;
  bool AsBoolean() const { return FType == TVarType::Boolean && std::get<bool>(FValue); }
  // The text of a text value, else an empty text.
  const std::u16string& AsText() const;

  bool operator==(const TVariant&) const = default;

private:
  using TStore = std::variant<std::monostate, bool, std::int64_t, double, std::u16string>;
  template <typename T>
  static TVariant Of(TVarType Type, T Value) {
    TVariant V;
    V.FType = Type;
    V.FValue = std::move(Value);
    return V;
  }
  TVarType FType = TVarType::Empty;
  TStore FValue;
};
