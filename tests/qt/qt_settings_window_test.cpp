/*
 * Checks what the settings window shows, returns and writes, both as the global window over the
 * base layer and as a game window over that game's ini file. A global window is constructed
 * directly, while game windows come from OpenGame, which returns the last game window among the
 * application's top-level widgets. That lookup is why loops close their game windows and flush
 * deferred deletes before the next case: a window still waiting for deletion could be picked up
 * instead. Results are read back with FileValue for a game's file and BaseValue for the base
 * layer, and a commit counter tells whether the base settings were committed.
 */
#include "qt_host_commit.h"
#include "qt_settings_window_fixture.h"
#include "qt_test_support.h"

#include "support/host_error_reports.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>

namespace {

using SettingsWindowTest = SettingsWindowFixture;

// Footer buttons still in the window once deferred deletions ran, left to right.
QStringList FooterButtons(SettingsWindow* window)
{
  // An object given to deleteLater() stays a findable child until its DeferredDelete event is
  // delivered. Sending the posted events here does that without an event loop, so the search below
  // sees the final footer.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QStringList names;
  // The window's own footer; the controls page has buttons of the same names.
  for (const char* name : {"restoreDefaults", "copyGlobalSettings", "clearGameSettings", "clearControlMapping", "close"})
  {
    // findChild also returns hidden buttons, so a name in the result says that the button exists,
    // not that it shows. The global window therefore lists clearControlMapping although it keeps
    // it hidden.
    if (window->findChild<QPushButton*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
      names.push_back(QString::fromLatin1(name));
  }
  return names;
}

// The four kinds differ by what the database knows: an entry adds Operator and Controls, system
// link support adds System Link, and a file without an entry has none of the three. Game List,
// Folders, Achievements and Advanced belong to the global window.
TEST_F(SettingsWindowTest, CategoriesOfEachWindowKind)
{
  // Titles and help are matched by index: entry n describes list row n and page n, so a category
  // added in the middle needs its title and its help text at the same position.
  struct Case
  {
    const char* set_name; // null: the global window
    QStringList titles;
    QStringList footer;
    // The first words of each row's help text.
    QStringList help;
  };
  // The footer is the same for the three game kinds; even the file without a database entry has
  // clearControlMapping, which then stays hidden on each of its rows.
  const QStringList game_footer = {"copyGlobalSettings", "clearGameSettings", "clearControlMapping", "close"};
  // The help wording depends on the kind as well: a game in the database gets the arcade text for
  // Machine, Post-Processing and Audio, while the unknown file shares the global window's wording
  // there.
  const Case cases[] = {
    {nullptr,
     {"Interface", "Game List", "Folders", "Machine", "Operator", "Controls", "Graphics", "Post-Processing", "Audio",
      "Achievements", "Advanced"},
     {"restoreDefaults", "clearControlMapping", "close"},
     {"<strong>Interface Settings</strong><hr>These options control how",
      "<strong>Game List Settings</strong><hr>The list above",
      "<strong>Folder Settings</strong><hr>These options control where",
      "<strong>Machine Settings</strong><hr>These options determine the configuration of the emulated machine.",
      "<strong>Operator Settings</strong><hr>Configure cabinet operator controls",
      "<strong>Controls</strong><hr>Configure global input sources and hotkeys.",
      "<strong>Graphics Settings</strong><hr>Vorlax defaults",
      "<strong>Post-Processing Settings</strong><hr>Post processing allows you",
      "<strong>Audio Settings</strong><hr>These options control the audio output of the machine.",
      "<strong>Achievement Settings</strong><hr>These options control RetroAchievements.",
      "<strong>Advanced Settings</strong><hr>These options control logging"}},
    {"linkgame",
     {"Summary", "Interface", "Machine", "Operator", "Controls", "System Link", "Graphics", "Post-Processing", "Audio"},
     game_footer,
     {"<strong>Summary</strong><hr>This page shows information",
      "<strong>Interface Settings</strong>",
      "<strong>Machine Settings</strong><hr>These options determine the configuration of the simulated arcade "
      "machine.",
      "<strong>Operator Settings</strong><hr>Configure game-specific physical DIP switches",
      "<strong>Controls</strong><hr>Configure input mappings for this game.",
      "<strong>System Link Settings</strong><hr>Configure network transport",
      "<strong>Graphics Settings</strong>",
      "<strong>Post-Processing Settings</strong><hr>Post processing alters the displayed image with filters.",
      "<strong>Audio Settings</strong><hr>These options control per-game audio output."}},
    {"plaingame",
     {"Summary", "Interface", "Machine", "Operator", "Controls", "Graphics", "Post-Processing", "Audio"},
     game_footer,
     {"<strong>Summary</strong>", "<strong>Interface Settings</strong>", "<strong>Machine Settings</strong>",
      "<strong>Operator Settings</strong>", "<strong>Controls</strong>", "<strong>Graphics Settings</strong>",
      "<strong>Post-Processing Settings</strong>", "<strong>Audio Settings</strong>"}},
    {"unknown",
     {"Summary", "Interface", "Machine", "Graphics", "Post-Processing", "Audio"},
     game_footer,
     {"<strong>Summary</strong>", "<strong>Interface Settings</strong>",
      "<strong>Machine Settings</strong><hr>These options determine the configuration of the emulated machine.",
      "<strong>Graphics Settings</strong>",
      "<strong>Post-Processing Settings</strong><hr>Post processing allows you",
      "<strong>Audio Settings</strong><hr>These options control the audio output of the machine."}},
  };

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.set_name ? c.set_name : "global");
    // Owns the global window until the end of the iteration. Game windows are not owned here and
    // are closed through closeGamePropertiesDialogs() instead.
    std::unique_ptr<SettingsWindow> global;
    SettingsWindow* window = nullptr;
    // The archive name is one the database does not have, so the set name alone decides which kind
    // of window opens; for "unknown" neither of the two matches.
    if (c.set_name)
      window = OpenGame(c.set_name, "/roms/unknown.zip");
    else
      window = (global = std::make_unique<SettingsWindow>()).get();
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(window->objectName(), "SettingsWindow");
    EXPECT_EQ(Titles(window), c.titles);
    EXPECT_EQ(FooterButtons(window), c.footer);
    // Fatal, because the loop below uses one row number both for the list item and for the page in
    // the stack.
    ASSERT_EQ(window->pageContainer()->count(), c.titles.size());
    for (int row = 0; row < c.titles.size(); row++)
    {
      SCOPED_TRACE(row);
      EXPECT_FALSE(window->categoryList()->item(row)->icon().isNull());
      window->setCategoryRow(row);
      EXPECT_EQ(window->pageContainer()->currentIndex(), row);
      // Of all rows and window kinds, the button shows just on the Controls row of a game with a
      // database entry: for "linkgame" that is row 4, and rows 0 to 3 and 5 to 8 keep it hidden.
      const bool controls_of_database_game =
        c.set_name && c.titles[row] == "Controls" && window->hasArcadeEntry();
      // isHidden() is used because the window is never shown here: isVisible() would be false for
      // every button, whereas isHidden() reports whether the button itself was hidden.
      EXPECT_EQ(!window->findChild<QPushButton*>("clearControlMapping")->isHidden(), controls_of_database_game);
    }
    // The help texts, checked through the text the box shows for each row.
    for (int row = 0; row < c.help.size(); row++)
    {
      window->setCategoryRow(row);
      // The expected HTML goes through a QTextEdit as well, so that tags such as <strong> and <hr>
      // turn into plain text the same way on both sides of the comparison.
      QTextEdit expected;
      expected.setHtml(c.help[row]);
      EXPECT_TRUE(window->helpText()->toPlainText().startsWith(expected.toPlainText())) << row;
    }

    // With a database entry the title is built from the game's name and set name. Without one the
    // set name serves as both, since arg() replaces each %1: "unknown [unknown]".
    const QString title = window->windowTitle();
    if (!c.set_name)
      EXPECT_EQ(title, "Vorlax Settings");
    else if (window->hasArcadeEntry())
      EXPECT_EQ(title, QStringLiteral("Title [%1] - Game Properties").arg(QString::fromLatin1(c.set_name)));
    else
      EXPECT_EQ(title, QStringLiteral("%1 [%1]").arg(QString::fromLatin1(c.set_name)));
    if (c.set_name)
      SettingsWindow::closeGamePropertiesDialogs();
    // Closed windows are destroyed by a deferred delete. Without this flush the old window would
    // still be a top-level widget when the next case calls OpenGame.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Qt reads a lone "&" as a mnemonic marker: "A & B" would show as "A _B".
TEST_F(SettingsWindowTest, NoTitleLosesAnAmpersandToAMnemonic)
{
  SettingsWindow window;
  // Each category is selected once before the titles are collected, so that anything a page adds
  // when it is selected is searched too.
  for (int row = 0; row < window.pageContainer()->count(); row++)
    window.setCategoryRow(row);
  // Matches an odd run of ampersands followed by white space or the end. "A & B" matches; "A && B"
  // does not, because the run must start after a character other than "&" and its two ampersands
  // are used up as a pair. "&File" is a real mnemonic and does not match, as a letter follows.
  const QRegularExpression lone_ampersand(QStringLiteral("(^|[^&])(&&)*&(\\s|$)"));
  QStringList titles;
  for (const QGroupBox* box : window.findChildren<QGroupBox*>())
    titles.push_back(box->title());
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
    titles.push_back(button->text());
  for (const QString& title : titles)
    EXPECT_FALSE(lone_ampersand.match(title).hasMatch()) << title.toStdString();
  // The loop above would also pass if the ampersand had been dropped from the title, so one known
  // title is compared in full. title() returns the raw text, with both ampersands; on screen it
  // reads as one.
  const QGroupBox* sync = window.findChild<QGroupBox*>(QStringLiteral("synchronizationLatencyGroup"));
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->title(), QStringLiteral("Synchronization && Latency"));
}

// A game with no connected port has nothing to bind: its Controls page says so.
TEST_F(SettingsWindowTest, ControlsPageOfAGameWithoutControlsSaysSo)
{
  // The expected player names double as the switch: an empty list means that the player list is
  // hidden and the label is there, a filled one means the reverse.
  struct Case
  {
    const char* set_name;
    QStringList players;
  };
  // "linkgame" declares two ports in the fixture's database, which gives two players; "plaingame"
  // declares no controls at all.
  const Case cases[] = {{"plaingame", {}}, {"linkgame", {"Player 1", "Player 2"}}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.set_name);
    SettingsWindow* window = OpenGame(c.set_name);
    ASSERT_NE(window, nullptr);
    window->setCategory("Controls");
    // isVisible() is true only while every ancestor is shown as well, so without this the
    // visibility checks below would fail for both games.
    window->show();
    QWidget* page = window->pageContainer()->currentWidget();
    QListWidget* players = Child<QListWidget>(page, "settingsCategory");
    QStringList texts;
    for (int row = 0; row < players->count(); row++)
      texts.push_back(players->item(row)->text());
    EXPECT_EQ(texts, c.players);
    EXPECT_EQ(players->isVisible(), !c.players.isEmpty());
    // Looked up with plain findChild and not with Child, because Child records a failure on null
    // and null is the expected result for "linkgame".
    QLabel* none = page->findChild<QLabel*>(QStringLiteral("noControlsLabel"));
    if (c.players.isEmpty())
    {
      ASSERT_NE(none, nullptr);
      EXPECT_TRUE(none->isVisible());
      EXPECT_EQ(none->text(), QStringLiteral("This game defines no controls."));
    }
    else
    {
      EXPECT_EQ(none, nullptr);
    }
    SettingsWindow::closeGamePropertiesDialogs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(SettingsWindowTest, CategorySelection)
{
  SettingsWindow window;
  // A category is selected by its title. The steps move to a second page and back, so the later
  // checks start from a known selection.
  window.setCategory("Audio");
  EXPECT_EQ(window.currentCategory(), "Audio");
  // No category has this title. An unknown name leaves the selection where it was, neither
  // clearing it nor going back to the first row.
  window.setCategory("Emulation");
  EXPECT_EQ(window.currentCategory(), "Audio");
  window.setCategory("Achievements");
  EXPECT_EQ(window.currentCategory(), "Achievements");
  window.setCategory("Audio");

  // Selects a row in the controller window's own category list. The outer window stays on Audio,
  // so a caller who wants the user to see the hotkeys has to select Controls as well.
  window.setControlsCategory(ControllerSettingsWindow::Category::HotkeySettings);
  EXPECT_EQ(window.getControllerSettingsWindow()->findChild<QListWidget*>("settingsCategory")->currentItem()->text(),
            "Hotkeys");
  EXPECT_EQ(window.currentCategory(), "Audio");

  SettingsWindow* game = OpenGame("linkgame");
  game->setCategory("Audio");
  EXPECT_EQ(game->currentCategory(), "Audio");
  // A game's controller window lists just its players, so there is no Hotkeys row to go to and the
  // request leaves row 0 selected.
  game->setControlsCategory(ControllerSettingsWindow::Category::HotkeySettings);
  EXPECT_EQ(game->getGameControllerSettingsWindow()->findChild<QListWidget*>("settingsCategory")->currentRow(), 0);
}

TEST_F(SettingsWindowTest, OneWindowPerGameSettingsFile)
{
  // The three opens below must all lead back to this window. Two windows over one file would each
  // hold their own values and could overwrite what the other saved.
  SettingsWindow* first = OpenGame("linkgame");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->gameSetName(), "linkgame");
  SettingsWindow::openGamePropertiesDialog("/roms/linkgame.zip", "linkgame");
  // The database resolves the name regardless of case: the same file, the same window.
  SettingsWindow::openGamePropertiesDialog("/roms/LINKGAME.zip", "LinkGame");
  // An unknown set name is found by its archive.
  SettingsWindow::openGamePropertiesDialog("/roms/linkgame.zip", "nothing");
  // Compares pointers, so this proves both that a single window is open and that it is the first
  // one and not a replacement.
  EXPECT_EQ(GameWindows(), std::vector<SettingsWindow*>{first});

  // A QPointer turns null when its object is destroyed, which makes it possible to test for the
  // deletion without touching a dangling pointer.
  QPointer<SettingsWindow> closed(first);
  first->close();
  // close() only schedules the deletion; the window goes away when this event is delivered.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closed.isNull());
  EXPECT_TRUE(GameWindows().empty());

  // Gone from the open list: the next open makes a new window.
  SettingsWindow* again = OpenGame("linkgame");
  // The new pointer is not compared with the old one: the allocator may hand out the same address
  // again, so a difference would prove nothing.
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GameWindows().size(), 1u);
}

