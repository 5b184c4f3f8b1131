// Whole blocks compiled from guest RAM: what the code cache does with a block it cannot compile, the
// BIOS call hooks at block entry, and the event test between instructions.

#include "recompiler_fixture.h"
#include "x64_disassembly.h"

#include "core/cpu/cpu_code_cache_private.h"
#include "core/settings.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace RecompilerTest;
using namespace CPU::CodeCache;

// An event falling due in the middle of a block leaves it right after the instruction that reached
// the downcount: pc is that instruction's address + 4, and the instructions before it have run.
struct EventStop
{
  u32 runs = 0;
  u32 pc = 0;
  u32 t0 = 0;
};
EventStop s_event_stop;

class RecompilerBlocks : public RecompilerFixture
{
protected:
  void WriteWords(u32 physical, const std::vector<u32>& words)
  {
    for (u32 i = 0; i < words.size(); i++)
      m_harness.WriteRAMWord(physical + i * 4, words[i]);
  }

  // The listing of the block compiled at pc.
  std::vector<std::string> CompiledListing(u32 pc)
  {
    CompileOrRevalidateBlock(pc);
    const Block* block = LookupBlock(pc);
    if (!block || !block->host_code)
      return {};
    return Disassemble(block->host_code, block->host_code_bytes);
  }

  // Runs the block at 0x80010000 (its lines already tagged: the entry costs nothing) from tick 0 with
  // t0 = 0 until an event due `delay` ticks later stops execution.
  void RunUntilEventStop(u32 delay)
  {
    CPU::CodeCache::Reset();
    s_event_stop = {};
    CPU::g_state.r[8] = 0;
    for (u32 line = 0x80010000; line < 0x80010030; line += 0x10)
      CPU::g_state.icache_tags[CPU::GetICacheLine(line)] = line;
    CPU::g_state.pending_ticks = 0;
    CPU::g_state.muldiv_completion_tick = 0;
    TimingEvent stop("Mid-block stop", delay, delay, [](void*, u32, u32) {
      s_event_stop.runs++;
      s_event_stop.pc = CPU::g_state.pc;
      s_event_stop.t0 = CPU::g_state.r[8];
      TimingEvents::CancelRunningEvent();
      CPU::ExitExecution();
    }, nullptr);
    stop.Activate();
    RunFromStubs(0x80010000);
    stop.Deactivate();
  }
};

constexpr u32 NOP = 0;
constexpr u32 JR_RA = 0x03E00008;
constexpr u32 ADDIU_T0_1 = 0x25080001;
constexpr u32 INVALID_WORD = 0xFC000000;

TEST_F(RecompilerBlocks, ABranchWithoutItsDelaySlotIsInterpreted)
{
  WriteWords(0x10000, {ADDIU_T0_1, JR_RA, INVALID_WORD});
  CompileOrRevalidateBlock(0x80010000);
  const Block* block = LookupBlock(0x80010000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->state, BlockState::InterpretOnly);
  EXPECT_EQ(GetHostCodeEntry(0x80010000), g_stub_interpret_block);

  // With its delay slot the same branch compiles.
  WriteWords(0x20000, {ADDIU_T0_1, JR_RA, NOP});
  CompileOrRevalidateBlock(0x80020000);
  ASSERT_NE(LookupBlock(0x80020000), nullptr);
  EXPECT_EQ(LookupBlock(0x80020000)->state, BlockState::Current);
}

TEST_F(RecompilerBlocks, BIOSCallHooksAreCalledOnlyAtTheVectorsThemselves)
{
  struct Case
  {
    u32 pc;
    bool tty_logging;
    const void* hook;
  };
  const Case cases[] = {
    {0x000000A0, true, reinterpret_cast<const void*>(&CPU::TTYHookA0)},
    {0x000000B0, true, reinterpret_cast<const void*>(&CPU::TTYHookB0)},
    {0x000000A0, false, nullptr},
    {0x800000A0, true, nullptr},
    {0xA00000B0, true, nullptr},
  };
  WriteWords(0xA0, {ADDIU_T0_1, JR_RA, NOP, NOP, ADDIU_T0_1, JR_RA, NOP});
  const std::string a0 = "call " + Target(reinterpret_cast<const void*>(&CPU::TTYHookA0));
  const std::string b0 = "call " + Target(reinterpret_cast<const void*>(&CPU::TTYHookB0));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.pc);
    SCOPED_TRACE(c.tty_logging);
    g_settings.bios_tty_logging = c.tty_logging;
    CPU::CodeCache::Reset();
    const std::vector<std::string> lines = CompiledListing(c.pc);
    g_settings.bios_tty_logging = false;
    ASSERT_FALSE(lines.empty());
    const auto calls = [&lines](const std::string& call) { return std::count(lines.begin(), lines.end(), call); };
    EXPECT_EQ(calls(a0), c.hook == reinterpret_cast<const void*>(&CPU::TTYHookA0) ? 1 : 0);
    EXPECT_EQ(calls(b0), c.hook == reinterpret_cast<const void*>(&CPU::TTYHookB0) ? 1 : 0);
  }
}

