// Formula records: cached results, companions, shared formulas, names and
// the walker that moves references.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "TbrTestSupport.h"
#include "UXlsFormula.h"
#include "UXlsRecordLoader.h"

using namespace tbrtest;

namespace {

// Overwrites two bytes that must already exist, low byte first, so B must hold at least Off + 2
// bytes; it never grows the buffer.
void PutWord(TBytes& B, std::size_t Off, std::uint16_t V) {
  B[Off] = static_cast<std::uint8_t>(V);
  B[Off + 1] = static_cast<std::uint8_t>(V >> 8);
}

// Two bytes, low byte first, so Word(0x1234) gives {0x34, 0x12} and Word(0xC001) gives {0x01,
// 0xC0}.
TBytes Word(std::uint16_t V) { return {static_cast<std::uint8_t>(V), static_cast<std::uint8_t>(V >> 8)}; }

// The eight bytes of the double exactly as it lies in memory, compared byte for byte against the
// result field that records keep.
TBytes DoubleBytes(double V) {
  TBytes B(8);
  std::memcpy(B.data(), &V, 8);
  return B;
}

// FORMULA data: row, column, XF 15, result, options, 0, tokens.
TBytes FormulaData(int Row, int Col, const TBytes& Result, const TBytes& Tokens, std::uint16_t Options = 0) {
  // Offsets that follow: row 0, column 2, XF 4, result 6 to 13, options 14, four filler bytes 16
  // to 19, token length 20, tokens from 22. The filler is non-zero on purpose, so CachedResults
  // can see the loaded record hold zero there.
  TBytes D = Concat({Word(static_cast<std::uint16_t>(Row)), Word(static_cast<std::uint16_t>(Col)), Word(15), Result,
                     Word(Options), {0x11, 0x22, 0x33, 0x44}, Word(static_cast<std::uint16_t>(Tokens.size())), Tokens});
  return D;
}

// Kind sits at byte 0 and Value at byte 2, and bytes 6 and 7 are 0xFF; the cases read kinds 0 to 3
// back as text, boolean, error and empty text.
TBytes Special(std::uint8_t Kind, std::uint8_t Value) { return {Kind, 0, Value, 0, 0, 0, 0xFF, 0xFF}; }

// ptgRef (class byte given), row, column word.
TBytes Ref(std::uint8_t Id, int Row, int Col, bool RowRel = true, bool ColRel = true) {
  // The column word keeps the column in its low bits, 0x8000 for a relative row and 0x4000 for a
  // relative column, so Ref(0x24, 5, 1) gives {0x24, 5, 0, 1, 0xC0}.
  std::uint16_t W = static_cast<std::uint16_t>(Col | (RowRel ? 0x8000 : 0) | (ColRel ? 0x4000 : 0));
  return Concat({{Id}, Word(static_cast<std::uint16_t>(Row)), Word(W)});
}

// Nine bytes: id, first row, last row, first column, last column; the one flag goes on both column
// words, so all four parts are relative or none is.
TBytes Area(std::uint8_t Id, int R1, int R2, int C1, int C2, bool Rel = true) {
  std::uint16_t F = Rel ? 0xC000 : 0;
  return Concat({{Id}, Word(static_cast<std::uint16_t>(R1)), Word(static_cast<std::uint16_t>(R2)),
                 Word(static_cast<std::uint16_t>(C1 | F)), Word(static_cast<std::uint16_t>(C2 | F))});
}

// The constructor checks the data, so a short or overlong FORMULA throws here.
std::unique_ptr<TFormulaRecord> Formula(const TBytes& Data) {
  return std::make_unique<TFormulaRecord>(xlr::FORMULA, Data);
}

// Each test that saves through this also checks that TotalSize counts exactly the bytes
// SaveToStream writes, companions included.
TBytes Saved(const TBaseRecord& R) {
  TMemoryStream S;
  R.SaveToStream(S);
  EXPECT_EQ(S.Size(), R.TotalSize());
  return S.Bytes();
}

// Walks Tokens with Arrange and returns them.
TBytes Walk(TBytes Tokens, const TTokenArrange& Arrange) {
  // Tokens came by value, so the caller's bytes stay as they were and only this copy is moved.
  ArrangeTokens(Tokens, Arrange);
  return Tokens;
}

// Both sheets are 0, so the change is on the formula's own sheet; the conditional lvalue picks the
// row or column fields and the others keep their defaults. A negative Count deletes, so RowsAt(4,
// -2) removes rows 4 and 5.
TTokenArrange InsertAt(bool Rows, int Pos, int Count) {
  TTokenArrange A;
  A.InsSheet = A.FormulaSheet = 0;
  (Rows ? A.InsRow : A.InsCol) = Pos;
  (Rows ? A.RowCount : A.ColCount) = Count;
  return A;
}
TTokenArrange RowsAt(int Pos, int Count) { return InsertAt(true, Pos, Count); }
TTokenArrange ColsAt(int Pos, int Count) { return InsertAt(false, Pos, Count); }

}  // namespace

// ---------------------------------------------------------------- cached results

