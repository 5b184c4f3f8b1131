// The makers' ZN board set-ups: content checks, the daughterboards each stops and starts, the
// take-down after a failed step, the board events and the summary line.
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_setup.h"

#include "core/arcade_boards.h"
#include "core/bios.h"
#include "core/board_hooks.h"
#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/file_system.h"

#include "support/cpu_harness.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "core/arcade/drive_test_util.h"
#include "sony_zn_daughterboard_doubles.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using ArcadeTest::RecordingDaughterboards;

// Boots each maker's set-up function with synthetic content and checks what it leaves behind:
// recorded daughterboard calls, board state, persistence files, timing events and log output.
// Builder functions return content that the set-ups accept, and a test damages one field to
// provoke a refusal. BootWith wraps a set-up and its content into one callable type, which lets
// tables of cases mix makers, and the fixture's Run supplies the BIOS, folder and error. Tests
// that create a RecordingDaughterboards compare ordered call lists; the others start the real
// boards. The board is global state, so it has to be shut down between boots.
constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;

// The constant fill is enough where only the size is checked. It also reaches the Atlus reset
// vectors, which the test of sound boards that cannot start relies on.
std::vector<u8> Image(size_t size, u8 fill = 0x5A)
{
  return std::vector<u8>(size, fill);
}

// Content of each maker as its loader hands it over, with the sizes the set-up accepts.
SonyZN::CapcomContent Capcom()
{
  // A ZN-1 set is accepted with 36 MiB of banked ROM, while 48 MiB needs isZN2. The designated
  // initializers must stay in the order in which the struct declares its members.
  return {.isZN2 = false,
          .setName = "capset",
          .vram2MiB = false,
          .qsoundEnabled = true,
          .countryRom = Image(512 * KiB),
          .bankedRom = Image(36 * MiB),
          .audioCpuRom = Image(256 * KiB),
          .qsoundRom = Image(4 * MiB)};
}
SonyZN::VideoSystemContent VideoSystem()
{
  // 2,621,440 bytes is 2.5 MiB, so the last byte sits at 0x27FFFF. The ramp i * 3 + 1 gives
  // neighbouring bytes different values, which lets the board read test notice a wrong address or
  // byte order.
  std::vector<u8> fixed(2621440);
  for (size_t i = 0; i < fixed.size(); i++)
    fixed[i] = static_cast<u8>(i * 3 + 1);
  return {.setName = "vsset", .fixedRom = std::move(fixed), .bankedRom = Image(24 * MiB)};
}
SonyZN::AtlusContent Atlus()
{
  return {.setName = "atset", .bankedRom = Image(32 * MiB), .audioCpuRom = Image(256 * KiB), .sampleRom = Image(8 * MiB)};
}
// Program sizes of 512 KiB and 1 MiB are accepted by the tests below; one byte under the first or
// one byte over the second is refused.
SonyZN::EightingRaizingContent EightingRaizing(size_t program_size = 512 * KiB)
{
  return {.setName = "erset",
          .bankedRom = Image(24 * MiB),
          .audioCpuRom = Image(program_size),
          .ymf271Rom = Image(4 * MiB),
          .at28c16Seed = {},
          .hasPS9805Flash = false,
          .isPS9805 = false};
}
// The two profiles exclude each other's parts: jdredd has a disk and no RAX ROM, nbajamex has a
// RAX ROM and no disk. Giving jdredd RAX bytes, or taking them from nbajamex, makes the content
// invalid.
SonyZN::AcclaimContent Acclaim(bool judge_dredd)
{
  return {.setName = judge_dredd ? "jdredd" : "nbajamex",
          .isJudgeDredd = judge_dredd,
          .bankedRom = Image(judge_dredd ? 2 * MiB : 32 * MiB),
          .raxRom = judge_dredd ? std::vector<u8>() : Image(8 * MiB),
          .hardDiskPath = judge_dredd ? "/disks/jdredd.chd" : ""};
}
// The default path is just a string for the recorded calls; the test that opens a drive passes the
// path of a disk it has written. The auxiliary image is filled with 0x11 so that its bytes can be
// recognised when read back from the AT28C16.
SonyZN::HardDiskContent TimeWarner(std::string disk = "/disks/primrag2.chd")
{
  return {.setName = "primrag2",
          .programRom = Image(2 * MiB),
          .auxiliaryImage = Image(2048, 0x11),
          .hardDiskPath = std::move(disk)};
}
// Taito FX-1A takes the same content type as Atlus, with other sizes. Sample ROMs of 2 and 4 MiB
// boot, 3 MiB is refused.
SonyZN::AtlusContent TaitoFX1A(size_t samples = 2 * MiB)
{
  return {.setName = "fx1aset", .bankedRom = Image(16 * MiB), .audioCpuRom = Image(128 * KiB), .sampleRom = Image(samples)};
}
// Sample ROMs of 4 and 6 MiB boot and 5 MiB is refused. The vram2 flag selects the board name and
// VRAM size in the summary.
SonyZN::TaitoFX1BContent TaitoFX1B(size_t samples = 4 * MiB, bool vram2 = false)
{
  return {.setName = "fx1bset",
          .vram2MiB = vram2,
          .bankedRom = Image(16 * MiB),
          .mn10200Rom = Image(512 * KiB),
          .zsg2Rom = Image(samples)};
}
// Each option brings its own ROMs, and without the option they stay empty. CBAJ sound without its
// sample ROM is refused.
SonyZN::TecmoTPSContent TecmoTPS(bool cbaj, bool gr2)
{
  return {.setName = "tpsset",
          .hasCBAJSound = cbaj,
          .hasGR2Link = gr2,
          .bankedRom = Image(72 * MiB),
          .at28c16Seed = {},
          .audioCpuRom = cbaj ? Image(256 * KiB) : std::vector<u8>(),
          .ymz280bRom = cbaj ? Image(8 * MiB) : std::vector<u8>(),
          .linkCpuRom = gr2 ? Image(256 * KiB) : std::vector<u8>()};
}

