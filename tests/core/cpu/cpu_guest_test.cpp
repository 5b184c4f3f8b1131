// Guest programs run on the interpreter and compared on what they record.

#include "support/cpu_harness.h"

#include "core/cpu/cpu_core.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/mdec.h"
#include "core/sio.h"
#include "core/spu.h"
#include "core/timers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using TestSupport::CPUHarness;

constexpr u32 PARAMS_ADDRESS = 0x00020000u;

std::vector<u32> RunProgram(CPUHarness& harness, const char* name, u32 result_count)
{
  if (!harness.LoadProgram(name))
    return {};
  harness.RunUntilHalt();
  EXPECT_TRUE(harness.Halted()) << name << " did not reach its halt loop";
  return harness.ReadResults(result_count);
}

TEST(CPUGuest, IntegerArithmeticLogicShiftsMultiplyAndDivide)
{
  static constexpr u32 expected[] = {
    0x80000000, 0xFFFFFFFF, 0x000F000F, 0x0FFF0FFF, 0x0FF00FF0, 0xF000F000, // ADDU SUBU AND OR XOR NOR
    1,          0,          1,          1,                                   // SLT SLTU SLTI SLTIU
    0x80010000, 0x00008001, 0xFFFF0004,                                      // LUI ANDI XORI
    0xFFFFFFFD, 0x0000000F, 0x80000000, 2, 0xFFFFFFFD, 0x7FFFFFFD,           // shifts, amounts & 31
    0,          2,                                                           // r0 stays 0; rd = rs
    5,          0xFFFFFFFF,                                                  // DIV 5 / 0 (hi, lo)
    0xFFFFFFFB, 1,                                                           // DIV -5 / 0
    5,          0xFFFFFFFF,                                                  // DIVU 5 / 0
    0,          0x80000000,                                                  // DIV 0x80000000 / -1
    0xFFFFFFFF, 0xFFFFFFFD,                                                  // DIV -7 / 2
    1,          0x7FFFFFFF,                                                  // DIVU 0xFFFFFFFF / 2
    0x3FFFFFFF, 1,                                                           // MULT 0x7FFFFFFF squared
    0xFFFFFFFF, 0xFFFFFFFF,                                                  // MULT -1 * 1
    0xFFFFFFFE, 1,                                                           // MULTU 0xFFFFFFFF squared
    1,          0xFFFFFFFB,                                                  // MTHI, MTLO
  };

  CPUHarness harness;
  const std::vector<u32> results = RunProgram(harness, "cpu_alu", static_cast<u32>(std::size(expected)));
  ASSERT_EQ(results.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); i++)
    EXPECT_EQ(results[i], expected[i]) << "result " << i;
}

TEST(CPUGuest, LoadAndBranchDelaySlots)
{
  CPUHarness harness;
  const std::vector<u32> r = RunProgram(harness, "cpu_delay", 15);
  ASSERT_EQ(r.size(), 15u);

  EXPECT_EQ(r[0], 1u) << "the instruction after a load sees the old value";
  EXPECT_EQ(r[1], 0x11111111u) << "the second instruction after a load sees the new value";
  EXPECT_EQ(r[2], 5u) << "a write in the load delay slot cancels the load";
  EXPECT_EQ(r[3], 1u) << "two loads in a row: the old value is still visible after the second";
  EXPECT_EQ(r[4], 0x22222222u) << "two loads in a row deliver only the second value";
  EXPECT_EQ(r[5], 1u) << "MFC0 is load-delayed";
  EXPECT_EQ(r[6], 2u) << "PRID";
  EXPECT_EQ(r[7], 5u) << "a branch in a delay slot takes its target from the first branch's target";
  EXPECT_EQ(r[8], r[9]) << "BLTZAL not taken still links";
  EXPECT_EQ(r[10], r[11]) << "JALR ra, ra jumps to the old ra and links";
  EXPECT_EQ(r[12], 0u) << "BLTZAL ra tests the old ra";
  EXPECT_EQ(r[13], 2u) << "REGIMM rt=2 branches like BLTZ, rt=19 like BGEZ";
  EXPECT_EQ(r[14], 0x77u) << "REGIMM rt=2 and rt=19 do not link";
}