TEST(XlsFormula, CachedResults) {
  // One cached result field, decoded by GetValue, per case.
  struct TCase {
    const char* What;
    TBytes Result;
    TVariant Expected;
  } Cases[] = {
      {"float", DoubleBytes(3.5), TVariant(3.5)},
      {"text (the STRING record brings it)", Special(0, 0), TVariant(u"")},
      {"true", Special(1, 1), TVariant(true)},
      {"false", Special(1, 0), TVariant(false)},
      {"error 0x07", Special(2, 0x07), TVariant(u"#DIV/0!")},
      {"error 0x2A", Special(2, 0x2A), TVariant(u"#N/A")},
      {"unknown error", Special(2, 0x63), TVariant()},
      {"empty text", Special(3, 0), TVariant(u"")},
  };
  for (const auto& C : Cases) {
    // The same three token bytes each time, so only the result field differs from case to case.
    TBytes Data = FormulaData(1, 2, C.Result, {0x1E, 0x05, 0x00});
    auto F = Formula(Data);
    // An error byte outside the known ones, 0x63 here, gives an empty TVariant.
    EXPECT_EQ(F->GetValue(), C.Expected) << C.What;
    // The result stays in the record; the file asks to be calculated again.
    TBytes Kept = BytesOf(F->Data());
    // The eight result bytes stay unchanged at offset 6 after loading.
    EXPECT_TRUE(std::equal(C.Result.begin(), C.Result.end(), Kept.begin() + 6)) << C.What;
    EXPECT_EQ(GetWord(F->Data(), 14) & 0x0002, 0x0002) << C.What;
    // The filler FormulaData put at bytes 16 to 19 is read back as zero.
    EXPECT_EQ(GetLongWord(F->Data(), 16), 0u) << C.What;
  }
}

// The text of a formula comes in the next record, so until it is handed over GetValue gives empty
// text.
TEST(XlsFormula, TextResultFollowsInAStringRecord) {
  // FORMULA (text result), STRING "abc": the sheet hands the text over.
  TBytes Stream = Concat({RecordBytes(xlr::FORMULA, FormulaData(0, 0, Special(0, 0), {0x17, 1, 0, 'x'})),
                          RecordBytes(xlr::STRING, {3, 0, 0, 'a', 'b', 'c'})});
  auto S = StreamOf(Stream);
  TRecordHeader H;
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  // LoadRecord reads only the FORMULA; the STRING is read as a record of its own and its value
  // passed over by hand.
  auto R = LoadRecord(*S, H);
  auto* F = dynamic_cast<TFormulaRecord*>(R.get());
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->GetValue(), TVariant(u""));
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  auto Str = LoadRecord(*S, H);
  // The cast takes it that LoadRecord built a TStringRecord for the STRING id.
  F->SetFormulaValue(TVariant(static_cast<TStringRecord&>(*Str).Value()));
  EXPECT_EQ(F->GetValue(), TVariant(u"abc"));
  // Saved: the formula, then its text in a STRING record again.
  TBytes Out = Saved(*F);
  // The STRING is built again from the held value, so it comes out with the same bytes as the one
  // read in.
  TBytes Expected = Concat({RecordBytes(xlr::FORMULA, BytesOf(F->Data())), RecordBytes(xlr::STRING, {3, 0, 0, 'a', 'b', 'c'})});
  EXPECT_EQ(Out, Expected);
  // The STRING's data is six bytes: a length word of 3, an option byte and three one-byte
  // characters; its header is not counted.
  EXPECT_EQ(F->TotalSizeNoHeaders(), static_cast<std::int64_t>(F->DataSize() + 6));
}

// 9000 characters outside one-byte range take 18000 bytes, and the test expects the STRING to go
// on in CONTINUE records.
TEST(XlsFormula, LongTextResultContinues) {
  // With a text value the FORMULA is saved and followed by a STRING carrying the text.
  auto F = TFormulaRecord::CreateFromValue(0, 0, 15, 25, TVariant(std::u16string(9000, u'\u03B1')));
  TBytes Out = Saved(*F);
  // Read back: FORMULA, STRING with CONTINUE records.
  auto S = StreamOf(Out);
  TRecordHeader H;
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  auto R = LoadRecord(*S, H);
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  auto Str = LoadRecord(*S, H);
  ASSERT_NE(Str->Continue(), nullptr);
  EXPECT_EQ(static_cast<TStringRecord&>(*Str).Value(), std::u16string(9000, u'\u03B1'));
  std::int64_t StringData = 0;
  // Adds up the data of the STRING and of every CONTINUE chained to it.
  for (const TBaseRecord* L = Str.get(); L; L = L->Continue()) StringData += static_cast<std::int64_t>(L->DataSize());
  // The count without headers is the FORMULA data plus all the STRING and CONTINUE data.
  EXPECT_EQ(F->TotalSizeNoHeaders(), static_cast<std::int64_t>(R->DataSize()) + StringData);
}

// The record can hold more than its saved bytes show: an integer 7 reads back as 7.0, a date as a
// plain double, and text as empty text, since the text goes in a STRING record.
TEST(XlsFormula, CreateFromValue) {
  struct TCase {
    TVariant Value;
    TBytes Result;
    TVariant Holds;  // what the record gives while it lives (and its clone)
    TVariant Reads;  // what a reader of the saved record sees
  } Cases[] = {
      {TVariant(true), Special(1, 1), TVariant(true), TVariant(true)},
      {TVariant(2.25), DoubleBytes(2.25), TVariant(2.25), TVariant(2.25)},
      {TVariant(7), DoubleBytes(7), TVariant(7), TVariant(7.0)},
      {TVariant::Date(38051.5), DoubleBytes(38051.5), TVariant::Date(38051.5), TVariant(38051.5)},
      {TVariant(), Special(3, 0), TVariant(u""), TVariant(u"")},
      {TVariant(u""), Special(3, 0), TVariant(u""), TVariant(u"")},
      {TVariant(u"t"), Special(0, 0), TVariant(u"t"), TVariant(u"")},
  };
  for (const auto& C : Cases) {
    auto F = TFormulaRecord::CreateFromValue(4, 3, 21, 25, C.Value);
    // In each case DataSize equals the fourth argument, 25.
    EXPECT_EQ(F->DataSize(), 25u);
    EXPECT_EQ(F->Row(), 4);
    EXPECT_EQ(F->Column(), 3);
    EXPECT_EQ(F->XF(), 21);
    TBytes D = BytesOf(F->Data());
    EXPECT_TRUE(std::equal(C.Result.begin(), C.Result.end(), D.begin() + 6));
    EXPECT_EQ(F->GetValue(), C.Holds);
    // A clone keeps the held value, text included.
    EXPECT_EQ(static_cast<TFormulaRecord&>(*F->Clone()).GetValue(), C.Holds);
    // Built from the bytes alone, so only what the result field carries comes back.
    TFormulaRecord Again(xlr::FORMULA, D);
    EXPECT_EQ(Again.GetValue(), C.Reads);
    // A value set later replaces the one before, whatever kind either is.
    for (const auto& Other : Cases) {
      F->SetFormulaValue(Other.Value);
      EXPECT_EQ(F->GetValue(), Other.Holds);
    }
  }
}

