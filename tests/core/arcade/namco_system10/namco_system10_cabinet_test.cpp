// The System 10 cabinets: which I/O board a set gets, the callbacks from the boards to the arcade
// inputs and outputs, the punch and punching-bag mechanics and the MGEXIO cabinet with a clock the
// test sets, and the serial peers (trackball board, Cyber Lead framing).
#include "core/arcade/arcade_input_private.h"
#include "core/arcade/cyber_lead/cabinet.h"
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade_output_private.h"

#include "namco_system10_fixture.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>

using NamcoSystem10::RuntimeState;

namespace {

constexpr u32 T = 33868800; // ticks per second

// Milliseconds in ticks.
constexpr u64 Ms(u64 ms)
{
  // Multiplies before dividing, so a fraction is lost only once, at the end. T / 1000 is not
  // whole: Ms(1) is 33868, not 33868.8. Multiples of 5 ms are exact (Ms(5) is 169344), which lets
  // the tests below add such times and still hit a deadline to the tick.
  return u64{T} * ms / 1000;
}

using Outputs = std::map<std::string, s32>;

// Collects the current snapshot by name. The map sorts its keys, so comparing two of them ignores
// the order of publication; a test that cares about that order has to walk the snapshot entries
// itself.
Outputs PublishedOutputs()
{
  Outputs values;
  for (const Arcade::Output::OutputEntry& entry : Arcade::Output::TakeSnapshot().entries)
    values[entry.name] = entry.value;
  return values;
}

// Sets the control straight in the global input state, past any host binding. The row lookup is
// dereferenced unchecked, so the name has to be one that FindDigitalRow knows. A hold lasts until
// it is released here or TearDown clears the ports.
void Hold(u32 port, std::string_view control, bool held)
{
  ArcadeInput::g_input_state.ports[port].holds[*ArcadeInput::FindDigitalRow(control)] = held ? 1 : 0;
}

class NamcoSystem10CabinetTest : public NamcoSystem10Fixture
{
protected:
  void SetUp() override
  {
    NamcoSystem10Fixture::SetUp();
    // Outputs are global too; dropping them here lets a test compare the whole published set and
    // not just the names it expects.
    Arcade::Output::Shutdown();
  }
  void TearDown() override
  {
    NamcoSystem10Fixture::TearDown();
    Arcade::Output::Shutdown();
    // Several tests end with buttons held, sticks moved or a gun off screen, and the next test
    // would read them.
    ArcadeInput::g_input_state.ports = {};
  }

