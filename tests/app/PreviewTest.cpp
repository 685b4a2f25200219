// The Preview command driven through the real main window offscreen: the
// found files of a fixture volume (one deleted file of each kind) shown on
// the page of their kind.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <fstream>
#include <map>
#include <filesystem>
#include <set>

#include "AppHandlers.h"
#include "AppTestSupport.h"
#include "GIFImage.h"
#include "HexDump.h"
#include "ImageControl.h"
#include "LEReader.h"
#include "MainUnit.h"
#include "PreviewKinds.h"
#include "QuickStatusUnit.h"
#include "RecoveryDoneUnit.h"
#include "TestSupport.h"
#include "UTabruneGrid.h"
#include "UTabruneImport.h"
#include "UTbrLocale.h"
#include "UTbrValueText.h"
#include "Volumes.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

constexpr char Letter = 'P';
const char* const NoSelectionText =
    "Sorry, no file selected. Please highlight (click) on the file you need to preview";
const char* const ImageSourceText =
    "Sorry, files in Quillobarde Image cannot preview, you may recover the files from Quillobarde Image and save to "
    "disk for further view or use.";
const char* const TempFailedText =
    "Sorry, cannot write temporary data or no enough free disk space in destination drive, generating preview "
    "failed";
const char* const UnreadableText =
    "Sorry, the file's data could not be read from the volume, generating preview failed";
const char* const ScanFirstText =
    "Sorry, you need to scan your drive for deleted files first. Click [New Scan] to get started";

// The entries of a folder; none when it does not exist.
std::set<std::string> EntriesOf(const std::string& Folder) {
  std::set<std::string> Names;
  std::error_code Error;
  for (const auto& E : fs::directory_iterator(Folder, Error)) Names.insert(E.path().filename().string());
  return Names;
}

}  // namespace

class TPreviewTest : public TFormsTest {
  Q_OBJECT

  std::unique_ptr<qbtest::TTempDir> Dir;
  std::vector<qbtest::TManifestEntry> Manifest;

  // A finished scan of the preview fixture mapped to P:, with the preview's
  // temporary folder where the wizard makes it.
  void Scan() {
    const std::string Image = qbtest::UnpackFixture("preview-fat12", Dir->Path());
    QVERIFY(!Image.empty());
    Manifest = qbtest::ReadManifest("preview-fat12");
    platform::MapDrive(Letter, Image);
    Task = TTaskData{};
    Task.DriveLetter = Letter;
    Task.DriveNumber = Letter - 'A' + 1;
    Task.FsType = static_cast<std::uint8_t>(CheckDiskFileSystem(Task.DriveNumber));
    Task.AllTypes = true;
    Task.DestFolder = Dir->File("dest/");
    TempFolder = Task.DestFolder + "Temp/";
    fs::create_directories(TempFolder);
    MainForm->StartScan();
    QTRY_VERIFY_WITH_TIMEOUT(ScanState == ssScanned, 120000);
    RecoveryDoneForm->hide();
    // The root's files are listed; show them all as rows.
    MainForm->ClearFileList();
    for (int i = 0; i < FileList.Count(); ++i)
      if (!FileList[i]->IsDirectory) MainForm->AddListItem(FileList[i]);
    QCOMPARE(MainForm->ListCount(), static_cast<int>(Manifest.size()));
  }

  // Highlights the row of a file and presses Preview.
  void Preview(const std::string& Name) {
    int Row = -1;
    for (int i = 0; i < MainForm->ListCount(); ++i)
      if (GetDisplayName(*MainForm->ListRecord(i)) == Name) Row = i;
    QVERIFY2(Row >= 0, Name.c_str());
    MainForm->SelectRow(Row);
    MainForm->BPreview->click();
    QVERIFY(MainForm->BPreview->isEnabled());
    QVERIFY(!QuickStatusForm->isVisible());
  }

  const qbtest::TManifestEntry& Entry(const std::string& Name) {
    for (const auto& E : Manifest)
      if (E.Name == Name) return E;
    static qbtest::TManifestEntry None;
    return None;
  }

