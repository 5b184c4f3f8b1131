/*
 * Checks the four 2 MiB flash chips of the simpbowl board: how they are seeded from the disc,
 * loaded and saved, and how they obey command sequences. Chips 0 and 1 form one pair, 2 and 3 the
 * other; within a pair the even chip holds the low byte of each 16-bit word and the odd chip the
 * high byte. Commands go either straight to one chip or through the port, which reaches both chips
 * of a pair at once. The board is global, so the helpers need Start or StartInMemory first.
 */
#include "core/arcade/konami/konami_gv_flash.h"
#include "core/cdrom/cd_image.h"

#include "common/error.h"

#include "konami_gv_test_util.h"
#include "support/chd_writer.h"
#include "support/log_recorder.h"

#include <memory>

namespace {

constexpr u32 PORT = 0x680080;
constexpr u32 CHIP = Konami::GV_FUJITSU_CHIP_SIZE;
constexpr u32 SEED_END = 2250 + 2048; // sectors of the data track the seed reads
constexpr u32 PREGAP = 150;           // generated before a single data track

// User byte j of the data track's sector r.
u8 UserByte(u32 r, u32 j)
{
  // j * 7 alone repeats every 256 bytes as a u8; the j >> 8 term makes the eight 256-byte runs of
  // a sector differ. Byte 0 of sector 202 is 0x42 ^ 0x19 = 0x5B.
  return static_cast<u8>((r * 13 + j * 7) ^ (j >> 8) ^ (r >> 3));
}

// A one-track Mode 2 disc of `sectors` sectors whose Form 1 user data comes from UserByte.
std::string WriteDisc(const std::string& path, u32 sectors)
{
  // The user data of a raw Form 1 sector starts at byte 24, after sync, header and subheader, and
  // is 2048 bytes long.
  const auto layout = TestSupport::BuildChdCDLayout({{"MODE2_RAW", "NONE", sectors}}, [](u32, u32 f, u8* out) {
    for (u32 j = 0; j < 2048; j++)
      out[24 + j] = UserByte(f, j);
  });
  const TestSupport::ChdImage chd = TestSupport::WriteChd(TestSupport::ChdOptions{}, layout.data, layout.metadata);
  KonamiGVTest::WriteFile(path, chd.file);
  return path;
}

// The chip the seed must build: chips 0/1 from sectors 202.., chips 2/3 from 2250.., byte-interleaved.
std::vector<u8> ExpectedChip(u32 chip)
{
  const u32 first = chip < 2 ? 202 : 2250;
  std::vector<u8> data(CHIP);
  // 2048 sectors with 1024 bytes for each chip fill its 2 MiB exactly. Even user bytes go to the
  // even chip: chip 0 starts with byte 0 of sector 202 (0x5B), chip 1 with byte 1 (0x50). The
  // first pair ends at sector 2249, right before the second begins.
  for (u32 k = 0; k < 2048; k++)
    for (u32 j = 0; j < 1024; j++)
      data[1024 * k + j] = UserByte(first + k, 2 * j + (chip & 1));
  return data;
}

class KonamiGVFujitsuFlashTest : public KonamiGVTest::BoardFixture
{
protected:
  // A simpbowl board with its disc open, started from the files in its folder.
  bool Start(const std::string& disc_path, Error* error = nullptr)
  {
    Konami::GVBoardState& board = MakeBoard("simpbowl", "konamigv_simpbowl");
    board.disc = CDImage::Open(disc_path.c_str(), false, nullptr);
    EXPECT_TRUE(board.disc);
    // The disc and the track number must be set before the flash is initialized, because seeding
    // reads through both.
    board.dataTrackNumber = 1;
    // The result goes back unchecked, since some tests expect the start to fail.
    return Konami::InitializeFujitsuFlash(board, error);
  }

  // A simpbowl board with its chips in memory only, every byte `fill`.
  static void StartInMemory(u8 fill)
  {
    // emplace builds a new board, so modes, address and dirty flags of an earlier loop pass are
    // gone. No file paths are set; a test that saves has to fill them in.
    Konami::GVFujitsuFlash& flash = Konami::g_gv_board.emplace().fujitsuFlash;
    Konami::g_gv_board->canonicalSet = "simpbowl";
    flash.present = true;
    for (std::vector<u8>& chip : flash.chips)
      chip.assign(CHIP, fill);
  }

