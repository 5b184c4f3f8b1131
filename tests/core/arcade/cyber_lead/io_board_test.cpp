// The cabinet's JVS I/O board: packets in, replies and flags out.
#include "core/arcade/jvs_test_util.h"
#include "led_test_board.h"

#include "core/arcade/cyber_lead/cabinet.h"

#include <gtest/gtest.h>

namespace {

using namespace ArcadeTest;
using CyberLead::LinkState;

constexpr std::string_view IDENTITY = "namco ltd.;I/O CYBER LEAD;Ver1.03;JPN,LED-0100";

class CyberLeadIOBoard : public JVSInputTest
{
protected:
  // The mode buttons' keys have to be in the settings before Register is given them, otherwise
  // pressing Key/A or Key/B would reach nothing.
  void SetUp() override
  {
    JVSInputTest::SetUp();
    m_game.SetStringList("ArcadeMachine", "NamcoSystem12CyberLeadLEDModeA", {"Key/A"});
    m_game.SetStringList("ArcadeMachine", "NamcoSystem12CyberLeadLEDModeB", {"Key/B"});
    Register(m_si, {}, &m_game);
  }

  // Wraps the commands in a packet for the address and lets the fixture's cabinet answer it. The
  // cabinet is shared by all calls in a test, so an assigned address, coins and sequence ids carry
  // over from one packet to the next.
  Arcade::JVS::Response Ask(u8 address, const Bytes& commands)
  {
    Arcade::JVS::Response response;
    CyberLead::ReadIOBoard(cabinet, response, Frame(address, commands));
    return response;
  }
  Bytes Reply(u8 address, const Bytes& commands) { return ArcadeTest::Reply(Ask(address, commands)); }

  static Bytes Block(u8 id, bool bad_check = false) { return CyberLeadTest::BlockCommand(id, bad_check); }

