#include "MainUnit.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHeaderView>
#include <QHoverEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTreeView>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>

#include "AppHandlers.h"
#include "AppIcons.h"
#include "FileListModel.h"
#include "FormKit.h"
#include "QuickFindUnit.h"
#include "QuickStatusUnit.h"
#include "RecoveryDoneUnit.h"
#include "RecoveryHelperUnit.h"
#include "ScanThreads.h"
#include "Settings.h"
#include "StatusUnit.h"
#include "UAbout.h"
#include "Volumes.h"
#include "WebLinks.h"
#include "WinAdminUnit.h"

// ---------------------------------------------------------------- shared state

TTaskData Task;
TConfigData Config;
TConfigData SavedConfig;
std::uint8_t ScanState = ssNothing;
std::unique_ptr<TBaseScanThread> ScanThread;
std::int32_t FoundCount = 0;
TFileList FileList;
TFolderNameList FolderNames;
std::vector<TFolderRange> FolderRanges;
bool FolderRangesReady = false;
TFolderNode* RootNode = nullptr;
std::int32_t FolderCounter = 0;
std::string TempFolder;
std::string ProgramFolder;
std::vector<std::string> FileTypeList;
bool YesToAll = false;
bool NoToAll = false;
std::string WebHost;

TMainForm* MainForm = nullptr;

namespace {

constexpr const char* ScanFirstText =
    "Sorry, you need to scan your drive for deleted files first. Click [New Scan] to get started";
constexpr const char* NotScannedRootText = "N/A (Please scan first)";
// Milliseconds from a scan's newest folder to scrolling the tree to it.
constexpr int ScrollPause = 100;
constexpr const char* AdminWarning1 =
    "Sorry, it seems you do not run Quillobarde as \"root\" or as a member of the group \"disk\", so Quillobarde "
    "cannot read disks directly.";
constexpr const char* AdminWarning2 = " Quillobarde may fail to access and recover your data.";
constexpr const char* AdminWarning3 =
    " Highly recommend you to close Quillobarde, then start it again as \"root\" (for example with sudo) or after "
    "adding your user to the group \"disk\".";
constexpr const char* ExitQuestion = "Are you sure to exit Quillobarde now?";
constexpr const char* NoHelpFileText =
    "Sorry, cannot find Help file \"quillobarde.chm\". Probably you're using the direct-use version, which doesn't "
    "include Help file. You may check support section from Quillobarde website.";
constexpr const char* SortingText = "Please wait while Quillobarde sorting files...";
constexpr const char* ScanRunningText =
    "Please wait until the scan has finished, or stop it, before you preview or recover files.";
constexpr const char* ScanCompletedText = "Scan completed. Total %d deleted files found.";
// Connects a command (a menu item or a button) to its handler; an exception ends as a message.
template <typename Control, typename Handler>
void Route(Control* C, Handler&& H) {
  auto Guarded = [H] { RunGuarded(H); };
  if constexpr (std::is_base_of_v<QAction, Control>)
    QObject::connect(C, &QAction::triggered, C, Guarded);
  else
    QObject::connect(C, &QAbstractButton::clicked, C, Guarded);
}

QAction* NewItem(QMenu* Menu, const char* Name, const char* Caption) {
  QAction* A = Menu->addAction(QString::fromUtf8(Caption));
  A->setObjectName(Name);
  return A;
}

// The check-mark items (modes 0 to 2) and the sort items (tags 0 to 6), in their order.
constexpr const char* BulkSelectCaptions[] = {"Select All", "Select None", "Inverse Select"};
constexpr const char* SortCaptions[] = {"Sort by Name",      "Sort By Size",   "Sort by Type", "Sort by Date",
                                        "Sort by Condition", "Sort by Folder", "Default Sort"};

// Adds one item per caption, each under its name into its field.
void AddItems(QMenu* Menu, const char* const* Captions,
              std::initializer_list<std::pair<QAction**, const char*>> Items) {
  for (const auto& [Field, Name] : Items) *Field = NewItem(Menu, Name, *Captions++);
}



}  // namespace

namespace {
inline unsigned char LowerAscii(char C) {
  const auto U = static_cast<unsigned char>(C);
  return U >= 'A' && U <= 'Z' ? static_cast<unsigned char>(U + 32) : U;
}
}  // namespace

std::size_t TNoCaseHash::operator()(const std::string& S) const {
  std::size_t H = 1469598103934665603ull;
  for (char C : S) H = (H ^ LowerAscii(C)) * 1099511628211ull;
  return H;
}

bool TNoCaseEqual::operator()(const std::string& A, const std::string& B) const {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
  return true;
}

void LoadSettings() {
  Config = ReadConfig();
  SetInternetFolders(TInternetFolders{Config.Cookie, Config.History, Config.Recent});
  platform::SetSettingsDriveMap(platform::ReadSettingsDriveMap());
  WebHost = ReadWebHost();
  SavedConfig = Config;
}

// ---------------------------------------------------------------- construction

TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent) {
  setObjectName("MainForm");
  setWindowIcon(AppImage(TAppImage::Program));
  for (int i = 0; i < 3; ++i) FTreeImages[i] = TreeImage(i);
  BuildMenus();
  BuildToolBar();
  BuildClientArea();
  BuildStatusBar();
  RouteCommands();
  FormCreate();
}

TMainForm::~TMainForm() {
  try {
    FormDestroy();
  } catch (...) {
    // Tearing down goes on whatever happens.
  }
}

void TMainForm::BuildMenus() {
  QMenuBar* Bar = menuBar();
  Bar->setObjectName("MainMenu1");

  File1 = Named(Bar->addMenu("&File"), "File1");
  NNewScan = NewItem(File1, "NNewScan", "New Scan");
  NRecoverFiles = NewItem(File1, "NRecoverFiles", "Recover Marked Files ...");
  File1->addSeparator();
  NExit = NewItem(File1, "NExit", "Exit");

  Edit1 = Named(Bar->addMenu("&Edit"), "Edit1");
  NQuickFind = NewItem(Edit1, "NQuickFind", "Quick Find ...");
  Edit1->addSeparator();
  BulkSelect1 = Named(Edit1->addMenu("Bulk Select"), "BulkSelect1");
  AddItems(BulkSelect1, BulkSelectCaptions,
           {{&SelectAll1, "SelectAll1"}, {&SelectNone1, "SelectNone1"}, {&InverseSelect1, "InverseSelect1"}});
  FileSort1 = Named(Edit1->addMenu("File Sort"), "FileSort1");
  AddItems(FileSort1, SortCaptions,
           {{&SortbyName1, "SortbyName1"}, {&SortbySize1, "SortbySize1"}, {&SortbyType1, "SortbyType1"},
            {&SortbyDate1, "SortbyDate1"}, {&SortbyCondition1, "SortbyCondition1"},
            {&SortbyFolder1, "SortbyFolder1"}, {&NoneSort1, "NoneSort1"}});
  Edit1->addSeparator();
  ShowRecoveryHelper1 = NewItem(Edit1, "ShowRecoveryHelper1", "Show Recovery Helper ...");

  Recover1 = Named(Bar->addMenu("&Recover"), "Recover1");
  RecoverMarkedFiles1 = NewItem(Recover1, "RecoverMarkedFiles1", "Recover Marked Files ...");
  RecoverHighlightedFile1 = NewItem(Recover1, "RecoverHighlightedFile1", "Recover Highlighted File ...");
  Recoverwholefolder1 = NewItem(Recover1, "Recoverwholefolder1", "Recover Whole Folder ...");
  Recover1->addSeparator();
  NPreview = NewItem(Recover1, "NPreview", "Preview Highlighed File");
  Recover1->addSeparator();
  NImageSave = NewItem(Recover1, "NImageSave", "Save Marked Files to Image ...");
  NImageLoad = NewItem(Recover1, "NImageLoad", "Load Files from Image ...");

  Help1 = Named(Bar->addMenu("&Help"), "Help1");
  QuillobardeHelp1 = NewItem(Help1, "QuillobardeHelp1", "Quillobarde Help");
  QuillobardeSupport1 = NewItem(Help1, "QuillobardeSupport1", "Quillobarde Support");
  QuillobardeWebsite1 = NewItem(Help1, "QuillobardeWebsite1", "Quillobarde Website");
  CheckQuillobardeUpdates1 = NewItem(Help1, "CheckQuillobardeUpdates1", "Check Quillobarde Update");
  Help1->addSeparator();
  About1 = NewItem(Help1, "About1", "About Quillobarde");
  QuillobardeHelp1->setIcon(AppImage(TAppImage::Help));
}

