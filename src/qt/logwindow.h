// The log window: the program's log as it is written, coloured by level, with menus for the
// logging settings. It exists while "Logging/LogToWindow" is on and can follow the main window.
#pragma once

#include "common/log.h"

#include <QtCore/QString>
#include <QtWidgets/QMainWindow>

#include <mutex>
#include <vector>

class QMenu;
class QPlainTextEdit;

class LogWindow final : public QMainWindow
{
  Q_OBJECT

public:
  // The text keeps at most this many lines; the file sink keeps everything.
  static constexpr int MAX_LINES = 100000;

  // Creates, re-attaches or closes the log window from the logging settings.
  static void updateSettings();
  // Takes the window down as switching the setting off does (the program's exit).
  static void destroyWindow();

  void updateWindowTitle();
  void reattachToMainWindow();
  bool isAttachedToMainWindow() const { return m_attached; }

  QPlainTextEdit* textWidget() const { return m_text; }

public Q_SLOTS:
  void onClearTriggered();
  void onSaveTriggered();
  void appendMessage(QLatin1StringView channel, quint32 level, const QString& message);

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  // A line from another thread, waiting for the UI thread.
  struct PendingLine
  {
    QLatin1StringView name; // the caller's static channel or function name
    LOGLEVEL level;
    QString message;
  };

  explicit LogWindow(bool attached);
  ~LogWindow() override;

  void createUi();
  void createSettingsMenu(QMenu* menu);
  void createFiltersMenu(QMenu* menu);
  void setLogLevel(LOGLEVEL level);
  void setChannelShown(const QString& channel, bool shown);
  void drainPendingLines();
  void appendLines(const PendingLine* lines, size_t count);

  static void logCallback(void* user_data, const char* channel_name, const char* function_name, LOGLEVEL level,
                          std::string_view message);

  QPlainTextEdit* m_text = nullptr;
  QMenu* m_level_menu = nullptr;
  bool m_attached = false;
  bool m_destroying = false;

  // Lines logged on other threads; one queued drain is posted per batch.
  std::mutex m_pending_mutex;
  std::vector<PendingLine> m_pending;
};

extern LogWindow* g_log_window;
