/*
 * Tests the external reference tables and their neighbours: TReferences with SUPBOOK, EXTERNSHEET
 * and EXTERNNAME records, sheet name prefixes built for formulas, file name decoding, and how
 * entries change as sheets are added, inserted or deleted. The helpers build record data byte by
 * byte, and TSheets supplies the local sheet names. It also checks how EXTERNSHEET is split into
 * CONTINUE records and read back, the sheet name list, CHARTAI formulas following inserted rows,
 * and the BOF and EOF kept by a base section.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TbrTestSupport.h"
#include "UTbrBaseUtils.h"
#include "UXlsBaseSection.h"
#include "UXlsChart.h"
#include "UXlsRecordLoader.h"
#include "UXlsReferences.h"
#include "UXlsSheetNameList.h"

using namespace tbrtest;

namespace {

// Supplies local sheet names from a fixed list; at() throws for an index outside it.
class TSheets : public TSheetNameSource {
public:
  explicit TSheets(std::vector<std::u16string> Names) : FNames(std::move(Names)) {}
  int SheetCount() const override { return static_cast<int>(FNames.size()); }
  std::u16string SheetName(int Sheet) const override { return FNames.at(static_cast<std::size_t>(Sheet)); }

private:
  std::vector<std::u16string> FNames;
};

// Two bytes, low byte first: Word(0x0102) gives {0x02, 0x01}.
TBytes Word(int V) { return {static_cast<std::uint8_t>(V), static_cast<std::uint8_t>(V >> 8)}; }

// A SUPBOOK of another workbook: the sheet count, the file name as stored, the sheet names.
std::unique_ptr<TBaseRecord> ExternalBook(const std::u16string& FileName, const std::vector<std::u16string>& Sheets) {
  // Data is the sheet count, then the file name and each sheet name as BiffStringBytes with the
  // flag set to true.
  TBytes Data = Word(static_cast<int>(Sheets.size()));
  Append(Data, BiffStringBytes(FileName, true));
  for (const auto& S : Sheets) Append(Data, BiffStringBytes(S, true));
  return std::make_unique<TSupBookRecord>(xlr::SUPBOOK, Data);
}

std::unique_ptr<TBaseRecord> LocalBook(int Sheets) {
  // The sheet count followed by two marker bytes; TReferences treats this SUPBOOK as the local
  // book (LocalSupBook, IsLocal).
  return std::make_unique<TSupBookRecord>(xlr::SUPBOOK, Concat({Word(Sheets), {0x01, 0x04}}));
}

std::unique_ptr<TBaseRecord> AddInBook() {
  // A count of 1 followed by two other marker bytes; IsAddIn is true for this SUPBOOK.
  return std::make_unique<TSupBookRecord>(xlr::SUPBOOK, Concat({Word(1), {0x01, 0x3A}}));
}

std::unique_ptr<TBaseRecord> ExternName(const std::u16string& Name) {
  // Six zero bytes, the name with the flag false, then four trailing bytes: for "EDATE" 6 + 7 + 4
  // = 17 bytes, as the size check in ExternNames expects.
  TBytes Data{0, 0, 0, 0, 0, 0};
  Append(Data, BiffStringBytes(Name, false));
  Append(Data, {0x02, 0x00, 0x1C, 0x17});
  return std::make_unique<TExternNameRecord>(xlr::EXTERNNAME, Data);
}

TBytes ExternSheetData(const std::vector<TExternRef>& Refs) {
  // A count word, then 6 bytes per entry (SupBook, FirstSheet, LastSheet), so one entry gives 2 +
  // 6 = 8 bytes.
  TBytes Data = Word(static_cast<int>(Refs.size()));
  for (const auto& R : Refs) Append(Data, Concat({Word(R.SupBook), Word(R.FirstSheet), Word(R.LastSheet)}));
  return Data;
}

std::u16string Prefix(const TReferences& Refs, int Index, const TSheetNameSource& Sheets) {
  // GetSheetName gives no value when an entry has no usable sheet; "#REF!" stands for that here so
  // the cases can list it.
  auto P = Refs.GetSheetName(Index, Sheets);
  return P ? *P : u"#REF!";
}

}  // namespace

// Local names are quoted, a single quote inside is doubled, and an external book's file name goes
// in brackets before its sheet names. Deleted sheets, 0xFFFE, sheets or SUPBOOKs past the end, the
// add-ins, and ranges whose last sheet is deleted all give no prefix.
TEST(References, SheetPrefixes) {
  TSheets Sheets({u"Jan", u"Feb", u"Mar", u"Bob's"});
  TReferences Refs;
  Refs.AddSupBook(LocalBook(4));
  Refs.AddSupBook(ExternalBook(u"\x01\x01" u"Cdata\x03" u"book.xls", {u"Sheet1", u"Sheet2"}));
  Refs.AddSupBook(AddInBook());
  Refs.AddExternSheet(TBaseRecord(xlr::EXTERNSHEET, ExternSheetData({
                                                        {0, 0, 2},            // 0 Jan:Mar
                                                        {0, 1, 1},            // 1 Feb
                                                        {0, 3, 3},            // 2 Bob's
                                                        {1, 0, 0},            // 3 external Sheet1
                                                        {1, 0, 1},            // 4 external Sheet1:Sheet2
                                                        {0, 0xFFFF, 0xFFFF},  // 5 deleted
                                                        {0, 0xFFFE, 0xFFFE},  // 6 no sheet
                                                        {0, 4, 4},            // 7 past the sheets
                                                        {1, 2, 2},            // 8 past the book's sheets
                                                        {2, 0xFFFE, 0xFFFE},  // 9 the add-ins
                                                        {7, 0, 0},            // 10 past the SUPBOOKs
                                                        {0, 0, 0xFFFF},       // 11 last sheet deleted
                                                    })));
  EXPECT_EQ(Refs.LocalSupBook(), 0);
  EXPECT_EQ(Refs.ExternRefCount(), 12);
  struct {
    int Index;
    const char16_t* Expected;
  } Cases[] = {
      {0, u"'Jan:Mar'!"},
      {1, u"'Feb'!"},
      {2, u"'Bob''s'!"},
      {3, u"'C:\\data\\[book.xls]Sheet1'!"},
      {4, u"'C:\\data\\[book.xls]Sheet1:Sheet2'!"},
      {5, u"#REF!"},
      {6, u"#REF!"},
      {7, u"#REF!"},
      {8, u"#REF!"},
      {9, u"#REF!"},
      {10, u"#REF!"},
      {11, u"#REF!"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Prefix(Refs, C.Index, Sheets), C.Expected) << C.Index;
  // Indexes outside the 12 entries throw rather than return no prefix.
  EXPECT_TBR_ERROR(Refs.GetSheetName(12, Sheets),
                   "The index \"12\" of the property \"Sheet Reference\" is not in the range 0-12");
  EXPECT_TBR_ERROR(Refs.GetSheetName(-1, Sheets),
                   "The index \"-1\" of the property \"Sheet Reference\" is not in the range 0-12");
  // GetSheet gives a local sheet index only when an entry names one local sheet; a range or
  // another workbook gives -1.
  EXPECT_EQ(Refs.GetSheet(1), 1);
  EXPECT_EQ(Refs.GetSheet(0), -1);  // a range of sheets
  EXPECT_EQ(Refs.GetSheet(3), -1);  // another workbook
  // Entry 9 points at SUPBOOK 2, the add-ins; entry 10 points at SUPBOOK 7, which does not exist,
  // so SupBookOf gives null.
  EXPECT_TRUE(Refs.SupBookOf(9)->IsAddIn());
  EXPECT_EQ(Refs.SupBookOf(10), nullptr);
}

// Each stored form must decode to the path beside it; the forms the decoder does not accept decode
// to an empty name.
TEST(References, FileNames) {
  struct {
    std::u16string Stored;
    const char16_t* Decoded;
  } Cases[] = {
      {u"\x01\x01" u"Cdata\x03" u"book.xls", u"C:\\data\\book.xls"},
      {u"\x01\x01@server\x03share\x03" u"b.xls", u"\\\\server\\share\\b.xls"},
      {u"\x01\x04up.xls", u"..\\up.xls"},
      {u"\x01\x02top.xls", u"\\top.xls"},
      {u"\x01" u"same.xls", u"same.xls"},
      {u"plain.xls", u"plain.xls"},
      {u"\x02" u"x.xls", u""},
      {std::u16string(1, u'\0') + u"x.xls", u""},
      {u"", u""},
  };
  for (const auto& C : Cases) {
    auto Book = ExternalBook(C.Stored, {u"S"});
    EXPECT_EQ(static_cast<TSupBookRecord&>(*Book).FileName(), C.Decoded);
  }
  // "[" goes after the last backslash or colon, or at the start.
  TSheets Sheets({u"A"});
  for (auto [Stored, Expected] : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"book.xls", u"'[book.xls]S'!"}, {u"x:book.xls", u"'x:[book.xls]S'!"}}) {
    TReferences Refs;
    Refs.AddSupBook(ExternalBook(Stored, {u"S"}));
    Refs.AddExternSheet(TBaseRecord(xlr::EXTERNSHEET, ExternSheetData({{0, 0, 0}})));
    EXPECT_EQ(Prefix(Refs, 0, Sheets), Expected);
  }
  // A SUPBOOK whose strings run past its data fails cleanly when read.
  TSupBookRecord Cut(xlr::SUPBOOK, {2, 0, 9, 0, 0, 'a'});
  EXPECT_TBR_ERROR(Cut.FileName(), "Error reading record");
}

TEST(References, ExternNames) {
  TReferences Refs;
  // Before any SUPBOOK exists an EXTERNNAME has no record to join and is refused.
  EXPECT_TBR_ERROR(Refs.AddExternName(ExternName(u"EDATE")), "Error reading Excel records. File invalid");
  Refs.AddSupBook(LocalBook(1));
  Refs.AddSupBook(AddInBook());
  // The names land on the SUPBOOK added last here, the add-in at index 1, in the order added.
  Refs.AddExternName(ExternName(u"EDATE"));
  Refs.AddExternName(ExternName(u"NETWORKDAYS"));
  const TSupBookRecord* AddIns = Refs.SupBook(1);
  ASSERT_EQ(AddIns->ExternNames().Count(), 2u);
  EXPECT_EQ(AddIns->ExternNames()[1]->Name(), u"NETWORKDAYS");
  EXPECT_TRUE(AddIns->IsAddIn());
  EXPECT_FALSE(AddIns->IsLocal());
  // Saved after their SUPBOOK; the size counts them.
  TMemoryStream Out;
  Refs.SaveToStream(Out);
  EXPECT_EQ(Out.Size(), Refs.TotalSize());
  // SUPBOOKs of 4 bytes, EXTERNNAMEs of 17 and 23, an empty EXTERNSHEET; headers of 4.
  EXPECT_EQ(Out.Size(), 8 + 8 + 21 + 27 + 6);
  // A clone keeps its names.
  auto Copy = AddIns->Clone();
  EXPECT_EQ(static_cast<TSupBookRecord&>(*Copy).ExternNames().Count(), 2u);
  EXPECT_EQ(Copy->TotalSize(), AddIns->TotalSize());
}

// SetSheet needs a SUPBOOK and fails with a logical error before one exists. AddSheet makes the
// local SUPBOOK with the given sheet count on its first call and gives back the index of an equal
// entry instead of adding a duplicate.
TEST(References, AddSheetAndInsertSheets) {
  TReferences Refs;
  EXPECT_TBR_ERROR(Refs.SetSheet(0), "Tabrune: Logical Error");
  EXPECT_EQ(Refs.AddSheet(3, 1, 1), 0);  // makes the local SUPBOOK
  ASSERT_EQ(Refs.SupBookCount(), 1);
  EXPECT_TRUE(Refs.SupBook(0)->IsLocal());
  EXPECT_EQ(Refs.SupBook(0)->SheetCount(), 3);
  EXPECT_EQ(Refs.AddSheet(3, 0, 2), 1);
  EXPECT_EQ(Refs.AddSheet(3, 1, 1), 0);  // found again
  EXPECT_EQ(Refs.SetSheet(2), 2);
  EXPECT_EQ(Refs.SetSheet(1), 0);

  // Two sheets inserted before sheet 1: entries at or after it move.
  Refs.InsertSheets(1, 2);
  // Inserting 2 sheets at 1 moves indexes at or after 1 by 2: {0,1,1} becomes {0,3,3}, {0,0,2}
  // becomes {0,0,4}, {0,2,2} becomes {0,4,4}, and the sheet count goes from 3 to 5.
  EXPECT_EQ(Refs.ExternRef(0), (TExternRef{0, 3, 3}));
  EXPECT_EQ(Refs.ExternRef(1), (TExternRef{0, 0, 4}));
  EXPECT_EQ(Refs.ExternRef(2), (TExternRef{0, 4, 4}));
  EXPECT_EQ(Refs.SupBook(0)->SheetCount(), 5);
  // Sheets 3 and 4 deleted: what pointed into them is gone.
  Refs.InsertSheets(3, -2);
  // Deleting sheets 3 and 4 marks an end that pointed into them as 0xFFFF, so {0,0,4} keeps its
  // first sheet while the single-sheet entries are fully marked; the count falls back to 3.
  EXPECT_EQ(Refs.ExternRef(0), (TExternRef{0, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(Refs.ExternRef(1), (TExternRef{0, 0, 0xFFFF}));
  EXPECT_EQ(Refs.ExternRef(2), (TExternRef{0, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(Refs.SupBook(0)->SheetCount(), 3);
  // Past 250 sheets: refused, nothing changed.
  EXPECT_EQ(Refs.AddSheet(3, 2, 2), 3);
  // The error is thrown before anything changes: entry 3 and the sheet count are checked to be as
  // they were.
  EXPECT_TBR_ERROR(Refs.InsertSheets(0, 249), "Too many entries for this kind of record (251 out of a maximum of 250)");
  EXPECT_EQ(Refs.ExternRef(3), (TExternRef{0, 2, 2}));
  EXPECT_EQ(Refs.SupBook(0)->SheetCount(), 3);
}

// The first record holds the count and up to 1370 entries (2 + 1370 × 6 = 8222 bytes), and each
// CONTINUE up to 1370 more (8220 bytes): 2000 entries give 8222 and 630 × 6 = 3780.
TEST(References, ExternSheetPieces) {
  struct {
    int Entries;
    std::vector<int> Sizes;  // data sizes of EXTERNSHEET and its CONTINUE records
  } Cases[] = {{0, {2}}, {1, {8}}, {1370, {8222}}, {1371, {8222, 6}}, {2000, {8222, 3780}}, {2740, {8222, 8220}}};
  for (const auto& C : Cases) {
    TReferences Refs;
    // Each i gives a distinct first and last pair, so every call adds a new entry rather than
    // finding an old one.
    for (int i = 0; i < C.Entries; ++i) Refs.AddSheet(250, i % 250, i / 250);
    ASSERT_EQ(Refs.ExternRefCount(), C.Entries);
    TMemoryStream Out;
    Refs.SaveToStream(Out);
    EXPECT_EQ(Out.Size(), Refs.TotalSize()) << C.Entries;
    // Read back: the SUPBOOK (when made), then the pieces.
    Out.SetPosition(0);
    TRecordHeader H;
    std::vector<int> Sizes;
    std::unique_ptr<TBaseRecord> Sheet;
    while (ReadRecordHeader(Out, H)) {
      auto R = LoadRecord(Out, H);
      // With no entries no SUPBOOK is written, yet a 2-byte EXTERNSHEET still is.
      if (R->Id() == xlr::SUPBOOK) continue;
      EXPECT_EQ(R->Id(), xlr::EXTERNSHEET);
      for (const TBaseRecord* L = R.get(); L; L = L->Continue()) Sizes.push_back(static_cast<int>(L->DataSize()));
      Sheet = std::move(R);
    }
    EXPECT_EQ(Sizes, C.Sizes) << C.Entries;
    ASSERT_TRUE(Sheet);
    TReferences Back;
    // AddExternSheet reads the entries across the whole CONTINUE chain, so each must come back
    // equal.
    Back.AddExternSheet(*Sheet);
    ASSERT_EQ(Back.ExternRefCount(), C.Entries);
    for (int i = 0; i < C.Entries; ++i) EXPECT_EQ(Back.ExternRef(i), Refs.ExternRef(i));
  }
  // A count larger than the entries stored fails cleanly.
  TReferences Refs;
  // The count says 3 but the data holds one entry; the read fails and no entry is kept.
  EXPECT_TBR_ERROR(Refs.AddExternSheet(TBaseRecord(xlr::EXTERNSHEET, {3, 0, 0, 0, 0, 0, 0, 0})), "Error reading record");
  EXPECT_EQ(Refs.ExternRefCount(), 0);
}

// AddUniqueName appends the smallest free number when the name is taken, so a deleted "Sheet1" is
// handed out again. Names compare by letter case, renaming to the same name is allowed, and a
// missing name in DeleteSheet or Rename fails with the message shown.
TEST(SheetNameList, UniqueNames) {
  TSheetNameList L;
  L.Add(u"Sheet");
  EXPECT_EQ(L.AddUniqueName(u"Sheet"), u"Sheet1");
  EXPECT_EQ(L.AddUniqueName(u"Sheet"), u"Sheet2");
  EXPECT_EQ(L.AddUniqueName(u"Other"), u"Other");
  EXPECT_EQ(L.Count(), 4);
  EXPECT_TBR_ERROR(L.Add(u"Sheet2"), "Sheet name already exists: Sheet2");
  L.Add(u"sheet");  // letter case counts
  EXPECT_TRUE(L.Contains(u"Sheet1"));
  L.DeleteSheet(u"Sheet1");
  EXPECT_FALSE(L.Contains(u"Sheet1"));
  EXPECT_EQ(L.AddUniqueName(u"Sheet"), u"Sheet1");  // free again
  EXPECT_TBR_ERROR(L.DeleteSheet(u"Nope"), "Sheet name already exists: Nope");
  L.Rename(u"Other", u"Other");
  EXPECT_TBR_ERROR(L.Rename(u"Nope", u"X"), "Sheet name already exists: Nope");
  EXPECT_TBR_ERROR(L.Rename(u"Other", u"Sheet"), "Sheet name already exists: Sheet");
  L.Rename(u"Other", u"Ελληνικά");
  EXPECT_TRUE(L.Contains(u"Ελληνικά"));
  EXPECT_FALSE(L.Contains(u"Other"));
}

// ChartAIs collects only the CHARTAI records. The first has LinkKind from its first word (1) and
// FormulaSize from the word at offset 6 (3); 8 bytes are enough for a CHARTAI, 3 are refused.
TEST(ChartRecords, LinkedDataRecords) {
  TChartRecordList L;
  L.Add(std::make_unique<TChartRecord>(0x1002, TBytes(16)));
  L.Add(RecordClasses().Create(xlr::CHARTAI, {1, 0, 0, 0, 0, 0, 3, 0, 0x24, 0, 0}));
  L.Add(RecordClasses().Create(xlr::CHARTAI, {0, 0, 0, 0, 0, 0, 0, 0}));
  auto AIs = L.ChartAIs();
  ASSERT_EQ(AIs.size(), 2u);
  EXPECT_EQ(AIs[0]->LinkKind(), 1);
  EXPECT_EQ(AIs[0]->FormulaSize(), 3);
  L.Delete(1);
  EXPECT_EQ(L.ChartAIs().size(), 1u);
  EXPECT_TBR_ERROR(RecordClasses().Create(xlr::CHARTAI, {0, 0, 0}), "Record with ID 0x1051 is invalid");
}

TEST(ChartRecords, LinkedFormulasFollowRows) {
  TReferences Refs;
  Refs.AddSheet(3, 1, 1);  // entry 0: sheet 1
  // CHARTAI: kind, 4 bytes, formula size, an area of rows 3 to 6 of sheet 1.
  TBytes Area = Concat({{0x3B}, Word(0), Word(2), Word(5), Word(0), Word(1)});
  TChartRecordList L;
  L.Add(RecordClasses().Create(xlr::CHARTAI, Concat({Word(2), TBytes(4), Word(11), Area})));
  L.Add(RecordClasses().Create(xlr::CHARTAI, Concat({Word(1), TBytes(4), Word(0)})));
  TSheetInfo Info;
  Info.InsSheet = 1;
  Info.References = &Refs;
  // Inserting 2 rows at row 1 on sheet 1 shifts both rows: 2 becomes 4 and 5 becomes 7.
  L.ArrangeInsertRowsAndCols(1, 2, 0, 0, Info);
  TConstBytes D = L.ChartAIs()[0]->Data();
  EXPECT_EQ(GetWord(D, 11), 4);
  EXPECT_EQ(GetWord(D, 13), 7);
  // Entry 0 refers to sheet 1, so inserting on sheet 0 leaves the rows as they are.
  Info.InsSheet = 0;  // another sheet: nothing moves
  L.ArrangeInsertRowsAndCols(0, 5, 0, 0, Info);
  EXPECT_EQ(GetWord(L.ChartAIs()[0]->Data(), 11), 4);
  // A formula size past the record's data is refused.
  L.Add(RecordClasses().Create(xlr::CHARTAI, Concat({Word(2), TBytes(4), Word(20), Area})));
  EXPECT_TBR_ERROR(L.ArrangeInsertRowsAndCols(1, 2, 0, 0, Info), "Record with ID 0x1051 is invalid");
}

namespace {

// A minimal section that keeps the given first record as its BOF and loads the next record as its
// EOF, so the base class's size bookkeeping and Clear can be checked.
class TTestSection : public TBaseSection {
public:
  void LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) override {
    sBOF = std::move(First);
    TRecordHeader H;
    if (ReadRecordHeader(Stream, H)) sEOF = LoadRecord(Stream, H);
  }
  void SaveToStream(TStream& Stream) const override {}
  void SaveRangeToStream(TStream& Stream, int SheetIndex, const TXlsCellRange& Range) const override {}
};

}  // namespace

TEST(BaseSection, OwnsBofAndEof) {
  TTestSection S;
  EXPECT_EQ(S.TotalSize(), 0);
  auto Stream = StreamOf(RecordBytes(xlr::EOF_, {}));
  S.LoadFromStream(*Stream, std::make_unique<TBaseRecord>(xlr::BOF, TBytes(16)), nullptr);
  // BOF of 16 data bytes plus its header is 20, and the empty EOF adds its 4-byte header.
  EXPECT_EQ(S.TotalSize(), 20 + 4);
  EXPECT_EQ(S.TotalRangeSize(0, {}), 24);
  S.Clear();
  EXPECT_EQ(S.BOFRecord(), nullptr);
  EXPECT_EQ(S.TotalSize(), 0);
  // A default TBaseClientData leaves the id counter alone and has id 0, size 0 and no copy.
  TBaseClientData D;
  int Last = 5;
  D.AssignNewId(Last);
  EXPECT_EQ(Last, 5);
  EXPECT_EQ(D.GetId(), 0);
  EXPECT_EQ(D.TotalSize(), 0);
  EXPECT_EQ(D.CopyTo(), nullptr);
}
