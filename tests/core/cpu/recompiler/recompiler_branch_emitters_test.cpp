// Jumps, exits and the block-frame emitters: exact instructions, and the frame emitters run on the
// machine's state.

#include "recompiler_fixture.h"
#include "x64_disassembly.h"

#include "support/log_recorder.h"

#include "core/cpu/cpu_core.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace RecompilerTest;
using namespace CPU::Recompiler;
using namespace CPU::X64;
using CPU::CodeCache::Block;
using Lines = std::vector<std::string>;

// The Value carries the generator's own register cache, so it is good only for the generator it
// was made with.
Value Reg32(CodeGenerator& cg, HostReg reg)
{
  return Value::FromHostReg(&cg.GetRegisterCache(), reg, RegSize_32);
}

class RecompilerBranchEmitters : public RecompilerFixture
{
};

// A target 100 bytes ahead would fit the two-byte short jump. The emitter must still spend the
// opcode 0xE9 and a four-byte displacement, so the size of the jump does not depend on how near
// its target is.
TEST_F(RecompilerBranchEmitters, LinkableJumpsAreAlwaysRel32)
{
  CodeGenerator cg;
  const u8* start = static_cast<const u8*>(cg.GetCurrentCodePointer());
  cg.EmitBranch(start + 100);
  // Stops the test when the length is wrong, because the lines below read and decode exactly five
  // bytes.
  ASSERT_EQ(static_cast<const u8*>(cg.GetCurrentCodePointer()) - start, 5);
  EXPECT_EQ(start[0], 0xE9);
  EXPECT_EQ(Disassemble(start, 5), Lines{"jmp " + Target(start + 100)});
}

TEST_F(RecompilerBranchEmitters, ConditionsJumpAsTheirTableSays)
{
  struct Case
  {
    Condition condition;
    const char* jump;
    const char* inverted;
  };
  // Written out by hand so that the emitter is checked against x86 flags and not against itself.
  // Signed conditions use the l and g family (jnle is jg), unsigned ones the b and a family (jnb
  // is jae). Always has no opposite, so inverting it changes nothing.
  static constexpr Case cases[] = {
    {Condition::Always, "jmp", "jmp"},        {Condition::NotEqual, "jnz", "jz"},
    {Condition::Equal, "jz", "jnz"},          {Condition::Overflow, "jo", "jno"},
    {Condition::Greater, "jnle", "jle"},      {Condition::GreaterEqual, "jnl", "jl"},
    {Condition::LessEqual, "jle", "jnle"},    {Condition::Less, "jl", "jnl"},
    {Condition::Negative, "js", "jns"},       {Condition::PositiveOrZero, "jns", "js"},
    {Condition::Above, "jnbe", "jbe"},        {Condition::AboveEqual, "jnb", "jb"},
    {Condition::Below, "jb", "jnb"},          {Condition::BelowEqual, "jbe", "jnbe"},
    {Condition::NotZero, "jnz", "jz"},        {Condition::Zero, "jz", "jnz"},
  };
  for (const Case& c : cases)
  {
    for (const bool invert : {false, true})
    {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.condition) << (invert ? " inverted" : ""));
      // Binding the label straight after the jump makes the target the end of the near code, which
      // Listing prints as <end>. The expected text therefore holds no address.
      const Lines listing = Listing([&](CodeGenerator& cg) {
        LabelType label;
        cg.EmitConditionalBranch(c.condition, invert, &label);
        cg.EmitBindLabel(&label);
      });
      EXPECT_EQ(listing, Lines{std::string(invert ? c.inverted : c.jump) + " <end>"});
    }
  }
}

// Never jumped to: far below the program and its code buffers.
const void* const FAR_TARGET = reinterpret_cast<const void*>(0x10000);

