// The Quick Find dialog: a keyword to look for in file names and folder names.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TQuickFindForm : public QDialog {
  Q_OBJECT

public:
  explicit TQuickFindForm(QWidget* Parent = nullptr);

  QLineEdit* EKey = nullptr;
  QCheckBox* CFileName = nullptr;    // "File name"
  QCheckBox* CFolderName = nullptr;  // "Folder name"
  QPushButton* BSearch = nullptr;    // accepts
  QPushButton* BCancel = nullptr;
};
