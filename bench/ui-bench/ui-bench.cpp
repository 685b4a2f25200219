// ui-bench IMAGE [LETTER]
// ui-bench --scan-only RUNS IMAGE [LETTER]
//
// Offscreen, through the real forms:
//  1. the reader's own scan of IMAGE on the main thread, and the scan thread
//     with its hand-off waited on the queue, both without a window (what the
//     engine and the thread hand-off cost);
//  2. a scan through the main window, from the wizard's result to the done
//     message: the scan thread, the hand-off on the event loop, the folder
//     tree, the sort by folder, the ranges and the root's listing;
//  3. a folder of 50,000 made-up files: listing it, then each sort, each
//     followed by a repaint of the list; and Quick Find over 100,000 files.
// With --scan-only, only the scan through the main window, RUNS times, and
// the best of them. Times are wall-clock, in milliseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>

#include "WizardUnit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "AppHandlers.h"
#include "FSCommon.h"
#include "FileListModel.h"
#include "MainUnit.h"
#include "Quillobarde.h"
#include "RecoveryDoneUnit.h"
#include "ScanThreads.h"
#include "Settings.h"
#include "Volumes.h"
#include "xFATUnit.h"
#include "xNTFSUnit.h"

namespace {

double Ms(const QElapsedTimer& T) { return T.nsecsElapsed() / 1e6; }

// The reader alone, as a command-line scan runs it.
int EngineScan(char Letter, int FsType, double& Time) {
  int Count = 0;
  QElapsedTimer T;
  T.start();
  std::unique_ptr<TXFileSystem> FS;
  if (FsType == 2)
    FS = std::make_unique<TFATBase>();
  else
    FS = std::make_unique<TNTFSBase>();
  FS->DriveNumber = static_cast<std::uint8_t>(Letter - 'A' + 1);
  FS->OnFileFound = [&](TFileRecord&) { ++Count; };
  if (auto* N = dynamic_cast<TNTFSBase*>(FS.get())) {
    N->ReadBootSector();
    N->ScanMft();
  } else if (auto* F = dynamic_cast<TFATBase*>(FS.get())) {
    F->ReadDiskInfo();
    F->ScanFolder(F->DiskInfo.RootStart);
  }
  Time = Ms(T);
  return Count;
}

// The scan thread with its hand-off served by a plain wait on the queue, no
// event loop and no window: what a command-line scan does.
int ThreadScan(char Letter, int FsType, double& Time) {
  int Count = 0;
  bool Finished = false;
  RemoveMainThreadDispatcher();
  QElapsedTimer T;
  T.start();
  {
    std::unique_ptr<TBaseScanThread> Thread = CreateScanThread(static_cast<std::uint8_t>(FsType));
    Thread->DriveLetter = Letter;
    Thread->OnFileFound = [&](TFileRecord&) { ++Count; };
    Thread->OnTerminate = [&](TThread&) { Finished = true; };
    Thread->Resume();
    while (!Finished) TMainThreadQueue::Instance().WaitAndProcess(100);
  }
  Time = Ms(T);
  InstallMainThreadDispatcher();
  return Count;
}

// A scan through the main window, from the wizard's result to the done
// message; the message is closed again.
double ProgramScan(char Letter, int FsType, const std::string& DestFolder) {
  Task = TTaskData{};
  Task.DriveLetter = Letter;
  Task.DriveNumber = static_cast<std::uint8_t>(Letter - 'A' + 1);
  Task.FsType = static_cast<std::uint8_t>(FsType);
  Task.AllTypes = true;
  Task.DestFolder = DestFolder;
  QElapsedTimer T;
  T.start();
  MainForm->StartScan();
  // Blocks until events come, as the program's own loop does (a time limit would
  // make it poll, taking the CPU from the scan thread).
  while (!RecoveryDoneForm->isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return Ms(T);
}

void Paint() {
  MainForm->LVFiles->viewport()->repaint();
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  int ScanOnlyRuns = 0;
  int First = 1;
  if (argc > 2 && std::string(argv[1]) == "--scan-only") {
    ScanOnlyRuns = std::max(1, std::atoi(argv[2]));
    First = 3;
  }
  if (argc <= First) {
    std::fprintf(stderr, "usage: ui-bench [--scan-only RUNS] IMAGE [LETTER]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication App(argc, argv);
  const std::string Image = argv[First];
  const char Letter = argc > First + 1 ? argv[First + 1][0] : 'X';

  QTemporaryDir Work;
  platform::SetSettingsFileName(Work.filePath("Quillobarde.conf").toStdString());
  {
    FILE* F = std::fopen(Work.filePath("Quillobarde.conf").toLocal8Bit().constData(), "w");
    std::fputs("[General]\nWizardOnStartup=NO\nHelperOnDone=NO\n", F);
    std::fclose(F);
  }
  InstallMainThreadDispatcher();
  platform::MapDrive(Letter, Image);
  CreateForms();
  MainForm->resize(1280, 900);
  MainForm->show();
  QCoreApplication::processEvents();

  const int FsType = CheckDiskFileSystem(static_cast<std::uint8_t>(Letter - 'A' + 1));
  if (ScanOnlyRuns > 0) {
    double Best = 0;
    for (int i = 0; i < ScanOnlyRuns; ++i) {
      const double Time = ProgramScan(Letter, FsType, Work.path().toStdString() + "/");
      std::printf("scan through the program: %d files, %.0f ms\n", FoundCount, Time);
      RecoveryDoneForm->hide();
      if (i == 0 || Time < Best) Best = Time;
    }
    std::printf("best scan through the program: %d files, %.1f ms\n", FoundCount, Best);
    DestroyForms();
    RemoveMainThreadDispatcher();
    platform::UnmapDrive(Letter);
    return 0;
  }
  double EngineTime = 0;
  EngineScan(Letter, FsType, EngineTime);  // warms the page cache
  const int EngineCount = EngineScan(Letter, FsType, EngineTime);
  std::printf("engine scan (main thread, no window): %d files, %.0f ms\n", EngineCount, EngineTime);
  double ThreadTime = 0;
  const int ThreadCount = ThreadScan(Letter, FsType, ThreadTime);
  std::printf("scan thread, hand-off waited on the queue (no window): %d files, %.0f ms\n", ThreadCount, ThreadTime);

  // The wizard's result, then the scan to the done message.
  const double ScanTime = ProgramScan(Letter, FsType, Work.path().toStdString() + "/");
  QElapsedTimer T;
  T.start();
  std::printf("scan through the program: %d files, %.0f ms (%.2f x the threaded scan)\n", FoundCount, ScanTime,
              ScanTime / ThreadTime);
  std::printf("  done message: %s\n", RecoveryDoneForm->LMessage->text().toUtf8().constData());
  // UI_BENCH_SHOTS=DIR: pictures of the main window after the scan and of the wizard's pages.
  if (const QByteArray Shots = qgetenv("UI_BENCH_SHOTS"); !Shots.isEmpty()) {
    MainForm->grab().save(QString::fromLocal8Bit(Shots) + "/main.png");
    WizardForm->FillDriveList();
    WizardForm->show();
    for (QWidget* Page : {WizardForm->TabStep1, WizardForm->TabStep2, WizardForm->TabStep3}) {
      WizardForm->ShowPage(Page);
      QCoreApplication::processEvents();
      WizardForm->grab().save(QString::fromLocal8Bit(Shots) + "/" + Page->objectName() + ".png");
    }
    WizardForm->hide();
  }
  RecoveryDoneForm->hide();

  // 100,000 made-up files, 50,000 of them in one folder.
  MainForm->ClearFileList();
  FileList.Clear();
  Task.DriveLetter = 'C';
  MainForm->ResetFolderTree();
  std::mt19937 Random(7);
  const char* Exts[] = {".txt", ".doc", ".jpg", ".xls", ".bin", ".png", ""};
  T.restart();
  // The folders as a scan makes them: once each, shared by their files.
  TFolderPaths Folders;
  for (int i = 0; i < 100000; ++i) {
    TFileRecord R;
    R.FileName = "file" + std::to_string(Random() % 1000000) + Exts[Random() % 7];
    R.FileSize = Random() % 10000000;
    R.Modified = 36000 + (Random() % 10000000) / 1000.0;
    R.Condition = static_cast<std::uint8_t>(Random() % 2);
    R.Folder = Folders.Get(i % 2 ? "C:\\Big\\" : "C:\\Other\\Sub" + std::to_string(i % 500) + "\\");
    PFileRecord Copy = FileList.Add(R);
    Copy->TreeIndex = static_cast<std::uint32_t>(MainForm->AddFolderNode(R.Folder));
  }
  std::printf("100,000 files into the list and the tree: %.0f ms\n", Ms(T));
  T.restart();
  BuildFolderRanges();
  std::printf("folder ranges: %.0f ms\n", Ms(T));
  const std::int32_t Big = MainForm->AddFolderNode(Folders.Get("C:\\Big\\"));
  T.restart();
  const int Listed = MainForm->ListFolder(Big);
  Paint();
  std::printf("listing a folder of %d files: %.0f ms\n", Listed, Ms(T));
  const char* Sorts[] = {"Name", "Size", "Type", "Date", "Condition", "Folder", "Default"};
  for (int Tag = 0; Tag < 7; ++Tag) {
    T.restart();
    MainForm->SortbyName1Click(Tag);
    Paint();
    std::printf("sort by %s: %.0f ms\n", Sorts[Tag], Ms(T));
  }
  T.restart();
  const int Found = MainForm->FindFiles("file12", true, true);
  Paint();
  std::printf("quick find over 100,000 files: %d found, %.0f ms\n", Found, Ms(T));
  T.restart();
  MainForm->SetAllChecks(0);
  Paint();
  std::printf("check all: %.0f ms\n", Ms(T));

  // Many folders: 100,000 files in 50,000 folders under 100 parents.
  MainForm->ClearFileList();
  FileList.Clear();
  MainForm->ResetFolderTree();
  T.restart();
  for (int i = 0; i < 100000; ++i) {
    TFileRecord R;
    R.FileName = "f" + std::to_string(i) + ".txt";
    R.Folder = Folders.Get("C:\\D" + std::to_string(i % 100) + "\\F" + std::to_string((i * 7919) % 50000) + "\\");
    PFileRecord Copy = FileList.Add(R);
    Copy->TreeIndex = static_cast<std::uint32_t>(MainForm->AddFolderNode(R.Folder));
  }
  QCoreApplication::processEvents();
  std::printf("100,000 files in 50,000 folders into the tree: %.0f ms (%d numbered folders)\n", Ms(T),
              FolderCounter);
  T.restart();
  MainForm->TVFiles->expandAll();
  BuildFolderRanges();
  MainForm->TVFiles->viewport()->repaint();
  QCoreApplication::processEvents();
  std::printf("  expanded, ranges built and painted: %.0f ms\n", Ms(T));

  DestroyForms();
  RemoveMainThreadDispatcher();
  platform::UnmapDrive(Letter);
  return 0;
}
