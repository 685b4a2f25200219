// The workbook (its substreams, saving, sheet editing), the globals and the
// workbook files around them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "CompoundFile.h"
#include "TbrBookBuilder.h"
#include "UTbrMessages.h"
#include "UXlsRecordLoader.h"

using namespace tbrtest;

namespace {

// The ids of the records of a stream, in order.
std::vector<std::uint16_t> RecordIds(const TBytes& Bytes) {
  // Each record is a 4-byte header: the id word at At, then the data length at At+2. The next
  // record starts at At+4+length, so an id at 0 with length 16 puts the next one at 20. The walk
  // stops once fewer than four bytes remain.
  std::vector<std::uint16_t> Ids;
  for (std::size_t At = 0; At + 4 <= Bytes.size(); At += 4 + GetWord(Bytes, At + 2)) Ids.push_back(GetWord(Bytes, At));
  return Ids;
}

std::string DataPath(const std::string& Name) { return std::string(QB_TEST_DATA) + "/tabrune/" + Name; }

}  // namespace

// ---------------------------------------------------------------- substreams

TEST(XlsWorkbook, TheStreamEndsAtItsEndAtAShortHeaderOrAtIdZero) {
  // After the workbook come tails that must all be ignored: nothing, one to three bytes (too short
  // for a header), and a record of id 0 followed by 0xFF bytes. In every case exactly the one
  // sheet and its value 1.0 must load.
  const TBytes Book = Concat({Globals({"One"}), Sheet(Number(0, 0, 1))});
  for (const TBytes& Tail : {TBytes{}, TBytes{1}, TBytes{1, 2}, TBytes{1, 2, 3},
                             Concat({RecordBytes(0, TBytes(4)), TBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})}) {
    TWorkbook W;
    LoadBook(W, Concat({Book, Tail}));
    ASSERT_EQ(W.SheetCount(), 1) << Tail.size();
    EXPECT_EQ(W.WorkSheets(0).Cells().CellList().GetValue(0, 0).Value.AsDouble(), 1.0);
  }
}

// The four substreams are a worksheet, a chart (BofChart with a 0x1002 record), a substream of
// type 0x0040 that becomes a TTbrUnsupportedSheet, and another worksheet. WorkSheets refuses the
// chart, and Sheets(4) names the valid range 0..3.
TEST(XlsWorkbook, SheetKindsInFileOrder) {
  TWorkbook W;
  LoadBook(W, Concat({Globals({"A", "Chart", "Macro", "B"}), Sheet(Number(0, 0, 1)),
                      Sheet(RecordBytes(0x1002, TBytes(16)), BofChart), Sheet(TBytes(), 0x0040),
                      Sheet(Number(1, 1, 2))}));
  ASSERT_EQ(W.SheetCount(), 4);
  EXPECT_TRUE(W.IsWorkSheet(0));
  EXPECT_NE(dynamic_cast<TTbrChart*>(&W.Sheets(1)), nullptr);
  EXPECT_NE(dynamic_cast<TTbrUnsupportedSheet*>(&W.Sheets(2)), nullptr);
  EXPECT_TRUE(W.IsWorkSheet(3));
  EXPECT_FALSE(W.IsWorkSheet(4));
  EXPECT_TBR_ERROR(W.WorkSheets(1), "Invalid sheet: Chart");
  EXPECT_TBR_ERROR(W.Sheets(4), "Sheet number \"4\" invalid. Must be between 0 and 3");
  // Chart and unsupported sheets come back record for record.
  TWorkbook Again;
  LoadBook(Again, SavedBytes(W));
  EXPECT_EQ(SavedBytes(Again), SavedBytes(W));
  const TBytes Saved = SavedBytes(W);
  const auto Ids = RecordIds(Saved);
  // There are five BOFs, one for the globals and one per sheet. The single 0x1002 record shows the
  // chart's contents were written back.
  EXPECT_EQ(std::count(Ids.begin(), Ids.end(), xlr::BOF), 5);
  EXPECT_EQ(std::count(Ids.begin(), Ids.end(), 0x1002), 1);
}

// The sheets the grid does not show are counted by kind and named in a
// fixed order, whatever their order in the file; nothing of them is left
// out. A dialog sheet is a worksheet substream that WSBOOL marks; a module
// sheet's substream type is 0x0006, or the directory says so (type 6).
TEST(XlsWorkbook, SheetsTheGridDoesNotShowAreNamedByKind) {
  // Type goes into the substream's BOF, Listed into its BOUNDSHEET and Records inside the
  // substream. Listed and Type may disagree, as ListedModule and Other show.
  struct TKind {
    int Type;    // the BOF's substream type
    int Listed;  // the BOUNDSHEET's sheet type
    TBytes Records;
  };
  const TKind Work{BofWorksheet, 0, Number(0, 0, 1)}, Chart{BofChart, 2, RecordBytes(0x1002, TBytes(16))},
      Macro{0x0040, 1, {}}, Dialog{BofWorksheet, 0, Word16Record(xlr::WSBOOL, 0x0411)}, Module{0x0006, 6, {}},
      ListedModule{0x0100, 6, {}}, Other{0x0100, 0, {}};
  const struct {
    std::vector<TKind> Sheets;
    const char* Said;
  } Cases[] = {
      {{Work, Work}, ""},
      {{Work, Macro}, "Not shown: 1 macro sheet"},
      {{Chart, Work, Macro, Macro}, "Not shown: 2 macro sheets, 1 chart sheet"},
      {{Dialog, Work}, "Not shown: 1 dialog sheet"},
      {{Module, ListedModule}, "Not shown: 2 module sheets"},
      {{Other}, "Not shown: 1 sheet of another kind"},
      {{Other, Work, Other}, "Not shown: 2 sheets of other kinds"},
      {{Other, Module, Dialog, Chart, Macro, Chart, Work},
       "Not shown: 1 macro sheet, 2 chart sheets, 1 dialog sheet, 1 module sheet, 1 sheet of another kind"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Said);
    TBytes Stream = Bof(BofGlobals);
    for (std::size_t i = 0; i < C.Sheets.size(); ++i)
      Append(Stream, BoundSheet("S" + std::to_string(i), C.Sheets[i].Listed << 8));
    Append(Stream, Eof());
    for (const TKind& K : C.Sheets) Append(Stream, Sheet(K.Records, K.Type));
    TWorkbook W;
    LoadBook(W, Stream);
    ASSERT_EQ(W.SheetCount(), static_cast<int>(C.Sheets.size()));
    // The text lists kinds in a fixed order (macro, chart, dialog, module, other), whatever the
    // file order. Counts choose singular or plural, for example "2 chart sheets".
    EXPECT_EQ(NotShownText(W.NotShown()), C.Said);
    // Any is true exactly when the text is non-empty.
    EXPECT_EQ(W.NotShown().Any(), *C.Said != 0);
    EXPECT_FALSE(W.LeftOut().Any());
  }
}

