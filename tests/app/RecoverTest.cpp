// Recovery of found files and folders, and the file-image commands, driven
// through the real forms offscreen: files are scanned from the fixture
// volumes and compared with what the fixture scripts wrote.
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>

#include "AppTestSupport.h"
#include "AppHandlers.h"
#include "FileImageUnit.h"
#include "MainUnit.h"
#include "QuickStatusUnit.h"
#include "RecoverFolderUnit.h"
#include "RecoveryDoneUnit.h"
#include "SelFolderUnit.h"
#include "StatusUnit.h"
#include "TestSupport.h"
#include "WizardUnit.h"
#include "Volumes.h"
#include "xdiskio.h"

// Shown by QCOMPARE when values differ.
namespace std {
// QCOMPARE finds these overloads through argument-dependent lookup on std types and prints strings
// quoted, so a difference in leading or trailing spaces can be seen; QTest frees the qstrdup copy
// with delete[].
inline char* toString(const std::string& S) { return qstrdup(("\"" + S + "\"").c_str()); }
// Each element is printed in brackets, in the set's sorted order. For {"a", "b/"} this prints "[a]
// [b/] ", so two trees that differ can be compared line by line.
inline char* toString(const std::set<std::string>& S) {
  std::string T;
  for (const auto& E : S) T += "[" + E + "] ";
  return qstrdup(T.c_str());
}
}  // namespace std

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// Drive letter that each scanned fixture image is mapped to; Scan turns it into the 1-based drive
// number 'K' - 'A' + 1 = 11.
constexpr char Letter = 'K';
// Each of these texts is used as a prefix: TAnswers matches a request whose text starts with it.
const char* const ScanFirst =
    "Sorry, you need to scan your drive for deleted files first. Click [New Scan] to get started";
// The real message goes on past this sentence, so the tests match only its start.
const char* const SameDiskWarning = "Warning: Recovering to the same disk may cause permanent data loss.";
// Only the first word is kept, so one queue answers each "File <path> exists!..." question,
// whatever the path.
const char* const OverwriteQuestion = "File ";

// Answers questions by the beginning of their text; a question without a
// queued answer gets its default button. Every request is kept.
class TAnswers {
public:
  // Installing in the constructor and restoring in the destructor ties the answers to the object's
  // scope; the previous handlers are kept so that nesting or later tests get their own back.
  TAnswers() {
    // Every message is recorded before it is answered, so Count and Texts also see questions that
    // fell back to the default button.
    FOld = SetMessageHandler([this](const TMessageRequest& R) {
      Requests.push_back(R);
      // FQueues is a std::map, so prefixes are tried in sorted key order. A prefix whose queue is
      // empty is passed over, and the next matching prefix may answer instead.
      for (auto& [Prefix, Queue] : FQueues)
        if (R.Text.rfind(Prefix, 0) == 0 && !Queue.empty()) {
          const int A = Queue.front();
          Queue.pop_front();
          return A;
        }
      // With no queued answer the dialog behaves as if the user pressed its default button, which
      // keeps a test going through warnings it does not care about.
      return ModalResultOf(R.DefaultButton);
    });
    // Input requests are recorded even when unanswered; tests check the caption, prompt and
    // offered value through Inputs.
    FOldInput = SetInputHandler([this](TInputRequest& R) {
      Inputs.push_back(R);
      // Returning false without setting Value reports the input box as cancelled.
      if (InputAnswers.empty()) return false;
      R.Value = InputAnswers.front();
      InputAnswers.pop_front();
      return true;
    });
  }
  // Restoring both handlers here means a TAnswers must not outlive a handler it captured, and a
  // later SetMessageHandler made while it lives is overwritten on destruction.
  ~TAnswers() {
    SetMessageHandler(FOld);
    SetInputHandler(FOldInput);
  }
  // Answers queue per prefix and are used first in, first out, one per matching question.
  void Answer(const std::string& Prefix, int Result) { FQueues[Prefix].push_back(Result); }
  // Starts-with count: rfind with position 0 can only match at the start. For example, Count("File
  // ") counts every overwrite question, whatever its path.
  int Count(const std::string& Prefix) const {
    int N = 0;
    for (const auto& R : Requests) N += R.Text.rfind(Prefix, 0) == 0;
    return N;
  }
  // The full texts in the order they were asked, used to check exact refusal sequences.
  std::vector<std::string> Texts() const {
    std::vector<std::string> T;
    for (const auto& R : Requests) T.push_back(R.Text);
    return T;
  }
  // Public so a test can clear it between commands and look at a single run.
  std::vector<TMessageRequest> Requests;
  std::vector<TInputRequest> Inputs;
  std::deque<std::string> InputAnswers;  // none left: the rename is cancelled

private:
  // Remaining answers per prefix; a queue left over after one command is used by the next command
  // that asks.
  std::map<std::string, std::deque<int>> FQueues;
  TMessageHandler FOld;
  TInputHandler FOldInput;
};

// Reads the bytes unchanged in binary mode, so recovered data compares byte for byte with what was
// written.
std::string ReadText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Parent folders are created first, so tests can plant a file deep in a destination that does not
// exist yet.
void WriteText(const std::string& Path, const std::string& Text) {
  fs::create_directories(fs::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary) << Text;
}

// St starts zeroed, so a path that cannot be stat'ed yields 0 and fails any later time comparison.
std::int64_t MTimeOf(const std::string& Path) {
  struct stat St {};
  ::stat(Path.c_str(), &St);
  return St.st_mtime;
}

// The name a recovered record is written under.
std::string TargetName(const TFileRecord& R) {
  // The long name is used unless it is empty or only whitespace; the name chosen is then passed
  // through SafeFileName, as the program does for the file it writes.
  return SafeFileName(Trim(R.LongName).empty() ? R.FileName : R.LongName);
}

// Takes its argument by value so UpperCase can work on a copy.
std::string UpperAscii(std::string S) { return UpperCase(S); }

// The manifest line of a found record: same folder, and the same name or,
// for a FAT short name, the name with "?" in place of its first character.
const qbtest::TManifestEntry* ManifestFor(const std::vector<qbtest::TManifestEntry>& Manifest, const TFileRecord& R) {
  // The drive prefix is dropped so the folder compares with the manifest's: "K:\Docs\" becomes
  // "\Docs\", and a path without ':' is kept whole.
  const std::size_t Colon = R.FolderPath().find(':');
  const std::string Folder = Colon == std::string::npos ? R.FolderPath() : R.FolderPath().substr(Colon + 1);
  const std::string Name = GetDisplayName(R);
  for (const auto& E : Manifest) {
    if (E.State != "deleted" || E.Folder != Folder) continue;
    // An exact name match needs only the folder and the state "deleted".
    if (E.Name == Name) return &E;
    // A found short name whose first character is lost starts with '?'. It matches on the rest of
    // the name, compared case-insensitively, and also on the size, since many names share the same
    // tail.
    if (!Name.empty() && Name[0] == '?') {
      // Skips the UTF-8 continuation bytes (10xxxxxx) of the first character. For "Éte.txt", É is
      // two bytes, so First becomes 2 and "te.txt" is compared with the found name after its '?'.
      std::size_t First = 1;
      while (First < E.Name.size() && (static_cast<unsigned char>(E.Name[First]) & 0xC0) == 0x80) ++First;
      // The size check tells apart names like "Apple.txt" and "Maple.txt" that look alike once
      // their first character is gone.
      if (UpperAscii(E.Name.substr(First)) == UpperAscii(Name.substr(1)) && E.Size == R.FileSize) return &E;
    }
  }
  // nullptr means the record has no deleted manifest entry; callers either drop such rows or
  // dereference it only for rows they know are listed.
  return nullptr;
}

