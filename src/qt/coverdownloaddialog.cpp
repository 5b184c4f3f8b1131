#include "qt/coverdownloaddialog.h"

CoverDownloadDialog::CoverDownloadDialog(QWidget* parent) : QDialog(parent)
{
}

CoverDownloadDialog::~CoverDownloadDialog() = default;
