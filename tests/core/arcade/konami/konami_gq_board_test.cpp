/*
 * Tests the Konami GQ board as one piece: start-up and shutdown, the decoding of its expansion
 * window, the sample RAM, reset, save states and the sound mailbox. GQBoardTest writes a small
 * disk to a temporary folder, hands it with a firmware image and test ROMs to InitializeGQ, then
 * drives the board mostly through bus reads and writes. The order of device steps is read from the
 * log, and the decoding from recording functions put in place of the installed hooks. Board and
 * devices are global, so each must be shut down before the next test; the mailbox tests run that
 * device without a board.
 */
#include "core/arcade/konami/konami_gq_board.h"
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/konami/konami_gq_content.h"
#include "core/arcade/konami/konami_gq_eeprom.h"
#include "core/arcade/konami/konami_gq_k056800.h"
#include "core/arcade/konami/konami_gq_pcm.h"
#include "core/arcade/arcade_chd_hard_disk.h"
#include "core/arcade/konami/konami.h"
#include "core/arcade_boards.h"
#include "core/bios.h"
#include "core/bus.h"
#include "core/peripheral_fixture.h"

#include "common/state_wrapper.h"

#include "core/arcade/drive_test_util.h"
#include "konami_gq_test_util.h"
#include "konami_gv_test_util.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <fmt/format.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace KonamiGQTest;
using Bus::MemoryAccessSize;

constexpr Konami::GQGameDefinition CRYPTKLR = {"cryptklr", "Crypt Killer", "konamigq", "disk", ""};
// Has no EEPROM default, which lets a start-up fail after the hard disk is already open.
constexpr Konami::GQGameDefinition OTHER = {"othergq", "Other GQ", "konamigq", "disk", ""};
constexpr u32 ROM_SIZE = 0x80000;

// The board's lifecycle lines: the device prefix and the event word of every message at Verbose
// level or above.
std::vector<std::string> Steps(const TestSupport::LogRecorder& log)
{
  // A message is cut at its second space, so "KonamiGQ.HDD opened" remains and details such as
  // paths drop out. Without a second space the search gives npos and the whole message is kept.
  std::vector<std::string> steps;
  for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
  {
    if (entry.level > LOGLEVEL::Verbose || !entry.message.starts_with("KonamiGQ."))
      continue;
    const size_t end = entry.message.find(' ', entry.message.find(' ') + 1);
    steps.push_back(entry.message.substr(0, end));
  }
  return steps;
}

// The dispatch comes last, after the devices and the firmware, so no bus access reaches a board
// that is only half built. The EEPROM line is the one for a folder without a saved file.
const std::vector<std::string> START_STEPS = {
  "KonamiGQ.HDD opened",        "KonamiGQ.EEPROM initialized_default_persistence",
  "KonamiGQ.K056800 initialized", "KonamiGQ.PCMRAM initialized",
  "KonamiGQ.SoundCPU initialized", "KonamiGQ.Lifecycle initialized",
  "KonamiGQ.Lifecycle bios_installed", "KonamiGQ.EXP1 dispatch_activated"};
// The devices stop in the reverse of their starting order, the sound CPU first because it uses the
// others.
const std::vector<std::string> SHUTDOWN_STEPS = {
  "KonamiGQ.SoundCPU shutdown", "KonamiGQ.PCMRAM shutdown",        "KonamiGQ.K056800 shutdown",
  "KonamiGQ.EEPROM shutdown",   "KonamiGQ.HDD closed",             "KonamiGQ.EXP1 dispatch_shutdown",
  "KonamiGQ.Lifecycle shutdown"};

// Supplies a valid set of inputs that each test may spoil in one place. Start-up is left to the
// test, so that it can place its log recorder first.
class GQBoardTest : public PeripheralTest
{
protected:
  void SetUp() override
  {
    PeripheralTest::SetUp();
    SetDefaultSwitches();
    m_chd = DriveTest::WriteDisk(m_dir.File("disk.chd"), {});
    // Filled with one recognisable byte, so that a test can see the image arrive in the BIOS area.
    m_bios.data.assign(ROM_SIZE, 0x3C);
  }
  void TearDown() override
  {
    // Runs after failed tests too, and does nothing if the board is already gone. It precedes the
    // base class, which takes away the bus the board is attached to.
    Konami::ShutdownGQ();
    PeripheralTest::TearDown();
  }