  static Konami::GVFujitsuFlash& Flash() { return Board().fujitsuFlash; }
  // The two writes that must precede a command byte. An erase needs them twice: before 0x80 and
  // again before the final byte. The port tests send the same bytes to 0xAAA and 0x2AAA, and those
  // addresses are accepted as well.
  static void Unlock(u32 chip)
  {
    Konami::StepFujitsuFlashCommand(chip, 0x555, 0xAA);
    Konami::StepFujitsuFlashCommand(chip, 0x2AA, 0x55);
  }
  // Register 0 carries data. Register 2 takes the low address halved, so 0x555 reaches 0xAAA, and
  // register 6 the bits from 15 up, so 0x40 gives 0x200000.
  static void Port(u32 reg, u32 value) { Konami::WriteFujitsuFlash(2, PORT + reg, value); }
};

class KonamiGVFujitsuSeedTest : public KonamiGVFujitsuFlashTest
{
protected:
  // The disc has 4298 sectors, so it is written once for the suite, together with the expected
  // chips. Tests share both and must leave them unchanged; per-test files go to m_dir instead.
  static void SetUpTestSuite()
  {
    s_disc_dir = new TestSupport::TempDir();
    WriteDisc(s_disc_dir->File("disc.chd"), SEED_END);
    s_expected = new std::array<std::vector<u8>, 4>();
    for (u32 chip = 0; chip < 4; chip++)
      (*s_expected)[chip] = ExpectedChip(chip);
  }
  static void TearDownTestSuite()
  {
    delete s_expected;
    delete s_disc_dir;
  }

  static std::string Disc() { return s_disc_dir->File("disc.chd"); }
  static const std::vector<u8>& Expected(u32 chip) { return (*s_expected)[chip]; }

  static inline TestSupport::TempDir* s_disc_dir = nullptr;
  static inline std::array<std::vector<u8>, 4>* s_expected = nullptr;
};

} // namespace

TEST_F(KonamiGVFujitsuSeedTest, FirstBootSeedsAllFourChipsFromTheDisc)
{
  TestSupport::LogRecorder log;
  Error error;
  ASSERT_TRUE(Start(Disc(), &error)) << error.GetDescription();
  for (u32 chip = 0; chip < 4; chip++)
  {
    SCOPED_TRACE(chip);
    EXPECT_TRUE(Flash().chips[chip] == Expected(chip));
    EXPECT_TRUE(KonamiGVTest::ReadFile(FilePath("flash" + std::to_string(chip))) == Expected(chip));
    EXPECT_TRUE(Flash().persistence[chip].recorded && Flash().persistence[chip].file_existed);
  }
  EXPECT_TRUE(log.Contains(
    "KonamiGV.FujitsuFlash generated_persistence canonical_set='simpbowl' pair01_lba=202 pair23_lba=2250"));
}

TEST_F(KonamiGVFujitsuSeedTest, OneMissingOrBlankChipRebuildsAllFour)
{
  struct Case
  {
    const char* name;
    bool write_chip2;
    u8 chip2_fill;
  };
  // Chips 0, 1 and 3 hold 0x11 and would load as programmed. Still, one absent or all-0xFF chip
  // must get them overwritten too, in memory and on disk.
  for (const Case& c : {Case{"flash2 missing", false, 0}, Case{"flash2 blank", true, 0xFF}})
  {
    SCOPED_TRACE(c.name);
    FileSystem::RecursiveDeleteDirectory(m_dir.File("nvram").c_str());
    for (u32 chip = 0; chip < 4; chip++)
    {
      if (chip != 2 || c.write_chip2)
        KonamiGVTest::WriteFile(m_dir.File("nvram/simpbowl/flash" + std::to_string(chip)),
                                std::vector<u8>(CHIP, chip == 2 ? c.chip2_fill : 0x11));
    }
    ASSERT_TRUE(Start(Disc()));
    for (u32 chip = 0; chip < 4; chip++)
    {
      SCOPED_TRACE(chip);
      EXPECT_TRUE(Flash().chips[chip] == Expected(chip));
      EXPECT_TRUE(KonamiGVTest::ReadFile(FilePath("flash" + std::to_string(chip))) == Expected(chip));
    }
  }

  // Four programmed files load as they are.
  for (u32 chip = 0; chip < 4; chip++)
    KonamiGVTest::WriteFile(FilePath("flash" + std::to_string(chip)), std::vector<u8>(CHIP, 0x22));
  // The disc is available here as well, so finding 0x22 afterwards shows that no seeding took
  // place.
  ASSERT_TRUE(Start(Disc()));
  EXPECT_EQ(Flash().chips[3], std::vector<u8>(CHIP, 0x22));
}

