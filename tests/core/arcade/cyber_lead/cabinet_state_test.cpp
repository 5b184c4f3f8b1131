// The JVS nodes' and the Cyber Lead cabinet's save-state records: layout, round trips and refused
// loads.
#include "led_test_board.h"

#include "core/arcade/cyber_lead/cabinet.h"
#include "core/arcade/jvs.h"
#include "core/arcade/namco_system12/namco_system12_fca1.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

namespace {

using namespace CyberLead;
using Bytes = std::vector<u8>;

// The LED board's flash is 262144 bytes, as large as this whole buffer, so a record that took in
// the flash image would not fit here beside its other fields.
constexpr size_t STATE_SIZE = 256 * 1024;

// Runs the record in write mode over a zeroed buffer and returns just the bytes it wrote. A
// failing record is reported by the expectation, but the test goes on with whatever was written.
template<typename Record>
Bytes Save(Record&& record)
{
  Bytes state(STATE_SIZE);
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 0);
  EXPECT_TRUE(record(sw));
  // Without this cut, every comparison would also cover the unused zeros at the end, and a loaded
  // state would never run out of bytes.
  state.resize(sw.GetPosition());
  return state;
}

// Hands back the record's own result and expects nothing itself, because many callers want a
// refusal. Reading from a copy leaves the caller's bytes as they were, so the same state can be
// loaded again or compared afterwards.
template<typename Record>
bool Load(const Bytes& state, Record&& record)
{
  Bytes copy = state;
  StateWrapper sw(copy.data(), copy.size(), StateWrapper::Mode::Read, 0);
  return record(sw);
}

// One callable serves both directions, since the wrapper's mode decides whether DoState writes or
// reads. It holds a reference, so the cabinet has to outlive it.
std::function<bool(StateWrapper&)> Cabinet(CabinetState& cabinet)
{
  return [&cabinet](StateWrapper& sw) { return DoState(cabinet, sw); };
}

