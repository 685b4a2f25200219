/*
 * Builds the Quick Find dialog: a keyword field, two checkboxes that start checked and choose
 * between file names and folder names, three lines of help, and a Search/Cancel row. The dialog
 * does no searching itself. Search accepts and Cancel rejects, which leaves the keyword and
 * checkbox states for whoever opened it to read.
 */
#include "QuickFindUnit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "FormKit.h"

TQuickFindForm::TQuickFindForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("QuickFindForm");
  setWindowTitle("Quick Find");

  auto* Layout = new QVBoxLayout(this);
  auto* KeyRow = new QHBoxLayout;
  KeyRow->addWidget(new QLabel("Keyword: ", this));
  EKey = new QLineEdit(this);
  EKey->setObjectName("EKey");
  EKey->setMinimumWidth(260);
  KeyRow->addWidget(EKey, 1);
  Layout->addLayout(KeyRow);

  auto* Where = new QGroupBox("Search keyword in ", this);
  auto* WhereLayout = new QHBoxLayout(Where);
  CFileName = new QCheckBox("File name", Where);
  CFileName->setObjectName("CFileName");
  CFileName->setChecked(true);
  CFolderName = new QCheckBox("Folder name", Where);
  CFolderName->setObjectName("CFolderName");
  CFolderName->setChecked(true);
  WhereLayout->addWidget(CFileName);
  WhereLayout->addWidget(CFolderName);
  WhereLayout->addStretch(1);
  Layout->addWidget(Where);

  // The help lines word-wrap, so the dialog's width is set by the keyword field's 260-pixel
  // minimum and not by the longest sentence.
  for (const char* Line : {"Type a part of the file name or folder name. No wild card * or ? is supported.",
                           "Example: to find \"My Report 2004.doc\", you may type report",
                           "You do not need to enter the quotation marks."}) {
    auto* L = new QLabel(Line, this);
    L->setWordWrap(true);
    Layout->addWidget(L);
  }

  const auto Buttons = AddButtonRow(this, Layout, {{"BSearch", "Search"}, {"BCancel", "Cancel"}});
  BSearch = Buttons[0];
  BCancel = Buttons[1];
  // Enter in the keyword clicks Search, the default button.
  connect(BSearch, &QPushButton::clicked, this, &QDialog::accept);
  connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
}
