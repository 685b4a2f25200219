/*
 * Tests the formula token decoder and its helpers: the string and whitespace stacks, number and
 * error texts, A1 reference texts, and whole token arrays turned into formula text by Decode and
 * RPNToString. Builders in the anonymous namespace put together the bytes of single tokens:
 * integer, number, reference, area, space attribute, string and function. Formula then wraps these
 * with their size word and an optional block of additional data. Test name and cell objects supply
 * the name table, sheet names and external references that name, 3-D, array and table tokens look
 * up. Damaged input must raise a given error and leave the output text untouched.
 */
#include <gtest/gtest.h>

#include <random>

#include "FormulaTestSupport.h"
#include "UTbrLocale.h"
#include "UTbrStack.h"
#include "UXlsFormulaParser.h"

using namespace tbrtest;

namespace {

// Tokens.
TBytes Int(int V) { return Concat({{0x1E}, W16(V)}); }
// Token 0x1F followed by the 8 bytes of a double.
TBytes Num(double V) { return Concat({{0x1F}, F64(V)}); }
// In the column word, bit 15 makes the row relative and bit 14 the column, as the CellRefText
// cases below show. The low byte is the column.
TBytes Ref(int Row, int ColWord, std::uint8_t Id = 0x44) { return Concat({{Id}, W16(Row), W16(ColWord)}); }
// The two rows come first, then the two column words, each with the same flag bits as in Ref.
TBytes Area(int R1, int R2, int C1, int C2, std::uint8_t Id = 0x25) {
  return Concat({{Id}, W16(R1), W16(R2), W16(C1), W16(C2)});
}
// Attribute token 0x19 with option 0x40. Kind selects spaces or carriage returns and where they
// go; Count is how many characters. A kind outside those the cases use, such as 9, adds nothing.
TBytes Space(int Kind, int Count) { return {0x19, 0x40, static_cast<std::uint8_t>(Kind), static_cast<std::uint8_t>(Count)}; }
// Token 0x17 followed by a short string: a one-byte character count and an option byte, then the
// characters, as the refusal cases spell out.
TBytes Str(const std::u16string& S) { return Concat({{0x17}, BiffStringBytes(S, false)}); }
// 0x41 takes its argument count from the function table; FuncVar's 0x42 stores the count in its
// own byte before the index.
TBytes Func(int Index) { return Concat({{0x41}, W16(Index)}); }
TBytes FuncVar(int Args, int Index) { return Concat({{0x42, static_cast<std::uint8_t>(Args)}, W16(Index)}); }
constexpr int Rel = 0xC000;  // relative row and column

std::string Utf8(const std::u16string& S) { return WideToUtf8(S); }

}  // namespace

TEST(FormulaStacks, EmptyStacks) {
  TStringStack S;
  // Popping or peeking an empty stack raises an error rather than returning an empty string.
  EXPECT_TBR_ERROR(S.Pop(), "String Stack is empty");
  EXPECT_TBR_ERROR(S.Peek(), "String Stack is empty");
  for (int i = 0; i < 25; ++i) S.Push(std::u16string(1, static_cast<char16_t>(u'a' + i)));
  EXPECT_EQ(S.Count(), 25);
  // Pushing a to y leaves y, the last one pushed, on top.
  EXPECT_EQ(S.Peek(), u"y");
  EXPECT_EQ(S.Pop(), u"y");
  TFormulaStack F;
  // A push takes up the pending whitespace: both fields are cleared once a value is pushed.
  F.PendingSpace = u" ";
  F.PendingBeforeOpen = u"\r";
  F.Push(u"x");
  EXPECT_TRUE(F.PendingSpace.empty());
  EXPECT_TRUE(F.PendingBeforeOpen.empty());
  TWhiteSpaceStack W;
  EXPECT_TBR_ERROR(W.Peek(), "WhiteSpace Stack is empty");
  EXPECT_TBR_ERROR(W.Pop(), "WhiteSpace Stack is empty");
  // The whitespace stack holds whole words, so 0x0201 comes back unchanged.
  W.Push(0x0201);
  EXPECT_EQ(W.Pop(), 0x0201);
}

