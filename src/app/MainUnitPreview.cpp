// The Preview command: the highlighted found file on the page of its kind,
// read straight from the volume or through a temporary copy.
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>
#include <span>

#include "DocPropertyUnit.h"
#include "FSCommonStream.h"
#include "FormKit.h"
#include "HexDump.h"
#include "ImageControl.h"
#include "ImageUnit.h"
#include "MainUnit.h"
#include "PreviewKinds.h"
#include "SysUtils.h"
#include "UTabruneGrid.h"
#include "UTabruneImport.h"
#include "UTbrLocale.h"
#include "WordViewUnit.h"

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
constexpr const char* PropertyErrorText = "Invalid or corrupted document, unable to preview";

// What of a delimited text did not fit its sheet, or nothing when all did.
std::string TextDelimCutText(const TTextDelimResult& R) {
  if (R.Complete()) return {};
  std::string Parts;
  auto Add = [&](const std::string& Part) { Parts += (Parts.empty() ? "" : ", ") + Part; };
  if (R.FieldsCut > 0) Add(std::to_string(R.FieldsCut) + " fields past column 256");
  if (R.RowsCut) Add("the rows past row 65,536");
  if (R.TextsCut > 0) Add("the end of " + std::to_string(R.TextsCut) + " texts longer than 32,767 characters");
  return "Only part of the file is shown; left out: " + Parts;
}

QString LinesText(const std::vector<std::string>& Lines) {
  QString Text;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i) Text += u'\n';
    Text += QString::fromStdString(Lines[i]);
  }
  return Text;
}

// Calls a handler when its object takes the focus.
class TFocusHook : public QObject {
public:
  TFocusHook(QObject* Parent, std::function<void()> OnEnter) : QObject(Parent), FOnEnter(std::move(OnEnter)) {}

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::FocusIn) FOnEnter();
    return QObject::eventFilter(Watched, Event);
  }

private:
  std::function<void()> FOnEnter;
};

}  // namespace

void TMainForm::WirePreviewPages() {
  LOLEError = Named(new QLabel(PropertyErrorText, TabOLE), "LOLEError");
  LOLEError->setVisible(false);
  if (auto* Layout = qobject_cast<QBoxLayout*>(TabOLE->layout())) Layout->insertWidget(0, LOLEError, 0, Qt::AlignHCenter);
  LXlsError = Named(new QLabel(PropertyErrorText, TabSheet6), "LXlsError");
  LXlsError->setVisible(false);
  if (auto* Layout = qobject_cast<QBoxLayout*>(TabSheet6->layout())) Layout->insertWidget(0, LXlsError, 0, Qt::AlignHCenter);
  MText->installEventFilter(new TFocusHook(MText, [this] { MTextEnter(); }));
  MContent->installEventFilter(new TFocusHook(MContent, [this] { MContentEnter(); }));
}

void TMainForm::MTextEnter() { LVFiles->setFocus(); }
void TMainForm::MContentEnter() { LVFiles->setFocus(); }

void TMainForm::BPreviewClick() {
  if (!CheckScanned() || !CheckNotScanning()) return;
  if (SelectedRow() < 0) {
    ShowMessageBox(NoPreviewSelectionText);
    return;
  }
  if (SourceIsImage) {
    ShowMessageBox(ImagePreviewText);
    return;
  }
  BeginBusy(PreviewBusyText);
  BPreview->setEnabled(false);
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
  return ::GetPreviewKind(Name, Ext);
}

void TMainForm::PreviewFile(const TFileRecord& Rec) {
  const std::string Name = GetDisplayName(Rec);
  const std::string Ext = ExtractFileExt(Name);
  const std::uint8_t Kind = GetPreviewKind(Name, Ext);
  std::unique_ptr<TXFileStream> Stream;
  std::unique_ptr<TTempCopy> Temp;  // removed when the preview ends, however it ends
  if (PreviewNeedsFile(Kind)) {
    if (!TempFolder.empty()) Temp = std::make_unique<TTempCopy>(TempCopyName(TempFolder, Ext));
    if (!Temp || !SaveFileFromDisk(Rec, Temp->Path(), true)) {
      ShowMessageBox(TempCopyFailedText);
      return;
    }
  } else {
    TXFileSystem* FileSystem = ScanFileSystem();
    if (!FileSystem) return;
    Stream = std::make_unique<TXFileStream>(Rec, *FileSystem);
  }
  ShowPreview(Kind, Stream.get(), Name, Temp ? Temp->Path() : std::string());
  PCView->setCurrentIndex(PreviewPageIndex(PreviewRoute(Kind)));
}

void TMainForm::ShowPreview(std::uint8_t Kind, TStream* Stream, const std::string& Name, const std::string& TempName) {
  if (Stream) Stream->SetPosition(0);
  switch (PreviewRoute(Kind)) {
    case pkText: ShowTextPreview(Stream); break;
    case pkWord: ShowWordPreview(TempName); break;
    case pkProperties: ShowPropertyPreview(TempName); break;
    case pkPicture: ShowPicturePreview(TempName, Name); break;
    case pkGifPng: ShowGifPngPreview(Stream, Name); break;
    case pkSpreadsheet: ShowSpreadsheetPreview(Stream, Name); break;
    default: ShowHexPreview(Stream); break;
  }
}