// Stops of each maker before it builds its board.
const std::vector<std::string> VIDEO_SYSTEM_STOPS = {"stop QSound", "stop TaitoFX1ASound", "stop TaitoFX1BZoom",
                                                     "stop AcclaimATA", "stop AcclaimRAX"};
// These lists are compared element by element, so the order of the stops matters as much as their
// presence.
const std::vector<std::string> ATLUS_STOPS = {
  "stop AtlusSound",    "stop EightingRaizingSound", "stop QSound",     "stop TaitoFX1ASound", "stop TaitoFX1BZoom",
  "stop TecmoCBAJSound", "stop TecmoGR2Link",        "stop AcclaimATA", "stop AcclaimRAX"};
const std::vector<std::string> EIGHTING_RAIZING_STOPS = {
  "stop AtlusSound",    "stop EightingRaizingSound", "stop QSound",    "stop TaitoFX1ASound", "stop TaitoFX1BZoom",
  "stop TecmoCBAJSound", "stop AcclaimATA",          "stop AcclaimRAX"};
// AcclaimATA is missing here on purpose of the comparison: nbajamex stops it later, just before
// starting RAX, while jdredd goes straight to starting it.
const std::vector<std::string> ACCLAIM_STOPS = {"stop TaitoFX1ASound", "stop TaitoFX1BZoom", "stop QSound",
                                                "stop AcclaimRAX", "stop TimeWarnerATA"};
// Time Warner's own drive is stopped too, so a drive left from an earlier boot is closed before
// the new one is opened.
const std::vector<std::string> TIME_WARNER_STOPS = {"stop TaitoFX1ASound", "stop TaitoFX1BZoom", "stop QSound",
                                                    "stop AcclaimRAX",     "stop AcclaimATA",    "stop TimeWarnerATA"};
const std::vector<std::string> TAITO_FX1B_STOPS = {"stop TaitoFX1ASound", "stop QSound", "stop TaitoFX1BZoom"};
const std::vector<std::string> TECMO_TPS_STOPS = {"stop QSound",         "stop TaitoFX1ASound", "stop TaitoFX1BZoom",
                                                  "stop TecmoCBAJSound", "stop TecmoGR2Link",   "stop AcclaimATA",
                                                  "stop AcclaimRAX"};

// The list is taken by value, so appending the starts leaves the shared stop lists unchanged.
std::vector<std::string> Then(std::vector<std::string> calls, std::initializer_list<std::string> more)
{
  calls.insert(calls.end(), more);
  return calls;
}

// One set-up called with its content; the boot's folder and error come from the fixture.
using Boot = std::function<bool(const BIOS::Image&, std::string_view, Error*)>;
// Content is deduced from both the set-up's parameter and the argument, so pairing a set-up with
// another maker's content type does not compile.
template<typename Content>
Boot BootWith(bool (*set_up)(const BIOS::Image&, Content, std::string_view, Error*), Content content)
{
  // The lambda is not mutable, so its captured content is const and each call passes a fresh copy
  // to the set-up. A Boot can therefore be run more than once.
  return [set_up, content = std::move(content)](const BIOS::Image& bios, std::string_view folder, Error* error) {
    return set_up(bios, content, folder, error);
  };
}

