/*
 * Takes the System 11 board through boot, reset, shutdown and save states, and checks its fields
 * in memory as well as the EEPROM file it leaves on disk. Tests boot with content from
 * MakeContent, change the one global board directly or through bus writes, and then look at the
 * result. An EEPROM write goes to the image in memory and marks it dirty; Shutdown, or a boot over
 * the running board, carries it to the file. A board must be up before its state is touched, and a
 * second EEPROM write counts only once the first one's busy time is over.
 */
#include "namco_system11_fixture.h"

#include "core/board_hooks.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/state_wrapper.h"

#include "support/file_size_limit.h"
#include "support/log_recorder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

using NamcoSystem11::BoardState;
using NamcoSystem11::LoadedContent;

namespace {

// A file that does not exist and an empty file both come back as an empty vector.
std::vector<u8> ReadFile(const std::string& path)
{
  std::optional<HeapByteArray> data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  return data ? std::vector<u8>(data->data(), data->data() + data->size()) : std::vector<u8>();
}

// Creates the parent folders first. A failed ASSERT leaves only this helper; the calling test goes
// on, marked as failed.
void WriteFile(const std::string& path, const std::vector<u8>& data)
{
  ASSERT_TRUE(FileSystem::CreateDirectory(std::string(Path::GetDirectory(path)).c_str(), true, nullptr));
  ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), data.data(), data.size(), nullptr));
}

// Byte i is seed + 7 * i modulo 256: seed 9 gives 9, 16, 23. As 7 is odd, all 256 values pass
// before the sequence repeats, so moved or cut data shows in a comparison.
std::vector<u8> Pattern(size_t size, u8 seed)
{
  std::vector<u8> data(size);
  for (size_t i = 0; i < size; i++)
    data[i] = static_cast<u8>(seed + i * 7);
  return data;
}

// Cells lie two bytes apart from here on, so cell 5 is at 0x1FA3000A.
constexpr u32 EEPROM_WINDOW = 0x1FA30000;

class NamcoSystem11BoardTest : public NamcoSystem11Fixture
{
protected:
  // Builds new content on every call because Initialize takes it over. The result is returned, not
  // asserted, so that tests can also expect a refusal.
  bool Boot(const Game& game = {}, Error* error = nullptr) { return NamcoSystem11::Initialize(MakeContent(game), error); }

  // EEPROM cell n as the main CPU writes it.
  static void WriteCell(u32 cell, u8 value) { Write(Bus::MemoryAccessSize::Byte, EEPROM_WINDOW + cell * 2, value); }
};

TEST_F(NamcoSystem11BoardTest, InitializeRefusesContentOfWrongShape)
{
  // Each entry breaks one thing in content that otherwise boots. The third and fourth mirror each
  // other: a banked ROM of C443 size without the flag, and the flag without a ROM of that size.
  const std::vector<std::function<void(LoadedContent&)>> damage = {
    [](LoadedContent& c) { c.set_name.clear(); },
    [](LoadedContent& c) { c.program.pop_back(); },
    [](LoadedContent& c) { c.banked.resize(NamcoSystem11::C443_BANKED_SIZE); },
    [](LoadedContent& c) { c.c443 = true; },
    [](LoadedContent& c) { c.c76_internal.push_back(0); },
    [](LoadedContent& c) { c.c76.clear(); },
    [](LoadedContent& c) { c.c352.pop_back(); },
    [](LoadedContent& c) { c.family_bowl = true; },
  };
  for (size_t i = 0; i < damage.size(); i++)
  {
    LoadedContent content = MakeContent();
    damage[i](content);
    Error error;
    EXPECT_FALSE(NamcoSystem11::Initialize(std::move(content), &error)) << i;
    EXPECT_EQ(error.GetDescription(), "Invalid Namco System 11 ROM content.") << i;
    EXPECT_EQ(NamcoSystem11::GetBoard(), nullptr);
    EXPECT_EQ(BoardHooks::g_installed.namco_system11, nullptr);
  }
  EXPECT_FALSE(FileSystem::FileExists(EEPROMPath().c_str())) << "nothing is built before the checks pass";

  // Takes the BIOS pointer away for a single boot. It is put back before the message is checked,
  // and the boot uses EXPECT, so even a failure there cannot leave the bus without its memory.
  u8* const bios = std::exchange(Bus::g_bios_base, nullptr);
  Error error;
  EXPECT_FALSE(Boot({}, &error));
  Bus::g_bios_base = bios;
  EXPECT_EQ(error.GetDescription(), "System 11 cannot install its program ROM before Bus initialization.");
}

