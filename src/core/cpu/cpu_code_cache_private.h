// Internals of the code cache shared by its own files, the recompilers and their tests.
#pragma once

#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core_private.h"

#include "common/page_fault_handler.h"

#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace CPU::CodeCache {

enum class BlockState : u8
{
  Current,
  Stale,         // revalidated against memory before reuse
  MustRecompile, // read again without comparing
  InterpretOnly, // the address always runs uncached
};

enum class PageProtectionMode : u8
{
  WriteProtection,
  ManualProtection,
  NoProtection,
};

namespace BlockFlags {
enum : u8
{
  HasMemoryAccess = 1 << 0,
  CutAtPageEnd = 1 << 1,
  DelaySlotOnNextPage = 1 << 2,
  UsesICache = 1 << 3,
  DynamicBiosFetchTiming = 1 << 4,
};
}

namespace RegFlags {
enum : u8
{
  RegLive = 1 << 0,
  RegAccessed = 1 << 1,
  RegLastAccess = 1 << 2,
};
}

// sb, sh, swl, sw, swr and swc2.
constexpr bool IsStoreWord(u32 word)
{
  const u32 op = word >> 26;
  return (op >= 40 && op <= 43) || op == 46 || op == 58;
}

struct InstructionInfo
{
  u32 pc;
  bool is_branch : 1;
  bool is_direct_branch : 1;
  bool is_unconditional_branch : 1;
  bool in_branch_delay_slot : 1;
  bool is_load : 1;
  bool is_store : 1;
  bool in_load_delay_slot : 1;
  bool is_last : 1;
  bool writes_via_load_delay;
  u8 reg_flags[NUM_SAVED_REGS];
  u8 read_regs[3];
};

// A copied instruction decoded once when its block is made: what the block executor dispatches on,
// with its operands taken out of the word.
struct DecodedInstruction
{
  u32 bits;
  u32 pc;
  u32 imm; // extended immediate, or shift amount
  u8 kind;
  u8 rs;
  u8 rt;
  u8 rd; // destination of the register-only kinds
  u8 flags;
};

namespace DecodedFlags {
enum : u8
{
  // The pipeline fields are brought up to date before the instruction: it can fault, branch, call
  // out, or follows something that changed them. Register-only instructions skip that.
  FullStart = 1 << 0,
  InDelaySlot = 1 << 1,
  IsBranch = 1 << 2,
  CommitLoad = 1 << 3,
  // A block's first instruction that needs no start of its own, in a block of two or more: entered
  // straight from the block before (no branch pending), its full start can be left out.
  StartsQuietly = 1 << 4,
  // A store that is the block's last word: the word after it (or its branch's target) was fetched
  // before it ran and is not in the block.
  StoreWithNothingAhead = 1 << 5,
};
}

// One record per guest start address: header, then `size` words, `size` infos and `size` decoded
// instructions followed by an end marker.
struct alignas(16) Block
{
  u32 pc;
  u32 size; // 0: not cached
  const void* host_code;
  Block* next_block_in_page;
  void* out_links[2];
  u8 out_link_count;
  BlockState state;
  u8 flags;
  PageProtectionMode protection;
  u32 fetch_ticks;
  u32 icache_lines;
  u32 host_code_bytes;
  u32 recompile_window_frame;
  u8 recompile_count;
  // Nothing in the block can change instruction-cache tags (no store, no coprocessor access): once
  // charged, running it again straight away finds all its lines tagged.
  bool keeps_icache_tags;
  // A body of a few register-only instructions, loads and branches that cannot fault, storing
  // nothing and calling nothing out: a pass onto itself that leaves the registers it writes as it
  // found them is repeated unchanged until an event runs, which the executor counts at once. Cleared
  // after 16 passes that could not be counted with none between that could (a counting loop).
  mutable bool may_idle;
  mutable u8 idle_misses;
  // The blocks the cached interpreter last went on to, after a branch not taken [0] and taken [1]:
  // checked against the new pc before use, cleared when the block they name is freed.
  mutable const Block* next_blocks[2];
  u32 idle_written_regs; // with may_idle: the general registers the block writes, a bit each

