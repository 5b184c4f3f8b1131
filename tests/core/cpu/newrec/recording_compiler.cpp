/*
 * Turns the requests of the NewRec compiler base into lines of text instead of machine code, and
 * builds the guest blocks to feed it. Compile and Start hand a block to the base, which calls back
 * into the overrides here; these translate operands, hooks and state fields into names and append
 * to lines. Reset clears lines and puts the fake code cursors back, so the text of one block has
 * to be read before the next one starts. Blocks come from MakeBlock, directly or through
 * SplitIntoBlocks, and the returned pointers own them.
 */
#include "recording_compiler.h"

#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_core_private.h"
#include "core/cpu/cpu_pgxp.h"

#include "fmt/format.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace NewRecTest {

using namespace CPU;
using namespace CPU::NewRec;

namespace {

// Numbers below 32 print as rN. HI and LO have their own numbers, and any other value, such as a
// marker for no register, prints as "none".
std::string GuestName(u32 reg)
{
  if (reg < 32)
    return fmt::format("r{}", reg);
  return reg == GUEST_HI ? "hi" : reg == GUEST_LO ? "lo" : "none";
}

// Names a state field by comparing addresses; the pointer is never read through. The distance from
// r[0] in words is the register number, so the address of g_state.r[4] gives "r4". A field not
// listed here prints as "?".
std::string FieldName(const void* field)
{
  const u32* word = static_cast<const u32*>(field);
  if (word >= &g_state.r[0] && word < &g_state.r[NUM_SAVED_REGS])
    return GuestName(static_cast<u32>(word - &g_state.r[0]));
  if (word == &g_state.delayed_load_value)
    return "load_delay_value";
  if (word == &g_state.next_delayed_load_value)
    return "next_load_delay_value";
  if (word == &g_state.BadVAddr)
    return "BadVAddr";
  if (word == &g_state.SR)
    return "SR";
  return "?";
}

// These hooks live outside CPU::PGXP, so the HOOK macro in HookName can't build their addresses.
const std::pair<const char*, const void*> HOOKS[] = {
  {"TTYHookA0", reinterpret_cast<const void*>(&CPU::TTYHookA0)},
  {"TTYHookB0", reinterpret_cast<const void*>(&CPU::TTYHookB0)},
};

} // namespace

const char* HookName(const void* func)
{
// Expands to one address comparison per hook, with the printed text taken from the function's own
// name. A PGXP hook left off the list below shows up as "?" in recorded calls.
#define HOOK(name)                                                                                                  \
  if (func == reinterpret_cast<const void*>(&CPU::PGXP::name))                                                       \
    return #name;
  HOOK(TrackADDI) HOOK(TrackANDI) HOOK(TrackORI) HOOK(TrackXORI) HOOK(TrackSLTI) HOOK(TrackSLTIU) HOOK(TrackLUI)
  HOOK(TrackADD) HOOK(TrackSUB) HOOK(TrackAND) HOOK(TrackOR) HOOK(TrackXOR) HOOK(TrackNOR) HOOK(TrackSLT)
  HOOK(TrackSLTU) HOOK(TrackMULT) HOOK(TrackMULTU) HOOK(TrackDIV) HOOK(TrackDIVU) HOOK(TrackSLL) HOOK(TrackSRL)
  HOOK(TrackSRA) HOOK(TrackSLLV) HOOK(TrackSRLV) HOOK(TrackSRAV) HOOK(TrackMTC0) HOOK(TrackMTC2) HOOK(TrackMove)
#undef HOOK
  for (const auto& [name, ptr] : HOOKS)
  {
    if (func == ptr)
      return name;
  }
  return "?";
}

