// The main window's life cycle, its settings and its commands, driven
// offscreen through the real forms.
#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "AppTestSupport.h"
#include "FSCommon.h"
#include "FileListModel.h"
#include "HexDump.h"
#include "MainUnit.h"
#include "Quillobarde.h"
#include "RecoveryHelperUnit.h"
#include "Volumes.h"

using namespace apptest;

namespace {

// The exact text every command that needs a finished scan shows when none has been made;
// commandsReachTheirHandlers compares against it for each row whose effect is "scan first".
const char* const ScanFirst =
    "Sorry, you need to scan your drive for deleted files first. Click [New Scan] to get started";

// The settings file's text after the forms were created and freed again,
// with Change applied to the running program in between.
QString RunAndExit(TTempSettings& Store, const std::function<void()>& Change = {}) {
  // Change runs between creating and freeing the forms, so it acts on the live Config. The text is
  // read only after DestroyForms, so whatever the teardown wrote is included.
  CreateForms();
  if (Change) Change();
  DestroyForms();
  return Store.Text();
}

// Lists one found record per name.
void ListNames(std::initializer_list<const char*> Names) {
  // Each record goes into the global FileList first, and the pointer Add returns is what the model
  // shows. The rows are handed over in one SetRecords call, so ListCount equals the number of
  // names; for example, three for bulkSelectSetsCheckMarks.
  std::vector<PFileRecord> Rows;
  for (const char* Name : Names) {
    TFileRecord R;
    R.FileName = Name;
    R.Folder = FolderFromPath("C:\\");
    Rows.push_back(FileList.Add(R));
  }
  MainForm->FileModel->SetRecords(Rows);
}

}  // namespace

// Every slot builds its own forms, through CreateForms or CreateQuietForms. Slots share the Store
// settings file and the Messages recorder, whose Answer sets the reply to the next question and
// whose Requests keep each message shown.
class TMainFormTest : public TFormsTest {
  Q_OBJECT

  // Forms created with the wizard off at start-up.
  void CreateQuietForms() {
    // Both keys are written before CreateForms reads them. HelperOnDone is given YES, the value a
    // missing key also reads as.
    Store->Write("[General]\nWizardOnStartup=NO\nHelperOnDone=YES\n");
    CreateForms();
  }

private slots:
  // ------------------------------------------------------------ start-up

  void formsAreCreatedInOrder() {
    // Seven forms are expected, in this creation order. MainForm comes first, and every other form
    // is parented to it.
    CreateQuietForms();
    QStringList Names;
    for (QWidget* W : ApplicationForms()) Names << W->objectName();
    QCOMPARE(Names, QStringList({"MainForm", "WizardForm", "StatusForm", "RecoveryDoneForm", "SelFolderForm",
                                 "QuickStatusForm", "RecoveryHelperForm"}));
    QCOMPARE(ApplicationForms().front(), static_cast<QWidget*>(MainForm));
    for (QWidget* W : ApplicationForms())
      if (W != MainForm) QCOMPARE(W->parentWidget(), static_cast<QWidget*>(MainForm));
  }

  void startsEmptyWithTheWizardOff() {
    CreateQuietForms();
    TModalWatcher Watcher;
    // The watcher is in place before the events run, so an empty Seen shows the idle hook opened
    // no modal form with WizardOnStartup=NO.
    SettleEvents();  // the start-up's idle hook has run
    QVERIFY(Watcher.Seen.isEmpty());
    QCOMPARE(MainForm->windowTitle(), QString("Quillobarde v3.50 build 0201"));
    QCOMPARE(ScanState, std::uint8_t(0));
    QVERIFY(!MainForm->SourceIsImage);
    QCOMPARE(FileList.Count(), 0);
    QCOMPARE(MainForm->ListCount(), 0);
    // Before a scan the tree holds one placeholder top item with no children, and RootNode exists
    // with null Data.
    QCOMPARE(MainForm->TVFiles->topLevelItemCount(), 1);
    QCOMPARE(MainForm->TVFiles->topLevelItem(0)->text(0), QString("N/A (Please scan first)"));
    QCOMPARE(MainForm->TVFiles->topLevelItem(0)->childCount(), 0);
    QVERIFY(RootNode != nullptr && RootNode->Data == nullptr);
    // The tab bar is hidden, so pages change only when code calls setCurrentWidget, as the page:
    // rows and the layout test do.
    QVERIFY(!MainForm->PCView->tabBar()->isVisibleTo(MainForm));
    QCOMPARE(MainForm->PCView->currentWidget(), MainForm->TabHome);
    QVERIFY(MainForm->HexDump != nullptr);
    QCOMPARE(MainForm->HexDump->parentWidget(), MainForm->PHex);
    QVERIFY(QString::fromStdString(ProgramFolder).endsWith('/'));
    // No message was shown during start-up, not even the administrator warning that
    // administratorWarning provokes for an ordinary user.
    QVERIFY(Messages->Requests.empty());
  }

