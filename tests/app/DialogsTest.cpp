// The small windows around the main window, the links, and the Qt side of
// the toolkit's hooks.
#include <QDir>
#include <QImageReader>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "AppHandlers.h"
#include "AppIcons.h"
#include "AppTestSupport.h"
#include "Classes.h"
#include "MainUnit.h"
#include "Quillobarde.h"
#include "QuickStatusUnit.h"
#include "RecoveryDoneUnit.h"
#include "RecoveryHelperUnit.h"
#include "StatusUnit.h"
#include "UAbout.h"

using namespace apptest;

// Each test gets the fixture's fresh settings file, message recorder and fakes. Tests that need
// the forms call Start, and the others drive the Qt hooks directly without any forms.
class TDialogsTest : public TFormsTest {
  Q_OBJECT

  void Start(const QString& Settings = "[General]\nWizardOnStartup=NO\nHelperOnDone=YES\n") {
    // Written before CreateForms, since the tests expect Config to hold these values as soon as
    // the forms exist.
    Store->Write(Settings);
    CreateForms();
    // A fixed size keeps the helper's position check predictable.
    MainForm->resize(1000, 700);
    MainForm->show();
  }

private slots:
  // ------------------------------------------------------------ busy indicator

  void busyIndicatorShowsItsTextWithAnHourglass() {
    Start();
    // Before any BeginBusy, the form already holds the preview text.
    QVERIFY(!QuickStatusForm->isVisible());
    QCOMPARE(QuickStatusForm->PStatus->text(), QString("Please wait while generating preview ..."));
    MainForm->BeginBusy("Please wait while Quillobarde recovering your files ...");
    QVERIFY(QuickStatusForm->isVisible());
    QVERIFY(QuickStatusForm->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(QuickStatusForm->PStatus->text(), QString("Please wait while Quillobarde recovering your files ..."));
    QVERIFY(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
    MainForm->SetBusyText("/dest/a.txt");
    QCOMPARE(QuickStatusForm->PStatus->text(), QString("/dest/a.txt"));
    MainForm->BeginBusy("again");  // a second begin does not stack the cursor
    MainForm->EndBusy();
    QVERIFY(!QuickStatusForm->isVisible());
    // After two BeginBusy calls, one EndBusy clears the cursor. This is what shows the cursor was
    // set only once.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    MainForm->SetSortBusy(true);
    QCOMPARE(QuickStatusForm->PStatus->text(), QString("Please wait while Quillobarde sorting files..."));
    QVERIFY(QApplication::overrideCursor() != nullptr);
    MainForm->SetSortBusy(false);
    QVERIFY(!QuickStatusForm->isVisible());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // ------------------------------------------------------------ done dialog and helper

  void helperFollowsTheScansDoneDialogOnce() {
    Start();
    QVERIFY(Config.HelperOnDone);
    MainForm->ShowRecoveryDone("Scan completed. Total 3 deleted files found.");
    // The test sets the flag from the setting itself, then expects the close to clear it once the
    // helper has been shown.
    RecoveryDoneForm->ShowHelperOnClose = Config.HelperOnDone;
    QVERIFY(RecoveryDoneForm->isVisible());
    // The form is not modal, so clicks reach it directly without a TModalWatcher.
    QVERIFY(!RecoveryDoneForm->isModal());
    QCOMPARE(RecoveryDoneForm->LMessage->text(), QString("Scan completed. Total 3 deleted files found."));
    QVERIFY(!RecoveryHelperForm->isVisible());
    QTest::mouseClick(RecoveryDoneForm->Button1, Qt::LeftButton);
    QVERIFY(!RecoveryDoneForm->isVisible());
    QVERIFY(RecoveryHelperForm->isVisible());
    // Since the flag is now false, the later recovery report closes without opening the helper.
    QVERIFY(!RecoveryDoneForm->ShowHelperOnClose);
    RecoveryHelperForm->BClose->click();
    QVERIFY(!RecoveryHelperForm->isVisible());

    // A recovery's report afterwards closes without the helper.
    MainForm->ShowRecoveryDone("Total 1 file was successfully recovered");
    RecoveryDoneForm->Button1->click();
    QVERIFY(!RecoveryDoneForm->isVisible());
    QVERIFY(!RecoveryHelperForm->isVisible());
  }

  void helperStaysAwayWhenTheSettingIsOff() {
    Start("[General]\nWizardOnStartup=NO\nHelperOnDone=NO\n");
    MainForm->ShowRecoveryDone("Scan completed. Total 0 deleted files found.");
    RecoveryDoneForm->ShowHelperOnClose = Config.HelperOnDone;
    RecoveryDoneForm->Button1->click();
    QVERIFY(!RecoveryHelperForm->isVisible());
  }

  void helperCheckBoxBecomesTheSettingWhenClosed_data() {
    QTest::addColumn<bool>("Checked");
    QTest::addColumn<int>("HowClosed");  // 0 Close button, 1 window close, 2 Escape
    QTest::newRow("unchecked, Close") << false << 0;
    QTest::newRow("unchecked, window closed") << false << 1;
    QTest::newRow("unchecked, Escape") << false << 2;
    QTest::newRow("checked, Close") << true << 0;
  }
  void helperCheckBoxBecomesTheSettingWhenClosed() {
    QFETCH(bool, Checked);
    QFETCH(int, HowClosed);
    // For the checked row the file starts with HelperOnDone=NO, so YES in the file afterwards can
    // only come from closing the helper.
    Start(Checked ? "[General]\nWizardOnStartup=NO\nHelperOnDone=NO\n" : "[General]\nWizardOnStartup=NO\n");
    MainForm->ShowRecoveryHelper1->trigger();
    QVERIFY(RecoveryHelperForm->isVisible());
    RecoveryHelperForm->CShow->setChecked(Checked);
    if (HowClosed == 0) RecoveryHelperForm->BClose->click();
    if (HowClosed == 1) RecoveryHelperForm->close();
    if (HowClosed == 2) QTest::keyClick(RecoveryHelperForm, Qt::Key_Escape);
    QVERIFY(!RecoveryHelperForm->isVisible());
    QCOMPARE(Config.HelperOnDone, Checked);
    // The forms are freed before the file is read. The WizardOnStartup check confirms that the
    // saving keeps the other keys.
    DestroyForms();
    const QString Text = Store->Text();
    QVERIFY2(Text.contains(Checked ? "HelperOnDone=YES" : "HelperOnDone=NO"), qPrintable(Text));
    QVERIFY2(Text.contains("WizardOnStartup=NO"), qPrintable(Text));
  }

  void helperSitsAtTheMainWindowsTopRight() {
    Start();
    MainForm->ShowRecoveryHelper();
    const QRect Main = MainForm->frameGeometry();
    // The frame's right edge, minus the helper's width, minus 10. With a frame at left 0 and 1000
    // wide and a helper 300 wide, this gives x=690.
    QCOMPARE(RecoveryHelperForm->x(), Main.left() + Main.width() - RecoveryHelperForm->width() - 10);
    QCOMPARE(RecoveryHelperForm->y(), Main.top() + 10);
    QCOMPARE(RecoveryHelperForm->windowTitle(), QString("Quillobarde Helper"));
    QCOMPARE(RecoveryHelperForm->CShow->text(), QString("Show this window after every scan"));
  }

  void statusWindowTexts() {
    Start();
    QCOMPARE(StatusForm->windowTitle(), QString("Recovery Status"));
    QCOMPARE(StatusForm->LStatus->text(), QString("Ready."));
    QCOMPARE(StatusForm->LFileCount->text(), QString("0"));
    QCOMPARE(StatusForm->BStop->text(), QString("Stop"));
    // No scan is running, yet Stop still disables itself and shows the stopping text.
    StatusForm->BStop->click();
    QVERIFY(!StatusForm->BStop->isEnabled());
    QCOMPARE(StatusForm->LStatus->text(), QString("Scan Stopping ..."));
  }

  // ------------------------------------------------------------ about box and links

  void aboutBoxShowsTheVersion() {
    Start();
    // Created before the menu item is triggered, so the click on the link inside the modal box is
    // caught instead of reaching the desktop.
    TUrlCatcher Urls;
    QString Version, Title, Link;
    TModalWatcher Watcher([&](QWidget* W) {
      auto* Box = qobject_cast<TAboutBox*>(W);
      QVERIFY(Box);
      Version = Box->LVersion->text();
      Title = Box->windowTitle();
      Link = Box->LURL->text();
      // The label shows the bare address, but the link opened carries rid and vid query values, as
      // the last check expects.
      QTest::mouseClick(Box->LURL, Qt::LeftButton);
    });
    MainForm->About1->trigger();
    // Exactly one modal window appeared, and it was named AboutBox.
    QCOMPARE(Watcher.Seen, QStringList({"AboutBox"}));
    QCOMPARE(Version, QString("Version 3.50 build 0201"));
    QCOMPARE(Title, QString("About Quillobarde"));
    QCOMPARE(Link, QString("https://www.quillobarde.example/"));
    QCOMPARE(Urls.Opened, QList<QUrl>({QUrl("https://www.quillobarde.example/?rid=quillobarde&vid=3.50")}));
  }

  void webLinks_data() {
    QTest::addColumn<QString>("Host");
    QTest::addColumn<QString>("Item");
    QTest::addColumn<QString>("Url");
    QTest::newRow("website") << QString() << "QuillobardeWebsite1" << "https://www.quillobarde.example/";
    QTest::newRow("support") << QString() << "QuillobardeSupport1" << "https://www.quillobarde.example/support/";
    QTest::newRow("update") << QString() << "CheckQuillobardeUpdates1"
                            << "https://www.quillobarde.example/checkupdate.asp?vid=3.50&build=0201";
    QTest::newRow("other host") << QString("mirror.example.org") << "QuillobardeSupport1"
                                << "https://mirror.example.org/support/";
  }
  void webLinks() {
    QFETCH(QString, Host);
    QFETCH(QString, Item);
    QFETCH(QString, Url);
    // WebHost replaces only the host; the "other host" row keeps the /support/ path.
    Start("[General]\nWizardOnStartup=NO\n" + (Host.isEmpty() ? QString() : "WebHost=" + Host + "\n"));
    TUrlCatcher Urls;
    MainForm->findChild<QAction*>(Item)->trigger();
    QCOMPARE(Urls.Opened, QList<QUrl>({QUrl(Url)}));
    // A link that opens must not raise a message box as well.
    QVERIFY(Messages->Requests.empty());
  }

  void helpFileOpensWhenPresent() {
    Start();
    TUrlCatcher Urls;
    QTemporaryDir Folder;
    // An empty temporary folder, so the help file is missing on the first try.
    ProgramFolder = Folder.path().toStdString() + "/";
    MainForm->QuillobardeHelp1->trigger();
    QVERIFY(Urls.Opened.isEmpty());
    QCOMPARE(Messages->Texts(),
             std::vector<std::string>({"Sorry, cannot find Help file \"quillobarde.chm\". Probably you're using the "
                                       "direct-use version, which doesn't include Help file. You may check support "
                                       "section from Quillobarde website."}));
    QFile Chm(Folder.filePath("quillobarde.chm"));
    QVERIFY(Chm.open(QIODevice::WriteOnly));
    Chm.close();
    MainForm->QuillobardeHelp1->trigger();
    QCOMPARE(Urls.Opened, QList<QUrl>({QUrl::fromLocalFile(Folder.filePath("quillobarde.chm"))}));
    // The second trigger opens the file and adds no new message.
    QCOMPARE(Messages->Requests.size(), std::size_t(1));
  }

  // ------------------------------------------------------------ Qt side of the hooks

  void messageBoxesShowTheirTextAsItIs() {
    // A name in a message that looks like markup is not rendered as rich text.
    QString Shown;
    // Starts as AutoText, so the check fails unless the box set the format itself.
    Qt::TextFormat Format = Qt::AutoText;
    TModalWatcher Watcher([&](QWidget* W) {
      auto* Box = qobject_cast<QMessageBox*>(W);
      QVERIFY(Box);
      Shown = Box->text();
      Format = Box->textFormat();
    });
    const std::string Text = "Cannot create file \"/dest/<b>x</b>\". It is a symbolic link.";
    // No forms are needed, since the hook is called directly.
    ShowQtMessage(TMessageRequest{Text, "", mtError, mbOK, mbOK});
    QCOMPARE(Shown, QString::fromStdString(Text));
    // Proves that this text would have been rendered as markup under AutoText, which is why the
    // PlainText check matters.
    QVERIFY(Qt::mightBeRichText(Shown));
    QCOMPARE(Format, Qt::PlainText);
  }

  void messageBoxesHaveTheButtonsAsked_data() {
    QTest::addColumn<unsigned>("Buttons");
    QTest::addColumn<int>("Press");  // a QMessageBox::StandardButton, or 0 for Escape
    QTest::addColumn<int>("Result");
    // Four buttons, as in an overwrite question.
    const unsigned Overwrite = mbYes | mbNo | mbNoToAll | mbYesToAll;
    QTest::newRow("No to All") << Overwrite << int(QMessageBox::NoToAll) << int(mrNoToAll);
    QTest::newRow("Yes to All") << Overwrite << int(QMessageBox::YesToAll) << int(mrYesToAll);
    QTest::newRow("No") << Overwrite << int(QMessageBox::No) << int(mrNo);
    QTest::newRow("OK") << unsigned(mbOK | mbCancel) << int(QMessageBox::Ok) << int(mrOk);
    // Escape with Cancel present is expected to give mrCancel.
    QTest::newRow("Escape") << unsigned(mbOK | mbCancel) << 0 << int(mrCancel);
  }
  void messageBoxesHaveTheButtonsAsked() {
    QFETCH(unsigned, Buttons);
    QFETCH(int, Press);
    QFETCH(int, Result);
    QStringList Texts;
    QString Caption;
    TModalWatcher Watcher([&](QWidget* W) {
      auto* Box = qobject_cast<QMessageBox*>(W);
      QVERIFY(Box);
      Caption = Box->windowTitle();
      // The & mnemonic markers are removed so the labels can be compared as plain text.
      for (QAbstractButton* B : Box->buttons()) Texts << B->text().remove('&');
      if (Press)
        Box->button(QMessageBox::StandardButton(Press))->click();
      else
        QTest::keyClick(Box, Qt::Key_Escape);
    });
    TMessageRequest R{"File /x exists! Do you want to overwrite it?", "", mtConfirmation, Buttons, mbYes};
    QCOMPARE(ShowQtMessage(R), Result);
    QCOMPARE(Caption, QString("Quillobarde"));
    if (Buttons & mbNoToAll) {
      QVERIFY2(Texts.contains("No to All"), qPrintable(Texts.join('|')));
      QVERIFY2(Texts.contains("Yes to All"), qPrintable(Texts.join('|')));
      // Only the four requested buttons, nothing added.
      QCOMPARE(Texts.size(), 4);
    }
  }

  void inputQueryAsksForALine() {
    // The dialog is accepted here. The watcher rejects only a dialog that is still visible, so the
    // accept stands.
    TModalWatcher Watcher([](QWidget* W) {
      auto* Dialog = qobject_cast<QInputDialog*>(W);
      QVERIFY(Dialog);
      QCOMPARE(Dialog->labelText(), QString("Rename:"));
      QCOMPARE(Dialog->textValue(), QString("old.txt"));
      Dialog->setTextValue("new.txt");
      Dialog->accept();
    });
    TInputRequest R{"Quillobarde", "Rename:", "old.txt"};
    QVERIFY(ShowQtInput(R));
    QCOMPARE(R.Value, std::string("new.txt"));
  }

  void postedWorkRunsOnTheEventLoop() {
    InstallMainThreadDispatcher();
    std::atomic<bool> Ran{false};
    std::thread::id RanOn;
    // Posts from a second thread, which is the case the dispatcher exists for.
    std::thread Worker([&] {
      TMainThreadQueue::Instance().Post([&] {
        RanOn = std::this_thread::get_id();
        Ran = true;
      });
    });
    // Joined first so the Post has returned before the check. QTRY_VERIFY then runs the event loop
    // until the work has been done.
    Worker.join();
    QTRY_VERIFY(Ran.load());
    // The work runs on the test's own thread, not on the worker's.
    QVERIFY(RanOn == std::this_thread::get_id());
    RemoveMainThreadDispatcher();
  }

  void handlerExceptionsBecomeMessages() {
    // Runs before Start, with no forms. The recorder catches the resulting error message, so no
    // box is shown.
    RunGuarded([] { throw std::runtime_error("Stream read error"); });
    QCOMPARE(Messages->Requests.size(), std::size_t(1));
    QCOMPARE(Messages->Requests[0].Text, std::string("Stream read error"));
    QCOMPARE(Messages->Requests[0].Type, mtError);
    // Through a real command as well.
    Start();
    // An extra handler on a real menu action. This shows that an exception thrown from a command
    // also ends up as a message.
    QObject::connect(MainForm->SortbyName1, &QAction::triggered, MainForm,
                     [] { RunGuarded([] { throw std::runtime_error("Cannot open file"); }); });
    MainForm->SortbyName1->trigger();
    QCOMPARE(Messages->Texts().back(), std::string("Cannot open file"));
  }

  void picturesAreThere() {
    // Each picture is the icon theme's, or else the program's own from its
    // resources; whether either can be drawn here depends on the machine's
    // theme and picture plugins, so that is checked only where it can be.
    const QStringList Own = QDir(":/icons").entryList();
    for (const char* Name : {"folder.svg", "folder-open.svg", "drive-harddisk.svg", "drive-removable-media.svg",
                             "drive-optical.svg", "new-scan.svg", "recover.svg", "preview.svg", "imaging.svg",
                             "bulk-select.svg", "file-sort.svg", "quick-find.svg", "help.svg", "program.svg",
                             "file.svg"})
      QVERIFY2(Own.contains(Name), Name);
    // Drawing is checked only when a plugin for "svg" is present.
    const bool CanDraw = QImageReader::supportedImageFormats().contains("svg");
    if (!CanDraw) qInfo("No SVG picture plugin here: the pictures are not drawn.");
    auto Check = [&](const QIcon& Icon, int Size) {
      QVERIFY(!Icon.isNull());
      if (CanDraw) QVERIFY(!Icon.pixmap(Size, Size).isNull());
    };
    // Three tree pictures and three drive pictures, each at 16 pixels.
    for (int i = 0; i < 3; ++i) {
      Check(TreeImage(i), 16);
      Check(DriveImage(i), 16);
    }
    for (TAppImage I : {TAppImage::NewScan, TAppImage::Recover, TAppImage::Preview, TAppImage::Imaging,
                        TAppImage::BulkSelect, TAppImage::FileSort, TAppImage::QuickFind, TAppImage::Help,
                        TAppImage::Program})
      Check(AppImage(I), 24);
    Start();
    // Once the forms exist, the tree's root and the new-scan button carry their pictures.
    QVERIFY(!RootNode->icon(0).isNull());
    QVERIFY(!MainForm->BNewRecovery->icon().isNull());
  }
};

// Creates the QApplication and runs every private slot as a test, with the data functions feeding
// their rows.
QTEST_MAIN(TDialogsTest)
#include "DialogsTest.moc"
