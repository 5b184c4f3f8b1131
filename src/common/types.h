// Fixed-width integer names and small compiler helpers used everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

using s8 = std::int8_t;
using u8 = std::uint8_t;
using s16 = std::int16_t;
using u16 = std::uint16_t;
using s32 = std::int32_t;
using u32 = std::uint32_t;
using s64 = std::int64_t;
using u64 = std::uint64_t;

#define ALWAYS_INLINE __attribute__((always_inline)) inline
#define NEVER_INLINE __attribute__((noinline))
#define ALIGN_TO(n) alignas(n)

#define BIT(n) (1u << (n))

// Number of elements of a C array, as a compile-time constant.
template<typename T, std::size_t N>
constexpr std::size_t CountOf(const T (&)[N])
{
  return N;
}
