/*
 * Drives the board's 128-byte serial EEPROM through its three lines and checks the command
 * decoding, the memory window and the save file. Clock sends one bit, Send a run of bits, Command
 * a fresh nine-bit command, and Read and Write add the 16 data bits. The board is global state, so
 * these static helpers need Start first. The image and the file hold each word low byte first,
 * while the memory window shows the even byte as the high one, so the same word reads differently
 * on the two paths.
 */
#include "core/arcade/konami/konami_gv_eeprom.h"

#include "common/error.h"

#include "konami_gv_test_util.h"
#include "support/log_recorder.h"

#include <xxhash.h>

#include <csignal>
#include <cstring>
#include <numeric>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Bits of the value written to the lines, combined with OR: CS | CLK | DI is 7, the write that
// clocks in a 1.
constexpr u32 DI = 1, CS = 2, CLK = 4;
// Nine command bits: start bit, opcode, address.
constexpr u32 READ = 0x180, WRITE = 0x140, ERASE = 0x1C0, EWEN = 0x130, ERAL = 0x120, WRAL = 0x110, EWDS = 0x100;

class KonamiGVEEPROMTest : public KonamiGVTest::BoardFixture
{
protected:
  // A board whose default image is 0, 1, ..., 127, loaded from (or into) its "eeprom" file.
  Konami::GVBoardState& Start(const std::string& set = "simpbowl")
  {
    // The nvram folder outlives the board, so a second Start in one test loads the file that the
    // first one left.
    Konami::GVBoardState& board = MakeBoard(set, "konamigv_standard");
    // Each byte equals its own index, so a swapped or misplaced byte shows up by value.
    std::iota(board.eeprom.defaultImage.begin(), board.eeprom.defaultImage.end(), u8(0));
    Error error;
    EXPECT_TRUE(Konami::LoadEEPROM(board, &error)) << error.GetDescription();
    Konami::ResetEEPROMLines(board.eeprom);
    return board;
  }

  static Konami::GVEEPROM& Chip() { return Board().eeprom; }
  static void Lines(u32 value) { Konami::WriteGVEEPROMLines(value); }
  // The bit is set up with the clock low and taken on the rising edge. CS stays high across both
  // writes, since dropping it would end the command.
  static void Clock(bool di)
  {
    Lines(CS | (di ? DI : 0));
    Lines(CS | CLK | (di ? DI : 0));
  }
  static void Send(u32 bits, u32 count)
  {
    // Counts down from the top bit, because the chip takes the most significant bit first. Testing
    // before the decrement ends the unsigned loop at zero.
    for (u32 i = count; i-- > 0;)
      Clock(((bits >> i) & 1) != 0);
  }
  // The low select first discards anything half sent. READ | 7 is 0x187 and goes out as 1 10
  // 000111; an address above 63 would spill into the opcode. The chip stays selected afterwards,
  // so data bits can follow.
  static void Command(u32 command)
  {
    Lines(0);
    Send(command, 9);
  }
  // The word changes only while the write-enable latch is set, so a test has to send EWEN
  // beforehand.
  static void Write(u32 address, u16 value)
  {
    Command(WRITE | address);
    Send(value, 16);
    Lines(0);
  }
  // The dummy 0 after the command, then 16 bits MSB first.
  static u16 Read(u32 address)
  {
    Command(READ | address);
    // The ninth command clock already puts the dummy 0 on the output, before any data clock. In
    // the loop each rising edge brings the next bit, which is sampled right after it.
    EXPECT_FALSE(Chip().doLevel);
    u16 value = 0;
    for (u32 i = 0; i < 16; i++)
    {
      Clock(false);
      value = static_cast<u16>((value << 1) | (Chip().doLevel ? 1 : 0));
    }
    Lines(0);
    return value;
  }

  static std::array<u8, 16> Digest(const std::vector<u8>& data)
  {
    const XXH128_hash_t hash = XXH3_128bits(data.data(), data.size());
    std::array<u8, 16> digest;
    // Low half first, each half in host byte order. This differs from xxHash's canonical form,
    // which is big-endian with the high half first.
    std::memcpy(digest.data(), &hash.low64, 8);
    std::memcpy(digest.data() + 8, &hash.high64, 8);
    return digest;
  }
};

} // namespace

