// The Taito G-Net board: content checks and set-up, the flash command machines, the EXP1 decode by
// JP1 and FC mode, the FC registers, the ZOOM board started from flash, the flash files, the
// install hand-off and the "ZNGNet" section.
#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_gnet.h"

#include "core/arcade_boards.h"
#include "core/arcade_output_private.h"
#include "core/bios.h"
#include "core/system.h"

#include "support/cpu_harness.h"
#include "support/file_size_limit.h"
#include "support/log_recorder.h"
#include "support/zn_media.h"
#include "support/zn_zoom_tone.h"

#include "core/arcade/archive_writer.h"
#include "core/arcade/drive_test_util.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using SonyZN::GNET_U27;
using SonyZN::GNET_U29;
using SonyZN::GNET_U30;
using SonyZN::GNET_U55;
using SonyZN::GNET_U56;

// Read3 and Write3 subtract this base, so the tests can name full physical addresses: 0x1FB40000
// reaches the board as offset 0x140000.
constexpr u32 EXP3 = 0x1FA00000;
// The same count sizes the CHD and fills its IDENTIFY data, so the two agree on the card's
// capacity.
constexpr u32 CARD_BLOCKS = 60;
// Base names of the flash files in the NVRAM folder, one for each chip.
const char* const FILES[] = {"u30", "u27", "u56", "u55", "u29"};

// Test data in which a read from the wrong offset shows. The i * 7 term alone would repeat every
// 256 bytes, so the i >> 9 term adds one for each further 512 bytes: with seed 0x30, byte 0 is
// 0x30, byte 1 is 0x37 and byte 512 is 0x31. The whole pattern repeats after 128 KiB, so a shift
// by a multiple of that is not seen.
std::vector<u8> Pattern(size_t size, u8 seed)
{
  std::vector<u8> bytes(size);
  for (size_t i = 0; i < size; i++)
    bytes[i] = static_cast<u8>(seed + i * 7 + (i >> 9));
  return bytes;
}

// The installed board is one global object. A test that boots a second time has to call
// SonyZN::Shutdown first, and references taken from Board() or GNet() must then be taken again.
class GNetBoardTest : public DriveTest::DriveFixture
{
protected:
  void SetUp() override
  {
    DriveFixture::SetUp();
    Arcade::Output::Initialize("gnet", "zn");
  }
  void TearDown() override
  {
    // Shutdown writes changed flash into NVRAM(), so it has to run before the base fixture is torn
    // down.
    SonyZN::Shutdown();
    Arcade::Output::Shutdown();
    DriveFixture::TearDown();
  }

  // A PC Card CHD with the given CIS and IDENTIFY items (none when empty).
  std::string Card(const std::vector<u8>& cis, const std::vector<u8>& identify, const std::string& name = "card.chd")
  {
    // An item left out here is truly absent from the CHD, which is how the missing CIS and missing
    // IDENTIFY cases are made.
    std::vector<TestSupport::ChdMetadata> items;
    if (!cis.empty())
      items.push_back({TestSupport::ChdTag("CIS "), 0, cis});
    if (!identify.empty())
      items.push_back({TestSupport::ChdTag("IDNT"), 0, identify});
    return Write({.blocks = CARD_BLOCKS, .extra = items}, name);
  }
  // The number in the CIS is what tells the two kinds of card apart: 0x0045 makes the board see an
  // installer card, 0x0123 a game card.
  std::string InstallerCard() { return Card(TestSupport::MakeGNetCIS(0x0045), TestSupport::MakeIdentify(CARD_BLOCKS)); }
  std::string GameCard() { return Card(TestSupport::MakeGNetCIS(0x0123), TestSupport::MakeIdentify(CARD_BLOCKS)); }

  // U30 and F35 get different seeds, so a read from one cannot pass for the other. The set name
  // matters too: MawasundaWeightsAndLampsGoToTheirOutputs needs "mawasunda" for its outputs.
  SonyZN::TaitoGNetContent Content(const std::string& card, bool zn1 = false, std::string set = "gnetset")
  {
    return {.setName = std::move(set),
            .u30Image = Pattern(SonyZN::GNET_U30_SIZE, 0x30),
            .f35Image = Pattern(SonyZN::GNET_F35_SIZE, 0x35),
            .pcCardPath = card,
            .communicationBoard = false,
            .zn1Board = zn1};
  }
  std::string NVRAM() const { return m_dir.File("nvram"); }
  std::string NVRAMFile(const char* name) const { return NVRAM() + "/" + name; }

  // Installs the board with a zero-filled 512 KiB BIOS and resets it only when that succeeded. The
  // reset leaves FC control at 0x10, the starting point of the tests that follow. Flash files
  // already in NVRAM() take the place of the images in content.
  bool Boot(SonyZN::TaitoGNetContent content, Error* error = nullptr)
  {
    BIOS::Image bios;
    bios.data.assign(0x80000, 0);
    Error local;
    const bool booted = SonyZN::InitializeTaitoGNet(bios, std::move(content), NVRAM(), error ? error : &local);
    if (booted)
      SonyZN::Reset();
    return booted;
  }
  // Valid only between a successful Boot and the next Shutdown, as the pointer is used without a
  // check.
  static SonyZN::BoardState& Board() { return *SonyZN::GetInstalledBoard(); }
  static SonyZN::GNetBoard& GNet() { return *Board().gnet; }

  // Width is in bytes (1, 2 or 4), and the offset counts from the start of EXP1.
  static u32 Read1(u32 width, u32 offset) { return SonyZN::ReadEXP1Board(width, offset); }
  static void Write1(u32 width, u32 offset, u32 value) { SonyZN::WriteEXP1(width, offset, value); }
  static u32 Read3(u32 width, u32 address) { return SonyZN::ReadEXP3(width, address - EXP3); }
  static void Write3(u32 width, u32 address, u32 value) { SonyZN::WriteEXP3(width, address - EXP3, value); }
  // Byte write to the FC control register. As the tests use it, bit 2 maps the wave flash into
  // EXP1, bit 4 holds the ZOOM board in reset and a fall of bit 5 kicks the watchdog.
  static void Control(u8 value) { Write3(1, 0x1FB40000, value); }

  // A file that cannot be read comes back empty, so a comparison with the expected contents fails
  // instead of crashing.
  static std::vector<u8> ReadFile(const std::string& path)
  {
    const auto data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
    return data ? std::vector<u8>(data->data(), data->data() + data->size()) : std::vector<u8>();
  }