  // Nothing is written to Store, so the wizard flag takes its default of on.
  void wizardOpensOnceAtTheFirstIdleMoment() {
    // No value stored: the wizard is on.
    int Opened = 0;
    TModalWatcher Watcher([&](QWidget* W) {
      if (W == WizardForm) ++Opened;
    });
    CreateForms();
    // The wizard is shown from the event loop, not from CreateForms. QTRY_COMPARE then spins
    // events until the count reaches one.
    QCOMPARE(Opened, 0);  // not during start-up itself
    QTRY_COMPARE(Opened, 1);
    // After all pending events have run, the count must still be one, so the wizard never reopens
    // itself.
    SettleEvents();  // anything the first opening set off has run
    QCOMPARE(Opened, 1);
    QCOMPARE(Watcher.Seen, QStringList({"WizardForm"}));
  }

  // The callback runs when a modal form opens. It sees both default ticks and clears only the
  // wizard's.
  void wizardCheckBoxesBecomeTheSettings() {
    // The wizard shows both settings and hands back what the user left checked.
    TModalWatcher Watcher([](QWidget* W) {
      if (W != WizardForm) return;
      QVERIFY(WizardForm->CWizard->isChecked());
      QVERIFY(RecoveryHelperForm->CShow->isChecked());
      WizardForm->CWizard->setChecked(false);
    });
    // The wait inside Change lasts until the wizard has closed and copied its boxes into Config.
    // Only then are the forms freed and the file read.
    const QString Text = RunAndExit(*Store, [] { QTRY_COMPARE(Config.WizardOnStartup, false); });
    QVERIFY2(Text.contains("WizardOnStartup=NO") && Text.contains("HelperOnDone=YES"), qPrintable(Text));
  }

  void administratorWarning_data() {
    QTest::addColumn<bool>("IsAdmin");
    QTest::newRow("administrator") << true;
    QTest::newRow("ordinary user") << false;
  }
  void administratorWarning() {
    QFETCH(bool, IsAdmin);
    // Check fixes the privilege result for the slot's lifetime. It is built before the forms
    // because the warning is already recorded when CreateQuietForms returns.
    TAdministrator Check(IsAdmin);
    CreateQuietForms();
    if (IsAdmin) {
      QVERIFY(Messages->Requests.empty());
      return;
    }
    QCOMPARE(Messages->Requests.size(), std::size_t(1));
    const TMessageRequest& R = Messages->Requests[0];
    QCOMPARE(QString::fromStdString(R.Text),
             QString("Sorry, it seems you do not run Quillobarde as \"root\" or as a member of the group \"disk\", so "
                     "Quillobarde cannot read disks directly. Quillobarde may fail to access and recover your data. "
                     "Highly recommend you to close Quillobarde, then start it again as \"root\" (for example with "
                     "sudo) or after adding your user to the group \"disk\"."));
    QCOMPARE(R.Type, mtInformation);
    QCOMPARE(R.Buttons, TMsgDlgButtons(mbOK));
  }