TEST_F(RecompilerBranchEmitters, EmitExactInstructions)
{
  struct Case
  {
    const char* name;
    Emit emit;
    Lines expected;
  };
  // Turns a lambda that emits jumps into a complete body. The label is created inside the returned
  // lambda, so a new one exists for each run, and it is bound after the last jump to make every
  // target read <end>.
  const auto to_end = [](auto emit_jump) {
    return [emit_jump](CodeGenerator& cg) {
      LabelType label;
      emit_jump(cg, &label);
      cg.EmitBindLabel(&label);
    };
  };
  const Case cases[] = {
    {"an inverted comparison",
     to_end([](CodeGenerator& cg, LabelType* l) {
       // Inversion changes the jump and leaves the operands in order: Less becomes jnl after the
       // same cmp r8d, r9d. Swapping the operands as well would give a different answer when both
       // are equal.
       cg.EmitConditionalBranch(Condition::Less, true, R8, Reg32(cg, R9), l);
     }),
     {"cmp r8d, r9d", "jnl <end>"}},
    {"a zero test against the constant 0 needs no compare",
     to_end([](CodeGenerator& cg, LabelType* l) {
       // TEST of a register with itself sets the zero flag exactly when the register is 0, so the
       // constant needs no encoding.
       cg.EmitConditionalBranch(Condition::Zero, false, R8, Value::FromConstantU32(0), l);
     }),
     {"test r8d, r8d", "jz <end>"}},
    {"a sign test of SIL",
     to_end([](CodeGenerator& cg, LabelType* l) {
       // Byte register number 6 means DH unless the instruction has a REX prefix, and SIL with
       // one. An encoding without the prefix would test bits 8 to 15 of RDX.
       cg.EmitConditionalBranch(Condition::Negative, false, RSI, RegSize_8, l);
     }),
     {"test sil, sil", "js <end>"}},
    {"a comparison with a constant",
     to_end([](CodeGenerator& cg, LabelType* l) {
       // The condition is unsigned, so the jump reads the carry flag: jnb is taken when the
       // subtraction in cmp does not borrow, that is from 0x1000 upwards.
       cg.EmitConditionalBranch(Condition::AboveEqual, false, R10, Value::FromConstantU32(0x1000), l);
     }),
     {"cmp r10d, 0x1000", "jnb <end>"}},
    {"bit 31 is tested with BT",
     to_end([](CodeGenerator& cg, LabelType* l) { cg.EmitBranchIfBitClear(R8, RegSize_32, 31, l); }),
     {"bt r8d, 0x1F", "jnb <end>"}},
    {"bit 3 is tested with TEST",
     to_end([](CodeGenerator& cg, LabelType* l) { cg.EmitBranchIfBitClear(R8, RegSize_32, 3, l); }),
     {"test r8d, 0x08", "jz <end>"}},
    {"bit 8 of a 16-bit register",
     to_end([](CodeGenerator& cg, LabelType* l) { cg.EmitBranchIfBitClear(R8, RegSize_16, 8, l); }),
     {"bt r8w, 0x08", "jnb <end>"}},
    {"bit 7 of SIL",
     to_end([](CodeGenerator& cg, LabelType* l) { cg.EmitBranchIfBitClear(RSI, RegSize_8, 7, l); }),
     {"test sil, 0x80", "jz <end>"}},
    {"Always jumps whatever the operands",
     to_end([](CodeGenerator& cg, LabelType* l) {
       // Both overloads have operands to compare here, yet neither may emit a cmp or test. The
       // second call also asks for inversion, which must not turn the jump into a fall-through.
       cg.EmitConditionalBranch(Condition::Always, false, R8, RegSize_32, l);
       cg.EmitConditionalBranch(Condition::Always, true, R8, Reg32(cg, R9), l);
     }),
     {"jmp <end>", "jmp <end>"}},
    {"a target out of rel32 reach goes through a scratch",
     [](CodeGenerator& cg) {
       // A rel32 jump spans about 2 GiB either way. For a farther target the address goes into a
       // register first; the 32-bit mov is enough for 0x10000 because writing EBX clears the upper
       // half of RBX.
       cg.EmitBranch(FAR_TARGET);
       // The scratch must be given back once the jump is emitted, or the register would stay taken
       // for the rest of the block.
       EXPECT_FALSE(cg.GetRegisterCache().IsHostRegInUse(RBX));
     },
     {"mov ebx, 0x10000", "jmp rbx"}},
    {"an exception flag in RSI tests SIL, not DH",
     [](CodeGenerator& cg) { cg.EmitExceptionExitOnBool(Value::FromHostReg(&cg.GetRegisterCache(), RSI, RegSize_8)); },
     {"test sil, sil", "jnz <far>"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Listing(c.emit), c.expected);
  }
}

// An exit taken in the middle of a block has to settle the cycles counted so far, while the path
// that does not take it goes on counting. The three pending cycles are therefore added in the far
// code, and the generator's own counter is left at 3.
TEST_F(RecompilerBranchEmitters, ExceptionExitsLeaveFromFarCode)
{
  CodeGenerator cg;
  cg.EmitBeginBlock();
  cg.SetPendingCycles(3);
  // Taken before the exit is emitted, so that the difference to the later far pointer covers the
  // exit's far code and nothing else.
  const void* far_start = cg.GetCurrentFarCodePointer();
  cg.EmitExceptionExitOnBool(Value::FromHostReg(&cg.GetRegisterCache(), R8, RegSize_8));
  EXPECT_EQ(cg.GetPendingCycles(), 3u) << "the near path still owes its cycles";
  const size_t far_size = static_cast<const u8*>(cg.GetCurrentFarCodePointer()) - static_cast<const u8*>(far_start);
  EXPECT_EQ(Disassemble(far_start, far_size),
            (Lines{"add dword ptr " + StateField(offsetof(CPU::State, pending_ticks)) + ", 0x03",
                   "jmp " + Target(CPU::CodeCache::g_stub_check_events)}));
}

} // namespace

