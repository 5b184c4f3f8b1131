// The system core's cheat entry points on a faked machine whose RAM is a buffer of the test: loading
// a set's (or its parent's) cheat file when the game starts, switching, activation, the listing and
// the output lines.
#include "faked_system_fixture.h"

#include "core/arcade_database.h"
#include "core/bus.h"
#include "core/mame_cheats.h"
#include "core/system_private.h"

#include "support/cheat_test_game.h"
#include "support/log_recorder.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace TestSupport;

class SystemCheatsTest : public FakedSystemTest
{
protected:
  void SetUp() override
  {
    FakedSystemTest::SetUp();
    ASSERT_TRUE(System::CPUThreadInitialize(nullptr));
    TestSupport::CheatTestGame::InstallLookups();
    EmuFolders::Cheats = m_cheats_folder.Path();
    Bus::g_unprotected_ram_base = m_ram.data();
    Bus::g_ram_address_mask = static_cast<u32>(m_ram.size() - 1);
    Bus::g_ram_mirror_end = static_cast<u32>(m_ram.size());
    m_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Info);
    BootShell();
    NeighbourFakes::TakeOSDMessages();
  }

  void TearDown() override
  {
    FakedSystemTest::TearDown();
    System::CPUThreadShutdown();
    Log::SetLogLevel(m_level);
    Bus::g_unprotected_ram_base = nullptr;
    Bus::g_ram_address_mask = 0;
    Bus::g_ram_mirror_end = 0;
    EmuFolders::Cheats.clear();
    ArcadeDatabase::InstallBootLookups({});
  }

  void WriteCheats(const char* file, const char* text)
  {
    ASSERT_TRUE(FileSystem::WriteStringToFile(m_cheats_folder.File(file).c_str(), text, nullptr));
  }

  // Starts a game as a media change would; without an entry the path names no arcade game.
  void StartGame(const char* path = "/roms/cheattest.zip", bool with_entry = true)
  {
    System::UpdateRunningGame(path, nullptr, false, with_entry ? &m_game : nullptr);
  }

  MAMECheats::RuntimeEntry& Entry(u32 index) { return *System::GetMAMECheatRuntime()->m_entries.at(index); }
  std::string StateText(u32 index) { return System::GetMAMECheatList().at(index).state_text; }
  void Frame() { System::Internal::UpdateMAMECheats(); }

  TestSupport::TempDir m_cheats_folder;
  std::vector<u8> m_ram = std::vector<u8>(0x20000, 0);
  ArcadeDatabase::GameEntry m_game = TestSupport::CheatTestGame::MakeEntry();
  LOGLEVEL m_level = LOGLEVEL::Info;
};

