// The fullscreen interface ("Big Picture") as a new user drives it, on a real X server (Xvfb), with
// the keyboard only and the keys its legends name: a fresh home, a folder holding a synthetic ZN-1 set,
// the program's own fonts. Entered from the View menu: the landing page, the game list, the set started,
// the pause menu by Escape, a slot saved and loaded, the load undone, a named save typed in, a message
// over the paused game, the settings and back, the exit question asked in the interface, power off
// back to the landing page and the exit menu. Entered with -bigpicture: the landing page, fullscreen.
#include "qt_fullscreen_screens.h"
#include "qt_xdotool.h"
#include "qt_zn_program.h"

#include "support/temp_dir.h"
#include "support/zn_boot_set.h"

#include "common/file_system.h"

#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QRawFont>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <fmt/format.h>
#include <string>

namespace {

using namespace QtFullscreenScreens;

const QString IDLE_TITLE = QStringLiteral("^Vorlax( [0-9.]+)?$");
const QString PROMPT_FONT = QStringLiteral(VORLAX_RESOURCES_DIR "/fonts/promptfont.otf");

// The settings file as the setup wizard leaves it, with the default hotkeys (Escape opens the pause
// menu, Space pauses, F10 takes a screenshot).
std::string WriteSettings(const TestSupport::TempDir& dir, const ZNProgramFolder& folder)
{
  const std::string settings = dir.File("settings.ini");
  FileSystem::WriteStringToFile(
    settings.c_str(),
    fmt::format("[Main]\nSettingsVersion = 3\nSetupWizardIncomplete = false\n\n[GameList]\nPaths = {0}\n\n"
                "[InputSources]\nSDL = false\n\n[GPU]\nRenderer = Software\n\n[Audio]\nBackend = Null\n\n"
                "[Logging]\nLogToConsole = true\n\n[BIOS]\nSearchDirectory = {0}\n\n"
                "[Folders]\nSaveStates = {1}\nScreenshots = {2}\nCache = {3}\n\n"
                "[Hotkeys]\nFastForward = Keyboard/Tab\nTogglePause = Keyboard/Space\nScreenshot = Keyboard/F10\n"
                "ToggleFullscreen = Keyboard/F11\nOpenPauseMenu = Keyboard/Escape\n",
                folder.roms, dir.File("savestates"), dir.File("screenshots"), dir.File("cache")),
    nullptr);
  return settings;
}

class QtFullscreenSession : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const TestSupport::ZNSet set = TestSupport::MakeZNBootSet();
    ASSERT_FALSE(set.bios.empty());
    ASSERT_TRUE(MakeZNProgramFolder(m_dir, set, &m_folder));
    m_settings = WriteSettings(m_dir, m_folder);
  }

  void TearDown() override
  {
    if (m_program.state() != QProcess::NotRunning)
    {
      kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
      m_program.waitForFinished(60000);
    }
  }

  bool Start(const QStringList& arguments = {})
  {
    if (!StartZNProgram(m_program, m_dir, m_folder, m_settings, arguments))
      return false;
    m_window = WaitForVisibleWindow(IDLE_TITLE);
    return m_window != 0;
  }

  std::string Log() const { return ReadProgramLog(m_folder); }
  bool LogHas(const std::string& text, int timeout_ms = 60000) const
  {
    return PollFor([&]() { return Log().find(text) != std::string::npos; }, timeout_ms);
  }
  size_t LogCount(const std::string& text) const
  {
    const std::string log = Log();
    size_t count = 0;
    for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1))
      count++;
    return count;
  }

  QImage Grab() const { return QGuiApplication::primaryScreen()->grabWindow(m_window).toImage(); }

  // Keys typed one after the other, then a moment for the interface to draw what they did.
  void Keys(const QStringList& keys) const
  {
    SendKeys(m_window, keys);
    QThread::msleep(400);
  }

  // The display's grab once it shows the landing page.
  bool ShowsLanding() const
  {
    return PollFor([&]() {
      const QImage window = Grab();
      const std::optional<QRect> display = FindDisplay(window);
      return display && ShowsLandingPage(window.copy(*display));
    });
  }

  // Whether the footer legend shows the prompt font's drawings of Enter (U+242E) and Escape (U+242F),
  // and not those of other keys in their places.
  bool LegendShowsEnterAndEscape() const
  {
    // The drawings compared with are the shipped font's, which must be PromptFont itself.
    if (QRawFont(PROMPT_FONT, 16.0).familyName() != QStringLiteral("PromptFont"))
      return false;
    const QImage window = Grab();
    const std::optional<QRect> footer = FindFooterBar(window);
    if (!footer)
      return false;
    const std::vector<char32_t> KEYS = {0x242E, 0x242F, 0x242D, 0x243A, 0x2460, 0x2462,
                                                      0x246A, 0x23F4, 0x23F5, 0x23F6, 0x23F7};
    const auto shows = [&](char32_t code_point) {
      std::vector<char32_t> others;
      for (const char32_t key : KEYS)
      {
        if (key != code_point)
          others.push_back(key);
      }
      double agreement = 0.0;
      const bool shown = FooterShowsGlyph(window, *footer, PROMPT_FONT, code_point, others, &agreement);
      return shown && agreement > 0.85;
    };
    return shows(0x242E) && shows(0x242F);
  }

  // Whether the keys move the highlight of the focused tile or row, within two seconds; also the faint
  // one of a dialog's rows.
  bool KeysMoveFocus(const QStringList& keys) const
  {
    const QImage before = Grab();
    Keys(keys);
    return PollFor([&]() { return FocusMoved(before, Grab(), true); }, 2000);
  }

  // The arrow keys the legend of the screen shown names.
  std::vector<LegendArrow> LegendArrows() const
  {
    const QImage window = Grab();
    const std::optional<QRect> footer = FindFooterBar(window);
    return footer ? ReadFooterArrows(window, *footer) : std::vector<LegendArrow>();
  }

  // The window of the program as large as the screen, 0 when none is.
  WId FullscreenWindow() const
  {
    const QSize screen = QGuiApplication::primaryScreen()->size();
    for (const QString& id : FindWindows(m_program.processId()))
    {
      if (WindowGeometry(id.toULongLong()).size() == screen)
        return id.toULongLong();
    }
    return 0;
  }

  // The grab once the screen has stopped changing: the highlight has ended its slide.
  QImage SettledGrab() const
  {
    QImage grab = Grab();
    PollFor([&]() {
      QThread::msleep(300);
      const QImage next = Grab();
      const bool settled = !FocusMoved(grab, next, true);
      grab = next;
      return settled;
    }, 10000);
    return grab;
  }

  // Whether Escape closes what is open, leaving the screen as it was before it opened: the focus is
  // back where it was.
  bool ClosesBackTo(const QImage& before) const
  {
    Keys({QStringLiteral("Escape")});
    return PollFor([&]() { return !FocusMoved(before, Grab()); }, 5000);
  }

  // Whether the paused set's picture shows the pause icon in its top right corner, below the menu bar.
  bool PauseIconShown() const
  {
    const QImage window = Grab();
    if (window.width() < 400 || window.height() < 300)
      return false;
    const QRect corner(window.width() - 100, 24, 90, 60);
    const QColor picture = window.pixelColor(window.width() - 100, 100);
    return CountNear(window, corner, picture, false) > 20;
  }

  // Enters the game list from the landing page and starts its set; Escape then opens the pause menu.
  bool StartSetFromLanding() const
  {
    Keys({QStringLiteral("Return")});
    Keys({QStringLiteral("Return")});
    return LogHas("DONE");
  }

  TestSupport::TempDir m_dir;
  ZNProgramFolder m_folder;
  std::string m_settings;
  QProcess m_program;
  WId m_window = 0;
};

