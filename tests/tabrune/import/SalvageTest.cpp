// Workbooks read with parts left out (tests/data/make-tabrune-salvage-fixtures,
// make-tabrune-drawing-salvage-fixtures):
// what cannot be read is left out and counted, the rest loads as python3-xlrd
// reads it, the preview's text says what is missing, and the file interface
// refuses to save such a workbook. Workbooks of older formats are refused
// with a text that names the format.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CompoundFile.h"
#include "ImportTestSupport.h"
#include "UTbrMessages.h"
#include "UTbrNumberFormat.h"
#include "UTbrValueText.h"

using namespace tbrtest;

namespace {

TBytes Salvage(const std::string& Name) { return ReadDataFile("salvage/" + Name); }

// The oracle's lines of one kind ("cell", "note", ...), fields split at tabs.
std::vector<std::vector<std::string>> Oracle(const std::string& Name, const std::string& Kind) {
  std::ifstream F(std::string(QB_TEST_DATA) + "/tabrune/salvage/" + Name + ".xlrd");
  std::vector<std::vector<std::string>> Lines;
  for (std::string Line; std::getline(F, Line);) {
    std::vector<std::string> Fields;
    std::stringstream S(Line);
    for (std::string Field; std::getline(S, Field, '\t');) Fields.push_back(Field);
    if (!Fields.empty() && Fields[0] == Kind) Lines.push_back(Fields);
  }
  return Lines;
}

// Every cell the oracle lists is there: numbers and dates with the same
// value, texts the same (cut to 40 characters as the oracle cuts them).
void ExpectOracleCells(TImportRig& Rig, const std::string& Name) {
  const auto Cells = Oracle(Name, "cell");
  ASSERT_FALSE(Cells.empty());
  for (const auto& C : Cells) {
    SCOPED_TRACE(C[1] + " " + C[2] + " " + C[3]);
    TWorkSheet& Sheet = Rig.Book().WorkSheets(std::stoi(C[1]));
    const TVariant V = Sheet.Cells().CellList().GetValue(std::stoi(C[2]), std::stoi(C[3])).Value;
    if (C[4] == "2" || C[4] == "3") {  // numbers and dates
      EXPECT_DOUBLE_EQ(V.AsDouble(), std::stod(C[5]));
    } else if (C[4] == "1") {
      EXPECT_EQ(WideToUtf8(ValueToText(V)).substr(0, 40), C.size() > 5 ? C[5] : "");
    } else if (C[4] == "4" || C[4] == "5") {  // Booleans and errors
      EXPECT_FALSE(V.IsEmpty());
    }
  }
}

struct TCase {
  const char* File;
  TLeftOut LeftOut;
  const char* Text;
};

TLeftOut Only(int TLeftOut::*Field) {
  TLeftOut L;
  L.*Field = 1;
  return L;
}

}  // namespace

