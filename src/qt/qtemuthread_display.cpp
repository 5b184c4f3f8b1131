// The emulation thread's side of the render window and the display widget's input, and the
// status-bar performance counters.
#include "qt/displaywidget.h"
#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"
#include "qt/qtthreadhandoff.h"

#include "core/arcade/arcade_input.h"
#include "core/gpu/gpu.h"
#include "core/host.h"
#include "core/system.h"

#include "util/gpu_device.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/log.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>


// Moves window, input and status-bar work between the UI thread and the emulation thread. The
// display setters post themselves to the emulation thread when called from elsewhere, change the
// m_display fields there and then have Host update the window; acquireRenderWindow later reads the
// same fields to choose the kind of window. Signals of the display widget are forwarded to the
// input layers. The counters are compared with the values last shown, and a label is written only
// when its value changed.
LOG_CHANNEL(QtHost);

// Batch mode wins over the setting: with m_batch_mode set the answer is false even if no separate
// window is configured.
bool EmuThread::isRenderToMainConfigured() const
{
  return !Host::GetBoolSettingValue("Main", "RenderToSeparateWindow", false) && !m_batch_mode;
}

std::optional<WindowInfo> EmuThread::acquireRenderWindow(bool recreate_window)
{
  // Exclusive fullscreen is a Direct3D 11 feature; no device here offers it.
  m_display_exclusive = false;
  const bool fullscreen = m_display_fullscreen && !m_display_exclusive;
  // Fullscreen excludes the main window. With m_display_in_main_window and m_display_fullscreen
  // both true, fullscreen is true and render_to_main is false; the stored wish takes effect again
  // once fullscreen ends.
  const bool render_to_main = m_display_in_main_window && !fullscreen && !m_display_fullscreen;
  const bool use_main_window_pos = isRenderToMainConfigured();
  // The lambda refers to this method's locals, so it has to finish before the method returns; a
  // queued call would read a dead stack frame.
  return QtThreadHandOff::BlockingSignal(g_main_window, [&]() {
    return emit onAcquireRenderWindowRequested(recreate_window, fullscreen, render_to_main, m_display_surfaceless,
                                               use_main_window_pos);
  });
}

void EmuThread::toggleFullscreen()
{
  // From another thread, reinvoke posts this same method to the emulation thread and returns true,
  // so the caller leaves at once. The second run gets false and does the work.
  if (reinvoke(Qt::QueuedConnection, &EmuThread::toggleFullscreen))
    return;
  // The current state is read after the hop, so two quick toggles cancel out: false becomes true,
  // then false again.
  setFullscreen(!m_display_fullscreen, true);
}

void EmuThread::setFullscreen(bool fullscreen, bool allow_render_to_main)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::setFullscreen, fullscreen, allow_render_to_main))
    return;
  // Without a device the request is dropped and not remembered. An unchanged value returns early
  // to spare the window an update.
  if (!g_gpu_device || fullscreen == m_display_fullscreen)
    return;

  // Both fields are set before the update, since acquireRenderWindow takes its choices from them.
  // With allow_render_to_main false the picture stays out of the main window even if the setting
  // allows it.
  m_display_fullscreen = fullscreen;
  m_display_in_main_window = allow_render_to_main && isRenderToMainConfigured();
  Host::UpdateDisplayWindow();
}

void EmuThread::setSurfaceless(bool surfaceless)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::setSurfaceless, surfaceless))
    return;
  if (!g_gpu_device || surfaceless == m_display_surfaceless)
    return;

  m_display_surfaceless = surfaceless;
  Host::UpdateDisplayWindow();
}

void EmuThread::requestDisplaySize(float scale)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::requestDisplaySize, scale))
    return;
  if (System::IsValid())
    System::RequestDisplaySize(scale);
}

void EmuThread::redrawDisplayWindow()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::redrawDisplayWindow))
    return;
  if (!g_gpu_device || System::GetState() == System::State::Shutdown)
    return;
  // A paused machine shows its last frame again; a running one presents the next frame anyway.
  if (System::IsPaused())
    System::InvalidateDisplay();
  else if (g_gpu)
    g_gpu->RestoreDeviceContext();
}