  // The set name has to match the definition's, and the sound program must have its full size; the
  // failure table breaks these rules one at a time. The definition is passed by pointer, so it has
  // to outlive the board, as the namespace constants do.
  KonamiGQContent Content(const Konami::GQGameDefinition& definition = CRYPTKLR) const
  {
    KonamiGQContent content;
    content.definition = &definition;
    content.set_name = definition.canonicalSet;
    content.sound_program = SoundTestROM();
    content.pcm_samples.assign(ROM_SIZE, 0x22);
    content.chd_path = m_chd;
    return content;
  }

  std::string Folder() const { return m_dir.File("nvram/cryptklr"); }
  bool Start(KonamiGQContent content, Error* error)
  {
    return Konami::InitializeGQ(m_bios, std::move(content), Folder(), error);
  }
  // A failed ASSERT_TRUE leaves only this helper; the calling test goes on and reports its own
  // failures.
  void Start()
  {
    Error error;
    ASSERT_TRUE(Start(Content(), &error)) << error.GetDescription();
  }

  // Nothing of a board is left running.
  static void ExpectNoBoard()
  {
    EXPECT_FALSE(Konami::IsGQActive());
    EXPECT_FALSE(Konami::g_gq_board.has_value());
    EXPECT_FALSE(KonamiGQHDD::GetDisk().IsOpen());
    EXPECT_FALSE(KonamiGQEEPROM::IsInitialized());
    EXPECT_FALSE(KonamiGQK056800::IsInitialized());
    EXPECT_FALSE(KonamiGQPCM::IsInitialized());
  }

  TestSupport::TempDir m_dir;
  std::string m_chd;
  BIOS::Image m_bios;
};

TEST_F(GQBoardTest, StartUpRunsEveryDeviceInOrderAndShutdownUndoesThem)
{
  // The area is cleared first, and the last of the 0x80000 bytes is checked below, so a copy that
  // is missing or too short shows up.
  std::memset(Bus::g_bios_base, 0, ROM_SIZE);
  TestSupport::LogRecorder log;
  Start();
  EXPECT_EQ(Steps(log), START_STEPS);
  EXPECT_TRUE(Konami::IsGQActive());
  EXPECT_EQ(Bus::g_bios_base[0x7FFFF], 0x3C) << "the firmware replaces the BIOS";
  EXPECT_EQ(Konami::GetGQHardDiskPath(), m_chd);
  Arcade::NVRAMComponent eeprom;
  ASSERT_TRUE(Konami::GetGQEEPROMComponent(&eeprom));
  EXPECT_EQ(eeprom.name, "eeprom");
  // 128 bytes are 64 words of 16 bits, stored low byte first.
  EXPECT_EQ(eeprom.size, 128u);
  EXPECT_EQ(eeprom.persistence->path, Folder() + "/eeprom");
  EXPECT_EQ(Konami::g_gq_board->soundProgram.size(), ROM_SIZE);

  // A second start-up first shuts the running board down.
  TestSupport::LogRecorder again;
  Start();
  std::vector<std::string> expected = SHUTDOWN_STEPS;
  expected.insert(expected.end(), START_STEPS.begin(), START_STEPS.end());
  // Entry 1 of the start list is the EEPROM line, here at 7 + 1 = 8. The first board's shutdown
  // saved the file, so the second start loads it instead of using the default.
  expected[SHUTDOWN_STEPS.size() + 1] = "KonamiGQ.EEPROM loaded_persistence";
  EXPECT_EQ(Steps(again), expected);

  TestSupport::LogRecorder shutdown;
  Konami::ShutdownGQ();
  EXPECT_EQ(Steps(shutdown), SHUTDOWN_STEPS);
  ExpectNoBoard();
  EXPECT_FALSE(Konami::GetGQEEPROMComponent(&eeprom));
  EXPECT_EQ(Konami::GetGQHardDiskPath(), "");

  // Nothing installed: shutdown, reset and the state section do nothing.
  TestSupport::LogRecorder idle;
  Konami::ShutdownGQ();
  Konami::ResetGQ();
  std::vector<u8> buffer(16);
  // With no board the section is refused in write mode as well, so a caller cannot take the
  // untouched buffer for a state.
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_FALSE(Konami::DoGQState(sw));
  EXPECT_TRUE(Steps(idle).empty());
}

