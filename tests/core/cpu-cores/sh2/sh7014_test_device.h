// An SH7014 with a recording external bus and callbacks, stepped the way the
// CD-XA board steps it.
#pragma once

#include "core/cpu-cores/sh7014.h"

#include "sh2_test_machine.h"

#include <memory>
#include <vector>

namespace SH7014Test {

using ExternalAccess = SH2Test::BusAccess;

class TestDevice
{
public:
  // How the board drives the core: owed cycles reach the peripherals only at the next event.
  enum class Stepping
  {
    Board,
    EveryInstruction, // reference: the peripherals advance after every instruction
  };

  TestDevice() : device(std::make_unique<Arcade::SH7014>()) { Install(); }
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;

  // Callbacks and the external bus refer to this object, which must not move afterwards.
  void Install()
  {
    Vorlax::SH2::CPU::Bus& bus = device->external_bus;
    bus.read8 = [this](u32 a) {
      external.push_back({'r', 8, a, 0});
      return u8{0x5A};
    };
    bus.read16 = [this](u32 a) {
      external.push_back({'r', 16, a, 0});
      return u16{0x1616};
    };
    bus.read32 = [this](u32 a) {
      external.push_back({'r', 32, a, 0});
      return 0x32323232u;
    };
    bus.write8 = [this](u32 a, u8 v) { external.push_back({'w', 8, a, v}); };
    bus.write16 = [this](u32 a, u16 v) { external.push_back({'w', 16, a, v}); };
    bus.write32 = [this](u32 a, u32 v) { external.push_back({'w', 32, a, v}); };

    device->transmit_callback = [](void* user, u8 byte) {
      auto* self = static_cast<TestDevice*>(user);
      self->transmitted.push_back({byte, self->elapsed});
    };
    device->transmit_user = this;
    device->port_b_callback = [](void* user, u32 value) { static_cast<TestDevice*>(user)->port_b.push_back(value); };
    device->port_b_user = this;
  }

  void LoadFirmware(const std::vector<u8>& image)
  {
    ASSERT_LE(image.size(), device->area0.size());
    std::copy(image.begin(), image.end(), device->area0.begin());
  }

  u32 Step(Stepping mode = Stepping::Board)
  {
    const u32 cycles = device->cpu.Step();
    if (mode == Stepping::Board && device->owed_cycles + cycles < device->next_event)
    {
      device->owed_cycles += cycles;
    }
    else
    {
      device->Run(cycles);
      run_calls++;
    }
    elapsed += cycles;
    return cycles;
  }

  // Advances the peripherals alone by `cycles`, one cycle at a time.
  void Tick(u32 cycles)
  {
    for (u32 i = 0; i < cycles; i++)
    {
      elapsed++;
      device->Run(1);
    }
  }

  u64 RunUntilSleep(u32 max_steps = 100000)
  {
    u64 cycles = 0;
    for (u32 i = 0; i < max_steps && !device->cpu.sleeping; i++)
      cycles += Step();
    EXPECT_TRUE(device->cpu.sleeping) << "firmware did not reach SLEEP";
    return cycles;
  }

  // Firmware-visible accesses, through the core's bus with its catch-up.
  u8 Read8(u32 a) { return device->cpu.ReadMemory8(a); }
  u16 Read16(u32 a) { return device->cpu.ReadMemory16(a); }
  u32 Read32(u32 a) { return device->cpu.ReadMemory32(a); }
  void Write8(u32 a, u8 v) { device->cpu.WriteMemory8(a, v); }
  void Write16(u32 a, u16 v) { device->cpu.WriteMemory16(a, v); }
  void Write32(u32 a, u32 v) { device->cpu.WriteMemory32(a, v); }

  struct Transmitted
  {
    u8 byte;
    u64 at;
  };

  std::unique_ptr<Arcade::SH7014> device;
  std::vector<ExternalAccess> external;
  std::vector<Transmitted> transmitted;
  std::vector<u32> port_b;
  u64 elapsed = 0;
  u64 run_calls = 0;
};

} // namespace SH7014Test
