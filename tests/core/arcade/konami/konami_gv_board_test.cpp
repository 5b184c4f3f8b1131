/*
 * Starts complete GV boards from generated discs and checks them through the bus, the SCSI
 * controller and an assembled guest program. WriteDisc builds a CHD whose bytes follow a formula,
 * MakeContent joins it with a game definition, and InitializeGV turns both into the one global
 * board. Expected data comes from the same formula, so a byte from the wrong sector or offset
 * shows up as a mismatch. A new start replaces the running board, and the tear-down shuts down
 * whatever is left. The last suite drives the board from guest code in two CPU modes.
 */
#include "konami_scsi_test_util.h"

#include "core/arcade/konami/konami_gv_content.h"
#include "core/arcade/konami/konami_gv_scsi_target.h"
#include "core/arcade/konami/konami.h"
#include "core/arcade/konami/konami_gv.h"
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/konami/konami_gv_cdrom.h"
#include "core/arcade_boards.h"
#include "core/bios.h"

#include "support/chd_writer.h"
#include "support/cpu_harness.h"
#include "support/log_recorder.h"

#include "common/state_wrapper.h"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <string>

namespace {

using namespace ScsiTest;

// Bytes of a raw CD sector including sync, header and error correction; user data takes 2048 of
// them.
constexpr u32 RAW = 2352;
// Valid LBAs run from 0 to 19, which makes this number itself the first block past the track.
constexpr u32 DATA_SECTORS = 20;
// The two odd sectors stay clear of sectors 0 to 2, which the tests read as ordinary data.
constexpr u32 NO_SYNC_SECTOR = 3;
constexpr u32 MODE0_SECTOR = 4;

// User byte j of data sector n; bytes 0-1 name the sector.
u8 UserByte(u32 n, u32 j)
{
  // Sector 1 thus begins 01 D0 0F 10: its number, the marker 0xD0, then 13 + 2 and 13 + 3. Sums
  // above 255 wrap.
  return j < 2 ? static_cast<u8>(j == 0 ? n : 0xD0) : static_cast<u8>(n * 13 + j);
}

// Raw data sector n: Mode 2 Form 1, but one sector without sync and one of mode 0.
void FillRawSector(u32 n, u8* raw)
{
  // The fill covers the whole sector and starts at 0x40, so no sync pattern can appear. Returning
  // early keeps header and user data from being written over it.
  if (n == NO_SYNC_SECTOR)
  {
    for (u32 j = 0; j < RAW; j++)
      raw[j] = static_cast<u8>(0x40 + j);
    return;
  }
  // The sync pattern is ten 0xFF bytes between two zeros. Bytes 0 and 11 are not written here, so
  // the caller's buffer must already be zero there.
  std::fill(raw + 1, raw + 11, 0xFF);
  raw[15] = (n == MODE0_SECTOR) ? 0 : 2;
  // User data starts behind 12 sync, 4 header and 8 subheader bytes. The mode 0 sector gets it as
  // well, so only its mode byte sets it apart.
  for (u32 j = 0; j < 2048; j++)
    raw[24 + j] = UserByte(n, j);
}

std::vector<u8> RawSector(u32 n)
{
  std::vector<u8> raw(RAW, 0);
  FillRawSector(n, raw.data());
  return raw;
}

std::vector<u8> UserData(u32 n)
{
  std::vector<u8> data(2048);
  for (u32 j = 0; j < 2048; j++)
    data[j] = UserByte(n, j);
  return data;
}

// A CHD in folder: the data track of 20 sectors behind its 150-sector pregap, then audio tracks 2
// and 3 of 20 sectors each; or one audio track only. The CHD's path.
std::string WriteDisc(const TestSupport::TempDir& folder, bool audio_only = false)
{
  const std::vector<TestSupport::ChdCDTrack> tracks =
    audio_only ? std::vector<TestSupport::ChdCDTrack>{{"AUDIO", "NONE", DATA_SECTORS}} :
                 std::vector<TestSupport::ChdCDTrack>{
                   {"MODE2_RAW", "NONE", DATA_SECTORS}, {"AUDIO", "NONE", 20}, {"AUDIO", "NONE", 20}};
  // The callback receives track index and frame within the track, both from zero. Audio frames are
  // left as the layout builder made them.
  const TestSupport::ChdCDLayout layout = TestSupport::BuildChdCDLayout(tracks, [audio_only](u32 t, u32 f, u8* out) {
    if (t == 0 && !audio_only)
      FillRawSector(f, out);
  });
  const std::vector<u8> chd = TestSupport::WriteChd(TestSupport::ChdOptions{}, layout.data, layout.metadata).file;
  const std::string path = folder.File(audio_only ? "audio.chd" : "disc.chd");
  // A fatal assertion cannot be used in a function that returns a value, so a failed write is only
  // recorded here and the path is returned anyway.
  EXPECT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), chd.data(), chd.size(), nullptr));
  return path;
}

