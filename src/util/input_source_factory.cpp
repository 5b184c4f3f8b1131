/*
 * Turns an input source kind into a newly created device source owned by the caller, without
 * calling Initialize on it; kinds with no case here, such as Keyboard, Pointer and Sensor, give a
 * null pointer.
 */
#include "util/input_manager.h"
#include "util/input_source.h"
#include "util/dinput_source.h"
#include "util/raw_input_source.h"
#include "util/sdl_input_source.h"
#include "util/xinput_source.h"

std::unique_ptr<InputSource> InputManager::CreateDefaultSource(InputSourceKind kind)
{
  switch (kind)
  {
    case InputSourceKind::SDL:
      return std::make_unique<SDLInputSource>();
    case InputSourceKind::DInput:
      return std::make_unique<DInputSource>();
    case InputSourceKind::XInput:
      return std::make_unique<XInputSource>();
    case InputSourceKind::RawInput:
      return std::make_unique<Win32RawInputSource>();
    default:
      return {};
  }
}
