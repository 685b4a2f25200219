// File images: checked files saved with their records and data into one KVZ
// file; an image loaded back as if it had just been scanned; and one entry
// of the loaded image written out for recovery.
#include <QFileDialog>
#include <QTreeWidget>

#include <memory>

#include "AppHandlers.h"
#include "FSCommonStream.h"
#include "FileImageUnit.h"
#include "MainUnit.h"
#include "SafeTarget.h"

namespace {

constexpr const char* NothingCheckedText =
    "You didn't select any files, \rClick the checkbox next to the files you want to save the image";
constexpr const char* ImagingText = "Please wait while Quillobarde imaging your files ...";
constexpr const char* ReadFileText =
    "Sorry, the file image cannot be saved over a file that Quillobarde is reading from.";
constexpr const char* NoSourceText = "There is no scanned drive to read the files from.";
constexpr const char* MissingEntryFormat = "The file is missing from the file image \"%s\".";
constexpr const char* ImageNotFinishedFormat =
    "Sorry, the file image \"%s\" could not be finished, and cannot be used: %s";

// The records of a loaded image keep their own keys; a copy gets the new one.
TFileImageEntry EntryWithId(const TFileRecord& Rec, std::uint32_t Id) {
  TFileImageEntry Entry = RecordToImageEntry(Rec);
  Entry.Id = Id;
  return Entry;
}

}  // namespace

QFileDialog* TMainForm::ImageFileDialog(bool ForSave) {
  QFileDialog*& Dialog = ForSave ? DImageFileSave : DImageFileLoad;
  if (!Dialog) {
    Dialog = new QFileDialog(this);
    Dialog->setObjectName(ForSave ? "DImageFileSave" : "DImageFileLoad");
    Dialog->setOption(QFileDialog::DontUseNativeDialog);
    Dialog->setAcceptMode(ForSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    Dialog->setFileMode(ForSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // No overwrite question: an image file chosen to save into is replaced.
    if (ForSave) Dialog->setOption(QFileDialog::DontConfirmOverwrite);
    Dialog->setDefaultSuffix("KVZ");
    Dialog->setNameFilters({"Quillobarde Image Files (*.KVZ *.kvz)", "All Files (*)"});
  }
  return Dialog;
}

void TMainForm::NSaveToImageClick() {
  if (!CheckNotScanning()) return;
  const std::vector<std::pair<int, PFileRecord>> Rows = CheckedRows();
  if (Rows.empty()) {
    ShowMessageBox(NothingCheckedText);
    return;
  }
  QFileDialog* Dialog = ImageFileDialog(true);
  if (Dialog->exec() != QDialog::Accepted) return;
  const std::string FileName = Dialog->selectedFiles().value(0).toStdString();
  if (FileName.empty()) return;
  // Replacing the scanned volume's image or the loaded file image would
  // destroy what the files are read from.
  if (platform::IsProtectedFile(FileName, ProtectedFiles())) {
    ShowMessageBox(ReadFileText);
    return;
  }
  if (!CheckDestination(Task.DriveLetter, FileName)) return;
  // With a loaded image the data comes from that image; otherwise from the scanned volume.
  std::unique_ptr<TFileImage> Loaded;
  if (SourceIsImage)
    Loaded = std::make_unique<TFileImage>(ImageFileName, false);
  else if (!ScanFileSystem()) {
    ShowMessageBox(NoSourceText);
    return;
  }

  TLongRun Running(*this);
  BeginBusy(ImagingText);
  struct TBusyEnd {
    TMainForm* Form;
    ~TBusyEnd() { Form->EndBusy(); }
  } BusyEnd{this};
  // A file that cannot be read (or is missing from the loaded image) fails
  // alone and is listed at the end; the others go on into the image.
  FFailedFiles.clear();
  int Written = 0;
  TFileImage Image(FileName, true);
  for (const auto& [Row, Rec] : Rows) {
    SetBusyText(Trim(Rec->LongName).empty() ? Rec->FileName : Rec->LongName);
    const auto Id = static_cast<std::uint32_t>(Row);
    try {
      if (Loaded) {
        std::unique_ptr<TStream> Data = Loaded->OpenEntryStream(RecordToImageEntry(*Rec));
        if (!Data) throw EFileImageError(Format(MissingEntryFormat, ImageFileName.c_str()));
        Image.AddFile(EntryWithId(*Rec, Id), *Data);
      } else {
        Rec->Id = Id;
        AddRecordToImage(*Rec, Image);
      }
      ++Written;
    } catch (const std::exception&) {
      FFailedFiles.push_back(Rec->FolderPath() + GetDisplayName(*Rec));
    }
    PumpBusyEvents();
  }
  try {
    Image.Close();  // the entry count goes into the header
  } catch (const std::exception& E) {
    EndBusy();
    ShowMessageBox(Format(ImageNotFinishedFormat, FileName.c_str(), E.what()));
    return;
  }
  EndBusy();
  ShowRecoveryDone(DoneText(Written));
}

void TMainForm::AddRecordToImage(const TFileRecord& Rec, TFileImage& Image) {
  TXFileSystem* FileSystem = ScanFileSystem();
  if (!FileSystem) throw EStreamError(NoSourceText);
  TXFileStream Source(Rec, *FileSystem);
  Image.AddFile(RecordToImageEntry(Rec), Source);
}

void TMainForm::NLoadFromImageClick() {
  // A running scan still hands its files to the lists.
  if (!CheckNotScanning()) return;
  QFileDialog* Dialog = ImageFileDialog(false);
  if (Dialog->exec() != QDialog::Accepted) return;
  const std::string FileName = Dialog->selectedFiles().value(0).toStdString();
  if (!FileName.empty()) LoadImageFile(FileName);
}

void TMainForm::LoadImageFile(const std::string& FileName) {
  if (InLongRun()) return;
  TLongRun Running(*this);
  FoundCount = 0;
  // The list's rows point into FileList: they go first.
  ClearFileList();
  FileList.Clear();
  Task.DriveLetter = 0;
  Task.DriveNumber = 0;
  ResetFolderTree();
  RootNode->setText(0, QString::fromStdString(FileName));
  RootNode->Data.reset();
  FolderRangesReady = false;
  SourceIsImage = true;
  ScanState = ssScanned;
  LVFiles->setUpdatesEnabled(false);

  ImageFileName = FileName;
  try {
    TFileImage Image(FileName, false);
    Image.LoadList();
    TFolderPaths Folders;  // the files of one folder share it
    for (int i = 0; i < Image.List().Count(); ++i) {
      TFileRecord Rec = ImageEntryToRecord(Image.List()[i], &Folders);
      ScanFileFound(Rec);
    }
  } catch (...) {
    LVFiles->setUpdatesEnabled(true);
    throw;
  }
  LVFiles->setUpdatesEnabled(true);
  LVFiles->update();
  ScanFinished();
}

bool TMainForm::RecoverFromImage(const TFileRecord& Rec, const std::string& FileName) {
  TFileImage Image(ImageFileName, false);
  std::unique_ptr<TFileStream> Target = CreateTargetFile(Rec, FileName, false);
  if (!Target) return false;
  if (!Image.ExtractToStream(RecordToImageEntry(Rec), *Target)) return false;
  Target->Close();  // a full disk or a quota may only tell here
  return true;
}
