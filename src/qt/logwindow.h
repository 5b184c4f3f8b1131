// The log window. The window itself comes with the logging pages; until then no setting opens it
// and g_log_window stays null.
#pragma once

#include <QtWidgets/QMainWindow>

class LogWindow final : public QMainWindow
{
  Q_OBJECT

public:
  // Creates, re-attaches or closes the log window from the logging settings.
  static void updateSettings();

  void updateWindowTitle();
  void reattachToMainWindow();
  bool isAttachedToMainWindow() const { return false; }

private:
  LogWindow();
  ~LogWindow() override;
};

extern LogWindow* g_log_window;
