// The import component and the file interface over real workbooks: every
// fixture workbook read through the 1-based face as python3-xlrd reads it,
// the component's own rules (no file, no adapter, range checks, the format
// of a cell), and the neutral answers of a sheet that holds no cells.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>

#include "ImportTestSupport.h"
#include "TbrBookBuilder.h"
#include "UTbrMessages.h"

using namespace tbrtest;

namespace {

// ---------------------------------------------------------------- no file, no adapter

TEST(TabruneImport, EveryMethodNeedsAnOpenFile) {
  TTabruneImport Import;
  EXPECT_FALSE(Import.GetIsLoaded());
  // The palette count is answered without a file, unlike every call listed below.
  EXPECT_EQ(Import.GetColorPaletteCount(), 56);
  TRTFRunList Runs;
  TTbrFormat Format;
  TTbrFont Font;
  TXlsCellRange Range;
  TMemoryStream S;
  TXlsImgTypes Kind;
  TClientAnchor Anchor;
  // Each call is wrapped so ErrorText can run it and give back the text of the error it raised.
  const std::vector<std::function<void()>> Calls = {
      [&] { Import.GetActiveSheet(); },
      [&] { Import.SetActiveSheet(1); },
      [&] { Import.GetSheetCount(); },
      [&] { Import.GetActiveSheetName(); },
      [&] { Import.GetCellValue(1, 1); },
      [&] { Import.SetCellValue(1, 1, TVariant(1.0)); },
      [&] { Import.GetCellValueRich(1, 1, Runs); },
      [&] { Import.GetCellIsFormula(1, 1); },
      [&] { Import.GetCellXF(1, 1); },
      [&] { Import.SetCellString(1, 1, u"x"); },
      [&] { Import.GetMaxRow(); },
      [&] { Import.GetMaxCol(); },
      [&] { Import.GetIsEmptyRow(1); },
      [&] { Import.GetColIndexCount(1); },
      [&] { Import.GetColByIndex(1, 1); },
      [&] { Import.GetColIndex(1, 1); },
      [&] { Import.GetColumnWidth(1); },
      [&] { Import.SetColumnWidth(1, 100); },
      [&] { Import.GetRowHeight(1); },
      [&] { Import.SetRowHeight(1, 100); },
      [&] { Import.GetColumnHidden(1); },
      [&] { Import.GetRowHidden(1); },
      [&] { Import.GetDefaultColWidth(); },
      [&] { Import.GetDefaultRowHeight(); },
      [&] { Import.GetAutoRowHeight(1); },
      [&] { Import.GetColumnFormat(1); },
      [&] { Import.GetRowFormat(1); },
      [&] { Import.GetCellFormatDef(1, 1, Format); },
      [&] { Import.GetCellFormat(1, 1); },
      [&] { Import.GetFontListCount(); },
      [&] { Import.GetFontList(0, Font); },
      [&] { Import.GetFont(0); },
      [&] { Import.GetFormatListCount(); },
      [&] { Import.GetFormatList(0, Format); },
      [&] { Import.GetColorPalette(1); },
      [&] { Import.GetShowGridLines(); },
      [&] { Import.GetShowRowColHeaders(); },
      [&] { Import.GetCellMergedBounds(1, 1, Range); },
      [&] { Import.GetImageCount(); },
      [&] { Import.GetImage(0, S, Kind, Anchor); },
      [&] { Import.GetImagesSupported(); },
      [&] { Import.CopyToClipboard({1, 1, 1, 1}); },
      [&] { Import.PasteFromClipboard(1, 1); },
  };
  // The index in the message tells which call failed to raise the no-open-file error.
  for (std::size_t i = 0; i < Calls.size(); ++i) EXPECT_EQ(ErrorText(Calls[i]), ErrNoOpenFile) << "call " << i;
  // Closing what is not open is no fault.
  Import.CloseFile();
}

// With the adapter removed, neither opening another stream nor making a new file is allowed, and
// the workbook already open stays open with its first sheet still active.
TEST(TabruneImport, OpeningNeedsAnAdapterAndKeepsWhatIsOpen) {
  TImportRig Rig;
  Rig.Open(ReadDataFile("book-lo.xls"));
  Rig.Import.SetAdapter(nullptr);
  auto S = StreamOf(ReadDataFile("book-charts.xls"));
  EXPECT_TBR_ERROR(Rig.Import.OpenStream(*S), ErrNoAdapter);
  EXPECT_TBR_ERROR(Rig.Import.NewFile(1), ErrNoAdapter);
  ASSERT_TRUE(Rig.Import.GetIsLoaded());
  EXPECT_EQ(WideToUtf8(Rig.Import.GetActiveSheetName()), "First");
}

TEST(TabruneImport, AnAdapterThatGoesIsForgotten) {
  TTabruneImport Import;
  {
    TXLSAdapter Adapter;
    Import.SetAdapter(&Adapter);
    auto S = StreamOf(ReadDataFile("book-lo.xls"));
    Import.OpenStream(*S);
  }
  // Once the adapter is destroyed the import no longer refers to it.
  EXPECT_EQ(Import.Adapter(), nullptr);
  // The open file lives on without it and saves as a workbook.
  EXPECT_EQ(Import.GetSheetCount(), 2);
  TMemoryStream Saved;
  Import.File()->Save("", &Saved);
  EXPECT_GT(Saved.Size(), 0);
  auto S = StreamOf(ReadDataFile("book-lo.xls"));
  // Opening again needs an adapter, even though the open file still works.
  EXPECT_TBR_ERROR(Import.OpenStream(*S), ErrNoAdapter);
  // An import component that goes first leaves the adapter alone.
  TXLSAdapter Adapter;
  {
    // The import is destroyed while the adapter lives on; the test passes only if neither
    // destruction faults.
    TTabruneImport Other;
    Other.SetAdapter(&Adapter);
  }
}

TEST(TabruneImport, AFailedOpenLeavesTheFileAttached) {
  TImportRig Rig;
  // Fourteen ASCII bytes that do not form a workbook.
  auto Text = StreamOf(TBytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'o', 'r', 'k', 'b', 'o', 'o', 'k'});
  EXPECT_THROW(Rig.Import.OpenStream(*Text), std::exception);
  // The throw does not detach the file; only CloseFile does, which also clears the file name.
  EXPECT_TRUE(Rig.Import.GetIsLoaded());
  Rig.Import.CloseFile();
  EXPECT_FALSE(Rig.Import.GetIsLoaded());
  EXPECT_EQ(Rig.Import.FileName(), "");
}

