// What a worksheet keeps beside its cells: merged ranges, conditional
// formats, page breaks and notes, from the fixtures and by hand.
#include <gtest/gtest.h>

#include <set>

#include "TbrDrawingTestSupport.h"
#include "UXlsFormula.h"

using namespace tbrtest;

namespace {

// Runs one save call into a fresh memory stream and returns what it wrote, so a test can compare
// those bytes with the fixture file or with the writer's own TotalSize.
TBytes SavedBytes(const std::function<void(TStream&)>& Save) {
  TMemoryStream Out;
  Save(Out);
  return Out.Bytes();
}

// True only when Needle occurs as one contiguous run inside Haystack; an empty Needle counts as
// not found.
bool Contains(const TBytes& Haystack, const TBytes& Needle) {
  return !Needle.empty() && std::search(Haystack.begin(), Haystack.end(), Needle.begin(), Needle.end()) != Haystack.end();
}

// Eight bytes of four 16-bit words in the order Row1, Row2, Col1, Col2. Read back, RangeBytes(1,
// 2, 0, 1) becomes the TXlsCellRange {0, 1, 1, 2}, whose fields run left, top, right, bottom.
TBytes RangeBytes(int Row1, int Row2, int Col1, int Col2) {
  TBytes B(8);
  SetWord(B, 0, static_cast<std::uint16_t>(Row1));
  SetWord(B, 2, static_cast<std::uint16_t>(Row2));
  SetWord(B, 4, static_cast<std::uint16_t>(Col1));
  SetWord(B, 6, static_cast<std::uint16_t>(Col2));
  return B;
}

// A 16-bit count followed by the ranges as given. It serves both as MERGEDCELLS data and as the
// range list inside CONDFMT data, and the count is not checked against anything.
TBytes Merged(std::initializer_list<TBytes> Ranges) {
  TBytes D(2);
  SetWord(D, 0, static_cast<std::uint16_t>(Ranges.size()));
  for (const TBytes& R : Ranges) Append(D, R);
  return D;
}

// The stream passed is empty, so the ranges come only from the record given; a damaged record
// throws from the record's constructor or from this load.
std::unique_ptr<TMergedCells> MergedFrom(const TBytes& Data) {
  auto M = std::make_unique<TMergedCells>();
  auto S = StreamOf({});
  M->LoadFromStream(*S, TCellMergingRecord(xlr::MERGEDCELLS, Data));
  return M;
}

// Copies the range list of a range entry, so merged blocks and conditional formats can be compared
// the same way.
std::vector<TXlsCellRange> RangesOf(const TRangeEntry& E) { return E.RangeValues().Ranges(); }

}  // namespace

// ---------------------------------------------------------------- fixtures