  // Cut to the bytes really written, so two states can be compared for size and content. A state
  // has to fit in 1 MiB. The check is an EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  static std::vector<u8> SaveState()
  {
    std::vector<u8> buffer(0x100000);
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
    EXPECT_TRUE(SonyZN::DoState(sw));
    buffer.resize(sw.GetPosition());
    return buffer;
  }
  // Takes a copy, so the caller can load the same state several times.
  static bool LoadState(std::vector<u8> buffer)
  {
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
    return SonyZN::DoState(sw);
  }
};

// --- Content and set-up -----------------------------------------------------------------------------------

TEST_F(GNetBoardTest, ValidationChecksProfileFirmwareAndMedia)
{
  const std::string firmware_zip = m_dir.File("coh3002t.zip");
  const std::vector<u8> firm = Pattern(2 * 1024 * 1024, 1);
  const std::vector<u8> eprom = Pattern(1024 * 1024, 2);
  ASSERT_TRUE(ArcadeTest::WriteZip(firmware_zip, {{"firm.bin", firm}, {"eprom.bin", eprom}}));
  // Builds a database entry with no checksum, so a case can differ from the archive in name or
  // size alone.
  const auto rom = [](const char* region, const char* name, u32 size) {
    ArcadeDatabase::ROMEntry entry;
    entry.region = region;
    entry.name = name;
    entry.size = size;
    return entry;
  };
  const ArcadeDatabase::ROMEntry firm_rom = rom("firm", "firm.bin", 0x200000);
  const ArcadeDatabase::ROMEntry eprom_rom = rom("eprom", "eprom.bin", 0x100000);
  ArcadeDatabase::MediaEntry card;
  card.role = "pccard:ata:0:hdd_001";
  card.type = ArcadeDatabase::MediaType::CHDHardDisk;
  card.name = "gnetset";

  struct Case
  {
    const char* what;
    // Both message strings below are compared as prefixes, so text the loader appends after them
    // does not matter.
    std::string profile;
    std::vector<ArcadeDatabase::ROMEntry> roms;
    std::vector<ArcadeDatabase::MediaEntry> media;
    std::string content_path;
    std::string message;
  };
  const std::string missing = "Taito G-Net firmware definition 'coh3002t' is missing required U30/FC material";
  // Each case breaks one thing. The short U30 uses the ZN-1 profile, which needs no EPROM, so the
  // size of 0x100000 instead of 0x200000 is the only reason to refuse it. The last case gets past
  // the definition checks and fails on the archive itself.
  const Case cases[] = {
    {"FX-1 profile", "coh1000ta", {firm_rom, eprom_rom}, {card}, "x.chd",
     "Unsupported Taito G-Net hardware profile 'coh1000ta'."},
    {"no U30", "coh3002t", {eprom_rom}, {card}, "x.chd", missing},
    {"ZN-2 without the EPROM", "coh3002t_comm", {firm_rom}, {card}, "x.chd", missing},
    {"short U30", "coh1002t", {rom("firm", "firm.bin", 0x100000)}, {card}, "x.chd", missing},
    {"no card", "coh3002t", {firm_rom, eprom_rom}, {}, "x.chd",
     "Taito G-Net definition 'gnetset' is missing the PC Card hard-disk media 'pccard:ata:0:hdd_001'."},
    {"card of the wrong type", "coh3002t", {firm_rom, eprom_rom},
     {{.role = card.role, .type = ArcadeDatabase::MediaType::CHDCDROM, .name = {}, .sha1 = {}}},
     "x.chd", "Taito G-Net definition 'gnetset' is missing the PC Card hard-disk media 'pccard:ata:0:hdd_001'."},
    {"firmware member missing", "coh3002t", {firm_rom, rom("eprom", "other.bin", 0x100000)}, {card}, "x.chd",
     "Arcade ROM archive '" + firmware_zip + "' does not contain required ROM 'other.bin'."},
  };
  for (const Case& c : cases)
  {
    ArcadeDatabase::GameEntry game;
    game.id = "gnetset";
    game.hardwareProfile = c.profile;
    game.media = c.media;
    ArcadeDatabase::FirmwareEntry firmware;
    firmware.id = "coh3002t";
    firmware.roms = c.roms;
    Error error;
    const auto content = SonyZN::ValidateTaitoGNetContent(c.content_path, game, firmware_zip, firmware, &error);
    EXPECT_FALSE(content) << c.what;
    EXPECT_EQ(error.GetDescription().substr(0, c.message.size()), c.message) << c.what;
  }

  ArcadeDatabase::GameEntry game;
  game.id = "gnetset";
  game.media = {card};
  ArcadeDatabase::FirmwareEntry firmware;
  firmware.id = "coh3002t";
  firmware.roms = {firm_rom};
  // The same definition without an EPROM that fails for ZN-2 is complete here: F35 is then filled
  // with 0xFF.
  game.hardwareProfile = "coh1002t";
  Error error;
  // A CHD path is taken as it stands, with the extension in capitals too. The test creates no such
  // file, so validation does not open the card.
  auto zn1 = SonyZN::ValidateTaitoGNetContent("/cards/game.CHD", game, firmware_zip, firmware, &error);
  ASSERT_TRUE(zn1) << error.GetDescription();
  EXPECT_TRUE(zn1->zn1Board);
  EXPECT_EQ(zn1->u30Image, firm);
  EXPECT_EQ(zn1->f35Image, std::vector<u8>(1024 * 1024, 0xFF)) << "the ZN-1 board has no F35";
  EXPECT_EQ(zn1->pcCardPath, "/cards/game.CHD");
  firmware.roms = {firm_rom, eprom_rom};
  game.hardwareProfile = "coh3002t_comm";
  // When the content is a zip, the card is looked up as <media name>.chd in a folder named after
  // the set beside it.
  const std::string folder = m_dir.File("gnetset");
  ASSERT_TRUE(FileSystem::CreateDirectory(folder.c_str(), false, nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile((folder + "/gnetset.chd").c_str(), "card", nullptr));
  auto comm = SonyZN::ValidateTaitoGNetContent(m_dir.File("gnetset.zip"), game, firmware_zip, firmware, &error);
  ASSERT_TRUE(comm) << error.GetDescription();
  EXPECT_TRUE(comm->communicationBoard);
  EXPECT_EQ(comm->f35Image, eprom);
  EXPECT_EQ(comm->pcCardPath, folder + "/gnetset.chd") << "the database finds the card";
  ArcadeROMLoader::ClearArchiveCache();
}

TEST_F(GNetBoardTest, SetUpOpensTheCardReadsItsItemsAndFitsJP1OnAnInstallerCard)
{
  std::vector<u8> marked = Pattern(SonyZN::GNET_U30_SIZE, 0x30);
  // The installed marker: 0x01 at 0x5001F and 0x00 at 0x50020. The plain pattern holds 0x89 and
  // 0x90 there, so an unmarked image counts as not installed.
  marked[0x5001F] = 0x01;
  marked[0x50020] = 0x00;
  struct Case
  {
    const char* what;
    // Built only when its case runs. The cards are all written to the same card.chd, so making
    // them up front would leave each case with the last one.
    std::function<SonyZN::TaitoGNetContent()> content;
    std::string message; // empty: boots
    bool jp1 = false;
  };
  // The last two cases share one marked U30 and differ only in the board: the marker keeps JP1 off
  // on ZN-2, while on ZN-1 it stays fitted.
  const Case cases[] = {
    {"short U30", [&] { auto c = Content(GameCard()); c.u30Image.resize(100); return c; },
     "Invalid Taito G-Net validated content."},
    {"no card file", [&] { return Content(m_dir.File("none.chd")); }, "errno 2: No such file or directory"},
    {"no CIS", [&] { return Content(Card({}, TestSupport::MakeIdentify(CARD_BLOCKS))); },
     "Taito G-Net PC Card CHD 'card.chd' is missing CIS metadata."},
    {"no IDENTIFY", [&] { return Content(Card(TestSupport::MakeGNetCIS(0x45), {})); },
     "Taito G-Net PC Card CHD 'card.chd' is missing ATA IDENTIFY metadata."},
    {"game card", [&] { return Content(GameCard()); }, "", false},
    {"installer card", [&] { return Content(InstallerCard()); }, "", true},
    {"installer card, installed ZN-2",
     [&] { auto c = Content(InstallerCard()); c.u30Image = marked; return c; }, "", false},
    {"installer card, installed ZN-1",
     [&] { auto c = Content(InstallerCard(), true); c.u30Image = marked; return c; }, "", true},
  };
  for (const Case& c : cases)
  {
    // Without this the u30 file saved by an earlier case would be loaded in place of this case's
    // image, and the marker would be lost.
    FileSystem::RecursiveDeleteDirectory(NVRAM().c_str());
    Error error;
    EXPECT_EQ(Boot(c.content(), &error), c.message.empty()) << c.what;
    // For a case that boots the message is empty, so this compares two empty strings and passes.
    EXPECT_EQ(error.GetDescription().substr(0, c.message.size()), c.message) << c.what;
    if (c.message.empty())
    {
      EXPECT_EQ(GNet().jp1Fitted, c.jp1) << c.what;
      EXPECT_EQ(GNet().card.installer, std::string(c.what).starts_with("installer")) << c.what;
    }
    SonyZN::Shutdown();
  }
}

TEST_F(GNetBoardTest, FlashFilesAreSeededLoadedAndMustKeepTheirSize)
{
  TestSupport::LogRecorder log;
  ASSERT_TRUE(Boot(Content(GameCard())));
  // On the first run U30 is seeded from the set's image and the other four chips start erased, at
  // 0xFF.
  EXPECT_EQ(ReadFile(NVRAMFile("u30")), Pattern(SonyZN::GNET_U30_SIZE, 0x30));
  EXPECT_EQ(ReadFile(NVRAMFile("u27")), std::vector<u8>(SonyZN::GNET_U27_SIZE, 0xFF));
  for (const char* wave : {"u56", "u55", "u29"})
    EXPECT_EQ(ReadFile(NVRAMFile(wave)), std::vector<u8>(SonyZN::GNET_WAVE_SIZE, 0xFF)) << wave;
  EXPECT_TRUE(log.Contains(
    fmt::format("SonyZN.GNet FC flash initialized chip='U27' size=524288 path='{}'", NVRAMFile("u27"))));
  SonyZN::Shutdown();

  // A file the last run left is what the chip holds, whatever the set's seed.
  std::vector<u8> u27(SonyZN::GNET_U27_SIZE, 0x12);
  TestSupport::WriteBytes(NVRAMFile("u27"), u27);
  ASSERT_TRUE(Boot(Content(GameCard())));
  EXPECT_EQ(GNet().chips[GNET_U27].data, u27);
  EXPECT_TRUE(log.Contains(fmt::format("SonyZN.GNet FC flash loaded chip='U27' size=524288 path='{}'", NVRAMFile("u27"))));
  SonyZN::Shutdown();

  // A file of the wrong size stops the boot and stays on disk as it was, so a user's data is not
  // overwritten by a blank chip.
  TestSupport::WriteBytes(NVRAMFile("u55"), std::vector<u8>(100, 0));
  Error error;
  EXPECT_FALSE(Boot(Content(GameCard()), &error));
  EXPECT_EQ(error.GetDescription(),
            fmt::format("SonyZN.GNet U55 flash '{}' has size 100; expected 2097152 bytes.", NVRAMFile("u55")));
  EXPECT_EQ(ReadFile(NVRAMFile("u55")).size(), 100u) << "not replaced";

  // Boot cannot be given a U29 seed, so the loader is called directly on a bare board. The seed's
  // size is refused even though a good u29 file from the first boot is in the folder.
  SonyZN::BoardState board;
  board.persistenceDirectory = NVRAM();
  std::vector<u8> seed(10);
  Arcade::NVRAMPersistenceState record;
  EXPECT_FALSE(SonyZN::LoadGNetFlashPersistence(board, "U29", seed, SonyZN::GNET_WAVE_SIZE, record, &error));
  EXPECT_EQ(error.GetDescription(), "SonyZN.GNet U29 flash seed has size 10; expected 2097152 bytes.");
}

// --- Flash command machines ---------------------------------------------------------------------------------

TEST_F(GNetBoardTest, ProgramStoresOldAndValueAndOnlyAChangeMarksTheFlash)
{
  ASSERT_TRUE(Boot(Content(GameCard())));
  SonyZN::GNetBoard& g = GNet();
  // The bytes are set straight in the array, past the command machine. Words are little-endian, so
  // these two read as 0x1234.
  g.chips[GNET_U27].data[0x100] = 0x34;
  g.chips[GNET_U27].data[0x101] = 0x12;
  // 0x40 sets up a program and the next write is its data. Programming can only clear bits: 0x1234
  // AND 0xFFFF is still 0x1234, so nothing changed and nothing needs saving.
  ASSERT_TRUE(SonyZN::WriteGNetU27Flash(2, 0x100, 0x40));
  ASSERT_TRUE(SonyZN::WriteGNetU27Flash(2, 0x100, 0xFFFF));
  EXPECT_EQ(SonyZN::ReadGNetU27Flash(2, 0x100), 0x0080u) << "read-status mode after a program";
  SonyZN::WriteGNetU27Flash(1, 0, 0xFF);
  EXPECT_EQ(SonyZN::ReadGNetU27Flash(2, 0x100), 0x1234u);
  EXPECT_FALSE(g.flashDirty);
  EXPECT_FALSE(Board().gnetWaveFlashProgramming);

  // 0x10 is the other program set-up command, and 0xF0 returns to array reads just as 0xFF does.
  SonyZN::WriteGNetU27Flash(2, 0x200, 0x10);
  SonyZN::WriteGNetU27Flash(2, 0x200, 0x0000);
  SonyZN::WriteGNetU27Flash(1, 0, 0xF0);
  // The word at 0x200 is now 0x0000 and its neighbour at 0x202 is still erased, which makes
  // 0xFFFF0000 as one 32-bit read.
  EXPECT_EQ(SonyZN::ReadGNetU27Flash(4, 0x200), 0xFFFF0000u);
  EXPECT_TRUE(g.flashDirty);
  EXPECT_TRUE(Board().gnetWaveFlashProgramming) << "the sound program changed";
  // The count takes in the first program too, although it changed no bit.
  EXPECT_EQ(g.chips[GNET_U27].programCount, 2u);

  // A byte-wide or odd program write is a program error that leaves the array alone.
  SonyZN::WriteGNetU30Flash(2, 0x10, 0x40);
  SonyZN::WriteGNetU30Flash(1, 0x10, 0x00);
  // 0x90 is ready (0x80) plus program error (0x10).
  EXPECT_EQ(SonyZN::ReadGNetU30Flash(2, 0x10), 0x0090u);
  SonyZN::WriteGNetU30Flash(2, 0x10, 0x40);
  SonyZN::WriteGNetU30Flash(2, 0x11, 0x0000);
  // The status word is 0x0090, so its high byte at the odd offset is 0x00.
  EXPECT_EQ(SonyZN::ReadGNetU30Flash(1, 0x11), 0x00u) << "status high byte at an odd offset";
  SonyZN::WriteGNetU30Flash(2, 0, 0xFF);
  EXPECT_EQ(SonyZN::ReadGNetU30Flash(4, 0x10), SonyZN::ReadROMImage(Pattern(SonyZN::GNET_U30_SIZE, 0x30), 0x10, 4));
}

TEST_F(GNetBoardTest, EraseTakesTheBlockOfTheChipsLayoutAndABadConfirmIsAnEraseError)
{
  ASSERT_TRUE(Boot(Content(GameCard())));
  SonyZN::GNetBoard& g = GNet();
  struct Case
  {
    u32 chip;
    u32 address;
    u32 base;
    u32 size;
  };
  // U27 has a boot-block layout: 16 KiB at 0, an 8 KiB block at 0x4000, 96 KiB at 0x8000, then 128
  // KiB blocks. The cases for U30 and U29 expect 64 KiB blocks. An address inside a block erases
  // the whole of it, as 0x5000 does for 0x4000 to 0x5FFF.
  const Case cases[] = {{GNET_U27, 0x5000, 0x4000, 0x2000},  {GNET_U27, 0x10000, 0x8000, 0x18000},
                        {GNET_U27, 0x0, 0x0, 0x4000},        {GNET_U27, 0x7FFFE, 0x60000, 0x20000},
                        {GNET_U30, 0x12345, 0x10000, 0x10000}, {GNET_U29, 0x1F0000, 0x1F0000, 0x10000}};
  for (const Case& c : cases)
  {
    SonyZN::GNetFlashChip& chip = g.chips[c.chip];
    // Zeroed past the command machine, so that erased bytes stand out and the previous case leaves
    // no trace.
    std::fill(chip.data.begin(), chip.data.end(), u8{0x00});
    // Wave flash is numbered from U56, so GNET_U29 becomes wave 2.
    const auto write = [&](u32 offset, u32 value) {
      return c.chip == GNET_U27 ? SonyZN::WriteGNetU27Flash(2, offset, value) :
             c.chip == GNET_U30 ? SonyZN::WriteGNetU30Flash(2, offset, value) :
                                  SonyZN::WriteGNetWaveFlash(c.chip - GNET_U56, 2, offset, value);
    };
    // 0x20 sets up the erase and 0xD0 confirms it; both go to the address under test.
    write(c.address, 0x20);
    write(c.address, 0xD0);
    EXPECT_EQ(chip.status, 0x80) << c.address;
    // A step of 0x800 is fine enough, as the smallest block is 0x2000 bytes. The last byte of the
    // block is checked separately below.
    for (u32 i = 0; i < chip.data.size(); i += 0x800)
      EXPECT_EQ(chip.data[i], i >= c.base && i < c.base + c.size ? 0xFF : 0x00) << c.chip << " " << std::hex << i;
    EXPECT_EQ(chip.data[c.base + c.size - 1], 0xFF);
  }

  // The second write is judged as the confirm, so 0xFF here does not return to array reads. The
  // status becomes 0xA0, ready (0x80) plus erase error (0x20), and the block keeps its zeros.
  SonyZN::WriteGNetU27Flash(2, 0x8000, 0x20);
  SonyZN::WriteGNetU27Flash(2, 0x8000, 0xFF);
  EXPECT_EQ(SonyZN::ReadGNetU27Flash(2, 0x0), 0x00A0u);
  EXPECT_EQ(SonyZN::ReadGNetU27Flash(2, 0x1234), 0x00A0u) << "status everywhere until cleared";
  EXPECT_EQ(g.chips[GNET_U27].data[0x8000], 0x00);
  SonyZN::WriteGNetU27Flash(2, 0, 0x50);
  EXPECT_EQ(SonyZN::ReadGNetU27Flash(2, 0x0), 0x0080u) << "CLEAR_STATUS leaves read-status mode";
  SonyZN::WriteGNetU27Flash(2, 0, 0xFF);
  EXPECT_EQ(SonyZN::ReadGNetU27Flash(2, 0x8000), 0x0000u);
}

TEST_F(GNetBoardTest, IdentifierWordsRepeatEvery512Bytes)
{
  ASSERT_TRUE(Boot(Content(GameCard())));
  // 0x90 selects the identifier words. Wave 1 below is U55, which answers like U30.
  SonyZN::WriteGNetU30Flash(2, 0, 0x90);
  SonyZN::WriteGNetU27Flash(2, 0, 0x90);
  SonyZN::WriteGNetWaveFlash(1, 2, 0, 0x90);
  // The first two words are 0x00B0 and 0x00D0, low word first in a 32-bit read. The next two are
  // zero and the rest read as ones. 0x1FFE00 is the start of the last 512 bytes of the 2 MiB chip.
  const std::pair<u32, u32> te28f160[] = {{0, 0x00D000B0}, {0x200, 0x00D000B0}, {0x1FFE00, 0x00D000B0},
                                          {4, 0x00000000}, {8, 0xFFFFFFFF}};
  for (const auto& [offset, value] : te28f160)
  {
    EXPECT_EQ(SonyZN::ReadGNetU30Flash(4, offset), value) << offset;
    EXPECT_EQ(SonyZN::ReadGNetWaveFlash(1, 4, offset), value) << offset;
  }
  EXPECT_EQ(SonyZN::ReadGNetU30Flash(1, 2), 0xD0u);
  EXPECT_EQ(SonyZN::ReadGNetU30Flash(1, 3), 0x00u);
  // U27 has only two identifier words, 0x0089 and 0x4471, so offset 4 already reads as ones.
  EXPECT_EQ(SonyZN::ReadGNetU27Flash(4, 0x400), 0x44710089u);
  EXPECT_EQ(SonyZN::ReadGNetU27Flash(4, 4), 0xFFFFFFFFu);
  // A 32-bit read that starts two bytes before the end gives all ones.
  EXPECT_EQ(SonyZN::ReadGNetU30Flash(4, SonyZN::GNET_U30_SIZE - 2), 0xFFFFFFFFu) << "past the chip";
}

// --- EXP1 ---------------------------------------------------------------------------------------------------

TEST_F(GNetBoardTest, EXP1DecodesByJP1AndTheFCMode)
{
  ASSERT_TRUE(Boot(Content(GameCard())));
  SonyZN::GNetBoard& g = GNet();
  // Each chip is filled with the digits of its name, so a value read through EXP1 shows which chip
  // answered.
  const u8 fills[] = {0x30, 0x27, 0x56, 0x55, 0x29};
  for (u32 chip = 0; chip < SonyZN::GNET_CHIP_COUNT; chip++)
    std::fill(g.chips[chip].data.begin(), g.chips[chip].data.end(), fills[chip]);
  std::fill(g.f35.begin(), g.f35.end(), u8{0x35});
  g.card.cis = {0xC1, 0xC2};
  const auto word = [](u8 b) { return 0x01010101u * b; };

  struct Case
  {
    bool jp1;
    u8 control;
    u32 offset;
    u32 value;
  };
  // With JP1 fitted the normal map is F35 at 0, U27 at 0x100000 and again at 0x180000, and U30 at
  // 0x200000. Without it U30 moves to 0, 0x200000 belongs to the card's attribute window and U27
  // appears once at 0x300000. Control 0x14 shows the three wave chips, 2 MiB each, whatever JP1
  // is. With 0x12 or 0x13 the offsets tried read as open bus.
  const Case cases[] = {
    {true, 0x10, 0x000000, word(0x35)}, {true, 0x10, 0x0FFFFC, word(0x35)}, {true, 0x10, 0x100000, word(0x27)},
    {true, 0x10, 0x180000, word(0x27)}, {true, 0x10, 0x200000, word(0x30)}, {true, 0x10, 0x3FFFFC, word(0x30)},
    {true, 0x10, 0x400000, 0xFFFFFFFF}, {true, 0x14, 0x000000, word(0x56)}, {true, 0x14, 0x200000, word(0x55)},
    {true, 0x14, 0x5FFFFC, word(0x29)}, {true, 0x14, 0x600000, 0xFFFFFFFF}, {false, 0x10, 0x000000, word(0x30)},
    {false, 0x10, 0x1FFFFC, word(0x30)}, {false, 0x10, 0x200000, 0xFFFFFFFF}, {false, 0x10, 0x300000, word(0x27)},
    {false, 0x10, 0x37FFFC, word(0x27)}, {false, 0x10, 0x380000, 0xFFFFFFFF}, {false, 0x14, 0x400000, word(0x29)},
    {false, 0x12, 0x000000, 0xFFFFFFFF}, {false, 0x12, 0x300000, 0xFFFFFFFF}, {false, 0x13, 0x000000, 0xFFFFFFFF},
  };
  for (const Case& c : cases)
  {
    // The fields are set directly, not through Control, so that no side effect of an FC write
    // mixes with the decode.
    g.jp1Fitted = c.jp1;
    g.fcControl = c.control;
    EXPECT_EQ(Read1(4, c.offset), c.value) << c.jp1 << " " << int{c.control} << " " << std::hex << c.offset;
  }

  // The attribute window opens with RF5C296 registers 0x06 bit 0, 0x15 bit 6 and 0x03 bit 6 set.
  g.jp1Fitted = false;
  g.fcControl = 0x10;
  g.card.rf5c296[0x06] = 0x01;
  g.card.rf5c296[0x15] = 0x40;
  // Two of the three bits are not enough: the window still reads as open bus.
  EXPECT_EQ(Read1(4, 0x200000), 0xFFFFFFFFu);
  g.card.rf5c296[0x03] = 0x40;
  // CIS bytes sit on the even addresses and the odd ones read 0xFF: C1 FF C2 FF in memory makes
  // 0xFFC2FFC1.
  EXPECT_EQ(Read1(4, 0x200000), 0xFFC2FFC1u);
  // Offset 0x200 of the attribute window is the card's configuration option register, not CIS
  // data.
  Write1(1, 0x200200, 0x41);
  EXPECT_EQ(g.card.cor, 0x41);

  // JP1 fitted with the normal map: the F35 EPROM ignores writes.
  g.jp1Fitted = true;
  Write1(2, 0x000000, 0x40);
  Write1(2, 0x000000, 0x0000);
  EXPECT_EQ(Read1(2, 0), 0x3535u);
  // The program aimed at F35 must not fall through to U30, which has offset 0 in the map without
  // JP1.
  EXPECT_EQ(g.chips[GNET_U30].data[0], 0x30);
  Write1(2, 0x200010, 0x40);
  Write1(2, 0x200010, 0x0000);
  EXPECT_EQ(g.chips[GNET_U30].data[0x10], 0x00) << "U30 behind JP1";
}

// The main CPU runs from U30: a program that changes it, or a change of the map mode, drops the code
// compiled from EXP1.
TEST_F(GNetBoardTest, AU30ChangeOrAMapChangeDropsTheCodeCompiledFromEXP1)
{
  TestSupport::CPUHarness harness(CPUExecutionMode::CachedInterpreter);
  ASSERT_TRUE(harness.LoadProgram("zn_exp1_banks")); // for its halt loop
  SonyZN::TaitoGNetContent content = Content(GameCard());
  // A three-word routine that returns 0xFF in s0. The immediate is the low half of the first word,
  // so it lies at 0x1000 in the flash and can be changed by one program command.
  const u32 routine[] = {0x341000FF /* ori s0, zero, 0xFF */, 0x03E00008 /* jr ra */, 0x00000000};
  std::memcpy(&content.u30Image[0x1000], routine, sizeof(routine));
  ASSERT_TRUE(Boot(std::move(content)));
  // s0 is cleared first, so a result left by an earlier call cannot pass, and ra sends the
  // routine's return to the halt loop.
  const auto call = [&harness](u32 address) {
    CPU::g_state.r[static_cast<u8>(CPU::Reg::s0)] = 0;
    CPU::g_state.r[static_cast<u8>(CPU::Reg::ra)] = TestSupport::CPUHarness::HALT_ADDRESS;
    CPU::SetPC(address);
    harness.RunUntilHalt();
    return harness.GetReg(CPU::Reg::s0);
  };
  // 0xBF001000 is the uncached address of EXP1 offset 0x1000, which is U30 here as JP1 is not
  // fitted.
  EXPECT_EQ(call(0xBF001000), 0xFFu);
  Write1(2, 0x1000, 0x40);
  // 0x00FF AND 0x000F is 0x000F, so the same instruction now loads 0x0F.
  Write1(2, 0x1000, 0x000F);
  // Back to array reads before the call; in read-status mode the CPU would fetch status words
  // instead of code.
  Write1(2, 0x1000, 0xFF);
  EXPECT_EQ(call(0xBF001000), 0x0Fu);

  // The wave-flash map puts U56 where U30 was. By now the block has been recorded three times and is
  // no longer cached: the map change back must still run U30's code.
  std::memcpy(&GNet().chips[GNET_U56].data[0x1000], routine, sizeof(routine));
  GNet().chips[GNET_U56].data[0x1000] = 0x56;
  Control(0x14);
  EXPECT_EQ(call(0xBF001000), 0x56u);
  Control(0x10);
  EXPECT_EQ(call(0xBF001000), 0x0Fu);
}

// --- FC registers and the ZOOM board ------------------------------------------------------------------------

TEST_F(GNetBoardTest, EXP3RegistersAnswerByWidth)
{
  ASSERT_TRUE(Boot(Content(GameCard())));
  // Only the low byte is kept, so 0x1234A5 leaves 0xA5.
  Write3(4, 0x1FA30000, 0x1234A5);
  Write3(2, 0x1FB60000, 0xBEEF);
  Write3(4, 0x1FB60000, 0x1111);
  Write3(1, 0x1FB68000, 0x77);
  Write3(2, 0x1FB68000, 0x88);
  Write3(2, 0x1FB70000, 0x01);
  const SonyZN::GNetBoard& g = GNet();
  EXPECT_EQ(g.control3, 0xA5);
  EXPECT_EQ(g.fcAccessLatch, 0xBEEF) << "16-bit only";
  EXPECT_EQ(g.fcCompanionSelector, 0x77) << "8-bit only";
  EXPECT_EQ(g.externalBusWidth, 1);
  // The register is one byte wide, and the bytes above it read as ones.
  const std::pair<u32, u32> reads[] = {{1, 0xA5}, {2, 0xFFA5}, {4, 0xFFFFFFA5}};
  for (const auto& [width, value] : reads)
    EXPECT_EQ(Read3(width, 0x1FA30000), value) << width;
  EXPECT_EQ(Read3(4, 0x1FB40000), 0xFFFFFF10u) << "FC control after a reset";
  // The bus width register answers 2 here, not the 1 written above.
  EXPECT_EQ(Read3(2, 0x1FB70000), 2u);
  EXPECT_EQ(Read3(1, 0x1FA30001), 0xFFFFFFFFu) << "the rest of the block";
  // A reset clears the access latch but leaves control3 alone, so software finds its last value
  // there.
  SonyZN::Reset();
  EXPECT_EQ(GNet().control3, 0xA5) << "kept across a reset";
  EXPECT_EQ(GNet().fcAccessLatch, 0);
}

TEST_F(GNetBoardTest, FCControlWritesKickReleaseAndDropInTheirOrder)
{
  ASSERT_TRUE(Boot(Content(GameCard())));
  TestSupport::LogRecorder log;
  // Bit 5 goes up and down while bit 4 stays set, so this is a kick with no release of the ZOOM
  // board.
  Control(0x30);
  Control(0x10);
  EXPECT_TRUE(SonyZN::FindBoardEvent(SonyZN::BoardEvent::TaitoMB3773Watchdog)->IsActive()) << "bit 5 fell: a kick";

  // Blank U27: the release starts nothing and the ZOOM windows stay closed, logging once.
  Control(0x00);
  EXPECT_FALSE(TaitoFX1BZoom::IsActive());
  EXPECT_EQ(Read3(2, 0x1FBE0000), 0xFFFFFFFFu);
  Write3(2, 0x1FBE0000, 1);
  Read3(2, 0x1FBC0000);
  // There were two reads, at 0x1FBE0000 and 0x1FBC0000, but one log line: the message is limited
  // for reads and for writes separately, not for each address.
  EXPECT_EQ(log.CountContaining("ZOOM host read before installed flash is ready"), 1u);
  EXPECT_EQ(log.CountContaining("ZOOM host write before installed flash is ready"), 1u);

  // A sound program in U27: the next host access starts the board from the flash.
  const std::vector<u8> program = TestSupport::ZoomTone::Program();
  // U27 is erased, so each program stores its word unchanged. The low byte comes from the even
  // address.
  for (u32 i = 0; i < 0x100; i += 2)
  {
    SonyZN::WriteGNetU27Flash(2, i, 0x40);
    SonyZN::WriteGNetU27Flash(2, i, program[i] | (program[i + 1] << 8));
  }
  SonyZN::WriteGNetU27Flash(2, 0, 0xFF);
  EXPECT_TRUE(Board().gnetWaveFlashProgramming);
  Write3(1, 0x1FBE0002, 0x5A);
  EXPECT_TRUE(TaitoFX1BZoom::IsActive());
  // The access that starts the board is carried out as well: its byte reads back from the shared
  // memory.
  EXPECT_EQ(Read3(1, 0x1FBE0002), 0x5Au);
  EXPECT_FALSE(Board().gnetWaveFlashProgramming) << "the board runs what the flash holds";
  // The wave size is three chips of 2 MiB, 6291456 bytes.
  EXPECT_EQ(log.CountContaining("SonyZN.GNet ZOOM initialized from installed flash u27=524288B waves=6291456B "
                                "shared=256B"),
            1u);

  // Holding it in reset closes the windows; a release with unchanged flash resets the running board.
  Control(0x10);
  EXPECT_EQ(Read3(1, 0x1FBE0002), 0xFFFFFFFFu);
  Control(0x00);
  EXPECT_TRUE(TaitoFX1BZoom::IsActive());
  EXPECT_EQ(log.CountContaining("ZOOM initialized from installed flash"), 1u);
  // With the waves changed since, the release starts it again from the flash.
  SonyZN::WriteGNetWaveFlash(0, 2, 0, 0x40);
  SonyZN::WriteGNetWaveFlash(0, 2, 0, 0x0000);
  // Bit 4 has to go up before it can fall again, as the release is what compares the flash with
  // what the board runs.
  Control(0x10);
  Control(0x00);
  EXPECT_EQ(log.CountContaining("ZOOM initialized from installed flash"), 2u);
}

// --- Flash files --------------------------------------------------------------------------------------------

// Programs one word of every chip and a U30 erase: all five files need saving.
void ChangeEveryChip()
{
  SonyZN::WriteGNetU30Flash(2, 0x100, 0x40);
  SonyZN::WriteGNetU30Flash(2, 0x100, 0x0000);
  SonyZN::WriteGNetU27Flash(2, 0x100, 0x40);
  SonyZN::WriteGNetU27Flash(2, 0x100, 0x0000);
  for (u32 wave = 0; wave < 3; wave++)
  {
    SonyZN::WriteGNetWaveFlash(wave, 2, 0x100, 0x40);
    // Each wave gets its own value on erased cells: U56 0x1200, U55 0x1201, U29 0x1202. That is
    // why the saved u55 file holds 0x01 at 0x100.
    SonyZN::WriteGNetWaveFlash(wave, 2, 0x100, 0x1200 + wave);
  }
}

TEST_F(GNetBoardTest, ShutdownSavesTheChangedFlashAndAFailedSaveKeepsTheOlderFiles)
{
  ASSERT_TRUE(Boot(Content(GameCard())));
  std::map<std::string, std::vector<u8>> before;
  for (const char* name : FILES)
    before[name] = ReadFile(NVRAMFile(name));
  ChangeEveryChip();

  // Writes fail as on a full disk: all five are tried, each logs, the flash stays dirty.
  {
    TestSupport::LogRecorder log;
    // Smaller than the smallest file, so no save can succeed. The scope ends the limit before the
    // files are read and saved again.
    TestSupport::ScopedFileSizeLimit limit(4096);
    SonyZN::SaveGNetFCFlash();
    EXPECT_EQ(log.CountContaining("SonyZN.GNet FC flash save failed chip="), 5u);
    EXPECT_TRUE(log.Contains(
      fmt::format("SonyZN.GNet FC flash save failed chip='U56' size=2097152 path='{}'", NVRAMFile("u56"))));
  }
  // Keeping the flag is what lets the later Shutdown try again, so a full disk does not lose the
  // changes for good.
  EXPECT_TRUE(GNet().flashDirty);
  for (const char* name : FILES)
    EXPECT_EQ(ReadFile(NVRAMFile(name)), before[name]) << name;

  // The writer dies part-way through a file: the older files stay whole.
  EXPECT_TRUE(TestSupport::DiesOfFileSizeLimit([] { SonyZN::SaveGNetFCFlash(); }, 1024 * 1024));
  for (const char* name : FILES)
    EXPECT_EQ(ReadFile(NVRAMFile(name)), before[name]) << name;

  TestSupport::LogRecorder log;
  SonyZN::Shutdown();
  EXPECT_TRUE(log.Contains("SonyZN.GNet FC flash saved set='gnetset' chips='U30/U27/U56/U55/U29'"));
  EXPECT_EQ(ReadFile(NVRAMFile("u55"))[0x100], 0x01);
  EXPECT_EQ(ReadFile(NVRAMFile("u30"))[0x100], 0x00);

  // Unchanged flash writes nothing.
  ASSERT_TRUE(Boot(Content(GameCard())));
  TestSupport::LogRecorder quiet;
  SonyZN::Shutdown();
  EXPECT_EQ(quiet.CountContaining("SonyZN.GNet FC flash saved"), 0u);
}

// --- Install hand-off ---------------------------------------------------------------------------------------

TEST_F(GNetBoardTest, TheHandOffWaitsASecondOfIdleFlashThenRemovesJP1AndSavesBeforeTheReset)
{
  SonyZN::TaitoGNetContent content = Content(InstallerCard());
  // Programming only clears bits, so the four bytes around the marker start erased. The writes
  // 0x01FF and 0xFF00 then leave exactly FF 01 00 FF from 0x5001E on.
  std::fill_n(content.u30Image.begin() + 0x5001E, 4, u8{0xFF});
  ASSERT_TRUE(Boot(std::move(content)));
  ASSERT_TRUE(GNet().jp1Fitted);
  const u64 second = System::GetTicksPerSecond();
  // Moves the emulated clock without running the CPU.
  const auto advance = [](u64 ticks) { CPU::g_state.pending_ticks += static_cast<u32>(ticks); };
  // The marker first (U30 behind JP1 at 0x200000), then more programming for a while.
  Write1(2, 0x200000 + 0x5001E, 0x40);
  Write1(2, 0x200000 + 0x5001E, 0x01FF);
  Write1(2, 0x200000 + 0x50020, 0x40);
  Write1(2, 0x200000 + 0x50020, 0xFF00);
  // Forty steps of a twentieth of a second make two seconds. Each step programs a fresh word of
  // U27, at 0x100000 behind JP1, so the idle time starts over and the marker alone does not end
  // the installation.
  for (u32 frame = 0; frame < 40; frame++)
  {
    SonyZN::UpdateFrame();
    Write1(2, 0x100000 + frame * 2, 0x40);
    Write1(2, 0x100000 + frame * 2, 0x0000);
    advance(second / 20);
  }
  EXPECT_TRUE(GNet().jp1Fitted) << "activity two seconds after the marker";
  // The idle second counts from the frame update that notices the last program, not from the
  // program itself. A twentieth of a second had already passed before this call, yet second - 2
  // ticks later JP1 is still fitted.
  SonyZN::UpdateFrame();
  advance(second - 2);
  SonyZN::UpdateFrame();
  EXPECT_TRUE(GNet().jp1Fitted) << "not yet a second";
  // These two ticks complete the second exactly.
  advance(2);
  SonyZN::UpdateFrame();
  EXPECT_FALSE(GNet().jp1Fitted);
  // The hand-off only asks for a reset; the owner of the main loop takes the request and performs
  // it.
  EXPECT_TRUE(Board().mb3773ResetRequest);

  ASSERT_TRUE(SonyZN::TakePendingBoardReset());
  // Neither Reset nor Shutdown has run yet, so the file can only have been written by the
  // hand-off.
  const std::vector<u8> u30 = ReadFile(NVRAMFile("u30"));
  ASSERT_EQ(u30.size(), SonyZN::GNET_U30_SIZE);
  EXPECT_EQ(u30[0x5001F], 0x01) << "saved before the reset";
  EXPECT_EQ(u30[0x50020], 0x00);
  SonyZN::Reset();
  EXPECT_FALSE(GNet().jp1Fitted) << "JP1 stays removed";
  // Offset 0x5001F belonged to F35 while JP1 was fitted, so reading the marker there shows that
  // U30 has taken its place.
  EXPECT_EQ(Read1(1, 0x05001F), 0x01u) << "the main CPU boots from U30";
}

// --- Save state ---------------------------------------------------------------------------------------------

TEST_F(GNetBoardTest, StatesRoundTripCarryTheZoomBoardOnlyWhenItRunsAndRefuseBrokenTransfers)
{
  ASSERT_TRUE(Boot(Content(GameCard())));
  SonyZN::GNetBoard& g = GNet();
  g.card.rf5c296[0x06] = 0x40;
  // A value that a reset does not produce, so finding it after a load shows that it came from the
  // state.
  g.fcControl = 0x11;
  const std::vector<u8> without_zoom = SaveState();

  std::copy_n(TestSupport::ZoomTone::Program().begin(), 0x100, g.chips[GNET_U27].data.begin());
  // The program was copied straight into the array, past the command machine, so the flag has to
  // be cleared by hand before the ZOOM board is installed.
  g.soundProgramMissing = false;
  ASSERT_TRUE(SonyZN::InstallGNetZoom());
  const std::vector<u8> with_zoom = SaveState();
  EXPECT_GT(with_zoom.size(), without_zoom.size() + 0x20000) << "the ZOOM board's section follows";

  ASSERT_TRUE(LoadState(without_zoom));
  EXPECT_FALSE(TaitoFX1BZoom::IsActive()) << "a state without the ZOOM board stops it";
  EXPECT_EQ(g.fcControl, 0x11);
  TestSupport::LogRecorder log;
  ASSERT_TRUE(LoadState(with_zoom));
  EXPECT_TRUE(TaitoFX1BZoom::IsActive()) << "started again from the flash";
  // Saving again gives the same bytes, so restarting the ZOOM board from the flash loses none of
  // the saved state.
  EXPECT_EQ(SaveState(), with_zoom);
  // A running board whose flash has not changed keeps running; a changed flash starts it again.
  ASSERT_TRUE(LoadState(with_zoom));
  // The log began after the first install, so the one line belongs to the restart in the load
  // before; this load added none.
  EXPECT_EQ(log.CountContaining("ZOOM initialized from installed flash"), 1u);
  SonyZN::WriteGNetWaveFlash(2, 2, 0x10, 0x40);
  SonyZN::WriteGNetWaveFlash(2, 2, 0x10, 0x0000);
  ASSERT_TRUE(LoadState(with_zoom));
  EXPECT_EQ(log.CountContaining("ZOOM initialized from installed flash"), 2u);

  // A sector transfer with data requested and no sector left is not one a run leaves.
  const auto ata_offset = [&](const std::vector<u8>& state) {
    // Finds the ATA part of a state by a fixed distance of 24 bytes from the start of the marker.
    // This distance and the offsets used below (7 status, 9 transfer kind, 10 buffer, 522 buffer
    // index, 530 sectors remaining) follow the order in which the fields are saved, so a change to
    // that layout must be carried over here.
    const std::string marker = "ZNGNet";
    const auto at = std::search(state.begin(), state.end(), marker.begin(), marker.end());
    return static_cast<size_t>(at - state.begin()) + marker.size() + 2 + 16;
  };
  std::vector<u8> broken = without_zoom;
  const size_t ata = ata_offset(broken);
  broken[ata + 7] = 0x58; // status: DRQ
  broken[ata + 9] = 2;    // reading sectors
  std::memset(&broken[ata + 10 + 512 + 8], 0, 4); // sectors remaining
  EXPECT_FALSE(LoadState(broken));
  // One sector remaining makes the same transfer valid, so the refusal above was due to the count
  // and not to the other edited bytes.
  broken[ata + 10 + 512 + 8] = 1;
  EXPECT_TRUE(LoadState(broken));
  broken[ata + 10] = 0x00;
  // The index becomes 0xFFFFFFFF, far outside the 512-byte buffer. It must be refused on loading,
  // before a data access could use it.
  std::memset(&broken[ata + 10 + 512], 0xFF, 4); // buffer index
  EXPECT_FALSE(LoadState(broken));
}

TEST_F(GNetBoardTest, MawasundaWeightsAndLampsGoToTheirOutputs)
{
  ASSERT_TRUE(Boot(Content(GameCard(), false, "mawasunda")));
  // Returns -1 for an output that does not exist, so a missing name cannot pass for a lamp that is
  // off.
  const auto value = [](const std::string& name) {
    for (const Arcade::Output::OutputEntry& entry : Arcade::Output::TakeSnapshot().entries)
    {
      if (entry.name == name)
        return entry.value;
    }
    return -1;
  };
  // One 16-bit write carries both weights: the low byte 0x03 is weight 1 and the high byte 0x1F is
  // weight 2.
  Write1(2, 0x600000, 0x1F03);
  EXPECT_EQ(value("mawasunda_weight_1"), 3);
  EXPECT_EQ(value("mawasunda_weight_2"), 0x1F);
  // The lamps are active low: in 0xFFFE only bit 0 is clear, so only lamp 1 lights.
  Write1(2, 0x600002, 0xFFFE);
  EXPECT_EQ(value("mawasunda_lamp_1"), 1);
  EXPECT_EQ(value("mawasunda_lamp_2"), 0);
  // A 32-bit write covers both registers. The low half 0x0000 clears the weights, and the high
  // half 0x7FFF has only bit 15 clear, which lights lamp 16 and puts lamp 1 out.
  Write1(4, 0x600000, 0x7FFF0000);
  EXPECT_EQ(value("mawasunda_weight_1"), 0);
  EXPECT_EQ(value("mawasunda_lamp_16"), 1);
  EXPECT_EQ(value("mawasunda_lamp_1"), 0);
}

} // namespace