void TMainForm::BuildToolBar() {
  ToolBar1 = Named(addToolBar("Tools"), "ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBar1->setIconSize(QSize(24, 24));

  auto Button = [this](const char* Name, const char* Caption, const char* Hint, TAppImage Image) {
    auto* B = new QToolButton(ToolBar1);
    B->setObjectName(Name);
    B->setText(QString::fromUtf8(Caption));
    if (Hint) B->setToolTip(QString::fromUtf8(Hint));
    B->setIcon(AppImage(Image));
    B->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    B->setAutoRaise(true);
    B->setMinimumWidth(72);
    ToolBar1->addWidget(B);
    return B;
  };
  auto MenuButton = [&](const char* Name, const char* Caption, TAppImage Image, QMenu* Menu) {
    QToolButton* B = Button(Name, Caption, nullptr, Image);
    B->setMenu(Menu);
    B->setPopupMode(QToolButton::InstantPopup);
    return B;
  };

  BNewRecovery = Button("BNewRecovery", "New Scan", nullptr, TAppImage::NewScan);
  ToolBar1->addSeparator();
  bRecover = Button("bRecover", "Recover ", "Recover Marked Files", TAppImage::Recover);
  BPreview = Button("BPreview", "Preview", "Preivew Highlighted File", TAppImage::Preview);

  NImage = Named(new QMenu(this), "NImage");
  NSaveToImage = NewItem(NImage, "NSaveToImage", "Save to Quillobarde FileImage");
  NLoadFromImage = NewItem(NImage, "NLoadFromImage", "Load from Quillobarde FileImage");
  BImaging = MenuButton("BImaging", "Imaging", TAppImage::Imaging, NImage);
  ToolBar1->addSeparator();

  PopBulkSelect = Named(new QMenu(this), "PopBulkSelect");
  AddItems(PopBulkSelect, BulkSelectCaptions,
           {{&SelectAll2, "SelectAll2"}, {&SelectNone2, "SelectNone2"}, {&InverseSelect2, "InverseSelect2"}});
  BBulkSelect = MenuButton("BBulkSelect", "Bulk Select", TAppImage::BulkSelect, PopBulkSelect);

  PopFileSort = Named(new QMenu(this), "PopFileSort");
  AddItems(PopFileSort, SortCaptions,
           {{&SortbyName2, "SortbyName2"}, {&SortbySize2, "SortbySize2"}, {&SortbyType2, "SortbyType2"},
            {&SortbyDate2, "SortbyDate2"}, {&SortbyCondition2, "SortbyCondition2"},
            {&SortbyFolder2, "SortbyFolder2"}, {&DefaultSort1, "DefaultSort1"}});
  BFileSort = MenuButton("BFileSort", "File Sort", TAppImage::FileSort, PopFileSort);
  ToolBar1->addSeparator();

  BQuickFind = Button("BQuickFind", "Quick Find", nullptr, TAppImage::QuickFind);
}

namespace {
// The folder tree. Its one column fills the pane and is at least as wide
// as its widest row, so that a deep folder is reached by scrolling
// sideways; scrolling to a folder (as it is added, selected or reached by
// the keys) brings its own icon and name into view sideways too, moving
// the tree only when they are out of view.
class TFolderTree : public QTreeWidget {
public:
  explicit TFolderTree(QWidget* Parent) : QTreeWidget(Parent), FNarrowest(header()->minimumSectionSize()) {
    // The rows kept for drawing branches may go with the rows they were.
    const auto Drop = [this] { FAncestry.clear(); };
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, Drop);
    connect(model(), &QAbstractItemModel::rowsAboutToBeMoved, this, Drop);
    connect(model(), &QAbstractItemModel::layoutAboutToBeChanged, this, Drop);
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, Drop);
  }
  // Widens the column for the row of Item, Depth levels below the top;
  // measured as rows are added, once each, never by going over them all.
  // Shaping a name costs much more than the rest of adding its folder, so
  // a name is shaped only when it could widen the column: when neither the
  // bound of its UTF-16 units times the font's widest character nor its
  // advance worked out from its letters (WorkedOutAdvance) fits the room.
  void FitRow(QTreeWidgetItem* Item, int Depth) {
    if (FChrome < 0) FChrome = Chrome(indexFromItem(Item));
    const QString Name = Item->text(0);
    const int Start = Depth * indentation() + FChrome;
    const int Room = header()->minimumSectionSize() - Start;
    // The advance rounds to at most Room when it is below Room + 0.5.
    if (Name.size() * fontMetrics().maxWidth() <= Room || WorkedOutAdvance(Name) < Room + 0.5) return;
    const int Needed = Start + fontMetrics().horizontalAdvance(Name);
    if (Needed > header()->minimumSectionSize()) header()->setMinimumSectionSize(Needed);
  }
  // As narrow as the pane again.
  void ResetWidth() { header()->setMinimumSectionSize(FNarrowest); }
  // Scrolls up or down as the tree always does; sideways it leaves the
  // tree where it is while the folder's icon and name are in view, and
  // otherwise moves it the least that brings the expander, icon and name in
  // (their start, when they are wider than the pane). The base class would
  // scroll the column's start into view first, moving a folder in view.
  void scrollTo(const QModelIndex& Index, ScrollHint Hint) override {
    QScrollBar* Bar = horizontalScrollBar();
    const int Kept = Bar->value();
    QTreeWidget::scrollTo(Index, Hint);
    Bar->setValue(Kept);
    if (!Index.isValid()) return;
    // The row's cell begins after its indentation; its expander, if any,
    // lies just before it, and its icon and name within it.
    const QRect Cell = visualRect(Index);
    const int Left = Cell.left() - (Index.parent().isValid() || rootIsDecorated() ? indentation() : 0);
    if (FChrome < 0) FChrome = Chrome(Index);
    const int Right = Cell.left() + FChrome + fontMetrics().horizontalAdvance(Index.data().toString());
    const int Width = viewport()->width();
    if (Cell.left() >= 0 && Right <= Width) return;
    if (Left < 0 || Right - Left > Width)
      Bar->setValue(Bar->value() + Left);
    else if (Right > Width)
      Bar->setValue(Bar->value() + Right - Width);
  }

protected:
  // Draws a row's branch indicators, one for each level above it (the
  // innermost with the row's expander), with the states the base class
  // gives them, but only those whose indicator lies in the part of the pane
  // being painted. The base class has the style draw every level, in view
  // or not, so a repaint of rows thousands of levels deep would cost their
  // depth each, however little of them is in view.
  void drawBranches(QPainter* Painter, const QRect& Rect, const QModelIndex& Index) const override {
    const int Indent = indentation();
    QTreeWidgetItem* const Item = itemFromIndex(Index);
    // The branches take one indentation per level drawn, ending at the cell.
    if (!Item || Indent <= 0 || Rect.width() % Indent != 0 || alternatingRowColors()) {
      QTreeWidget::drawBranches(Painter, Rect, Index);
      return;
    }
    const int Levels = Rect.width() / Indent;
    const bool Reverse = isRightToLeft();
    // Level K outwards from the row's own (0) lies K indentations from the cell.
    const auto Primitive = [&](int K) {
      return QRect(Reverse ? Rect.left() + K * Indent : Rect.right() + 1 - (K + 1) * Indent, Rect.top(), Indent,
                   Rect.height());
    };
    QRect Shown = viewport()->rect();
    if (Painter->hasClipping()) Shown &= Painter->clipBoundingRect().toAlignedRect();
    // The levels in view, a level more either side, then kept to those drawn.
    const int Near = Reverse ? Shown.left() - Rect.left() : Rect.right() + 1 - (Shown.right() + 1);
    const int Far = Reverse ? Shown.right() + 1 - Rect.left() : Rect.right() + 1 - Shown.left();
    const int First = std::max(0, Near / Indent - 1), Last = std::min(Levels - 1, Far / Indent + 1);
    if (First > Last) return;

    QStyleOptionViewItem Option;
    initViewItemOption(&Option);
    QStyle::State Extra = QStyle::State_None;
    if (isEnabled()) Extra |= QStyle::State_Enabled;
    if (hasFocus()) Extra |= QStyle::State_Active;
    if (selectionModel()->isSelected(Index)) Extra |= QStyle::State_Selected;
    // The whole row shows hover when its branches show selection.
    const bool HoverRow = selectionBehavior() == SelectRows && Option.showDecorationSelected &&
                          Index.parent() == FHover.parent() && Index.row() == FHover.row();
    if (HoverRow || (FHoverBranch.isValid() && Index == FHoverBranch)) Extra |= QStyle::State_MouseOver;
    // The row's own level; the top-level rows' is 0, and their branches are
    // drawn only when the root is decorated.
    const int Own = Levels - (rootIsDecorated() ? 1 : 0);
    if (!Ancestry(Item, Own)) {
      QTreeWidget::drawBranches(Painter, Rect, Index);
      return;
    }
    // Whether a row has a row after it under the same parent.
    const auto MoreSiblings = [this](QTreeWidgetItem* Row) {
      QTreeWidgetItem* Parent = Row->parent() ? Row->parent() : invisibleRootItem();
      return Parent->child(Parent->childCount() - 1) != Row;
    };
    const QPoint Origin = Painter->brushOrigin();
    if (verticalScrollMode() == ScrollPerPixel) Painter->setBrushOrigin(QPoint(0, verticalOffset()));
    for (int K = First; K <= Last; ++K) {
      Option.rect = Primitive(K);
      if (!Option.rect.intersects(Shown)) continue;
      Option.state = Extra | (MoreSiblings(FAncestry[Own - K]) ? QStyle::State_Sibling : QStyle::State_None);
      if (K == 0) {
        Option.state |= QStyle::State_Item;
        if (model()->hasChildren(Index)) Option.state |= QStyle::State_Children;
        if (isExpanded(Index)) Option.state |= QStyle::State_Open;
      }
      style()->drawPrimitive(QStyle::PE_IndicatorBranch, &Option, Painter, this);
    }
    Painter->setBrushOrigin(Origin);
  }
  // The rows are drawn from the top, each after the row above it.
  void paintEvent(QPaintEvent* Event) override {
    FAncestry.clear();
    QTreeWidget::paintEvent(Event);
  }
  // Keeps the row under the mouse, and the row whose expander is under it,
  // as the base classes do for the branches' hover state.
  bool viewportEvent(QEvent* Event) override {
    const QEvent::Type Type = Event->type();
    if (Type == QEvent::HoverEnter || Type == QEvent::HoverMove || Type == QEvent::HoverLeave) {
      const QPoint At = static_cast<QHoverEvent*>(Event)->position().toPoint();
      FHover = Type == QEvent::HoverLeave ? QModelIndex() : indexAt(At);
      FHoverBranch = ExpanderAt(At);
    }
    return QTreeWidget::viewportEvent(Event);
  }

private:
  // The row whose expander is at At, if any.
  QModelIndex ExpanderAt(QPoint At) const {
    const QModelIndex Index = indexAt(At);
    if (!Index.isValid() || (!rootIsDecorated() && !Index.parent().isValid()) || !model()->hasChildren(Index))
      return {};
    const QRect Cell = visualRect(Index);
    QStyleOption Option;
    Option.initFrom(this);
    Option.rect = QRect(isRightToLeft() ? Cell.right() + 1 : Cell.left() - indentation(), Cell.top(), indentation(),
                        Cell.height());
    return style()->subElementRect(QStyle::SE_TreeViewDisclosureItem, &Option, this).contains(At) ? Index
                                                                                                   : QModelIndex();
  }
  // Item and the rows above it by level, Item's own being Level, in
  // FAncestry (false if Item is not that deep). Rows drawn one after another
  // share all but the last few of theirs, so only the levels where Item's
  // differ from the row drawn before are walked: FAncestry always holds the
  // whole line of the row drawn last, and a row of it that is at its level
  // there has the rest of its own line above it.
  bool Ancestry(QTreeWidgetItem* Item, int Level) const {
    const std::size_t Had = FAncestry.size();
    FAncestry.resize(std::max(Level + 1, 0));
    QTreeWidgetItem* Row = Item;
    for (int L = Level; L >= 0 && Row; --L, Row = Row->parent()) {
      if (std::size_t(L) < Had && FAncestry[L] == Row) return true;
      FAncestry[L] = Row;
      if (L == 0 && !Row->parent()) return true;
    }
    FAncestry.clear();
    return false;
  }
  mutable std::vector<QTreeWidgetItem*> FAncestry;
  QPersistentModelIndex FHover, FHoverBranch;
  // What a row draws after its indentation besides its name (its icon and
  // margins), as the delegate measures a row.
  int Chrome(const QModelIndex& Index) const {
    QStyleOptionViewItem Option;
    initViewItemOption(&Option);
    return itemDelegate()->sizeHint(Option, Index).width() - fontMetrics().horizontalAdvance(Index.data().toString()) +
           2 * frameWidth();
  }
  // The advance shaping gives Name (before rounding), worked out from the
  // advance of each of its characters alone and the change each pair of
  // neighbours makes to theirs (kerning), each shaped once and kept: shaping
  // adds up its glyphs' advances, and kerning moves each pair of
  // neighbours, so this is exact while every character stays a glyph of its
  // own. A pair that shaping joins into one glyph (a ligature such as "fi")
  // counts as infinite, as does a name with a character that is not kept
  // (KeptIndex): such a name is shaped whole.
  double WorkedOutAdvance(const QString& Name) {
    double Sum = 0;
    int Before = -1;
    for (const QChar C : Name) {
      const int I = KeptIndex(C.unicode());
      if (I < 0) return Unknown;
      Sum += Alone(I);
      if (Before >= 0) Sum += Kerning(Before, I);
      Before = I;
    }
    return Sum;
  }
  // The kept characters, which their neighbours change in shaping only by
  // kerning and ligatures: printable ASCII, then Latin-1's letters and signs
  // and Latin Extended-A (U+00A0-U+017F). The index of C among them, or -1.
  static int KeptIndex(char16_t C) {
    if (C >= 0x20 && C < 0x7F) return C - 0x20;
    if (C >= 0xA0 && C < 0x180) return C - 0xA0 + AsciiKept;
    return -1;
  }
  static QChar KeptChar(int I) { return QChar(char16_t(I < AsciiKept ? I + 0x20 : I - AsciiKept + 0xA0)); }
  // The advance of kept character I alone.
  float Alone(int I) {
    float& Advance = FAlone[I];
    if (std::isnan(Advance)) Advance = Shaped(QString(KeptChar(I)));
    return Advance;
  }
  // The change to the advances of kept characters A and B when shaped
  // together; infinite when they join into one glyph.
  float Kerning(int A, int B) {
    if (FPairs.empty()) FPairs.assign(KeptCount * KeptCount, NotYet);
    float& Delta = FPairs[A * KeptCount + B];
    if (!std::isnan(Delta)) return Delta;
    const QChar Chars[] = {KeptChar(A), KeptChar(B)};
    const QString Pair(Chars, 2);
    QTextLayout Layout(Pair, font());
    Layout.beginLayout();
    Layout.createLine();
    Layout.endLayout();
    qsizetype Glyphs = 0;
    for (const QGlyphRun& Run : Layout.glyphRuns()) Glyphs += Run.glyphIndexes().size();
    Delta = Glyphs == 2 ? Shaped(Pair) - Alone(A) - Alone(B) : Unknown;
    return Delta;
  }
  float Shaped(const QString& Text) const { return static_cast<float>(QFontMetricsF(font()).horizontalAdvance(Text)); }
  static constexpr int AsciiKept = 0x7F - 0x20, KeptCount = AsciiKept + 0x180 - 0xA0;
  static constexpr float Unknown = std::numeric_limits<float>::infinity();
  static constexpr float NotYet = std::numeric_limits<float>::quiet_NaN();
  const int FNarrowest;
  int FChrome = -1;  // Chrome, measured once
  // The kept characters' advances alone, and their pairs' kerning (made
  // when first needed), as shaped; NotYet until then.
  std::vector<float> FAlone = std::vector<float>(KeptCount, NotYet);
  std::vector<float> FPairs;
};
}  // namespace

