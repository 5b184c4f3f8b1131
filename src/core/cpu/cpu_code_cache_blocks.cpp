// Block analysis, reading, creation and compilation.

#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_newrec_compiler.h"
#include "core/cpu/cpu_recompiler_code_generator.h"
#include "core/settings.h"
#include "core/system_hooks.h"

#include "common/assert.h"
#include "common/log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Turns a guest address into a runnable block. Reading walks guest memory up to a branch's delay
// slot, a syscall or break, a page edge or an unreadable word, and leaves the result in a shared
// buffer. Creation copies that buffer into a heap record, decides how the block is protected, and
// may settle on interpretation instead. CompileOrRevalidateBlock drives both, after first trying
// to reuse existing host code whose words still match memory. Reading must directly precede
// creation, because the next read overwrites the buffer.
LOG_CHANNEL(CPU::CodeCache);

namespace CPU::CodeCache {

namespace {

constexpr u32 RECOMPILE_WINDOW_FRAMES = 15;
// The third creation inside one window gives up on caching. Creations at frames 100, 105 and 110
// count 1, 2 and 3, and the last leaves the block uncached; had it come at frame 115, a new window
// would have begun.
constexpr u32 RECOMPILES_BEFORE_UNCACHED = 3;
// Room a block may need at most: an interpreted instruction with its load-delay upkeep takes about
// 160 bytes of near code.
constexpr u32 NEAR_CODE_BYTES_PER_INSTRUCTION = 256;
// Together with the near figure this is checked before compiling, so a ten-instruction block needs
// 2560 bytes free in both buffers.
constexpr u32 FAR_CODE_BYTES_PER_INSTRUCTION = 256;

// Filled by ReadBlockInstructions and consumed by CreateBlock. It is separate from the block
// records, so it survives a Reset of the cache between the two.
std::vector<std::pair<u32, InstructionInfo>> s_read_buffer;

u32 Op(u32 word)
{
  return word >> 26;
}
u32 Rs(u32 word)
{
  return (word >> 21) & 31;
}
u32 Rt(u32 word)
{
  return (word >> 16) & 31;
}
u32 Rd(u32 word)
{
  return (word >> 11) & 31;
}
u32 Funct(u32 word)
{
  return word & 63;
}

bool IsValidSpecialFunct(u32 funct)
{
  switch (funct)
  {
    case 0: case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 12: case 13: case 16: case 17: case 18:
    case 19: case 24: case 25: case 26: case 27: case 32: case 33: case 34: case 35: case 36: case 37: case 38:
    case 39: case 42: case 43:
      return true;
    default:
      return false;
  }
}

bool IsSyscallOrBreak(u32 word)
{
  // The mask keeps the opcode and all of the function field but its lowest bit, so functions 12
  // (syscall) and 13 (break) both match whatever their code field holds.
  return (word & 0xFC00003Eu) == 0x0000000Cu;
}

// Marks an access on the instruction's own record.
void MarkAccess(InstructionInfo& cur, u32 reg)
{
  u8& flags = cur.reg_flags[reg];
  // The walk runs backwards, so a register not yet marked as accessed has no later use of its
  // present value, and this access is the last one.
  if (!(flags & RegFlags::RegAccessed))
    flags |= RegFlags::RegLastAccess;
  flags |= RegFlags::RegAccessed;
}

void WriteAccess(InstructionInfo& prev, InstructionInfo& cur, u32 reg)
{
  // The old value is about to be overwritten, so it is dead before this instruction unless the
  // same instruction also reads it.
  prev.reg_flags[reg] &= static_cast<u8>(~(RegFlags::RegLive | RegFlags::RegAccessed));
  MarkAccess(cur, reg);
}

void ReadAccess(InstructionInfo& prev, InstructionInfo& cur, u32 reg)
{
  prev.reg_flags[reg] |= RegFlags::RegLive | RegFlags::RegAccessed;
  MarkAccess(cur, reg);
  // Zero marks an empty slot in read_regs, so register 0 cannot be stored there. It needs no
  // tracking, as it reads as zero in any case.
  if (reg == 0)
    return;
  for (u8& slot : cur.read_regs)
  {
    if (slot == 0)
    {
      slot = static_cast<u8>(reg);
      return;
    }
  }
}

void ApplyAccesses(u32 w, InstructionInfo& prev, InstructionInfo& cur)
{
  constexpr u32 HI = static_cast<u32>(Reg::hi);
  constexpr u32 LO = static_cast<u32>(Reg::lo);
  constexpr u32 RA = static_cast<u32>(Reg::ra);
  const auto W = [&](u32 r) { WriteAccess(prev, cur, r); };
  const auto R = [&](u32 r) { ReadAccess(prev, cur, r); };
  const u32 op = Op(w);
  switch (op)
  {
    case 0:
      switch (Funct(w))
      {
        case 0: case 2: case 3:
          W(Rd(w)), R(Rt(w));
          return;
        case 4: case 6: case 7: case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 42:
        case 43:
          // The write is applied before the reads. For addu r1, r1, r2 the write marks the earlier
          // r1 dead and the read then makes it live again; the reverse order would lose a value
          // that is still needed.
          W(Rd(w)), R(Rt(w)), R(Rs(w));
          return;
        case 8:
          R(Rs(w));
          return;
        case 9:
          R(Rs(w)), W(Rd(w));
          return;
        case 12: case 13:
          return;
        case 16:
          W(Rd(w)), R(HI);
          return;
        case 18:
          W(Rd(w)), R(LO);
          return;
        case 17:
          W(HI), R(Rs(w));
          return;
        case 19:
          W(LO), R(Rs(w));
          return;
        case 24: case 25: case 26: case 27:
          W(HI), W(LO), R(Rs(w)), R(Rt(w));
          return;
        default:
          NAMED_FUNCTION_LOG(LOGLEVEL::Error, "FillBlockRegInfo", "Unknown funct {}", Funct(w));
          return;
      }
    case 1:
      // The linking forms of the opcode 1 branches, bltzal and bgezal, also store the return
      // address.
      if (Rt(w) == 16 || Rt(w) == 17)
        W(RA);
      R(Rs(w));
      return;
    case 2:
      return;
    case 3:
      W(RA);
      return;
    case 4: case 5:
      R(Rs(w)), R(Rt(w));
      return;
    case 6: case 7:
      R(Rs(w));
      return;
    case 8: case 9: case 10: case 11: case 12: case 13: case 14:
      W(Rt(w)), R(Rs(w));
      return;
    case 15:
      W(Rt(w));
      return;
    case 16: case 18:
      // With bit 25 set the word is a coprocessor command and touches no general register.
      // Otherwise rs selects the direction: 0 and 2 move to rt, 4 and 6 read it.
      if (w & (1u << 25))
        return;
      if (Rs(w) == 0 || Rs(w) == 2)
        W(Rt(w));
      else if (Rs(w) == 4 || Rs(w) == 6)
        R(Rt(w));
      return;
    case 32: case 33: case 35: case 36: case 37:
      W(Rt(w)), R(Rs(w));
      return;
    case 34: case 38:
      // lwl and lwr replace only part of rt, so its old value is an input as well.
      W(Rt(w)), R(Rs(w)), R(Rt(w));
      return;
    case 40: case 41: case 42: case 43: case 46:
      R(Rt(w)), R(Rs(w));
      return;
    case 50: case 58:
      R(Rs(w)), R(Rt(w));
      return;
    default:
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "FillBlockRegInfo", "Unknown op {}", op);
      return;
  }
}

void LogDelaySlotBranch(u32 pc, const InstructionInfo& owner, const InstructionInfo& slot)
{
  if (!(owner.is_direct_branch && owner.is_unconditional_branch))
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ReadBlockInstructions", "Conditional or indirect branch delay slot at {:08X}, skipping block", pc);
  else if (slot.is_direct_branch)
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ReadBlockInstructions", "Direct branch in delay slot at {:08X}, skipping block", pc);
  else
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ReadBlockInstructions", "Indirect branch in delay slot at {:08X}, skipping block", pc);
}

// A single allocation holds the header followed by the words, their infos and the decoded
// instructions, so the size is fixed for the record's life. Only the header is zeroed; CreateBlock
// fills the arrays. The byte count is rounded up to a multiple of 16, as from 100 to 112, to suit
// aligned_alloc.
Block* AllocateBlock(u32 size)
{
  // The decoded instructions end with the block's end marker.
  const size_t bytes =
    sizeof(Block) + size * (sizeof(u32) + sizeof(InstructionInfo)) + (size + 1) * sizeof(DecodedInstruction);
  Block* block = static_cast<Block*>(std::aligned_alloc(alignof(Block), (bytes + 15) & ~size_t(15)));
  Assert(block);
  std::memset(static_cast<void*>(block), 0, sizeof(Block));
  return block;
}

// Also clears other blocks' pointers to this one. It does not touch the lookup table or a page
// list: CreateBlock has already checked the list link and overwrites the table slot afterwards.
void FreeBlock(Block* block)
{
  std::vector<Block*>& blocks = GetMutableBlocks();
  const auto it = std::find(blocks.begin(), blocks.end(), block);
  Assert(it != blocks.end());
  blocks.erase(it);
  for (Block* other : blocks)
  {
    for (const Block*& next : other->next_blocks)
      next = (next == block) ? nullptr : next;
  }
  std::free(block);
}

const void* CompileHostCode(Block* block, u32* near_size)
{
  u32 far_size = 0;
  if (g_settings.cpu_execution_mode == CPUExecutionMode::NewRec)
    return NewRec::g_compiler->CompileBlock(block, near_size, &far_size);

  Recompiler::CodeGenerator generator;
  return generator.CompileBlock(block, near_size, &far_size);
}

} // namespace

