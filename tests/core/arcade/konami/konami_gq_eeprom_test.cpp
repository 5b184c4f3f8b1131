/*
 * Drives the emulated serial EEPROM the way a game does, by clocking commands bit by bit over its
 * control lines, and compares three views of the result: the image in memory, the data-out line
 * and the file on disk. Start must run before any command, and Enable before any command that is
 * meant to change a word. The device is a single process-wide instance, so TearDown shuts it down
 * between tests. The same register block also carries the DIP switches and the sound CPU's reset
 * line, which have tests of their own, as do save states and a process killed while saving.
 */
#include "core/arcade/konami/konami_gq_eeprom.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include "konami_gq_test_util.h"
#include "konami_gv_test_util.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace KonamiGQTest;

// Twenty-five leading bytes, then 0xAA up to the full 128. Several tests below quote words of this
// image, so changing a byte here changes their expected values too.
std::vector<u8> FactoryImage()
{
  std::vector<u8> image = {0x2B, 0x29, 0x56, 0x52, 0x94, 0x20, 0x55, 0x41, 0x41, 0x00, 0x14, 0x14, 0x03,
                           0x00, 0x01, 0x01, 0x03, 0x01, 0x00, 0x00, 0x07, 0x07, 0x01, 0x00, 0x00};
  image.resize(128, 0xAA);
  return image;
}

class KonamiGQEEPROMTest : public ::testing::Test
{
public:
  void SetUp() override
  {
    m_level = Log::GetLogLevel();
    // The tests look for messages in the log, so the level is set low enough for them to be
    // recorded.
    Log::SetLogLevel(LOGLEVEL::Dev);
    SetDefaultSwitches();
  }
  void TearDown() override
  {
    KonamiGQEEPROM::Shutdown();
    SetDefaultSwitches();
    Log::SetLogLevel(m_level);
  }

  std::string Directory() const { return m_dir.File("nvram/cryptklr"); }
  std::string FilePath() const { return Directory() + "/eeprom"; }

  // May be called again while the device is running; it then takes up whatever file is on disk at
  // that moment, or the factory image if there is none.
  void Start()
  {
    Error error;
    ASSERT_TRUE(KonamiGQEEPROM::Initialize("cryptklr", Directory(), &error)) << error.GetDescription();
  }

  // Returns a copy, so an image taken before a command can still be compared after it.
  static std::vector<u8> Data()
  {
    Arcade::NVRAMComponent component;
    EXPECT_TRUE(KonamiGQEEPROM::GetComponent(&component));
    return std::vector<u8>(component.data, component.data + component.size);
  }
  // Words lie in the image with the low byte first: word 3 is bytes 6 and 7, 0x55 and 0x41, which
  // gives 0x4155.
  static u16 Word(u32 address)
  {
    const std::vector<u8> data = Data();
    return static_cast<u16>(data[2 * address] | (data[2 * address + 1] << 8));
  }
  // Data out is bit 16 of the 32-bit register; the DIP switches take the lowest byte of the same
  // read.
  static u32 DataOut() { return (KonamiGQEEPROM::ReadLines(4, 0x238000) >> 16) & 1; }

  // EWEN travels in the address field of the extended command. It counts as a transaction of its
  // own in the log.
  void Enable() { m_bus.Command(EXTENDED, EWEN); }
  // Sends the value with its top bit first. The word is stored once the sixteenth bit is in; until
  // then the command is merely pending.
  void WriteWord(u32 address, u16 value)
  {
    m_bus.Command(WRITE, address);
    m_bus.Bits(value, 16);
  }

  TestSupport::TempDir m_dir;
  BitBang<void (*)(u32)> m_bus = DeviceBitBang();

private:
  LOGLEVEL m_level = LOGLEVEL::None;
};

TEST_F(KonamiGQEEPROMTest, CryptKillerStartsFromItsFactoryImageAndKeepsItsFile)
{
  TestSupport::LogRecorder log;
  Start();
  EXPECT_EQ(KonamiGVTest::ReadFile(FilePath()), FactoryImage());
  EXPECT_EQ(Data(), FactoryImage());
  EXPECT_TRUE(log.Contains(fmt::format(
    "KonamiGQ.EEPROM initialized_default_persistence canonical_set='cryptklr' path='{}' size=128", FilePath())));

  // 0x5A occurs nowhere in the factory image, so a match can come only from the file.
  std::vector<u8> saved(128, 0x5A);
  KonamiGVTest::WriteFile(FilePath(), saved);
  Start();
  EXPECT_EQ(Data(), saved);
  EXPECT_TRUE(log.Contains(
    fmt::format("KonamiGQ.EEPROM loaded_persistence canonical_set='cryptklr' path='{}' size=128", FilePath())));
}

