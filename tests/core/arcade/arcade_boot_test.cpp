// Arcade boots through the system core: the database finds the game, the registry its handler, and the
// handler's steps run in the boot's order with doubles of the boards.
#include "arcade_test_util.h"
#include "board_doubles.h"

#include "core/arcade/machine_handler_registry.h"
#include "core/arcade_machine_handler.h"
#include "core/bus.h"
#include "core/gpu/gpu.h"
#include "core/host.h"
#include "core/input_hooks.h"
#include "core/save_state.h"
#include "core/save_state_selector.h"
#include "core/system.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "support/log_recorder.h"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace {

using ArcadeTest::BoardDoubles;

// Each entry opens a different path: sfex has a region and a ROM, sfexj is its clone, comm runs
// without save states, taiko2 sits on a system that lists no bios, and orphan's system names a
// handler that is not registered.
constexpr std::string_view SYSTEMS =
  "schemaVersion: 1\n"
  "systems:\n"
  "  zn1: {name: Capcom ZN-1, manufacturer: Capcom, hardwareFamily: zn, machineHandler: capcom_zn1, biosProfile: "
  "coh1002c, bios: {archive: coh1002c.zip,\n"
  "        romRegions: [{id: 'maincpu:rom', endianness: little, size: 524288, width: 32}],\n"
  "        roms: [{name: bios.bin, size: 524288, crc32: 0000abcd, sha1: 1111111111111111111111111111111111111111, "
  "region: 'maincpu:rom'}]}}\n"
  "  gnet: {name: G-Net, manufacturer: Taito, hardwareFamily: zn, machineHandler: taito_gnet, biosProfile: gnet, "
  "bios: {archive: gnet.zip,\n"
  "        roms: [{name: gnet.bin, size: 524288, crc32: 0000abcd, sha1: 1111111111111111111111111111111111111111}]}}\n"
  "  s10: {name: System 10, manufacturer: Namco, hardwareFamily: s10, machineHandler: namco_system10}\n"
  "  lost: {name: Lost, manufacturer: Nobody, hardwareFamily: x, machineHandler: no_such_handler}\n"
  "games:\n"
  "  sfex: {title: Street Fighter EX, system: zn1, manufacturer: Capcom, hardwareProfile: coh1002c, setFormat: "
  "non_merged, status: working, year: 1996, region: World,\n"
  "         roms: [{name: sfe-05m.3d, role: program, region: bankedroms, size: 4194304, crc32: 89abcdef, sha1: "
  "2222222222222222222222222222222222222222}]}\n"
  "  sfexj: {title: Street Fighter EX (Japan), system: zn1, parent: sfex, manufacturer: Capcom, hardwareProfile: "
  "coh1002c, setFormat: non_merged, status: working, year: 1996}\n"
  "  comm: {title: Linked, system: gnet, manufacturer: Taito, hardwareProfile: coh3002t_comm, setFormat: non_merged, "
  "status: working, year: 1999}\n"
  "  taiko2: {title: Taiko, system: s10, manufacturer: Namco, hardwareProfile: ns10_taiko2, setFormat: non_merged, "
  "status: working, year: 2000}\n"
  "  orphan: {title: Orphan, system: lost, manufacturer: Nobody, hardwareProfile: x, setFormat: non_merged, status: "
  "working, year: 2000}\n";

// Writes the cache clearing into the same list as the board doubles' calls, so one comparison
// checks its place among the handler steps.
void RecordArchiveCacheClear()
{
  BoardDoubles::Calls().push_back("clear_archive_cache");
}

class ArcadeBootTest : public ::testing::Test
{
protected:
  // The order matters: the registry and the database must be ready before a boot, and the base
  // settings layer must be in place before LoadSettings reads it.
  void SetUp() override
  {
    // Handlers are still created by the registry's own function; just the cache clearing is
    // replaced. TearDown installs the usual registry again.
    Arcade::InstallMachineHandlerRegistry({&Arcade::CreateRegisteredMachineHandler, &RecordArchiveCacheClear});
    TestSupport::LogRecorder log;
    ASSERT_TRUE(m_database.Load(SYSTEMS)) << fmt::format("{}", fmt::join(log.Messages(), "\n"));
    EmuFolders::DataRoot = "/data";
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    m_settings.SetStringValue("GPU", "Renderer", "Software");
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    System::LoadSettings(false);
    Error error;
    ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
  }

