// The game database view over the arcade database, and the arcade defaults the settings take from it.
#include "neighbour_fakes.h"
#include "run_loop_fakes.h"

#include "core/arcade_database.h"
#include "core/arcade_input.h"
#include "core/emu_folders.h"
#include "core/game_database.h"
#include "core/game_list_hooks.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/timer.h"

#include "util/input_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

namespace {

// The lookups are static functions without an instance, so what they answer is kept in static
// fields. Those outlive a test, which is why SetUp puts each of them back.
struct FakeArcadeDatabase
{
  static inline bool load_fails = false;
  static inline u32 loads = 0;
  static inline std::vector<ArcadeDatabase::GameName> games;
  static inline std::optional<ArcadeDatabase::GameDefaults> defaults;

  static bool List(std::vector<ArcadeDatabase::GameName>* out)
  {
    // Counted before the failure check, so that a failed load shows up in the count as well.
    loads++;
    if (load_fails)
      return false;
    *out = games;
    return true;
  }
  // Every archive is the first game; the entry pointer is only handed back to DescribeGame.
  static const ArcadeDatabase::GameEntry* ForArchive(std::string_view)
  {
    return reinterpret_cast<const ArcadeDatabase::GameEntry*>(&games);
  }
  // The reference really points at the games vector, so it must not be read. The list must not be
  // empty either, because front() needs an element.
  static ArcadeDatabase::GameName Describe(const ArcadeDatabase::GameEntry&) { return games.front(); }
  // The name is ignored: a clone, its parent and an unknown game all get the same answer until a
  // test changes it.
  static std::optional<ArcadeDatabase::GameDefaults> Defaults(std::string_view) { return defaults; }
};

class GameDatabaseTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FakeArcadeDatabase::load_fails = false;
    FakeArcadeDatabase::loads = 0;
    // The second "sfex" is there to lose against the first, and "HASH-1A2B" is the key under which
    // a lookup by the hash 0x1A2B finds its entry.
    FakeArcadeDatabase::games = {{"sfex", "Street Fighter EX"}, {"HASH-1A2B", "By Hash"}, {"sfex", "Second"}};
    FakeArcadeDatabase::defaults.reset();
    ArcadeDatabase::InstallBootLookups({&FakeArcadeDatabase::ForArchive, nullptr, &FakeArcadeDatabase::List,
                                        &FakeArcadeDatabase::Describe, &FakeArcadeDatabase::Defaults});
    // Drops the view an earlier test loaded, so that the next lookup loads again through the fake
    // and the load count starts from a known state.
    GameDatabase::ResetForTest();
    m_level = Log::GetLogLevel();
    // The tests look for the load message and count log entries, so the level is fixed here and
    // not taken from whatever ran before.
    Log::SetLogLevel(LOGLEVEL::Info);
    NeighbourFakes::Reset();
  }
  void TearDown() override
  {
    Log::SetLogLevel(m_level);
    ArcadeDatabase::InstallBootLookups({});
    GameDatabase::ResetForTest();
    NeighbourFakes::Reset();
  }

  LOGLEVEL m_level = LOGLEVEL::Info;
};

