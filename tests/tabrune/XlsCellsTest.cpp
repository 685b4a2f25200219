// Value cells, RK numbers, MULRK/MULBLANK, rows, the cell store and column formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "TbrTestSupport.h"
#include "UXlsRecordLoader.h"
#include "UXlsRowColEntries.h"

using namespace tbrtest;

namespace {

// Little-endian, low byte first: Word(0x1234) gives {0x34, 0x12}; bits above 16 are dropped by the
// casts.
TBytes Word(std::uint16_t V) { return {static_cast<std::uint8_t>(V), static_cast<std::uint8_t>(V >> 8)}; }
// Two Words, low half first, so Long(0x3FF00000) gives {0x00, 0x00, 0xF0, 0x3F}, the byte order a
// 32-bit field has in a saved record.
TBytes Long(std::uint32_t V) { return Concat({Word(static_cast<std::uint16_t>(V)), Word(static_cast<std::uint16_t>(V >> 16))}); }

// Row, column and XF as three words, six bytes in all, the head every cell record built below
// begins with; a column of 300 fits in a word, so it reaches the record intact and the loader must
// refuse it.
TBytes CellHead(int Row, int Col, int XF) {
  return Concat({Word(static_cast<std::uint16_t>(Row)), Word(static_cast<std::uint16_t>(Col)), Word(static_cast<std::uint16_t>(XF))});
}

// A sheet's cells with a string table.
struct TSheetCells {
  TSST SST;
  TColInfoList ColInfo;
  // Cells keeps the addresses of SST and ColInfo, so those two must stay declared above it:
  // members are built in declaration order, and moving them below would give Cells pointers to
  // objects not yet constructed.
  TCells Cells{&ColInfo, TCellsContext{&SST, nullptr, nullptr}};
  TCellList& List() { return Cells.CellList(); }
  TCellRecord* At(int Row, int Col) { return List().Find(Row, Col); }
  // An XF of -1 leaves the format to the cell list; the tests below show it then keeps an existing
  // cell's format, or else takes the row's, the column's or 15, in that order.
  void Set(int Row, int Col, TVariant V, int XF = -1) {
    TXlsCellValue Value;
    Value.Value = std::move(V);
    Value.XF = XF;
    List().SetValue(Row, Col, Value);
  }
  // Every save also checks that TotalSize foretold the number of bytes written, so each test that
  // saves covers both methods.
  TBytes Saved() {
    TMemoryStream S;
    Cells.SaveToStream(S);
    EXPECT_EQ(S.Size(), Cells.TotalSize());
    return S.Bytes();
  }
};

// The records of a saved stream as (id, data) pairs.
std::vector<std::pair<std::uint16_t, TBytes>> RecordsOf(const TBytes& Bytes) {
  // Each record is a 4-byte header, id word then size word, followed by that many data bytes;
  // walking stops once fewer than 4 bytes remain.
  std::vector<std::pair<std::uint16_t, TBytes>> Out;
  std::size_t Pos = 0;
  while (Pos + 4 <= Bytes.size()) {
    std::uint16_t Size = GetWord(Bytes, Pos + 2);
    Out.emplace_back(GetWord(Bytes, Pos), TBytes(Bytes.begin() + Pos + 4, Bytes.begin() + Pos + 4 + Size));
    Pos += 4 + Size;
  }
  return Out;
}

}  // namespace

// ---------------------------------------------------------------- RK

TEST(XlsRK, Decode) {
  // Stored 32-bit RK words and the doubles they must decode to; on a failure the word is printed
  // in hex.
  const std::pair<std::uint32_t, double> Cases[] = {
      {0x3FF00000, 1.0}, {0x3FF00001, 0.01}, {0x00000006, 1.0}, {0xFFFFFFFE, -1.0}, {0x00000007, 0.01}};
  for (auto [RK, V] : Cases) EXPECT_EQ(RKToDouble(RK), V) << std::hex << RK;
}

