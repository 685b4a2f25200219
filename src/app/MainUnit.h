// The main window: folder tree, file list, preview pane, menus and tool
// bar; and the state that the rest of the application shares.
#pragma once

#include <QCollator>
#include <QIcon>
#include <QMainWindow>
#include <QTreeWidgetItem>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "BaseScanThreadUnit.h"
#include "Classes.h"
#include "FSCommon.h"
#include "PreviewPane.h"
#include "SettingsUnit.h"
#include "WizardUnit.h"

class QAction;
class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeView;
class QTreeWidget;
class TFileListModel;
class TFileImage;
class TFileStream;

inline constexpr const char* MainCaption = "Quillobarde v3.50 build 0201";

// The record of a folder-tree node that has files of its own.
struct TFolderNodeData {
  PFoundFolder Folder;           // the folder as the folder's first file carried it
  std::int32_t Level = 0;        // depth of the node, the root being 0
  std::int32_t FolderIndex = 0;  // running folder number, 0 for the root

  // The folder's path, built for the one who asks.
  std::string Path() const { return FolderPathText(Folder); }
};

// After a scan the files of one folder occupy FileList[FirstIndex..LastIndex].
struct TFolderRange {
  std::int32_t TreeIndex = 0;
  std::int32_t FirstIndex = 0;
  std::int32_t LastIndex = 0;
};

// A node of the folder tree; it owns its record, if it has one. Its
// children are kept sorted by text, and found by text through ChildIndex.
class TFolderNode : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  std::unique_ptr<TFolderNodeData> Data;
  int ImageIndex = 0;
  std::unordered_map<std::string, TFolderNode*> ChildIndex;
  std::string Name;  // the node's text as it was given

  // The direct child whose text is Name exactly; none when there is none.
  TFolderNode* FindChild(const std::string& Name) const;
  // The node's depth, the root being 0.
  int Depth() const;
};

// Folder paths compared without regard to (ASCII) case.
struct TNoCaseHash {
  std::size_t operator()(const std::string& S) const;
};
struct TNoCaseEqual {
  bool operator()(const std::string& A, const std::string& B) const;
};

// The folder-tree nodes made as the last part of a folder's path, entered by
// the path's parts without regard to (ASCII) case, a part at a time; and for
// each found folder met, where it leads, so that a folder costs its own name
// once, never its whole path.
class TFolderNameList {
public:
  struct TEntry {
    std::unordered_map<std::string, std::unique_ptr<TEntry>, TNoCaseHash, TNoCaseEqual> Children;
    TFolderNode* Node = nullptr;  // the node entered for this path, if one is
  };
  // What is known of a found folder met.
  struct TKnown {
    PFoundFolder Folder;          // held, so that its address stays its own
    TFolderNode* Tree = nullptr;  // the tree node its parts lead to, once made
    int TreeDepth = 0;            // that node's depth, the root being 0
    TEntry* Entry = nullptr;      // the entry its parts lead to, once there is one
    std::int32_t Result = -1;     // the TreeIndex for its files, once given
  };

  void clear();
  // The entry for the parts; none when there is none.
  const TEntry* Find(const std::vector<std::string>& Parts) const;
  TEntry& Root() { return FRoot; }
  TKnown& Known(const PFoundFolder& Folder);
  TKnown* FindKnown(const TFoundFolder* Folder);

private:
  TEntry FRoot;
  std::unordered_map<const TFoundFolder*, TKnown> FKnown;
};

enum : std::uint8_t { ssNothing = 0, ssScanning = 1, ssScanned = 2 };

// ---------------------------------------------------------------- shared state

extern TTaskData Task;            // the last finished wizard's result
extern TConfigData Config;        // the settings as they are now
extern TConfigData SavedConfig;   // the settings as loaded
extern std::uint8_t ScanState;    // 0 nothing scanned, 1 scanning, 2 scanned or image loaded
extern std::unique_ptr<TBaseScanThread> ScanThread;  // the current or last scan thread, kept for reading found files
extern std::int32_t FoundCount;   // files reported by the running scan
extern TFileList FileList;        // the found files
extern TFolderNameList FolderNames;
extern std::vector<TFolderRange> FolderRanges;
extern bool FolderRangesReady;   // false from the start of a scan until the ranges are built
extern TFolderNode* RootNode;
extern std::int32_t FolderCounter;
extern std::string TempFolder;    // destination folder + "Temp/", for the preview's copies
extern std::string ProgramFolder; // the program file's folder, with its trailing separator
extern std::vector<std::string> FileTypeList;
extern bool YesToAll;
extern bool NoToAll;
extern std::string WebHost;       // host of the program's web pages

