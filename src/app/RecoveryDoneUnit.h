// The dialog that reports the end of a scan or a recovery.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TRecoveryDoneForm : public QDialog {
  Q_OBJECT

public:
  explicit TRecoveryDoneForm(QWidget* Parent = nullptr);

  QLabel* LMessage = nullptr;
  QPushButton* Button1 = nullptr;  // "OK"
  // Closing with OK opens the recovery helper (once).
  bool ShowHelperOnClose = false;

  void Button1Click();
};

extern TRecoveryDoneForm* RecoveryDoneForm;
