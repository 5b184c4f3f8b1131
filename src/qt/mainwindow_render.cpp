// The main window's side of the render window: creating, switching and releasing the display
// widget, its window state, the modal lock and the 16:9 bezel lock.
#include "qt/displaywidget.h"
#include "qt/gamelistwidget.h"
#include "qt/mainwindow.h"
#include "qt/cyberleadledwindow.h"
#include "qt/mainwindow_ui.h"
#include "qt/qtdialogs.h"
#include "qt/qtemuthread.h"
#include "qt/qtthreadhandoff.h"
#include "qt/qtutils.h"
#include "qt/renderwindow_x11.h"
#include "qt/settingswindow.h"

#include "core/host.h"
#include "core/system.h"

#include "util/gpu_device.h"

#include "common/assert.h"
#include "common/log.h"
#include "common/settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>

#include <cmath>

// Builds, swaps and tears down the widget the emulator draws into, and keeps the main window's
// visibility, actions, cursor and size in step with it. acquireRenderWindow is the centre: it
// keeps the current widget, toggles a separate window in place, or goes through
// destroyDisplayWidget, createDisplayWidget and finishDisplayWidget. m_display_widget is the live
// widget, while m_display_widget_exists also stays true when rendering goes on with no window at
// all. switchToGameListView and pauseAndLockSystem ask g_emu_thread for a change, then pump events
// until the shared state shows it.
LOG_CHANNEL(MainWindow);

