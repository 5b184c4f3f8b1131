// CPU life cycle, exception entry, interrupt dispatch, the instruction cache,
// CPU-side memory access and the CPU section of save states.

#include "support/cpu_harness.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_core_private.h"
#include "core/cpu/gte.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using CPU::g_state;
using CPU::State;
using CPU::Reg;
using TestSupport::CPUHarness;

constexpr u32 CURRENT_STATE_VERSION = 73;
// Exception entry chooses between these two addresses by the BEV bit of SR at the time of the
// exception.
constexpr u32 VECTOR_BEV_CLEAR = 0x80000080u;
constexpr u32 VECTOR_BEV_SET = 0xBFC00180u;

// The code sits in bits 2 to 6, so other CAUSE fields drop out: 0x328 >> 2 is 0xCA, and masking
// leaves 10.
u32 ExcCode(u32 cause)
{
  return (cause >> 2) & 0x1F;
}

// Writes host memory directly, without going through the CPU. A line already in the instruction
// cache therefore keeps its old contents, and the address must be a physical offset inside RAM.
void SetRAMWord(u32 physical, u32 value)
{
  std::memcpy(Bus::g_ram_base + physical, &value, sizeof(value));
}

// Fills both load-delay stages and a register with distinct values first, so that a value left
// over from any of them would show after the reset.
TEST(CPUState, ResetKeepsIdentityRegistersAndDropsAPendingLoad)
{
  CPUHarness harness;
  g_state.DCIC = 0x12;
  g_state.cache_control = 0x804;
  g_state.r[static_cast<u8>(Reg::t0)] = 7;
  g_state.delayed_load_reg = Reg::t0;
  g_state.delayed_load_value = 0xDEAD;
  g_state.next_delayed_load_reg = Reg::t1;
  g_state.next_delayed_load_value = 0xBEEF;

  CPU::Reset();

  EXPECT_EQ(g_state.PRID, 2u);
  EXPECT_EQ(g_state.DCIC, 0x12u);
  EXPECT_EQ(g_state.cache_control, 0x804u);
  EXPECT_EQ(g_state.pc, 0xBFC00000u);
  EXPECT_EQ(g_state.npc, 0xBFC00004u);
  EXPECT_EQ(g_state.pending_ticks, 0u);
  EXPECT_EQ(g_state.r[static_cast<u8>(Reg::t0)], 0u) << "the load of the old machine must not land after reset";
  // Reg::count stands for "no load pending" in both stages.
  EXPECT_EQ(g_state.delayed_load_reg, Reg::count);
  EXPECT_EQ(g_state.next_delayed_load_reg, Reg::count);
  EXPECT_TRUE(std::all_of(std::begin(g_state.icache_tags), std::end(g_state.icache_tags),
                          [](u32 tag) { return tag == CPU::ICACHE_INVALID_TAG; }));
}

// A load still in its delay stage belongs to the code before the jump, so SetPC has to write it to
// its register instead of losing it.
TEST(CPUState, SetPCCompletesThePendingLoad)
{
  CPUHarness harness;
  g_state.delayed_load_reg = Reg::a0;
  g_state.delayed_load_value = 0x1234;
  CPU::SetPC(0x80001000);
  EXPECT_EQ(g_state.r[static_cast<u8>(Reg::a0)], 0x1234u);
  EXPECT_EQ(g_state.delayed_load_reg, Reg::count);
  EXPECT_EQ(g_state.pc, 0x80001000u);

  // With nothing pending only the spare word takes the flush.
  const State before = g_state;
  CPU::SetPC(0x80001000);
  EXPECT_EQ(std::memcmp(g_state.r, before.r, sizeof(u32) * CPU::NUM_SAVED_REGS), 0);
}

TEST(CPUState, FailedFetchesRaiseInstructionBusErrorsAtTheVirtualAddress)
{
  struct Case
  {
    const char* name;
    u32 address;
  };
  // The last two addresses are uncached. The cached view of EXP1 behaves differently:
  // CachedFetchOfAnUnservedRegionCachesNoOperations expects no error there.
  static constexpr Case cases[] = {
    {"segment 1", 0x20000000},
    {"segment 6", 0xC0000000},
    {"uncached EXP1 without a board", 0xBF000000},
    {"uncached gap between I/O and EXP3", 0xBF900000},
  };

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CPUHarness harness;
    // SetPC fetches the first instruction itself, so the bus error is raised inside this call and
    // pc already holds the vector when it returns.
    CPU::SetPC(c.address);
    EXPECT_EQ(ExcCode(g_state.CAUSE), static_cast<u32>(CPU::Exception::IBE));
    EXPECT_EQ(g_state.CAUSE & CPU::CauseBits::BD, 0u);
    EXPECT_EQ(g_state.EPC, c.address) << "the handler must return to the virtual address";
    EXPECT_EQ(g_state.pc, VECTOR_BEV_CLEAR);
  }
}

