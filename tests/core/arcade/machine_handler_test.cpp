// The machine-handler registry and the fifteen handlers, driven with doubles of the boards.
#include "board_doubles.h"

#include "core/arcade/machine_handler_registry.h"
#include "core/arcade_machine_handler.h"
#include "core/emu_folders.h"
#include "core/gpu/gpu.h"
#include "core/system.h"

#include "common/error.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using ArcadeTest::BoardDoubles;

// The handlers' dispatch lines are Verbose.
class VerboseLog
{
public:
  // The initialiser list runs before the body, so m_saved takes the old level before Verbose is
  // set.
  VerboseLog() : m_saved(Log::GetLogLevel()) { Log::SetLogLevel(LOGLEVEL::Verbose); }
  // Runs on every exit from the scope, including the early return of a failed ASSERT, so a failing
  // test does not leave the process at Verbose.
  ~VerboseLog() { Log::SetLogLevel(m_saved); }

private:
  LOGLEVEL m_saved;
};

// The size is written out, so a missing entry would still compile and leave an empty view at the
// end. Each id starts with a lower-case letter, which the case change in the first test relies on.
constexpr std::array<std::string_view, 15> HANDLER_IDS = {
  "konami_gv",        "konami_gq", "namco_system10",       "namco_system11", "namco_system12",
  "capcom_zn1",       "capcom_zn2", "taito_gnet",          "video_system_zn1", "atlus_zn1",
  "eighting_raizing_zn1", "acclaim_zn1", "time_warner_zn1", "tecmo_tps",      "taito_fx1"};

// Lookup must match the whole id, case included. For each known id the test also tries two near
// misses, a capital first letter and a trailing space, and expects no handler for either.
TEST(MachineHandlerRegistry, KnowsTheFifteenIdsExactly)
{
  for (const std::string_view id : HANDLER_IDS)
  {
    EXPECT_NE(Arcade::CreateRegisteredMachineHandler(id), nullptr) << id;
    std::string upper(id);
    // Plain ASCII arithmetic: 'k' is 107, less 97 plus 65 gives 75, which is 'K', so "konami_gv"
    // is tried as "Konami_gv".
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    EXPECT_EQ(Arcade::CreateRegisteredMachineHandler(upper), nullptr) << upper;
    EXPECT_EQ(Arcade::CreateRegisteredMachineHandler(std::string(id) + " "), nullptr) << id;
  }
  EXPECT_EQ(Arcade::CreateRegisteredMachineHandler(""), nullptr);
  // This is the common start of "capcom_zn1" and "capcom_zn2", so a lookup that accepted prefixes
  // would find a handler here.
  EXPECT_EQ(Arcade::CreateRegisteredMachineHandler("capcom_zn"), nullptr);
}

TEST(MachineHandlerRegistry, CoreAnswersNullUntilTheRegistryIsInstalled)
{
  // An empty registry replaces whatever was installed earlier, so the null answer does not depend
  // on the order of the tests.
  Arcade::InstallMachineHandlerRegistry({});
  EXPECT_EQ(Arcade::CreateMachineHandler("capcom_zn1"), nullptr);
  // The same id now succeeds, which shows that the null came from the empty registry. It also
  // leaves the real registry installed for whatever runs later in the process.
  Arcade::InstallMachineHandlers();
  EXPECT_NE(Arcade::CreateMachineHandler("capcom_zn1"), nullptr);
}

TEST(MachineHandlerRegistry, NVRAMPathJoinsWithOneSeparator)
{
  struct Case
  {
    std::string_view data_directory;
    std::string_view expected;
  };
  // One or two trailing separators on the data directory are dropped before "/nvram/" and the set
  // name are added. With "/" nothing is left of the directory, and the result is still rooted:
  // "/nvram/sfex".
  for (const Case& c : {Case{"/home/user/vorlax", "/home/user/vorlax/nvram/sfex"},
                        Case{"/home/user/vorlax/", "/home/user/vorlax/nvram/sfex"},
                        Case{"/home/user/vorlax//", "/home/user/vorlax/nvram/sfex"}, Case{"/", "/nvram/sfex"}})
  {
    EXPECT_EQ(Arcade::GetNVRAMPath(c.data_directory, "sfex"), c.expected) << c.data_directory;
  }
}