  // Undoes SetUp from the machine outwards. The base layer points at m_settings, a member of this
  // fixture, so it has to be withdrawn before the fixture is destroyed; the second LoadSettings
  // then drops the values read from it.
  void TearDown() override
  {
    System::ShutdownSystem(false);
    // A stopped machine keeps its game's settings layer until the next boot; later tests start without.
    System::UpdateGameSettingsLayer();
    System::ProcessShutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    System::LoadSettings(false);
    EmuFolders::DataRoot.clear();
    Arcade::InstallMachineHandlers();
  }

  // Builds a path such as "/roms/sfex.zip" from a set name. No file is written there: the game is
  // found by the name, and the doubles take the place of the content loading.
  static SystemBootParameters Archive(std::string_view set)
  {
    SystemBootParameters parameters;
    parameters.filename = "/roms/" + std::string(set) + ".zip";
    parameters.force_software_renderer = true;
    return parameters;
  }

  ArcadeTest::DatabaseFixture m_database;
  MemorySettingsInterface m_settings;
  BoardDoubles m_doubles;
};

TEST_F(ArcadeBootTest, HandlerStepsRunInTheBootOrder)
{
  // Any ratio other than 1:1 would do. It makes the 1 and 1 expected below proof that the boot set
  // the ratio again, not that nobody had touched it.
  System::SetMachineClockRatio(3, 2);
  TestSupport::LogRecorder log;
  Error error;
  ASSERT_TRUE(System::BootSystem(Archive("sfex"), &error)) << error.GetDescription();

  // The whole list is compared, so an extra, missing or swapped step fails. The cache is cleared
  // twice: before the BIOS is loaded, and again once the content is in and before the board is
  // initialised.
  EXPECT_EQ(BoardDoubles::Calls(),
            (std::vector<std::string>{"clear_archive_cache", "sony_zn.load_bios", "sony_zn.load_capcom_content",
                                      "clear_archive_cache", "sony_zn.initialize_capcom"}));
  // DataRoot "/data" from SetUp, then "nvram", then the set name: a folder of its own for the
  // game.
  EXPECT_EQ(BoardDoubles::LastPersistenceFolder(), "/data/nvram/sfex");
  EXPECT_EQ(System::GetMachineClockRatio().numerator, 1u);
  EXPECT_EQ(System::GetMachineClockRatio().denominator, 1u);
  EXPECT_EQ(Bus::g_ram_size, 4u * 1024 * 1024);
  EXPECT_EQ(g_gpu_layout.vram_height, 1024u);
  EXPECT_EQ(System::GetVideoStandard(), 1);
  EXPECT_TRUE(System::IsArcadeMachineActive());
  EXPECT_TRUE(log.Contains("ArcadeDatabase.Loader candidate_archive='/roms/sfex.zip' canonical_set='sfex' "
                           "title='Street Fighter EX' system='Capcom ZN-1' handler='capcom_zn1'"));
  EXPECT_TRUE(log.Contains("Arcade video timing game='sfex' system='zn1' handler='capcom_zn1' standard='NTSC-derived'."));
  // The database does give sfex a region, World, and still no compatibility region may be logged.
  EXPECT_FALSE(log.Contains("Compatibility Region"));

  ASSERT_NE(System::GetRunningMachineHandler(), nullptr);
  EXPECT_EQ(System::GetRunningMachineHandlerId(), "capcom_zn1");
  EXPECT_EQ(System::GetRunningMachineContentTitle(), "sfex");
  // For an arcade game the set name serves as the serial, while the title comes from the database
  // entry.
  EXPECT_EQ(System::GetRunningGameSnapshot().serial, "sfex");
  EXPECT_EQ(System::GetRunningGameSnapshot().title, "Street Fighter EX");

  // The handler and its records go with the machine.
  System::ShutdownSystem(false);
  EXPECT_EQ(System::GetRunningMachineHandler(), nullptr);
  EXPECT_TRUE(System::GetMachineConfigurationText().empty());
}