TEST(XlsFormula, ShortOrOverlongRecordsFail) {
  // 21 bytes are one short of the 22 that reach the first token byte.
  EXPECT_TBR_ERROR(Formula(TBytes(21, 0)), "Record with ID 0x6 is invalid");
  TBytes D = FormulaData(0, 0, DoubleBytes(1), {0x1E, 1, 0});
  // The token length says 4 while only 3 token bytes follow.
  PutWord(D, 20, 4);  // one byte more than there is
  EXPECT_TBR_ERROR(Formula(D), "Record with ID 0x6 is invalid");
  // The length word at offset 8 asks for 5 token bytes, and one follows.
  EXPECT_TBR_ERROR(TShrFmlaRecord(xlr::SHRFMLA, {0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 1}), "Record with ID 0x4bc is invalid");
  // Each of these is one byte below the size that RegisteredClasses shows a record accepts, 14 for
  // ARRAY and 16 for TABLE.
  EXPECT_TBR_ERROR(TArrayRecord(xlr::ARRAY, TBytes(13, 0)), "Record with ID 0x221 is invalid");
  EXPECT_TBR_ERROR(TTableRecord(xlr::TABLE, TBytes(15, 0)), "Record with ID 0x236 is invalid");
}

// ---------------------------------------------------------------- companions

TEST(XlsFormula, CompanionsAreSavedAfterTheFormula) {
  // ARRAY layout as the tests read it: rows at 0 and 2, columns as bytes at 4 and 5, options at 6,
  // four bytes, token length at 12, tokens from 14.
  TBytes ArrayData = Concat({Word(1), Word(2), {0, 1}, Word(0), {0, 0, 0, 0}, Word(3), {0x1E, 9, 0}});
  TBytes TableData = Concat({Word(1), Word(2), {0, 1}, Word(0), Word(5), Word(3), Word(0xFFFF), Word(0xFFFF)});
  // The first token points at row 1, column 0, the formula's own cell, as the key in ExpKey is
  // built.
  TBytes FData = FormulaData(1, 0, DoubleBytes(9), {0x01, 1, 0, 0, 0});
  TBytes Stream = Concat({RecordBytes(xlr::FORMULA, FData), RecordBytes(xlr::ARRAY, ArrayData)});
  auto S = StreamOf(Stream);
  TRecordHeader H;
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  // Loading the FORMULA also takes up the ARRAY behind it, so it comes back attached to the
  // formula.
  auto R = LoadRecord(*S, H);
  auto* F = static_cast<TFormulaRecord*>(R.get());
  ASSERT_NE(F->ArrayRecord(), nullptr);
  TBytes Kept = BytesOf(F->Data());
  EXPECT_EQ(Saved(*F), Concat({RecordBytes(xlr::FORMULA, Kept), RecordBytes(xlr::ARRAY, ArrayData)}));

  // Companions are saved after the formula in the order ARRAY, then TABLE.
  F->SetTableRecord(std::make_unique<TTableRecord>(xlr::TABLE, TableData));
  TBytes WithTable = TableData;
  PutWord(WithTable, 6, 0x0003);  // a table is always calculated, also on load
  EXPECT_EQ(Saved(*F), Concat({RecordBytes(xlr::FORMULA, Kept), RecordBytes(xlr::ARRAY, ArrayData),
                               RecordBytes(xlr::TABLE, WithTable)}));

  // A clone has its own companions.
  auto C = F->Clone();
  auto* CF = static_cast<TFormulaRecord*>(C.get());
  ASSERT_NE(CF->ArrayRecord(), nullptr);
  EXPECT_NE(CF->ArrayRecord(), F->ArrayRecord());
  EXPECT_NE(CF->TableRecord(), F->TableRecord());
  EXPECT_EQ(Saved(*CF), Saved(*F));
}

