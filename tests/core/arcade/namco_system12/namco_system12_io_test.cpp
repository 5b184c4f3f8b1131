// The System 12 I/O CPU on a board of the real bus and scheduler: its slices and state budget, the
// held and faulted CPU, the vertical blank, the serial device choice, its memory map and the
// cabinet inputs it reads.
#include "namco_system12_fixture.h"

#include "core/arcade/arcade_input_private.h"
#include "core/system.h"

#include "support/log_recorder.h"
#include "support/zn_boot_set.h"

#include <fmt/format.h>

#include <algorithm>

namespace
{

using ArcadeInput::OperatorControl;
using NamcoSystem12::SerialDevice;

constexpr u32 SLICE_TICKS = 33868;
constexpr u32 SLICE_STATES = 16934;

class NamcoSystem12IOTest : public NamcoSystem12Fixture
{
protected:
  void SetUp() override
  {
    NamcoSystem12Fixture::SetUp();
    ArcadeInput::Internal::ResetStateForTest();
  }
  void TearDown() override
  {
    NamcoSystem12Fixture::TearDown();
    ArcadeInput::Internal::ResetStateForTest();
  }

  // The content of `game` with `sub_rom` at the start of its sub ROM.
  static bool Boot(const Game& game = {}, const std::vector<u8>& sub_rom = TestProgram())
  {
    NamcoSystem12::LoadedContent content = MakeContent(game);
    std::copy(sub_rom.begin(), sub_rom.end(), content.sub_rom.begin());
    Error error;
    const bool booted = NamcoSystem12::Initialize(std::move(content), &error);
    EXPECT_TRUE(booted) << error.GetDescription();
    return booted;
  }
  static std::vector<u8> TestProgram() { return TestSupport::ReadGuestProgram("s12_io_sub.bin"); }
  // A reset vector to 0x100 and these opcode bytes there.
  static std::vector<u8> ProgramAt100(std::initializer_list<u8> code)
  {
    std::vector<u8> rom(0x100 + code.size());
    rom[2] = 0x01;
    std::copy(code.begin(), code.end(), rom.begin() + 0x100);
    return rom;
  }

  static NamcoSystem12::IOCPUState& IO() { return Board().io; }
  static u64 ConvertedStates() { return IO().timers.now + IO().state_budget; }

  static u8 Read(u32 address)
  {
    u8 value = 0;
    EXPECT_TRUE(NamcoSystem12::ReadH8Memory(&Board(), address, &value)) << std::hex << address;
    return value;
  }
  static void Write(u32 address, u8 value)
  {
    EXPECT_TRUE(NamcoSystem12::WriteH8Memory(&Board(), address, value)) << std::hex << address;
  }