std::string DescribeOperands(CompileOperands cf)
{
  std::string out;
  // Puts a space between parts but not before the first, so an operation without operands gives an
  // empty string. Op and MemoryOp test for that to avoid a stray blank after the name.
  const auto add = [&out](const std::string& part) {
    if (!out.empty())
      out += ' ';
    out += part;
  };
  if (cf.d_in_host)
    add(fmt::format("d=h{}", static_cast<u32>(cf.host_d)));
  // The host register wins over the constant: an operand flagged as both prints only its '@' form.
  // The '#' form names the guest register, not the constant's value.
  if (cf.s_in_host)
    add(fmt::format("s={}@h{}", GuestName(static_cast<u32>(cf.guest_s)), static_cast<u32>(cf.host_s)));
  else if (cf.s_const)
    add(fmt::format("s={}#", GuestName(static_cast<u32>(cf.guest_s))));
  if (cf.t_in_host)
    add(fmt::format("t={}@h{}", GuestName(static_cast<u32>(cf.guest_t)), static_cast<u32>(cf.host_t)));
  else if (cf.t_const)
    add(fmt::format("t={}#", GuestName(static_cast<u32>(cf.guest_t))));
  if (cf.lo_in_host)
    add(fmt::format("lo@h{}", static_cast<u32>(cf.host_lo)));
  if (cf.hi_in_host)
    add(fmt::format("hi@h{}", static_cast<u32>(cf.host_hi)));
  if (cf.delay_slot_hoisted)
    add("hoisted");
  return out;
}

RecordingCompiler::HostRegs RecordingCompiler::SystemV()
{
  // rax rcx rdx rsi rdi r8..r11; rbx r12..r15 (rsp and rbp are never handed out).
  return {{0, 1, 2, 6, 7, 8, 9, 10, 11}, {3, 12, 13, 14, 15}};
}

RecordingCompiler::RecordingCompiler(HostRegs regs, bool record) : m_regs(std::move(regs)), m_record(record)
{
}

template<typename... Args>
void RecordingCompiler::Line(const char* fmt, Args&&... args)
{
  // Returns before formatting, so with recording off lines stays empty and m_near doesn't move.
  if (!m_record)
    return;
  lines.push_back(fmt::format(fmt::runtime(fmt), std::forward<Args>(args)...));
  // A recorded line counts as four bytes of code: three lines after Reset, m_near has gone from
  // 0x1000 to 0x100C.
  m_near += 4;
}

void RecordingCompiler::Op(const char* name, CompileOperands cf)
{
  if (!m_record)
    return;
  const std::string ops = DescribeOperands(cf);
  lines.push_back(ops.empty() ? std::string(name) : fmt::format("{} {}", name, ops));
  m_near += 4;
}

void RecordingCompiler::MemoryOp(const char* name, CompileOperands cf, Bus::MemoryAccessSize size, bool sign,
                                 bool use_fastmem, const std::optional<u32>& address)
{
  if (!m_record)
    return;
  const std::string ops = DescribeOperands(cf);
  // The :d format prints the bools as 0 or 1, where fmt would otherwise write true or false.
  lines.push_back(fmt::format("{}{}{} size={} sign={:d} fastmem={:d} addr={}", name, ops.empty() ? "" : " ", ops,
                              static_cast<u32>(size), sign, use_fastmem,
                              address.has_value() ? fmt::format("{:08X}", *address) : std::string("-")));
  m_near += 4;
}

void RecordingCompiler::Compile(CodeCache::Block* block)
{
  // CompileBlock needs somewhere to put the sizes, but EndCompile reports both as zero, so they
  // are dropped. The result of a compile is what it leaves in lines.
  u32 near_size = 0, far_size = 0;
  CompileBlock(block, &near_size, &far_size);
}

void RecordingCompiler::Start(CodeCache::Block* block)
{
  Reset(block, nullptr, 0, nullptr, 0);
  BeginBlock();
}

void RecordingCompiler::Step()
{
  StepToNextInstruction(true);
}

const void* RecordingCompiler::GetCurrentCodePointer()
{
  return reinterpret_cast<const void*>(m_near);
}

void RecordingCompiler::Reset(CodeCache::Block* block, u8* code_buffer, u32 code_buffer_space, u8* far_code_buffer,
                              u32 far_code_space)
{
  // Every host register is first made unavailable, then the ones in m_regs are opened up. A
  // register missing from both lists therefore can't be handed out, which lets a test create
  // register pressure with a short list.
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
    SetHostRegProperties(i, false, false);
  for (u32 r : m_regs.caller_saved)
    SetHostRegProperties(r, true, false);
  for (u32 r : m_regs.callee_saved)
    SetHostRegProperties(r, true, true);
  Compiler::Reset(block, code_buffer, code_buffer_space, far_code_buffer, far_code_space);
  // Cleared after the base's Reset, so anything recorded while that ran is dropped too.
  lines.clear();
  m_near = 0x1000;
  m_far = 0x100000;
}