// Each case is loaded into a workbook that already holds "Old". This shows that a failed load
// throws the generic reader error and also clears what was loaded before.
TEST(XlsWorkbook, BrokenStructuresFailAndLeaveTheWorkbookEmpty) {
  struct TCase {
    const char* What;
    TBytes Bytes;
  };
  const TCase Cases[] = {
      {"nothing at all", {}},
      {"a stray record between substreams", Concat({Globals({"A"}), Window1(0), Sheet()})},
      {"a second globals substream", Concat({Globals({"A"}), Globals({"B"}), Sheet()})},
      {"globals after a sheet", Concat({Sheet(), Globals({"A"})})},
      {"more sheets than BOUNDSHEETs", Concat({Globals({"A"}), Sheet(), Sheet()})},
      {"fewer sheets than BOUNDSHEETs", Concat({Globals({"A", "B"}), Sheet()})},
      {"a BOF inside the globals", Concat({Bof(BofGlobals), BoundSheet("A"), Bof(BofWorksheet), Eof(), Eof()})},
      {"a BOF inside a sheet", Concat({Globals({"A"}), Bof(BofWorksheet), Sheet(), Eof()})},
      {"a sheet without its EOF", Concat({Globals({"A"}), Bof(BofWorksheet), Number(0, 0, 1)})},
      {"globals without their EOF", Concat({Bof(BofGlobals), BoundSheet("A")})},
      {"a shared formula without a formula", Concat({Globals({"A"}), Sheet(RecordBytes(xlr::SHRFMLA, TBytes(10)))})},
      {"a STRING without a formula", Concat({Globals({"A"}), Sheet(RecordBytes(xlr::STRING, {1, 0, 0, 'x'}))})},
  };
  for (const TCase& C : Cases) {
    TWorkbook W;
    LoadBook(W, Concat({Globals({"Old"}), Sheet(Number(0, 0, 1))}));
    ASSERT_TRUE(W.Loaded());
    auto S = StreamOf(C.Bytes);
    EXPECT_TBR_ERROR(W.LoadFromStream(*S), "Error reading Excel records. File invalid") << C.What;
    EXPECT_FALSE(W.Loaded()) << C.What;
    EXPECT_EQ(W.SheetCount(), 0) << C.What;
  }
  // Two ROW records for one row: the later one is kept, the other left out.
  TWorkbook W;
  // Two ROW records for row 3 have heights 300 and 400. The later height is kept, and LeftOut
  // counts the dropped record.
  auto S = StreamOf(Concat({Globals({"A"}), Sheet(Concat({RowRecord(3, 0, 1, 300), RowRecord(3, 0, 1, 400)}))}));
  W.LoadFromStream(*S);
  EXPECT_EQ(W.WorkSheets(0).GetRowHeight(3), 400);
  EXPECT_EQ(W.LeftOut().RowRecords, 1);
}

TEST(XlsWorkbook, TheActiveSheetIsOneOfTheSheets) {
  // WINDOW1 names the active tab. Index 2 of three sheets is kept, while 3 and 0xFFFF fall outside
  // 0..2 and give 0.
  for (auto [Active, Expected] : {std::pair{2, 2}, {0, 0}, {3, 0}, {0xFFFF, 0}}) {
    TWorkbook W;
    LoadBook(W, Concat({Globals({"A", "B", "C"}, Window1(Active)), Sheet(), Sheet(), Sheet()}));
    EXPECT_EQ(W.ActiveSheet(), Expected) << Active;
  }
  TWorkbook W;
  LoadBook(W, Concat({Globals({"A", "B"}), Sheet(), Sheet()}));
  EXPECT_EQ(W.ActiveSheet(), 0);  // no WINDOW1
  // Without a WINDOW1 record, SelectSheet has nowhere to store the choice, so ActiveSheet stays 0.
  W.SelectSheet(1);
  EXPECT_EQ(W.ActiveSheet(), 0);  // nothing to write it into
}

// With no sheets, the range in the message runs from 0 to count-1, that is -1. Saving is refused.
TEST(XlsWorkbook, AWorkbookOfNoSheetsLoadsEmpty) {
  TWorkbook W;
  LoadBook(W, Globals({}));
  EXPECT_TRUE(W.Loaded());
  EXPECT_EQ(W.SheetCount(), 0);
  EXPECT_EQ(W.ActiveSheet(), 0);
  EXPECT_FALSE(W.IsWorkSheet(0));
  EXPECT_TBR_ERROR(W.Sheets(0), "Sheet number \"0\" invalid. Must be between 0 and -1");
  TMemoryStream Out;
  EXPECT_TBR_ERROR(W.SaveToStream(Out), "There are not visible sheets on the file");
}