namespace CPU::Recompiler {
// Lets a test replace the assembler the generator writes to. It sits in the generator's namespace
// because a type of the same name in the unnamed namespace would be a different type.
struct CodeGeneratorTestAccess
{
  static void SetEmitter(CodeGenerator& cg, Xbyak::CodeGenerator* emitter) { cg.m_emit = emitter; }
};
} // namespace CPU::Recompiler

namespace {

TEST_F(RecompilerBranchEmitters, MisuseIsReported)
{
  // The messages are regular expressions, hence the escaped parentheses and bars in the assertion
  // texts. EXPECT_DEATH runs the statement in a child process, so state spoiled by a case does not
  // reach the next one.
  ExpectEachDies({
    {"a comparison without a value",
     [](CodeGenerator& cg) {
       LabelType label;
       cg.EmitConditionalBranch(Condition::Less, false, R8, RegSize_32, &label);
     },
     "Panic triggered: 'Needs a comparison value'"},
    {"a zero test against a value other than 0",
     [](CodeGenerator& cg) {
       LabelType label;
       cg.EmitConditionalBranch(Condition::Zero, false, R8, Value::FromConstantU32(1), &label);
     },
     "Assertion failed: '!rhs.IsValid\\(\\) \\|\\| \\(rhs.IsConstant\\(\\) && rhs.GetS64ConstantValue\\(\\) == 0\\)'"},
    {"an unreachable target without a scratch", [](CodeGenerator& cg) { cg.EmitBranch(FAR_TARGET, false); },
     "Assertion failed: 'allow_scratch'"},
    {"an emitter that is neither buffer's",
     [](CodeGenerator& cg) {
       // The assembler lives on the stack of the dying process. The panic must come from asking
       // for the code pointer, while the assembler still exists.
       u8 buffer[16];
       Xbyak::CodeGenerator stray(sizeof(buffer), buffer);
       CodeGeneratorTestAccess::SetEmitter(cg, &stray);
       cg.GetCurrentCodePointer();
     },
     "Panic triggered: 'unknown emitter'"},
  });
}

// A short jump whose label ends up too far away is caught, and the block emitted again with near jumps.
struct ShortJumpRun
{
  // Calls that reached the filler, which the jump should skip; a correct run leaves it at 0.
  u32 wrong_path = 0;
};
ShortJumpRun s_short_jump_run;

// Leaves execution at the first call, so a jump that fails to skip the filler shows as a count of
// 1 instead of running through the remaining calls.
void TakeWrongPath()
{
  s_short_jump_run.wrong_path++;
  CPU::ExitExecution();
}

// A short jump reaches 127 bytes forward, and the filler here is at least 200 bytes long. The
// first try must be given up as a whole, and the second, from the same generator, must succeed and
// run.
TEST_F(RecompilerBranchEmitters, ShortJumpOutOfReachIsEmittedAgainWithNearJumps)
{
  constexpr u32 PC = 0x80050000;
  s_short_jump_run = {};
  TestSupport::LogRecorder log;
  CodeGenerator cg;
  cg.SetBlock(nullptr, PC);
  // Both tries emit the same body, so the different outcome can come only from what the generator
  // changed after the first one.
  const auto emit_block = [&] {
    cg.EmitBeginBlock();
    LabelType skip;
    cg.EmitConditionalBranch(Condition::Always, false, &skip);
    const u8* filler_start = static_cast<const u8*>(cg.GetCurrentCodePointer());
    // Adds whole calls until 200 bytes are reached. Counting bytes and not calls keeps the
    // distance too long for a short jump whatever length a call takes.
    while (static_cast<const u8*>(cg.GetCurrentCodePointer()) - filler_start < 200)
      cg.EmitFunctionCall(nullptr, reinterpret_cast<const void*>(&TakeWrongPath));
    cg.EmitBindLabel(&skip);
    EmitRecordAndContinue(cg, 0, CPU::CodeCache::g_stub_dispatch);
  };

  emit_block();
  u32 near_size, far_size;
  // A null result with a near size of 0 tells the caller that there is no code to enter and that
  // the body has to be emitted again.
  EXPECT_EQ(cg.FinalizeBlock(&near_size, &far_size), nullptr);
  EXPECT_EQ(near_size, 0u);
  // The retry is logged once, with the block's address, which is why SetBlock gets the PC even
  // though there is no block.
  EXPECT_EQ(log.CountContaining("80050000"), 1u);

  emit_block();
  const void* code = cg.FinalizeBlock(&near_size, &far_size);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code, CPU::CodeCache::GetFreeCodePointer() - near_size) << "nothing of the first try was committed";
  // Nothing else registers this code, since it did not go through AddBlock. Without the entry the
  // dispatcher would not find it at PC.
  CPU::CodeCache::SetHostCodeEntry(PC, code);
  RunFromStubs(PC);
  EXPECT_EQ(s_short_jump_run.wrong_path, 0u);
  EXPECT_EQ(g_visited, std::vector<u32>{PC});
}

