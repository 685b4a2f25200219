// Interim folder-tree building until the scan control lands: just enough for
// file images to load as a finished scan.
#include <QTreeWidget>

#include <algorithm>

#include "MainUnit.h"
#include "SysUtils.h"

// Adds one found file and files it under a tree node for its folder. Nodes are found or made one
// path component at a time below RootNode. For a scan, "C:\Docs\Work" skips "C:\" and walks "Docs"
// then "Work"; for an image, "Docs\Work" walks both parts.
void TMainForm::ScanFileFound(TFileRecord& Rec) {
  ++FoundCount;
  PFileRecord Copy = FileList.Add(Rec);
  TFolderNode* Node = RootNode;
  std::string Path = Rec.FolderPath;
  // A scan's paths begin with the drive; an image's keep their first component.
  std::size_t Pos = 0;
  if (!SourceIsImage) {
    Pos = Path.find('\\');
    // A scan path with no backslash, such as "C:", moves Pos to the end, so the file lands at the
    // root.
    Pos = Pos == std::string::npos ? Path.size() : Pos + 1;
  }
  bool Any = false;
  while (Pos < Path.size()) {
    std::size_t End = Path.find('\\', Pos);
    if (End == std::string::npos) End = Path.size();
    const QString Part = QString::fromStdString(Path.substr(Pos, End - Pos));
    Pos = End + 1;
    // Doubled or trailing backslashes give empty parts, which are skipped rather than made into
    // nameless nodes.
    if (Part.isEmpty()) continue;
    Any = true;
    TFolderNode* Child = nullptr;
    // Names are matched by exact, case-sensitive text in column 0. A new child is made only when
    // none matches.
    for (int i = 0; i < Node->childCount(); ++i)
      if (Node->child(i)->text(0) == Part) Child = static_cast<TFolderNode*>(Node->child(i));
    if (!Child) Child = new TFolderNode(Node, QStringList{Part});
    Node = Child;
  }
  if (!Any) {
    Copy->TreeIndex = 0;
    return;
  }
  // The first file of a folder gives its node the next FolderCounter value; later files in that
  // folder reuse it. Root files keep TreeIndex 0.
  if (!Node->Data) Node->Data = std::make_unique<TFolderNodeData>(TFolderNodeData{Rec.FolderPath, 0, ++FolderCounter});
  Copy->TreeIndex = static_cast<std::uint32_t>(Node->Data->FolderIndex);
}

// Groups the files by folder. The stable sort must come first, because each range assumes one
// contiguous run per TreeIndex, and stability keeps the order of discovery inside a folder. Sorted
// TreeIndex values 0,0,2,2,2 give the ranges {0,0,1} and {2,2,4}. An empty list gets the single
// range {-1,0,0}.
void TMainForm::ScanFinished() {
  auto& Items = FileList.Storage();
  std::stable_sort(Items.begin(), Items.end(), [](const auto& A, const auto& B) { return A->TreeIndex < B->TreeIndex; });
  FolderRanges.clear();
  for (int i = 0; i < FileList.Count(); ++i) {
    const auto T = static_cast<std::int32_t>(FileList[i]->TreeIndex);
    if (FolderRanges.empty() || FolderRanges.back().TreeIndex != T)
      FolderRanges.push_back({T, i, i});
    else
      FolderRanges.back().LastIndex = i;
  }
  if (FolderRanges.empty()) FolderRanges.push_back({-1, 0, 0});
  FolderRangesReady = true;
  TVFiles->expandAll();
  TVFiles->setCurrentItem(RootNode);
  ScanState = ssScanned;
  ShowRecoveryDone(Format("Scan completed. Total %d deleted files found.", FoundCount));
}
