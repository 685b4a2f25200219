/*
 * Builds the non-modal, frameless busy window: one raised, centred, word-wrapped label with no
 * margins, so it fills the window. It starts with a preview-wait message. The one instance lives
 * in the global QuickStatusForm, which is null until it is created.
 */
#include "QuickStatusUnit.h"

#include <QLabel>
#include <QVBoxLayout>

TQuickStatusForm* QuickStatusForm = nullptr;

TQuickStatusForm::TQuickStatusForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("QuickStatusForm");
  setModal(false);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  PStatus = new QLabel("Please wait while generating preview ...", this);
  PStatus->setObjectName("PStatus");
  PStatus->setTextFormat(Qt::PlainText);  // file names from the volume
  PStatus->setFrameStyle(QFrame::Panel | QFrame::Raised);
  PStatus->setLineWidth(2);
  PStatus->setAlignment(Qt::AlignCenter);
  PStatus->setMinimumSize(420, 60);
  PStatus->setWordWrap(true);
  Layout->addWidget(PStatus);
}