// ---------------------------------------------------------------- saving

TEST(XlsWorkbook, SavingPlacesTheSheetsAndTheFirstVisibleTab) {
  // The first BOUNDSHEET is passed 1 and WINDOW1 names tab 1. The second sheet's WINDOW2 value
  // differs from the first's.
  TWorkbook W;
  const TBytes Hidden = BoundSheet("Hidden", 1);
  LoadBook(W, Concat({Bof(BofGlobals), Window1(1), Hidden, BoundSheet("Shown"), BoundSheet("Last"), Eof(),
                      Sheet(Window2(0x00B6)), Sheet(Concat({Number(2, 3, 4.5), Window2(0x06B6)})), Sheet()}));
  const TBytes Saved = SavedBytes(W);
  // Each BOUNDSHEET points at its sheet's BOF.
  for (int i = 0; i < 3; ++i) {
    // After the save, each BOUNDSHEET offset must point at a BOF record (id at At) whose substream
    // type word sits at At+6, two bytes into its data.
    const std::uint32_t At = W.Globals().BoundSheets().Items(i)->Offset();
    ASSERT_LT(At + 4, Saved.size());
    EXPECT_EQ(GetWord(Saved, At), xlr::BOF);
    EXPECT_EQ(GetWord(Saved, At + 6), BofWorksheet);
  }
  // Sheet 0 is hidden, so the first visible tab written is 1.
  EXPECT_EQ(W.Globals().Window1()->FirstSheetVisible(), 1);
  TWorkbook Again;
  LoadBook(Again, Saved);
  EXPECT_EQ(Again.WorkSheets(1).Cells().CellList().GetValue(2, 3).Value.AsDouble(), 4.5);
  EXPECT_EQ(Again.Globals().SheetVisible(0), 1);

  // A selected hidden sheet, and no visible sheet at all.
  W.WorkSheets(0).SetSelected(true);
  TMemoryStream Out;
  EXPECT_TBR_ERROR(W.SaveToStream(Out), "To save this file, you must select a visible sheet");
  W.WorkSheets(0).SetSelected(false);
  W.WorkSheets(1).SetSelected(false);
  // Sheet 0 is already hidden. These calls give sheets 1 and 2 non-zero visibility values as well,
  // so no sheet is left visible and the save refuses.
  W.Globals().SetSheetVisible(1, 2);
  W.Globals().SetSheetVisible(2, 1);
  EXPECT_EQ(W.Globals().SheetVisible(1), 2);
  EXPECT_TBR_ERROR(W.SaveToStream(Out), "There are not visible sheets on the file");
}

// Only sheet 1 is written, limited to the range {0,0,2,2}. The cells at (0,0) and (1,1) lie
// inside, while the one at (5,5) is dropped.
TEST(XlsWorkbook, ARangeSavesOneSheetAndItsCellsInside) {
  TWorkbook W;
  LoadBook(W, Concat({Globals({"A", "B"}), Sheet(Number(0, 0, 1)),
                      Sheet(Concat({Number(0, 0, 1), Number(1, 1, 2), Number(5, 5, 3), Window2()}))}));
  TMemoryStream Out;
  W.SaveRangeToStream(Out, 1, {0, 0, 2, 2});
  TWorkbook Clip;
  Clip.LoadFromStream(Out);
  ASSERT_EQ(Clip.SheetCount(), 1);
  EXPECT_EQ(WideToUtf8(Clip.Globals().SheetName(0)), "B");
  const TCellList& Cells = Clip.WorkSheets(0).Cells().CellList();
  EXPECT_EQ(Cells.GetValue(1, 1).Value.AsDouble(), 2.0);
  EXPECT_TRUE(Cells.GetValue(5, 5).Value.IsEmpty());
  // The clip's only BOUNDSHEET offset equals TotalRangeSize for the same sheet and range, so the
  // precomputed globals size matches what was written.
  EXPECT_EQ(Clip.Globals().BoundSheets().Items(0)->Offset(), W.Globals().TotalRangeSize(1, {0, 0, 2, 2}));
  EXPECT_TBR_ERROR(W.SaveRangeToStream(Out, 2, {}), "Sheet number \"2\" invalid. Must be between 0 and 1");
}

// ---------------------------------------------------------------- editing

TEST(XlsWorkbook, SheetsInsertedCopiedAndDeleted) {
  TWorkbook W;
  LoadBook(W, Concat({Globals({"Data"}, Window1(0)), Sheet(Concat({Number(0, 0, 7), Window2()}))}));
  // As the names below show, the first call adds two copies of sheet 0 before position 1, named
  // "Data1" and "Data2". The second call, with -1 as the source, adds one empty sheet named
  // "Sheet" at position 0 and shifts the rest.
  W.InsertSheets(0, 1, 2);
  W.InsertSheets(-1, 0, 1);
  ASSERT_EQ(W.SheetCount(), 4);
  std::vector<std::string> Names;
  for (int i = 0; i < 4; ++i) Names.push_back(WideToUtf8(W.Globals().SheetName(i)));
  EXPECT_EQ(Names, (std::vector<std::string>{"Sheet", "Data", "Data1", "Data2"}));
  EXPECT_EQ(W.WorkSheets(2).Cells().CellList().GetValue(0, 0).Value.AsDouble(), 7.0);
  EXPECT_TRUE(W.WorkSheets(0).Cells().CellList().GetValue(0, 0).Value.IsEmpty());
  // Copies are not selected.
  EXPECT_FALSE(W.WorkSheets(2).Selected());
  TWorkbook Again;
  LoadBook(Again, SavedBytes(W));
  EXPECT_EQ(Again.SheetCount(), 4);
  // Sheets 1 and 2 ("Data" and "Data1") go, leaving "Sheet" and "Data2". With two sheets left, the
  // same call is out of range.
  W.DeleteSheets(1, 2);
  ASSERT_EQ(W.SheetCount(), 2);
  EXPECT_EQ(WideToUtf8(W.Globals().SheetName(1)), "Data2");
  EXPECT_TBR_ERROR(W.DeleteSheets(1, 2), "Sheet number \"2\" invalid. Must be between 0 and 1");
  EXPECT_TBR_ERROR(W.InsertSheets(5, 0, 1), "Sheet number \"5\" invalid. Must be between 0 and 1");
}

