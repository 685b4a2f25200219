/*
 * Builds the preview pane: a tab widget with hidden tabs and one page per viewer (hex, text,
 * pictures, help, properties, errors, an empty home page, Word text and spreadsheets). It fills
 * the page that a file's kind selects. ViewOf maps a kind to its page member and its loader.
 * ShowPreview rewinds the stream and runs the loader, while ShowKindPage switches the visible
 * page, so a caller makes both calls. The spreadsheet page uses an import object, an adapter and a
 * grid made once at start-up, and SheetLoading keeps XTabChange from reloading while
 * ShowSpreadsheetPreview rebuilds the sheet tabs.
 */
#include "PreviewPane.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <span>

#include "DocPropertyUnit.h"
#include "HexDump.h"
#include "ImageControl.h"
#include "ImageUnit.h"
#include "PreviewKinds.h"
#include "SysUtils.h"
#include "UTabruneGrid.h"
#include "UTabruneImport.h"
#include "UTbrLocale.h"
#include "WidgetKit.h"
#include "WordViewUnit.h"
#include "XLSAdapter.h"

namespace {

constexpr const char* PropertyErrorText = "Invalid or corrupted document, unable to preview";
constexpr const char* ViewerHelpText =
    "The preview shows the content of the highlighted file without recovering it.\n\n"
    "Plain text files (TXT, INI, INF, LOG, BAT) show as text; pictures (BMP, JPG, JPEG, GIF, PNG, ICO, EMF, WMF) "
    "as pictures; Word documents (DOC) as their text; spreadsheets (XLS, CSV) as sheets; PowerPoint files (PPT) "
    "as their document properties. Every other file shows as a hex dump of its first 300 KB.\n\n"
    "A deleted file whose clusters were partly reused by other files no longer holds its original content: it "
    "may then show as garbage, or fail to show as a picture or a document. Its condition in the file list "
    "(\"Poor\") tells you so.";

// Lines are joined with LF and no break after the last one; an empty vector gives empty text.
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
    // The base filter's result is returned, so the focus event still reaches the watched widget
    // after the handler runs.
    return QObject::eventFilter(Watched, Event);
  }

private:
  std::function<void()> FOnEnter;
};

}  // namespace

// ---------------------------------------------------------------- the pane

TTabControl::TTabControl(QWidget* Parent) : QWidget(Parent) {
  // The tab bar sits above the client area, which takes all the remaining height through its
  // stretch of 1.
  auto* L = FillLayout(this);
  L->setSpacing(0);
  Tabs = new QTabBar(this);
  Tabs->setObjectName("XTabBar");
  Tabs->setExpanding(false);
  L->addWidget(Tabs);
  Client = new QWidget(this);
  Client->setObjectName("XTabClient");
  FillLayout(Client, 4);
  L->addWidget(Client, 1);
}

// How a kind is shown: the page that shows it and the loader that fills it.
struct TPreviewPane::TKindView {
  std::uint8_t Kind;
  // A pointer to member, so one static table serves whichever pane calls ViewOf.
  QWidget* TPreviewPane::*Page;
  void (*Show)(TPreviewPane& Pane, TStream* Stream, const std::string& Name, const std::string& TempName);
};

// Looks the kind up in a static table built on the first call; the picture kinds pkGifPng and
// pkPicture share TabSheet3 but have different loaders.
const TPreviewPane::TKindView& TPreviewPane::ViewOf(std::uint8_t Kind) {
  using P = TPreviewPane;
  using S = const std::string&;
  // One row a kind; the first row also serves every kind without a viewer.
  static const TKindView Views[] = {
      {pkHex, &P::TabSheet1, [](P& Pane, TStream* Stream, S, S) { Pane.ShowHexPreview(Stream); }},
      {pkText, &P::TabSheet2, [](P& Pane, TStream* Stream, S, S) { Pane.ShowTextPreview(Stream); }},
      {pkGifPng, &P::TabSheet3, [](P& Pane, TStream* Stream, S Name, S) { Pane.ShowGifPngPreview(Stream, Name); }},
      {pkSpreadsheet, &P::TabSheet6,
       [](P& Pane, TStream* Stream, S Name, S) { Pane.ShowSpreadsheetPreview(Stream, Name); }},
      {pkWord, &P::TabSheet4, [](P& Pane, TStream*, S, S TempName) { Pane.ShowWordPreview(TempName); }},
      {pkProperties, &P::TabOLE, [](P& Pane, TStream*, S, S TempName) { Pane.ShowPropertyPreview(TempName); }},
      {pkPicture, &P::TabSheet3,
       [](P& Pane, TStream*, S Name, S TempName) { Pane.ShowPicturePreview(TempName, Name); }},
  };
  for (const TKindView& View : Views)
    if (View.Kind == Kind) return View;
  // Any kind without a row, such as pkHex's routed kinds or an unknown value, gets the hex
  // viewer's row.
  return Views[0];
}

