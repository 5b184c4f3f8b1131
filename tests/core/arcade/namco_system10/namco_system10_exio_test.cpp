// The System 10 EXIO board: its host table, the microcontroller's map, ports and converter, and real
// TLCS-900 programs uploaded through the host window as a game does.
#include "core/arcade/namco_system10/namco_system10_exio.h"
#include "core/cpu-cores/tlcs900h.h"
#include "core/machine_clock.h"
#include "core/timing_event.h"

#include "support/tlcs900_emitter.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using NamcoSystem10::EXIOBoard;
using Emitter = TestSupport::TLCS900Emitter;

constexpr u32 SHARED_HOST = 0x6000;
constexpr u32 SHARED_MCU = 0x3000;
constexpr u32 VECTOR_HOST = 0xFE00;
constexpr u32 CONTROL = 0x10000;

// What the cabinet wiring saw and what it answers.
struct Wiring
{
  std::vector<u32> analog_channels;
  std::vector<u32> gun_indices;
  std::vector<std::pair<u32, u8>> transmitted;
  std::vector<u16> outputs;
  u32 gun_value = 0x2A5;

  EXIOBoard::Callbacks Callbacks()
  {
    EXIOBoard::Callbacks c;
    c.context = this;
    c.read_analog = [](void* w, u32 channel) -> u16 {
      static_cast<Wiring*>(w)->analog_channels.push_back(channel);
      return static_cast<u16>(0xC00 | channel);
    };
    c.read_gun = [](void* w, u32 index) {
      static_cast<Wiring*>(w)->gun_indices.push_back(index);
      return static_cast<Wiring*>(w)->gun_value;
    };
    c.read_inputs = [](void*, u32 bank) { return bank == 0 ? 0x12345678u : 0x9ABCDEF0u; };
    c.transmit_serial = [](void* w, u32 channel, u8 value) {
      static_cast<Wiring*>(w)->transmitted.push_back({channel, value});
    };
    c.read_sense = [](void*, u32) -> u16 { return 0x1234; };
    c.write_outputs = [](void* w, u16 value) { static_cast<Wiring*>(w)->outputs.push_back(value); };
    return c;
  }
};

u16 Host(const EXIOBoard& board, u32 offset)
{
  u16 value = 0xDEAD;
  EXPECT_TRUE(board.ReadHost(offset, &value)) << std::hex << offset;
  return value;
}

// The program at microcontroller address 0x3000 and its reset vector, through the host window.
void Upload(EXIOBoard& board, const Emitter& program)
{
  for (size_t i = 0; i < program.Bytes().size(); i++)
    ASSERT_TRUE(board.WriteHost(SHARED_HOST + 2 * static_cast<u32>(i), program.Bytes()[i]));
  for (u32 i = 0; i < 3; i++)
    ASSERT_TRUE(board.WriteHost(VECTOR_HOST + 2 * i, static_cast<u8>(SHARED_MCU >> (8 * i))));
}

class NamcoSystem10EXIOTest : public testing::Test
{
protected:
  void TearDown() override
  {
    m_board.reset();
    TMP95C061::s_active = nullptr;
    MachineClock::SetEffectiveRatio({1, 1});
  }

  void Make(u8 kind) { m_board = EXIOBoard::Initialize(kind, m_wiring.Callbacks()); }

  // A converter reading of channel `channel`, as the microcontroller's A/D converter takes it.
  u16 Convert(u32 channel)
  {
    TMP95C061& mcu = *m_board->GetMCU();
    mcu.WriteRegister(0x6D, static_cast<u8>(0x04 | channel));
    mcu.TickAD(160);
    return mcu.state.adreg[channel];
  }

  Wiring m_wiring;
  std::unique_ptr<EXIOBoard> m_board;
};

TEST_F(NamcoSystem10EXIOTest, HostTableWithoutMicrocontroller)
{
  Make(EXIOBoard::KIND_NO_MCU);
  EXPECT_EQ(m_board->GetMCU(), nullptr);
  EXPECT_EQ(m_board->GetEvent(), nullptr);
  EXPECT_TRUE(m_board->WriteHost(0x6000, 0x1234));
  EXPECT_TRUE(m_board->WriteHost(0xFFFE, 0x1234));
  EXPECT_EQ(Host(*m_board, 0x6000), 0x00FF);
  EXPECT_EQ(Host(*m_board, 0xFFFE), 0x00FF);
  EXPECT_TRUE(m_board->WriteHost(CONTROL, 1));
  EXPECT_EQ(Host(*m_board, CONTROL), 0);
  EXPECT_TRUE(m_board->WriteHost(0x18000, 1));
  EXPECT_EQ(Host(*m_board, 0x18000), 0) << "no microcontroller to answer the mode";
  EXPECT_EQ(Host(*m_board, 0x28000), 0);
  // Inputs, gun and outputs still answer.
  EXPECT_EQ(Host(*m_board, 0x50002), 0x1234);
  EXPECT_EQ(Host(*m_board, 0x80000), 0x25);
  EXPECT_TRUE(m_board->WriteHost(0x48000, 0x00A5));
  EXPECT_EQ(m_wiring.outputs, std::vector<u16>{0x00A5});
}

