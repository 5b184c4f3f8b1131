// The ZN board's SIO0 transport and input MCU, run on the real scheduler through the port's
// installed hooks.
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_inputs.h"

#include "core/arcade_boards.h"
#include "core/board_hooks.h"
#include "core/cpu/cpu_core.h"
#include "core/interrupt_controller.h"
#include "core/machine_clock.h"
#include "core/settings.h"
#include "core/timing_event.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Offsets into the port, as the installed read and write hooks take them. Offset 2 belongs to no
// register, and the last test expects all ones from it.
constexpr u32 DATA = 0;
constexpr u32 STATUS = 4;
constexpr u32 MODE = 8;
constexpr u32 CONTROL = 10;
constexpr u32 BAUD = 14;
// Comes to 0x300, the offset form that WriteEXP3 is given. In the values written here, bit 7
// selects the MCU, bit 4 asks for the analog report and bit 5 for the trackball report.
constexpr u32 SELECT_LATCH = 0x1FA10300 - 0x1FA00000;

constexpr u32 STATUS_TX_READY = 1u << 0;
constexpr u32 STATUS_RX_READY = 1u << 1;
constexpr u32 STATUS_DSR = 1u << 7;
constexpr u32 STATUS_INTERRUPT = 1u << 9;
// The port's bit in the interrupt controller. It has the same value as STATUS_DSR but belongs to a
// different register.
constexpr u32 SIO0_LINE = 1u << 7;

// Both times are rounded up to whole ticks: at 33.8688 MHz, 50 us is 1693.44 ticks and 5 us is
// 169.344.
constexpr u32 DSR_DELAY = 1694; // 50 us at the nominal clock
constexpr u32 DSR_PULSE = 170;  // 5 us

// The axes of port 0 that the fake layout has, with their values.
std::map<std::string, float, std::less<>> s_axes;

bool FakeLayoutHasAxis(u32 port, std::string_view name)
{
  return port == 0 && s_axes.find(name) != s_axes.end();
}
// A missing axis reads 0.0, the same as a pedal at rest, so only the layout query tells them
// apart. The reply depends on that difference: pedals at rest give 0x80, no pedals give 0xFF.
float FakeAxisValue(u32 port, std::string_view name)
{
  const auto it = s_axes.find(name);
  return port == 0 && it != s_axes.end() ? it->second : 0.0f;
}