  QWidget* Page() const { return MainForm->PCView->currentWidget(); }

  // How the image control differs from an oracle's pixels over white.
  QString DifferenceOverWhite(const std::string& Pam) {
    return QString::fromStdString(
        qbtest::DifferenceOverWhite(MainForm->MainIMG->Shown(), qbtest::ReadPam(qbtest::DataPath("preview/" + Pam))));
  }
  std::vector<std::string> Shown() const { return Messages->Texts(); }

private slots:
  void init() {
    TFormsTest::init();
    Dir = std::make_unique<qbtest::TTempDir>();
    InstallMainThreadDispatcher();
    Store->Write("[General]\nWizardOnStartup=NO\nHelperOnDone=NO\n");
    CreateForms();
  }
  void cleanup() {
    TFormsTest::cleanup();
    RemoveMainThreadDispatcher();
    ScanThread.reset();
    FileList.Clear();
    platform::UnmapDrive(Letter);
    TempFolder.clear();
    Dir.reset();
  }

  void refusals() {
    MainForm->BPreview->click();
    QCOMPARE(Shown(), std::vector<std::string>{ScanFirstText});
    Scan();
    MainForm->SelectRow(-1);
    MainForm->BPreview->click();
    QCOMPARE(Shown().back(), std::string(NoSelectionText));
    QCOMPARE(Page(), MainForm->TabHome);

    // Files listed from a file image are not previewed.
    MainForm->SourceIsImage = true;
    Preview("Readme.txt");
    QCOMPARE(Shown().back(), std::string(ImageSourceText));
    QCOMPARE(Page(), MainForm->TabHome);
    MainForm->SourceIsImage = false;

    // No temporary folder to copy into: the kinds that need a file fail.
    fs::remove_all(TempFolder);
    Preview("Letter.doc");
    QCOMPARE(Shown().back(), std::string(TempFailedText));
    QCOMPARE(Page(), MainForm->TabHome);
    QVERIFY(!fs::exists(TempFolder));
    // The kinds read from the volume do not need it.
    Preview("Readme.txt");
    QCOMPARE(Page(), MainForm->TabSheet2);
  }

  // A found file whose data cannot be read (its clusters would lie past the
  // end of the volume) says so for each kind that copies the file first.
  void anUnreadableFileSaysSo() {
    Scan();
    for (const char* Name : {"Letter.doc", "Slides.ppt", "Photo.jpg"}) {
      TFileRecord Rec;
      for (int i = 0; i < MainForm->ListCount(); ++i)
        if (GetDisplayName(*MainForm->ListRecord(i)) == Name) Rec = *MainForm->ListRecord(i);
      QCOMPARE(GetDisplayName(Rec), std::string(Name));
      Rec.FirstCluster = 0x7FFFFFF0;
      Rec.Condition = 1;
      MainForm->PCView->setCurrentWidget(MainForm->TabHome);
      MainForm->PreviewFile(Rec);
      QCOMPARE(Shown().back(), std::string(UnreadableText));
      QCOMPARE(Page(), MainForm->TabHome);
      QCOMPARE(EntriesOf(TempFolder), std::set<std::string>{});
    }
    QCOMPARE(Shown().size(), std::size_t(3));
  }

