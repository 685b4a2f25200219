// The file interface's editing and saving: sheets, rows, names, links,
// notes, pictures, page breaks, panes, printing and workbook options through
// the 1-based face; saving in each format, never over a file; the template
// store; and what a chart sheet answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ImportTestSupport.h"
#include "UTbrMessages.h"

using namespace tbrtest;

namespace {

// Wraps a UTF-16 literal as a string variant, so text cells are compared with the same variant
// type that GetCellValue returns.
TVariant Text(const char16_t* T) { return TVariant(std::u16string(T)); }

// Makes a fresh, uniquely named folder when built and deletes it with all its contents when
// destroyed, so each test's saved files and links disappear with the test.
class TTempFolder {
public:
  TTempFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array
    // rather than a string literal.
    char Template[] = "/tmp/tbr-import-XXXXXX";
    // The returned pointer points into Template, which ends with this constructor, so the path is
    // copied into a std::string at once.
    FPath = ::mkdtemp(Template);
  }
  ~TTempFolder() { std::filesystem::remove_all(FPath); }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
  std::string FPath;
};

// Reads the whole file as raw bytes; comparing these strings before and after a refused save shows
// whether the file was touched.
std::string ReadFile(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), {});
}

// A new workbook of Sheets sheets with a few values on the first.
struct TNewBook : TImportRig {
  // Fills rows 1 to 4: column 1 holds "x" on odd rows and "keep" on even ones, and column 2 holds
  // the row number. For example, row 3 gets "x" and 3.0. The marked-row and CSV tests depend on
  // this layout.
  explicit TNewBook(int Sheets = 1) {
    Import.NewFile(Sheets);
    for (int r = 1; r <= 4; ++r) {
      File().SetCellValue(r, 1, TVariant(std::u16string(r % 2 ? u"x" : u"keep")));
      File().SetCellValue(r, 2, TVariant(static_cast<double>(r)));
    }
  }
};

// ---------------------------------------------------------------- saving

TEST(ExcelFileSave, IntoANewFileNeverOverAnOldOne) {
  TTempFolder Dir;
  TNewBook B;
  const std::string Path = Dir.File("book.xls");
  std::string Checked;
  TExcelSaveEvents Events;
  // Records the name the save checks, which shows that the check runs on the target path itself.
  Events.OnCheckFile = [&](const std::string& Name) { Checked = Name; };
  B.File().Save(Path, nullptr, Events);
  EXPECT_EQ(Checked, Path);
  // A fresh rig reopens the saved bytes, so the value 4.0 at row 4, column 2 must have been
  // written to the file.
  TImportRig Again;
  const std::string Saved = ReadFile(Path);
  Again.Open(TBytes(Saved.begin(), Saved.end()));
  EXPECT_EQ(Again.Import.GetCellValue(4, 2), TVariant(4.0));
  // A second save to the same name is refused and leaves the file alone.
  const std::string Before = ReadFile(Path);
  // Changes a cell so that an overwrite would make the file differ from Before.
  B.File().SetCellValue(1, 1, TVariant(99.0));
  EXPECT_TBR_ERROR(B.File().Save(Path, nullptr),
                   "Can't write to file \"" + Path + "\". Check it is not in use by another user");
  EXPECT_EQ(ReadFile(Path), Before);
  // So is a link standing where the file would go.
  const std::string Link = Dir.File("link.xls");
  // The link points to a file that does not exist; the refused save must not create that file
  // through the link, and the next check confirms it.
  std::filesystem::create_symlink(Dir.File("nowhere.xls"), Link);
  EXPECT_THROW(B.File().Save(Link, nullptr), ETbrError);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("nowhere.xls")));
}