// Content holds a pointer to the definition, not a copy, so the definition has to outlive it; the
// ones used here are static constants. The set name must equal the definition's own, or the start
// is refused.
KonamiGVContent MakeContent(const Konami::GVGameDefinition& definition, const std::string& disc)
{
  KonamiGVContent content;
  content.definition = &definition;
  content.set_name = definition.setName;
  content.chd_path = disc;
  // Every byte holds its own index, so a swapped or shifted EEPROM access is easy to spot.
  for (u32 i = 0; i < content.eeprom.size(); i++)
    content.eeprom[i] = static_cast<u8>(i);
  return content;
}

constexpr Konami::GVGameDefinition STANDARD = {"gvgame", "GV Game", "konamigv_standard", "disc", ""};

// Extends the controller fixture with a disc, a BIOS and a folder for NVRAM files. No board runs
// until a test calls Start.
class GVBoardTest : public ControllerFixture<GV>
{
protected:
  void SetUp() override
  {
    ControllerFixture<GV>::SetUp();
    m_disc = WriteDisc(m_dir);
    // Exactly the size a start demands; the fill value is read back later to prove that the BIOS
    // was installed.
    m_bios.data.assign(Bus::BIOS_SIZE, 0x3C);
  }

  void TearDown() override
  {
    // The board goes before the controller fixture that it was started on. Tests that end without
    // a board take the same path.
    Konami::ShutdownGV();
    ControllerFixture<GV>::TearDown();
  }

  KonamiGVContent Content(const Konami::GVGameDefinition& definition) { return MakeContent(definition, m_disc); }

  // The NVRAM folder is named after the set, so starting the same set twice in a test finds the
  // files of the first run, while different sets stay apart.
  bool Start(const Konami::GVGameDefinition& definition, Error* error = nullptr)
  {
    return Konami::InitializeGV(m_bios, Content(definition), m_dir.File("nvram/" + std::string(definition.setName)),
                                error);
  }

  // Blocks of this drive have 2048 bytes. The status is discarded, so callers that expect a
  // failure look at the data or the log.
  static std::vector<u8> Read10(u32 lba, u32 blocks)
  {
    return Run({0x28, 0, u8(lba >> 24), u8(lba >> 16), u8(lba >> 8), u8(lba), 0, u8(blocks >> 8), u8(blocks), 0},
               blocks * 2048)
      .data;
  }

  // Valid only while a board runs, since the optional is dereferenced unchecked.
  static Konami::GVBoardState& Board() { return *Konami::g_gv_board; }

  // Chip n of the simpbowl board filled with 0x30 + n, so that its start-up seeds nothing from the disc.
  void WriteFujitsuChips()
  {
    // Has to run before simpbowl is started, as the start looks for these files. Chips 0 and 1
    // hold 0x30 and 0x31, which a later halfword read returns together as 0x3130.
    FileSystem::CreateDirectory(m_dir.File("nvram/simpbowl").c_str(), true, nullptr);
    for (u32 chip = 0; chip < 4; chip++)
    {
      const std::vector<u8> content(Konami::GV_FUJITSU_CHIP_SIZE, static_cast<u8>(0x30 + chip));
      const std::string path = m_dir.File(fmt::format("nvram/simpbowl/flash{}", chip));
      ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), content.data(), content.size(), nullptr));
    }
  }

  static constexpr Konami::GVGameDefinition BTCHAMP = {"btchamp", "Beat the Champ", "konamigv_btchamp", "disc", ""};
  static constexpr Konami::GVGameDefinition SIMPBOWL = {"simpbowl", "Simpsons Bowling", "konamigv_simpbowl", "disc",
                                                        ""};

  TestSupport::TempDir m_dir;
  BIOS::Image m_bios;
  std::string m_disc;
};