// Holds what a boot needs from outside: a BIOS image, a persistence folder and an error. Tests
// change m_bios or add files to m_folder before calling Run.
class SonyZNSetUpTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // CPU state and timing events are global, so they are reset here to keep one test's leftovers
    // out of the next.
    CPU::g_state = {};
    TimingEvents::Reset();
    m_bios.data.resize(Bus::BIOS_SIZE);
    // Mixing in the second byte of the index makes neighbouring 256-byte pages differ, so a BIOS
    // copied from the wrong page is noticed.
    for (size_t i = 0; i < m_bios.data.size(); i++)
      m_bios.data[i] = static_cast<u8>(i ^ (i >> 8));
    // Only the path is formed. The folder does not exist yet, which lets FolderExists show whether
    // a set-up got as far as creating it.
    m_folder = m_dir.File("nvram/set");
  }
  // Runs after each test, including those where the boot was refused or Shutdown was already
  // called, so Shutdown has to cope with there being no board.
  void TearDown() override { SonyZN::Shutdown(); }

  bool Run(const Boot& boot) { return boot(m_bios, m_folder, &m_error); }
  bool FolderExists() const { return FileSystem::DirectoryExists(m_folder.c_str()); }

  TestSupport::TempDir m_dir;
  std::string m_folder;
  BIOS::Image m_bios;
  Error m_error;
};

