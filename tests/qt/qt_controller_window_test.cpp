/*
 * Builds real controller settings windows on a temporary settings tree and checks what they show,
 * what they write and what they ask of the emulation thread. ControllerWindowTest puts a recording
 * link in place of that thread: a window's requests raise counters, and tests emit device reports
 * from the same object. InputProfilesTest and PortPageTest extend the fixture with game databases,
 * for profile files and for the page of each arcade port. A test prepares files, base values,
 * input source factory and queued dialog answers first, then builds the window, because the window
 * reads them as it is built or clicked. Rebuilds and widget deletions are queued, so tests pump
 * posted events by hand before they look at the result. Folders, locale, link and input sources
 * are global, so each fixture puts back what it replaced.
 */
#include "qt/arcadecontrollerbindingwidget.h"
#include "qt/controllerglobalsettingswidget.h"
#include "qt/controllersettingswindow.h"
#include "qt/hotkeysettingswidget.h"
#include "qt/inputbindingwidgets.h"
#include "qt_host_commit.h"
#include "qt_settings_fixture.h"
#include "qt_game_list_fixture.h"
#include "qt_test_support.h"

#include "../core/arcade/arcade_test_util.h"

#include "../input/fake_evdev_layer.h"

#include "core/arcade/arcade_input_private.h"
#include "core/input_hooks.h"

#include "util/input_manager.h"
#include "util/raw_input_source.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QResource>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <latch>
#include <thread>

using Category = ControllerSettingsWindow::Category;
using GameListQtTest::MakeEntries;
using GameListQtTest::MakeEntry;
using GameListQtTest::SetLiveEntries;

namespace {

// Counts the window's requests to the emulation thread; tests emit its device reports.
class RecordingLink final : public ControllerEmuLink
{
public:
  // Each override just counts the call and does nothing else, so a test can tell how often the
  // window asked, and no settings are really reloaded.
  void applySettings() override { apply++; }
  void reloadGameSettings() override { reload++; }
  void enumerateInputDevices() override { device_requests++; }
  void enumerateVibrationMotors() override { motor_requests++; }
  void setDefaultControllerSettings() override { defaults++; }

  // Atomic because BaseLayerWritesWaitForTheSettingsLock writes a setting from a second thread,
  // and a base write that changes a value ends in an applySettings() request.
  std::atomic<int> apply{0};
  std::atomic<int> reload{0};
  int device_requests = 0;
  int motor_requests = 0;
  int defaults = 0;
};

// Describes a mouse to the fake evdev layer by its capabilities: two relative axes and a left
// button. The stable name is built from the device node, so two mice with different nodes stay
// distinct.
Evdev::DeviceInfo MakeMouse(const char* devnode, const char* name)
{
  Evdev::DeviceInfo info;
  info.devnode = devnode;
  info.stable_name = std::string("pci-0:2-usb-") + devnode;
  info.name = name;
  info.rel.set(REL_X).set(REL_Y);
  info.keys.set(BTN_LEFT);
  return info;
}

// A source factory for InputManager::SetSourceFactory(). It returns null for every kind but Raw
// Input, so the two mice are the sole devices a window can find.
std::unique_ptr<InputSource> CreateRawInputWithMice(InputSourceKind kind)
{
  if (kind != InputSourceKind::RawInput)
    return nullptr;
  auto layer = std::make_unique<InputTest::FakeEvdevLayer>();
  layer->devices = {MakeMouse("/dev/input/event3", "Light Gun"), MakeMouse("/dev/input/event4", "Trackball")};
  // The source takes ownership of the fake layer, so the device list has to be filled before the
  // move.
  return std::make_unique<Win32RawInputSource>(std::move(layer));
}

// Collects the row texts from top to bottom, so that one comparison checks the number, the order
// and the wording of the entries.
QStringList ListTexts(const QListWidget* list)
{
  QStringList texts;
  for (int row = 0; row < list->count(); row++)
    texts.push_back(list->item(row)->text());
  return texts;
}

// Holds at most one window in m_window, together with the link it talks to. The helpers replace
// that window, so a pointer taken from an earlier one must not be used after the next helper call.
class ControllerWindowTest : public SettingsFixture
{
protected:
  void SetUp() override
  {
    // The static initialiser runs once per process although SetUp() runs for each test, so the
    // resource file is registered a single time and later tests check the remembered result.
    static const bool registered = QResource::registerResource(QStringLiteral(VORLAX_QT_RCC_PATH));
    ASSERT_TRUE(registered);
    SettingsFixture::SetUp();
    InputHooks::InstallCoreHooks();
    // The profile folder is a process-wide variable, so its old value is kept for TearDown()
    // before it is pointed into the temporary tree.
    m_saved_profiles = EmuFolders::InputProfiles;
    EmuFolders::InputProfiles = m_dir.File("data/inputprofiles");
    ASSERT_TRUE(FileSystem::CreateDirectory(EmuFolders::InputProfiles.c_str(), true, nullptr));
    // Has to be in place before a window is built: the window sends its first device requests from
    // its constructor, and they should reach the recorder.
    ControllerEmuLink::SetOverride(&m_link);
  }

  void TearDown() override
  {
    // The window goes first, while the link it uses is still installed and the temporary folders
    // are still the current ones.
    m_window.reset();
    ControllerEmuLink::SetOverride(nullptr);
    // Some tests install a factory with fake mice. This puts the silent sources back, so the next
    // test's window does not list them.
    InstallSilentInputSources();
    EmuFolders::InputProfiles = m_saved_profiles;
    SettingsFixture::TearDown();
  }

  // With no settings file and game mode off, the window edits the base layer, shown as "Shared".
  // The new window is built before the assignment destroys the old one, so callers that must not
  // have two alive at once reset m_window first.
  ControllerSettingsWindow* Standalone()
  {
    m_window = std::make_unique<ControllerSettingsWindow>(nullptr, nullptr, false, nullptr, false);
    return m_window.get();
  }

  // The same base-layer window, with the last argument marking it as a page inside the settings
  // window. That hides the profile bar and the close button.
  ControllerSettingsWindow* SettingsPage()
  {
    m_window = std::make_unique<ControllerSettingsWindow>(nullptr, nullptr, false, nullptr, true);
    return m_window.get();
  }

  // Opens the window in game mode on a game file that starts with the given text. The definition
  // decides which ports get a page; a null definition gives all four, which differs from a
  // definition without ports.
  ControllerSettingsWindow* GameWindow(const ArcadeInput::GamePortDefaults* definition = nullptr,
                                       const char* text = "[Main]\nX = 1\n")
  {
    m_window = std::make_unique<ControllerSettingsWindow>(Game(text), nullptr, true, definition, false);
    return m_window.get();
  }