TEST_F(GVBoardTest, StartUpRefusesInvalidContentAndLeavesNoBoard)
{
  struct Case
  {
    const char* what;
    // Breaks one property of otherwise valid content or of the BIOS. It works on copies, so the
    // next row starts clean.
    std::function<void(KonamiGVContent&, BIOS::Image&)> spoil;
  };
  // Static storage lets the lambda below use it without a capture and keeps its address valid in
  // the content.
  static constexpr Konami::GVGameDefinition OTHER = {"other", "", "konamigv_standard", "disc", ""};
  const Case cases[] = {
    {"BIOS too small", [](KonamiGVContent&, BIOS::Image& bios) { bios.data.resize(Bus::BIOS_SIZE - 1); }},
    {"empty CHD path", [](KonamiGVContent& content, BIOS::Image&) { content.chd_path.clear(); }},
    {"no definition", [](KonamiGVContent& content, BIOS::Image&) { content.definition = nullptr; }},
    {"set name differs", [](KonamiGVContent& content, BIOS::Image&) { content.definition = &OTHER; }},
  };
  for (const Case& c : cases)
  {
    // A good board is started for every row, so each refusal also has to prove that the old board
    // is gone.
    ASSERT_TRUE(Start(STANDARD));
    KonamiGVContent content = Content(STANDARD);
    BIOS::Image bios = m_bios;
    c.spoil(content, bios);
    TestSupport::LogRecorder log;
    Error error;
    EXPECT_FALSE(Konami::InitializeGV(bios, content, m_dir.File("nvram/x"), &error)) << c.what;
    EXPECT_EQ(error.GetDescription(), "Invalid Konami GV lifecycle initialization data.") << c.what;
    EXPECT_TRUE(log.Contains("KonamiGV.Lifecycle initialization_failed reason='invalid_content'")) << c.what;
    EXPECT_FALSE(Konami::g_gv_board.has_value()) << c.what << ": the running board was shut down first";
    EXPECT_FALSE(Konami::IsGVActive()) << c.what;
  }

  // The audio-only disc passes the content check but has no data track, so this start fails later
  // and with a different message that names the path.
  m_disc = WriteDisc(m_dir, true);
  Error error;
  EXPECT_FALSE(Start(STANDARD, &error));
  EXPECT_EQ(error.GetDescription(), fmt::format("Konami GV CHD '{}' has no readable data track.", m_disc));
  EXPECT_FALSE(Konami::g_gv_board.has_value());
}

TEST_F(GVBoardTest, FailedFujitsuSetUpLeavesNoBoardAndTheSharpFileAlone)
{
  const std::string chip = m_dir.File("nvram/simpbowl/flash1");
  const std::string seeded = m_dir.File("nvram/simpbowl/flash2");
  struct Case
  {
    // A reference to one of the two strings above, which live until the test ends.
    const std::string& path; // a chip file of the wrong size; or a folder in a chip file's place
    bool folder;
    std::string error;
  };
  const Case cases[] = {
    {chip, false, "Konami GV Fujitsu flash '" + chip + "' has invalid size; expected 2097152 bytes."},
    {seeded, true, "Konami GV Fujitsu flash '" + seeded + "' is not a regular file."},
  };
  for (const Case& c : cases)
  {
    // Starting btchamp creates the Sharp flash file, whose bytes are kept for comparison after the
    // failed start.
    ASSERT_TRUE(Start(BTCHAMP));
    const std::string sharp = m_dir.File("nvram/btchamp/flash");
    const std::optional<HeapByteArray> before = FileSystem::ReadBinaryFile(sharp.c_str(), nullptr);
    ASSERT_TRUE(before.has_value());

    // Removes what the previous row left, so that each row meets only its own obstacle.
    FileSystem::RecursiveDeleteDirectory(m_dir.File("nvram/simpbowl").c_str());
    // For the folder row this creates a directory under the chip file's own name. The other row
    // needs just the parent folder, into which a one-byte file is then written.
    ASSERT_TRUE(FileSystem::CreateDirectory((c.folder ? c.path : m_dir.File("nvram/simpbowl")).c_str(), true, nullptr));
    if (!c.folder)
    {
      ASSERT_TRUE(FileSystem::WriteBinaryFile(c.path.c_str(), "x", 1, nullptr));
    }
    Error error;
    EXPECT_FALSE(Start(SIMPBOWL, &error));
    EXPECT_EQ(error.GetDescription(), c.error);
    EXPECT_FALSE(Konami::g_gv_board.has_value());
    EXPECT_FALSE(Konami::IsGVActive());
    const std::optional<HeapByteArray> after = FileSystem::ReadBinaryFile(sharp.c_str(), nullptr);
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(std::equal(before->begin(), before->end(), after->begin(), after->end()));
  }
}