TEST_F(GQBoardTest, AFailedStartUpUndoesEveryStartedDeviceInOrder)
{
  // Each row spoils a copy of the valid input, then names the error text, the exact steps logged
  // and whether an EEPROM file is left behind.
  struct Case
  {
    const char* name;
    std::function<void(KonamiGQContent&, BIOS::Image&)> change;
    std::string error; // empty: the hard disk's own error
    std::vector<std::string> steps;
    bool eeprom_file;
  };
  // Faulty arguments are found before any device is touched, so this single line is the whole log.
  const std::vector<std::string> invalid = {"KonamiGQ.Lifecycle initialization_failed"};
  const std::string invalid_text = "Invalid Konami GQ lifecycle initialization data.";
  // The rows go deeper into the start-up one by one: first the argument check, then the disk, the
  // EEPROM and the sound CPU. A failing device must undo those before it and no others, so the
  // last row unwinds four, the disk being closed at the end.
  const Case cases[] = {
    {"firmware of 0x7FFFF bytes", [](KonamiGQContent&, BIOS::Image& bios) { bios.data.resize(ROM_SIZE - 1); },
     invalid_text, invalid, false},
    {"firmware of 0x80001 bytes", [](KonamiGQContent&, BIOS::Image& bios) { bios.data.resize(ROM_SIZE + 1); },
     invalid_text, invalid, false},
    {"empty CHD path", [](KonamiGQContent& c, BIOS::Image&) { c.chd_path.clear(); }, invalid_text, invalid, false},
    {"no definition", [](KonamiGQContent& c, BIOS::Image&) { c.definition = nullptr; }, invalid_text, invalid, false},
    {"set name of another definition", [](KonamiGQContent& c, BIOS::Image&) { c.set_name = "cryptkl"; },
     invalid_text, invalid, false},
    {"hard disk missing", [](KonamiGQContent& c, BIOS::Image&) { c.chd_path += ".missing"; }, "", {}, false},
    {"EEPROM without a default",
     [](KonamiGQContent& c, BIOS::Image&) {
       // Definition and name change together; otherwise the name check would refuse the content
       // before the EEPROM is reached.
       c.definition = &OTHER;
       c.set_name = OTHER.canonicalSet;
     },
     "No Konami GQ EEPROM default is defined for 'othergq'.", {"KonamiGQ.HDD opened", "KonamiGQ.HDD closed"}, false},
    {"sound CPU",
     [](KonamiGQContent& c, BIOS::Image&) { c.sound_program.resize(ROM_SIZE - 1); },
     "Failed to initialize the Konami GQ 68000 sound CPU.",
     {"KonamiGQ.HDD opened", "KonamiGQ.EEPROM initialized_default_persistence", "KonamiGQ.K056800 initialized",
      "KonamiGQ.PCMRAM initialized", "KonamiGQ.SoundCPU initialization_failed", "KonamiGQ.PCMRAM shutdown",
      "KonamiGQ.K056800 shutdown", "KonamiGQ.EEPROM shutdown", "KonamiGQ.HDD closed"},
     true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The successful start at the end of each round leaves a saved EEPROM. If it stayed, the next
    // case would log loaded_persistence and find 128 bytes where none are expected.
    std::remove((Folder() + "/eeprom").c_str());
    KonamiGQContent content = Content();
    BIOS::Image bios = m_bios;
    c.change(content, bios);
    TestSupport::LogRecorder log;
    Error error;
    EXPECT_FALSE(Konami::InitializeGQ(bios, std::move(content), Folder(), &error));
    if (c.error.empty())
      EXPECT_FALSE(error.GetDescription().empty());
    else
      EXPECT_EQ(error.GetDescription(), c.error);
    EXPECT_EQ(Steps(log), c.steps);
    ExpectNoBoard();
    // Only a case that got past the EEPROM's start has the file, because the device's shutdown
    // saves it even when the board as a whole failed.
    EXPECT_EQ(KonamiGVTest::ReadFile(Folder() + "/eeprom").size(), c.eeprom_file ? 128u : 0u);

    // The next start-up begins from a clean board.
    Start();
    Konami::ShutdownGQ();
  }
}

TEST_F(GQBoardTest, ResetKeepsTheDiskTheEEPROMAndTheSoundProgram)
{
  Start();
  BitBang bus([](u32 value) { Write(MemoryAccessSize::HalfWord, 0x1F180000, value); });
  // The EEPROM ignores writes until EWEN has enabled them, so this has to precede the WRITE.
  bus.Command(EXTENDED, EWEN);
  bus.Command(WRITE, 0);
  bus.Bits(0x1234, 16);
  // Each halfword stores its low byte, so 0x66 and 0x77 fill the first two sample bytes and give
  // the reset something to clear.
  Write(MemoryAccessSize::Word, 0x1F300000, 0x00770066);
  KonamiGQK056800::WriteSound(0, 0x55);
  Konami::g_gq_cabinet.outputLatch[0] = 7;

  TestSupport::LogRecorder log;
  Konami::ResetGQ();
  EXPECT_TRUE(log.Contains("KonamiGQ.Lifecycle reset canonical_set='cryptklr'"));
  EXPECT_TRUE(KonamiGQHDD::GetDisk().IsOpen());
  Arcade::NVRAMComponent eeprom;
  ASSERT_TRUE(Konami::GetGQEEPROMComponent(&eeprom));
  // The programmed word survives, low byte first: 0x34, then 0x12.
  EXPECT_EQ(eeprom.data[0] | (eeprom.data[1] << 8), 0x1234);
  EXPECT_EQ(Konami::g_gq_board->soundProgram, SoundTestROM());
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0x1F300000), 0u) << "the PCM RAM is cleared";
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0x1F100000), 0u) << "the mailbox is cleared";
  EXPECT_EQ(Konami::g_gq_cabinet.outputLatch[0], 0u);
  // The EEPROM's serial interface is idle again: a READ needs a fresh command.
  bus.Command(READ, 0);
  // Sixteen clocks shift out D15 to D0, and the line stays on the last bit. An idle line reads 1,
  // as the window test shows, so this 0 proves that the fresh READ was carried out.
  bus.Bits(0, 16);
  EXPECT_EQ(Read(MemoryAccessSize::HalfWord, 0x1F238002), 0u) << "D0 of 0x1234";
}

