// The I/O board's link to the LED board: frames, the reply parser, the link states and the cabinet
// update in time.
#include "fake_led_board.h"
#include "core/arcade/jvs_test_util.h"
#include "led_test_board.h"

#include "core/arcade/cyber_lead/cabinet.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace CyberLead;
using Bytes = std::vector<u8>;

// Drives the cabinet's LED link with JVS commands through Ask and with time through RunPeriod,
// then checks the link state, the counters and the log. The first tests take the frame encoder,
// the reply parser, the send queue and the clock conversion on their own. The later ones run
// exchanges such as select, block, store and finish, without a board, against a scripted board and
// against assembled firmware. A command only sets up work; the frames and the evaluation of
// replies need periods to pass, and the scripted board must be served after each of them.
void Ask(CabinetState& cabinet, const Bytes& commands)
{
  Arcade::JVS::Response response;
  ReadIOBoard(cabinet, response, ArcadeTest::Frame(0xFF, commands));
  // A fatal assertion in a helper ends only the helper: the test is marked failed, but its caller
  // goes on.
  ASSERT_NE(response.length, 0u);
}

Bytes Block(u8 id)
{
  return CyberLeadTest::BlockCommand(id);
}

// One link period of the cabinet at the C77's own rate.
void RunPeriod(CabinetState& cabinet)
{
  // Passing the LED CPU's own clock makes the conversion one to one, so each call advances link
  // time by exactly one period and leaves the remainder as it was.
  UpdateCabinet(cabinet, static_cast<u32>(LINK_PERIOD), LED_CPU_CLOCK_HZ);
}

Bytes Unescape(const LinkFrame& frame)
{
  Bytes raw;
  // Starts at 1 to skip the sync byte. After 0xD0 the next byte is stored one too low, so D0 CF
  // stands for D0 and D0 DF for E0; the inner increment consumes that second byte.
  for (u32 i = 1; i < frame.wire_length; i++)
    raw.push_back(frame.wire[i] == 0xD0 ? static_cast<u8>(frame.wire[++i] + 1) : frame.wire[i]);
  return raw;
}

TEST(CyberLeadLink, EncodedFramesRoundTripThroughTheReplyParser)
{
  // The fixed seed yields the same frames on every run, so a failing round can be repeated.
  std::mt19937 random(1234);
  for (u32 round = 0; round < 400; round++)
  {
    // Sizes run from 1 to 80, the longest command the link takes; 81 is refused in a test below.
    const u32 size = 1 + random() % 80;
    Bytes data(size);
    // About a quarter of the bytes are forced to the sync or escape value, which plain random
    // bytes would hit only twice in 256.
    for (u8& b : data)
      b = (random() % 4 == 0) ? ((random() & 1) ? 0xE0 : 0xD0) : static_cast<u8>(random());
    LinkFrame frame;
    frame.address = (size <= 28) ? 0x00 : 0x01;
    ASSERT_TRUE(frame.Encode(data));
    ASSERT_EQ(frame.wire[0], 0xE0);
    const Bytes raw = Unescape(frame);
    ASSERT_EQ(raw, Bytes(frame.raw.begin(), frame.raw.begin() + frame.raw_length));
    // Address, length and sum add three bytes to the data, so 28 data bytes give the 31-byte limit
    // for replies.
    ASSERT_EQ(raw.size(), size + 3);
    EXPECT_EQ(Bytes(raw.begin() + 2, raw.end() - 1), data);
    u8 sum = 0;
    // The sum covers the address, length and data but not itself, and wraps at 256.
    for (size_t i = 0; i + 1 < raw.size(); i++)
      sum += raw[i];
    EXPECT_EQ(raw.back(), sum);

    // Replies are at most 31 bytes from address 0: the short frames come back whole.
    if (size > 28)
      continue;
    CabinetState cabinet;
    for (u32 i = 0; i < frame.wire_length; i++)
      ParseLEDReply(cabinet, frame.wire[i]);
    EXPECT_TRUE(cabinet.frame_received) << size;
    // The raw bytes start at index 1 and receive_length counts index 0 too: a raw frame of 31
    // bytes ends at length 32.
    EXPECT_EQ(Bytes(cabinet.receive_buffer.begin() + 1, cabinet.receive_buffer.begin() + cabinet.receive_length), raw);
  }
}

