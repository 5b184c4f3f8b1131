/*
 * Turns the Qt events reaching the display into signals and input manager calls. Events enter
 * through event(), which hands the longer cases to the handle...() methods; keys, buttons, wheel
 * steps and size changes leave as signals, while pointer motion goes straight to InputManager. Two
 * flags, relative mode and pointer confinement, decide how motion is read, and the anchor they
 * depend on is refreshed on each move, resize and paint. Close requests are not obeyed here but
 * passed on to the main window. An application-wide event filter gives the keyboard back to the
 * display while Big Picture is shown.
 */
#include "qt/displaywidget.h"
#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"
#include "qt/renderwindow_x11.h"

#include "core/host.h"

#include "util/input_manager.h"

#include "common/log.h"

#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <bit>
#include <cmath>

LOG_CHANNEL(DisplayWidget);

namespace {

// ImGui's wishes reach the input manager's hooks; without the UI layer it wants nothing.
bool UIWantsTextInput()
{
  const InputManager::Hooks& hooks = InputManager::GetHooks();
  return hooks.ui_wants_keyboard_input && hooks.ui_wants_keyboard_input();
}

bool UIWantsMouseInput()
{
  const InputManager::Hooks& hooks = InputManager::GetHooks();
  return hooks.ui_wants_mouse_input && hooks.ui_wants_mouse_input();
}

QSize NoBaseSize(QWidget*)
{
  return QSize(0, 0);
}

// The union of every screen's geometry: X11's root window as the screens tile it.
QRect VirtualScreenRect()
{
  // The null rect adds nothing to the first union. With no screens it stays null, and
  // updateVirtualScreenRect() then leaves the input manager's rectangle as it was.
  QRect rect;
  for (const QScreen* screen : QGuiApplication::screens())
    rect = rect.united(screen->geometry());
  return rect;
}

} // namespace

DisplayWidget::DisplayWidget(QWidget* parent) : QWidget(parent)
{
  setAutoFillBackground(false);
  setAttribute(Qt::WA_NativeWindow, true);
  setAttribute(Qt::WA_NoSystemBackground, true);
  setAttribute(Qt::WA_PaintOnScreen, true);
  // Key events must arrive one by one: handleKeyEvent() pairs presses with releases, which merged
  // events would upset.
  setAttribute(Qt::WA_KeyCompression, false);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends move events only while a button is held.
  setMouseTracking(true);
  // Sees the focus and activation changes of the window around the display.
  QCoreApplication::instance()->installEventFilter(this);
}

DisplayWidget::~DisplayWidget() = default;

// Maps Qt's one-bit button flags to an index: left (1) gives 0, right (2) gives 1, middle (4)
// gives 2. No button gives 32, one past the highest bit index.
int DisplayWidget::GetButtonNumber(Qt::MouseButton button)
{
  const u32 bits = static_cast<u32>(button);
  return (bits == 0) ? 32 : std::countr_zero(bits);
}

// Only the keypad modifier becomes part of the code, so the keypad's 5 and the main row's 5
// differ, while Shift or Ctrl leave a key's code unchanged.
u32 DisplayWidget::GetKeyCode(int key, Qt::KeyboardModifiers modifiers)
{
  u32 code = static_cast<u32>(key);
  if (modifiers & Qt::KeypadModifier)
    code |= static_cast<u32>(Qt::KeypadModifier);
  return code;
}

qreal DisplayWidget::screenScale() const
{
  if (const QScreen* s = screen())
    return s->devicePixelRatio();
  if (const QScreen* primary = QGuiApplication::primaryScreen())
    return primary->devicePixelRatio();
  return 1.0;
}

// Records the size that handleResize() compares against, so a surface already of this size and
// scale causes no windowResizedEvent.
void DisplayWidget::setLastSurfaceSize(u32 width, u32 height, float scale)
{
  m_last_window_width = width;
  m_last_window_height = height;
  m_last_window_scale = scale;
}

void DisplayWidget::setFixed16x9(bool enabled)
{
  m_fixed_16x9 = enabled;
  if (!isWindow())
    return;
  if (!m_aspect_hint)
  {
    // The keeper is created the first time the shape is wanted; from then on it is only switched
    // on and off.
    if (!enabled)
      return;
    m_aspect_hint = new AspectHintKeeper(this, &NoBaseSize);
  }
  m_aspect_hint->setEnabled(enabled);
}

