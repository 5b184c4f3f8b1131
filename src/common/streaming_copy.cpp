/*
 * Copies a block in three parts: a plain head up to a 16-byte boundary of the destination,
 * streamed rounds of 64 bytes, and a plain tail. Builds without SSE2 use one memcpy and need no
 * fence.
 */
#include "common/streaming_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

void StreamingCopy(void* dst_ptr, const void* src_ptr, std::size_t size)
{
  auto* dst = static_cast<unsigned char*>(dst_ptr);
  auto* src = static_cast<const unsigned char*>(src_ptr);
#ifdef __SSE2__
  // Streaming stores fault on an unaligned destination, while the source may have any alignment. A
  // destination ending in 0x5 gives a head of 11; with 200 bytes, two rounds then move 128 and the
  // tail 61.
  const std::size_t head = std::min<std::size_t>(size, (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) & 15);
  std::memcpy(dst, src, head);
  dst += head;
  src += head;
  size -= head;
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64)
  {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
  }
  std::memcpy(dst + i, src + i, size - i);
#else
  std::memcpy(dst, src, size);
#endif
}

void FinishStreamingCopies()
{
#ifdef __SSE2__
  _mm_sfence();
#endif
}
