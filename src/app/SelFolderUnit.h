// The dialog that confirms the destination folder of a recovery.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;

class TSelFolderForm : public QDialog {
  Q_OBJECT

public:
  explicit TSelFolderForm(QWidget* Parent = nullptr);

  QLineEdit* EDir = nullptr;
  QToolButton* SpeedButton1 = nullptr;  // "..."
  QPushButton* BOK = nullptr;
  QPushButton* BCancel = nullptr;

  void SpeedButton1Click();
};

extern TSelFolderForm* SelFolderForm;
