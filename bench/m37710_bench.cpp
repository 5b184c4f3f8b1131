// M37710 speed in M0X0 on a firmware-like loop running from the internal ROM: loads and
// stores to internal RAM in several addressing modes, ALU work with a conditional branch, a
// subroutine call, a counted loop and a 16-byte block move, against the C76's 16.9344 MHz.
#include "core/cpu-cores/m37710.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr double C76_CLOCK_HZ = 16934400.0;
constexpr s32 SLICE = 2048;
constexpr u32 ROM_BASE = 0xC000;

// clang-format off
const std::vector<u8> MAIN = {
  0xA2, 0x00, 0x00,       // C000 LDX #0
  0xA0, 0x00, 0x00,       // C003 LDY #0
  0xA9, 0x08, 0x00,       // C006 LDA #8
  0x85, 0x94,             // C009 STA 0x94            loop count
  0xA5, 0x90,             // C00B LDA 0x90            loop:
  0x7D, 0x00, 0xD0,       // C00D ADC 0xD000,X        table in the ROM
  0x95, 0xA0,             // C010 STA 0xA0,X
  0x51, 0x96,             // C012 EOR (0x96),Y
  0x29, 0xFF, 0x7F,       // C014 AND #0x7FFF
  0xC9, 0x00, 0x40,       // C017 CMP #0x4000
  0x90, 0x03,             // C01A BCC +3
  0xE9, 0x34, 0x12,       // C01C SBC #0x1234
  0x8F, 0x00, 0x01, 0x00, // C01F STA 0x000100
  0x4A,                   // C023 LSR A
  0x26, 0x92,             // C024 ROL 0x92
  0xE8,                   // C026 INX
  0xE8,                   // C027 INX
  0x8A,                   // C028 TXA
  0x29, 0x3E, 0x00,       // C029 AND #0x003E
  0xAA,                   // C02C TAX
  0x20, 0x60, 0xC0,       // C02D JSR 0xC060
  0xC6, 0x94,             // C030 DEC 0x94
  0xD0, 0xD7,             // C032 BNE loop
  0xA9, 0x0F, 0x00,       // C034 LDA #15
  0xA2, 0x00, 0x01,       // C037 LDX #0x0100
  0xA0, 0x80, 0x01,       // C03A LDY #0x0180
  0x54, 0x00, 0x00,       // C03D MVN 0,0             16 bytes
  0xA2, 0x00, 0x00,       // C040 LDX #0
  0xA0, 0x00, 0x00,       // C043 LDY #0
  0xA9, 0x08, 0x00,       // C046 LDA #8
  0x85, 0x94,             // C049 STA 0x94
  0x80, 0xBE,             // C04B BRA loop
};
const std::vector<u8> SUBROUTINE = {
  0x48,                   // C060 PHA
  0xA3, 0x01,             // C061 LDA 1,S
  0x18,                   // C063 CLC
  0x69, 0x03, 0x00,       // C064 ADC #3
  0x85, 0x98,             // C067 STA 0x98
  0x68,                   // C069 PLA
  0x60,                   // C06A RTS
};
// clang-format on

struct C76
{
  M37710 cpu;
  std::vector<u8> external = std::vector<u8>(1u << 16, 0);

  C76()
  {
    cpu.SetMemoryCallbacks([this](u32 a) { return external[a & 0xFFFF]; },
                           [this](u32 a, u8 v) { external[a & 0xFFFF] = v; }, {}, {});
    auto& rom = cpu.InternalROM();
    std::copy(MAIN.begin(), MAIN.end(), rom.begin());
    std::copy(SUBROUTINE.begin(), SUBROUTINE.end(), rom.begin() + (0xC060 - ROM_BASE));
    for (u32 i = 0; i < 0x40; i++)
      rom[0xD000 - ROM_BASE + i] = static_cast<u8>(i * 37 + 11);
    rom[0xFFFE - ROM_BASE] = 0x00;
    rom[0xFFFF - ROM_BASE] = 0xC0;
    cpu.SetInternalROMPresent(true);
    cpu.Reset();
    cpu.GetRegisters().s = 0x027F;
    cpu.Write16(0x96, 0x0100); // the (d),Y pointer
  }
};

void M37710MixedProgram(benchmark::State& state)
{
  C76 board;
  s64 cycles = 0;
  for (auto _ : state)
    cycles += board.cpu.Run(SLICE);
  state.counters["realtime_x"] =
    benchmark::Counter(static_cast<double>(cycles) / C76_CLOCK_HZ, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(M37710MixedProgram);

BENCHMARK_MAIN();
