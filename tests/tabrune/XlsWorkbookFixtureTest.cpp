// Every workbook among the spreadsheet fixtures, loaded whole, against what
// python3-xlrd reads from it (tests/data/make-tabrune-workbook-fixtures):
// sheet names and kinds, cells, sizes, column widths, row heights and
// merged ranges. Then the same workbooks saved and loaded again.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "TbrWorkbookFixture.h"
#include "UExcelAdapter.h"
#include "UTbrMessages.h"

using namespace tbrtest;

namespace {

// Name has no extension: LoadFixture adds ".xls" or ".biff" according to CompoundFile, and
// CompareWithOracle reads the listing Name + ".book".
struct TFixtureFile {
  const char* Name;
  bool CompoundFile;  // an .xls, else a "Workbook" stream (.biff)
};

// gtest calls this overload to print a parameter, so failing instances show the fixture's name.
void PrintTo(const TFixtureFile& F, std::ostream* Out) { *Out << F.Name; }

// Each entry becomes one instance of both parameterized tests below: eleven bare streams and two
// compound files.
const TFixtureFile Fixtures[] = {
    {"book", false},         {"cells-lo", false},      {"cells-wexcel", false},       {"cells-xlwt", false},
    {"drawings-lo", false},  {"drawings-we", false},   {"formats", false},            {"formats1904", false},
    {"formulas-lo", false},  {"formulas-writeexcel", false}, {"formulas-xlwt", false}, {"book-charts", true},
    {"book-lo", true},
};

// A compound file is opened by path with no stream, and the streams other than the workbook go
// into a local list that is dropped. A ".biff" fixture is read into a memory stream and loaded
// directly.
void LoadFixture(const TFixtureFile& F, TWorkbook& Book) {
  if (F.CompoundFile) {
    TXlsStorageList Others;
    OpenWorkbook(std::string(QB_TEST_DATA) + "/tabrune/" + F.Name + ".xls", nullptr, Book, Others);
  } else {
    auto S = StreamOf(ReadDataFile(std::string(F.Name) + ".biff"));
    Book.LoadFromStream(*S);
  }
}

// ErrorCodeText may return null. Falling back to "?" keeps the comparison running, and the
// mismatch is reported instead of a null pointer becoming a std::string.
const char* ErrorTextOf(int Code) { return ErrorCodeText(Code) ? ErrorCodeText(Code) : "?"; }

// Our cells of a worksheet as the oracle writes them: type and value.
std::map<std::pair<int, int>, std::pair<int, std::string>> OurCells(TWorkSheet& Sheet) {
  std::map<std::pair<int, int>, std::pair<int, std::string>> Out;
  const TCellList& List = Sheet.Cells().CellList();
  for (std::size_t r = 0; r < List.Count(); ++r) {
    const TCellRecordList* Row = List.RowCells(static_cast<int>(r));
    if (!Row) continue;
    for (std::size_t i = 0; i < Row->Count(); ++i) {
      const TCellRecord& C = *Row->Items(i);
      // The numbers follow the oracle's type codes: 6 empty, 4 boolean, 1 text, and 2 for
      // everything else. Only the positions of these entries are compared later, against Expected.
      const TVariant V = C.GetValue();
      std::pair<int, std::string> E;
      if (V.IsEmpty())
        E = {6, ""};
      else if (V.Type() == TVarType::Boolean)
        E = {4, V.AsBoolean() ? "1" : "0"};
      else if (V.IsText())
        E = {1, WideToUtf8(V.AsText())};
      else
        E = {2, ""};
      // The key is (row, column). A second cell at the same place would overwrite the first.
      Out[{C.Row(), C.Column()}] = E;
    }
  }
  return Out;
}

class WorkbookFixture : public testing::TestWithParam<TFixtureFile> {};

// Each listing line is a kind in L[0] and a sheet position in L[1]. Every line is checked against
// Book, which also gathers the expected cells and merges. After that, the reverse check looks for
// cells and merges that Book holds but the oracle lacks.
void CompareWithOracle(TWorkbook& Book, const std::string& Name) {
  const auto Lines = ReadListingFile(Name + ".book");
  ASSERT_FALSE(Lines.empty()) << Name;
  int Sheets = 0;
  // Each tuple is (sheet, top, bottom, left, right), with bottom and right inclusive, as
  // GetMergedCell gives them.
  std::set<std::tuple<int, int, int, int, int>> OracleMerges;
  std::map<int, std::map<std::pair<int, int>, std::pair<int, std::string>>> Expected;
  for (const auto& L : Lines) {
    const std::string& Kind = L[0];
    const int Pos = std::stoi(L[1]);
    // Every failure inside this iteration names the fixture and the listing line that led to it.
    SCOPED_TRACE(Name + ": " + Kind + " " + L[1] + " " + (L.size() > 2 ? L[2] : ""));
    if (Kind == "sheet") {
      ++Sheets;
      // An ASSERT here returns from the whole comparison, so a bad position never reaches
      // WorkSheets below.
      ASSERT_LT(Pos, Book.SheetCount());
      EXPECT_EQ(Book.IsWorkSheet(Pos), L[2] == "worksheet");
      if (L[2] != "worksheet") continue;
      EXPECT_EQ(WideToUtf8(Book.Globals().SheetName(Pos)), Unescape(L[3]));
      // Sizes: the last row and column that hold a cell or a merged range.
      TWorkSheet& S = Book.WorkSheets(Pos);
      // The sizes are one past the last index used. For example, a cell at (4,2) and a merge
      // ending at (6,1) give 7 rows and 3 columns.
      int Rows = 0, Cols = 0;
      for (const auto& [At, Cell] : OurCells(S)) {
        Rows = std::max(Rows, At.first + 1);
        Cols = std::max(Cols, At.second + 1);
      }
      for (std::size_t m = 0; m < S.MergedCount(); ++m) {
        const TXlsCellRange R = S.GetMergedCell(static_cast<int>(m));
        Rows = std::max(Rows, R.Bottom + 1);
        Cols = std::max(Cols, R.Right + 1);
      }
      EXPECT_EQ(Rows, std::stoi(L[4]));
      EXPECT_EQ(Cols, std::stoi(L[5]));
      // Every row that holds cells has a ROW record whose columns take them in.
      EXPECT_GE(S.MaxCol(), Cols);
      EXPECT_GE(S.MaxRow(), Rows > 0 ? Rows : 0);
    } else if (Kind == "cell") {
      const int Row = std::stoi(L[2]), Col = std::stoi(L[3]), Type = std::stoi(L[4]);
      const std::string Value = L.size() > 5 ? Unescape(L[5]) : "";
      // The position is recorded before the lookup, so the reverse check below accepts it.
      auto& Cell = Expected[Pos][{Row, Col}];
      TWorkSheet& S = Book.WorkSheets(Pos);
      const TCellRecord* Ours = S.Cells().CellList().Find(Row, Col);
      ASSERT_NE(Ours, nullptr) << Row << "," << Col;
      const TVariant V = Ours->GetValue();
      // Types 2 and 3 are both read as a double and compared exactly. Type 5 carries an error
      // code, which is compared as the text ErrorCodeText gives for it.
      switch (Type) {
        case 1:
          EXPECT_EQ(WideToUtf8(V.AsText()), Value);
          Cell = {1, Value};
          break;
        case 2:
        case 3:
          ASSERT_TRUE(V.IsNumber() || V.Type() == TVarType::Date) << Row << "," << Col;
          EXPECT_EQ(V.AsDouble(), std::stod(Value)) << Row << "," << Col;
          Cell = {2, ""};
          break;
        case 4:
          ASSERT_EQ(V.Type(), TVarType::Boolean);
          EXPECT_EQ(V.AsBoolean(), Value == "1");
          Cell = {4, Value};
          break;
        case 5:
          EXPECT_EQ(WideToUtf8(V.AsText()), ErrorTextOf(std::stoi(Value)));
          Cell = {1, ErrorTextOf(std::stoi(Value))};
          break;
        case 6:
          EXPECT_TRUE(V.IsEmpty());
          Cell = {6, ""};
          break;
      }
    } else if (Kind == "merge") {
      // The listing's third and fifth fields are one past the merge's last row and column.
      // Subtracting 1 makes them inclusive: "merge 0 2 4 0 3" becomes rows 2-3, columns 0-2.
      OracleMerges.insert({Pos, std::stoi(L[2]), std::stoi(L[3]) - 1, std::stoi(L[4]), std::stoi(L[5]) - 1});
    } else if (Kind == "colwidth") {
      TWorkSheet& S = Book.WorkSheets(Pos);
      // The range's upper end is clamped to MaxColIndex. L[4] is the width and L[5] is "1" when
      // the columns are hidden.
      for (int c = std::stoi(L[2]); c <= std::min(std::stoi(L[3]), MaxColIndex); ++c) {
        EXPECT_EQ(S.GetColWidth(c), std::stoi(L[4])) << c;
        EXPECT_EQ(S.GetColHidden(c), L[5] == "1") << c;
      }
    } else if (Kind == "rowheight") {
      TWorkSheet& S = Book.WorkSheets(Pos);
      EXPECT_EQ(S.GetRowHeight(std::stoi(L[2])), std::stoi(L[3]));
      EXPECT_EQ(S.GetRowHidden(std::stoi(L[2])), L[4] == "1");
    } else if (Kind == "defrowheight") {
      EXPECT_EQ(Book.WorkSheets(Pos).DefRowHeight(), std::stoi(L[2]));
    }
  }
  // The sheet count must equal the number of "sheet" lines.
  EXPECT_EQ(Sheets, Book.SheetCount());
  // Nothing more than the oracle holds.
  std::set<std::tuple<int, int, int, int, int>> OurMerges;
  for (int s = 0; s < Book.SheetCount(); ++s) {
    if (!Book.IsWorkSheet(s)) continue;
    TWorkSheet& S = Book.WorkSheets(s);
    for (std::size_t m = 0; m < S.MergedCount(); ++m) {
      const TXlsCellRange R = S.GetMergedCell(static_cast<int>(m));
      OurMerges.insert({s, R.Top, R.Bottom, R.Left, R.Right});
    }
    for (const auto& [At, Cell] : OurCells(S))
      EXPECT_TRUE(Expected[s].count(At)) << Name << ": sheet " << s << " has a cell at " << At.first << ","
                                         << At.second << " the oracle lacks";
  }
  // The merges are compared as sets, so their order does not matter and duplicate entries
  // collapse.
  EXPECT_EQ(OurMerges, OracleMerges) << Name;
}

}  // namespace