TEST(XlsFormula, TableMovesItsRangeAndInputCells) {
  // Rows 4 to 8 and columns 2 to 3, then input cells as row and column words at 8 and 10, and 12
  // and 14; 0xFFFF there means no second input cell.
  TBytes D = Concat({Word(4), Word(8), {2, 3}, Word(0), Word(5), Word(1), Word(0xFFFF), Word(0xFFFF)});
  TTableRecord T(xlr::TABLE, D);
  // Three rows at 5: the first row 4 lies above and stays, the last row 8 becomes 11, the input
  // row 5 sits at the insertion and becomes 8.
  T.ArrangeInsert(5, 3, TSheetInfo{});
  EXPECT_EQ(GetWord(T.Data(), 0), 4);  // above the insertion
  EXPECT_EQ(GetWord(T.Data(), 2), 11);
  EXPECT_EQ(GetWord(T.Data(), 8), 8);
  EXPECT_EQ(GetWord(T.Data(), 12), 0xFFFF);  // no second input cell
  // Two columns at 0 move columns 2 and 3 to 4 and 5 and the input column from 1 to 3.
  T.ArrangeInsertCols(0, 2);
  EXPECT_EQ(GetByte(T.Data(), 4), 4);
  EXPECT_EQ(GetByte(T.Data(), 5), 5);
  EXPECT_EQ(GetWord(T.Data(), 10), 3);
  // A copy one row and one column on adds 1 to each used part: 4 becomes 5, column 5 becomes 6,
  // input row 8 becomes 9, input column 3 becomes 4.
  T.ArrangeCopy(1, 1);
  EXPECT_EQ(GetWord(T.Data(), 0), 5);
  EXPECT_EQ(GetByte(T.Data(), 5), 6);
  EXPECT_EQ(GetWord(T.Data(), 8), 9);
  EXPECT_EQ(GetWord(T.Data(), 10), 4);
  EXPECT_EQ(GetWord(T.Data(), 12), 0xFFFF);
  // An input cell pushed off the sheet is none.
  TTableRecord Far(xlr::TABLE, Concat({Word(0), Word(1), {0, 1}, Word(0), Word(100), Word(1), Word(0xFFFF), Word(0xFFFF)}));
  // The range ends at row 1, above row 50, and stays; the input row would be 100 + 65500 = 65600,
  // past 65535, so row and column both become 0xFFFF.
  Far.ArrangeInsert(50, 65500, TSheetInfo{});
  EXPECT_EQ(GetWord(Far.Data(), 2), 1);
  EXPECT_EQ(GetWord(Far.Data(), 8), 0xFFFF);
  EXPECT_EQ(GetWord(Far.Data(), 10), 0xFFFF);
}

// ---------------------------------------------------------------- shared formulas

TEST(XlsFormula, ExpKey) {
  // The key is row + column * 65536 from the first token: 4 + 2 * 65536 = 131076.
  auto F = Formula(FormulaData(9, 2, DoubleBytes(0), {0x01, 4, 0, 2, 0}));
  std::uint32_t Key = 0;
  ASSERT_TRUE(F->IsExp(Key));
  EXPECT_EQ(Key, 4u + 2u * 65536u);
  // A formula whose first token is not 0x01 gives no key.
  auto G = Formula(FormulaData(9, 2, DoubleBytes(0), {0x1E, 4, 0}));
  EXPECT_FALSE(G->IsExp(Key));
}

TEST(XlsFormula, MixSharedMakesRelativeTokensTheCells) {
  // Shared formula for cells below: =A(row-1) + B1:C(row) using offset forms,
  // a memory-area token with its subexpression and a memory function.
  TBytes Tokens = Concat({Ref(0x2C, 0xFFFF, 0),            // row offset -1, column offset 0
                          Area(0x2D, 0, 0, 1, 2, true),     // rows +0..+0, columns +1..+2
                          {0x26, 0, 0, 0, 0}, Word(5), Ref(0x44, 1, 1, false, false),
                          {0x29}, Word(5), Ref(0x4C, 2, 0xFF),  // row +2, column -1
                          {0x03}});
  // Ten header bytes with the token length at offset 8, then the tokens.
  TBytes Shr = Concat({Word(3), Word(9), {0, 0}, {0, 2}, Word(static_cast<std::uint16_t>(Tokens.size())), Tokens});
  TShrFmlaRecord SR(xlr::SHRFMLA, Shr);
  // The formula sits at row 5, column 2, with option bit 0x0008 set.
  auto F = Formula(FormulaData(5, 2, DoubleBytes(0), {0x01, 3, 0, 0, 0}, 0x0008));
  // The offset tokens take the cell's place: row offset 0xFFFF reads as -1, so 5 - 1 = 4; column
  // offset 0xFF reads as -1, so 2 - 1 = 1. The ids drop by 8 (0x2C to 0x24, 0x4C to 0x44) and keep
  // their class bits.
  F->MixShared(SR.Data());
  // Twelve more bytes than the shared record, since its header is 10 bytes and a FORMULA's is 22.
  EXPECT_EQ(F->DataSize(), Shr.size() + 12);
  EXPECT_EQ(GetWord(F->Data(), 14) & 0x0008, 0) << "no longer shared";
  // The absolute ref inside the memory-area subexpression and the memory function come out as they
  // went in.
  TBytes Expected = Concat({Ref(0x24, 4, 2), Area(0x25, 5, 5, 3, 4, true), {0x26, 0, 0, 0, 0}, Word(5),
                            Ref(0x44, 1, 1, false, false), {0x29}, Word(5), Ref(0x44, 7, 1), {0x03}});
  EXPECT_EQ(BytesOf(F->Tokens()), Expected);
}

// ---------------------------------------------------------------- the walker

namespace {
// A name for the failure message, the change to make, and the bytes before and after.
struct TWalkCase {
  const char* What;
  TTokenArrange A;
  TBytes In, Out;
};
}  // namespace

