// The Preview command: the highlighted found file, read straight from the
// volume or through a temporary copy, handed to the preview pane.
#include <QToolButton>

#include <memory>

#include "FSCommonStream.h"
#include "MainUnit.h"
#include "PreviewKinds.h"
#include "SysUtils.h"

namespace {

constexpr const char* NoPreviewSelectionText =
    "Sorry, no file selected. Please highlight (click) on the file you need to preview";
constexpr const char* ImagePreviewText =
    "Sorry, files in Quillobarde Image cannot preview, you may recover the files from Quillobarde Image and save to "
    "disk for further view or use.";
constexpr const char* PreviewBusyText = "Please wait while generating preview ...";
constexpr const char* TempCopyFailedText =
    "Sorry, cannot write temporary data or no enough free disk space in destination drive, generating preview "
    "failed";
constexpr const char* UnreadableSourceText =
    "Sorry, the file's data could not be read from the volume, generating preview failed";

}  // namespace

void TMainForm::MTextEnter() { LVFiles->setFocus(); }
void TMainForm::MContentEnter() { LVFiles->setFocus(); }

void TMainForm::BPreviewClick() {
  // The scan-first notice comes before the busy-scan refusal; either one ends the command.
  if (!CheckScanned() || !CheckNotScanning()) return;
  if (SelectedRow() < 0) {
    ShowMessageBox(NoPreviewSelectionText);
    return;
  }
  // PreviewFile reads data only through the scan thread's file system, so files listed from a
  // loaded image are refused here.
  if (SourceIsImage) {
    ShowMessageBox(ImagePreviewText);
    return;
  }
  BeginBusy(PreviewBusyText);
  BPreview->setEnabled(false);
  // The destructor ends the busy state and re-enables the button on every way out of this method,
  // including an exception from PreviewFile.
  struct TRestore {
    TMainForm* Form;
    ~TRestore() {
      Form->EndBusy();
      Form->BPreview->setEnabled(true);
    }
  } Restore{this};
  if (PFileRecord Rec = SelectedRecord()) PreviewFile(*Rec);
}

std::uint8_t TMainForm::GetPreviewKind(const std::string& Name, const std::string& Ext) const {
  // The :: qualifier calls the free function from PreviewKinds.h, not this member, which would
  // otherwise call itself.
  return ::GetPreviewKind(Name, Ext);
}

void TMainForm::PreviewFile(const TFileRecord& Rec) {
  const std::string Name = GetDisplayName(Rec);
  const std::string Ext = ExtractFileExt(Name);
  const std::uint8_t Kind = GetPreviewKind(Name, Ext);
  std::unique_ptr<TXFileStream> Stream;
  std::unique_ptr<TTempCopy> Temp;  // removed when the preview ends, however it ends
  // For kinds that need a file, the data is copied silently (no rename prompt); an empty
  // TempFolder gives no copy and is reported as a write failure; FSourceUnreadable tells a volume
  // read failure apart from a write failure.
  if (PreviewNeedsFile(Kind)) {
    if (!TempFolder.empty()) Temp = std::make_unique<TTempCopy>(TempCopyName(TempFolder, Ext));
    if (!Temp || !SaveFileFromDisk(Rec, Temp->Path(), true)) {
      ShowMessageBox(Temp && FSourceUnreadable ? UnreadableSourceText : TempCopyFailedText);
      return;
    }
  } else {
    TXFileSystem* FileSystem = ScanFileSystem();
    // Before the first scan there is nothing to read; the command ends without a notice.
    if (!FileSystem) return;
    Stream = std::make_unique<TXFileStream>(Rec, *FileSystem);
  }
  // Exactly one of Stream and the temporary name is set; both are released when this method
  // returns.
  ShowPreview(Kind, Stream.get(), Name, Temp ? Temp->Path() : std::string());
  PPreview->ShowKindPage(Kind);
}

void TMainForm::ShowPreview(std::uint8_t Kind, TStream* Stream, const std::string& Name, const std::string& TempName) {
  PPreview->ShowPreview(Kind, Stream, Name, TempName);
}