TEST_F(NamcoSystem11BoardTest, InitializeInstallsProgramCoreEventAndHooks)
{
  // The fill differs from the zero expected in the last byte, so that check proves Initialize
  // writes up to the end of BIOS memory.
  std::memset(Bus::g_bios_base, 0x55, Bus::BIOS_SIZE);
  TestSupport::LogRecorder log;
  ASSERT_TRUE(Boot());
  // The program bytes A4 A5 A6 A7 at offset 4, read as one little-endian word.
  EXPECT_EQ(Read(Bus::MemoryAccessSize::Word, 0xBFC00004), 0xA7A6A5A4u) << "the program is in BIOS memory";
  EXPECT_EQ(Bus::g_bios_base[Bus::BIOS_SIZE - 1], 0u);

  BoardState& board = Board();
  ASSERT_TRUE(board.c76_core && board.c76_event);
  EXPECT_EQ(board.c76_core->GetRegisters().pc, 0xC000u);
  EXPECT_TRUE(board.c76_event->IsActive());
  EXPECT_EQ(board.c76_event->GetName(), "Namco System 11 C76");
  EXPECT_EQ(board.c352.noise, 0x1234u);
  EXPECT_EQ(board.roll_reply_a, 0x7Fu);
  EXPECT_EQ(board.eeprom_last_byte, 0xFFu);

  // The hooks are pointers into the board's own fields, which is why they have to be gone again
  // once the board is shut down.
  const BoardHooks::NamcoSystem11* hooks = BoardHooks::g_installed.namco_system11;
  ASSERT_NE(hooks, nullptr);
  EXPECT_EQ(hooks->shared_ram, board.shared_ram.data());
  EXPECT_EQ(hooks->eeprom.data, board.eeprom_image.data());
  EXPECT_EQ(hooks->eeprom.busy, &board.eeprom_busy);
  EXPECT_EQ(hooks->eeprom.busy_deadline, &board.eeprom_busy_until);
  EXPECT_EQ(hooks->eeprom.last_written, &board.eeprom_last_byte);
  EXPECT_EQ(hooks->eeprom.dirty, &board.eeprom_dirty);
  EXPECT_EQ(hooks->full_reset_request, &board.c76_reset_requested);
  EXPECT_EQ(hooks->get_c76_pc(), 0xC000u);
  EXPECT_TRUE(log.Contains("Namco System 11 memory initialized. C76 core='M37702' clock_hz=16934400 "
                           "reset_pc=0x00C000."));

  Arcade::NVRAMComponent component;
  ASSERT_TRUE(NamcoSystem11::GetAT28C16Component(&component));
  EXPECT_EQ(component.name, "at28c16");
  EXPECT_EQ(component.data, board.eeprom_image.data());
  // 2048 cells and 32 further bytes.
  EXPECT_EQ(component.size, 2080u);
  EXPECT_EQ(component.persistence, &board.eeprom_record);

  // No cycles have run since the boot, so all counters are zero and the program counter is still
  // at its reset address.
  NamcoSystem11::Shutdown();
  EXPECT_TRUE(log.Contains("System 11 C76 shutdown callbacks=0 total_cycles=0 cycle_balance=0 irq0=0 irq2=0 "
                           "pc=0x00C000."));
  EXPECT_EQ(NamcoSystem11::GetBoard(), nullptr);
  EXPECT_EQ(BoardHooks::g_installed.namco_system11, nullptr);
  EXPECT_FALSE(NamcoSystem11::GetAT28C16Component(&component));
}

