/*
 * Drives the Namco System 10 board through its bus entry points (boot window, EXP1, EXP3 and DMA),
 * its periodic interrupt, and CPU code run from the cartridge. The tests build cartridge contents
 * in memory and hand them to InitializeMemN or InitializeMemM; most bytes follow a formula, so an
 * expected value can be worked out from its address. The running board is one shared RuntimeState,
 * which some tests also read or edit directly. A test that starts a second board calls
 * SavePersistence on the first one before that. Clock ratio, interrupt controller, input state and
 * outputs are global, so the tests that change them reset or restore them.
 */
#include "core/arcade/arcade_input_private.h"
#include "core/arcade/arcade_test_util.h"
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade_boards.h"
#include "core/arcade_output_private.h"
#include "core/cpu/cpu_core.h"
#include "core/emu_folders.h"
#include "core/interrupt_controller.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "namco_system10_fixture.h"
#include "support/cpu_clock.h"
#include "support/cpu_harness.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

using Arcade::Namco::System10MEMMContent;
using Arcade::Namco::System10MEMNContent;
using NamcoSystem10::NANDDevice;
using NamcoSystem10::RuntimeState;

namespace {

constexpr u32 EXTERNAL_IRQ_BIT = 1u << 10;

// Every data byte names its page and column.
u8 PageByte(u32 page, u32 column)
{
  // The low byte of page * 7 repeats every 256 pages and that of column * 13 every 256 columns;
  // the two shifted terms tell those repeats apart. Page 5 gives 0x23, 0x2E and 0x39 for columns
  // 0, 1 and 2.
  return static_cast<u8>((page * 7) ^ (page >> 8) ^ (column * 13) ^ (column >> 8));
}

std::vector<u8> NumberedNAND()
{
  std::vector<u8> image(NANDDevice::SMALL_IMAGE_SIZE);
  for (u32 page = 0; page < image.size() / NANDDevice::PAGE_SIZE; page++)
  {
    // PAGE_SIZE covers the spare bytes as well, so they get numbers too. A window that failed to
    // skip them would show column 512 where the next page should start.
    for (u32 column = 0; column < NANDDevice::PAGE_SIZE; column++)
      image[page * NANDDevice::PAGE_SIZE + column] = PageByte(page, column);
  }
  return image;
}

System10MEMNContent MakeMemN(std::string_view profile = "ns10_taiko2")
{
  System10MEMNContent content;
  // The database has no such set, so the board falls back to the default input profile;
  // BaseBoardInputWord depends on that.
  content.set_name = "memnset";
  content.profile = NamcoSystem10::FindMemNProfile(profile);
  content.nand_images.push_back(NumberedNAND());
  // The second chip is blank, all 0xFF, and so easy to tell from the numbered first one.
  content.nand_images.emplace_back(NANDDevice::SMALL_IMAGE_SIZE, u8{0xFF});
  return content;
}

System10MEMMContent MakeMemM()
{
  System10MEMMContent content;
  content.set_name = "mrdrilr2";
  content.profile_id = 1;
  content.program_flash.resize(NamcoSystem10::PROGRAM_FLASH_SIZE);
  // The shifted term changes every 2 KiB, so equal offsets in neighbouring 2 KiB blocks differ. At
  // 0x61FFF the byte is 0xFF ^ 0xC3 = 0x3C.
  for (size_t i = 0; i < content.program_flash.size(); i++)
    content.program_flash[i] = static_cast<u8>(i ^ (i >> 11));
  // 32 MiB of one value, so a read that lands in mask data is recognised at once as 0x22 in every
  // byte.
  content.mask_data.assign(0x2000000, 0x22);
  return content;
}

class NamcoSystem10BusTest : public NamcoSystem10Fixture
{
protected:
  // The base class has to take the board down as well, so its TearDown is called explicitly. The
  // clock ratio is global, and the event test leaves it at 5/11.
  void TearDown() override
  {
    NamcoSystem10Fixture::TearDown();
    System::SetCPUClockRatio(1, 1);
  }

  // Dereferences without a check, so a board has to be initialised before this is called.
  static RuntimeState& Runtime() { return *NamcoSystem10::GetRuntime(); }

  // An empty result means that the board did not claim the access, which is different from
  // claiming it and reading 0. Read3 does the same for EXP3.
  static std::optional<u32> Read1(u32 size, u32 offset)
  {
    u32 value = 0;
    return NamcoSystem10::ReadEXP1(size, offset, &value) ? std::optional<u32>(value) : std::nullopt;
  }
  static std::optional<u32> Read3(u32 size, u32 offset)
  {
    u32 value = 0;
    return NamcoSystem10::ReadEXP3(size, offset, &value) ? std::optional<u32>(value) : std::nullopt;
  }

};

TEST_F(NamcoSystem10BusTest, MemNBootWindowShowsTheFirstChipsDataBytes)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN("ns10_konotako"), nullptr));
  // A 16-bit word is stored high byte first: the even address reads column + 1.
  const auto word = [](u32 page, u32 column) -> u32 {
    // Page 0x40, column 0 holds 0xC0 and column 1 holds 0xCD, so the word reads as 0xC0CD.
    return PageByte(page, column + 1) | (PageByte(page, column) << 8);
  };
  struct Case
  {
    u32 size, offset, expected;
  };
  // Below 0x1C000 the page is 0x40 + offset / 512: 0x1BFFE gives 0x40 + 0xDF = 0x11F, column
  // 0x1FE. From 0x1C000 to 0x1FFFF the window reads 0x55. From 0x20000 the page is 0x20 + offset /
  // 512, so 0x3FFFFC lands on page 0x201F. An access of width 3, or one that runs past 0x400000,
  // reads all ones.
  const Case cases[] = {
    {2, 0x00000, word(0x40, 0)},
    {1, 0x00001, PageByte(0x40, 0)},
    {2, 0x1BFFE, word(0x11F, 0x1FE)},
    {2, 0x00200, word(0x41, 0)}, // the spare bytes are skipped
    {1, 0x1C000, 0x55},
    {4, 0x1FFFC, 0x55555555},
    {2, 0x20000, word(0x120, 0)},
    {4, 0x3FFFFC, word(0x201F, 0x1FC) | (word(0x201F, 0x1FE) << 16)},
    {4, 0x3FFFFE, 0xFFFFFFFF},
    {3, 0x00000, 0xFFFFFFFF},
    {1, 0x400000, 0xFFFFFFFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NamcoSystem10::ReadCartridge(c.size, c.offset), c.expected) << fmt::format("{}@{:X}", c.size, c.offset);

  // Bus reads take the same path without an I/O board and are cut to their width.
  EXPECT_EQ(NamcoSystem10::ReadBootWindow(2, 0x20000), word(0x120, 0));
  // Odd addresses show the even column, since the two bytes of each word are swapped.
  EXPECT_EQ(NamcoSystem10::ReadBootWindow(1, 0x3FFFFF), PageByte(0x201F, 0x1FE));
  // A halfword starting at the last byte would run past the window, so it reads as all ones, here
  // cut to 16 bits.
  EXPECT_EQ(NamcoSystem10::ReadBootWindow(2, 0x3FFFFF), 0xFFFFu);
}

