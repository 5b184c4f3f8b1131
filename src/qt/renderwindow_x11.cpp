/*
 * Edits a window's WM_NORMAL_HINTS property and grabs the pointer through Qt's own xcb connection.
 * The hint is changed by reading all its fields, altering a few and writing everything back, so
 * Qt's size limits survive. AspectHintKeeper repeats that write whenever Qt may have replaced the
 * property, deferring it through the event loop until layouts have settled. Without an xcb
 * connection the calls return early.
 */
#include "qt/renderwindow_x11.h"

#include "common/log.h"
#include "common/types.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

LOG_CHANNEL(DisplayWidget);

namespace {

// ICCCM WM_SIZE_HINTS: 18 32-bit fields.
constexpr u32 HINT_FIELDS = 18;
// Bits of the flags field. A window manager heeds an aspect or base size only while its bit is
// set, so fields and bits change together.
constexpr u32 P_ASPECT = 1u << 7;
constexpr u32 P_BASE_SIZE = 1u << 8;
// Positions of the 32-bit fields within the property, as ICCCM orders them. Fields without a name
// here are carried through unchanged.
enum : u32
{
  FIELD_FLAGS = 0,
  FIELD_MIN_ASPECT_NUM = 11,
  FIELD_MIN_ASPECT_DEN = 12,
  FIELD_MAX_ASPECT_NUM = 13,
  FIELD_MAX_ASPECT_DEN = 14,
  FIELD_BASE_WIDTH = 15,
  FIELD_BASE_HEIGHT = 16,
};

// Qt owns the connection; callers must not close it.
xcb_connection_t* Connection()
{
  if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    return nullptr;
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Blocks until the server answers. A window without the property gives true with all fields zero,
// and a shorter property leaves its missing fields zero; false means the request itself failed.
bool ReadHints(xcb_connection_t* conn, xcb_window_t window, u32 (&hints)[HINT_FIELDS])
{
  std::fill(std::begin(hints), std::end(hints), 0u);
  const xcb_get_property_cookie_t cookie =
    xcb_get_property(conn, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, HINT_FIELDS);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(conn, cookie, nullptr);
  if (!reply)
    return false;
  const int length = xcb_get_property_value_length(reply);
  if (reply->format == 32 && length > 0)
  {
    // The length is in bytes: a 60-byte property fills 15 of the 18 fields.
    const size_t count = std::min<size_t>(static_cast<size_t>(length) / 4, HINT_FIELDS);
    std::copy_n(static_cast<const u32*>(xcb_get_property_value(reply)), count, hints);
  }
  std::free(reply);
  return true;
}

} // namespace

bool RenderWindowX11::IsAvailable()
{
  return Connection() != nullptr;
}

void RenderWindowX11::SetAspectHint(QWidget* window, bool enabled, QSize base)
{
  xcb_connection_t* conn = Connection();
  if (!conn || !window || !window->isWindow())
    return;

  const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
  u32 hints[HINT_FIELDS];
  if (!ReadHints(conn, id, hints))
    return;

  if (enabled)
  {
    hints[FIELD_FLAGS] |= P_ASPECT | P_BASE_SIZE;
    // Equal minimum and maximum pin the ratio exactly. With a base of 0x70, a 1280x790 window
    // fits, since 1280 / (790 - 70) is 16:9.
    hints[FIELD_MIN_ASPECT_NUM] = hints[FIELD_MAX_ASPECT_NUM] = 16;
    hints[FIELD_MIN_ASPECT_DEN] = hints[FIELD_MAX_ASPECT_DEN] = 9;
    hints[FIELD_BASE_WIDTH] = static_cast<u32>(std::max(base.width(), 0));
    hints[FIELD_BASE_HEIGHT] = static_cast<u32>(std::max(base.height(), 0));
  }
  else
  {
    if (!(hints[FIELD_FLAGS] & P_ASPECT))
      return;
    hints[FIELD_FLAGS] &= ~P_ASPECT;
    hints[FIELD_MIN_ASPECT_NUM] = hints[FIELD_MAX_ASPECT_NUM] = 0;
    hints[FIELD_MIN_ASPECT_DEN] = hints[FIELD_MAX_ASPECT_DEN] = 0;
  }

  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                      HINT_FIELDS, hints);
  // xcb buffers requests; without the flush the new hint could wait there unsent.
  xcb_flush(conn);
}