TPreviewPane::TPreviewPane(QWidget* Parent) : QWidget(Parent) {
  setObjectName("PPreview");
  setFixedHeight(250);
  PCView = Named(new QTabWidget(this), "PCView");
  FillLayout(this)->addWidget(PCView);
  BuildPreviewPages();
  // With the tab bar hidden, pages change only through code such as ShowKindPage.
  PCView->tabBar()->hide();
  PCView->setCurrentWidget(TabHome);
  // The hex viewer needs PHex, which BuildPreviewPages made just above.
  HexDump = CreateHexDump(PHex);
  // If this throws, SheetImport or SheetGrid may stay null, which ShowSpreadsheetPreview and
  // XTabChange both check.
  try {
    CreateSheetComponents();
  } catch (...) {
    // The spreadsheet preview stays without them; start-up goes on.
  }
}

TPreviewPane::~TPreviewPane() {
  // The grid goes with the pane, after the workbook it shows.
  if (SheetGrid) SheetGrid->SetTabruneImport(nullptr);
}

void TPreviewPane::BuildPreviewPages() {
  // 0: the hex viewer, with the help button under it at the right.
  TabSheet1 = NewPage(PCView, "TabSheet1", "Hex Viewer");
  PHexHome = Named(new QWidget(TabSheet1), "PHexHome");
  FillLayout(TabSheet1)->addWidget(PHexHome);
  auto* HexLayout = FillLayout(PHexHome);
  HexLayout->setSpacing(4);
  PHex = Named(new QWidget(PHexHome), "PHex");
  HexLayout->addWidget(PHex, 1);
  auto* HexButtons = new QHBoxLayout;
  HexButtons->setContentsMargins(0, 0, 10, 3);
  HexButtons->addStretch(1);
  BHex = Named(new QPushButton(" Why my files not appear in their normal format?", PHexHome), "BHex");
  HexButtons->addWidget(BHex);
  // The help button sits at the bottom of the hex page, pushed to the right by the stretch and
  // kept 10 pixels from the edge.
  HexLayout->addLayout(HexButtons);

  // 1: text.
  TabSheet2 = NewPage(PCView, "TabSheet2", "Text Viewer");
  MText = Named(new QPlainTextEdit(TabSheet2), "MText");
  MText->setReadOnly(true);
  FillLayout(TabSheet2)->addWidget(MText);

  // 2: pictures, with the error label centred over them.
  TabSheet3 = NewPage(PCView, "TabSheet3", "Image Viewer");
  auto* ImageLayout = FillLayout(TabSheet3);
  LError = Named(new QLabel("Invalid or corrupted image, unable to preview", TabSheet3), "LError");
  LError->setVisible(false);
  ImageLayout->addWidget(LError, 0, Qt::AlignHCenter);
  // The scroll area's background is forced to white so that space around a small picture matches
  // the picture control's white fill.
  SBMain = Named(new QScrollArea(TabSheet3), "SBMain");
  SBMain->setBackgroundRole(QPalette::Base);
  SBMain->setStyleSheet("QScrollArea { background: white; }");
  // Made without a parent; setWidget places it inside the scroll area, which then owns it.
  MainIMG = Named(new TImage, "MainIMG");
  MainIMG->setBackgroundRole(QPalette::Base);
  SBMain->setWidget(MainIMG);
  ImageLayout->addWidget(SBMain, 1);

  // 3: the viewer's help.
  TabHelp = NewPage(PCView, "TabHelp", "Viewer Help");
  auto* HelpLayout = FillLayout(TabHelp, 4);
  auto* HelpTitle = Named(new QLabel(" Why my files not appear in their normal format?", TabHelp), "LHelpTitle");
  QFont TitleFont = HelpTitle->font();
  TitleFont.setBold(true);
  HelpTitle->setFont(TitleFont);
  HelpLayout->addWidget(HelpTitle);
  MHelp = Named(new QPlainTextEdit(ViewerHelpText, TabHelp), "MHelp");
  MHelp->setReadOnly(true);
  HelpLayout->addWidget(MHelp, 1);

  // 4: document properties.
  TabOLE = NewPage(PCView, "TabOLE", "OLE Viewer");
  LVProperty = Named(new QTreeWidget(TabOLE), "LVProperty");
  LVProperty->setColumnCount(2);
  LVProperty->setHeaderLabels({"Property Name", "Value"});
  LVProperty->setColumnWidth(0, 200);
  LVProperty->setColumnWidth(1, 400);
  LVProperty->setRootIsDecorated(false);
  LVProperty->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FillLayout(TabOLE)->addWidget(LVProperty);

  // 5: errors.
  TabError = NewPage(PCView, "TabError", "TabError");
  PError = Named(new QFrame(TabError), "PError");
  PError->setFrameStyle(QFrame::StyledPanel);
  FillLayout(TabError)->addWidget(PError);

  // 6: the empty preview area.
  TabHome = NewPage(PCView, "TabHome", "TabHome");
  PPreviewHome = Named(new QFrame(TabHome), "PPreviewHome");
  PPreviewHome->setFrameStyle(QFrame::StyledPanel);
  FillLayout(TabHome)->addWidget(PPreviewHome);
  auto* HomeLayout = FillLayout(PPreviewHome);
  HomeLayout->addStretch(1);
  LPreviewLabel = Named(new QLabel("Preview Area", PPreviewHome), "LPreviewLabel");
  QFont HomeFont = LPreviewLabel->font();
  // The home label's font is twice the default point size and bold; it is disabled so that it
  // draws greyed.
  HomeFont.setPointSizeF(HomeFont.pointSizeF() * 2.0);
  HomeFont.setBold(true);
  LPreviewLabel->setFont(HomeFont);
  LPreviewLabel->setEnabled(false);
  HomeLayout->addWidget(LPreviewLabel, 0, Qt::AlignHCenter);
  LPFile = Named(new QLabel("...", PPreviewHome), "LPFile");
  HomeLayout->addWidget(LPFile, 0, Qt::AlignHCenter);
  HomeLayout->addStretch(1);

  // 7: Word text.
  TabSheet4 = NewPage(PCView, "TabSheet4", "TabWord");
  MContent = Named(new QPlainTextEdit(TabSheet4), "MContent");
  MContent->setReadOnly(true);
  FillLayout(TabSheet4)->addWidget(MContent);

  // 8: spreadsheets: the sheet tabs with the grid in their client area.
  TabSheet6 = NewPage(PCView, "TabSheet6", "TabExcel");
  XTab = Named(new TTabControl(TabSheet6), "XTab");
  FillLayout(TabSheet6)->addWidget(XTab);

  // Wiring runs last because it adds labels to layouts of TabOLE and TabSheet6 and hooks MText and
  // MContent, all made above.
  WirePreviewPages();
}

