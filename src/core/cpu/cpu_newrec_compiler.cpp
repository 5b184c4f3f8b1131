// NewRec's machine-independent compiler: the block walk and instruction dispatch, host register
// allocation with the load delay, and the instruction template with constant folding. The x86-64
// back end is cpu_newrec_compiler_x64.cpp.
#include "core/cpu/cpu_newrec_compiler.h"
#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_core_private.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/settings.h"

#include "common/assert.h"
#include "common/log.h"

#include <algorithm>
#include <cstring>

// CompileBlock walks one guest block and sends each instruction through a template that either
// folds it, when its operands are constants, or hands the back end host registers to work with. A
// guest value may live in the state, in a host register slot or in the constant table, and dirty
// bits say which copy still has to be stored. AdvanceLoadDelay, run once per instruction, moves a
// loaded value from the next-load slot to the load slot and then into its register. The guesses in
// m_speculative steer fastmem use and block cuts and do not become emitted values. Reset and
// BeginBlock must come before the first instruction, EndCompile after the last.
LOG_CHANNEL(NewRec::Compiler);

namespace CPU::NewRec {

namespace {

// Instruction fields.
constexpr u32 Op(u32 bits)
{
  // The word 0x8C820004 serves as an example for the field helpers: its top six bits give op 0x23,
  // Rs gives 4, Rt gives 2 and Imm gives 4.
  return bits >> 26;
}
constexpr u32 Rs(u32 bits)
{
  return (bits >> 21) & 31;
}
constexpr u32 Rt(u32 bits)
{
  return (bits >> 16) & 31;
}
constexpr u32 Rd(u32 bits)
{
  return (bits >> 11) & 31;
}
constexpr u32 Sa(u32 bits)
{
  return (bits >> 6) & 31;
}
constexpr u32 Funct(u32 bits)
{
  return bits & 63;
}
constexpr u32 Imm(u32 bits)
{
  return bits & 0xFFFF;
}
constexpr u32 SImm(u32 bits)
{
  // The halfword goes through s16 so that its sign fills the upper half: 0xFFFC becomes
  // 0xFFFFFFFC, and adding it as u32 subtracts 4. Logical immediates use Imm instead, which leaves
  // the upper half zero.
  return static_cast<u32>(static_cast<s32>(static_cast<s16>(bits & 0xFFFF)));
}

// MFC0's precise record takes the value read: the register's state word, which the read leaves as it is.
void TrackMfc0(u32 bits)
{
  // The dereference needs a register that has a state word. CompileCop0 hands this hook to the
  // template only after it has checked both rd and the field.
  PGXP::TrackMFC0(bits, *Cop0RegTable[Rd(bits)].field);
}

const char* GuestRegName(u32 reg)
{
  if (reg < NUM_GENERAL_REGS)
    return GPR_NAMES[reg];
  return (reg == GUEST_HI) ? "hi" : (reg == GUEST_LO) ? "lo" : "none";
}

// HI and LO are numbered behind the general registers and share their array, so one address works
// for loading, storing and flushing any guest register. NO_GUEST_REG must not be passed.
const void* GuestRegField(u32 reg)
{
  return &g_state.r[reg];
}

// Division as the R3000A defines it, including division by zero and the one signed overflow.
void DivideSigned(u32 s, u32 t, u32* hi, u32* lo)
{
  const s32 n = static_cast<s32>(s);
  const s32 d = static_cast<s32>(t);
  // Both special cases have to be answered before the host division, which C++ leaves undefined
  // for them. By zero, 5 gives lo = 0xFFFFFFFF and hi = 5, while -5 gives lo = 1 and hi =
  // 0xFFFFFFFB. In the ordinary case C++ truncates toward zero: 7 / -2 gives lo = -3 and hi = 1.
  if (d == 0)
  {
    *lo = (n >= 0) ? 0xFFFFFFFFu : 1u;
    *hi = s;
  }
  else if (s == 0x80000000u && d == -1)
  {
    *lo = 0x80000000u;
    *hi = 0;
  }
  else
  {
    *lo = static_cast<u32>(n / d);
    *hi = static_cast<u32>(n % d);
  }
}

void DivideUnsigned(u32 s, u32 t, u32* hi, u32* lo)
{
  // An unsigned division has no overflow case, so a zero divisor is the one input to catch: the
  // quotient becomes all ones and the remainder is the dividend.
  if (t == 0)
  {
    *lo = 0xFFFFFFFFu;
    *hi = s;
  }
  else
  {
    *lo = s / t;
    *hi = s % t;
  }
}

// A sum overflows when both operands have the same sign and the sum has the other. For 0x7FFFFFFF
// + 1 = 0x80000000, ~(a ^ b) is 0x80000001 and a ^ sum is 0xFFFFFFFF, so bit 31 survives and the
// result is true.
bool AddOverflows(u32 a, u32 b, u32 sum)
{
  return ((~(a ^ b) & (a ^ sum)) & 0x80000000u) != 0;
}

// A difference can overflow only when the operands' signs differ. For 0x80000000 - 1 = 0x7FFFFFFF,
// a ^ b is 0x80000001 and a ^ diff is 0xFFFFFFFF, so bit 31 is set and the result is true.
bool SubOverflows(u32 a, u32 b, u32 diff)
{
  return (((a ^ b) & (a ^ diff)) & 0x80000000u) != 0;
}

// True when RegAccessed is set and RegLastAccess is clear in the instruction's record. At false
// the caller may give the register's host copy away, after storing it if it is dirty.
bool UsedLater(const CodeCache::InstructionInfo* info, u32 reg)
{
  return (info->reg_flags[reg] & (CodeCache::RegFlags::RegAccessed | CodeCache::RegFlags::RegLastAccess)) ==
         CodeCache::RegFlags::RegAccessed;
}

} // namespace

Compiler::~Compiler() = default;

// --- Block walk ----------------------------------------------------------------------------------

const void* Compiler::CompileBlock(CodeCache::Block* block, u32* out_host_code_size, u32* out_host_far_code_size)
{
  // TruncateBlock can shrink block->size while the instructions are compiled, yet the records stay
  // behind the original number of words. Their old place can be found afterwards only with this
  // size.
  const u32 original_size = block->size;
  Reset(block, CodeCache::GetFreeCodePointer(), CodeCache::GetFreeCodeSpace(), CodeCache::GetFreeFarCodePointer(),
        CodeCache::GetFreeFarCodeSpace());
  BeginBlock();
  // Blocks with the UsesICache flag test events once per run of instructions whose time is
  // bounded, so the first run needs its test before instruction 0. Other blocks test after the
  // single instructions in the loop below.
  if (m_block->flags & CodeCache::BlockFlags::UsesICache)
    TestEventsForRunAhead(0);
  CompileInstruction();
  while (!m_block_ended)
  {
    // A block cut without a branch tests events at its end as a branch would.
    if (m_info->is_last)
    {
      // A store that cut a block in RAM has set this flag: the word after it was fetched before
      // the store ran, so the block leaves through the exit that takes account of that word and
      // not straight to the next pc.
      if (m_fetched_word_exit)
        EmitFetchedWordExit();
      else
        EndBlock(m_compiler_pc, true);
      break;
    }
    // The gap between this instruction and the next is the place where a due event must be seen.
    // In a UsesICache block a new run is tested only when the last test did not already cover this
    // gap.
    if (TestsEventsAfterCurrentInstruction())
      EmitDueEventExit();
    else if ((m_block->flags & CodeCache::BlockFlags::UsesICache) && !EventsTestedAfterCurrentInstruction())
      TestEventsForRunAhead(CurrentIndex() + 1);
    StepToNextInstruction(true);
    CompileInstruction();
  }
  // The guessed memory is of use only while instructions are compiled. Clearing it here keeps the
  // map from holding entries until the next Reset.
  m_speculative.memory.clear();

  // A cut block keeps its records where a block of its new size has them.
  if (block->size < original_size)
  {
    // Infos() follows the current size, so the records move down behind the shortened words.
    // Cutting 10 words to 4 moves them from word 10 to word 4; source and destination can overlap,
    // which is why this is memmove.
    std::memmove(block->Infos(), block->Instructions() + original_size,
                 block->size * sizeof(CodeCache::InstructionInfo));
    CodeCache::DecodeBlockInstructions(block);
  }

  u32 near_size = 0, far_size = 0;
  const void* entry = EndCompile(&near_size, &far_size);
  // Code space is claimed only after EndCompile has reported what was used, and a section in which
  // nothing was emitted is not committed.
  if (near_size != 0)
    CodeCache::CommitCode(near_size);
  if (far_size != 0)
    CodeCache::CommitFarCode(far_size);
  *out_host_code_size = near_size;
  *out_host_far_code_size = far_size;
  return entry;
}

// The base class clears the compile-time state and ignores the code buffer arguments. Everything a
// previous block left behind has to be reset here, as one compiler object takes one block after
// another.
void Compiler::Reset(CodeCache::Block* block, u8*, u32, u8*, u32)
{
  m_block = block;
  m_compiler_pc = block->pc;
  m_cycles = 0;
  m_gte_done_cycle = 0;
  m_inst = nullptr;
  m_info = nullptr;
  m_current_pc = 0;
  m_in_delay_slot = false;
  m_dirty_pc = false;
  m_dirty_instruction_bits = false;
  m_gte_completion_in_state = true;
  m_block_ended = false;
  m_delay_slot_taken = false;
  m_delay_slot_target = 0;
  m_slot_fetch_by_exits = false;
  m_delay_slot_outcome_in_pc = false;
  m_events_tested_until = 0;
  m_state_load_waits = false;
  m_store_exit_pending = false;
  m_fetched_word_check_pending = false;
  m_fetched_word_exit = false;

  // Bit 0 stands for r0, which is known to be 0 from the start. ForgetConstant refuses to clear
  // it, so IsConstant(0) holds for the whole block.
  m_constant_known = 1;
  m_constant_dirty = 0;
  std::fill(std::begin(m_constant_values), std::end(m_constant_values), 0u);

  for (u32 i = 0; i < NUM_HOST_REGS; i++)
    ReleaseHostReg(i);
  m_allocation_counter = 0;
  // The block before may have left a load in the state's slot. Which register it is for is unknown
  // at compile time, so the block starts on the assumption that there is one, and the first
  // AdvanceLoadDelay deals with it.
  m_load_delay_in_state = true;
  m_load_delay_register = NO_GUEST_REG;
  m_load_delay_value_register = NO_HOST_REG;

  // The guesses start from the registers as they are at compile time. The block may later run with
  // other values, so nothing the emitted code computes may rest on them.
  for (u32 i = 0; i < NUM_GUEST_REGS; i++)
    m_speculative.regs[i] = g_state.r[i];
  m_speculative.memory.clear();
  m_speculative.sr = g_state.SR;
}

void Compiler::BeginBlock()
{
  // The comparison of RAM with the block's copy of its words is emitted ahead of the fetch timing
  // and the instructions, so it is made before any of the block's effects.
  if (m_block->protection == CodeCache::PageProtectionMode::ManualProtection)
  {
    EmitBlockCodeCheck(Bus::g_ram_base + (m_block->pc & Bus::g_ram_address_mask), m_block->Instructions(),
                       m_block->size * 4);
  }
  EmitFetchTiming();
  if (g_settings.bios_tty_logging && (m_block->pc == 0xA0 || m_block->pc == 0xB0))
    EmitCall(m_block->pc == 0xA0 ? CodeCache::HostFunction(&CPU::TTYHookA0) : CodeCache::HostFunction(&CPU::TTYHookB0), -1, -1, -1);

  m_inst = m_block->Instructions();
  m_info = m_block->Infos();
  m_current_pc = m_block->pc;
  m_in_delay_slot = false;
  // From here on m_compiler_pc is one word ahead of m_current_pc. Links and branch targets are
  // computed from that distance, so both must move together, as StepToNextInstruction does.
  m_compiler_pc += 4;
  // The state does not yet hold this instruction's pc or its word. The dirty flags record that, so
  // code that needs them in the state knows it has to store them.
  m_dirty_pc = true;
  m_dirty_instruction_bits = true;
}

u32 Compiler::FetchTicks(u32 pc) const
{
  // Zero does not mean a free fetch. With DynamicBiosFetchTiming the cost is known only at run
  // time, and CompileInstruction has EmitBiosFetchCharge add it.
  if (m_block->flags & (CodeCache::BlockFlags::UsesICache | CodeCache::BlockFlags::DynamicBiosFetchTiming))
    return 0;
  return CodeCache::GetUncachedFetchTicks(pc);
}

namespace {
// The most ticks an instruction spends in cached code when it neither moves time by an amount known
// only at run time nor moves the next event: its cycle, and for MFHI and MFLO the wait for a multiply
// or divide still running (issued at most a divide's time before). None for loads, stores,
// coprocessor instructions, SYSCALL, BREAK and what the interpreter runs.
std::optional<u32> MostTicksWithoutEvents(u32 bits)
{
  const u32 op = Op(bits);
  // All opcodes from 0x01 to 0x0F take a single cycle. Higher ones touch memory or a coprocessor,
  // so no bound is given and a run of instructions ends in front of them.
  if (op != 0)
    return (op <= 0x0Fu) ? std::optional<u32>(1) : std::nullopt; // regimm, j, jal, branches, immediates, lui
  const u32 funct = Funct(bits);
  // In the worst case a divide was issued just before, so the full DIVIDE_TICKS are added to the
  // instruction's own cycle.
  if (funct == 0x10u || funct == 0x12u)
    return 1 + DIVIDE_TICKS;
  // Functs 0x01 and 0x05 lie inside the range of the shifts but encode none. They go to the
  // interpreter, so they get no bound.
  const bool shift = funct <= 0x07u && funct != 0x01u && funct != 0x05u;
  const bool jump = funct == 0x08u || funct == 0x09u;
  const bool muldiv = funct == 0x11u || funct == 0x13u || (funct >= 0x18u && funct <= 0x1Bu);
  const bool alu = (funct >= 0x20u && funct <= 0x27u) || funct == 0x2Au || funct == 0x2Bu;
  return (shift || jump || muldiv || alu) ? std::optional<u32>(1) : std::nullopt;
}
} // namespace

u32 Compiler::CurrentIndex() const
{
  // Infos() depends on the block's size while m_info keeps pointing at the old records, so the
  // index holds only until the block is cut. The walk respects this by leaving at is_last before
  // it asks again.
  return static_cast<u32>(m_info - m_block->Infos());
}

bool Compiler::TestsEventsAfterCurrentInstruction() const
{
  // A branch and its delay slot are left out because the branch's own check deals with events
  // around them.
  return !m_in_delay_slot && !m_info->is_branch && !(m_block->flags & CodeCache::BlockFlags::UsesICache);
}

bool Compiler::EventsTestedAfterCurrentInstruction() const
{
  // m_events_tested_until is one past the tested run. If instructions 0 to 2 were tested, it is 3:
  // the gaps after 0, 1 and 2 are covered because the ticks of all three were in the test.
  // Instruction 3 has no bound, so a new test follows it.
  return CurrentIndex() < m_events_tested_until;
}

// Finds the longest run from index on whose time has an upper bound, and emits one test against
// the sum of these bounds. If no event can fall due within the sum, none needs looking for inside
// the run. When the instruction at index has no bound, the run is empty and the test asks only for
// events due now.
void Compiler::TestEventsForRunAhead(u32 index)
{
  const u32* words = m_block->Instructions();
  u32 end = index;
  u32 ticks = 0;
  for (; end < m_block->size; end++)
  {
    const std::optional<u32> most = MostTicksWithoutEvents(words[end]);
    if (!most.has_value())
      break;
    ticks += *most;
  }
  // A run that starts at a branch is the branch check's: it runs events due before the branch and
  // between it and its delay slot in the interpreter.
  if (index > 0 && end > index && m_block->Infos()[index].is_branch)
    return;
  // Before the first instruction an empty run has nothing to cover, so no test is emitted and
  // m_events_tested_until stays where it was.
  if (index == 0 && end == 0)
    return;
  m_events_tested_until = end;
  EmitRunEventTest(ticks, index == 0);
}

void Compiler::ChargeWordFetch(u32 address)
{
  // The top three bits select the segment, and only 5, from 0xA0000000 to 0xBFFFFFFF, pays here.
  // 0xBFC00180 >> 29 is 5 and is charged; 0x80010000 >> 29 is 4 and is not.
  if ((address >> 29) != 5)
    return;
  // The ticks of a BIOS word may be known only at run time, so emitted code adds them. A target in
  // RAM reached from the same block still has a fixed cost, which is added to m_cycles below.
  if ((m_block->flags & CodeCache::BlockFlags::DynamicBiosFetchTiming) && (address & 0x1FFFFFFFu) >= 0x1FC00000u)
  {
    EmitBiosFetchCharge();
    return;
  }
  m_cycles += static_cast<s32>(CodeCache::GetUncachedFetchTicks(address));
}

void Compiler::CompileInstruction()
{
  // The fetch paid here is the next word's: after a delay slot, the one the branch leads to.
  if (!m_in_delay_slot)
  {
    if (m_block->flags & CodeCache::BlockFlags::DynamicBiosFetchTiming)
      EmitBiosFetchCharge();
    // One cycle for the instruction itself plus the fetch of the word after it. The block's first
    // word is therefore not charged here; EmitFetchTiming in BeginBlock comes before it.
    m_cycles += 1 + static_cast<s32>(FetchTicks(m_current_pc + 4));
  }
  else
  {
    m_cycles += 1;
    // A hoisted slot is compiled before its branch has been decided, so the next word is not known
    // and the charge is left to the exits.
    if (!m_slot_fetch_by_exits)
      ChargeWordFetch(m_delay_slot_taken ? m_delay_slot_target : m_current_pc + 4);
  }
  // The check comes before any code of the branch, so that nothing of the branch has happened if
  // it has to leave. A run test that already covers this index makes it unnecessary.
  if (m_info->is_branch && !m_in_delay_slot && !EventsTestedAfterCurrentInstruction())
    EmitBranchEventCheck();

  const u32 bits = *m_inst;
  // A word of zero is SLL into r0 and has no effect of its own, but it still takes its place in
  // the load delay: a load from two instructions back lands here. Returning early is possible
  // because nothing was pinned and no store check can be pending.
  if (bits == 0)
  {
    AdvanceLoadDelay();
    return;
  }

  using namespace TemplateFlag;
  using C = Compiler;
  const u32 rt = Rt(bits);
  switch (Op(bits))
  {
    case 0x00:
      CompileSpecial();
      break;
    case 0x01:
      // For the linking forms the guess of r31 is set after the template has run, because by then
      // the delay slot has been stepped over and m_compiler_pc has reached the link address.
      CompileInstructionTemplate(&C::Fold_regimm, &C::CompileRegimmBackEnd, nullptr, ReadsS | HoistDelaySlot);
      if ((rt & 0x1E) == 0x10)
        m_speculative.regs[31] = m_compiler_pc;
      break;
    case 0x02:
      Compile_j();
      break;
    case 0x03:
      Compile_jal();
      // Compile_jal has stepped over the delay slot, so m_compiler_pc is now the jump's address +
      // 8, the same value that was stored as the link.
      m_speculative.regs[31] = m_compiler_pc;
      break;
    case 0x04:
      // Commutative lets the template swap the operands, which equality allows, so that a constant
      // ends up as the second one. The comparisons with zero below read only rs.
      CompileBranchTemplate(&C::Fold_bxx, BranchCondition::Equal, ReadsS | ReadsT | Commutative | HoistDelaySlot);
      break;
    case 0x05:
      CompileBranchTemplate(&C::Fold_bxx, BranchCondition::NotEqual,
                            ReadsS | ReadsT | Commutative | HoistDelaySlot);
      break;
    case 0x06:
      CompileBranchTemplate(&C::Fold_bxx, BranchCondition::LessEqualZero, ReadsS | HoistDelaySlot);
      break;
    case 0x07:
      CompileBranchTemplate(&C::Fold_bxx, BranchCondition::GreaterThanZero, ReadsS | HoistDelaySlot);
      break;
    case 0x08:
      CompileInstructionTemplate(&C::Fold_addi, &C::Compile_addi, CodeCache::HostFunction(&PGXP::TrackADDI),
                                 ReadsS | WritesT | Commutative | Overflows | MoveIfZeroImm);
      SpeculateAfterInstruction();
      break;
    case 0x09:
      CompileInstructionTemplate(&C::Fold_addiu, &C::Compile_addiu, CodeCache::HostFunction(&PGXP::TrackADDI),
                                 ReadsS | WritesT | Commutative | MoveIfZeroImm);
      SpeculateAfterInstruction();
      break;
    case 0x0A:
      CompileInstructionTemplate(&C::Fold_slti, &C::Compile_slti, CodeCache::HostFunction(&PGXP::TrackSLTI), ReadsS | WritesT);
      SpeculateAfterInstruction();
      break;
    case 0x0B:
      CompileInstructionTemplate(&C::Fold_sltiu, &C::Compile_sltiu, CodeCache::HostFunction(&PGXP::TrackSLTIU), ReadsS | WritesT);
      SpeculateAfterInstruction();
      break;
    case 0x0C:
      CompileInstructionTemplate(&C::Fold_andi, &C::Compile_andi, CodeCache::HostFunction(&PGXP::TrackANDI),
                                 ReadsS | WritesT | Commutative);
      SpeculateAfterInstruction();
      break;
    case 0x0D:
      CompileInstructionTemplate(&C::Fold_ori, &C::Compile_ori, CodeCache::HostFunction(&PGXP::TrackORI),
                                 ReadsS | WritesT | Commutative | MoveIfZeroImm);
      SpeculateAfterInstruction();
      break;
    case 0x0E:
      CompileInstructionTemplate(&C::Fold_xori, &C::Compile_xori, CodeCache::HostFunction(&PGXP::TrackXORI),
                                 ReadsS | WritesT | Commutative | MoveIfZeroImm);
      SpeculateAfterInstruction();
      break;
    case 0x0F:
      // LUI has no source register, so it skips the template and sets a constant directly. The
      // guess is made here because SpeculateAfterInstruction has no case for it.
      Compile_lui();
      if (rt != 0)
        m_speculative.regs[rt] = Imm(bits) << 16;
      break;
    case 0x10:
      CompileCop0();
      break;
    case 0x12:
      CompileCop2();
      break;

    // Coprocessors 1 and 3 and the loads and stores of coprocessors 0, 1 and 3: the interpreter
    // raises the coprocessor-unusable exception when the unit is disabled.
    case 0x11:
    case 0x13:
    case 0x30:
    case 0x31:
    case 0x33:
    case 0x38:
    case 0x39:
    case 0x3B:
      Compile_Fallback();
      break;

    case 0x20:
    case 0x21:
    case 0x23:
    case 0x24:
    case 0x25:
    {
      using Size = Bus::MemoryAccessSize;
      // The table is indexed by op - 0x20. The third entry only fills the place of op 0x22, which
      // has its own case below.
      static constexpr Size sizes[] = {Size::Byte, Size::HalfWord, Size::Word, Size::Word, Size::Byte, Size::HalfWord};
      const u32 op = Op(bits);
      // The sign argument is true for ops 0x20 and 0x21, the signed byte and halfword loads. A
      // word needs no extension, and 0x24 and 0x25 extend with zeros.
      CompileLoadStoreTemplate(&C::Compile_load, sizes[op - 0x20], false,
                               op < 0x24 && op != 0x23, ReadsS | WritesT | DelayedLoad);
      SpeculateAfterInstruction();
      break;
    }

    case 0x28:
    case 0x29:
    case 0x2B:
    {
      using Size = Bus::MemoryAccessSize;
      const Size size = (Op(bits) == 0x28) ? Size::Byte : (Op(bits) == 0x29) ? Size::HalfWord : Size::Word;
      CompileLoadStoreTemplate(&C::Compile_store, size, true, false, ReadsS | ReadsT);
      SpeculateAfterInstruction();
      break;
    }

    case 0x22:
    case 0x26:
      // Without WritesT the template leaves cf.guest_t at 0, so the operation cannot take rt from
      // its operands. The partial-word stores below leave out ReadsT with the same effect.
      CompileLoadStoreTemplate(&C::Compile_lwlr, Bus::MemoryAccessSize::Word, false, false, ReadsS | DelayedLoad);
      SpeculateAfterInstruction();
      break;

    case 0x2A:
    case 0x2E:
      // Partial-word stores can rewrite the block's own code as whole-word ones do.
      CompileLoadStoreTemplate(&C::Compile_swlr, Bus::MemoryAccessSize::Word, true, false, ReadsS);
      SpeculateAfterInstruction();
      break;

    case 0x32:
      // No guess follows: the loaded word goes to a coprocessor register, and m_speculative covers
      // only guest registers, memory and SR.
      CompileLoadStoreTemplate(&C::Compile_lwc2, Bus::MemoryAccessSize::Word, false, false,
                               ReadsS | DelayedLoad | GteStall);
      break;
    case 0x3A:
      CompileLoadStoreTemplate(&C::Compile_swc2, Bus::MemoryAccessSize::Word, true, false, ReadsS | GteStall);
      SpeculateAfterInstruction();
      break;

    default:
      CompileFallbackWithCut();
      break;
  }

  // Pins last for one instruction. They have to go before the load delay moves, because that can
  // need a free host register, and a pinned one cannot be evicted.
  UnpinHostRegs();
  AdvanceLoadDelay();
  // After the load delay has moved on: a load issued before the store lands before the exit.
  if (m_store_exit_pending)
  {
    m_store_exit_pending = false;
    EmitLeaveIfCodeRewritten();
  }
  else if (m_fetched_word_check_pending)
  {
    m_fetched_word_check_pending = false;
    EmitLeaveIfFetchedWordRewritten();
  }
}

void Compiler::CompileSpecial()
{
  using namespace TemplateFlag;
  using C = Compiler;
  const u32 bits = *m_inst;
  const u32 rs = Rs(bits), rd = Rd(bits);
  const bool pgxp_cpu = g_settings.gpu_pgxp_cpu;
  // The flags of the plain three-register form: read rs and rt, write rd.
  constexpr u32 ALU = ReadsS | ReadsT | WritesD;
  switch (Funct(bits))
  {
    case 0x00:
      CompileInstructionTemplate(&C::Fold_sll, &C::Compile_sll, CodeCache::HostFunction(&PGXP::TrackSLL), ReadsT | WritesD);
      break;
    case 0x02:
      CompileInstructionTemplate(&C::Fold_srl, &C::Compile_srl, CodeCache::HostFunction(&PGXP::TrackSRL), ReadsT | WritesD);
      break;
    case 0x03:
      CompileInstructionTemplate(&C::Fold_sra, &C::Compile_sra, CodeCache::HostFunction(&PGXP::TrackSRA), ReadsT | WritesD);
      break;
    // The variable shifts take the amount from rs and the value from rt, so both operands must be
    // constant for a fold.
    case 0x04:
      CompileInstructionTemplate(&C::Fold_sllv, &C::Compile_sllv, CodeCache::HostFunction(&PGXP::TrackSLLV), ALU);
      break;
    case 0x06:
      CompileInstructionTemplate(&C::Fold_srlv, &C::Compile_srlv, CodeCache::HostFunction(&PGXP::TrackSRLV), ALU);
      break;
    case 0x07:
      CompileInstructionTemplate(&C::Fold_srav, &C::Compile_srav, CodeCache::HostFunction(&PGXP::TrackSRAV), ALU);
      break;
    case 0x08:
      CompileInstructionTemplate(&C::Fold_jr, &C::Compile_jr, nullptr, ReadsS);
      break;
    case 0x09:
      CompileInstructionTemplate(&C::Fold_jalr, &C::Compile_jalr, nullptr, ReadsS | KeepIfZeroDest);
      if (rd != 0)
        m_speculative.regs[rd] = m_compiler_pc;
      break;
    case 0x0C:
      // The exception ends the block, so m_block_ended stops the walk and no later word of the
      // block is compiled behind it.
      EndBlockWithException(static_cast<u32>(Exception::Syscall));
      break;
    case 0x0D:
      EndBlockWithException(static_cast<u32>(Exception::BP));
      break;
    case 0x10:
      // The wait for a running multiply or divide has to come before HI is read. The guess is
      // copied by hand because SpeculateAfterInstruction ignores the moves to and from HI and LO.
      EmitMulDivStall();
      if (rd != 0)
        m_speculative.regs[rd] = m_speculative.regs[GUEST_HI];
      CopyGuestReg(rd, GUEST_HI, pgxp_cpu);
      break;
    case 0x11:
      m_speculative.regs[GUEST_HI] = m_speculative.regs[rs];
      CopyGuestReg(GUEST_HI, rs, pgxp_cpu);
      break;
    case 0x12:
      EmitMulDivStall();
      if (rd != 0)
        m_speculative.regs[rd] = m_speculative.regs[GUEST_LO];
      CopyGuestReg(rd, GUEST_LO, pgxp_cpu);
      break;
    case 0x13:
      m_speculative.regs[GUEST_LO] = m_speculative.regs[rs];
      CopyGuestReg(GUEST_LO, rs, pgxp_cpu);
      break;
    case 0x18:
      // The timing stands outside the template, which returns early once it has folded the
      // product. A multiplication of constants thus still costs its time in the guest.
      EmitMultTiming(true, rs);
      CompileInstructionTemplate(&C::Fold_mult, &C::Compile_mult, CodeCache::HostFunction(&PGXP::TrackMULT),
                                 ReadsS | ReadsT | WritesLo | WritesHi | Commutative);
      break;
    case 0x19:
      EmitMultTiming(false, rs);
      CompileInstructionTemplate(&C::Fold_multu, &C::Compile_multu, CodeCache::HostFunction(&PGXP::TrackMULTU),
                                 ReadsS | ReadsT | WritesLo | WritesHi | Commutative);
      break;
    case 0x1A:
      // As with the multiplications, the divide's time is charged whether or not the quotient is
      // folded.
      EmitDivTiming();
      CompileInstructionTemplate(&C::Fold_div, &C::Compile_div, CodeCache::HostFunction(&PGXP::TrackDIV),
                                 ReadsS | ReadsT | WritesLo | WritesHi);
      break;
    case 0x1B:
      EmitDivTiming();
      CompileInstructionTemplate(&C::Fold_divu, &C::Compile_divu, CodeCache::HostFunction(&PGXP::TrackDIVU),
                                 ReadsS | ReadsT | WritesLo | WritesHi);
      break;
    case 0x20:
      CompileInstructionTemplate(&C::Fold_add, &C::Compile_add, CodeCache::HostFunction(&PGXP::TrackADD),
                                 ALU | Commutative | Overflows | MoveIfZeroT);
      break;
    case 0x21:
      CompileInstructionTemplate(&C::Fold_addu, &C::Compile_addu, CodeCache::HostFunction(&PGXP::TrackADD),
                                 ALU | Commutative | MoveIfZeroT);
      break;
    // SUB is not marked Commutative, since swapping its operands would change the result. It
    // becomes a move only when rt is zero, not when rs is.
    case 0x22:
      CompileInstructionTemplate(&C::Fold_sub, &C::Compile_sub, CodeCache::HostFunction(&PGXP::TrackSUB),
                                 ALU | Overflows | MoveIfZeroT);
      break;
    case 0x23:
      CompileInstructionTemplate(&C::Fold_subu, &C::Compile_subu, CodeCache::HostFunction(&PGXP::TrackSUB), ALU | MoveIfZeroT);
      break;
    case 0x24:
      CompileInstructionTemplate(&C::Fold_and, &C::Compile_and, CodeCache::HostFunction(&PGXP::TrackAND), ALU | Commutative);
      break;
    case 0x25:
      CompileInstructionTemplate(&C::Fold_or, &C::Compile_or, CodeCache::HostFunction(&PGXP::TrackOR),
                                 ALU | Commutative | MoveIfZeroT);
      break;
    case 0x26:
      CompileInstructionTemplate(&C::Fold_xor, &C::Compile_xor, CodeCache::HostFunction(&PGXP::TrackXOR),
                                 ALU | Commutative | MoveIfZeroT);
      break;
    case 0x27:
      CompileInstructionTemplate(&C::Fold_nor, &C::Compile_nor, CodeCache::HostFunction(&PGXP::TrackNOR), ALU | Commutative);
      break;
    case 0x2A:
      CompileInstructionTemplate(&C::Fold_slt, &C::Compile_slt, CodeCache::HostFunction(&PGXP::TrackSLT), ALU);
      break;
    case 0x2B:
      CompileInstructionTemplate(&C::Fold_sltu, &C::Compile_sltu, CodeCache::HostFunction(&PGXP::TrackSLTU), ALU);
      break;
    default:
      // Returns past the guess update below, as the cut has just discarded every guess.
      CompileFallbackWithCut();
      return;
  }
  SpeculateAfterInstruction();
}

// The guess of SR after an MTC0 to it only gains bits: a wrong guess can only keep accesses off
// fastmem (cache isolation), never put them on it.
void Compiler::SpeculateMtc0()
{
  const u32 bits = *m_inst;
  // Register 12 is SR, the only coprocessor register with a guess of its own. Once that guess has
  // been lost, a later write does not bring it back.
  if (Rd(bits) != 12 || !m_speculative.sr.has_value())
    return;
  const std::optional<u32>& value = m_speculative.regs[Rt(bits)];
  // With a guess of 0x00010000 and a written value of 0, the OR leaves 0x00010000: the cache still
  // counts as isolated for the rest of the block.
  if (value.has_value())
    m_speculative.sr = (*m_speculative.sr | *value) & Cop0RegTable[12].write_mask;
  else
    m_speculative.sr.reset();
}

// RFE pops the mode stack; the isolation bit stays.
void Compiler::SpeculateRfe()
{
  // Bits 5 to 2 move down to bits 3 to 0, while bits 5 and 4 keep their values. A guess of 0x3C
  // gives 0x30 | 0xF = 0x3F.
  if (m_speculative.sr.has_value())
    m_speculative.sr = (*m_speculative.sr & ~0xFu) | ((*m_speculative.sr >> 2) & 0xFu);
}

void Compiler::CompileCop0()
{
  const u32 bits = *m_inst;
  // Bit 25 separates coprocessor commands from register transfers. Among the commands only funct
  // 0x10, RFE, is compiled; the others run in the interpreter.
  if (bits & (1u << 25))
  {
    if (Funct(bits) == 0x10)
    {
      CompileInstructionTemplate(nullptr, &Compiler::Compile_rfe, nullptr, 0);
      SpeculateRfe();
    }
    else
    {
      Compile_Fallback();
    }
    return;
  }
  const u32 rt = Rt(bits), rd = Rd(bits);
  switch (Rs(bits))
  {
    case 4:
      // The back end tracks the write: the precise record needs the register's new value.
      CompileInstructionTemplate(nullptr, &Compiler::Compile_mtc0, nullptr, TemplateFlag::ReadsT);
      SpeculateMtc0();
      break;
    case 0:
      // A register without a state word runs the interpreter.
      if (rd > 15 || !Cop0RegTable[rd].field)
      {
        // Compile_mfc0 looks up the same table entry, finds no state word and takes its
        // interpreter path, so it does not touch the empty operands.
        Compile_mfc0(CompileOperands::FromBits(0));
      }
      else
      {
        // Checked before rt's new value gets a register: the exception exit writes back no such value.
        EmitCop0UsableCheck();
        CompileInstructionTemplate(nullptr, &Compiler::Compile_mfc0, CodeCache::HostFunction(&TrackMfc0),
                                   TemplateFlag::WritesT | TemplateFlag::DelayedLoad);
      }
      // Reading SR passes its guess on, which may itself be empty. The other coprocessor registers
      // are not guessed, so rt becomes unknown.
      if (rt != 0)
      {
        if (rd == 12)
          m_speculative.regs[rt] = m_speculative.sr;
        else
          m_speculative.regs[rt].reset();
      }
      break;
    default:
      Compile_Fallback();
      break;
  }
}

void Compiler::CompileCop2()
{
  using namespace TemplateFlag;
  const u32 bits = *m_inst;
  const u32 rt = Rt(bits);
  if (bits & (1u << 25))
  {
    CompileInstructionTemplate(nullptr, &Compiler::Compile_cop2, nullptr, GteStall);
    return;
  }
  // With bit 25 clear, the top bit of the Rs field is 0 already, so the mask changes nothing at
  // this point.
  switch (Rs(bits) & 0xF)
  {
    case 0:
    case 2:
      // A move into r0 has no result to deliver, so no code is emitted for it.
      if (rt != 0)
      {
        CompileInstructionTemplate(nullptr, &Compiler::Compile_mfc2, nullptr, GteStall);
        m_speculative.regs[rt].reset();
      }
      break;
    case 4:
    case 6:
      // The back end tracks the write after it: the precise record takes the register as written.
      CompileInstructionTemplate(nullptr, &Compiler::Compile_mtc2, nullptr, ReadsT | GteStall);
      break;
    default:
      Compile_Fallback();
      break;
  }
}

// Each entry pairs a register's state word with the bits a write may change. A null field means
// that the register has no word and goes to the interpreter; a mask of 0 means that it can only be
// read. With 0x300, a write of 0xFFFFFFFF to entry 13 reaches bits 8 and 9. The index is the rd
// field, so the order and the length of 16 must stay.
const Cop0Reg Cop0RegTable[16] = {
  {nullptr, 0},
  {nullptr, 0},
  {nullptr, 0},
  {&g_state.BPC, 0xFFFFFFFFu},
  {nullptr, 0},
  {&g_state.BDA, 0xFFFFFFFFu},
  {&g_state.JUMPDEST, 0},
  {&g_state.DCIC, 0xFF80F03Fu},
  {&g_state.BadVAddr, 0},
  {&g_state.BDAM, 0xFFFFFFFFu},
  {nullptr, 0},
  {&g_state.BPCM, 0xFFFFFFFFu},
  {&g_state.SR, 0xF27FFF3Fu},
  {&g_state.CAUSE, 0x300u},
  {&g_state.EPC, 0},
  {&g_state.PRID, 0},
};

void Compiler::Compile_mfc0(CompileOperands cf)
{
  const u32 r = Rd(*m_inst);
  if (r <= 15 && Cop0RegTable[r].field)
  {
    // host_t is valid here: the template has already returned for rt = 0 and has allocated a
    // next-load register otherwise, so the value reaches rt one instruction late.
    LoadHostRegFromState(cf.host_t, Cop0RegTable[r].field);
    return;
  }
  if (r > 15 || !Cop0RegTable[r].field)
    ERROR_LOG("Read from unknown cop0 reg {}", r);
  Compile_Fallback();
}

// Tells the back end which word a GTE register number stands for and how the value has to be
// treated on the way. Reads can mostly be plain because a write brings the word into its final
// form: 0x0000FFFF written to register 8 is kept as 0xFFFFFFFF, and written to register 16 as
// 0x0000FFFF.
std::pair<u32*, GteRegAccess> Compiler::LookupGteRegister(u32 index, bool writing)
{
  constexpr u32 SXY2 = 14;
  u32* const word = &g_state.gte_regs.r[index];
  if (!writing)
  {
    // Register 15 has no value of its own to read: a read returns the newest entry, register 14,
    // while a write pushes a new one.
    if (index == 15)
      return {&g_state.gte_regs.r[SXY2], GteRegAccess::Plain};
    // The values of 28 and 29 have to be computed when they are read, so a plain load of the word
    // is not enough.
    return {word, (index == 28 || index == 29) ? GteRegAccess::ViaHandler : GteRegAccess::Plain};
  }
  switch (index)
  {
    case 1:
    case 3:
    case 5:
    case 8:
    case 9:
    case 10:
    case 11:
    case 36:
    case 44:
    case 52:
    case 58:
    case 59:
    case 61:
    case 62:
      return {word, GteRegAccess::SignExtend16};
    case 7:
    case 16:
    case 17:
    case 18:
    case 19:
      return {word, GteRegAccess::ZeroExtend16};
    case 15:
      return {word, GteRegAccess::PushScreenFifo};
    case 28:
    case 30:
    case 63:
      return {word, GteRegAccess::ViaHandler};
    case 29:
    case 31:
      // Writes to 29 and 31 have no effect. The word is returned all the same, so the caller has
      // to look at the access kind first.
      return {word, GteRegAccess::Discard};
    default:
      return {word, GteRegAccess::Plain};
  }
}

void Compiler::CompileFallbackWithCut()
{
  Compile_Fallback();
  // After an instruction run by the interpreter here, no register or memory content can be
  // predicted. The block ends with this word, and the words behind it are not compiled as part of
  // it.
  ForgetSpeculation();
  TruncateBlock();
}

void Compiler::TruncateBlock()
{
  // The current instruction becomes the last. In a block at 0x80010000 cut at 0x80010008, 8 / 4 +
  // 1 leaves three words. The is_last mark makes the loop in CompileBlock stop, since that loop
  // does not count words.
  m_block->size = ((m_current_pc - m_block->pc) / 4) + 1;
  const_cast<CodeCache::InstructionInfo*>(m_info)->is_last = true;
}

// Compiles the word after a branch whose outcome is known. taken_target is empty when the branch
// falls through; the target tells the slot which word is fetched next, both for its timing and for
// the check of a store in the slot.
void Compiler::CompileDelaySlot(bool dirty_pc, std::optional<u32> taken_target)
{
  // The branch counts as an instruction for the load delay: a load issued before it becomes
  // visible between the branch and the slot. So the delay moves on here, before the slot is
  // compiled.
  AdvanceLoadDelay();
  UnpinHostRegs();
  StepToNextInstruction(dirty_pc);
  m_in_delay_slot = true;
  m_delay_slot_taken = taken_target.has_value();
  m_delay_slot_target = taken_target.value_or(0);
  CompileInstruction();
  m_in_delay_slot = false;
  m_delay_slot_taken = false;
}

// Moves all four cursors by one word. They must agree, since pcs, records and words are looked up
// separately. The new instruction's pc and bits are not in the state yet, hence the dirty flags.
void Compiler::StepToNextInstruction(bool dirty_pc)
{
  m_inst++;
  m_info++;
  m_current_pc += 4;
  m_compiler_pc += 4;
  m_dirty_pc = dirty_pc;
  m_dirty_instruction_bits = true;
}

void Compiler::Compile_j()
{
  // The upper four bits come from the delay slot's address, which m_compiler_pc holds here. A
  // field of 0x4000 in a jump at 0x80010000 gives 0x80000000 | 0x10000 = 0x80010000.
  const u32 target = (m_compiler_pc & 0xF0000000u) | ((*m_inst & 0x03FFFFFFu) << 2);
  CompileDelaySlot(true, target);
  EndBlock(target, true);
}

void Compiler::Compile_jal()
{
  // The link is the jump's address + 8. It is set before the delay slot is compiled, so an
  // instruction there already reads the new r31.
  SetGuestConstant(31, m_compiler_pc + 4);
  Compile_j();
}

// --- Host registers ------------------------------------------------------------------------------

void Compiler::SetHostRegProperties(u32 reg, bool usable, bool preserved)
{
  // Usable and Preserved are lasting properties of the physical register. Every other state bit
  // starts clear, and the release that follows sets the slot's remaining fields.
  m_host_regs[reg].state = static_cast<u8>((usable ? HostRegState::Usable : 0) |
                                           (preserved ? HostRegState::Preserved : 0));
  ReleaseHostReg(reg);
}

// Forgets what the register holds without storing it. Whoever still needs a dirty value must call
// FlushHostReg first.
void Compiler::ReleaseHostReg(u32 reg)
{
  HostRegSlot& slot = m_host_regs[reg];
  slot.state &= HostRegState::Fixed;
  slot.role = HostRegRole::Scratch;
  slot.guest_reg = NO_GUEST_REG;
  slot.age = 0;
}

void Compiler::FreeHostReg(u32 reg)
{
  ReleaseHostReg(reg);
}

// Swaps only the bookkeeping of two registers; the caller has already emitted the copy. Usable and
// Preserved belong to the physical registers, so they stay where they are while contents, role and
// age change places.
void Compiler::ExchangeHostRegs(u32 a, u32 b)
{
  const HostRegSlot slot_a = m_host_regs[a];
  const HostRegSlot slot_b = m_host_regs[b];
  m_host_regs[a] = slot_b;
  m_host_regs[a].state = static_cast<u8>((slot_b.state & ~HostRegState::Fixed) | (slot_a.state & HostRegState::Fixed));
  m_host_regs[b] = slot_a;
  m_host_regs[b].state = static_cast<u8>((slot_a.state & ~HostRegState::Fixed) | (slot_b.state & HostRegState::Fixed));
}

// Claims a register for a new content and gives it the next age, so that it counts as the most
// recently used until RankHostRegs assigns its own order.
void Compiler::StampHostReg(u32 reg, u32 state, HostRegRole role, u32 guest_reg)
{
  HostRegSlot& slot = m_host_regs[reg];
  slot.state = static_cast<u8>((slot.state & HostRegState::Fixed) | state);
  slot.role = role;
  slot.guest_reg = static_cast<u8>(guest_reg);
  slot.age = m_allocation_counter++;
}

// A register written during the load delay keeps the written value, so the load on its way must be
// dropped or it would overwrite the newer value. A load waiting in the state's slot is a separate
// matter, for CancelStateLoad.
void Compiler::CancelDelayedLoad(u32 guest_reg)
{
  if (m_load_delay_register != guest_reg)
    return;
  m_load_delay_register = NO_GUEST_REG;
  if (m_load_delay_value_register != NO_HOST_REG)
    ReleaseHostReg(m_load_delay_value_register);
  m_load_delay_value_register = NO_HOST_REG;
}

// Looks for a register that already holds this guest value in this role. A hit is pinned, so that
// later allocations for the same instruction cannot evict it, and takes on the Loaded and Dirty
// bits that were asked for.
std::optional<u32> Compiler::FindHostReg(u32 mode, HostRegRole role, u32 guest_reg)
{
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
  {
    HostRegSlot& slot = m_host_regs[i];
    if (!(slot.state & HostRegState::Busy) || slot.role != role || slot.guest_reg != guest_reg)
      continue;

    // The register is about to be written, so a constant known for it would be out of date.
    if ((mode & HostRegState::Dirty) && IsConstant(guest_reg))
      ForgetConstant(guest_reg);
    slot.state |= static_cast<u8>((mode & (HostRegState::Loaded | HostRegState::Dirty)) | HostRegState::Pinned);
    slot.age = m_allocation_counter++;

    if ((mode & HostRegState::Preserved) && !(slot.state & HostRegState::Preserved))
    {
      // The value must survive a call but sits in a caller-saved register. It was pinned just
      // above, so the search for a callee-saved one cannot pick it as the victim before it is
      // copied.
      const u32 n = GetFreeHostReg(HostRegState::Preserved);
      CopyHostReg(n, i);
      ExchangeHostRegs(n, i);
      return n;
    }
    return i;
  }
  return std::nullopt;
}

// Returns a pinned host register for a role, reusing one that already holds the value. Loaded asks
// for the present value in it, Dirty announces that it will be written; both together fit an
// operand that is read and then changed.
u32 Compiler::AllocateHostReg(u32 mode, HostRegRole role, u32 guest_reg)
{
  if (role != HostRegRole::Scratch)
  {
    // Writing a guest register, or starting a new load of it, overrides the earlier load still in
    // flight. This has to happen before the search, as cancelling may release a register.
    if ((mode & HostRegState::Dirty) && (role == HostRegRole::GuestReg || role == HostRegRole::NextLoadDelayValue))
      CancelDelayedLoad(guest_reg);
    if (const std::optional<u32> found = FindHostReg(mode, role, guest_reg))
      return *found;
  }

  const u32 h = GetFreeHostReg(mode);
  StampHostReg(h, (mode & (HostRegState::Loaded | HostRegState::Dirty)) | HostRegState::Busy | HostRegState::Pinned,
               role, guest_reg);

  switch (role)
  {
    case HostRegRole::Scratch:
      break;
    case HostRegRole::GuestReg:
      if (mode & HostRegState::Loaded)
      {
        if (IsConstant(guest_reg))
        {
          LoadHostRegWithConstant(h, GetConstant(guest_reg));
          // The duty to store the value moves from the constant table to the register, which is
          // marked dirty below. The constant itself stays known, so later instructions can still
          // fold with it.
          m_constant_dirty &= ~(u64(1) << guest_reg);
          m_host_regs[h].state |= HostRegState::Dirty;
        }
        else
        {
          LoadHostRegFromState(h, GuestRegField(guest_reg));
        }
      }
      // After the write the old constant no longer holds, even if it was used just above to load
      // the register.
      if ((mode & HostRegState::Dirty) && IsConstant(guest_reg))
        ForgetConstant(guest_reg);
      break;
    case HostRegRole::LoadDelayValue:
      m_load_delay_register = static_cast<u8>(guest_reg);
      m_load_delay_value_register = h;
      if (mode & HostRegState::Loaded)
        LoadHostRegFromState(h, &g_state.delayed_load_value);
      break;
    // A value loaded now belongs to the instruction after next. It stays under this role until
    // AdvanceLoadDelay moves it on, so reads of the guest register still find the old value.
    case HostRegRole::NextLoadDelayValue:
      m_next_load_delay_register = static_cast<u8>(guest_reg);
      m_next_load_delay_value_register = h;
      if (mode & HostRegState::Loaded)
        LoadHostRegFromState(h, &g_state.next_delayed_load_value);
      break;
    default:
      Panic("Unknown type");
  }
  return h;
}

// Finds a register in three steps: a free callee-saved one, any other free one, then the occupied
// one with the lowest age. The result is not marked as taken, so the caller must stamp it before
// it asks for another one.
u32 Compiler::GetFreeHostReg(u32 mode)
{
  const bool p = (mode & HostRegState::Preserved) != 0;
  std::optional<u32> first_free;
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
  {
    const u8 st = m_host_regs[i].state;
    if (!(st & HostRegState::Usable) || (st & (HostRegState::Busy | HostRegState::Pinned)) ||
        (p && !(st & HostRegState::Preserved)))
    {
      continue;
    }
    // Callee-saved registers are preferred even when they were not asked for, since a value in one
    // outlasts calls made by the emitted code.
    if (st & HostRegState::Preserved)
      return i;
    if (!first_free)
      first_free = i;
  }
  if (first_free)
    return *first_free;

  std::optional<u32> victim;
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
  {
    // A pinned register belongs to the current instruction, and a scratch one has no place in the
    // state to be stored to, so neither can be the victim.
    const HostRegSlot& slot = m_host_regs[i];
    if (!(slot.state & HostRegState::Usable) || (slot.state & HostRegState::Pinned) ||
        (p && !(slot.state & HostRegState::Preserved)) || slot.role == HostRegRole::Scratch)
    {
      continue;
    }
    if (!victim || slot.age < m_host_regs[*victim].age)
      victim = i;
  }
  // Fails only when every suitable register is pinned or scratch, which means one instruction
  // claimed more registers than there are.
  AssertMsg(victim.has_value(), "Register allocation failed.");
  const u32 v = *victim;

  switch (m_host_regs[v].role)
  {
    case HostRegRole::LoadDelayValue:
    case HostRegRole::NextLoadDelayValue:
      break;
    case HostRegRole::GuestReg:
    {
      // Only a request for a callee-saved register gets this far. A value that is not used later
      // is stored and released below instead of being moved.
      if (!p || !m_info || !UsedLater(m_info, m_host_regs[v].guest_reg))
        break;
      // A live value leaving a callee-saved register: move it to a caller-saved home when one is
      // free or holds something less valuable.
      std::optional<u32> home;
      u32 home_rank = 0;
      for (u32 i = 0; i < NUM_HOST_REGS; i++)
      {
        const HostRegSlot& slot = m_host_regs[i];
        if (!(slot.state & HostRegState::Usable) || (slot.state & (HostRegState::Pinned | HostRegState::Preserved)))
          continue;
        if (!(slot.state & HostRegState::Busy))
        {
          home = i;
          home_rank = 0;
          break;
        }
        // Among the occupied candidates the one with the lowest age is the cheapest to give up.
        if (slot.role != HostRegRole::Scratch && (!home || slot.age < home_rank))
        {
          home = i;
          home_rank = slot.age;
        }
      }
      // Moving pays off only if the occupant is worth less than the value being moved; a free home
      // has rank 0. The occupant is stored first. After the exchange, v carries the home's
      // released slot and can be returned as free.
      if (home && home_rank < m_host_regs[v].age)
      {
        if (m_host_regs[*home].state & HostRegState::Busy)
        {
          FlushHostReg(*home);
          ReleaseHostReg(*home);
        }
        CopyHostReg(*home, v);
        ExchangeHostRegs(*home, v);
        return v;
      }
      break;
    }
    default:
      Panic("Unknown type freed");
  }

  // With no better home the value goes to the state, and the next use loads it from there.
  FlushHostReg(v);
  ReleaseHostReg(v);
  return v;
}

// Stores a dirty value and leaves the register as a clean copy of it. A clean register costs
// nothing, so callers may flush without asking first.
void Compiler::FlushHostReg(u32 reg)
{
  HostRegSlot& slot = m_host_regs[reg];
  if (!(slot.state & HostRegState::Dirty))
    return;
  switch (slot.role)
  {
    case HostRegRole::GuestReg:
      StoreHostRegToState(reg, GuestRegField(slot.guest_reg));
      break;
    case HostRegRole::LoadDelayValue:
      StoreHostRegToState(reg, &g_state.delayed_load_value);
      // The value now waits in the state's field. AdvanceLoadDelay sees that the register number
      // is gone and gets the value through LoadDelayFromMemory, which takes this register again if
      // it still holds the value and otherwise reloads it.
      m_load_delay_value_register = NO_HOST_REG;
      break;
    case HostRegRole::NextLoadDelayValue:
      WARNING_LOG("Flushing NEXT load delayed register {} in host register {} to state", GuestRegName(slot.guest_reg),
                  GetHostRegName(reg));
      StoreHostRegToState(reg, &g_state.next_delayed_load_value);
      m_next_load_delay_value_register = NO_HOST_REG;
      break;
    default:
      break;
  }
  slot.state = static_cast<u8>((slot.state & ~HostRegState::Dirty) | HostRegState::Loaded);
}

// Throws away the host copy and the constant of a register whose old value no longer counts.
// Nothing is stored, so this may be called only when a new value is about to take its place.
void Compiler::DropGuestReg(u32 guest_reg)
{
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
  {
    const HostRegSlot& slot = m_host_regs[i];
    if ((slot.state & HostRegState::Busy) && slot.role == HostRegRole::GuestReg && slot.guest_reg == guest_reg)
    {
      ReleaseHostReg(i);
      break;
    }
  }
  ForgetConstant(guest_reg);
}

// Protects a copy that is already in a host register until the current instruction has been
// compiled. If there is none, nothing is loaded.
void Compiler::PinGuestReg(u32 guest_reg)
{
  for (HostRegSlot& slot : m_host_regs)
  {
    if ((slot.state & HostRegState::Busy) && slot.role == HostRegRole::GuestReg && slot.guest_reg == guest_reg)
      slot.state |= HostRegState::Pinned;
  }
}

void Compiler::UnpinHostRegs()
{
  for (HostRegSlot& slot : m_host_regs)
  {
    if (!(slot.state & HostRegState::Busy))
      continue;
    slot.state &= static_cast<u8>(~HostRegState::Pinned);
    // A register allocated only for writing holds a valid value once its instruction has been
    // emitted, so from now on it can be read as well.
    if (slot.state & HostRegState::Dirty)
      slot.state |= HostRegState::Loaded;
  }
}

// Gives a register that already holds a result its guest meaning, without emitting a move. Another
// register with the same role and number would be a second, outdated copy, so it is released
// unstored.
void Compiler::RetypeHostReg(u32 reg, u32 mode, HostRegRole role, u32 guest_reg)
{
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
  {
    const HostRegSlot& slot = m_host_regs[i];
    if (i != reg && (slot.state & HostRegState::Busy) && slot.role == role && slot.guest_reg == guest_reg)
    {
      ReleaseHostReg(i);
      break;
    }
  }
  if (role == HostRegRole::GuestReg || role == HostRegRole::NextLoadDelayValue)
    CancelDelayedLoad(guest_reg);
  if (role == HostRegRole::NextLoadDelayValue)
  {
    m_next_load_delay_register = static_cast<u8>(guest_reg);
    m_next_load_delay_value_register = reg;
  }
  StampHostReg(reg, (mode & (HostRegState::Loaded | HostRegState::Dirty)) | HostRegState::Busy | HostRegState::Pinned,
               role, guest_reg);
}

// Replaces the ages by how soon each value is read again, so that eviction takes the one needed
// last. A read k instructions ahead gives 0xFFFF - k: three ahead is 0xFFFC, the current
// instruction is 0xFFFF. Pinned registers keep their age, as they cannot be evicted anyway.
void Compiler::RankHostRegs()
{
  // From the cursor: the records stay where they were while a cut block is compiled.
  const CodeCache::InstructionInfo* end = m_info + (m_block->size - (m_current_pc - m_block->pc) / 4);
  for (HostRegSlot& slot : m_host_regs)
  {
    if (!(slot.state & HostRegState::Busy) || (slot.state & HostRegState::Pinned))
      continue;
    if (slot.role != HostRegRole::GuestReg)
    {
      // Load-delay values rank highest, so guest registers that can be reloaded from their own
      // place go first.
      slot.age = 0xFFFF;
      continue;
    }
    const u32 r = slot.guest_reg;
    if (!(m_info->reg_flags[r] & CodeCache::RegFlags::RegAccessed))
    {
      // A register without the accessed flag at this point is the first to go.
      slot.age = 0;
      continue;
    }
    u32 k = 0;
    const CodeCache::InstructionInfo* it = m_info;
    for (; it < end; ++it, ++k)
    {
      if (it->read_regs[0] == r || it->read_regs[1] == r || it->read_regs[2] == r)
        break;
    }
    slot.age = static_cast<u16>(0xFFFF - k);
  }
}

// Brings back a delayed value that was flushed to the state. A register that still holds it is
// used again, which saves the load.
u32 Compiler::LoadDelayFromMemory(HostRegRole role, u32 guest_reg, const void* field)
{
  if (const std::optional<u32> found = FindHostReg(HostRegState::Loaded, role, guest_reg))
    return *found;
  const u32 h = GetFreeHostReg(HostRegState::Loaded);
  StampHostReg(h, HostRegState::Busy | HostRegState::Pinned | HostRegState::Loaded, role, guest_reg);
  LoadHostRegFromState(h, field);
  return h;
}

// Moves the load delay on by one instruction. A value loaded by instruction i becomes the pending
// load at the end of i and reaches its register at the end of i + 1, so instruction i + 1 still
// reads the old content and i + 2 the new. The pending load must land before the next one takes
// its place.
void Compiler::AdvanceLoadDelay()
{
  // A load left by the previous block lands at run time in a register unknown here. Clean host
  // copies and clean constants could be out of date afterwards, so they go first; dirty ones were
  // written by this block and stay. Copies already loaded may be kept when the back end reloads
  // them itself.
  if (m_load_delay_in_state)
  {
    for (u32 i = 0; i < NUM_HOST_REGS; i++)
    {
      const HostRegSlot& slot = m_host_regs[i];
      if ((slot.state & HostRegState::Busy) && slot.role == HostRegRole::GuestReg &&
          !(slot.state & HostRegState::Dirty) &&
          !((slot.state & HostRegState::Loaded) && ReloadsLoadedRegsAfterStateLoad()))
        ReleaseHostReg(i);
    }
    for (u32 r = 1; r < NUM_GUEST_REGS; r++)
    {
      if (IsConstant(r) && !IsConstantDirty(r))
        ForgetConstant(r);
    }
    Flush(FlushFlag::LoadDelayFromState);
  }

  if (m_load_delay_register != NO_GUEST_REG)
  {
    const u32 r = m_load_delay_register;
    u32 h = m_load_delay_value_register;
    // The value was flushed in the meantime, so it has to be fetched from the state's field.
    if (h == NO_HOST_REG)
      h = LoadDelayFromMemory(HostRegRole::LoadDelayValue, r, &g_state.delayed_load_value);
    // The older copy of the guest register has to go before the loaded value takes over its role,
    // or two host registers would stand for the same one.
    DropGuestReg(r);
    HostRegSlot& slot = m_host_regs[h];
    slot.state = static_cast<u8>((slot.state & HostRegState::Fixed) | HostRegState::Busy | HostRegState::Loaded |
                                 HostRegState::Dirty);
    slot.age = m_allocation_counter++;
    slot.role = HostRegRole::GuestReg;
    slot.guest_reg = static_cast<u8>(r);
    ForgetConstant(r);
    m_load_delay_register = NO_GUEST_REG;
    m_load_delay_value_register = NO_HOST_REG;
  }

  if (m_next_load_delay_register != NO_GUEST_REG)
  {
    const u32 n = m_next_load_delay_register;
    u32 h = m_next_load_delay_value_register;
    if (h == NO_HOST_REG)
      h = LoadDelayFromMemory(HostRegRole::NextLoadDelayValue, n, &g_state.next_delayed_load_value);
    // So far the value exists only in this register, so it must be stored if the register is
    // evicted before the load lands.
    m_host_regs[h].state |= HostRegState::Dirty;
    m_host_regs[h].role = HostRegRole::LoadDelayValue;
    m_load_delay_register = static_cast<u8>(n);
    m_load_delay_value_register = h;
    m_next_load_delay_register = NO_GUEST_REG;
    m_next_load_delay_value_register = NO_HOST_REG;
  }

  // The waiting load sits in the state for one more instruction. Raising the flag after the step
  // above makes it land at the next call and not at this one.
  if (m_state_load_waits)
  {
    m_state_load_waits = false;
    m_load_delay_in_state = true;
  }
}

// Handles the flags that concern registers, constants and guesses; those that need emitted code of
// their own, such as LoadDelayFromState, are not dealt with here.
void Compiler::Flush(u32 flags)
{
  if (flags & (FlushFlag::FreeCallerSaved | FlushFlag::FreeUnneededCallerSaved | FlushFlag::FreeAll))
  {
    for (u32 i = 0; i < NUM_HOST_REGS; i++)
    {
      const u8 st = m_host_regs[i].state;
      if (!(st & HostRegState::Busy))
        continue;
      bool free_it;
      if (flags & FlushFlag::FreeAll)
        free_it = true;
      else if (flags & FlushFlag::FreeCallerSaved)
        free_it = !(st & HostRegState::Preserved);
      else
        free_it = !(st & (HostRegState::Preserved | HostRegState::Pinned));
      if (free_it)
      {
        FlushHostReg(i);
        ReleaseHostReg(i);
      }
    }
  }

  if (flags & (FlushFlag::DropGuestRegs | FlushFlag::GuestRegs))
  {
    // DropGuestRegs stores and forgets, for code after which the state may hold other values.
    // GuestRegs only stores, and the copies stay usable as clean ones.
    const bool drop = (flags & FlushFlag::DropGuestRegs) != 0;
    for (u32 i = 0; i < NUM_HOST_REGS; i++)
    {
      const HostRegSlot& slot = m_host_regs[i];
      if (!(slot.state & HostRegState::Busy) || slot.role != HostRegRole::GuestReg)
        continue;
      if (drop || (slot.state & HostRegState::Dirty))
        FlushHostReg(i);
      if (drop)
        ReleaseHostReg(i);
    }
    // Constants have no host register, so dirty ones are stored as immediates. r0 is left out,
    // since it is never written back.
    for (u32 r = 1; r < NUM_GUEST_REGS; r++)
    {
      if (IsConstantDirty(r))
      {
        StoreConstantToState(GetConstant(r), GuestRegField(r));
        m_constant_dirty &= ~(u64(1) << r);
      }
      if (drop)
        ForgetConstant(r);
    }
  }

  if (flags & FlushFlag::ForgetSpeculation)
    ForgetSpeculation();
}

// Takes a snapshot of the compile-time state, so that code for one path can be compiled and the
// walk then continued from the same point for another. Push and pop must match in number, and a
// new member that changes while a path is compiled belongs in both. The guesses are not saved, so
// what one path changed in them stays.
void Compiler::PushHostState()
{
  Assert(m_host_state_count < std::size(m_host_state_stack));
  HostState& s = m_host_state_stack[m_host_state_count++];
  s.cycles = m_cycles;
  s.gte_done_cycle = m_gte_done_cycle;
  s.compiler_pc = m_compiler_pc;
  s.dirty_pc = m_dirty_pc;
  s.dirty_instruction_bits = m_dirty_instruction_bits;
  s.gte_completion_in_state = m_gte_completion_in_state;
  s.block_ended = m_block_ended;
  s.inst = m_inst;
  s.info = m_info;
  s.current_pc = m_current_pc;
  s.in_delay_slot = m_in_delay_slot;
  s.constant_known = m_constant_known;
  s.constant_dirty = m_constant_dirty;
  std::copy(std::begin(m_constant_values), std::end(m_constant_values), s.constant_values);
  std::copy(std::begin(m_host_regs), std::end(m_host_regs), s.host_regs);
  s.allocation_counter = m_allocation_counter;
  s.load_delay_in_state = m_load_delay_in_state;
  s.state_load_waits = m_state_load_waits;
  s.delay_slot_taken = m_delay_slot_taken;
  s.delay_slot_target = m_delay_slot_target;
  s.load_delay_register = m_load_delay_register;
  s.load_delay_value_register = m_load_delay_value_register;
  s.next_load_delay_register = m_next_load_delay_register;
  s.next_load_delay_value_register = m_next_load_delay_value_register;
}

// Restores what PushHostState saved, including m_block_ended, so that ending one path does not end
// the block for the other. No code is emitted: the emitted paths must really separate where the
// snapshot was taken.
void Compiler::PopHostState()
{
  Assert(m_host_state_count > 0);
  const HostState& s = m_host_state_stack[--m_host_state_count];
  m_cycles = s.cycles;
  m_gte_done_cycle = s.gte_done_cycle;
  m_compiler_pc = s.compiler_pc;
  m_dirty_pc = s.dirty_pc;
  m_dirty_instruction_bits = s.dirty_instruction_bits;
  m_gte_completion_in_state = s.gte_completion_in_state;
  m_block_ended = s.block_ended;
  m_inst = s.inst;
  m_info = s.info;
  m_current_pc = s.current_pc;
  m_in_delay_slot = s.in_delay_slot;
  m_constant_known = s.constant_known;
  m_constant_dirty = s.constant_dirty;
  std::copy(std::begin(s.constant_values), std::end(s.constant_values), m_constant_values);
  std::copy(std::begin(s.host_regs), std::end(s.host_regs), m_host_regs);
  m_allocation_counter = s.allocation_counter;
  m_load_delay_in_state = s.load_delay_in_state;
  m_state_load_waits = s.state_load_waits;
  m_delay_slot_taken = s.delay_slot_taken;
  m_delay_slot_target = s.delay_slot_target;
  m_load_delay_register = s.load_delay_register;
  m_load_delay_value_register = s.load_delay_value_register;
  m_next_load_delay_register = s.next_load_delay_register;
  m_next_load_delay_value_register = s.next_load_delay_value_register;
}

const void* Compiler::GetFetchMemoryAccessTimePtr() const
{
  // Only BIOS addresses have a fetch time that changes at run time, so any other block is a
  // mistake by the caller. The address of the table entry is returned, not its value, so that
  // emitted code can read the current one.
  if ((m_block->pc & 0x1FFFFFFFu) < 0x1FC00000u)
  {
    AssertMsg(false, "Address has dynamic fetch ticks");
    return nullptr;
  }
  return &Bus::g_bios_access_time[2];
}

// The base version emits nothing, as do the hooks for events and timing that follow, so the shared
// walk can call them whatever the back end supports.
void Compiler::EmitBranchEventCheck()
{
}

void Compiler::EmitDueEventExit()
{
}

void Compiler::EmitRunEventTest(u32, bool)
{
}

void Compiler::EmitBiosFetchCharge()
{
}

void Compiler::EmitMultTiming(bool, u32)
{
}

void Compiler::EmitDivTiming()
{
}

void Compiler::EmitMulDivStall()
{
}

// --- Constants and templates ---------------------------------------------------------------------

void Compiler::ForgetConstant(u32 guest_reg)
{
  // r0 stays the known constant 0. For other registers a dirty value is lost here, so callers
  // either store it first or are about to replace it.
  if (guest_reg == 0)
    return;
  const u64 bit = u64(1) << guest_reg;
  m_constant_known &= ~bit;
  m_constant_dirty &= ~bit;
  m_constant_values[guest_reg] = 0;
}

// Records a value known at compile time; no code is emitted until something needs it in a register
// or in the state. r0 must not be given a value other than 0: the template returns early for it,
// and the overflow folds test for it themselves.
void Compiler::SetGuestConstant(u32 guest_reg, u32 value)
{
  CancelDelayedLoad(guest_reg);
  if (IsConstant(guest_reg) && GetConstant(guest_reg) == value)
  {
    // Unchanged, so not written back: a load of it waiting in the state's slot must not land either.
    CancelStateLoad(guest_reg);
    return;
  }
  m_constant_values[guest_reg] = value;
  m_constant_known |= u64(1) << guest_reg;
  m_constant_dirty |= u64(1) << guest_reg;
  // A host copy would now be out of date. If it is dirty, its old value is still stored, which
  // does no harm because the dirty constant is written over it later.
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
  {
    const HostRegSlot& slot = m_host_regs[i];
    if ((slot.state & HostRegState::Busy) && slot.role == HostRegRole::GuestReg && slot.guest_reg == guest_reg)
    {
      FlushHostReg(i);
      ReleaseHostReg(i);
      break;
    }
  }
}

void Compiler::ForgetSpeculation()
{
  // The guess of r0 goes too. Addresses based on r0 are not affected, as CompileLoadStoreTemplate
  // asks the constant table first.
  for (std::optional<u32>& reg : m_speculative.regs)
    reg.reset();
  m_speculative.memory.clear();
  m_speculative.sr.reset();
}

void Compiler::CopyGuestReg(u32 dst, u32 src, bool pgxp)
{
  if (dst == src || dst == 0)
  {
    // Nothing moves, but the move is a write of dst all the same: a load of dst still in flight never
    // lands. The interpreter's precise record of dst follows src too.
    if (dst != 0)
    {
      CancelDelayedLoad(dst);
      CancelStateLoad(dst);
    }
    // The hook's first argument packs both register numbers: dst 4 and src 2 give 0x402. Since
    // nothing was moved, the value is read from src.
    if (pgxp && g_settings.gpu_pgxp_enable)
      EmitCallWithGuestRegs(CodeCache::HostFunction(&PGXP::TrackMove), (dst << 8) | src, src, NO_GUEST_REG);
    return;
  }
  if (IsConstant(src))
  {
    DropGuestReg(dst);
    SetGuestConstant(dst, GetConstant(src));
  }
  else
  {
    const u32 hs = AllocateHostReg(HostRegState::Loaded, HostRegRole::GuestReg, src);
    // If src is read again, both registers need a host copy and a move is emitted. Otherwise the
    // register of src is simply renamed to dst.
    if (src != 0 && UsedLater(m_info, src))
    {
      const u32 hd = AllocateHostReg(HostRegState::Dirty, HostRegRole::GuestReg, dst);
      CopyHostReg(hd, hs);
      // The copy is complete, so the register can already be read and evicted before the
      // instruction ends.
      m_host_regs[hd].state = static_cast<u8>((m_host_regs[hd].state & ~HostRegState::Pinned) | HostRegState::Loaded);
    }
    else
    {
      // src keeps its value for the guest even if this block does not read it again, so it has to
      // reach the state before its register is given to dst.
      FlushHostReg(hs);
      DropGuestReg(dst);
      CancelDelayedLoad(dst);
      m_host_regs[hs].guest_reg = static_cast<u8>(dst);
      m_host_regs[hs].state |= HostRegState::Loaded | HostRegState::Dirty;
    }
  }
  // The hook comes after the move, so that it can take the value from dst; src may have lost its
  // register.
  if (pgxp && g_settings.gpu_pgxp_enable)
    EmitCallWithGuestRegs(CodeCache::HostFunction(&PGXP::TrackMove), (dst << 8) | src, dst, NO_GUEST_REG);
}

void Compiler::CompileBranchTemplate(FoldHandler fold, BranchCondition cond, u32 flags)
{
  // Fold and back-end handlers receive only the operands, so the condition travels in a member. It
  // survives a hoisted delay slot because TryHoistDelaySlot does not accept a branch or jump
  // there.
  m_branch_condition = cond;
  CompileInstructionTemplate(fold, &Compiler::CompileBxxBackEnd, nullptr, flags);
}

namespace {

// Where the bus's fastmem mode maps guest RAM for an inline access.
bool IsFastmemAddress(u32 address)
{
  // The mask removes the segment, so the cached and uncached views of RAM count alike. The two
  // modes differ in the mirrors: with 2 MB of RAM mirrored up to 8 MB, physical 0x00300000
  // qualifies with LUT but not with MMap.
  const u32 phys = address & 0x1FFFFFFFu;
  switch (Bus::g_fastmem_mode)
  {
    case CPUFastmemMode::LUT: return phys < Bus::g_ram_mirror_end;
    case CPUFastmemMode::MMap: return phys < std::min(Bus::g_ram_size, Bus::g_ram_mirror_end);
    default: return false;
  }
}

} // namespace

bool Compiler::CanUseFastmem() const
{
  const CPUExecutionMode mode = g_settings.cpu_execution_mode;
  // Bit 16 of the guessed SR isolates the cache, and stores then must not reach RAM. Accesses
  // listed by IsSlowMemoryPC and blocks that need memory exceptions also take the slow path.
  return (mode == CPUExecutionMode::Recompiler || mode == CPUExecutionMode::NewRec) &&
         g_settings.cpu_fastmem_mode != CPUFastmemMode::Disabled && !g_settings.cpu_recompiler_memory_exceptions &&
         !(m_speculative.sr.has_value() && (*m_speculative.sr & 0x10000u)) && !CodeCache::IsSlowMemoryPC(m_current_pc);
}

void Compiler::RecordFastmemAccess(const void* code, u32 code_size, u32 address_reg, u32 data_reg,
                                   Bus::MemoryAccessSize size, bool is_signed, bool is_load)
{
  // Bit i stands for host register i, and a bit is set for each register in use at this point, so
  // that whoever replaces the access later knows which values it must keep.
  u32 live = 0;
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
    live |= (m_host_regs[i].state & HostRegState::Busy) ? (1u << i) : 0u;
  CodeCache::AddRegisterLoadStoreInfo(const_cast<void*>(code), code_size, m_current_pc, m_block->pc,
                                      static_cast<u32>(m_cycles), live, static_cast<u8>(address_reg),
                                      static_cast<u8>(data_reg), static_cast<u32>(size), is_signed, is_load);
}

// Prepares a memory access: works out what is known of the address, decides on fastmem and, for
// stores, on whether the block may rewrite itself. Unlike the instruction template it allocates no
// destination; a load's operation gets rt as a guest number and does that itself.
void Compiler::CompileLoadStoreTemplate(LoadStoreOperation op, Bus::MemoryAccessSize size, bool store_check,
                                        bool sign, u32 flags)
{
  using namespace TemplateFlag;
  const u32 bits = *m_inst;
  const u32 rs = Rs(bits), rt = Rt(bits);
  if (flags & GteStall)
    CompileGteStall();

  CompileOperands cf = CompileOperands::FromBits(0);
  if (flags & ReadsS)
  {
    PinGuestReg(rs);
    cf.guest_s = rs;
  }
  if (flags & (ReadsT | WritesT))
  {
    cf.guest_t = rt;
    if (flags & ReadsT)
      PinGuestReg(rt);
  }
  RankHostRegs();

  bool use_fastmem = CanUseFastmem();
  std::optional<u32> constant_address;
  std::optional<u32> known_address;
  if (IsConstant(rs))
  {
    // The offset is signed and the addition wraps at 32 bits: base 0x80010000 with offset 0xFFFC
    // gives 0x8000FFFC.
    constant_address = GetConstant(rs) + SImm(bits);
    known_address = constant_address;
    cf.s_const = 1;
    use_fastmem = use_fastmem && IsFastmemAddress(*constant_address);
  }
  else
  {
    // A guessed address may rule out fastmem or cut the block, but it is not passed on as
    // constant_address, so the emitted access still computes the real one.
    if (m_speculative.regs[rs].has_value())
    {
      known_address = *m_speculative.regs[rs] + SImm(bits);
      use_fastmem = use_fastmem && IsFastmemAddress(*known_address);
    }
    // A base that later instructions of the block read again is loaded into a host register once.
    std::optional<u32> host = FindHostReg(HostRegState::Loaded, HostRegRole::GuestReg, rs);
    if (!host.has_value() && rs != 0 && UsedLater(m_info, rs))
      host = AllocateHostReg(HostRegState::Loaded, HostRegRole::GuestReg, rs);
    if (host.has_value())
    {
      cf.host_s = *host;
      cf.s_in_host = 1;
    }
  }
  if (flags & ReadsT)
  {
    // A value that is neither constant nor in a host register leaves both marks clear, and the
    // operation has to load it from the state.
    if (IsConstant(rt))
    {
      cf.t_const = 1;
    }
    else if (const std::optional<u32> host = FindHostReg(HostRegState::Loaded, HostRegRole::GuestReg, rt))
    {
      cf.host_t = *host;
      cf.t_in_host = 1;
    }
  }

  // Code in RAM only can be rewritten; after a delay slot nothing of the block is ahead.
  const bool checked = store_check && !m_block_ended && !m_in_delay_slot;
  const bool in_ram = (m_block->pc & 0x1FFFFFFFu) < Bus::g_ram_mirror_end;
  // A cut is decided from a constant or a guessed address. A wrong guess only makes the block
  // shorter than it had to be.
  const bool cuts = checked && known_address.has_value() && WritesIntoBlock(*known_address);
  // The block's last store, or one in a delay slot: the word after it lies beyond the block (a page
  // end, the branch's outcome), fetched before the store ran, which the store or a DMA it starts may
  // rewrite.
  const std::optional<u32> fetched_address = FetchedWordAddress();
  // With no address known at compile time, the word is treated as one that can be rewritten.
  const bool fetched_in_ram = !fetched_address.has_value() || CodeCache::IsRewritableCodeAddress(*fetched_address);
  const bool fetched_beyond = store_check && !m_block_ended && !cuts && fetched_in_ram &&
                              (m_in_delay_slot || (m_info->is_last && in_ram));
  // The next word is fetched before the store runs: a block cut here runs it as it was then.
  if ((cuts && in_ram) || fetched_beyond)
    EmitReadFetchedWord();

  (this->*op)(cf, size, sign, use_fastmem, constant_address);

  // The check cannot be emitted here, since a load issued earlier has not landed yet.
  // CompileInstruction emits it after the load delay has moved on.
  if (fetched_beyond && !m_block_ended)
  {
    m_fetched_word_check_pending = true;
    return;
  }
  if (!checked || m_block_ended)
    return;
  if (cuts)
  {
    WARNING_LOG("Instruction {:08X} speculatively writes to {:08X} inside block {:08X}-{:08X}. Truncating block.",
                m_current_pc, *known_address & 0x1FFFFFFFu, m_block->pc, m_block->pc + m_block->size * 4);
    TruncateBlock();
    // Tells CompileBlock to leave through EmitFetchedWordExit. Code outside RAM cannot have
    // changed under the store, so it takes the ordinary end.
    m_fetched_word_exit = in_ram;
    return;
  }
  // A guessed address is no more than that: the block runs again with other values. Words after the
  // block's last are no concern, nor a constant address in RAM outside the block or in the scratchpad.
  if (m_info->is_last || !in_ram)
    return;
  if (constant_address.has_value())
  {
    // Segments 0, 4 and 5 are the views of physical memory. A RAM address in the block would have
    // led to a cut above, so here it lies outside; the scratchpad cannot be reached through
    // segment 5. 0x1F800010 has segment 0 and returns, while a device register goes on to the exit
    // check.
    const u32 segment = *constant_address >> 29;
    const u32 phys = *constant_address & 0x1FFFFFFFu;
    if ((segment == 0 || segment == 4 || segment == 5) &&
        (phys < Bus::g_ram_mirror_end || (segment != 5 && (phys & 0x1FFFFC00u) == 0x1F800000u)))
      return;
  }
  else if (m_block->protection == CodeCache::PageProtectionMode::ManualProtection)
  {
    // With manual protection and no constant address, the emitted code has to find out for itself
    // whether the store hit the block, so it gets the base register and the offset.
    EmitNoteStoreIntoBlock(rs, SImm(bits));
  }
  m_store_exit_pending = true;
}

// The address of the word the guest has already fetched while the current instruction runs. It is
// empty when the branch's outcome is known only at run time and lies in pc.
std::optional<u32> Compiler::FetchedWordAddress() const
{
  if (!m_in_delay_slot)
    return m_current_pc + 4;
  if (m_delay_slot_outcome_in_pc)
    return std::nullopt;
  return m_delay_slot_taken ? m_delay_slot_target : m_current_pc + 4;
}

// A store into the block's own code: the rest is compiled afresh once the store has run. Within the
// RAM window the distance is taken modulo the RAM size, so a store through another mirror counts.
bool Compiler::WritesIntoBlock(u32 address) const
{
  // Higher addresses are not a view of physical memory, so they cannot hit the block even if their
  // lower bits match.
  if (address > 0xBFFFFFFFu)
    return false;
  const u32 phys = address & 0x1FFFFFFFu;
  const u32 start = m_block->pc & 0x1FFFFFFFu;
  const u32 length = m_block->size * 4;
  // Take a block at 0x80010000 of 0x40 bytes and 2 MB of RAM: a store to 0x80210010 gives 0x10010
  // - 0x10000 = 0x10, below 0x40, so it hits. One to 0x8000FFFC gives -4, masked to 0x1FFFFC, and
  // misses. A single comparison thus covers both ends.
  return (phys < Bus::g_ram_mirror_end && start < Bus::g_ram_mirror_end) ?
           (((phys & Bus::g_ram_address_mask) - (start & Bus::g_ram_address_mask)) & Bus::g_ram_address_mask) <
             length :
           (phys >= start && phys < ((m_block->pc + length) & 0x1FFFFFFFu));
}

void Compiler::CompileBxxBackEnd(CompileOperands cf)
{
  Compile_bxx(cf, m_branch_condition);
}

void Compiler::CompileGteStall()
{
  // The instruction's own cycle is taken back while the wait is decided.
  const s32 before = m_cycles;
  m_cycles = before - 1;
  // The GTE's completion time comes from an earlier block, so emitted code decides the wait with
  // the cycle taken back, and the cycle is added again afterwards.
  if (m_gte_completion_in_state)
  {
    Flush(FlushFlag::GteStallFromState);
    m_cycles++;
  }
  else
  {
    // The command was issued in this block, so the wait is known now. With the GTE done at 9, a
    // count of 5 becomes 10, the wait plus this instruction's cycle; a count of 12 stays 12.
    m_cycles = std::max(before, m_gte_done_cycle + 1);
  }
}

// Takes an instruction through fixed stages: writes to r0 are discarded, moves are recognized,
// constants are folded, and only what is left gets host registers and reaches the back end. Each
// stage relies on the earlier ones having returned. In particular, a fold must come before
// allocation, or constants would be loaded for nothing.
void Compiler::CompileInstructionTemplate(FoldHandler fold, BackEndOperation op, const void* pgxp_hook, u32 flags)
{
  using namespace TemplateFlag;
  const u32 bits = *m_inst;
  const u32 rs = Rs(bits), rt = Rt(bits), rd = Rd(bits);

  if (flags & GteStall)
    CompileGteStall();

  const bool pgxp_hook_wanted =
    pgxp_hook && g_settings.gpu_pgxp_enable && ((flags & PgxpAlways) || g_settings.gpu_pgxp_cpu);
  const auto emit_pgxp_hook = [&]() {
    u32 regs[2] = {NO_GUEST_REG, NO_GUEST_REG};
    u32 n = 0;
    // The hook call has room for two register values, so the first two operands the flags name are
    // passed and the rest left as NO_GUEST_REG.
    for (const auto& [flag, reg] : {std::pair{ReadsS, rs}, std::pair{ReadsT, rt}, std::pair{ReadsLo, GUEST_LO},
                                    std::pair{ReadsHi, GUEST_HI}})
    {
      if ((flags & flag) && n < 2)
        regs[n++] = reg;
    }
    // The variable shifts' hooks take the shifted value (rt) before the amount (rs).
    const u32 funct = Funct(bits);
    if (Op(bits) == 0 && (funct == 0x04 || funct == 0x06 || funct == 0x07))
      std::swap(regs[0], regs[1]);
    EmitCallWithGuestRegs(pgxp_hook, bits, regs[0], regs[1]);
  };

  // An instruction that can overflow traps also into r0.
  if (!(flags & (KeepIfZeroDest | Overflows)) &&
      (((flags & WritesT) && rt == 0) || ((flags & WritesD) && rd == 0)))
  {
    // The interpreter's precise record of r0 follows such writes too.
    if (pgxp_hook_wanted)
      emit_pgxp_hook();
    return;
  }

  // A move by an operand of zero: with CPU tracking the interpreter records it as the instruction
  // itself, otherwise as a move.
  const auto copy_guest_reg = [&](u32 dst, u32 src) {
    const bool as_instruction = pgxp_hook_wanted && g_settings.gpu_pgxp_cpu;
    if (as_instruction)
      emit_pgxp_hook();
    CopyGuestReg(dst, src, !as_instruction);
  };
  if (flags & MoveIfZeroT)
  {
    // Adding or subtracting zero cannot overflow, so ADD and SUB may skip their trap and become
    // moves as well.
    if (IsConstant(rt) && GetConstant(rt) == 0)
    {
      copy_guest_reg(rd, rs);
      return;
    }
    if ((flags & Commutative) && IsConstant(rs) && GetConstant(rs) == 0)
    {
      copy_guest_reg(rd, rt);
      return;
    }
  }
  // An immediate of zero makes rt a copy of rs, as in ADDIU r2, r3, 0. ANDI lacks this flag
  // because its result would be 0 and not rs.
  if ((flags & MoveIfZeroImm) && Imm(bits) == 0)
  {
    copy_guest_reg(rt, rs);
    return;
  }

  // An instruction that can trap is tracked only once it did not.
  const bool traps = (flags & Overflows) != 0;
  // The hook has to read the operands before the instruction overwrites one of them, as ADDU r2,
  // r2, r3 does.
  if (pgxp_hook_wanted && !traps)
    emit_pgxp_hook();

  u32 s = rs, t = rt;
  // Swapping puts a lone constant second, where the back end can treat it as an immediate, and
  // puts a source equal to the destination first: ADDU r2, r3, r2 becomes r2 + r3, computed in
  // place. With WritesT the second operand is the destination, so it must stay.
  if ((flags & Commutative) && !(flags & WritesT) &&
      ((IsConstant(rs) && !IsConstant(rt)) || ((flags & WritesD) && rd == rt)))
  {
    std::swap(s, t);
  }

  CompileOperands cf = CompileOperands::FromBits(0);
  bool do_fold = (fold != nullptr);
  if (flags & ReadsS)
  {
    PinGuestReg(s);
    cf.s_const = IsConstant(s);
    // One operand that is not constant is enough to prevent the fold. Pinning has no effect on
    // constants that are not in a register.
    do_fold = do_fold && cf.s_const;
  }
  if (flags & ReadsT)
  {
    PinGuestReg(t);
    cf.t_const = IsConstant(t);
    do_fold = do_fold && cf.t_const;
  }
  if (flags & ReadsLo)
  {
    PinGuestReg(GUEST_LO);
    cf.lo_const = IsConstant(GUEST_LO);
    do_fold = do_fold && cf.lo_const;
  }
  if (flags & ReadsHi)
  {
    PinGuestReg(GUEST_HI);
    cf.hi_const = IsConstant(GUEST_HI);
    do_fold = do_fold && cf.hi_const;
  }
  cf.guest_s = (flags & ReadsS) ? s : 0;
  cf.guest_t = (flags & (ReadsT | WritesT)) ? t : 0;
  if (do_fold)
  {
    // Whether the instruction traps is decided inside the fold, so the hook is handed over for
    // FoldOverflowTraps to call once the result is known to fit.
    if (traps && pgxp_hook_wanted)
      m_untrapped_fold_hook = emit_pgxp_hook;
    (this->*fold)(cf);
    // The stored hook captures this call's local variables by reference, so it must not outlive
    // the call.
    m_untrapped_fold_hook = nullptr;
    return;
  }

  RankHostRegs();

  // The branch's own registers are passed so that a slot which writes one of them is turned down.
  // The ranking above has to come first, since compiling the slot may already evict registers.
  if ((flags & HoistDelaySlot) && TryHoistDelaySlot((flags & ReadsS) ? s : 0, (flags & (ReadsT | WritesT)) ? t : 0))
  {
    cf.delay_slot_hoisted = 1;
    // Compiling the slot removed all pins, so the branch's operands must be pinned again before
    // registers are allocated.
    if (flags & ReadsS)
      PinGuestReg(s);
    if (flags & ReadsT)
      PinGuestReg(t);
    if (flags & ReadsLo)
      PinGuestReg(GUEST_LO);
    if (flags & ReadsHi)
      PinGuestReg(GUEST_HI);
  }

  // A constant stays out of the registers unless the operation insists or the destination is the
  // same register, which then has to hold the value to be changed. s_const is cleared with it, so
  // the back end sees the operand in one form.
  if ((flags & ReadsS) &&
      ((flags & ForceHostS) || !IsConstant(s) || ((flags & WritesD) && rd != 0 && rd == s)))
  {
    cf.host_s = AllocateHostReg(HostRegState::Loaded, HostRegRole::GuestReg, s);
    cf.s_in_host = 1;
    cf.s_const = 0;
  }
  if ((flags & ReadsT) &&
      ((flags & (ForceHostT | WritesT)) || !IsConstant(t) || ((flags & WritesD) && rd != 0 && rd == t)))
  {
    cf.host_t = AllocateHostReg(HostRegState::Loaded, HostRegRole::GuestReg, t);
    cf.t_in_host = 1;
    cf.t_const = 0;
  }
  // HI and LO are loaded only when they are read. An instruction that only writes them gets a
  // register with no load, whose content is undefined until the operation has set it.
  if (flags & (ReadsLo | WritesLo))
  {
    cf.host_lo = AllocateHostReg(((flags & ReadsLo) ? HostRegState::Loaded : 0) |
                                   ((flags & WritesLo) ? HostRegState::Dirty : 0),
                                 HostRegRole::GuestReg, GUEST_LO);
    cf.lo_in_host = 1;
    cf.lo_const = 0;
  }
  if (flags & (ReadsHi | WritesHi))
  {
    cf.host_hi = AllocateHostReg(((flags & ReadsHi) ? HostRegState::Loaded : 0) |
                                   ((flags & WritesHi) ? HostRegState::Dirty : 0),
                                 HostRegRole::GuestReg, GUEST_HI);
    cf.hi_in_host = 1;
    cf.hi_const = 0;
  }

  // With DelayedLoad the result is kept apart from the guest register, so that the next
  // instruction still reads the old value.
  const HostRegRole role = (flags & DelayedLoad) ? HostRegRole::NextLoadDelayValue : HostRegRole::GuestReg;

  if (traps)
  {
    // The result waits in a callee-saved register while the hook is called.
    const u32 h = GetFreeHostReg(pgxp_hook_wanted ? HostRegState::Preserved : 0);
    // The result stays a nameless scratch value until the trap has been passed. If the trap is
    // taken, rd or rt still has its old value, as the exception requires.
    StampHostReg(h, HostRegState::Busy | HostRegState::Pinned, HostRegRole::Scratch, NO_GUEST_REG);
    if (flags & WritesD)
    {
      cf.host_d = h;
      cf.d_in_host = 1;
    }
    else
    {
      cf.host_t = h;
      cf.t_in_host = 1;
    }
    (this->*op)(cf);
    if (pgxp_hook_wanted)
      emit_pgxp_hook();

    if ((flags & WritesD) && rd != 0)
    {
      DropGuestReg(rd);
      // Another copy in the target role would compete with the new one, so it is released before
      // the scratch register takes the name.
      if (const std::optional<u32> old = FindHostReg(0, role, rd))
        ReleaseHostReg(*old);
      CancelDelayedLoad(rd);
      if (flags & DelayedLoad)
      {
        m_next_load_delay_register = static_cast<u8>(rd);
        m_next_load_delay_value_register = h;
      }
      StampHostReg(h, HostRegState::Busy | HostRegState::Pinned | HostRegState::Dirty, role, rd);
    }
    else if ((flags & WritesT) && rt != 0)
    {
      DropGuestReg(rt);
      RetypeHostReg(h, HostRegState::Dirty, role, rt);
    }
    else
    {
      // With r0 as the destination only the trap mattered, and the sum is thrown away.
      FlushHostReg(h);
      ReleaseHostReg(h);
    }
    return;
  }

  const auto rename_or_allocate = [&](u32 dst) -> u32 {
    // If s is not read again, its host register can take the result and no further one is needed.
    // Its value is stored first when dirty, because the guest register lives on. host_d and host_s
    // are then the same, so the operation has to cope with its destination overlapping its first
    // source.
    if ((flags & ReadsS) && cf.s_in_host && dst != s && (s == 0 || !UsedLater(m_info, s)))
    {
      const u32 hs = cf.host_s;
      FlushHostReg(hs);
      DropGuestReg(dst);
      CancelDelayedLoad(dst);
      m_host_regs[hs].guest_reg = static_cast<u8>(dst);
      m_host_regs[hs].state |= HostRegState::Loaded | HostRegState::Dirty;
      return hs;
    }
    return AllocateHostReg(HostRegState::Dirty, role, dst);
  };

  if ((flags & WritesD) && rd != 0)
  {
    cf.host_d = rename_or_allocate(rd);
    cf.d_in_host = 1;
  }
  if ((flags & WritesT) && rt != 0)
  {
    // A load of rt that the previous block left in the state's slot must not land over this newer
    // one.
    if (flags & DelayedLoad)
      CancelStateLoad(rt);
    cf.host_t = rename_or_allocate(rt);
    cf.t_in_host = 1;
  }

  (this->*op)(cf);
}

namespace {

// Loads, stores and coprocessor instructions (the interpreter's or the CU2 check), and the overflow
// trap.
bool DelaySlotCanRaise(u32 word)
{
  const u32 op = Op(word);
  // The opcode ranges are wider than the valid loads and stores. For an opcode in a gap this only
  // means that the slot is not hoisted.
  if ((op >= 0x10 && op <= 0x13) || (op >= 0x20 && op <= 0x2E) || op == 0x32 || op == 0x3A)
    return true;
  return (op == 0x08) || (op == 0x00 && (Funct(word) == 0x20 || Funct(word) == 0x22));
}

// BLTZAL and BGEZAL: the link is written when the branch runs, before its delay slot.
bool WritesLink(u32 word)
{
  // The mask leaves out the lowest bit, which selects the condition, so rt 0x10 and 0x11 both
  // match.
  return Op(word) == 0x01 && (Rt(word) & 0x1E) == 0x10;
}

// Any register field of the word (rs, rt, and rd of a SPECIAL instruction) is `reg`.
bool NamesRegister(u32 word, u32 reg)
{
  // An instruction that does not use a field as a register can match as well. Such a false match
  // only costs the hoist.
  return Rs(word) == reg || Rt(word) == reg || (Op(word) == 0x00 && Rd(word) == reg);
}

} // namespace

// Compiles the delay slot ahead of its branch when the branch would decide the same either way, so
// that the slot exists once and not on both exits. Returns false with nothing changed when that is
// not certain.
bool Compiler::TryHoistDelaySlot(u32 s, u32 t)
{
  const u32 next = m_inst[1];

  // The branch compares the registers as they were before a load still in flight lands: a slot run
  // first, even a NOP, would land it.
  bool hoist = false;
  // With a load still in the state its register is unknown, so it might be one the branch
  // compares, and the hoist is refused.
  if (m_load_delay_in_state || m_load_delay_register == 0 || (s != 0 && m_load_delay_register == s) ||
      (t != 0 && m_load_delay_register == t))
  {
    hoist = false;
  }
  else if (next == 0)
  {
    hoist = true;
  }
  else if (m_current_pc == m_block->pc)
  {
    hoist = false;
  }
  else if (WritesLink(*m_inst) && NamesRegister(next, static_cast<u32>(Reg::ra)))
  {
    // The slot reads the link the branch writes, or writes r31 after it.
    hoist = false;
  }
  else if (DelaySlotCanRaise(next))
  {
    // Run before the branch is decided, its exception could not say whether the branch was taken.
    hoist = false;
  }
  else
  {
    // The slot must not write what the branch is about to compare. After BEQ r2, r3, an ADDIU into
    // r2 stays in its place, while one into r4 may go first. r0 cannot change, so it does not
    // count.
    const auto conflicts = [s, t](u32 reg) { return reg != 0 && (reg == s || reg == t); };
    const u32 op = Op(next);
    if ((op >= 0x08 && op <= 0x0F) || (op >= 0x20 && op <= 0x26))
    {
      hoist = !conflicts(Rt(next));
    }
    else if (op >= 0x10 && op <= 0x13)
    {
      if (next & (1u << 25))
        hoist = (op == 0x12);
      else if (Rs(next) == 0 || Rs(next) == 2)
        hoist = !conflicts(Rt(next));
      else
        hoist = true;
    }
    else if ((op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x32 || op == 0x3A)
    {
      hoist = true;
    }
    else if (op == 0x00)
    {
      const u32 f = Funct(next);
      if (f == 0x00 || f == 0x02 || f == 0x03 || f == 0x04 || f == 0x06 || f == 0x07 || (f >= 0x20 && f <= 0x27) ||
          f == 0x2A || f == 0x2B)
      {
        hoist = !conflicts(Rd(next));
      }
      else
      {
        // Multiplications and divisions write only HI and LO, which no branch compares. The moves
        // from HI and LO, jumps and traps are not hoisted.
        hoist = (f >= 0x18 && f <= 0x1B);
      }
    }
  }
  if (!hoist)
    return false;

  const u32* branch_inst = m_inst;
  const u32 branch_pc = m_current_pc;
  // The same steps as in CompileDelaySlot, but with m_slot_fetch_by_exits set, because no outcome
  // is known yet.
  AdvanceLoadDelay();
  UnpinHostRegs();
  StepToNextInstruction(true);
  m_in_delay_slot = true;
  m_slot_fetch_by_exits = true;
  CompileInstruction();
  m_slot_fetch_by_exits = false;
  // The info cursor and compiler pc stay on the delay slot.
  m_inst = branch_inst;
  // Word and pc go back to the branch, so that its fields can be read again and any exit names the
  // right instruction.
  m_current_pc = branch_pc;
  m_in_delay_slot = false;
  return true;
}

void Compiler::Compile_lui()
{
  const u32 bits = *m_inst;
  if (Rt(bits) == 0)
    return;
  // The result depends on the instruction word alone, so it is a constant without any operand to
  // check.
  SetGuestConstant(Rt(bits), Imm(bits) << 16);
  if (g_settings.gpu_pgxp_enable && g_settings.gpu_pgxp_cpu)
    EmitCallWithGuestRegs(CodeCache::HostFunction(&PGXP::TrackLUI), bits, NO_GUEST_REG, NO_GUEST_REG);
}

void Compiler::Compile_regimm(CompileOperands cf)
{
  const u32 rt = Rt(*m_inst);
  if ((rt & 0x1E) == 0x10)
  {
    // The link is the branch's address + 8. A hoisted slot has already moved m_compiler_pc there;
    // otherwise 4 is missing. It is written whether or not the branch is taken.
    SetGuestConstant(31, m_compiler_pc + (cf.delay_slot_hoisted ? 0 : 4));
    // The branch stores the link with its operands, before its delay slot lands a load of r31 that the
    // previous block left in the state's slot: the link, written later, wins.
    CancelStateLoad(31);
  }
  // The lowest bit of rt selects the condition. With rt = 0x11, the mask test above gives a link
  // and the bit gives greater or equal zero.
  Compile_bxx(cf, (rt & 1) ? BranchCondition::GreaterEqualZero : BranchCondition::LessThanZero);
}

void Compiler::CompileRegimmBackEnd(CompileOperands cf)
{
  Compile_regimm(cf);
}

// --- Folding -------------------------------------------------------------------------------------

// The constant values of the operands.
u32 Compiler::ConstS(CompileOperands cf) const
{
  // Holds a value only for an operand the template found constant. guest_s is already the swapped
  // register if the operands were exchanged.
  return GetConstant(cf.guest_s);
}

u32 Compiler::ConstT(CompileOperands cf) const
{
  return GetConstant(cf.guest_t);
}

void Compiler::Fold_sll(CompileOperands cf)
{
  SetGuestConstant(Rd(*m_inst), ConstT(cf) << Sa(*m_inst));
}

void Compiler::Fold_srl(CompileOperands cf)
{
  SetGuestConstant(Rd(*m_inst), ConstT(cf) >> Sa(*m_inst));
}

void Compiler::Fold_sra(CompileOperands cf)
{
  // The cast to s32 makes the shift copy the sign: 0x80000000 >> 4 gives 0xF8000000, where the
  // logical shift gives 0x08000000.
  SetGuestConstant(Rd(*m_inst), static_cast<u32>(static_cast<s32>(ConstT(cf)) >> Sa(*m_inst)));
}

void Compiler::Fold_sllv(CompileOperands cf)
{
  // Only the low five bits of the amount count, so 33 shifts by 1. Without the mask, a shift by 32
  // or more would be undefined in C++.
  SetGuestConstant(Rd(*m_inst), ConstT(cf) << (ConstS(cf) & 31));
}

void Compiler::Fold_srlv(CompileOperands cf)
{
  SetGuestConstant(Rd(*m_inst), ConstT(cf) >> (ConstS(cf) & 31));
}

void Compiler::Fold_srav(CompileOperands cf)
{
  SetGuestConstant(Rd(*m_inst), static_cast<u32>(static_cast<s32>(ConstT(cf)) >> (ConstS(cf) & 31)));
}

// A folded ADD, ADDI or SUB that overflows traps as the same instruction in registers would; the
// destination keeps its value.
// Called before the folded result is set, so that the hook still reads the operands.
bool Compiler::FoldOverflowTraps(bool overflowed)
{
  if (!overflowed)
  {
    // The hook is set only while the template runs a fold that can trap and tracking is wanted. It
    // has to run before the caller sets the result, which may replace one of the operands.
    if (m_untrapped_fold_hook)
      m_untrapped_fold_hook();
    return false;
  }
  // The exception ends the block. The callers see true and leave the destination alone.
  EndBlockWithException(static_cast<u32>(Exception::Ov));
  return true;
}

void Compiler::Fold_add(CompileOperands cf)
{
  // The overflow test also runs for a destination of r0, which only drops the result and not the
  // trap.
  const u32 sum = ConstS(cf) + ConstT(cf);
  if (!FoldOverflowTraps(AddOverflows(ConstS(cf), ConstT(cf), sum)) && Rd(*m_inst) != 0)
    SetGuestConstant(Rd(*m_inst), sum);
}

void Compiler::Fold_addu(CompileOperands cf)
{
  SetGuestConstant(Rd(*m_inst), ConstS(cf) + ConstT(cf));
}

void Compiler::Fold_sub(CompileOperands cf)
{
  const u32 diff = ConstS(cf) - ConstT(cf);
  if (!FoldOverflowTraps(SubOverflows(ConstS(cf), ConstT(cf), diff)) && Rd(*m_inst) != 0)
    SetGuestConstant(Rd(*m_inst), diff);
}

void Compiler::Fold_subu(CompileOperands cf)
{
  SetGuestConstant(Rd(*m_inst), ConstS(cf) - ConstT(cf));
}

void Compiler::Fold_and(CompileOperands cf)
{
  SetGuestConstant(Rd(*m_inst), ConstS(cf) & ConstT(cf));
}

void Compiler::Fold_or(CompileOperands cf)
{
  SetGuestConstant(Rd(*m_inst), ConstS(cf) | ConstT(cf));
}

void Compiler::Fold_xor(CompileOperands cf)
{
  SetGuestConstant(Rd(*m_inst), ConstS(cf) ^ ConstT(cf));
}

void Compiler::Fold_nor(CompileOperands cf)
{
  SetGuestConstant(Rd(*m_inst), ~(ConstS(cf) | ConstT(cf)));
}

void Compiler::Fold_slt(CompileOperands cf)
{
  SetGuestConstant(Rd(*m_inst), static_cast<s32>(ConstS(cf)) < static_cast<s32>(ConstT(cf)) ? 1u : 0u);
}

void Compiler::Fold_sltu(CompileOperands cf)
{
  SetGuestConstant(Rd(*m_inst), ConstS(cf) < ConstT(cf) ? 1u : 0u);
}

void Compiler::Fold_mult(CompileOperands cf)
{
  // Both factors are sign-extended before they are multiplied. 0xFFFFFFFF times 2 is -2, so HI
  // becomes 0xFFFFFFFF and LO 0xFFFFFFFE; the unsigned version gives HI = 1 with the same LO.
  const u64 product = static_cast<u64>(static_cast<s64>(static_cast<s32>(ConstS(cf))) * static_cast<s64>(static_cast<s32>(ConstT(cf))));
  SetGuestConstant(GUEST_HI, static_cast<u32>(product >> 32));
  SetGuestConstant(GUEST_LO, static_cast<u32>(product));
}

void Compiler::Fold_multu(CompileOperands cf)
{
  const u64 product = static_cast<u64>(ConstS(cf)) * static_cast<u64>(ConstT(cf));
  SetGuestConstant(GUEST_HI, static_cast<u32>(product >> 32));
  SetGuestConstant(GUEST_LO, static_cast<u32>(product));
}

void Compiler::Fold_div(CompileOperands cf)
{
  u32 hi, lo;
  DivideSigned(ConstS(cf), ConstT(cf), &hi, &lo);
  SetGuestConstant(GUEST_HI, hi);
  SetGuestConstant(GUEST_LO, lo);
}

void Compiler::Fold_divu(CompileOperands cf)
{
  u32 hi, lo;
  DivideUnsigned(ConstS(cf), ConstT(cf), &hi, &lo);
  SetGuestConstant(GUEST_HI, hi);
  SetGuestConstant(GUEST_LO, lo);
}

void Compiler::Fold_addi(CompileOperands cf)
{
  // The immediate is sign-extended before the overflow test, so 0x80000000 plus 0xFFFF, which
  // stands for -1, overflows and traps.
  const u32 imm = SImm(*m_inst);
  const u32 sum = ConstS(cf) + imm;
  if (!FoldOverflowTraps(AddOverflows(ConstS(cf), imm, sum)) && Rt(*m_inst) != 0)
    SetGuestConstant(Rt(*m_inst), sum);
}

void Compiler::Fold_addiu(CompileOperands cf)
{
  SetGuestConstant(Rt(*m_inst), ConstS(cf) + SImm(*m_inst));
}

void Compiler::Fold_slti(CompileOperands cf)
{
  SetGuestConstant(Rt(*m_inst), static_cast<s32>(ConstS(cf)) < static_cast<s32>(SImm(*m_inst)) ? 1u : 0u);
}

void Compiler::Fold_sltiu(CompileOperands cf)
{
  // The immediate is sign-extended first and then compared as unsigned: 0xFFFF stands for
  // 0xFFFFFFFF, and 5 is below it.
  SetGuestConstant(Rt(*m_inst), ConstS(cf) < SImm(*m_inst) ? 1u : 0u);
}

void Compiler::Fold_andi(CompileOperands cf)
{
  // The logical immediates are extended with zeros, so ANDI also clears the upper half of the
  // result.
  SetGuestConstant(Rt(*m_inst), ConstS(cf) & Imm(*m_inst));
}

void Compiler::Fold_ori(CompileOperands cf)
{
  SetGuestConstant(Rt(*m_inst), ConstS(cf) | Imm(*m_inst));
}

void Compiler::Fold_xori(CompileOperands cf)
{
  SetGuestConstant(Rt(*m_inst), ConstS(cf) ^ Imm(*m_inst));
}

// A known misaligned target faults at the target whatever the memory-exception setting: stored as
// pc it would reach the dispatcher.
void Compiler::FoldJump(u32 target)
{
  if (target & 3u)
  {
    // BadVAddr must hold the target before the exception is raised. The block ends there, so the
    // delay slot is not compiled.
    StoreConstantToState(target, &g_state.BadVAddr);
    EndBlockWithException(static_cast<u32>(Exception::AdEL), target);
    return;
  }
  CompileDelaySlot(true, target);
  EndBlock(target, true);
}

void Compiler::Fold_jr(CompileOperands cf)
{
  FoldJump(ConstS(cf));
}

void Compiler::Fold_jalr(CompileOperands cf)
{
  // The target is read before the link is set, because rd may be the register that holds the
  // target.
  const u32 target = ConstS(cf);
  if (Rd(*m_inst) != 0)
    SetGuestConstant(Rd(*m_inst), m_compiler_pc + 4);
  FoldJump(target);
}

void Compiler::FoldBranch(bool taken)
{
  const u32 branch_pc = m_compiler_pc;
  // The offset counts words from the delay slot, whose address m_compiler_pc holds before the slot
  // is compiled. An immediate of 0xFFFF gives -4 and leads back to the branch itself.
  const u32 target = branch_pc + (SImm(*m_inst) << 2);
  CompileDelaySlot(true, taken ? std::optional<u32>(target) : std::nullopt);
  // When the branch is not taken, m_compiler_pc is read after the slot has been stepped over and
  // is the branch's address + 8.
  EndBlock(taken ? target : m_compiler_pc, true);
}

void Compiler::Fold_bxx(CompileOperands cf)
{
  const s32 s = static_cast<s32>(ConstS(cf));
  switch (m_branch_condition)
  {
    case BranchCondition::Equal:
      FoldBranch(ConstS(cf) == ConstT(cf));
      break;
    case BranchCondition::NotEqual:
      FoldBranch(ConstS(cf) != ConstT(cf));
      break;
    case BranchCondition::LessEqualZero:
      FoldBranch(s <= 0);
      break;
    case BranchCondition::GreaterThanZero:
      FoldBranch(s > 0);
      break;
    default:
      // The two conditions that are missing here belong to the REGIMM branches, which Fold_regimm
      // decides.
      UnreachableCode();
  }
}

void Compiler::Fold_regimm(CompileOperands cf)
{
  const u32 rt = Rt(*m_inst);
  // The operand is read before the link is set, since the branch may test r31 itself.
  const s32 s = static_cast<s32>(ConstS(cf));
  if ((rt & 0x1E) == 0x10)
    SetGuestConstant(31, m_compiler_pc + 4);
  FoldBranch((rt & 1) ? (s >= 0) : (s < 0));
}


// --- Speculation ---------------------------------------------------------------------------------

namespace {

// Guessed memory: the scratchpad and RAM (with its mirrors) only.
bool IsSpeculativeMemory(u32 address)
{
  // The scratchpad mask keeps bits 29 and 30, so 0x1F800000 and 0x9F800000 match but the uncached
  // 0xBF800000 does not. For RAM all three segment bits are dropped.
  return (address & 0x7FFFFC00u) == 0x1F800000u || (address & 0x1FFFFFFFu) < Bus::g_ram_mirror_end;
}

// The bytes at address as they are now, little-endian; nothing outside the scratchpad and RAM, or
// for an access that runs past their end.
std::optional<u32> ReadSpeculativeMemory(u32 address, u32 bytes)
{
  const u8* base;
  u32 offset, size;
  if ((address & 0x7FFFFC00u) == 0x1F800000u)
  {
    base = g_state.scratchpad;
    offset = address & 0x3FFu;
    size = Bus::SCRATCHPAD_SIZE;
  }
  else if ((address & 0x1FFFFFFFu) < Bus::g_ram_mirror_end && Bus::g_ram_base)
  {
    base = Bus::g_ram_base;
    offset = address & 0x1FFFFFFFu & Bus::g_ram_address_mask;
    size = Bus::g_ram_size;
  }
  else
  {
    return std::nullopt;
  }
  // An access that starts on the last bytes of the memory would read beyond the buffer, so it
  // yields no guess.
  if (offset + bytes > size)
    return std::nullopt;
  u32 value = 0;
  // The bytes fill value from its lowest end on a little-endian host. memcpy also copes with a
  // guessed address that is not aligned.
  std::memcpy(&value, base + offset, bytes);
  return value;
}

} // namespace

void Compiler::ForgetSpeculativeWord(u32 address)
{
  // The entry is kept without a value and not erased. If it were missing, a later load would take
  // the bytes from memory, which do not yet contain this block's store.
  if (const auto it = m_speculative.memory.find(address); it != m_speculative.memory.end())
    it->second.reset();
  else if (IsSpeculativeMemory(address))
    m_speculative.memory.emplace(address, std::nullopt);
}

// Carries the guesses past the instruction just compiled by computing it on guessed values. A
// loaded value counts for the very next instruction, without the load delay, which is accurate
// enough for a guess.
void Compiler::SpeculateAfterInstruction()
{
  const u32 bits = *m_inst;
  const u32 rs = Rs(bits), rt = Rt(bits), rd = Rd(bits);
  std::optional<u32>* const regs = m_speculative.regs;
  const auto set = [regs](u32 dst, bool known, u32 value) {
    // r0 cannot be written, so its guess is left alone.
    if (dst == 0)
      return;
    if (known)
      regs[dst] = value;
    else
      regs[dst].reset();
  };
  const bool s_known = regs[rs].has_value(), t_known = regs[rt].has_value();
  // Unknown operands are computed as 0, and the result is then thrown away, as every set is told
  // whether its operands were known.
  const u32 s = regs[rs].value_or(0), t = regs[rt].value_or(0);
  const u32 sa = Sa(bits), imm = Imm(bits), simm = SImm(bits);

  const u32 op = Op(bits);
  if (op == 0x00)
  {
    const bool both = s_known && t_known;
    u32 hi = 0, lo = 0;
    switch (Funct(bits))
    {
      case 0x00: set(rd, t_known, t << sa); break;
      case 0x02: set(rd, t_known, t >> sa); break;
      case 0x03: set(rd, t_known, static_cast<u32>(static_cast<s32>(t) >> sa)); break;
      case 0x04: set(rd, both, t << (s & 31)); break;
      case 0x06: set(rd, both, t >> (s & 31)); break;
      case 0x07: set(rd, both, static_cast<u32>(static_cast<s32>(t) >> (s & 31))); break;
      case 0x20:
      case 0x21: set(rd, both, s + t); break;
      case 0x22:
      case 0x23: set(rd, both, s - t); break;
      case 0x24: set(rd, both, s & t); break;
      case 0x25: set(rd, both, s | t); break;
      case 0x26: set(rd, both, s ^ t); break;
      case 0x27: set(rd, both, ~(s | t)); break;
      case 0x2A: set(rd, both, static_cast<s32>(s) < static_cast<s32>(t) ? 1u : 0u); break;
      case 0x2B: set(rd, both, s < t ? 1u : 0u); break;
      case 0x18:
      // HI and LO depend on both operands, so one unknown operand makes both unknown.
      case 0x19:
      {
        const u64 product = (Funct(bits) == 0x18) ?
                              static_cast<u64>(static_cast<s64>(static_cast<s32>(s)) * static_cast<s32>(t)) :
                              static_cast<u64>(s) * t;
        hi = static_cast<u32>(product >> 32);
        lo = static_cast<u32>(product);
        set(GUEST_HI, both, hi);
        set(GUEST_LO, both, lo);
        break;
      }
      case 0x1A:
      case 0x1B:
        if (Funct(bits) == 0x1A)
          DivideSigned(s, t, &hi, &lo);
        else
          DivideUnsigned(s, t, &hi, &lo);
        set(GUEST_HI, both, hi);
        set(GUEST_LO, both, lo);
        break;
      default:
        break;
    }
    return;
  }

  switch (op)
  {
    case 0x08:
    case 0x09: set(rt, s_known, s + simm); break;
    case 0x0A: set(rt, s_known, static_cast<s32>(s) < static_cast<s32>(simm) ? 1u : 0u); break;
    case 0x0B: set(rt, s_known, s < simm ? 1u : 0u); break;
    case 0x0C: set(rt, s_known, s & imm); break;
    case 0x0D: set(rt, s_known, s | imm); break;
    case 0x0E: set(rt, s_known, s ^ imm); break;
    case 0x20:
    case 0x21:
    case 0x23:
    case 0x24:
    case 0x25:
    {
      if (!s_known)
      {
        set(rt, false, 0);
        break;
      }
      const u32 address = s + simm;
      // Of the narrow loads 0x21 and 0x25 end in 1 and read two bytes, while 0x20 and 0x24 read
      // one.
      const u32 bytes = (op == 0x23) ? 4 : ((op & 3) == 1) ? 2 : 1;
      std::optional<u32> value;
      // A store made earlier in the block comes before the contents of memory, which predate it.
      // An entry is found by its exact address, and one without a value means unknown, not absent.
      if (const auto it = m_speculative.memory.find(address); it != m_speculative.memory.end())
        value = it->second;
      else
        value = ReadSpeculativeMemory(address, bytes);
      if (value.has_value() && bytes < 4)
      {
        const u32 bits_kept = bytes * 8;
        const u32 low = *value & ((1u << bits_kept) - 1);
        // A signed byte load of 0x80 has bit 7 set, so the upper 24 bits are filled in and the
        // guess is 0xFFFFFF80; op 0x24 leaves it at 0x80.
        const bool sign = (op < 0x24) && (low >> (bits_kept - 1));
        value = sign ? (low | ~((1u << bits_kept) - 1)) : low;
      }
      set(rt, value.has_value(), value.value_or(0));
      break;
    }
    case 0x22:
    // The partial loads merge bytes into the old rt. The merge is not followed, and the register
    // becomes unknown.
    case 0x26: set(rt, false, 0); break;
    case 0x28:
    case 0x29:
    case 0x2B:
    {
      // With an unknown address the store could have gone anywhere, yet the guessed memory is
      // kept: a wrong entry only spoils a guess.
      if (!s_known)
        break;
      const u32 address = s + simm;
      std::optional<u32> value = regs[rt];
      if (value.has_value() && op != 0x2B)
        *value &= (op == 0x28) ? 0xFFu : 0xFFFFu;
      // An unknown value is entered as well, so that a later load from the address does not take
      // the old bytes from memory.
      if (const auto it = m_speculative.memory.find(address); it != m_speculative.memory.end())
        it->second = value;
      else if (IsSpeculativeMemory(address))
        m_speculative.memory.emplace(address, value);
      break;
    }
    case 0x2A:
    case 0x2E:
      // A partial store changes some bytes of the aligned word, so the guess for that whole word
      // is given up.
      if (s_known)
        ForgetSpeculativeWord((s + simm) & ~3u);
      break;
    case 0x3A:
      // The stored word comes from a coprocessor register, which is not guessed, so the address
      // becomes unknown.
      if (s_known)
        ForgetSpeculativeWord(s + simm);
      break;
    default: break;
  }
}

} // namespace CPU::NewRec