RenderWindowX11::AspectHint RenderWindowX11::GetAspectHint(QWidget* window)
{
  AspectHint result;
  xcb_connection_t* conn = Connection();
  if (!conn || !window)
    return result;
  u32 hints[HINT_FIELDS];
  if (!ReadHints(conn, static_cast<xcb_window_t>(window->winId()), hints))
    return result;
  result.has_aspect = (hints[FIELD_FLAGS] & P_ASPECT) != 0;
  if (result.has_aspect)
  {
    result.min_num = static_cast<int>(hints[FIELD_MIN_ASPECT_NUM]);
    result.min_den = static_cast<int>(hints[FIELD_MIN_ASPECT_DEN]);
    result.max_num = static_cast<int>(hints[FIELD_MAX_ASPECT_NUM]);
    result.max_den = static_cast<int>(hints[FIELD_MAX_ASPECT_DEN]);
  }
  if (hints[FIELD_FLAGS] & P_BASE_SIZE)
  {
    result.base_width = static_cast<int>(hints[FIELD_BASE_WIDTH]);
    result.base_height = static_cast<int>(hints[FIELD_BASE_HEIGHT]);
  }
  return result;
}

bool RenderWindowX11::ConfinePointer(QWidget* widget)
{
  xcb_connection_t* conn = Connection();
  if (!conn || !widget)
    return false;

  const xcb_window_t id = static_cast<xcb_window_t>(widget->winId());
  constexpr u16 event_mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                   XCB_EVENT_MASK_LEAVE_WINDOW;
  // The second argument keeps pointer events going to the application's own windows as usual; the
  // second `id` is the window that confines the pointer. The server refuses the grab when, for
  // example, another client holds one.
  const xcb_grab_pointer_cookie_t cookie =
    xcb_grab_pointer(conn, 1, id, event_mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, id, XCB_NONE,
                     XCB_CURRENT_TIME);
  xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(conn, cookie, nullptr);
  const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  if (!grabbed)
    WARNING_LOG("Failed to confine the pointer to the display window.");
  return grabbed;
}

void RenderWindowX11::ReleasePointer()
{
  if (xcb_connection_t* conn = Connection())
  {
    xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
    xcb_flush(conn);
  }
}

AspectHintKeeper::AspectHintKeeper(QWidget* window, BaseSizeFunction base_size)
  : QObject(window), m_window(window), m_base_size(base_size)
{
  // The keeper is a child of the window, so it is deleted along with it and m_window stays valid.
  window->installEventFilter(this);
}

AspectHintKeeper::~AspectHintKeeper() = default;

void AspectHintKeeper::setEnabled(bool enabled)
{
  // Enabling writes each time because the base size may differ by now; disabling writes only on
  // the switch.
  const bool changed = (enabled != m_enabled);
  m_enabled = enabled;
  if (enabled || changed)
    apply();
  // Layouts settle after the change that led here (a status bar's size grip, a new display), so
  // the base size is written again once they did.
  if (enabled)
    QTimer::singleShot(0, this, &AspectHintKeeper::apply);
}

void AspectHintKeeper::apply()
{
  // winId() would force a native window into being too early. When the window is shown later, the
  // event filter writes the hint.
  if (!m_window->testAttribute(Qt::WA_WState_Created))
    return;
  RenderWindowX11::SetAspectHint(m_window, m_enabled, m_enabled ? m_base_size(m_window) : QSize());
}

// Only watches: returning false lets the event continue to the window. The delayed apply() reads
// m_enabled when it runs, so a switch-off in between still holds.
bool AspectHintKeeper::eventFilter(QObject* watched, QEvent* event)
{
  // Qt rewrote the hints before the event arrives; the layout settles the display's size after
  // it, so the hint is written once that happened.
  if (watched == m_window && m_enabled && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
    QTimer::singleShot(0, this, &AspectHintKeeper::apply);
  return false;
}
