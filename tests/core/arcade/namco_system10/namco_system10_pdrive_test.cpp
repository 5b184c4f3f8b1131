// The System 10 P-DRIVE board running firmware assembled at build time: the pulse output, channel 1,
// SCI0 timing, the watchdog, faults, the slicing arithmetic and the save state; and the H8/3002
// interrupt controller it shares with the other Namco H8 boards.
#include "core/arcade/h8_3002_peripherals.h"
#include "core/arcade/namco_system10/namco_system10_pdrive.h"
#include "core/machine_clock.h"
#include "core/timing_event.h"

#include "support/test_paths.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

using NamcoSystem10::PDriveBoard;

// 8467 ticks, a quarter of a millisecond, or about 3686 states of the board's clock.
constexpr u32 SLICE_TICKS = 33868800 / 4000;

// A missing file yields an empty vector, not an error; Make() catches that by checking the size.
std::vector<u8> Firmware()
{
  std::ifstream file(TestSupport::GuestProgramPath("ns10_pdrive.bin"), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A recording cabinet: port 7 picks the firmware's mode.
struct Host
{
  // Can be changed while a board exists. The firmware then takes the new mode after the next
  // reset.
  u8 mode = 0;
  // Null until Make() has the board, so outputs set while it is being initialized are stamped with
  // time 0. The serial callback has no such check: the pointer must be set before firmware that
  // sends is run.
  PDriveBoard* board = nullptr;
  std::vector<double> rates;
  std::vector<std::pair<u16, u64>> outputs; // word, board time
  std::vector<std::pair<u8, u64>> sent;

  // The callbacks find the recorder through the context pointer, so a Host must not move while its
  // board is in use.
  NamcoSystem10::PDriveHostInterface Interface()
  {
    NamcoSystem10::PDriveHostInterface h;
    h.context = this;
    h.read_port7 = [](void* c, u64) { return static_cast<Host*>(c)->mode; };
    h.set_pulse_frequency = [](void* c, double hz, u64) { static_cast<Host*>(c)->rates.push_back(hz); };
    h.set_outputs = [](void* c, u16 word) {
      Host* host = static_cast<Host*>(c);
      host->outputs.push_back({word, host->board ? host->board->GetBoardTime() : 0});
    };
    h.send_serial = [](void* c, u8 value) {
      Host* host = static_cast<Host*>(c);
      host->sent.push_back({value, host->board->GetBoardTime()});
    };
    return h;
  }
};

class NamcoSystem10PDriveTest : public testing::Test
{
protected:
  void TearDown() override
  {
    m_board.reset();
    MachineClock::SetEffectiveRatio({1, 1});
  }
  // Builds the board without executing any firmware. Tests that only write registers therefore see
  // no interference from it.
  void Make(u8 mode)
  {
    const std::vector<u8> firmware = Firmware();
    ASSERT_GT(firmware.size(), 0x100u);
    m_host.mode = mode;
    m_board = PDriveBoard::Initialize(firmware, m_host.Interface());
    m_host.board = m_board.get();
  }
  void Write(u32 address, u8 value) { PDriveBoard::WriteMemory(m_board.get(), address, value); }
  u8 Read(u32 address)
  {
    u8 value;
    PDriveBoard::ReadMemory(m_board.get(), address, &value);
    return value;
  }
  // The argument is an absolute board time, not a duration. Whole slices are run, so the board can
  // end up nearly 3700 states past it. The board must be running: after a fault its time stands
  // still and the loop would not end.
  void RunStates(u64 states)
  {
    while (m_board->GetBoardTime() < states)
      m_board->Execute(SLICE_TICKS);
  }

  Host m_host;
  std::unique_ptr<PDriveBoard> m_board;
};

TEST_F(NamcoSystem10PDriveTest, FirmwareImageIsCutOrPadded)
{
  // Sixteen bytes too long. Address FIRMWARE_SIZE must read 0xFF and not the surplus 0x12.
  std::vector<u8> big(PDriveBoard::FIRMWARE_SIZE + 16, 0x12);
  std::unique_ptr<PDriveBoard> board = PDriveBoard::Initialize(big, {});
  u8 value;
  PDriveBoard::ReadMemory(board.get(), PDriveBoard::FIRMWARE_SIZE - 1, &value);
  EXPECT_EQ(value, 0x12);
  PDriveBoard::ReadMemory(board.get(), PDriveBoard::FIRMWARE_SIZE, &value);
  EXPECT_EQ(value, 0xFF);
  board = PDriveBoard::Initialize(std::vector<u8>{1, 2}, {});
  PDriveBoard::ReadMemory(board.get(), 2, &value);
  EXPECT_EQ(value, 0xFF);
  PDriveBoard::WriteMemory(board.get(), 1, 9);
  PDriveBoard::ReadMemory(board.get(), 1, &value);
  EXPECT_EQ(value, 2) << "firmware is read-only";
}

TEST_F(NamcoSystem10PDriveTest, PulseRatesFollowTheChannel0Registers)
{
  Make(0);
  Write(0xFFFFD1, 0x04); // PADDR: PA2 an output
  Write(0xFFFFD3, 0x04); // PA2 high: forward
  Write(0xFFFF65, 0x30); // TIOR0: toggle at compare match B
  Write(0xFFFF64, 0x00);
  Write(0xFFFF6C, 0x05);
  EXPECT_TRUE(m_host.rates.empty());
  // The rate is 14745600 / (2 * (GRB0 + 1)), since two toggles make one pulse: 14745600 / 3072 =
  // 4800 Hz.
  Write(0xFFFF6D, 0xFF); // GRB0 = 1535
  EXPECT_TRUE(m_host.rates.empty()) << "not started";
  Write(0xFFFF60, 0x01);
  Write(0xFFFFD3, 0x00); // PA2 low: reverse
  Write(0xFFFF64, 0x03); // clock / 8
  Write(0xFFFF6C, 0x00);
  Write(0xFFFF60, 0x00);
  // The start reports 4800, PA2 going low turns the sign, the clock divided by 8 gives -600 and
  // the stop gives 0. The write to GRB0's high byte in between adds no entry.
  EXPECT_EQ(m_host.rates, (std::vector<double>{4800.0, -4800.0, -600.0, 0.0}))
    << "GRB0's high byte alone reports nothing; stopped from reverse is 0";
  // Stopped again with PA2 low: -0.0 equals 0.0 and is not reported.
  Write(0xFFFF65, 0x30);
  EXPECT_EQ(m_host.rates.size(), 4u);
}

TEST_F(NamcoSystem10PDriveTest, Channel1CountsAndOverflows)
{
  Make(4);
  // One overflow is 65536 counts of two states. The extra 0x1000 plus the overshoot of RunStates
  // stays well below a sixth.
  RunStates(0x20000 * 5 + 0x1000);
  u8 count[4];
  // The firmware's overflow counter, four bytes with the highest first.
  for (u32 i = 0; i < 4; i++)
    count[i] = Read(0xFFFE00 + i);
  EXPECT_EQ(count[3], 5) << "one OVI1 every 0x20000 states";
  EXPECT_EQ(count[0] | count[1] | count[2], 0);

  // Written while stopped, the count resumes from the written value; stopping freezes it.
  Write(0xFFFF60, 0x00);
  Write(0xFFFF72, 0x12);
  Write(0xFFFF73, 0x34);
  RunStates(m_board->GetBoardTime() + 1000);
  EXPECT_EQ((Read(0xFFFF72) << 8) | Read(0xFFFF73), 0x1234);
  // Bit 1 starts channel 1.
  Write(0xFFFF60, 0x02);
  const u64 started = m_board->GetBoardTime();
  RunStates(started + 2000);
  const u64 elapsed = m_board->GetBoardTime() - started;
  // Even with a slice of overshoot the channel gains under 3000 counts on 0x1234 = 4660, so it
  // cannot wrap here.
  EXPECT_EQ((Read(0xFFFF72) << 8) | Read(0xFFFF73), 0x1234 + elapsed / 2);
  Write(0xFFFF60, 0x00);
  const u16 frozen = static_cast<u16>((Read(0xFFFF72) << 8) | Read(0xFFFF73));
  RunStates(m_board->GetBoardTime() + 2000);
  EXPECT_EQ((Read(0xFFFF72) << 8) | Read(0xFFFF73), frozen);
}

TEST_F(NamcoSystem10PDriveTest, SerialBytesTakeOneByteTimeEach)
{
  Make(1);
  RunStates(4000);
  ASSERT_EQ(m_host.sent.size(), 2u);
  EXPECT_EQ(m_host.sent[0].first, 0x11);
  EXPECT_EQ(m_host.sent[1].first, 0x22);
  const u64 gap = m_host.sent[1].second - m_host.sent[0].second;
  EXPECT_GE(gap, PDriveBoard::BYTE_STATES);
  // The margin covers the few states the firmware needs to hand over the second byte.
  EXPECT_LT(gap, PDriveBoard::BYTE_STATES + 16);
  EXPECT_TRUE(m_board->GetPeripherals().ssr & 0x04) << "TEND after the second";

  // Two bytes at one instant arrive a byte time apart; the second finds RDRF set and is lost.
  NamcoSystem10::PDrivePeripherals& p = m_board->GetPeripherals();
  // Nothing is executed between the two calls, so both arrive at the same board time.
  m_board->ReceiveSerial(0x5A);
  m_board->ReceiveSerial(0xA5);
  ASSERT_EQ(p.rx_queue.size(), 2u);
  EXPECT_EQ(p.rx_queue[1].time - p.rx_queue[0].time, PDriveBoard::BYTE_STATES);
  RunStates(m_board->GetBoardTime() + 4000);
  // The firmware does not collect the first byte in this mode, so it is still in the register when
  // the second comes due.
  EXPECT_EQ(p.rdr, 0x5A);
  EXPECT_EQ(p.ssr & 0x60, 0x60) << "RDRF and ORER";
}

TEST_F(NamcoSystem10PDriveTest, QueuedBytesSurviveAResetButWaitForTheReceiver)
{
  Make(1);
  RunStates(3000);
  NamcoSystem10::PDrivePeripherals& p = m_board->GetPeripherals();
  // Written to the peripheral state directly, because the firmware has turned the receiver on by
  // now.
  p.scr = 0; // receiver off, as after a reset
  m_board->ReceiveSerial(0x01);
  m_board->Reset();
  ASSERT_EQ(p.rx_queue.size(), 1u) << "kept across the reset";
  // Its time comes while the receiver is still off after the reset: dropped. Once it is on, a byte arrives.
  m_host.mode = 0;
  RunStates(m_board->GetBoardTime() + 3000);
  // The byte leaves the queue when its time comes even though nobody takes it, and RDRF stays
  // clear.
  EXPECT_TRUE(p.rx_queue.empty());
  EXPECT_EQ(p.ssr & 0x40, 0);
  // 0x10 is the receive enable bit.
  p.scr = 0x10;
  m_board->ReceiveSerial(0x02);
  RunStates(m_board->GetBoardTime() + 3000);
  EXPECT_EQ(p.rdr, 0x02);
}

TEST_F(NamcoSystem10PDriveTest, WatchdogResetsAfterItsPeriodAndFaultsSilenceTheBoard)
{
  Make(2);
  RunStates(1000);
  ASSERT_EQ(m_host.outputs.size(), 1u);
  // The period counts from this board time, not from the reset. 1048576 states are about 71 ms.
  const u64 armed = m_board->GetPeripherals().watchdog_base;
  RunStates(armed + 1048576 + 1000);
  // The firmware's first output, the clearing by the reset, and the output of the restarted
  // firmware.
  ASSERT_GE(m_host.outputs.size(), 3u);
  EXPECT_EQ(m_host.outputs[1].first, 0) << "the reset clears the outputs";
  EXPECT_GE(m_host.outputs[1].second, armed + 1048576);
  // Far finer than the 3686 states of a slice, so the reset must happen inside the slice and not
  // at its end.
  EXPECT_LT(m_host.outputs[1].second, armed + 1048576 + 16);
  EXPECT_GT(m_board->GetBoardTime(), armed + 1048576) << "board time keeps counting";

  // A fault stops the board until a reset; the budget does not grow meanwhile.
  m_host.mode = 3;
  m_board->Reset();
  m_board->Execute(SLICE_TICKS);
  EXPECT_FALSE(m_board->IsRunning());
  const u64 stopped_at = m_board->GetBoardTime();
  const s64 budget = m_board->GetBudget();
  for (int i = 0; i < 100; i++)
    m_board->Execute(SLICE_TICKS);
  EXPECT_EQ(m_board->GetBoardTime(), stopped_at);
  // If the stopped board kept earning states, it would run 100 slices at once after the next
  // reset.
  EXPECT_EQ(m_board->GetBudget(), budget);
  m_host.mode = 1;
  m_board->Reset();
  // Board time went on from the fault, so the target has to be relative to it.
  RunStates(stopped_at + 4000);
  EXPECT_EQ(m_host.sent.size(), 2u) << "running again after the reset";
}

TEST_F(NamcoSystem10PDriveTest, SlicesAddUpToTheClockExactly)
{
  for (const MachineClock::Ratio ratio : {MachineClock::Ratio{1, 1}, MachineClock::Ratio{2, 1}})
  {
    MachineClock::SetEffectiveRatio(ratio);
    Make(0);
    // A fixed seed for each ratio makes the slice lengths differ between the two runs but repeat
    // from one test run to the next.
    std::mt19937 random(ratio.numerator);
    std::uniform_int_distribution<u32> length(1, 30000);
    // One second in ticks of the current ratio, so both rounds expect the same 14745600 states.
    u32 left = MachineClock::GetTicksPerSecond();
    while (left > 0)
    {
      const u32 ticks = std::min(left, length(random));
      m_board->Execute(ticks);
      left -= ticks;
    }
    // Time run plus the budget left, which is zero or negative after an overrun, equals the clock
    // exactly. A rounding loss in any slice would add up and show here.
    EXPECT_EQ(static_cast<s64>(m_board->GetBoardTime()) + m_board->GetBudget(), 14745600) << ratio.numerator;
    EXPECT_LE(m_board->GetBudget(), 0);
  }
}

TEST_F(NamcoSystem10PDriveTest, StateContinuesIdenticallyAndRefusesDamage)
{
  Make(4);
  // One and a half overflow periods of channel 1, so its count is saved midway.
  RunStates(0x30000);
  m_board->ReceiveSerial(0x33);
  m_board->ReceiveSerial(0x44);
  // A third of a slice is about 1228 states, short enough that both received bytes are still
  // queued in the saved state.
  m_board->Execute(SLICE_TICKS / 3);
  std::vector<u8> state(0x20000);
  StateWrapper writer(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(m_board->DoState(writer));
  state.resize(writer.GetPosition());

  const auto continue_run = [](PDriveBoard& board) {
    // 400 slices are a tenth of a second, enough for channel 1 to overflow about eleven times.
    for (int i = 0; i < 400; i++)
      board.Execute(SLICE_TICKS);
    std::vector<u8> ram;
    for (u32 a = PDriveBoard::RAM_START; a < PDriveBoard::RAM_START + PDriveBoard::RAM_SIZE; a++)
    {
      u8 v;
      PDriveBoard::ReadMemory(&board, a, &v);
      ram.push_back(v);
    }
    return std::make_pair(ram, board.GetBoardTime());
  };
  const auto expected = continue_run(*m_board);

  Host fresh_host;
  std::unique_ptr<PDriveBoard> fresh = PDriveBoard::Initialize(Firmware(), fresh_host.Interface());
  // Needed before any firmware runs, because the callbacks ask the board for its time.
  fresh_host.board = fresh.get();
  StateWrapper reader(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(fresh->DoState(reader));
  EXPECT_EQ(fresh->GetPeripherals().rx_queue.size(), 2u) << "bytes in flight";
  EXPECT_EQ(continue_run(*fresh), expected);

  // A budget above one slice, a receive queue of 65,537 and truncation are refused.
  const size_t budget_at = 4 + 9 + PDriveBoard::RAM_SIZE + 16;
  const auto load = [&](std::vector<u8> bytes) {
    std::unique_ptr<PDriveBoard> board = PDriveBoard::Initialize(Firmware(), {});
    StateWrapper sw(bytes.data(), bytes.size(), StateWrapper::Mode::Read, 1);
    return board->DoState(sw);
  };
  std::vector<u8> big_budget = state;
  // Rounded up from 3686.3 to 3687 states; 3688 must be refused.
  const s64 slice = (SLICE_TICKS * 14745600ll + 33868800 - 1) / 33868800;
  for (const auto& [budget, loads] : {std::pair<s64, bool>{slice, true}, {slice + 1, false}, {s64{1} << 40, false}})
  {
    for (u32 i = 0; i < 8; i++)
      big_budget[budget_at + i] = static_cast<u8>(budget >> (8 * i));
    EXPECT_EQ(load(big_budget), loads) << budget;
  }
  EXPECT_FALSE(load(std::vector<u8>(state.begin(), state.end() - 4)));

  // The receive queue holds at most 65,536 bytes: a whole state with one more is refused.
  constexpr size_t ENTRY = 9;      // byte, time
  constexpr size_t AFTER_RX = 83;  // the fields after the queue
  // Counted back from the end of the state: the fields after the queue, the two queued entries,
  // then the four-byte count.
  const size_t count_at = state.size() - AFTER_RX - 2 * ENTRY - 4;
  // Fails here if the layout changes, instead of patching some other field below.
  ASSERT_EQ(state[count_at], 2) << "the queue's count";
  for (const auto& [count, loads] : {std::pair<u32, bool>{PDriveBoard::MAX_RX_QUEUE, true},
                                     {PDriveBoard::MAX_RX_QUEUE + 1, false}})
  {
    // Rebuilds a complete state around the new count: what came before it, the count, that many
    // copies of the last entry, and the tail. The refusal is then due to the count and not to
    // missing bytes.
    std::vector<u8> queued(state.begin(), state.begin() + count_at);
    for (u32 i = 0; i < 4; i++)
      queued.push_back(static_cast<u8>(count >> (8 * i)));
    for (u32 i = 0; i < count; i++)
      queued.insert(queued.end(), state.end() - AFTER_RX - ENTRY, state.end() - AFTER_RX);
    queued.insert(queued.end(), state.end() - AFTER_RX, state.end());
    EXPECT_EQ(load(queued), loads) << count;
  }
}

TEST(NamcoSystem12H8InterruptControllerTest, SelectionAndRegisters)
{
  using namespace NamcoSystem12;
  // One bit per vector, so vectors 24 and 28 give bits 24 and 28.
  const auto pending = [](std::initializer_list<u32> vectors) {
    u64 bits = 0;
    for (u32 v : vectors)
      bits |= u64{1} << v;
    return bits;
  };
  struct Case
  {
    const char* name;
    u64 pending;
    u8 ipra, iprb;
    bool ccr_i, ccr_ui;
    u8 syscr;
    u32 vector; // 0: none
  };
  // A priority bit beats a lower vector number; among equals the lower number wins. CCR.I leaves
  // only priority 1 and the NMI. The NMI is the only one left when UI is set too, or when bit 3 of
  // SYSCR is set, even with UI clear.
  const Case cases[] = {
    {"NMI first", pending({7, 12, 24}), 0xFF, 0xFF, false, false, 0, 7},
    {"lowest vector among equals", pending({28, 24}), 0, 0, false, false, 0, 24},
    {"IPRA bit 1 lifts vector 28", pending({24, 28}), 0x02, 0, false, false, 0, 28},
    {"IPRB bit 7 lifts vector 36", pending({24, 36}), 0, 0x80, false, false, 0, 36},
    {"CCR.I: priority 1 only", pending({24, 36}), 0, 0x80, true, false, 0, 36},
    {"CCR.I: nothing at priority 0", pending({24}), 0, 0, true, false, 0, 0},
    {"CCR.I with UI: NMI only", pending({7, 36}), 0, 0x80, true, true, 0, 7},
    {"CCR.I with UE: NMI only", pending({36}), 0, 0x80, true, false, 0x08, 0},
    {"nothing pending", 0, 0xFF, 0xFF, false, false, 0, 0},
  };
  for (const Case& c : cases)
  {
    H8InterruptState ctrl = {};
    ctrl.pending = c.pending;
    // Set through the register addresses, so the decoding of the priority bits is tested with the
    // choice.
    WriteH8InterruptController(ctrl, 0xFFF8, c.ipra);
    WriteH8InterruptController(ctrl, 0xFFF9, c.iprb);
    const H8InterruptChoice choice = SelectH8Interrupt(ctrl, c.ccr_i, c.ccr_ui, c.syscr);
    EXPECT_EQ(choice.found, c.vector != 0) << c.name;
    // The vector has a meaning only when something was found.
    if (c.vector != 0)
    {
      EXPECT_EQ(choice.vector, c.vector) << c.name;
    }
  }

  // ISR: a 0 clears a flag; a level-sensed active pin keeps it; pending 12-19 = ISR AND IER.
  H8InterruptState ctrl = {};
  ctrl.irq_levels = 0x01;
  WriteH8InterruptController(ctrl, 0xFFF5, 0x03);
  WriteH8InterruptController(ctrl, 0xFFF4, 0x02); // IRQ0 level, IRQ1 edge
  // The active level-sensed pin sets flag 0 without any edge. IRQ1 is enabled as well but has no
  // flag, so bit 12 alone is pending.
  EXPECT_EQ(ctrl.isr, 0x01);
  EXPECT_EQ(ctrl.pending, u64{1} << 12);
  // Raises the edge flag by hand. The write of 0 then clears both flags, and the pin, still
  // active, brings the first one back.
  ctrl.isr |= 0x02;
  WriteH8InterruptController(ctrl, 0xFFF6, 0x00);
  EXPECT_EQ(ctrl.isr, 0x01) << "the level-sensed pin keeps its flag, the edge one is cleared";
  EXPECT_EQ(ctrl.pending, u64{1} << 12);
  EXPECT_EQ(ReadH8InterruptController(ctrl, 0xFFF5), 0x03);
  EXPECT_EQ(ReadH8InterruptController(ctrl, 0xFFF7), 0xFF);
}

} // namespace
