// The emulation thread's requests: states, input, audio volume, display window and dumps.
#include "qt/qtemuthread.h"
#include "qt/mainwindow.h"
#include "qt/qtthreadhandoff.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/gpu/gpu.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/post_processing/post_processing.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/system.h"

#include "util/gpu_device.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <QtCore/QBuffer>

#include <algorithm>

// Carries out requests on the emulation thread and sends results back as signals or reported
// errors. Most methods first post themselves there through reinvoke, with a blocking connection
// where the caller has to wait for the end. Loads from a file or slot meet in loadStateFromFile
// and saves in saveStateToFile; these two do not switch threads, so their callers must have done
// it. Stopping the fullscreen interface and the end of a machine share
// m_release_device_after_machine, which keeps the GPU device alive while a machine still uses it.
LOG_CHANNEL(QtHost);

// The "not supported" message is a whole sentence and is passed on untouched. Other texts fill the
// %1 of the format: "disk full" becomes "Failed to load state: disk full". The format is looked up
// in the "EmuThread" context, so callers must mark it with that same context.
QString EmuThread::FormatSaveStateError(const QString& error_text, const char* format)
{
  if (error_text == QLatin1StringView(SAVE_STATES_NOT_SUPPORTED_MESSAGE))
    return error_text;
  return QCoreApplication::translate("EmuThread", format).arg(error_text);
}

void EmuThread::updateEmuFolders()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::updateEmuFolders))
    return;
  EmuFolders::Update();
}

void EmuThread::updateControllerSettings()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::updateControllerSettings))
    return;
  // Does nothing without a machine, whereas reloadInputBindings reloads in either case.
  if (System::IsValid())
    System::ReloadInputBindings();
}

void EmuThread::reloadInputSources()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::reloadInputSources))
    return;
  System::ReloadInputSources();
}

void EmuThread::reloadInputBindings()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::reloadInputBindings))
    return;
  System::ReloadInputBindings();
}

void EmuThread::reloadInputDevices()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::reloadInputDevices))
    return;
  InputManager::ReloadDevices();
  InputManager::UpdatePointerCount();
}

void EmuThread::closeInputSources()
{
  // The caller waits until the sources are closed. It must not be called from a thread that the
  // emulation thread is itself waiting for, or both would wait forever.
  if (reinvoke(Qt::BlockingQueuedConnection, &EmuThread::closeInputSources))
    return;
  InputManager::CloseSources();
}

void EmuThread::enumerateInputDevices()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::enumerateInputDevices))
    return;
  // The asking call has usually returned by now, so the list travels back as a signal.
  emit onInputDevicesEnumerated(InputManager::EnumerateDevices());
}

void EmuThread::enumerateVibrationMotors()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::enumerateVibrationMotors))
    return;
  const std::vector<InputBindingKey> motors = InputManager::EnumerateMotors();
  emit onVibrationMotorsEnumerated(QList<InputBindingKey>(motors.begin(), motors.end()));
}

void EmuThread::startFullscreenUI()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::startFullscreenUI))
    return;
  // With a machine present the request is ignored, which keeps the display fields and the device
  // as that machine has them.
  if (System::IsValid())
    return;

  // Has to come before the device is created, because g_settings.gpu_renderer picks the renderer
  // below.
  System::LoadSettings(false);
  {
    const auto lock = Host::GetSettingsLock();
    const SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
    // The start option wins over the stored StartFullscreen value; without a base layer the stored
    // value counts as false.
    m_display_fullscreen =
      m_fullscreen_ui_starts_fullscreen || (sif && sif->GetBoolValue("Main", "StartFullscreen", false));
  }
  m_display_in_main_window = isRenderToMainConfigured();
  m_display_surfaceless = false;
  m_fullscreen_ui_requested = true;
  // Cancels a release left pending by an earlier stop; otherwise the end of a machine would take
  // away the device this interface draws on.
  m_release_device_after_machine = false;

  // The device a boot would make for the configured renderer; a later boot keeps it.
  Error error;
  // The interface is initialized only once a device exists. A failure of either step goes to the
  // cleanup below.
  if (System::CreateGPUDeviceForRenderer(g_settings.gpu_renderer, &error) && FullscreenUI::Initialize())
  {
    emit fullscreenUIStateChange(true);
    updateBackgroundPoll(false);
    return;
  }

  // The attempt may have left no device but a render window: that goes back in any case.
  Host::ReportErrorAsync("Error", error.GetDescription());
  Host::ReleaseGPUDevice();
  QtThreadHandOff::ReleaseTo(g_main_window);
  emit onReleaseRenderWindowRequested();
  // Cleared so that a later stopFullscreenUI does not announce the end of an interface that never
  // came up.
  m_fullscreen_ui_requested = false;
}

