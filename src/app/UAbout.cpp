/*
 * An about dialog shows the program picture, name and tagline, a version label, a link label and
 * an OK button. TLinkLabel turns a left-button release into a clicked signal. The dialog routes
 * that signal and the OK click through RunGuarded: LURLClick opens AboutLinkURL and Button1Click
 * accepts the dialog. LVersion and LURL get no text here.
 */
#include "UAbout.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppHandlers.h"
#include "AppIcons.h"
#include "FormKit.h"
#include "WebLinks.h"

void TLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
  QLabel::mouseReleaseEvent(Event);
  // The base handler runs first. The signal fires only for the left button released inside the
  // label, so pressing and then dragging off the label cancels the click.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) emit clicked();
}

TAboutBox::TAboutBox(QWidget* Parent) : QDialog(Parent) {
  setObjectName("AboutBox");
  setWindowTitle("About Quillobarde");

  auto* Layout = new QVBoxLayout(this);
  auto* Top = new QHBoxLayout;
  auto* Picture = new QLabel(this);
  Picture->setPixmap(AppImage(TAppImage::Program).pixmap(48, 48));
  Top->addWidget(Picture, 0, Qt::AlignTop);
  auto* Texts = new QVBoxLayout;
  auto* Product = new QLabel("Quillobarde", this);
  QFont F = Product->font();
  F.setBold(true);
  F.setPointSizeF(F.pointSizeF() * 1.4);
  Product->setFont(F);
  Texts->addWidget(Product);
  Texts->addWidget(new QLabel("Undelete and File Recovery Software for Windows", this));
  LVersion = new QLabel(this);
  LVersion->setObjectName("LVersion");
  Texts->addWidget(LVersion);
  LURL = new TLinkLabel(this);
  LURL->setObjectName("LURL");
  LURL->setCursor(Qt::PointingHandCursor);
  LURL->setStyleSheet("color: #1a57a8; text-decoration: underline;");
  Texts->addWidget(LURL);
  Top->addLayout(Texts, 1);
  Layout->addLayout(Top);

  Button1 = AddButtonRow(this, Layout, {{"Button1", "OK"}})[0];

  connect(LURL, &TLinkLabel::clicked, this, [this] { RunGuarded([this] { LURLClick(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button1Click(); }); });
}

void TAboutBox::LURLClick() { OpenURL(AboutLinkURL()); }

void TAboutBox::Button1Click() { accept(); }
