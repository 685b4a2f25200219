// Pieces that the program's small forms share.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "WidgetKit.h"

class QBoxLayout;
class QLineEdit;
class QPushButton;
class QWidget;

// A row of push buttons, given as name and caption, at the bottom right of
// a form; the first one is the default button.
std::vector<QPushButton*> AddButtonRow(QWidget* Form, QBoxLayout* Layout,
                                       std::initializer_list<std::pair<const char*, const char*>> Buttons);

// The folder-browse dialog titled "Select a folder", starting at the edit's
// text; a chosen folder goes into the edit.
void BrowseForFolder(QWidget* Form, QLineEdit* Edit);
