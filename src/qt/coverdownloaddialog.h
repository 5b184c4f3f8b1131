// The artwork downloader. Its download thread comes with the artwork server support; until then
// the dialog holds nothing to run.
#pragma once

#include <QtWidgets/QDialog>

class CoverDownloadDialog final : public QDialog
{
  Q_OBJECT

public:
  explicit CoverDownloadDialog(QWidget* parent);
  ~CoverDownloadDialog() override;

Q_SIGNALS:
  // Downloaded covers should be reloaded.
  void coverRefreshRequested();
};
