// The C77 running the assembled test firmware: panel frames, interrupt timing, serial echo, and
// the batched peripherals against the per-instruction reference.
#include "led_test_board.h"

#include "core/arcade/cyber_lead/cabinet.h"
#include "core/cyber_lead.h"
#include "core/imgui_manager.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace CyberLead;
using CyberLeadTest::FirmwareImage;
using CyberLeadTest::StartBoard;
using CyberLeadTest::Word;

// One byte takes 5 x 24 x 64 = 7680 clocks, where 24 is the bit rate value plus one.
constexpr u32 SERIAL_T = 5 * 24 * 64; // bit rate 23, clock/1
constexpr u32 COMPARE_PERIOD = 16 * 1024;

// The firmware's display RAM: byte = address high ^ address low.
u8 PatternByte(u32 offset)
{
  // Both halves of the address go into the value, for example 0x4000 gives 0x40 and 0x4001 gives
  // 0x41, so a capture that reads from the wrong place is likely to show.
  const u32 address = 0x4000 + offset;
  return static_cast<u8>((address & 0xFF) ^ (address >> 8));
}

// The panel as the capture reads the pattern from the start latches (row 8) and a column origin.
std::array<u8, LED_ROWS * LED_COLUMNS> ExpectedPanel(u32 column_origin)
{
  std::array<u8, LED_ROWS * LED_COLUMNS> panel = {};
  for (u32 i = 0; i < LED_ROWS; i++)
  {
    for (u32 j = 0; j < LED_COLUMNS; j++)
    {
      // The display RAM has 256 rows of 32 bytes, and the row number wraps around within them.
      const u32 row = (8 + i) & 0xFF;
      const u32 column = column_origin + j;
      // A word holds eight pixels of two bits and a row has 16 words, so the column wraps after
      // 128 pixels.
      const u32 offset = 32 * row + 2 * ((column / 8) & 15);
      const u32 word = (PatternByte(offset) << 8) | PatternByte(offset + 1);
      // Counting the index down from the end turns the picture by 180 degrees: the first pixel
      // read lands in the last element. Column 0 of a word is in its top two bits, with shift 14,
      // and column 7 in the lowest two.
      panel[LED_ROWS * LED_COLUMNS - 1 - (LED_COLUMNS * i + j)] = static_cast<u8>((word >> (14 - 2 * (column & 7))) & 3);
    }
  }
  return panel;
}

