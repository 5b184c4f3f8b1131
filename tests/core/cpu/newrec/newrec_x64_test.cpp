// NewRec's x86-64 back end, by its emitted instructions: the code check, exits and links, calls, and
// the short forms of arithmetic and branches. Behaviour is checked against the interpreter by the
// differential tests.

#include "recording_compiler.h"

#include "../recompiler/x64_disassembly.h"

#include "support/cpu_harness.h"

#include "core/bus.h"
#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_core_private.h"
#include "core/cpu/cpu_newrec_compiler.h"
#include "core/cpu/cpu_recompiler_x64.h"
#include "core/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace CPU;
using namespace CPU::NewRec;
using namespace RecompilerTest;
using NewRecTest::BlockPtr;
using NewRecTest::MakeBlock;
using Lines = std::vector<std::string>;

constexpr u32 R(u32 funct, u32 rs, u32 rt, u32 rd)
{
  return (rs << 21) | (rt << 16) | (rd << 11) | funct;
}
constexpr u32 I(u32 op, u32 rs, u32 rt, u32 imm)
{
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr u32 t0 = 8, t1 = 9, t2 = 10, v0 = 2;

Lines Mnemonics(const Lines& lines)
{
  Lines out;
  for (const std::string& line : lines)
    out.push_back(line.substr(0, line.find(' ')));
  return out;
}

bool Contains(const Lines& lines, const std::string& text)
{
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class NewRecX64Test : public ::testing::Test
{
protected:
  NewRecX64Test() : m_saved(g_settings)
  {
    g_settings.cpu_recompiler_memory_exceptions = false;
    g_settings.cpu_recompiler_block_linking = true;
    g_settings.gpu_pgxp_enable = false;
  }
  ~NewRecX64Test() override { g_settings = m_saved; }

  // A block with no fetch charge: cached, with no lines counted.
  BlockPtr Block(u32 pc, const std::vector<u32>& words)
  {
    BlockPtr block = MakeBlock(pc, words);
    block->flags = CodeCache::BlockFlags::UsesICache;
    return block;
  }

  // What `body` emits into the near code after Reset, nothing committed.
  Lines Emit(CodeCache::Block* block, const std::function<void(Compiler&)>& body)
  {
    Compiler& c = *g_compiler;
    c.Reset(block, CodeCache::GetFreeCodePointer(), CodeCache::GetFreeCodeSpace(),
            CodeCache::GetFreeFarCodePointer(), CodeCache::GetFreeFarCodeSpace());
    m_start = static_cast<const u8*>(c.GetCurrentCodePointer());
    body(c);
    u32 near_size, far_size;
    const void* code = c.EndCompile(&near_size, &far_size);
    EXPECT_EQ(code, m_start);
    m_size = near_size;
    return Disassemble(code, near_size);
  }

  // The whole block compiled and committed.
  Lines Compile(CodeCache::Block* block)
  {
    u32 near_size, far_size;
    const void* code = g_compiler->CompileBlock(block, &near_size, &far_size);
    m_start = static_cast<const u8*>(code);
    m_size = near_size;
    return Disassemble(code, near_size);
  }

  Settings m_saved;
  TestSupport::CPUHarness m_harness{CPUExecutionMode::NewRec};
  const u8* m_start = nullptr;
  u32 m_size = 0;
};

TEST_F(NewRecX64Test, CodeCheckComparesSixteenBytesAtATimeThenEightThenFour)
{
  struct Case
  {
    u32 size;
    Lines mnemonics;
  };
  const Lines head = {"mov", "mov"};
  const Lines sse = {"movups", "pcmpeqd", "movmskps", "cmp", "jnz"};
  const Lines eight_or_four = {"mov", "cmp", "jnz"};
  const auto join = [](std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts)
      all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Case cases[] = {
    {4, join({head, eight_or_four})},
    {12, join({head, eight_or_four, eight_or_four})},
    {16, join({head, sse})},
    {28, join({head, sse, eight_or_four, eight_or_four})},
    {32, join({head, {"movups", "pcmpeqd", "movups", "pcmpeqd", "pand", "movmskps", "cmp", "jnz"}})},
  };
  const BlockPtr block = Block(0x80010000, {0});
  alignas(16) static u32 ram[8], copy[8];
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.size);
    const Lines lines = Emit(block.get(), [&](Compiler& cg) { cg.EmitBlockCodeCheck(ram, copy, c.size); });
    EXPECT_EQ(Mnemonics(lines), c.mnemonics);
    EXPECT_EQ(lines.back(), "jnz " + Target(CodeCache::g_stub_discard_block));
  }
  // The 12-byte shape: a qword compare, then a dword one four bytes further.
  const Lines twelve = Emit(block.get(), [&](Compiler& cg) { cg.EmitBlockCodeCheck(ram, copy, 12); });
  EXPECT_EQ(twelve[2], "mov r8, qword ptr [rcx]");
  EXPECT_EQ(twelve[5], "mov r8d, dword ptr [rcx+0x08]");
}