// Every file recovered into Folder equals its manifest content and carries the found date.
void ExpectRecovered(const std::string& Folder, const TFileRecord& R, const qbtest::TManifestEntry& E) {
  // The file is looked up under the name the program would have chosen, not under the manifest
  // name.
  const std::string Path = Folder + "/" + TargetName(R);
  // symlink_status is used so that a symbolic link at the path does not pass as a regular file.
  QVERIFY2(fs::is_regular_file(fs::symlink_status(Path)), Path.c_str());
  // Content is compared only for entries not noted "overwritten", since their clusters were reused
  // after deletion and the data cannot match.
  if (!qbtest::HasNote(E, "overwritten")) QCOMPARE(qbtest::Sha256OfFile(Path), E.Sha256);
  // Both checks rely on TZ=UTC, set in init: the time must equal the found record's date and the
  // date the fixture script stored.
  QCOMPARE(MTimeOf(Path), DateTimeToUnixLocal(R.Modified));
  QCOMPARE(MTimeOf(Path), E.MTime);
}

// Appends a record with Text as its data to an image being written.
void AddEntry(TFileImage& Writer, TFileRecord R, const std::string& Text) {
  // R is a copy, so setting FileSize here leaves the caller's record unchanged; the size always
  // equals the data written.
  TMemoryStream Data;
  Data.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  R.FileSize = Text.size();
  Writer.AddFile(RecordToImageEntry(R), Data);
}

// Every path below Root, as "relative path" (folders end in "/"); links are not followed.
std::set<std::string> TreeBelow(const std::string& Root) {
  // Each path is relative to Root. Folders end in "/" and symbolic links in "@", and a set makes
  // the result independent of directory order.
  std::set<std::string> Result;
  // recursive_directory_iterator does not follow directory links by default, so nothing behind a
  // planted link is listed; it throws if Root does not exist.
  for (const auto& Entry : fs::recursive_directory_iterator(Root)) {
    std::string Rel = Entry.path().lexically_relative(Root).string();
    // Links are tested first because is_directory follows the link, which would mark a link to a
    // folder as a folder.
    if (Entry.is_symlink())
      Rel += "@";
    else if (Entry.is_directory())
      Rel += "/";
    Result.insert(Rel);
  }
  return Result;
}

}  // namespace

// Each test slot runs on fresh forms and a fresh temporary folder from init. Scan or LoadImageFile
// fills the global FileList, ShowRows puts records in the list, and a TModalWatcher from Watch
// fills the dialog a command opens while the command runs.
class TRecoverTest : public TFormsTest {
  Q_OBJECT

  std::unique_ptr<qbtest::TTempDir> Dir;
  std::string Image;
  std::vector<qbtest::TManifestEntry> Manifest;

  // Paths below the per-test temporary folder, which cleanup removes.
  std::string DirPath(const std::string& Name) { return Dir->File(Name); }

  // The settings must be stored before CreateForms so the wizard does not open at start-up and no
  // helper appears after a recovery.
  void CreateQuietForms() {
    Store->Write("[General]\nWizardOnStartup=NO\nHelperOnDone=NO\n");
    CreateForms();
  }

  // A finished scan of a fixture volume mapped to K:, as the wizard's Finish starts it.
  void Scan(const std::string& Fixture) {
    // The image is unpacked into the test's temporary folder, so it lies on the same disk as every
    // destination; this is why the same-disk warning appears.
    Image = qbtest::UnpackFixture(Fixture, Dir->Path());
    QVERIFY(!Image.empty());
    Manifest = qbtest::ReadManifest(Fixture);
    platform::MapDrive(Letter, Image);
    // Task is reset first so that nothing set by an earlier test survives into this scan.
    Task = TTaskData{};
    Task.DriveLetter = Letter;
    Task.DriveNumber = Letter - 'A' + 1;
    // The file system type is read from the mapped drive, so the same code scans FAT and NTFS
    // fixtures.
    Task.FsType = static_cast<std::uint8_t>(CheckDiskFileSystem(Task.DriveNumber));
    Task.AllTypes = true;
    Task.DestFolder = DirPath("wizard-dest/");
    MainForm->StartScan();
    // Waits up to 120 seconds for the background scan; hiding the done form afterwards lets
    // DoneText read only what the next command shows.
    QTRY_VERIFY_WITH_TIMEOUT(ScanState == ssScanned, 120000);
    RecoveryDoneForm->hide();
    QVERIFY(FileList.Count() > 0);
  }

  // The found files (no folders) of the listed folders ("\" the root), in FileList order.
  std::vector<PFileRecord> FilesIn(const std::set<std::string>& Folders = {}) {
    // Returns pointers into FileList, which stay valid only until the list is cleared or reloaded.
    std::vector<PFileRecord> Result;
    for (int i = 0; i < FileList.Count(); ++i) {
      PFileRecord R = FileList[i];
      // find(':') + 1 is 0 when there is no colon, because npos + 1 wraps to 0, so such a path is
      // used whole; std::min keeps substr inside the string.
      const std::string Folder = R->FolderPath().substr(std::min(R->FolderPath().size(), R->FolderPath().find(':') + 1));
      // An empty Folders set means every folder.
      if (!R->IsDirectory && (Folders.empty() || Folders.count(Folder))) Result.push_back(R);
    }
    return Result;
  }

  // Lists records as rows of the file list, unchecked.
  void ShowRows(const std::vector<PFileRecord>& Records) {
    // Row numbers used by CheckRow and SelectRow are positions in Records.
    MainForm->ClearFileList();
    for (PFileRecord R : Records) MainForm->AddListItem(R);
  }
  // Row indices refer to the current ShowRows order.
  void CheckRow(int Row) { MainForm->SetRowChecked(Row, true); }
  // The tests use argument 0 to check every row, and argument 1 before checking a single row.
  void CheckAll() { MainForm->SetAllChecks(0); }
  void SelectRow(int Row) { MainForm->SelectRow(Row); }
  // An empty list returns RootNode itself. Each step matches a child's first-column text, and any
  // step without a match gives nullptr.
  QTreeWidgetItem* FolderNode(const QStringList& Texts) {
    QTreeWidgetItem* Node = RootNode;
    for (const QString& T : Texts) {
      QTreeWidgetItem* Next = nullptr;
      // There is no break, so if two children share a text the last one is taken.
      for (int i = 0; i < Node->childCount(); ++i)
        if (Node->child(i)->text(0) == T) Next = Node->child(i);
      if (!Next) return nullptr;
      Node = Next;
    }
    return Node;
  }
  void SelectFolder(QTreeWidgetItem* Node) { MainForm->TVFiles->setCurrentItem(Node); }

  // The done form's label still holds its last text when the form is hidden, so this can read the
  // result of the most recent command.
  std::string DoneText() const { return RecoveryDoneForm->LMessage->text().toStdString(); }

  // Fills the dialogs that a command opens: the destination of a file
  // recovery or of a folder recovery, and the file of an image command.
  struct TDialogs {
    // Designated initializers such as {.Dest = ...} leave the other fields at these defaults, so
    // SubFolders is off unless a test asks for it.
    QString Dest = {};
    bool SubFolders = false;
    QString ImageFile = {};
    bool Cancel = false;
  };
  // D is captured by value because the watcher outlives this call. A caller keeps the returned
  // watcher alive across the command so that the modal dialogs opened during it are filled in.
  std::unique_ptr<TModalWatcher> Watch(const TDialogs& D) {
    return std::make_unique<TModalWatcher>([D](QWidget* W) {
      // With Cancel set, the dialog is left untouched; the refusal test then checks that no
      // message follows.
      if (D.Cancel) return;
      if (W == SelFolderForm) {
        SelFolderForm->EDir->setText(D.Dest);
        SelFolderForm->BOK->click();
      } else if (auto* F = qobject_cast<TRecoverFolderForm*>(W)) {
        F->EDir->setText(D.Dest);
        F->CSubFolder->setChecked(D.SubFolders);
        F->BRecover->click();
      } else if (auto* Files = qobject_cast<QFileDialog*>(W)) {
        Files->selectFile(D.ImageFile);
        // accept is invoked through the meta-object system so the dialog closes as if its accept
        // button had been pressed.
        QMetaObject::invokeMethod(Files, "accept");
      }
    });
  }

