// The bare core's memory routing, exception corner cases and save state.

#include "sh2_test_machine.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Vorlax::SH2::CPU;

using Access = SH2Test::BusAccess;

// A bus that answers reads with a fixed pattern and records every call.
CPU::Bus RecordingBus(std::vector<Access>& log)
{
  // The handlers keep a reference to the log, so the vector has to outlive the bus and any CPU
  // built on it. The tests declare the log first for that reason.
  CPU::Bus bus;
  bus.read8 = [&log](u32 a) {
    // Reads carry no data, so their last field is 0. Each width answers with its own pattern,
    // which shows which handler served a call.
    log.push_back({'r', 8, a, 0});
    return u8{0x11};
  };
  bus.read16 = [&log](u32 a) {
    log.push_back({'r', 16, a, 0});
    return u16{0x2222};
  };
  bus.read32 = [&log](u32 a) {
    log.push_back({'r', 32, a, 0});
    return 0x33333333u;
  };
  bus.write8 = [&log](u32 a, u8 v) { log.push_back({'w', 8, a, v}); };
  bus.write16 = [&log](u32 a, u16 v) { log.push_back({'w', 16, a, v}); };
  bus.write32 = [&log](u32 a, u32 v) { log.push_back({'w', 32, a, v}); };
  return bus;
}

TEST(SH2Core, InitializeClearsEverythingAndRoutesAllToTheBus)
{
  std::vector<Access> log;
  CPU cpu(RecordingBus(log));
  for (u32 r : cpu.R)
    EXPECT_EQ(r, 0u);
  EXPECT_EQ(cpu.PC, 0u);
  EXPECT_EQ(cpu.SR, 0u);
  for (const auto& w : cpu.windows)
    EXPECT_EQ(w.data, nullptr);

  EXPECT_EQ(cpu.ReadMemory32(0), 0x33333333u);
  cpu.WriteMemory8(1, 0x44);
  // Exactly two entries: construction itself made no bus access.
  EXPECT_EQ(log, (std::vector<Access>{{'r', 32, 0, 0}, {'w', 8, 1, 0x44}}));
}

TEST(SH2Core, WindowsServeOnlyAccessesWhollyInside)
{
  std::vector<Access> log;
  CPU cpu(RecordingBus(log));
  std::vector<u8> mem(0x100);
  // Each byte holds its own offset, so an expected value spells out which bytes were read and in
  // what order: 0x10FC gives FC FD FE FF, highest byte first.
  for (u32 i = 0; i < mem.size(); i++)
    mem[i] = static_cast<u8>(i);
  std::vector<u8> high(0x10, 0xEE);
  cpu.windows[0] = {0x1000, 0x100, mem.data()};
  // This window ends at the very top of the address space, where base plus size wraps to 0 in 32
  // bits. A longword at 0xFFFFFFFC still fits, while one at 0xFFFFFFFE would run over the end.
  // Slot 1 stays empty, so the lookup must get past a gap.
  cpu.windows[2] = {0xFFFFFFF0, 0x10, high.data()};

  struct Case
  {
    u32 width;
    u32 address;
    u32 expected;
    bool via_bus;
  };
  const Case cases[] = {
    {16, 0x1000, 0x0001, false}, {32, 0x10FC, 0xFCFDFEFF, false}, {16, 0x10FF, 0x2222, true},
    {32, 0x10FE, 0x33333333, true}, {8, 0x10FF, 0xFF, false},     {8, 0x0FFF, 0x11, true},
    {16, 0x1011, 0x1112, false}, // misaligned, byte-wise in guest order
    {32, 0xFFFFFFFC, 0xEEEEEEEE, false}, {32, 0xFFFFFFFE, 0x33333333, true},
  };
  for (const Case& c : cases)
  {
    // Cleared for each case, so that an empty log afterwards means a window served the read.
    log.clear();
    const u32 value = c.width == 8 ? cpu.ReadMemory8(c.address) :
                      c.width == 16 ? cpu.ReadMemory16(c.address) : cpu.ReadMemory32(c.address);
    EXPECT_EQ(value, c.expected) << std::hex << c.width << " @" << c.address;
    EXPECT_EQ(!log.empty(), c.via_bus) << std::hex << c.width << " @" << c.address;
    if (c.via_bus)
    {
      EXPECT_EQ(log, (std::vector<Access>{{'r', c.width, c.address, 0}})) << "passed whole, address unchanged";
    }
  }

  log.clear();
  cpu.WriteMemory32(0x1010, 0xA1B2C3D4);
  EXPECT_EQ(mem[0x10], 0xA1);
  EXPECT_EQ(mem[0x13], 0xD4);
  // The first byte lies in the window and the second at 0x1100, just outside. The store is not
  // split: the bus gets both bytes. The longword store before it left no entry in the log.
  cpu.WriteMemory16(0x10FF, 0xBEEF);
  EXPECT_EQ(mem[0xFF], 0xFF) << "a straddling store leaves the window alone";
  EXPECT_EQ(log, (std::vector<Access>{{'w', 16, 0x10FF, 0xBEEF}}));
}