TEST_F(NewRecX64Test, FetchTimingByTheBlocksFlags)
{
  const std::string pending = "dword ptr " + StateField(offsetof(State, pending_ticks));
  const auto fetch = [&](u32 pc, u8 flags, u32 lines, u32 fetch_ticks, u32 words) {
    BlockPtr block = MakeBlock(pc, std::vector<u32>(words, 0));
    block->flags = flags;
    block->icache_lines = lines;
    block->fetch_ticks = fetch_ticks;
    return Emit(block.get(), [](Compiler& c) { c.EmitFetchTiming(); });
  };
  using namespace CodeCache::BlockFlags;

  // Two RAM lines: each tag compared; a miss is filled for 4 ticks in far code, so a tagged line runs
  // straight on.
  Lines lines = fetch(0x8001001C, UsesICache, 2, 0, 2);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "lea rcx, " + StateField(offsetof(State, icache_tags)));
  EXPECT_EQ(Mnemonics(Lines(lines.begin() + 1, lines.end())), (Lines{"cmp", "jnz", "cmp", "jnz"}));
  EXPECT_NE(lines[1].find("0x80010010"), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find("0x80010020"), std::string::npos) << lines[3];

  // Lines where a fill costs nothing, and a cached block with no lines counted.
  EXPECT_EQ(Mnemonics(fetch(0x1F801000, UsesICache, 2, 0, 4)), Lines{"lea"});
  EXPECT_EQ(fetch(0x80010000, UsesICache, 0, 0, 4), Lines{});

  // Uncached: nothing on entry, each word is paid with its instruction: with its cycle, or in the BIOS
  // at the word time read as it runs.
  EXPECT_EQ(fetch(0xA0010000, 0, 0, 0, 2), Lines{});
  EXPECT_EQ(fetch(0xBFC00000, DynamicBiosFetchTiming, 0, 0, 3), Lines{});
  BlockPtr bios = MakeBlock(0xBFC00000, {0, 0, 0});
  bios->flags = DynamicBiosFetchTiming;
  EXPECT_EQ(Emit(bios.get(), [](Compiler& c) { c.EmitBiosFetchCharge(); }),
            (Lines{"mov eax, dword ptr " + RipOperand(&Bus::g_bios_access_time[2]), "add " + pending + ", eax"}));
}

TEST_F(NewRecX64Test, ExitsChargeTheirCyclesAndJumpOrLink)
{
  const u32 pc = 0x80010000;
  const std::string pending = "dword ptr " + StateField(offsetof(State, pending_ticks));

  // No cycles and no event test: only the jump; to a pc known at run time, through the block's own copy
  // of the dispatcher.
  BlockPtr block = Block(pc, {0});
  Lines lines = Emit(block.get(), [](Compiler& c) { c.EndBlock(std::nullopt, false); });
  EXPECT_EQ(lines, Disassemble(CodeCache::g_stub_dispatch, m_size));
  EXPECT_EQ(lines.back(), "jmp qword ptr [rdx+rcx*2]");
  EXPECT_EQ(Emit(block.get(), [&](Compiler& c) { c.EndBlock(pc, false); }), Lines{"jmp " + Target(m_start)})
    << "a loop to the block's own start";
  EXPECT_EQ(block->out_link_count, 0u);

  // A pc without a block: pc stored, then a 5-byte jump to the compile stub, recorded.
  const std::string store_pc = "mov dword ptr " + StateField(offsetof(State, pc)) + ", 0x80020000";
  lines = Emit(block.get(), [&](Compiler& c) { c.EndBlock(0x80020000, false); });
  EXPECT_EQ(lines, (Lines{store_pc, "jmp " + Target(CodeCache::g_stub_compile_block)}));
  EXPECT_EQ(m_start[m_size - 5], 0xE9);
  ASSERT_EQ(block->out_link_count, 1u);
  EXPECT_EQ(block->out_links[0], m_start + m_size - 5);
  CodeCache::RemoveBlockLinks(block.get());

  // Linking off: still the 5-byte form, to the dispatcher.
  g_settings.cpu_recompiler_block_linking = false;
  lines = Emit(block.get(), [&](Compiler& c) { c.EndBlock(0x80020000, false); });
  EXPECT_EQ(lines, (Lines{store_pc, "jmp " + Target(CodeCache::g_stub_dispatch)}));
  EXPECT_EQ(m_start[m_size - 5], 0xE9);
  EXPECT_EQ(block->out_link_count, 0u);
  g_settings.cpu_recompiler_block_linking = true;

  // An uncached block cut after one instruction: its cycle with the event test a branch would make,
  // then the linked jump.
  const std::string downcount = "dword ptr " + StateField(offsetof(State, downcount));
  block = Block(pc | 0x20000000u, {0});
  block->flags = 0;
  lines = Compile(block.get());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4], "cmp ecx, " + downcount);
  EXPECT_EQ(lines[lines.size() - 2], "jnl " + Target(CodeCache::g_stub_run_events));
  EXPECT_EQ(lines.back(), "jmp " + Target(CodeCache::g_stub_compile_block));
  EXPECT_EQ(block->out_link_count, 1u);
  CodeCache::RemoveBlockLinks(block.get());

  // Cached, the test for the block's run comes at its entry (an event falling due in it runs the block
  // in the interpreter, from far code), and the exit links on untested.
  block = Block(pc, {0});
  lines = Compile(block.get());
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
            (Lines{"mov ecx, " + pending, "add ecx, 0x01", "cmp ecx, " + downcount}));
  EXPECT_EQ(Mnemonics({lines[3]}), Lines{"jnl"});
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
            (Lines{"inc " + pending, "jmp " + Target(CodeCache::g_stub_compile_block)}));
  CodeCache::RemoveBlockLinks(block.get());
}

