/*
 * Drives the GV board's Sharp flash through its command interface and its backing file. Start
 * makes a fresh board and lets InitializeSharpFlash load or create the file, after which Command
 * and Read16 act on the active board. What a read returns depends on the last command: status,
 * identifier or array data, so tests send 0xFF before they look at the array. Erase time is
 * emulated and passes through RunCPUCycles.
 */
#include "core/arcade/konami/konami_gv_flash.h"
#include "core/system.h"

#include "common/error.h"

#include "konami_gv_test_util.h"
#include "support/cpu_clock.h"
#include "support/log_recorder.h"

namespace {

constexpr u32 BASE = 0x380000;
constexpr u32 SIZE = Konami::GV_SHARP_FLASH_SIZE;

class KonamiGVSharpFlashTest : public KonamiGVTest::BoardFixture
{
protected:
  // Keeps the result in m_started instead of asserting it, so a test can go on to check a refused
  // file. A second Start in one test finds the files that the first left in the temporary folder.
  Konami::GVBoardState& Start(const std::string& set = "btchamp", Error* error = nullptr)
  {
    Konami::GVBoardState& board = MakeBoard(set, "konamigv_" + set);
    m_started = Konami::InitializeSharpFlash(board, error);
    return board;
  }

  static Konami::GVSharpFlash& Flash() { return Board().sharpFlash; }
  // The address is an offset from BASE. It matters for commands that pick a block and can stay 0
  // for the rest.
  static void Command(u8 command, u32 address = 0) { Konami::WriteSharpFlash(2, BASE + address, command); }
  static u32 Read16(u32 address) { return Konami::ReadSharpFlash(2, BASE + address); }
  static u32 Status()
  {
    Command(0x70);
    return Read16(0);
  }

  bool m_started = false;
};

} // namespace

TEST_F(KonamiGVSharpFlashTest, FirstBootCreatesAnErasedFileAndArmsTheBTChampRecovery)
{
  TestSupport::LogRecorder log;
  Start();
  ASSERT_TRUE(m_started);
  const std::string path = FilePath("flash");
  EXPECT_EQ(KonamiGVTest::ReadFile(path), std::vector<u8>(SIZE, 0xFF));
  EXPECT_EQ(Flash().recoveryState, 1);
  // file_existed is expected to be true even though this very boot created the file.
  EXPECT_TRUE(Flash().persistence.recorded && Flash().persistence.file_existed);
  EXPECT_EQ(Flash().persistence.path, path);
  EXPECT_TRUE(
    log.Contains("KonamiGV.SharpFlash initialized_erased_persistence canonical_set='btchamp' path='" + path + "'"));

  // kdeadeye has no recovery.
  Start("kdeadeye");
  EXPECT_EQ(Flash().recoveryState, 0);
}