TEST_F(GameDatabaseTest, LookupsAreExactAndTheFirstEntryWins)
{
  // The recorder has to exist before the first lookup, because that lookup loads the database and
  // logs the message checked below.
  TestSupport::LogRecorder log;
  const GameDatabase::Entry* sfex = GameDatabase::GetEntryForSerial("sfex");
  ASSERT_NE(sfex, nullptr);
  EXPECT_EQ(sfex->title, "Street Fighter EX");
  // The count of 3 includes the duplicate serial. Just the start of the message is compared, as
  // the text after "in " is left open.
  EXPECT_TRUE(std::any_of(log.Entries().begin(), log.Entries().end(), [](const auto& e) {
    return e.channel == "GameDatabase" && e.message.starts_with("Arcade game settings view loaded 3 entries in ");
  }));

  EXPECT_EQ(GameDatabase::GetEntryForSerial("SFEX"), nullptr);
  EXPECT_EQ(GameDatabase::GetEntryForSerial(""), nullptr);
  // The hash would match "By Hash", so getting the sfex entry back proves that the serial is tried
  // first. With an empty serial the same hash decides.
  EXPECT_EQ(GameDatabase::GetEntryForSerialOrHash("sfex", 0x1A2B), sfex);
  ASSERT_NE(GameDatabase::GetEntryForSerialOrHash("", 0x1A2B), nullptr);
  EXPECT_EQ(GameDatabase::GetEntryForSerialOrHash("", 0x1A2B)->title, "By Hash");
  EXPECT_EQ(GameDatabase::GetEntryForSerialOrHash("unknown", 0x1A2C), nullptr);
  // All the lookups above, including those that found nothing, share a single load.
  EXPECT_EQ(FakeArcadeDatabase::loads, 1u);
}

TEST_F(GameDatabaseTest, AFailedLoadIsReportedOnceAndNotRetried)
{
  FakeArcadeDatabase::load_fails = true;
  TestSupport::LogRecorder log;
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(GameDatabase::GetEntryForSerial("sfex"), nullptr);
  // An assertion that ends the test, because the lines below index the first entry. Three lookups
  // and one message show that the failure is remembered.
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].level, LOGLEVEL::Error);
  EXPECT_EQ(log.Entries()[0].function, "EnsureLoaded");
  EXPECT_EQ(log.Entries()[0].message, "Universal arcade database failed to load.");
  EXPECT_EQ(FakeArcadeDatabase::loads, 1u);
}

TEST_F(GameDatabaseTest, ApplyingAnEntryOnlyWarnsAboutUnneededPGXPOptions)
{
  struct Case
  {
    bool pgxp, vertex_cache, cpu;
    size_t warnings;
  };
  const GameDatabase::Entry entry{"sfex", "Street Fighter EX"};
  // With PGXP off the two sub-options cause no warning even when set. With it on, each one that is
  // set adds a warning, so the last case expects 2.
  for (const Case c : {Case{false, true, true, 0}, Case{true, false, false, 0}, Case{true, true, false, 1},
                       Case{true, false, true, 1}, Case{true, true, true, 2}})
  {
    Settings s;
    s.gpu_pgxp_enable = c.pgxp;
    s.gpu_pgxp_vertex_cache = c.vertex_cache;
    s.gpu_pgxp_cpu = c.cpu;
    entry.ApplySettings(s, false);
    EXPECT_EQ(NeighbourFakes::TakeCalls().size(), c.warnings) << c.pgxp << c.vertex_cache << c.cpu;
    // The entry may warn but must leave the user's choices as they were, so all three options are
    // compared with what went in.
    EXPECT_EQ(s.gpu_pgxp_enable, c.pgxp);
    EXPECT_EQ(s.gpu_pgxp_vertex_cache, c.vertex_cache);
    EXPECT_EQ(s.gpu_pgxp_cpu, c.cpu);
  }
}

