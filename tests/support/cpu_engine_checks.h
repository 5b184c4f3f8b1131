// Helpers of the tests that run guest code in several CPU engines and compare them.
#pragma once

#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/mdec.h"
#include "core/settings.h"
#include "core/sio.h"
#include "core/timers.h"

#include <string_view>

namespace TestSupport {

inline const char* EngineName(CPUExecutionMode mode)
{
  switch (mode)
  {
    case CPUExecutionMode::Interpreter: return "Interpreter";
    case CPUExecutionMode::CachedInterpreter: return "CachedInterpreter";
    case CPUExecutionMode::Recompiler: return "Recompiler";
    default: return "NewRec";
  }
}

// The code cache's messages for code it did not keep where it meant to: a block read that failed, a
// block cut short before a word it could not read, a compilation that failed.
inline bool IsCodeCacheGiveUp(std::string_view message)
{
  for (const std::string_view text : {"falling back to uncached interpreter", "truncating block",
                                      "Empty block compiled", "Failed to compile host code"})
  {
    if (message.find(text) != std::string_view::npos)
      return true;
  }
  return false;
}

// The devices a CPU test program may touch, as after a reset.
inline void ResetCPUTestDevices()
{
  DMA::Reset();
  InterruptController::Reset();
  Timers::Reset();
  SIO::Reset();
  MDEC::Reset();
}

} // namespace TestSupport
