// The dialog that confirms the recovery of a whole folder.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TRecoverFolderForm : public QDialog {
  Q_OBJECT

public:
  explicit TRecoverFolderForm(QWidget* Parent = nullptr);

  QLabel* ESourceFolder = nullptr;
  QLineEdit* EDir = nullptr;
  QToolButton* SpeedButton1 = nullptr;  // "..."
  QCheckBox* CSubFolder = nullptr;      // "Includes all sub-folders and files"
  QPushButton* BRecover = nullptr;      // accepts
  QPushButton* BCancel = nullptr;

  void SpeedButton1Click();
};