TEST(XlsWorkbook, RowsInsertedCopiedAndDeleted) {
  TWorkbook W;
  LoadBook(W, Concat({Globals({"A", "B"}), Sheet(Concat({Number(0, 0, 1), Number(1, 0, 2), Number(2, 0, 3)})),
                      Sheet(Number(0, 0, 9))}));
  TCellList& Cells = W.WorkSheets(0).Cells().CellList();
  // B4 sums A1:A3, and B1 refers to sheet B as well as to A3 on its own sheet.
  Cells.SetFormula(3, 1, {}, u"=SUM(A1:A3)");
  Cells.SetFormula(0, 1, {}, u"=B!A1+A3");
  // Rows 0-1 are copied twice into new rows 2-5. The row that held 3 moves from 2 to 6 and B4
  // moves to B8. References follow: A3 becomes A7, and the sheet name comes out quoted.
  W.InsertAndCopyRows(0, 0, 1, 2, 2, false);
  // Rows 0-1 copied twice into new rows 2-5: 1 2 | 1 2 1 2 | 3.
  const double Expected[] = {1, 2, 1, 2, 1, 2, 3};
  for (int r = 0; r < 7; ++r) EXPECT_EQ(Cells.GetValue(r, 0).Value.AsDouble(), Expected[r]) << r;
  EXPECT_EQ(Cells.GetFormula(7, 1), u"=SUM(A1:A7)");
  EXPECT_EQ(Cells.GetFormula(0, 1), u"='B'!A1+A7");
  // Four rows from row 1 are deleted (rows 1-4). B8 moves back to B4 with SUM(A1:A3), and the
  // value 3 moves from row 6 to row 2.
  W.DeleteRows(0, 1, 4);
  EXPECT_EQ(Cells.GetFormula(3, 1), u"=SUM(A1:A3)");
  EXPECT_EQ(Cells.GetValue(2, 0).Value.AsDouble(), 3.0);
  // Each call is refused: a negative first row, a last row of 70000, a first row above the last, a
  // destination of 65535 with two copies, and a negative count.
  for (auto Args : {std::array{-1, 0, 0, 1}, {0, 70000, 0, 1}, {2, 1, 0, 1}, {0, 0, 65535, 2}, {0, 0, 0, -1}})
    EXPECT_TBR_ERROR(W.InsertAndCopyRows(0, Args[0], Args[1], Args[2], Args[3], false),
                     "Ivalid arguments to call InsertAndCopyRows");
}

// Read hands out at most 1,000 bytes per call, so the loader must keep reading until it has what
// it needs. Write stores nothing, and Seek passes straight through to the memory stream.
TEST(XlsWorkbook, AStreamNotInMemoryIsReadAWindowAtATime) {
  // Another stream than a memory stream, handing out at most 1,000 bytes a read.
  class TPieceStream : public TStream {
  public:
    explicit TPieceStream(const TBytes& Bytes) : FBytes(StreamOf(Bytes)) {}
    std::int64_t Read(void* Buffer, std::int64_t Count) override { return FBytes->Read(Buffer, std::min<std::int64_t>(Count, 1000)); }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override { return FBytes->Seek(Offset, Origin); }

  private:
    std::unique_ptr<TMemoryStream> FBytes;
  };
  // Far more cells than the window holds.
  TBytes Cells;
  // Cell i goes to row i/4, column i%4 with value i+0.5. For example, (7777,2) is i = 7777*4+2 =
  // 31110, giving 31110.5, and i = 39999 lands at (9999,3).
  for (int i = 0; i < 40000; ++i) Append(Cells, Number(i / 4, i % 4, i + 0.5));
  const TBytes Bytes = Concat({Globals({"A"}), Sheet(Cells)});
  TWorkbook FromMemory, Windowed;
  LoadBook(FromMemory, Bytes);
  TPieceStream Pieces(Bytes);
  Windowed.LoadFromStream(Pieces);
  const TCellList& List = Windowed.WorkSheets(0).Cells().CellList();
  EXPECT_EQ(List.GetValue(0, 0).Value.AsDouble(), 0.5);
  EXPECT_EQ(List.GetValue(7777, 2).Value.AsDouble(), 31110.5);
  EXPECT_EQ(List.GetValue(9999, 3).Value.AsDouble(), 39999.5);
  // Loaded a window at a time or from memory, the workbook saves to the same bytes.
  EXPECT_EQ(SavedBytes(Windowed), SavedBytes(FromMemory));
}

