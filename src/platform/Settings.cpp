/*
 * Stores registry-style keys in an INI file through QSettings. OpenKey splits a key path into
 * parts. It accepts the Shell Folders key as a key with no values, and it accepts the program's
 * key or any sub-key below it. The parts after the program's key become a QSettings group whose
 * spelling follows the groups already in the file. The value functions then work inside that
 * group, matching names without regard to case through ValueKey, and CloseKey writes the changes
 * out.
 */
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <cctype>
#include <mutex>

namespace platform {

namespace {

std::mutex FileNameLock;
std::string OverrideFileName;

// The components of a key path, without empty ones.
std::vector<std::string> SplitKey(const std::string& Key) {
  std::vector<std::string> Parts;
  std::string Part;
  for (char C : Key) {
    if (C == '\\' || C == '/') {
      if (!Part.empty()) Parts.push_back(Part);
      Part.clear();
    } else {
      Part += C;
    }
  }
  if (!Part.empty()) Parts.push_back(Part);
  return Parts;
}

// Compares byte by byte after std::tolower, so only single-byte letters match across case; bytes
// of multi-byte UTF-8 characters must be equal.
bool SameName(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

// True when Key starts with the components of Prefix; Rest gets the others.
bool KeyStartsWith(const std::string& Key, const std::string& Prefix, std::vector<std::string>& Rest) {
  const auto K = SplitKey(Key);
  const auto P = SplitKey(Prefix);
  if (K.size() < P.size()) return false;
  for (std::size_t i = 0; i < P.size(); ++i)
    if (!SameName(K[i], P[i])) return false;
  // Rest gets the parts after the prefix: Key "Software/A/B" with Prefix "\Software\A\" gives B.
  Rest.assign(K.begin() + static_cast<std::ptrdiff_t>(P.size()), K.end());
  return true;
}

QString ToQ(const std::string& S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
std::string FromQ(const QString& S) { return S.toUtf8().toStdString(); }

}  // namespace

std::string SettingsFileName() {
  {
    std::lock_guard<std::mutex> G(FileNameLock);
    if (!OverrideFileName.empty()) return OverrideFileName;
  }
  return FromQ(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               "/Brasketholm/Quillobarde.conf");
}

void SetSettingsFileName(const std::string& FileName) {
  std::lock_guard<std::mutex> G(FileNameLock);
  OverrideFileName = FileName;
}

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() { CloseKey(); }

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  // Closing first writes out and drops any key opened before, so one object holds at most one key.
  CloseKey();
  std::vector<std::string> Rest;
  // Only the Shell Folders key itself opens; a sub-key of it does not, because Rest must be empty.
  if (KeyStartsWith(Key, ShellFoldersKey, Rest) && Rest.empty()) {
    FKind = TKeyKind::ShellFolders;
    return true;
  }
  if (!KeyStartsWith(Key, ProgramSettingsKey, Rest)) return false;
  const QString QFileName = ToQ(SettingsFileName());
  auto Settings = std::make_unique<QSettings>(QFileName, QSettings::IniFormat);
  // Key names do not depend on case: each part takes the spelling of a group that is already there.
  std::string Group;
  for (const auto& Part : Rest) {
    std::string Name = Part;
    // Each beginGroup moves one level down, so childGroups lists the groups at this part's depth;
    // when several differ only in case, the last one listed gives the spelling.
    for (const QString& Existing : Settings->childGroups())
      if (SameName(FromQ(Existing), Part)) Name = FromQ(Existing);
    Settings->beginGroup(ToQ(Name));
    Group += (Group.empty() ? "" : "/") + Name;
  }
  // Back to the top level, so that the check below can enter the whole group path at once.
  for (std::size_t i = 0; i < Rest.size(); ++i) Settings->endGroup();
  bool Exists = QFileInfo::exists(QFileName);
  if (Exists && !Group.empty()) {
    // A sub-key exists when its group holds anything.
    Settings->beginGroup(ToQ(Group));
    Exists = !Settings->allKeys().isEmpty();
    Settings->endGroup();
  }
  if (!Exists) {
    if (!CanCreate) return false;
    // The key itself is the file; a sub-key comes into being with its first value.
    if (!QFileInfo::exists(QFileName)) {
      QDir().mkpath(QFileInfo(QFileName).absolutePath());
      QFile F(QFileName);
      // When the file cannot be created, the key stays closed and the new QSettings object is
      // discarded.
      if (!F.open(QIODevice::WriteOnly)) return false;
    }
  }
  // The group stays entered while the key is open, so every value call works inside it.
  if (!Group.empty()) Settings->beginGroup(ToQ(Group));
  FSettings = std::move(Settings);
  FGroup = Group;
  FKind = TKeyKind::Program;
  return true;
}

void TRegistry::CloseKey() {
  if (FSettings) FSettings->sync();
  FSettings.reset();
  FGroup.clear();
  FKind = TKeyKind::None;
}

bool TRegistry::IsOpen() const { return FKind != TKeyKind::None; }

QString TRegistry::ValueKey(const std::string& Name) const {
  // A name with no stored match is returned as given, so WriteString creates a new value with the
  // caller's spelling.
  for (const QString& Existing : FSettings->childKeys())
    if (SameName(FromQ(Existing), Name)) return Existing;
  return ToQ(Name);
}

bool TRegistry::ValueExists(const std::string& Name) const {
  // The kind is checked first because FSettings is null unless a program key is open.
  return FKind == TKeyKind::Program && FSettings->childKeys().contains(ValueKey(Name));
}

std::string TRegistry::ReadString(const std::string& Name) const {
  if (FKind != TKeyKind::Program) return std::string();
  const QVariant V = FSettings->value(ValueKey(Name));
  // An INI value with commas in it reads back as a list.
  if (V.metaType().id() == QMetaType::QStringList) return FromQ(V.toStringList().join(", "));
  return FromQ(V.toString());
}

bool TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  if (FKind != TKeyKind::Program) return false;
  FSettings->setValue(ValueKey(Name), ToQ(Value));
  return true;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> Names;
  if (FKind != TKeyKind::Program) return Names;
  // Only values directly in the group are listed, in their stored spelling.
  for (const QString& N : FSettings->childKeys()) Names.push_back(FromQ(N));
  return Names;
}

std::vector<std::pair<char, std::string>> ReadSettingsDriveMap() {
  std::vector<std::pair<char, std::string>> Map;
  TRegistry Reg;
  // Opened without CanCreate, so a missing Drives group gives an empty map and creates nothing.
  if (!Reg.OpenKey(std::string(ProgramSettingsKey) + "Drives\\", false)) return Map;
  for (const std::string& Name : Reg.GetValueNames()) {
    // Only one-letter names count, each upper-cased so that a value "d" becomes drive D; values
    // whose text is empty are dropped.
    if (Name.size() != 1 || !std::isalpha(static_cast<unsigned char>(Name[0]))) continue;
    std::string Path = Reg.ReadString(Name);
    if (Path.empty()) continue;
    Map.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(Name[0]))), Path);
  }
  return Map;
}

}  // namespace platform
