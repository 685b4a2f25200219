/*
 * Builds the dialog that asks before recovering a folder. It shows the source path as plain text,
 * an editable destination with a "..." browse button, a sub-folder checkbox that starts unchecked,
 * and Recover/Cancel. Recover accepts and Cancel rejects, so the chosen destination and checkbox
 * are read after the dialog returns. The browse click runs through RunGuarded, like the other
 * forms' click handlers.
 */
#include "RecoverFolderUnit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "AppHandlers.h"
#include "FormKit.h"

TRecoverFolderForm::TRecoverFolderForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("RecoverFolderForm");
  setWindowTitle("Recover Folder");

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(new QLabel("Do you want to recover all files in the following folder?", this));
  auto* Grid = new QGridLayout;
  Grid->addWidget(new QLabel("Source Folder: ", this), 0, 0);
  ESourceFolder = new QLabel(this);
  ESourceFolder->setObjectName("ESourceFolder");
  ESourceFolder->setTextFormat(Qt::PlainText);  // a folder path from the volume
  // The source label spans columns 1 and 2, so it lines up with the destination field and the
  // browse button together in the row below.
  Grid->addWidget(ESourceFolder, 0, 1, 1, 2);
  Grid->addWidget(new QLabel("Destination Folder: ", this), 1, 0);
  EDir = new QLineEdit(this);
  EDir->setObjectName("EDir");
  EDir->setMinimumWidth(300);
  Grid->addWidget(EDir, 1, 1);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setText("...");
  Grid->addWidget(SpeedButton1, 1, 2);
  Layout->addLayout(Grid);

  CSubFolder = new QCheckBox("Includes all sub-folders and files", this);
  CSubFolder->setObjectName("CSubFolder");
  Layout->addWidget(CSubFolder);
  Layout->addWidget(new QLabel("Note: please make sure the destination location has enough free space", this));

  const auto Buttons = AddButtonRow(this, Layout, {{"BRecover", "Recover"}, {"BCancel", "Cancel"}});
  BRecover = Buttons[0];
  BCancel = Buttons[1];

  connect(BRecover, &QPushButton::clicked, this, &QDialog::accept);
  connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { RunGuarded([this] { SpeedButton1Click(); }); });
}

void TRecoverFolderForm::SpeedButton1Click() {
  // The choice of folder is left to BrowseForFolder, which gets this dialog and the destination
  // field.
  BrowseForFolder(this, EDir);
}
