// The main window: folder tree, file list, preview pane, menus and tool
// bar; and the state that the rest of the application shares.
#pragma once

#include <QMainWindow>
#include <QTreeWidgetItem>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "FSCommon.h"
#include "SettingsUnit.h"
#include "WizardUnit.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QTabBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class THexDump;

inline constexpr const char* MainCaption = "Quillobarde v3.50 build 0201";

// The record of a folder-tree node that has files of its own.
struct TFolderNodeData {
  std::string Path;              // the folder path as the folder's first file carried it
  std::int32_t Level = 0;        // depth of the node, the root being 0
  std::int32_t FolderIndex = 0;  // running folder number, 0 for the root
};

// After a scan the files of one folder occupy FileList[FirstIndex..LastIndex].
struct TFolderRange {
  std::int32_t TreeIndex = 0;
  std::int32_t FirstIndex = 0;
  std::int32_t LastIndex = 0;
};

// A node of the folder tree; it owns its record, if it has one.
class TFolderNode : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  std::unique_ptr<TFolderNodeData> Data;
  int ImageIndex = 0;
};

// Folder paths compared without regard to case.
struct TNoCaseLess {
  bool operator()(const std::string& A, const std::string& B) const;
};
using TFolderNameList = std::map<std::string, TFolderNode*, TNoCaseLess>;

enum : std::uint8_t { ssNothing = 0, ssScanning = 1, ssScanned = 2 };

// ---------------------------------------------------------------- shared state

extern TTaskData Task;            // the last finished wizard's result
extern TConfigData Config;        // the settings as they are now
extern TConfigData SavedConfig;   // the settings as loaded
extern std::uint8_t ScanState;    // 0 nothing scanned, 1 scanning, 2 scanned or image loaded
extern std::unique_ptr<TThread> ScanThread;  // the current or last scan thread, kept for reading found files
extern std::int32_t FoundCount;   // files reported by the running scan
extern TFileList FileList;        // the found files
extern TFolderNameList FolderNames;
extern std::vector<TFolderRange> FolderRanges;
extern bool FolderRangesReady;
extern TFolderNode* RootNode;
extern std::int32_t FolderCounter;
extern std::string TempFolder;    // destination folder + "Temp/", for the preview's copies
extern std::string ProgramFolder; // the program file's folder, with its trailing separator
extern std::vector<std::string> FileTypeList;
extern bool YesToAll;
extern bool NoToAll;
extern std::string WebHost;       // host of the program's web pages

// Config and SavedConfig from the store; the engine gets the user's folders
// and the platform the "Drives" group.
void LoadSettings();

// A tab control: a row of tabs over one client area.
class TTabControl : public QWidget {
  Q_OBJECT

public:
  explicit TTabControl(QWidget* Parent = nullptr);
  QTabBar* Tabs = nullptr;
  QWidget* Client = nullptr;
};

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
  QTreeWidget* LVFiles = nullptr;
  QMenu* PopMenuLVFiles = nullptr;
  QAction* NQR1 = nullptr;
  QAction* NQR2 = nullptr;
  QAction* NNQR3 = nullptr;
  QAction* NQR4 = nullptr;

  QWidget* PPreview = nullptr;
  QTabWidget* PCView = nullptr;
  QWidget* TabSheet1 = nullptr;  // 0 "Hex Viewer"
  QWidget* PHexHome = nullptr;
  QWidget* PHex = nullptr;
  QPushButton* BHex = nullptr;
  QWidget* TabSheet2 = nullptr;  // 1 "Text Viewer"
  QPlainTextEdit* MText = nullptr;
  QWidget* TabSheet3 = nullptr;  // 2 "Image Viewer"
  QScrollArea* SBMain = nullptr;
  QLabel* MainIMG = nullptr;
  QLabel* LError = nullptr;
  QWidget* TabHelp = nullptr;    // 3 "Viewer Help"
  QPlainTextEdit* MHelp = nullptr;
  QWidget* TabOLE = nullptr;     // 4 "OLE Viewer"
  QTreeWidget* LVProperty = nullptr;
  QWidget* TabError = nullptr;   // 5
  QFrame* PError = nullptr;
  QWidget* TabHome = nullptr;    // 6
  QFrame* PPreviewHome = nullptr;
  QLabel* LPreviewLabel = nullptr;
  QLabel* LPFile = nullptr;
  QWidget* TabSheet4 = nullptr;  // 7 "TabWord"
  QPlainTextEdit* MContent = nullptr;
  QWidget* TabSheet6 = nullptr;  // 8 "TabExcel"
  TTabControl* XTab = nullptr;

  QStatusBar* SBar = nullptr;
  QLabel* SBarPanels[3] = {nullptr, nullptr, nullptr};

  // ------------------------------------------------------------ state
  bool SourceIsImage = false;
  THexDump* HexDump = nullptr;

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
  void SetSortBusy(bool On);
  void ShowRecoveryDone(const std::string& Text);
  void ShowRecoveryHelper();
  void About1Click();
  void QuillobardeHelp1Click();
  void QuillobardeSupport1Click();
  void QuillobardeWebsite1Click();
  void CheckQuillobardeUpdates1Click();

  // ------------------------------------------------------------ scan and folder tree
  void NewRecovery();
  void StopScan();
  void ResetFolderTree();
  void ClearFolderTree();

  // ------------------------------------------------------------ commands
  void bRecoverClick();
  void NQR1Click();
  void Recoverwholefolder1Click();
  void BPreviewClick();
  void BHexClick();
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

private:
  void BuildMenus();
  void BuildToolBar();
  void BuildClientArea();
  void BuildPreviewPages();
  void BuildStatusBar();
  void RouteCommands();
  void SetHourglass(bool On);
  // Shows the scan-first notice when nothing was scanned; true when there is something.
  bool CheckScanned();

  bool FHourglass = false;
};

extern TMainForm* MainForm;
