#include "qt/memoryscannerwindow.h"

#include <QtGui/QCloseEvent>

MemoryScannerWindow::MemoryScannerWindow() = default;

MemoryScannerWindow::~MemoryScannerWindow() = default;

void MemoryScannerWindow::closeEvent(QCloseEvent* event)
{
  QWidget::closeEvent(event);
  emit closed();
}