TEST_F(NamcoSystem11BoardTest, AT28C16FileSizes)
{
  struct Case
  {
    // An absent file and an empty one are separate cases: the first boots with a new image, the
    // second is refused because of its size.
    std::optional<std::vector<u8>> file; // none: no file
    std::string error;                   // empty: boots
    std::vector<u8> after_shutdown;
  };
  const std::vector<u8> cells = Pattern(2048, 3);
  const std::vector<u8> full = Pattern(2080, 9);
  std::vector<u8> widened = cells;
  // A 2048-byte file is accepted and filled up to 2080 bytes with 0xFF.
  widened.resize(2080, 0xFF);
  const std::string path = EEPROMPath();
  const auto size_error = [&](size_t size) {
    return fmt::format("Namco System 11 AT28C16 '{}' has invalid size {}; expected 2048 or 2080 bytes.", path, size);
  };
  const std::vector<Case> cases = {
    {std::nullopt, "", std::vector<u8>(2080, 0xFF)},
    {cells, "", widened},
    {full, "", full},
    {Pattern(2047, 1), size_error(2047), Pattern(2047, 1)},
    {Pattern(2081, 1), size_error(2081), Pattern(2081, 1)},
    {std::vector<u8>(), size_error(0), std::vector<u8>()},
  };
  for (const Case& c : cases)
  {
    // Removes what the case before left behind, so that the case without a file really has none.
    FileSystem::RecursiveDeleteDirectory(Path::Combine(m_data.Path(), "nvram").c_str());
    if (c.file)
      WriteFile(path, *c.file);
    TestSupport::LogRecorder log;
    Error error;
    const bool booted = Boot({}, &error);
    EXPECT_EQ(booted, c.error.empty()) << c.after_shutdown.size();
    if (booted)
    {
      EXPECT_TRUE(std::equal(c.after_shutdown.begin(), c.after_shutdown.end(), Board().eeprom_image.begin()));
      // Only the widened image differs from its file and needs saving. An image made from nothing
      // is clean after the boot, since its file was written during it.
      EXPECT_EQ(Board().eeprom_dirty, c.file && c.file->size() == 2048);
      EXPECT_TRUE(Board().eeprom_record.recorded && Board().eeprom_record.file_existed);
      EXPECT_TRUE(log.Contains(fmt::format("System 11 AT28C16 {} canonical_set='s11set' path='{}'.",
                                           c.file ? "loaded" : "initialized", path)));
    }
    else
    {
      EXPECT_EQ(error.GetDescription(), c.error);
      EXPECT_TRUE(log.Contains(fmt::format(
        "System 11 AT28C16 malformed persistence path='{}' actual_size={} expected_size=2048 or 2080.", path,
        c.file->size())));
      EXPECT_EQ(NamcoSystem11::GetBoard(), nullptr);
    }
    // Runs after a refused boot too, where there is no board; the rejected file must then still
    // hold the same bytes.
    NamcoSystem11::Shutdown();
    EXPECT_EQ(ReadFile(path), c.after_shutdown);
  }
}

TEST_F(NamcoSystem11BoardTest, AT28C16FolderFailures)
{
  // "nvram" is a file: the new settings file cannot be created and nothing boots.
  const std::string nvram = Path::Combine(m_data.Path(), "nvram");
  // A plain file with the folder's name keeps the folder from being created.
  WriteFile(nvram, {1});
  TestSupport::LogRecorder log;
  Error error;
  EXPECT_FALSE(Boot({}, &error));
  EXPECT_EQ(error.GetDescription(), fmt::format("Failed to create Namco System 11 AT28C16 persistence '{}'.",
                                                EEPROMPath()));
  EXPECT_TRUE(log.Contains(fmt::format(
    "System 11 AT28C16 persistence create failed canonical_set='s11set' path='{}'.", EEPROMPath())));
  EXPECT_EQ(NamcoSystem11::GetBoard(), nullptr);
  ASSERT_TRUE(FileSystem::DeleteFile(nvram.c_str(), nullptr));

  // The set folder turns into a file while the board runs: the save fails and the board still goes.
  ASSERT_TRUE(Boot());
  // Makes the image dirty; without a write Shutdown would have nothing to save and could not fail.
  WriteCell(0, 0x11);
  const std::string set_folder = std::string(Path::GetDirectory(EEPROMPath()));
  ASSERT_TRUE(FileSystem::RecursiveDeleteDirectory(set_folder.c_str()));
  // With a file in place of the set folder, the save has nowhere to put the EEPROM file.
  WriteFile(set_folder, {1});
  NamcoSystem11::Shutdown();
  EXPECT_TRUE(log.Contains(
    fmt::format("System 11 AT28C16 save failed canonical_set='s11set' path='{}'.", EEPROMPath())));
  EXPECT_EQ(NamcoSystem11::GetBoard(), nullptr);
  ASSERT_TRUE(FileSystem::DeleteFile(set_folder.c_str(), nullptr));

  // Once the obstacle is removed, the same steps save normally.
  ASSERT_TRUE(Boot());
  WriteCell(0, 0x12);
  NamcoSystem11::Shutdown();
  EXPECT_TRUE(log.Contains(fmt::format("System 11 AT28C16 saved canonical_set='s11set' path='{}'.", EEPROMPath())));
}

