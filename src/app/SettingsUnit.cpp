/*
 * Reads and writes the settings through the platform registry wrapper: two yes/no flags in the
 * program's key, three user folders from Shell Folders, and an optional web host. When a key
 * cannot be opened, the defaults in TConfigData stand: both flags true and the folders empty.
 */
#include "SettingsUnit.h"

#include "Settings.h"
#include "SysUtils.h"

namespace {

bool ReadFlag(platform::TRegistry& Reg, const char* Name) {
  std::string Value = Reg.ReadString(Name);
  // Any letter case of "yes" counts as true; "no", "1" or any other text counts as false.
  if (Value.empty()) Value = "YES";
  return UpperCase(Value) == "YES";
}

std::string ReadFolder(platform::TRegistry& Reg, const char* Name, const char* Default) {
  std::string Value = Trim(Reg.ReadString(Name));
  // A value such as "C:\" (3 characters) is too short to use, so the default pattern replaces it.
  return Value.size() < 5 ? Default : Value;
}

}  // namespace

TConfigData ReadConfig() {
  TConfigData Config;
  platform::TRegistry Reg;
  if (Reg.OpenKey(platform::ProgramSettingsKey, true)) {
    Config.WizardOnStartup = ReadFlag(Reg, "WizardOnStartup");
    Config.HelperOnDone = ReadFlag(Reg, "HelperOnDone");
  }
  // The same TRegistry is reused for the Shell Folders key, so the program key is closed first.
  Reg.CloseKey();
  if (Reg.OpenKey(platform::ShellFoldersKey, false)) {
    Config.Cookie = ReadFolder(Reg, "Cookie", "\\Cookies\\");
    Config.History = ReadFolder(Reg, "History", "\\History.");
    Config.Recent = ReadFolder(Reg, "Recent", "\\Recent\\");
  }
  return Config;
}

void WriteConfig(const TConfigData& Config) {
  platform::TRegistry Reg;
  // If the key cannot be opened, nothing is written and no error is reported.
  if (!Reg.OpenKey(platform::ProgramSettingsKey, true)) return;
  Reg.WriteString("WizardOnStartup", Config.WizardOnStartup ? "YES" : "NO");
  Reg.WriteString("HelperOnDone", Config.HelperOnDone ? "YES" : "NO");
}

std::string ReadWebHost() {
  platform::TRegistry Reg;
  std::string Host;
  if (Reg.OpenKey(platform::ProgramSettingsKey, false)) Host = Trim(Reg.ReadString("WebHost"));
  return Host.empty() ? "www.quillobarde.example" : Host;
}