TEST_F(KonamiGQEEPROMTest, StartUpRefusals)
{
  struct Case
  {
    const char* name;
    const char* set;
    std::vector<u8> file; // empty: no file; the file is left as it was
    std::string expected;
  };
  const std::string path = FilePath();
  // The sizes lie one byte to either side of the valid 128. The last case has a file of the right
  // size and is still refused, because the set has no default image.
  const Case cases[] = {
    {"127 bytes", "cryptklr", std::vector<u8>(127, 1),
     fmt::format("Konami GQ EEPROM '{}' has invalid size; expected 128 bytes.", path)},
    {"129 bytes", "cryptklr", std::vector<u8>(129, 1),
     fmt::format("Konami GQ EEPROM '{}' has invalid size; expected 128 bytes.", path)},
    {"another set with a file", "cryptklx", std::vector<u8>(128, 1),
     "No Konami GQ EEPROM default is defined for 'cryptklx'."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    KonamiGVTest::WriteFile(path, c.file);
    Error error;
    EXPECT_FALSE(KonamiGQEEPROM::Initialize(c.set, Directory(), &error));
    EXPECT_EQ(error.GetDescription(), c.expected);
    EXPECT_FALSE(KonamiGQEEPROM::IsInitialized());
    // A refusal must neither replace nor truncate the file it was given.
    EXPECT_EQ(KonamiGVTest::ReadFile(path), c.file);
  }

  // A folder that cannot be made: a file stands where "nvram" should be.
  KonamiGVTest::WriteFile(m_dir.File("blocked/nvram"), {1});
  const std::string blocked = m_dir.File("blocked/nvram/cryptklr");
  Error error;
  EXPECT_FALSE(KonamiGQEEPROM::Initialize("cryptklr", blocked, &error));
  EXPECT_EQ(error.GetDescription(),
            fmt::format("Failed to create Konami GQ EEPROM persistence '{}'.", blocked + "/eeprom"));
}

TEST_F(KonamiGQEEPROMTest, WritesNeedEWENAndReachTheFileAtOnce)
{
  Start();
  TestSupport::LogRecorder log;
  WriteWord(3, 0x1234);
  // Still the factory word, since no EWEN has been sent yet.
  EXPECT_EQ(Word(3), 0x4155);
  EXPECT_TRUE(log.Contains("KonamiGQ.EEPROM write_ignored_locked transaction=1 address=0x03 value=0x1234"));
  EXPECT_EQ(KonamiGVTest::ReadFile(FilePath()), FactoryImage());

  Enable();
  WriteWord(3, 0x1234);
  EXPECT_EQ(Word(3), 0x1234);
  // The file is read while the device is running, so the save cannot have waited for shutdown.
  EXPECT_EQ(KonamiGVTest::ReadFile(FilePath()), Data()) << "saved after the command";
  EXPECT_EQ(log.CountContaining("KonamiGQ.EEPROM saved"), 1u);

  // The same value again is not a change: logged, not saved.
  WriteWord(3, 0x1234);
  // Transaction 4 follows the locked write (1), EWEN (2) and the first successful write (3); the
  // ignored write was counted too.
  EXPECT_EQ(log.CountContaining("KonamiGQ.EEPROM write_word transaction=4 address=0x03 value=0x1234"), 1u);
  EXPECT_EQ(log.CountContaining("KonamiGQ.EEPROM saved"), 1u);
}

TEST_F(KonamiGQEEPROMTest, ProgrammingCommandsChangeTheWordsAndTheFile)
{
  struct Case
  {
    const char* name;
    std::function<void(KonamiGQEEPROMTest&)> run;
    // Gives the word expected at an address from the word that was there before the command.
    std::function<u16(u32 address, u16 before)> expected;
  };
  const Case cases[] = {
    {"ERASE", [](KonamiGQEEPROMTest& t) { t.m_bus.Command(ERASE, 7); },
     [](u32 a, u16 before) -> u16 { return a == 7 ? 0xFFFF : before; }},
    {"WRAL",
     [](KonamiGQEEPROMTest& t) {
       // WRAL needs sixteen data bits after the command, as WRITE does; ERASE and ERAL take none.
       t.m_bus.Command(EXTENDED, WRAL);
       t.m_bus.Bits(0xBEEF, 16);
     },
     [](u32, u16) -> u16 { return 0xBEEF; }},
    {"ERAL", [](KonamiGQEEPROMTest& t) { t.m_bus.Command(EXTENDED, ERAL); }, [](u32, u16) -> u16 { return 0xFFFF; }},
    {"EWDS locks",
     [](KonamiGQEEPROMTest& t) {
       // The loop has already sent EWEN, so it is EWDS that must make both the erase and the write
       // fail.
       t.m_bus.Command(EXTENDED, EWDS);
       t.m_bus.Command(EXTENDED, ERAL);
       t.WriteWord(1, 0);
     },
     [](u32, u16 before) { return before; }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Without the file, Start falls back on the factory image; otherwise each case would begin
    // with the words left by the one before.
    std::remove(FilePath().c_str());
    Start();
    const std::vector<u8> before = Data();
    Enable();
    c.run(*this);
    for (u32 a = 0; a < 64; a++)
      ASSERT_EQ(Word(a), c.expected(a, static_cast<u16>(before[2 * a] | (before[2 * a + 1] << 8)))) << a;
    EXPECT_EQ(KonamiGVTest::ReadFile(FilePath()), Data());
    EXPECT_EQ(DataOut(), 1u) << "ready at once";
  }
}

TEST_F(KonamiGQEEPROMTest, ReadShiftsOutAfterADummyZeroWithoutSequentialRead)
{
  Start();
  Enable();
  WriteWord(5, 0x8001);
  m_bus.Command(READ, 5);
  EXPECT_EQ(DataOut(), 0u) << "the dummy zero";
  std::vector<u32> bits;
  // Eighteen clocks are two more than a word has bits. 0x8001 gives a one, fourteen zeros and a
  // one, then the line stays high. Had the device gone on to word 6, which is 0x0003, the last two
  // samples would be zeros.
  for (u32 i = 0; i < 18; i++)
  {
    m_bus.Clock(0);
    bits.push_back(DataOut());
  }
  EXPECT_EQ(bits, (std::vector<u32>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
  // Until CS falls nothing but ones comes out, and falling CS leaves the line ready.
  m_bus.Deselect();
  EXPECT_EQ(DataOut(), 1u);
}

TEST_F(KonamiGQEEPROMTest, FallingCSAbandonsAWrite)
{
  Start();
  Enable();
  m_bus.Command(WRITE, 2);
  m_bus.Bits(0x12, 8);
  // The line reads low while the write still waits for its remaining eight bits.
  EXPECT_EQ(DataOut(), 0u);
  m_bus.Deselect();
  // These bits would complete the word if the device still remembered the first eight. Word 2 must
  // keep its factory value, bytes 0x94 and 0x20.
  m_bus.Bits(0x34, 8);
  EXPECT_EQ(Word(2), 0x2094);
  EXPECT_EQ(DataOut(), 1u);
  EXPECT_EQ(KonamiGVTest::ReadFile(FilePath()), FactoryImage());
}

TEST_F(KonamiGQEEPROMTest, TheDIPSwitchByteFollowsTheSettingsAtEveryRead)
{
  Start();
  struct Case
  {
    bool Settings::*setting;
    bool value;
    u8 expected;
  };
  // Each setting moves exactly one bit of the default 0xFD: the mirror setting, for instance,
  // clears bit 2 and gives 0xF9, while endless stages sets bit 1 and gives 0xFF.
  const Case cases[] = {
    {nullptr, false, 0xFD},
    {&Settings::arcade_crypt_killer_mirror, true, 0xF9},
    {&Settings::arcade_crypt_killer_stereo, false, 0xFC},
    {&Settings::arcade_crypt_killer_endless_stages, true, 0xFF},
    {&Settings::arcade_crypt_killer_woofer, true, 0xF5},
    {&Settings::arcade_crypt_killer_three_players, false, 0xED},
    {&Settings::arcade_crypt_killer_common_coin_mechanism, false, 0xDD},
  };
  for (const Case& c : cases)
  {
    // Going back to the defaults keeps the cases from adding up. The device is not restarted in
    // between, so the switches have to be read afresh each time.
    SetDefaultSwitches();
    if (c.setting)
      g_settings.*c.setting = c.value;
    EXPECT_EQ(KonamiGQEEPROM::ReadLines(1, 0x238000), c.expected);
  }

  SetDefaultSwitches();
  struct Read
  {
    u32 size;
    u32 offset;
    u32 expected;
  };
  // The narrower reads are slices of the same 0x000100FD: its upper half is 1, and its bytes at
  // offsets 1 and 2 are 0 and 1. The word after it reads as all ones.
  for (const Read r : {Read{4, 0x238000, 0x000100FD}, Read{2, 0x238002, 1}, Read{1, 0x238001, 0}, Read{1, 0x238002, 1},
                       Read{4, 0x238004, 0xFFFFFFFF}})
    EXPECT_EQ(KonamiGQEEPROM::ReadLines(r.size, r.offset), r.expected) << std::hex << r.offset;
}

TEST_F(KonamiGQEEPROMTest, BitSixIsTheSoundCPUResetLine)
{
  Start();
  TestSupport::LogRecorder log;
  EXPECT_EQ(*KonamiGQEEPROM::GetSoundResetReleased(), 0);
  // The second value changes only CS, so it must not log another release; the three writes make
  // one release and one assertion.
  for (const u32 value : {SOUND_RESET_RELEASED, SOUND_RESET_RELEASED | CS, 0u})
    KonamiGQEEPROM::WriteLines(value);
  EXPECT_EQ(*KonamiGQEEPROM::GetSoundResetReleased(), 0);
  EXPECT_EQ(log.CountContaining("state='released'"), 1u);
  EXPECT_EQ(log.CountContaining("state='asserted'"), 1u);
  KonamiGQEEPROM::WriteLines(SOUND_RESET_RELEASED);
  KonamiGQEEPROM::Reset();
  EXPECT_EQ(*KonamiGQEEPROM::GetSoundResetReleased(), 0);
}

TEST_F(KonamiGQEEPROMTest, StateRoundTripsAndRefusesImpossibleFields)
{
  Start();
  Enable();
  m_bus.Command(WRITE, 9);
  // Four of the sixteen bits are in when the state is saved.
  m_bus.Bits(0xA, 4);
  std::vector<u8> state(64);
  StateWrapper writer(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(KonamiGQEEPROM::DoState(writer));
  ASSERT_EQ(writer.GetPosition(), 23u);
  state.resize(23);

  // Abandons the pending write, so that only the loaded state can bring it back.
  m_bus.Deselect();
  StateWrapper reader(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(KonamiGQEEPROM::DoState(reader));
  // The twelve remaining bits join the saved 0xA to make 0xABCD.
  m_bus.Bits(0xBCD, 12);
  EXPECT_EQ(Word(9), 0xABCD) << "the write resumes where the state left it";

  struct Patch
  {
    const char* name;
    size_t offset;
    u32 value;
  };
  // Each patch alters one byte to a value out of range: a word has 16 bits, so 17 are too many,
  // and the 64 words end at address 63.
  for (const Patch p : {Patch{"phase 4", 6, 4}, Patch{"33 command bits", 11, 33}, Patch{"17 data bits", 17, 17},
                        Patch{"address 64", 21, 64}})
  {
    SCOPED_TRACE(p.name);
    std::vector<u8> bad = state;
    bad[p.offset] = static_cast<u8>(p.value);
    StateWrapper sw(bad.data(), bad.size(), StateWrapper::Mode::Read, 1);
    EXPECT_FALSE(KonamiGQEEPROM::DoState(sw));
  }
  // One byte short of a whole state.
  StateWrapper shorter(state.data(), 22, StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(KonamiGQEEPROM::DoState(shorter));
  KonamiGQEEPROM::Shutdown();
  // The state itself is valid here, but there is no initialized device to take it.
  StateWrapper absent(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(KonamiGQEEPROM::DoState(absent));
}

TEST_F(KonamiGQEEPROMTest, AWriterKilledMidSaveLeavesACompleteFile)
{
  Start();
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0)
  {
    Log::SetLogLevel(LOGLEVEL::Error);
    Enable();
    // Each value differs from the one before, even when the counter wraps from 65535 to 0, so
    // every write causes a save. The loop has no exit; the child ends only by the signal and never
    // returns into the test runner.
    for (u16 value = 0;; value++)
      WriteWord(0, value);
  }
  usleep(200000);
  kill(child, SIGKILL);
  int status = 0;
  // Once the child has been reaped, nothing else can be writing to the file that is read next.
  waitpid(child, &status, 0);

  // Whatever the child managed to save, the file is whole and starts the device.
  const std::vector<u8> file = KonamiGVTest::ReadFile(FilePath());
  ASSERT_EQ(file.size(), 128u);
  const std::vector<u8> factory = FactoryImage();
  // The child wrote only word 0, which is the first two bytes; their value depends on when it was
  // killed, and the rest must match the factory image.
  EXPECT_TRUE(std::equal(file.begin() + 2, file.end(), factory.begin() + 2));
  KonamiGQEEPROM::Shutdown();
  Start();
}

} // namespace