// --- Block frame ---------------------------------------------------------------------------------

struct BlockDeleter
{
  // The memory comes from std::aligned_alloc, so it has to go back through std::free and not
  // through delete.
  void operator()(Block* block) const { std::free(block); }
};
using BlockPtr = std::unique_ptr<Block, BlockDeleter>;

// Builds just the block header the emitters read, with all other fields zero and no room for
// instructions behind it. The size is a multiple of the alignment, as sizeof is for any type,
// which std::aligned_alloc asks for.
BlockPtr MakeBlock(u32 pc, u32 icache_lines, u8 flags, u32 fetch_ticks = 0)
{
  BlockPtr block(static_cast<Block*>(std::aligned_alloc(alignof(Block), sizeof(Block))));
  std::memset(static_cast<void*>(block.get()), 0, sizeof(Block));
  block->pc = pc;
  block->icache_lines = icache_lines;
  block->flags = flags;
  block->fetch_ticks = fetch_ticks;
  return block;
}

TEST_F(RecompilerBranchEmitters, ICacheChargeChecksConsecutiveLines)
{
  // 12 bytes into a line, over two lines.
  const BlockPtr block = MakeBlock(0x8001001C, 2, CPU::CodeCache::BlockFlags::UsesICache);
  const auto tag = [](u32 line) { return "dword ptr " + StateField(offsetof(CPU::State, icache_tags) + line * 4); };
  // A tagged line runs straight on; a fill is charged in far code, which jumps back.
  const Lines expected = {"cmp " + tag(1) + ", 0x80010010", "jnz <fill>", "cmp " + tag(2) + ", 0x80010020", "jnz <fill>"};
  Lines listing = Listing([](CodeGenerator& cg) { cg.EmitICacheCheckAndUpdate(); }, block.get());
  ASSERT_EQ(listing.size(), expected.size());
  // The two jumps lead into far code at addresses that depend on the length of the fills. Only the
  // mnemonic is checked, and the whole line is then replaced by the placeholder. rfind with
  // position 0 finds a match at the very start or none.
  for (const size_t jump : {1u, 3u})
  {
    EXPECT_EQ(listing[jump].rfind("jnz ", 0), 0u) << listing[jump];
    listing[jump] = "jnz <fill>";
  }
  EXPECT_EQ(listing, expected);
}