TEST_F(NamcoSystem10EXIOTest, HostTable)
{
  Make(EXIOBoard::KIND_MCU);
  struct Row
  {
    u32 offset;
    bool claimed_read;
    bool claimed_write;
  };
  const Row rows[] = {{0x28000, true, false}, {0x30000, false, true}, {0x40000, false, true}, {0xC0000, false, true},
                      {0xC8000, false, true}, {0x48000, false, true}, {0x50000, true, false}, {0x58002, true, false},
                      {0x80004, false, false}, {0x5FFE, false, false}, {0x20000, false, false}};
  for (const Row& row : rows)
  {
    u16 value;
    EXPECT_EQ(m_board->ReadHost(row.offset, &value), row.claimed_read) << std::hex << row.offset;
    EXPECT_EQ(m_board->WriteHost(row.offset, 0), row.claimed_write) << std::hex << row.offset;
  }

  // One shared byte per host word, in its low half.
  ASSERT_TRUE(m_board->WriteHost(0x6000, 0xAB12));
  ASSERT_TRUE(m_board->WriteHost(0x6002, 0x0034));
  EXPECT_EQ(Host(*m_board, 0x6000), 0x0012);
  EXPECT_EQ(Host(*m_board, 0x6002), 0x0034);
  ASSERT_TRUE(m_board->WriteHost(0xFFFE, 0x77));
  EXPECT_EQ(m_board->GetMCU()->BusRead8(0x3000 + 0x4FFF), 0x77);

  // Mode: 2 only for 1.
  for (const auto& [written, read] : {std::pair<u16, u16>{1, 2}, {2, 0}, {0, 0}})
  {
    ASSERT_TRUE(m_board->WriteHost(0x18000, written));
    EXPECT_EQ(Host(*m_board, 0x18000), read) << written;
  }

  // Inputs by bank; the gun's 6-bit fields by index.
  EXPECT_EQ(Host(*m_board, 0x50000), 0x5678);
  EXPECT_EQ(Host(*m_board, 0x50002), 0x1234);
  EXPECT_EQ(Host(*m_board, 0x58000), 0xDEF0);
  EXPECT_EQ(Host(*m_board, 0x58002), 0x9ABC);
  EXPECT_EQ(Host(*m_board, 0x80000), 0x25);
  EXPECT_EQ(Host(*m_board, 0x88000), 0x0A);
  EXPECT_EQ(Host(*m_board, 0xB8000), 0x0A);
  EXPECT_EQ(Host(*m_board, 0x80002), 0);
  EXPECT_EQ(m_wiring.gun_indices, (std::vector<u32>{0, 0, 3}));

  // Absent callbacks read their defaults.
  EXIOBoard::Callbacks none;
  m_board = EXIOBoard::Initialize(EXIOBoard::KIND_MCU, none);
  EXPECT_EQ(Host(*m_board, 0x50000), 0xFFFF);
  EXPECT_EQ(Host(*m_board, 0x58002), 0xFFFF);
  EXPECT_EQ(Host(*m_board, 0x88000), 0);
  EXPECT_TRUE(m_board->WriteHost(0x48000, 1));
  EXPECT_EQ(Convert(2), 0x3FF);
  EXPECT_EQ(Convert(0), 0);
}

