// Helpers for the application's GUI tests: a settings store in a temporary
// folder, recorded answers to message boxes, modal dialogs closed as they
// appear, and opened links caught before they reach the desktop.
#pragma once

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Quillobarde.h"
#include "Settings.h"
#include "TestSupport.h"
#include "WinAdminUnit.h"

namespace apptest {

// The program's settings file in a temporary folder.
class TTempSettings {
public:
  TTempSettings() { platform::SetSettingsFileName(FileName().toStdString()); }
  ~TTempSettings() { platform::SetSettingsFileName(""); }
  QString FileName() const { return FDir.filePath("Quillobarde.conf"); }
  QString Folder() const { return FDir.path(); }
  void Write(const QString& Text) {
    QFile F(FileName());
    QVERIFY(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    F.write(Text.toUtf8());
  }
  QString Text() const {
    QFile F(FileName());
    if (!F.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(F.readAll());
  }
  bool Exists() const { return QFile::exists(FileName()); }

private:
  QTemporaryDir FDir;
};

// Answers every message box and records it. Answers queued with Answer()
// are given in turn; after them the default button answers.
class TMessageRecorder {
public:
  TMessageRecorder() {
    FOld = SetMessageHandler([this](const TMessageRequest& R) {
      Requests.push_back(R);
      if (FAnswers.empty()) return ModalResultOf(R.DefaultButton);
      const int A = FAnswers.front();
      FAnswers.pop_front();
      return A;
    });
  }
  ~TMessageRecorder() { SetMessageHandler(FOld); }
  void Answer(int Result) { FAnswers.push_back(Result); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> T;
    for (const auto& R : Requests) T.push_back(R.Text);
    return T;
  }
  std::vector<TMessageRequest> Requests;

private:
  std::deque<int> FAnswers;
  TMessageHandler FOld;
};

// Watches for modal dialogs; each one is handed to Inspect (when set) and
// then closed. Seen lists their object names in order.
class TModalWatcher : public QObject {
public:
  explicit TModalWatcher(std::function<void(QWidget*)> Inspect = {}) : FInspect(std::move(Inspect)) {
    FTimer.setInterval(5);
    connect(&FTimer, &QTimer::timeout, this, [this] {
      QWidget* W = QApplication::activeModalWidget();
      if (!W || W == FLast) return;
      FLast = W;
      Seen.push_back(W->objectName());
      if (FInspect) FInspect(W);
      if (auto* D = qobject_cast<QDialog*>(W); D && D->isVisible()) D->reject();
      FLast = nullptr;
    });
    FTimer.start();
  }
  QStringList Seen;

private:
  QTimer FTimer;
  QWidget* FLast = nullptr;
  std::function<void(QWidget*)> FInspect;
};

// Catches the links and files that the program asks the desktop to open.
class TUrlCatcher : public QObject {
  Q_OBJECT

public:
  TUrlCatcher() {
    for (const char* Scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(Scheme, this, "Open");
  }
  ~TUrlCatcher() override {
    for (const char* Scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(Scheme);
  }
  QList<QUrl> Opened;

public slots:
  void Open(const QUrl& Url) { Opened.push_back(Url); }
};

// Replaces the administrator check for the test's lifetime.
struct TAdministrator {
  explicit TAdministrator(bool IsAdmin) {
    platform::SetAdministratorCheck([IsAdmin] { return IsAdmin; });
  }
  ~TAdministrator() { platform::SetAdministratorCheck(nullptr); }
};

// Lets every event posted so far be handled (a zero timer posted now runs
// after them), instead of waiting for a while and hoping they have.
inline void SettleEvents() {
  QEventLoop Loop;
  QTimer::singleShot(0, &Loop, &QEventLoop::quit);
  Loop.exec();
}

// The fixture of the tests that create the program's forms: a settings file
// of their own, recorded message boxes, an administrator, no block devices
// and a small MIME database of their own (whatever the machine has), and the
// forms freed after each test.
class TFormsTest : public QObject {
  Q_OBJECT

protected:
  std::unique_ptr<TTempSettings> Store;
  std::unique_ptr<TMessageRecorder> Messages;
  std::unique_ptr<TAdministrator> Admin;
  std::unique_ptr<qbtest::TFakeBlockDevices> Devices;
  std::unique_ptr<qbtest::TFakeMimeTypes> MimeTypes;

protected slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    QStandardPaths::setTestModeEnabled(true);
    ::unsetenv("QUILLOBARDE_DRIVES");
  }
  void init() {
    Store = std::make_unique<TTempSettings>();
    Messages = std::make_unique<TMessageRecorder>();
    Admin = std::make_unique<TAdministrator>(true);
    Devices = std::make_unique<qbtest::TFakeBlockDevices>();
    MimeTypes = std::make_unique<qbtest::TFakeMimeTypes>();
  }
  void cleanup() {
    DestroyForms();
    MimeTypes.reset();
    Devices.reset();
    Admin.reset();
    Messages.reset();
    Store.reset();
  }
};

}  // namespace apptest
