/*
 * Checks the formula text parser: text goes through TParseString into stored tokens, a 2-byte
 * count followed by the token bytes, which the tests compare with expected bytes, with exact error
 * messages or with the text Decode writes back. TWorkbook gives the parser its sheet names and
 * defined names. References to other sheets and add-in calls add entries to Cells.Refs, so within
 * one test those entries pile up from case to case. Result copying, the length limit and a seeded
 * random run that reparses what Decode writes complete the checks.
 */
#include <gtest/gtest.h>

#include <random>

#include "FormulaTestSupport.h"
#include "UXlsEncodeFormula.h"

using namespace tbrtest;

namespace {

// A workbook of two sheets with the cells the parser looks sheets up in.
struct TWorkbook {
  TTestNames Names;
  TTestCells Cells;
  // Three sheets, the third in non-ASCII letters, so lookup that ignores case is checked beyond
  // ASCII.
  TWorkbook() { Cells.SheetList.Names = {u"Data", u"Other sheet", u"Ελλάδα"}; }
};

// The tokens of a formula (without the count).
TBytes Tokens(const std::u16string& Text, TWorkbook& W) {
  TParseString P(Text, &W.Cells, &W.Names);
  P.Parse();
  TBytes Stored = P.Result();
  // The first word of a stored result counts the token bytes after it; it is checked and then
  // dropped.
  EXPECT_EQ(GetWord(Stored, 0), Stored.size() - 2);
  return TBytes(Stored.begin() + 2, Stored.end());
}

std::string Utf8(const std::u16string& S) { return WideToUtf8(S); }

// Text to tokens to text.
std::u16string RoundTrip(const std::u16string& Text, TWorkbook& W) {
  TParseString P(Text, &W.Cells, &W.Names);
  P.Parse();
  // Decode gets the whole result, count included.
  return Decode(P.Result(), W.Names, &W.Cells);
}

}  // namespace