// A game of one system, with the firmware its BIOS profile names (or none).
struct TestGame
{
  ArcadeDatabase::SystemEntry system;
  ArcadeDatabase::GameEntry game;

  // Builds both database entries in memory. With firmware = false the firmware list stays empty
  // while biosProfile still names one, which is the state behind the "Missing ... firmware
  // definition" refusals.
  TestGame(std::string_view handler, std::string_view set, std::string_view profile, bool firmware = true)
  {
    system.id = "system";
    system.name = "System";
    system.machineHandler = handler;
    system.biosProfile = "Firmware";
    if (firmware)
    {
      ArcadeDatabase::FirmwareEntry entry;
      entry.id = "firmware";
      entry.archive = "firmware.zip";
      system.firmware.push_back(std::move(entry));
    }
    game.id = set;
    game.title = "Title of " + std::string(set);
    // The game refers to its system by id, so the two entries have to agree.
    game.system = system.id;
    game.hardwareProfile = profile;
  }

  Arcade::MachineBootContext Context() const
  {
    // Set "sfex" gives the path "/roms/sfex.zip", with "/data" as the data directory. The boot
    // test's expected folder "/data/nvram/sfex" follows from that directory and the set name.
    return Arcade::MachineBootContext("/roms/" + game.id + ".zip", game, system, "/data");
  }
};

// One row holds what is asked for and the error text expected back. The text is compared in full,
// so rewording a handler's message means changing its rows too.
struct AcceptanceCase
{
  std::string_view handler;
  std::string_view set;
  std::string_view profile;
  bool firmware;
  std::string_view refusal; // empty: accepted
};

// Empty because it only binds AcceptanceCase to the parameterised test; the rows come from the
// instantiation below.
class MachineHandlerAcceptance : public ::testing::TestWithParam<AcceptanceCase>
{
};