TEST_F(SystemCheatsTest, LooksUpTheSetThenItsParentAndLogsTheOutcome)
{
  struct Case
  {
    const char* name;
    const char* file;
    const char* text;
    bool loaded;
    std::vector<std::string> messages; // "{folder}" stands for the cheats folder
  };
  const Case cases[] = {
    {"the parent's file",
     "cheatbase.xml",
     CHEAT_GAME_CHEATS,
     true,
     {"MAME cheat 'Broken' disabled: Expression error at offset 15: syntax error",
      "1 MAME cheat entries were disabled because they use unsupported expressions or memory spaces.",
      "Loaded 7 MAME cheat entries for 'cheattest' from '{folder}/cheatbase.xml' using parent fallback."}},
    {"the set's own file",
     "cheattest.xml",
     "<mamecheat version='1'><cheat desc='one'/></mamecheat>",
     true,
     {"Loaded 1 MAME cheat entries for 'cheattest' from '{folder}/cheattest.xml'."}},
    {"no file", "other.xml", CHEAT_GAME_CHEATS, false, {"No MAME cheat package entry found for 'cheattest'."}},
    {"a damaged file",
     "cheattest.xml",
     "<mamecheat version='1'>\n<cheat/></mamecheat>",
     false,
     {"Failed to load MAME cheats for 'cheattest': {folder}/cheattest.xml(2): empty or missing desc attribute on cheat"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    WriteCheats(c.file, c.text);
    TestSupport::LogRecorder log;
    StartGame();
    EXPECT_EQ(System::GetMAMECheatRuntime() != nullptr, c.loaded);
    for (std::string message : c.messages)
    {
      const size_t at = message.find("{folder}");
      if (at != std::string::npos)
        message.replace(at, 8, m_cheats_folder.Path());
      EXPECT_TRUE(log.Contains(message)) << message;
    }
    ASSERT_TRUE(FileSystem::DeleteFile(m_cheats_folder.File(c.file).c_str(), nullptr));
    System::ClearRunningGame();
  }
}

TEST_F(SystemCheatsTest, CheatsChangeGuestMemoryThroughEveryPath)
{
  WriteCheats("cheatbase.xml", CHEAT_GAME_CHEATS);
  StartGame();
  ASSERT_NE(System::GetMAMECheatRuntime(), nullptr);

  // A running cheat holds its value every frame.
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(INFINITE_LIVES)));
  for (u8 lives : {2, 1, 0})
  {
    m_ram[CHEAT_GAME_LIVES] = lives;
    Frame();
    EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 9);
  }

  // Switching all cheats runs the Off and On scripts of the running ones.
  System::ToggleMAMECheats();
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 3);
  m_ram[CHEAT_GAME_LIVES] = 1;
  Frame();
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 1);
  System::ToggleMAMECheats();
  Frame();
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 9);
  EXPECT_EQ(NeighbourFakes::TakeOSDMessages(), (std::vector<std::string>{"Cheats disabled.", "Cheats enabled."}));

  // Stepping a parameter writes each value.
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(LEVEL_CHEAT)));
  EXPECT_EQ(m_ram[CHEAT_GAME_LEVEL], 1);
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(LEVEL_CHEAT)));
  EXPECT_EQ(m_ram[CHEAT_GAME_LEVEL], 0x0B);

  // One-shot cheats write once per activation; others can't be activated.
  EXPECT_TRUE(System::CanActivateMAMECheat(BOMB));
  Frame();
  EXPECT_EQ(m_ram[CHEAT_GAME_BOMBS], 1);
  EXPECT_TRUE(System::CanActivateMAMECheat(CREDITS_CHEAT));
  EXPECT_EQ(m_ram[CHEAT_GAME_CREDITS], 0x10);
  EXPECT_FALSE(System::CanActivateMAMECheat(INFINITE_LIVES));
  EXPECT_FALSE(System::CanActivateMAMECheat(BROKEN));
  EXPECT_FALSE(System::CanActivateMAMECheat(99));

  // Output lines come from guest memory; the hostile formats give none.
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(SCORE)));
  Frame();
  const std::vector<System::MAMECheatOutputLine> lines = System::GetMAMECheatOutputLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Lives 9");
  EXPECT_EQ(lines[0].line, 1);
  EXPECT_EQ(lines[0].alignment, MAMECheats::OutputAlignment::Center);

  // A game change switches the running cheats off before the runtime goes.
  StartGame("/roms/other.zip", false);
  EXPECT_EQ(System::GetMAMECheatRuntime(), nullptr);
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 3);
}

TEST_F(SystemCheatsTest, ListShowsEachCheatsStateInItsOwnForm)
{
  WriteCheats("cheatbase.xml", CHEAT_GAME_CHEATS);
  StartGame();
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(LEVEL_CHEAT)));
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(LEVEL_CHEAT)));
  ASSERT_TRUE(System::CanActivateMAMECheat(BOMB));

  const std::vector<System::MAMECheatListEntry> list = System::GetMAMECheatList();
  ASSERT_EQ(list.size(), CHEAT_GAME_CHEAT_COUNT);
  struct Row
  {
    const char* desc;
    System::MAMECheatKind kind;
    const char* state_text;
  };
  const Row rows[] = {
    {"Infinite lives", System::MAMECheatKind::Switchable, "Off"},
    {"Level", System::MAMECheatKind::Parameter, "0xB"},
    {"Bomb", System::MAMECheatKind::OneShot, "Activated"},
    {"Credits", System::MAMECheatKind::OneShotParameter, "Off"},
    {"Score", System::MAMECheatKind::Switchable, "Off"},
    {"Broken", System::MAMECheatKind::Switchable, "Unsupported"},
    {"Routine returns 7", System::MAMECheatKind::Switchable, "Off"},
  };
  for (u32 i = 0; i < list.size(); i++)
  {
    SCOPED_TRACE(rows[i].desc);
    EXPECT_EQ(list[i].index, i);
    EXPECT_EQ(list[i].desc, rows[i].desc);
    EXPECT_EQ(list[i].kind, rows[i].kind);
    EXPECT_EQ(list[i].state_text, rows[i].state_text);
    EXPECT_EQ(list[i].compiled, i != BROKEN);
  }
  EXPECT_EQ(list[LEVEL_CHEAT].comment, "Pick a level");
  EXPECT_EQ(list[BROKEN].error, "Expression error at offset 15: syntax error");

  EXPECT_EQ(StateText(INFINITE_LIVES), "Off");
  MAMECheats::SelectNextState(Entry(INFINITE_LIVES));
  EXPECT_EQ(StateText(INFINITE_LIVES), "On");
  System::CanActivateMAMECheat(CREDITS_CHEAT);
  EXPECT_EQ(StateText(CREDITS_CHEAT), "Ten (Activated)");
  MAMECheats::SelectNextState(Entry(CREDITS_CHEAT));
  EXPECT_EQ(StateText(CREDITS_CHEAT), "Twenty");
}