// The installed record's device functions, each recording its call before it forwards it.
BoardHooks::KonamiGQ s_real;
// The hooks are plain function pointers, so their lambdas can capture nothing; the call list and
// the real functions have to be static.
std::vector<std::string> s_calls;

BoardHooks::KonamiGQ RecordingHooks(const BoardHooks::KonamiGQ& real)
{
  // Saved before any hook is replaced: the recorders forward through s_real, and a recorder stored
  // there would call itself without end.
  s_real = real;
  BoardHooks::KonamiGQ hooks = real;
  hooks.scsi_read_register = [](u32 size, u32 offset) {
    s_calls.push_back("scsi_read");
    return s_real.scsi_read_register(size, offset);
  };
  hooks.scsi_write_register = [](u32 size, u32 offset, u32 value, u32 pc) {
    s_calls.push_back("scsi_write");
    s_real.scsi_write_register(size, offset, value, pc);
  };
  hooks.k056800_read_host = [](u32 size, u32 offset) {
    s_calls.push_back("k056800_read");
    return s_real.k056800_read_host(size, offset);
  };
  hooks.k056800_write_host = [](u32 offset, u32 value, u32 pc) {
    s_calls.push_back(fmt::format("k056800_write({:06X},{:04X})", offset, value & 0xFFFF));
    s_real.k056800_write_host(offset, value, pc);
  };
  // This call and the reset line are recorded but not forwarded, so the 68000 never runs here and
  // cannot alter the mailbox between the steps.
  hooks.sound_cpu_catch_up = [] { s_calls.push_back("catch_up"); };
  hooks.sound_cpu_write_reset_line = [](u32 level) { s_calls.push_back(fmt::format("reset_line({})", level)); };
  hooks.eeprom_write_lines = [](u32 value) {
    s_calls.push_back(fmt::format("eeprom_write({:02X})", value));
    s_real.eeprom_write_lines(value);
  };
  hooks.eeprom_read_lines = [](u32 size, u32 offset) {
    s_calls.push_back("dsw_read");
    return s_real.eeprom_read_lines(size, offset);
  };
  hooks.read_exp1 = [](u32 size, u32 offset) {
    s_calls.push_back("cabinet_read");
    return s_real.read_exp1(size, offset);
  };
  hooks.write_exp1 = [](u32 size, u32 offset, u32 value) {
    s_calls.push_back("cabinet_write");
    s_real.write_exp1(size, offset, value);
  };
  return hooks;
}