TEST_F(NewRecX64Test, CallsMoveOnlyArgumentsNotInPlace)
{
  const BlockPtr block = Block(0x80010000, {0});
  const void* f = CodeCache::HostFunction(&CPU::UpdateMemoryPointers);
  EXPECT_EQ(Emit(block.get(), [&](Compiler& c) { c.EmitCall(f); }), Lines{"call " + Target(f)});
  EXPECT_EQ(Emit(block.get(), [&](Compiler& c) { c.EmitCall(f, X64::RDI, X64::R9, X64::R10); }),
            (Lines{"mov rsi, r9", "mov rdx, r10", "call " + Target(f)}));
}

// Instructions on values known only at run time (loaded by an interpreted lw), in whole blocks.
TEST_F(NewRecX64Test, ArithmeticAndBranchesTakeTheirShortForms)
{
  const u32 lw_t0 = I(0x23, 0, t0, 0x100), lw_t1 = I(0x23, 0, t1, 0x104), lw_v0 = I(0x23, 0, v0, 0x100);
  const auto mentions = [](const Lines& lines, const char* mnemonic) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(mnemonic, 0) == 0; });
  };

  // addi with 0 is a move, no trap; with another immediate, a jo to the trap, memory exceptions or not.
  BlockPtr block = Block(0x80010000, {lw_t0, 0, I(0x08, t0, t1, 0)});
  Lines lines = Compile(block.get());
  EXPECT_EQ(mentions(lines, "jo "), 0);
  // (The event test at the block's end adds its cycles to ECX.)
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("add ", 0) == 0 && l.find("ptr") == std::string::npos && l.rfind("add ecx,", 0) != 0;
  })) << "no register add";
  block = Block(0x80010000, {lw_t0, 0, I(0x08, t0, t1, 5)});
  EXPECT_EQ(mentions(Compile(block.get()), "jo "), 1);

  // subu t1, t0, t1 with t0 still needed: rd is rt's register, so rt goes through ECX.
  block = Block(0x80010000, {lw_t0, lw_t1, 0, R(0x23, t0, t1, t1), R(0x21, t0, 0, t2)});
  lines = Compile(block.get());
  EXPECT_TRUE(Contains(lines, "mov ecx, e") || Contains(lines, "mov ecx, r"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("sub ", 0) == 0 && l.find(", ecx") != std::string::npos;
  }));

  // and with r0: a register clear.
  block = Block(0x80010000, {lw_t0, 0, R(0x24, t0, 0, t1)});
  lines = Compile(block.get());
  EXPECT_EQ(mentions(lines, "and "), 0);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    const size_t comma = l.find(", ");
    return l.rfind("xor ", 0) == 0 && comma != std::string::npos && l.substr(4, comma - 4) == l.substr(comma + 2);
  }));

  // bne r2, r0 compares with 0; bgez and bltz test the sign.
  struct BranchCase
  {
    u32 word;
    const char* compare;
    const char* jump;
  };
  const BranchCase branches[] = {
    {I(0x05, v0, 0, 4), "cmp ", "jnz "},
    {I(0x01, v0, 1, 4), "test ", "jns "},
    {I(0x01, v0, 0, 4), "test ", "js "},
    {I(0x07, v0, 0, 4), "cmp ", "jnle "},
  };
  for (const BranchCase& c : branches)
  {
    SCOPED_TRACE(c.jump);
    block = Block(0x80010000, {lw_v0, 0, c.word, 0});
    lines = Compile(block.get());
    const auto test = std::adjacent_find(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
      // The load's check of the state's delay slot compares memory, the branch a register.
      return a.rfind(c.compare, 0) == 0 && a.find("ptr") == std::string::npos && b.rfind(c.jump, 0) == 0;
    });
    ASSERT_NE(test, lines.end());
    if (std::string(c.compare) == "cmp ")
      EXPECT_NE(test->find(", 0x00"), std::string::npos) << *test;
    else
      EXPECT_EQ(test->substr(5, test->find(',') - 5), test->substr(test->find(", ") + 2)) << *test;
    EXPECT_EQ(block->out_link_count, 2u) << "each path links";
    CodeCache::RemoveBlockLinks(block.get());
  }
}

