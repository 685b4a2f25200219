/*
 * Sends every message box and text prompt through a replaceable handler. The two handlers are
 * globals guarded by one mutex. Each call copies its handler under the lock and runs the copy
 * outside it, so a handler can show another dialog or install a new handler without deadlocking.
 */
#include "Dialogs.h"

#include <mutex>

namespace {
std::mutex HandlerLock;
TMessageHandler CurrentMessageHandler;
TInputHandler CurrentInputHandler;
}  // namespace

int ModalResultOf(TMsgDlgBtn Button) {
  switch (Button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
  }
  // A value that is no single button (such as two flags ORed together) gives mrNone.
  return mrNone;
}

int MessageDlg(const std::string& Text, const std::string& Caption, TMsgDlgType Type, TMsgDlgButtons Buttons,
               TMsgDlgBtn DefaultButton) {
  TMessageHandler Handler;
  {
    std::lock_guard<std::mutex> G(HandlerLock);
    Handler = CurrentMessageHandler;
  }
  TMessageRequest R{Text, Caption, Type, Buttons, DefaultButton};
  if (Handler) return Handler(R);
  // With no handler installed, the answer is the default button's result, for example mbCancel
  // gives mrCancel.
  return ModalResultOf(DefaultButton);
}

TMessageHandler SetMessageHandler(TMessageHandler Handler) {
  std::lock_guard<std::mutex> G(HandlerLock);
  // After the swap, Handler holds the old handler, which is returned.
  std::swap(CurrentMessageHandler, Handler);
  return Handler;
}

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  TInputHandler Handler;
  {
    std::lock_guard<std::mutex> G(HandlerLock);
    Handler = CurrentInputHandler;
  }
  // Having no handler counts as a cancel, and Value is left unchanged.
  if (!Handler) return false;
  TInputRequest R{Caption, Prompt, Value};
  bool Ok = Handler(R);
  // Value is only overwritten when the handler accepts.
  if (Ok) Value = R.Value;
  return Ok;
}

TInputHandler SetInputHandler(TInputHandler Handler) {
  std::lock_guard<std::mutex> G(HandlerLock);
  std::swap(CurrentInputHandler, Handler);
  return Handler;
}