void EmuThread::stopFullscreenUI()
{
  if (!isCurrentThread())
  {
    // The caller then handles its own events until the device is gone; a plain wait would hold up
    // the very release it waits for. User input is left out so that no click starts something new
    // meanwhile. The loop also ends when a machine exists, since the device then stays.
    QtThreadHandOff::Queue(this, &EmuThread::stopFullscreenUI);
    // The render window's release comes back through the UI's event loop.
    while (!MainWindow::s_machine_exists && g_gpu_device)
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    return;
  }

  // Returns at once when there is no device or the display is already windowed.
  setFullscreen(false, true);
  if (m_fullscreen_ui_requested)
  {
    m_fullscreen_ui_requested = false;
    emit fullscreenUIStateChange(false);
  }
  // A machine still draws on the device (a close that came while it was starting): the device goes
  // once the machine is gone.
  if (!System::IsShutdown())
  {
    // onMachineDestroyed finds this flag and calls releaseDevice.
    m_release_device_after_machine = true;
    return;
  }
  releaseDevice();
}

void EmuThread::releaseDevice()
{
  // Cleared before the check for a device, so the flag cannot stay set when the device has already
  // gone.
  m_release_device_after_machine = false;
  if (!g_gpu_device)
    return;
  // The device goes before the render window, because it draws on that window.
  Host::ReleaseGPUDevice();
  QtThreadHandOff::ReleaseTo(g_main_window);
  emit onReleaseRenderWindowRequested();
}

void EmuThread::onMachineDestroyed()
{
  // Empties the status bar first, so it does not keep the last machine's numbers.
  resetPerformanceCounters();
  if (m_release_device_after_machine)
    releaseDevice();
}

// Must run on the emulation thread. Without a machine the state becomes part of a boot request;
// with one it is loaded in place.
void EmuThread::loadStateFromFile(const std::string& path)
{
  if (!System::IsValid())
  {
    // The core boots the game the state names, then loads it.
    auto params = std::make_shared<SystemBootParameters>();
    params->save_state = path;
    bootSystem(std::move(params));
    return;
  }

  Error error;
  // The core may have told the user about the failure already; the second test keeps the same
  // error from being shown twice.
  if (!System::LoadState(path.c_str(), &error, true) && !System::WasLoadStateFailureReported())
  {
    emit errorReported(tr("Error"), FormatSaveStateError(QString::fromStdString(error.GetDescription()),
                                                         QT_TRANSLATE_NOOP("EmuThread", "Failed to load state: %1")));
  }
}

void EmuThread::saveStateToFile(const std::string& path)
{
  Error error;
  if (!System::SaveState(path, &error, g_settings.create_save_state_backups))
  {
    emit errorReported(tr("Error"), FormatSaveStateError(QString::fromStdString(error.GetDescription()),
                                                         QT_TRANSLATE_NOOP("EmuThread", "Failed to save state: %1")));
  }
}

namespace {
// The file of a slot: global, or the running game's; empty without a running game.
std::string GetSlotStatePath(bool global, s32 slot)
{
  if (global)
    return System::GetGlobalSaveStateFileName(slot);
  const std::string& serial = System::GetGameSerial();
  return serial.empty() ? std::string() : System::GetGameSaveStateFileName(serial, slot);
}
} // namespace