TEST_F(SettingsWindowTest, UnloadableGameFileOpensNothing)
{
  // A directory in the place of the ini file: the path exists, but it cannot be read as a file, so
  // loading fails instead of counting as a game without settings.
  ASSERT_TRUE(FileSystem::CreateDirectory(GameFile("plaingame").c_str(), false, nullptr));
  // Drops reports left from earlier, so that the single report expected below can come only from
  // this open.
  TestSupport::TakeHostErrorReports();
  EXPECT_EQ(OpenGame("plaingame"), nullptr);
  const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "Game Settings Error");
  EXPECT_FALSE(reports[0].message.empty());
}

// The effective getters look through the layers and end at the caller's default; the optional ones
// and containsSettingValue look at the window's own layer. Each case sets one key, S/K, in the
// base layer, the game's file, both or neither.
TEST_F(SettingsWindowTest, AccessorsReadTheWindowsLayer)
{
  // In base and game_text a null pointer means that the key is absent, which is not the same as an
  // empty text: that one writes the key with no value, and contains is then true.
  struct Case
  {
    bool game;
    const char* base;
    const char* game_text;
    bool effective_bool;          // default false
    std::optional<bool> optional_bool; // default none
    int effective_int;            // default 9
    std::optional<int> optional_int;   // default none
    std::string effective_string; // default "d"
    std::optional<std::string> optional_string; // default none
    bool contains;
  };
  // In the global window an absent key gives the effective getters the caller's default, here 9,
  // while the optional ones return false, 0 or an empty string and not nullopt. A text that does
  // not parse behaves by layer: "junk" in the base gives 0 or the default 9, whereas "junk" in the
  // game's file falls through to the base value 1. A string getter returns "junk" as it stands.
  const Case cases[] = {
    // Global window: the base layer, its defaults always a value.
    {false, nullptr, nullptr, false, false, 9, 0, "d", "", false},
    {false, "1", nullptr, true, true, 1, 1, "1", "1", true},
    {false, "junk", nullptr, false, false, 9, 0, "junk", "junk", true},
    // Game window: the game's file, else the base layer for the effective value only.
    {true, "1", nullptr, true, std::nullopt, 1, std::nullopt, "1", std::nullopt, false},
    {true, "1", "0", false, false, 0, 0, "0", "0", true},
    {true, "1", "junk", true, std::nullopt, 1, std::nullopt, "junk", "junk", true},
    // The settings layer reads a bool by prefix: an empty text is "true".
    {true, nullptr, "", true, true, 9, std::nullopt, "", "", true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.game << " " << (c.base ? c.base : "-") << " "
                                    << (c.game_text ? c.game_text : "-"));
    // The base layer is shared by the cases of this test, so the value of the previous one has to
    // go first.
    m_base->Clear();
    if (c.base)
      m_base->SetStringValue("S", "K", c.base);
    std::unique_ptr<SettingsWindow> global;
    SettingsWindow* window;
    if (c.game)
    {
      // Without a game text the file is written empty, which also wipes the value the previous
      // case left there.
      const std::string text = c.game_text ? fmt::format("[S]\nK = {}\n", c.game_text) : std::string();
      // Written before the window opens, because that is when the game's file is loaded.
      ASSERT_TRUE(FileSystem::WriteStringToFile(GameFile("plaingame").c_str(), text, nullptr));
      window = OpenGame("plaingame");
    }
    else
    {
      window = (global = std::make_unique<SettingsWindow>()).get();
    }
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getEffectiveBoolValue("S", "K", false), c.effective_bool);
    EXPECT_EQ(window->getOptionalBoolValue("S", "K", std::nullopt), c.optional_bool);
    EXPECT_EQ(window->getEffectiveIntValue("S", "K", 9), c.effective_int);
    EXPECT_EQ(window->getOptionalIntValue("S", "K", std::nullopt), c.optional_int);
    EXPECT_EQ(window->getEffectiveStringValue("S", "K", "d"), c.effective_string);
    EXPECT_EQ(window->getOptionalStringValue("S", "K", std::nullopt), c.optional_string);
    EXPECT_EQ(window->containsSettingValue("S", "K"), c.contains);
    if (c.game)
    {
      // A game default stands in for an absent game value.
      if (!c.game_text)
      {
        // Here the base layer holds "1", yet the result is "x": an optional getter of a game
        // window goes from the game's file straight to the caller's default.
        EXPECT_EQ(window->getOptionalStringValue("S", "K", "x"), "x");
      }
      SettingsWindow::closeGamePropertiesDialogs();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

TEST_F(SettingsWindowTest, SettersWriteTheWindowsLayer)
{
  // A file without a database entry is used on purpose. Opening "linkgame" writes arcade input
  // keys into its file, and then the file could not become empty and disappear below.
  SettingsWindow* game = OpenGame("unknown");
  ASSERT_NE(game, nullptr);
  // The baseline for the commit counter: writes through the game window must leave it unchanged,
  // and the global window must raise it once per change.
  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  game->setIntSettingValue("S", "I", 4);
  game->setBoolSettingValue("S", "B", true);
  game->setStringSettingValue("S", "T", "text");
  game->setFloatSettingValue("S", "F", 0.25f);
  // Read from disk right after the setters with no save call in between: each setter writes
  // through to the file. The float 0.25 is exact in binary, so its text has no rounding digits.
  EXPECT_EQ(FileValue(GameFile("unknown"), "S", "I"), "4");
  EXPECT_EQ(FileValue(GameFile("unknown"), "S", "B"), "true");
  EXPECT_EQ(FileValue(GameFile("unknown"), "S", "T"), "text");
  EXPECT_EQ(FileValue(GameFile("unknown"), "S", "F"), "0.25");
  // Passing nullopt removes the key, just as removeSettingValue does. After these three removals
  // "I" is still left, so the file must still exist.
  game->setBoolSettingValue("S", "B", std::nullopt);
  game->setStringSettingValue("S", "T", std::nullopt);
  game->removeSettingValue("S", "F");
  EXPECT_TRUE(FileSystem::FileExists(GameFile("unknown").c_str()));
  // The last key gone: the file goes too.
  game->setIntSettingValue("S", "I", std::nullopt);
  EXPECT_FALSE(FileSystem::FileExists(GameFile("unknown").c_str()));
  // Neither the base values nor their commit count changed, so editing one game cannot alter the
  // global settings.
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);
  EXPECT_TRUE(m_base->IsEmpty());

  SettingsWindow global;
  global.setIntSettingValue("S", "I", 4);
  global.setStringSettingValue("S", "T", "text");
  EXPECT_EQ(BaseValue("S", "I"), "4");
  EXPECT_EQ(BaseValue("S", "T"), "text");
  global.removeSettingValue("S", "I");
  EXPECT_EQ(BaseValue("S", "I"), std::nullopt);
  // Three commits for three calls: two values set and one removed. A removal counts as a change
  // like the others.
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 3);
}