  u32* Instructions() { return reinterpret_cast<u32*>(this + 1); }
  const u32* Instructions() const { return reinterpret_cast<const u32*>(this + 1); }
  InstructionInfo* Infos() { return reinterpret_cast<InstructionInfo*>(Instructions() + size); }
  const InstructionInfo* Infos() const { return reinterpret_cast<const InstructionInfo*>(Instructions() + size); }
  DecodedInstruction* Decoded() { return reinterpret_cast<DecodedInstruction*>(Infos() + size); }
  const DecodedInstruction* Decoded() const { return reinterpret_cast<const DecodedInstruction*>(Infos() + size); }
};

struct BlockReadInfo
{
  u32 fetch_ticks = 0;
  u32 icache_lines = 0;
  u8 flags = 0;
};

struct CodePageInfo
{
  Block* first_block;
  Block* last_block;
  PageProtectionMode mode;
  u16 invalidations;
  u32 window_start_frame;
};

// One fastmem access in compiled code, rewritten to the slow path when it faults.
struct LoadStoreBackpatchInfo
{
  union
  {
    const void* slow_path_address; // first recompiler
    struct
    {
      u32 saved_host_regs;
      u16 cycles;
      u16 address_reg : 5;
      u16 data_reg : 5;
      u16 access_size : 2;
      u16 is_signed : 1;
      u16 is_load : 1;
      u16 unused : 2;
    };
  };
  u32 guest_pc;
  u32 block_pc;
  u8 code_size;
};

inline constexpr u32 LUT_TABLE_COUNT = 0x10000;
inline constexpr u32 LUT_TABLE_SHIFT = 16;
inline constexpr u32 LUT_TABLE_SIZE = 0x10000 / sizeof(u32);
inline constexpr u32 LUT_MAPPED_PAGES = 1278;
inline constexpr u32 CODE_STORAGE_SIZE = 0x6000000;
inline constexpr u32 CODE_PAGE_COUNT = 4096;
inline constexpr u32 CODE_PAGE_SHIFT = 12;

// Entry of the host-code table for a word-aligned address: biased first-level pointers need no mask.
extern const void** g_host_code_table[LUT_TABLE_COUNT];

// Fixed entry points emitted by the first recompiler's stub generator.
extern const void* g_stub_enter;
extern const void* g_stub_check_events;
extern const void* g_stub_run_events;
extern const void* g_stub_dispatch;
extern const void* g_stub_compile_block;
extern const void* g_stub_discard_block;
extern const void* g_stub_interpret_block;

// Code buffers of the recompiler modes.
u8* GetFreeCodePointer();
u8* GetFreeFarCodePointer();
u32 GetFreeCodeSpace();
u32 GetFreeFarCodeSpace();
void CommitCode(u32 length);
void CommitFarCode(u32 length);

// Block records by start address: a table per mapped 64 KiB range, null elsewhere.
extern Block** g_block_lut[LUT_TABLE_COUNT];

// Lookup: null when the 64 KiB range has no block table or the entry is empty.
ALWAYS_INLINE bool HasBlockTable(u32 pc)
{
  return g_block_lut[pc >> LUT_TABLE_SHIFT] != nullptr;
}
ALWAYS_INLINE Block* LookupBlock(u32 pc)
{
  Block** table = g_block_lut[pc >> LUT_TABLE_SHIFT];
  return table ? table[(pc & 0xFFFFu) >> 2] : nullptr;
}
const void* GetHostCodeEntry(u32 pc);
void SetHostCodeEntry(u32 pc, const void* code);
const CodePageInfo& GetCodePageInfo(u32 page);
const std::vector<Block*>& GetBlocks();

void ClearBlocks();
void StoreBlockInLUT(u32 pc, Block* block);
std::vector<Block*>& GetMutableBlocks();
void MarkPhysicalCodePages(u32 pc, u32 size);
// A block checked by hand: device writes into its RAM pages are noted for running blocks.
void MarkManualCodePages(const Block* block);
void RemoveBlockLinks(Block* block);
void EraseBackpatchRecords(const void* start, u32 size);
void BacklinkBlocks(u32 pc, const void* destination);
const void* AddBlockLink(Block* source, void* jump_site, u32 target_pc);

// The address compiled code calls for `function`.
template<typename Function>
const void* HostFunction(Function* function)
{
  return reinterpret_cast<const void*>(function);
}
void InvalidateBlockCode(Block* block, BlockState new_state);

// RAM in the sense of the code cache: every mirror counts, folded onto installed RAM.
bool IsRAMAddress(u32 pc);