// ---------------------------------------------------------------- the fixtures through the 1-based face

struct TFixture {
  const char* Name;
  // True for a compound file read with Open, false for a bare workbook stream read with
  // OpenWorkbookStream.
  bool Compound;  // a whole file (.xls) or a bare workbook stream (.biff)
};

const TFixture Fixtures[] = {
    {"book-charts", true}, {"book-lo", true},         {"book", false},         {"cells-lo", false},
    {"cells-wexcel", false}, {"cells-xlwt", false},   {"drawings-lo", false},  {"drawings-we", false},
    {"formats", false},      {"formats1904", false},  {"formulas-lo", false},  {"formulas-xlwt", false},
    {"formulas-writeexcel", false},
};

class ImportFixture : public testing::TestWithParam<TFixture> {};

TEST_P(ImportFixture, ReadsAsTheOracleReadsIt) {
  const TFixture& F = GetParam();
  TImportRig Rig;
  if (F.Compound)
    Rig.Open(ReadDataFile(std::string(F.Name) + ".xls"));
  else
    Rig.OpenWorkbookStream(ReadDataFile(std::string(F.Name) + ".biff"));
  TTabruneImport& I = Rig.Import;
  int Sheets = 0;
  std::map<int, std::map<std::pair<int, int>, std::pair<int, std::string>>> Cells;
  // Each line of the .book listing is split into fields: a kind, then the 0-based sheet, moved
  // here to the 1-based numbering the import uses.
  for (const auto& L : ReadListingFile(std::string(F.Name) + ".book")) {
    const std::string& Kind = L[0];
    const int Sheet = std::stoi(L[1]) + 1;
    SCOPED_TRACE(std::string(F.Name) + ": " + Kind + " " + L[1] + " " + (L.size() > 2 ? L[2] : ""));
    // Every line selects its own sheet first, so the checks below always run against the sheet
    // that line names.
    if (Kind != "sheet") I.SetActiveSheet(Sheet);
    if (Kind == "sheet") {
      ++Sheets;
      I.SetActiveSheet(Sheet);
      EXPECT_EQ(I.GetActiveSheet(), Sheet);
      // A sheet of any other kind answers neutral defaults: width 10, row height 255, grid lines
      // on, no cells, no XF and no images. Its name and row checks are skipped.
      if (L[2] != "worksheet") {
        // What a sheet that holds no cells answers.
        EXPECT_EQ(I.GetDefaultColWidth(), 10);
        EXPECT_EQ(I.GetDefaultRowHeight(), 255);
        EXPECT_TRUE(I.GetShowGridLines());
        EXPECT_TRUE(I.GetCellValue(1, 1).IsEmpty());
        EXPECT_EQ(I.GetCellXF(1, 1), -1);
        EXPECT_EQ(I.GetMaxRow(), 0);
        EXPECT_EQ(I.GetMaxCol(), 0);
        EXPECT_TRUE(I.GetIsEmptyRow(1));
        EXPECT_EQ(I.GetImageCount(), 0);
        continue;
      }
      EXPECT_EQ(WideToUtf8(I.GetActiveSheetName()), Unescape(L[3]));
      // Only a listing with a positive fourth number demands at least one row.
      EXPECT_GE(I.GetMaxRow(), std::stoi(L[4]) > 0 ? 1 : 0);
    } else if (Kind == "cell") {
      const int Row = std::stoi(L[2]) + 1, Col = std::stoi(L[3]) + 1, Type = std::stoi(L[4]);
      const std::string Value = L.size() > 5 ? Unescape(L[5]) : "";
      const TVariant V = I.GetCellValue(Row, Col);
      Cells[Sheet][{Row, Col}] = {Type, Value};
      // The type codes are those of python3-xlrd: 1 text, 2 number, 3 date, read as its serial
      // number, 4 Boolean and 6 blank; any other type is checked only through its XF and bounds.
      switch (Type) {
        case 1: EXPECT_EQ(WideToUtf8(V.AsText()), Value); break;
        case 2:
        case 3: EXPECT_EQ(V.AsDouble(), std::stod(Value)); break;
        case 4: EXPECT_EQ(V.AsBoolean(), Value == "1"); break;
        case 6: EXPECT_TRUE(V.IsEmpty()); break;
        default: break;
      }
      EXPECT_GE(I.GetCellXF(Row, Col), 0);
      EXPECT_FALSE(I.GetIsEmptyRow(Row));
      EXPECT_GE(I.GetMaxRow(), Row);
      EXPECT_GE(I.GetMaxCol(), Col);
    } else if (Kind == "merge") {
      // xlrd gives merge ends as exclusive 0-based bounds, which equal the inclusive 1-based ones.
      // The listing "6 8 0 3" becomes rows 7 to 8 and columns 1 to 3, and every cell inside must
      // report that whole range.
      const int R1 = std::stoi(L[2]) + 1, R2 = std::stoi(L[3]), C1 = std::stoi(L[4]) + 1, C2 = std::stoi(L[5]);
      for (int r = R1; r <= R2; ++r)
        for (int c = C1; c <= C2; ++c) {
          TXlsCellRange B;
          I.GetCellMergedBounds(r, c, B);
          EXPECT_EQ(B, (TXlsCellRange{C1, R1, C2, R2})) << r << "," << c;
        }
    } else if (Kind == "colwidth") {
      // The listed column span is clipped at 256, the last column the import answers for.
      for (int c = std::stoi(L[2]) + 1; c <= std::min(std::stoi(L[3]) + 1, 256); ++c) {
        EXPECT_EQ(I.GetColumnWidth(c), std::stoi(L[4])) << c;
        EXPECT_EQ(I.GetColumnHidden(c), L[5] == "1") << c;
      }
    } else if (Kind == "rowheight") {
      EXPECT_EQ(I.GetRowHeight(std::stoi(L[2]) + 1), std::stoi(L[3]));
      EXPECT_EQ(I.GetRowHidden(std::stoi(L[2]) + 1), L[4] == "1");
    } else if (Kind == "defrowheight") {
      EXPECT_EQ(I.GetDefaultRowHeight(), std::stoi(L[2]));
    }
  }
  EXPECT_EQ(Sheets, I.GetSheetCount());
  // The present cells of each row, walked as the grid walks them.
  for (const auto& [Sheet, Expected] : Cells) {
    I.SetActiveSheet(Sheet);
    std::map<std::pair<int, int>, bool> Seen;
    for (int Row = 1; Row <= I.GetMaxRow(); ++Row) {
      const int Count = I.GetColIndexCount(Row);
      for (int k = 1; k <= Count; ++k) {
        const int Col = I.GetColByIndex(Row, k);
        Seen[{Row, Col}] = true;
        EXPECT_EQ(I.GetColIndex(Row, Col), k + 1) << Row << "," << Col;
        EXPECT_EQ(I.GetColIndex(Row, Col - 1), k) << Row << "," << Col;
      }
    }
    for (const auto& [At, Cell] : Expected) EXPECT_TRUE(Seen.count(At)) << At.first << "," << At.second;
    // Together with the loop above this proves the walk finds every listed cell and no others.
    EXPECT_EQ(Seen.size(), Expected.size());
  }
}