// Read-only grid for the spreadsheet preview in 11-pixel Arial.
void SetUpSheetGrid(TTabruneGrid& Grid) {
  Grid.SetReadOnly(true);
  Grid.SetHideCursor(false);
  Grid.SetFormulaReadOnly(false);
  Grid.SetFullWorksheet(false);
  Grid.SetPrintLineWidth(0);
  QFont Font("Arial");
  Font.setPixelSize(11);
  Grid.setFont(Font);
  QPalette Palette = Grid.palette();
  // Cell text takes the window text colour, so it follows the palette rather than the text role's
  // own colour.
  Palette.setColor(QPalette::Text, Palette.color(QPalette::WindowText));
  Grid.setPalette(Palette);
}

void TPreviewPane::CreateSheetComponents() {
  SheetImport = std::make_unique<TTabruneImport>();
  SheetAdapter = std::make_unique<TXLSAdapter>();
  SheetImport->SetAdapter(SheetAdapter.get());
  // The geometry is only a starting size; the client's layout takes over once the grid is added.
  SheetGrid = Named(new TTabruneGrid(XTab->Client), "SheetGrid");
  SheetGrid->setVisible(false);
  SheetGrid->setGeometry(4, 4, 759, 75);
  SheetGrid->SetTabruneImport(SheetImport.get());
  SetUpSheetGrid(*SheetGrid);
  XTab->Client->layout()->addWidget(SheetGrid);
  SheetGrid->setVisible(true);
  // Sheet tab clicks reload the grid; ShowSpreadsheetPreview suppresses these while it rebuilds
  // the tabs.
  connect(XTab->Tabs, &QTabBar::currentChanged, this, [this](int Index) { XTabChange(Index); });
}