  // Builds a MEM(N) image for the profile, with an optional P-DRIVE program, and starts the
  // machine from it. The reference belongs to the global runtime, so take it again after another
  // Boot. A failed start is only an EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  RuntimeState& Boot(std::string_view profile, std::vector<u8> pdrive = {})
  {
    EXPECT_TRUE(NamcoSystem10::InitializeMemN(MakeSystem10MemN(profile, std::move(pdrive)), nullptr));
    return *NamcoSystem10::GetRuntime();
  }
};

TEST(NamcoSystem10IOBoardChoiceTest, KindCabinetAndPDrive)
{
  struct Case
  {
    const char* name;
    u8 profile_kind, support;
    bool led_hardware, pdrive;
    u8 kind;
    bool cyber_lead;
  };
  // For kind 0 the support value decides: 0 gives no board, 1 gives the cabinet, and 2 gives it
  // only with the LED hardware on. The rows for 0 and 1 set the LED flag against the expected
  // result, to show that it has no say there.
  const Case cases[] = {
    {"medal profile (kind 4): no board", 4, 0, false, false, 0, false},
    {"MEM(M) without a cabinet: none", 0, 0, true, false, 0, false},
    {"MEM(M) in a Cyber Lead cabinet: EXIO kind 1", 0, 1, false, false, 1, true},
    {"compatible, LED hardware off: none", 0, 2, false, false, 0, false},
    {"compatible, LED hardware on: EXIO kind 1", 0, 2, true, false, 1, true},
    {"a P-DRIVE image: never the cabinet", 1, 1, true, true, 1, false},
    {"EXIO without its microcontroller: no cabinet", 2, 1, true, false, 2, false},
    {"kind 3: MGEXIO, no cabinet", 3, 1, true, false, 3, false},
  };
  for (const Case& c : cases)
  {
    const NamcoSystem10::IOBoardChoice choice =
      NamcoSystem10::ChooseIOBoard(c.profile_kind, c.support, c.led_hardware, c.pdrive);
    EXPECT_EQ(choice.kind, c.kind) << c.name;
    EXPECT_EQ(choice.cyber_lead, c.cyber_lead) << c.name;
  }
}

// One distinctive row of each of the sixteen profiles, and their other fields.
TEST_F(NamcoSystem10CabinetTest, EveryProfileReadsItsRows)
{
  // One boot serves all the profiles: the loop only swaps the input_profile pointer, and the next
  // read of the input word follows it.
  RuntimeState& runtime = Boot("ns10_konotako");
  struct Case
  {
    const char* profile;
    u32 port;
    const char* control;
    u32 word;
    u8 analog_mode, cabinet_kind;
    bool trackball;
    size_t exio_inputs, exio_outputs;
  };
  // Inputs are active low, so a held control clears its bit in a word of ones: 0xFF7FFFFF has only
  // bit 23 low. Two rows clear more: g13jnr has bits 27 and 5 low, and ippo2 also carries sensor
  // bits.
  const Case cases[] = {
    {"namcos10", 1, "Button6", 0xFF7FFFFF, 0, 0, false, 0, 0},
    {"mrdrilr2", 0, "Button4", 0xFFFDFFFF, 0, 0, false, 0, 0},
    {"gamshara", 0, "Button3", 0xFFFFFFBF, 0, 0, false, 0, 0},
    {"gjspace", 1, "Button1", 0xFFFFEFFF, 0, 0, false, 0, 0},
    {"startrgn", 0, "Button1", 0xFFFFFFEF, 0, 0, false, 0, 0},
    {"konotako", 1, "Button2", 0xFFFFDFFF, 0, 0, false, 0, 0},
    {"nflclsfb", 3, "Start", 0xFFFFBFFF, 0, 0, true, 8, 0},
    {"gahaha", 0, "Button2", 0xFFFFFFFE, 1, 0, false, 0, 2},
    {"g13jnr", 0, "Trigger", 0xF7FFFFDF, 3, 0, false, 0, 0},
    {"mgexio_medal", 0, "Enter", 0xFFFFFFEF, 0, 0, false, 0, 0},
    {"taiko", 0, "SelectUp", 0xFFFFFFF7, 2, 0, false, 0, 6},
    {"nicetsuk", 0, "Button2", 0xFFFFEFFF, 0, 0, false, 0, 0},
    {"squizchs", 1, "Button4", 0xFFFFFEFF, 0, 0, false, 0, 0},
    {"ptblank3", 1, "Trigger", 0xFFFFEFFF, 0, 0, false, 0, 4},
    {"ippo2", 0, "Select", 0xFFFF0FE3, 0, 1, false, 0, 0}, // the target's sensors: up
    {"kd2001", 0, "Left", 0xFFFFFF7F, 0, 2, false, 0, 0},
  };
  for (const Case& c : cases)
  {
    const NamcoSystem10::IOProfile* profile = NamcoSystem10::FindIOProfile(c.profile);
    // Stops the test here, since the profile is dereferenced below.
    ASSERT_NE(profile, nullptr) << c.profile;
    runtime.input_profile = profile;
    Hold(c.port, c.control, true);
    u32 word = 0;
    EXPECT_TRUE(NamcoSystem10::ReadEXP3(4, 0x1A0004, &word));
    EXPECT_EQ(word, c.word) << c.profile;
    // Released before the next profile is selected, because that one may map the same control and
    // would then show a second low bit.
    Hold(c.port, c.control, false);
    EXPECT_EQ(profile->analog_mode, c.analog_mode) << c.profile;
    EXPECT_EQ(profile->cabinet_kind, c.cabinet_kind) << c.profile;
    EXPECT_EQ(profile->trackball_link, c.trackball) << c.profile;
    EXPECT_EQ(profile->exio_inputs.size(), c.exio_inputs) << c.profile;
    EXPECT_EQ(profile->exio_outputs.size(), c.exio_outputs) << c.profile;
  }
}

TEST_F(NamcoSystem10CabinetTest, BoardsFollowTheProfile)
{
  struct Case
  {
    const char* profile;
    bool exio, mgexio;
  };
  for (const Case& c : {Case{"ns10_medalnt", false, false}, Case{"ns10_konotako", false, false},
                        Case{"ns10_ptblank3", true, false}, Case{"ns10_ballpom", false, true}})
  {
    RuntimeState& runtime = Boot(c.profile);
    EXPECT_EQ(runtime.exio != nullptr, c.exio) << c.profile;
    EXPECT_EQ(runtime.mgexio != nullptr, c.mgexio) << c.profile;
    EXPECT_FALSE(runtime.cyber_lead_present);
    NamcoSystem10::SavePersistence();
  }
  RuntimeState& runtime = Boot("ns10_kd2001", {0x00, 0x00, 0x01, 0x00});
  ASSERT_NE(runtime.pdrive, nullptr);
  // The bag starts at step 3000. The crossing times in PunchingBagSwitchesAndCrossings count from
  // this position, so changing it moves all of them.
  EXPECT_EQ(runtime.punching_bag.position, 3000.0);
  EXPECT_EQ(runtime.exio->GetKind(), 1);
}

TEST_F(NamcoSystem10CabinetTest, MemIOSolenoidLowersThePunchTarget)
{
  RuntimeState& runtime = Boot("ns10_ippo2");
  // The write is accepted under either profile, but it reaches the punch target only when the
  // selected profile has that cabinet. The same write is therefore repeated after the switch to
  // ippo2.
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(2, 0x478000, 1));
  EXPECT_EQ(runtime.punch_target.state, NamcoSystem10::PunchTarget::UP) << "not the punch cabinet's profile";
  runtime.input_profile = NamcoSystem10::FindIOProfile("ippo2");
  ASSERT_TRUE(NamcoSystem10::WriteEXP1(2, 0x478000, 1));
  EXPECT_EQ(runtime.punch_target.state, NamcoSystem10::PunchTarget::LOWERING);
  EXPECT_EQ(runtime.punch_target.drive, 1);
}

