// Workbooks written by python3-xlwt, Spreadsheet::WriteExcel and LibreOffice:
// the cells as the reader loads them equal python3-xlrd's reading, and
// survive a save and a second load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "TbrWorkbookFixture.h"

using namespace tbrtest;

namespace {

const char* const CellFixtures[] = {"cells-xlwt", "cells-wexcel", "cells-lo", "formats", "formats1904"};

void ExpectOracleValue(const TOracleCell& C, const TXlsCellValue& V) {
  const std::string Where = C.Sheet + " " + std::to_string(C.Row) + "," + std::to_string(C.Col);
  switch (C.Type) {
    case 1:  // text
    case 5:  // error (the reader gives its text)
      ASSERT_TRUE(V.Value.IsText()) << Where;
      EXPECT_EQ(WideToUtf8(V.Value.AsText()), C.Value) << Where;
      break;
    case 2:  // number
    case 3:  // a number in a date format
      ASSERT_TRUE(V.Value.IsNumber()) << Where;
      EXPECT_EQ(V.Value.AsDouble(), std::strtod(C.Value.c_str(), nullptr)) << Where;
      break;
    case 4:
      ASSERT_TRUE(V.Value.IsBoolean()) << Where;
      EXPECT_EQ(V.Value.AsBoolean(), C.Value == "1") << Where;
      break;
    case 6:
      EXPECT_TRUE(V.Value.IsEmpty()) << Where;
      break;
    default:
      ADD_FAILURE() << Where << " type " << C.Type;
  }
  EXPECT_EQ(V.XF, C.XF) << Where;
}

std::size_t CellCount(const TCells& Cells) {
  std::size_t N = 0;
  for (std::size_t r = 0; r < Cells.CellList().Count(); ++r)
    if (const TCellRecordList* L = Cells.CellList().RowCells(static_cast<int>(r))) N += L->Count();
  return N;
}

TBytes BofRecord(std::uint16_t Type) {
  TBytes D(16, 0);
  SetWord(D, 0, 0x0600);
  SetWord(D, 2, Type);
  return RecordBytes(xlr::BOF, D);
}

// A workbook stream of the fixture's strings and cells as the reader saves them.
TBytes SaveWorkbook(TWorkbookFixture& W) {
  TMemoryStream S;
  TBytes Head = BofRecord(0x0005);
  for (const auto& Sheet : W.Sheets) {
    TBytes D = {0, 0, 0, 0, 0, 0};
    Append(D, BiffStringBytes(Utf8ToWide(Sheet->Name), false));
    Append(Head, RecordBytes(xlr::BOUNDSHEET, D));
  }
  WriteRecordBytes(S, Head.data(), static_cast<std::int64_t>(Head.size()));
  W.SST.DeleteUnused();
  W.SST.SaveToStream(S);
  TBytes Eof = RecordBytes(xlr::EOF_, {});
  WriteRecordBytes(S, Eof.data(), 4);
  for (const auto& Sheet : W.Sheets) {
    TBytes Bof = BofRecord(0x0010);
    WriteRecordBytes(S, Bof.data(), static_cast<std::int64_t>(Bof.size()));
    std::int64_t Before = S.Size();
    std::int64_t Expected = Sheet->Cells->TotalSize();
    Sheet->Cells->SaveToStream(S);
    EXPECT_EQ(S.Size() - Before, Expected) << Sheet->Name;
    WriteRecordBytes(S, Eof.data(), 4);
  }
  return S.Bytes();
}

}  // namespace

class XlsCellFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(XlsCellFixture, CellsEqualTheOraclesReading) {
  TWorkbookFixture W;
  TBytes Bytes = ReadDataFile(std::string(GetParam()) + ".biff");
  ASSERT_FALSE(Bytes.empty());
  W.Load(Bytes);
  std::vector<TOracleCell> Oracle = ReadOracleCells(GetParam());
  ASSERT_FALSE(Oracle.empty());
  std::map<std::string, std::size_t> PerSheet;
  for (const TOracleCell& C : Oracle) {
    TFixtureSheet* S = W.SheetNamed(C.Sheet);
    ASSERT_NE(S, nullptr) << C.Sheet;
    ASSERT_NE(S->Cells->CellList().Find(C.Row, C.Col), nullptr) << C.Sheet << " " << C.Row << "," << C.Col;
    ExpectOracleValue(C, S->Cells->CellList().GetValue(C.Row, C.Col));
    ++PerSheet[C.Sheet];
  }
  // No cell the oracle does not list.
  for (const auto& S : W.Sheets) EXPECT_EQ(CellCount(*S->Cells), PerSheet[S->Name]) << S->Name;

  // Saved and loaded again: the same cells, and the same bytes when saved again.
  TBytes Saved = SaveWorkbook(W);
  TWorkbookFixture Again;
  Again.Load(Saved);
  ASSERT_EQ(Again.Sheets.size(), W.Sheets.size());
  for (const TOracleCell& C : Oracle) {
    TXlsCellValue A = W.SheetNamed(C.Sheet)->Cells->CellList().GetValue(C.Row, C.Col);
    TXlsCellValue B = Again.SheetNamed(C.Sheet)->Cells->CellList().GetValue(C.Row, C.Col);
    EXPECT_EQ(A.Value, B.Value) << C.Sheet << " " << C.Row << "," << C.Col;
    EXPECT_EQ(A.XF, B.XF);
    EXPECT_EQ(A.IsFormula, B.IsFormula);
  }
  EXPECT_EQ(SaveWorkbook(Again), Saved);
}

