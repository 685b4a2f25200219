// The scan wizard: its pages, the drive list, the file-type choice, the
// destination checks and every refusal, driven offscreen.
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

#include "Destination.h"
#include "FormKit.h"
#include "RecoveryHelperUnit.h"
#include "ScanAppSupport.h"

using namespace apptest;

namespace {

const char* const NotValid = "Destination folder isn't valid.";
const char* const SameDisk =
    "Warning: Recovering to the same disk may cause permanent data loss. We strongly advise you to select another "
    "logical, network, removable drive as a destination to save the recovered files or file image. Click Cancel to "
    "abort or OK to proceed anyway.";
const char* const CreateQuestion =
    "Destination folder doesn't exist.\r\nClick [OK] if you want Quillobarde to create the folder, or [Cancel]?";

// The path goes in exactly as given and is followed by a colon, so "some/folder" yields
// "Destination drive some/folder: is not writable. Please choose a different destination
// location."
std::string NotWritable(const std::string& Path) {
  return "Destination drive " + Path + ": is not writable. Please choose a different destination location.";
}

// Collects every entry in list order, the prompt and the group headers included, so one comparison
// checks both the grouping and the letters inside each group.
QStringList DriveItems() {
  QStringList T;
  for (int i = 0; i < WizardForm->CBDrive->count(); ++i) T << WizardForm->CBDrive->itemText(i);
  return T;
}

// The wizard as RunWizard opens it, shown without a modal loop of its own.
void OpenWizard() {
  // The page is set before the list is filled. Back starts disabled because Step 1 has nothing
  // before it; the tests later expect it enabled on Step 2 and disabled again after returning to
  // Step 1.
  WizardForm->ShowPage(WizardForm->TabStep1);
  WizardForm->FillDriveList();
  WizardForm->BBack->setEnabled(false);
  // show() rather than a modal exec, so the test keeps control and can click the buttons itself.
  WizardForm->show();
}

// Opens the wizard and goes to Step 3 for a drive.
void ToStep3(char Letter) {
  OpenWizard();
  QVERIFY(SelectDrive(Letter));
  // The first call leaves Step 1 for the chosen drive. The second leaves Step 2 with the default
  // file-type settings, so the check below confirms neither step refused.
  WizardForm->BNextClick();
  WizardForm->BNextClick();
  QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep3);
}

// A mount table in which the file system of a folder is a network one.
class TNetworkMount {
public:
  // Writes a one-line mount table whose device number is the folder's own st_dev, then points the
  // platform layer at it. Lookups for that folder then find a mount of type nfs4 at /net.
  explicit TNetworkMount(const std::string& Folder) {
    struct stat St {};
    ::stat(Folder.c_str(), &St);
    // The fields follow the mountinfo layout: mount ID, parent ID, major:minor, root, mount point,
    // options, an optional field, the "-" separator, file-system type, source and super options.
    std::ofstream(FDir.File("mountinfo")) << "36 25 " << major(St.st_dev) << ":" << minor(St.st_dev)
                                          << " / /net rw,relatime shared:1 - nfs4 server:/export rw\n";
    platform::SetMountInfoPath(FDir.File("mountinfo"));
  }
  // Restores the live mount table, so later tests are not affected. FDir is a member, so it is
  // destroyed after this body runs and its file is still there while the path is reset.
  ~TNetworkMount() { platform::SetMountInfoPath("/proc/self/mountinfo"); }

private:
  qbtest::TTempDir FDir;
};

}  // namespace

// Each slot builds fresh forms with CreateQuietForms and reads the recorded message texts through
// Texts(). Every slot with a _data partner is run once per row of that slot, and its values are
// read with QFETCH.
class TWizardTest : public TScanFormsTest {
  Q_OBJECT

  std::vector<std::string> Texts() const { return Messages->Texts(); }

private slots:
  // ------------------------------------------------------------ the form