TEST(XlsWorkbook, CellsTakenOutOfALoadedWorkbookOutliveIt) {
  auto First = std::make_unique<TWorkbook>();
  auto Second = std::make_unique<TWorkbook>();
  LoadBook(*First, Concat({Globals({"A"}), Sheet(Concat({Number(0, 0, 1.5), Number(0, 1, 2.5), Number(4, 2, 3.5)}))}));
  LoadBook(*Second, Concat({Globals({"B"}), Sheet(Number(0, 0, 7))}));
  TCellList& Cells = First->WorkSheets(0).Cells().CellList();
  // Extract removes the cell at index 1 of row 0 (value 2.5) and hands over ownership of it.
  std::unique_ptr<TBaseRecord> Taken = Cells.RowCells(0)->Extract(1);
  // A cell of the first workbook moved into the second, and a copy.
  Second->WorkSheets(0).Cells().AddCell(std::unique_ptr<TCellRecord>(static_cast<TCellRecord*>(Cells.RowCells(4)->Extract(0).release())));
  std::unique_ptr<TBaseRecord> Copy = Cells.RowCells(0)->Items(0)->Clone();
  // Destroying First comes before the reads below. The taken cell, the moved cell and the clone
  // must therefore not depend on anything First owned.
  First.reset();
  EXPECT_EQ(static_cast<TCellRecord&>(*Taken).GetValue().AsDouble(), 2.5);
  EXPECT_EQ(static_cast<TCellRecord&>(*Copy).GetValue().AsDouble(), 1.5);
  EXPECT_EQ(Second->WorkSheets(0).Cells().CellList().GetValue(4, 2).Value.AsDouble(), 3.5);
  Second->WorkSheets(0).Cells().CellList().SetValue(4, 2, {TVariant(4.5)});
  EXPECT_EQ(Second->WorkSheets(0).Cells().CellList().GetValue(4, 2).Value.AsDouble(), 4.5);
  TWorkbook Again;
  LoadBook(Again, SavedBytes(*Second));
  EXPECT_EQ(Again.WorkSheets(0).Cells().CellList().GetValue(4, 2).Value.AsDouble(), 4.5);
  Second.reset();
  Taken.reset();
}

// ---------------------------------------------------------------- globals

TEST(XlsGlobals, WindowFlagsAndPalette) {
  // Without DATEMODE1904, PRECISION or BOOKBOOL records, the flags read false.
  TWorkbook W;
  LoadBook(W, Concat({Globals({"A"}), Sheet()}));
  TWorkbookGlobals& G = W.Globals();
  EXPECT_EQ(G.ActiveSheet(), 0);
  EXPECT_FALSE(G.Is1904());
  EXPECT_FALSE(G.PrecisionAsDisplayed());
  EXPECT_FALSE(G.SaveExternalLinkValues());
  // Without a DATEMODE1904 record the setter has nothing to write into, so the flag stays false.
  G.SetIs1904(true);  // nothing to write it into
  EXPECT_FALSE(G.Is1904());
  EXPECT_EQ(G.ColorPalette(0), 0x000000u);
  EXPECT_EQ(G.ColorPalette(55), 0x333333u);
  // The palette holds 56 colours, index 0 to 55. Index 56 is refused.
  EXPECT_TBR_ERROR(G.ColorPalette(56), "The index \"56\" of the property \"Palette Color Index\" is not in the range 0-55");

  TWorkbook F;
  // The records carry 1, 0 and 0. Both zero values read as true, so PRECISION and BOOKBOOL are
  // inverted relative to the flags they set.
  LoadBook(F, Concat({Globals({"A"}, Concat({Word16Record(xlr::DATEMODE1904, 1), Word16Record(xlr::PRECISION, 0),
                                             Word16Record(xlr::BOOKBOOL, 0)})),
                      Sheet()}));
  EXPECT_TRUE(F.Globals().Is1904());
  EXPECT_TRUE(F.Globals().PrecisionAsDisplayed());
  EXPECT_TRUE(F.Globals().SaveExternalLinkValues());
  F.Globals().SetSaveExternalLinkValues(false);
  F.Globals().SetIs1904(false);
  EXPECT_FALSE(F.Globals().SaveExternalLinkValues());
  EXPECT_FALSE(F.Globals().Is1904());
}

TEST(XlsGlobals, ListsAreWrittenWhereTheirFirstRecordStood) {
  // The FONT data is a height of 200, twelve further bytes, then a name of length 1 with a zero
  // flag byte and 'A'.
  const TBytes Font = RecordBytes(xlr::FONT, Concat({Word16(200), TBytes(12), {1, 0, 'A'}}));
  const TBytes Xf = RecordBytes(xlr::XF, TBytes(20));
  const TBytes Style = RecordBytes(xlr::STYLE, {0x10, 0x80, 0, 0xFF});
  const TBytes ExtSst = RecordBytes(xlr::EXTSST, {8, 0});
  TWorkbook W;
  // FONT and XF records are interleaved with a STYLE between the XFs, and the BOUNDSHEET comes
  // before 0x008C. Saved, each list is written together, the BOUNDSHEETs follow 0x008C, and
  // EXTERNSHEET and SST records are added.
  LoadBook(W, Concat({Bof(BofGlobals), Word16Record(0x0042, 1252), Font, Xf, Xf, Style, Xf, Font, BoundSheet("A"),
                      RecordBytes(0x008C, {1, 0, 1, 0}), ExtSst, Eof(), Sheet()}));
  TWorkbookGlobals& G = W.Globals();
  EXPECT_EQ(G.XF().Count(), 3u);
  EXPECT_EQ(G.Fonts().Count(), 2u);
  // At the third XF (which came after the STYLE), MiscRecords held
  // CODEPAGE, the FONT and XF places and STYLE; the FORMAT list, which had
  // no record, got its place before the XFs.
  EXPECT_EQ(G.StylePosition(), 5);
  const auto Ids = RecordIds(SavedBytes(W));
  const std::vector<std::uint16_t> Expected = {xlr::BOF, 0x0042, xlr::FONT, xlr::FONT, xlr::XF, xlr::XF, xlr::XF,
                                               xlr::STYLE, 0x008C, xlr::BOUNDSHEET, xlr::EXTERNSHEET, xlr::SST,
                                               xlr::EXTSST, xlr::EOF_};
  // Only the leading ids are compared, so the sheet substream after the globals is not part of the
  // check.
  EXPECT_EQ(std::vector<std::uint16_t>(Ids.begin(), Ids.begin() + static_cast<std::ptrdiff_t>(Expected.size())),
            Expected);
  // A new palette goes where the last XF or STYLE record stood.
  G.SetColorPalette(3, 0x112233);
  ASSERT_NE(G.Palette(), nullptr);
  EXPECT_EQ(G.Palette()->DataSize(), 226u);
  EXPECT_EQ(G.MiscRecords().IndexOf(G.Palette()), 5);
  EXPECT_EQ(G.ColorPalette(3), 0x112233u);
  // Colours that were not set keep their standard palette values.
  EXPECT_EQ(G.ColorPalette(4), StandardPalette()[4]);
  // A number format added to the workbook is written, between the fonts and
  // the XFs.
  G.Formats().AddFormat(u"0.000");
  const auto WithFormat = RecordIds(SavedBytes(W));
  EXPECT_EQ(std::vector<std::uint16_t>(WithFormat.begin() + 2, WithFormat.begin() + 6),
            (std::vector<std::uint16_t>{xlr::FONT, xlr::FONT, xlr::FORMAT, xlr::XF}));
}

