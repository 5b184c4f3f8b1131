// A machine with RAM, a fresh scheduler and reset console peripherals, for device tests.
#pragma once

#include "core/board_hooks.h"
#include "core/bus.h"
#include "core/cpu_core.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/mdec.h"
#include "core/settings.h"
#include "core/timing_event.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

class PeripheralTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    Error error;
    ASSERT_TRUE(Bus::AllocateMemory(false, &error)) << error.GetDescription();
  }

  static void TearDownTestSuite() { Bus::ReleaseMemory(); }

  void SetUp() override
  {
    CPU::g_state = {};
    TimingEvents::Reset();
    ASSERT_TRUE(Bus::SetRAMSize(Bus::RAM_2MB_SIZE));
    Bus::Reset();
    CPU::g_state.memory_handler_table = Bus::GetMemoryHandlers(false);
    std::memset(Bus::g_ram_base, 0, Bus::g_ram_size);
    g_settings.use_old_mdec_routines = false;
    BoardHooks::RemoveAll();
    InterruptController::Reset();
    DMA::Reset();
    MDEC::Reset();
  }

  void TearDown() override
  {
    MDEC::Reset();
    DMA::Reset();
    BoardHooks::RemoveAll();
    Bus::Shutdown();
  }

  // Lets emulated time pass the way the CPU loop does.
  static void RunCycles(u32 cycles)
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

  static u32& RAMWord(u32 address) { return *reinterpret_cast<u32*>(Bus::g_ram_base + address); }
};
