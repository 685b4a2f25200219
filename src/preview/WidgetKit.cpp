/*
 * Helpers that add a named page to a page control and give a widget a vertical layout with equal
 * margins.
 */
#include "WidgetKit.h"

#include <QTabWidget>
#include <QVBoxLayout>

QWidget* NewPage(QTabWidget* Pages, const char* Name, const char* Caption) {
  auto* Page = new QWidget(Pages);
  Page->setObjectName(Name);
  Pages->addTab(Page, QString::fromUtf8(Caption));
  return Page;
}

QVBoxLayout* FillLayout(QWidget* W, int Margin) {
  auto* L = new QVBoxLayout(W);
  L->setContentsMargins(Margin, Margin, Margin, Margin);
  return L;
}