TEST_F(NamcoSystem10BusTest, BootWindowBusAccessesReachTheIOBoard)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN("ns10_taiko2"), nullptr));
  // The hook table is the way into the I/O board from the host side. A board without a given kind
  // of I/O leaves its hooks null, which the two null checks in this test rely on.
  const BoardHooks::NamcoSystem10& hooks = *BoardHooks::g_installed.namco_system10;
  ASSERT_NE(Runtime().exio, nullptr);
  ASSERT_EQ(hooks.mgexio_write_host, nullptr);
  hooks.exio_write_host(0x6004, 0x12A4); // the shared RAM keeps one byte per halfword
  hooks.exio_write_host(0x6006, 0x0034);
  EXPECT_EQ(hooks.exio_read_host(0x6004), 0x00A4u);
  // The I/O board starts at 0x200000 of the boot window, so 0x206004 is its register 0x6004.
  EXPECT_EQ(NamcoSystem10::ReadBootWindow(2, 0x206004), 0x00A4u);
  EXPECT_EQ(NamcoSystem10::ReadBootWindow(1, 0x206004), 0xA4u);
  EXPECT_EQ(NamcoSystem10::ReadBootWindow(1, 0x206005), 0x00u);
  // A 32-bit read joins two halfwords, the lower address in the low half: 0x00A4 from 0x6004 and
  // 0x0034 from 0x6006.
  EXPECT_EQ(NamcoSystem10::ReadBootWindow(4, 0x206004), 0x003400A4u);
  EXPECT_EQ(NamcoSystem10::ReadBootWindow(4, 0x228000), 0u) << "the upper register does not answer";
  EXPECT_EQ(NamcoSystem10::ReadBootWindow(2, 0x200020), 0xFFFFu);
  EXPECT_EQ(NamcoSystem10::ReadBootWindow(4, 0x300000), 0xFFFFFFFFu);
  // The CPU's fetch path never sees the board.
  EXPECT_EQ(NamcoSystem10::ReadCartridge(2, 0x206004), PageByte(0x1050, 5) | (PageByte(0x1050, 4) << 8));
  NamcoSystem10::SavePersistence();

  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN("ns10_ballpom"), nullptr));
  ASSERT_NE(Runtime().mgexio, nullptr);
  ASSERT_EQ(hooks.exio_write_host, nullptr);
  hooks.mgexio_write_host(0xFFFE, 0x5A);
  hooks.mgexio_write_host(0x10000, 0x0100);
  EXPECT_EQ(hooks.mgexio_host_halfword(0xFFFE), 0x5Au);
  // The read crosses from 0xFFFE into 0x10000: 0x005A fills the low half and 0x0100 the high half.
  EXPECT_EQ(NamcoSystem10::ReadBootWindow(4, 0x20FFFE), 0x0100005Au);
  EXPECT_EQ(NamcoSystem10::ReadBootWindow(1, 0x300000), 0xFFu) << "past the board's window";
}

