// A fixed-capacity ring of elements, allocated once on the heap.
#pragma once

#include "common/types.h"

#include <algorithm>
#include <memory>

template<typename T, u32 CAPACITY>
class HeapFIFOQueue
{
public:
  HeapFIFOQueue() : m_data(std::make_unique<T[]>(CAPACITY)) {}

  HeapFIFOQueue(const HeapFIFOQueue&) = delete;
  HeapFIFOQueue& operator=(const HeapFIFOQueue&) = delete;

  static constexpr u32 GetCapacity() { return CAPACITY; }
  u32 GetSize() const { return m_size; }
  u32 GetSpace() const { return CAPACITY - m_size; }
  bool IsEmpty() const { return m_size == 0; }
  bool IsFull() const { return m_size == CAPACITY; }

  void Clear()
  {
    m_head = 0;
    m_tail = 0;
    m_size = 0;
  }

  // The caller checks for room.
  void Push(const T& value)
  {
    m_data[m_tail] = value;
    m_tail = (m_tail + 1) % CAPACITY;
    m_size++;
  }

  // The caller checks that an element is held.
  T Pop()
  {
    const T value = m_data[m_head];
    m_head = (m_head + 1) % CAPACITY;
    m_size--;
    return value;
  }

  // Drops the count oldest elements (at most all of them).
  void Remove(u32 count)
  {
    count = std::min(count, m_size);
    m_head = (m_head + count) % CAPACITY;
    m_size -= count;
  }

  // The element index places after the head.
  const T& Peek(u32 index = 0) const { return m_data[(m_head + index) % CAPACITY]; }

private:
  std::unique_ptr<T[]> m_data;
  u32 m_head = 0;
  u32 m_tail = 0;
  u32 m_size = 0;
};
