// The toolkit's hooks served by Qt: message boxes and questions, the line
// input, the main-thread dispatcher; and the guard that keeps an exception
// from leaving a Qt event handler.
#pragma once

#include <functional>
#include <string>

#include "Dialogs.h"

// The caption of the program's message boxes.
inline constexpr const char* ApplicationTitle = "Quillobarde";

// Shows a message box for a request and returns its modal result.
int ShowQtMessage(const TMessageRequest& Request);
// Asks for a line of text; false when cancelled.
bool ShowQtInput(TInputRequest& Request);

// MessageDlg and InputQuery show Qt dialogs from now on.
void InstallQtDialogHandlers();
// The calling thread becomes the main thread; work posted to it runs on the Qt event loop.
void InstallMainThreadDispatcher();
void RemoveMainThreadDispatcher();

// Runs an event handler; an exception it raises is shown as an error
// message instead of leaving the handler.
void RunGuarded(const std::function<void()>& Handler);
