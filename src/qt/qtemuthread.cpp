/*
 * Runs the emulated machine on a thread of its own and moves requests from other threads onto it.
 * start() creates the object and waits until its wait loop exists; run() then executes the
 * machine, draws idle frames or sleeps in that loop until stopInThread() sets the stop flag. Slots
 * such as bootSystem and applySettings first re-post themselves when called elsewhere, so their
 * bodies reach the core from this thread alone. At the end run() undoes its setup in reverse order
 * and moves the object back to its owner thread, after which further requests are dropped.
 */
#include "qt/qtemuthread.h"
#include "qt/mainwindow.h"
#include "qt/qthost_config.h"
#include "qt/qthost_input.h"
#include "qt/qthost_services.h"
#include "qt/qtthreadhandoff.h"

#include "core/bus.h"
#include "core/cpu/gdb_server.h"
#include "core/imgui_manager.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/system.h"

#include "util/gpu_device.h"
#include "common/timer.h"

#include "util/input_manager.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

#include <QtCore/QPoint>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

LOG_CHANNEL(QtHost);

Q_DECLARE_METATYPE(std::function<void()>);
Q_DECLARE_METATYPE(Achievements::LoginRequestReason);
Q_DECLARE_METATYPE(std::shared_ptr<SystemBootParameters>);

EmuThread* g_emu_thread = nullptr;

// Queued calls copy their arguments through Qt's meta-type system, so this has to run before the
// first queued signal or slot that carries one of these types. Otherwise Qt refuses to queue the
// call.
void QtHost::RegisterMetaTypes()
{
  qRegisterMetaType<std::function<void()>>("std::function<void()>");
  qRegisterMetaType<Achievements::LoginRequestReason>("Achievements::LoginRequestReason");
  qRegisterMetaType<std::optional<bool>>();
  qRegisterMetaType<std::shared_ptr<SystemBootParameters>>("std::shared_ptr<SystemBootParameters>");
  qRegisterMetaType<std::string>("std::string");
  qRegisterMetaType<std::vector<std::pair<std::string, std::string>>>(
    "std::vector<std::pair<std::string, std::string>>");
}

EmuThread::EmuThread(QThread* owner_thread, bool batch_mode) : m_owner_thread(owner_thread), m_batch_mode(batch_mode)
{
}

// A connected debugger wins over the fullscreen interface: with both present the interval is 1 ms,
// not 8. With neither it is 100 ms.
s32 EmuThread::GetBackgroundPollInterval(bool debugger_connected, bool fullscreen_ui_initialized)
{
  if (debugger_connected)
    return POLL_INTERVAL_DEBUGGER_MS;
  return fullscreen_ui_initialized ? POLL_INTERVAL_FULLSCREEN_UI_MS : POLL_INTERVAL_IDLE_MS;
}

// A rate of 50 Hz gives 20,000,000 ns. Zero or a negative rate counts as unknown, which also keeps
// the division away from zero.
double EmuThread::GetIdleFramePeriod(float refresh_rate)
{
  return (refresh_rate > 0.0f) ? (1e9 / static_cast<double>(refresh_rate)) : 16666666.666666666;
}

u64 EmuThread::GetNextIdleFrameTime(u64 now, u64 last, u64 period)
{
  // The larger value comes first because the numbers are unsigned and would wrap. With a period of
  // 16, last 95 and now 100, the distance 5 gives 111, which keeps the rhythm. With now 200 the
  // distance 105 exceeds 32, so the pace restarts at 216.
  const u64 distance = (now > last) ? (now - last) : (last - now);
  return (distance > period * 2) ? (now + period) : (last + period);
}

// Half a step, 60 units, gives 0.5. A fast turn of 240 units gives 1.0, so movement beyond one
// step per event is dropped.
float EmuThread::GetWheelMovement(int angle_delta)
{
  return std::clamp(static_cast<float>(angle_delta) / 120.0f, -1.0f, 1.0f);
}

bool EmuThread::WriteMemoryDump(const QString& filename, const void* data, size_t size)
{
  Error error;
  if (FileSystem::WriteAtomicFile(filename.toStdString(), data, size, &error))
    return true;
  ERROR_LOG("{}", error.GetDescription());
  return false;
}

void EmuThread::start(bool batch_mode)
{
  AssertMsg(!g_emu_thread, "Emu thread does not exist");
  // The global is set before the thread starts because the handlers that run() installs go through
  // it. It is not cleared by stop(), so the assertion above allows one start per process.
  g_emu_thread = new EmuThread(QThread::currentThread(), batch_mode);
  g_emu_thread->setObjectName(QStringLiteral("CPU Thread"));
  g_emu_thread->QThread::start(QThread::InheritPriority);
  // Blocks until run() has made the wait loop.
  g_emu_thread->m_ready_semaphore.acquire();
  // Qt lets an object be moved only from the thread it lives on, so the creating thread does this.
  // From here on, queued calls to the object are delivered on the emulation thread.
  g_emu_thread->moveToThread(g_emu_thread);
}