TEST(CPUState, ExceptionEntryPushesTheModeStackAndPicksTheVector)
{
  CPUHarness harness;
  // Entry shifts the six mode bits left by two and clears the lowest pair: 0x0B (001011) becomes
  // 0x2C (101100), which leaves interrupts off and kernel mode on.
  g_state.SR = 0x0000000B; // IEc, KUc, KUp
  CPU::RaiseException(CPU::CauseBits::Make(CPU::Exception::Syscall, false, false, 0), 0x80001234);
  EXPECT_EQ(g_state.SR, 0x0000002Cu);
  EXPECT_EQ(g_state.EPC, 0x80001234u);
  EXPECT_EQ(g_state.pc, VECTOR_BEV_CLEAR);
  EXPECT_TRUE(g_state.exception_taken);

  g_state.SR = CPU::SRBits::BEV;
  g_state.CAUSE = 0x300; // software interrupt bits survive exception entry
  g_state.executing_instruction = 0;
  g_state.executing_pc = 0x80002000;
  // 0x2A does not fit the five-bit field and is cut to 0x0A, so the check below expects 10.
  CPU::RaiseInstructionException(0x2A);
  EXPECT_EQ(ExcCode(g_state.CAUSE), 10u) << "only the low five bits of the code are used";
  EXPECT_EQ(g_state.CAUSE & 0xFF00u, 0x300u);
  EXPECT_EQ(g_state.pc, VECTOR_BEV_SET);
}

// Sets up the moment between a taken branch and its delay slot: pc is at the slot and npc already
// at the target. Returning to the slot alone would lose the jump, so EPC has to name the branch,
// which then runs again.
TEST(CPUState, InterruptInATakenBranchDelaySlotReturnsToTheBranch)
{
  CPUHarness harness;
  constexpr u32 branch = 0x80004000, delay_slot = branch + 4, target = 0x80005000;
  g_state.pc = delay_slot;
  g_state.npc = target;
  g_state.next_in_delay_slot = true;
  g_state.branch_taken = true;
  // Bit 0 enables interrupts and bit 10 unmasks the line that CAUSE bit 10 marks as pending.
  g_state.SR = 0x401;
  g_state.CAUSE = 0x400;

  CPU::DispatchInterrupt();

  EXPECT_EQ(g_state.EPC, branch);
  EXPECT_EQ(g_state.JUMPDEST, target);
  // The mask keeps bits 31 and 30 and the exception code, leaving out the pending bit that is
  // still set.
  EXPECT_EQ(g_state.CAUSE & 0xC000007Cu, 0xC0000000u) << "BD and BT set, ExcCode 0";
  EXPECT_EQ(g_state.pc, VECTOR_BEV_CLEAR);
  EXPECT_EQ(g_state.SR & CPU::SRBits::IEc, 0u);
}

// The interrupt arrives with pc on a GTE command, which must take effect before the handler runs
// even though EPC still points at it.
TEST(CPUState, InterruptCompletesAGTECommandItWouldReturnTo)
{
  CPUHarness harness;
  constexpr u32 nclip = 0x4A000006;
  constexpr u32 command_pc = 0x80004000;
  SetRAMWord(0x4000, nclip);
  // Enables the pending interrupt but leaves CU2 clear, so the command is expected to run without
  // coprocessor 2 being marked usable.
  g_state.SR = 0x401;
  g_state.CAUSE = 0x400;
  g_state.pc = command_pc;
  g_state.npc = command_pc + 4;
  // Each word holds y in the upper half and x in the lower, giving the points (0,0), (1,0) and
  // (0,1). In NCLIP only the product x1 * y2 is then non-zero, so MAC0 becomes 1.
  GTE::WriteRegister(GTE::SXY0, 0x00000000);
  GTE::WriteRegister(GTE::SXY1, 0x00000001);
  GTE::WriteRegister(GTE::SXY2, 0x00010000);

  CPU::DispatchInterrupt();

  EXPECT_EQ(GTE::ReadRegister(GTE::MAC0), 1u) << "NCLIP ran before the interrupt";
  EXPECT_EQ(g_state.EPC, command_pc);
  // CE repeats bits 26 and 27 of the command word; for 0x4A000006 they are binary 10, which lands
  // in bits 28 and 29 as 0x20000000.
  EXPECT_EQ(g_state.CAUSE & 0x3000007Cu, 0x20000000u) << "CE 2 from the command word, ExcCode 0";
}

