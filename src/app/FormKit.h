// Pieces that the program's small forms share.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

class QBoxLayout;
class QPushButton;
class QWidget;

// A row of push buttons, given as name and caption, at the bottom right of
// a form; the first one is the default button.
std::vector<QPushButton*> AddButtonRow(QWidget* Form, QBoxLayout* Layout,
                                       std::initializer_list<std::pair<const char*, const char*>> Buttons);