// CPU::CodeCache::ChargeICache is the reference. It and the compiled check start from the same
// prepared state, and must agree on the ticks and on every tag, including those of lines the block
// does not touch.
TEST_F(RecompilerBranchEmitters, ICacheChargeLeavesWhatTheCachedInterpreterLeaves)
{
  struct Case
  {
    const char* name;
    u32 pc;
    u32 lines;
    bool first_tagged, second_tagged;
  };
  // The flags tag the first and second line of the block. The BIOS case covers 0xBFC00100,
  // 0xBFC00110 and 0xBFC00120 with only the middle one tagged, so a hit stands between two misses.
  static constexpr Case cases[] = {
    {"both miss", 0x8001001C, 2, false, false},
    {"first tagged", 0x8001001C, 2, true, false},
    {"both tagged", 0x8001001C, 2, true, true},
    {"BIOS lines", 0xBFC0010C, 3, false, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const BlockPtr block = MakeBlock(c.pc, c.lines, CPU::CodeCache::BlockFlags::UsesICache);
    AddBlock(
      c.pc,
      [](CodeGenerator& cg) {
        cg.EmitICacheCheckAndUpdate();
        EmitRecordAndContinue(cg, 0, CPU::CodeCache::g_stub_dispatch);
      },
      block.get());

    const auto prepare = [&] {
      // No line used here starts at 0xFFFFFFF0, so each of them misses unless it is tagged below.
      std::fill(std::begin(CPU::g_state.icache_tags), std::end(CPU::g_state.icache_tags), 0xFFFFFFF0u);
      const u32 line = c.pc & ~15u;
      if (c.first_tagged)
        CPU::g_state.icache_tags[CPU::GetICacheLine(line)] = line;
      if (c.second_tagged)
        CPU::g_state.icache_tags[CPU::GetICacheLine(line + 16)] = line + 16;
      // Starting from 10 and not from 0 tells adding to the ticks apart from overwriting them.
      CPU::g_state.pending_ticks = 10;
    };
    prepare();
    CPU::CodeCache::ChargeICache(block.get());
    // A copy of the whole state is needed, since the second prepare() and the run overwrite
    // g_state.
    const CPU::State expected = CPU::g_state;

    prepare();
    RunFromStubs(c.pc);
    EXPECT_EQ(CPU::g_state.pending_ticks, expected.pending_ticks);
    EXPECT_EQ(std::memcmp(CPU::g_state.icache_tags, expected.icache_tags, sizeof(expected.icache_tags)), 0);
  }
}

// Uncached code pays its fetches instruction by instruction (in the instruction prologue), so a block
// left early pays only for what ran; nothing is charged at entry.
TEST_F(RecompilerBranchEmitters, UncachedBlocksChargeNothingAtEntry)
{
  // The fetch cost of 24 is not zero, so a charge at entry would have to appear as an instruction.
  // The empty listing rules it out with and without the dynamic timing flag.
  for (const u8 flags : {u8{0}, u8{CPU::CodeCache::BlockFlags::DynamicBiosFetchTiming}})
  {
    const BlockPtr block = MakeBlock(0xBFC00000, 0, flags, 24);
    EXPECT_EQ(Listing([](CodeGenerator& cg) { cg.EmitICacheCheckAndUpdate(); }, block.get()), Lines{});
  }
}

// PCMPEQD with a memory operand faults unless the address is a multiple of 16, so the shadow copy
// is aligned.
alignas(16) u8 s_shadow[32];
// The tests check from s_ram + 1, which makes the RAM side unaligned. With 32 bytes checked, the
// last of the 34 is the one just past the range, index 33, which the next test changes.
u8 s_ram[34];

TEST_F(RecompilerBranchEmitters, ProtectCheckComparesInTheLargestChunks)
{
  const auto join = [](std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts)
      all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Lines first_chunk = {"movups xmm0, xmmword ptr [rcx]", "pcmpeqd xmm0, xmmword ptr [rdx]"};
  // PCMPEQD fills each equal dword with ones and MOVMSKPS gathers the top bits of the four dwords.
  // The result is 0x0F only if all four are equal; a change in the third, for example, gives 0x0B.
  const Lines mask = {"movmskps r8d, xmm0", "cmp r8d, 0x0F", "jnz <discard>"};
  const auto dword_at = [](const char* offset) {
    return Lines{std::string("mov r8d, dword ptr [rcx") + offset + "]",
                 std::string("cmp r8d, dword ptr [rdx") + offset + "]",
                 "jnz <discard>"};
  };
  const auto qword_at = [](const char* offset) {
    return Lines{std::string("mov r8, qword ptr [rcx") + offset + "]",
                 std::string("cmp r8, qword ptr [rdx") + offset + "]",
                 "jnz <discard>"};
  };
  struct Case
  {
    u32 size;
    Lines compares;
  };
  // The size is split from the largest chunk down: 28 bytes are 16, then 8 at +0x10, then 4 at
  // +0x18. Two full 16-byte chunks are ANDed together first and share one mask test and one jump.
  const Case cases[] = {
    {4, dword_at("")},
    {12, join({qword_at(""), dword_at("+0x08")})},
    {16, join({first_chunk, mask})},
    {20, join({first_chunk, mask, dword_at("+0x10")})},
    {28, join({first_chunk, mask, qword_at("+0x10"), dword_at("+0x18")})},
    {32,
     join({first_chunk,
           {"movups xmm1, xmmword ptr [rcx+0x10]", "pcmpeqd xmm1, xmmword ptr [rdx+0x10]", "pand xmm0, xmm1"},
           mask})},
  };
  const std::string discard = Target(CPU::CodeCache::g_stub_discard_block);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.size);
    Lines listing = Listing([&](CodeGenerator& cg) { cg.EmitBlockProtectCheck(s_ram + 1, s_shadow, c.size); });
    // Listing gives names only to the end and the far start of the code, so the address of the
    // discard stub is replaced here.
    for (std::string& line : listing)
    {
      if (const size_t at = line.find(discard); at != std::string::npos)
        line.replace(at, discard.size(), "<discard>");
    }
    EXPECT_EQ(listing, join({{"mov rcx, " + Imm(reinterpret_cast<u64>(s_ram + 1)),
                              "mov rdx, " + Imm(reinterpret_cast<u64>(s_shadow))},
                             c.compares}));
  }
}