  void pagesAndControls() {
    CreateQuietForms();
    TWizardForm* W = WizardForm;
    QCOMPARE(W->windowTitle(), QString("Scan Wizard"));
    QStringList Pages;
    // Records each page as "objectName=tabText", so a single comparison checks the order, the
    // names and the captions together.
    for (int i = 0; i < W->PCMain->count(); ++i) Pages << W->PCMain->widget(i)->objectName() + "=" + W->PCMain->tabText(i);
    QCOMPARE(Pages, QStringList({"TabStep1=Step 1", "TabStep2=Step 2", "TabStep3=Step 3", "TabSheet1=Confirmation"}));
    // Initial state: with the disk radio on, the disk group is enabled and the image group is
    // disabled.
    QVERIFY(W->RDisk->isChecked() && W->GDIsk->isEnabled() && !W->GImage->isEnabled());
    QVERIFY(W->R2->isChecked() && W->CInternet->isChecked() && W->CZeroSize->isChecked());
    QCOMPARE(W->EFileType->text(), QString(".DOC"));
    QVERIFY(W->EDestFolder->text().isEmpty());
    QCOMPARE(W->BNext->text(), QString("Next >"));
    QCOMPARE(W->BBack->text(), QString("< Back"));
    QCOMPARE(W->CZeroSize->text(), QString("Ignore files with zero length"));
    QCOMPARE(W->R3->text(), QString("Specify a file type (extension name. e.g. .DOC, no * or ?)"));
    // Each radio enables its own group and disables the other; switching back restores the initial
    // state.
    W->RImage->setChecked(true);
    QVERIFY(!W->GDIsk->isEnabled() && W->GImage->isEnabled());
    W->RDisk->setChecked(true);
    QVERIFY(W->GDIsk->isEnabled() && !W->GImage->isEnabled());

    // The file types come from the MIME database (here the tests' own), one
    // "*.ext  (description)" line each, by extension.
    QCOMPARE(FileTypeList, std::vector<std::string>({
                               "*.bmp  (Windows BMP image)", "*.doc  (Word document)", "*.gif  (GIF image)",
                               "*.html (HTML document)", "*.jpeg (JPEG image)", "*.jpg  (JPEG image)",
                               "*.mp3  (MP3 audio)", "*.mp4  (MPEG-4 video)", "*.pdf  (PDF document)",
                               "*.png  (PNG image)", "*.txt  (plain text document)", "*.xls  (Excel spreadsheet)",
                               "*.zip  (Zip archive)"}));
    // The combo holds one item per FileTypeList entry in the same order, so index 3 is the fourth
    // line, html.
    QCOMPARE(W->CBFileType->count(), int(FileTypeList.size()));
    QCOMPARE(W->CBFileType->itemText(3), QString("*.html (HTML document)"));
  }