TEST(XlsTokenWalker, SingleReferences) {
  const TWalkCase Cases[] = {
      {"below the insertion", RowsAt(3, 2), Ref(0x24, 5, 1), Ref(0x24, 7, 1)},
      {"at the insertion", RowsAt(5, 2), Ref(0x44, 5, 1), Ref(0x44, 7, 1)},
      {"above the insertion", RowsAt(6, 2), Ref(0x24, 5, 1), Ref(0x24, 5, 1)},
      {"absolute rows move too", RowsAt(0, 1), Ref(0x24, 5, 1, false, false), Ref(0x24, 6, 1, false, false)},
      {"inside deleted rows", RowsAt(4, -2), Ref(0x24, 5, 1), Ref(0x2A, 5, 1)},
      {"value class keeps its class", RowsAt(4, -2), Ref(0x44, 5, 1), Ref(0x4A, 5, 1)},
      {"below deleted rows", RowsAt(2, -2), Ref(0x24, 5, 1), Ref(0x24, 3, 1)},
      {"pushed off the sheet", RowsAt(0, 10), Ref(0x24, 65530, 1), Ref(0x2A, 65530, 1)},
      {"columns", ColsAt(1, 3), Ref(0x24, 5, 1), Ref(0x24, 5, 4)},
      {"column off the sheet", ColsAt(1, 3), Ref(0x24, 5, 254), Ref(0x2A, 5, 254)},
      {"deleted column", ColsAt(1, -1), Ref(0x24, 5, 1), Ref(0x2A, 5, 1)},
      {"lost references stay lost", RowsAt(0, 1), Ref(0x2A, 5, 1), Ref(0x2A, 5, 1)},
      {"offset forms are left alone", RowsAt(0, 1), Ref(0x2C, 5, 1), Ref(0x2C, 5, 1)},
  };
  // Rows at or below the insertion row move; a lost ref keeps its bytes and its id rises by 6
  // (0x24 to 0x2A, 0x44 to 0x4A). Row 65530 + 10 and column 254 + 3 = 257 pass the last row and
  // column and are lost.
  for (const auto& C : Cases) EXPECT_EQ(Walk(C.In, C.A), C.Out) << C.What;

  // Another sheet's insertion leaves 2-D references alone.
  TTokenArrange Other = RowsAt(0, 5);
  // The formula is on sheet 1 and the rows go into sheet 0.
  Other.FormulaSheet = 1;
  EXPECT_EQ(Walk(Ref(0x24, 5, 1), Other), Ref(0x24, 5, 1));
}

TEST(XlsTokenWalker, Areas) {
  const TWalkCase Cases[] = {
      {"insert inside", RowsAt(5, 2), Area(0x25, 3, 8, 0, 1), Area(0x25, 3, 10, 0, 1)},
      {"insert above", RowsAt(1, 2), Area(0x25, 3, 8, 0, 1), Area(0x25, 5, 10, 0, 1)},
      {"whole column stays", RowsAt(1, 2), Area(0x25, 0, 65535, 0, 0), Area(0x25, 0, 65535, 0, 0)},
      {"last row clamped", RowsAt(1, 20), Area(0x25, 3, 65530, 0, 1), Area(0x25, 23, 65535, 0, 1)},
      {"delete above", RowsAt(0, -2), Area(0x25, 3, 8, 0, 1), Area(0x25, 1, 6, 0, 1)},
      {"delete over the top", RowsAt(2, -3), Area(0x25, 3, 8, 0, 1), Area(0x25, 2, 5, 0, 1)},
      {"delete inside", RowsAt(4, -2), Area(0x25, 3, 8, 0, 1), Area(0x25, 3, 6, 0, 1)},
      {"delete over the bottom", RowsAt(6, -5), Area(0x25, 3, 8, 0, 1), Area(0x25, 3, 5, 0, 1)},
      {"delete all of it", RowsAt(3, -6), Area(0x25, 3, 8, 0, 1), Area(0x2B, 3, 8, 0, 1)},
      {"delete below", RowsAt(9, -2), Area(0x25, 3, 8, 0, 1), Area(0x25, 3, 8, 0, 1)},
      {"delete in a whole column", RowsAt(3, -2), Area(0x65, 0, 65535, 2, 2), Area(0x65, 0, 65535, 2, 2)},
      {"insert columns", ColsAt(1, 2), Area(0x25, 3, 8, 0, 1), Area(0x25, 3, 8, 0, 3)},
      {"whole row stays", ColsAt(1, 2), Area(0x25, 3, 3, 0, 255), Area(0x25, 3, 3, 0, 255)},
      {"delete columns", ColsAt(0, -1), Area(0x25, 3, 8, 0, 1), Area(0x25, 3, 8, 0, 0)},
  };
  // Over the top, rows 2 to 4 go, so the first row 3 becomes 2 and the last 8 - 3 = 5; a last row
  // past 65535 is clamped, not lost; when every row goes the id rises by 6 (0x25 to 0x2B); spans
  // of all rows or all columns stay.
  for (const auto& C : Cases) EXPECT_EQ(Walk(C.In, C.A), C.Out) << C.What;
}

TEST(XlsTokenWalker, CopyOffsets) {
  TTokenArrange A;
  A.RowOffset = 3;
  A.ColOffset = 1;
  // Only the relative parts of a reference move.
  A.OnlyRelative = true;
  EXPECT_EQ(Walk(Ref(0x24, 5, 1), A), Ref(0x24, 8, 2));
  // The row is absolute and stays at 5; the relative column goes from 1 to 2.
  EXPECT_EQ(Walk(Ref(0x24, 5, 1, false, true), A), Ref(0x24, 5, 2, false, true));
  EXPECT_EQ(Walk(Ref(0x24, 5, 1, false, false), A), Ref(0x24, 5, 1, false, false));
  EXPECT_EQ(Walk(Area(0x25, 1, 2, 3, 4, false), A), Area(0x25, 1, 2, 3, 4, false));
  // All four parts relative: rows 1 to 2 become 4 to 5 and columns 3 to 4 become 4 to 5.
  EXPECT_EQ(Walk(Area(0x25, 1, 2, 3, 4, true), A), Area(0x25, 4, 5, 4, 5, true));
  A.OnlyRelative = false;
  EXPECT_EQ(Walk(Ref(0x24, 5, 1, false, false), A), Ref(0x24, 8, 2, false, false));
  A.RowOffset = -6;
  // Row 5 - 6 = -1 falls off the sheet, so the ref is lost (0x2A).
  EXPECT_EQ(Walk(Ref(0x24, 5, 1), A), Ref(0x2A, 5, 1));
}

namespace {
// External sheet n is sheet n - 1; 0 is another workbook.
int TestSheetOf(const TReferences&, int ExternSheet) { return ExternSheet - 1; }

// Puts back the hooks saved at construction when the test leaves, even by an early return from a
// failed ASSERT, so later tests see them unchanged.
struct THooksGuard {
  TFormulaTextHooks Saved = FormulaTextHooks();
  ~THooksGuard() { SetFormulaTextHooks(Saved); }
};
}  // namespace