TEST(ExcelFileSave, EveryFormatTheAdapterAsksFor) {
  TTempFolder Dir;
  TNewBook B;
  B.File().SetCellValue(1, 3, Text(u"a;b,c"));
  B.Adapter.SetSaveFormat(SaveFormatBit(snXLS) | SaveFormatBit(snCSVComma) | SaveFormatBit(snCSVSemiColon) |
                          SaveFormatBit(snTabDelimited));
  TExcelSaveEvents Events;
  std::vector<TExcelSaveFormatNative> Asked;
  Events.OnGetFileName = [&](TExcelSaveFormatNative F, std::string& Name) {
    Asked.push_back(F);
    // Each format appends its own extension to the base name, so every requested format gets its
    // own file and none is saved over another.
    Name += F == snXLS ? ".xls" : F == snCSVComma ? ".csv" : F == snCSVSemiColon ? ".scsv" : ".tsv";
  };
  const std::string Base = Dir.File("out");
  B.File().Save(Base, nullptr, Events);
  // The callback is asked once per format, in this order, whatever order the bits were combined
  // in.
  EXPECT_EQ(Asked, (std::vector<TExcelSaveFormatNative>{snXLS, snCSVComma, snCSVSemiColon, snTabDelimited}));
  EXPECT_TRUE(std::filesystem::exists(Base + ".xls"));
  // Only the third cell of row 1 contains commas, so only it is quoted. Rows 2 to 4 end with an
  // empty third field, and lines end with CR LF.
  EXPECT_EQ(ReadFile(Base + ".csv"), "x,1,\"a;b,c\"\r\nkeep,2,\r\nx,3,\r\nkeep,4,\r\n");
  EXPECT_EQ(ReadFile(Base + ".scsv"), "x;1;\"a;b,c\"\r\nkeep;2;\r\nx;3;\r\nkeep;4;\r\n");
  // The tab-delimited output leaves the same text unquoted because it contains no tab.
  EXPECT_EQ(ReadFile(Base + ".tsv"), "x\t1\ta;b,c\r\nkeep\t2\t\r\nx\t3\t\r\nkeep\t4\t\r\n");
  // Into a stream: one after the other.
  B.Adapter.SetSaveFormat(SaveFormatBit(snCSVComma) | SaveFormatBit(snTabDelimited));
  TMemoryStream Out;
  // With an empty name and a stream, every requested format is written into that one stream, one
  // after another.
  B.File().Save("", &Out);
  const std::string Both(Out.Bytes().begin(), Out.Bytes().end());
  EXPECT_EQ(Both, ReadFile(Base + ".csv") + ReadFile(Base + ".tsv"));
  // A format nobody knows is refused before anything is written.
  B.Adapter.SetSaveFormat(SaveFormatBit(snCSVComma) | 0x80);
  TMemoryStream None;
  EXPECT_TBR_ERROR(B.File().Save("", &None), ErrInternal);
  EXPECT_EQ(None.Size(), 0);
}

// Opens the bytes as a compound storage for reading and returns the names of its elements. Sorting
// them lets comparisons ignore storage order.
std::vector<std::u16string> ElementNames(const TBytes& File) {
  auto S = StreamOf(File);
  TOle2Storage Storage("", S.get(), TOle2Storage::omRead);
  std::vector<std::u16string> Names;
  for (const auto& E : Storage.Elements()) Names.push_back(E.Name);
  std::sort(Names.begin(), Names.end());
  return Names;
}

TEST(ExcelFileSave, OtherElementsOfTheFileComeBack) {
  TImportRig Rig;
  const TBytes Original = ReadDataFile("book-lo.xls");
  Rig.Open(Original);
  TMemoryStream Out;
  Rig.File().Save("", &Out);
  EXPECT_EQ(ElementNames(Out.Bytes()), ElementNames(Original));
  // Proves the source holds more than the workbook stream, so the equality above is not met by one
  // element alone.
  EXPECT_GT(ElementNames(Original).size(), 1u);
}

// A store of one workbook file held in memory.
class TOneFileStore : public TXlsBaseTemplateStore {
public:
  TXlsStorageList List;
  std::string AskedFor;
  // Answers every file name with the same list, keeping the last name asked for so the test can
  // see whether the store was consulted.
  TXlsStorageList& StoragesFor(const std::string& FileName) override {
    AskedFor = FileName;
    return List;
  }
  bool IsUpToDate() override { return true; }
  void Refresh() override {}
};

std::unique_ptr<TXlsStorage> Element(const std::u16string& Name, const TBytes& Data) {
  auto E = std::make_unique<TXlsStorage>();
  E->Name = Name;
  E->Data = Data;
  return E;
}