// --- Analysis ------------------------------------------------------------------------------------

bool IsValidInstruction(u32 word)
{
  const u32 op = Op(word);
  if (op == 0)
    return IsValidSpecialFunct(Funct(word));
  // Accepts opcodes by range only, including coprocessor forms; ReadBlockInstructions ends a block
  // before the first word refused here.
  return (op >= 1 && op <= 19) || (op >= 32 && op <= 38) || (op >= 40 && op <= 43) || op == 46 ||
         (op >= 48 && op <= 51) || (op >= 56 && op <= 59);
}

InstructionInfo MakeInstructionInfo(u32 word, u32 pc, bool prev_is_branch, bool prev_load_delay)
{
  InstructionInfo info = {};
  const u32 op = Op(word);
  const bool is_jr_jalr = (op == 0) && (Funct(word) == 8 || Funct(word) == 9);
  info.pc = pc;
  info.is_direct_branch = (op >= 1 && op <= 7);
  info.is_branch = info.is_direct_branch || is_jr_jalr;
  // beq with both registers 0 compares zero with itself, so it is always taken.
  info.is_unconditional_branch = is_jr_jalr || op == 2 || op == 3 || (op == 4 && Rs(word) == 0 && Rt(word) == 0);
  info.in_branch_delay_slot = prev_is_branch;
  info.is_load = (op >= 32 && op <= 38) || op == 50;
  info.is_store = IsStoreWord(word);
  info.in_load_delay_slot = prev_load_delay;
  info.is_last = false;
  const bool cop_move_from = (op == 16 || op == 18) && !(word & (1u << 25)) && (Rs(word) == 0 || Rs(word) == 2);
  // Opcode 50 counts as a load but is left out here: it loads a coprocessor register, so no
  // general register changes late.
  info.writes_via_load_delay = (op >= 32 && op <= 38) || cop_move_from;
  return info;
}

