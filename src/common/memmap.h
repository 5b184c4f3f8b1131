// Shared memory objects, views of them, a reserved arena to place views in,
// page protection and the executable buffer for generated code.
#pragma once

#include "common/types.h"

#include <map>
#include <optional>

class Error;

// Access rights of a range of pages.
enum class PageProtect : u8
{
  NoAccess,
  ReadOnly,
  ReadWrite,
  ReadExecute,
  ReadWriteExecute,
};

namespace MemMap {

// A shared memory object; null when absent. Internally the object's descriptor.
using SharedMemoryHandle = void*;

// Page size the program is built for.
inline constexpr size_t HOST_PAGE_SIZE = 4096;

// Generated code reaches the program's functions with 32-bit relative calls and jumps.
inline constexpr size_t JIT_MAX_DISPLACEMENT = 0x80000000u;

// Creates a read-write shared memory object of `size` bytes. An empty or null name makes it
// anonymous; a name makes it visible to other programs (owner-only access) until destroyed.
SharedMemoryHandle CreateSharedMemory(const char* name, u64 size, Error* error);
void DestroySharedMemory(SharedMemoryHandle handle);

// Maps `size` bytes of the object, from `offset`, read-write at `baseaddr`, or wherever the system
// chooses when `baseaddr` is null. A fixed address that is already in use is refused (null).
void* MapSharedMemory(SharedMemoryHandle handle, u64 offset, void* baseaddr, size_t size);
void UnmapSharedMemory(void* baseaddr, size_t size);

bool MemProtect(void* baseaddr, size_t size, PageProtect mode);

// Executable memory within JIT_MAX_DISPLACEMENT of every byte of the program's image, so rel32 calls
// and jumps reach the program's functions in both directions. Null (with `error` filled) when no such
// place is free: there is no fallback out of reach.
void* AllocateJITMemory(size_t size, Error* error = nullptr);
void ReleaseJITMemory(void* ptr, size_t size);

} // namespace MemMap

// A reserved address range that always stays reserved: views of shared memory are mapped into its
// free parts and replaced by a reservation again when unmapped, so no other allocation takes a gap.
class SharedMemoryMappingArea
{
public:
  struct FreeRange
  {
    size_t start; // offset from the base
    size_t end;   // exclusive

    bool operator==(const FreeRange&) const = default;
  };

  SharedMemoryMappingArea();
  ~SharedMemoryMappingArea();

  SharedMemoryMappingArea(const SharedMemoryMappingArea&) = delete;
  SharedMemoryMappingArea& operator=(const SharedMemoryMappingArea&) = delete;

  ALWAYS_INLINE u8* BasePointer() const { return m_base_ptr; }
  ALWAYS_INLINE size_t GetSize() const { return m_size; }
  ALWAYS_INLINE size_t GetNumPages() const { return m_num_pages; }
  ALWAYS_INLINE size_t GetNumMappings() const { return m_num_mappings; }
  ALWAYS_INLINE u8* OffsetPointer(size_t offset) const { return m_base_ptr + offset; }

  // Reserves `size` bytes (a multiple of the page size) with no access. Destroys any previous range.
  bool Create(size_t size);

  // Releases the range; every view must have been unmapped first.
  void Destroy();

  // Maps a view at `map_base`, which with `map_size` must lie inside one free range. Returns
  // `map_base`, or null (the free ranges unchanged) when the range is not free or the system refuses.
  u8* Map(MemMap::SharedMemoryHandle handle, size_t file_offset, void* map_base, size_t map_size, PageProtect mode);

  // Unmaps a view made by Map(), exactly as it was mapped; its range becomes free and joins free
  // neighbours.
  bool Unmap(void* map_base, size_t map_size);

  // The free range that contains `offset`, if any.
  std::optional<FreeRange> FindPlaceholder(size_t offset) const;

private:
  using PlaceholderMap = std::map<size_t, size_t>;

  size_t OffsetOf(const void* address) const;
  PlaceholderMap::iterator FindPlaceholderIterator(size_t offset);
  bool OverlapsPlaceholder(size_t start, size_t end);

  u8* m_base_ptr = nullptr;
  size_t m_size = 0;
  size_t m_num_pages = 0;
  size_t m_num_mappings = 0;
  PlaceholderMap m_placeholder_ranges;
};