void DisplayWidget::updateRelativeMode(bool enabled)
{
  const bool clip = enabled && InputManager::HasRawInputSource();
  // Both flags are compared because a raw input source can come or go while relative mode stays
  // on; that alone has to change the confinement.
  if (enabled == m_relative_mode && clip == m_clip_mouse_enabled)
    return;

  INFO_LOG("updateRelativeMode(): relative={}, clip={}", enabled ? "yes" : "no", clip ? "yes" : "no");

  if (!clip && m_clip_mouse_enabled)
  {
    m_clip_mouse_enabled = false;
    RenderWindowX11::ReleasePointer();
  }

  if (enabled)
  {
    m_relative_mode = true;
    // Both flags have to be set before updateCursorAnchor(), which chooses between confining and
    // centring by them.
    m_clip_mouse_enabled = clip;
    m_relative_mode_saved_position = QCursor::pos();
    updateCursorAnchor();
    grabMouse();
    // The confinement replaces Qt's own grab; releasing the mouse ends both.
    if (m_clip_mouse_enabled)
      RenderWindowX11::ConfinePointer(this);
  }
  else if (m_relative_mode)
  {
    // Cleared before the cursor is put back, so the move event this causes is handled as an
    // absolute position and not as motion away from the anchor.
    m_relative_mode = false;
    QCursor::setPos(m_relative_mode_saved_position);
    releaseMouse();
  }
}

// Ends the confinement but leaves relative mode on. The next updateRelativeMode(true) with a raw
// input source finds the clip flag differing and confines the pointer again.
void DisplayWidget::releaseCursorClip()
{
  if (!m_clip_mouse_enabled)
    return;
  m_clip_mouse_enabled = false;
  RenderWindowX11::ReleasePointer();
}

void DisplayWidget::updateCursorAnchor()
{
  if (m_clip_mouse_enabled)
  {
    RenderWindowX11::ConfinePointer(this);
    return;
  }
  if (!m_relative_mode)
    return;

  // The anchor is in global coordinates, so it goes stale when the widget moves or changes size;
  // event() calls this method in both cases.
  const QRect rect(mapToGlobal(QPoint(0, 0)), size());
  m_relative_mode_anchor = QPoint(rect.left() + rect.width() / 2, rect.top() + rect.height() / 2);
  QCursor::setPos(m_relative_mode_anchor);
}

void DisplayWidget::updateCursor(bool hidden)
{
  if (hidden == m_cursor_hidden)
    return;
  m_cursor_hidden = hidden;
  if (hidden)
  {
    DEV_LOG("updateCursor(): Cursor is now hidden");
    setCursor(Qt::BlankCursor);
  }
  else
  {
    DEV_LOG("updateCursor(): Cursor is now shown");
    unsetCursor();
  }
}

void DisplayWidget::updateVirtualScreenRect()
{
  const QRect screen_rect = VirtualScreenRect();
  if (screen_rect.width() <= 0 || screen_rect.height() <= 0)
    return;

  // The widget's edges as fractions of the whole desktop. With two 1920x1080 screens side by side
  // and the widget filling the right one, the result is 0.5, 0, 1, 1. Subtracting the origin
  // matters when a screen lies left of or above the primary one.
  const QPoint top_left = mapToGlobal(QPoint(0, 0));
  const float x = static_cast<float>(screen_rect.x());
  const float y = static_cast<float>(screen_rect.y());
  const float w = static_cast<float>(screen_rect.width());
  const float h = static_cast<float>(screen_rect.height());
  InputManager::SetDisplayWindowRect((static_cast<float>(top_left.x()) - x) / w,
                                     (static_cast<float>(top_left.y()) - y) / h,
                                     (static_cast<float>(top_left.x() + width()) - x) / w,
                                     (static_cast<float>(top_left.y() + height()) - y) / h);
}

void DisplayWidget::resyncPointerPosition()
{
  const QPoint pos = mapFromGlobal(QCursor::pos());
  if (!rect().contains(pos))
    return;
  // Half a pixel is added to aim at the pixel's centre: in a widget 100 wide, position 0 gives
  // 0.005 and 99 gives 0.995.
  const float x = std::clamp((static_cast<float>(pos.x()) + 0.5f) / static_cast<float>(std::max(width(), 1)), 0.0f,
                             1.0f);
  const float y = std::clamp((static_cast<float>(pos.y()) + 0.5f) / static_cast<float>(std::max(height(), 1)), 0.0f,
                             1.0f);
  emit windowPointerResyncRequested(x, y);
}

