// The program's main window. For now the window itself and the slots that the host and the
// emulation thread invoke on it by name; its menus, game list and render surface come later.
#pragma once

#include <QtWidgets/QMainWindow>

#include <functional>

class MainWindow final : public QMainWindow
{
  Q_OBJECT

public:
  MainWindow();
  ~MainWindow() override;

public Q_SLOTS:
  void runOnUIThread(const std::function<void()>& func);
  void reportError(const QString& title, const QString& message);
  bool confirmMessage(const QString& title, const QString& message);
  void requestExit(bool allow_confirm = true);
  void refreshGameList(bool invalidate_cache);
  void checkForSettingChanges();

protected:
  void closeEvent(QCloseEvent* event) override;
};

extern MainWindow* g_main_window;