TEST_F(NamcoSystem10CabinetTest, EXIOCallbacksReadTheControls)
{
  RuntimeState& runtime = Boot("ns10_taiko2");
  // The callbacks are called with a null context throughout, and still follow what is set in the
  // runtime, so a machine has to be booted before they are used.
  const NamcoSystem10::EXIOBoard::Callbacks exio = NamcoSystem10::GetEXIOCallbacks();
  std::array<float, 4>& sticks = ArcadeInput::g_input_state.ports[1].sticks;

  // Analog mode 1: channel 4 is player 2's left stick X, 5 its Y (inverted), 7 its right stick Y.
  runtime.input_profile = NamcoSystem10::FindIOProfile("gahaha");
  struct StickCase
  {
    float value;
    u16 direct, inverted;
  };
  // Full scale is 1023 and results are rounded: 0.5 gives 511.5, hence 512. The inverted channel
  // also gives 512, so the value is inverted before it is scaled; 1023 - 512 would give 511. The
  // value 1.5 is limited to 1.0, so the inverted reading stops at 0 and does not go negative.
  for (const StickCase& c : {StickCase{0.0f, 0, 1023}, StickCase{0.5f, 512, 512}, StickCase{1.0f, 1023, 0},
                             StickCase{1.5f, 1023, 0}})
  {
    sticks = {c.value, c.value, c.value, c.value};
    EXPECT_EQ(exio.read_analog(nullptr, 4), c.direct) << c.value;
    EXPECT_EQ(exio.read_analog(nullptr, 5), c.inverted) << c.value;
    EXPECT_EQ(exio.read_analog(nullptr, 6), c.inverted) << c.value;
    EXPECT_EQ(exio.read_analog(nullptr, 7), c.direct) << c.value;
  }
  // Mode 2: buttons at full scale; other modes: mid-scale.
  runtime.input_profile = NamcoSystem10::FindIOProfile("taiko");
  // Stays held through the g13jnr check below, which shows that the button has no effect on
  // channel 6 in that mode.
  Hold(1, "Button3", true);
  EXPECT_EQ(exio.read_analog(nullptr, 6), 0x3FF);
  EXPECT_EQ(exio.read_analog(nullptr, 5), 0);
  runtime.input_profile = NamcoSystem10::FindIOProfile("g13jnr");
  EXPECT_EQ(exio.read_analog(nullptr, 6), 0x200) << "the light gun is the MEM(P3) board's";

  // Guns: X over 320, Y over 240; off screen (or past player 3) X 0 and Y 240.
  ArcadeInput::g_input_state.ports[0].gun_x = 0.5f;
  // Beyond the bottom edge: the result is limited to 239, the last line, and is not 1.2 * 240 =
  // 288. That keeps 240 free to mean off screen.
  ArcadeInput::g_input_state.ports[0].gun_y = 1.2f;
  ArcadeInput::g_input_state.ports[1].gun_offscreen = true;
  // Channels come in pairs, X on the even one and Y on the odd one, so channel / 2 is the gun: 2
  // and 3 are the second gun, 6 and 7 a fourth that does not exist.
  EXPECT_EQ(exio.read_gun(nullptr, 0), 160u);
  EXPECT_EQ(exio.read_gun(nullptr, 1), 239u);
  EXPECT_EQ(exio.read_gun(nullptr, 2), 0u);
  EXPECT_EQ(exio.read_gun(nullptr, 3), 240u);
  EXPECT_EQ(exio.read_gun(nullptr, 6), 0u);
  EXPECT_EQ(exio.read_gun(nullptr, 7), 240u);

  // Bank 0 reads the profile's EXIO rows; the sense channel is open without a peer.
  runtime.input_profile = NamcoSystem10::FindIOProfile("nflclsfb");
  Hold(2, "Button2", true);
  EXPECT_EQ(exio.read_inputs(nullptr, 0), 0xFFFFFFDFu);
  EXPECT_EQ(exio.read_inputs(nullptr, 1), 0xFFFFFFFFu);
  EXPECT_EQ(exio.read_sense(nullptr, 2), 1023);
  // The sense level has three steps, set by these two flags: 1023 with no cabinet, 512 with one
  // that is not ready, 0 once it is.
  runtime.cyber_lead_present = true;
  EXPECT_EQ(exio.read_sense(nullptr, 2), 512) << "the cabinet is not ready";
  runtime.cyber_lead_ready = true;
  EXPECT_EQ(exio.read_sense(nullptr, 2), 0);
}