void FillBlockRegInfo(Block* block)
{
  const u32 n = block->size;
  if (n == 0)
    return;
  const u32* words = block->Instructions();
  InstructionInfo* infos = block->Infos();
  // Anything may be read after the block ends, so all registers are live at its last instruction.
  std::fill(std::begin(infos[n - 1].reg_flags), std::end(infos[n - 1].reg_flags), RegFlags::RegLive);
  std::fill(std::begin(infos[n - 1].read_regs), std::end(infos[n - 1].read_regs), 0);
  for (u32 k = n - 1; k >= 1; k--)
  {
    // Copies the flags before the later record gets its own access marks, so RegLastAccess stays
    // on the instruction it belongs to. The read_regs copied next are still empty for the same
    // reason.
    std::memcpy(infos[k - 1].reg_flags, infos[k].reg_flags, sizeof(infos[k].reg_flags));
    std::memcpy(infos[k - 1].read_regs, infos[k].read_regs, sizeof(infos[k].read_regs));
    ApplyAccesses(words[k], infos[k - 1], infos[k]);
  }
}

// --- Reading and creation ------------------------------------------------------------------------

bool ReadBlockInstructions(u32 start_pc, BlockReadInfo* info)
{
  const bool in_ram = IsRAMAddress(start_pc);
  // Pages checked by hand do not need blocks cut at their edge, since the words themselves are
  // compared.
  const bool check_pages =
    in_ram && GetCodePageInfo(GetRAMCodePage(start_pc)).mode == PageProtectionMode::WriteProtection;
  const bool bios_uncached = start_pc >= 0xA0000000u && (start_pc & 0x1FC00000u) == 0x1FC00000u;

  s_read_buffer.clear();
  info->fetch_ticks = 0;
  info->icache_lines = 0;
  info->flags = (start_pc < 0xA0000000u) ? BlockFlags::UsesICache :
                                          (bios_uncached ? BlockFlags::DynamicBiosFetchTiming : 0);
  // Line numbers are masked to 0 to 255, so 256 makes the first instruction count as a new line.
  u32 last_line = 256;
  bool prev_is_branch = false;
  bool prev_load_delay = false;

  for (u32 pc = start_pc;; pc += 4)
  {
    // The XOR reaches 0x1000 once the two addresses differ above the page offset. From a start at
    // offset 0x10FF0, 0x10FFC gives 0xC and stays, while 0x11000 gives 0x1FF0 and has crossed.
    if (check_pages && ((pc & Bus::g_ram_address_mask) ^ (start_pc & Bus::g_ram_address_mask)) >= 0x1000u)
    {
      if (!prev_is_branch)
      {
        DEV_LOG("Breaking block 0x{:08X} at 0x{:08X} due to page crossing", start_pc, pc);
        info->flags |= BlockFlags::CutAtPageEnd;
        break;
      }
      DEV_LOG("Block 0x{:08X} has branch delay slot crossing page at 0x{:08X}, forcing manual protection", start_pc,
              pc);
      // A branch cannot be separated from its delay slot, so the slot is taken from the next page
      // and the block gives up write protection. It ends right after the slot, so this happens
      // once at most.
      info->flags |= BlockFlags::DelaySlotOnNextPage;
    }

    u32 word;
    if (!SafeReadInstruction(pc, &word) || !IsValidInstruction(word))
    {
      ERROR_LOG("Instruction read failed at PC=0x{:08X}, truncating block.", pc);
      // Keeps the instructions read so far. If the last of them is a branch, CreateBlock spots the
      // lacking delay slot.
      break;
    }

    const InstructionInfo inst = MakeInstructionInfo(word, pc, prev_is_branch, prev_load_delay);
    if (start_pc >= 0xA0000000u && !bios_uncached)
    {
      info->fetch_ticks += GetUncachedFetchTicks(pc);
    }
    else if (start_pc < 0xA0000000u && g_settings.cpu_recompiler_icache)
    {
      // Lines are 16 bytes. Four instructions from 0x80010008 lie two in one line and two in the
      // next, so two lines are counted. Only changes from the previous line count, so a block long
      // enough to wrap around counts a line again.
      const u32 line = (pc >> 4) & 0xFF;
      if (line != last_line)
      {
        info->icache_lines++;
        last_line = line;
      }
    }

    if (inst.is_load || inst.is_store)
      info->flags |= BlockFlags::HasMemoryAccess;

    if (prev_is_branch)
    {
      if (inst.is_branch)
      {
        LogDelaySlotBranch(pc, s_read_buffer.back().second, inst);
        // A branch inside a delay slot rejects the whole block, and the caller hands the address
        // to the uncached interpreter.
        return false;
      }
      s_read_buffer.emplace_back(word, inst);
      break;
    }

    s_read_buffer.emplace_back(word, inst);
    if (IsSyscallOrBreak(word))
      break;

    prev_is_branch = inst.is_branch;
    prev_load_delay = inst.writes_via_load_delay;
  }

  if (s_read_buffer.empty())
  {
    WARNING_LOG("Empty block compiled at 0x{:08X}", start_pc);
    return false;
  }
  s_read_buffer.back().second.is_last = true;
  return true;
}