  // A profile file in the profile folder, then the window switched to it through the chooser.
  void EditProfile(const char* name, const char* text)
  {
    // A null text means that the caller has already written the profile and just wants it opened.
    if (text)
    {
      ASSERT_TRUE(FileSystem::WriteStringToFile(ProfilePath(name).c_str(), text, nullptr));
    }
    // The chooser is filled when the window is built, so the window is made anew after the file is
    // written. Resetting first keeps the old window from living beside the new one.
    m_window.reset();
    Standalone();
    QComboBox* chooser = m_window->findChild<QComboBox*>("currentProfile");
    const int index = chooser->findText(QString::fromLatin1(name));
    // Entry 0 is "Shared" and findText() gives -1 for an unknown name, so a real profile must be
    // above 0.
    ASSERT_GT(index, 0);
    chooser->setCurrentIndex(index);
    // A fatal assertion returns from this helper alone. The calling test goes on with whatever
    // window is there.
    ASSERT_EQ(m_window->getProfileName(), QString::fromLatin1(name));
    // The pages of "Shared" go at the next event loop pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::string ProfilePath(const char* name) const { return EmuFolders::InputProfiles + "/" + name + ".ini"; }

  QListWidget* Categories() const { return m_window->findChild<QListWidget*>("settingsCategory"); }
  QStackedWidget* Stack() const { return m_window->findChild<QStackedWidget*>("settingsContainer"); }
  QListWidget* Devices() const { return m_window->findChild<QListWidget*>("deviceList"); }
  // Tests read this count first and compare differences, so its starting value does not matter.
  static u32 Commits() { return QtTestSupport::GetBaseSettingCommitCount(); }

  RecordingLink m_link;
  // Declared after m_link, so it is destroyed before the link even when TearDown() has not reset
  // it.
  std::unique_ptr<ControllerSettingsWindow> m_window;
  std::string m_saved_profiles;
};

// --- Hosts and pages --------------------------------------------------------------------------------

TEST_F(ControllerWindowTest, EachHostShapesTheProfileBar)
{
  // What a lookup by object name finds: no widget, a widget that was hidden on purpose, or one
  // that would be seen once the window is shown.
  enum Presence
  {
    Deleted,
    Hidden,
    Shown
  };
  struct Case
  {
    const char* host;
    Presence profile_bar, copy_global, restore, close;
    // A margin of -1 means that the host's margin is not checked.
    int list_min, list_max, margin; // list_max -1: at least 140 and wide enough for every entry
    bool stack_560;
    // How many device and how many motor requests opening the window makes. Game mode makes none.
    int requests;
  };
  const Case cases[] = {
    {"standalone", Shown, Deleted, Shown, Shown, 160, 160, -1, true, 1},
    {"settings page", Hidden, Deleted, Shown, Hidden, 125, -1, 0, false, 1},
    {"game", Deleted, Hidden, Hidden, Hidden, 135, 150, 0, false, 0},
  };
  // isHidden() reports a widget's own hidden state. isVisible() would be false for every child
  // here, because the window is not shown.
  const auto presence = [this](const char* name) {
    QWidget* widget = m_window->findChild<QWidget*>(QString::fromLatin1(name));
    return !widget ? Deleted : (widget->isHidden() ? Hidden : Shown);
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.host);
    // Cleared before the window is built, since the requests made by the constructor are the ones
    // counted below.
    m_link.device_requests = m_link.motor_requests = 0;
    const std::string host = c.host;
    if (host == "standalone")
      Standalone();
    else if (host == "settings page")
      SettingsPage();
    else
      GameWindow();

    // These six widgets make up the profile bar and share one expected state, so a host cannot
    // keep half of it.
    for (const char* name :
         {"editProfileLabel", "currentProfile", "newProfile", "applyProfile", "deleteProfile", "saveGameProfile"})
    {
      EXPECT_EQ(presence(name), c.profile_bar) << name;
    }
    EXPECT_EQ(presence("copyGlobalSettings"), c.copy_global);
    EXPECT_EQ(presence("restoreDefaults"), c.restore);
    EXPECT_EQ(presence("buttonBox"), c.close);
    if (host == "settings page")
    {
      EXPECT_EQ(m_window->findChild<QPushButton*>("restoreDefaults")->text(), "Restore Controls Defaults");
    }
    // The mode's bounds, widened so that no entry ("Global Settings" the longest) is cut even beside a
    // scroll bar.
    const int longest = Categories()->sizeHintForColumn(0) + 2 * Categories()->frameWidth();
    // Lower bounds, because the needed width depends on the font. If the longest entry takes 130
    // pixels, the standalone list must allow 160, the settings page 130 and game mode 135.
    EXPECT_GE(Categories()->minimumWidth(), std::max(c.list_min, longest));
    EXPECT_GE(Categories()->maximumWidth(), std::max(c.list_max >= 0 ? c.list_max : 140, longest));
    const QMargins margins = m_window->findChild<QGridLayout*>("gridLayout")->contentsMargins();
    if (c.margin >= 0)
    {
      EXPECT_EQ(margins, QMargins(c.margin, c.margin, c.margin, c.margin));
    }
    EXPECT_EQ(Stack()->minimumWidth(), c.stack_560 ? 560 : 0);
    EXPECT_EQ(m_window->windowTitle(), "Vorlax Controller Settings");

    // Device reports: the full set outside game mode, only the Raw Input refresh in it.
    EXPECT_EQ(m_link.device_requests, c.requests);
    EXPECT_EQ(m_link.motor_requests, c.requests);
    // Installed after the window is built, so the mice can reach its list through the next report
    // alone. This shows that a connect report refreshes the Raw Input list, in game mode as well.
    InputManager::SetSourceFactory(&CreateRawInputWithMice);
    emit m_link.inputDeviceConnected("SDL-0", "Pad");
    EXPECT_EQ(m_window->getRawInputDevices().size(), 2u);
    // The plain device list is kept outside game mode only, so the same report adds one entry
    // there and none in game mode.
    EXPECT_EQ(m_window->getDeviceList().size(), host == "game" ? 0u : 1u);
    // A connect report asks for the motors once more: one request becomes two, and in game mode
    // zero stays zero.
    EXPECT_EQ(m_link.motor_requests, c.requests * 2);
    InstallSilentInputSources();
    // With the silent sources back, the disconnect report lists Raw Input again and finds nothing.
    // It also removes "SDL-0", so the enumeration below leaves one device and not two.
    emit m_link.inputDeviceDisconnected("SDL-0");
    EXPECT_TRUE(m_window->getRawInputDevices().empty());
    emit m_link.inputDevicesEnumerated({{"SDL-1", "Stick"}});
    EXPECT_EQ(m_window->getDeviceList().size(), host == "game" ? 0u : 1u);
    // Destroyed here so that no second window answers the link while the next case is counted.
    m_window.reset();
  }
}

TEST_F(ControllerWindowTest, PagesFollowTheEditedLayer)
{
  // A game using ports 1 and 3, and one using none.
  ArcadeInput::GamePortDefaults two_ports{"two", {{{1, 0, "fourway"}, {0, 0, ""}, {3, 0, "gun"}, {0, 0, ""}}}};
  // A definition without ports is not the same as no definition: this one leads to the "no
  // controls" page, while a null one further down shows all four players.
  ArcadeInput::GamePortDefaults no_ports{"none", {}};

  Standalone();
  EXPECT_EQ(ListTexts(Categories()), QStringList({"Global Settings", "Hotkeys"}));
  // Rows are looked up by category because their position depends on which pages the edited layer
  // has. -1 means that the page is absent.
  EXPECT_EQ(m_window->getCategoryRow(Category::HotkeySettings), 1);
  EXPECT_EQ(Categories()->currentRow(), 0);
  // The icons come from the resource file registered in SetUp(). A misspelt path would just give
  // an empty icon, so the files are checked as well.
  for (const char* icon : {":/icons/vorlax/globalsettings.png", ":/icons/vorlax/hotkeys.png"})
    EXPECT_TRUE(QFile::exists(QString::fromLatin1(icon))) << icon;
  EXPECT_FALSE(Categories()->item(0)->icon().pixmap(32).isNull());
  EXPECT_EQ(m_window->findChild<QPushButton*>("applyProfile")->isEnabled(), false);
  EXPECT_EQ(m_window->findChild<QPushButton*>("restoreDefaults")->isEnabled(), true);
  m_window->setCategory(Category::HotkeySettings);
  EXPECT_EQ(Stack()->currentWidget(), m_window->findChild<HotkeySettingsWidget*>());

  // The profile holds a hotkey but not the UseProfileHotkeyBindings flag. The flag decides about
  // the Hotkeys page, not the presence of bindings.
  EditProfile("Sticks", "[Hotkeys]\nTogglePause = Keyboard/P\n");
  EXPECT_EQ(ListTexts(Categories()), QStringList({"Global Settings"}));
  EXPECT_EQ(m_window->findChild<QPushButton*>("applyProfile")->isEnabled(), true);
  EXPECT_EQ(m_window->findChild<QPushButton*>("restoreDefaults")->isEnabled(), false);
  // Asking for a page that the list does not have must leave the selection where it is, at row 0.
  m_window->setCategory(Category::HotkeySettings);
  m_window->setCategory(static_cast<Category>(3));
  EXPECT_EQ(Categories()->currentRow(), 0);

  EditProfile("Own", "[ArcadeProfiles]\nUseProfileHotkeyBindings = true\n");
  EXPECT_EQ(ListTexts(Categories()), QStringList({"Global Settings", "Hotkeys"}));

  GameWindow(&two_ports);
  EXPECT_EQ(ListTexts(Categories()), QStringList({"Player 1", "Player 3"}));
  // The item data holds the zero-based port, not the row. With ports 1 and 3 in use, row 1 carries
  // port 2, which is labelled "Player 3".
  EXPECT_EQ(Categories()->item(0)->data(Qt::UserRole).toUInt(), 0u);
  EXPECT_EQ(Categories()->item(1)->data(Qt::UserRole).toUInt(), 2u);
  EXPECT_EQ(m_window->getCategoryRow(Category::FirstControllerSettings), 0);
  EXPECT_EQ(m_window->getCategoryRow(Category::GlobalSettings), -1);

  // Nothing to bind: the one page says that the game defines no controls.
  GameWindow(&no_ports);
  EXPECT_EQ(Categories()->count(), 0);
  ASSERT_EQ(Stack()->count(), 1);
  EXPECT_EQ(Stack()->currentWidget()->objectName(), QStringLiteral("noControlsLabel"));

  GameWindow();
  EXPECT_EQ(ListTexts(Categories()), QStringList({"Player 1", "Player 2", "Player 3", "Player 4"}));
  EXPECT_EQ(Stack()->count(), 4);

  // The label of a port follows the page's report; closing tells the host.
  m_window->updatePortLabel(3, "Lightgun");
  // In game mode a row keeps its player name whatever type is reported. Outside game mode the row
  // also names the type, as in "Controller Port 1\nTrackball".
  EXPECT_EQ(Categories()->item(3)->text(), "Player 4");
  bool closed = false;
  QObject::connect(m_window.get(), &ControllerSettingsWindow::windowClosed, [&closed]() { closed = true; });
  m_window->close();
  EXPECT_TRUE(closed);
}

// --- Writes, batches and commits -------------------------------------------------------------------

TEST_F(ControllerWindowTest, WritesCommitOnlyChangesOncePerBatch)
{
  Standalone();
  // Set directly in the layer, behind the window's back, so it makes no commit. The baseline is
  // read after it.
  m_base->SetBoolValue("InputSources", "SDL", true);
  const u32 commits = Commits();

  // The stored value is already true, so there is neither a commit nor an apply request.
  m_window->writeBoolSetting("InputSources", "SDL", true);
  EXPECT_EQ(Commits(), commits);
  EXPECT_EQ(m_link.apply, 0);

  m_window->writeBoolSetting("InputSources", "XInput", false);
  EXPECT_EQ(BaseValue("InputSources", "XInput"), "false");
  EXPECT_EQ(Commits(), commits + 1);
  EXPECT_EQ(m_link.apply, 1);

  // Two writes, one commit. An empty string for a missing key changes nothing and stores no key,
  // while 0 differs from a missing value and is stored as "0". The count therefore goes from one
  // to two.
  m_window->writeStringSetting("SDLExtra", "Player0LED", "");
  m_window->writeIntSetting("Pad", "Count", 0);
  EXPECT_EQ(BaseValue("SDLExtra", "Player0LED"), std::nullopt);
  EXPECT_EQ(BaseValue("Pad", "Count"), "0");
  EXPECT_EQ(Commits(), commits + 2);

  // Nested batches: three writes, one commit at the outer end.
  m_window->beginSettingsBatch();
  // From here on the changes only mark the batch as changed. The inner end does not commit,
  // because the outer batch is still open, so the count stays at two until the last end raises it
  // to three.
  m_window->writeIntSetting("Pad", "Count", 3);
  m_window->beginSettingsBatch();
  m_window->writeStringSetting("SDLExtra", "Player1LED", "FF0000");
  m_window->endSettingsBatch();
  m_window->removeSetting("Pad", "Count");
  EXPECT_EQ(Commits(), commits + 2);
  m_window->endSettingsBatch();
  EXPECT_EQ(Commits(), commits + 3);
  // One apply request for each of the three commits so far, not one for each write.
  EXPECT_EQ(m_link.apply, 3);

  // A batch of equal values commits nothing.
  m_window->beginSettingsBatch();
  // Both values are already stored, so the batch ends with no change to commit.
  m_window->writeBoolSetting("InputSources", "SDL", true);
  m_window->writeStringSetting("SDLExtra", "Player1LED", "FF0000");
  m_window->endSettingsBatch();
  EXPECT_EQ(Commits(), commits + 3);
  // Base-layer edits go through applySettings(). A game reload is requested for game files.
  EXPECT_EQ(m_link.reload, 0);
}

// Checks that a base write takes the settings lock: a second thread tries to write while this one
// holds the lock, and the value must not appear until it is released.
TEST_F(ControllerWindowTest, BaseLayerWritesWaitForTheSettingsLock)
{
  Standalone();
  std::latch writer_started(1);
  std::thread writer;
  {
    // Held until the inner scope ends. Joining the writer inside the scope would deadlock, because
    // its write waits for this very lock.
    const auto lock = Host::GetSettingsLock();
    writer = std::thread([&]() {
      writer_started.count_down();
      m_window->writeBoolSetting("InputSources", "XInput", true);
    });
    // Makes sure that the second thread is running before the layer is examined.
    writer_started.wait();
    EXPECT_EQ(m_base->GetOptionalBoolValue("InputSources", "XInput"), std::nullopt);
  }
  // The lock is free by now, so the write can finish. After the join the value can be read without
  // a race.
  writer.join();
  EXPECT_EQ(BaseValue("InputSources", "XInput"), "true");
}

// A game window saves its file on each commit and asks for a game reload. It leaves the base
// layer's commit count and the apply requests alone.
TEST_F(ControllerWindowTest, GameFileCommitsSaveWithoutDeletingAndReload)
{
  GameWindow();
  const u32 commits = Commits();
  m_window->writeStringSetting("ArcadeControllerPort1", "Coin", "Keyboard/5");
  EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort1", "Coin"), "Keyboard/5");
  EXPECT_EQ(m_link.reload, 1);

  // An emptied file stays.
  m_window->removeSetting("ArcadeControllerPort1", "Coin");
  m_window->removeSetting("Main", "X");
  // "Main"/"X" was the last key left. The file must survive being emptied, although nothing
  // remains in it to save.
  EXPECT_TRUE(FileSystem::FileExists(GamePath().c_str()));
  EXPECT_EQ(FileValue(GamePath(), "Main", "X"), std::nullopt);
  // One reload each for the write and the two removals.
  EXPECT_EQ(m_link.reload, 3);
  EXPECT_EQ(m_link.apply, 0);
  EXPECT_EQ(Commits(), commits);
}

TEST_F(ControllerWindowTest, RawInputIsSwitchedOnWhereItIsOff)
{
  // Starting values of the base layer and the game file, followed by what ensureRawInputEnabled()
  // should leave behind in each and how it should report it.
  struct Case
  {
    const char* name;
    // Absent and false are separate cases: both lead to a write, but from different starting
    // points.
    std::optional<bool> base;
    // Null means a standalone window with no game file.
    const char* game;
    const char* base_after;
    std::optional<std::string> game_after;
    u32 base_commits;
    int reloads, applies;
  };
  // The switch is made in the layer that turns Raw Input off. A false in the game's file wins over
  // a true base, so the game file is corrected. A game file without the key falls through to the
  // base, which is already true, and nothing is written.
  const Case cases[] = {
    {"base absent", std::nullopt, nullptr, "true", std::nullopt, 1, 0, 1},
    {"base false", false, nullptr, "true", std::nullopt, 1, 0, 1},
    {"base true", true, nullptr, "true", std::nullopt, 0, 0, 0},
    {"game false", true, "[InputSources]\nRawInput = false\n", "true", "true", 0, 1, 1},
    {"game unset", true, "[Main]\nX = 1\n", "true", std::nullopt, 0, 0, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The base layer is shared by all cases, so the key from the previous round has to go before
    // this case sets its own.
    m_base->DeleteValue("InputSources", "RawInput");
    if (c.base.has_value())
      m_base->SetBoolValue("InputSources", "RawInput", *c.base);
    if (c.game)
      GameWindow(nullptr, c.game);
    else
      Standalone();
    // Cleared after the window is built, so that what follows counts the one call under test.
    m_link.apply = m_link.reload = 0;
    const u32 commits = Commits();

    m_window->ensureRawInputEnabled();
    EXPECT_EQ(BaseValue("InputSources", "RawInput"), c.base_after);
    if (c.game)
    {
      EXPECT_EQ(FileValue(GamePath(), "InputSources", "RawInput"), c.game_after);
    }
    EXPECT_EQ(Commits(), commits + c.base_commits);
    EXPECT_EQ(m_link.reload, c.reloads);
    EXPECT_EQ(m_link.apply, c.applies);
    m_window.reset();
  }
}

// Clearing works on the port whose page is selected. It removes bindings, here a button and the
// sensor, and leaves options such as InputMode and the other ports as they are.
TEST_F(ControllerWindowTest, ClearMappingClearsOnlyTheSelectedPort)
{
  GameWindow(nullptr, "[ArcadeControllerPort2]\nType = arcade\nButton1 = Keyboard/A\nSensor = Keyboard/S\n"
                      "InputMode = Native\n[ArcadeControllerPort3]\nButton1 = Keyboard/B\n");
  // Row 1 is port 2 here, since a game window without a definition lists all four ports.
  Categories()->setCurrentRow(1);
  m_window->clearCurrentPortMapping();
  // Both bindings go in one batch, so the game is reloaded once.
  EXPECT_EQ(m_link.reload, 1);
  EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort2", "Button1"), std::nullopt);
  EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort2", "Sensor"), std::nullopt);
  EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort2", "InputMode"), "Native");
  EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort3", "Button1"), "Keyboard/B");

  // The page's queued refresh relabels its row.
  Categories()->item(1)->setText("stale");
  // The refresh is queued, not run inside the clear call. The stale text set above shows that the
  // queued pass really wrote the label.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Categories()->item(1)->text(), "Player 2");

  Standalone();
  const u32 commits = Commits();
  // Neither page belongs to a port, so there is nothing to clear and nothing may be committed.
  for (const Category category : {Category::GlobalSettings, Category::HotkeySettings})
  {
    m_window->setCategory(category);
    m_window->clearCurrentPortMapping();
  }
  EXPECT_EQ(Commits(), commits);
  EXPECT_EQ(m_link.apply, 0);
}

// --- Devices ----------------------------------------------------------------------------------------

TEST_F(ControllerWindowTest, DeviceReportsKeepTheListsCurrent)
{
  // Follows the device list through reports alone: a full enumeration, one device added, and one
  // removed twice.
  Standalone();
  emit m_link.inputDevicesEnumerated({{"SDL-0", "Pad"}, {"RawInput-0", "Mouse"}});
  // An entry reads "identifier: name", but a Raw Input device shows "Raw Input" in place of its
  // numbered identifier. The tooltip of the SDL entry gives the name and the bare identifier.
  EXPECT_EQ(ListTexts(Devices()), QStringList({"SDL-0: Pad", "Raw Input: Mouse"}));
  EXPECT_EQ(Devices()->item(0)->toolTip(), "Pad\nSDL-0");

  emit m_link.inputDeviceConnected("SDL-1", "Stick");
  emit m_link.inputDeviceDisconnected("SDL-0");
  // A repeated report for a device that is already gone must not remove another entry.
  emit m_link.inputDeviceDisconnected("SDL-0");
  const std::vector<std::pair<std::string, std::string>> expected = {{"RawInput-0", "Mouse"}, {"SDL-1", "Stick"}};
  EXPECT_EQ(m_window->getDeviceList(), expected);
  EXPECT_EQ(ListTexts(Devices()), QStringList({"Raw Input: Mouse", "SDL-1: Stick"}));
  // One request when the window opened, one for the connect and one for each of the two
  // disconnects. The enumeration itself asks for none.
  EXPECT_EQ(m_link.motor_requests, 4);

  // A rebuilt page is filled from the window's list.
  m_window->createWidgets();
  // The emulation thread sends no new report here, so the rebuilt page can be right only if it
  // takes its entries from the window.
  EXPECT_EQ(ListTexts(Devices()), QStringList({"Raw Input: Mouse", "SDL-1: Stick"}));

  InputBindingKey keyboard = InputManager::MakeHostKeyboardKey(0);
  InputBindingKey pointer = InputManager::MakePointerButtonKey(0, 1);
  // The keyboard key is filtered out, and the pointer key is kept in its string form.
  emit m_link.vibrationMotorsEnumerated({keyboard, pointer});
  EXPECT_EQ(m_window->getVibrationMotors(),
            QStringList({QString::fromStdString(
              InputManager::ConvertInputBindingKeyToString(InputBindingInfo::Type::Motor, pointer))}));
}

TEST_F(ControllerWindowTest, RawInputDevicesComeFromAListingSource)
{
  // Set before the window is built, because the first listing happens during construction, without
  // waiting for a report.
  InputManager::SetSourceFactory(&CreateRawInputWithMice);
  Standalone();
  const std::vector<PointerDeviceInfo>& devices = m_window->getRawInputDevices();
  ASSERT_EQ(devices.size(), 2u);
  // Every identifier carries the source prefix, which is the form the port pages store as
  // PhysicalDevice.
  for (const PointerDeviceInfo& device : devices)
    EXPECT_TRUE(device.identifier.starts_with("RawInput:")) << device.identifier;
  // The order of the fake layer is kept: event3, the light gun, comes first.
  EXPECT_EQ(devices[0].display_name, "Light Gun");
}

// --- Global page and LED dialog -----------------------------------------------------------------------

TEST_F(ControllerWindowTest, SDLOptionsFollowTheSDLSource)
{
  // Off from the start, so the dependent controls must be disabled as soon as the page opens and
  // not just after a click.
  m_base->SetBoolValue("InputSources", "SDL", false);
  Standalone();
  QCheckBox* sdl = m_window->findChild<QCheckBox*>("enableSDLSource");
  QCheckBox* enhanced = m_window->findChild<QCheckBox*>("enableSDLEnhancedMode");
  QToolButton* led = m_window->findChild<QToolButton*>("ledSettings");
  EXPECT_FALSE(sdl->isTristate());
  EXPECT_FALSE(enhanced->isEnabled());
  EXPECT_FALSE(led->isEnabled());
  // One click both stores the value and enables the controls that depend on it. The second click
  // takes the enabling back.
  sdl->click();
  EXPECT_EQ(BaseValue("InputSources", "SDL"), "true");
  EXPECT_TRUE(enhanced->isEnabled());
  EXPECT_TRUE(led->isEnabled());
  sdl->click();
  EXPECT_FALSE(enhanced->isEnabled());
  // The group with the profile's own options does not exist while "Shared" is edited.
  EXPECT_EQ(m_window->findChild<QGroupBox*>("profileSettings"), nullptr);

  // A profile's boxes are three-state and write the profile.
  EditProfile("Pads", "[InputSources]\nXInput = true\n");
  QCheckBox* xinput = m_window->findChild<QCheckBox*>("enableXInputSource");
  EXPECT_TRUE(xinput->isTristate());
  EXPECT_EQ(xinput->checkState(), Qt::Checked);
  xinput->setCheckState(Qt::Unchecked);
  EXPECT_EQ(FileValue(ProfilePath("Pads"), "InputSources", "XInput"), "false");
  // The edit stayed in the profile, and the base layer still has no value for the key.
  EXPECT_EQ(BaseValue("InputSources", "XInput"), std::nullopt);
}

TEST_F(ControllerWindowTest, PerProfileHotkeysAddAndRemoveTheHotkeyPage)
{
  EditProfile("Fighters", "[ArcadeProfiles]\nUseProfileHotkeyBindings = false\n");
  QCheckBox* box = m_window->findChild<QCheckBox*>("useProfileHotkeyBindings");
  ASSERT_NE(box, nullptr);
  // The click stores the flag and rebuilds the pages, including the one that holds this box. The
  // pointer must therefore be fetched again before its next use.
  box->click();
  EXPECT_EQ(FileValue(ProfilePath("Fighters"), "ArcadeProfiles", "UseProfileHotkeyBindings"), "true");
  EXPECT_EQ(ListTexts(Categories()), QStringList({"Global Settings", "Hotkeys"}));
  // The old page goes at the next event loop pass, the new one is bound afresh.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The lookup comes after the deferred deletion. Before that the old box could still be found
  // under the same name.
  box = m_window->findChild<QCheckBox*>("useProfileHotkeyBindings");
  EXPECT_TRUE(box->isChecked());
  box->click();
  EXPECT_EQ(ListTexts(Categories()), QStringList({"Global Settings"}));
  EXPECT_EQ(m_window->getCategoryRow(Category::HotkeySettings), -1);
}

TEST_F(ControllerWindowTest, LEDColoursParseUpToTheFirstNonHexCharacter)
{
  // The stored text, and the colour read from it or nothing if it is no usable number.
  struct Case
  {
    const char* stored;
    std::optional<u32> color;
  };
  // Parsing reads hex digits and stops at the first other character, so "00ff00zz" gives 0x00ff00.
  // Text without a leading digit gives nothing. The limit is the value, not the length:
  // "123456789" needs more than 32 bits and is refused, while the ten digits of "00000000ff" make
  // 255 and are accepted.
  const Case cases[] = {
    {"00ff00zz", 0x00ff00u}, {"FF8000", 0xff8000u}, {"zz00ff00", std::nullopt}, {"", std::nullopt},
    {"123456789", std::nullopt}, {"00000000ff", 0xffu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ControllerLEDSettingsDialog::ParseColor(c.stored), c.color) << c.stored;

  m_base->SetStringValue("SDLExtra", "Player1LED", "00ff00zz");
  m_base->SetStringValue("SDLExtra", "Player2LED", "zz00ff00");
  m_base->SetStringValue("SDLExtra", "Player3LED", "123456789");
  Standalone();
  ControllerLEDSettingsDialog dialog(m_window.get(), m_window.get());
  const auto color = [&dialog](int player) {
    return dialog.findChild<ColorPickerButton*>(QStringLiteral("SDL%1LED").arg(player))->color();
  };
  // Player 0 has nothing stored and shows its default blue. Player 1 shows the value read from the
  // text. The texts of players 2 and 3 cannot be parsed, so those two fall back to their own
  // defaults, green and yellow.
  EXPECT_EQ(color(0), 0x0000ffu);
  EXPECT_EQ(color(1), 0x00ff00u);
  EXPECT_EQ(color(2), 0x00ff00u);
  EXPECT_EQ(color(3), 0xffff00u);
  // The button paints itself with the colour as its background, so the style sheet is what the
  // user sees.
  EXPECT_EQ(dialog.findChild<ColorPickerButton*>("SDL0LED")->styleSheet(), "background-color: #0000ff;");
}

TEST_F(ControllerWindowTest, PickedColoursAreWrittenThroughTheWindow)
{
  Standalone();
  ControllerLEDSettingsDialog dialog(m_window.get(), m_window.get());
  ColorPickerButton* player2 = dialog.findChild<ColorPickerButton*>("SDL2LED");
  const u32 commits = Commits();

  // Answers are taken in the order they were queued, one per dialog, so they have to be there
  // before the clicks.
  DialogQueue dialogs;
  // Three clicks, one write. Green is already the default shown for this player, so picking it
  // changes nothing. The invalid colour stands for a cancelled dialog. Only the third pick differs
  // and is stored.
  dialogs.PushColor(QColor(0x00, 0xff, 0x00));
  dialogs.PushColor(QColor());
  dialogs.PushColor(QColor(0xab, 0xcd, 0xef));
  for (int i = 0; i < 3; i++)
    player2->click();
  ASSERT_EQ(dialogs.Requests().size(), 3u);
  EXPECT_EQ(dialogs.Requests()[0].kind, QtDialogs::Kind::Color);
  EXPECT_EQ(dialogs.Requests()[0].title, "Select LED Color");
  EXPECT_EQ(dialogs.Requests()[0].initial, "#00ff00");
  EXPECT_EQ(dialogs.Requests()[0].parent, &dialog);
  // Stored as upper-case hex without "#", while the style sheet uses lower case with it.
  EXPECT_EQ(BaseValue("SDLExtra", "Player2LED"), "ABCDEF");
  EXPECT_EQ(player2->styleSheet(), "background-color: #abcdef;");
  EXPECT_EQ(Commits(), commits + 1);

  // The DualSense option is written at once, also inside a batch and when unchanged.
  QCheckBox* player_led = dialog.findChild<QCheckBox*>("enableSDLPS5PlayerLED");
  m_window->beginSettingsBatch();
  player_led->click();
  EXPECT_EQ(BaseValue("InputSources", "SDLPS5PlayerLED"), "true");
  // The commit comes while the batch is still open. Ending the batch adds none, so the count stays
  // at two.
  EXPECT_EQ(Commits(), commits + 2);
  m_window->endSettingsBatch();
  EXPECT_EQ(Commits(), commits + 2);
}

// --- Hotkey page -------------------------------------------------------------------------------------

TEST_F(ControllerWindowTest, HotkeyPageListsEveryHotkeyByCategory)
{
  // Every hotkey of the table bound in the profile to a text naming it.
  QStringList names;
  // The flag is needed for the profile to get a hotkey page at all.
  std::string profile = "[ArcadeProfiles]\nUseProfileHotkeyBindings = true\n[Hotkeys]\n";
  for (const HotkeyInfo* hotkey : InputManager::GetHotkeyList())
  {
    // Each hotkey is bound to a text made from its own name, so the bindings on the page reveal
    // which hotkey each button stands for.
    profile += fmt::format("{} = Keyboard/{}\n", hotkey->name, hotkey->name);
    names.push_back(QString::fromLatin1(hotkey->name));
  }
  // Pins the size of the hotkey table. Without it a shortened table would shorten both sides of
  // the comparisons below and go unnoticed.
  ASSERT_EQ(names.size(), 86);
  EditProfile("Own", profile.c_str());
  HotkeySettingsWidget* page = m_window->findChild<HotkeySettingsWidget*>();
  ASSERT_NE(page, nullptr);

  QStringList headings, rows;
  for (QLabel* label : page->findChildren<QLabel*>())
  {
    // Headings and rows are both labels and can be told apart only by the heading's font size.
    // Empty labels belong to neither group and are skipped.
    if (label->font().pointSize() == HotkeySettingsWidget::HEADING_POINT_SIZE)
      headings.push_back(label->text());
    else if (!label->text().isEmpty())
      rows.push_back(label->text());
  }
  EXPECT_EQ(headings, QStringList({"General", "System", "Graphics", "Audio", "Save States"}));
  for (const char* row : {"Fast Forward", "Toggle Fast Forward", "Rewind", "Toggle CD Audio Mute",
                          "Load Game State 1", "Save Game State 10", "Load Global State 1", "Undo Load State"})
  {
    EXPECT_TRUE(rows.contains(QString::fromLatin1(row))) << row;
  }

  // One button per hotkey in table order, each on "Hotkeys"/<name> of the profile.
  const QList<InputBindingWidget*> buttons = page->findChildren<InputBindingWidget*>();
  ASSERT_EQ(buttons.size(), names.size());
  // Button i must hold the binding made from name i, so a swapped, missing or doubled button shows
  // up. The first one, for example, has to hold "Keyboard/OpenPauseMenu".
  for (qsizetype i = 0; i < buttons.size(); i++)
  {
    EXPECT_EQ(buttons[i]->bindings(), std::vector<std::string>{"Keyboard/" + names[i].toStdString()});
    EXPECT_EQ(buttons[i]->minimumWidth(), HotkeySettingsWidget::BUTTON_MINIMUM_WIDTH);
  }
  EXPECT_EQ(names.front(), "OpenPauseMenu");
  EXPECT_EQ(names.back(), "SaveGameState10");
}

// --- Input profiles -----------------------------------------------------------------------------------

// Games "game2" (ports 1 and 2) and "game10" (port 1) with control layouts, and "nopanel" without.
class InputProfilesTest : public ControllerWindowTest
{
protected:
  // Adds a game database and known base values. The profile tests recognise copied settings by
  // those values: "Keyboard/A" for Start and "Keyboard/Space" for the hotkey.
  void SetUp() override
  {
    ControllerWindowTest::SetUp();
    // Natural order needs a real locale's collation.
    m_saved_locale = QLocale();
    // The default locale is process-wide, so the old one is kept in m_saved_locale and restored in
    // TearDown().
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The layout tables are global. They are dropped before this database loads and again in
    // TearDown(), so no test sees the layouts of another.
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    const std::string layouts =
      "controlLayouts:\n"
      "  gun: {displayName: G, controllerType: lightgun, bindings: [{key: Trigger, displayName: T}]}\n"
      "  fourway: {displayName: F, controllerType: arcade, bindings: [{key: Up, displayName: U}]}\n";
    const std::string games =
      "  game2: {" + ArcadeTest::GameFields() +
      ", controls: {ports: [{type: lightgun, layout: gun}, {type: arcade, layout: fourway}]}}\n"
      "  game10: {" + ArcadeTest::GameFields() + ", controls: {ports: [{type: arcade, layout: fourway}]}}\n"
      "  nopanel: {" + ArcadeTest::GameFields() + "}\n"
      "  " + LongSetName() + ": {" + ArcadeTest::GameFields() + ", controls: {ports: [{type: arcade, layout: fourway}]}}\n";
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeDocument(games, layouts)));
    m_base->SetStringValue("ArcadeControllerPort1", "Type", "arcade");
    m_base->SetStringValue("ArcadeControllerPort1", "Start", "Keyboard/A");
    m_base->SetStringValue("Hotkeys", "TogglePause", "Keyboard/Space");
    m_base->SetBoolValue("InputSources", "SDL", true);
  }

  void TearDown() override
  {
    // The live game list is global too, so the entries that a test put there are removed.
    SetLiveEntries({});
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    QLocale::setDefault(m_saved_locale);
    ControllerWindowTest::TearDown();
  }

  // click() runs the button's handler before it returns, dialogs included. The answers therefore
  // have to be queued before this call.
  void Click(const char* button) { m_window->findChild<QPushButton*>(button)->click(); }

  // Its profile file name fits the file system's limit, the temporary file beside it does not.
  static std::string LongSetName() { return std::string(248, 'l'); }

  // Every file below the temp tree.
  std::vector<std::string> Tree() const
  {
    // Folders and hidden files are included, so a stray temporary file would show. Sorting makes
    // two snapshots comparable. Names are compared, not contents.
    std::vector<FileSystem::FindResult> results;
    FileSystem::FindFiles(m_dir.Path().c_str(), "*", FileSystem::Files | FileSystem::Folders | FileSystem::Recursive |
                                                       FileSystem::HiddenFiles | FileSystem::Sorted, &results);
    std::vector<std::string> paths;
    for (const FileSystem::FindResult& result : results)
      paths.push_back(result.file_name);
    return paths;
  }

  ArcadeTest::DatabaseFixture m_db;
  QLocale m_saved_locale;
};

TEST_F(InputProfilesTest, NewProfileCopiesWhatTheAnswersAsk)
{
  // One run of "New Profile": which layer it starts from, how the questions are answered, and what
  // the new file should then hold.
  struct Case
  {
    const char* name;
    const char* from; // null: "Shared"
    // Answers to the questions that follow the name prompt, in the order they are asked.
    std::vector<QMessageBox::StandardButton> answers;
    bool created;
    // Expected values in the new profile for the port's Start binding, the pause hotkey and the
    // own-hotkeys flag.
    std::optional<std::string> button1, pause, flag;
  };
  // Starting from "Shared", a first Yes copies the port bindings and a second one copies the
  // hotkeys and sets the flag. Starting from a profile there is just one question, and that
  // profile's own flag decides: "Flagged" passes its hotkey on, while "Plain" passes on a "false"
  // flag and keeps its hotkey back. Cancel at either question creates no file.
  const Case cases[] = {
    {"No", nullptr, {QMessageBox::No}, true, std::nullopt, std::nullopt, std::nullopt},
    {"SharedYesNo", nullptr, {QMessageBox::Yes, QMessageBox::No}, true, "Keyboard/A", std::nullopt, std::nullopt},
    {"SharedYesYes", nullptr, {QMessageBox::Yes, QMessageBox::Yes}, true, "Keyboard/A", "Keyboard/Space", "true"},
    {"FromFlagged", "Flagged", {QMessageBox::Yes}, true, "Keyboard/B", "Keyboard/P", "true"},
    {"FromPlain", "Plain", {QMessageBox::Yes}, true, "Keyboard/C", std::nullopt, "false"},
    {"CancelFirst", nullptr, {QMessageBox::Cancel}, false, {}, {}, {}},
    {"CancelSecond", nullptr, {QMessageBox::Yes, QMessageBox::Cancel}, false, {}, {}, {}},
  };
  // Both source profiles are written before any window is built, since the chooser is filled
  // during construction.
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    ProfilePath("Flagged").c_str(),
    "[ArcadeProfiles]\nUseProfileHotkeyBindings = true\n[Hotkeys]\nTogglePause = Keyboard/P\n"
    "[ArcadeControllerPort1]\nType = arcade\nStart = Keyboard/B\n",
    nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    ProfilePath("Plain").c_str(), "[Hotkeys]\nTogglePause = Keyboard/Q\n[ArcadeControllerPort1]\nType = arcade\nStart = Keyboard/C\n",
    nullptr));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The null text opens the profile written above without touching its file.
    if (c.from)
      EditProfile(c.from, nullptr);
    else
      Standalone();
    DialogQueue dialogs;
    dialogs.PushText(QString::fromLatin1(c.name));
    for (const QMessageBox::StandardButton answer : c.answers)
      dialogs.PushButton(answer);
    Click("newProfile");
    // The name prompt plus one question per answer. A count that differs means a question too
    // many, one left out or an unexpected error box.
    EXPECT_EQ(dialogs.Requests().size(), c.answers.size() + 1);
    EXPECT_EQ(FileSystem::FileExists(ProfilePath(c.name).c_str()), c.created);
    if (!c.created)
      continue;
    EXPECT_EQ(m_window->getProfileName(), QString::fromLatin1(c.name));
    EXPECT_EQ(m_window->findChild<QComboBox*>("currentProfile")->currentText(), QString::fromLatin1(c.name));
    // An empty flag compares unequal to "true", so the cases without a flag expect no hotkey page.
    EXPECT_EQ(m_window->getCategoryRow(Category::HotkeySettings) >= 0, c.flag == "true");
    EXPECT_EQ(FileValue(ProfilePath(c.name), "ArcadeControllerPort1", "Start"), c.button1);
    EXPECT_EQ(FileValue(ProfilePath(c.name), "Hotkeys", "TogglePause"), c.pause);
    EXPECT_EQ(FileValue(ProfilePath(c.name), "ArcadeProfiles", "UseProfileHotkeyBindings"), c.flag);
  }

  // An existing name is reported and nothing changes.
  const std::vector<std::string> before = Tree();
  DialogQueue dialogs;
  dialogs.PushText(QStringLiteral("Plain"));
  Click("newProfile");
  EXPECT_EQ(dialogs.Messages(), std::vector<QString>({"Enter the name for the new input profile:",
                                                      "A profile with the name 'Plain' already exists."}));
  EXPECT_EQ(Tree(), before);
}