// Replaces the input queries with the fakes above and drives the port as a guest would, with
// register accesses, latch writes and the passing of ticks. Settings, queries, clock ratio and
// trackball counters are global, so TearDown puts them back for the tests that follow.
class SonyZNMCUTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    CPU::g_state = {};
    TimingEvents::Reset();
    InterruptController::Reset();
    MachineClock::SetEffectiveRatio({1, 1});
    m_settings = g_settings;
    m_queries = SonyZN::GetInputQueries();
    SonyZN::GetInputQueries().layout_has_axis = FakeLayoutHasAxis;
    SonyZN::GetInputQueries().get_axis_value = FakeAxisValue;
    s_axes.clear();
    // The set-ups create the DSR events.
    SonyZN::GetBoardEvent(SonyZN::BoardEvent::MCUDSRAssert);
    SonyZN::GetBoardEvent(SonyZN::BoardEvent::MCUDSRRelease);
  }
  void TearDown() override
  {
    SonyZN::Shutdown();
    MachineClock::SetEffectiveRatio({1, 1});
    g_settings = m_settings;
    SonyZN::GetInputQueries() = m_queries;
    SonyZN::g_trackball_counters = {};
  }

  static SonyZN::BoardState& Install(u8 kind, bool mawasunda = false)
  {
    SonyZN::BoardState state;
    state.boardType = kind;
    state.mawasunda = mawasunda;
    // The latch starts with bit 7 clear, so no MCU is selected and a test's first Select is a real
    // change that starts an exchange.
    SonyZN::WriteSelectLatch(state, 0x0C);
    SonyZN::InstallContent(std::move(state));
    return *SonyZN::GetInstalledBoard();
  }

  // Goes through the installed hook table, so a board must be installed before Read or Write is
  // used.
  static u32 Read(u32 offset) { return BoardHooks::g_installed.sony_zn->read_sio0(offset); }
  static void Write(u32 offset, u32 value) { BoardHooks::g_installed.sony_zn->write_sio0(offset, value); }
  static void Select(u8 latch) { SonyZN::WriteEXP3(1, SELECT_LATCH, latch); }
  static void Run(u32 ticks)
  {
    // Time moves only here: the ticks are added first, then the events that have come due are run.
    // An event due exactly on the last tick is included, which the tests that stop one tick short
    // rely on.
    CPU::g_state.pending_ticks += ticks;
    TimingEvents::RunEvents();
  }
  // Looks at the level of the line, not the controller's latched status. The line stays up after
  // the guest clears the status and drops when the port is acknowledged or reset.
  static bool LineRaised() { return (InterruptController::GetLineState() & SIO0_LINE) != 0; }

  // A fast port (8 ticks a byte) with the given control bits besides transmit enable and DTR.
  static void OpenPort(u16 control = 0)
  {
    // Mode factor 1 x reload 1 x 8 bits gives the 8 ticks that Exchange waits for. Control is
    // written last, so transmission is enabled with the speed already set.
    Write(MODE, 0x000D);
    Write(BAUD, 1);
    Write(CONTROL, 0x0003u | control);
  }
  // Sends a byte and returns the byte received for it.
  static u8 Exchange()
  {
    Write(DATA, 0x01);
    // Enough only at OpenPort's speed. It is also far shorter than DSR_DELAY, so bytes exchanged
    // back to back do not wait for the DSR pulse between them.
    Run(8);
    const u32 word = Read(DATA);
    EXPECT_EQ(word & 0xFF, word >> 24) << "the received byte fills every lane";
    return static_cast<u8>(word);
  }

private:
  Settings m_settings;
  SonyZN::InputQueries m_queries;
};

TEST_F(SonyZNMCUTest, ByteTimeFollowsModeBaudAndClockRatio)
{
  struct Case
  {
    u16 mode;
    u16 baud;
    MachineClock::Ratio ratio;
    u32 ticks; // 0: the byte stays pending
  };
  // Ticks are reload x mode factor x 8 bits x clock ratio, where the low two mode bits 1, 2 and 3
  // give factors 1, 16 and 64. For example 0x0088 is 136, and 136 x 1 x 8 = 1088; the last timed
  // row is 3 x 64 x 8 = 1536, halved to 768.
  const Case cases[] = {
    {0x000D, 0x0088, {1, 1}, 1088},
    {0x000E, 2, {1, 1}, 256},
    {0x000E, 2, {2, 1}, 512},
    {0x000F, 3, {1, 2}, 768},
    {0x000C, 0x0088, {1, 1}, 0}, // mode factor 0
    {0x000D, 0, {1, 1}, 0},      // no baud reload
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode << " baud 0x" << c.baud << " ratio "
                                    << std::dec << c.ratio.numerator << "/" << c.ratio.denominator);
    MachineClock::SetEffectiveRatio(c.ratio);
    Install(SonyZN::KIND_CAPCOM_ZN1);
    SonyZN::Reset();
    Write(MODE, c.mode);
    Write(BAUD, c.baud);
    Write(CONTROL, 0x0003);
    Write(DATA, 0x55);
    if (c.ticks == 0)
    {
      // Transmit ready is clear while the byte waits in the buffer and set once it has moved on to
      // be sent, so this bit tells a stuck byte from one under way.
      EXPECT_EQ(Read(STATUS), 0u) << "pending, not sending";
      Run(1'000'000);
      EXPECT_EQ(Read(STATUS), 0u);
      continue;
    }
    EXPECT_EQ(Read(STATUS), STATUS_TX_READY) << "sending";
    Run(c.ticks - 1);
    EXPECT_EQ(Read(STATUS) & STATUS_RX_READY, 0u);
    Run(1);
    EXPECT_EQ(Read(STATUS) & STATUS_RX_READY, STATUS_RX_READY);
  }
}

