// vorlax-qt: the desktop program.
#include "qthost_private.h"

#include "qt/autoupdaterdialog.h"
#include "qt/logwindow.h"
#include "qt/mainwindow.h"
#include "qt/setupwizarddialog.h"
#include "qt/qtemuthread.h"
#include "qt/qthost.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade/game_list.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "common/assert.h"
#include "common/crash_handler.h"
#include "common/error.h"
#include "common/log.h"
#include "common/path.h"
#include "common/settings_interface.h"

#include <QtCore/QSocketNotifier>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

LOG_CHANNEL(QtHost);


namespace {

QString s_held_hardware_warning;
QString s_exo2_family;

// The console handler only writes, sets a flag and wakes the UI thread through a pipe. A termination
// request (SIGTERM, or SIGHUP when the terminal goes away) always takes the orderly end; only a second
// CTRL+C while the first one's question is open forces the end.
enum SignalPhase : int
{
  SIGNALS_BEFORE_WINDOW,
  SIGNALS_TO_WINDOW,
  SIGNALS_WHILE_ENDING,
};
std::atomic_int s_signal_phase{SIGNALS_BEFORE_WINDOW};
std::atomic_bool s_interrupt_asking{false};
int s_signal_pipe[2] = {-1, -1};
// A termination request reached the window: nobody is there to read what the end reports.
bool s_ended_by_termination = false;
// A termination request read while no window existed (the set-up wizard's loop): the window takes it.
bool s_termination_pending = false;

void HandleConsoleSignal(int signal_number)
{
  const int phase = s_signal_phase.load();
  const bool interrupt = (signal_number == SIGINT);
  if (phase == SIGNALS_WHILE_ENDING)
  {
    // Only a box of the end can be left open: a termination request closes it.
    if (!interrupt)
    {
      const char wake = static_cast<char>(signal_number);
      [[maybe_unused]] const ssize_t written = write(s_signal_pipe[1], &wake, 1);
    }
    return;
  }
  // A termination request before the window exists waits in the pipe for it: the machine may already be
  // starting. A CTRL+C there, or any signal without the pipe, ends the program at once.
  if (s_signal_pipe[1] < 0 || (interrupt && (phase == SIGNALS_BEFORE_WINDOW || s_interrupt_asking.exchange(true))))
  {
    std::signal(signal_number, SIG_DFL);
    _exit(1);
  }

  static constexpr char MESSAGE[] = "Received CTRL+C, attempting graceful shutdown. Press CTRL+C again to force.\n";
  static constexpr char TERMINATE_MESSAGE[] = "Received a termination request, shutting down.\n";
  [[maybe_unused]] ssize_t written = interrupt ? write(STDERR_FILENO, MESSAGE, sizeof(MESSAGE) - 1) :
                                                 write(STDERR_FILENO, TERMINATE_MESSAGE, sizeof(TERMINATE_MESSAGE) - 1);
  const char wake = static_cast<char>(signal_number);
  written = write(s_signal_pipe[1], &wake, 1);
}

void InstallConsoleSignalHandlers(QObject* context)
{
  if (pipe2(s_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
  {
    ERROR_LOG("Failed to create the signal pipe; console signals end the program at once.");
  }
  else
  {
    QSocketNotifier* notifier = new QSocketNotifier(s_signal_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, []() {
      char buffer[16];
      bool terminate = false;
      bool interrupt = false;
      for (ssize_t count; (count = read(s_signal_pipe[0], buffer, sizeof(buffer))) > 0;)
      {
        for (ssize_t i = 0; i < count; i++)
          (buffer[i] == SIGINT ? interrupt : terminate) = true;
      }
      if (terminate && s_signal_phase.load() == SIGNALS_WHILE_ENDING)
      {
        s_ended_by_termination = true;
        QCoreApplication::quit();
        return;
      }
      if (!g_main_window)
      {
        s_termination_pending |= terminate;
        return;
      }
      // A termination request (a logout, a closed terminal) has nobody to answer a question: open ones
      // are closed and it ends as the window's close does, with "save state on exit" as set.
      if (terminate)
      {
        s_ended_by_termination = true;
        g_main_window->requestTermination();
        return;
      }
      // A console's CTRL+C asks; once its question is answered, a later CTRL+C asks again.
      if (interrupt)
      {
        QMetaObject::invokeMethod(
          g_main_window,
          []() {
            g_main_window->requestExit(true);
            s_interrupt_asking.store(false);
          },
          Qt::QueuedConnection);
      }
    });
  }
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
    std::signal(signal_number, HandleConsoleSignal);
}

void RegisterBundledFonts()
{
  for (const char* relative : {"fonts/exo2/Exo2-Regular.ttf", "fonts/exo2/Exo2-SemiBold.ttf", "fonts/exo2/Exo2-Bold.ttf"})
  {
    const std::string path = Path::Combine(EmuFolders::Resources, relative);
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
    if (id < 0)
    {
      WARNING_LOG("Failed to load bundled Exo 2 font '{}'.", relative);
      continue;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
    {
      WARNING_LOG("Bundled Exo 2 font '{}' did not provide a font family.", relative);
      continue;
    }
    if (s_exo2_family.isEmpty())
      s_exo2_family = families.front();
  }
}

void SelectPlatform()
{
  // X11's pointer confinement and window hints are needed; Wayland desktops serve it through XWayland.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace

int main(int argc, char* argv[])
{
  if (const std::optional<int> exit_code = QtHost::AnswerBeforeDisplay(argc, argv))
    return *exit_code;

  CrashHandler::Install(nullptr);
  Arcade::InstallCoreHooks();
  SelectPlatform();
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QtHost::RegisterMetaTypes();

  QApplication app(argc, argv);

  if (app.arguments().contains(QStringLiteral("-nogui"), Qt::CaseInsensitive))
  {
    QtHost::s_options.no_main_window = true;
    QtHost::s_options.exit_with_machine = true;
  }

  {
    Error error;
    if (!System::PerformEarlyHardwareChecks(&error))
    {
      QMessageBox::critical(nullptr, QStringLiteral("Hardware Check Failed"),
                            QString::fromStdString(error.GetDescription()));
      return 1;
    }
    if (error.IsValid())
    {
      if (QtHost::s_options.no_main_window)
      {
        WARNING_LOG("Deferring hardware check warning until the game window has opened: {}", error.GetDescription());
        s_held_hardware_warning = QString::fromStdString(error.GetDescription());
      }
      else
      {
        QMessageBox::warning(nullptr, QStringLiteral("Hardware Check Warning"),
                             QString::fromStdString(error.GetDescription()));
      }
    }
  }

  if (!QtHost::ParseCommandLineAndInitializeConfig(app))
  {
    QtHost::ShutdownConfig();
    return 1;
  }

  RegisterBundledFonts();

  {
    Error error;
    if (!System::ProcessStartup(&error))
    {
      QMessageBox::critical(nullptr, QStringLiteral("Process Startup Failed"),
                            QString::fromStdString(error.GetDescription()));
      QtHost::ShutdownConfig();
      return 1;
    }
  }

  if (QtHost::s_options.update_cleanup_requested)
    AutoUpdaterDialog::cleanupAfterUpdate();

  if (!QtHost::s_options.no_main_window)
    LogWindow::updateSettings();
  InstallConsoleSignalHandlers(&app);

  EmuThread::start(QtHost::s_options.exit_with_machine);
  g_emu_thread->setFullscreenUIStartsFullscreen(QtHost::s_options.fullscreen_ui_starts_fullscreen);

  if (QtHost::s_options.wizard_requested && !QtHost::s_options.no_main_window)
  {
    SetupWizardDialog wizard;
    if (!wizard.exec())
    {
      EmuThread::stop();
      QtHost::ShutdownConfig();
      Log::SetFileOutputParams(false, nullptr);
      System::ProcessShutdown();
      return 1;
    }
    {
      const auto lock = Host::GetSettingsLock();
      if (SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
        sif->SetBoolValue("Main", "SetupWizardIncomplete", false);
    }
    Host::CommitBaseSettingChanges();
  }

  int result = 0;
  std::unique_ptr<MainWindow> main_window = std::make_unique<MainWindow>();
  s_signal_phase.store(SIGNALS_TO_WINDOW);
  if (s_termination_pending)
  {
    s_ended_by_termination = true;
    QMetaObject::invokeMethod(main_window.get(), &MainWindow::requestTermination, Qt::QueuedConnection);
  }

  if (QtHost::s_options.no_main_window && !s_held_hardware_warning.isEmpty())
  {
    QObject::connect(g_emu_thread, &EmuThread::systemStarted, main_window.get(),
                     [warning = std::exchange(s_held_hardware_warning, QString())]() {
                       QMessageBox::warning(nullptr, QStringLiteral("Hardware Check Warning"), warning);
                     });
  }

  // Batch mode lists the games from the cache alone, so the play time of what it runs is recorded;
  // the window's list scans the folders in the background.
  if (QtHost::s_options.no_main_window)
    GameList::Refresh(false, true, nullptr);
  else
    main_window->refreshGameList(false);

  if (!QtHost::s_options.no_main_window)
    main_window->show();
  QtHost::ShowHeldErrorReports();
  if (QtHost::s_options.start_fullscreen_ui)
  {
    // The interface draws into the main window's display.
    if (QtHost::s_options.no_main_window)
      WARNING_LOG("Big Picture Mode needs the main window: -bigpicture is ignored with -nogui.");
    else
      g_emu_thread->startFullscreenUI();
  }
  // "-fullscreen" counts for the interface started here only, not for a later start from the menu.
  QtHost::s_options.fullscreen_ui_starts_fullscreen = false;
  g_emu_thread->runOnEmuThread([]() { g_emu_thread->setFullscreenUIStartsFullscreen(false); });

  if (QtHost::s_options.boot)
    g_emu_thread->bootSystem(std::move(QtHost::s_options.boot));

  result = app.exec();

  // The orderly end is under way: later signals change nothing, and what the end reports waits for
  // the machine to be gone.
  s_signal_phase.store(SIGNALS_WHILE_ENDING);
  QtHost::HoldErrorReportsForExit();
  EmuThread::stop();
  // The failed boot also destroyed the machine, and batch mode quits on that: the loop can end
  // with 0 before the queued exit(1) arrives.
  if (g_emu_thread->hasBatchBootFailed())
    result = 1;
  main_window->onEmulationThreadStopped();
  // The machine's end is reported before the window closes (its close ends Qt's loops for good).
  QtHost::ShowErrorReportsHeldAtExit([]() { return !s_ended_by_termination; });
  main_window->close();
  main_window.reset();
  LogWindow::destroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  AssertMsg(!g_main_window, "!g_main_window");

  QtHost::ShutdownConfig();
  QtHost::ShowErrorReportsHeldAtExit([]() { return false; });
  Log::SetFileOutputParams(false, nullptr);
  System::ProcessShutdown();
  return result;
}