void TPreviewPane::WirePreviewPages() {
  LOLEError = Named(new QLabel(PropertyErrorText, TabOLE), "LOLEError");
  LOLEError->setVisible(false);
  // Index 0 puts the error label above the property list; the label is added only when the page's
  // layout is a box layout.
  if (auto* Layout = qobject_cast<QBoxLayout*>(TabOLE->layout())) Layout->insertWidget(0, LOLEError, 0, Qt::AlignHCenter);
  LXlsError = Named(new QLabel(PropertyErrorText, TabSheet6), "LXlsError");
  LXlsError->setVisible(false);
  if (auto* Layout = qobject_cast<QBoxLayout*>(TabSheet6->layout())) Layout->insertWidget(0, LXlsError, 0, Qt::AlignHCenter);
  // The hook is parented to the edit, so it is deleted with it; an unset callback is skipped.
  MText->installEventFilter(new TFocusHook(MText, [this] {
    if (OnMTextEnter) OnMTextEnter();
  }));
  MContent->installEventFilter(new TFocusHook(MContent, [this] {
    if (OnMContentEnter) OnMContentEnter();
  }));
}

void TPreviewPane::ShowKindPage(std::uint8_t Kind) { PCView->setCurrentWidget(this->*ViewOf(Kind).Page); }

void TPreviewPane::ShowPreview(std::uint8_t Kind, TStream* Stream, const std::string& Name, const std::string& TempName) {
  // File-based loaders may receive a null stream, so the rewind is conditional.
  if (Stream) Stream->SetPosition(0);
  ViewOf(Kind).Show(*this, Stream, Name, TempName);
}

void TPreviewPane::ShowHexPreview(TStream* Stream) {
  // The previous file's bytes go first: a read error leaves an empty viewer.
  TMemoryStream& Own = HexDump->Stream();
  Own.Clear();
  HexDump->SetAddress({});
  HexDump->SetDataSize(0);
  // With no stream the hex viewer stays empty after the reset above.
  if (!Stream) return;
  const std::vector<std::uint8_t> Bytes = ReadHexPreview(*Stream);
  if (!Bytes.empty()) Own.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  // The span views bytes held by the viewer's own stream, so it does not depend on the local
  // vector, which goes at the end of this call.
  HexDump->SetAddress(std::span<const std::uint8_t>(Own.Bytes()));
  HexDump->SetDataSize(static_cast<std::int32_t>(Own.Size()));
}

void TPreviewPane::ShowTextPreview(TStream* Stream) {
  MText->clear();
  if (!Stream) return;
  MText->setPlainText(LinesText(ReadTextPreview(*Stream).Lines));
}

void TPreviewPane::ShowWordPreview(const std::string& TempName) {
  MContent->clear();
  std::vector<std::string> Lines;
  // When extraction fails the memo stays cleared.
  if (ExtractWordText(TempName, Lines)) MContent->setPlainText(LinesText(Lines));
}

void TPreviewPane::ShowPropertyPreview(const std::string& TempName) {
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
    // A line without '=' gets npos here; npos + 1 wraps to 0, so its whole text fills both
    // columns.
    const std::size_t Equals = Line.find('=');
    new QTreeWidgetItem(LVProperty, {QString::fromStdString(Line.substr(0, Equals)),
                                     QString::fromStdString(Line.substr(Equals + 1))});
  }
  LVProperty->setUpdatesEnabled(true);
}

