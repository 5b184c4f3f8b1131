#include "qt/cheatmanagerwindow.h"

#include <QtGui/QCloseEvent>

CheatManagerWindow::CheatManagerWindow() = default;

CheatManagerWindow::~CheatManagerWindow() = default;

void CheatManagerWindow::closeEvent(QCloseEvent* event)
{
  QWidget::closeEvent(event);
  emit closed();
}
