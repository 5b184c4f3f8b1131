// The first recompiler's control instructions: branches and jumps with their delay slots and block
// links, syscall and break, and the coprocessor-0 moves and rfe with their side effects.
#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/cpu/cpu_recompiler_code_generator.h"
#include "core/settings.h"

#include "common/assert.h"
#include "common/log.h"

#include <cstddef>
#include <optional>
#include <utility>

// Emits the instructions that decide where execution goes next, and the coprocessor-0 moves that
// can force it out of a block. Compile_Branch works out target and condition and passes them to
// BranchBody, which either compiles the delay slot itself and jumps straight to the successor
// blocks, or stores the outcome as the new pc and leaves the delay slot to follow. Compile_cop0
// keeps SR, CAUSE and the debug registers in CPU state and makes the block leave when a write
// unmasks an interrupt or changes the debug loop. Both rely on far code, with the register cache
// saved around it, for rare paths.
LOG_CHANNEL(CPU::Recompiler);

namespace CPU::Recompiler {

namespace {

constexpr u32 StateOffset(size_t offset)
{
  return static_cast<u32>(offset);
}

u32 GuestRegisterOffset(Reg reg)
{
  return StateOffset(offsetof(State, r) + static_cast<u32>(reg) * sizeof(u32));
}

// The 16-bit field counts words and is signed: 0xFFFF becomes 0xFFFFFFFC, four bytes back from the
// delay slot's address.
u32 BranchOffset(u32 word)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s16>(word & 0xFFFF))) << 2;
}

bool IsUncachedBlock(const CodeCache::Block* block)
{
  return !(block->flags & CodeCache::BlockFlags::UsesICache);
}

// These four conditions look at a single operand through a host TEST. The others come from a
// compare of two operands.
bool IsTestCondition(Condition condition)
{
  return condition == Condition::Negative || condition == Condition::PositiveOrZero ||
         condition == Condition::NotZero || condition == Condition::Zero;
}

using BranchInterpreter = void (*)(u32, u32, u32);
// A branch handed to the interpreter must feed the precision tracker the same way as the compiled
// code around it, hence one variant for each tracking mode.
BranchInterpreter GetBranchInterpreter()
{
  if (!g_settings.gpu_pgxp_enable)
    return &InterpretBranchAndDelaySlotNoPGXP;
  return g_settings.gpu_pgxp_cpu ? &InterpretBranchAndDelaySlotPGXPCPU : &InterpretBranchAndDelaySlotPGXPMemory;
}

} // namespace

using namespace InstructionFields;

// --- Branches ------------------------------------------------------------------------------------

bool CodeGenerator::DelaySlotNeedsBranchState() const
{
  // A delay slot outside the block is not compiled by this branch, and the word after the last
  // instruction is not read.
  if ((m_current_instruction.instruction + 1) == m_block_end.instruction)
    return false;
  const u32 word = m_current_instruction.instruction[1];
  const u32 op = word >> 26;
  const u32 funct = word & 0x3F;
  switch (GetInstructionHandler(word))
  {
    case InstructionHandler::Add:
      // Only addi and add can raise overflow, and an exception in a delay slot has to report
      // whether the branch was taken. addiu and addu cannot trap and need no stored state.
      return op == 8 || (op == 0 && funct == 32);
    case InstructionHandler::Subtract:
      return funct == 34;
    case InstructionHandler::Branch: // syscall and break
    case InstructionHandler::Cop0:
    case InstructionHandler::Cop2:
    case InstructionHandler::Fallback:
      return true;
    case InstructionHandler::Load:
    case InstructionHandler::LoadLeftRight:
    case InstructionHandler::Store:
    case InstructionHandler::StoreLeftRight:
      // A load or store can fault only when the block is compiled with memory exceptions; without
      // them the stores of the branch state are saved.
      return g_settings.cpu_recompiler_memory_exceptions;
    default:
      return false;
  }
}