  // Saves the given records, all checked, into a file image.
  void SaveRowsToImage(const std::string& File) {
    // The watcher is destroyed when this function returns, after trigger has come back from the
    // whole save.
    auto W = Watch({.ImageFile = QString::fromStdString(File)});
    MainForm->NSaveToImage->trigger();
  }

private slots:
  // TZ=UTC makes local times equal Unix times, so the modification-time checks compare against
  // plain numbers such as 1234567890.
  void init() {
    TFormsTest::init();
    // Must come before tzset, which reads TZ.
    setenv("TZ", "UTC", 1);
    tzset();
    Dir = std::make_unique<qbtest::TTempDir>();
    // Installed before the forms are created, so work posted from the scan thread runs on the
    // test's main thread.
    InstallMainThreadDispatcher();
    CreateQuietForms();
  }
  void cleanup() {
    // The forms are torn down before the scan thread and the records are released.
    TFormsTest::cleanup();
    RemoveMainThreadDispatcher();
    // The scan thread is reset before FileList is cleared, so no scan can touch records being
    // freed.
    ScanThread.reset();
    FileList.Clear();
    // The drive is unmapped before Dir is reset, because the mapped image file lives inside Dir.
    platform::UnmapDrive(Letter);
    Dir.reset();
  }

  // ------------------------------------------------------------ file recovery

  void recoversCheckedAndHighlightedFilesOfEveryFixture_data() {
    // One row per fixture volume, covering both FAT and NTFS.
    QTest::addColumn<QString>("Fixture");
    for (const char* F : {"basic-fat12", "basic-ntfs", "fat12-deleted", "fat16-deleted", "fat32-many", "ntfs-deleted",
                          "ntfs-small"})
      QTest::newRow(F) << QString(F);
  }
  // Row 0 is left unchecked and recovered later by highlighting it, while rows 1 and up go through
  // the checked-files path.
  void recoversCheckedAndHighlightedFilesOfEveryFixture() {
    QFETCH(QString, Fixture);
    Scan(Fixture.toStdString());
    // The many-file volume: the named folders are enough.
    std::vector<PFileRecord> Rows =
        Fixture == "fat32-many" ? FilesIn({"\\", "\\Docs\\", "\\Work\\Trip\\"}) : FilesIn();
    // Only records that the manifest knows as deleted files are used, so each can be checked
    // against its hash and date.
    std::erase_if(Rows, [&](PFileRecord R) { return ManifestFor(Manifest, *R) == nullptr; });
    QVERIFY(Rows.size() >= 1);
    ShowRows(Rows);
    // Checking starts at row 1, so row 0 stays out of the checked recovery.
    for (int i = 1; i < static_cast<int>(Rows.size()); ++i) CheckRow(i);

    TAnswers Answers;
    const std::string Checked = DirPath("checked"), Highlighted = DirPath("highlighted");
    fs::create_directories(Checked);
    fs::create_directories(Highlighted);
    // With a single row nothing would be checked, so the checked run is skipped.
    if (Rows.size() > 1) {
      auto W = Watch({.Dest = QString::fromStdString(Checked)});
      MainForm->bRecover->click();
      // For 4 rows, N is 3 and the text is "Total 3 files were successfully recovered"; for 2
      // rows, N is 1 and the singular form is expected.
      const int N = static_cast<int>(Rows.size()) - 1;
      QCOMPARE(DoneText(), Format(N == 1 ? "Total %d file was successfully recovered"
                                         : "Total %d files were successfully recovered",
                                  N));
      for (std::size_t i = 1; i < Rows.size(); ++i) ExpectRecovered(Checked, *Rows[i], *ManifestFor(Manifest, *Rows[i]));
      // Only N entries in the folder means nothing was written but the checked files.
      QCOMPARE(int(TreeBelow(Checked).size()), N);
    }
    SelectRow(0);
    {
      auto W = Watch({.Dest = QString::fromStdString(Highlighted)});
      MainForm->RecoverHighlightedFile1->trigger();
    }
    QCOMPARE(DoneText(), std::string("Total 1 file was successfully recovered"));
    ExpectRecovered(Highlighted, *Rows[0], *ManifestFor(Manifest, *Rows[0]));
    QCOMPARE(int(TreeBelow(Highlighted).size()), 1);
    // Each run asked about the same disk (the image lies beside the destination).
    QCOMPARE(Answers.Count(SameDiskWarning), Rows.size() > 1 ? 2 : 1);
    QCOMPARE(Answers.Count(OverwriteQuestion), 0);
  }

  // Questions is how many overwrite questions appear: a "to All" answer covers the second existing
  // file, so only one question is asked.
  void overwriteAnswers_data() {
    QTest::addColumn<QList<int>>("Answers");
    QTest::addColumn<int>("Questions");
    QTest::addColumn<bool>("FirstReplaced");
    QTest::addColumn<bool>("LastReplaced");
    // Row order is Holiday letter (exists), Résumé (new), long name (exists), so the first and
    // last answers decide the two existing files.
    QTest::newRow("Yes, No") << QList<int>{mrYes, mrNo} << 2 << true << false;
    QTest::newRow("No, Yes") << QList<int>{mrNo, mrYes} << 2 << false << true;
    QTest::newRow("No to All") << QList<int>{mrNoToAll} << 1 << false << false;
    QTest::newRow("Yes to All") << QList<int>{mrYesToAll} << 1 << true << true;
  }
  void overwriteAnswers() {
    QFETCH(QList<int>, Answers);
    QFETCH(int, Questions);
    QFETCH(bool, FirstReplaced);
    QFETCH(bool, LastReplaced);
    Scan("fat12-deleted");
    std::vector<PFileRecord> Rows;
    // The outer loop fixes the row order by name, whatever order FileList holds them in.
    for (const char* Name : {"Holiday letter.txt", "Résumé 2021.doc", "A rather long file name for the test.txt"})
      for (PFileRecord R : FilesIn({"\\"}))
        if (GetDisplayName(*R) == Name) Rows.push_back(R);
    QCOMPARE(Rows.size(), std::size_t(3));
    ShowRows(Rows);
    CheckAll();
    const std::string Dest = DirPath("dest");
    WriteText(Dest + "/Holiday letter.txt", "old");
    WriteText(Dest + "/A rather long file name for the test.txt", "old");

    TAnswers A;
    for (int Answer : Answers) A.Answer(OverwriteQuestion, Answer);
    auto W = Watch({.Dest = QString::fromStdString(Dest)});
    MainForm->bRecover->click();
    QCOMPARE(A.Count(OverwriteQuestion), Questions);
    // Found by the literal "File " prefix; it must exist, since Questions is at least 1 in every
    // row.
    const auto& First = *std::find_if(A.Requests.begin(), A.Requests.end(),
                                      [](const TMessageRequest& R) { return R.Text.rfind("File ", 0) == 0; });
    QCOMPARE(First.Text, "File " + Dest + "/Holiday letter.txt exists! Do you want to overwrite it?");
    QCOMPARE(First.Type, mtConfirmation);
    QCOMPARE(First.Buttons, TMsgDlgButtons(mbYes | mbNo | mbNoToAll | mbYesToAll));
    // A file left as "old" was kept; anything else was replaced.
    QCOMPARE(ReadText(Dest + "/Holiday letter.txt") != "old", FirstReplaced);
    QCOMPARE(ReadText(Dest + "/A rather long file name for the test.txt") != "old", LastReplaced);
    ExpectRecovered(Dest, *Rows[1], *ManifestFor(Manifest, *Rows[1]));  // did not exist: written
    if (FirstReplaced) ExpectRecovered(Dest, *Rows[0], *ManifestFor(Manifest, *Rows[0]));
    // Only files written count: a file kept by "No" or "No to All" is neither
    // counted nor listed as failed.
    const int Written = 1 + FirstReplaced + LastReplaced;
    // For "No, Yes": 1 + 0 + 1 = 2, so the plural text "Total 2 files were successfully recovered"
    // is expected.
    QCOMPARE(DoneText(), Format(Written == 1 ? "Total %d file was successfully recovered"
                                             : "Total %d files were successfully recovered",
                                Written));
  }

