// The desktop program's start-up state and its side of the host interface.
#include "qthost_private.h"

#include "qt/mainwindow.h"
#include "qt/qtdialogs.h"
#include "qt/qtemuthread.h"
#include "qt/qthost.h"
#include "qt/qthost_config.h"
#include "qt/qthost_services.h"
#include "qt/qttranslations.h"
#include "qt/qtthreadhandoff.h"
#include "qt/qtutils.h"

#include "core/achievements/achievements.h"
#include "core/save_state.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "util/gpu_device.h"

#include "common/crash_handler.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"
#include "common/path.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QResource>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMessageBox>

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

LOG_CHANNEL(QtHost);

namespace QtHost {
// Filled by ParseCommandLineAndInitializeConfig(). main() sets the two batch mode switches before
// that for "-nogui", and moves the boot request out once the window is ready.
CommandLineOptions s_options;
namespace {
// Owns the settings. The host interface holds only a plain pointer to this object, so it has to be
// told before the object goes away; ShutdownConfig() does both in that order.
std::unique_ptr<INISettingsInterface> s_settings_file_layer;
// Set by whichever turns the console on first, the command line or the stored setting; the other
// then leaves its parameters alone.
bool s_console_enabled = false;

// Error reports wait for the main window until it is up; any thread may report.
std::mutex s_held_reports_mutex;
// Guarded by the mutex above. False during start-up, true from ShowHeldErrorReports() on, and
// false again once HoldErrorReportsForExit() has been called.
bool s_reports_go_to_window = false;
// Pairs of title and message in the order of arrival, under the same mutex.
std::vector<std::pair<QString, QString>> s_held_reports;

// Used when a box was already on its way to the window but the window has begun to close: the
// report then waits for ShowErrorReportsHeldAtExit().
void HoldErrorReport(QString title, QString message)
{
  const std::unique_lock lock(s_held_reports_mutex);
  s_held_reports.emplace_back(std::move(title), std::move(message));
}

// A report headless goes to stderr; before the main window exists it waits for it. True when neither
// took it: the caller shows it in the window.
bool ReportGoesToWindow(std::string_view title, std::string_view message, QString* qtitle, QString* qmessage)
{
  if (s_options.exit_with_machine)
  {
    // A string_view need not end in a zero byte, so its length is passed as the precision. The
    // title is not printed, and the two output strings stay untouched on this path.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    return false;
  }
  *qtitle = QString::fromUtf8(title.data(), title.size());
  *qmessage = QString::fromUtf8(message.data(), message.size());
  // The test and the insertion share one lock. Otherwise ShowHeldErrorReports() could empty the
  // list between them, and the report would stay behind until the program ends.
  const std::unique_lock lock(s_held_reports_mutex);
  if (s_reports_go_to_window)
    return true;
  s_held_reports.emplace_back(*qtitle, *qmessage);
  return false;
}

void PostErrorReport(const QString& title, const QString& message)
{
  if (!g_main_window)
    return;
  // A running game pauses while the box is open (a refused state load comes while it runs): the keys
  // typed into the box are not the game's. A window on its way out would take the box with it.
  QMetaObject::invokeMethod(
    g_main_window,
    [title, message]() {
      // Tested when the queued call runs, not when it is posted, because the window may have
      // started to close in between.
      if (g_main_window->isClosing())
      {
        HoldErrorReport(title, message);
        return;
      }
      const MainWindow::SystemLock lock = g_main_window->pauseAndLockSystem();
      // A direct call, so the box opens while the lock is held; a queued one would let
      // undoSystemLock() run before the box appears.
      QMetaObject::invokeMethod(g_main_window, "reportError", Qt::DirectConnection, Q_ARG(QString, title),
                                Q_ARG(QString, message));
      g_main_window->undoSystemLock(lock);
    },
    Qt::QueuedConnection);
}

// The NVRAM refusal's box offers to load the state with the NVRAM it was made with; the refusal
// stays the answer unless the user picks that one.
void PostNVRAMRefusal(const QString& title, const QString& message, const QString& path, const QString& replaced)
{
  if (!g_main_window)
    return;
  QMetaObject::invokeMethod(
    g_main_window,
    [title, message, path, replaced]() {
      if (g_main_window->isClosing())
      {
        // Only the title and message can be held, so a refusal kept for the end is shown without
        // the offer to load.
        HoldErrorReport(title, message);
        return;
      }
      const MainWindow::SystemLock lock = g_main_window->pauseAndLockSystem();
      // The parent named by the lock comes first, then the main window if it is visible. A hidden
      // main window is not used, and the box then has no parent.
      QWidget* parent = lock.dialog_parent ? lock.dialog_parent : (g_main_window->isVisible() ? g_main_window : nullptr);
      // Both texts go into one arg() call, which replaces them together: a "%2" that happens to
      // stand in the message is not taken for the place of the file list.
      const bool load = QtDialogs::CriticalWithChoice(
        parent, title,
        QCoreApplication::translate("QtHost", "%1\n\nThe save carries the NVRAM it was created with. Loading it with that NVRAM replaces the "
           "set's current NVRAM files, and the bookkeeping and settings they hold:\n\n%2")
          .arg(message, replaced.trimmed()),
        QCoreApplication::translate("QtHost", "&Load With Saved NVRAM"));
      // The lock is undone for both answers and before the load is requested.
      g_main_window->undoSystemLock(lock);
      if (load)
        g_emu_thread->loadStateWithSavedNVRAM(path);
    },
    Qt::QueuedConnection);
}

// A problem found at start that the user should know of before going on: in a box, or on standard
// error in batch mode; in the log either way.
void ShowStartNotice(const QString& title, const QString& message)
{
  WARNING_LOG("{}: {}", title.toStdString(), message.toStdString());
  if (s_options.exit_with_machine)
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  else
    QMessageBox::warning(nullptr, title, message);
}

// Gives the text back unchanged as long as no translator is installed, which is the case for
// notices shown early in the start. The context has to match the one in QT_TRANSLATE_NOOP.
QString Tr(const char* text)
{
  return QCoreApplication::translate("QtHost", text);
}

// Taken for the life of the process (the descriptor stays open): a second program on the same data
// folder finds it held. False only when another program holds it.
bool LockDataFolder(const std::string& folder)
{
  // O_CLOEXEC matters for the lock: a child program that inherited the descriptor would keep the
  // folder locked after this process has ended.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return true;
  // LOCK_NB makes the call return at once when another process has the lock. On success the
  // descriptor is left open on purpose, since closing it would release the lock.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    return true;
  // errno is read before close(), which may change it. Other errors, such as a file system without
  // locks, do not count as held.
  const bool held = (errno == EWOULDBLOCK);
  close(fd);
  return !held;
}

// The folder, or the nearest one above it that exists, takes new files.
bool IsWritableFolder(const std::string& path)
{
  // A missing folder can still be created if its parent takes files. With /data/a/b where only
  // /data exists, the loop steps to /data/a, then to /data, and tests that one. A path that runs
  // out of parents counts as not writable.
  std::string folder = path;
  while (!folder.empty() && !FileSystem::DirectoryExists(folder.c_str()))
    folder = std::string(Path::GetDirectory(folder));
  return !folder.empty() && access(folder.c_str(), W_OK) == 0;
}

// What this run cannot keep because its folder takes no files, told once at start.
void TellFoldersThatCannotBeWritten(const std::string& settings_path)
{
  // The names are only marked for translation here and translated when a line is built. The
  // settings entry has to stay first, because it is looked up by index below.
  const struct
  {
    const char* what;
    std::string folder;
  } kept[] = {
    {QT_TRANSLATE_NOOP("QtHost", "settings"), std::string(Path::GetDirectory(settings_path))},
    {QT_TRANSLATE_NOOP("QtHost", "the log file, the boards' memory (NVRAM) and play times"), EmuFolders::DataRoot},
    {QT_TRANSLATE_NOOP("QtHost", "save states"), EmuFolders::SaveStates},
    {QT_TRANSLATE_NOOP("QtHost", "screenshots"), EmuFolders::Screenshots},
    {QT_TRANSLATE_NOOP("QtHost", "video captures"), EmuFolders::Videos},
    {QT_TRANSLATE_NOOP("QtHost", "the game list's cache"), EmuFolders::Cache},
  };
  QString lines;
  for (const auto& [what, folder] : kept)
  {
    // A folder with no path set is passed over and not reported.
    if (!folder.empty() && !IsWritableFolder(folder))
      lines += QStringLiteral("\n\u2022 %1 (%2)").arg(Tr(what), QString::fromStdString(folder));
  }
  if (lines.isEmpty())
    return;
  if (!IsWritableFolder(kept[0].folder))
    NoteSettingsAreNotKept();
  // Each entry in the list begins with a line break, so the first one also starts on a line of its
  // own after the colon.
  ShowStartNotice(Tr("Folders Cannot Be Written"),
                  Tr("Vorlax cannot write to some of its folders, so this run keeps none of the following:%1\n\n"
                     "Games still run. Make the folders writable, or choose others in Settings > Folders.")
                    .arg(lines));
}

// Later calls do nothing, and the set flag also keeps the stored console setting from replacing
// these parameters.
void EnableConsoleLogging()
{
  if (s_console_enabled)
    return;
  s_console_enabled = true;
  Log::SetConsoleOutputParams(true, true);
}

} // namespace
} // namespace QtHost

