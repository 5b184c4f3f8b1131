#include "qt/memoryscannerwindow.h"

#include "qt/qtutils.h"

#include <QtGui/QCloseEvent>

MemoryScannerWindow::MemoryScannerWindow()
{
  QtUtils::SetUpUnavailableWindow(this, tr("Memory Scanner"));
}

MemoryScannerWindow::~MemoryScannerWindow() = default;

void MemoryScannerWindow::closeEvent(QCloseEvent* event)
{
  QWidget::closeEvent(event);
  emit closed();
}
