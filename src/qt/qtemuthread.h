// The emulation thread: owns the machine, receives every request of the user interface as a
// queued slot call and answers through its signals.
#pragma once

#include "core/achievements/achievements.h"

#include "util/gpu_device.h"

#include "util/input_types.h"

#include "qt/qtthreadhandoff.h"

#include "common/types.h"

#include <QtCore/QList>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>

#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class DisplayWidget;
class QEventLoop;
class QTimer;
struct SystemBootParameters;

class EmuThread final : public QThread
{
  Q_OBJECT

public:
  // Background poll intervals while no machine runs, in milliseconds.
  static constexpr s32 POLL_INTERVAL_DEBUGGER_MS = 1;
  static constexpr s32 POLL_INTERVAL_FULLSCREEN_UI_MS = 8;
  static constexpr s32 POLL_INTERVAL_IDLE_MS = 100;
  static s32 GetBackgroundPollInterval(bool debugger_connected, bool fullscreen_ui_initialized);

  // Idle presentation pacing: the period of one display frame (60 Hz when the rate is unknown),
  // and the time of the next frame after `last`, re-synchronised to `now` after a stall of more
  // than two periods. All in nanoseconds.
  static double GetIdleFramePeriod(float refresh_rate);
  static u64 GetNextIdleFrameTime(u64 now, u64 last, u64 period);

  // Wheel movement of one direction from Qt's angle delta: 120 units are one step, clamped to [-1, 1].
  static float GetWheelMovement(int angle_delta);

  // The message of a failed state load or save: the arcade "not yet implemented" text as it is,
  // anything else through the translated format with %1 = the error text.
  static QString FormatSaveStateError(const QString& error_text, const char* format);

  // A VRAM picture of `height` rows of 1024 16-bit pixels: a PNG for ".png", the raw pixels for
  // ".bin", nothing for any other name. Written through a temporary file.
  static bool WriteVRAMDump(const QString& filename, const u16* vram, u32 height);

  // SPU RAM is 512 KiB.
  static constexpr u32 SPU_RAM_SIZE = 0x80000;
  // Writes a memory dump through a temporary file, so a failed write leaves an existing file as it was.
  static bool WriteMemoryDump(const QString& filename, const void* data, size_t size);

  // Creates g_emu_thread and returns once its event loop exists.
  static void start(bool batch_mode);
  // Shuts the machine down without a resume state and returns once the thread has ended,
  // keeping the UI responsive meanwhile.
  static void stop();

  bool isCurrentThread() const { return QThread::currentThread() == this; }
  // Runs `callback` on this thread and returns when it has run; another thread meanwhile processes
  // its events other than user input.
  void runOnEmuThreadAndWait(const std::function<void()>& callback);
  bool isFullscreenUIRequested() const { return m_fullscreen_ui_requested; }
  // Emulation thread, from the core's notification that the machine is gone.
  void onMachineDestroyed();

  // Before a modal question: a fullscreen display goes surfaceless and a running machine pauses.
  // The answer says what to undo afterwards.
  struct ModalSuspension
  {
    bool was_paused;
    bool left_fullscreen;
  };
  ModalSuspension suspendSystemForModal();
  void resumeSystemAfterModal(const ModalSuspension& suspension);
  bool isBatchMode() const { return m_batch_mode; }
  // A batch-mode boot failed: the program's exit code is 1 whatever ended the event loop first.
  bool hasBatchBootFailed() const { return m_batch_boot_failed.load(std::memory_order_acquire); }
  // "-fullscreen": the fullscreen interface starts fullscreen.
  void setFullscreenUIStartsFullscreen(bool enabled) { m_fullscreen_ui_starts_fullscreen = enabled; }

  // Quits the thread's event loop so that its run loop looks at the machine again.
  void wakeEventLoop();
  // Delivers the queued requests, from inside a long-running machine loop.
  void pumpEvents();
  // Restarts the background poll while no machine runs; stops it while one runs.
  void updateBackgroundPoll(bool machine_running);

  // The display flags that Host::AcquireRenderWindow hands to the main window.
  bool isFullscreen() const { return m_display_fullscreen; }
  bool isRenderingToMain() const { return m_display_in_main_window; }
  bool isSurfaceless() const { return m_display_surfaceless; }
  std::optional<WindowInfo> acquireRenderWindow(bool recreate_window);

