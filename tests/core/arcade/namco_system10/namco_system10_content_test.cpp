#include "core/arcade/archive_writer.h"
#include "core/arcade/rom_entries.h"

#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/machine_handler_registry.h"
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade_boards.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/sha1_digest.h"

#include "support/chd_writer.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>

using ArcadeDatabase::GameEntry;
using ArcadeDatabase::ROMEntry;

namespace {

constexpr u32 SMALL_NAND = 0x1080000;
constexpr u32 FLASH_SIZE = 0x800000;

using ArcadeTest::MakeROM;

// Mostly one byte, which deflates quickly, with a marker at each end.
std::vector<u8> Image(u32 size, u8 fill)
{
  std::vector<u8> data(size, fill);
  data.front() = static_cast<u8>(fill ^ 0x5A);
  data.back() = static_cast<u8>(fill ^ 0xA5);
  return data;
}

class NamcoSystem10ContentTest : public testing::Test
{
protected:
  void TearDown() override { ArcadeROMLoader::ClearArchiveCache(); }

  std::string ContentPath() const { return m_dir.File(m_game.id + ".zip"); }

  void WriteArchive(const std::vector<ArcadeTest::Member>& members)
  {
    ASSERT_TRUE(ArcadeTest::WriteZip(ContentPath(), members));
  }

  std::string LoadMemNError()
  {
    Error error;
    EXPECT_FALSE(NamcoSystem10::LoadMemNContent(ContentPath(), m_game, &error).has_value());
    return error.GetDescription();
  }
  std::string LoadMemMError()
  {
    Error error;
    EXPECT_FALSE(NamcoSystem10::LoadMemMContent(ContentPath(), m_game, &error).has_value());
    return error.GetDescription();
  }

  TestSupport::TempDir m_dir;
  GameEntry m_game;
};

TEST_F(NamcoSystem10ContentTest, MemNRegionAndProfileChecksInOrder)
{
  struct Case
  {
    std::string profile;
    std::vector<std::pair<std::string, u32>> regions; // region, size
    std::string expected;
  };
  const std::vector<Case> cases = {
    {"", {}, "System 10 MEM(N) loader has no supported profile ''."},
    {"ns10_mrdrilr2", {}, "System 10 MEM(N) loader has no supported profile 'ns10_mrdrilr2'."},
    {"ns10_taiko2 ", {}, "System 10 MEM(N) loader has no supported profile 'ns10_taiko2 '."},
    {"ns10_taiko2", {}, "System 10 MEM(N) profile 'ns10_taiko2' requires sequential raw NAND regions beginning at "
                        "nand0/nand1."},
    {"ns10_taiko2",
     {{"nand0", SMALL_NAND}},
     "System 10 MEM(N) profile 'ns10_taiko2' requires sequential raw NAND regions beginning at nand0/nand1."},
    {"ns10_taiko2",
     {{"nand1", SMALL_NAND}, {"nand2", SMALL_NAND}},
     "System 10 MEM(N) profile 'ns10_taiko2' requires sequential raw NAND regions beginning at nand0/nand1."},
    // Not NAND slots: too long, no digit, upper case.
    {"ns10_ippo",
     {{"nand0", SMALL_NAND}, {"nand16", SMALL_NAND}, {"nandx", SMALL_NAND}, {"NAND0", SMALL_NAND}},
     "System 10 MEM(N) profile 'ns10_ippo' requires sequential raw NAND regions beginning at nand0/nand1."},
    {"ns10_ippo",
     {{"nand0", SMALL_NAND}, {"nand1", SMALL_NAND}, {"nand3", SMALL_NAND}},
     "System 10 MEM(N) profile 'ns10_ippo' is missing nand2 before its final NAND region."},
    // nand07 is slot 7, so three regions leave slot 2 empty.
    {"ns10_ippo",
     {{"nand0", SMALL_NAND}, {"nand1", SMALL_NAND}, {"nand07", SMALL_NAND}},
     "System 10 MEM(N) profile 'ns10_ippo' is missing nand2 before its final NAND region."},
    // nand1x is slot 1.
    {"ns10_g13jnr",
     {{"nand0", SMALL_NAND}, {"nand1x", SMALL_NAND}, {"nand1", SMALL_NAND}},
     "System 10 MEM(N) profile 'ns10_g13jnr' defines duplicate region 'nand1'."},
    {"ns10_g13jnr",
     {{"nand0", SMALL_NAND}, {"nand1", SMALL_NAND}, {"nand2", SMALL_NAND}, {"nand2", SMALL_NAND}},
     "System 10 MEM(N) profile 'ns10_g13jnr' defines duplicate region 'nand2'."},
    {"ns10_g13jnr",
     {{"nand0", 0x1000000}, {"nand1", SMALL_NAND}},
     "System 10 raw NAND 'rom0' uses a database layout that would alter the dumped 0x210-byte page image."},
  };

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.expected);
    m_game = {};
    m_game.id = "memnset";
    m_game.hardwareProfile = c.profile;
    for (size_t i = 0; i < c.regions.size(); i++)
      m_game.roms.push_back(MakeROM(c.regions[i].first, fmt::format("rom{}", i), c.regions[i].second));
    EXPECT_EQ(LoadMemNError(), c.expected);
  }
}

