/*
 * Builds the non-modal done dialog: a centred, plain-text, word-wrapped message and one OK button
 * whose click runs through RunGuarded. The single instance lives in the global RecoveryDoneForm.
 */
#include "RecoveryDoneUnit.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppHandlers.h"
#include "FormKit.h"
#include "MainUnit.h"

TRecoveryDoneForm* RecoveryDoneForm = nullptr;

TRecoveryDoneForm::TRecoveryDoneForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("RecoveryDoneForm");
  setWindowTitle("Quillobarde");
  setModal(false);

  auto* Layout = new QVBoxLayout(this);
  LMessage = new QLabel(this);
  LMessage->setObjectName("LMessage");
  LMessage->setTextFormat(Qt::PlainText);  // folder and file names from the volume
  LMessage->setMinimumWidth(320);
  LMessage->setWordWrap(true);
  LMessage->setAlignment(Qt::AlignCenter);
  Layout->addWidget(LMessage, 1);
  Button1 = AddButtonRow(this, Layout, {{"Button1", "OK"}})[0];

  connect(Button1, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button1Click(); }); });
}

// Only OK reaches this. Closing from the title bar skips the helper and leaves ShowHelperOnClose
// set. The flag is cleared after the helper opens, so a second OK does not open it again.
void TRecoveryDoneForm::Button1Click() {
  if (ShowHelperOnClose) {
    MainForm->ShowRecoveryHelper();
    ShowHelperOnClose = false;
  }
  close();
}
