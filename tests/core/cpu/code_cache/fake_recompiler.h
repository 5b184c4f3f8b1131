// What the fake recompilers were asked to do.
#pragma once

#include "common/types.h"

#include <vector>

namespace FakeRecompiler {

// Stub i, called, returns STUB_VALUE_BASE + i; a compiled block returns its pc.
inline constexpr u32 STUB_VALUE_BASE = 0x57B0;

struct Backpatch
{
  void* host_pc;
  u32 guest_pc;
  bool newrec;
};

struct Recording
{
  std::vector<u32> compiled_pcs;
  std::vector<Backpatch> backpatches;
  u32 stub_generations = 0;
  bool fail_compiles = false;
};

extern Recording g_recording;

} // namespace FakeRecompiler
