// Workbooks whose shared-string table or compound-file header says more, or
// less, than the file holds (tests/data/make-tabrune-sst-fixtures): they
// load with every cell another reader shows (SheetJS, or gnumeric's
// ssconvert where SheetJS gives up); a string cut short is left out with
// what follows it, and its cells are counted and said.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "ImportTestSupport.h"
#include "UTbrMessages.h"
#include "UTbrValueText.h"

using namespace tbrtest;

namespace {

using TAt = std::tuple<int, int, int>;  // sheet, row, column

struct TRefCell {
  std::string Type;
  std::string Text;
};

std::string Unescape(const std::string& S) {
  std::string Out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '\\' || i + 1 == S.size()) {
      Out += S[i];
      continue;
    }
    const char C = S[++i];
    Out += C == 't' ? '\t' : C == 'n' ? '\n' : C == 'r' ? '\r' : C;
  }
  return Out;
}

// The cells a reference reading lists (NAME.xls.sheetjs or NAME.xls.ssconvert):
// "cell sheet row col type text"; empty when the reader refused the file.
std::map<TAt, TRefCell> Reference(const std::string& File) {
  std::ifstream F(std::string(QB_TEST_DATA) + "/tabrune/salvage/" + File);
  EXPECT_TRUE(F.good()) << File;
  std::map<TAt, TRefCell> Cells;
  for (std::string Line; std::getline(F, Line);) {
    std::vector<std::string> Fields;
    std::stringstream S(Line);
    for (std::string Field; std::getline(S, Field, '\t');) Fields.push_back(Field);
    if (Fields.size() < 5 || Fields[0] != "cell") continue;
    Cells[{std::stoi(Fields[1]), std::stoi(Fields[2]), std::stoi(Fields[3])}] = {
        Fields[4], Unescape(Fields.size() > 5 ? Fields[5] : "")};
  }
  return Cells;
}

// Every cell of the loaded workbook's worksheets.
std::map<TAt, TXlsCellValue> LoadedCells(TWorkbook& Book) {
  std::map<TAt, TXlsCellValue> Cells;
  for (int s = 0; s < Book.SheetCount(); ++s) {
    if (!Book.IsWorkSheet(s)) continue;
    const TCellList& L = Book.WorkSheets(s).Cells().CellList();
    for (std::size_t r = 0; r < L.Count(); ++r)
      if (const TCellRecordList* Row = L.RowCells(static_cast<int>(r)))
        for (std::size_t i = 0; i < Row->Count(); ++i) {
          const int Col = Row->Items(i)->Column();
          Cells[{s, static_cast<int>(r), Col}] = L.GetValue(static_cast<int>(r), Col);
        }
  }
  return Cells;
}

// The text of an error code as the file stores it.
std::string ErrorText(int Code) {
  const std::map<int, std::string> Texts = {{0, "#NULL!"},  {7, "#DIV/0!"}, {15, "#VALUE!"}, {23, "#REF!"},
                                            {29, "#NAME?"}, {36, "#NUM!"},  {42, "#N/A"}};
  return Texts.count(Code) ? Texts.at(Code) : "?";
}

// A loaded cell against a reference cell: SheetJS types n, s, b, e (values
// as stored); ssconvert types number, text, boolean, error, formula (no
// value: the cell is a formula). An empty text is a cell that shows nothing.
void ExpectSame(const TXlsCellValue* Got, const TRefCell& Ref) {
  const std::string& T = Ref.Type;
  if ((T == "s" || T == "text") && Ref.Text.empty()) {
    EXPECT_TRUE(!Got || Got->Value.IsEmpty() || ValueToText(Got->Value).empty());
    return;
  }
  ASSERT_NE(Got, nullptr);
  const TVariant& V = Got->Value;
  if (T == "n" || T == "number") {
    EXPECT_DOUBLE_EQ(V.AsDouble(), std::stod(Ref.Text));
  } else if (T == "s" || T == "text") {
    EXPECT_EQ(WideToUtf8(ValueToText(V)), Ref.Text);
  } else if (T == "b" || T == "boolean") {
    EXPECT_TRUE(V.IsBoolean());
    EXPECT_EQ(V.AsBoolean(), Ref.Text == "true" || Ref.Text == "TRUE");
  } else if (T == "e") {
    EXPECT_EQ(WideToUtf8(ValueToText(V)), ErrorText(std::stoi(Ref.Text)));
  } else if (T == "formula") {
    EXPECT_TRUE(Got->IsFormula);
  } else {
    ADD_FAILURE() << "type " << T;
  }
}