TEST(SH2Core, EmptyBusReadsAllOnesSoAnExceptionVectorsToAllOnes)
{
  CPU cpu(CPU::Bus{});
  EXPECT_EQ(cpu.ReadMemory8(0), 0xFF);
  EXPECT_EQ(cpu.ReadMemory16(0), 0xFFFF);
  cpu.WriteMemory32(0, 0); // dropped
  // Entry pushes two longwords, SR and PC, taking R15 from 0x100 to 0xF8. The bus drops both, and
  // the vector read returns all ones, which become the PC.
  cpu.R[15] = 0x100;
  cpu.EnterException(CPU::VECTOR_ILLEGAL, 0x1234);
  EXPECT_EQ(cpu.PC, 0xFFFFFFFFu);
  EXPECT_EQ(cpu.R[15], 0xF8u);

  // SR still has mask 0, so level 1 is enough. The interrupt is taken before anything is fetched
  // from the all-ones PC.
  cpu.interrupt_pending = true;
  cpu.interrupt_level = 1;
  cpu.interrupt_vector = 70;
  EXPECT_EQ(cpu.Step(), 5u);
  EXPECT_EQ(cpu.PC, 0xFFFFFFFFu);
}

TEST(SH2Core, StateRoundTripsAndMasksDamagedSR)
{
  CPU cpu(CPU::Bus{});
  // Every register gets a different value, so two that changed places in the saved state would not
  // compare equal.
  for (u32 i = 0; i < 16; i++)
    cpu.R[i] = 0x1000 + i;
  cpu.PC = 0x400;
  cpu.PR = 0x500;
  cpu.GBR = 0x600;
  cpu.VBR = 0x700;
  cpu.MACH = 0x800;
  cpu.MACL = 0x900;
  // 0x3F3 has every SR bit the core keeps set: M, Q, the four mask bits, S and T.
  cpu.SR = 0x3F3;
  cpu.delayed_branch_pending = true;
  cpu.delayed_branch_target = 0xABC;
  cpu.interrupt_pending = true;
  cpu.interrupt_level = 7;
  cpu.interrupt_vector = 88;
  cpu.current_opcode = 0x0009;
  cpu.current_instruction_address = 0x3FE;

  std::vector<u8> buffer(256);
  StateWrapper save(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(cpu.DoState(save));
  // 23 registers, then 1 + 4 + 4 x 1 + 1 + 1 + 2 + 4.
  EXPECT_EQ(save.GetPosition(), 23u * 4 + 17);

  CPU loaded(CPU::Bus{});
  // The reader is given only the 109 bytes written, so a load that wanted more than the save
  // produced would fail here.
  StateWrapper load(buffer.data(), save.GetPosition(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(loaded.DoState(load));
  EXPECT_EQ(loaded.R, cpu.R);
  EXPECT_EQ(loaded.PC, cpu.PC);
  EXPECT_EQ(loaded.VBR, cpu.VBR);
  EXPECT_EQ(loaded.SR, cpu.SR);
  EXPECT_TRUE(loaded.delayed_branch_pending);
  EXPECT_EQ(loaded.delayed_branch_target, 0xABCu);
  EXPECT_EQ(loaded.interrupt_vector, 88);
  EXPECT_EQ(loaded.current_instruction_address, 0x3FEu);

  // SR sits after R0-R15, PC, PR, GBR, VBR, MACH, MACL.
  const u32 sr_damaged = 0xFFFFFFFF;
  // Offset 88 follows the 22 longwords before SR and depends on the order in DoState.
  std::memcpy(buffer.data() + 22 * 4, &sr_damaged, sizeof(sr_damaged));
  StateWrapper damaged(buffer.data(), save.GetPosition(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(loaded.DoState(damaged));
  EXPECT_EQ(loaded.SR, 0x3F3u);

  // Ten bytes end in the middle of R2, so the load runs out of data and has to report it.
  StateWrapper short_read(buffer.data(), 10, StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(loaded.DoState(short_read));
}

} // namespace
