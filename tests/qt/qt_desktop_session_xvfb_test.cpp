// The program as a new user meets it, on a real X server (Xvfb): a fresh home, a folder holding a
// synthetic ZN-1 set and the set's database in the resources folder. The set shows in the game list and
// boots by double-click; F11 makes the game fullscreen and back; the slot keys save and load the
// game's slot 1; Power Off ends the game and the list comes back. A slot state refused for its NVRAM
// loads with the saved NVRAM at the user's word, and its box takes no key typed into it.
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
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const QString IDLE_TITLE = QStringLiteral("^Vorlax( [0-9.]+)?$");

// The program on a fresh folder with the set, its settings as the setup wizard leaves them.
struct WizardSession
{
  TestSupport::TempDir dir;
  ZNProgramFolder folder;
  QProcess program;
  // More sets of the same program and board, beside the first in the folder and the database.
  std::vector<TestSupport::ZNSet> more_sets;

  bool Start(const QStringList& arguments = {}, const std::string& more_settings = {})
  {
    if (!MakeZNProgramFolder(dir, TestSupport::MakeZNBootSet(), &folder))
      return false;
    std::string database = TestSupport::MakeZNDatabase(TestSupport::MakeZNBootSet());
    for (const TestSupport::ZNSet& set : more_sets)
    {
      const std::string games = TestSupport::MakeZNGamesSection(set);
      database += games.substr(games.find('\n') + 1);
      if (!TestSupport::WriteZNArchives(set, folder.roms, folder.roms))
        return false;
    }
    if (!more_sets.empty() &&
        !FileSystem::WriteStringToFile((folder.app + "/resources/dedarevo.yaml").c_str(), database, nullptr))
      return false;
    const std::string settings = dir.File("settings.ini");
    return FileSystem::WriteStringToFile(
             settings.c_str(),
             fmt::format("[Main]\nSettingsVersion = 3\nSetupWizardIncomplete = false\nConfirmPowerOff = false\n\n"
                         "[GameList]\nPaths = {}\n\n[InputSources]\nSDL = false\n\n[Audio]\nBackend = Null\n\n"
                         "[Logging]\nLogToConsole = true\n\n[BIOS]\nSearchDirectory = {}\n\n[Folders]\nCache = {}\n"
                         "SaveStates = {}\n\n{}",
                         folder.roms, folder.roms, dir.File("cache"), dir.File("savestates"), more_settings),
             nullptr) &&
           StartZNProgram(program, dir, folder, settings, arguments);
  }
  std::string Log() const { return ReadProgramLog(folder); }

  // System > Start Arcade Set... with the set's file name; the game's window once the set has booted,
  // 0 otherwise.
  WId StartTheSetFromTheSystemMenu()
  {
    const WId main_window = WaitForVisibleWindow(IDLE_TITLE);
    if (main_window == 0)
      return 0;
    SendKeys(main_window, {QStringLiteral("alt+s"), QStringLiteral("Return")});
    const WId dialog = WaitForVisibleWindow(QStringLiteral("^Select Arcade Set$"), 60000);
    if (dialog == 0)
      return 0;
    TypeText(dialog, QStringLiteral("sncwgltd.zip"));
    SendKeys(dialog, {QStringLiteral("Return")});
    const WId game = WaitForVisibleWindow(QStringLiteral("^sncwgltd - Vorlax$"), 120000);
    return (game != 0 && PollFor([this]() { return Log().find("DONE") != std::string::npos; })) ? game : 0;
  }

  // A termination request ends the program normally.
  void ExpectCleanEndOnSigterm()
  {
    kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0) << Log();
  }
};

// Pixels of `area` whose colour differs from `colour`.
int CountOtherPixels(const QImage& image, const QRect& area, QRgb colour)
{
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); y++)
  {
    for (int x = area.left(); x <= area.right(); x++)
      count += (image.pixel(x, y) != colour) ? 1 : 0;
  }
  return count;
}