TEST(FormulaWords, NumbersAndErrors) {
  struct {
    double Value;
    const char* Text;
  } Cases[] = {
      {0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.5, "0.5"},
      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},
      {0.00001, "0.00001"},  // fixed from 0.00001 on
      {0.0000099, "9.9E-6"},
      {-0.00001, "-0.00001"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},  // 15 integer digits: fixed
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {65536, "65536"},
      {1e100, "1E100"},
      {-1.25e-300, "-1.25E-300"},
      {3.14159265358979, "3.14159265358979"},
  };
  // The text keeps 15 significant digits, so 0.1+0.2 prints 0.3 and 1/3 stops after 15 threes.
  // Fixed notation runs from 1E-5 up to 15 integer digits; other values use exponent form with no
  // plus sign and no leading zeros.
  for (const auto& C : Cases) EXPECT_EQ(Utf8(FormulaFloatToText(C.Value)), C.Text) << C.Text;
  // NaN and negative infinity print as words instead of digits.
  EXPECT_EQ(FormulaFloatToText(std::numeric_limits<double>::quiet_NaN()), u"NAN");
  EXPECT_EQ(FormulaFloatToText(-std::numeric_limits<double>::infinity()), u"-INF");

  // The reverse, whatever the locale.
  LocaleSettings Comma = LocaleSettings::EnUS();
  Comma.DecimalSeparator = u',';
  Comma.ThousandSeparator = u'.';
  // A locale with a comma decimal point and a point for thousands must not change the text in
  // either direction.
  TScopedLocale Guard(Comma);
  EXPECT_EQ(FormulaFloatToText(0.5), u"0.5");
  EXPECT_EQ(FormulaFloatToText(1234.5), u"1234.5");
  for (const auto& C : Cases) {
    double V = -1;
    std::u16string T = Utf8ToWide(C.Text);
    // Each text reads back to a value that prints the same text, so parsing and printing undo each
    // other on these cases.
    ASSERT_TRUE(FormulaTextToFloat(T, V)) << C.Text;
    EXPECT_EQ(FormulaFloatToText(V), T);
  }
  double V = 7;
  // Every refusal leaves V at 7. The inputs are an empty text, two points, a bare exponent, an
  // exponent that overflows, a comma, a letter, a trailing space and a non-ASCII digit.
  for (const char16_t* Bad : {u"", u"1.2.3", u"1e", u"1E999", u"1,5", u"x", u"1 ", u"١"}) {
    EXPECT_FALSE(FormulaTextToFloat(Bad, V)) << Utf8(Bad);
    EXPECT_EQ(V, 7);
  }
  // A leading point without a zero is accepted.
  EXPECT_TRUE(FormulaTextToFloat(u".5", V));
  EXPECT_EQ(V, 0.5);

  EXPECT_EQ(ErrorCodeToText(0x07), u"#DIV/0!");
  EXPECT_EQ(ErrorCodeToText(0x2A), u"#N/A");
  // An unknown error code reads as #TABRUNE_UNKNOWN instead of failing.
  EXPECT_EQ(ErrorCodeToText(0x08), u"#TABRUNE_UNKNOWN");
  // Upper-casing covers letters outside ASCII, including accented Greek, the final sigma and
  // Cyrillic.
  EXPECT_EQ(WideUpperCase(u"sheet ελληνικά έώ ÿ ž ĳ я ς ё"), u"SHEET ΕΛΛΗΝΙΚΆ ΈΏ Ÿ Ž Ĳ Я Σ Ё");
}

