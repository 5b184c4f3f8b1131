// The ways the program ends, on a real X server (Xvfb) with the program as a process and the synthetic ZN
// set: SIGTERM while the shutdown question is open and while a set is starting, SIGHUP and SIGTERM after
// a CTRL+C while a capture runs, the window closed at several points of a start with the renderer on
// Vulkan and on OpenGL, and Resume right after a Power Off that saved the set. And what it tells when
// its writes fail: a read-only data folder, a full file system (both mounted in a user namespace of the
// program's own), a second program on the same data folder.
#include "qt_window_close.h"
#include "qt_xdotool.h"
#include "qt_zn_program.h"

#include "support/temp_dir.h"
#include "support/zn_boot_set.h"

#include "support/run_command.h"

#include "common/file_system.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fmt/format.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const QString IDLE_TITLE = QStringLiteral("^Vorlax( [0-9.]+)?$");
const QString GAME_TITLE = QStringLiteral("^sncwgltd - Vorlax$");
const QString QUESTION_TITLE = QStringLiteral("^Confirm Shutdown$");

// The program on a fresh folder with the set, its settings as the setup wizard leaves them plus `main`
// (lines of the [Main] section) and `more` (further sections).
struct ExitSession
{
  TestSupport::TempDir dir;
  ZNProgramFolder folder;
  QProcess program;

  // Through `launcher` when given, with `settings_path` as the program's settings file (the launcher puts
  // the written one there).
  bool Start(const std::string& main, const std::string& more, const QStringList& arguments,
             const QStringList& launcher = {}, const std::string& settings_path = {})
  {
    if (!folder.app.empty())
      return StartAgain(arguments, launcher, settings_path);
    if (!MakeZNProgramFolder(dir, TestSupport::MakeZNBootSet(), &folder))
      return false;
    const std::string settings = dir.File("settings.ini");
    return FileSystem::WriteStringToFile(
             settings.c_str(),
             fmt::format("[Main]\nSettingsVersion = 3\nSetupWizardIncomplete = false\n{}\n[GameList]\nPaths = {}\n\n"
                         "[InputSources]\nSDL = false\n\n[Audio]\nBackend = Null\n\n[Logging]\nLogToConsole = true\n\n"
                         "[BIOS]\nSearchDirectory = {}\n\n[Folders]\nSaveStates = {}\nCache = {}\n\n{}",
                         main, folder.roms, folder.roms, dir.File("savestates"), dir.File("cache"), more),
             nullptr) &&
           StartAgain(arguments, launcher, settings_path);
  }

  // The same folder and settings once more (after an earlier run ended).
  bool StartAgain(const QStringList& arguments, const QStringList& launcher = {}, const std::string& settings_path = {})
  {
    return StartZNProgram(program, dir, folder, settings_path.empty() ? dir.File("settings.ini") : settings_path,
                          arguments, launcher);
  }

  QStringList SetArgument() const { return {QString::fromStdString(dir.File("roms") + "/sncwgltd.zip")}; }

  // The set booted from the command line.
  bool StartWithSet(const std::string& main, const std::string& more = {})
  {
    return Start(main, more, {QString::fromStdString(dir.File("roms") + "/sncwgltd.zip")});
  }

  // Waits for a box of that title, then answers it with Return; false when none showed.
  bool AcknowledgeBox(const QString& title_pattern)
  {
    const WId box = WaitForVisibleWindow(title_pattern, 120000);
    if (box == 0)
      return false;
    SendKeys(box, {QStringLiteral("Return")});
    return PollFor([&]() { return !HasVisibleWindow(title_pattern); });
  }

  std::string Log() const { return ReadProgramLog(folder); }
  bool LogHas(const char* text, int timeout_ms = 120000) const
  {
    return PollFor([&]() { return Log().find(text) != std::string::npos; }, timeout_ms);
  }

  size_t CountSaveStates() const
  {
    std::vector<FileSystem::FindResult> files;
    FileSystem::FindFiles(dir.File("savestates").c_str(), "*", FileSystem::FindFlags::Files, &files);
    return files.size();
  }