// Name with each of ? / \ * : < > | replaced by "_".
std::string ReplaceInvalidChars(const std::string& Name);
// A name that can only ever be one entry of a folder: ReplaceInvalidChars,
// a NUL also becomes "_", and a name that is empty, "." or ".." becomes as
// many "_" (at least one).
std::string SafeFileName(const std::string& Name);
// Free bytes for the destination path; -2 for a network path (not
// measured); -1 when the path's file system cannot be asked.
std::int64_t GetDiskFreeBytes(const std::string& Path);

// Config and SavedConfig from the store; the engine gets the user's folders
// and the platform the "Drives" group.
void LoadSettings();

// Sorts FileList by TreeIndex (files of one folder keep their order) and
// makes FolderRanges, one block of FileList positions per folder, in
// ascending TreeIndex order; sets FolderRangesReady. An empty list gives the
// one range {-1, 0, 0}.
void BuildFolderRanges();
// The range of a folder's files; none when the folder has none.
const TFolderRange* FindFolderRange(std::int32_t TreeIndex);

class TMainForm : public QMainWindow {
  Q_OBJECT

public:
  explicit TMainForm(QWidget* Parent = nullptr);
  ~TMainForm() override;

  // ------------------------------------------------------------ controls
  QMenu* File1 = nullptr;
  QMenu* Edit1 = nullptr;
  QMenu* BulkSelect1 = nullptr;
  QMenu* FileSort1 = nullptr;
  QMenu* Recover1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* NNewScan = nullptr;
  QAction* NRecoverFiles = nullptr;
  QAction* NExit = nullptr;
  QAction* NQuickFind = nullptr;
  QAction* SelectAll1 = nullptr;
  QAction* SelectNone1 = nullptr;
  QAction* InverseSelect1 = nullptr;
  QAction* SortbyName1 = nullptr;
  QAction* SortbySize1 = nullptr;
  QAction* SortbyType1 = nullptr;
  QAction* SortbyDate1 = nullptr;
  QAction* SortbyCondition1 = nullptr;
  QAction* SortbyFolder1 = nullptr;
  QAction* NoneSort1 = nullptr;
  QAction* ShowRecoveryHelper1 = nullptr;
  QAction* RecoverMarkedFiles1 = nullptr;
  QAction* RecoverHighlightedFile1 = nullptr;
  QAction* Recoverwholefolder1 = nullptr;
  QAction* NPreview = nullptr;
  QAction* NImageSave = nullptr;
  QAction* NImageLoad = nullptr;
  QAction* QuillobardeHelp1 = nullptr;
  QAction* QuillobardeSupport1 = nullptr;
  QAction* QuillobardeWebsite1 = nullptr;
  QAction* CheckQuillobardeUpdates1 = nullptr;
  QAction* About1 = nullptr;

  QToolBar* ToolBar1 = nullptr;
  QToolButton* BNewRecovery = nullptr;
  QToolButton* bRecover = nullptr;
  QToolButton* BPreview = nullptr;
  QToolButton* BImaging = nullptr;
  QMenu* NImage = nullptr;
  QAction* NSaveToImage = nullptr;
  QAction* NLoadFromImage = nullptr;
  QToolButton* BBulkSelect = nullptr;
  QMenu* PopBulkSelect = nullptr;
  QAction* SelectAll2 = nullptr;
  QAction* SelectNone2 = nullptr;
  QAction* InverseSelect2 = nullptr;
  QToolButton* BFileSort = nullptr;
  QMenu* PopFileSort = nullptr;
  QAction* SortbyName2 = nullptr;
  QAction* SortbySize2 = nullptr;
  QAction* SortbyType2 = nullptr;
  QAction* SortbyDate2 = nullptr;
  QAction* SortbyCondition2 = nullptr;
  QAction* SortbyFolder2 = nullptr;
  QAction* DefaultSort1 = nullptr;
  QToolButton* BQuickFind = nullptr;