TEST_F(SonyZNSetUpTest, ContentOfTheWrongSizeIsRefusedBeforeAnythingIsTouched)
{
  struct Case
  {
    const char* name;
    Boot boot;
    const char* message;
  };
  // Each of these starts from valid content and changes one field, so the refusal can be traced to
  // that field.
  auto capcom_zn1_48 = Capcom();
  capcom_zn1_48.bankedRom = Image(48 * MiB);
  auto jdredd_with_rax = Acclaim(true);
  jdredd_with_rax.raxRom = Image(8 * MiB);
  auto nbajamex_without_rax = Acclaim(false);
  nbajamex_without_rax.raxRom.clear();
  auto tecmo_cbaj_without_samples = TecmoTPS(true, false);
  tecmo_cbaj_without_samples.ymz280bRom.clear();

  const Case cases[] = {
    {"Capcom ZN-1 with 48 MiB", BootWith(SonyZN::InitializeCapcom, capcom_zn1_48), "Invalid Capcom ZN content."},
    {"E/R 68000 of 524,287", BootWith(SonyZN::InitializeEightingRaizing, EightingRaizing(512 * KiB - 1)),
     "Invalid Eighting/Raizing ZN-1 content."},
    {"E/R 68000 of 1,048,577", BootWith(SonyZN::InitializeEightingRaizing, EightingRaizing(MiB + 1)),
     "Invalid Eighting/Raizing ZN-1 content."},
    {"FX-1A samples of 3 MiB", BootWith(SonyZN::InitializeTaitoFX1A, TaitoFX1A(3 * MiB)),
     "Invalid Taito FX-1A content."},
    {"FX-1B samples of 5 MiB", BootWith(SonyZN::InitializeTaitoFX1B, TaitoFX1B(5 * MiB)),
     "Invalid Taito FX-1B content."},
    {"Time Warner without disk", BootWith(SonyZN::InitializeTimeWarner, TimeWarner("")),
     "Invalid Time Warner ZN-1 content."},
    {"jdredd with RAX bytes", BootWith(SonyZN::InitializeAcclaim, jdredd_with_rax), "Invalid Acclaim ZN-1 content."},
    {"nbajamex without RAX", BootWith(SonyZN::InitializeAcclaim, nbajamex_without_rax),
     "Invalid Acclaim ZN-1 content."},
    {"Tecmo CBAJ without samples", BootWith(SonyZN::InitializeTecmoTPS, tecmo_cbaj_without_samples),
     "Invalid Tecmo TPS content."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    RecordingDaughterboards boards;
    EXPECT_FALSE(Run(c.boot));
    EXPECT_EQ(m_error.GetDescription(), c.message);
    // Not even a stop may be recorded: the content check comes before the set-up stops boards of
    // an earlier game.
    EXPECT_TRUE(boards.calls.empty());
    EXPECT_FALSE(FolderExists());
    EXPECT_EQ(SonyZN::GetBoardState(), nullptr);
  }

  // A BIOS that is not 512 KiB fails the same check.
  RecordingDaughterboards boards;
  // The Video System content is valid, so the 524,287-byte BIOS is the sole reason for the
  // refusal. This comes last because m_bios stays short afterwards.
  m_bios.data.pop_back();
  EXPECT_FALSE(Run(BootWith(SonyZN::InitializeVideoSystem, VideoSystem())));
  EXPECT_EQ(m_error.GetDescription(), "Invalid Video System ZN-1 content.");
  EXPECT_TRUE(boards.calls.empty());
  EXPECT_FALSE(FolderExists());
}

TEST_F(SonyZNSetUpTest, EachMakerStopsAndStartsItsBoardsAndReportsItsFacts)
{
  struct Case
  {
    const char* name;
    Boot boot;
    u8 kind;
    std::vector<std::string> calls;
    std::vector<std::string> facts; // parts of the summary line
    bool qsound = false;
  };
  // The QSound ROM images stay in the content; clearing the flag alone turns the expected start
  // into a stop. The 2 MiB VRAM flag changes the board name from COH-1000C to COH-1002C.
  auto capcom_unpopulated = Capcom();
  capcom_unpopulated.qsoundEnabled = false;
  capcom_unpopulated.vram2MiB = true;
  auto capcom_zn2 = Capcom();
  capcom_zn2.isZN2 = true;
  capcom_zn2.bankedRom = Image(48 * MiB);
  auto ps9805 = EightingRaizing(MiB);
  ps9805.isPS9805 = true;
  ps9805.hasPS9805Flash = true;
  const std::string jdredd_disk = Acclaim(true).hardDiskPath;
  const std::string primrag2_disk = TimeWarner().hardDiskPath;

  // Numbers in the start calls are ROM sizes in bytes, such as 262144 for 256 KiB of sound program
  // and 4194304 for 4 MiB of samples. Several board names end with a space on purpose of the
  // search: "COH-1002M " must not be found inside "COH-1002ML ". FX-1A differs from the other
  // makers in starting its sound board before it stops QSound.
  const Case cases[] = {
    {"Capcom ZN-1", BootWith(SonyZN::InitializeCapcom, Capcom()), SonyZN::KIND_CAPCOM_ZN1,
     {"start QSound(262144,4194304)"},
     {"set='capset' board=COH-1000C ", "ram=4MiB vram=1MiB", "qsound='Z80 8MHz + DL-1425 HLE'"}, true},
    {"Capcom unpopulated", BootWith(SonyZN::InitializeCapcom, capcom_unpopulated), SonyZN::KIND_CAPCOM_ZN1,
     {"stop QSound"},
     {"board=COH-1002C ", "vram=2MiB", "qsound='disabled (ROM sockets unpopulated)'"}},
    {"Capcom ZN-2", BootWith(SonyZN::InitializeCapcom, capcom_zn2), SonyZN::KIND_CAPCOM_ZN2,
     {"start QSound(262144,4194304)"},
     {"board=COH-3002C "}, true},
    {"Video System", BootWith(SonyZN::InitializeVideoSystem, VideoSystem()), SonyZN::KIND_VIDEO_SYSTEM,
     VIDEO_SYSTEM_STOPS,
     {"set='vsset' board=COH-1002V ", "ram=4MiB vram=2MiB", "S551:4_save="}},
    {"Atlus", BootWith(SonyZN::InitializeAtlus, Atlus()), SonyZN::KIND_ATLUS,
     Then(ATLUS_STOPS, {"start AtlusSound(262144,8388608)"}),
     {"board=COH-1001L ", "MC68000 10MHz + YMZ280B 16.9344MHz"}},
    {"Eighting/Raizing", BootWith(SonyZN::InitializeEightingRaizing, EightingRaizing()), SonyZN::KIND_EIGHTING_RAIZING,
     Then(EIGHTING_RAIZING_STOPS, {"start EightingRaizingSound(524288,4194304)"}),
     {"board=COH-1002E / Eighting-Raizing ", "MC68000 12MHz + YMF271"}},
    {"PS9805", BootWith(SonyZN::InitializeEightingRaizing, ps9805), SonyZN::KIND_EIGHTING_RAIZING,
     Then(EIGHTING_RAIZING_STOPS, {"start EightingRaizingSound(1048576,4194304)"}),
     {"board=COH-1002M/MG01 + Eighting-Raizing PS9805 "}},
    {"nbajamex", BootWith(SonyZN::InitializeAcclaim, Acclaim(false)), SonyZN::KIND_ACCLAIM,
     Then(ACCLAIM_STOPS, {"stop AcclaimATA", "start AcclaimRAX(8388608)"}),
     {"board=COH-1000A ", "profile='nbajamex' sram='71256 32KiB persistent' rax_rom=8388608 bytes"}},
    {"jdredd", BootWith(SonyZN::InitializeAcclaim, Acclaim(true)), SonyZN::KIND_ACCLAIM,
     Then(ACCLAIM_STOPS, {"start AcclaimATA(" + jdredd_disk + ")"}),
     {"profile='jdredd' sram='n/a' rax_rom=0 bytes"}},
    {"Time Warner", BootWith(SonyZN::InitializeTimeWarner, TimeWarner()), SonyZN::KIND_TIME_WARNER,
     Then(TIME_WARNER_STOPS, {"start TimeWarnerATA(" + primrag2_disk + ")"}),
     {"board=COH-1000W + Atari PSXTRA ", "ram=8MiB vram=2MiB", "irq=IRQ10"}},
    {"FX-1A 2 MiB", BootWith(SonyZN::InitializeTaitoFX1A, TaitoFX1A(2 * MiB)), SonyZN::KIND_TAITO_FX1A,
     {"start TaitoFX1ASound(131072,2097152)", "stop QSound"},
     {"board=COH-1000TA ", "ram=4MiB vram=1MiB", "Z80 4MHz + YM2610B 8MHz"}},
    {"FX-1A 4 MiB", BootWith(SonyZN::InitializeTaitoFX1A, TaitoFX1A(4 * MiB)), SonyZN::KIND_TAITO_FX1A,
     {"start TaitoFX1ASound(131072,4194304)", "stop QSound"},
     {"board=COH-1000TA "}},
    {"FX-1B 4 MiB", BootWith(SonyZN::InitializeTaitoFX1B, TaitoFX1B(4 * MiB)), SonyZN::KIND_TAITO_FX1B,
     Then(TAITO_FX1B_STOPS, {"start TaitoFX1BZoom(524288,4194304,256)"}),
     {"board=COH-1000TB ", "vram=1MiB", "FM1208S 512 bytes persistent"}},
    {"FX-1B 6 MiB", BootWith(SonyZN::InitializeTaitoFX1B, TaitoFX1B(6 * MiB, true)), SonyZN::KIND_TAITO_FX1B,
     Then(TAITO_FX1B_STOPS, {"start TaitoFX1BZoom(524288,6291456,256)"}),
     {"board=COH-1002TB ", "vram=2MiB"}},
    {"Tecmo bare", BootWith(SonyZN::InitializeTecmoTPS, TecmoTPS(false, false)), SonyZN::KIND_TECMO_TPS,
     TECMO_TPS_STOPS,
     {"board=COH-1002M ", "cbaj_sound='not fitted' gr2_link='not fitted'"}},
    {"Tecmo CBAJ and GR2", BootWith(SonyZN::InitializeTecmoTPS, TecmoTPS(true, true)), SonyZN::KIND_TECMO_TPS,
     Then(TECMO_TPS_STOPS, {"start TecmoCBAJSound(262144,8388608)", "start TecmoGR2Link(262144)"}),
     {"board=COH-1002ML ", "cbaj_sound='Z80 4MHz + dual FIFO + YMZ280B 16.9344MHz'",
      "gr2_link='Z80 4MHz + host FIFO + uPD72103A'"}},
  };

  // The level is global. It is raised so that the summary line reaches the recorder, and put back
  // after the loop.
  const LOGLEVEL level = Log::GetLogLevel();
  Log::SetLogLevel(LOGLEVEL::Verbose);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    RecordingDaughterboards boards;
    TestSupport::LogRecorder log;
    ASSERT_TRUE(Run(c.boot)) << m_error.GetDescription();
    // Compared while the board is still up, so calls made during Shutdown cannot enter the list.
    EXPECT_EQ(boards.calls, c.calls);

    const SonyZN::BoardState* board = SonyZN::GetBoardState();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->boardType, c.kind);
    // The latch value and the deselected MCU are the same for each maker right after boot.
    EXPECT_EQ(board->selectLatch, 0x0C);
    EXPECT_FALSE(board->mcuSelected);
    EXPECT_EQ(board->qsoundEnabled, c.qsound);
    EXPECT_TRUE(FileSystem::FileExists((m_folder + "/at28c16").c_str()));

    // Stays empty if no summary was logged, and then each search for a fact fails. If several
    // lines match, the last one counts.
    std::string summary;
    for (const std::string& message : log.Messages())
    {
      if (message.starts_with("SonyZN initialized set="))
        summary = message;
    }
    for (const std::string& fact : c.facts)
      EXPECT_NE(summary.find(fact), std::string::npos) << fact << " in " << summary;

    // The cases share one folder path. Shutting down and then deleting it gives the next maker a
    // start without an AT28C16 file from the previous one.
    SonyZN::Shutdown();
    ASSERT_TRUE(FileSystem::RecursiveDeleteDirectory(m_folder.c_str()));
  }
  Log::SetLogLevel(level);
}

