/*
 * Boots synthetic System 12 sets and checks what the board does around a game: accepting or
 * refusing content, patching programs, choosing per-set options, and loading, creating and saving
 * the EEPROM file. Most checks compare the live board record, BIOS memory, the log and the file on
 * disk with values worked out here. Several tests boot again without a shutdown, since a new boot
 * must first save the running board's EEPROM. The order of write, boot, shutdown and file read is
 * therefore part of what is tested.
 */
#include "namco_system12_fixture.h"

#include "core/arcade/arcade_input_private.h"
#include "core/board_hooks.h"
#include "core/bus.h"

#include "common/error.h"

#include "support/file_size_limit.h"
#include "support/log_recorder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using NamcoSystem12::LoadedContent;

namespace
{

// Bytes written as hexadecimal pairs separated by spaces.
std::vector<u8> Hex(std::string_view text)
{
  // Extraction skips whitespace, so line breaks in the tables do not matter, but adjacent string
  // literals join directly: a continued row needs its leading space, or "02" and "02" would become
  // the single token "0202", cut to one byte.
  std::vector<u8> bytes;
  std::istringstream in{std::string(text)};
  std::string pair;
  while (in >> pair)
    bytes.push_back(static_cast<u8>(std::stoul(pair, nullptr, 16)));
  return bytes;
}

// There is no bounds check: offset + count must not exceed the size, which is why the tests assert
// a file's size before slicing it.
std::vector<u8> Slice(const std::vector<u8>& data, size_t offset, size_t count)
{
  return std::vector<u8>(data.begin() + offset, data.begin() + offset + count);
}

// EEPROM bytes sit two addresses apart: a write to EEPROM_BASE + 2 changes byte 1 and one to
// EEPROM_BASE + 6 changes byte 3.
constexpr u32 EEPROM_BASE = 0x1F140000;

u32 ServicePulseDuration()
{
  // The input state is shared, so it is read under its mutex; the value is copied out before the
  // lock ends.
  std::lock_guard lock(ArcadeInput::g_input_state.mutex);
  return ArcadeInput::g_input_state.service_pulse_duration;
}

using NamcoSystem12BoardTest = NamcoSystem12Fixture;

TEST_F(NamcoSystem12BoardTest, BootInstallsTheProgramROMAndTheBoardRecord)
{
  TestSupport::LogRecorder log;
  ASSERT_TRUE(Boot());
  EXPECT_TRUE(NamcoSystem12::IsActive());
  EXPECT_TRUE(Board().active);
  // BIOS memory holds the first 512 KiB; the BIOS window shows the whole 4 MiB.
  EXPECT_EQ(Bus::g_bios_base[0x7FFFF], static_cast<u8>(0x7FFFF * 7));
  // The last word of the 4 MiB, far beyond the 512 KiB in BIOS memory. Its bytes are the offsets
  // times 7, cut to 8 bits: E4, EB, F2, F9, so the little-endian word is 0xF9F2EBE4.
  const u32 far = 0x3FFFFC;
  const u32 expected = static_cast<u8>(far * 7) | (static_cast<u8>((far + 1) * 7) << 8) |
                       (static_cast<u8>((far + 2) * 7) << 16) |
                       (static_cast<u32>(static_cast<u8>((far + 3) * 7)) << 24);
  EXPECT_EQ(ReadWord(0x1FC00000 + far), expected);
  EXPECT_TRUE(log.Contains("Namco System 12 initialized for 's12set'"));
  EXPECT_EQ(ServicePulseDuration(), 600u);

  NamcoSystem12::Shutdown();
  EXPECT_FALSE(NamcoSystem12::IsActive());
  EXPECT_EQ(NamcoSystem12::GetBoard(), nullptr);
  // The pulse length lives in the input code, outside the board, so shutdown has to put it back to
  // 0 or it would stay in force without a board.
  EXPECT_EQ(ServicePulseDuration(), 0u);
}

TEST_F(NamcoSystem12BoardTest, InvalidContentIsRefused)
{
  struct Case
  {
    const char* what;
    void (*change)(LoadedContent&);
  };
  // Each entry spoils one field of otherwise valid content, so a refusal can be traced to that
  // field. The size cases miss by a single byte, which shows that sizes must match exactly. The
  // lambdas capture nothing and so convert to plain function pointers.
  const std::vector<Case> cases = {
    {"no set name",
     [](LoadedContent& c)
     {
       c.set_name.clear();
     }},
    {"short program",
     [](LoadedContent& c)
     {
       c.program_rom.pop_back();
     }},
    {"no banked ROM",
     [](LoadedContent& c)
     {
       c.banked_rom.clear();
     }},
    {"long sub ROM",
     [](LoadedContent& c)
     {
       c.sub_rom.push_back(0);
     }},
    {"short C352 ROM",
     [](LoadedContent& c)
     {
       c.c352_rom.pop_back();
     }},
  };
  for (const Case& c : cases)
  {
    // Built anew for each case, because Initialize takes the content by move and the change must
    // not add to the previous one.
    LoadedContent content = MakeContent();
    c.change(content);
    Error error;
    EXPECT_FALSE(NamcoSystem12::Initialize(std::move(content), &error)) << c.what;
    EXPECT_EQ(error.GetDescription(), "Invalid Namco System 12 ROM content.") << c.what;
    // A refusal with no board running must not leave a half-made one behind.
    EXPECT_FALSE(NamcoSystem12::IsActive());
  }
}

TEST_F(NamcoSystem12BoardTest, CompatibilityPatchesOfTheirSets)
{
  // Truck Kyosokyoku: the first two of seven words move behind the other five.
  ASSERT_TRUE(Boot({.set_name = "truckk", .machine_config = "truckk"}));
  // Unpatched content to compare with; it is built apart from the board, whose own copy has been
  // changed by now.
  const LoadedContent reference = MakeContent();
  // This refers into the running board's content, so it may be read only until the next successful
  // boot replaces that board.
  const std::vector<u8>& rom = Board().content.program_rom;
  // Seven words are 28 bytes, 0x376E4 to 0x376FF. The last 20 move down by 8, and the first 8 go
  // to 0x376E4 + 20 = 0x376F8.
  EXPECT_EQ(Slice(rom, 0x376E4, 20), Slice(reference.program_rom, 0x376EC, 20));
  EXPECT_EQ(Slice(rom, 0x376F8, 8), Slice(reference.program_rom, 0x376E4, 8));
  // The first byte after the seven words must be untouched.
  EXPECT_EQ(rom[0x37700], reference.program_rom[0x37700]);
  // BIOS memory shows the patched byte, so the patch has to be applied before the program is
  // copied there.
  EXPECT_EQ(Bus::g_bios_base[0x376E4], reference.program_rom[0x376EC]);

  for (const char* set : {"ptblank2", "gunbarl"})
  {
    Error error;
    // The synthetic program does not hold the expected word at 0x331C4, so the boot must fail
    // instead of overwriting unknown code.
    EXPECT_FALSE(Boot({.set_name = set}, &error)) << set;
    EXPECT_EQ(error.GetDescription(),
              fmt::format("Point Blank 2 compatibility patch validation failed at 0x331C4: "
                          "expected 1040FFFB, got {:08X}.",
                          static_cast<u32>(reference.program_rom[0x331C4]) | (reference.program_rom[0x331C5] << 8) |
                            (reference.program_rom[0x331C6] << 16) |
                            (static_cast<u32>(reference.program_rom[0x331C7]) << 24)));

    LoadedContent content = MakeContent({.set_name = set});
    const u32 wait_loop = 0x1040FFFB;
    // Planting the expected word lets the same set pass the check. The copy uses the host's byte
    // order, which matches the program's on a little-endian host.
    std::memcpy(content.program_rom.data() + 0x331C4, &wait_loop, 4);
    TestSupport::LogRecorder log;
    ASSERT_TRUE(NamcoSystem12::Initialize(std::move(content), nullptr)) << set;
    // A zero word is a no-op on MIPS, so execution runs straight on past the former wait.
    EXPECT_EQ(Slice(Board().content.program_rom, 0x331C4, 4), std::vector<u8>(4, 0));
    EXPECT_TRUE(log.Contains(fmt::format(
      "Applied Point Blank 2/Gunbarl DMA completion-wait compatibility patch set='{}' offset=000331C4", set)));
  }
}

TEST_F(NamcoSystem12BoardTest, PerSetDecisions)
{
  struct Case
  {
    Game game;
    bool gun;
    bool test_toggle;
    bool profile;
  };
  // The first four cases set one attribute each and turn on its flag alone. The last has names
  // with other capitals or a trailing space and must turn on nothing, so names are compared
  // exactly.
  const std::vector<Case> cases = {
    {{.state_class = "ptblank2_state"}, true, false, false},
    {{.machine_config = "golgo13"}, false, true, false},
    {{.machine_config = "cdxa_pcb"}, false, true, false},
    {{.input_profile = "pacapp2"}, false, false, true},
    {{.machine_config = "Golgo13", .state_class = "Ptblank2_state", .input_profile = "mdhorse "}, false, false, false},
  };
  for (const Case& c : cases)
  {
    // Each boot replaces the board of the case before, so a flag that was carried over would show
    // up here.
    ASSERT_TRUE(Boot(c.game));
    EXPECT_EQ(Board().gun_interface, c.gun) << c.game.machine_config << c.game.state_class;
    EXPECT_EQ(Board().test_toggle, c.test_toggle) << c.game.machine_config;
    EXPECT_EQ(Board().input_profile_flag, c.profile) << c.game.input_profile;
    EXPECT_EQ(Board().cyber_lead.four_button_layout, c.profile) << c.game.input_profile;
  }
}

TEST_F(NamcoSystem12BoardTest, EEPROMFileSizes)
{
  struct Case
  {
    size_t size;
    bool loads;
  };
  // 2048 and 2080 bytes are accepted; the sizes just below the first and just above the second,
  // and an empty file, are refused.
  const std::vector<Case> cases = {{2048, true}, {2080, true}, {0, false}, {2047, false}, {2081, false}};
  for (const Case& c : cases)
  {
    std::vector<u8> file(c.size);
    for (size_t i = 0; i < file.size(); i++)
      file[i] = static_cast<u8>(i * 3 + 1);
    // The file has to be there before the boot, which is when the EEPROM is read. Its bytes follow
    // a pattern, so shifted or missing data would show.
    WriteFile(EEPROMPath(), file);
    TestSupport::LogRecorder log;
    Error error;
    ASSERT_EQ(Boot({}, &error), c.loads) << c.size;
    if (!c.loads)
    {
      EXPECT_EQ(error.GetDescription(),
                fmt::format("Namco System 12 AT28C16 '{}' has invalid size {}; expected 2048 or 2080 bytes.",
                            EEPROMPath(), c.size));
      EXPECT_TRUE(log.Contains(
        fmt::format("System12 AT28C16 malformed persistence path='{}' actual_size={} expected_size=2048 or 2080",
                    EEPROMPath(), c.size)));
      EXPECT_EQ(ReadFile(EEPROMPath()), file) << "a refused file stays as it was";
      // No board is running after a refusal, since the accepted cases end with a shutdown, so the
      // checks on Board() must be skipped.
      continue;
    }
    EXPECT_TRUE(log.Contains(fmt::format("System12 AT28C16 loaded set='s12set' size=2080 path='{}'", EEPROMPath())));
    // Only the bytes that came from the file are compared; for 2048 that leaves out the last 32 of
    // the EEPROM.
    EXPECT_EQ(Slice(std::vector<u8>(Board().at28c16.begin(), Board().at28c16.end()), 0, c.size), file);
    EXPECT_EQ(Board().at28c16_record.path, EEPROMPath());
    EXPECT_TRUE(Board().at28c16_record.recorded && Board().at28c16_record.file_existed);

    // A short file is rewritten at full size even though the game wrote nothing.
    NamcoSystem12::Shutdown();
    std::vector<u8> expected = file;
    // A 2048-byte file gains 32 bytes of 0xFF; for 2080 the resize changes nothing, so one check
    // serves both sizes.
    expected.resize(2080, 0xFF);
    EXPECT_EQ(ReadFile(EEPROMPath()), expected) << c.size;
  }
}

TEST_F(NamcoSystem12BoardTest, MissingEEPROMFilesStartFromTheSetsImage)
{
  const std::vector<u8> kart_duel = Hex("02 01 00 FB 00 14 05 03 03 02 06 04 04 02 02 02"
                                        " 02 02 02 02 02 02 02 02 02 02 98 81 00 00 00 00"
                                        " 00 7E FF 20 26 11 11 03 23 03 38 00 00 00 00 00"
                                        " 00 00 00 C8 6D 01 FD 02 02 01 00 00 00 00 00 00");
  const std::vector<u8> techno_drive_header = Hex("4D 31 33 38 4A 50 31 00 00 00 05 00 00 00 01 00"
                                                  " 00 00 00 00 00 5E 40 12 C0 81 00 00 00 00 B0 03"
                                                  " 5E 2A 2A 00 01 02 4A 24 47 4E 54 03 04 05 EC 22"
                                                  " 45 44 40 06 07 08 8E 21 43 53 5D 09 0A 0B 30 20"
                                                  " 45 4D 5D 0C 0D 0E D2 1E 37 36 35 00 01 02 74 1D"
                                                  " 48 4F 49 03 04 05 16 1C 5A 49 4E 06 07 08 B8 1A"
                                                  " 47 45 52 09 0A 0B 5A 19 54 44 23 0C 0D 0E 5A 19");

  // Kart Duel: 188 bytes at 320 over an erased EEPROM.
  TestSupport::LogRecorder log;
  ASSERT_TRUE(Boot({.set_name = "kartduel", .machine_config = "kartduel"}));
  EXPECT_TRUE(log.Contains(
    fmt::format("System12 AT28C16 initialized set='kartduel' size=2080 path='{}'", EEPROMPath("kartduel"))));
  // The board is still running here, so the starting image must reach the disk during the boot and
  // not at shutdown.
  std::vector<u8> file = ReadFile(EEPROMPath("kartduel"));
  ASSERT_EQ(file.size(), 2080u);
  EXPECT_EQ(Slice(file, 320, 64), kart_duel);
  EXPECT_EQ(Slice(file, 320 + 0x7B, 6), Hex("20 20 20 20 20 5F"));
  EXPECT_EQ(Slice(file, 320 + 0x91, 14), Hex("4B 44 32 01 01 01 06 04 04 02 02 02 02 02"));
  // The bounds are inclusive. With the 64 bytes at 0x00, the 6 at 0x7B and the 14 at 0x91, these
  // ranges cover all 188 bytes of the image, 0x00 to 0xBB.
  for (const auto& [first, last] : {std::pair{0x40, 0x7A}, std::pair{0x81, 0x90}, std::pair{0x9F, 0xBB}})
    EXPECT_EQ(Slice(file, 320 + first, last - first + 1), std::vector<u8>(last - first + 1, 0)) << first;
  // Outside the image 2080 - 188 = 1892 bytes are erased; the one extra is the 0xFF inside the
  // image at offset 0x22.
  EXPECT_EQ(std::count(file.begin(), file.end(), 0xFF), 2080 - 188 + 1);
  EXPECT_EQ(file[320 + 188], 0xFFu);

  // Techno Drive: "M138JP1", its score table and the rest zero, over an erased EEPROM.
  ASSERT_TRUE(Boot({.set_name = "technodr"}));
  file = ReadFile(EEPROMPath("technodr"));
  ASSERT_EQ(file.size(), 2080u);
  EXPECT_EQ(Slice(file, 0, 0x70), techno_drive_header);
  const std::vector<std::string> names = {"^**CS]EM]", "ED@K.ITYZ", "TD#NAINEL", "765M.NUMA", "HOIZINGER"};
  const std::vector<u16> scores = {0x244A, 0x218E, 0x1DE2};
  // The 45 records of 8 bytes form five groups of nine, and each group repeats its three names
  // three times. Record 10 is at 0x70 + 80 = 0xC0: group 1, slot 1, so the name is "K.I" and the
  // score 0x218E, low byte first.
  for (u32 record = 0; record < 45; record++)
  {
    const u32 offset = 0x70 + record * 8;
    const std::string& set = names[record / 9];
    const u32 slot = record % 3;
    EXPECT_EQ(std::string(file.begin() + offset, file.begin() + offset + 3), set.substr(slot * 3, 3)) << record;
    EXPECT_EQ(file[offset + 3], 0u);
    EXPECT_EQ(file[offset + 4] | (file[offset + 5] << 8), scores[slot]) << record;
    EXPECT_EQ(file[offset + 6] | file[offset + 7], 0);
  }
  // The first byte after the table: 0x70 + 45 * 8 = 0x1D8. The image then runs in zeros up to
  // 0x24F.
  EXPECT_EQ(file[0x1D8], 0xEEu);
  EXPECT_TRUE(std::all_of(file.begin() + 0x1D9, file.begin() + 0x250, [](u8 b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(file.begin() + 0x250, file.end(), [](u8 b) { return b == 0xFF; }));

  // Any other set: an erased EEPROM.
  ASSERT_TRUE(Boot());
  EXPECT_EQ(ReadFile(EEPROMPath()), std::vector<u8>(2080, 0xFF));
}

TEST_F(NamcoSystem12BoardTest, AKilledWriterLeavesTheOldFile)
{
  ASSERT_TRUE(Boot());
  // Gives the saved file a value other than the erased 0xFF, so the old contents can be told from
  // a fresh image.
  Write(Bus::MemoryAccessSize::Byte, EEPROM_BASE, 0x01);
  NamcoSystem12::Shutdown();
  const std::vector<u8> before = ReadFile(EEPROMPath());
  ASSERT_EQ(before[0], 0x01u);

  ASSERT_TRUE(Boot());
  Write(Bus::MemoryAccessSize::Byte, EEPROM_BASE, 0x02);
  // The shutdown in the callback dies while saving. The board in this process must come through it
  // with 0x02 still unsaved, because the Shutdown below has to write it.
  EXPECT_TRUE(TestSupport::DiesOfFileSizeLimit([] { NamcoSystem12::Shutdown(); }));
  // The whole file is compared, so a save that cut short or partly overwrote the old one would
  // fail here.
  EXPECT_EQ(ReadFile(EEPROMPath()), before);
  NamcoSystem12::Shutdown();
  EXPECT_EQ(ReadFile(EEPROMPath())[0], 0x02u);
}

TEST_F(NamcoSystem12BoardTest, BootingOverARunningBoardKeepsWhatItWrote)
{
  ASSERT_TRUE(Boot());
  Write(Bus::MemoryAccessSize::Byte, EEPROM_BASE + 2, 0x66);
  ASSERT_TRUE(Boot({.set_name = "other"}));
  // Booting another set must save the outgoing board under its own set's name before that board is
  // replaced.
  EXPECT_EQ(ReadFile(EEPROMPath())[1], 0x66u);
  EXPECT_EQ(Board().content.set_name, "other");
  // The new set starts from its own erased EEPROM; 0x66 must not leak across.
  EXPECT_EQ(Board().at28c16[1], 0xFFu);

  // A re-boot of the same set reads what the running board wrote.
  Write(Bus::MemoryAccessSize::Byte, EEPROM_BASE + 4, 0x55);
  // The running board must be saved before the file is loaded; the other way round, byte 2 would
  // come back as the old 0xFF.
  ASSERT_TRUE(Boot({.set_name = "other"}));
  EXPECT_EQ(Board().at28c16[2], 0x55u);

  // A boot that fails after the EEPROM step leaves the running board with its own EEPROM and its
  // own program in BIOS memory.
  Write(Bus::MemoryAccessSize::Byte, EEPROM_BASE + 6, 0x44);
  // Five bytes is not an accepted size, so the boot gets past the ROM checks and fails at the
  // EEPROM.
  WriteFile(EEPROMPath("broken"), std::vector<u8>(5));
  LoadedContent broken = MakeContent({.set_name = "broken"});
  // Fills the program with a value that differs from the running one at offset 1, so an early copy
  // into BIOS memory would be seen: the running program has 1 * 7 = 7 there.
  std::fill(broken.program_rom.begin(), broken.program_rom.end(), u8{0xEE});
  EXPECT_FALSE(NamcoSystem12::Initialize(std::move(broken), nullptr));
  ASSERT_TRUE(NamcoSystem12::IsActive());
  EXPECT_EQ(Board().content.set_name, "other");
  EXPECT_EQ(Board().at28c16[3], 0x44u);
  EXPECT_EQ(Bus::g_bios_base[1], 7u);
  // The failed boot has already saved the running board's write, although that board goes on
  // running.
  EXPECT_EQ(ReadFile(EEPROMPath("other"))[3], 0x44u);
  EXPECT_EQ(ReadFile(EEPROMPath("broken")).size(), 5u);
}

TEST_F(NamcoSystem12BoardTest, MachineHandlerHooks)
{
  ArcadeDatabase::GameEntry game;
  game.hardwareProfile = "kartduel";
  EXPECT_FALSE(NamcoSystem12::IsGameSupported(game));
  // The machineConfig property decides, not the hardware profile: "coh700" counts in the property,
  // and below it does not count as a profile.
  game.properties = {{"machineConfig", "coh700"}};
  EXPECT_TRUE(NamcoSystem12::IsGameSupported(game));
  game.properties = {{"machineConfig", "kartduel"}};
  game.hardwareProfile = "coh700";
  EXPECT_FALSE(NamcoSystem12::IsGameSupported(game));

  std::vector<Arcade::NVRAMComponent> components;
  // Without a board the call must add no component, rather than one that points at nothing.
  NamcoSystem12::GetNVRAMRegions(components);
  EXPECT_TRUE(components.empty());
  std::string info;
  EXPECT_TRUE(NamcoSystem12::CanSaveState(nullptr));
  EXPECT_FALSE(NamcoSystem12::DeferStateSave(info));

  ASSERT_TRUE(Boot());
  NamcoSystem12::GetNVRAMRegions(components);
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(components[0].name, "at28c16");
  // The component points into the live board instead of holding a copy, so it is valid only as
  // long as that board is.
  EXPECT_EQ(components[0].data, Board().at28c16.data());
  EXPECT_EQ(components[0].size, 2080u);
  EXPECT_EQ(components[0].persistence, &Board().at28c16_record);
  // No set is a Cyber Lead cabinet yet: nothing is added to the metadata.
  NamcoSystem12::FormatHardwareInfo(info);
  EXPECT_EQ(info, "");
  EXPECT_TRUE(NamcoSystem12::CanSaveState(nullptr));
}

TEST_F(NamcoSystem12BoardTest, ResetClearsTheBoardButNotItsEEPROM)
{
  ASSERT_TRUE(Boot({.board_config_feed = true}));
  EXPECT_FALSE(Board().io_cpu_released);
  // Each field gets a value that differs from its reset state, so a field that Reset skips cannot
  // pass by chance.
  Board().shared_memory.fill(0x5A);
  Board().bank_register = 3;
  Board().dma_source_offset = 0x1234;
  Board().dma_transfer_count = 9;
  Board().feed_bulk_count = 7;
  Board().feed_finalize_phase = true;
  Board().warm_boot_resumed = true;
  Board().io_cpu_released = true;
  Board().gun_output_latch = 0x0E;
  Board().gun_outputs_sent = true;
  Write(Bus::MemoryAccessSize::Byte, EEPROM_BASE, 0x12);

  NamcoSystem12::Reset();
  EXPECT_TRUE(std::all_of(Board().shared_memory.begin(), Board().shared_memory.end(), [](u8 b) { return b == 0; }));
  EXPECT_EQ(Board().bank_register, 0u);
  EXPECT_EQ(Board().dma_source_offset, 0u);
  EXPECT_EQ(Board().dma_transfer_count, 0u);
  EXPECT_EQ(Board().feed_bulk_count, 0u);
  EXPECT_FALSE(Board().feed_finalize_phase);
  EXPECT_FALSE(Board().warm_boot_resumed);
  EXPECT_FALSE(Board().io_cpu_released);
  // The gun output latch and its sent flag keep their values through a reset, unlike the bank, DMA
  // and feed fields above.
  EXPECT_EQ(Board().gun_output_latch, 0x0Eu);
  EXPECT_TRUE(Board().gun_outputs_sent);
  EXPECT_EQ(Board().at28c16[0], 0x12u);
  // The byte written before the reset is not on disk yet, so its pending mark has to survive along
  // with the data.
  EXPECT_TRUE(Board().at28c16_dirty);

  ASSERT_TRUE(Boot());
  EXPECT_TRUE(Board().io_cpu_released) << "sets without the feed start released";
}

} // namespace
