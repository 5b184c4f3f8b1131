// The synthetic Namco System 11 set that the end-to-end tests boot (profile "tekken"): the assembled
// s11_boot program in the first 512 KiB of the program ROM, a hand-encoded C76 internal ROM and C76
// ROM, and a C352 ROM holding one cycle of a sine.
//
// The C76 program keys C352 voice 0 on a looping sine at 1 kHz of the chip's 88.2 kHz, enables INT0
// and INT2, and jumps into its ROM to wait for interrupts. INT0 copies the eight input-register bytes
// into shared RAM 0x10-0x17 and counts in byte 0x20; INT2 counts in byte 0x21.
#pragma once

#include "core/cpu-cores/m37710/m37710_machine.h"
#include "support/zn_boot_set.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace TestSupport {

inline constexpr u32 S11_SINE_LENGTH = 64;
inline constexpr u16 S11_SINE_START = 0x0100;
inline constexpr double S11_C352_RATE = 88200.0;
// The phase step of a 1 kHz tone through a 64-byte cycle.
inline constexpr u16 S11_TONE_FREQUENCY = 47555;
inline constexpr u32 S11_SHARED_INPUTS = 0x10;
inline constexpr u32 S11_SHARED_INT0_COUNT = 0x20;
inline constexpr u32 S11_SHARED_INT2_COUNT = 0x21;

inline constexpr u32 S11_C76_INT0_HANDLER = 0xC100;
inline constexpr u32 S11_C76_INT2_HANDLER = 0xC180;

// The C76 internal ROM (16 KiB at 0xC000) with its reset, INT0 and INT2 vectors. With `peripherals`
// the program also starts timer A0 (every 160 cycles) and the converter in repeat mode, both with
// their interrupts left at level 0.
inline std::vector<u8> MakeS11C76InternalROM(bool peripherals = false)
{
  using M37710Test::Program;
  constexpr u32 C352 = 0x2000; // voice 0's word registers
  Program reset;
  reset.Ins("LDA #", {0xC0C0}).Ins("STA a", {C352 + 0});
  reset.Ins("LDA #", {S11_TONE_FREQUENCY}).Ins("STA a", {C352 + 4});
  reset.Ins("LDA #", {0}).Ins("STA a", {C352 + 8});
  reset.Ins("LDA #", {S11_SINE_START}).Ins("STA a", {C352 + 10});
  reset.Ins("LDA #", {S11_SINE_START + S11_SINE_LENGTH - 1}).Ins("STA a", {C352 + 12});
  reset.Ins("LDA #", {S11_SINE_START}).Ins("STA a", {C352 + 14});
  reset.Ins("LDA #", {0x4002}).Ins("STA a", {C352 + 6}); // key on, loop
  reset.Ins("STA a", {0x2404});                          // key strobe
  reset.Ins("SEP #", {0x20}).In(M37710::MODE_M1X0);      // 8-bit accumulator
  reset.Ins("LDA #", {7}).Ins("STA d", {0x7D}).Ins("STA d", {0x7F});
  if (peripherals)
  {
    reset.Ins("LDA #", {0x40}).Ins("STA d", {0x56}); // timer A0 counts f16
    reset.Ins("LDA #", {9}).Ins("STA d", {0x46}).Ins("LDA #", {0}).Ins("STA d", {0x47});
    reset.Ins("LDA #", {0x01}).Ins("STA d", {0x40});
    reset.Ins("LDA #", {0x48}).Ins("STA d", {0x1E}); // converter: repeat on channel 0
  }
  reset.Ins("CLI").Ins("JMP al", {0x080000});

  Program int0;
  int0.In(M37710::MODE_M1X0);
  for (u32 i = 0; i < 8; i++)
    int0.Ins("LDA a", {0x1000 + i}).Ins("STA a", {0x4000 + S11_SHARED_INPUTS + i});
  int0.Ins("INC a", {0x4000 + S11_SHARED_INT0_COUNT}).Ins("RTI");
  Program int2;
  int2.Ins("INC a", {0x4000 + S11_SHARED_INT2_COUNT}).Ins("RTI");

  std::vector<u8> rom(M37710::INTERNAL_ROM_SIZE, 0);
  const auto place = [&rom](u32 address, const Program& p) {
    std::copy(p.bytes.begin(), p.bytes.end(), rom.begin() + (address - M37710::INTERNAL_ROM_START));
  };
  const auto vector = [&rom](u32 address, u32 target) {
    rom[address - M37710::INTERNAL_ROM_START] = static_cast<u8>(target);
    rom[address + 1 - M37710::INTERNAL_ROM_START] = static_cast<u8>(target >> 8);
  };
  place(M37710::INTERNAL_ROM_START, reset);
  place(S11_C76_INT0_HANDLER, int0);
  place(S11_C76_INT2_HANDLER, int2);
  vector(M37710::RESET_VECTOR, M37710::INTERNAL_ROM_START);
  vector(M37710::SOURCE_VECTOR_BASE + 2 * M37710::SOURCE_INT0, S11_C76_INT0_HANDLER);
  vector(M37710::SOURCE_VECTOR_BASE + 2 * M37710::SOURCE_INT2, S11_C76_INT2_HANDLER);
  return rom;
}

// The C76 ROM: at 0x080000 a loop that waits for the next interrupt.
inline std::vector<u8> MakeS11C76ROM()
{
  return M37710Test::Program().Ins("WIT").Ins("BRA r", {0xFD}).bytes;
}

// One cycle of a sine as signed 8-bit samples at S11_SINE_START.
inline std::vector<u8> MakeS11C352ROM()
{
  std::vector<u8> rom(S11_SINE_START + S11_SINE_LENGTH, 0);
  for (u32 i = 0; i < S11_SINE_LENGTH; i++)
  {
    const double v = 127.0 * std::sin(2.0 * std::numbers::pi * i / S11_SINE_LENGTH);
    rom[S11_SINE_START + i] = static_cast<u8>(static_cast<s8>(std::lround(v)));
  }
  return rom;
}

// The whole set; an empty one when the program is missing.
inline ZNSet MakeS11BootSet()
{
  ZNSet set;
  set.system = "s11";
  set.system_name = "System 11";
  set.system_manufacturer = "Namco";
  set.hardware_family = "s11";
  set.machine_handler = "namco_system11";
  set.bios_profile = "s11bios";
  set.bios = MakeS11C76InternalROM();
  set.bios_role = "c76_internal";
  set.set_name = "s11test";
  set.hardware_profile = "tekken";
  std::vector<u8> program = ReadGuestProgram("s11_boot.bin");
  if (program.empty())
    return {};
  set.roms = {{"maincpu:rom", "prg.bin", std::move(program)},
              {"bankedroms", "bank.bin", std::vector<u8>(16, 0xB0)},
              {"c76", "c76.bin", MakeS11C76ROM()},
              {"c352", "wave.bin", MakeS11C352ROM()}};
  return set;
}

} // namespace TestSupport