TEST_F(NamcoSystem10BusTest, MemMBootWindowAndFlashWindow)
{
  System10MEMMContent content = MakeMemM();
  // The content is moved into the board on the next line, so the expected bytes need a copy of
  // their own.
  const std::vector<u8> flash = content.program_flash;
  ASSERT_TRUE(NamcoSystem10::InitializeMemM(std::move(content), nullptr));
  EXPECT_EQ(NamcoSystem10::ReadCartridge(1, 0x61FFF), flash[0x61FFF]);
  EXPECT_EQ(NamcoSystem10::ReadCartridge(1, 0x62000), 0x55u);
  // The flash part ends at 0x62000, so this read takes two bytes of flash and two bytes of 0x55
  // filler.
  EXPECT_EQ(NamcoSystem10::ReadCartridge(4, 0x61FFE), flash[0x61FFE] | (flash[0x61FFF] << 8) | 0x55550000u);

  // EXP3 bank writes: bank 16 is direct, bank 3 is not; any read of the range sets direct again.
  ASSERT_TRUE(NamcoSystem10::WriteEXP3(2, 0x140000 + 2 * 16, 0xDEAD));
  EXPECT_EQ(Runtime().memm_bank, 16u);
  EXPECT_TRUE(Runtime().memm_direct);
  EXPECT_EQ(Read1(4, 0x400000), 0x22222222u); // mask data
  EXPECT_EQ(Read1(1, 0x400001), 0x22u);
  ASSERT_TRUE(NamcoSystem10::WriteEXP3(4, 0x140000 + 2 * 3, 0));
  EXPECT_EQ(Runtime().memm_bank, 3u);
  EXPECT_FALSE(Runtime().memm_direct);
  EXPECT_FALSE(Read1(1, 0x400000)); // bytes only in direct mode
  // Through the flash device, read-array mode: bank 3 starts at word 3 x 0x100000.
  const u32 at = 3 * 0x200000 + 0x10;
  EXPECT_EQ(Read1(2, 0x400010), flash[at] | (flash[at + 1] << 8));
  // The value read is 0; what matters is the side effect of going direct while bank 3 stays
  // selected. The 32-bit read below then returns the same flash bytes without passing through the
  // device.
  EXPECT_EQ(Read3(1, 0x15FFFF), 0u);
  EXPECT_TRUE(Runtime().memm_direct);
  EXPECT_EQ(Read1(4, 0x400010), flash[at] | (flash[at + 1] << 8) | (flash[at + 2] << 16) | (flash[at + 3] << 24));
  // Bank writes need at least 16 bits and an even offset; a byte write or an odd offset is not
  // claimed.
  EXPECT_FALSE(NamcoSystem10::WriteEXP3(1, 0x140000, 0));
  EXPECT_FALSE(NamcoSystem10::WriteEXP3(2, 0x140001, 0));
  ASSERT_TRUE(NamcoSystem10::WriteEXP3(2, 0x140000 + 2 * 40, 0));
  // Bank 40 has no data behind it: a halfword is still claimed and reads as all ones, while a byte
  // is not claimed.
  EXPECT_EQ(Read1(2, 0x400000), 0xFFFFu);
  EXPECT_FALSE(Read1(1, 0x400000));
  // MEM(N) registers are not there.
  EXPECT_FALSE(Read1(1, 0x450000));
  EXPECT_FALSE(Read1(1, 0x500000));
}

TEST_F(NamcoSystem10BusTest, MemNEXP1Registers)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  // Page 5, column 0 of chip 0 through the command, address and data registers.
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(2, 0x410000, 0x00));
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(1, 0x420000, 0x00));
  // The address goes in as the column, then the page with its low byte first: 0x00, then 0x05 and
  // 0x00, for page 5. These registers accept writes of 8, 16 and 32 bits alike.
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(4, 0x430000, 0x05));
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(1, 0x440000, 0x00));
  EXPECT_EQ(Read1(1, 0x450000), PageByte(5, 0));
  // Reading moves the column on, so this halfword takes columns 1 and 2, the first in the high
  // byte: 0x2E39.
  EXPECT_EQ(Read1(2, 0x450000), (PageByte(5, 1) << 8) | PageByte(5, 2));
  // Neither refused read may move the column, since the DMA below has to carry on at column 3.
  EXPECT_FALSE(Read1(4, 0x450000));
  EXPECT_FALSE(Read1(1, 0x450002));
  u32 words[2];
  ASSERT_TRUE(NamcoSystem10::DMAReadEXP1(words, 2));
  // DMA packs two such halfwords into a word, the earlier one low: 0x0417 from columns 3 and 4 and
  // 0x626D from columns 5 and 6 make 0x626D0417.
  EXPECT_EQ(words[0], ((PageByte(5, 3) << 8) | PageByte(5, 4)) | (((PageByte(5, 5) << 8) | PageByte(5, 6)) << 16));

  EXPECT_EQ(Read1(2, 0x400000), 0u);
  EXPECT_FALSE(Read1(4, 0x400000));
  EXPECT_FALSE(Read1(1, 0x410000));

  // Select chip 1, then freeze the selection: the write is claimed but ignored.
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(2, 0x460000, 1));
  EXPECT_EQ(Runtime().memn_chip_select, 1u);
  // Bit 2 of this register is what freezes the chip selection; writing 0 to the register further
  // down releases it.
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(1, 0x470000, 0x04));
  EXPECT_EQ(Read1(2, 0x470000), 0x0004u);
  // The high byte can be written by itself and leaves the low byte alone: 0x12 and 0x04 read back
  // together as 0x1204.
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(1, 0x470001, 0x12));
  EXPECT_EQ(Read1(1, 0x470001), 0x12u);
  EXPECT_EQ(Read1(2, 0x470000), 0x1204u);
  EXPECT_TRUE(NamcoSystem10::WriteEXP1(2, 0x460000, 0));
  EXPECT_EQ(Runtime().memn_chip_select, 1u);
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(2, 0x470000, 0));
  // The selection is accepted although the cartridge has two chips. From then on the chip
  // registers and the DMA are unclaimed until a chip that exists is selected.
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(2, 0x460000, 7)); // no such chip
  EXPECT_FALSE(NamcoSystem10::WriteEXP1(1, 0x410000, 0x70));
  EXPECT_FALSE(Read1(1, 0x450000));
  EXPECT_FALSE(Read1(2, 0x400000));
  EXPECT_FALSE(NamcoSystem10::DMAReadEXP1(words, 1));

  // Cartridge RAM, little-endian, all widths; the MEM(IO) register needs its profile.
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(4, 0x5FFFFC, 0x11223344));
  EXPECT_EQ(Read1(2, 0x5FFFFE), 0x1122u);
  EXPECT_EQ(Read1(1, 0x5FFFFC), 0x44u);
  EXPECT_FALSE(Read1(4, 0x5FFFFE));
  EXPECT_FALSE(NamcoSystem10::WriteEXP1(2, 0x478000, 1));
  EXPECT_FALSE(Read1(2, 0x600000));
}