TEST_F(GVBoardTest, StartUpInstallsTheBoard)
{
  TestSupport::LogRecorder log;
  Error error;
  ASSERT_TRUE(Start(STANDARD, &error)) << error.GetDescription();
  ASSERT_TRUE(Konami::IsGVActive());
  // The disc starts with its data track, and the length counts its 20 sectors without the
  // 150-sector pregap.
  EXPECT_EQ(Board().dataTrackNumber, 1u);
  EXPECT_EQ(Board().dataTrackLength, DATA_SECTORS);
  EXPECT_EQ(ReadWord(0x1F801054), 0x00000005u) << "SIO status with a GV board";
  EXPECT_EQ(ReadWord(0x1FC00000), 0x3C3C3C3Cu) << "BIOS installed";
  EXPECT_TRUE(KonamiGVScsi::GetState().initialised);
  EXPECT_TRUE(log.Contains(fmt::format(
    "KonamiGV.Media opened canonical_set='gvgame' tracks=3 lba_count={} data_track=1 start_lba={} length=20",
    Board().disc->GetLBACount(), Board().dataTrackStart)));
  EXPECT_EQ(FileSystem::ReadBinaryFile(m_dir.File("nvram/gvgame/eeprom").c_str(), nullptr)->size(), 128u);

  // A standard board has no flash, so the EEPROM is its only region.
  std::vector<Arcade::NVRAMComponent> regions;
  Konami::GetGVNVRAMRegions(regions);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].name, "eeprom");

  Konami::ShutdownGV();
  EXPECT_FALSE(Konami::IsGVActive());
  EXPECT_FALSE(Konami::g_gv_board.has_value());
  // Emptied first, so an entry left by the earlier call cannot be taken for one of a board already
  // shut down.
  regions.clear();
  Konami::GetGVNVRAMRegions(regions);
  EXPECT_TRUE(regions.empty());
}

TEST_F(GVBoardTest, ExpansionWindowReachesTheBoard)
{
  ASSERT_TRUE(Start(STANDARD));
  using Size = Bus::MemoryAccessSize;
  const auto& image = Board().eeprom.image;
  // The EEPROM's bytes start at offset 0x80 of this window, and a halfword puts the lower address
  // in its high byte: image bytes 4 and 5 holding 4 and 5 read as 0x0405.
  EXPECT_EQ(Read(Size::HalfWord, 0x1F180084), (u32(image[4]) << 8) | image[5]) << "high byte from the even byte";
  // Below offset 0x80 the window answers zero.
  EXPECT_EQ(Read(Size::Word, 0x1F180010), 0u);
  Write(Size::HalfWord, 0x1F180086, 0xBEEF);
  EXPECT_EQ(Board().eeprom.image[6], 0xBE);
  EXPECT_EQ(Board().eeprom.image[7], 0xEF);

  EXPECT_EQ(Read(Size::Word, 0x1F100000) & (1u << 13), 1u << 13) << "EEPROM data-out idles high";
  // The same address is an input word on reads and drives the EEPROM lines on writes, so the
  // stored input word must not change.
  Write(Size::Word, 0x1F100000, 0);
  EXPECT_EQ(Konami::g_gv_cabinet.inputWords[0], 0xFFFFFFFFu);
  {
    TestSupport::LogRecorder log;
    Write(Size::Word, 0x1F100008, 0x1234);
    EXPECT_TRUE(log.Contains("EXP1 write: 0x1F100008 <- 0x00001234")) << "not decoded on writes";
  }

  // The countdown is idle until the first write of any size or value in its range, here a zero
  // byte at offset 3.
  EXPECT_EQ(Board().watchdogCountdown, 0u);
  Write(Size::Byte, 0x1F780003, 0);
  EXPECT_EQ(Board().watchdogCountdown, 120u);
  // Seven differs from both the idle value and the armed one, so a read that re-armed or cleared
  // the countdown would be noticed.
  Board().watchdogCountdown = 7;
  EXPECT_EQ(Read(Size::HalfWord, 0x1F780000), 0xFFFFFFFFu);
  EXPECT_EQ(Board().watchdogCountdown, 7u) << "reads do not re-arm";

  // A reset disarms the watchdog but keeps the board itself installed.
  Konami::ResetGV();
  EXPECT_EQ(Board().watchdogCountdown, 0u);
  EXPECT_TRUE(Konami::IsGVActive());
}