void TMainForm::BuildClientArea() {
  Splitter1 = Named(new QSplitter(Qt::Horizontal, this), "Splitter1");
  setCentralWidget(Splitter1);

  TVFiles = Named(new TFolderTree(Splitter1), "TVFiles");
  TVFiles->setHeaderHidden(true);
  TVFiles->setRootIsDecorated(false);
  TVFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  TVFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  TVFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TVFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  TVFiles->setMinimumWidth(160);
  // Every folder row has the same height (one icon, one line of text): the
  // tree then lays itself out without measuring each row, which a scan that
  // adds folders while the tree is shown would otherwise do again and again.
  TVFiles->setUniformRowHeights(true);
  PopMenuTVFiles = Named(new QMenu(this), "PopMenuTVFiles");
  Recoverthewholefolder1 = NewItem(PopMenuTVFiles, "Recoverthewholefolder1", "Recover Highlighted Folder ...");

  // The file list above the preview pane; the pane keeps its height and the
  // list takes the rest, 12 pixels apart.
  PFileList = Named(new QWidget(Splitter1), "PFileList");
  auto* ListLayout = new QVBoxLayout(PFileList);
  ListLayout->setContentsMargins(4, 4, 4, 3);
  ListLayout->setSpacing(12);

  PFiles = Named(new QWidget(PFileList), "PFiles");
  FileModel = new TFileListModel(this);
  LVFiles = Named(new QTreeView(PFiles), "LVFiles");
  LVFiles->setModel(FileModel);
  FillLayout(PFiles)->addWidget(LVFiles);
  const int Widths[FileColumnCount] = {160, 100, 60, 150, 70, 300};
  for (int i = 0; i < FileColumnCount; ++i) LVFiles->setColumnWidth(i, Widths[i]);
  LVFiles->setRootIsDecorated(false);
  LVFiles->setItemsExpandable(false);
  LVFiles->setUniformRowHeights(true);
  LVFiles->setAllColumnsShowFocus(true);
  LVFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  LVFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  LVFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LVFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  LVFiles->header()->setSectionsClickable(true);
  LVFiles->header()->setSortIndicatorShown(false);
  LVFiles->header()->setStretchLastSection(true);
  PopMenuLVFiles = Named(new QMenu(this), "PopMenuLVFiles");
  NQR1 = NewItem(PopMenuLVFiles, "NQR1", "Recover HighLighted File");
  NQR2 = NewItem(PopMenuLVFiles, "NQR2", "Preview HighLighted File");
  PopMenuLVFiles->addSeparator();
  NNQR3 = NewItem(PopMenuLVFiles, "NNQR3", "Recover Marked Files");
  NQR4 = NewItem(PopMenuLVFiles, "NQR4", "Save Marked Files to Image");
  ListLayout->addWidget(PFiles, 1);

  ListLayout->addWidget(PPreview, 0);
  PPreview->OnMTextEnter = [this] { MTextEnter(); };
  PPreview->OnMContentEnter = [this] { MContentEnter(); };

  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({260, 900});
}