// Each fixture loads, what is left out is counted and said, and the file
// interface will not save it.
TEST(SalvageTest, PartsLeftOutAreCountedSaidAndNotSaved) {
  const TCase Cases[] = {
      {"drawing-lost.xls", Only(&TLeftOut::Drawings), "the pictures and shapes of 1 sheet"},
      {"drawing-cut-short.xls", Only(&TLeftOut::Drawings), "the pictures and shapes of 1 sheet"},
      {"unnamed-substream.xls", Only(&TLeftOut::Substreams), "1 part that the sheet list does not name"},
      {"duplicate-row.xls", Only(&TLeftOut::RowRecords), "1 repeated row setting"},
      {"damaged-format.xls", Only(&TLeftOut::NumberFormats), "1 damaged number format"},
      {"damaged-header.xls", Only(&TLeftOut::PageTexts), "1 damaged page header or footer"},
      {"cut-label.xls", Only(&TLeftOut::Cells), "1 damaged cell"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    TImportRig Rig;
    ASSERT_NO_THROW(Rig.Open(Salvage(C.File)));
    const TLeftOut L = Rig.File().GetLeftOut();
    EXPECT_EQ(L.Drawings, C.LeftOut.Drawings);
    EXPECT_EQ(L.Substreams, C.LeftOut.Substreams);
    EXPECT_EQ(L.RowRecords, C.LeftOut.RowRecords);
    EXPECT_EQ(L.NumberFormats, C.LeftOut.NumberFormats);
    EXPECT_EQ(L.PageTexts, C.LeftOut.PageTexts);
    EXPECT_EQ(L.Cells, C.LeftOut.Cells);
    EXPECT_EQ(Rig.Import.LeftOutText(), std::string("Only part of the file is shown; left out: ") + C.Text);
    ExpectOracleCells(Rig, C.File);
    ExpectSaveRefused(Rig);
  }
}

// A workbook read whole says nothing and saves as before.
TEST(SalvageTest, WholeWorkbookSaysNothing) {
  TImportRig Rig;
  Rig.Open(ReadDataFile("book-lo.xls"));
  EXPECT_FALSE(Rig.File().GetLeftOut().Any());
  EXPECT_EQ(Rig.Import.LeftOutText(), "");
  TMemoryStream Out;
  EXPECT_NO_THROW(Rig.File().Save("", &Out));
  EXPECT_GT(Out.Size(), 0);
  EXPECT_EQ(LeftOutText({}), "");
  TLeftOut Many;
  Many.Cells = 2;
  Many.Drawings = 3;
  EXPECT_EQ(LeftOutText(Many),
            "Only part of the file is shown; left out: 2 damaged cells, the pictures and shapes of 3 sheets");
}

// A BIFF8 workbook in a stream called "Book" or "BOOK" reads as any other,
// and a save writes it as "Workbook" without the old stream.
TEST(SalvageTest, BookStreamOfBiff8Reads) {
  for (const char* File : {"book-stream.xls", "book-stream-upper.xls"}) {
    SCOPED_TRACE(File);
    TImportRig Rig;
    ASSERT_NO_THROW(Rig.Open(Salvage(File)));
    EXPECT_FALSE(Rig.File().GetLeftOut().Any());
    ASSERT_EQ(Rig.Book().SheetCount(), 2);
    EXPECT_EQ(Rig.Book().Globals().SheetName(1), u"Second");
    ExpectOracleCells(Rig, File);
    TMemoryStream Out;
    Rig.File().Save("", &Out);
    auto Saved = platform::TCompoundFile::OpenMemory(Out.Bytes());
    std::string Found;
    ASSERT_TRUE(Saved->OpenWorkbookStream(&Found));
    EXPECT_EQ(Found, "Workbook");
    EXPECT_EQ(Saved->Elements().size(), 1u);
  }
}

// The sheet whose drawing cannot be followed (from its first record, or
// after a container that ends too soon) keeps its cells, merged ranges,
// links and the texts of its notes; its pictures are left out, the other
// sheet's stay.
TEST(SalvageTest, DrawingLeftOutKeepsTheRest) {
  for (const char* File : {"drawing-lost.xls", "drawing-cut-short.xls"}) {
    SCOPED_TRACE(File);
    TImportRig Rig;
    Rig.Open(Salvage(File));
    TWorkSheet& First = Rig.Book().WorkSheets(0);
    EXPECT_EQ(First.Drawing().PictureCount(), 0u);
    EXPECT_EQ(Rig.Book().WorkSheets(1).Drawing().PictureCount(), 2u);
    EXPECT_EQ(First.MergedCount(), 2u);
    EXPECT_EQ(First.HLinks().Count(), 5u);
    const auto Notes = Oracle(File, "note");
    ASSERT_EQ(Notes.size(), 3u);
    for (const auto& N : Notes) {
      SCOPED_TRACE(N[2] + " " + N[3]);
      EXPECT_EQ(WideToUtf8(Rig.Book().WorkSheets(std::stoi(N[1])).Notes().GetText(std::stoi(N[2]), std::stoi(N[3]))),
                N[4]);
    }
  }
}

// The later of two ROW records for a row wins, as python3-xlrd reads it.
TEST(SalvageTest, LaterRowRecordWins) {
  TImportRig Rig;
  Rig.Open(Salvage("duplicate-row.xls"));
  const auto Heights = Oracle("duplicate-row.xls", "rowheight");
  ASSERT_FALSE(Heights.empty());
  for (const auto& H : Heights)
    EXPECT_EQ(Rig.Book().WorkSheets(std::stoi(H[1])).GetRowHeight(std::stoi(H[2])), std::stoi(H[3]));
}

// The cells whose number format was left out show as the general format
// shows their values, as the grid draws them (the lost format would show
// 1234.5 as "1,234.50").
TEST(SalvageTest, CellsOfALostFormatShowGeneral) {
  TImportRig Rig;
  Rig.Open(Salvage("damaged-format.xls"));
  // The damaged FORMAT record is the second one of the globals; row 24's
  // cells use it.
  const TBytes Original = ReadDataFile("formats.biff");
  std::size_t At = 0;
  for (int Seen = 0; GetWord(Original, At) != xlr::FORMAT || Seen++ < 1;) At += 4 + GetWord(Original, At + 2);
  const int Lost = GetWord(Original, At + 4);
  const std::u16string LostFormat = u"#,##0.00;[Red]-#,##0.00";
  const struct {
    int Col;
    const char* General;
  } Cases[] = {{1, "0"},        {2, "1234.5"}, {3, "-1234.5"}, {4, "0.125"},    {5, "0.5"},
               {7, "38051.75"}, {8, "45"},     {9, "-1"},      {10, "3.14159"}, {16, "100"}};
  TWorkbookGlobals& G = Rig.Book().Globals();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Col);
    const int XF = Rig.Import.GetCellXF(24, C.Col);
    ASSERT_EQ(G.XF().Items(static_cast<std::size_t>(XF))->FormatIndex(), Lost);
    const TVariant V = Rig.Import.GetCellValue(24, C.Col);
    int Color = -1;
    const std::u16string Shown = XlsFormatValue(V, Rig.Import.GetCellFormat(24, C.Col).Format, Color);
    EXPECT_EQ(WideToUtf8(Shown), C.General);
    EXPECT_NE(WideToUtf8(XlsFormatValue(V, LostFormat, Color)), C.General);
  }
}

