// A running 64-bit FNV-1a digest of the values a test run produces, for comparing a run with the
// digest recorded from an earlier implementation.
#pragma once

#include "common/types.h"

class RunDigest
{
public:
  void Add(u64 value)
  {
    for (u32 i = 0; i < 8; i++)
      m_hash = (m_hash ^ ((value >> (8 * i)) & 0xff)) * 0x100000001b3ull;
  }
  u64 Value() const { return m_hash; }

private:
  u64 m_hash = 0xcbf29ce484222325ull;
};