TEST_F(ArcadeBootTest, MachineConfigurationTextDescribesHandlerContentAndHardware)
{
  ASSERT_TRUE(System::BootSystem(Archive("sfex"), nullptr));
  // The text is compared byte for byte, so a new, renamed or reordered field shows up here. In the
  // firmware_rom line the region id is "maincpu:rom", which holds a colon itself: splitting that
  // line at colons gives six pieces for five fields. The sizes are decimal, so 4 MiB of RAM reads
  // 4194304.
  EXPECT_EQ(System::GetMachineConfigurationText(),
            "handler=capcom_zn1\ngame=sfex\nsystem=zn1\nbios_profile=coh1002c\nregion=World\nhardware_profile=coh1002c\n"
            "rom=sfe-05m.3d:program:bankedroms:4194304:89abcdef:2222222222222222222222222222222222222222\n"
            "firmware=coh1002c\n"
            "firmware_rom=bios.bin:maincpu:rom:524288:0000abcd:1111111111111111111111111111111111111111\n"
            "bios_hash=00000000000000000000000000000000\nram_size=4194304\nvram_height=1024\n");
}

TEST_F(ArcadeBootTest, GameWithoutSaveStatesKeepsNoHandler)
{
  ASSERT_TRUE(System::BootSystem(Archive("comm"), nullptr));
  // The machine runs although no handler is kept. A null running handler therefore does not mean
  // that no arcade machine is active; IsArcadeMachineActive has to be asked for that.
  EXPECT_TRUE(System::IsArcadeMachineActive());
  EXPECT_FALSE(System::AreSaveStatesSupported());
  EXPECT_EQ(System::GetRunningMachineHandler(), nullptr);
  EXPECT_TRUE(System::GetRunningMachineHandlerId().empty());
  System::ShutdownSystem(false);

  SystemBootParameters with_state = Archive("comm");
  // Nothing is written at this path. The expected error speaks of missing support and not of a
  // missing file, and the refused boot must end in the Shutdown state.
  with_state.save_state = "/states/comm.sav";
  Error error;
  EXPECT_FALSE(System::BootSystem(std::move(with_state), &error));
  EXPECT_EQ(error.GetDescription(), SAVE_STATES_NOT_SUPPORTED_MESSAGE);
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
}

// The slot selector of such a game: the message in place of the window, whose slots the hotkeys still
// step through.
TEST_F(ArcadeBootTest, SelectorOfAGameWithoutSaveStatesShowsTheMessageInstead)
{
  ASSERT_TRUE(System::BootSystem(Archive("comm"), nullptr));
  ASSERT_FALSE(System::AreSaveStatesSupported());
  InputHooks::InstallCoreHooks();
  // A known start: one step forward from slot 0 gives the slot 1 expected below.
  SaveStateSelectorUI::SetCurrentSlot(0, false);
  TestSupport::LogRecorder log;
  // The step counts although the window stays closed and its list stays empty.
  SaveStateSelectorUI::SelectNextSlot(true);
  EXPECT_FALSE(SaveStateSelectorUI::IsOpen());
  EXPECT_EQ(SaveStateSelectorUI::GetCurrentSlot(), 1);
  EXPECT_FALSE(SaveStateSelectorUI::IsCurrentSlotGlobal());
  size_t entries = 0;
  SaveStateSelectorUI::GetListEntries(&entries);
  EXPECT_EQ(entries, 0u);
  EXPECT_TRUE(log.Contains(fmt::format("OSD [{}]: {}", SAVE_STATES_NOT_SUPPORTED_OSD_KEY, SAVE_STATES_NOT_SUPPORTED_MESSAGE)));

  SaveStateSelectorUI::LoadCurrentSlot();
  EXPECT_TRUE(log.Contains(fmt::format("OSD [{}]: {}", SAVE_STATES_NOT_SUPPORTED_OSD_KEY, SAVE_STATES_NOT_SUPPORTED_MESSAGE)));
  // The selected slot belongs to the process and not to this fixture, so it is put back for the
  // tests that follow.
  SaveStateSelectorUI::SetCurrentSlot(0, false);
}

