// The about box.
#pragma once

#include <QDialog>
#include <QLabel>

class QPushButton;

// A label that acts as a web link.
class TLinkLabel : public QLabel {
  Q_OBJECT

public:
  using QLabel::QLabel;

signals:
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
};

class TAboutBox : public QDialog {
  Q_OBJECT

public:
  explicit TAboutBox(QWidget* Parent = nullptr);

  QLabel* LVersion = nullptr;
  TLinkLabel* LURL = nullptr;
  QPushButton* Button1 = nullptr;  // "OK"

  void LURLClick();
  void Button1Click();
};