  void Terminate() { Signal(SIGTERM); }
  void Signal(int signal_number) { kill(static_cast<pid_t>(program.processId()), signal_number); }

  // The board's EEPROM as the program wrote it into its data folder at the machine's end.
  std::optional<HeapByteArray> EEPROM() const
  {
    return FileSystem::ReadBinaryFile((folder.app + "/nvram/sncwgltd/at28c16").c_str(), nullptr);
  }

  std::vector<std::string> Captures() const
  {
    std::vector<FileSystem::FindResult> files;
    FileSystem::FindFiles((folder.app + "/videos").c_str(), "*", FileSystem::FindFlags::Files, &files);
    std::vector<std::string> paths;
    for (const FileSystem::FindResult& file : files)
      paths.push_back(file.file_name);
    return paths;
  }

  // Waits for the end; false when a shutdown question showed on the way.
  bool EndsWithoutAQuestion(int timeout_ms = 120000)
  {
    QElapsedTimer timer;
    timer.start();
    while (!program.waitForFinished(100) && timer.elapsed() < timeout_ms)
    {
      if (HasVisibleWindow(QUESTION_TITLE))
        return false;
    }
    return program.state() == QProcess::NotRunning;
  }

  // Ended by itself with exit code 0 (no crash, no forced second signal).
  ::testing::AssertionResult EndedCleanly() const
  {
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
      return ::testing::AssertionFailure() << "exit code " << program.exitCode() << "\n" << Log();
    for (const char* fault : {"Panic", "double free", "AddressSanitizer", "Assertion failed"})
    {
      if (Log().find(fault) != std::string::npos)
        return ::testing::AssertionFailure() << fault << "\n" << Log();
    }
    return ::testing::AssertionSuccess();
  }
};

// SIGTERM while "Are you sure you want to shut down the virtual machine?" is open, asked by Power Off
// and by Exit: the question goes, and the program ends as a plain SIGTERM ends it, with the resume state
// that "save state on exit" asks for.
TEST(QtProgramExit, TerminationClosesTheShutdownQuestionAndEndsAsAPlainTerminationDoes)
{
  const struct
  {
    const char* menu_key;
    const char* action;
  } askers[] = {{"o", "Power Off"}, {"x", "Exit"}};
  for (const auto& asker : askers)
  {
    SCOPED_TRACE(asker.action);
    ExitSession session;
    ASSERT_TRUE(session.StartWithSet("SaveStateOnExit = true\n"));
    const WId window = WaitForVisibleWindow(GAME_TITLE);
    ASSERT_NE(window, 0u) << session.Log();
    ASSERT_TRUE(session.LogHas("DONE")) << session.Log();

    SendKeys(window, {QStringLiteral("alt+s"), QString::fromLatin1(asker.menu_key)});
    ASSERT_NE(WaitForVisibleWindow(QUESTION_TITLE, 60000), 0u) << session.Log();
    session.Terminate();
    ASSERT_TRUE(session.program.waitForFinished(120000)) << session.Log();
    EXPECT_TRUE(session.EndedCleanly());
    EXPECT_EQ(session.CountSaveStates(), 1u) << session.Log();
  }
}