TEST_F(SonyZNSetUpTest, AFailedStepStopsWhatTheSetUpStartedNewestFirstAndLeavesNoBoard)
{
  struct Case
  {
    const char* name;
    Boot boot;
    // Names the board whose start must fail. Count stands for none of them and is used where a bad
    // file causes the failure instead.
    SonyZN::Daughterboard refusing;
    std::vector<std::string> calls;
    const char* message;
    // A file of the wrong size in the persistence folder.
    const char* broken_file = nullptr;
    size_t broken_size = 0;
  };
  auto capcom_unpopulated = Capcom();
  capcom_unpopulated.qsoundEnabled = false;
  // A board that refuses to start is not stopped, but those started before it are: when GR2
  // refuses, CBAJ alone is stopped. FX-1A starts its sound before it opens the AT28C16 file, so a
  // bad file there adds a stop. The Acclaim and FX-1B files are opened before any start, so their
  // lists end with the initial stops. For ZOOM, the set-up's own message is expected in place of
  // the board's "refused" text.
  const Case cases[] = {
    {"GR2 after CBAJ", BootWith(SonyZN::InitializeTecmoTPS, TecmoTPS(true, true)), SonyZN::Daughterboard::TecmoGR2Link,
     Then(TECMO_TPS_STOPS,
          {"start TecmoCBAJSound(262144,8388608)", "start TecmoGR2Link(262144)", "stop TecmoCBAJSound"}),
     "TecmoGR2Link refused."},
    {"CBAJ", BootWith(SonyZN::InitializeTecmoTPS, TecmoTPS(true, true)), SonyZN::Daughterboard::TecmoCBAJSound,
     Then(TECMO_TPS_STOPS, {"start TecmoCBAJSound(262144,8388608)"}), "TecmoCBAJSound refused."},
    {"QSound", BootWith(SonyZN::InitializeCapcom, Capcom()), SonyZN::Daughterboard::QSound,
     {"start QSound(262144,4194304)"}, "QSound refused."},
    {"FX-1A early start", BootWith(SonyZN::InitializeTaitoFX1A, TaitoFX1A()), SonyZN::Daughterboard::TaitoFX1ASound,
     {"start TaitoFX1ASound(131072,2097152)"}, "TaitoFX1ASound refused."},
    {"FX-1A with a broken AT28C16 file", BootWith(SonyZN::InitializeTaitoFX1A, TaitoFX1A()),
     SonyZN::Daughterboard::Count, {"start TaitoFX1ASound(131072,2097152)", "stop TaitoFX1ASound"},
     "Sony ZN AT28C16 '{}/at28c16' has size 2079; expected 2048 or 2080 bytes.", "at28c16", 2079},
    {"nbajamex with a broken SRAM file", BootWith(SonyZN::InitializeAcclaim, Acclaim(false)),
     SonyZN::Daughterboard::Count, ACCLAIM_STOPS, "Sony ZN Acclaim 71256 SRAM '{}/71256' has size 5; expected 32768 bytes.",
     "71256", 5},
    {"FX-1B with a broken FRAM file", BootWith(SonyZN::InitializeTaitoFX1B, TaitoFX1B()), SonyZN::Daughterboard::Count,
     TAITO_FX1B_STOPS, "Sony ZN Taito FX-1B FM1208S '{}/fm1208s' has size 513; expected 512 bytes.", "fm1208s", 513},
    {"Time Warner drive", BootWith(SonyZN::InitializeTimeWarner, TimeWarner()), SonyZN::Daughterboard::TimeWarnerATA,
     Then(TIME_WARNER_STOPS, {"start TimeWarnerATA(/disks/primrag2.chd)"}), "TimeWarnerATA refused."},
    {"RAX after install", BootWith(SonyZN::InitializeAcclaim, Acclaim(false)), SonyZN::Daughterboard::AcclaimRAX,
     Then(ACCLAIM_STOPS, {"stop AcclaimATA", "start AcclaimRAX(8388608)"}), "AcclaimRAX refused."},
    {"ZOOM after install", BootWith(SonyZN::InitializeTaitoFX1B, TaitoFX1B()), SonyZN::Daughterboard::TaitoFX1BZoom,
     Then(TAITO_FX1B_STOPS, {"start TaitoFX1BZoom(524288,4194304,256)"}),
     "Failed to initialize Taito FX-1B ZOOM sound board."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    if (c.broken_file)
    {
      // The folder is nested and does not exist yet, so its parents have to be created before the
      // bad file is written. The file's zero bytes do not matter, as its size is what gets
      // refused.
      ASSERT_TRUE(FileSystem::CreateDirectory(m_folder.c_str(), true, nullptr));
      const std::vector<u8> bytes(c.broken_size);
      const std::string path = m_folder + "/" + c.broken_file;
      ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), bytes.data(), bytes.size(), nullptr));
    }
    RecordingDaughterboards boards;
    boards.refusing.insert(c.refusing);
    EXPECT_FALSE(Run(c.boot));
    // The pattern comes from the table, so it must be formatted at run time. Messages without a
    // placeholder ignore the folder argument and pass through unchanged.
    EXPECT_EQ(m_error.GetDescription(), fmt::format(fmt::runtime(c.message), m_folder));
    EXPECT_EQ(boards.calls, c.calls);
    // Beyond the call list, this confirms that no board is left running, and the next two checks
    // that neither the board state nor its installed hook survives.
    EXPECT_TRUE(boards.running.empty());
    EXPECT_EQ(SonyZN::GetBoardState(), nullptr);
    EXPECT_EQ(BoardHooks::g_installed.sony_zn, nullptr);
    // The result is ignored because a boot that failed early may have left no folder to delete.
    FileSystem::RecursiveDeleteDirectory(m_folder.c_str());
  }
}