  static void Hold(u32 port, std::string_view control, bool held = true)
  {
    ArcadeInput::g_input_state.ports[port].holds[*ArcadeInput::FindDigitalRow(control)] = held ? 1 : 0;
  }
  static void HoldOperator(OperatorControl control, bool held)
  {
    ArcadeInput::g_input_state.operator_holds[static_cast<size_t>(control)] = held ? 1 : 0;
  }
  static void ReleaseAll() { ArcadeInput::Internal::ResetStateForTest(); }
};

TEST_F(NamcoSystem12IOTest, SlicesConvertTwoMainTicksPerStateWithTheirRemainders)
{
  ASSERT_TRUE(Boot());
  ASSERT_EQ(System::GetTicksPerSecond(), 33868800u);
  EXPECT_EQ(IO().slice_ticks, static_cast<s32>(SLICE_TICKS)) << "the quotient is truncated";
  EXPECT_EQ(IO().scheduler_rate, 1000u);
  ASSERT_TRUE(Board().io_cpu_event);
  EXPECT_EQ(Board().io_cpu_event->GetName(), "Namco System 12 H8/3002");
  EXPECT_EQ(Board().io_cpu_event->GetPeriod(), static_cast<s32>(SLICE_TICKS));

  RunCycles(SLICE_TICKS);
  EXPECT_EQ(IO().scheduler_calls, 1u);
  EXPECT_EQ(ConvertedStates(), SLICE_STATES);
  EXPECT_LE(IO().state_budget, 0);
  EXPECT_GT(IO().timers.now, 0u);

  // An odd tick count leaves half a state, which the next one completes.
  NamcoSystem12::H8SchedulerCallback(&Board(), SLICE_TICKS + 1, 0);
  EXPECT_EQ(ConvertedStates(), 2 * SLICE_STATES);
  EXPECT_EQ(IO().state_remainder, 16934400u);
  NamcoSystem12::H8SchedulerCallback(&Board(), SLICE_TICKS + 1, 0);
  EXPECT_EQ(ConvertedStates(), 3 * SLICE_STATES + 1);
  EXPECT_EQ(IO().state_remainder, 0u);

  // A stall of ten slices converts eight.
  const u64 before = ConvertedStates();
  NamcoSystem12::H8SchedulerCallback(&Board(), 10 * SLICE_TICKS, 0);
  EXPECT_EQ(ConvertedStates() - before, 8 * SLICE_STATES);

  // An overrun is paid back by the next slice.
  IO().state_budget = -3;
  const u64 executed = IO().timers.now;
  NamcoSystem12::H8SchedulerCallback(&Board(), SLICE_TICKS, 0);
  EXPECT_EQ(IO().timers.now + IO().state_budget - executed, SLICE_STATES - 3);
  EXPECT_EQ(Board().io_cpu->error_code, 0u);
}

// Waiting in a branch to itself, the CPU is interrupted at the state each timer match comes,
// wherever the slices end: the channel counts the handler stores are those of the same wait made of
// two branches to each other (the same states a pass, none of them a branch to itself).
TEST_F(NamcoSystem12IOTest, ABranchToItselfIsInterruptedAsAWaitOfTwoBranches)
{
  const auto run = [](bool two_branches) {
    std::vector<u8> rom = TestSupport::ReadGuestProgram("s12_io_idle.bin");
    constexpr u8 WAIT[] = {0x40, 0xFE, 0x40, 0xFC}; // bra idle; bra idle
    const auto wait = std::search(rom.begin(), rom.end(), std::begin(WAIT), std::end(WAIT));
    EXPECT_NE(wait, rom.end());
    if (two_branches && wait != rom.end())
      wait[1] = 0x00; // bra to the next instruction
    std::vector<u16> words;
    if (!Boot({}, rom))
      return words;
    constexpr u32 SLICES = 80; // 20 periods of 65,536 states
    for (u32 i = 0; i < SLICES; i++)
    {
      NamcoSystem12::H8SchedulerCallback(&Board(), SLICE_TICKS, 0);
      EXPECT_GT(IO().state_budget, -32) << "slice " << i << " ran past its budget";
    }
    EXPECT_EQ(Board().io_cpu->error_code, 0u);
    for (u32 address = 0x080020; address < 0x080040; address += 2)
      words.push_back(static_cast<u16>((Read(address) << 8) | Read(address + 1)));
    words.push_back(static_cast<u16>((Read(0x080002) << 8) | Read(0x080003)));
    NamcoSystem12::Shutdown();
    return words;
  };
  const std::vector<u16> reference = run(true);
  ASSERT_EQ(reference.size(), 17u);
  EXPECT_GE(reference[16], 16u) << "matches";
  EXPECT_EQ(run(false), reference);
}

TEST_F(NamcoSystem12IOTest, HeldIOCPURunsNothing)
{
  Game game;
  game.board_config_feed = true;
  ASSERT_TRUE(Boot(game));
  const u32 reset_pc = Board().io_cpu->pc;
  RunCycles(5 * SLICE_TICKS);
  EXPECT_EQ(IO().scheduler_calls, 0u);
  EXPECT_EQ(IO().timers.now, 0u);
  EXPECT_EQ(IO().state_budget, 0);
  EXPECT_EQ(IO().c352_owed_states, 0u);
  EXPECT_EQ(Board().c352.clock, 0u);
  EXPECT_EQ(Board().io_cpu->pc, reset_pc);

  // Its vertical blank flags IRQ1, but the masked CPU takes nothing.
  NamcoSystem12::SetVBlank(true);
  NamcoSystem12::SetVBlank(false);
  EXPECT_EQ(IO().timers.now, 0u);
  EXPECT_EQ(Board().io_cpu->pc, reset_pc);
}

TEST_F(NamcoSystem12IOTest, VerticalBlankDrivesIRQ1AndTheADTrigger)
{
  for (const bool edge : {true, false})
  {
    SCOPED_TRACE(edge ? "edge-sensed" : "level-sensed");
    Game game;
    game.board_config_feed = true; // held: the interrupt stays in ISR
    ASSERT_TRUE(Boot(game));
    Write(0xFFFFF4, edge ? 0x02 : 0x00);
    Write(0xFFFFE9, 0x80); // TRGE
    Write(0xFFFFE8, 0x01);

    NamcoSystem12::SetVBlank(true);
    EXPECT_EQ(Read(0xFFFFF6), 0x02);
    EXPECT_EQ(Read(0xFFFFD6) & 0x80, 0x80) << "port B pin 7";
    EXPECT_FALSE(IO().system.converting) << "the trigger is the falling edge";
    NamcoSystem12::SetVBlank(true);
    Write(0xFFFFF6, 0x00);
    EXPECT_EQ(Read(0xFFFFF6), edge ? 0x00 : 0x02) << "a level-sensed IRQ stays flagged while active";

    NamcoSystem12::SetVBlank(false);
    EXPECT_EQ(Read(0xFFFFF6), edge ? 0x00 : 0x02);
    EXPECT_EQ(Read(0xFFFFD6) & 0x80, 0x00);
    EXPECT_TRUE(IO().system.converting);
    EXPECT_EQ(Read(0xFFFFE8), 0x21) << "ADST set by the trigger";
    const u64 states_left = IO().system.conversion_states_left;
    NamcoSystem12::SetVBlank(false);
    NamcoSystem12::SetVBlank(true);
    NamcoSystem12::SetVBlank(false);
    EXPECT_EQ(IO().system.conversion_states_left, states_left) << "a running conversion is not restarted";
    NamcoSystem12::Shutdown();
  }
}

TEST_F(NamcoSystem12IOTest, VerticalBlankEndCatchesTheIOCPUUp)
{
  ASSERT_TRUE(Boot());
  RunCycles(SLICE_TICKS + 5000);
  const u64 calls = IO().scheduler_calls;
  NamcoSystem12::SetVBlank(true);
  EXPECT_EQ(IO().scheduler_calls, calls);
  NamcoSystem12::SetVBlank(false);
  EXPECT_EQ(IO().scheduler_calls, calls + 1);
  EXPECT_EQ(ConvertedStates(), (SLICE_TICKS + 5000) / 2);
}

TEST_F(NamcoSystem12IOTest, SerialDeviceFollowsTheCabinet)
{
  struct Case
  {
    const char* set_name;
    const char* machine_config;
    bool cyber_lead;
    SerialDevice device;
    u32 chain_nodes;
    u8 sense;
  };
  const Case cases[] = {
    {"s12set", "coh700", false, SerialDevice::None, 0, 2},
    {"questff", "coh700", false, SerialDevice::FCA1, 0, 1},
    {"questff", "technodr", false, SerialDevice::FCA1, 0, 1},
    {"technodr", "technodr", false, SerialDevice::JVSChain, 2, 1},
    {"s12set", "technodr", false, SerialDevice::JVSChain, 2, 1},
    {"technodr", "technodr", true, SerialDevice::CyberLead, 0, 1},
    {"questff", "coh700", true, SerialDevice::CyberLead, 0, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.set_name << "/" << c.machine_config << (c.cyber_lead ? " Cyber Lead" : ""));
    Game game;
    game.set_name = c.set_name;
    game.machine_config = c.machine_config;
    ASSERT_TRUE(Boot(game));
    if (c.cyber_lead)
    {
      Board().cyber_lead_present = true;
      NamcoSystem12::ResetH8(true);
    }
    EXPECT_EQ(IO().serial_device, c.device);
    EXPECT_EQ(Board().jvs_chain.GetNodeCount(), c.chain_nodes);
    EXPECT_EQ(Board().fca1.in_use, c.device == SerialDevice::FCA1);
    EXPECT_EQ(Board().serial.jvs_sense, c.sense);
    EXPECT_EQ(IO().scheduler_rate, c.cyber_lead ? 230400u : 1000u);
    EXPECT_EQ(IO().slice_ticks, c.cyber_lead ? 147 : 33868);

    // With a serial device the input ports read all ones whatever is pressed.
    for (const char* control : {"Start", "Button1", "Coin", "Button6"})
    {
      Hold(0, control);
      Hold(1, control);
    }
    for (u32 port = 0; port < 4; port++)
      EXPECT_EQ(Read(0x300000 + port) == 0xFF, c.device != SerialDevice::None) << port;
    ReleaseAll();
    NamcoSystem12::Shutdown();
  }
}

TEST_F(NamcoSystem12IOTest, FaultIsLoggedOncePerReset)
{
  ASSERT_TRUE(Boot({}, ProgramAt100({0x57, 0x00})));
  Board().SharedRAM()[0x3002] = 0x34;
  Board().SharedRAM()[0x3003] = 0x12;
  const auto expected = [] {
    return fmt::format("System12 H8 bootstrap fault error=1 core_line={} pc=000102 opcode=5700 er7=00000000 "
                       "shared3002=1234 scheduler=1 late_ticks=0",
                       Board().io_cpu->error_line);
  };
  for (u32 run = 0; run < 2; run++)
  {
    TestSupport::LogRecorder log;
    RunCycles(3 * SLICE_TICKS);
    EXPECT_EQ(log.CountContaining("System12 H8 bootstrap fault"), 1u);
    ASSERT_TRUE(log.Contains(expected())) << fmt::format("{}", fmt::join(log.Messages(), "\n"));
    for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
    {
      if (entry.message.starts_with("System12 H8 bootstrap fault"))
      {
        EXPECT_EQ(entry.function, "H8SchedulerCallback");
        EXPECT_EQ(entry.level, LOGLEVEL::Error);
      }
    }
    EXPECT_EQ(IO().scheduler_calls, 3u);
    NamcoSystem12::ResetH8(true);
  }
}

TEST_F(NamcoSystem12IOTest, ResetLogsTheBootstrapLine)
{
  TestSupport::LogRecorder log;
  ASSERT_TRUE(Boot({}, ProgramAt100({0x00, 0x00})));
  EXPECT_TRUE(log.Contains("System12 H8 bootstrap reset clock_hz=16934400 reset_pc=000100 scheduler_ticks=33868 "
                           "scheduler_hz=1000 timing_model='instruction-states' reset_vector=00000100"))
    << fmt::format("{}", fmt::join(log.Messages(), "\n"));
  EXPECT_EQ(Board().io_cpu->pc, 0x100u);
  EXPECT_EQ(Board().register_image[0xFFCD], 0xF0);
  EXPECT_EQ(Read(0xFFFFF2), 0x09);
  EXPECT_EQ(Read(0xFFFFB4), 0x84);
  EXPECT_EQ(Read(0xFFFFB9), 0xFF);
  EXPECT_EQ(Read(0xFFFF60), 0xE0);
}

TEST_F(NamcoSystem12IOTest, SharedRAMIsReachedThroughAddressXorOne)
{
  ASSERT_TRUE(Boot());
  Write(0x080000, 0x12);
  Write(0x080001, 0x34);
  EXPECT_EQ(Board().SharedRAM()[0], 0x34);
  EXPECT_EQ(Board().SharedRAM()[1], 0x12);
  EXPECT_EQ(NamcoSystem12::ReadEXP1(2, 0x080000), 0x1234u);
  NamcoSystem12::WriteEXP1(2, 0x083FFE, 0xBEEF);
  EXPECT_EQ(Read(0x083FFE), 0xBE);
  EXPECT_EQ(Read(0x083FFF), 0xEF);

  EXPECT_EQ(Read(0x000100), Board().content.sub_rom[0x100]);
  for (const u32 address : {0x300010u, 0x300011u, 0x300030u, 0x300031u})
  {
    EXPECT_EQ(Read(address), 0xFF);
    Write(address, 0x00);
  }
  u8 value = 0;
  for (const u32 address : {0x090000u, 0x200000u, 0x300004u, 0x288000u})
    EXPECT_FALSE(NamcoSystem12::ReadH8Memory(&Board(), address, &value)) << std::hex << address;
  EXPECT_FALSE(NamcoSystem12::WriteH8Memory(&Board(), 0x000100, 0x00)) << "the sub ROM is not written";
}

TEST_F(NamcoSystem12IOTest, OnChipRegistersRouteToTheirModels)
{
  ASSERT_TRUE(Boot({}, ProgramAt100({0x00, 0x00})));
  // Interrupt controller, mirrored into the image.
  Write(0xFFFFF8, 0x84);
  Write(0xFFFFF5, 0x03);
  EXPECT_EQ(Read(0xFFFFF8), 0x84);
  EXPECT_EQ(IO().interrupts.ipr & 0xFF, 0x84);
  EXPECT_EQ(Board().register_image[0xFFF5], 0x03);
  // Timer, system block and SYSCR, which the image keeps too.
  Write(0xFFFF6A, 0x12);
  EXPECT_EQ(IO().timers.channels[0].gra, 0x12FF);
  Write(0xFFFFF2, 0x01);
  EXPECT_EQ(IO().system.syscr, 0x01);
  EXPECT_EQ(Board().register_image[0xFFF2], 0x01);
  Write(0xFFFFAD, 0x00);
  EXPECT_EQ(Read(0xFFFFAD), 0x80);
  // Data-direction registers read all ones, their values stay for the ports.
  Write(0xFFFFC5, 0x0F);
  EXPECT_EQ(Read(0xFFFFC5), 0xFF);
  Write(0xFFFFC7, 0x05);
  EXPECT_EQ(Read(0xFFFFC7), 0xF5);
  Write(0xFFFFCE, 0x00);
  EXPECT_EQ(Read(0xFFFFCE), 0xFF);
  Write(0xFFFFD0, 0xF0);
  Write(0xFFFFD2, 0x03);
  EXPECT_EQ(Read(0xFFFFD2), 0xCF);
  Write(0xFFFFD1, 0xFF);
  Write(0xFFFFD3, 0x5A);
  EXPECT_EQ(Read(0xFFFFD3), 0x5A);
  // Serial: stored registers, read-only receive data, the status as last read.
  Write(0xFFFFB3, 0x42);
  EXPECT_EQ(Read(0xFFFFB3), 0x42);
  Write(0xFFFFB5, 0x99);
  EXPECT_EQ(Read(0xFFFFB5), 0x00);
  EXPECT_EQ(Read(0xFFFFB4), 0x84);
  EXPECT_EQ(Board().serial.ssr0_last_read, 0x84);
  // Anything else is plain storage.
  Write(0xFFFE00, 0x77);
  EXPECT_EQ(Read(0xFFFE00), 0x77);
}

TEST_F(NamcoSystem12IOTest, PortsMixTheirPinsWithTheSenseLineAndVerticalBlank)
{
  struct Case
  {
    const char* name;
    const char* set_name;
    u8 sense; // as the serial side leaves it
    bool vblank;
    u16 ddr, dr;
    u8 ddr_value, dr_value;
    u8 expected;
  };
  const Case cases[] = {
    {"P6: nodes not all addressed", "questff", 1, false, 0xFFC9, 0xFFCB, 0x80, 0x00, 0xFF},
    {"P6: all addressed", "questff", 0, false, 0xFFC9, 0xFFCB, 0x80, 0x00, 0xFD},
    {"P6: outputs read back", "s12set", 2, false, 0xFFC9, 0xFFCB, 0xFF, 0x00, 0x82},
    {"P8: input with a device", "questff", 1, false, 0xFFCD, 0xFFCF, 0x00, 0x00, 0xFF},
    {"P8: input without a device", "s12set", 2, false, 0xFFCD, 0xFFCF, 0x00, 0x00, 0xEF},
    {"P8: bit 4 written 1", "s12set", 2, false, 0xFFCD, 0xFFCF, 0xF0, 0x10, 0xFF},
    {"P8: bit 4 written 0", "s12set", 2, false, 0xFFCD, 0xFFCF, 0xF0, 0x00, 0xEF},
    {"PB: vertical blank", "s12set", 2, true, 0xFFD4, 0xFFD6, 0x00, 0x00, 0xFF},
    {"PB: outside it", "s12set", 2, false, 0xFFD4, 0xFFD6, 0x00, 0x00, 0x7F},
    {"PB: outputs and the blank", "s12set", 2, true, 0xFFD4, 0xFFD6, 0xFF, 0x05, 0x85},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Game game;
    game.set_name = c.set_name;
    game.board_config_feed = true; // held, so that the vertical blank runs nothing
    ASSERT_TRUE(Boot(game));
    Board().serial.jvs_sense = c.sense;
    NamcoSystem12::SetVBlank(c.vblank);
    Write(0xFF0000 | c.ddr, c.ddr_value);
    Write(0xFF0000 | c.dr, c.dr_value);
    EXPECT_EQ(Read(0xFF0000 | c.dr), c.expected);
    NamcoSystem12::Shutdown();
  }
}

TEST_F(NamcoSystem12IOTest, InputBytes)
{
  struct Case
  {
    const char* name;
    Game game;
    u32 port;
    const char* control;
    u32 address;
    u8 expected;
  };
  const auto config = [](const char* machine_config) {
    Game game;
    game.machine_config = machine_config;
    return game;
  };
  const auto set = [](const char* set_name) {
    Game game;
    game.set_name = set_name;
    return game;
  };
  Game gun;
  gun.state_class = "ptblank2_state";
  Game profile;
  profile.input_profile = "pacapp";
  const Case cases[] = {
    {"nothing pressed", {}, 0, nullptr, 0x300001, 0xFF},
    {"port 0 Start", {}, 0, "Start", 0x300001, 0x7F},
    {"port 1 Start", {}, 1, "Start", 0x300000, 0x7F},
    {"Button3 bit 6", {}, 0, "Button3", 0x300001, 0xBF},
    {"Button1 bit 4", {}, 0, "Button1", 0x300001, 0xEF},
    {"Up", {}, 1, "Up", 0x300000, 0xF7},
    {"Right", {}, 0, "Right", 0x300001, 0xFE},
    {"profile: Button1 bit 3", profile, 0, "Button1", 0x300001, 0xF7},
    {"profile: Button4 bit 0", profile, 1, "Button4", 0x300000, 0xFE},
    {"profile: no directions", profile, 0, "Up", 0x300001, 0xFF},
    {"gun: Trigger bit 4", gun, 1, "Trigger", 0x300000, 0xEF},
    {"no gun: no Trigger", {}, 1, "Trigger", 0x300000, 0xFF},
    {"kartduel: SelectUp", config("kartduel"), 0, "SelectUp", 0x300001, 0xF7},
    {"kartduel: Enter", config("kartduel"), 0, "Enter", 0x300001, 0xEF},
    {"kartduel: port 1 has no Enter", config("kartduel"), 1, "Enter", 0x300000, 0xFF},
    {"golgo13: Trigger bit 5", config("golgo13"), 0, "Trigger", 0x300001, 0xDF},
    {"golgo13: SelectDown", config("golgo13"), 0, "SelectDown", 0x300001, 0xFB},
    {"ujlnow: port 1 bits 3 and 2 read 0", set("ujlnow"), 0, nullptr, 0x300000, 0xF3},
    {"ujlnow: port 0 stays", set("ujlnow"), 0, nullptr, 0x300001, 0xFF},
    {"coin 0", {}, 0, "Coin", 0x300002, 0xDF},
    {"coin 1", {}, 1, "Coin", 0x300002, 0xEF},
    {"Button7 port 0", {}, 0, "Button7", 0x300002, 0xF7},
    {"golgo13: Sensor", config("golgo13"), 0, "Sensor", 0x300002, 0xF7},
    {"no Sensor elsewhere", {}, 0, "Sensor", 0x300002, 0xFF},
    {"Button7 port 1", {}, 1, "Button7", 0x300002, 0xFB},
    {"Button8 port 0", {}, 0, "Button8", 0x300002, 0xFD},
    {"Button8 port 1", {}, 1, "Button8", 0x300002, 0xFE},
    {"Button6 port 1", {}, 1, "Button6", 0x300003, 0x7F},
    {"Button4 port 1", {}, 1, "Button4", 0x300003, 0xDF},
    {"Button5 port 0", {}, 0, "Button5", 0x300003, 0xFB},
    {"Button4 port 0", {}, 0, "Button4", 0x300003, 0xFD},
    {"truckk: MusicNext", set("truckk"), 0, "MusicNext", 0x300000, 0xEE},
    {"truckk: MusicPrevious", set("truckk"), 0, "MusicPrevious", 0x300000, 0xED},
    {"truckk: View", set("truckk"), 0, "View", 0x300001, 0x7F},
    {"truckk: Horn", set("truckk"), 0, "Horn", 0x300001, 0xBF},
    {"truckk: Enter", set("truckk"), 0, "Enter", 0x300001, 0xEF},
    {"truckk: SelectDown", set("truckk"), 0, "SelectDown", 0x300001, 0xFB},
    {"truckk: coin", set("truckk"), 0, "Coin", 0x300002, 0xDF},
    {"truckk: port 1 coin unused", set("truckk"), 1, "Coin", 0x300002, 0xFF},
    {"truckk: last byte", set("truckk"), 0, "Button6", 0x300003, 0xFF},
  };
  const Game* booted = nullptr;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    if (!booted || booted->set_name != c.game.set_name || booted->machine_config != c.game.machine_config ||
        booted->state_class != c.game.state_class || booted->input_profile != c.game.input_profile)
    {
      ASSERT_TRUE(Boot(c.game));
      booted = &c.game;
    }
    if (c.control)
      Hold(c.port, c.control);
    EXPECT_EQ(Read(c.address), c.expected);
    ReleaseAll();
  }
  NamcoSystem12::Shutdown();