void DisplayWidget::handleCloseRequest()
{
  if (!g_main_window)
    return;
  // When the display sits in a container, the container holds the fullscreen state. Only a
  // windowed display with a machine asks for a shutdown; fullscreen or without a machine it asks
  // for exit. Both calls are queued, so they run after the close event has been handled.
  const bool fullscreen = parentWidget() ? parentWidget()->isFullScreen() : isFullScreen();
  if (MainWindow::s_machine_exists && !fullscreen)
  {
    QMetaObject::invokeMethod(g_main_window, "requestShutdown", Qt::QueuedConnection, Q_ARG(bool, true),
                              Q_ARG(bool, true), Q_ARG(bool, false));
  }
  else
  {
    QMetaObject::invokeMethod(g_main_window, "requestExit", Qt::QueuedConnection);
  }
}

void DisplayWidget::handleMouseMove(QEvent* event)
{
  const QMouseEvent* mouse = static_cast<const QMouseEvent*>(event);
  if (m_relative_mode)
  {
    // The event carries the cursor position; asking the server for it would cost a round trip.
    const QPoint pos = mouse->globalPosition().toPoint();
    // Moving the cursor back to the anchor causes a move event of its own. It must end here, or
    // each recentring would trigger another.
    if (pos == m_relative_mode_anchor)
      return;
    QCursor::setPos(m_relative_mode_anchor);
    if (InputManager::HasRawInputSource())
      return;
    // With the anchor at (960, 540), an event at (965, 538) adds 5 to X and -2 to Y.
    const int dx = pos.x() - m_relative_mode_anchor.x();
    const int dy = pos.y() - m_relative_mode_anchor.y();
    if (dx != 0)
      InputManager::AccumulatePointerDelta(0, InputPointerAxis::X, static_cast<float>(dx));
    if (dy != 0)
      InputManager::AccumulatePointerDelta(0, InputPointerAxis::Y, static_cast<float>(dy));
    return;
  }

  // Qt reports logical pixels; the input manager is given device pixels.
  const float scale = static_cast<float>(screenScale());
  const QPointF pos = mouse->position();
  InputManager::UpdatePointerAbsolutePosition(0, static_cast<float>(pos.x()) * scale,
                                              static_cast<float>(pos.y()) * scale);
}