// The rows the three board kinds answer differently, through the bus's EXP1 handlers.
TEST_F(GVBoardTest, DecodeRowsReachTheirDevicesOnEachBoard)
{
  WriteFujitsuChips();
  using Size = Bus::MemoryAccessSize;
  struct Case
  {
    const Konami::GVGameDefinition* definition;
    u32 sharp_status;  // read-status command at 0x1F380000
    u32 port_0x680080; // the Fujitsu port's first two chips on simpbowl, the trackballs on btchamp
  };
  // Only btchamp has the Sharp flash, so only it answers the status command with 0x80. A device
  // that a board lacks reads as 0xFFFF.
  const Case cases[] = {{&STANDARD, 0xFFFF, 0xFFFF}, {&BTCHAMP, 0x80, 0x0000}, {&SIMPBOWL, 0xFFFF, 0x3130}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.definition->setName);
    ASSERT_TRUE(Start(*c.definition));

    // Controller registers lie two bytes apart on this bus, hence the doubled index. The low five
    // bits of the flags register count the bytes in the FIFO.
    Write(Size::Byte, EXP1 + FIFO * 2, 0x5A);
    EXPECT_EQ(Read(Size::Byte, EXP1 + FIFO_FLAGS * 2) & 0x1F, 1u) << "a byte in the controller's FIFO";

    // Word 0 has bit 13 clear, so the set bit in the reply can come only from the EEPROM. Words 2
    // and 3 end in 0x44 and 0x88, which the third address merges into 0x8844.
    const u32 words[4] = {0x1234DFFF, 0x89ABCDEF, 0x11223344, 0x55667788};
    for (u32 i = 0; i < 4; i++)
      Konami::g_gv_cabinet.inputWords[i] = words[i];
    EXPECT_EQ(Read(Size::Word, 0x1F100000), 0x1234FFFFu) << "EEPROM data-out in bit 13";
    EXPECT_EQ(Read(Size::Word, 0x1F100004), 0x89ABCDEFu);
    EXPECT_EQ(Read(Size::Word, 0x1F100008), 0x8844u) << "word 3 over the low byte of word 2";

    Write(Size::HalfWord, 0x1F380000, 0x70);
    EXPECT_EQ(Read(Size::HalfWord, 0x1F380000) & 0xFFFF, c.sharp_status);
    // Returns the flash to plain reading after the status command.
    Write(Size::HalfWord, 0x1F380000, 0xFF);
    EXPECT_EQ(Read(Size::HalfWord, 0x1F680080) & 0xFFFF, c.port_0x680080);
    EXPECT_EQ(Read(Size::HalfWord, 0x1F680010) & 0xFFFF, 0xFFFFu) << "board controls";

    TestSupport::LogRecorder log;
    Write(Size::HalfWord, 0x1F680010, 1);
    Write(Size::HalfWord, 0x1F100004, 1);
    EXPECT_FALSE(log.Contains("EXP1 write")) << "printer and input writes are taken";
    // No row decodes this address, so the write falls through to the bus's own log line and the
    // read finds all bits set.
    Write(Size::Word, 0x1F200000, 2);
    EXPECT_TRUE(log.Contains("EXP1 write: 0x1F200000 <- 0x00000002")) << "outside every row";
    EXPECT_EQ(Read(Size::Word, 0x1F200000), 0xFFFFFFFFu);
  }
}

TEST_F(GVBoardTest, ReadsMapOntoTheDataTrack)
{
  ASSERT_TRUE(Start(STANDARD));
  EXPECT_EQ(Board().dataTrackStart, Board().disc->GetTrack(1).start_lba);
  EXPECT_EQ(Read10(0, 1), UserData(0)) << "block 0 is the track's first sector wherever it starts";

  // Two blocks in one command must follow each other without a gap or a repeated sector.
  std::vector<u8> two = UserData(1);
  const std::vector<u8> second = UserData(2);
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_EQ(Read10(1, 2), two);

  // Lacking a sync pattern, the sector is taken as it stands: the reply holds its first 2048 raw
  // bytes rather than those from offset 24.
  const std::vector<u8> raw = RawSector(NO_SYNC_SECTOR);
  EXPECT_EQ(Read10(NO_SYNC_SECTOR, 1), std::vector<u8>(raw.begin(), raw.begin() + 2048)) << "no sync pattern";

  // A mode 0 sector and the first block past the track both count as failed reads. The transfer
  // still delivers a full block of zeros, and one log line is written.
  for (const u32 lba : {MODE0_SECTOR, DATA_SECTORS})
  {
    TestSupport::LogRecorder log;
    EXPECT_EQ(Read10(lba, 1), std::vector<u8>(2048, 0)) << lba;
    EXPECT_EQ(log.CountContaining("media_read_failure"), 1u) << lba;
  }
}