namespace QtHost {
namespace {
// "-help" and "-version" print to standard error and end the program, which has done what was asked
// (exit code 0). False for any other result.
bool PrintInformation(CommandLineResult result, const QStringList& args)
{
  switch (result)
  {
    case CommandLineResult::Help:
      EnableConsoleLogging();
      // The temporary byte array lives until the end of the whole expression, so the pointer into
      // it stays valid during the call.
      PrintCommandLineHelp(stderr, args.isEmpty() ? "vorlax-qt" : args.front().toLocal8Bit().constData());
      return true;
    case CommandLineResult::Version:
      EnableConsoleLogging();
      PrintCommandLineVersion(stderr);
      return true;
    default:
      return false;
  }
}

bool HasDisplay()
{
  // A platform named in QT_QPA_PLATFORM counts as a display, since Qt's offscreen platform, for
  // one, needs none. A variable that is set but empty counts as unset.
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
} // namespace
} // namespace QtHost

// Runs before QApplication is created, because that ends the process itself when it finds no
// display. The returned number is the exit code; no value means that the start goes on.
std::optional<int> QtHost::AnswerBeforeDisplay(int argc, char* argv[])
{
  QStringList args;
  for (int i = 0; i < argc; i++)
    args.append(QString::fromLocal8Bit(argv[i]));
  // The options read here are thrown away. An unknown parameter is not reported either: the full
  // parse repeats the work once a message box can be shown.
  CommandLineOptions options;
  QString unknown;
  if (PrintInformation(ParseCommandLine(args, &options, &unknown), args))
    return 0;
  if (!HasDisplay())
  {
    std::fputs("no display: set DISPLAY or use the headless harness\n", stderr);
    return 1;
  }
  return std::nullopt;
}

// Sets up folders, resources and settings, in that order, since each needs the one before. A
// failure in these steps only sets config_failed, so the remaining ones still run and their
// problems are told too. False makes main() call ShutdownConfig() and exit with 1.
bool QtHost::ParseCommandLineAndInitializeConfig(QApplication& app)
{
  const QStringList args = app.arguments();
  QString unknown;
  const CommandLineResult result = ParseCommandLine(args, &s_options, &unknown);
  if (PrintInformation(result, args))
    return false;
  if (result == CommandLineResult::UnknownParameter)
  {
    QMessageBox::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Unknown parameter: %1").arg(unknown));
    return false;
  }
  // Done before the first log lines below, so that they reach the console.
  if (s_options.early_console)
    EnableConsoleLogging();

  const std::string program_path = FileSystem::GetProgramPath();
  INFO_LOG("Program Path: {}", program_path);
  // Both the data folder and the resources folder are derived from this path.
  EmuFolders::AppRoot = Path::Canonicalize(Path::GetDirectory(program_path));
  EmuFolders::Resources = Path::Combine(EmuFolders::AppRoot, "resources");

  bool config_failed = false;
  Error error;
  EmuFolders::DataRoot = GetDataRootForProgramFolder(EmuFolders::AppRoot, &error);
  if (EmuFolders::DataRoot.empty())
  {
    QMessageBox::critical(nullptr, QStringLiteral("Vorlax"),
                          QStringLiteral("Failed to create data directory at path\n\n%1\n\nThe error was: %2\nPlease "
                                         "ensure this directory is writable.")
                            .arg(QString::fromStdString(EmuFolders::AppRoot))
                            .arg(QString::fromStdString(error.GetDescription())));
    config_failed = true;
    // A stand-by folder, so that the steps below have a path to work with; the function still ends
    // with false.
    EmuFolders::DataRoot = EmuFolders::AppRoot;
  }
  // A second program on the same folder is only told about it, not stopped.
  if (!LockDataFolder(EmuFolders::DataRoot))
  {
    ShowStartNotice(Tr("Vorlax Is Already Running"),
                    Tr("Another Vorlax is running with the data folder '%1'.\n\nWhat either of them writes there "
                       "(settings, save states, the boards' memory, play times) can undo what the other wrote. Close "
                       "one of them to keep your changes.")
                      .arg(QString::fromStdString(EmuFolders::DataRoot)));
  }
  DEV_LOG("AppRoot Directory: {}", EmuFolders::AppRoot);
  DEV_LOG("DataRoot Directory: {}", EmuFolders::DataRoot);
  DEV_LOG("Resources Directory: {}", EmuFolders::Resources);
  CrashHandler::SetWriteDirectory(EmuFolders::DataRoot);

  const std::string rcc_path = Path::Combine(EmuFolders::Resources, "vorlax-qt.rcc");
  // The order of the tests matters: the resource file is registered only after it was found to
  // exist.
  if (!FileSystem::FileExists(rcc_path.c_str()) || !QResource::registerResource(QString::fromStdString(rcc_path)) ||
      !FileSystem::DirectoryExists(EmuFolders::Resources.c_str()))
  {
    QMessageBox::critical(nullptr, QStringLiteral("Error"),
                          QStringLiteral("Resources are missing, your installation is incomplete."));
    config_failed = true;
  }

  // A settings file named on the command line replaces only this path; the data folder stays as it
  // is.
  const std::string settings_path = s_options.settings_filename.empty() ?
                                      Path::Combine(EmuFolders::DataRoot, "settings.ini") :
                                      s_options.settings_filename;
  Error save_error;
  SettingsFileResult settings = OpenSettingsFile(settings_path, &save_error);
  s_settings_file_layer = std::move(settings.sif);
  // From here on the host's settings functions work. The pointer has to be set before the error
  // report below and before the folders are loaded.
  Host::Internal::SetBaseSettingsLayer(s_settings_file_layer.get());
  if (settings.old_version.has_value())
  {
    // This report waits for the main window, or goes to standard error in batch mode, while the
    // notices around it are shown at once.
    Host::ReportErrorAsync("Error", fmt::format("Settings version {} does not match expected version {}, resetting.",
                                                settings.old_version.value(), SETTINGS_VERSION));
  }
  if (!settings.unreadable_reason.empty())
  {
    const QString kept = settings.kept_copy.empty() ?
                           Tr("The old file could not be kept: %1").arg(QString::fromStdString(settings.copy_error)) :
                           Tr("The old file was kept as '%1'.").arg(QString::fromStdString(settings.kept_copy));
    ShowStartNotice(Tr("Settings File Unreadable"),
                    Tr("Vorlax could not read its settings file '%1' (%2), so it starts with its default settings "
                       "and the setup wizard.\n\n%3")
                      .arg(QString::fromStdString(settings_path), QString::fromStdString(settings.unreadable_reason),
                           kept));
  }
  if (settings.save_failed)
  {
    QMessageBox::critical(nullptr, QStringLiteral("Vorlax"),
                          QStringLiteral("Failed to save configuration to\n\n%1\n\nThe error was: %2\n\nPlease ensure "
                                         "the Vorlax installation directory is writable.")
                            .arg(QString::fromStdString(settings_path))
                            .arg(QString::fromStdString(save_error.GetDescription())));
    config_failed = true;
  }

  // The wizard runs if either the command line or the stored flag asks for it. main() clears the
  // flag only after the wizard was completed, so a cancelled one comes back at the next start.
  if (!s_options.wizard_requested)
    s_options.wizard_requested = s_settings_file_layer->GetBoolValue("Main", "SetupWizardIncomplete", false);

  // The folder paths have to be read before the folders can be created, and both come before the
  // test for writing.
  EmuFolders::LoadConfig(*s_settings_file_layer);
  EmuFolders::EnsureFoldersExist();
  // After a failed save the user has already seen a box about it and the start is going to end, so
  // the folders are not listed as well.
  if (!settings.save_failed)
    TellFoldersThatCannotBeWritten(settings_path);

  if (MigrateSettings(*s_settings_file_layer))
  {
    Error migrate_error;
    // A failed save is only logged: the migrated values are in memory and this run uses them.
    if (!s_settings_file_layer->Save(&migrate_error))
      WARNING_LOG("Failed to save migrated settings: {}", migrate_error.GetDescription());
  }

  // The stored console setting counts only with a main window and only if the command line has not
  // turned the console on. This way also follows the timestamp setting, which the command line's
  // way does not read.
  if (!s_options.no_main_window && !s_console_enabled &&
      s_settings_file_layer->GetBoolValue("Logging", "LogToConsole", false))
  {
    s_console_enabled = true;
    Log::SetConsoleOutputParams(true, s_settings_file_layer->GetBoolValue("Logging", "LogTimestamps", true));
  }

  // The settings are in: what the translator and the boot checks report is shown in the user's theme.
  UpdateApplicationTheme();
  InstallTranslator(nullptr);

  // Checked this late so that the closing message appears in the user's theme, after all the
  // single problems.
  if (config_failed)
  {
    QMessageBox::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Failed to initialize config."));
    return false;
  }

  return CheckBootRequest(&s_options);
}

// Also called after a failed start, when the settings may never have been opened; the layer is
// therefore tested before use.
void QtHost::ShutdownConfig()
{
  // A save that is still waiting is done now, because its time would come after the settings are
  // gone. The test for unsaved changes below then catches what that save did not cover.
  if (IsSettingsSavePending())
    SaveSettings();
  if (s_settings_file_layer && s_settings_file_layer->IsDirty())
    SaveBaseSettingsLayer(*s_settings_file_layer);
  // Withdrawn before the object is destroyed, so that the host is not left with a dangling
  // pointer.
  Host::Internal::SetBaseSettingsLayer(nullptr);
  s_settings_file_layer.reset();
}

// --- Host interface ---------------------------------------------------------------------------

s32 Host::TranslateStringToBuffer(std::string_view context, std::string_view msg, char* buffer, size_t buffer_size)
{
  // The views are copied into strings because translate() needs zero-terminated text.
  const QByteArray translated =
    QCoreApplication::translate(std::string(context).c_str(), std::string(msg).c_str()).toUtf8();
  // Sizes are in UTF-8 bytes, and no zero is added. A text of 10 bytes fits a buffer of 10 and
  // returns 10; with a buffer of 9 the result is -1 and nothing is written.
  if (static_cast<size_t>(translated.size()) > buffer_size)
    return -1;
  std::memcpy(buffer, translated.constData(), static_cast<size_t>(translated.size()));
  return static_cast<s32>(translated.size());
}

bool Host::ResourceFileExists(std::string_view filename, bool allow_override)
{
  return FileSystem::FileExists(GetResourcePath(filename, allow_override).c_str());
}

std::optional<HeapByteArray> Host::ReadResourceFile(std::string_view filename, bool allow_override)
{
  std::optional<HeapByteArray> data =
    FileSystem::ReadBinaryFile(GetResourcePath(filename, allow_override).c_str(), nullptr);
  // The caller gets an empty optional on failure; the log names the requested file, not the path
  // it was resolved to.
  if (!data.has_value())
    ERROR_LOG("Failed to read resource file '{}'", filename);
  return data;
}

std::optional<std::string> Host::ReadResourceFileToString(std::string_view filename, bool allow_override)
{
  std::optional<std::string> data =
    FileSystem::ReadFileToString(GetResourcePath(filename, allow_override).c_str(), nullptr);
  if (!data.has_value())
    ERROR_LOG("Failed to read resource file to string '{}'", filename);
  return data;
}

bool Host::ConfirmMessage(std::string_view title, std::string_view message)
{
  // Only the emulation thread can suspend its machine and wait for the answer; for other callers
  // the answer is no.
  if (!g_emu_thread || !g_emu_thread->isCurrentThread())
    return false;

  // The machine does not run behind the question, nor draw into a hidden fullscreen window.
  const EmuThread::ModalSuspension suspension = g_emu_thread->suspendSystemForModal();
  // The signal's return value is the slot's answer. Qt passes it back for a direct or a blocking
  // connection only; over a plain queued one the question would not be waited for.
  const bool result = emit g_emu_thread->messageConfirmed(QString::fromUtf8(title.data(), title.size()),
                                                          QString::fromUtf8(message.data(), message.size()));
  g_emu_thread->resumeSystemAfterModal(suspension);
  return result;
}

void Host::OpenURL(std::string_view url)
{
  if (!g_main_window)
    return;
  // The address is copied into the call, since the caller's text may be gone when the UI thread
  // gets to it.
  QtThreadHandOff::PostCall(g_main_window, "runOnUIThread", [url = QString::fromUtf8(url.data(), url.size())]() {
    const QUrl qurl(url);
    // The window is tested again because it may have been destroyed since the call was posted.
    // What is not an openable address is dropped.
    if (g_main_window && QtHost::IsOpenableURL(qurl))
      QtUtils::OpenURL(g_main_window, qurl);
  });
}

void Host::RefreshGameListAsync(bool invalidate_cache)
{
  if (g_main_window)
    QMetaObject::invokeMethod(g_main_window, "refreshGameList", Qt::QueuedConnection, Q_ARG(bool, invalidate_cache));
}

void Host::OnCoverDownloaderOpenRequested()
{
  if (g_emu_thread)
    emit g_emu_thread->onCoverDownloaderOpenRequested();
}

bool Host::CopyTextToClipboard(std::string_view text)
{
  if (!g_main_window)
    return true;
  // The clipboard belongs to the UI thread in Qt, so a copy of the text is sent there.
  QtThreadHandOff::PostCall(g_main_window, "runOnUIThread", [text = QString::fromUtf8(text.data(), text.size())]() {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
      clipboard->setText(text);
  });
  return true;
}

void Host::ReportErrorAsync(std::string_view title, std::string_view message)
{
  if (!title.empty() && !message.empty())
    ERROR_LOG("ReportErrorAsync: {}: {}", title, message);
  else if (!message.empty())
    ERROR_LOG("ReportErrorAsync: {}", message);

  // Reports made before the main window exists (the emulation thread's start, the setup wizard)
  // wait for it.
  QString qtitle, qmessage;
  // True only once the window takes reports; before that, and in batch mode, the report has
  // already been dealt with.
  if (QtHost::ReportGoesToWindow(title, message, &qtitle, &qmessage))
    QtHost::PostErrorReport(qtitle, qmessage);
}

void Host::ReportNVRAMRefusal(std::string_view title, std::string_view message, std::string_view path,
                              std::string_view replaced)
{
  ERROR_LOG("ReportErrorAsync: {}: {}", title, message);
  // Before the main window exists there is nothing to load with: the refusal waits as a plain one.
  QString qtitle, qmessage;
  if (!QtHost::ReportGoesToWindow(title, message, &qtitle, &qmessage))
    return;
  QtHost::PostNVRAMRefusal(qtitle, qmessage, QString::fromUtf8(path.data(), path.size()),
                           QString::fromUtf8(replaced.data(), replaced.size()));
}

void QtHost::ShowHeldErrorReports()
{
  std::vector<std::pair<QString, QString>> reports;
  {
    // The switch and the taking of the list happen under one lock, so a report from another thread
    // is either in this list or goes to the window itself. Posting is done after the lock is
    // released.
    const std::unique_lock lock(s_held_reports_mutex);
    s_reports_go_to_window = true;
    reports = std::exchange(s_held_reports, {});
  }
  for (const auto& [title, message] : reports)
    PostErrorReport(title, message);
}

// Called when the main loop has ended and before the emulation thread is stopped: what the machine
// reports while it ends is collected and not sent to a window that is about to close.
void QtHost::HoldErrorReportsForExit()
{
  const std::unique_lock lock(s_held_reports_mutex);
  s_reports_go_to_window = false;
}

// main() calls this twice, once after the machine has ended and once after the settings are
// closed. The list is emptied each time, so a report does not appear twice.
void QtHost::ShowErrorReportsHeldAtExit(bool (*on_screen)())
{
  std::vector<std::pair<QString, QString>> reports;
  {
    const std::unique_lock lock(s_held_reports_mutex);
    reports = std::exchange(s_held_reports, {});
  }
  for (const auto& [title, message] : reports)
  {
    // Asked again for each report. If a termination request arrives while a box is open, that
    // box's loop ends and the remaining reports go to standard error.
    if (!on_screen())
    {
      std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), message.toUtf8().constData());
      continue;
    }
    // The program's loop has ended and a dialog's own loop would return at once: the box runs in a loop
    // of the application's again, which its answer ends.
    QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok);
    // Queued, so the loop ends only after the box has finished handling its own closing.
    QObject::connect(&box, &QDialog::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    box.show();
    // Blocks until the box is answered, so the boxes come one after the other.
    QCoreApplication::exec();
  }
}