// Names that would leave the profile folder are refused before any file access. The unchanged tree
// shows that nothing was created on the way.
TEST_F(InputProfilesTest, UnsafeNamesNeverReachTheFileSystem)
{
  Standalone();
  const std::vector<std::string> before = Tree();
  for (const char* name : {"../x", "a/b", ".", ".."})
  {
    SCOPED_TRACE(name);
    DialogQueue dialogs;
    dialogs.PushText(QString::fromLatin1(name));
    dialogs.PushButton(QMessageBox::No);
    Click("newProfile");
    // The name prompt and then the error box. A question about copying in between would mean that
    // the name had been accepted.
    ASSERT_EQ(dialogs.Requests().size(), 2u);
    EXPECT_EQ(dialogs.Requests()[1].kind, QtDialogs::Kind::Critical);
    EXPECT_EQ(dialogs.Requests()[1].text, QStringLiteral("The input profile name '%1' is not valid.").arg(name));
  }
  EXPECT_EQ(Tree(), before);

  // A file named "...ini" lists a profile ".." that is never opened.
  ASSERT_TRUE(FileSystem::WriteStringToFile((EmuFolders::InputProfiles + "/...ini").c_str(), "[A]\nB = 1\n", nullptr));
  // A new window is needed for the chooser to pick up the file. Its name without ".ini" is "..".
  Standalone();
  QComboBox* chooser = m_window->findChild<QComboBox*>("currentProfile");
  DialogQueue dialogs;
  chooser->setCurrentIndex(chooser->findText(".."));
  EXPECT_EQ(dialogs.Messages(), std::vector<QString>({"The input profile named '..' cannot be found."}));
  // The failed switch falls back to "Shared": no profile name, no settings file being edited, and
  // the chooser at entry 0.
  EXPECT_TRUE(m_window->getProfileName().isEmpty());
  EXPECT_EQ(m_window->getEditingSettingsInterface(), nullptr);
  EXPECT_EQ(chooser->currentIndex(), 0);
}