// The running arcade game takes its rotation, monitor crop and clock from the database unless its own
// settings file sets them.
TEST_F(GameDatabaseTest, RunningGameTakesTheDatabaseDefaultsItsFileDoesNotSet)
{
  TestSupport::TempDir folder;
  EmuFolders::GameSettings = folder.Path();
  MemorySettingsInterface base;
  // The layer is a local object held by pointer, so it has to be taken out again before this test
  // returns.
  Host::Internal::SetBaseSettingsLayer(&base);

  ArcadeDatabase::GameDefaults defaults;
  defaults.vertical = true;
  defaults.monitor_crop_top = 8;
  defaults.game_cpu_clock_percent = 150;
  defaults.system_cpu_clock_percent = 75;
  FakeArcadeDatabase::defaults = defaults;
  // The settings are checked right after this call, with no ApplySettings in between: starting a
  // game has to apply its defaults by itself.
  System::UpdateRunningGame("/roms/sfex.zip", nullptr, false, nullptr);
  EXPECT_EQ(System::GetGameSerial(), "sfex");
  EXPECT_EQ(System::GetGameTitle(), "Street Fighter EX");
  ASSERT_NE(System::GetGameDatabaseEntry(), nullptr);
  EXPECT_EQ(System::GetGameDatabaseEntry()->serial, "sfex");
  // No rotation is named yet, so the vertical flag alone leads to Rotate90.
  EXPECT_EQ(g_settings.display_rotation, DisplayRotation::Rotate90);
  EXPECT_EQ(g_settings.display_arcade_monitor_crop_top, 8);
  // 150 percent is 150/100, reduced to 3/2. The game's own clock is used here, not the system's 75
  // percent.
  EXPECT_EQ(g_settings.cpu_overclock_numerator, 3u);
  EXPECT_EQ(g_settings.cpu_overclock_denominator, 2u);
  EXPECT_TRUE(g_settings.cpu_overclock_active);

  // The system's clock applies when the game names none; the game's file wins over both.
  defaults.game_cpu_clock_percent = 100;
  // The vertical flag is still set, so Rotate180 below shows that a named rotation wins over it.
  defaults.rotation = static_cast<u8>(DisplayRotation::Rotate180);
  FakeArcadeDatabase::defaults = defaults;
  System::ApplySettings(false);
  EXPECT_EQ(g_settings.display_rotation, DisplayRotation::Rotate180);
  // A game clock of 100 percent counts as naming none, so the system's 75 percent applies: 75/100
  // reduces to 3/4.
  EXPECT_EQ(g_settings.cpu_overclock_numerator, 3u);
  EXPECT_EQ(g_settings.cpu_overclock_denominator, 4u);

  const std::string file = System::GetGameSettingsPath("sfex");
  const std::string text = "[CPU]\nOverclockNumerator = 5\n[Display]\nRotation = Rotate270\nArcadeMonitorCropTop = 2\n";
  ASSERT_TRUE(FileSystem::WriteBinaryFile(file.c_str(), text.data(), text.size(), nullptr));
  // The order matters: the file is written first, then read into the game layer, and then the
  // settings are applied from the layers. Applying without this reload would still use the layer
  // from before the file existed.
  System::UpdateGameSettingsLayer();
  System::ApplySettings(false);
  EXPECT_EQ(g_settings.display_rotation, DisplayRotation::Rotate270);
  EXPECT_EQ(g_settings.display_arcade_monitor_crop_top, 2);
  // One clock key in the file is enough to keep the database's clock out. The numerator is the
  // file's 5, and overclocking stays off because the file does not enable it.
  EXPECT_EQ(g_settings.cpu_overclock_numerator, 5u);
  EXPECT_FALSE(g_settings.cpu_overclock_enable);

  // The game goes first and its layer is refreshed without it. After that the base layer and the
  // folder can be taken away, and the global settings return to their defaults for later tests.
  System::ClearRunningGame();
  System::UpdateGameSettingsLayer();
  Host::Internal::SetBaseSettingsLayer(nullptr);
  EmuFolders::GameSettings.clear();
  g_settings = Settings();
}

// Per-game files and input profiles in temporary folders, over a base layer of the test's.
class GameLayersTest : public GameDatabaseTest
{
protected:
  void SetUp() override
  {
    GameDatabaseTest::SetUp();
    EmuFolders::GameSettings = m_games.Path();
    EmuFolders::InputProfiles = m_profiles.Path();
    // The fixture owns this layer and the global settings just point at it, so TearDown has to
    // detach it before the fixture is destroyed.
    Host::Internal::SetBaseSettingsLayer(&m_base);
  }
  void TearDown() override
  {
    // Done here and not at the end of the test that installs them, so the hooks also go away when
    // an assertion ends that test early.
    ArcadeInput::InstallHooks({});
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::GameSettings.clear();
    EmuFolders::InputProfiles.clear();
    GameDatabaseTest::TearDown();
  }