void CodeGenerator::Compile_Branch(u32 word, const CodeCache::InstructionInfo& info)
{
  const u32 op = word >> 26;
  const u32 funct = word & 0x3F;
  InstructionPrologue(word, info, false);

  // syscall and break share the branch handler but have no target or delay slot. They raise their
  // exception unconditionally, so BranchBody is not involved.
  if (op == 0 && (funct == 12 || funct == 13))
  {
    GenerateExceptionExit(word, info, (funct == 12) ? Exception::Syscall : Exception::BP, Condition::Always);
    InstructionEpilogue();
    return;
  }

  // The early test applies to a branch whose delay slot is in this block, because its fallback
  // hands the interpreter both words. A branch that is itself in a delay slot is left out.
  if (info.is_branch && !info.in_branch_delay_slot &&
      (m_current_instruction.instruction + 1) != m_block_end.instruction && !IsEventCheckCovered())
  {
    EmitPreBranchEventCheck(word, info);
  }

  switch (op)
  {
    case 2: // j
    case 3: // jal
    {
      // The top four bits come from the delay slot's address and the rest from the word: a jal
      // field of 0x4000 at 0x80010000 gives 0x80000000 | 0x10000 = 0x80010000.
      const Value target = OrValues(AndValues(CalculatePC(), Value::FromConstantU32(0xF0000000u)),
                                    Value::FromConstantU32((word & 0x03FFFFFFu) << 2));
      // Reg::count stands for no link register, so j passes it and jal passes ra.
      BranchBody(info, Condition::Always, Value(), Value(), (op == 3) ? Reg::ra : Reg::count, target);
      break;
    }

    case 0: // jr, jalr
    {
      const Value target = m_register_cache.ReadGuestRegister(Rs(word));
      // jalr may link to any register that rd names, r0 included; BranchBody drops the link in
      // that case.
      BranchBody(info, Condition::Always, Value(), Value(), (funct == 9) ? Rd(word) : Reg::count, target);
      break;
    }

    case 4: // beq
    case 5: // bne
    {
      const Value target = CalculatePC(BranchOffset(word));
      // Opcode 4 with both register fields zero compares r0 with itself. Treating it as
      // unconditional leaves one exit to emit instead of two.
      if (op == 4 && (word >> 16) == 0x1000)
      {
        BranchBody(info, Condition::Always, Value(), Value(), Reg::count, target);
        break;
      }
      // The compare names its left side by host register, so lhs is requested in one; the right
      // side may stay a constant.
      Value lhs = m_register_cache.ReadGuestRegister(Rs(word), true, true);
      Value rhs = m_register_cache.ReadGuestRegister(Rt(word));
      BranchBody(info, (op == 4) ? Condition::Equal : Condition::NotEqual, std::move(lhs), std::move(rhs),
                 Reg::count, target);
      break;
    }

    case 6: // blez
    case 7: // bgtz
    {
      const Value target = CalculatePC(BranchOffset(word));
      Value lhs = m_register_cache.ReadGuestRegister(Rs(word), true, true);
      BranchBody(info, (op == 6) ? Condition::LessEqual : Condition::Greater, std::move(lhs),
                 Value::FromConstantU32(0), Reg::count, target);
      break;
    }

    default: // the REGIMM group
    {
      const Value target = CalculatePC(BranchOffset(word));
      const u32 rt = (word >> 16) & 0x1F;
      // Only bit 0 of rt picks the condition and only bits 1 to 4 decide the link. 0x11 (bgezal)
      // tests for zero or positive and links, while 0x03 behaves as plain bgez.
      const bool zero_or_positive = (rt & 1u) != 0;
      const bool link = (rt & 0x1Eu) == 0x10u;
      const Condition condition = !zero_or_positive ? Condition::Negative :
                                  (Rs(word) == Reg::zero) ? Condition::Always :
                                                            Condition::PositiveOrZero;
      // The compare reads rs before the link is written: bltzal ra compares the old ra.
      Value lhs;
      if (condition != Condition::Always)
      {
        lhs = m_register_cache.AllocateScratch(RegSize_32);
        // The copy is a scratch that belongs to the branch, so overwriting ra below cannot reach
        // it.
        EmitCopyValue(lhs.host_reg, m_register_cache.ReadGuestRegister(Rs(word)));
      }
      if (link)
      {
        // Taken or not.
        EmitCancelInterpreterLoadDelayForReg(Reg::ra);
        // The link is the address after the delay slot, the branch's own address plus 8. It goes
        // through the register cache here, so BranchBody gets Reg::count below and does not link
        // again.
        m_register_cache.WriteGuestRegister(Reg::ra, CalculatePC(4));
        SpeculativeWriteRegister(Reg::ra, info.pc + 8);
      }
      BranchBody(info, condition, std::move(lhs), Value(), Reg::count, target);
      break;
    }
  }
}

