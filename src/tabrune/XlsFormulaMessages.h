// The built-in worksheet functions by their BIFF8 function number, and the
// fixed words of formula text (operators, separators, Boolean and error
// literals) shared by the two directions of formula conversion.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// One built-in function.
struct TCellFunctionData {
  std::int32_t Index;        // the function number (equals its row)
  std::u16string Name;  // upper case, as written in formulas
  std::int32_t MinArgCount;
  std::int32_t MaxArgCount;  // 30 for open argument lists
  bool Volatile;
  std::uint8_t ReturnType;   // class of the result: 0 value, 1 reference, 2 array
  // One class letter per argument: "V" value, "R" reference, "A" array; "-"
  // for functions without arguments; empty in placeholder rows. The last
  // letter serves every further argument.
  std::u16string ParamType;
};

// The number of rows: function numbers 0 to 367.
inline constexpr int FunctionCount = 368;
// The function whose name the sum attribute writes.
inline constexpr int SumFunctionIndex = 4;

// The row of function number Index; outside 0..367: "The index "%d" of the
// property "%s" is not in the range %d-%d" (Index, "Function name", 0, 367).
const TCellFunctionData& FuncNameArray(int Index);
// The function number whose name equals Name exactly (case and all), the
// first match in number order, or -1. Placeholder rows ("NotAFunction53")
// are found too.
int FindFunction(std::u16string_view Name);
// The class of argument ArgIndex (0-based) of the function: 0 value ("V"
// and "-"), 1 reference ("R"), 2 array ("A"); another letter, or a row
// without letters: "Tabrune: Logical Error".
int FunctionParamClass(const TCellFunctionData& Function, int ArgIndex);

// ---------------------------------------------------------------- formula words

inline constexpr std::u16string_view fmStartFormula = u"=";
inline constexpr std::u16string_view fmPlus = u"+";
inline constexpr std::u16string_view fmMinus = u"-";
inline constexpr std::u16string_view fmMul = u"*";
inline constexpr std::u16string_view fmDiv = u"/";
inline constexpr std::u16string_view fmPower = u"^";
inline constexpr std::u16string_view fmAnd = u"&";
inline constexpr std::u16string_view fmLT = u"<";
inline constexpr std::u16string_view fmLE = u"<=";
inline constexpr std::u16string_view fmEQ = u"=";
inline constexpr std::u16string_view fmGE = u">=";
inline constexpr std::u16string_view fmGT = u">";
inline constexpr std::u16string_view fmNE = u"<>";
inline constexpr std::u16string_view fmIntersect = u" ";
inline constexpr std::u16string_view fmUnion = u",";
inline constexpr std::u16string_view fmRangeSep = u":";
inline constexpr std::u16string_view fmPercent = u"%";
inline constexpr std::u16string_view fmOpenParen = u"(";
inline constexpr std::u16string_view fmCloseParen = u")";
inline constexpr std::u16string_view fmOpenArray = u"{";
inline constexpr std::u16string_view fmCloseArray = u"}";
inline constexpr std::u16string_view fmFunctionSep = u",";
inline constexpr std::u16string_view fmArrayColSep = u",";
inline constexpr std::u16string_view fmArrayRowSep = u";";
inline constexpr std::u16string_view fmStr = u"\"";
inline constexpr std::u16string_view fmSingleQuote = u"'";
inline constexpr std::u16string_view fmExternalRef = u"!";
inline constexpr std::u16string_view fmAbsoluteRef = u"$";
inline constexpr std::u16string_view fmTrue = u"TRUE";
inline constexpr std::u16string_view fmFalse = u"FALSE";
inline constexpr std::u16string_view fmTable = u"TABLE";
inline constexpr std::u16string_view fmErrUnknown = u"#TABRUNE_UNKNOWN";

// The seven error literals and their BIFF8 codes, in the order the encoder
// tries them.
struct TFormulaErrorWord {
  std::u16string_view Text;
  std::uint8_t Code;
};
inline constexpr std::array<TFormulaErrorWord, 7> FormulaErrorWords{{
    {u"#NULL!", 0x00},
    {u"#DIV/0!", 0x07},
    {u"#VALUE!", 0x0F},
    {u"#REF!", 0x17},
    {u"#NAME?", 0x1D},
    {u"#NUM!", 0x24},
    {u"#N/A", 0x2A},
}};