void EmuThread::connectDisplaySignals(DisplayWidget* widget)
{
  // Qt delivers a signal once per connection, so a widget that is connected again would otherwise
  // report each key and click twice.
  widget->disconnect(this);
  // With Qt's default connection type a slot runs on the thread its receiver belongs to, and is
  // queued when the signal comes from another thread.
  connect(widget, &DisplayWidget::windowResizedEvent, this, &EmuThread::onDisplayWindowResized);
  connect(widget, &DisplayWidget::windowRestoredEvent, this, &EmuThread::redrawDisplayWindow);
  connect(widget, &DisplayWidget::windowKeyEvent, this, &EmuThread::onDisplayWindowKeyEvent);
  connect(widget, &DisplayWidget::windowTextEntered, this, &EmuThread::onDisplayWindowTextEntered);
  connect(widget, &DisplayWidget::windowMouseButtonEvent, this, &EmuThread::onDisplayWindowMouseButtonEvent);
  connect(widget, &DisplayWidget::windowMouseWheelEvent, this, &EmuThread::onDisplayWindowMouseWheelEvent);
  connect(widget, &DisplayWidget::windowPointerResyncRequested, this,
          &EmuThread::onDisplayWindowPointerResyncRequested);
}

void EmuThread::onDisplayWindowResized(int width, int height, float scale)
{
  Host::ResizeDisplayWindow(width, height, scale);
}

void EmuThread::onDisplayWindowKeyEvent(int key, bool pressed)
{
  InputManager::InvokeEvents(InputManager::MakeHostKeyboardKey(static_cast<u32>(key)), pressed ? 1.0f : 0.0f);
}

void EmuThread::onDisplayWindowTextEntered(const QString& text)
{
  // Typed text for the ImGui layer (sent only while it wants the keyboard).
  ImGuiManager::AddTextInput(text.toStdString());
}

void EmuThread::onDisplayWindowMouseButtonEvent(int button, bool pressed)
{
  // Buttons are reported for pointer 0, whichever mouse sent them.
  InputManager::InvokeEvents(InputManager::MakePointerButtonKey(0, static_cast<u32>(button)), pressed ? 1.0f : 0.0f);
}

// The light gun's raw device follows the host pointer again after the window moved or changed size.
void EmuThread::onDisplayWindowPointerResyncRequested(float x, float y)
{
  ArcadeInput::UpdatePointerPosition(x, y);
}

void EmuThread::checkForSettingChanges()
{
  // The settings are copied while the lambda is built, on the calling thread, so the window works
  // on a snapshot and not on values that may change under it.
  if (MainWindow* window = g_main_window)
    QtThreadHandOff::Queue(window, [window, settings = MainWindow::MachineSettings::FromCurrentSettings()]() {
      window->checkForSettingChanges(settings);
    });
  if (System::IsValid())
    updatePerformanceCounters();

  const bool render_to_main = isRenderToMainConfigured();
  if (render_to_main == m_display_in_main_window)
    return;
  // The field changes even without a device, so that a window acquired later already follows the
  // new setting.
  m_display_in_main_window = render_to_main;
  if (g_gpu_device)
    Host::UpdateDisplayWindow();
}

// --- Status-bar counters ----------------------------------------------------------------------

u32 EmuThread::GetResolutionScaleForDisplay(u32 scaled_width, u32 scaled_height, u32 native_width, u32 native_height)
{
  // Whole-number division: 1280 over 640 gives 2, and 1000 over 640 gives 1. The height decides
  // when the native width is 0 or the scaled width is below it; if that fails too the scale is 1.
  if (native_width != 0 && scaled_width >= native_width)
    return scaled_width / native_width;
  if (native_height != 0 && scaled_height >= native_height)
    return scaled_height / native_height;
  return 1;
}

QString EmuThread::GetRenderAPIDisplayName(RenderAPI api, bool hardware_renderer)
{
  if (!hardware_renderer)
    return QCoreApplication::translate("GPURenderer", "Software");
  // Indexed by the value of RenderAPI, so the order must match the enumerators. A value past the
  // end becomes "Unknown".
  static constexpr const char* names[] = {"None", "D3D11", "D3D12", "Vulkan", "OpenGL", "OpenGLES", "Metal"};
  const size_t index = static_cast<size_t>(api);
  return QString::fromLatin1((index < std::size(names)) ? names[index] : "Unknown");
}