TEST(ExcelFileSave, FilesFromATemplateStore) {
  TXLSAdapter Adapter;
  std::unique_ptr<TExcelFile> File;
  {
    TOneFileStore Store;
    Adapter.SetTemplateStore(&Store);
    // At first the store holds only a summary element, so opening finds no workbook stream and
    // fails with the message checked below.
    Store.List.push_back(Element(u"\005SummaryInformation", {1, 2, 3}));
    File = Adapter.CreateFile();
    File->CreateWorkbook();
    EXPECT_TBR_ERROR(File->OpenFile("template.xls"), "Can't open Stream \"Workbook\"");
    EXPECT_EQ(Store.AskedFor, "template.xls");
    // The element is stored in capitals, yet the open succeeds, and the save below names it
    // "Workbook": the stream is found whatever the case of its name.
    Store.List.push_back(Element(u"WORKBOOK", WorkbookStreamOf(ReadDataFile("book-charts.xls"))));
    File->OpenFile("template.xls");
    EXPECT_EQ(File->GetSheetCount(), 3);
    // Saved with the store's other elements, and one workbook stream.
    TMemoryStream Out;
    File->Save("", &Out);
    EXPECT_EQ(ElementNames(Out.Bytes()), (std::vector<std::u16string>{u"\005SummaryInformation", u"Workbook"}));
    // A stream is read itself, store or not.
    Store.AskedFor = "none";
    auto Other = Adapter.CreateFile();
    Other->CreateWorkbook();
    Other->OpenStream(*StreamOf(ReadDataFile("book-lo.xls")));
    EXPECT_EQ(Store.AskedFor, "none");
    EXPECT_EQ(Other->GetSheetCount(), 2);
  }
  // The store went while a file of it was open: the adapter forgets it, and
  // the file saves without its elements.
  EXPECT_EQ(Adapter.TemplateStore(), nullptr);
  TMemoryStream Out;
  File->Save("", &Out);
  EXPECT_EQ(ElementNames(Out.Bytes()), (std::vector<std::u16string>{u"Workbook"}));
  // A file that outlives its adapter saves as a workbook.
  auto Orphan = std::make_unique<TXLSAdapter>();
  auto Left = Orphan->CreateFile();
  Left->CreateWorkbook();
  Left->NewFile(1);
  Orphan.reset();
  TMemoryStream Saved;
  Left->Save("", &Saved);
  EXPECT_EQ(ElementNames(Saved.Bytes()), (std::vector<std::u16string>{u"Workbook"}));
}

// ---------------------------------------------------------------- sheets and rows

TEST(ExcelFileSheets, InsertClearAndDelete) {
  TNewBook B(2);
  TExcelFile& F = B.File();
  // With sheet count 3 afterwards, the copy sits at position 2 and holds sheet 1's values;
  // position 2 shows the name checked below.
  F.InsertSheets(1, 2, 1);  // a copy of sheet 1 before sheet 2
  ASSERT_EQ(F.GetSheetCount(), 3);
  B.Import.SetActiveSheet(2);
  EXPECT_EQ(F.GetCellValue(4, 2), TVariant(4.0));
  EXPECT_EQ(WideToUtf8(F.GetActiveSheetName()), "Sheet2");
  // A source of -1 inserts two blank sheets at position 4, so sheet 5 has no rows.
  F.InsertSheets(-1, 4, 2);  // two new ones at the end
  EXPECT_EQ(F.GetSheetCount(), 5);
  B.Import.SetActiveSheet(5);
  EXPECT_EQ(F.GetMaxRow(), 0);
  // Clearing empties the active worksheet and selects it.
  B.Import.SetActiveSheet(2);
  F.ClearSheet();
  EXPECT_EQ(F.GetMaxRow(), 0);
  // The active sheet is 2 in the 1-based face but index 1 in the workbook's own sheet list.
  EXPECT_TRUE(B.Book().Sheets(1).Selected());
  // Deleting: never all; the active sheet stays inside.
  EXPECT_TBR_ERROR(F.DeleteSheets(5), ErrNoVisibleSheets);
  B.Import.SetActiveSheet(4);
  // Starting from active sheet 4, two sheets go (4 and 5), and the active sheet moves to 3, the
  // last one left.
  F.DeleteSheets(2);
  EXPECT_EQ(F.GetSheetCount(), 3);
  EXPECT_EQ(F.GetActiveSheet(), 3);
  // Names and visibility of the active sheet.
  F.SetActiveSheetName(u"Renamed");
  EXPECT_EQ(F.GetActiveSheetName(), u"Renamed");
  F.SetActiveSheetVisible(1);
  EXPECT_EQ(F.GetActiveSheetVisible(), 1);
  F.SetActiveSheetCodeName(u"Code1");
  EXPECT_EQ(F.GetActiveSheetCodeName(), u"Code1");
  B.Import.SetActiveSheet(1);
  // Code names must be unique across sheets: sheet 2 already holds Code1.
  EXPECT_TBR_ERROR(F.SetActiveSheetCodeName(u"Code1"), "Sheet name already exists: Code1");
  F.SetActiveSheetCodeName(u"Code2");
  EXPECT_EQ(F.GetActiveSheetCodeName(), u"Code2");
}