// A MEM(P3) cartridge shows the board's registers and a 128 KiB bank of its RAM in EXP1.
TEST_F(NamcoSystem10BusTest, MemP3HostWindow)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  EXPECT_FALSE(Read1(2, 0x30000E)) << "no MEM(P3) board";
  EXPECT_FALSE(NamcoSystem10::WriteEXP1(2, 0x30000C, 1));
  NamcoSystem10::SavePersistence();

  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN("ns10_g13jnr"), nullptr));
  // The board's registers end before 0x300010 and the RAM window runs from 0x320000 to 0x33FFFF.
  // The gap between them and everything from 0x340000 on stay unclaimed.
  EXPECT_EQ(Read1(2, 0x30000E), 1u);
  EXPECT_EQ(Read1(1, 0x30000F), 0u);
  EXPECT_EQ(Read1(2, 0x300006), 1u) << "not busy";
  EXPECT_EQ(Read1(4, 0x300002), 0u);
  EXPECT_FALSE(Read1(2, 0x300010));
  EXPECT_FALSE(Read1(2, 0x31FFFE));
  EXPECT_FALSE(NamcoSystem10::WriteEXP1(2, 0x340000, 0));

  // Bank 63 is the last 128 KiB; bank 64 reads all ones and drops writes.
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(2, 0x30000C, 63));
  // The window is 16 bits wide, so only the low half, 0xBEEF, is stored.
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(4, 0x33FFFE, 0x1234BEEF));
  // An odd address is the high byte of its word: 0x5A at 0x320001 makes the word at 0x320000 read
  // as 0x5A00.
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(1, 0x320001, 0x5A));
  EXPECT_EQ(Read1(2, 0x33FFFE), 0xBEEFu);
  EXPECT_EQ(Read1(4, 0x33FFFE), 0xBEEFu) << "wider reads return the 16-bit word";
  EXPECT_EQ(Read1(1, 0x33FFFF), 0xBEu);
  EXPECT_EQ(Read1(2, 0x320000), 0x5A00u);
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(2, 0x30000C, 62));
  EXPECT_EQ(Read1(2, 0x33FFFE), 0u);
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(2, 0x30000C, 64));
  EXPECT_EQ(Read1(2, 0x320000), 0xFFFFu);
  // The write is claimed but goes nowhere. Going back to bank 63 shows that it did not spill into
  // the last real bank.
  EXPECT_TRUE(NamcoSystem10::WriteEXP1(2, 0x320000, 0x7777));
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(2, 0x30000C, 63));
  EXPECT_EQ(Read1(2, 0x320000), 0x5A00u);

  // A host command stays pending until the board answers it, or a reset.
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(2, 0x300006, 0));
  EXPECT_EQ(Read1(2, 0x300006), 0u);
  NamcoSystem10::Reset();
  EXPECT_EQ(Read1(2, 0x300006), 1u);
  EXPECT_EQ(Read1(2, 0x320000), 0u) << "bank 0, RAM cleared";
}

// The MEM(IO) register drives its four outputs from bits 0-3; the outputs read back what was written.
TEST_F(NamcoSystem10BusTest, MemIOWritesItsFourOutputs)
{
  // The outputs are global, so any left by an earlier test are removed first; the snapshots below
  // are compared as a whole.
  Arcade::Output::Shutdown();
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN("ns10_ippo2"), nullptr));
  // Collects the outputs by name as a pair of the current value and the number of changes so far.
  const auto outputs = [] {
    std::map<std::string, std::pair<s32, u64>> values;
    for (const Arcade::Output::OutputEntry& entry : Arcade::Output::TakeSnapshot().entries)
    {
      EXPECT_EQ(entry.source, "Namco System 10 MEM(IO)") << entry.name;
      values[entry.name] = {entry.value, entry.changes};
    }
    return values;
  };
  using Values = std::map<std::string, std::pair<s32, u64>>;

  // The low four bits of 0xFFF5 are 0101: bit 0 sets the solenoid and bit 2 sets lamp2, and the
  // upper bits are ignored. The lamps left at 0 count no change.
  EXPECT_TRUE(NamcoSystem10::WriteEXP1(2, 0x478000, 0xFFF5));
  EXPECT_EQ(outputs(), (Values{{"solenoid", {1, 1}}, {"lamp1", {0, 0}}, {"lamp2", {1, 1}}, {"lamp3", {0, 0}}}));
  // 0x0A is 1010, the opposite of the pattern before, so all four outputs change. Writing it again
  // afterwards must not raise the counts.
  EXPECT_TRUE(NamcoSystem10::WriteEXP1(1, 0x478000, 0x0A));
  EXPECT_EQ(outputs(), (Values{{"solenoid", {0, 2}}, {"lamp1", {1, 1}}, {"lamp2", {0, 2}}, {"lamp3", {1, 1}}}));
  EXPECT_TRUE(NamcoSystem10::WriteEXP1(2, 0x478000, 0x0A));
  EXPECT_EQ(outputs(), (Values{{"solenoid", {0, 2}}, {"lamp1", {1, 1}}, {"lamp2", {0, 2}}, {"lamp3", {1, 1}}}));
  EXPECT_FALSE(Read1(2, 0x478000)) << "the register is write-only";
  Arcade::Output::Shutdown();
}