TEST_F(SonyZNMCUTest, PendingByteLeavesAtTheNextControlWrite)
{
  Install(SonyZN::KIND_CAPCOM_ZN1);
  // The mode is still 0 after the install, so its factor is 0 and the byte written below cannot
  // start.
  Write(BAUD, 1);
  Write(CONTROL, 0x0003);
  Write(DATA, 0x55);
  Write(MODE, 0x000D); // a mode write alone starts nothing
  Run(100);
  EXPECT_EQ(Read(STATUS) & (STATUS_TX_READY | STATUS_RX_READY), 0u);
  // The same control value as before: the write itself makes the port look at the waiting byte
  // again, not a change of bits.
  Write(CONTROL, 0x0003);
  Run(8);
  EXPECT_EQ(Read(STATUS) & (STATUS_TX_READY | STATUS_RX_READY), STATUS_TX_READY | STATUS_RX_READY);
}

TEST_F(SonyZNMCUTest, ByteWithNoMCUSelectedReadsTheIdleBus)
{
  Install(SonyZN::KIND_CAPCOM_ZN1);
  OpenPort(0x0800); // receive interrupt
  // Nothing is selected after Install, yet the byte takes its normal time and raises the receive
  // interrupt. With no MCU driving the bus, 0xFF arrives in every lane.
  Write(DATA, 0x42);
  Run(8);
  EXPECT_EQ(Read(STATUS) & (STATUS_RX_READY | STATUS_INTERRUPT), STATUS_RX_READY | STATUS_INTERRUPT);
  EXPECT_TRUE(LineRaised());
  EXPECT_EQ(Read(DATA), 0xFFFFFFFFu);
  EXPECT_EQ(Read(STATUS) & STATUS_RX_READY, 0u) << "reading takes the byte";
}