TEST_F(NamcoSystem10EXIOTest, MicrocontrollerMapPortsAndConverter)
{
  Make(EXIOBoard::KIND_MCU);
  TMP95C061& mcu = *m_board->GetMCU();
  // The shared RAM in every 32 KiB block; the internal RAM only once.
  mcu.BusWrite8(0x003000, 0x5A);
  EXPECT_EQ(mcu.BusRead8(0xFF3000), 0x5A);
  EXPECT_EQ(mcu.BusRead8(0x00B000), 0x5A);
  EXPECT_EQ(Host(*m_board, 0x6000), 0x5A);
  mcu.BusWrite8(0x000100, 0x11);
  mcu.BusWrite8(0x002FFF, 0x22);
  EXPECT_EQ(mcu.BusRead8(0x000100), 0x11);
  EXPECT_EQ(mcu.BusRead8(0x002FFF), 0x22);
  EXPECT_EQ(mcu.BusRead8(0x008100), 0xFF);
  EXPECT_EQ(mcu.BusRead8(0x000080), 0xFF);
  mcu.BusWrite8(0x008100, 0x33);
  EXPECT_EQ(mcu.BusRead8(0x000100), 0x11);

  // Converter: channels 0 and 1 through the multiplexer select (port 4), 2 the sense line, 3 nothing.
  mcu.WriteRegister(0x13, 3);
  EXPECT_EQ(Convert(1), (0xC00 | 7) & 0x3FF);
  EXPECT_EQ(Convert(0), (0xC00 | 6) & 0x3FF);
  EXPECT_EQ(Convert(2), 0x1234 & 0x3FF);
  EXPECT_EQ(Convert(3), 0);
  EXPECT_EQ(m_wiring.analog_channels, (std::vector<u32>{7, 6}));

  // The port-5 flag is sticky until a reset.
  EXPECT_EQ(Host(*m_board, 0x28000), 0);
  mcu.WriteRegister(0x18, 0);
  EXPECT_EQ(Host(*m_board, 0x28000), 0);
  mcu.WriteRegister(0x18, 4);
  EXPECT_EQ(Host(*m_board, 0x28000), 0x0101);
  mcu.WriteRegister(0x18, 0);
  EXPECT_EQ(Host(*m_board, 0x28000), 0x0101);
  m_board->Reset();
  EXPECT_EQ(Host(*m_board, 0x28000), 0);
  EXPECT_EQ(Host(*m_board, 0x6000), 0) << "a reset clears the shared RAM";
  EXPECT_TRUE(mcu.IsInReset());
}

// Sets the port flag, sends 0x5A and 0xA5 on serial channel 0, then echoes the first received byte
// into shared byte 0x100.
Emitter SerialProgram()
{
  Emitter e(SHARED_MCU);
  e.StoreIO(0x18, 0x01);  // port 5 flag
  e.StoreIO(0x52, 0x25);  // SC0MOD: 8-bit UART, baud generator, receive enabled
  e.StoreIO(0x53, 0x01);  // BR0CR
  for (u8 byte : {u8{0x5A}, u8{0xA5}})
  {
    e.StoreIO(0x50, byte);
    Emitter::Label sent;
    e.Bind(sent);
    e.LoadIO(Emitter::A, 0x77);  // INTES0: transmit done in bit 7
    e.And(Emitter::A, 0x80);
    e.Branch(Emitter::EQ, sent);
    e.StoreIO(0x77, 0x08);  // clear it, keeping a receive request
  }
  Emitter::Label received;
  e.Bind(received);
  e.LoadIO(Emitter::A, 0x77);
  e.And(Emitter::A, 0x08);
  e.Branch(Emitter::EQ, received);
  e.LoadIO(Emitter::A, 0x50);
  e.StoreAbsolute(SHARED_MCU + 0x100, Emitter::A);
  Emitter::Label done;
  e.Bind(done);
  e.Branch(Emitter::ALWAYS, done);
  return e;
}

TEST_F(NamcoSystem10EXIOTest, UploadedProgramRunsFromItsVector)
{
  Make(EXIOBoard::KIND_MCU);
  TMP95C061& mcu = *m_board->GetMCU();
  Upload(*m_board, SerialProgram());
  m_board->RunSlice(100000);
  EXPECT_TRUE(mcu.IsInReset());
  EXPECT_TRUE(m_wiring.transmitted.empty()) << "held until released";

  ASSERT_TRUE(m_board->WriteHost(CONTROL, 1));
  EXPECT_EQ(mcu.GetPC(), SHARED_MCU);
  EXPECT_EQ(Host(*m_board, CONTROL), 1);
  m_board->RunSlice(20000);
  EXPECT_EQ(Host(*m_board, 0x28000), 0x0101);
  const std::vector<std::pair<u32, u8>> both = {{0, 0x5A}, {0, 0xA5}};
  EXPECT_EQ(m_wiring.transmitted, both);

  // A second 1 releases nothing; the program waits for a byte and echoes it.
  ASSERT_TRUE(m_board->WriteHost(CONTROL, 1));
  EXPECT_NE(mcu.GetPC(), SHARED_MCU);
  mcu.ReceiveSerialByte(0, 0x3C);
  m_board->RunSlice(20000);
  EXPECT_EQ(Host(*m_board, SHARED_HOST + 0x200), 0x3C);
  EXPECT_EQ(m_wiring.transmitted, both);

  // 0 holds it, 1 restarts it from the vector: it sends again.
  ASSERT_TRUE(m_board->WriteHost(CONTROL, 0));
  EXPECT_TRUE(mcu.IsInReset());
  m_board->RunSlice(20000);
  EXPECT_EQ(m_wiring.transmitted.size(), 2u);
  ASSERT_TRUE(m_board->WriteHost(CONTROL, 1));
  m_board->RunSlice(20000);
  EXPECT_EQ(m_wiring.transmitted.size(), 4u);
}