TEST(ExcelFileSheets, MarkedRowsRowsAndRanges) {
  TNewBook B;
  TExcelFile& F = B.File();
  // Empties the rows marked "x" in column 1 (rows 1 and 3) but keeps them, so the maximum row is
  // still 4.
  F.ClearMarkedRows(u"x");
  EXPECT_EQ(F.GetMaxRow(), 4);
  EXPECT_TRUE(F.GetCellValue(1, 2).IsEmpty());
  EXPECT_EQ(F.GetCellValue(2, 2), TVariant(2.0));
  EXPECT_TRUE(F.GetCellValue(3, 1).IsEmpty());
  F.SetCellValue(3, 1, Text(u"x"));
  // Only row 3 is marked now, because row 1 was emptied. After it goes, old row 4 moves up, so row
  // 3 holds 4.0.
  F.DeleteMarkedRows(u"x");
  EXPECT_EQ(F.GetCellValue(2, 2), TVariant(2.0));
  EXPECT_EQ(F.GetCellValue(3, 2), TVariant(4.0));
  // Rows copied and deleted, 1-based.
  F.InsertAndCopyRows(2, 3, 5, 2, false);
  EXPECT_EQ(F.GetCellValue(5, 2), TVariant(2.0));
  EXPECT_EQ(F.GetCellValue(8, 2), TVariant(4.0));
  F.DeleteRows(5, 4);
  EXPECT_TRUE(F.GetCellValue(5, 2).IsEmpty());
  EXPECT_EQ(F.GetCellValue(3, 2), TVariant(4.0));
  // Copy and move of a range, overlapping its source.
  F.SetCellValue(1, 4, TVariant(10.0));
  F.SetCellValue(2, 4, TVariant(20.0));
  // Ranges list column before row: this copies D1:D2 down to D2. Row 3 gets 20, not 10, so the
  // source is read before the overlapping target is written.
  F.CopyRange({4, 1, 4, 2}, 2, 4);
  EXPECT_EQ(F.GetCellValue(2, 4), TVariant(10.0));
  EXPECT_EQ(F.GetCellValue(3, 4), TVariant(20.0));
  F.MoveRange({4, 1, 4, 3}, 1, 5);
  EXPECT_TRUE(F.GetCellValue(1, 4).IsEmpty());
  EXPECT_TRUE(F.GetCellValue(3, 4).IsEmpty());
  EXPECT_EQ(F.GetCellValue(1, 5), TVariant(10.0));
  EXPECT_EQ(F.GetCellValue(3, 5), TVariant(20.0));
  // Moving E1:E3 down by one onto itself shifts 10 and 20 to rows 2 and 4 and leaves row 1 empty.
  F.MoveRange({5, 1, 5, 3}, 2, 5);  // down by one, onto itself
  EXPECT_TRUE(F.GetCellValue(1, 5).IsEmpty());
  EXPECT_EQ(F.GetCellValue(2, 5), TVariant(10.0));
  EXPECT_EQ(F.GetCellValue(4, 5), TVariant(20.0));
}

// ---------------------------------------------------------------- names, links, notes, pictures