TEST(XlsSheetExtrasFixture, MergedRangesAndBreaksReadAndWriteAsStored) {
  // Both fixtures must hold every merged block and page break their .expect files list, no more
  // and no fewer. Sets are compared, so the order they are stored in does not matter.
  for (const char* Name : {"drawings-we", "drawings-lo"}) {
    SCOPED_TRACE(Name);
    const TBytes Bytes = ReadDataFile(std::string(Name) + ".biff");
    TFixtureBook Book;
    Book.Load(Bytes);
    auto Expect = ReadExpect(std::string(Name) + ".expect");
    std::vector<std::set<std::vector<int>>> Merges(Book.Sheets.size()), HBreaks(Book.Sheets.size()),
        VBreaks(Book.Sheets.size());
    for (auto [It, End] = Expect.equal_range("merge"); It != End; ++It)
      Merges[std::stoul(It->second[0])].insert({std::stoi(It->second[1]), std::stoi(It->second[2]),
                                                std::stoi(It->second[3]), std::stoi(It->second[4])});
    // The first letter of the key chooses the list, "hbreak" going to HBreaks and "vbreak" to
    // VBreaks.
    for (const char* Kind : {"hbreak", "vbreak"})
      for (auto [It, End] = Expect.equal_range(Kind); It != End; ++It)
        (Kind[0] == 'h' ? HBreaks : VBreaks)[std::stoul(It->second[0])].insert(
            {std::stoi(It->second[1]), std::stoi(It->second[2]), std::stoi(It->second[3])});
    for (std::size_t s = 0; s < Book.Sheets.size(); ++s) {
      TDrawingFixtureSheet& Sheet = *Book.Sheets[s];
      std::set<std::vector<int>> Got;
      for (std::size_t e = 0; e < Sheet.Ranges.Count(); ++e)
        if (auto* M = dynamic_cast<TMergedCells*>(Sheet.Ranges.Items(e)))
          for (std::size_t i = 0; i < M->MergedCount(); ++i) {
            TXlsCellRange R = M->MergedCell(i);
            Got.insert({R.Top, R.Bottom, R.Left, R.Right});
          }
      EXPECT_EQ(Got, Merges[s]);
      // Pairs each sheet's break list with its expected set so one loop checks both directions.
      for (auto [List, Want] : {std::pair<TPageBreakList*, std::set<std::vector<int>>*>{&Sheet.HBreaks, &HBreaks[s]},
                                {&Sheet.VBreaks, &VBreaks[s]}}) {
        std::set<std::vector<int>> Breaks;
        for (std::size_t i = 0; i < List->Count(); ++i)
          Breaks.insert({List->Items(i).Pos, List->Items(i).First, List->Items(i).Last});
        EXPECT_EQ(Breaks, *Want);
        // Written back: the record read.
        TBytes Out = SavedBytes([L = List](TStream& S) { L->SaveToStream(S); });
        EXPECT_EQ(static_cast<std::int64_t>(Out.size()), List->TotalSize());
        // A sheet with no breaks writes nothing, and Contains never finds an empty needle, so only
        // non-empty output is searched for in the file.
        if (!Out.empty()) {
          EXPECT_TRUE(Contains(Bytes, Out));
        }
      }
      // Each merged block and conditional format, written back, is the bytes read.
      for (std::size_t e = 0; e < Sheet.Ranges.Count(); ++e) {
        TBytes Out = SavedBytes([&](TStream& S) { Sheet.Ranges.Items(e)->SaveToStream(S); });
        EXPECT_EQ(static_cast<std::int64_t>(Out.size()), Sheet.Ranges.Items(e)->TotalSize());
        EXPECT_TRUE(Contains(Bytes, Out)) << e;
      }
    }
  }
}

TEST(XlsSheetExtrasFixture, ConditionalFormatOfLibreOffice) {
  TFixtureBook Book;
  Book.Load(ReadDataFile("drawings-lo.biff"));
  auto Expect = ReadExpect("drawings-lo.expect");
  // A condfmt entry holds top, bottom, left and right in fields 1 to 4. The range built from it
  // reorders them into TXlsCellRange's left, top, right, bottom.
  auto It = Expect.find("condfmt");
  ASSERT_NE(It, Expect.end());
  const auto& F = It->second;
  const TCondFmt* Cf = nullptr;
  // Each conditional format on sheet 0 is checked, and Cf ends on the last one.
  for (std::size_t e = 0; e < Book.Sheets[0]->Ranges.Count(); ++e)
    if (auto* C = dynamic_cast<TCondFmt*>(Book.Sheets[0]->Ranges.Items(e))) Cf = C;
  ASSERT_NE(Cf, nullptr);
  EXPECT_EQ(RangesOf(*Cf), (std::vector<TXlsCellRange>{{std::stoi(F[3]), std::stoi(F[1]), std::stoi(F[4]),
                                                        std::stoi(F[2])}}));
  EXPECT_EQ(Cf->Bounds(), RangesOf(*Cf)[0]);
  EXPECT_EQ(Cf->Conditions().Count(), 1u);
}

// Saving every note must reproduce the stored NOTE records byte for byte. The part {0, 0, 2, 2}
// covers columns 0 to 2 and rows 0 to 2.
TEST(XlsSheetExtrasFixture, NotesWriteBackAsStored) {
  const TBytes Bytes = ReadDataFile("drawings-we.biff");
  TFixtureBook Book;
  Book.Load(Bytes);
  TNoteList& Notes = Book.Sheets[0]->Notes;
  ASSERT_EQ(Notes.Count(), 2u);
  TBytes Out = SavedBytes([&](TStream& S) { Notes.SaveToStream(S); });
  EXPECT_EQ(static_cast<std::int64_t>(Out.size()), Notes.TotalSize());
  EXPECT_TRUE(Contains(Bytes, Out));
  TBytes Part = SavedBytes([&](TStream& S) { Notes.SaveRangeToStream(S, {0, 0, 2, 2}); });
  EXPECT_EQ(static_cast<std::int64_t>(Part.size()), Notes.TotalRangeSize({0, 0, 2, 2}));
  EXPECT_EQ(GetWord(Part, 0), xlr::NOTE);
  // Checks that the part is one record: its 4-byte header plus the length that header gives.
  EXPECT_EQ(Part.size(), 4u + GetWord(Part, 2));  // only the note at B2
}