TEST_F(InputProfilesTest, ApplyReplacesTheSharedPortsAndOnlyOwnHotkeys)
{
  // The flag in the profile is the one difference between the two passes, so the different hotkey
  // result must come from it.
  for (const bool own_hotkeys : {false, true})
  {
    SCOPED_TRACE(own_hotkeys);
    m_base->SetStringValue("Hotkeys", "TogglePause", "Keyboard/Space");
    // The profile also carries an input source and an LED colour. They are there to show that
    // applying a profile leaves such sections out.
    const std::string text = fmt::format("[ArcadeProfiles]\nUseProfileHotkeyBindings = {}\n[Hotkeys]\nTogglePause = "
                                         "Keyboard/P\n[ArcadeControllerPort2]\nType = arcade\nStart = Keyboard/S\n"
                                         "[InputSources]\nSDL = false\n[SDLExtra]\nPlayer0LED = 00FF00\n",
                                         own_hotkeys);
    EditProfile("Fight", text.c_str());
    // Cleared after the window is open, so that the count covers the apply action alone.
    m_link.apply = 0;
    DialogQueue dialogs;
    dialogs.PushButton(QMessageBox::Yes);
    Click("applyProfile");
    // The profile has no port 1, and the shared port 1 is emptied all the same. Ports are replaced
    // as a whole, not merged.
    EXPECT_EQ(BaseValue("ArcadeControllerPort1", "Start"), std::nullopt);
    EXPECT_EQ(BaseValue("ArcadeControllerPort2", "Start"), "Keyboard/S");
    EXPECT_EQ(BaseValue("Hotkeys", "TogglePause"), own_hotkeys ? "Keyboard/P" : "Keyboard/Space");
    // The profile says false, but source settings do not belong to what is applied, so the shared
    // value stays.
    EXPECT_EQ(BaseValue("InputSources", "SDL"), "true");
    EXPECT_EQ(BaseValue("SDLExtra", "Player0LED"), std::nullopt);
    // All the changes arrive in one commit, after which the window goes back to editing "Shared".
    EXPECT_EQ(m_link.apply, 1);
    EXPECT_TRUE(m_window->getProfileName().isEmpty());
    EXPECT_EQ(m_window->getEditingSettingsInterface(), nullptr);
  }
}