  void noCommandStartsWhileARecoveryRuns() {
    // A new scan or an image load started while the recovery works through
    // the found records would free them under it.
    Scan("fat12-deleted");
    // Every root file is checked; Holiday letter is pre-written so the overwrite question fires
    // while the recovery is running.
    ShowRows(FilesIn({"\\"}));
    CheckAll();
    const std::string Dest = DirPath("dest");
    WriteText(Dest + "/Holiday letter.txt", "old");
    TAnswers A;
    bool Tried = false;
    // Passing nullptr returns the handler installed by A, which is then chained for every question
    // other than the first overwrite.
    TMessageHandler Answer = SetMessageHandler(nullptr);
    // On the first overwrite question this tries a new recovery, an image load and a second
    // recovery, then answers Yes so the running recovery goes on.
    SetMessageHandler([&](const TMessageRequest& R) {
      if (R.Text.rfind(OverwriteQuestion, 0) == 0 && !Tried) {
        Tried = true;
        MainForm->NewRecovery();
        MainForm->LoadImageFile(DirPath("none") + "/x.kvz");
        MainForm->bRecover->click();
        return int(mrYes);
      }
      return Answer(R);
    });
    auto W = Watch({.Dest = QString::fromStdString(Dest)});
    const int Rows = MainForm->ListCount();
    MainForm->bRecover->click();
    // Restored before A is destroyed, so A puts back the handler that was there before it.
    SetMessageHandler(Answer);
    QVERIFY(Tried);
    // The wizard is what a new recovery opens; its absence shows that NewRecovery was refused.
    QVERIFY(!W->Seen.contains("WizardForm"));
    // The row count is unchanged, so the image load did not replace the list.
    QCOMPARE(MainForm->ListCount(), Rows);
    // The total equals all rows, so the interrupted recovery finished every file; the plural form
    // assumes more than one root file.
    QCOMPARE(DoneText(), "Total " + std::to_string(Rows) + " files were successfully recovered");
  }

  void refusalsBeforeAnythingIsWritten() {
    TAnswers A;
    // Nothing scanned yet.
    MainForm->bRecover->click();
    // With ScanState not yet finished, all three commands give the same "scan first" refusal.
    MainForm->NQR1->trigger();
    MainForm->Recoverwholefolder1->trigger();
    QCOMPARE(A.Texts(), std::vector<std::string>(3, ScanFirst));

    Scan("fat12-deleted");
    std::vector<PFileRecord> Rows = FilesIn({"\\"});
    ShowRows(Rows);
    const std::string Dest = DirPath("dest");
    fs::create_directories(Dest);
    // Each run starts from a cleared request list, so the returned texts belong to that run alone.
    auto Run = [&](const std::string& Target) {
      A.Requests.clear();
      auto W = Watch({.Dest = QString::fromStdString(Target)});
      MainForm->bRecover->click();
      return A.Texts();
    };
    // No row checked.
    QCOMPARE(Run(Dest), std::vector<std::string>{
                            "You didn't select any files, \rClick the checkbox next to the files you want to recover"});
    // Two rows are checked so the later size cases can put the huge size on row 1 while row 0
    // keeps its real size.
    CheckRow(0);
    CheckRow(1);
    // A destination that does not exist is not made.
    QCOMPARE(Run(DirPath("missing")), std::vector<std::string>{"Destination folder doesn't exist."});
    QVERIFY(!fs::exists(DirPath("missing")));
    // Cancel at the same-disk warning.
    A.Answer(SameDiskWarning, mrCancel);
    // The queued Cancel is used up here; later runs get the warning's default button and go on to
    // the space check.
    const auto Texts = Run(Dest);
    QCOMPARE(Texts.size(), std::size_t(1));
    QVERIFY(Texts[0].rfind(SameDiskWarning, 0) == 0);
    // Requests[0] is the warning, as Run cleared the list.
    QCOMPARE(A.Requests[0].Buttons, TMsgDlgButtons(mbOK | mbCancel));
    // More than the destination has free.
    const std::uint64_t Huge = std::uint64_t(1) << 60;
    Rows[1]->FileSize = Huge;
    const std::uint64_t Need = Rows[0]->FileSize + Huge;
    const auto Space = Run(Dest);
    // Two messages: the same-disk warning, answered by its default, then the space refusal.
    QCOMPARE(Space.size(), std::size_t(2));
    QCOMPARE(Space[1], Format("Sorry, Destination drive doesn't have enough disk space to save recovered files "
                              "(requires %.2f MB)",
                              static_cast<double>(Need) / 1024 / 1024));
    QVERIFY(fs::is_empty(Dest));
    QVERIFY(!RecoveryDoneForm->isVisible());
    // Sizes from a crafted volume: their sum stays at the largest value, it
    // never wraps round to something small.
    Rows[0]->FileSize = ~std::uint64_t{0} - 5;
    const auto Wrapped = Run(Dest);
    QCOMPARE(Wrapped.size(), std::size_t(2));
    QCOMPARE(Wrapped[1], Format("Sorry, Destination drive doesn't have enough disk space to save recovered files "
                                "(requires %.2f MB)",
                                static_cast<double>(~std::uint64_t{0}) / 1024 / 1024));
    QVERIFY(fs::is_empty(Dest));
    // Cancel in the destination dialog.
    {
      // Cancel leaves the destination dialog unanswered, and no message at all may follow.
      auto W = Watch({.Cancel = true});
      A.Requests.clear();
      MainForm->bRecover->click();
      QVERIFY(A.Requests.empty());
    }
  }