TEST_F(GVBoardTest, RepliesOfTheDrive)
{
  ASSERT_TRUE(Start(STANDARD));
  const u32 start = Board().dataTrackStart;
  const u32 lead_out = Board().disc->GetLBACount();
  struct Case
  {
    const char* what;
    std::vector<u8> cdb;
    u32 count;
    std::vector<u8> reply;
  };
  // The reply fills the whole allocation of 255 bytes, with zeros everywhere but the response code
  // and the additional length of 10.
  std::vector<u8> sense(255, 0);
  sense[0] = 0x70;
  sense[7] = 0x0A;
  // Eight header bytes and the 28 characters of vendor, product and revision make the 36 bytes
  // requested.
  std::vector<u8> inquiry = {0x05, 0x80, 0x02, 0x02, 0x20, 0x00, 0x00, 0x98};
  for (const char c : std::string_view("TOSHIBA CD-ROM XM-5401TA3605"))
    inquiry.push_back(static_cast<u8>(c));
  // One second holds 75 sectors and one minute 4500. No 150 is added, because the LBAs passed in
  // already include the pregap.
  const auto msf = [](u32 lba) {
    return std::vector<u8>{0, u8(lba / 4500), u8((lba / 75) % 60), u8(lba % 75)};
  };
  // The length of 10 leaves out its own two bytes: 2 for first and last track and 8 for the single
  // lead-out entry, 12 in all.
  std::vector<u8> toc_aa = {0x00, 0x0A, 0x01, 0x03, 0x00, 0x10, 0xAA, 0x00};
  const std::vector<u8> lead_out_msf = msf(lead_out);
  toc_aa.insert(toc_aa.end(), lead_out_msf.begin(), lead_out_msf.end());
  // The length field describes the complete table even when the allocation cuts it off: 2 + 4 x 8
  // = 34, or 0x22, for three tracks and the lead-out. Only the first entry fits into 12 bytes.
  std::vector<u8> toc_first = {0x00, 0x22, 0x01, 0x03, 0x00, 0x14, 0x01, 0x00};
  const std::vector<u8> start_msf = msf(start);
  toc_first.insert(toc_first.end(), start_msf.begin(), start_msf.end());

  const Case cases[] = {
    {"REQUEST SENSE 255", {0x03, 0, 0, 0, 255, 0}, 255, sense},
    {"INQUIRY", {0x12, 0, 0, 0, 36, 0}, 36, inquiry},
    {"INQUIRY allocation 0", {0x12, 0, 0, 0, 0, 0}, 0, {}},
    {"MODE SENSE DBD 255",
     {0x1A, 0x08, 0x0E, 0, 255, 0},
     20,
     {0x13, 0, 0x80, 0, 0x8E, 0x0E, 0x04, 0, 0, 0, 0, 0, 0x01, 0xFF, 0x02, 0xFF, 0, 0, 0, 0}},
    {"READ TOC lead-out only", {0x43, 0x02, 0, 0, 0, 0, 0xAA, 0, 255, 0}, 12, toc_aa},
    {"READ TOC first track in MSF", {0x43, 0x02, 0, 0, 0, 0, 0x00, 0, 12, 0}, 12, toc_first},
  };
  for (const Case& c : cases)
  {
    const Result r = Run(c.cdb, c.count);
    EXPECT_EQ(r.status, 0u) << c.what;
    EXPECT_EQ(r.data, c.reply) << c.what;
  }
  EXPECT_EQ(start_msf, (std::vector<u8>{0, 0, 2, 0})) << "a track at 150 reads 00:02:00";

  // An empty reply still enters data in; transfer information finds nothing and hands over the status.
  S().fifoUnderflowLogged = false;
  SelectCDB({0x12, 0, 0, 0, 0, 0});
  EXPECT_EQ(S().phase, Konami::NCR53CF96Phase::DATA_IN);
  Get(INTERRUPT);
  // With nothing to send, the transfer must go to the status phase without starting a DMA that no
  // byte would ever complete.
  SetCount(0);
  Set(COMMAND, 0x90);
  EXPECT_FALSE(S().dmaActive);
  EXPECT_EQ(S().phase, Konami::NCR53CF96Phase::STATUS);
  EXPECT_EQ(FinishCommand(), 0u);
  EXPECT_FALSE(S().fifoUnderflowLogged) << "status and message were in the FIFO";
}

TEST_F(GVBoardTest, ModeSelectRoutesCDAudio)
{
  ASSERT_TRUE(Start(STANDARD));
  // A 4-byte header announcing 8 descriptor bytes, then the descriptor with a block length of
  // 0x0800, or 2048.
  std::vector<u8> parameters = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0};
  // Each output port has a channel byte and a volume byte. The high halves of 0xF2 and 0x31 are
  // there to be masked off, leaving channels 2 and 1.
  const std::vector<u8> page = {0x0E, 0x0E, 0x04, 0, 0, 0, 0, 0, 0xF2, 0x80, 0x31, 0x40, 0x00, 0x00, 0x00, 0x00};
  parameters.insert(parameters.end(), page.begin(), page.end());
  const Result r = Run({0x15, 0x10, 0, 0, u8(parameters.size()), 0}, 0, parameters);
  EXPECT_EQ(r.status, 0u);
  const KonamiGVCDROM::AudioControl& player = KonamiGVCDROM::GetAudioControl();
  EXPECT_EQ(player.channel[0], 2u) << "masked to four bits";
  EXPECT_EQ(player.volume[0], 0x80u);
  EXPECT_EQ(player.channel[1], 1u);
  EXPECT_EQ(player.volume[1], 0x40u);
  EXPECT_EQ(S().media.channelSelect[0], 2u);

  // Without a block descriptor the page starts at index 4 and its port settings at index 12. They
  // come back masked, so the drive returns what it applied and not what it was sent.
  const Result sense = Run({0x1A, 0x08, 0x0E, 0, 255, 0}, 20);
  EXPECT_EQ(std::vector<u8>(sense.data.begin() + 12, sense.data.begin() + 16), (std::vector<u8>{2, 0x80, 1, 0x40}));
}