TEST(ExcelFileParts, DefinedNamesAndTheRangeThatIsChosen) {
  TNewBook B;
  TExcelFile& F = B.File();
  // The third argument comes back from GetRangeSheet: 0 for Table, 1 for One.
  F.AddRange(u"Table", u"=Sheet!$B$2:$C$4", 0, 0);
  F.AddRange(u"One", u"=Sheet!$A$1", 1, 0);
  ASSERT_EQ(F.GetRangeCount(), 2);
  EXPECT_EQ(F.GetRangeName(1), u"Table");
  EXPECT_EQ((std::vector<int>{F.GetRangeR1(1), F.GetRangeC1(1), F.GetRangeR2(1), F.GetRangeC2(1)}),
            (std::vector<int>{2, 2, 4, 3}));
  EXPECT_EQ(F.GetRangeSheet(1), 0);
  EXPECT_EQ(F.GetRangeSheet(2), 1);
  // A single cell grows into an area when a limit is set; the save holds it.
  F.SetRangeR2(2, 6);
  F.SetRangeC2(2, 3);
  TMemoryStream Out;
  F.Save("", &Out);
  TImportRig Again;
  Again.Open(Out.Bytes());
  EXPECT_EQ((std::vector<int>{Again.File().GetRangeR1(2), Again.File().GetRangeC1(2), Again.File().GetRangeR2(2),
                              Again.File().GetRangeC2(2)}),
            (std::vector<int>{1, 1, 6, 3}));
  // The error gives the bad index, the argument's name and the valid bounds 1 to 2.
  EXPECT_TBR_ERROR(F.GetRangeName(3), TbrFormat(ErrIndexOutOfBounds, {3, "RangeIndex", 1, 2}));
  // Cells counted from the first column of the chosen range.
  F.SelectRange(1);
  EXPECT_EQ(F.GetRangeFirstCol(), 2);
  EXPECT_EQ(F.GetRangeCellValue(3, 1), TVariant(3.0));
  F.SetRangeCellValue(3, 2, TVariant(30.0));
  EXPECT_EQ(F.GetCellValue(3, 3), TVariant(30.0));
  // Row 3 lies inside the range and has two columns; row 9 lies outside and has none.
  EXPECT_EQ(F.GetRangeColCount(3), 2);
  EXPECT_EQ(F.GetRangeColCount(9), 0);
}

TEST(ExcelFileParts, HyperLinksNotesAndPictures) {
  TNewBook B;
  TExcelFile& F = B.File();
  THyperLink Link;
  Link.LinkType = hlUrl;
  Link.Text = u"https://example.org/";
  Link.Description = u"Example";
  F.AddHyperLink({2, 3, 2, 3}, Link);
  // Hyperlinks are indexed from 0, unlike rows and columns.
  ASSERT_EQ(F.GetHyperLinkCount(), 1);
  EXPECT_EQ(F.GetHyperLink(0).Text, Link.Text);
  EXPECT_EQ(F.GetHyperLinkCellRange(0), (TXlsCellRange{2, 3, 2, 3}));
  Link.Description = u"Changed";
  F.SetHyperLink(0, Link);
  F.SetHyperLinkCellRange(0, {1, 1, 2, 2});
  EXPECT_EQ(F.GetHyperLink(0).Description, u"Changed");
  EXPECT_EQ(F.GetHyperLinkCellRange(0), (TXlsCellRange{1, 1, 2, 2}));
  EXPECT_TBR_ERROR(F.GetHyperLink(1), TbrFormat(ErrIndexOutOfBounds, {1, "HyperLinkIndex", 0, 0}));
  F.DeleteHyperLink(0);
  EXPECT_EQ(F.GetHyperLinkCount(), 0);

  F.SetCellComment(3, 4, u"a note");
  F.SetCellComment(3, 2, u"another");
  // Notes in a row are ordered by column, so the note in column 2 is index 0 although it was added
  // second.
  EXPECT_EQ(F.GetCommentsCount(3), 2);
  EXPECT_EQ(F.GetCommentColumn(3, 0), 2);
  EXPECT_EQ(F.GetCommentText(3, 1), u"a note");
  F.SetCommentText(3, 1, u"changed");
  EXPECT_EQ(F.GetCellComment(3, 4), u"changed");
  // Setting empty text removes the note instead of keeping an empty one.
  F.SetCellComment(3, 2, u"");
  EXPECT_EQ(F.GetCommentsCount(3), 1);
  EXPECT_EQ(F.GetCommentsCount(2), 0);

  const TBytes Png = ReadDataFile("tiny.png");
  TClientAnchor At;
  At.Col1 = 2, At.Row1 = 3, At.Col2 = 4, At.Row2 = 6;
  const int Index = F.AddImage(Png, xli_Png, At, u"tiny");
  EXPECT_EQ(Index, 0);
  // A row of -1 counts the pictures of the whole sheet.
  EXPECT_EQ(F.GetImageCount(-1), 1);
  EXPECT_EQ(F.GetImageAnchor(0).Row1, 3);
  EXPECT_EQ(F.GetImageAnchor(0).Col2, 4);
  EXPECT_EQ(F.GetPictureName(-1, 0), u"tiny");
  At.Row1 = 5;
  F.SetImageAnchor(0, At);
  // The images are reindexed after the anchor moves, so the count for row 5, the new top row,
  // finds the picture.
  F.IndexImages();
  EXPECT_EQ(F.GetImageCount(5), 1);
  TMemoryStream Bytes;
  TXlsImageInfo Info;
  F.GetImage(5, 0, Bytes, Info);
  // The stored bytes come back exactly as added.
  EXPECT_EQ(Bytes.Bytes(), Png);
  // Replacing the picture's data also changes its kind, which GetImage reports through Info.
  F.AssignImage(0, ReadDataFile("tiny.bmp"), xli_Bmp);
  TMemoryStream Other;
  F.GetImage(-1, 0, Other, Info);
  EXPECT_EQ(Info.Kind, xli_Bmp);
  EXPECT_TBR_ERROR(F.DeleteImage(1), TbrFormat(ErrIndexOutOfBounds, {1, "ImageIndex", 0, 0}));
  F.DeleteImage(0);
  EXPECT_EQ(F.GetImageCount(-1), 0);
  // An anchor outside the 1-based face.
  At.Row1 = 0;
  // Row 0 lies outside the 1-based face, so the anchor is refused.
  EXPECT_THROW(F.AddImage(Png, xli_Png, At, u"bad"), ETbrError);
}