TEST_F(KonamiGVSharpFlashTest, StoredFilesAreCheckedAndAnAllZeroFileIsErased)
{
  // Spelled out because FilePath needs an active board and the file has to exist before Start
  // makes one; it must match the folder that MakeBoard builds.
  const std::string path = m_dir.File("nvram/kdeadeye/flash");
  std::vector<u8> programmed(SIZE, 0xFF);
  // One programmed byte is enough to tell a loaded image from an erased one.
  programmed[5] = 0x12;
  struct Case
  {
    const char* name;
    std::vector<u8> file;
    bool started;
    std::vector<u8> expected;
    const char* error;
  };
  // The size must match exactly: 524288 - 1 = 524287 bytes is refused just like an empty file. An
  // image of zeros has the right size and is turned into 0xFF, on disk as well as in memory.
  const Case cases[] = {
    {"zeros", std::vector<u8>(SIZE, 0x00), true, std::vector<u8>(SIZE, 0xFF), ""},
    {"programmed", programmed, true, programmed, ""},
    {"short", std::vector<u8>(SIZE - 1, 0xFF), false, {},
     "has invalid size 524287; required 524288 bytes."},
    {"empty", std::vector<u8>(), false, {}, "has invalid size 0; required 524288 bytes."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    KonamiGVTest::WriteFile(path, c.file);
    Error error;
    Start("kdeadeye", &error);
    EXPECT_EQ(m_started, c.started);
    if (!c.started)
    {
      EXPECT_EQ(error.GetDescription(), "Konami GV Sharp flash '" + path + "' " + c.error);
      continue;
    }
    EXPECT_EQ(Flash().data, c.expected);
    EXPECT_EQ(KonamiGVTest::ReadFile(path), c.expected);
  }
}

TEST_F(KonamiGVSharpFlashTest, BlockEraseIsBusyForOneEmulatedSecond)
{
  KonamiGVTest::WriteFile(m_dir.File("nvram/kdeadeye/flash"), std::vector<u8>(SIZE, 0x5A));
  Start("kdeadeye");
  // The address need not be the start of a block: 0x12344 lies in the 64 KiB block from 0x10000 to
  // 0x1FFFF, and all of that is erased.
  Command(0x20, 0x12344);
  Command(0xD0, 0x12344);
  EXPECT_EQ(Read16(0), 0x00u);
  // Stops one cycle short of the second, where the ready bit 0x80 must still be clear; the single
  // cycle after it sets the bit.
  TestSupport::RunCPUCycles(System::GetTicksPerSecond() - 1);
  EXPECT_EQ(Read16(0), 0x00u);
  TestSupport::RunCPUCycles(1);
  EXPECT_EQ(Read16(0), 0x80u);
  // A 32-bit read carries the 16-bit status in both halves.
  EXPECT_EQ(Konami::ReadSharpFlash(4, BASE), 0x00800080u);

  // Back to array reads. The four addresses are the words on either side of the block's two edges,
  // so an erase that is too long or too short shows up.
  Command(0xFF);
  EXPECT_EQ(Read16(0x0FFFE), 0x5A5Au);
  EXPECT_EQ(Read16(0x10000), 0xFFFFu);
  EXPECT_EQ(Read16(0x1FFFE), 0xFFFFu);
  EXPECT_EQ(Read16(0x20000), 0x5A5Au);
  EXPECT_TRUE(Flash().dirty);
}

TEST_F(KonamiGVSharpFlashTest, AWrongEraseConfirmKeepsTheBlockAndReportsASequenceError)
{
  KonamiGVTest::WriteFile(m_dir.File("nvram/kdeadeye/flash"), std::vector<u8>(SIZE, 0x5A));
  Start("kdeadeye");
  Command(0x20, 0x10000);
  Command(0x55, 0x10000);
  // 0x55 is not the confirm byte 0xD0. The status is the ready bit 0x80 plus the error bits 0x30,
  // and 0x50 below clears the errors to leave 0x80.
  EXPECT_EQ(Read16(0), 0xB0u);
  // Status, identifier and lock set-up commands leave the error.
  Command(0x90);
  Command(0x70);
  EXPECT_EQ(Read16(0), 0xB0u);
  Command(0x50);
  EXPECT_EQ(Read16(0), 0x80u);
  Command(0xFF);
  EXPECT_EQ(Read16(0x10000), 0x5A5Au);
  // The refused erase changed no data, so there is nothing to save.
  EXPECT_FALSE(Flash().dirty);
}

TEST_F(KonamiGVSharpFlashTest, IdentifierReadsAndTheLockBit)
{
  Start("kdeadeye");
  struct Case
  {
    u8 lock_data;
    u32 lock_bit;
  };
  // The byte after 0x60 decides the lock bit. The rows share one chip, so 0xD0 comes last and has
  // to clear a bit that the rows before it left at 1.
  for (const Case& c : {Case{0xF1, 1}, Case{0x42, 1}, Case{0xD0, 0}})
  {
    SCOPED_TRACE(c.lock_data);
    Command(0x60);
    Command(c.lock_data);
    Command(0x90);
    EXPECT_EQ(Read16(0), 0xB0u);
    EXPECT_EQ(Read16(2), 0xEDu);
    EXPECT_EQ(Read16(4), 0x00u);
    EXPECT_EQ(Read16(6), c.lock_bit);
    EXPECT_EQ(Read16(8), 0x00u);
    // Within a 16-bit word the even byte is the high one: 0x00ED at offset 2 reads as 0x00 at 2
    // and 0xED at 3. A 32-bit read puts the word from the higher offset in its upper half.
    EXPECT_EQ(Konami::ReadSharpFlash(1, BASE + 2), 0u);
    EXPECT_EQ(Konami::ReadSharpFlash(1, BASE + 3), 0xEDu);
    EXPECT_EQ(Konami::ReadSharpFlash(4, BASE), 0x00ED00B0u);
  }
}

TEST_F(KonamiGVSharpFlashTest, ProgrammingReplacesTheBytes)
{
  Start("kdeadeye");
  struct Case
  {
    u32 width;
    u32 address;
    u32 value;
    u32 read_width;
    u32 expected;
  };
  // The second row writes over the first without an erase and expects 0xFF00 back. If programming
  // could just clear bits, 0x00FF and 0xFF00 would combine to 0x0000.
  const Case cases[] = {
    {2, 0x100, 0x00FF, 2, 0x00FF},      {2, 0x100, 0xFF00, 2, 0xFF00},
    {4, 0x200, 0x12345678, 4, 0x12345678}, {1, 0x301, 0x3C, 2, 0xFF3C},
  };
  for (const Case& c : cases)
  {
    Command(0x40);
    Konami::WriteSharpFlash(c.width, BASE + c.address, c.value);
    EXPECT_EQ(Read16(0), 0x80u); // status mode after programming
    Command(0xFF);
    // The byte row is read as the whole word: 0x301 becomes 0x300, whose untouched 0xFF is the
    // high byte of 0xFF3C.
    EXPECT_EQ(Konami::ReadSharpFlash(c.read_width, BASE + (c.address & ~1u)), c.expected);
  }
  // 0x12345678 at 0x200 is stored as 56 78 12 34: the low half comes first, and each half has its
  // high byte first.
  EXPECT_EQ(Flash().data[0x200], 0x56);
  EXPECT_EQ(Flash().data[0x203], 0x34);

  Konami::SaveSharpFlash();
  EXPECT_FALSE(Flash().dirty);
  EXPECT_EQ(KonamiGVTest::ReadFile(FilePath("flash")), Flash().data);
}

TEST_F(KonamiGVSharpFlashTest, BTChampRecoveryNeedsTheTwoBlankProbesInOrder)
{
  struct Case
  {
    const char* set;
    std::vector<u32> probes;
    u8 expected;
  };
  // The state starts at 1. Reading 0x7A6 moves it to 2, and reading 8 moves it to 3 if it is
  // already 2. So 8 read first is lost, while an unrelated read at 10 in between does no harm.
  const Case cases[] = {
    {"btchamp", {0x7A6, 8}, 3},
    {"btchamp", {8, 0x7A6}, 2},
    {"btchamp", {0x7A6, 10, 8}, 3},
    {"btchamp", {0x7A6}, 2},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::PrintToString(c.probes));
    Start(c.set);
    for (u32 address : c.probes)
      EXPECT_EQ(Read16(address), 0xFFFFu);
    EXPECT_EQ(Flash().recoveryState, c.expected);
  }

  // Byte reads do not probe, and a running recovery ends with the first block erase.
  Start();
  Konami::ReadSharpFlash(1, BASE + 0x7A6);
  EXPECT_EQ(Flash().recoveryState, 1);
  // Set by hand to stand for a recovery already under way, which the probes above do not reach.
  Flash().recoveryState = 4;
  Command(0x20);
  Command(0xD0);
  EXPECT_EQ(Flash().recoveryState, 0);
}

TEST_F(KonamiGVSharpFlashTest, NoBoardOrNoChipAnswersAllOnes)
{
  // SetUp makes no board, so this read finds none and gets 32 ones even for a 16-bit access. With
  // a board but no chip, the ones are cut to the access width.
  EXPECT_EQ(Konami::ReadSharpFlash(2, BASE), 0xFFFFFFFFu);
  MakeBoard("simpbowl", "konamigv_simpbowl");
  EXPECT_EQ(Konami::ReadSharpFlash(1, BASE), 0xFFu);
  EXPECT_EQ(Konami::ReadSharpFlash(2, BASE), 0xFFFFu);
  EXPECT_EQ(Konami::ReadSharpFlash(4, BASE), 0xFFFFFFFFu);
  Konami::WriteSharpFlash(2, BASE, 0x90);
  // 0x90 would select identifier reads; the mode stays 0 because no chip takes the command.
  EXPECT_EQ(Flash().mode, 0);
}