TEST(CPUGuest, LoadWidthsAndUnalignedMerges)
{
  static constexpr u32 expected[] = {
    0xFFFFFF80, 0x00000080, 0xFFFF8000, 0x00008000,  // LB LBU LH LHU
    0x11BBCCDD, 0x2211CCDD, 0x332211DD, 0x44332211,  // LWL offsets 0-3
    0x44332211, 0xAA443322, 0xAABB4433, 0xAABBCC44,  // LWR offsets 0-3
    0x443322AA, 0x4433AABB, 0x44AABBCC, 0xAABBCCDD,  // SWL offsets 0-3
    0xAABBCCDD, 0xBBCCDD11, 0xCCDD2211, 0xDD332211,  // SWR offsets 0-3
    0x80443322,                                      // LWR+LWL pair, back to back
    0x00000078, 0x56780000,                          // SB, SH
  };

  CPUHarness harness;
  const std::vector<u32> results = RunProgram(harness, "cpu_loadstore", static_cast<u32>(std::size(expected)));
  ASSERT_EQ(results.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); i++)
    EXPECT_EQ(results[i], expected[i]) << "result " << i;
}

TEST(CPUGuest, EveryExceptionKind)
{
  // Per case the handler records CAUSE, EPC, BadVAddr, SR and JUMPDEST, then
  // the program records the expected EPC and a destination register. CAUSE.CE
  // carries bits 26-27 of the faulting word whatever the instruction is.
  constexpr u32 ANY = 0xFFFFFFFEu;         // not checked
  constexpr u32 AT_EPC = 0xFFFFFFFFu;      // BadVAddr equals the expected EPC
  struct Case
  {
    const char* name;
    u32 cause;
    u32 bad_vaddr;
    u32 sr;
    bool jumpdest_is_dest;
    std::optional<u32> dest;
  };
  static const Case cases[] = {
    {"ADD overflow", 0x30, ANY, 0, false, 0x1234},
    {"ADDI overflow", 0x30, ANY, 0, false, 0x1234},
    {"SUB overflow", 0x30, ANY, 0, false, 0x1234},
    {"SYSCALL", 0x20, ANY, 0, false, {}},
    {"BREAK", 0x24, ANY, 0, false, {}},
    {"invalid opcode", 0x28, ANY, 0, false, {}},
    {"invalid SPECIAL function", 0x28, ANY, 0, false, {}},
    {"misaligned LW", 0x30000010, 0x80020002, 0, false, 0x5555},
    {"misaligned SH", 0x10000014, 0x80020001, 0, false, {}},
    {"JR to a misaligned target", 0x10, AT_EPC, 0, false, {}},
    {"COP2 unusable", 0x2000002C, ANY, 0, false, {}},
    {"bus error on load", 0x3000001C, ANY, 0, false, {}},
    {"bus error on store", 0x3000001C, ANY, 0, false, {}},
    {"fetch from an unmapped segment", 0xC0000018, ANY, 0, true, {}},
    {"overflow in a taken branch's delay slot", 0xC0000030, ANY, 0, true, {}},
    {"overflow in an untaken branch's delay slot", 0x80000030, ANY, 0, false, {}},
    {"COP1 unusable", 0x1000002C, ANY, 0, false, {}},
    {"COP3 unusable", 0x3000002C, ANY, 0, false, {}},
    {"LWC0 unusable", 0x2C, ANY, 0, false, {}},
    {"LWC1 unusable", 0x1000002C, ANY, 0, false, {}},
    {"LWC3 unusable", 0x3000002C, ANY, 0, false, {}},
    {"SWC0 unusable, kernel mode too", 0x2C, ANY, 0, false, {}},
    {"SWC1 unusable", 0x1000002C, ANY, 0, false, {}},
    {"SWC3 unusable", 0x3000002C, ANY, 0, false, {}},
    {"usable coprocessors 0, 1 and 3 ignore these opcodes", 0x20, ANY, 0xB0000000, false, {}},
    {"COP0 in user mode", 0x2C, ANY, 0x2C, false, {}},
  };
  constexpr u32 words_per_case = 7;

  CPUHarness harness;
  const std::vector<u32> r = RunProgram(harness, "cpu_exceptions", static_cast<u32>(std::size(cases)) * words_per_case);
  ASSERT_EQ(r.size(), std::size(cases) * words_per_case);

  for (size_t i = 0; i < std::size(cases); i++)
  {
    const Case& c = cases[i];
    const u32* rec = &r[i * words_per_case];
    const u32 cause = rec[0], epc = rec[1], bad_vaddr = rec[2], sr = rec[3], jumpdest = rec[4];
    const u32 expected_epc = rec[5], dest = rec[6];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cause, c.cause);
    EXPECT_EQ(epc, expected_epc);
    if (c.bad_vaddr != ANY)
    {
      EXPECT_EQ(bad_vaddr, (c.bad_vaddr == AT_EPC) ? expected_epc : c.bad_vaddr);
    }
    EXPECT_EQ(sr, c.sr);
    if (c.jumpdest_is_dest)
    {
      EXPECT_EQ(jumpdest, dest);
    }
    if (c.dest)
    {
      EXPECT_EQ(dest, *c.dest) << "destination register must be left unchanged";
    }
  }
}