namespace {

// No-GUI mode runs the emulation thread in batch mode.
bool IsNoGUIMode()
{
  // The null check lets this be asked when there is no emulation thread; the answer is then false.
  return g_emu_thread && g_emu_thread->isBatchMode();
}

// Without a window. On X11 it still names the X server: the OpenGL context keeps the EGL display
// it was created on, and window surfaces can only come later from that display.
std::optional<WindowInfo> SurfacelessWindowInfo()
{
  // The result always holds a value, so an empty optional from acquireRenderWindow stays reserved
  // for a widget whose window info could not be read.
  WindowInfo wi;
  wi.type = WindowInfo::Type::Surfaceless;
  if (QGuiApplication::platformName() == QStringLiteral("xcb"))
  {
    if (const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
      wi.display_connection = x11->display();
  }
  wi.surface_width = 0;
  wi.surface_height = 0;
  wi.surface_refresh_rate = 0.0f;
  wi.surface_scale = 1.0f;
  return wi;
}

// The part of the main window that is not the display: what ICCCM subtracts before the aspect.
QSize MainWindowFrameSize(QWidget* window)
{
  // The cast is unchecked, so this callback may only be handed a MainWindow. With a 1300x800
  // window around a 1280x720 display it returns 20x80. The clamp keeps a display that is
  // momentarily larger than its window from giving a negative size.
  const MainWindow* main_window = static_cast<const MainWindow*>(window);
  const DisplayWidget* display = main_window->displayWidget();
  if (!display)
    return QSize(0, 0);
  return QSize(std::max(main_window->width() - display->width(), 0),
               std::max(main_window->height() - display->height(), 0));
}

// A separate display window: at the main window's place, or where it was last time.
void ShowDisplayWindowed(MainWindow* window, bool use_main_window_pos)
{
  // Needs a live display widget. Size and position are set before the window is shown, so it
  // appears in its final place.
  DisplayWidget* display = window->displayWidget();
  if (use_main_window_pos)
    display->setGeometry(window->geometry());
  else
    window->restoreDisplayWindowGeometryFromConfig();
  display->showNormal();
}

// Fullscreen on the display's screen. The window also takes the screen's geometry itself, so that
// it covers the screen under window managers that ignore the fullscreen state (or none at all).
void ShowDisplayFullscreen(DisplayWidget* display)
{
  // The screen is the one the widget sits on now, so callers position the widget first to choose
  // which monitor gets covered.
  if (const QScreen* screen = display->screen())
    display->setGeometry(screen->geometry());
  display->showFullScreen();
}

// One step of the wait loops below. Queued calls from other threads are delivered here, while user
// input is held back so that a click cannot start a second operation in the middle of the wait.
void ProcessEventsFor1ms()
{
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
}

} // namespace

// Turns device pixels into Qt's logical pixels, each side at least 1. With the bezel the requested
// width is dropped and derived from the height: 1280x960 at a ratio of 2 gives 640x480 without the
// bezel and 853x480 with it.
QSize MainWindow::GetLogicalDisplaySize(int width, int height, qreal pixel_ratio, bool bezel_active)
{
  const int logical_height = std::max(static_cast<int>(std::lroundf(static_cast<float>(height / pixel_ratio))), 1);
  int logical_width = std::max(static_cast<int>(std::lroundf(static_cast<float>(width / pixel_ratio))), 1);
  if (bezel_active)
    logical_width = std::max(static_cast<int>(std::lround(logical_height * 16.0 / 9.0)), 1);
  return QSize(logical_width, logical_height);
}

// Width of the whole window for which a display of this height is 16:9. The frame is added after
// the aspect is worked out: a frame of 20 and a height of 720 give 20 + 1280 = 1300.
int MainWindow::GetBezelFitWidth(int frame_width, int display_height)
{
  return frame_width + std::max(static_cast<int>(std::lround(display_height * 16.0 / 9.0)), 1);
}

// False as long as no GPU device exists, even if the widget already covers the screen.
bool MainWindow::isRenderingFullscreen() const
{
  return g_gpu_device && m_display_widget && m_display_widget->isFullScreen();
}

// The stack holds the game list at index 0 and the display at index 1. A separate or fullscreen
// display is not in the stack, so indexOf gives -1.
bool MainWindow::isRenderingToMain() const
{
  return m_display_widget && m_ui->mainContainer->indexOf(m_display_widget) == 1;
}

// A zero timer runs the fit from the event loop, after the current call has finished changing the
// widget. Asking more than once is harmless, because a window that already fits is not resized.
void MainWindow::scheduleBezelFit()
{
  QTimer::singleShot(0, this, &MainWindow::fitWindowToBezelAspect);
}

void MainWindow::updateBezelAspectHint()
{
  // The hint shapes the main window, so it applies just while the display is embedded there and
  // the user can size the window freely. A separate display window carries its own lock through
  // setFixed16x9.
  const bool applies = m_bezel_active && isRenderingToMain() && !isFullScreen() && !isMaximized();
  if (!m_bezel_aspect_hint)
  {
    // The keeper is created the first time it is needed and then kept, being switched on and off
    // from there. Without X11 it is never created.
    if (!applies || !RenderWindowX11::IsAvailable())
      return;
    m_bezel_aspect_hint = new AspectHintKeeper(this, &MainWindowFrameSize);
  }
  m_bezel_aspect_hint->setEnabled(applies);
}

std::optional<WindowInfo> MainWindow::acquireRenderWindow(bool recreate_window, bool fullscreen, bool render_to_main,
                                                          bool surfaceless, bool use_main_window_pos)
{
  QtThreadHandOff::Received();
  DEV_LOG("acquireRenderWindow() recreate={} fullscreen={} render_to_main={} surfaceless={} use_main_window_pos={}",
          recreate_window ? "true" : "false", fullscreen ? "true" : "false", render_to_main ? "true" : "false",
          surfaceless ? "true" : "false", use_main_window_pos ? "true" : "false");

  const bool widget_exists = (m_display_widget != nullptr);
  const bool is_fullscreen = isRenderingFullscreen();
  const bool is_rendering_to_main = isRenderingToMain();
  // True on a mismatch: either no surface is wanted but a widget exists, or a surface is wanted
  // and there is none.
  const bool changing_surfaceless = (surfaceless == widget_exists);
  // m_display_widget_exists is false before the first acquire and after releaseRenderWindow, which
  // forces the full path.
  const bool needs_change = (fullscreen != is_fullscreen) || (render_to_main != is_rendering_to_main) ||
                            !m_display_widget_exists || recreate_window || changing_surfaceless;

  if (!needs_change)
    return m_display_widget ? finishDisplayWidget(false, render_to_main, fullscreen) : SurfacelessWindowInfo();

  // Shortcut for a top-level widget that stays top-level: only its window state changes, so the
  // native window and the surface on it survive. Moving into or out of the main window cannot use
  // it, since that needs a widget with another parent.
  if (widget_exists && m_display_widget->isWindow() && !render_to_main && m_display_widget_exists &&
      !recreate_window && !changing_surfaceless)
  {
    DEV_LOG("Toggling to {} without recreating surface", fullscreen ? "fullscreen" : "windowed");
    // Going fullscreen overwrites the geometry, so the windowed one is stored first for the way
    // back.
    if (!is_fullscreen)
      saveDisplayWindowGeometryToConfig();

    if (fullscreen)
    {
      ShowDisplayFullscreen(m_display_widget);
    }
    else
    {
      ShowDisplayWindowed(this, use_main_window_pos);
    }

    updateDisplayWidgetCursor();
    m_display_widget->setFocus(Qt::OtherFocusReason);
    updateWindowState(false);
    if (!fullscreen && m_bezel_active)
      scheduleBezelFit();
    // Lets the pending resize and state events reach the widget before finishDisplayWidget
    // measures it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return finishDisplayWidget(false, render_to_main, fullscreen);
  }

  destroyDisplayWidget(surfaceless);
  // Set for surfaceless rendering too: the flag means that a render window has been acquired, not
  // that there is a widget. onViewSystemDisplayTriggered relies on this to bring the display back
  // from the game list.
  m_display_widget_exists = true;
  if (surfaceless)
    return SurfacelessWindowInfo();

  createDisplayWidget(fullscreen, render_to_main, use_main_window_pos);
  updateDisplayRelatedActions(true, render_to_main, fullscreen);
  // Pushes the creation and showing of the window through to the window system before its details
  // are read.
  QGuiApplication::sync();
  if (m_bezel_active && !fullscreen)
    scheduleBezelFit();
  return finishDisplayWidget(true, render_to_main, fullscreen);
}

void MainWindow::createDisplayWidget(bool fullscreen, bool render_to_main, bool use_main_window_pos)
{
  // A fullscreen display is a top-level window even when render_to_main is set, because a child
  // cannot cover the screen by itself.
  const bool embedded = render_to_main && !fullscreen;
  // A child of a hidden window would not be shown, so the main window has to be up before the
  // display is put into it.
  if (embedded && !isVisible())
  {
    show();
    QGuiApplication::sync();
  }

  m_display_widget = new DisplayWidget(embedded ? m_ui->mainContainer : nullptr);
  if (!embedded)
  {
    m_display_widget->setWindowTitle(windowTitle());
    m_display_widget->setWindowIcon(windowIcon());
  }
  m_display_widget->setFixed16x9(m_bezel_active);

  if (fullscreen)
  {
    // Only the position matters here, as it decides which screen ShowDisplayFullscreen covers: the
    // main window's, or the one where the separate window was last.
    if (isVisible() && !Host::GetBoolSettingValue("Main", "RenderToSeparateWindow", false) && !IsNoGUIMode())
      m_display_widget->move(pos());
    else
      restoreDisplayWindowGeometryFromConfig();
    ShowDisplayFullscreen(m_display_widget);
  }
  else if (embedded)
  {
    // The new widget must land at index 1, which isRenderingToMain tests for. An old display still
    // in the stack would push it to 2, so destroyDisplayWidget has to run first.
    AssertMsg(m_ui->mainContainer->count() == 1, "Has no display widget");
    m_ui->mainContainer->addWidget(m_display_widget);
    m_ui->mainContainer->setCurrentIndex(1);
  }
  else
  {
    ShowDisplayWindowed(this, use_main_window_pos);
  }
}

// Last step of each path in acquireRenderWindow that ends with a widget. The signals, title and
// actions are redone only for a new widget; a kept one just gets its size refreshed, focus and
// raising. If the window info cannot be read, a new widget is destroyed again, while a kept one
// stays and the empty result is passed on.
std::optional<WindowInfo> MainWindow::finishDisplayWidget(bool recreated, bool render_to_main, bool fullscreen)
{
  std::optional<WindowInfo> wi = QtUtils::GetWindowInfoForWidget(m_display_widget);
  if (wi.has_value())
  {
    m_display_widget->setLastSurfaceSize(wi->surface_width, wi->surface_height, wi->surface_scale);
    m_display_widget->updateVirtualScreenRect();
  }

  if (recreated)
  {
    if (!wi.has_value())
    {
      QtDialogs::Critical(this, tr("Error"), tr("Failed to get window info from widget"));
      destroyDisplayWidget(true);
      return std::nullopt;
    }

    if (g_emu_thread)
      g_emu_thread->connectDisplaySignals(m_display_widget);
    updateWindowTitle();
    updateWindowState(false);
    updateDisplayWidgetCursor();
    updateDisplayRelatedActions(true, render_to_main, fullscreen);
    updateBezelAspectHint();
  }

  // Climbs to the window that holds the display: the main window when embedded, the display itself
  // when it has no parent.
  QWidget* top = m_display_widget;
  while (top->parentWidget() && !qobject_cast<QMainWindow*>(top) && !qobject_cast<QDialog*>(top))
    top = top->parentWidget();
  QtUtils::ShowOrRaiseWindow(top);
  m_display_widget->setFocus(Qt::OtherFocusReason);
  return wi;
}

// Does nothing without a widget, so callers need not check. show_game_list is for callers that put
// no new display in its place.
void MainWindow::destroyDisplayWidget(bool show_game_list)
{
  if (!m_display_widget)
    return;

  // Stored while the widget is still intact. An embedded or fullscreen display has no windowed
  // geometry worth keeping.
  if (!isRenderingToMain() && (!g_gpu_device || !isRenderingFullscreen()))
    saveDisplayWindowGeometryToConfig();

  if (m_ui->mainContainer->indexOf(m_display_widget) >= 0)
  {
    AssertMsg(m_ui->mainContainer->indexOf(m_display_widget) == 1, "Display widget in stack");
    m_ui->mainContainer->removeWidget(m_display_widget);
    if (show_game_list)
    {
      m_ui->mainContainer->setCurrentIndex(0);
      QtUtils::ResizeColumnsForTableView(m_game_list_widget->getListView(),
                                         {45, 80, -1, 160, -1, 200, 200, 200, 50, 100, 80, 80, 80, 80});
    }
  }

  // A dialog still open over the display (the shutdown question, a login) runs its event loop on the
  // stack of whoever opened it: it moves over to the main window instead of going with the display.
  for (QDialog* dialog : m_display_widget->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
  {
    // setParent hides the dialog, so its visibility is noted beforehand and restored afterwards.
    // Passing the flags keeps it a window of its own; without them it would become a plain child
    // drawn inside the main window.
    const bool visible = dialog->isVisible();
    dialog->setParent(this, dialog->windowFlags());
    if (visible)
      dialog->show();
  }

  m_display_widget->setDestroying();
  m_display_widget->releaseCursorClip();
  // The widget is deleted later from the event loop, since events for it may still be on the
  // stack. The pointer is cleared at once, which is what the other methods and the wait in
  // switchToGameListView look at.
  m_display_widget->deleteLater();
  m_display_widget = nullptr;
  updateBezelAspectHint();
}

void MainWindow::releaseRenderWindow()
{
  QtThreadHandOff::Received();
  destroyDisplayWidget(true);
  m_display_widget_exists = false;
  updateDisplayRelatedActions(false, false, false);
  // updateDisplayRelatedActions leaves this action enabled while a GPU device exists, so it has to
  // be switched off after that call.
  m_ui->actionViewSystemDisplay->setEnabled(false);
  m_ui->actionFullscreen->setEnabled(false);
}

void MainWindow::updateDisplayRelatedActions(bool has_surface, bool render_to_main, bool fullscreen)
{
  // With no surface but a live device the game is running behind the game list, and this action is
  // the way back to it.
  m_ui->actionViewSystemDisplay->setEnabled(has_surface ? render_to_main : (g_gpu_device != nullptr));
  m_ui->menuWindowSize->setEnabled(has_surface && !fullscreen);
  m_ui->actionFullscreen->setEnabled(has_surface);
  {
    // setChecked would emit toggled; blocked, the check mark follows the state without looking
    // like a request from the user.
    QSignalBlocker blocker(m_ui->actionFullscreen);
    m_ui->actionFullscreen->setChecked(fullscreen);
  }
}

void MainWindow::displayResizeRequested(int width, int height)
{
  if (!m_display_widget)
    return;

  const QSize logical = GetLogicalDisplaySize(width, height, devicePixelRatio(), m_bezel_active);
  QWidget* target;
  QSize size;
  if (isRenderingToMain())
  {
    target = this;
    // Adds the height of everything around the display. For a requested 1280x960 at ratio 1, with
    // a window 800 high and a display 720 high, the window becomes 960 + 80 = 1040 high.
    size = QSize(logical.width(), std::max(logical.height() + this->height() - m_display_widget->height(), 1));
  }
  else
  {
    target = m_display_widget;
    size = logical;
  }

  DEV_LOG("Display resize request: {}x{} -> {}x{}", width, height, size.width(), size.height());
  // A fixed-size window is held by its minimum and maximum size, so those must move to the new
  // size or resize would be clamped to the old one.
  if (target->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed)
    target->setFixedSize(size);
  target->resize(size);
  updateBezelAspectHint();
}

void MainWindow::focusDisplayWidget()
{
  // The emulation thread asks for this when it wants the game's keys: the display gets them,
  // embedded or in its own window.
  if (m_display_widget)
    m_display_widget->setFocus(Qt::OtherFocusReason);
}

void MainWindow::updateDisplayWidgetCursor()
{
  if (!m_display_widget)
    return;
  // While paused or with no machine the cursor is given back, whatever mode the game last asked
  // for.
  const bool running = s_machine_exists && !s_machine_paused;
  m_display_widget->updateRelativeMode(running && m_relative_mouse);
  m_display_widget->updateCursor(running && isRenderingFullscreen() &&
                                 Host::GetBoolSettingValue("Main", "HideCursorInFullscreen", true));
}

void MainWindow::onMouseModeRequested(bool relative_mode, bool hide_cursor)
{
  m_relative_mouse = relative_mode;
  m_cursor_hidden = hide_cursor;
  updateDisplayWidgetCursor();
}

void MainWindow::updateWindowState(bool force_visible)
{
  if (m_closing)
    return;

  const bool hide_window = Host::GetBoolSettingValue("Main", "HideMainWindowWhenRunning", false);
  const bool disable_resize = Host::GetBoolSettingValue("Main", "DisableWindowResize", false);
  const bool has_window = s_machine_exists || m_display_widget_exists;

  // The main window must show if it holds the display or if nothing is running. Otherwise it stays
  // up only when hiding is off, the display is set to use a separate window and the GUI is in use.
  // With an embedded display gone fullscreen it is therefore hidden until the display returns.
  bool visible = force_visible || isRenderingToMain() || !has_window;
  if (!visible && !hide_window)
    visible = Host::GetBoolSettingValue("Main", "RenderToSeparateWindow", false) && !IsNoGUIMode();
  const bool resizeable = force_visible || !disable_resize || !has_window;

  if (isVisible() != visible)
    setVisible(visible);

  if (visible)
    QtUtils::SetWindowResizable(this, resizeable);
  if (m_display_widget && !isRenderingToMain())
    QtUtils::SetWindowResizable(m_display_widget, resizeable);

  // Changing the size limits rewrote the window's size hints.
  updateBezelAspectHint();
  if (m_display_widget && m_display_widget->isFixed16x9())
    m_display_widget->setFixed16x9(true);
}

void MainWindow::saveDisplayWindowGeometryToConfig()
{
  // A fullscreen geometry must not replace the windowed one, or leaving fullscreen would restore a
  // window the size of the screen.
  if (!m_display_widget || (m_display_widget->windowState() & Qt::WindowFullScreen))
    return;

  const std::string geometry = m_display_widget->saveGeometry().toBase64().toStdString();
  {
    // The lock covers just the comparison and the write; the commit comes after the block has
    // released it. Unchanged geometry returns early and commits nothing.
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
    if (!sif || sif->GetStringValue("UI", "DisplayWindowGeometry", "") == geometry)
      return;
    sif->SetStringValue("UI", "DisplayWindowGeometry", geometry.c_str());
  }
  Host::CommitBaseSettingChanges();
}

void MainWindow::restoreDisplayWindowGeometryFromConfig()
{
  if (!m_display_widget)
    return;
  std::string geometry;
  {
    const auto lock = Host::GetSettingsLock();
    if (const SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
      geometry = sif->GetStringValue("UI", "DisplayWindowGeometry", "");
  }
  const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(geometry));
  if (!bytes.isEmpty())
  {
    m_display_widget->restoreGeometry(bytes);
    // The saved data can carry a fullscreen state, which must not come back here: callers choose
    // the state themselves afterwards.
    m_display_widget->setWindowState(m_display_widget->windowState() & ~(Qt::WindowFullScreen | Qt::WindowActive));
  }
  else
  {
    m_display_widget->resize(640, 480);
  }
}

void MainWindow::switchToGameListView()
{
  if (m_ui->mainContainer->currentIndex() != 0 && m_display_widget_exists)
  {
    // Remembers whether the machine was already paused before the switch.
    // onViewSystemDisplayTriggered resumes it only if this is false, so a pause made by the user
    // outlasts a visit to the game list.
    m_paused_for_surface_loss = s_machine_paused;
    if (g_emu_thread)
    {
      if (s_machine_exists && !s_machine_paused)
        g_emu_thread->setSystemPaused(true, false);
      g_emu_thread->setSurfaceless(true);
      // The widget is destroyed on this thread by an event that the loop itself delivers, so
      // blocking here without pumping would never end.
      while (m_display_widget)
        ProcessEventsFor1ms();
    }
  }
  m_game_list_widget->setFocus(Qt::OtherFocusReason);
}

void MainWindow::onViewSystemDisplayTriggered()
{
  if (!m_display_widget_exists || m_ui->mainContainer->currentIndex() != 0)
    return;
  if (g_emu_thread)
  {
    g_emu_thread->setSurfaceless(false);
    if (s_machine_paused && !m_paused_for_surface_loss)
      g_emu_thread->setSystemPaused(false, false);
  }
  if (m_display_widget)
    m_display_widget->setFocus(Qt::OtherFocusReason);
}

// Prepares for a modal dialog: leaves fullscreen, pauses, and returns the display widget together
// with what undoSystemLock must put back. With no machine was_paused is true, so the undo does not
// resume anything.
MainWindow::SystemLock MainWindow::pauseAndLockSystem()
{
  const bool was_fullscreen = g_emu_thread && g_emu_thread->isFullscreen();
  const bool was_paused = !s_machine_exists || s_machine_paused;

  if (was_fullscreen && g_emu_thread)
  {
    g_emu_thread->setFullscreen(false, false);
    // Leaving fullscreen may replace the widget, so the wait lasts until a windowed one is there;
    // the pointer returned below is then the new one. The check on s_machine_exists ends the wait
    // if the machine shuts down meanwhile.
    while (s_machine_exists && (g_emu_thread->isFullscreen() || !m_display_widget || isRenderingFullscreen()))
      ProcessEventsFor1ms();
  }

  if (!was_paused && g_emu_thread)
  {
    // On the emulation thread itself the pause is made directly, without a request to that thread.
    if (g_emu_thread->isCurrentThread())
      System::PauseSystem(true);
    else
      g_emu_thread->setSystemPaused(true, false);
    while (s_machine_exists && !s_machine_paused)
      ProcessEventsFor1ms();
    QGuiApplication::sync();
  }

  return SystemLock{m_display_widget, was_paused, was_fullscreen};
}

void MainWindow::undoSystemLock(const SystemLock& lock)
{
  // Fullscreen comes back before the machine resumes.
  if (lock.was_fullscreen && g_emu_thread)
    g_emu_thread->setFullscreen(true, true);
  if (!lock.was_paused && g_emu_thread)
    g_emu_thread->setSystemPaused(false, false);
}

void MainWindow::destroySubWindows()
{
  // Iterates over the addresses of the members, so that the helper is given the member itself and
  // not a copy of the pointer.
  for (QWidget** window : {&m_memory_scanner_window, &m_debugger_window, &m_cheat_manager_window})
    QtUtils::CloseAndDeleteLater(*window);
  QtUtils::CloseAndDeleteLater(m_controller_settings_window);
  QtUtils::CloseAndDeleteLater(m_settings_window);
  QtUtils::CloseAndDeleteLater(m_led_window);
  SettingsWindow::closeGamePropertiesDialogs();
}

void MainWindow::updateRunningGameBezel(const std::string& serial, bool enabled)
{
  // The setting may belong to a game other than the running one; then the window is left alone.
  if (!s_machine_exists || QString::fromStdString(serial) != s_current_game_serial)
    return;
  m_bezel_active = enabled;
  if (m_display_widget)
  {
    m_display_widget->setFixed16x9(enabled);
    // Only switching the bezel on changes the size. Switching it off releases the lock and leaves
    // the window as it is.
    if (enabled && !isRenderingFullscreen())
      scheduleBezelFit();
  }
  updateBezelAspectHint();
}

// Keeps the height and adjusts the width. A 1000x600 window with a 980x540 display has a frame of
// 20, so the target is 20 + 960 = 980 and the window shrinks by 20. The state is checked again
// here because it may have changed since scheduleBezelFit queued the call.
void MainWindow::fitWindowToBezelAspect()
{
  if (!m_display_widget || !m_bezel_active || isRenderingFullscreen())
    return;

  if (isRenderingToMain())
  {
    const int display_height = m_display_widget->height();
    if (isFullScreen() || isMaximized() || display_height <= 0)
      return;
    const int target = GetBezelFitWidth(width() - m_display_widget->width(), display_height);
    // A difference of one pixel is rounding and is left alone, so repeated fits settle instead of
    // resizing again.
    if (std::abs(target - width()) >= 2)
      QtUtils::ResizeWindowRespectingFixedSize(this, target, height());
    updateBezelAspectHint();
  }
  else
  {
    const int display_height = m_display_widget->height();
    if (m_display_widget->isFullScreen() || m_display_widget->isMaximized() || display_height <= 0)
      return;
    const int target = GetBezelFitWidth(0, display_height);
    if (std::abs(target - m_display_widget->width()) >= 2)
      m_display_widget->resize(target, display_height);
    m_display_widget->setFixed16x9(true);
  }
}

bool MainWindow::nativeEvent(const QByteArray& event_type, void* message, qintptr* result)
{
  // X11 sends no sizing messages (the aspect hint keeps the shape) and device changes arrive
  // through the udev monitor.
  return QMainWindow::nativeEvent(event_type, message, result);
}
