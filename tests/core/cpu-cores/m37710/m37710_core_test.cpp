// The M37710 around its instructions: memory map, interrupt priorities and exception entry,
// reset, the run loop, register access by index, the mode pages and the saved state.
#include "m37710_machine.h"

#include "core/cpu-cores/m37710_private.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

using namespace M37710Test;

namespace {

constexpr u32 STACK_TOP = 0x01FF;

u32 SourceVector(u32 source)
{
  return M37710::SOURCE_VECTOR_BASE + 2 * source;
}

std::vector<u8> SaveState(M37710& cpu)
{
  std::vector<u8> buffer(8192);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(cpu.DoState(sw));
  buffer.resize(sw.GetPosition());
  return buffer;
}

bool LoadState(M37710& cpu, std::vector<u8> buffer)
{
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  return cpu.DoState(sw);
}

} // namespace

TEST(M37710Core, RunNeedsABudgetAndTheInternalROM)
{
  Machine m;
  m.Start(Program().Ins("ASL a,X", {0x2000}));
  EXPECT_EQ(m.cpu.Run(0), 0);
  EXPECT_EQ(m.cpu.Run(-5), 0);
  EXPECT_EQ(m.Regs().pc, Machine::DEFAULT_ORIGIN);

  // A whole instruction runs even when it overruns the budget.
  EXPECT_EQ(m.cpu.Run(1), 9);
  EXPECT_EQ(m.Regs().cycle_counter, -8);

  Machine bare;
  bare.cpu.Reset();
  EXPECT_EQ(bare.cpu.Run(100), 0);
  EXPECT_TRUE(bare.accesses.empty());
}

TEST(M37710Core, ExceptionEntryPushesTheFrameAndTakesTheVector)
{
  Machine m;
  m.Start(Program().Ins("NOP"), 0x034567);
  m.Poke16(M37710::DIVIDE_VECTOR, 0xC400);
  M37710::Registers& r = m.Regs();
  r.s = STACK_TOP;
  r.ipl = 2;
  r.flag_i = 0;
  r.flag_c = 0x100;
  r.flag_z = 1;
  r.cycle_counter = 20;
  m.cpu.TakeException(M37710::DIVIDE_VECTOR);
  EXPECT_EQ(r.cycle_counter, 7);
  const u8 frame[] = {0x03, 0x45, 0x67, 0x02, 0x01};
  for (u32 i = 0; i < 5; i++)
    EXPECT_EQ(m.Peek(STACK_TOP - i), frame[i]) << i;
  EXPECT_EQ(r.s, STACK_TOP - 5);
  EXPECT_EQ(r.flag_i, M37710::FLAG_I);
  EXPECT_EQ(r.pg, 0u);
  EXPECT_EQ(r.pc, 0xC400u);
  EXPECT_EQ(r.ipl, 2u);
}

TEST(M37710Core, InterruptPriorityTiesGoToTheHigherSource)
{
  struct Case
  {
    std::vector<std::pair<u32, u8>> sources; // source, level
    u32 ipl;
    int taken; // -1: none
  };
  const Case cases[] = {
    {{{17, 3}, {19, 3}}, 0, 19},         // INT0 before INT2
    {{{9, 5}, {16, 5}}, 0, 16},          // timer A0 before timer B2
    {{{9, 6}, {16, 5}}, 0, 9},           // the higher level first
    {{{19, 3}}, 3, -1},                  // not above IPL
    {{{19, 0}}, 0, -1},                  // level 0 never
    {{{4, 4}, {18, 2}}, 3, 4},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.taken);
    Machine m;
    m.Start(Program().Ins("NOP"));
    M37710::Registers& r = m.Regs();
    r.s = STACK_TOP;
    r.flag_i = 0;
    r.ipl = c.ipl;
    r.stop_state = M37710::STOP_WAIT;
    for (const auto& [source, level] : c.sources)
    {
      r.irq_request |= 1u << source;
      m.cpu.GetOnChipRegisters().interrupt_control[source] = static_cast<u8>(0x08 | level);
      m.Poke16(SourceVector(source), static_cast<u16>(0xC000 + source));
    }
    m.cpu.UpdateIRQ();
    if (c.taken < 0)
    {
      EXPECT_EQ(r.pc, Machine::DEFAULT_ORIGIN);
      EXPECT_EQ(r.stop_state, M37710::STOP_WAIT);
      continue;
    }
    const u32 source = static_cast<u32>(c.taken);
    EXPECT_EQ(r.pc, 0xC000 + source);
    EXPECT_EQ(r.ipl, m.cpu.GetOnChipRegisters().interrupt_control[source] & 7u);
    EXPECT_EQ(r.irq_request & (1u << source), 0u);
    EXPECT_EQ(m.cpu.GetOnChipRegisters().interrupt_control[source] & 0x08, 0);
    EXPECT_EQ(r.stop_state, 0u);
    EXPECT_EQ(r.flag_i, M37710::FLAG_I);
  }
}

