// M37710 speed on firmware-like loops running from the internal ROM, against the C76's
// 16.9344 MHz: a mixed program (loads and stores to internal RAM in several addressing modes,
// ALU work with a conditional branch, a subroutine call, a counted loop and a 16-byte block
// move) in each of the four register-width modes, and a loop that switches widths every few
// instructions.
#include "core/cpu-cores/m37710.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

constexpr double C76_CLOCK_HZ = 16934400.0;
constexpr s32 SLICE = 2048;
constexpr u32 ROM_BASE = 0xC000;
constexpr u32 SUBROUTINE_ADDRESS = 0xC080;
constexpr u32 TABLE_ADDRESS = 0xD000;

constexpr u32 PS_M = 0x20;
constexpr u32 PS_X = 0x10;

// Machine code with the immediate widths of the mode it runs in.
struct Code
{
  std::vector<u8> bytes;
  u32 accumulator_bytes = 2;
  u32 index_bytes = 2;

  Code& Widths(u32 ps)
  {
    accumulator_bytes = (ps & PS_M) ? 1 : 2;
    index_bytes = (ps & PS_X) ? 1 : 2;
    return *this;
  }
  Code& Op(std::initializer_list<u8> code)
  {
    for (const u8 byte : code)
      bytes.push_back(byte);
    return *this;
  }
  Code& Immediate(u8 opcode, u32 value, u32 size)
  {
    bytes.push_back(opcode);
    for (u32 i = 0; i < size; i++)
      bytes.push_back(static_cast<u8>(value >> (8 * i)));
    return *this;
  }
  Code& Acc(u8 opcode, u32 value) { return Immediate(opcode, value, accumulator_bytes); }
  Code& Index(u8 opcode, u32 value) { return Immediate(opcode, value, index_bytes); }
  // A short branch to an offset within this code.
  Code& Branch(u8 opcode, u32 target)
  {
    bytes.push_back(opcode);
    bytes.push_back(static_cast<u8>(target - (Size() + 1)));
    return *this;
  }
  u32 Size() const { return static_cast<u32>(bytes.size()); }
};

// The mixed program, entered with SEP from M0X0 into the mode of ps.
Code MixedProgram(u32 ps)
{
  Code c;
  c.Acc(0xA9, 0).Op({0xE2, static_cast<u8>(ps)}).Widths(ps); // LDA #0 (no held bytes), SEP
  const u32 start = c.Size();
  c.Index(0xA2, 0);                   // LDX #0
  c.Index(0xA0, 0);                   // LDY #0
  c.Acc(0xA9, 8).Op({0x85, 0x94});    // LDA #8, STA 0x94       loop count
  const u32 loop = c.Size();
  c.Op({0xA5, 0x90});                 // LDA 0x90
  c.Op({0x7D, 0x00, 0xD0});           // ADC 0xD000,X           table in the ROM
  c.Op({0x95, 0xA0});                 // STA 0xA0,X
  c.Op({0x51, 0x96});                 // EOR (0x96),Y
  c.Acc(0x29, 0x7FFF);                // AND #0x7FFF
  c.Acc(0xC9, 0x4000);                // CMP #0x4000
  c.Op({0x90, static_cast<u8>(1 + c.accumulator_bytes)}); // BCC over the SBC
  c.Acc(0xE9, 0x1234);                // SBC #0x1234
  c.Op({0x8F, 0x00, 0x01, 0x00});     // STA 0x000100
  c.Op({0x4A, 0x26, 0x92});           // LSR A, ROL 0x92
  c.Op({0xE8, 0xE8, 0x8A});           // INX, INX, TXA
  c.Acc(0x29, 0x003E).Op({0xAA});     // AND #0x3E, TAX
  c.Op({0x20, static_cast<u8>(SUBROUTINE_ADDRESS), static_cast<u8>(SUBROUTINE_ADDRESS >> 8)});
  c.Op({0xC6, 0x94});                 // DEC 0x94
  c.Branch(0xD0, loop);               // BNE loop
  c.Acc(0xA9, 15);                    // LDA #15
  c.Index(0xA2, 0xC0);                // LDX #0xC0
  c.Index(0xA0, 0xE0);                // LDY #0xE0
  c.Op({0x54, 0x00, 0x00});           // MVN 0,0                16 bytes
  c.Branch(0x80, start);              // BRA
  return c;
}

