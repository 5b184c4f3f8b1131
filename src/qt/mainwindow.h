// The program's main window: menus, tool bar and status bar around the game list or the running
// game's display.
#pragma once

#include "qt/gamelistcontextmenu.h"

#include "core/achievements/achievements.h"
#include "util/gpu_device.h"

#include <QtCore/QPointer>
#include <QtGui/QIcon>
#include <QtWidgets/QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QMenu;
class QProgressBar;
class QSocketNotifier;

class AboutDialog;
class CyberLeadLEDWindow;
class AspectHintKeeper;
class ControllerSettingsWindow;
class DisplayWidget;
class GameListWidget;
class SettingsWindow;

namespace Ui {
class MainWindow;
}

class MainWindow final : public QMainWindow
{
  Q_OBJECT

public:
  // What pauseAndLockSystem took; the caller undoes it after its dialog.
  struct SystemLock
  {
    QWidget* dialog_parent;
    bool was_paused;
    bool was_fullscreen;
  };

  MainWindow();
  ~MainWindow() override;

  // The main window's view of the machine, kept by the system-state slots.
  static bool s_machine_exists;
  static bool s_machine_paused;
  // Big Picture Mode runs: the display keeps the keyboard.
  static bool s_big_picture_shown;
  static QString s_current_game_path;
  static QString s_current_game_serial;
  static QString s_current_game_title;
  static QIcon s_current_game_icon;

  Ui::MainWindow& ui() { return *m_ui; }
  GameListWidget* gameListWidget() const { return m_game_list_widget; }
  DisplayWidget* displayWidget() const { return m_display_widget; }
  bool displayWidgetExists() const { return m_display_widget_exists; }
  bool isBezelActive() const { return m_bezel_active; }

  // The four status-bar counters (renderer, resolution scale, game and video frame rate) and the
  // game list's refresh progress bar.
  QLabel* rendererLabel() const { return m_status_renderer; }
  QLabel* resolutionLabel() const { return m_status_resolution; }
  QLabel* fpsLabel() const { return m_status_fps; }
  QLabel* vpsLabel() const { return m_status_vps; }
  QProgressBar* statusProgressWidget() const { return m_status_progress_widget; }
  QMenu* settingsToolbarMenu() const { return m_settings_toolbar_menu; }

  SettingsWindow* getSettingsWindow();

  void updateDebugMenuCPUExecutionMode();
  void updateDebugMenuGPURenderer();
  void updateDebugMenuCropMode();

  void switchToGameListView();
  void updateWindowState(bool force_visible = false);
  void updateDisplayRelatedActions(bool has_surface, bool render_to_main, bool fullscreen);
  void updateDisplayWidgetCursor();
  void saveDisplayWindowGeometryToConfig();
  void restoreDisplayWindowGeometryFromConfig();
  void updateRunningGameBezel(const std::string& serial, bool enabled);
  // Copies a bezel image into the bezels folder for the set; the stored path, or nothing after
  // telling the user (over `parent`) what failed.
  std::optional<QString> importBezelImageForGame(QWidget* parent, const std::string& serial, const QString& source);
  void fitWindowToBezelAspect();
  SystemLock pauseAndLockSystem();
  // Undoes what the lock took: fullscreen first, then the pause.
  void undoSystemLock(const SystemLock& lock);
  void destroySubWindows();
  void updateEmulationActions(bool starting, bool running, bool cheevos_challenge_mode);
  void updateStatusBarWidgetVisibility();
  // The emulation thread's last status message, cut with an ellipsis before the permanent labels.
  void showStatusMessage();
  void updateCyberLeadLEDWindow();
  CyberLeadLEDWindow* cyberLeadLEDWindow() const { return m_led_window; }