// Each value that fits must encode to exactly the listed word and decode back to the same double,
// so both directions are covered; 536870911 is 2^29 - 1 and -536870912 is -2^29.
TEST(XlsRK, EncodeTakesTheFirstFormThatFitsExactly) {
  const std::pair<double, std::uint32_t> Fits[] = {{1.0, 0x3FF00000},   {3, 0x40080000},         {-1, 0xBFF00000},
                                                   {0.1, 0x40240001},   {1.23, 0x405EC001},      {123456789, 0x1D6F3456},
                                                   {536870911, 0x7FFFFFFE}, {-536870912, 0xC1C00000}, {-536870911, 0x80000006}, {0, 0}};
  for (auto [V, Expected] : Fits) {
    std::uint32_t RK = 0;
    ASSERT_TRUE(DoubleToRK(V, RK)) << V;
    EXPECT_EQ(RK, Expected) << V;
    EXPECT_EQ(RKToDouble(RK), V);
  }
  // Values with no exact form are refused with false; the output word is not checked after a
  // refusal.
  for (double V : {0.123, 1234567.89, 536870912.5, 1e300, 1.0 / 3, 1099511627776.5}) {
    std::uint32_t RK = 0;
    EXPECT_FALSE(DoubleToRK(V, RK)) << V;
  }
  std::uint32_t RK = 0;
  // NaN is refused. Negative zero is accepted and its sign is checked with signbit, because an
  // equality check alone would also pass for +0.0, since -0.0 == 0.0.
  EXPECT_FALSE(DoubleToRK(std::nan(""), RK));
  ASSERT_TRUE(DoubleToRK(-0.0, RK));
  EXPECT_TRUE(std::signbit(RKToDouble(RK)));
}

// ---------------------------------------------------------------- value cells

TEST(XlsValueCells, Values) {
  // The double's eight bytes are copied as they lie in memory, so the NUMBER data built here has
  // the host's byte order.
  double D = 2.5;
  TBytes DB(8);
  std::memcpy(DB.data(), &D, 8);
  EXPECT_EQ(TNumberRecord(xlr::NUMBER, Concat({CellHead(0, 0, 15), DB})).GetValue(), TVariant(2.5));
  EXPECT_EQ(TRKRecord(xlr::RK, Concat({CellHead(0, 0, 15), Long(0x3FF00001)})).GetValue(), TVariant(0.01));
  // After the head come a value byte and a flag byte: with flag 0 the value is a boolean, with
  // flag 1 an error code, and an unknown code such as 99 reads as #NULL!.
  EXPECT_EQ(TBoolErrRecord(xlr::BOOLERR, Concat({CellHead(0, 0, 15), {1, 0}})).GetValue(), TVariant(true));
  EXPECT_EQ(TBoolErrRecord(xlr::BOOLERR, Concat({CellHead(0, 0, 15), {0x2A, 1}})).GetValue(), TVariant(u"#N/A"));
  EXPECT_EQ(TBoolErrRecord(xlr::BOOLERR, Concat({CellHead(0, 0, 15), {99, 1}})).GetValue(), TVariant(u"#NULL!"));
  EXPECT_EQ(TBlankRecord(xlr::BLANK, CellHead(0, 0, 15)).GetValue(), TVariant());
  // Data of the wrong length is refused as the record is built; the message gives the id in
  // lower-case hex.
  EXPECT_TBR_ERROR(TNumberRecord(xlr::NUMBER, TBytes(13, 0)), "Record with ID 0x203 is invalid");
  EXPECT_TBR_ERROR(TRKRecord(xlr::RK, TBytes(9, 0)), "Record with ID 0x27e is invalid");
}

TEST(XlsValueCells, SetValueChecks) {
  TBoolErrRecord B(0, 0, 15);
  B.SetValue(TVariant(u"#DIV/0!"));
  EXPECT_EQ(B.GetValue(), TVariant(u"#DIV/0!"));
  EXPECT_EQ(B.GetByte(6), 7);
  B.SetValue(TVariant(false));
  EXPECT_EQ(B.GetValue(), TVariant(false));
  // Only booleans and error texts spelled exactly are taken: null, a lower-case error text and a
  // number are each refused with their own message.
  EXPECT_TBR_ERROR(B.SetValue(TVariant::Null()), "Invalid cell value: \"\"");
  EXPECT_TBR_ERROR(B.SetValue(TVariant(u"#div/0!")), "Invalid cell error code: \"#div/0!\"");
  EXPECT_TBR_ERROR(B.SetValue(TVariant(1.5)), "Invalid cell value: \"1.5\"");
  TRKRecord R(0, 0, 15, 2);
  // An RK cell takes only values DoubleToRK can store exactly; 0.5 is one, 0.123 is not.
  R.SetValue(TVariant(0.5));
  EXPECT_EQ(R.GetValue(), TVariant(0.5));
  EXPECT_TBR_ERROR(R.SetValue(TVariant(0.123)), "Invalid cell value: \"0.123\"");
  EXPECT_TBR_ERROR(TNumberRecord(1, 256, 15, 1.0), "Invalid Column (256)");
}

// ---------------------------------------------------------------- MULRK, MULBLANK

