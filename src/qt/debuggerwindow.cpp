#include "qt/debuggerwindow.h"

#include "qt/qtutils.h"

#include <QtGui/QCloseEvent>

DebuggerWindow::DebuggerWindow()
{
  QtUtils::SetUpUnavailableWindow(this, tr("CPU Debugger"));
}

DebuggerWindow::~DebuggerWindow() = default;

void DebuggerWindow::closeEvent(QCloseEvent* event)
{
  QWidget::closeEvent(event);
  emit closed();
}
