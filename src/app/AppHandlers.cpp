/*
 * Serves the toolkit's dialog hooks with Qt. ShowQtMessage builds a QMessageBox from a request's
 * icon, caption, text and button flags, then maps the clicked button back to a modal result.
 * ShowQtInput wraps QInputDialog::getText. Both, when called off the GUI thread, rerun themselves
 * there through a blocking queued call and return its result. InstallQtDialogHandlers registers
 * them, InstallMainThreadDispatcher has each wake of the main-thread queue post ProcessPending to
 * the Qt event loop, and RunGuarded turns a handler's exception into an error message.
 */
#include "AppHandlers.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <exception>
#include <utility>

#include "Classes.h"

namespace {

// Pairs a toolkit button flag with its Qt standard button; the order of ButtonMap is the order the
// buttons are added to a box.
struct TButtonMap {
  TMsgDlgBtn Button;
  QMessageBox::StandardButton Standard;
};

constexpr TButtonMap ButtonMap[] = {
    {mbYes, QMessageBox::Yes},       {mbNo, QMessageBox::No},           {mbOK, QMessageBox::Ok},
    {mbCancel, QMessageBox::Cancel}, {mbAbort, QMessageBox::Abort},     {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore}, {mbNoToAll, QMessageBox::NoToAll}, {mbYesToAll, QMessageBox::YesToAll},
};

QMessageBox::Icon IconOf(TMsgDlgType Type) {
  switch (Type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: return QMessageBox::NoIcon;
  }
  // Reached only for a value outside the enum's named cases.
  return QMessageBox::NoIcon;
}

// Also true before any QApplication exists, so a dialog is then shown directly on the calling
// thread.
bool OnGuiThread() { return !qApp || QThread::currentThread() == qApp->thread(); }

// Runs F on the GUI thread and waits for its result.
template <typename F>
auto OnGuiThreadWait(F&& Fn) {
  using R = decltype(Fn());
  // Result must be default-constructible and is written by reference from the GUI thread; that is
  // sound only because BlockingQueuedConnection waits until Fn has run. Callers check OnGuiThread
  // first, since a blocking queued call made from the GUI thread would wait on itself.
  R Result{};
  QMetaObject::invokeMethod(qApp, [&] { Result = Fn(); }, Qt::BlockingQueuedConnection);
  return Result;
}

}  // namespace

int ShowQtMessage(const TMessageRequest& Request) {
  if (!OnGuiThread()) return OnGuiThreadWait([&] { return ShowQtMessage(Request); });
  QMessageBox Box(IconOf(Request.Type),
                  QString::fromStdString(Request.Caption.empty() ? ApplicationTitle : Request.Caption),
                  QString::fromStdString(Request.Text), QMessageBox::NoButton, QApplication::activeWindow());
  // Messages carry names from the volume: a name is never taken for markup.
  Box.setTextFormat(Qt::PlainText);
  // Each added button with its modal result, so the clicked one can be matched after exec.
  std::vector<std::pair<QAbstractButton*, int>> Results;
  for (const auto& M : ButtonMap) {
    if (!(Request.Buttons & M.Button)) continue;
    QAbstractButton* B = Box.addButton(M.Standard);
    Results.emplace_back(B, ModalResultOf(M.Button));
    if (Request.DefaultButton == M.Button) Box.setDefaultButton(static_cast<QPushButton*>(B));
  }
  // All has no standard button, so it is added as a custom button with the accept role.
  if (Request.Buttons & mbAll) {
    QPushButton* B = Box.addButton(QObject::tr("All"), QMessageBox::AcceptRole);
    Results.emplace_back(B, mrAll);
    if (Request.DefaultButton == mbAll) Box.setDefaultButton(B);
  }
  // A request with no buttons still gets OK, so the box can always be closed with a result.
  if (Results.empty()) Results.emplace_back(Box.addButton(QMessageBox::Ok), mrOk);
  Box.exec();
  for (const auto& [Button, Result] : Results)
    if (Box.clickedButton() == Button) return Result;
  // Reached when the box closed without any listed button being clicked.
  return mrCancel;
}

bool ShowQtInput(TInputRequest& Request) {
  if (!OnGuiThread()) return OnGuiThreadWait([&] { return ShowQtInput(Request); });
  bool Ok = false;
  const QString Text = QInputDialog::getText(QApplication::activeWindow(), QString::fromStdString(Request.Caption),
                                             QString::fromStdString(Request.Prompt), QLineEdit::Normal,
                                             QString::fromStdString(Request.Value), &Ok);
  // On cancel, Value keeps the text it came in with.
  if (Ok) Request.Value = Text.toStdString();
  return Ok;
}

void InstallQtDialogHandlers() {
  SetMessageHandler(ShowQtMessage);
  SetInputHandler(ShowQtInput);
}

void InstallMainThreadDispatcher() {
  auto& Queue = TMainThreadQueue::Instance();
  Queue.BindToCurrentThread();
  // The wake only posts, so a wake from any thread runs ProcessPending later on the application's
  // thread; with no application instance, the wake does nothing.
  Queue.SetWakeHandler([] {
    if (QCoreApplication* App = QCoreApplication::instance())
      QMetaObject::invokeMethod(App, [] { TMainThreadQueue::Instance().ProcessPending(); }, Qt::QueuedConnection);
  });
}

void RemoveMainThreadDispatcher() { TMainThreadQueue::Instance().SetWakeHandler(nullptr); }

void RunGuarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& E) {
    MessageDlg(E.what(), ApplicationTitle, mtError, mbOK);
  } catch (...) {
    // An exception of any other type carries no text, so a fixed message is shown.
    MessageDlg("An unexpected error occurred.", ApplicationTitle, mtError, mbOK);
  }
}