const std::vector<std::pair<u32, InstructionInfo>>& GetReadBuffer()
{
  return s_read_buffer;
}

// Requires a mapped pc and a fresh read buffer. Returns a record in the Current state for
// compiling, or an InterpretOnly one with size 0. An old record at this pc is reused if its length
// matches, and its recompile history carries over either way.
Block* CreateBlock(u32 pc, const BlockReadInfo& info)
{
  const u32 size = static_cast<u32>(s_read_buffer.size());
  AssertMsg(HasBlockTable(pc), "s_block_lut[table]");

  u32 window_frame = SystemHooks::GetFrameNumber();
  u32 recompile_count = 0;
  Block* block = LookupBlock(pc);
  if (block)
  {
    AssertMsg(!block->next_block_in_page, "!block->next_block_in_page");
    window_frame = block->recompile_window_frame;
    recompile_count = block->recompile_count;
    // The arrays were sized for the old instruction count, so another length needs a new
    // allocation. The history was copied to locals beforehand.
    if (block->size != size)
    {
      FreeBlock(block);
      block = nullptr;
    }
  }
  if (!block)
  {
    block = AllocateBlock(size);
    GetMutableBlocks().push_back(block);
  }

  block->pc = pc;
  block->size = size;
  if (size > 0)
    MarkPhysicalCodePages(pc, size);
  block->out_link_count = 0;
  block->state = BlockState::Current;
  block->host_code = nullptr;
  block->next_block_in_page = nullptr;
  block->flags = info.flags;
  // Depends on pc and flags, so both must be set by now.
  block->protection = GetExpectedProtection(block);
  block->fetch_ticks = info.fetch_ticks;
  block->icache_lines = info.icache_lines;
  block->host_code_bytes = 0;
  block->recompile_window_frame = window_frame;
  block->recompile_count = static_cast<u8>(recompile_count + 1);
  u32* words = block->Instructions();
  InstructionInfo* infos = block->Infos();
  for (u32 i = 0; i < size; i++)
  {
    words[i] = s_read_buffer[i].first;
    infos[i] = s_read_buffer[i].second;
  }
  DecodeBlockInstructions(block);
  // Done before the early returns below, since the slot may still point at a record that was just
  // freed.
  StoreBlockInLUT(pc, block);

  const u32 now = SystemHooks::GetFrameNumber();
  const u32 delta = now - block->recompile_window_frame;
  if (delta >= RECOMPILE_WINDOW_FRAMES)
  {
    block->recompile_window_frame = now;
    block->recompile_count = 1;
  }
  else if (block->recompile_count >= RECOMPILES_BEFORE_UNCACHED)
  {
    DEV_LOG("{} recompiles in {} frames to block 0x{:08X}, not caching.", block->recompile_count, delta, pc);
    // Size 0 means no copy to compare, so RevalidateBlock refuses the record. Its state also makes
    // InvalidateBlockCode skip it, so it stays uncached until the blocks are cleared.
    block->size = 0;
    block->state = BlockState::InterpretOnly;
    block->protection = PageProtectionMode::NoProtection;
    return block;
  }

  if (size == 0)
  {
    block->state = BlockState::InterpretOnly;
    block->protection = PageProtectionMode::NoProtection;
    return block;
  }

  // A branch whose delay slot could not be read: every engine runs a branch only together with its
  // delay slot (whose exception names the branch), so the uncached interpreter runs the block.
  if (block->Infos()[size - 1].is_branch)
  {
    DEV_LOG("Block 0x{:08X} ends in a branch without its delay slot, not compiling.", pc);
    block->size = 0;
    block->state = BlockState::InterpretOnly;
    block->protection = PageProtectionMode::NoProtection;
    return block;
  }

  if (g_settings.cpu_execution_mode == CPUExecutionMode::NewRec)
    FillBlockRegInfo(block);

  // Write-protected blocks rely on the page list for invalidation, and manual ones on the page
  // marks that NoteDeviceWrite tests. Blocks outside RAM get neither and are found by
  // InvalidateRange.
  if (IsRAMAddress(pc) && block->protection == PageProtectionMode::WriteProtection)
    AddBlockToPageList(block);
  else if (block->protection == PageProtectionMode::ManualProtection)
    MarkManualCodePages(block);

  return block;
}

