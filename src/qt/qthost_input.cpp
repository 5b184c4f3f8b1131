/*
 * Connects the input manager and the hotkeys to the desktop side through two tables of callbacks,
 * both filled by InstallInputHooks. Callbacks that need the emulation thread or the window read
 * the global pointer on each call and do nothing while it is null. Device arrival and loss go out
 * as signals and, depending on the state of the machine, as on-screen messages. A pause caused by
 * a lost device is queued rather than done in place.
 */
#include "qt/qthost_input.h"
#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"
#include "qt/qtthreadhandoff.h"

#include "core/hotkeys.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/input_manager.h"

#include <QtCore/QCoreApplication>

#include <fmt/format.h>

namespace {
// The gamepad glyph of the interface's icon font.
constexpr const char* ICON_GAMEPAD = "\xef\x84\x9b";

// The translated format is known only at run time, hence fmt::runtime. For the identifier "pad0",
// "Controller {} connected." becomes "Controller pad0 connected."; a translation has to keep its
// braces well formed, because they are parsed here.
std::string TranslateFormat(const char* text, std::string_view identifier)
{
  return fmt::format(fmt::runtime(QCoreApplication::translate("QtHost", text).toStdString()), identifier);
}

bool ShowsDeviceMessages()
{
  return System::IsValid() || (g_emu_thread && g_emu_thread->isFullscreenUIRequested());
}

// The main window's requests run on its own thread, after the hotkey's input processing.
void PostToMainWindow(std::function<void(MainWindow*)> request)
{
  if (MainWindow* window = g_main_window)
  {
    // The window may be gone by the time the queued call runs, so the pointer is read again there,
    // and the request gets that later value.
    QtThreadHandOff::PostCall(window, "runOnUIThread", [request = std::move(request)]() {
      if (g_main_window)
        request(g_main_window);
    });
  }
}

// The hotkey rows that act on the window and the emulation thread's queue.
void InstallHotkeyEntries()
{
  // Starting from the current table keeps the entries that are not assigned here.
  Hotkeys::Facade facade = Hotkeys::GetFacade();
  facade.run_on_emu_thread = [](std::function<void()> function) {
    // Queued also from the emulation thread itself, where the rows run: the work comes after the
    // current input event.
    if (g_emu_thread)
      QtThreadHandOff::PostCall(g_emu_thread, "runOnEmuThread", std::move(function));
  };
  facade.set_fullscreen = [](bool fullscreen, bool allow_render_to_main) {
    if (g_emu_thread)
      g_emu_thread->setFullscreen(fullscreen, allow_render_to_main);
  };
  facade.request_shutdown = [](bool allow_confirm, bool allow_save_to_state, bool save_state) {
    PostToMainWindow([allow_confirm, allow_save_to_state, save_state](MainWindow* window) {
      window->requestShutdown(allow_confirm, allow_save_to_state, save_state);
    });
  };
  facade.request_exit = [](bool allow_confirm) {
    PostToMainWindow([allow_confirm](MainWindow* window) { window->requestExit(allow_confirm); });
  };
  Hotkeys::InstallFacade(facade);
}
} // namespace

void QtHost::InstallInputHooks()
{
  InputManager::Hooks hooks = InputManager::GetHooks();
  hooks.convert_key_string_to_code = &Host::ConvertKeyStringToKeyCode;
  hooks.convert_key_code_to_string = &Host::ConvertKeyCodeToString;
  hooks.convert_key_code_to_icon = &Host::ConvertKeyCodeToIcon;
  hooks.on_device_connected = &OnInputDeviceConnected;
  hooks.on_device_disconnected = &OnInputDeviceDisconnected;
  hooks.mouse_mode_requested = [](bool relative, bool hide_cursor) {
    if (g_emu_thread)
      emit g_emu_thread->mouseModeRequested(relative, hide_cursor);
  };
  InputManager::InstallHooks(hooks);
  InstallHotkeyEntries();
}

void QtHost::OnInputDeviceConnected(std::string_view identifier, std::string_view device_name)
{
  // Owned strings replace the views, since a receiver on another thread may run after the caller's
  // text is gone.
  if (g_emu_thread)
    emit g_emu_thread->onInputDeviceConnected(std::string(identifier), std::string(device_name));
  if (ShowsDeviceMessages())
  {
    ImGuiManager::ShowIconOSDMessage(fmt::format("controller_connected_{}", identifier), ICON_GAMEPAD,
                                     TranslateFormat(QT_TRANSLATE_NOOP("QtHost", "Controller {} connected."), identifier),
                                     5.0f);
  }
}

void QtHost::OnInputDeviceDisconnected(InputBindingKey key, std::string_view identifier)
{
  if (g_emu_thread)
    emit g_emu_thread->onInputDeviceDisconnected(std::string(identifier));

  // The key is the same as on arrival, so the messages of one device share it: "pad0" gives
  // "controller_connected_pad0".
  const std::string osd_key = fmt::format("controller_connected_{}", identifier);
  // All three conditions must hold; losing a device that nothing is bound to does not pause the
  // machine.
  if (System::IsRunning() && g_settings.pause_on_controller_disconnection &&
      InputManager::HasAnyBindingsForDevice(key))
  {
    const std::string message =
      TranslateFormat(QT_TRANSLATE_NOOP("QtHost", "System paused because controller {} was disconnected."), identifier);
    if (g_emu_thread)
    {
      // Queued: the pause happens after the input source has finished with the device.
      const std::function<void()> pause = [message = QString::fromStdString(message)]() {
        System::PauseSystem(true);
        emit g_emu_thread->statusMessage(message);
      };
      // The slot is looked up by name at run time, so Q_ARG must spell the argument type as the
      // slot declares it.
      QMetaObject::invokeMethod(g_emu_thread, "runOnEmuThread", Qt::QueuedConnection,
                                Q_ARG(std::function<void()>, pause));
    }
    // Shown at once, without waiting for the queued pause. The return keeps the shorter message
    // below from following under the same key.
    ImGuiManager::ShowIconOSDMessage(osd_key, ICON_GAMEPAD, message, 10.0f);
    return;
  }

  if (ShowsDeviceMessages())
  {
    ImGuiManager::ShowIconOSDMessage(
      osd_key, ICON_GAMEPAD, TranslateFormat(QT_TRANSLATE_NOOP("QtHost", "Controller {} disconnected."), identifier),
      5.0f);
  }
}