void Host::ReportDebuggerMessage(std::string_view message)
{
  INFO_LOG("Debugger: {}", message);
  if (g_emu_thread)
    emit g_emu_thread->debuggerMessageReported(QString::fromUtf8(message.data(), message.size()));
}

namespace {
// A machine state change: the background poll stops while a machine runs, and the UI hears of it.
void NotifySystemState(bool machine_running, void (EmuThread::*signal)())
{
  if (!g_emu_thread)
    return;
  // A paused machine counts as not running. A start, a pause, a resume and an end thus pass true,
  // false, true and false, and the poll is active between the pause and the resume and after the
  // end.
  g_emu_thread->updateBackgroundPoll(machine_running);
  emit(g_emu_thread->*signal)();
  g_emu_thread->wakeEventLoop();
}
} // namespace

// Signals only: the background poll is left alone until OnSystemStarted() says that the machine
// runs.
void Host::OnSystemStarting()
{
  if (g_emu_thread)
    emit g_emu_thread->systemStarting();
}

void Host::OnSystemStarted()
{
  NotifySystemState(true, &EmuThread::systemStarted);
}

void Host::OnSystemPaused()
{
  NotifySystemState(false, &EmuThread::systemPaused);
}

void Host::OnMediaCaptureStarted()
{
  if (g_emu_thread)
    emit g_emu_thread->mediaCaptureStarted();
}

