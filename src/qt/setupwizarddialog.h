// The first-run wizard. Its pages come with the settings pages; until then there is nothing to
// set up and the wizard finishes at once.
#pragma once

#include <QtWidgets/QDialog>

class SetupWizardDialog final : public QDialog
{
  Q_OBJECT

public:
  SetupWizardDialog();
  ~SetupWizardDialog() override;

  // Non-zero when the user finished the wizard, 0 when cancelled.
  int exec() override;
};
