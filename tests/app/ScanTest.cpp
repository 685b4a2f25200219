// A scan through the program: the wizard's result, the scan thread's
// hand-off, the folder tree and its numbers, the folder ranges, the file
// list with its columns, sorts and check marks, Quick Find and Stop; driven
// offscreen through the real forms on fixture images.
#include <QCollator>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <tuple>

#include "FileListModel.h"
#include "QuickFindUnit.h"
#include "RecoveryDoneUnit.h"
#include "RecoveryHelperUnit.h"
#include "ScanAppSupport.h"
#include "StatusUnit.h"
#include "xNTFSUnit.h"

using namespace apptest;

namespace {

const char* const ScanRunning =
    "Please wait until the scan has finished, or stop it, before you preview or recover files.";

// The records the reader finds on its own, in the order it finds them.
std::vector<TFileRecord> EngineScan(char Letter, bool IgnoreEmpty) {
  TNTFSBase FS;
  FS.DriveNumber = static_cast<std::uint8_t>(Letter - 'A' + 1);
  FS.ScanFilter.ExcludeTinyFiles = IgnoreEmpty;
  FS.ScanFilter.ExcludeInternetFolders = true;
  std::vector<TFileRecord> Found;
  FS.OnFileFound = [&](TFileRecord& R) { Found.push_back(R); };
  FS.ReadBootSector();
  FS.ScanMft();
  return Found;
}

// Folder numbers as the tree gives them: the root 0, every other folder path
// the next number when a file of it first arrives (paths compared without
// regard to case).
std::map<QString, int> ExpectedFolderNumbers(const std::vector<TFileRecord>& Found, const QString& Root) {
  std::map<QString, int> Numbers{{Root.toUpper(), 0}};
  int Next = 0;
  for (const TFileRecord& R : Found) {
    const QString Key = QString::fromStdString(R.FolderPath()).toUpper();
    if (!Numbers.count(Key)) Numbers[Key] = ++Next;
  }
  return Numbers;
}

TFolderNode* FindNode(const QString& Text) {
  for (QTreeWidgetItemIterator It(MainForm->TVFiles); *It; ++It)
    if ((*It)->text(0) == Text) return static_cast<TFolderNode*>(*It);
  return nullptr;
}

QStringList ChildTexts(QTreeWidgetItem* Node) {
  QStringList T;
  for (int i = 0; i < Node->childCount(); ++i) T << Node->child(i)->text(0);
  return T;
}

QString Cell(int Row, int Column) {
  return MainForm->FileModel->data(MainForm->FileModel->index(Row, Column), Qt::DisplayRole).toString();
}

QStringList ColumnTexts(int Column) {
  QStringList T;
  for (int i = 0; i < MainForm->ListCount(); ++i) T << Cell(i, Column);
  return T;
}

void ClickNode(const QString& Text) {
  TFolderNode* Node = FindNode(Text);
  QVERIFY2(Node, qPrintable(Text));
  MainForm->TVFiles->setCurrentItem(Node);
}

QString Checks() {
  QString S;
  for (int i = 0; i < MainForm->ListCount(); ++i) S += MainForm->IsRowChecked(i) ? 'x' : '-';
  return S;
}

// The branch indicators a tree has the style draw: where, with what
// state, and the part of the pane the painter could draw to.
class TBranchRecorder : public QProxyStyle {
public:
  struct TDrawn {
    QRect Rect;
    int State;
    bool operator<(const TDrawn& Other) const {
      return std::tuple(Rect.left(), Rect.top(), State) < std::tuple(Other.Rect.left(), Other.Rect.top(), Other.State);
    }
    bool operator==(const TDrawn& Other) const { return Rect == Other.Rect && State == Other.State; }
  };
  void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override {
    if (Element == PE_IndicatorBranch) {
      const QRect Seen = Painter->hasClipping() ? Pane & Painter->clipBoundingRect().toAlignedRect() : Pane;
      if (Option->rect.intersects(Seen))
        Recording.push_back({Option->rect, int(Option->state & ~(State_Active | State_MouseOver))});
      else
        ++Unseen;
    }
    QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
  }
  // Paints View's pane and gives what it drew in view (whether the view has
  // the focus or the pointer left out, as they depend on the windows around
  // it); Unseen counts the others.
  std::vector<TDrawn> Paint(QAbstractItemView* View) {
    Recording.clear();
    Unseen = 0;
    Pane = View->viewport()->rect();
    QPixmap Pixmap(Pane.size());
    View->viewport()->render(&Pixmap);
    std::vector<TDrawn> Result = Recording;
    std::sort(Result.begin(), Result.end());
    return Result;
  }
  mutable int Unseen = 0;

private:
  QRect Pane;  // the viewport; what lies outside it is never seen
  mutable std::vector<TDrawn> Recording;
};

}  // namespace

class TScanTest : public TScanFormsTest {
  Q_OBJECT

  // Scans a fixture from New Scan to the done dialog.
  void ScanFixture(char Letter, const QString& Dest, bool IgnoreEmpty) {
    TModalWatcher Watcher([&](QWidget* W) {
      if (W == WizardForm) FillWizard(Letter, Dest, IgnoreEmpty);
    });
    MainForm->BNewRecovery->click();
    QCOMPARE(Watcher.Seen, QStringList({"WizardForm"}));
    QTRY_VERIFY_WITH_TIMEOUT(RecoveryDoneForm->isVisible(), 60000);
  }

  // Starts a scan of all file types on a FAT drive as the wizard would, without it.
  void StartFATScanOf(char Letter) {
    CreateQuietForms();
    Task = TTaskData{};
    Task.DriveLetter = Letter;
    Task.DriveNumber = static_cast<std::uint8_t>(Letter - 'A' + 1);
    Task.FsType = 2;
    Task.AllTypes = true;
    MainForm->StartScan();
  }

private slots:
  // ------------------------------------------------------------ a whole scan