TEST_F(KonamiGVEEPROMTest, FirstBootWritesTheDefaultWordSwappedAndTheNextBootLoadsItUnchanged)
{
  TestSupport::LogRecorder log;
  Start();
  std::vector<u8> expected(128);
  // i ^ 1 swaps the two bytes of each word: the file starts 1, 0, 3, 2 and ends 127, 126.
  for (u32 i = 0; i < 128; i++)
    expected[i] = static_cast<u8>(i ^ 1);
  const std::string path = FilePath("eeprom");
  EXPECT_EQ(KonamiGVTest::ReadFile(path), expected);
  EXPECT_TRUE(log.Contains("KonamiGV.EEPROM initialized_default_persistence canonical_set='simpbowl' path='" + path +
                           "'"));
  const Arcade::NVRAMPersistenceState& persistence = Chip().persistence;
  EXPECT_EQ(persistence.path, path);
  EXPECT_TRUE(persistence.recorded && persistence.file_existed);
  EXPECT_EQ(persistence.contents_hash, Digest(expected));

  // If loading swapped the bytes as well, the image would be back to 0, 1, 2 here.
  Start();
  EXPECT_EQ(std::vector<u8>(Chip().image.begin(), Chip().image.end()), expected);
  EXPECT_EQ(KonamiGVTest::ReadFile(path), expected);
  EXPECT_TRUE(log.Contains("KonamiGV.EEPROM loaded_persistence canonical_set='simpbowl' path='" + path + "'"));
}

TEST_F(KonamiGVEEPROMTest, AFileOfTheWrongSizeRefusesTheStart)
{
  const std::string path = m_dir.File("nvram/simpbowl/eeprom");
  struct Case
  {
    const char* name;
    // Lambdas without captures convert to plain function pointers, so the path has to be passed
    // in.
    void (*make)(const std::string& path);
    const char* message;
  };
  const Case cases[] = {
    {"127 bytes", [](const std::string& p) { KonamiGVTest::WriteFile(p, std::vector<u8>(127, 0x11)); },
     "Konami GV EEPROM '{}' has invalid size; expected 128 bytes."},
    {"129 bytes", [](const std::string& p) { KonamiGVTest::WriteFile(p, std::vector<u8>(129, 0x11)); },
     "Konami GV EEPROM '{}' has invalid size; expected 128 bytes."},
    {"a folder", [](const std::string& p) { FileSystem::CreateDirectory(p.c_str(), true, nullptr); },
     "Konami GV EEPROM '{}' is not a regular file."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The folder case needs a free name: the 129-byte file of the case before it sits at the same
    // path.
    FileSystem::RecursiveDeleteDirectory(m_dir.File("nvram").c_str());
    c.make(path);
    Konami::GVBoardState& board = MakeBoard("simpbowl", "konamigv_standard");
    Error error;
    EXPECT_FALSE(Konami::LoadEEPROM(board, &error));
    EXPECT_EQ(error.GetDescription(), fmt::format(fmt::runtime(c.message), path));
  }
}

TEST_F(KonamiGVEEPROMTest, KDeadEyeFirstBootSwapsTheMarkerOnlyOnABlankSharpFlash)
{
  struct Case
  {
    const char* set;
    u8 flash_byte;
    const char* stored;
    const char* expected;
  };
  // The swap needs all three conditions of the first row. The later rows each break one: a
  // programmed flash byte, a marker already in order, an unrelated marker, another set.
  const Case cases[] = {
    {"kdeadeye", 0xFF, "VG", "GV"},
    {"kdeadeye", 0x00, "VG", "VG"},
    {"kdeadeye", 0xFF, "GV", "GV"},
    {"kdeadeye", 0xFF, "XY", "XY"},
    {"kdeadeyu", 0xFF, "VG", "VG"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.set) + " " + c.stored);
    std::vector<u8> file(128, 0x20);
    file[2] = static_cast<u8>(c.stored[0]);
    file[3] = static_cast<u8>(c.stored[1]);
    const std::string path = m_dir.File(std::string("nvram/") + c.set + "/eeprom");
    KonamiGVTest::WriteFile(path, file);

    Konami::GVBoardState& board = MakeBoard(c.set, "konamigv_kdeadeye");
    board.sharpFlash.data.assign(Konami::GV_SHARP_FLASH_SIZE, 0xFF);
    // One byte other than 0xFF in the whole flash is enough for it to count as programmed.
    board.sharpFlash.data[0x1234] = c.flash_byte;
    ASSERT_TRUE(Konami::LoadEEPROM(board, nullptr));
    file[2] = static_cast<u8>(c.expected[0]);
    file[3] = static_cast<u8>(c.expected[1]);
    EXPECT_EQ(std::vector<u8>(board.eeprom.image.begin(), board.eeprom.image.end()), file);
    // The corrected marker must reach the file during the load, not just the image in memory.
    EXPECT_EQ(KonamiGVTest::ReadFile(path), file);
  }
}