// A set running with a capture (started by its hotkey) ends through each sequence of console signals as a
// plain SIGTERM ends it: exit status 0, the board's EEPROM written, the capture a whole file.
TEST(QtProgramExit, HangUpAndTerminationAfterACtrlCEndAsAPlainTermination)
{
  enum class Step
  {
    HangUp,
    CtrlCAnsweredNoThenTerminate,
    CtrlCQuestionOpenThenTerminate,
  };
  const struct
  {
    const char* name;
    Step step;
  } cases[] = {{"SIGHUP", Step::HangUp},
               {"CTRL+C, No, SIGTERM", Step::CtrlCAnsweredNoThenTerminate},
               {"CTRL+C, question open, SIGTERM", Step::CtrlCQuestionOpenThenTerminate}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    ExitSession session;
    ASSERT_TRUE(session.StartWithSet({}, "[MediaCapture]\nContainer = mkv\nVideoWidth = 320\nVideoHeight = 240\n\n"
                                         "[Hotkeys]\nToggleMediaCapture = Keyboard/F7\n"));
    const WId window = WaitForVisibleWindow(GAME_TITLE);
    ASSERT_NE(window, 0u) << session.Log();
    ASSERT_TRUE(session.LogHas("DONE")) << session.Log();
    SendKeys(window, {QStringLiteral("F7")});
    ASSERT_TRUE(session.LogHas("Starting capturing audio and video to")) << session.Log();

    if (c.step == Step::HangUp)
    {
      session.Signal(SIGHUP);
    }
    else
    {
      session.Signal(SIGINT);
      const WId question = WaitForVisibleWindow(QUESTION_TITLE, 60000);
      ASSERT_NE(question, 0u) << session.Log();
      if (c.step == Step::CtrlCAnsweredNoThenTerminate)
      {
        SendKeys(question, {QStringLiteral("Escape")});
        ASSERT_TRUE(PollFor([]() { return !HasVisibleWindow(QUESTION_TITLE); })) << session.Log();
        ASSERT_EQ(session.program.state(), QProcess::Running) << session.Log();
      }
      session.Terminate();
    }
    ASSERT_TRUE(session.EndsWithoutAQuestion()) << session.Log();
    EXPECT_TRUE(session.EndedCleanly());

    const std::optional<HeapByteArray> eeprom = session.EEPROM();
    ASSERT_TRUE(eeprom.has_value()) << session.Log();
    EXPECT_EQ(eeprom->size(), 2080u);
    const std::vector<std::string> captures = session.Captures();
    ASSERT_EQ(captures.size(), 1u) << session.Log();
    const std::string probe =
      RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + captures[0] + "' 2>&1");
    EXPECT_GT(std::atof(probe.c_str()), 0.0) << probe << session.Log();
  }
}

