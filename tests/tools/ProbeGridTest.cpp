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

std::vector<std::string> Fields(const std::string& Line) {
  std::vector<std::string> Out;
  std::stringstream S(Line);
  for (std::string F; std::getline(S, F, '\t');) Out.push_back(F);
  if (!Line.empty() && Line.back() == '\t') Out.emplace_back();
  return Out;
}

bool IsColour(const std::string& F) {
  return F.size() == 7 && F[0] == '#' && std::all_of(F.begin() + 1, F.end(), [](char C) {
           return std::isdigit(static_cast<unsigned char>(C)) || (C >= 'A' && C <= 'F');
         });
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
// listed by grid with the same text. The text drawn is the text, or "#"
// marks in place of a number too wide for its cell.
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
      EXPECT_TRUE(F[6] == F[2] || F[6].empty() || Marks) << File << ": " << GridLines[i];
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

// The lines of a record beside a fixture that begin with Kind, as fields.
std::vector<std::vector<std::string>> RecordLines(const std::string& Name, const std::string& Kind) {
  std::vector<std::vector<std::string>> Out;
  std::stringstream S(ReadBytes(Tabrune(Name)));
  for (std::string Line; std::getline(S, Line);)
    if (Line.rfind(Kind + '\t', 0) == 0) Out.push_back(Fields(Line));
  return Out;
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
