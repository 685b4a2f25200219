// Helpers for the GUI tests that scan: a fixture image mapped to a drive
// letter, no real block devices, the hand-off served by the event loop, and
// the wizard filled in as a user would.
#pragma once

#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>

#include "AppHandlers.h"
#include "AppTestSupport.h"
#include "MainUnit.h"
#include "TestSupport.h"
#include "Volumes.h"
#include "WizardUnit.h"

namespace apptest {

// A fixture image (tests/data/NAME.img.gz) mapped to a letter while it lives.
class TMappedFixture {
public:
  TMappedFixture(const std::string& Name, char Letter) : FLetter(Letter) {
    Image = qbtest::UnpackFixture(Name, Dir.Path());
    platform::MapDrive(Letter, Image);
  }
  ~TMappedFixture() { platform::UnmapDrive(FLetter); }
  qbtest::TTempDir Dir;  // the image's folder: the same file system as the image
  std::string Image;

private:
  char FLetter;
};

// A folder on another file system than the temporary folder (which holds
// the mapped images): shared memory where that is another one.
inline QString OtherVolumeTemplate() {
  struct stat Temp, Other;
  const QByteArray TempPath = QDir::tempPath().toLocal8Bit();
  const QByteArray Home = qgetenv("HOME");
  for (const QByteArray& Candidate : {QByteArray("/dev/shm"), QByteArray("/run/shm"), QByteArray("/var/tmp"), Home})
    if (!Candidate.isEmpty() && ::stat(TempPath.constData(), &Temp) == 0 &&
        ::stat(Candidate.constData(), &Other) == 0 && Other.st_dev != Temp.st_dev &&
        ::access(Candidate.constData(), W_OK) == 0)
      return QString::fromLocal8Bit(Candidate) + "/qbtest-XXXXXX";
  return QStringLiteral("/dev/shm/qbtest-XXXXXX");
}

// Selects the drive list's item of a letter; false when there is none.
inline bool SelectDrive(char Letter) {
  const int Item = WizardForm->CBDrive->findData(int(Letter));
  if (Item < 0) return false;
  WizardForm->CBDrive->setCurrentIndex(Item);
  return true;
}

// Goes through the wizard from Step 1 to Finish: a drive, all file types
// (or only Extension), zero-length files kept or not, and a destination;
// BeforeFinish runs on the confirmation page.
inline void FillWizard(char Letter, const QString& Dest, bool IgnoreEmpty = false, const QString& Extension = {},
                       const std::function<void()>& BeforeFinish = {}) {
  TWizardForm* W = WizardForm;
  QVERIFY(SelectDrive(Letter));
  W->BNext->click();
  QCOMPARE(W->PCMain->currentWidget(), W->TabStep2);
  if (Extension.isEmpty()) {
    W->R2->setChecked(true);
  } else {
    W->R3->setChecked(true);
    W->EFileType->setText(Extension);
  }
  W->CZeroSize->setChecked(IgnoreEmpty);
  W->BNext->click();
  QCOMPARE(W->PCMain->currentWidget(), W->TabStep3);
  W->EDestFolder->setText(Dest);
  W->BNext->click();
  QCOMPARE(W->PCMain->currentWidget(), W->TabSheet1);
  if (BeforeFinish) BeforeFinish();
  W->BNext->click();
}

// The scan tests' fixture: the forms' fixture, with the scan thread's
// hand-off served by the Qt event loop.
class TScanFormsTest : public TFormsTest {
  Q_OBJECT

protected:
  void CreateQuietForms() {
    Store->Write("[General]\nWizardOnStartup=NO\nHelperOnDone=NO\n");
    CreateForms();
  }

protected slots:
  void initTestCase() {
    TFormsTest::initTestCase();
    InstallMainThreadDispatcher();
  }
};

}  // namespace apptest