// ---------------------------------------------------------------- merged cells

TEST(XlsMergedCells, MergeAndLookUp) {
  // MergeCells takes Row1, Col1, Col2, Row2. A single cell, a range whose first row comes after
  // its last, and column 256 are each taken as nothing, so the count stays 0.
  TMergedCells M;
  M.MergeCells(2, 2, 2, 2);  // a single cell
  M.MergeCells(5, 0, 3, 4);  // rows 5..4: nothing
  M.MergeCells(0, 0, 256, 1);
  EXPECT_EQ(M.MergedCount(), 0u);
  M.MergeCells(1, 1, 3, 2);   // B2:D3
  M.MergeCells(2, 3, 5, 6);   // D3:F7, overlapping it
  M.MergeCells(10, 0, 1, 10);
  TXlsCellRange B;
  // The cell at row 2, column 3 is D3, which lies in both overlapping blocks.
  ASSERT_TRUE(M.CheckCell(2, 3, B));
  EXPECT_EQ(B, (TXlsCellRange{1, 1, 3, 2}));  // the earlier of the two
  EXPECT_FALSE(M.CheckCell(0, 0, B));
  int R1 = 2, C1 = 2, C2 = 4, R2 = 3;
  // PreMerge grows C3:E4 (rows 2 to 3, columns 2 to 4) until it covers every block it touches:
  // B2:D3 and D3:F7 give rows 1 to 6 and columns 1 to 5. It also removes those blocks, leaving
  // only the one at row 10.
  M.PreMerge(R1, C1, C2, R2);
  EXPECT_EQ((std::vector<int>{R1, C1, C2, R2}), (std::vector<int>{1, 1, 5, 6}));
  EXPECT_EQ(RangesOf(M), (std::vector<TXlsCellRange>{{0, 10, 1, 10}}));
  // The same block is merged twice and unmerged once. The count returns to 1, so the unmerge takes
  // away whatever both merges added.
  M.MergeCells(0, 0, 1, 0);
  M.MergeCells(0, 0, 1, 0);
  M.UnMergeCells(0, 0, 1, 0);
  EXPECT_EQ(M.MergedCount(), 1u);
}

// 2000 one-row blocks are written as two MERGEDCELLS records, the first holding 1027 ranges and
// the second 973. Each record costs 6 bytes (4 of header and 2 of count) plus 8 per range: 2 * 6 +
// 8 * 2000.
TEST(XlsMergedCells, RecordsOfAtMost1027Ranges) {
  TMergedCells M;
  for (int i = 0; i < 2000; ++i) M.MergeCells(i, 0, 1, i);
  TBytes Out = SavedBytes([&](TStream& S) { M.SaveToStream(S); });
  EXPECT_EQ(static_cast<std::int64_t>(Out.size()), M.TotalSize());
  EXPECT_EQ(M.TotalSize(), 2 * 6 + 8 * 2000);
  ASSERT_EQ(GetWord(Out, 0), xlr::MERGEDCELLS);
  EXPECT_EQ(GetWord(Out, 4), 1027);
  // The second record starts after the first one's 4-byte header and the length that header
  // states; its range count follows its own header.
  std::size_t Second = 4 + GetWord(Out, 2);
  EXPECT_EQ(GetWord(Out, Second + 4), 973);
  // Read back from both records, the same ranges.
  auto S = StreamOf(Out);
  TMergedCells Again;
  TRecordHeader H;
  while (ReadRecordHeader(*S, H)) Again.LoadFromStream(*S, *LoadRecord(*S, H));
  EXPECT_EQ(RangesOf(Again), RangesOf(M));
  // A part: the ranges inside it.
  TXlsCellRange Part{0, 10, 5, 19};
  TBytes Some = SavedBytes([&](TStream& S) { M.SaveRangeToStream(S, Part); });
  EXPECT_EQ(static_cast<std::int64_t>(Some.size()), M.TotalRangeSize(Part));
  EXPECT_EQ(GetWord(Some, 4), 10);
}