TEST(CPUState, ICacheFillsFromTheRequestedWordAndTagsByFullAddress)
{
  CPUHarness harness;
  SetRAMWord(0x1008, 0x11111111);
  SetRAMWord(0x100C, 0x22222222);
  g_state.pending_ticks = 0;

  // A line is 16 bytes, and filling starts at the requested word: offset 8 loads the words at 8
  // and 0xC, hence two ticks.
  EXPECT_TRUE(CPU::FillInstructionCacheLine(0x80001008));
  EXPECT_EQ(g_state.prefetched_instruction, 0x11111111u);
  // The low tag bits mark invalid words. Words 0 and 1 were not loaded, so the line address
  // 0x80001000 is combined with 3.
  EXPECT_EQ(g_state.icache_tags[0], 0x80001003u);
  EXPECT_EQ(g_state.pending_ticks, 2u) << "one tick per word filled";
  EXPECT_TRUE(CPU::ICacheHit(0x8000100C));
  EXPECT_FALSE(CPU::ICacheHit(0x80001000)) << "words before the requested one stay invalid";

  CPU::FillInstructionCacheLine(0x80001000);
  EXPECT_TRUE(CPU::ICacheHit(0x80001000));
  EXPECT_FALSE(CPU::ICacheHit(0x00001000)) << "KUSEG and KSEG0 copies have different tags";
}

TEST(CPUState, MisalignedCachedFetchReadsItsWordOnHitAndMiss)
{
  // A misaligned pc (a debugger or damaged state can set one) fetches the aligned word
  // whether the line is filled or already cached, and never reads past the line.
  CPUHarness harness;
  SetRAMWord(0x0FFC, 0x11223344);
  // A distinct neighbour exposes a read that is not aligned down: four bytes taken from 0x0FFE
  // would give 0x77881122 instead of the word at 0x0FFC.
  SetRAMWord(0x1000, 0x55667788);

  CPU::SetPC(0x80000FFE);
  EXPECT_EQ(g_state.prefetched_instruction, 0x11223344u) << "miss";
  // The first call filled the line, so this one takes the hit path. The word is the last in the
  // cache, where an unaligned read would run past the data array.
  CPU::SetPC(0x80000FFE);
  EXPECT_EQ(g_state.prefetched_instruction, 0x11223344u) << "hit in the last line";
}

TEST(CPUState, CachedFetchOfAnUnservedRegionCachesNoOperations)
{
  CPUHarness harness;
  g_state.pending_ticks = 0;
  // Unlike the uncached fetch from the same device, which raises a bus error, this succeeds: all
  // four words become valid zeros, which decode as sll zero, zero, 0, and no time is charged.
  EXPECT_TRUE(CPU::FillInstructionCacheLine(0x9F000000)) << "EXP1 without a board";
  EXPECT_EQ(g_state.prefetched_instruction, 0u);
  EXPECT_EQ(g_state.pending_ticks, 0u);
  EXPECT_TRUE(CPU::ICacheHit(0x9F00000C));
}

TEST(CPUState, StaleCachedWordIsReplacedByMemory)
{
  CPUHarness harness;
  constexpr u32 addiu_v0_5 = 0x24020005;
  constexpr u32 invalid_opcode = 0x50000000;
  SetRAMWord(0x30000, addiu_v0_5);
  CPU::FillInstructionCacheLine(0x80030000);
  // Changes only the cached copy; the tag stays valid and RAM still holds the addiu. A CPU that
  // trusted the cache would raise a reserved-instruction exception here.
  std::memcpy(&g_state.icache_data[CPU::GetICacheLine(0x80030000) * CPU::ICACHE_LINE_SIZE], &invalid_opcode,
              sizeof(invalid_opcode));
  CPU::SetPC(0x80030000);
  const u32 cause_before = g_state.CAUSE;

  // Stops at the next address, so just the one instruction under test is executed.
  harness.RunUntil(0x80030004);

  EXPECT_EQ(harness.GetReg(Reg::v0), 5u);
  EXPECT_EQ(g_state.CAUSE, cause_before) << "no reserved-instruction exception";
}