  void scanBuildsTreeRangesAndList() {
    TMappedFixture Fixture("ntfs-deleted", 'X');
    QTemporaryDir Dest(OtherVolumeTemplate());
    QVERIFY(Dest.isValid());
    CreateQuietForms();
    ScanFixture('X', Dest.path(), false);

    // What the reader finds by itself is what the program lists.
    const std::vector<TFileRecord> Found = EngineScan('X', false);
    QCOMPARE(Found.size(), std::size_t(17));
    QVERIFY(Messages->Texts().empty());
    QCOMPARE(RecoveryDoneForm->LMessage->text(), QString("Scan completed. Total 17 deleted files found."));
    QCOMPARE(FoundCount, 17);
    QCOMPARE(FileList.Count(), 17);
    QCOMPARE(ScanState, std::uint8_t(2));
    QVERIFY(!MainForm->SourceIsImage);
    QVERIFY(MainForm->BNewRecovery->isEnabled());
    QVERIFY(!StatusForm->isVisible());
    QCOMPARE(Task.DriveLetter, 'X');
    QCOMPARE(Task.FsType, std::uint8_t(1));
    QCOMPARE(QString::fromStdString(Task.DestFolder), Dest.path() + "/");
    QVERIFY(QFileInfo(Dest.path() + "/Temp").isDir());

    // The tree: the drive at the top, folders sorted by text, all open.
    QCOMPARE(MainForm->TVFiles->topLevelItemCount(), 1);
    QCOMPARE(RootNode->text(0), QString("X:\\"));
    QCOMPARE(ChildTexts(RootNode), QStringList({"$UnknownFolders", "Docs", "Old", "Packed", "Woven"}));
    QCOMPARE(ChildTexts(FindNode("$UnknownFolders")), QStringList({"Folder_000064"}));
    QCOMPARE(ChildTexts(FindNode("Old")), QStringList({"Größe"}));
    QVERIFY(FindNode("Old")->isExpanded() && RootNode->isExpanded());
    QCOMPARE(MainForm->TVFiles->currentItem(), static_cast<QTreeWidgetItem*>(RootNode));
    // "$UnknownFolders" only leads to a deeper folder: no record of its own.
    QVERIFY(FindNode("$UnknownFolders")->Data == nullptr);

    // Folder numbers in the order the folders' first files came, and every
    // file carries its folder's number.
    const auto Expected = ExpectedFolderNumbers(Found, "X:\\");
    int Numbered = 0;
    for (QTreeWidgetItemIterator It(MainForm->TVFiles); *It; ++It) {
      auto* Node = static_cast<TFolderNode*>(*It);
      if (!Node->Data) continue;
      ++Numbered;
      const QString Path = QString::fromStdString(Node->Data->Path());
      QVERIFY2(Expected.count(Path.toUpper()), qPrintable(Path));
      QCOMPARE(Node->Data->FolderIndex, Expected.at(Path.toUpper()));
      QCOMPARE(Node->Data->Level, Node->Depth());
    }
    QCOMPARE(Numbered, int(Expected.size()));
    QCOMPARE(FolderCounter, int(Expected.size()) - 1);
    for (int i = 0; i < FileList.Count(); ++i) {
      const TFileRecord& R = *FileList[i];
      QCOMPARE(int(R.TreeIndex), Expected.at(QString::fromStdString(R.FolderPath()).toUpper()));
    }

    // The ranges: one per folder with files, ascending, covering the list.
    QVERIFY(FolderRangesReady);
    QCOMPARE(FolderRanges.size(), Expected.size());
    int Next = 0;
    for (std::size_t r = 0; r < FolderRanges.size(); ++r) {
      const TFolderRange& Range = FolderRanges[r];
      if (r > 0) QVERIFY(Range.TreeIndex > FolderRanges[r - 1].TreeIndex);
      QCOMPARE(Range.FirstIndex, Next);
      for (int i = Range.FirstIndex; i <= Range.LastIndex; ++i) QCOMPARE(int(FileList[i]->TreeIndex), Range.TreeIndex);
      Next = Range.LastIndex + 1;
      QCOMPARE(FindFolderRange(Range.TreeIndex), &Range);
    }
    QCOMPARE(Next, FileList.Count());

    // The root's files are listed at the end of the scan.
    QCOMPARE(ColumnTexts(fcName), QStringList({"root-deleted.txt", "sparse.dat"}));
    QCOMPARE(QString::fromStdString(MainForm->StatusText()), QString("Folder: X:\\ (2 Files)"));

    // A folder's rows and columns.
    ClickNode("Woven");
    QCOMPARE(MainForm->ListCount(), 2);
    QCOMPARE(QString::fromStdString(MainForm->StatusText()), QString("Folder: X:\\Woven\\ (2 Files)"));
    MainForm->SortbyName1Click(0);
    QCOMPARE(ColumnTexts(fcName), QStringList({"woven-a.txt", "woven-b.bin"}));
    QCOMPARE(ColumnTexts(fcSize), QStringList({"60000", "40000"}));
    QCOMPARE(ColumnTexts(fcType), QStringList({".TXT", ".BIN"}));
    QCOMPARE(ColumnTexts(fcFolder), QStringList({"X:\\Woven\\", "X:\\Woven\\"}));
    for (int i = 0; i < 2; ++i) {
      const PFileRecord Rec = MainForm->ListRecord(i);
      QCOMPARE(Cell(i, fcDate), FileDateText(Rec->Modified));
      QVERIFY(!Cell(i, fcDate).isEmpty());
      QCOMPARE(Cell(i, fcCondition), QString::fromStdString(ConditionText(*Rec)));
      QVERIFY(Cell(i, fcCondition) == "Good" || Cell(i, fcCondition) == "Poor");
      QVERIFY(!MainForm->FileModel->data(MainForm->FileModel->index(i, 0), Qt::DecorationRole).isNull());
    }
    // One icon per extension.
    QCOMPARE(MainForm->FileModel->ExtList, std::vector<std::string>({".TXT", ".BIN"}));
    ClickNode("Packed");
    for (int i = 0; i < MainForm->ListCount(); ++i) QVERIFY(Cell(i, fcCondition).endsWith(" (compressed)"));

    // The highlighted row in the status bar.
    ClickNode("Docs");
    MainForm->SortbyName1Click(1);
    MainForm->SelectRow(0);
    QCOMPARE(QString::fromStdString(MainForm->StatusText()), QString("X:\\Docs\\empty.txt (0 bytes)"));
    MainForm->SelectRow(-1);
    QCOMPARE(QString::fromStdString(MainForm->StatusText()), QString());
  }