void CodeGenerator::BranchBody(const CodeCache::InstructionInfo& info, Condition condition, Value lhs,
                               Value rhs, Reg link_reg, Value target)
{
  // Takes the decision before the delay slot can change its operands, then writes the link, checks
  // the target and leaves by the linked or the unlinked path. Callers pass a link register only
  // with Condition::Always, so the link code need not care about the not-taken jump emitted ahead
  // of it.
  const bool delay_slot_in_block = (m_current_instruction.instruction + 1) != m_block_end.instruction;
  // Uncached code pays the fetch of the branch's outcome at run time, on the unlinked path.
  // So does cached code branching to uncached code.
  const bool can_link = info.is_direct_branch && g_settings.cpu_recompiler_block_linking && delay_slot_in_block &&
                        !IsUncachedBlock(m_block) &&
                        !(target.IsConstant() && GetSegment(static_cast<u32>(target.constant_value)) == 5);
  const bool conditional = (condition != Condition::Always);
  // Code is fetched from RAM and the BIOS without faults; elsewhere the fetch after the delay slot may fail.
  const auto plain_code = [](u32 pc) {
    // Removes the segment bits, so 0x80010000 and 0xA0010000 both count as RAM at 0x10000. The
    // second range is the 512 KB of BIOS.
    const u32 physical = pc & 0x1FFFFFFFu;
    const u32 segment = GetSegment(pc);
    return (segment == 0 || segment == 4 || segment == 5) &&
           (physical < Bus::g_ram_mirror_end || (physical >= 0x1FC00000u && physical < 0x1FC80000u));
  };
  // Set when a successor of the delay slot may lie outside plain code: a target known only at run
  // time, a constant one elsewhere, or the fall-through of a conditional branch.
  m_store_delay_slot_pipeline = delay_slot_in_block && (!target.IsConstant() ||
                                                        !plain_code(static_cast<u32>(target.constant_value)) ||
                                                        (condition != Condition::Always && !plain_code(m_pc + 4)));
  const bool store_branch_state = DelaySlotNeedsBranchState() || m_store_delay_slot_pipeline;
  // A link to r0 is no link: r0 stays zero and nothing may be stored for it.
  const bool has_link = (link_reg != Reg::count && link_reg != Reg::zero);
  // m_pc already points at the delay slot, so this is the instruction after it: the fall-through
  // of a conditional branch and also the return address.
  const u32 next_pc = m_pc + 4;
  const u32 branch_taken = StateOffset(offsetof(State, branch_taken));
  const u32 pc_field = StateOffset(offsetof(State, pc));
  const u32 npc_field = StateOffset(offsetof(State, npc));

  // jalr rd, rs with rd = rs jumps to the old value: keep it out of the register the link drops.
  if (has_link && target.IsInHostRegister() && m_register_cache.IsGuestRegisterInHostRegister(link_reg) &&
      m_register_cache.GetGuestRegister(link_reg).host_reg == target.host_reg)
  {
    Value copy = m_register_cache.AllocateScratch(RegSize_32);
    EmitCopyValue(copy.host_reg, target);
    target = std::move(copy);
  }

  if (has_link)
    SpeculativeWriteRegister(link_reg, info.pc + 8);

  LabelType branch_not_taken;
  // A linked conditional branch's decision: taken when take_branch meets taken_when against zero.
  Value take_branch;
  Condition taken_when = Condition::NotZero;
  Value outcome;
  if (conditional)
  {
    if (!can_link)
    {
      // The outcome starts as the fall-through and only the taken path replaces it. The register
      // is allocated before the conditional jump so that both paths find the result in the same
      // place.
      outcome = m_register_cache.AllocateScratch(RegSize_32);
      EmitCopyValue(outcome.host_reg, Value::FromConstantU32(next_pc));
      if (store_branch_state)
        EmitStoreCPUStructField(branch_taken, Value::FromConstantU8(0));
      // An invalid rhs marks a test of lhs alone. The true argument inverts the condition, so the
      // jump is made when the branch is not taken.
      if (rhs.IsValid())
        EmitConditionalBranch(condition, true, lhs.host_reg, rhs, &branch_not_taken);
      else
        EmitConditionalBranch(condition, true, lhs.host_reg, lhs.size, &branch_not_taken);
    }
    else if (!store_branch_state && (!rhs.IsValid() || (rhs.IsConstant() && rhs.GetS64ConstantValue() == 0)))
    {
      // A test against zero is made at the exits, on a copy of the operand that the delay slot cannot
      // change.
      if (lhs.IsScratch())
      {
        // A scratch operand, such as the one made for the REGIMM group, already belongs to this
        // branch and is moved instead of copied.
        take_branch = std::move(lhs);
      }
      else
      {
        take_branch = m_register_cache.AllocateScratch(RegSize_32);
        EmitCopyValue(take_branch.host_reg, lhs);
      }
      taken_when = condition;
    }
    else
    {
      // Here the decision is turned into a byte of 0 or 1. That is needed when it will be stored
      // as branch_taken, and for a compare of two operands, whose flags would not survive the
      // delay slot.
      take_branch = m_register_cache.AllocateScratch(RegSize_8);
      if (IsTestCondition(condition))
      {
        AssertMsg(!rhs.IsValid() || (rhs.IsConstant() && rhs.GetS64ConstantValue() == 0),
                  "!rhs.IsValid() || (rhs.IsConstant() && rhs.GetS64ConstantValue() == 0)");
        EmitTest(lhs.host_reg, lhs);
      }
      else
      {
        EmitCmp(lhs.host_reg, rhs);
      }
      EmitSetConditionResult(take_branch.host_reg, RegSize_8, condition);
    }
    // The delay slot needs the registers more.
    lhs.ReleaseAndClear();
    rhs.ReleaseAndClear();
  }

  if (has_link)
  {
    // The return address is written before the delay slot, taken or not.
    EmitCancelInterpreterLoadDelayForReg(link_reg);
    // The link goes straight to CPU state. The cached copy and any load still pending for the
    // register are then dropped, as either could bring back an older value when the delay slot
    // reads it or when registers are flushed.
    EmitStoreCPUStructField(GuestRegisterOffset(link_reg), Value::FromConstantU32(next_pc));
    m_register_cache.InvalidateGuestRegister(link_reg);
    m_register_cache.CancelLoadDelay(link_reg);
  }

  // Whatever "RecompilerMemoryExceptions" says: a misaligned pc would reach the dispatcher, whose
  // table read straddles two entries.
  if (!target.IsConstant() || (target.constant_value & 3u) != 0)
    EmitBranchTargetCheck(target);

  if (can_link)
  {
    AssertMsg((m_current_instruction.instruction + 1) != m_block_end.instruction,
              "(m_current_instruction.instruction + 1) != m_block_end.instruction");
    const u32 target_pc = static_cast<u32>(target.constant_value);
    if (store_branch_state)
    {
      if (conditional)
      {
        // The byte is stored as it is: with branch state stored, the decision was made as 0 or 1
        // and taken_when is still NotZero.
        EmitStoreCPUStructField(branch_taken, take_branch);
        LabelType stored;
        // Both fields first get the fall-through address and are overwritten if the branch is
        // taken. An exception in the delay slot then finds the pc that matches the outcome.
        EmitStoreCPUStructField(pc_field, Value::FromConstantU32(next_pc));
        EmitStoreCPUStructField(npc_field, Value::FromConstantU32(next_pc));
        EmitBranchIfNotTaken(take_branch, taken_when, &stored);
        EmitStoreCPUStructField(pc_field, Value::FromConstantU32(target_pc));
        EmitStoreCPUStructField(npc_field, Value::FromConstantU32(target_pc));
        EmitBindLabel(&stored);
      }
      else
      {
        EmitStoreCPUStructField(branch_taken, Value::FromConstantU8(1));
        EmitStoreCPUStructField(pc_field, target);
        EmitStoreCPUStructField(npc_field, target);
      }
      m_branch_taken_stored = true;
    }

    // The branch ends here and the delay slot is compiled as an instruction of its own, within
    // this call. Moving both iterators on makes it the current instruction for its handler.
    InstructionEpilogue();
    m_current_instruction.instruction++;
    m_current_instruction.info++;
    // Gives the delay slot's handler both possible successors and the decision between them. It
    // holds a pointer to the local take_branch, so it must be reset before this function returns.
    m_linked_slot_outcome = LinkedSlotOutcome{conditional ? &take_branch : nullptr, taken_when, target_pc, next_pc};
    CompileInstruction(*m_current_instruction.instruction, *m_current_instruction.info);
    m_linked_slot_outcome.reset();

    // The successor block starts without this block's cached registers, so registers and the
    // pending load are written to CPU state before either exit.
    m_register_cache.FlushAllGuestRegisters(true, true);
    m_register_cache.WriteLoadDelayToCPU(true);
    m_block_linked = true;

    if (m_event_checks_cover_exits)
    {
      // With the event test covered elsewhere, the exits need no tick value and no way back to the
      // dispatcher, so both are passed as null.
      AddPendingTicks(true);
      EmitLinkedExits(conditional, take_branch, taken_when, target_pc, next_pc, nullptr, nullptr);
      return;
    }

    // The ticks are added in the register that the tests compare: no read back of the sum just stored.
    const u32 pending_ticks = StateOffset(offsetof(State, pending_ticks));
    if (m_gte_ready_cycle != 0)
      AddPendingTicks(true);
    Value ticks = m_register_cache.AllocateScratch(RegSize_32);
    EmitLoadCPUStructField(ticks.host_reg, RegSize_32, pending_ticks);
    if (m_pending_cycles > 0)
    {
      EmitAdd(ticks.host_reg, ticks.host_reg, Value::FromConstantU32(m_pending_cycles));
      EmitStoreCPUStructField(pending_ticks, ticks);
      m_pending_cycles = 0;
    }

    LabelType return_to_dispatcher;
    // Both exits share this one tick register and one return label. With 90 pending ticks, 15
    // added here and a downcount of 100, the register holds 105 and the exit goes to the event
    // stub instead of the next block.
    EmitLinkedExits(conditional, take_branch, taken_when, target_pc, next_pc, &ticks, &return_to_dispatcher);
    EmitBindLabel(&return_to_dispatcher);
    EmitEndBlock(true, CodeCache::g_stub_run_events);
    return;
  }

  if (conditional)
  {
    // Only the taken path runs the copy.
    if (store_branch_state)
      EmitStoreCPUStructField(branch_taken, Value::FromConstantU8(1));
    EmitCopyValue(outcome.host_reg, target);
    EmitBindLabel(&branch_not_taken);
    // The two paths meet here with the outcome in one register, next_pc or the target, so a single
    // store serves both.
    WriteNewPC(outcome, true);
  }
  else
  {
    if (store_branch_state)
      EmitStoreCPUStructField(branch_taken, Value::FromConstantU8(1));
    // Takes a view that owns nothing, so the outcome can still be used after target has been
    // passed on as the new pc.
    outcome = target.IsConstant() ? target : Value::FromHostReg(&m_register_cache, target.host_reg, RegSize_32);
    WriteNewPC(target, true);
  }
  if (store_branch_state)
  {
    // The next instruction's pc is stored along with the branch state, so the delay slot finds
    // both when it needs them.
    EmitStoreCPUStructField(npc_field, outcome);
    m_branch_taken_stored = true;
  }
  EmitDelaySlotFetchCharge(outcome);
  InstructionEpilogue();
}