// The window does not reset the values itself. On Yes it asks the emulation thread to do it, which
// the recorder counts; on No nothing is sent.
TEST_F(InputProfilesTest, RestoreDefaultsResetsTheSharedControllerSettingsOnYes)
{
  Standalone();
  DialogQueue dialogs;
  dialogs.PushButton(QMessageBox::No);
  dialogs.PushButton(QMessageBox::Yes);
  Click("restoreDefaults");
  EXPECT_EQ(m_link.defaults, 0);
  Click("restoreDefaults");
  EXPECT_EQ(m_link.defaults, 1);
  EXPECT_EQ(dialogs.Requests()[0].title, "Restore Defaults");
  EXPECT_EQ(m_window->getEditingSettingsInterface(), nullptr);
}

TEST_F(InputProfilesTest, DeleteRemovesTheFileOrKeepsTheProfile)
{
  EditProfile("Gone", "[A]\nB = 1\n");
  {
    DialogQueue dialogs;
    dialogs.PushButton(QMessageBox::Yes);
    Click("deleteProfile");
    EXPECT_FALSE(FileSystem::FileExists(ProfilePath("Gone").c_str()));
    EXPECT_TRUE(m_window->getProfileName().isEmpty());
    // "Shared" is the one entry left after the profile is gone.
    EXPECT_EQ(m_window->findChild<QComboBox*>("currentProfile")->count(), 1);
  }

  // A profile whose file became a folder cannot be deleted.
  EditProfile("Stuck", "[A]\nB = 1\n");
  ASSERT_TRUE(FileSystem::DeleteFile(ProfilePath("Stuck").c_str(), nullptr));
  // A folder under the profile's file name makes the deletion fail.
  ASSERT_TRUE(FileSystem::CreateDirectory(ProfilePath("Stuck").c_str(), false, nullptr));
  DialogQueue dialogs;
  dialogs.PushButton(QMessageBox::Yes);
  Click("deleteProfile");
  EXPECT_EQ(dialogs.Messages().back(), QString::fromStdString("Failed to delete '" + ProfilePath("Stuck") + "'."));
  // The window keeps editing the profile when its file could not be removed.
  EXPECT_EQ(m_window->getProfileName(), "Stuck");
}

TEST_F(InputProfilesTest, SwitchingReportsMissingProfilesAndMigratesLegacyOnes)
{
  ASSERT_TRUE(FileSystem::WriteStringToFile(ProfilePath("Later").c_str(), "[A]\nB = 1\n", nullptr));
  // A profile with older section names: the hotkey flag under "ControllerPorts" and a pointer
  // scale under "Pad".
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    ProfilePath("Legacy").c_str(), "[ControllerPorts]\nUseProfileHotkeyBindings = true\n[Pad]\nPointerXScale = 2\n[Empty]\n",
    nullptr));
  Standalone();
  // Deleted after the window has listed it, so the chooser offers a profile that no longer exists.
  ASSERT_TRUE(FileSystem::DeleteFile(ProfilePath("Later").c_str(), nullptr));
  QComboBox* chooser = m_window->findChild<QComboBox*>("currentProfile");
  {
    DialogQueue dialogs;
    chooser->setCurrentIndex(chooser->findText("Later"));
    EXPECT_EQ(dialogs.Messages(), std::vector<QString>({"The input profile named 'Later' cannot be found."}));
    EXPECT_EQ(m_window->getEditingSettingsInterface(), nullptr);
    // The chooser must not stay on the missing entry, or it would show a profile that is not being
    // edited.
    EXPECT_EQ(chooser->currentIndex(), 0);
  }
  chooser->setCurrentIndex(chooser->findText("Legacy"));
  EXPECT_EQ(m_window->getProfileName(), "Legacy");
  // Opening the profile moves its values on disk: the flag goes to "ArcadeProfiles" and the scale
  // to "Pointer". The old keys are removed, so each value is found in one place.
  EXPECT_EQ(FileValue(ProfilePath("Legacy"), "ArcadeProfiles", "UseProfileHotkeyBindings"), "true");
  EXPECT_EQ(FileValue(ProfilePath("Legacy"), "Pointer", "PointerXScale").has_value(), true);
  EXPECT_EQ(FileValue(ProfilePath("Legacy"), "Pad", "PointerXScale"), std::nullopt);
  EXPECT_EQ(FileValue(ProfilePath("Legacy"), "ControllerPorts", "UseProfileHotkeyBindings"), std::nullopt);
  chooser->setCurrentIndex(0);
  EXPECT_EQ(m_window->getEditingSettingsInterface(), nullptr);
}

TEST_F(InputProfilesTest, SaveGameProfileOffersEachPanelGameOnceAndAssignsIt)
{
  Standalone();
  {
    DialogQueue dialogs;
    // Asked twice, first with an empty game list and then with a game that has no controls. Both
    // end in the same message.
    Click("saveGameProfile");
    SetLiveEntries(MakeEntries({{"nopanel", "No Panel"}}));
    Click("saveGameProfile");
    EXPECT_EQ(dialogs.Messages(),
              std::vector<QString>(2, "No games in your game list have supported controller layouts."));
  }

  std::vector<GameList::Entry> entries;
  entries.push_back(MakeEntry("/roms/game10.zip", "game10", "Game 10"));
  entries.push_back(MakeEntry("/roms/game2.zip", "game2", "Game 2"));
  // A second file of the same game set. It must not lead to a second offer, and the title of the
  // first entry is the one kept.
  entries.push_back(MakeEntry("/roms/game2b.zip", "game2", "Game 2 again"));
  entries.push_back(MakeEntry("/roms/nopanel.zip", "nopanel", "No Panel"));
  SetLiveEntries(std::move(entries));
  const auto offers = ControllerSettingsWindow::CollectGameProfileOffers();
  ASSERT_EQ(offers.size(), 2u);
  // Natural order puts 2 before 10. A plain text comparison would put "Game 10" first, because "1"
  // sorts before "2".
  EXPECT_EQ(offers[0].first, "Game 2 [game2]");
  EXPECT_EQ(offers[1].first, "Game 10 [game10]");

  // An existing game profile is replaced only on Yes; the game's file names the profile.
  ASSERT_TRUE(FileSystem::WriteStringToFile(ProfilePath("game2").c_str(), "[Old]\nKey = 1\n", nullptr));
  {
    // The picked text is one of the offers. No at the question about replacing leaves the existing
    // file as it was.
    DialogQueue dialogs;
    dialogs.PushText(QStringLiteral("Game 2 [game2]"));
    dialogs.PushButton(QMessageBox::No);
    Click("saveGameProfile");
    EXPECT_EQ(FileValue(ProfilePath("game2"), "Old", "Key"), "1");
  }
  DialogQueue dialogs;
  dialogs.PushText(QStringLiteral("Game 2 [game2]"));
  dialogs.PushButton(QMessageBox::Yes);
  Click("saveGameProfile");
  ASSERT_GE(dialogs.Requests().size(), 1u);
  EXPECT_EQ(dialogs.Requests()[0].kind, QtDialogs::Kind::ItemInput);
  // The offers as the item dialog received them, one per line.
  EXPECT_EQ(dialogs.Requests()[0].initial, "Game 2 [game2]\nGame 10 [game10]");
  // The file is replaced, not merged, so the old section is gone.
  EXPECT_EQ(FileValue(ProfilePath("game2"), "Old", "Key"), std::nullopt);
  EXPECT_EQ(FileValue(ProfilePath("game2"), "ArcadeControllerPort1", "Start"), "Keyboard/A");
  // The port bindings are copied from "Shared", but the shared pause hotkey is not. The flag is
  // false to match.
  EXPECT_EQ(FileValue(ProfilePath("game2"), "ArcadeProfiles", "UseProfileHotkeyBindings"), "false");
  EXPECT_EQ(FileValue(ProfilePath("game2"), "Hotkeys", "TogglePause"), std::nullopt);
  // The assignment is kept in the game's own settings file, which names the profile by the set
  // name.
  EXPECT_EQ(FileValue(EmuFolders::GameSettings + "/game2.ini", "ArcadeProfiles", "InputProfileName"), "game2");
  EXPECT_EQ(dialogs.Messages().back(), "Game profile 'Game 2 [game2]' was saved and assigned to the game.");
  // Saving for a game does not switch the window. It still edits "Shared".
  EXPECT_TRUE(m_window->getProfileName().isEmpty());

  // A game settings file that cannot be written leaves the profile saved and says so.
  const std::string game_file = EmuFolders::GameSettings + "/game10.ini";
  // A folder in place of the settings file makes the assignment fail, while the profile itself can
  // still be saved.
  ASSERT_TRUE(FileSystem::CreateDirectory(game_file.c_str(), false, nullptr));
  DialogQueue second;
  // Just the game is queued: no profile exists for it yet, so there is no question about replacing
  // one.
  second.PushText(QStringLiteral("Game 10 [game10]"));
  Click("saveGameProfile");
  EXPECT_TRUE(FileSystem::FileExists(ProfilePath("game10").c_str()));
  EXPECT_EQ(second.Messages().back(),
            QString::fromStdString("Game profile 'Game 10 [game10]' was saved, but Vorlax could not assign it in '" +
                                   game_file + "'."));
}

