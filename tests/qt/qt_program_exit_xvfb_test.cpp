// The ways the program ends, on a real X server (Xvfb) with the program as a process and the synthetic ZN
// set: SIGTERM while the shutdown question is open and while a set is starting, SIGHUP and SIGTERM after
// a CTRL+C while a capture runs, the window closed at several points of a start with the renderer on
// Vulkan and on OpenGL, and Resume right after a Power Off that saved the set.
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

  bool Start(const std::string& main, const std::string& more, const QStringList& arguments)
  {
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
           StartZNProgram(program, dir, folder, settings, arguments);
  }

  // The set booted from the command line.
  bool StartWithSet(const std::string& main, const std::string& more = {})
  {
    return Start(main, more, {QString::fromStdString(dir.File("roms") + "/sncwgltd.zip")});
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

  // The list is back with the set's row (drawn over the list's empty background below it).
  const auto row_shown = [window]() {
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
  };
  ASSERT_TRUE(PollFor(row_shown)) << session.Log();

  // System > Resume, the second entry, clicked once the pointer has lit it.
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
  ASSERT_TRUE(PollFor([&]() { return menu_area() != closed; })) << session.Log();
  const QImage open = menu_area();
  move(57, 51);
  ASSERT_TRUE(PollFor([&]() { return menu_area() != open; })) << session.Log();
  RunXdotool({QStringLiteral("click"), QStringLiteral("1")});
  ASSERT_NE(WaitForVisibleWindow(GAME_TITLE), 0u) << session.Log();
  EXPECT_TRUE(session.LogHas("Loaded arcade state")) << session.Log();

  session.Terminate();
  ASSERT_TRUE(session.program.waitForFinished(120000)) << session.Log();
  EXPECT_TRUE(session.EndedCleanly());
}

} // namespace