namespace {
void SetLabelText(QLabel* label, const QString& text)
{
  // Widgets may be touched only on the UI thread, so the text is queued to the label; Qt keeps a
  // copy of it until the call runs.
  if (label)
    QMetaObject::invokeMethod(label, "setText", Qt::QueuedConnection, Q_ARG(const QString&, text));
}

bool Differs(float a, float b)
{
  // A comparison with a NaN counts as a change.
  return !(a == b);
}
} // namespace

void EmuThread::updatePerformanceCounters()
{
  // Without a device or GPU the values stay at None, false and 0, and a native size of 0 yields a
  // scale of 1.
  const RenderAPI api = g_gpu_device ? g_gpu_device->GetRenderAPI() : RenderAPI::None;
  bool hardware = false;
  u32 scaled_width = 0, scaled_height = 0, native_width = 0, native_height = 0;
  if (g_gpu)
  {
    hardware = g_gpu->IsHardwareRenderer();
    std::tie(scaled_width, scaled_height) = g_gpu->GetEffectiveDisplayResolution(true);
    std::tie(native_width, native_height) = g_gpu->GetEffectiveDisplayResolution(false);
  }
  const System::PacingInfo& pacing = System::GetPacingInfo();
  updatePerformanceCounters(api, hardware, scaled_width, scaled_height, native_width, native_height, pacing.fps,
                            pacing.vps, pacing.speed);
}

void EmuThread::updatePerformanceCounters(RenderAPI api, bool hardware_renderer, u32 scaled_width, u32 scaled_height,
                                          u32 native_width, u32 native_height, float game_fps, float video_fps,
                                          float speed)
{
  MainWindow* window = g_main_window;
  if (api != m_shown_render_api || hardware_renderer != m_shown_hardware_renderer)
  {
    SetLabelText(window ? window->rendererLabel() : nullptr, GetRenderAPIDisplayName(api, hardware_renderer));
    m_shown_render_api = api;
    m_shown_hardware_renderer = hardware_renderer;
  }

  if (scaled_width != m_shown_render_width || scaled_height != m_shown_render_height)
  {
    const u32 scale = GetResolutionScaleForDisplay(scaled_width, scaled_height, native_width, native_height);
    SetLabelText(window ? window->resolutionLabel() : nullptr, tr("Scale: %1x").arg(scale));
    m_shown_render_width = scaled_width;
    m_shown_render_height = scaled_height;
  }

  if (Differs(game_fps, m_shown_game_fps))
  {
    SetLabelText(window ? window->fpsLabel() : nullptr, tr("Game: %1 FPS").arg(game_fps, 0, 'f', 0));
    m_shown_game_fps = game_fps;
  }

  // Both numbers share one label, so a change in either rewrites it. A video_fps of 59.8 at speed
  // 100 reads "Video: 60 FPS (100%)".
  if (Differs(speed, m_shown_speed) || Differs(video_fps, m_shown_video_fps))
  {
    SetLabelText(window ? window->vpsLabel() : nullptr,
                 tr("Video: %1 FPS (%2%)").arg(video_fps, 0, 'f', 0).arg(speed, 0, 'f', 0));
    m_shown_speed = speed;
    m_shown_video_fps = video_fps;
  }
}

void EmuThread::resetPerformanceCounters()
{
  // No finite rate equals infinity, so the next update writes these labels whatever it measures.
  // The sizes below use the largest u32 for the same purpose.
  m_shown_video_fps = std::numeric_limits<float>::infinity();
  m_shown_game_fps = std::numeric_limits<float>::infinity();
  m_shown_speed = std::numeric_limits<float>::infinity();
  m_shown_render_width = 0xFFFFFFFFu;
  m_shown_render_height = 0xFFFFFFFFu;
  // An update with None and no hardware renderer matches this pair and leaves the renderer label
  // empty.
  m_shown_render_api = RenderAPI::None;
  m_shown_hardware_renderer = false;

  if (MainWindow* window = g_main_window)
  {
    SetLabelText(window->rendererLabel(), QString());
    SetLabelText(window->resolutionLabel(), QString());
    SetLabelText(window->fpsLabel(), QString());
    SetLabelText(window->vpsLabel(), QString());
  }
}
