// Blocks, tables, invalidation and fault handling of the code cache, driven directly.

#include "fake_recompiler.h"

#include "support/cpu_harness.h"
#include "support/log_recorder.h"

#include "core/bus.h"
#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/gdb_server_private.h"
#include "core/settings.h"
#include "core/system_hooks.h"
#include "core/timing_event.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using namespace CPU::CodeCache;
using TestSupport::CPUHarness;

// SLL r0, r0, 0 encodes as the all-zero word, so zeroed memory reads as a run of NOPs.
constexpr u32 NOP = 0;
constexpr u32 SYSCALL = 0x0000000C;
// JR is SPECIAL funct 8 with the register in rs: (31 << 21) | 8 = 0x03E00008. The word after it is
// its delay slot and still runs, so a block built from it needs at least two words.
constexpr u32 JR_RA = 0x03E00008;

// Opcode 9 sits in the top six bits. The mask keeps a negative immediate from spilling into rt and
// rs. Addiu(2, 0, 5) gives 0x24020005, which puts 5 in v0.
constexpr u32 Addiu(u32 rt, u32 rs, u32 imm)
{
  return (9u << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// The offset counts words from the delay slot, not from the branch. 0xFFFF (-1) therefore branches
// to itself, and 0xFFFE (-2) goes to the instruction before the branch.
constexpr u32 Beq(u32 rs, u32 rt, u32 offset)
{
  return (4u << 26) | (rs << 21) | (rt << 16) | (offset & 0xFFFF);
}
// Opcode 1 covers several branches that compare with zero; the 1 in the rt field selects BGEZ.
constexpr u32 Bgez(u32 rs, u32 offset)
{
  return (1u << 26) | (rs << 21) | (1u << 16) | (offset & 0xFFFF);
}
// Opcode 0, where funct picks the operation. The shift amount in bits 6 to 10 stays zero, so this
// helper can't build shifts by a constant other than zero.
constexpr u32 Special(u32 rs, u32 rt, u32 rd, u32 funct)
{
  return (rs << 21) | (rt << 16) | (rd << 11) | funct;
}
constexpr u32 Lw(u32 rt, u32 rs, u32 imm)
{
  return (35u << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

// The frame number the code cache sees through the hook. Tests set it directly to move inside or
// past the windows in which recompiles and invalidations are counted, without running any frames.
u32 s_frame = 0;

// Gives each test a new machine in the cached interpreter, a frame counter at 0 and an empty
// recorder. Tests of the recompilers change g_settings themselves and then call Reset when they
// need the stubs and host code tables.
class CodeCacheTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_hooks = SystemHooks::g_installed;
    // The hook is set before the machine is built, so the frame number is already under the test's
    // control during construction. The lambda can do without captures because s_frame has static
    // storage.
    SystemHooks::g_installed.get_frame_number = [] { return s_frame; };
    s_frame = 0;
    m_harness = std::make_unique<CPUHarness>(CPUExecutionMode::CachedInterpreter);
    // Cleared last, so anything recorded while the machine was being built doesn't count in the
    // tests' expectations.
    FakeRecompiler::g_recording = {};
  }

  void TearDown() override
  {
    // The machine goes first, while the settings and hooks it ran with are still in place. The
    // settings are global and would otherwise carry over into the next test.
    m_harness.reset();
    g_settings.cpu_execution_mode = CPUExecutionMode::Interpreter;
    g_settings.cpu_fastmem_mode = CPUFastmemMode::Disabled;
    g_settings.cpu_recompiler_block_linking = false;
    SystemHooks::g_installed = m_saved_hooks;
  }

  // Through the unprotected view: no fault, no invalidation.
  void WriteCode(u32 physical, std::initializer_list<u32> words)
  {
    for (const u32 word : words)
    {
      // physical is a byte offset into RAM, not a guest address. Since the cache isn't told, a
      // block already made from these words keeps its old state until something invalidates it or
      // compares its code.
      std::memcpy(Bus::g_unprotected_ram_base + physical, &word, sizeof(word));
      physical += 4;
    }
  }

  // Makes a record without running or compiling it. Null means the code at pc can't form a block;
  // callers that dereference the result at once rely on having written a valid one.
  Block* Create(u32 pc)
  {
    BlockReadInfo info;
    if (!ReadBlockInstructions(pc, &info))
      return nullptr;
    return CreateBlock(pc, info);
  }

  // Held by pointer so that a test can replace the machine halfway, as the self-loop test does for
  // each period.
  std::unique_ptr<CPUHarness> m_harness;
  SystemHooks::Hooks m_saved_hooks;
};

// --- Analysis --------------------------------------------------------------------------------------

TEST(CodeCacheAnalysis, InstructionClassification)
{
  struct Case
  {
    const char* name;
    u32 word;
    bool branch, direct, unconditional, load, store, load_delay;
  };
  // BEQ of a register with itself is always taken, so it counts as unconditional. BGEZ r0 is
  // always taken too, yet is expected as conditional: the classification doesn't look for that
  // case. MFC2 is the row that keeps load and load_delay apart: it reads no memory but its result
  // still arrives late.
  static constexpr Case cases[] = {
    {"BEQ r0, r0 is unconditional", Beq(0, 0, 4), true, true, true, false, false, false},
    {"BEQ r1, r0 is conditional", Beq(1, 0, 4), true, true, false, false, false, false},
    {"BGEZ r0 is conditional", Bgez(0, 4), true, true, false, false, false, false},
    {"JR", JR_RA, true, false, true, false, false, false},
    {"LW writes through the load delay", Lw(2, 3, 0), false, false, false, true, false, true},
    {"LWC2 is a load without load delay", (50u << 26) | (3u << 21) | (4u << 16), false, false, false, true, false, false},
    {"MFC2 writes through the load delay", (18u << 26) | (2u << 16) | (5u << 11), false, false, false, false, false, true},
    {"SWC2 is a store", (58u << 26), false, false, false, false, true, false},
    {"LWC1 is neither", (49u << 26), false, false, false, false, false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const InstructionInfo info = MakeInstructionInfo(c.word, 0x100, false, false);
    EXPECT_TRUE(IsValidInstruction(c.word));
    EXPECT_EQ(info.is_branch, c.branch);
    EXPECT_EQ(info.is_direct_branch, c.direct);
    EXPECT_EQ(info.is_unconditional_branch, c.unconditional);
    EXPECT_EQ(info.is_load, c.load);
    EXPECT_EQ(info.is_store, c.store);
    EXPECT_EQ(info.writes_via_load_delay, c.load_delay);
  }
  // These three have no entry in the instruction set: 63 << 26 is 0xFC000000, and SPECIAL funct 1
  // and opcode 47 are gaps in their tables.
  EXPECT_FALSE(IsValidInstruction(0xFC000000)) << "op 63";
  EXPECT_FALSE(IsValidInstruction(Special(0, 0, 0, 1))) << "SPECIAL funct 1";
  EXPECT_FALSE(IsValidInstruction(47u << 26)) << "op 47";
}

// A block record built by hand: header, words, infos.
struct HandBlock
{
  // One allocation holds the header and both arrays: for two words, sizeof(Block) + 8 + 2 *
  // sizeof(InstructionInfo) bytes. The trailing parentheses zero it, so fields not set below start
  // at 0.
  explicit HandBlock(std::initializer_list<u32> words)
    : storage(new(std::align_val_t{16}) u8[sizeof(Block) + words.size() * (4 + sizeof(InstructionInfo))]())
  {
    // A view into storage, which owns the bytes; it must not outlive the HandBlock.
    block = reinterpret_cast<Block*>(storage.get());
    block->size = static_cast<u32>(words.size());
    u32 i = 0;
    for (const u32 w : words)
    {
      block->Instructions()[i] = w;
      // The pc passed is the word's offset, as if the block began at address 0.
      block->Infos()[i] = MakeInstructionInfo(w, i * 4, false, false);
      i++;
    }
  }
  struct Deleter
  {
    // Memory from new with an explicit alignment must go back through the matching aligned
    // delete[]; the default deleter of unique_ptr would use the wrong one.
    void operator()(u8* p) const { ::operator delete[](p, std::align_val_t{16}); }
  };
  std::unique_ptr<u8[], Deleter> storage;
  Block* block;
};

TEST(CodeCacheAnalysis, RegisterLivenessRunsBackwards)
{
  using namespace RegFlags;
  // Checked as a pair: the test masks with both bits and compares with both, so having just one of
  // them set fails.
  constexpr u8 LIVE_ACCESSED = RegLive | RegAccessed;

  // ADDU r2, r2, r3 after a NOP: r2 is written and read, so before it r2 is live and read.
  HandBlock addu({NOP, Special(2, 3, 2, 33)});
  FillBlockRegInfo(addu.block);
  const InstructionInfo* i = addu.block->Infos();
  // The NOP itself doesn't touch r2. Its flags describe what follows it: walking backwards, ADDU's
  // write ends the life of r2, then its read of r2 starts it again.
  EXPECT_EQ(i[0].reg_flags[2] & LIVE_ACCESSED, LIVE_ACCESSED);
  EXPECT_EQ(i[1].read_regs[0], 3);
  EXPECT_EQ(i[1].read_regs[1], 2);
  // Unused entries of read_regs stay 0, which can't be confused with a real read worth tracking
  // because r0 is constant.
  EXPECT_EQ(i[1].read_regs[2], 0);
  for (u32 r = 0; r < CPU::NUM_SAVED_REGS; r++)
    EXPECT_TRUE(i[1].reg_flags[r] & RegLive) << "every register is live when the block is left: " << r;

  // MFLO r4 reads LO (33); MULT r5, r6 reads 5 and 6.
  HandBlock muldiv({NOP, Special(5, 6, 0, 24), Special(0, 0, 4, 18)});
  // Walking backwards, MFLO makes LO live, then MULT writes it and ends that. At the NOP the old
  // LO is therefore dead, although every register was live at the end.
  FillBlockRegInfo(muldiv.block);
  EXPECT_EQ(muldiv.block->Infos()[2].read_regs[0], 33);
  EXPECT_EQ(muldiv.block->Infos()[1].read_regs[0], 5);
  EXPECT_EQ(muldiv.block->Infos()[1].read_regs[1], 6);
  EXPECT_FALSE(muldiv.block->Infos()[0].reg_flags[33] & RegLive) << "MULT overwrites LO before MFLO reads it";

  HandBlock single({Special(2, 3, 2, 33)});
  FillBlockRegInfo(single.block);
  EXPECT_EQ(single.block->Infos()[0].read_regs[0], 0);
  // With a single instruction there is nothing ahead of it to prepare for: the flags show just the
  // liveness at the block's end, and the registers ADDU reads are not listed.
  EXPECT_EQ(single.block->Infos()[0].reg_flags[2], RegLive);
}

// --- Reading and creation ----------------------------------------------------------------------------

TEST_F(CodeCacheTest, BlocksEndAtTheDelaySlotASyscallOrTheProtectedPageEnd)
{
  WriteCode(0x10000, {Addiu(1, 1, 1), Beq(0, 0, 4), Addiu(2, 2, 1), Addiu(3, 3, 1)});
  // The branch is word 1 and its delay slot word 2, so the block covers 0x10000 to 0x1000B. The
  // fourth word is valid code, there to show that reading stops by rule and not for want of
  // instructions.
  Block* block = Create(0x80010000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size, 3u) << "ends after the delay slot";
  EXPECT_TRUE(block->Infos()[2].is_last);
  EXPECT_EQ(block->protection, PageProtectionMode::WriteProtection);
  EXPECT_TRUE(Bus::IsRAMCodePage(0x10)) << "the page is write-protected";
  // Code pages are indexed by physical address in 4 KB steps: 0x10000 >> 12 is 0x10. The page's
  // list is how an invalidation finds this block.
  EXPECT_EQ(GetCodePageInfo(0x10).first_block, block);

  WriteCode(0x11000, {Addiu(1, 1, 1), SYSCALL, NOP});
  EXPECT_EQ(Create(0x80011000)->size, 2u) << "SYSCALL ends the block with no delay slot";

  // A straight run to the end of the page stops before the next page.
  WriteCode(0x12FF8, {NOP, NOP, NOP, JR_RA, NOP});
  Block* cut = Create(0x80012FF8);
  // 0x12FF8 is 8 bytes short of 0x13000, which leaves room for two NOPs. The JR lies in the next
  // page, two words further on.
  EXPECT_EQ(cut->size, 2u);
  EXPECT_TRUE(cut->flags & BlockFlags::CutAtPageEnd);

  // A branch in the last word takes its delay slot from the next page.
  WriteCode(0x13FFC, {JR_RA, NOP});
  Block* split = Create(0x80013FFC);
  // JR is at 0x13FFC, the last word of page 0x13, and its delay slot at 0x14000 in page 0x14. The
  // block can't be cut here, because a branch without its delay slot couldn't run.
  EXPECT_EQ(split->size, 2u);
  EXPECT_TRUE(split->flags & BlockFlags::DelaySlotOnNextPage);
  // Write protection of one page wouldn't notice a change in the other half, so such a block has
  // its code compared instead and isn't linked to a page that would invalidate it.
  EXPECT_EQ(split->protection, PageProtectionMode::ManualProtection);
  EXPECT_EQ(GetCodePageInfo(0x13).first_block, nullptr) << "on no page list";

  // A branch in a delay slot refuses the block.
  WriteCode(0x14000, {NOP, JR_RA, Beq(0, 0, 4), NOP});
  BlockReadInfo info;
  // The JR at 0x14004 has the BEQ at 0x14008 in its delay slot. Callers have to handle false;
  // Create turns it into null.
  EXPECT_FALSE(ReadBlockInstructions(0x80014000, &info));
}

TEST_F(CodeCacheTest, FetchTimeIsSummedForKSEG1AndCountedInLinesForKSEG0)
{
  WriteCode(0x10008, {NOP, NOP, NOP, NOP, NOP, NOP, JR_RA, NOP});
  BlockReadInfo info;
  ASSERT_TRUE(ReadBlockInstructions(0x80010008, &info));
  // Eight words from 0x10008 end at 0x10027. With 16-byte lines they touch those at 0x10000,
  // 0x10010 and 0x10020: three lines, although eight words would fit in two if aligned.
  EXPECT_EQ(info.icache_lines, 3u) << "lines 0, 1 and 2";
  EXPECT_EQ(info.fetch_ticks, 0u);
  EXPECT_TRUE(info.flags & BlockFlags::UsesICache);

  g_settings.cpu_recompiler_icache = false;
  ASSERT_TRUE(ReadBlockInstructions(0x80010008, &info));
  EXPECT_EQ(info.icache_lines, 0u);
  // Put back here because TearDown doesn't restore this setting.
  g_settings.cpu_recompiler_icache = true;

  ASSERT_TRUE(ReadBlockInstructions(0xA0010008, &info));
  // KSEG1 bypasses the instruction cache, so every one of the eight instructions pays for its
  // fetch from RAM: 6 ticks each, 48 in all.
  EXPECT_EQ(info.fetch_ticks, 6u * 8u);
  EXPECT_FALSE(info.flags & BlockFlags::UsesICache);

  // The zeros make the delay slot after the JR a NOP, whatever the BIOS memory held before.
  std::memset(Bus::g_bios_base, 0, 16);
  const u32 jr = JR_RA;
  std::memcpy(Bus::g_bios_base, &jr, 4);
  ASSERT_TRUE(ReadBlockInstructions(0xBFC00000, &info));
  // The BIOS is uncached here as well, but no sum is stored with the block; the flag marks it as
  // one whose fetch time isn't fixed when it is read.
  EXPECT_EQ(info.fetch_ticks, 0u);
  EXPECT_TRUE(info.flags & BlockFlags::DynamicBiosFetchTiming);
}

TEST_F(CodeCacheTest, TheThirdRecordWithinFifteenFramesIsNotCached)
{
  WriteCode(0x10000, {JR_RA, NOP});
  const Block* first = Create(0x80010000);
  InvalidateBlocksInPage(0x10);
  Create(0x80010000);
  InvalidateBlocksInPage(0x10);
  // The first two records were made at frame 0, so this third one at frame 14 still falls in the
  // same window and trips the limit.
  s_frame = 14;
  const Block* third = Create(0x80010000);
  EXPECT_EQ(third, first) << "a record of the same length is reused";
  // Size 0 with InterpretOnly means there is no cached code to run: the record remains just to say
  // that this address is interpreted.
  EXPECT_EQ(third->size, 0u);
  EXPECT_EQ(third->state, BlockState::InterpretOnly);

  // 15 - 0 is no longer less than 15, so a new window begins at this frame, the count restarts at
  // 1 and the code is cached again.
  s_frame = 15;
  const Block* later = Create(0x80010000);
  EXPECT_EQ(later->size, 2u);
  EXPECT_EQ(later->recompile_count, 1u);
  EXPECT_EQ(later->recompile_window_frame, 15u);
}

// --- Invalidation ------------------------------------------------------------------------------------

TEST_F(CodeCacheTest, FiveInvalidationsInSixtyFramesSwitchThePageToManualProtection)
{
  WriteCode(0x10000, {JR_RA, NOP});
  Block* block = Create(0x80010000);
  for (u32 i = 0; i < 4; i++)
  {
    // Each pass takes one of the five invalidations, all at frame 0. The block must be revalidated
    // in between, since that is what protects the page again and brings the record back to a
    // usable state.
    InvalidateBlocksInPage(0x10);
    EXPECT_EQ(block->state, BlockState::Stale);
    EXPECT_FALSE(Bus::IsRAMCodePage(0x10));
    ASSERT_TRUE(RevalidateBlock(block)) << "unchanged code revalidates and protects its page again";
    EXPECT_TRUE(Bus::IsRAMCodePage(0x10));
  }
  // Still inside the window that began at frame 0 (59 < 60), so this is the fifth invalidation.
  // The block then needs a new record, because its old one was made for a write-protected page.
  s_frame = 59;
  InvalidateBlocksInPage(0x10);
  EXPECT_EQ(GetCodePageInfo(0x10).mode, PageProtectionMode::ManualProtection);
  EXPECT_EQ(block->state, BlockState::MustRecompile);
  EXPECT_EQ(Create(0x80010000)->protection, PageProtectionMode::ManualProtection);

  // A window of 60 frames or more starts counting again.
  InvalidateBlocksInPage(0x20);
  // Page 0x20 had its first invalidation at frame 59. At 119 the distance is exactly 60, so the
  // window restarts with this one as its first. Pages without blocks are counted too.
  s_frame = 59 + 60;
  InvalidateBlocksInPage(0x20);
  EXPECT_EQ(GetCodePageInfo(0x20).invalidations, 1u);
  EXPECT_EQ(GetCodePageInfo(0x20).window_start_frame, 119u);
}

TEST_F(CodeCacheTest, RangeInvalidationMarksOverlappingBlocksStale)
{
  WriteCode(0x10000, {NOP, JR_RA, NOP});
  WriteCode(0x10100, {JR_RA, NOP});
  Block* a = Create(0x80010000); // 0x10000-0x1000B
  Block* b = Create(0x80010100); // 0x10100-0x10107

  TestSupport::LogRecorder log;
  // The second range would end at 0x10 after 32-bit overflow, and the third covers memory no block
  // was made from. The recorder shows that none of them even logs anything.
  InvalidateRange(0x1000C, 0);
  InvalidateRange(0xFFFFFFF0, 0x20);
  InvalidateRange(0x00500000, 0x1000);
  EXPECT_TRUE(log.Entries().empty()) << "empty, wrapping and code-free ranges do nothing";

  // 0x1000C + 0xF5 = 0x10101, so the last byte covered is 0x10100, the first of b; a ends at
  // 0x1000B, just below the range. Both lie on page 0x10, so marking the whole page would wrongly
  // take a as well.
  InvalidateRange(0x1000C, 0xF5);
  EXPECT_EQ(a->state, BlockState::Current) << "ends exactly at the start";
  EXPECT_EQ(b->state, BlockState::Stale) << "begins at the last byte";

  InvalidateRAMBlocks();
  EXPECT_EQ(a->state, BlockState::Stale);
  EXPECT_FALSE(Bus::IsRAMCodePage(0x10));
  EXPECT_TRUE(RevalidateBlock(a)) << "unchanged RAM comes back without a new record";
}

// A write into a protected code page through the protected RAM view (as DMA writes) faults, and the
// fault handler invalidates the page and lets the write complete.
TEST_F(CodeCacheTest, WritesIntoCodePagesFaultAndInvalidate)
{
  WriteCode(0x10000, {JR_RA, NOP});
  Block* block = Create(0x80010000);
  ASSERT_TRUE(Bus::IsRAMCodePage(0x10));

  const u32 word = Addiu(2, 0, 5);
  // g_ram_base is the view whose code pages are read-only on the host, unlike the one WriteCode
  // uses. The store faults, the handler unprotects the page, and the same store then runs again.
  std::memcpy(Bus::g_ram_base + 0x10000, &word, sizeof(word));

  EXPECT_EQ(block->state, BlockState::Stale);
  EXPECT_FALSE(Bus::IsRAMCodePage(0x10));
  EXPECT_EQ(m_harness->ReadRAMWord(0x10000), word);
  // The first word is now an ADDIU instead of the JR recorded in the block, so the comparison
  // fails and the record can't come back.
  EXPECT_FALSE(RevalidateBlock(block));
}

// Programs that rewrite their code run right whichever protection their pages have.
TEST_F(CodeCacheTest, ManuallyProtectedPagesCompareOnEntry)
{
  for (u32 i = 0; i < 5; i++)
    InvalidateBlocksInPage(0);
  // Five invalidations at one frame reach the limit even before the program has been loaded, so
  // its blocks on this page are made under manual protection from the start.
  ASSERT_EQ(GetCodePageInfo(0).mode, PageProtectionMode::ManualProtection);

  ASSERT_TRUE(m_harness->LoadProgram("cc_self_modify"));
  m_harness->RunFor(100000);
  EXPECT_EQ(m_harness->ReadResults(1)[0], 0x201u);
}

// A block that loops onto itself reruns without a lookup; an event that rewrites it meanwhile (as a
// DMA transfer would, here between the branch and its delay slot or after a loop instruction) ends
// that: the next pass runs the new code.
struct LoopRewrite
{
  TimingEvent* event = nullptr;
  u32 v0_at_rewrite = 0;
};
// The event's callback is a lambda without captures, so it gets its event and hands back its
// result through this global. The event pointer refers to a local of the test and is valid for one
// pass of its loop.
LoopRewrite s_loop_rewrite;

TEST_F(CodeCacheTest, ASelfLoopRewrittenByAnEventRunsTheNewCode)
{
  for (const s32 period : {300, 301, 302})
  {
    SCOPED_TRACE(period);
    // A fresh machine for each pass, so that the three periods stop the three-instruction loop at
    // each of its instructions.
    m_harness.reset();
    m_harness = std::make_unique<CPUHarness>(CPUExecutionMode::CachedInterpreter);
    // The branch is word 1 and its delay slot word 2; -2 from there leads back to word 0, so the
    // block's target is its own start.
    WriteCode(0x10000, {Addiu(2, 2, 1), Beq(0, 0, 0xFFFE), NOP});
    CPU::SetPC(0x80010000);

    TimingEvent rewrite("Rewrite", period, period, [](void*, u32, u32) {
      // The event is periodic. Stopping it in its first call keeps the recorded v0 from being
      // overwritten by a later one.
      s_loop_rewrite.event->Deactivate();
      s_loop_rewrite.v0_at_rewrite = CPU::g_state.r[static_cast<u8>(CPU::Reg::v0)];
      // The new instruction counts in v1 instead of v0: from here on v0 must stand still while v1
      // grows.
      const u32 word = Addiu(3, 3, 1);
      std::memcpy(Bus::g_ram_base + 0x10000, &word, sizeof(word)); // through the protected view
    }, nullptr);
    // Filled in before the event is activated, because the callback follows this pointer.
    s_loop_rewrite = {&rewrite, 0};
    rewrite.Activate();
    m_harness->RunFor(1000);
    rewrite.Deactivate();

    EXPECT_GT(s_loop_rewrite.v0_at_rewrite, 10u);
    // Equality rules out even one more pass through the old ADDIU. The next check shows that the
    // loop went on with the new one rather than stopping.
    EXPECT_EQ(m_harness->GetReg(CPU::Reg::v0), s_loop_rewrite.v0_at_rewrite);
    EXPECT_GT(m_harness->GetReg(CPU::Reg::v1), 10u);
  }
}

// A caller goes on into its callee's block without a lookup. Rewritten to another length, the callee
// gets a new record (the old one freed): the caller must reach the new code, never the freed record.
TEST_F(CodeCacheTest, ACalleeRewrittenToAnotherLengthRunsItsNewCodeFromItsCaller)
{
  // JAL holds 26 bits of the target's word address: 0x80011000 >> 2 is 0x20004400, masked to
  // 0x4400. The top four address bits come from the program counter, so caller and callee must
  // share the same 256 MB region.
  constexpr u32 JAL_CALLEE = (3u << 26) | ((0x80011000u >> 2) & 0x3FFFFFFu);
  // JAL returns to word 2, past its delay slot. The BEQ at word 3 has its delay slot at word 4,
  // and -4 from there restarts the caller at the JAL.
  WriteCode(0x10000, {JAL_CALLEE, NOP, Addiu(11, 11, 1), Beq(0, 0, 0xFFFC), NOP});
  WriteCode(0x11000, {Addiu(2, 2, 1), JR_RA, NOP}); // a page of its own: the caller stays current
  CPU::SetPC(0x80010000);
  m_harness->RunFor(2000);
  const u32 v0 = m_harness->GetReg(CPU::Reg::v0);
  EXPECT_GT(v0, 10u);
  // Good for checks up to the rewrite; after the second run this record has been freed, so the
  // block is looked up again instead.
  const Block* old_callee = LookupBlock(0x80011000);
  ASSERT_NE(old_callee, nullptr);
  EXPECT_EQ(old_callee->size, 3u);

  // One instruction shorter, and it counts in v1 from the delay slot of the JR. The different
  // length matters: a record of the same length could be reused in place and would hide a stale
  // pointer in the caller.
  const u32 new_callee[] = {JR_RA, Addiu(3, 3, 1)};
  std::memcpy(Bus::g_ram_base + 0x11000, new_callee, sizeof(new_callee)); // through the protected view
  m_harness->RunFor(2000);
  EXPECT_EQ(m_harness->GetReg(CPU::Reg::v0), v0);
  EXPECT_GT(m_harness->GetReg(CPU::Reg::v1), 10u);
  ASSERT_NE(LookupBlock(0x80011000), nullptr);
  EXPECT_EQ(LookupBlock(0x80011000)->size, 2u);
}

// The debugger's memory write lands in code the cached interpreter has already run.
TEST_F(CodeCacheTest, DebuggerWritesOverCachedCodeRunTheNewCode)
{
  // The branch goes to itself, so the ADDIU runs once each time the PC is set. That is why the PC
  // is put back before the second run: without it the new instruction wouldn't be reached.
  WriteCode(0x10000, {Addiu(2, 0, 1), Beq(0, 0, 0xFFFF), NOP});
  CPU::SetPC(0x80010000);
  m_harness->RunFor(100);
  EXPECT_EQ(m_harness->GetReg(CPU::Reg::v0), 1u);
  ASSERT_NE(LookupBlock(0x80010000), nullptr);

  // ADDIU v0, zero, 7 written as GDB's hex bytes, little-endian.
  const std::string payload = "M80010000,4:07000224";
  // A packet's checksum is the sum of its payload characters modulo 256 in two hex digits. For the
  // expected reply, 'O' + 'K' is 0x4F + 0x4B = 0x9A. The '+' in front acknowledges the packet.
  u32 sum = 0;
  for (const char ch : payload)
    sum += static_cast<u8>(ch);
  char checksum[3];
  std::snprintf(checksum, sizeof(checksum), "%02x", sum & 0xFFu);
  EXPECT_EQ(GDBServer::ProcessPacket("$" + payload + "#" + checksum), "+$OK#9a");
  CPU::SetPC(0x80010000);
  m_harness->RunFor(100);
  EXPECT_EQ(m_harness->GetReg(CPU::Reg::v0), 7u);
}

// --- Fastmem faults -------------------------------------------------------------------------------------

TEST_F(CodeCacheTest, FaultsOutsideRAMGoToTheirRecords)
{
  using PageFaultHandler::HandlerResult;
  // Its address is the key under which the records are stored and found, standing for the place in
  // compiled code where a fault occurred.
  u8 host_code[16] = {};
  g_settings.cpu_execution_mode = CPUExecutionMode::Recompiler;
  g_settings.cpu_fastmem_mode = CPUFastmemMode::LUT;

  EXPECT_EQ(HandleFastmemException(host_code, reinterpret_cast<void*>(0x1000), false),
            HandlerResult::ExecuteNextHandler)
    << "no record";

  AddLoadStoreInfo(host_code, 5, 0x80010000, nullptr);
  // Same host address as the record above. The backpatch below therefore has to report 0x80010004,
  // not 0x80010000.
  AddLoadStoreInfo(host_code, 7, 0x80010004, nullptr);
  ASSERT_NE(FindBackpatchRecord(host_code), nullptr);
  EXPECT_EQ(FindBackpatchRecord(host_code)->code_size, 7u) << "a second record replaces the first";

  EXPECT_EQ(HandleFastmemException(host_code, reinterpret_cast<void*>(0x1000), true),
            HandlerResult::ContinueExecution);
  ASSERT_EQ(FakeRecompiler::g_recording.backpatches.size(), 1u);
  EXPECT_EQ(FakeRecompiler::g_recording.backpatches[0].guest_pc, 0x80010004u);
  // The guest instruction is remembered as well, apart from the record that was used up, and stays
  // marked until Reset.
  EXPECT_TRUE(IsSlowMemoryPC(0x80010004));
  EXPECT_EQ(FindBackpatchRecord(host_code), nullptr) << "a record is used once";

  Reset();
  EXPECT_FALSE(IsSlowMemoryPC(0x80010004));
}

TEST_F(CodeCacheTest, MMapWritesIntoRAMInvalidateUnlessTheCacheIsIsolated)
{
  using PageFaultHandler::HandlerResult;
  WriteCode(0x10000, {JR_RA, NOP});
  Block* block = Create(0x80010000);

  // Only compared with, never accessed.
  constexpr uintptr_t arena = uintptr_t(1) << 44;
  // Integer arithmetic instead of pointer arithmetic, so that offsets outside any real object,
  // including the negative one below, can be formed.
  const auto at = [](s64 offset) { return reinterpret_cast<void*>(arena + offset); };
  g_settings.cpu_fastmem_mode = CPUFastmemMode::MMap;
  u8* const saved_base = CPU::g_state.fastmem_base;
  CPU::g_state.fastmem_base = static_cast<u8*>(at(0));

  // 0x80010000 is the KSEG0 address of physical 0x10000. The code pointer can be null because a
  // write into a RAM code page is settled by the fault address alone, without a backpatch record.
  EXPECT_EQ(HandleFastmemException(nullptr, at(0x80010000), true), HandlerResult::ContinueExecution);
  EXPECT_EQ(block->state, BlockState::Stale);

  // With the cache isolated, stores don't reach RAM, so the code there hasn't changed and the
  // block must not be invalidated for them.
  CPU::g_state.SR |= CPU::SRBits::IsC;
  EXPECT_EQ(HandleFastmemException(nullptr, at(0x80010000), true), HandlerResult::ExecuteNextHandler)
    << "an isolated store looks for a backpatch record";
  CPU::g_state.SR &= ~CPU::SRBits::IsC;
  EXPECT_EQ(HandleFastmemException(nullptr, at(-16), true), HandlerResult::ExecuteNextHandler)
    << "below the fastmem area";

  // The made-up base must be gone before the machine runs or is torn down.
  CPU::g_state.fastmem_base = saved_base;
}

TEST_F(CodeCacheTest, NewRecBackpatchQueuesTheBlockForRecompilation)
{
  using PageFaultHandler::HandlerResult;
  g_settings.cpu_execution_mode = CPUExecutionMode::NewRec;
  g_settings.cpu_fastmem_mode = CPUFastmemMode::LUT;
  // The load sits in the delay slot at 0x80010008, so the guest pc of the access differs from the
  // block's start at 0x80010000. The record needs both: one to patch the access, the other to find
  // the block.
  WriteCode(0x10000, {NOP, JR_RA, Lw(2, 3, 0)});
  WriteCode(0x10100, {JR_RA, NOP});
  Block* before = Create(0x80010100);
  Block* block = Create(0x80010000);
  // Created second, so it is at the tail of the page's list, and taking it off has to move
  // last_block as well as the link before it.
  ASSERT_EQ(GetCodePageInfo(0x10).last_block, block);
  s_frame = 7;

  u8 host_code[8] = {};
  AddRegisterLoadStoreInfo(host_code, 6, 0x80010008, 0x80010000, 2, 0xF0, 35, 3, 2, false, true);
  // 35 & 31 = 3. The record keeps five bits, enough for the 32 general registers.
  EXPECT_EQ(FindBackpatchRecord(host_code)->address_reg, 3u) << "cut to 5 bits";
  EXPECT_EQ(HandleFastmemException(host_code, reinterpret_cast<void*>(0x1000), false),
            HandlerResult::ContinueExecution);

  EXPECT_TRUE(FakeRecompiler::g_recording.backpatches.at(0).newrec);
  EXPECT_EQ(block->state, BlockState::MustRecompile);
  EXPECT_EQ(block->recompile_count, 1u);
  // The backpatch counts as a recompile and opens a window at frame 7, so a block that keeps
  // faulting runs into the same limit as one that keeps being rewritten.
  EXPECT_EQ(block->recompile_window_frame, 7u);
  EXPECT_EQ(GetCodePageInfo(0x10).last_block, before) << "taken off its page list";
  EXPECT_EQ(before->next_block_in_page, nullptr);
}

// --- Recompiler tables, stubs and links ---------------------------------------------------------------

using HostFunction = u32 (*)();

// Calls emitted bytes as a plain function without arguments. The code must be executable and
// return its result by the host's calling convention; the fake's blocks return their guest pc,
// which shows whose code was reached.
u32 CallHost(const void* code)
{
  return reinterpret_cast<HostFunction>(const_cast<void*>(code))();
}

TEST_F(CodeCacheTest, RecompilerTablesLeadToStubsAndCompiledCode)
{
  g_settings.cpu_execution_mode = CPUExecutionMode::Recompiler;
  g_settings.cpu_recompiler_block_linking = true;
  // The mode was changed after the machine was built, so the tables and stubs for the recompiler
  // are set up here. The next check relies on this being the first generation recorded.
  Reset();
  ASSERT_EQ(FakeRecompiler::g_recording.stub_generations, 1u);
  EXPECT_EQ(GetHostCodeEntry(0x80010000), g_stub_compile_block);
  EXPECT_EQ(GetHostCodeEntry(0xBFC00000), g_stub_compile_block);
  EXPECT_EQ(GetHostCodeEntry(0x1F900000), g_stub_interpret_block) << "outside the mapped ranges";
  EXPECT_EQ(CallHost(g_stub_interpret_block), FakeRecompiler::STUB_VALUE_BASE + 6);

  WriteCode(0x10000, {NOP, JR_RA, NOP});
  CompileOrRevalidateBlock(0x80010000);
  const void* code = GetHostCodeEntry(0x80010000);
  EXPECT_EQ(CallHost(code), 0x80010000u) << "the compiled block runs";

  // A link site in executable memory: a jump to the target's current code, repatched on change.
  u8* site = GetFreeCodePointer();
  // The link is registered with the target block, which is how a later invalidation of the target
  // finds this site and rewrites it.
  const void* destination = AddBlockLink(LookupBlock(0x80010000), site, 0x80010000);
  EXPECT_EQ(destination, code);
  // Claims the five bytes of the jump (one opcode byte and a 32-bit displacement), so code emitted
  // later doesn't land on them.
  CommitCode(5);
  InvalidateBlockCode(LookupBlock(0x80010000), BlockState::Stale);
  EXPECT_EQ(GetHostCodeEntry(0x80010000), g_stub_compile_block);
  s32 displacement;
  std::memcpy(&displacement, site + 1, 4);
  EXPECT_EQ(site[0], 0xE9);
  // 0xE9 is a relative jump, whose displacement counts from the end of the instruction. It is
  // signed, since the stub may lie below the site.
  EXPECT_EQ(site + 5 + displacement, g_stub_compile_block);

  CompileOrRevalidateBlock(0x80010000);
  EXPECT_EQ(GetHostCodeEntry(0x80010000), code) << "revalidated, not compiled again";
  // Still one compile: the words were unchanged, so the table entry is pointed back at the
  // existing host code.
  EXPECT_EQ(FakeRecompiler::g_recording.compiled_pcs.size(), 1u);

  FakeRecompiler::g_recording.fail_compiles = true;
  WriteCode(0x11000, {JR_RA, NOP});
  CompileOrRevalidateBlock(0x80011000);
  // A failed compile must not leave the compile stub in the table, or every visit to this address
  // would try again.
  EXPECT_EQ(GetHostCodeEntry(0x80011000), g_stub_interpret_block);
  EXPECT_EQ(LookupBlock(0x80011000)->state, BlockState::InterpretOnly);

  // A reset puts back every entry written since the last one and clears the code emitted.
  FakeRecompiler::g_recording.fail_compiles = false;
  Reset();
  EXPECT_EQ(GetHostCodeEntry(0x80010000), g_stub_compile_block);
  EXPECT_EQ(GetHostCodeEntry(0x80011000), g_stub_compile_block);
  EXPECT_EQ(GetHostCodeEntry(0x1F900000), g_stub_interpret_block);
  // Reading the site is still valid because the code buffer stays mapped across a reset; the
  // jump's opcode byte is gone with the rest.
  EXPECT_EQ(site[0], 0);
  CompileOrRevalidateBlock(0x80010000);
  EXPECT_EQ(CallHost(GetHostCodeEntry(0x80010000)), 0x80010000u);
}

TEST_F(CodeCacheTest, RecompilerRebuildsChangedManualBlocksAndResetsWhenOutOfSpace)
{
  g_settings.cpu_execution_mode = CPUExecutionMode::NewRec;
  Reset();
  for (u32 i = 0; i < 5; i++)
    InvalidateBlocksInPage(0x10);
  WriteCode(0x10000, {NOP, JR_RA, NOP});
  CompileOrRevalidateBlock(0x80010000);
  // Without manual protection the change below would go unseen, as it is written through the view
  // that doesn't fault.
  ASSERT_EQ(LookupBlock(0x80010000)->protection, PageProtectionMode::ManualProtection);

  // The compiled entry check found changed code: the block is read and compiled again.
  WriteCode(0x10000, {Addiu(2, 0, 1)});
  DiscardManuallyProtectedBlock(0x80010000);
  // Discarding compiles at once rather than leaving it to the next entry: one compile from above
  // and one from here.
  EXPECT_EQ(FakeRecompiler::g_recording.compiled_pcs.size(), 2u);
  EXPECT_EQ(LookupBlock(0x80010000)->Instructions()[0], Addiu(2, 0, 1));
  EXPECT_EQ(CallHost(GetHostCodeEntry(0x80010000)), 0x80010000u);

  // Too little room for 64 bytes per instruction: the cache is reset, then the block compiled.
  CommitCode(GetFreeCodeSpace() - 100);
  WriteCode(0x20000, {NOP, NOP, JR_RA, NOP});
  // Four instructions need 4 * 64 = 256 bytes and 100 are left. The check comes before compiling,
  // so the block isn't left half written.
  CompileOrRevalidateBlock(0x80020000);
  // One generation from the Reset at the start of the test and one from running out of space; the
  // stubs live in the buffer that was emptied and have to be emitted again.
  EXPECT_EQ(FakeRecompiler::g_recording.stub_generations, 2u);
  EXPECT_EQ(LookupBlock(0x80010000), nullptr) << "the reset dropped every block";
  EXPECT_EQ(CallHost(GetHostCodeEntry(0x80020000)), 0x80020000u);
}

TEST(CodeCacheEntryPoints, FallbacksFollowThePGXPMode)
{
  struct Case
  {
    bool pgxp, pgxp_cpu;
    CPU::InterpretInstructionFunction instruction;
    InterpretUncachedFunction uncached;
  };
  // The first row has the CPU option on with PGXP off: the master switch wins, and the variant
  // without PGXP is expected.
  const Case cases[] = {
    {false, true, &CPU::InterpretExecutingInstructionNoPGXP, &InterpretUncachedNoPGXP},
    {true, false, &CPU::InterpretExecutingInstructionPGXPMemory, &InterpretUncachedPGXPMemory},
    {true, true, &CPU::InterpretExecutingInstructionPGXPCPU, &InterpretUncachedPGXPCPU},
  };
  for (const Case& c : cases)
  {
    g_settings.gpu_pgxp_enable = c.pgxp;
    g_settings.gpu_pgxp_cpu = c.pgxp_cpu;
    EXPECT_EQ(CPU::GetInterpretExecutingInstructionFunction(), c.instruction);
    EXPECT_EQ(GetInterpretUncachedFunction(), c.uncached);
  }
  g_settings.gpu_pgxp_enable = false;
  g_settings.gpu_pgxp_cpu = false;

  // A fallback reports its own exception only: compiled code never clears the flag an earlier one set.
  const CPU::State saved = CPU::g_state;
  CPU::g_state.executing_instruction = 0;
  CPU::g_state.exception_taken = true;
  // The instruction is a NOP, while the flag still says that an exception was taken. Returning
  // that flag as it stands would make compiled code leave its block for no reason.
  EXPECT_FALSE(CPU::InterpretExecutingInstructionNoPGXP());
  CPU::g_state.executing_instruction = 0x0000000Cu; // syscall
  CPU::g_state.executing_pc = 0x80010000u;
  EXPECT_TRUE(CPU::InterpretExecutingInstructionNoPGXP());
  CPU::g_state = saved;
}

// --- BIOS console hooks ------------------------------------------------------------------------------------

TEST_F(CodeCacheTest, ConsoleHooksCaptureTheBIOSCallsText)
{
  // No terminator at the end: the zero at index 2 is what stops the text, well before the length
  // of 5 passed to the write call.
  const char text[] = {'a', 'b', 0, 'c', 'd'};
  std::memcpy(Bus::g_unprotected_ram_base + 0x20000, text, sizeof(text));
  // Three bytes, so the terminator is copied too and the string read ends there.
  std::memcpy(CPU::g_state.scratchpad, "sp", 3);

  struct Case
  {
    const char* name;
    // Selects the hook to call; t1 holds the function number within that table, and a0 to a2 are
    // the call's arguments.
    bool table_a;
    u32 t1, a0, a1, a2;
    const char* captured;
  };
  // 0x141 & 0xFF is 0x41, the letter A. The puts row has a useless address in a0, so text can
  // appear only if a1 is read. 0x9F800000 and 0xBF800000 name the same physical scratchpad
  // address, but it can't be reached through KSEG1.
  static constexpr Case cases[] = {
    {"write to fd 1 stops at a zero byte", true, 0x03, 1, 0x80020000, 5, "ab"},
    {"write to fd 2", true, 0x03, 2, 0x80020000, 5, ""},
    {"write of length 0", true, 0x03, 1, 0x80020000, 0, ""},
    {"putchar 0", false, 0x3D, 0, 0, 0, ""},
    {"putchar takes the low byte", true, 0x3C, 0x141, 0, 0, "A"},
    {"puts reads a1", false, 0x3F, 0x12345678, 0x80020000, 0, "ab"},
    {"scratchpad through KSEG0", true, 0x3E, 0, 0x9F800000, 0, "sp"},
    {"scratchpad through KSEG1 is unreadable", true, 0x3E, 0, 0xBF800000, 0, ""},
    {"EXP1 is unreadable", true, 0x3E, 0, 0x1F000000, 0, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CPU::g_state.r[static_cast<u8>(CPU::Reg::t1)] = c.t1;
    CPU::g_state.r[static_cast<u8>(CPU::Reg::a0)] = c.a0;
    CPU::g_state.r[static_cast<u8>(CPU::Reg::a1)] = c.a1;
    CPU::g_state.r[static_cast<u8>(CPU::Reg::a2)] = c.a2;
    TestSupport::LogRecorder log;
    c.table_a ? CPU::TTYHookA0() : CPU::TTYHookB0();
    // Characters are gathered until a newline and logged as one line. Ending the line here brings
    // the text out and keeps it from running into the next case.
    Bus::AddTTYCharacter('\n');
    std::string line;
    for (const auto& entry : log.Entries())
    {
      if (entry.channel == "TTY")
        line += entry.message;
    }
    // The text is logged between a colour code and its reset. When nothing was captured, the
    // newline alone must not log a line, not even an empty coloured one.
    EXPECT_EQ(line, c.captured[0] ? "\x1B[1;34m" + std::string(c.captured) + "\x1B[0m" : std::string());
  }
}

} // namespace