TEST_F(SonyZNMCUTest, SelectGivesOneDSRPulse)
{
  // The second latch sets all the upper bits, to show that bit 7 alone decides the selection
  // whatever report is asked for.
  for (const u8 latch : {u8{0x8C}, u8{0xFC}})
  {
    SCOPED_TRACE(testing::Message() << "latch 0x" << std::hex << int{latch});
    Install(SonyZN::KIND_CAPCOM_ZN1);
    SonyZN::Reset();
    Select(latch);
    Run(1000);
    Select(latch); // already selected: the pulse keeps its time
    // This ends at tick 1693, one short of the pulse. Had the repeated select restarted the delay,
    // the pulse would come at 2694 and the check after the next tick would fail.
    Run(DSR_DELAY - 1000 - 1);
    EXPECT_EQ(Read(STATUS) & STATUS_DSR, 0u);
    Run(1);
    EXPECT_EQ(Read(STATUS) & STATUS_DSR, STATUS_DSR);
    Run(DSR_PULSE - 1);
    EXPECT_EQ(Read(STATUS) & STATUS_DSR, STATUS_DSR);
    Run(1);
    EXPECT_EQ(Read(STATUS) & STATUS_DSR, 0u);
    Run(100'000);
    EXPECT_EQ(Read(STATUS) & STATUS_DSR, 0u) << "no further pulse without a byte";
  }
}

TEST_F(SonyZNMCUTest, DSRPacesTheReplyAndRaisesTheInterruptOnce)
{
  Install(SonyZN::KIND_CAPCOM_ZN1);
  OpenPort(0x1000); // DSR interrupt
  Select(0x8C);
  Run(DSR_DELAY);
  EXPECT_TRUE(LineRaised());
  EXPECT_EQ(Read(STATUS) & STATUS_INTERRUPT, STATUS_INTERRUPT);
  InterruptController::WriteRegister(0, ~SIO0_LINE); // the guest clears the latched status

  // Byte 0, then the pulse before byte 1: no second interrupt before the acknowledge.
  EXPECT_EQ(Exchange(), 0x1F);
  // The delay to the next pulse counts from the end of the byte, which Exchange has just reached,
  // so DSR goes active on the last of these ticks.
  Run(DSR_DELAY);
  EXPECT_EQ(Read(STATUS) & STATUS_DSR, STATUS_DSR);
  // The line never dropped, so the second pulse makes no new edge and the status bit cleared above
  // stays clear.
  EXPECT_EQ(InterruptController::GetStatus() & SIO0_LINE, 0u);

  // 0x0010 is the acknowledge bit; the rest repeats the enables so the port stays open. DSR is
  // still active here and the interrupt does not return, so it follows the start of a pulse and
  // not its level.
  Write(CONTROL, 0x1013); // acknowledge
  EXPECT_FALSE(LineRaised());
  EXPECT_EQ(Read(STATUS) & STATUS_INTERRUPT, 0u);
  Run(DSR_PULSE);

  // Byte 1 is the last: no pulse follows it.
  EXPECT_EQ(Exchange(), 0x00);
  Run(100'000);
  EXPECT_EQ(Read(STATUS) & STATUS_DSR, 0u);
  EXPECT_FALSE(LineRaised());

  // Selecting again starts over at byte 0, and its pulse interrupts again.
  Select(0x0C);
  Select(0x8C);
  Run(DSR_DELAY);
  EXPECT_TRUE(LineRaised());
  EXPECT_EQ(Exchange(), 0x1F);
}

TEST_F(SonyZNMCUTest, ReplyFramesByKindLatchAndSettings)
{
  // The length of expected also sets how many bytes are exchanged. A short row checks just the
  // start of a frame, while the Capcom digital row reads two bytes past its two-byte frame and
  // expects zeros.
  struct Case
  {
    const char* name;
    u8 kind;
    u8 latch;
    std::function<void(Settings&)> settings;
    std::map<std::string, float, std::less<>> axes;
    std::vector<u8> expected;
  };
  const auto none = [](Settings&) {};
  const std::vector<u8> six_ff(6, 0xFF);
  // The pedals share one byte with its rest point at 0x80: the accelerator raises it towards 0xFF
  // and the brake lowers it towards 0x00. Centred steering is 255 x 0.5 = 127.5, rounded to 0x80.
  const auto analog = [&](u8 steering, u8 pedal) {
    std::vector<u8> frame = {0x8F, steering, pedal};
    frame.insert(frame.end(), six_ff.begin(), six_ff.end());
    frame.push_back(0x00);
    return frame;
  };
  // The low nibble of byte 0 carries the switches, and an active one reads as 0: BIOS service
  // clears bit 1 (0x1D), game test clears bit 3 (0x17). The Video System save switch is the other
  // way round, clearing bit 3 when the setting is off.
  const Case cases[] = {
    {"Capcom digital", SonyZN::KIND_CAPCOM_ZN1, 0x8C, none, {}, {0x1F, 0x00, 0x00, 0x00}},
    {"Capcom BIOS service", SonyZN::KIND_CAPCOM_ZN2, 0x8C,
     [](Settings& s) { s.arcade_sony_zn_bios_service_mode = true; }, {}, {0x1D, 0x00}},
    {"Bust a Move 2 region 2", SonyZN::KIND_BUST_A_MOVE_2, 0x8C, [](Settings& s) { s.arcade_bust_a_move2_region = 2; },
     {}, {0x1A, 0x00}},
    {"Video System defaults", SonyZN::KIND_VIDEO_SYSTEM, 0x8C, none, {}, {0x1F}},
    {"Video System without save", SonyZN::KIND_VIDEO_SYSTEM, 0x8C,
     [](Settings& s) { s.arcade_video_system_zn1_save = false; }, {}, {0x17}},
    {"Video System test modes", SonyZN::KIND_VIDEO_SYSTEM, 0x8C,
     [](Settings& s) {
       s.arcade_video_system_zn1_bios_service_mode = true;
       s.arcade_video_system_zn1_test_mode = true;
     },
     {}, {0x19}},
    {"Eighting game test", SonyZN::KIND_EIGHTING_RAIZING, 0x8C,
     [](Settings& s) { s.arcade_sony_zn_game_test_mode = true; }, {}, {0x17}},
    {"Taito FX-1B service", SonyZN::KIND_TAITO_FX1B, 0x8C,
     [](Settings& s) { s.arcade_sony_zn_bios_service_mode = true; }, {}, {0x1D}},
    {"trackball bit without the trackball board", SonyZN::KIND_TAITO_GNET, 0xAC, none, {}, {0x1F, 0x00, 0x00}},
    {"analog, steering centred, no pedals", SonyZN::KIND_CAPCOM_ZN1, 0x9C, none, {{"Steering", 0.5f}},
     analog(0x80, 0xFF)},
    {"analog without axes", SonyZN::KIND_CAPCOM_ZN1, 0x9C, none, {}, analog(0xFF, 0xFF)},
    {"analog pedals at rest", SonyZN::KIND_CAPCOM_ZN1, 0x9C, none, {{"Accelerator", 0.0f}, {"Brake", 0.0f}},
     analog(0xFF, 0x80)},
    {"analog full accelerator", SonyZN::KIND_CAPCOM_ZN1, 0x9C, none, {{"Accelerator", 1.0f}}, analog(0xFF, 0xFF)},
    {"analog full brake", SonyZN::KIND_CAPCOM_ZN1, 0x9C, none, {{"Brake", 1.0f}}, analog(0xFF, 0x00)},
    {"analog out of travel", SonyZN::KIND_CAPCOM_ZN1, 0x9C, none, {{"Steering", -3.0f}, {"Accelerator", 7.0f}},
     analog(0x00, 0xFF)},
    // 255 x value is exactly 0.5 and 128.5 in single precision: halves go away from zero.
    {"analog halves", SonyZN::KIND_CAPCOM_ZN1, 0x9C, none,
     {{"Steering", 0.5f / 255.0f}, {"Accelerator", 2.0f / 255.0f}}, analog(0x01, 0x81)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Settings carry over from row to row, so each row starts from this baseline before its own
    // change is applied.
    g_settings.arcade_sony_zn_bios_service_mode = false;
    g_settings.arcade_sony_zn_game_test_mode = false;
    g_settings.arcade_video_system_zn1_bios_service_mode = false;
    g_settings.arcade_video_system_zn1_test_mode = false;
    g_settings.arcade_video_system_zn1_save = true;
    g_settings.arcade_bust_a_move2_region = 3;
    c.settings(g_settings);
    s_axes = c.axes;
    Install(c.kind);
    SonyZN::Reset();
    OpenPort();
    Select(c.latch);
    std::vector<u8> received;
    for (size_t i = 0; i < c.expected.size(); i++)
      received.push_back(Exchange());
    EXPECT_EQ(received, c.expected);
  }
}

TEST_F(SonyZNMCUTest, SwitchesAreReadWhenEachReplyIsFormed)
{
  g_settings.arcade_video_system_zn1_save = true;
  Install(SonyZN::KIND_VIDEO_SYSTEM);
  OpenPort();
  Select(0x8C);
  g_settings.arcade_video_system_zn1_save = false; // changed after the select, before byte 0
  // The mask leaves only the switch nibble. It would be 0xF if the switches had been sampled at
  // the select.
  EXPECT_EQ(Exchange() & 0x0F, 0x07);
}

TEST_F(SonyZNMCUTest, TrackballReportsMotionSinceThePreviousReply)
{
  Install(SonyZN::KIND_TAITO_GNET, true);
  OpenPort();
  SonyZN::g_trackball_counters.counters = {0x0312, 0x0A00, 0x0005, 0x0FFF};
  Select(0xAC);
  std::vector<u8> first;
  for (int i = 0; i < 7; i++)
    first.push_back(Exchange());
  // Two 12-bit motions are packed into three bytes: low byte of the first, both high nibbles with
  // the second's on top, low byte of the second. Thus 0x312 and 0xA00 give 12 A3 00. The previous
  // counts are zero, so the first report equals the counters.
  EXPECT_EQ(first, (std::vector<u8>{0x6F, 0x12, 0xA3, 0x00, 0x05, 0xF0, 0xFF}));

  // Counter 0 moved by -1, counter 1 by +0x123; the frame ends with zeros.
  SonyZN::g_trackball_counters.counters[0] -= 1;
  SonyZN::g_trackball_counters.counters[1] += 0x123;
  Select(0x0C);
  Select(0xAC);
  std::vector<u8> second;
  for (int i = 0; i < 8; i++)
    second.push_back(Exchange());
  // A motion of -1 is 0xFFF in 12 bits and packs with 0x123 as FF 1F 23. Counters 2 and 3 did not
  // move since the first reply, so they report zero.
  EXPECT_EQ(second, (std::vector<u8>{0x6F, 0xFF, 0x1F, 0x23, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(SonyZNMCUTest, SavedExchangeResumesAfterALoad)
{
  Install(SonyZN::KIND_VIDEO_SYSTEM);
  OpenPort();
  Select(0x8C);
  EXPECT_EQ(Exchange(), 0x1F);
  // Slows the port so that the save falls in the middle of byte 1, with 588 ticks still to go.
  Write(BAUD, 0x0088); // 1,088 ticks a byte
  Write(DATA, 0x01);
  Run(500);

  std::vector<u8> state(4096);
  StateWrapper writer(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(SonyZN::DoState(writer));
  state.resize(writer.GetPosition());

  Select(0x0C); // the machine runs on and leaves the exchange
  // Long enough for the byte to be over either way, so what arrives after the load can only come
  // from the saved state.
  Run(10'000);

  StateWrapper reader(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(SonyZN::DoState(reader));
  Run(1088 - 500 - 1);
  EXPECT_EQ(Read(STATUS) & STATUS_RX_READY, 0u);
  Run(1);
  // An idle bus would give 0xFFFFFFFF, so the zero shows that the selection and the place in the
  // reply came back along with the remaining byte time.
  EXPECT_EQ(Read(DATA), 0x00000000u) << "byte 1 of the digital frame";
}

TEST_F(SonyZNMCUTest, ControlCommandsAcknowledgeResetAndCancel)
{
  Install(SonyZN::KIND_CAPCOM_ZN1);
  OpenPort(0x0C00); // transmit and receive interrupts
  Write(BAUD, 0x0088);
  Write(DATA, 0x01); // raises at once, and starts a byte
  EXPECT_TRUE(LineRaised());

  // Acknowledge and reset together: the line drops, the byte under way is lost, the baud stays.
  Write(CONTROL, 0x0050);
  EXPECT_FALSE(LineRaised());
  // The 4 is the transmitter-idle bit: after the reset nothing is waiting and nothing is being
  // sent.
  EXPECT_EQ(Read(STATUS), STATUS_TX_READY | 4u);
  EXPECT_EQ(Read(MODE), 0u);
  EXPECT_EQ(Read(CONTROL), 0u);
  EXPECT_EQ(Read(BAUD), 0x0088u);
  Run(10'000);
  EXPECT_EQ(Read(DATA), 0xFFFFFFFFu);
  EXPECT_FALSE(LineRaised());

  // Dropping DTR during a byte cancels it with nothing received and no interrupt.
  Write(MODE, 0x000D);
  // Only the receive interrupt is enabled, so a cancelled byte that still completed would show on
  // the line.
  Write(CONTROL, 0x0803);
  Write(DATA, 0x01);
  Run(500);
  // Clears DTR, bit 1, and keeps transmit enabled, at tick 500 of the byte's 1088.
  Write(CONTROL, 0x0801);
  Run(10'000);
  EXPECT_EQ(Read(STATUS) & (STATUS_RX_READY | STATUS_INTERRUPT), 0u);
  EXPECT_FALSE(LineRaised());

  // The board reset clears the baud reload as well and leaves the line low.
  Write(CONTROL, 0x0403);
  Write(DATA, 0x01);
  EXPECT_TRUE(LineRaised());
  SonyZN::Reset();
  EXPECT_FALSE(LineRaised());
  // The reset through the control register above kept the reload at 0x0088; the board's reset does
  // not.
  EXPECT_EQ(Read(BAUD), 0u);
  EXPECT_EQ(Read(DATA), 0xFFFFFFFFu);
  EXPECT_EQ(Read(0x2), 0xFFFFFFFFu) << "offsets without a register";
}

} // namespace
