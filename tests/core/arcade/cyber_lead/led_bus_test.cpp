// The LED board's flash chip, bank register and on-chip peripherals, driven through the C77's bus.
#include "core/arcade/cyber_lead/led_board.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using namespace CyberLead;

// Gives each test a reset board with an erased flash. The C77 is never run: the tests call the
// bus, flash, timer and serial functions themselves, so they decide exactly how many clocks pass
// between two accesses.
class CyberLeadBus : public testing::Test
{
protected:
  void SetUp() override
  {
    board = std::make_unique<LEDBoard>();
    board->flash.fill(0xFF);
    ResetLEDCPU(board.get());
  }

  void Write(u32 address, u8 value) { WriteLEDBus(board.get(), address, value); }
  // The value starts at 0, so the many registers expected to read 0xFF show that the bus really
  // supplied it.
  u8 Read(u32 address)
  {
    u8 value = 0;
    ReadLEDBus(board.get(), address, &value);
    return value;
  }
  // A command sequence straight into the chip, at flash offsets.
  void Command(std::initializer_list<std::pair<u32, u8>> writes)
  {
    for (const auto& [offset, value] : writes)
      WriteFlashCommand(*board, offset, value);
  }
  // Three writes unlock programming and the fourth carries the data. Afterwards the chip stays in
  // page mode, so further writes are taken as data until 256 bytes have arrived.
  void Program(u32 offset, u8 value) { Command({{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {offset, value}}); }
  void EraseChip() { Command({{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x10}}); }

  std::unique_ptr<LEDBoard> board;
};

TEST_F(CyberLeadBus, BankRegisterReachesTheUnlockAddressOnlyThroughTheWindow)
{
  // The register's low address bits select a 16 KiB step and the value a 64 KiB step: 0xFF85 with
  // 0 gives 1 x 0x4000.
  Write(0xFF85, 0);
  EXPECT_EQ(board->bank_offset, 0x4000u);
  EXPECT_EQ(Read(0xFF85), 0xFF);
  // The window begins at 0x8000, so this reaches 0x9555 - 0x8000 + 0x4000 = 0x5555, the chip's
  // unlock address.
  Write(0x9555, 0xAA);
  EXPECT_EQ(board->flash_state, FlashState::FirstUnlock);
  // 0xF0 drops the half-finished sequence. The next write goes to 0x1555 directly, which is not
  // the unlock address when the chip is in its read state.
  Write(0x0000, 0xF0);
  Write(0x1555, 0xAA);
  EXPECT_EQ(board->flash_state, FlashState::Read);
  Write(0xFF87, 2); // 2 x 0x10000 + 3 x 0x4000
  EXPECT_EQ(board->bank_offset, 0x2C000u);
}

TEST_F(CyberLeadBus, IdentifyReadsTheChipCodesAndRemovesTheOpcodeWindow)
{
  board->flash[2] = 0x42;
  Write(0xFF85, 0);
  Write(0x9555, 0xAA);
  Write(0x2AAA, 0x55);
  Write(0x9555, 0x90);
  ASSERT_EQ(board->flash_state, FlashState::Identify);
  // Moves the window back to the start of the flash, so that 0x8000 below reads chip offset 0.
  Write(0xFF84, 0);
  const std::array<std::pair<u32, u8>, 5> reads = {{{0x0000, 0x1F}, {0x0100, 0x1F}, {0x8000, 0x1F}, {0x0001, 0xDA}, {0x0002, 0x42}}};
  for (const auto& [address, expected] : reads)
    EXPECT_EQ(Read(address), expected) << std::hex << address;

  // With the window gone, opcode fetches go over the bus and see the chip's codes: the bytes 1F
  // and DA make the word 0x1FDA. A direct fetch would still read the flash contents.
  EXPECT_EQ(board->core.fetch_window, nullptr);
  board->core.pc = 0;
  board->core.FetchWord();
  EXPECT_EQ(board->core.ir, 0x1FDA);

  Write(0x0000, 0xF0);
  EXPECT_EQ(board->flash_state, FlashState::Read);
  EXPECT_EQ(board->core.fetch_window, board->flash.data());
  EXPECT_EQ(Read(0x0000), 0xFF);
}

TEST_F(CyberLeadBus, OnlyChangedBytesMakeTheFlashDirty)
{
  // The flash is already all 0xFF, so the erase is counted but changes nothing that would have to
  // be saved.
  EraseChip();
  EXPECT_FALSE(board->flash_dirty);
  EXPECT_EQ(board->flash_change_count, 0u);
  EXPECT_EQ(board->statistics.chip_erases, 1u);

  Program(0x1234, 0xFF);
  EXPECT_FALSE(board->flash_dirty);
  EXPECT_EQ(board->flash_state, FlashState::Program) << "page mode waits for the rest of the page";
  Command({{0x0000, 0xF0}}); // stored as page data
  EXPECT_EQ(board->flash[0], 0xF0);
  EXPECT_TRUE(board->flash_dirty);
  EXPECT_EQ(board->flash_change_count, 1u);

  // A reset leaves the program state but keeps the dirty flag and the change count.
  ResetLEDCPU(board.get());
  EXPECT_EQ(board->flash_state, FlashState::Read);
  EXPECT_TRUE(board->flash_dirty);
  board->flash_dirty = false;
  board->flash[7] = 0x00;
  EraseChip();
  EXPECT_TRUE(board->flash_dirty);
  // The erase changes two bytes, the 0xF0 at offset 0 and the 0x00 at offset 7, which adds 2 to
  // the earlier count of 1.
  EXPECT_EQ(board->flash_change_count, 3u);
  EXPECT_EQ(board->flash[7], 0xFF);
}

TEST_F(CyberLeadBus, PageModeReturnsToReadAfter256Bytes)
{
  Command({{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}});
  for (u32 i = 0; i < 256; i++)
    Command({{0x30000 + i, static_cast<u8>(i)}});
  EXPECT_EQ(board->flash_state, FlashState::Read);
  EXPECT_EQ(board->flash[0x300FF], 0xFF);
  // The last of the 256 bytes is 0xFF written over 0xFF, so it completes the page without counting
  // as a change.
  EXPECT_EQ(board->flash_change_count, 255u);

  // Without page mode the program state stays; 0xAA at a 0x555 offset begins a new command.
  Command({{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x20}});
  EXPECT_EQ(board->flash_state, FlashState::Program);
  EXPECT_FALSE(board->page_mode);
  Command({{0x1555, 0xAA}});
  EXPECT_EQ(board->flash_state, FlashState::FirstUnlock);
}

TEST_F(CyberLeadBus, SerialByteTimeFollowsBitRateAndClockSelect)
{
  struct Case { u8 bit_rate, mode; u32 clocks; };
  // The time is 5 x 64 x (bit rate + 1) clocks, and each step of the clock select multiplies it by
  // 4: 5 x 64 x 24 = 7680, then 30,720, and 5 x 64 x 64 for the last case.
  for (const Case c : {Case{23, 0, 7'680}, Case{23, 1, 30'720}, Case{0, 3, 5 * 4096}})
  {
    Write(0xFFE1, c.bit_rate);
    Write(0xFFE0, c.mode);
    EXPECT_EQ(GetLEDSerialByteClocks(*board), c.clocks);
  }
}

TEST_F(CyberLeadBus, TransmitStartsOnlyAfterTheEmptyBitWasReadAsOne)
{
  Write(0xFFE1, 23);
  Write(0xFFE2, 0x20 | 0x04); // transmit, transmit-end interrupt
  Write(0xFFE3, 0x41);
  Write(0xFFE4, 0x00);
  EXPECT_FALSE(board->regs.transmitting);

  // Two bytes back to back: the second waits behind the first.
  EXPECT_EQ(Read(0xFFE4) & 0x84, 0x84);
  // 0x7B has zeros in bits 7 and 2, so it clears the empty and the end flag together and starts
  // the byte.
  Write(0xFFE4, 0x7B);
  EXPECT_TRUE(board->regs.transmitting);
  EXPECT_EQ(Read(0xFFE4) & 0x84, 0x80) << "empty again at once, end cleared";
  Write(0xFFE3, 0x42);
  Write(0xFFE4, 0x7B);
  EXPECT_TRUE(board->regs.pending);
  EXPECT_EQ(board->regs.serial_status & 0x80, 0);

  // One clock short of a byte time, so nothing may have come out yet; the single clock after it
  // completes the byte.
  AdvanceLEDSerial(*board, 7'679);
  EXPECT_EQ(board->reply_count, 0u);
  AdvanceLEDSerial(*board, 1);
  EXPECT_EQ(board->reply_count, 1u);
  EXPECT_EQ(board->regs.serial_status & 0x84, 0x80) << "no end while the second is out";
  EXPECT_EQ(board->pending_interrupts & (u64{1} << VECTOR_TRANSMIT_END), 0u);
  AdvanceLEDSerial(*board, 7'680);
  EXPECT_EQ(board->reply_count, 2u);
  EXPECT_EQ(board->regs.serial_status & 0x84, 0x84);
  EXPECT_NE(board->pending_interrupts & (u64{1} << VECTOR_TRANSMIT_END), 0u);
  EXPECT_EQ(board->reply_ring[0], 0x41);
  EXPECT_EQ(board->reply_ring[1], 0x42);
}

TEST_F(CyberLeadBus, FullReplyRingDropsTheByteButFinishesIt)
{
  board->reply_count = LED_QUEUE_SIZE;
  Write(0xFFE1, 23);
  Write(0xFFE2, 0x20);
  // The read is needed for its effect alone. Without it the write below would not start the
  // transmission.
  Read(0xFFE4);
  Write(0xFFE4, 0x7B);
  AdvanceLEDSerial(*board, 7'680);
  EXPECT_EQ(board->reply_count, LED_QUEUE_SIZE);
  EXPECT_EQ(board->statistics.bytes_transmitted, 1u);
  EXPECT_FALSE(board->regs.transmitting);
  EXPECT_EQ(board->regs.serial_status & 0x84, 0x84);
}

TEST_F(CyberLeadBus, ByteArrivingWhileReceiveFullIsLostAsOverrun)
{
  // A board that is not present would drop the queued bytes before they reach the serial port.
  board->present = true;
  Write(0xFFE1, 23);
  Write(0xFFE2, 0x10 | 0x40);
  const std::array<u8, 2> bytes = {0x12, 0x34};
  ASSERT_TRUE(QueueLEDReceive(*board, bytes));
  AdvanceLEDSerial(*board, 2 * 7'680);
  EXPECT_EQ(Read(0xFFE5), 0x12);
  // Receive full (0x40) and overrun (0x20) are both set. The second byte did not replace the
  // first, and it has left the queue as well, so it is not delivered later.
  EXPECT_EQ(board->regs.serial_status & 0x60, 0x60);
  EXPECT_NE(board->pending_interrupts & (u64{1} << VECTOR_RECEIVE_ERROR), 0u);
  EXPECT_EQ(board->receive_count, 0u);
}

TEST_F(CyberLeadBus, CompareAClearsTheCounterAndKeepsItsFlag)
{
  Write(0xFFCA, 0x10);
  Write(0xFFC8, 0x08 | 1); // clear on compare A, clock/8
  // 16 counts of 8 clocks bring the counter to the compare value. The match takes effect one count
  // later, so a full period is 17 counts or 136 clocks.
  AdvanceLEDTimer(*board, 16 * 8);
  EXPECT_EQ(board->regs.counter, 0x10);
  EXPECT_EQ(board->regs.timer_status & 0x40, 0);
  AdvanceLEDTimer(*board, 8);
  EXPECT_EQ(board->regs.counter, 0);
  EXPECT_EQ(board->regs.timer_status & 0x40, 0x40);
  // Three whole periods bring the counter back to 0, and the 5 clocks left over stay in the
  // prescaler for the next count.
  AdvanceLEDTimer(*board, 3 * 17 * 8 + 5);
  EXPECT_EQ(board->regs.counter, 0);
  EXPECT_EQ(board->timer_prescaler, 5u);
  EXPECT_EQ(board->pending_interrupts, 0u) << "interrupt not enabled";
  // The flag only clears by a 0 written after it was set; bit 4 is kept.
  Write(0xFFC9, 0xBF);
  EXPECT_EQ(Read(0xFFC9) & 0xF0, 0x10);

  // Enabling the interrupt while the flag is set raises it at once.
  AdvanceLEDTimer(*board, 17 * 8);
  Write(0xFFC8, 0x40 | 0x08 | 1);
  EXPECT_NE(board->pending_interrupts & (u64{1} << VECTOR_COMPARE_A), 0u);
  // Clock select of 0xFFC3 quarters the prescale: the 5 clocks kept already make a count step.
  EXPECT_EQ(GetNextPeripheralEvent(*board), 8u * 17 - 5);
  Write(0xFFC3, 1);
  // The prescale drops from 8 to 2 clocks, and the 5 already kept are more than that, so the next
  // event is due immediately.
  EXPECT_EQ(GetNextPeripheralEvent(*board), 0u);
}

TEST_F(CyberLeadBus, PortDataReadsInputPinsAsOne)
{
  // The low four pins become outputs and read back the written 5. The high four stay inputs and
  // read as ones, which gives 0xF5.
  Write(0xFFB0, 0x0F);
  Write(0xFFB2, 0x05);
  EXPECT_EQ(Read(0xFFB2), 0xF5);
  EXPECT_EQ(Read(0xFFBB), 0xFF);
  EXPECT_EQ(Read(0xFFC4), 0x09);
  EXPECT_EQ(Read(0xFFC2), 0x00);
  EXPECT_EQ(Read(0xFFF0), 0xFF);
  EXPECT_EQ(Read(0xFFDC), 0x84);
}

} // namespace