  void driveListGroupsTheDrives_data() {
    QTest::addColumn<bool>("OnlyFixed");
    QTest::newRow("C is fixed") << true;
    QTest::newRow("C is a network drive") << false;
  }
  void driveListGroupsTheDrives() {
    QFETCH(bool, OnlyFixed);
    // The mapped image makes X a fixed drive that is listed by its image path, not by a device.
    TMappedFixture Fixture("basic-fat12", 'X');
    const std::string Pci = "pci0000:00";
    // Added first, nbd0 takes the first free letter, C, so sda, sdb and sr0 move from C, D, E to
    // D, E, F.
    if (!OnlyFixed) Devices->AddDisk("nbd0", "virtual", false);  // takes C
    Devices->AddDisk("sda", Pci, false);
    Devices->AddDisk("sdb", Pci + "/usb1/1-1", false);
    Devices->AddDisk("sr0", Pci, true);
    CreateQuietForms();
    OpenWizard();
    const QString Image = QString::fromStdString(Fixture.Image);
    // The expected list: the prompt, then each group header followed by its drives, then "Unknown
    // or Empty Drives" holding A, B and every remaining letter up to Z except the mapped X.
    QStringList Expected{"Please select a drive letter ..."};
    if (OnlyFixed) {
      Expected << "Fixed Drives" << "C: /dev/sda" << "X: " + Image << "Removable Drives" << "D: /dev/sdb"
               << "CD/DVD Drives" << "E: /dev/sr0" << "Unknown or Empty Drives" << "A: " << "B: ";
      for (char L = 'F'; L <= 'Z'; ++L)
        if (L != 'X') Expected << QString("%1: ").arg(L);
    } else {
      Expected << "Fixed Drives" << "D: /dev/sda" << "X: " + Image << "Removable Drives" << "E: /dev/sdb"
               << "CD/DVD Drives" << "F: /dev/sr0" << "Network Drives" << "C: /dev/nbd0"
               << "Unknown or Empty Drives" << "A: " << "B: ";
      for (char L = 'G'; L <= 'Z'; ++L)
        if (L != 'X') Expected << QString("%1: ").arg(L);
    }
    QCOMPARE(DriveItems(), Expected);
    // With a fixed C the list opens on "C: /dev/sda". When C is a network drive, the prompt stays
    // selected.
    QCOMPARE(WizardForm->CBDrive->currentText(), OnlyFixed ? QString("C: /dev/sda") : Expected[0]);
    int Listed = 0;
    for (const TDriveInfo& D : WizardForm->Drives) {
      QVERIFY(D.Listed);
      // Number is the 1-based letter index, for example C gives 3 and X gives 24.
      QCOMPARE(D.Number, std::uint8_t(D.Letter - 'A' + 1));
      ++Listed;
    }
    // Every letter is listed. Fixed row: C, D, E and X, plus A, B and F–Z without X (22 letters),
    // makes 26. Network row: C–F and X, plus A, B and G–Z without X (21 letters), also makes 26.
    QCOMPARE(Listed, 26);

    // Refusals on Step 1: nothing chosen, a header, a network drive, a CD.
    struct TCase {
      QString Item;
      const char* Message;
    };
    const TCase Cases[] = {
        {"Please select a drive letter ...", "You need to select a drive letter before proceed."},
        {"Fixed Drives", "You need to select a drive letter before proceed."},
        {OnlyFixed ? "E: /dev/sr0" : "F: /dev/sr0", "Sorry, Quillobarde cannot undelete files from CD or DVD discs"},
    };
    for (const TCase& C : Cases) {
      // Cleared on each pass, so every case is checked against its own message alone.
      Messages->Requests.clear();
      // Selecting the prompt or a header row must count as no drive chosen.
      WizardForm->CBDrive->setCurrentIndex(WizardForm->CBDrive->findText(C.Item));
      WizardForm->BNext->click();
      QCOMPARE(Texts(), std::vector<std::string>({C.Message}));
      QCOMPARE(Messages->Requests[0].Buttons, TMsgDlgButtons(mbOK));
      QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep1);
    }
    // Only the row where C is nbd0 has a network drive to refuse.
    if (!OnlyFixed) {
      Messages->Requests.clear();
      QVERIFY(SelectDrive('C'));
      WizardForm->BNext->click();
      QCOMPARE(Texts(), std::vector<std::string>(
                            {"Source drive cannot be network or remote drive. If the deleted files locate on other "
                             "computers, Quillobarde must be run on the computer where the deleted data is present"}));
    }
    // A drive that passes.
    Messages->Requests.clear();
    // Reopening returns to Step 1 with a freshly filled list before a valid drive is chosen.
    OpenWizard();
    QVERIFY(SelectDrive('X'));
    WizardForm->BNext->click();
    QVERIFY(Texts().empty());
    QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep2);
    QVERIFY(WizardForm->BBack->isEnabled());
    QCOMPARE(WizardForm->TaskData.DriveLetter, 'X');
    // 'X' - 'A' + 1 is 24, the same rule the list entries follow.
    QCOMPARE(WizardForm->TaskData.DriveNumber, std::uint8_t('X' - 'A' + 1));
  }

  void aDriveThatCannotBeReadIsRefusedWithItsReason() {
    // An empty letter, an image that is gone, one that is too short to hold a
    // boot sector: each would only ever scan as empty.
    qbtest::TTempDir Dir;
    // Gone is never created and Short holds a single byte, so one cannot be opened and the other
    // ends before any sector.
    const std::string Gone = Dir.File("gone.img"), Short = Dir.File("short.img");
    qbtest::WriteTextFile(Short, "x");
    platform::MapDrive('Q', Gone);
    platform::MapDrive('R', Short);
    CreateQuietForms();
    // G has nothing mapped here. Q and R point at the two files, and each case expects its own
    // reason while the wizard stays on Step 1.
    const std::pair<char, std::string> Cases[] = {
        {'G', "Drive G: stands for no device or image file."},
        {'Q', "Quillobarde cannot read drive Q: (" + Gone + "): no such file or directory."},
        {'R', "Quillobarde cannot read the first sector of drive R: (" + Short + "): the image file ends before it."},
    };
    for (const auto& [Letter, Text] : Cases) {
      Messages->Requests.clear();
      OpenWizard();
      QVERIFY(SelectDrive(Letter));
      WizardForm->BNext->click();
      QCOMPARE(Texts(), std::vector<std::string>({Text}));
      QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep1);
    }
    // The mappings are removed so later tests do not find Q and R still set.
    platform::UnmapDrive('Q');
    platform::UnmapDrive('R');
  }

  void tabsDoNotTurnThePage() {
    CreateQuietForms();
    OpenWizard();
    QTabBar* Tabs = WizardForm->PCMain->tabBar();
    // Tab 2 is the Step 3 tab. Clicking it only shows a hint, and the page stays on Step 1.
    QTest::mouseClick(Tabs, Qt::LeftButton, {}, Tabs->tabRect(2).center());
    QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep1);
    QCOMPARE(Texts(), std::vector<std::string>(
                          {"Please click the \"Next\" button to proceed or \"Back\" button to go back."}));
    // A click on the page's own tab says nothing.
    QTest::mouseClick(Tabs, Qt::LeftButton, {}, Tabs->tabRect(0).center());
    // The count stays at one: clicking the current page's tab adds no message.
    QCOMPARE(Texts().size(), std::size_t(1));
  }

  void imageSource() {
    CreateQuietForms();
    OpenWizard();
    WizardForm->RImage->setChecked(true);
    // A name made only of blanks counts as empty.
    WizardForm->EFilename->setText("   ");
    WizardForm->BNextClick();
    qbtest::TTempDir Dir;
    const std::string Missing = Dir.File("none.kvz");
    // The blanks around the path are trimmed, which is why the expected message names the path
    // without them.
    WizardForm->EFilename->setText(QString::fromStdString(" " + Missing + " "));
    WizardForm->BNextClick();
    QCOMPARE(Texts(), std::vector<std::string>({"Sorry, Quillobarde image filename cannot be empty.",
                                                "Sorry, file " + Missing + " doesn't exist."}));
    QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep1);
    // Puts the source back on disk for the tests that follow.
    WizardForm->RDisk->setChecked(true);
  }

  // ------------------------------------------------------------ file types

  void fileTypeChoice_data() {
    QTest::addColumn<QString>("Radio");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<bool>("AllTypes");
    QTest::addColumn<QString>("Extension");
    // Typed and listed choices both give an upper-case extension with a leading dot, while "all
    // types" leaves it empty. Typed text is trimmed and given a dot if missing ("doc" gives
    // ".DOC"). A listed entry yields what follows "*." up to the first blank ("*.jpeg (JPEG
    // image)" gives ".JPEG"). Empty input or a listed item without a blank leaves just ".".
    QTest::newRow("all types") << "R2" << "" << true << "";
    QTest::newRow("typed doc") << "R3" << "doc" << false << ".DOC";
    QTest::newRow("typed .Jpg") << "R3" << ".Jpg" << false << ".JPG";
    QTest::newRow("typed with blanks") << "R3" << "  .txt  " << false << ".TXT";
    QTest::newRow("typed nothing") << "R3" << "" << false << ".";
    QTest::newRow("listed .txt") << "R1" << "*.txt   (plain text document)" << false << ".TXT";
    QTest::newRow("listed .jpeg") << "R1" << "*.jpeg (JPEG image)" << false << ".JPEG";
    QTest::newRow("listed without blank") << "R1" << "*.txt" << false << ".";
  }
  void fileTypeChoice() {
    QFETCH(QString, Radio);
    QFETCH(QString, Text);
    QFETCH(bool, AllTypes);
    QFETCH(QString, Extension);
    TMappedFixture Fixture("basic-ntfs", 'X');
    CreateQuietForms();
    OpenWizard();
    QVERIFY(SelectDrive('X'));
    WizardForm->BNextClick();
    if (Radio == "R1") {
      // A custom entry is inserted at index 0, so any text can be tried. CBFileTypeChange is
      // called directly and is expected to check R1.
      WizardForm->CBFileType->insertItem(0, Text);
      WizardForm->CBFileType->setCurrentIndex(0);
      WizardForm->CBFileTypeChange();
      QVERIFY(WizardForm->R1->isChecked());
    } else if (Radio == "R3") {
      WizardForm->EFileType->setText(Text);
      // A focus-in event on the edit box is what selects R3, as a click into the box would.
      QFocusEvent In(QEvent::FocusIn);
      QCoreApplication::sendEvent(WizardForm->EFileType, &In);
      QVERIFY(WizardForm->R3->isChecked());
    } else {
      WizardForm->R2->setChecked(true);
    }
    // Only the internet-folders box is changed, to show it reaches ExcludeInternetFolders. The
    // zero-size box keeps its default, so ExcludeTinyFiles must be true.
    WizardForm->CInternet->setChecked(false);
    WizardForm->BNextClick();
    QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep3);
    QCOMPARE(WizardForm->TaskData.AllTypes, AllTypes);
    QCOMPARE(QString::fromStdString(WizardForm->TaskData.Extension), Extension);
    QVERIFY(!WizardForm->TaskData.ExcludeInternetFolders);
    QVERIFY(WizardForm->TaskData.ExcludeTinyFiles);
    // The value recorded for the NTFS fixture; the FAT12 fixture in the destination tests gives 2.
    QCOMPARE(WizardForm->TaskData.FsType, std::uint8_t(1));
  }

  // ------------------------------------------------------------ destination

  void destinationRefusals_data() {
    QTest::addColumn<QString>("Case");
    // One row per case name; the test slot branches on that name.
    for (const char* C : {"empty", "relative", "under a file", "read-only", "same disk, Cancel", "same disk, OK",
                          "missing, Cancel", "missing, OK", "network"})
      QTest::newRow(C) << QString(C);
  }
  void destinationRefusals() {
    QFETCH(QString, Case);
    TMappedFixture Fixture("basic-fat12", 'X');
    // A folder on another volume, so destinations below it raise no same-disk question.
    QTemporaryDir Other(OtherVolumeTemplate());
    CreateQuietForms();
    ToStep3('X');
    QCOMPARE(WizardForm->TaskData.FsType, std::uint8_t(2));

    // SameDir lies beside the image of X, so it is on the source's own volume.
    const std::string SameDir = Fixture.Dir.File("out");
    std::filesystem::create_directory(SameDir);
    // Neither level exists. The "missing" rows check afterwards whether the whole path was
    // created.
    const std::string Missing = Other.path().toStdString() + "/new/deeper";
    std::string Dest;
    std::vector<std::string> Expected;
    bool Passes = false;
    // Held in a pointer, so the fake mount table lasts until the slot returns and is reset then.
    std::unique_ptr<TNetworkMount> Network;
    if (Case == "empty") {
      Dest = "   ";
      Expected = {"Destination folder cannot be empty."};
    } else if (Case == "relative") {
      Dest = "some/folder";
      Expected = {NotWritable(Dest), NotValid};
    } else if (Case == "under a file") {
      qbtest::WriteTextFile(Fixture.Dir.File("file.txt"), "x");
      Dest = Fixture.Dir.File("file.txt") + "/sub";
      Expected = {NotWritable(Dest), NotValid};
    } else if (Case == "read-only") {
      // Nothing can be created under /proc, so the writability check fails.
      Dest = "/proc/qbtest";
      Expected = {NotWritable(Dest), NotValid};
    } else if (Case == "same disk, Cancel") {
      Dest = SameDir;
      // The queued answer is given to the next question the wizard asks.
      Messages->Answer(mrCancel);
      Expected = {SameDisk, NotValid};
    } else if (Case == "same disk, OK") {
      Dest = SameDir;
      Messages->Answer(mrOk);
      Expected = {SameDisk};
      Passes = true;
    } else if (Case == "missing, Cancel") {
      Dest = Missing;
      Messages->Answer(mrCancel);
      // Declining creation shows only the question and adds no "isn't valid" line; the folder
      // stays absent.
      Expected = {CreateQuestion};
    } else if (Case == "missing, OK") {
      Dest = Missing;
      Messages->Answer(mrOk);
      Expected = {CreateQuestion};
      Passes = true;
    } else if (Case == "network") {
      // On the image's own file system, but that one is a network mount:
      // neither the same-disk question nor the space test.
      Network = std::make_unique<TNetworkMount>(SameDir);
      QVERIFY(platform::IsNetworkPath(SameDir));
      Dest = SameDir;
      Passes = true;
    }
    WizardForm->EDestFolder->setText(QString::fromStdString(Dest));
    WizardForm->BNext->click();
    QCOMPARE(Texts(), Expected);
    if (Case == "same disk, OK") QCOMPARE(Messages->Requests[0].Type, mtWarning);
    if (Case.startsWith("same disk")) QCOMPARE(Messages->Requests[0].Buttons, TMsgDlgButtons(mbOK | mbCancel));
    // The missing folder exists afterwards only if OK was answered, that is when the case passes.
    if (Case.startsWith("missing")) QCOMPARE(QFileInfo::exists(QString::fromStdString(Missing)), Passes);
    if (!Passes) {
      QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep3);
      // A refused destination returns focus to the edit box for correction.
      QCOMPARE(WizardForm->focusWidget(), static_cast<QWidget*>(WizardForm->EDestFolder));
      return;
    }
    QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabSheet1);
    // The confirmation page renames Next to Finish, and going back restores "Next >".
    QCOMPARE(WizardForm->BNext->text(), QString("Finish"));
    // The stored folder is trimmed and ends in a slash, for example ".../out" becomes ".../out/".
    QCOMPARE(WizardForm->TaskData.DestFolder, Trim(Dest) + "/");
    QCOMPARE(WizardForm->LFileSystem->text(), QString("FAT"));
    QCOMPARE(WizardForm->LDriveLetter->text(), QString("X:"));
    QCOMPARE(WizardForm->LFileType->text(), QString("All File Types"));
    QCOMPARE(WizardForm->LDestFolder->text(), QString::fromStdString(Trim(Dest) + "/"));
    // Back through the pages.
    WizardForm->BBack->click();
    QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep3);
    QCOMPARE(WizardForm->BNext->text(), QString("Next >"));
    WizardForm->BBack->click();
    QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep2);
    WizardForm->BBack->click();
    QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep1);
    // Back is disabled again once Step 1 is reached.
    QVERIFY(!WizardForm->BBack->isEnabled());
  }

  void sameDiskCancelStillTestsTheSpace() {
    // A "drive" whose file system takes no files: a file of /proc stands for it.
    struct TMapping {
      // P points at a file under /proc, so a destination in /proc is on the source's volume and
      // cannot be written.
      TMapping() { platform::MapDrive('P', "/proc/self/status"); }
      // The destructor unmaps P even when a failed check ends the slot early.
      ~TMapping() { platform::UnmapDrive('P'); }
    } Mapping;
    CreateQuietForms();
    ToStep3('P');
    Messages->Answer(mrCancel);
    WizardForm->EDestFolder->setText("/proc/qbtest");
    WizardForm->BNext->click();
    // Cancel at the same-disk question does not stop the check: the writability refusal and the
    // closing line still follow.
    QCOMPARE(Texts(), std::vector<std::string>({SameDisk, NotWritable("/proc/qbtest"), NotValid}));
    QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep3);
    // OK at the question changes nothing: the destination still cannot be written.
    Messages->Requests.clear();
    Messages->Answer(mrOk);
    // Called directly, CheckDestination gives the question and the writability refusal but no
    // "isn't valid" line, which only appears when Next is clicked.
    QVERIFY(!CheckDestination('P', "/proc/qbtest"));
    QCOMPARE(Texts(), std::vector<std::string>({SameDisk, NotWritable("/proc/qbtest")}));
  }

  void checkDestinationOnItsOwn() {
    TMappedFixture Fixture("basic-fat12", 'X');
    QTemporaryDir Other(OtherVolumeTemplate());
    CreateQuietForms();
    // Another volume: no question; a missing folder below it is fine.
    QVERIFY(CheckDestination('X', Other.path().toStdString()));
    // A folder that does not exist yet, below another volume, passes with no message.
    QVERIFY(CheckDestination('X', Other.path().toStdString() + "/not/yet/"));
    QVERIFY(Texts().empty());
    // The source's volume: the answer decides.
    Messages->Answer(mrOk);
    QVERIFY(CheckDestination('X', Fixture.Dir.Path()));
    Messages->Answer(mrCancel);
    // The lower-case letter is still taken as the source X, so Cancel makes the check fail.
    QVERIFY(!CheckDestination('x', Fixture.Dir.Path()));
    QCOMPARE(Texts().size(), std::size_t(2));
    // Another source letter: no question.
    QVERIFY(CheckDestination('Y', Fixture.Dir.Path()));
    QCOMPARE(Texts().size(), std::size_t(2));
  }

  // ------------------------------------------------------------ RunWizard

  void runWizardFinishAndCancel() {
    TMappedFixture Fixture("basic-ntfs", 'X');
    QTemporaryDir Dest(OtherVolumeTemplate());
    CreateQuietForms();
    // Cancel: nothing is taken over.
    {
      // The callback receives the widget RunWizard shows; Seen lists the names of the widgets it
      // was given.
      TModalWatcher Watcher([](QWidget* W) {
        QVERIFY(W == WizardForm);
        QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep1);
        QVERIFY(!WizardForm->BBack->isEnabled());
        WizardForm->CWizard->setChecked(true);
        RecoveryHelperForm->CShow->setChecked(true);
        WizardForm->BCancel->click();
      });
      // Cancel returns false and leaves Task untouched.
      QVERIFY(!RunWizard());
      QCOMPARE(Watcher.Seen, QStringList({"WizardForm"}));
      QCOMPARE(Task.DriveLetter, char(0));
      // Both check boxes were set before Cancel, yet Config still shows them.
      QVERIFY(Config.WizardOnStartup && Config.HelperOnDone);
    }
    // Finish: the result becomes Task and the temporary folder is made.
    {
      TModalWatcher Watcher([&](QWidget* W) {
        // CWizard stays checked from the first run. Clearing it here is what makes WizardOnStartup
        // false below.
        QVERIFY(WizardForm->CWizard->isChecked());
        QCOMPARE(WizardForm->BNext->text(), QString("Next >"));
        WizardForm->CWizard->setChecked(false);
        FillWizard('X', Dest.path() + "/", true);
      });
      QVERIFY(RunWizard());
      QCOMPARE(Task.DriveLetter, 'X');
      // 24 is 'X' - 'A' + 1.
      QCOMPARE(Task.DriveNumber, std::uint8_t(24));
      QVERIFY(Task.Finished && Task.AllTypes && Task.ExcludeTinyFiles && Task.ExcludeInternetFolders);
      QCOMPARE(QString::fromStdString(Task.DestFolder), Dest.path() + "/");
      // The temporary folder is the destination plus "Temp/", and it is created on disk.
      QCOMPARE(QString::fromStdString(TempFolder), Dest.path() + "/Temp/");
      QVERIFY(QFileInfo(Dest.path() + "/Temp").isDir());
      QVERIFY(!Config.WizardOnStartup);
    }
    // The pages keep what was entered; the drive list is filled anew.
    {
      TModalWatcher Watcher([&](QWidget* W) {
        QCOMPARE(WizardForm->EDestFolder->text(), Dest.path() + "/");
        QVERIFY(WizardForm->CZeroSize->isChecked());
        // Entered values survive between runs, but each run starts on Step 1.
        QCOMPARE(WizardForm->PCMain->currentWidget(), WizardForm->TabStep1);
        WizardForm->BCancel->click();
      });
      QVERIFY(!RunWizard());
    }
  }

  void imageFileClosesTheWizard() {
    CreateQuietForms();
    qbtest::TTempDir Dir;
    const std::string File = Dir.File("saved.kvz");
    // The file exists but its content is arbitrary. Next with an image source closes the wizard
    // without finishing a task.
    qbtest::WriteTextFile(File, "not much");
    TModalWatcher Watcher([&](QWidget* W) {
      WizardForm->RImage->setChecked(true);
      WizardForm->EFilename->setText(QString::fromStdString(File));
      WizardForm->BNext->click();
    });
    QVERIFY(!RunWizard());
    QVERIFY(!WizardForm->isVisible());
    QVERIFY(!WizardForm->TaskData.Finished);
    // Restores the disk radio that the watcher changed.
    WizardForm->RDisk->setChecked(true);
  }
};

// QTEST_MAIN runs every private slot. The moc include supplies the Q_OBJECT code for a class
// defined in a .cpp file.
QTEST_MAIN(TWizardTest)
#include "WizardTest.moc"