// Older formats are named, whether in a compound file or not; so are the
// records of a later one without their compound file (a BOF of id 0x0809:
// BIFF8, here a bare workbook stream, or a version word that names none).
TEST(SalvageTest, OlderFormatsAreNamed) {
  std::vector<std::pair<std::string, std::string>> Cases(RefusedFixtures().begin(), RefusedFixtures().end());
  Cases.emplace_back("book.biff", BareRecordsText("Excel 97-2003"));
  for (const auto& [File, Text] : Cases) {
    SCOPED_TRACE(File);
    TImportRig Rig;
    try {
      Rig.Open(ReadDataFile(File));
      ADD_FAILURE() << "opened";
    } catch (const ETbrOlderFormat& E) {
      EXPECT_EQ(E.what(), Text);
    } catch (const std::exception& E) {
      ADD_FAILURE() << E.what();
    }
  }
}

// A file without a compound file is named by its first record only when
// that is a BOF of a substream type its format has, and from Excel 5.0 on
// of a version word it has. Before Excel 5.0 the version word is no test:
// the heads real writers wrote name their format whatever that word holds
// (an Excel 2.x worksheet with version 7, salvage/as3xls_BIFF2.xls, which
// python3-xlrd reads as BIFF 2.1; SheetJS 0.18.5 writes the format's number
// there, and 0x7262 after it in Excel 3.0 and 4.0). Thirteen bytes that
// begin as an Excel 2.x BOF would (09 00 04 00) but go on with no substream
// type of it (salvage/junk-bof.bin) are no workbook of any format, and
// neither are such heads of each BOF id.
TEST(SalvageTest, OnlyABofOfItsFormatNamesAFormat) {
  const std::string Older = "The file is a workbook in an older Excel format (";
  const std::string End = "), which this program does not preview";
  const TBytes Eof{0x0A, 0x00, 0x00, 0x00};
  auto Head = [&](std::uint16_t Id, std::uint16_t Size, std::uint16_t Version, std::uint16_t Type) {
    TBytes B{std::uint8_t(Id), std::uint8_t(Id >> 8), std::uint8_t(Size), std::uint8_t(Size >> 8),
             std::uint8_t(Version), std::uint8_t(Version >> 8), std::uint8_t(Type), std::uint8_t(Type >> 8)};
    B.resize(4 + Size, 0);
    B.insert(B.end(), Eof.begin(), Eof.end());
    return B;
  };
  auto Written = [&](TBytes Bof) {
    Bof.insert(Bof.end(), Eof.begin(), Eof.end());
    return Bof;
  };
  const auto Biff = Oracle("as3xls_BIFF2.xls", "biff");
  ASSERT_EQ(Biff.size(), 1u);
  ASSERT_EQ(Biff[0][1], "21");  // what python3-xlrd takes the fixture for: Excel 2.1
  const struct {
    TBytes File;
    std::string Text;  // empty: refused as a file this cannot read, naming no format
  } Cases[] = {
      {Salvage("junk-bof.bin"), ""},
      {Salvage("as3xls_BIFF2.xls"), Older + "Excel 2.x" + End},
      {Written({0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00}), Older + "Excel 2.x" + End},
      {Written({0x09, 0x02, 0x06, 0x00, 0x03, 0x00, 0x10, 0x00, 0x62, 0x72}), Older + "Excel 3.0" + End},
      {Written({0x09, 0x04, 0x06, 0x00, 0x04, 0x00, 0x10, 0x00, 0x62, 0x72}), Older + "Excel 4.0" + End},
      {Head(0x0009, 4, 0x0000, 0x0040), Older + "Excel 2.x" + End},
      {Head(0x0009, 4, 0x175A, 0x0020), Older + "Excel 2.x" + End},
      {Head(0x0009, 4, 0x175A, 0x00C3), ""},
      {Head(0x0009, 4, 0x0007, 0x0100), ""},  // no workspace in Excel 2.x
      {Head(0x0009, 4, 0x0002, 0x0005), ""},  // no workbook globals before Excel 5.0
      {Head(0x0209, 6, 0x0000, 0x0100), Older + "Excel 3.0" + End},
      {Head(0x0209, 6, 0x0300, 0x0020), Older + "Excel 3.0" + End},
      {Head(0x0209, 6, 0x0005, 0x0010), Older + "Excel 3.0" + End},
      {Head(0x0209, 6, 0x0003, 0x0005), ""},
      {Head(0x0409, 6, 0x0004, 0x0010), Older + "Excel 4.0" + End},
      {Head(0x0409, 6, 0x1234, 0x0100), Older + "Excel 4.0" + End},
      {Head(0x0409, 6, 0x0000, 0x7777), ""},
      {Head(0x0809, 8, 0x0500, 0x0005), Older + "Excel 5.0/95" + End},
      {Head(0x0809, 8, 0x0500, 0x0999), ""},
      {Head(0x0809, 16, 0x0600, 0x0010), BareRecordsText("Excel 97-2003")},
      {Head(0x0809, 16, 0x0600, 0x0006), BareRecordsText("Excel 97-2003")},
      {Head(0x0809, 16, 0x1234, 0x0005), ""},
      {Head(0x0809, 16, 0x0600, 0x0000), ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TImportRig Rig;
    try {
      Rig.Open(C.File);
      ADD_FAILURE() << "opened";
    } catch (const ETbrOlderFormat& E) {
      EXPECT_EQ(E.what(), C.Text);
    } catch (const std::exception& E) {
      EXPECT_EQ(C.Text, "") << E.what();
      EXPECT_EQ(std::string(E.what()).find("Excel"), std::string::npos) << E.what();
    }
  }
}

// A text box with an empty text whose formatting runs follow all the same
// is read: the drawing stays whole, the note's text is empty.
TEST(SalvageTest, EmptyTextBoxWithRunsReads) {
  TImportRig Rig;
  ASSERT_NO_THROW(Rig.Open(Salvage("drawing-empty-text.xls")));
  EXPECT_FALSE(Rig.File().GetLeftOut().Any());
  TImportRig Original;
  Original.Open(CompoundOf(ReadDataFile("drawings-we.biff")));
  for (int s = 0; s < 2; ++s)
    EXPECT_EQ(Rig.Book().WorkSheets(s).Drawing().PictureCount(), Original.Book().WorkSheets(s).Drawing().PictureCount());
  const auto Notes = Oracle("drawing-empty-text.xls", "note");
  ASSERT_EQ(Notes.size(), 3u);
  for (const auto& N : Notes)
    EXPECT_EQ(WideToUtf8(Rig.Book().WorkSheets(std::stoi(N[1])).Notes().GetText(std::stoi(N[2]), std::stoi(N[3]))),
              N.size() > 4 ? N[4] : "");
  TMemoryStream Out;
  EXPECT_NO_THROW(Rig.File().Save("", &Out));
}

// Drawings laid out as some writers lay them out load whole: drawing data
// that goes on in a CONTINUE record after a text box (or in the CONTINUE
// record of its formatting runs) or after an embedded chart's substream,
// and a drawing container whose header carries version 0. Their pictures
// are those of the workbook each was made from, cells and
// notes as python3-xlrd reads them, and a save writes what the save of that
// workbook writes (the drawing in MSODRAWING records, the container marked
// as one), which loads again whole.
TEST(SalvageTest, DrawingsOfOtherLayoutsLoadWhole) {
  const std::pair<const char*, TBytes> Cases[] = {
      {"drawing-continue-textbox.xls", CompoundOf(ReadDataFile("drawings-we.biff"))},
      {"drawing-continue-after-runs.xls", CompoundOf(ReadDataFile("drawings-we.biff"))},
      {"drawing-container-version0.xls", CompoundOf(ReadDataFile("drawings-we.biff"))},
      {"drawing-continue-chart.xls", Salvage("drawing-chart.xls")},
  };
  auto SavedStream = [](TImportRig& Rig) {
    TMemoryStream Out;
    Rig.File().Save("", &Out);
    return WorkbookStreamOf(Out.Bytes());
  };
  for (const auto& [File, From] : Cases) {
    SCOPED_TRACE(File);
    TImportRig Rig, Original;
    ASSERT_NO_THROW(Rig.Open(Salvage(File)));
    Original.Open(From);
    EXPECT_FALSE(Rig.File().GetLeftOut().Any());
    EXPECT_EQ(Rig.Import.LeftOutText(), "");
    ASSERT_EQ(Rig.Book().SheetCount(), Original.Book().SheetCount());
    EXPECT_GT(Rig.Book().WorkSheets(0).Drawing().PictureCount(), 0u);
    for (int s = 0; s < Rig.Book().SheetCount(); ++s)
      EXPECT_EQ(Rig.Book().WorkSheets(s).Drawing().PictureCount(), Original.Book().WorkSheets(s).Drawing().PictureCount());
    ExpectOracleCells(Rig, File);
    const auto Notes = Oracle(File, "note");
    ASSERT_FALSE(Notes.empty());
    for (const auto& N : Notes)
      EXPECT_EQ(WideToUtf8(Rig.Book().WorkSheets(std::stoi(N[1])).Notes().GetText(std::stoi(N[2]), std::stoi(N[3]))),
                N[4]);
    const TBytes Saved = SavedStream(Rig);
    EXPECT_EQ(Saved, SavedStream(Original));
    TImportRig Again;
    Again.OpenWorkbookStream(Saved);
    EXPECT_FALSE(Again.File().GetLeftOut().Any());
    EXPECT_EQ(Again.Book().WorkSheets(0).Drawing().PictureCount(), Rig.Book().WorkSheets(0).Drawing().PictureCount());
    ExpectOracleCells(Again, File);
  }
}

// ---------------------------------------------------------------- formula records

namespace {

// The records of a workbook stream: offset and id.
std::vector<std::pair<std::size_t, std::uint16_t>> StreamRecords(const TBytes& B) {
  std::vector<std::pair<std::size_t, std::uint16_t>> Out;
  for (std::size_t At = 0; At + 4 <= B.size(); At += 4 + GetWord(B, At + 2)) Out.emplace_back(At, GetWord(B, At));
  return Out;
}

}  // namespace

// Formula records that carry the older FORMULA id 0x0406 (in the BIFF8
// layout) read as FORMULA: nothing is left out, every cell is as
// python3-xlrd reads it and as the same workbook with the BIFF8 id gives it,
// shared and array formulas and text results included. A save writes them
// with the BIFF8 id, after their sheet's DIMENSIONS record, and the saved
// file reads the same.
TEST(SalvageTest, FormulasWithTheOlderIdRead) {
  const std::pair<const char*, const char*> Cases[] = {{"formula-old-id-writeexcel.xls", "formulas-writeexcel.biff"},
                                                       {"formula-old-id.xls", "cells-lo.biff"}};
  for (const auto& [File, From] : Cases) {
    SCOPED_TRACE(File);
    TImportRig Rig;
    ASSERT_NO_THROW(Rig.Open(Salvage(File)));
    EXPECT_FALSE(Rig.File().GetLeftOut().Any());
    EXPECT_EQ(Rig.Import.LeftOutText(), "");
    ExpectOracleCells(Rig, File);
    TImportRig Original;
    Original.OpenWorkbookStream(ReadDataFile(From));
    ExpectSameCells(Original.Book(), Rig.Book());
    int FormulaCells = 0;
    const TCellList& Cells = Rig.Book().WorkSheets(0).Cells().CellList();
    for (std::size_t r = 0; r < Cells.Count(); ++r)
      if (const TCellRecordList* Row = Cells.RowCells(static_cast<int>(r)))
        for (std::size_t i = 0; i < Row->Count(); ++i) FormulaCells += Row->Items(i)->Id() == xlr::FORMULA;
    EXPECT_GT(FormulaCells, 0);

    TMemoryStream Out;
    ASSERT_NO_THROW(Rig.File().Save("", &Out));
    int Formulas = 0;
    bool DimensionsSeen = false;
    for (const auto& [At, Id] : StreamRecords(WorkbookStreamOf(Out.Bytes()))) {
      EXPECT_NE(Id, xlr::FORMULA_BIFF4) << At;
      if (Id == xlr::BOF) DimensionsSeen = false;
      if (Id == xlr::DIMENSIONS) DimensionsSeen = true;
      if (Id == xlr::FORMULA) {
        EXPECT_TRUE(DimensionsSeen) << At;
        ++Formulas;
      }
    }
    EXPECT_EQ(Formulas, FormulaCells);
    TImportRig Again;
    Again.Open(Out.Bytes());
    ExpectSameCells(Rig.Book(), Again.Book());
  }
}

// A FORMULA cut short whose text result follows in a STRING record, after
// which an ARRAY follows, or a SHRFMLA, is one damaged cell left out with
// that record; the workbook loads, its other cells as before (the cells
// that share the formula kept after the cut one read it still), and a save
// is refused.
TEST(SalvageTest, CutFormulaIsOneCellLeftOutWithWhatFollowsIt) {
  struct TCutCase {
    const char* File;
    int Row, Col;           // the cut formula
    int LostTextRow = -1;   // a cell whose formula text needs the cut one
    int LostTextCol = -1;
  };
  const TCutCase Cases[] = {
      {"formula-cut-string.xls", 0, 2},
      {"formula-cut-array.xls", 0, 4, 1, 4},
      {"formula-cut-shared.xls", 0, 1},
  };
  TImportRig Original;
  Original.OpenWorkbookStream(ReadDataFile("cells-lo.biff"));
  const TCellList& Before = Original.Book().WorkSheets(0).Cells().CellList();
  for (const TCutCase& C : Cases) {
    SCOPED_TRACE(C.File);
    TImportRig Rig;
    ASSERT_NO_THROW(Rig.Open(Salvage(C.File)));
    TLeftOut Expected;
    Expected.Cells = 1;
    EXPECT_EQ(LeftOutText(Rig.File().GetLeftOut()), LeftOutText(Expected));
    EXPECT_EQ(Rig.Import.LeftOutText(), "Only part of the file is shown; left out: 1 damaged cell");
    const TCellList& After = Rig.Book().WorkSheets(0).Cells().CellList();
    EXPECT_TRUE(After.GetValue(C.Row, C.Col).Value.IsEmpty());
    EXPECT_FALSE(After.GetValue(C.Row, C.Col).IsFormula);
    // Every other cell as python3-xlrd reads it, and as the workbook before
    // the cut; python3-xlrd reads the cut one too, from its cached result.
    bool CutListed = false;
    for (const auto& O : Oracle(C.File, "cell")) {
      const int Sheet = std::stoi(O[1]), Row = std::stoi(O[2]), Col = std::stoi(O[3]);
      if (Sheet != 0) continue;
      if (Row == C.Row && Col == C.Col) {
        CutListed = true;
        continue;
      }
      SCOPED_TRACE(O[2] + " " + O[3]);
      EXPECT_EQ(After.GetValue(Row, Col).Value, Before.GetValue(Row, Col).Value);
      const TVariant V = After.GetValue(Row, Col).Value;
      if (O[4] == "1") {
        EXPECT_EQ(WideToUtf8(ValueToText(V)).substr(0, 40), O.size() > 5 ? O[5] : "");
      } else if (O[4] == "2") {
        EXPECT_DOUBLE_EQ(V.AsDouble(), std::stod(O[5]));
      }
      if (Row == C.LostTextRow && Col == C.LostTextCol) {
        EXPECT_EQ(FormulaTextOf(After, Row, Col).rfind("failure: ", 0), 0u);
      } else {
        EXPECT_EQ(FormulaTextOf(After, Row, Col), FormulaTextOf(Before, Row, Col));
      }
    }
    EXPECT_TRUE(CutListed);
    ExpectSaveRefused(Rig);
  }
}
