#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <string>

#include "HexDump.h"
#include "ImageControl.h"
#include "PreviewKinds.h"
#include "PreviewPane.h"
#include "TestSupport.h"

namespace {

TMemoryStream StreamOf(const std::string& Bytes) {
  TMemoryStream S;
  if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  return S;
}

QString Page(const TPreviewPane& Pane) { return Pane.PCView->currentWidget()->objectName(); }

}  // namespace

class TPreviewPaneTest : public QObject {
  Q_OBJECT

private slots:
  // Before any preview the pane shows its empty preview area with no tabs
  // to pick, and every viewer is empty.
  void startsEmptyOnThePreviewArea() {
    TPreviewPane Pane;
    QCOMPARE(Page(Pane), QString("TabHome"));
    QVERIFY(Pane.LPreviewLabel->isVisibleTo(&Pane));
    QCOMPARE(Pane.LPreviewLabel->text(), QString("Preview Area"));
    QCOMPARE(Pane.LPFile->text(), QString("..."));
    QVERIFY(Pane.PCView->tabBar()->isHidden());
    QCOMPARE(Pane.HexDump->DataSize(), 0);
    QCOMPARE(Pane.MText->toPlainText(), QString());
    QCOMPARE(Pane.MContent->toPlainText(), QString());
    QVERIFY(!Pane.MainIMG->Picture().Graphic());
    QCOMPARE(Pane.LVProperty->topLevelItemCount(), 0);
    QCOMPARE(Pane.XTab->Tabs->count(), 0);
    for (const QLabel* Error : {Pane.LError, Pane.LOLEError, Pane.LXlsError})
      QVERIFY(!Error->isVisibleTo(Error->parentWidget()));
  }

  // Every kind has its page; a kind without a viewer of its own shows as hex.
  void eachKindShowsOnItsPage() {
    const std::pair<std::uint8_t, const char*> Cases[] = {
        {pkHex, "TabSheet1"},         {pkText, "TabSheet2"}, {pkGifPng, "TabSheet3"},
        {pkSpreadsheet, "TabSheet6"}, {pkWord, "TabSheet4"}, {pkProperties, "TabOLE"},
        {pkPicture, "TabSheet3"},     {0, "TabSheet1"},      {8, "TabSheet1"},
    };
    TPreviewPane Pane;
    for (const auto& [Kind, Name] : Cases) {
      Pane.PCView->setCurrentWidget(Pane.TabHome);
      Pane.ShowKindPage(Kind);
      QCOMPARE(Page(Pane), QString(Name));
    }
  }

  // Each kind's loader fills its own viewer and no other.
  void eachKindFillsItsViewer() {
    TPreviewPane Pane;
    const std::string Text = "first\r\nsecond\r\n";
    TMemoryStream S = StreamOf(Text);
    Pane.ShowPreview(pkText, &S, "a.txt", {});
    QCOMPARE(Pane.MText->toPlainText(), QString("first\nsecond"));
    QCOMPARE(Pane.HexDump->DataSize(), 0);
    for (std::uint8_t Kind : {std::uint8_t(pkHex), std::uint8_t(0), std::uint8_t(8)}) {
      Pane.ShowPreview(Kind, &S, "a.bin", {});
      QCOMPARE(Pane.HexDump->DataSize(), static_cast<std::int32_t>(Text.size()));
      Pane.ShowPreview(pkHex, nullptr, "a.bin", {});
      QCOMPARE(Pane.HexDump->DataSize(), 0);
    }
    QCOMPARE(Pane.MText->toPlainText(), QString("first\nsecond"));

    TMemoryStream Book;
    Book.LoadFromFile(qbtest::DataPath("preview/book.xls"));
    Pane.ShowPreview(pkSpreadsheet, &Book, "book.xls", {});
    QCOMPARE(Pane.XTab->Tabs->count(), 3);
    QCOMPARE(Pane.XTab->Tabs->currentIndex(), 0);
    QVERIFY(!Pane.LXlsError->isVisibleTo(Pane.TabSheet6));

    // The kinds that read a file: a file that is not there shows each page's failure.
    const std::string Missing = "/nonexistent/JDKLSOES_482429423233_238923";
    Pane.MContent->setPlainText("old");
    Pane.ShowPreview(pkWord, nullptr, "a.doc", Missing + ".doc");
    QCOMPARE(Pane.MContent->toPlainText(), QString());
    Pane.ShowPreview(pkProperties, nullptr, "a.ppt", Missing + ".ppt");
    QVERIFY(Pane.LOLEError->isVisibleTo(Pane.TabOLE));
    QCOMPARE(Pane.LVProperty->topLevelItemCount(), 0);
    Pane.ShowPreview(pkPicture, nullptr, "a.bmp", Missing + ".bmp");
    QVERIFY(Pane.LError->isVisibleTo(Pane.TabSheet3));
    QVERIFY(!Pane.MainIMG->Picture().Graphic());
    QCOMPARE(Pane.XTab->Tabs->count(), 3);  // other pages keep theirs until used again
  }

  // The spreadsheet page's notice: the sheets the grid does not show keep
  // their tabs and are named by kind; padding after a shared-string table's
  // strings is no damage; workbook records without a compound file are
  // named as a format the preview does not show.
  void spreadsheetNoticeNamesWhatIsNotShown() {
    const std::string Bare = "The file holds an Excel workbook's records (";
    const std::string Rest = ") without their compound file, which this program does not preview";
    const struct {
      const char* File;
      std::string Notice;  // empty: no notice
      int Tabs;
    } Cases[] = {
        {"sheet-kinds.xls", "Not shown: 1 macro sheet, 1 chart sheet", 3},
        {"salvage/sst-padding.xls", "", 2},
        {"salvage/bof-version0-bare.xls", Bare + "Excel 5.0 or later" + Rest, 0},
        {"book.biff", Bare + "Excel 97-2003" + Rest, 0},
        {"salvage/biff2.xls",
         "The file is a workbook in an older Excel format (Excel 2.x), which this program does not preview", 0},
        {"salvage/as3xls_BIFF2.xls",
         "The file is a workbook in an older Excel format (Excel 2.x), which this program does not preview", 0},
        // Bytes that only begin as an Excel 2.x BOF record would.
        {"salvage/junk-bof.bin", "Invalid or corrupted document, unable to preview", 0},
    };
    TPreviewPane Pane;
    for (const auto& C : Cases) {
      TMemoryStream Book;
      Book.LoadFromFile(qbtest::DataPath(std::string("tabrune/") + C.File));
      Pane.ShowPreview(pkSpreadsheet, &Book, "book.xls", {});
      QCOMPARE(Pane.XTab->Tabs->count(), C.Tabs);
      QCOMPARE(Pane.LXlsError->isVisibleTo(Pane.TabSheet6), !C.Notice.empty());
      if (!C.Notice.empty()) QCOMPARE(Pane.LXlsError->text(), QString::fromStdString(C.Notice));
    }
    // The sheets keep their tabs, under their names.
    TMemoryStream Book;
    Book.LoadFromFile(qbtest::DataPath("tabrune/sheet-kinds.xls"));
    Pane.ShowPreview(pkSpreadsheet, &Book, "book.xls", {});
    QCOMPARE(Pane.XTab->Tabs->tabText(0), QString("Data"));
    QCOMPARE(Pane.XTab->Tabs->tabText(1), QString("Chart1"));
    QCOMPARE(Pane.XTab->Tabs->tabText(2), QString("Plain"));
  }
};

QTEST_MAIN(TPreviewPaneTest)
#include "PreviewPaneTest.moc"
