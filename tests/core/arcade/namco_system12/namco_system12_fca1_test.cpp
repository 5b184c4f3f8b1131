/*
 * Feeds raw JVS request frames to FCA1::ProcessPacket and checks the reply bytes, the reset and
 * addressed flags and the state left behind. Poll frames a command list, runs it against m_state
 * and unpacks the reply; simulated key presses supply coins and switches. m_state lives through a
 * whole test, so the order of packets matters: addresses, coin counts and the toggled test switch
 * carry over from one poll to the next.
 */
#include "core/arcade/jvs_test_util.h"

#include "core/arcade/namco_system12/namco_system12_fca1.h"

#include "support/log_recorder.h"

using namespace ArcadeTest;
namespace FCA1 = NamcoSystem12::FCA1;

namespace {

constexpr std::string_view FCA1_IDENTITY = "namco ltd.;FCA-1;Ver1.00;JPN,Multipurpose + Rotary Encoder";

class FCA1Test : public JVSInputTest
{
protected:
  // The default address 0xFF is the broadcast address, which is answered whether or not the board
  // has been given an address of its own.
  Bytes Poll(const Bytes& commands, u8 address = 0xFF)
  {
    return Reply(FCA1::ProcessPacket(m_state, Frame(address, commands)));
  }

  FCA1::State m_state;
};

TEST_F(FCA1Test, CommandReplies)
{
  // A good reply starts with status 0x01, followed by a report code and data for each command. A
  // command cut short or asking for too much, such as two players or three coin slots, empties the
  // whole reply, even though earlier commands were fine. A wrong coin slot number gives only
  // report 0x02, and the next command still runs. An unknown command yields status 0x02 and drops
  // the data gathered before it.
  const CommandCase cases[] = {
    {{0x10}, IdentityReply(FCA1_IDENTITY)},
    {{0x11, 0x12, 0x13}, {0x01, 0x01, 0x12, 0x01, 0x10, 0x01, 0x10}},
    {{0x14}, {0x01, 0x01, 0x01, 0x01, 0x10, 0x00, 0x02, 0x02, 0x00, 0x00, 0x03, 0x08, 0x0A, 0x00,
              0x04, 0x02, 0x00, 0x00, 0x10, 0x10, 0x00, 0x00, 0x00}},
    {{0x15, 'a', 0x00, 0x11}, {0x01, 0x01, 0x01, 0x12}},
    {{0x15, 'a'}, {}},
    {{0x20, 0x01, 0x02}, {0x01, 0x01, 0x00, 0x00, 0x00}},
    {{0x20, 0x00, 0x03}, {0x01, 0x01, 0x00}},
    {{0x20, 0x02, 0x02}, {}},
    {{0x20, 0x01, 0x04}, {}},
    {{0x21, 0x02}, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {{0x21, 0x03}, {}},
    {{0x22, 0x02}, {0x01, 0x01, 0x80, 0x00, 0x80, 0x00}},
    {{0x22, 0x09}, {}},
    {{0x23, 0x02}, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {{0x23, 0x03}, {}},
    {{0x30, 0x03, 0x00, 0x01}, {0x01, 0x02}},
    {{0x31, 0x00, 0x00, 0x01, 0x11}, {0x01, 0x02, 0x01, 0x12}},
    {{0x30, 0x01}, {}},
    {{0x32, 0x02, 0xAA, 0xBB}, {0x01, 0x01}},
    {{0x32, 0x03, 0xAA}, {}},
    {{0x70, 0x18, 0x01, 0x02, 0x03, 0x04}, {0x01, 0x01, 0x01}},
    {{0x70, 0x18, 0x01}, {}},
    {{0x70, 0x04}, {0x01, 0x01, 0xFF, 0xFF}},
    {{0x70, 0x02}, {0x01, 0x01, 0x19, 0x98, 0x10, 0x26, 0x12, 0x00, 0x00, 0x00}},
    {{0x70, 0x03}, {0x01, 0x02}},
    {{0x70}, {}},
    {{0x11, 0xF0, 0x00, 0x11}, {}},
    {{0xF0}, {}},
    {{0x11, 0x99}, {0x02}},
  };
  for (const CommandCase& c : cases)
  {
    const Arcade::JVS::Response response = FCA1::ProcessPacket(m_state, Frame(0xFF, c.commands));
    EXPECT_EQ(Reply(response), c.reply) << testing::PrintToString(c.commands);
    EXPECT_FALSE(response.reset || response.addressed) << testing::PrintToString(c.commands);
  }
  // The coin commands above name slots 3 and 0, which do not exist as slots count from 1, so
  // neither counter may have moved.
  EXPECT_EQ(m_state.coin_counters, (std::array<u16, 2>{}));

  // The length 0x03 counts the two command bytes and the checksum, and the checksum is the low
  // byte of the sum: 0xFF + 0x03 + 0xF0 + 0xD9 = 0x2CB, giving 0xCB.
  const Arcade::JVS::Response reset = FCA1::ProcessPacket(m_state, Bytes{0xFF, 0x03, 0xF0, 0xD9, 0xCB});
  EXPECT_TRUE(reset.reset);
  EXPECT_EQ(reset.length, 0u);
}

TEST_F(FCA1Test, AcceptsOnlyItsOwnFramesAndTakesOneAddress)
{
  struct Case
  {
    Bytes frame;
    Bytes reply;
    bool addressed;
  };
  // The order matters. Address 0x05 is ignored until the 0xF1 command assigns it, and a second
  // assignment gets no reply. The last three frames are malformed: a checksum of 0x19 where the
  // sum is 0x18, then two lengths that claim more bytes than follow.
  const Case cases[] = {
    {Frame(0x05, {0x11}), {}, false},
    {{0xFF, 0x02, 0x10, 0x11}, IdentityReply(FCA1_IDENTITY), false},
    {{0xFF, 0x03, 0xF1, 0x05, 0xF8}, {0x01, 0x01}, true},
    {{0xFF, 0x03, 0xF1, 0x05, 0xF8}, {}, false},
    {Frame(0x05, {0x11}), {0x01, 0x01, 0x12}, false},
    {Frame(0x06, {0x11}), {}, false},
    {{0x05, 0x02, 0x11, 0x19}, {}, false},
    {{0x05, 0x03, 0x11, 0x18}, {}, false},
    {{0x05, 0x11, 0x16}, {}, false},
  };
  for (const Case& c : cases)
  {
    const Arcade::JVS::Response response = FCA1::ProcessPacket(m_state, c.frame);
    EXPECT_EQ(Reply(response), c.reply) << testing::PrintToString(c.frame);
    EXPECT_EQ(response.addressed, c.addressed) << testing::PrintToString(c.frame);
  }
  EXPECT_EQ(m_state.address, 0x05);

  m_state.coin_counters = {3, 4};
  FCA1::Reset(m_state);
  EXPECT_EQ(m_state.address, 0xFF);
  EXPECT_EQ(m_state.coin_counters, (std::array<u16, 2>{}));
}

TEST_F(FCA1Test, CoinCountersWrapAndFloor)
{
  // Counters hold 14 bits: 2 + 0x3FFF = 0x4001 wraps to 1. Subtraction stops at zero instead, so 7
  // - 9 gives 0.
  m_state.coin_counters = {2, 7};
  EXPECT_EQ(Poll({0x31, 0x01, 0x3F, 0xFF}), (Bytes{0x01, 0x01}));
  EXPECT_EQ(m_state.coin_counters[0], 0x0001);
  EXPECT_EQ(Poll({0x30, 0x02, 0x00, 0x09}), (Bytes{0x01, 0x01}));
  EXPECT_EQ(m_state.coin_counters[1], 0);

  // A held coin key counts once, so the second poll returns the same values.
  Press("Key/C2");
  EXPECT_EQ(Poll({0x21, 0x02}), (Bytes{0x01, 0x01, 0x00, 0x01, 0x00, 0x01}));
  EXPECT_EQ(Poll({0x21, 0x02}), (Bytes{0x01, 0x01, 0x00, 0x01, 0x00, 0x01}));
  Release("Key/C2");
  m_state.coin_counters[0] = 0x3FFF;
  Press("Key/C1");
  EXPECT_EQ(Poll({0x21, 0x01}), (Bytes{0x01, 0x01, 0x00, 0x00}));
}

TEST_F(FCA1Test, SwitchWordBits)
{
  // Button2 sets bit 12, so the word is 0x1000 and the reply carries 0x00, 0x10, 0x00 for the
  // player: low byte first, then high byte, then a padding byte. Key/Select maps to no bit.
  const std::pair<const char*, u16> cases[] = {
    {"Key/Start", 1u << 7},   {"Key/S", 1u << 6},       {"Key/SelectUp", 1u << 5}, {"Key/SelectDown", 1u << 4},
    {"Key/Button4", 1u << 3}, {"Key/Button3", 1u << 2}, {"Key/Enter", 1u << 1},    {"Key/Button5", 1u << 0},
    {"Key/Button1", 1u << 8}, {"Key/Button2", 1u << 12}, {"Key/Select", 0},
  };
  for (const auto& [key, word] : cases)
  {
    Press(key);
    EXPECT_EQ(FCA1::ReadSwitches(), word) << key;
    EXPECT_EQ(Poll({0x20, 0x01, 0x03}), (Bytes{0x01, 0x01, 0x00, static_cast<u8>(word), static_cast<u8>(word >> 8),
                                                0x00}))
      << key;
    Release(key);
  }
}

TEST_F(FCA1Test, TestSwitchIsMomentaryOrToggled)
{
  const Bytes poll = {0x20, 0x00, 0x00};
  const Bytes on = {0x01, 0x01, 0x80};
  const Bytes off = {0x01, 0x01, 0x00};
  Press("Key/T");
  EXPECT_EQ(Poll(poll), on);
  EXPECT_EQ(Poll(poll), on);
  Release("Key/T");
  EXPECT_EQ(Poll(poll), off);

  // From here the state flips when the key goes down and ignores the release, so it takes a second
  // press to switch it off.
  m_state.toggle_mode = 1;
  Press("Key/T");
  EXPECT_EQ(Poll(poll), on);
  Release("Key/T");
  EXPECT_EQ(Poll(poll), on);
  Press("Key/T");
  EXPECT_EQ(Poll(poll), off);
  Release("Key/T");
  EXPECT_EQ(Poll(poll), off);

  // The switch is read even when the reply has no room left for it.
  Bytes full = Repeat({0x10}, 4);
  // These commands fill the response before the switch command is reached. The key is released
  // before the next poll, so the "on" seen there can only come from a flip made during the full
  // packet.
  full.insert(full.end(), {0x70, 0x02, 0x22, 0x08, 0x20, 0x00, 0x00});
  Press("Key/T");
  EXPECT_EQ(FCA1::ProcessPacket(m_state, Frame(0xFF, full)).length, Arcade::JVS::RESPONSE_SIZE);
  Release("Key/T");
  EXPECT_EQ(Poll(poll), on);
}

TEST_F(FCA1Test, UnsupportedCommandsAreLoggedThirtyTwoTimes)
{
  TestSupport::LogRecorder log;
  // One more than the limit: the last command must still get status 0x02 but add no warning.
  for (u32 i = 0; i < FCA1::MAX_LOGGED_UNSUPPORTED + 1; i++)
    EXPECT_EQ(Poll({0x99}), (Bytes{0x02}));
  u32 warnings = 0;
  for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
  {
    // Other log entries may be recorded too, so only the exact message is counted.
    if (entry.message != "System12 FCA10 unsupported JVS command 0x99")
      continue;
    warnings++;
    EXPECT_EQ(entry.channel, "NamcoSystem12");
    EXPECT_EQ(entry.function, "ProcessPacket");
    EXPECT_EQ(entry.level, LOGLEVEL::Warning);
  }
  EXPECT_EQ(warnings, FCA1::MAX_LOGGED_UNSUPPORTED);
}

} // namespace