TEST(XlsGlobals, SheetsOfAWorkbookWithMacrosCannotBeDeleted) {
  TWorkbook W;
  // An OBPROJ record in the globals makes HasMacro true. DeleteSheets then refuses and the sheet
  // count is unchanged.
  LoadBook(W, Concat({Globals({"A", "B"}, RecordBytes(xlr::OBPROJ, {})), Sheet(), Sheet()}));
  EXPECT_TRUE(W.Globals().HasMacro());
  EXPECT_TBR_ERROR(W.DeleteSheets(0, 1), "Can't delete a sheet on a file containing macros");
  EXPECT_EQ(W.SheetCount(), 2);
}

TEST(XlsGlobals, SheetNamesStayUnique) {
  TWorkbook W;
  LoadBook(W, Concat({Globals({"A", "B"}), Sheet(), Sheet()}));
  // Renaming "A" to "Longer name" adds ten characters, one byte each here, so the globals grow by
  // 10.
  const std::int64_t Before = W.Globals().TotalSize();
  W.Globals().SetSheetName(0, u"Longer name");
  EXPECT_EQ(W.Globals().SheetName(0), u"Longer name");
  EXPECT_EQ(W.Globals().TotalSize(), Before + 10);
  EXPECT_TBR_ERROR(W.Globals().SetSheetName(1, u"Longer name"), "Sheet name already exists: Longer name");
  EXPECT_TBR_ERROR(W.Globals().SheetName(2), "Sheet number \"2\" invalid. Must be between 0 and 1");
  // The same name twice in the BOUNDSHEETs is refused during the load as well.
  auto S = StreamOf(Concat({Globals({"A", "A"}), Sheet(), Sheet()}));
  TWorkbook Twice;
  EXPECT_TBR_ERROR(Twice.LoadFromStream(*S), "Sheet name already exists: A");
}

TEST(XlsGlobals, ValidRangeNames) {
  struct TCase {
    std::u16string Name;
    bool Valid;
  };
  // Names shaped like cell references ("A1", "AB12"), "R" or "r", spaces, dots, a colon, a leading
  // digit and the empty name are refused. "A1B" and "ABC1" pass.
  const TCase Cases[] = {
      {u"A1", false},  {u"AB12", false}, {u"R", false},   {u"r", false},  {u"a b", false}, {u"a.b", false},
      {u"", false},    {u"1A", false},   {u"A:B", false}, {u"A", true},   {u"AB", true},   {u"_X1", true},
      {u"A1B", true},  {u"Σύνολο", true}, {u"ABC1", true},
  };
  for (const TCase& C : Cases) {
    int Flags = 0;
    EXPECT_EQ(IsValidRangeName(C.Name, Flags), C.Valid) << WideToUtf8(C.Name);
    EXPECT_EQ(Flags, 0);
  }
  int Flags = 0;
  // A one-character name of code 6 is accepted and sets Flags to 0x20. All the names above leave
  // Flags at 0. A name of 255 characters is refused.
  EXPECT_TRUE(IsValidRangeName(std::u16string(1, 6), Flags));
  EXPECT_EQ(Flags, 0x20);
  EXPECT_FALSE(IsValidRangeName(std::u16string(255, u'a'), Flags));
}

