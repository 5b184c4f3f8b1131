// Counts the heap allocations of a program drawing with Dear ImGui: operator new (replaced, as
// allocation_counter.h does) and ImGui's own allocator once CountImGuiAllocations() has been called.
// Include it in one source file of a program only.
#pragma once

#include "support/allocation_counter.h"

#include <imgui.h>

#include <atomic>
#include <cstdlib>

namespace TestSupport {

inline std::atomic<u64> g_imgui_allocation_count{0};

inline void* CountingImGuiAlloc(size_t size, void*)
{
  g_imgui_allocation_count.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size);
}

inline void CountingImGuiFree(void* memory, void*)
{
  std::free(memory);
}

// Before the context is made: ImGui takes its allocator at creation.
inline void CountImGuiAllocations()
{
  ImGui::SetAllocatorFunctions(&CountingImGuiAlloc, &CountingImGuiFree);
}

// Every allocation counted so far, both kinds together.
inline u64 AllocationsWithImGui()
{
  return g_allocation_count.load(std::memory_order_relaxed) + g_imgui_allocation_count.load(std::memory_order_relaxed);
}

} // namespace TestSupport
