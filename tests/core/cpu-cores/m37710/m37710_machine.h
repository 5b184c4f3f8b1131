// A flat 24-bit test bus behind the M37710's external callbacks, recording every access, and
// an emitter that encodes instructions by their names in the main-page opcode grid.
#pragma once

#include "core/cpu-cores/m37710.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace M37710Test {

// The main-page grid, row by row: the names the emitter looks instructions up by.
// clang-format off
inline constexpr std::array<std::string_view, 256> GRID = {
  "BRK", "ORA (d,X)", "NOP*", "ORA sr", "SEB d,#", "ORA d", "ASL d", "ORA [d]", "PHP", "ORA #", "ASL A", "PHD", "SEB a,#", "ORA a", "ASL a", "ORA al",
  "BPL r", "ORA (d),Y", "ORA (d)", "ORA (sr),Y", "CLB d,#", "ORA d,X", "ASL d,X", "ORA [d],Y", "CLC", "ORA a,Y", "DEC A", "TAS", "CLB a,#", "ORA a,X", "ASL a,X", "ORA al,X",
  "JSR a", "AND (d,X)", "JSR al", "AND sr", "BBS d,#,r", "AND d", "ROL d", "AND [d]", "PLP", "AND #", "ROL A", "PLD", "BBS a,#,r", "AND a", "ROL a", "AND al",
  "BMI r", "AND (d),Y", "AND (d)", "AND (sr),Y", "BBC d,#,r", "AND d,X", "ROL d,X", "AND [d],Y", "SEC", "AND a,Y", "INC A", "TSA", "BBC a,#,r", "AND a,X", "ROL a,X", "AND al,X",
  "RTI", "EOR (d,X)", "(0x42)", "EOR sr", "MVP b,b", "EOR d", "LSR d", "EOR [d]", "PHA", "EOR #", "LSR A", "PHG", "JMP a", "EOR a", "LSR a", "EOR al",
  "BVC r", "EOR (d),Y", "EOR (d)", "EOR (sr),Y", "MVN b,b", "EOR d,X", "LSR d,X", "EOR [d],Y", "CLI", "EOR a,Y", "PHY", "TAD", "JMP al", "EOR a,X", "LSR a,X", "EOR al,X",
  "RTS", "ADC (d,X)", "PER rl", "ADC sr", "LDM d,#", "ADC d", "ROR d", "ADC [d]", "PLA", "ADC #", "ROR A", "RTL", "JMP (a)", "ADC a", "ROR a", "ADC al",
  "BVS r", "ADC (d),Y", "ADC (d)", "ADC (sr),Y", "LDM d,X,#", "ADC d,X", "ROR d,X", "ADC [d],Y", "SEI", "ADC a,Y", "PLY", "TDA", "JMP (a,X)", "ADC a,X", "ROR a,X", "ADC al,X",
  "BRA r", "STA (d,X)", "BRA rl", "STA sr", "STY d", "STA d", "STX d", "STA [d]", "DEY", "(0x89)", "TXA", "PHT", "STY a", "STA a", "STX a", "STA al",
  "BCC r", "STA (d),Y", "STA (d)", "STA (sr),Y", "STY d,X", "STA d,X", "STX d,Y", "STA [d],Y", "TYA", "STA a,Y", "TXS", "TXY", "LDM a,#", "STA a,X", "LDM a,X,#", "STA al,X",
  "LDY #", "LDA (d,X)", "LDX #", "LDA sr", "LDY d", "LDA d", "LDX d", "LDA [d]", "TAY", "LDA #", "TAX", "PLT", "LDY a", "LDA a", "LDX a", "LDA al",
  "BCS r", "LDA (d),Y", "LDA (d)", "LDA (sr),Y", "LDY d,X", "LDA d,X", "LDX d,Y", "LDA [d],Y", "CLV", "LDA a,Y", "TSX", "TYX", "LDY a,X", "LDA a,X", "LDX a,Y", "LDA al,X",
  "CPY #", "CMP (d,X)", "CLP #", "CMP sr", "CPY d", "CMP d", "DEC d", "CMP [d]", "INY", "CMP #", "DEX", "WIT", "CPY a", "CMP a", "DEC a", "CMP al",
  "BNE r", "CMP (d),Y", "CMP (d)", "CMP (sr),Y", "PEI (d)", "CMP d,X", "DEC d,X", "CMP [d],Y", "CLM", "CMP a,Y", "PHX", "STP", "JMP [a]", "CMP a,X", "DEC a,X", "CMP al,X",
  "CPX #", "SBC (d,X)", "SEP #", "SBC sr", "CPX d", "SBC d", "INC d", "SBC [d]", "INX", "SBC #", "NOP", "PSH #", "CPX a", "SBC a", "INC a", "SBC al",
  "BEQ r", "SBC (d),Y", "SBC (d)", "SBC (sr),Y", "PEA #", "SBC d,X", "INC d,X", "SBC [d],Y", "SEM", "SBC a,Y", "PLX", "PUL #", "JSR (a,X)", "SBC a,X", "INC a,X", "SBC al,X",
};
// clang-format on