TEST(XlsMultiple, SplitAndJoinedAgain) {
  TSheetCells S;
  // Row 3, first column 2, then an XF word and an RK long for each of columns 2, 3 and 4, and last
  // the final column, 4.
  TMulRKRecord M(xlr::MULRK, Concat({Word(3), Word(2), Word(20), Long(6), Word(21), Long(0x3FF00000), Word(22), Long(10),
                                     Word(4)}));
  // AddMultiple splits the run into one record per cell, which is why each of columns 2 to 4 is
  // found below as its own RK record.
  S.Cells.AddMultiple(M);
  // Row 3 from column 6 with XFs 30 and 31, ending at column 7.
  TMulBlankRecord B(xlr::MULBLANK, Concat({Word(3), Word(6), Word(30), Word(31), Word(7)}));
  S.Cells.AddMultiple(B);
  for (int Col : {2, 3, 4}) ASSERT_NE(dynamic_cast<TRKRecord*>(S.At(3, Col)), nullptr) << Col;
  EXPECT_EQ(S.At(3, 3)->XF(), 21);
  EXPECT_EQ(S.List().GetValue(3, 4).Value, TVariant(2.0));
  ASSERT_NE(dynamic_cast<TBlankRecord*>(S.At(3, 7)), nullptr);
  // FixRows is called before saving; the saved stream then holds a ROW record for row 3 between
  // DIMENSIONS and the cells.
  S.Cells.FixRows();
  auto Recs = RecordsOf(S.Saved());
  ASSERT_EQ(Recs.size(), 4u);  // DIMENSIONS, ROW, MULRK, MULBLANK
  EXPECT_EQ(Recs[0].first, xlr::DIMENSIONS);
  // First row 3, last row plus one 4, first column 2, last column plus one 8 (the blanks reach
  // column 7), then a zero word.
  EXPECT_EQ(Recs[0].second, Concat({Long(3), Long(4), Word(2), Word(8), Word(0)}));
  EXPECT_EQ(Recs[1].first, xlr::ROW);
  EXPECT_EQ(Recs[2].first, xlr::MULRK);
  // On saving, the adjacent single cells are joined back into runs whose data is byte for byte
  // what was loaded.
  EXPECT_EQ(Recs[2].second, BytesOf(M.Data()));
  EXPECT_EQ(Recs[3].first, xlr::MULBLANK);
  EXPECT_EQ(Recs[3].second, BytesOf(B.Data()));
  // A range that cuts the run saves the cells inside it.
  TMemoryStream R;
  // Traced through the counts here and in the column test below, the range's first and third
  // numbers bound columns and the others rows, so {3, 0, 3, 10} keeps only column 3, whose cell is
  // saved as a plain RK record with XF 21.
  S.Cells.SaveRangeToStream(R, {3, 0, 3, 10});
  auto Cut = RecordsOf(R.Bytes());
  ASSERT_EQ(Cut.size(), 3u);
  EXPECT_EQ(Cut[2].first, xlr::RK);
  EXPECT_EQ(Cut[2].second, Concat({CellHead(3, 3, 21), Long(0x3FF00000)}));
  EXPECT_EQ(R.Size(), S.Cells.TotalRangeSize({3, 0, 3, 10}));
  // Columns past the sheet's last one are refused.
  TMulBlankRecord Far(xlr::MULBLANK, Concat({Word(0), Word(255), Word(15), Word(15), Word(256)}));
  EXPECT_TBR_ERROR(S.Cells.AddMultiple(Far), "Invalid Column (256)");
}

// ---------------------------------------------------------------- rows

TEST(XlsRows, RecordsAndList) {
  // Words in order: row 5, first column 1, last column 4, height 300, then 0x1234, 0, the options
  // 0x0040 and 0x0017.
  TRowRecord R(xlr::ROW, Concat({Word(5), Word(1), Word(4), Word(300), Word(0x1234), Word(0), Word(0x0040), Word(0x0017)}));
  EXPECT_EQ(R.GetWord(8), 0) << "cleared on load";
  EXPECT_EQ(R.XF(), 15);
  EXPECT_FALSE(R.IsAutoHeight());
  // With options 0x0040 XF() gives 15 and not the last word; SetXF adds option bits, turning
  // 0x0040 into 0x01C0, after which the set XF is read back.
  R.SetXF(20);
  EXPECT_EQ(R.Options(), 0x01C0);
  EXPECT_EQ(R.XF(), 20);
  auto Std = TRowRecord::CreateStandard(7);
  EXPECT_EQ(BytesOf(Std->Data()), Concat({Word(7), Word(0), Word(0), Word(255), Word(0), Word(0), Word(0x0100), Word(15)}));
  EXPECT_TRUE(Std->IsPlain());

  TRowRecordList L;
  L.AddRecord(TRowRecord::CreateStandard(3));
  // A second record for the same row is refused; Row throws for a row that has none, while HasRow
  // just answers false, negative rows included.
  EXPECT_TBR_ERROR(L.AddRecord(TRowRecord::CreateStandard(3)), "Duplicated ROW record");
  EXPECT_TBR_ERROR(L.Row(2), "Missing ROW Record for row 2");
  EXPECT_FALSE(L.HasRow(2));
  EXPECT_FALSE(L.HasRow(-1));
  EXPECT_TRUE(L.HasRow(3));
}