TEST_F(KonamiGVEEPROMTest, LeadingZerosBeforeTheStartBitAreDropped)
{
  Start();
  Lines(0);
  // Sent without Command for the READ that follows, because its deselect would discard the zeros.
  // The count is then 9, not 14.
  Send(0, 5);
  Send(READ | 7, 9);
  EXPECT_EQ(Chip().commandBitCount, 9u);
  EXPECT_EQ(Chip().readBitsRemaining, 16u);
  EXPECT_EQ(Chip().readAddress, 7);
  // Word 7 of the stored image: byte 14 (default 15) low, byte 15 (default 14) high.
  EXPECT_EQ(Read(7), 0x0E0F);
}

TEST_F(KonamiGVEEPROMTest, SelectAndClockRaisedInOneWriteCountAsAnEdge)
{
  Start();
  // The clock was high while deselected; the select resets it, so the same write clocks the start bit.
  Lines(CLK);
  Lines(CS | CLK | DI);
  EXPECT_EQ(Chip().commandBitCount, 1u);
  EXPECT_EQ(Chip().commandShift, 1u);
  // The start bit is already in, so only the low eight bits of EWEN, 0x30, remain to be sent.
  Send(EWEN, 8);
  EXPECT_TRUE(Chip().writeEnabled);
  EXPECT_TRUE(Chip().doLevel);
}

TEST_F(KonamiGVEEPROMTest, WritesNeedTheWriteEnableLatch)
{
  Start();
  const std::vector<u8> before = KonamiGVTest::ReadFile(FilePath("eeprom"));
  Write(3, 0x1234);
  // The output reads high after a refused write too, so the image and the file have to show that
  // nothing changed.
  EXPECT_TRUE(Chip().doLevel);
  EXPECT_FALSE(Chip().dirty);
  // Default bytes 6 and 7 are stored swapped as 7, 6; low byte first, that makes 0x0607.
  EXPECT_EQ(Read(3), 0x0607);
  EXPECT_EQ(KonamiGVTest::ReadFile(FilePath("eeprom")), before);

  Command(EWEN);
  Write(3, 0x1234);
  EXPECT_FALSE(Chip().dirty); // saved at once
  EXPECT_EQ(Read(3), 0x1234);
  EXPECT_EQ(Konami::ReadGVEEPROM(2, 0x180086), 0x3412u);
  const std::vector<u8> file = KonamiGVTest::ReadFile(FilePath("eeprom"));
  ASSERT_EQ(file.size(), 128u);
  EXPECT_EQ(file[6], 0x34);
  EXPECT_EQ(file[7], 0x12);

  Command(EWDS);
  // With the latch cleared the erase is refused; otherwise word 3 would read 0xFFFF.
  Command(ERASE | 3);
  EXPECT_EQ(Read(3), 0x1234);
}