inline u8 OpcodeOf(std::string_view form)
{
  for (u32 i = 0; i < GRID.size(); i++)
  {
    if (GRID[i] == form)
      return static_cast<u8>(i);
  }
  ADD_FAILURE() << "no instruction '" << form << "' in the grid";
  return 0xEA;
}

// Bytes of the immediates that follow the register widths: the accumulator's (m) and the
// index registers' (x).
struct Widths
{
  u32 accumulator = 2;
  u32 index = 2;
};

// Operand sizes from the operand notation: one entry per operand value the form takes, in
// encoding order.
inline std::vector<u32> OperandSizes(std::string_view form, Widths widths = {})
{
  std::vector<u32> sizes;
  const size_t space = form.find(' ');
  if (space == std::string_view::npos)
    return sizes;
  const std::string_view mnemonic = form.substr(0, space);
  std::string_view rest = form.substr(space + 1);
  const bool byte_immediate = mnemonic == "SEP" || mnemonic == "CLP" || mnemonic == "PSH" || mnemonic == "PUL";
  const bool index_immediate = mnemonic == "LDX" || mnemonic == "LDY" || mnemonic == "CPX" || mnemonic == "CPY";
  const u32 immediate = byte_immediate  ? 1 :
                        mnemonic == "PEA" ? 2 :
                        index_immediate ? widths.index :
                                          widths.accumulator;
  while (!rest.empty())
  {
    const size_t comma = rest.find(',');
    std::string token(rest.substr(0, comma));
    rest = (comma == std::string_view::npos) ? std::string_view() : rest.substr(comma + 1);
    std::erase_if(token, [](char c) { return c == '(' || c == ')' || c == '[' || c == ']'; });
    if (token == "d" || token == "sr" || token == "r" || token == "b")
      sizes.push_back(1);
    else if (token == "a" || token == "rl")
      sizes.push_back(2);
    else if (token == "al")
      sizes.push_back(3);
    else if (token == "#")
      sizes.push_back(immediate);
  }
  return sizes;
}

// The 0x89 page in the main page's notation: MPY and DIV sit in the columns of ORA and AND,
// and the other three in slots whose operands have their shape.
inline std::string Page89Twin(std::string_view form)
{
  const std::string_view mnemonic = form.substr(0, form.find(' '));
  const std::string_view rest = form.substr(mnemonic.size());
  if (mnemonic == "MPY")
    return "ORA" + std::string(rest);
  if (mnemonic == "DIV")
    return "AND" + std::string(rest);
  if (form == "XAB")
    return "PLP";
  if (form == "RLA #")
    return "EOR #";
  if (form == "LDT #")
    return "CLP #";
  ADD_FAILURE() << "no instruction '" << form << "' on the 0x89 page";
  return "NOP";
}

// Builds a program as bytes: Ins("LDA a,X", {0x1234}) emits the opcode and its operands.
// In(mode) sets the immediate widths of the instructions that follow; B(...) emits the
// 0x42-page form of a main-page accumulator instruction ("LDA #" gives LDB #), P89(...) an
// instruction of the 0x89 page.
struct Program
{
  std::vector<u8> bytes;
  Widths widths;

  Program& In(M37710::Mode mode)
  {
    widths.accumulator = (mode & 2) ? 1 : 2;
    widths.index = (mode & 1) ? 1 : 2;
    return *this;
  }

  Program& Ins(std::string_view form, std::initializer_list<u32> operands = {})
  {
    return Emit(OpcodeOf(form), form, operands);
  }

  Program& B(std::string_view form, std::initializer_list<u32> operands = {})
  {
    bytes.push_back(0x42);
    return Ins(form, operands);
  }

  Program& P89(std::string_view form, std::initializer_list<u32> operands = {})
  {
    bytes.push_back(0x89);
    const std::string twin = Page89Twin(form);
    return Ins(twin, operands);
  }

  Program& Emit(u8 opcode, std::string_view form, std::initializer_list<u32> operands)
  {
    bytes.push_back(opcode);
    const std::vector<u32> sizes = OperandSizes(form, widths);
    EXPECT_EQ(sizes.size(), operands.size()) << form;
    auto it = operands.begin();
    for (u32 i = 0; i < sizes.size() && it != operands.end(); i++, ++it)
    {
      for (u32 b = 0; b < sizes[i]; b++)
        bytes.push_back(static_cast<u8>(*it >> (8 * b)));
    }
    return *this;
  }

