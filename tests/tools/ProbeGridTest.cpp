// qb-probe grid: the listing of what the preview's grid draws of each cell,
// and the pictures of its first screen.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "ProbeRun.h"

using namespace probetest;

namespace {

const std::string GridHeader = "sheet\tcell\ttext\tfill\tcolour\theight\tdrawn";

std::string Tabrune(const std::string& Name) { return qbtest::DataPath("tabrune/" + Name); }

bool IsColour(const std::string& F) {
  return F.size() == 7 && F[0] == '#' && std::all_of(F.begin() + 1, F.end(), [](char C) {
           return std::isdigit(static_cast<unsigned char>(C)) || (C >= 'A' && C <= 'F');
         });
}

// A number written as the listing and the grid write numbers ("1187.528",
// "-1.02E9", "1.5E-7"; no "E+").
bool ReadNumber(const std::string& Text, double& Value) {
  if (Text.empty() || Text.find_first_not_of("0123456789.-E") != std::string::npos) return false;
  char* End = nullptr;
  Value = std::strtod(Text.c_str(), &End);
  return End == Text.c_str() + Text.size();
}

// Drawn is the number Text rounded to the last digit Drawn shows (in long
// double: the largest double rounds to "2E308").
bool RoundsTo(const std::string& Text, const std::string& Drawn) {
  double Checked;
  if (!ReadNumber(Text, Checked) || !ReadNumber(Drawn, Checked)) return false;
  const long double Whole = std::strtold(Text.c_str(), nullptr), Shown = std::strtold(Drawn.c_str(), nullptr);
  const std::size_t E = Drawn.find('E');
  const std::string Mantissa = Drawn.substr(0, E);
  const std::size_t Point = Mantissa.find('.');
  const int Places = Point == std::string::npos ? 0 : static_cast<int>(Mantissa.size() - Point - 1);
  const int Exponent = E == std::string::npos ? 0 : std::atoi(Drawn.c_str() + E + 1);
  const long double Unit = std::pow(10.0L, Exponent - Places);
  return std::fabs(Whole - Shown) <= Unit / 2 * (1 + 1e-9L);
}

// The listing's lines by sheet and cell name ("Rows\tA1").
std::map<std::string, std::vector<std::string>> ListedCells(const std::string& Out) {
  std::map<std::string, std::vector<std::string>> ByCell;
  for (const std::string& Line : Lines(Out)) {
    auto F = Fields(Line);
    if (F.size() == 7 && Line != GridHeader) ByCell[F[0] + '\t' + F[1]] = std::move(F);
  }
  return ByCell;
}

// The lines of a record beside a fixture that begin with Kind, as fields.
std::vector<std::vector<std::string>> RecordLines(const std::string& Name, const std::string& Kind) {
  std::vector<std::vector<std::string>> Out;
  std::stringstream S(ReadBytes(Tabrune(Name)));
  for (std::string Line; std::getline(S, Line);)
    if (Line.rfind(Kind + '\t', 0) == 0) Out.push_back(Fields(Line));
  return Out;
}

}  // namespace

