#include "WizardUnit.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "MainUnit.h"
#include "RecoveryHelperUnit.h"

TWizardForm* WizardForm = nullptr;

TWizardForm::TWizardForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("WizardForm");
  setWindowTitle("Scan Wizard");
  auto* Layout = new QVBoxLayout(this);
  Layout->addStretch(1);
  CWizard = new QCheckBox("Show wizard when startup", this);
  CWizard->setObjectName("CWizard");
  Layout->addWidget(CWizard);
}

bool RunWizard() {
  WizardForm->CWizard->setChecked(Config.WizardOnStartup);
  RecoveryHelperForm->CShow->setChecked(Config.HelperOnDone);
  WizardForm->TaskData.Finished = false;
  WizardForm->exec();

  const bool Finished = WizardForm->TaskData.Finished;
  if (Finished) {
    Task = WizardForm->TaskData;
    TempFolder = Task.DestFolder + "Temp/";
    std::error_code Error;
    std::filesystem::create_directories(TempFolder, Error);
  }
  Config.WizardOnStartup = WizardForm->CWizard->isChecked();
  Config.HelperOnDone = RecoveryHelperForm->CShow->isChecked();
  return Finished;
}
