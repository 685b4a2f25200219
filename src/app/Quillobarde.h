// The program: start-up, the forms in their order, the message loop.
#pragma once

#include <QWidget>

#include <vector>

// Creates the forms in their order, each into its global variable: the main
// window, the wizard, the scan status, the recovery done dialog, the folder
// selection, the quick status and the recovery helper.
void CreateForms();
// Frees them (the main window first, which saves the settings).
void DestroyForms();
// The forms in the order they were created.
const std::vector<QWidget*>& ApplicationForms();

// The program entry.
int RunProgram(int argc, char** argv);
