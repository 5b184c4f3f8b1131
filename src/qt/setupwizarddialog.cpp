#include "qt/setupwizarddialog.h"

SetupWizardDialog::SetupWizardDialog() = default;

SetupWizardDialog::~SetupWizardDialog() = default;

int SetupWizardDialog::exec()
{
  return QDialog::Accepted;
}