void EmuThread::stop()
{
  AssertMsg(g_emu_thread, "Emu thread exists");
  AssertMsg(!g_emu_thread->isCurrentThread(), "Not called on the emu thread");
  QtThreadHandOff::PostCall(g_emu_thread, "runOnEmuThread", []() { g_emu_thread->stopInThread(); });
  // Waiting by polling keeps the UI thread answering what the emulation thread still asks of it
  // while shutting down. User input is held back so that no new action starts meanwhile.
  while (g_emu_thread->isRunning())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
  g_emu_thread->wait();
  // Pairs with the Release at the end of run().
  QtThreadHandOff::Acquire(g_emu_thread);
}

void EmuThread::stopInThread()
{
  stopFullscreenUI();
  // The flag has to be set before the loop is quit: run() checks it as soon as exec() returns and
  // would otherwise go back to sleep.
  m_stop_requested = true;
  // A running machine keeps its execute loop going until its state changes: it ends here (the
  // loop's own shutdown step is never reached otherwise), without a resume state.
  if (System::IsRunning())
    System::ShutdownSystem(false);
  m_wait_loop->quit();
}

void EmuThread::wakeEventLoop()
{
  // There is no loop before run() creates it or after run() deletes it, and a wake-up is then
  // ignored.
  if (!m_wait_loop)
    return;
  // On its own thread the loop is quit directly. From another thread the quit is queued to the
  // loop, so it takes effect in turn with the requests posted there.
  if (isCurrentThread())
    m_wait_loop->quit();
  else
    QtThreadHandOff::Queue(m_wait_loop, &QEventLoop::quit);
}

void EmuThread::pumpEvents()
{
  if (m_wait_loop)
    m_wait_loop->processEvents(QEventLoop::AllEvents);
}

// Call this again whenever a client connects, the fullscreen interface comes or goes, or a machine
// starts or stops, since the interval is worked out only here. Without a timer, before setup or
// after teardown, it does nothing.
void EmuThread::updateBackgroundPoll(bool machine_running)
{
  if (!m_idle_poll_timer)
    return;
  if (machine_running)
  {
    m_idle_poll_timer->stop();
    return;
  }
  m_idle_poll_timer->start(GetBackgroundPollInterval(GDBServer::HasAnyClients(), FullscreenUI::IsInitialized()));
}

void EmuThread::run()
{
  m_wait_loop = new QEventLoop();
  m_ready_semaphore.release();

  {
    Error error;
    if (!System::CPUThreadInitialize(&error))
    {
      // The object goes back to its owner first, so requests arriving from now on are dropped
      // instead of waiting on a thread that is ending.
      moveToThread(m_owner_thread);
      const QString message = QString::fromStdString(error.GetDescription());
      // With the application object as context the message box opens on the UI thread, where
      // widgets must live. The text was copied to a QString because `error` is gone by then. After
      // the box closes the process ends with code 1, without running static destructors.
      QTimer::singleShot(0, QCoreApplication::instance(), [message]() {
        QWidget* parent = (g_main_window && g_main_window->isVisible()) ? g_main_window : nullptr;
        QMessageBox::critical(parent, QStringLiteral("Fatal Startup Error"), message);
        std::quick_exit(1);
      });
      return;
    }
  }

  QtHost::InstallInputHooks();
  installCoreHandlers(true);
  // The sources live on this thread: they are made once the core has its settings.
  System::ReloadInputSources();

  m_idle_poll_timer = new QTimer(this);
  m_idle_poll_timer->setSingleShot(false);
  m_idle_poll_timer->setTimerType(Qt::CoarseTimer);
  connect(m_idle_poll_timer, &QTimer::timeout, this, &EmuThread::doBackgroundControllerPoll);
  updateBackgroundPoll(false);

  // Each pass looks at the state afresh: a running machine comes first, then drawing, then sleep.
  // Whatever changes one of these conditions during the sleep has to quit the wait loop, or the
  // change goes unnoticed.
  while (!m_stop_requested)
  {
    if (System::IsRunning())
    {
      System::Execute();
      continue;
    }

    // The fullscreen interface's windows, and messages, notifications and toasts over a paused picture,
    // are drawn until they are gone.
    if ((FullscreenUI::IsInitialized() && FullscreenUI::HasActiveWindow()) ||
        (g_gpu_device && ImGuiManager::HasLiveOverlays()))
    {
      runIdleFrame();
      continue;
    }

    // Nothing to run or draw: sleep until a request arrives or the core wakes the loop.
    m_wait_loop->exec();
  }

  // stopInThread() ends only a running machine. One that is valid but not running, such as a
  // paused one, is shut down here.
  if (System::IsValid())
    System::ShutdownSystem(false);

  // A Qt timer has to be stopped on its own thread, so it is deleted before the object moves away.
  // The cleared pointer turns later calls of updateBackgroundPoll() into no-ops.
  delete m_idle_poll_timer;
  m_idle_poll_timer = nullptr;

  InputManager::CloseSources();
  installCoreHandlers(false);
  System::CPUThreadShutdown();

  delete m_wait_loop;
  m_wait_loop = nullptr;
  // This has to happen here, on the thread the object still belongs to. From this point hasEnded()
  // is true, so reinvoke() and runOnEmuThread() drop what they are given.
  moveToThread(m_owner_thread);
  // Everything the thread did is the waiting thread's once stop() returns.
  QtThreadHandOff::Release(this);
}