  QSplitter* Splitter1 = nullptr;
  QTreeWidget* TVFiles = nullptr;
  QMenu* PopMenuTVFiles = nullptr;
  QAction* Recoverthewholefolder1 = nullptr;
  QWidget* PFileList = nullptr;
  QWidget* PFiles = nullptr;
  QTreeView* LVFiles = nullptr;
  TFileListModel* FileModel = nullptr;  // the rows LVFiles shows
  QMenu* PopMenuLVFiles = nullptr;
  QAction* NQR1 = nullptr;
  QAction* NQR2 = nullptr;
  QAction* NNQR3 = nullptr;
  QAction* NQR4 = nullptr;

  // The preview pane (src/preview) and, under the window's own names, its
  // page control, pages and viewers.
  TPreviewPane* const PPreview = new TPreviewPane;
  QTabWidget*& PCView = PPreview->PCView;
  QWidget*& TabSheet1 = PPreview->TabSheet1;  // 0 "Hex Viewer"
  QWidget*& PHexHome = PPreview->PHexHome;
  QWidget*& PHex = PPreview->PHex;
  QPushButton*& BHex = PPreview->BHex;
  QWidget*& TabSheet2 = PPreview->TabSheet2;  // 1 "Text Viewer"
  QPlainTextEdit*& MText = PPreview->MText;
  QWidget*& TabSheet3 = PPreview->TabSheet3;  // 2 "Image Viewer"
  TImage*& MainIMG = PPreview->MainIMG;
  QLabel*& LError = PPreview->LError;
  QWidget*& TabHelp = PPreview->TabHelp;      // 3 "Viewer Help"
  QWidget*& TabOLE = PPreview->TabOLE;        // 4 "OLE Viewer"
  QTreeWidget*& LVProperty = PPreview->LVProperty;
  QLabel*& LOLEError = PPreview->LOLEError;
  QWidget*& TabHome = PPreview->TabHome;      // 6
  QWidget*& TabSheet4 = PPreview->TabSheet4;  // 7 "TabWord"
  QPlainTextEdit*& MContent = PPreview->MContent;
  QWidget*& TabSheet6 = PPreview->TabSheet6;  // 8 "TabExcel"
  TTabControl*& XTab = PPreview->XTab;
  QLabel*& LXlsError = PPreview->LXlsError;
  THexDump*& HexDump = PPreview->HexDump;
  std::unique_ptr<TTabruneImport>& SheetImport = PPreview->SheetImport;
  TTabruneGrid*& SheetGrid = PPreview->SheetGrid;

  QStatusBar* SBar = nullptr;
  QLabel* SBarPanels[3] = {nullptr, nullptr, nullptr};

  // ------------------------------------------------------------ state
  bool SourceIsImage = false;

  // ------------------------------------------------------------ life cycle
  void FormCreate();
  void FormDestroy();
  void StartupIdle();
  void NExitClick();
  void SaveSettings();
  // A plain notice: information icon, OK.
  void ShowMessageBox(const std::string& Text);

  // ------------------------------------------------------------ busy indicator and dialogs
  void BeginBusy(const std::string& Text);
  void SetBusyText(const std::string& Text);
  void EndBusy();
  // Lets the window repaint during a long run without taking user input.
  void PumpBusyEvents();
  // A recovery, image save or image load working through the found records:
  // while one runs, no command may start another or replace the records.
  class TLongRun {
  public:
    explicit TLongRun(TMainForm& Form) : FForm(Form) { ++FForm.FLongRuns; }
    ~TLongRun() { --FForm.FLongRuns; }
    TLongRun(const TLongRun&) = delete;
    TLongRun& operator=(const TLongRun&) = delete;

  private:
    TMainForm& FForm;
  };
  bool InLongRun() const { return FLongRuns > 0; }
  void SetSortBusy(bool On);
  void ShowRecoveryDone(const std::string& Text);
  void ShowRecoveryHelper();
  void About1Click();
  void QuillobardeHelp1Click();
  void QuillobardeSupport1Click();
  void QuillobardeWebsite1Click();
  void CheckQuillobardeUpdates1Click();

