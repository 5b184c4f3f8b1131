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
#include "common/log.h"

#include "support/cpu_clock.h"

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
    m_previous_log_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Dev);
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
    Log::SetLogLevel(m_previous_log_level);
  }

  // Lets emulated time pass the way the CPU loop does.
  static void RunCycles(u32 cycles) { TestSupport::RunCPUCycles(cycles); }

  static u32& RAMWord(u32 address) { return *reinterpret_cast<u32*>(Bus::g_ram_base + address); }

private:
  LOGLEVEL m_previous_log_level = LOGLEVEL::None;
};
