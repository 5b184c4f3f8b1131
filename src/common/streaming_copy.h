// Copies of large blocks that are written once and not read again soon (state buffers, upload rings):
// streaming stores skip fetching the destination's old contents into the cache.
#pragma once

#include <cstddef>

// Below this size the copy stays with memcpy, whose destination then sits in the cache.
inline constexpr std::size_t STREAMING_COPY_THRESHOLD = 256 * 1024;

// Copies `size` bytes with streaming stores where the CPU has them. The stores are weakly ordered:
// FinishStreamingCopies() orders them before any later store, so other threads see the copies whole.
void StreamingCopy(void* dst, const void* src, std::size_t size);
void FinishStreamingCopies();