TEST_F(SonyZNSetUpTest, SoundBoardsThatCannotStartRefuseAndLeaveNoBoard)
{
  struct Case
  {
    const char* name;
    Boot boot;
    const char* message;
  };
  // No recorder is created here, so the real sound board runs. A 68000 takes its initial stack
  // pointer and program counter from the first eight bytes of its program, and with Image's 0x5A
  // fill both become 0x5A5A5A5A, which the board rejects.
  const Case cases[] = {
    {"Atlus", BootWith(SonyZN::InitializeAtlus, Atlus()),
     "Atlus ZN-1 68000 reset vectors are invalid (SP=0x5A5A5A5A, PC=0x5A5A5A5A)."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Run(c.boot));
    EXPECT_EQ(m_error.GetDescription(), c.message);
    EXPECT_EQ(SonyZN::GetBoardState(), nullptr);
  }
}

// Runs without the recorder, so the real RAX board must accept the ROM, become active, and be
// stopped by Shutdown.
TEST_F(SonyZNSetUpTest, AcclaimSetStartsItsRAXBoard)
{
  ASSERT_TRUE(Run(BootWith(SonyZN::InitializeAcclaim, Acclaim(false)))) << m_error.GetDescription();
  EXPECT_TRUE(SonyZN::AcclaimRAX::IsActive());
  SonyZN::Shutdown();
  EXPECT_FALSE(SonyZN::AcclaimRAX::IsActive());
}