  TestSupport::TempDir m_games;
  TestSupport::TempDir m_profiles;
  MemorySettingsInterface m_base;
};

// Input comes from the installed profile, else from the game's own file when it asks for that, else
// from the base file.
TEST_F(GameLayersTest, InputBindingsReadTheLayerTheGameChose)
{
  // The same key gets a different value in the base layer, the profile and the game's file, so the
  // value the hook reads names the layer it was given.
  m_base.SetStringValue("Probe", "Source", "base");
  // Static, so that the lambda below can write to it without a capture.
  static std::string seen;
  const InputManager::Hooks saved_hooks = InputManager::GetHooks();
  // Starts from the installed hooks, so that just the one for arcade bindings is replaced.
  InputManager::Hooks hooks = saved_hooks;
  hooks.register_arcade_bindings = [](SettingsInterface& si) { seen = si.GetStringValue("Probe", "Source", ""); };
  InputManager::InstallHooks(hooks);

  const std::string profile = "[Probe]\nSource = profile\n";
  ASSERT_TRUE(FileSystem::WriteBinaryFile(System::GetInputProfilePath("pads").c_str(), profile.data(), profile.size(),
                                          nullptr));
  struct Case
  {
    const char* game_file;
    const char* expected;
  };
  // The first file names a profile too, so its own input has to win over it. In the last one the
  // profile does not exist, and the fallback is the base layer, not the game's own file.
  const Case cases[] = {
    {"[Probe]\nSource = game\n[ArcadeProfiles]\nUseGameSettingsForArcadeInput = true\nInputProfileName = pads\n",
     "game"},
    {"[Probe]\nSource = game\n[ArcadeProfiles]\nInputProfileName = pads\n", "profile"},
    {"[Probe]\nSource = game\n[ArcadeProfiles]\nInputProfileName = missing\n", "base"},
  };
  System::UpdateRunningGame("/roms/sfex.zip", nullptr, false, nullptr);
  for (const Case& c : cases)
  {
    const std::string file = System::GetGameSettingsPath("sfex");
    ASSERT_TRUE(FileSystem::WriteBinaryFile(file.c_str(), c.game_file, std::strlen(c.game_file), nullptr));
    // Each case overwrites the same file, so the layer must be read again or LoadSettings would
    // still see the previous case.
    System::UpdateGameSettingsLayer();
    // Cleared so that a hook that is not called leaves an empty string and fails, instead of
    // passing on an old value.
    seen.clear();
    System::LoadSettings(false);
    EXPECT_EQ(seen, c.expected) << c.game_file;
  }

  InputManager::InstallHooks(saved_hooks);
  System::ClearRunningGame();
  System::UpdateGameSettingsLayer();
  g_settings = Settings();
}