void Host::OnMediaCaptureStopped()
{
  if (g_emu_thread)
    emit g_emu_thread->mediaCaptureStopped();
}

void Host::OnSystemResumed()
{
  // The game list gave the display its surface back when the game went to the background.
  if (g_emu_thread && g_emu_thread->isSurfaceless())
    g_emu_thread->setSurfaceless(false);
  // Comes after the surface is back, so listeners hear of the resumed game when it can be shown
  // again.
  NotifySystemState(true, &EmuThread::systemResumed);
}

void Host::OnSystemDestroyed()
{
  // The thread's own handling comes first; only then does the poll change and the UI hear of the
  // end.
  if (g_emu_thread)
    g_emu_thread->onMachineDestroyed();
  NotifySystemState(false, &EmuThread::systemDestroyed);
}

void Host::OnGameChanged(const std::string& path, const std::string& serial, const std::string& title)
{
  if (g_emu_thread)
  {
    emit g_emu_thread->runningGameChanged(QString::fromStdString(path), QString::fromStdString(serial),
                                          QString::fromStdString(title));
  }
}

// Always queued, also from the emulation thread: the task runs after the current work.
void Host::RunOnEmuThread(std::function<void()> function)
{
  if (g_emu_thread)
  {
    QMetaObject::invokeMethod(g_emu_thread, "runOnEmuThread", Qt::QueuedConnection,
                              Q_ARG(std::function<void()>, std::move(function)));
  }
}

