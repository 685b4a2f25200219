// The preview pane: a page control with one page per viewer, and what
// fills the pages. It is handed a found file as a stream over it or as a
// temporary copy on disk; it never reads a volume itself.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabBar;
class QTabWidget;
class QTreeWidget;
class THexDump;
class TImage;
class TTabruneGrid;
class TTabruneImport;
class TXLSAdapter;

// Sets up a grid as the spreadsheet page shows workbooks: read-only, with
// the page's font and colours.
void SetUpSheetGrid(TTabruneGrid& Grid);

// A tab control: a row of tabs over one client area.
class TTabControl : public QWidget {
  Q_OBJECT

public:
  explicit TTabControl(QWidget* Parent = nullptr);
  QTabBar* Tabs = nullptr;
  QWidget* Client = nullptr;
};

class TPreviewPane : public QWidget {
  Q_OBJECT

public:
  // Builds the pages and their viewers and shows the home page; the
  // spreadsheet page stays without its components when they cannot be made.
  explicit TPreviewPane(QWidget* Parent = nullptr);
  ~TPreviewPane() override;

  // ------------------------------------------------------------ pages
  QTabWidget* PCView = nullptr;
  QWidget* TabSheet1 = nullptr;  // 0 "Hex Viewer"
  QWidget* PHexHome = nullptr;
  QWidget* PHex = nullptr;
  QPushButton* BHex = nullptr;
  QWidget* TabSheet2 = nullptr;  // 1 "Text Viewer"
  QPlainTextEdit* MText = nullptr;
  QWidget* TabSheet3 = nullptr;  // 2 "Image Viewer"
  QScrollArea* SBMain = nullptr;
  TImage* MainIMG = nullptr;
  QLabel* LError = nullptr;
  QWidget* TabHelp = nullptr;    // 3 "Viewer Help"
  QPlainTextEdit* MHelp = nullptr;
  QWidget* TabOLE = nullptr;     // 4 "OLE Viewer"
  QTreeWidget* LVProperty = nullptr;
  QLabel* LOLEError = nullptr;   // shown when a file's properties cannot be read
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
  QLabel* LXlsError = nullptr;     // shown when a spreadsheet cannot be read
  THexDump* HexDump = nullptr;     // on PHex
  // The spreadsheet preview's components: the workbook shown, the adapter
  // that opens files for it, and the grid (on XTab's client area).
  std::unique_ptr<TTabruneImport> SheetImport;
  std::unique_ptr<TXLSAdapter> SheetAdapter;
  TTabruneGrid* SheetGrid = nullptr;
  // True while the sheet tabs are filled: their changes are not sheet changes.
  bool SheetLoading = false;

  // Called when the text memo or the Word memo takes the focus.
  std::function<void()> OnMTextEnter;
  std::function<void()> OnMContentEnter;

  // Fills the viewer of a kind from Stream (kinds read from a stream) or
  // from the file TempName (kinds that need a file); Name is the file's name.
  void ShowPreview(std::uint8_t Kind, TStream* Stream, const std::string& Name, const std::string& TempName);
  // Makes the page that shows a kind the current one.
  void ShowKindPage(std::uint8_t Kind);

private:
  struct TKindView;
  // The page and the loader of a kind: the hex viewer's for a kind without
  // a viewer of its own.
  static const TKindView& ViewOf(std::uint8_t Kind);
  void BuildPreviewPages();
  // The pages' own wiring: the error labels, the memos' focus hooks.
  void WirePreviewPages();
  void CreateSheetComponents();
  void ShowHexPreview(TStream* Stream);
  void ShowTextPreview(TStream* Stream);
  void ShowWordPreview(const std::string& TempName);
  void ShowPropertyPreview(const std::string& TempName);
  void ShowPicturePreview(const std::string& TempName, const std::string& Name);
  void ShowGifPngPreview(TStream* Stream, const std::string& Name);
  void ShowSpreadsheetPreview(TStream* Stream, const std::string& Name);
  // The spreadsheet page's sheet tabs: another sheet chosen.
  void XTabChange(int Index);
};