TEST_F(SystemCheatsTest, ParameterValuesTakeTheFormOfTheirMin)
{
  std::string cheats = "<mamecheat version='1'>";
  for (const char* min : {"0x0A", "$0A", "10", "#10"})
  {
    cheats += fmt::format("<cheat desc='{}'><parameter min='{}' max='0x20' step='0x10'/>"
                          "<script state='run'><action>temp0 = param</action></script></cheat>",
                          min, min);
  }
  WriteCheats("cheattest.xml", (cheats + "</mamecheat>").c_str());
  StartGame();
  const char* expected[][2] = {{"0xA", "0x1A"}, {"$A", "$1A"}, {"10", "26"}, {"10", "26"}};
  for (u32 i = 0; i < 4; i++)
  {
    SCOPED_TRACE(i);
    ASSERT_TRUE(MAMECheats::SelectNextState(Entry(i)));
    EXPECT_EQ(StateText(i), expected[i][0]);
    ASSERT_TRUE(MAMECheats::SelectNextState(Entry(i)));
    EXPECT_EQ(StateText(i), expected[i][1]);
  }
}

TEST_F(SystemCheatsTest, HardcoreModeKeepsCheatsAway)
{
  WriteCheats("cheatbase.xml", CHEAT_GAME_CHEATS);
  NeighbourFakes::GetSwitches().hardcore_mode = true;
  StartGame();
  EXPECT_EQ(System::GetMAMECheatRuntime(), nullptr);
  System::ToggleMAMECheats();
  EXPECT_TRUE(NeighbourFakes::TakeOSDMessages().empty());

  // Hardcore mode coming on with a runtime loaded: frames and activations run nothing.
  NeighbourFakes::GetSwitches().hardcore_mode = false;
  StartGame("/roms/cheattest.7z");
  ASSERT_NE(System::GetMAMECheatRuntime(), nullptr);
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(INFINITE_LIVES)));
  NeighbourFakes::GetSwitches().hardcore_mode = true;
  Frame();
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 0);
  EXPECT_FALSE(System::CanActivateMAMECheat(BOMB));
  System::ToggleMAMECheats();
  EXPECT_TRUE(NeighbourFakes::TakeOSDMessages().empty());
  EXPECT_TRUE(System::GetMAMECheatRuntime()->m_enabled);

  // A reset at which hardcore mode changes unloads the runtime, switching running cheats off.
  NeighbourFakes::GetSwitches().hardcore_changes_at_reset = true;
  System::ResetSystem();
  EXPECT_EQ(System::GetMAMECheatRuntime(), nullptr);
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 3);
}

TEST_F(SystemCheatsTest, ToggleWithoutCheatsSaysSoOnlyWhileAMachineRuns)
{
  StartGame();
  System::ToggleMAMECheats();
  EXPECT_EQ(NeighbourFakes::TakeOSDMessages(),
            (std::vector<std::string>{"No MAME cheats are available for this game."}));
  System::ShutdownSystem(false);
  System::ToggleMAMECheats();
  EXPECT_TRUE(NeighbourFakes::TakeOSDMessages().empty());
}

TEST_F(SystemCheatsTest, OnlyTheEmulationThreadCounts)
{
  EXPECT_TRUE(System::IsOnCPUThread());
  bool other_thread = true;
  std::thread([&other_thread] { other_thread = System::IsOnCPUThread(); }).join();
  EXPECT_FALSE(other_thread);
  System::CPUThreadShutdown();
  EXPECT_FALSE(System::IsOnCPUThread());
  ASSERT_TRUE(System::CPUThreadInitialize(nullptr));
}

} // namespace