Code Subroutine(u32 ps)
{
  Code c;
  c.Widths(ps);
  c.Op({0x48, 0xA3, 0x01, 0x18}); // PHA, LDA 1,S, CLC
  c.Acc(0x69, 3);                 // ADC #3
  c.Op({0x85, 0x98, 0x68, 0x60}); // STA 0x98, PLA, RTS
  return c;
}

// Width changes every few instructions, through all four modes.
Code ModeSwitchProgram()
{
  Code c;
  const u32 top = c.Size();
  c.Op({0xE2, PS_M}).Widths(PS_M);              // SEP #0x20: M1X0
  c.Op({0xA5, 0x90, 0x18}).Acc(0x69, 1);        // LDA 0x90, CLC, ADC #1
  c.Op({0x85, 0x90, 0xC2, PS_M}).Widths(0);     // STA 0x90, CLP #0x20: M0X0
  c.Acc(0x69, 0x0101);                          // ADC #0x0101
  c.Op({0xE2, PS_X}).Widths(PS_X);              // SEP #0x10: M0X1
  c.Op({0xE8, 0x86, 0x92}).Index(0xA0, 5);      // INX, STX 0x92, LDY #5
  c.Op({0xE2, PS_M}).Widths(PS_M | PS_X);       // SEP #0x20: M1X1
  c.Op({0xAA}).Acc(0x49, 0x5A);                 // TAX, EOR #0x5A
  c.Op({0xC2, PS_M | PS_X}).Widths(0);          // CLP #0x30: M0X0
  c.Op({0x48, 0x68});                           // PHA, PLA
  c.Branch(0x80, top);                          // BRA
  return c;
}

struct C76
{
  M37710 cpu;
  std::vector<u8> external = std::vector<u8>(1u << 16, 0);

  C76(const Code& main, const Code& subroutine)
  {
    cpu.SetMemoryCallbacks([this](u32 a) { return external[a & 0xFFFF]; },
                           [this](u32 a, u8 v) { external[a & 0xFFFF] = v; }, {}, {});
    auto& rom = cpu.InternalROM();
    std::copy(main.bytes.begin(), main.bytes.end(), rom.begin());
    std::copy(subroutine.bytes.begin(), subroutine.bytes.end(), rom.begin() + (SUBROUTINE_ADDRESS - ROM_BASE));
    for (u32 i = 0; i < 0x40; i++)
      rom[TABLE_ADDRESS - ROM_BASE + i] = static_cast<u8>(i * 37 + 11);
    rom[0xFFFE - ROM_BASE] = 0x00;
    rom[0xFFFF - ROM_BASE] = 0xC0;
    cpu.SetInternalROMPresent(true);
    cpu.Reset();
    cpu.GetRegisters().s = 0x027F;
    cpu.Write16(0x96, 0x0100); // the (d),Y pointer
  }
};

void RunBoard(benchmark::State& state, C76& board)
{
  s64 cycles = 0;
  for (auto _ : state)
    cycles += board.cpu.Run(SLICE);
  state.counters["realtime_x"] =
    benchmark::Counter(static_cast<double>(cycles) / C76_CLOCK_HZ, benchmark::Counter::kIsRate);
}

void M37710MixedProgram(benchmark::State& state)
{
  const u32 ps = static_cast<u32>(state.range(0));
  C76 board(MixedProgram(ps), Subroutine(ps));
  RunBoard(state, board);
}

void M37710ModeSwitches(benchmark::State& state)
{
  C76 board(ModeSwitchProgram(), Subroutine(0));
  RunBoard(state, board);
}

} // namespace

// The argument is the PS width bits: 0 M0X0, 0x10 M0X1, 0x20 M1X0, 0x30 M1X1.
BENCHMARK(M37710MixedProgram)->Arg(0)->Arg(PS_X)->Arg(PS_M)->Arg(PS_M | PS_X);
BENCHMARK(M37710ModeSwitches);

BENCHMARK_MAIN();