TEST(M37710Core, AWaitingInterruptIsTakenWhenRTILowersIPL)
{
  Machine m;
  m.Start(Program().Ins("RTI"), 0xC000);
  m.Poke16(SourceVector(12), 0xC100);
  m.Load(0xC100, Program().Ins("NOP"));
  M37710::Registers& r = m.Regs();
  const u8 frame[] = {0x00, 0xC0, 0x00, 0x00, 0x00}; // back to 0xC000 at IPL 0, I clear
  for (u32 i = 0; i < 5; i++)
    m.Poke(STACK_TOP - i, frame[i]);
  r.s = STACK_TOP - 5;
  r.flag_i = 0;
  r.ipl = 4;
  r.irq_request = 1u << 12;
  m.cpu.GetOnChipRegisters().interrupt_control[12] = 0x0C; // level 4

  m.cpu.UpdateIRQ();
  EXPECT_EQ(r.pc, 0xC000u);
  EXPECT_EQ(m.Step(), 8 + 13);
  EXPECT_EQ(r.pc, 0xC100u);
  EXPECT_EQ(r.ipl, 4u);
}

TEST(M37710Core, MemoryMapServesRAMAndROMAndPassesTheRestOn)
{
  Machine m;
  m.cpu.InternalROM()[0] = 0x5A;
  m.memory[0x000280] = 0x9C;
  m.memory[0x01C000] = 0x77;
  m.cpu.InternalRAM()[M37710::INTERNAL_RAM_SIZE - 1] = 0x3B;

  // A write to the internal ROM goes to the bus and leaves the ROM alone.
  m.cpu.Write8(0x00C000, 0x11);
  EXPECT_EQ(m.cpu.InternalROM()[0], 0x5A);
  EXPECT_EQ(m.accesses, (std::vector<Access>{{true, 1, 0x00C000, 0x11}}));
  EXPECT_EQ(m.cpu.Read8(0x00C000), 0x5A);
  EXPECT_EQ(m.cpu.Read8(0x01C000), 0x77); // the ROM is in bank 0 only
  EXPECT_EQ(m.cpu.Read8(0x100C000), 0x5A); // addresses are taken modulo 2^24

  // 0x27F is the last RAM byte, 0x280 is external.
  m.accesses.clear();
  EXPECT_EQ(m.cpu.Read16(0x00027F), 0x9C3B);
  EXPECT_EQ(m.accesses, (std::vector<Access>{{false, 1, 0x000280, 0x9C}}));

  // Above RAM and outside the ROM a word is one 16-bit access; in RAM two byte accesses.
  m.accesses.clear();
  m.cpu.Write16(0x000300, 0xBEEF);
  m.cpu.Write16(0x000100, 0xCAFE);
  EXPECT_EQ(m.accesses, (std::vector<Access>{{true, 2, 0x000300, 0xBEEF}}));
  EXPECT_EQ(m.cpu.Read16(0x000100), 0xCAFE);
  // Below RAM too; the addresses the register block does not claim reach the bus.
  m.accesses.clear();
  EXPECT_EQ(m.cpu.Read16(0x000000), 0x0000);
  EXPECT_EQ(m.accesses, (std::vector<Access>{{false, 1, 0x000000, 0}, {false, 1, 0x000001, 0}}));

  // Without callbacks reads give 0xFF and writes are dropped.
  M37710 bare;
  EXPECT_EQ(bare.Read8(0x123456), 0xFF);
  EXPECT_EQ(bare.Read16(0x123456), 0xFFFF);
  bare.Write16(0x123456, 0);
}