void CodeGenerator::EmitLinkedExits(bool conditional, const Value& take_branch, Condition taken_when, u32 target_pc,
                                    u32 next_pc, const Value* ticks, LabelType* return_to_dispatcher)
{
  // Each outcome jumps straight to its successor, after the event test unless the entry made it.
  const auto exit_to = [&](const Value& pc, bool commit, u32 successor_pc) {
    // Each exit is emitted from the same cache state. Ending the block changes that state, so it
    // is restored before the next exit is emitted.
    m_register_cache.PushState();
    // The pc is stored before the event test: if the test sends execution back to the dispatcher,
    // it must resume at this outcome's address.
    WriteNewPC(pc, commit);
    if (ticks)
    {
      // Pending ticks that have reached the downcount mean an event is due. A downcount of zero
      // makes this true at the next test, which is how the coprocessor-0 code below asks for an
      // early exit.
      EmitCmpCPUStructField(ticks->host_reg, RegSize_32, StateOffset(offsetof(State, downcount)));
      EmitJump(Condition::GreaterEqual, false, return_to_dispatcher);
    }
    EmitEndBlock(true, nullptr);
    EmitJumpToBlock(successor_pc);
    m_register_cache.PopState();
  };

  if (conditional)
  {
    LabelType not_taken;
    EmitBranchIfNotTaken(take_branch, taken_when, &not_taken);
    exit_to(Value::FromConstantU32(target_pc), false, target_pc);
    EmitBindLabel(&not_taken);
  }

  // An unconditional branch has one exit, to its target. A conditional one gets here when not
  // taken and leaves for the instruction after the delay slot.
  const u32 fall_through_pc = conditional ? next_pc : target_pc;
  exit_to(Value::FromConstantU32(fall_through_pc), true, fall_through_pc);
}

