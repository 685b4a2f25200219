/*
 * A non-modal progress dialog shows a status line, a found-file count and a Stop button. The Stop
 * click runs through RunGuarded into BStopClick, which updates the dialog first and only then asks
 * MainForm to stop the scan.
 */
#include "StatusUnit.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "AppHandlers.h"
#include "MainUnit.h"

TStatusForm* StatusForm = nullptr;

TStatusForm::TStatusForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("StatusForm");
  setWindowTitle("Recovery Status");
  setModal(false);

  auto* Grid = new QGridLayout(this);
  auto* Scanning = new QLabel("Scanning the disk ...", this);
  Grid->addWidget(Scanning, 0, 0, 1, 2);
  LStatus = new QLabel("Ready.", this);
  LStatus->setObjectName("LStatus");
  // Plain text, so a folder name that contains markup characters is shown exactly as it is and not
  // read as rich text.
  LStatus->setTextFormat(Qt::PlainText);  // folder names from the volume
  LStatus->setMinimumWidth(360);
  Grid->addWidget(LStatus, 1, 0, 1, 2);
  Grid->addWidget(new QLabel("File Found: ", this), 2, 0);
  LFileCount = new QLabel("0", this);
  LFileCount->setObjectName("LFileCount");
  Grid->addWidget(LFileCount, 2, 1);
  Grid->setColumnStretch(1, 1);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  BStop = new QPushButton("Stop", this);
  BStop->setObjectName("BStop");
  Buttons->addWidget(BStop);
  Grid->addLayout(Buttons, 3, 0, 1, 2);

  connect(BStop, &QPushButton::clicked, this, [this] { RunGuarded([this] { BStopClick(); }); });
}

void TStatusForm::BStopClick() {
  // The button is disabled first, so a click that processEvents delivers below cannot call
  // StopScan a second time.
  BStop->setEnabled(false);
  LStatus->setText("Scan Stopping ...");
  // Pending events are handled here, including the repaint of the new text and the disabled
  // button, before StopScan runs.
  QApplication::processEvents();
  MainForm->StopScan();
}