  MemorySettingsInterface m_game;
  CyberLead::CabinetState cabinet;
};

// The cases run in order on one cabinet and depend on each other: address 0x01 gets no answer
// until the third case assigns it, and most later cases use that address.
TEST_F(CyberLeadIOBoard, PacketTable)
{
  // The byte after 0x71 0x02 is the sequence id, here 5, followed by eight data bytes.
  const Bytes select = {0x71, 0x02, 0x05, 1, 2, 3, 4, 5, 6, 7, 8};
  struct Case
  {
    const char* name;
    u8 address;
    Bytes commands;
    Bytes reply;
    // Set just for the case that assigns the address.
    bool addressed = false;
  };
  // A reply starts with the status byte, then gives each command a report byte and its data; an
  // empty reply means that the board stays silent. Several cases end with the command 0x11, whose
  // answer 01 12 shows that the command before it consumed the right number of bytes. An
  // unsupported command drops the answers already gathered: 0x11 followed by 0x16 gives the single
  // byte 02.
  const Case cases[] = {
    {"unassigned node ignores its future address", 0x01, {0x11}, {}},
    {"broadcast is answered", 0xFF, {0x11, 0x12, 0x13}, {0x01, 0x01, 0x12, 0x01, 0x10, 0x01, 0x10}},
    {"address", 0xFF, {0xF1, 0x01}, {0x01, 0x01}, true},
    {"a second address is refused whole", 0x01, {0x11, 0xF1, 0x02}, {}},
    {"identity", 0x01, {0x10}, IdentityReply(IDENTITY)},
    {"features", 0x01, {0x14}, {0x01, 0x01, 0x01, 0x02, 0x0C, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00}},
    {"main board id skipped", 0x01, {0x15, 'a', 'b', 0x00, 0x11}, {0x01, 0x01, 0x01, 0x12}},
    {"main board id without its end", 0x01, {0x15, 'a', 'b'}, {}},
    {"three players", 0x01, {0x20, 3, 1}, {}},
    {"three bytes per player", 0x01, {0x20, 1, 3}, {}},
    {"switches", 0x01, {0x20, 2, 2}, {0x01, 0x01, 0x00, 0, 0, 0, 0}},
    {"three coin slots", 0x01, {0x21, 3}, {}},
    {"slot 3 decrease, the walk goes on 4 bytes later", 0x01, {0x30, 3, 0, 1, 0x11}, {0x01, 0x02, 0x01, 0x12}},
    {"outputs", 0x01, {0x32, 2, 0xAA, 0xBB, 0x11}, {0x01, 0x01, 0x01, 0x12}},
    {"outputs past the end", 0x01, {0x32, 5, 0xAA}, {}},
    {"Namco board info", 0x01, {0x70, 0x02, 0x70, 0x03, 0x70, 0x04},
     {0x01, 0x01, 0x19, 0x97, 0x03, 0x05, 0x03, 0x19, 0x35, 0x29, 0x01, 0x00, 0x01, 0xFF, 0xFF}},
    {"status window from two below", 0x01, {0x70, 0x01, 0xC0, 0xCE},
     {0x01, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x8C, 0xFA}},
    {"Namco sub 0x22 takes five bytes", 0x01, {0x70, 0x22, 1, 2, 3, 4, 5, 0x11}, {0x01, 0x01, 0x01, 0x12}},
    {"select", 0x01, select, {0x01, 0x01, 0x00}},
    {"bad block check", 0x01, Block(6, true), {0x01, 0x01, 0x02}},
    {"unsupported command", 0x01, {0x11, 0x16}, {0x02}},
    {"reset without D9", 0x01, {0xF0, 0x00}, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const Arcade::JVS::Response response = Ask(c.address, c.commands);
    EXPECT_EQ(ArcadeTest::Reply(response), c.reply);
    EXPECT_EQ(response.addressed, c.addressed);
    EXPECT_FALSE(response.reset);
  }
  EXPECT_EQ(cabinet.jvs_address, 0x01);
  // The frames to the LED board carry the assigned JVS address, so both have to change together.
  EXPECT_EQ(cabinet.link_frame.address, 0x01);
  EXPECT_EQ(cabinet.link_state, LinkState::Select) << "the bad block left the select in place";
  EXPECT_EQ(cabinet.setup_countdown, 0xFFFF);

  // The second byte must be D9 for a reset to count. The packet raises the reset flag but gets no
  // answer, so its length is 0.
  EXPECT_TRUE(Ask(0x01, {0xF0, 0xD9}).reset);
  EXPECT_EQ(Ask(0x01, {0xF0, 0xD9}).length, 0u);
}

// Two ways of running out of room: ordinary answers are cut off at the limit, while an identity
// that does not fit makes the board drop the whole reply.
TEST_F(CyberLeadIOBoard, RepliesAreCutAt256BytesButTheIdentityMustFit)
{
  // Each of these commands is answered with 9 bytes, so 30 of them and the status byte would need
  // 271.
  Bytes many;
  for (u32 i = 0; i < 30; i++)
    many.insert(many.end(), {0x70, 0x02});
  EXPECT_EQ(Ask(0xFF, many).length, 256u);

  Bytes crowded(many.begin(), many.begin() + 2 * 25);
  crowded.push_back(0x10); // 1 + 25 x 9 bytes leave 30, the identity needs 49
  EXPECT_EQ(Ask(0xFF, crowded).length, 0u);
}

TEST_F(CyberLeadIOBoard, CoinsWrapAndNeverGoNegative)
{
  // The coin pressed next takes 0x3FFF to 0x4000, which does not fit the 14-bit count and wraps to
  // 0. The second slot keeps its 5.
  cabinet.coin_counters = {0x3FFF, 5};
  Press("Key/C1");
  EXPECT_EQ(Reply(0xFF, {0x21, 2}), (Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x05}));
  Release("Key/C1");
  // Ten coins are taken from slot 2, which holds five. The count stops at 0, and the coins used
  // rise by the five that were there, not by ten.
  EXPECT_EQ(Reply(0xFF, {0x30, 2, 0x00, 10, 0x21, 2}), (Bytes{0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(cabinet.coins_used[1], 5);
  // A counter lowered below the coins used (a JVS reset) reads 0 and clamps what was used.
  cabinet.coin_counters[1] = 2;
  // 2 counted minus 5 used would be negative. The used count is lowered to 2, so the next coin is
  // visible at once.
  EXPECT_EQ(Reply(0xFF, {0x21, 2}), (Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(cabinet.coins_used[1], 2);
  // Bit 7 of the amount's high byte leaves the count alone.
  cabinet.coin_counters[1] = 9;
  EXPECT_EQ(Reply(0xFF, {0x30, 2, 0x80, 1, 0x21, 1}), (Bytes{0x01, 0x01, 0x01, 0x00, 0x00}));
}

// The same keys are read in both layouts. Start and Service keep bits 0x80 and 0x40 of the
// player's first byte, while the buttons move.
TEST_F(CyberLeadIOBoard, SwitchWordsFollowTheLayout)
{
  Press("Key/Start");
  Press("Key/Button1");
  Press("Key/Button3");
  Press("Key/S");
  // Button 1 is bit 0x02 of the first byte, giving 0xC2 with Start and Service, and button 3 is
  // bit 0x80 of the second.
  EXPECT_EQ(Reply(0xFF, {0x20, 1, 2}), (Bytes{0x01, 0x01, 0x00, 0xC2, 0x80}));
  cabinet.four_button_layout = true;
  // The two pressed buttons now take bits 0x20 and 0x08 of the first byte, which leaves the second
  // byte empty.
  EXPECT_EQ(CyberLead::ReadSwitchWord(cabinet, 0), 0xE8);
  EXPECT_EQ(CyberLead::ReadSwitchWord(cabinet, 1), 0x00) << "Service belongs to player 0";
  Press("Key/T");
  // The test switch is bit 7 of the byte in front of the players' switches. With one byte asked
  // per player, the second switch byte is left out.
  EXPECT_EQ(Reply(0xFF, {0x20, 1, 1}), (Bytes{0x01, 0x01, 0x80, 0xE8}));
}

TEST_F(CyberLeadIOBoard, StatusWindowShowsTheModeButtons)
{
  // The later packets go to node 1, which stays silent until it has been given this address.
  ASSERT_EQ(Reply(0xFF, {0xF1, 0x01}), (Bytes{0x01, 0x01}));
  cabinet.poll_count = 0x42;
  Press("Key/A");
  // The window starts at 0xC0D0 with the poll count and runs for eight bytes. The mode buttons are
  // in its last byte, 0xC0D7, which reads 0x8D while A is held.
  EXPECT_EQ(Reply(0x01, {0x70, 0x01, 0xC0, 0xD0}),
            (Bytes{0x01, 0x01, 0x42, 0x00, 0x00, 0x00, 0x8C, 0xFA, 0x1F, 0x8D}));
  Release("Key/A");
  Press("Key/B");
  // Reading from 0xC0D7 puts the button byte first, at index 2 behind the status and the report.
  EXPECT_EQ(Reply(0x01, {0x70, 0x01, 0xC0, 0xD7})[2], 0x8E);
}

TEST_F(CyberLeadIOBoard, RepeatedSequenceIdsAreAnsweredOrAcceptedAgain)
{
  const Bytes select = {0x71, 0x02, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  // Clearing the link leaves the repeat count at its limit of 16. Without that, a first select
  // with id 0 would look like a repeat of the cleared id.
  CyberLead::ClearLEDLink(cabinet);
  ASSERT_EQ(cabinet.repeat_count, 16);
  ASSERT_EQ(Reply(0xFF, select), (Bytes{0x01, 0x01, 0x00})) << "id 0 after a reset is new";
  const u32 accepted = cabinet.command_count;
  for (u32 i = 1; i < 16; i++)
    EXPECT_EQ(Reply(0xFF, select), (Bytes{0x01, 0x01, 0x00}));
  EXPECT_EQ(cabinet.command_count, accepted) << "15 repeats are ignored";
  // The state is moved away from Select so that the check below can tell a restarted select from
  // one that was merely left in place.
  cabinet.link_state = LinkState::Idle;
  EXPECT_EQ(Reply(0xFF, select), (Bytes{0x01, 0x01, 0x00}));
  EXPECT_EQ(cabinet.command_count, accepted + 1) << "the 16th restarts the select";
  EXPECT_EQ(cabinet.link_state, LinkState::Select);

  cabinet.select_reply = 0x03;
  EXPECT_EQ(Reply(0xFF, select), (Bytes{0x01, 0x01, 0x03})) << "answered: the mode byte";

  // A block repeated after the LED board confirmed it answers 1; a valid new one is taken.
  ASSERT_EQ(Reply(0xFF, Block(1)), (Bytes{0x01, 0x01, 0x00}));
  EXPECT_EQ(cabinet.link_state, LinkState::Block);
  EXPECT_EQ(cabinet.block[0], 1);
  // Stands in for the LED board's confirmation, which would normally arrive over the link.
  cabinet.block_acknowledged = 1;
  EXPECT_EQ(Reply(0xFF, Block(1)), (Bytes{0x01, 0x01, 0x01}));
  // A store waits 32 repeats.
  cabinet.block_acknowledged = 0;
  ASSERT_EQ(Reply(0xFF, {0x71, 0x06, 0x09}), (Bytes{0x01, 0x01, 0x00}));
  const u32 stored = cabinet.command_count;
  // This sends 31 repeats, none of which may count as a new command. The one after the loop is the
  // 32nd and is accepted again.
  for (u32 i = 1; i < 32; i++)
    Reply(0xFF, {0x71, 0x06, 0x09});
  EXPECT_EQ(cabinet.command_count, stored);
  Reply(0xFF, {0x71, 0x06, 0x09});
  EXPECT_EQ(cabinet.command_count, stored + 1);

  // Finish and enable have no value to return, so the reply ends after the report byte. Neither
  // command carries a sequence id.
  EXPECT_EQ(Reply(0xFF, {0x71, 0x08}), (Bytes{0x01, 0x01}));
  EXPECT_EQ(cabinet.link_state, LinkState::Finish);
  EXPECT_EQ(cabinet.finish_request_count, 1u);
  EXPECT_EQ(Reply(0xFF, {0x71, 0x04}), (Bytes{0x01, 0x01}));
  EXPECT_EQ(cabinet.link_state, LinkState::Enable);
}

} // namespace

namespace {

TEST(CyberLeadCabinetLookups, PropertiesDecideTheCabinetAndTheLEDUsage)
{
  ArcadeTest::DatabaseFixture db;
  const std::string fields = ArcadeTest::GameFields();
  // The sets differ only in their properties. The compatible one names another I/O board and gets
  // its support from cyberLeadCabinet, and the one with capital letters shows that the values are
  // matched by exact case.
  ASSERT_TRUE(db.Load(ArcadeTest::MakeDocument(
    "  native: {" + fields + ", properties: {ioBoard: cyberlead, cyberLeadLed: upload}}\n" +
    "  compat: {" + fields + ", properties: {ioBoard: fca1, cyberLeadCabinet: compatible, cyberLeadLed: control}}\n" +
    "  cased: {" + fields + ", properties: {ioBoard: CyberLead, cyberLeadCabinet: Compatible, cyberLeadLed: Upload}}\n" +
    "  enable: {" + fields + ", properties: {cyberLeadLed: enable}}\n" +
    "  plain: {" + fields + "}\n")));
  struct Case
  {
    const char* set;
    CyberLead::CabinetSupport support;
    CyberLead::LEDUsage usage;
  };
  // The last set is not in the database at all and has to give the same answers as one without
  // properties.
  for (const Case c : {Case{"native", CyberLead::CABINET_NATIVE, CyberLead::LED_USAGE_UPLOAD},
                       Case{"compat", CyberLead::CABINET_COMPATIBLE, CyberLead::LED_USAGE_CONTROL},
                       Case{"cased", CyberLead::CABINET_NONE, CyberLead::LED_USAGE_NONE},
                       Case{"enable", CyberLead::CABINET_NONE, CyberLead::LED_USAGE_ENABLE},
                       Case{"plain", CyberLead::CABINET_NONE, CyberLead::LED_USAGE_NONE},
                       Case{"missing", CyberLead::CABINET_NONE, CyberLead::LED_USAGE_NONE}})
  {
    EXPECT_EQ(CyberLead::GetCabinetSupport(c.set), c.support) << c.set;
    EXPECT_EQ(CyberLead::GetLEDUsage(c.set), c.usage) << c.set;
  }
}

} // namespace