TEST(M37710Core, ResetKeepsLowBytesAndLoadsPCFromTheROM)
{
  Machine m;
  M37710::Registers& r = m.Regs();
  r.s = 0x3456;
  r.a = 0xABCD;
  r.x = 0x1234;
  r.flag_m = M37710::FLAG_M;
  r.flag_d = M37710::FLAG_D;
  r.ipl = 5;
  r.pg = 0x070000;
  r.dpr = 0x1200;
  r.stop_state = M37710::STOP_STOP;
  m.cpu.GetOnChipRegisters().interrupt_control[19] = 0xFF;
  m.cpu.GetOnChipRegisters().interrupt_control[3] = 0xFF;
  m.Poke16(M37710::RESET_VECTOR, 0xC321);

  m.cpu.Reset();
  EXPECT_EQ(r.s, 0x0156u);
  EXPECT_EQ(r.a, 0xCDu);
  EXPECT_EQ(r.a_high, 0xAB00u);
  EXPECT_EQ(r.x, 0x34u);
  EXPECT_EQ(r.x_high, 0x1200u);
  EXPECT_EQ(r.pc, 0xC321u);
  EXPECT_EQ(r.pg, 0u);
  EXPECT_EQ(r.dpr, 0u);
  EXPECT_EQ(r.ipl, 0u);
  EXPECT_EQ(r.stop_state, 0u);
  EXPECT_EQ(m.cpu.GetPS() & 0x3C, M37710::FLAG_I); // m, x and D clear, I set
  EXPECT_EQ(m.cpu.GetOnChipRegisters().interrupt_control[19], 0xC0);
  EXPECT_EQ(m.cpu.GetOnChipRegisters().interrupt_control[3], 0xF0);
  EXPECT_TRUE(m.cpu.GetCurrentTableSet().main_page == M37710::GetModeTableSet(M37710::MODE_M0X0).main_page);
}

TEST(M37710Core, RegistersByIndex)
{
  Machine m;
  M37710::Registers& r = m.Regs();
  m.cpu.SetRegister(M37710::REG_PC, 0x12345);
  m.cpu.SetRegister(M37710::REG_A, 0xABCDE);
  m.cpu.SetRegister(M37710::REG_S, 0x101FF);
  EXPECT_EQ(r.pc, 0x2345u);
  EXPECT_EQ(r.a, 0xBCDEu);
  EXPECT_EQ(r.s, 0x01FFu);

  r.pg = 0x050000;
  r.dt = 0x060000;
  r.dpr = 0x0700;
  for (const u32 index : {8u, 9u, 10u})
    m.cpu.SetRegister(index, 0xFF);
  EXPECT_EQ(m.cpu.GetRegister(M37710::REG_PG), 5u);
  EXPECT_EQ(m.cpu.GetRegister(M37710::REG_DT), 6u);
  EXPECT_EQ(m.cpu.GetRegister(M37710::REG_DPR), 0x700u);
  EXPECT_EQ(m.cpu.GetRegister(11), 0u);
  EXPECT_EQ(m.cpu.GetRegister(0x999), 0u);

  // PS by index never carries IPL and leaves it alone.
  r.ipl = 7;
  m.cpu.SetRegister(M37710::REG_PS, 0x7C3);
  EXPECT_EQ(m.cpu.GetRegister(M37710::REG_PS), 0xC3u);
  EXPECT_EQ(r.ipl, 7u);

  // With m set A reads back whole.
  m.cpu.SetRegister(M37710::REG_PS, 0x20);
  EXPECT_EQ(m.cpu.GetRegister(M37710::REG_A), 0xBCDEu);
  EXPECT_EQ(r.a, 0xDEu);

  m.cpu.SetRegister(M37710::REG_IRQ_INPUT, 5);
  EXPECT_EQ(m.cpu.GetRegister(M37710::REG_IRQ_INPUT), 1u << M37710::SOURCE_INT0);
  EXPECT_EQ(m.cpu.GetOnChipRegisters().interrupt_control[M37710::SOURCE_INT0] & 0x08, 0x08);
  m.cpu.SetRegister(M37710::REG_IRQ_INPUT, 0);
  EXPECT_EQ(m.cpu.GetRegister(M37710::REG_IRQ_INPUT), 0u);
  EXPECT_EQ(m.cpu.GetOnChipRegisters().interrupt_control[M37710::SOURCE_INT0] & 0x08, 0);
}