void EmuThread::resumeSystemFromMostRecentState()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::resumeSystemFromMostRecentState))
    return;
  if (System::IsValid())
    return;
  const std::string path = System::GetMostRecentResumeSaveStatePath();
  if (path.empty())
  {
    emit errorReported(tr("Error"), tr("No resume save state found."));
    return;
  }
  // No machine exists at this point, so this takes the branch that boots the state's game.
  loadStateFromFile(path);
}

void EmuThread::loadState(const QString& filename)
{
  // loadState has two overloads, so a plain member pointer would be ambiguous.
  if (reinvoke(Qt::QueuedConnection, qOverload<const QString&>(&EmuThread::loadState), filename))
    return;
  loadStateFromFile(filename.toStdString());
}

void EmuThread::loadStateWithSavedNVRAM(const QString& filename)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::loadStateWithSavedNVRAM, filename))
    return;
  Error error;
  // Has no boot branch like the one in loadStateFromFile: a refusal by the core ends as an error
  // message.
  if (!System::LoadStateWithSavedNVRAM(filename.toUtf8().constData(), &error) &&
      !System::WasLoadStateFailureReported())
  {
    emit errorReported(tr("Error"), FormatSaveStateError(QString::fromStdString(error.GetDescription()),
                                                         QT_TRANSLATE_NOOP("EmuThread", "Failed to load state: %1")));
  }
}

void EmuThread::loadState(bool global, qint32 slot)
{
  if (reinvoke(Qt::QueuedConnection, qOverload<bool, qint32>(&EmuThread::loadState), global, slot))
    return;
  // The path is worked out after the hop, so a per-game slot belongs to the game that runs when
  // the request is handled, not when it was made.
  const std::string path = GetSlotStatePath(global, slot);
  if (!path.empty())
    loadStateFromFile(path);
}

void EmuThread::saveState(const QString& filename, bool block_until_done)
{
  // Only a caller on another thread can be made to wait. On the emulation thread reinvoke returns
  // false and the save runs directly, whatever block_until_done says.
  if (reinvoke(block_until_done ? Qt::BlockingQueuedConnection : Qt::QueuedConnection,
               qOverload<const QString&, bool>(&EmuThread::saveState), filename, block_until_done))
  {
    return;
  }
  if (System::IsValid())
    saveStateToFile(filename.toStdString());
}

void EmuThread::saveState(bool global, qint32 slot, bool block_until_done)
{
  if (reinvoke(block_until_done ? Qt::BlockingQueuedConnection : Qt::QueuedConnection,
               qOverload<bool, qint32, bool>(&EmuThread::saveState), global, slot, block_until_done))
  {
    return;
  }
  // The core refuses by itself when no machine exists.
  const std::string path = GetSlotStatePath(global, slot);
  // A per-game slot without a running game has no path and is skipped quietly. A global slot needs
  // no game, so there the core's refusal reaches the user.
  if (!path.empty())
    saveStateToFile(path);
}

void EmuThread::saveNamedState(const QString& label)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::saveNamedState, label))
    return;
  // A busy board takes the save when it becomes ready.
  const std::string name = label.toStdString();
  // True means the save has been taken over by the queue; going on would save a second time.
  if (System::QueueArcadeSave({}, 0, name, false, true))
    return;
  Error error;
  if (!System::SaveNamedState(name, &error))
  {
    emit errorReported(tr("Error"), FormatSaveStateError(QString::fromStdString(error.GetDescription()),
                                                         QT_TRANSLATE_NOOP("EmuThread", "Failed to save state: %1")));
  }
}

void EmuThread::undoLoadState()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::undoLoadState))
    return;
  System::UndoLoadState();
}

void EmuThread::applyOutputVolume()
{
  // The callers store their values in g_settings even without a machine; only the push to the SPU
  // needs one.
  if (System::IsValid())
    SPU::ApplyOutputVolume();
}