// The height is the low 15 bits of its word; bit 15 is a flag some writers
// set (python3-xlwt's "default height" writes 0x811D for 285 twips). A row
// saves its word as read, and a new height keeps the flag.
TEST(XlsRows, HeightIsTheLow15BitsOfItsWord) {
  // The stored word and the height it must give, the low 15 bits: 0x811D gives 285 and 0xFFFF
  // gives 0x7FFF.
  const std::pair<std::uint16_t, int> Cases[] = {{300, 300}, {0x811D, 285}, {0x8000, 0}, {0x7FFF, 0x7FFF}, {0xFFFF, 0x7FFF}};
  for (const auto& [Stored, Height] : Cases) {
    TSheetCells S;
    S.Cells.AddRow(std::make_unique<TRowRecord>(
        xlr::ROW, Concat({Word(2), Word(0), Word(0), Word(Stored), Word(0), Word(0), Word(0x0140), Word(15)})));
    TRowRecord& R = S.Cells.RowList().Row(2);
    EXPECT_EQ(R.Height(), Height) << std::hex << Stored;
    const auto Records = RecordsOf(S.Saved());
    const auto Row = std::find_if(Records.begin(), Records.end(), [](const auto& R) { return R.first == xlr::ROW; });
    ASSERT_NE(Row, Records.end());
    EXPECT_EQ(GetWord(Row->second, 6), Stored) << "saved as read";
    R.SetHeight(400);
    EXPECT_EQ(R.Height(), 400);
    // For a stored 0x811D, setting 400 leaves the word 0x8000 | 400 = 0x8190.
    EXPECT_EQ(R.GetWord(6), (Stored & 0x8000) | 400) << "the flag stays";
  }
  TRowRecord R(xlr::ROW, Concat({Word(2), Word(0), Word(0), Word(255), Word(0), Word(0), Word(0x0100), Word(15)}));
  // 0x8000 would reach into the flag bit, so it is refused; 0x7FFF is the largest height taken.
  EXPECT_TBR_ERROR(R.SetHeight(0x8000), "Too many entries for this kind of record (32768 out of a maximum of 32767)");
  R.SetHeight(0x7FFF);
  EXPECT_EQ(R.Height(), 0x7FFF);
}

// ---------------------------------------------------------------- the cell store

TEST(XlsCellStore, SetValueMakesTheRecordOfTheValuesKind) {
  TSheetCells S;
  // Each value, the id of the record Set must make for it and what GetValue reads back: integers
  // become RK and come back as doubles, a number with no exact RK form becomes NUMBER, and a date
  // is stored as shared-string text.
  struct TCase {
    TVariant Value;
    std::uint16_t Id;
    TVariant Reads;
  } Cases[] = {
      {TVariant(true), xlr::BOOLERR, TVariant(true)},
      {TVariant(5), xlr::RK, TVariant(5.0)},
      {TVariant::Integer(TVarType::Word, 65535), xlr::RK, TVariant(65535.0)},
      {TVariant(0.123), xlr::NUMBER, TVariant(0.123)},
      {TVariant(u"abc"), xlr::LABELSST, TVariant(u"abc")},
      {TVariant::Date(38051), xlr::LABELSST, TVariant(u"3/5/2004")},
  };
  // The date's text depends on the locale, so the en-US settings are in place before the loop;
  // 38051 then reads as 3/5/2004.
  TScopedLocale Guard(LocaleSettings::EnUS());
  int Col = 0;
  for (const auto& C : Cases) {
    S.Set(1, Col, C.Value);
    ASSERT_NE(S.At(1, Col), nullptr) << Col;
    EXPECT_EQ(S.At(1, Col)->Id(), C.Id) << Col;
    TXlsCellValue V = S.List().GetValue(1, Col);
    EXPECT_EQ(V.Value, C.Reads) << Col;
    // Set passes XF -1 and no row or column format is set here, so each new cell gets 15.
    EXPECT_EQ(V.XF, 15);
    EXPECT_FALSE(V.IsFormula);
    ++Col;
  }
  // Nothing for an empty value in the default format; a blank for another.
  S.Set(1, 10, TVariant());
  EXPECT_EQ(S.At(1, 10), nullptr);
  S.Set(1, 11, TVariant(u""), 20);
  ASSERT_NE(S.At(1, 11), nullptr);
  EXPECT_EQ(S.At(1, 11)->Id(), xlr::BLANK);
  // MaxCol is one past the last used column: cells reach column 11, so it is 12.
  EXPECT_EQ(S.Cells.RowList().Row(1).MinCol(), 0);
  EXPECT_EQ(S.Cells.RowList().Row(1).MaxCol(), 12);
  // Entry 0 is the first shared string, abc, and one cell refers to it.
  EXPECT_EQ(S.SST.GetRefs(S.SST.Entry(0)), 1u);
}

