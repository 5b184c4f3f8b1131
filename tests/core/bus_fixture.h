// A machine with the memory map allocated once per test program and a fresh RAM size per test.
#pragma once

#include "core/bus.h"
#include "core/core_types.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "common/error.h"

#include <gtest/gtest.h>

class BusTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    Error error;
    // GoogleTest calls this once per suite, so memory contents can outlive a single test.
    ASSERT_TRUE(Bus::AllocateMemory(false, &error)) << error.GetDescription();
  }

  static void TearDownTestSuite()
  {
    Bus::ReleaseMemory();
  }

  void SetUp() override
  {
    // Clearing the state also wipes the handler table pointer, which is why that is set again at
    // the end.
    CPU::g_state = {};
    TimingEvents::Reset();
    ASSERT_TRUE(Bus::SetRAMSize(Bus::RAM_2MB_SIZE));
    CPU::g_state.memory_handler_table = Bus::GetMemoryHandlers(false);
  }

  void TearDown() override
  {
    Bus::UpdateFastmemViews(CPUFastmemMode::Disabled);
    Bus::ClearRAMCodePageFlags();
    Bus::Shutdown();
  }

  static u32 Read(Bus::MemoryAccessSize size, u32 address, bool isolate_cache = false)
  {
    // Looks up the handler by table, size and address and calls it directly. The result is
    // returned unmasked, so a failed byte read shows as 0xFFFFFFFF.
    return Bus::GetReadHandler(Bus::GetMemoryHandlers(isolate_cache), size, address)(address);
  }
  static void Write(Bus::MemoryAccessSize size, u32 address, u32 value, bool isolate_cache = false)
  {
    // The value is passed whole, also for byte and halfword writes.
    Bus::GetWriteHandler(Bus::GetMemoryHandlers(isolate_cache), size, address)(address, value);
  }
  static u32 ReadWord(u32 address) { return Read(Bus::MemoryAccessSize::Word, address); }
  static void WriteWord(u32 address, u32 value) { Write(Bus::MemoryAccessSize::Word, address, value); }

  // Cycles a read charged.
  static u32 ReadCost(Bus::MemoryAccessSize size, u32 address)
  {
    // Measures a difference, so ticks charged earlier in the test do not count.
    const u32 before = CPU::g_state.pending_ticks;
    Read(size, address);
    return CPU::g_state.pending_ticks - before;
  }
};