TEST(XlsTokenWalker, ThreeDReferencesFollowTheirSheet) {
  THooksGuard Guard;
  TFormulaTextHooks H = FormulaTextHooks();
  H.ExternSheetToSheet = &TestSheetOf;
  SetFormulaTextHooks(H);
  // TestSheetOf never reads its TReferences argument; the pointer is only carried in the arrange
  // settings.
  const auto* FakeRefs = reinterpret_cast<const TReferences*>(&H);

  TTokenArrange A = RowsAt(0, 2);
  A.InsSheet = 1;
  A.FormulaSheet = 0;
  A.References = FakeRefs;
  // External sheet 2 is sheet 1, where the rows go in, so row 4 becomes 6; OnSheet2 names external
  // sheet 3, which is sheet 2, and stays as it is.
  TBytes OnSheet1 = Concat({{0x3A}, Word(2), Word(4), Word(0xC001)});
  TBytes OnSheet2 = Concat({{0x3B}, Word(3), Word(4), Word(5), Word(0xC001), Word(0xC002)});
  EXPECT_EQ(Walk(OnSheet1, A), Concat({{0x3A}, Word(2), Word(6), Word(0xC001)}));
  EXPECT_EQ(Walk(OnSheet2, A), OnSheet2);
  // Deleted: the error forms of the 3-D tokens.
  A.RowCount = -10;
  EXPECT_EQ(Walk(OnSheet1, A)[0], 0x3C);
  TBytes Area3d = Concat({{0x5B}, Word(2), Word(4), Word(5), Word(0xC001), Word(0xC002)});
  EXPECT_EQ(Walk(Area3d, A)[0], 0x5D);
  // Without references nothing is known about the sheet.
  A.References = nullptr;
  // With no references set, the sheet of a 3-D token is not looked up and the token stays as it
  // was.
  EXPECT_EQ(Walk(OnSheet1, A), OnSheet1);
}

TEST(XlsTokenWalker, NamesAreRedirected) {
  TNameRecordList Names;
  // Each name index is looked up in this list by position: index 2 finds 7 and is rewritten, index
  // 1 finds 0 and stays.
  Names.SetNameRedirects({0, 0, 7});
  TTokenArrange A;
  A.Names = &Names;
  EXPECT_EQ(Walk(Concat({{0x43}, Word(2), Word(0)}), A), Concat({{0x43}, Word(7), Word(0)}));
  EXPECT_EQ(Walk(Concat({{0x23}, Word(1), Word(0)}), A), Concat({{0x23}, Word(1), Word(0)}));
}