TEST(XlsCellStore, FormatDefaults) {
  TSheetCells S;
  S.ColInfo.Add({4, 2000, 30, 0});
  S.Set(0, 4, TVariant(1));
  EXPECT_EQ(S.At(0, 4)->XF(), 30) << "the column's format";
  S.Cells.RowList().Ensure(2).SetXF(40);
  S.Set(2, 4, TVariant(1));
  // Row 2's XF 40 wins over column 4's XF 30.
  EXPECT_EQ(S.At(2, 4)->XF(), 40) << "the row's format first";
  S.Set(3, 1, TVariant(1));
  EXPECT_EQ(S.At(3, 1)->XF(), 15);
  S.Set(3, 1, TVariant(1), 50);
  S.Set(3, 1, TVariant(2));
  EXPECT_EQ(S.At(3, 1)->XF(), 50) << "a cell keeps its format";
  // In a formatted column an empty value in the default format is nothing,
  // in another format a blank.
  S.Set(5, 4, TVariant(), 30);
  EXPECT_EQ(S.At(5, 4), nullptr);
  S.List().SetXF(5, 4, 31);
  EXPECT_EQ(S.At(5, 4)->Id(), xlr::BLANK);
  S.List().SetXF(5, 4, 32);
  EXPECT_EQ(S.At(5, 4)->XF(), 32);
}

TEST(XlsCellStore, EmptyingCellsTrimsTrailingRows) {
  TSheetCells S;
  S.Set(0, 0, TVariant(1));
  S.Cells.RowList().Ensure(2).SetHeight(500);
  S.Cells.RowList().Row(2).SetAutoHeight(false);
  S.Set(5, 3, TVariant(u"x"));
  S.Set(7, 3, TVariant(u"y"));
  S.Set(7, 3, TVariant(u""));
  // Count is one past the highest row still held: emptying row 7's text removed that row, leaving
  // rows up to 5, so 6.
  EXPECT_EQ(S.Cells.RowList().Count(), 6u);
  EXPECT_EQ(S.List().Count(), 6u);
  S.Set(5, 3, TVariant());
  // Row 2 has a height of its own: it stays, the plain rows after it go.
  EXPECT_EQ(S.Cells.RowList().Count(), 3u);
  EXPECT_TRUE(S.Cells.RowList().HasRow(2));
  EXPECT_LE(S.List().Count(), 3u);
  // Both shared strings lost their last cell, so their reference counts are zero.
  EXPECT_EQ(S.SST.GetRefs(S.SST.Entry(0)) + S.SST.GetRefs(S.SST.Entry(1)), 0u);
}

TEST(XlsCellStore, Bounds) {
  TSheetCells S;
  // Rows run from 0 to 65535 and columns from 0 to 255; reads, writes and added records all check
  // this.
  EXPECT_TBR_ERROR(S.Set(0, 256, TVariant(1)), "Invalid Column (256)");
  EXPECT_TBR_ERROR(S.Set(65536, 0, TVariant(1)), "Invalid Row (65536)");
  EXPECT_TBR_ERROR(S.List().GetValue(-1, 0), "Invalid Row (-1)");
  EXPECT_TBR_ERROR(S.List().GetFormula(0, -2), "Invalid Column (-2)");
  EXPECT_TBR_ERROR(S.Cells.AddCell(std::make_unique<TBlankRecord>(xlr::BLANK, CellHead(0, 300, 15))),
                   "Invalid Column (300)");
  TXlsCellValue V = S.List().GetValue(65535, 255);
  EXPECT_TRUE(V.Value.IsEmpty());
  EXPECT_EQ(V.XF, -1);
}