void TMainForm::BuildStatusBar() {
  SBar = Named(new QStatusBar(this), "SBar");
  setStatusBar(SBar);
  SBar->setSizeGripEnabled(true);
  const int Widths[3] = {50, 500, 50};
  for (int i = 0; i < 3; ++i) {
    SBarPanels[i] = new QLabel(SBar);
    SBarPanels[i]->setObjectName(QString("SBarPanel%1").arg(i));
    SBarPanels[i]->setTextFormat(Qt::PlainText);  // folder and file names from the volume
    SBarPanels[i]->setMinimumWidth(Widths[i]);
    SBarPanels[i]->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    SBar->addWidget(SBarPanels[i], i == 1 ? 1 : 0);
  }
}

void TMainForm::RouteCommands() {
  // Menu items that stand for a button or another item click it.
  auto Click = [](QAbstractButton* B) { return [B] { B->click(); }; };
  auto Trigger = [](QAction* A) { return [A] { A->trigger(); }; };

  Route(NNewScan, Click(BNewRecovery));
  Route(NRecoverFiles, Click(bRecover));
  Route(NExit, [this] { NExitClick(); });
  Route(NQuickFind, Click(BQuickFind));
  Route(ShowRecoveryHelper1, [this] { ShowRecoveryHelper(); });
  Route(RecoverMarkedFiles1, Click(bRecover));
  Route(RecoverHighlightedFile1, Trigger(NQR1));
  Route(Recoverwholefolder1, [this] { Recoverwholefolder1Click(); });
  Route(NPreview, Click(BPreview));
  Route(NImageSave, Trigger(NSaveToImage));
  Route(NImageLoad, Trigger(NLoadFromImage));
  Route(QuillobardeHelp1, [this] { QuillobardeHelp1Click(); });
  Route(QuillobardeSupport1, [this] { QuillobardeSupport1Click(); });
  Route(QuillobardeWebsite1, [this] { QuillobardeWebsite1Click(); });
  Route(CheckQuillobardeUpdates1, [this] { CheckQuillobardeUpdates1Click(); });
  Route(About1, [this] { About1Click(); });

  Route(BNewRecovery, [this] { NewRecovery(); });
  Route(bRecover, [this] { bRecoverClick(); });
  Route(BPreview, [this] { BPreviewClick(); });
  Route(NSaveToImage, [this] { NSaveToImageClick(); });
  Route(NLoadFromImage, [this] { NLoadFromImageClick(); });
  Route(BQuickFind, [this] { BQuickFindClick(); });

  QAction* const Checks[2][3] = {{SelectAll1, SelectNone1, InverseSelect1}, {SelectAll2, SelectNone2, InverseSelect2}};
  for (const auto& Row : Checks)
    for (int Mode = 0; Mode < 3; ++Mode) Route(Row[Mode], [this, Mode] { SetAllChecks(Mode); });

  QAction* const Sorts[2][7] = {
      {SortbyName1, SortbySize1, SortbyType1, SortbyDate1, SortbyCondition1, SortbyFolder1, NoneSort1},
      {SortbyName2, SortbySize2, SortbyType2, SortbyDate2, SortbyCondition2, SortbyFolder2, DefaultSort1}};
  for (const auto& Row : Sorts)
    for (int Tag = 0; Tag < 7; ++Tag) {
      Row[Tag]->setData(Tag);
      Route(Row[Tag], [this, Tag] { SortbyName1Click(Tag); });
    }

  Route(NQR1, [this] { NQR1Click(); });
  Route(NQR2, Click(BPreview));
  Route(NNQR3, Click(bRecover));
  Route(NQR4, Trigger(NSaveToImage));
  Route(Recoverthewholefolder1, Trigger(Recoverwholefolder1));
  Route(BHex, [this] { BHexClick(); });

  // A click lists the clicked folder (again, if it is the listed one); a
  // folder chosen with the keyboard, or highlighted by the right button for
  // its pop-up menu, is listed as it becomes the selected one, so that the
  // list shows the folder the menu acts on.
  connect(TVFiles, &QTreeWidget::currentItemChanged, this, [this] {
    RunGuarded([this] {
      TVFilesGetImageIndex();
      if (!(QApplication::mouseButtons() & Qt::LeftButton)) TVFilesClick();
    });
  });
  connect(TVFiles, &QTreeWidget::itemClicked, this, [this] { RunGuarded([this] { TVFilesClick(); }); });
  connect(TVFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& P) {
    PopMenuTVFiles->popup(TVFiles->viewport()->mapToGlobal(P));
  });
  connect(LVFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { RunGuarded([this] { LVFilesClick(); }); });
  connect(LVFiles->header(), &QHeaderView::sectionClicked, this,
          [this](int Column) { RunGuarded([this, Column] { LVFilesColumnClick(Column); }); });
  connect(LVFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& P) {
    RunGuarded([this] { PopMenuLVFilesPopup(); });
    PopMenuLVFiles->popup(LVFiles->viewport()->mapToGlobal(P));
  });
}