void EmuThread::setAudioOutputVolume(int volume, int fast_forward_volume)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::setAudioOutputVolume, volume, fast_forward_volume))
    return;
  // Negative values are raised to 0 before the cast, because -5 as a u32 would become 4294967291.
  g_settings.audio_output_volume = static_cast<u32>(std::max(volume, 0));
  g_settings.audio_fast_forward_volume = static_cast<u32>(std::max(fast_forward_volume, 0));
  applyOutputVolume();
}

void EmuThread::setAudioOutputMuted(bool muted)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::setAudioOutputMuted, muted))
    return;
  // Muting leaves both volumes alone, so unmuting brings back the earlier level.
  g_settings.audio_output_muted = muted;
  applyOutputVolume();
}

void EmuThread::singleStepCPU()
{
  if (reinvoke(Qt::BlockingQueuedConnection, &EmuThread::singleStepCPU))
    return;
  if (!System::IsValid())
    return;
  // The step is requested before the dispatcher flag is updated, so that the update can take it
  // into account. If the update returns true while the machine runs, the current execution is
  // asked to end.
  CPU::RequestSingleStep();
  if (CPU::UpdateDebugDispatcherFlag() && System::IsRunning())
    System::RequestExecutionExit();
  // A paused machine executes nothing, so it is resumed to let the requested step happen.
  if (System::IsPaused())
    System::PauseSystem(false);
}

// The extension picks the format, whatever its letter case: "dump.BIN" writes the raw pixels and
// ".png" an image. Other names return false and write nothing.
bool EmuThread::WriteVRAMDump(const QString& filename, const u16* vram, u32 height)
{
  // The size in bytes, at two bytes a pixel: a width of 1024 and a height of 512 would give
  // 1048576.
  const size_t size = static_cast<size_t>(height) * VRAM_WIDTH * sizeof(u16);
  if (filename.endsWith(QStringLiteral(".bin"), Qt::CaseInsensitive))
    return WriteMemoryDump(filename, vram, size);
  if (!filename.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
    return false;

  // 15-bit colour, red in the low bits; bit 15 is the mask bit and is not shown.
  QImage image(static_cast<int>(VRAM_WIDTH), static_cast<int>(height), QImage::Format_RGB32);
  for (u32 y = 0; y < height; y++)
  {
    // Format_RGB32 stores each pixel as one 32-bit QRgb, which is what allows the cast.
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
    for (u32 x = 0; x < VRAM_WIDTH; x++)
    {
      const u16 pixel = vram[y * VRAM_WIDTH + x];
      // Widens 5 bits to 8 by repeating the top bits: 31 becomes 248 | 7 = 255, 16 becomes 128 | 4
      // = 132, and 0 stays 0. With the shift alone, full white would stop at 248.
      const auto expand = [](u32 c) { return static_cast<int>((c << 3) | (c >> 2)); };
      // For 0x801F the masks give red 31, green 0 and blue 0, so the pixel is pure red and bit 15
      // has no effect.
      line[x] = qRgb(expand(pixel & 31), expand((pixel >> 5) & 31), expand((pixel >> 10) & 31));
    }
  }
  // The PNG is built in memory first. A failed encoding therefore leaves no file behind, and both
  // formats are written to disk by the same function.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG"))
    return false;
  return WriteMemoryDump(filename, png.constData(), static_cast<size_t>(png.size()));
}

namespace {
// One dump: only while a machine exists; the outcome is shown on screen or reported.
void DumpMemory(const QString& filename, const char* success_format, const char* failure_format,
                const std::function<bool()>& write)
{
  const std::string name = filename.toStdString();
  // The order matters: write reads the machine's memory, so it is not called when there is no
  // machine. That case is reported with the same message as a failed write.
  if (System::IsValid() && write())
  {
    // The format is a parameter here, and fmt wants fmt::runtime for a format it cannot check at
    // compile time.
    ImGuiManager::ShowKeyedOSDMessage({}, fmt::format(fmt::runtime(success_format), name), 10.0f);
    return;
  }
  Host::ReportErrorAsync("Error", fmt::format(fmt::runtime(failure_format), name));
}
} // namespace

void EmuThread::dumpRAM(const QString& filename)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::dumpRAM, filename))
    return;
  // The lambda refers to filename, which is fine because DumpMemory calls it before returning.
  DumpMemory(filename, "RAM dumped to '{}'", "Failed to dump RAM to '{}'",
             [&filename]() { return WriteMemoryDump(filename, Bus::g_unprotected_ram_base, Bus::g_ram_size); });
}