// Test names take the fixture names with dashes turned into underscores, since gtest parameter
// names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, ImportFixture, testing::ValuesIn(Fixtures),
                         [](const testing::TestParamInfo<TFixture>& I) {
                           std::string N = I.param.Name;
                           for (char& C : N)
                             if (C == '-') C = '_';
                           return N;
                         });

// ---------------------------------------------------------------- range checks, fonts, palette, formats

TEST(TabruneImport, IndexPropertiesAreRangeChecked) {
  TImportRig Rig;
  Rig.Open(ReadDataFile("book-charts.xls"));
  TTabruneImport& I = Rig.Import;
  const int Fonts = I.GetFontListCount();
  TTbrFont Font;
  // An out-of-bounds error carries the index asked for, the property name and the lowest and
  // highest valid index.
  EXPECT_TBR_ERROR(I.GetFontList(Fonts, Font),
                   TbrFormat(ErrIndexOutOfBounds, {Fonts, "FontList", 0, Fonts - 1}));
  EXPECT_TBR_ERROR(I.GetFontList(-1, Font), TbrFormat(ErrIndexOutOfBounds, {-1, "FontList", 0, Fonts - 1}));
  const int Formats = I.GetFormatListCount();
  TTbrFormat Format;
  EXPECT_TBR_ERROR(I.GetFormatList(Formats, Format),
                   TbrFormat(ErrIndexOutOfBounds, {Formats, "FormatList", 0, Formats - 1}));
  I.SetActiveSheet(1);
  const int Count = I.GetColIndexCount(1);
  ASSERT_EQ(Count, 2);
  // Column indices in a row run from 1, so with two cells the bounds are 1 to 2.
  EXPECT_TBR_ERROR(I.GetColByIndex(1, 3), TbrFormat(ErrIndexOutOfBounds, {3, "ColByIndex", 1, 2}));
  EXPECT_TBR_ERROR(I.GetColByIndex(1, 0), TbrFormat(ErrIndexOutOfBounds, {0, "ColByIndex", 1, 2}));
  // A row without cells.
  EXPECT_EQ(I.GetColIndexCount(7), 0);
  EXPECT_EQ(I.GetColIndex(7, 3), 0);
}