// ---------------------------------------------------------------- life cycle

void TMainForm::FormCreate() {
  QCoreApplication::setApplicationName(ApplicationTitle);
  setWindowTitle(MainCaption);
  ProgramFolder = QCoreApplication::applicationDirPath().toStdString() + "/";
  FolderNames.clear();
  FolderRanges.clear();
  FolderRangesReady = false;
  ScanState = ssNothing;
  SourceIsImage = false;
  Task = TTaskData{};
  LoadSettings();
  FileTypeList.clear();
  try {
    FillFileTypes(FileTypeList);
  } catch (...) {
    // The list stays as far as it got.
  }

  FileList.Clear();
  FoundCount = 0;
  ResetFolderTree();
  RootNode->setText(0, NotScannedRootText);
  RootNode->Data.reset();
  try {
    if (platform::IsWindowsNT() && !platform::IsUserAdministrator())
      ShowMessageBox(std::string(AdminWarning1) + AdminWarning2 + AdminWarning3);
  } catch (...) {
    // Start-up goes on without the warning.
  }

  QTimer::singleShot(0, this, [this] { RunGuarded([this] { StartupIdle(); }); });
}

void TMainForm::StartupIdle() {
  if (Config.WizardOnStartup) NewRecovery();
}

void TMainForm::NExitClick() {
  if (MessageDlg(ExitQuestion, ApplicationTitle, mtConfirmation, mbOK | mbCancel) == mrOk) close();
}

void TMainForm::FormDestroy() {
  // A running scan is stopped; what it still hands over goes nowhere.
  FClosing = true;
  if (ScanThread) ScanThread->Stop();
  ScanThread.reset();
  FileModel->Clear();
  FileList.Clear();
  ClearFolderTree();
  RootNode = nullptr;
  FolderNames.clear();
  FolderRanges.clear();
  SetHourglass(false);
  SaveSettings();
}

void TMainForm::SaveSettings() {
  if (Config.WizardOnStartup == SavedConfig.WizardOnStartup && Config.HelperOnDone == SavedConfig.HelperOnDone)
    return;
  WriteConfig(Config);
}

void TMainForm::ShowMessageBox(const std::string& Text) { MessageDlg(Text, ApplicationTitle, mtInformation, mbOK); }

// ---------------------------------------------------------------- busy indicator and dialogs

