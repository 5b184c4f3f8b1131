/*
 * Checks the JVS nodes and the chain that links them by feeding in hand-built frames and comparing
 * the reply bytes. Chain tests go through ProcessFrame, which checks frames, hands out addresses
 * and routes; the other tests mostly call ProcessPacket on a bare node. A good reply is one status
 * byte, then a report byte and data for each command. Nodes keep coin counters, a Test latch,
 * outputs or a print buffer between frames, so the order of presses and polls matters.
 */
#include "jvs_test_util.h"

#include <cmath>

using namespace Arcade::JVS;
using namespace ArcadeTest;

namespace {

constexpr const char* PORT1 = "ArcadeControllerPort1";
constexpr std::string_view IO_IDENTITY = "namco ltd.;EM I/O1-02;Ver2.00;JPN&EXP,Techno-Drive I/O";
constexpr std::string_view PRINTER_IDENTITY = "namco ltd.;EM Pri1-01;Ver2.00;JPN&EXP,Techno-Drive PRN";

// Both helpers send to address 0x01 although the node was never given one, so they rely on
// ProcessPacket leaving the address check to the chain.
class JVSTest : public ArcadeTest::JVSInputTest
{
protected:
  // Sends each case's commands in its own frame, in table order, and checks the replies.
  static void Replay(Node& node, std::span<const ArcadeTest::CommandCase> cases)
  {
    for (const ArcadeTest::CommandCase& c : cases)
    {
      const Response response = node.ProcessPacket(Frame(0x01, c.commands));
      EXPECT_EQ(Reply(response), c.reply) << testing::PrintToString(c.commands);
      EXPECT_FALSE(response.reset || response.addressed);
    }
  }