TEST(TabruneImport, FontIndexFourIsSkippedAndStrayIndicesReadFontZero) {
  // Six fonts of different sizes: font indices 0-3, then 5-6.
  TBytes Fonts;
  // Six FONT records with heights of 200, 220, 240, 260, 280 and 300 twentieths of a point.
  for (int i = 0; i < 6; ++i) {
    // Height first, then options, colour index 0x7FFF, weight 400 and escapement, four zero bytes,
    // and a one-character name of 8-bit characters.
    TBytes D = Concat({Word16(200 + 20 * i), Word16(0), Word16(0x7FFF), Word16(400), Word16(0), TBytes{0, 0, 0, 0},
                       TBytes{1, 0, 'A'}});
    Append(Fonts, RecordBytes(xlr::FONT, D));
  }
  TImportRig Rig;
  Rig.OpenWorkbookStream(Concat({Globals({"A"}, Fonts), Sheet()}));
  TExcelFile& F = Rig.File();
  // The count includes the unused index 4, so six records give seven indices.
  EXPECT_EQ(F.GetFontCount(), 7);
  EXPECT_EQ(F.GetFont(3).Size20, 260);
  // Index 4, indices past the end and negative ones all read font 0, the 200 one.
  EXPECT_EQ(F.GetFont(4).Size20, 200);  // there is no font 4
  EXPECT_EQ(F.GetFont(5).Size20, 280);  // the fifth record
  EXPECT_EQ(F.GetFont(6).Size20, 300);
  EXPECT_EQ(F.GetFont(7).Size20, 200);  // past the list
  EXPECT_EQ(F.GetFont(-3).Size20, 200);
  // FindFont answers in the same numbering, gap included.
  EXPECT_EQ(F.FindFont(F.GetFont(5)), 5);
  EXPECT_EQ(F.FindFont(F.GetFont(2)), 2);
  // Setting font 4 changes nothing; font 5 replaces the fifth record.
  TTbrFont Big = F.GetFont(0);
  Big.Size20 = 480;
  F.SetFont(4, Big);
  EXPECT_EQ(F.GetFont(5).Size20, 280);
  F.SetFont(5, Big);
  EXPECT_EQ(F.GetFont(5).Size20, 480);
  EXPECT_EQ(F.GetFontCount(), 7);
  // Index 8 becomes record position 7, one less because of the gap, and the bounds are the six
  // records 0 to 5.
  EXPECT_TBR_ERROR(F.SetFont(8, Big), TbrFormat(ErrIndexOutOfBounds, {7, "Font", 0, 5}));
}