TEST(CyberLeadLink, ParserRefusesOtherAddressesBadSumsAndLongFrames)
{
  struct Case
  {
    const char* name;
    Bytes wire;
    bool received;
  };
  // The plain reply sums to 00+04+01+01+01 = 07. With CA as the last data byte the sum is D0,
  // which travels as D0 CF. The frame for address 1 has a correct sum, so only its address can
  // refuse it. In the last case a sync in mid-frame drops the partial frame and starts a new one.
  const Case cases[] = {
    {"reply", {0xE0, 0x00, 0x04, 0x01, 0x01, 0x01, 0x07}, true},
    {"escaped sum", {0xE0, 0x00, 0x04, 0x01, 0x01, 0xCA, 0xD0, 0xCF}, true},
    {"other address", {0xE0, 0x01, 0x04, 0x01, 0x01, 0x01, 0x08}, false},
    {"bad sum", {0xE0, 0x00, 0x04, 0x01, 0x01, 0x01, 0x08}, false},
    {"length 32", {0xE0, 0x00, 0x20, 0x01}, false},
    {"sync restarts", {0xE0, 0x00, 0x04, 0x01, 0xE0, 0x00, 0x04, 0x01, 0x01, 0x01, 0x07}, true},
  };
  for (const Case& c : cases)
  {
    CabinetState cabinet;
    for (const u8 b : c.wire)
      ParseLEDReply(cabinet, b);
    EXPECT_EQ(cabinet.frame_received, c.received) << c.name;
  }
}

TEST(CyberLeadLink, CommandsTooLongOrOverflowingTheQueueAreRefusedWhole)
{
  TestSupport::LogRecorder log;
  CabinetState cabinet;
  cabinet.led_board->present = true;
  cabinet.link_frame.address = 0x01;
  EXPECT_EQ(SendLEDCommand(cabinet, Bytes(81, 0x11)), 0u);
  EXPECT_TRUE(log.Contains("CyberLead LED link rejected command size=81"));
  EXPECT_FALSE(cabinet.link_frame.valid);

  // The 15 data bytes become 18 with address, length and sum, and 19 with the sync, as none needs
  // an escape. They no longer fit behind 4090 queued bytes, so none is queued. The sender still
  // builds the frame and returns an end time.
  cabinet.led_board->receive_count = 4090;
  const u64 end = SendLEDCommand(cabinet, Bytes(15, 0x11));
  EXPECT_EQ(cabinet.link_frame.wire_length, 19u);
  EXPECT_EQ(end, 17 * LINK_BYTE_CLOCKS);
  EXPECT_EQ(cabinet.led_board->receive_count, 4090u);
  EXPECT_TRUE(log.Contains("CyberLead LED C77 RX queue overflow frame=1 wire_bytes=19"));
}

TEST(CyberLeadLink, ClockConversionKeepsTheRemainder)
{
  CabinetState cabinet;
  // Moves the next link event far away, so that only the conversion is at work.
  cabinet.next_link_event = 1'000'000;
  UpdateCabinet(cabinet, 1, 20'000'000);
  EXPECT_EQ(cabinet.link_time, 0u);
  EXPECT_EQ(cabinet.clock_remainder, 14'745'600u);
  // At 20 MHz one tick is worth 14745600/20000000 of a link clock. Two ticks add up to 29491200,
  // which gives one whole clock and leaves 9491200. Dropping the remainder would keep link time at
  // 0.
  UpdateCabinet(cabinet, 1, 20'000'000);
  EXPECT_EQ(cabinet.link_time, 1u);
  EXPECT_EQ(cabinet.clock_remainder, 9'491'200u);
  // Neither zero ticks nor a clock rate of 0, which cannot be divided by, moves link time.
  UpdateCabinet(cabinet, 0, 20'000'000);
  UpdateCabinet(cabinet, 5, 0);
  EXPECT_EQ(cabinet.link_time, 1u);
}

