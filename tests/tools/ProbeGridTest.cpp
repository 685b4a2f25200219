// qb-probe grid: the listing of what the preview's grid draws of each cell,
// and the pictures of its first screen.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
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