TEST_F(NamcoSystem10ContentTest, MemNRawNANDLayoutMustBePlain)
{
  m_game.id = "memnset";
  m_game.hardwareProfile = "ns10_taiko2";
  m_game.roms = {MakeROM("nand0", "rom0", SMALL_NAND), MakeROM("nand1", "rom1", SMALL_NAND)};
  m_game.roms[1].wordSwap = true;
  WriteArchive({{"rom0", Image(SMALL_NAND, 0x11)}});
  // The first chip loads; the second is refused.
  EXPECT_EQ(LoadMemNError(),
            "System 10 raw NAND 'rom1' uses a database layout that would alter the dumped 0x210-byte page image.");
}

class NamcoSystem10MemNSetTest : public NamcoSystem10ContentTest
{
protected:
  void SetUp() override
  {
    m_game.id = "cdset";
    m_game.hardwareProfile = "ns10_g13jnr";
    m_game.roms = {MakeROM("nand1", "chip1", SMALL_NAND), MakeROM("nand0", "chip0", SMALL_NAND),
                   MakeROM("pdrivecpu", "pdrive", 0x100)};
    m_chip0 = Image(SMALL_NAND, 0x20);
    m_chip1 = Image(SMALL_NAND, 0x31);
    m_pdrive = ArcadeTest::Bytes(0x100, 9);
    WriteArchive({{"chip0", m_chip0}, {"chip1", m_chip1}, {"pdrive", m_pdrive}});
  }

  // A CD-ROM medium and its CHD beside the content, in the set's folder; returns the CHD's path.
  std::string AddCDROM(std::string_view role, bool write_chd)
  {
    const TestSupport::ChdCDLayout layout = TestSupport::BuildChdCDLayout(
      {{"MODE1_RAW", "NONE", 4}}, [](u32, u32 frame, u8* out) { std::fill_n(out, 2448, static_cast<u8>(frame)); });
    TestSupport::ChdOptions options;
    options.hunkbytes = 4 * 2448;
    const TestSupport::ChdImage chd = TestSupport::WriteChd(options, layout.data, layout.metadata);
    m_chd_sha1 = SHA1Digest::DigestToString(chd.sha1);

    ArcadeDatabase::MediaEntry media;
    media.role = role;
    media.type = ArcadeDatabase::MediaType::CHDCDROM;
    media.name = "disc";
    media.sha1 = m_chd_sha1;
    m_game.media.push_back(media);

    const std::string folder = m_dir.File(m_game.id);
    const std::string path = folder + "/disc.chd";
    if (write_chd)
    {
      EXPECT_TRUE(FileSystem::CreateDirectory(folder.c_str(), false, nullptr));
      EXPECT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), chd.file.data(), chd.file.size(), nullptr));
    }
    return path;
  }

  std::vector<u8> m_chip0, m_chip1, m_pdrive;
  std::string m_chd_sha1;
};

