// Worksheets: what they load from their records, the window and print
// settings, sizes and formats, merged cells, the empty worksheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "TbrBookBuilder.h"
#include "TbrWorkbookFixture.h"
#include "UTbrMessages.h"
#include "UXlsRecordLoader.h"

using namespace tbrtest;

namespace {

// A workbook of one worksheet holding Records; the sheet.
TWorkSheet& OneSheet(TWorkbook& Book, const TBytes& Records) {
  LoadBook(Book, Concat({Globals({"S"}), Sheet(Records)}));
  return Book.WorkSheets(0);
}

std::vector<std::uint16_t> SheetRecordIds(TWorkSheet& S) {
  TMemoryStream Out;
  S.SaveToStream(Out);
  std::vector<std::uint16_t> Ids;
  const TBytes& B = Out.Bytes();
  for (std::size_t At = 0; At + 4 <= B.size(); At += 4 + GetWord(B, At + 2)) Ids.push_back(GetWord(B, At));
  return Ids;
}

// The worksheet of the empty template, as the table of its records gives it.
TBytes TemplateFromTable() {
  const TBytes Setup = Concat({TBytes{0, 0, 0xFF, 0, 1, 0, 1, 0, 1, 0, 4, 0, 0, 0, 0, 0}, Double64(0.5),
                               Double64(0.5), TBytes{0, 0}});
  return Concat({RecordBytes(xlr::BOF, {0x00, 0x06, 0x10, 0x00, 0x38, 0x13, 0xCD, 0x07, 0xC1, 0xC0, 0x00, 0x00, 0x06,
                                        0x03, 0x00, 0x00}),
                 RecordBytes(0x000D, {1, 0}), RecordBytes(0x000C, {0x64, 0}), RecordBytes(0x000F, {1, 0}),
                 RecordBytes(0x0011, {0, 0}), RecordBytes(0x0010, Double64(0.001)), RecordBytes(0x005F, {1, 0}),
                 RecordBytes(0x002A, {0, 0}), RecordBytes(0x002B, {0, 0}), RecordBytes(0x0082, {1, 0}),
                 RecordBytes(0x0080, TBytes(8)), RecordBytes(0x0225, {0, 0, 0xFF, 0}), RecordBytes(0x0081, {0xC1, 4}),
                 RecordBytes(0x0014, {}), RecordBytes(0x0015, {}), RecordBytes(0x0083, {0, 0}),
                 RecordBytes(0x0084, {0, 0}), RecordBytes(0x00A1, Setup), RecordBytes(0x0055, {8, 0}),
                 RecordBytes(0x0200, TBytes(14)),
                 RecordBytes(0x023E, Concat({TBytes{0xB6, 0, 0, 0, 0, 0, 0x40, 0}, TBytes(10)})),
                 RecordBytes(0x001D, {3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
                 RecordBytes(0x00EF, {0, 0, 0x37, 0, 0, 0}), RecordBytes(0x000A, {})});
}

}  // namespace

TEST(XlsEmptyWorksheet, TheTemplateIsTheWorksheetOfItsTable) {
  const TBytes Expected = TemplateFromTable();
  ASSERT_EQ(Expected.size(), 243u);
  EXPECT_EQ(BytesOf(TWorkSheet::EmptyTemplate()), Expected);
  // A new worksheet made from it writes it back byte for byte.
  TWorkbook Book;
  LoadBook(Book, Concat({Globals({"S"}), Sheet()}));
  auto Sheet = TWorkSheet::CreateFromTemplate(&Book.Globals());
  TMemoryStream Out;
  Sheet->SaveToStream(Out);
  EXPECT_EQ(Out.Bytes(), Expected);
  EXPECT_EQ(Sheet->DefColWidth(), 8 * 293);
  EXPECT_EQ(Sheet->DefRowHeight(), 255);
  EXPECT_FALSE(Sheet->IsR1C1());
  EXPECT_FALSE(Sheet->PrintGridLines());
  EXPECT_EQ(Sheet->PrintScale(), 100);  // the printer fields are marked not valid
  // Clearing a loaded sheet gives the template again.
  TWorkSheet& S = OneSheet(Book, Concat({Number(1, 1, 5), Window2()}));
  S.ClearValues();
  TMemoryStream Cleared;
  S.SaveToStream(Cleared);
  EXPECT_EQ(Cleared.Bytes(), Expected);
}

TEST(XlsWorksheet, DefaultColumnWidthAndRowHeight) {
  struct TCase {
    const char* What;
    TBytes Records;
    int Width;
  };
  const TBytes Def8 = Word16Record(xlr::DEFCOLWIDTH, 8), Def10 = Word16Record(xlr::DEFCOLWIDTH, 10),
               Def12 = Word16Record(xlr::DEFCOLWIDTH, 12), Std = Word16Record(xlr::STANDARDWIDTH, 2340);
  const TCase Cases[] = {
      {"neither", {}, 2930},
      {"DEFCOLWIDTH 8 then STANDARDWIDTH", Concat({Def8, Std}), 2340},
      {"DEFCOLWIDTH 10 then STANDARDWIDTH", Concat({Def10, Std}), 2930},
      {"STANDARDWIDTH then DEFCOLWIDTH 8", Concat({Std, Def8}), 2340},
      {"STANDARDWIDTH then DEFCOLWIDTH 12", Concat({Std, Def12}), 3516},
  };
  for (const TCase& C : Cases) {
    TWorkbook Book;
    EXPECT_EQ(OneSheet(Book, C.Records).DefColWidth(), C.Width) << C.What;
  }
  TWorkbook Book;
  TWorkSheet& S = OneSheet(Book, RecordBytes(xlr::DEFAULTROWHEIGHT, {0, 0, 300 & 0xFF, 300 >> 8}));
  EXPECT_EQ(S.DefRowHeight(), 300);
  TWorkbook Plain;
  EXPECT_EQ(OneSheet(Plain, {}).DefRowHeight(), 255);
}

TEST(XlsWorksheet, RecordsKeepTheirPlaceAroundTheCells) {
  TWorkbook Book;
  const TBytes Formula = RecordBytes(xlr::FORMULA, Concat({Word16(0), Word16(1), Word16(15),
                                                           TBytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, Word16(0),
                                                           TBytes(4), Word16(3), TBytes{0x17, 0, 0}}));
  TWorkSheet& S = OneSheet(Book, Concat({Word16Record(0x000D, 1), Number(0, 0, 2), Formula,
                                         RecordBytes(xlr::STRING, {2, 0, 0, 'h', 'i'}), Window2(),
                                         RecordBytes(0x001D, TBytes(15))}));
  const TXlsCellValue V = S.Cells().CellList().GetValue(0, 1);
  EXPECT_TRUE(V.IsFormula);
  EXPECT_EQ(V.Value.AsText(), u"hi");
  const auto Ids = SheetRecordIds(S);
  const std::vector<std::uint16_t> Expected = {xlr::BOF, 0x000D, xlr::DIMENSIONS, xlr::ROW, xlr::NUMBER, xlr::FORMULA,
                                               xlr::STRING, xlr::WINDOW2, 0x001D, xlr::EOF_};
  EXPECT_EQ(Ids, Expected);
  // The STRING read is not kept: the formula writes its own.
  EXPECT_EQ(S.FirstRecords().Count(), 1u);
  EXPECT_EQ(S.SecondRecords().Count(), 2u);
}

TEST(XlsWorksheet, WindowPanesAndZoom) {
  TWorkbook NoWindow;
  TWorkSheet& Bare = OneSheet(NoWindow, {});
  EXPECT_TRUE(Bare.ShowGridLines());
  EXPECT_TRUE(Bare.ShowRowColHeaders());
  EXPECT_TRUE(Bare.IsFrozen());
  EXPECT_EQ(Bare.GetZoom(), 100);
  Bare.SetZoom(50);  // nowhere to put an SCL record
  EXPECT_EQ(Bare.GetZoom(), 100);
  Bare.FreezePanes(2, 2);
  int Row = -1, Col = -1;
  Bare.GetFrozenPanes(Row, Col);
  EXPECT_EQ(Row, 0);

  TWorkbook Book;
  TWorkSheet& S = OneSheet(Book, Concat({Window2(0x06B6 | w2Frozen | w2FrozenNoSplit),
                                         RecordBytes(xlr::PANE, Concat({Word16(1), Word16(2), Word16(2), Word16(1), Word16(0)})),
                                         RecordBytes(0x001D, TBytes(15))}));
  S.GetFrozenPanes(Row, Col);
  EXPECT_EQ(Row, 2);
  EXPECT_EQ(Col, 1);
  S.SetZoom(5);
  ASSERT_NE(S.Zoom(), nullptr);
  EXPECT_EQ(S.SecondRecords().Items(1), S.Zoom());
  EXPECT_EQ(S.GetZoom(), 10);
  S.SetZoom(1000);
  EXPECT_EQ(S.GetZoom(), 400);
  S.FreezePanes(0, 0);
  EXPECT_EQ(S.Pane(), nullptr);
  EXPECT_FALSE(S.IsFrozen());
  EXPECT_FALSE(S.Window2()->Option(w2FrozenNoSplit));
  for (std::size_t i = 0; i < S.SecondRecords().Count(); ++i) EXPECT_NE(S.SecondRecords().Items(i)->Id(), xlr::PANE);
  // A split window: active pane 0 without a vertical split becomes 2.
  S.SplitWindow(0, 300);
  ASSERT_NE(S.Pane(), nullptr);
  EXPECT_EQ(S.SecondRecords().Items(1), S.Pane());
  int X = -1, Y = -1;
  S.GetSplitWindow(X, Y);
  EXPECT_EQ(X, 0);
  EXPECT_EQ(Y, 300);
  EXPECT_EQ(S.Pane()->ActivePane(), 2);
  EXPECT_EQ(S.Pane()->FirstVisibleRow(), 1);
  S.FreezePanes(3, 0);
  EXPECT_EQ(S.Pane()->RowSplit(), 3);
  EXPECT_EQ(S.Pane()->FirstVisibleRow(), 3);
  S.GetSplitWindow(X, Y);
  EXPECT_EQ(Y, 0);
  S.SetSelected(false);
  EXPECT_FALSE(S.Window2()->Option(w2Shown));
  S.SetShowGridLines(false);
  EXPECT_FALSE(S.ShowGridLines());
}

TEST(XlsWorksheet, MarginsAndPrinting) {
  TWorkbook Book;
  auto Sheet = TWorkSheet::CreateFromTemplate(&Book.Globals());
  TXlsMargins M = Sheet->GetMargins();
  EXPECT_EQ(M.Left, DefaultSideMargin);
  EXPECT_EQ(M.Top, DefaultTopMargin);
  EXPECT_EQ(M.Header, 0.5);
  M.Left = 1.5;
  M.Bottom = 2;
  M.Footer = 0.25;
  Sheet->SetMargins(M);
  EXPECT_EQ(Sheet->GetMargins(), M);
  // New margin records go after VCENTER, each after the last margin.
  const TBaseRecordList& First = Sheet->FirstRecords();
  int Vcenter = -1;
  for (std::size_t i = 0; i < First.Count(); ++i)
    if (First.Items(i)->Id() == xlr::VCENTER) Vcenter = static_cast<int>(i);
  ASSERT_GE(Vcenter, 0);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(First.Items(static_cast<std::size_t>(Vcenter + 1 + k))->Id(),
              std::vector<std::uint16_t>({xlr::LEFTMARGIN, xlr::TOPMARGIN, xlr::RIGHTMARGIN, xlr::BOTTOMMARGIN})[k]);

  // Without SETUP: the defaults, and setters that do nothing (but check ranges).
  TWorkbook Plain;
  TWorkSheet& P = OneSheet(Plain, {});
  EXPECT_EQ(P.PrintScale(), 100);
  EXPECT_EQ(P.PrintPaperSize(), 1);
  EXPECT_EQ(P.PrintCopies(), 1);
  EXPECT_EQ(P.PrintXResolution(), 600);
  EXPECT_EQ(P.PrintNumberOfHorizontalPages(), 1);
  EXPECT_TRUE(P.PrintGridLines());
  EXPECT_TBR_ERROR(P.SetPrintScale(70000),
                   "The index \"70000\" of the property \"PrintScale\" is not in the range 0-65535");
  EXPECT_TBR_ERROR(P.SetPrintCopies(-1), "The index \"-1\" of the property \"PrintCopies\" is not in the range 0-65535");

  // With a SETUP marked "printer fields not valid".
  EXPECT_EQ(Sheet->PrintPaperSize(), 0);
  EXPECT_EQ(Sheet->PrintXResolution(), 100);
  Sheet->SetPrintScale(80);
  EXPECT_EQ(Sheet->PrintScale(), 80);
  EXPECT_EQ(Sheet->PrintPaperSize(), 0);  // the field itself
  Sheet->SetPrintOptions(0x1234);
  EXPECT_EQ(Sheet->PrintOptions(), 0x34);
  EXPECT_FALSE(Sheet->PrintToFit());
  Sheet->SetPrintToFit(true);
  EXPECT_TRUE(Sheet->PrintToFit());
  Sheet->SetPageHeader(u"&CTitle");
  EXPECT_EQ(Sheet->PageHeader(), u"&CTitle");
  Sheet->SetCodeName(u"Sheet1");
  EXPECT_EQ(Sheet->CodeName(), u"Sheet1");
  Sheet->SetPrinterDriverSettings({2, {9, 8, 7}});
  const TPrinterDriverSettings Pls = Sheet->PrinterDriverSettings();
  EXPECT_EQ(Pls.OperatingEnvironment, 2);
  EXPECT_EQ(Pls.Data, (std::vector<std::uint8_t>{9, 8, 7}));
  EXPECT_EQ(First.IndexOf(Sheet->Pls()) + 1, First.IndexOf(Sheet->Setup()));
  Sheet->SetPrinterDriverSettings({});
  EXPECT_EQ(Sheet->Pls(), nullptr);
  // Sizes stay in step with what is written.
  TMemoryStream Out;
  Sheet->SaveToStream(Out);
  EXPECT_EQ(Sheet->TotalSize(), static_cast<std::int64_t>(Out.Bytes().size()));
}

// A row's height: its ROW record's, else the sheet's default. The height
// word's bit 15 says the row has the default height: a word without height
// bits (0x8000 as some writers put it, or 0) is the default, one with
// height bits is that height. A row that has cells but no ROW record gets a
// record of the default height when the sheet loads, and made records
// write the default; words as read are written back as they are.
TEST(XlsWorksheet, RowsOfTheDefaultHeight) {
  const struct {
    int Word;
    int Height;
  } Words[] = {{400, 400}, {0x8000, 1026}, {0, 1026}, {0x8000 | 285, 285}, {0x7FFF, 0x7FFF}};
  TBytes Records = RecordBytes(xlr::DEFAULTROWHEIGHT, {0, 0, 1026 & 0xFF, 1026 >> 8});
  for (int i = 0; i < static_cast<int>(std::size(Words)); ++i)
    Records = Concat({Records, RowRecord(i, 0, 1, Words[i].Word), Number(i, 0, i)});
  Records = Concat({Records, Number(7, 0, 7)});  // no ROW record
  TWorkbook Book;
  TWorkSheet& S = OneSheet(Book, Records);
  for (int i = 0; i < static_cast<int>(std::size(Words)); ++i) {
    EXPECT_EQ(S.GetRowHeight(i), Words[i].Height) << i;
    EXPECT_EQ(S.Cells().RowList().Find(i)->GetWord(6), Words[i].Word) << i;
  }
  EXPECT_EQ(S.GetRowHeight(6), 1026) << "no record, no cells";
  EXPECT_EQ(S.GetRowHeight(7), 1026) << "no record, a cell";
  ASSERT_NE(S.Cells().RowList().Find(7), nullptr);
  EXPECT_EQ(S.Cells().RowList().Find(7)->GetWord(6), 1026);
  S.SetRowHidden(9, true);  // a record made for a row of no cells
  EXPECT_EQ(S.Cells().RowList().Find(9)->GetWord(6), 1026);
  // The copy of a sheet keeps its default.
  const auto Copy = S.CopySheet();
  EXPECT_EQ(static_cast<TWorkSheet&>(*Copy).DefRowHeight(), 1026);

  // A default of 0 twips hides no row: such rows take 255 twips, as without
  // a default; a row is 0 only when hidden.
  TWorkbook Zero;
  TWorkSheet& Z = OneSheet(Zero, Concat({RecordBytes(xlr::DEFAULTROWHEIGHT, {0, 0, 0, 0}), RowRecord(0, 0, 1, 0x8000),
                                         Number(0, 0, 1), Number(2, 0, 2)}));
  for (const int Row : {0, 1, 2}) EXPECT_EQ(Z.GetRowHeight(Row), 255) << Row;
}

TEST(XlsWorksheet, ColumnsRowsAndOutlines) {
  TWorkbook Book;
  TWorkSheet& S = OneSheet(Book, Concat({RecordBytes(xlr::DEFAULTROWHEIGHT, {0, 0, 0xFF, 0}), RowRecord(2, 0, 3, 400),
                                         Number(2, 1, 1), Number(4, 1, 2),
                                         RecordBytes(xlr::COLINFO, Concat({Word16(3), Word16(4), Word16(0), Word16(15),
                                                                           Word16(1), Word16(0)}))}));
  EXPECT_EQ(S.GetRowHeight(2), 400);
  EXPECT_EQ(S.GetRowHeight(9), 255);
  EXPECT_TRUE(S.GetColHidden(3));
  S.SetColHidden(3, false);
  EXPECT_FALSE(S.GetColHidden(3));
  EXPECT_EQ(S.GetColWidth(3), 10);
  S.SetColHidden(7, false);  // nothing to show
  EXPECT_EQ(S.GetColFormat(7), -1);
  S.SetColHidden(7, true);
  EXPECT_EQ(S.GetColWidth(7), 10);
  S.SetColFormat(1, 20);
  EXPECT_EQ(S.GetColFormat(1), 20);
  EXPECT_EQ(S.Cells().CellList().GetValue(4, 1).XF, 20);
  S.SetRowFormat(2, 21);
  EXPECT_EQ(S.GetRowFormat(2), 21);
  EXPECT_EQ(S.Cells().CellList().GetValue(2, 1).XF, 21);
  EXPECT_EQ(S.GetRowFormat(3), -1);
  S.SetRowHidden(6, true);
  EXPECT_TRUE(S.GetRowHidden(6));
  // Rows without a ROW record took their columns from their cells.
  EXPECT_EQ(S.MaxCol(), 3);
  // An outline level makes a GUTS record before DEFAULTROWHEIGHT; saving
  // works out the gutters.
  ASSERT_EQ(S.Guts(), nullptr);
  S.SetColOutlineLevel(5, 2);
  S.SetRowOutlineLevel(4, 1);
  ASSERT_NE(S.Guts(), nullptr);
  EXPECT_EQ(S.FirstRecords().Items(0), S.Guts());
  EXPECT_EQ(S.GetColOutlineLevel(5), 2);
  EXPECT_EQ(S.GetRowOutlineLevel(4), 1);
  TMemoryStream Out;
  S.SaveToStream(Out);
  EXPECT_EQ(S.Guts()->ColGutter(), 53);
  EXPECT_EQ(S.Guts()->ColLevel(), 3);
  EXPECT_EQ(S.Guts()->RowGutter(), 41);
  EXPECT_EQ(S.Guts()->RowLevel(), 2);
  EXPECT_FALSE(S.Guts()->RecalcNeeded());
  EXPECT_TBR_ERROR(S.SetRowHeight(70000, 1), "Invalid Row (70000)");
}

TEST(XlsWorksheet, ColumnCountsStayInsideTheSheet) {
  TWorkbook Book;
  TWorkSheet& S = OneSheet(Book, Concat({RowRecord(0, 0, 0xFFFF), Number(0, 0, 1)}));
  EXPECT_EQ(S.MaxCol(), 256);
  EXPECT_EQ(S.MaxRow(), 1);
}

TEST(XlsWorksheet, MergedCells) {
  TWorkbook Book;
  // A1:A4 and C3:D3.
  const TBytes Merged = RecordBytes(xlr::MERGEDCELLS, Concat({Word16(2), Word16(0), Word16(3), Word16(0), Word16(0),
                                                              Word16(2), Word16(2), Word16(2), Word16(3)}));
  TWorkSheet& S = OneSheet(Book, Merged);
  EXPECT_EQ(S.MergedCount(), 2u);
  EXPECT_EQ(S.GetCellMergedBounds(1, 0), (TXlsCellRange{0, 0, 0, 3}));
  EXPECT_EQ(S.GetCellMergedBounds(9, 9), (TXlsCellRange{9, 9, 9, 9}));
  EXPECT_EQ(S.GetMergedCell(1), (TXlsCellRange{2, 2, 3, 2}));
  EXPECT_EQ(S.GetMergedCell(2), TXlsCellRange{});
  EXPECT_EQ(S.GetMergedCell(-1), TXlsCellRange{});
  // A new range takes in the ranges it touches, then those the grown range
  // touches: row 0, columns 0-2 takes the strip, and then the other range.
  S.MergeCells(0, 2, 0, 0);
  ASSERT_EQ(S.MergedCount(), 1u);
  EXPECT_EQ(S.GetMergedCell(0), (TXlsCellRange{0, 0, 3, 3}));
  S.UnMergeCells(3, 3, 0, 0);
  EXPECT_EQ(S.MergedCount(), 0u);
  // Without a merged-cell block, one is made.
  TWorkbook Plain;
  TWorkSheet& P = OneSheet(Plain, {});
  P.MergeCells(0, 0, 0, 3);
  EXPECT_EQ(P.MergedCount(), 1u);
  TWorkbook Again;
  LoadBook(Again, SavedBytes(Plain));
  EXPECT_EQ(Again.WorkSheets(0).GetMergedCell(0), (TXlsCellRange{0, 0, 3, 0}));
}

TEST(XlsWorksheet, ACopyIsASheetOfItsOwn) {
  TWorkbook Book;
  TWorkSheet& S = OneSheet(Book, Concat({Number(0, 0, 1), Window2(), RecordBytes(xlr::SCL, Concat({Word16(3), Word16(4)}))}));
  auto Copy = S.CopySheet();
  auto& C = static_cast<TWorkSheet&>(*Copy);
  EXPECT_EQ(C.GetZoom(), 75);
  EXPECT_NE(C.Zoom(), S.Zoom());
  C.SetZoom(200);
  EXPECT_EQ(S.GetZoom(), 75);
  C.Cells().CellList().SetValue(0, 0, {TVariant(5.0)});
  EXPECT_EQ(S.Cells().CellList().GetValue(0, 0).Value.AsDouble(), 1.0);
  // An untouched copy writes what its source writes (but for the selection).
  auto Fresh = S.CopySheet();
  Fresh->SetSelected(true);
  TMemoryStream A, B;
  S.SaveToStream(A);
  Fresh->SaveToStream(B);
  EXPECT_EQ(A.Bytes(), B.Bytes());
}

TEST(XlsWorksheet, DimensionsAreKeptAndAShortRecordFilledWithZeros) {
  TWorkbook Book;
  TWorkSheet& S = OneSheet(Book, RecordBytes(xlr::DIMENSIONS, {1, 0, 0, 0, 9, 0, 0, 0, 2, 0}));
  const TSheetDimensions Expected{1, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(S.SheetDimensions(), Expected);
  TWorkbook Long;
  TWorkSheet& L = OneSheet(Long, RecordBytes(xlr::DIMENSIONS, TBytes(20, 7)));
  TSheetDimensions Sevens;
  Sevens.fill(7);
  EXPECT_EQ(L.SheetDimensions(), Sevens);
}

// ---------------------------------------------------------------- cell kinds

namespace {

// Row 1, column 2, and the cell's format: XF 15 in BIFF8 records, three
// attribute bytes in those of BIFF2.
TBytes CellAt() { return Concat({Word16(1), Word16(2), Word16(15)}); }
TBytes Biff2CellAt() { return Concat({Word16(1), Word16(2), TBytes{0, 0, 0}}); }
// A BIFF8 FORMULA's data (=7): the number result 7.5, or a text result
// that a STRING record gives.
TBytes FormulaData(bool TextResult) {
  const TBytes Result = TextResult ? TBytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF} : Double64(7.5);
  return Concat({CellAt(), Result, Word16(0), TBytes(4), Word16(3), TBytes{0x1E, 7, 0}});
}
const TBytes HiString = RecordBytes(xlr::STRING, {2, 0, 0, 'h', 'i'});
// The RK form of 7.5.
constexpr std::uint32_t Rk75 = 0x401E0000;

enum class TCellKind { Read, Counted };

struct TCellKindCase {
  std::uint16_t Id;
  const char* Name;
  TBytes Records;  // the record and what follows it
  TCellKind Kind;
  TVariant Value;  // of a cell read
};

}  // namespace

// Every record id that carries cells in a workbook format, as other
// readers take them from a BIFF8 sheet, is either read into a cell or left
// out and counted (so that the preview says so and a save is refused); and
// every id the reader's record table gives a cell class, or the class of a
// left-out cell, is one of them.
TEST(XlsWorksheet, EveryCellKindIsReadOrCounted) {
  const TBytes Hi{2, 0, 0, 'h', 'i'};
  const TCellKindCase Cases[] = {
      {0x0001, "BLANK (BIFF2)", RecordBytes(0x0001, Biff2CellAt()), TCellKind::Counted, {}},
      {0x0002, "INTEGER (BIFF2)", RecordBytes(0x0002, Concat({Biff2CellAt(), Word16(7)})), TCellKind::Counted, {}},
      {0x0003, "NUMBER (BIFF2)", RecordBytes(0x0003, Concat({Biff2CellAt(), Double64(7.5)})), TCellKind::Counted, {}},
      {0x0004, "LABEL (BIFF2)", RecordBytes(0x0004, Concat({Biff2CellAt(), TBytes{2, 'h', 'i'}})), TCellKind::Counted,
       {}},
      {0x0005, "BOOLERR (BIFF2)", RecordBytes(0x0005, Concat({Biff2CellAt(), TBytes{1, 0}})), TCellKind::Counted, {}},
      {0x0006, "FORMULA", RecordBytes(0x0006, FormulaData(false)), TCellKind::Read, TVariant(7.5)},
      {0x0206, "FORMULA (BIFF3) and its STRING", Concat({RecordBytes(0x0206, FormulaData(true)), HiString}),
       TCellKind::Counted, {}},
      {0x0406, "FORMULA (BIFF4 id) and its STRING", Concat({RecordBytes(0x0406, FormulaData(true)), HiString}),
       TCellKind::Read, TVariant(std::u16string(u"hi"))},
      {0x00D6, "RSTRING", RecordBytes(0x00D6, Concat({CellAt(), Hi, Word16(0)})), TCellKind::Counted, {}},
      {0x0201, "BLANK", RecordBytes(0x0201, CellAt()), TCellKind::Read, {}},
      {0x0203, "NUMBER", RecordBytes(0x0203, Concat({CellAt(), Double64(7.5)})), TCellKind::Read, TVariant(7.5)},
      {0x0204, "LABEL", RecordBytes(0x0204, Concat({CellAt(), Hi})), TCellKind::Read, TVariant(std::u16string(u"hi"))},
      {0x0205, "BOOLERR", RecordBytes(0x0205, Concat({CellAt(), TBytes{1, 0}})), TCellKind::Read, TVariant(true)},
      {0x027E, "RK", RecordBytes(0x027E, Concat({CellAt(), Long32(Rk75)})), TCellKind::Read, TVariant(7.5)},
      {0x00BD, "MULRK", RecordBytes(0x00BD, Concat({CellAt(), Long32(Rk75), Word16(15), Long32(Rk75), Word16(3)})),
       TCellKind::Read, TVariant(7.5)},
      {0x00BE, "MULBLANK", RecordBytes(0x00BE, Concat({CellAt(), Word16(15), Word16(3)})), TCellKind::Read, {}},
      {0x00FD, "LABELSST", RecordBytes(0x00FD, Concat({CellAt(), Long32(0)})), TCellKind::Read,
       TVariant(std::u16string(u"hi"))},
  };
  // A shared-string table of one string, "hi", for LABELSST.
  const TBytes Sst = RecordBytes(xlr::SST, Concat({Long32(1), Long32(1), Hi}));
  std::set<std::uint16_t> Listed;
  for (const TCellKindCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Listed.insert(C.Id);
    TWorkbook Book;
    ASSERT_NO_THROW(LoadBook(Book, Concat({Globals({"S"}, Sst), Sheet(Concat({Number(0, 0, 1), C.Records}))})));
    const TCellRecordList* Row = Book.WorkSheets(0).Cells().CellList().RowCells(1);
    const TLeftOut L = Book.LeftOut();
    if (C.Kind == TCellKind::Read) {
      ASSERT_TRUE(Row && Row->Count() > 0);
      EXPECT_EQ(Row->Items(0)->Column(), 2);
      EXPECT_EQ(Row->Items(0)->GetValue(), C.Value);
      EXPECT_FALSE(L.Any());
    } else {
      EXPECT_TRUE(!Row || Row->Count() == 0);
      TLeftOut Expected;
      Expected.UnreadCells = 1;
      EXPECT_EQ(LeftOutText(L), LeftOutText(Expected));
      EXPECT_EQ(LeftOutText(L), "Only part of the file is shown; left out: 1 cell of a kind this program does not read");
    }
    // The cell before it is read in either case.
    EXPECT_EQ(Book.WorkSheets(0).Cells().CellList().GetValue(0, 0).Value, TVariant(1.0));
  }
  // The record table: every id whose class is a cell, several cells, or a
  // cell left out, is listed above.
  const TBytes Zeros(64, 0);
  for (std::uint32_t Id = 0; Id <= 0xFFFF; ++Id) {
    if (!RecordClasses().Find(static_cast<std::uint16_t>(Id))) continue;
    std::unique_ptr<TBaseRecord> R;
    try {
      R = RecordClasses().CreateFromBytes(static_cast<std::uint16_t>(Id), Zeros);
    } catch (const ETbrError&) {
      continue;  // a class that refuses these bytes (BOF, FILEPASS, ...)
    }
    if (dynamic_cast<TCellRecord*>(R.get()) || dynamic_cast<TMultipleValueRecord*>(R.get()) ||
        dynamic_cast<TLeftOutRecord*>(R.get())) {
      EXPECT_TRUE(Listed.count(static_cast<std::uint16_t>(Id))) << std::hex << Id;
    }
  }
}

// A sheet kept as read (a macro sheet) writes a cell of a kind not read,
// and the ARRAY record that the cell took, back as they were.
TEST(XlsWorksheet, ASheetKeptAsReadWritesALeftOutCellBackWhole) {
  const TBytes Records = Concat({RecordBytes(0x0206, FormulaData(false)),
                                 RecordBytes(xlr::ARRAY, Concat({TBytes(12), Word16(3), TBytes{0x1E, 7, 0}}))});
  TWorkbook Book;
  LoadBook(Book, Concat({Globals({"M"}), Sheet(Records, 0x0040)}));
  TMemoryStream Out;
  Book.Sheets(0).SaveToStream(Out);
  EXPECT_EQ(Out.Bytes(), Sheet(Records, 0x0040));
}

// ---------------------------------------------------------------- records kept in the order read

namespace {
// Offsets of a stream's records.
std::vector<std::size_t> RecordOffsets(const TBytes& B) {
  std::vector<std::size_t> At;
  for (std::size_t i = 0; i + 4 <= B.size(); i += 4 + GetWord(B, i + 2)) At.push_back(i);
  return At;
}
std::vector<std::uint16_t> RecordIds(const TBytes& B) {
  std::vector<std::uint16_t> Ids;
  for (std::size_t At : RecordOffsets(B)) Ids.push_back(GetWord(B, At));
  return Ids;
}
// Records of ids the reader has no class for.
const TBytes KeptA = RecordBytes(0x00B0, {1, 2, 3});
const TBytes KeptB = RecordBytes(0x00B1, {4});
}  // namespace

// Records the sheet does not interpret, read among the cells or after the
// drawing and the notes, are written back there, not ahead of the cells'
// DIMENSIONS record.
TEST(XlsWorksheet, RecordsReadAmongTheCellsStayAfterThem) {
  TWorkbook Book;
  TWorkSheet& S = OneSheet(Book, Concat({Word16Record(0x000D, 1), Number(0, 0, 2), KeptA, Number(0, 1, 3), KeptB,
                                         Window2(), RecordBytes(0x001D, TBytes(15))}));
  const std::vector<std::uint16_t> Expected = {xlr::BOF,    0x000D, xlr::DIMENSIONS, xlr::ROW,   xlr::NUMBER, xlr::NUMBER,
                                               0x00B0, 0x00B1, xlr::WINDOW2,    0x001D, xlr::EOF_};
  EXPECT_EQ(SheetRecordIds(S), Expected);

  // A real writer's sheet with a drawing and notes: one record put in after
  // its first cell, one between its last note and WINDOW2.
  const TBytes Original = ReadDataFile("drawings-we.biff");
  TBytes Edited;
  bool InFirstSheet = false, AfterFirstCell = false, BeforeWindow = false;
  int Bofs = 0;
  for (std::size_t At : RecordOffsets(Original)) {
    const std::uint16_t Id = GetWord(Original, At);
    if (Id == xlr::BOF) InFirstSheet = ++Bofs == 2;
    if (InFirstSheet && Id == xlr::WINDOW2 && !BeforeWindow) {
      Append(Edited, KeptB);
      BeforeWindow = true;
    }
    Append(Edited, TBytes(Original.begin() + static_cast<std::ptrdiff_t>(At),
                          Original.begin() + static_cast<std::ptrdiff_t>(At + 4 + GetWord(Original, At + 2))));
    if (InFirstSheet && Id == xlr::LABELSST && !AfterFirstCell) {
      Append(Edited, KeptA);
      AfterFirstCell = true;
    }
  }
  ASSERT_TRUE(AfterFirstCell && BeforeWindow);
  TWorkbook Drawn;
  LoadBook(Drawn, Edited);
  ASSERT_FALSE(Drawn.LeftOut().Any());
  TMemoryStream Out;
  Drawn.WorkSheets(0).SaveToStream(Out);
  const std::vector<std::uint16_t> Ids = RecordIds(Out.Bytes());
  auto First = [&Ids](std::uint16_t Id) { return std::find(Ids.begin(), Ids.end(), Id) - Ids.begin(); };
  auto Last = [&Ids](std::initializer_list<std::uint16_t> Of) {
    std::ptrdiff_t At = -1;
    for (std::size_t i = 0; i < Ids.size(); ++i)
      if (std::find(Of.begin(), Of.end(), Ids[i]) != Of.end()) At = static_cast<std::ptrdiff_t>(i);
    return At;
  };
  // A: after every row and cell, before the drawing; B: after the last
  // note, right before WINDOW2.
  const std::ptrdiff_t LastCell = Last({xlr::ROW, xlr::LABELSST, xlr::BLANK, xlr::MULBLANK});
  EXPECT_GT(LastCell, First(xlr::DIMENSIONS));
  EXPECT_EQ(First(0x00B0), LastCell + 1);
  EXPECT_LT(First(0x00B0), First(xlr::MSODRAWING));
  EXPECT_GT(First(0x00B1), Last({xlr::NOTE}));
  EXPECT_EQ(First(0x00B1) + 1, First(xlr::WINDOW2));
}
