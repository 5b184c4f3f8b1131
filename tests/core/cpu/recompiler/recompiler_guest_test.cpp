// Assembled guest programs run in all four engines: each must record what the interpreter records,
// and no code-cache engine may give up on a block (fall back to the uncached interpreter or cut a
// block short) where the interpreter ran the code.

#include "support/cpu_engine_checks.h"
#include "support/cpu_harness.h"
#include "support/log_recorder.h"
#include "support/test_paths.h"

#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade_boards.h"
#include "core/bus.h"
#include "core/cpu/cpu_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using TestSupport::CPUHarness;

constexpr CPUExecutionMode ENGINES[] = {CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter,
                                        CPUExecutionMode::Recompiler, CPUExecutionMode::NewRec};

struct EngineRun
{
  std::vector<u32> results;
  std::vector<std::string> give_ups;
};

EngineRun RunInEngine(CPUExecutionMode mode, const char* program, u32 result_count,
                      const std::function<void()>& set_up = {})
{
  EngineRun run;
  const TestSupport::LogRecorder log;
  CPUHarness harness(mode);
  if (set_up)
    set_up();
  if (!harness.LoadProgram(program))
    return run;
  // Run free, without a stop check between instructions: compiled blocks run whole.
  const auto in_halt_loop = [] {
    return CPU::g_state.pc >= CPUHarness::HALT_ADDRESS && CPU::g_state.pc <= CPUHarness::HALT_ADDRESS + 4;
  };
  for (u32 slice = 0; slice < 400 && !in_halt_loop(); slice++)
    harness.RunFor(50'000);
  EXPECT_TRUE(in_halt_loop()) << program << " did not reach its halt loop";
  run.results = harness.ReadResults(result_count);
  for (const std::string& message : log.Messages())
  {
    if (TestSupport::IsCodeCacheGiveUp(message))
      run.give_ups.push_back(message);
  }
  return run;
}

// Runs the program in every engine: the interpreter's results must be `expected`, and the others'
// the interpreter's, with no block given up.
void ExpectEveryEngineRecords(const char* program, const std::vector<u32>& expected,
                              const std::function<void()>& set_up = {}, const std::function<void()>& tear_down = {})
{
  for (const CPUExecutionMode mode : ENGINES)
  {
    SCOPED_TRACE(TestSupport::EngineName(mode));
    const EngineRun run = RunInEngine(mode, program, static_cast<u32>(expected.size()), set_up);
    if (tear_down)
      tear_down();
    ASSERT_EQ(run.results.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
      EXPECT_EQ(run.results[i], expected[i]) << std::hex << "result " << std::dec << i;
    for (const std::string& message : run.give_ups)
      ADD_FAILURE() << "gave up a block: " << message;
  }
}

// An Atlus board whose banked ROM holds the program's routine at 0x40028 of banks 0 and 1, each
// summing its bank's own word, bank 1 in fewer passes.
constexpr u32 BANK_WORDS[] = {0x01020304, 0x00010001};

void InstallROMRoutine()
{
  std::ifstream file(TestSupport::GuestProgramPath("rc_exp1_routine.bin"), std::ios::binary);
  const std::vector<u8> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GE(image.size(), 0x1044u);
  SonyZN::BoardState state;
  state.boardType = SonyZN::KIND_ATLUS;
  state.bankedRom.assign(0x1000000, 0);
  for (u32 bank = 0; bank < 2; bank++)
  {
    const auto routine = state.bankedRom.begin() + bank * 0x800000 + 0x40028;
    std::copy(image.begin() + 0x1000, image.begin() + 0x1040, routine);
    std::memcpy(&*(routine + 0x40), &BANK_WORDS[bank], sizeof(u32));
  }
  // Bank 1's routine loops five times, not ten: the code at the address differs between the banks.
  const u32 five_passes = 0x24080005; // addiu $t0, $zero, 5
  std::memcpy(&state.bankedRom[0x800000 + 0x40028], &five_passes, sizeof(u32));
  SonyZN::InstallContent(std::move(state));
}

TEST(RecompilerGuest, LoadLeftRightMergeAtEveryOffset)
{
  // The old value 0xA1B2C3D4, the in-flight one 0xE5F60718, memory bytes 11 22 33 44 55 66 77 88.
  const std::vector<u32> table = {
    0x11B2C3D4, 0x2211C3D4, 0x332211D4, 0x44332211, // LWL 0-3
    0x44332211, 0xA1443322, 0xA1B24433, 0xA1B2C344, // LWR 0-3
    0x11F60718, 0x22110718, 0x33221118, 0x44332211, // LWL 0-3 over a pending load
    0x44332211, 0xE5443322, 0xE5F64433, 0xE5F60744, // LWR 0-3 over a pending load
  };
  std::vector<u32> expected = table;                     // a base the compiler knows
  expected.insert(expected.end(), table.begin(), table.end()); // a base loaded from memory
  expected.insert(expected.end(), {0x44332211, 0x55443322, 0x66554433, 0x77665544}); // LWR+LWL
  ExpectEveryEngineRecords("rc_lwl_lwr", expected);
}

TEST(RecompilerGuest, RoutinesCopiedToRAMAndTheScratchpadRunWhereTheInterpreterRunsThem)
{
  // v0 = 0x5C00005C + the return address; the scratchpad faults at the fetch (CAUSE, EPC, BadVAddr,
  // SR, JUMPDEST); code in the DMA registers returns through $a3.
  const std::vector<u32> expected = {
    0xDC00025C, 0x80000248, 0xDC0002FC, 0x800002A0, 0xDC0002FC, 0x800002F8, // RAM via KUSEG, KSEG0, KSEG1
    0x00000018, 0x1F800100, 0, 0, 0,                                         // scratchpad via KUSEG
    0x00000018, 0x9F800200, 0, 0, 0,                                         // scratchpad via KSEG0
    0xDC0003DC,                                                              // the KUSEG copy again
    0x8000040C,                                                              // the DMA registers
  };
  ExpectEveryEngineRecords("rc_copied_routines", expected);
}

TEST(RecompilerGuest, RoutinesInABankedEXP1ROMRunWithoutGivingUp)
{
  // The bank's word summed and doubled n times: (2^(n+1) - 2) times the word, modulo 2^32.
  const u32 bank0 = BANK_WORDS[0] * 2046u, bank1 = BANK_WORDS[1] * 62u;
  ExpectEveryEngineRecords("rc_exp1_routine", {bank0, bank0, bank0, bank0, bank1, bank0, bank1, bank0, bank1, bank0},
                           InstallROMRoutine, [] { SonyZN::Shutdown(); });
}

TEST(RecompilerGuest, CompiledWorkoutHashesAgree)
{
  // Ten passes: the pass count and the hash of everything computed, as the interpreter leaves them.
  const auto set_up = [] {
    u32 limit = 10;
    std::memcpy(Bus::g_ram_base + 0x20000, &limit, sizeof(limit));
  };
  const EngineRun reference = RunInEngine(CPUExecutionMode::Interpreter, "cpu_workout", 2, set_up);
  ASSERT_EQ(reference.results.size(), 2u);
  EXPECT_EQ(reference.results[0], 10u);
  ExpectEveryEngineRecords("cpu_workout", reference.results, set_up);
}

} // namespace
