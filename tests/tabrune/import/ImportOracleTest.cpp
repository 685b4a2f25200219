// Workbooks the program writes, read by other programs: the empty workbook
// of a new file, and a workbook built through the file interface (values,
// texts, number formats, fonts, merged ranges, formulas with their results)
// saved and read again by this reader, by python3-xlrd and by LibreOffice,
// which computes the formulas again. The other programs' readings are
// recorded by tests/data/make-tabrune-import-fixtures, which asks these tests
// for the workbooks (QB_IMPORT_FIXTURE_OUT=folder); the tests compare what
// they write now with what was recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "ImportTestSupport.h"
#include "UTbrNumberFormat.h"

using namespace tbrtest;

namespace {

// Writes the workbook for the fixture script when it asks.
void HandOver(const std::string& Name, const TBytes& File) {
  const char* Dir = std::getenv("QB_IMPORT_FIXTURE_OUT");
  if (!Dir) return;
  std::ofstream(std::string(Dir) + "/" + Name + ".xls", std::ios::binary)
      .write(reinterpret_cast<const char*>(File.data()), static_cast<std::streamsize>(File.size()));
}

TBytes SavedFile(TExcelFile& File) {
  TMemoryStream Out;
  File.Save("", &Out);
  return Out.Bytes();
}

// ---------------------------------------------------------------- the workbook built

// Bits of TTbrFont::Style.
constexpr std::uint8_t StyleBold = 0x01, StyleItalic = 0x02;

struct TBuiltCell {
  int Sheet, Row, Col;  // 1-based
  TVariant Value;
  const char16_t* Formula;  // nullptr for a value
  const char16_t* Format;   // the number format
  int FontSize20;
  std::uint8_t Style;
};

const TBuiltCell BuiltCells[] = {
    {1, 1, 1, TVariant(std::u16string(u"Item")), nullptr, u"General", 240, StyleBold},
    {1, 1, 2, TVariant(std::u16string(u"Amount")), nullptr, u"General", 240, StyleBold},
    {1, 1, 3, TVariant(std::u16string(u"Share")), nullptr, u"General", 240, StyleBold},
    {1, 2, 1, TVariant(std::u16string(u"caf\u00e9 \u0395\u03bb\u03bb\u03ac\u03b4\u03b1")), nullptr, u"General", 200, 0},
    {1, 2, 2, TVariant(1234.5), nullptr, u"#,##0.00", 200, 0},
    {1, 2, 3, TVariant(0.25), nullptr, u"0%", 200, StyleItalic},
    {1, 3, 1, TVariant(std::u16string(u"second")), nullptr, u"General", 200, 0},
    {1, 3, 2, TVariant(-7.0), nullptr, u"#,##0.00", 200, 0},
    {1, 3, 3, TVariant(0.75), nullptr, u"0%", 200, StyleItalic},
    {1, 4, 1, TVariant(std::u16string(u"Total")), nullptr, u"General", 200, StyleBold},
    {1, 4, 2, TVariant(1227.5), u"=SUM(B2:B3)", u"#,##0.00", 200, StyleBold},
    {1, 4, 3, TVariant(1.0), u"=C2+C3", u"0%", 200, 0},
    {1, 5, 1, TVariant(true), nullptr, u"General", 200, 0},
    {1, 5, 2, TVariant(44561.0), nullptr, u"yyyy-mm-dd", 200, 0},
    {1, 5, 3, TVariant(std::u16string(u"big")), u"=IF(B2>1000,\"big\",\"small\")", u"General", 200, 0},
    {1, 6, 2, TVariant(2469.0), u"=B2*2", u"0", 200, 0},
    {1, 6, 3, TVariant(44.0), u"='Data'!A1+2", u"General", 200, 0},
    {1, 7, 1, TVariant(std::u16string(u"merged across")), nullptr, u"General", 280, 0},
    {2, 1, 1, TVariant(42.0), nullptr, u"General", 200, 0},
    {2, 2, 1, TVariant(std::u16string(u"second sheet")), nullptr, u"General", 200, 0},
};

// Merged ranges: first column, first row, last column, last row (1-based).
const TXlsCellRange BuiltMerges[] = {{1, 7, 3, 8}};

TBytes BuildWorkbook() {
  TImportRig Rig;
  Rig.Import.NewFile(2);
  TExcelFile& F = Rig.File();
  Rig.Import.SetActiveSheet(2);
  F.SetActiveSheetName(u"Data");
  for (const TBuiltCell& C : BuiltCells) {
    Rig.Import.SetActiveSheet(C.Sheet);
    TTbrFormat Format = F.GetFormat(15);
    Format.Format = std::u16string(C.Format) == u"General" ? u"" : C.Format;
    Format.Font.Size20 = C.FontSize20;
    Format.Font.Style = C.Style;
    F.SetCellValueX(C.Row, C.Col, {C.Value, F.AddFormat(Format), false});
    if (C.Formula) F.SetCellFormula(C.Row, C.Col, C.Formula);
  }
  Rig.Import.SetActiveSheet(1);
  for (const TXlsCellRange& M : BuiltMerges)
    Rig.Book().WorkSheets(0).MergeCells(M.Top - 1, M.Left - 1, M.Bottom - 1, M.Right - 1);
  F.SetColumnWidth(1, 20 * 256);
  F.SetRowHeight(7, 600);
  return SavedFile(F);
}

// Our reading of a built cell matches what was built.
void ExpectBuilt(TImportRig& Rig) {
  TExcelFile& F = Rig.File();
  ASSERT_EQ(F.GetSheetCount(), 2);
  Rig.Import.SetActiveSheet(2);
  EXPECT_EQ(F.GetActiveSheetName(), u"Data");
  for (const TBuiltCell& C : BuiltCells) {
    SCOPED_TRACE(std::to_string(C.Sheet) + ":" + std::to_string(C.Row) + "," + std::to_string(C.Col));
    Rig.Import.SetActiveSheet(C.Sheet);
    const TXlsCellValue V = F.GetCellValueX(C.Row, C.Col);
    EXPECT_EQ(V.Value.IsText(), C.Value.IsText());
    if (C.Value.IsText())
      EXPECT_EQ(V.Value.AsText(), C.Value.AsText());
    else
      EXPECT_EQ(V.Value.AsDouble(), C.Value.AsDouble());
    EXPECT_EQ(V.IsFormula, C.Formula != nullptr);
    if (C.Formula) {
      EXPECT_EQ(F.GetCellFormula(C.Row, C.Col), C.Formula);
    }
    const TTbrFormat Format = Rig.Import.GetCellFormat(C.Row, C.Col);
    EXPECT_EQ(Format.Format, std::u16string(C.Format) == u"General" ? u"" : C.Format);
    EXPECT_EQ(Format.Font.Size20, C.FontSize20);
    EXPECT_EQ(Format.Font.Style, C.Style);
  }
  Rig.Import.SetActiveSheet(1);
  for (const TXlsCellRange& M : BuiltMerges) EXPECT_EQ(F.GetCellMergedBounds(M.Bottom, M.Right), M);
  EXPECT_EQ(F.GetColumnWidth(1), 20 * 256);
  EXPECT_EQ(F.GetRowHeight(7), 600);
}

std::string ReadTextFile(const std::string& Name) {
  std::ifstream F(std::string(QB_TEST_DATA) + "/tabrune/" + Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), {});
}