// Whether the grid's first cover, at the top left below the toolbar, differs from the empty background:
// the scan has listed the set.
bool FirstCoverListed(WId window)
{
  const QImage image = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
  const QPoint cover(132, 180);
  const QPoint background(600, 400);
  return image.width() > background.x() && image.height() > background.y() &&
         image.pixel(cover) != image.pixel(background);
}

// Double-clicks the grid's first cover once it is listed.
bool DoubleClickFirstCover(WId window)
{
  if (!PollFor([window]() { return FirstCoverListed(window); }))
    return false;
  RunXdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window), QStringLiteral("132"),
              QStringLiteral("180"), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
              QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
  return true;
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
  ASSERT_TRUE(DoubleClickFirstCover(main_window)) << read_log();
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
  EXPECT_TRUE(PollFor([&]() { return HasVisibleWindow(IDLE_TITLE) && FirstCoverListed(main_window); })) << read_log();

  kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0) << read_log();
}

// System > Start Arcade Set... opens in the ROM folder, where the set's file name alone starts it. Paused
// from the System menu, the game's last picture comes back once a menu that covered it has closed.
TEST(QtDesktopSession, StartArcadeSetOpensInTheROMFolderAndThePausedPictureComesBack)
{
  WizardSession session;
  ASSERT_TRUE(session.Start());
  const auto read_log = [&session]() { return session.Log(); };
  const WId main_window = WaitForVisibleWindow(IDLE_TITLE);
  ASSERT_NE(main_window, 0u) << read_log();

  SendKeys(main_window, {QStringLiteral("alt+s"), QStringLiteral("Return")});
  const WId dialog = WaitForVisibleWindow(QStringLiteral("^Select Arcade Set$"), 60000);
  ASSERT_NE(dialog, 0u) << read_log();
  TypeText(dialog, QStringLiteral("sncwgltd.zip"));
  SendKeys(dialog, {QStringLiteral("Return")});
  ASSERT_TRUE(PollFor([]() { return !HasVisibleWindow(QStringLiteral("^Select Arcade Set$")); }, 20000))
    << "the dialog did not take the bare file name";
  ASSERT_NE(WaitForVisibleWindow(QStringLiteral("^sncwgltd - Vorlax$"), 120000), 0u) << read_log();
  ASSERT_TRUE(PollFor([&]() { return read_log().find("DONE") != std::string::npos; })) << read_log();

  // The display below the menu bar, where the System menu opens; the status bar's counters at the
  // bottom right, which go away when the machine pauses.
  const auto grab = [main_window]() { return QGuiApplication::primaryScreen()->grabWindow(main_window).toImage(); };
  const QRect under_menu(20, 60, 120, 120);
  const auto counters = [](const QImage& image) {
    return QRect(image.width() / 3, image.height() - 16, image.width() / 2, 10);
  };
  QRgb picture = 0;
  ASSERT_TRUE(PollFor([&]() {
    const QImage image = grab();
    if (image.width() < 400 || image.height() < 300)
      return false;
    picture = image.pixel(under_menu.center());
    return CountOtherPixels(image, under_menu, picture) == 0 &&
           CountOtherPixels(image, counters(image), image.pixel(counters(image).topLeft())) > 0;
  })) << read_log();

  SendKeys(main_window, {QStringLiteral("alt+s"), QStringLiteral("p")});
  ASSERT_TRUE(PollFor([&]() {
    const QImage image = grab();
    return CountOtherPixels(image, counters(image), image.pixel(counters(image).topLeft())) == 0;
  })) << read_log();

  SendKeys(main_window, {QStringLiteral("alt+s")});
  EXPECT_TRUE(PollFor([&]() { return CountOtherPixels(grab(), under_menu, picture) > 0; })) << read_log();
  SendKeys(main_window, {QStringLiteral("Escape")});
  EXPECT_TRUE(PollFor([&]() { return CountOtherPixels(grab(), under_menu, picture) == 0; }, 20000)) << read_log();

  kill(static_cast<pid_t>(session.program.processId()), SIGTERM);
  ASSERT_TRUE(session.program.waitForFinished(60000));
  EXPECT_EQ(session.program.exitCode(), 0) << read_log();
}