// A CTRL+C answered No leaves the next CTRL+C asking again; a second CTRL+C while its question is open
// forces the end (exit status 1) at once.
TEST(QtProgramExit, OnlyASecondCtrlCOverItsOpenQuestionForcesTheEnd)
{
  ExitSession session;
  ASSERT_TRUE(session.StartWithSet({}));
  ASSERT_NE(WaitForVisibleWindow(GAME_TITLE), 0u) << session.Log();
  ASSERT_TRUE(session.LogHas("DONE")) << session.Log();

  session.Signal(SIGINT);
  const WId question = WaitForVisibleWindow(QUESTION_TITLE, 60000);
  ASSERT_NE(question, 0u) << session.Log();
  SendKeys(question, {QStringLiteral("Escape")});
  ASSERT_TRUE(PollFor([]() { return !HasVisibleWindow(QUESTION_TITLE); })) << session.Log();

  session.Signal(SIGINT);
  ASSERT_NE(WaitForVisibleWindow(QUESTION_TITLE, 60000), 0u) << session.Log();
  ASSERT_EQ(session.program.state(), QProcess::Running) << session.Log();
  session.Signal(SIGINT);
  ASSERT_TRUE(session.program.waitForFinished(60000)) << session.Log();
  EXPECT_EQ(session.program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(session.program.exitCode(), 1) << session.Log();
}

// Where the machine lets a user namespace mount file systems (unshare -rm), the launcher that runs the
// program there after the shell `script` set its mounts up ($1 is the test's folder); empty with the
// reason in `why_not` otherwise.
QStringList MountingLauncher(const TestSupport::TempDir& dir, const std::string& script, std::string* why_not)
{
  const std::string probe = dir.File("probe");
  FileSystem::CreateDirectory(probe.c_str(), false, nullptr);
  const std::string answer =
    RunCommand("unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs \"$0\" && echo mounted' '" + probe + "' 2>&1");
  if (answer.find("mounted") == std::string::npos)
  {
    *why_not = "this machine cannot mount a file system in a user namespace (unshare -rm): " + answer;
    return {};
  }
  return {QStringLiteral("unshare"), QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
          QString::fromStdString(script + " && shift && exec \"$@\""), QStringLiteral("sh"),
          QString::fromStdString(dir.Path())};
}

// A data folder that went read-only after a run (a read-only mount of it, the settings file's folder and
// the state folders with it): the start says once what this run keeps none of, play times are still
// read, F10 says why no screenshot was written, and the board's memory not written at the end is told in
// a box once the window is gone. The files from the first run are left as they were.
TEST(QtProgramStorage, AReadOnlyDataFolderIsToldAtStartAndAtEachWriteThatFails)
{
  ExitSession session;
  std::string why_not;
  const QStringList launcher = MountingLauncher(
    session.dir, "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\"", &why_not);
  if (launcher.isEmpty())
    GTEST_SKIP() << why_not;

  // The first run, on the writable folder, leaves the EEPROM and a play time.
  ASSERT_TRUE(session.StartWithSet("ConfirmPowerOff = false\n", "[Hotkeys]\nScreenshot = Keyboard/F10\n"));
  ASSERT_NE(WaitForVisibleWindow(GAME_TITLE), 0u) << session.Log();
  ASSERT_TRUE(session.LogHas("DONE")) << session.Log();
  session.Terminate();
  ASSERT_TRUE(session.program.waitForFinished(120000)) << session.Log();
  ASSERT_TRUE(session.EndedCleanly());
  const std::optional<HeapByteArray> eeprom = session.EEPROM();
  ASSERT_TRUE(eeprom.has_value());
  ASSERT_TRUE(FileSystem::FileExists((session.folder.app + "/playtime.dat").c_str())) << session.Log();

  ASSERT_TRUE(session.StartAgain(session.SetArgument(), launcher));
  EXPECT_TRUE(session.AcknowledgeBox(QStringLiteral("^Folders Cannot Be Written$"))) << session.Log();
  for (const std::string& line :
       {std::string("Vorlax cannot write to some of its folders, so this run keeps none of the following:"),
        fmt::format("settings ({})", session.dir.Path()),
        fmt::format("the log file, the boards' memory (NVRAM) and play times ({})", session.folder.app),
        fmt::format("save states ({})", session.dir.File("savestates"))})
  {
    EXPECT_TRUE(session.LogHas(line.c_str(), 0)) << line << "\n" << session.Log();
  }
  const WId window = WaitForVisibleWindow(GAME_TITLE);
  ASSERT_NE(window, 0u) << session.Log();
  ASSERT_TRUE(session.LogHas("DONE")) << session.Log();
  SendKeys(window, {QStringLiteral("F10")});
  EXPECT_TRUE(session.LogHas("Failed to save screenshot to '")) << session.Log();

  SendKeys(window, {QStringLiteral("alt+s"), QStringLiteral("x")});
  EXPECT_TRUE(session.AcknowledgeBox(QStringLiteral("^Board Memory Not Saved$"))) << session.Log();
  ASSERT_TRUE(session.program.waitForFinished(120000)) << session.Log();
  EXPECT_TRUE(session.EndedCleanly());
  EXPECT_TRUE(session.LogHas("The board's memory file '", 0)) << session.Log();
  EXPECT_EQ(session.Log().find("Failed to open 'playtime.dat' for load"), std::string::npos) << session.Log();
  EXPECT_EQ(session.Log().find("Settings Not Saved"), std::string::npos) << session.Log();
  const std::optional<HeapByteArray> after = session.EEPROM();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(std::equal(eeprom->data(), eeprom->data() + eeprom->size(), after->data(), after->data() + after->size()));
}

// A full file system under the board's memory folder and the settings file (small file systems of the
// program's own, filled while the set runs): a settings change says in a box that it is not kept, and
// the board's memory not written at the end is told once the window is gone.
TEST(QtProgramStorage, AFullFileSystemTellsWhatWasNotKept)
{
  ExitSession session;
  std::string why_not;
  const QStringList launcher = MountingLauncher(
    session.dir,
    "for d in \"$1/app/nvram\" \"$1/conf\"; do mkdir -p \"$d\" && mount -t tmpfs -o size=128k tmpfs \"$d\" || "
    "exit 1; done; cp \"$1/settings.ini\" \"$1/conf/settings.ini\"",
    &why_not);
  if (launcher.isEmpty())
    GTEST_SKIP() << why_not;

  ASSERT_TRUE(session.Start("ConfirmPowerOff = false\n", {}, session.SetArgument(), launcher,
                            session.dir.File("conf/settings.ini")));
  const WId window = WaitForVisibleWindow(GAME_TITLE);
  ASSERT_NE(window, 0u) << session.Log();
  ASSERT_TRUE(session.LogHas("DONE")) << session.Log();
  // Filled from outside, through the program's view of its mounts.
  const std::string root = fmt::format("/proc/{}/root", session.program.processId());
  for (const std::string folder : {session.folder.app + "/nvram", session.dir.File("conf")})
    RunCommand("dd if=/dev/zero of='" + root + folder + "/filler' bs=4k 2>&1");

  SendKeys(window, {QStringLiteral("alt+v"), QStringLiteral("t")});
  EXPECT_TRUE(session.AcknowledgeBox(QStringLiteral("^Settings Not Saved$"))) << session.Log();
  EXPECT_TRUE(session.LogHas("The settings you changed stay in effect until Vorlax ends, but they are not kept.", 0))
    << session.Log();

  SendKeys(window, {QStringLiteral("alt+s"), QStringLiteral("x")});
  EXPECT_TRUE(session.AcknowledgeBox(QStringLiteral("^Board Memory Not Saved$"))) << session.Log();
  ASSERT_TRUE(session.program.waitForFinished(120000)) << session.Log();
  EXPECT_TRUE(session.EndedCleanly());
  EXPECT_TRUE(session.LogHas(
    fmt::format("The board's memory file '{}/nvram/sncwgltd/at28c16' could not be written", session.folder.app).c_str(),
    0))
    << session.Log();
}

// A settings file of random bytes is replaced by the defaults: the start says so, and where the old file
// went, before the setup wizard asks.
TEST(QtProgramStorage, AnUnreadableSettingsFileIsToldAndKeptBesideTheNewOne)
{
  ExitSession session;
  ASSERT_TRUE(MakeZNProgramFolder(session.dir, TestSupport::MakeZNBootSet(), &session.folder));
  const std::string settings = session.dir.File("settings.ini");
  std::string bytes(4096, '\0');
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = static_cast<char>((i * 2654435761u) >> 11);
  ASSERT_TRUE(FileSystem::WriteStringToFile(settings.c_str(), bytes, nullptr));
  ASSERT_TRUE(session.StartAgain({}));

  EXPECT_TRUE(session.AcknowledgeBox(QStringLiteral("^Settings File Unreadable$"))) << session.Log();
  EXPECT_TRUE(session.LogHas(fmt::format("Vorlax could not read its settings file '{}' (", settings).c_str(), 0))
    << session.Log();
  EXPECT_TRUE(session.LogHas(fmt::format("The old file was kept as '{}.bak'.", settings).c_str(), 0)) << session.Log();
  EXPECT_EQ(FileSystem::ReadFileToString((settings + ".bak").c_str(), nullptr).value_or(""), bytes);
  EXPECT_NE(WaitForVisibleWindow(QStringLiteral("^Vorlax Setup Wizard$")), 0u) << session.Log();
  session.program.kill();
  session.program.waitForFinished(30000);
}

// A second program on the same data folder is warned at start, and the first one's live log is left
// alone: the second writes a log file of its own beside it.
TEST(QtProgramStorage, ASecondProgramOnTheDataFolderIsWarnedAndLeavesTheLiveLogAlone)
{
  ExitSession first;
  ASSERT_TRUE(first.Start({}, "[Logging]\nLogToFile = true\n", {}));
  ASSERT_NE(WaitForVisibleWindow(IDLE_TITLE), 0u) << first.Log();
  const std::string log_path = first.folder.app + "/vorlax.log";
  ASSERT_TRUE(PollFor([&]() { return FileSystem::FileExists(log_path.c_str()); })) << first.Log();

  QProcess second;
  const std::string second_output = first.dir.File("second.log");
  {
    ZNProgramFolder folder = first.folder;
    folder.log = second_output;
    ASSERT_TRUE(StartZNProgram(second, first.dir, folder, first.dir.File("settings.ini")));
  }
  const auto second_log = [&]() { return FileSystem::ReadFileToString(second_output.c_str(), nullptr).value_or(""); };
  const WId box = WaitForVisibleWindow(QStringLiteral("^Vorlax Is Already Running$"), 120000);
  EXPECT_NE(box, 0u) << second_log();
  EXPECT_NE(second_log().find(fmt::format("Another Vorlax is running with the data folder '{}'.", first.folder.app)),
            std::string::npos)
    << second_log();
  if (box != 0)
    SendKeys(box, {QStringLiteral("Return")});
  const std::string second_file = first.folder.app + "/vorlax-2.log";
  EXPECT_TRUE(PollFor([&]() { return FileSystem::FileExists(second_file.c_str()); })) << second_log();

  kill(static_cast<pid_t>(second.processId()), SIGTERM);
  ASSERT_TRUE(second.waitForFinished(120000)) << second_log();
  EXPECT_EQ(second.exitCode(), 0) << second_log();
  first.Terminate();
  ASSERT_TRUE(first.program.waitForFinished(120000)) << first.Log();
  EXPECT_TRUE(first.EndedCleanly());
  // The first program's file holds its own run whole, and no older file was made of it.
  const std::string first_file = FileSystem::ReadFileToString(log_path.c_str(), nullptr).value_or("");
  EXPECT_FALSE(first_file.empty());
  EXPECT_EQ(first_file.find("is written by another running program"), std::string::npos) << first_file;
  EXPECT_FALSE(FileSystem::FileExists((first.folder.app + "/vorlax.old.log").c_str()));
  EXPECT_NE(FileSystem::ReadFileToString(second_file.c_str(), nullptr).value_or("").find("is written by another running program"),
            std::string::npos);
}

// The points of a start the tests below end it at: the main window shown with the boot request on its
// way, the set's archive being read, the render window handed over, the GPU set up (its pipelines then
// compile, their progress drawn on the display), the machine running.
const char* const START_POINTS[] = {nullptr, "Boot Filename:", "Render window is", "Resolution Scale:", "DONE"};

// SIGTERM at each point of a start ends the program without ever asking the shutdown question.
TEST(QtProgramExit, TerminationWhileASetIsStartingNeverAsks)
{
  for (const char* point : START_POINTS)
  {
    SCOPED_TRACE(point ? point : "main window shown");
    ExitSession session;
    ASSERT_TRUE(session.StartWithSet({}));
    ASSERT_NE(WaitForVisibleWindow(IDLE_TITLE + QStringLiteral("|") + GAME_TITLE), 0u) << session.Log();
    if (point)
      ASSERT_TRUE(session.LogHas(point)) << session.Log();
    session.Terminate();
    EXPECT_TRUE(session.EndsWithoutAQuestion()) << session.Log();
    EXPECT_TRUE(session.EndedCleanly());
  }
}

// The window closed (as by a window manager's close button) at each point of a start ends the program,
// with the game drawn through Vulkan and through OpenGL: the display's surface is not taken from a
// machine still presenting to it.
TEST(QtProgramExit, ClosingTheWindowWhileASetIsStartingEndsTheProgram)
{
  for (const char* renderer : {"Vulkan", "OpenGL"})
  {
    for (const char* point : START_POINTS)
    {
      SCOPED_TRACE(fmt::format("{} at {}", renderer, point ? point : "main window shown"));
      ExitSession session;
      ASSERT_TRUE(session.StartWithSet("ConfirmPowerOff = false\n", fmt::format("[GPU]\nRenderer = {}\n", renderer)));
      const WId window = WaitForVisibleWindow(IDLE_TITLE + QStringLiteral("|") + GAME_TITLE);
      ASSERT_NE(window, 0u) << session.Log();
      if (point)
        ASSERT_TRUE(session.LogHas(point)) << session.Log();
      ASSERT_TRUE(SendDeleteWindow(window));
      ASSERT_TRUE(session.program.waitForFinished(120000)) << session.Log();
      EXPECT_TRUE(session.EndedCleanly());
    }
  }
}

// The game list shows the set's row (drawn over the list's empty background below it).
bool ShowsTheSetsRow(WId window)
{
  const QImage image = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
  if (image.width() < 600 || image.height() < 320)
    return false;
  const QRgb background = image.pixel(450, 300);
  for (int x = 440; x < 600; x++)
  {
    for (int y = 70; y < 86; y++)
    {
      if (image.pixel(x, y) != background)
        return true;
    }
  }
  return false;
}

// System > Resume, the second entry of the menu, clicked once the pointer has lit it; false when the
// menu did not open or the entry (greyed) did not light.
bool ClickSystemResume(WId window)
{
  const auto move = [window](int x, int y) {
    RunXdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window), QString::number(x),
                QString::number(y)});
  };
  const auto menu_area = [window]() {
    return QGuiApplication::primaryScreen()->grabWindow(window, 10, 40, 190, 20).toImage();
  };
  const QImage closed = menu_area();
  move(30, 8);
  RunXdotool({QStringLiteral("click"), QStringLiteral("1")});
  if (!PollFor([&]() { return menu_area() != closed; }))
    return false;
  const QImage open = menu_area();
  move(57, 51);
  if (!PollFor([&]() { return menu_area() != open; }))
    return false;
  RunXdotool({QStringLiteral("click"), QStringLiteral("1")});
  return true;
}

