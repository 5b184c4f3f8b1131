// Property: with the board's stepping rule the peripherals see every executed
// cycle exactly once and at the right instruction boundary. Random programs that
// touch the timer and DMA registers run with timers, both DMA channels and the
// serial transmitter active; the trace must match a reference device whose
// peripherals are advanced after every instruction.

#include "sh7014_test_device.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using SH7014Test::TestDevice;

constexpr u32 BUSY_SETUP = 0x600;
constexpr u32 BODY = 0x10000;
constexpr u32 COUNTERS = 0xFFFFF000; // timer 0, timer 1, DMA 1 end handler counts
constexpr u32 STEPS = 40000;
constexpr u32 FIRMWARE_LOOP = 0x800;

// Random code over the registers the firmware routine leaves set:
// R8 = timer 0, R9 = timer 1, R10 = log pointer, R11 = DMA channel 1.
enum class Units
{
  Registers,
  RegistersAndSleep, // some units are a SLEEP that the next timer interrupt ends
  Plain,             // no register access: only events end the peripherals' wait
};

std::vector<u16> RandomBody(std::mt19937& rng, u32 units, Units kind = Units::Registers)
{
  std::vector<u16> code;
  auto pick = [&rng](u32 n) { return static_cast<u32>(rng() % n); };
  for (u32 i = 0; i < units; i++)
  {
    const u32 unit = kind == Units::Plain ? 8 + pick(4) : pick(kind == Units::RegistersAndSleep ? 13 : 12);
    switch (unit)
    {
      case 12:
        code.push_back(0x001B);
        break;
      case 0: // MOV.W @(6,R8),R0 (timer 0 TCNT); MOV.L R0,@-R10
        code.insert(code.end(), {0x8583, 0x2A06});
        break;
      case 1: // MOV.B @(5,R8),R0 (timer 0 TSR); MOV.L R0,@-R10
        code.insert(code.end(), {0x8485, 0x2A06});
        break;
      case 2: // MOV.B @(6,R9),R0 (timer 1 TCNT high); MOV.L R0,@-R10
        code.insert(code.end(), {0x8496, 0x2A06});
        break;
      case 3: // MOV.L @(4,R11),R1 (DAR1); MOV.L R1,@-R10
        code.insert(code.end(), {0x51B1, 0x2A16});
        break;
      case 4: // MOV.L @(8,R11),R1 (DMATCR1); MOV.L R1,@-R10
        code.insert(code.end(), {0x51B2, 0x2A16});
        break;
      case 5: // MOV #i,R0; MOV.B R0,@(7,R9): timer 1 TCNT low, just below its TGRA of 0x80
        code.insert(code.end(), {static_cast<u16>(0xE040 | pick(0x40)), 0x8097});
        break;
      case 6: // MOV #i,R0; MOV.B R0,@(9,R8): timer 0 TGRA low (its period)
        code.insert(code.end(), {static_cast<u16>(0xE000 | (40 + pick(80))), 0x8089});
        break;
      case 7: // MOV #i,R0; MOV.B R0,@(7,R8): timer 0 TCNT low
        code.insert(code.end(), {static_cast<u16>(0xE000 | pick(40)), 0x8087});
        break;
      case 8: // MUL.L R2,R3 (2 cycles)
        code.push_back(0x0327);
        break;
      case 9: // ADD #1,R2
        code.push_back(0x7201);
        break;
      default: // NOP
        code.push_back(0x0009);
        break;
    }
  }
  // BRA back to the start, NOP in the slot.
  const s32 displacement = (-static_cast<s32>(code.size() * 2) - 4) / 2;
  code.push_back(static_cast<u16>(0xA000 | (displacement & 0xFFF)));
  code.push_back(0x0009);
  return code;
}

void Prepare(TestDevice& t, const std::vector<u8>& firmware, const std::vector<u16>& body)
{
  t.LoadFirmware(firmware);
  for (u32 i = 0; i < body.size(); i++)
  {
    t.device->area0[BODY + i * 2] = static_cast<u8>(body[i] >> 8);
    t.device->area0[BODY + i * 2 + 1] = static_cast<u8>(body[i]);
  }
  for (u32 i = 0; i < 0x100; i++)
    t.device->area1[i * 2] = static_cast<u8>(i); // DMA channel 1 source words
  t.device->Reset(true);
  t.device->cpu.PC = BUSY_SETUP;
}

std::vector<u8> SaveState(Arcade::SH7014& device)
{
  std::vector<u8> buffer(1 << 20);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(device.DoState(sw));
  buffer.resize(sw.GetPosition());
  return buffer;
}

u32 Counter(TestDevice& t, u32 index)
{
  return t.Read32(COUNTERS + index * 4);
}

