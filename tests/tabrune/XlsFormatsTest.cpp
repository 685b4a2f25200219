// Cell formats, fonts and number formats: the built-in table, the records
// both ways, and the formats of real workbooks as python3-xlrd reads them.
#include <gtest/gtest.h>

#include "TbrWorkbookFixture.h"
#include "UXlsFormats.h"

using namespace tbrtest;

namespace {

// Starts from the en-US settings so every other locale field stays fixed; only the short date
// pattern and the two separators vary, and the time separator defaults to a colon so most cases
// name just the date parts.
LocaleSettings WithDate(std::u16string ShortDate, char16_t DateSep, char16_t TimeSep = u':') {
  LocaleSettings L = LocaleSettings::EnUS();
  L.ShortDateFormat = std::move(ShortDate);
  L.DateSeparator = DateSep;
  L.TimeSeparator = TimeSep;
  return L;
}

// Sets many fields away from their defaults so a round trip through an XF record shows any that is
// lost: four font style flags, a non-default underline, five borders with distinct styles and
// colours, a number format that is not in the built-in table, and the four cell flags each
// changed.
TTbrFormat SampleFormat() {
  TTbrFormat F;
  F.Font.Name = u"Courier New";
  F.Font.Size20 = 240;
  F.Font.ColorIndex = 3;
  F.Font.Style = TTbrFontStyle::Bold | TTbrFontStyle::Italic | TTbrFontStyle::StrikeOut | TTbrFontStyle::Subscript;
  F.Font.Underline = TTbrUnderline::DoubleAccounting;
  F.Font.FontFamily = 3;
  F.Font.CharSet = 161;
  F.Left = {1, 2};
  F.Right = {2, 3};
  F.Top = {5, 10};
  F.Bottom = {6, 57};
  F.Diagonal = {7, 4};
  F.DiagonalKind = 3;
  F.Format = u"0.000;[Red]-0.000";
  F.FillPattern = 3;
  F.FillFgColor = 6;
  F.FillBgColor = 58;
  F.HAlignment = 3;
  F.VAlignment = 1;
  F.Locked = false;
  F.Hidden = true;
  F.WrapText = true;
  F.ShrinkToFit = true;
  F.Rotation = 90;
  F.Indent = 4;
  return F;
}

}  // namespace

