#include "qt/cheatmanagerwindow.h"

#include "qt/qtutils.h"

#include <QtGui/QCloseEvent>

CheatManagerWindow::CheatManagerWindow()
{
  QtUtils::SetUpUnavailableWindow(this, tr("Cheat Manager"));
}

CheatManagerWindow::~CheatManagerWindow() = default;

void CheatManagerWindow::closeEvent(QCloseEvent* event)
{
  QWidget::closeEvent(event);
  emit closed();
}