// Set by the replacement landing in the next test, and cleared before each run of the check.
u32 s_discarded = 0;

TEST_F(RecompilerBranchEmitters, ProtectCheckFindsEveryChangedWord)
{
  // The check's way out, for this test: a landing that notes the discard and returns to the caller.
  const Snippet landing =
    MakeSnippet([](CodeGenerator& cg) { cg.EmitStoreGlobal(&s_discarded, Value::FromConstantU32(1)); });
  // The emitter builds the stub's address into its jumps, so the pointer has to be replaced before
  // a check is emitted. It is global, hence it is saved here and put back at the end for the tests
  // that follow.
  const void* discard_stub = CPU::CodeCache::g_stub_discard_block;
  CPU::CodeCache::g_stub_discard_block = reinterpret_cast<const void*>(landing);

  for (const u32 size : {4u, 12u, 16u, 20u, 28u, 32u})
  {
    const Snippet check = MakeSnippet([&](CodeGenerator& cg) { cg.EmitBlockProtectCheck(s_ram + 1, s_shadow, size); });
    // The values run 1, 8, 15 up to 218 without repeating, so comparing a chunk at the wrong
    // offset finds a difference even when nothing was changed.
    for (u32 i = 0; i < 32; i++)
      s_ram[1 + i] = s_shadow[i] = static_cast<u8>(i * 7 + 1);
    // The round with -1 changes nothing and proves that equal memory passes. The others change one
    // word at a time; 12 bytes give words 0, 1 and 2.
    for (s32 changed = -1; changed < static_cast<s32>(size / 4); changed++)
    {
      SCOPED_TRACE(testing::Message() << size << " bytes, word " << changed << " changed");
      std::memcpy(s_ram + 1, s_shadow, sizeof(s_shadow));
      // Flips the top bit of the word alone: word 2 has its highest byte at s_ram[12]. A
      // comparison that covers just the lower bytes of a word would miss it.
      if (changed >= 0)
        s_ram[1 + changed * 4 + 3] ^= 0x80;
      s_discarded = 0;
      check();
      EXPECT_EQ(s_discarded, changed >= 0 ? 1u : 0u);
    }
    // Bytes past the checked size do not count.
    std::memcpy(s_ram + 1, s_shadow, sizeof(s_shadow));
    s_ram[1 + size] ^= 1;
    s_discarded = 0;
    check();
    EXPECT_EQ(s_discarded, 0u) << size;
  }
  CPU::CodeCache::g_stub_discard_block = discard_stub;
}

