// Host memory behind the guest map: the shared memory object with RAM and BIOS, the handler
// tables, the fastmem arena and lookup table, and the write protection of RAM code pages.
#include "core/bus.h"
#include "core/bus_private.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core.h"
#include "core/system_hooks.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"
#include "common/memmap.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

LOG_CHANNEL(Bus);

// Guest memory as seen by external tools: the unprotected RAM view and its size.
extern "C" {
[[gnu::visibility("default")]] u8* RAM = nullptr;
[[gnu::visibility("default")]] u32 RAM_SIZE = 0;
[[gnu::visibility("default")]] u32 RAM_MASK = 0;
}

namespace Bus {

u8* g_ram_base = nullptr;
u8* g_unprotected_ram_base = nullptr;
u32 g_ram_size = 0;
u32 g_ram_address_mask = 0;
u32 g_ram_mirror_end = 0;
u8* g_bios_base = nullptr;
bool g_no_direct_bios_access = false;
MemoryHandlerTable g_memory_handlers = nullptr;
MemoryHandlerTable g_memory_handlers_isc = nullptr;
std::array<u64, RAM_CODE_PAGE_COUNT / 64> g_ram_code_bits = {};

CPUFastmemMode g_fastmem_mode = CPUFastmemMode::Disabled;
u8* g_fastmem_arena_base = nullptr;
u8** g_fastmem_lut = nullptr;

namespace {

// Guest memory object: RAM, then the BIOS. It is the only object that may be exported, so it
// holds guest bytes only; the handler tables (host pointers) live in an object of their own.
inline constexpr u32 MEMORY_OBJECT_RAM_OFFSET = 0;
inline constexpr u32 MEMORY_OBJECT_BIOS_OFFSET = RAM_MAX_SIZE;
inline constexpr u32 MEMORY_OBJECT_SIZE = RAM_MAX_SIZE + BIOS_SIZE;
inline constexpr size_t HANDLER_TABLE_SET_ENTRIES = MEMORY_LUT_SIZE * MEMORY_LUT_KIND_COUNT;
inline constexpr size_t HANDLER_TABLES_SIZE = HANDLER_TABLE_SET_ENTRIES * 2 * sizeof(void*);

// Long runs of one handler (most of the 4 GiB space is unmapped) are filled block by block with
// a private mapping of a file that holds a block of that handler: the run's pages are shared
// until written, so filling the 96 MiB of tables touches a few hundred pages, not 24576.
inline constexpr size_t HANDLER_BLOCK_SIZE = 256 * 1024;
inline constexpr size_t HANDLER_BLOCK_ENTRIES = HANDLER_BLOCK_SIZE / sizeof(void*);
static_assert(HANDLER_TABLES_SIZE % HANDLER_BLOCK_SIZE == 0);

// A file of HANDLER_BLOCK_ENTRIES copies of one handler.
struct HandlerBlockFile
{
  void* handler;
  int fd;
};

// The guest memory object with its views, and the handler tables.
struct MemoryMap
{
  MemMap::SharedMemoryHandle memory_handle = nullptr;
  MemMap::SharedMemoryHandle handler_table_handle = nullptr;
  std::string memory_name;
  void** handler_tables = nullptr;
  std::vector<HandlerBlockFile> handler_block_files;
  u8* ram_base = nullptr;
  u8* unprotected_ram_base = nullptr;
  u8* bios_base = nullptr;
};

struct MemoryState
{
  MemoryMap map;