  void exitAsksFirst_data() {
    QTest::addColumn<int>("Answer");
    QTest::addColumn<bool>("StillOpen");
    QTest::newRow("Cancel") << int(mrCancel) << true;
    QTest::newRow("OK") << int(mrOk) << false;
  }
  void exitAsksFirst() {
    QFETCH(int, Answer);
    QFETCH(bool, StillOpen);
    CreateQuietForms();
    MainForm->show();
    ListNames({"kept.txt"});
    // The queued answer decides the exit question. With Cancel the window stays visible; with OK
    // it is hidden.
    Messages->Answer(Answer);
    MainForm->NExit->trigger();
    QCOMPARE(Messages->Requests.size(), std::size_t(1));
    QCOMPARE(Messages->Requests[0].Text, std::string("Are you sure to exit Quillobarde now?"));
    QCOMPARE(Messages->Requests[0].Type, mtConfirmation);
    QCOMPARE(Messages->Requests[0].Buttons, TMsgDlgButtons(mbOK | mbCancel));
    QCOMPARE(MainForm->isVisible(), StillOpen);
    // In both cases the listed row survives, so answering the question never clears the list.
    QCOMPARE(MainForm->ListCount(), 1);
  }

  // ------------------------------------------------------------ settings

  void storedFlagsRead_data() {
    // Only a missing key, an empty value or "yes" in any letter case reads as on; "TRUE" and "1"
    // read as off. The slot also checks SavedConfig, the copy start-up keeps of the values it
    // read.
    QTest::addColumn<QString>("Stored");
    QTest::addColumn<bool>("Flag");
    QTest::newRow("missing") << QString() << true;
    QTest::newRow("empty") << QString("WizardOnStartup=\nHelperOnDone=\n") << true;
    QTest::newRow("YES") << QString("WizardOnStartup=YES\nHelperOnDone=YES\n") << true;
    QTest::newRow("yes") << QString("WizardOnStartup=yes\nHelperOnDone=yes\n") << true;
    QTest::newRow("Yes") << QString("WizardOnStartup=Yes\nHelperOnDone=Yes\n") << true;
    QTest::newRow("NO") << QString("WizardOnStartup=NO\nHelperOnDone=NO\n") << false;
    QTest::newRow("TRUE") << QString("WizardOnStartup=TRUE\nHelperOnDone=TRUE\n") << false;
    QTest::newRow("1") << QString("WizardOnStartup=1\nHelperOnDone=1\n") << false;
  }
  void storedFlagsRead() {
    QFETCH(QString, Stored);
    QFETCH(bool, Flag);
    // A null Stored means no file is written at all, unlike the "empty" row, which writes both
    // keys without values.
    if (!Stored.isNull()) Store->Write("[General]\n" + Stored);
    TModalWatcher Watcher;  // closes the wizard when it is on
    CreateForms();
    QCOMPARE(Config.WizardOnStartup, Flag);
    QCOMPARE(Config.HelperOnDone, Flag);
    QCOMPARE(SavedConfig.WizardOnStartup, Flag);
    QCOMPARE(SavedConfig.HelperOnDone, Flag);
  }

  void settingsWrittenOnlyWhenChanged_data() {
    QTest::addColumn<QString>("Stored");
    // Change codes are run inside RunAndExit: 1 flips HelperOnDone twice, 2 clears it, 3 sets the
    // wizard flag.
    QTest::addColumn<int>("Change");  // 0 none, 1 toggle and back, 2 helper off, 3 wizard on
    QTest::addColumn<QString>("Expected");
    // With nothing stored and nothing changed, the file stays empty.
    QTest::newRow("fresh store, nothing changed") << QString() << 0 << QString("");
    // The stored file comes back untouched, without a HelperOnDone line, so no rewrite followed
    // the double flip.
    QTest::newRow("toggled and back") << QString("WizardOnStartup=NO\n") << 1 << QString("[General]\nWizardOnStartup=NO\n");
    // Once a flag changes, both keys are written as YES or NO, sorted by name. The lower-case "no"
    // and "yes" of the last row come back as "YES" and "YES".
    QTest::newRow("helper turned off")
        << QString("WizardOnStartup=NO\n") << 2 << QString("[General]\nHelperOnDone=NO\nWizardOnStartup=NO\n");
    QTest::newRow("wizard turned on")
        << QString("WizardOnStartup=no\nHelperOnDone=yes\n") << 3
        << QString("[General]\nHelperOnDone=YES\nWizardOnStartup=YES\n");
  }
  void settingsWrittenOnlyWhenChanged() {
    QFETCH(QString, Stored);
    QFETCH(int, Change);
    QFETCH(QString, Expected);
    if (!Stored.isNull()) Store->Write("[General]\n" + Stored);
    TModalWatcher Watcher;
    const QString Text = RunAndExit(*Store, [Change] {
      // Two flips leave Config equal to what start-up read, so the exit sees nothing changed.
      if (Change == 1) {
        Config.HelperOnDone = !Config.HelperOnDone;
        Config.HelperOnDone = !Config.HelperOnDone;
      }
      if (Change == 2) Config.HelperOnDone = false;
      if (Change == 3) Config.WizardOnStartup = true;
    });
    QVERIFY(Store->Exists());  // the key is created at start-up
    QCOMPARE(Text, Expected);
  }