TEST_F(NamcoSystem10CabinetTest, OutputsOfTheThreeBoards)
{
  RuntimeState& runtime = Boot("ns10_kd2001", {0x00, 0x00, 0x01, 0x00});
  // EXIO rows are set at every write, changed or not.
  runtime.input_profile = NamcoSystem10::FindIOProfile("ptblank3");
  // Bits 0 and 4 are set. The two rows whose bits are clear are published as well, with 0, which
  // tells this path from the P-DRIVE one below.
  NamcoSystem10::GetEXIOCallbacks().write_outputs(nullptr, 0x0011);
  EXPECT_EQ(PublishedOutputs(),
            (Outputs{{"Player2_Gun_Recoil", 1}, {"Player1_Gun_Recoil", 0}, {"P2_Start_lamp", 0}, {"P1_Start_lamp", 1}}));

  // P-DRIVE lamps only when their bit changes.
  Arcade::Output::Shutdown();
  const NamcoSystem10::PDriveHostInterface pdrive = NamcoSystem10::GetPDriveCallbacks();
  pdrive.set_outputs(nullptr, 0x0020);
  // Only bit 0 changes here and no lamp is published for it. Left_lamp, bit 5, keeps its value
  // from the first write.
  pdrive.set_outputs(nullptr, 0x0021);
  EXPECT_EQ(PublishedOutputs(), (Outputs{{"Left_lamp", 1}}));
  // Against 0x0021 this clears bit 5 and sets bits 4 and 13 to 15: the left lamp goes out, and the
  // right and the three upper lamps come on.
  pdrive.set_outputs(nullptr, 0xE010);
  EXPECT_EQ(PublishedOutputs(), (Outputs{{"Left_lamp", 0},
                                         {"Right_lamp", 1},
                                         {"Upper_lamp1", 1},
                                         {"Upper_lamp2", 1},
                                         {"Upper_lamp3", 1}}));

  // MGEXIO host rows 0-6 by their names; row 7 is ignored.
  Arcade::Output::Shutdown();
  const NamcoSystem10::MGEXIOHostInterface mgexio = NamcoSystem10::GetMGEXIOCallbacks();
  // The whole word is tested, not its low byte: 0x0100 counts as on.
  mgexio.write_output(nullptr, 0, 0x0100);
  mgexio.write_output(nullptr, 3, 1);
  mgexio.write_output(nullptr, 7, 1);
  EXPECT_EQ(PublishedOutputs(), (Outputs{{"MGEXIO_OUTPUT10", 1}, {"MGEXIO_OUTPUT11", 1}}));
  // One bit per row: rows 0 and 3 give 0x01 + 0x08. The write to row 7 leaves no bit behind.
  EXPECT_EQ(runtime.mgexio_cabinet.GetHostOutputs(), 0x09);
}