  void reservedCharactersAndUnwritableTargets() {
    // A file image with awkward names; the symbolic link "link" in the
    // destination is never written through.
    const std::string ImageFile = DirPath("names.kvz");
    // Pairs are {long name, short name}; an empty short name falls back to the long one. Each
    // covers a case: a reserved character, '?', a short name alone, several reserved characters, a
    // name that is only an extension, and a name that collides with a link.
    const char* Names[][2] = {{"a:b.txt", "A_B.TXT"}, {"what?.txt", ""}, {"", "?EPORT.TXT"},
                              {"<x>|y*.txt", ""},       {".txt", ""},      {"link", ""}};
    {
      TFileImage Writer(ImageFile, true);
      std::uint32_t Id = 0;
      for (const auto& N : Names) {
        TFileRecord R;
        // Id is incremented before Modified is set, so entry i gets 1500000000 + i + 1: the first
        // 1500000001, the sixth 1500000006.
        R.Id = Id++;
        R.LongName = N[0];
        R.FileName = N[1][0] ? N[1] : N[0];
        R.Folder = FolderFromPath("C:\\");
        R.Modified = UnixLocalToDateTime(1500000000 + Id);
        AddEntry(Writer, R, "data of " + R.FileName);
      }
    }
    const std::string Dest = DirPath("dest"), Outside = DirPath("outside");
    fs::create_directories(Dest);
    fs::create_directories(Outside);
    // A link named like the sixth entry points outside the destination; the recovery must ask for
    // another name instead of writing through it.
    fs::create_directory_symlink(Outside, Dest + "/link");
    MainForm->LoadImageFile(ImageFile);
    ShowRows(FilesIn());
    CheckAll();
    TAnswers A;
    // Only one Yes is queued; later overwrite questions in this test fall back to the default
    // button.
    A.Answer(OverwriteQuestion, mrYes);
    // The rename offered for the link holds a path; it is expected flattened to
    // ".._renamed_link.txt", inside Dest.
    A.InputAnswers = {"../renamed/link.txt"};
    auto W = Watch({.Dest = QString::fromStdString(Dest)});
    MainForm->bRecover->click();
    QCOMPARE(A.Inputs.size(), std::size_t(1));
    QCOMPARE(A.Inputs[0].Caption, std::string("Quillobarde"));
    QCOMPARE(A.Inputs[0].Prompt, std::string("Quillobarde is unable to create file with the name below, please rename "
                                             "it or specify a new valid filename :"));
    // Value holds what the input box first offered, the colliding name, because the request is
    // recorded before the answer is filled in.
    QCOMPARE(A.Inputs[0].Value, std::string("link"));
    // "a:b.txt" becomes "a_b.txt", and the name-only short entry is written as "_EPORT.TXT"
    // because its long name is empty; the link stays a link.
    QCOMPARE(TreeBelow(Dest), (std::set<std::string>{"a_b.txt", "what_.txt", "_EPORT.TXT", "_x__y_.txt", ".txt",
                                                     "link@", ".._renamed_link.txt"}));
    QVERIFY(fs::is_empty(Outside));
    QCOMPARE(ReadText(Dest + "/_EPORT.TXT"), std::string("data of ?EPORT.TXT"));
    QCOMPARE(ReadText(Dest + "/.._renamed_link.txt"), std::string("data of link"));
    QCOMPARE(MTimeOf(Dest + "/a_b.txt"), std::int64_t(1500000001));
    QCOMPARE(MTimeOf(Dest + "/.._renamed_link.txt"), std::int64_t(1500000006));
    QCOMPARE(DoneText(), std::string("Total 6 files were successfully recovered"));

    // Cancelling the rename skips the file quietly (it is not counted); a
    // file that cannot be written under the other name either is reported.
    MainForm->SetAllChecks(1);
    CheckRow(5);
    A.Inputs.clear();
    A.InputAnswers.clear();
    {
      auto W2 = Watch({.Dest = QString::fromStdString(Dest)});
      MainForm->bRecover->click();
    }
    // Inputs was cleared above, so exactly one rename was asked, and it was cancelled.
    QCOMPARE(A.Inputs.size(), std::size_t(1));
    QCOMPARE(DoneText(), std::string("Total 0 file was successfully recovered"));
    // Renaming to the same colliding name fails again, and this time the file is reported as not
    // recovered.
    A.InputAnswers = {"link"};
    {
      auto W3 = Watch({.Dest = QString::fromStdString(Dest)});
      MainForm->bRecover->click();
    }
    // Inputs is cumulative since the clear above: one from the cancelled run and one from this
    // run.
    QCOMPARE(A.Inputs.size(), std::size_t(2));
    QCOMPARE(DoneText(), "Total 0 file was successfully recovered\n\n1 file(s) could not be recovered:\n" + Dest +
                             "/link");
    QVERIFY(fs::is_empty(Outside));
  }

  // ------------------------------------------------------------ folder recovery

  void folderRecovery() {
    // Everything below recovers folders of the same scanned fixture into separate subfolders of
    // Dest.
    Scan("fat12-deleted");
    const std::string Dest = DirPath("dest");
    TAnswers A;
    // SelectFolder runs before the command so the highlighted folder is the one recovered; an
    // empty list selects the root.
    auto Recover = [&](const QStringList& Folder, bool Sub, const std::string& Target) {
      SelectFolder(FolderNode(Folder));
      auto W = Watch({.Dest = QString::fromStdString(Target), .SubFolders = Sub});
      MainForm->Recoverthewholefolder1->trigger();
    };
    // A folder alone: its files only, under its own name.
    Recover({"Work", "Trip"}, false, Dest + "/one");
    // Without subfolders, the highlighted folder becomes one destination folder holding only its
    // own files.
    QCOMPARE(TreeBelow(Dest + "/one"), (std::set<std::string>{"Trip/", "Trip/Map of the route.png"}));
    QCOMPARE(DoneText(), std::string("Folder Recovery Completed - K:\\Work\\Trip\\"));
    // A folder on the way, with its subfolders: only the descendants' files, under its name.
    Recover({"Work"}, false, Dest + "/two");
    // Work holds no files of its own, so without subfolders no Work folder is created.
    QVERIFY(!fs::exists(Dest + "/two/Work"));
    QCOMPARE(DoneText(), std::string("Folder Recovery Completed - Work"));
    // The same target is reused with subfolders on, so the Work tree is added into "two".
    Recover({"Work"}, true, Dest + "/two");
    QCOMPARE(TreeBelow(Dest + "/two"),
             (std::set<std::string>{"Work/", "Work/Trip/", "Work/Trip/Map of the route.png", "Work/Trip/Day one/",
                                    "Work/Trip/Day one/Beach.jpg", "Work/Trip/Day one/_UNSET.JPG"}));
    for (PFileRecord R : FilesIn({"\\Work\\Trip\\Day one\\"}))
      ExpectRecovered(Dest + "/two/Work/Trip/Day one", *R, *ManifestFor(Manifest, *R));
    // The root with everything below it.
    Recover({}, true, Dest + "/three");
    // The root is written under the name "K__", with the full depth of the volume below it.
    const auto All = TreeBelow(Dest + "/three");
    QVERIFY(All.count("K__/Holiday letter.txt"));
    QVERIFY(All.count("K__/Docs/Budget 2020.xls"));
    QVERIFY(All.count("K__/L2/L3/L4/L5/L6/L7/Deep seven.txt"));
    for (PFileRecord R : FilesIn({"\\Docs\\"})) ExpectRecovered(Dest + "/three/K__/Docs", *R, *ManifestFor(Manifest, *R));

    // Yes to All in one folder does not carry into the next.
    const std::string Again = Dest + "/two";
    // Three existing files span two folders; the queued YesToAll answers Trip and NoToAll answers
    // Day one.
    WriteText(Again + "/Work/Trip/Map of the route.png", "old");
    WriteText(Again + "/Work/Trip/Day one/Beach.jpg", "old");
    WriteText(Again + "/Work/Trip/Day one/_UNSET.JPG", "old");
    A.Requests.clear();
    A.Answer(OverwriteQuestion, mrYesToAll);
    A.Answer(OverwriteQuestion, mrNoToAll);
    Recover({"Work"}, true, Again);
    // Two questions prove YesToAll from Trip did not carry into Day one, where NoToAll kept both
    // files.
    QCOMPARE(A.Count(OverwriteQuestion), 2);
    QVERIFY(ReadText(Again + "/Work/Trip/Map of the route.png") != "old");
    QCOMPARE(ReadText(Again + "/Work/Trip/Day one/Beach.jpg"), std::string("old"));
    QCOMPARE(ReadText(Again + "/Work/Trip/Day one/_UNSET.JPG"), std::string("old"));

    // Refused while a scan runs, and without a highlighted folder.
    A.Requests.clear();
    // A state of 1 stands for a running scan and makes the folder command refuse; 2 is then
    // restored, the finished-scan value the tests compare elsewhere.
    ScanState = 1;
    Recover({}, true, Dest + "/four");
    ScanState = 2;
    // With no current tree item the folder command has nothing to recover.
    MainForm->TVFiles->setCurrentItem(nullptr);
    MainForm->Recoverwholefolder1->trigger();
    QCOMPARE(A.Texts(), (std::vector<std::string>{
                            "Please wait until the scan has finished, or stop it, before you preview or recover files.",
                            "Sorry, you didn't select any folders, you may highlight the folder you need to recover "
                            "in Folder Tree"}));
    // Neither refusal created the target folder.
    QVERIFY(!fs::exists(Dest + "/four"));
  }

