#include "qt/debuggerwindow.h"

#include <QtGui/QCloseEvent>

DebuggerWindow::DebuggerWindow() = default;

DebuggerWindow::~DebuggerWindow() = default;

void DebuggerWindow::closeEvent(QCloseEvent* event)
{
  QWidget::closeEvent(event);
  emit closed();
}