void Host::WakeEmuThreadEventLoop()
{
  if (g_emu_thread)
    g_emu_thread->wakeEventLoop();
}

void Host::SetFullscreen(bool fullscreen, bool allow_render_to_main)
{
  if (g_emu_thread)
    g_emu_thread->setFullscreen(fullscreen, allow_render_to_main);
}

void Host::StopFullscreenUI()
{
  if (g_emu_thread)
    g_emu_thread->stopFullscreenUI();
}

void Host::RequestExitApplication(bool allow_confirm)
{
  // Queued, so the caller does not wait for the question that the window may ask. Without a main
  // window the request has no effect.
  if (g_main_window)
    QMetaObject::invokeMethod(g_main_window, "requestExit", Qt::QueuedConnection, Q_ARG(bool, allow_confirm));
}

void Host::RequestSystemShutdown(bool allow_confirm, bool allow_save_to_state, bool save_state)
{
  if (g_main_window)
  {
    QMetaObject::invokeMethod(g_main_window, "requestShutdown", Qt::QueuedConnection, Q_ARG(bool, allow_confirm),
                              Q_ARG(bool, allow_save_to_state), Q_ARG(bool, save_state));
  }
}

void Host::OnAchievementsRefreshed()
{
  if (!g_emu_thread)
    return;
  QString text;
  if (Achievements::HasActiveGame())
  {
    text = qApp->translate("EmuThread", "Game: %1 (%2)\n")
             .arg(QString::fromStdString(Achievements::GetGameTitle()))
             .arg(Achievements::GetGameID());
    const std::string rich_presence = Achievements::GetRichPresenceString();
    if (Achievements::HasRichPresence() && !rich_presence.empty())
    {
      QString presence = QString::fromStdString(rich_presence);
      // Limits the line to 128 characters: a text of 200 keeps its first 125 and gets three dots,
      // one of exactly 128 stays whole.
      if (presence.size() > 128)
        presence = presence.left(125) + QStringLiteral("...");
      text += presence;
    }
    else
    {
      text += qApp->translate("EmuThread", "Rich presence inactive or unsupported.");
    }
  }
  else
  {
    text = qApp->translate("EmuThread", "Game not loaded or no RetroAchievements available.");
  }
  // Sent in each case, also without a game, so that the text shown for an earlier game is
  // replaced.
  emit g_emu_thread->achievementsRefreshed(Achievements::GetGameID(), text);
}

