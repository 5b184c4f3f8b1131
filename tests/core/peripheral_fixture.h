// The bus fixture plus reset console peripherals, no board installed and Dev-level logging.
#pragma once

#include "bus_fixture.h"
#include "support/cpu_clock.h"

#include "core/board_hooks.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/mdec.h"
#include "core/settings.h"

#include "common/log.h"

class PeripheralTest : public BusTest
{
protected:
  static void SetUpTestSuite()
  {
    BusTest::SetUpTestSuite();
    s_previous_log_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Dev);
  }

  static void TearDownTestSuite()
  {
    Log::SetLogLevel(s_previous_log_level);
    BusTest::TearDownTestSuite();
  }

  // Also called again inside a test to start a case afresh.
  void SetUp() override
  {
    BusTest::SetUp();
    Bus::Reset();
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
    BusTest::TearDown();
  }

  static void RunCycles(u32 cycles) { TestSupport::RunCPUCycles(cycles); }

  static u32& RAMWord(u32 address) { return *reinterpret_cast<u32*>(Bus::g_ram_base + address); }

private:
  static inline LOGLEVEL s_previous_log_level = LOGLEVEL::None;
};
