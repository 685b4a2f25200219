// Recovery of found files and folders into a destination folder.
//
// Names come from the scanned volume or from a file image, which anyone can
// craft: every name becomes one safe folder entry (SafeFileName), and every
// file and folder is created below the run's destination folder without
// following a symbolic link (SafeTarget.h), so nothing is written outside it.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "AppHandlers.h"
#include "BaseScanThreadUnit.h"
#include "Destination.h"
#include "FSCommonStream.h"
#include "FileImageUnit.h"
#include "MainUnit.h"
#include "RecoverFolderUnit.h"
#include "SafeTarget.h"
#include "SelFolderUnit.h"
#include "Volumes.h"

namespace {

constexpr const char* NothingCheckedText =
    "You didn't select any files, \rClick the checkbox next to the files you want to recover";
constexpr const char* NoDestinationText = "Destination folder doesn't exist.";
constexpr const char* DriveNotReadyText = "Sorry, Destination drive is invalid or not ready";
constexpr const char* NoSpaceFormat =
    "Sorry, Destination drive doesn't have enough disk space to save recovered files (requires %.2f MB)";
constexpr const char* RecoveringText = "Please wait while Quillobarde recovering your files ...";
constexpr const char* DoneOneFormat = "Total %d file was successfully recovered";
constexpr const char* DoneManyFormat = "Total %d files were successfully recovered";
constexpr const char* OverwriteFormat = "File %s exists! Do you want to overwrite it?";
constexpr const char* RenamePrompt =
    "Quillobarde is unable to create file with the name below, please rename it or specify a new valid filename :";
constexpr const char* NoFolderText =
    "Sorry, you didn't select any folders, you may highlight the folder you need to recover in Folder Tree";
constexpr const char* FolderDoneText = "Folder Recovery Completed - ";
constexpr const char* FailedFormat = "%d file(s) could not be recovered:";
// Failed files named in the done dialog; the rest are counted.
constexpr std::size_t FailuresListed = 10;

std::string FolderOf(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

}  // namespace

// One recovery run: its destination folder and the files it failed to write.
class TRecoveryRun {
public:
  TRecoveryRun(TMainForm& Form, const std::string& Root) : FForm(Form) {
    FForm.FRecoveryRoot = Root;
    FForm.FFailedFiles.clear();
  }
  ~TRecoveryRun() { FForm.FRecoveryRoot.clear(); }

private:
  TMainForm& FForm;
};

// ---------------------------------------------------------------- names and space

std::string ReplaceInvalidChars(const std::string& Name) {
  std::string Result = Name;
  for (char& C : Result)
    if (std::string_view("?/\\*:<>|").find(C) != std::string_view::npos) C = '_';
  return Result;
}

std::string SafeFileName(const std::string& Name) {
  std::string Result = ReplaceInvalidChars(Name);
  std::replace(Result.begin(), Result.end(), '\0', '_');
  if (Result.empty() || Result == "." || Result == "..") Result.assign(std::max<std::size_t>(Result.size(), 1), '_');
  return Result;
}

std::int64_t GetDiskFreeBytes(const std::string& Path) {
  if (platform::IsNetworkPath(Path)) return -2;
  return platform::GetPathFreeBytes(Path);
}

// ---------------------------------------------------------------- the file list

std::vector<std::pair<int, PFileRecord>> TMainForm::CheckedRows() const {
  std::vector<std::pair<int, PFileRecord>> Rows;
  for (int i = 0; i < ListCount(); ++i)
    if (IsRowChecked(i))
      if (PFileRecord Rec = ListRecord(i)) Rows.emplace_back(i, Rec);
  return Rows;
}

PFileRecord TMainForm::HighlightedRecord() const { return SelectedRecord(); }

TXFileSystem* TMainForm::ScanFileSystem() const { return ScanThread ? ScanThread->FileSystem.get() : nullptr; }

std::vector<std::string> TMainForm::ProtectedFiles() const {
  std::vector<std::string> Files;
  if (auto Drive = platform::LookupDrive(Task.DriveLetter)) Files.push_back(Drive->Path);
  if (!ImageFileName.empty()) Files.push_back(ImageFileName);
  return Files;
}

// ---------------------------------------------------------------- commands

void TMainForm::bRecoverClick() {
  if (!CheckScanned() || !CheckNotScanning()) return;
  int Checked = 0;
  std::uint64_t Size = 0;
  GetCheckedTotal(Checked, Size);
  if (Checked == 0) {
    ShowMessageBox(NothingCheckedText);
    return;
  }
  RecoverFiles(true);
}

void TMainForm::NQR1Click() {
  if (!CheckScanned() || !CheckNotScanning()) return;
  if (HighlightedRecord()) RecoverFiles(false);
}

// ---------------------------------------------------------------- file recovery

void TMainForm::RecoverFiles(bool CheckedOnly) {
  TLongRun Running(*this);
  YesToAll = false;
  NoToAll = false;
  int Checked = 0;

  SelFolderForm->EDir->setText(QString::fromStdString(Task.DestFolder));
  if (SelFolderForm->exec() != QDialog::Accepted) return;
  const std::string Typed = Trim(SelFolderForm->EDir->text().toStdString());
  const std::string Dest = IncludeTrailingPathDelimiter(Typed);
  std::error_code Error;
  if (Typed.empty() || !std::filesystem::is_directory(Dest, Error)) {
    ShowMessageBox(NoDestinationText);
    return;
  }
  if (!CheckDestination(Task.DriveLetter, Dest)) return;

  const std::vector<std::pair<int, PFileRecord>> Rows =
      CheckedOnly ? CheckedRows() : std::vector<std::pair<int, PFileRecord>>{};
  const PFileRecord Highlighted = CheckedOnly ? nullptr : HighlightedRecord();
  if (!CheckedOnly && !Highlighted) return;
  std::uint64_t Need = 0;
  if (CheckedOnly)
    GetCheckedTotal(Checked, Need);  // a sum that cannot overflow
  else
    Need = Highlighted->FileSize;

  const std::int64_t Free = GetDiskFreeBytes(Dest);
  if (Free == -1) {
    ShowMessageBox(DriveNotReadyText);
    return;
  }
  if (Free != -2 && static_cast<std::uint64_t>(Free) < Need) {
    ShowMessageBox(Format(NoSpaceFormat, static_cast<double>(Need) / 1024 / 1024));
    return;
  }

  TRecoveryRun Run(*this, Dest);
  BeginBusy(RecoveringText);
  // Only files written whole count; a file skipped at the overwrite question
  // or the rename prompt is neither counted nor listed, one that could not
  // be written is listed.
  int Written = 0;
  if (CheckedOnly) {
    for (const auto& Row : Rows) {
      if (RecoverFile(*Row.second, Dest)) ++Written;
      PumpBusyEvents();
    }
  } else {
    Written = RecoverFile(*Highlighted, Dest) ? 1 : 0;
  }
  EndBusy();
  ShowRecoveryDone(DoneText(Written));
}

bool TMainForm::RecoverFile(const TFileRecord& Rec, const std::string& DestFolder) {
  const std::string Name = SafeFileName(Trim(Rec.LongName).empty() ? Rec.FileName : Rec.LongName);
  const std::string Path = IncludeTrailingPathDelimiter(DestFolder) + Name;
  SetBusyText(Path);

  if (platform::PathEntryExists(Path) && !YesToAll) {
    if (NoToAll) return false;
    switch (MessageDlg(Format(OverwriteFormat, Path.c_str()), ApplicationTitle, mtConfirmation,
                       mbYes | mbNo | mbNoToAll | mbYesToAll, mbYes)) {
      case mrYes: break;
      case mrYesToAll: YesToAll = true; break;
      case mrNoToAll: NoToAll = true; return false;
      default: return false;
    }
  }

  FCreateCancelled = false;
  FLastWritten.clear();
  bool Written = false;
  try {
    Written = SourceIsImage ? RecoverFromImage(Rec, Path) : SaveFileFromDisk(Rec, Path, false);
  } catch (const std::exception&) {
    Written = false;  // an unreadable image: this file fails, the run goes on
  }
  if (!Written && !FCreateCancelled) FFailedFiles.push_back(FLastWritten.empty() ? Path : FLastWritten);

  if (!FLastWritten.empty()) {
    const std::string Root = FRecoveryRoot.empty() ? FolderOf(FLastWritten) : FRecoveryRoot;
    if (!Written)
      platform::RemoveFileBelow(Root, FLastWritten);  // what was written of it is not the whole file
    else if (IsFileDateTime(Rec.Modified))
      platform::SetFileTimeBelow(Root, FLastWritten, DateTimeToTimeT(Rec.Modified));
  }
  return Written;
}

std::unique_ptr<TFileStream> TMainForm::CreateTargetFile(const TFileRecord& Rec, const std::string& FileName,
                                                         bool Silent) {
  const std::string Root = FRecoveryRoot.empty() ? FolderOf(FileName) : FRecoveryRoot;
  auto Create = [&](const std::string& Path) {
    auto File = std::make_unique<TFileStream>(platform::CreateFileBelow(Root, Path, ProtectedFiles()), Path);
    FLastWritten = Path;
    return File;
  };
  try {
    return Create(FileName);
  } catch (const EStreamError&) {
    if (Silent) return nullptr;
  }
  std::string Value = GetDisplayName(Rec);
  if (!InputQuery(ApplicationTitle, RenamePrompt, Value)) {
    FCreateCancelled = true;
    return nullptr;
  }
  try {
    return Create(FolderOf(FileName) + SafeFileName(Value));
  } catch (const EStreamError&) {
    return nullptr;  // the other name cannot be created either: the file is skipped
  }
}

bool TMainForm::SaveFileFromDisk(const TFileRecord& Rec, const std::string& FileName, bool Silent) {
  FSourceUnreadable = false;
  TXFileSystem* FileSystem = ScanFileSystem();
  if (!FileSystem) return false;
  TXFileStream Source(Rec, *FileSystem);
  std::unique_ptr<TFileStream> Target = CreateTargetFile(Rec, FileName, Silent);
  if (!Target) return false;
  try {
    Target->CopyFrom(Source, 0);
    Target->Close();  // a full disk or a quota may only tell here
  } catch (const EReadError&) {
    FSourceUnreadable = true;  // only the found file is read here
    return false;              // the partly written file stays
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::string TMainForm::DoneText(int Written) const {
  return WithFailures(Format(Written < 2 ? DoneOneFormat : DoneManyFormat, Written));
}

std::string TMainForm::WithFailures(const std::string& Text) const {
  if (FFailedFiles.empty()) return Text;
  std::string Result = Text + "\n\n" + Format(FailedFormat, static_cast<int>(FFailedFiles.size()));
  for (std::size_t i = 0; i < FFailedFiles.size() && i < FailuresListed; ++i) Result += "\n" + FFailedFiles[i];
  if (FFailedFiles.size() > FailuresListed) Result += "\n...";
  return Result;
}

// ---------------------------------------------------------------- folder recovery

void TMainForm::Recoverwholefolder1Click() {
  // The found files are read on this thread, which must not overlap a running scan.
  if (!CheckScanned() || !CheckNotScanning()) return;
  RecoverFolder();
}

void TMainForm::RecoverFolder() {
  TLongRun Running(*this);
  auto* Node = static_cast<TFolderNode*>(TVFiles->currentItem());
  if (!Node) {
    ShowMessageBox(NoFolderText);
    return;
  }
  const std::string Name = Node->Data ? Node->Data->Path() : Node->text(0).toStdString();

  TRecoverFolderForm Form(this);
  Form.ESourceFolder->setText(QString::fromStdString(Name));
  Form.EDir->setText(QString::fromStdString(Task.DestFolder));
  if (Form.exec() != QDialog::Accepted) return;
  const std::string Dest = Trim(Form.EDir->text().toStdString());
  if (!CheckDestination(Task.DriveLetter, Dest)) return;

  // The destination is the user's own choice: it is made as typed; what lies
  // below it comes from the found files and stays inside it.
  std::error_code Error;
  std::filesystem::create_directories(Dest, Error);
  {
    TRecoveryRun Run(*this, Dest);
    RecoverFolderNode(Node, Dest, Form.CSubFolder->isChecked());
  }
  EndBusy();
  ShowRecoveryDone(WithFailures(FolderDoneText + Name));
}

void TMainForm::RecoverFolderNode(QTreeWidgetItem* Node, const std::string& DestBase, bool WithSubfolders) {
  const std::string Path = IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(Trim(DestBase)) + SafeFileName(Node->text(0).toStdString()));
  RecoverNodeFiles(Node, Path);
  if (!WithSubfolders) return;
  for (int i = 0; i < Node->childCount(); ++i) RecoverFolderNode(Node->child(i), Path, true);
}

void TMainForm::RecoverNodeFiles(QTreeWidgetItem* Node, const std::string& Path) {
  const auto* Folder = static_cast<TFolderNode*>(Node);
  if (!Folder->Data) return;  // a folder on the way has no files of its own
  // Made with any missing folder on the way; true when it is there, reached without a symbolic link.
  if (platform::ForceFoldersBelow(FRecoveryRoot, Path)) RecoverRange(Path, Folder->Data->FolderIndex);
}

void TMainForm::RecoverRange(const std::string& Path, std::int32_t FolderIndex) {
  YesToAll = false;
  NoToAll = false;
  if (!FolderRangesReady) return;
  const TFolderRange* Range = FindFolderRange(FolderIndex);
  if (!Range) return;
  if (Range->FirstIndex < 0 || Range->FirstIndex > Range->LastIndex || Range->LastIndex >= FileList.Count()) return;
  for (int i = Range->FirstIndex; i <= Range->LastIndex; ++i) RecoverFile(*FileList[i], Path);
}