TEST_F(KonamiGVEEPROMTest, AcceptedProgrammingCommandsRewriteTheFileAtOnce)
{
  struct Case
  {
    const char* name;
    void (*run)();
    void (*expect)(std::vector<u8>& image);
  };
  // Each row pairs a command with the same change made on plain bytes. Word 10 is bytes 20 and 21,
  // and 0xA55A is stored as 5A, A5.
  const Case cases[] = {
    {"ERAL", [] { Command(ERAL); }, [](std::vector<u8>& image) { std::fill(image.begin(), image.end(), 0xFF); }},
    {"ERASE", [] { Command(ERASE | 10); }, [](std::vector<u8>& image) { image[20] = image[21] = 0xFF; }},
    {"WRAL",
     [] {
       Command(WRAL);
       Send(0xA55A, 16);
     },
     [](std::vector<u8>& image) {
       for (u32 i = 0; i < 128; i += 2)
       {
         image[i] = 0x5A;
         image[i + 1] = 0xA5;
       }
     }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    FileSystem::RecursiveDeleteDirectory(m_dir.File("nvram").c_str());
    Start();
    std::vector<u8> expected(Chip().image.begin(), Chip().image.end());
    c.expect(expected);

    Command(EWEN);
    c.run();
    EXPECT_TRUE(Chip().doLevel);
    EXPECT_FALSE(Chip().dirty);
    EXPECT_EQ(std::vector<u8>(Chip().image.begin(), Chip().image.end()), expected);
    EXPECT_EQ(KonamiGVTest::ReadFile(FilePath("eeprom")), expected);
  }
}

TEST_F(KonamiGVEEPROMTest, TheWindowShowsTheEvenByteAsTheHighByte)
{
  Start();
  // The address is 0x0A past 0x180080, so it reaches bytes 10 and 11, which are word 5 on the
  // serial side.
  Konami::WriteGVEEPROM(2, 0x18008A, 0xABCD);
  EXPECT_TRUE(Chip().dirty);
  EXPECT_EQ(Chip().image[10], 0xAB);
  EXPECT_EQ(Chip().image[11], 0xCD);
  EXPECT_EQ(Konami::ReadGVEEPROM(2, 0x18008A), 0xABCDu);
  EXPECT_EQ(Konami::ReadGVEEPROM(2, 0x180010), 0u);
  EXPECT_EQ(Read(5), 0xCDAB);

  // The window never saves, and the same value again changes nothing.
  Konami::SaveEEPROM();
  EXPECT_FALSE(Chip().dirty);
  Konami::WriteGVEEPROM(2, 0x18008A, 0xABCD);
  EXPECT_FALSE(Chip().dirty);
}

TEST_F(KonamiGVEEPROMTest, LinesAreIgnoredUntilTheDecodeIsLive)
{
  Start();
  // Switched off after Start, so a complete EWEN must leave no trace: neither the latch nor a
  // counted bit.
  Board().dispatchActive = false;
  Lines(0);
  Send(EWEN, 9);
  EXPECT_FALSE(Chip().writeEnabled);
  EXPECT_EQ(Chip().commandBitCount, 0u);
}

TEST_F(KonamiGVEEPROMTest, TheTokimekiIdentificationClockRotatesTheIdWordOnRisingEdges)
{
  Start();
  Board().printer.tokimekiPresent = true;
  // A left rotation of 0x8001 carries bit 15 round to bit 0 and gives 0x0003; the next gives
  // 0x0006. Holding the line high is no new edge and rotates nothing.
  Board().printer.printerIdWord = 0x8001;
  Lines(0x10);
  EXPECT_EQ(Board().printer.printerIdWord, 0x0003);
  Lines(0x10);
  EXPECT_EQ(Board().printer.printerIdWord, 0x0003);
  Lines(0);
  Lines(0x10);
  EXPECT_EQ(Board().printer.printerIdWord, 0x0006);
}

TEST_F(KonamiGVEEPROMTest, AWriterKilledMidSaveLeavesACompleteFile)
{
  Start();
  const std::string path = FilePath("eeprom");
  const std::vector<u8> first = KonamiGVTest::ReadFile(path);
  // SIGKILL cannot be caught, so the save stops at an arbitrary point with no cleanup. That takes
  // a process of its own.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0)
  {
    // The child never leaves this loop, so it cannot return into the test runner and run the
    // parent's teardown. The u16 counter simply wraps.
    for (u16 value = 0;; value++)
    {
      Konami::StoreGVEEPROMWord(0, value);
      Konami::SaveEEPROM();
    }
  }
  usleep(200000);
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is gone, so the file cannot change while it is read.
  waitpid(child, &status, 0);

  // Whatever the child managed to save, the file is whole and starts the board.
  const std::vector<u8> file = KonamiGVTest::ReadFile(path);
  ASSERT_EQ(file.size(), 128u);
  // Word 0 depends on when the kill struck, so the comparison starts at byte 2; the rest must be
  // as on first boot.
  EXPECT_TRUE(std::equal(file.begin() + 2, file.end(), first.begin() + 2));
  EXPECT_TRUE(Konami::LoadEEPROM(Board(), nullptr));
}