TEST_F(SonyZNSetUpTest, VideoSystemBoardIsInstalledWithItsBIOSAndFixedROM)
{
  TestSupport::CPUHarness harness;
  ASSERT_TRUE(Run(BootWith(SonyZN::InitializeVideoSystem, VideoSystem()))) << m_error.GetDescription();

  EXPECT_TRUE(std::equal(m_bios.data.begin(), m_bios.data.end(), Bus::g_bios_base));
  ASSERT_NE(BoardHooks::g_installed.sony_zn, nullptr);
  EXPECT_EQ(BoardHooks::g_installed.sony_zn->board_type, SonyZN::KIND_VIDEO_SYSTEM);
  // The set-up consumed its own copy, so the ROM is built again; the ramp gives the same bytes
  // each time.
  const std::vector<u8> fixed = VideoSystem().fixedRom;
  // The first argument is the access width in bytes. 0x27FFFF is the last byte of the fixed ROM,
  // which checks the upper end of the mapping.
  EXPECT_EQ(SonyZN::ReadEXP1Board(1, 0x27FFFF), fixed.back());
  // Halfwords are little-endian: the bytes at 0x100 and 0x101 are 1 and 4, so the read gives
  // 0x0401.
  EXPECT_EQ(SonyZN::ReadEXP1Board(2, 0x100), fixed[0x100] | (fixed[0x101] << 8));

  std::vector<Arcade::NVRAMComponent> memories;
  SonyZN::GetNVRAMRegions(memories);
  // Video System reports a single persistent memory, the AT28C16, whose file already exists after
  // the boot.
  ASSERT_EQ(memories.size(), 1u);
  EXPECT_EQ(memories[0].persistence->path, m_folder + "/at28c16");
  EXPECT_TRUE(FileSystem::FileExists(memories[0].persistence->path.c_str()));
}

