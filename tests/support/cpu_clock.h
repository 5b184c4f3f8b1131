// Advances emulated time the way the CPU loop does: cycles accumulate in pending_ticks and the
// scheduler runs whenever they reach the downcount.
#pragma once

#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include <algorithm>

namespace TestSupport {

inline void RunCPUCycles(u32 cycles)
{
  CPU::State& cpu = CPU::g_state;
  while (cycles > 0)
  {
    const u32 budget = cpu.downcount - std::min(cpu.downcount, cpu.pending_ticks);
    const u32 step = std::min(cycles, std::max(budget, 1u));
    cpu.pending_ticks += step;
    cycles -= step;
    if (cpu.pending_ticks >= cpu.downcount)
      TimingEvents::RunEvents();
  }
}

} // namespace TestSupport
