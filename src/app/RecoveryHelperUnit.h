// The recovery helper: where to look for deleted files, and safety tips.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

class TRecoveryHelperForm : public QDialog {
  Q_OBJECT

public:
  explicit TRecoveryHelperForm(QWidget* Parent = nullptr);

  QCheckBox* CShow = nullptr;  // "Show this window after every scan"
  QPushButton* BClose = nullptr;

  void BCloseClick();
  // Every close passes here; closing is always allowed.
  void FormCloseQuery();

  void done(int Result) override;
};

extern TRecoveryHelperForm* RecoveryHelperForm;