void Host::OnAchievementsLoginSuccess(const char* username, u32 points, u32 softcore_points, u32 unread_messages)
{
  if (!g_emu_thread)
    return;
  emit g_emu_thread->statusMessage(qApp->translate("EmuThread", "RA: Logged in as %1 (%2, %3 softcore). %4 unread messages.")
                                     .arg(QString::fromUtf8(username))
                                     .arg(points)
                                     .arg(softcore_points)
                                     .arg(unread_messages));
}

void Host::OnAchievementsLoginRequested(Achievements::LoginRequestReason reason)
{
  if (g_emu_thread)
    emit g_emu_thread->achievementsLoginRequested(reason);
}

void Host::OnAchievementsHardcoreModeChanged(bool enabled)
{
  if (g_emu_thread)
    emit g_emu_thread->achievementsChallengeModeChanged(enabled);
}

// The main window answers on the UI thread; the emulation thread waits for it.
std::optional<WindowInfo> Host::AcquireRenderWindow(bool recreate_window)
{
  // Other threads get an empty window description at once, since only the emulation thread may
  // wait here.
  if (!g_emu_thread || !g_emu_thread->isCurrentThread())
    return WindowInfo();
  return g_emu_thread->acquireRenderWindow(recreate_window);
}

// Only X11 windows take a graphics device here; Qt's offscreen platform has nothing to show it in.
bool Host::CanCreateRenderWindow()
{
  // main() picks this platform when DISPLAY is set and the user has not named another one.
  return QGuiApplication::platformName() == QStringLiteral("xcb");
}