TEST_F(RecompilerBlocks, AnEventDueMidBlockLeavesAfterTheInstructionThatReachedIt)
{
  WriteWords(0x10000, {ADDIU_T0_1, ADDIU_T0_1, ADDIU_T0_1, ADDIU_T0_1, ADDIU_T0_1, ADDIU_T0_1, JR_RA, NOP});
  for (const s32 delay : {1, 3, 5})
  {
    SCOPED_TRACE(delay);
    RunUntilEventStop(static_cast<u32>(delay));
    EXPECT_EQ(s_event_stop.runs, 1u);
    EXPECT_EQ(s_event_stop.t0, static_cast<u32>(delay)) << "one instruction per tick";
    EXPECT_EQ(s_event_stop.pc, 0x80010000u + 4 * s_event_stop.t0);
  }
}

// Also when the instructions between the tests spend more than their cycle: a load from RAM, whose bus
// time may be anything on its slow path, and an mflo that waits for its multiply. Every tick at which
// the event can fall leaves after the same instruction as a test after each one would.
TEST_F(RecompilerBlocks, EventsDueAfterLoadsAndMultipliesLeaveAfterTheInstructionThatReachedThem)
{
  constexpr u32 LW_T1 = 0x8C090100;   // lw t1, 0x100(zero)
  constexpr u32 MULT_T0 = 0x01080018; // mult t0, t0 (small: 7 ticks)
  constexpr u32 MFLO_T2 = 0x00005012; // mflo t2
  struct Case
  {
    const char* name;
    std::vector<u32> words; // before jr ra; nop
    std::vector<u32> ticks; // each instruction's
  };
  const Case cases[] = {
    {"load", {ADDIU_T0_1, ADDIU_T0_1, LW_T1, ADDIU_T0_1, ADDIU_T0_1, ADDIU_T0_1}, {1, 1, 1 + Bus::RAM_READ_TICKS, 1, 1, 1}},
    {"multiply", {ADDIU_T0_1, MULT_T0, MFLO_T2, ADDIU_T0_1, ADDIU_T0_1, ADDIU_T0_1}, {1, 1, 7, 1, 1, 1}},
    {"both", {LW_T1, ADDIU_T0_1, MULT_T0, ADDIU_T0_1, MFLO_T2, ADDIU_T0_1}, {1 + Bus::RAM_READ_TICKS, 1, 1, 1, 6, 1}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<u32> words = c.words;
    words.insert(words.end(), {JR_RA, NOP});
    WriteWords(0x10000, words);
    u32 total = 0;
    for (const u32 t : c.ticks)
      total += t;
    for (u32 delay = 1; delay <= total; delay++)
    {
      SCOPED_TRACE(delay);
      // The instruction whose ticks reach the delay, and the additions up to it.
      u32 last = 0;
      u32 additions = 0;
      for (u32 reached = 0;; last++)
      {
        reached += c.ticks[last];
        additions += (c.words[last] == ADDIU_T0_1) ? 1 : 0;
        if (reached >= delay)
          break;
      }

      RunUntilEventStop(delay);
      EXPECT_EQ(s_event_stop.runs, 1u);
      EXPECT_EQ(s_event_stop.pc, 0x80010000u + 4 * (last + 1));
      EXPECT_EQ(s_event_stop.t0, additions);
    }
  }
}

// A block whose entry test covers it to its end jumps on to its successor untested: an event due at any
// of its ticks, the delay slot's among them, still stops where the tests after each instruction would.
TEST_F(RecompilerBlocks, EventsDueBeforeALinkedExitStopWhereTheTestsWould)
{
  constexpr u32 BEQ_ZERO_PLUS_2 = 0x10000002; // beq zero, zero, +2 words after the delay slot
  constexpr u32 BNE_T0_PLUS_2 = 0x15000002;   // bne t0, zero, +2
  struct Case
  {
    const char* name;
    u32 branch;
  };
  for (const Case& c : {Case{"jump", BEQ_ZERO_PLUS_2}, Case{"conditional", BNE_T0_PLUS_2}})
  {
    SCOPED_TRACE(c.name);
    WriteWords(0x10000, {ADDIU_T0_1, ADDIU_T0_1, ADDIU_T0_1, c.branch, ADDIU_T0_1, NOP, NOP, ADDIU_T0_1,
                         ADDIU_T0_1, JR_RA, NOP});
    // Per tick: where execution stops and the additions made. The branch's tick stops before its delay
    // slot; the delay slot's at the target, which the block's exits jump to.
    const struct
    {
      u32 pc_offset, t0;
    } stops[] = {{0x04, 1}, {0x08, 2}, {0x0C, 3}, {0x10, 3}, {0x18, 4}, {0x1C, 4}, {0x20, 5}};
    for (u32 delay = 1; delay <= std::size(stops); delay++)
    {
      SCOPED_TRACE(delay);
      RunUntilEventStop(delay);
      EXPECT_EQ(s_event_stop.runs, 1u);
      EXPECT_EQ(s_event_stop.pc, 0x80010000u + stops[delay - 1].pc_offset);
      EXPECT_EQ(s_event_stop.t0, stops[delay - 1].t0);
    }
  }
}

} // namespace