TEST_F(NamcoSystem11BoardTest, AT28C16FileIsNotRewrittenWithoutAWrite)
{
  ASSERT_TRUE(Boot());
  const std::vector<u8> outside = Pattern(2080, 5);
  // Replaces the file behind the running board's back. Had Shutdown written its clean image
  // anyway, these bytes would be lost.
  WriteFile(EEPROMPath(), outside);
  NamcoSystem11::Shutdown();
  EXPECT_EQ(ReadFile(EEPROMPath()), outside);
}

TEST_F(NamcoSystem11BoardTest, EEPROMWriteCycleLastsAFifthOfAMillisecond)
{
  struct Case
  {
    u32 numerator;
    u32 denominator;
    u32 busy_ticks; // ceil(ticks per second / 5000)
  };
  // 33868800 / 5000 is 6773.76, rounded up to 6774. The ticks scale with the clock ratio: 20321.28
  // becomes 20322 at three times the speed, and 3386.88 becomes 3387 at half.
  for (const Case& c : {Case{1, 1, 6774}, Case{3, 1, 20322}, Case{1, 2, 3387}})
  {
    System::SetCPUClockRatio(c.numerator, c.denominator);
    ASSERT_TRUE(Boot());
    WriteCell(5, 0x12);
    EXPECT_EQ(Board().eeprom_image[5], 0x12u);
    EXPECT_TRUE(Board().eeprom_busy && Board().eeprom_dirty);
    // One tick before the end the cell still ignores writes and stays 0xFF. The ignored write must
    // not start a new busy time either, or the single tick that follows would not be enough.
    RunCycles(c.busy_ticks - 1);
    WriteCell(6, 0x34);
    EXPECT_EQ(Board().eeprom_image[6], 0xFFu) << c.busy_ticks;
    RunCycles(1);
    WriteCell(6, 0x34);
    EXPECT_EQ(Board().eeprom_image[6], 0x34u) << c.busy_ticks;
    EXPECT_EQ(Board().eeprom_last_byte, 0x34u);

    // Cell 6 is still within its write cycle here, and its value must reach the file all the same.
    NamcoSystem11::Shutdown();
    const std::vector<u8> file = ReadFile(EEPROMPath());
    ASSERT_EQ(file.size(), 2080u);
    EXPECT_EQ(file[5], 0x12u);
    EXPECT_EQ(file[6], 0x34u);
    // The next ratio expects cell 6 to start at 0xFF, so it needs a boot without a file.
    FileSystem::DeleteFile(EEPROMPath().c_str(), nullptr);
  }
}