// A code word the CPU fetched before a store ran, which the store or a DMA it starts may rewrite: only
// RAM can be rewritten (KSEG2 holds none).
ALWAYS_INLINE bool IsRewritableCodeAddress(u32 address)
{
  return address < 0xC0000000u && IsRAMAddress(address);
}

// The code word at address as RAM holds it; false outside RAM.
ALWAYS_INLINE bool ReadRAMCodeWord(u32 address, u32* word)
{
  if (!IsRewritableCodeAddress(address))
    return false;
  std::memcpy(word, &Bus::g_ram_base[address & Bus::g_ram_address_mask & ~3u], sizeof(u32));
  return true;
}

// A store with no word of its block ahead (the block's last word, or a delay slot): the word at pc,
// fetched before the store ran, begins whatever runs next. It is read first, so that the exit can run
// it as fetched when it was rewritten.
struct WordFetchedAhead
{
  u32 word = 0;
  bool in_ram = false;
};

ALWAYS_INLINE WordFetchedAhead ReadWordFetchedAhead()
{
  WordFetchedAhead fetched;
  fetched.in_ram = ReadRAMCodeWord(g_state.pc, &fetched.word);
  return fetched;
}

ALWAYS_INLINE bool WordFetchedAheadRewritten(const WordFetchedAhead& fetched)
{
  if (!fetched.in_ram)
    return false;
  u32 now;
  std::memcpy(&now, &Bus::g_ram_base[g_state.pc & Bus::g_ram_address_mask & ~3u], sizeof(u32));
  return now != fetched.word;
}
u32 GetRAMCodePage(u32 pc);
PageProtectionMode GetExpectedProtection(const Block* block);
// The block's copy still equals the memory it was read from (an unreadable word differs).
bool BlockMatchesMemory(const Block* block);
// A stale block that still matches memory and its page's mode becomes current (and protected) again.
bool RevalidateBlock(Block* block);
// Puts a write-protected RAM block back on its page's list and protects the page.
void AddBlockToPageList(Block* block);
// Takes a block off its page's list, wherever it is in it.
void RemoveBlockFromPageList(Block* block);

// Uncached fetch time of one word, by region, as the bus's timings stand now.
ALWAYS_INLINE u32 GetUncachedFetchTicks(u32 address)
{
  constexpr u32 WORD = 2;
  const u32 p = address & 0x1FFFFFFFu;
  if (p < Bus::g_ram_mirror_end)
    return 6;
  if ((p & 0x1F800000u) == 0x1F000000u)
    return Bus::g_exp1_access_time[WORD];
  if ((p & 0x1FE00000u) == 0x1FA00000u)
    return Bus::g_exp3_access_time[WORD];
  if (p >= 0x1FC00000u)
    return Bus::g_bios_access_time[WORD];
  return 0;
}

// The fetch of one word by its own segment, as the interpreter charges it outside a line fill: an
// uncached (KSEG1) word its region's time, a cached one nothing (its line is its block's charge).
ALWAYS_INLINE u32 GetWordFetchTicks(u32 address)
{
  return (GetSegment(address) == 5) ? GetUncachedFetchTicks(address) : 0;
}

// The time to fill one instruction-cache line of the block at pc, as the bus's timings stand now.
ALWAYS_INLINE u32 GetICacheLineFillTicks(u32 pc)
{
  constexpr u32 RAM_LINE_FILL_TICKS = 4;
  constexpr u32 WORD = 2;
  if ((pc & 0x1FFFFFF0u) < Bus::g_ram_mirror_end)
    return RAM_LINE_FILL_TICKS;
  if ((pc & 0x1F800000u) == 0x1F000000u)
    return 4 * Bus::g_exp1_access_time[WORD];
  if ((pc & 0x1FE00000u) == 0x1FA00000u)
    return 4 * Bus::g_exp3_access_time[WORD];
  if ((pc & 0x1FFFFFF0u) >= 0x1FC00000u)
    return 4 * Bus::g_bios_access_time[WORD];
  return 0;
}