TEST_F(SonyZNSetUpTest, TimeWarnerOpensItsDiskAndLeavesTheWatchdogStopped)
{
  // The real drive code runs here, so the disk image must exist before the boot.
  const std::string disk = DriveTest::WriteDisk(m_dir.File("primrag2.chd"), {});
  // A watchdog left running by an earlier game.
  SonyZN::GetBoardEvent(SonyZN::BoardEvent::TimeWarnerDS1232Watchdog)->Schedule(1000);

  ASSERT_TRUE(Run(BootWith(SonyZN::InitializeTimeWarner, TimeWarner(disk)))) << m_error.GetDescription();
  EXPECT_TRUE(SonyZN::IsTimeWarnerATAOpen());
  // The event object outlives the boot; what must be gone is the schedule set before it.
  EXPECT_FALSE(SonyZN::FindBoardEvent(SonyZN::BoardEvent::TimeWarnerDS1232Watchdog)->IsActive());
  // The factory image seeds a new AT28C16 file.
  EXPECT_EQ(SonyZN::ReadAT28C16Byte(0), 0x11);

  SonyZN::Shutdown();
  EXPECT_FALSE(SonyZN::IsTimeWarnerATAOpen());
}

TEST_F(SonyZNSetUpTest, ASecondBootReusesTheBoardEvents)
{
  RecordingDaughterboards boards;
  ASSERT_TRUE(Run(BootWith(SonyZN::InitializeTaitoFX1A, TaitoFX1A())));
  // The pointers are kept to compare identity after the second boot: the same event objects must
  // still be registered.
  TimingEvent* assert_event = SonyZN::FindBoardEvent(SonyZN::BoardEvent::MCUDSRAssert);
  TimingEvent* release_event = SonyZN::FindBoardEvent(SonyZN::BoardEvent::MCUDSRRelease);
  TimingEvent* watchdog = SonyZN::FindBoardEvent(SonyZN::BoardEvent::TaitoMB3773Watchdog);
  ASSERT_NE(assert_event, nullptr);
  ASSERT_NE(release_event, nullptr);
  ASSERT_NE(watchdog, nullptr);
  EXPECT_FALSE(assert_event->IsActive());

  // Events still running when the next game boots are stopped, not replaced.
  SonyZN::WriteSelectLatch(*SonyZN::GetInstalledBoard(), 0x8C);
  // Now both the MCU select and the watchdog have pending work. The latch write has also scheduled
  // the DSR assert event, as the next check shows.
  watchdog->Schedule(5000);
  EXPECT_TRUE(assert_event->IsActive());
  // There is no Shutdown in between, so the set-up itself has to clear what the running game left.
  ASSERT_TRUE(Run(BootWith(SonyZN::InitializeTaitoFX1A, TaitoFX1A())));
  EXPECT_EQ(SonyZN::FindBoardEvent(SonyZN::BoardEvent::MCUDSRAssert), assert_event);
  EXPECT_EQ(SonyZN::FindBoardEvent(SonyZN::BoardEvent::MCUDSRRelease), release_event);
  EXPECT_EQ(SonyZN::FindBoardEvent(SonyZN::BoardEvent::TaitoMB3773Watchdog), watchdog);
  EXPECT_FALSE(assert_event->IsActive());
  EXPECT_FALSE(watchdog->IsActive());
  // The latch write had selected the MCU; the new board must start with it deselected.
  EXPECT_FALSE(SonyZN::GetBoardState()->mcuSelected);
}

} // namespace