TEST(TabruneImport, PaletteEntriesAndShortPalettes) {
  TImportRig Rig;
  Rig.Open(ReadDataFile("book-charts.xls"));
  TTabruneImport& I = Rig.Import;
  const auto& Standard = StandardPalette();
  EXPECT_EQ(I.GetColorPalette(8), Standard[7]);
  // Palette indices run from 1 to 56; 136 masked with 127 is 8, while 57 is past the last entry
  // and raises an error.
  EXPECT_EQ(I.GetColorPalette(136), Standard[7]);  // 136 and 127 is 8
  EXPECT_EQ(I.GetColorPalette(1), Standard[0]);
  EXPECT_EQ(I.GetColorPalette(56), Standard[55]);
  EXPECT_THROW(I.GetColorPalette(57), ETbrError);

  // A PALETTE of two colours: the others are the standard ones.
  TBytes Palette = Concat({Word16(2), Long32(0x00112233), Long32(0x00445566)});
  TImportRig Short;
  Short.OpenWorkbookStream(Concat({Globals({"A"}, RecordBytes(xlr::PALETTE, Palette)), Sheet()}));
  // Entries 1 and 2 come from the record and 3 to 56 from the standard palette.
  EXPECT_EQ(Short.Import.GetColorPalette(1), 0x00112233u);
  EXPECT_EQ(Short.Import.GetColorPalette(2), 0x00445566u);
  for (int i = 3; i <= 56; ++i) EXPECT_EQ(Short.Import.GetColorPalette(i), Standard[static_cast<std::size_t>(i - 1)]);
  // Setting a colour reaches the palette.
  Short.File().SetColorPalette(2, 0x00ABCDEF);
  EXPECT_EQ(Short.Import.GetColorPalette(2), 0x00ABCDEFu);
}

