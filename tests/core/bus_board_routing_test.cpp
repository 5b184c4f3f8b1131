// What the bus itself routes to an installed arcade board: the BIOS window, the System 10 I/O
// boards behind it, the ZN controller serial port and the ZN ROM words the CPU fetches directly.
#include "bus_fixture.h"

#include "core/board_hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace {

using Bus::MemoryAccessSize;

// Filled by the board callbacks in this file. It is a global because those lambdas capture
// nothing. The pair holds size and offset for the boot window read, and offset and value for the
// write callbacks.
std::vector<std::pair<u32, u32>> s_calls;

class BusBoardRoutingTest : public BusTest
{
protected:
  void SetUp() override
  {
    BusTest::SetUp();
    s_calls.clear();
  }
  void TearDown() override
  {
    // The board structs are locals of the test bodies and are already gone here, so the hooks go
    // before the bus shuts down.
    BoardHooks::RemoveAll();
    BusTest::TearDown();
  }
};

TEST_F(BusBoardRoutingTest, BIOSWindowShowsTheInstalledBoardsROM)
{
  for (u32 i = 0; i < 8; i++)
    Bus::g_bios_base[i] = static_cast<u8>(0x10 + i);
  const std::array<u8, 8> rom = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

  // 0xBFC80004 lies 0x80004 into the window and wraps to BIOS offset 4, so the bytes 0x14 to 0x17
  // come back little-endian.
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0xBFC80004), 0x17161514u);

  // System 11 copies its program into BIOS memory, so the window shows that memory.
  BoardHooks::NamcoSystem11 s11 = {};
  BoardHooks::Install(&s11);
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0xBFC00004), 0x17161514u);
  BoardHooks::RemoveAll();

  BoardHooks::NamcoSystem12 s12_window = {};
  s12_window.bios_window_rom = rom.data();
  s12_window.bios_window_rom_size = static_cast<u32>(rom.size());
  BoardHooks::Install(&s12_window);
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0xBFC00004), 0xA7A6A5A4u);
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0xBFC00006), 0xFFFFFFFFu); // runs past the image
  // Offset 6 plus two bytes ends exactly at the eight-byte image, so this read still gets ROM data
  // where the word read above did not.
  EXPECT_EQ(Read(MemoryAccessSize::HalfWord, 0xBFC00006), 0xA7A6u);
  EXPECT_EQ(ReadCost(MemoryAccessSize::Word, 0xBFC00000), Bus::g_bios_access_time[2]);
  BoardHooks::RemoveAll();

  BoardHooks::NamcoSystem12 s12 = {};
  s12.bios_window_rom = rom.data();
  // The size, not the array behind the pointer, sets the limit. Offset 2 is the first byte past it
  // and reads as 32 set bits, not as 0xA2 or a bare 0xFF.
  s12.bios_window_rom_size = 2;
  BoardHooks::Install(&s12);
  EXPECT_EQ(Read(MemoryAccessSize::HalfWord, 0xBFC00000), 0xA1A0u);
  EXPECT_EQ(Read(MemoryAccessSize::Byte, 0xBFC00002), 0xFFFFFFFFu);
  BoardHooks::RemoveAll();

  BoardHooks::NamcoSystem10 s10 = {};
  s10.read_cartridge = [](u32, u32) -> u32 { return 0; };
  s10.read_boot_window = [](u32 size, u32 offset) -> u32 {
    s_calls.emplace_back(size, offset);
    // The size comes back in the low byte. The halfword read returns all of 0xC0FFEE02, so the
    // hook's result is not cut to the access size.
    return 0xC0FFEE00u | size;
  };
  BoardHooks::Install(&s10);
  EXPECT_EQ(Read(MemoryAccessSize::HalfWord, 0xBFE00102), 0xC0FFEE02u);
  // 0xBFE00102 is physical 0x1FE00102, which is 0x200102 past the window's start at 0x1FC00000.
  // The size arrives in bytes.
  EXPECT_EQ(s_calls, (std::vector<std::pair<u32, u32>>{{2, 0x200102}}));
}

TEST_F(BusBoardRoutingTest, System10IOBoardTakesHalfwordWritesInTheBIOSWindow)
{
  BoardHooks::NamcoSystem10 s10 = {};
  s10.read_cartridge = [](u32, u32) -> u32 { return 0; };
  s10.exio_write_host = [](u32 offset, u16 value) { s_calls.emplace_back(offset, value); };
  // Supplies the current halfword at 0x12, which the byte write to 0x13 below has to merge with.
  s10.exio_read_host = [](u32 offset) -> u16 { return offset == 0x12 ? 0x1234 : 0; };
  BoardHooks::Install(&s10);

  Write(MemoryAccessSize::Word, 0xBFE00010, 0xAAAABBBB);
  Write(MemoryAccessSize::HalfWord, 0x1FE00020, 0x0000CCCC);
  Write(MemoryAccessSize::Byte, 0x1FE00013, 0x5A);
  Write(MemoryAccessSize::Word, 0x1FD00000, 1); // below the board range
  Write(MemoryAccessSize::Word, 0x1FF00000, 1); // above it
  // The word splits into two halfwords, low one first. The byte at 0x13 is the upper lane of
  // halfword 0x12, so 0x1234 is read back and becomes 0x5A34.
  EXPECT_EQ(s_calls, (std::vector<std::pair<u32, u32>>{{0x10, 0xBBBB}, {0x12, 0xAAAA}, {0x20, 0xCCCC}, {0x12, 0x5A34}}));
  BoardHooks::RemoveAll();

  // The MGEXIO merges a byte into its host-visible halfword.
  s_calls.clear();
  BoardHooks::NamcoSystem10 mg = {};
  mg.read_cartridge = s10.read_cartridge;
  mg.mgexio_write_host = [](u32 offset, u16 value) { s_calls.emplace_back(offset, value); };
  // The byte 0x11 goes into the low lane of 0xBEEF, which gives 0xBE11 at offset 0x10000 from
  // 0x1FE00000.
  mg.mgexio_host_halfword = [](u32) -> u16 { return 0xBEEF; };
  BoardHooks::Install(&mg);
  Write(MemoryAccessSize::Byte, 0x1FE10000, 0x11);
  EXPECT_EQ(s_calls, (std::vector<std::pair<u32, u32>>{{0x10000, 0xBE11}}));
}