// With `install` false, empty handlers replace the real ones, so the core no longer calls into an
// object whose thread is finishing. The handlers capture nothing and reach the thread through
// g_emu_thread.
void EmuThread::installCoreHandlers(bool install)
{
  using Host::FrontEndNotification;
  Host::SetFrontEndNotificationHandler(FrontEndNotification::SettingsChanged, install ? []() {
    g_emu_thread->checkForSettingChanges();
  } : Host::FrontEndNotificationHandler());
  Host::SetFrontEndNotificationHandler(FrontEndNotification::PerformanceCountersUpdated, install ? []() {
    g_emu_thread->updatePerformanceCounters();
  } : Host::FrontEndNotificationHandler());
  Host::SetFullscreenQuery(install ? []() { return g_emu_thread->isFullscreen(); } : Host::FullscreenQuery());
  // The plus turns the lambda into a plain function pointer, which gives both branches of the
  // conditional a common type with nullptr.
  ImGuiManager::SetOverlayPostedHandler(install ? +[]() { g_emu_thread->wakeEventLoop(); } : nullptr);
}

void EmuThread::doBackgroundControllerPoll()
{
  InputManager::PollSources();
  System::RunDiscordCallbacks();
  Achievements::IdleUpdate();
}

void EmuThread::runIdleFrame()
{
  // Requests are handled before drawing and may release the graphics device, which is why the
  // device is checked only afterwards.
  m_wait_loop->processEvents(QEventLoop::AllEvents);
  doBackgroundControllerPoll();
  if (!g_gpu_device)
    return;

  // The fullscreen interface and the overlays, drawn as a frame of a machine would be.
  System::PresentDisplay(false, false);
  // In FIFO mode presenting already waits for the display, so a sleep on top would slow the pace.
  if (g_gpu_device->GetVSyncMode() == GPUVSyncMode::FIFO)
    return;

  // Paced to the display; after a stall of more than two frames the pace restarts from now.
  const u64 period = static_cast<u64>(
    Timer::ConvertNanosecondsToValue(GetIdleFramePeriod(g_gpu_device->GetWindowInfo().surface_refresh_rate)));
  // The stored time starts at 0, so the first frame counts as a stall and is scheduled one period
  // from now.
  m_idle_frame_time = GetNextIdleFrameTime(Timer::GetCurrentValue(), m_idle_frame_time, period);
  Timer::SleepUntil(m_idle_frame_time, false);
}

void EmuThread::bootSystem(std::shared_ptr<SystemBootParameters> params)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::bootSystem, params))
    return;

  // A second boot request during a start, a run or a pause is dropped without a message; the
  // current machine has to be shut down first.
  const System::State state = System::GetState();
  if (state == System::State::Starting || state == System::State::Running || state == System::State::Paused)
    return;

  // The display flags are settled before the boot, because the render window is requested with
  // them. An override in the parameters beats the setting.
  m_display_fullscreen = params->override_fullscreen.value_or(Host::GetBoolSettingValue("Main", "StartFullscreen", false));
  m_display_in_main_window = isRenderToMainConfigured();
  m_display_surfaceless = false;

  Error error;
  // The parameters are moved out of the shared object, so a caller that kept its pointer must not
  // read or reuse them afterwards.
  SystemBootParameters boot_params = std::move(*params);
  params.reset();
  if (System::BootSystem(std::move(boot_params), &error))
  {
    // This slot usually runs inside the wait loop's exec(). Quitting the loop lets run() see the
    // running machine and start executing it.
    wakeEventLoop();
    return;
  }
  // A start given up on request (the program is ending) is no failure to report.
  if (!error.IsValid() && System::IsStartupCancelled())
  {
    INFO_LOG("The start was cancelled.");
    return;
  }

  const QString error_text = QString::fromStdString(error.GetDescription());
  const QString message = (error.GetDescription() == SAVE_STATES_NOT_SUPPORTED_MESSAGE) ?
                            error_text :
                            tr("Failed to boot system: %1").arg(error_text);
  // A refused boot is logged as a refused state load is, whoever is told.
  ERROR_LOG("{}", message.toStdString());
  if (m_batch_mode)
  {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    // The flag is set before the exit is queued, so the failure is recorded even if something else
    // ends the application's event loop first.
    m_batch_boot_failed.store(true, std::memory_order_release);
    QtThreadHandOff::Queue(QCoreApplication::instance(), []() { QCoreApplication::exit(1); });
  }
  else
  {
    emit errorReported(tr("Error"), message);
  }
}