TEST(TabruneImport, TheFormatOfACellFallsBackRowColumnDefault) {
  TImportRig Rig;
  Rig.Import.NewFile(1);
  TExcelFile& F = Rig.File();
  TTabruneImport& I = Rig.Import;
  // Four formats of different fonts to tell them apart.
  auto FormatOfSize = [&](int Size) {
    TTbrFormat Fm = F.GetFormat(15);
    Fm.Font.Size20 = Size;
    return F.AddFormat(Fm);
  };
  const int Own = FormatOfSize(300), OfRow = FormatOfSize(320), OfCol = FormatOfSize(340);
  F.SetCellValueX(2, 2, {TVariant(1.0), Own, false});
  F.SetRowFormat(3, OfRow);
  F.SetColumnFormat(4, OfCol);
  // The order is the cell's own format, then its row's, then its column's, then format 15.
  EXPECT_EQ(I.GetCellFormat(2, 2).Font.Size20, 300);  // its own
  EXPECT_EQ(I.GetCellFormat(3, 7).Font.Size20, 320);  // the row's
  EXPECT_EQ(I.GetCellFormat(5, 4).Font.Size20, 340);  // the column's
  EXPECT_EQ(I.GetCellFormat(5, 5), F.GetFormat(15));  // the default cell format
  // A row whose format is 0 gives way to the column.
  F.SetRowFormat(6, 0);
  EXPECT_EQ(I.GetCellFormat(6, 4).Font.Size20, 340);
  // A cell format the workbook does not have is painted with format 0.
  F.SetCellFormat(7, 7, 4000);
  // The XF number is kept as stored even though no such format exists.
  EXPECT_EQ(I.GetCellXF(7, 7), 4000);
  EXPECT_EQ(I.GetCellFormat(7, 7), F.GetFormat(0));
  EXPECT_EQ(F.GetFormat(4000), F.GetFormat(0));
}

TEST(TabruneImport, AWorkbookWithFewerThanSixteenFormatsPaintsWithFormatZero) {
  // One XF only: the default cell format 15 is not there.
  TBytes XF(20, 0);
  // One XF record: twenty zero bytes with a single word set at offset 4.
  SetWord(XF, 4, 0xFFF5);
  TBytes Font = RecordBytes(xlr::FONT, Concat({Word16(240), Word16(0), Word16(0x7FFF), Word16(700), Word16(0),
                                               TBytes{0, 0, 0, 0}, TBytes{1, 0, 'A'}}));
  TImportRig Rig;
  Rig.OpenWorkbookStream(Concat({Globals({"A"}, Concat({Font, RecordBytes(xlr::XF, XF)})), Sheet()}));
  TTabruneImport& I = Rig.Import;
  // With one format there is no format 15, so a cell with no format of its own is painted with
  // format 0, which carries the 240 font.
  EXPECT_EQ(I.GetFormatListCount(), 1);
  const TTbrFormat F = I.GetCellFormat(1, 1);
  EXPECT_EQ(F.Font.Size20, 240);
  EXPECT_EQ(F, Rig.File().GetFormat(0));
}