// The system link keys: the global machine page shows and commits the base settings' values; a
// linked game's own page writes that game's file only.
TEST_F(SettingsWindowTest, SystemLinkPageShowsAndWritesItsWindowsKeys)
{
  // Set before the window is built, since the page is expected to show these values from the
  // start. No server address is set, so the page shows its default.
  m_base->SetBoolValue("SystemLink", "Enabled", true);
  m_base->SetIntValue("SystemLink", "CabinetID", 3);
  m_base->SetIntValue("SystemLink", "Port", 20000);
  {
    SettingsWindow global;
    SystemLinkSettingsWidget* page = global.getSystemLinkSettingsWidget();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->enabledBox()->isChecked());
    EXPECT_EQ(page->cabinetBox()->value(), 3);
    EXPECT_EQ(page->serverAddressEdit()->text().toStdString(), "127.0.0.1");
    EXPECT_EQ(page->portBox()->value(), 20000);
    EXPECT_FALSE(page->allowRemoteBox()->isChecked()) << "other hosts stay out by default";

    // Each control below gets a value other than the one it shows, for example 3 to 2 for the
    // cabinet. Qt widgets signal a change only when the value differs, so an equal value would
    // write nothing and the count of five would be short.
    const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
    page->allowRemoteBox()->setChecked(true);
    page->cabinetBox()->setValue(2);
    page->portBox()->setValue(19800);
    page->serverAddressEdit()->setText("192.0.2.7");
    page->enabledBox()->setChecked(false);
    EXPECT_EQ(BaseValue("SystemLink", "AllowRemoteCabinets"), "true");
    EXPECT_EQ(BaseValue("SystemLink", "CabinetID"), "2");
    EXPECT_EQ(BaseValue("SystemLink", "Port"), "19800");
    EXPECT_EQ(BaseValue("SystemLink", "ServerAddress"), "192.0.2.7");
    EXPECT_EQ(BaseValue("SystemLink", "Enabled"), "false");
    EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 5);
  }

  SettingsWindow* game = OpenGame("linkgame");
  ASSERT_NE(game, nullptr);
  // For a game window this getter returns null even though the page exists, so the page is found
  // by its type instead.
  EXPECT_EQ(game->getSystemLinkSettingsWidget(), nullptr);
  SystemLinkSettingsWidget* page = game->findChild<SystemLinkSettingsWidget*>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->portBox()->value(), 19800) << "the global value while the game has none";
  // Counted again, because the global window's five edits have already raised the counter.
  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  page->cabinetBox()->setValue(4);
  EXPECT_EQ(FileValue(GameFile("linkgame"), "SystemLink", "CabinetID"), "4");
  // Still the 2 that the global window wrote above; the game's 4 went to its own file alone.
  EXPECT_EQ(BaseValue("SystemLink", "CabinetID"), "2");
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);
}

