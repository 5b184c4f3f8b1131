/*
 * Wraps shared memory objects, page protection and allocation of executable memory near the
 * program image, and manages a reserved address range that holds views of shared memory. A handle
 * is a file descriptor cast to a pointer, and a locked table remembers which descriptors also have
 * a name to remove. SharedMemoryMappingArea first reserves its range without access; Map then
 * replaces parts of it by views and Unmap turns them back into reservation. Its map of free
 * ranges, from start offset to exclusive end, has to follow each of these changes. Views must be
 * unmapped before the area is destroyed or created again.
 */
#include "common/memmap.h"
#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

LOG_CHANNEL(MemMap);

// Bounds of the executable's image, provided by the linker.
extern "C" char __executable_start;
// Only the addresses of these two symbols are used, never their contents.
extern "C" char _end;

namespace {

constexpr size_t JIT_SEARCH_STEP = 0x4000000; // 64 MiB

struct State
{
  // Names of exported objects by descriptor, so destroying one also removes its name.
  std::mutex named_objects_lock;
  // Anonymous objects have no entry here, so a missing descriptor just means there is no name to
  // unlink.
  std::unordered_map<int, std::string> named_objects;
};
State s_state;

// The handle is the descriptor number itself and must never be dereferenced.
int HandleToFd(MemMap::SharedMemoryHandle handle)
{
  return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

MemMap::SharedMemoryHandle FdToHandle(int fd)
{
  return reinterpret_cast<MemMap::SharedMemoryHandle>(static_cast<intptr_t>(fd));
}

int ToPosixProtection(PageProtect mode)
{
  switch (mode)
  {
    case PageProtect::NoAccess:
      return PROT_NONE;
    case PageProtect::ReadOnly:
      return PROT_READ;
    case PageProtect::ReadWrite:
      return PROT_READ | PROT_WRITE;
    case PageProtect::ReadExecute:
      return PROT_READ | PROT_EXEC;
    case PageProtect::ReadWriteExecute:
      return PROT_READ | PROT_WRITE | PROT_EXEC;
  }
  // Reached only by a value outside the enumeration, which gets no access.
  return PROT_NONE;
}

// Descriptor 0 would read as a null handle; move low descriptors out of the way.
int KeepAboveStandardDescriptors(int fd)
{
  if (fd > STDERR_FILENO)
    return fd;

  // Takes the lowest free descriptor from 3 upwards. The old one is closed even when this fails,
  // so the caller has nothing left to close, and errno is kept across close() for the caller's
  // error report.
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int saved_errno = errno;
  close(fd);
  errno = saved_errno;
  return moved;
}

int CreateNamedObject(const char* name, Error* error)
{
  const std::string path = fmt::format("/{}", name);
  // O_EXCL makes an existing name fail with EEXIST instead of opening an object that someone else
  // may have mapped.
  int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0 && errno == EEXIST)
  {
    // Left behind by an earlier process with the same id.
    shm_unlink(path.c_str());
    fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  }
  if (fd < 0)
  {
    Error::SetErrno(error, "shm_open() failed: ", errno);
    return -1;
  }

  fd = KeepAboveStandardDescriptors(fd);
  if (fd < 0)
  {
    // Recorded before shm_unlink(), which could overwrite errno. The descriptor is already closed
    // here, so only the name remains to be removed.
    Error::SetErrno(error, "fcntl() failed: ", errno);
    shm_unlink(path.c_str());
    return -1;
  }

  std::unique_lock lock(s_state.named_objects_lock);
  s_state.named_objects.emplace(fd, path);
  return fd;
}

int CreateAnonymousObject(Error* error)
{
  const int fd = memfd_create("vorlax_shmem", MFD_CLOEXEC);
  if (fd < 0)
  {
    Error::SetErrno(error, "memfd_create() failed: ", errno);
    return -1;
  }

  const int kept_fd = KeepAboveStandardDescriptors(fd);
  if (kept_fd < 0)
    Error::SetErrno(error, "fcntl() failed: ", errno);
  return kept_fd;
}

void* TryMapJITMemoryAt(uintptr_t address, size_t size)
{
  // MAP_FIXED_NOREPLACE fails on an occupied range, where plain MAP_FIXED would silently replace
  // whatever is mapped there.
  void* ptr = mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE | PROT_EXEC,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (ptr == MAP_FAILED)
    return nullptr;

  // Kernels without MAP_FIXED_NOREPLACE treat the address as a hint.
  if (ptr != reinterpret_cast<void*>(address))
  {
    munmap(ptr, size);
    return nullptr;
  }

  return ptr;
}

// Reserves address space with no access, replacing what is mapped there.
bool ReserveRange(void* address, size_t size)
{
  return mmap(address, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) != MAP_FAILED;
}

} // namespace