TEST(XlsCellStore, SavesInBlocksOf32Rows) {
  TSheetCells S;
  // Cells at rows 0, 31, 32 and 70, in columns 0, 1, 2 and 0.
  for (int Row : {0, 31, 32, 70}) S.Set(Row, Row % 5, TVariant(Row));
  auto Recs = RecordsOf(S.Saved());
  std::vector<std::uint16_t> Ids;
  for (auto& R : Recs) Ids.push_back(R.first);
  // Rows 0 and 31 fall in the first block of 32, so both ROW records come before their two cells;
  // rows 32 and 70 lie in later blocks, each with its own ROW then its cell.
  EXPECT_EQ(Ids, (std::vector<std::uint16_t>{xlr::DIMENSIONS, xlr::ROW, xlr::ROW, xlr::RK, xlr::RK, xlr::ROW, xlr::RK,
                                             xlr::ROW, xlr::RK}));
  // Rows 0 to 70 give 0 and 71; columns up to 2 give 0 and 3.
  EXPECT_EQ(Recs[0].second, Concat({Long(0), Long(71), Word(0), Word(3), Word(0)}));
}

TEST(XlsCellStore, FormulaTextThroughTheHooks) {
  TSheetCells S;
  // Offset 20 holds the token count, 3, and the token bytes follow from offset 22, where the hooks
  // below read them.
  auto F = TFormulaRecord::CreateFromValue(2, 1, 15, 25, TVariant(4.0));
  F->SetWord(20, 3);
  F->SetByte(22, 0x1E);
  F->SetWord(23, 4);
  S.Cells.AddCell(std::move(F));
  // The current hooks are kept and put back at the end, so the checks that follow run with the
  // real formula text hooks.
  TFormulaTextHooks Saved = FormulaTextHooks();
  TFormulaTextHooks None = Saved;
  None.TokensToText = nullptr;
  None.TextToTokens = nullptr;
  // With both hooks null a formula still reads as a formula, but its text is empty and new text
  // can't be stored.
  SetFormulaTextHooks(None);
  EXPECT_EQ(S.List().GetFormula(2, 1), u"") << "no formula text yet";
  EXPECT_TRUE(S.List().GetValue(2, 1).IsFormula);
  EXPECT_TBR_ERROR(S.List().SetFormula(0, 0, {}, u"=1"), "Formula can't be evaluated: \"=1\"");

  TFormulaTextHooks H = Saved;
  H.TokensToText = [](TConstBytes Data, std::size_t Offset, const TNameRecordList*, const TCellList*) {
    return u"=" + Utf8ToWide(std::to_string(GetWord(Data, Offset + 1)));
  };
  H.TextToTokens = [](std::u16string_view Text, const TNameRecordList*, TCellList*) {
    return std::vector<std::uint8_t>{3, 0, 0x1E, static_cast<std::uint8_t>(Text.size()), 0};
  };
  SetFormulaTextHooks(H);
  EXPECT_EQ(S.List().GetFormula(2, 1), u"=4");
  TXlsCellValue V;
  V.Value = TVariant(9.0);
  S.List().SetFormula(3, 2, V, u"=12345");
  EXPECT_EQ(S.List().GetFormula(3, 2), u"=6");
  // The value given with the formula is kept as its result, and the XF -1 in V gives 15.
  EXPECT_EQ(S.List().GetValue(3, 2).Value, TVariant(9.0));
  EXPECT_EQ(S.At(3, 2)->XF(), 15);
  S.List().SetFormula(3, 2, V, u"");
  EXPECT_EQ(S.At(3, 2), nullptr);
  SetFormulaTextHooks(Saved);
  // The formula text's own hooks.
  EXPECT_EQ(S.List().GetFormula(2, 1), u"=4");
  S.List().SetFormula(3, 2, V, u"=SUM(A1:B2,2.5)&\"x\"");
  EXPECT_EQ(S.List().GetFormula(3, 2), u"=SUM(A1:B2,2.5)&\"x\"");
  // A failed parse leaves the cell's previous formula as it was.
  EXPECT_TBR_ERROR(S.List().SetFormula(3, 2, V, u"=SUM("), "Unexpected end of formula: \"=SUM(\"");
  EXPECT_EQ(S.List().GetFormula(3, 2), u"=SUM(A1:B2,2.5)&\"x\"");

  // The cell at (2, 1) holds an ordinary formula, so asking for its array data throws, and (0, 0)
  // has nothing for GetTableData.
  EXPECT_TBR_ERROR(S.List().GetArrayData(2, 1), "Formula at Row 2, column 1 is not supported. Token Id: 0x 1");
  EXPECT_TBR_ERROR(S.List().GetTableData(0, 0), "Can't find Shared Formula");
}