TEST(FormulaText, References) {
  struct {
    int R1, R2, C1, C2;
    const char* Text;
  } Areas[] = {
      {0, 65535, 0 | Rel, 2 | Rel, "A:C"},
      {0, 65535, 0, 2, "$A:$C"},
      {0, 2, 0, 255, "$1:$3"},
      {0, 2, 0 | Rel, 255 | Rel, "1:3"},
      {0, 1, 0, 1 | Rel, "$A$1:B2"},
      {4, 9, 0x4000, 255 | 0x8000, "$5:10"},
      {0, 65535, 0, 255, "$1:$65536"},  // whole rows before whole columns
  };
  // Rows 0 to 65535 give a column-only text, and columns 0 to 255 a row-only text. When both are
  // full, rows win. Each row takes its $ from its own column word's bit 15, as in $5:10.
  for (const auto& A : Areas) EXPECT_EQ(Utf8(AreaRefText(A.R1, A.R2, A.C1, A.C2)), A.Text) << A.Text;
  // The last cell of the grid: row 65535, column 255, both absolute.
  EXPECT_EQ(CellRefText(65535, 255), u"$IV$65536");
  EXPECT_EQ(CellRefText(0, 27 | 0x4000), u"AB$1");
  EXPECT_EQ(CellRefText(9, 0x8000), u"$A10");
}