void EmuThread::applySettings(bool display_osd_messages)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::applySettings, display_osd_messages))
    return;
  System::ApplySettings(display_osd_messages);
}

void EmuThread::reloadGameSettings(bool display_osd_messages)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::reloadGameSettings, display_osd_messages))
    return;
  // The settings are applied only when the game's layer was updated, so a call without a machine
  // or a change costs nothing more.
  if (System::IsValid() && System::UpdateGameSettingsLayer())
    System::ApplySettings(display_osd_messages);
}

void EmuThread::shutdownSystem(bool save_state)
{
  // The thread check is written out here because a boot occupies the emulation thread: a queued
  // shutdown alone would wait until it finished. The cancel request is therefore made directly
  // from the calling thread.
  if (!isCurrentThread())
  {
    // A boot in progress stops at its next check instead of completing first.
    if (System::GetState() == System::State::Starting)
      System::CancelPendingStartup();
    reinvoke(Qt::QueuedConnection, &EmuThread::shutdownSystem, save_state);
    return;
  }
  if (System::IsValid())
    System::ShutdownSystem(save_state);
}

void EmuThread::resetSystem()
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::resetSystem))
    return;
  if (System::IsValid())
    System::ResetSystem();
}

void EmuThread::setSystemPaused(bool paused, bool wait_until_paused)
{
  // With `wait_until_paused` the caller blocks until the slot has run, so it can rely on the pause
  // having been requested from the core.
  if (reinvoke(wait_until_paused ? Qt::BlockingQueuedConnection : Qt::QueuedConnection, &EmuThread::setSystemPaused,
               paused, wait_until_paused))
  {
    return;
  }
  if (System::IsValid())
    System::PauseSystem(paused);
}

void EmuThread::runOnEmuThread(const std::function<void()>& callback)
{
  // Calls that reinvoke() and stop() post carry this slot's name as text, so a rename has to
  // include those places.
  if (!isCurrentThread())
  {
    if (!hasEnded())
      QtThreadHandOff::PostCall(this, "runOnEmuThread", callback);
    return;
  }
  callback();
}

void EmuThread::runOnEmuThreadAndWait(const std::function<void()>& callback)
{
  if (isCurrentThread())
  {
    callback();
    return;
  }

  // The flag is shared with the posted call, so it still exists if that call runs after this
  // function stopped waiting. The release store and acquire load make everything the callback
  // wrote visible to the caller once the flag reads true.
  const std::shared_ptr<std::atomic_bool> done = std::make_shared<std::atomic_bool>(false);
  runOnEmuThread([callback, done]() {
    callback();
    done->store(true, std::memory_order_release);
  });
  // A call dropped because the thread ended is not waited for.
  while (!done->load(std::memory_order_acquire) && !hasEnded())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
}

void EmuThread::onDisplayWindowMouseWheelEvent(const QPoint& delta_angle)
{
  if (reinvoke(Qt::QueuedConnection, &EmuThread::onDisplayWindowMouseWheelEvent, delta_angle))
    return;
  const float dx = GetWheelMovement(delta_angle.x());
  const float dy = GetWheelMovement(delta_angle.y());
  // An axis that did not move is skipped, so a purely vertical turn adds nothing to the horizontal
  // axis.
  if (dx != 0.0f)
    InputManager::AccumulatePointerDelta(0, InputPointerAxis::WheelX, dx);
  if (dy != 0.0f)
    InputManager::AccumulatePointerDelta(0, InputPointerAxis::WheelY, dy);
}

void EmuThread::setDefaultSettings(bool system, bool controller)
{
  // The whole reset happens under the settings lock: no thread sees a half-reset layer. The lock
  // is released before anyone hears of it: the new settings window reads the layer as it is built.
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
    if (!sif)
      return;
    QtHost::SetDefaultSettings(*sif, system, controller);
  }
  // Saving and applying happen after the lock is released and only when a base layer existed. The
  // signal follows for a system reset; a controller-only reset is applied without it.
  QtHost::QueueSettingsSave();
  applySettings(false);
  if (system)
    emit settingsResetToDefault(true, controller);
}