INSTANTIATE_TEST_SUITE_P(Writers, XlsCellFixture, ::testing::ValuesIn(CellFixtures));

// LibreOffice's shared formulas become each cell's own; the array formula
// keeps its ARRAY record; text results came in STRING records.
TEST(XlsCellFixtureLO, SharedAndArrayFormulas) {
  TWorkbookFixture W;
  W.Load(ReadDataFile("cells-lo.biff"));
  TCellList& L = W.SheetNamed("Formulas")->Cells->CellList();
  for (int Row = 0; Row < 4; ++Row) {
    auto* F = dynamic_cast<TFormulaRecord*>(L.Find(Row, 1));
    ASSERT_NE(F, nullptr) << Row;
    std::uint32_t Key;
    EXPECT_FALSE(F->IsExp(Key)) << Row;
    // =A<row>*2+$A$1: the first token names this row's column A.
    TConstBytes T = F->Tokens();
    ASSERT_GE(T.size(), 5u);
    EXPECT_EQ((T[0] & 0x1F) | 0x20, 0x24) << Row;
    EXPECT_EQ(GetWord(T, 1), Row);
    EXPECT_EQ(GetWord(T, 3) & 0xFF, 0);
  }
  TConstBytes A = L.GetArrayData(0, 4);
  EXPECT_EQ(GetWord(A, 0), 0);
  EXPECT_EQ(GetWord(A, 2), 1);
  EXPECT_EQ(A[4], 4);
  EXPECT_EQ(L.GetValue(0, 2).Value, TVariant(u"abc1"));
  EXPECT_TRUE(L.GetValue(0, 2).IsFormula);
}

// The long text of the foundation's workbook: 9,000 characters in an SST
// that goes on in CONTINUE records, through a save and a second load.
TEST(XlsCellFixtureBook, LongSharedStringSurvives) {
  TWorkbookFixture W;
  W.Load(ReadDataFile("book.biff"));
  std::u16string Long;
  for (int i = 0; i < 9000; ++i) Long += static_cast<char16_t>(u'A' + i % 26);
  EXPECT_EQ(W.SheetNamed("Data")->Cells->CellList().GetValue(1, 2).Value, TVariant(Long));
  EXPECT_EQ(W.SheetNamed("Data")->Cells->CellList().GetValue(1, 1).Value, TVariant(u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"));
  TWorkbookFixture Again;
  Again.Load(SaveWorkbook(W));
  EXPECT_EQ(Again.SheetNamed("Data")->Cells->CellList().GetValue(1, 2).Value, TVariant(Long));
}

// Damaged copies of the fixtures through the loaders and writers of cells,
// strings and formulas: clean failures only. What loads holds cells inside
// the sheet's bounds and no more than its bytes could describe, and what
// is saved of it loads again with the same cells.
TEST(XlsCellFixture, SeededMutations) {
  std::vector<TBytes> Originals;
  for (const char* Name : CellFixtures) Originals.push_back(ReadDataFile(std::string(Name) + ".biff"));
  Originals.push_back(ReadDataFile("book.biff"));
  std::mt19937 Random(20240518);
  int Loaded = 0, Saved = 0;
  for (int Round = 0; Round < 300; ++Round) {
    TBytes Bytes = Originals[static_cast<std::size_t>(Round) % Originals.size()];
    MutateBytes(Bytes, Random);
    TWorkbookFixture W;
    try {
      W.Load(Bytes);
    } catch (const ETbrError&) {
      continue;
    }
    ++Loaded;
    std::size_t Cells = 0;
    for (const auto& S : W.Sheets) {
      const TCellList& L = S->Cells->CellList();
      EXPECT_LE(L.Count(), 65536u);
      for (std::size_t r = 0; r < L.Count(); ++r)
        if (const TCellRecordList* Row = L.RowCells(static_cast<int>(r)))
          for (std::size_t i = 0; i < Row->Count(); ++i) {
            EXPECT_EQ(Row->Items(i)->Row(), static_cast<int>(r));
            EXPECT_LT(Row->Items(i)->Column(), 256);
          }
      Cells += CellCount(*S->Cells);
    }
    EXPECT_LE(Cells, Bytes.size() / 2);  // a cell takes 2 bytes at the least (MULBLANK)
    TBytes Stream;
    try {
      for (const auto& S : W.Sheets) {
        TCellList& L = S->Cells->CellList();
        for (std::size_t r = 0; r < L.Count(); ++r)
          if (TCellRecordList* Row = L.RowCells(static_cast<int>(r)))
            for (std::size_t i = 0; i < Row->Count(); ++i) L.GetValue(static_cast<int>(r), Row->Items(i)->Column());
        TSheetInfo Info;
        Info.InsSheet = Info.FormulaSheet = 0;
        S->Cells->InsertRows(1, 2, Info);
        S->Cells->DeleteCols(0, 1, Info);
      }
      Stream = SaveWorkbook(W);
    } catch (const ETbrError&) {
      continue;
    }
    ++Saved;
    TWorkbookFixture Again;
    Again.Load(Stream);
    ASSERT_EQ(Again.Sheets.size(), W.Sheets.size()) << "round " << Round;
    for (std::size_t i = 0; i < W.Sheets.size(); ++i)
      EXPECT_EQ(CellCount(*Again.Sheets[i]->Cells), CellCount(*W.Sheets[i]->Cells)) << "round " << Round;
  }
  // Some damage is refused, some loads and saves.
  EXPECT_LT(Loaded, 300);
  EXPECT_GT(Saved, 0);
}
