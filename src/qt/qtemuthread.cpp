#include "qt/qtemuthread.h"
#include "qt/mainwindow.h"
#include "qt/qthost_config.h"
#include "qt/qthost_services.h"

#include "core/bus.h"
#include "core/gdb_server.h"
#include "core/imgui_manager.h"
#include "core/host.h"
#include "core/system.h"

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
#include <cmath>
#include <cstdio>
#include <cstdlib>

LOG_CHANNEL(QtHost);

Q_DECLARE_METATYPE(std::function<void()>);
Q_DECLARE_METATYPE(std::shared_ptr<SystemBootParameters>);

EmuThread* g_emu_thread = nullptr;

void QtHost::RegisterMetaTypes()
{
  qRegisterMetaType<std::function<void()>>("std::function<void()>");
  qRegisterMetaType<std::optional<bool>>();
  qRegisterMetaType<std::shared_ptr<SystemBootParameters>>("std::shared_ptr<SystemBootParameters>");
  qRegisterMetaType<std::string>("std::string");
  qRegisterMetaType<std::vector<std::pair<std::string, std::string>>>(
    "std::vector<std::pair<std::string, std::string>>");
}

EmuThread::EmuThread(QThread* owner_thread, bool batch_mode) : m_owner_thread(owner_thread), m_batch_mode(batch_mode)
{
}

s32 EmuThread::GetBackgroundPollInterval(bool debugger_connected, bool fullscreen_ui_initialized)
{
  if (debugger_connected)
    return POLL_INTERVAL_DEBUGGER_MS;
  return fullscreen_ui_initialized ? POLL_INTERVAL_FULLSCREEN_UI_MS : POLL_INTERVAL_IDLE_MS;
}

double EmuThread::GetIdleFramePeriod(float refresh_rate)
{
  return (refresh_rate > 0.0f) ? (1e9 / static_cast<double>(refresh_rate)) : 16666666.666666666;
}

u64 EmuThread::GetNextIdleFrameTime(u64 now, u64 last, u64 period)
{
  const u64 distance = (now > last) ? (now - last) : (last - now);
  return (distance > period * 2) ? (now + period) : (last + period);
}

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
  g_emu_thread = new EmuThread(QThread::currentThread(), batch_mode);
  g_emu_thread->setObjectName(QStringLiteral("CPU Thread"));
  g_emu_thread->QThread::start(QThread::InheritPriority);
  g_emu_thread->m_ready_semaphore.acquire();
  g_emu_thread->moveToThread(g_emu_thread);
}

void EmuThread::stop()
{
  AssertMsg(g_emu_thread, "Emu thread exists");
  AssertMsg(!g_emu_thread->isCurrentThread(), "Not called on the emu thread");
  QMetaObject::invokeMethod(g_emu_thread, &EmuThread::stopInThread, Qt::QueuedConnection);
  while (g_emu_thread->isRunning())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
  g_emu_thread->wait();
}

void EmuThread::stopInThread()
{
  if (m_fullscreen_ui_requested)
  {
    m_fullscreen_ui_requested = false;
    emit fullscreenUIStateChange(false);
  }
  m_stop_requested = true;
  m_wait_loop->quit();
}

