#include "qt/coverdownloaddialog.h"
#include "qt/qtutils.h"

CoverDownloadDialog::CoverDownloadDialog(QWidget* parent) : QDialog(parent)
{
  QtUtils::SetUpUnavailableWindow(this, tr("Download Game Artwork"));
}

CoverDownloadDialog::~CoverDownloadDialog() = default;
