/*
 * Tests for the base record classes, their lists and the record arena, mostly by comparing the
 * bytes a record or list saves into a TMemoryStream with bytes built by hand. Records are built
 * from raw data; a size check in each constructor turns short data into ErrInvalidRecordId, and a
 * CONTINUE chain hangs off the head record. Lists keep a running total of saved size that the
 * tests check after each add, insert, extract and delete. The sorted list sorts lazily on Find.
 * The arena tests check that records made inside a TScope stay whole after it ends and may be
 * freed in any order or on another thread.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TbrTestSupport.h"
#include "UXlsBaseRecordLists.h"

using namespace tbrtest;

namespace {

// The saved bytes include the 4-byte header and any CONTINUE records, so tests compare the whole
// serialized form.
TBytes Saved(const TBaseRecord& R) {
  TMemoryStream S;
  R.SaveToStream(S);
  return S.Bytes();
}

TBytes Saved(const TBaseRecordList& L) {
  TMemoryStream S;
  L.SaveToStream(S);
  return S.Bytes();
}

// Row, column and XF as little-endian words, six bytes in all; Cell(7, 3, 21) gives {7, 0, 3, 0,
// 21, 0}.
TBytes Cell(int Row, int Col, int XF = 15) {
  return {static_cast<std::uint8_t>(Row), static_cast<std::uint8_t>(Row >> 8), static_cast<std::uint8_t>(Col),
          static_cast<std::uint8_t>(Col >> 8), static_cast<std::uint8_t>(XF), 0};
}

// A record class that keeps state of its own and copies it.
class TCountedRecord : public TBaseRecord {
public:
  TCountedRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 2) {}
  // The clone test expects State to come through a Clone, so the macro's copy keeps this class and
  // its fields.
  TBR_RECORD_CLONE(TCountedRecord)
  int State = 0;
};

// A record class that forgot to declare its copy.
class TForgetfulRecord : public TBaseRecord {
public:
  // With no clone declared, Clone fails with the logical error checked below.
  TForgetfulRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data)) {}
};

}  // namespace

TEST(XlsRecords, EmptyRecord) {
  TBaseRecord R(0x1002, {});
  EXPECT_EQ(R.DataSize(), 0u);
  // An empty record still takes its 4-byte header: the id 0x1002 low byte first, then a zero
  // length word.
  EXPECT_EQ(R.TotalSize(), 4);
  EXPECT_EQ(R.TotalSizeNoHeaders(), 0);
  EXPECT_EQ(Saved(R), (TBytes{0x02, 0x10, 0, 0}));
}

TEST(XlsRecords, ShortRecordsOfEachClassFail) {
  using TMake = std::function<void(TBytes)>;
  struct {
    const char* Class;
    std::uint16_t Id;
    std::size_t MinSize;
    TMake Make;
  } Cases[] = {
      {"TBaseRowColRecord", xlr::NOTE, 4, [](TBytes D) { TBaseRowColRecord(xlr::NOTE, D); }},
      {"TCellRecord", xlr::BLANK, 6, [](TBytes D) { TCellRecord(xlr::BLANK, D); }},
      {"TStringRecord", xlr::STRING, 3, [](TBytes D) { TStringRecord(xlr::STRING, D); }},
      {"TCellRecord asking more", xlr::NUMBER, 14, [](TBytes D) { TCellRecord(xlr::NUMBER, D, 14); }},
      {"TBaseRowColRecord asking less", xlr::ROW, 4, [](TBytes D) { TBaseRowColRecord(xlr::ROW, D, 2); }},
  };
  // Every size below MinSize must fail with the record's own id, and exactly MinSize must load.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Class);
    for (std::size_t Size = 0; Size < C.MinSize; ++Size)
      EXPECT_TBR_ERROR(C.Make(TBytes(Size)), TbrFormat(ErrInvalidRecordId, {C.Id}));
    // The "asking less" case still needs 4 bytes, so a smaller minimum passed in does not lower
    // the class's own.
    C.Make(TBytes(C.MinSize));
  }
  EXPECT_TBR_ERROR(TCellRecord(xlr::BLANK, TBytes(3)), "Record with ID 0x201 is invalid");
  // 65536 bytes will not fit in the 16-bit length word that follows the id in the header.
  EXPECT_TBR_ERROR(TBaseRecord(0x1002, TBytes(65536)), "Record with ID 0x1002 is invalid");
  TBaseRecord R(0x1002, TBytes(2));
  EXPECT_TBR_ERROR(R.SetData(TBytes(65536)), "Record with ID 0x1002 is invalid");
  // The failed SetData left the old two bytes in place.
  EXPECT_EQ(R.DataSize(), 2u);
}

TEST(XlsRecords, FieldsOfTheRecordsOwnData) {
  TCellRecord C(xlr::NUMBER, Cell(7, 3, 21));
  EXPECT_EQ(C.Row(), 7);
  EXPECT_EQ(C.Column(), 3);
  EXPECT_EQ(C.XF(), 21);
  C.SetXF(40);
  C.SetRow(65535);
  EXPECT_EQ(C.GetWord(4), 40);
  EXPECT_EQ(C.Row(), 65535);
  EXPECT_TBR_ERROR(C.SetRow(65536), "Invalid Row (65536)");
  // A word at offset 5 would need bytes 5 and 6 of a 6-byte record; likewise the long word at 4
  // and the double at 0 run past the end.
  EXPECT_TBR_ERROR(C.GetWord(5), "Record with ID 0x203 is invalid");
  EXPECT_TBR_ERROR(C.SetLongWord(4, 1), "Record with ID 0x203 is invalid");
  EXPECT_TBR_ERROR(C.GetDouble(0), "Record with ID 0x203 is invalid");
  EXPECT_EQ(BytesOf(C.Data()), Cell(65535, 3, 40));
  // The base cell has no value and joins nothing.
  EXPECT_TRUE(C.GetValue().IsEmpty());
  C.SetValue(TVariant(1.0));
  EXPECT_TRUE(C.GetValue().IsEmpty());
  EXPECT_FALSE(C.CanJoinNext(&C, 10));
  TMemoryStream S;
  // The base cell has no multi-cell form, so the three Mul calls together write the record once,
  // as SaveToStream does.
  C.SaveFirstMul(S, 3);
  C.SaveMidMul(S);
  C.SaveLastMul(S);
  EXPECT_EQ(S.Bytes(), Saved(C));
  EXPECT_EQ(C.TotalSizeFirst(), C.TotalSize());
}

TEST(XlsRecords, ChainSizesAndSaving) {
  auto R = Chain(xlr::FORMULA, {1, 2}, {{3}, {}, {4, 5, 6}});
  // Four headers of 4 bytes plus 2 + 1 + 0 + 3 data bytes gives 22.
  EXPECT_EQ(R->TotalSize(), 4 * 4 + 6);
  EXPECT_EQ(R->TotalSizeNoHeaders(), 6);
  EXPECT_EQ(Saved(*R), Concat({RecordBytes(xlr::FORMULA, {1, 2}), RecordBytes(xlr::CONTINUE, {3}),
                                RecordBytes(xlr::CONTINUE, {}), RecordBytes(xlr::CONTINUE, {4, 5, 6})}));
  // The head already has a CONTINUE, so a second one on the same record fails.
  EXPECT_TBR_ERROR(R->AddContinue(std::make_unique<TContinueRecord>(xlr::CONTINUE, TBytes{})),
                   "Trying to add more than one CONTINUE record to the same record");
}

TEST(XlsRecords, ShortWriteFails) {
  auto R = Chain(xlr::FORMULA, {1, 2}, {{3}});
  // The chain saves 11 bytes; room 0 and 3 stop in the first header, 5 in its data, 9 in the
  // CONTINUE header.
  for (std::int64_t Room : {0, 3, 5, 9}) {
    TShortStream S(Room);
    EXPECT_TBR_ERROR(R->SaveToStream(S), "Error writing output file") << Room;
  }
}

TEST(XlsRecords, CloneKeepsClassDataAndChain) {
  TCountedRecord Original(0x1234, {9, 8, 7});
  Original.State = 42;
  Original.AddContinue(std::make_unique<TContinueRecord>(xlr::CONTINUE, TBytes{1}));
  Original.Continue()->AddContinue(std::make_unique<TContinueRecord>(xlr::CONTINUE, TBytes{2, 3}));
  // The copy must be the derived class with its State and a chain of its own.
  auto Copy = Original.Clone();
  auto* Typed = dynamic_cast<TCountedRecord*>(Copy.get());
  ASSERT_NE(Typed, nullptr);
  EXPECT_EQ(Typed->State, 42);
  EXPECT_EQ(Saved(*Copy), Saved(Original));
  // Independent of the original.
  Copy->SetByte(0, 0);
  Copy->Continue()->Continue()->SetByte(1, 0);
  EXPECT_EQ(Original.GetByte(0), 9);
  EXPECT_EQ(Original.Continue()->Continue()->GetByte(1), 3);
  EXPECT_NE(Copy->Continue(), Original.Continue());

  TForgetfulRecord Forgetful(1, {});
  EXPECT_TBR_ERROR(Forgetful.Clone(), "Tabrune: Logical Error");
}

TEST(XlsRecords, RecordsThatAreNeverWritten) {
  TIgnoreRecord Ignore(xlr::DBCELL, {1, 2, 3, 4});
  TStringRecord Str(xlr::STRING, {3, 0, 0, 'a', 'b', 'c'});
  for (const TBaseRecord* R : {static_cast<const TBaseRecord*>(&Ignore), static_cast<const TBaseRecord*>(&Str)}) {
    // Both classes count nothing toward a saved size and write no bytes, yet the STRING keeps its
    // text.
    EXPECT_EQ(R->TotalSize(), 0);
    EXPECT_TRUE(Saved(*R).empty());
  }
  EXPECT_EQ(Str.Value(), u"abc");
  EXPECT_NE(dynamic_cast<TStringRecord*>(Str.Clone().get()), nullptr);
}

TEST(XlsRecords, StringRecordAcrossContinue) {
  // A length word of 5 and a flag byte of 0 give 8-bit characters; only 'a' and 'b' are in the
  // first part.
  TStringRecord Str(xlr::STRING, {5, 0, 0, 'a', 'b'});
  // The CONTINUE starts with its own flag byte, here 1 for 16-bit characters: U+03B1, 'd', 'e'.
  Str.AddContinue(std::make_unique<TContinueRecord>(xlr::CONTINUE, TBytes{1, 0xB1, 0x03, 'd', 0, 'e', 0}));
  EXPECT_EQ(Str.Value(), u"ab\u03b1de");
  TStringRecord Short(xlr::STRING, {5, 0, 0, 'a', 'b'});
  // Without the CONTINUE the three missing characters cannot be read.
  EXPECT_TBR_ERROR(Short.Value(), "Error reading record");
}

TEST(XlsRecords, RowColMovesOnInsertion) {
  struct {
    int InsSheet, FormulaSheet, Pos, Count, Row;
    int Expected;  // -1: fails
  } Cases[] = {
      {0, 0, 5, 3, 5, 8},      {0, 0, 5, 3, 4, 4},       {0, 1, 0, 3, 5, 5},     {-1, -1, 0, 3, 5, 5},
      {2, 2, 0, -5, 5, 0},     {2, 2, 0, -6, 5, -1},     {0, 0, 0, 1, 65535, -1}, {0, 0, 10, 65525, 10, 65535},
  };
  // Rows at or past Pos move by Count only when InsSheet equals FormulaSheet; rows above Pos and
  // other sheets stay, and so does the -1, -1 case. Row 5 with Count -6 would give -1, and 65535 +
  // 1 passes the limit; 10 + 65525 lands exactly on 65535.
  for (const auto& C : Cases) {
    TBaseRowColRecord R(xlr::NOTE, Cell(C.Row, 9));
    TSheetInfo Info;
    Info.InsSheet = C.InsSheet;
    Info.FormulaSheet = C.FormulaSheet;
    if (C.Expected < 0) {
      EXPECT_TBR_ERROR(R.ArrangeInsert(C.Pos, C.Count, Info),
                       TbrFormat(ErrTooManyEntries, {C.Row + C.Count, 65535}));
      EXPECT_EQ(R.Row(), C.Row);
    } else {
      R.ArrangeInsert(C.Pos, C.Count, Info);
      EXPECT_EQ(R.Row(), C.Expected);
    }
    EXPECT_EQ(R.Column(), 9);
  }
}

TEST(XlsRecords, RowColMovesOnCopy) {
  TBaseRowColRecord R(xlr::NOTE, Cell(10, 20));
  // The first argument moves the row and the second the column: 10 + 5 = 15 and 20 - 20 = 0.
  R.ArrangeCopy(5, -20);
  EXPECT_EQ(R.Row(), 15);
  EXPECT_EQ(R.Column(), 0);
  // The row step alone would be valid, but the column would become -1, and neither field changes.
  EXPECT_TBR_ERROR(R.ArrangeCopy(1, -1), "Too many entries for this kind of record (-1 out of a maximum of 65535)");
  EXPECT_EQ(R.Row(), 15) << "nothing changes when the column fails";
}

// ---------------------------------------------------------------- lists

TEST(XlsRecordLists, RunningTotal) {
  TBaseRecordList L;
  L.Add(std::make_unique<TBaseRecord>(1, TBytes{1, 2}));
  L.Add(Chain(2, {3}, {{4, 5}}));
  L.Insert(0, std::make_unique<TIgnoreRecord>(xlr::DBCELL, TBytes{9}));
  L.Insert(1, std::make_unique<TBaseRecord>(3, TBytes{}));
  EXPECT_EQ(L.Count(), 4u);
  // The DBCELL counts 0, the empty record 4, the two-byte record 6, and the chain 4 + 1 + 4 + 2 =
  // 11.
  EXPECT_EQ(L.TotalSize(), 0 + 4 + 6 + 11);
  EXPECT_EQ(static_cast<std::int64_t>(Saved(L).size()), L.TotalSize());
  EXPECT_EQ(Saved(L), Concat({RecordBytes(3, {}), RecordBytes(1, {1, 2}), RecordBytes(2, {3}),
                              RecordBytes(xlr::CONTINUE, {4, 5})}));

  // Extract hands back ownership of the record and takes its 6 bytes off the total; Delete then
  // drops the 11 of the chain.
  auto Taken = L.Extract(2);
  EXPECT_EQ(Taken->Id(), 1);
  EXPECT_EQ(L.TotalSize(), 4 + 11);
  L.Delete(2);
  EXPECT_EQ(L.TotalSize(), 4);
  EXPECT_EQ(L.IndexOf(L[1]), 1);
  EXPECT_EQ(L.IndexOf(Taken.get()), -1);

  // A record that grew in place.
  L[1]->SetData(TBytes(10));
  // SetData on a record already in the list leaves the list total alone, so the owner adds the 10
  // new bytes itself: 4 + 10 = 14.
  L.AdjustTotalSize(10);
  EXPECT_EQ(L.TotalSize(), 14);

  EXPECT_TBR_ERROR(L.Items(2), "Tabrune: Logical Error");
  EXPECT_TBR_ERROR(L.Insert(5, std::make_unique<TBaseRecord>(1, TBytes{})), "Tabrune: Logical Error");
  EXPECT_TBR_ERROR(L.Delete(9), "Tabrune: Logical Error");
  L.Clear();
  EXPECT_EQ(L.TotalSize(), 0);
  EXPECT_EQ(L.Count(), 0u);
}

TEST(XlsRecordLists, CopyFromClones) {
  TBaseRecordList A, B;
  A.Add(std::make_unique<TCountedRecord>(7, TBytes{1, 2}));
  A.Add(Chain(8, {3}, {{4}}));
  B.Add(std::make_unique<TBaseRecord>(6, TBytes{}));
  // CopyFrom appends clones after the records B already has, keeping each record's class.
  B.CopyFrom(A);
  EXPECT_EQ(B.Count(), 3u);
  EXPECT_EQ(B.TotalSize(), 4 + A.TotalSize());
  EXPECT_NE(dynamic_cast<TCountedRecord*>(B[1]), nullptr);
  EXPECT_NE(B[1], A[0]);
  EXPECT_EQ(Saved(B), Concat({RecordBytes(6, {}), Saved(A)}));
  // Copying a list into itself is refused.
  EXPECT_TBR_ERROR(A.CopyFrom(A), "Tabrune: Logical Error");
}

TEST(XlsRecordLists, SubListStandsForAnotherList) {
  TBaseRecordList Fonts, Misc;
  Fonts.Add(std::make_unique<TBaseRecord>(xlr::FONT, TBytes{1}));
  Fonts.Add(std::make_unique<TBaseRecord>(xlr::FONT, TBytes{2}));
  Misc.Add(std::make_unique<TBaseRecord>(xlr::WINDOW1, TBytes{}));
  // The sub-list record stands for Fonts: it adds nothing to Misc's total (two empty headers make
  // 8) but saves the font records in its place.
  Misc.Add(std::make_unique<TSubListRecord>(&Fonts));
  Misc.Add(std::make_unique<TBaseRecord>(xlr::PALETTE, TBytes{}));
  EXPECT_EQ(Misc.TotalSize(), 8) << "the font list is counted by its owner";
  EXPECT_EQ(Saved(Misc), Concat({RecordBytes(xlr::WINDOW1, {}), Saved(Fonts), RecordBytes(xlr::PALETTE, {})}));
  auto Copy = Misc[1]->Clone();
  // A clone does not keep the list it stood for, so it saves nothing.
  EXPECT_EQ(static_cast<TSubListRecord*>(Copy.get())->List(), nullptr);
  EXPECT_TRUE(Saved(*Copy).empty());
}

TEST(XlsRecordLists, ArrangePassesToEveryRecord) {
  TBaseRecordList L;
  L.Add(std::make_unique<TBaseRowColRecord>(xlr::NOTE, Cell(1, 1)));
  L.Add(std::make_unique<TBaseRecord>(xlr::WINDOW2, TBytes{1, 2, 3, 4}));
  L.Add(std::make_unique<TBaseRowColRecord>(xlr::NOTE, Cell(8, 1)));
  TSheetInfo Info{0, 0};
  // Row 8 is past 5 and moves to 10; row 1 stays; ArrangeCopy then adds 1 to row and column of
  // each.
  L.ArrangeInsert(5, 2, Info);
  L.ArrangeCopy(1, 1);
  EXPECT_EQ(static_cast<TBaseRowColRecord*>(L[0])->Row(), 2);
  EXPECT_EQ(BytesOf(L[1]->Data()), (TBytes{1, 2, 3, 4})) << "records without a position stay";
  EXPECT_EQ(static_cast<TBaseRowColRecord*>(L[2])->Row(), 11);
  EXPECT_EQ(static_cast<TBaseRowColRecord*>(L[2])->Column(), 2);
}

TEST(XlsRecordLists, TypedListsRefuseOtherClasses) {
  TRecordListOf<TCellRecord> Cells;
  Cells.Add(std::make_unique<TCellRecord>(xlr::BLANK, Cell(0, 0)));
  EXPECT_EQ(Cells[0]->XF(), 15);
  // A record of another class is refused and the list's count and total stay as they were.
  EXPECT_TBR_ERROR(Cells.Add(std::make_unique<TBaseRowColRecord>(xlr::NOTE, Cell(0, 0))), "Tabrune: Logical Error");
  TBaseRowColRecordList RowCol;
  EXPECT_TBR_ERROR(RowCol.Add(std::make_unique<TBaseRecord>(1, TBytes(4))), "Tabrune: Logical Error");
  EXPECT_EQ(Cells.Count(), 1u);
  EXPECT_EQ(RowCol.TotalSize(), 0);
}

TEST(XlsRecordLists, RangeOfRowColRecords) {
  TBaseRowColRecordList L;
  for (auto [Row, Col] : {std::pair{0, 0}, {2, 3}, {2, 4}, {5, 3}, {1, 1}})
    L.Add(std::make_unique<TCellRecord>(xlr::BLANK, Cell(Row, Col)));
  TXlsCellRange Range{1, 1, 3, 2};  // columns 1-3, rows 1-2
  // Only (2, 3) and (1, 1) fall in the range; (2, 4) is past column 3 and (5, 3) past row 2; each
  // blank saves 4 + 6 bytes.
  EXPECT_EQ(L.TotalRangeSize(Range), 2 * 10);
  TMemoryStream S;
  L.SaveRangeToStream(S, Range);
  // Records in the range are saved in list order, not by position.
  EXPECT_EQ(S.Bytes(), Concat({RecordBytes(xlr::BLANK, Cell(2, 3)), RecordBytes(xlr::BLANK, Cell(1, 1))}));
}

namespace {
// The key is the column alone, so cells in different rows share a key.
std::uint32_t ColumnKey(const TCellRecord& R) { return static_cast<std::uint32_t>(R.Column()); }
using TColumnSortedList = TSortedRecordList<TCellRecord, &ColumnKey, TBaseRowColRecordList>;
}  // namespace

TEST(XlsRecordLists, SortedOnFind) {
  TColumnSortedList L;
  std::size_t Index = 99;
  EXPECT_FALSE(L.Find(3, Index));
  // On an empty list Find returns false and sets Index to 0, where the key would go.
  EXPECT_EQ(Index, 0u);
  for (int Col : {1, 4, 9}) L.Add(std::make_unique<TCellRecord>(xlr::BLANK, Cell(0, Col)));
  EXPECT_TRUE(L.Sorted()) << "added in order";
  L.Add(std::make_unique<TCellRecord>(xlr::BLANK, Cell(1, 4)));
  L.Add(std::make_unique<TCellRecord>(xlr::BLANK, Cell(0, 2)));
  // An add out of key order clears Sorted; the next Find sorts again.
  EXPECT_FALSE(L.Sorted());
  // Sorting is stable: keys become 1, 2, 4, 4, 9 with the row-0 cell of column 4 ahead of the
  // row-1 cell.
  EXPECT_TRUE(L.Find(4, Index));
  EXPECT_TRUE(L.Sorted());
  EXPECT_EQ(Index, 2u);
  EXPECT_EQ(L[2]->Row(), 0) << "equal keys keep their order; the first is found";
  EXPECT_EQ(L[3]->Row(), 1);
  // A missing key gives its insertion point: 5 goes at 4, 0 at 0, 10 at the end, 5.
  EXPECT_FALSE(L.Find(5, Index));
  EXPECT_EQ(Index, 4u);
  EXPECT_FALSE(L.Find(0, Index));
  EXPECT_EQ(Index, 0u);
  EXPECT_FALSE(L.Find(10, Index));
  EXPECT_EQ(Index, 5u);
  L.Insert(Index, std::make_unique<TCellRecord>(xlr::BLANK, Cell(0, 10)));
  EXPECT_TRUE(L.Sorted()) << "inserted where it belongs";
  EXPECT_EQ(L.TotalSize(), 6 * 10);
  // A key changed in place: the owner says so and the next Find sorts again.
  L[0]->SetColumn(50);
  // The list cannot see a key changed in place, so MarkUnsorted makes the next Find sort; keys 2,
  // 4, 4, 9, 10, 50 put 50 at 5.
  L.MarkUnsorted();
  EXPECT_TRUE(L.Find(50, Index));
  EXPECT_EQ(Index, 5u);
}

TEST(XlsRecords, MillionLinkChainIsHandledWithoutRecursion) {
  auto R = std::make_unique<TBaseRecord>(xlr::SST, TBytes{1});
  TBaseRecord* Last = R.get();
  const int Links = 1000000;
  for (int i = 0; i < Links; ++i) {
    Last->AddContinue(std::make_unique<TContinueRecord>(xlr::CONTINUE, TBytes{}));
    Last = Last->Continue();
  }
  // A million empty CONTINUE headers plus the head header and its one data byte.
  EXPECT_EQ(R->TotalSize(), 4LL * (Links + 1) + 1);
  EXPECT_EQ(R->TotalSizeNoHeaders(), 1);
  // Cloning, saving and both resets all walk the million-link chain.
  auto Copy = R->Clone();
  EXPECT_EQ(Copy->TotalSize(), R->TotalSize());
  TMemoryStream S;
  Copy->SaveToStream(S);
  EXPECT_EQ(S.Size(), R->TotalSize());
  Copy.reset();
  R.reset();
}

TEST(XlsRecordArena, RecordsMadeInAScopeLiveAsLongAsTheirOwners) {
  std::unique_ptr<TBaseRecord> Small, Long, Large, Nested, Paused;
  {
    TRecordArena::TScope Scope;
    {
      // From the heap while paused; the arena goes on afterwards.
      TRecordArena::TPause Pause;
      // Made while paused, this record comes from the heap and must outlive the scope like the
      // rest.
      Paused = std::make_unique<TBaseRecord>(xlr::MULRK, TBytes(60, 3));
    }
    // Made and freed while the scope lives.
    auto Dropped = std::make_unique<TBaseRecord>(xlr::SST, TBytes(40, 1));
    Small = std::make_unique<TCellRecord>(xlr::BLANK, Cell(3, 4));
    Dropped.reset();
    Long = std::make_unique<TBaseRecord>(xlr::SST, TBytes(100, 9));
    Long->AddContinue(std::make_unique<TContinueRecord>(xlr::CONTINUE, TBytes(300, 8)));
    // Larger than the arena takes, on the heap.
    Large = std::make_unique<TBaseRecord>(xlr::SST, TBytes(30000, 7));
    {
      TRecordArena::TScope Inner;  // goes on with the outer arena
      // The clone made under the inner scope must stay whole after both scopes end.
      Nested = Long->Clone();
    }
  }
  // Records made afterwards come from the heap; data replaced on the way too.
  auto After = std::make_unique<TBaseRecord>(xlr::SST, TBytes(50, 5));
  // Data replaced after the scope must not disturb the CONTINUE that came from the arena.
  Long->SetData(TBytes(200, 6));
  // Every record is whole, whatever order they go in.
  EXPECT_EQ(static_cast<TCellRecord&>(*Small).Column(), 4);
  EXPECT_EQ(BytesOf(Long->Data()), TBytes(200, 6));
  EXPECT_EQ(BytesOf(Long->Continue()->Data()), TBytes(300, 8));
  EXPECT_EQ(BytesOf(Large->Data()), TBytes(30000, 7));
  EXPECT_EQ(BytesOf(Nested->Data()), TBytes(100, 9));
  EXPECT_EQ(BytesOf(Nested->Continue()->Data()), TBytes(300, 8));
  // Freeing Long before Nested must leave the clone's own chain intact.
  Long.reset();
  EXPECT_EQ(Nested->TotalSize(), 4 + 100 + 4 + 300);
  Small.reset();
  Nested.reset();
  EXPECT_EQ(Large->GetByte(29999), 7);
  Large.reset();
  EXPECT_EQ(After->GetByte(49), 5);
  EXPECT_EQ(BytesOf(Paused->Data()), TBytes(60, 3));
}

TEST(XlsRecordArena, RecordsMayBeFreedOnAnotherThread) {
  std::vector<std::unique_ptr<TBaseRecord>> Mine, Theirs;
  {
    TRecordArena::TScope Scope;
    for (int i = 0; i < 20000; ++i) {
      Mine.push_back(std::make_unique<TCellRecord>(xlr::BLANK, Cell(i % 100, 1)));
      Theirs.push_back(std::make_unique<TBaseRecord>(xlr::SST, TBytes(static_cast<std::size_t>(i % 50), 1)));
    }
  }
  // Theirs is emptied on another thread while this thread empties Mine, both holding records from
  // the same scope.
  std::thread Other([&] { Theirs.clear(); });
  Mine.clear();
  Other.join();
  EXPECT_TRUE(Theirs.empty());
}

TEST(XlsRecordArena, AFailedConstructionGivesItsMemoryBack) {
  TRecordArena::TScope Scope;
  // Each construction throws on 3 bytes of a BLANK; a thousand failures in one scope must each
  // fail the same way.
  for (int i = 0; i < 1000; ++i)
    EXPECT_TBR_ERROR(std::make_unique<TCellRecord>(xlr::BLANK, TBytes(3)), "Record with ID 0x201 is invalid");
}