void TMainForm::ShowHexPreview(TStream* Stream) {
  // The previous file's bytes go first: a read error leaves an empty viewer.
  TMemoryStream& Own = HexDump->Stream();
  Own.Clear();
  HexDump->SetAddress({});
  HexDump->SetDataSize(0);
  if (!Stream) return;
  const std::vector<std::uint8_t> Bytes = ReadHexPreview(*Stream);
  if (!Bytes.empty()) Own.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  HexDump->SetAddress(std::span<const std::uint8_t>(Own.Bytes()));
  HexDump->SetDataSize(static_cast<std::int32_t>(Own.Size()));
}

void TMainForm::ShowTextPreview(TStream* Stream) {
  MText->clear();
  if (!Stream) return;
  MText->setPlainText(LinesText(ReadTextPreview(*Stream).Lines));
}

void TMainForm::ShowWordPreview(const std::string& TempName) {
  MContent->clear();
  std::vector<std::string> Lines;
  if (ExtractWordText(TempName, Lines)) MContent->setPlainText(LinesText(Lines));
}

void TMainForm::ShowPropertyPreview(const std::string& TempName) {
  // Nothing of the previous file stays under this one's name: a failure
  // leaves the list empty with the error label over it.
  LVProperty->clear();
  TDocProperty Properties;
  Properties.FileName = TempName;
  std::vector<std::string> Lines;
  const bool Read = Properties.GetLines(Lines);
  LOLEError->setVisible(!Read);
  if (!Read) return;
  LVProperty->setUpdatesEnabled(false);
  for (const std::string& Line : Lines) {
    const std::size_t Equals = Line.find('=');
    new QTreeWidgetItem(LVProperty, {QString::fromStdString(Line.substr(0, Equals)),
                                     QString::fromStdString(Line.substr(Equals + 1))});
  }
  LVProperty->setUpdatesEnabled(true);
}

void TMainForm::ShowPicturePreview(const std::string& TempName, const std::string& Name) {
  const bool Loaded = LoadPictureFile(TempName, Name, MainIMG->Picture());
  LError->setVisible(!Loaded);
  if (Loaded)
    MainIMG->FitPicture();
  else
    MainIMG->resize(0, 0);
  SBMain->horizontalScrollBar()->setValue(0);
  SBMain->verticalScrollBar()->setValue(0);
}

void TMainForm::ShowGifPngPreview(TStream* Stream, const std::string& Name) {
  // A picture that does not load leaves the error label and a small empty
  // control in its place.
  const bool Loaded = Stream && LoadPictureStream(*Stream, Name, *MainIMG);
  LError->setVisible(!Loaded);
  if (!Loaded) MainIMG->resize(10, 10);
  SBMain->horizontalScrollBar()->setValue(0);
  SBMain->verticalScrollBar()->setValue(0);
}

void TMainForm::ShowSpreadsheetPreview(TStream* Stream, const std::string& Name) {
  if (!SheetImport || !SheetGrid) return;  // not made at start-up
  SheetLoading = true;
  const QSignalBlocker Quiet(XTab->Tabs);
  QTabBar& Tabs = *XTab->Tabs;
  bool Shown = false;
  std::string Cut;  // what of the file is not shown
  std::string Failure = PropertyErrorText;
  try {
    TMemoryStream Bytes;
    if (Stream && ReadWholePreview(*Stream, SpreadsheetPreviewLimit, Bytes)) {
      if (UpperCase(ExtractFileExt(Name)) == ".CSV")
        Cut = TextDelimCutText(SheetImport->OpenTextDelim(Bytes, CurrentLocale().ListSeparator));
      else {
        SheetImport->OpenStream(Bytes);
        Cut = SheetImport->LeftOutText();
      }
      while (Tabs.count() > 0) Tabs.removeTab(0);
      const int Count = SheetImport->GetSheetCount();
      for (int i = 1; i <= Count; ++i) {
        SheetImport->SetActiveSheet(i);
        Tabs.addTab(QString::fromStdU16String(SheetImport->GetActiveSheetName()));
      }
      if (Count > 0) {
        SheetImport->SetActiveSheet(1);
        Tabs.setCurrentIndex(SheetImport->GetActiveSheet() - 1);
      }
      SheetGrid->LoadSheet();
      Shown = true;
    }
  } catch (const ETbrOlderFormat& E) {
    Failure = E.what();  // a workbook of a format this does not read, named
  } catch (const std::exception&) {
    // Shown below as a file that cannot be read.
  }
  if (!Shown) {
    // Nothing of the previous file stays under this one's name.
    while (Tabs.count() > 0) Tabs.removeTab(0);
    SheetImport->CloseFile();
    try {
      SheetGrid->LoadSheet();
    } catch (const std::exception&) {
      // Without a file the grid only empties itself.
    }
  }
  // The label tells of a file that cannot be read, or of a text shown in part.
  LXlsError->setText(QString::fromStdString(Shown ? Cut : Failure));
  LXlsError->setVisible(!Shown || !Cut.empty());
  // Tabs added while the page was hidden take their room when it shows.
  Tabs.updateGeometry();
  SheetLoading = false;
}

void TMainForm::XTabChange(int Index) {
  if (SheetLoading || Index < 0 || !SheetImport || !SheetGrid) return;
  try {
    SheetGrid->SaveSizes();
    SheetImport->SetActiveSheet(Index + 1);
    SheetGrid->LoadSheet();
  } catch (const std::exception&) {
    // A sheet that cannot be read leaves the grid empty.
  }
}