struct TCase {
  const char* File;
  const char* Reference;  // the reading that is compared cell by cell
  int SharedTexts;
  int TextCells;
  const char* Said;  // what the preview says was left out ("" for nothing)
};

const TCase Cases[] = {
    {"sst-count-larger.xls", "sheetjs", 0, 0, ""},
    {"sst-count-smaller.xls", "ssconvert", 0, 0, ""},
    {"sst-string-cut.xls", "ssconvert", 1, 2,
     "Only part of the file is shown; left out: 2 text cells whose texts are missing, 1 damaged shared text and "
     "those after it"},
    {"compound-minifat-count.xls", "sheetjs", 0, 0, ""},
};

}  // namespace

// Each workbook loads; every cell the reference shows is there with the
// same value, and no other cell is, but for the strings past a table count
// that is too small (the references trust the count and show nothing
// there; the table holds them, and they show as the whole workbook's do).
// What was left out is counted and said, and such a workbook is not saved;
// the others save to a file that loads again with the same cells.
TEST(SharedStringSalvage, LoadsWhatTheReferenceShows) {
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    TImportRig Rig;
    ASSERT_NO_THROW(Rig.Open(ReadDataFile(std::string("salvage/") + C.File)));
    const TLeftOut L = Rig.File().GetLeftOut();
    EXPECT_EQ(L.SharedTexts, C.SharedTexts);
    EXPECT_EQ(L.TextCells, C.TextCells);
    EXPECT_EQ(L.Cells + L.Drawings + L.NumberFormats + L.PageTexts + L.RowRecords + L.Substreams, 0);
    EXPECT_EQ(Rig.Import.LeftOutText(), C.Said);

    const auto Ref = Reference(std::string(C.File) + "." + C.Reference);
    ASSERT_FALSE(Ref.empty());
    const auto Got = LoadedCells(Rig.Book());
    for (const auto& [At, R] : Ref) {
      SCOPED_TRACE(std::to_string(std::get<0>(At)) + " " + std::to_string(std::get<1>(At)) + " " +
                   std::to_string(std::get<2>(At)));
      const auto It = Got.find(At);
      ExpectSame(It == Got.end() ? nullptr : &It->second, R);
    }
    std::map<TAt, TRefCell> Extra;
    if (std::string(C.File) == "sst-count-smaller.xls") Extra = Reference("sst-count-larger.xls.sheetjs");
    for (const auto& [At, V] : Got) {
      if (Ref.count(At) || (V.Value.IsEmpty() && !V.IsFormula)) continue;  // blank cells show nothing
      SCOPED_TRACE(std::to_string(std::get<0>(At)) + " " + std::to_string(std::get<1>(At)) + " " +
                   std::to_string(std::get<2>(At)));
      ASSERT_TRUE(Extra.count(At)) << "a cell the reference does not show";
      ExpectSame(&V, Extra.at(At));
    }
    if (std::string(C.File) == "sst-count-smaller.xls") {
      EXPECT_EQ(Got.size(), Ref.size() + 2);
    }

    TMemoryStream Out;
    if (C.SharedTexts + C.TextCells > 0) {
      EXPECT_THROW(Rig.File().Save("", &Out), ETbrError);
      continue;
    }
    ASSERT_NO_THROW(Rig.File().Save("", &Out));
    TImportRig Again;
    ASSERT_NO_THROW(Again.Open(Out.Bytes()));
    EXPECT_FALSE(Again.File().GetLeftOut().Any());
    const auto Saved = LoadedCells(Again.Book());
    ASSERT_EQ(Saved.size(), Got.size());
    for (const auto& [At, V] : Got) EXPECT_EQ(ValueToText(Saved.at(At).Value), ValueToText(V.Value));
  }
}

// A zero byte after the last string the table counts is padding: the
// workbook reads whole, with the cells of the workbook it was made from,
// nothing is said as left out, and it saves.
TEST(SharedStringSalvage, PaddingAfterTheCountedStringsIsNoDamage) {
  TImportRig Rig;
  ASSERT_NO_THROW(Rig.Open(ReadDataFile("salvage/sst-padding.xls")));
  EXPECT_FALSE(Rig.File().GetLeftOut().Any());
  EXPECT_EQ(Rig.Import.LeftOutText(), "");
  TImportRig Original;
  Original.Open(CompoundOf(ReadDataFile("book.biff")));
  ExpectSameCells(Original.Book(), Rig.Book());
  // The table's last string, the one before the padding.
  EXPECT_EQ(WideToUtf8(ValueToText(Rig.Book().WorkSheets(1).Cells().CellList().GetValue(0, 0).Value)), "second");
  TMemoryStream Out;
  EXPECT_NO_THROW(Rig.File().Save("", &Out));
}
