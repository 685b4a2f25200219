/*
 * Builds the destination-folder dialog: a path field with a "..." browse button, plus OK/Cancel
 * that accept or reject. The single instance lives in the global SelFolderForm.
 */
#include "SelFolderUnit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "AppHandlers.h"
#include "FormKit.h"

TSelFolderForm* SelFolderForm = nullptr;

TSelFolderForm::TSelFolderForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("SelFolderForm");
  setWindowTitle("Destination Folder Select");

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(new QLabel("Select a folder to save the recovered files:", this));
  auto* Row = new QHBoxLayout;
  EDir = new QLineEdit(this);
  EDir->setObjectName("EDir");
  EDir->setMinimumWidth(340);
  Row->addWidget(EDir, 1);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setText("...");
  Row->addWidget(SpeedButton1);
  Layout->addLayout(Row);

  const auto Buttons = AddButtonRow(this, Layout, {{"BOK", "OK"}, {"BCancel", "Cancel"}});
  BOK = Buttons[0];
  BCancel = Buttons[1];

  connect(BOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { RunGuarded([this] { SpeedButton1Click(); }); });
}

void TSelFolderForm::SpeedButton1Click() {
  // The picker opens at the field's current text and leaves the start location to Qt when that is
  // empty. A cancelled picker returns an empty string, which is ignored, so the typed path
  // survives.
  const QString Folder = QFileDialog::getExistingDirectory(this, "Select a folder", EDir->text());
  if (!Folder.isEmpty()) EDir->setText(Folder);
}