TEST_P(WorkbookFixture, OpensAsTheOracleReadsIt) {
  TWorkbook Book;
  LoadFixture(GetParam(), Book);
  ASSERT_TRUE(Book.Loaded());
  CompareWithOracle(Book, GetParam().Name);
}

// The saved stream is loaded again and compared with the same oracle. A second save from that load
// must then give the same bytes as the first.
TEST_P(WorkbookFixture, SavedAndLoadedAgainReadsTheSame) {
  TWorkbook Book;
  LoadFixture(GetParam(), Book);
  TMemoryStream Saved;
  Book.SaveToStream(Saved);
  TWorkbook Again;
  Again.LoadFromStream(Saved);
  CompareWithOracle(Again, GetParam().Name);
  // A second save writes the same bytes.
  TMemoryStream Twice;
  Again.SaveToStream(Twice);
  EXPECT_EQ(Twice.Bytes(), Saved.Bytes());
}

// gtest test names take only letters, digits and underscores, so "cells-lo" becomes "cells_lo".
INSTANTIATE_TEST_SUITE_P(Fixtures, WorkbookFixture, testing::ValuesIn(Fixtures),
                         [](const testing::TestParamInfo<TFixtureFile>& I) {
                           std::string N = I.param.Name;
                           for (char& C : N)
                             if (C == '-') C = '_';
                           return N;
                         });
