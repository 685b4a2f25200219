/*
 * A tab dialog takes the user through four pages (source, file types, destination, confirmation)
 * and fills TaskData along the way. Pages change only through BNextClick and BBackClick:
 * eventFilter swallows tab clicks, wheel and key presses on the tab bar, and the Ctrl page-turning
 * keys. BNextClick checks the current page's inputs before it moves on; on the confirmation page
 * it sets Finished and accepts. RunWizard resets the buttons and the drive list, runs the dialog
 * modally and copies TaskData into Task only when Finished is set. Choosing an image file instead
 * hands that file to MainForm and rejects the dialog.
 */
#include "WizardUnit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "AppHandlers.h"
#include "AppIcons.h"
#include "Destination.h"
#include "FileTypes.h"
#include "FSCommon.h"
#include "FormKit.h"
#include "MainUnit.h"
#include "RecoveryHelperUnit.h"
#include "Volumes.h"

TWizardForm* WizardForm = nullptr;

namespace {

// This is the first item of the drive list; its letter data is 0, so TakeSelectedDrive reports
// that no drive is chosen.
constexpr const char* NoDriveItem = "Please select a drive letter ...";
constexpr const char* NoImageNameText = "Sorry, Quillobarde image filename cannot be empty.";
constexpr const char* NoImageFileText = "Sorry, file %s doesn't exist.";
constexpr const char* NoDriveText = "You need to select a drive letter before proceed.";
constexpr const char* RemoteDriveText =
    "Source drive cannot be network or remote drive. If the deleted files locate on other computers, Quillobarde "
    "must be run on the computer where the deleted data is present";
constexpr const char* CDDriveText = "Sorry, Quillobarde cannot undelete files from CD or DVD discs";
constexpr const char* EmptyDestText = "Destination folder cannot be empty.";
constexpr const char* InvalidDestText = "Destination folder isn't valid.";
constexpr const char* CreateDestQuestion =
    "Destination folder doesn't exist.\r\nClick [OK] if you want Quillobarde to create the folder, or [Cancel]?";
constexpr const char* CreateDestFailedText = "Fail to create folder\r\n";
constexpr const char* TabClickText = "Please click the \"Next\" button to proceed or \"Back\" button to go back.";
constexpr const char* SameDiskWarning =
    "Warning: Recovering to the same disk may cause permanent data loss. We strongly advise you to select another "
    "logical, network, removable drive as a destination to save the recovered files or file image. Click Cancel to "
    "abort or OK to proceed anyway.";
constexpr const char* NextCaption = "Next >";
constexpr const char* FinishCaption = "Finish";
constexpr const char* AllFileTypesText = "All File Types";
constexpr const char* UnknownTypeText = "unknown";

// Item data of the drive list: the letter (0 for a header) and the indent.
constexpr int LetterRole = Qt::UserRole;
// The placeholder and the group headers get indent 0 and drive items get 2. TIndentDelegate
// multiplies the indent by 8 pixels.
constexpr int IndentRole = Qt::UserRole + 1;

// Draws a list item moved right by its indent.
class TIndentDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QStyleOptionViewItem Moved(Option);
    // Only the left edge moves. For example, a drive item with indent 2 starts 16 pixels to the
    // right of the header rows.
    Moved.rect.adjust(Index.data(IndentRole).toInt() * 8, 0, 0, 0);
    QStyledItemDelegate::paint(Painter, Moved, Index);
  }
};

// A plain notice of the wizard.
void Notice(const std::string& Text) { MessageDlg(Text, ApplicationTitle, mtCustom, mbOK); }



}  // namespace

// ---------------------------------------------------------------- the form

