#include "qt/mainwindow.h"
#include "qt/qthost.h"

#include "common/log.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QMessageBox>

LOG_CHANNEL(QtHost);

MainWindow* g_main_window = nullptr;

MainWindow::MainWindow()
{
  setWindowTitle(QStringLiteral("Vorlax"));
  setWindowIcon(QtHost::GetAppIcon());
  resize(800, 600);
  g_main_window = this;
}

MainWindow::~MainWindow()
{
  if (g_main_window == this)
    g_main_window = nullptr;
}

void MainWindow::runOnUIThread(const std::function<void()>& func)
{
  func();
}

void MainWindow::reportError(const QString& title, const QString& message)
{
  QMessageBox::critical(isVisible() ? this : nullptr, title, message);
}

bool MainWindow::confirmMessage(const QString& title, const QString& message)
{
  return (QMessageBox::question(isVisible() ? this : nullptr, title, message) == QMessageBox::Yes);
}

void MainWindow::requestExit(bool allow_confirm)
{
  // Nothing to confirm until a machine can run in the window.
  static_cast<void>(allow_confirm);
  close();
  QCoreApplication::quit();
}

void MainWindow::refreshGameList(bool invalidate_cache)
{
  // The game list widget arrives with the game list; nothing to refresh yet.
  static_cast<void>(invalidate_cache);
}

void MainWindow::checkForSettingChanges()
{
}

void MainWindow::closeEvent(QCloseEvent* event)
{
  QMainWindow::closeEvent(event);
  QCoreApplication::quit();
}