  void eachKindOnItsPage() {
    Scan();
    Preview("Readme.txt");
    QCOMPARE(Page(), MainForm->TabSheet2);
    QCOMPARE(MainForm->MText->toPlainText(), QString("First line of the note\nSecond line, café au lait"));

    Preview("Letter.doc");
    QCOMPARE(Page(), MainForm->TabSheet4);
    const QStringList Lines = MainForm->MContent->toPlainText().split('\n');
    QCOMPARE(Lines.front(), QString("Dear reader, this is a plain letter written for the preview."));
    QCOMPARE(Lines.back(), QString("Kind regards, the fixture script"));

    Preview("Blob.xyz");
    QCOMPARE(Page(), MainForm->TabSheet1);
    QCOMPARE(MainForm->HexDump->DataSize(), 700);
    QCOMPARE(qbtest::Sha256Hex(MainForm->HexDump->Stream().Bytes()), Entry("Blob.xyz").Sha256);

    Preview("Slides.ppt");
    QCOMPARE(Page(), MainForm->TabOLE);
    QVERIFY(!MainForm->LOLEError->isVisibleTo(MainForm->TabOLE));
    QCOMPARE(MainForm->LVProperty->topLevelItemCount(), 11);
    const QTreeWidgetItem* Title = MainForm->LVProperty->topLevelItem(0);
    QCOMPARE(Title->text(0), QString("Title"));
    QCOMPARE(Title->text(1), QString("Quarterly slides"));

    Preview("Photo.jpg");
    QCOMPARE(Page(), MainForm->TabSheet3);
    QVERIFY(!MainForm->LError->isVisibleTo(MainForm->TabSheet3));
    QCOMPARE(MainForm->MainIMG->size(), QSize(40, 24));
    // The pixels djpeg decoded from the same file.
    const auto Pam = qbtest::ReadFileBytes(qbtest::DataPath("preview/baseline.pam"));
    const QImage Image = MainForm->MainIMG->Shown();
    QCOMPARE(Image.pixel(0, 0), qRgb(Pam[Pam.size() - 40 * 24 * 4], Pam[Pam.size() - 40 * 24 * 4 + 1], Pam[Pam.size() - 40 * 24 * 4 + 2]));
    QCOMPARE(Image.pixel(39, 23), qRgb(Pam[Pam.size() - 4], Pam[Pam.size() - 3], Pam[Pam.size() - 2]));

    Preview("Picture.bmp");
    QCOMPARE(Page(), MainForm->TabSheet3);
    QCOMPARE(MainForm->MainIMG->size(), QSize(13, 7));

    // The next file replaces what the page showed.
    Preview("Broken.jpg");
    QVERIFY(MainForm->LError->isVisibleTo(MainForm->TabSheet3));
    QCOMPARE(MainForm->MainIMG->Picture().Graphic(), nullptr);
    Preview("Readme.txt");
    QCOMPARE(Page(), MainForm->TabSheet2);
    QCOMPARE(MainForm->HexDump->DataSize(), 700);  // other pages keep theirs until used again
    QVERIFY(Shown().empty());

    // Every temporary copy is gone again.
    QCOMPARE(EntriesOf(TempFolder), std::set<std::string>{});
  }

  void failuresClearThePage() {
    Scan();
    Preview("Slides.ppt");
    QCOMPARE(MainForm->LVProperty->topLevelItemCount(), 11);

    // A property set whose counts and offsets run past its end.
    const std::string Crafted = Dir->File("crafted.ppt");
    auto Bytes = qbtest::ReadGzipFile(qbtest::DataPath("preview/slides.ppt.gz"));
    QVERIFY(!Bytes.empty());
    qbtest::WriteFileBytes(Crafted, Bytes);
    {
      // The summary stream's section, found by its format identifier (the
      // stream's first sector holds its header), gets a count past its end.
      const std::uint8_t Fmtid[] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10};
      const auto At = std::search(Bytes.begin(), Bytes.end(), Fmtid, Fmtid + 8);
      QVERIFY(At != Bytes.end());
      const std::size_t Stream = static_cast<std::size_t>(At - Bytes.begin()) - 28;
      const std::size_t Section = Stream + TLEReader(Bytes).U32(Stream + 44);
      PutLE(Bytes, Section + 4, 0x7FFFFFFF, 4);
      qbtest::WriteFileBytes(Crafted, Bytes);
    }
    MainForm->ShowPreview(pkProperties, nullptr, "crafted.ppt", Crafted);
    QCOMPARE(MainForm->LVProperty->topLevelItemCount(), 0);
    QVERIFY(MainForm->LOLEError->isVisibleTo(MainForm->TabOLE));