TEST_F(SettingsWindowTest, CopyThenClearGameSettings)
{
  // Four global values, of which copying takes the first two and leaves out the last two: a
  // confirmation preference and a hack setting do not become per-game values.
  m_base->SetStringValue("CPU", "ExecutionMode", "Interpreter");
  m_base->SetIntValue("Audio", "OutputVolume", 50);
  m_base->SetBoolValue("Main", "ConfirmPowerOff", false);
  m_base->SetIntValue("Hacks", "GPUFIFOSize", 64);
  // The game has its own port bindings, which neither copying nor clearing may touch: they belong
  // to the controls, and the coin binding is checked after both steps.
  ASSERT_TRUE(FileSystem::WriteStringToFile(GameFile("plaingame").c_str(),
                                            "[ArcadeProfiles]\nUseGameSettingsForArcadeInput = true\n"
                                            "[ArcadeControllerPort1]\nType = arcade\nCoin = Key/G\n",
                                            nullptr));
  SettingsWindow* window = OpenGame("plaingame");
  ASSERT_NE(window, nullptr);
  // These two pointers show which pages get rebuilt. Copying or clearing replaces the setting
  // pages, so that they show the new values, but keeps the summary page.
  QPointer<QWidget> summary(window->pageContainer()->widget(0));
  QPointer<QWidget> interface_page(window->getInterfaceSettingsWidget());

  DialogQueue dialogs;
  // The answer must be queued before the click: click() runs the handler at once, and the handler
  // asks its question before it returns.
  dialogs.PushButton(QMessageBox::No);
  window->findChild<QPushButton*>("copyGlobalSettings", Qt::FindDirectChildrenOnly)->click();
  // After No nothing may have happened: no value was copied and the page was not rebuilt.
  EXPECT_EQ(FileValue(GameFile("plaingame"), "CPU", "ExecutionMode"), std::nullopt);
  EXPECT_FALSE(interface_page.isNull());

  dialogs.PushButton(QMessageBox::Yes);
  window->findChild<QPushButton*>("copyGlobalSettings", Qt::FindDirectChildrenOnly)->click();
  const std::string file = GameFile("plaingame");
  EXPECT_EQ(FileValue(file, "CPU", "ExecutionMode"), "Interpreter");
  EXPECT_EQ(FileValue(file, "Audio", "OutputVolume"), "50");
  EXPECT_EQ(FileValue(file, "Main", "ConfirmPowerOff"), std::nullopt);
  EXPECT_EQ(FileValue(file, "Hacks", "GPUFIFOSize"), std::nullopt);
  EXPECT_EQ(FileValue(file, "ArcadeControllerPort1", "Coin"), "Key/G");
  EXPECT_EQ(FileValue(file, "ArcadeProfiles", "UseGameSettingsForArcadeInput"), "true");
  // The old page is already destroyed when click() returns; the test flushes no deferred deletes
  // here. A pointer to a setting page must not be kept across a copy or a clear.
  EXPECT_TRUE(interface_page.isNull());
  EXPECT_FALSE(summary.isNull());
  EXPECT_EQ(window->pageContainer()->widget(0), summary.data());
  EXPECT_EQ(Titles(window).size(), 8);
  // Three requests in all: the question answered No, the question answered Yes and the closing
  // message. The refused question was not followed by a message.
  ASSERT_EQ(dialogs.Requests().size(), 3u);
  EXPECT_EQ(dialogs.Requests()[1].title, "Vorlax Settings");
  EXPECT_EQ(dialogs.Requests()[2].kind, QtDialogs::Kind::Information);
  EXPECT_EQ(dialogs.Requests()[2].text, "Per-game configuration copied from global settings.");

  // The pointer went null with the old page, so it is set to the rebuilt one before the next step
  // can be observed.
  interface_page = window->getInterfaceSettingsWidget();
  dialogs.PushButton(QMessageBox::Yes);
  window->findChild<QPushButton*>("clearGameSettings")->click();
  EXPECT_EQ(FileValue(file, "CPU", "ExecutionMode"), std::nullopt);
  EXPECT_EQ(FileValue(file, "Audio", "OutputVolume"), std::nullopt);
  EXPECT_EQ(FileValue(file, "ArcadeControllerPort1", "Coin"), "Key/G");
  EXPECT_EQ(FileValue(file, "ArcadeProfiles", "UseGameSettingsForArcadeInput"), "true");
  EXPECT_TRUE(interface_page.isNull());
  EXPECT_EQ(window->pageContainer()->widget(0), summary.data());
  EXPECT_EQ(dialogs.Requests().back().text, "Per-game configuration cleared.");
  // The base layer was only read.
  EXPECT_EQ(BaseValue("CPU", "ExecutionMode"), "Interpreter");
}

