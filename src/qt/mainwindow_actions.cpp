// The main window at work: its reactions to the machine, the save-state menus, starting games,
// the game list's context menu, tool windows, shutdown and exit, and its events.
#include "qt/mainwindow.h"
#include "qt/achievementlogindialog.h"
#include "qt/autoupdaterdialog.h"
#include "qt/aboutdialog.h"
#include "qt/cheatmanagerwindow.h"
#include "qt/contentdirectories.h"
#include "qt/coverdownloaddialog.h"
#include "qt/cyberleadledwindow.h"
#include "qt/debuggerwindow.h"
#include "qt/displaywidget.h"
#include "qt/gamelaunch.h"
#include "qt/gamelistartwork.h"
#include "qt/gamelistwidget.h"
#include "qt/logwindow.h"
#include "qt/mainwindow_ui.h"
#include "qt/memoryscannerwindow.h"
#include "qt/qtdialogs.h"
#include "qt/qtemuthread.h"
#include "qt/qthost.h"
#include "qt/qthost_services.h"
#include "qt/qtthreadhandoff.h"
#include "qt/qtutils.h"
#include "qt/savestatemenus.h"
#include "qt/settingswindow.h"

#include "core/arcade/arcade_database.h"
#include "core/arcade/game_list.h"
#include "core/arcade_database.h"
#include "core/arcade/cyber_lead/cabinet.h"
#include "core/cyber_lead.h"
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/input_manager.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"
#include "common/path.h"
#include "common/settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>

#include <atomic>

// Keeps the window in step with a machine that lives on the emulation thread. Requests go out
// through g_emu_thread, and news comes back as the onSystem... slots, which maintain the static
// s_machine_exists and s_machine_paused together with m_machine_starting; the menus, title, labels
// and display are then set from those flags. A start passes through startOrSwitchTo, which runs
// its closure at once or parks it in m_start_after_shutdown until onSystemDestroyed releases it.
// An exit sets m_closing, so that the end of the machine leads to quitProgram instead of the game
// list. Settings the machine owns are read here from the copy in m_machine_settings that
// checkForSettingChanges receives.
LOG_CHANNEL(MainWindow);