void CodeGenerator::EmitPreBranchEventCheck(u32 word, const CodeCache::InstructionInfo& info)
{
  // If an event is due before the branch, the branch and its delay slot are run by the interpreter
  // and the block is left through the event stub.
  EmitDowncountCheck([&]() {
    // The interpreter charges the branch's own cycle and fetch again.
    m_pending_cycles--;
    const bool dynamic_fetch = (m_block->flags & CodeCache::BlockFlags::DynamicBiosFetchTiming) != 0;
    // Fetch time fixed at compile time is taken off the pending cycles here. BIOS timing that can
    // change is corrected at run time further down instead.
    if (!dynamic_fetch && IsUncachedBlock(m_block))
      m_pending_cycles -= CodeCache::GetUncachedFetchTicks(info.pc + 4);
    BlockEpilogue();
    if (dynamic_fetch)
    {
      Value fetch = m_register_cache.AllocateScratch(RegSize_32);
      EmitLoadGlobal(fetch.host_reg, RegSize_32, &Bus::g_bios_access_time[2]);
      // NOT and adding one negates the access time, so that adding it subtracts: 24 becomes
      // 0xFFFFFFE7, then 0xFFFFFFE8, which is -24.
      EmitNot(fetch.host_reg, RegSize_32);
      EmitAdd(fetch.host_reg, fetch.host_reg, Value::FromConstantU32(1));
      EmitAddCPUStructField(StateOffset(offsetof(State, pending_ticks)), fetch);
    }
    // The interpreter gets the branch's address and both instruction words, so the delay slot is
    // run there as well and the compiled code after this point is not entered.
    EmitFunctionCall(nullptr, reinterpret_cast<const void*>(GetBranchInterpreter()), Value::FromConstantU32(info.pc),
                     Value::FromConstantU32(word), Value::FromConstantU32(m_current_instruction.instruction[1]));
    EmitEndBlock(true, CodeCache::g_stub_check_events);
  });
}

void CodeGenerator::EmitBranchTargetCheck(const Value& target)
{
  LabelType branch_okay;
  // A constant comes here only when misaligned, so no test is emitted and the code goes straight
  // to the exception. Branch fields are shifted left by two, which leaves jumps through a register
  // of known value.
  if (target.IsConstant())
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "operator()", "Misaligned constant target branch 0x{:08X}, this is strange",
                       static_cast<u32>(target.constant_value));
  }
  else
  {
    // The low two bits must be clear. An aligned target skips the jump to far code, a target such
    // as 0x80010002 takes it.
    EmitTest(target.host_reg, Value::FromConstantU32(3));
    EmitConditionalBranch(Condition::Zero, false, &branch_okay);
  }

  // The exception path does not return, so the cache state saved here is what the aligned path
  // continues with.
  m_register_cache.PushState();
  EmitBranch(GetCurrentFarCodePointer());
  EmitBindLabel(&branch_okay);
  SwitchToFarCode();
  // As the interpreter's branch: address error on fetch at the target, BD clear.
  EmitStoreCPUStructField(StateOffset(offsetof(State, BadVAddr)), target);
  // The misaligned target serves as both the bad address and the exception's pc, so the fault is
  // reported at the destination and not at the jump.
  EmitFunctionCall(nullptr, reinterpret_cast<const void*>(&RaiseException),
                   Value::FromConstantU32(CauseBits::Make(Exception::AdEL, false, false, 0)), target);
  EmitExceptionExit();
  SwitchToNearCode();
  m_register_cache.PopState();
}

void CodeGenerator::EmitDelaySlotFetchCharge(const Value& outcome)
{
  // The interpreter fetches the word after the delay slot from the branch's outcome, at that word's own
  // cost: an uncached word its region's time, a cached one nothing (its line is the block's charge).
  const bool uncached_block = IsUncachedBlock(m_block);
  // Records that this fetch has been accounted for at the branch, so it is not charged a second
  // time. The flag is set even if the target turns out to cost nothing.
  if (uncached_block)
    m_delay_slot_fetch_charged = true;
  const bool dynamic_fetch = (m_block->flags & CodeCache::BlockFlags::DynamicBiosFetchTiming) != 0;
  const u32 bios_start = 0x1FC00000u;
  if (outcome.IsConstant())
  {
    const u32 address = static_cast<u32>(outcome.constant_value);
    const u32 physical = address & 0x1FFFFFFFu;
    // Segment 5 is the uncached one, addresses from 0xA0000000 to 0xBFFFFFFF. A constant outcome
    // anywhere else has no charge of its own.
    if (GetSegment(address) != 5)
      return;
    // The cost can be settled at compile time if the BIOS timing is fixed for this block or the
    // address lies below the BIOS. Other constant targets go to the call at the end.
    if ((uncached_block && !dynamic_fetch) || physical < bios_start)
    {
      m_pending_cycles += CodeCache::GetUncachedFetchTicks(address);
      return;
    }
  }
  else if (!uncached_block)
  {
    // Cached code rarely leaves for uncached code: the charge is made in far code, on the ticks so far.
    AddPendingTicks(true);
    m_gte_ready_cycle = 0;
    m_gte_busy_cycles_dirty = true;
    Value segment = m_register_cache.AllocateScratch(RegSize_32);
    // The top three address bits are the segment: 0xBFC00000 >> 29 is 5.
    EmitShr(segment.host_reg, outcome.host_reg, RegSize_32, Value::FromConstantU32(29));
    EmitCmp(segment.host_reg, Value::FromConstantU32(5));
    segment.ReleaseAndClear();
    EmitJump(Condition::Equal, false, GetCurrentFarCodePointer());
    // Taken directly after the conditional jump, this is where near code continues if the jump is
    // not made, and where the far code returns after charging.
    const void* const resume = GetCurrentNearCodePointer();
    SwitchToFarCode();
    EmitFunctionCall(nullptr, reinterpret_cast<const void*>(&CodeCache::ChargeUncachedFetch), outcome);
    EmitBranch(resume);
    SwitchToNearCode();
    return;
  }
  // The helper adjusts the tick count at run time, so cycles counted so far are added before the
  // call, and the GTE timing is marked for an update after it.
  AddPendingTicks(true);
  EmitFunctionCall(nullptr, reinterpret_cast<const void*>(&CodeCache::ChargeUncachedFetch), outcome);
  m_gte_ready_cycle = 0;
  m_gte_busy_cycles_dirty = true;
}