  void shellFoldersTakeTheirDefaults() {
    CreateQuietForms();
    // The three defaults keep their backslashes and dots verbatim. GetInternetFolders must hand
    // back the same strings Config holds.
    QCOMPARE(Config.Cookie, std::string("\\Cookies\\"));
    QCOMPARE(Config.History, std::string("\\History."));
    QCOMPARE(Config.Recent, std::string("\\Recent\\"));
    const TInternetFolders F = GetInternetFolders();
    QCOMPARE(F.Cookie, Config.Cookie);
    QCOMPARE(F.History, Config.History);
    QCOMPARE(F.Recent, Config.Recent);
  }

  void drivesGroupReachesTheVolumeLayer() {
    // A 4096-byte zero-filled file stands in as the image a [Drives] entry points at.
    const QString Image = Store->Folder() + "/stick.img";
    QFile F(Image);
    QVERIFY(F.open(QIODevice::WriteOnly));
    F.write(QByteArray(4096, '\0'));
    F.close();
    // The key Q under [Drives] maps the letter Q when CreateForms reads the settings.
    // LookupDrive('Q') then reports this path.
    Store->Write("[General]\nWizardOnStartup=NO\n[Drives]\nQ=" + Image + "\n");
    CreateForms();
    const auto Drive = platform::LookupDrive('Q');
    QVERIFY(Drive.has_value());
    QCOMPARE(QString::fromStdString(Drive->Path), Image);
    // The drive map is reset to empty so later slots in the same process no longer see Q.
    platform::SetSettingsDriveMap({});
  }

  // ------------------------------------------------------------ commands

