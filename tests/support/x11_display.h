// The X display the window tests and benchmarks draw on (the run's Xvfb): one connection for the whole run,
// since the Vulkan driver keeps what it learnt of a connection, and the server may take a moment to accept the
// first. Null without a display. Users link Xlib.
#pragma once

#include "common/types.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>

namespace TestSupport {

inline Display* GetX11Display()
{
  static Display* const display = []() {
    Display* d = nullptr;
    for (u32 attempt = 0; attempt < 50 && !d && std::getenv("DISPLAY"); attempt++)
    {
      d = XOpenDisplay(nullptr);
      if (!d)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return d;
  }();
  return display;
}

} // namespace TestSupport