void TMainForm::SetHourglass(bool On) {
  if (On == FHourglass) return;
  FHourglass = On;
  if (On)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TMainForm::BeginBusy(const std::string& Text) {
  SetHourglass(true);
  SetBusyText(Text);
}

void TMainForm::SetBusyText(const std::string& Text) {
  QuickStatusForm->PStatus->setText(QString::fromStdString(Text));
  QuickStatusForm->adjustSize();
  const QRect Main = frameGeometry();
  QuickStatusForm->move(Main.center() - QuickStatusForm->rect().center());
  QuickStatusForm->show();
  QuickStatusForm->repaint();
  PumpBusyEvents();
}

void TMainForm::PumpBusyEvents() {
  // The window repaints, but no click or key reaches a command while a long
  // run works through the found records: a new scan or image load started
  // from here would free the very records being read.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMainForm::EndBusy() {
  SetHourglass(false);
  QuickStatusForm->hide();
}

void TMainForm::SetSortBusy(bool On) {
  if (On)
    BeginBusy(SortingText);
  else
    EndBusy();
}

void TMainForm::ShowRecoveryDone(const std::string& Text) {
  RecoveryDoneForm->LMessage->setText(QString::fromStdString(Text));
  RecoveryDoneForm->show();
  RecoveryDoneForm->raise();
}

void TMainForm::ShowRecoveryHelper() {
  RecoveryHelperForm->adjustSize();
  const QRect Main = frameGeometry();
  RecoveryHelperForm->move(Main.left() + Main.width() - RecoveryHelperForm->width() - 10, Main.top() + 10);
  RecoveryHelperForm->show();
  RecoveryHelperForm->raise();
}

void TMainForm::About1Click() {
  TAboutBox Box(this);
  Box.LVersion->setText(QString("Version %1 build %2").arg(VersionNumber, BuildNumber));
  Box.LURL->setText(QString::fromStdString(HomePageURL()));
  Box.exec();
}

void TMainForm::QuillobardeHelp1Click() {
  const std::string Path = ProgramFolder + "quillobarde.chm";
  if (QFileInfo::exists(QString::fromStdString(Path)))
    OpenURL(Path);
  else
    ShowMessageBox(NoHelpFileText);
}

void TMainForm::QuillobardeSupport1Click() { OpenURL(SupportURL()); }

void TMainForm::QuillobardeWebsite1Click() { OpenURL(HomePageURL()); }

void TMainForm::CheckQuillobardeUpdates1Click() { OpenURL(CheckUpdateURL()); }

// ---------------------------------------------------------------- scan and folder tree

TFolderNode* TFolderNode::FindChild(const std::string& Text) const {
  const auto It = ChildIndex.find(Text);
  return It == ChildIndex.end() ? nullptr : It->second;
}

int TFolderNode::Depth() const {
  int D = 0;
  for (const QTreeWidgetItem* P = parent(); P; P = P->parent()) ++D;
  return D;
}

void BuildFolderRanges() {
  auto& Records = FileList.Storage();
  std::stable_sort(Records.begin(), Records.end(),
                   [](const auto& A, const auto& B) { return A->TreeIndex < B->TreeIndex; });
  FolderRanges.clear();
  bool Open = false;
  TFolderRange Range{-1, 0, 0};
  for (int i = 0; i < FileList.Count(); ++i) {
    const auto Index = static_cast<std::int32_t>(FileList[i]->TreeIndex);
    if (Open && Index == Range.TreeIndex) {
      Range.LastIndex = i;
      continue;
    }
    if (Open) FolderRanges.push_back(Range);
    Range = TFolderRange{Index, i, i};
    Open = true;
  }
  FolderRanges.push_back(Range);
  FolderRangesReady = true;
}

const TFolderRange* FindFolderRange(std::int32_t TreeIndex) {
  const auto It = std::lower_bound(FolderRanges.begin(), FolderRanges.end(), TreeIndex,
                                   [](const TFolderRange& R, std::int32_t T) { return R.TreeIndex < T; });
  return It != FolderRanges.end() && It->TreeIndex == TreeIndex ? &*It : nullptr;
}

void TMainForm::NewRecovery() {
  if (InLongRun()) return;
  if (!RunWizard()) return;
  StartScan();
}

void TMainForm::StartScan() {
  ScanState = ssScanning;
  SourceIsImage = false;
  BNewRecovery->setEnabled(false);
  PCView->setCurrentWidget(TabHome);
  // The list's rows point into FileList: they go first.
  ClearFileList();
  FileList.Clear();
  FolderRangesReady = false;
  ResetFolderTree();
  FoundCount = 0;
  StatusForm->LFileCount->setText("0");
  StatusForm->BStop->setEnabled(true);
  StatusForm->show();
  StartScanThread();
  ScanThread->Resume();
}

void TMainForm::StartScanThread() {
  ScanThread.reset();
  ScanThread = CreateScanThread(Task.FsType);
  ScanThread->DriveLetter = Task.DriveLetter;
  ScanThread->ScanFilter.AllTypes = Task.AllTypes;
  ScanThread->ScanFilter.Extension = Task.Extension;
  ScanThread->ScanFilter.ExcludeInternetFolders = Task.ExcludeInternetFolders;
  ScanThread->ScanFilter.ExcludeTinyFiles = Task.ExcludeTinyFiles;
  // The handlers run on the main thread, inside its event loop.
  ScanThread->OnFileFound = [this](TFileRecord& Rec) {
    if (!FClosing) ScanFileFound(Rec);
  };
  ScanThread->OnStatus = [this](const std::string& Text) {
    if (!FClosing) ScanStatus(Text);
  };
  ScanThread->OnTerminate = [this](TThread&) {
    if (FClosing) return;
    RunGuarded([this] {
      // A drive that could not be read is never reported as holding nothing.
      const std::string Error = ScanThread ? ScanThread->ScanError : std::string();
      if (Error.empty())
        ScanFinished(ScanThread && ScanThread->FileSystem ? CutShortText(*ScanThread->FileSystem) : std::string());
      else
        ScanFailed(Error);
    });
  };
}

void TMainForm::ScanFileFound(TFileRecord& Rec) {
  PFileRecord Copy = FileList.Add(Rec);
  ++FoundCount;
  ShowFoundCount();
  Copy->TreeIndex = static_cast<std::uint32_t>(AddFolderNode(Rec.Folder));
}

void TMainForm::ShowFoundCount() {
  // The records come in batches: the label shows the count once a batch is
  // in, not once a record (each change lays out and repaints the window).
  if (FCountPending) return;
  FCountPending = true;
  QTimer::singleShot(0, this, [this] {
    FCountPending = false;
    StatusForm->LFileCount->setText(QString::number(FoundCount));
  });
}

void TMainForm::ScanStatus(const std::string& Text) { StatusForm->LStatus->setText(QString::fromStdString(Text)); }

void TMainForm::ScanFinished(const std::string& Note) {
  if (StatusForm->isVisible()) StatusForm->hide();
  SetSortBusy(true);
  // The nodes are kept sorted by text as they are added.
  FScrollTarget = nullptr;  // the scan's newest folder is not scrolled to any more
  TVFiles->setUpdatesEnabled(false);
  TVFiles->expandAll();
  SelectNode(RootNode);
  TVFiles->scrollToItem(RootNode);
  TVFiles->setUpdatesEnabled(true);
  BuildFolderRanges();
  TVFilesClick();
  SetSortBusy(false);
  ScanState = ssScanned;
  BNewRecovery->setEnabled(true);
  ShowRecoveryDone(Format(ScanCompletedText, FoundCount) + (Note.empty() ? std::string() : " " + Note));
  RecoveryDoneForm->ShowHelperOnClose = Config.HelperOnDone;
}

void TMainForm::ScanFailed(const std::string& Text) {
  if (StatusForm->isVisible()) StatusForm->hide();
  BuildFolderRanges();
  ScanState = ssNothing;
  RootNode->setText(0, NotScannedRootText);
  BNewRecovery->setEnabled(true);
  ShowMessageBox(Text);
}

void TMainForm::StopScan() {
  if (ScanThread) ScanThread->Stop();
}

void TFolderNameList::clear() {
  FRoot.Children.clear();
  FRoot.Node = nullptr;
  FKnown.clear();
}

const TFolderNameList::TEntry* TFolderNameList::Find(const std::vector<std::string>& Parts) const {
  const TEntry* E = &FRoot;
  for (const std::string& Part : Parts) {
    const auto It = E->Children.find(Part);
    if (It == E->Children.end()) return nullptr;
    E = It->second.get();
  }
  return E;
}

TFolderNameList::TKnown& TFolderNameList::Known(const PFoundFolder& Folder) {
  TKnown& K = FKnown[Folder.get()];
  if (!K.Folder) K.Folder = Folder;
  return K;
}

TFolderNameList::TKnown* TFolderNameList::FindKnown(const TFoundFolder* Folder) {
  const auto It = FKnown.find(Folder);
  return It == FKnown.end() ? nullptr : &It->second;
}

void TMainForm::FolderParts(const TFoundFolder& Folder, std::vector<std::string>& Parts, bool ForTree) const {
  // A path's parts are its texts between "\", each trimmed; empty ones are
  // passed over. In the tree, the first part of a whole path is the drive,
  // which is the root; a path that does not start at the drive hangs under a
  // node of its own, "\" + its first part (from a file image, its first part
  // as it is).
  const std::string Drive = std::string(1, Task.DriveLetter) + ":";
  const std::string_view Name = Folder.Name;
  for (std::size_t Start = 0, k = 0;; ++k) {
    const std::size_t End = Name.find('\\', Start);
    std::string Part = Trim(std::string(Name.substr(Start, End == std::string_view::npos ? End : End - Start)));
    if (ForTree && k == 0 && !Folder.Parent) {
      if (Part == Drive) Part.clear();
      else if (!SourceIsImage) Part = "\\" + Part;
    }
    if (!Part.empty()) Parts.push_back(std::move(Part));
    if (End == std::string_view::npos) break;
    Start = End + 1;
  }
}

TFolderNameList::TEntry* TMainForm::FolderEntry(const PFoundFolder& Folder, bool Make) {
  // Up to a folder whose entry is known, then down its parts while there
  // are entries for them (made when Make), each folder on the way known
  // from now on.
  std::vector<PFoundFolder> Down;
  TFolderNameList::TEntry* Entry = &FolderNames.Root();
  for (PFoundFolder F = Folder; F; F = F->Parent) {
    if (const TFolderNameList::TKnown* K = FolderNames.FindKnown(F.get()); K && K->Entry) {
      Entry = K->Entry;
      break;
    }
    Down.push_back(F);
  }
  std::vector<std::string> Parts;
  for (std::size_t k = Down.size(); k-- > 0;) {
    Parts.clear();
    FolderParts(*Down[k], Parts, false);
    for (std::string& Part : Parts) {
      auto It = Entry->Children.find(Part);
      if (It == Entry->Children.end()) {
        if (!Make) return nullptr;
        It = Entry->Children.emplace(std::move(Part), std::make_unique<TFolderNameList::TEntry>()).first;
      }
      Entry = It->second.get();
    }
    FolderNames.Known(Down[k]).Entry = Entry;
  }
  return Entry;
}

TFolderNode* TMainForm::FolderTreeNode(const PFoundFolder& Folder, bool& Created, int& Depth) {
  // Up to a folder whose tree node is known, then down its parts, each
  // folder on the way known from now on.
  std::vector<PFoundFolder> Down;
  TFolderNode* Node = RootNode;
  Depth = 0;
  for (PFoundFolder F = Folder; F; F = F->Parent) {
    if (const TFolderNameList::TKnown* K = FolderNames.FindKnown(F.get()); K && K->Tree) {
      Node = K->Tree;
      Depth = K->TreeDepth;
      break;
    }
    Down.push_back(F);
  }
  Created = false;
  std::vector<std::string> Parts;
  for (std::size_t k = Down.size(); k-- > 0;) {
    Parts.clear();
    FolderParts(*Down[k], Parts, true);
    for (std::string& Name : Parts) {
      TFolderNode* Child = Node->FindChild(Name);
      Created = Child == nullptr;
      if (Created) {
        Child = new TFolderNode(QStringList{QString::fromStdString(Name)});
        Child->Name = Name;
        Child->ImageIndex = 0;
        Child->setIcon(0, FTreeImages[0]);
        // Insert after the last sibling that sorts before or with it.
        const QString Text = Child->text(0);
        int Low = 0, High = Node->childCount();
        while (Low < High) {
          const int Mid = (Low + High) / 2;
          if (FNodeCollator.compare(Node->child(Mid)->text(0), Text) <= 0)
            Low = Mid + 1;
          else
            High = Mid;
        }
        Node->insertChild(Low, Child);
        Node->ChildIndex.emplace(std::move(Name), Child);
        static_cast<TFolderTree*>(TVFiles)->FitRow(Child, Depth + 1);
      }
      Node = Child;
      ++Depth;
    }
    TFolderNameList::TKnown& K = FolderNames.Known(Down[k]);
    K.Tree = Node;
    K.TreeDepth = Depth;
  }
  return Node;
}

std::int32_t TMainForm::AddFolderNode(const PFoundFolder& Folder) {
  if (!Folder) return 0;
  if (const TFolderNameList::TKnown* K = FolderNames.FindKnown(Folder.get()); K && K->Result >= 0) return K->Result;
  // A folder entered before under its path, in any case, is that folder;
  // else the tree is followed part by part, told apart by case.
  std::int32_t Result = 0;
  const TFolderNameList::TEntry* Entry = FolderEntry(Folder, false);
  if (Entry && Entry->Node) {
    Result = Entry->Node->Data ? Entry->Node->Data->FolderIndex : 0;
  } else {
    bool Created = false;
    int Depth = 0;
    TFolderNode* Node = FolderTreeNode(Folder, Created, Depth);
    if (Node != RootNode) {
      if (!Node->Data) Node->Data = std::make_unique<TFolderNodeData>(TFolderNodeData{Folder, Depth, ++FolderCounter});
      Result = Node->Data->FolderIndex;
      if (Created) {
        FolderEntry(Folder, true)->Node = Node;
        MakeVisible(Node);
      }
    }
  }
  FolderNames.Known(Folder).Result = Result;
  return Result;
}

void TMainForm::MakeVisible(TFolderNode* Node) {
  for (QTreeWidgetItem* P = Node->parent(); P && !P->isExpanded(); P = P->parent()) P->setExpanded(true);
  // Scrolling lays the tree out, goes over the folder's parents and
  // repaints the tree: a few times a second is enough to follow a scan.
  const bool Pending = FScrollTarget != nullptr;
  FScrollTarget = Node;
  if (Pending) return;
  QTimer::singleShot(ScrollPause, this, [this] {
    if (FScrollTarget) TVFiles->scrollToItem(FScrollTarget);
    FScrollTarget = nullptr;
  });
}

void TMainForm::SelectNode(TFolderNode* Node) {
  {
    const QSignalBlocker Blocker(TVFiles);
    TVFiles->setCurrentItem(Node);
  }
  TVFilesGetImageIndex();
}

void TMainForm::ClearFolderTree() {
  FImageNode = nullptr;
  FScrollTarget = nullptr;
  const QSignalBlocker Blocker(TVFiles);
  TVFiles->setUpdatesEnabled(false);
  TVFiles->clear();  // each node frees its record
  static_cast<TFolderTree*>(TVFiles)->ResetWidth();
  TVFiles->setUpdatesEnabled(true);
}

void TMainForm::ResetFolderTree() {
  ClearFolderTree();
  FolderCounter = 0;
  const std::string RootText = std::string(Task.DriveLetter ? 1 : 0, Task.DriveLetter) + ":\\";
  RootNode = new TFolderNode(TVFiles, QStringList{QString::fromStdString(RootText)});
  RootNode->Name = RootText;
  RootNode->ImageIndex = 2;
  RootNode->setIcon(0, FTreeImages[2]);
  RootNode->Data = std::make_unique<TFolderNodeData>(TFolderNodeData{FolderFromPath(RootText), 0, 0});
  FolderNames.clear();
  // The root is entered as its path.
  FolderEntry(RootNode->Data->Folder, true)->Node = RootNode;
  FolderRanges.clear();
}

void TMainForm::TVFilesGetImageIndex() {
  // The root shows the drive; a folder shows itself open while it is selected.
  auto* Current = static_cast<TFolderNode*>(TVFiles->currentItem());
  auto Show = [this](TFolderNode* Node, bool Selected) {
    const int Index = Node->parent() == nullptr ? 2 : (Selected ? 1 : 0);
    if (Index == Node->ImageIndex) return;
    Node->ImageIndex = Index;
    Node->setIcon(0, FTreeImages[Index]);
  };
  if (FImageNode && FImageNode != Current) Show(FImageNode, false);
  if (Current) Show(Current, true);
  FImageNode = Current;
}

// ---------------------------------------------------------------- the file list

void TMainForm::TVFilesClick() {
  auto* Node = static_cast<TFolderNode*>(TVFiles->currentItem());
  if (!Node) return;
  if (Node->Data) {
    SetSortBusy(true);
    const int N = ListFolder(Node->Data->FolderIndex);
    SetSortBusy(false);
    SetStatusText(Format("Folder: %s (%d Files)", Node->Data->Path().c_str(), N));
  } else {
    ClearFileList();
    SetStatusText("");
  }
}

int TMainForm::ListFolder(std::int32_t FolderIndex) {
  std::vector<PFileRecord> Rows;
  if (!FolderRangesReady) {
    // During a scan: every file found so far that belongs here.
    for (int i = 0; i < FileList.Count(); ++i)
      if (static_cast<std::int32_t>(FileList[i]->TreeIndex) == FolderIndex) Rows.push_back(FileList[i]);
  } else {
    const TFolderRange* Range = FindFolderRange(FolderIndex);
    const int First = Range ? Range->FirstIndex : -1;
    const int Last = Range ? Range->LastIndex : -1;
    if (First < 0 || First > Last || Last >= FileList.Count()) {
      ClearFileList();
      return 0;
    }
    Rows.reserve(static_cast<std::size_t>(Last - First + 1));
    for (int i = First; i <= Last; ++i) Rows.push_back(FileList[i]);
  }
  FileModel->SetRecords(std::move(Rows));
  AssignFileIcons();
  return FileModel->Count();
}

void TMainForm::AddListItem(PFileRecord Rec) { FileModel->Append(Rec); }

void TMainForm::AssignFileIcons() { FileModel->AssignIcons(GetExtIcon); }

void TMainForm::ClearFileList() { FileModel->Clear(); }

int TMainForm::ListCount() const { return FileModel->Count(); }

PFileRecord TMainForm::ListRecord(int Row) const { return FileModel->Record(Row); }

bool TMainForm::IsRowChecked(int Row) const { return FileModel->Checked(Row); }

void TMainForm::SetRowChecked(int Row, bool Checked) { FileModel->SetChecked(Row, Checked); }

int TMainForm::SelectedRow() const {
  const QModelIndexList Rows = LVFiles->selectionModel()->selectedRows();
  return Rows.size() == 1 ? Rows.front().row() : -1;
}

PFileRecord TMainForm::SelectedRecord() const { return FileModel->Record(SelectedRow()); }

void TMainForm::SelectRow(int Row) {
  if (Row < 0 || Row >= ListCount()) {
    LVFiles->selectionModel()->clearSelection();
    return;
  }
  LVFiles->selectionModel()->setCurrentIndex(FileModel->index(Row, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TMainForm::GetCheckedTotal(int& Count, std::uint64_t& Size) const { FileModel->GetCheckedTotal(Count, Size); }

void TMainForm::SetStatusText(const std::string& Text) { SBarPanels[1]->setText(QString::fromStdString(Text)); }

std::string TMainForm::StatusText() const { return SBarPanels[1]->text().toStdString(); }

void TMainForm::LVFilesClick() {
  const PFileRecord Rec = SelectedRecord();
  if (!Rec) {
    SetStatusText("");
    return;
  }
  SetStatusText(Format("%s%s (%" PRIu64 " bytes)", Rec->FolderPath().c_str(), GetDisplayName(*Rec).c_str(),
                       Rec->FileSize));
}

void TMainForm::LVFilesColumnClick(int Column) { FileModel->Sort(Column); }

void TMainForm::SortbyName1Click(int Tag) { FileModel->Sort(Tag); }

void TMainForm::SetAllChecks(int Mode) { FileModel->SetAllChecks(Mode); }

void TMainForm::PopMenuLVFilesPopup() {
  const bool One = SelectedRow() >= 0;
  NQR1->setEnabled(One);
  NQR2->setEnabled(One);
}

void TMainForm::BQuickFindClick() {
  if (!CheckScanned()) return;
  QuickFind();
}

void TMainForm::QuickFind() {
  TQuickFindForm Form(this);
  if (Form.exec() != QDialog::Accepted) return;
  const int N = FindFiles(Trim(Form.EKey->text().toStdString()), Form.CFileName->isChecked(),
                          Form.CFolderName->isChecked());
  SetStatusText(Format("Total %d files found", N));
}

int TMainForm::FindFiles(const std::string& Keyword, bool InName, bool InFolder) {
  ClearFileList();
  const QString Key = QString::fromStdString(Keyword).toUpper();
  std::vector<PFileRecord> Rows;
  if (!Key.isEmpty() && (InName || InFolder)) {
    // A folder's path is looked at once, for all the files found in it.
    std::unordered_map<const TFoundFolder*, bool> FolderHolds;
    auto InFolderPath = [&](const TFileRecord& R) {
      const auto [It, New] = FolderHolds.emplace(R.Folder.get(), false);
      if (New) It->second = QString::fromStdString(R.FolderPath()).toUpper().contains(Key);
      return It->second;
    };
    for (int i = 0; i < FileList.Count(); ++i) {
      const TFileRecord& R = *FileList[i];
      if ((InName && QString::fromStdString(GetDisplayName(R)).toUpper().contains(Key)) || (InFolder && InFolderPath(R)))
        Rows.push_back(FileList[i]);
    }
  }
  FileModel->SetRecords(std::move(Rows));
  AssignFileIcons();
  return FileModel->Count();
}

// ---------------------------------------------------------------- commands

bool TMainForm::CheckScanned() {
  if (ScanState != ssNothing) return true;
  ShowMessageBox(ScanFirstText);
  return false;
}

bool TMainForm::CheckNotScanning() {
  if (InLongRun()) return false;  // the running recovery or image command goes on
  if (ScanState != ssScanning) return true;
  ShowMessageBox(ScanRunningText);
  return false;
}

void TMainForm::BHexClick() { PCView->setCurrentWidget(TabHelp); }