// LibreOffice's CSV export, part by part ("values Sheet", "formulas Sheet").
std::map<std::string, std::vector<std::vector<std::string>>> ReadLibreOfficeCsv(const std::string& Name) {
  std::map<std::string, std::vector<std::vector<std::string>>> Parts;
  std::istringstream In(ReadTextFile(Name));
  std::string Line, Part;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.rfind("# ", 0) == 0) {
      Part = Line.substr(2);
      if (Part.size() > 4 && Part.compare(Part.size() - 4, 4, ".csv") == 0) Part.resize(Part.size() - 4);
      Parts[Part];
      continue;
    }
    // Fields as LibreOffice writes them: quoted when they hold a comma or a quote.
    std::vector<std::string> Fields(1);
    bool Quoted = false;
    for (std::size_t i = 0; i < Line.size(); ++i) {
      const char C = Line[i];
      if (Quoted) {
        if (C == '"' && i + 1 < Line.size() && Line[i + 1] == '"') {
          Fields.back() += '"';
          ++i;
        } else if (C == '"') {
          Quoted = false;
        } else {
          Fields.back() += C;
        }
      } else if (C == '"') {
        Quoted = true;
      } else if (C == ',') {
        Fields.emplace_back();
      } else {
        Fields.back() += C;
      }
    }
    Parts[Part].push_back(Fields);
  }
  return Parts;
}

std::string Field(const std::vector<std::vector<std::string>>& Rows, int Row, int Col) {
  if (Row < 1 || Row > static_cast<int>(Rows.size())) return {};
  const auto& R = Rows[static_cast<std::size_t>(Row - 1)];
  return Col >= 1 && Col <= static_cast<int>(R.size()) ? R[static_cast<std::size_t>(Col - 1)] : std::string();
}

// ---------------------------------------------------------------- tests

TEST(ImportOracle, TheEmptyWorkbookOpensInOtherPrograms) {
  TImportRig Rig;
  Rig.Import.NewFile(1);
  const TBytes File = SavedFile(Rig.File());
  HandOver("empty-sheet", File);
  // What was recorded is what is written now.
  const TBytes Recorded = ReadDataFile("import/empty-sheet.xls");
  ASSERT_FALSE(Recorded.empty());
  EXPECT_EQ(WorkbookStreamOf(Recorded), WorkbookStreamOf(File));
  // python3-xlrd: one empty sheet, "Sheet".
  const auto Book = ReadListingFile("import/empty-sheet.book");
  ASSERT_EQ(Book.size(), 1u);
  EXPECT_EQ(Book[0], (std::vector<std::string>{"sheet", "0", "Sheet", "0", "0"}));
  // LibreOffice opened it and wrote its one sheet.
  const auto Lo = ReadLibreOfficeCsv("import/empty-sheet.lo.csv");
  EXPECT_EQ(Lo.size(), 2u);
  EXPECT_TRUE(Lo.count("values Sheet"));
  // And this reader, from the file.
  TImportRig Again;
  Again.Open(File);
  EXPECT_EQ(Again.Import.GetSheetCount(), 1);
  EXPECT_EQ(Again.Import.GetMaxRow(), 0);
}