TEST_F(GQBoardTest, TheExpansionWindowDecodesEveryRowOnce)
{
  Start();
  const BoardHooks::KonamiGQ hooks = RecordingHooks(*BoardHooks::g_installed.konami_gq);
  BoardHooks::Install(&hooks);
  using V = std::vector<std::string>;
  constexpr auto B = MemoryAccessSize::Byte, H = MemoryAccessSize::HalfWord, W = MemoryAccessSize::Word;

  // The list of calls has to match exactly, order included. A row without a value tests the
  // decoding alone.
  struct ReadCase
  {
    u32 address;
    MemoryAccessSize size;
    V calls;
    std::optional<u32> value;
  };
  // The sound CPU catches up before a mailbox read, so that its latest reply is there. Sample RAM
  // rows list no calls because that memory is reached without a hook. In 0x000100FD the low
  // halfword holds the switches and bit 16 is the EEPROM's data line, idle at 1.
  const ReadCase reads[] = {
    {0x1F000008, B, {"scsi_read"}, std::nullopt},
    {0x1F10001E, H, {"catch_up", "k056800_read"}, 0u},
    {0x1F200000, H, {"cabinet_read"}, std::nullopt},
    {0x1F208002, H, {"cabinet_read"}, std::nullopt},
    {0x1F210000, W, {"cabinet_read"}, std::nullopt},
    {0x1F218001, B, {"cabinet_read"}, std::nullopt},
    {0x1F220000, H, {"cabinet_read"}, std::nullopt},
    {0x1F228003, B, {"cabinet_read"}, std::nullopt},
    {0x1F230000, W, {"cabinet_read"}, std::nullopt},
    {0x1F230007, B, {"cabinet_read"}, std::nullopt},
    {0x1F238000, W, {"dsw_read"}, 0x000100FDu},
    {0x1F238002, H, {"dsw_read"}, 1u},
    {0x1F300000, H, {}, 0u},
    {0x1F5FFFFF, B, {}, 0u},
    // Not taken by the board: the bus answers.
    {0x1F180000, H, {}, 0xFFFFFFFFu},
    {0x1F198000, W, {}, 0xFFFFFFFFu},
    {0x1F1A0000, W, {}, 0xFFFFFFFFu},
    {0x1F204000, H, {}, 0xFFFFFFFFu},
    {0x1F230008, W, {}, 0xFFFFFFFFu},
    {0x1F680000, W, {}, 0xFFFFFFFFu},
    {0x1F780000, W, {}, 0xFFFFFFFFu},
  };
  for (const ReadCase& c : reads)
  {
    SCOPED_TRACE(fmt::format("read 0x{:08X}", c.address));
    s_calls.clear();
    const u32 value = Read(c.size, c.address);
    EXPECT_EQ(s_calls, c.calls);
    if (c.value)
    {
      EXPECT_EQ(value, *c.value);
    }
  }

  struct WriteCase
  {
    u32 address;
    MemoryAccessSize size;
    u32 value;
    V calls;
    // Set where the board does not take the write and the bus logs it; the rows for 0x1F68001F and
    // 0x1F780000 are taken without any device call.
    bool unclaimed;
  };
  // A 32-bit mailbox write becomes two halfword writes, lower address first, and the catch-up
  // follows them, unlike for reads. At 0x1F180000 bit 6 also sets the reset line: 0x40 gives level
  // 1 and 0x02 level 0. The byte write at 0x1F180001 reaches the EEPROM but leaves the reset line
  // alone, although 0x42 has bit 6 set.
  const WriteCase writes[] = {
    {0x1F000010, B, 0x07, {"scsi_write"}, false},
    {0x1F100000, W, 0x00020001, {"k056800_write(100000,0001)", "k056800_write(100002,0002)", "catch_up"}, false},
    {0x1F10000E, H, 0x01, {"k056800_write(10000E,0001)", "catch_up"}, false},
    {0x1F180000, H, 0x40, {"eeprom_write(40)", "reset_line(1)"}, false},
    {0x1F180001, B, 0x42, {"eeprom_write(42)"}, false},
    {0x1F180000, W, 0x02, {"eeprom_write(02)", "reset_line(0)"}, false},
    {0x1F198000, W, 0x07, {"cabinet_write"}, false},
    {0x1F1A0003, B, 0x01, {"cabinet_write"}, false},
    {0x1F300000, H, 0x99, {}, false},
    {0x1F68001F, B, 0x01, {}, false},
    {0x1F780000, W, 0x01, {}, false},
    {0x1F190000, W, 0x01, {}, true},
    {0x1F680020, W, 0x01, {}, true},
  };
  for (const WriteCase& c : writes)
  {
    SCOPED_TRACE(fmt::format("write 0x{:08X}", c.address));
    s_calls.clear();
    TestSupport::LogRecorder log;
    Write(c.size, c.address, c.value);
    EXPECT_EQ(s_calls, c.calls);
    EXPECT_EQ(log.CountContaining("EXP1 write:"), c.unclaimed ? 1u : 0u);
  }
  // The sample RAM row recorded no call, so its effect is checked in the memory itself.
  EXPECT_EQ(KonamiGQPCM::ReadSampleByte(0), 0x99);
}

