#include "Quillobarde.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

#include <exception>

#include "AppHandlers.h"
#include "MainUnit.h"
#include "PictureFormats.h"
#include "QtLocaleSettings.h"
#include "QuickStatusUnit.h"
#include "RecoveryDoneUnit.h"
#include "RecoveryHelperUnit.h"
#include "SelFolderUnit.h"
#include "StatusUnit.h"
#include "WizardUnit.h"

namespace {

std::vector<QWidget*> Forms;

template <typename T>
void CreateForm(T*& Variable, QWidget* Owner) {
  Variable = new T(Owner);
  Forms.push_back(Variable);
}

// The last line of defence: an exception that a handler let through is
// shown, and the program goes on.
class TApplication : public QApplication {
public:
  using QApplication::QApplication;

  bool notify(QObject* Receiver, QEvent* Event) override {
    try {
      return QApplication::notify(Receiver, Event);
    } catch (const std::exception& E) {
      RunGuarded([&] { MessageDlg(E.what(), ApplicationTitle, mtError, mbOK); });
    } catch (...) {
      RunGuarded([] { MessageDlg("An unexpected error occurred.", ApplicationTitle, mtError, mbOK); });
    }
    return false;
  }
};

}  // namespace

void CreateForms() {
  Forms.clear();
  CreateForm(MainForm, nullptr);
  CreateForm(WizardForm, MainForm);
  CreateForm(StatusForm, MainForm);
  CreateForm(RecoveryDoneForm, MainForm);
  CreateForm(SelFolderForm, MainForm);
  CreateForm(QuickStatusForm, MainForm);
  CreateForm(RecoveryHelperForm, MainForm);
}

void DestroyForms() {
  // The other forms belong to the main window and go with it.
  delete MainForm;
  MainForm = nullptr;
  WizardForm = nullptr;
  StatusForm = nullptr;
  RecoveryDoneForm = nullptr;
  SelFolderForm = nullptr;
  QuickStatusForm = nullptr;
  RecoveryHelperForm = nullptr;
  Forms.clear();
}

const std::vector<QWidget*>& ApplicationForms() { return Forms; }

int RunProgram(int argc, char** argv) {
  TApplication App(argc, argv);
  QApplication::setApplicationName(ApplicationTitle);
  QIcon::setFallbackThemeName("Adwaita");
  InstallQtDialogHandlers();
  InstallMainThreadDispatcher();
  // What the units do when the program starts: the picture formats, and
  // the spreadsheet reader's locale settings (dates, separators) from the
  // system's.
  RegisterAllPictureFormats();
  SetCurrentLocale(LocaleSettingsFromQLocale(QLocale()));

  CreateForms();
  // Centred on the screen when restored, maximised to begin with.
  if (QScreen* Screen = QGuiApplication::primaryScreen()) {
    const QRect Area = Screen->availableGeometry();
    MainForm->resize(Area.width() * 4 / 5, Area.height() * 4 / 5);
    MainForm->move(Area.center() - MainForm->rect().center());
  }
  MainForm->showMaximized();
  const int Result = App.exec();

  DestroyForms();
  RemoveMainThreadDispatcher();
  return Result;
}