TEST_F(ArcadeBootTest, BoardClockRatioAndRAMComeFromTheHandler)
{
  ASSERT_TRUE(System::BootSystem(Archive("taiko2"), nullptr));
  EXPECT_EQ(System::GetMachineClockRatio().numerator, 881u);
  EXPECT_EQ(System::GetMachineClockRatio().denominator, 588u);
  EXPECT_EQ(g_gpu_layout.type, GPUHardwareType::Type2);
  // System s10 has no bios entry in the document, so the boot goes through without a BIOS image.
  EXPECT_EQ(System::GetBIOSImageInfo(), nullptr);
  // Just the last call is compared; the steps before it are left open here.
  EXPECT_EQ(BoardDoubles::Calls().back(), "namco_system10.initialize_mem_n");
}

// A boot can break in a handler step or before there is a handler. Either way no machine, active
// flag or handler may remain, and the next pass of the loop boots again in the same process.
TEST_F(ArcadeBootTest, FailuresLeaveNoMachine)
{
  struct Case
  {
    std::string_view set;
    // The double told to fail; empty where the database entry itself brings the boot down.
    std::string_view failing;
    std::string_view message;
  };
  const Case cases[] = {
    {"sfex", "sony_zn.load_capcom_content", "double failed"},
    {"sfex", "sony_zn.initialize_capcom", "double failed"},
    {"orphan", "", "Arcade machine handler 'no_such_handler' is not registered for game 'orphan'."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.failing);
    BoardDoubles::Calls().clear();
    if (!c.failing.empty())
      BoardDoubles::Fail(std::string(c.failing));
    Error error;
    EXPECT_FALSE(System::BootSystem(Archive(c.set), &error));
    EXPECT_EQ(error.GetDescription(), c.message);
    EXPECT_EQ(System::GetState(), System::State::Shutdown);
    EXPECT_FALSE(System::IsArcadeMachineActive());
    EXPECT_EQ(System::GetRunningMachineHandler(), nullptr);
    // Lifts the failure again. The content is loaded before the board is initialised, so the
    // second sfex case can reach initialize_capcom only if load_capcom_content works by then.
    if (!c.failing.empty())
      BoardDoubles::Succeed(std::string(c.failing));
  }
}

TEST_F(ArcadeBootTest, PublicLaunchBootsTheRequestedCloneOfTheArchive)
{
  // This archive does exist on disk, unlike the "/roms" paths. Its three bytes are no real zip,
  // which is enough because the doubles stand in for the content loading.
  const std::string archive = m_database.Dir().File("sfex.zip");
  ASSERT_TRUE(FileSystem::WriteStringToFile(archive.c_str(), "zip", nullptr));
  struct Case
  {
    std::string_view requested;
    std::string_view message; // empty: boots
  };
  // sfexj may start from sfex.zip because sfex is its parent. "SFEX" checks that case is ignored.
  // comm is a known game, but not one of this archive, and nosuchgame is not known at all, so the
  // two get different messages.
  const Case cases[] = {
    {"sfexj", ""},
    {"SFEX", ""},
    {"comm", "Arcade game 'comm' cannot be launched from archive 'sfex.zip'."},
    {"nosuchgame", "Arcade game 'nosuchgame' is not present in dedarevo.yaml."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.requested);
    SystemBootParameters parameters;
    parameters.filename = archive;
    parameters.public_launch = true;
    parameters.force_software_renderer = true;
    parameters.arcade_game_id = c.requested;
    Error error;
    const bool booted = System::BootSystem(std::move(parameters), &error);
    EXPECT_EQ(booted, c.message.empty());
    if (!booted)
    {
      EXPECT_EQ(error.GetDescription(), c.message);
      continue;
    }
    // The snapshot carries the id as the database spells it: a request for "SFEX" reports "sfex".
    EXPECT_EQ(System::GetRunningGameSnapshot().serial, (c.requested == "sfexj") ? "sfexj" : "sfex");
    // Ends this machine so that the next case starts from none.
    System::ShutdownSystem(false);
  }
}

TEST_F(ArcadeBootTest, UnknownArchiveIsRefused)
{
  Error error;
  EXPECT_FALSE(System::BootSystem(Archive("nothere"), &error));
  EXPECT_EQ(error.GetDescription(), "Arcade archive 'nothere.zip' is not present in dedarevo.yaml.");
  // A good boot begins with clear_archive_cache, so an empty list means that the refusal came
  // before even that step.
  EXPECT_TRUE(BoardDoubles::Calls().empty());
}

} // namespace