TEST_F(BusBoardRoutingTest, ControllerSerialPortAnswersOnlyOnSonyZN)
{
  // With no board the port reads as all ones, still costs two cycles, and neither the reads nor
  // the write raises a bus error.
  EXPECT_EQ(ReadWord(0x1F801044), 0xFFFFFFFFu);
  EXPECT_EQ(ReadCost(MemoryAccessSize::Word, 0x1F801044), 2u);
  WriteWord(0x1F801040, 0x55);
  EXPECT_FALSE(CPU::g_state.bus_error_pending);

  BoardHooks::SonyZN zn = {};
  zn.read_sio0 = [](u32 offset) -> u32 { return offset == 4 ? 0x0283u : 0xFFFFFFFFu; };
  zn.write_sio0 = [](u32 offset, u32 value) { s_calls.emplace_back(offset, value); };
  BoardHooks::Install(&zn);
  EXPECT_EQ(ReadWord(0x1F801044), 0x0283u);
  EXPECT_EQ(Read(MemoryAccessSize::Byte, 0x1F801045), 0x02u);
  Write(MemoryAccessSize::Byte, 0x1F801041, 0x12);
  Write(MemoryAccessSize::HalfWord, 0x1F80104A, 0x001D);
  // Offsets count from 0x1F801040 and are rounded down to a halfword. The byte at 0x41 arrives at
  // offset 0 moved into its lane as 0x1200, while the halfword at 0x4A keeps its offset 0xA and
  // its value.
  EXPECT_EQ(s_calls, (std::vector<std::pair<u32, u32>>{{0x0, 0x1200}, {0xA, 0x001D}}));
}

TEST_F(BusBoardRoutingTest, ZNROMWordsByBoardType)
{
  std::vector<u8> boot_rom(0x100);
  // Three MiB make banks 0 to 2, so the marker at 0x200010 sits at offset 0x10 of bank 2.
  std::vector<u8> banked_rom(0x300000);
  for (size_t i = 0; i < boot_rom.size(); i++)
    boot_rom[i] = static_cast<u8>(i);
  banked_rom[0x200010] = 0x99;
  u8 bank = 2;

  BoardHooks::SonyZN zn = {};
  zn.exp3_boot_rom = boot_rom.data();
  zn.exp3_boot_rom_size = static_cast<u32>(boot_rom.size());
  zn.banked_rom = banked_rom.data();
  zn.banked_rom_size = static_cast<u32>(banked_rom.size());
  zn.bank_register = &bank;

  struct Case
  {
    u32 board_type;
    u32 address;
    bool answered;
    u32 value;
  };
  // Types 0 and 1 read the boot ROM from 0x1FB80000 and type 3 the selected bank from 0x1FB00000.
  // An address inside the window but past the image is still answered, with all ones; 0x1FB80100
  // is the first such word here.
  const Case cases[] = {
    {0, 0xBFB80004, true, 0x07060504},  {1, 0x1FB800FC, true, 0xFFFEFDFC},  {1, 0x1FB80100, true, 0xFFFFFFFF},
    {0, 0x1FB7FFFC, false, 0},          {0, 0x1FC00000, false, 0},          {3, 0x1FB00010, true, 0x00000099},
    {3, 0x1FAFFFFC, false, 0},          {3, 0x1FBFFFFC, true, 0x00000000}, {2, 0x1FB80000, false, 0},
  };
  u32 value = 0;
  EXPECT_FALSE(Bus::ReadZNBoardROMWord(0x1FB80000, &value)); // no board installed
  BoardHooks::Install(&zn);
  for (const Case& c : cases)
  {
    // The installed struct is changed in place, and the bus sees the new type without another
    // Install.
    zn.board_type = c.board_type;
    value = 0;
    EXPECT_EQ(Bus::ReadZNBoardROMWord(c.address, &value), c.answered) << c.board_type << std::hex << " " << c.address;
    if (c.answered)
    {
      EXPECT_EQ(value, c.value) << std::hex << c.address;
    }
  }

  // The bank register selects the MiB: bank 3 lies past this image.
  zn.board_type = 3;
  bank = 3;
  EXPECT_TRUE(Bus::ReadZNBoardROMWord(0x1FB00000, &value));
  EXPECT_EQ(value, 0xFFFFFFFFu);
  // Type 3 covers this address, so the refusal comes from the null destination alone.
  EXPECT_FALSE(Bus::ReadZNBoardROMWord(0x1FB80000, nullptr));
}

} // namespace
