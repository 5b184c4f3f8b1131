// Code cache storage: the JIT storage and code buffers, the block and host-code lookup tables, the
// block and page records, block links, invalidation with page protection, and fastmem faults.

#include "core/bus_private.h"
#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_newrec_compiler.h"
#include "core/cpu/cpu_recompiler_code_generator.h"
#include "core/settings.h"
#include "core/system_hooks.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"
#include "common/memmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_set>

// Owns the memory and records that let guest code run as host code. Set-up splits one JIT region
// into near and far halves, emits the stubs at its start and fills a table that maps each guest pc
// to a host entry point. Blocks are reached through a parallel table of records, and RAM blocks
// are also chained per 4 KiB page so a faulting write can find them. Invalidation does not free a
// block: it points the block's table entry and the jumps linked to it back at the compile stub.
// Stubs must therefore exist before tables are filled, and blocks must be dropped before the code
// buffers are cleared.
LOG_CHANNEL(CPU::CodeCache);

namespace CPU::CodeCache {

// Indexed by pc >> LUT_TABLE_SHIFT. The pointers are biased, so a lookup adds pc * 2 without
// masking pc first; they must not be dereferenced as they stand. Unmapped pages point at one
// shared fallback table.
constinit const void** g_host_code_table[LUT_TABLE_COUNT] = {};
// Unbiased, and null for unmapped pages, unlike the host code table.
constinit Block** g_block_lut[LUT_TABLE_COUNT] = {};
const void* g_stub_enter = nullptr;
const void* g_stub_check_events = nullptr;
const void* g_stub_run_events = nullptr;
const void* g_stub_dispatch = nullptr;
const void* g_stub_compile_block = nullptr;
const void* g_stub_discard_block = nullptr;
const void* g_stub_interpret_block = nullptr;

namespace {

constexpr size_t LUT_REGION_BYTES = LUT_TABLE_SIZE * sizeof(void*); // 0x20000
constexpr size_t BLOCK_LUT_STORAGE_SIZE = LUT_MAPPED_PAGES * LUT_REGION_BYTES;
// One region more than the block table: the first is the fallback shared by all unmapped pages.
constexpr size_t CODE_LUT_STORAGE_SIZE = (LUT_MAPPED_PAGES + 1) * LUT_REGION_BYTES;
constexpr u32 PHYSICAL_MASK = 0x1FFFFFFF;

struct MappedRange
{
  u32 start;
  // The page holding this address is mapped too: {0x00000000, 0x01000000} covers pages 0x000 to
  // 0x100, which is 257 pages. Each segment has 257 + 128 + 32 + 9 = 426 pages, so the three make
  // 1278, and LUT_MAPPED_PAGES has to agree or the asserts in AllocateLUTs fire.
  u32 end; // inclusive page
};

// RAM with its mirrors, EXP1, EXP3 and BIOS in KUSEG, KSEG0 and KSEG1. EXP1 ends where the
// scratchpad and the I/O registers begin: code there (only the DMA and SPU registers answer a fetch)
// is never kept, so those addresses reach the uncached interpreter through the fallback table.
constexpr MappedRange MAPPED_RANGES[] = {
  {0x00000000, 0x01000000}, {0x1F000000, 0x1F7FFFFF}, {0x1FA00000, 0x1FBFFFFF}, {0x1FC00000, 0x1FC80000},
  {0x80000000, 0x81000000}, {0x9F000000, 0x9F7FFFFF}, {0x9FA00000, 0x9FBFFFFF}, {0x9FC00000, 0x9FC80000},
  {0xA0000000, 0xA1000000}, {0xBF000000, 0xBF7FFFFF}, {0xBFA00000, 0xBFBFFFFF}, {0xBFC00000, 0xBFC80000},
};

// Near code comes first in the storage and far code follows directly, so the two sizes together
// must fit in CODE_STORAGE_SIZE. For the recompiler 0x2800000 + 0x3800000 gives exactly the
// 0x6000000 bytes that are cleared.
struct CodeBufferSplit
{
  u32 code_size;
  u32 far_code_size;
  u32 clear_size;
};

u8* s_code_storage = nullptr;
u8* s_code_start = nullptr;
u8* s_code_free = nullptr;
u32 s_code_size = 0;
u32 s_code_used = 0;
u8* s_far_code_start = nullptr;
u8* s_far_code_free = nullptr;
u32 s_far_code_size = 0;
u32 s_far_code_used = 0;

// Lazily committed anonymous mappings: untouched tables cost no memory.
u8* s_lut_code_pointers = nullptr;

// The stubs the code tables were last filled with, and the tables written since, so a set-up
// with the same stubs refills only those (every mapped table is 128 KiB).
struct CodeTableFill
{
  bool filled = false;
  const void* compile_stub = nullptr;
  const void* interpret_stub = nullptr;
  bool fallback_written = false;
  std::bitset<LUT_TABLE_COUNT> pages_written;
};
CodeTableFill s_code_table_fill;

u8* s_lut_block_pointers = nullptr;

CodePageInfo s_code_pages[CODE_PAGE_COUNT] = {};
std::vector<Block*> s_blocks;
// One bit per 64 KiB of physical address space. Bits are set as blocks are created and dropped
// only by ClearBlocks, so a set bit means code may be there, while a clear bit means there is
// none.
std::bitset<0x10000> s_physical_code_pages;
// RAM pages that blocks checked by hand have words on: no write into them faults.
std::bitset<CODE_PAGE_COUNT> s_manual_code_pages;

// Direct jumps into a block, by target pc; the second map finds a site's target for removal.
std::unordered_multimap<u32, void*> s_block_link_sites;
// Must change together with s_block_link_sites: each site is a key here and a value there.
std::unordered_map<void*, u32> s_link_site_targets;

// Keyed by the host address of the faulting instruction. The order matters, because
// EraseBackpatchRecords removes a whole address range.
std::map<const void*, LoadStoreBackpatchInfo> s_backpatch_records;
// Guest instructions whose fast access has faulted once. Entries outlive the block's host code, so
// a recompile can still ask about them, and go away in ClearBlocks.
std::unordered_set<u32> s_slowmem_pcs;

bool s_fault_handler_installed = false;

bool IsRecompilerMode()
{
  return g_settings.cpu_execution_mode == CPUExecutionMode::Recompiler ||
         g_settings.cpu_execution_mode == CPUExecutionMode::NewRec;
}

CodeBufferSplit GetCodeBufferSplit()
{
  if (g_settings.cpu_execution_mode == CPUExecutionMode::Recompiler)
    return {0x2800000, 0x3800000, 0x6000000};
  return {0x2000000, g_settings.cpu_recompiler_memory_exceptions ? 0x1000000u : 0x800000u, 0x3000000};
}

u8* MapZeroedTable(size_t size)
{
  void* ptr = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return (ptr == MAP_FAILED) ? nullptr : static_cast<u8*>(ptr);
}

// Returns the pages to the system; they read as zero again.
void ZeroTable(u8* table, size_t size)
{
  // For a private anonymous mapping the kernel drops the pages and supplies zeroed ones on the
  // next touch, which is cheaper than writing the whole table. If the call fails, the memset gives
  // the same contents.
  if (madvise(table, size, MADV_DONTNEED) != 0)
    std::memset(table, 0, size);
}

const void** CodeTableEntry(u32 pc)
{
  // Every 4-byte instruction has an 8-byte pointer, hence pc * 2. For pc 0x80010008 that is
  // 0x100020010; the table pointer of page 0x8001 was lowered by 0x8001 * 0x20000 = 0x100020000,
  // leaving byte offset 0x10, the third entry. The sums are done on integers because the biased
  // pointer lies outside the mapping.
  return reinterpret_cast<const void**>(reinterpret_cast<uintptr_t>(g_host_code_table[pc >> LUT_TABLE_SHIFT]) +
                                        static_cast<uintptr_t>(pc) * 2);
}

bool PageHasCodeTable(u32 page)
{
  // Undoes the bias and compares with the start of the storage, where the fallback table lies.
  // Meaningful only while the tables are allocated.
  return (reinterpret_cast<uintptr_t>(g_host_code_table[page]) + static_cast<uintptr_t>(page) * LUT_REGION_BYTES) !=
         reinterpret_cast<uintptr_t>(s_lut_code_pointers);
}

void ClearStubs()
{
  g_stub_enter = g_stub_check_events = g_stub_run_events = g_stub_dispatch = nullptr;
  g_stub_compile_block = g_stub_discard_block = g_stub_interpret_block = nullptr;
}

// Restarts both buffers from empty, so any host code still referenced by a block would be lost;
// the callers make sure there are no blocks. The stubs are emitted before the tables are filled,
// since the fills store the stub addresses.
void SetUpCodeBuffers()
{
  const CodeBufferSplit split = GetCodeBufferSplit();
  s_code_start = s_code_free = s_code_storage;
  s_code_size = split.code_size;
  s_far_code_size = split.far_code_size;
  s_code_used = s_far_code_used = 0;
  s_far_code_start = s_far_code_free = s_code_storage + s_code_size;
  ZeroTable(s_code_storage, split.clear_size);

  const u32 stub_length = Recompiler::CompileASMFunctions(s_code_free, s_code_size);
  // Moves the free pointer past the stubs, so the first compiled block does not overwrite them.
  if (stub_length != 0)
    CommitCode(stub_length);

  if (!s_lut_code_pointers)
    return;

  CodeTableFill& fill = s_code_table_fill;
  // The stubs are emitted again at each set-up, usually at the same addresses. Entries that
  // already hold the right address are then left alone, which keeps untouched tables from being
  // written. A changed stub address makes every entry wrong and forces a full fill.
  const bool refill_all =
    !fill.filled || fill.compile_stub != g_stub_compile_block || fill.interpret_stub != g_stub_interpret_block;
  if (refill_all || fill.fallback_written)
    std::fill_n(reinterpret_cast<const void**>(s_lut_code_pointers), LUT_TABLE_SIZE, g_stub_interpret_block);
  // Mapped pages start at the compile stub, so the first jump to any address in them compiles a
  // block there.
  for (u32 page = 0; page < LUT_TABLE_COUNT; page++)
  {
    if ((refill_all || fill.pages_written[page]) && PageHasCodeTable(page))
      std::fill_n(CodeTableEntry(page << LUT_TABLE_SHIFT), LUT_TABLE_SIZE, g_stub_compile_block);
  }
  fill.filled = true;
  fill.compile_stub = g_stub_compile_block;
  fill.interpret_stub = g_stub_interpret_block;
  fill.fallback_written = false;
  fill.pages_written.reset();
}

} // namespace

// --- Storage and tables ------------------------------------------------------------------------

bool AllocateLUTs(Error* error)
{
  s_code_storage = static_cast<u8*>(MemMap::AllocateJITMemory(CODE_STORAGE_SIZE, error));
  if (!s_code_storage)
  {
    Error::SetStringView(error, "Failed to allocate code storage. The log may contain more information, you will "
                                "need to run Vorlax with -earlyconsole in the command line.");
    return false;
  }

  Assert(!s_lut_code_pointers && !s_lut_block_pointers);
  s_lut_code_pointers = MapZeroedTable(CODE_LUT_STORAGE_SIZE);
  // The new mapping reads as null pointers, so the next set-up has to fill every table whatever an
  // earlier fill recorded.
  s_code_table_fill = {};
  s_lut_block_pointers = MapZeroedTable(BLOCK_LUT_STORAGE_SIZE);
  if (!s_lut_code_pointers || !s_lut_block_pointers)
  {
    Error::SetStringView(error, "Failed to allocate code lookup tables.");
    // Releases whatever was obtained so far; DeallocateLUTs accepts either table being null.
    DeallocateLUTs();
    return false;
  }
  std::fill(std::begin(g_block_lut), std::end(g_block_lut), nullptr);

  // First sends every page to the fallback table; the loop over the mapped ranges then replaces
  // the entries of pages with a table of their own.
  const uintptr_t code_base = reinterpret_cast<uintptr_t>(s_lut_code_pointers);
  for (u32 i = 0; i < LUT_TABLE_COUNT; i++)
    g_host_code_table[i] = reinterpret_cast<const void**>(code_base - static_cast<uintptr_t>(i) * LUT_REGION_BYTES);

  uintptr_t code_table_ptr = code_base + LUT_REGION_BYTES;
  const uintptr_t code_table_ptr_end = code_base + CODE_LUT_STORAGE_SIZE;
  u8* block_table_ptr = s_lut_block_pointers;
  u8* const block_table_ptr_end = s_lut_block_pointers + BLOCK_LUT_STORAGE_SIZE;
  for (const MappedRange& range : MAPPED_RANGES)
  {
    for (u32 page = range.start >> LUT_TABLE_SHIFT; page <= (range.end >> LUT_TABLE_SHIFT); page++)
    {
      g_host_code_table[page] =
        reinterpret_cast<const void**>(code_table_ptr - static_cast<uintptr_t>(page) * LUT_REGION_BYTES);
      g_block_lut[page] = reinterpret_cast<Block**>(block_table_ptr);
      code_table_ptr += LUT_REGION_BYTES;
      block_table_ptr += LUT_REGION_BYTES;
    }
  }
  // Both cursors must end exactly at the end of their storage. Changing MAPPED_RANGES without
  // LUT_MAPPED_PAGES would leave tables unused or run past the mapping.
  Assert(code_table_ptr == code_table_ptr_end);
  Assert(block_table_ptr == block_table_ptr_end);

  if (!s_fault_handler_installed)
  {
    if (!PageFaultHandler::Install(error))
      return false;
    s_fault_handler_installed = true;
  }
  // The handler is installed once per process but set at each allocation, because DeallocateLUTs
  // unsets it.
  PageFaultHandler::SetHandler(&HandleFastmemException);
  return true;
}

void DeallocateLUTs()
{
  // Unhooks the handler first, so no fault is dispatched to HandleFastmemException while its
  // tables are going away.
  PageFaultHandler::SetHandler(nullptr);
  if (s_lut_block_pointers)
    munmap(s_lut_block_pointers, BLOCK_LUT_STORAGE_SIZE);
  s_lut_block_pointers = nullptr;
  if (s_lut_code_pointers)
    munmap(s_lut_code_pointers, CODE_LUT_STORAGE_SIZE);
  s_lut_code_pointers = nullptr;
  std::fill(std::begin(g_block_lut), std::end(g_block_lut), nullptr);
  std::fill(std::begin(g_host_code_table), std::end(g_host_code_table), nullptr);
  if (s_code_storage)
    MemMap::ReleaseJITMemory(s_code_storage, CODE_STORAGE_SIZE);
  s_code_storage = nullptr;
}

// Expects a cache without blocks, as Shutdown leaves it. The interpreter modes need no code
// buffers and run with fastmem disabled.
void Initialize()
{
  Assert(s_blocks.empty());
  if (IsRecompilerMode() && s_code_storage)
    SetUpCodeBuffers();

  Bus::UpdateFastmemViews(IsRecompilerMode() ? g_settings.cpu_fastmem_mode : CPUFastmemMode::Disabled);
  CPU::UpdateMemoryPointers();
}

void Shutdown()
{
  ClearBlocks();
  ClearStubs();
  Bus::UpdateFastmemViews(CPUFastmemMode::Disabled);
  CPU::UpdateMemoryPointers();
}

void Reset()
{
  // The records go before the buffers: SetUpCodeBuffers wipes the host code they point to. Every
  // Block pointer held by a caller is dangling after this.
  ClearBlocks();
  if (IsRecompilerMode() && s_code_storage)
  {
    ClearStubs();
    SetUpCodeBuffers();
  }
}

void ClearBlocks()
{
  for (u32 page = 0; page < CODE_PAGE_COUNT; page++)
  {
    CodePageInfo& info = s_code_pages[page];
    // Only pages that really are protected need lifting. Code flags are packed 64 to a word, so
    // page 70 is bit 6 of word 1.
    if (info.mode == PageProtectionMode::WriteProtection && info.first_block && Bus::IsRAMCodePage(page))
    {
      Bus::g_ram_code_bits[page / 64] &= ~(u64(1) << (page % 64));
      Bus::SetRAMPageWritable(page, true);
    }
    // Also forgets the invalidation count and a switch to manual protection, so the page starts
    // over in its default mode.
    info = {};
  }

  s_backpatch_records.clear();
  s_slowmem_pcs.clear();
  s_block_link_sites.clear();
  s_link_site_targets.clear();

  for (Block* block : s_blocks)
    std::free(block);
  s_blocks.clear();

  s_physical_code_pages.reset();
  s_manual_code_pages.reset();
  g_state.code_rewritten = false;
  // The table still holds pointers to the records freed above; zeroing it makes later lookups
  // miss.
  if (s_lut_block_pointers)
    ZeroTable(s_lut_block_pointers, BLOCK_LUT_STORAGE_SIZE);
}

u8* GetFreeCodePointer()
{
  return s_code_free;
}

u8* GetFreeFarCodePointer()
{
  return s_far_code_free;
}

u32 GetFreeCodeSpace()
{
  return s_code_size - s_code_used;
}

u32 GetFreeFarCodeSpace()
{
  return s_far_code_size - s_far_code_used;
}

void CommitCode(u32 length)
{
  // Compares with the remaining space rather than adding to the used count, so a huge length
  // cannot wrap around and pass.
  Assert(length <= (s_code_size - s_code_used));
  s_code_free += length;
  s_code_used += length;
}

void CommitFarCode(u32 length)
{
  Assert(length <= (s_far_code_size - s_far_code_used));
  s_far_code_free += length;
  s_far_code_used += length;
}

void StoreBlockInLUT(u32 pc, Block* block)
{
  // The page must have a block table, since unmapped pages hold null here. Within the page there
  // is one slot per instruction word: 0xBFC00010 uses slot 4.
  g_block_lut[pc >> LUT_TABLE_SHIFT][(pc & 0xFFFFu) >> 2] = block;
}

const void* GetHostCodeEntry(u32 pc)
{
  // Without the storage the biased pointers are null, and the entry address would be computed from
  // pc alone.
  return s_lut_code_pointers ? *CodeTableEntry(pc) : nullptr;
}

void SetHostCodeEntry(u32 pc, const void* code)
{
  if (!s_lut_code_pointers)
    return;
  *CodeTableEntry(pc) = code;
  // Remembers which table now differs from its stub fill, so the next SetUpCodeBuffers restores
  // it. A write for an unmapped pc lands in the fallback table and shows up in all unmapped pages
  // at the same offset.
  const u32 page = pc >> LUT_TABLE_SHIFT;
  if (PageHasCodeTable(page))
    s_code_table_fill.pages_written.set(page);
  else
    s_code_table_fill.fallback_written = true;
}

const CodePageInfo& GetCodePageInfo(u32 page)
{
  return s_code_pages[page];
}

CodePageInfo& GetMutableCodePageInfo(u32 page)
{
  return s_code_pages[page];
}

const std::vector<Block*>& GetBlocks()
{
  return s_blocks;
}

std::vector<Block*>& GetMutableBlocks()
{
  return s_blocks;
}

void MarkManualCodePages(const Block* block)
{
  if (!IsRAMAddress(block->pc) || block->size == 0)
    return;
  // Marks the pages of the first and last word. A branch in the last word of a page with its delay
  // slot at the start of the next marks both.
  s_manual_code_pages.set(GetRAMCodePage(block->pc));
  s_manual_code_pages.set(GetRAMCodePage(block->pc + (block->size - 1) * sizeof(u32)));
}

void MarkPhysicalCodePages(u32 pc, u32 size)
{
  const u32 physical = pc & PHYSICAL_MASK;
  // The size must not be zero, or the end of the range falls before its start. Four words at
  // 0xBFC0FFF8 span 0x1FC0FFF8 to 0x1FC10007 and mark pages 0x1FC0 and 0x1FC1.
  for (u32 page = physical >> 16; page <= ((physical + 4 * size - 1) >> 16); page++)
    s_physical_code_pages.set(page);
}

// Forgets the jumps out of this block, whose host code is about to be abandoned. Otherwise
// BacklinkBlocks would go on patching bytes that no longer belong to it. Jumps from other blocks
// into this one stay recorded.
void RemoveBlockLinks(Block* block)
{
  for (u32 i = 0; i < block->out_link_count; i++)
  {
    const auto target = s_link_site_targets.find(block->out_links[i]);
    if (target == s_link_site_targets.end())
      continue;
    auto [begin, end] = s_block_link_sites.equal_range(target->second);
    for (auto it = begin; it != end; ++it)
    {
      // Several sites may share a target pc, so only the one matching this jump is erased, not the
      // whole key.
      if (it->second == block->out_links[i])
      {
        s_block_link_sites.erase(it);
        break;
      }
    }
    s_link_site_targets.erase(target);
  }
  block->out_link_count = 0;
}

void EraseBackpatchRecords(const void* start, u32 size)
{
  const u8* begin = static_cast<const u8*>(start);
  // Removes records in the half-open range from start to start + size; one that begins exactly at
  // the end belongs to the next block and stays.
  s_backpatch_records.erase(s_backpatch_records.lower_bound(begin), s_backpatch_records.lower_bound(begin + size));
}

// --- Links ---------------------------------------------------------------------------------------

void BacklinkBlocks(u32 pc, const void* destination)
{
  if (!g_settings.cpu_recompiler_block_linking)
    return;

  auto [begin, end] = s_block_link_sites.equal_range(pc);
  for (auto it = begin; it != end; ++it)
  {
    u8* site = static_cast<u8*>(it->second);
    // An x86 near jump is five bytes, and its displacement counts from the byte after it. A site
    // at 0x1000 with a destination of 0x1200 gets 0x1200 - 0x1005 = 0x1FB. Both ends must lie
    // within 2 GiB, which holds inside the one code storage.
    const s32 displacement = static_cast<s32>(reinterpret_cast<intptr_t>(destination) -
                                              reinterpret_cast<intptr_t>(site + 5));
    site[0] = 0xE9;
    std::memcpy(site + 1, &displacement, sizeof(displacement));
  }
}

// Records the jump and returns where it should go for now; the caller emits the jump itself.
// Recording it even when the target is not compiled lets BacklinkBlocks redirect it later. A stale
// target gets the compile stub, so it is checked before it runs again.
const void* AddBlockLink(Block* source, void* jump_site, u32 target_pc)
{
  // A block linking to itself while it is compiled has no code yet: the compile stub stands in until
  // the block's code is entered and its links are pointed at it.
  const Block* target = LookupBlock(target_pc);
  const void* destination = HasBlockTable(target_pc) ? g_stub_compile_block : g_stub_interpret_block;
  if (target && target->state == BlockState::Current && target->host_code)
    destination = target->host_code;
  else if (target && target->state == BlockState::InterpretOnly)
    destination = g_stub_interpret_block;

  Assert(source->out_link_count < std::size(source->out_links));
  s_block_link_sites.emplace(target_pc, jump_site);
  s_link_site_targets[jump_site] = target_pc;
  source->out_links[source->out_link_count++] = jump_site;
  return destination;
}

void InvalidateBlockCode(Block* block, BlockState new_state)
{
  // A block that runs uncached keeps no copy that could go stale: it reads memory every time.
  if (block->state == BlockState::InterpretOnly)
    return;
  // In the other states the entry and incoming jumps already lead to the compile stub, so only the
  // state changes.
  if (block->state == BlockState::Current)
  {
    SetHostCodeEntry(block->pc, g_stub_compile_block);
    BacklinkBlocks(block->pc, g_stub_compile_block);
  }
  block->state = new_state;
}

// --- RAM pages -----------------------------------------------------------------------------------

bool IsRAMAddress(u32 pc)
{
  // Masking off the segment makes 0x00010000, 0x80010000 and 0xA0010000 the same physical address;
  // the limit includes the RAM mirrors.
  return (pc & PHYSICAL_MASK) < Bus::g_ram_mirror_end;
}

u32 GetRAMCodePage(u32 pc)
{
  // Mirrors fold onto one page: with an address mask of 0x1FFFFF, 0x80212340 becomes 0x12340,
  // which is page 0x12.
  return (pc & Bus::g_ram_address_mask) >> CODE_PAGE_SHIFT;
}

PageProtectionMode GetExpectedProtection(const Block* block)
{
  // Page protection covers the page a block starts on. A delay slot on the following page could
  // change without a fault reaching this block, so its words are compared instead.
  if (block->flags & BlockFlags::DelaySlotOnNextPage)
    return PageProtectionMode::ManualProtection;
  if (IsRAMAddress(block->pc))
    return s_code_pages[GetRAMCodePage(block->pc)].mode;
  return PageProtectionMode::NoProtection;
}

bool BlockMatchesMemory(const Block* block)
{
  const u32* words = block->Instructions();
  if (IsRAMAddress(block->pc))
  {
    const u32 offset = block->pc & Bus::g_ram_address_mask;
    if (offset + block->size * sizeof(u32) <= Bus::g_ram_size)
      return std::memcmp(Bus::g_ram_base + offset, words, block->size * sizeof(u32)) == 0;
  }

  // Outside RAM (or wrapping past its end): compare with what a block read sees now.
  for (u32 i = 0; i < block->size; i++)
  {
    u32 word;
    if (!SafeReadInstruction(block->pc + i * sizeof(u32), &word) || word != words[i])
      return false;
  }
  return true;
}

void RemoveBlockFromPageList(Block* block)
{
  CodePageInfo& info = s_code_pages[GetRAMCodePage(block->pc)];
  Block* prev = nullptr;
  for (Block* cur = info.first_block; cur; prev = cur, cur = cur->next_block_in_page)
  {
    // A block that is not on the list is left as it is. The page keeps its protection even when
    // the list becomes empty.
    if (cur != block)
      continue;
    (prev ? prev->next_block_in_page : info.first_block) = cur->next_block_in_page;
    if (info.last_block == cur)
      info.last_block = prev;
    break;
  }
  block->next_block_in_page = nullptr;
}

// The block must not be on a list already: appending it twice would make the chain loop.
// Registering the page with the bus comes with it, so writes there are noticed.
void AddBlockToPageList(Block* block)
{
  const u32 page = GetRAMCodePage(block->pc);
  Bus::SetRAMCodePage(page);
  CodePageInfo& info = s_code_pages[page];
  if (info.last_block)
    info.last_block->next_block_in_page = block;
  else
    info.first_block = block;
  info.last_block = block;
}

// --- Invalidation --------------------------------------------------------------------------------

void InvalidateBlocksInPage(u32 page)
{
  if (page >= CODE_PAGE_COUNT)
    return;

  // A block running on the page may have its own words ahead rewritten.
  CodePageInfo& info = s_code_pages[page];
  if (Bus::IsRAMCodePage(page) || info.first_block)
    g_state.code_rewritten = true;

  if (Bus::IsRAMCodePage(page))
  {
    Bus::g_ram_code_bits[page / 64] &= ~(u64(1) << (page % 64));
    // The page has to be writable before the fault handler returns, or the retried store would
    // fault again without end.
    Bus::SetRAMPageWritable(page, true);
  }

  const u32 now = SystemHooks::GetFrameNumber();
  const u32 delta = now - info.window_start_frame;
  info.invalidations++;

  BlockState new_state = BlockState::Stale;
  // Five invalidations within a 60-frame window switch the page. With a window starting at frame
  // 100 and further ones at 110, 120, 130 and 140, the last finds a count of 5 and a delta of 40.
  // One at frame 160 would instead open a new window with a count of 1. Opening a window does not
  // change the mode.
  if (delta >= 60)
  {
    info.invalidations = 1;
    info.window_start_frame = now;
  }
  else if (info.invalidations >= 5)
  {
    DEV_LOG("{} invalidations in {} frames to page {} [0x{:08X} -> 0x{:08X}], switching to manual protection",
            info.invalidations, delta, page, page * 4096, page * 4096 + 4096);
    info.mode = PageProtectionMode::ManualProtection;
    // Existing code was compiled for write protection and has no check of its own words, so it may
    // not be revalidated, even if memory still matches.
    new_state = BlockState::MustRecompile;
  }

  for (Block* block = info.first_block; block;)
  {
    InvalidateBlockCode(block, new_state);
    Block* next = block->next_block_in_page;
    // Cleared because CreateBlock asserts that a record it reuses is on no page list.
    block->next_block_in_page = nullptr;
    block = next;
  }
  info.first_block = nullptr;
  info.last_block = nullptr;
}

void NoteDeviceWrite(u32 address, u32 size)
{
  if (size == 0 || !s_manual_code_pages.any())
    return;
  const u32 first = address & ~((1u << CODE_PAGE_SHIFT) - 1);
  // Rounds the range out to whole pages: 8 bytes at 0x1FFC give a first page at 0x1000 and a count
  // of 2. The cap stops a transfer longer than RAM from testing wrapped pages again.
  const u32 pages = std::min<u32>(CODE_PAGE_COUNT, (address + size - first + (1u << CODE_PAGE_SHIFT) - 1) >> CODE_PAGE_SHIFT);
  for (u32 i = 0; i < pages; i++)
  {
    if (s_manual_code_pages.test(GetRAMCodePage(first + (i << CODE_PAGE_SHIFT))))
    {
      // Raises the flag only and leaves the blocks as they are; one marked page is enough, so the
      // search stops.
      g_state.code_rewritten = true;
      return;
    }
  }
}

void DiscardManuallyProtectedBlock(u32 pc)
{
  DEV_LOG("Discard block {:08X} with manual protection", pc);
  Block* block = LookupBlock(pc);
  Assert(block);
  // MustRecompile makes the call below skip revalidation, so the block is read again from memory.
  InvalidateBlockCode(block, BlockState::MustRecompile);
  CompileOrRevalidateBlock(pc);
}

void InvalidateRange(u32 start, u32 size)
{
  if (size == 0)
    return;
  const u32 end = start + size - 1;
  // A range that wraps past the top of the address space is ignored.
  if ((start >> 16) > (end >> 16))
    return;

  bool any_code = false;
  // A cheap test on 64 KiB pages spares the walk over all blocks when nothing was ever cached in
  // the range.
  for (u32 page = start >> 16; page <= (end >> 16) && !any_code; page++)
    any_code = s_physical_code_pages.test(page);
  if (!any_code)
    return;

  u32 count = 0;
  for (Block* block : s_blocks)
  {
    const u64 p = block->pc & PHYSICAL_MASK;
    // Exact overlap in 64 bits, so sums near the top do not wrap. A four-word block at 0x1F000010
    // ends at 0x1F000020 and is untouched by a range starting there. Stale blocks keep their host
    // code and return to use if memory matches again.
    if (p < static_cast<u64>(start) + size && p + 4 * static_cast<u64>(block->size) > start)
    {
      InvalidateBlockCode(block, BlockState::Stale);
      count++;
    }
  }
  DEV_LOG("Invalidated {} compiled block(s) in physical range 0x{:08X}-0x{:08X}.", count, start, end);
}

void InvalidateRAMBlocks()
{
  // Unlike InvalidateBlocksInPage, this does not count towards the switch to manual protection.
  // The lists are dropped whole, so each block's own link is cleared as well.
  for (Block* block : s_blocks)
  {
    if (!IsRAMAddress(block->pc))
      continue;
    InvalidateBlockCode(block, BlockState::Stale);
    block->next_block_in_page = nullptr;
  }
  for (CodePageInfo& info : s_code_pages)
    info.first_block = info.last_block = nullptr;
  Bus::ClearRAMCodePageFlags();
}

// --- Fastmem faults ------------------------------------------------------------------------------

PageFaultHandler::HandlerResult HandleFastmemException(void* exception_pc, void* fault_address, bool is_write)
{
  using PageFaultHandler::HandlerResult;
  const uintptr_t fault = reinterpret_cast<uintptr_t>(fault_address);
  const uintptr_t ram = reinterpret_cast<uintptr_t>(Bus::g_ram_base);
  // A write through the host's own RAM mapping. Lifting the protection and resuming repeats the
  // store, which then succeeds.
  if (Bus::g_ram_base && fault >= ram && fault < ram + Bus::g_ram_size)
  {
    const u32 offset = static_cast<u32>(fault - ram);
    const u32 page = (offset & Bus::g_ram_address_mask) >> CODE_PAGE_SHIFT;
    DEV_LOG("Page fault on protected RAM @ 0x{:08X} (page #{}), invalidating code cache.", offset, page);
    InvalidateBlocksInPage(page);
    return HandlerResult::ContinueExecution;
  }

  // The MMap base while the cache is isolated has nothing behind it: every access faults and finds its
  // record.
  u32 guest_address = 0xFFFFFFFFu;
  const uintptr_t base = reinterpret_cast<uintptr_t>(g_state.fastmem_base);
  if (g_settings.cpu_fastmem_mode == CPUFastmemMode::MMap && base && fault >= base && (fault - base) <= 0xFFFFFFFFu)
  {
    guest_address = static_cast<u32>(fault - base);

    // RAM is mapped at the start of three segments only: elsewhere (KSEG2, KUSEG above 512 MiB) a
    // write to a RAM physical address faults for want of a mapping, and must be patched.
    const u32 segment_base = guest_address & 0xE0000000u;
    const bool ram_view = std::find(Bus::SEGMENT_BASES.begin(), Bus::SEGMENT_BASES.end(), segment_base) !=
                            Bus::SEGMENT_BASES.end() &&
                          (guest_address - segment_base) < std::min(Bus::g_ram_size, Bus::g_ram_mirror_end);
    // A store to a mapped RAM view can fault only because of code protection, so the page is
    // invalidated and the access stays fast. With the cache isolated the store must not reach RAM,
    // so it goes on to be patched.
    if (is_write && !(g_state.SR & SRBits::IsC) && ram_view)
    {
      DEV_LOG("Ignoring fault due to RAM write @ 0x{:08X}", guest_address);
      InvalidateBlocksInPage((guest_address & Bus::g_ram_address_mask) >> CODE_PAGE_SHIFT);
      return HandlerResult::ContinueExecution;
    }
  }

  DEV_LOG("Page fault handler invoked at PC={} Address={} {}, fastmem offset {:08X}", exception_pc, fault_address,
          is_write ? "(write)" : "(read)", guest_address);

  const auto it = s_backpatch_records.find(exception_pc);
  if (it == s_backpatch_records.end())
  {
    ERROR_LOG("No backpatch info found for {}", exception_pc);
    // The fault did not come from a recorded access, so it is passed on to the next handler.
    return HandlerResult::ExecuteNextHandler;
  }

  const LoadStoreBackpatchInfo& info = it->second;
  DEV_LOG("Backpatching {} at {}[{}] (pc {:08X} addr {:08X}): Bitmask {:08X} Addr {} Data {} Size {} Signed {:02X}",
          info.is_load ? "load" : "store", exception_pc, info.code_size, info.guest_pc, guest_address,
          info.saved_host_regs, static_cast<u32>(info.address_reg), static_cast<u32>(info.data_reg),
          1u << info.access_size, static_cast<u32>(info.is_signed));

  if (g_settings.cpu_execution_mode == CPUExecutionMode::NewRec)
  {
    NewRec::BackpatchLoadStore(exception_pc, info);
    if (Block* block = LookupBlock(info.block_pc))
    {
      DEV_LOG("Queuing block {:08X} for recompilation due to backpatch", block->pc);
      if (IsRAMAddress(block->pc) && block->protection == PageProtectionMode::WriteProtection)
        RemoveBlockFromPageList(block);
      InvalidateBlockCode(block, BlockState::MustRecompile);
      // Restarts the recompile count at 1. The coming CreateBlock makes it 2, below the limit of
      // 3, so a block whose accesses fault one after another is not pushed into the uncached
      // interpreter.
      block->recompile_window_frame = SystemHooks::GetFrameNumber();
      block->recompile_count = 1;
    }
  }
  else
  {
    Recompiler::CodeGenerator::BackpatchLoadStore(exception_pc, info);
  }

  // Must come before the erase: info refers into the record that the erase destroys.
  s_slowmem_pcs.insert(info.guest_pc);
  s_backpatch_records.erase(it);
  return HandlerResult::ContinueExecution;
}

void AddLoadStoreInfo(void* code_address, u32 code_size, u32 guest_pc, const void* slow_path_address)
{
  LoadStoreBackpatchInfo info = {};
  info.slow_path_address = slow_path_address;
  info.guest_pc = guest_pc;
  info.block_pc = 0;
  info.code_size = static_cast<u8>(code_size);
  // emplace leaves an existing key alone, so an old record at a reused code address has to go
  // first.
  s_backpatch_records.erase(code_address);
  s_backpatch_records.emplace(code_address, info);
}

void AddRegisterLoadStoreInfo(void* code_address, u32 code_size, u32 guest_pc, u32 block_pc, u32 cycles,
                              u32 saved_host_regs, u8 address_reg, u8 data_reg, u32 access_size, bool is_signed,
                              bool is_load)
{
  LoadStoreBackpatchInfo info = {};
  info.saved_host_regs = saved_host_regs;
  info.cycles = static_cast<u16>(cycles);
  info.address_reg = address_reg & 0x1F;
  info.data_reg = data_reg & 0x1F;
  // Log2 of the width: 0, 1 and 2 stand for 1, 2 and 4 bytes. The fields are narrow, so register
  // numbers are cut to five bits and code_size must stay below 256.
  info.access_size = access_size & 3;
  info.is_signed = is_signed;
  info.is_load = is_load;
  info.guest_pc = guest_pc;
  info.block_pc = block_pc;
  info.code_size = static_cast<u8>(code_size);
  s_backpatch_records.erase(code_address);
  s_backpatch_records.emplace(code_address, info);
}

const LoadStoreBackpatchInfo* FindBackpatchRecord(const void* code_address)
{
  const auto it = s_backpatch_records.find(code_address);
  // The pointer stays valid until that record is erased; adding other records does not move it.
  return (it != s_backpatch_records.end()) ? &it->second : nullptr;
}

bool IsSlowMemoryPC(u32 guest_pc)
{
  return s_slowmem_pcs.contains(guest_pc);
}

} // namespace CPU::CodeCache