  // Starting games.
  void startFile(const QString& path);
  void bootGame(const std::string& path, const std::string& save_state = {});
  // Runs `start` now without a machine; with one, asks to shut it down (with "Save State For Resume" as at
  // Power Off) and runs `start` once it is gone. `title` names the set to start.
  void startOrSwitchTo(const QString& title, std::function<void()> start);
  std::string getResumeStatePathForSelectedGame(std::string* entry_path = nullptr);
  void updateResumeLastStateAction();
  // Resume's enabled state and its tool tip, which says why it is greyed.
  void setResumeActionState(bool idle, bool hardcore);
  bool isDebuggerOnNextStart() const { return m_debugger_on_next_start; }
  void setDebuggerOnNextStart(bool enabled) { m_debugger_on_next_start = enabled; }
  void startupUpdateCheck();
  void saveStateToConfig();
  // A termination request (SIGTERM, as at a logout): nobody is there to answer, so open questions are
  // closed unanswered and the program ends as requestExit(false) ends it.
  void requestTermination();
  // The program ends with the next teardown of a machine, or has begun to end.
  bool isClosing() const { return m_closing; }
  // The emulation thread has ended: its machine and render window are gone, whatever of their news
  // is still queued for the window, and the window closes without asking.
  void onEmulationThreadStopped();
  QWidget* debuggerWindow() const { return m_debugger_window; }
  QWidget* memoryScannerWindow() const { return m_memory_scanner_window; }
  QWidget* cheatManagerWindow() const { return m_cheat_manager_window; }
  QWidget* autoUpdaterDialog() const { return m_auto_updater_dialog; }
  void updateWindowTitle();
  void destroyDisplayWidget(bool show_game_list);

  // The logical size a display-size request in physical pixels asks for.
  static QSize GetLogicalDisplaySize(int width, int height, qreal pixel_ratio, bool bezel_active);
  // Width of a window whose display area of `display_height` keeps 16:9, for `frame_width`
  // pixels of window around the display.
  static int GetBezelFitWidth(int frame_width, int display_height);

  // The machine settings the window follows (bezel, cabinet LED window), copied on the emulation
  // thread, which owns them, with each settings change.
  struct MachineSettings
  {
    bool bezel_shown = false;
    u8 cyber_lead_led_mode = 0;
    s32 cyber_lead_led_size = 2;
    std::string cyber_lead_led_monitor;
    bool cyber_lead_led_borderless_fullscreen = false;

    // Emulation thread.
    static MachineSettings FromCurrentSettings();
  };

public Q_SLOTS:
  void updateDebugMenuVisibility();
  void refreshGameList(bool invalidate_cache);
  void refreshGameListModel();
  void cancelGameListRefresh();
  void runOnUIThread(const std::function<void()>& func);
  bool requestShutdown(bool allow_confirm = true, bool allow_save_to_state = true, bool save_state = true);
  void requestExit(bool allow_confirm = true);
  void checkForSettingChanges(const MachineSettings& settings);
  std::optional<WindowInfo> getWindowInfo();
  void checkForUpdates(bool display_message);
  void recreate();
  void* getNativeWindowId();

private Q_SLOTS:
  void reportError(const QString& title, const QString& message);
  bool confirmMessage(const QString& title, const QString& message);
  void onStatusMessage(const QString& message);

  std::optional<WindowInfo> acquireRenderWindow(bool recreate_window, bool fullscreen, bool render_to_main,
                                                bool surfaceless, bool use_main_window_pos);
  void displayResizeRequested(int width, int height);
  void releaseRenderWindow();
  void focusDisplayWidget();
  void onMouseModeRequested(bool relative_mode, bool hide_cursor);

  void onSettingsResetToDefault(bool system, bool controller);
  void onSystemStarting();
  void onSystemStarted();
  void onSystemDestroyed();
  void onSystemPaused();
  void onSystemResumed();
  void onRunningGameChanged(const QString& filename, const QString& game_serial, const QString& game_title);
  void onMediaCaptureStarted();
  void onMediaCaptureStopped();
  void onAchievementsLoginRequested(Achievements::LoginRequestReason reason);
  void onAchievementsChallengeModeChanged(bool enabled);
  void onApplicationStateChanged(Qt::ApplicationState state);

  void onStartFileActionTriggered();
  void onLoadStateMenuAboutToShow();
  void onSaveStateMenuAboutToShow();
  void onCheatsActionTriggered();
  void onCheatsMenuAboutToShow();
  void onStartFullscreenUITriggered();
  void onFullscreenUIStateChange(bool running);
  void onViewToolbarActionToggled(bool checked);
  void onViewLockToolbarActionToggled(bool checked);
  void onViewStatusBarActionToggled(bool checked);
  void onViewGameListActionTriggered();
  void onViewGameGridActionTriggered();
  void onViewSystemDisplayTriggered();
  void onViewGamePropertiesActionTriggered();
  void onGitHubRepositoryActionTriggered();
  void onIssueTrackerActionTriggered();
  void onDiscordServerActionTriggered();
  void onAboutActionTriggered();
  void onCheckForUpdatesActionTriggered();
  void onToolsMemoryScannerTriggered();
  void onToolsCoverDownloaderTriggered();
  void onToolsMediaCaptureToggled(bool checked);
  void onToolsOpenDataDirectoryTriggered();
  void onSettingsTriggeredFromToolbar();