TEST(CPUState, SafeAccessesSplitByAlignmentAndRegion)
{
  CPUHarness harness;
  // Memory holds the bytes 11 22 33 44 55 66 77 88 from address 0. A word read at 2 takes 33 44 55
  // 66, which is 0x66554433 in little-endian order.
  SetRAMWord(0x0, 0x44332211);
  SetRAMWord(0x4, 0x88776655);
  u32 word = 0;
  EXPECT_TRUE(CPU::SafeReadMemoryWord(0x80000002, &word));
  EXPECT_EQ(word, 0x66554433u);
  EXPECT_TRUE(CPU::SafeReadMemoryWord(0xA0000001, &word));
  EXPECT_EQ(word, 0x55443322u);

  // A marker value, so that a partly completed read would be visible in the output.
  word = 0xABCD;
  EXPECT_FALSE(CPU::SafeReadMemoryWord(0x1F8003FE, &word)) << "the second half lies past the scratchpad";
  EXPECT_EQ(word, 0xABCDu) << "a failed read leaves the output alone";
  EXPECT_FALSE(CPU::SafeReadMemoryWord(0xBF8003FC, &word)) << "the scratchpad is not reachable through KSEG1";

  EXPECT_FALSE(CPU::SafeWriteMemoryWord(0xBFC00000, 1)) << "the BIOS is read-only";
  EXPECT_FALSE(CPU::SafeWriteMemoryWord(0x20000000, 1));
  // This write straddles the words at 4 and 8. Reading it back through KUSEG shows that both
  // segments reach the same RAM.
  EXPECT_TRUE(CPU::SafeWriteMemoryWord(0x80000006, 0xCAFEBABE));
  EXPECT_TRUE(CPU::SafeReadMemoryWord(0x00000006, &word));
  EXPECT_EQ(word, 0xCAFEBABEu);
  // An odd address forces the halfword to be split into bytes; the read then uses the scratchpad's
  // KSEG0 address.
  EXPECT_TRUE(CPU::SafeWriteMemoryHalfWord(0x1F800001, 0xBEEF));
  u16 half = 0;
  EXPECT_TRUE(CPU::SafeReadMemoryHalfWord(0x9F800001, &half));
  EXPECT_EQ(half, 0xBEEFu);
}

// Reads report a failure as the negated exception code and writes as the positive code, with 0 for
// success: 4 and 5 are address errors on load and store, 7 a data bus error. A misaligned read
// still records BadVAddr.
TEST(CPUState, CheckedMemoryRoutinesReportErrorsWithoutRaising)
{
  CPUHarness harness;
  SetRAMWord(0x100, 0x12345678);

  EXPECT_EQ(CPU::ReadMemoryWordChecked(0x80000100), 0x12345678);
  EXPECT_EQ(CPU::ReadMemoryWordChecked(0x80000002), -4);
  EXPECT_EQ(g_state.BadVAddr, 0x80000002u);
  EXPECT_EQ(CPU::ReadMemoryWordChecked(0xBF900000), -7);
  EXPECT_FALSE(g_state.bus_error_pending);
  EXPECT_EQ(CPU::WriteMemoryHalfWordChecked(0x80000001, 0), 5u);
  EXPECT_EQ(CPU::WriteMemoryWordChecked(0xBF900000, 0), 7u);
  // Offset 3 is the top byte of the little-endian word, so 0x12345678 turns into 0xAA345678.
  EXPECT_EQ(CPU::WriteMemoryByteChecked(0x80000103, 0xAA), 0u);
  EXPECT_EQ(CPU::ReadMemoryWordUnchecked(0x80000100), 0xAA345678u);
  EXPECT_FALSE(g_state.exception_taken);
}