TEST(FormulaText, Tokens) {
  // Name tokens count from 1, so index 1 reads MyRange and 2 reads Rate.
  TTestNames Names;
  Names.Names = {u"MyRange", u"Rate"};
  struct {
    TBytes Data;
    const char* Text;
  } Cases[] = {
      {Formula(Concat({Int(1), Int(2), Int(3), {0x05, 0x03}})), "=1+2*3"},
      {Formula(Concat({Int(1), Int(2), {0x03, 0x15}, Int(3), {0x05}})), "=(1+2)*3"},
      {Formula(Concat({Ref(0, Rel), Ref(0, 1 | Rel), Space(0, 1), {0x03}})), "=A1 +B1"},
      {Formula(Concat({Ref(0, Rel), Space(2, 1), {0x15}})), "= (A1)"},
      {Formula(Concat({Space(2, 1), Ref(0, Rel), {0x15}})), "=(A1)"},  // used by nothing: dropped
      {Formula(Concat({Space(0, 2), Ref(0, Rel), {0x15}})), "=(  A1)"},
      {Formula(Concat({Ref(0, Rel), Space(1, 1), Ref(0, 1 | Rel), {0x03}})), "=A1+\rB1"},
      {Formula(Concat({Ref(0, Rel), Space(4, 1), Space(3, 2), {0x15}})), "=\r\r(A1 )"},
      {Formula(Concat({Ref(0, Rel), Space(9, 3), {0x15}})), "=(A1)"},
      // LibreOffice's spaced "=A1 + ( B1 )".
      {Formula(Concat({Ref(0, Rel), Space(0, 1), Ref(0, 1 | Rel), Space(2, 1), Space(4, 1), {0x15}, Space(0, 1), {0x03}})),
       "=A1 + ( B1 )"},
      {Formula(Int(65535)), "=65535"},
      {Formula(Num(0.5)), "=0.5"},
      {Formula(Str(u"a\"b")), "=\"a\"\"b\""},
      {Formula(Str(u"")), "=\"\""},
      {Formula(Str(u"Ελλάδα")), "=\"Ελλάδα\""},
      {Formula(Concat({Ref(0, Rel), Str(u"x"), {0x08}})), "=A1&\"x\""},
      {Formula(Concat({Ref(0, Rel), {0x13, 0x12}})), "=+-A1"},
      {Formula(Concat({Ref(0, Rel), {0x13, 0x14}})), "=-A1%"},
      {Formula(Concat({Ref(0, Rel), Space(0, 1), {0x14}})), "=A1 %"},
      {Formula(Concat({Ref(0, Rel), Ref(0, 1 | Rel), {0x09}, Ref(0, Rel), Ref(0, 1 | Rel), {0x0E, 0x0B}})),
       "=A1<B1=A1<>B1"},
      {Formula(Concat({Area(0, 1, Rel, 1 | Rel), Area(0, 2, 1 | Rel, 2 | Rel), {0x0F}})), "=A1:B2 B1:C3"},
      {Formula(Concat({Ref(0, Rel), Ref(0, 1 | Rel), {0x10, 0x15}, {0x19, 0x10, 0, 0}})), "=SUM((A1,B1))"},
      {Formula(Concat({Ref(0, Rel), Ref(1, 1 | Rel), {0x11}})), "=A1:B2"},
      {Formula({0x1C, 0x2A}), "=#N/A"},
      {Formula({0x1C, 0x99}), "=#TABRUNE_UNKNOWN"},
      {Formula({0x1D, 0x01}), "=TRUE"},
      {Formula({0x1D, 0x02}), "=FALSE"},
      {Formula(Concat({Func(19)})), "=PI()"},
      {Formula(Concat({Num(2.5), Int(0), Func(27)})), "=ROUND(2.5,0)"},
      {Formula(Concat({Int(1), Int(2), FuncVar(2, 4)})), "=SUM(1,2)"},
      {Formula(Concat({Ref(0, Rel), {0x16}, Ref(0, 1 | Rel), FuncVar(3, 5)})), "=AVERAGE(A1,,B1)"},
      {Formula(Concat({Int(1), Int(2), FuncVar(2, 255)})), "=NotAFunction255(1,2)"},  // no add-in name first
      {Formula(Concat({FuncVar(0, 255)})), "=NotAFunction255()"},
      {Formula(Concat({Int(1), FuncVar(0x81, 4)})), "=SUM(1)"},  // bit 7 of the count: the prompt bit
      // IF with its if and goto attributes, CHOOSE with its jump table.
      {Formula(Concat({Ref(0, Rel), Int(1), {0x0D}, {0x19, 0x02, 9, 0}, Str(u"a"), {0x19, 0x08, 7, 0},
                       Int(0), {0x19, 0x08, 3, 0}, FuncVar(3, 1)})),
       "=IF(A1>1,\"a\",0)"},
      {Formula(Concat({Int(2), {0x19, 0x04, 2, 0, 6, 0, 9, 0, 12, 0}, Int(1), {0x19, 0x08, 6, 0}, Int(2),
                       {0x19, 0x08, 3, 0}, FuncVar(3, 100)})),
       "=CHOOSE(2,1,2)"},
      {Formula(Concat({{0x19, 0x01, 0, 0}, Func(63)})), "=RAND()"},
      {Formula(Concat({{0x23, 1, 0, 0, 0}, {0x43, 2, 0, 0, 0}, {0x05}})), "=MyRange*Rate"},
      {Formula(Concat({Ref(0, Rel), Ref(0, 1 | Rel), Ref(0, 2 | Rel), {0x10, 0x10}})), "=A1,B1,C1"},
      {Formula(Concat({Ref(0xFFEC, 0xC000, 0x4C), Int(1), {0x03}})), "=A65517+1"},  // stored as it is
      {Formula(Concat({{0x2A, 0, 0, 0, 0}, {0x2B}, TBytes(8), {0x03}})), "=#REF!+#REF!"},
      // Memory areas: their subexpression is read as ordinary tokens; the
      // area list in the additional data is skipped.
      {Formula(Concat({{0x29, 11, 0}, Ref(0, Rel), Ref(0, 1 | Rel), {0x10}}), {}), "=A1,B1"},
      {Formula(Concat({{0x26, 0, 0, 0, 0, 1, 0}, {0x16}, Num(1), {0x20}, TBytes(7), {0x03}}),
               Concat({W16(1), TBytes(8), {0, 0, 0}, {0x01}, F64(5)})),
       "=1+{5}"},
      {Formula(Concat({Int(1), Int(2)})), "=2"},  // what lies below the top is ignored
  };
  // Operands push their text and operators pop theirs, so unary 0x13 over 0x12 gives "=+-A1". 0x15
  // wraps the top in parentheses. A space attribute with nothing to attach to is dropped. FuncVar
  // 255 without an add-in name below it prints NotAFunction255. Bit 7 of the argument count is
  // masked. The IF and CHOOSE attributes and the volatile 0x01 add no text. Only the top of the
  // stack is printed, so the last case shows 2.
  for (const auto& C : Cases) EXPECT_EQ(Utf8(Decode(C.Data, Names)), C.Text) << C.Text;
}