  // ------------------------------------------------------------ file images

  void savedImageLoadsAndRecoversTheSameFiles_data() {
    // One FAT and one NTFS volume, so images are saved from both file systems.
    QTest::addColumn<QString>("Fixture");
    QTest::newRow("fat12-deleted") << QString("fat12-deleted");
    QTest::newRow("ntfs-deleted") << QString("ntfs-deleted");
  }
  // Records saved into an image, loaded into a fresh program and recovered must equal the manifest
  // files; saving from a loaded image must work too.
  void savedImageLoadsAndRecoversTheSameFiles() {
    QFETCH(QString, Fixture);
    Scan(Fixture.toStdString());
    std::vector<PFileRecord> Rows = FilesIn();
    std::erase_if(Rows, [&](PFileRecord R) {
      const auto* E = ManifestFor(Manifest, *R);
      // Overwritten entries cannot be compared, and the size cap keeps the images small.
      return !E || qbtest::HasNote(*E, "overwritten") || E->Size > 300000;
    });
    QVERIFY(Rows.size() >= 6);
    ShowRows(Rows);
    TAnswers A;
    // Nothing checked.
    MainForm->NSaveToImage->trigger();
    // Saving with nothing checked gives its own wording, distinct from the recovery refusal.
    QCOMPARE(A.Texts(), std::vector<std::string>{"You didn't select any files, \rClick the checkbox next to the "
                                                 "files you want to save the image"});
    CheckRow(2);
    CheckRow(5);
    const std::string First = DirPath("first.kvz");
    // Rows 2 and 5 are checked, so the image must hold exactly those two, in row order.
    SaveRowsToImage(First);
    // The quick status form is closed once the save is done.
    QVERIFY(!QuickStatusForm->isVisible());
    QCOMPARE(DoneText(), std::string("Total 2 files were successfully recovered"));
    {
      TFileImage Check(First, false);
      Check.LoadList();
      QCOMPARE(Check.List().Count(), 2);
      QCOMPARE(Check.List()[0].Id, 2u);
      QCOMPARE(Check.List()[1].Id, 5u);
      QCOMPARE(Check.List()[0].LongName, Rows[2]->LongName);
      QCOMPARE(Check.List()[1].FolderPath, Rows[5]->FolderPath());
    }
    // Confirms row 2's Id is 2, so the Id check above does compare like with like.
    QCOMPARE(Rows[2]->Id, 2u);
    // Copied by value because FileList.Clear below frees the records the pointers refer to.
    const TFileRecord Saved[2] = {*Rows[2], *Rows[5]};

    // A fresh program loads the image as a finished scan and recovers from it.
    DestroyForms();
    // Same order as cleanup: forms first, then the scan thread, then the records.
    ScanThread.reset();
    FileList.Clear();
    CreateQuietForms();
    MainForm->LoadImageFile(First);
    // A loaded image counts as a finished scan: state 2, its path as the tree root, and a
    // scan-completed message.
    QVERIFY(MainForm->SourceIsImage);
    QCOMPARE(ScanState, std::uint8_t(2));
    QCOMPARE(MainForm->ImageFileName, First);
    QCOMPARE(RootNode->text(0), QString::fromStdString(First));
    QCOMPARE(FileList.Count(), 2);
    QCOMPARE(DoneText(), std::string("Scan completed. Total 2 deleted files found."));
    ShowRows(FilesIn());
    CheckAll();
    const std::string Dest = DirPath("from-image");
    fs::create_directories(Dest);
    {
      auto W = Watch({.Dest = QString::fromStdString(Dest)});
      MainForm->bRecover->click();
    }
    QCOMPARE(DoneText(), std::string("Total 2 files were successfully recovered"));
    // ManifestFor works on the copies, so the old records are no longer needed.
    for (const TFileRecord& R : Saved) ExpectRecovered(Dest, R, *ManifestFor(Manifest, R));

    // Saving again while the image is loaded reads from the loaded image.
    const std::string Second = DirPath("second.kvz");
    // The data now comes from the loaded first image, not from the unmapped volume.
    SaveRowsToImage(Second);
    MainForm->LoadImageFile(Second);
    ShowRows(FilesIn());
    CheckAll();
    const std::string Dest2 = DirPath("from-second");
    fs::create_directories(Dest2);
    {
      auto W = Watch({.Dest = QString::fromStdString(Dest2)});
      MainForm->bRecover->click();
    }
    for (const TFileRecord& R : Saved) ExpectRecovered(Dest2, R, *ManifestFor(Manifest, R));
    // The image being read is never saved over.
    A.Requests.clear();
    // Second is the image now loaded, so saving over it is refused.
    SaveRowsToImage(Second);
    QCOMPARE(A.Texts().back(),
             std::string("Sorry, the file image cannot be saved over a file that Quillobarde is reading from."));
    MainForm->LoadImageFile(Second);
    // Reloading still gives two entries, so the refused save left the image whole.
    QCOMPARE(FileList.Count(), 2);
  }

  // Choosing the image option on the wizard's first page loads the image instead of starting a
  // scan.
  void wizardsFirstPageLoadsAnImage() {
    const std::string ImageFile = DirPath("one.kvz");
    {
      TFileImage Writer(ImageFile, true);
      TFileRecord R;
      R.Id = 7;
      R.FileName = R.LongName = "kept.txt";
      R.Folder = FolderFromPath("C:\\Kept\\");
      R.Modified = UnixLocalToDateTime(1234567890);
      AddEntry(Writer, R, "kept data");
    }
    {
      TModalWatcher Watcher([&](QWidget* W) {
        if (W != WizardForm) return;
        WizardForm->RImage->setChecked(true);
        WizardForm->EFilename->setText(QString::fromStdString(ImageFile));
        WizardForm->BNext->click();
      });
      MainForm->BNewRecovery->click();
      // The load completes in the event loop, so the count is polled rather than checked once.
      QTRY_COMPARE(FileList.Count(), 1);
    }
    QVERIFY(MainForm->SourceIsImage);
    QCOMPARE(ScanState, std::uint8_t(2));
    QCOMPARE(DoneText(), std::string("Scan completed. Total 1 deleted files found."));
    // The stored folder "C:\Kept\" shows in the tree as the node "C:" with "Kept" below it.
    QVERIFY(FolderNode({"C:", "Kept"}) != nullptr);
    SelectFolder(FolderNode({"C:", "Kept"}));
    const std::string Dest = DirPath("dest");
    {
      auto W = Watch({.Dest = QString::fromStdString(Dest)});
      MainForm->Recoverwholefolder1->trigger();
    }
    // The highlighted folder itself becomes a folder of the destination.
    QCOMPARE(TreeBelow(Dest), (std::set<std::string>{"Kept/", "Kept/kept.txt"}));
    QCOMPARE(ReadText(Dest + "/Kept/kept.txt"), std::string("kept data"));
    // Equals the stored Modified time because TZ is UTC.
    QCOMPARE(MTimeOf(Dest + "/Kept/kept.txt"), std::int64_t(1234567890));
  }