// First start of an arcade game: its settings file is made from the parent's, with the controller ports
// rebuilt from the parent's controller source, and from then on it keeps its own input.
TEST_F(GameLayersTest, FirstStartOfACloneSeedsItsFileFromTheParent)
{
  m_base.SetStringValue("ArcadeControllerPort1", "Type", "base");
  static std::string s_copied_for;
  ArcadeInput::InstallHooks({nullptr, [](SettingsInterface& to, const SettingsInterface& from, std::string_view set) {
                               s_copied_for = set;
                               to.SetStringValue("ArcadeControllerPort1", "Type",
                                                 from.GetStringValue("ArcadeControllerPort1", "Type", "").c_str());
                             }});
  const std::string profile = "[ArcadeControllerPort1]\nType = profile\n";
  ASSERT_TRUE(FileSystem::WriteBinaryFile(System::GetInputProfilePath("pads").c_str(), profile.data(), profile.size(),
                                          nullptr));
  ArcadeDatabase::GameDefaults clone;
  clone.set_name = "sfexa";
  clone.parent_set_name = "sfex";
  FakeArcadeDatabase::defaults = clone;

  struct Case
  {
    const char* parent_file; // null: the parent has no file
    const char* port_source;
  };
  // Without a parent file the ports come from the base layer. A parent that names a profile passes
  // on the profile's ports, but one that uses its own input passes on its own, even though it
  // names the same profile.
  const Case cases[] = {
    {nullptr, "base"},
    {"[Display]\nRotation = Rotate90\n[ArcadeProfiles]\nInputProfileName = pads\n[ArcadeControllerPort2]\nB1 = X\n",
     "profile"},
    {"[ArcadeProfiles]\nUseGameSettingsForArcadeInput = true\nInputProfileName = pads\n"
     "[ArcadeControllerPort1]\nType = parent\n",
     "parent"},
  };
  const std::string clone_path = System::GetGameSettingsPath("sfexa");
  const std::string parent_path = System::GetGameSettingsPath("sfex");
  for (const Case& c : cases)
  {
    // Both files are removed for every case. A clone file left by the previous case is already
    // marked as initialized, so this would no longer be a first start.
    FileSystem::DeleteFile(clone_path.c_str(), nullptr);
    FileSystem::DeleteFile(parent_path.c_str(), nullptr);
    if (c.parent_file)
    {
      ASSERT_TRUE(FileSystem::WriteBinaryFile(parent_path.c_str(), c.parent_file, std::strlen(c.parent_file), nullptr));
    }
    s_copied_for.clear();

    Error error;
    ASSERT_TRUE(System::LoadGameSettingsInterface("sfexa", &error)) << error.GetDescription();
    // Reads the file back through a second object, so the checks below see what was written to
    // disk and not what the loader holds in memory.
    INISettingsInterface saved(clone_path);
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.GetStringValue("ArcadeControllerPort1", "Type", ""), c.port_source);
    // The ports are made for the clone's set name, not for the parent whose settings are copied.
    EXPECT_EQ(s_copied_for, "sfexa");
    // The ports are now in the clone's own file, so the profile name is left out and the file is
    // marked as the source of its input.
    EXPECT_FALSE(saved.ContainsValue("ArcadeProfiles", "InputProfileName"));
    EXPECT_TRUE(saved.GetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", false));
    EXPECT_TRUE(saved.GetBoolValue("ArcadeProfiles", "GameSettingsInitialized", false));
    // The parent's other settings are copied; its port sections are not.
    EXPECT_EQ(saved.ContainsValue("Display", "Rotation"), c.port_source == std::string_view("profile"));
    // The second case's parent has this binding and the hook copies nothing of port 2, so it could
    // get here just through the general copy of the parent's sections.
    EXPECT_FALSE(saved.ContainsValue("ArcadeControllerPort2", "B1"));
  }

  // A game the database does not know gets an empty file that is not written.
  FakeArcadeDatabase::defaults.reset();
  // Null is passed for the error, so a caller that does not want the reason can leave it out.
  const std::unique_ptr<INISettingsInterface> other = System::LoadGameSettingsInterface("other", nullptr);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->IsEmpty());
  EXPECT_FALSE(FileSystem::FileExists(System::GetGameSettingsPath("other").c_str()));

  // A seeded file that cannot be saved gives no settings, with the reason.
  FakeArcadeDatabase::defaults = clone;
  // A folder that was not created, so the seeded file has nowhere to be written and the save
  // fails.
  EmuFolders::GameSettings = m_games.File("missing");
  Error error;
  EXPECT_FALSE(System::LoadGameSettingsInterface("sfexa", &error));
  EXPECT_FALSE(error.GetDescription().empty());

}

// The game list's hooks: what the system core takes from it for the running game.
struct FakeGameList
{
  struct Added
  {
    std::string serial;
    s64 last_time;
    u64 seconds;
  };
  static inline std::string custom_title;
  static inline std::string entry_serial;
  static inline std::string entry_title;
  static inline bool loaded = false;
  static inline std::vector<Added> added;
  static inline Timer::Value now = 0;