// Lines of the block not tagged yet are filled and charged; lines already tagged cost nothing.
ALWAYS_INLINE void ChargeICache(const Block* block)
{
  u32 misses = 0;
  u32 address = block->pc & 0xFFFFFFF0u;
  for (u32 i = 0; i < block->icache_lines; i++, address += ICACHE_LINE_SIZE)
  {
    u32& tag = g_state.icache_tags[GetICacheLine(address)];
    if (tag != address) [[unlikely]]
    {
      tag = address;
      misses++;
    }
  }
  if (misses != 0) [[unlikely]]
    g_state.pending_ticks += misses * GetICacheLineFillTicks(block->pc);
}

// Puts a copied instruction in hand and moves the pipeline on by one word.
ALWAYS_INLINE void StartInstruction(u32 word, u32 pc, bool in_delay_slot)
{
  g_state.executing_instruction = word;
  g_state.executing_pc = pc;
  g_state.executing_in_delay_slot = in_delay_slot;
  g_state.executing_after_taken_branch = g_state.branch_taken;
  g_state.branch_taken = false;
  g_state.exception_taken = false;
  g_state.pc = g_state.npc;
  g_state.npc += 4;
}

// Runs a block's copied instructions. Lives beside the instruction semantics, which it inlines.
template<PGXPMode pgxp_mode>
void ExecuteBlockInstructions(const Block* block);
// The same, going on into the next current block while time is left (the cached interpreter's loop).
template<PGXPMode pgxp_mode>
void ExecuteBlockChain(const Block* block);
// Fills the block's decoded instructions from its words and infos.
void DecodeBlockInstructions(Block* block);

// Block analysis and construction.
bool IsValidInstruction(u32 word);
InstructionInfo MakeInstructionInfo(u32 word, u32 pc, bool prev_is_branch, bool prev_load_delay);
void FillBlockRegInfo(Block* block);
bool ReadBlockInstructions(u32 start_pc, BlockReadInfo* info);
const std::vector<std::pair<u32, InstructionInfo>>& GetReadBuffer();
Block* CreateBlock(u32 pc, const BlockReadInfo& info);
void CompileOrRevalidateBlock(u32 start_pc);
void DiscardManuallyProtectedBlock(u32 pc);

// Fastmem faults and backpatch records.
PageFaultHandler::HandlerResult HandleFastmemException(void* exception_pc, void* fault_address, bool is_write);
void AddLoadStoreInfo(void* code_address, u32 code_size, u32 guest_pc, const void* slow_path_address);
void AddRegisterLoadStoreInfo(void* code_address, u32 code_size, u32 guest_pc, u32 block_pc, u32 cycles,
                              u32 saved_host_regs, u8 address_reg, u8 data_reg, u32 access_size, bool is_signed,
                              bool is_load);
const LoadStoreBackpatchInfo* FindBackpatchRecord(const void* code_address);
bool IsSlowMemoryPC(u32 guest_pc);

// The cached interpreter.
[[noreturn]] void ExecuteCachedInterpreter();
[[noreturn]] void ExecuteCachedInterpreterNoPGXP();
[[noreturn]] void ExecuteCachedInterpreterPGXPMemory();
[[noreturn]] void ExecuteCachedInterpreterPGXPCPU();
void ExecuteBlockNoPGXP(const Block* block);
void ExecuteBlockPGXPMemory(const Block* block);
void ExecuteBlockPGXPCPU(const Block* block);
// The block run exactly, with an event test after every instruction, in the PGXP mode in effect: the
// recompilers' path for a block in which an event falls due.
using ExecuteBlockFunction = void (*)(const Block*);
ExecuteBlockFunction GetExecuteBlockFunction();
void InterpretUncachedNoPGXP();
void InterpretUncachedPGXPMemory();
void InterpretUncachedPGXPCPU();
bool FetchUncachedInstruction();
// The uncached path of the PGXP mode in effect, for the interpret-block stub.
using InterpretUncachedFunction = void (*)();
InterpretUncachedFunction GetInterpretUncachedFunction();
// Leaving a block after a store that may have rewritten its words ahead: runs `word`, the block's own
// copy of the instruction at pc that the CPU had fetched before the store ran, after the events then
// due (an interrupt taken drops it), then its delay slot as memory now holds it. pc and the load delay
// are as the store left them; execution goes on at the new pc. Clears code_rewritten.
void RunFetchedWord(u32 word);
// Compiled code: the fetch time of the word after a delay slot at address, added to pending_ticks.
void ChargeUncachedFetch(u32 address);

} // namespace CPU::CodeCache