void EmuThread::wakeEventLoop()
{
  if (!m_wait_loop)
    return;
  if (isCurrentThread())
    m_wait_loop->quit();
  else
    QMetaObject::invokeMethod(m_wait_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

void EmuThread::pumpEvents()
{
  if (m_wait_loop)
    m_wait_loop->processEvents(QEventLoop::AllEvents);
}

void EmuThread::updateBackgroundPoll(bool machine_running)
{
  if (!m_idle_poll_timer)
    return;
  if (machine_running)
  {
    m_idle_poll_timer->stop();
    return;
  }
  // The fullscreen interface is never initialised in this program yet.
  m_idle_poll_timer->start(GetBackgroundPollInterval(GDBServer::HasAnyClients(), false));
}

void EmuThread::run()
{
  m_wait_loop = new QEventLoop();
  m_ready_semaphore.release();

  {
    Error error;
    if (!System::CPUThreadInitialize(&error))
    {
      moveToThread(m_owner_thread);
      const QString message = QString::fromStdString(error.GetDescription());
      QTimer::singleShot(0, QCoreApplication::instance(), [message]() {
        QWidget* parent = (g_main_window && g_main_window->isVisible()) ? g_main_window : nullptr;
        QMessageBox::critical(parent, QStringLiteral("Fatal Startup Error"), message);
        std::quick_exit(1);
      });
      return;
    }
  }

  m_idle_poll_timer = new QTimer(this);
  m_idle_poll_timer->setSingleShot(false);
  m_idle_poll_timer->setTimerType(Qt::CoarseTimer);
  connect(m_idle_poll_timer, &QTimer::timeout, this, &EmuThread::doBackgroundControllerPoll);
  updateBackgroundPoll(false);

  while (!m_stop_requested)
  {
    if (System::IsRunning())
    {
      System::Execute();
      continue;
    }

    // The fullscreen interface, which would render here while no machine runs, is not part of
    // this program yet: the thread sleeps until a request or the core wakes it.
    m_wait_loop->exec();
  }

  if (System::IsValid())
    System::ShutdownSystem(false);

  delete m_idle_poll_timer;
  m_idle_poll_timer = nullptr;

  InputManager::CloseSources();
  System::CPUThreadShutdown();

  delete m_wait_loop;
  m_wait_loop = nullptr;
  moveToThread(m_owner_thread);
}

void EmuThread::doBackgroundControllerPoll()
{
  InputManager::PollSources();
}

void EmuThread::bootSystem(std::shared_ptr<SystemBootParameters> params)
{
  if (!isCurrentThread())
  {
    QMetaObject::invokeMethod(this, "bootSystem", Qt::QueuedConnection,
                              Q_ARG(std::shared_ptr<SystemBootParameters>, std::move(params)));
    return;
  }

  const System::State state = System::GetState();
  if (state == System::State::Starting || state == System::State::Running || state == System::State::Paused)
    return;

  m_display_fullscreen = params->override_fullscreen.value_or(Host::GetBoolSettingValue("Main", "StartFullscreen", false));
  m_display_in_main_window = !Host::GetBoolSettingValue("Main", "RenderToSeparateWindow", false) && !m_batch_mode;
  m_display_surfaceless = false;

  Error error;
  SystemBootParameters boot_params = std::move(*params);
  params.reset();
  if (System::BootSystem(std::move(boot_params), &error))
  {
    wakeEventLoop();
    return;
  }

  static constexpr const char* ARCADE_STATE_MESSAGE =
    "Save states are not yet implemented for this arcade system and are currently under investigation.";
  const QString error_text = QString::fromStdString(error.GetDescription());
  const QString message = (error.GetDescription() == ARCADE_STATE_MESSAGE) ?
                            error_text :
                            tr("Failed to boot system: %1").arg(error_text);
  if (m_batch_mode)
  {
    ERROR_LOG("{}", message.toStdString());
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    QMetaObject::invokeMethod(QCoreApplication::instance(), []() { QCoreApplication::exit(1); }, Qt::QueuedConnection);
  }
  else
  {
    emit errorReported(tr("Error"), message);
  }
}

void EmuThread::applySettings(bool display_osd_messages)
{
  if (!isCurrentThread())
  {
    QMetaObject::invokeMethod(this, "applySettings", Qt::QueuedConnection, Q_ARG(bool, display_osd_messages));
    return;
  }
  System::ApplySettings(display_osd_messages);
}

void EmuThread::reloadGameSettings(bool display_osd_messages)
{
  if (!isCurrentThread())
  {
    QMetaObject::invokeMethod(this, "reloadGameSettings", Qt::QueuedConnection, Q_ARG(bool, display_osd_messages));
    return;
  }
  if (System::IsValid() && System::UpdateGameSettingsLayer())
    System::ApplySettings(display_osd_messages);
}

void EmuThread::shutdownSystem(bool save_state)
{
  if (!isCurrentThread())
  {
    // A boot in progress stops at its next check instead of completing first.
    if (System::GetState() == System::State::Starting)
      System::CancelPendingStartup();
    QMetaObject::invokeMethod(this, "shutdownSystem", Qt::QueuedConnection, Q_ARG(bool, save_state));
    return;
  }
  if (System::IsValid())
    System::ShutdownSystem(save_state);
}

void EmuThread::resetSystem()
{
  if (!isCurrentThread())
  {
    QMetaObject::invokeMethod(this, "resetSystem", Qt::QueuedConnection);
    return;
  }
  if (System::IsValid())
    System::ResetSystem();
}

void EmuThread::setSystemPaused(bool paused, bool wait_until_paused)
{
  if (!isCurrentThread())
  {
    QMetaObject::invokeMethod(this, "setSystemPaused",
                              wait_until_paused ? Qt::BlockingQueuedConnection : Qt::QueuedConnection,
                              Q_ARG(bool, paused), Q_ARG(bool, wait_until_paused));
    return;
  }
  if (System::IsValid())
    System::PauseSystem(paused);
}

void EmuThread::runOnEmuThread(const std::function<void()>& callback)
{
  if (!isCurrentThread())
  {
    QMetaObject::invokeMethod(this, "runOnEmuThread", Qt::QueuedConnection,
                              Q_ARG(std::function<void()>, callback));
    return;
  }
  callback();
}

namespace {
// One dump: only while a machine exists; the outcome is shown on screen or reported.
void DumpMemory(const QString& filename, const char* success_format, const char* failure_format,
                const std::function<bool()>& write)
{
  const std::string name = filename.toStdString();
  if (System::IsValid() && write())
  {
    ImGuiManager::ShowKeyedOSDMessage({}, fmt::format(fmt::runtime(success_format), name), 10.0f);
    return;
  }
  Host::ReportErrorAsync("Error", fmt::format(fmt::runtime(failure_format), name));
}
} // namespace

void EmuThread::dumpRAM(const QString& filename)
{
  if (!isCurrentThread())
  {
    QMetaObject::invokeMethod(this, "dumpRAM", Qt::QueuedConnection, Q_ARG(QString, filename));
    return;
  }
  DumpMemory(filename, "RAM dumped to '{}'", "Failed to dump RAM to '{}'",
             [&filename]() { return WriteMemoryDump(filename, Bus::g_unprotected_ram_base, Bus::g_ram_size); });
}

void EmuThread::dumpSPURAM(const QString& filename)
{
  if (!isCurrentThread())
  {
    QMetaObject::invokeMethod(this, "dumpSPURAM", Qt::QueuedConnection, Q_ARG(QString, filename));
    return;
  }
  // The SPU does not expose its RAM yet: the dump has its size, zero-filled.
  DumpMemory(filename, "SPU RAM dumped to '{}'", "Failed to dump SPU RAM to '{}'", [&filename]() {
    const std::vector<u8> spu_ram(SPU_RAM_SIZE);
    return WriteMemoryDump(filename, spu_ram.data(), spu_ram.size());
  });
}

void EmuThread::onDisplayWindowMouseWheelEvent(const QPoint& delta_angle)
{
  if (!isCurrentThread())
  {
    QMetaObject::invokeMethod(this, "onDisplayWindowMouseWheelEvent", Qt::QueuedConnection,
                              Q_ARG(QPoint, delta_angle));
    return;
  }
  const float dx = GetWheelMovement(delta_angle.x());
  const float dy = GetWheelMovement(delta_angle.y());
  if (dx != 0.0f)
    InputManager::AccumulatePointerDelta(0, InputPointerAxis::WheelX, dx);
  if (dy != 0.0f)
    InputManager::AccumulatePointerDelta(0, InputPointerAxis::WheelY, dy);
}

void EmuThread::setDefaultSettings(bool system, bool controller)
{
  // The whole reset happens under the settings lock: no thread sees a half-reset layer.
  const auto lock = Host::GetSettingsLock();
  SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
  if (!sif)
    return;
  QtHost::SetDefaultSettings(*sif, system, controller);
  QtHost::QueueSettingsSave();
  applySettings(false);
  if (system)
    emit settingsResetToDefault(true, controller);
}