TEST(NamcoSystem10PunchTest, DetectorBurstsAndTarget)
{
  // Eight presses 40 ms apart: a punch at the eighth of (7 presses / 0.28 s - 3) / 13.13.
  NamcoSystem10::PunchDetector detector;
  std::optional<float> punch;
  for (u64 i = 0; i < 8; i++)
  {
    // Checked before each press, so it covers the result of the press before: the first seven must
    // give nothing.
    EXPECT_FALSE(punch.has_value()) << i;
    punch = NamcoSystem10::DetectPunch(detector, true, true, Ms(1000) + i * Ms(40), T);
    // The release lets the next call count as a new press; a level that stays high is one press
    // only.
    NamcoSystem10::DetectPunch(detector, false, true, Ms(1000) + i * Ms(40) + Ms(10), T);
  }
  ASSERT_TRUE(punch.has_value());
  EXPECT_FLOAT_EQ(*punch, (25.0f - 3.0f) / 13.129999f);

  // A press 20 ms after another is bounce; one press gives 0 once 333 ms have passed.
  EXPECT_FALSE(NamcoSystem10::DetectPunch(detector, true, true, 0, T));
  NamcoSystem10::DetectPunch(detector, false, true, Ms(10), T);
  NamcoSystem10::DetectPunch(detector, true, true, Ms(20), T);
  NamcoSystem10::DetectPunch(detector, false, true, Ms(30), T);
  EXPECT_EQ(detector.count, 1u);
  EXPECT_FALSE(NamcoSystem10::DetectPunch(detector, false, true, Ms(332), T));
  // One press has no interval to take a rate from, so the strength is exactly 0. The result also
  // closes the burst, which is why the press at 400 ms below counts as 1 and not 2.
  EXPECT_EQ(NamcoSystem10::DetectPunch(detector, false, true, Ms(334), T), 0.0f);
  // Disarmed, a burst is dropped.
  NamcoSystem10::DetectPunch(detector, true, true, Ms(400), T);
  EXPECT_EQ(detector.count, 1u);
  // At 800 ms the press at 400 ms is past the 333 ms window, so an armed detector would report a
  // punch here. Disarmed, it gives no value and clears the count.
  EXPECT_FALSE(NamcoSystem10::DetectPunch(detector, true, false, Ms(800), T));
  EXPECT_EQ(detector.count, 0u);

  // The target: up, lowered by the solenoid in 400 ms, released half way it springs back in 150 ms.
  NamcoSystem10::PunchTarget target;
  EXPECT_EQ(target.ReadSensors(0, T), 0x02);
  target.SetDrive(1, 0, T);
  EXPECT_EQ(target.ReadSensors(Ms(200), T), 0x14);
  target.SetDrive(0, Ms(200), T);
  EXPECT_EQ(target.state, NamcoSystem10::PunchTarget::RISING);
  EXPECT_EQ(target.duration, Ms(150));
  // 200 ms + 150 ms: a move is complete on the very tick its duration ends. The lowering from 400
  // ms to 800 ms below is checked at the same edge.
  EXPECT_EQ(target.ReadSensors(Ms(350), T), 0x02);
  target.SetDrive(1, Ms(400), T);
  EXPECT_EQ(target.ReadSensors(Ms(800), T), 0x18);
  target.SetDrive(0, Ms(900), T);
  EXPECT_EQ(target.ReadSensors(Ms(2000), T), 0x18) << "only a punch raises a target that is down";

  // A punch on the lowered target: it rises in 243 ms for strength 0.
  NamcoSystem10::PunchDetector fresh;
  target.Step(fresh, true, Ms(2000), T);
  target.Step(fresh, false, Ms(2010), T);
  // The press is counted but the detector still waits for more. The step at 2400 ms is past the
  // window, so it yields the punch of strength 0 that starts the rise.
  EXPECT_EQ(target.state, NamcoSystem10::PunchTarget::DOWN);
  target.Step(fresh, false, Ms(2400), T);
  EXPECT_EQ(target.state, NamcoSystem10::PunchTarget::RISING);
  EXPECT_NEAR(static_cast<double>(target.duration), static_cast<double>(Ms(243)), 2.0);
}