TEST(CPUState, BranchAndDelaySlotInterpreterWaitsForDueEvents)
{
  CPUHarness harness;
  // With pending_ticks equal to downcount an event is already due. The call must return with pc on
  // the branch and nothing executed, so the pair can run once the event is handled.
  g_state.pending_ticks = 10;
  g_state.downcount = 10;
  g_state.r[static_cast<u8>(Reg::t0)] = 0;
  constexpr u32 beq_zero_zero = 0x10000004, addiu_t0_1 = 0x24080001;
  CPU::InterpretBranchAndDelaySlotNoPGXP(0x80001000, beq_zero_zero, addiu_t0_1);
  EXPECT_EQ(g_state.pc, 0x80001000u);
  EXPECT_EQ(harness.GetReg(Reg::t0), 0u);

  g_state.downcount = 1000;
  const u32 ticks_before = g_state.pending_ticks;
  CPU::InterpretBranchAndDelaySlotNoPGXP(0x80001000, beq_zero_zero, addiu_t0_1);
  EXPECT_EQ(harness.GetReg(Reg::t0), 1u);
  // The offset counts words from the delay slot: 0x80001004 + 4 * 4 = 0x80001014.
  EXPECT_EQ(g_state.pc, 0x80001014u) << "the delay slot ran, the branch target is next";
  EXPECT_EQ(g_state.pending_ticks, ticks_before + 2) << "one tick each, no fetch time";
}

TEST(CPUState, CoprocessorTwoTransfersWaitForTheRunningCommand)
{
  // Each word runs in the delay slot of a branch not taken, with a GTE command due at tick 100.
  constexpr u32 bne_zero_zero = 0x14000000;
  constexpr u32 START_TICKS = 10, GTE_DONE = 100, RTPS_CYCLES = 16;
  struct Case
  {
    const char* name;
    u32 word;
    u32 expected_ticks;
    // 0xFF cannot clash with a real code, since ExcCode returns at most 0x1F.
    u32 expected_exception; // 0xFF: none
  };
  // Waiting moves the clock to the completion tick, which absorbs the ticks of the two
  // instructions, so the result is 100 and not 102. The misaligned LWC2 faults before any wait and
  // ends at 10 + 2.
  static constexpr Case cases[] = {
    {"MFC2 v0, IR1", 0x48024800, GTE_DONE, 0xFF},
    {"MTC2 zero, IR1", 0x48804800, GTE_DONE, 0xFF},
    {"RTPS", 0x4A180001, GTE_DONE, 0xFF},
    {"SWC2 misaligned: waits, then faults", 0xE9000000, GTE_DONE, 5},
    {"LWC2 misaligned: faults without waiting", 0xC9000000, START_TICKS + 2, 4},
  };

  CPUHarness harness;
  // Fills the line in advance; otherwise the two faulting cases would also be charged for loading
  // the handler's first words.
  CPU::FillInstructionCacheLine(VECTOR_BEV_CLEAR); // the vector's fetch costs nothing
  for (const Case& c : cases)
  {
    g_state.SR = CPU::SRBits::CU2;
    g_state.CAUSE = 0;
    // Base register of the SWC2 and LWC2 words. Their offset is 0, so the address is misaligned by
    // two.
    g_state.r[static_cast<u8>(Reg::t0)] = 0x80001002;
    g_state.pending_ticks = START_TICKS;
    g_state.downcount = 1000;
    g_state.gte_completion_tick = GTE_DONE;

    CPU::InterpretBranchAndDelaySlotNoPGXP(0x80001000, bne_zero_zero, c.word);

    EXPECT_EQ(g_state.pending_ticks, c.expected_ticks) << c.name;
    if (c.expected_exception == 0xFF)
      EXPECT_FALSE(g_state.exception_taken) << c.name;
    else
      EXPECT_EQ(ExcCode(g_state.CAUSE), c.expected_exception) << c.name;
  }

  g_state.SR = CPU::SRBits::CU2;
  g_state.pending_ticks = START_TICKS;
  g_state.gte_completion_tick = GTE_DONE;
  CPU::InterpretBranchAndDelaySlotNoPGXP(0x80001000, bne_zero_zero, 0x4A180001);
  // The new end is counted from the old command's end, 100 + 16 = 116, not from the tick at which
  // the second command was reached.
  EXPECT_EQ(g_state.gte_completion_tick, GTE_DONE + RTPS_CYCLES) << "a command starts when the previous one ends";
}

TEST(CPUState, SwitchToTheInterpreterFetchesTheCurrentInstruction)
{
  CPUHarness harness;
  g_state.interpreter_in_use = false;
  g_state.pc = 0x1F900000; // nothing to fetch there
  // A non-zero marker, so the check for 0 below proves that the word was replaced.
  g_state.prefetched_instruction = 0xFFFFFFFF;
  CPU::ExecutionModeChanged();
  EXPECT_TRUE(g_state.interpreter_in_use);
  EXPECT_EQ(g_state.prefetched_instruction, 0u) << "an unreadable instruction becomes a no-operation";
  EXPECT_EQ(g_state.npc, 0x1F900004u);
}

