// The core's own loop (Run, with its window-0 fetch, cycle limit and sleep jump) and the
// single-instruction form (Execute) against plain Steps: random code, random limits, the same
// state and memory after every run.

#include "sh2_test_machine.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using SH2Test::TestMachine;

std::vector<u8> CoreState(Vorlax::SH2::CPU& cpu)
{
  std::vector<u8> buffer(4096);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(cpu.DoState(sw));
  buffer.resize(sw.GetPosition());
  return buffer;
}

constexpr u32 CODE = 0x400;
constexpr u32 CODE_HALFWORDS = 0x7000;

// Random halfwords, every encoding (branches, slots, exceptions, illegal ones); every 64th a
// SLEEP, so the core also waits for the owner's interrupt. The vectors lead into the code.
void FillRandomCode(TestMachine& machine, std::mt19937& rng)
{
  for (u32 a = 0; a < TestMachine::RAM_SIZE; a += 2)
    machine.Write16(a, static_cast<u16>(rng() % 64 == 0 ? 0x001B : rng()));
  for (u32 v = 0; v < 256; v++)
    machine.Write32(v * 4, CODE + (rng() % CODE_HALFWORDS) * 2);
}

TEST(SH2Run, RunMatchesStepsWhateverTheLimit)
{
  struct Case
  {
    const char* name;
    bool code_in_window; // otherwise every fetch goes through the bus
  };
  for (const Case& c : {Case{"code in window 0", true}, Case{"code through the bus", false}})
  {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(3);
    TestMachine stepped, run;
    FillRandomCode(stepped, rng);
    run.ram = stepped.ram;
    if (c.code_in_window)
    {
      stepped.cpu.windows[0] = {0, TestMachine::RAM_SIZE, stepped.ram.data()};
      run.cpu.windows[0] = {0, TestMachine::RAM_SIZE, run.ram.data()};
    }

    u32 slept = 0;
    for (u32 chunk = 0; chunk < 3000; chunk++)
    {
      // Random code soon loops on itself or its exceptions: now and then it starts afresh.
      if (chunk % 50 == 0)
      {
        const u32 pc = CODE + (rng() % CODE_HALFWORDS) * 2;
        const u32 sr = rng() & Vorlax::SH2::CPU::SR_MASK;
        for (TestMachine* m : {&stepped, &run})
        {
          m->Start(pc);
          m->cpu.SR = sr;
        }
      }
      // The owner raises or withdraws its request between runs, as a device does at an event.
      if (rng() % 8 == 0)
      {
        const bool pending = rng() % 2 == 0;
        const u8 level = static_cast<u8>(rng() % 16);
        const u8 vector = static_cast<u8>(rng());
        for (TestMachine* m : {&stepped, &run})
        {
          m->cpu.interrupt_pending = pending;
          m->cpu.interrupt_level = level;
          m->cpu.interrupt_vector = vector;
        }
      }

      const u64 limit = rng() % (chunk % 2 ? 8 : 400);
      u64 done = 0;
      u32 last = 0;
      do
      {
        last = stepped.cpu.Step();
        done += last;
      } while (done < limit);
      run.cpu.cycle_count = 0;
      run.cpu.cycle_limit = limit;
      ASSERT_EQ(run.cpu.Run(), last) << "chunk " << chunk;
      ASSERT_EQ(run.cpu.cycle_count, done) << "chunk " << chunk;
      ASSERT_TRUE(CoreState(run.cpu) == CoreState(stepped.cpu)) << "chunk " << chunk;
      ASSERT_TRUE(run.ram == stepped.ram) << "chunk " << chunk;
      slept += run.cpu.sleeping ? 1 : 0;
    }
    EXPECT_GT(slept, 10u) << "chunks that ended asleep";
  }
}

TEST(SH2Run, ExecuteMatchesAStepOfTheSameInstruction)
{
  std::mt19937 rng(5);
  TestMachine stepped, executed;
  FillRandomCode(stepped, rng);
  executed.ram = stepped.ram;
  for (u32 i = 0; i < 20000; i++)
  {
    const u32 address = CODE + (rng() % CODE_HALFWORDS) * 2;
    const u16 opcode = static_cast<u16>(rng());
    const u32 sr = rng() & Vorlax::SH2::CPU::SR_MASK;
    stepped.Write16(address, opcode);
    executed.Write16(address, opcode);
    for (TestMachine* m : {&stepped, &executed})
    {
      m->Start(address);
      m->cpu.SR = sr;
      m->cpu.R[0] = m->cpu.R[1] = 0x2000; // addresses inside the RAM for the indexed forms
    }
    for (u32 r = 2; r < 15; r++)
      stepped.cpu.R[r] = executed.cpu.R[r] = rng();

    const u32 step_cycles = stepped.cpu.Step();
    executed.cpu.current_opcode = opcode;
    executed.cpu.current_instruction_address = address;
    executed.cpu.PC = address + 2;
    u32 cycles = 1;
    executed.cpu.Execute(opcode, address, cycles);
    ASSERT_EQ(cycles, step_cycles) << std::hex << "opcode " << opcode;
    ASSERT_TRUE(CoreState(executed.cpu) == CoreState(stepped.cpu)) << std::hex << "opcode " << opcode;
    ASSERT_TRUE(executed.ram == stepped.ram) << std::hex << "opcode " << opcode;
    // Neither a pending branch nor a sleep carries over to the next instruction.
    for (TestMachine* m : {&stepped, &executed})
      m->cpu.delayed_branch_pending = m->cpu.sleeping = false;
  }
}

} // namespace