// A base register read by several accesses of a block is read from the state once; each access adds
// its offset in one LEA.
TEST_F(NewRecX64Test, AccessesThroughOneBaseReadItOnce)
{
  constexpr u32 a0 = 4;
  const BlockPtr block = Block(0x80010000, {I(0x23, a0, t1, 4), I(0x23, a0, t2, 8), I(0x2B, a0, t1, 12), 0});
  const Lines lines = Compile(block.get());
  const std::string a0_field = StateField(offsetof(State, r) + a0 * 4);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.find(a0_field) != std::string::npos; }),
            1);
  for (const char* offset : {"+0x04]", "+0x08]", "+0x0C]"})
  {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind("lea ecx, [r", 0) == 0 && l.find(offset) != std::string::npos;
    })) << offset;
  }
  CodeCache::RemoveBlockLinks(block.get());
}

TEST_F(NewRecX64Test, RegisterJumpsCheckTheirTargetWithMemoryExceptionsOff)
{
  const BlockPtr block = Block(0x80010000, {I(0x23, 0, t0, 0x100), 0, R(0x08, t0, 0, 0), 0});
  const Lines lines = Compile(block.get());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("test ", 0) == 0 && l.find(", 0x03") != std::string::npos;
  }));
}

// Thunks by their instructions: System V saves of the live caller-saved registers (never a load's
// destination) in a frame rounded up to 16 bytes, the tick charges, the argument moves, the result's
// extension and the jump back behind the access, whose bytes after the first five become NOPs.
TEST_F(NewRecX64Test, BackpatchThunksKeepLiveRegistersAndJumpBack)
{
  using Size = Bus::MemoryAccessSize;
  const std::string pending = "dword ptr " + StateField(offsetof(State, pending_ticks));
  const auto call = [](auto* routine) { return "call " + Target(CodeCache::HostFunction(routine)); };
  const auto mask = [](std::initializer_list<u32> regs) {
    u32 m = 0;
    for (const u32 r : regs)
      m |= 1u << r;
    return m;
  };
  struct Case
  {
    const char* name;
    u32 code_size;
    s32 before, after;
    u32 live, addr, data;
    Size size;
    bool sign, load;
    Lines expected; // without the final jump back
  };
  const Case cases[] = {
    {"LHU into R12 with R9 live and the address in ECX, 10 cycles",
     7, 4, 10, mask({X64::R9, X64::R12, X64::R13}), X64::RCX, X64::R12, Size::HalfWord, false, true,
     {"sub rsp, 0x10", "mov qword ptr [rsp], r9", "add " + pending + ", 0x04", "mov edi, ecx",
      call(&ReadMemoryHalfWordUnchecked), "movzx r12d, ax", "sub " + pending + ", 0x0A", "mov r9, qword ptr [rsp]",
      "add rsp, 0x10"}},
    {"a word load into RAX, exactly 5 bytes long, two registers in one frame",
     5, 1, 7, mask({X64::R10, X64::R11}), X64::R11, X64::RAX, Size::Word, false, true,
     {"sub rsp, 0x10", "mov qword ptr [rsp], r10", "mov qword ptr [rsp+0x08], r11", "add " + pending + ", 0x01",
      "mov edi, r11d", call(&ReadMemoryWordUnchecked), "sub " + pending + ", 0x07", "mov r10, qword ptr [rsp]",
      "mov r11, qword ptr [rsp+0x08]", "add rsp, 0x10"}},
    {"a store from EDX to ECX with only callee-saved registers live",
     5, 3, 3, mask({X64::R12, X64::R15}), X64::RCX, X64::RDX, Size::Word, false, false,
     {"add " + pending + ", 0x03", "mov edi, ecx", "mov esi, edx", call(&WriteMemoryWordUnchecked),
      "sub " + pending + ", 0x03"}},
    {"LB into R13 with three saved registers and no ticks before",
     6, 0, 6, mask({X64::R9, X64::R10, X64::R11, X64::R13}), X64::R14, X64::R13, Size::Byte, true, true,
     {"sub rsp, 0x20", "mov qword ptr [rsp], r9", "mov qword ptr [rsp+0x08], r10", "mov qword ptr [rsp+0x10], r11",
      "mov edi, r14d", call(&ReadMemoryByteUnchecked), "movsx r13d, al", "sub " + pending + ", 0x06",
      "mov r9, qword ptr [rsp]", "mov r10, qword ptr [rsp+0x08]", "mov r11, qword ptr [rsp+0x10]", "add rsp, 0x20"}},
    {"SWC2's store: the address already in EDI and the value in ESI, nothing moved",
     5, 5, 5, mask({X64::R11}), X64::RDI, X64::RSI, Size::Word, false, false,
     {"sub rsp, 0x10", "mov qword ptr [rsp], r11", "add " + pending + ", 0x05", call(&WriteMemoryWordUnchecked),
      "sub " + pending + ", 0x05", "mov r11, qword ptr [rsp]", "add rsp, 0x10"}},
    {"a halfword store keeps its live value register",
     5, 2, 2, mask({X64::R9, X64::R10}), X64::R10, X64::R9, Size::HalfWord, false, false,
     {"sub rsp, 0x10", "mov qword ptr [rsp], r9", "mov qword ptr [rsp+0x08], r10", "add " + pending + ", 0x02",
      "mov edi, r10d", "mov esi, r9d", call(&WriteMemoryHalfWordUnchecked), "sub " + pending + ", 0x02",
      "mov r9, qword ptr [rsp]", "mov r10, qword ptr [rsp+0x08]", "add rsp, 0x10"}},
  };

  u8* const code = CodeCache::GetFreeCodePointer();
  u8* const thunk = CodeCache::GetFreeFarCodePointer();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::fill(code, code + 16, 0xCC);
    const u32 size = CompileLoadStoreThunk(thunk, CodeCache::GetFreeFarCodeSpace(), code, c.code_size, c.before,
                                           c.after, c.live, c.addr, c.data, c.size, c.sign, c.load);
    Lines expected = c.expected;
    expected.push_back("jmp " + Target(code + c.code_size));
    EXPECT_EQ(Disassemble(thunk, size), expected);
    for (u32 i = 0; i < 16; i++)
      EXPECT_EQ(code[i], (i >= 5 && i < c.code_size) ? 0x90 : 0xCC) << "access byte " << i;
  }

  // The backpatch: a JMP rel32 to the thunk over the access, the thunk committed to the far code.
  std::fill(code, code + 16, 0xCC);
  CodeCache::LoadStoreBackpatchInfo info = {};
  info.saved_host_regs = mask({X64::R9});
  info.cycles = 10;
  info.address_reg = X64::RCX;
  info.data_reg = X64::R12;
  info.access_size = static_cast<u32>(Size::HalfWord);
  info.is_load = true;
  info.code_size = 7;
  const u32 far_space = CodeCache::GetFreeFarCodeSpace();
  BackpatchLoadStore(code, info);
  ASSERT_EQ(code[0], 0xE9);
  s32 displacement;
  std::memcpy(&displacement, code + 1, sizeof(displacement));
  EXPECT_EQ(code + 5 + displacement, thunk);
  EXPECT_EQ(CodeCache::GetFreeFarCodePointer(), thunk + (far_space - CodeCache::GetFreeFarCodeSpace()));
  const Lines listing = Disassemble(thunk, far_space - CodeCache::GetFreeFarCodeSpace());
  ASSERT_FALSE(listing.empty());
  EXPECT_EQ(listing[2], "add " + pending + ", 0x04") << "a load's ticks before leave out the inline read's 6";
  EXPECT_EQ(listing.back(), "jmp " + Target(code + 7));
}

} // namespace