  void aFileThatCannotBeWrittenWholeIsListedNotCounted() {
    // Files may grow to 2,000 bytes here, as on a disk that is full or a
    // destination with a quota: the 2,500-byte letter fails, the other fits.
    Scan("fat12-deleted");
    // Holiday letter is 2,500 bytes and so exceeds the limit; Résumé fits.
    std::vector<PFileRecord> Rows;
    for (PFileRecord R : FilesIn({"\\"}))
      if (GetDisplayName(*R) == "Holiday letter.txt" || GetDisplayName(*R) == "Résumé 2021.doc") Rows.push_back(R);
    QCOMPARE(Rows.size(), std::size_t(2));
    ShowRows(Rows);
    CheckAll();
    const std::string Dest = DirPath("dest");
    fs::create_directories(Dest);
    {
      // The limit lasts only for this block, so later writes by the test are not cut.
      qbtest::TFileSizeLimit Limit(2000);
      auto W = Watch({.Dest = QString::fromStdString(Dest)});
      MainForm->bRecover->click();
    }
    QCOMPARE(DoneText(), "Total 1 file was successfully recovered\n\n1 file(s) could not be recovered:\n" + Dest +
                             "/Holiday letter.txt");
    // FileList order is not fixed, so the résumé is picked by name.
    const PFileRecord Resume = GetDisplayName(*Rows[0]) == "Résumé 2021.doc" ? Rows[0] : Rows[1];
    ExpectRecovered(Dest, *Resume, *ManifestFor(Manifest, *Resume));
    // What was written of the letter is gone: everything left is whole.
    QCOMPARE(TreeBelow(Dest), (std::set<std::string>{"Résumé 2021.doc"}));
  }

  void aFileThatFailsLeavesNothingBehind() {
    // A file whose first sector cannot be read leaves no empty file; one that
    // cannot be written whole no partial one, and an existing file it was to
    // overwrite is gone too (it was cut when the copy began).
    Scan("fat12-deleted");
    // Files over 100 bytes cannot fit under the 50-byte limit below, and overwritten files are
    // left out so their data is the real content.
    std::vector<PFileRecord> Rows;
    for (PFileRecord R : FilesIn({"\\"}))
      if (R->FileSize > 100 && !qbtest::HasNote(*ManifestFor(Manifest, *R), "overwritten")) Rows.push_back(R);
    QVERIFY(!Rows.empty());
    const PFileRecord Bad = Rows[0];
    // The bad record's first cluster, turned into a sector of the scanned file system, is what the
    // read hook fails.
    const std::uint64_t FirstSector = MainForm->ScanFileSystem()->ClusterToSector(Bad->FirstCluster);
    for (bool Unreadable : {true, false}) {
      const std::string Dest = DirPath(Unreadable ? "unreadable" : "full");
      fs::create_directories(Dest);
      const std::string Path = Dest + "/" + GetDisplayName(*Bad);
      // Only in the write case does a file already exist to be overwritten.
      if (!Unreadable) qbtest::WriteTextFile(Path, "older content");
      ShowRows({Bad});
      CheckAll();
      std::unique_ptr<qbtest::TFileSizeLimit> Limit;
      // Fails any read whose range covers FirstSector. For First = 100, Count = 8 and FirstSector
      // = 105 the read fails; for First = 106 it succeeds.
      if (Unreadable)
        SetReadPieceFailure([&](std::uint64_t First, std::uint32_t Count) {
          return First <= FirstSector && FirstSector < First + Count;
        });
      else
        Limit = std::make_unique<qbtest::TFileSizeLimit>(50);
      {
        TAnswers A;
        A.Answer(OverwriteQuestion, mrYes);
        auto W = Watch({.Dest = QString::fromStdString(Dest)});
        MainForm->bRecover->click();
      }
      // Both the hook and the limit are removed before the checks, so nothing else is affected.
      SetReadPieceFailure(nullptr);
      Limit.reset();
      QCOMPARE(DoneText(), "Total 0 file was successfully recovered\n\n1 file(s) could not be recovered:\n" + Path);
      // An empty tree covers both cases: no empty file after a failed read, and no partial or
      // older file after a failed write.
      QVERIFY(TreeBelow(Dest).empty());
    }
  }

  void savingToAnImageGoesOnPastAFileThatCannotBeRead() {
    Scan("fat12-deleted");
    std::vector<PFileRecord> Rows = FilesIn({"\\"});
    std::erase_if(Rows, [&](PFileRecord R) { return qbtest::HasNote(*ManifestFor(Manifest, *R), "overwritten"); });
    QVERIFY(Rows.size() >= 4);
    ShowRows(Rows);
    CheckAll();
    // The second row's data lies on a sector that cannot be read.
    const PFileRecord Bad = Rows[1];
    // A size above zero means the file has data, so its first cluster is really read.
    QVERIFY(Bad->FileSize > 0);
    const std::uint64_t BadSector = MainForm->ScanFileSystem()->ClusterToSector(Bad->FirstCluster);
    SetReadPieceFailure([&](std::uint64_t First, std::uint32_t Count) {
      return First <= BadSector && BadSector < First + Count;
    });
    const std::string First = DirPath("first.kvz");
    SaveRowsToImage(First);
    SetReadPieceFailure(nullptr);
    // One row fails, so for 5 rows 4 are counted and the failed one is listed by folder and name.
    const int Saved = static_cast<int>(Rows.size()) - 1;
    QCOMPARE(DoneText(), Format("Total %d files were successfully recovered\n\n1 file(s) could not be recovered:\n",
                                Saved) + Bad->FolderPath() + GetDisplayName(*Bad));
    {
      TFileImage Check(First, false);
      Check.LoadList();
      QCOMPARE(Check.List().Count(), Saved);
      // No entry in the image carries Id 1.
      for (int i = 0; i < Check.List().Count(); ++i) QVERIFY(Check.List()[i].Id != 1u);
    }

    // Saved again from the image loaded in a fresh program, an entry missing
    // from it fails alone; it is never stored as an empty file.
    DestroyForms();
    ScanThread.reset();
    FileList.Clear();
    CreateQuietForms();
    MainForm->LoadImageFile(First);
    ShowRows(FilesIn());
    CheckAll();
    // Id 999 is not in the loaded image, so this entry's data cannot be found there and it fails
    // alone.
    MainForm->ListRecord(0)->Id = 999;
    const std::string Name = MainForm->ListRecord(0)->FolderPath() + GetDisplayName(*MainForm->ListRecord(0));
    const std::string Second = DirPath("second.kvz");
    SaveRowsToImage(Second);
    // Saved - 1 entries are written; the missing one is listed and not stored as an empty file.
    QCOMPARE(DoneText(), Format("Total %d files were successfully recovered\n\n1 file(s) could not be recovered:\n",
                                Saved - 1) + Name);
    TFileImage Check(Second, false);
    Check.LoadList();
    QCOMPARE(Check.List().Count(), Saved - 1);
  }