  // Service and Test are the operator inputs.
  ASSERT_TRUE(Boot());
  HoldOperator(OperatorControl::Service, true);
  EXPECT_EQ(Read(0x300002), 0x7F);
  HoldOperator(OperatorControl::Service, false);
  HoldOperator(OperatorControl::Test, true);
  EXPECT_EQ(Read(0x300002), 0xBF);
  HoldOperator(OperatorControl::Test, false);
  EXPECT_EQ(Read(0x300002), 0xFF);
}

TEST_F(NamcoSystem12IOTest, TestToggleLatchFlipsOncePerPress)
{
  Game game;
  game.machine_config = "golgo13";
  ASSERT_TRUE(Boot(game));
  const auto test_low = [] { return (Read(0x300002) & 0x40) == 0; };
  EXPECT_FALSE(test_low());
  HoldOperator(OperatorControl::Test, true);
  EXPECT_TRUE(test_low());
  EXPECT_TRUE(test_low()) << "holding it flips the latch once";
  HoldOperator(OperatorControl::Test, false);
  EXPECT_TRUE(test_low());
  HoldOperator(OperatorControl::Test, true);
  EXPECT_FALSE(test_low());
  HoldOperator(OperatorControl::Test, false);
  EXPECT_FALSE(test_low());
}