  // Status-bar counters: the resolution scale and the renderer name they show.
  static u32 GetResolutionScaleForDisplay(u32 scaled_width, u32 scaled_height, u32 native_width, u32 native_height);
  static QString GetRenderAPIDisplayName(RenderAPI api, bool hardware_renderer);
  // Pushes the texts whose values changed since the last call; the arguments are what the
  // system core measured.
  void updatePerformanceCounters(RenderAPI api, bool hardware_renderer, u32 scaled_width, u32 scaled_height,
                                 u32 native_width, u32 native_height, float game_fps, float video_fps, float speed);

public Q_SLOTS:
  void bootSystem(std::shared_ptr<SystemBootParameters> params);
  void applySettings(bool display_osd_messages = false);
  void reloadGameSettings(bool display_osd_messages = false);
  void shutdownSystem(bool save_state = true);
  void resetSystem();
  void setSystemPaused(bool paused, bool wait_until_paused = false);
  void runOnEmuThread(const std::function<void()>& callback);
  // Resets the base settings layer to the defaults. Works on the calling UI thread.
  void setDefaultSettings(bool system = true, bool controller = true);
  void updateEmuFolders();
  void updateControllerSettings();
  void reloadInputSources();
  void reloadInputBindings();
  void reloadInputDevices();
  void closeInputSources();
  void enumerateInputDevices();
  void enumerateVibrationMotors();
  void startFullscreenUI();
  void stopFullscreenUI();
  void resumeSystemFromMostRecentState();
  void loadState(const QString& filename);
  void loadState(bool global, qint32 slot);
  // An arcade state refused for its NVRAM, with the NVRAM it was made with (the user's answer).
  void loadStateWithSavedNVRAM(const QString& filename);
  void saveState(const QString& filename, bool block_until_done = false);
  void saveState(bool global, qint32 slot, bool block_until_done = false);
  void saveNamedState(const QString& label);
  void undoLoadState();
  void setAudioOutputVolume(int volume, int fast_forward_volume);
  void setAudioOutputMuted(bool muted);
  void singleStepCPU();
  void dumpRAM(const QString& filename);
  void dumpVRAM(const QString& filename);
  void dumpSPURAM(const QString& filename);
  void saveScreenshot();
  void clearInputBindStateFromSource(InputBindingKey key);
  void reloadPostProcessingShaders();
  void updatePostProcessingSettings();
  void onDisplayWindowMouseWheelEvent(const QPoint& delta_angle);

  void toggleFullscreen();
  void setFullscreen(bool fullscreen, bool allow_render_to_main);
  void setSurfaceless(bool surfaceless);
  void requestDisplaySize(float scale);
  void redrawDisplayWindow();
  // UI thread: (re)connects the display widget's seven signals to this thread's slots.
  void connectDisplaySignals(DisplayWidget* widget);
  void updatePerformanceCounters();
  void resetPerformanceCounters();
  // After the core applied changed settings: the main window's own settings, the counters and the
  // render-to-main flag.
  void checkForSettingChanges();

Q_SIGNALS:
  void errorReported(const QString& title, const QString& message);
  bool messageConfirmed(const QString& title, const QString& message);
  void statusMessage(const QString& message);
  void debuggerMessageReported(const QString& message);
  void settingsResetToDefault(bool system, bool controller);
  void onInputDevicesEnumerated(const std::vector<std::pair<std::string, std::string>>& devices);
  void onVibrationMotorsEnumerated(const QList<InputBindingKey>& motors);
  void onInputDeviceConnected(const std::string& identifier, const std::string& device_name);
  void onInputDeviceDisconnected(const std::string& identifier);
  void systemStarting();
  void systemStarted();
  void systemDestroyed();
  void systemPaused();
  void systemResumed();
  std::optional<WindowInfo> onAcquireRenderWindowRequested(bool recreate_window, bool fullscreen, bool render_to_main,
                                                          bool surfaceless, bool use_main_window_pos);
  void onResizeRenderWindowRequested(int width, int height);
  void onReleaseRenderWindowRequested();
  void focusDisplayWidgetRequested();
  void runningGameChanged(const QString& filename, const QString& game_serial, const QString& game_title);
  void mouseModeRequested(bool relative, bool hide_cursor);
  void fullscreenUIStateChange(bool running);
  void mediaCaptureStarted();
  void mediaCaptureStopped();
  void gameListRefreshed();
  // The fullscreen interface asks the main window to open the artwork downloader.
  void onCoverDownloaderOpenRequested();
  void inputProfileLoaded();
  void achievementsLoginRequested(Achievements::LoginRequestReason reason);
  void achievementsRefreshed(quint32 id, const QString& game_info_string);
  void achievementsChallengeModeChanged(bool enabled);

protected:
  void run() override;

private Q_SLOTS:
  void stopInThread();
  void doBackgroundControllerPoll();
  void onDisplayWindowResized(int width, int height, float scale);
  void onDisplayWindowKeyEvent(int key, bool pressed);
  void onDisplayWindowTextEntered(const QString& text);
  void onDisplayWindowMouseButtonEvent(int button, bool pressed);
  void onDisplayWindowPointerResyncRequested(float x, float y);

private:
  EmuThread(QThread* owner_thread, bool batch_mode);