// --- Save states ---------------------------------------------------------------

std::vector<u8> SaveCPU(u32 version)
{
  // Larger than the biggest section the size test expects (6629 bytes); the unused tail is cut off
  // after writing, so the vector's size is the section's size.
  std::vector<u8> data(16384);
  StateWrapper sw(data.data(), data.size(), StateWrapper::Mode::Write, version);
  EXPECT_TRUE(CPU::DoState(sw));
  data.resize(sw.GetPosition());
  return data;
}

// Returns the result instead of checking it, since a truncated section is expected to fail.
// Loading overwrites the global CPU state either way.
bool LoadCPU(std::vector<u8>& data, u32 version)
{
  StateWrapper sw(data.data(), data.size(), StateWrapper::Mode::Read, version);
  return CPU::DoState(sw);
}

TEST(CPUSaveState, SectionSizeFollowsTheVersion)
{
  struct Case
  {
    u32 version;
    size_t size;
  };
  // Neighbouring rows differ by the items named. The largest step is the instruction cache: 256
  // tags of 4 bytes plus 4096 data bytes make 5120, and 6628 - 5120 = 1508.
  static constexpr Case cases[] = {
    {73, 6629}, // everything
    {66, 6628}, // no execution-mode flag
    {60, 6627}, // no bus-error flag
    {58, 6628}, // an ignored byte before the load-delay fields
    {47, 1508}, // no instruction cache
  };

  CPUHarness harness;
  for (const Case& c : cases)
    EXPECT_EQ(SaveCPU(c.version).size(), c.size) << "version " << c.version;
}

TEST(CPUSaveState, OlderVersionsLoadWithTheirDefaults)
{
  CPUHarness harness;

  // Version 58: a stored delay register past the register file becomes "none".
  g_state.delayed_load_reg = static_cast<Reg>(40);
  g_state.delayed_load_value = 5;
  std::vector<u8> v58 = SaveCPU(58);
  ASSERT_TRUE(LoadCPU(v58, 58));
  EXPECT_EQ(g_state.delayed_load_reg, Reg::count);

  // Version 60 carries no bus-error flag.
  std::vector<u8> v60 = SaveCPU(60);
  // Set after saving, so the flag can only be false below if loading resets it. The cache tag for
  // version 47 is handled the same way.
  g_state.bus_error_pending = true;
  ASSERT_TRUE(LoadCPU(v60, 60));
  EXPECT_FALSE(g_state.bus_error_pending);

  // Version 47 carries no instruction cache: it loads all invalid.
  std::vector<u8> v47 = SaveCPU(47);
  g_state.icache_tags[3] = 0x80000030;
  ASSERT_TRUE(LoadCPU(v47, 47));
  EXPECT_EQ(g_state.icache_tags[3], CPU::ICACHE_INVALID_TAG);
}

TEST(CPUSaveState, DamagedLoadDelayRegistersLoadAsNoLoad)
{
  // A register number past the file would index outside it; r0 would make r0 non-zero.
  static constexpr u8 damaged_registers[] = {0, 35, 0xFF};

  CPUHarness harness;
  for (const u8 damaged : damaged_registers)
  {
    // Plants the bad number in live state so that it reaches the saved bytes; both delay stages
    // are covered because each is loaded as its own field.
    g_state.delayed_load_reg = static_cast<Reg>(damaged);
    g_state.delayed_load_value = 0x1234;
    g_state.next_delayed_load_reg = static_cast<Reg>(damaged);
    g_state.next_delayed_load_value = 0x5678;
    std::vector<u8> data = SaveCPU(CURRENT_STATE_VERSION);

    ASSERT_TRUE(LoadCPU(data, CURRENT_STATE_VERSION));
    EXPECT_EQ(g_state.delayed_load_reg, Reg::count) << "register " << unsigned{damaged};
    EXPECT_EQ(g_state.next_delayed_load_reg, Reg::count) << "register " << unsigned{damaged};
  }

  // A real pending load survives the round trip.
  g_state.delayed_load_reg = Reg::t0;
  g_state.delayed_load_value = 0x1234;
  std::vector<u8> data = SaveCPU(CURRENT_STATE_VERSION);
  // Clears the live field so that t0 can come only from the loaded data.
  g_state.delayed_load_reg = Reg::count;
  ASSERT_TRUE(LoadCPU(data, CURRENT_STATE_VERSION));
  EXPECT_EQ(g_state.delayed_load_reg, Reg::t0);
  EXPECT_EQ(g_state.delayed_load_value, 0x1234u);
}

