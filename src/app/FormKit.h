// Pieces that the program's small forms share.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

class QBoxLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

// Gives an object its name and hands it back.
template <typename T>
T* Named(T* Object, const char* Name) {
  Object->setObjectName(Name);
  return Object;
}

// A new page of a page control, under its name and caption.
QWidget* NewPage(QTabWidget* Pages, const char* Name, const char* Caption);

// A row of push buttons, given as name and caption, at the bottom right of
// a form; the first one is the default button.
std::vector<QPushButton*> AddButtonRow(QWidget* Form, QBoxLayout* Layout,
                                       std::initializer_list<std::pair<const char*, const char*>> Buttons);

// The folder-browse dialog titled "Select a folder", starting at the edit's
// text; a chosen folder goes into the edit.
void BrowseForFolder(QWidget* Form, QLineEdit* Edit);