  // Re-invokes a slot on the emulation thread when called elsewhere; true when it did, or dropped it.
  template<typename... Args>
  bool reinvoke(Qt::ConnectionType type, void (EmuThread::*slot)(Args...), std::decay_t<Args>... args);
  // Once the thread has ended, the object lives on its owner's thread again: a request posted to it
  // would come back to its caller and post itself again for ever, so requests are dropped then.
  bool hasEnded() const { return thread() != this; }

  // The graphics device and the render window given back, when a device exists.
  void releaseDevice();
  void loadStateFromFile(const std::string& path);
  void saveStateToFile(const std::string& path);
  void applyOutputVolume();
  // The run loop's fullscreen-interface mode: one pass of events, poll and paced present.
  void runIdleFrame();
  // The system core's notifications to this thread and its fullscreen query, installed while the
  // thread runs.
  static void installCoreHandlers(bool install);
  // Main/RenderToSeparateWindow off and not in batch mode: the display goes into the main window.
  bool isRenderToMainConfigured() const;

  QThread* m_owner_thread;
  QSemaphore m_ready_semaphore{0};
  QEventLoop* m_wait_loop = nullptr;
  QTimer* m_idle_poll_timer = nullptr;
  bool m_batch_mode = false;
  std::atomic_bool m_batch_boot_failed{false};
  bool m_fullscreen_ui_starts_fullscreen = false;
  bool m_stop_requested = false;
  bool m_fullscreen_ui_requested = false;
  // A stop of the fullscreen interface came while a machine held the device: released after it.
  bool m_release_device_after_machine = false;
  bool m_display_in_main_window = false;
  bool m_display_fullscreen = false;
  bool m_display_exclusive = false;
  bool m_display_surfaceless = false;
  // Time stamp of the last idle frame of the fullscreen interface, in timer ticks.
  u64 m_idle_frame_time = 0;

  // The values the status-bar labels show; the reset values differ from anything a machine gives.
  float m_shown_video_fps = std::numeric_limits<float>::infinity();
  float m_shown_game_fps = std::numeric_limits<float>::infinity();
  float m_shown_speed = std::numeric_limits<float>::infinity();
  u32 m_shown_render_width = 0xFFFFFFFFu;
  u32 m_shown_render_height = 0xFFFFFFFFu;
  RenderAPI m_shown_render_api = RenderAPI::None;
  bool m_shown_hardware_renderer = false;
};

template<typename... Args>
bool EmuThread::reinvoke(Qt::ConnectionType type, void (EmuThread::*slot)(Args...), std::decay_t<Args>... args)
{
  if (isCurrentThread())
    return false;
  if (hasEnded())
    return true;
  QtThreadHandOff::PostCall(this, "runOnEmuThread", [this, slot, args...]() { (this->*slot)(args...); }, type);
  return true;
}

extern EmuThread* g_emu_thread;

namespace QtHost {
// Registers the types that cross between the UI and the emulation thread in queued calls.
void RegisterMetaTypes();
} // namespace QtHost