TEST(XlsCellStore, RowAndColumnEditing) {
  TSheetCells S;
  TSheetInfo Info;
  Info.InsSheet = Info.FormulaSheet = 0;
  S.Set(1, 0, TVariant(1));
  S.Set(4, 2, TVariant(u"x"));
  // =A2 in C6 (relative reference to row 1, column 0).
  auto F = TFormulaRecord::CreateFromValue(5, 2, 15, 27, TVariant(1.0));
  TBytes Tok = {5, 0, 0x44, 1, 0, 0x00, 0xC0};
  std::copy(Tok.begin(), Tok.end(), F->MutableData().begin() + 20);
  S.Cells.AddCell(std::move(F));
  S.Cells.FixRows();

  // Three rows inserted at row 2 move rows 4 and 5 to 7 and 8, the cells and ROW records alike,
  // while the reference to row 1 stays.
  S.Cells.InsertRows(2, 3, Info);
  EXPECT_EQ(S.List().GetValue(7, 2).Value, TVariant(u"x"));
  EXPECT_EQ(S.At(7, 2)->Row(), 7);
  EXPECT_TRUE(S.Cells.RowList().HasRow(7));
  EXPECT_EQ(S.Cells.RowList().Row(7).Row(), 7);
  EXPECT_EQ(S.At(8, 2)->GetWord(23), 1) << "the reference above the insertion stays";

  // Deleting rows 0 and 1 moves the text to row 5 and the formula to row 6, and removes the row
  // its reference pointed at.
  S.Cells.DeleteRows(0, 2, Info);
  EXPECT_EQ(S.At(6, 2)->GetByte(22), 0x4A) << "its row went: #REF!";
  EXPECT_EQ(S.List().GetValue(5, 2).Value, TVariant(u"x"));

  // Two columns inserted at 1 move column 2 to 4; deleting columns 0 to 3 then brings it to 0, and
  // the formula moves the same way.
  S.Cells.InsertCols(1, 2, Info);
  EXPECT_EQ(S.List().GetValue(5, 4).Value, TVariant(u"x"));
  EXPECT_EQ(S.Cells.RowList().Row(5).MinCol(), 4);
  S.Cells.DeleteCols(0, 4, Info);
  EXPECT_EQ(S.List().GetValue(5, 0).Value, TVariant(u"x"));
  EXPECT_EQ(S.Cells.RowList().Row(5).MaxCol(), 1);

  // Copies of rows 5..6 at row 10; only formulas at row 20.
  S.Cells.CopyRows(5, 6, 10, false);
  EXPECT_EQ(S.List().GetValue(10, 0).Value, TVariant(u"x"));
  EXPECT_NE(dynamic_cast<TFormulaRecord*>(S.At(11, 0)), nullptr);
  S.Cells.CopyRows(5, 6, 20, true);
  EXPECT_EQ(S.At(20, 0), nullptr);
  EXPECT_NE(S.At(21, 0), nullptr);
  ASSERT_EQ(S.At(10, 0)->Id(), xlr::LABELSST);
  // The copy at row 10 shares the text's string, giving it two references; the formulas-only copy
  // adds none.
  EXPECT_EQ(S.SST.GetRefs(static_cast<TLabelSSTRecord*>(S.At(10, 0))->SSTEntry()), 2u);

  // With row 65535 in use any row insertion pushes a row past the last, and with column 255 in use
  // so does a column insertion.
  S.Set(65535, 0, TVariant(1));
  EXPECT_TBR_ERROR(S.Cells.InsertRows(0, 1, Info), "Too many entries for this kind of record (65536 out of a maximum of 65535)");
  S.Set(0, 255, TVariant(1));
  EXPECT_TBR_ERROR(S.Cells.InsertCols(3, 1, Info), "Too many entries for this kind of record (256 out of a maximum of 255)");
}

// ---------------------------------------------------------------- column formats