TEST_F(NamcoSystem10MemNSetTest, LoadsChipsProgramAndCDROMWithCaseInsensitiveChecks)
{
  ArcadeDatabase::MediaEntry other;
  other.role = "atapi_other";
  m_game.media.push_back(other);
  const std::string chd_path = AddCDROM("ATA_0_CDROM", true);
  for (char& c : m_game.media.back().sha1)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  Error error;
  std::optional<Arcade::Namco::System10MEMNContent> content =
    NamcoSystem10::LoadMemNContent(ContentPath(), m_game, &error);
  ASSERT_TRUE(content.has_value()) << error.GetDescription();
  EXPECT_EQ(content->set_name, "cdset");
  EXPECT_EQ(content->profile, NamcoSystem10::FindMemNProfile("ns10_g13jnr"));
  ASSERT_EQ(content->nand_images.size(), 2u);
  EXPECT_EQ(content->nand_images[0], m_chip0);
  EXPECT_EQ(content->nand_images[1], m_chip1);
  EXPECT_EQ(content->pdrive_program, m_pdrive);
  EXPECT_EQ(content->cdrom_path, chd_path);
}

TEST_F(NamcoSystem10MemNSetTest, HandlerBootsTheLoadedSet)
{
  const ArcadeDatabase::SystemEntry system;
  const Arcade::MachineBootContext context(ContentPath(), m_game, system, m_dir.File("data"));
  const std::unique_ptr<Arcade::MachineHandler> handler = Arcade::CreateRegisteredMachineHandler("namco_system10");
  ASSERT_NE(handler, nullptr);
  Error error;
  ASSERT_TRUE(handler->Prepare(context, &error)) << error.GetDescription();
  ASSERT_TRUE(handler->Boot(context, &error)) << error.GetDescription();

  const NamcoSystem10::RuntimeState* runtime = NamcoSystem10::GetRuntime();
  ASSERT_NE(runtime, nullptr);
  EXPECT_EQ(runtime->set_name, "cdset");
  ASSERT_EQ(runtime->nand_devices.size(), 2u);
  EXPECT_EQ(runtime->nand_devices[0].GetImage(), m_chip0);
  EXPECT_EQ(runtime->nand_devices[1].GetImage(), m_chip1);
  EXPECT_EQ(runtime->pdrive_program, m_pdrive);
  EXPECT_NE(runtime->mem_p3, nullptr);
  NamcoSystem10::SavePersistence();
  EXPECT_EQ(NamcoSystem10::GetRuntime(), nullptr);
}

TEST_F(NamcoSystem10MemNSetTest, CDROMFailures)
{
  {
    SCOPED_TRACE("missing CHD");
    const std::string chd_path = AddCDROM("ata_0_cdrom", false);
    EXPECT_EQ(LoadMemNError(), "Namco System 10 CD-ROM CHD for 'cdset' was not found:\n" + chd_path);
  }
  {
    SCOPED_TRACE("empty database digest");
    m_game.media.clear();
    const std::string chd_path = AddCDROM("ata_0_cdrom", true);
    m_game.media.back().sha1.clear();
    EXPECT_EQ(LoadMemNError(), "Namco System 10 CD-ROM CHD '" + chd_path + "' SHA-1 mismatch.");
  }
  {
    SCOPED_TRACE("unreadable header");
    m_game.media.clear();
    const std::string chd_path = AddCDROM("ata_0_cdrom", false);
    ASSERT_TRUE(FileSystem::WriteBinaryFile(chd_path.c_str(), "not a chd", 9, nullptr));
    EXPECT_TRUE(LoadMemNError().starts_with("Failed to read CHD header from '" + chd_path + "'"));
  }
}