  void sortsAndChecks() {
    TMappedFixture Fixture("ntfs-deleted", 'X');
    QTemporaryDir Dest(OtherVolumeTemplate());
    CreateQuietForms();
    ScanFixture('X', Dest.path(), false);
    ClickNode("Docs");
    QCOMPARE(MainForm->ListCount(), 4);

    // Size by number: 300 before 5000 before 30000.
    MainForm->SortbySize1->trigger();
    QCOMPARE(ColumnTexts(fcSize), QStringList({"0", "300", "5000", "30000"}));
    // Date by value.
    MainForm->LVFilesColumnClick(fcDate);
    for (int i = 1; i < MainForm->ListCount(); ++i)
      QVERIFY(MainForm->ListRecord(i - 1)->Modified <= MainForm->ListRecord(i)->Modified);
    // Name by the locale's collation.
    MainForm->SortbyName2->trigger();
    QStringList Names = ColumnTexts(fcName);
    QStringList ByLocale = Names;
    QCollator Collator;
    Collator.setCaseSensitivity(Qt::CaseSensitive);
    std::sort(ByLocale.begin(), ByLocale.end(), Collator);
    QCOMPARE(Names, ByLocale);
    // The same column again sorts the same way.
    MainForm->LVFilesColumnClick(fcName);
    QCOMPARE(ColumnTexts(fcName), Names);
    // Default Sort keeps the order.
    MainForm->SortbySize2->trigger();
    const QStringList BySize = ColumnTexts(fcName);
    MainForm->DefaultSort1->trigger();
    QCOMPARE(ColumnTexts(fcName), BySize);
    MainForm->NoneSort1->trigger();
    QCOMPARE(ColumnTexts(fcName), BySize);

    // Check marks and the highlighted row go with their rows.
    MainForm->SetRowChecked(3, true);  // 30000 bytes
    MainForm->SelectRow(3);
    const PFileRecord Big = MainForm->ListRecord(3);
    MainForm->SortbyName1->trigger();
    for (int i = 0; i < MainForm->ListCount(); ++i)
      QCOMPARE(MainForm->IsRowChecked(i), MainForm->ListRecord(i) == Big);
    QCOMPARE(MainForm->SelectedRecord(), Big);
    int Count = 0;
    std::uint64_t Size = 0;
    MainForm->GetCheckedTotal(Count, Size);
    QCOMPARE(Count, 1);
    QCOMPARE(Size, std::uint64_t(30000));

    // Bulk checks.
    MainForm->SelectAll1->trigger();
    QCOMPARE(Checks(), QString("xxxx"));
    MainForm->GetCheckedTotal(Count, Size);
    QCOMPARE(Count, 4);
    QCOMPARE(Size, std::uint64_t(35300));
    MainForm->SelectNone2->trigger();
    QCOMPARE(Checks(), QString("----"));
    MainForm->SetRowChecked(0, true);
    MainForm->InverseSelect1->trigger();
    QCOMPARE(Checks(), QString("-xxx"));
    // Through the check box, as a click sets it.
    const QModelIndex First = MainForm->FileModel->index(0, fcName);
    QVERIFY(MainForm->FileModel->flags(First) & Qt::ItemIsUserCheckable);
    QVERIFY(MainForm->FileModel->setData(First, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(Checks(), QString("xxxx"));

    // Another folder and back: the marks are gone.
    ClickNode("Woven");
    QCOMPARE(Checks(), QString("--"));
    ClickNode("Docs");
    QCOMPARE(Checks(), QString("----"));

    // With the mouse: a click lists the folder, a click on the listed one lists it again.
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    auto MouseClick = [](const QString& Text) {
      const QRect R = MainForm->TVFiles->visualItemRect(FindNode(Text));
      QTest::mouseClick(MainForm->TVFiles->viewport(), Qt::LeftButton, {}, R.center());
    };
    MouseClick("Woven");
    QCOMPARE(MainForm->TVFiles->currentItem(), static_cast<QTreeWidgetItem*>(FindNode("Woven")));
    QCOMPARE(MainForm->ListCount(), 2);
    MainForm->SetRowChecked(1, true);
    MouseClick("Woven");
    QCOMPARE(Checks(), QString("--"));
    MouseClick("Docs");
    QCOMPARE(MainForm->ListCount(), 4);
    // The right button highlights a folder for the tree's pop-up menu, whose
    // command acts on it: the list shows it too.
    QTest::mouseClick(MainForm->TVFiles->viewport(), Qt::RightButton, {},
                      MainForm->TVFiles->visualItemRect(FindNode("Woven")).center());
    QCOMPARE(MainForm->TVFiles->currentItem(), static_cast<QTreeWidgetItem*>(FindNode("Woven")));
    QCOMPARE(MainForm->ListCount(), 2);
    QCOMPARE(QString::fromStdString(MainForm->StatusText()), QString("Folder: X:\\Woven\\ (2 Files)"));
    MouseClick("Docs");
    QCOMPARE(MainForm->ListCount(), 4);

    // Type, Condition and Folder sort by their texts.
    QVERIFY(MainForm->FindFiles("txt", true, false) > 4);
    for (int Column : {int(fcType), int(fcCondition), int(fcFolder)}) {
      MainForm->LVFilesColumnClick(Column);
      const QStringList Texts = ColumnTexts(Column);
      QStringList Sorted = Texts;
      std::stable_sort(Sorted.begin(), Sorted.end(), Collator);
      QCOMPARE(Texts, Sorted);
    }
  }

  // ntfs-deep holds F19\F18\...\F00, a deleted file in each: the tree
  // shows the whole chain under the drive, wider than its pane, and
  // scrolls sideways to the folder it is taken to, back and forth.
  void aDeepFolderIsReachedSideways() {
    TMappedFixture Fixture("ntfs-deep", 'X');
    QTemporaryDir Dest(OtherVolumeTemplate());
    QVERIFY(Dest.isValid());
    CreateQuietForms();
    ScanFixture('X', Dest.path(), false);
    QCOMPARE(FoundCount, 20);
    QCOMPARE(ChildTexts(RootNode), QStringList({"F19"}));
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    MainForm->Splitter1->setSizes({160, 800});
    QTRY_VERIFY(MainForm->TVFiles->horizontalScrollBar()->maximum() > 0);
    const int Width = MainForm->TVFiles->viewport()->width();
    for (const char* Name : {"F00", "F19", "F07", "F00"}) {
      ClickNode(Name);
      const QRect R = MainForm->TVFiles->visualItemRect(FindNode(Name));
      QVERIFY2(R.left() >= 0 && R.left() < Width, Name);
      QCOMPARE(MainForm->ListCount(), 1);
    }
    QCOMPARE(QString::fromStdString(MainForm->StatusText()),
             QString("Folder: X:\\F19\\F18\\F17\\F16\\F15\\F14\\F13\\F12\\F11\\F10\\F09\\F08\\F07\\F06\\F05\\F04\\"
                     "F03\\F02\\F01\\F00\\ (1 Files)"));

    // Sideways the tree stays where it is while a folder's icon and name
    // are in view, and otherwise moves the least that brings its expander,
    // icon and name in.
    QTreeWidget* Tree = MainForm->TVFiles;
    QScrollBar* Bar = Tree->horizontalScrollBar();
    const int Indent = Tree->indentation();
    // Where a folder's expander begins in the pane, and where its name ends
    // as the delegate measures the row.
    const auto Span = [&](const QString& Name) {
      const QModelIndex Index = Tree->indexFromItem(FindNode(Name));
      const int Left = Tree->visualRect(Index).left();
      return std::pair(Left - Indent, Left + Tree->sizeHintForIndex(Index).width());
    };
    const auto InView = [&](const QString& Name) {
      const auto [Start, End] = Span(Name);
      return Start + Indent >= 0 && End <= Width;
    };
    const auto Current = [&] { return Tree->currentItem()->text(0); };
    // Brought in from the right: its name ends at the pane's right edge
    // (give or take the frame the pane's width leaves out).
    const auto EndsAtRightEdge = [&](const QString& Name) {
      const auto [Start, End] = Span(Name);
      return Start >= 0 && End <= Width && End >= Width - 2 * Tree->frameWidth() - 2;
    };
    ClickNode("F19");
    Bar->setValue(0);
    QTest::keyClick(Tree, Qt::Key_End);
    QCOMPARE(Current(), QString("F00"));
    QVERIFY(EndsAtRightEdge("F00"));
    const int Shown = Bar->value();
    QVERIFY(Shown > 0);
    QStringList Seen;  // the folders above F00 that are in view too
    for (int i = 1; i < 20 && InView(QString("F%1").arg(i, 2, 10, QChar('0'))); ++i)
      Seen << QString("F%1").arg(i, 2, 10, QChar('0'));
    QVERIFY2(Seen.size() >= 3, qPrintable(Seen.join(' ')));
    // A click on the name of the highest of them, then the keys down to F00
    // and up again.
    const QModelIndex Highest = Tree->indexFromItem(FindNode(Seen.back()));
    QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {},
                      QPoint((Tree->visualRect(Highest).left() + Span(Seen.back()).second) / 2,
                             Tree->visualRect(Highest).center().y()));
    QCOMPARE(Current(), Seen.back());
    // A click scrolls to the folder once the time for a double click is past.
    QTest::qWait(QApplication::doubleClickInterval() + 300);
    QCOMPARE(Bar->value(), Shown);
    for (int i = Seen.size() - 2; i >= -1; --i) {
      QTest::keyClick(Tree, Qt::Key_Down);
      QCOMPARE(Current(), i >= 0 ? Seen[i] : QString("F00"));
      QCOMPARE(Bar->value(), Shown);
    }
    for (const QString& Name : Seen) {
      QTest::keyClick(Tree, Qt::Key_Up);
      QCOMPARE(Current(), Name);
      QCOMPARE(Bar->value(), Shown);
    }
    // Out of view to the left: its expander comes to the pane's left edge.
    Bar->setValue(Bar->maximum());
    QVERIFY(!InView("F15"));
    ClickNode("F15");
    QCOMPARE(Span("F15").first, 0);
    // Out of view to the right.
    QVERIFY(!InView("F00"));
    ClickNode("F00");
    QVERIFY(EndsAtRightEdge("F00"));
  }

  // A row thousands of levels deep has the style draw only the branch
  // indicators in view, each as a plain tree draws it.
  void aDeepRowDrawsOnlyTheBranchesInView() {
    CreateQuietForms();
    Task.DriveLetter = 'C';
    MainForm->ResetFolderTree();
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    QTreeWidget* Tree = MainForm->TVFiles;
    TBranchRecorder Recorder;
    QTreeWidget Plain;
    Plain.setHeaderHidden(true);
    Plain.setRootIsDecorated(false);
    Plain.setUniformRowHeights(true);
    Plain.setSelectionBehavior(QAbstractItemView::SelectRows);
    // A line of folders A1, A2, ..., each with a folder B after it, so that
    // every level above a row in the line has more rows, and the rows below
    // the deepest one climb back up.
    constexpr int Depth = 1000;
    QTreeWidgetItem* Deepest[] = {RootNode, new QTreeWidgetItem(&Plain, QStringList{RootNode->text(0)})};
    for (int i = 1; i <= Depth; ++i)
      for (int t = 0; t < 2; ++t) {
        const auto Make = [t](const QString& Text) {
          return t == 0 ? new TFolderNode(QStringList{Text}) : new QTreeWidgetItem(QStringList{Text});
        };
        QTreeWidgetItem* Next = Make(QString("A%1").arg(i));
        Deepest[t]->addChild(Next);
        Deepest[t]->addChild(Make(QString("B%1").arg(i)));
        Deepest[t] = Next;
      }
    Plain.topLevelItem(0)->setIcon(0, RootNode->icon(0));  // rows as high as the folder tree's
    Plain.setFont(Tree->font());
    Plain.resize(Tree->size());
    Plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Plain));
    for (QTreeWidget* T : {Tree, &Plain}) {
      T->setStyle(&Recorder);
      T->header()->setMinimumSectionSize((Depth + 10) * T->indentation());
      T->expandAll();
      const QSignalBlocker Blocker(T);
      T->setCurrentItem(T == Tree ? Deepest[0] : Deepest[1]);
      T->scrollToItem(T->currentItem());
    }
    QCOMPARE(Plain.viewport()->size(), Tree->viewport()->size());
    for (const double Across : {0.0, 0.5, 1.0}) {
      for (QTreeWidget* T : {Tree, &Plain}) {
        T->verticalScrollBar()->setValue(Tree->verticalScrollBar()->value());
        T->horizontalScrollBar()->setValue(int(Across * Tree->horizontalScrollBar()->maximum()));
      }
      const auto Drawn = Recorder.Paint(Tree);
      QCOMPARE(Recorder.Unseen, 0);
      const auto PlainDrawn = Recorder.Paint(&Plain);
      QVERIFY(Recorder.Unseen > 0);
      QVERIFY(!Drawn.empty());
      QVERIFY2(Drawn == PlainDrawn, qPrintable(QString("%1 against %2 at %3").arg(Drawn.size()).arg(PlainDrawn.size()).arg(Across)));
    }
    Tree->setStyle(nullptr);
    MainForm->ResetFolderTree();
  }

  void quickFindInNamesAndFolders() {
    TMappedFixture Fixture("ntfs-deleted", 'X');
    QTemporaryDir Dest(OtherVolumeTemplate());
    CreateQuietForms();

    // Nothing scanned yet.
    MainForm->BQuickFind->click();
    QCOMPARE(Messages->Texts(), std::vector<std::string>({
                                    "Sorry, you need to scan your drive for deleted files first. Click [New Scan] "
                                    "to get started"}));
    ScanFixture('X', Dest.path(), false);

    struct TCase {
      const char* Key;
      bool InName, InFolder;
      int Expected;
    };
    const TCase Cases[] = {
        {"woven", true, false, 2},   {"WOVEN", false, true, 2},   {"old", false, true, 5},
        {"old", true, false, 0},     {"größe", false, true, 2},  {"GRÜSSE", true, false, 1},
        {"packed", true, true, 4},   {"txt", false, false, 0},   {"", true, true, 0},
        {".TXT", true, false, 13},
    };
    for (const TCase& C : Cases) {
      TModalWatcher Watcher([&](QWidget* W) {
        auto* Form = qobject_cast<TQuickFindForm*>(W);
        QVERIFY(Form);
        QVERIFY(Form->CFileName->isChecked() && Form->CFolderName->isChecked());
        Form->EKey->setText(QString::fromUtf8(C.Key) + "  ");
        Form->CFileName->setChecked(C.InName);
        Form->CFolderName->setChecked(C.InFolder);
        Form->BSearch->click();
      });
      MainForm->NQuickFind->trigger();
      QCOMPARE(Watcher.Seen, QStringList({"QuickFindForm"}));
      QVERIFY2(MainForm->ListCount() == C.Expected, C.Key);
      QCOMPARE(QString::fromStdString(MainForm->StatusText()), QString("Total %1 files found").arg(C.Expected));
    }
    // Cancel leaves the list as it was.
    const int Before = MainForm->ListCount();
    TModalWatcher Cancel;  // rejects the dialog
    MainForm->BQuickFind->click();
    QCOMPARE(Cancel.Seen, QStringList({"QuickFindForm"}));
    QCOMPARE(MainForm->ListCount(), Before);
    // A click on the tree lists its folder again.
    ClickNode("Docs");
    QCOMPARE(MainForm->ListCount(), 4);
  }

  // ------------------------------------------------------------ stopping and refusing

  void stopKeepsWhatWasFound() {
    TMappedFixture Fixture("fat32-many", 'Y');
    QTemporaryDir Dest(OtherVolumeTemplate());
    CreateQuietForms();
    // While the scan runs: commands that read the volume are refused, the
    // tree lists what has come so far, and then Stop is pressed.
    int ListedDuringScan = -1, ExpectedDuringScan = -2;
    bool Stopped = false;
    QTimer Probe;
    Probe.setInterval(0);
    connect(&Probe, &QTimer::timeout, this, [&] {
      if (Stopped || FoundCount < 200) return;
      Stopped = true;
      QCOMPARE(ScanState, std::uint8_t(1));
      QVERIFY(StatusForm->isVisible());
      QVERIFY(!MainForm->BNewRecovery->isEnabled());
      MainForm->BPreview->click();
      MainForm->bRecover->click();
      MainForm->SelectRow(-1);
      MainForm->TVFiles->setCurrentItem(RootNode);
      MainForm->TVFilesClick();
      ListedDuringScan = MainForm->ListCount();
      ExpectedDuringScan = 0;
      for (int i = 0; i < FileList.Count(); ++i) ExpectedDuringScan += FileList[i]->TreeIndex == 0;
      StatusForm->BStop->click();
      QVERIFY(!StatusForm->BStop->isEnabled());
      QCOMPARE(StatusForm->LStatus->text(), QString("Scan Stopping ..."));
    });
    Probe.start();
    TModalWatcher Watcher([&](QWidget* W) {
      if (W == WizardForm) FillWizard('Y', Dest.path(), false);
    });
    MainForm->BNewRecovery->click();
    QTRY_VERIFY_WITH_TIMEOUT(RecoveryDoneForm->isVisible(), 120000);
    Probe.stop();

    QVERIFY(Stopped);
    QCOMPARE(Task.FsType, std::uint8_t(2));
    QCOMPARE(ListedDuringScan, ExpectedDuringScan);
    QCOMPARE(Messages->Texts(), std::vector<std::string>({ScanRunning, ScanRunning}));
    int Deleted = 0;
    for (const auto& E : qbtest::ReadManifest("fat32-many")) Deleted += E.State == "deleted";
    QVERIFY2(FoundCount >= 200 && FoundCount < Deleted, qPrintable(QString::number(FoundCount)));
    QCOMPARE(FileList.Count(), FoundCount);
    QCOMPARE(RecoveryDoneForm->LMessage->text(),
             QString("Scan completed. Total %1 deleted files found.").arg(FoundCount));
    int InRanges = 0;
    for (const TFolderRange& R : FolderRanges) InRanges += R.LastIndex - R.FirstIndex + 1;
    QCOMPARE(InRanges, FoundCount);
    QCOMPARE(ScanState, std::uint8_t(2));
    // A later scan of the same drive starts afresh and runs to its end.
    RecoveryDoneForm->hide();
    const int Partial = FoundCount;
    TModalWatcher Again([&](QWidget* W) {
      if (W == WizardForm) FillWizard('Y', Dest.path(), false);
    });
    MainForm->NNewScan->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(RecoveryDoneForm->isVisible(), 120000);
    QVERIFY(FoundCount > Partial);
    QCOMPARE(FileList.Count(), FoundCount);
  }

  void aStopRightAfterTheStartIsNeverLost() {
    // Stop pressed before the scan thread has got going (as when the window
    // is closed at once): the scan ends there instead of reading the whole
    // volume. The thread waits in its first hand-over at the most, as no
    // event is served before the Stop.
    TMappedFixture Fixture("fat32-many", 'Y');
    StartFATScanOf('Y');
    MainForm->StopScan();
    QTRY_VERIFY_WITH_TIMEOUT(RecoveryDoneForm->isVisible(), 60000);
    QVERIFY2(FoundCount <= 1, qPrintable(QString::number(FoundCount)));
    QCOMPARE(RecoveryDoneForm->LMessage->text(), QString("Scan completed. Total %1 deleted files found.").arg(FoundCount));
  }

  void aHandlerThatFailsPartWayEndsTheScanAsFailed() {
    // The window's handler runs out of memory on the 100th file: the scan
    // stops and says that its list is not whole; it never reads as
    // completed, and every file found but that one is listed.
    TMappedFixture Fixture("fat32-many", 'Y');
    StartFATScanOf('Y');
    // No handler has run yet: they run on this thread's event loop.
    int Handed = 0;
    ScanThread->OnFileFound = [Listed = ScanThread->OnFileFound, &Handed](TFileRecord& R) {
      if (++Handed == 100) throw std::bad_alloc();
      Listed(R);
    };
    QTRY_VERIFY_WITH_TIMEOUT(!Messages->Requests.empty() || RecoveryDoneForm->isVisible(), 60000);
    QCOMPARE(Messages->Texts(),
             std::vector<std::string>(
                 {"The scan stopped part way, so the list of found files is not complete: there is not enough memory."}));
    QVERIFY(!RecoveryDoneForm->isVisible());
    QCOMPARE(ScanState, std::uint8_t(0));
    int Deleted = 0;
    for (const auto& E : qbtest::ReadManifest("fat32-many")) Deleted += E.State == "deleted";
    QVERIFY2(Handed >= 100 && Handed < Deleted, qPrintable(QString::number(Handed)));
    QCOMPARE(FoundCount, Handed - 1);
    QCOMPARE(FileList.Count(), FoundCount);
  }

  void emptyScanEndsWithOneRange() {
    // A sound volume with no deleted file of the chosen type: the scan finds
    // nothing and says so.
    TMappedFixture Fixture("fat12-deleted", 'Q');
    QTemporaryDir Dest(OtherVolumeTemplate());
    CreateQuietForms();
    TModalWatcher Watcher([&](QWidget* W) {
      if (W == WizardForm) FillWizard('Q', Dest.path(), false, ".NOSUCHTYPE");
    });
    MainForm->BNewRecovery->click();
    QTRY_VERIFY_WITH_TIMEOUT(RecoveryDoneForm->isVisible(), 60000);
    QCOMPARE(RecoveryDoneForm->LMessage->text(), QString("Scan completed. Total 0 deleted files found."));
    QCOMPARE(Task.FsType, std::uint8_t(2));
    QCOMPARE(FolderRanges.size(), std::size_t(1));
    QCOMPARE(FolderRanges[0].TreeIndex, -1);
    QCOMPARE(FolderRanges[0].FirstIndex, 0);
    QCOMPARE(FolderRanges[0].LastIndex, 0);
    QCOMPARE(MainForm->ListCount(), 0);
    QCOMPARE(RootNode->text(0), QString("Q:\\"));
    QCOMPARE(QString::fromStdString(MainForm->StatusText()), QString("Folder: Q:\\ (0 Files)"));
    QCOMPARE(ScanState, std::uint8_t(2));
  }

  void aDriveThatCannotBeReadIsNeverReportedAsEmpty_data() {
    QTest::addColumn<QString>("Kind");
    QTest::addColumn<QString>("Message");
    QTest::newRow("gone after the wizard") << "gone" << "Quillobarde cannot read drive Q: (%1): no such file or directory.";
    QTest::newRow("a whole disk") << "disk"
                                  << "Drive Q: (%1) is an image of a whole disk with a partition table, not of one "
                                     "volume. Its partitions can be mapped one by one, for example through \"losetup "
                                     "-P -r %1\", which makes a read-only device for each of them; then scan each "
                                     "partition.";
    QTest::newRow("no volume") << "zeros" << "Drive Q: (%1) holds no NTFS or FAT volume that Quillobarde can read.";
    QTest::newRow("MFT outside the volume") << "mft"
                                            << "Drive Q: (%1) holds an NTFS volume whose boot sector is damaged: it "
                                               "places the master file table outside the volume. Quillobarde cannot "
                                               "scan it.";
  }
  void aDriveThatCannotBeReadIsNeverReportedAsEmpty() {
    QFETCH(QString, Kind);
    QFETCH(QString, Message);
    qbtest::TTempDir Dir;
    TMappedFixture Fixture("ntfs-small", 'Q');
    std::string Path = Fixture.Image;
    if (Kind == "disk" || Kind == "zeros") {
      std::string Bytes(1024 * 1024, '\0');
      if (Kind == "disk") {
        Bytes[446 + 4] = 0x07;
        Bytes[446 + 9] = 0x08;
        Bytes[446 + 12] = 0x10;
        Bytes[510] = 0x55;
        Bytes[511] = static_cast<char>(0xAA);
      }
      Path = Dir.File(Kind.toStdString() + ".img");
      qbtest::WriteTextFile(Path, Bytes);
      platform::MapDrive('Q', Path);
    }
    if (Kind == "mft") {
      // The boot sector places the MFT at cluster 2^64 - 32.
      std::fstream F(Path, std::ios::in | std::ios::out | std::ios::binary);
      F.seekp(48);
      F.write("\xE0\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
    }
    QTemporaryDir Dest(OtherVolumeTemplate());
    CreateQuietForms();
    TModalWatcher Watcher([&](QWidget* W) {
      if (W != WizardForm) return;
      FillWizard('Q', Dest.path(), false, {}, [&] {
        if (Kind == "gone") {
          Path = Dir.File("gone.img");
          platform::MapDrive('Q', Path);
        }
      });
    });
    MainForm->BNewRecovery->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Messages->Requests.empty(), 60000);
    QCOMPARE(Messages->Texts(), std::vector<std::string>({Message.arg(QString::fromStdString(Path)).toStdString()}));
    QCOMPARE(Messages->Requests[0].Buttons, TMsgDlgButtons(mbOK));
    // No count is claimed; nothing counts as scanned.
    QVERIFY(!RecoveryDoneForm->isVisible());
    QVERIFY(!StatusForm->isVisible());
    QCOMPARE(ScanState, std::uint8_t(0));
    QCOMPARE(RootNode->text(0), QString("N/A (Please scan first)"));
    QVERIFY(MainForm->BNewRecovery->isEnabled());
    Messages->Requests.clear();
    MainForm->bRecover->click();
    QCOMPARE(Messages->Texts(), std::vector<std::string>(
                                    {"Sorry, you need to scan your drive for deleted files first. Click [New Scan] to "
                                     "get started"}));
  }

  void aVolumeCutShortSaysWhereItEndsWhenDone_data() {
    QTest::addColumn<QString>("Fixture");
    QTest::addColumn<qint64>("Bytes");  // what the image keeps of it; 0: all
    QTest::addColumn<QString>("Done");
    const QString Rest = " MB its file system describes: what lies past the end cannot be found or recovered.";
    QTest::newRow("FAT32") << "fat32-cut" << qint64(0)
                           << "Scan completed. Total 6 deleted files found. The volume ends at 1.91 MB of the 64.00" +
                                  Rest;
    QTest::newRow("NTFS") << "ntfs-deleted" << qint64(10500000)
                          << "Scan completed. Total 17 deleted files found. The volume ends at 10.01 MB of the 16.00" +
                                 Rest;
  }
  void aVolumeCutShortSaysWhereItEndsWhenDone() {
    QFETCH(QString, Fixture);
    QFETCH(qint64, Bytes);
    QFETCH(QString, Done);
    TMappedFixture Mapped(Fixture.toStdString(), 'X');
    if (Bytes > 0) std::filesystem::resize_file(Mapped.Image, static_cast<std::uintmax_t>(Bytes));
    QTemporaryDir Dest(OtherVolumeTemplate());
    CreateQuietForms();
    ScanFixture('X', Dest.path(), false);
    QVERIFY(Messages->Texts().empty());
    QCOMPARE(RecoveryDoneForm->LMessage->text(), Done);
  }

  void doneDialogOpensTheHelperWhenAsked() {
    TMappedFixture Fixture("ntfs-small", 'X');
    QTemporaryDir Dest(OtherVolumeTemplate());
    Store->Write("[General]\nWizardOnStartup=NO\nHelperOnDone=YES\n");
    CreateForms();
    ScanFixture('X', Dest.path(), true);
    QVERIFY(RecoveryDoneForm->ShowHelperOnClose);
    RecoveryDoneForm->Button1->click();
    QVERIFY(RecoveryHelperForm->isVisible());
  }

  // ------------------------------------------------------------ the folder tree

  void folderNodes() {
    CreateQuietForms();
    Task.DriveLetter = 'C';
    MainForm->ResetFolderTree();
    struct TCase {
      const char* Path;
      int Expected;
    };
    const TCase Cases[] = {
        {"C:\\", 0},                 // the root
        {"C:", 0},                   // the drive alone
        {"C:\\A\\B\\", 1},           // A is made on the way, without a number
        {"C:\\A\\B\\", 1},           // the same folder again
        {"c:\\a\\b\\", 1},           // found without regard to case
        {"C:\\A\\", 2},              // the intermediate node gets its number now
        {"C:\\A\\", 2},              // ... and keeps it
        {"C:\\A\\b\\", 1},           // other case, found in the list of names
        {"C:\\a\\", 3},              // a node of its own: children are told apart by case
        {"\\Lost\\", 4},             // no drive: under a node named "\"
        {"D:\\Other\\", 5},          // another drive: under "\D:"
        {"  C:\\Spaced\\  ", 6},     // trimmed
        {"C:\\\\Double\\\\", 7},     // empty parts are skipped
    };
    for (const TCase& C : Cases) QVERIFY2(MainForm->AddFolderNode(FolderFromPath(C.Path)) == C.Expected, C.Path);
    QCOMPARE(FolderCounter, 7);
    // Children sorted by the locale's collation.
    QStringList Top = ChildTexts(RootNode);
    QStringList Sorted = Top;
    std::stable_sort(Sorted.begin(), Sorted.end(), QCollator());
    QCOMPARE(Top, Sorted);
    Sorted.sort();
    QCOMPARE(Sorted, QStringList({"A", "Double", "Spaced", "\\", "\\D:", "a"}));
    QCOMPARE(ChildTexts(FindNode("\\")), QStringList({"Lost"}));
    QCOMPARE(ChildTexts(FindNode("\\D:")), QStringList({"Other"}));
    TFolderNode* A = RootNode->FindChild("A");
    QVERIFY(A && A->Data);
    QCOMPARE(A->Data->FolderIndex, 2);
    QCOMPARE(A->Data->Level, 1);
    QCOMPARE(A->Data->Path(), std::string("C:\\A\\"));
    TFolderNode* B = A->FindChild("B");
    QVERIFY(B && B->Data);
    QCOMPARE(B->Data->Level, 2);
    QVERIFY(RootNode->FindChild("\\")->Data == nullptr);
    QCOMPARE(RootNode->FindChild("Spaced")->Data->Path(), std::string("  C:\\Spaced\\  "));
    // Only nodes made as the last part of a path are entered by name.
    QVERIFY(FolderNames.Find({"C:", "A", "B"}) && FolderNames.Find({"C:", "A", "B"})->Node == B);
    QVERIFY(FolderNames.Find({"C:"}) && FolderNames.Find({"C:"})->Node == RootNode);

    // From a file image the first part is kept as it is.
    MainForm->SourceIsImage = true;
    Task.DriveLetter = 0;
    MainForm->ResetFolderTree();
    QCOMPARE(MainForm->AddFolderNode(FolderFromPath("E:\\Pics\\")), 1);
    QCOMPARE(MainForm->AddFolderNode(FolderFromPath("E:\\")), 2);
    QCOMPARE(ChildTexts(RootNode), QStringList({"E:"}));
    QCOMPARE(ChildTexts(FindNode("E:")), QStringList({"Pics"}));
  }

  // The tree follows the found folders: a chain of 3,000 folders makes one
  // node each, below its parent's, numbered as they come; a node keeps its
  // folder, not its path; another folder of the same path is the same node.
  void folderNodesFollowTheFoundFolders() {
    CreateQuietForms();
    MainForm->SourceIsImage = false;
    Task.DriveLetter = 'C';
    MainForm->ResetFolderTree();
    const int Depth = 3000;
    std::vector<PFoundFolder> Chain{MakeFolder(nullptr, "C:")};
    for (int k = 1; k <= Depth; ++k) Chain.push_back(MakeFolder(Chain.back(), "L"));
    for (int k = 1; k <= Depth; ++k) QCOMPARE(MainForm->AddFolderNode(Chain[k]), k);
    QCOMPARE(MainForm->AddFolderNode(Chain[0]), 0);
    QCOMPARE(MainForm->AddFolderNode(Chain[1500]), 1500);
    QCOMPARE(MainForm->AddFolderNode(FolderFromPath("c:\\l\\l\\")), 2);
    QCOMPARE(FolderCounter, Depth);
    TFolderNode* Node = RootNode;
    for (int k = 1; k <= Depth; ++k) {
      QCOMPARE(Node->childCount(), 1);
      Node = Node->FindChild("L");
      QVERIFY(Node && Node->Data);
      QVERIFY(Node->Data->Folder == Chain[k]);
      QCOMPARE(Node->Data->Level, k);
    }
    QCOMPARE(Node->childCount(), 0);
    QCOMPARE(Node->Depth(), Depth);
    QCOMPARE(Node->Data->Path().size(), std::size_t(2 + 2 * Depth + 1));
  }

  void foldersRangesOfHandMadeLists() {
    CreateQuietForms();
    BuildFolderRanges();
    QCOMPARE(FolderRanges.size(), std::size_t(1));
    QCOMPARE(FolderRanges[0].TreeIndex, -1);
    QVERIFY(FolderRangesReady);
    QVERIFY(FindFolderRange(0) == nullptr);

    const int Indexes[] = {3, 0, 3, 1, 0, 3};
    for (int i = 0; i < 6; ++i) {
      TFileRecord R;
      R.FileName = "f" + std::to_string(i);
      R.TreeIndex = static_cast<std::uint32_t>(Indexes[i]);
      FileList.Add(R);
    }
    BuildFolderRanges();
    QCOMPARE(FolderRanges.size(), std::size_t(3));
    const int Want[3][3] = {{0, 0, 1}, {1, 2, 2}, {3, 3, 5}};
    for (int r = 0; r < 3; ++r) {
      QCOMPARE(FolderRanges[r].TreeIndex, Want[r][0]);
      QCOMPARE(FolderRanges[r].FirstIndex, Want[r][1]);
      QCOMPARE(FolderRanges[r].LastIndex, Want[r][2]);
    }
    // A folder's files keep the order they came in.
    QCOMPARE(FileList[3]->FileName, std::string("f0"));
    QCOMPARE(FileList[5]->FileName, std::string("f5"));
    QCOMPARE(MainForm->ListFolder(3), 3);
    QCOMPARE(MainForm->ListFolder(2), 0);
    QCOMPARE(MainForm->ListCount(), 0);
    // A range that no longer fits the list lists nothing.
    FolderRanges[2].LastIndex = 6;
    QCOMPARE(MainForm->ListFolder(3), 0);
    // Before the ranges are built the whole list is walked.
    FolderRangesReady = false;
    QCOMPARE(MainForm->ListFolder(0), 2);
    MainForm->FileModel->Clear();
  }

  void sortsOfHandMadeRows() {
    CreateQuietForms();
    struct TRow {
      const char* Name;
      std::uint64_t Size;
      double Date;
      std::uint8_t Condition;
      bool Compressed;
    };
    const TRow Rows[] = {
        {"b.TXT", 10, 45000.5, 0, false}, {"a.doc", 9, 44000.25, 1, true},
        {"C.txt", 100, 45000.25, 2, false}, {"noext", 2000000000000ull, 30000.0, 0, false},
    };
    std::vector<PFileRecord> List;
    for (const TRow& R : Rows) {
      TFileRecord F;
      F.LongName = R.Name;
      F.FileName = "X";
      F.FileSize = R.Size;
      F.Modified = R.Date;
      F.Condition = R.Condition;
      F.Compressed = R.Compressed;
      F.Folder = FolderFromPath("C:\\");
      List.push_back(FileList.Add(F));
    }
    MainForm->FileModel->SetRecords(List);
    QCOMPARE(ColumnTexts(fcType), QStringList({".TXT", ".DOC", ".TXT", ""}));
    QCOMPARE(ColumnTexts(fcCondition), QStringList({"Good", "Poor (compressed)", "Poor", "Good"}));
    MainForm->SortbyName1Click(fcSize);
    QCOMPARE(ColumnTexts(fcName), QStringList({"a.doc", "b.TXT", "C.txt", "noext"}));
    QCOMPARE(Cell(3, fcSize), QString("2000000000000"));
    MainForm->SortbyName1Click(fcDate);
    QCOMPARE(ColumnTexts(fcName), QStringList({"noext", "a.doc", "C.txt", "b.TXT"}));
    MainForm->SortbyName1Click(fcType);
    QCOMPARE(ColumnTexts(fcType), QStringList({"", ".DOC", ".TXT", ".TXT"}));
    QCOMPARE(ColumnTexts(fcName), QStringList({"noext", "a.doc", "C.txt", "b.TXT"}));
    MainForm->SortbyName1Click(fcName);
    QStringList Names = ColumnTexts(fcName);
    QCollator Collator;
    QStringList Sorted = Names;
    std::sort(Sorted.begin(), Sorted.end(), Collator);
    QCOMPARE(Names, Sorted);
    MainForm->SortbyName1Click(99);
    QCOMPARE(ColumnTexts(fcName), Names);
  }
};

QTEST_MAIN(TScanTest)
#include "ScanTest.moc"
