// The scan wizard: what a scan needs (source, file-type filter, destination).
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// The wizard's result.
struct TTaskData {
  char DriveLetter = 0;         // upper-case letter of the source drive; '0' when none is chosen
  std::uint8_t DriveNumber = 0; // A = 1
  std::string Extension;        // upper case with the dot (".DOC"); empty for all types
  bool AllTypes = false;
  std::uint8_t FsType = 0;      // 1 NTFS, 2 FAT
  bool ExcludeInternetFolders = false;
  bool ExcludeTinyFiles = false;
  bool Finished = false;        // ended with Finish
  std::string DestFolder;       // trimmed, with a trailing separator
};

// One letter of the wizard's drive table.
struct TDriveInfo {
  char Letter = 0;
  std::uint8_t Number = 0;      // A = 1
  bool Listed = false;          // has an item in the drive list
  std::string Description;      // the device or image file the letter stands for
  unsigned DriveType = 0;       // platform drive kind of the letter's root
};

class TWizardForm : public QDialog {
  Q_OBJECT

public:
  explicit TWizardForm(QWidget* Parent = nullptr);

  QTabWidget* PCMain = nullptr;
  QWidget* TabStep1 = nullptr;
  QWidget* TabStep2 = nullptr;
  QWidget* TabStep3 = nullptr;
  QWidget* TabSheet1 = nullptr;  // the confirmation
  QPushButton* BBack = nullptr;
  QPushButton* BNext = nullptr;
  QPushButton* BCancel = nullptr;
  QCheckBox* CWizard = nullptr;  // "Show wizard when startup"

  // Step 1: the source.
  QRadioButton* RDisk = nullptr;
  QRadioButton* RImage = nullptr;
  QGroupBox* GDIsk = nullptr;
  QComboBox* CBDrive = nullptr;
  QGroupBox* GImage = nullptr;
  QLineEdit* EFilename = nullptr;
  QPushButton* Button1 = nullptr;
  QFileDialog* DImageFileLoad = nullptr;
  // Step 2: the file types.
  QRadioButton* R1 = nullptr;  // "Select a file type"
  QRadioButton* R2 = nullptr;  // "Enable all file types"
  QRadioButton* R3 = nullptr;  // "Specify a file type ..."
  QComboBox* CBFileType = nullptr;
  QLineEdit* EFileType = nullptr;
  QCheckBox* CInternet = nullptr;
  QCheckBox* CZeroSize = nullptr;
  // Step 3: the destination.
  QLineEdit* EDestFolder = nullptr;
  QPushButton* SpeedButton1 = nullptr;
  // Confirmation.
  QLabel* LFileSystem = nullptr;
  QLabel* LDriveLetter = nullptr;
  QLabel* LFileType = nullptr;
  QLabel* LDestFolder = nullptr;

  TTaskData TaskData;
  TDriveInfo Drives[26];

  void FormCreate();
  void FillDriveList();
  void BNextClick();
  void BBackClick();
  void BCancelClick();
  // A page change by clicking a tab: always refused, with a word on how to go on.
  void PCMainChanging();
  void RDiskClick();
  void RImageClick();
  void Button1Click();
  void SpeedButton1Click();
  void EFileTypeEnter();
  void CBFileTypeChange();
  // TaskData's drive from the drive list's selected item.
  void TakeSelectedDrive();
  // TaskData's filter from Step 2.
  void TakeFileType();
  void ShowPage(QWidget* Page);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

extern TWizardForm* WizardForm;

// Shows the wizard modally; true when it ended with Finish, after copying
// its result into Task and creating TempFolder. The two settings follow the
// wizard's and the helper's check boxes in both cases.
bool RunWizard();

// The known file types, one "*.ext  (description)" line each.
void FillFileTypes(std::vector<std::string>& List);

// Whether a destination folder may take recovered files or an image, for a
// scan of the drive SourceLetter: a destination on that drive needs the
// user's OK; one that is not writable (no folder to write to, read-only, no
// space) is refused with a message. A destination on a network file system
// is accepted without either test.
bool CheckDestination(char SourceLetter, const std::string& Path);