TEST_F(QtFullscreenSession, NewUserWalksItWithTheKeysTheLegendsName)
{
  ASSERT_TRUE(Start()) << Log();
  ASSERT_TRUE(LogHas("ArcadeDatabase.GameList added_archive canonical_set='sncwgltd'")) << Log();
  // A window of the layout's size: the legend's glyphs are drawn large enough to tell apart.
  RunXdotool({QStringLiteral("windowsize"), QString::number(m_window), QStringLiteral("1280"), QStringLiteral("900")});

  // View menu: Start Big Picture Mode sits above the five grid and list entries at its end.
  Keys({QStringLiteral("alt+v")});
  for (int i = 0; i < 6; i++)
    Keys({QStringLiteral("Up")});
  Keys({QStringLiteral("Return")});
  ASSERT_TRUE(ShowsLanding()) << Log();
  EXPECT_TRUE(LegendShowsEnterAndEscape());

  // Enter on the first tile opens the game list, Enter on its first tile starts the set.
  Keys({QStringLiteral("Return")});
  Keys({QStringLiteral("Return")});
  ASSERT_TRUE(LogHas("DONE")) << Log();

  // Escape opens the pause menu (and leaves it open); Save State, then game slot 1 beside "Save As...".
  const auto pause_menu_row = [&](int downs) {
    Keys({QStringLiteral("Escape")});
    for (int i = 0; i < downs; i++)
      Keys({QStringLiteral("Down")});
    Keys({QStringLiteral("Return")});
  };
  pause_menu_row(3);
  Keys({QStringLiteral("Right"), QStringLiteral("Return")});
  ASSERT_TRUE(LogHas("Saved arcade state 'sncwgltd.slot01.sav'")) << Log();

  // Load State: the slot, then the load undone from the same list's first entry.
  pause_menu_row(2);
  Keys({QStringLiteral("Return")});
  ASSERT_TRUE(LogHas("Loaded arcade state 'sncwgltd.slot01.sav'")) << Log();
  pause_menu_row(2);
  Keys({QStringLiteral("Return")});
  ASSERT_TRUE(LogHas("Loaded undo save state.")) << Log();

  // Save As: the name typed at once into the dialog, Enter to end it, the OK row below.
  pause_menu_row(3);
  Keys({QStringLiteral("Return")});
  TypeText(m_window, QStringLiteral("cab one"));
  Keys({QStringLiteral("Return"), QStringLiteral("Down"), QStringLiteral("Return")});
  ASSERT_TRUE(LogHas("Saved arcade state 'sncwgltd.cab_one.sav'")) << Log();

  // Paused without a menu, a message still fades in: its box stands over the picture a second later.
  Keys({QStringLiteral("space")});
  QThread::msleep(500);
  Keys({QStringLiteral("F10")});
  ASSERT_TRUE(LogHas("Saving screenshot to")) << Log();
  QThread::msleep(1000);
  {
    // The box, grey 0x21, stands 12 pixels in from the display's top left, under the menu bar; the
    // picture around it is the game's red.
    const QImage window = Grab();
    EXPECT_GT(CountNear(window, QRect(0, 0, 80, 120), QColor(0x21, 0x21, 0x21), true), 400);
  }
  Keys({QStringLiteral("space")});

  // Settings from the pause menu (up past the top wraps to the last row), and back by Escape to the
  // Settings row.
  Keys({QStringLiteral("Escape"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
  Keys({QStringLiteral("Escape")});

  // Power Off Arcade Set below it, then Exit Vorlax: the question is the interface's own; No keeps running.
  Keys({QStringLiteral("Down"), QStringLiteral("Return")});
  Keys({QStringLiteral("Down"), QStringLiteral("Return")});
  EXPECT_FALSE(PollFor([]() { return HasVisibleWindow(QStringLiteral("Confirm Shutdown")); }, 2000));
  Keys({QStringLiteral("Down"), QStringLiteral("Return")});
  EXPECT_EQ(m_program.state(), QProcess::Running);

  // Power Off Without Saving: back to the landing page; Escape opens the exit menu, Exit Vorlax ends
  // the program.
  Keys({QStringLiteral("Up"), QStringLiteral("Return")});
  ASSERT_TRUE(ShowsLanding()) << Log();
  Keys({QStringLiteral("Escape")});
  Keys({QStringLiteral("Right"), QStringLiteral("Return")});
  ASSERT_TRUE(m_program.waitForFinished(60000)) << Log();
  EXPECT_EQ(m_program.exitCode(), 0) << Log();
}

TEST_F(QtFullscreenSession, BigPictureSwitchStartsOnTheLandingPage)
{
  ASSERT_TRUE(Start({QStringLiteral("-bigpicture"), QStringLiteral("-fullscreen")})) << Log();
  const QSize screen = QGuiApplication::primaryScreen()->size();
  EXPECT_TRUE(PollFor([&]() {
    for (const QString& id : FindWindows(m_program.processId()))
    {
      const QImage image = QGuiApplication::primaryScreen()->grabWindow(id.toULongLong()).toImage();
      if (WindowGeometry(id.toULongLong()).size() == screen && ShowsLandingPage(image))
        return true;
    }
    return false;
  })) << Log();
}

// The question of Exit Vorlax over a paused set: drawn at once, Escape and No close it and leave the
// set paused on the page it was asked from, the set's Escape opens the pause menu again, and only Yes
// ends the program.
TEST_F(QtFullscreenSession, ExitQuestionOverAPausedSetIsAnsweredAtOnce)
{
  ASSERT_TRUE(Start({QStringLiteral("-bigpicture")})) << Log();
  RunXdotool({QStringLiteral("windowsize"), QString::number(m_window), QStringLiteral("1280"), QStringLiteral("900")});
  ASSERT_TRUE(ShowsLanding()) << Log();
  ASSERT_TRUE(StartSetFromLanding()) << Log();
  Keys({QStringLiteral("space")});
  ASSERT_TRUE(PollFor([&]() { return PauseIconShown(); }, 20000)) << Log();

  // Pause menu, Power Off Arcade Set (up past the top), Exit Vorlax below the default row.
  Keys({QStringLiteral("Escape"), QStringLiteral("Up"), QStringLiteral("Return"), QStringLiteral("Down")});
  const QImage exit_page = Grab();
  const auto asks = [&]() {
    Keys({QStringLiteral("Return")});
    return PollFor([&]() { return FocusMoved(exit_page, Grab()); }, 2000);
  };
  const auto back_on_exit_page = [&]() { return PollFor([&]() { return !FocusMoved(exit_page, Grab()); }, 2000); };
  for (const QStringList& answer : {QStringList{QStringLiteral("Escape")},
                                    QStringList{QStringLiteral("Down"), QStringLiteral("Return")}})
  {
    ASSERT_TRUE(asks()) << answer.join(' ').toStdString() << "\n" << Log();
    Keys(answer);
    EXPECT_TRUE(back_on_exit_page()) << answer.join(' ').toStdString() << "\n" << Log();
  }

  // Back to the main page, the pause menu closed: the set is still paused, and its Escape opens the
  // menu again.
  Keys({QStringLiteral("Escape"), QStringLiteral("Escape")});
  EXPECT_TRUE(PollFor([&]() { return PauseIconShown(); }, 5000)) << Log();
  const QImage paused = Grab();
  Keys({QStringLiteral("Escape")});
  EXPECT_TRUE(PollFor([&]() { return FocusMoved(paused, Grab()); }, 2000)) << Log();
  EXPECT_EQ(m_program.state(), QProcess::Running) << Log();

  // Yes ends the program.
  Keys({QStringLiteral("Up"), QStringLiteral("Return"), QStringLiteral("Down"), QStringLiteral("Return")});
  Keys({QStringLiteral("Return")});
  ASSERT_TRUE(m_program.waitForFinished(60000)) << Log();
  EXPECT_EQ(m_program.exitCode(), 0) << Log();
}

// The game list's search: Escape cancels the dialog, a text that keeps no set says so where the sets
// would be, and the search applied empty shows every set again.
TEST_F(QtFullscreenSession, ASearchThatKeepsNoSetSaysSo)
{
  ASSERT_TRUE(Start({QStringLiteral("-bigpicture")})) << Log();
  RunXdotool({QStringLiteral("windowsize"), QString::number(m_window), QStringLiteral("1280"), QStringLiteral("900")});
  ASSERT_TRUE(ShowsLanding()) << Log();
  Keys({QStringLiteral("Return")});
  QThread::msleep(1000);
  const QImage grid = Grab();

  Keys({QStringLiteral("F4")});
  EXPECT_TRUE(PollFor([&]() { return FocusMoved(grid, Grab()); }, 2000)) << Log();
  EXPECT_TRUE(ClosesBackTo(grid)) << Log();

  // The message, light text across the middle of the display, which is empty otherwise.
  const auto message_shown = [&]() {
    const QImage window = Grab();
    const std::optional<QRect> display = FindDisplay(window);
    if (!display)
      return false;
    const QRect middle(display->left(), display->center().y() - 60, display->width(), 120);
    return CountNear(window, middle, ToQColor(ImGuiFullscreen::ColorBackground), false) > 500;
  };
  EXPECT_FALSE(message_shown());
  Keys({QStringLiteral("F4")});
  TypeText(m_window, QStringLiteral("zzz"));
  Keys({QStringLiteral("Return"), QStringLiteral("Down"), QStringLiteral("Return")});
  EXPECT_TRUE(PollFor(message_shown, 2000)) << Log();

  Keys({QStringLiteral("F4")});
  Keys({QStringLiteral("Return"), QStringLiteral("Down"), QStringLiteral("Return")});
  EXPECT_TRUE(PollFor([&]() { return !FocusMoved(grid, Grab()); }, 2000)) << Log();
}

// A set that starts paused (Pause On Start), from the game list: its picture is drawn with the pause
// icon, and its Escape opens the pause menu at once.
TEST_F(QtFullscreenSession, ASetStartedPausedTakesEscapeAtOnce)
{
  std::string settings = FileSystem::ReadFileToString(m_settings.c_str(), nullptr).value_or("");
  settings.replace(settings.find("[Main]\n"), 7, "[Main]\nStartPaused = true\n");
  ASSERT_TRUE(FileSystem::WriteStringToFile(m_settings.c_str(), settings, nullptr));
  ASSERT_TRUE(Start({QStringLiteral("-bigpicture")})) << Log();
  RunXdotool({QStringLiteral("windowsize"), QString::number(m_window), QStringLiteral("1280"), QStringLiteral("900")});
  ASSERT_TRUE(ShowsLanding()) << Log();
  Keys({QStringLiteral("Return")});
  Keys({QStringLiteral("Return")});
  ASSERT_TRUE(PollFor([&]() { return PauseIconShown(); }, 20000)) << Log();
  const QImage paused = Grab();
  Keys({QStringLiteral("Escape")});
  EXPECT_TRUE(PollFor([&]() { return FocusMoved(paused, Grab()); }, 2000)) << Log();
}

// A desktop menu opened and closed by the keyboard leaves the keys with Big Picture: Escape out of the
// View menu leaves the menu bar in its keyboard mode, where Right would only move to the next menu.
TEST_F(QtFullscreenSession, KeysDriveBigPictureAgainAfterADesktopMenu)
{
  ASSERT_TRUE(Start({QStringLiteral("-bigpicture")})) << Log();
  ASSERT_TRUE(ShowsLanding()) << Log();
  EXPECT_TRUE(KeysMoveFocus({QStringLiteral("Right")}));

  // The View menu's popup covers a good part of the window, and is gone again after Escape.
  const QImage landing = Grab();
  Keys({QStringLiteral("alt+v")});
  EXPECT_TRUE(FocusMoved(landing, Grab()));
  Keys({QStringLiteral("Escape")});
  EXPECT_FALSE(FocusMoved(landing, Grab()));

  EXPECT_TRUE(KeysMoveFocus({QStringLiteral("Right")}));
  EXPECT_TRUE(KeysMoveFocus({QStringLiteral("Left")}));
}

// Each screen's legend names the arrow keys that move its focus, and only those: Right, Left, Down and
// Up pressed in turn on each screen, dialog and popup (each undoing the one before where they move), on
// a walk from the landing page through the exit menu, the running set's pause menu, its power-off page
// and exit question, its save list and a slot's options, the settings, a value editor and a choice
// popup. Escape closes each popup alone, and the focus is back on the row that opened it.
TEST_F(QtFullscreenSession, EveryLegendNamesTheArrowsThatMoveTheFocus)
{
  ASSERT_TRUE(Start({QStringLiteral("-bigpicture")})) << Log();
  // A window of the layout's size: the legend's glyphs are drawn large enough to tell apart.
  RunXdotool({QStringLiteral("windowsize"), QString::number(m_window), QStringLiteral("1280"), QStringLiteral("900")});
  ASSERT_TRUE(ShowsLanding()) << Log();

  struct Arrow
  {
    const char* key;
    LegendArrow drawn;
  };
  static constexpr Arrow ARROWS[] = {{"Right", LegendArrow::Right},
                                     {"Left", LegendArrow::Left},
                                     {"Down", LegendArrow::Down},
                                     {"Up", LegendArrow::Up}};
  struct Screen
  {
    const char* name;
    std::function<bool()> reach;
  };
  const auto keys = [this](QStringList list) {
    return [this, list]() {
      Keys(list);
      return true;
    };
  };
  // Escape `closes` times, each close shown before the next key, as a user reads the screen it leaves.
  const auto closes_then_keys = [this, keys](int closes, QStringList list) {
    return [this, closes, then = keys(std::move(list))]() {
      for (int i = 0; i < closes; i++)
      {
        Keys({QStringLiteral("Escape")});
        SettledGrab();
      }
      return then();
    };
  };
  // The screen before a popup opened, and whether Escape closed each popup back to it.
  QImage before_popup;
  std::vector<bool> popup_focus_back;
  const Screen screens[] = {
    {"landing page", []() { return true; }},
    {"exit menu", keys({QStringLiteral("Escape")})},
    {"pause menu",
     [this]() {
       Keys({QStringLiteral("Escape")});
       if (!ShowsLanding() || !StartSetFromLanding())
         return false;
       Keys({QStringLiteral("Escape")});
       return true;
     }},
    // Power Off Arcade Set, up past the top; Exit Vorlax below the page's default row.
    {"power-off page", keys({QStringLiteral("Up"), QStringLiteral("Return")})},
    {"exit question", keys({QStringLiteral("Down"), QStringLiteral("Return")})},
    // Back on the Power Off row of the main page; Save State four rows down past the end.
    {"save list",
     closes_then_keys(2, {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                          QStringLiteral("Return")})},
    {"slot options", keys({QStringLiteral("F1")})},
    // The slot's options closed, then the list: back on the Save State row, five above Settings.
    {"settings",
     closes_then_keys(2, {QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
                          QStringLiteral("Up"), QStringLiteral("Return")})},
    // The Audio page (left past the first page), its first row: Output Volume.
    {"value editor",
     [&]() {
       Keys({QStringLiteral("Left"), QStringLiteral("Left")});
       before_popup = SettledGrab();
       Keys({QStringLiteral("Return")});
       return true;
     }},
    // Audio Backend, four rows below.
    {"choice popup",
     [&]() {
       popup_focus_back.push_back(ClosesBackTo(before_popup));
       Keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down")});
       before_popup = SettledGrab();
       Keys({QStringLiteral("Return")});
       return true;
     }},
  };

  for (const Screen& screen : screens)
  {
    ASSERT_TRUE(screen.reach()) << screen.name << "\n" << Log();
    const std::vector<LegendArrow> legend = LegendArrows();
    for (const Arrow& arrow : ARROWS)
    {
      const bool named = std::find(legend.begin(), legend.end(), arrow.drawn) != legend.end();
      EXPECT_EQ(KeysMoveFocus({QString::fromLatin1(arrow.key)}), named)
        << screen.name << ": " << arrow.key << (named ? " is in the legend" : " is not in the legend");
    }
  }
  popup_focus_back.push_back(ClosesBackTo(before_popup));
  EXPECT_EQ(popup_focus_back, (std::vector<bool>{true, true})) << "value editor, choice popup";
}

// F11, Toggle Fullscreen, is a host hotkey that only the landing page reads itself: one press toggles
// the display there, over the pause menu and in the settings alike.
TEST_F(QtFullscreenSession, ToggleFullscreenWorksOnEveryScreen)
{
  ASSERT_TRUE(Start({QStringLiteral("-bigpicture")})) << Log();
  ASSERT_TRUE(ShowsLanding()) << Log();
  // Into fullscreen from the main window, and back from the display's own fullscreen window.
  const auto toggles = [this]() {
    Keys({QStringLiteral("F11")});
    WId fullscreen = 0;
    if (!PollFor([&]() { return (fullscreen = FullscreenWindow()) != 0; }, 20000))
      return false;
    QThread::msleep(500);
    SendKeys(fullscreen, {QStringLiteral("F11")});
    return PollFor([&]() { return FullscreenWindow() == 0; }, 20000);
  };

  EXPECT_TRUE(toggles()) << "landing page\n" << Log();
  ASSERT_TRUE(ShowsLanding()) << Log();
  ASSERT_TRUE(StartSetFromLanding()) << Log();
  Keys({QStringLiteral("Escape")});
  EXPECT_TRUE(toggles()) << "pause menu\n" << Log();
  Keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
  EXPECT_TRUE(toggles()) << "settings\n" << Log();
}

} // namespace
