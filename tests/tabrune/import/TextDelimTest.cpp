// Delimited text read into a workbook and written from it, and texts typed
// into cell values: the fixtures as Python's csv module reads them, the
// edge cases of the reader and the typing, what does not fit a sheet, and
// damaged texts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

#include "CodePage.h"
#include "ImportTestSupport.h"
#include "UTbrMessages.h"

using namespace tbrtest;

namespace {

TBytes BytesOfText(std::string_view Text) { return TBytes(Text.begin(), Text.end()); }

// A new workbook with Text read into its first sheet.
struct TTextBook {
  TImportRig Rig;
  TTextDelimResult Result;
  explicit TTextBook(std::string_view Text, char16_t Delimiter = u',') {
    auto S = StreamOf(BytesOfText(Text));
    Result = Rig.Import.OpenTextDelim(*S, Delimiter);
  }
  TVariant At(int Row, int Col) { return Rig.Import.GetCellValue(Row, Col); }
  std::string Text(int Row, int Col) { return WideToUtf8(At(Row, Col).AsText()); }
  // Every cell of the first sheet: its text, or the value's kind and number.
  std::map<std::pair<int, int>, TVariant> All() {
    std::map<std::pair<int, int>, TVariant> Out;
    TTabruneImport& I = Rig.Import;
    for (int r = 1; r <= I.GetMaxRow(); ++r)
      for (int k = 1; k <= I.GetColIndexCount(r); ++k) {
        const int c = I.GetColByIndex(r, k);
        Out[{r, c}] = I.GetCellValue(r, c);
      }
    return Out;
  }
};

TVariant Text(const char16_t* T) { return TVariant(std::u16string(T)); }

// ---------------------------------------------------------------- against Python's csv module

struct TCsvOracle {
  char16_t Delimiter = u',';
  std::map<std::pair<int, int>, std::string> Fields;
  int Rows = 0;
};

TCsvOracle ReadCsvOracle(const std::string& Name) {
  TCsvOracle O;
  for (const auto& L : ReadListingFile("csv/" + Name + ".fields")) {
    if (L[0] == "delimiter") O.Delimiter = Utf8ToWide(Unescape(L[1]))[0];
    if (L[0] == "rows") O.Rows = std::stoi(L[1]);
    if (L[0] == "field") O.Fields[{std::stoi(L[1]), std::stoi(L[2])}] = Unescape(L[3]);
  }
  return O;
}

class CsvFixture : public testing::TestWithParam<const char*> {};

TEST_P(CsvFixture, LoadsFieldForFieldAsPythonReadsIt) {
  const std::string Name = GetParam();
  const TCsvOracle O = ReadCsvOracle(Name);
  ASSERT_GT(O.Rows, 0);
  TImportRig Rig;
  // Every column kept as the text it holds, so that fields compare as such.
  const std::vector<std::uint8_t> AsText(300, dcText);
  auto S = StreamOf(ReadDataFile("csv/" + Name + ".csv"));
  const TTextDelimResult R = Rig.Import.LoadFromTextDelim(*S, O.Delimiter, 299, AsText);
  TTabruneImport& I = Rig.Import;
  EXPECT_EQ(I.GetSheetCount(), 3);
  EXPECT_EQ(I.GetActiveSheet(), 1);
  std::int64_t FieldsPast = 0;
  bool RowsPast = false;
  for (const auto& [At, Field] : O.Fields) {
    if (At.first > 65536) {
      RowsPast = true;
      continue;
    }
    if (At.second > 256) {
      ++FieldsPast;
      continue;
    }
    EXPECT_EQ(WideToUtf8(I.GetCellValue(At.first, At.second).AsText()), Field) << At.first << "," << At.second;
  }
  // No cell the oracle lacks.
  for (int r = 1; r <= I.GetMaxRow(); ++r)
    for (int k = 1; k <= I.GetColIndexCount(r); ++k)
      EXPECT_TRUE(O.Fields.count({r, I.GetColByIndex(r, k)})) << r << "," << I.GetColByIndex(r, k);
  // What did not fit is said.
  EXPECT_EQ(R.FieldsCut, FieldsPast);
  EXPECT_EQ(R.RowsCut, RowsPast);
  EXPECT_EQ(R.TextsCut, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CsvFixture,
                         testing::Values("quoted", "semicolon", "utf8-bom", "utf8", "cp1252", "wide-row", "long-file"),
                         [](const testing::TestParamInfo<const char*>& I) {
                           std::string N = I.param;
                           for (char& C : N)
                             if (C == '-') C = '_';
                           return N;
                         });

TEST(TextDelim, FixtureFieldsAreTypedUnderTheLocale) {
  {
    TImportRig Rig;
    auto S = StreamOf(ReadDataFile("csv/quoted.csv"));
    Rig.Import.OpenTextDelim(*S, u',');
    TTabruneImport& I = Rig.Import;
    EXPECT_EQ(I.GetCellValue(6, 1), TVariant(7.0));
    EXPECT_EQ(I.GetCellValue(6, 2), TVariant(-1.5));
    EXPECT_EQ(I.GetCellValue(6, 3), TVariant(1000.0));
    EXPECT_EQ(I.GetCellValue(6, 4), TVariant(true));
    EXPECT_EQ(I.GetCellValue(6, 5), Text(u"true "));
    EXPECT_EQ(I.GetCellValue(7, 3), TVariant(1234.5));
    EXPECT_EQ(I.GetCellValue(7, 4), Text(u",123"));
  }
  // ";" between fields where "," is the decimal separator.
  LocaleSettings Comma;
  Comma.DecimalSeparator = u',';
  Comma.ThousandSeparator = u'.';
  Comma.ListSeparator = LocaleSettings::ListSeparatorFor(u',');
  TScopedLocale Guard(Comma);
  TImportRig Rig;
  auto S = StreamOf(ReadDataFile("csv/semicolon.csv"));
  Rig.Import.OpenTextDelim(*S, CurrentLocale().ListSeparator);
  TTabruneImport& I = Rig.Import;
  EXPECT_EQ(I.GetCellValue(2, 2), TVariant(1.5));
  EXPECT_EQ(I.GetCellValue(3, 2), TVariant(1234.5));
  EXPECT_EQ(I.GetCellValue(3, 3), TVariant(-2.0));
  EXPECT_EQ(I.GetCellValue(2, 3), Text(u"x;y"));
  EXPECT_EQ(I.GetCellValue(4, 3), Text(u"\"q\""));
}

// ---------------------------------------------------------------- the reader's edge cases

TEST(TextDelim, FieldsRowsAndQuotes) {
  struct TCase {
    const char* Text;
    std::map<std::pair<int, int>, TVariant> Cells;
  };
  const TCase Cases[] = {
      {"a,b", {{{1, 1}, Text(u"a")}, {{1, 2}, Text(u"b")}}},
      {"a,b\r\n", {{{1, 1}, Text(u"a")}, {{1, 2}, Text(u"b")}}},
      {"7", {{{1, 1}, TVariant(7.0)}}},
      {"a\nb", {{{1, 1}, Text(u"a")}, {{2, 1}, Text(u"b")}}},
      // A CR alone ends neither the row nor the field.
      {"ab\rcd,e", {{{1, 1}, Text(u"abcd")}, {{1, 2}, Text(u"e")}}},
      {"a,,b", {{{1, 1}, Text(u"a")}, {{1, 3}, Text(u"b")}}},
      {",\n,x", {{{2, 2}, Text(u"x")}}},
      {"\"x\"\"y\"", {{{1, 1}, Text(u"x\"y")}}},
      {"\"a,b\nc\",d", {{{1, 1}, Text(u"a,b\nc")}, {{1, 2}, Text(u"d")}}},
      {"\"a\r\nb\"", {{{1, 1}, Text(u"a\r\nb")}}},
      // Text after a closing quote is added to the field.
      {"\"ab\"cd,e", {{{1, 1}, Text(u"abcd")}, {{1, 2}, Text(u"e")}}},
      {"\"ab\"c\"d\"\n2", {{{1, 1}, Text(u"abc\"d\"")}, {{2, 1}, TVariant(2.0)}}},
      {"\"ab\"\r\nx", {{{1, 1}, Text(u"ab")}, {{2, 1}, Text(u"x")}}},
      {"a\"b,c", {{{1, 1}, Text(u"a\"b")}, {{1, 2}, Text(u"c")}}},
      {"\"open", {{{1, 1}, Text(u"open")}}},
      {"\"ends with a quote\"", {{{1, 1}, Text(u"ends with a quote")}}},
      {"\"\",x", {{{1, 2}, Text(u"x")}}},
      {"x,\"", {{{1, 1}, Text(u"x")}}},
      {"", {}},
      {"\n\n\n", {}},
  };
  for (const TCase& C : Cases) {
    TTextBook B(C.Text);
    EXPECT_EQ(B.All(), C.Cells) << C.Text;
    EXPECT_TRUE(B.Result.Complete()) << C.Text;
  }
}

TEST(TextDelim, TheDelimiterIsTheCallersAndAnyCharacter) {
  TTextBook Tab("a\tb,c\n", u'\t');
  EXPECT_EQ(Tab.Text(1, 1), "a");
  EXPECT_EQ(Tab.Text(1, 2), "b,c");
  // A delimiter past the ASCII range, in UTF-8 text.
  TTextBook Arabic("1\xd8\x9b" "2\xd8\x9bx", u'\u061B');
  EXPECT_EQ(Arabic.At(1, 1), TVariant(1.0));
  EXPECT_EQ(Arabic.At(1, 2), TVariant(2.0));
  EXPECT_EQ(Arabic.Text(1, 3), "x");
}

TEST(TextDelim, BytesAreUtf8WhenTheyCanBeElseWindows1252) {
  // Valid UTF-8 (two-, three- and four-byte sequences, a byte-order mark dropped).
  TTextBook Utf8("\xef\xbb\xbf" "caf\xc3\xa9,\xe2\x82\xac,\xf0\x9f\x98\x80");
  EXPECT_EQ(Utf8.At(1, 1), Text(u"caf\u00e9"));
  EXPECT_EQ(Utf8.At(1, 2), Text(u"\u20ac"));
  EXPECT_EQ(Utf8.At(1, 3), Text(u"\U0001F600"));
  // One byte that is not UTF-8 anywhere makes all of it Windows-1252.
  TTextBook Mixed("caf\xc3\xa9,\x80,\xe9");
  EXPECT_EQ(Mixed.At(1, 1), Text(u"caf\u00c3\u00a9"));
  EXPECT_EQ(Mixed.At(1, 2), Text(u"\u20ac"));
  EXPECT_EQ(Mixed.At(1, 3), Text(u"\u00e9"));
  // Forms UTF-8 does not allow: overlong, surrogates, past U+10FFFF, cut short.
  for (const char* Bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\xe2\x82"}) {
    TTextBook B(Bad);
    const std::u16string T = B.At(1, 1).AsText();
    ASSERT_FALSE(T.empty()) << Bad;
    EXPECT_EQ(T.back(), static_cast<char16_t>(Windows1252ToUnicode(static_cast<std::uint8_t>(std::string(Bad).back()))));
  }
  // A byte-order mark is dropped only at the start.
  TTextBook Later("a,\xef\xbb\xbf" "b");
  EXPECT_EQ(Later.At(1, 2), Text(u"\ufeffb"));
}

// ---------------------------------------------------------------- what does not fit

TEST(TextDelim, WhatDoesNotFitTheSheetIsLeftOutAndSaid) {
  // 258 fields: two beyond the last column; the next row reads on.
  std::string Wide;
  for (int i = 1; i <= 258; ++i) Wide += (i > 1 ? "," : "") + std::string("v") + std::to_string(i);
  TTextBook W(Wide + ",,\nnext");
  EXPECT_EQ(W.Text(1, 256), "v256");
  EXPECT_EQ(W.Result.FieldsCut, 2);
  EXPECT_FALSE(W.Result.RowsCut);
  EXPECT_EQ(W.Text(2, 1), "next");
  EXPECT_EQ(W.Rig.Import.GetMaxCol(), 256);

  // Rows: the read stops after the sheet's last row.
  std::string Long(65535, '\n');
  TTextBook L("top" + Long + "bottom\n\n");
  EXPECT_EQ(L.Text(65536, 1), "bottom");
  EXPECT_TRUE(L.Result.Complete());
  TTextBook Past("top" + Long + "bottom\nbeyond");
  EXPECT_TRUE(Past.Result.RowsCut);
  EXPECT_EQ(Past.Text(65536, 1), "bottom");

  // A field longer than a cell holds keeps its first 32,767 characters.
  TTextBook Huge("\"" + std::string(40000, 'x') + "\",after");
  EXPECT_EQ(Huge.At(1, 1).AsText().size(), 32767u);
  EXPECT_EQ(Huge.Text(1, 2), "after");
  EXPECT_EQ(Huge.Result.TextsCut, 1);

  // Pasted text that starts near the edge: the same limits from there.
  TImportRig Rig;
  Rig.Import.NewFile(1);
  auto S = StreamOf(BytesOfText("a,b,c\nd\ne"));
  const TTextDelimResult R = LoadFromTextDelim(*S, Rig.File(), u',', -1, {}, 255, 65535);
  EXPECT_EQ(Rig.Import.GetCellValue(65535, 256), Text(u"b"));
  EXPECT_EQ(Rig.Import.GetCellValue(65536, 255), Text(u"d"));
  EXPECT_EQ(R.FieldsCut, 1);
  EXPECT_TRUE(R.RowsCut);
}

TEST(TextDelim, ColumnFormatsTypeKeepOrSkip) {
  TImportRig Rig;
  const std::vector<std::uint8_t> Formats{dcTyped, dcText, dcSkip};
  auto S = StreamOf(BytesOfText("1,2,3,4\n"));
  Rig.Import.LoadFromTextDelim(*S, u',', 2, Formats);
  TTabruneImport& I = Rig.Import;
  EXPECT_EQ(I.GetCellValue(1, 1), TVariant(1.0));
  EXPECT_EQ(I.GetCellValue(1, 2), Text(u"2"));
  EXPECT_TRUE(I.GetCellValue(1, 3).IsEmpty());
  EXPECT_EQ(I.GetCellValue(1, 4), TVariant(4.0));  // past the last formatted column: typed
  // A last formatted column beyond the array given types the rest.
  auto S2 = StreamOf(BytesOfText("1,2,3,4,5\n"));
  Rig.Import.LoadFromTextDelim(*S2, u',', 10, Formats);
  EXPECT_EQ(I.GetCellValue(1, 5), TVariant(5.0));
}

TEST(TextDelim, ReadsFromTheStreamsPosition) {
  TImportRig Rig;
  auto S = StreamOf(BytesOfText("skip\xff;a;b"));
  S->SetPosition(5);
  Rig.Import.OpenTextDelim(*S, u';');
  EXPECT_TRUE(Rig.Import.GetCellValue(1, 1).IsEmpty());
  EXPECT_EQ(Rig.Import.GetCellValue(1, 2), Text(u"a"));
}

// ---------------------------------------------------------------- typing

TEST(CellString, TextsTypedUnderTheLocale) {
  struct TCase {
    const char16_t* Typed;
    TVariant Value;
  };
  const TCase Cases[] = {
      {u"1,234", TVariant(1234.0)},
      {u"12,34", Text(u"12,34")},
      {u"1,234.5", TVariant(1234.5)},
      {u",123", Text(u",123")},
      {u"-1,234", TVariant(-1234.0)},
      {u"1,234,567", TVariant(1234567.0)},
      {u"1234,567", Text(u"1234,567")},
      {u"1,23,456", Text(u"1,23,456")},
      {u"1.5,0", Text(u"1.5,0")},
      {u"1234", TVariant(1234.0)},
      {u" 42 ", TVariant(42.0)},
      {u"+3", TVariant(3.0)},
      {u".5", TVariant(0.5)},
      {u"-.5", TVariant(-0.5)},
      {u"5.", TVariant(5.0)},
      {u"2.5e-3", TVariant(0.0025)},
      {u"1e", Text(u"1e")},
      {u"1e400", Text(u"1e400")},
      {u"0x10", Text(u"0x10")},
      {u"-", Text(u"-")},
      {u"true", TVariant(true)},
      {u"TRUE", TVariant(true)},
      {u"tRuE", TVariant(true)},
      {u"False", TVariant(false)},
      {u"False ", Text(u"False ")},
      {u"plain", Text(u"plain")},
  };
  TImportRig Rig;
  Rig.Import.NewFile(1);
  for (const TCase& C : Cases) {
    Rig.Import.SetCellString(1, 1, C.Typed);
    EXPECT_EQ(Rig.Import.GetCellValue(1, 1), C.Value) << WideToUtf8(C.Typed);
    EXPECT_EQ(Rig.Import.GetCellXF(1, 1), 15) << WideToUtf8(C.Typed);
  }
  // An empty text leaves no cell.
  Rig.Import.SetCellString(1, 1, u"");
  EXPECT_EQ(Rig.Import.GetCellXF(1, 1), -1);
}

TEST(CellString, DatesGetADateFormat) {
  TImportRig Rig;
  Rig.Import.NewFile(1);
  TExcelFile& F = Rig.File();
  F.SetCellString(2, 3, u"12/31/2021", nullptr);
  const TXlsCellValue V = F.GetCellValueX(2, 3);
  EXPECT_EQ(V.Value, TVariant(44561.0));
  EXPECT_EQ(F.GetFormat(V.XF).Format, u"m/d/yyyy");
  F.SetCellString(2, 4, u"12/31/2021 13:30", nullptr);
  EXPECT_DOUBLE_EQ(F.GetCellValue(2, 4).AsDouble(), 44561.0 + 13.5 / 24);
  // A workbook that counts from 1904.
  F.SetOptions1904Dates(true);
  F.SetCellString(2, 5, u"12/31/2021", nullptr);
  EXPECT_EQ(F.GetCellValue(2, 5), TVariant(44561.0 - 1462));
  // The cell's own format, with the date's number format.
  TTbrFormat Bold = F.GetFormat(15);
  Bold.Font.Style = TTbrFontStyle::Bold;
  F.SetCellValueX(3, 1, {TVariant(1.0), F.AddFormat(Bold), false});
  F.SetCellString(3, 1, u"1/2/2003", nullptr);
  const TTbrFormat Shown = F.GetFormat(F.GetCellValueX(3, 1).XF);
  EXPECT_EQ(Shown.Font.Style, TTbrFontStyle::Bold);
  EXPECT_EQ(Shown.Format, u"m/d/yyyy");
}

TEST(CellString, AGivenFormatGoesWithTheValue) {
  TImportRig Rig;
  Rig.Import.NewFile(1);
  TExcelFile& F = Rig.File();
  TTbrFormat Money = F.GetFormat(15);
  Money.Format = u"0.00";
  const int Count = F.GetFormatCount();
  F.SetCellString(1, 1, u"12", &Money);
  F.SetCellString(1, 2, u"TRUE", &Money);
  F.SetCellString(1, 3, u"words", &Money);
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(F.GetFormat(F.GetCellValueX(1, c).XF).Format, u"0.00") << c;
  EXPECT_EQ(F.GetFormatCount(), Count + 1);  // one XF, found again
  F.SetCellString(1, 4, u"1/2/2003", &Money);
  EXPECT_EQ(F.GetFormat(F.GetCellValueX(1, 4).XF), Money);
}

// ---------------------------------------------------------------- writing

TEST(TextDelim, WrittenWithTheCellsFormatsAndQuotes) {
  TImportRig Rig;
  Rig.Import.NewFile(1);
  TExcelFile& F = Rig.File();
  TTbrFormat Two = F.GetFormat(15);
  Two.Format = u"0.00";
  F.SetCellValueX(1, 1, {TVariant(1.5), F.AddFormat(Two), false});
  F.SetCellValue(1, 2, Text(u"say \"hi\""));
  F.SetCellValue(1, 3, Text(u"a,b"));
  F.SetCellValue(2, 1, TVariant(true));
  F.SetCellValue(2, 3, Text(u"line\nbreak"));
  F.SetCellValue(3, 2, Text(u"caf\u00e9"));
  TMemoryStream Out;
  SaveAsTextDelim(F, Out, u',', {1, 1, 3, 3});
  const std::string Written(Out.Bytes().begin(), Out.Bytes().end());
  EXPECT_EQ(Written, "1.50,\"say \"\"hi\"\"\",\"a,b\"\r\nTRUE,,\"line\nbreak\"\r\n,caf\xc3\xa9,\r\n");
  // And read back the same.
  TImportRig Back;
  Out.SetPosition(0);
  Back.Import.OpenTextDelim(Out, u',');
  EXPECT_EQ(Back.Import.GetCellValue(1, 2), Text(u"say \"hi\""));
  EXPECT_EQ(Back.Import.GetCellValue(2, 3), Text(u"line\nbreak"));
  EXPECT_EQ(Back.Import.GetCellValue(3, 2), Text(u"caf\u00e9"));
  // The tab-separated text of the clipboard.
  EXPECT_EQ(WideToUtf8(TextDelimOf(F, u'\t', {2, 1, 3, 1})), "\"say \"\"hi\"\"\"\ta,b\r\n");
  // A range of nothing writes nothing.
  EXPECT_TRUE(TextDelimOf(F, u',', {1, 1, 0, 0}).empty());
}

// ---------------------------------------------------------------- damaged texts

TEST(TextDelim, SeededMutations) {
  std::mt19937 Random(2104);
  std::vector<TBytes> Sources;
  for (const char* Name : {"quoted", "semicolon", "utf8-bom", "cp1252", "wide-row"})
    Sources.push_back(ReadDataFile(std::string("csv/") + Name + ".csv"));
  // Delimiters and quotes in odd places, bytes of every value.
  Sources.push_back(BytesOfText("\"\"\"\",,\"\r\r\n\"a\"\"b\"c\n"));
  int Loaded = 0;
  for (int Round = 0; Round < 400; ++Round) {
    TBytes Bytes = Sources[static_cast<std::size_t>(Round) % Sources.size()];
    MutateBytes(Bytes, Random);
    TImportRig Rig;
    auto S = StreamOf(Bytes);
    const char16_t Delimiter = Round % 3 == 0 ? u';' : Round % 3 == 1 ? u',' : static_cast<char16_t>(Random() % 128);
    const TTextDelimResult R = Rig.Import.OpenTextDelim(*S, Delimiter);
    ++Loaded;
    // Whatever it made stays inside the sheet and saves.
    EXPECT_LE(Rig.Import.GetMaxRow(), 65536);
    EXPECT_LE(Rig.Import.GetMaxCol(), 256);
    EXPECT_GE(R.FieldsCut, 0);
    TMemoryStream Saved;
    Rig.File().Save("", &Saved);
  }
  EXPECT_EQ(Loaded, 400);
}

}  // namespace