// Row1 after Row2, Col1 after Col2, and column 256 each make the record invalid. A count of 3 with
// one range present fails the read, and a one-byte record is too short even for the count.
TEST(XlsMergedCells, DamagedRecordsFail) {
  EXPECT_TBR_ERROR(MergedFrom(Merged({RangeBytes(5, 4, 0, 1)})), "Record with ID 0xe5 is invalid");
  EXPECT_TBR_ERROR(MergedFrom(Merged({RangeBytes(1, 2, 3, 1)})), "Record with ID 0xe5 is invalid");
  EXPECT_TBR_ERROR(MergedFrom(Merged({RangeBytes(1, 2, 3, 256)})), "Record with ID 0xe5 is invalid");
  TBytes Short = Merged({RangeBytes(1, 2, 0, 1)});
  SetWord(Short, 0, 3);
  EXPECT_TBR_ERROR(MergedFrom(Short), ErrReadingRecord);
  EXPECT_TBR_ERROR(TCellMergingRecord(xlr::MERGEDCELLS, {1}), "Record with ID 0xe5 is invalid");
  // Read across a CONTINUE record.
  TBytes Data = Merged({RangeBytes(1, 2, 0, 1), RangeBytes(7, 9, 1, 3)});
  TMergedCells M;
  // The split at byte 7 falls inside the first range, after the 2-byte count and 5 of its 8 bytes.
  // The reader must join the pieces across the CONTINUE record.
  auto Record = Chain(xlr::MERGEDCELLS, TBytes(Data.begin(), Data.begin() + 7), {TBytes(Data.begin() + 7, Data.end())});
  auto S = StreamOf({});
  M.LoadFromStream(*S, *Record);
  EXPECT_EQ(RangesOf(M), (std::vector<TXlsCellRange>{{0, 1, 1, 2}, {1, 7, 3, 9}}));
}

TEST(XlsMergedCells, RowsAndColumnsMove) {
  TSheetInfo Here{0, 0};
  struct {
    const char* What;
    int RowPos, RowCount, ColPos, ColCount;
    std::vector<TXlsCellRange> After;
  } Cases[] = {
      {"rows inserted above", 0, 2, 0, 0, {{0, 7, 1, 9}, {2, 22, 3, 25}}},
      {"rows inserted inside: the range grows", 6, 2, 0, 0, {{0, 5, 1, 9}, {2, 22, 3, 25}}},
      {"rows deleted inside: the range shrinks", 6, -2, 0, 0, {{0, 5, 1, 5}, {2, 18, 3, 21}}},
      {"rows deleted over the start", 3, -4, 0, 0, {{0, 3, 1, 3}, {2, 16, 3, 19}}},
      {"rows deleted over the whole range", 5, -3, 0, 0, {{2, 17, 3, 20}}},
      {"columns inserted", 0, 0, 2, 3, {{0, 5, 1, 7}, {5, 20, 6, 23}}},
      {"columns clamp at 255", 0, 0, 1, 254, {{0, 5, 255, 7}, {255, 20, 255, 23}}},
  };
  // Each case starts from rows 5 to 7 (columns 0 to 1) and rows 20 to 23 (columns 2 to 3). When
  // rows 3 to 6 are deleted, only row 7 of the first block survives and moves up to row 3. With
  // 254 columns inserted at 1, every column from 1 on moves past 255 and is held at 255.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TMergedCells M;
    M.MergeCells(5, 0, 1, 7);
    M.MergeCells(20, 2, 3, 23);
    M.ArrangeInsertRowsAndCols(C.RowPos, C.RowCount, C.ColPos, C.ColCount, Here);
    EXPECT_EQ(RangesOf(M), C.After);
  }
  TMergedCells M;
  M.MergeCells(5, 0, 1, 7);
  // The sheet info names another sheet, so the block stays where it is.
  M.ArrangeInsertRowsAndCols(0, 5, 0, 0, TSheetInfo{0, 1});
  EXPECT_EQ(RangesOf(M), (std::vector<TXlsCellRange>{{0, 5, 1, 7}}));
  // Rows 5 to 7 copied twice from row 10 give the blocks at 10 to 12 and 13 to 15, each three rows
  // high.
  M.CopyRowsAndCols({0, 5, 255, 7}, 10, 0, 2, 0);
  EXPECT_EQ(RangesOf(M), (std::vector<TXlsCellRange>{{0, 5, 1, 7}, {0, 10, 1, 12}, {0, 13, 1, 15}}));
  // A copy placed at row 65534 would end at row 65536, one past the limit, so it throws.
  EXPECT_TBR_ERROR(M.CopyRowsAndCols({0, 5, 255, 7}, 65534, 0, 1, 0),
                   "Too many entries for this kind of record (65536 out of a maximum of 65535)");
}

// ---------------------------------------------------------------- conditional formats