TEST_F(NamcoSystem12IOTest, AnalogRowsOfTheirSets)
{
  struct Case
  {
    const char* set_name;
    const char* machine_config;
    float steering, accelerator, brake, gun_x, gun_y;
    std::array<u16, 3> expected;
  };
  const Case cases[] = {
    {"truckk", "coh700", 0.5f, 0.25f, 1.0f, 0.5f, 0.5f, {512, 0, 767}},
    {"truckk", "coh700", 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, {0, 1023, 0}},
    {"truckk", "coh700", 1.5f, -1.0f, 0.5f, 0.5f, 0.5f, {1023, 512, 1023}},
    {"s12set", "golgo13", 0.5f, 0.5f, 0.5f, 0.0f, 1.0f, {0x3FF, 122, 31}},
    {"s12set", "golgo13", 0.5f, 0.5f, 0.5f, 1.0f, 0.0f, {0x3FF, 698, 478}},
    {"s12set", "golgo13", 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, {0x3FF, 410, 255}},
    {"s12set", "aplarail", 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, {919, 0x3FF, 0x3FF}},
    {"s12set", "aplarail", 0.5f, 1.0f, 0.5f, 0.5f, 0.5f, {139, 0x3FF, 0x3FF}},
    {"s12set", "kartduel", 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, {173, 346, 224}},
    {"s12set", "kartduel", 1.0f, 0.0f, 1.0f, 0.5f, 0.5f, {346, 0, 800}},
    {"s12set", "coh700", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, {0x3FF, 0x3FF, 0x3FF}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.set_name << "/" << c.machine_config << " steering " << c.steering);
    Game game;
    game.set_name = c.set_name;
    game.machine_config = c.machine_config;
    ASSERT_TRUE(Boot(game));
    IO().system.analog_inputs.fill(0x3FF); // rows leave the other channels as they were
    ArcadeInput::PortState& port = ArcadeInput::g_input_state.ports[0];
    port.steering = c.steering;
    port.pedals = {c.accelerator, c.brake, 0.0f};
    port.gun_x = c.gun_x;
    port.gun_y = c.gun_y;
    NamcoSystem12::SampleAnalogInputs(Board());
    EXPECT_EQ(IO().system.analog_inputs[0], c.expected[0]);
    EXPECT_EQ(IO().system.analog_inputs[1], c.expected[1]);
    EXPECT_EQ(IO().system.analog_inputs[2], c.expected[2]);
    ReleaseAll();
    NamcoSystem12::Shutdown();
  }
}

TEST_F(NamcoSystem12IOTest, ConversionStartedByADCSRUsesTheValuesSampledByThatWrite)
{
  Game game;
  game.set_name = "truckk";
  ASSERT_TRUE(Boot(game, ProgramAt100({0x00, 0x00})));
  ArcadeInput::PortState& port = ArcadeInput::g_input_state.ports[0];
  port.pedals = {0.0f, 1.0f, 0.0f}; // brake fully pressed
  Write(0xFFFFE8, 0x21);            // single conversion of AN1
  port.pedals = {0.0f, 0.0f, 0.0f};
  NamcoSystem12::AdvanceH8Peripherals(Board(), 266);
  EXPECT_EQ(Read(0xFFFFE8), 0x81);
  EXPECT_EQ(Read(0xFFFFE2), 0x00);
  EXPECT_EQ(Read(0xFFFFE3), 0x00);

  Write(0xFFFFE8, 0x21); // released: 1023
  NamcoSystem12::AdvanceH8Peripherals(Board(), 266);
  EXPECT_EQ(Read(0xFFFFE2), 0xFF);
  EXPECT_EQ(Read(0xFFFFE3), 0xC0);
}

} // namespace