// grid-colours.xls (python3-xlwt): fills, text colours and row heights of
// system colour indices, as the grid draws them.
TEST(ProbeGrid, ListsWhatTheGridDraws) {
  qbtest::TTempDir Dir;
  const TRun R = RunProbe(Dir, {"grid", Tabrune("grid-colours.xls")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  const auto L = Lines(R.Out);
  ASSERT_FALSE(L.empty());
  EXPECT_EQ(L[0], GridHeader);
  for (const char* Line : {"Colours\tA1\tsolid 65\t#FFFFFF\t#000000\t17\tsolid 65",
                           "Colours\tA2\tsolid 64\t#000000\t#FF0000\t19\tsolid 64",
                           "Colours\tA3\tsolid 7F\t#000000\t#FF0000\t17\tsolid 7F",
                           "Colours\tA4\tsolid yellow\t#FFFF00\t#000000\t40\tsolid yellow",
                           "Colours\tA5\t25% 65 on 64\t#404040\t#FF0000\t17\t25% 65 on 64",
                           "Colours\tB2\tfont 65\t#0000FF\t#FFFFFF\t19\tfont 65",
                           "Colours\tB3\tfont 7FFF\t#0000FF\t#000000\t17\tfont 7FFF",
                           "Colours\tD1\t\t#0000FF\t#000000\t17\t"})
    EXPECT_TRUE(Has(L, Line)) << Line;
  // Empty cells that are not filled are not listed.
  EXPECT_EQ(R.Out.find("Colours\tC1\t"), std::string::npos);
}

// general-fit.xls (python3-xlwt, Arial 10, see
// make-tabrune-general-fit-fixtures): numbers without a format in columns
// too narrow for their whole text are drawn rounded to the cell, in fixed
// or scientific notation, as spreadsheet programs show them; "#" marks only
// where not even the shortest form fits, or for a number with a format. The
// listing's text keeps the whole number, as python3-xlrd reads it.
TEST(ProbeGrid, RoundsNumbersWithoutAFormatToTheirCells) {
  qbtest::TTempDir Dir;
  const TRun R = RunProbe(Dir, {"grid", Tabrune("general-fit.xls")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  const auto Listed = ListedCells(R.Out);
  std::map<std::string, double> Values;  // what python3-xlrd read
  std::ifstream Record(Tabrune("general-fit.xls.xlrd"));
  for (std::string Line; std::getline(Record, Line);) {
    const auto F = Fields(Line);
    if (F.size() == 8 && F[0] == "cell") Values[F[1] + '\t' + F[2]] = std::stod(F[4]);
  }
  ASSERT_EQ(Values.size(), 45u);
  // Columns A..H are 81, 29, 64, 94, 64, 64, 40 and 50 pixels wide.
  const std::pair<const char*, const char*> Drawn[] = {
      {"General\tA1", "0.20001"},     {"General\tB1", "3.5"},        {"General\tC1", "1187.528"},
      {"General\tD1", "102102102.1"}, {"General\tE1", "1.021E9"},    {"General\tF1", "0.000463"},
      {"General\tG1", "1.2E5"},       {"General\tH1", "0.5"},        {"General\tA2", "-0.20001"},
      {"General\tB2", "-3.5"},        {"General\tC2", "-1187.528"},  {"General\tD2", "-102102102.1"},
      {"General\tE2", "-1.021E9"},    {"General\tF2", "-0.000463"},  {"General\tG2", "-1E5"},
      {"General\tH2", "99.99"},       {"General\tA3", "1.234568E-5"}, {"General\tB3", "10"},
      {"General\tC3", "1.235E11"},    {"General\tD3", "123456789012"}, {"General\tE3", "1.5E-7"},
      {"General\tF3", "1.235E20"},    {"General\tG3", "1E5"},        {"General\tH3", "1234.6"},
      {"General\tA4", "0.00001234"},  {"General\tB4", "0"},          {"General\tC4", "1.234E-5"},
      {"General\tD4", "1E-10"},       {"General\tE4", "12345679"},   {"General\tF4", "0.1234"},
      {"General\tG4", "1E15"},        {"General\tH4", "123457"},     {"General\tA5", "2.5E-12"},
      {"General\tB5", "1"},           {"General\tC5", "0.999999"},   {"General\tD5", "9999999999.9"},
      {"General\tE5", "99.5"},        {"General\tF5", "9.8765E8"},   {"General\tG5", "0.045"},
      {"General\tH5", "5E-5"},
      {"General\tF6", "0.000463"},    // a fraction format the grid does not apply: as General
      {"General\tG6", "12345"},       // fits only without the padding: whole, not "1.2E4"
      {"General\tB7", "###"},         // a number format: never rounded
      {"General\tC7", "########"},    // a date
      {"Hidden\tA1", "3.5"},
  };
  for (const auto& [Cell, Text] : Drawn) {
    const auto It = Listed.find(Cell);
    ASSERT_NE(It, Listed.end()) << Cell;
    EXPECT_EQ(It->second[6], Text) << Cell;
    if (It->first != "General\tC7" && It->first != "General\tB7") {
      double Whole = 0;
      EXPECT_TRUE(ReadNumber(It->second[2], Whole)) << Cell << ": " << It->second[2];
      EXPECT_NEAR(Whole, Values.at(Cell), std::fabs(Values.at(Cell)) * 1e-14) << Cell;
    }
  }
}

// general-exponent.xls (python3-xlwt, Arial 10, see
// make-tabrune-general-fit-fixtures). Sheet "Exponents": numbers whose plain
// text has an exponent, and their neighbours, in a column of 180 pixels
// (A) and one of 44 (B): the wide one draws the whole text, the narrow one
// the same style rounded ("2E15", "-2E-7"), never "E+15" or "E-07".
// Sheet "Rounding", a column 1,180 units wide: 0.0052, 0.00799695810565049
// and 0.00523897058822306 are all drawn "0.01", as LibreOffice draws them.
TEST(ProbeGrid, WritesExponentsInOneStyleAndRoundsSmallNumbersToTheirCells) {
  qbtest::TTempDir Dir;
  const TRun R = RunProbe(Dir, {"grid", Tabrune("general-exponent.xls")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  const auto Listed = ListedCells(R.Out);
  // An exponent is "E", a minus sign for a negative one, and its digits
  // without leading zeros.
  auto OneStyle = [](const std::string& Text) {
    const std::size_t E = Text.find('E');
    if (E == std::string::npos) return true;
    const std::size_t Digits = E + 1 + (Text.compare(E + 1, 1, "-") == 0 ? 1 : 0);
    return Digits < Text.size() && Text[Digits] != '0' &&
           Text.find_first_not_of("0123456789", Digits) == std::string::npos;
  };
  for (int Row = 1; Row <= 17; ++Row) {
    const std::string Row_ = std::to_string(Row);
    const auto Wide = Listed.find("Exponents\tA" + Row_), Narrow = Listed.find("Exponents\tB" + Row_);
    ASSERT_NE(Wide, Listed.end()) << Row;
    ASSERT_NE(Narrow, Listed.end()) << Row;
    EXPECT_EQ(Wide->second[6], Wide->second[2]) << Row;  // whole
    EXPECT_EQ(Narrow->second[2], Wide->second[2]) << Row;
    for (const std::string& Text : {Wide->second[2], Narrow->second[6]}) EXPECT_TRUE(OneStyle(Text)) << Text;
  }
  const std::pair<const char*, const char*> Drawn[] = {
      {"Exponents\tA1", "1.5E15"},  {"Exponents\tB1", "2E15"},   {"Exponents\tB2", "-2E15"},
      {"Exponents\tB3", "1E308"},   {"Exponents\tB4", "-1E308"}, {"Exponents\tA5", "1.5E-7"},
      {"Exponents\tB5", "1.5E-7"},  {"Exponents\tB6", "-2E-7"},  {"Exponents\tA7", "9.99999E99"},
      {"Exponents\tB7", "1E100"},   {"Exponents\tB8", "######"}, {"Exponents\tB10", "1E15"},
      {"Exponents\tB12", "1E9"},    {"Exponents\tB14", "1E-5"},  {"Exponents\tB16", "2E308"},
      {"Rounding\tA1", "0.01"},     {"Rounding\tA2", "0.01"},    {"Rounding\tA3", "0.01"},
      {"Rounding\tA4", "0"},        {"Rounding\tA5", "0"},       {"Rounding\tA6", "0.01"},
      {"Rounding\tA7", "0.05"},     {"Rounding\tA8", "5E-4"},    {"Rounding\tA9", "0.96"},
  };
  for (const auto& [Cell, Text] : Drawn) {
    const auto It = Listed.find(Cell);
    ASSERT_NE(It, Listed.end()) << Cell;
    EXPECT_EQ(It->second[6], Text) << Cell;
  }
  // The three small numbers as LibreOffice draws them.
  int Compared = 0;
  for (const auto& F : RecordLines("general-exponent.lo", "Rounding")) {
    if (F.size() != 3 || (F[1] != "A1" && F[1] != "A2" && F[1] != "A3")) continue;
    EXPECT_EQ(Listed.at("Rounding\t" + F[1])[6], F[2]) << F[1];
    ++Compared;
  }
  EXPECT_EQ(Compared, 3);
}

TEST(ProbeGrid, WritesTheFirstScreenOfEachTab) {
  qbtest::TTempDir Dir;
  const std::string Pictures = Dir.File("screens");
  const TRun R = RunProbe(Dir, {"grid", Tabrune("book-lo.xls"), "--png", Pictures});
  ASSERT_EQ(R.Status, 0) << R.Err;
  for (const char* Name : {"1.png", "2.png"}) {
    const QImage Image(QString::fromStdString(Pictures + "/" + Name));
    ASSERT_FALSE(Image.isNull()) << Name;
    EXPECT_EQ(Image.size(), QSize(1280, 800)) << Name;
  }
  EXPECT_FALSE(std::filesystem::exists(Pictures + "/3.png"));
}

// What cannot be read fails as it does for sheet, with the same words.
TEST(ProbeGrid, FailsAsSheetDoes) {
  qbtest::TTempDir Dir;
  const std::string Text = Dir.File("plain.txt");
  std::ofstream(Text) << "a;b\n1;2\n";
  const TFailureCase Cases[] = {
      {{"grid", Text}, 1, "qb-probe grid: "},
      {{"grid", Dir.File("missing.xls")}, 1, "missing.xls"},
      {{"grid"}, 2, "expected 1 argument"},
      {{"grid", "--raw", Text}, 2, "unknown option --raw"},
  };
  ExpectFailures(Dir, Cases);
}

// Every workbook among the fixtures: grid and sheet end alike (exit status,
// what is said on stderr), and every cell that sheet lists with a text is
// listed by grid with the same text. The text drawn is the text, "#" marks
// in place of a number too wide for its cell, or a number without a format
// rounded to its cell.
TEST(ProbeGrid, AgreesWithSheetOverTheWorkbookFixtures) {
  qbtest::TTempDir Dir;
  std::vector<std::string> Files;
  for (const std::string Folder : {"tabrune", "preview"})
    for (const auto& E : std::filesystem::recursive_directory_iterator(qbtest::DataPath(Folder))) {
      const std::string Path = E.path().string(), Ext = E.path().extension().string();
      if (Ext == ".xls") {
        Files.push_back(Path);
      } else if (Ext == ".biff") {
        const std::string Book = Dir.File(E.path().stem().string() + "-biff.xls");
        WriteWorkbookFile(Book, ReadBytes(Path));
        Files.push_back(Book);
      }
    }
  ASSERT_GT(Files.size(), 40u);
  int Listed = 0, Compared = 0;
  for (const std::string& File : Files) {
    const TRun Sheet = RunProbe(Dir, {"sheet", File});
    const TRun Grid = RunProbe(Dir, {"grid", File});
    EXPECT_EQ(Grid.Status, Sheet.Status) << File;
    std::string SheetErr = Sheet.Err;
    for (std::size_t P; (P = SheetErr.find("qb-probe sheet:")) != std::string::npos;)
      SheetErr.replace(P, 15, "qb-probe grid:");
    EXPECT_EQ(Grid.Err, SheetErr) << File;
    if (Sheet.Status != 0) continue;
    ++Listed;
    const auto GridLines = Lines(Grid.Out);
    ASSERT_FALSE(GridLines.empty()) << File;
    EXPECT_EQ(GridLines[0], GridHeader) << File;
    std::map<std::string, std::vector<std::string>> ByCell;
    for (std::size_t i = 1; i < GridLines.size(); ++i) {
      auto F = Fields(GridLines[i]);
      ASSERT_EQ(F.size(), 7u) << File << ": " << GridLines[i];
      EXPECT_TRUE(F[3] == "-" || IsColour(F[3])) << File << ": " << GridLines[i];
      EXPECT_TRUE(IsColour(F[4])) << File << ": " << GridLines[i];
      EXPECT_GE(std::stoi(F[5]), 0) << File << ": " << GridLines[i];
      EXPECT_LE(std::stoi(F[5]), 545) << File << ": " << GridLines[i] << " (409 pt)";
      const bool Marks = !F[6].empty() && F[6].find_first_not_of('#') == std::string::npos;
      EXPECT_TRUE(F[6] == F[2] || F[6].empty() || Marks || RoundsTo(F[2], F[6])) << File << ": " << GridLines[i];
      ByCell[F[0] + '\t' + F[1]] = std::move(F);
    }
    for (const std::string& Line : Lines(Sheet.Out)) {
      const auto F = Fields(Line);
      if (F.size() != 5 || F[1] == "merge" || F[1] == "note" || F[1] == "link" || F[1] == "picture") continue;
      const auto It = ByCell.find(F[0] + '\t' + F[1]);
      if (F[3].empty() && It == ByCell.end()) continue;  // an empty text: nothing to draw
      ASSERT_NE(It, ByCell.end()) << File << ": " << Line;
      EXPECT_EQ(It->second[2], F[3]) << File << ": " << Line;
      ++Compared;
    }
  }
  EXPECT_GT(Listed, 30);
  EXPECT_GT(Compared, 2000);
}

// A sheet may give only some of its rows a ROW record. The listing reads a
// row without one once and repeats it; rows holding cells get their record
// when the sheet loads, so none of them is taken for such a bare row: with
// every ROW record of a workbook made into a record of no meaning (same
// length, so every offset stays), grid lists every cell with the text sheet
// gives it in the workbook as made.
TEST(ProbeGrid, RowsWithoutTheirRowRecordsListTheirCells) {
  qbtest::TTempDir Dir;
  for (const char* Name : {"cells-xlwt.biff", "book.biff"}) {
    const std::string Stream = ReadBytes(Tabrune(Name));
    std::string Bare = Stream;
    int Masked = 0;
    for (std::size_t P = 0; P + 4 <= Bare.size();) {
      const auto Byte = [&](std::size_t I) { return static_cast<unsigned>(static_cast<unsigned char>(Bare[I])); };
      if (Byte(P) == 0x08 && Byte(P + 1) == 0x02) {  // ROW
        Bare[P] = '\xFE';
        Bare[P + 1] = '\x7F';
        ++Masked;
      }
      P += 4 + (Byte(P + 2) | Byte(P + 3) << 8);
    }
    ASSERT_GT(Masked, 0) << Name;
    // The cells with a text as sheet lists them from the workbook as made.
    const std::string Book = Dir.File(std::string(Name) + ".xls");
    WriteWorkbookFile(Book, Stream);
    const TRun Sheet = RunProbe(Dir, {"sheet", Book});
    ASSERT_EQ(Sheet.Status, 0) << Name << ": " << Sheet.Err;
    std::map<std::string, std::string> Whole;
    for (const std::string& Line : Lines(Sheet.Out)) {
      const auto F = Fields(Line);
      if (F.size() == 5 && !F[3].empty() && F[1] != "merge" && F[1] != "note" && F[1] != "link" && F[1] != "picture")
        Whole[F[0] + '\t' + F[1]] = F[3];
    }
    EXPECT_GT(Whole.size(), 5u) << Name;
    const std::string BareBook = Dir.File(std::string(Name) + "-bare.xls");
    WriteWorkbookFile(BareBook, Bare);
    const TRun Grid = RunProbe(Dir, {"grid", BareBook});
    ASSERT_EQ(Grid.Status, 0) << Name << ": " << Grid.Err;
    std::map<std::string, std::string> Listed;
    for (const std::string& Line : Lines(Grid.Out)) {
      const auto F = Fields(Line);
      if (F.size() == 7 && !F[2].empty() && Line != GridHeader) Listed[F[0] + '\t' + F[1]] = F[2];
    }
    for (const auto& [Cell, Text] : Whole) {
      const auto It = Listed.find(Cell);
      EXPECT_TRUE(It != Listed.end() && It->second == Text) << Name << ": " << Cell << " " << Text;
    }
    for (const auto& [Cell, Text] : Listed) EXPECT_TRUE(Whole.count(Cell)) << Name << ": " << Cell << " " << Text;
  }
}

namespace {

std::string CellKey(const std::string& Sheet, const std::string& Row, const std::string& Col) {
  std::string Name(1, static_cast<char>('A' + std::stoi(Col) - 1));
  return Sheet + '\t' + Name + Row;
}

// Two colours "#RRGGBB" at most Tolerance apart in each channel.
bool CloseColours(const std::string& A, const std::string& B, int Tolerance) {
  if (!IsColour(A) || !IsColour(B)) return A == B;
  for (int i = 1; i < 7; i += 2)
    if (std::abs(std::stoi(A.substr(i, 2), nullptr, 16) - std::stoi(B.substr(i, 2), nullptr, 16)) > Tolerance)
      return false;
  return true;
}

}  // namespace

// Workbooks made by python3-xlwt (tests/data/make-tabrune-rows-colours-
// fixtures): the fills and text colours of the colour indices 0-7 (the
// fixed colours, whatever the palette says), 63 and 8, and of blank cells
// centred across a selection, as LibreOffice reads them (NAME.lo; a
// pattern's colours averaged, so within a step of rounding); the height of
// each row from its ROW record as python3-xlrd reads it (NAME.xlrd): the
// record's height, else (a height word without height bits, as 0x8000, or
// no record at all) the sheet's default height, and 0 only when hidden.
TEST(ProbeGrid, ListsFixedColoursDefaultHeightsAndFillsAcrossTheSelection) {
  qbtest::TTempDir Dir;
  int Compared = 0;
  for (const std::string Book : {"colours-fixed", "rows-default", "rows-tall"}) {
    const TRun R = RunProbe(Dir, {"grid", Tabrune(Book + ".xls")});
    ASSERT_EQ(R.Status, 0) << Book << ": " << R.Err;
    const auto Listed = ListedCells(R.Out);
    // Colours, as LibreOffice shows them; what LibreOffice shows neither
    // filled nor with a value is not listed.
    std::set<std::string> Shown;
    for (const auto& L : RecordLines(Book + ".lo", "cell"))
      if (L.size() == 9 && (!L[4].empty() || L[5] != "-")) Shown.insert(CellKey(L[1], L[2], L[3]));
    for (const auto& [Key, G] : Listed) EXPECT_TRUE(Shown.count(Key)) << Book << ": " << Key << " listed";
    for (const auto& L : RecordLines(Book + ".lo", "cell")) {
      ASSERT_EQ(L.size(), 9u) << Book;
      const std::string Key = CellKey(L[1], L[2], L[3]);
      if (!Shown.count(Key)) continue;
      const auto It = Listed.find(Key);
      ASSERT_NE(It, Listed.end()) << Book << ": " << Key;
      const auto& G = It->second;
      EXPECT_EQ(G[2], L[4]) << Book << ": " << Key;
      EXPECT_TRUE(CloseColours(G[3], L[5], 1)) << Book << ": " << Key << " fill " << G[3] << ", LibreOffice " << L[5];
      // LibreOffice names no colour for automatic text: the window text's.
      EXPECT_EQ(G[4], L[6] == "-" ? "#000000" : L[6]) << Book << ": " << Key;
      ++Compared;
    }
    // Heights, from the ROW records.
    std::map<std::string, std::vector<std::string>> Rows;
    int Default = 0;
    for (const auto& L : RecordLines(Book + ".xlrd", "row")) Rows[L[1] + '\t' + L[2]] = L;
    for (const auto& [Key, G] : Listed) {
      const std::string Sheet = G[0], Row = G[1].substr(1);
      for (const auto& D : RecordLines(Book + ".xlrd", "default"))
        if (D[1] == Sheet) Default = std::stoi(D[2]);
      const auto It = Rows.find(Sheet + '\t' + Row);
      int Twips = Default;
      if (It != Rows.end() && It->second[5] == "1")
        Twips = 0;
      else if (It != Rows.end() && std::stoi(It->second[3]) > 0)
        Twips = std::stoi(It->second[3]);
      EXPECT_EQ(std::stoi(G[5]), static_cast<int>(std::nearbyint(Twips / 15.0))) << Book << ": " << Key;
    }
  }
  EXPECT_EQ(Compared, 40 + 8 + 8 + 6);
}

// A first section without a condition takes the positive values with its
// colour: [Red]0.00;[>5][Blue]0.00 draws 7 as 7.00 in red.
TEST(ProbeGrid, AFirstSectionWithoutAConditionKeepsItsColour) {
  qbtest::TTempDir Dir;
  const TRun R = RunProbe(Dir, {"grid", Tabrune("format-sections.xls")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  std::map<std::string, std::vector<std::string>> Cells;
  for (const std::string& Line : Lines(R.Out)) {
    auto F = Fields(Line);
    if (F.size() == 7) Cells[F[1]] = F;
  }
  for (const auto& [Cell, Text, Colour] : {std::tuple{"B2", "7.00", "#FF0000"}, std::tuple{"A2", "4.00", "#FF0000"},
                                           std::tuple{"F2", "-4", "#000000"}, std::tuple{"A1", "4", "#000000"},
                                           std::tuple{"E6", "-\u00A30.50", "#FF0000"}}) {
    ASSERT_TRUE(Cells.count(Cell)) << Cell;
    EXPECT_EQ(Cells[Cell][2], Text) << Cell;
    EXPECT_EQ(Cells[Cell][4], Colour) << Cell;
  }
}