namespace {

// Which modes run one handler, as groups of mode indexes.
using Groups = std::vector<std::vector<u32>>;
const Groups ONE = {{0, 1, 2, 3}};
const Groups SPLIT_M = {{0, 1}, {2, 3}};
const Groups SPLIT_X = {{0, 2}, {1, 3}};
const Groups FOUR = {{0}, {1}, {2}, {3}};

// Every slot of a page against its description and the groups the lists give it: one handler
// within a group, the one the description names, distinct handlers across groups, and the
// empty-slot report exactly where it is expected.
void CheckPage(const M37710Pages::PageDescription& description, const M37710::Page* M37710::ModeTableSet::*page,
               const std::function<const Groups&(u32)>& groups_of, const std::set<u32>& unimplemented)
{
  for (u32 slot = 0; slot < 256; slot++)
  {
    SCOPED_TRACE(slot);
    const Groups& groups = groups_of(slot);
    const M37710Pages::SlotDescription& desc = description[slot];
    std::vector<M37710::Handler> handlers;
    for (u32 mode = 0; mode < M37710::NUM_MODES; mode++)
      handlers.push_back((*(M37710::GetModeTableSet(mode).*page))[slot]);

    for (const std::vector<u32>& group : groups)
    {
      const u32 index = M37710Pages::GroupOf(desc.sharing, group.front());
      for (const u32 mode : group)
      {
        EXPECT_EQ(M37710Pages::GroupOf(desc.sharing, mode), index) << "mode " << mode;
        EXPECT_EQ(handlers[mode], handlers[group.front()]) << "mode " << mode;
      }
      EXPECT_TRUE(desc.built[index]);
      EXPECT_EQ(handlers[group.front()], desc.handlers[index]);
    }
    for (u32 g = 1; g < groups.size(); g++)
    {
      for (u32 h = 0; h < g; h++)
        EXPECT_NE(handlers[groups[g].front()], handlers[groups[h].front()]);
    }
    const bool empty = unimplemented.contains(slot);
    for (u32 mode = 0; mode < M37710::NUM_MODES; mode++)
      EXPECT_EQ(handlers[mode] == &M37710::OpUnimplemented, empty) << "mode " << mode;
  }
}

} // namespace