TEST_F(NamcoSystem11BoardTest, AKilledWriterLeavesTheOldFile)
{
  ASSERT_TRUE(Boot());
  WriteCell(0, 0x01);
  NamcoSystem11::Shutdown();
  const std::vector<u8> before = ReadFile(EEPROMPath());
  ASSERT_EQ(before.size(), 2080u);

  ASSERT_TRUE(Boot());
  WriteCell(0, 0x02);
  // The process that runs this Shutdown dies while writing. The old file stays whole only if the
  // new data does not overwrite it in place.
  EXPECT_TRUE(TestSupport::DiesOfFileSizeLimit([] { NamcoSystem11::Shutdown(); }));
  EXPECT_EQ(ReadFile(EEPROMPath()), before);
  // The board of this process has survived with its unsaved write, so a normal shutdown can still
  // store it.
  NamcoSystem11::Shutdown();
  EXPECT_EQ(ReadFile(EEPROMPath())[0], 0x02u);
}

TEST_F(NamcoSystem11BoardTest, InitializeOverARunningBoardSavesItsSettingsFirst)
{
  ASSERT_TRUE(Boot());
  WriteCell(1, 0x66);
  Board().shared_ram[0] = 0x77;
  // The new set has a file of its own, so the first set's cell has to be saved before its board is
  // replaced.
  ASSERT_TRUE(Boot({.set_name = "other"}));
  EXPECT_EQ(ReadFile(EEPROMPath())[1], 0x66u);
  EXPECT_EQ(Board().content.set_name, "other");
  EXPECT_EQ(Board().shared_ram[0], 0u);

  // A re-boot of the same set reads what the running board wrote.
  WriteCell(2, 0x55);
  // With the same set on both sides the order matters: if the file were read before the old board
  // saved, cell 2 would come back as 0xFF.
  ASSERT_TRUE(Boot({.set_name = "other"}));
  EXPECT_EQ(Board().eeprom_image[2], 0x55u);

  // Content that fails its checks leaves the running board alone.
  LoadedContent bad = MakeContent();
  bad.program.clear();
  // Content is checked before the running board is touched, so a refused boot costs nothing.
  EXPECT_FALSE(NamcoSystem11::Initialize(std::move(bad), nullptr));
  ASSERT_NE(NamcoSystem11::GetBoard(), nullptr);
  EXPECT_EQ(Board().content.set_name, "other");
}

TEST_F(NamcoSystem11BoardTest, ResetKeepsSharedRAMAndSettings)
{
  ASSERT_TRUE(Boot({.c443 = true, .gun_interface = true}));
  BoardState& board = Board();
  // Every field gets a value that is neither its reset value nor zero, so the checks can tell what
  // Reset clears from what it keeps.
  board.rom_bank = {1, 2, 3, 4, 5, 6, 7, 8};
  board.rom_upper_bank = 16;
  board.c352.voices[3].flags = 0x8000;
  board.c352.voices[31].position = 0x123456;
  board.c352.control = 7;
  board.c352.noise = 9;
  board.c76_callbacks = 4;
  board.c76_cycle_balance = 100;
  board.irq0_count = 3;
  board.shared_ram[0x100] = 0xAB;
  board.test_switch_latch = true;
  board.gun_outputs_valid = true;
  WriteCell(7, 0x42);
  board.c76_core->GetRegisters().pc = 0x1234;
  // Reset has to start the event again; otherwise the C76 would stay stopped.
  board.c76_event->Deactivate();

  NamcoSystem11::Reset();
  EXPECT_EQ(board.rom_bank, (std::array<u8, 8>{}));
  EXPECT_EQ(board.rom_upper_bank, 0u);
  EXPECT_EQ(board.c352.voices[3].flags, 0u);
  EXPECT_EQ(board.c352.voices[31].position, 0u);
  EXPECT_EQ(board.c352.control, 0u);
  EXPECT_EQ(board.c352.noise, 0x1234u);
  EXPECT_EQ(board.c76_callbacks, 0u);
  EXPECT_EQ(board.c76_cycle_balance, 0);
  EXPECT_EQ(board.irq0_count, 0u);
  EXPECT_EQ(board.c76_core->GetRegisters().pc, 0xC000u);
  EXPECT_TRUE(board.c76_event->IsActive());
  EXPECT_EQ(board.shared_ram[0x100], 0xABu);
  EXPECT_EQ(board.eeprom_image[7], 0x42u);
  // The dirty flag must outlast the reset, or the write to cell 7 would never reach the file.
  EXPECT_TRUE(board.eeprom_dirty);
  EXPECT_TRUE(board.test_switch_latch);
  EXPECT_TRUE(board.gun_outputs_valid);
}