// The pause key pauses the game and the pause icon is drawn at once in the display's top right corner,
// with no frame step or window event to bring it.
TEST(QtDesktopSession, PauseKeyDrawsThePauseIconAtOnce)
{
  WizardSession session;
  ASSERT_TRUE(session.Start({}, "[Hotkeys]\nTogglePause = Keyboard/Space\n"));
  const auto read_log = [&session]() { return session.Log(); };
  const WId game = session.StartTheSetFromTheSystemMenu();
  ASSERT_NE(game, 0u) << read_log();

  // The corner below the menu bar, one colour while the game runs.
  const auto grab = [game]() { return QGuiApplication::primaryScreen()->grabWindow(game).toImage(); };
  const auto corner = [](const QImage& image) { return QRect(image.width() - 100, 40, 90, 90); };
  QRgb picture = 0;
  ASSERT_TRUE(PollFor([&]() {
    const QImage image = grab();
    if (image.width() < 400 || image.height() < 300)
      return false;
    picture = image.pixel(corner(image).center());
    return CountOtherPixels(image, corner(image), picture) == 0;
  })) << read_log();

  SendKeys(game, {QStringLiteral("space")});
  EXPECT_TRUE(PollFor([&]() {
    const QImage image = grab();
    return CountOtherPixels(image, corner(image), picture) > 20;
  }, 20000)) << read_log();

  session.ExpectCleanEndOnSigterm();
}

// The slot keys save and load; the undo key takes the load back once, says so on the screen, and the
// machine before the load was kept once.
TEST(QtDesktopSession, UndoLoadStateTakesTheLoadBackAndSaysSo)
{
  WizardSession session;
  ASSERT_TRUE(session.Start({}, "[Hotkeys]\nSaveGlobalState1 = Keyboard/F1\nLoadGlobalState1 = Keyboard/F3\n"
                                "UndoLoadState = Keyboard/F5\n"));
  const auto read_log = [&session]() { return session.Log(); };
  const auto count = [&read_log](const std::string& text) {
    const std::string log = read_log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      n++;
    return n;
  };
  const WId game = session.StartTheSetFromTheSystemMenu();
  ASSERT_NE(game, 0u) << read_log();

  SendKeys(game, {QStringLiteral("F1")});
  ASSERT_TRUE(PollFor([&]() { return count("Saved arcade state 'sncwgltd.slot01.sav'") == 1; })) << read_log();
  SendKeys(game, {QStringLiteral("F3")});
  ASSERT_TRUE(PollFor([&]() { return count("Loaded arcade state 'sncwgltd.slot01.sav'") == 1; })) << read_log();
  SendKeys(game, {QStringLiteral("F5")});
  ASSERT_TRUE(PollFor([&]() { return count("Loaded undo save state.") == 1; })) << read_log();
  EXPECT_TRUE(PollFor([&]() { return count("Load undone: the game is back where it was before the load.") == 1; }))
    << read_log();
  EXPECT_EQ(count("Saved undo load state"), 1u) << read_log();

  session.ExpectCleanEndOnSigterm();
}