// RBP is reserved whenever registers are allocated, and no instruction loads it, so the prologue
// relies on its value at entry. RBX is reserved and loaded only if the block also accesses memory.
TEST_F(RecompilerBranchEmitters, BlockPrologueReservesItsPointers)
{
  struct Case
  {
    const char* name;
    bool allocate_registers;
    u8 flags;
    Lines expected;
    bool rbp_in_use, rbx_in_use;
  };
  const Case cases[] = {
    {"a block with memory accesses loads the fastmem base", true, CPU::CodeCache::BlockFlags::HasMemoryAccess,
     {"mov rbx, qword ptr " + StateField(offsetof(CPU::State, fastmem_base))}, true, true},
    {"a block without them", true, 0, {}, true, false},
    {"no registers allocated", false, CPU::CodeCache::BlockFlags::HasMemoryAccess, {}, false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const BlockPtr block = MakeBlock(0x80010000, 0, c.flags);
    CodeGenerator cg;
    cg.SetBlock(block.get(), block->pc);
    const u8* start = static_cast<const u8*>(cg.GetCurrentCodePointer());
    cg.EmitBeginBlock(c.allocate_registers);
    // Measured from before EmitBeginBlock, unlike Listing, which starts after it and would not
    // show the prologue.
    const size_t size = static_cast<const u8*>(cg.GetCurrentCodePointer()) - start;
    EXPECT_EQ(Disassemble(start, size), c.expected) << "callee-saved registers are never pushed";
    EXPECT_EQ(cg.GetRegisterCache().IsHostRegInUse(RBP), c.rbp_in_use);
    EXPECT_EQ(cg.GetRegisterCache().IsHostRegInUse(RBX), c.rbx_in_use);
  }
}

TEST_F(RecompilerBranchEmitters, FrameEmittersMatchTheirListings)
{
  const auto field = [](const char* width, size_t offset) { return std::string(width) + " ptr " + StateField(offset); };
  const std::string pending_ticks = field("dword", offsetof(CPU::State, pending_ticks));
  const std::string load_reg = field("byte", offsetof(CPU::State, delayed_load_reg));
  const std::string load_value = field("dword", offsetof(CPU::State, delayed_load_value));
  const std::string next_reg = field("byte", offsetof(CPU::State, next_delayed_load_reg));
  const std::string next_value = field("dword", offsetof(CPU::State, next_delayed_load_value));
  struct Case
  {
    const char* name;
    Emit emit;
    Lines expected;
  };
  // The value 0x22 is CPU::Reg::count and marks a load slot as empty. The GTE stall leaves the
  // larger of the two ticks in EAX: cmovnbe takes ECX only if the completion tick is above the
  // pending one, unsigned.
  const Case cases[] = {
    {"GTE stall with cycles pending",
     [](CodeGenerator& cg) {
       // Pending cycles are added before the comparison, in EAX and not in memory, so the field is
       // written once. With none pending the add disappears.
       cg.SetPendingCycles(5);
       cg.EmitStallUntilGTECompletion();
     },
     {"mov eax, " + pending_ticks, "mov ecx, " + field("dword", offsetof(CPU::State, gte_completion_tick)),
      "add eax, 0x05", "cmp ecx, eax", "cmovnbe eax, ecx", "mov " + pending_ticks + ", eax"}},
    {"GTE stall without",
     [](CodeGenerator& cg) { cg.EmitStallUntilGTECompletion(); },
     {"mov eax, " + pending_ticks, "mov ecx, " + field("dword", offsetof(CPU::State, gte_completion_tick)),
      "cmp ecx, eax", "cmovnbe eax, ecx", "mov " + pending_ticks + ", eax"}},
    {"flush of the interpreter's load",
     [](CodeGenerator& cg) { cg.EmitFlushInterpreterLoadDelay(); },
     {"cmp " + load_reg + ", 0x22", "jnz <far>"}},
    {"the next load moves up",
     [](CodeGenerator& cg) { cg.EmitMoveNextInterpreterLoadDelay(); },
     {"mov r12d, " + next_value, "mov bl, " + next_reg, "mov " + load_value + ", r12d", "mov " + load_reg + ", bl",
      "mov " + next_reg + ", 0x22"}},
    {"a write cancels the load of its register",
     [](CodeGenerator& cg) {
       // The generator emits the cancel only while it believes the interpreter may have left a
       // load. Without this call the listing would be empty.
       cg.SetLoadDelayDirty(true);
       cg.EmitCancelInterpreterLoadDelayForReg(CPU::Reg::a1);
     },
     {"cmp " + load_reg + ", 0x05", "jnz <end>", "mov " + load_reg + ", 0x22"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Listing(c.emit), c.expected);
  }
}

TEST_F(RecompilerBranchEmitters, GTEStallWaitsForTheLaterTick)
{
  struct Case
  {
    u32 pending_ticks, pending_cycles, completion, expected;
  };
  // With 100 + 5 against 104 the result is 105; leaving the cycles out of the comparison would
  // give 104. In the last case the sum 0x80000010 is negative as a signed number, so a signed
  // comparison would wrongly pick 5.
  static constexpr Case cases[] = {
    {100, 5, 50, 105}, {100, 5, 200, 200}, {100, 0, 100, 100}, {100, 5, 104, 105}, {0x7FFFFFF0, 0x20, 5, 0x80000010},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.pending_ticks << " + " << c.pending_cycles << " vs " << c.completion);
    AddBlock(0x80060000, [&](CodeGenerator& cg) {
      cg.SetPendingCycles(c.pending_cycles);
      cg.EmitStallUntilGTECompletion();
      // The stall has already put these cycles into pending_ticks. If the counter kept them, the
      // block's exit would add them again.
      EXPECT_EQ(cg.GetPendingCycles(), 0u);
      EmitRecordAndContinue(cg, 0, CPU::CodeCache::g_stub_dispatch);
    });
    CPU::g_state.pending_ticks = c.pending_ticks;
    CPU::g_state.gte_completion_tick = c.completion;
    // Far from the downcount, whatever the ticks.
    CPU::g_state.downcount = 0xFFFFFFFFu >> 1;
    RunFromStubs(0x80060000);
    EXPECT_EQ(CPU::g_state.pending_ticks, c.expected);
  }
}

TEST_F(RecompilerBranchEmitters, InterpreterLoadDelaySlotEmitters)
{
  // The register number of an empty slot, one past the last real register.
  constexpr u8 NONE = static_cast<u8>(CPU::Reg::count);
  struct Case
  {
    const char* name;
    Emit emit;
    u8 load_reg, next_reg;
    u8 expected_load_reg, expected_next_reg;
    u32 expected_r5, expected_load_value;
  };
  // The three values show where a result came from: 0x5555 is the old r5, 0x1111 the pending load
  // and 0x2222 the next one. Emptying a slot changes its register number alone, so 0x1111 stays
  // behind after a flush, and 0x2222 moves up even when the next slot is empty.
  const Case cases[] = {
    {"flush writes the pending load", [](CodeGenerator& cg) { cg.EmitFlushInterpreterLoadDelay(); }, 5, NONE, NONE,
     NONE, 0x1111, 0x1111},
    {"flush of an empty slot writes nothing", [](CodeGenerator& cg) { cg.EmitFlushInterpreterLoadDelay(); }, NONE,
     NONE, NONE, NONE, 0x5555, 0x1111},
    {"the next load moves up", [](CodeGenerator& cg) { cg.EmitMoveNextInterpreterLoadDelay(); }, 7, 5, 5, NONE, 0x5555,
     0x2222},
    {"an empty next slot empties the slot", [](CodeGenerator& cg) { cg.EmitMoveNextInterpreterLoadDelay(); }, 7, NONE,
     NONE, NONE, 0x5555, 0x2222},
    {"a write cancels the load of its register",
     [](CodeGenerator& cg) {
       cg.SetLoadDelayDirty(true);
       cg.EmitCancelInterpreterLoadDelayForReg(CPU::Reg::a1);
     },
     5, NONE, NONE, NONE, 0x5555, 0x1111},
    {"and not of another",
     [](CodeGenerator& cg) {
       // The pending load targets r5, which is a1, so a write to a2 has to leave it in place.
       cg.SetLoadDelayDirty(true);
       cg.EmitCancelInterpreterLoadDelayForReg(CPU::Reg::a2);
     },
     5, NONE, 5, NONE, 0x5555, 0x1111},
    {"nothing to cancel while no load went to the interpreter",
     [](CodeGenerator& cg) { cg.EmitCancelInterpreterLoadDelayForReg(CPU::Reg::a1); }, 5, NONE, 5, NONE, 0x5555,
     0x1111},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each case replaces the code entry of the same address, so only the newest block runs.
    AddBlock(0x80070000, [&](CodeGenerator& cg) {
      c.emit(cg);
      EmitRecordAndContinue(cg, 0, CPU::CodeCache::g_stub_dispatch);
    });
    CPU::g_state.r[5] = 0x5555;
    CPU::g_state.delayed_load_reg = static_cast<CPU::Reg>(c.load_reg);
    CPU::g_state.delayed_load_value = 0x1111;
    CPU::g_state.next_delayed_load_reg = static_cast<CPU::Reg>(c.next_reg);
    CPU::g_state.next_delayed_load_value = 0x2222;
    RunFromStubs(0x80070000);
    EXPECT_EQ(static_cast<u8>(CPU::g_state.delayed_load_reg), c.expected_load_reg);
    EXPECT_EQ(static_cast<u8>(CPU::g_state.next_delayed_load_reg), c.expected_next_reg);
    EXPECT_EQ(CPU::g_state.r[5], c.expected_r5);
    EXPECT_EQ(CPU::g_state.delayed_load_value, c.expected_load_value);
  }
}

} // namespace