void TPreviewPane::ShowPicturePreview(const std::string& TempName, const std::string& Name) {
  // LoadPictureFile clears the picture first, so a failed load shows nothing from the previous
  // file.
  const bool Loaded = LoadPictureFile(TempName, Name, MainIMG->Picture());
  LError->setVisible(!Loaded);
  if (Loaded)
    MainIMG->FitPicture();
  else
    MainIMG->resize(0, 0);
  SBMain->horizontalScrollBar()->setValue(0);
  SBMain->verticalScrollBar()->setValue(0);
}

void TPreviewPane::ShowGifPngPreview(TStream* Stream, const std::string& Name) {
  // A picture that does not load leaves the error label and a small empty
  // control in its place.
  const bool Loaded = Stream && LoadPictureStream(*Stream, Name, *MainIMG);
  LError->setVisible(!Loaded);
  // Unlike the file-based path, a failed GIF or PNG load leaves a 10 by 10 control.
  if (!Loaded) MainIMG->resize(10, 10);
  SBMain->horizontalScrollBar()->setValue(0);
  SBMain->verticalScrollBar()->setValue(0);
}

void TPreviewPane::ShowSpreadsheetPreview(TStream* Stream, const std::string& Name) {
  if (!SheetImport || !SheetGrid) return;  // not made at start-up
  SheetLoading = true;
  // Removing and adding tabs emits currentChanged; the blocker, with SheetLoading, keeps
  // XTabChange from loading sheets halfway through.
  const QSignalBlocker Quiet(XTab->Tabs);
  QTabBar& Tabs = *XTab->Tabs;
  bool Shown = false;
  std::string Cut;       // what of the file was left out
  std::string NotShown;  // the sheets the grid does not show, by kind
  // The generic error text, replaced only when the workbook is of an older format.
  std::string Failure = PropertyErrorText;
  try {
    TMemoryStream Bytes;
    if (Stream && ReadWholePreview(*Stream, SpreadsheetPreviewLimit, Bytes)) {
      // CSV is split by the locale's list separator, and its left-out report comes from what
      // OpenTextDelim returns; other files go through the adapter and report both what was cut and
      // the sheets not shown.
      if (UpperCase(ExtractFileExt(Name)) == ".CSV")
        Cut = TextDelimLeftOutText(SheetImport->OpenTextDelim(Bytes, CurrentLocale().ListSeparator));
      else {
        SheetImport->OpenStream(Bytes);
        Cut = SheetImport->LeftOutText();
        NotShown = SheetImport->NotShownText();
      }
      while (Tabs.count() > 0) Tabs.removeTab(0);
      const int Count = SheetImport->GetSheetCount();
      // Sheets are numbered from 1, so tab index i - 1 holds sheet i; with 3 sheets the tabs get
      // indexes 0 to 2.
      for (int i = 1; i <= Count; ++i) {
        SheetImport->SetActiveSheet(i);
        Tabs.addTab(QString::fromStdU16String(SheetImport->GetActiveSheetName()));
      }
      if (Count > 0) {
        SheetImport->SetActiveSheet(1);
        // The first sheet is made active again after the naming loop left the last one active.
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
    // Closing the file before reloading empties the grid.
    SheetImport->CloseFile();
    try {
      SheetGrid->LoadSheet();
    } catch (const std::exception&) {
      // Without a file the grid only empties itself.
    }
  }
  // The label tells of a file that cannot be read, or of a file shown in
  // part and of the sheets the grid does not show, a line each.
  const std::string Notice = Cut + (!Cut.empty() && !NotShown.empty() ? "\n" : "") + NotShown;
  LXlsError->setText(QString::fromStdString(Shown ? Notice : Failure));
  // The label shows on failure, or on success when something was cut or not shown.
  LXlsError->setVisible(!Shown || !Notice.empty());
  // Tabs added while the page was hidden take their room when it shows.
  Tabs.updateGeometry();
  SheetLoading = false;
}

void TPreviewPane::XTabChange(int Index) {
  // Index is -1 once the bar has no tabs.
  if (SheetLoading || Index < 0 || !SheetImport || !SheetGrid) return;
  try {
    // Sizes are saved before the active sheet changes, so they belong to the sheet being left; the
    // tab index plus 1 is the sheet number.
    SheetGrid->SaveSizes();
    SheetImport->SetActiveSheet(Index + 1);
    SheetGrid->LoadSheet();
  } catch (const std::exception&) {
    // A sheet that cannot be read leaves the grid empty.
  }
}