// A refused state load (System > Load State > Load From File... with a file that is no save state)
// shows its box; the game pauses while the box is open, so the keys typed into it are not the game's, and
// runs on once it is closed. The status bar's counters at the bottom right go away while it is paused.
TEST(QtDesktopSession, RefusedStateLoadPausesTheGameWhileItsBoxIsOpen)
{
  WizardSession session;
  const std::string damaged = session.dir.File("damaged.sav");
  ASSERT_TRUE(FileSystem::WriteStringToFile(damaged.c_str(), "not a save state", nullptr));
  ASSERT_TRUE(session.Start());
  const auto read_log = [&session]() { return session.Log(); };
  const WId game = session.StartTheSetFromTheSystemMenu();
  ASSERT_NE(game, 0u) << read_log();

  const auto counters_shown = [game]() {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(game).toImage();
    const QRect counters(image.width() / 3, image.height() - 16, image.width() / 2, 10);
    return image.width() > 400 && CountOtherPixels(image, counters, image.pixel(counters.topLeft())) > 0;
  };
  ASSERT_TRUE(PollFor(counters_shown)) << read_log();

  SendKeys(game, {QStringLiteral("alt+s"), QStringLiteral("l"), QStringLiteral("Down"), QStringLiteral("Return")});
  const WId chooser = WaitForVisibleWindow(QStringLiteral("^Select Save State File$"), 60000);
  ASSERT_NE(chooser, 0u) << read_log();
  TypeText(chooser, QString::fromStdString(damaged));
  SendKeys(chooser, {QStringLiteral("Return")});
  const WId box = WaitForVisibleWindow(QStringLiteral("^Cannot Load Save State$"), 60000);
  ASSERT_NE(box, 0u) << read_log();
  EXPECT_TRUE(PollFor([&]() { return !counters_shown(); }, 20000)) << "the game ran on behind the box";

  SendKeys(box, {QStringLiteral("Return")});
  ASSERT_TRUE(PollFor([]() { return !HasVisibleWindow(QStringLiteral("^Cannot Load Save State$")); }, 20000));
  EXPECT_TRUE(PollFor(counters_shown, 20000)) << "the game stayed paused";
  session.ExpectCleanEndOnSigterm();
}

// Two sets in the grid, the second started from the System menu; double-clicking the first set's cover
// while it runs asks to shut it down (its resume state saved, as at Power Off with "Save State For
// Resume" checked), then starts the first set.
TEST(QtDesktopSession, ASecondSetStartsFromTheListAfterOneQuestion)
{
  WizardSession session;
  TestSupport::ZNSet second = TestSupport::MakeZNBootSet();
  second.set_name = "aerofgts"; // another set the Video System handler accepts, listed first
  session.more_sets.push_back(second);
  ASSERT_TRUE(session.Start({}, "[UI]\nGameListGridView = true\n\n[Main]\nSaveStateOnExit = true\n"));
  const auto read_log = [&session]() { return session.Log(); };

  const WId game = session.StartTheSetFromTheSystemMenu();
  ASSERT_NE(game, 0u) << read_log();

  // View > Game Grid, then a double-click on the first cover.
  SendKeys(game, {QStringLiteral("alt+v"), QStringLiteral("g")});
  ASSERT_TRUE(DoubleClickFirstCover(game)) << read_log();
  const WId question = WaitForVisibleWindow(QStringLiteral("^Start Another Set$"), 60000);
  ASSERT_NE(question, 0u) << read_log();
  SendKeys(question, {QStringLiteral("Return")});

  ASSERT_NE(WaitForVisibleWindow(QStringLiteral("^aerofgts - Vorlax$"), 120000), 0u) << read_log();
  EXPECT_TRUE(PollFor([&]() {
    const std::string log = read_log();
    const size_t first = log.find("DONE");
    return first != std::string::npos && log.find("DONE", first + 1) != std::string::npos;
  })) << read_log();
  EXPECT_NE(read_log().find("Saved arcade state 'sncwgltd."), std::string::npos) << read_log();
  session.ExpectCleanEndOnSigterm();
}

