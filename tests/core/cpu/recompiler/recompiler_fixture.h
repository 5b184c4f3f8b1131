// A machine in the first recompiler's mode with its real stubs, and helpers that emit small
// blocks and snippets into its code buffers and run them.
#pragma once

#include "support/cpu_harness.h"
#include "support/temp_dir.h"

#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_recompiler_code_generator.h"
#include "core/timing_event.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace RecompilerTest {

using Emit = std::function<void(CPU::Recompiler::CodeGenerator&)>;

class RecompilerFixture : public ::testing::Test
{
protected:
  RecompilerFixture();
  ~RecompilerFixture() override;

  // Emits a block for guest pc (block prologue, then `body`) and enters it in the host-code table.
  const void* AddBlock(u32 pc, const Emit& body, CPU::CodeCache::Block* block = nullptr);

  // Emits `body` as a function C++ can call: it ends in a jump to a RET.
  using Snippet = void (*)();
  Snippet MakeSnippet(const Emit& body, std::vector<u8>* bytes = nullptr);

  // The listing of what `body` emits into the near code of a fresh generator after the block prologue
  // (which reserves RBP and emits nothing without a block). Targets at the end of the listing read
  // "<end>", targets at the start of far code "<far>". Nothing is committed.
  std::vector<std::string> Listing(const Emit& body, CPU::CodeCache::Block* block = nullptr);

  // Each case's emission, in a fresh generator, ends the process with its message.
  struct MisuseCase
  {
    const char* name;
    Emit emit;
    const char* message;
  };
  void ExpectEachDies(const std::vector<MisuseCase>& cases);

  // Enters the stubs at pc; returns once generated code left through CPU::ExitExecution.
  void RunFromStubs(u32 pc);

  // Reports of the panics that death tests provoke go here, not into the working folder.
  TestSupport::TempDir m_crash_reports;
  TestSupport::CPUHarness m_harness{CPUExecutionMode::Recompiler};
  const void* m_return = nullptr;
  // Keeps the downcount far away, so that the stubs run no events unless a test asks.
  TimingEvent m_far_event{"Far event", 100000000, 100000000, [](void*, u32, u32) {}, nullptr};
};

// Recorded by the blocks of AddRecordingBlock: the pcs they ran at, in order.
extern std::vector<u32> g_visited;

// Records the current pc; continues at `next_pc` through `exit` (a stub address), or leaves
// execution when next_pc is 0.
void EmitRecordAndContinue(CPU::Recompiler::CodeGenerator& cg, u32 next_pc, const void* exit);

} // namespace RecompilerTest