void RecordingCompiler::EmitBlockCodeCheck(const void*, const void*, u32 size)
{
  Line("code_check {}", size);
}

void RecordingCompiler::EmitFetchTiming()
{
  Line("fetch_timing");
}

void RecordingCompiler::EmitCall(const void* func, s32 arg1, s32 arg2, s32 arg3)
{
  Line("call {} {} {} {}", HookName(func), arg1, arg2, arg3);
}

void RecordingCompiler::EmitBranchEventCheck()
{
  Line("event_check");
}

void RecordingCompiler::EmitMultTiming(bool sign, u32 guest_reg)
{
  Line("mult_timing {} {}", sign ? "signed" : "unsigned", GuestName(guest_reg));
}

void RecordingCompiler::EmitDivTiming()
{
  Line("div_timing");
}

void RecordingCompiler::EmitMulDivStall()
{
  Line("muldiv_stall");
}

void RecordingCompiler::EndBlock(const std::optional<u32>& newpc, bool do_event_test)
{
  if (newpc)
    Line("end_block {:08X}{}", *newpc, do_event_test ? " event" : "");
  else
    Line("end_block{}", do_event_test ? " event" : "");
  // Set outside Line, so the block is marked as ended with recording off as well.
  m_block_ended = true;
}

void RecordingCompiler::EndBlockWithException(u32 exception_code, const std::optional<u32>& exception_pc)
{
  if (exception_pc)
    Line("exception {} at {:08X}", exception_code, *exception_pc);
  else
    Line("exception {}", exception_code);
  m_block_ended = true;
}

const void* RecordingCompiler::EndCompile(u32* code_size, u32* far_code_size)
{
  // Nothing reaches the code cache's buffers.
  *code_size = 0;
  *far_code_size = 0;
  return reinterpret_cast<const void*>(m_near);
}

const char* RecordingCompiler::GetHostRegName(u32 reg) const
{
  // Indexed by x86-64 register number, the same numbering SystemV uses: 3 is rbx and 6 is rsi.
  static constexpr const char* names[] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                          "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
  return reg < std::size(names) ? names[reg] : "UNKNOWN";
}

void RecordingCompiler::LoadHostRegWithConstant(u32 reg, u32 value)
{
  Line("load_const h{} {:X}", reg, value);
}

void RecordingCompiler::LoadHostRegFromState(u32 reg, const void* field)
{
  Line("load h{} {}", reg, FieldName(field));
}

void RecordingCompiler::StoreConstantToState(u32 value, const void* field)
{
  Line("store_const {:X} {}", value, FieldName(field));
}

void RecordingCompiler::StoreHostRegToState(u32 reg, const void* field)
{
  Line("store h{} {}", reg, FieldName(field));
}

void RecordingCompiler::CopyHostReg(u32 dst, u32 src)
{
  Line("copy h{} h{}", dst, src);
}

void RecordingCompiler::Flush(u32 flags)
{
  // Written before the base's flush runs, so the stores and loads that flush asks for appear below
  // this line.
  Line("flush {:X}", flags);
  Compiler::Flush(flags);
  // The back end's parts: the delayed load from the state is applied, the GTE wait emitted.
  if (flags & FlushFlag::LoadDelayFromState)
    m_load_delay_in_state = false;
  if (flags & FlushFlag::GteStallFromState)
    m_gte_completion_in_state = false;
}

void RecordingCompiler::EmitCallWithGuestRegs(const void* func, u32 arg1, u32 arg2_reg, u32 arg3_reg)
{
  Line("call_regs {} {:X} {} {}", HookName(func), arg1, GuestName(arg2_reg), GuestName(arg3_reg));
}

void RecordingCompiler::Compile_Fallback()
{
  Line("fallback {:08X}", m_current_pc);
  // The flag stays set until a Flush with LoadDelayFromState clears it.
  m_load_delay_in_state = true;
}