namespace {

// A CF record whose first formula is a reference to (Row, Col) and whose
// second is empty: type 1, operator 5, sizes, 4 flag bytes, 2 unused.
TBytes CFData(int Row, int Col) {
  // Formula1 begins at byte 12: type, operator, two size words and the six flag and unused bytes
  // come first. The row word sits one byte into the formula, which GetWord(Formula1, 1) reads.
  TBytes Tokens{0x24};
  Append(Tokens, {std::uint8_t(Row), std::uint8_t(Row >> 8), std::uint8_t(Col), 0xC0});
  TBytes D{1, 5};
  Append(D, {std::uint8_t(Tokens.size()), 0, 0, 0});
  Append(D, TBytes(6, 0));
  Append(D, Tokens);
  return D;
}

// The CONDFMT data: a CF count, a 16-bit word left at zero, the bounds as rows 1 to 9 and columns
// 0 to 3, then the range list. The range count lands at byte 12 of the data, which is byte 16 once
// the 4-byte header is counted.
TBytes CondFmtData(int CfCount, std::initializer_list<TBytes> Ranges) {
  TBytes D(4);
  SetWord(D, 0, static_cast<std::uint16_t>(CfCount));
  Append(D, RangeBytes(1, 9, 0, 3));
  Append(D, Merged(Ranges));
  return D;
}

// Loads the CONDFMT record and passes the stream on, so LoadFromStream reads the CF records that
// follow it.
void LoadCondFmt(TCondFmt& C, const TBytes& Records) {
  auto S = StreamOf(Records);
  TRecordHeader H;
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  auto First = LoadRecord(*S, H);
  C.LoadFromStream(*S, *First);
}

}  // namespace

TEST(XlsCondFmt, ReadWriteAndMove) {
  TBytes Records = Concat({RecordBytes(xlr::CONDFMT, CondFmtData(2, {RangeBytes(1, 2, 0, 1), RangeBytes(4, 9, 2, 3)})),
                           RecordBytes(xlr::CF, CFData(5, 2)), RecordBytes(xlr::CF, CFData(0, 0))});
  TCondFmt C;
  LoadCondFmt(C, Records);
  EXPECT_EQ(C.Conditions().Count(), 2u);
  // The bounds come from the bounds stored in the record, not from a union of its two ranges.
  EXPECT_EQ(C.Bounds(), (TXlsCellRange{0, 1, 3, 9}));
  TBytes Out = SavedBytes([&](TStream& S) { C.SaveToStream(S); });
  EXPECT_EQ(Out, Records);
  EXPECT_EQ(C.TotalSize(), static_cast<std::int64_t>(Records.size()));

  // Two rows inserted at row 3: the second range, the bound and the
  // reference at row 5 move; the reference at row 0 stays.
  C.ArrangeInsertRowsAndCols(3, 2, 0, 0, TSheetInfo{0, 0});
  EXPECT_EQ(RangesOf(C), (std::vector<TXlsCellRange>{{0, 1, 1, 2}, {2, 6, 3, 11}}));
  EXPECT_EQ(C.Bounds(), (TXlsCellRange{0, 1, 3, 11}));
  EXPECT_EQ(GetWord(C.Conditions()[0]->Formula1(), 1), 7);
  EXPECT_EQ(GetWord(C.Conditions()[1]->Formula1(), 1), 0);

  // A part holds the first range only: one CONDFMT and both CF records.
  TBytes Part = SavedBytes([&](TStream& S) { C.SaveRangeToStream(S, {0, 0, 1, 2}); });
  EXPECT_EQ(static_cast<std::int64_t>(Part.size()), C.TotalRangeSize({0, 0, 1, 2}));
  // The part keeps one of the two ranges in its single CONDFMT record.
  EXPECT_EQ(GetWord(Part, 4 + 12), 1);

  auto Copy = C.Clone();
  EXPECT_EQ(SavedBytes([&](TStream& S) { Copy->SaveToStream(S); }),
            SavedBytes([&](TStream& S) { C.SaveToStream(S); }));
}

// 1999 ranges (1 loaded plus 1998 pushed) do not fit in one CONDFMT. The first record takes 1026
// of them, and each CONDFMT written is followed by its own copy of the CF record.
TEST(XlsCondFmt, ManyRangesRepeatTheConditions) {
  TCondFmt C;
  LoadCondFmt(C, Concat({RecordBytes(xlr::CONDFMT, CondFmtData(1, {RangeBytes(1, 1, 0, 0)})),
                         RecordBytes(xlr::CF, CFData(5, 2))}));
  for (int i = 2; i < 2000; ++i) C.RangeValues().Ranges().push_back({0, i, 0, i});
  TBytes Out = SavedBytes([&](TStream& S) { C.SaveToStream(S); });
  EXPECT_EQ(static_cast<std::int64_t>(Out.size()), C.TotalSize());
  std::vector<std::uint16_t> Ids;
  // Walks the output one record at a time, each step jumping 4 bytes of header plus the stated
  // length.
  for (std::size_t Pos = 0; Pos < Out.size(); Pos += 4 + GetWord(Out, Pos + 2)) Ids.push_back(GetWord(Out, Pos));
  EXPECT_EQ(Ids, (std::vector<std::uint16_t>{xlr::CONDFMT, xlr::CF, xlr::CONDFMT, xlr::CF}));
  EXPECT_EQ(GetWord(Out, 4 + 12), 1026);
}