// ---------------------------------------------------------------- sheet settings

TEST(ExcelFileSettings, ForwardedToTheWorksheet) {
  TNewBook B;
  TExcelFile& F = B.File();
  F.AddHPageBreak(10);
  F.AddVPageBreak(3);
  EXPECT_EQ(F.GetHPageBreakCount(), 1);
  EXPECT_TRUE(F.HasHPageBreak(10));
  EXPECT_FALSE(F.HasHPageBreak(11));
  EXPECT_TRUE(F.HasVPageBreak(3));
  F.FreezePanes(3, 2);
  int Row = 0, Col = 0;
  F.GetFrozenPanes(Row, Col);
  EXPECT_EQ(Row, 3);
  EXPECT_EQ(Col, 2);
  F.SetRowOutlineLevel(2, 3);
  EXPECT_EQ(F.GetRowOutlineLevel(2), 3);
  F.SetColOutlineLevel(4, 2);
  EXPECT_EQ(F.GetColOutlineLevel(4), 2);
  F.SetPrintScale(80);
  F.SetPrintCopies(3);
  F.SetPrintToFit(true);
  EXPECT_EQ(F.GetPrintScale(), 80);
  EXPECT_EQ(F.GetPrintCopies(), 3);
  EXPECT_TRUE(F.GetPrintToFit());
  F.SetSheetZoom(150);
  EXPECT_EQ(F.GetSheetZoom(), 150);
  F.SetPageHeader(u"&CTop");
  EXPECT_EQ(F.GetPageHeader(), u"&CTop");
  F.SetShowGridLines(false);
  F.SetShowRowColHeaders(false);
  EXPECT_FALSE(F.GetShowGridLines());
  EXPECT_FALSE(B.Import.GetShowRowColHeaders());
  F.SetAutoRowHeight(2, false);
  EXPECT_FALSE(F.GetAutoRowHeight(2));
  EXPECT_TRUE(F.GetAutoRowHeight(40));
  // Auto height is the default, so setting it on a row with no record creates none, and the row
  // stays empty.
  F.SetAutoRowHeight(40, true);  // a row without a record stays without one
  EXPECT_TRUE(F.GetIsEmptyRow(40));
  F.SetRowHidden(3, true);
  F.SetColumnHidden(2, true);
  EXPECT_TRUE(F.GetRowHidden(3));
  EXPECT_TRUE(F.GetColumnHidden(2));
  // Workbook options; R1C1 goes to every worksheet.
  F.SetOptionsR1C1(true);
  EXPECT_TRUE(F.GetOptionsR1C1());
  F.SetOptions1904Dates(true);
  EXPECT_TRUE(F.GetOptions1904Dates());
  // Rich text with 1-based runs.
  const TRTFRunList Runs{{3, 5}};
  F.SetCellValueRich(6, 1, Text(u"abcdef"), Runs);
  TRTFRunList Got{{9, 9}};
  EXPECT_EQ(B.Import.GetCellValueRich(6, 1, Got), Text(u"abcdef"));
  EXPECT_EQ(Got, Runs);
  // Number formats by their text.
  EXPECT_EQ(F.FindNumberFormat(u"0.00"), 2);
  EXPECT_EQ(F.FindNumberFormat(u"0.0000"), -1);
  // Format 15 is copied as a base, and only its number format text is changed before it is added.
  TTbrFormat Four = F.GetFormat(15);
  Four.Format = u"0.0000";
  F.AddFormat(Four);
  EXPECT_GE(F.FindNumberFormat(u"0.0000"), 164);
  // A formula keeps the cell's value as its result.
  F.SetCellValue(7, 1, TVariant(8.0));
  F.SetCellFormula(7, 1, u"=B2*4");
  EXPECT_EQ(F.GetCellFormula(7, 1), u"=B2*4");
  EXPECT_EQ(F.GetCellValue(7, 1), TVariant(8.0));
  EXPECT_TRUE(B.Import.GetCellIsFormula(7, 1));
  EXPECT_EQ(F.GetCellFormula(7, 2), u"");
}