TEST(XlsTokenWalker, EveryTokenKnownOrRefused) {
  // Every token the walker takes, one after the other, with its size.
  TBytes All = Concat({{0x01, 1, 0, 2, 0}, {0x02, 1, 0, 2, 0}, {0x03, 0x10, 0x16},
                       {0x17, 2, 0, 'a', 'b'}, {0x17, 1, 1, 0x31, 0x03},
                       {0x19, 0x04, 1, 0, 9, 0, 9, 0}, {0x19, 0x40, 0, 1}, {0x1C, 7}, {0x1D, 1},
                       {0x1E, 1, 0}, {0x1F}, DoubleBytes(2), {0x20, 0, 0, 0, 0, 0, 0, 0},
                       {0x41, 4, 0}, {0x62, 2, 4, 0}, {0x23, 1, 0, 0, 0}, {0x27, 0, 0, 0, 0, 0, 0},
                       {0x28, 0, 0, 0, 0, 0, 0}, {0x2E, 0, 0, 0, 0, 0, 0}, {0x2F, 0, 0, 0, 0, 0, 0},
                       {0x49, 0, 0}, {0x69, 0, 0}, {0x2B, 0, 0, 0, 0, 0, 0, 0, 0},
                       {0x39, 1, 0, 1, 0, 0, 0}, {0x3C, 0, 0, 0, 0, 0, 0},
                       {0x3D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  EXPECT_NO_THROW(Walk(All, RowsAt(0, 1)));

  struct TCase {
    TBytes Tokens;
    const char* Text;
  } Bad[] = {
      {{0x00}, "Error reading formula, Token Id: 0x 0 is not supported"},
      {{0x18, 0, 0}, "Error reading formula, Token Id: 0x18 is not supported"},
      {{0x1A}, "Error reading formula, Token Id: 0x1a is not supported"},
      {{0x30}, "Error reading formula, Token Id: 0x30 is not supported"},
      {{0x7E}, "Error reading formula, Token Id: 0x7e is not supported"},
      {{0x80}, "Error reading formula, Token Id: 0x80 is not supported"},
      {{0x1E, 1}, "Error reading formula, Token Id: 0x1e is not supported"},          // cut short
      {{0x17, 5, 0, 'a'}, "Error reading formula, Token Id: 0x17 is not supported"},   // string cut short
      {{0x19, 0x04, 9, 0, 1, 0}, "Error reading formula, Token Id: 0x19 is not supported"},  // jump table
      {{0x44, 1, 0, 1}, "Error reading formula, Token Id: 0x44 is not supported"},
      {{0x3B, 1, 0, 1, 0, 1, 0, 1, 0, 1}, "Error reading formula, Token Id: 0x3b is not supported"},
  };
  // Each of these ends in an ETokenException with the first token byte as its id; one cut short or
  // running past the data reports the id of that token.
  for (const auto& C : Bad) {
    std::string Got;
    try {
      Walk(C.Tokens, RowsAt(0, 1));
    } catch (const ETokenException& E) {
      Got = E.what();
      EXPECT_EQ(E.Token(), C.Tokens[0]);
    }
    // If nothing was thrown, Got stays empty and the comparison fails.
    EXPECT_EQ(Got, C.Text);
  }
}

// Damaged token arrays: the walker stops cleanly, whatever it is asked;
// asked to move nothing it changes no byte, wherever it stops; a cell that
// takes them as its shared formula holds all of them.
TEST(XlsTokenWalker, SeededMutations) {
  // Plain refs, an area, a string, offset forms, a memory function, a 3-D ref, a float and an exp
  // token, so the changed bytes land on many kinds of token.
  const TBytes Original = Concat({Ref(0x24, 5, 1), Area(0x45, 1, 9, 0, 3), {0x17, 2, 0, 'a', 'b'},
                                  {0x19, 0x04, 1, 0, 9, 0, 9, 0}, {0x26, 0, 0, 0, 0}, Word(5), Ref(0x2C, 1, 1),
                                  {0x29, 5, 0}, Area(0x2D, 0, 1, 0, 1), {0x3A, 1, 0, 4, 0, 2, 0xC0},
                                  {0x1F}, DoubleBytes(1), {0x22, 2, 4, 0}, {0x01, 1, 0, 1, 0}});
  // A fixed seed makes each round the same from run to run.
  std::mt19937 Random(20240517);
  int Walked = 0, Stopped = 0, Mixed = 0;
  for (int Round = 0; Round < 400; ++Round) {
    TBytes T = Original;
    MutateBytes(T, Random, 6);
    TBytes Unmoved = T;
    try {
      // Default settings move nothing, so whether the walk gets through or throws partway, the
      // bytes must come out unchanged.
      ArrangeTokens(Unmoved, TTokenArrange{});
    } catch (const ETokenException&) {
    }
    EXPECT_EQ(Unmoved, T) << "round " << Round;
    TTokenArrange A;
    A.InsSheet = A.FormulaSheet = 0;
    // Insert and delete counts go both ways: rows -100 to 99, columns -10 to 9, row offset -20 to
    // 19.
    A.InsRow = static_cast<int>(Random() % 70000);
    A.RowCount = static_cast<int>(Random() % 200) - 100;
    A.InsCol = static_cast<int>(Random() % 300);
    A.ColCount = static_cast<int>(Random() % 20) - 10;
    A.RowOffset = static_cast<int>(Random() % 40) - 20;
    // Rounds take turns with and without SharedCell.
    A.SharedCell = (Round & 1) != 0;
    A.CellRow = static_cast<int>(Random() % 65536);
    A.CellCol = static_cast<int>(Random() % 256);
    try {
      ArrangeTokens(T, A);
      ++Walked;
    } catch (const ETokenException&) {
      ++Stopped;
    }
    // The same bytes as a shared formula taken by a cell.
    TBytes Shr = Concat({TBytes(8, 0), Word(static_cast<std::uint16_t>(T.size())), T});
    auto F = Formula(FormulaData(2, 2, DoubleBytes(0), {0x01, 2, 0, 2, 0}));
    try {
      // Tokens MixShared refuses end the round without counting it.
      F->MixShared(Shr);
    } catch (const ETbrError&) {
      continue;
    }
    ++Mixed;
    // Taken in, the tokens keep their length and the formula keeps its row and column.
    EXPECT_EQ(F->Tokens().size(), T.size());
    EXPECT_EQ(F->Row(), 2);
    EXPECT_EQ(F->Column(), 2);
  }
  // Each of the three outcomes has to happen at least once, so the random rounds go down every
  // path.
  EXPECT_GT(Walked, 0);
  EXPECT_GT(Stopped, 0);
  EXPECT_GT(Mixed, 0);
}

TEST(XlsFormula, ArrangeMovesRowTokensAndArray) {
  // The array covers rows 4 to 5, and its token points at row 9.
  TBytes ArrayData = Concat({Word(4), Word(5), {0, 1}, Word(0), {0, 0, 0, 0}, Word(5), Ref(0x24, 9, 0)});
  auto F = Formula(FormulaData(4, 0, DoubleBytes(0), {0x01, 4, 0, 0, 0}));
  F->SetArrayRecord(std::make_unique<TArrayRecord>(xlr::ARRAY, ArrayData));
  TSheetInfo Info;
  Info.InsSheet = Info.FormulaSheet = 0;
  // Three rows at 2: the formula goes from row 4 to 7, its first token from 4 to 7, the array from
  // 4 to 5 to 7 to 8, and the array's ref from 9 to 12.
  F->ArrangeInsert(2, 3, Info);
  EXPECT_EQ(F->Row(), 7);
  EXPECT_EQ(BytesOf(F->Tokens()), TBytes({0x01, 7, 0, 0, 0}));
  TBytes A = BytesOf(F->ArrayRecord()->Data());
  EXPECT_EQ(GetWord(A, 0), 7);
  EXPECT_EQ(GetWord(A, 2), 8);
  EXPECT_EQ(TBytes(A.begin() + 14, A.end()), Ref(0x24, 12, 0));
  // Copied two rows down: relative references follow, the array with it.
  F->ArrangeCopy(2, 0);
  EXPECT_EQ(F->Row(), 9);
  EXPECT_EQ(GetWord(F->ArrayRecord()->Data(), 0), 9);
  EXPECT_EQ(BytesOf(F->Tokens()), TBytes({0x01, 9, 0, 0, 0}));
  // Another sheet's insertion moves nothing of it.
  Info.InsSheet = 1;
  F->ArrangeInsert(0, 3, Info);
  EXPECT_EQ(F->Row(), 9);
  EXPECT_EQ(GetWord(F->ArrayRecord()->Data(), 0), 9);
}

// ---------------------------------------------------------------- NAME

namespace {
// Options, a byte, the name length, the token length at offset 4, a word, sheet plus one at offset
// 8, four bytes, a character-width byte, then the name from offset 15 and the tokens.
TBytes NameData(std::uint16_t SheetPlusOne, const std::string& Name, const TBytes& Tokens) {
  return Concat({Word(0), {0, static_cast<std::uint8_t>(Name.size())}, Word(static_cast<std::uint16_t>(Tokens.size())),
                 Word(0), Word(SheetPlusOne), {0, 0, 0, 0}, {0}, TBytes(Name.begin(), Name.end()), Tokens});
}
}  // namespace

TEST(XlsName, FieldsAndRange) {
  // A single-cell 3-D ref on row 4, column 2.
  TNameRecord Global(xlr::NAME, NameData(0, "Total", Concat({{0x3A}, Word(0), Word(4), Word(2)})));
  EXPECT_EQ(Global.Name(), u"Total");
  EXPECT_EQ(Global.NameLength(), 5);
  // A sheet word of 0 gives -1; NameData(3, ...) below gives 2.
  EXPECT_EQ(Global.NameSheetIndex(), -1);
  ASSERT_TRUE(Global.IsRange());
  EXPECT_EQ(Global.FirstRow(), 4);
  EXPECT_EQ(Global.LastRow(), 4);
  EXPECT_EQ(Global.FirstCol(), 2);
  EXPECT_EQ(Global.LastCol(), 2);
  std::size_t Size = Global.DataSize();
  // A last row other than the first turns the single cell into an area token: 7 token bytes become
  // 11, and the data grows by 4.
  Global.SetLastRow(9);
  EXPECT_EQ(Global.DataSize(), Size + 4);
  EXPECT_EQ(Global.TokenCount(), 11u);
  EXPECT_EQ(Global.FirstRow(), 4);
  EXPECT_EQ(Global.LastRow(), 9);
  EXPECT_EQ(Global.LastCol(), 2);
  EXPECT_EQ(Global.Data()[Global.TokenOffset()], 0x3B);
  Global.SetLastCol(7);
  EXPECT_EQ(Global.FirstCol(), 2);
  EXPECT_EQ(Global.LastCol(), 7);
  // Columns only go up to 255.
  EXPECT_TBR_ERROR(Global.SetLastCol(256), "Invalid Column (256)");

  TNameRecord Local(xlr::NAME, NameData(3, "x", {0x1E, 1, 0}));
  EXPECT_EQ(Local.NameSheetIndex(), 2);
  EXPECT_FALSE(Local.IsRange());
  EXPECT_EQ(Local.FirstRow(), -1);
  // A name that is not a range has no rows to set, and the call is refused.
  EXPECT_TBR_ERROR(Local.SetFirstRow(1), "Tabrune: Logical Error");

  // A two-byte name.
  TBytes W = Concat({Word(0), {0, 2}, Word(0), Word(0), Word(0), {0, 0, 0, 0}, {1}, {0xA3, 0x03, 'b', 0}});
  EXPECT_EQ(TNameRecord(xlr::NAME, W).Name(), u"\u03A3b");
  // Tokens beyond the data.
  TBytes Bad = NameData(0, "n", {0x1E, 1, 0});
  // The token length says 4 while 3 token bytes follow.
  PutWord(Bad, 4, 4);
  EXPECT_TBR_ERROR(TNameRecord(xlr::NAME, Bad), "Record with ID 0x18 is invalid");
}

TEST(XlsName, ArrangeInsertSheets) {
  TNameRecordList Names;
  Names.Add(std::make_unique<TNameRecord>(xlr::NAME, NameData(0, "a", {})));
  Names.Add(std::make_unique<TNameRecord>(xlr::NAME, NameData(2, "b", {})));
  Names.Add(std::make_unique<TNameRecord>(xlr::NAME, NameData(4, "c", {})));
  // Sheets from 2 on move by 2: b on sheet 1 stays, c goes from 3 to 5, and the global a stays at
  // -1.
  Names.ArrangeInsertSheets(2, 2);
  EXPECT_EQ(Names[0]->NameSheetIndex(), -1);
  EXPECT_EQ(Names[1]->NameSheetIndex(), 1);
  EXPECT_EQ(Names[2]->NameSheetIndex(), 5);
  // Inserting 250 more sheets is refused with the error this message gives.
  EXPECT_TBR_ERROR(Names.ArrangeInsertSheets(0, 250),
                   "Too many entries for this kind of record (252 out of a maximum of 251)");
}

TEST(XlsFormula, RegisteredClasses) {
  const TRecordClassTable& T = RecordClasses();
  // Each id builds its own record class, here from data of the smallest size accepted.
  EXPECT_NE(dynamic_cast<TFormulaRecord*>(T.Create(xlr::FORMULA, FormulaData(0, 0, DoubleBytes(0), {})).get()), nullptr);
  EXPECT_NE(dynamic_cast<TShrFmlaRecord*>(T.Create(xlr::SHRFMLA, TBytes(10, 0)).get()), nullptr);
  EXPECT_NE(dynamic_cast<TArrayRecord*>(T.Create(xlr::ARRAY, TBytes(14, 0)).get()), nullptr);
  EXPECT_NE(dynamic_cast<TTableRecord*>(T.Create(xlr::TABLE, TBytes(16, 0)).get()), nullptr);
  EXPECT_NE(dynamic_cast<TNameRecord*>(T.Create(xlr::NAME, NameData(0, "n", {})).get()), nullptr);
  // A shared formula's key is kept by a clone.
  TShrFmlaRecord S(xlr::SHRFMLA, TBytes(10, 0));
  // The key is not part of the record data, yet a clone keeps it.
  S.SetKey(77);
  EXPECT_EQ(static_cast<TShrFmlaRecord&>(*S.Clone()).Key(), 77u);
}