TEST_F(InputProfilesTest, AFailedReplacementKeepsTheOldGameProfile)
{
  // 248 letters and ".ini" make a file name of 252 characters, which fits the usual limit of 255.
  // A longer temporary name beside it does not, so the save fails before the old file is touched.
  const std::string name = LongSetName();
  const std::string path = ProfilePath(name.c_str());
  std::FILE* old = std::fopen(path.c_str(), "wb");
  ASSERT_NE(old, nullptr);
  std::fputs("[Old]\nKey = 1\n", old);
  std::fclose(old);
  SetLiveEntries({MakeEntry("/roms/long.zip", name, "Long")});
  Standalone();
  const QString text = QStringLiteral("Long [%1]").arg(QString::fromStdString(name));
  DialogQueue dialogs;
  dialogs.PushText(text);
  dialogs.PushButton(QMessageBox::Yes);
  Click("saveGameProfile");
  EXPECT_EQ(dialogs.Messages().back(),
            QString::fromStdString("Failed to save the game profile to '" + path + "'."));
  // The old content has to be intact to the byte. Writing straight into the file would have lost
  // it.
  EXPECT_EQ(FileSystem::ReadFileToString(path.c_str(), nullptr), "[Old]\nKey = 1\n");
}

// Both actions rewrite the port sections of the game's file and leave its other sections alone,
// which the "Main" key shows.
TEST_F(InputProfilesTest, GameCopyAndResetRewriteOnlyThePortSections)
{
  const ArcadeInput::GamePortDefaults* game2 = ArcadeInput::FindGamePortDefaults("game2");
  ASSERT_NE(game2, nullptr);
  GameWindow(game2, "[ArcadeControllerPort1]\nType = lightgun\nLayout = gun\nTrigger = Mouse/Left\n"
                    "[ArcadeControllerPort3]\nType = arcade\nButton1 = Keyboard/Z\n[Main]\nX = 1\n");
  {
    DialogQueue dialogs;
    // This button and the restore button are hidden in game mode, but click() works on a hidden
    // button as long as it is enabled.
    m_window->findChild<QPushButton*>("copyGlobalSettings")->click();
    EXPECT_EQ(dialogs.Messages(), std::vector<QString>({"Per-game controller configuration reset to global settings."}));
    // Port 1 now holds the shared binding and has lost its own trigger. Port 3 has no values in
    // "Shared", so it ends up empty.
    EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort1", "Start"), "Keyboard/A");
    EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort1", "Trigger"), std::nullopt);
    EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort3", "Type"), std::nullopt);
    EXPECT_EQ(FileValue(GamePath(), "Main", "X"), "1");
    EXPECT_EQ(m_link.reload, 1);
  }
  DialogQueue dialogs;
  m_window->findChild<QPushButton*>("restoreDefaults")->click();
  EXPECT_EQ(dialogs.Messages(), std::vector<QString>({"Per-game controller configuration reset to default settings."}));
  // Restoring takes type and layout from the game's definition: a light gun on port 1 and arcade
  // controls on port 2. The binding copied a moment ago is removed.
  EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort1", "Type"), "lightgun");
  EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort1", "Layout"), "gun");
  EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort1", "Start"), std::nullopt);
  EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort2", "Type"), "arcade");
  EXPECT_EQ(FileValue(GamePath(), "ArcadeControllerPort2", "Layout"), "fourway");
  EXPECT_EQ(FileValue(GamePath(), "Main", "X"), "1");
  // One reload for each action, however many keys it changed.
  EXPECT_EQ(m_link.reload, 2);
}


// --- Port pages -------------------------------------------------------------------------------------

// The Raw Input mice the next window lists.
std::vector<Evdev::DeviceInfo> g_port_mice;

// The factory is a plain function and cannot carry the devices itself, so it reads them from the
// global list. That list has to be filled before the window is built.
std::unique_ptr<InputSource> CreateRawInputWithPortMice(InputSourceKind kind)
{
  if (kind != InputSourceKind::RawInput)
    return nullptr;
  auto layer = std::make_unique<InputTest::FakeEvdevLayer>();
  layer->devices = g_port_mice;
  return std::make_unique<Win32RawInputSource>(std::move(layer));
}

// A mouse with USB strings; without ids its name carries no "[VVVV:PPPP]".
Evdev::DeviceInfo PortMouse(const char* devnode, u16 vid, u16 pid, const char* product)
{
  // A maker and a product give the display name. With ids 045E and 0040 and the product "Gun" it
  // becomes "Maker Gun [045E:0040]".
  return InputTest::MakeMouse(devnode, std::string("usb-") + devnode, vid, pid, "Maker", product);
}

// Tests one port's page through the rows it shows and the keys it writes. The helpers turn rows
// into text, so a whole page can be compared at once.
class PortPageTest : public ControllerWindowTest
{
protected:
  void SetUp() override
  {
    ControllerWindowTest::SetUp();
    m_saved_crosshairs = EmuFolders::Crosshairs;
    EmuFolders::Crosshairs = m_dir.File("data/crosshairs");
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    // The layouts differ in what the pages have to react to: "fight" names Coin and Start itself,
    // "fight9" does not, "nosteer" has a brake as its sole axis, and "empty" has no controls.
    const std::string layouts =
      "controlLayouts:\n"
      "  fight: {displayName: Fight 10, controllerType: arcade, bindings: [{key: Button1, displayName: Punch}, "
      "{key: Coin, displayName: Insert}, {key: Start, displayName: Go}]}\n"
      "  fight9: {displayName: fight 9, controllerType: arcade, bindings: [{key: Button1, displayName: P}]}\n"
      "  tb: {displayName: TB, controllerType: trackball, bindings: [{key: TrackballX, displayName: Roll X, kind: "
      "axis}, {key: TrackballY, displayName: Roll Y, kind: axis}, {key: Button1, displayName: Fire}]}\n"
      "  gun: {displayName: G, controllerType: lightgun, bindings: [{key: Trigger, displayName: T}, {key: GunY, "
      "displayName: Y}, {key: GunX, displayName: X, kind: axis}]}\n"
      "  glpracr: {displayName: GP, controllerType: driving, bindings: [{key: Steering, displayName: Wheel, kind: "
      "axis}, {key: Accelerator, displayName: Gas, kind: axis}, {key: GearUp, displayName: Up}]}\n"
      "  nosteer: {displayName: NS, controllerType: driving, bindings: [{key: Brake, displayName: Br, kind: axis}]}\n"
      "  empty: {displayName: E, controllerType: driving}\n";
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeDocument("  plain: {" + ArcadeTest::GameFields() + "}\n", layouts)));
  }

  void TearDown() override
  {
    // The window goes before the device list it was built from is cleared.
    m_window.reset();
    g_port_mice.clear();
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    EmuFolders::Crosshairs = m_saved_crosshairs;
    ControllerWindowTest::TearDown();
  }

  // A window on a game file outside game mode, which shows all four port pages; port 1's page.
  ArcadeControllerBindingWidget* Page(const std::string& text, u32 port = 0)
  {
    // The old window and its pending deletions are finished before the game file is written again,
    // so nothing left over from it can touch the new file.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_window = std::make_unique<ControllerSettingsWindow>(Game(text.c_str()), nullptr, false, nullptr, false);
    // Cleared after construction, so a test counts the reloads that its own actions cause.
    m_link.reload = 0;
    const std::string section = "ArcadeControllerPort" + std::to_string(port + 1);
    for (int i = 0; i < Stack()->count(); i++)
    {
      // The stack may hold pages of other kinds. They are skipped, and the port is recognised by
      // its settings section and not by its position.
      auto* page = dynamic_cast<ArcadeControllerBindingWidget*>(Stack()->widget(i));
      if (page && page->getConfigSection() == section)
        return page;
    }
    // Records the failure without ending the test, so the caller gets null and has to check for it
    // where the page may be missing.
    ADD_FAILURE() << "no page for port " << port;
    return nullptr;
  }

  // Two passes, because the general one does not carry out deferred deletions. The first runs the
  // queued rebuilds, the second deletes the widgets they replaced.
  static void RunQueued()
  {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  static QTabWidget* Tabs(QWidget* page) { return page->findChild<QTabWidget*>(); }

  // "label=key/a|b" per row of the Bindings tab; a spanning label alone.
  static std::string BindingRows(QWidget* page)
  {
    std::string text;
    // Tab 0 holds the bindings. A type without rows has no form at all, which is written as "-".
    QFormLayout* form = Tabs(page)->widget(0)->findChild<QFormLayout*>();
    if (!form)
      return "-";
    for (int row = 0; row < form->rowCount(); row++)
    {
      if (!text.empty())
        text += ", ";
      // The spanning item is null for an ordinary row with a label and a button, so this also
      // tells the two kinds of row apart.
      if (QLayoutItem* span = form->itemAt(row, QFormLayout::SpanningRole))
      {
        text += qobject_cast<QLabel*>(span->widget())->text().toStdString();
        continue;
      }
      const auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
      const auto* button = qobject_cast<InputBindingWidget*>(form->itemAt(row, QFormLayout::FieldRole)->widget());
      // The key is the one the button writes to, and the suffix tells an axis from a button:
      // "Punch=Button1/b" or "Roll X=TrackballX/a".
      text += label->text().toStdString() + "=" + button->target().key + "/" +
              ((button->target().type == InputBindingInfo::Type::Axis) ? "a" : "b");
    }
    return text;
  }

  // The labels of the Settings tab's rows, check boxes by their text.
  static std::vector<QString> SettingRows(QWidget* page)
  {
    // Reads tab 1, so it is meant for types that have a Settings tab. A check box spans its row
    // and carries its own text.
    std::vector<QString> labels;
    QFormLayout* form = Tabs(page)->widget(1)->findChild<QGroupBox*>()->findChild<QFormLayout*>();
    for (int row = 0; row < form->rowCount(); row++)
    {
      if (QLayoutItem* span = form->itemAt(row, QFormLayout::SpanningRole))
        labels.push_back(qobject_cast<QCheckBox*>(span->widget())->text());
      else
        labels.push_back(qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text());
    }
    return labels;
  }

  // Returns the first widget of this class whose text matches exactly, or null. Tests use the null
  // to prove that a control is absent.
  template<typename T>
  static T* Find(QWidget* page, const QString& text)
  {
    for (T* widget : page->findChildren<T*>())
    {
      if (widget->text() == text)
        return widget;
    }
    return nullptr;
  }

  // Reads the saved game file, not the page. The port counts from 1 here, whereas Page() takes it
  // from 0.
  std::optional<std::string> Port(const char* key, int port = 1) const
  {
    return FileValue(GamePath(), ("ArcadeControllerPort" + std::to_string(port)).c_str(), key);
  }

  ArcadeTest::DatabaseFixture m_db;
  std::string m_saved_crosshairs;
};