// CONDFMT announces two CFs. If a NOTE record comes where the second should be, the load fails
// with ErrInvalidCF. If the stream ends there instead, it fails with ErrExcelInvalid.
TEST(XlsCondFmt, DamagedRecordsFail) {
  TBytes Head = RecordBytes(xlr::CONDFMT, CondFmtData(2, {RangeBytes(1, 2, 0, 1)}));
  TCondFmt A;
  EXPECT_TBR_ERROR(LoadCondFmt(A, Concat({Head, RecordBytes(xlr::CF, CFData(1, 1)), RecordBytes(xlr::NOTE, TBytes(8, 0))})),
                   ErrInvalidCF);
  TCondFmt B;
  EXPECT_TBR_ERROR(LoadCondFmt(B, Concat({Head, RecordBytes(xlr::CF, CFData(1, 1))})), ErrExcelInvalid);
  // A first-formula size of 200 points past the end of the data, so the CF record's constructor
  // rejects it.
  TBytes Big = CFData(1, 1);
  SetWord(Big, 2, 200);
  EXPECT_TBR_ERROR(TCFRecord(xlr::CF, Big), "Record with ID 0x1b1 is invalid");
  EXPECT_TBR_ERROR(TCondFmtRecord(xlr::CONDFMT, TBytes(13, 0)), "Record with ID 0x1b0 is invalid");
  // A formula the walker cannot read fails the move with the token's exception.
  TBytes Bad = CFData(1, 1);
  // Byte 12 is the formula's first token. The load still succeeds and the bad token only fails
  // when the move walks the formula.
  Bad[12] = 0xFF;
  TCondFmt C;
  LoadCondFmt(C, Concat({RecordBytes(xlr::CONDFMT, CondFmtData(1, {RangeBytes(1, 2, 0, 1)})), RecordBytes(xlr::CF, Bad)}));
  EXPECT_THROW(C.ArrangeInsertRowsAndCols(0, 1, 0, 0, TSheetInfo{0, 0}), ETokenException);
}

// ---------------------------------------------------------------- page breaks

TEST(XlsPageBreaks, AddDeleteAndLimits) {
  // Breaks are kept sorted by position, and a second break at the same row is not added. A
  // horizontal break spans columns 0 to 255, a vertical one rows 0 to 65535, and a vertical break
  // at column 256 is refused.
  THPageBreakList H;
  H.AddBreak(10);
  H.AddBreak(3);
  H.AddBreak(10);
  ASSERT_EQ(H.Count(), 2u);
  EXPECT_EQ(H.Items(0), (TPageBreak{3, 0, 255}));
  EXPECT_TRUE(H.HasBreak(10));
  H.DeleteBreak(10);
  EXPECT_FALSE(H.HasBreak(10));
  TVPageBreakList V;
  V.AddBreak(4);
  EXPECT_EQ(V.Items(0), (TPageBreak{4, 0, 65535}));
  EXPECT_TBR_ERROR(V.AddBreak(256), "Too many entries for this kind of record (256 out of a maximum of 255)");

  // 1026 breaks are accepted and the next one throws.
  THPageBreakList Full;
  for (int i = 0; i < 1025; ++i) Full.AddBreak(i);
  Full.AddBreak(5000);  // the 1,026th
  EXPECT_EQ(Full.Count(), 1026u);
  EXPECT_TBR_ERROR(Full.AddBreak(6000), ErrTooManyPageBreaks);

  // Nothing is written for no breaks, and nothing counted.
  THPageBreakList Empty;
  EXPECT_TRUE(SavedBytes([&](TStream& S) { Empty.SaveToStream(S); }).empty());
  EXPECT_EQ(Empty.TotalSize(), 0);
  TBytes Out = SavedBytes([&](TStream& S) { Full.SaveToStream(S); });
  EXPECT_EQ(static_cast<std::int64_t>(Out.size()), Full.TotalSize());
  // One record: a 4-byte header, a 2-byte count and 6 bytes per break. Its stated length leaves
  // out the header.
  EXPECT_EQ(Full.TotalSize(), 6 * 1026 + 6);
  EXPECT_EQ(GetWord(Out, 2), 2 + 6 * 1026);
  // Read back, the same breaks; a second read adds nothing.
  THPageBreakList Again;
  // The record is built from the bytes after the header. Loading it a second time drops each break
  // that is already present.
  THPageBreakRecord R(xlr::HORIZONTALPAGEBREAKS, TBytes(Out.begin() + 4, Out.end()));
  Again.LoadFromRecord(R);
  Again.LoadFromRecord(R);
  EXPECT_EQ(Again.Count(), 1026u);
  // Rows 10 to 19 hold ten of the breaks at 0 to 1024, so the part's record counts 10.
  TBytes Part = SavedBytes([&](TStream& S) { Full.SaveRangeToStream(S, 10, 19); });
  EXPECT_EQ(static_cast<std::int64_t>(Part.size()), Full.TotalRangeSize(10, 19));
  EXPECT_EQ(GetWord(Part, 4), 10);
}