  void anImageWhoseLastHeaderCannotBeWrittenIsReported() {
    Scan("fat12-deleted");
    ShowRows(FilesIn({"\\"}));
    CheckAll();
    // Once the image is begun, files may no longer grow past 10 bytes: the
    // entries and the final header (the entry count) cannot be written.
    std::unique_ptr<qbtest::TFileSizeLimit> Limit;
    // The read hook is used only as a trigger: the first read installs a 10-byte limit and every
    // read still succeeds, so only writes to the image fail.
    SetReadPieceFailure([&](std::uint64_t, std::uint32_t) {
      if (!Limit) Limit = std::make_unique<qbtest::TFileSizeLimit>(10);
      return false;
    });
    TAnswers A;
    const std::string File = DirPath("cut.kvz");
    SaveRowsToImage(File);
    SetReadPieceFailure(nullptr);
    Limit.reset();
    QVERIFY(!A.Texts().empty());
    // The text is matched by its start; the reason after the colon is not fixed, so QVERIFY2 shows
    // the full text when the check fails.
    QVERIFY2(A.Texts().back().rfind("Sorry, the file image \"" + File + "\" could not be finished, and cannot be used: ",
                                    0) == 0,
             A.Texts().back().c_str());
    // No done form appears for an image that could not be finished.
    QVERIFY(!RecoveryDoneForm->isVisible());
  }

  void craftedNamesShowAsTheirOwnText() {
    // Names that look like markup are shown as they are, never as rich text
    // (which would also load any local file an image tag names).
    const std::string ImageFile = DirPath("markup.kvz");
    {
      // Folder and file names are both markup, so each place the names appear is checked.
      TFileImage Writer(ImageFile, true);
      TFileRecord R;
      R.Id = 1;
      R.FileName = R.LongName = "<i>it</i>.txt";
      R.Folder = FolderFromPath("C:\\<b>bold</b>\\");
      AddEntry(Writer, R, "data");
    }
    MainForm->LoadImageFile(ImageFile);
    RecoveryDoneForm->hide();
    // mightBeRichText being true shows the text would be shown as markup under AutoText; PlainText
    // format keeps it literal.
    auto Check = [](QLabel* Label, const QString& Text) {
      QCOMPARE(Label->text(), Text);
      QVERIFY(Qt::mightBeRichText(Text));
      QCOMPARE(Label->textFormat(), Qt::PlainText);
    };
    SelectFolder(FolderNode({"C:", "<b>bold</b>"}));
    Check(MainForm->SBarPanels[1], "Folder: C:\\<b>bold</b>\\ (1 Files)");
    // ScanStatus is called directly so the status form's label shows a markup folder without
    // running a scan.
    MainForm->ScanStatus("Scanning Folder: C:\\<b>bold</b>\\");
    Check(StatusForm->LStatus, "Scanning Folder: C:\\<b>bold</b>\\");
    CheckAll();
    SaveRowsToImage(DirPath("again.kvz"));
    Check(QuickStatusForm->PStatus, "<i>it</i>.txt");
    QString SourceShown;
    Qt::TextFormat SourceFormat = Qt::AutoText;
    {
      // The watcher reads the source folder label while the dialog is still open, then fills in
      // the destination and starts the recovery.
      TModalWatcher W([&](QWidget* Form) {
        auto* F = qobject_cast<TRecoverFolderForm*>(Form);
        if (!F) return;
        SourceShown = F->ESourceFolder->text();
        SourceFormat = F->ESourceFolder->textFormat();
        F->EDir->setText(QString::fromStdString(DirPath("dest")));
        F->BRecover->click();
      });
      MainForm->Recoverwholefolder1->trigger();
    }
    QCOMPARE(SourceShown, QString("C:\\<b>bold</b>\\"));
    QCOMPARE(SourceFormat, Qt::PlainText);
    Check(RecoveryDoneForm->LMessage, "Folder Recovery Completed - C:\\<b>bold</b>\\");
  }

  // Crafted names and folders in an image must never make file or folder recovery write outside
  // the destination, even through a planted link.
  void craftedImageWritesOnlyInsideTheDestination() {
    const std::string ImageFile = DirPath("crafted.kvz");
    // Entries try "..", folder separators inside a name, a UNC-like folder, an embedded NUL and
    // absolute paths.
    struct TCrafted {
      const char* Folder;
      std::string Name;
    } const Entries[] = {
        {"..\\..\\", "../../escape1.txt"},
        {"C:\\..\\..\\x\\", ".."},
        {"C:\\link\\", "a/b.txt"},
        {"\\\\..\\", ""},
        {"C:\\", std::string("x\0y", 3)},
        {"/etc/", "/etc/passwd"},
    };
    {
      TFileImage Writer(ImageFile, true);
      std::uint32_t Id = 0;
      for (const auto& E : Entries) {
        TFileRecord R;
        R.Id = Id++;
        R.LongName = E.Name;
        R.FileName = E.Name;
        R.Folder = FolderFromPath(E.Folder);
        R.Modified = UnixLocalToDateTime(1600000000);
        // Id is incremented before the text is made, so entry i holds "crafted i+1"; the third
        // entry, "a/b.txt", holds "crafted 3".
        AddEntry(Writer, R, "crafted " + std::to_string(Id));
      }
    }
    const std::string Dest = DirPath("box/dest"), Outside = DirPath("box/outside");
    fs::create_directories(Dest);
    fs::create_directories(Outside);
    MainForm->LoadImageFile(ImageFile);
    // All six entries load, including the hostile ones.
    QCOMPARE(FileList.Count(), 6);
    // A link planted where a crafted folder would go.
    const std::string RootFolder = Dest + "/" + SafeFileName(ImageFile);
    // The root folder is recovered under the image's safe name, so the link is planted where
    // "C:\link\" would be written.
    fs::create_directories(RootFolder + "/C_");
    fs::create_directory_symlink(Outside, RootFolder + "/C_/link");

    TAnswers A;
    ShowRows(FilesIn());
    CheckAll();
    {
      auto W = Watch({.Dest = QString::fromStdString(Dest)});
      MainForm->bRecover->click();
    }
    // Folder recovery from the root with subfolders writes the whole crafted tree under the
    // image's name.
    SelectFolder(RootNode);
    {
      auto W = Watch({.Dest = QString::fromStdString(Dest), .SubFolders = true});
      MainForm->Recoverwholefolder1->trigger();
    }
    QVERIFY(fs::is_empty(Outside));
    // Besides staying empty, "outside" is still a single real folder, so nothing was made beside
    // it.
    QCOMPARE(TreeBelow(DirPath("box")).count("outside/"), std::size_t(1));
    const auto Tree = TreeBelow(Dest);
    // Checked-file recovery writes the names flat into Dest: ".." becomes "__", the empty name
    // "_", the NUL "_" and the slashes "_".
    for (const char* P : {".._.._escape1.txt", "__", "a_b.txt", "_", "x_y", "_etc_passwd"})
      QVERIFY2(Tree.count(P), P);
    const std::string R = SafeFileName(ImageFile) + "/";
    // Folder recovery keeps the folder levels but turns each ".." step into "__", so every path
    // stays below the image's folder.
    for (const std::string& P : {R + "C_/__/__/x/__", R + "__/_", R + "__/__/.._.._escape1.txt", R + "C_/x_y",
                                 R + "_etc_/_etc_passwd"})
      QVERIFY2(Tree.count(P), P.c_str());
    QVERIFY(Tree.count(R + "C_/link@"));
    // Flat "a_b.txt" holds the third entry's data, so the link entry's file was written in Dest
    // and not behind the link.
    QCOMPARE(ReadText(Dest + "/a_b.txt"), std::string("crafted 3"));
    // The folder behind the planted link is skipped quietly with its file.
    QVERIFY(!Tree.count(R + "C_/link/a_b.txt"));
    // The root being recovered is the image, so its path is what the done message names.
    QCOMPARE(DoneText(), "Folder Recovery Completed - " + ImageFile);
  }
};

// Generates main, which creates the application and runs every private slot of TRecoverTest; the
// moc include below supplies the Q_OBJECT code for a class declared in this file.
QTEST_MAIN(TRecoverTest)
#include "RecoverTest.moc"