TEST_F(PortPageTest, RowsFollowTypeModeAndLayout)
{
  // The stored port section, the binding rows it should produce, and whether a Settings tab and
  // the "Use Buttons as Axis" box should appear.
  struct Case
  {
    const char* port;
    std::string rows;
    bool settings_tab;
    bool buttons_as_axis_box;
  };
  // Coin and Start are added where the layout lacks them, so "fight9" gets plain ones while
  // "fight" keeps "Insert" and "Go". Buttons as axis splits each trackball axis into two
  // directions, and raw input removes the axis rows. Gun axes come before the trigger although the
  // layout lists it first. "glpracr2" is no layout of its own and takes the rows of "glpracr". A
  // layout of another type gives the message and the two common rows.
  const Case cases[] = {
    {"Type = arcade\nLayout = fight\n", "Punch=Button1/b, Insert=Coin/b, Go=Start/b", false, false},
    {"Type = arcade\nLayout = fight9\n", "P=Button1/b, Coin=Coin/b, Start=Start/b", false, false},
    {"Type = arcade\nLayout = gun\n", "No compatible control layout is selected., Coin=Coin/b, Start=Start/b", false,
     false},
    {"Type = trackball\nLayout = tb\n", "Roll X=TrackballX/a, Roll Y=TrackballY/a, Fire=Button1/b, Coin=Coin/b, "
                                        "Start=Start/b",
     true, true},
    {"Type = trackball\nLayout = tb\nUseButtonsAsAxis = true\n",
     "Roll X Left=TrackballLeft/b, Roll X Right=TrackballRight/b, Roll Y Up=TrackballUp/b, "
     "Roll Y Down=TrackballDown/b, Fire=Button1/b, Coin=Coin/b, Start=Start/b",
     true, true},
    {"Type = trackball\nLayout = tb\nInputMode = NativeRawInputDevice\nUseButtonsAsAxis = true\n",
     "Fire=Button1/b, Coin=Coin/b, Start=Start/b", true, false},
    {"Type = trackball\n", "Trackball X fallback=TrackballX/a, Trackball Y fallback=TrackballY/a, "
                           "Left Action / Select=Button1/b, Right Action / Select=Button2/b, Coin=Coin/b, Start=Start/b",
     true, true},
    {"Type = lightgun\nLayout = gun\n", "Y=GunY/a, X=GunX/a, T=Trigger/b, Coin=Coin/b, Start=Start/b", true, false},
    {"Type = lightgun\nLayout = gun\nInputMode = NativeRawInputDevice\n", "T=Trigger/b, Coin=Coin/b, Start=Start/b",
     true, false},
    {"Type = lightgun\nInputMode = NativeRawInputDevice\n", "Trigger=Trigger/b, Reload=Reload/b, Coin=Coin/b, "
                                                            "Start=Start/b",
     true, false},
    {"Type = driving\nLayout = glpracr2\nUseButtonsAsAxis = true\n",
     "Wheel=Steering/a, Steering Left=SteeringLeft/b, Steering Right=SteeringRight/b, Gas=Accelerator/a, "
     "Up=GearUp/b, Coin=Coin/b, Start=Start/b",
     true, true},
    // The driving options follow the controls of whatever layout is stored.
    {"Type = driving\nLayout = tb\n", "No compatible control layout is selected., Coin=Coin/b, Start=Start/b", true,
     false},
    {"Type = tokimeki\n", "Up=Up/b, Down=Down/b, Left=Left/b, Right=Right/b, Action / Select=Button1/b, "
                          "Increase Excitement=GSRIncrease/b, Decrease Excitement=GSRDecrease/b, Coin=Coin/b, "
                          "Start=Start/b",
     false, false},
    {"Type = mahjong\n", "No compatible control layout is selected., Coin=Coin/b, Start=Start/b", false, false},
    {"Type = bogus\n", "-", false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.port);
    ArcadeControllerBindingWidget* page = Page(std::string("[ArcadeControllerPort1]\n") + c.port);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(BindingRows(page), c.rows);
    EXPECT_EQ(Tabs(page)->count(), c.settings_tab ? 2 : 1);
    EXPECT_EQ(Find<QCheckBox>(page, "Use Buttons as Axis") != nullptr, c.buttons_as_axis_box);
    // Showing a page, even one with an unknown type or an unfitting layout, must not write to the
    // file.
    EXPECT_EQ(m_link.reload, 0);
  }
  // A port without a type says so; the layout chooser has nothing to offer.
  ArcadeControllerBindingWidget* page = Page("[Main]\nX = 1\n");
  EXPECT_NE(Find<QLabel>(page, "This arcade controller port is not connected."), nullptr);
  // The first chooser on the page is the type, the second is the layout.
  QComboBox* layouts = page->findChildren<QComboBox*>()[1];
  EXPECT_FALSE(layouts->isEnabled());
  EXPECT_EQ(layouts->currentText(), "Not Applicable");
}

