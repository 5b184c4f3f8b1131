// What a window manager sends when the user closes a top-level window: WM_DELETE_WINDOW over the test's
// own connection to the X server.
#pragma once

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

inline xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
  const xcb_intern_atom_cookie_t cookie =
    xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// False without an X11 connection.
inline bool SendDeleteWindow(WId window)
{
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11)
    return false;
  xcb_connection_t* connection = x11->connection();
  xcb_client_message_event_t event = {};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window);
  event.type = InternAtom(connection, "WM_PROTOCOLS");
  event.data.data32[0] = InternAtom(connection, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
  return true;
}