TEST_F(KonamiGVFujitsuFlashTest, StartFailuresNameTheirCause)
{
  const std::string disc = WriteDisc(m_dir.File("short.chd"), 8);
  Error error;
  for (u32 track : {0u, 2u})
  {
    SCOPED_TRACE(track);
    ASSERT_TRUE(Start(disc, &error)); // reads the lead-out: only a missing track or index fails
    // The disc has a single track, so neither 0 nor 2 exists. The seed function is called directly
    // because Start would set the track back to 1.
    Board().dataTrackNumber = track;
    EXPECT_FALSE(Konami::PopulateSimpsonsFujitsuFlashFromMedia(Board(), &error));
    EXPECT_EQ(error.GetDescription(), "Failed reading Konami GV Fujitsu flash seed sector 202.");
  }

  const std::string path = m_dir.File("nvram/simpbowl/flash1");
  // One byte short refuses the start; the file is not treated like a missing or blank one and
  // seeded again.
  KonamiGVTest::WriteFile(path, std::vector<u8>(CHIP - 1, 0));
  EXPECT_FALSE(Start(disc, &error));
  EXPECT_EQ(error.GetDescription(), "Konami GV Fujitsu flash '" + path + "' has invalid size; expected 2097152 bytes.");
}

TEST_F(KonamiGVFujitsuFlashTest, OtherProfilesHaveNoChips)
{
  Konami::GVBoardState& board = MakeBoard("btchamp", "konamigv_btchamp");
  // Having no chips is a success, not an error, and the port then reads as all ones.
  EXPECT_TRUE(Konami::InitializeFujitsuFlash(board, nullptr));
  EXPECT_FALSE(board.fujitsuFlash.present);
  EXPECT_EQ(Konami::ReadFujitsuFlash(2, PORT), 0xFFFFFFFFu);
}

TEST_F(KonamiGVFujitsuFlashTest, ProgrammingOnlyClearsBits)
{
  StartInMemory(0xF0);
  Unlock(1);
  Konami::StepFujitsuFlashCommand(1, 0x555, 0xA0);
  // Programming ANDs the new byte into the old: 0xF0 & 0x3C is 0x30. Bits return to 1 only through
  // an erase.
  Konami::StepFujitsuFlashCommand(1, 0x1234, 0x3C);
  EXPECT_EQ(Flash().chips[1][0x1234], 0x30);
  EXPECT_EQ(Flash().chipModes[1], 0);
  // The dirty flag is kept per chip, so the neighbours must not be marked for saving.
  EXPECT_EQ(Flash().chipDirty, (std::array<bool, 4>{false, true, false, false}));

  // Without the unlock the byte is a command, not data.
  Konami::StepFujitsuFlashCommand(1, 0x1234, 0x00);
  EXPECT_EQ(Flash().chips[1][0x1234], 0x30);
}

TEST_F(KonamiGVFujitsuFlashTest, ThePortReachesBothChipsOfAPair)
{
  StartInMemory(0xFF);
  // AA to 0xAAA, 55 to 0x2AAA, 90 to 0xAAA on both chips of pair 0: autoselect.
  Port(2, 0x555);
  Port(0, 0xAAAA);
  Port(2, 0x1555);
  Port(0, 0x5555);
  Port(2, 0x555);
  Port(0, 0x9090);
  // Mode 3 is autoselect, and the other pair stays in mode 0, the normal array read.
  EXPECT_EQ(Flash().chipModes, (std::array<u8, 4>{3, 3, 0, 0}));
  Port(2, 0);
  // Each data read moves the address on by one, so the four reads walk offsets 0 to 3. Both chips
  // of the pair answer, which is why each word shows the same byte twice.
  EXPECT_EQ(Konami::ReadFujitsuFlash(2, PORT), 0x0404u);
  EXPECT_EQ(Konami::ReadFujitsuFlash(2, PORT), 0xADADu);
  EXPECT_EQ(Konami::ReadFujitsuFlash(2, PORT), 0x0000u);
  EXPECT_EQ(Konami::ReadFujitsuFlash(2, PORT), 0xFFFFu);

  // Pair 1 above 0x200000: program a word there through the port after a reset to read array.
  Port(0, 0xF0F0);
  Port(2, 0);
  Port(6, 0x40); // address bit 21
  EXPECT_EQ(Flash().address, 0x200000u);
  // The unlock and program sequence again, now on pair 1: AA to 0xAAA, 55 to 0x2AAA, A0 to 0xAAA,
  // then the data to 0x20. The high part is written again after each low part.
  Port(2, 0x555);
  Port(6, 0x40);
  Port(0, 0xAAAA);
  Port(2, 0x1555);
  Port(6, 0x40);
  Port(0, 0x5555);
  Port(2, 0x555);
  Port(6, 0x40);
  Port(0, 0xA0A0);
  Port(2, 0x10);
  Port(6, 0x40);
  Port(0, 0x1234);
  EXPECT_EQ(Flash().chips[2][0x20], 0x34);
  EXPECT_EQ(Flash().chips[3][0x20], 0x12);
  EXPECT_EQ(Konami::ReadFujitsuFlash(2, PORT), 0x1234u);
  // One read took the address from 0x200020 to 0x200021, so the program write before it had not
  // moved it. The read at PORT + 8 leaves it alone too.
  EXPECT_EQ(Flash().address, 0x200021u);
  EXPECT_EQ(Konami::ReadFujitsuFlash(2, PORT + 8), 0u);
  EXPECT_EQ(Flash().address, 0x200021u);
}