TEST_F(SettingsWindowTest, RestoreDefaultsAsksFirst)
{
  SettingsWindow window;
  DialogQueue dialogs;
  // With No as the answer, the single request checked below means that no second dialog followed
  // the question.
  dialogs.PushButton(QMessageBox::No);
  window.findChild<QPushButton*>("restoreDefaults", Qt::FindDirectChildrenOnly)->click();
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_EQ(dialogs.Requests()[0].title, "Confirm Restore Defaults");
  EXPECT_EQ(dialogs.Requests()[0].text,
            "Are you sure you want to restore the default settings? Any preferences will be lost.");
}

// Opening a game in the database settles its arcade input into the game's own file. Ports already
// in that file win; otherwise a named profile is copied if it exists and the game does not claim
// its own inputs; otherwise the global ports are copied. For "linkgame" the layout then sets the
// types of the ports.
TEST_F(SettingsWindowTest, ArcadeInputIsInitialisedOnEveryBuild)
{
  // The global ports and a profile, each binding the coin of port 1 differently.
  m_base->SetStringValue("ArcadeControllerPort1", "Type", "arcade");
  // Key/B marks the global ports, Key/P the profile and Key/G the game's own file, so the coin
  // found afterwards tells which source was used.
  m_base->SetStringValue("ArcadeControllerPort1", "Coin", "Key/B");
  m_base->SetStringValue("ArcadeControllerPort3", "Type", "arcade");
  ASSERT_TRUE(FileSystem::WriteStringToFile((EmuFolders::InputProfiles + "/pro.ini").c_str(),
                                            "[ArcadeControllerPort1]\nType = arcade\nCoin = Key/P\n", nullptr));
  // A null port3_type means that the key must be missing from the file, which is not the same as
  // the text "none".
  struct Case
  {
    const char* name;
    const char* set_name;
    const char* text;
    const char* coin;        // port 1's coin afterwards
    const char* port3_type;  // port 3's type afterwards
  };
  // Port 3 is not part of either game's controls. With the game's own ports it is written as
  // "none"; when ports are copied it stays absent, although the global layer has port 3 as
  // "arcade". The last case shows that claiming own inputs without any port rules out the profile:
  // the coin is Key/B, not Key/P.
  const Case cases[] = {
    {"fresh file: the global ports, typed by the layout", "linkgame", "", "Key/B", nullptr},
    {"named profile", "linkgame", "[ArcadeProfiles]\nInputProfileName = pro\n", "Key/P", nullptr},
    {"missing profile: the global ports", "linkgame", "[ArcadeProfiles]\nInputProfileName = gone\n", "Key/B",
     nullptr},
    {"own ports: types from the layout, bindings kept", "linkgame",
     "[ArcadeProfiles]\nUseGameSettingsForArcadeInput = true\nInputProfileName = pro\n"
     "[ArcadeControllerPort1]\nType = arcade\nCoin = Key/G\n",
     "Key/G", "none"},
    {"own ports of a game without controls: every port none", "plaingame",
     "[ArcadeProfiles]\nUseGameSettingsForArcadeInput = true\n[ArcadeControllerPort1]\nType = trackball\nCoin = "
     "Key/G\n",
     "Key/G", "none"},
    {"own inputs, no port configured: the global ports, not the profile", "linkgame",
     "[ArcadeProfiles]\nUseGameSettingsForArcadeInput = true\nInputProfileName = pro\n", "Key/B", nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string file = GameFile(c.set_name);
    // The previous case left this file initialised, so it is replaced as a whole before each open.
    ASSERT_TRUE(FileSystem::WriteStringToFile(file.c_str(), c.text, nullptr));
    SettingsWindow* window = OpenGame(c.set_name);
    ASSERT_NE(window, nullptr);
    // The end state is the same for every source: the game uses its own inputs, is marked as
    // initialised and no longer names a profile. This holds even when the named profile did not
    // exist.
    EXPECT_EQ(FileValue(file, "ArcadeProfiles", "UseGameSettingsForArcadeInput"), "true");
    EXPECT_EQ(FileValue(file, "ArcadeProfiles", "GameSettingsInitialized"), "true");
    EXPECT_EQ(FileValue(file, "ArcadeProfiles", "InputProfileName"), std::nullopt);
    EXPECT_EQ(FileValue(file, "ArcadeControllerPort1", "Coin"), c.coin ? std::optional<std::string>(c.coin) : std::nullopt);
    // The port types come from the layout, not from the source that was copied: port 1 is "arcade"
    // in the global layer, in the profile and in the game's file, and still ends up as "lightgun".
    if (std::string_view(c.set_name) == "linkgame")
    {
      EXPECT_EQ(FileValue(file, "ArcadeControllerPort1", "Type"), "lightgun");
      EXPECT_EQ(FileValue(file, "ArcadeControllerPort1", "Layout"), "gun");
      EXPECT_EQ(FileValue(file, "ArcadeControllerPort2", "Type"), "arcade");
      EXPECT_EQ(FileValue(file, "ArcadeControllerPort2", "Layout"), "fourway");
      EXPECT_EQ(window->getGameControllerSettingsWindow()->getGamePortDefinition(), ArcadeInput::FindGamePortDefaults("linkgame"));
    }
    EXPECT_EQ(FileValue(file, "ArcadeControllerPort3", "Type"),
              c.port3_type ? std::optional<std::string>(c.port3_type) : std::nullopt);
    SettingsWindow::closeGamePropertiesDialogs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(SettingsWindowTest, ArcadeInputWritesTheFileOnlyWhenItChanges)
{
  const std::string file = GameFile("linkgame");
  // An ASSERT inside a lambda returns from the lambda only; the test goes on with the checks that
  // follow.
  const auto open_and_close = [this]() {
    ASSERT_NE(OpenGame("linkgame"), nullptr);
    SettingsWindow::closeGamePropertiesDialogs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  // A save writes CR LF line ends; a file left alone keeps its LF ones.
  const auto lf_copy = [&file]() {
    // Drops the CR of each CR LF pair and writes the result back. The returned text is what the
    // file must still hold, byte for byte, if nobody saves it.
    std::string text = FileSystem::ReadFileToString(file.c_str(), nullptr).value_or("");
    for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;)
      text.erase(pos, 1);
    EXPECT_TRUE(FileSystem::WriteStringToFile(file.c_str(), text, nullptr));
    return text;
  };
  // An unfinished state: own inputs without the initialised mark, and a port with no layout. The
  // first open has to complete it and therefore saves.
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    file.c_str(), "[ArcadeProfiles]\nUseGameSettingsForArcadeInput = true\n[ArcadeControllerPort1]\nType = arcade\n",
    nullptr));
  open_and_close();
  const std::string settled = lf_copy();
  // Makes sure that the first open did write the file. If it had not, the comparison below would
  // pass without proving anything.
  ASSERT_NE(settled.find("Layout = gun"), std::string::npos);
  open_and_close();
  // Comparing values would not be enough, as a needless save stores the same ones. It would bring
  // back the CR LF line ends, though, and so differ from this text.
  EXPECT_EQ(FileSystem::ReadFileToString(file.c_str(), nullptr), settled);

  // A value the build changes is saved.
  ASSERT_TRUE(FileSystem::WriteStringToFile(file.c_str(), settled + "[ArcadeProfiles]\nInputProfileName = pro\n", nullptr));
  open_and_close();
  // The appended profile name has to be removed by the build, and the CR LF line ends show that
  // this change was saved.
  EXPECT_NE(FileSystem::ReadFileToString(file.c_str(), nullptr).value_or("").find("\r\n"), std::string::npos);
  EXPECT_EQ(FileValue(file, "ArcadeProfiles", "InputProfileName"), std::nullopt);
}

TEST_F(SettingsWindowTest, HelpFollowsTheMouseAndShiftWheelScrollsIt)
{
  SettingsWindow window;
  // Created as a child of the interface page, which therefore deletes it with the window.
  QWidget* option = new QWidget(window.getInterfaceSettingsWidget());
  window.addWidgetHelp(option, "Option", "On", "Does things.");
  // Taken before the pointer enters the option, as this is the text that must come back when it
  // leaves.
  const QString category_help = window.helpText()->toPlainText();

  // The events are sent straight to the widget, so the test does not depend on where the real
  // cursor is.
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(option, &enter);
  const QString help = window.helpText()->toPlainText();
  EXPECT_TRUE(help.contains("Option\nRecommended Value: On")) << help.toStdString();
  EXPECT_TRUE(help.endsWith("Does things.")) << help.toStdString();
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(option, &leave);
  EXPECT_EQ(window.helpText()->toPlainText(), category_help);

  // A long help text gives the box something to scroll.
  window.addWidgetHelp(option, "Option", "On", QString("line<br>").repeated(60));
  // Registering the new text does not by itself update the box for this test; entering the option
  // again is what brings the long text up.
  QCoreApplication::sendEvent(option, &enter);
  window.show();
  // The scroll bar has no usable range until the window is laid out, so it is shown and its
  // pending events are processed first.
  QCoreApplication::processEvents();
  QScrollBar* bar = window.helpText()->verticalScrollBar();
  // Fatal, because the start position of 30 has to be reachable: a shorter range would clamp it
  // and upset the numbers below.
  ASSERT_GT(bar->maximum(), 30);
  bar->setSliderPosition(30);

  const auto wheel = [&](Qt::KeyboardModifiers modifiers, QPoint pixels, QPoint angle) {
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(option, &event);
    return event.isAccepted();
  };
  wheel(Qt::ShiftModifier, QPoint(), QPoint(0, -200)); // down by 10
  // An angle delta of 20 moves the bar by one, and a negative delta moves it down: 30 + 200 / 20 =
  // 40.
  EXPECT_EQ(bar->sliderPosition(), 40);
  wheel(Qt::ShiftModifier, QPoint(0, 25), QPoint(0, 120)); // the pixel delta wins
  // Pixels count one to one: 40 - 25 = 15. Had the angle of 120 been used, the bar would have
  // moved by 6 and stopped at 34.
  EXPECT_EQ(bar->sliderPosition(), 15);
  wheel(Qt::ShiftModifier, QPoint(), QPoint(0, 1200)); // never above the top
  // 1200 / 20 = 60 steps up from 15 would give -45, which is clamped to 0.
  EXPECT_EQ(bar->sliderPosition(), 0);
  // A plain wheel goes on to the widget.
  bar->setSliderPosition(20);
  wheel(Qt::NoModifier, QPoint(), QPoint(0, -120));
  // Without Shift the help box does not move: had the event been taken for it, the bar would stand
  // at 26.
  EXPECT_EQ(bar->sliderPosition(), 20);
}

// fitSize is static and works on plain numbers, so this test needs neither the fixture nor a
// window.
TEST(SettingsWindowSize, FitsBetweenTheWidthLimitsInsideTheScreen)
{
  // The available area and the decorations are outer measures, while contents and fitted exclude
  // the window frame; the frame is therefore subtracted before anything is compared.
  struct Case
  {
    QSize contents;
    std::optional<QRect> available;
    QSize decorations;
    QSize fitted;
  };
  // The width is kept between 780 and 920 and then cut to the available width less the
  // decorations; the height is only cut. So 600 becomes 780 and 1400 becomes 920, and a height of
  // 2000 becomes 1064 - 30 = 1034. On the narrow screen 744 - 4 = 740 wins over the minimum. An
  // empty area would give negative sizes, so each side stops at 1. Without a screen the height of
  // 1500 is left alone.
  const Case cases[] = {
    {{600, 500}, QRect(8, 8, 1904, 1064), {0, 30}, {780, 500}},
    {{850, 500}, QRect(8, 8, 1904, 1064), {0, 30}, {850, 500}},
    {{1400, 2000}, QRect(8, 8, 1904, 1064), {4, 30}, {920, 1034}},
    // Under 780 available: exactly what is available.
    {{900, 400}, QRect(8, 8, 744, 584), {4, 30}, {740, 400}},
    {{900, 400}, QRect(0, 0, 0, 0), {4, 30}, {1, 1}},
    // No screen: the minimum width only.
    {{600, 1500}, std::nullopt, {4, 30}, {780, 1500}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SettingsWindow::fitSize(c.contents, c.available, c.decorations), c.fitted) << c.contents.width();
}

} // namespace
