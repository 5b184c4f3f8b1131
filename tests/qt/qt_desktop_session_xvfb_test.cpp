// The program as a new user meets it, on a real X server (Xvfb): a fresh home, a folder holding a
// synthetic ZN-1 set and the set's database in the resources folder. The set shows in the game list and
// boots by double-click; F11 makes the game fullscreen and back; the slot keys save and load the
// game's slot 1; Power Off ends the game and the list comes back.
#include "qt_xdotool.h"
#include "qt_zn_program.h"

#include "support/temp_dir.h"
#include "support/zn_boot_set.h"

#include "common/file_system.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

#include <csignal>
#include <fmt/format.h>
#include <functional>
#include <unistd.h>

namespace {

const QString IDLE_TITLE = QStringLiteral("^Vorlax( [0-9.]+)?$");

bool PollFor(const std::function<bool()>& condition, int timeout_ms = 60000)
{
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeout_ms)
  {
    if (condition())
      return true;
    QThread::msleep(200);
  }
  return condition();
}

size_t CountFiles(const std::string& folder)
{
  std::vector<FileSystem::FindResult> files;
  FileSystem::FindFiles(folder.c_str(), "*", FileSystem::FindFlags::Recursive | FileSystem::FindFlags::Files, &files);
  return files.size();
}

TEST(QtDesktopSession, FolderSetBootsByDoubleClickThenFullscreenSlotKeysAndPowerOff)
{
  TestSupport::TempDir dir;
  const TestSupport::ZNSet set = TestSupport::MakeZNBootSet();
  ASSERT_FALSE(set.bios.empty());
  ZNProgramFolder folder;
  ASSERT_TRUE(MakeZNProgramFolder(dir, set, &folder));
  const std::string& roms = folder.roms;
  const std::string states = dir.File("savestates");
  // The folder as the setup wizard leaves it; the slot keys and Power Off bound by the user.
  const std::string settings = dir.File("settings.ini");
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    settings.c_str(),
    fmt::format("[Main]\nSettingsVersion = 3\nSetupWizardIncomplete = false\nConfirmPowerOff = false\n\n"
                "[UI]\nGameListGridView = true\n\n[GameList]\nPaths = {}\n\n[InputSources]\nSDL = false\n\n"
                "[Audio]\nBackend = Null\n\n[Logging]\nLogToConsole = true\n\n[BIOS]\nSearchDirectory = {}\n\n"
                "[Folders]\nSaveStates = {}\nCache = {}\n\n"
                "[Hotkeys]\nToggleFullscreen = Keyboard/F11\nSaveGlobalState1 = Keyboard/F1\n"
                "LoadGlobalState1 = Keyboard/F3\nPowerOff = Keyboard/F4\n",
                roms, roms, states, dir.File("cache")),
    nullptr));

  QProcess program;
  ASSERT_TRUE(StartZNProgram(program, dir, folder, settings));
  const auto read_log = [&folder]() { return ReadProgramLog(folder); };

  const WId main_window = WaitForVisibleWindow(IDLE_TITLE);
  ASSERT_NE(main_window, 0u) << read_log();
  const auto grab = [main_window]() { return QGuiApplication::primaryScreen()->grabWindow(main_window).toImage(); };

  // The grid's first cover sits at the top left, below the toolbar; it differs from the empty
  // background once the scan has listed the set.
  const QPoint cover(132, 180);
  const QPoint background(600, 400);
  ASSERT_TRUE(PollFor([&]() {
    const QImage image = grab();
    return image.width() > background.x() && image.height() > background.y() &&
           image.pixel(cover) != image.pixel(background);
  })) << read_log();
  RunXdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(main_window),
              QString::number(cover.x()), QString::number(cover.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
              QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
  ASSERT_NE(WaitForVisibleWindow(QStringLiteral("^sncwgltd - Vorlax$"), 120000), 0u) << read_log();
  const auto log_has = [&read_log](const char* text) {
    return PollFor([&]() { return read_log().find(text) != std::string::npos; });
  };
  ASSERT_TRUE(log_has("DONE")) << read_log();

  // F11 fills the screen with the game and gives the window back.
  const QSize screen = QGuiApplication::primaryScreen()->size();
  const auto fills_screen = [&]() {
    for (const QString& id : FindWindows(program.processId()))
    {
      if (WindowGeometry(id.toULongLong()).size() == screen)
        return true;
    }
    return false;
  };
  SendKeys(main_window, {QStringLiteral("F11")});
  EXPECT_TRUE(PollFor(fills_screen)) << read_log();
  SendKeys(main_window, {QStringLiteral("F11")});
  EXPECT_TRUE(PollFor([&]() { return !fills_screen() && HasVisibleWindow(QStringLiteral("^sncwgltd - Vorlax$")); }))
    << read_log();

  // The game's slot 1: saved, then loaded.
  SendKeys(main_window, {QStringLiteral("F1")});
  EXPECT_TRUE(log_has("Saved arcade state 'sncwgltd.slot01.sav'")) << read_log();
  EXPECT_EQ(CountFiles(states), 1u);
  SendKeys(main_window, {QStringLiteral("F3")});
  EXPECT_TRUE(log_has("Loaded arcade state 'sncwgltd.slot01.sav'")) << read_log();

  // Power Off: the game ends and the list with its set comes back.
  SendKeys(main_window, {QStringLiteral("F4")});
  EXPECT_TRUE(PollFor([&]() {
    const QImage image = grab();
    return HasVisibleWindow(IDLE_TITLE) && image.width() > background.x() && image.height() > background.y() &&
           image.pixel(cover) != image.pixel(background);
  })) << read_log();

  kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0) << read_log();
}

} // namespace
