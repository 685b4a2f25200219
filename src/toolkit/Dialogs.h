// Every message box and question of the program passes through MessageDlg,
// so that tests can answer it and read its text. The program installs a
// handler that shows a real dialog; without one the default button answers.
#pragma once

#include <functional>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned {
  mbYes = 1 << 0,
  mbNo = 1 << 1,
  mbOK = 1 << 2,
  mbCancel = 1 << 3,
  mbAbort = 1 << 4,
  mbRetry = 1 << 5,
  mbIgnore = 1 << 6,
  mbAll = 1 << 7,
  mbNoToAll = 1 << 8,
  mbYesToAll = 1 << 9,
};
using TMsgDlgButtons = unsigned;

enum TModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
};

struct TMessageRequest {
  std::string Text;
  std::string Caption;
  TMsgDlgType Type = mtInformation;
  TMsgDlgButtons Buttons = mbOK;
  TMsgDlgBtn DefaultButton = mbOK;
};

using TMessageHandler = std::function<int(const TMessageRequest&)>;

// Shows the message (through the installed handler) and returns the modal result.
int MessageDlg(const std::string& Text, const std::string& Caption, TMsgDlgType Type, TMsgDlgButtons Buttons,
               TMsgDlgBtn DefaultButton = mbOK);
// Installs a handler; returns the one it replaces.
TMessageHandler SetMessageHandler(TMessageHandler Handler);

// Asks for a line of text; false when the user cancels.
struct TInputRequest {
  std::string Caption;
  std::string Prompt;
  std::string Value;
};
using TInputHandler = std::function<bool(TInputRequest&)>;
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);
TInputHandler SetInputHandler(TInputHandler Handler);

int ModalResultOf(TMsgDlgBtn Button);