namespace MemMap {

SharedMemoryHandle CreateSharedMemory(const char* name, u64 size, Error* error)
{
  const bool named = (name && name[0] != '\0');
  const int fd = named ? CreateNamedObject(name, error) : CreateAnonymousObject(error);
  if (fd < 0)
    return nullptr;

  // A new object has length zero and must be given its size before its pages can be used.
  if (ftruncate(fd, static_cast<off_t>(size)) < 0)
  {
    Error::SetErrno(error, "ftruncate() failed: ", errno);
    DestroySharedMemory(FdToHandle(fd));
    return nullptr;
  }

  return FdToHandle(fd);
}

void DestroySharedMemory(SharedMemoryHandle handle)
{
  if (!handle)
    return;

  const int fd = HandleToFd(handle);
  {
    // The entry goes before close(): afterwards another thread could receive the same descriptor
    // number for a new object, and its emplace() would be ignored because of the stale entry.
    std::unique_lock lock(s_state.named_objects_lock);
    if (const auto it = s_state.named_objects.find(fd); it != s_state.named_objects.end())
    {
      shm_unlink(it->second.c_str());
      s_state.named_objects.erase(it);
    }
  }

  close(fd);
}

void* MapSharedMemory(SharedMemoryHandle handle, u64 offset, void* baseaddr, size_t size)
{
  if (!handle)
    return nullptr;

  // A null baseaddr lets the kernel choose the place; otherwise the view must land exactly there
  // without replacing an existing mapping.
  const int flags = MAP_SHARED | (baseaddr ? MAP_FIXED_NOREPLACE : 0);
  void* ptr = mmap(baseaddr, size, PROT_READ | PROT_WRITE, flags, HandleToFd(handle), static_cast<off_t>(offset));
  if (ptr == MAP_FAILED)
    return nullptr;

  if (baseaddr && ptr != baseaddr)
  {
    munmap(ptr, size);
    return nullptr;
  }

  return ptr;
}

void UnmapSharedMemory(void* baseaddr, size_t size)
{
  if (munmap(baseaddr, size) != 0)
    Panic("Failed to unmap shared memory");
}

// The address must be page-aligned, as mprotect() demands; a failure is logged and left to the
// caller to handle.
bool MemProtect(void* baseaddr, size_t size, PageProtect mode)
{
  if (mprotect(baseaddr, size, ToPosixProtection(mode)) != 0)
  {
    ERROR_LOG("mprotect() failed with error {}", errno);
    return false;
  }

  return true;
}

void* AllocateJITMemory(size_t size, Error* error)
{
  // A larger size would make the unsigned subtraction for `allowed` wrap around.
  AssertMsg(size <= JIT_MAX_DISPLACEMENT, "size <= max_displacement");

  const uintptr_t image_start = reinterpret_cast<uintptr_t>(&__executable_start) & ~(HOST_PAGE_SIZE - 1);
  const uintptr_t image_end = reinterpret_cast<uintptr_t>(&_end);

  // Every byte of the buffer must reach every byte of the image and back.
  const uintptr_t allowed = JIT_MAX_DISPLACEMENT - size;
  // The min() clamps the bound to zero when the image ends below the maximum displacement, instead
  // of wrapping.
  const uintptr_t lowest = image_end - std::min<uintptr_t>(JIT_MAX_DISPLACEMENT, image_end);
  // A buffer placed here ends exactly JIT_MAX_DISPLACEMENT above the image start.
  const uintptr_t highest = image_start + allowed;
  VERBOSE_LOG("Base address: {}", reinterpret_cast<const void*>(image_start));
  VERBOSE_LOG("Acceptable address range: {} - {}", reinterpret_cast<const void*>(lowest),
              reinterpret_cast<const void*>(highest));

  void* ptr = nullptr;
  // Addresses above the image are tried first, nearest first. The test against image_start ends
  // the loop if the address wraps past the top.
  for (uintptr_t address = image_start + JIT_SEARCH_STEP; address > image_start && address <= highest;
       address += JIT_SEARCH_STEP)
  {
    VERBOSE_LOG("Trying {} (displacement 0x{:X})", reinterpret_cast<const void*>(address), address - image_start);
    if ((ptr = TryMapJITMemoryAt(address, size)) != nullptr)
      break;
  }

  // Without this check the first subtraction below could wrap to a huge address.
  if (!ptr && image_start >= JIT_SEARCH_STEP)
  {
    // A buffer longer than one step would overlap the image at the nearest candidates; those
    // attempts fail and the search moves further down.
    for (uintptr_t address = image_start - JIT_SEARCH_STEP; address < image_start && address >= lowest;
         address -= JIT_SEARCH_STEP)
    {
      VERBOSE_LOG("Trying {} (displacement 0x{:X})", reinterpret_cast<const void*>(address), image_start - address);
      if ((ptr = TryMapJITMemoryAt(address, size)) != nullptr)
        break;
    }
  }

  if (!ptr)
  {
    ERROR_LOG("Failed to allocate JIT buffer of {} bytes within 2 GiB of the program.", size);
    Error::SetStringFmt(error, "No free range of {} bytes for generated code exists within 2 GiB of the program.",
                        size);
    return nullptr;
  }

  const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
  const uintptr_t distance = (address >= image_start) ? (address - image_start) : (image_start - address);
  // The distance in MB is rounded up: 0x4000000 bytes print as 64, one byte more as 65.
  INFO_LOG("Allocated JIT buffer of size {} at {} (0x{:X} bytes / {} MB away)", size, ptr, distance,
           (distance + (1024 * 1024 - 1)) / (1024 * 1024));
  return ptr;
}

void ReleaseJITMemory(void* ptr, size_t size)
{
  if (munmap(ptr, size) != 0)
    ERROR_LOG("Failed to free code pointer {}", ptr);
}

} // namespace MemMap