void CodeGenerator::EmitJumpToBlock(u32 pc)
{
  // A self-loop goes back through the block's own start, without a link.
  if (pc == m_block->pc)
  {
    EmitBranch(m_near_emitter.getCode());
    return;
  }
  // Other targets go through the address GetLinkTarget supplies for that pc.
  EmitBranch(GetLinkTarget(pc));
}

// --- Coprocessor 0 -------------------------------------------------------------------------------

namespace {

// Says where a coprocessor-0 register lives in CPU state and which of its bits mtc0 may change.
// Bits outside the mask keep their old value.
struct Cop0Register
{
  u32 offset;
  u32 write_mask; // 0: read-only
};

// Registers without an entry give nullopt, and Compile_cop0 then leaves the whole instruction to
// the fallback.
std::optional<Cop0Register> GetCop0Register(u32 reg)
{
  switch (reg)
  {
    case 3:
      return Cop0Register{StateOffset(offsetof(State, BPC)), 0xFFFFFFFFu};
    case 5:
      return Cop0Register{StateOffset(offsetof(State, BDA)), 0xFFFFFFFFu};
    case 6:
      return Cop0Register{StateOffset(offsetof(State, JUMPDEST)), 0};
    case 7:
      return Cop0Register{StateOffset(offsetof(State, DCIC)), DCICBits::WRITE_MASK};
    case 8:
      return Cop0Register{StateOffset(offsetof(State, BadVAddr)), 0};
    case 9:
      return Cop0Register{StateOffset(offsetof(State, BDAM)), 0xFFFFFFFFu};
    case 11:
      return Cop0Register{StateOffset(offsetof(State, BPCM)), 0xFFFFFFFFu};
    case 12:
      return Cop0Register{StateOffset(offsetof(State, SR)), SRBits::WRITE_MASK};
    case 13:
      return Cop0Register{StateOffset(offsetof(State, CAUSE)), CauseBits::SOFTWARE_IP_MASK};
    case 14:
      return Cop0Register{StateOffset(offsetof(State, EPC)), 0};
    case 15:
      return Cop0Register{StateOffset(offsetof(State, PRID)), 0};
    default:
      return std::nullopt;
  }
}

} // namespace