  void onGameListRefreshComplete();
  void onGameListRefreshProgress(const QString& status, int current, int total);
  void onGameListSelectionChanged();
  void onGameListEntryActivated();
  void onGameListEntryContextMenuRequested(const QPoint& point);

  void onUpdateCheckComplete();

  void openCheatManager();
  void openCPUDebugger();

protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool nativeEvent(const QByteArray& event_type, void* message, qintptr* result) override;
  void changeEvent(QEvent* event) override;

private:
  void setupAdditionalUi();
  void connectSignals();
  void restoreStateFromConfig();
  void fillSettingMenus();
  void showSettingsWindowCategory(const char* category);
  void showSettingsWindow();
  void openControllerSettingsCategory(int category);
  void dumpMemory(const QString& filter, const char* slot);
  void onLoadOrSaveStateTriggered(QMenu* menu);
  void registerDeviceChangeMonitor();
  void onDeviceChangeNotified();
  void onThemeChanged();

  bool isRenderingFullscreen() const;
  bool isRenderingToMain() const;
  void createDisplayWidget(bool fullscreen, bool render_to_main, bool use_main_window_pos);
  std::optional<WindowInfo> finishDisplayWidget(bool recreated, bool render_to_main, bool fullscreen);
  void scheduleBezelFit();
  // Keeps the X11 window manager's 16:9 aspect hint in step with the bezel lock.
  void updateBezelAspectHint();
  void applyBezelState();
  // The selected game-list entry, copied out under the game list lock.
  std::optional<GameListContextMenu::EntryInfo> copySelectedEntry() const;
  // Shuts the machine down after the question; false when the user declined.
  bool shutDownMachine(bool confirm, const QString& title, const QString& question, bool allow_save_to_state,
                       bool save_state);
  void openToolWindow(QWidget** window, const std::function<QWidget*()>& create);
  // Ends the event loop once the sub-windows are gone (no machine is left to wait for).
  void quitProgram();

  std::unique_ptr<Ui::MainWindow> m_ui;

  GameListWidget* m_game_list_widget = nullptr;
  DisplayWidget* m_display_widget = nullptr;

  QProgressBar* m_status_progress_widget = nullptr;
  QLabel* m_status_renderer = nullptr;
  QLabel* m_status_resolution = nullptr;
  QLabel* m_status_fps = nullptr;
  QLabel* m_status_vps = nullptr;
  // The emulation thread's status message, and the part of it shown.
  QString m_status_message;
  QString m_status_message_shown;
  QMenu* m_settings_toolbar_menu = nullptr;

  // Child windows created on demand.
  SettingsWindow* m_settings_window = nullptr;
  ControllerSettingsWindow* m_controller_settings_window = nullptr;
  QWidget* m_debugger_window = nullptr;
  QWidget* m_memory_scanner_window = nullptr;
  QWidget* m_cheat_manager_window = nullptr;
  QWidget* m_auto_updater_dialog = nullptr;
  CyberLeadLEDWindow* m_led_window = nullptr;
  AspectHintKeeper* m_bezel_aspect_hint = nullptr;

  bool m_resume_tracks_selection = true;
  // Between the machine's systemStarting and its systemStarted or systemDestroyed.
  bool m_machine_starting = false;
  bool m_debugger_on_next_start = false;
  bool m_paused_for_focus_loss = false;
  bool m_display_widget_exists = false;
  bool m_relative_mouse = false;
  bool m_cursor_hidden = false;
  bool m_paused_for_surface_loss = false;
  bool m_bezel_active = false;
  MachineSettings m_machine_settings;
  bool m_closing = false;
  // The start that waits for the running machine to be gone.
  std::function<void()> m_start_after_shutdown;
  // The set that ran last in this session: Resume's choice while no list entry is selected.
  std::optional<GameListContextMenu::EntryInfo> m_last_game;

  // The udev monitor on "input" that stands for the device-change registration.
  struct DeviceMonitor;
  std::unique_ptr<DeviceMonitor> m_device_monitor;
};

extern MainWindow* g_main_window;