// The base-board input word: profile rows, coins, the latched Test switch and Service, by lane.
TEST_F(NamcoSystem10BusTest, BaseBoardInputWord)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  RuntimeState& runtime = Runtime();
  ASSERT_NE(runtime.input_profile, nullptr);
  EXPECT_EQ(runtime.input_profile->name, "namcos10") << "a set the database does not know";
  // Writes straight into the global input state. The row lookup is dereferenced unchecked, so the
  // control name has to exist.
  const auto hold = [](u32 port, std::string_view control, bool held) {
    ArcadeInput::g_input_state.ports[port].holds[*ArcadeInput::FindDigitalRow(control)] = held ? 1 : 0;
  };
  const auto hold_operator = [](ArcadeInput::OperatorControl control, bool held) {
    ArcadeInput::g_input_state.operator_holds[static_cast<size_t>(control)] = held ? 1 : 0;
  };
  const auto word = [] { return Read3(4, 0x1A0004); };

  // Inputs are active low, so a word with nothing held is all ones.
  EXPECT_EQ(word(), 0xFFFFFFFFu);
  struct Case
  {
    const char* profile;
    u32 port;
    const char* control;
    u32 expected;
  };
  // A held control clears one bit: Start of port 0 is bit 7, and the coins of ports 0 and 1 are
  // bits 29 and 28. The default profile has no Start for port 2, so that row stays all ones.
  const Case cases[] = {
    {"namcos10", 0, "Start", 0xFFFFFF7F},   {"namcos10", 1, "Button6", 0xFF7FFFFF},
    {"namcos10", 0, "Coin", 0xDFFFFFFF},    {"namcos10", 1, "Coin", 0xEFFFFFFF},
    {"namcos10", 2, "Start", 0xFFFFFFFF},   {"nflclsfb", 2, "SelectLeft", 0xFFFFFFFE},
    {"gahaha", 0, "Button2", 0xFFFFFFFE},   {"squizchs", 1, "Button1", 0xFFFFF7FF},
  };
  for (const Case& c : cases)
  {
    // Swapping the profile on the running board changes the layout at once, with no need to start
    // the board again.
    runtime.input_profile = NamcoSystem10::FindIOProfile(c.profile);
    hold(c.port, c.control, true);
    EXPECT_EQ(word(), c.expected) << c.profile << " " << c.port << " " << c.control;
    hold(c.port, c.control, false);
  }

  // An active-high row reads 0 at rest.
  runtime.input_profile = NamcoSystem10::FindIOProfile("g13jnr");
  EXPECT_EQ(word(), 0xF7FFFFFFu);
  hold(0, "Sensor", true);
  EXPECT_EQ(word(), 0xFFFFFFFFu);
  hold(0, "Sensor", false);

  // Each press of Test toggles the latch; Service reads while held.
  runtime.input_profile = NamcoSystem10::FindIOProfile("namcos10");
  // The Test latch is bit 30 and Service is bit 31, both active low. Releasing Test leaves the
  // latch as it is; the second press sets it back.
  hold_operator(ArcadeInput::OperatorControl::Test, true);
  EXPECT_EQ(word(), 0xBFFFFFFFu);
  hold_operator(ArcadeInput::OperatorControl::Test, false);
  EXPECT_EQ(word(), 0xBFFFFFFFu);
  hold_operator(ArcadeInput::OperatorControl::Test, true);
  EXPECT_EQ(word(), 0xFFFFFFFFu);
  hold_operator(ArcadeInput::OperatorControl::Test, false);
  hold_operator(ArcadeInput::OperatorControl::Service, true);
  EXPECT_EQ(word(), 0x7FFFFFFFu);
  hold_operator(ArcadeInput::OperatorControl::Test, true);
  // The third press turns the latch on again while Service is held, so bits 30 and 31 are both
  // low.
  EXPECT_EQ(word(), 0x3FFFFFFFu);
  hold_operator(ArcadeInput::OperatorControl::Service, false);
  hold_operator(ArcadeInput::OperatorControl::Test, false);
  NamcoSystem10::Reset();
  EXPECT_EQ(word(), 0xFFFFFFFFu) << "reset clears the latch";

  // Lanes by offset; nothing wider than the word's end.
  hold(0, "Start", true);
  hold(1, "Start", true);
  // The byte at 0x1A0004 + n is bits 8n to 8n + 7 of the word, so the two Start bits, 7 and 15,
  // each clear the top bit of their own byte.
  EXPECT_EQ(Read3(1, 0x1A0004), 0x7Fu);
  EXPECT_EQ(Read3(1, 0x1A0005), 0x7Fu);
  EXPECT_EQ(Read3(2, 0x1A0004), 0x7F7Fu);
  EXPECT_EQ(Read3(2, 0x1A0006), 0xFFFFu);
  EXPECT_EQ(Read3(1, 0x1A0007), 0xFFu);
  EXPECT_FALSE(Read3(2, 0x1A0007));
  EXPECT_FALSE(Read3(4, 0x1A0006));
  EXPECT_FALSE(Read3(3, 0x1A0004));
  hold(0, "Start", false);
  hold(1, "Start", false);
}

TEST(NamcoSystem10InputProfileTest, TheDatabaseChoosesTheProfile)
{
  ArcadeTest::DatabaseFixture database;
  // "twice" gives inputProfile two times, and the later value wins. "odd" differs from a known
  // name by a capital letter, which is enough to fall back to the default.
  ASSERT_TRUE(database.Load(
    "schemaVersion: 1\nsystems:\n  s10: {name: System 10, manufacturer: Namco, hardwareFamily: s10, machineHandler: "
    "namco_system10}\ngames:\n"
    "  twice: {title: T, system: s10, manufacturer: m, hardwareProfile: ns10_taiko2, setFormat: non_merged, status: "
    "working, year: 2000, properties: {inputProfile: gahaha, other: x, inputProfile: taiko}}\n"
    "  odd: {title: O, system: s10, manufacturer: m, hardwareProfile: ns10_taiko2, setFormat: non_merged, status: "
    "working, year: 2000, properties: {inputProfile: Taiko}}\n"
    "  plain: {title: P, system: s10, manufacturer: m, hardwareProfile: ns10_taiko2, setFormat: non_merged, status: "
    "working, year: 2000}\n"));
  EXPECT_EQ(NamcoSystem10::ChooseIOProfile("twice").name, "taiko");
  EXPECT_EQ(NamcoSystem10::ChooseIOProfile("odd").name, "namcos10");
  EXPECT_EQ(NamcoSystem10::ChooseIOProfile("plain").name, "namcos10");
  EXPECT_EQ(NamcoSystem10::ChooseIOProfile("nosuchset").name, "namcos10");
}