// A slot state refused for its EEPROM (the file changed after the save, as the test menu would change it):
// its box takes none of the keys typed into it, neither the bound pause key nor Return, and stays open;
// its second answer, chosen by its mnemonic, loads the state with the EEPROM it was saved with.
TEST(QtDesktopSession, StateRefusedForItsNVRAMLoadsWithTheSavedNVRAMAtTheUsersWord)
{
  WizardSession session;
  ASSERT_TRUE(session.Start({}, "[Hotkeys]\nSaveGlobalState1 = Keyboard/F1\nLoadGlobalState1 = Keyboard/F3\n"
                                "TogglePause = Keyboard/Space\n"));
  const auto read_log = [&session]() { return session.Log(); };
  const auto log_has = [&read_log](const char* text) { return read_log().find(text) != std::string::npos; };
  const WId game = session.StartTheSetFromTheSystemMenu();
  ASSERT_NE(game, 0u) << read_log();

  SendKeys(game, {QStringLiteral("F1")});
  ASSERT_TRUE(PollFor([&]() { return log_has("Saved arcade state 'sncwgltd.slot01.sav'"); })) << read_log();
  std::vector<FileSystem::FindResult> files;
  FileSystem::FindFiles(session.dir.Path().c_str(), "at28c16",
                        FileSystem::FindFlags::Recursive | FileSystem::FindFlags::Files, &files);
  ASSERT_EQ(files.size(), 1u) << read_log();
  const std::string eeprom = files[0].file_name;
  const std::optional<std::string> saved = FileSystem::ReadFileToString(eeprom.c_str(), nullptr);
  ASSERT_TRUE(saved.has_value() && saved->size() > 0x10);
  std::string changed = *saved;
  changed[0x10] = static_cast<char>(changed[0x10] ^ 0x5A);
  ASSERT_TRUE(FileSystem::WriteStringToFile(eeprom.c_str(), changed, nullptr));

  SendKeys(game, {QStringLiteral("F3")});
  const WId box = WaitForVisibleWindow(QStringLiteral("^Cannot Load Save State$"), 60000);
  ASSERT_NE(box, 0u) << read_log();
  SendKeys(box, {QStringLiteral("space"), QStringLiteral("Return")});
  QThread::msleep(1500);
  EXPECT_TRUE(HasVisibleWindow(QStringLiteral("^Cannot Load Save State$"))) << "a key answered the box";
  EXPECT_FALSE(log_has("Loaded arcade state")) << read_log();

  SendKeys(box, {QStringLiteral("alt+l")});
  ASSERT_TRUE(PollFor([]() { return !HasVisibleWindow(QStringLiteral("^Cannot Load Save State$")); }, 20000));
  EXPECT_TRUE(PollFor([&]() { return log_has("Loaded arcade state 'sncwgltd.slot01.sav'"); })) << read_log();
  EXPECT_TRUE(log_has("Replaced NVRAM 'at28c16'")) << read_log();
  // The EEPROM as the game held it at the save (its boot count may be newer than the file was then): the
  // changed setting is gone.
  const std::optional<std::string> loaded = FileSystem::ReadFileToString(eeprom.c_str(), nullptr);
  ASSERT_TRUE(loaded.has_value() && loaded->size() == saved->size());
  EXPECT_EQ((*loaded)[0x10], (*saved)[0x10]);
  session.ExpectCleanEndOnSigterm();
}

// "-arcadegame" without the set's archive: a box in the user's theme (the dark default, not Qt's light
// grey) says which archive has to follow the game name; the program then ends.
TEST(QtDesktopSession, ArcadeGameWithoutItsArchiveIsExplainedInTheUsersTheme)
{
  WizardSession session;
  ASSERT_TRUE(session.Start({QStringLiteral("-arcadegame"), QStringLiteral("sncwgltd")}));
  const auto read_log = [&session]() { return session.Log(); };
  const WId box = WaitForVisibleWindow(QStringLiteral("^Error$"), 120000);
  ASSERT_NE(box, 0u) << read_log();
  EXPECT_NE(read_log().find("-arcadegame sncwgltd selects a game inside a ROM set archive, so the set's file "
                            "sncwgltd.zip has to follow it, for example:\n-arcadegame sncwgltd /path/to/sncwgltd.zip"),
            std::string::npos)
    << read_log();
  QImage image;
  ASSERT_TRUE(PollFor([&]() {
    image = QGuiApplication::primaryScreen()->grabWindow(box).toImage();
    return image.width() > 10 && image.height() > 10;
  }));
  EXPECT_LT(qGray(image.pixel(4, image.height() - 4)), 128);

  SendKeys(box, {QStringLiteral("Return")});
  ASSERT_TRUE(session.program.waitForFinished(60000));
  EXPECT_EQ(session.program.exitCode(), 1) << read_log();
}

} // namespace