void EmuThread::dumpSPURAM(const QString& filename)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::dumpSPURAM, filename))
    return;
  DumpMemory(filename, "SPU RAM dumped to '{}'", "Failed to dump SPU RAM to '{}'", [&filename]() {
    const std::span<const u8, SPU::RAM_SIZE> ram = SPU::GetRAM();
    return WriteMemoryDump(filename, ram.data(), ram.size());
  });
}

void EmuThread::dumpVRAM(const QString& filename)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::dumpVRAM, filename))
    return;
  // The row count comes from the current GPU layout, so the dump is as high as that layout's VRAM.
  DumpMemory(filename, "VRAM dumped to '{}'", "Failed to dump VRAM to '{}'",
             [&filename]() { return WriteVRAMDump(filename, g_vram, g_gpu_layout.vram_height); });
}

void EmuThread::saveScreenshot()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::saveScreenshot))
    return;
  // The system core names the file after the game and the time.
  System::SaveScreenshot(nullptr, g_settings.display_screenshot_mode, g_settings.display_screenshot_format,
                         g_settings.display_screenshot_quality, true);
}

void EmuThread::clearInputBindStateFromSource(InputBindingKey key)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::clearInputBindStateFromSource, key))
    return;
  InputManager::ReleaseDeviceBindings(key);
}

void EmuThread::reloadPostProcessingShaders()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::reloadPostProcessingShaders))
    return;
  if (System::IsValid())
    PostProcessing::ReloadShaders();
}

void EmuThread::updatePostProcessingSettings()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::updatePostProcessingSettings))
    return;
  if (System::IsValid())
    PostProcessing::UpdateSettings();
}

EmuThread::ModalSuspension EmuThread::suspendSystemForModal()
{
  // Records what this call finds and changes, so that resumeSystemAfterModal undoes just that.
  // Each suspension belongs with one resume.
  ModalSuspension result = {false, false};
  if (System::IsValid() && m_display_fullscreen)
  {
    // Only the surface is given up; m_display_fullscreen stays true, so the picture returns to
    // fullscreen afterwards.
    setSurfaceless(true);
    result.left_fullscreen = true;
  }
  if (System::IsPaused())
  {
    // A machine that was already paused is left alone here, and stays paused after the dialog too.
    result.was_paused = true;
    return result;
  }
  // On the emulation thread the pause takes effect directly. From another thread it is only
  // queued, so the machine may run on for a moment after this method returns.
  if (isCurrentThread())
    System::PauseSystem(true);
  else
    QMetaObject::invokeMethod(this, "setSystemPaused", Qt::QueuedConnection, Q_ARG(bool, true), Q_ARG(bool, false));
  return result;
}

void EmuThread::resumeSystemAfterModal(const ModalSuspension& suspension)
{
  // The display is restored before the machine resumes. From another thread both calls are queued
  // to the same object, and Qt delivers them in this order.
  if (suspension.left_fullscreen)
    setSurfaceless(false);
  if (suspension.was_paused)
    return;
  if (isCurrentThread())
    System::PauseSystem(false);
  else
    QMetaObject::invokeMethod(this, "setSystemPaused", Qt::QueuedConnection, Q_ARG(bool, false), Q_ARG(bool, false));
}