// A refusal has to be decided from the game and system entries alone. The file-open count shows
// this: it is 0 after a refusal and above 0 once Prepare has accepted the game and gone on to
// load.
TEST_P(MachineHandlerAcceptance, AcceptsOrRefusesBeforeOpeningAnyFile)
{
  const AcceptanceCase& c = GetParam();
  // Constructed before the handler and so destroyed after it. The refusal rows expect a count of 0
  // even when accepted rows ran earlier in the process, so the count has to start afresh for each
  // row.
  BoardDoubles doubles;
  const TestGame test(c.handler, c.set, c.profile, c.firmware);
  const std::unique_ptr<Arcade::MachineHandler> handler = Arcade::CreateRegisteredMachineHandler(c.handler);
  // The handler is dereferenced below, so a null one has to end the test here; an EXPECT would
  // carry on.
  ASSERT_NE(handler, nullptr);

  Error error;
  const bool prepared = handler->Prepare(test.Context(), &error);
  if (c.refusal.empty())
  {
    EXPECT_TRUE(prepared) << error.GetDescription();
    EXPECT_GT(BoardDoubles::FileOpenCount(), 0u);
    return;
  }
  EXPECT_FALSE(prepared);
  EXPECT_EQ(error.GetDescription(), c.refusal);
  EXPECT_EQ(BoardDoubles::FileOpenCount(), 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
  Families, MachineHandlerAcceptance,
  ::testing::Values(
    AcceptanceCase{"capcom_zn1", "ts2", "coh1000c", true, ""},
    AcceptanceCase{"capcom_zn1", "sfex", "coh1002c", true, ""},
    AcceptanceCase{"capcom_zn1", "sfex", "coh1000c", true,
                   "Capcom ZN-1 supports TS2/Star Gladiator/Gallop Racer on COH-1000C and Street Fighter EX/EX Plus on "
                   "COH-1002C; requested 'sfex' with profile 'coh1000c'."},
    AcceptanceCase{"capcom_zn1", "ts2", "coh1002c", true,
                   "Capcom ZN-1 supports TS2/Star Gladiator/Gallop Racer on COH-1000C and Street Fighter EX/EX Plus on "
                   "COH-1002C; requested 'ts2' with profile 'coh1002c'."},
    AcceptanceCase{"capcom_zn1", "sfex", "coh1002c", false, "Missing Capcom ZN-1 game or firmware definition."},
    AcceptanceCase{"capcom_zn2", "sfex2", "coh3002c", true, ""},
    AcceptanceCase{"capcom_zn2", "sfex2", "coh1002c", true,
                   "Capcom ZN-2 handler requires COH-3002C; requested 'sfex2' with profile 'coh1002c'."},
    AcceptanceCase{"taito_gnet", "anygame", "coh3002t_comm", true, ""},
    AcceptanceCase{"taito_gnet", "anygame", "coh1002t", true, ""},
    AcceptanceCase{"taito_gnet", "anygame", "coh1000ta", true,
                   "Taito G-Net handler does not support 'anygame' with profile 'coh1000ta'."},
    AcceptanceCase{"taito_gnet", "anygame", "coh3002t", false, "Missing Taito G-Net game or firmware definition."},
    AcceptanceCase{"video_system_zn1", "sncwgltd", "coh1002v", true, ""},
    AcceptanceCase{"video_system_zn1", "sncwgltd", "coh1002e", true,
                   "Unsupported Video System ZN-1 set 'sncwgltd' with profile 'coh1002e'."},
    AcceptanceCase{"atlus_zn1", "hvnsgate", "coh1001l", true, ""},
    AcceptanceCase{"atlus_zn1", "hvnsgatex", "coh1001l", true,
                   "Unsupported Atlus ZN-1 set 'hvnsgatex' with profile 'coh1001l'."},
    AcceptanceCase{"eighting_raizing_zn1", "bam2a", "bam2cdrom", true, ""},
    AcceptanceCase{"eighting_raizing_zn1", "bam2", "bam2hdd", true, ""},
    AcceptanceCase{"eighting_raizing_zn1", "bam2", "bam2cdrom", true,
                   "Eighting/Raizing ZN-1 does not support 'bam2' with profile 'bam2cdrom'."},
    AcceptanceCase{"eighting_raizing_zn1", "bldyror2", "coh1002e", true, ""},
    AcceptanceCase{"acclaim_zn1", "jdreddb", "jdredd", true, ""},
    AcceptanceCase{"acclaim_zn1", "jdredd", "nbajamex", true,
                   "Unsupported Acclaim ZN-1 set 'jdredd' with profile 'nbajamex'."},
    AcceptanceCase{"time_warner_zn1", "primrag2", "coh1000w", true, ""},
    AcceptanceCase{"time_warner_zn1", "primrag2", "coh1000w", false,
                   "Missing Time Warner ZN-1 game or firmware definition."},
    AcceptanceCase{"tecmo_tps", "glpracr2l", "coh1002ml", true, ""},
    AcceptanceCase{"tecmo_tps", "glpracr2l", "coh1002m", true,
                   "Tecmo TPS handler does not yet support 'glpracr2l' with profile 'coh1002m'."},
    AcceptanceCase{"tecmo_tps", "brvblade", "coh1002e", true, ""},
    AcceptanceCase{"tecmo_tps", "cbaj", "cbaj", true, ""},
    AcceptanceCase{"taito_fx1", "psyforce", "coh1000ta", true, ""},
    AcceptanceCase{"taito_fx1", "gdarius", "coh1002tb", true, ""},
    AcceptanceCase{"taito_fx1", "gdarius", "coh1000tb", true,
                   "Taito FX-1 support covers the FX-1A families on COH-1000TA; RayStorm and Fighters' Impact families "
                   "on COH-1000TB; and G-Darius on COH-1002TB; requested 'gdarius' with profile 'coh1000tb'."},
    AcceptanceCase{"namco_system10", "mrdrilr2", "ns10_mrdrilr2", false, ""},
    AcceptanceCase{"namco_system10", "taiko2", "ns10_taiko2", false, ""},
    AcceptanceCase{"namco_system10", "empty", "", false, "Namco System 10 profile '' is not implemented."},
    AcceptanceCase{"namco_system10", "other", "ns10_TAIKO2", false,
                   "Namco System 10 profile 'ns10_TAIKO2' is not implemented."},
    AcceptanceCase{"namco_system11", "tekken", "tekken", true, ""},
    AcceptanceCase{"namco_system11", "tekken", "tekken", false, "Missing Namco System 11 C76 firmware definition."},
    AcceptanceCase{"namco_system12", "tekken3", "coh700", false, ""},
    AcceptanceCase{"konami_gv", "simpbowl", "konamigv_simpbowl", false, ""},
    AcceptanceCase{"konami_gq", "gq", "konamigq", false, ""}),
  [](const ::testing::TestParamInfo<AcceptanceCase>& info) { return "Row" + std::to_string(info.index); });
// clang-format on

TEST(MachineHandlers, AFailedBIOSLoadStopsBeforeTheContentLoader)
{
  BoardDoubles doubles;
  // A call told to fail is still recorded. Prepare must stop there, because a content load after
  // it would show up as a second entry in Calls().
  BoardDoubles::Fail("sony_zn.load_bios");
  const TestGame test("video_system_zn1", "aerofgts", "coh1002v");
  const auto handler = Arcade::CreateRegisteredMachineHandler("video_system_zn1");
  Error error;
  EXPECT_FALSE(handler->Prepare(test.Context(), &error));
  EXPECT_EQ(BoardDoubles::Calls(), std::vector<std::string>{"sony_zn.load_bios"});

  // Calls() gives access to the list itself, so clearing it here lets the second half compare
  // against its own calls alone.
  BoardDoubles::Calls().clear();
  const TestGame gq("konami_gq", "gq", "konamigq");
  BoardDoubles::Fail("konami.load_gq_bios");
  EXPECT_FALSE(Arcade::CreateRegisteredMachineHandler("konami_gq")->Prepare(gq.Context(), &error));
  EXPECT_EQ(BoardDoubles::Calls(), std::vector<std::string>{"konami.load_gq_bios"});
}

// The answer depends on the game entry alone: no doubles are set up, and the handler is asked
// without a Prepare.
TEST(MachineHandlers, SaveStateSupportFollowsTheGame)
{
  struct Case
  {
    std::string_view handler;
    std::string_view profile;
    std::vector<std::pair<std::string, std::string>> properties;
    bool supported;
  };
  // A machineConfig property takes the place of the hardware profile on Namco System 12:
  // "kartduel" alone is refused, but with machineConfig "coh700" it is supported. The answer for
  // an unlisted profile differs by family: System 10 supports "ns10_unknown" and an empty profile,
  // while Konami GV refuses "konamigv_other".
  const Case cases[] = {
    {"namco_system10", "ns10_keroro", {}, false},
    {"namco_system10", "ns10_taiko2", {}, true},
    {"namco_system10", "", {}, true},
    {"namco_system10", "ns10_unknown", {}, true},
    {"namco_system12", "coh700", {{"machineConfig", "kartduel"}}, false},
    {"namco_system12", "kartduel", {}, false},
    {"namco_system12", "kartduel", {{"machineConfig", "coh700"}}, true},
    {"eighting_raizing_zn1", "bam2cdrom", {}, true},
    {"eighting_raizing_zn1", "coh1002m", {}, false},
    {"taito_gnet", "coh3002t_comm", {}, false},
    {"taito_gnet", "coh3002t", {}, true},
    {"tecmo_tps", "coh1002ml", {}, false},
    {"konami_gv", "konamigv_simpbowl", {}, true},
    {"konami_gv", "konamigv_other", {}, false},
    {"konami_gq", "anything", {}, true},
  };
  for (const Case& c : cases)
  {
    // Not const here, because the constructor takes no properties and they are filled in on the
    // next line.
    TestGame test(c.handler, "set", c.profile);
    test.game.properties = c.properties;
    EXPECT_EQ(Arcade::CreateRegisteredMachineHandler(c.handler)->SupportsSaveStates(test.game), c.supported)
      << c.handler << " " << c.profile;
  }
}

// The first four fields describe the game; the rest are what the handler must report after Prepare
// and what the global machine state must be after ConfigureHardware.
struct MachineParameters
{
  std::string_view handler;
  std::string_view set;
  std::string_view profile;
  std::vector<std::pair<std::string, std::string>> properties;
  // An empty optional is itself an expected answer, used by the Konami GV row; it does not skip
  // the check.
  std::optional<u32> ram_size;
  GPUHardwareType gpu_type;
  u32 vram_height;
  // Text to look for in the log; an empty view skips the check for that row.
  std::string_view layout_line;
  System::ClockRatio clock_ratio;
};

// GetRAMSize and ConfigureHardware take no game, so the handler has to answer from what Prepare
// kept. Several rows use one handler with games that must differ: "sfex" gets 1024 lines of VRAM
// and "ts2" gets 512, "tekken" is type 1 and "souledge" type 2.
TEST(MachineHandlers, MachineParametersSetTheGPULayoutAndClock)
{
  constexpr u32 MiB = 1024 * 1024;
  // The byte counts in the layout lines are width times height times 2 bytes a pixel: 1024 x 1024
  // x 2 = 2097152, and 1024 x 512 x 2 = 1048576.
  const MachineParameters cases[] = {
    {"capcom_zn1", "sfex", "coh1002c", {}, 4 * MiB, GPUHardwareType::Type2, 1024,
     "GPU hardware layout: CXD8561Q/type-2 physical VRAM=1024x1024 (2097152 bytes), addressable=1024x1024", {1, 1}},
    {"capcom_zn1", "ts2", "coh1000c", {}, 4 * MiB, GPUHardwareType::Type2, 512,
     "GPU hardware layout: CXD8561Q/type-2 physical VRAM=1024x512 (1048576 bytes), addressable=1024x512", {1, 1}},
    {"taito_fx1", "gdarius", "coh1002tb", {}, 4 * MiB, GPUHardwareType::Type2, 1024, "", {1, 1}},
    {"taito_fx1", "raystorm", "coh1000tb", {}, 4 * MiB, GPUHardwareType::Type2, 512, "", {1, 1}},
    {"time_warner_zn1", "primrag2", "coh1000w", {}, 8 * MiB, GPUHardwareType::Type2, 1024, "", {1, 1}},
    {"namco_system10", "taiko2", "ns10_taiko2", {}, 4 * MiB, GPUHardwareType::Type2, 1024,
     "GPU hardware layout: CXD8561CQ/type-2 physical VRAM=1024x1024 (2097152 bytes), addressable=1024x1024",
     {881, 588}},
    {"namco_system11", "tekken", "tekken", {}, 4 * MiB, GPUHardwareType::Type1, 1024,
     "GPU hardware layout: CXD8538Q/type-1 physical VRAM=1024x1024 (2097152 bytes), addressable=1024x1024", {1, 1}},
    {"namco_system11", "souledge", "souledge", {}, 4 * MiB, GPUHardwareType::Type2, 1024, "", {1, 1}},
    {"namco_system12", "tekken3", "coh700", {{"machineConfig", "coh716"}}, 16 * MiB, GPUHardwareType::Type2, 1024, "",
     {1, 1}},
    {"namco_system12", "tekken3", "coh700", {}, 4 * MiB, GPUHardwareType::Type2, 1024, "", {1, 1}},
    {"konami_gv", "simpbowl", "konamigv_simpbowl", {}, std::nullopt, GPUHardwareType::Standard, 512,
     "GPU hardware layout: standard PS1/GV physical VRAM=1024x512 (1048576 bytes), addressable=1024x512", {1, 1}},
    {"konami_gq", "gq", "konamigq", {}, 4 * MiB, GPUHardwareType::Type1, 1024, "", {1, 1}},
  };
  for (const MachineParameters& c : cases)
  {
    SCOPED_TRACE(std::string(c.handler) + " " + std::string(c.set));
    // Declared inside the loop, so recorded calls and forced failures do not pass from one row to
    // the next.
    BoardDoubles doubles;
    TestGame test(c.handler, c.set, c.profile);
    test.game.properties = c.properties;
    const auto handler = Arcade::CreateRegisteredMachineHandler(c.handler);
    ASSERT_TRUE(handler->Prepare(test.Context(), nullptr));
    EXPECT_EQ(handler->GetVideoTiming(), Arcade::VideoTiming::NTSC);
    EXPECT_EQ(handler->GetRAMSize(), c.ram_size);

    // The ratio is global. Without this reset, the System 11 row that follows "taiko2" could start
    // from 881/588 and be judged by what the row before it left behind.
    System::SetMachineClockRatio(1, 1);
    // Recording starts after Prepare, so the layout line has to come from ConfigureHardware.
    TestSupport::LogRecorder log;
    handler->ConfigureHardware();
    EXPECT_EQ(g_gpu_layout.type, c.gpu_type);
    EXPECT_EQ(g_gpu_layout.vram_height, c.vram_height);
    if (!c.layout_line.empty())
    {
      EXPECT_TRUE(log.Contains(c.layout_line));
    }
    EXPECT_EQ(System::GetMachineClockRatio().numerator, c.clock_ratio.numerator);
    EXPECT_EQ(System::GetMachineClockRatio().denominator, c.clock_ratio.denominator);
  }
  // The last row leaves the global GPU layout at type 1 with 1024 lines. These two calls put back
  // a 1/1 clock and the standard 512-line layout for tests that run later.
  System::SetMachineClockRatio(1, 1);
  Arcade::SetGPUHardwareLayout("standard PS1/GV", GPUHardwareType::Standard, 512);
}

TEST(MachineHandlers, BootHandsTheContentToTheBoardWithoutCopies)
{
  BoardDoubles doubles;
  const TestGame test("capcom_zn1", "sfex", "coh1002c");
  const auto handler = Arcade::CreateRegisteredMachineHandler("capcom_zn1");
  ASSERT_TRUE(handler->Prepare(test.Context(), nullptr));
  // Prepare's loads are recorded as well. Dropping them lets the check below demand that Boot
  // makes exactly one board call.
  BoardDoubles::Calls().clear();

  // Has to be in place before Boot, or the dispatch line would be filtered out by its level.
  const VerboseLog verbose;
  TestSupport::LogRecorder log;
  Error error;
  ASSERT_TRUE(handler->Boot(test.Context(), &error)) << error.GetDescription();
  EXPECT_EQ(BoardDoubles::Calls(), std::vector<std::string>{"sony_zn.initialize_capcom"});
  EXPECT_EQ(BoardDoubles::LastBIOSSize(), BIOS::BIOS_SIZE);
  EXPECT_EQ(BoardDoubles::LastPersistenceFolder(), "/data/nvram/sfex");
  EXPECT_TRUE(log.Contains("SonyZN.Loader dispatch_ready canonical_set='sfex' profile='coh1002c'"));
  // Boot gives away the content but not the BIOS: the handler still hands out the image
  // afterwards.
  ASSERT_NE(handler->GetBIOSImage(), nullptr);

  // The record was moved out: a second boot has no content.
  EXPECT_FALSE(handler->Boot(test.Context(), &error));
  EXPECT_EQ(error.GetDescription(), "Invalid Capcom ZN-1 boot content.");
}

TEST(MachineHandlers, FamilyLogLinesNameTheFamily)
{
  BoardDoubles doubles;
  const TestGame test("tecmo_tps", "brvblade", "coh1002e");
  const auto handler = Arcade::CreateRegisteredMachineHandler("tecmo_tps");
  ASSERT_TRUE(handler->Prepare(test.Context(), nullptr));
  const VerboseLog verbose;
  TestSupport::LogRecorder log;
  ASSERT_TRUE(handler->Boot(test.Context(), nullptr));
  // Prepare's calls are still in the list, so only the last entry is compared. "brvblade" is
  // served by the Tecmo TPS handler yet starts through the Eighting/Raizing initialiser, so the
  // family field in the log line is what names the handler's side.
  EXPECT_EQ(BoardDoubles::Calls().back(), "sony_zn.initialize_eighting_raizing");
  EXPECT_TRUE(log.Contains(
    "SonyZN.Loader dispatch_ready canonical_set='brvblade' profile='coh1002e' family='tecmo_tps/brave_blade_hybrid'"));
}

TEST(MachineHandlers, PreparingAgainReplacesOrClearsTheContent)
{
  BoardDoubles doubles;
  const TestGame test("atlus_zn1", "hvnsgate", "coh1001l");
  const auto handler = Arcade::CreateRegisteredMachineHandler("atlus_zn1");
  ASSERT_TRUE(handler->Prepare(test.Context(), nullptr));
  // A second Prepare with no Boot in between must succeed and replace what the first one loaded.
  ASSERT_TRUE(handler->Prepare(test.Context(), nullptr));
  EXPECT_NE(handler->GetBIOSImage(), nullptr);

  // A second content load that fails leaves no content behind.
  BoardDoubles::Fail("sony_zn.load_atlus_content");
  Error error;
  // The handler still holds content from the Prepare that succeeded. This failure has to drop it,
  // or the Boot below would start the game with a stale record.
  EXPECT_FALSE(handler->Prepare(test.Context(), &error));
  EXPECT_FALSE(handler->Boot(test.Context(), &error));
  EXPECT_EQ(error.GetDescription(), "Invalid Atlus ZN-1 boot content.");

  // A BIOS load that fails leaves no BIOS behind.
  BoardDoubles::Succeed("sony_zn.load_atlus_content");
  // Content loading is allowed again first, so the failure that follows can come only from the
  // BIOS.
  BoardDoubles::Fail("sony_zn.load_bios");
  EXPECT_FALSE(handler->Prepare(test.Context(), &error));
  EXPECT_EQ(handler->GetBIOSImage(), nullptr);
  EXPECT_FALSE(handler->Boot(test.Context(), &error));
  EXPECT_EQ(error.GetDescription(), "Invalid Atlus ZN-1 boot content.");
}

// Boot without Prepare must fail with the text of its own family instead of reaching a board with
// nothing loaded. The set and profile names are arbitrary, as these handlers never get to judge
// them.
TEST(MachineHandlers, BootWithoutPreparedContentGivesTheFamilyText)
{
  struct Case
  {
    std::string_view handler;
    std::string_view message;
  };
  const Case cases[] = {
    {"capcom_zn2", "Invalid Capcom ZN-2 boot content."},
    {"taito_gnet", "Invalid Taito G-Net boot content."},
    {"eighting_raizing_zn1", "Invalid Eighting/Raizing ZN-1 boot content."},
    {"taito_fx1", "Invalid Taito FX-1 boot content."},
    {"namco_system10", "Invalid Namco System 10 boot content."},
    {"namco_system11", "Invalid Namco System 11 boot content."},
    {"namco_system12", "Invalid Namco System 12 boot content."},
    {"konami_gv", "Invalid Konami GV boot content."},
    {"konami_gq", "Invalid Konami GQ boot content."},
  };
  BoardDoubles doubles;
  for (const Case& c : cases)
  {
    const TestGame test(c.handler, "set", "profile");
    Error error;
    EXPECT_FALSE(Arcade::CreateRegisteredMachineHandler(c.handler)->Boot(test.Context(), &error));
    EXPECT_EQ(error.GetDescription(), c.message);
  }

  // A Taito FX-1 handler with a BIOS but no family.
  const TestGame fx1("taito_fx1", "unknown", "coh1000ta");
  const auto handler = Arcade::CreateRegisteredMachineHandler("taito_fx1");
  Error error;
  // The profile is one the handler accepts for "psyforce", but the set belongs to no family, so
  // Prepare fails. Boot must then refuse with the same text as a handler that was never prepared.
  EXPECT_FALSE(handler->Prepare(fx1.Context(), &error));
  EXPECT_FALSE(handler->Boot(fx1.Context(), &error));
  EXPECT_EQ(error.GetDescription(), "Invalid Taito FX-1 boot content.");

  // A Capcom ZN-2 set boots once its record says it is a ZN-2 board.
  const TestGame zn2("capcom_zn2", "set", "coh3002c");
  const auto zn2_handler = Arcade::CreateRegisteredMachineHandler("capcom_zn2");
  // The set is simply called "set": this handler judges the game by its COH-3002C profile and not
  // by its name.
  ASSERT_TRUE(zn2_handler->Prepare(zn2.Context(), nullptr));
  EXPECT_TRUE(zn2_handler->Boot(zn2.Context(), nullptr));
}

TEST(MachineHandlers, BoardHooksAnswerForTheRunningBoard)
{
  BoardDoubles doubles;
  // Neither handler here is prepared; the answers follow the current state of the board doubles.
  // SupportsSaveStates goes by the game, whereas CanSaveState can change while the game runs.
  const auto gnet = Arcade::CreateRegisteredMachineHandler("taito_gnet");
  Error error;
  EXPECT_TRUE(gnet->CanSaveState(&error));
  BoardDoubles::SetGNetWaveFlashProgramming(true);
  EXPECT_FALSE(gnet->CanSaveState(&error));
  EXPECT_EQ(error.GetDescription(), "The G-Net sound program is being installed. Save again after installation finishes.");

  const auto system10 = Arcade::CreateRegisteredMachineHandler("namco_system10");
  EXPECT_EQ(system10->GetExtraStateSize(), 0u);
  BoardDoubles::SetSystem10StateSize({true, 0x100000, true, false, 0x8000, true});
  // The total is 1 MiB + 1 MiB + 8 MiB + 64 KiB = 10551296 bytes. With no state set on the board
  // the size above is 0.
  EXPECT_EQ(system10->GetExtraStateSize(), 0x100000u + 0x100000u + 8u * 1024 * 1024 + 64 * 1024);
}

} // namespace