  SharedMemoryMappingArea fastmem_arena;
  // The MMap base while the cache is isolated: 4 GiB with no access, so every inline access faults.
  // A null base would not do: host memory below 4 GiB can be mapped (AddressSanitizer's shadow is).
  SharedMemoryMappingArea isolated_arena;
  std::vector<std::pair<u8*, size_t>> fastmem_ram_views;
  std::unique_ptr<uintptr_t[]> fastmem_lut;
};

MemoryState s_state;

// --- Fastmem ------------------------------------------------------------------------------------

void UnmapFastmemViews()
{
  for (const auto& [base, size] : s_state.fastmem_ram_views)
    s_state.fastmem_arena.Unmap(base, size);
  s_state.fastmem_ram_views.clear();
}

bool ProtectFastmemPage(u8* view_base, u32 page, bool writable)
{
  return MemMap::MemProtect(view_base + (page << HOST_PAGE_SHIFT), HOST_PAGE_SIZE,
                            writable ? PageProtect::ReadWrite : PageProtect::ReadOnly);
}

void MapFastmemViews()
{
  const u32 view_size = std::min(g_ram_size, g_ram_mirror_end);
  if (view_size == 0)
    return;

  for (const u32 segment : SEGMENT_BASES)
  {
    u8* const map_base = s_state.fastmem_arena.OffsetPointer(segment);
    u8* view = s_state.fastmem_arena.Map(s_state.map.memory_handle, MEMORY_OBJECT_RAM_OFFSET, map_base, view_size,
                                         PageProtect::ReadWrite);
    if (!view)
    {
      ERROR_LOG("Failed to map RAM at fastmem area {} (size 0x{:X})", static_cast<void*>(map_base), view_size);
      continue;
    }

    bool protected_ok = true;
    for (u32 page = 0; page < (view_size >> HOST_PAGE_SHIFT); page++)
    {
      if (IsRAMCodePage(page) && !ProtectFastmemPage(view, page, false))
      {
        ERROR_LOG("Failed to write-protect code page at {}", static_cast<void*>(view + (page << HOST_PAGE_SHIFT)));
        protected_ok = false;
        break;
      }
    }
    if (!protected_ok)
    {
      s_state.fastmem_arena.Unmap(view, view_size);
      continue;
    }

    s_state.fastmem_ram_views.emplace_back(view, view_size);
  }
}

// entry[address >> 12] + address is the host address: RAM pages land in the RAM view, every other
// page in the never-mapped first page of the host address space, so the access faults.
void BuildFastmemLUT()
{
  if (!s_state.fastmem_lut)
  {
    s_state.fastmem_lut.reset(new (std::nothrow) uintptr_t[FASTMEM_LUT_SIZE]);
    Assert(s_state.fastmem_lut);
    g_fastmem_lut = reinterpret_cast<u8**>(s_state.fastmem_lut.get());
    INFO_LOG("Fastmem base (software): {}", static_cast<void*>(g_fastmem_lut));
  }

  uintptr_t* const lut = s_state.fastmem_lut.get();
  for (size_t i = 0; i < FASTMEM_LUT_SIZE; i++)
    lut[i] = uintptr_t(0) - static_cast<uintptr_t>((i & (MEMORY_LUT_SIZE - 1)) << HOST_PAGE_SHIFT);

  const uintptr_t ram_base = reinterpret_cast<uintptr_t>(g_ram_base);
  for (u32 offset = 0; offset < g_ram_mirror_end; offset += HOST_PAGE_SIZE)
  {
    for (const u32 segment : SEGMENT_BASES)
    {
      const u32 address = segment + offset;
      lut[address >> HOST_PAGE_SHIFT] = ram_base + (offset & g_ram_address_mask) - address;
    }
  }
}

// --- Memory map objects -------------------------------------------------------------------------

void UnmapView(u8*& view, size_t size)
{
  if (!view)
    return;
  MemMap::UnmapSharedMemory(view, size);
  view = nullptr;
}

void SetRAMPageProtection(u32 page, bool writable)
{
  u8* const host_page = g_ram_base + (page << HOST_PAGE_SHIFT);
  if (!MemMap::MemProtect(host_page, HOST_PAGE_SIZE, writable ? PageProtect::ReadWrite : PageProtect::ReadOnly))
  {
    ERROR_LOG("Failed to set RAM host page {} ({}) to {}", page, static_cast<void*>(host_page),
              writable ? "read-write" : "read-only");
  }

  if (g_fastmem_mode != CPUFastmemMode::MMap)
    return;

  const u32 page_offset = page << HOST_PAGE_SHIFT;
  for (const auto& [base, size] : s_state.fastmem_ram_views)
  {
    if (size > page_offset && !ProtectFastmemPage(base, page, writable))
    {
      ERROR_LOG("Failed to {} code page {} (0x{:08X}) @ {}", writable ? "unprotect" : "protect", page, page_offset,
                static_cast<void*>(base + page_offset));
    }
  }
}
} // namespace

void PublishRAMSize()
{
  RAM_SIZE = g_ram_size;
  RAM_MASK = g_ram_address_mask;
}

bool IsSupportedRAMSize(u32 size)
{
  return size == RAM_2MB_SIZE || size == RAM_4MB_SIZE || size == RAM_8MB_SIZE || size == RAM_MAX_SIZE;
}

void ApplyRAMSize(u32 size)
{
  g_ram_size = size;
  g_ram_address_mask = size - 1;
  PublishRAMSize();
}

// --- Handler table fills -----------------------------------------------------------------------

namespace {

// The block file of a handler, made on first use; -1 when the host refuses one.
int GetHandlerBlockFile(MemoryMap& map, void* handler)
{
  for (const HandlerBlockFile& file : map.handler_block_files)
  {
    if (file.handler == handler)
      return file.fd;
  }

  int fd = memfd_create("vorlax_handlers", MFD_CLOEXEC);
  if (fd >= 0 && fd <= STDERR_FILENO)
  {
    // Never take the place of a closed standard stream.
    const int kept_fd = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = kept_fd;
  }
  if (fd < 0)
    return -1;
  void* block = MAP_FAILED;
  if (ftruncate(fd, HANDLER_BLOCK_SIZE) == 0)
    block = mmap(nullptr, HANDLER_BLOCK_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (block == MAP_FAILED)
  {
    close(fd);
    return -1;
  }
  std::fill_n(static_cast<void**>(block), HANDLER_BLOCK_ENTRIES, handler);
  munmap(block, HANDLER_BLOCK_SIZE);
  map.handler_block_files.push_back({handler, fd});
  return fd;
}

// Replaces one block of the tables with a private copy-on-write view of the handler's block
// file. A refused view is written entry by entry instead.
void MapHandlerBlock(MemoryMap& map, void** block, void* handler)
{
  const int fd = GetHandlerBlockFile(map, handler);
  if (fd >= 0 &&
      mmap(block, HANDLER_BLOCK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == block)
  {
    return;
  }

  // A failed fixed mapping may have left the range unmapped: put plain memory back first.
  if (mmap(block, HANDLER_BLOCK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
      block)
  {
    Panic("Failed to map memory for LUTs");
  }
  std::fill_n(block, HANDLER_BLOCK_ENTRIES, handler);
}

} // namespace

void FillHandlerEntries(void** first, size_t count, void* handler)
{
  void** const tables = s_state.map.handler_tables;
  const bool in_tables = tables && first >= tables && count <= HANDLER_TABLES_SIZE / sizeof(void*) &&
                         static_cast<size_t>(first - tables) <= HANDLER_TABLES_SIZE / sizeof(void*) - count;
  if (!in_tables)
  {
    std::fill_n(first, count, handler);
    return;
  }

  // Whole blocks by mapping, the partial blocks at either end by writing.
  const size_t begin = static_cast<size_t>(first - tables);
  const size_t end = begin + count;
  const size_t block_begin = (begin + HANDLER_BLOCK_ENTRIES - 1) / HANDLER_BLOCK_ENTRIES * HANDLER_BLOCK_ENTRIES;
  const size_t block_end = end / HANDLER_BLOCK_ENTRIES * HANDLER_BLOCK_ENTRIES;
  if (block_begin >= block_end)
  {
    std::fill_n(first, count, handler);
    return;
  }

  std::fill(tables + begin, tables + block_begin, handler);
  for (size_t entry = block_begin; entry < block_end; entry += HANDLER_BLOCK_ENTRIES)
    MapHandlerBlock(s_state.map, tables + entry, handler);
  std::fill(tables + block_end, tables + end, handler);
}

// --- Process lifetime ---------------------------------------------------------------------------

namespace {

void DestroyMemoryMap(MemoryMap& map)
{
  if (map.handler_tables)
    MemMap::UnmapSharedMemory(map.handler_tables, HANDLER_TABLES_SIZE);
  for (const HandlerBlockFile& file : map.handler_block_files)
    close(file.fd);
  if (map.handler_table_handle)
    MemMap::DestroySharedMemory(map.handler_table_handle);
  UnmapView(map.bios_base, BIOS_SIZE);
  UnmapView(map.unprotected_ram_base, RAM_MAX_SIZE);
  UnmapView(map.ram_base, RAM_MAX_SIZE);
  if (map.memory_handle)
    MemMap::DestroySharedMemory(map.memory_handle);
  map = {};
}

// Builds a complete map beside the current one; on failure nothing of it is left.
bool CreateMemoryMap(MemoryMap* map, bool export_shared_memory, Error* error)
{
  INFO_LOG("Allocating{} shared memory map.", export_shared_memory ? " EXPORTED" : "");
  if (export_shared_memory)
  {
    map->memory_name = fmt::format("{}_{}", "vorlax", static_cast<long>(getpid()));
    INFO_LOG("Shared memory object name is \"{}\".", map->memory_name);
  }

  map->memory_handle = MemMap::CreateSharedMemory(map->memory_name.c_str(), MEMORY_OBJECT_SIZE, error);
  if (!map->memory_handle)
  {
    if (error)
      error->SetString(error->GetDescription() + "\nYou may need to close some programs to free up additional memory.");
    *map = {};
    return false;
  }

  const auto fail = [map, error](const char* message) {
    Error::SetStringView(error, message);
    DestroyMemoryMap(*map);
    return false;
  };

  map->ram_base = static_cast<u8*>(
    MemMap::MapSharedMemory(map->memory_handle, MEMORY_OBJECT_RAM_OFFSET, nullptr, RAM_MAX_SIZE));
  map->unprotected_ram_base = static_cast<u8*>(
    MemMap::MapSharedMemory(map->memory_handle, MEMORY_OBJECT_RAM_OFFSET, nullptr, RAM_MAX_SIZE));
  if (!map->ram_base || !map->unprotected_ram_base)
    return fail("Failed to map memory for RAM");
  VERBOSE_LOG("RAM is mapped at {}.", static_cast<void*>(map->ram_base));

  map->bios_base = static_cast<u8*>(
    MemMap::MapSharedMemory(map->memory_handle, MEMORY_OBJECT_BIOS_OFFSET, nullptr, BIOS_SIZE));
  if (!map->bios_base)
    return fail("Failed to map memory for BIOS");
  VERBOSE_LOG("BIOS is mapped at {}.", static_cast<void*>(map->bios_base));

  // Never exported: the tables hold host pointers.
  map->handler_table_handle = MemMap::CreateSharedMemory(nullptr, HANDLER_TABLES_SIZE, error);
  if (map->handler_table_handle)
  {
    map->handler_tables = static_cast<void**>(
      MemMap::MapSharedMemory(map->handler_table_handle, 0, nullptr, HANDLER_TABLES_SIZE));
  }
  if (!map->handler_tables)
    return fail("Failed to map memory for LUTs");
  VERBOSE_LOG("LUTs are mapped at {}.", static_cast<void*>(map->handler_tables));
  return true;
}

// Makes the map the machine's: the globals point into it and its handler tables are filled.
void InstallMemoryMap(MemoryMap&& map)
{
  s_state.map = std::move(map);
  g_ram_base = s_state.map.ram_base;
  g_unprotected_ram_base = s_state.map.unprotected_ram_base;
  g_bios_base = s_state.map.bios_base;
  g_memory_handlers = s_state.map.handler_tables;
  g_memory_handlers_isc = s_state.map.handler_tables + HANDLER_TABLE_SET_ENTRIES;
  FillHandlerTables();

  RAM = g_unprotected_ram_base;
  PublishRAMSize();
}

} // namespace

bool AllocateMemoryMap(bool export_shared_memory, Error* error)
{
  MemoryMap map;
  if (!CreateMemoryMap(&map, export_shared_memory, error))
    return false;
  InstallMemoryMap(std::move(map));
  return true;
}

bool AllocateMemory(bool export_shared_memory, Error* error)
{
  if (!AllocateMemoryMap(export_shared_memory, error))
    return false;

  s_state.fastmem_arena.Destroy();
  s_state.isolated_arena.Destroy();
  if (!s_state.fastmem_arena.Create(FASTMEM_ARENA_SIZE) || !s_state.isolated_arena.Create(FASTMEM_ARENA_SIZE))
  {
    Error::SetStringView(error, "Failed to create fastmem arena");
    s_state.fastmem_arena.Destroy();
    s_state.isolated_arena.Destroy();
    s_state.fastmem_lut.reset();
    g_fastmem_lut = nullptr;
    ReleaseMemory();
    return false;
  }

  g_fastmem_arena_base = s_state.fastmem_arena.BasePointer();
  INFO_LOG("Fastmem base: {}", static_cast<void*>(g_fastmem_arena_base));
  return true;
}

void ReleaseMemory()
{
  RAM = nullptr;
  RAM_SIZE = 0;
  RAM_MASK = 0;
  g_memory_handlers = nullptr;
  g_memory_handlers_isc = nullptr;
  g_ram_base = nullptr;
  g_unprotected_ram_base = nullptr;
  g_bios_base = nullptr;
  DestroyMemoryMap(s_state.map);
}

bool ReallocateMemoryMap(bool export_shared_memory, Error* error)
{
  // An exported map keeps its name; making it again would take the name from under it.
  if (s_state.map.memory_handle && export_shared_memory == !s_state.map.memory_name.empty())
    return true;

  // The new map exists before the old one goes, so a failure leaves the machine on the old one.
  MemoryMap map;
  if (!CreateMemoryMap(&map, export_shared_memory, error))
    return false;

  const bool keep_contents = SystemHooks::IsSystemValid() && g_ram_base;
  const CPUFastmemMode fastmem_mode = g_fastmem_mode;
  if (keep_contents)
  {
    // Compiled code refers to the old views.
    for (u32 page = 0; page < RAM_CODE_PAGE_COUNT; page++)
      CPU::CodeCache::InvalidateBlocksInPage(page);
    ClearRAMCodePageFlags();
    UpdateFastmemViews(CPUFastmemMode::Disabled);
    std::memcpy(map.ram_base, g_ram_base, g_ram_size);
    std::memcpy(map.bios_base, g_bios_base, BIOS_SIZE);
  }

  ReleaseMemory();
  InstallMemoryMap(std::move(map));

  if (keep_contents)
  {
    SetHandlers();
    UpdateFastmemViews(fastmem_mode);
    CPU::UpdateMemoryPointers();
  }

  return true;
}

void Shutdown()
{
  UnmapFastmemViews();
  g_fastmem_mode = CPUFastmemMode::Disabled;
  CPU::g_state.fastmem_base = nullptr;
  g_ram_address_mask = 0;
  g_ram_size = 0;
  g_ram_mirror_end = 0;
  PublishRAMSize();
}

// --- Fastmem ------------------------------------------------------------------------------------

void UpdateFastmemViews(CPUFastmemMode mode)
{
  UnmapFastmemViews();
  g_fastmem_mode = mode;

  switch (mode)
  {
    case CPUFastmemMode::MMap:
      MapFastmemViews();
      break;
    case CPUFastmemMode::LUT:
      BuildFastmemLUT();
      break;
    default:
      break;
  }
}

u8* GetFastmemBase(bool isolate_cache)
{
  switch (g_fastmem_mode)
  {
    case CPUFastmemMode::LUT:
      return reinterpret_cast<u8*>(isolate_cache ? (g_fastmem_lut + MEMORY_LUT_SIZE) : g_fastmem_lut);
    case CPUFastmemMode::MMap:
      return isolate_cache ? s_state.isolated_arena.BasePointer() : g_fastmem_arena_base;
    default:
      return nullptr;
  }
}

MemoryHandlerTable GetMemoryHandlers(bool isolate_cache)
{
  return isolate_cache ? g_memory_handlers_isc : g_memory_handlers;
}

// --- RAM code pages -----------------------------------------------------------------------------

void SetRAMCodePage(u32 page)
{
  if (IsRAMCodePage(page))
    return;
  g_ram_code_bits[page / 64] |= u64(1) << (page % 64);
  SetRAMPageWritable(page, false);
}

void SetRAMPageWritable(u32 page, bool writable)
{
  SetRAMPageProtection(page, writable);
}

void ClearRAMCodePageFlags()
{
  g_ram_code_bits = {};

  if (g_ram_base && g_ram_size > 0 && !MemMap::MemProtect(g_ram_base, g_ram_size, PageProtect::ReadWrite))
    ERROR_LOG("Failed to restore RAM protection to read-write.");

  if (g_fastmem_mode != CPUFastmemMode::MMap)
    return;

  for (const auto& [base, size] : s_state.fastmem_ram_views)
  {
    if (!MemMap::MemProtect(base, size, PageProtect::ReadWrite))
      ERROR_LOG("Failed to unprotect code pages for fastmem view @ {}", static_cast<void*>(base));
  }
}

} // namespace Bus
