// Small pieces for building forms and panes out of widgets.
#pragma once

class QTabWidget;
class QVBoxLayout;
class QWidget;

// Gives an object its name and hands it back.
template <typename T>
T* Named(T* Object, const char* Name) {
  Object->setObjectName(Name);
  return Object;
}

// A new page of a page control, under its name and caption.
QWidget* NewPage(QTabWidget* Pages, const char* Name, const char* Caption);

// A vertical layout for W that its children fill, Margin pixels from its edges.
QVBoxLayout* FillLayout(QWidget* W, int Margin = 0);