// Builds the expected bytes by hand, without the StateWrapper, so a change of field order or width
// in the record shows up as a mismatch and cannot cancel itself out on the way back in.
class Writer
{
public:
  // Appends the low byte first: Put(0x0102, 2) gives 02 01. Widths up to 8 are valid, where the
  // last shift is 56 bits.
  void Put(u64 value, u32 width)
  {
    for (u32 i = 0; i < width; i++)
      bytes.push_back(static_cast<u8>(value >> (8 * i)));
  }
  // A marker is a 4-byte length and then the characters without a terminator, so "CyberLead" takes
  // 4 + 9 = 13 bytes.
  void Marker(std::string_view text)
  {
    Put(text.size(), 4);
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  // Appends bytes rising from the first one, the counterpart of the loops that fill the arrays:
  // Run(70, 0x40) ends at 0x40 + 69 = 0x85.
  void Run(u32 count, u8 first, u8 step = 1)
  {
    for (u32 i = 0; i < count; i++)
      bytes.push_back(static_cast<u8>(first + i * step));
  }
  void Zeros(u32 count) { bytes.insert(bytes.end(), count, 0); }
  Bytes bytes;
};

// Neighbouring fields get different values, so two of them swapped in the record would be noticed.
// The same state is loaded again further down, so the values must also pass the load's range
// checks.
TEST(CyberLeadState, CabinetSectionHasItsLayout)
{
  CabinetState cabinet;
  CabinetFields& c = cabinet;
  c.jvs_address = 0x12;
  c.four_button_layout = true; // not saved
  c.coin_counters = {0x0102, 0x0304};
  c.coins_used = {0x0506, 0x0708};
  c.coin_inputs = {1, 0};
  c.link_state = LinkState::Store;
  c.link_phase = 2;
  // The next event lies 0x11 clocks after the link time. An event behind the link time would make
  // the load below refuse this state.
  c.link_time = 0x1122334455667788;
  c.next_link_event = 0x1122334455667799;
  c.clock_remainder = 0x0B;
  c.command_count = 0x01020304;
  c.command_count_at_send = 0x0C;
  c.poll_count = 0x0D;
  c.retry_count = 0x0E;
  c.setup_countdown = 0x0F10;
  c.select_reply = 0x11;
  c.sequence_id = 0x12;
  c.block_acknowledged = 0x13;
  c.repeat_count = 0x14;
  for (u32 i = 0; i < 8; i++)
  {
    c.poll_data[i] = static_cast<u8>(0x20 + i);
    c.select_data[i] = static_cast<u8>(0x30 + i);
  }
  for (u32 i = 0; i < 70; i++)
    c.block[i] = static_cast<u8>(0x40 + i);
  for (u32 i = 0; i < 32; i++)
    c.receive_buffer[i] = static_cast<u8>(0x90 + i);
  c.receive_length = 0x15;
  c.receive_state = 0x16;
  c.receive_remaining = 0x17;
  c.receive_previous = 0x18;
  c.frame_received = true;
  c.store_acknowledged = true;
  c.flash_change_stamp = 0x19;
  c.flash_changed = true;
  c.store_count = 0x1A;
  c.finish_request_count = 0x1B;
  c.enable_acknowledged = true;
  // The frame's raw buffer takes 83 bytes in the record and its wire buffer 167. Just the first
  // byte of each is set here, so the expected record follows them with 82 and 166 zeros, and the
  // two lengths come after their buffers as 4-byte values.
  c.link_frame.address = 0x12;
  c.link_frame.raw[0] = 0xAA;
  c.link_frame.raw_length = 3;
  c.link_frame.wire[0] = 0xE0;
  c.link_frame.wire_length = 5;
  c.link_frame.checksum = 0x77;
  c.link_frame.frame_count = 2;
  c.link_frame.valid = true;

  Writer w;
  w.Marker("CyberLead");
  w.Put(0x12, 1);
  w.Put(0x0102, 2), w.Put(0x0304, 2), w.Put(0x0506, 2), w.Put(0x0708, 2);
  w.Put(1, 1), w.Put(0, 1);
  // LinkState::Store is saved as the single byte 5. Renumbering the enumeration would change the
  // meaning of saved states.
  w.Put(5, 1), w.Put(2, 1);
  w.Put(0x1122334455667788, 8), w.Put(0x1122334455667799, 8), w.Put(0x0B, 8);
  w.Put(0x01020304, 4), w.Put(0x0C, 4);
  w.Put(0x0D, 1), w.Put(0x0E, 1), w.Put(0x0F10, 2);
  w.Put(0x11, 1), w.Put(0x12, 1), w.Put(0x13, 1), w.Put(0x14, 1);
  w.Run(8, 0x20), w.Run(8, 0x30), w.Run(70, 0x40), w.Run(32, 0x90);
  w.Put(0x15, 1), w.Put(0x16, 1), w.Put(0x17, 1), w.Put(0x18, 1);
  // The middle byte is 0 because nothing in the setup above fills it.
  w.Put(1, 1), w.Put(0, 1), w.Put(1, 1);
  w.Put(0x19, 8);
  w.Put(1, 1), w.Put(0, 1);
  w.Put(0x1A, 4), w.Put(0x1B, 4);
  w.Put(1, 1);
  // The link frame.
  w.Put(0x12, 1), w.Put(0xAA, 1), w.Zeros(82), w.Put(3, 4), w.Put(0xE0, 1), w.Zeros(166), w.Put(5, 4);
  w.Put(0x77, 1), w.Put(2, 8), w.Put(1, 1);
  // The LED board, absent.
  w.Marker("CyberLeadLED");
  // A board that is not present saves this single 0 after its marker and nothing more.
  w.Put(0, 1);

  const Bytes state = Save(Cabinet(cabinet));
  EXPECT_EQ(state, w.bytes);

  CabinetState loaded;
  ASSERT_TRUE(Load(state, Cabinet(loaded)));
  EXPECT_FALSE(loaded.four_button_layout);
  // Saving the loaded cabinet again compares all saved fields at once. A field left out on reading
  // would come back with its default and change these bytes.
  EXPECT_EQ(Save(Cabinet(loaded)), state);
}

TEST(CyberLeadState, JVSNodeRecordsHaveTheirLayoutAndRoundTrip)
{
  NamcoSystem12::FCA1::State fca1;
  fca1.test_latch = 1;
  fca1.address = 0x03;
  fca1.coin_counters = {0x1234, 0x0056};
  fca1.previous_coin = {0, 1};
  const auto fca1_record = [&](NamcoSystem12::FCA1::State& s) {
    return [&s](StateWrapper& sw) { return NamcoSystem12::FCA1::DoState(s, sw); };
  };
  const Bytes fca1_state = Save(fca1_record(fca1));
  // The address is the third byte, the two coin counters follow with their low bytes first (0x1234
  // as 34 12), and the previous coin levels end the record.
  EXPECT_EQ(fca1_state, (Bytes{0x01, 0x00, 0x03, 0x34, 0x12, 0x56, 0x00, 0x00, 0x01}));
  NamcoSystem12::FCA1::State fca1_loaded;
  ASSERT_TRUE(Load(fca1_state, fca1_record(fca1_loaded)));
  EXPECT_EQ(fca1_loaded.coin_counters, fca1.coin_counters);
  EXPECT_EQ(fca1_loaded.in_use, false) << "the in-use flag is not saved";

  Arcade::JVS::NamcoEMIO102 io;
  io.SetAddress(0x02);
  const Bytes io_state = Save([&](StateWrapper& sw) { return io.DoState(sw); });
  EXPECT_EQ(io_state, (Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  Arcade::JVS::NamcoEMIO102 io_loaded;
  ASSERT_TRUE(Load(io_state, [&](StateWrapper& sw) { return io_loaded.DoState(sw); }));
  EXPECT_EQ(io_loaded.GetAddress(), 0x02);

  Arcade::JVS::NamcoEMPri101 printer;
  printer.SetAddress(0x01);
  const Bytes printer_state = Save([&](StateWrapper& sw) { return printer.DoState(sw); });
  // The address is followed by the print buffer's length in 4 bytes, here 0 because nothing was
  // printed.
  EXPECT_EQ(printer_state, (Bytes{0x01, 0, 0, 0, 0}));
  Bytes job = {0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'};
  Arcade::JVS::NamcoEMPri101 printer_loaded;
  // The job is written out by hand: length 3 with its low byte first, then the three characters.
  // This fills the print buffer without sending print commands.
  ASSERT_TRUE(Load(job, [&](StateWrapper& sw) { return printer_loaded.DoState(sw); }));
  EXPECT_EQ(printer_loaded.GetPrintBuffer(), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(Save([&](StateWrapper& sw) { return printer_loaded.DoState(sw); }), job);
  // A job of 5 MiB claims more than the printer holds.
  Bytes huge = {0x01, 0x00, 0x00, 0x50, 0x00};
  // The length bytes 00 00 50 00 read as 0x500000, which is 5 x 1048576.
  EXPECT_FALSE(Load(huge, [&](StateWrapper& sw) { return printer_loaded.DoState(sw); }));
}

class CyberLeadRunningState : public testing::Test
{
protected:
  void SetUp() override { Start(running); }
  // The flash has to be filled before the reset, because the reset takes the start PC from the
  // vector at the beginning of the flash.
  void Start(CabinetState& cabinet)
  {
    std::copy(image.begin(), image.end(), cabinet.led_board->flash.begin());
    cabinet.led_board->present = true;
    ResetLEDCPU(cabinet.led_board.get());
  }

  const std::vector<u8> image = CyberLeadTest::FirmwareImage();
  CabinetState running;
};

TEST_F(CyberLeadRunningState, ARunningLEDBoardRoundTripsWithItsFrame)
{
  // Four frame periods let the firmware set up its peripherals and scroll the picture, so the
  // saved frame is valid and no longer the first one.
  for (u32 i = 0; i < 4; i++)
    AdvanceLEDClocks(*running.led_board, static_cast<u32>(LED_FRAME_CLOCKS));
  const std::array<u8, 5> bytes = {1, 2, 3, 4, 5};
  ASSERT_TRUE(QueueLEDReceive(*running.led_board, bytes));
  // A byte takes 7680 clocks at the firmware's serial setting, so this stops 2320 clocks into the
  // second byte. The state is saved in the middle of a transfer, with more bytes still queued.
  AdvanceLEDClocks(*running.led_board, 10'000);
  const Bytes state = Save(Cabinet(running));

  CabinetState fresh;
  Start(fresh);
  ASSERT_TRUE(Load(state, Cabinet(fresh)));
  EXPECT_EQ(Save(Cabinet(fresh)), state);
  EXPECT_EQ(fresh.led_board->frame.pixels, running.led_board->frame.pixels);
  EXPECT_EQ(fresh.led_board->frame.generation, running.led_board->frame.generation);
  EXPECT_TRUE(fresh.led_board->frame.valid);
  // These two are pointers and cannot come from the saved bytes. They must lead to the loading
  // board's own flash and to the board itself; pointing at the other cabinet, they would mix the
  // two boards.
  EXPECT_EQ(fresh.led_board->core.fetch_window, fresh.led_board->flash.data());
  EXPECT_EQ(fresh.led_board->core.callback_user, fresh.led_board.get());

  // Both run on identically from there.
  AdvanceLEDClocks(*running.led_board, 3 * static_cast<u32>(LED_FRAME_CLOCKS));
  AdvanceLEDClocks(*fresh.led_board, 3 * static_cast<u32>(LED_FRAME_CLOCKS));
  // Three frame periods are far longer than the five queued bytes need, so the interrupted
  // transfer has finished on both boards and its echo is part of the comparison.
  EXPECT_EQ(fresh.led_board->reply_ring, running.led_board->reply_ring);
  EXPECT_EQ(fresh.led_board->work_ram, running.led_board->work_ram);
  EXPECT_EQ(fresh.led_board->core.pc, running.led_board->core.pc);

  // A board that does not run refuses a state saved with it running.
  CabinetState absent;
  EXPECT_FALSE(Load(state, Cabinet(absent)));
  // The reverse is refused too: a state saved without a board does not load into a cabinet whose
  // board is running.
  EXPECT_FALSE(Load(Save(Cabinet(absent)), Cabinet(fresh)));
}

// Each case spoils a started cabinet and saves it, which succeeds because saving does not check
// the ranges. The load has to refuse the result, and the same target must then still accept a good
// state.
TEST_F(CyberLeadRunningState, ImpossibleValuesAreRefused)
{
  struct Case
  {
    const char* name;
    std::function<void(CabinetState&)> spoil;
  };
  // The values lie just past the last one allowed. A count may equal its ring's size, which means
  // full, so 4097 is the first bad count; an index must stay below the size, so 4096 is already
  // bad.
  const Case cases[] = {
    {"link state 8", [](CabinetState& c) { c.link_state = static_cast<LinkState>(8); }},
    {"phase 3", [](CabinetState& c) { c.link_phase = 3; }},
    {"receive length 33", [](CabinetState& c) { c.receive_length = 33; }},
    {"raw length 84", [](CabinetState& c) { c.link_frame.raw_length = 84; }},
    {"wire length 168", [](CabinetState& c) { c.link_frame.wire_length = 168; }},
    {"reply ring count 4097", [](CabinetState& c) { c.led_board->reply_count = 4097; }},
    {"receive write index 4096", [](CabinetState& c) { c.led_board->receive_write = 4096; }},
    {"flash state 8", [](CabinetState& c) { c.led_board->flash_state = static_cast<FlashState>(8); }},
    // Clocks that would hold the link, or run the LED board, for as long as they lie apart.
    {"link event behind its time",
     [](CabinetState& c) {
       // Both fields are set so that the event is exactly one clock behind. The time starts at 100
       // to leave room below it in an unsigned value.
       c.link_time = 100;
       c.next_link_event = 99;
     }},
    {"link event past a second", [](CabinetState& c) { c.next_link_event = c.link_time + LED_CPU_CLOCK_HZ + 1; }},
    {"clock remainder past a tick rate", [](CabinetState& c) { c.clock_remainder = u64{1} << 32; }},
    {"LED budget past a second", [](CabinetState& c) { c.led_board->clock_budget = LED_CPU_CLOCK_HZ + 1; }},
    {"next frame at the display clock",
     [](CabinetState& c) { c.led_board->next_frame = c.led_board->display_clock; }},
    {"next frame past a frame ahead",
     [](CabinetState& c) { c.led_board->next_frame = c.led_board->display_clock + LED_FRAME_CLOCKS + 1; }},
    {"peripheral clocks past a frame",
     [](CabinetState& c) { c.led_board->pending_peripheral_clocks = LED_FRAME_CLOCKS + 1; }},
    {"timer prescaler 1024", [](CabinetState& c) { c.led_board->timer_prescaler = 1024; }},
  };
  const Bytes good = Save(Cabinet(running));
  for (const Case& c : cases)
  {
    CabinetState spoiled;
    Start(spoiled);
    c.spoil(spoiled);
    const Bytes state = Save(Cabinet(spoiled));
    CabinetState target;
    Start(target);
    EXPECT_FALSE(Load(state, Cabinet(target))) << c.name;
    // A refused load may have filled part of the target. A good state has to load over those
    // remains.
    EXPECT_TRUE(Load(good, Cabinet(target))) << c.name;
  }
}

} // namespace
