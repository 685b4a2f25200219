/*
 * Builds the recovery helper window: an enlarged bold title, bold headings, indented paragraphs,
 * then a "show after every scan" checkbox and a Close button. The checkbox is saved into
 * Config.HelperOnDone each time the dialog finishes, because done is overridden to call
 * FormCloseQuery before the base class runs.
 */
#include "RecoveryHelperUnit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppHandlers.h"
#include "MainUnit.h"

TRecoveryHelperForm* RecoveryHelperForm = nullptr;

namespace {

// Makes one word-wrapped label from UTF-8 text, indented by Indent pixels and bold for headings,
// and appends it to Layout. The label is returned so a caller can restyle it, as the title does.
QLabel* AddText(QWidget* Parent, QVBoxLayout* Layout, const char* Text, bool Heading = false, int Indent = 0) {
  auto* L = new QLabel(QString::fromUtf8(Text), Parent);
  L->setWordWrap(true);
  L->setIndent(Indent);
  if (Heading) {
    QFont F = L->font();
    F.setBold(true);
    L->setFont(F);
  }
  Layout->addWidget(L);
  return L;
}

}  // namespace

TRecoveryHelperForm::TRecoveryHelperForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("RecoveryHelperForm");
  setWindowTitle("Quillobarde Helper");
  setModal(false);
  setMinimumWidth(440);

  auto* Layout = new QVBoxLayout(this);
  QLabel* Title = AddText(this, Layout, "Recovery Helper", true);
  // The title is already bold from AddText. Copying its font keeps the bold while the size is
  // scaled by 1.4.
  QFont F = Title->font();
  F.setPointSizeF(F.pointSizeF() * 1.4);
  Title->setFont(F);
  Layout->addSpacing(6);
  AddText(this, Layout, "Where to Find My Deleted Files?", true);
  AddText(this, Layout,
          "You may navigate through the folder tree to look for your desired files.  Or click the Quick Find "
          "button for search.",
          false, 12);
  Layout->addSpacing(6);
  AddText(this, Layout, "Most Possible Locations:", true);
  AddText(this, Layout, "1. The folder placed your original files", false, 12);
  AddText(this, Layout, "2. [RECYCLER] folder, files may be renamed in this folder", false, 12);
  AddText(this, Layout,
          "3. [NProtect] folder if you installed Norton Antivirus or other Symantec software.", false, 12);
  Layout->addSpacing(6);
  AddText(this, Layout, "Data Safety Tips:", true);
  AddText(this, Layout,
          "Quillobarde only reads your disk while it scans; it never writes to it. Recover your files as soon as "
          "you can and save them to another drive: whatever is written to the scanned drive in the meantime may "
          "overwrite the deleted files for good.",
          false, 12);
  Layout->addSpacing(10);

  auto* Bottom = new QHBoxLayout;
  CShow = new QCheckBox("Show this window after every scan", this);
  CShow->setObjectName("CShow");
  Bottom->addWidget(CShow);
  Bottom->addStretch(1);
  BClose = new QPushButton("Close", this);
  BClose->setObjectName("BClose");
  Bottom->addWidget(BClose);
  Layout->addLayout(Bottom);

  connect(BClose, &QPushButton::clicked, this, [this] { RunGuarded([this] { BCloseClick(); }); });
}

// close() reaches done through QDialog's own close handling, which rejects a visible dialog. So
// this button, the title-bar close and Escape all save the checkbox.
void TRecoveryHelperForm::BCloseClick() { close(); }

void TRecoveryHelperForm::FormCloseQuery() { Config.HelperOnDone = CShow->isChecked(); }

void TRecoveryHelperForm::done(int Result) {
  // The setting is stored before QDialog::done hides the window. It stays inside RunGuarded, so a
  // failure there does not stop the dialog from finishing.
  RunGuarded([this] { FormCloseQuery(); });
  QDialog::done(Result);
}
