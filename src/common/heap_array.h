// An owned array of fixed size in one malloc block: the result of whole-file reads
// and the buffers of the compression helpers.
#pragma once

#include "common/types.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

// Owns one malloc block of trivially copyable elements together with its element count. The sizing
// constructor goes through resize, copies are built by the span constructor, and moves hand the
// block over and leave the source empty. Pointer and count change together: an empty array has a
// null pointer and no block.
template<typename T>
class DynamicHeapArray
{
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy and realloc");

public:
  DynamicHeapArray() = default;
  explicit DynamicHeapArray(size_t size) { resize(size); }
  explicit DynamicHeapArray(std::span<const T> data) : DynamicHeapArray(data.size())
  {
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!data.empty())
      std::memcpy(m_data, data.data(), data.size_bytes());
  }
  DynamicHeapArray(const DynamicHeapArray& other) : DynamicHeapArray(other.cspan()) {}
  DynamicHeapArray(DynamicHeapArray&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
  {
  }
  ~DynamicHeapArray() { deallocate(); }

  DynamicHeapArray& operator=(const DynamicHeapArray& other)
  {
    // The copy is built first and then moved in, so the old block is freed only once the new one
    // is filled.
    if (this != &other)
      *this = DynamicHeapArray(other);
    return *this;
  }
  DynamicHeapArray& operator=(DynamicHeapArray&& other) noexcept
  {
    if (this != &other)
    {
      deallocate();
      m_data = std::exchange(other.m_data, nullptr);
      m_size = std::exchange(other.m_size, 0);
    }
    return *this;
  }

  // An allocation that may fail, for sizes that come from outside input.
  static std::optional<DynamicHeapArray> TryCreate(size_t size)
  {
    DynamicHeapArray array;
    if (size != 0)
    {
      // The check comes before the multiplication, which could wrap: with 4-byte elements and a
      // 64-bit size_t, 2^62 elements would come to 0 bytes.
      if (size > SIZE_MAX / sizeof(T))
        return std::nullopt;
      array.m_data = static_cast<T*>(std::malloc(size * sizeof(T)));
      if (!array.m_data)
        return std::nullopt;
      array.m_size = size;
    }
    return array;
  }

  T* data() { return m_data; }
  const T* data() const { return m_data; }
  size_t size() const { return m_size; }
  size_t size_bytes() const { return m_size * sizeof(T); }
  bool empty() const { return m_size == 0; }

  T* begin() { return m_data; }
  T* end() { return m_data + m_size; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_size; }

  T& operator[](size_t index) { return m_data[index]; }
  const T& operator[](size_t index) const { return m_data[index]; }

  std::span<T> span() { return std::span<T>(m_data, m_size); }
  std::span<const T> cspan() const { return std::span<const T>(m_data, m_size); }

  // Grows or shrinks in place where the allocator can; new elements are uninitialised.
  void resize(size_t size)
  {
    if (size == m_size)
      return;
    // What realloc does with zero bytes varies between C libraries, so size zero frees the block
    // explicitly.
    if (size == 0)
    {
      deallocate();
      return;
    }
    if (size > SIZE_MAX / sizeof(T))
      std::abort();
    // A null m_data makes realloc act as malloc, which is how the sizing constructor gets its
    // first block. Elements up to the smaller of the two sizes are kept.
    T* const data = static_cast<T*>(std::realloc(m_data, size * sizeof(T)));
    if (!data)
      std::abort();
    m_data = data;
    m_size = size;
  }

  void deallocate()
  {
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
  }

private:
  T* m_data = nullptr;
  size_t m_size = 0;
};

using HeapByteArray = DynamicHeapArray<u8>;