TEST(FormulaText, ArrayConstants) {
  TTestNames Names;
  // An array token is 0x60 and 7 unused bytes; its values sit in the formula's additional data.
  TBytes Header = Concat({{0x60}, TBytes(7)});
  // The values begin with a byte of columns minus one and a word of rows minus one. {1,1,0} is 2
  // by 2, read row by row. Each value is a type byte, 0x01 for a number, then 8 bytes.
  TBytes Values = Concat({{1, 1, 0}, {0x01}, F64(1), {0x01}, F64(2), {0x01}, F64(3), {0x01}, F64(4)});
  EXPECT_EQ(Decode(Formula(Header, Values), Names), u"={1,2;3,4}");
  // Type 0x02 is a string with a word length and an option byte. 0x04 is a boolean and 0x10 an
  // error code, each padded to 9 bytes. {2,0,0} gives three columns in one row.
  TBytes Mixed = Concat({{2, 0, 0}, {0x02}, W16(3), {0}, {'a', '"', 'b'}, {0x04, 1}, TBytes(7), {0x10, 0x07}, TBytes(7)});
  EXPECT_EQ(Decode(Formula(Header, Mixed), Names), u"={\"a\"\"b\",TRUE,#DIV/0!}");
  TBytes Column = Concat({{0, 2, 0}, {0x01}, F64(1), {0x04, 0}, TBytes(7), {0x02}, W16(0), {0}});
  EXPECT_EQ(Decode(Formula(Header, Column), Names), u"={1;FALSE;\"\"}");
  // Two constants take their values in token order.
  EXPECT_EQ(Decode(Formula(Concat({Header, Header, {0x03}}),
                           Concat({{0, 0, 0}, {0x01}, F64(1), {0, 0, 0}, {0x01}, F64(2)})),
                   Names),
            u"={1}+{2}");
  // Value types 0x00 and 0x03 are refused, the message putting the type byte where a token id
  // would go.
  EXPECT_TBR_ERROR(Decode(Formula(Header, Concat({{0, 0, 0}, {0x00}, TBytes(8)})), Names),
                   "Error reading formula, Token Id: 0x 0 is not supported");
  EXPECT_TBR_ERROR(Decode(Formula(Header, Concat({{0, 0, 0}, {0x03}, TBytes(8)})), Names),
                   "Error reading formula, Token Id: 0x 3 is not supported");
}