void CodeGenerator::Compile_cop0(u32 word, const CodeCache::InstructionInfo& info)
{
  const bool rfe = (word & (1u << 25)) && (word & 0x3F) == 0x10;
  const u32 move = (word >> 21) & 0x1F;
  const u32 rd = (word >> 11) & 0x1F;
  const std::optional<Cop0Register> reg = GetCop0Register(rd);
  // Three forms are compiled: rfe, and mfc0 (move 0) or mtc0 (move 4) on a register with an entry.
  // The decision comes before the prologue, so the fallback starts with nothing emitted.
  if (!rfe && !(!(word & (1u << 25)) && (move == 0 || move == 4) && reg.has_value()))
  {
    Compile_Fallback(word, info);
    return;
  }

  InstructionPrologue(word, info, false);
  // Must come before any state changes, because the instruction may turn out to be unusable and is
  // then run by the interpreter instead.
  EmitCop0UsableCheck(word, info);
  SpeculativeConstants& sc = m_speculative_constants;
  const u32 sr_offset = StateOffset(offsetof(State, SR));
  const u32 cause_offset = StateOffset(offsetof(State, CAUSE));

  if (rfe)
  {
    Value sr = m_register_cache.AllocateScratch(RegSize_32);
    Value stack = m_register_cache.AllocateScratch(RegSize_32);
    EmitLoadCPUStructField(sr.host_reg, RegSize_32, sr_offset);
    EmitCopyValue(stack.host_reg, sr);
    // rfe pops the mode stack: bits 2 to 5 of SR move down to 0 to 3, and bits 4 and 5 also stay
    // where they are. SR 0x14 gives (0x14 >> 2) & 0xF = 5, ORed with 0x10 = 0x15.
    EmitShr(stack.host_reg, stack.host_reg, RegSize_32, Value::FromConstantU8(2));
    EmitAnd(stack.host_reg, stack.host_reg, Value::FromConstantU32(0xF));
    EmitAnd(sr.host_reg, sr.host_reg, Value::FromConstantU32(~0xFu));
    EmitOr(sr.host_reg, sr.host_reg, stack);
    EmitStoreCPUStructField(sr_offset, sr);
    // The known copy of SR goes through the same pop; if it was unknown it stays unknown.
    if (sc.cop0_sr.has_value())
      sc.cop0_sr = ((*sc.cop0_sr >> 2) & 0xFu) | (*sc.cop0_sr & ~0xFu);

    // A pending interrupt the popped mask lets through: the next event test leaves the block.
    m_register_cache.InhibitAllocation();
    LabelType no_interrupt;
    EmitLoadCPUStructField(stack.host_reg, RegSize_32, cause_offset);
    EmitAnd(stack.host_reg, stack.host_reg, sr);
    EmitTest(stack.host_reg, Value::FromConstantU32(CauseBits::IP_MASK));
    EmitConditionalBranch(Condition::Zero, false, &no_interrupt);
    // With the downcount at zero, any number of pending ticks meets the next event test. The
    // instruction itself finishes normally.
    EmitStoreCPUStructField(StateOffset(offsetof(State, downcount)), Value::FromConstantU32(0));
    EmitBindLabel(&no_interrupt);
    m_register_cache.UninhibitAllocation();
    InstructionEpilogue();
    return;
  }

  const Reg rt = Rt(word);
  if (move == 0)
  {
    // mfc0: through the load delay.
    Value value = m_register_cache.AllocateScratch(RegSize_32);
    EmitLoadCPUStructField(value.host_reg, RegSize_32, reg->offset);
    if (g_settings.gpu_pgxp_enable && g_settings.gpu_pgxp_cpu)
      EmitFunctionCall(nullptr, CodeCache::HostFunction(&PGXP::TrackMFC0), Value::FromConstantU32(word), value);
    m_register_cache.WriteGuestRegisterDelayed(rt, std::move(value));
    // Only SR has a speculative value among these registers. For the others the destination's
    // value is marked unknown, also through the load delay.
    SpeculativeWriteRegisterDelayed(rt, (rd == 12) ? sc.cop0_sr : std::nullopt);
    InstructionEpilogue();
    return;
  }

  // mtc0
  const Value value = m_register_cache.ReadGuestRegister(rt);
  const bool tracks_cpu = g_settings.gpu_pgxp_enable && g_settings.gpu_pgxp_cpu;
  if (reg->write_mask == 0)
  {
    // Read-only: nothing is stored, but the precision record follows the register as it stays.
    if (tracks_cpu)
    {
      Value current = m_register_cache.AllocateScratch(RegSize_32);
      EmitLoadCPUStructField(current.host_reg, RegSize_32, reg->offset);
      EmitFunctionCall(nullptr, CodeCache::HostFunction(&PGXP::TrackMTC0), Value::FromConstantU32(word), current, value);
    }
    InstructionEpilogue();
    return;
  }

  Value new_value;
  if (reg->write_mask == 0xFFFFFFFFu)
  {
    // All bits are writable, so the old contents need not be read. The view leaves the guest
    // register in the cache as its owner.
    new_value = value.IsConstant() ? value : Value::FromHostReg(&m_register_cache, value.host_reg, RegSize_32);
  }
  else
  {
    // Merges the writable bits of rt into the old contents. With a mask of 0x300, for example, an
    // old value of 0x400 and rt 0xFFFF give 0x400 | 0x300 = 0x700.
    const Value masked = AndValues(value, Value::FromConstantU32(reg->write_mask));
    Value old = m_register_cache.AllocateScratch(RegSize_32);
    EmitLoadCPUStructField(old.host_reg, RegSize_32, reg->offset);
    EmitAnd(old.host_reg, old.host_reg, Value::FromConstantU32(~reg->write_mask));
    EmitOr(old.host_reg, old.host_reg, masked);
    new_value = std::move(old);
  }
  // After the write and its side effects, as the interpreter (also before a debug register write
  // leaves execution).
  const auto track = [&]() {
    if (tracks_cpu)
      EmitFunctionCall(nullptr, CodeCache::HostFunction(&PGXP::TrackMTC0), Value::FromConstantU32(word), new_value, value);
  };

  if (rd == 12)
  {
    const SpeculativeValue rt_spec = SpeculativeRegister(rt);
    // The resulting SR is known only if both rt and the old SR are, as the bits outside the mask
    // come from the old one. Otherwise the knowledge is dropped.
    if (rt_spec.has_value() && sc.cop0_sr.has_value())
      sc.cop0_sr = (*rt_spec & SRBits::WRITE_MASK) | (*sc.cop0_sr & ~SRBits::WRITE_MASK);
    else
      sc.cop0_sr.reset();

    Value old_sr = m_register_cache.AllocateScratch(RegSize_32);
    EmitLoadCPUStructField(old_sr.host_reg, RegSize_32, sr_offset);
    EmitStoreCPUStructField(sr_offset, new_value);
    // After the XOR a set bit marks a change between old and new SR, so testing bit 16 detects
    // both switching cache isolation on and switching it off.
    EmitXor(old_sr.host_reg, old_sr.host_reg, new_value);

    // Isolating the cache or ending it changes the memory pointers and the fastmem base.
    LabelType isolation_unchanged;
    m_register_cache.InhibitAllocation();
    EmitBranchIfBitClear(old_sr.host_reg, RegSize_32, 16, &isolation_unchanged);
    EmitFunctionCall(nullptr, CodeCache::HostFunction(&UpdateMemoryPointers));
    // The fastmem base sits in a fixed host register only where the block accesses memory. It must
    // be loaded again after the call, or later accesses would use the old mapping.
    if (m_block->flags & CodeCache::BlockFlags::HasMemoryAccess)
      EmitLoadCPUStructField(X64::FASTMEM_REGISTER, RegSize_64, StateOffset(offsetof(State, fastmem_base)));
    EmitBindLabel(&isolation_unchanged);
    m_register_cache.UninhibitAllocation();
  }
  else
  {
    EmitStoreCPUStructField(reg->offset, new_value);
  }

  track();

  if (rd == 12 || rd == 13)
  {
    // An interrupt that is now let through is taken right after this instruction.
    Value sr = m_register_cache.AllocateScratch(RegSize_32);
    Value cause = m_register_cache.AllocateScratch(RegSize_32);
    LabelType no_interrupt;
    EmitLoadCPUStructField(sr.host_reg, RegSize_32, sr_offset);
    EmitLoadCPUStructField(cause.host_reg, RegSize_32, cause_offset);
    // Bit 0 of SR is the global interrupt enable. When it is clear, no pending bit can cause an
    // interrupt and the mask need not be compared.
    EmitBranchIfBitClear(sr.host_reg, RegSize_32, 0, &no_interrupt);
    EmitAnd(cause.host_reg, cause.host_reg, sr);
    EmitTest(cause.host_reg, Value::FromConstantU32(CauseBits::IP_MASK));
    EmitConditionalBranch(Condition::Zero, false, &no_interrupt);
    // The block is left only on this path; the near code continues at no_interrupt with the cache
    // as it was saved.
    m_register_cache.PushState();
    EmitBranch(GetCurrentFarCodePointer());
    SwitchToFarCode();
    EmitStoreCPUStructField(StateOffset(offsetof(State, downcount)), Value::FromConstantU32(0));
    EmitExitAfterInstruction(false);
    SwitchToNearCode();
    m_register_cache.PopState();
    EmitBindLabel(&no_interrupt);
  }
  else if (rd == 7 || rd == 11)
  {
    // As the interpreter: a DCIC or BPCM write that changes whether the debug loop is needed leaves
    // execution after the instruction.
    // A change of engine reads the next instruction at pc.
    if (!info.in_branch_delay_slot)
      EmitStoreCPUStructField(StateOffset(offsetof(State, pc)), CalculatePC());
    Value changed = m_register_cache.AllocateScratch(RegSize_8);
    // The flag is returned at run time because it depends on the values just written. Only a
    // change leaves the block, so rewriting the same debug setup costs just the call.
    EmitFunctionCall(&changed, CodeCache::HostFunction(&UpdateDebugDispatcherFlag));
    LabelType unchanged;
    EmitConditionalBranch(Condition::Zero, false, changed.host_reg, RegSize_8, &unchanged);
    m_register_cache.PushState();
    EmitBranch(GetCurrentFarCodePointer());
    SwitchToFarCode();
    EmitExitAfterInstruction(true);
    SwitchToNearCode();
    m_register_cache.PopState();
    EmitBindLabel(&unchanged);
  }

  InstructionEpilogue();
}