// Deleting rows 5 to 7 removes the break at 5, brings 8 up to 5 and moves 65530 to 65527.
// Inserting 10 rows would push 65527 to 65537, so the call throws before any break moves.
TEST(XlsPageBreaks, RowEditsAndDamage) {
  THPageBreakList H;
  for (int Row : {2, 5, 8, 65530}) H.AddBreak(Row);
  H.ArrangeInsert(5, -3);  // rows 5..7 go: the break at 5 with them
  std::vector<int> Rows;
  for (std::size_t i = 0; i < H.Count(); ++i) Rows.push_back(H.Items(i).Pos);
  EXPECT_EQ(Rows, (std::vector<int>{2, 5, 65527}));
  EXPECT_TBR_ERROR(H.ArrangeInsert(3, 10), "Too many entries for this kind of record (65537 out of a maximum of 65535)");
  EXPECT_EQ(H.Items(1).Pos, 5);  // nothing moved

  // The count is 3 but only one 6-byte break follows, so the read fails. 1100 breaks in one record
  // exceed the limit of 1026.
  TBytes Data{3, 0, 1, 0, 0, 0, 255, 0};  // three breaks announced, one there
  THPageBreakList D;
  EXPECT_TBR_ERROR(D.LoadFromRecord(THPageBreakRecord(xlr::HORIZONTALPAGEBREAKS, Data)), ErrReadingRecord);
  TBytes Many(2 + 6 * 1100, 0);
  SetWord(Many, 0, 1100);
  for (int i = 0; i < 1100; ++i) SetWord(Many, 2 + 6 * i, static_cast<std::uint16_t>(i));
  THPageBreakList E;
  EXPECT_TBR_ERROR(E.LoadFromRecord(THPageBreakRecord(xlr::HORIZONTALPAGEBREAKS, Many)), ErrTooManyPageBreaks);
}

// ---------------------------------------------------------------- notes

TEST(XlsNotes, AddReadDeleteAndRangeChecks) {
  // AddNewComment takes row, column, text and the drawing that receives the note's shapes.
  TDrawingGroup G;
  TDrawing D(&G, TestClientClasses());
  TNoteList N;
  N.AddNewComment(3, 4, u"abc", D);
  N.AddNewComment(3, 1, u"Ελληνικά", D);
  N.AddNewComment(0, 0, u"first", D);
  EXPECT_EQ(N.Count(), 3u);
  EXPECT_EQ(N.GetText(3, 4), u"abc");
  EXPECT_EQ(N.GetText(3, 1), u"Ελληνικά");
  EXPECT_EQ(N.GetText(9, 9), u"");
  // A new note of a cell replaces the old one and its shape.
  N.AddNewComment(3, 4, u"again", D);
  EXPECT_EQ(N.Count(), 3u);
  EXPECT_EQ(N.GetText(3, 4), u"again");
  EXPECT_EQ(D.Cache().Obj.Count(), 3u * 2);  // each note: its object and its text box
  EXPECT_TBR_ERROR(N.AddNewComment(65536, 0, u"x", D),
                   "The index \"65536\" of the property \"Row\" is not in the range 0-65535");
  EXPECT_TBR_ERROR(N.AddNewComment(0, -1, u"x", D),
                   "The index \"-1\" of the property \"Column\" is not in the range 0-255");
  // Saved, a row's notes come in column order, each of 12 bytes.
  TBytes Out = SavedBytes([&](TStream& S) { N.SaveToStream(S); });
  // Notes are written in row order and, within a row, in column order: (0,0), (3,1), (3,4). Each
  // record is 16 bytes, a 4-byte header and 12 of data, and the column word sits 6 bytes into each
  // record.
  ASSERT_EQ(Out.size(), 3u * 16);
  EXPECT_EQ(GetWord(Out, 16 + 6), 1);
  EXPECT_EQ(GetWord(Out, 32 + 6), 4);

  // Deleting a note also removes its two shapes from the drawing.
  N.DeleteNote(3, 1);
  EXPECT_EQ(N.Find(3, 1), nullptr);
  EXPECT_EQ(D.Cache().Obj.Count(), 2u * 2);
  // A note whose shape has gone cannot be deleted quietly.
  D.DeleteObject(N.Find(0, 0)->ObjId());
  EXPECT_TBR_ERROR(N.DeleteNote(0, 0), ErrLoadingEscher);
}

