#include "qt/autoupdaterdialog.h"

AutoUpdaterDialog::AutoUpdaterDialog(QWidget* parent) : QDialog(parent)
{
}

AutoUpdaterDialog::~AutoUpdaterDialog() = default;

void AutoUpdaterDialog::cleanupAfterUpdate()
{
}

bool AutoUpdaterDialog::startHttpPollTimer()
{
  return false;
}