TEST_F(NamcoSystem10BusTest, EXP3BaseBoardRegisters)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  RuntimeState& runtime = Runtime();
  EXPECT_EQ(Read3(2, 0x1A0000), 0xFFFFu);
  runtime.cyber_lead_present = true;
  // The cyber lead clears bit 10, which is bit 2 of the high byte: 0xFFFF becomes 0xFBFF, and the
  // odd byte reads 0xFB.
  EXPECT_EQ(Read3(2, 0x1A0000), 0xFBFFu);
  EXPECT_EQ(Read3(1, 0x1A0001), 0xFBu);
  EXPECT_EQ(Read3(4, 0x1F000C), 1u);
  EXPECT_EQ(Read3(2, 0x1C000E), 0xFFFFu); // no drive
  EXPECT_TRUE(NamcoSystem10::WriteEXP3(2, 0x1C000E, 0xA0));
  EXPECT_FALSE(Read3(2, 0x140000)); // MEM(M) only
  EXPECT_FALSE(Read3(2, 0x160000));

  // Acknowledges: only 16-bit writes at the even registers.
  runtime.irq_status = 0x000F;
  EXPECT_FALSE(NamcoSystem10::WriteEXP3(2, 0x1A0013, 0));
  EXPECT_FALSE(NamcoSystem10::WriteEXP3(1, 0x1A0012, 0));
  EXPECT_EQ(Read3(2, 0x1A001A), 0x000Fu);
  // The address alone says what is acknowledged; the data, 0xFFFF here and 0 below, makes no
  // difference. The two writes together clear bits 0 and 3, taking 0x000F to 0x0006.
  EXPECT_TRUE(NamcoSystem10::WriteEXP3(2, 0x1A0012, 0xFFFF));
  EXPECT_TRUE(NamcoSystem10::WriteEXP3(2, 0x1A0018, 0));
  EXPECT_EQ(Read3(2, 0x1A001A), 0x0006u);
  EXPECT_EQ(Read3(1, 0x1A001B), 0u);

  EXPECT_TRUE(NamcoSystem10::WriteEXP3(1, 0x160000, 0));
  EXPECT_EQ(runtime.watchdog_frames, NamcoSystem10::WATCHDOG_FRAMES);
  // The hook points at the runtime's own counter, so code using the hook sees this reload
  // directly.
  EXPECT_EQ(BoardHooks::g_installed.namco_system10->watchdog_frames, &runtime.watchdog_frames);
  NamcoSystem10::Reset();
  EXPECT_EQ(runtime.watchdog_frames, 0u);
}

TEST_F(NamcoSystem10BusTest, IdentificationShiftsTheBoardByte)
{
  const std::pair<const char*, u8> boards[] = {
    {"ns10_taiko2", 0x30}, {"ns10_ptblank3", 0x32}, {"ns10_ballpom", 0x33}, {"ns10_konotako", 0xFF}, {"ns10_medalnt", 0xFF}};
  for (const auto& [profile, id] : boards)
  {
    ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(profile), nullptr));
    // Reset leaves the bit index at 0: the first read is bit 0, then the byte from bit 7 down.
    std::string bits;
    // A read gives 3 for a set bit and 0 for a clear one. Board byte 0x32 is 00110010, so the nine
    // reads are 0, then 0 0 3 3 0 0 3 0.
    for (int i = 0; i < 9; i++)
      bits += fmt::format("{}", *Read3(2, 0x1A0002));
    std::string expected = (id & 1) ? "3" : "0";
    for (int bit = 7; bit >= 0; bit--)
      expected += ((id >> bit) & 1) ? "3" : "0";
    EXPECT_EQ(bits, expected) << int{id};
    EXPECT_FALSE(Read3(1, 0x1A0002));

    // A write restarts the sequence at bit 7, unlike a reset, which starts it at bit 0.
    ASSERT_TRUE(NamcoSystem10::WriteEXP3(2, 0x1A0002, 0));
    u32 set = 0;
    // 32 rounds of 8 reads pass over every bit 32 times, so 0x32 with its three set bits counts
    // 96. After that the reads stay at 3 whatever the byte is, until the next write.
    for (int i = 0; i < 32 * 8; i++)
      set += (*Read3(2, 0x1A0002) == 3);
    EXPECT_EQ(set, 32u * std::popcount(id));
    EXPECT_EQ(Read3(2, 0x1A0002), 3u);
    ASSERT_TRUE(NamcoSystem10::WriteEXP3(2, 0x1A0002, 0));
    EXPECT_EQ(Read3(2, 0x1A0002), (id & 0x80) ? 3u : 0u);
    NamcoSystem10::SavePersistence();
  }
}