void DisplayWidget::handleKeyEvent(QEvent* event)
{
  const QKeyEvent* key_event = static_cast<const QKeyEvent*>(event);
  const bool pressed = (event->type() == QEvent::KeyPress);

  if (pressed && UIWantsTextInput())
  {
    // Text is sent before the auto-repeat check, so a held key keeps typing. Backspace is taken
    // out of the text but still goes out as a key event below.
    QString text = key_event->text();
    text.remove(QChar(u'\b'));
    if (!text.isEmpty())
      emit windowTextEntered(text);
  }

  if (key_event->isAutoRepeat())
    return;

  const u32 code = GetKeyCode(key_event->key(), key_event->modifiers());
  u32* const begin = m_keys_pressed_with_modifiers.data();
  u32* const end = begin + m_num_keys_pressed_with_modifiers;
  // The list holds keys pressed together with a modifier other than the keypad one. A second press
  // of a listed key is swallowed until its release removes it.
  u32* const found = std::find(begin, end, code);
  if (found != end)
  {
    if (pressed)
      return;
    // Closes the gap: removing B from A, B, C leaves A, C.
    std::copy(found + 1, end, found);
    // When the list is full, a press is still emitted, just not remembered.
    m_num_keys_pressed_with_modifiers--;
  }
  else if (pressed && (key_event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier &&
           m_num_keys_pressed_with_modifiers < MAX_HELD_KEYS)
  {
    m_keys_pressed_with_modifiers[m_num_keys_pressed_with_modifiers++] = code;
  }

  emit windowKeyEvent(static_cast<int>(code), pressed);
}

void DisplayWidget::handleResize()
{
  updateVirtualScreenRect();

  const qreal dpr = screenScale();
  const float scale = static_cast<float>(dpr);
  InputManager::SetDisplayPixelRatio(std::max(scale, 0.01f));

  // Rounded up to whole device pixels, at least 1: a width of 801 at scale 1.25 is 1001.25 and
  // becomes 1002.
  const u32 new_width = static_cast<u32>(std::max(static_cast<int>(std::ceil(width() * dpr)), 1));
  const u32 new_height = static_cast<u32>(std::max(static_cast<int>(std::ceil(height() * dpr)), 1));
  if (new_width != m_last_window_width || new_height != m_last_window_height || scale != m_last_window_scale)
  {
    m_last_window_width = new_width;
    m_last_window_height = new_height;
    m_last_window_scale = scale;
    emit windowResizedEvent(static_cast<int>(new_width), static_cast<int>(new_height), scale);
  }

  updateCursorAnchor();
}

void DisplayWidget::handleDoubleClick(QEvent* event)
{
  if (event->type() != QEvent::MouseButtonDblClick ||
      static_cast<const QMouseEvent*>(event)->button() != Qt::LeftButton || !MainWindow::s_machine_exists)
  {
    return;
  }

  // The fullscreen interface, which could show a window here, is not part of this program yet.
  if (!MainWindow::s_machine_paused)
  {
    // While the machine runs, a left button bound to something belongs to that binding, and a
    // double click must not toggle fullscreen.
    if (InputManager::HasAnyBindingsForKey(InputManager::MakePointerButtonKey(0, 0)))
      return;
  }
  else if (UIWantsMouseInput())
  {
    return;
  }

  if (Host::GetBoolSettingValue("Main", "DoubleClickTogglesFullscreen", true) && g_emu_thread)
    g_emu_thread->toggleFullscreen();
}

// Big Picture is driven by the keyboard: when a desktop menu or dialog has gone and the display's
// window is active again, whatever took the focus there (the menu bar, left in its keyboard mode by
// Escape) hands it back. Asked once the event that brought the change has been handled.
bool DisplayWidget::eventFilter(QObject* watched, QEvent* event)
{
  const QEvent::Type type = event->type();
  // The widget type check has to stand before the cast, since the filter sees events for objects
  // of every kind.
  if ((type == QEvent::FocusIn || type == QEvent::WindowActivate) && watched != this && watched->isWidgetType() &&
      MainWindow::s_big_picture_shown && static_cast<QWidget*>(watched)->window() == window())
  {
    QTimer::singleShot(0, this, &DisplayWidget::takeKeyboardBackForBigPicture);
  }
  // The filter only observes; the event continues to its receiver.
  return false;
}

void DisplayWidget::takeKeyboardBackForBigPicture()
{
  // Checked anew because focus, popups and Big Picture may have changed since the timer was set.
  if (!MainWindow::s_big_picture_shown || m_destroying || !isVisible() || !isActiveWindow() ||
      QApplication::activePopupWidget() || QApplication::activeModalWidget() || hasFocus())
  {
    return;
  }
  setFocus(Qt::OtherFocusReason);
}

bool DisplayWidget::event(QEvent* event)
{
  switch (event->type())
  {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    {
      if (!m_relative_mode || !InputManager::HasRawInputSource())
      {
        const QMouseEvent* mouse = static_cast<const QMouseEvent*>(event);
        // Qt sends a double click in place of the second press, so it counts as a press here and
        // its release has a partner.
        emit windowMouseButtonEvent(GetButtonNumber(mouse->button()), event->type() != QEvent::MouseButtonRelease);
      }
      handleDoubleClick(event);
      return true;
    }

    case QEvent::MouseMove:
      handleMouseMove(event);
      return true;

    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      handleKeyEvent(event);
      return true;

    case QEvent::FocusIn:
      QWidget::event(event);
      resyncPointerPosition();
      return true;

    case QEvent::Paint:
    case QEvent::Resize:
      QWidget::event(event);
      // Paints check the size too; the signal goes out only if size or scale differs.
      handleResize();
      // A paused machine draws no frames: what covered the window (a menu, a dialog) would stay on it
      // until the last frame is shown again.
      if (event->type() == QEvent::Paint && MainWindow::s_machine_paused)
        emit windowRestoredEvent();
      return true;

    case QEvent::Move:
      updateCursorAnchor();
      return true;

    case QEvent::Close:
      // Only a widget being torn down may really close; otherwise the event is refused and becomes
      // a request.
      if (m_destroying)
        return QWidget::event(event);
      event->ignore();
      handleCloseRequest();
      return true;

    case QEvent::Wheel:
      emit windowMouseWheelEvent(static_cast<const QWheelEvent*>(event)->angleDelta());
      return true;

    case QEvent::WindowStateChange:
    {
      QWidget::event(event);
      if (static_cast<const QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized)
        emit windowRestoredEvent();
      // Delayed until control returns to the event loop, so that the position is taken after this
      // state change has been handled.
      QTimer::singleShot(0, this, &DisplayWidget::resyncPointerPosition);
      return true;
    }

    default:
      return QWidget::event(event);
  }
}

bool DisplayWidget::nativeEvent(const QByteArray& event_type, void* message, qintptr* result)
{
  // X11 has no sizing message: the window manager keeps the 16:9 shape from the aspect hint.
  return QWidget::nativeEvent(event_type, message, result);
}