// Over one emulated second cut into random slices the microcontroller runs exactly its clock / 2
// cycles, at the nominal rate and with the console overclocked.
TEST_F(NamcoSystem10EXIOTest, SlicesAddUpToTheClockExactly)
{
  for (const MachineClock::Ratio ratio : {MachineClock::Ratio{1, 1}, MachineClock::Ratio{2, 1}})
  {
    MachineClock::SetEffectiveRatio(ratio);
    Make(EXIOBoard::KIND_MCU);
    TMP95C061& mcu = *m_board->GetMCU();
    Emitter e(SHARED_MCU);
    Emitter::Label loop;
    e.Bind(loop);
    e.Increment(Emitter::XBC, 1);
    const u32 branch_pc = e.Here();
    e.Branch(Emitter::ALWAYS, loop);
    Upload(*m_board, e);
    ASSERT_TRUE(m_board->WriteHost(CONTROL, 1));

    // The loop's two steps, measured one at a time.
    mcu.Execute(1);
    const s64 increment_states = 1 - mcu.state.budget;
    mcu.Execute(static_cast<u32>(1 - mcu.state.budget));
    const s64 branch_states = 1 - mcu.state.budget;
    const s64 budget_before = mcu.state.budget;
    const u32 count_before = TLCS900H::s_bankRegs[TLCS900H::s_bank][1];

    std::mt19937 random(ratio.numerator);
    std::uniform_int_distribution<u32> length(1, 150000);
    u32 left = MachineClock::GetTicksPerSecond();
    while (left > 0)
    {
      const u32 ticks = std::min(left, length(random));
      m_board->RunSlice(ticks);
      left -= ticks;
    }
    const u32 iterations = TLCS900H::s_bankRegs[TLCS900H::s_bank][1] - count_before;
    const s64 partial = (mcu.GetPC() == branch_pc) ? increment_states : 0;
    const s64 executed = iterations * (increment_states + branch_states) + partial;
    EXPECT_EQ(executed - budget_before + mcu.state.budget, EXIOBoard::MCU_CLOCK / 2) << ratio.numerator;
  }
}

TEST_F(NamcoSystem10EXIOTest, StateContinuesAndRefusesAMismatchedBoard)
{
  Make(EXIOBoard::KIND_MCU);
  Upload(*m_board, SerialProgram());
  ASSERT_TRUE(m_board->WriteHost(CONTROL, 1));
  m_board->RunSlice(700); // mid-way through the first byte
  std::vector<u8> state(0x20000);
  StateWrapper writer(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(m_board->DoState(writer));
  state.resize(writer.GetPosition());

  const auto continue_run = [](EXIOBoard& board) {
    board.GetMCU()->ReceiveSerialByte(0, 0x42);
    for (int i = 0; i < 20; i++)
      board.RunSlice(1000);
  };
  continue_run(*m_board);
  const std::vector<std::pair<u32, u8>> expected = m_wiring.transmitted;
  const u16 echoed = Host(*m_board, SHARED_HOST + 0x200);
  EXPECT_EQ(echoed, 0x42);

  Wiring fresh_wiring;
  std::unique_ptr<EXIOBoard> fresh = EXIOBoard::Initialize(EXIOBoard::KIND_MCU, fresh_wiring.Callbacks());
  StateWrapper reader(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(fresh->DoState(reader));
  EXPECT_TRUE(fresh->GetEvent()->IsActive());
  continue_run(*fresh);
  EXPECT_EQ(fresh_wiring.transmitted, expected);
  EXPECT_EQ(Host(*fresh, SHARED_HOST + 0x200), echoed);

  // A board without a microcontroller refuses the state, and the other way round.
  std::unique_ptr<EXIOBoard> plain = EXIOBoard::Initialize(EXIOBoard::KIND_NO_MCU, {});
  StateWrapper plain_reader(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(plain->DoState(plain_reader));
  std::vector<u8> plain_state(0x10000);
  StateWrapper plain_writer(plain_state.data(), plain_state.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(plain->DoState(plain_writer));
  StateWrapper mcu_reader(plain_state.data(), plain_writer.GetPosition(), StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(fresh->DoState(mcu_reader));

  // A saved active event for a board without one fails.
  const size_t event_flag = plain_writer.GetPosition() - 1;
  plain_state[event_flag] = 1;
  StateWrapper flagged(plain_state.data(), plain_writer.GetPosition(), StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(plain->DoState(flagged));
}

} // namespace