  void commandsReachTheirHandlers_data() {
    // Effect prefixes are parsed in the test method. "modal:" names a form, "message:" gives the
    // exact text, "page:" gives a tab's object name, and "helper", "scan first" and "nothing"
    // stand alone.
    QTest::addColumn<QString>("Control");
    QTest::addColumn<QString>("Effect");
    const char* const Rows[][2] = {
        {"NNewScan", "modal:WizardForm"},
        {"BNewRecovery", "modal:WizardForm"},
        {"NExit", "message:Are you sure to exit Quillobarde now?"},
        {"NQuickFind", "scan first"},
        {"BQuickFind", "scan first"},
        {"RecoverMarkedFiles1", "scan first"},
        {"NRecoverFiles", "scan first"},
        {"bRecover", "scan first"},
        {"NNQR3", "scan first"},
        {"RecoverHighlightedFile1", "scan first"},
        {"NQR1", "scan first"},
        {"Recoverwholefolder1", "scan first"},
        {"Recoverthewholefolder1", "scan first"},
        {"NPreview", "scan first"},
        {"BPreview", "scan first"},
        {"NQR2", "scan first"},
        {"ShowRecoveryHelper1", "helper"},
        {"About1", "modal:AboutBox"},
        {"BHex", "page:TabHelp"},
        {"NImageSave", "message:You didn't select any files, \rClick the checkbox next to the files you want to save "
                       "the image"},
        {"NImageLoad", "modal:DImageFileLoad"},
        {"NQR4", "message:You didn't select any files, \rClick the checkbox next to the files you want to save the "
                 "image"},
        {"SortbyName1", "nothing"},
        {"DefaultSort1", "nothing"},
    };
    // Each row is named after its control, so a failure names the command.
    for (const auto& R : Rows) QTest::newRow(R[0]) << QString(R[0]) << QString(R[1]);
  }
  void commandsReachTheirHandlers() {
    QFETCH(QString, Control);
    QFETCH(QString, Effect);
    CreateQuietForms();
    MainForm->show();
    TModalWatcher Watcher;
    Messages->Answer(mrCancel);  // keeps the program running at the exit question
    // Actions are looked up before buttons; names such as bRecover and BHex are found only as
    // buttons.
    if (auto* A = MainForm->findChild<QAction*>(Control))
      A->trigger();
    else if (auto* B = MainForm->findChild<QAbstractButton*>(Control))
      B->click();
    else
      QFAIL("no such control");
    // Handlers that queue their work run before anything is checked.
    SettleEvents();

    QStringList Texts;
    // The recorder's texts are compared as a list, so exactly one message is expected in the
    // message and scan-first cases.
    for (const auto& T : Messages->Texts()) Texts << QString::fromStdString(T);
    if (Effect == "scan first") {
      QCOMPARE(Texts, QStringList({ScanFirst}));
    } else if (Effect.startsWith("message:")) {
      // The prefix lengths are skipped by mid: "message:" is 8 characters, "modal:" 6 and "page:"
      // 5. For example, "page:TabHelp".mid(5) gives "TabHelp".
      QCOMPARE(Texts, QStringList({Effect.mid(8)}));
    } else if (Effect.startsWith("modal:")) {
      QCOMPARE(Watcher.Seen, QStringList({Effect.mid(6)}));
      QVERIFY(Texts.isEmpty());
    } else if (Effect == "helper") {
      QVERIFY(RecoveryHelperForm->isVisible());
    } else if (Effect.startsWith("page:")) {
      QCOMPARE(MainForm->PCView->currentWidget()->objectName(), Effect.mid(5));
    } else {
      QVERIFY(Texts.isEmpty());
      QVERIFY(Watcher.Seen.isEmpty());
    }
  }

  void bulkSelectSetsCheckMarks() {
    CreateQuietForms();
    ListNames({"a.txt", "b.txt", "c.txt"});
    // Marks gives one character per row, 'x' for checked and '-' for not.
    auto Marks = [] {
      QString S;
      for (int i = 0; i < MainForm->ListCount(); ++i) S += MainForm->IsRowChecked(i) ? 'x' : '-';
      return S;
    };
    // Trace: select all gives "xxx", and select none gives "---". Checking row 1 gives "-x-", the
    // first inverse makes it "x-x", and the second inverse turns it back to "-x-".
    MainForm->SelectAll1->trigger();
    QCOMPARE(Marks(), QString("xxx"));
    MainForm->SelectNone2->trigger();
    QCOMPARE(Marks(), QString("---"));
    MainForm->SetRowChecked(1, true);
    MainForm->InverseSelect1->trigger();
    QCOMPARE(Marks(), QString("x-x"));
    MainForm->InverseSelect2->trigger();
    QCOMPARE(Marks(), QString("-x-"));
    MainForm->SelectAll2->trigger();
    MainForm->SelectNone1->trigger();
    QCOMPARE(Marks(), QString("---"));
  }

  void listPopupNeedsOneHighlightedRow() {
    CreateQuietForms();
    ListNames({"a.txt"});
    // The popup handler sets the enabled state. With no highlighted row, the two single-file items
    // stay off.
    MainForm->PopMenuLVFilesPopup();
    QVERIFY(!MainForm->NQR1->isEnabled() && !MainForm->NQR2->isEnabled());
    MainForm->SelectRow(0);
    MainForm->PopMenuLVFilesPopup();
    // After SelectRow(0) the same call enables the single-file items, and the marked-file items
    // are on too.
    QVERIFY(MainForm->NQR1->isEnabled() && MainForm->NQR2->isEnabled());
    QVERIFY(MainForm->NNQR3->isEnabled() && MainForm->NQR4->isEnabled());
  }