TEST_F(NamcoSystem10BusTest, I2CReceivesAByteAndAcknowledges)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  TestSupport::LogRecorder log;
  // The ASSERT returns from the lambda alone, so a refused write is reported but the test goes on.
  const auto scl = [](u32 level) { ASSERT_TRUE(NamcoSystem10::WriteEXP3(2, 0x1A0008, level)); };
  const auto sda = [](u32 level) { ASSERT_TRUE(NamcoSystem10::WriteEXP3(2, 0x1A000A, level)); };
  sda(0); // START: SDA falls while SCL is high
  scl(0);
  // Bits go out from the highest down. SDA changes while SCL is low, because a change while SCL is
  // high would be taken as START or STOP.
  for (int bit = 7; bit >= 0; bit--)
  {
    sda((0xA5 >> bit) & 1);
    scl(1);
    scl(1); // the same value again changes nothing
    scl(0);
  }
  EXPECT_EQ(Read3(2, 0x1A000A), 0u); // the device acknowledges
  // A 32-bit read shows SCL in the low half and SDA in the high half; here both are low.
  EXPECT_EQ(Read3(4, 0x1A0008), 0u);
  scl(1);
  scl(0);
  // The ninth clock ends the acknowledge and the device lets go of SDA. The host's last level was
  // bit 0 of 0xA5, a 1, so the line reads high again.
  EXPECT_EQ(Read3(2, 0x1A000A), 1u);
  // SDA is brought low while SCL is low, so that it can rise with SCL high and form the STOP.
  sda(0);
  scl(1);
  sda(1); // STOP
  EXPECT_EQ(Read3(4, 0x1A0008), 0x00010001u);
  std::vector<std::string> lines;
  for (const std::string& message : log.Messages())
  {
    if (message.starts_with("System10 I2C"))
      lines.push_back(message);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"System10 I2C START", "System10 I2C RX byte=0xA5 ACK", "System10 I2C STOP"}));
}

// Each kind of Info diagnostic stops at its cap; a restart of its source opens it again.
TEST_F(NamcoSystem10BusTest, InfoDiagnosticsAreCapped)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  TestSupport::LogRecorder log;
  const auto repeat = [](int times, const auto& access) {
    for (int i = 0; i < times; i++)
      access();
  };
  const auto acknowledge = [] { NamcoSystem10::WriteEXP3(2, 0x1A0018, 0); };
  repeat(40, acknowledge);
  // The recorder counts from its creation, so the figures add up: 16 before the reset and 32 after
  // it.
  EXPECT_EQ(log.CountContaining("System10 base-board IRQ"), 16u);
  NamcoSystem10::Reset(); // the base-board I/O restarts
  repeat(40, acknowledge);
  EXPECT_EQ(log.CountContaining("System10 base-board IRQ"), 32u);

  repeat(40, [] { Read3(2, 0x1A0002); });
  EXPECT_EQ(log.CountContaining("System10 base-board EXIO ID read"), 16u);
  NamcoSystem10::WriteEXP3(2, 0x1A0002, 0);
  repeat(40, [] { Read3(2, 0x1A0002); });
  EXPECT_EQ(log.CountContaining("System10 base-board EXIO ID read"), 32u);

  // SCL stays high, so each fall of SDA is a START and each rise a STOP. That makes 200 events, of
  // which 64 are logged.
  repeat(100, [] {
    NamcoSystem10::WriteEXP3(2, 0x1A000A, 0); // START
    NamcoSystem10::WriteEXP3(2, 0x1A000A, 1); // STOP
  });
  EXPECT_EQ(log.CountContaining("System10 I2C"), 64u);

  NamcoSystem10::SavePersistence();
  ASSERT_TRUE(NamcoSystem10::InitializeMemM(MakeMemM(), nullptr));
  // 100 bank writes and 100 window reads would give 200 lines; 128 is the limit for both loops
  // together.
  repeat(100, [] { NamcoSystem10::WriteEXP3(2, 0x140000, 0); });
  repeat(100, [] { Read1(2, 0x400000); });
  EXPECT_EQ(log.CountContaining("System10 MEM(M) bank"), 128u);
}

TEST_F(NamcoSystem10BusTest, BaseBoardEventPulsesLineTen)
{
  struct Case
  {
    u32 numerator, denominator, period;
  };
  // The period is 338688 cycles scaled by the clock ratio, with fractions rounded up: 338688 x 5 /
  // 11 is 153949.09, which gives 153950.
  for (const Case c : {Case{1, 1, 338688}, Case{3, 2, 508032}, Case{5, 11, 153950}})
  {
    // Set before the board starts, so that the event is created with the scaled period.
    System::SetCPUClockRatio(c.numerator, c.denominator);
    InterruptController::Reset();
    ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
    const TimingEvent* event = TimingEvents::FindActiveEvent("Namco System 10 Baseboard I/O");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetPeriod(), static_cast<s32>(c.period));
    // Stops one cycle short of the first event, so the single cycle run in the first pass of the
    // loop has to trigger it.
    TestSupport::RunCPUCycles(c.period - 1);
    EXPECT_EQ(Runtime().irq_status, 0u);
    for (int pulse = 0; pulse < 3; pulse++)
    {
      TestSupport::RunCPUCycles(pulse == 0 ? 1 : c.period);
      EXPECT_EQ(Runtime().irq_status, NamcoSystem10::IRQ_STATUS_BASEBOARD_IO);
      EXPECT_TRUE(InterruptController::GetStatus() & EXTERNAL_IRQ_BIT);
      // The line is pulsed: it is already low again while the interrupt stays latched in the
      // status register.
      EXPECT_FALSE(InterruptController::GetLineState() & EXTERNAL_IRQ_BIT);
      InterruptController::WriteRegister(0, ~EXTERNAL_IRQ_BIT);
      ASSERT_TRUE(NamcoSystem10::WriteEXP3(2, 0x1A0018, 0));
      EXPECT_EQ(Runtime().baseboard_events, static_cast<u32>(pulse + 1));
    }
    NamcoSystem10::SavePersistence();
    // Saving the persistence also takes the event off the active list, so the next pass begins
    // with a newly made one.
    EXPECT_EQ(TimingEvents::FindActiveEvent("Namco System 10 Baseboard I/O"), nullptr);
  }
}