  // ------------------------------------------------------------ scan and folder tree
  // The New Scan command: the wizard, then a scan of its drive.
  void NewRecovery();
  // A scan of Task's drive: empties the lists and the tree, shows the status
  // window and starts the scan thread.
  void StartScan();
  // Replaces ScanThread by a new, suspended thread for Task, wired to the handlers below.
  void StartScanThread();
  // The scan thread's hand-off, on the main thread.
  void ScanFileFound(TFileRecord& Rec);
  void ScanStatus(const std::string& Text);
  // The scan thread ended (also the end of loading a file image): the tree
  // sorted and expanded with its root selected, the ranges built, the root's
  // files listed, and the count reported, followed by Note when there is one
  // (what the scan could not reach: a volume cut short).
  void ScanFinished(const std::string& Note = std::string());
  // The scan thread ended without reading the drive: Text (why) is shown
  // instead of a count, and nothing counts as scanned.
  void ScanFailed(const std::string& Text);
  void StopScan();
  // The TreeIndex for files of a folder; creates its node when needed.
  std::int32_t AddFolderNode(const PFoundFolder& Folder);
  void ResetFolderTree();
  void ClearFolderTree();
  // A file image becomes the found-file list, as after a scan.
  void LoadImageFile(const std::string& FileName);

  // ------------------------------------------------------------ the file list
  // Lists a folder's files; the result is their number.
  int ListFolder(std::int32_t FolderIndex);
  void AddListItem(PFileRecord Rec);
  void AssignFileIcons();
  // Lists the files whose name or folder holds Keyword (either case); the result is their number.
  int FindFiles(const std::string& Keyword, bool InName, bool InFolder);
  void QuickFind();
  // Rows of the list, their records and check marks (rows count from 0).
  int ListCount() const;
  PFileRecord ListRecord(int Row) const;
  bool IsRowChecked(int Row) const;
  void SetRowChecked(int Row, bool Checked);
  // The highlighted row, -1 when none.
  int SelectedRow() const;
  PFileRecord SelectedRecord() const;
  void SelectRow(int Row);
  // Number of checked rows and the sum of their sizes.
  void GetCheckedTotal(int& Count, std::uint64_t& Size) const;
  // Empties the list.
  void ClearFileList();
  // The second panel of the status bar.
  void SetStatusText(const std::string& Text);
  std::string StatusText() const;

  // ------------------------------------------------------------ commands
  void bRecoverClick();
  void NQR1Click();
  void Recoverwholefolder1Click();
  void BPreviewClick();
  void BHexClick();

  // ------------------------------------------------------------ preview (MainUnitPreview.cpp)
  // Shows one found file on the page of its kind, in the preview pane.
  void PreviewFile(const TFileRecord& Rec);
  // The preview kind of a file: Ext, or the extension of Name when Ext is empty.
  std::uint8_t GetPreviewKind(const std::string& Name, const std::string& Ext) const;
  // Fills the viewer of a kind from Stream (kinds read from a stream) or
  // from the file TempName (kinds that need a file); Name is the file's name.
  // The preview pane does it.
  void ShowPreview(std::uint8_t Kind, TStream* Stream, const std::string& Name, const std::string& TempName);
  // When the text or Word memo takes the focus, it goes back to the file list.
  void MTextEnter();
  void MContentEnter();
  void NSaveToImageClick();
  void NLoadFromImageClick();
  void BQuickFindClick();
  void SortbyName1Click(int Tag);
  void SetAllChecks(int Mode);  // 0 check all, 1 uncheck all, 2 invert
  void TVFilesClick();
  void TVFilesGetImageIndex();
  void LVFilesClick();
  void LVFilesColumnClick(int Column);
  void PopMenuLVFilesPopup();