// Power Off with "Save State For Resume", then System > Resume at once: the set just saved starts again
// from its resume state, although the refreshed list has no row selected.
TEST(QtProgramExit, ResumeRightAfterASavedPowerOffResumesThatSet)
{
  ExitSession session;
  ASSERT_TRUE(session.StartWithSet("SaveStateOnExit = true\n"));
  const WId window = WaitForVisibleWindow(GAME_TITLE);
  ASSERT_NE(window, 0u) << session.Log();
  ASSERT_TRUE(session.LogHas("DONE")) << session.Log();

  SendKeys(window, {QStringLiteral("alt+s"), QStringLiteral("o")});
  const WId question = WaitForVisibleWindow(QUESTION_TITLE, 60000);
  ASSERT_NE(question, 0u) << session.Log();
  SendKeys(question, {QStringLiteral("Return")});
  ASSERT_TRUE(PollFor([]() { return HasVisibleWindow(IDLE_TITLE); })) << session.Log();
  ASSERT_EQ(session.CountSaveStates(), 1u) << session.Log();

  ASSERT_TRUE(PollFor([window]() { return ShowsTheSetsRow(window); })) << session.Log();
  ASSERT_TRUE(ClickSystemResume(window)) << session.Log();
  ASSERT_NE(WaitForVisibleWindow(GAME_TITLE), 0u) << session.Log();
  EXPECT_TRUE(session.LogHas("Loaded arcade state")) << session.Log();
  session.Terminate();
  ASSERT_TRUE(session.program.waitForFinished(120000)) << session.Log();
  EXPECT_TRUE(session.EndedCleanly());

  // In the next session, before anything is selected, Resume takes the newest resume state (the one the
  // termination saved), as Big Picture does.
  ASSERT_TRUE(session.StartAgain({}));
  const WId next = WaitForVisibleWindow(IDLE_TITLE);
  ASSERT_NE(next, 0u) << session.Log();
  ASSERT_TRUE(PollFor([next]() { return ShowsTheSetsRow(next); })) << session.Log();
  ASSERT_TRUE(ClickSystemResume(next)) << session.Log();
  ASSERT_NE(WaitForVisibleWindow(GAME_TITLE), 0u) << session.Log();
  EXPECT_TRUE(session.LogHas("Loaded arcade state")) << session.Log();
  session.Terminate();
  ASSERT_TRUE(session.program.waitForFinished(120000)) << session.Log();
  EXPECT_TRUE(session.EndedCleanly());
}

} // namespace