TEST(XlsGlobals, NamesAddedAndReplaced) {
  TWorkbook W;
  LoadBook(W, Concat({Globals({"Data"}, RecordBytes(0x008C, {1, 0, 1, 0})), Sheet()}));
  TWorkbookGlobals& G = W.Globals();
  // The range $A$1:$B$4 gives FirstRow 0 and LastCol 1.
  G.AddName({u"Total", u"=Data!$A$1:$B$4", -1, 0});
  ASSERT_EQ(G.Names().Count(), 1u);
  EXPECT_EQ(G.Names().Items(0)->Name(), u"Total");
  EXPECT_EQ(G.Names().Items(0)->FirstRow(), 0);
  EXPECT_EQ(G.Names().Items(0)->LastCol(), 1);
  // "TOTAL" replaces "Total" rather than adding a name, so the match ignores case. The new range
  // $C$3 gives FirstCol 2.
  G.AddName({u"TOTAL", u"=Data!$C$3", -1, 0});
  ASSERT_EQ(G.Names().Count(), 1u);
  EXPECT_EQ(G.Names().Items(0)->FirstCol(), 2);
  EXPECT_TBR_ERROR(G.AddName({u"A1", u"=Data!$A$1", -1, 0}), "Invalid named range: \"A1\"");
  // A built-in name drops the COUNTRY record.
  G.AddName({std::u16string(1, 6), u"=Data!$A$1:$C$9", 0, 0});
  EXPECT_EQ(G.Names().Count(), 2u);
  EXPECT_EQ(G.Names().Items(1)->NameSheetIndex(), 0);
  for (std::size_t i = 0; i < G.MiscRecords().Count(); ++i) EXPECT_NE(G.MiscRecords().Items(i)->Id(), 0x008C);
  // The names come back.
  TWorkbook Again;
  LoadBook(Again, SavedBytes(W));
  EXPECT_EQ(Again.Globals().Names().Count(), 2u);
}

// ---------------------------------------------------------------- files

namespace {

// A compound file in memory holding one stream of a one-sheet workbook.
std::unique_ptr<TMemoryStream> CompoundWithStream(const char* Name) {
  // The inner block ends the stream's lifetime before Commit writes the file.
  auto Writer = platform::TCompoundWriter::CreateMemory();
  {
    auto S = Writer->CreateStream(Name);
    const TBytes B = Concat({Globals({"A"}), Sheet()});
    S->WriteBuffer(B.data(), static_cast<std::int64_t>(B.size()));
  }
  Writer->Commit();
  return StreamOf(Writer->TakeBytes());
}

}  // namespace

TEST(XlsWorkbookFile, ACompoundFileWithoutAWorkbookStreamFails) {
  auto Other = CompoundWithStream("Other");
  TWorkbook W;
  TXlsStorageList Others;
  // The only stream is named "Other", so there is no workbook to read.
  EXPECT_TBR_ERROR(OpenWorkbook("", Other.get(), W, Others), "Error reading Excel records. File invalid");
  // "Workbook" in any case is the workbook, and so is "Book" when its first
  // BOF is of BIFF8; the stream read is not kept among the others.
  for (const char* Name : {"WORKBOOK", "Book", "BOOK"}) {
    auto Stream = CompoundWithStream(Name);
    TWorkbook Book;
    OpenWorkbook("", Stream.get(), Book, Others);
    EXPECT_EQ(Book.SheetCount(), 1) << Name;
    // Others is shared across the loop and stays empty, because each file's single stream is the
    // one read as the workbook.
    EXPECT_TRUE(Others.empty()) << Name;
  }
}

TEST(XlsWorkbookFile, WhatIsNotACompoundFileIsRefused) {
  // The temporary file holds plain text, not a compound file.
  char Path[] = "/tmp/qb-wb-XXXXXX";
  const int Fd = mkstemp(Path);
  ASSERT_GE(Fd, 0);
  const std::string Text = "Name;Value\nA;1\n";
  ASSERT_EQ(write(Fd, Text.data(), Text.size()), static_cast<ssize_t>(Text.size()));
  close(Fd);
  TWorkbook W;
  TXlsStorageList Others;
  EXPECT_TBR_ERROR(OpenWorkbook(Path, nullptr, W, Others), std::string("The file \"") + Path + "\" is invalid");
  EXPECT_TBR_ERROR(OpenWorkbook("/nonexistent/book.xls", nullptr, W, Others),
                   "The file \"/nonexistent/book.xls\" is invalid");
  // Given as a stream it fails where the compound file is opened.
  auto S = StreamOf(TBytes(Text.begin(), Text.end()));
  // Given as a stream, the same text fails with the compound-file library's exception, not the
  // reader's.
  EXPECT_THROW(OpenWorkbook("", S.get(), W, Others), platform::EOleError);
  std::remove(Path);
}

TEST(XlsWorkbookFile, TheOtherStreamsComeBackUnchanged) {
  TWorkbook W;
  TXlsStorageList Others;
  OpenWorkbook(DataPath("book-lo.xls"), nullptr, W, Others);
  std::vector<std::string> Names;
  for (const auto& E : Others) Names.push_back(WideToUtf8(E->Name));
  // The four streams of book-lo.xls besides the workbook are kept, in this order.
  EXPECT_EQ(Names, (std::vector<std::string>{"\x01Ole", "\x01" "CompObj", "\x05SummaryInformation",
                                             "\x05" "DocumentSummaryInformation"}));
  TMemoryStream Saved;
  // The kept streams are saved into a new compound file in memory, and each one is read back and
  // compared byte for byte with the original file.
  SaveWorkbook("", &Saved, W, Others);
  auto File = platform::TCompoundFile::OpenMemory(Saved.Bytes());
  auto Original = platform::TCompoundFile::OpenFile(DataPath("book-lo.xls"));
  for (const auto& E : Others) {
    auto Was = Original->OpenStream(WideToUtf8(E->Name));
    auto Now = File->OpenStream(WideToUtf8(E->Name));
    ASSERT_TRUE(Was && Now) << WideToUtf8(E->Name);
    TBytes A(static_cast<std::size_t>(Was->Size())), B(static_cast<std::size_t>(Now->Size()));
    Was->ReadBuffer(A.data(), static_cast<std::int64_t>(A.size()));
    Now->ReadBuffer(B.data(), static_cast<std::int64_t>(B.size()));
    EXPECT_EQ(A, B) << WideToUtf8(E->Name);
  }
  TWorkbook Again;
  TXlsStorageList AgainOthers;
  auto S = StreamOf(Saved.Bytes());
  OpenWorkbook("", S.get(), Again, AgainOthers);
  // The saved file, opened again, gives the same workbook bytes.
  EXPECT_EQ(SavedBytes(Again), SavedBytes(W));
}