TEST(XlsNotes, RowEditsMoveNotesWithTheirShapes) {
  TDrawingGroup G;
  TDrawing D(&G, TestClientClasses());
  TNoteList N;
  N.AddNewComment(2, 0, u"above", D);
  N.AddNewComment(10, 1, u"inside", D);
  N.AddNewComment(20, 2, u"below", D);
  TSheetInfo Here{0, 0};
  // Reads the top row of the anchor of the shape belonging to the note at (Row, Col).
  auto Row1 = [&](int Row, int Col) { return D.FindObjShape(N.Find(Row, Col)->ObjId())->ClientAnchor()->GetAnchor().Row1; };
  int Before = Row1(20, 2);
  N.ArrangeInsertRowsAndCols(5, 3, 0, 0, Here);
  EXPECT_EQ(N.GetText(23, 2), u"below");
  EXPECT_EQ(Row1(23, 2), Before + 3);
  EXPECT_EQ(N.GetText(13, 1), u"inside");
  EXPECT_EQ(N.GetText(2, 0), u"above");
  std::size_t Shapes = D.Cache().Obj.Count();
  // Deleting rows 12 to 13 takes the note at 13 and both of its shapes, and moves the note at 23
  // up to 21.
  N.DeleteRowsAndCols(12, 2, 0, 0, Here);  // rows 12..13: the note at 13 goes
  EXPECT_EQ(N.Find(13, 1), nullptr);
  EXPECT_EQ(D.Cache().Obj.Count(), Shapes - 2);
  EXPECT_EQ(N.GetText(21, 2), u"below");
  // Copies of rows 0..3 twice from row 30: the note at row 2 with copies of its shape.
  N.CopyRowsAndCols({0, 0, 255, 3}, 30, 0, 2, 0);
  EXPECT_EQ(N.GetText(32, 0), u"above");
  EXPECT_EQ(N.GetText(36, 0), u"above");
  EXPECT_NE(N.Find(32, 0)->ObjId(), N.Find(2, 0)->ObjId());
  EXPECT_NE(N.Find(36, 0)->ObjId(), N.Find(32, 0)->ObjId());
  EXPECT_EQ(Row1(36, 0), Row1(2, 0) + 34);
  // Another sheet: nothing moves.
  N.ArrangeInsertRowsAndCols(0, 5, 0, 0, TSheetInfo{0, 1});
  EXPECT_EQ(N.GetText(2, 0), u"above");
  // Inserting 65530 rows would move the note at row 21 to 65551, past the last row, so the call
  // throws.
  EXPECT_TBR_ERROR(N.ArrangeInsertRowsAndCols(0, 65530, 0, 0, Here),
                   "Too many entries for this kind of record (65551 out of a maximum of 65535)");
}

// Freeing the notes and the drawing in either order leaves nothing dangling
// (the sanitizers watch); copies of a sheet's notes go with the copied drawing.
TEST(XlsNotes, TeardownAndCopies) {
  TDrawingGroup G;
  auto D = std::make_unique<TDrawing>(&G, TestClientClasses());
  auto N = std::make_unique<TNoteList>();
  N->AddNewComment(1, 1, u"one", *D);
  TDrawing D2(&G, TestClientClasses());
  D2.CopyFrom(*D);
  TNoteList N2;
  // N2 copies the notes against D2, the copied drawing.
  N2.CopyFrom(*N, &D2);
  EXPECT_EQ(N2.GetText(1, 1), u"one");
  // The original drawing is freed before its notes, and afterwards the copy must still read its
  // text.
  D.reset();  // the drawing first
  N.reset();
  EXPECT_EQ(N2.GetText(1, 1), u"one");
}