TEST(FormulaText, SheetsAndExternalNames) {
  TTestNames Names;
  Names.Names = {u"Local"};
  TTestCells Cells;
  Cells.SheetList.Names = {u"Data", u"Other sheet"};
  // SUPBOOK 0 is the local book with two sheets, 1 is an entry naming no sheet, and 2 is a book
  // with one sheet, S1. Each EXTERNNAME belongs to the SUPBOOK added before it.
  Cells.Refs.AddSupBook(TSupBookRecord::CreateLocal(2));
  Cells.Refs.AddSupBook(std::make_unique<TSupBookRecord>(xlr::SUPBOOK, TBytes{1, 0, 0x01, 0x3A}));
  TBytes Edate = Concat({TBytes(6), BiffStringBytes(u"EDATE", false), {2, 0, 0x1C, 0x17}});
  Cells.Refs.AddExternName(std::make_unique<TExternNameRecord>(xlr::EXTERNNAME, Edate));
  TBytes Other = Concat({W16(1), BiffStringBytes(u"\x01\x01" u"Cdata\x03" u"book.xls", true), BiffStringBytes(u"S1", true)});
  Cells.Refs.AddSupBook(std::make_unique<TSupBookRecord>(xlr::SUPBOOK, Other));
  Cells.Refs.AddExternName(std::make_unique<TExternNameRecord>(xlr::EXTERNNAME, Edate));
  // Seven entries of SUPBOOK, first and last sheet. Per the cases, 0xFFFF marks a deleted sheet
  // and 0xFFFE an entry for a whole book, so entry 3 reads #REF!, entry 5 names book.xls and entry
  // 6 names the local book.
  Cells.Refs.AddExternSheet(TBaseRecord(
      xlr::EXTERNSHEET, Concat({W16(7), W16(0), W16(1), W16(1), W16(0), W16(0), W16(1), W16(1), W16(0xFFFE), W16(0xFFFE),
                                W16(0), W16(0xFFFF), W16(0xFFFF), W16(2), W16(0), W16(0), W16(2), W16(0xFFFE),
                                W16(0xFFFE), W16(0), W16(0xFFFE), W16(0xFFFE)})));
  // 0x5A is a 3-D cell reference: EXTERNSHEET entry, row, then column word.
  auto Ref3d = [](int X, int Row, int Col) { return Concat({{0x5A}, W16(X), W16(Row), W16(Col)}); };
  // 0x59 names by EXTERNSHEET entry and 1-based name index, followed by a zero word.
  auto NameX = [](int X, int Index) { return Concat({{0x59}, W16(X), W16(Index), W16(0)}); };
  struct {
    TBytes Data;
    const char* Text;
  } Cases[] = {
      {Formula(Ref3d(0, 0, Rel)), "='Other sheet'!A1"},
      {Formula(Concat({{0x3B}, W16(1), W16(0), W16(65535), W16(0), W16(2)})), "='Data:Other sheet'!$A$1:$C$65536"},
      {Formula(Ref3d(3, 0, Rel)), "=#REF!"},  // deleted sheet
      {Formula(Concat({{0x3B}, W16(3), TBytes(8)})), "=#REF!"},
      {Formula(Ref3d(4, 4, 0)), "='C:\\data\\[book.xls]S1'!$A$5"},
      {Formula(Ref3d(2, 0, 0)), "=#REF!"},  // an add-in entry names no sheet
      {Formula(Concat({{0x3C}, TBytes(6), {0x3D}, TBytes(10), {0x03}})), "=#REF!+#REF!"},
      {Formula(Concat({NameX(2, 1), Ref(0, Rel), Int(1), FuncVar(3, 255)})), "=EDATE(A1,1)"},
      {Formula(NameX(6, 1)), "=Local"},
      {Formula(NameX(0, 1)), "='Other sheet'!Local"},
      {Formula(NameX(5, 1)), "='C:\\data\\book.xls'!EDATE"},
      {Formula(NameX(4, 1)), "='C:\\data\\[book.xls]S1'!EDATE"},
  };
  // Names on entries of the local book come from the test name table. Entry 0 adds its sheet as
  // the prefix, and sheet names with a space are quoted.
  for (const auto& C : Cases) EXPECT_EQ(Utf8(Decode(C.Data, Names, &Cells)), C.Text) << C.Text;
  // The entry's SUPBOOK has one external name, so index 2 is out of range.
  EXPECT_TBR_ERROR(Decode(Formula(NameX(2, 2)), Names, &Cells),
                   "The index \"2\" of the property \"Name\" is not in the range 0-1");
  // Entry 7 is one past the seven entries.
  EXPECT_TBR_ERROR(Decode(Formula(Ref3d(7, 0, 0)), Names, &Cells),
                   "The index \"7\" of the property \"Sheet Reference\" is not in the range 0-7");
  // Without a cell list there are no references to look up, so 3-D and external name tokens fail.
  EXPECT_TBR_ERROR(Decode(Formula(NameX(2, 1)), Names), "References must not be nil");
  EXPECT_TBR_ERROR(Decode(Formula(Ref3d(0, 0, 0)), Names), "References must not be nil");
}