TEST(FormulaEncode, Tokens) {
  TWorkbook W;
  struct {
    const char16_t* Text;
    TBytes Tokens;
  } Cases[] = {
      {u"=1+2", {0x1E, 1, 0, 0x1E, 2, 0, 0x03}},
      {u"=65535", {0x1E, 0xFF, 0xFF}},
      {u"=70000", Concat({{0x1F}, F64(70000)})},
      {u"=2.5", Concat({{0x1F}, F64(2.5)})},
      {u"=1.5E-7", Concat({{0x1F}, F64(1.5e-7)})},
      {u"=2.0", {0x1E, 2, 0}},
      {u"=A1:B2", {0x45, 0, 0, 1, 0, 0, 0xC0, 1, 0xC0}},
      {u"=SUM(A1,B1)", {0x24, 0, 0, 0, 0xC0, 0x24, 0, 0, 1, 0xC0, 0x42, 2, 4, 0}},
      {u"=PI()", {0x41, 19, 0}},
      {u"= A1", {0x19, 0x40, 0, 1, 0x44, 0, 0, 0, 0xC0}},
      {u"=#n/a", {0x1C, 0x2A}},
      {u"=#DIV/0!", {0x1C, 0x07}},
      {u"=IV65536", {0x44, 0xFF, 0xFF, 0xFF, 0xC0}},
      {u"=$A$1+a$2", {0x44, 0, 0, 0, 0, 0x44, 1, 0, 0, 0x40, 0x03}},
      {u"=-+A1", {0x44, 0, 0, 0, 0xC0, 0x13, 0x12}},
      {u"=A1%", {0x24, 0, 0, 0, 0xC0, 0x14}},
      {u"=ATAN2(1,1)", {0x1E, 1, 0, 0x1E, 1, 0, 0x41, 97, 0}},
      {u"=TRUE", {0x1D, 1}},
      {u"=false", {0x1D, 0}},
      {u"=TRUE()", {0x41, 34, 0}},
      {u"=\"a\"\"b\"", {0x17, 3, 0, 'a', '"', 'b'}},
      {u"=( A1 )", {0x19, 0x40, 0, 1, 0x44, 0, 0, 0, 0xC0, 0x19, 0x40, 4, 1, 0x15}},
      {u"= (A1)", {0x44, 0, 0, 0, 0xC0, 0x19, 0x40, 2, 1, 0x15}},
      {u"=A1 + B1", {0x44, 0, 0, 0, 0xC0, 0x19, 0x40, 0, 1, 0x44, 0, 0, 1, 0xC0, 0x19, 0x40, 0, 1, 0x03}},
      {u"=A1,B1", {0x24, 0, 0, 0, 0xC0, 0x24, 0, 0, 1, 0xC0, 0x10}},
      {u"=A1:B1:C1", {0x25, 0, 0, 0, 0, 0, 0xC0, 1, 0xC0, 0x24, 0, 0, 2, 0xC0, 0x11}},  // range operands keep their class
      // IF returns a reference; the formula takes its value. Its first
      // argument is a value, the others stay references.
      {u"=IF(A1>1,B1,\"x\")",
       {0x44, 0, 0, 0, 0xC0, 0x1E, 1, 0, 0x0D, 0x24, 0, 0, 1, 0xC0, 0x17, 1, 0, 'x', 0x42, 3, 1, 0}},
      // Arrays for SUMPRODUCT's arguments, values for CONCATENATE's.
      {u"=SUMPRODUCT(A1:B2)", {0x65, 0, 0, 1, 0, 0, 0xC0, 1, 0xC0, 0x42, 1, 228, 0}},
      {u"=CONCATENATE(A1)", {0x44, 0, 0, 0, 0xC0, 0x42, 1, 80, 1}},
      {u"=TRANSPOSE(A1:B1)", {0x65, 0, 0, 0, 0, 0, 0xC0, 1, 0xC0, 0x61, 83, 0}},
      {u"='Other sheet'!A1", {0x5A, 0, 0, 0, 0, 0, 0xC0}},
      {u"='Data:Other sheet'!$A$1:$B$2", {0x5B, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
      {u"='ελλάδα'!B2", {0x5A, 2, 0, 1, 0, 1, 0xC0}},
  };
  // All cases share W, so each 3-D reference finds or adds an entry in the external-sheet table;
  // =2.0 is stored like =2, while =70000, above 65535, takes the eight-byte number form.
  for (const auto& C : Cases) {
    std::u16string Text = C.Text;
    EXPECT_EQ(Tokens(Text, W), C.Tokens) << Utf8(Text);
  }
  // 3-D references went through the external-sheet table.
  EXPECT_EQ(W.Cells.Refs.ExternRefCount(), 3);
  EXPECT_EQ(W.Cells.Refs.ExternRef(1), (TExternRef{0, 0, 1}));
  EXPECT_EQ(W.Cells.Refs.SupBook(0)->SheetCount(), 3);
}

TEST(FormulaEncode, ForcedSheet) {
  TWorkbook W;
  // With the forcing flag every reference is made 3-D on the given sheet, and Decode writes each
  // with that sheet's name and as absolute.
  TParseString P(u"=A1+$B$2:C3", &W.Cells, &W.Names, u"Other sheet", true);
  P.Parse();
  // The count 19 is the 7 bytes of the first reference, the 11 of the range and 1 for the
  // operator.
  EXPECT_EQ(P.Result(), Concat({W16(19), {0x5A, 0, 0, 0, 0, 0, 0}, {0x5B, 0, 0, 1, 0, 2, 0, 1, 0, 2, 0}, {0x03}}));
  EXPECT_EQ(Decode(P.Result(), W.Names, &W.Cells), u"='Other sheet'!$A$1+'Other sheet'!$B$2:$C$3");
  // An unknown forced sheet is refused when Parse runs, not when the parser is built.
  TParseString Bad(u"=A1", &W.Cells, &W.Names, u"Nope", true);
  EXPECT_TBR_ERROR(Bad.Parse(), "Invalid sheet: Nope");
  // Not forced: plain references.
  TParseString Plain(u"=A1", &W.Cells, &W.Names, u"Other sheet", false);
  Plain.Parse();
  EXPECT_EQ(Plain.Result(), Concat({W16(5), {0x44, 0, 0, 0, 0xC0}}));
}

TEST(FormulaEncode, Refusals) {
  TWorkbook W;
  // TooLong is 1,024 characters and LongEnough one fewer, so the two texts lie on either side of
  // the length limit.
  std::u16string TooLong = u"=" + std::u16string(1022, u' ') + u"1";
  std::u16string LongEnough = u"=" + std::u16string(1021, u' ') + u"1";
  struct {
    std::u16string Text;
    std::string Error;
  } Cases[] = {
      {u"A1", "Formula must start with \"=\": \"A1\""},
      {u"", "Formula must start with \"=\": \"\""},
      {u"=", "Unexpected end of formula: \"=\""},
      {u"=1+", "Unexpected end of formula: \"=1+\""},
      {u"=A1 ", "Unexpected char \" \" at pos 4 on formula: \"=A1 \""},
      {u"=1.2.3", "Unexpected char \".\" at pos 5 on formula: \"=1.2.3\""},
      {u"=1E", "Unexpected Identifier: \"1E\" on formula \"=1E\""},
      {u"=1E999", "Unexpected Identifier: \"1E999\" on formula \"=1E999\""},
      {u"=2A", "Unexpected char \"A\" at pos 3 on formula: \"=2A\""},
      {u"=#NOPE", "Unexpected Identifier: \"#NOPE\" on formula \"=#NOPE\""},
      {u"=#NULL!#", "Unexpected char \"#\" at pos 8 on formula: \"=#NULL!#\""},
      {u"=#VALUE?!", "Unexpected Identifier: \"#VALUE?!\" on formula \"=#VALUE?!\""},
      {u"=IW1", "Unexpected Identifier: \"IW1\" on formula \"=IW1\""},
      {u"=A65537", "Unexpected Identifier: \"A65537\" on formula \"=A65537\""},
      {u"=A0", "Unexpected Identifier: \"A0\" on formula \"=A0\""},
      {u"=ABC1", "Unexpected Identifier: \"ABC1\" on formula \"=ABC1\""},
      {u"=SUM (A1)", "Unexpected Identifier: \"SUM\" on formula \"=SUM (A1)\""},
      {u"=A1(2)", "Function not found: \"A1\" on formula \"=A1(2)\""},
      {u"=A1!B2", "Invalid sheet: A1"},  // a sheet named like a cell
      {u"=FOO(1)", "Function not found: \"FOO\" on formula \"=FOO(1)\""},
      {u"=NotAFunction255()", "Function not found: \"NOTAFUNCTION255\" on formula \"=NotAFunction255()\""},
      {u"=PI(1)", "Invalid number of parameters to function \"PI\": Expected 0 and found 1"},
      {u"=ROUND(1)", "Invalid number of parameters to function \"ROUND\": Expected 2 and found 1"},
      {u"=SUM(1;2)", "Unexpected char \";\" at pos 7 on formula: \"=SUM(1;2)\""},
      {u"=SUM(1", "Missing closing parentheses on formula: \"=SUM(1\""},
      {u"=(1", "Missing closing parentheses on formula: \"=(1\""},
      {u"=(1]", "Missing closing parentheses on formula: \"=(1]\""},
      {u"=\"abc", "Unterminated string on formula: \"=\"abc\""},
      {u"='Data", "Unterminated string on formula: \"='Data\""},
      {u"='Data'A1", "Unexpected char \"A\" at pos 8 on formula: \"='Data'A1\""},
      {u"={1,2}", "Writing array formulas is not yet supported"},
      {u"=Nope!A1", "Invalid sheet: NOPE"},
      {u"='Data:Nope'!A1", "Invalid sheet: Nope"},
      {u"=Data!XX", "Unexpected Identifier: \"0, 648\" on formula \"=Data!XX\""},
      {u"=A1:B", "Unexpected char \"B\" at pos 5 on formula: \"=A1:B\""},
      {u"=A1:", "Unexpected end of formula: \"=A1:\""},
      {u"=ɑ", "Unexpected char \"ɑ\" at pos 2 on formula: \"=ɑ\""},
      {u"=1+@", "Unexpected char \"@\" at pos 4 on formula: \"=1+@\""},
      {u"=\"" + std::u16string(256, u'x') + u"\"", "Invalid String record"},
      {TooLong, "Formula too long: \"" + Utf8(TooLong) + "\""},
  };
  // Each case builds a fresh parser but shares W, and the whole message must match.
  for (const auto& C : Cases) {
    TParseString P(C.Text, &W.Cells, &W.Names);
    EXPECT_TBR_ERROR(P.Parse(), C.Error) << Utf8(C.Text);
  }
  TParseString P(LongEnough, &W.Cells, &W.Names);
  P.Parse();  // 1,023 characters pass
  EXPECT_EQ(P.Result(), Concat({W16(7), {0x19, 0x40, 0, 255, 0x1E, 1, 0}}));
  // Sheets need the workbook around the formula.
  TParseString NoCells(u"='Data'!A1", nullptr, &W.Names);
  // A sheet reference needs Cells, while the name table is required even for =1, which uses no
  // name.
  EXPECT_TBR_ERROR(NoCells.Parse(), "References must not be nil");
  TParseString NoNames(u"=1", &W.Cells, nullptr);
  EXPECT_TBR_ERROR(NoNames.Parse(), "Name table must not be nil");
}

TEST(FormulaEncode, Result) {
  TWorkbook W;
  TParseString P(u"=1+2", &W.Cells, &W.Names);
  P.Parse();
  // TotalSize counts the 2-byte count and the 7 token bytes.
  EXPECT_EQ(P.TotalSize(), 9u);
  TBytes Buf(12, 0xEE);
  // At offset 3 the nine bytes fill the 12-byte buffer exactly; at offset 4 they would need 13
  // bytes, and CopyToPtrNoLen at 13 starts past the end, so both of those throw.
  P.CopyToPtr(Buf, 3);
  EXPECT_EQ(Buf, (TBytes{0xEE, 0xEE, 0xEE, 7, 0, 0x1E, 1, 0, 0x1E, 2, 0, 0x03}));
  // Without the count, the tokens start at the offset itself.
  P.CopyToPtrNoLen(Buf, 0);
  EXPECT_EQ(Buf[0], 0x1E);
  EXPECT_TBR_ERROR(P.CopyToPtr(Buf, 4), "Tabrune: Logical Error");
  EXPECT_TBR_ERROR(P.CopyToPtrNoLen(Buf, 13), "Tabrune: Logical Error");
}

// Beyond cells, the parser reads what the decoder writes of names, empty
// arguments, whole rows and columns and add-in calls.
TEST(FormulaEncode, NamesRangesAndAddIns) {
  TWorkbook W;
  W.Names.Names = {u"MyRange", u"Rate"};
  // The workbook's own SUPBOOK with 3 sheets, then a second one, with EXTERNNAME records for EDATE
  // and NETWORKDAYS.
  W.Cells.Refs.AddSupBook(TSupBookRecord::CreateLocal(3));
  W.Cells.Refs.AddSupBook(std::make_unique<TSupBookRecord>(xlr::SUPBOOK, TBytes{1, 0, 0x01, 0x3A}));
  for (const char16_t* Name : {u"EDATE", u"NETWORKDAYS"})
    W.Cells.Refs.AddExternName(
        std::make_unique<TExternNameRecord>(xlr::EXTERNNAME, Concat({TBytes(6), BiffStringBytes(Name, false), {2, 0, 0x1C, 0x17}})));
  struct {
    const char16_t* Text;
    TBytes Tokens;
    const char16_t* Back;
  } Cases[] = {
      {u"=SUM(myrange)*Rate", {0x23, 1, 0, 0, 0, 0x42, 1, 4, 0, 0x43, 2, 0, 0, 0, 0x05}, u"=SUM(MyRange)*Rate"},
      {u"=AVERAGE(A1,,B1)", {0x24, 0, 0, 0, 0xC0, 0x16, 0x24, 0, 0, 1, 0xC0, 0x42, 3, 5, 0}, nullptr},
      {u"=SUM(,)", {0x16, 0x16, 0x42, 2, 4, 0}, nullptr},
      {u"=IF(A1,)", {0x44, 0, 0, 0, 0xC0, 0x16, 0x42, 2, 1, 0}, nullptr},
      {u"=A:C", {0x45, 0, 0, 0xFF, 0xFF, 0, 0x40, 2, 0x40}, nullptr},
      {u"=$A:$IV", {0x45, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0}, u"=$1:$65536"},
      {u"=1:3", {0x45, 0, 0, 2, 0, 0, 0x80, 0xFF, 0x80}, nullptr},
      {u"=SUM($1:$3)", {0x25, 0, 0, 2, 0, 0, 0, 0xFF, 0, 0x42, 1, 4, 0}, nullptr},
      {u"=SUM(b:b)", {0x25, 0, 0, 0xFF, 0xFF, 1, 0x40, 1, 0x40, 0x42, 1, 4, 0}, u"=SUM(B:B)"},
      {u"=EDATE(A1,1)", {0x39, 0, 0, 1, 0, 0, 0, 0x24, 0, 0, 0, 0xC0, 0x1E, 1, 0, 0x42, 3, 0xFF, 0}, nullptr},
      {u"=networkdays(A1,B1)+1",
       {0x39, 0, 0, 2, 0, 0, 0, 0x24, 0, 0, 0, 0xC0, 0x24, 0, 0, 1, 0xC0, 0x42, 3, 0xFF, 0, 0x1E, 1, 0, 0x03},
       u"=NETWORKDAYS(A1,B1)+1"},
  };
  for (const auto& C : Cases) {
    std::u16string Text = C.Text;
    EXPECT_EQ(Tokens(Text, W), C.Tokens) << Utf8(Text);
    // A null Back means the text must come back exactly as written; names are matched without
    // regard to case but written back as defined.
    EXPECT_EQ(Utf8(RoundTrip(Text, W)), Utf8(C.Back ? C.Back : C.Text));
  }
  // The add-ins' entry: one, made when first needed.
  EXPECT_EQ(W.Cells.Refs.ExternRefCount(), 1);
  EXPECT_EQ(W.Cells.Refs.ExternRef(0), (TExternRef{1, 0xFFFE, 0xFFFE}));
  // Unknown names, functions not among the extern names, columns past IV and unfinished
  // whole-column ranges are all refused.
  for (auto [Text, Error] : std::vector<std::pair<std::u16string, std::string>>{
           {u"=NoName+1", "Unexpected Identifier: \"NONAME\" on formula \"=NoName+1\""},
           {u"=EOMONTH(A1,1)", "Function not found: \"EOMONTH\" on formula \"=EOMONTH(A1,1)\""},
           {u"=A:IW", "Unexpected Identifier: \"A:IW\" on formula \"=A:IW\""},
           {u"=A:", "Unexpected Identifier: \"A:\" on formula \"=A:\""},
           {u"=A:1", "Unexpected Identifier: \"A:1\" on formula \"=A:1\""},
       }) {
    TParseString P(Text, &W.Cells, &W.Names);
    EXPECT_TBR_ERROR(P.Parse(), Error) << Utf8(Text);
  }
}

// What the decoder writes, the parser reads back to the same text.
TEST(FormulaEncode, RoundTrip) {
  TWorkbook W;
  // Each text must come back character for character, spaces and the form of each number included.
  const char16_t* Texts[] = {
      u"=1+2*3",
      u"=(1+2)*3",
      u"=A1 + ( B1 )",
      u"=SUM($A$1:B$2)",
      u"='Other sheet'!A1",
      u"='Data:Other sheet'!$A$1:$B$2",
      u"='Ελλάδα'!C3",
      u"=IF(A1>1,\"a\"\"b\",FALSE)",
      u"=-A1%",
      u"=1E20",
      u"=1.5E-7",
      u"=0.00001",
      u"=0.333333333333333",
      u"=#N/A",
      u"=ROUND(2.5,0)",
      u"=A1<>B1",
      u"=A1<=B1",
      u"=A1>=B1",
      u"=A1=B1",
      u"=A1&\"x\"",
      u"=SUM((A1,B1))",
      u"=A1,B1",
      u"=TRUE",
      u"=PI()",
      u"=ATAN2(1,1)",
      u"=2^0.5",
      u"=$IV$65536",
      u"=VLOOKUP(1,A1:B3,2,FALSE)",
      u"=CHAR(65)&LOWER(\"X\")",
      u"=NOW()-TODAY()",
      u"=  1",
  };
  for (const char16_t* T : Texts) EXPECT_EQ(Utf8(RoundTrip(T, W)), Utf8(T));
  // Letter case and spaces the parser does not keep.
  EXPECT_EQ(RoundTrip(u"=sum(a1:b2)", W), u"=SUM(A1:B2)");
  EXPECT_EQ(RoundTrip(u"=SUM(1 , 2 )", W), u"=SUM(1, 2)");
  EXPECT_EQ(RoundTrip(u"='other SHEET'!a1", W), u"='Other sheet'!A1");
  // Signs are written in the order they stand; -(+x) and +(-x) are equal.
  EXPECT_EQ(RoundTrip(u"=-+A1", W), u"=+-A1");
}

// Random texts: a clean failure or a formula the decoder reads, never
// anything else. The decoded text says the same: it parses to the same tokens.
TEST(FormulaEncode, SeededRandomTexts) {
  TWorkbook W;
  // The alphabet mixes characters the parser accepts with ones it refuses; the fixed seed makes
  // every run parse the same 2,000 texts.
  const std::u16string Alphabet = u"=+-*/^&<>%(),:;!'\"#$. 0123456789AaBbEeIiSsUuMm_\\{}ɑ";
  std::mt19937 Random(18);
  int Parsed = 0, Refused = 0;
  for (int Round = 0; Round < 2000; ++Round) {
    std::u16string Text = u"=";
    // Zero to 23 random characters follow the "=".
    int Length = static_cast<int>(Random() % 24);
    for (int i = 0; i < Length; ++i) Text += Alphabet[Random() % Alphabet.size()];
    TBytes Stored;
    try {
      TParseString P(Text, &W.Cells, &W.Names);
      P.Parse();
      Stored = P.Result();
    } catch (const ETbrError&) {
      ++Refused;
      continue;
    }
    ++Parsed;
    SCOPED_TRACE(Utf8(Text));
    ASSERT_GE(Stored.size(), 2u);
    EXPECT_EQ(GetWord(Stored, 0), Stored.size() - 2);
    std::u16string Back;
    // Whatever parsed must decode without throwing to text starting with "=", and that text must
    // parse again to the same token bytes, count aside.
    ASSERT_NO_THROW(Back = Decode(Stored, W.Names, &W.Cells));
    ASSERT_EQ(Back.substr(0, 1), u"=") << Utf8(Back);
    TBytes Again;
    ASSERT_NO_THROW(Again = Tokens(Back, W)) << Utf8(Back);
    EXPECT_EQ(Again, TBytes(Stored.begin() + 2, Stored.end())) << Utf8(Back);
  }
  // Both counts must be positive, so the seed reaches both paths.
  EXPECT_GT(Parsed, 0);
  EXPECT_GT(Refused, 0);
}