TEST_F(GVBoardTest, CommandsTheDriveCannotServeStopTheMachine)
{
  ASSERT_TRUE(Start(STANDARD));
  struct Case
  {
    std::vector<u8> cdb;
    u8 reason;
    // Null where only the stop itself is checked and no log text.
    const char* error;
  };
  // The first row is a MODE SELECT without the page format bit 0x10 that the successful one
  // carries.
  const Case cases[] = {
    {{0x15, 0x00, 0, 0, 28, 0}, 4, nullptr},
    {{0x12, 0x01, 0, 0, 36, 0}, 4, "KonamiGV.NCR53CF96 inquiry_invalid canonical_set='gvgame' lun=0 evpd=1 page=0x00"},
    {{0x1A, 0x00, 0x3F, 0, 255, 0}, 4,
     "KonamiGV.NCR53CF96 mode_sense6_invalid canonical_set='gvgame' page_control=0 page_code=0x3F"},
    {{0x43, 0x00, 0x01, 0, 0, 0, 0, 0, 255, 0}, 4,
     "KonamiGV.NCR53CF96 read_toc_invalid_format canonical_set='gvgame' format=1"},
    {{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4, "next_unsupported_cdb"},
  };
  for (const Case& c : cases)
  {
    // A stopped command leaves the controller mid-command; the reset-chip command starts afresh.
    Set(COMMAND, 0x02);
    // The pending stop and the logged-once flag would otherwise survive from the previous row, and
    // this row's stop and log line could not be told from the old ones.
    S().stop = {};
    S().unimplementedLogged = false;
    TestSupport::LogRecorder log;
    SelectCDB(c.cdb);
    EXPECT_TRUE(S().stop.stop_pending) << int(c.cdb[0]);
    EXPECT_EQ(S().stop.stop_code, c.reason) << int(c.cdb[0]);
    if (c.error)
    {
      EXPECT_EQ(log.CountContaining(c.error), 1u) << c.error;
    }
  }
}

TEST_F(GVBoardTest, StateRoundTripsAndRefusesMismatchedBoards)
{
  WriteFujitsuChips();
  // The buffer is cut to the bytes written so that two saves can be compared directly.
  const auto save = [] {
    std::vector<u8> buffer(64 * 1024);
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
    EXPECT_TRUE(Konami::DoGVState(sw));
    buffer.resize(sw.GetPosition());
    return buffer;
  };
  const auto load = [](std::vector<u8> buffer) {
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
    return Konami::DoGVState(sw);
  };

  std::vector<u8> states[3];
  const Konami::GVGameDefinition* definitions[3] = {&STANDARD, &BTCHAMP, &SIMPBOWL};
  for (u32 i = 0; i < 3; i++)
  {
    Error error;
    ASSERT_TRUE(Start(*definitions[i], &error)) << error.GetDescription();
    // A disc read and an armed watchdog give the saved state values that differ from those of a
    // fresh board.
    Read10(1, 1);
    Write(Bus::MemoryAccessSize::Word, 0x1F780000, 0);
    states[i] = save();
    EXPECT_TRUE(load(states[i])) << definitions[i]->setName;
    // Saving again right after the load must reproduce every byte; a field that was written but
    // not restored would show here.
    EXPECT_EQ(save(), states[i]) << definitions[i]->setName;
    EXPECT_EQ(Board().watchdogCountdown, 120u);
  }

  // Running simpbowl: flash presence differs from the other two.
  EXPECT_FALSE(load(states[0]));
  EXPECT_FALSE(load(states[1]));

  ASSERT_TRUE(Start(BTCHAMP));
  // Alters the live flash, saves, and puts the flash back before returning. The running board is
  // therefore valid at each load, and only the buffer can cause the refusal.
  const auto spoiled = [&](auto&& change) {
    Konami::GVSharpFlash saved = Board().sharpFlash;
    change(Board().sharpFlash);
    std::vector<u8> state = save();
    Board().sharpFlash = saved;
    return state;
  };
  EXPECT_FALSE(load(spoiled([](Konami::GVSharpFlash& f) { f.mode = 6; }))) << "Sharp mode 6";
  EXPECT_FALSE(load(spoiled([](Konami::GVSharpFlash& f) { f.recoveryState = 5; }))) << "recovery state 5";

  // Follows the same pattern by hand: spoil, save, restore, then try to load.
  Board().eeprom.commandBitCount = 10;
  const std::vector<u8> bad_eeprom = save();
  Board().eeprom.commandBitCount = 0;
  EXPECT_FALSE(load(bad_eeprom)) << "EEPROM command bit count 10";

  Board().printer.tokimekiPresent = true;
  const std::vector<u8> tokimeki = save();
  Board().printer.tokimekiPresent = false;
  EXPECT_FALSE(load(tokimeki)) << "Tokimeki flag differs";
  // After all the refused loads the board must still produce a state that it accepts itself.
  EXPECT_TRUE(load(save()));
}

// Gives each parameter a readable test name. Any mode other than Interpreter gets the second name,
// so adding a third mode needs a name here, as the framework rejects duplicates.
std::string GuestName(const ::testing::TestParamInfo<CPUExecutionMode>& info)
{
  return info.param == CPUExecutionMode::Interpreter ? "Interpreter" : "CachedInterpreter";
}

// The firmware-style guest on the real bus, DMA channel 5 and interrupt line 10, with the board
// started from its content.
class GVGuestTest : public ::testing::TestWithParam<CPUExecutionMode>
{
protected:
  // No controller fixture cleans up after this suite, so board, bus hooks and DMA are cleared here
  // for the tests that follow.
  void TearDown() override
  {
    Konami::ShutdownGV();
    BoardHooks::RemoveAll();
    DMA::Reset();
  }

  TestSupport::TempDir m_dir;
};

TEST_P(GVGuestTest, FirmwareReadsTheDiscAndRoutesCDAudio)
{
  TestSupport::CPUHarness harness(GetParam());
  // Both units are global and may carry state from an earlier test, so they are reset before the
  // board is started.
  InterruptController::Reset();
  DMA::Reset();
  BIOS::Image bios;
  bios.data.assign(Bus::BIOS_SIZE, 0);
  Error error;
  ASSERT_TRUE(Konami::InitializeGV(bios, MakeContent(STANDARD, WriteDisc(m_dir)), m_dir.File("nvram/gvgame"), &error))
    << error.GetDescription();
  ASSERT_TRUE(harness.LoadProgram("konami_gv_scsi_guest"));
  // MODE SELECT parameters: header, block descriptor, page 0x0E with ports 0 and 1 swapped.
  const u8 parameters[28] = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0, 0x0E, 0x0E, 0x04, 0, 0, 0, 0, 0, 2, 0xFF, 1, 0xFF};
  // Copies the 28 bytes into guest RAM in words, where the program picks them up for its MODE
  // SELECT. The initialiser lists 24 of them; the last four are zero.
  for (u32 i = 0; i < sizeof(parameters); i += 4)
  {
    u32 word;
    std::memcpy(&word, parameters + i, 4);
    harness.WriteRAMWord(0x00104000 + i, word);
  }

  // The limit turns a guest that waits forever for an interrupt or for DMA into a failed assertion
  // instead of a hung test.
  harness.RunUntilHalt(20'000'000);
  ASSERT_TRUE(harness.Halted());
  EXPECT_EQ(harness.ReadResults(5), std::vector<u32>(5, 0)) << "every command ended GOOD";

  // Reads guest RAM in words and copies only what still fits: for 6 bytes the second copy takes
  // two.
  const auto ram = [&](u32 address, u32 bytes) {
    std::vector<u8> data(bytes);
    for (u32 i = 0; i < bytes; i += 4)
    {
      const u32 word = harness.ReadRAMWord(address + i);
      std::memcpy(&data[i], &word, std::min<u32>(4, bytes - i));
    }
    return data;
  };
  const std::vector<u8> inquiry = ram(0x00100000, 36);
  EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.end()), "TOSHIBA CD-ROM XM-5401TA3605");
  // The program's read covers LBAs 1 and 2, so 4096 bytes must match two sectors in a row.
  std::vector<u8> blocks = UserData(1);
  const std::vector<u8> second = UserData(2);
  blocks.insert(blocks.end(), second.begin(), second.end());
  EXPECT_EQ(ram(0x00101000, 4096), blocks);
  // Only the TOC header is compared: ten more bytes, first track 1, last track 3.
  EXPECT_EQ(ram(0x00103000, 4), (std::vector<u8>{0x00, 0x0A, 0x01, 0x03}));
  const KonamiGVCDROM::AudioControl& player = KonamiGVCDROM::GetAudioControl();
  // The swapped ports have reached the player: port 0 plays channel 2 and port 1 channel 1.
  EXPECT_EQ(player.channel[0], 2u);
  EXPECT_EQ(player.channel[1], 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, GVGuestTest,
                         ::testing::Values(CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter),
                         GuestName);

} // namespace