TEST(FormulaText, ArrayAndTableFormulas) {
  TTestNames Names;
  TTestCells Cells;
  // The ARRAY record: range, options, 4 reserved bytes, token count at 12, tokens from 14.
  TBytes Transpose = Concat({Area(0, 0, Rel, 1 | Rel, 0x65), Func(83)});
  // The EXP token 0x01 gives the array's first cell, row 22, column 0. Decode takes the ARRAY
  // record's tokens from the cell list and wraps their text in {=...}.
  Cells.Arrays[{22, 0}] = std::make_unique<TBaseRecord>(
      xlr::ARRAY, Concat({W16(22), W16(23), {0, 0}, W16(2), TBytes(4), W16(static_cast<int>(Transpose.size())), Transpose}));
  TBytes Exp = Concat({{0x01}, W16(22), W16(0)});
  EXPECT_EQ(Decode(Formula(Exp), Names, &Cells), u"{=TRANSPOSE(A1:B1)}");
  // TABLE: input cells at 8/10 and, with option bit 3, 12/14.
  Cells.Tables[{3, 2}] = std::make_unique<TBaseRecord>(
      xlr::TABLE, Concat({W16(3), W16(5), {2, 4}, W16(0x0C), W16(0), W16(0), W16(1), W16(1)}));
  Cells.Tables[{4, 2}] = std::make_unique<TBaseRecord>(
      xlr::TABLE, Concat({W16(4), W16(5), {2, 4}, W16(0x04), W16(6), W16(3), W16(1), W16(1)}));
  // With option 0x0C the first table gives two input cells, row 0 column 0 and row 1 column 1.
  // With 0x04 the second gives only row 6 column 3, leaving the second argument empty.
  EXPECT_EQ(Decode(Formula(Concat({{0x02}, W16(3), W16(2)})), Names, &Cells), u"{=TABLE($A$1,$B$2)}");
  EXPECT_EQ(Decode(Formula(Concat({{0x02}, W16(4), W16(2)})), Names, &Cells), u"{=TABLE($D$7,)}");
  // The cell list's failure passes through; an array formula pointing at an
  // array formula is refused instead of followed.
  EXPECT_TBR_ERROR(Decode(Formula(Concat({{0x01}, W16(9), W16(9)})), Names, &Cells),
                   "Formula at Row 9, column 9 is not supported. Token Id: 0x 1");
  // This ARRAY's own tokens are an EXP pointing at its own cell, 1/1.
  Cells.Arrays[{1, 1}] = std::make_unique<TBaseRecord>(
      xlr::ARRAY, Concat({W16(1), W16(1), {1, 1}, W16(2), TBytes(4), W16(5), {0x01}, W16(1), W16(1)}));
  EXPECT_TBR_ERROR(Decode(Formula(Concat({{0x01}, W16(1), W16(1)})), Names, &Cells),
                   "Error reading formula, Token Id: 0x 1 is not supported");
  EXPECT_TBR_ERROR(Decode(Formula(Exp), Names), "References must not be nil");
}