TEST(SH7014Stepping, LazyCatchUpMatchesAdvancingAfterEveryInstruction)
{
  const std::vector<u8> firmware = SH2Test::LoadGuestProgram("sh7014_firmware.bin");
  for (u32 seed = 1; seed <= 4; seed++)
  {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const std::vector<u16> body = RandomBody(rng, 300);

    TestDevice lazy, reference, restored;
    Prepare(lazy, firmware, body);
    Prepare(reference, firmware, body);
    bool dreq = false;
    bool restored_running = false;

    for (u32 step = 0; step < STEPS; step++)
    {
      if (rng() % 64 == 0)
      {
        dreq = !dreq;
        lazy.device->SetDMARequest(1, dreq);
        reference.device->SetDMARequest(1, dreq);
        if (restored_running)
          restored.device->SetDMARequest(1, dreq);
      }

      const u32 lazy_cycles = lazy.Step(TestDevice::Stepping::Board);
      const u32 reference_cycles = reference.Step(TestDevice::Stepping::EveryInstruction);
      ASSERT_EQ(lazy.device->cpu.PC, reference.device->cpu.PC) << "step " << step;
      ASSERT_EQ(lazy_cycles, reference_cycles) << "step " << step;

      if (restored_running)
      {
        restored.Step(TestDevice::Stepping::Board);
        ASSERT_EQ(restored.device->cpu.PC, lazy.device->cpu.PC) << "restored, step " << step;
      }
      else if (step == STEPS / 2)
      {
        // Mid-run save and load: the copy carries on in lockstep.
        std::vector<u8> state = SaveState(*lazy.device);
        StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
        ASSERT_TRUE(restored.device->DoState(sw));
        restored.elapsed = lazy.elapsed;
        restored_running = true;
      }
    }

    lazy.device->Run(0);
    reference.device->Run(0);
    restored.device->Run(0);
    EXPECT_EQ(SaveState(*lazy.device), SaveState(*reference.device));
    EXPECT_EQ(SaveState(*restored.device), SaveState(*lazy.device));

    ASSERT_EQ(lazy.transmitted.size(), reference.transmitted.size());
    for (size_t i = 0; i < lazy.transmitted.size(); i++)
      EXPECT_EQ(lazy.transmitted[i].at, reference.transmitted[i].at) << "byte " << i;
    EXPECT_EQ(lazy.external, reference.external);

    // The run exercised what it claims to.
    EXPECT_GT(Counter(lazy, 0), 10u) << "timer 0 interrupts";
    EXPECT_GT(Counter(lazy, 1), 10u) << "timer 1 interrupts";
    EXPECT_GT(Counter(lazy, 2), 10u) << "DMA channel 1 end interrupts";
    EXPECT_GT(lazy.transmitted.size(), 50u) << "serial bytes fed by DMA channel 0";
    EXPECT_LT(lazy.run_calls * 2, reference.run_calls) << "the lazy device calls Run far less often";
  }
}

// The board's batched form against single steps under the same rule: after every slice (random
// lengths, 0 included, the drive's request line changing between some) the whole state and
// the cycle count agree, so the core's own loop stops at each event exactly where a step would.
TEST(SH7014Stepping, ExecuteMatchesTheBoardRuleStepByStep)
{
  struct Case
  {
    const char* name;
    u32 pc;
    Units units;
  };
  const Case cases[] = {
    {"random register code", BUSY_SETUP, Units::Registers},
    {"random code sleeping until a timer interrupt", BUSY_SETUP, Units::RegistersAndSleep},
    {"code that never touches the peripherals", BUSY_SETUP, Units::Plain},
    {"firmware loop", FIRMWARE_LOOP, Units::Registers},
  };
  const std::vector<u8> firmware = SH2Test::LoadGuestProgram("sh7014_firmware.bin");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(7);
    const std::vector<u16> body = RandomBody(rng, 300, c.units);
    TestDevice stepped, executed;
    Prepare(stepped, firmware, body);
    Prepare(executed, firmware, body);
    stepped.device->cpu.PC = executed.device->cpu.PC = c.pc;

    u32 sleeping_slices = 0;
    bool dreq = false;
    for (u32 slice = 0; slice < 400; slice++)
    {
      // Changing the line catches the peripherals up; most slices start with cycles still owed.
      if (rng() % 4 == 0)
      {
        dreq = !dreq;
        stepped.device->SetDMARequest(1, dreq);
        executed.device->SetDMARequest(1, dreq);
      }

      const u32 budget = rng() % (slice % 2 ? 300 : 3000);
      u64 done = 0;
      while (done < budget)
        done += stepped.Step(TestDevice::Stepping::Board);
      executed.device->Execute(budget);
      ASSERT_EQ(executed.device->cpu.cycle_count, done) << "slice " << slice;
      ASSERT_TRUE(SaveState(*executed.device) == SaveState(*stepped.device)) << "state after slice " << slice;
      sleeping_slices += executed.device->cpu.sleeping ? 1 : 0;
    }

    ASSERT_EQ(executed.transmitted.size(), stepped.transmitted.size());
    for (size_t i = 0; i < stepped.transmitted.size(); i++)
      EXPECT_EQ(executed.transmitted[i].byte, stepped.transmitted[i].byte) << "byte " << i;
    EXPECT_EQ(executed.external, stepped.external);
    EXPECT_GT(Counter(executed, 0), 0u) << "timer 0 interrupts";
    if (c.units == Units::RegistersAndSleep)
    {
      EXPECT_GT(sleeping_slices, 10u) << "slices that ended asleep";
    }
  }
}

} // namespace