TEST(CyberLeadLink, WithoutTheLEDBoardASelectGivesUpAfter128Evaluations)
{
  CabinetState cabinet;
  Ask(cabinet, {0xF1, 0x01});
  Ask(cabinet, {0x71, 0x02, 0x01, 1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(cabinet.link_state, LinkState::Select);
  // One evaluation takes three periods, so 127 of them leave the select pending and three periods
  // more bring the last one.
  for (u32 i = 0; i < 3 * 127; i++)
    RunPeriod(cabinet);
  EXPECT_EQ(cabinet.link_state, LinkState::Select);
  for (u32 i = 0; i < 3; i++)
    RunPeriod(cabinet);
  EXPECT_EQ(cabinet.link_state, LinkState::Idle);
  EXPECT_EQ(cabinet.retry_count, 128);
  EXPECT_EQ(cabinet.select_reply, 0);
  EXPECT_FALSE(IsLEDBoardBusy(cabinet));
}

TEST(CyberLeadLink, IdlePollsStartTheLEDBoardAfterTheSetupCountdown)
{
  CabinetState cabinet;
  Ask(cabinet, {0xF1, 0x01});
  // A short countdown keeps the test brief; the bound of 12 in the loop ends it even if the state
  // never changes.
  cabinet.setup_countdown = 3;
  for (u32 i = 0; i < 12 && cabinet.link_state == LinkState::Idle; i++)
    RunPeriod(cabinet);
  EXPECT_EQ(cabinet.link_state, LinkState::Enable);
  // A poll of 19 wire bytes spills into a second period: one poll every second period.
  EXPECT_EQ(cabinet.link_frame.frame_count, 3u);
  // Index 2 is the first data byte, behind address and length. The 15 data bytes make 18 raw
  // bytes, and the sync makes the 19 on the wire.
  EXPECT_EQ(cabinet.link_frame.raw[2], 0x71);
  EXPECT_EQ(cabinet.link_frame.raw_length, 18u);
}

TEST(CyberLeadLink, GraphicsInstallAgainstTheScriptedBoard)
{
  CabinetState cabinet;
  CyberLeadTest::FakeLEDBoard fake(cabinet);
  Ask(cabinet, {0xF1, 0x01});
  struct Seen
  {
    LinkState state;
    bool busy;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  const auto run = [&](u32 periods) {
    for (u32 i = 0; i < periods; i++)
    {
      // The period comes first so that the board has a frame to answer; its reply is then there
      // for a later period to evaluate.
      RunPeriod(cabinet);
      fake.Serve();
      const Seen now = {cabinet.link_state, IsLEDBoardBusy(cabinet)};
      // Only changes are kept, so the list does not depend on how many periods a state lasts.
      if (seen.empty() || !(seen.back() == now))
        seen.push_back(now);
    }
  };
  EXPECT_TRUE(IsLEDBoardBusy(cabinet)) << "busy until the LED board answered";
  Ask(cabinet, {0x71, 0x02, 0x01, 1, 2, 3, 4, 5, 6, 7, 8});
  run(8);
  Ask(cabinet, Block(2));
  run(8);
  Ask(cabinet, Block(3));
  run(8);
  Ask(cabinet, {0x71, 0x06, 0x04});
  run(12);
  Ask(cabinet, {0x71, 0x08});
  run(8);

  // After StoreConfirm the link is idle yet still busy, because the changed flash waits for the
  // finish command; only the finish brings idle and not busy together.
  const std::vector<Seen> expected = {
    {LinkState::Select, true},    {LinkState::Idle, false},  {LinkState::Block, true},
    {LinkState::BlockDone, true}, {LinkState::Block, true},  {LinkState::BlockDone, true},
    {LinkState::Store, true},     {LinkState::StoreConfirm, true}, {LinkState::Idle, true},
    {LinkState::Finish, true},    {LinkState::Idle, false},
  };
  // The states between JVS commands: the first entry after each command is the command's state.
  std::vector<Seen> observed;
  for (const Seen& s : seen)
    observed.push_back(s);
  EXPECT_EQ(observed.size(), expected.size());
  // Stops at the shorter list, so a missing or extra state is reported without reading past the
  // end.
  for (size_t i = 0; i < std::min(observed.size(), expected.size()); i++)
  {
    EXPECT_EQ(observed[i].state, expected[i].state) << i;
    EXPECT_EQ(observed[i].busy, expected[i].busy) << i;
  }
  EXPECT_EQ(cabinet.select_reply, 1);
  EXPECT_TRUE(cabinet.led_board_answered);
  EXPECT_TRUE(cabinet.store_acknowledged);
  EXPECT_TRUE(cabinet.flash_changed);
  EXPECT_TRUE(cabinet.finish_acknowledged);
  EXPECT_EQ(cabinet.store_count, 1u);
  EXPECT_EQ(cabinet.flash_change_stamp, cabinet.led_board->flash_change_count);
}

TEST(CyberLeadLink, AJVSCommandBetweenSendAndEvaluationSuppressesIt)
{
  CabinetState cabinet;
  CyberLeadTest::FakeLEDBoard fake(cabinet);
  Ask(cabinet, {0xF1, 0x01});
  Ask(cabinet, {0x71, 0x02, 0x01, 1, 2, 3, 4, 5, 6, 7, 8});
  // Stops after the select has been sent but before its answer is evaluated, then lets the board
  // answer. The second select arrives in that gap.
  while (cabinet.link_phase != 1)
    RunPeriod(cabinet);
  fake.Serve();
  Ask(cabinet, {0x71, 0x02, 0x02, 1, 2, 3, 4, 5, 6, 7, 8});
  while (cabinet.link_phase != 0)
    RunPeriod(cabinet);
  EXPECT_EQ(cabinet.link_state, LinkState::Select) << "the answer to the old select is not evaluated";
  // The skipped evaluation does not count as a failed try either.
  EXPECT_EQ(cabinet.retry_count, 0);
  EXPECT_EQ(cabinet.select_reply, 0);
}

TEST(CyberLeadLink, ABlockAnsweredWithTwoIsSentAgain)
{
  CabinetState cabinet;
  CyberLeadTest::FakeLEDBoard fake(cabinet);
  // Receives the subcommand and returns the answer's value: 2 for a block, 1 for the rest.
  fake.value_for = [](u8 sub) { return sub == 0x05 ? 2 : 1; };
  Ask(cabinet, {0xF1, 0x01});
  Ask(cabinet, Block(7));
  // Forgets what was seen up to here, so the count below covers only the periods that follow.
  fake.subs_seen.clear();
  // A block of 76 wire bytes takes close to five periods on the line.
  for (u32 i = 0; i < 24; i++)
  {
    RunPeriod(cabinet);
    fake.Serve();
  }
  EXPECT_EQ(cabinet.link_state, LinkState::Block);
  EXPECT_GE(std::count(fake.subs_seen.begin(), fake.subs_seen.end(), 0x05), 3);
  EXPECT_EQ(cabinet.block_acknowledged, 0);
}

} // namespace

namespace {

// The assembled firmware answers the link itself and programs its flash on the store.
TEST(CyberLeadLink, GraphicsInstallAgainstTheAssembledFirmware)
{
  CabinetState cabinet;
  ASSERT_TRUE(InitializeLEDFlash(cabinet, CyberLeadTest::FirmwareImage("cyber_lead_led_link"), ""));
  LEDBoard& board = *cabinet.led_board;
  Ask(cabinet, {0xF1, 0x01});
  std::vector<std::string> events;
  const auto run = [&](u32 periods) {
    for (u32 i = 0; i < periods; i++)
    {
      // The flags are sampled around the period alone, so changes made by a JVS command in between
      // are not events; that is why no "busy" appears in the list. Events of one period are listed
      // in the order of the checks: flash, finish, busy.
      const bool changed = cabinet.flash_changed, finished = cabinet.finish_acknowledged, busy = IsLEDBoardBusy(cabinet);
      RunPeriod(cabinet);
      if (cabinet.flash_changed != changed)
        events.push_back(cabinet.flash_changed ? "flash changed" : "flash change cleared");
      if (cabinet.finish_acknowledged != finished)
        events.push_back(cabinet.finish_acknowledged ? "finish acknowledged" : "finish cleared");
      if (IsLEDBoardBusy(cabinet) != busy)
        events.push_back(IsLEDBoardBusy(cabinet) ? "busy" : "idle");
    }
  };
  EXPECT_TRUE(IsLEDBoardBusy(cabinet));
  Ask(cabinet, {0x71, 0x02, 0x01, 1, 2, 3, 4, 5, 6, 7, 8});
  run(8);
  EXPECT_EQ(cabinet.select_reply, 1);
  Ask(cabinet, Block(2));
  run(12);
  EXPECT_EQ(cabinet.link_state, LinkState::BlockDone);
  Ask(cabinet, {0x71, 0x06, 0x03});
  run(12);
  EXPECT_EQ(cabinet.link_state, LinkState::Idle);
  EXPECT_TRUE(IsLEDBoardBusy(cabinet)) << "the changed flash waits for the finish";
  Ask(cabinet, {0x71, 0x08});
  run(8);

  EXPECT_EQ(events, (std::vector<std::string>{"idle", "flash changed", "finish acknowledged", "idle"}));
  EXPECT_TRUE(board.flash_dirty);
  EXPECT_EQ(board.flash_state, FlashState::Read);
  const Bytes block = Block(2);
  // Skips 0x71, 0x05 and the id, then compares the 64 data bytes. The three bytes after them are
  // not stored: the first would be 64 * 7 + 2 = 450, or 0xC2, but 0x30040 still reads 0xFF.
  EXPECT_TRUE(std::equal(block.begin() + 3, block.begin() + 3 + 64, board.flash.begin() + 0x30000));
  EXPECT_EQ(board.flash[0x30040], 0xFF);
  EXPECT_EQ(board.core.error_code, H8Core::None);
  EXPECT_EQ(cabinet.store_count, 1u);
}

} // namespace