// A fetch from the scratchpad or I/O area is an instruction bus error at the fetched address, except
// from the DMA and SPU registers, which the fetch reads like a load.
TEST(CPUGuest, CodeFetchedFromTheIOArea)
{
  struct Case
  {
    const char* name;
    u32 cause;
    u32 epc;
  };
  static const Case cases[] = {
    {"scratchpad, cached", 0x18, 0x1F800000},
    {"scratchpad, uncached", 0x18, 0xBF800000},
    {"MDEC registers", 0x18, 0x1F801820},
    {"interrupt controller, uncached", 0x18, 0xBF801070},
    {"DMA registers, cached: runs and returns", 0x20, 0},
    {"DMA registers, uncached: runs and returns", 0x20, 0},
    {"SPU registers: read like a load (voice 0's volumes hold 0xFFFFFFFF)", 0x30000028, 0x1F801C00},
  };
  constexpr u32 words_per_case = 5;

  CPUHarness harness;
  SPU::Reset();
  SPU::WriteRegister(0x000, 0xFFFF);
  SPU::WriteRegister(0x002, 0xFFFF);
  const std::vector<u32> r = RunProgram(harness, "cpu_fetch_io", static_cast<u32>(std::size(cases)) * words_per_case);
  ASSERT_EQ(r.size(), std::size(cases) * words_per_case);
  for (size_t i = 0; i < std::size(cases); i++)
  {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(r[i * words_per_case], cases[i].cause);
    if (cases[i].epc != 0)
    {
      EXPECT_EQ(r[i * words_per_case + 1], cases[i].epc);
    }
    else
    {
      const u32 epc = r[i * words_per_case + 1];
      EXPECT_TRUE(epc >= CPUHarness::PROGRAM_BASE && epc < CPUHarness::PROGRAM_BASE + 0x1000)
        << std::hex << epc << ": the SYSCALL after the return, in the program";
    }
  }
}

// Read-backs recorded on consoles: the ordering-table channel's control bits and its fill, whole-register
// sub-word stores to DMA, interrupt and timer registers, the 8-bit serial mode, the MDEC reset status.
TEST(CPUGuest, ConsoleIORegisterQuirks)
{
  static constexpr u32 expected[] = {
    0x50000002, 0x00000002,                         // channel 6 control after 0x70770703 and 0
    0x0003001C, 0x00030018, 0x00030014, 0x00FFFFFF, // the four-word table, top down
    0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A,             // below, above and far below: untouched
    0x00345678,                                     // SB to DMA0 MADR
    0x00000678,                                     // SB to I_MASK, halfword read
    0x00005678,                                     // SH to the upper half of timer 1's target
    0x00000078,                                     // SIO_MODE
    0x80040000,                                     // MDEC status after a reset
  };

  CPUHarness harness;
  DMA::Reset();
  InterruptController::Reset();
  Timers::Reset();
  SIO::Reset();
  MDEC::Reset();
  const std::vector<u32> r = RunProgram(harness, "console_io_quirks", static_cast<u32>(std::size(expected)));
  ASSERT_EQ(r.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); i++)
    EXPECT_EQ(r[i], expected[i]) << "result " << i;
}

TEST(CPUGuest, SoftwareInterrupts)
{
  CPUHarness harness;
  const std::vector<u32> r = RunProgram(harness, "cpu_interrupts", 13);
  ASSERT_EQ(r.size(), 13u);

  EXPECT_EQ(r[0], 0xAAu) << "a masked interrupt must not be taken";
  for (u32 base : {1u, 7u})
  {
    SCOPED_TRACE(base == 1 ? "after MTC0 CAUSE" : "after RFE");
    EXPECT_EQ(r[base + 0], 0x100u) << "CAUSE: ExcCode 0, IP bit 8 still set";
    EXPECT_EQ(r[base + 1], r[base + 5]) << "EPC: the next instruction";
    EXPECT_EQ(r[base + 3], 0x104u) << "SR: IEc pushed to IEp";
  }
}