TEST_F(KonamiGVFujitsuFlashTest, EraseCommands)
{
  struct Case
  {
    const char* name;
    u32 address;
    u8 command;
    u32 erased_start, erased_end;
  };
  // Sectors are 64 KiB and any address inside one selects it: 0x12345 erases 0x10000 to 0x1FFFF.
  // The last row has an empty range, because a chip erase at the wrong address must change
  // nothing.
  const Case cases[] = {
    {"sector", 0x12345, 0x30, 0x10000, 0x20000},
    {"last sector", 0x1FFFFF, 0x30, 0x1F0000, 0x200000},
    {"chip", 0xAAA, 0x10, 0, CHIP},
    {"chip needs the unlock address", 0x1234, 0x10, 0, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    StartInMemory(0x00);
    Unlock(2);
    Konami::StepFujitsuFlashCommand(2, 0x555, 0x80);
    Unlock(2);
    Konami::StepFujitsuFlashCommand(2, c.address, c.command);
    const std::vector<u8>& chip = Flash().chips[2];
    const auto erased = [&](u32 i) { return chip[i] == 0xFF; };
    // The bytes just outside the range must survive. The guards skip the side where the range
    // touches the start or end of the chip and no such byte exists.
    if (c.erased_start > 0)
    {
      EXPECT_FALSE(erased(c.erased_start - 1));
    }
    if (c.erased_end > c.erased_start)
    {
      EXPECT_TRUE(std::all_of(chip.begin() + c.erased_start, chip.begin() + c.erased_end, [](u8 b) { return b == 0xFF; }));
    }
    if (c.erased_end < CHIP)
    {
      EXPECT_FALSE(erased(c.erased_end));
    }
    EXPECT_EQ(Flash().chipDirty[2], c.erased_end > c.erased_start);
    EXPECT_EQ(Flash().chips[1][c.erased_start], 0x00);
    // The chip is back in array read mode even after the refused erase.
    EXPECT_EQ(Flash().chipModes[2], 0);
  }
}

TEST_F(KonamiGVFujitsuFlashTest, ShutdownSavesOnlyTheDirtyChips)
{
  StartInMemory(0x00);
  Konami::GVBoardState& board = Board();
  // StartInMemory leaves the paths empty, so they are filled in for all four chips; that way a
  // missing flash0 means it was skipped for being unchanged.
  board.persistenceDirectory = m_dir.File("nvram/simpbowl");
  for (u32 chip = 0; chip < 4; chip++)
    board.fujitsuFlash.paths[chip] = board.persistenceDirectory + "/flash" + std::to_string(chip);
  // Erasing chip 3 is what makes it dirty, and its 0xFF content tells the saved file from the 0x00
  // the chips started with.
  Unlock(3);
  Konami::StepFujitsuFlashCommand(3, 0x555, 0x80);
  Unlock(3);
  Konami::StepFujitsuFlashCommand(3, 0x555, 0x10);

  Konami::SaveFujitsuFlash();
  EXPECT_FALSE(FileSystem::FileExists(board.fujitsuFlash.paths[0].c_str()));
  EXPECT_EQ(KonamiGVTest::ReadFile(board.fujitsuFlash.paths[3]), std::vector<u8>(CHIP, 0xFF));
  // Saving clears the flag, so an unchanged chip is not due for saving again.
  EXPECT_FALSE(board.fujitsuFlash.chipDirty[3]);
  EXPECT_TRUE(board.fujitsuFlash.persistence[3].recorded);
}