  Program& Byte(u8 value)
  {
    bytes.push_back(value);
    return *this;
  }

  u32 Size() const { return static_cast<u32>(bytes.size()); }
};

struct Access
{
  bool write;
  u32 width;
  u32 address;
  u32 value;

  bool operator==(const Access&) const = default;
};

// Flat external memory of 16 MiB that records every access.
struct Machine
{
  static constexpr u32 DEFAULT_ORIGIN = 0x001000;

  std::vector<u8> memory = std::vector<u8>(1u << 24, 0);
  std::vector<Access> accesses;
  M37710 cpu;

  Machine()
  {
    cpu.SetMemoryCallbacks(
      [this](u32 a) {
        accesses.push_back({false, 1, a, memory[a]});
        return memory[a];
      },
      [this](u32 a, u8 v) {
        accesses.push_back({true, 1, a, v});
        memory[a] = v;
      },
      [this](u32 a) {
        const u16 v = static_cast<u16>(memory[a] | (memory[(a + 1) & 0xFFFFFF] << 8));
        accesses.push_back({false, 2, a, v});
        return v;
      },
      [this](u32 a, u16 v) {
        accesses.push_back({true, 2, a, v});
        memory[a] = static_cast<u8>(v);
        memory[(a + 1) & 0xFFFFFF] = static_cast<u8>(v >> 8);
      });
  }

  // Bytes of the internal ROM and RAM go there, the rest to the external memory.
  void Poke(u32 address, u8 value)
  {
    address &= 0xFFFFFF;
    if (address - M37710::INTERNAL_ROM_START < M37710::INTERNAL_ROM_SIZE)
      cpu.InternalROM()[address - M37710::INTERNAL_ROM_START] = value;
    else if (address - M37710::INTERNAL_RAM_START < M37710::INTERNAL_RAM_SIZE)
      cpu.InternalRAM()[address - M37710::INTERNAL_RAM_START] = value;
    else
      memory[address] = value;
  }
  void Poke16(u32 address, u16 value)
  {
    Poke(address, static_cast<u8>(value));
    Poke(address + 1, static_cast<u8>(value >> 8));
  }
  void Poke24(u32 address, u32 value)
  {
    Poke16(address, static_cast<u16>(value));
    Poke(address + 2, static_cast<u8>(value >> 16));
  }
  u8 Peek(u32 address)
  {
    address &= 0xFFFFFF;
    if (address - M37710::INTERNAL_ROM_START < M37710::INTERNAL_ROM_SIZE)
      return cpu.InternalROM()[address - M37710::INTERNAL_ROM_START];
    if (address - M37710::INTERNAL_RAM_START < M37710::INTERNAL_RAM_SIZE)
      return cpu.InternalRAM()[address - M37710::INTERNAL_RAM_START];
    return memory[address];
  }
  u16 Peek16(u32 address) { return static_cast<u16>(Peek(address) | (Peek(address + 1) << 8)); }

  void Load(u32 address, const Program& program)
  {
    for (u32 i = 0; i < program.Size(); i++)
      Poke(address + i, program.bytes[i]);
  }

  // Loads the program, points the reset vector at it and resets: M0X0, PC at the program.
  void Start(const Program& program, u32 origin = DEFAULT_ORIGIN)
  {
    Load(origin, program);
    Poke16(M37710::RESET_VECTOR, static_cast<u16>(origin));
    cpu.SetInternalROMPresent(true);
    cpu.Reset();
    cpu.GetRegisters().pg = origin & 0xFF0000;
    accesses.clear();
  }

  // Runs exactly one instruction and returns its cycles.
  s32 Step()
  {
    accesses.clear();
    return M37710::ExecuteInstructions(cpu, 1);
  }

  M37710::Registers& Regs() { return cpu.GetRegisters(); }

  std::vector<Access> Reads() const
  {
    std::vector<Access> reads;
    for (const Access& a : accesses)
    {
      if (!a.write)
        reads.push_back(a);
    }
    return reads;
  }
};

// Flag views of the unpacked flag words.
inline bool FlagN(const M37710::Registers& r)
{
  return (r.flag_n & 0x80) != 0;
}
inline bool FlagV(const M37710::Registers& r)
{
  return (r.flag_v & 0x80) != 0;
}
inline bool FlagZ(const M37710::Registers& r)
{
  return r.flag_z == 0;
}
inline bool FlagC(const M37710::Registers& r)
{
  return (r.flag_c & 0x100) != 0;
}

} // namespace M37710Test