TEST(CPUSaveState, ExecutionModeMismatchDiscardsTheLoadedCache)
{
  CPUHarness harness;
  g_state.icache_tags[3] = 0x80000030;
  g_state.interpreter_in_use = false; // as if saved from compiled code
  std::vector<u8> current = SaveCPU(CURRENT_STATE_VERSION);
  std::vector<u8> v66 = SaveCPU(66);

  g_state.interpreter_in_use = true;
  // Loaded before the current version on purpose: it leaves the tag valid, so the invalid tag
  // after the second load must come from the mismatch.
  ASSERT_TRUE(LoadCPU(v66, 66));
  EXPECT_EQ(g_state.icache_tags[3], 0x80000030u) << "version 66 cannot report a mismatch";

  ASSERT_TRUE(LoadCPU(current, CURRENT_STATE_VERSION));
  EXPECT_EQ(g_state.icache_tags[3], CPU::ICACHE_INVALID_TAG);
  // The running mode wins over the saved flag, which only serves to detect the mismatch.
  EXPECT_TRUE(g_state.interpreter_in_use);
}

TEST(CPUSaveState, TruncatedSectionFailsWithLaterItemsZero)
{
  CPUHarness harness;
  std::fill(std::begin(g_state.r), std::end(g_state.r), 0x55555555u);
  g_state.scratchpad[0] = 0x77;
  std::vector<u8> data = SaveCPU(CURRENT_STATE_VERSION);
  // Eight bytes precede the registers in the section, so the cut at 28 bytes keeps r0 to r4 and
  // nothing after them.
  data.resize(8 + 5 * sizeof(u32)); // cut after r4

  EXPECT_FALSE(LoadCPU(data, CURRENT_STATE_VERSION));
  // A failed load is not undone: what was read before the cut stays, and later fields become zero
  // instead of keeping their old values.
  EXPECT_EQ(g_state.r[4], 0x55555555u);
  EXPECT_EQ(g_state.r[5], 0u);
  EXPECT_EQ(g_state.pc, 0u);
  EXPECT_EQ(g_state.scratchpad[0], 0u);
}

TEST(CPUSaveState, RoundTripResumesExecutionIdentically)
{
  CPUHarness harness;
  ASSERT_TRUE(harness.LoadProgram("cpu_alu"));
  // The second argument bounds the run, and the assertion below makes sure the program has not
  // finished, or the resumed run would prove nothing.
  harness.RunUntil(0, 150); // stop part-way, mid-program
  ASSERT_FALSE(harness.Halted());

  std::vector<u8> state = SaveCPU(CURRENT_STATE_VERSION);
  // RAM is not in the CPU section, so it is copied separately. Without restoring it, the second
  // run would start with the first run's results already in memory.
  std::vector<u8> ram(Bus::g_ram_base, Bus::g_ram_base + Bus::g_ram_size);

  const u64 first_ticks = harness.RunUntilHalt();
  // 41 is the number of results the cpu_alu program records.
  const std::vector<u32> first_results = harness.ReadResults(41);
  const State first = g_state;

  std::memcpy(Bus::g_ram_base, ram.data(), ram.size());
  // Wipes the registers so that a load which failed to restore them could not pass on leftovers
  // from the first run.
  std::fill(std::begin(g_state.r), std::end(g_state.r), 0u);
  ASSERT_TRUE(LoadCPU(state, CURRENT_STATE_VERSION));
  const u64 second_ticks = harness.RunUntilHalt();

  // Equal tick counts need more than equal registers: timing also depends on the restored
  // instruction cache and pending stalls.
  EXPECT_EQ(second_ticks, first_ticks);
  EXPECT_EQ(harness.ReadResults(41), first_results);
  EXPECT_EQ(std::memcmp(g_state.r, first.r, sizeof(u32) * CPU::NUM_SAVED_REGS), 0);
  EXPECT_EQ(g_state.pc, first.pc);
  EXPECT_EQ(g_state.SR, first.SR);
}

} // namespace
