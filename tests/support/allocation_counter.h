// Counts every allocation of the test program through operator new, so that a test can show a path
// makes none. Replaces the global operator new and delete: include it in one source file of a
// test program only.
#pragma once

#include "common/types.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace TestSupport {
inline std::atomic<u64> g_allocation_count{0};
}

void* operator new(size_t size)
{
  TestSupport::g_allocation_count.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size ? size : 1))
    return memory;
  throw std::bad_alloc();
}

// The library's temporary buffers (std::stable_sort) come from the nothrow form and go back
// through the plain delete: both must be ours.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
  TestSupport::g_allocation_count.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}

// GCC takes the inlined pair for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept
{
  std::free(memory);
}

void operator delete(void* memory, size_t) noexcept
{
  std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
  std::free(memory);
}
#pragma GCC diagnostic pop