TEST_F(NamcoSystem11BoardTest, StateRoundTripsByteForByte)
{
  ASSERT_TRUE(Boot({.family_bowl = true}));
  BoardState& board = Board();
  board.rom_bank[2] = 9;
  board.c352.voices[5].wave_end = 0x4321;
  board.shared_ram[0xBFFF] = 0x5A;
  // The largest countdown a load accepts; one more is refused by the range test below.
  board.irq_countdown = 0x20000;
  board.c76_cycle_balance = -40;
  board.m139_skew = {-3, 4};
  board.report = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // One past the last report byte, which loads as long as no report is being sent.
  board.report_index = 11;
  board.roll_reply_b = 0x22;
  board.gun_outputs_valid = true;
  const std::vector<u8> saved = SaveState();

  board.rom_bank[2] = 0;
  board.shared_ram[0xBFFF] = 0;
  board.report = {};
  board.c76_event->Deactivate();
  ASSERT_TRUE(LoadState(saved));
  EXPECT_EQ(board.rom_bank[2], 9u);
  EXPECT_EQ(board.shared_ram[0xBFFF], 0x5Au);
  EXPECT_TRUE(board.c76_event->IsActive());
  // A load clears this flag although it was set at the time of the save, so the next gun write
  // publishes every output again.
  EXPECT_FALSE(board.gun_outputs_valid);
  EXPECT_EQ(SaveState(), saved);
}

TEST_F(NamcoSystem11BoardTest, StateLoadsOutOfRangeAreRefused)
{
  struct Case
  {
    const char* name;
    std::function<void(BoardState&)> damage;
  };
  // The damage is done to the live board and then saved. Saving accepts any value; the range
  // checks act on loading. Report index 11 is refused only together with the sending flag.
  const std::vector<Case> cases = {
    {"irq countdown", [](BoardState& b) { b.irq_countdown = 0x20001; }},
    {"m139 data left", [](BoardState& b) { b.m139_data_left = 3; }},
    {"report index", [](BoardState& b) { b.report_index = 12; }},
    {"report index while sending", [](BoardState& b) { b.report_index = 11, b.report_sending = true; }},
    {"cycle balance", [](BoardState& b) { b.c76_cycle_balance = 16936; }},
  };
  ASSERT_TRUE(Boot({.family_bowl = true}));
  const std::vector<u8> good = SaveState();
  for (const Case& c : cases)
  {
    c.damage(Board());
    const std::vector<u8> bad = SaveState();
    // Undoes the damage first, so the refusal is judged from a good board. The load after it shows
    // that the board still works.
    ASSERT_TRUE(LoadState(good));
    EXPECT_FALSE(LoadState(bad)) << c.name;
    ASSERT_TRUE(LoadState(good));
  }

  std::vector<u8> truncated = good;
  truncated.pop_back();
  EXPECT_FALSE(LoadState(truncated));
  std::vector<u8> marker = good;
  // Flips one bit in the first byte, which belongs to the section's marker.
  marker[0] ^= 1;
  EXPECT_FALSE(LoadState(marker));
  EXPECT_TRUE(LoadState(good));
}

TEST_F(NamcoSystem11BoardTest, FamilyBowlStatesOnlyLoadOnFamilyBowl)
{
  // Both directions are tried: neither kind of board may take the other's state, while each
  // reloads its own.
  for (const bool saved_on_family_bowl : {true, false})
  {
    ASSERT_TRUE(Boot({.family_bowl = saved_on_family_bowl}));
    const std::vector<u8> saved = SaveState();
    EXPECT_TRUE(LoadState(saved));
    ASSERT_TRUE(Boot({.family_bowl = !saved_on_family_bowl}));
    EXPECT_FALSE(LoadState(saved)) << saved_on_family_bowl;
  }
  NamcoSystem11::Shutdown();
  std::vector<u8> buffer(16);
  // Without a board even a save is refused, so the small buffer is enough.
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_FALSE(NamcoSystem11::DoState(sw)) << "no board";
}

} // namespace