TEST_F(GQBoardTest, PCMRAMLanesCountersAndReset)
{
  Start();
  constexpr auto B = MemoryAccessSize::Byte, H = MemoryAccessSize::HalfWord, W = MemoryAccessSize::Word;
  BoardHooks::GQPCMRAM& window = *KonamiGQPCM::GetWindow();

  // Only bytes at even addresses exist. 0x11223344 stores 0x44 and 0x22 and loses 0x33 and 0x11,
  // so it reads back as 0x00220044.
  Write(W, 0x1F300000, 0x11223344);
  EXPECT_EQ(KonamiGQPCM::ReadSampleByte(0), 0x44);
  EXPECT_EQ(KonamiGQPCM::ReadSampleByte(1), 0x22);
  EXPECT_EQ(window.write_count, 2u) << "bytes, not accesses";
  EXPECT_EQ(Read(W, 0x1F300000), 0x00220044u);

  // The second halfword of the last word lies outside the window.
  Write(W, 0x1F5FFFFE, 0xAABBCCDD);
  // The window covers 0x300000 addresses and therefore 0x180000 bytes. Of 0xAABBCCDD only 0xDD
  // fits, in the last byte; 0xBB is dropped and does not wrap round to byte 0, which still holds
  // 0x44.
  EXPECT_EQ(KonamiGQPCM::ReadSampleByte(KonamiGQPCM::SIZE - 1), 0xDD);
  EXPECT_EQ(KonamiGQPCM::ReadSampleByte(0), 0x44);
  EXPECT_EQ(Read(W, 0x1F5FFFFE), 0xDDu);
  EXPECT_EQ(window.write_count, 3u);

  // Odd addresses read 0 and ignore writes at every width.
  for (const MemoryAccessSize size : {B, H, W})
  {
    // The starting address decides: a word at 0x1F300003 also spans the even address 0x1F300004,
    // yet nothing is stored.
    Write(size, 0x1F300003, 0xFFFFFFFF);
    EXPECT_EQ(Read(size, 0x1F300003), 0u);
  }
  EXPECT_EQ(KonamiGQPCM::ReadSampleByte(1), 0x22);
  EXPECT_EQ(window.write_count, 3u);

  window.read_count = 0;
  EXPECT_EQ(Read(W, 0x1F300000), 0x00220044u);
  EXPECT_EQ(Read(B, 0x1F300002), 0x22u);
  EXPECT_EQ(KonamiGQPCM::ReadSampleByte(0), 0x44) << "the sound section's sample address 0x080000";
  // Two bytes for the word, one for the byte read and one for the sound side's read, which counts
  // as well.
  EXPECT_EQ(window.read_count, 4u);

  Konami::ResetGQ();
  // The counters are checked before the memory, because the reads below would raise them again.
  EXPECT_EQ(window.read_count, 0u);
  EXPECT_EQ(window.write_count, 0u);
  for (const u32 address : {0x1F300000u, 0x1F300002u, 0x1F5FFFFEu})
    EXPECT_EQ(Read(H, address), 0u);
}

TEST_F(GQBoardTest, StateSavesAndLoadsByteForByte)
{
  Start();
  BitBang bus([](u32 value) { Write(MemoryAccessSize::HalfWord, 0x1F180000, value); });
  bus.Command(EXTENDED, EWEN);
  bus.Command(WRITE, 4);
  // Stops after three of the sixteen data bits, 101, so the state is saved in the middle of an
  // EEPROM command.
  bus.Bits(0x5, 3);
  Write(MemoryAccessSize::Word, 0x1F300010, 0x00AB00CD);
  Write(MemoryAccessSize::HalfWord, 0x1F100008, 0xCA);
  KonamiGQK056800::WriteSound(1, 0x77);
  Konami::GQCabinetState& cabinet = Konami::g_gq_cabinet;
  cabinet.outputLatch[0] = 0x05;
  cabinet.outputLatch[1] = 0x0102;
  // Set on purpose, so that the load can be seen to clear the flags.
  cabinet.outputLatchWritten[0] = true;
  cabinet.outputLatchWritten[1] = true;

  // The buffer has to hold the 0x180000 bytes of sample RAM and the rest of the board; it is then
  // cut to the length really written, which the short-state check below relies on.
  const auto save = [] {
    std::vector<u8> buffer(0x200000);
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
    EXPECT_TRUE(Konami::DoGQState(sw));
    buffer.resize(sw.GetPosition());
    return buffer;
  };
  // Takes its copy by value because the wrapper needs a buffer that may be changed.
  const auto load = [](std::vector<u8> state) {
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
    return Konami::DoGQState(sw);
  };
  const std::vector<u8> first = save();
  // Clears the board first, so that the second save can match only if the load brought everything
  // back. The lamp flags differ between the two saves, so equal bytes also show that they are not
  // part of the state.
  Konami::ResetGQ();
  ASSERT_TRUE(load(first));
  EXPECT_EQ(save(), first);
  EXPECT_EQ(cabinet.outputLatch[0], 0x05u);
  EXPECT_EQ(cabinet.outputLatch[1], 0x0102u);
  EXPECT_FALSE(cabinet.outputLatchWritten[0]) << "every lamp is sent again";
  EXPECT_FALSE(cabinet.outputLatchWritten[1]);
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0x1F100000), 0x00770000u);
  // The missing 13 bits, all ones, follow the saved 101 and make 1011 1111 1111 1111 = 0xBFFF. Had
  // the position in the command been lost, word 4 would not receive this value.
  bus.Bits(0x1FFF, 13);
  Arcade::NVRAMComponent eeprom;
  ASSERT_TRUE(Konami::GetGQEEPROMComponent(&eeprom));
  EXPECT_EQ(eeprom.data[8] | (eeprom.data[9] << 8), 0xBFFF) << "the write resumed";

  // Refused: a short state, a state of another section, and any state without a board.
  std::vector<u8> cut = first;
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(load(cut));
  std::vector<u8> other = first;
  other[4] ^= 0xFF;
  EXPECT_FALSE(load(other));
  Konami::ShutdownGQ();
  EXPECT_FALSE(load(first));
}