// Runs the board until `clocks` since reset have passed.
void RunTo(LEDBoard& board, u64 clocks, bool eager = false)
{
  // The display clock lags behind while peripheral clocks are still waiting to be applied, so only
  // the sum of the two tells how far the board has run.
  while (board.display_clock + board.pending_peripheral_clocks < clocks)
  {
    const u64 left = clocks - board.display_clock - board.pending_peripheral_clocks;
    // The minimum is taken in 64 bits before the cast, so a long distance cannot be cut off. Steps
    // of at most 50,000 clocks also split a frame period over several calls.
    const u32 step = static_cast<u32>(std::min<u64>(left, 50'000));
    eager ? AdvanceLEDClocksEager(board, step) : AdvanceLEDClocks(board, step);
  }
}

// The firmware logs its interrupts as words from 0xE000 upwards and keeps the end of the log at
// 0xD010. An end of 0xE000 gives an empty log.
std::vector<u16> InterruptLog(const LEDBoard& board)
{
  std::vector<u16> log;
  for (u32 address = 0xE000; address < Word(board, 0xD010); address += 2)
    log.push_back(Word(board, address));
  return log;
}

TEST(CyberLeadLEDBoard, ResetLogsTheVectorPC)
{
  // The recorder has to exist before the board starts, because the line it looks for is logged
  // during the reset.
  TestSupport::LogRecorder log;
  const auto board = StartBoard(FirmwareImage());
  EXPECT_EQ(board->core.pc, LED_RESET_PC);
  EXPECT_EQ(board->core.fetch_window, board->flash.data());
  EXPECT_TRUE(log.Contains("CyberLead LED C77 reset_pc=01E4 clock_hz=14745600 firmware_size=262144"));
}

TEST(CyberLeadLEDBoard, FramesShowThePatternRotatedAndScrollOnceAFrame)
{
  const auto board = StartBoard(FirmwareImage());
  EXPECT_FALSE(board->frame.valid);
  for (u32 n = 1; n <= 10; n++)
  {
    // The extra 1000 clocks give the frame handler time to run, so its counters already include
    // frame n.
    RunTo(*board, n * LED_FRAME_CLOCKS + 1000);
    SCOPED_TRACE(n);
    // The handler scrolls after each of the first six frames; later frames are identical.
    const u32 column = std::min<u32>(n - 1, 6);
    ASSERT_TRUE(board->frame.valid);
    EXPECT_EQ(board->frame.pixels, ExpectedPanel(column));
    EXPECT_EQ(board->frame.scroll_column, column);
    EXPECT_EQ(board->frame.scroll_row, 8u);
    // Row 8 at 32 bytes each starts at 0x100, and a byte holds four pixels, so the start moves on
    // by one for every four columns.
    EXPECT_EQ(board->frame.start, 0x100 + column / 4);
    // The generation rises only when the picture changes. Columns 0 to 6 make seven different
    // frames, so it stays at 7 from the seventh frame on.
    EXPECT_EQ(board->frame.generation, std::min<u32>(n, 7));
    // Counts the lit pixels independently of the capture; level 0 is dark and therefore left out
    // of the sum below.
    u32 lit = 0;
    for (u8 pixel : board->frame.pixels)
      lit += pixel != 0;
    EXPECT_EQ(board->frame.level_counts[1] + board->frame.level_counts[2] + board->frame.level_counts[3], lit);

    // A frame period is exactly 15 compare periods; the timer starts within the first 1000 clocks.
    EXPECT_EQ(board->statistics.vblank_interrupts, n);
    EXPECT_EQ(Word(*board, 0xD002), n);
    EXPECT_EQ(board->statistics.compare_a_interrupts, 15 * n);
    EXPECT_EQ(Word(*board, 0xD004), 15 * n);
  }
  EXPECT_EQ(board->statistics.frame_captures, 10u);
  EXPECT_EQ(board->statistics.frame_changes, 7u);
  EXPECT_EQ(board->core.error_code, H8Core::None);
}

TEST(CyberLeadLEDBoard, EchoedBytesReachTheReplyRingAfterTheirByteTimes)
{
  const auto board = StartBoard(FirmwareImage());
  // The firmware needs time to switch its serial port on before bytes are queued for it.
  RunTo(*board, 2 * LED_FRAME_CLOCKS);
  const std::vector<u8> sent = {0x11, 0xE0, 0xD0, 0x7F};
  ASSERT_TRUE(QueueLEDReceive(*board, sent));
  const u64 queued = board->display_clock + board->pending_peripheral_clocks;
  // Byte k is in after (k + 1) T and out again one byte time and a handler later.
  for (u32 k = 0; k <= sent.size(); k++)
  {
    RunTo(*board, queued + (k + 1) * SERIAL_T + SERIAL_T / 2);
    EXPECT_EQ(board->reply_count, k) << k;
  }
  // The buffer is larger than needed, and the number of bytes actually taken cuts it down. An
  // extra echoed byte would therefore be noticed too.
  std::vector<u8> echoed(8);
  echoed.resize(TakeLEDReplies(*board, echoed));
  EXPECT_EQ(echoed, sent);
  EXPECT_EQ(board->statistics.bytes_received, sent.size());
  EXPECT_EQ(board->statistics.receive_interrupts, sent.size());
  EXPECT_EQ(board->regs.serial_status & 0x20, 0) << "no overrun";
}

TEST(CyberLeadLEDBoard, BatchedPeripheralsMatchThePerInstructionReference)
{
  const std::vector<u8> image = FirmwareImage();
  const auto lazy = StartBoard(image);
  const auto eager = StartBoard(image);
  // Both boards get the same bytes at the same clocks, chosen away from frame boundaries so that
  // serial, timer and frame interrupts fall between each other.
  const std::vector<u8> first(20, 0x5A), second = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const bool is_eager : {false, true})
  {
    LEDBoard& board = is_eager ? *eager : *lazy;
    RunTo(board, 3 * LED_FRAME_CLOCKS + 12345, is_eager);
    ASSERT_TRUE(QueueLEDReceive(board, first));
    RunTo(board, 5 * LED_FRAME_CLOCKS + 777, is_eager);
    ASSERT_TRUE(QueueLEDReceive(board, second));
    RunTo(board, 9 * LED_FRAME_CLOCKS + 4321, is_eager);
  }
  EXPECT_EQ(InterruptLog(*lazy), InterruptLog(*eager));
  // Keeps the comparison above from passing on two empty or short logs: nine frames with 15
  // compare interrupts each make 144 interrupts, and twice that is 288 words.
  EXPECT_GT(InterruptLog(*lazy).size(), 2 * (9 + 9 * 15));
  EXPECT_EQ(lazy->frame.pixels, eager->frame.pixels);
  EXPECT_EQ(lazy->frame.generation, eager->frame.generation);
  EXPECT_EQ(lazy->reply_ring, eager->reply_ring);
  EXPECT_EQ(lazy->reply_count, first.size() + second.size());
  EXPECT_EQ(lazy->reply_count, eager->reply_count);
  // Equal instruction counts show that batching did not move an interrupt in a way that changes
  // how much code runs.
  EXPECT_EQ(lazy->statistics.instructions, eager->statistics.instructions);
  EXPECT_EQ(lazy->core.pc, eager->core.pc);
}

TEST(CyberLeadLEDBoard, FaultIsReportedOnceAndStopsTheC77)
{
  std::vector<u8> image = FirmwareImage();
  // This is the low byte of the reset vector, which turns 0x01E4 into 0x01E5. Instructions of this
  // CPU must start at even addresses.
  image[1] = 0xE5; // odd reset PC
  TestSupport::LogRecorder log;
  const auto board = StartBoard(image);
  AdvanceLEDClocks(*board, 1000);
  // The first call runs into the fault. The count taken here must not move in the second call, and
  // the log must not get a second line.
  const u64 steps = board->statistics.instructions;
  AdvanceLEDClocks(*board, 1000);
  EXPECT_NE(board->fault.error, 0u);
  EXPECT_EQ(board->fault.pc, 0x01E5u);
  EXPECT_TRUE(board->fault_reported);
  EXPECT_EQ(board->statistics.instructions, steps);
  EXPECT_EQ(log.CountContaining("CyberLead LED C77 fault error="), 1u);
}

TEST(CyberLeadLEDBoard, AnAbsentBoardRunsNothingAndDropsLinkBytes)
{
  LEDBoard board;
  ResetLEDCPU(&board);
  AdvanceLEDClocks(board, LED_FRAME_CLOCKS * 2);
  EXPECT_EQ(board.statistics.instructions, 0u);
  EXPECT_FALSE(board.frame.valid);
  const std::array<u8, 3> bytes = {1, 2, 3};
  // Dropped bytes still count as accepted, so the sending side sees no full queue when there is no
  // board.
  EXPECT_TRUE(QueueLEDReceive(board, bytes));
  EXPECT_EQ(board.receive_count, 0u);
}

TEST(CyberLeadLEDBoard, PublishedCabinetLetsTheOverlayReadItsFrame)
{
  CabinetState cabinet;
  const std::vector<u8> image = FirmwareImage();
  std::copy(image.begin(), image.end(), cabinet.led_board->flash.begin());
  cabinet.led_board->present = true;
  ResetLEDCPU(cabinet.led_board.get());

  // The frame is handed out by address, without a copy, so it follows the board as it runs. The
  // cabinet is a local variable and therefore has to be unpublished before the test ends.
  PublishCabinet(&cabinet);
  EXPECT_TRUE(IsLEDBoardActive());
  ASSERT_NE(GetPanelSource().displayed_frame, nullptr);
  EXPECT_EQ(GetPanelSource().displayed_frame(), &cabinet.led_board->frame);
  RunTo(*cabinet.led_board, 3 * LED_FRAME_CLOCKS + 1000);
  const LEDFrame* frame = GetPanelSource().displayed_frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->valid);
  EXPECT_GT(frame->generation, 0u);

  PublishCabinet(nullptr);
  EXPECT_FALSE(IsLEDBoardActive());
  // The function itself stays callable after the cabinet is gone and reports the missing frame as
  // null.
  EXPECT_EQ(GetPanelSource().displayed_frame(), nullptr);
}

} // namespace