// The sharing lists of the three pages: which modes run one handler, which slots are empty.
TEST(M37710Core, ModePagesShareHandlersAsTheSharingTablesSay)
{
  // Main page: nothing empty; M1X1 takes the M0X1 handler where only x matters and the M1X0
  // one elsewhere, apart from ten slots of its own.
  const std::set<u32> all_modes = {0x00, 0x02, 0x08, 0x0B, 0x10, 0x18, 0x20, 0x22, 0x2B, 0x30, 0x38,
                                   0x42, 0x4A, 0x4B, 0x4C, 0x50, 0x58, 0x5C, 0x60, 0x62, 0x6B, 0x6C,
                                   0x70, 0x78, 0x7C, 0x80, 0x82, 0x89, 0x8B, 0x90, 0xAB, 0xB0, 0xB8,
                                   0xCB, 0xD0, 0xD4, 0xDB, 0xDC, 0xEA, 0xF0, 0xF4, 0xFC};
  const std::set<u32> by_x = {0x44, 0x54, 0x5A, 0x7A, 0x84, 0x86, 0x88, 0x8C, 0x8E, 0x94, 0x96, 0x9A,
                              0x9B, 0xA0, 0xA2, 0xA4, 0xA6, 0xAC, 0xAE, 0xB4, 0xB6, 0xBA, 0xBB, 0xBC,
                              0xBE, 0xC0, 0xC4, 0xC8, 0xCA, 0xCC, 0xDA, 0xE0, 0xE4, 0xE8, 0xEC, 0xFA};
  const std::set<u32> per_mode = {0x28, 0x40, 0xA8, 0xAA, 0xC2, 0xD8, 0xE2, 0xEB, 0xF8, 0xFB};
  ASSERT_EQ(all_modes.size() + by_x.size(), 78u); // run by M1X0 as in M0X0
  CheckPage(
    M37710Pages::GetMainPageDescription(), &M37710::ModeTableSet::main_page,
    [&](u32 slot) -> const Groups& {
      return all_modes.contains(slot) ? ONE : by_x.contains(slot) ? SPLIT_X : per_mode.contains(slot) ? FOUR : SPLIT_M;
    },
    {});

  // 0x42 page: 121 empty slots; TBY and TBX per mode, LSR B in one handler, the rest by m.
  std::set<u32> empty42 = {0x0B, 0x2B, 0x4B, 0x6B, 0x89, 0x8B, 0x9B, 0xAB, 0xBB, 0xCB, 0xDB, 0xEB, 0xFB};
  const std::set<u32> used_even = {0x0A, 0x12, 0x1A, 0x2A, 0x32, 0x3A, 0x48, 0x4A, 0x52, 0x68,
                                   0x6A, 0x72, 0x8A, 0x92, 0x98, 0xA8, 0xAA, 0xB2, 0xD2, 0xF2};
  for (u32 slot = 0; slot < 256; slot += 2)
  {
    if (!used_even.contains(slot))
      empty42.insert(slot);
  }
  ASSERT_EQ(empty42.size(), 121u);
  CheckPage(
    M37710Pages::GetPage42Description(), &M37710::ModeTableSet::page42,
    [&](u32 slot) -> const Groups& {
      return (empty42.contains(slot) || slot == 0x4A) ? ONE : (slot == 0xA8 || slot == 0xAA) ? FOUR : SPLIT_M;
    },
    empty42);

  // 0x89 page: MPY, DIV, XAB and RLA by m, LDT in one handler, 223 empty slots.
  std::set<u32> used89 = {0x28, 0x49};
  for (u32 low : {0x01, 0x03, 0x05, 0x07, 0x09, 0x0D, 0x0F, 0x11, 0x12, 0x13, 0x15, 0x17, 0x19, 0x1D, 0x1F})
  {
    used89.insert(low);
    used89.insert(0x20 + low);
  }
  std::set<u32> empty89;
  for (u32 slot = 0; slot < 256; slot++)
  {
    if (!used89.contains(slot) && slot != 0xC2)
      empty89.insert(slot);
  }
  ASSERT_EQ(empty89.size(), 223u);
  CheckPage(
    M37710Pages::GetPage89Description(), &M37710::ModeTableSet::page89,
    [&](u32 slot) -> const Groups& { return used89.contains(slot) ? SPLIT_M : ONE; }, empty89);

  // The register writes differ per mode; the read and the run loop are shared.
  std::set<M37710::RegisterWrite> writes;
  for (u32 mode = 0; mode < M37710::NUM_MODES; mode++)
  {
    const M37710::ModeTableSet& set = M37710::GetModeTableSet(mode);
    writes.insert(set.set_register);
    EXPECT_EQ(set.get_register, M37710::GetModeTableSet(0).get_register);
    EXPECT_EQ(set.execute, M37710::GetModeTableSet(0).execute);
  }
  EXPECT_EQ(writes.size(), 4u);
}