TEST(CPUGuest, Cop0WriteMasksAndCommands)
{
  CPUHarness harness;
  ASSERT_TRUE(harness.LoadProgram("cpu_cop0"));
  harness.RunUntilHalt();
  ASSERT_TRUE(harness.Halted());
  const std::vector<u32> r = harness.ReadResults(15);

  EXPECT_EQ(r[0], 0xF27FFF3Fu) << "SR write mask";
  EXPECT_EQ(r[1], 0x00000300u) << "CAUSE write mask";
  EXPECT_EQ(r[2], 0xFF80F03Fu) << "DCIC write mask";
  EXPECT_EQ(r[3], 0x1000003Fu) << "RFE";
  EXPECT_EQ(r[4], 0u);
  EXPECT_EQ(r[5], 0u);
  EXPECT_EQ(r[6], 0u);
  EXPECT_EQ(r[7], r[8]) << "EPC ignores MTC0";
  EXPECT_EQ(r[9], 2u) << "PRID ignores MTC0";
  EXPECT_EQ(r[10], 0x55u) << "an unknown COP0 command raises nothing";
  EXPECT_EQ(r[11], 0x28u) << "TLBWR raises a reserved-instruction exception";
}

TEST(CPUGuest, IsolatedCacheStoresReachTheCacheNotMemory)
{
  constexpr u32 ram_word_before = 0xCAFEF00D;
  CPUHarness harness;
  ASSERT_TRUE(harness.LoadProgram("cpu_isolated_cache"));
  harness.WriteRAMWord(0x10, ram_word_before);
  harness.RunUntilHalt();
  ASSERT_TRUE(harness.Halted());

  EXPECT_EQ(harness.ReadResults(1)[0], 0u) << "the isolated load reads the cache data";
  EXPECT_EQ(CPU::g_state.icache_tags[1], 0x8000001Fu) << "the store tags the line with every word invalid";
  EXPECT_EQ(harness.ReadRAMWord(0x10), ram_word_before) << "an isolated KSEG0 store leaves RAM alone";
  EXPECT_EQ(harness.ReadRAMWord(0x14), 0x12345678u) << "a KSEG1 store still writes RAM";
  for (u32 i = 0x10; i < 0x14; i++)
    EXPECT_EQ(CPU::g_state.icache_data[i], 0u);
}

// Ticks of one extra iteration of a timed loop, so the cache fill of the first pass cancels out.
u64 TicksPerIteration(u32 mode, u32 rs, u32 rt = 3)
{
  u64 ticks[2];
  for (u32 run = 0; run < 2; run++)
  {
    CPUHarness harness;
    if (!harness.LoadProgram("cpu_timing"))
      return 0;
    harness.WriteRAMWord(PARAMS_ADDRESS + 0, rs);
    harness.WriteRAMWord(PARAMS_ADDRESS + 4, rt);
    harness.WriteRAMWord(PARAMS_ADDRESS + 8, 4 + run);
    harness.WriteRAMWord(PARAMS_ADDRESS + 12, mode);
    ticks[run] = harness.RunUntilHalt();
    EXPECT_TRUE(harness.Halted());
  }
  return ticks[1] - ticks[0];
}

TEST(CPUGuest, MultiplyDivideStallsAndFetchCosts)
{
  enum Mode : u32
  {
    MultMflo,
    MultuMflo,
    DivMflo,
    DivMtlo,
    UncachedLoop,
    CachedLoop,
  };
  struct Case
  {
    const char* name;
    Mode mode;
    u32 rs;
    u64 ticks; // per iteration
  };
  static constexpr Case cases[] = {
    // The multiply's own tick, the MFLO stall until the result is ready
    // (7, 10 or 14 ticks after that tick, 37 for a divide), then the loop's
    // remaining three instructions.
    {"MULT rs 0x7FF", MultMflo, 0x7FF, 1 + 7 + 3},
    {"MULT rs 0x800", MultMflo, 0x800, 1 + 10 + 3},
    {"MULT rs 0x100000", MultMflo, 0x100000, 1 + 14 + 3},
    {"MULT rs -0x800 counts as 0x7FF", MultMflo, 0xFFFFF800, 1 + 7 + 3},
    {"MULT rs -0x801 counts as 0x800", MultMflo, 0xFFFFF7FF, 1 + 10 + 3},
    {"MULTU rs 0xFFFFFFFF", MultuMflo, 0xFFFFFFFF, 1 + 14 + 3},
    {"DIV", DivMflo, 7, 1 + 37 + 3},
    {"MTLO does not stall", DivMtlo, 7, 5},
    {"uncached fetches cost 6 ticks each", UncachedLoop, 0, 3 * 7},
    {"cache hits cost nothing", CachedLoop, 0, 3},
  };

  for (const Case& c : cases)
    EXPECT_EQ(TicksPerIteration(c.mode, c.rs), c.ticks) << c.name;
}

} // namespace