  // ------------------------------------------------------------ names and layout

  void controlsCarryTheirNamesAndTexts_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Text");
    const char* const Rows[][2] = {
        {"NNewScan", "New Scan"}, {"NExit", "Exit"}, {"NQuickFind", "Quick Find ..."},
        {"SelectAll1", "Select All"}, {"SelectNone1", "Select None"}, {"InverseSelect1", "Inverse Select"},
        {"SortbyName1", "Sort by Name"}, {"SortbySize1", "Sort By Size"}, {"SortbyType1", "Sort by Type"},
        {"SortbyDate1", "Sort by Date"}, {"SortbyCondition1", "Sort by Condition"},
        {"SortbyFolder1", "Sort by Folder"}, {"NoneSort1", "Default Sort"},
        {"ShowRecoveryHelper1", "Show Recovery Helper ..."},
        {"RecoverMarkedFiles1", "Recover Marked Files ..."},
        {"RecoverHighlightedFile1", "Recover Highlighted File ..."},
        {"Recoverwholefolder1", "Recover Whole Folder ..."}, {"NPreview", "Preview Highlighed File"},
        {"NImageSave", "Save Marked Files to Image ..."}, {"NImageLoad", "Load Files from Image ..."},
        {"QuillobardeHelp1", "Quillobarde Help"}, {"QuillobardeSupport1", "Quillobarde Support"},
        {"QuillobardeWebsite1", "Quillobarde Website"}, {"CheckQuillobardeUpdates1", "Check Quillobarde Update"},
        {"About1", "About Quillobarde"}, {"BNewRecovery", "New Scan"}, {"bRecover", "Recover "},
        {"BPreview", "Preview"}, {"BImaging", "Imaging"}, {"NSaveToImage", "Save to Quillobarde FileImage"},
        {"NLoadFromImage", "Load from Quillobarde FileImage"}, {"BBulkSelect", "Bulk Select"},
        {"SelectAll2", "Select All"}, {"SelectNone2", "Select None"}, {"InverseSelect2", "Inverse Select"},
        {"BFileSort", "File Sort"}, {"SortbyName2", "Sort by Name"}, {"DefaultSort1", "Default Sort"},
        {"BQuickFind", "Quick Find"}, {"NQR1", "Recover HighLighted File"}, {"NQR2", "Preview HighLighted File"},
        {"NNQR3", "Recover Marked Files"}, {"NQR4", "Save Marked Files to Image"},
        {"Recoverthewholefolder1", "Recover Highlighted Folder ..."},
        {"BHex", " Why my files not appear in their normal format?"}, {"LPreviewLabel", "Preview Area"},
        {"LPFile", "..."}, {"LError", "Invalid or corrupted image, unable to preview"},
    };
    // Texts are compared verbatim, spaces and letter case included, as in "Recover " and " Why my
    // files not appear in their normal format?".
    for (const auto& R : Rows) QTest::newRow(R[0]) << QString(R[0]) << QString(R[1]);
  }
  void controlsCarryTheirNamesAndTexts() {
    QFETCH(QString, Name);
    QFETCH(QString, Text);
    CreateQuietForms();
    const auto Found = MainForm->findChildren<QObject*>(Name);
    // A name must match exactly one object. The menu and toolbar copies therefore carry distinct
    // names such as SelectAll1 and SelectAll2.
    QCOMPARE(Found.size(), 1);
    QObject* O = Found.front();
    // Buttons are matched through QAbstractButton, which covers both the push and the tool
    // buttons.
    if (auto* A = qobject_cast<QAction*>(O))
      QCOMPARE(A->text(), Text);
    else if (auto* B = qobject_cast<QAbstractButton*>(O))
      QCOMPARE(B->text(), Text);
    else if (auto* L = qobject_cast<QLabel*>(O))
      QCOMPARE(L->text(), Text);
    else
      QFAIL("unexpected kind of control");
  }

  void hintsAndMenus() {
    CreateQuietForms();
    QCOMPARE(MainForm->bRecover->toolTip(), QString("Recover Marked Files"));
    QCOMPARE(MainForm->BPreview->toolTip(), QString("Preivew Highlighted File"));
    QCOMPARE(MainForm->BImaging->menu(), MainForm->NImage);
    QCOMPARE(MainForm->NImage->objectName(), QString("NImage"));
    QCOMPARE(MainForm->BBulkSelect->menu()->actions().size(), 3);
    QCOMPARE(MainForm->BFileSort->menu()->actions().size(), 7);
    // Both sort menus keep seven actions whose data runs 0 to 6 in order, so position and tag
    // agree.
    for (int Tag = 0; Tag < 7; ++Tag) {
      QCOMPARE(MainForm->FileSort1->actions()[Tag]->data().toInt(), Tag);
      QCOMPARE(MainForm->PopFileSort->actions()[Tag]->data().toInt(), Tag);
    }
    QStringList Menus;
    // The '&' accelerator markers are removed before comparing the menu titles.
    for (QAction* A : MainForm->menuBar()->actions()) Menus << A->text().remove('&');
    QCOMPARE(Menus, QStringList({"File", "Edit", "Recover", "Help"}));
    QStringList Columns;
    for (int i = 0; i < MainForm->FileModel->columnCount(); ++i)
      Columns << MainForm->FileModel->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(Columns, QStringList({"Name", "Size", "Type", "Date", "Condition", "Folder"}));
    QCOMPARE(MainForm->LVFiles->columnWidth(0), 160);
    QCOMPARE(MainForm->LVFiles->columnWidth(5), 300);
    QStringList Pages;
    for (int i = 0; i < MainForm->PCView->count(); ++i) Pages << MainForm->PCView->widget(i)->objectName();
    QCOMPARE(Pages, QStringList({"TabSheet1", "TabSheet2", "TabSheet3", "TabHelp", "TabOLE", "TabError", "TabHome",
                                 "TabSheet4", "TabSheet6"}));
    // The status bar's panels are labels whose names start with SBarPanel. The middle one is kept
    // at least 500 pixels wide.
    QCOMPARE(MainForm->SBar->findChildren<QLabel*>(QRegularExpression("^SBarPanel")).size(), 3);
    QCOMPARE(MainForm->SBarPanels[1]->minimumWidth(), 500);
  }

  void layoutKeepsThePreviewUnderTheList() {
    CreateQuietForms();
    MainForm->resize(1000, 700);
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    // The sizes run from the start size up to a larger one and then down to a smaller one, so the
    // layout must follow both ways.
    for (QSize Size : {QSize(1000, 700), QSize(1280, 800), QSize(800, 600)}) {
      MainForm->resize(Size);
      SettleEvents();
      const QRect Files = MainForm->PFiles->geometry();
      const QRect Preview = MainForm->PPreview->geometry();
      // QRect::bottom() is top+height-1, so +1 gives the first free row and 12 is the gap. For
      // example, Files at top 10 with height 400 has bottom 409, so Preview starts at 422.
      QCOMPARE(Preview.top(), Files.bottom() + 1 + 12);
      QCOMPARE(Preview.width(), Files.width());
      QCOMPARE(Preview.left(), Files.left());
      QCOMPARE(Preview.height(), 250);
      // Equal left and right margins: a left of 5 and a width of 690 give a PFileList width of
      // 700.
      QCOMPARE(Files.left() * 2 + Files.width(), MainForm->PFileList->width());
      QVERIFY(MainForm->TVFiles->geometry().right() < MainForm->PFileList->geometry().left());
      // The help button sits at the right of the hex page, 10 pixels in.
      MainForm->PCView->setCurrentWidget(MainForm->TabSheet1);
      SettleEvents();
      const QRect Hex = MainForm->PHexHome->rect();
      QCOMPARE(MainForm->BHex->geometry().right(), Hex.right() - 10);
      QVERIFY(MainForm->PHex->geometry().bottom() < MainForm->BHex->geometry().top());
      MainForm->PCView->setCurrentWidget(MainForm->TabHome);
    }
  }
};

// QTEST_MAIN supplies main(), which creates the application and runs every private slot. The moc
// include adds the meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TMainFormTest)
#include "MainFormTest.moc"
