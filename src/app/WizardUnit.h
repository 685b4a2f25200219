// The scan wizard: what a scan needs (source, file-type filter, destination).
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;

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

class TWizardForm : public QDialog {
  Q_OBJECT

public:
  explicit TWizardForm(QWidget* Parent = nullptr);

  QCheckBox* CWizard = nullptr;  // "Show wizard when startup"
  TTaskData TaskData;
};

extern TWizardForm* WizardForm;

// Shows the wizard modally; true when it ended with Finish, after copying
// its result into Task and creating TempFolder. The two settings follow the
// wizard's and the helper's check boxes in both cases.
bool RunWizard();
