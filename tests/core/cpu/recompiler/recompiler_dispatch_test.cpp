// Instruction dispatch: every primary opcode and SPECIAL function to its handler family, and the words
// a handler leaves to the interpreter.

#include "recompiler_fixture.h"

#include "core/cpu/cpu_code_cache_private.h"

#include <utility>
#include <vector>

namespace {

using namespace RecompilerTest;
using CPU::Recompiler::InstructionHandler;
using H = InstructionHandler;

class RecompilerDispatch : public RecompilerFixture
{
};

// An expectation kept by number, apart from the table under test. Functions 12 and 13, syscall and
// break, count as branches because they leave the block; gaps such as 5 fall to the interpreter.
H ExpectedSpecial(u32 funct)
{
  switch (funct)
  {
    case 0: case 2: case 3: case 4: case 6: case 7: return H::Shift;
    case 8: case 9: case 12: case 13: return H::Branch;
    case 16: case 17: case 18: case 19: return H::MoveHiLo;
    case 24: case 25: return H::Multiply;
    case 26: return H::SignedDivide;
    case 27: return H::Divide;
    case 32: case 33: return H::Add;
    case 34: case 35: return H::Subtract;
    case 36: case 37: case 38: case 39: return H::Bitwise;
    case 42: case 43: return H::SetLessThan;
    default: return H::Fallback;
  }
}

// Opcode 0 is not covered, since it is decoded by function through ExpectedSpecial; callers start
// at 1. Opcodes 50 and 58 are the GTE's load and store, hence Cop2 and not Load or Store.
H ExpectedPrimary(u32 op)
{
  if (op >= 1 && op <= 7)
    return H::Branch;
  switch (op)
  {
    case 8: case 9: return H::Add;
    case 10: case 11: return H::SetLessThan;
    case 12: case 13: case 14: return H::Bitwise;
    case 15: return H::Lui;
    case 16: return H::Cop0;
    case 18: case 50: case 58: return H::Cop2;
    case 32: case 33: case 35: case 36: case 37: return H::Load;
    case 34: case 38: return H::LoadLeftRight;
    case 40: case 41: case 43: return H::Store;
    case 42: case 46: return H::StoreLeftRight;
    default: return H::Fallback;
  }
}

TEST_F(RecompilerDispatch, EveryOpcodeAndFunctionReachesItsHandler)
{
  for (u32 funct = 0; funct < 64; funct++)
  {
    // rd = t0, so that no word is 0.
    EXPECT_EQ(CPU::Recompiler::GetInstructionHandler((8u << 11) | funct), ExpectedSpecial(funct)) << funct;
  }
  for (u32 op = 1; op < 64; op++)
    EXPECT_EQ(CPU::Recompiler::GetInstructionHandler(op << 26), ExpectedPrimary(op)) << op;
  EXPECT_EQ(CPU::Recompiler::GetInstructionHandler(0), H::Nop);
  // Only the all-zero word is a nop. This one has a shift amount of 1 and must still reach the
  // shift handler.
  EXPECT_EQ(CPU::Recompiler::GetInstructionHandler(0x00000040), H::Shift) << "sll r0, r0, 1 is no nop";
}

// Filled by the dispatch hook, whose lambda captures nothing and so needs a place with static
// lifetime.
std::vector<std::pair<u32, H>> s_dispatched;

// Compiles the words as one block at 0x80010000 and returns what the dispatch saw.
std::vector<std::pair<u32, H>> CompileWords(TestSupport::CPUHarness& harness, const std::vector<u32>& words)
{
  // The offset 0x10000 in RAM is what the CPU sees at 0x80010000.
  for (u32 i = 0; i < words.size(); i++)
    harness.WriteRAMWord(0x10000 + i * 4, words[i]);
  s_dispatched.clear();
  CPU::Recompiler::SetDispatchHook([](u32 word, H handler) { s_dispatched.emplace_back(word, handler); });
  CPU::CodeCache::CompileOrRevalidateBlock(0x80010000);
  // The hook is global and would go on recording blocks compiled by later tests.
  CPU::Recompiler::SetDispatchHook(nullptr);
  return s_dispatched;
}

TEST_F(RecompilerDispatch, Cop2MovesOutsideTheFourKindsAreInterpreted)
{
  std::vector<u32> words;
  std::vector<std::pair<u32, H>> expected;
  for (u32 move = 0; move < 16; move++)
  {
    // The move kind sits in bits 21 to 25, so kind 1 gives 0x48222800.
    const u32 word = 0x48000000u | (move << 21) | (2u << 16) | (5u << 11);
    words.push_back(word);
    expected.emplace_back(word, H::Cop2);
    // The Cop2 handler sees every move first and passes on kinds other than 0, 2, 4 and 6, so
    // those are recorded twice. The 16 moves make 28 entries, and the two closing words bring the
    // list to 30.
    if (move != 0 && move != 2 && move != 4 && move != 6)
      expected.emplace_back(word, H::Fallback);
  }
  words.push_back(0x4A000001); // a GTE command (RTPS) compiles natively
  expected.emplace_back(0x4A000001, H::Cop2);
  words.push_back(0x0000000C); // syscall ends the block, raising its exception natively
  expected.emplace_back(0x0000000C, H::Branch);
  EXPECT_EQ(CompileWords(m_harness, words), expected);
}

} // namespace