SharedMemoryMappingArea::SharedMemoryMappingArea() = default;

SharedMemoryMappingArea::~SharedMemoryMappingArea()
{
  Destroy();
}

bool SharedMemoryMappingArea::Create(size_t size)
{
  // Drops an earlier reservation first, which asserts that none of its views is left.
  Destroy();

  void* ptr = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (ptr == MAP_FAILED)
    return false;

  m_base_ptr = static_cast<u8*>(ptr);
  m_size = size;
  m_num_pages = size / MemMap::HOST_PAGE_SIZE;
  // The whole area starts as one free range.
  m_placeholder_ranges.emplace(0, size);
  return true;
}

void SharedMemoryMappingArea::Destroy()
{
  AssertMsg(m_num_mappings == 0, "No mappings left");

  // The null check lets Destroy run on an area that was never created or is already destroyed, as
  // the destructor and Create may do.
  if (m_base_ptr && munmap(m_base_ptr, m_size) != 0)
    Panic("Failed to release shared memory area");

  m_placeholder_ranges.clear();
  m_base_ptr = nullptr;
  m_size = 0;
  m_num_pages = 0;
  m_num_mappings = 0;
}

size_t SharedMemoryMappingArea::OffsetOf(const void* address) const
{
  // Unsigned, so an address below the base gives an offset beyond the end instead of undefined behaviour.
  return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(m_base_ptr);
}

SharedMemoryMappingArea::PlaceholderMap::iterator SharedMemoryMappingArea::FindPlaceholderIterator(size_t offset)
{
  // upper_bound() finds the first range starting after the offset, so only the one before it can
  // contain the offset. With free ranges 0-0x1000 and 0x3000-0x5000, offset 0x4000 finds the
  // second, while 0x2000 steps back to the first and fails its end test.
  auto it = m_placeholder_ranges.upper_bound(offset);
  if (it == m_placeholder_ranges.begin())
    return m_placeholder_ranges.end();

  --it;
  return (offset < it->second) ? it : m_placeholder_ranges.end();
}