// ---------------------------------------------------------------- pictures

TEST(TabruneImport, PicturesOfTheActiveSheet) {
  TImportRig Rig;
  Rig.OpenWorkbookStream(ReadDataFile("drawings-lo.biff"));
  TTabruneImport& I = Rig.Import;
  I.SetActiveSheet(1);
  ASSERT_EQ(I.GetImageCount(), 1);
  EXPECT_TRUE(I.GetImagesSupported());
  TMemoryStream Picture;
  TXlsImgTypes Kind = xli_Unknown;
  TClientAnchor Anchor;
  // Kind starts as unknown, so reading PNG proves GetImage set it.
  I.GetImage(0, Picture, Kind, Anchor);
  EXPECT_EQ(Kind, xli_Png);
  EXPECT_EQ(Picture.Bytes(), ReadDataFile("tiny.png"));
  // python3-xlrd puts it at row 1, column 2 (0-based).
  EXPECT_EQ(Anchor.Row1, 2);
  EXPECT_EQ(Anchor.Col1, 3);
  TMemoryStream More;
  // Only index 0 exists, so the bounds are 0 to 0.
  EXPECT_TBR_ERROR(I.GetImage(1, More, Kind, Anchor), TbrFormat(ErrIndexOutOfBounds, {1, "ImageIndex", 0, 0}));
  // By row, once indexed.
  TExcelFile& F = Rig.File();
  // Counts by row stay 0 until IndexImages has run.
  EXPECT_EQ(F.GetImageCount(2), 0);
  F.IndexImages();
  EXPECT_EQ(F.GetImageCount(2), 1);
  EXPECT_EQ(F.GetImageCount(3), 0);
  // With one picture, its name by row 2 and by row -1 agree.
  EXPECT_EQ(F.GetPictureName(2, 0), F.GetPictureName(-1, 0));
  TXlsImageInfo Info;
  TMemoryStream ByRow;
  F.GetImage(2, 0, ByRow, Info);
  EXPECT_EQ(ByRow.Bytes(), Picture.Bytes());
  EXPECT_EQ(Info.Anchor, Anchor);
}

// ---------------------------------------------------------------- new files

TEST(TabruneImport, NewFilesHaveTheSheetsAskedFor) {
  TImportRig Rig;
  Rig.Import.NewFile(1);
  EXPECT_EQ(Rig.Import.GetSheetCount(), 1);
  EXPECT_EQ(Rig.Import.GetActiveSheet(), 1);
  EXPECT_EQ(WideToUtf8(Rig.Import.GetActiveSheetName()), "Sheet");
  EXPECT_EQ(Rig.Import.GetMaxRow(), 0);
  // A second NewFile replaces the first workbook and makes the first sheet active again.
  Rig.Import.NewFile(3);
  EXPECT_EQ(Rig.Import.GetSheetCount(), 3);
  EXPECT_EQ(Rig.Import.GetActiveSheet(), 1);
  EXPECT_TRUE(Rig.Book().Sheets(0).Selected());
  EXPECT_FALSE(Rig.Book().Sheets(1).Selected());
  // Sheets are numbered from 1, and a number past the count is no worksheet.
  for (int s = 1; s <= 3; ++s) EXPECT_TRUE(Rig.File().IsWorksheet(s));
  std::vector<std::string> Names;
  for (int s = 1; s <= 3; ++s) {
    Rig.Import.SetActiveSheet(s);
    Names.push_back(WideToUtf8(Rig.Import.GetActiveSheetName()));
  }
  // Later sheets get the base name with a number appended.
  EXPECT_EQ(Names, (std::vector<std::string>{"Sheet", "Sheet1", "Sheet2"}));
  EXPECT_FALSE(Rig.File().IsWorksheet(4));
}