  // ------------------------------------------------------------ recovery and file images
  // (MainUnitRecover.cpp, MainUnitImage.cpp)
  std::string ImageFileName;  // the file image loaded last
  QFileDialog* DImageFileSave = nullptr;
  QFileDialog* DImageFileLoad = nullptr;
  void RecoverFiles(bool CheckedOnly);
  // Recovers one record into a folder; true when the file was written.
  bool RecoverFile(const TFileRecord& Rec, const std::string& DestFolder);
  // Copies a found file's data into FileName; false when it was not
  // written whole, FSourceUnreadable then telling whether the data could
  // not be read from the volume.
  bool SaveFileFromDisk(const TFileRecord& Rec, const std::string& FileName, bool Silent);
  void RecoverFolder();
  void RecoverFolderNode(QTreeWidgetItem* Node, const std::string& DestBase, bool WithSubfolders);
  void RecoverNodeFiles(QTreeWidgetItem* Node, const std::string& Path);
  void RecoverRange(const std::string& Path, std::int32_t FolderIndex);
  void AddRecordToImage(const TFileRecord& Rec, TFileImage& Image);
  bool RecoverFromImage(const TFileRecord& Rec, const std::string& FileName);
  // The reader of the kept scan thread; none before the first scan.
  TXFileSystem* ScanFileSystem() const;

private:
  // The checked rows of the file list (position, record) and the one
  // highlighted record (none unless exactly one row is selected).
  std::vector<std::pair<int, PFileRecord>> CheckedRows() const;
  PFileRecord HighlightedRecord() const;
  // Opens FileName for a recovered file; asks for another name when it
  // cannot be created (unless Silent). None when nothing was created.
  std::unique_ptr<TFileStream> CreateTargetFile(const TFileRecord& Rec, const std::string& FileName, bool Silent);
  // The files that must never be written: the scanned volume and the loaded image.
  std::vector<std::string> ProtectedFiles() const;
  QFileDialog* ImageFileDialog(bool ForSave);
  // The text of the done dialog: Text, then the files that could not be written.
  std::string WithFailures(const std::string& Text) const;
  // The done text of a recovery or a save to an image: the files written,
  // then those that could not be.
  std::string DoneText(int Written) const;
  // The parts of a folder's own name, appended: as entered in FolderNames,
  // or as in the tree (ForTree, see FolderParts in MainUnit.cpp).
  void FolderParts(const TFoundFolder& Folder, std::vector<std::string>& Parts, bool ForTree) const;
  // The tree node a folder's parts lead to from the root, made with the
  // nodes on the way when missing; Created tells whether the last was made,
  // Depth gives its depth.
  TFolderNode* FolderTreeNode(const PFoundFolder& Folder, bool& Created, int& Depth);
  // The entry of a folder's parts in FolderNames, made with the entries on
  // the way when Make; none when there is none.
  TFolderNameList::TEntry* FolderEntry(const PFoundFolder& Folder, bool Make);
  friend class TRecoveryRun;
  std::string FRecoveryRoot;               // destination folder of the running recovery
  std::vector<std::string> FFailedFiles;   // targets of the running recovery that were not written
  bool FCreateCancelled = false;           // the user cancelled the rename of the last target
  std::string FLastWritten;                // the file the last target was created as
  bool FSourceUnreadable = false;          // the last SaveFileFromDisk failed reading the found file

private:
  void BuildMenus();
  void BuildToolBar();
  void BuildClientArea();
  void BuildStatusBar();
  void RouteCommands();
  void SetHourglass(bool On);
  // Shows the scan-first notice when nothing was scanned; true when there is something.
  bool CheckScanned();
  // Refuses, with a notice, a command that would read the volume while the scan reads it.
  bool CheckNotScanning();
  int FLongRuns = 0;
  // Selects a node without listing it.
  void SelectNode(TFolderNode* Node);
  // Shows a new node: its folders open, the tree scrolled to it soon after.
  void MakeVisible(TFolderNode* Node);
  // Puts FoundCount into the status window on the next turn of the event loop.
  void ShowFoundCount();

  bool FHourglass = false;
  bool FClosing = false;
  TFolderNode* FImageNode = nullptr;    // the node that shows the selected image
  bool FCountPending = false;           // ShowFoundCount has a label update on its way
  TFolderNode* FScrollTarget = nullptr; // the newest node, scrolled to on the next turn of the event loop
  QCollator FNodeCollator;
  QIcon FTreeImages[3];  // the folder tree's images 0 to 2
};

extern TMainForm* MainForm;