bool SharedMemoryMappingArea::OverlapsPlaceholder(size_t start, size_t end)
{
  // Free ranges never overlap, so the span touches one if its start lies inside it or if the next
  // range begins before its end.
  if (FindPlaceholderIterator(start) != m_placeholder_ranges.end())
    return true;

  const auto next = m_placeholder_ranges.upper_bound(start);
  return (next != m_placeholder_ranges.end() && next->first < end);
}

std::optional<SharedMemoryMappingArea::FreeRange> SharedMemoryMappingArea::FindPlaceholder(size_t offset) const
{
  auto it = m_placeholder_ranges.upper_bound(offset);
  if (it == m_placeholder_ranges.begin())
    return std::nullopt;

  --it;
  if (offset >= it->second)
    return std::nullopt;

  return FreeRange{it->first, it->second};
}

u8* SharedMemoryMappingArea::Map(MemMap::SharedMemoryHandle handle, size_t file_offset, void* map_base,
                                 size_t map_size, PageProtect mode)
{
  const size_t offset = OffsetOf(map_base);
  const auto it = FindPlaceholderIterator(offset);
  // The view must fit inside a single free range. Comparing map_size with the space left avoids an
  // overflow in offset + map_size, and the subtraction cannot wrap because offset lies below the
  // range's end.
  if (!handle || it == m_placeholder_ranges.end() || map_size > it->second - offset)
  {
    ERROR_LOG("Range {}+0x{:X} is not free in the mapping area", map_base, map_size);
    return nullptr;
  }

  // The view atomically replaces the reservation under it.
  void* ptr = mmap(map_base, map_size, ToPosixProtection(mode), MAP_SHARED | MAP_FIXED, HandleToFd(handle),
                   static_cast<off_t>(file_offset));
  if (ptr == MAP_FAILED)
  {
    ERROR_LOG("mmap() failed: {}", errno);
    // A failed fixed mapping may already have dropped the reservation; the range stays free.
    ReserveRange(map_base, map_size);
    return nullptr;
  }

  // The bounds are copied because erase() invalidates the iterator. What remains on either side
  // stays free: mapping 0x4000 bytes at offset 0x4000 of a free 0-0x10000 leaves 0-0x4000 and
  // 0x8000-0x10000.
  const size_t range_start = it->first;
  const size_t range_end = it->second;
  if (range_start == offset)
    m_placeholder_ranges.erase(it);
  else
    it->second = offset;
  if (offset + map_size != range_end)
    m_placeholder_ranges.emplace(offset + map_size, range_end);

  m_num_mappings++;
  return static_cast<u8*>(ptr);
}

bool SharedMemoryMappingArea::Unmap(void* map_base, size_t map_size)
{
  const size_t start = OffsetOf(map_base);
  const size_t end = start + map_size;
  // The first two tests reject spans outside the area, including a wrapped offset or end, before
  // `end` is used. The last rejects a span that is partly or wholly free already.
  if (start >= m_size || map_size > m_size - start || OverlapsPlaceholder(start, end))
  {
    ERROR_LOG("Range {}+0x{:X} is not a view of the mapping area", map_base, map_size);
    return false;
  }

  // Replace the view by a reservation again, so the range stays ours.
  if (!ReserveRange(map_base, map_size))
  {
    ERROR_LOG("mmap() failed: {}", errno);
    return false;
  }

  // The freed span is merged with free neighbours, because Map accepts only a span within one
  // entry. With 0-0x4000 and 0x8000-0x10000 free, unmapping 0x4000-0x8000 first extends the left
  // entry to 0x8000, then absorbs the right one, leaving 0-0x10000.
  auto current = m_placeholder_ranges.end();
  if (start != 0)
  {
    if (const auto left = FindPlaceholderIterator(start - 1); left != m_placeholder_ranges.end())
    {
      left->second = end;
      current = left;
    }
  }
  if (current == m_placeholder_ranges.end())
    current = m_placeholder_ranges.emplace(start, end).first;

  if (end < m_size)
  {
    // A free right neighbour has `end` as its key, so an exact lookup is enough.
    if (const auto right = m_placeholder_ranges.find(end); right != m_placeholder_ranges.end())
    {
      current->second = right->second;
      m_placeholder_ranges.erase(right);
    }
  }

  // Map counts one per view and this subtracts one per call, so a view has to be returned whole in
  // one call for the count to match what Destroy asserts.
  m_num_mappings--;
  return true;
}