TEST(TabruneImport, SheetEdgesOfTheFileInterface) {
  TImportRig Rig;
  Rig.Open(ReadDataFile("book-charts.xls"));
  TExcelFile& F = Rig.File();
  // Columns outside 1..256 are not asked for.
  for (int Col : {0, 257, -1}) {
    EXPECT_FALSE(F.GetColumnHidden(Col));
    EXPECT_EQ(F.GetColumnWidth(Col), 0);
    EXPECT_EQ(F.GetColumnFormat(Col), -1);
    F.SetColumnWidth(Col, 5000);
    F.SetColumnHidden(Col, true);
  }
  // Selecting a sheet makes it the workbook's active tab, the only one selected.
  Rig.Import.SetActiveSheet(3);
  // The workbook counts sheets from 0, so import sheet 3 is its sheet 2.
  EXPECT_EQ(Rig.Book().ActiveSheet(), 2);
  EXPECT_TRUE(Rig.Book().Sheets(2).Selected());
  EXPECT_FALSE(Rig.Book().Sheets(0).Selected());
  // SetActiveSheet of the file only stores the number.
  F.SetActiveSheet(1);
  EXPECT_EQ(Rig.Book().ActiveSheet(), 2);
  EXPECT_EQ(F.GetActiveSheet(), 1);
}

// A macro sheet and a chart sheet (tests/data/make-tabrune-notice-fixtures)
// keep their tabs and are named by kind, as python3-xlrd names the sheets
// it leaves aside; nothing of them is left out, and the workbook saves to a
// file that names them again.
TEST(TabruneImport, SheetsTheGridDoesNotShowAreNamedNotLeftOut) {
  std::ifstream Oracle(std::string(QB_TEST_DATA) + "/tabrune/sheet-kinds.xls.xlrd");
  std::vector<std::string> Aside;
  for (std::string Line; std::getline(Oracle, Line);)
    if (Line.rfind("other\t", 0) == 0) Aside.push_back(Line.substr(6));
  EXPECT_EQ(Aside, (std::vector<std::string>{"Ignoring non-worksheet data named 'Data' (type 0x01 = Macro sheet)",
                                             "Ignoring non-worksheet data named 'Chart1' (type 0x02 = Chart)"}));
  TImportRig Rig;
  EXPECT_EQ(Rig.Import.NotShownText(), "");  // no file
  Rig.Open(ReadDataFile("sheet-kinds.xls"));
  ASSERT_EQ(Rig.Import.GetSheetCount(), 3);
  std::vector<std::u16string> Tabs;
  for (int i = 1; i <= 3; ++i) {
    Rig.Import.SetActiveSheet(i);
    Tabs.push_back(Rig.Import.GetActiveSheetName());
  }
  // The tabs keep their workbook order, the two sheets the grid does not show included.
  EXPECT_EQ(Tabs, (std::vector<std::u16string>{u"Data", u"Chart1", u"Plain"}));
  EXPECT_EQ(Rig.Import.NotShownText(), "Not shown: 1 macro sheet, 1 chart sheet");
  EXPECT_EQ(Rig.Import.LeftOutText(), "");
  EXPECT_FALSE(Rig.File().GetLeftOut().Any());
  TMemoryStream Out;
  // Saving must succeed with both kinds of sheet present, and the reopened file reports them again
  // with the same cells.
  ASSERT_NO_THROW(Rig.File().Save("", &Out));
  TImportRig Again;
  Again.Open(Out.Bytes());
  EXPECT_EQ(Again.Import.NotShownText(), "Not shown: 1 macro sheet, 1 chart sheet");
  ExpectSameCells(Rig.Book(), Again.Book());
  // The workbook it was made from, as its writer made it: a chart sheet.
  TImportRig Charts;
  Charts.Open(ReadDataFile("book-charts.xls"));
  EXPECT_EQ(Charts.Import.NotShownText(), "Not shown: 1 chart sheet");
}

}  // namespace