TEST(ImportOracle, ABuiltWorkbookReadsTheSameEverywhere) {
  const TBytes File = BuildWorkbook();
  HandOver("built", File);
  // This reader.
  {
    TImportRig Rig;
    Rig.Open(File);
    ExpectBuilt(Rig);
  }
  // What was recorded is what is written now.
  const TBytes Recorded = ReadDataFile("import/built.xls");
  ASSERT_FALSE(Recorded.empty());
  EXPECT_EQ(WorkbookStreamOf(Recorded), WorkbookStreamOf(File));

  // python3-xlrd.
  std::map<std::tuple<int, int, int>, std::vector<std::string>> Xlrd;
  std::vector<std::vector<std::string>> Merges;
  for (const auto& L : ReadListingFile("import/built.book")) {
    if (L[0] == "cell") Xlrd[{std::stoi(L[1]) + 1, std::stoi(L[2]) + 1, std::stoi(L[3]) + 1}] = L;
    if (L[0] == "merge") Merges.push_back(L);
    if (L[0] == "sheet") {
      EXPECT_EQ(L[2], L[1] == "0" ? "Sheet" : "Data");
    }
  }
  for (const TBuiltCell& C : BuiltCells) {
    SCOPED_TRACE(std::to_string(C.Sheet) + ":" + std::to_string(C.Row) + "," + std::to_string(C.Col));
    const auto It = Xlrd.find({C.Sheet, C.Row, C.Col});
    ASSERT_NE(It, Xlrd.end());
    const std::vector<std::string>& L = It->second;
    const std::string Value = Unescape(L[5]);
    if (C.Value.IsText()) {
      EXPECT_EQ(L[4], "1");
      EXPECT_EQ(Value, WideToUtf8(C.Value.AsText()));
    } else if (C.Value.IsBoolean()) {
      EXPECT_EQ(L[4], "4");
      EXPECT_EQ(Value, C.Value.AsBoolean() ? "1" : "0");
    } else {
      EXPECT_EQ(L[4], std::u16string(C.Format) == u"yyyy-mm-dd" ? "3" : "2");
      EXPECT_EQ(std::stod(Value), C.Value.AsDouble());
    }
    EXPECT_EQ(Unescape(L[6]), WideToUtf8(C.Format));
    EXPECT_EQ(std::stoi(L[7]), C.FontSize20);
    EXPECT_EQ(L[8] == "1", (C.Style & StyleBold) != 0);
    EXPECT_EQ(L[9] == "1", (C.Style & StyleItalic) != 0);
  }
  EXPECT_EQ(Xlrd.size(), std::size(BuiltCells));
  ASSERT_EQ(Merges.size(), 1u);
  EXPECT_EQ(Merges[0], (std::vector<std::string>{"merge", "0", "6", "8", "0", "3"}));

  // LibreOffice, which computed the formulas again: their results are the
  // values stored with them, and it reads the formulas as written.
  const auto Lo = ReadLibreOfficeCsv("import/built.lo.csv");
  // (It writes a Boolean as 1, a percentage with its sign, a date as a date,
  // and a reference to another sheet in its own way.)
  const auto& Values = Lo.at("values Sheet");
  const auto& Formulas = Lo.at("formulas Sheet");
  EXPECT_EQ(Field(Lo.at("values Data"), 1, 1), "42");
  EXPECT_EQ(Field(Lo.at("values Data"), 2, 1), "second sheet");
  for (const TBuiltCell& C : BuiltCells) {
    if (C.Sheet != 1) continue;
    SCOPED_TRACE(std::to_string(C.Row) + "," + std::to_string(C.Col));
    const std::string Shown = Field(Values, C.Row, C.Col);
    if (C.Value.IsText()) {
      EXPECT_EQ(Shown, WideToUtf8(C.Value.AsText()));
    } else if (C.Value.IsBoolean()) {
      EXPECT_EQ(Shown, C.Value.AsBoolean() ? "1" : "0");
    } else if (std::u16string(C.Format) == u"yyyy-mm-dd") {
      EXPECT_EQ(Shown, "2021-12-31");
    } else {
      ASSERT_FALSE(Shown.empty());
      const bool Percent = Shown.back() == '%';
      EXPECT_DOUBLE_EQ(std::stod(Shown) / (Percent ? 100 : 1), C.Value.AsDouble());
    }
    if (C.Formula) {
      std::string Expected = WideToUtf8(C.Formula);
      if (Expected == "='Data'!A1+2") Expected = "=$Data.A1+2";
      EXPECT_EQ(Field(Formulas, C.Row, C.Col), Expected);
    }
  }
  EXPECT_EQ(Field(Values, 7, 1), "merged across");
}

}  // namespace