// Formats 14 and 22 are built from the locale's short date pattern. Per the cases, yyyy, MM and dd
// (or M and d) become YYYY, mm and dd in the pattern's order, joined by the locale's date
// separator. Format 22 appends hh and mm joined by the time separator. An empty pattern or one
// like "gg" falls back to mm/dd/YYYY.
TEST(XlsFormats, BuiltInFormatsFollowTheLocale) {
  struct TCase {
    LocaleSettings Locale;
    const char16_t* F14;
    const char16_t* F22;
  } Cases[] = {
      {WithDate(u"dd.MM.yyyy", u'.'), u"dd.mm.YYYY", u"dd.mm.YYYY hh:mm"},
      {WithDate(u"dd.MM.yyyy", u'.', u'.'), u"dd.mm.YYYY", u"dd.mm.YYYY hh.mm"},
      {WithDate(u"M/d/yyyy", u'/'), u"mm/dd/YYYY", u"mm/dd/YYYY hh:mm"},
      {WithDate(u"yyyy-MM-dd", u'-'), u"YYYY-mm-dd", u"YYYY-mm-dd hh:mm"},
      {WithDate(u"", u'-'), u"mm/dd/YYYY", u"mm/dd/YYYY hh:mm"},
      {WithDate(u"gg", u'-'), u"mm/dd/YYYY", u"mm/dd/YYYY hh:mm"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(GetBuiltInFormat(14, C.Locale), C.F14);
    EXPECT_EQ(GetBuiltInFormat(22, C.Locale), C.F22);
  }
  // Entries that do not depend on the locale are read without a locale argument.
  EXPECT_EQ(GetBuiltInFormat(2), u"0.00");
  EXPECT_EQ(GetBuiltInFormat(38), u"#,##0 _$;[Red]-#,##0 _$");
  EXPECT_EQ(GetBuiltInFormat(49), u"@");
  // Gaps in the built-in table and a negative index give an empty text rather than an error.
  for (int Empty : {0, 5, 8, 23, 36, 41, 44, 50, -1}) EXPECT_EQ(GetBuiltInFormat(Empty), u"") << Empty;
}

TEST(XlsFormats, FormatListLooksUpAndAdds) {
  TFormatRecordList L;
  // An empty list falls back to the built-in table, which has no text for 5 or 50.
  EXPECT_EQ(L.GetFormat(5), u"");
  EXPECT_EQ(L.GetFormat(50), u"");
  // A text equal to a built-in format returns that index without adding a record, so the count
  // stays 0.
  EXPECT_EQ(L.AddFormat(u"0.00"), 2);
  EXPECT_EQ(L.Count(), 0u);
  // The first format that is not built in gets 164.
  EXPECT_EQ(L.AddFormat(u"0.0000"), 164) << "the first format of a workbook";
  // A record added directly at 170 moves the next free index past it. The one at 2 overrides the
  // built-in text for that index.
  L.Add(TFormatRecord::CreateFromFormat(170, u"#,##0.000"));
  L.Add(TFormatRecord::CreateFromFormat(2, u"0.0 \u20AC"));  // a workbook's own text for index 2
  // The new index is one past the highest held (170 → 171). Adding the same text again finds that
  // record instead of adding another.
  EXPECT_EQ(L.AddFormat(u"dd/mm"), 171);
  EXPECT_EQ(L.AddFormat(u"dd/mm"), 171);
  EXPECT_EQ(L.GetFormat(2), u"0.0 \u20AC");
  EXPECT_EQ(L.GetFormat(170), u"#,##0.000");
  // Indices without a record still fall back to the built-in table.
  EXPECT_EQ(L.GetFormat(3), u"#,##0");
  EXPECT_EQ(L.AddFormat(u"0.0 \u20AC"), 2);
  // The string claims 9 characters but only one byte follows, so the FORMAT record (id 0x41E) is
  // refused.
  EXPECT_TBR_ERROR(TFormatRecord(xlr::FORMAT, {0, 0, 9, 0, 0, 'a'}), "Record with ID 0x41e is invalid");
}

TEST(XlsFormats, FontsByIndex) {
  TFontRecordList Fonts;
  for (int i = 0; i < 6; ++i) {
    TTbrFont F;
    F.Size20 = 100 + i;
    // Index 4 is skipped in the numbering: the first four fonts get 0 to 3, the fifth and sixth
    // get 5 and 6.
    EXPECT_EQ(Fonts.AddFont(F), i < 4 ? i : i + 1);
  }
  TTbrFont Again;
  Again.Size20 = 104;
  EXPECT_EQ(Fonts.AddFont(Again), 5) << "an equal font is found";
  EXPECT_EQ(Fonts.Count(), 6u);
  EXPECT_EQ(Fonts.GetFont(4).Size20, 103) << "index 4 does not exist: the fourth font";
  EXPECT_EQ(Fonts.GetFont(5).Size20, 104);
  EXPECT_EQ(Fonts.GetFont(3).Size20, 103);
  EXPECT_EQ(Fonts.GetFont(40).Size20, 100) << "outside the list: the first";
  // Both records are refused with id 0x31. One ends before byte 14; the other sets byte 14 to 5
  // with only one byte after it.
  EXPECT_TBR_ERROR(TFontRecord(xlr::FONT, TBytes(14, 0)), "Record with ID 0x31 is invalid");
  TBytes Cut(16, 0);
  Cut[14] = 5;
  EXPECT_TBR_ERROR(TFontRecord(xlr::FONT, Cut), "Record with ID 0x31 is invalid");
}

TEST(XlsFormats, XFFieldsAndColours) {
  TFontRecordList Fonts;
  Fonts.AddFont({});
  TFormatRecordList Formats;
  // A zeroed 20-byte XF with a few bytes set. The one font added lets the XF's font index 0
  // resolve.
  TBytes D(20, 0);
  D[12] = 8;     // left border colour 8: palette colour 1
  D[18] = 0;     // fill colours 0: -7, no floor
  D[4] = 0x23;   // locked, hidden, parent bits
  D[5] = 0x01;
  TXFRecord X(xlr::XF, D);
  TTbrFormat F = X.GetFormat(Fonts, Formats);
  EXPECT_EQ(F.Left.ColorIndex, 1);
  EXPECT_EQ(F.Right.ColorIndex, 1) << "index 0 reads as colour 1";
  EXPECT_EQ(F.FillFgColor, -7);
  // The pattern reads as the stored value plus one, so a stored 0 gives 1.
  EXPECT_EQ(F.FillPattern, 1);
  EXPECT_TRUE(F.Locked);
  EXPECT_TRUE(F.Hidden);
  // The word at bytes 4 and 5 is 0x0123. The low bits give locked (0x01) and hidden (0x02). Parent
  // keeps the word with its low four bits cleared.
  EXPECT_EQ(F.Parent, 0x0120);
  // Format index 0 has no record, and the built-in text for 0 is empty.
  EXPECT_EQ(F.Format, u"");
  // Borders with a line keep the fixed colours of indices 0..7 (positions
  // -7..0), and write them back as they were.
  D[10] = 0x11;  // left and right thin
  D[11] = 0x11;  // top and bottom thin
  D[12] = 0x00;  // left 0 (black), right 2 (red)
  D[13] = 0x01;
  D[14] = 0x87;  // top 7 (cyan), bottom 5 (yellow)
  D[15] = 0x02;
  TXFRecord Lined(xlr::XF, D);
  const TTbrFormat L = Lined.GetFormat(Fonts, Formats);
  // With a line, each colour is its index minus 7 with no floor. Left 0 → -7, right 2 → -5, top 7
  // → 0, bottom 5 → -2, taken from 7-bit fields of the words at 12 and 14.
  EXPECT_EQ(L.Left.ColorIndex, -7);
  EXPECT_EQ(L.Right.ColorIndex, -5);
  EXPECT_EQ(L.Top.ColorIndex, 0);
  EXPECT_EQ(L.Bottom.ColorIndex, -2);
  // Writing L back to an XF and reading it again must return the same four borders, negative
  // colours included.
  const TTbrFormat Back = TXFRecord::CreateFromFormat(L, Fonts, Formats)->GetFormat(Fonts, Formats);
  for (const auto& [Was, Now] : {std::pair{L.Left, Back.Left}, {L.Right, Back.Right}, {L.Top, Back.Top}, {L.Bottom, Back.Bottom}})
    EXPECT_EQ(Now, Was);
}

TEST(XlsFormats, RecordsFromDescriptionsReadBack) {
  TFontRecordList Fonts;
  TFormatRecordList Formats;
  TTbrFormat F = SampleFormat();
  // Building the XF adds the sample's font to the font list. Its number format goes to the format
  // list at 164, the first index that is not built in.
  auto X = TXFRecord::CreateFromFormat(F, Fonts, Formats);
  EXPECT_EQ(Fonts.Count(), 1u);
  EXPECT_EQ(X->FormatIndex(), 164);
  TTbrFormat Back = X->GetFormat(Fonts, Formats);
  EXPECT_EQ(Back, F);
  EXPECT_EQ(X->GetWord(8) & 0xFC00, 0xFC00) << "all attributes used";
  // Border colours are kept to the fixed colours, the palette and the
  // window text's.
  F.Left.ColorIndex = 100;
  F.Right.ColorIndex = -3;  // the fixed blue
  F.Top.ColorIndex = -20;
  Back = TXFRecord::CreateFromFormat(F, Fonts, Formats)->GetFormat(Fonts, Formats);
  // An index past the palette (100) and one below the fixed colours (-20) both come back as 57,
  // while the fixed -3 is kept.
  EXPECT_EQ(Back.Left.ColorIndex, 57);
  EXPECT_EQ(Back.Right.ColorIndex, -3);
  EXPECT_EQ(Back.Top.ColorIndex, 57);

  TXFRecordList XFs;
  XFs.Add(TXFRecord::CreateFromFormat(TTbrFormat{}, Fonts, Formats));
  XFs.Add(TXFRecord::CreateFromFormat(SampleFormat(), Fonts, Formats));
  // FindXF matches by content, so an XF built again from the sample is found at position 1
  // although it is a different object. The changed F matches neither entry.
  EXPECT_EQ(XFs.FindXF(*X), 1);
  EXPECT_EQ(XFs.FindXF(*TXFRecord::CreateFromFormat(F, Fonts, Formats)), -1);
  // One flag per index 0 to 56. The sample's colours 2, 3, 4, 6 and 10 are set, and so is 1; 20,
  // which no XF uses, is not.
  std::vector<bool> Used = XFs.UsedColors(56, Fonts);
  ASSERT_EQ(Used.size(), 57u);
  for (int C : {1, 2, 3, 4, 6, 10}) EXPECT_TRUE(Used[static_cast<std::size_t>(C)]) << C;
  EXPECT_FALSE(Used[20]);
}

// Every XF of the fixtures as python3-xlrd reads it.
class XlsFormatFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(XlsFormatFixture, FormatsAndFontsEqualTheOraclesReading) {
  TWorkbookFixture W;
  W.Load(ReadDataFile(std::string(GetParam()) + ".biff"));
  TFontRecordList Fonts;
  TFormatRecordList Formats;
  for (auto& R : W.Fonts) Fonts.Add(R->Clone());
  for (auto& R : W.Formats) Formats.Add(R->Clone());
  auto Lines = ReadListingFile(std::string(GetParam()) + ".xf");
  // The listing has one line of 43 fields per XF of the workbook; field 0 is the XF index.
  ASSERT_EQ(Lines.size(), W.XFs.size());
  for (const auto& L : Lines) {
    ASSERT_EQ(L.size(), 43u);
    auto N = [&](int i) { return std::stoi(L[static_cast<std::size_t>(i)]); };
    const int Index = N(0);
    SCOPED_TRACE("XF " + L[0]);
    TTbrFormat F = static_cast<TXFRecord&>(*W.XFs[static_cast<std::size_t>(Index)]).GetFormat(Fonts, Formats);
    std::size_t At;
    // The format text is compared only where a FORMAT record holds the XF's format index.
    if (Formats.Find(static_cast<std::uint32_t>(N(1)), At)) {
      EXPECT_EQ(WideToUtf8(F.Format), Unescape(L[2]));
    }
    EXPECT_EQ(WideToUtf8(F.Font.Name), Unescape(L[4]));
    EXPECT_EQ(F.Font.Size20, N(5));
    EXPECT_EQ((F.Font.Style & TTbrFontStyle::Bold) != 0, N(14) == 700) << "bold by its weight";
    EXPECT_EQ((F.Font.Style & TTbrFontStyle::Italic) != 0, N(7) != 0);
    EXPECT_EQ((F.Font.Style & TTbrFontStyle::StrikeOut) != 0, N(8) != 0);
    // A code outside these five leaves the underline unchecked.
    const std::pair<int, TTbrUnderline> Underlines[] = {{0, TTbrUnderline::None}, {1, TTbrUnderline::Single},
                                                        {2, TTbrUnderline::Double}, {0x21, TTbrUnderline::SingleAccounting},
                                                        {0x22, TTbrUnderline::DoubleAccounting}};
    for (auto [Code, U] : Underlines) {
      if (Code == N(9)) {
        EXPECT_EQ(F.Font.Underline, U);
      }
    }
    EXPECT_EQ((F.Font.Style & TTbrFontStyle::Superscript) != 0, N(10) == 1);
    EXPECT_EQ((F.Font.Style & TTbrFontStyle::Subscript) != 0, N(10) == 2);
    // The listing gives palette indices; the reader's colours are 7 lower, e.g. 8 → 1.
    EXPECT_EQ(F.Font.ColorIndex, N(11) - 7);
    EXPECT_EQ(F.Font.FontFamily, N(12));
    EXPECT_EQ(F.Font.CharSet, N(13));
    EXPECT_EQ(F.HAlignment, N(16));
    EXPECT_EQ(F.VAlignment, N(17));
    EXPECT_EQ(F.WrapText, N(18) != 0);
    EXPECT_EQ(F.Rotation, N(19));
    EXPECT_EQ(F.Indent, N(20));
    EXPECT_EQ(F.ShrinkToFit, N(21) != 0);
    EXPECT_EQ(F.Locked, N(23) != 0);
    EXPECT_EQ(F.Hidden, N(24) != 0);
    // Parent holds the listing's parent field shifted left by four, as 0x0120 in the test above.
    EXPECT_EQ(F.Parent >> 4, N(25));
    // A border's colour as read where it has a line; without one, a colour
    // below the palette reads as the palette's first.
    auto BorderColor = [](int Style, int Index) { return Style != 0 ? Index - 7 : std::max(Index - 7, 1); };
    const TTbrBorder* Borders[] = {&F.Left, &F.Right, &F.Top, &F.Bottom};
    for (int b = 0; b < 4; ++b) {
      EXPECT_EQ(Borders[b]->Style, N(27 + b));
      EXPECT_EQ(Borders[b]->ColorIndex, BorderColor(N(27 + b), N(31 + b)));
    }
    EXPECT_EQ(F.Diagonal.Style, N(35));
    EXPECT_EQ(F.Diagonal.ColorIndex, BorderColor(N(35), N(36)));
    // The two diagonal flags of fields 37 and 38 pack into bits 0 and 1, so both set give 3.
    EXPECT_EQ(F.DiagonalKind, N(37) + 2 * N(38));
    EXPECT_EQ(F.FillPattern, N(40) + 1);
    EXPECT_EQ(F.FillFgColor, N(41) - 7);
    EXPECT_EQ(F.FillBgColor, N(42) - 7);
  }
  // A cell's format text is its XF's (where a FORMAT record gives it).
  for (const TOracleCell& C : ReadOracleCells(GetParam())) {
    const auto& XF = static_cast<TXFRecord&>(*W.XFs[static_cast<std::size_t>(C.XF)]);
    std::size_t At;
    // Compares the list's text for the XF's format index with the format the oracle lists for that
    // cell, again only where a FORMAT record holds the index.
    if (Formats.Find(static_cast<std::uint32_t>(XF.FormatIndex()), At)) {
      EXPECT_EQ(WideToUtf8(Formats.GetFormat(XF.FormatIndex())), C.Format);
    }
  }
}

// Each name is read as name.biff, with its XF listing in name.xf and its cells from the oracle.
INSTANTIATE_TEST_SUITE_P(Writers, XlsFormatFixture, ::testing::Values("cells-xlwt", "cells-wexcel", "cells-lo"));