TEST(NamcoSystem10PunchTest, PunchingBagSwitchesAndCrossings)
{
  // 14745600 board states per second / 4800 steps per second = 3072. Positions follow as 3000 +
  // states / 3072.
  constexpr u64 STATES_PER_STEP = 3072; // board states per step at 4800 steps per second
  NamcoSystem10::PunchingBagModel bag;
  bag.SetPulseFrequency(4800.0, 0);
  // From 3000 to 5785 is 2785 steps. The extra state puts the time just past the edge, so a sensor
  // read at that moment already sees the new side. Asked again from there, the model must give the
  // next edge, 5860, and not the same one.
  EXPECT_EQ(bag.NextCrossing(0), 2785 * STATES_PER_STEP + 1) << "5785, the lower window's bottom";
  EXPECT_EQ(bag.NextCrossing(2785 * STATES_PER_STEP + 1), 2860 * STATES_PER_STEP + 1);
  EXPECT_EQ(bag.ReadSensors(2899 * STATES_PER_STEP), 0x0F) << "5899: between the windows";
  EXPECT_EQ(bag.ReadSensors(2950 * STATES_PER_STEP), 0x07);
  EXPECT_EQ(bag.ReadPort7(2990 * STATES_PER_STEP), 0xFE);
  EXPECT_FALSE(bag.IsArmed()) << "moving";
  bag.SetPulseFrequency(0.0, 2990 * STATES_PER_STEP);
  EXPECT_TRUE(bag.IsArmed());
  // All ones stands for no crossing at all: a bag at rest never reaches an edge.
  EXPECT_EQ(bag.NextCrossing(2990 * STATES_PER_STEP), ~u64{0});
  bag.SetPulseFrequency(-4800.0, 0);
  // Set after the frequency call, which has put the start of the motion at time 0; a read at 0
  // then sees exactly step 10.
  bag.position = 10.0;
  EXPECT_EQ(bag.ReadPort7(0), 0xFD) << "the bottom switch";

  // A punch of strength 0 drops the bag at 220 steps per second, at most 300 steps: from 5990 it
  // crosses 5960 after 30/220 s and stops at 5690.
  bag = {.position = 5990.0};
  bag.Punch(0.0f, 1000);
  // 30 / 220 s is 2010763.6 states, rounded up to 2010764, plus one to lie past the edge: 2011765
  // with the start at 1000.
  const u64 first = 1000 + static_cast<u64>(std::ceil(30.0 / 220.0 * 14745600.0)) + 1;
  EXPECT_EQ(bag.NextCrossing(1000), first);
  EXPECT_EQ(bag.ReadSensors(first), 0x07);
  // Ten seconds at 220 steps per second would be 2200 steps; the limit of 300 ends the fall after
  // about 1.4 s.
  EXPECT_DOUBLE_EQ(bag.PositionAt(1000 + 14745600 * 10), 5690.0);
}

TEST_F(NamcoSystem10CabinetTest, PDriveRatesMoveTheBagAndReachItsSensors)
{
  std::ifstream file(TestSupport::GuestProgramPath("ns10_pdrive.bin"), std::ios::binary);
  RuntimeState& runtime = Boot("ns10_kd2001", std::vector<u8>(std::istreambuf_iterator<char>(file), {}));
  NamcoSystem10::PDriveBoard& board = *runtime.pdrive;
  board.Execute(8467);
  EXPECT_EQ(board.GetPeripherals().next_sensor_poll, ~u64{0}) << "a bag at rest crosses nothing";
  // The firmware starts the motor forward: the board polls again when the bag reaches a window.
  for (const auto& [address, value] : {std::pair<u32, u8>{0xFFFFD1, 0x04}, {0xFFFFD3, 0x04}, {0xFFFF65, 0x30},
                                       {0xFFFF6C, 0x05}, {0xFFFF6D, 0xFF}, {0xFFFF60, 0x01}})
    NamcoSystem10::PDriveBoard::WriteMemory(&board, address, value);
  EXPECT_EQ(runtime.punching_bag.rate, 4800.0);
  board.Execute(8467);
  // At a constant rate the crossing is a fixed point in time, so asking the model at the present
  // board time gives the same value the board stored earlier.
  EXPECT_EQ(board.GetPeripherals().next_sensor_poll, runtime.punching_bag.NextCrossing(board.GetBoardTime()));
  // Step 5785 is 2785 / 4800 = 0.58 s away from rest, so the poll must fall within one second of
  // board time.
  EXPECT_LT(board.GetPeripherals().next_sensor_poll, board.GetBoardTime() + 14745600);
}