// Completes the current instruction on a side path: pc or branch state, load delays, ticks and
// cached registers all go to CPU state, as the rest of the block is not run. It then leaves
// execution entirely or goes to the event check.
void CodeGenerator::EmitExitAfterInstruction(bool leave_execution)
{
  // A delay slot finds its pc (the branch's outcome) stored by the branch; the instruction after it
  // follows no taken branch (an interrupt taken there has BT clear).
  if (!m_current_instruction.info->in_branch_delay_slot)
    EmitStoreCPUStructField(StateOffset(offsetof(State, pc)), CalculatePC());
  else
    EmitStoreCPUStructField(StateOffset(offsetof(State, branch_taken)), Value::FromConstantU8(0));
  // The loads pending before this instruction land at its end.
  if (m_load_delay_dirty)
    EmitFlushInterpreterLoadDelay();
  // Ticks and registers are written with false arguments here, while the unconditional exception
  // exit flushes with true: the near code goes on compiling after this side path and still needs
  // its own record of both.
  EmitAddPendingTicks(false);
  m_register_cache.FlushAllGuestRegisters(false, false);
  m_register_cache.FlushLoadDelay(false);
  // A load started by this instruction's predecessor chain moves up one stage only after the older
  // one has landed; the other order would overwrite a load still waiting.
  if (m_next_load_delay_dirty)
    EmitMoveNextInterpreterLoadDelay();
  // Callee-saved host registers are restored last, after the flush, because cached guest values
  // may still be held in them until then.
  m_register_cache.PopCalleeSavedRegisters(false);
  if (leave_execution)
  {
    EmitFunctionCall(nullptr, CodeCache::HostFunction(&ExitExecution));
    return;
  }
  EmitBranch(CodeCache::g_stub_check_events);
}

void CodeGenerator::EmitCop0UsableCheck(u32 word, const CodeCache::InstructionInfo& info)
{
  // In user mode without CU0 the interpreter raises the coprocessor-unusable exception.
  LabelType usable;
  Value sr = m_register_cache.AllocateScratch(RegSize_32);
  EmitLoadCPUStructField(sr.host_reg, RegSize_32, StateOffset(offsetof(State, SR)));
  EmitAnd(sr.host_reg, sr.host_reg, Value::FromConstantU32(SRBits::CU0 | SRBits::KUc));
  // Of the two bits, only KUc set without CU0 means user mode lacking access. Kernel mode gives 0
  // or CU0 alone, user mode with access gives both bits, and each of these differs from KUc and
  // jumps to usable.
  EmitConditionalBranch(Condition::NotEqual, false, sr.host_reg, Value::FromConstantU32(SRBits::KUc), &usable);
  sr.ReleaseAndClear();
  // The refused instruction is run by the interpreter on a side path, and the compiled version
  // continues at usable.
  EmitInterpretedSidePath(word, info, &usable);
}

} // namespace CPU::Recompiler