TWizardForm::TWizardForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("WizardForm");
  setWindowTitle("Scan Wizard");
  auto* Layout = new QVBoxLayout(this);

  PCMain = Named(new QTabWidget(this), "PCMain");
  Layout->addWidget(PCMain, 1);
  // The tab bar takes no focus, and both the bar and the tab widget are filtered, so eventFilter
  // can stop any page change that does not come from Back or Next.
  PCMain->tabBar()->setFocusPolicy(Qt::NoFocus);
  PCMain->tabBar()->installEventFilter(this);
  PCMain->installEventFilter(this);

  // Step 1: the source.
  TabStep1 = NewPage(PCMain, "TabStep1", "Step 1");
  {
    auto* L = new QVBoxLayout(TabStep1);
    RDisk = Named(new QRadioButton("Recover from disk", TabStep1), "RDisk");
    L->addWidget(RDisk);
    GDIsk = Named(new QGroupBox(TabStep1), "GDIsk");
    auto* G = new QVBoxLayout(GDIsk);
    G->addWidget(new QLabel("Select source drive where the deleted files reside: ", GDIsk));
    CBDrive = Named(new QComboBox(GDIsk), "CBDrive");
    // Drive items are drawn indented under their group headers.
    CBDrive->setItemDelegate(new TIndentDelegate(CBDrive));
    CBDrive->setMinimumWidth(320);
    G->addWidget(CBDrive);
    L->addWidget(GDIsk);
    RImage = Named(new QRadioButton("Recover from Quillobarde image file", TabStep1), "RImage");
    L->addWidget(RImage);
    GImage = Named(new QGroupBox(TabStep1), "GImage");
    auto* I = new QVBoxLayout(GImage);
    I->addWidget(new QLabel("Specify image file location and file name (*.kvz):", GImage));
    auto* Row = new QHBoxLayout;
    EFilename = Named(new QLineEdit(GImage), "EFilename");
    Row->addWidget(EFilename, 1);
    Button1 = Named(new QPushButton("...", GImage), "Button1");
    Row->addWidget(Button1);
    I->addLayout(Row);
    L->addWidget(GImage);
    L->addStretch(1);
    auto* Source = new QButtonGroup(TabStep1);
    Source->addButton(RDisk);
    Source->addButton(RImage);
  }
  // The dialog is built once and reused by Button1Click, and it only accepts a file that exists.
  DImageFileLoad = Named(new QFileDialog(this, "Open"), "DImageFileLoad");
  DImageFileLoad->setFileMode(QFileDialog::ExistingFile);
  DImageFileLoad->setAcceptMode(QFileDialog::AcceptOpen);
  DImageFileLoad->setDefaultSuffix("KVZ");
  DImageFileLoad->setNameFilters({"Quillobarde Image Files (*.KVZ *.kvz)", "All Files (*)"});

  // Step 2: the file types.
  TabStep2 = NewPage(PCMain, "TabStep2", "Step 2");
  {
    auto* L = new QVBoxLayout(TabStep2);
    auto* Group = new QGroupBox(" File Type to Recover ", TabStep2);
    auto* G = new QGridLayout(Group);
    G->addWidget(new QLabel("Recommend you select or specify a file type if you\nknow that. It will shorten the "
                            "scanning time.",
                            Group),
                 0, 0, 1, 2);
    R2 = Named(new QRadioButton("Enable all file types", Group), "R2");
    G->addWidget(R2, 1, 0, 1, 2);
    R1 = Named(new QRadioButton("Select a file type", Group), "R1");
    G->addWidget(R1, 2, 0, 1, 2);
    CBFileType = Named(new QComboBox(Group), "CBFileType");
    CBFileType->setMinimumWidth(300);
    G->addWidget(CBFileType, 3, 1);
    R3 = Named(new QRadioButton("Specify a file type (extension name. e.g. .DOC, no * or ?)", Group), "R3");
    G->addWidget(R3, 4, 0, 1, 2);
    EFileType = Named(new QLineEdit(".DOC", Group), "EFileType");
    G->addWidget(EFileType, 5, 1);
    G->setColumnMinimumWidth(0, 20);
    L->addWidget(Group);
    CInternet = Named(new QCheckBox("Ignore temporary Interent files", TabStep2), "CInternet");
    CInternet->setChecked(true);
    L->addWidget(CInternet);
    CZeroSize = Named(new QCheckBox("Ignore files with zero length", TabStep2), "CZeroSize");
    CZeroSize->setChecked(true);
    L->addWidget(CZeroSize);
    L->addStretch(1);
    // R2 starts checked, so an untouched Step 2 means all types. R1, R2 and R3 share the Group
    // parent, so they exclude each other.
    R2->setChecked(true);
    // Through eventFilter, giving focus to the extension box checks R3, so typing there selects
    // that choice.
    EFileType->installEventFilter(this);
  }

  // Step 3: the destination.
  TabStep3 = NewPage(PCMain, "TabStep3", "Step 3");
  {
    auto* L = new QVBoxLayout(TabStep3);
    L->addWidget(new QLabel("Destination Folder:", TabStep3));
    auto* Row = new QHBoxLayout;
    EDestFolder = Named(new QLineEdit(TabStep3), "EDestFolder");
    Row->addWidget(EDestFolder, 1);
    SpeedButton1 = Named(new QPushButton("Browse...", TabStep3), "SpeedButton1");
    Row->addWidget(SpeedButton1);
    L->addLayout(Row);
    auto* Advice = new QLabel(
        "We strongly advise you to select a different logical disk, network, removable or floppy drive as a "
        "destination for the recovered files. Recovering files to the same drive may cause permanent data loss. "
        "Please click on the Browse button to select the destination folder.",
        TabStep3);
    Advice->setWordWrap(true);
    L->addWidget(Advice);
    L->addStretch(1);
  }

  // Confirmation.
  TabSheet1 = NewPage(PCMain, "TabSheet1", "Confirmation");
  {
    auto* L = new QGridLayout(TabSheet1);
    L->addWidget(new QLabel("Confirmation:", TabSheet1), 0, 0, 1, 2);
    // Captions, field pointers and object names are parallel arrays: entry i fills grid row i + 1.
    const char* Captions[] = {"File System: ", "Drive Letter: ", "File Type: ", "Destination Folder: "};
    QLabel** Fields[] = {&LFileSystem, &LDriveLetter, &LFileType, &LDestFolder};
    const char* Names[] = {"LFileSystem", "LDriveLetter", "LFileType", "LDestFolder"};
    for (int i = 0; i < 4; ++i) {
      L->addWidget(new QLabel(Captions[i], TabSheet1), i + 1, 0);
      *Fields[i] = Named(new QLabel(TabSheet1), Names[i]);
      L->addWidget(*Fields[i], i + 1, 1);
    }
    L->setColumnStretch(1, 1);
    // Row 5, below the last field, takes the spare height, so the fields stay at the top of the
    // page.
    L->setRowStretch(5, 1);
  }

  auto* Bottom = new QHBoxLayout;
  CWizard = Named(new QCheckBox("Show wizard when startup", this), "CWizard");
  Bottom->addWidget(CWizard);
  Bottom->addStretch(1);
  BBack = Named(new QPushButton("< Back", this), "BBack");
  BNext = Named(new QPushButton(NextCaption, this), "BNext");
  BCancel = Named(new QPushButton("Cancel", this), "BCancel");
  // Next is the default button, so pressing Enter advances the wizard.
  BNext->setDefault(true);
  for (QPushButton* B : {BBack, BNext, BCancel}) Bottom->addWidget(B);
  Layout->addLayout(Bottom);

  // The button handlers run through RunGuarded; the radio toggles and the combo choice call their
  // handlers directly.
  connect(BNext, &QPushButton::clicked, this, [this] { RunGuarded([this] { BNextClick(); }); });
  connect(BBack, &QPushButton::clicked, this, [this] { RunGuarded([this] { BBackClick(); }); });
  connect(BCancel, &QPushButton::clicked, this, [this] { RunGuarded([this] { BCancelClick(); }); });
  // toggled fires both for the button that turns on and for the one that turns off, so RDiskClick
  // can run twice per switch. It only copies check states, so every run gives the same result.
  connect(RDisk, &QRadioButton::toggled, this, [this] { RDiskClick(); });
  connect(RImage, &QRadioButton::toggled, this, [this] { RImageClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button1Click(); }); });
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { RunGuarded([this] { SpeedButton1Click(); }); });
  // activated fires only on a user choice and not on setCurrentIndex, so filling the list in
  // FormCreate leaves R2 checked.
  connect(CBFileType, &QComboBox::activated, this, [this] { CBFileTypeChange(); });

  // FormCreate runs after every widget and connection exists, so checking RDisk there also
  // triggers RDiskClick.
  FormCreate();
}