TEST_F(NamcoSystem10ContentTest, MemMChecksInOrder)
{
  struct Case
  {
    std::string profile;
    std::string set;
    std::vector<ROMEntry> roms;
    std::string expected;
  };
  const std::string flash_text = "Mr. Driller 2 requires one 8 MiB MEM(M) program flash ROM in region 'nand'.";
  const std::vector<Case> cases = {
    {"ns10_mrdrilr2 ", "mrdrilr2", {},
     "System 10 MEM(M) loader requires profile 'ns10_mrdrilr2'; requested 'ns10_mrdrilr2 '."},
    {"ns10_mrdrilr2", "mrdrilr2U", {}, "System 10 MEM(M) bring-up does not recognize set 'mrdrilr2U'."},
    {"ns10_mrdrilr2", "mrdrilr2j", {}, flash_text},
    // Refused before any archive is looked at: none exists here.
    {"ns10_mrdrilr2", "mrdrilr2u", {MakeROM("nand", "flash", FLASH_SIZE, 0x100), MakeROM("data", "d", 16)},
     flash_text},
    {"ns10_mrdrilr2", "mrdrilr2u", {MakeROM("nand", "flash", 0x400000), MakeROM("data", "d", 16)}, flash_text},
    {"ns10_mrdrilr2", "mrdrilr2u", {MakeROM("Nand", "flash", FLASH_SIZE), MakeROM("data", "d", 16)}, flash_text},
    {"ns10_mrdrilr2", "mrdrilr2", {MakeROM("nand", "a", FLASH_SIZE), MakeROM("nand", "b", FLASH_SIZE)},
     "Mr. Driller 2 database entry contains more than one MEM(M) program flash ROM."},
    {"ns10_mrdrilr2", "mrdrilr2", {MakeROM("nand", "a", FLASH_SIZE), MakeROM("DATA", "d", 16)},
     "Mr. Driller 2 requires MEM(M) mask-ROM data in region 'data'."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.expected);
    m_game = {};
    m_game.id = c.set;
    m_game.hardwareProfile = c.profile;
    m_game.roms = c.roms;
    EXPECT_EQ(LoadMemMError(), c.expected);
  }
}

TEST_F(NamcoSystem10ContentTest, MemMDataGapsReadErasedAndOverrunIsRefused)
{
  m_game.id = "mrdrilr2";
  m_game.hardwareProfile = "ns10_mrdrilr2";
  const std::vector<u8> flash = ArcadeTest::Bytes(FLASH_SIZE, 1);
  const std::vector<u8> low = ArcadeTest::Bytes(0x1000, 2);
  const std::vector<u8> high = ArcadeTest::Bytes(0x1000, 3);
  m_game.roms = {MakeROM("nand", "flash", FLASH_SIZE), MakeROM("data", "low", 0x1000, 0x10),
                 MakeROM("other", "ignored", 4), MakeROM("data", "high", 0x1000, 0x1FFF000)};
  WriteArchive({{"flash", flash}, {"low", low}, {"high", high}});

  Error error;
  const std::optional<Arcade::Namco::System10MEMMContent> content =
    NamcoSystem10::LoadMemMContent(ContentPath(), m_game, &error);
  ASSERT_TRUE(content.has_value()) << error.GetDescription();
  EXPECT_EQ(content->set_name, "mrdrilr2");
  EXPECT_EQ(content->profile_id, 1);
  EXPECT_EQ(content->program_flash, flash);
  ASSERT_EQ(content->mask_data.size(), 0x2000000u);
  EXPECT_EQ(content->mask_data[0xF], 0xFF);
  EXPECT_TRUE(std::equal(low.begin(), low.end(), content->mask_data.begin() + 0x10));
  EXPECT_EQ(content->mask_data[0x1010], 0xFF);
  EXPECT_EQ(content->mask_data[0x1FFEFFF], 0xFF);
  EXPECT_TRUE(std::equal(high.begin(), high.end(), content->mask_data.begin() + 0x1FFF000));

  m_game.roms[3].offset = 0x1FFF001;
  EXPECT_EQ(LoadMemMError(), "System 10 ROM 'high' uses an unsupported layout for direct MEM(M) loading.");
}

} // namespace