// Puts a block back into use with its existing host code. The protection must still be the
// expected one, because a page may have switched to manual checks since the code was generated. On
// failure the block is left unchanged.
bool RevalidateBlock(Block* block)
{
  // Without a copy there is nothing to compare memory with.
  if (block->size == 0 || GetExpectedProtection(block) != block->protection || !BlockMatchesMemory(block))
    return false;

  block->state = BlockState::Current;
  // The last block on a list has no successor, so the link alone cannot tell whether it is listed.
  // Adding it twice would corrupt the chain.
  const bool on_page_list =
    block->next_block_in_page || GetCodePageInfo(GetRAMCodePage(block->pc)).last_block == block;
  if (IsRAMAddress(block->pc) && block->protection == PageProtectionMode::WriteProtection && !on_page_list)
    AddBlockToPageList(block);
  return true;
}

// --- Compilation ---------------------------------------------------------------------------------

void CompileOrRevalidateBlock(u32 start_pc)
{
  // No block is kept outside the mapped ranges: the address's entry is the fallback table's.
  if (!HasBlockTable(start_pc))
    return;

  Block* existing = LookupBlock(start_pc);
  if (existing && existing->size != 0 &&
      (existing->state == BlockState::Current || existing->state == BlockState::Stale))
  {
    if (RevalidateBlock(existing))
    {
      SetHostCodeEntry(start_pc, existing->host_code);
      BacklinkBlocks(start_pc, existing->host_code);
      return;
    }
  }

  if (existing)
  {
    // The old host code is being abandoned, so its outgoing jumps and fault records go first. The
    // page list is left too, as CreateBlock requires.
    RemoveBlockLinks(existing);
    if (existing->flags & BlockFlags::HasMemoryAccess)
      EraseBackpatchRecords(existing->host_code, existing->host_code_bytes);
    if (IsRAMAddress(existing->pc) && existing->protection == PageProtectionMode::WriteProtection)
      RemoveBlockFromPageList(existing);
  }

  BlockReadInfo info;
  if (!ReadBlockInstructions(start_pc, &info))
  {
    ERROR_LOG("Failed to read block at 0x{:08X}, falling back to uncached interpreter", start_pc);
    SetHostCodeEntry(start_pc, g_stub_interpret_block);
    BacklinkBlocks(start_pc, g_stub_interpret_block);
    return;
  }

  const u32 n = static_cast<u32>(s_read_buffer.size());
  // Checked before CreateBlock, because Reset frees every record. The existing pointer is invalid
  // after it; CreateBlock looks the address up afresh, finds nothing and starts a new recompile
  // count.
  if (GetFreeCodeSpace() < NEAR_CODE_BYTES_PER_INSTRUCTION * n ||
      GetFreeFarCodeSpace() < FAR_CODE_BYTES_PER_INSTRUCTION * n)
  {
    ERROR_LOG("Out of code space while compiling {:08X}. Resetting code cache.", start_pc);
    Reset();
  }

  Block* block = CreateBlock(start_pc, info);
  if (block->size != 0)
  {
    u32 near_size = 0;
    block->host_code = CompileHostCode(block, &near_size);
    block->host_code_bytes = near_size;
    if (block->host_code)
    {
      // Host code is published only once compilation has succeeded. Earlier jumps to this address,
      // including the block's own, are then redirected to it.
      SetHostCodeEntry(start_pc, block->host_code);
      BacklinkBlocks(start_pc, block->host_code);
      return;
    }
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "CompileBlock", "Failed to compile host code for block at 0x{:08X}",
                       block->pc);
    // Stops later invalidations from sending this block back to the compile stub, where it would
    // fail again.
    block->state = BlockState::InterpretOnly;
    ERROR_LOG("Failed to compile block at 0x{:08X}, falling back to uncached interpreter", start_pc);
  }
  // Otherwise the record was left uncached on purpose (recompiled too often, as banked ROM code is at
  // every bank switch, or a branch without its delay slot) and said so: the uncached interpreter
  // runs it, which is no failure.

  SetHostCodeEntry(start_pc, g_stub_interpret_block);
  BacklinkBlocks(start_pc, g_stub_interpret_block);
}

} // namespace CPU::CodeCache