TEST(M37710Core, StateRoundTripsAndRefusesBadModeFlags)
{
  // A mixed program in the internal ROM: RAM and external stores, ALU work, a call and a
  // block move, forever.
  const Program program = Program()
                            .Ins("LDA #", {0x0001})
                            .Ins("ADC d", {0x90})        // loop
                            .Ins("STA d", {0x90})
                            .Ins("INX")
                            .Ins("STA a,X", {0x2000})
                            .Ins("JSR a", {0xC040})
                            .Ins("BRA r", {static_cast<u32>(-13 & 0xFF)});
  const Program subroutine = Program()
                               .Ins("PHA")
                               .Ins("PHX")
                               .Ins("LDA #", {0x0002})
                               .Ins("MVN b,b", {0x03, 0x00})
                               .Ins("PLX")
                               .Ins("PLA")
                               .Ins("EOR #", {0x5555})
                               .Ins("RTS");
  const auto build = [&](Machine& m) {
    m.Load(0xC040, subroutine);
    m.Start(program, 0xC000);
    m.Regs().s = STACK_TOP;
    m.Regs().y = 0x8000;
  };

  Machine first;
  build(first);
  EXPECT_GE(first.cpu.Run(1000), 1000);
  const std::vector<u8> state = SaveState(first.cpu);
  const std::vector<u8> memory = first.memory;
  const s32 ran = first.cpu.Run(777);

  Machine second;
  build(second);
  second.memory = memory;
  ASSERT_TRUE(LoadState(second.cpu, state));
  EXPECT_EQ(second.cpu.Run(777), ran);
  EXPECT_EQ(std::memcmp(&first.Regs(), &second.Regs(), sizeof(M37710::Registers)), 0);
  EXPECT_EQ(first.cpu.InternalRAM(), second.cpu.InternalRAM());
  EXPECT_TRUE(first.memory == second.memory);
  EXPECT_EQ(first.Regs().dt, 0x030000u); // the block move ran

  // The register words follow the 512 RAM bytes: m is the 16th, x the 17th.
  for (const auto& [word, value] : {std::pair{15u, 0x10u}, std::pair{16u, 0x20u}})
  {
    std::vector<u8> bad = state;
    const size_t offset = M37710::INTERNAL_RAM_SIZE + 4 * word;
    std::memcpy(bad.data() + offset, &value, sizeof(value));
    EXPECT_FALSE(LoadState(second.cpu, bad)) << word;
  }

  // A state saved in M1X1 restores that mode's tables.
  first.cpu.SetRegister(M37710::REG_PS, 0x30);
  Machine third;
  ASSERT_TRUE(LoadState(third.cpu, SaveState(first.cpu)));
  EXPECT_TRUE(third.cpu.GetCurrentTableSet().main_page ==
              M37710::GetModeTableSet(M37710::MODE_M1X1).main_page);

  std::vector<u8> truncated = state;
  truncated.resize(truncated.size() - 1);
  EXPECT_FALSE(LoadState(third.cpu, truncated));
}

// A state saved in any mode, held high bytes included, continues as the original does.
TEST(M37710Core, StateRoundTripsInEveryMode)
{
  for (u32 mode = 0; mode < M37710::NUM_MODES; mode++)
  {
    SCOPED_TRACE(mode);
    const Program loop = Program()
                           .In(static_cast<M37710::Mode>(mode))
                           .Ins("INC A")
                           .Ins("INX")
                           .Ins("ADC d", {0x90})
                           .Ins("STA d,X", {0x90})
                           .Ins("PHA")
                           .Ins("EOR #", {0x5A})
                           .Ins("PLA")
                           .Ins("DEY")
                           .P89("XAB");
    Program program = loop;
    program.Ins("BRA r", {static_cast<u32>(-static_cast<s32>(loop.Size() + 2)) & 0xFF});
    const auto build = [&](Machine& m) {
      m.Start(program, 0xC000);
      m.cpu.SetRegister(M37710::REG_PS, mode << 4);
      M37710::Registers& r = m.Regs();
      r.s = STACK_TOP;
      r.a_high = (mode & 2) ? 0x1200 : 0;
      r.b_high = (mode & 2) ? 0x3400 : 0;
      r.x_high = (mode & 1) ? 0x5600 : 0;
      r.y_high = (mode & 1) ? 0x7800 : 0;
    };

    Machine first;
    build(first);
    first.cpu.Run(1000);
    const std::vector<u8> state = SaveState(first.cpu);
    const s32 ran = first.cpu.Run(777);

    Machine second;
    build(second);
    second.cpu.Reset();
    ASSERT_TRUE(LoadState(second.cpu, state));
    EXPECT_EQ(second.cpu.GetCurrentTableSet().main_page, M37710::GetModeTableSet(mode).main_page);
    EXPECT_EQ(second.cpu.Run(777), ran);
    EXPECT_EQ(std::memcmp(&first.Regs(), &second.Regs(), sizeof(M37710::Registers)), 0);
    EXPECT_EQ(first.cpu.InternalRAM(), second.cpu.InternalRAM());

    // Leaving the 8-bit modes gives back the same high bytes.
    first.cpu.SetRegister(M37710::REG_PS, 0);
    second.cpu.SetRegister(M37710::REG_PS, 0);
    EXPECT_EQ(first.Regs().a, second.Regs().a);
    EXPECT_EQ(first.Regs().x, second.Regs().x);
    if (mode & 2)
    {
      EXPECT_EQ(first.Regs().a & 0xFF00, 0x1200u);
    }
    if (mode & 1)
    {
      EXPECT_EQ(first.Regs().y & 0xFF00, 0x7800u);
    }
  }
}
