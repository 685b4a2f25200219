// The small borderless window that says what a long operation is doing.
#pragma once

#include <QDialog>

class QLabel;

class TQuickStatusForm : public QDialog {
  Q_OBJECT

public:
  explicit TQuickStatusForm(QWidget* Parent = nullptr);

  QLabel* PStatus = nullptr;  // the busy text
};

extern TQuickStatusForm* QuickStatusForm;