void Host::ReleaseRenderWindow()
{
  if (g_emu_thread)
  {
    QtThreadHandOff::ReleaseTo(g_main_window);
    emit g_emu_thread->onReleaseRenderWindowRequested();
  }
}

std::span<const Host::LanguageInfo> Host::GetAvailableLanguages()
{
  // The translation files beside the program do not change while it runs.
  static const std::vector<Host::LanguageInfo> languages = []() {
    // A static local is built once, by the first caller, and C++ makes other threads wait for it
    // to finish.
    std::vector<Host::LanguageInfo> list;
    for (const QtHost::Language& language : QtHost::GetAvailableLanguages(QtHost::GetTranslationFolder()))
      list.push_back({language.code, language.native_name});
    return list;
  }();
  // The returned span points into the static list and stays valid for the rest of the run, as the
  // list is not changed again.
  return languages;
}

const char* Host::GetDefaultLanguage()
{
  static const char* const language = QtHost::GetDefaultLanguage();
  return language;
}

bool Host::ChangeLanguage(std::string_view language)
{
  if (g_main_window)
  {
    // The language name is copied because the view may not outlive this call. The change is made
    // later on the UI thread, so a return from here does not mean that it is in effect.
    QtThreadHandOff::PostCall(g_main_window, "runOnUIThread",
                              [language = std::string(language)]() { QtHost::ApplyLanguage(language); });
  }
  return true;
}

void Host::PumpMessagesOnCPUThread()
{
  // Other threads must not run this thread's events, so their calls do nothing.
  if (g_emu_thread && g_emu_thread->isCurrentThread())
    g_emu_thread->pumpEvents();
}