TEST_F(PortPageTest, GameModeTakesTypeAndLayoutFromThePortDefinition)
{
  // The first number of a port is its controller type and the text is its layout. Ports left at
  // their defaults get no page, so the list has two rows.
  ArcadeInput::GamePortDefaults definition{"gungame", {}};
  definition.ports[0] = {3, 0, "gun"};
  definition.ports[1] = {2, 0, "tb"};
  GameWindow(&definition, "[ArcadeControllerPort1]\nType = arcade\nLayout = fight\n");
  EXPECT_EQ(Categories()->count(), 2);
  ArcadeControllerBindingWidget* page = dynamic_cast<ArcadeControllerBindingWidget*>(Stack()->widget(0));
  ASSERT_NE(page, nullptr);
  // The file says "arcade" with "fight", but in game mode the definition wins: type 3 with the
  // layout "gun".
  EXPECT_EQ(page->getControllerType(), 3);
  EXPECT_EQ(page->getControlLayout(), ArcadeInput::FindControlLayout("gun"));
  // Type and layout are fixed by the game, so the group with the choosers and the clear button is
  // left out.
  EXPECT_EQ(Find<QPushButton>(page, "Clear Mapping"), nullptr);
  EXPECT_TRUE(page->findChildren<QGroupBox*>().size() == 1u); // the settings tab's group only
  EXPECT_EQ(BindingRows(page), "Y=GunY/a, X=GunX/a, T=Trigger/b, Coin=Coin/b, Start=Start/b");
  EXPECT_EQ(Tabs(page)->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
  // The differing type in the file is ignored, not corrected.
  EXPECT_EQ(m_link.reload, 0);
}

TEST_F(PortPageTest, PortGroupChoosersAndOneCommitPerAction)
{
  // The layouts are sorted with the default locale's collation, so "fight 9" comes before "Fight
  // 10" despite the number and the case.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  ArcadeControllerBindingWidget* page =
    Page("[ArcadeControllerPort1]\nType = arcade\nLayout = gun\nButton1 = Keyboard/A\nSensor = Keyboard/S\n"
         "Custom = Keyboard/Z\nInputMode = NativeRawInputDevice\nCrosshairScale = 50\nUseButtonsAsAxis = true\n");
  QComboBox* types = page->findChildren<QComboBox*>()[0];
  QComboBox* layouts = page->findChildren<QComboBox*>()[1];
  EXPECT_EQ(types->currentText(), "Arcade Controls");
  EXPECT_EQ(types->count(), 7);
  // The popup list, built when it first opens, shows at most 10 rows and scrolls as needed.
  EXPECT_EQ(types->maxVisibleItems(), 10);
  // The popup has to be opened once before its view can be checked.
  types->showPopup();
  EXPECT_EQ(types->view()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  types->hidePopup();
  // A layout of another type: the first entry, in natural order, and nothing written.
  EXPECT_EQ(layouts->itemText(0), "fight 9");
  EXPECT_EQ(layouts->itemText(1), "Fight 10");
  // The stored layout "gun" does not fit the type. The chooser shows the first fitting one, but
  // showing it is not choosing it, so the file keeps its value.
  EXPECT_EQ(layouts->currentIndex(), 0);
  EXPECT_EQ(m_link.reload, 0);

  // Three requests before the loop runs: one rebuild, and the old rows are gone.
  QPointer<QWidget> old_row = page->findChild<InputBindingWidget*>();
  page->scheduleRebuild();
  page->scheduleRebuild();
  page->scheduleRebuild();
  // Runs the rebuild but not the deletions it requests, so the replaced tab widget is still alive,
  // now without a parent.
  QCoreApplication::sendPostedEvents();
  int detached_tabs = 0;
  for (QWidget* widget : QApplication::allWidgets())
    detached_tabs += (qobject_cast<QTabWidget*>(widget) && !widget->parent()) ? 1 : 0;
  // Each rebuild detaches one tab widget. Three rebuilds would leave three here, so a count of one
  // shows that the requests were merged.
  EXPECT_EQ(detached_tabs, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old_row.isNull());

  // A type change: the bindings and 24 options go, type and its first layout come, one commit.
  page->findChildren<QComboBox*>()[0]->setCurrentIndex(2);
  // Many keys are removed and two are written, all in one batch.
  EXPECT_EQ(m_link.reload, 1);
  for (const char* key : {"Button1", "Sensor", "InputMode", "CrosshairScale", "UseButtonsAsAxis"})
    EXPECT_EQ(Port(key), std::nullopt) << key;
  // A key the program does not know is left to the user, here as well as in Clear Mapping below.
  EXPECT_EQ(Port("Custom"), "Keyboard/Z");
  EXPECT_EQ(Port("Type"), "trackball");
  // The new type gets its first layout at once, so the port is not left without one.
  EXPECT_EQ(Port("Layout"), "tb");
  Categories()->item(1)->setText("stale");
  RunQueued();
  EXPECT_EQ(Categories()->item(1)->text(), "Controller Port 1\nTrackball");
  EXPECT_EQ(BindingRows(page).substr(0, 19), "Roll X=TrackballX/a");

  // Clear Mapping: the listed keys only, one commit.
  page = Page("[ArcadeControllerPort1]\nType = driving\nLayout = glpracr2\nSteering = Joy/0\nCustom = Keyboard/Z\n");
  Find<QPushButton>(page, "Clear Mapping")->click();
  EXPECT_EQ(m_link.reload, 1);
  // The layout is resolved through a related set name, and its bindings are still found and
  // cleared.
  EXPECT_EQ(Port("Steering"), std::nullopt);
  EXPECT_EQ(Port("Custom"), "Keyboard/Z");
  RunQueued();

  // The layout in force under a shared set name is chosen again: nothing is written.
  layouts = page->findChildren<QComboBox*>()[1];
  EXPECT_EQ(layouts->currentText(), "GP");
  // Emitted by hand, because setting a combo box to the index it already has sends no signal.
  Q_EMIT layouts->currentIndexChanged(layouts->currentIndex());
  EXPECT_EQ(m_link.reload, 1);
  // The stored name must not be rewritten to the name of the layout it resolves to.
  EXPECT_EQ(Port("Layout"), "glpracr2");
  // Another one clears the bindings and writes it.
  layouts->setCurrentIndex(layouts->findData(QStringLiteral("nosteer")));
  EXPECT_EQ(m_link.reload, 2);
  EXPECT_EQ(Port("Layout"), "nosteer");
  RunQueued();
  QLocale::setDefault(QLocale::c());
}

TEST_F(PortPageTest, SettingsTabRowsSindenAndCrosshairScale)
{
  // Driving rows only for the axes the layout has.
  const std::pair<const char*, std::vector<QString>> driving[] = {
    {"glpracr", {"Steering Deadzone", "Steering Sensitivity", "Accelerator Deadzone", "Accelerator Sensitivity",
                 "Use Buttons as Axis"}},
    {"nosteer", {"Brake Deadzone", "Brake Sensitivity"}},
    {"empty", {}},
  };
  // "glpracr" has steering and an accelerator, each with a deadzone and a sensitivity row, while
  // its gear button adds none. "nosteer" has a brake alone, so the box for buttons as axis is
  // missing too. "empty" has no rows.
  for (const auto& [layout, rows] : driving)
  {
    SCOPED_TRACE(layout);
    EXPECT_EQ(SettingRows(Page(std::string("[ArcadeControllerPort1]\nType = driving\nLayout = ") + layout + "\n")),
              rows);
  }

  // The Sinden rows on port 1 only; the width follows the border box.
  EXPECT_EQ(Find<QCheckBox>(Page("[ArcadeControllerPort3]\nType = lightgun\n", 2), "Draw Sinden Border"), nullptr);
  ArcadeControllerBindingWidget* page = Page("[ArcadeControllerPort1]\nType = lightgun\n");
  QSpinBox* width = nullptr;
  // The width box has no name to look for and is recognised by its pixel suffix.
  for (QSpinBox* box : page->findChildren<QSpinBox*>())
    width = (box->suffix() == " px") ? box : width;
  ASSERT_NE(width, nullptr);
  EXPECT_FALSE(width->isEnabled());
  Find<QCheckBox>(page, "Draw Sinden Border")->setChecked(true);
  EXPECT_TRUE(width->isEnabled());
  EXPECT_EQ(Port("SindenBorder"), "true");
  width->setValue(9);
  EXPECT_EQ(Port("SindenBorderWidth"), "9");
  // One commit for the check box and one for the width.
  EXPECT_EQ(m_link.reload, 2);

  // Stored percentage, slider position and label. The slider moves in steps of ten, rounding
  // halves up and stopping at 0 and 20: 104 gives 10, 105 gives 11, 250 gives 20 and -5 gives 0.
  const std::tuple<int, int, const char*> scales[] = {
    {0, 0, "0%"}, {95, 10, "100%"}, {104, 10, "100%"}, {105, 11, "110%"}, {250, 20, "200%"}, {-5, 0, "0%"}};
  for (const auto& [stored, position, label] : scales)
  {
    SCOPED_TRACE(stored);
    page = Page("[ArcadeControllerPort1]\nType = lightgun\nCrosshairScale = " + std::to_string(stored) + "\n");
    QSlider* slider = page->findChild<QSlider*>();
    EXPECT_EQ(slider->value(), position);
    EXPECT_EQ(slider->parentWidget()->findChild<QLabel*>()->text(), label);
    // The crosshair is not switched on in this file, so its slider is shown but cannot be dragged.
    EXPECT_FALSE(slider->isEnabled());
  }
  // setValue() works on a disabled slider as well. Position 7 is stored as 70 and the label
  // follows.
  page->findChild<QSlider*>()->setValue(7);
  EXPECT_EQ(Port("CrosshairScale"), "70");
  EXPECT_EQ(page->findChild<QSlider*>()->parentWidget()->findChild<QLabel*>()->text(), "70%");

  // Changing the input mode switches Raw Input on and rebuilds.
  page = Page("[ArcadeControllerPort1]\nType = trackball\n");
  page->findChild<QTabWidget*>()->widget(1)->findChild<QComboBox*>()->setCurrentIndex(0);
  EXPECT_EQ(Port("InputMode"), "NativeRawInputDevice");
  // The base layer was the one without Raw Input, so the switch is made there and the game file
  // gets no key of its own.
  EXPECT_EQ(FileValue(GamePath(), "InputSources", "RawInput"), std::nullopt);
  EXPECT_EQ(BaseValue("InputSources", "RawInput"), "true");
  RunQueued();
  // Raw input delivers the movement itself, so the two axis rows are gone after the rebuild.
  EXPECT_EQ(BindingRows(page), "Left Action / Select=Button1/b, Right Action / Select=Button2/b, Coin=Coin/b, "
                               "Start=Start/b");
}

TEST_F(PortPageTest, DeviceMarksArePureFunctions)
{
  using Page = ArcadeControllerBindingWidget;
  // The input, then its serial number, its id pair and its text without a duplicate counter. The
  // serial ends before the bracket, and ids are upper-cased but not padded, so "1:2" stays as it
  // is. A suffix counts as a duplicate mark only if it is digits in brackets: "(12)" goes, while
  // "(x2)" and "()" stay. Half an id or an unclosed bracket gives no id.
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
    {"Gun - SN  AB12 [045e:0040]", "AB12", "045E:0040", "Gun - SN  AB12 [045e:0040]"},
    {"HID\\VID_045e&PID_0040\\x", "", "045E:0040", "HID\\VID_045e&PID_0040\\x"},
    {"Mouse [1:2] (2)", "", "1:2", "Mouse [1:2]"},
    {"Mouse (x2)", "", "", "Mouse (x2)"},
    {"Mouse ()", "", "", "Mouse ()"},
    {"Pad (12)", "", "", "Pad"},
    {"VID_12", "", "", "VID_12"},
    {"Open [", "", "", "Open ["},
  };
  for (const auto& [text, serial, vid_pid, base] : cases)
  {
    SCOPED_TRACE(text);
    EXPECT_EQ(Page::extractSerialNumber(text), serial);
    EXPECT_EQ(Page::extractVidPid(text), vid_pid);
    EXPECT_EQ(Page::stripDuplicateSuffix(text), base);
  }
}

TEST_F(PortPageTest, StoredDevicesAreFoundAgainByTheirMarks)
{
  InputManager::SetSourceFactory(&CreateRawInputWithPortMice);
  // A mouse without maker, product or ids. Such a name fits many mice and cannot identify one.
  Evdev::DeviceInfo generic = PortMouse("/dev/input/event9", 0, 0, "");
  generic.manufacturer.clear();
  generic.name = "mouse";
  Evdev::DeviceInfo windows_named = PortMouse("/dev/input/event8", 0, 0, "Windows Raw Mouse");
  windows_named.manufacturer.clear();
  // The mice present, the name stored for a device whose identifier no longer exists, and the
  // mouse that should be taken for it.
  struct Case
  {
    const char* name;
    std::vector<Evdev::DeviceInfo> mice;
    const char* stored_name;
    const char* found; // the display name found again, or null for none
  };
  // An equal id pair is enough even if the name has changed, and a counter such as "(2)" is
  // ignored. Two mice with the same name are ambiguous, so neither is chosen. Generic names are
  // not matched even if a single mouse carries one.
  const Case cases[] = {
    {"same VID:PID", {PortMouse("/dev/input/event3", 0x045E, 0x0040, "Gun")}, "Old Gun [045E:0040]",
     "Maker Gun [045E:0040]"},
    {"duplicate suffix", {PortMouse("/dev/input/event3", 0, 0, "Ball")}, "Maker Ball (2)", "Maker Ball"},
    {"two equal names", {PortMouse("/dev/input/event3", 0, 0, "Pad"), PortMouse("/dev/input/event4", 0, 0, "Pad")},
     "Maker Pad", nullptr},
    {"evdev generic", {generic}, "evdev Raw Mouse", nullptr},
    {"windows generic", {windows_named}, "Windows Raw Mouse (2)", nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Set before Page(), because the new window lists its devices while it is built.
    g_port_mice = c.mice;
    ArcadeControllerBindingWidget* page =
      Page(std::string("[ArcadeControllerPort1]\nType = lightgun\nInputMode = NativeRawInputDevice\n"
                       "PhysicalDevice = RawInput:gone\nPhysicalDeviceName = ") + c.stored_name + "\n");
    // The second chooser of the Settings tab is the device only if the label for it exists.
    // Without this check another combo box could be taken for it.
    QComboBox* chooser = Find<QLabel>(page, "Physical device") ?
                           page->findChild<QTabWidget*>()->widget(1)->findChildren<QComboBox*>()[1] :
                           nullptr;
    ASSERT_NE(chooser, nullptr);
    if (c.found)
    {
      const auto& devices = m_window->getRawInputDevices();
      const auto it = std::find_if(devices.begin(), devices.end(),
                                   [&c](const PointerDeviceInfo& d) { return d.display_name == c.found; });
      ASSERT_NE(it, devices.end());
      // A match is written back, identifier and current name, so the next start finds the device
      // directly.
      EXPECT_EQ(Port("PhysicalDevice"), it->identifier);
      EXPECT_EQ(Port("PhysicalDeviceName"), c.found);
      EXPECT_EQ(chooser->currentText(), c.found);
    }
    else
    {
      EXPECT_EQ(Port("PhysicalDevice"), "RawInput:gone");
      EXPECT_EQ(chooser->currentText(), QString::fromLatin1(c.stored_name) + " - Disconnected");
      // The mice plus two entries: "No device" and the disconnected one. With two mice that makes
      // four.
      EXPECT_EQ(chooser->count(), static_cast<int>(c.mice.size()) + 2);
      EXPECT_EQ(Port("PhysicalDeviceName"), c.stored_name);
    }
  }

  // An earlier system-pointer value is written back empty.
  g_port_mice = {PortMouse("/dev/input/event3", 0x045E, 0x0040, "Gun")};
  ArcadeControllerBindingWidget* page = Page(
    "[ArcadeControllerPort1]\nType = trackball\nInputMode = NativeRawInputDevice\nPhysicalDevice = Pointer-2\n");
  QComboBox* chooser = page->findChild<QTabWidget*>()->widget(1)->findChildren<QComboBox*>()[1];
  EXPECT_EQ(Port("PhysicalDevice"), "");
  EXPECT_EQ(chooser->currentText(), "No device");
  // Choosing a device stores it and its name; no rebuild follows.
  QPointer<QComboBox> guard(chooser);
  // Entry 0 is "No device", so entry 1 is the mouse.
  chooser->setCurrentIndex(1);
  EXPECT_EQ(Port("PhysicalDeviceName"), "Maker Gun [045E:0040]");
  EXPECT_TRUE(Port("PhysicalDevice")->starts_with("RawInput:"));
  RunQueued();
  // The pointer would be null if the page had been rebuilt. The chooser survives its own change.
  EXPECT_FALSE(guard.isNull());
}

TEST_F(PortPageTest, CrosshairImagesAreImportedSafely)
{
  // Kept in a local, because the cases below point the global folder elsewhere.
  const std::string folder = EmuFolders::Crosshairs;
  ASSERT_TRUE(FileSystem::CreateDirectory(folder.c_str(), true, nullptr));
  ASSERT_TRUE(FileSystem::CreateDirectory(m_dir.File("else").c_str(), false, nullptr));
  // One image is in the crosshair folder alone, one exists in both places with a different case in
  // its extension, one has an unsupported type, and "blocker" is a plain file where a folder will
  // be wanted.
  for (const std::string& path : {folder + "/mine.png", folder + "/cross.png", m_dir.File("else/cross.PNG"),
                                  m_dir.File("else/pic.jpg"), m_dir.File("blocker")})
    ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), "png", nullptr));

  // The picked file, the crosshair folder in force, the name that should be stored, and the start
  // of the error message or null on success.
  struct Case
  {
    std::string chosen;
    std::string crosshairs;
    std::optional<std::string> stored;
    const char* message;
  };
  // An image already in the folder is stored by name without a copy. One from elsewhere is copied
  // under a free name, so "cross.PNG" becomes "cross-2.png" beside the existing "cross.png". A
  // missing file, a ".jpg" and a folder that cannot be created below a plain file each leave the
  // setting unset.
  const Case cases[] = {
    {folder + "/mine.png", folder, "mine.png", nullptr},
    {m_dir.File("else/cross.PNG"), folder, "cross-2.png", nullptr},
    {m_dir.File("else/none.png"), folder, std::nullopt, "The selected crosshair image does not exist."},
    {m_dir.File("else/pic.jpg"), folder, std::nullopt, "The selected file is not a supported crosshair image."},
    {m_dir.File("else/cross.PNG"), m_dir.File("blocker/sub"), std::nullopt, "Failed to create the crosshair directory"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.chosen);
    // Changed before the page is built, so that page and import see the same folder.
    EmuFolders::Crosshairs = c.crosshairs;
    ArcadeControllerBindingWidget* page = Page("[ArcadeControllerPort1]\nType = lightgun\nCrosshairEnabled = true\n");
    DialogQueue dialogs;
    dialogs.PushText(QString::fromStdString(c.chosen));
    // Answers the error box. The successful cases do not need it.
    dialogs.PushButton(QMessageBox::Ok);
    Find<QPushButton>(page, "Browse...")->click();
    EXPECT_EQ(Port("CrosshairImagePath"), c.stored);
    if (c.message)
    {
      // The file chooser and then the error box.
      ASSERT_EQ(dialogs.Requests().size(), 2u);
      EXPECT_EQ(dialogs.Requests()[1].title, "Crosshair Image Error");
      EXPECT_TRUE(dialogs.Requests()[1].text.startsWith(QString::fromLatin1(c.message))) << dialogs.Requests()[1].text.toStdString();
      // After a failure the field shows nothing, in line with the setting that was not written.
      EXPECT_TRUE(page->findChild<QLineEdit*>("crosshairImagePath")->text().isEmpty());
    }
    else
    {
      EXPECT_EQ(page->findChild<QLineEdit*>("crosshairImagePath")->text(), QString::fromStdString(*c.stored));
      EXPECT_TRUE(page->findChild<QSlider*>()->isEnabled());
    }
  }
  // The copy has the content of the picked file. The image that was already in place was not
  // duplicated.
  EXPECT_EQ(FileSystem::ReadFileToString((folder + "/cross-2.png").c_str(), nullptr), "png");
  EXPECT_FALSE(FileSystem::FileExists((folder + "/mine-2.png").c_str()));
}

} // namespace