namespace {

bool IsHardcore()
{
  return Achievements::IsHardcoreModeActive();
}

bool IsSystemValidState()
{
  // Read once, so that both comparisons judge the same state even if the machine moves on in
  // between. A paused machine counts as valid; states other than these two do not.
  const System::State state = System::GetState();
  return state == System::State::Running || state == System::State::Paused;
}

// Processes events other than user input for 1 ms.
void WaitBriefly()
{
  // Clicks and key presses stay queued meanwhile, so the user cannot start another action in the
  // middle of recreate(), which waits in a loop around this call.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
}

void SetBaseBool(const char* section, const char* key, bool value)
{
  {
    // The inner block gives the settings lock back before the save is queued.
    const auto lock = Host::GetSettingsLock();
    if (SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
      sif->SetBoolValue(section, key, value);
  }
  QtHost::QueueSettingsSave();
}

bool GetBaseBool(const char* section, const char* key, bool default_value)
{
  const auto lock = Host::GetSettingsLock();
  const SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
  // A missing base layer gives the caller's default, just as if the key had not been set.
  return sif ? sif->GetBoolValue(section, key, default_value) : default_value;
}

// "foo.sav" of a drop, ignoring case.
bool IsSaveStateFileName(const QString& name)
{
  // The comparison ignores case, so "GAME.SAV" counts too. The name alone decides; the file is not
  // opened here.
  return name.size() >= 4 && name.endsWith(QStringLiteral(".sav"), Qt::CaseInsensitive);
}

QString GetDroppedFileName(const QMimeData* data)
{
  const QList<QUrl> urls = data ? data->urls() : QList<QUrl>();
  // Exactly one URL is taken: a drop of two files yields an empty name, which AcceptsDrop refuses.
  // A URL that is not a local file ends the same way, because toLocalFile() returns an empty
  // string for it.
  return (urls.size() == 1) ? QDir::toNativeSeparators(urls.front().toLocalFile()) : QString();
}

// The per-game settings file of a set.
std::string GetGameSettingsPath(const std::string& serial)
{
  // The serial is made fit for a file name before ".ini" is added. The bezel actions that use this
  // path turn away an empty serial beforehand, since it would name no set.
  return Path::Combine(EmuFolders::GameSettings, Path::SanitizeFileName(serial, true) + ".ini");
}

// Shared by dragEnterEvent and dropEvent, so that what the cursor promises and what the drop does
// agree. A save state passes by its extension, while other files must belong to a set the arcade
// database knows.
bool AcceptsDrop(const QString& name)
{
  return !name.isEmpty() &&
         (IsSaveStateFileName(name) || ArcadeDatabase::GetGameForPath(name.toStdString()) != nullptr);
}

} // namespace

// --- Reaction to the system state ----------------------------------------------------------------

void MainWindow::updateEmulationActions(bool starting, bool running, bool hardcore)
{
  Ui::MainWindow& ui = *m_ui;
  // The callers pass one of three situations: starting (true, false), running (false, true) or
  // idle (false, false). While a machine starts, both idle and active are false, so the start
  // actions and the running-game actions are greyed together.
  const bool idle = !starting && !running;
  const bool active = running && !starting;
  const bool states = active && System::AreSaveStatesSupported();

  for (QAction* action : {ui.actionStartFullscreenUI, ui.actionStartFullscreenUI2})
    action->setEnabled(idle);
  // A set chosen while another runs takes its place after a question.
  ui.actionStartFile->setEnabled(idle || active);
  setResumeActionState(idle, hardcore);
  for (QAction* action : {ui.actionPowerOff, ui.actionPowerOffWithoutSaving, ui.actionReset, ui.actionPause,
                          ui.actionScreenshot, ui.actionViewGameProperties})
  {
    action->setEnabled(active);
  }
  ui.menuWindowSize->setEnabled(active);
  for (QAction* action : {ui.actionCheats, ui.actionCheatsToolbar, ui.actionDumpRAM, ui.actionDumpVRAM,
                          ui.actionDumpSPURAM})
  {
    action->setEnabled(active && !hardcore);
  }
  ui.menuCheats->setEnabled(active && !hardcore);
  // The debugger and the memory scanner do not depend on a machine: hardcore mode alone greys
  // them, unlike the cheat and dump actions above, which need a running machine as well.
  ui.actionCPUDebugger->setEnabled(!hardcore);
  ui.actionMemoryScanner->setEnabled(!hardcore);
  // Greyed by hardcore mode, they say so when hovered (the menus show only tool tips set here).
  const QString held_back = hardcore ? tr("Not available while hardcore mode is active.") : QString();
  for (QAction* action : {ui.actionCheats, ui.actionCheatsToolbar, ui.menuCheats->menuAction(), ui.actionMemoryScanner})
    action->setToolTip(held_back);
  // A QMenu shows no tool tips for its actions unless this is switched on, so the reasons set
  // above would stay unseen.
  ui.menuSystem->setToolTipsVisible(true);
  ui.menu_Tools->setToolTipsVisible(true);
  ui.actionLoadState->setEnabled(states);
  ui.menuLoadState->setEnabled(states);
  ui.actionSaveState->setEnabled(states);
  ui.menuSaveState->setEnabled(states);

  // Outside idle this makes updateResumeLastStateAction return early, so that a click in the game
  // list cannot enable Resume while a machine starts or runs.
  m_resume_tracks_selection = idle;

  // While a machine starts or runs, Power Off takes Resume's place on the tool bar.
  QToolBar* toolbar = ui.toolBar;
  if (starting || running)
  {
    // This runs at the start and again once the machine runs; the check makes the second pass
    // leave the tool bar as it is.
    if (!toolbar->actions().contains(ui.actionPowerOff))
    {
      // The new action goes in before the old one comes out, because the old one marks the
      // position. Removed first, it could no longer serve as the anchor and the button would lose
      // its place.
      toolbar->insertAction(ui.actionResumeLastState, ui.actionPowerOff);
      toolbar->removeAction(ui.actionResumeLastState);
    }
  }
  else if (!toolbar->actions().contains(ui.actionResumeLastState))
  {
    toolbar->insertAction(ui.actionPowerOff, ui.actionResumeLastState);
    toolbar->removeAction(ui.actionPowerOff);
  }

  // "Start and Debug" sets the flag, the call for the starting machine (true, false) leaves it
  // alone, and the call for the running one (false, true) opens the debugger and clears it. A
  // start that ends without running comes back as idle (false, false) and clears it too, so a
  // later ordinary start does not open the debugger.
  if (running && m_debugger_on_next_start)
    openCPUDebugger();
  if (running || idle)
    m_debugger_on_next_start = false;

  statusBar()->clearMessage();
}

MainWindow::MachineSettings MainWindow::MachineSettings::FromCurrentSettings()
{
  MachineSettings settings;
  // The bezel counts as shown only with both the switch on and an image path set; enabled with an
  // empty path is the same as off.
  settings.bezel_shown = g_settings.display_bezel_enabled && !g_settings.display_bezel_path.empty();
  settings.cyber_lead_led_mode = g_settings.arcade_namco_system12_cyber_lead_led_mode;
  settings.cyber_lead_led_size = g_settings.arcade_namco_system12_cyber_lead_led_size;
  settings.cyber_lead_led_monitor = g_settings.arcade_namco_system12_cyber_lead_led_monitor;
  settings.cyber_lead_led_borderless_fullscreen = g_settings.arcade_namco_system12_cyber_lead_led_borderless_fullscreen;
  return settings;
}

void MainWindow::applyBezelState()
{
  // Both steps go by the serial of the current game, so this runs when the machine has started and
  // again when the running game changes.
  updateRunningGameBezel(s_current_game_serial.toStdString(), m_machine_settings.bezel_shown);
  updateCyberLeadLEDWindow();
}

void MainWindow::onSystemStarting()
{
  // A new start supersedes one that was still waiting. Left in place, the waiting start would fire
  // when this machine ends, long after the user chose it.
  m_start_after_shutdown = nullptr;
  // Stays false until onSystemStarted. Code that has to tell "starting" from "nothing there" must
  // look at m_machine_starting as well.
  s_machine_exists = false;
  s_machine_paused = false;
  m_machine_starting = true;
  updateEmulationActions(true, false, IsHardcore());
}

void MainWindow::onSystemStarted()
{
  // Set before the m_closing check below, because requestShutdown treats a false value as "no
  // machine" and would return without shutting this one down.
  s_machine_exists = true;
  m_machine_starting = false;
  // The program was asked to end while the machine was starting: it ends with the machine, as it
  // would have with a running one.
  if (m_closing)
  {
    requestShutdown(false, true, g_settings.save_state_on_exit);
    return;
  }
  updateEmulationActions(false, true, IsHardcore());
  updateWindowTitle();
  updateStatusBarWidgetVisibility();
  updateDisplayWidgetCursor();
  applyBezelState();
}

void MainWindow::onSystemPaused()
{
  {
    // The pause has already happened and the menu only mirrors it. Without the blocker,
    // setChecked() would emit toggled as a click does, as if the user had asked for the change.
    QSignalBlocker blocker(m_ui->actionPause);
    m_ui->actionPause->setChecked(true);
  }
  s_machine_paused = true;
  updateStatusBarWidgetVisibility();
  statusBar()->showMessage(tr("Paused"));
  if (m_display_widget)
    updateDisplayWidgetCursor();
}

void MainWindow::onSystemResumed()
{
  {
    QSignalBlocker blocker(m_ui->actionPause);
    m_ui->actionPause->setChecked(false);
  }
  s_machine_paused = false;
  statusBar()->clearMessage();
  updateStatusBarWidgetVisibility();
  if (m_display_widget)
  {
    updateDisplayWidgetCursor();
    // The keyboard goes back to the display, so keys reach the game again after a menu or dialog
    // had the focus.
    m_display_widget->setFocus();
  }
}

// Also the end of a start that failed or was cancelled, which is why m_machine_starting is cleared
// here too. The order is: reset the flags, end the program if it is closing, otherwise bring the
// window back to idle, and last post a waiting start. That start is taken out of its member before
// it is posted and runs from the event loop after this slot has returned.
void MainWindow::onSystemDestroyed()
{
  {
    QSignalBlocker blocker(m_ui->actionPause);
    m_ui->actionPause->setChecked(false);
  }
  s_machine_exists = false;
  s_machine_paused = false;
  m_machine_starting = false;
  m_bezel_active = false;
  if (m_display_widget)
    m_display_widget->setFixed16x9(false);
  CyberLeadLEDWindow::Destroy(&m_led_window);

  // In batch mode the program lasts no longer than its machine. Returning here also means that a
  // start still waiting is not run.
  if (m_closing || (g_emu_thread && g_emu_thread->isBatchMode()))
  {
    quitProgram();
    return;
  }

  updateEmulationActions(false, false, IsHardcore());
  // A display that is still there stays in view; the window turns to the game list only when none
  // is left.
  if (m_display_widget)
    updateDisplayWidgetCursor();
  else
    switchToGameListView();

  if (m_game_list_widget && m_game_list_widget->isShowingGameList())
    m_game_list_widget->refresh(false);

  // The set chosen while the last one ran starts now, once the list is back.
  if (std::function<void()> start = std::exchange(m_start_after_shutdown, nullptr))
    QTimer::singleShot(0, this, std::move(start));
}

void MainWindow::onRunningGameChanged(const QString& filename, const QString& game_serial, const QString& game_title)
{
  s_current_game_path = filename;
  s_current_game_serial = game_serial;
  s_current_game_title = game_title;
  s_current_game_icon = m_game_list_widget ? m_game_list_widget->getModel()->getIconForGame(filename) : QIcon();
  // An empty file name means that no game is running. m_last_game then keeps the previous set, so
  // Resume can still offer it after a Power Off has cleared the current game.
  if (!filename.isEmpty())
    m_last_game = GameListContextMenu::EntryInfo{filename.toStdString(), game_serial.toStdString(), game_title.toStdString()};
  updateWindowTitle();
  // Before the machine has started there is nothing to apply yet: onSystemStarted makes the same
  // call once it has.
  if (s_machine_exists)
    applyBezelState();
}

void MainWindow::updateStatusBarWidgetVisibility()
{
  for (QLabel* label : {m_status_renderer, m_status_resolution, m_status_fps, m_status_vps})
  {
    // Visible labels are taken out first, so that adding them below does not enter them a second
    // time. removeWidget() hides a label without deleting it, which is why the same four can
    // return after a pause.
    if (label->isVisible())
    {
      statusBar()->removeWidget(label);
      label->hide();
    }
    // The counters are shown for a machine that runs. Paused or gone, it leaves them removed, and
    // the message gets their room.
    if (s_machine_exists && !s_machine_paused)
    {
      statusBar()->addPermanentWidget(label, 0);
      label->show();
    }
  }
}

void MainWindow::showStatusMessage()
{
  QStatusBar* bar = statusBar();
  // Labels added or resized a moment ago have their new positions only after the layout has run.
  // Without this, x() below could still give the old ones and the text would be cut at the wrong
  // place.
  if (QLayout* layout = bar->layout())
    layout->activate();
  // The bar draws its message from 6 pixels in up to 2 before the first permanent widget, and cuts it there
  // mid-letter: an ellipsis and a gap keep it apart from the renderer's label.
  constexpr int MESSAGE_LEFT = 6;
  constexpr int GAP = 10;
  // Without permanent widgets the text ends near the bar's right edge: a bar 800 wide gives 788,
  // less 6 and 10, so 772 pixels for the text. With the leftmost visible widget at x = 500 it is
  // 500 - 6 - 10 = 484.
  int right = bar->width() - 12;
  for (const QWidget* widget :
       std::initializer_list<const QWidget*>{m_status_progress_widget, m_status_renderer, m_status_resolution,
                                             m_status_fps, m_status_vps})
  {
    if (widget->isVisible())
      right = std::min(right, widget->x());
  }
  // The cut text is kept because resizeEvent compares it with what the bar shows, to tell whether
  // this message or another one is up. max() keeps the width from going negative in a very narrow
  // window.
  m_status_message_shown =
    bar->fontMetrics().elidedText(m_status_message, Qt::ElideRight, std::max(0, right - MESSAGE_LEFT - GAP));
  bar->showMessage(m_status_message_shown);
}

void MainWindow::updateWindowTitle()
{
  // The build carries no version information module yet: the product name stands for it.
  const QString version_title = QStringLiteral("Vorlax");
  // A machine whose game has no title gets the product name alone, as does a window without a
  // machine.
  const QString title = (s_machine_exists && !s_current_game_title.isEmpty()) ?
                          QStringLiteral("%1 - %2").arg(s_current_game_title).arg(version_title) :
                          version_title;
  const QIcon& icon = s_current_game_icon.isNull() ? QtHost::GetAppIcon() : s_current_game_icon;
  if (windowTitle() != title)
    setWindowTitle(title);
  setWindowIcon(icon);
  // A display inside the main window has no title bar of its own; one in a separate window is
  // given the same title and icon.
  if (m_display_widget && !isRenderingToMain())
  {
    if (m_display_widget->windowTitle() != title)
      m_display_widget->setWindowTitle(title);
    m_display_widget->setWindowIcon(icon);
  }
  if (g_log_window)
    g_log_window->updateWindowTitle();
}

void MainWindow::onMediaCaptureStarted()
{
  // The capture has already begun and the check mark just follows it. With signals let through,
  // setChecked() would emit toggled as if the user had asked for a capture.
  QSignalBlocker blocker(m_ui->actionMediaCapture);
  m_ui->actionMediaCapture->setChecked(true);
}

void MainWindow::onMediaCaptureStopped()
{
  QSignalBlocker blocker(m_ui->actionMediaCapture);
  m_ui->actionMediaCapture->setChecked(false);
}

void MainWindow::onApplicationStateChanged(Qt::ApplicationState state)
{
  if (!s_machine_exists)
    return;
  if (state == Qt::ApplicationActive)
  {
    // The flag tells this method's own pause from the user's: a game the user had paused before
    // leaving stays paused on return. If the machine was resumed in the meantime, only the flag is
    // dropped.
    if (m_paused_for_focus_loss)
    {
      if (s_machine_paused && g_emu_thread)
        g_emu_thread->setSystemPaused(false);
      m_paused_for_focus_loss = false;
    }
    return;
  }

  // The pause is a request to the other thread, so s_machine_paused may still be false when a
  // second state change arrives, for example inactive followed by hidden. m_paused_for_focus_loss
  // keeps that one from sending the request again.
  if (g_settings.pause_on_focus_loss && !m_paused_for_focus_loss && !s_machine_paused && g_emu_thread)
  {
    g_emu_thread->setSystemPaused(true);
    m_paused_for_focus_loss = true;
  }
  // Keys held while the focus went stay held otherwise.
  if (g_emu_thread)
    g_emu_thread->clearInputBindStateFromSource(InputBindingKey{});
}

void MainWindow::onFullscreenUIStateChange(bool running)
{
  s_big_picture_shown = running;
  m_ui->actionStartFullscreenUI->setText(running ? tr("Stop Big Picture Mode") : tr("Start Big Picture Mode"));
  m_ui->actionStartFullscreenUI2->setText(running ? tr("Exit Big Picture") : tr("Big Picture"));
}

void MainWindow::onStartFullscreenUITriggered()
{
  if (!g_emu_thread)
    return;
  // updateEmulationActions enables this action only while no machine starts or runs, so a display
  // that exists at that point belongs to Big Picture Mode, and the click means stop.
  if (m_display_widget)
    g_emu_thread->stopFullscreenUI();
  else
    g_emu_thread->startFullscreenUI();
}

void MainWindow::onStatusMessage(const QString& message)
{
  // The full text is kept beside the cut one, so that a wider window can show more of it again.
  m_status_message = message;
  showStatusMessage();
}

void MainWindow::onViewToolbarActionToggled(bool checked)
{
  SetBaseBool("UI", "ShowToolbar", checked);
  m_ui->toolBar->setVisible(checked);
  // Hiding or showing the tool bar changes the height left for the display, so the window is
  // fitted again to keep the display at 16:9. This matters only when the display sits inside the
  // main window.
  if (m_bezel_active && isRenderingToMain())
    scheduleBezelFit();
}

void MainWindow::onViewLockToolbarActionToggled(bool checked)
{
  SetBaseBool("UI", "LockToolbar", checked);
  m_ui->toolBar->setMovable(!checked);
}

void MainWindow::onViewStatusBarActionToggled(bool checked)
{
  SetBaseBool("UI", "ShowStatusBar", checked);
  statusBar()->setVisible(checked);
  if (m_bezel_active && isRenderingToMain())
    scheduleBezelFit();
}

void MainWindow::onViewGameListActionTriggered()
{
  switchToGameListView();
  m_game_list_widget->showGameList();
}

void MainWindow::onViewGameGridActionTriggered()
{
  switchToGameListView();
  m_game_list_widget->showGameGrid();
}

void MainWindow::onViewGamePropertiesActionTriggered()
{
  if (!s_machine_exists || !g_emu_thread)
    return;
  // The path and serial are read on the emulation thread, which owns the machine, and the dialog
  // is opened back on the UI thread. Both strings travel as copies inside the closure, because the
  // game may change before the dialog opens.
  g_emu_thread->runOnEmuThread([]() {
    const std::string path = System::GetGamePath();
    const std::string serial = System::GetGameSerial();
    // Checked again here, since the game may have ended, or the window gone, between the click and
    // this task.
    if (path.empty() || serial.empty() || !g_main_window)
      return;
    const std::function<void()> open = [path, serial]() { SettingsWindow::openGamePropertiesDialog(path, serial); };
    QtThreadHandOff::PostCall(g_main_window, "runOnUIThread", open);
  });
}

void MainWindow::onAboutActionTriggered()
{
  AboutDialog about(this);
  about.exec();
}

void MainWindow::recreate()
{
  // The controller settings are a page of the settings window here, so its category covers them.
  const bool settings_visible = m_settings_window && m_settings_window->isVisible();
  // Position and category are noted now because destroySubWindows() takes the settings window
  // away; the end of this method opens the new one with them.
  const QPoint settings_pos = settings_visible ? m_settings_window->pos() : QPoint();
  const QByteArray settings_category = settings_visible ? m_settings_window->currentCategory().toUtf8() : QByteArray();

  destroySubWindows();

  // An emulation thread that has ended (the program is closing) answers nothing: neither wait below
  // waits for it.
  const bool had_display = m_display_widget_exists;
  if (had_display && g_emu_thread)
  {
    // The machine lives on without a surface while its window is replaced. The loop waits for both
    // sides: the display widget gone here and the thread reporting that it is surfaceless. It
    // pumps events because the thread has the widget released through a slot of this window, which
    // could not run if the loop just blocked.
    g_emu_thread->setSurfaceless(true);
    while ((m_display_widget || !g_emu_thread->isSurfaceless()) && g_emu_thread->isRunning())
      WaitBriefly();
    // Needed for the close() below: with a machine and this flag set, closeEvent would refuse to
    // close and ask for a shutdown instead.
    m_display_widget_exists = false;
  }

  // Waited for with the UI kept alive: a blocking call would deadlock against a blocking signal of
  // the emulation thread.
  if (g_emu_thread)
    g_emu_thread->runOnEmuThreadAndWait(&InputManager::CloseSources);
  else
    InputManager::CloseSources();

  // Forgotten before the close, which otherwise ends the program.
  g_main_window = nullptr;
  // closeEvent compares g_main_window with this window and quits the program when they match; with
  // the pointer cleared it just saves the geometry and tidies up.
  close();
  MainWindow* new_window = new MainWindow();
  new_window->show();
  // Deferred, because this method is still running on the old window and a direct delete would
  // pull the object from under it.
  deleteLater();
  LogWindow::updateSettings();
  new_window->raise();
  new_window->activateWindow();

  if (g_emu_thread)
    g_emu_thread->reloadInputSources();

  if (had_display && g_emu_thread)
  {
    g_emu_thread->setSurfaceless(false);
    // The new window's actions start out knowing nothing of the machine that was carried over, so
    // its state and that of Big Picture Mode are passed on by hand. The static s_machine_ flags
    // need no such step.
    new_window->updateEmulationActions(false, IsSystemValidState(), IsHardcore());
    new_window->onFullscreenUIStateChange(g_emu_thread->isFullscreenUIRequested());
  }

  if (settings_visible)
  {
    SettingsWindow* window = new_window->getSettingsWindow();
    window->move(settings_pos);
    window->setCategory(settings_category.constData());
    window->show();
  }
}

// --- Save-state menus and cheats -------------------------------------------------------------------

void MainWindow::onLoadStateMenuAboutToShow()
{
  SaveStateMenus::PopulateLoadStateMenu(m_ui->menuLoadState, s_current_game_serial,
                                        SaveStateMenus::GetContext(this, s_current_game_serial));
}

void MainWindow::onSaveStateMenuAboutToShow()
{
  SaveStateMenus::PopulateSaveStateMenu(m_ui->menuSaveState, s_current_game_serial,
                                        SaveStateMenus::GetContext(this, s_current_game_serial));
}

void MainWindow::onCheatsMenuAboutToShow()
{
  // The menu is refilled each time it opens; without clear() one more "Cheat Manager" entry would
  // pile up per opening.
  m_ui->menuCheats->clear();
  connect(m_ui->menuCheats->addAction(tr("Cheat Manager")), &QAction::triggered, this, &MainWindow::openCheatManager);
}

void MainWindow::onCheatsActionTriggered()
{
  openCheatManager();
}

void MainWindow::openToolWindow(QWidget** window, const std::function<QWidget*()>& create)
{
  // Takes the address of the member pointer, so one method serves the three tool windows: it fills
  // the pointer on the first call, raises the same window on later calls, and the closed handler
  // sets the pointer back to null.
  if (!*window)
  {
    *window = create();
    QWidget* created = *window;
    // The window is remembered beside the pointer's address: if the member already points to a
    // newer window when the signal comes, that one is left alone and just the old window is
    // deleted. With `this` as the connection's context, the handler cannot run after the main
    // window is gone.
    const auto forget = [this, window, created]() {
      if (*window == created)
        *window = nullptr;
      created->deleteLater();
    };
    // QWidget has no closed signal; each of these classes declares its own, hence the casts. A
    // further kind of tool window needs a branch here, or its member would keep pointing to it
    // after it was closed.
    if (auto* cheats = qobject_cast<CheatManagerWindow*>(created))
      connect(cheats, &CheatManagerWindow::closed, this, forget);
    else if (auto* debugger = qobject_cast<DebuggerWindow*>(created))
      connect(debugger, &DebuggerWindow::closed, this, forget);
    else if (auto* scanner = qobject_cast<MemoryScannerWindow*>(created))
      connect(scanner, &MemoryScannerWindow::closed, this, forget);
  }
  QtUtils::ShowOrRaiseWindow(*window);
}

void MainWindow::openCheatManager()
{
  // Checked here as well as in the actions' enabled state, so that a call from elsewhere is held
  // to the same rule.
  if (!IsSystemValidState() || IsHardcore())
    return;
  openToolWindow(&m_cheat_manager_window, []() { return new CheatManagerWindow(); });
}

// --- Starting games ----------------------------------------------------------------------------------

std::optional<GameListContextMenu::EntryInfo> MainWindow::copySelectedEntry() const
{
  if (!m_game_list_widget)
    return std::nullopt;
  // The entry pointer belongs to the list and may be used only while this lock is held. The
  // strings are copied out, so the result stays good after the return, when the list may be
  // refreshed.
  const auto lock = GameList::LockEntries();
  const GameList::Entry* entry = m_game_list_widget->getSelectedEntry();
  if (!entry)
    return std::nullopt;
  return GameListContextMenu::EntryInfo{entry->path, entry->serial, entry->title};
}

void MainWindow::onStartFileActionTriggered()
{
  // Starts in the user's ROM folder (the first content directory) rather than the program's.
  const QString path = QDir::toNativeSeparators(
    QtDialogs::GetOpenFileName(this, tr("Select Arcade Set"), ContentDirectories::FirstExistingFolder(),
                               tr("Arcade Sets and G-Net CHDs (*.zip *.7z *.chd)")));
  if (!path.isEmpty())
    startFile(path);
}

void MainWindow::startFile(const QString& path)
{
  // Resolves the path to a set the database knows and the file to boot, or to an error text.
  // Nothing has been shut down yet, so a wrong file leaves a running game alone.
  const GameLaunch::StartPath start = GameLaunch::ResolveStartPath(path);
  if (!start.error.isEmpty())
  {
    QtDialogs::Critical(this, tr("Error"), start.error);
    return;
  }

  // The closure below may run long after this method has returned, once another machine is gone.
  // The path is therefore copied into it, while the database entry is held by pointer and has to
  // stay valid until then.
  const ArcadeDatabase::GameEntry* game = start.game;
  const std::string set_path = start.path;
  startOrSwitchTo(QString::fromStdString(game->title), [this, game, set_path]() {
    std::string save_state;
    // The resume question is part of the closure, so it comes after a running machine has ended
    // and not on top of the shutdown question. Declining to proceed starts nothing; proceeding
    // without loading leaves save_state empty, which boots afresh.
    if (!game->id.empty() && GameLaunch::SupportsSaveStates(*game))
    {
      const GameLaunch::ResumeChoice choice =
        GameLaunch::PromptForResumeState(this, System::GetGameSaveStateFileName(game->id, -1));
      if (!choice.proceed)
        return;
      if (choice.load)
        save_state = System::GetGameSaveStateFileName(game->id, -1);
    }
    bootGame(set_path, save_state);
  });
}

void MainWindow::startOrSwitchTo(const QString& title, std::function<void()> start)
{
  // Three cases: nothing there, so start now; a machine still starting, so tell the user and drop
  // the request; a machine running, so ask, shut it down and keep the start for later.
  if (!s_machine_exists)
  {
    // A machine still starting finishes first; the choice is not lost without a word.
    if (m_machine_starting)
    {
      statusBar()->showMessage(tr("A set is starting: choose '%1' again once it runs.").arg(title), 5000);
      return;
    }
    start();
    return;
  }
  const QString running = s_current_game_title.isEmpty() ? tr("The running set") : QStringLiteral("'%1'").arg(s_current_game_title);
  // The first argument asks for the question regardless of the "ConfirmPowerOff" setting, which
  // requestShutdown honours: choosing another set should not end a running game unasked.
  if (!shutDownMachine(true, tr("Start Another Set"),
                       tr("%1 is running. Shut it down and start '%2'?").arg(running, title), true,
                       g_settings.save_state_on_exit))
  {
    return;
  }
  // Stored only after the user agreed. onSystemDestroyed takes it out and runs it, a later agreed
  // choice replaces it, and onSystemStarting discards it.
  m_start_after_shutdown = std::move(start);
}

void MainWindow::bootGame(const std::string& path, const std::string& save_state)
{
  // An empty save_state means a plain boot. The state of the Media Capture action is passed along,
  // which is how a box ticked before the start takes effect.
  auto params = GameLaunch::CreateBootParameters(path, {}, m_ui->actionMediaCapture->isChecked());
  params->save_state = save_state;
  if (g_emu_thread)
    g_emu_thread->bootSystem(std::move(params));
}

void MainWindow::onGameListEntryActivated()
{
  // The entry is copied out so that the question below does not hold the game list's lock.
  const std::optional<GameListContextMenu::EntryInfo> entry = copySelectedEntry();
  if (!entry.has_value())
    return;
  // The running set's own row brings its display back.
  if (s_machine_exists && QString::fromStdString(entry->path) == s_current_game_path)
  {
    onViewSystemDisplayTriggered();
    return;
  }

  // A copy, because the closure below may wait for another machine to end and outlive this method.
  const GameListContextMenu::EntryInfo info = *entry;
  startOrSwitchTo(QString::fromStdString(info.title), [this, info]() {
    std::string save_state;
    // A row without a serial, one the database does not know, or a set without save states skips
    // the question and boots directly.
    const ArcadeDatabase::GameEntry* game = info.serial.empty() ? nullptr : GameLaunch::FindGame(info.serial, info.path);
    if (game && GameLaunch::SupportsSaveStates(*game))
    {
      const std::string resume = System::GetGameSaveStateFileName(info.serial, -1);
      const GameLaunch::ResumeChoice choice = GameLaunch::PromptForResumeState(this, resume);
      if (!choice.proceed)
        return;
      if (choice.load)
        save_state = resume;
    }
    bootGame(info.path, save_state);
  });
}

void MainWindow::onGameListSelectionChanged()
{
  if (const std::optional<GameListContextMenu::EntryInfo> entry = copySelectedEntry())
    statusBar()->showMessage(QString::fromStdString(entry->path));
  updateResumeLastStateAction();
}

// Returns the state file and, through entry_path, the set file to boot it with. entry_path is
// written only when the result is not empty, so a caller must test the result before using it.
std::string MainWindow::getResumeStatePathForSelectedGame(std::string* entry_path)
{
  // Without a selection (the list refreshed after a Power Off has none) Resume takes the set that ran last,
  // and in a new session the newest resume state with its set's listed file, as Big Picture does.
  std::optional<GameListContextMenu::EntryInfo> entry = copySelectedEntry();
  if (!entry.has_value())
    entry = m_last_game;
  if (!entry.has_value())
  {
    std::string state = System::GetMostRecentResumeSaveStatePath();
    const std::optional<ExtendedSaveStateInfo> info =
      state.empty() ? std::nullopt : System::GetExtendedSaveStateInfo(state.c_str());
    std::string set_path = info.has_value() ? GameList::GetPathForSerial(info->serial) : std::string();
    // A state is of use only together with its set. If the newest one cannot be read or its set is
    // not in the list, there is nothing to resume.
    if (set_path.empty())
      return {};
    if (entry_path)
      *entry_path = std::move(set_path);
    return state;
  }
  // The search ends here for a selected or last-run set: if it has no state, the result is empty,
  // and the newest state of some other set is not offered in its place.
  std::string path = GameLaunch::GetExistingResumeStatePath(GameLaunch::FindGame(entry->serial, entry->path));
  if (!path.empty() && entry_path)
    *entry_path = entry->path;
  return path;
}

void MainWindow::updateResumeLastStateAction()
{
  if (!m_resume_tracks_selection)
    return;
  setResumeActionState(true, IsHardcore());
}

void MainWindow::setResumeActionState(bool idle, bool hardcore)
{
  // The test order matters for cost: the look-up, which goes through the list and the save files,
  // is made only when Resume could be enabled at all.
  const bool has_state = idle && !hardcore && !getResumeStatePathForSelectedGame().empty();
  QAction* action = m_ui->actionResumeLastState;
  action->setEnabled(has_state);
  // Greyed while idle, it says why.
  const QString reason = !idle     ? QString() :
                         hardcore  ? tr("Save states cannot be loaded in hardcore mode.") :
                         !has_state ? tr("There is no resume state: Power Off with \"Save State For Resume\" checked "
                                         "keeps one.") :
                                      QString();
  const QString tip = tr("Resumes the last save state created.");
  // The fixed text comes first and the reason, if there is one, follows on a second line.
  action->setToolTip(reason.isEmpty() ? tip : QStringLiteral("%1\n%2").arg(tip, reason));
}

void MainWindow::onGameListRefreshProgress(const QString& status, int current, int total)
{
  statusBar()->showMessage(status);
  const int percent = GameLaunch::GetProgressPercent(current, total);
  if (m_status_progress_widget->value() != percent)
    m_status_progress_widget->setValue(percent);
  // isHidden() is true only for a widget that is itself hidden, not for one whose window is. So
  // the bar is added at the first progress report and not again at each later one, even if the
  // main window is out of sight.
  if (m_status_progress_widget->isHidden())
  {
    m_status_progress_widget->show();
    statusBar()->addPermanentWidget(m_status_progress_widget, 0);
  }
}

void MainWindow::onGameListRefreshComplete()
{
  // The refreshed list may have dropped the selection without telling.
  updateResumeLastStateAction();
  statusBar()->clearMessage();
  if (m_status_progress_widget->isVisible())
  {
    m_status_progress_widget->hide();
    statusBar()->removeWidget(m_status_progress_widget);
  }
}

// --- Game list context menu ----------------------------------------------------------------------------

void MainWindow::onGameListEntryContextMenuRequested(const QPoint& point)
{
  // Copied out under the lock: the menu's actions refresh the list, whose thread needs the lock.
  const std::optional<GameListContextMenu::EntryInfo> entry = copySelectedEntry();
  QMenu menu;
  if (entry.has_value())
  {
    // The actions below capture this copy by value. A start may be parked until another machine
    // has ended, by which time the menu and this block's variables are long gone.
    const GameListContextMenu::EntryInfo info = *entry;
    connect(menu.addAction(tr("Properties...")), &QAction::triggered, this,
            [info]() { SettingsWindow::openGamePropertiesDialog(info.path, info.serial); });
    connect(menu.addAction(tr("Open Containing Directory...")), &QAction::triggered, this, [this, info]() {
      QtUtils::OpenURL(this, QUrl::fromLocalFile(QFileInfo(QString::fromStdString(info.path)).absolutePath()));
    });
    connect(menu.addAction(tr("Set Cover Image...")), &QAction::triggered, this, [this, info]() {
      const QString chosen = QDir::toNativeSeparators(QtDialogs::GetOpenFileName(
        this, tr("Select Cover Image"), QString(), tr("All Cover Image Types (*.jpg *.jpeg *.png *.webp)")));
      if (chosen.isEmpty())
        return;
      // A stand-alone entry with the three fields filled in serves the artwork look-up, so the
      // list's own entry and its lock are not needed while the file dialog and the import run.
      GameList::Entry game_entry;
      game_entry.path = info.path;
      game_entry.serial = info.serial;
      game_entry.title = info.title;
      const QString existing = QString::fromStdString(GameList::FindArtworkFile(game_entry, info.serial, info.title));
      const QString target =
        QString::fromStdString(GameList::GetArtworkPathForImage(game_entry, chosen.toStdString(), false));
      if (GameListArtwork::ImportCoverImage(this, chosen, existing, target, QString::fromStdString(EmuFolders::Covers)))
      {
        // The game list and Big Picture Mode keep separate cover caches, and both would go on
        // showing the old picture.
        m_game_list_widget->getModel()->invalidateCoverCache();
        FullscreenUI::InvalidateCoverCache();
      }
    });
    // These two helpers are copied into the actions' closures, because this block, and the helpers
    // with it, ends before menu.exec() lets the user choose an action.
    const auto report_bezel_load_failure = [this](const std::string& title) {
      QtDialogs::Critical(this, tr("Bezel Settings Error"),
                          tr("Failed to load the existing game settings for '%1'. No settings were changed.")
                            .arg(QString::fromStdString(title)));
    };
    // Saves the game's bezel settings and applies them to the game when it is the running one.
    const auto commit_bezel_settings = [this](INISettingsInterface& sif, const std::string& serial, bool enabled) {
      // The file is saved first: if that fails, the running game keeps its present bezel and
      // agrees with what is on disk.
      if (!sif.Save())
      {
        QtDialogs::Critical(this, tr("Bezel Settings Error"), tr("Failed to save the bezel settings file."));
        return;
      }
      if (s_machine_exists && QString::fromStdString(serial) == s_current_game_serial)
      {
        // The window is changed at once, and the emulation thread then reloads the game's settings
        // so that the machine's own copy matches the file. Other sets find the new values at their
        // next start.
        updateRunningGameBezel(serial, enabled);
        if (g_emu_thread)
          g_emu_thread->reloadGameSettings(false);
      }
    };
    connect(menu.addAction(tr("Set Bezel Image...")), &QAction::triggered, this,
            [this, info, report_bezel_load_failure, commit_bezel_settings]() {
      if (info.serial.empty())
        return;
      const QString chosen = QDir::toNativeSeparators(QtDialogs::GetOpenFileName(
        this, tr("Select Bezel Image"), QString(), tr("All Bezel Image Types (*.png *.webp *.jpg *.jpeg *.bmp)")));
      if (chosen.isEmpty())
        return;
      // A file that exists must load before it is changed, because Save() would otherwise write it
      // back without the settings it held. A file that does not exist yet is no error: it is
      // created with just the two bezel values.
      INISettingsInterface sif(GetGameSettingsPath(info.serial));
      if (FileSystem::FileExists(sif.GetPath().c_str()) && !sif.Load())
      {
        report_bezel_load_failure(info.title);
        return;
      }
      // Comes after the load, so settings that cannot be read leave no copied image behind, and
      // before the values are set, since the stored path is one of them.
      const std::optional<QString> stored = importBezelImageForGame(this, info.serial, chosen);
      if (!stored.has_value())
        return;
      sif.SetBoolValue("Display", "BezelEnabled", true);
      sif.SetStringValue("Display", "BezelPath", stored->toUtf8().constData());
      commit_bezel_settings(sif, info.serial, true);
    });
    connect(menu.addAction(tr("Clear Bezel Image")), &QAction::triggered, this,
            [info, report_bezel_load_failure, commit_bezel_settings]() {
      if (info.serial.empty())
        return;
      INISettingsInterface sif(GetGameSettingsPath(info.serial));
      if (!FileSystem::FileExists(sif.GetPath().c_str()))
        return;
      if (!sif.Load())
      {
        report_bezel_load_failure(info.title);
        return;
      }
      // The keys are deleted rather than set to false, so the game's file no longer says anything
      // about a bezel. The section goes as well if nothing else is left in it.
      sif.DeleteValue("Display", "BezelEnabled");
      sif.DeleteValue("Display", "BezelPath");
      sif.RemoveEmptySections();
      commit_bezel_settings(sif, info.serial, false);
    });
    menu.addSeparator();

    // While another set runs, each start asks to shut it down first; the running set's own row starts nothing.
    const bool running_this = s_machine_exists && QString::fromStdString(info.path) == s_current_game_path;
    const QString title = QString::fromStdString(info.title);
    // While a machine is starting these entries are left out as well, since startOrSwitchTo would
    // turn them away at that point.
    if (!running_this && !m_machine_starting)
    {
      // A state chosen here goes through startOrSwitchTo like any start, so it too waits until a
      // running machine is gone. The state is already picked, hence no resume question follows.
      GameListContextMenu::AddSaveStateEntries(
        &menu, this, info, IsHardcore(),
        [this, title](const std::string& path, const std::string& state) {
          startOrSwitchTo(title, [this, path, state]() { bootGame(path, state); });
        },
        [this]() { updateResumeLastStateAction(); });
      menu.addSeparator();
      // Boots without the resume question, unlike activating the row, which asks when a resume
      // state can be used.
      connect(menu.addAction(tr("Start")), &QAction::triggered, this, [this, info, title]() {
        startOrSwitchTo(title, [this, info]() {
          if (g_emu_thread)
            g_emu_thread->bootSystem(
              GameLaunch::CreateBootParameters(info.path, {}, m_ui->actionMediaCapture->isChecked()));
        });
      });

      const std::vector<GameListContextMenu::Clone> clones = GameListContextMenu::FindClones(info);
      if (!clones.empty())
      {
        QMenu* start_clone = menu.addMenu(tr("Start Clone"));
        QMenu* clone_properties = menu.addMenu(tr("Clone Properties"));
        // `clones` ends with this block, before the menu is shown, so the actions must capture
        // each clone by value; a reference would dangle when one is clicked.
        for (const GameListContextMenu::Clone& clone : clones)
        {
          connect(start_clone->addAction(clone.label), &QAction::triggered, this, [this, clone]() {
            startOrSwitchTo(clone.label, [this, clone]() {
              if (g_emu_thread)
              {
                // A clone boots from the path of its anchor, with its own id as the second
                // argument; the other starts pass {} there and leave the choice of set to the
                // path.
                g_emu_thread->bootSystem(
                  GameLaunch::CreateBootParameters(clone.anchor, clone.id, m_ui->actionMediaCapture->isChecked()));
              }
            });
          });
          connect(clone_properties->addAction(clone.label), &QAction::triggered, this,
                  [clone]() { SettingsWindow::openGamePropertiesDialog(clone.anchor, clone.id); });
        }
      }

      if (m_ui->menuDebug->menuAction()->isVisible() && !IsHardcore())
      {
        connect(menu.addAction(tr("Start and Debug")), &QAction::triggered, this, [this, info, title]() {
          startOrSwitchTo(title, [this, info]() {
            // Set inside the closure, not when the entry is clicked: when switching from a running
            // set, onSystemDestroyed reports idle to updateEmulationActions, which clears the
            // flag, and only then does this closure run.
            m_debugger_on_next_start = true;
            auto params = GameLaunch::CreateBootParameters(info.path, {}, m_ui->actionMediaCapture->isChecked());
            // Held paused at the start, so the game has not run ahead by the time the debugger
            // window opens.
            params->override_start_paused = true;
            if (g_emu_thread)
              g_emu_thread->bootSystem(std::move(params));
          });
        });
      }
    }

    menu.addSeparator();
    connect(menu.addAction(tr("Exclude From List")), &QAction::triggered, this,
            [this, info]() { getSettingsWindow()->getGameListSettingsWidget()->addExcludedPath(info.path); });
    connect(menu.addAction(tr("Reset Play Time")), &QAction::triggered, this, [this, info]() {
      if (QtDialogs::Question(this, tr("Confirm Reset"),
                              tr("Are you sure you want to reset the play time for '%1'?\n\nThis action cannot be "
                                 "undone.")
                                .arg(QString::fromStdString(info.title))) != QMessageBox::Yes)
      {
        return;
      }
      GameList::ClearPlayedTimeForSerial(info.serial);
      m_game_list_widget->refresh(false);
    });
  }

  // Added outside the block above, so a right click on empty space still gets a menu, with this as
  // its one action.
  menu.addSeparator();
  menu.addAction(m_ui->actionAddGameDirectory);
  menu.exec(point);
}

// --- Tools, settings and debug actions ------------------------------------------------------------------

void MainWindow::openCPUDebugger()
{
  openToolWindow(&m_debugger_window, []() { return new DebuggerWindow(); });
}

void MainWindow::onSettingsResetToDefault(bool system, bool controller)
{
  if (system && m_settings_window)
  {
    // Open settings pages still show the old values, so the window is closed and a new one is
    // opened in its place. A window that was hidden is just dropped and built again when next
    // asked for.
    const bool visible = m_settings_window->isVisible();
    QtUtils::CloseAndDeleteLater(m_settings_window);
    if (visible)
      getSettingsWindow()->show();
  }
  if (controller && m_controller_settings_window)
  {
    const bool visible = m_controller_settings_window->isVisible();
    QtUtils::CloseAndDeleteLater(m_controller_settings_window);
    if (visible)
      openControllerSettingsCategory(0);
  }
  updateDebugMenuCPUExecutionMode();
  updateDebugMenuGPURenderer();
  updateDebugMenuCropMode();
  updateDebugMenuVisibility();
}

void MainWindow::onToolsMemoryScannerTriggered()
{
  // No machine is needed here, in contrast to openCheatManager; hardcore mode is the one thing
  // that bars the scanner.
  if (IsHardcore())
    return;
  openToolWindow(&m_memory_scanner_window, []() { return new MemoryScannerWindow(); });
}

void MainWindow::onToolsCoverDownloaderTriggered()
{
  // The machine is paused, and fullscreen left if need be, for as long as the dialog is up. The
  // inner block destroys the dialog before undoSystemLock brings fullscreen and the running state
  // back.
  const SystemLock lock = pauseAndLockSystem();
  {
    CoverDownloadDialog dialog(lock.dialog_parent ? lock.dialog_parent : this);
    connect(&dialog, &CoverDownloadDialog::coverRefreshRequested, this, [this]() {
      m_game_list_widget->getModel()->invalidateCoverCache();
      // Posts its own task to the emulation thread when the interface is up.
      FullscreenUI::InvalidateCoverCache();
    });
    dialog.exec();
  }
  undoSystemLock(lock);
}

void MainWindow::onToolsMediaCaptureToggled(bool checked)
{
  // Without a machine the check mark is just left as the user set it; the next start reads it from
  // the action and passes it on with its boot parameters.
  if (!s_machine_exists || !g_emu_thread)
    return;
  if (!checked)
  {
    g_emu_thread->runOnEmuThread(&System::StopMediaCapture);
    return;
  }

  const std::string container = Host::GetStringSettingValue("MediaCapture", "Container", "mp4");
  const QString qcontainer = QString::fromStdString(container);
  const QString filter = tr("%1 Files (*.%2)").arg(qcontainer.toUpper()).arg(qcontainer);
  const QString default_path = QString::fromStdString(
    System::GetNewMediaCapturePath(s_current_game_title.toStdString(), container));
  const QString path =
    QDir::toNativeSeparators(QtDialogs::GetSaveFileName(this, tr("Media Capture"), default_path, filter));
  if (path.isEmpty())
  {
    // The user cancelled, so the box is cleared again. The blocker keeps that from being emitted
    // as a new toggle, which would count as a request to stop a capture that has not begun.
    QSignalBlocker blocker(m_ui->actionMediaCapture);
    m_ui->actionMediaCapture->setChecked(false);
    return;
  }

  g_emu_thread->runOnEmuThread([path = path.toStdString()]() { System::StartMediaCapture(path); });
}

void MainWindow::onToolsOpenDataDirectoryTriggered()
{
  QtUtils::OpenURL(this, QUrl::fromLocalFile(QString::fromStdString(EmuFolders::DataRoot)));
}

void MainWindow::onAchievementsLoginRequested(Achievements::LoginRequestReason reason)
{
  const SystemLock lock = pauseAndLockSystem();
  {
    AchievementLoginDialog dialog(lock.dialog_parent ? lock.dialog_parent : this, reason);
    dialog.exec();
  }
  undoSystemLock(lock);
}

void MainWindow::onAchievementsChallengeModeChanged(bool enabled)
{
  if (enabled)
  {
    // Greying the actions would not touch windows that are already open, so the cheat, debugger
    // and scanner windows are closed before hardcore mode goes on with them.
    for (QWidget** window : {&m_cheat_manager_window, &m_debugger_window, &m_memory_scanner_window})
      QtUtils::CloseAndDeleteLater(*window);
  }
  // The new mode is taken from the signal's argument rather than asked for again, so the actions
  // match the change being reported.
  updateEmulationActions(false, IsSystemValidState(), enabled);
}

void MainWindow::onCheckForUpdatesActionTriggered()
{
  {
    const auto lock = Host::GetSettingsLock();
    if (SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
      sif->DeleteValue("AutoUpdater", "LastVersion");
  }
  QtHost::QueueSettingsSave();
  checkForUpdates(true);
}

void MainWindow::startupUpdateCheck()
{
  if (GetBaseBool("AutoUpdater", "CheckAtStartup", true))
    checkForUpdates(false);
}

void MainWindow::checkForUpdates(bool display_message)
{
  // A dialog in this member means that a check is under way, so a second request is ignored.
  // onUpdateCheckComplete clears the member and thereby allows the next check.
  if (m_auto_updater_dialog)
    return;
  // A build without a release service has nothing to ask; a check the user asked for says why.
  if (!AutoUpdaterDialog::isSupported())
  {
    if (display_message)
      QtDialogs::Information(this, tr("Automatic Updater"), tr("No update source is configured."));
    return;
  }

  auto* dialog = new AutoUpdaterDialog(this);
  m_auto_updater_dialog = dialog;
  connect(dialog, &AutoUpdaterDialog::updateCheckCompleted, this, &MainWindow::onUpdateCheckComplete);
  dialog->queueUpdateCheck(display_message);
}

void MainWindow::onUpdateCheckComplete()
{
  if (!m_auto_updater_dialog)
    return;
  // Deferred, because this slot is called from a signal of the same dialog, which must still exist
  // when the signal returns.
  m_auto_updater_dialog->deleteLater();
  m_auto_updater_dialog = nullptr;
}

void MainWindow::onSettingsTriggeredFromToolbar()
{
  if (s_machine_exists)
    m_settings_toolbar_menu->exec(QCursor::pos());
  else
    showSettingsWindow();
}

// --- Cabinet LED window ----------------------------------------------------------------------------------

void MainWindow::updateCyberLeadLEDWindow()
{
  // The four conditions must hold together, and each can change on its own. That is why this runs
  // on a settings change, on a change of game and at the machine's start, and takes the window
  // away as soon as one of them fails.
  const bool wanted = s_machine_exists && m_machine_settings.cyber_lead_led_mode == 3 &&
                      CyberLead::IsLEDBoardActive() &&
                      CyberLead::GetCabinetSupport(s_current_game_serial.toStdString()) != 0;
  if (!wanted)
  {
    CyberLeadLEDWindow::Destroy(&m_led_window);
    return;
  }
  CyberLeadLEDWindow::Config config;
  config.size_setting = m_machine_settings.cyber_lead_led_size;
  config.monitor = m_machine_settings.cyber_lead_led_monitor;
  config.borderless_fullscreen = m_machine_settings.cyber_lead_led_borderless_fullscreen;
  // The display's screen is passed when there is one, since a separate display window may sit on
  // another monitor than the main window.
  CyberLeadLEDWindow::CreateOrUpdate(&m_led_window, config, m_display_widget ? m_display_widget->screen() : screen(),
                                     windowIcon());
}

// --- Events, shutdown and exit ----------------------------------------------------------------------------

void MainWindow::runOnUIThread(const std::function<void()>& func)
{
  // The slot's delivery does the work: called through the event queue, as
  // onViewGamePropertiesActionTriggered does from the emulation thread, `func` runs on the
  // window's thread. Called directly, it runs on the caller's.
  func();
}

void MainWindow::refreshGameList(bool invalidate_cache)
{
  m_game_list_widget->refresh(invalidate_cache);
}

void MainWindow::refreshGameListModel()
{
  m_game_list_widget->getModel()->refreshModel();
}

void* MainWindow::getNativeWindowId()
{
  // winId() makes Qt create the native window if there is none yet, so this is more than a plain
  // read.
  return reinterpret_cast<void*>(winId());
}

std::optional<WindowInfo> MainWindow::getWindowInfo()
{
  QWidget* target = (m_display_widget && m_display_widget->isWindow()) ? static_cast<QWidget*>(m_display_widget) : this;
  return QtUtils::GetWindowInfoForWidget(target);
}

bool MainWindow::requestShutdown(bool allow_confirm, bool allow_save_to_state, bool save_state)
{
  // True means that nothing stands in the way, not that the machine is gone: without one it is
  // returned at once, and with one the shutdown has merely been requested. False means that the
  // shutdown was not carried out, as when the user declines.
  if (!s_machine_exists)
  {
    // A start still under way gives up at its next step: nothing has run yet to confirm or to save.
    if (m_machine_starting)
      System::CancelPendingStartup();
    return true;
  }
  // The question needs three things: the caller allows it, the program is not already closing, and
  // the user's setting asks for it.
  return shutDownMachine(allow_confirm && !m_closing && Host::GetBoolSettingValue("Main", "ConfirmPowerOff", true),
                         tr("Confirm Shutdown"), tr("Are you sure you want to shut down the virtual machine?"),
                         allow_save_to_state, save_state);
}

bool MainWindow::shutDownMachine(bool confirm, const QString& title, const QString& question, bool allow_save_to_state,
                                 bool save_state)
{
  // Unsupported save states are named ahead of a missing serial. A reason that is not empty also
  // disables the check box and is handed to the question to explain why.
  const QString no_resume_reason =
    !System::AreSaveStatesSupported() ? tr("Save states are not yet implemented for this arcade system.") :
    s_current_game_serial.isEmpty()   ? tr("Only a game of the list can be saved for resume.") :
                                        QString();
  allow_save_to_state = allow_save_to_state && no_resume_reason.isEmpty();
  // Saving needs both the wish and the permission: a caller that asks to save on a machine without
  // save states ends up with false, even when no question is shown.
  save_state = save_state && allow_save_to_state;

  if (confirm && !m_closing)
  {
    const SystemLock lock = pauseAndLockSystem();
    std::optional<bool> answer;
    // Read again, because a termination request can arrive while the machine is being paused, and
    // the question would then have nobody to answer it.
    if (!m_closing)
    {
      answer = QtDialogs::ConfirmWithCheckBox(lock.dialog_parent ? lock.dialog_parent : this, title, question,
                                              tr("Save State For Resume"), save_state, allow_save_to_state,
                                              no_resume_reason);
    }
    // A termination request that came meanwhile closed the question and ends the machine itself.
    if (m_closing)
      return false;
    // No answer means declined: fullscreen and the running state are restored as they were. After
    // a yes the lock is not undone, since the machine is about to end.
    if (!answer.has_value())
    {
      undoSystemLock(lock);
      return false;
    }
    // From here on the check box decides; the value passed in was just its preset.
    save_state = answer.value();
  }

  // With the display in a window of its own the main window may be hidden, and once the machine
  // ends nothing would be on screen, so it is shown first. Batch mode ends with the machine and
  // Big Picture Mode has its own display, so neither needs it.
  if (!isRenderingToMain() && isHidden() && !(g_emu_thread && g_emu_thread->isBatchMode()) &&
      !(g_emu_thread && g_emu_thread->isFullscreenUIRequested()))
  {
    updateWindowState(true);
  }

  // A machine still starting gives up at its next step.
  System::CancelPendingStartup();
  if (g_emu_thread)
    g_emu_thread->shutdownSystem(save_state);
  return true;
}

void MainWindow::requestExit(bool allow_confirm)
{
  if (!requestShutdown(allow_confirm, true, g_settings.save_state_on_exit))
    return;
  // From here on the end of any machine ends the program, also of one that is still starting.
  m_closing = true;
  // With a machine running or starting, the quit is left to onSystemDestroyed, which finds
  // m_closing set. Should a start get through despite being cancelled, onSystemStarted sees the
  // same flag and shuts the machine down.
  if (s_machine_exists || m_machine_starting)
    return;
  quitProgram();
}

void MainWindow::requestTermination()
{
  for (QWidget* widget : QApplication::topLevelWidgets())
  {
    QDialog* dialog = qobject_cast<QDialog*>(widget);
    // reject() only tells a dialog's event loop to end; the code waiting in exec() goes on after
    // this method has returned. By then requestExit has set m_closing, which is how
    // shutDownMachine recognises that its question was closed and not answered.
    if (dialog && dialog->isVisible() && dialog->isModal())
      dialog->reject();
  }
  requestExit(false);
}

void MainWindow::quitProgram()
{
  // Big Picture Mode can hold a display without any machine, so it is told to stop before the
  // windows go.
  if (m_display_widget_exists && g_emu_thread)
    g_emu_thread->stopFullscreenUI();
  destroySubWindows();
  // The log window refuses to close while its setting is on, and Qt's quit closes every window.
  LogWindow::destroyWindow();
  QCoreApplication::quit();
}

void MainWindow::onEmulationThreadStopped()
{
  // Calls still queued for this window are dropped first. A late onSystemStarted, for instance,
  // would set the machine flags again although no thread is left to end that machine. With the
  // flags cleared below, closeEvent closes without asking or waiting.
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  m_closing = true;
  m_machine_starting = false;
  s_machine_exists = false;
  s_machine_paused = false;
  destroyDisplayWidget(false);
  m_display_widget_exists = false;
}

void MainWindow::saveStateToConfig()
{
  // A hidden or fullscreen window is not recorded, so the last ordinary size and position remain
  // the ones to restore.
  if (!isVisible() || isFullScreen())
    return;
  // Qt hands both out as binary data; base64 turns them into text that a settings file can hold.
  const std::string geometry = saveGeometry().toBase64().toStdString();
  const std::string state = saveState().toBase64().toStdString();
  bool changed = false;
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
    if (!sif)
      return;
    // Unchanged values are not written, and the save is queued only if one of the two differed,
    // after the lock has been released.
    if (sif->GetStringValue("UI", "MainWindowGeometry", "") != geometry)
    {
      sif->SetStringValue("UI", "MainWindowGeometry", geometry.c_str());
      changed = true;
    }
    if (sif->GetStringValue("UI", "MainWindowState", "") != state)
    {
      sif->SetStringValue("UI", "MainWindowState", state.c_str());
      changed = true;
    }
  }
  if (changed)
    QtHost::QueueSettingsSave();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
  // A start under way also keeps the window: closing it would take the display's surface away from
  // the machine coming up in it.
  if ((s_machine_exists && m_display_widget_exists) || m_machine_starting)
  {
    // The window stays until the machine is gone; then the program ends.
    event->ignore();
    // If the user declines, the window just stays open. m_closing is set after the request, not
    // before, because it would suppress the question.
    if (requestShutdown(true, true, g_settings.save_state_on_exit))
    {
      saveStateToConfig();
      m_closing = true;
    }
    return;
  }

  saveStateToConfig();
  if (m_display_widget_exists && g_emu_thread)
    g_emu_thread->stopFullscreenUI();
  destroySubWindows();
  QMainWindow::closeEvent(event);
  // recreate() clears g_main_window before closing the old window, so that close ends here without
  // quitting the program.
  if (g_main_window == this)
  {
    LogWindow::destroyWindow();
    QCoreApplication::quit();
  }
}

void MainWindow::checkForSettingChanges(const MachineSettings& settings)
{
  // Stored before anything else, because the LED window update below reads it, and kept even
  // without a machine, so that onSystemStarted applies the latest values.
  m_machine_settings = settings;
  LogWindow::updateSettings();
  updateWindowState(false);
  m_ui->actionCheats->setVisible(true);
  m_ui->actionCheatsToolbar->setVisible(true);
  m_ui->menuCheats->menuAction()->setVisible(true);

  if (!s_machine_exists)
  {
    CyberLeadLEDWindow::Destroy(&m_led_window);
    return;
  }
  const bool bezel = m_machine_settings.bezel_shown;
  m_bezel_active = bezel;
  if (m_display_widget)
  {
    m_display_widget->setFixed16x9(bezel);
    // A fullscreen display fills its screen and there is no window size to fit, so the fit is left
    // out there.
    if (bezel && !(g_gpu_device && isRenderingFullscreen()))
      scheduleBezelFit();
  }
  updateCyberLeadLEDWindow();
}

void MainWindow::showEvent(QShowEvent* event)
{
  QMainWindow::showEvent(event);
  if (m_ui->mainContainer->currentIndex() == 0 && m_game_list_widget)
  {
    QtUtils::ResizeColumnsForTableView(m_game_list_widget->getListView(),
                                       {45, 80, -1, 160, -1, 200, 200, 200, 50, 100, 80, 80, 80, 80});
  }
}

void MainWindow::changeEvent(QEvent* event)
{
  // oldState() tells a return from minimised apart from other state changes. The display is then
  // asked to redraw, which matters for a paused game that may not present a new frame by itself.
  if (event->type() == QEvent::WindowStateChange &&
      static_cast<QWindowStateChangeEvent*>(event)->oldState().testFlag(Qt::WindowMinimized) && m_display_widget &&
      g_emu_thread)
  {
    g_emu_thread->redrawDisplayWindow();
  }
  else if (event->type() == QEvent::StyleChange)
  {
    // The icon theme is chosen first, so the model refresh that follows already runs with the new
    // theme in force.
    QtHost::ApplyIconThemeForPalette();
    if (m_game_list_widget)
      m_game_list_widget->getModel()->refreshModel();
  }
  QMainWindow::changeEvent(event);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
  QMainWindow::moveEvent(event);
  if (g_log_window && g_log_window->isAttachedToMainWindow())
    g_log_window->reattachToMainWindow();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
  QMainWindow::resizeEvent(event);
  // A message still shown is cut again to the room the window now leaves it.
  if (!m_status_message_shown.isEmpty() && statusBar()->currentMessage() == m_status_message_shown)
    showStatusMessage();
  if (g_log_window && g_log_window->isAttachedToMainWindow())
    g_log_window->reattachToMainWindow();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
  if (AcceptsDrop(GetDroppedFileName(event->mimeData())))
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
  const QString name = GetDroppedFileName(event->mimeData());
  // Checked again although dragEnterEvent has done so, because the file may have changed or gone
  // since the drag came in.
  if (!AcceptsDrop(name))
    return;
  event->acceptProposedAction();
  // A save state is handed to the emulation thread to load and never reaches startFile, which
  // deals with sets.
  if (IsSaveStateFileName(name))
  {
    if (g_emu_thread)
      g_emu_thread->loadState(name);
    return;
  }
  startFile(name);
}

std::optional<QString> MainWindow::importBezelImageForGame(QWidget* parent, const std::string& serial,
                                                           const QString& source)
{
  return GameListArtwork::ImportBezelImage(parent, serial, source, QString::fromStdString(EmuFolders::Bezels));
}