// Lays 32-bit words into the first chip at a boot-window offset below 0x1C000, in the window's byte order.
void LayBootWords(std::vector<u8>& image, u32 offset, std::initializer_list<u32> words)
{
  for (const u32 word : words)
  {
    // The page is worked out again for each word, so a run that crosses 512 bytes goes on at the
    // next page and skips the spare bytes. The offset has to be a multiple of 4, or a word could
    // run into them.
    const u32 page = 0x40 + offset / 512;
    const u32 column = offset & 0x1FF;
    u8* bytes = &image[page * NANDDevice::PAGE_SIZE + column];
    // The bytes are swapped within each halfword, and the low halfword comes first: 0x3C080001 is
    // stored as 00 01 3C 08.
    bytes[1] = static_cast<u8>(word);
    bytes[0] = static_cast<u8>(word >> 8);
    bytes[3] = static_cast<u8>(word >> 16);
    bytes[2] = static_cast<u8>(word >> 24);
    offset += 4;
  }
}

class NamcoSystem10FetchTest : public NamcoSystem10Fixture, public testing::WithParamInterface<CPUExecutionMode>
{
};

TEST_P(NamcoSystem10FetchTest, CodeRunsFromTheCartridge)
{
  TestSupport::CPUHarness harness(GetParam());
  System10MEMNContent content = MakeMemN();
  std::vector<u8>& image = content.nand_images[0];
  // lui t0, 1; ori t1, zero, 0x1234; j 0xBFC03000; nop -- then: sw t1, 0(t0); jump to the halt loop.
  LayBootWords(image, 0, {0x3C080001, 0x34091234, 0x0BF00C00, 0});
  // After the store, lui and ori build 0x80000100 in t2 and jr goes there; the final 0 is the
  // delay slot.
  LayBootWords(image, 0x3000, {0xAD090000, 0x3C0A8000, 0x354A0100, 0x01400008, 0});
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(std::move(content), nullptr));

  u32 word = 0;
  ASSERT_TRUE(CPU::SafeReadMemoryWord(0xBFC03000, &word));
  EXPECT_EQ(word, 0xAD090000u);
  // This is the cached alias of the boot area at offset 0x1C000, where the 0x55 filler begins.
  ASSERT_TRUE(CPU::SafeReadMemoryWord(0x9FC1C000, &word));
  EXPECT_EQ(word, 0x55555555u);

  CPU::SetPC(0xBFC00000);
  harness.RunUntil(TestSupport::CPUHarness::HALT_ADDRESS, 10000);
  EXPECT_EQ(harness.GetReg(CPU::Reg::t1), 0x1234u);
  // lui put 1 in the upper half of t0, so the store went to 0x10000. Finding the value there
  // proves that the code after the jump ran as well.
  EXPECT_EQ(harness.ReadRAMWord(0x10000), 0x1234u);
}

INSTANTIATE_TEST_SUITE_P(Modes, NamcoSystem10FetchTest,
                         testing::Values(CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter));

class NamcoSystem10RewriteTest : public NamcoSystem10Fixture,
                                 public testing::WithParamInterface<std::tuple<CPUExecutionMode, bool>>
{
};

// A program that reprograms the routine it calls in the cartridge runs the new routine at the next
// call: the compiled copy must not outlive the program.
TEST_P(NamcoSystem10RewriteTest, ARoutineReprogrammedInTheCartridgeRunsAsReprogrammed)
{
  const auto [mode, nand] = GetParam();
  TestSupport::CPUHarness harness(mode);
  const std::initializer_list<u32> routine = {0x341000FF /* ori s0, zero, 0xFF */, 0x03E00008 /* jr ra */, 0};
  if (nand)
  {
    System10MEMNContent content = MakeMemN();
    LayBootWords(content.nand_images[0], 0x1000, routine);
    ASSERT_TRUE(NamcoSystem10::InitializeMemN(std::move(content), nullptr));
  }
  else
  {
    System10MEMMContent content = MakeSystem10MemM();
    // Program flash is plain little-endian, so the words are copied as they are, without the byte
    // swap that NAND needs.
    std::memcpy(&content.program_flash[0x1000], std::data(routine), routine.size() * sizeof(u32));
    ASSERT_TRUE(NamcoSystem10::InitializeMemM(std::move(content), nullptr));
  }
  ASSERT_TRUE(harness.LoadProgram("ns10_rewrite"));
  // Tells the program which kind of cartridge it is to reprogram. It is written after the load, so
  // loading cannot overwrite it.
  harness.WriteRAMWord(0x20000, nand ? 1 : 0);
  harness.RunUntilHalt(10'000'000);
  // Tells a program that ran out of cycles from one that finished with wrong results.
  ASSERT_TRUE(harness.Halted());

  // One result for each version of the routine. Each value only clears bits of the one before,
  // 0xFF, 0x3F, 0x0F, 0x03, which flash can be programmed to do without an erase.
  EXPECT_EQ(harness.ReadResults(4), (std::vector<u32>{0xFF, 0x3F, 0x0F, 0x03}));
}

// Four execution modes with both cartridge kinds make eight runs.
INSTANTIATE_TEST_SUITE_P(Modes, NamcoSystem10RewriteTest,
                         testing::Combine(testing::Values(CPUExecutionMode::Interpreter,
                                                          CPUExecutionMode::CachedInterpreter,
                                                          CPUExecutionMode::Recompiler, CPUExecutionMode::NewRec),
                                          testing::Bool()));

} // namespace