  Bytes Poll(Node& node, const Bytes& commands) { return Reply(node.ProcessPacket(Frame(0x01, commands))); }
};

TEST_F(JVSTest, ChainChecksFramesAssignsAddressesAndRoutes)
{
  NamcoEMIO102 io;
  NamcoEMPri101 printer;
  DeviceChain chain;
  // The node added last is addressed first: the printer gets 1 and the board 2, which is why
  // command 0x11 yields 0x13 from address 1 and 0x11 from address 2.
  ASSERT_TRUE(chain.AddNode(&io));
  ASSERT_TRUE(chain.AddNode(&printer));

  struct Case
  {
    Bytes frame;
    Bytes reply;
    bool addressed;
  };
  // Rows share one chain, so the routing rows need the addresses given by the rows above them. Of
  // the damaged frames, the first ends in 0x16 where 0x02 + 0x02 + 0x11 makes 0x15, the second has
  // a correct sum but one byte fewer than its length promises, and the third carries no command.
  const Case cases[] = {
    // The last unaddressed node takes the address; addressed once none is left.
    {{0xFF, 0x03, 0xF1, 0x01, 0xF4}, {0x01, 0x01}, false},
    {{0xFF, 0x03, 0xF1, 0x02, 0xF5}, {0x01, 0x01}, true},
    {{0xFF, 0x03, 0xF1, 0x03, 0xF6}, {}, false},
    {{0xFF, 0x02, 0xF1, 0xF2}, {}, false},
    // Routed to the first node with the address.
    {Frame(0x01, {0x11}), {0x01, 0x01, 0x13}, false},
    {Frame(0x02, {0x11}), {0x01, 0x01, 0x11}, false},
    {Frame(0x03, {0x11}), {}, false},
    // Other broadcasts, and resets without D9.
    {Frame(0xFF, {0x11}), {0x02}, false},
    {{0xFF, 0x03, 0xF0, 0x00, 0xF2}, {}, false},
    {{0xFF, 0x02, 0xF0, 0xF1}, {}, false},
    // Damaged frames get no reply at all.
    {{0x02, 0x02, 0x11, 0x16}, {}, false},
    {{0x02, 0x03, 0x11, 0x16}, {}, false},
    {{0x02, 0x01, 0x03}, {}, false},
    {{}, {}, false},
  };
  for (const Case& c : cases)
  {
    const Response response = chain.ProcessFrame(c.frame);
    EXPECT_EQ(Reply(response), c.reply) << testing::PrintToString(c.frame);
    EXPECT_EQ(response.addressed, c.addressed) << testing::PrintToString(c.frame);
    EXPECT_FALSE(response.reset);
  }
  EXPECT_EQ(printer.GetAddress(), 0x01);
  EXPECT_EQ(io.GetAddress(), 0x02);

  // The checksum is the low byte of the sum: 0xFF + 0x03 + 0xF0 + 0xD9 = 0x2CB, so 0xCB. After the
  // reset 0xFF again stands for no address.
  const Response reset = chain.ProcessFrame(Bytes{0xFF, 0x03, 0xF0, 0xD9, 0xCB});
  EXPECT_TRUE(reset.reset);
  EXPECT_EQ(reset.length, 0u);
  EXPECT_EQ(printer.GetAddress(), 0xFF);
  EXPECT_EQ(io.GetAddress(), 0xFF);
}

TEST_F(JVSTest, ChainHoldsEightNodes)
{
  NamcoEMPri101 nodes[DeviceChain::MAX_NODES + 1];
  DeviceChain chain;
  for (u32 i = 0; i < DeviceChain::MAX_NODES; i++)
    EXPECT_TRUE(chain.AddNode(&nodes[i]));
  EXPECT_FALSE(chain.AddNode(&nodes[DeviceChain::MAX_NODES]));
  EXPECT_EQ(chain.GetNodeCount(), DeviceChain::MAX_NODES);
}

TEST_F(JVSTest, IOBoardCommandReplies)
{
  NamcoEMIO102 io;
  // After status and report come four-byte records closed by a zero: one player with 0x13
  // switches, two coin slots, eight analog channels of 0x0A bits, 0x18 outputs. The limits in the
  // cases match: a second player, third slot or ninth channel is refused.
  const Bytes features = {0x01, 0x01, 0x01, 0x01, 0x13, 0x00, 0x02, 0x02, 0x00, 0x00, 0x03,
                          0x08, 0x0A, 0x00, 0x12, 0x18, 0x00, 0x00, 0x00};
  // Channels at rest, high byte first: steering at 0.5 gives 0x5E00, the released pedals 0x7E00
  // and 0xED80. Five more at 0x8000 make 2 + 8 * 2 = 18 bytes.
  Bytes all_channels = {0x01, 0x01, 0x5E, 0x00, 0x7E, 0x00, 0xED, 0x80};
  const Bytes centre_channels = Repeat({0x80, 0x00}, 5);
  all_channels.insert(all_channels.end(), centre_channels.begin(), centre_channels.end());

  // Refusals differ. A command cut short empties the whole reply; too high a count for 0x20, 0x21
  // or 0x22 gives report 0x03 under a good status; an unknown command leaves only status 0x02,
  // dropping even the answer to a good 0x11 before it.
  const ArcadeTest::CommandCase cases[] = {
    {{0x10}, IdentityReply(IO_IDENTITY)},
    {{0x11}, {0x01, 0x01, 0x11}},
    {{0x12}, {0x01, 0x01, 0x20}},
    {{0x13}, {0x01, 0x01, 0x10}},
    {{0x14}, features},
    {{0x15, 'a', 'b', 0x00, 0x11}, {0x01, 0x01, 0x01, 0x11}},
    {{0x15, 'a', 'b'}, {}},
    {{0x20, 0x01, 0x02}, {0x01, 0x01, 0x00, 0x00, 0x00}},
    {{0x20, 0x01, 0x03}, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {{0x20, 0x00, 0x02}, {0x01, 0x01, 0x00}},
    {{0x20, 0x02, 0x02}, {0x01, 0x03}},
    {{0x20, 0x01, 0x04}, {0x01, 0x03}},
    {{0x20, 0x01}, {}},
    {{0x21, 0x02}, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {{0x21, 0x03}, {0x01, 0x03}},
    {{0x21}, {}},
    {{0x22, 0x03}, {0x01, 0x01, 0x5E, 0x00, 0x7E, 0x00, 0xED, 0x80}},
    {{0x22, 0x08}, all_channels},
    {{0x22, 0x09}, {0x01, 0x03}},
    {{0x30, 0x01, 0x00, 0x05}, {0x01, 0x01}},
    {{0x30, 0x03, 0x00, 0x05}, {0x01, 0x01}},
    {{0x30, 0x01, 0x00}, {}},
    {{0x32, 0x03, 0xAA, 0xBB, 0xCC}, {0x01, 0x01}},
    {{0x32, 0x04, 0x01, 0x02, 0x03, 0x04}, {}},
    {{0x32, 0x03, 0x01, 0x02}, {}},
    {{0x70, 0x00}, {0x01, 0x01}},
    {{0x70, 0x01}, {0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {{0x70, 0x02}, {0x01, 0x01, 0x19, 0x98, 0x04, 0x09, 0x04, 0x15, 0x11, 0x14}},
    {{0x70, 0x03}, {0x01, 0x01, 0xFF}},
    {{0x70, 0x04}, {0x01, 0x01, 0x00, 0x00}},
    {{0x70, 0x05}, {0x02}},
    {{0x70}, {}},
    {{0x11, 0x12}, {0x01, 0x01, 0x11, 0x01, 0x20}},
    {{0x11, 0x99}, {0x02}},
    {{0x99, 0x11}, {0x02}},
    // Four identities fit; a fifth abandons the whole reply.
    {Repeat({0x10}, 5), {}},
  };
  Replay(io, cases);
  // Status, report, 54 characters and the NUL make 57. Each further identity adds 56, so four take
  // 225 bytes and a fifth would need 281.
  EXPECT_EQ(io.ProcessPacket(Frame(0x01, {0x10})).length, 57u);
  // The two later 0x32 cases, one with four bytes and one a byte short, must leave the last
  // accepted write in place.
  EXPECT_EQ(io.GetOutputs(), (std::array<u8, 3>{0xAA, 0xBB, 0xCC}));

  // Other replies stop growing at 256 bytes.
  Bytes long_request = Repeat({0x10}, 4);
  const Bytes maker = Repeat({0x70, 0x01}, 4);
  long_request.insert(long_request.end(), maker.begin(), maker.end());
  const Response capped = io.ProcessPacket(Frame(0x01, long_request));
  // Four identities take 225 bytes and each 0x70 0x01 adds 9, which would make 261. The last one
  // is cut after its report byte and three of its 0xFF bytes.
  EXPECT_EQ(capped.length, RESPONSE_SIZE);
  EXPECT_EQ(capped.data[RESPONSE_SIZE - 1], 0xFF);
}

TEST_F(JVSTest, IOBoardSwitchesReadTheCabinet)
{
  NamcoEMIO102 io;
  const Bytes poll = {0x20, 0x01, 0x02};
  EXPECT_EQ(Poll(io, poll), (Bytes{0x01, 0x01, 0x00, 0x00, 0x00}));

  // Each new Test press flips the reported latch once.
  Press("Key/T");
  EXPECT_EQ(Poll(io, poll), (Bytes{0x01, 0x01, 0x80, 0x00, 0x00}));
  EXPECT_EQ(Poll(io, poll), (Bytes{0x01, 0x01, 0x80, 0x00, 0x00}));
  Release("Key/T");
  EXPECT_EQ(Poll(io, poll), (Bytes{0x01, 0x01, 0x80, 0x00, 0x00}));
  Press("Key/T");
  EXPECT_EQ(Poll(io, poll), (Bytes{0x01, 0x01, 0x00, 0x00, 0x00}));
  Release("Key/T");

  // The second Test press brought the latch back to 0, so the system byte reads 0x00 here. Service
  // is not latched: its 0x40 is gone in the polls after the release.
  Press("Key/S");
  EXPECT_EQ(Poll(io, poll), (Bytes{0x01, 0x01, 0x00, 0x40, 0x00}));
  Release("Key/S");
  for (const char* key : {"Key/Select", "Key/Button3"})
  {
    Press(key);
    EXPECT_EQ(Poll(io, poll), (Bytes{0x01, 0x01, 0x00, 0x00, 0x20})) << key;
    Release(key);
  }
}

TEST_F(JVSTest, IOBoardCountsCoinEdgesWhileAnswering)
{
  NamcoEMIO102 io;
  const Bytes coins = {0x21, 0x02};
  Press("Key/C1");
  EXPECT_EQ(Poll(io, coins), (Bytes{0x01, 0x01, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(Poll(io, coins), (Bytes{0x01, 0x01, 0x00, 0x01, 0x00, 0x00}));
  Release("Key/C1");
  // A press between two polls is not seen.
  Press("Key/C2");
  Release("Key/C2");
  EXPECT_EQ(Poll(io, coins), (Bytes{0x01, 0x01, 0x00, 0x01, 0x00, 0x00}));
  for (u32 i = 0; i < 2; i++)
  {
    Press("Key/C1");
    Press("Key/C2");
    Poll(io, coins);
    Release("Key/C1");
    Release("Key/C2");
    // This poll lets the board see the keys up; without it the second press would look like the
    // first still held. Slot 1 ends at 1 + 2 = 3, slot 2 at 0 + 2 = 2.
    Poll(io, coins);
  }
  EXPECT_EQ(io.GetCoinCounter(0), 3u);
  EXPECT_EQ(io.GetCoinCounter(1), 2u);

  // Slot 1 holding 3 less 5 floors at 0.
  EXPECT_EQ(Poll(io, {0x30, 0x01, 0x00, 0x05, 0x30, 0x02, 0x00, 0x01, 0x21, 0x02}),
            (Bytes{0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01}));

  // Slot 2 still holds 1 and the poll with Test down leaves the latch on, so the zeros after the
  // broadcast show that the reset clears node state as well as addresses.
  DeviceChain chain;
  chain.AddNode(&io);
  Press("Key/T");
  Poll(io, {0x20, 0x00, 0x00});
  Release("Key/T");
  chain.ProcessFrame(Bytes{0xFF, 0x03, 0xF0, 0xD9, 0xCB});
  EXPECT_EQ(io.GetCoinCounter(1), 0u);
  EXPECT_EQ(io.GetOutputs(), (std::array<u8, 3>{}));
  EXPECT_EQ(Poll(io, {0x20, 0x00, 0x00}), (Bytes{0x01, 0x01, 0x00}));
}

TEST_F(JVSTest, IOBoardAnalogChannelsFollowTheAxes)
{
  m_si.SetStringValue(PORT1, "Type", "driving");
  m_si.SetStringValue(PORT1, "Layout", "tdrive");
  m_si.SetStringList(PORT1, "Steering", {"Pad/FullAxis0"});
  m_si.SetStringList(PORT1, "Brake", {"Pad/+Axis1"});
  m_si.SetStringList(PORT1, "Accelerator", {"Pad/+Axis2"});
  Register(m_si);

  struct Curve
  {
    const char* binding;
    const char* axis;
    u32 offset; // of the high byte in the reply
    double (*value)(double v);
  };
  // Each value falls as its axis rises, and the added 0.5 turns the later floor into rounding.
  // Brake at 1.0 gives 32256 - 16384 = 15872, or 0x3E00.
  const Curve curves[] = {
    {"Pad/FullAxis0", "Steering", 2, [](double v) { return (1.0 - v) * 36864.0 + 5632.0 + 0.5; }},
    {"Pad/+Axis1", "Brake", 4, [](double v) { return 32256.0 - 16384.0 * v + 0.5; }},
    {"Pad/+Axis2", "Accelerator", 6, [](double v) { return 60800.0 - 42752.0 * v + 0.5; }},
  };
  NamcoEMIO102 io;
  for (const Curve& curve : curves)
  {
    for (const float input : {0.0f, 0.5f, 1.0f})
    {
      Send(curve.binding, input);
      // The axis is read back, not assumed equal to the input, so the check holds whatever the
      // binding makes of the raw value.
      const double v = ArcadeInput::GetAxisValue(0, curve.axis);
      const Bytes reply = Poll(io, {0x22, 0x08});
      ASSERT_EQ(reply.size(), 18u);
      const u32 value = (reply[curve.offset] << 8) | reply[curve.offset + 1];
      EXPECT_EQ(value, static_cast<u32>(std::floor(curve.value(v)))) << curve.axis << " " << input;
      EXPECT_EQ(reply[8], 0x80);
    }
  }
  // Literal bytes check both ends without the formula: 36864 + 5632 = 42496 is 0xA600, and 5632 is
  // 0x1600.
  Send("Pad/FullAxis0", 0.0f);
  EXPECT_EQ(Poll(io, {0x22, 0x01}), (Bytes{0x01, 0x01, 0xA6, 0x00}));
  Send("Pad/FullAxis0", 1.0f);
  EXPECT_EQ(Poll(io, {0x22, 0x01}), (Bytes{0x01, 0x01, 0x16, 0x00}));
}

TEST_F(JVSTest, PrinterCommandReplies)
{
  NamcoEMPri101 printer;
  const ArcadeTest::CommandCase cases[] = {
    {{0x10}, IdentityReply(PRINTER_IDENTITY)},
    {{0x11, 0x12, 0x13, 0x14}, {0x01, 0x01, 0x13, 0x01, 0x30, 0x01, 0x10, 0x01, 0x00}},
    {{0x15, 'x', 0x00}, {0x01, 0x01}},
    {{0x15, 'x'}, {}},
    {{0x72, 0x01}, {0x01, 0x01}},
    {{0x72, 0x02}, {0x01, 0x01}},
    {{0x72, 0x03}, {0x01, 0x01, 0x01}},
    {{0x72, 0x04}, {0x01, 0x01}},
    {{0x72, 0x05, 0x01}, {0x01, 0x01}},
    {{0x72, 0x05, 0x02}, {0x01, 0x03}},
    {{0x72, 0x05}, {}},
    {{0x72, 0x06}, {0x02}},
    {{0x72, 0x00}, {0x02}},
    {{0x72, 0x08}, {0x02}},
    {{0x72, 0x07, 0x02, 0xAA}, {}},
    {{0x72, 0x07}, {}},
    {{0x72}, {}},
    {{0x20, 0x01, 0x02}, {0x02}},
  };
  Replay(printer, cases);
  EXPECT_TRUE(printer.GetPrintBuffer().empty());
}

TEST_F(JVSTest, PrinterHandsItsBufferToTheCallback)
{
  NamcoEMPri101 printer;
  std::vector<Bytes> printed;
  printer.SetPrintCallback([&](std::span<const u8> bytes) { printed.emplace_back(bytes.begin(), bytes.end()); });

  EXPECT_EQ(Poll(printer, {0x72, 0x07, 0x03, 'a', 'b', 'c'}), (Bytes{0x01, 0x01}));
  EXPECT_EQ(Poll(printer, {0x72, 0x05, 0x01}), (Bytes{0x01, 0x01}));
  EXPECT_EQ(printed, (std::vector<Bytes>{{'a', 'b', 'c'}}));
  EXPECT_TRUE(printer.GetPrintBuffer().empty());
  // An empty buffer prints nothing.
  Poll(printer, {0x72, 0x05, 0x01});
  EXPECT_EQ(printed.size(), 1u);

  // Fill to just below the cap; a write that does not fit changes nothing.
  constexpr u32 CHUNK = 250;
  Bytes chunk = {0x72, 0x07, CHUNK};
  chunk.resize(chunk.size() + CHUNK, 0x55);
  while (NamcoEMPri101::PRINT_BUFFER_LIMIT - printer.GetPrintBuffer().size() >= CHUNK)
    ASSERT_EQ(Poll(printer, chunk), (Bytes{0x01, 0x01}));
  const u8 room = static_cast<u8>(NamcoEMPri101::PRINT_BUFFER_LIMIT - printer.GetPrintBuffer().size());
  Bytes too_long = {0x72, 0x07, static_cast<u8>(room + 1)};
  too_long.resize(too_long.size() + room + 1, 0x66);
  EXPECT_EQ(Poll(printer, too_long), (Bytes{0x01, 0x03}));
  // A last byte of 0x55 rules out a partial write of the 0x66 bytes.
  EXPECT_EQ(printer.GetPrintBuffer().back(), 0x55);
  Bytes exact = {0x72, 0x07, room};
  exact.resize(exact.size() + room, 0x77);
  EXPECT_EQ(Poll(printer, exact), (Bytes{0x01, 0x01}));
  EXPECT_EQ(printer.GetPrintBuffer().size(), NamcoEMPri101::PRINT_BUFFER_LIMIT);
  EXPECT_EQ(Poll(printer, {0x72, 0x07, 0x01, 0x00}), (Bytes{0x01, 0x03}));

  // Reset drops a full buffer without printing it, so the callback count stays at 1.
  printer.Reset();
  EXPECT_TRUE(printer.GetPrintBuffer().empty());
  EXPECT_EQ(printed.size(), 1u);
}

} // namespace