// Registers 4 and 5 hold the front and rear steps: 0xCA counts up, 0x35 down. The applied volume
// takes on a new value only when both counts agree and otherwise keeps the last one.
TEST(KonamiGQMailbox, VolumeStepsApplyOnlyWhenFrontEqualsRear)
{
  struct Step
  {
    u32 index;
    u8 value;
    u8 applied;
  };
  struct Case
  {
    const char* name;
    std::vector<Step> steps;
  };
  // In "front first" the front count reaches 3 at once, so rear steps 1 and 2 change nothing and
  // the third applies 3 directly. In "down at zero" the count stays at 0 instead of wrapping, and
  // the 0x00 write is no step: one step up on each side gives 1.
  const Case cases[] = {
    {"alternating", {{4, 0xCA, 0}, {5, 0xCA, 1}, {4, 0xCA, 1}, {5, 0xCA, 2}, {4, 0xCA, 2}, {5, 0xCA, 3}, {4, 0x35, 3}}},
    {"front first", {{4, 0xCA, 0}, {4, 0xCA, 0}, {4, 0xCA, 0}, {5, 0xCA, 0}, {5, 0xCA, 0}, {5, 0xCA, 3}}},
    {"down at zero", {{4, 0x35, 0}, {5, 0x35, 0}, {4, 0xCA, 0}, {4, 0x00, 0}, {5, 0xCA, 1}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    KonamiGQK056800::Initialize();
    for (const Step& s : c.steps)
    {
      KonamiGQK056800::WriteHost(0x100000 + 2 * s.index, s.value, 0);
      EXPECT_EQ(KonamiGQK056800::GetAppliedVolume(), s.applied) << s.index << " " << u32{s.value};
    }
  }
  // 0xCA at 0xFF leaves both at 0xFF.
  KonamiGQK056800::Initialize();
  // 255 rounds reach 0xFF, and the 256th would wrap to 0 if the counts did not stop there.
  for (u32 i = 0; i < 256; i++)
  {
    KonamiGQK056800::WriteHost(0x100008, 0xCA, 0);
    KonamiGQK056800::WriteHost(0x10000A, 0xCA, 0);
  }
  EXPECT_EQ(KonamiGQK056800::GetAppliedVolume(), 0xFF);
  KonamiGQK056800::Shutdown();
}

TEST(KonamiGQMailbox, HostAndSoundSides)
{
  const LOGLEVEL level = Log::GetLogLevel();
  // The transition lines are counted below, so the level is lowered for this test and put back at
  // its end.
  Log::SetLogLevel(LOGLEVEL::Dev);
  TestSupport::LogRecorder log;
  EXPECT_EQ(KonamiGQK056800::ReadHost(4, 0x100000), 0xFFFFFFFFu) << "before initialisation";
  EXPECT_EQ(KonamiGQK056800::ReadSound(0x400001), 0);
  KonamiGQK056800::Initialize();

  // Commands down, replies up.
  for (u32 i = 0; i < 4; i++)
    KonamiGQK056800::WriteHost(0x100000 + 2 * i, 0xA0 + i, 0);
  // The sound side sees the four command bytes in registers 0 to 3 and 0 in the others.
  for (u32 i = 0; i < 8; i++)
    EXPECT_EQ(KonamiGQK056800::ReadSound(0x400001 + 2 * i), i < 4 ? 0xA0 + i : 0) << i;
  EXPECT_EQ(KonamiGQK056800::ReadSound(0x400011), 0xA0) << "mirror";
  KonamiGQK056800::WriteSound(0, 0x12);
  KonamiGQK056800::WriteSound(1, 0x34);
  KonamiGQK056800::WriteSound(2, 0x56);
  struct Read
  {
    u32 width;
    u32 offset;
    u32 value;
  };
  // A word read joins two registers, 0x12 and 0x34 giving 0x00340012, and the block repeats after
  // 16 bytes. Register 2 stays 0 for the host although the sound side wrote 0x56 there. Odd
  // addresses read 0, and past the second copy the answer is all ones.
  for (const Read r : {Read{4, 0x100000, 0x00340012}, Read{4, 0x100010, 0x00340012}, Read{4, 0x100004, 0},
                       Read{2, 0x100002, 0x34}, Read{1, 0x100001, 0}, Read{4, 0x10001E, 0},
                       Read{4, 0x100020, 0xFFFFFFFF}})
    EXPECT_EQ(KonamiGQK056800::ReadHost(r.width, r.offset), r.value) << std::hex << r.offset;

  // The output control's transitions: the first write always, then changes only.
  for (const u8 value : {0x00, 0x00, 0x01})
    KonamiGQK056800::WriteHost(0x10000C, value, 0x80010000);
  // The write index counts the silent second write too, so the change to 0x01 is number 3.
  EXPECT_EQ(log.CountContaining("output_control_transition write_index=1 first=true old=0x00 new=0x00"), 1u);
  EXPECT_EQ(log.CountContaining("output_control_transition write_index=2"), 0u);
  EXPECT_EQ(log.CountContaining("output_control_transition write_index=3 first=false old=0x00 new=0x01"), 1u);

  // The strobe raises the interrupt only while enabled; only the 68000 clears it.
  KonamiGQK056800::WriteHost(0x10000E, 0, 0);
  KonamiGQK056800::WriteSound(4, 0x01);
  // A strobe that arrives while the interrupt is disabled is lost: enabling it afterwards does not
  // raise it.
  EXPECT_FALSE(KonamiGQK056800::IsInterruptPending());
  KonamiGQK056800::WriteHost(0x10001E, 0, 0);
  EXPECT_TRUE(KonamiGQK056800::IsInterruptPending());
  KonamiGQK056800::WriteSound(4, 0x01);
  EXPECT_TRUE(KonamiGQK056800::IsInterruptPending()) << "enabling again does not clear it";
  // Writing 0 both clears the pending interrupt and disables further ones, which is why the next
  // strobe has no effect.
  KonamiGQK056800::WriteSound(4, 0x00);
  EXPECT_FALSE(KonamiGQK056800::IsInterruptPending());
  KonamiGQK056800::WriteHost(0x10000E, 0, 0);
  EXPECT_FALSE(KonamiGQK056800::IsInterruptPending()) << "disabled again";

  // Host reads count lanes on even addresses only.
  KonamiGQK056800::Shutdown();
  // The seven reads after initialisation count 2 + 2 + 2 + 1 + 0 + 1 + 0 = 8: a word has two
  // lanes, but at 0x10001E the second lies outside. Host writes are 4 commands, 3 output controls
  // and 3 strobes; host_commands counts the 3 strobes, including those sent while disabled.
  EXPECT_EQ(log.CountContaining("KonamiGQ.K056800 shutdown host_reads=8 host_writes=10 sound_reads=9 sound_writes=6 "
                                "host_commands=3 interrupt_enabled=false interrupt_pending=false"),
            1u);

  // Thirteen bytes; a short stream fails.
  KonamiGQK056800::Initialize();
  KonamiGQK056800::WriteHost(0x100006, 0x66, 0);
  std::vector<u8> state(13);
  StateWrapper writer(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(KonamiGQK056800::DoState(writer));
  EXPECT_EQ(writer.GetPosition(), 13u);
  // Command register 3, at 0x100006, is byte 3 of the state.
  EXPECT_EQ(state[3], 0x66);
  StateWrapper shorter(state.data(), 12, StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(KonamiGQK056800::DoState(shorter));
  KonamiGQK056800::Shutdown();
  Log::SetLogLevel(level);
}

} // namespace