TEST(FormulaText, Refusals) {
  TTestNames Names;
  Names.Names = {u"N"};
  struct {
    TBytes Data;
    const char* Error;
  } Cases[] = {
      {Formula({}), "String Stack is empty"},
      {Formula({0x03}), "String Stack is empty"},
      {Formula(Concat({Int(1), {0x03}})), "String Stack is empty"},
      {Formula({0x00}), "Error reading formula, Token Id: 0x 0 is not supported"},
      {Formula({0x18}), "Error reading formula, Token Id: 0x18 is not supported"},
      {Formula({0x30}), "Error reading formula, Token Id: 0x30 is not supported"},
      {Formula({0x38}), "Error reading formula, Token Id: 0x38 is not supported"},
      {Formula({0x58}), "Error reading formula, Token Id: 0x58 is not supported"},
      {Formula({0x3E}), "Error reading formula, Token Id: 0x3e is not supported"},
      {Formula({0x7F}), "Error reading formula, Token Id: 0x7f is not supported"},
      {Formula({0x80}), "Error reading formula, Token Id: 0x80 is not supported"},
      {Formula({0xA4, 0, 0, 0, 0}), "Error reading formula, Token Id: 0xa4 is not supported"},
      {Formula(Concat({FuncVar(0, 0x8004)})),
       "The index \"32772\" of the property \"Function name\" is not in the range 0-367"},
      {Formula(Concat({Func(368)})), "The index \"368\" of the property \"Function name\" is not in the range 0-367"},
      {Formula(Concat({Int(1), FuncVar(2, 4)})), "String Stack is empty"},
      {Formula({0x23, 0, 0, 0, 0}), "The index \"0\" of the property \"Name\" is not in the range 0-1"},
      {Formula({0x23, 2, 0, 0, 0}), "The index \"2\" of the property \"Name\" is not in the range 0-1"},
      // Sizes: a token's data, a string, a jump table, a subexpression or
      // additional data past their end.
      {Formula({0x44, 0, 0, 0}), "Error reading formula, Token Id: 0x44 is not supported"},
      {Formula({0x1F, 0, 0}), "Error reading formula, Token Id: 0x1f is not supported"},
      {Formula({0x17, 5, 0, 'a', 'b'}), "Error reading formula, Token Id: 0x17 is not supported"},
      {Concat({W16(5), {0x17, 5, 0, 'a', 'b'}, {'c', 'd', 'e'}}), "Error reading formula, Token Id: 0x17 is not supported"},
      {Formula(Concat({Int(1), {0x19, 0x04, 3, 0, 0, 0}})), "Error reading formula, Token Id: 0x19 is not supported"},
      {Formula(Concat({{0x29, 9, 0}, Int(1)})), "Error reading formula, Token Id: 0x29 is not supported"},
      {Formula(Concat({{0x26, 0, 0, 0, 0, 0, 0}, Int(1)}), {2, 0}), "Error reading formula, Token Id: 0x26 is not supported"},
      {Formula(Concat({{0x27, 0, 0, 0, 0, 9, 0}, Int(1)})), "Error reading formula, Token Id: 0x27 is not supported"},
      {Formula(Concat({{0x20}, TBytes(7)}), {1, 1, 0, 0x01}), "Error reading formula, Token Id: 0x20 is not supported"},
      {Formula(Concat({{0x20}, TBytes(7)}), {0xFF, 0xFF, 0xFF}), "Error reading formula, Token Id: 0x20 is not supported"},
      {Concat({W16(9), Int(1)}), "Error reading record"},
  };
  // Every case must fail with its message and leave Text as "kept". Empty or short stacks, unknown
  // ids and sizes that run past the data all end this way. So do a function or name index out of
  // range and a size word of 9 for 3 bytes.
  for (const auto& C : Cases) {
    std::u16string Text = u"kept";
    EXPECT_EQ(ErrorText([&] { RPNToString(C.Data, 2, &Names, Text, nullptr); }), C.Error) << C.Error;
    EXPECT_EQ(Text, u"kept");
  }
  std::u16string Text;
  TBytes One = Formula(Int(1));
  // The name table is required even when no token names one.
  EXPECT_TBR_ERROR(RPNToString(One, 2, nullptr, Text, nullptr), "Name table must not be nil");
  // The second argument is where the tokens start, with their size word in the two bytes before
  // it. 0 leaves no room for that word, and 9 lies past the 5 bytes.
  EXPECT_TBR_ERROR(RPNToString(One, 0, &Names, Text, nullptr), "Error reading record");
  EXPECT_TBR_ERROR(RPNToString(One, 9, &Names, Text, nullptr), "Error reading record");
}

// Texts that grow with every token stop at a bound: a token array of 64 KB
// of spaced parentheses round one number is refused, quickly.
TEST(FormulaText, LongTextsRefused) {
  TTestNames Names;
  TBytes Tokens = Int(1);
  while (Tokens.size() + 5 <= 0xFFFF) Append(Tokens, Concat({Space(2, 255), {0x15}}));
  // Each space attribute adds 255 spaces and each parenthesis pair two characters, so the text
  // passes the bound long before the token array ends. The message quotes 40 characters, all
  // spaces here, followed by an ellipsis.
  EXPECT_TBR_ERROR(Decode(Formula(Tokens), Names),
                   "Formula too long: \"" + std::string(40, ' ') + "...\"");
  // Right below the bound a long text still reads.
  TBytes Long = Int(1);
  for (int i = 0; i < 126; ++i) Append(Long, Concat({Space(2, 255), {0x15}}));
  // 126 rounds of 255 spaces and a pair of parentheses: 1 for "=" plus 126 × 257 plus 1 for the
  // digit, 32384 characters.
  EXPECT_EQ(Decode(Formula(Long), Names).size(), 1 + 126 * 257 + 1u);
}
