/*
 * Checks the worksheet function table reached through FuncNameArray, FindFunction and
 * FunctionParamClass. Every row's Index must equal its position. Placeholder rows carry generated
 * names and zeroed fields. Real rows need consistent argument counts and class strings, and the
 * sets of volatile and ReturnType 1 and 2 functions are pinned exactly. Look-ups by name match
 * exactly, and class letters V, R and A give 0, 1 and 2, with argument indexes past the string
 * reusing its last letter.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TbrTestSupport.h"
#include "XlsFormulaMessages.h"

namespace {

// Widens each char to a char16_t one by one, so it is only right for ASCII text such as the
// placeholder names.
std::u16string U(const std::string& S) { return std::u16string(S.begin(), S.end()); }

// The numbers without a worksheet function.
std::set<int> PlaceholderRows() {
  // Each pair is an inclusive range, so {87, 96} stands for ten rows; all the ranges together must
  // add up to 121.
  const std::pair<int, int> Ranges[] = {{53, 55},   {79, 81},   {84, 85},   {87, 96},   {103, 104}, {106, 108},
                                        {110, 110}, {122, 123}, {132, 139}, {145, 147}, {149, 161}, {166, 166},
                                        {170, 182}, {185, 188}, {191, 192}, {200, 203}, {217, 218}, {223, 226},
                                        {236, 243}, {245, 246}, {248, 251}, {253, 260}, {262, 268}, {333, 335},
                                        {338, 341}, {348, 349}, {355, 357}};
  std::set<int> Rows;
  for (auto [First, Last] : Ranges)
    for (int i = First; i <= Last; ++i) Rows.insert(i);
  return Rows;
}

}  // namespace

TEST(FunctionTable, RowsAndPlaceholders) {
  const std::set<int> Placeholders = PlaceholderRows();
  // Guards the list itself: a mistyped range changes this count before any row is compared.
  ASSERT_EQ(Placeholders.size(), 121u);
  std::set<std::u16string> Volatile, Ref, Array;
  for (int i = 0; i < FunctionCount; ++i) {
    const TCellFunctionData& F = FuncNameArray(i);
    EXPECT_EQ(F.Index, i);
    if (Placeholders.count(i)) {
      // Placeholder names carry the row number, e.g. row 255 is "NotAFunction255", which
      // FindFunction also finds.
      EXPECT_EQ(F.Name, U("NotAFunction" + std::to_string(i)));
      EXPECT_EQ(F.MinArgCount, 0);
      EXPECT_EQ(F.MaxArgCount, 0);
      EXPECT_FALSE(F.Volatile);
      EXPECT_EQ(F.ReturnType, 0);
      EXPECT_TRUE(F.ParamType.empty());
      continue;
    }
    // A real function: sensible counts and one class letter at least; "-"
    // exactly for functions without arguments.
    EXPECT_LE(F.MinArgCount, F.MaxArgCount) << i;
    // 30 is the ceiling; COUNT's 0..30 marks an open-ended function.
    EXPECT_LE(F.MaxArgCount, 30) << i;
    ASSERT_FALSE(F.ParamType.empty()) << i;
    // "-" is the whole class string exactly when the function takes no arguments, as with PI.
    EXPECT_EQ(F.ParamType == u"-", F.MaxArgCount == 0) << i;
    EXPECT_EQ(F.ParamType.find_first_not_of(u"VRA-"), std::u16string::npos) << i;
    if (F.MaxArgCount < 30) {
      // Capped functions have at most one letter per argument, e.g. VDB with at most 7 has
      // "VVVVVVV"; with no arguments the bound is 1, for "-". Open-ended functions are exempt.
      EXPECT_LE(F.ParamType.size(), static_cast<std::size_t>(std::max(1, F.MaxArgCount))) << i;
    }
    if (F.Volatile) Volatile.insert(F.Name);
    if (F.ReturnType == 1) Ref.insert(F.Name);
    if (F.ReturnType == 2) Array.insert(F.Name);
    EXPECT_LE(F.ReturnType, 2) << i;
    // Names are unique, so a look-up by name finds the row.
    EXPECT_EQ(FindFunction(F.Name), i);
  }
  // The sets must match exactly, so a newly volatile or reference-returning function needs adding
  // here too.
  EXPECT_EQ(Volatile, (std::set<std::u16string>{u"RAND", u"NOW", u"OFFSET", u"CELL", u"INDIRECT", u"TODAY"}));
  EXPECT_EQ(Ref, (std::set<std::u16string>{u"IF", u"INDEX", u"OFFSET", u"CHOOSE", u"INDIRECT"}));
  EXPECT_EQ(Array, (std::set<std::u16string>{u"LINEST", u"TREND", u"LOGEST", u"GROWTH", u"TRANSPOSE", u"MINVERSE",
                                             u"MMULT", u"FREQUENCY"}));
}

TEST(FunctionTable, KnownRows) {
  struct {
    int Index;
    const char16_t* Name;
    int Min, Max;
    const char16_t* Params;
  } Cases[] = {
      {0, u"COUNT", 0, 30, u"R"},         {1, u"IF", 2, 3, u"VRR"},          {4, u"SUM", 0, 30, u"R"},
      {19, u"PI", 0, 0, u"-"},            {97, u"ATAN2", 2, 2, u"VV"},       {222, u"VDB", 5, 7, u"VVVVVVV"},
      {261, u"ERROR.TYPE", 1, 1, u"V"},   {336, u"CONCATENATE", 0, 30, u"V"}, {367, u"VARA", 1, 30, u"R"},
  };
  for (const auto& C : Cases) {
    const TCellFunctionData& F = FuncNameArray(C.Index);
    EXPECT_EQ(F.Name, C.Name);
    EXPECT_EQ(F.MinArgCount, C.Min) << C.Index;
    EXPECT_EQ(F.MaxArgCount, C.Max) << C.Index;
    EXPECT_EQ(F.ParamType, C.Params) << C.Index;
  }
  // SumFunctionIndex must agree with the table's SUM row, 4.
  EXPECT_EQ(FuncNameArray(SumFunctionIndex).Name, u"SUM");
}

TEST(FunctionTable, LookUp) {
  EXPECT_EQ(FindFunction(u"SUM"), 4);
  // Look-ups are case-sensitive, and a name absent from the table, such as EDATE, gives -1.
  EXPECT_EQ(FindFunction(u"sum"), -1);  // exact, case and all
  EXPECT_EQ(FindFunction(u"NotAFunction255"), 255);
  EXPECT_EQ(FindFunction(u"NOTAFUNCTION255"), -1);
  EXPECT_EQ(FindFunction(u""), -1);
  EXPECT_EQ(FindFunction(u"EDATE"), -1);
  // Negative and very large indexes fail alike; 0x8004 is reported in decimal as 32772.
  EXPECT_TBR_ERROR(FuncNameArray(368), "The index \"368\" of the property \"Function name\" is not in the range 0-367");
  EXPECT_TBR_ERROR(FuncNameArray(-1), "The index \"-1\" of the property \"Function name\" is not in the range 0-367");
  EXPECT_TBR_ERROR(FuncNameArray(0x8004), "The index \"32772\" of the property \"Function name\" is not in the range 0-367");
}

TEST(FunctionTable, ArgumentClasses) {
  const TCellFunctionData& Count = FuncNameArray(0);
  // COUNT's single "R" answers for every argument, including 40, past the 30 maximum.
  for (int i : {0, 1, 29, 40}) EXPECT_EQ(FunctionParamClass(Count, i), 1) << i;
  const TCellFunctionData& If = FuncNameArray(1);
  EXPECT_EQ(FunctionParamClass(If, 0), 0);
  EXPECT_EQ(FunctionParamClass(If, 2), 1);
  const TCellFunctionData& Concatenate = FuncNameArray(336);
  for (int i : {0, 5, 29}) EXPECT_EQ(FunctionParamClass(Concatenate, i), 0);
  EXPECT_EQ(FunctionParamClass(FuncNameArray(228), 3), 2);  // SUMPRODUCT: arrays
  EXPECT_EQ(FunctionParamClass(FuncNameArray(19), 0), 0);   // PI: "-"
  // A placeholder's class string is empty, so asking for any class fails.
  EXPECT_TBR_ERROR(FunctionParamClass(FuncNameArray(255), 0), "Tabrune: Logical Error");
  TCellFunctionData Odd = FuncNameArray(0);
  // Changes a copy, leaving the table untouched; 'X' is not a class letter.
  Odd.ParamType = u"VX";
  EXPECT_TBR_ERROR(FunctionParamClass(Odd, 1), "Tabrune: Logical Error");
}