void TWizardForm::FormCreate() {
  CBFileType->clear();
  for (const std::string& Line : FileTypeList) CBFileType->addItem(QString::fromStdString(Line));
  // No file type is shown until the user picks one.
  CBFileType->setCurrentIndex(-1);
  RDisk->setChecked(true);
  GImage->setEnabled(false);
  GDIsk->setEnabled(true);
  EDestFolder->clear();
}

bool TWizardForm::eventFilter(QObject* Watched, QEvent* Event) {
  // The focus event is not consumed, so it still reaches the line edit.
  if (Watched == EFileType && Event->type() == QEvent::FocusIn) EFileTypeEnter();
  if (Watched == PCMain->tabBar()) {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        // Every press and double click on the bar is consumed, so the mouse never changes the
        // page. Only a press on a tab other than the current one shows the notice; a press on the
        // current tab or on empty bar space stays silent.
        const int Tab = PCMain->tabBar()->tabAt(static_cast<QMouseEvent*>(Event)->position().toPoint());
        if (Tab >= 0 && Tab != PCMain->currentIndex()) RunGuarded([this] { PCMainChanging(); });
        return true;
      }
      case QEvent::Wheel:
      // Wheel turns and keys on the bar would also switch tabs, so they are dropped.
      case QEvent::KeyPress: return true;
      default: break;
    }
  }
  if (Watched == PCMain && Event->type() == QEvent::KeyPress) {
    // The keys that would turn the page.
    const auto* Key = static_cast<QKeyEvent*>(Event);
    // These keys are consumed only while Ctrl is held; plain Tab and PageUp still reach the child
    // widgets.
    if (Key->modifiers() & Qt::ControlModifier)
      switch (Key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: return true;
        default: break;
      }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TWizardForm::ShowPage(QWidget* Page) { PCMain->setCurrentWidget(Page); }

void TWizardForm::PCMainChanging() { Notice(TabClickText); }

// ---------------------------------------------------------------- drives

void TWizardForm::FillDriveList() {
  // addItem stores its data under Qt::UserRole, which is LetterRole, so item 0 carries letter 0.
  CBDrive->clear();
  CBDrive->addItem(NoDriveItem, 0);
  CBDrive->setItemData(0, 0, IndentRole);

  // Each call rebuilds all 26 entries, so Listed flags from an earlier fill do not carry over. A
  // gets Number 1 and Z gets Number 26.
  for (int i = 0; i < 26; ++i) {
    TDriveInfo& D = Drives[i];
    D = TDriveInfo{};
    D.Letter = static_cast<char>('A' + i);
    D.Number = static_cast<std::uint8_t>(i + 1);
    D.DriveType = platform::DRIVE_NO_ROOT_DIR;
  }
  for (const platform::TDriveEntry& E : platform::EnumerateDrives()) {
    // Entries outside A to Z are ignored; every other entry overwrites the kind and description of
    // its letter.
    if (E.Letter < 'A' || E.Letter > 'Z') continue;
    TDriveInfo& D = Drives[E.Letter - 'A'];
    D.DriveType = E.Kind;
    D.Description = E.Path;
  }

  struct TGroup {
    const char* Header;
    unsigned DriveType;  // 0: every letter not listed yet
    int Image;
  };
  // Groups are filled in this order. The last group has DriveType 0 and takes every letter not yet
  // listed, including those still marked DRIVE_NO_ROOT_DIR, so each of the 26 letters appears
  // exactly once. Image picks the drive picture: 0 for fixed, network and unknown drives.
  constexpr TGroup Groups[] = {
      {"Fixed Drives", platform::DRIVE_FIXED, 0},
      {"Removable Drives", platform::DRIVE_REMOVABLE, 1},
      {"CD/DVD Drives", platform::DRIVE_CDROM, 2},
      {"Network Drives", platform::DRIVE_REMOTE, 0},
      {"Unknown or Empty Drives", 0, 0},
  };
  int CItem = -1;
  for (const TGroup& G : Groups) {
    bool HeaderShown = false;
    for (TDriveInfo& D : Drives) {
      // A letter that is already listed is skipped, so each drive appears under the first group
      // whose kind matches.
      if (D.Listed || (G.DriveType != 0 && D.DriveType != G.DriveType)) continue;
      if (!HeaderShown) {
        // Headers carry letter 0, so choosing a header counts as choosing no drive.
        CBDrive->addItem(G.Header, 0);
        CBDrive->setItemData(CBDrive->count() - 1, 0, IndentRole);
        HeaderShown = true;
      }
      const QString Text = QString("%1: %2").arg(QChar(D.Letter), QString::fromStdString(D.Description));
      CBDrive->addItem(DriveImage(G.Image), Text, int(D.Letter));
      CBDrive->setItemData(CBDrive->count() - 1, 2, IndentRole);
      D.Listed = true;
      // C becomes the default selection only when it is a fixed drive; otherwise item 0, the
      // placeholder, stays selected.
      if (D.Letter == 'C' && D.DriveType == platform::DRIVE_FIXED) CItem = CBDrive->count() - 1;
    }
  }
  CBDrive->setCurrentIndex(CItem >= 0 ? CItem : 0);
}

void TWizardForm::TakeSelectedDrive() {
  // An empty list (index -1), the placeholder or a header all give 0 and fall to the no-drive
  // branch. For example, 'D' gives DriveNumber 4.
  const int Letter = CBDrive->currentIndex() >= 0 ? CBDrive->currentData(LetterRole).toInt() : 0;
  if (Letter >= 'A' && Letter <= 'Z') {
    TaskData.DriveLetter = static_cast<char>(Letter);
    TaskData.DriveNumber = static_cast<std::uint8_t>(Letter - 'A' + 1);
  } else {
    // The digit character '0', not a zero byte, marks "no drive"; BNextClick tests for it.
    TaskData.DriveLetter = '0';
    TaskData.DriveNumber = 0;
  }
}

// ---------------------------------------------------------------- pages

void TWizardForm::TakeFileType() {
  if (R1->isChecked()) {
    TaskData.AllTypes = false;
    // A line "*.txt   (plain text document)" gives ".TXT".
    std::string Text = Trim(CBFileType->currentText().toStdString());
    // This drops the leading "*.". Worked example: "*.txt   (plain text document)" becomes "txt
    // (plain text document)"; the first blank is at index 3, which leaves "txt", and the result is
    // ".TXT". A line with no blank leaves empty text, and the extension becomes ".".
    Text.erase(0, std::min<std::size_t>(2, Text.size()));
    const std::size_t Blank = Text.find(' ');
    Text = Blank == std::string::npos ? std::string() : Text.substr(0, Blank);
    TaskData.Extension = "." + UpperCase(Trim(Text));
  } else if (R2->isChecked()) {
    TaskData.AllTypes = true;
    TaskData.Extension.clear();
  } else if (R3->isChecked()) {
    TaskData.AllTypes = false;
    std::string Text = Trim(EFileType->text().toStdString());
    // A dot is added only when it is missing: "doc" and ".doc" both give ".DOC", and an empty box
    // gives ".".
    if (Text.empty() || Text[0] != '.') Text.insert(Text.begin(), '.');
    TaskData.Extension = UpperCase(Text);
  }
  // The two exclusions are read whichever file-type choice is made.
  TaskData.ExcludeInternetFolders = CInternet->isChecked();
  TaskData.ExcludeTinyFiles = CZeroSize->isChecked();
}

void TWizardForm::BNextClick() {
  // The current page decides what Next does. Each page checks its own inputs, and on failure it
  // shows a notice and stays where it is.
  QWidget* Page = PCMain->currentWidget();
  if (Page == TabStep1) {
    // An image source skips the remaining pages. An existing file is loaded by MainForm and the
    // wizard closes through reject, so Finished stays false.
    if (RImage->isChecked()) {
      const std::string Name = Trim(EFilename->text().toStdString());
      if (Name.empty()) {
        Notice(NoImageNameText);
      } else if (QFileInfo(QString::fromStdString(Name)).isFile()) {
        MainForm->LoadImageFile(Name);
        reject();
      } else {
        Notice(Format(NoImageFileText, Name.c_str()));
      }
      return;
    }
    TakeSelectedDrive();
    if (TaskData.DriveLetter == '0') {
      Notice(NoDriveText);
      return;
    }
    // The kind is queried fresh for the letter's root; for 'D' the path is "D:\".
    const unsigned Kind = platform::GetDriveType(std::string(1, TaskData.DriveLetter) + ":\\");
    if (Kind == platform::DRIVE_REMOTE) {
      Notice(RemoteDriveText);
      return;
    }
    if (Kind == platform::DRIVE_CDROM) {
      Notice(CDDriveText);
      return;
    }
    // A drive that cannot be read would only ever scan as empty.
    if (const std::string Problem = CheckVolumeReadable(TaskData.DriveNumber); !Problem.empty()) {
      Notice(Problem);
      return;
    }
    // Back is enabled only from Step 2 onward.
    ShowPage(TabStep2);
    BBack->setEnabled(true);
  } else if (Page == TabStep2) {
    // The drive is taken again so TaskData matches the list before FsType is read. FsType is 1 for
    // NTFS and 2 for FAT, as the confirmation labels show.
    ShowPage(TabStep3);
    TakeFileType();
    TakeSelectedDrive();
    TaskData.FsType = static_cast<std::uint8_t>(CheckDiskFileSystem(TaskData.DriveNumber));
    EDestFolder->setFocus();
  } else if (Page == TabStep3) {
    std::string Path = Trim(EDestFolder->text().toStdString());
    // Refuse shows the notice and puts focus back in the folder box; the page does not change.
    auto Refuse = [this](const std::string& Text) {
      Notice(Text);
      EDestFolder->setFocus();
    };
    if (Path.empty()) return Refuse(EmptyDestText);
    // CheckDestination may itself ask about a same-drive destination or show a not-writable
    // message before it returns.
    if (!CheckDestination(TaskData.DriveLetter, Path)) return Refuse(InvalidDestText);
    Path = IncludeTrailingPathDelimiter(Path);
    const QString Folder = QString::fromStdString(Path);
    if (!QFileInfo(Folder).isDir()) {
      // Only OK lets the folder be created; Cancel keeps the user on this page.
      if (MessageDlg(CreateDestQuestion, ApplicationTitle, mtWarning, mbOK | mbCancel) != mrOk) {
        EDestFolder->setFocus();
        return;
      }
      std::error_code Error;
      // The error code is never read. Success is judged by testing for the folder afterwards, and
      // a failure shows CreateDestFailedText followed by the path.
      std::filesystem::create_directories(Path, Error);
      if (!QFileInfo(Folder).isDir()) return Refuse(CreateDestFailedText + Path);
    }
    ShowPage(TabSheet1);
    TaskData.DestFolder = IncludeTrailingPathDelimiter(Trim(EDestFolder->text().toStdString()));
    // The confirmation shows what Finish will use; any FsType other than 1 or 2 reads "Unknown".
    LFileSystem->setText(TaskData.FsType == 2 ? "FAT" : TaskData.FsType == 1 ? "NTFS" : "Unknown");
    LDriveLetter->setText(QString("%1:").arg(QChar(TaskData.DriveLetter)));
    LFileType->setText(TaskData.AllTypes ? AllFileTypesText : QString::fromStdString(TaskData.Extension));
    LDestFolder->setText(QString::fromStdString(TaskData.DestFolder));
    // With the caption changed to Finish, the next click reaches the last branch.
    BNext->setText(FinishCaption);
  } else {
    // This is reached only from the confirmation page; RunWizard tests Finished after exec
    // returns.
    TaskData.Finished = true;
    accept();
  }
}

// Each click goes one page back. From Step 2 the button also disables itself, and from the
// confirmation it restores the Next caption. On Step 1 nothing happens.
void TWizardForm::BBackClick() {
  QWidget* Page = PCMain->currentWidget();
  if (Page == TabStep2) {
    ShowPage(TabStep1);
    BBack->setEnabled(false);
  } else if (Page == TabStep3) {
    ShowPage(TabStep2);
  } else if (Page == TabSheet1) {
    ShowPage(TabStep3);
    BNext->setText(NextCaption);
  }
}

void TWizardForm::BCancelClick() { reject(); }

void TWizardForm::RDiskClick() {
  // Only the group of the checked source is enabled.
  GDIsk->setEnabled(RDisk->isChecked());
  GImage->setEnabled(RImage->isChecked());
}

void TWizardForm::RImageClick() { RDiskClick(); }

void TWizardForm::Button1Click() {
  // A cancelled dialog, or one with no selection, leaves the name box as it was.
  if (DImageFileLoad->exec() != QDialog::Accepted || DImageFileLoad->selectedFiles().isEmpty()) return;
  EFilename->setText(DImageFileLoad->selectedFiles().front().trimmed());
}

void TWizardForm::SpeedButton1Click() {
  // The box text is the starting folder. A cancelled choice returns empty text and leaves the box
  // as it was.
  const QString Folder = QFileDialog::getExistingDirectory(this, "Select a folder", EDestFolder->text());
  if (!Folder.isEmpty()) EDestFolder->setText(Folder);
}

void TWizardForm::EFileTypeEnter() { R3->setChecked(true); }

// Picking a line checks R1, so TakeFileType uses the combo's text.
void TWizardForm::CBFileTypeChange() { R1->setChecked(true); }

// ---------------------------------------------------------------- for the main window

bool RunWizard() {
  // WizardForm and RecoveryHelperForm must already exist. The two check boxes are loaded from
  // Config before showing and written back afterwards, whether or not the wizard finished.
  WizardForm->CWizard->setChecked(Config.WizardOnStartup);
  RecoveryHelperForm->CShow->setChecked(Config.HelperOnDone);
  WizardForm->ShowPage(WizardForm->TabStep1);
  // The drive list is rebuilt on every run, so drives added since the last run appear.
  WizardForm->FillDriveList();
  WizardForm->BBack->setEnabled(false);
  WizardForm->BNext->setEnabled(true);
  WizardForm->BNext->setText(NextCaption);
  // Finished is cleared here, so a cancel or a close leaves it false.
  WizardForm->TaskData.Finished = false;
  WizardForm->exec();

  const bool Finished = WizardForm->TaskData.Finished;
  if (Finished) {
    Task = WizardForm->TaskData;
    // DestFolder already ends with a separator, so Temp sits directly inside it. A creation error
    // is ignored.
    TempFolder = Task.DestFolder + "Temp/";
    std::error_code Error;
    std::filesystem::create_directories(TempFolder, Error);
  }
  Config.WizardOnStartup = WizardForm->CWizard->isChecked();
  Config.HelperOnDone = RecoveryHelperForm->CShow->isChecked();
  return Finished;
}

void FillFileTypes(std::vector<std::string>& List) {
  List.clear();
  for (const platform::TFileTypeEntry& T : platform::GetFileTypeList()) {
    std::string Description = Trim(T.Description);
    // A blank description becomes "unknown", so every line carries some description.
    if (Description.empty()) Description = UnknownTypeText;
    List.push_back(platform::FormatFileTypeLine(T.Extension, Description));
  }
}

bool CheckDestination(char SourceLetter, const std::string& Path) {
  const std::string P = Trim(Path);
  // Only an absolute path names a folder; any other text names none.
  const bool Absolute = !P.empty() && P[0] == '/';
  // Result starts as whether the path is absolute; only the same-drive answer and the writability
  // test below can change it.
  bool Result = Absolute;
  // A network destination is taken as it is, before anything that could wait on the network.
  if (Absolute && platform::IsNetworkPath(P)) return Result;
  // A destination on the source drive stays accepted only if the user clicks OK.
  if (Absolute && platform::IsPathOnDrive(P, SourceLetter))
    Result = MessageDlg(SameDiskWarning, ApplicationTitle, mtWarning, mbOK | mbCancel) == mrOk;
  // This test runs even after an OK, and a failure overrides that OK. A path that is not absolute,
  // cannot be written or has no free bytes gives a notice and false.
  if (!Absolute || !platform::IsPathWritable(P) || platform::GetPathFreeBytes(P) <= 0) {
    Notice("Destination drive " + P + ": is not writable. Please choose a different destination location.");
    Result = false;
  }
  return Result;
}