  static void Install()
  {
    custom_title.clear();
    entry_serial.clear();
    entry_title.clear();
    loaded = false;
    added.clear();
    now = Timer::ConvertSecondsToValue(1000.0);
    // The second hook fills in just what is still blank: a serial or title that the database
    // already gave stays as it is.
    GameListHooks::InstallHooks(
      {[](std::string_view) { return custom_title; },
       [](std::string_view, std::string* serial, std::string* title) {
         if (serial->empty())
           *serial = entry_serial;
         if (title->empty())
           *title = entry_title;
       },
       [] { return loaded; },
       [](std::string_view serial, s64 last_time, u64 seconds) { added.push_back({std::string(serial), last_time, seconds}); }});
    // The clock returns the test's own value and its second function does nothing, so play time
    // moves through Advance alone and the test does not wait.
    System::SetPacingClock({[] { return now; }, [](Timer::Value, bool) {}});
  }
  static void Advance(double seconds) { now += Timer::ConvertSecondsToValue(seconds); }
};

TEST_F(GameLayersTest, RunningGameTakesItsTitleFromTheGameListAndItsPlayTimeGoesThere)
{
  FakeGameList::Install();

  // The custom title wins over the database's; a file the database does not know takes the listed entry's.
  FakeGameList::custom_title = "My Title";
  System::UpdateRunningGame("/roms/sfex.zip", nullptr, true, nullptr);
  EXPECT_EQ(System::GetGameSerial(), "sfex");
  EXPECT_EQ(System::GetGameTitle(), "My Title");
  FakeGameList::custom_title.clear();
  FakeGameList::entry_serial = "gnetgame";
  FakeGameList::entry_title = "From The List";
  // These ten seconds belong to sfex, whose session ends at the next call. They are dropped
  // because the list is not loaded at that moment.
  FakeGameList::Advance(10.0);
  System::UpdateRunningGame("/roms/disk.chd", nullptr, false, nullptr);
  EXPECT_EQ(System::GetGameSerial(), "gnetgame");
  EXPECT_EQ(System::GetGameTitle(), "From The List");
  // No game list was loaded yet: nothing is recorded.
  EXPECT_TRUE(FakeGameList::added.empty());

  FakeGameList::loaded = true;
  FakeGameList::Advance(61.6);
  // The last-played time comes from the real calendar clock, not from the fake one, so it can just
  // be held between two readings.
  const s64 before = static_cast<s64>(std::time(nullptr));
  System::UpdateRunningGame("/roms/sfex.zip", nullptr, false, nullptr);
  FakeGameList::Advance(30.4);
  // The running session must go on here. A restart would record 30.4 seconds now and 0.2 later, as
  // two entries.
  System::UpdateRunningGame("/roms/sfex.zip", nullptr, true, nullptr); // the same serial keeps running
  FakeGameList::Advance(0.2);
  System::ClearRunningGame();
  const s64 after = static_cast<s64>(std::time(nullptr));

  // One entry for each change of serial while the list was loaded: gnetgame when sfex starts, and
  // sfex when the game is cleared.
  ASSERT_EQ(FakeGameList::added.size(), 2u);
  EXPECT_EQ(FakeGameList::added[0].serial, "gnetgame");
  // Play time is rounded to whole seconds: 61.6 becomes 62, and for sfex 30.4 + 0.2 = 30.6 becomes
  // 31. Cutting off the fraction would give 61 and 30.
  EXPECT_EQ(FakeGameList::added[0].seconds, 62u);
  EXPECT_EQ(FakeGameList::added[1].serial, "sfex");
  EXPECT_EQ(FakeGameList::added[1].seconds, 31u);
  for (const FakeGameList::Added& added : FakeGameList::added)
  {
    EXPECT_GE(added.last_time, before);
    EXPECT_LE(added.last_time, after);
  }

  GameListHooks::InstallHooks({});
  // Without this, later tests would keep running on a clock that stands still.
  System::ResetPacingClock();
  System::UpdateGameSettingsLayer();
  g_settings = Settings();
}

} // namespace
