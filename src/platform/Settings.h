// The per-user settings store.
//
// It keeps the shape of the registry the program reads and writes: keys
// named by path under the current user, string values by name. The
// program's own key "\Software\Brasketholm\Quillobarde\" lives in an INI
// file under the user's configuration folder (organisation "Brasketholm",
// application "Quillobarde"); its sub-keys are groups of that file (the
// group "Drives" maps drive letters to volume images). The Explorer
// "Shell Folders" key opens but holds no values here. Other keys do not open.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QSettings;
class QString;

namespace platform {

inline constexpr const char* ProgramSettingsKey = "\\Software\\Brasketholm\\Quillobarde\\";
inline constexpr const char* ShellFoldersKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\";

// The file that holds the program's key. Empty goes back to the default
// (the user's configuration folder); tests point it at a temporary file.
std::string SettingsFileName();
void SetSettingsFileName(const std::string& FileName);

class TRegistry {
public:
  TRegistry();
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens a key of the current user (case does not matter in key or value names, the leading and
  // trailing "\" are optional). With CanCreate a missing key under the
  // program's key is created. False when the key does not open.
  bool OpenKey(const std::string& Key, bool CanCreate);
  // Writes what was changed and closes the key.
  void CloseKey();
  bool IsOpen() const;

  bool ValueExists(const std::string& Name) const;
  // The value as text; empty when it is missing.
  std::string ReadString(const std::string& Name) const;
  // False when the key is read-only or not open.
  bool WriteString(const std::string& Name, const std::string& Value);
  std::vector<std::string> GetValueNames() const;

private:
  // The stored spelling of a value name (names do not depend on case).
  QString ValueKey(const std::string& Name) const;

  enum class TKeyKind { None, Program, ShellFolders };
  TKeyKind FKind = TKeyKind::None;
  std::string FGroup;  // INI group of a program sub-key, "" for the key itself
  std::unique_ptr<QSettings> FSettings;
};

// The "Drives" group of the program's key: letter -> volume image or device,
// in the order the store lists them. Values that are not a single letter
// with a path are left out.
std::vector<std::pair<char, std::string>> ReadSettingsDriveMap();

}  // namespace platform