TEST(XlsColInfo, LoadClampAndSaveRuns) {
  TColInfoList L;
  // COLINFO data: first and last column, width, XF, options and a zero word.
  auto Rec = [](int First, int Last, int Width, int XF, int Options) {
    return TBaseRecord(xlr::COLINFO, Concat({Word(static_cast<std::uint16_t>(First)), Word(static_cast<std::uint16_t>(Last)),
                                             Word(static_cast<std::uint16_t>(Width)), Word(static_cast<std::uint16_t>(XF)),
                                             Word(static_cast<std::uint16_t>(Options)), Word(0)}));
  };
  L.LoadFromRecord(Rec(2, 4, 3000, 15, 0));
  // Columns 5 to 256 are cut to 5 to 255, 300 to 400 lie off the sheet and are dropped, and a
  // record for column 3 alone replaces its part of the 2-to-4 run.
  L.LoadFromRecord(Rec(5, 256, 2000, 15, 0x0200));  // to the sheet's end and one past
  L.LoadFromRecord(Rec(300, 400, 1, 1, 0));          // off the sheet: nothing
  L.LoadFromRecord(Rec(3, 3, 3000, 15, 1));          // replaces column 3
  // Count is per column: 2, 3 and 4 plus the 251 columns 5 to 255.
  EXPECT_EQ(L.Count(), 3u + 251u);
  EXPECT_EQ(L.CalcGuts(), 2);
  TMemoryStream S;
  L.SaveToStream(S);
  EXPECT_EQ(S.Size(), L.TotalSize());
  auto Recs = RecordsOf(S.Bytes());
  ASSERT_EQ(Recs.size(), 4u);
  // Saving joins adjacent columns with equal settings into one record; columns 2 and 4 match, but
  // column 3 between them differs, so four records come out.
  EXPECT_EQ(Recs[0].second, Concat({Word(2), Word(2), Word(3000), Word(15), Word(0), Word(0)}));
  EXPECT_EQ(Recs[1].second, Concat({Word(3), Word(3), Word(3000), Word(15), Word(1), Word(0)}));
  EXPECT_EQ(Recs[2].second, Concat({Word(4), Word(4), Word(3000), Word(15), Word(0), Word(0)}));
  EXPECT_EQ(Recs[3].second, Concat({Word(5), Word(255), Word(2000), Word(15), Word(0x0200), Word(0)}));
  TMemoryStream R;
  L.SaveRangeToStream(R, {3, 0, 10, 5});
  EXPECT_EQ(R.Size(), 16 * 3);
  EXPECT_EQ(L.TotalRangeSize({3, 0, 10, 5}), 16 * 3);
  // Shifting every column left by 3 moves column 3, the one with options 1, to column 0.
  L.ArrangeInsertCols(0, -3);
  std::size_t Index;
  EXPECT_TRUE(L.Find(0, Index));
  EXPECT_EQ(L[Index].Options, 1);
  EXPECT_TBR_ERROR(L.LoadFromRecord(TBaseRecord(xlr::COLINFO, TBytes(8, 0))), "Record with ID 0x7d is invalid");
}

// A FORMULA that points at its shared formula, and the SHRFMLA after it
// whose tokens hold a memory area and a memory function: loaded as a sheet
// loads them, the formula takes the shared tokens as its own.
TEST(XlsCellStore, SharedFormulaWithMemoryTokensLoads) {
  TBytes Shared = Concat({{0x29}, Word(5), {0x2C}, Word(0xFFFF), Word(0xC000),  // memory function over A(row-1)
                          {0x26, 0, 0, 0, 0}, Word(5), {0x24}, Word(0), Word(0),  // memory area over $A$1
                          {0x03}});
  TBytes FData = Concat({CellHead(3, 1, 15), TBytes(8, 0), Word(0x0008), Long(0), Word(5), {0x01}, Word(3), Word(1)});
  TBytes SData = Concat({Word(3), Word(5), {1, 1}, {0, 3}, Word(static_cast<std::uint16_t>(Shared.size())), Shared});
  auto S = StreamOf(Concat({RecordBytes(xlr::FORMULA, FData), RecordBytes(xlr::SHRFMLA, SData)}));
  TSheetCells Sheet;
  TShrFmlaRecordList List;
  TRecordHeader H;
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  auto F = LoadRecord(*S, H);
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  auto R = LoadRecord(*S, H);
  auto* Shr = dynamic_cast<TShrFmlaRecord*>(R.get());
  ASSERT_NE(Shr, nullptr);
  // The key packs the formula's cell (3, 1) as row + column * 65536 = 65539.
  Shr->SetKey(3 + 1 * 65536u);
  // R gives up the pointer so the list becomes the SHRFMLA record's only owner; F is handed over
  // the same way below.
  R.release();
  List.Add(std::unique_ptr<TBaseRecord>(Shr));
  Sheet.Cells.AddCell(std::unique_ptr<TCellRecord>(static_cast<TCellRecord*>(F.release())));
  // MixSharedFormulas replaces the formula's tokens with ones from the matching SHRFMLA, as the
  // check below expects them.
  Sheet.List().MixSharedFormulas(List);
  auto* Mixed = dynamic_cast<TFormulaRecord*>(Sheet.At(3, 1));
  ASSERT_NE(Mixed, nullptr);
  EXPECT_EQ(BytesOf(Mixed->Tokens()), Concat({{0x29}, Word(5), {0x24}, Word(2), Word(0xC001), {0x26, 0, 0, 0, 0},
                                              Word(5), {0x24}, Word(0), Word(0), {0x03}}));
  // Row 3 holds only this cell, so its size must follow the formula's new tokens.
  EXPECT_EQ(Sheet.List().RowCells(3)->TotalSize(), Mixed->TotalSize());
}