void RecordingCompiler::Compile_jr(CompileOperands cf)
{
  Op("jr", cf);
  // The jump's own line is already down, so the delay slot's lines fall between it and end_block.
  // The target is in a register, so end_block carries no address.
  CompileDelaySlot(false);
  EndBlock(std::nullopt, true);
}

void RecordingCompiler::Compile_jalr(CompileOperands cf)
{
  Op("jalr", cf);
  CompileDelaySlot(false);
  EndBlock(std::nullopt, true);
}

void RecordingCompiler::Compile_bxx(CompileOperands cf, BranchCondition cond)
{
  if (m_record)
  {
    const std::string ops = DescribeOperands(cf);
    lines.push_back(fmt::format("bxx {}{}{}", static_cast<u32>(cond), ops.empty() ? "" : " ", ops));
  }
  // A hoisted delay slot must not be compiled again here, or its operations would be recorded
  // twice.
  if (!cf.delay_slot_hoisted)
    CompileDelaySlot();
  EndBlock(std::nullopt, true);
}

void BlockDeleter::operator()(CodeCache::Block* block) const
{
  std::free(block);
}

BlockPtr MakeBlock(u32 pc, const std::vector<u32>& words)
{
  using namespace CPU::CodeCache;
  const u32 n = static_cast<u32>(words.size());
  // One allocation holds the Block and, behind it, room per word for the instruction, its info
  // record and its decoded form.
  const size_t bytes = sizeof(Block) + n * (sizeof(u32) + sizeof(InstructionInfo) + sizeof(DecodedInstruction));
  // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up: with an
  // alignment of 16, 100 bytes become 112.
  void* mem = std::aligned_alloc(alignof(Block), (bytes + alignof(Block) - 1) / alignof(Block) * alignof(Block));
  std::memset(mem, 0, bytes);
  Block* block = new (mem) Block();
  block->pc = pc;
  block->size = n;
  block->protection = PageProtectionMode::NoProtection;
  std::memcpy(block->Instructions(), words.data(), n * sizeof(u32));
  bool prev_branch = false, prev_load = false;
  for (u32 i = 0; i < n; i++)
  {
    // An info record depends on whether the word before it was a branch or a delayed load, so the
    // words must be visited in order. The first word is treated as following neither.
    block->Infos()[i] = MakeInstructionInfo(words[i], pc + i * 4, prev_branch, prev_load);
    prev_branch = block->Infos()[i].is_branch;
    prev_load = block->Infos()[i].writes_via_load_delay;
  }
  // Without the guard an empty block would make n - 1 wrap around and index far outside the array.
  if (n > 0)
    block->Infos()[n - 1].is_last = true;
  FillBlockRegInfo(block);
  return BlockPtr(block);
}

std::vector<BlockPtr> SplitIntoBlocks(u32 base, const std::vector<u32>& words)
{
  const auto is_branch = [](u32 word) {
    const u32 op = word >> 26;
    // Opcodes 1 to 7 are the MIPS branches and jumps; jr and jalr are opcode 0 with function 8 or
    // 9. So 0x03E00008 (jr r31) counts, while 0x0000000C (syscall) doesn't end a block.
    return (op >= 1 && op <= 7) || (op == 0 && ((word & 63) == 8 || (word & 63) == 9));
  };
  std::vector<BlockPtr> blocks;
  for (size_t i = 0; i < words.size();)
  {
    std::vector<u32> block;
    size_t j = i;
    while (j < words.size() && block.size() < 64)
    {
      if (is_branch(words[j]))
      {
        // A branch is taken only together with its delay slot. If the next word is missing or is
        // itself a branch, the block ends before this one and j stays on it.
        if (j + 1 < words.size() && !is_branch(words[j + 1]))
        {
          block.push_back(words[j]);
          block.push_back(words[j + 1]);
          j += 2;
        }
        break;
      }
      block.push_back(words[j++]);
    }
    // Empty only when the word at i is a branch that couldn't be paired. Stepping over it keeps
    // the loop moving, since i = j would come back to the same word. For addiu, beq, beq, nop at
    // base, the blocks are addiu alone at base and the second beq with nop at base + 8.
    if (block.empty())
    {
      i++;
      continue;
    }
    blocks.push_back(MakeBlock(static_cast<u32>(base + i * 4), block));
    i = j;
  }
  return blocks;
}

} // namespace NewRecTest