    Preview("Slides.ppt");
    QCOMPARE(MainForm->LVProperty->topLevelItemCount(), 11);
    QVERIFY(!MainForm->LOLEError->isVisibleTo(MainForm->TabOLE));

    // A picture that does not load: the error label, no picture, no copy left.
    Preview("Broken.jpg");
    QCOMPARE(Page(), MainForm->TabSheet3);
    QVERIFY(MainForm->LError->isVisibleTo(MainForm->TabSheet3));
    QCOMPARE(MainForm->MainIMG->Picture().Graphic(), nullptr);
    QCOMPARE(EntriesOf(TempFolder), std::set<std::string>{});
  }

  void gifAndPngPicturesFromTheVolume() {
    Scan();
    MainForm->show();
    // A still GIF with a transparent colour: white shows through.
    Preview("Still.gif");
    QCOMPARE(Page(), MainForm->TabSheet3);
    QVERIFY(!MainForm->LError->isVisibleTo(MainForm->TabSheet3));
    QCOMPARE(DifferenceOverWhite("still.pam"), QString());

    // The animation goes on by itself: ImageMagick's coalesced frames in turn.
    Preview("Anim.gif");
    QVERIFY(!MainForm->LError->isVisibleTo(MainForm->TabSheet3));
    for (const char* Frame : {"anim-0.pam", "anim-1.pam", "anim-2.pam", "anim-3.pam", "anim-0.pam"})
      QTRY_COMPARE_WITH_TIMEOUT(DifferenceOverWhite(Frame), QString(), 10000);

    // A PNG with an alpha channel, blended onto white.
    Preview("Alpha.png");
    QVERIFY(!MainForm->LError->isVisibleTo(MainForm->TabSheet3));
    QCOMPARE(DifferenceOverWhite("alpha.pam"), QString());

    // Cut short: the error label and a small empty control.
    for (const char* Name : {"Cut.png", "Cut.gif"}) {
      Preview(Name);
      QCOMPARE(Page(), MainForm->TabSheet3);
      QVERIFY(MainForm->LError->isVisibleTo(MainForm->TabSheet3));
      QCOMPARE(MainForm->MainIMG->size(), QSize(10, 10));
      QCOMPARE(MainForm->MainIMG->Picture().Graphic(), nullptr);
      Preview("Still.gif");
      QVERIFY(!MainForm->LError->isVisibleTo(MainForm->TabSheet3));
      QCOMPARE(MainForm->MainIMG->size(), QSize(20, 22));
    }
    QVERIFY(Shown().empty());
    QCOMPARE(EntriesOf(TempFolder), std::set<std::string>{});
  }

  // A workbook and a delimited text found on the volume show in the grid,
  // one tab a sheet; a damaged workbook shows the error label and nothing
  // of the file before it.
  void spreadsheetsFromTheVolume() {
    Scan();
    MainForm->resize(1100, 800);
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    QTabBar& Tabs = *MainForm->XTab->Tabs;
    TTabruneGrid& Grid = *MainForm->SheetGrid;
    TTabruneImport& Import = *MainForm->SheetImport;
    QVERIFY(Grid.ReadOnly());
    QSignalSpy Changes(&Tabs, &QTabBar::currentChanged);
    Preview("Book.xls");
    QCOMPARE(Page(), MainForm->TabSheet6);
    QVERIFY(!MainForm->LXlsError->isVisibleTo(MainForm->TabSheet6));
    QCOMPARE(Changes.count(), 0);  // filling the tabs is no change of sheet
    QTRY_VERIFY(Tabs.isVisible() && Tabs.height() > 0);  // filled while the page was hidden
    // QB_PREVIEW_SCREENSHOT=path.png: the window as it shows each sheet.
    const char* ShotPath = std::getenv("QB_PREVIEW_SCREENSHOT");
    auto Shot = [&](const QString& Suffix) {
      if (!ShotPath) return;
      QTest::qWait(200);
      MainForm->grab().save(QString::fromLocal8Bit(ShotPath).replace(".png", Suffix + ".png"));
    };
    Shot("-summary");
    if (ShotPath) {
      Grid.SetTopRow(7);
      Shot("-summary-below");
      Grid.SetTopRow(1);
    }
    // The sheets as python3-xlrd reads them.
    std::vector<QStringList> Sheets;
    std::ifstream Record(qbtest::DataPath("preview/book.xls.xlrd"));
    for (std::string Line; std::getline(Record, Line);)
      if (Line.rfind("sheet\t", 0) == 0) Sheets.push_back(QString::fromStdString(Line).split('\t'));
    QCOMPARE(Tabs.count(), int(Sheets.size()));
    for (int i = 0; i < Tabs.count(); ++i) QCOMPARE(Tabs.tabText(i), Sheets[std::size_t(i)][2]);
    QCOMPARE(Tabs.currentIndex(), 0);
    QCOMPARE(Import.GetActiveSheet(), 1);
    QVERIFY(Grid.RowCount() > Sheets[0][3].toInt());
    QCOMPARE(QString::fromStdU16String(Import.GetCellValue(3, 1).AsText()), QString("North"));
    // Drawn: the heading row of the table is white on navy.
    Grid.SetSelection({6, 15, 6, 15});
    const QImage Image = Grid.viewport()->grab().toImage();
    const TRect Region = Grid.CellRect(1, 2);
    std::map<QRgb, int> Colours;
    for (int Y = Region.Top; Y < Region.Bottom - 1; ++Y)
      for (int X = Region.Left; X < Region.Right - 1; ++X) ++Colours[Image.pixel(X, Y) & 0xFFFFFF];
    QCOMPARE(std::max_element(Colours.begin(), Colours.end(), [](auto& A, auto& B) { return A.second < B.second; })->first,
             QRgb(0x000080));
    // Ctrl+C in the grid: the selection on the clipboard, as shown.
    QApplication::clipboard()->clear();
    Grid.setFocus();
    Grid.SetSelection({1, 2, 2, 3});
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("Region\tQ1\r\nNorth\t1,200.50\r\n"));
    // Another sheet: its own extent and sizes; a width changed on the
    // first stays with the first.
    Grid.SetColWidths(2, 150);
    Tabs.setCurrentIndex(1);
    QCOMPARE(Import.GetActiveSheet(), 2);
    QCOMPARE(Grid.RowCount(), Sheets[1][3].toInt() + 1);
    QCOMPARE(Grid.ColWidths(4), 0);  // the hidden column
    Shot("-data");
    Tabs.setCurrentIndex(2);
    Shot("-notes");
    Tabs.setCurrentIndex(0);
    QCOMPARE(Grid.ColWidths(2), 150);

    // The delimited text, read with the locale's list separator, as
    // Python's csv reader reads it.
    Preview("Table.csv");
    QCOMPARE(Page(), MainForm->TabSheet6);
    QVERIFY(!MainForm->LXlsError->isVisibleTo(MainForm->TabSheet6));
    QCOMPARE(Tabs.count(), 3);
    QCOMPARE(Tabs.currentIndex(), 0);
    std::ifstream Rows(qbtest::DataPath("preview/table.csv.rows"));
    int Row = 0;
    for (std::string Line; std::getline(Rows, Line);) {
      ++Row;
      const QStringList Fields = QString::fromStdString(Line).split('\t');
      for (int C = 0; C < Fields.size(); ++C)
        QCOMPARE(QString::fromStdU16String(ValueToText(Import.GetCellValue(Row, C + 1))), Fields[C]);
    }
    QCOMPARE(Row, 4);
    QCOMPARE(Grid.RowCount(), 5);
    Shot("-csv");

    // A text wider than a sheet: shown as far as it fits, and the label
    // says what was left out.
    {
      const char Separator = char(CurrentLocale().ListSeparator);
      std::string Wide;
      for (int Field = 1; Field <= 300; ++Field) Wide += std::to_string(Field) + (Field < 300 ? Separator : '\n');
      TMemoryStream Text;
      Text.Write(Wide.data(), std::int64_t(Wide.size()));
      MainForm->ShowPreview(pkSpreadsheet, &Text, "wide.csv", {});
      QVERIFY(MainForm->LXlsError->isVisibleTo(MainForm->TabSheet6));
      QCOMPARE(MainForm->LXlsError->text(), QString("Only part of the file is shown; left out: 44 fields past column 256"));
      QCOMPARE(Tabs.count(), 3);
      QCOMPARE(QString::fromStdU16String(ValueToText(Import.GetCellValue(1, 256))), QString("256"));
      QCOMPARE(Grid.RowCount(), 2);
      Shot("-wide");
    }
    Preview("Table.csv");
    QVERIFY(!MainForm->LXlsError->isVisibleTo(MainForm->TabSheet6));

    // A workbook shown without what could not be read, and the label says
    // what was left out; a workbook of an older format is named.
    {
      auto ShowWorkbook = [&](const std::string& Name) {
        std::ifstream File(qbtest::DataPath("tabrune/salvage/" + Name), std::ios::binary);
        const std::string Bytes((std::istreambuf_iterator<char>(File)), {});
        TMemoryStream Stream;
        Stream.Write(Bytes.data(), std::int64_t(Bytes.size()));
        MainForm->ShowPreview(pkSpreadsheet, &Stream, Name, {});
      };
      ShowWorkbook("cut-label.xls");
      QVERIFY(MainForm->LXlsError->isVisibleTo(MainForm->TabSheet6));
      QCOMPARE(MainForm->LXlsError->text(), QString("Only part of the file is shown; left out: 1 damaged cell"));
      QCOMPARE(Tabs.count(), 2);
      QCOMPARE(QString::fromStdU16String(ValueToText(Import.GetCellValue(1, 2))), QString("hello"));
      // In a compound file, with a BOF of version 0x0580, without a compound file.
      for (const char* Older : {"biff5.xls", "biff5-0580.xls", "biff5-bare.xls"}) {
        ShowWorkbook(Older);
        QVERIFY(MainForm->LXlsError->isVisibleTo(MainForm->TabSheet6));
        QCOMPARE(MainForm->LXlsError->text(),
                 QString("The file is a workbook in an older Excel format (Excel 5.0/95), which this program does "
                         "not preview"));
        QCOMPARE(Tabs.count(), 0);
      }
    }
    Preview("Table.csv");
    QVERIFY(!MainForm->LXlsError->isVisibleTo(MainForm->TabSheet6));

    // A damaged workbook: the label, no tabs, an empty grid.
    Preview("Book.xls");
    QCOMPARE(Tabs.count(), 3);
    Preview("Cut.xls");
    QCOMPARE(Page(), MainForm->TabSheet6);
    QVERIFY(MainForm->LXlsError->isVisibleTo(MainForm->TabSheet6));
    QCOMPARE(MainForm->LXlsError->text(), QString("Invalid or corrupted document, unable to preview"));
    QCOMPARE(Tabs.count(), 0);
    QCOMPARE(Grid.RowCount(), 2);
    QCOMPARE(Grid.ColCount(), 2);
    QVERIFY(Grid.Pictures().empty());
    QVERIFY(!Import.GetIsLoaded());
    Shot("-cut");
    Preview("Table.csv");
    QVERIFY(!MainForm->LXlsError->isVisibleTo(MainForm->TabSheet6));
    QVERIFY(Shown().empty());
    QCOMPARE(EntriesOf(TempFolder), std::set<std::string>{});
  }

  void memosHandTheFocusBack() {
    MainForm->show();
    MainForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(MainForm));
    MainForm->PCView->setCurrentWidget(MainForm->TabSheet2);
    MainForm->MText->setFocus();
    QTRY_VERIFY(MainForm->LVFiles->hasFocus());
    MainForm->PCView->setCurrentWidget(MainForm->TabSheet4);
    MainForm->MContent->setFocus();
    QTRY_VERIFY(MainForm->LVFiles->hasFocus());
  }
};

QTEST_MAIN(TPreviewTest)
#include "PreviewTest.moc"