TEST(ExcelFileSettings, AChartSheetAnswersNeutrally) {
  TImportRig Rig;
  Rig.Open(ReadDataFile("book-charts.xls"));
  // Sheet 2 of this file is a chart sheet. The getters below return fixed defaults there: one
  // page, scale 100, 600 by 600, and empty or zero lists.
  Rig.Import.SetActiveSheet(2);
  TExcelFile& F = Rig.File();
  EXPECT_EQ(F.GetPrintNumberOfHorizontalPages(), 1);
  EXPECT_EQ(F.GetPrintScale(), 100);
  EXPECT_EQ(F.GetPrintXResolution(), 600);
  EXPECT_EQ(F.GetPrintYResolution(), 600);
  EXPECT_EQ(F.GetPrintOptions(), 0);
  EXPECT_FALSE(F.GetPrintToFit());
  EXPECT_TRUE(F.GetShowRowColHeaders());
  EXPECT_TRUE(F.GetAutoRowHeight(1));
  EXPECT_EQ(F.GetRowFormat(1), 0);
  EXPECT_EQ(F.GetColumnFormat(1), -1);
  EXPECT_EQ(F.GetCellFormat(1, 1), -1);
  EXPECT_EQ(F.GetColumnWidth(1), 0);
  EXPECT_EQ(F.GetRowHeight(1), 0);
  EXPECT_EQ(F.GetHyperLinkCount(), 0);
  EXPECT_EQ(F.GetCommentsCount(1), 0);
  EXPECT_EQ(F.GetCellMergedListCount(), 0);
  // A merged-bounds query on a cell that is not merged returns just that cell, given column first:
  // row 2, column 3 gives {3, 2, 3, 2}.
  EXPECT_EQ(F.GetCellMergedBounds(2, 3), (TXlsCellRange{3, 2, 3, 2}));
  EXPECT_EQ(F.GetColIndexCount(1), 0);
  EXPECT_EQ(F.GetColIndex(1, 1), 0);
  EXPECT_EQ(F.GetUsedRangeCount(), 0);
  EXPECT_EQ(F.GetHPageBreakCount(), 0);
  // Setters change nothing there.
  F.SetCellValue(1, 1, TVariant(1.0));
  F.SetColumnWidth(1, 9999);
  EXPECT_TRUE(F.GetCellValue(1, 1).IsEmpty());
  // These calls return without error on a chart sheet, and the name below still answers.
  F.ClearSheet();
  F.DeleteMarkedRows(u"x");
  // The sheet's own texts still answer.
  EXPECT_EQ(F.GetActiveSheetName(), u"Chart1");
}

}  // namespace