TEST_F(NamcoSystem10CabinetTest, TrackballBoardPackets)
{
  RuntimeState& runtime = Boot("ns10_nflclsfb");
  runtime.input_profile = NamcoSystem10::FindIOProfile("nflclsfb");
  runtime.exio->WriteHost(0x10000, 1); // the microcontroller runs
  std::deque<u8>& fifo = runtime.exio->GetMCU()->state.serial[0].rx_fifo;
  const auto send = [](std::initializer_list<u8> bytes) {
    for (const u8 b : bytes)
      NamcoSystem10::GetEXIOCallbacks().transmit_serial(nullptr, 0, b);
  };
  for (u32 port = 0; port < 4; port++)
    ArcadeInput::g_input_state.ports[port].trackball_counts = {static_cast<s32>(0x101 * (port + 1)), 2};

  // A bad sum drops the first byte: a packet that follows it shifted in by one is taken.
  send({0x55, 0xB0, 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_TRUE(fifo.empty());
  EXPECT_EQ(runtime.trackball.length, 9u);
  // Completes the shifted packet: 0xB0 + 1 + ... + 8 is 0xD4. The tenth byte is the sum of the
  // nine before it modulo 256, and the answer is closed the same way, with 0xA2.
  send({0xD4});
  const std::vector<u8> answer = {0xA0, 0x01, 0xFE, 0x02, 0xFE, 0x03, 0xFE, 0x04, 0xFE, 0xA2};
  EXPECT_EQ(std::vector<u8>(fifo.begin(), fifo.end()), answer);
  EXPECT_TRUE(PublishedOutputs().empty()) << "0xB0 sets no output";

  fifo.clear();
  send({0xB1, 0x12, 0x34, 0x81, 0, 0, 0, 0, 0, 0x78});
  EXPECT_EQ(fifo.size(), 10u);
  const Outputs outputs = PublishedOutputs();
  EXPECT_EQ(outputs.at("digit0"), 0x12);
  EXPECT_EQ(outputs.at("digit1"), 0x34);
  EXPECT_EQ(outputs.at("P1_Switch_lamp"), 1);
  EXPECT_EQ(outputs.at("P2_Switch_lamp"), 0);
  EXPECT_EQ(outputs.at("P4_Trackball_lamp"), 1);

  // A full buffer (only a state holds one) takes the next byte without overrunning.
  runtime.trackball.buffer.fill(0x11);
  runtime.trackball.length = 10;
  // One old byte makes room for 0x22, which lands at index 9. Nine times 0x11 is 0x99, not 0x22,
  // so the sum fails, one more byte goes and 0x22 moves to index 8.
  send({0x22});
  EXPECT_EQ(runtime.trackball.length, 9u) << "then the bad sum drops one more";
  EXPECT_EQ(runtime.trackball.buffer[8], 0x22);
}

TEST_F(NamcoSystem10CabinetTest, CyberLeadFramesRoundTripAndOversizeIsAbandoned)
{
  CyberLead::CabinetIO encoded;
  const u8 e0[] = {0xE0};
  CyberLead::EncodeCabinetFrame(encoded, e0);
  // The length byte counts the payload and the sum, here 2. 0xE0 starts a frame, so inside one it
  // is sent as 0xD0 followed by the value less one, 0xDF. The sum is taken before this escaping:
  // 0x00 + 0x02 + 0xE0 = 0xE2.
  EXPECT_EQ(std::vector<u8>(encoded.reply.begin(), encoded.reply.begin() + encoded.reply_length),
            (std::vector<u8>{0xE0, 0x00, 0x02, 0xD0, 0xDF, 0xE2}));
  CyberLead::EncodeCabinetFrame(encoded, std::vector<u8>(255, 0));
  EXPECT_EQ(encoded.reply_length, 0u) << "above 254 bytes nothing is sent";

  RuntimeState& runtime = Boot("ns10_taiko2");
  runtime.cyber_lead_present = true;
  const auto receive = [&](std::span<const u8> bytes) {
    for (const u8 b : bytes)
      NamcoSystem10::GetEXIOCallbacks().transmit_serial(nullptr, 1, b);
  };
  // A fixed seed, so a failing length fails again with the same bytes.
  std::mt19937 random(72);
  // The length byte is n + 1, so this range also makes it 0xD0 (n = 207) and 0xE0 (n = 223), the
  // two values with a meaning in the framing.
  for (u32 n = 0; n <= 253; n++)
  {
    std::vector<u8> payload(n);
    for (u8& b : payload)
      b = (random() & 3) == 0 ? (random() & 1 ? 0xE0 : 0xD0) : static_cast<u8>(random());
    CyberLead::EncodeCabinetFrame(encoded, payload);
    receive(std::span<const u8>(encoded.reply.data(), encoded.reply_length));
    const CyberLead::CabinetIO& io = runtime.cyber_lead_io;
    ASSERT_FALSE(io.in_frame) << "complete: " << n;
    // The stored frame is already unescaped and leaves out the 0xE0 start, so the payload follows
    // two bytes, the 0x00 and the length.
    EXPECT_EQ(std::vector<u8>(io.frame.begin() + 2, io.frame.begin() + 2 + n), payload) << n;
  }
  // 254 bytes encode with a length byte of 0xFF, which the receiver abandons as it does any.
  CyberLead::EncodeCabinetFrame(encoded, std::vector<u8>(254, 1));
  ASSERT_EQ(encoded.reply[2], 0xFF);
  // The start, the 0x00 and the length are enough: the frame is given up at the length byte,
  // before any payload arrives.
  receive(std::span<const u8>(encoded.reply.data(), 3));
  EXPECT_FALSE(runtime.cyber_lead_io.in_frame);
  EXPECT_EQ(runtime.cyber_lead_io.frame_length, 0u);
}

TEST_F(NamcoSystem10CabinetTest, MGEXIOCabinetCoinsFeedbackAndOutputs)
{
  NamcoSystem10::MGEXIOCabinet cabinet;
  cabinet.Reset();
  const std::vector<std::string> order = {"MGEXIO_OUTPUT2",  "MGEXIO_OUTPUT3",  "MGEXIO_OUTPUT5",  "MGEXIO_OUTPUT6",
                                          "MGEXIO_OUTPUT7",  "MGEXIO_OUTPUT8",  "MGEXIO_OUTPUT10", "MGEXIO_OUTPUT9",
                                          "MGEXIO_OUTPUT12", "MGEXIO_OUTPUT11", "MGEXIO_OUTPUT14", "MGEXIO_OUTPUT13",
                                          "MGEXIO_OUTPUT15"};
  std::vector<std::string> published;
  for (const Arcade::Output::OutputEntry& entry : Arcade::Output::TakeSnapshot().entries)
  {
    EXPECT_EQ(entry.value, 0);
    EXPECT_EQ(entry.source, "Namco System 10 MGEXIO");
    published.push_back(entry.name);
  }
  EXPECT_EQ(published, order) << "the reset publishes all thirteen, in order";

  // Coin 1 seen at t: bit 0 low until t + C, bit 1 low until t + 2C; holding starts nothing more.
  constexpr u64 C = T / 40;
  constexpr u64 t = 1000000;
  // Each read also samples the coin switches, so a press or release takes effect only at the next
  // read.
  const auto coins = [&](u64 now) { return cabinet.ReadPort(5, now, T) & 0x0F; };
  Hold(0, "Coin", true);
  EXPECT_EQ(coins(t), 0x0E);
  EXPECT_EQ(coins(t + C - 1), 0x0E);
  EXPECT_EQ(coins(t + C), 0x0D);
  EXPECT_EQ(coins(t + 2 * C - 1), 0x0D);
  EXPECT_EQ(coins(t + 2 * C), 0x0F);
  EXPECT_EQ(coins(t + 3 * C), 0x0F);
  Hold(0, "Coin", false);
  // The result does not matter; this read lets the cabinet see the release, without which the next
  // hold would not be a new coin.
  coins(t + 4 * C);
  // Both coins at once.
  Hold(0, "Coin", true);
  Hold(1, "Coin", true);
  // Coin 2 uses bits 2 and 3 as coin 1 uses bits 0 and 1: first bits 0 and 2 are low (0x0A), then
  // bits 1 and 3 (0x05).
  EXPECT_EQ(coins(t + 5 * C), 0x0A);
  EXPECT_EQ(coins(t + 6 * C), 0x05);
  Hold(0, "Coin", false);
  Hold(1, "Coin", false);

  // Feedback 0 switched on at t toggles every F, from low; switched off at t + 1.5F it ends its high phase.
  constexpr u64 F = T / 10;
  const auto feedback0 = [&](u64 now) { return (cabinet.ReadPort(5, now, T) >> 4) & 1; };
  cabinet.WritePort(6, 0x01, t, T);
  EXPECT_EQ(feedback0(t + F - 1), 0);
  EXPECT_EQ(feedback0(t + F), 1);
  // Halfway through the high phase that runs from t + F to t + 2F. The phase is finished first,
  // and only then does the line stay low.
  cabinet.WritePort(6, 0x00, t + F + F / 2, T);
  EXPECT_EQ(feedback0(t + 2 * F - 1), 1);
  EXPECT_EQ(feedback0(t + 2 * F), 0);
  EXPECT_EQ(feedback0(t + 5 * F), 0);

  // Port 6 = 0x00: outputs 6 and 7 (inverted) on, echoed on port 0.
  const Outputs outputs = PublishedOutputs();
  EXPECT_EQ(outputs.at("MGEXIO_OUTPUT6"), 1);
  EXPECT_EQ(outputs.at("MGEXIO_OUTPUT7"), 1);
  EXPECT_EQ(outputs.at("MGEXIO_OUTPUT2"), 0);
  EXPECT_EQ(cabinet.ReadPort(0, t, T), 0x03);

  // Buttons active low on port 2; a host row written 0x0100 switches its output on.
  Hold(0, "Button3", true);
  EXPECT_EQ(cabinet.ReadPort(2, t, T), 0xFB);
  Hold(0, "Button3", false);
  cabinet.WriteHostOutput(6, 0x0100);
  EXPECT_EQ(PublishedOutputs().at("MGEXIO_OUTPUT15"), 1);
}

} // namespace
