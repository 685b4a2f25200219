// The scan's progress window.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The widgets are public so other units can write the status text and the file count; BStopClick
// handles the Stop button.
class TStatusForm : public QDialog {
  Q_OBJECT

public:
  explicit TStatusForm(QWidget* Parent = nullptr);

  QLabel* LStatus = nullptr;
  QLabel* LFileCount = nullptr;
  QPushButton* BStop = nullptr;

  void BStopClick();
};

extern TStatusForm* StatusForm;
