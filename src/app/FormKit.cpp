/*
 * Builds a right-aligned row of named push buttons for a form, and offers a folder dialog that
 * starts at a line edit's text.
 */
#include "FormKit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

std::vector<QPushButton*> AddButtonRow(QWidget* Form, QBoxLayout* Layout,
                                       std::initializer_list<std::pair<const char*, const char*>> Buttons) {
  std::vector<QPushButton*> Result;
  auto* Row = new QHBoxLayout;
  Row->addStretch(1);
  for (const auto& [Name, Caption] : Buttons) {
    auto* B = new QPushButton(QString::fromUtf8(Caption), Form);
    B->setObjectName(Name);
    // Result is still empty only for the first button, so it alone becomes the default.
    B->setDefault(Result.empty());
    Row->addWidget(B);
    Result.push_back(B);
  }
  Layout->addLayout(Row);
  return Result;
}

void BrowseForFolder(QWidget* Form, QLineEdit* Edit) {
  const QString Folder = QFileDialog::getExistingDirectory(Form, "Select a folder", Edit->text());
  // A cancelled dialog returns an empty string, which leaves the edit's text unchanged.
  if (!Folder.isEmpty()) Edit->setText(Folder);
}