namespace {

// The kept elements as names and bytes, sub-storages flattened with a slash.
std::map<std::string, TBytes> Flattened(const TXlsStorageList& List, const std::string& Prefix = "") {
  // Each stream is keyed by its path; a sub-storage's children get "Name/" as a prefix and are
  // merged in recursively.
  std::map<std::string, TBytes> Out;
  for (const auto& E : List) {
    const std::string Name = Prefix + WideToUtf8(E->Name);
    if (E->IsStorage)
      Out.merge(Flattened(E->Children, Name + "/"));
    else
      Out[Name] = E->Data;
  }
  return Out;
}

}  // namespace

// A file by name, the same file held by a memory stream (its bytes read where
// they are, whatever the stream's position) and read from a stream of any
// other kind give the same workbook and the same kept elements.
TEST(XlsWorkbookFile, AFileOpensAlikeByNameFromMemoryAndFromAnyStream) {
  for (const char* Name : {"book-lo.xls", "book-charts.xls"}) {
    SCOPED_TRACE(Name);
    TWorkbook ByName;
    TXlsStorageList ByNameOthers;
    OpenWorkbook(DataPath(Name), nullptr, ByName, ByNameOthers);
    const TBytes Expected = SavedBytes(ByName);  // book-lo.xls keeps four other streams

    TMemoryStream Memory;
    Memory.LoadFromFile(DataPath(Name));
    const TBytes Before = Memory.Bytes();
    // Moving the position to the middle shows that the open does not depend on it. The bytes must
    // be unchanged afterwards.
    Memory.SetPosition(Memory.Size() / 2);
    TFileStream File(DataPath(Name), fmOpenRead);
    for (TStream* Stream : {static_cast<TStream*>(&Memory), static_cast<TStream*>(&File)}) {
      TWorkbook W;
      TXlsStorageList Others;
      OpenWorkbook("", Stream, W, Others);
      EXPECT_EQ(SavedBytes(W), Expected);
      EXPECT_EQ(Flattened(Others), Flattened(ByNameOthers));
    }
    EXPECT_EQ(Memory.Bytes(), Before);
  }
}

TEST(XlsWorkbookFile, SubStoragesAreKeptWhole) {
  // The file holds the workbook, a storage _VBA_PROJECT_CUR with a nested VBA storage ("dir" and a
  // second "Workbook") and a "PROJECT" stream, and an empty stream "Empty" at the top level.
  auto Writer = platform::TCompoundWriter::CreateMemory();
  {
    auto S = Writer->CreateStream("Workbook");
    const TBytes B = Concat({Globals({"A"}), Sheet()});
    S->WriteBuffer(B.data(), static_cast<std::int64_t>(B.size()));
  }
  Writer->CreateStorage("_VBA_PROJECT_CUR");
  Writer->CreateStorage("VBA");
  { Writer->CreateStream("dir")->WriteBuffer("abc", 3); }
  { Writer->CreateStream("Workbook")->WriteBuffer("kept", 4); }
  Writer->CloseStorage();
  { Writer->CreateStream("PROJECT")->WriteBuffer("x", 1); }
  Writer->CloseStorage();
  { Writer->CreateStream("Empty"); }
  Writer->Commit();
  auto Bytes = Writer->TakeBytes();
  auto Stream = StreamOf(Bytes);
  TWorkbook W;
  TXlsStorageList Others;
  OpenWorkbook("", Stream.get(), W, Others);
  // Two elements are kept: the storage and "Empty". The top-level "Workbook" becomes the model
  // instead.
  ASSERT_EQ(Others.size(), 2u);
  // Saved into a new file on disk, which must not exist yet.
  char Dir[] = "/tmp/qb-wbdir-XXXXXX";
  ASSERT_NE(mkdtemp(Dir), nullptr);
  const std::string Path = std::string(Dir) + "/saved.xls";
  SaveWorkbook(Path, nullptr, W, Others);
  // The path now exists, and saving to it again throws.
  EXPECT_THROW(SaveWorkbook(Path, nullptr, W, Others), platform::EOleError);
  TWorkbook Again;
  TXlsStorageList Kept;
  OpenWorkbook(Path, nullptr, Again, Kept);
  ASSERT_EQ(Kept.size(), 2u);
  const TXlsStorage* Vba = nullptr;
  for (const auto& E : Kept)
    if (E->IsStorage) Vba = E.get();
  ASSERT_NE(Vba, nullptr);
  EXPECT_EQ(WideToUtf8(Vba->Name), "_VBA_PROJECT_CUR");
  // The children are the VBA storage and the PROJECT stream. The nested "Workbook" stays as data
  // inside VBA and is not read as a workbook.
  ASSERT_EQ(Vba->Children.size(), 2u);
  std::map<std::string, std::string> Inner;
  for (const auto& C : Vba->Children) {
    // Flattening one level gathers PROJECT and VBA's two streams into one map.
    if (C->IsStorage)
      for (const auto& D : C->Children) Inner[WideToUtf8(D->Name)] = std::string(D->Data.begin(), D->Data.end());
    else
      Inner[WideToUtf8(C->Name)] = std::string(C->Data.begin(), C->Data.end());
  }
  EXPECT_EQ(Inner, (std::map<std::string, std::string>{{"PROJECT", "x"}, {"Workbook", "kept"}, {"dir", "abc"}}));
  std::remove(Path.c_str());
  // The saved file was removed above, so the directory is empty and rmdir can remove it.
  rmdir(Dir);
}
