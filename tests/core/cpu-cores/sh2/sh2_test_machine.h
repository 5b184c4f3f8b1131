// A bare SH-2 core on a 64 KiB test RAM reached through the bus (addresses wrap
// at 64 KiB), with helpers to load the assembled guest programs.
#pragma once

#include "core/cpu-cores/sh2.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace SH2Test {

// One call seen on a bus.
struct BusAccess
{
  char kind; // 'r' or 'w'
  u32 width;
  u32 address;
  u32 value;
  bool operator==(const BusAccess&) const = default;
};

inline std::vector<u8> LoadGuestProgram(const std::string& name)
{
  std::ifstream file(TestSupport::GuestProgramPath(name), std::ios::binary);
  EXPECT_TRUE(file.good()) << "missing guest program " << name;
  return std::vector<u8>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class TestMachine
{
public:
  static constexpr u32 RAM_SIZE = 0x10000;
  static constexpr u32 RAM_MASK = RAM_SIZE - 1;

  TestMachine() : ram(RAM_SIZE, 0)
  {
    Vorlax::SH2::CPU::Bus bus;
    bus.read8 = [this](u32 a) { return ram[a & RAM_MASK]; };
    bus.read16 = [this](u32 a) { return static_cast<u16>((Read8(a) << 8) | Read8(a + 1)); };
    bus.read32 = [this](u32 a) { return (u32{Read16(a)} << 16) | Read16(a + 2); };
    bus.write8 = [this](u32 a, u8 v) { ram[a & RAM_MASK] = v; };
    bus.write16 = [this](u32 a, u16 v) {
      Write8(a, static_cast<u8>(v >> 8));
      Write8(a + 1, static_cast<u8>(v));
    };
    bus.write32 = [this](u32 a, u32 v) {
      Write16(a, static_cast<u16>(v >> 16));
      Write16(a + 2, static_cast<u16>(v));
    };
    cpu.Initialize(std::move(bus));
  }

  void Load(const std::vector<u8>& image)
  {
    ASSERT_LE(image.size(), ram.size());
    std::copy(image.begin(), image.end(), ram.begin());
  }

  // Starts a routine with the stack at the top of RAM and every interrupt masked.
  void Start(u32 pc)
  {
    cpu.PC = pc;
    cpu.R[15] = 0xFF00;
    cpu.SR = 0xF0;
  }

  // Steps until the core sleeps; returns the cycles spent.
  u64 RunUntilSleep(u32 max_steps = 100000)
  {
    u64 cycles = 0;
    for (u32 i = 0; i < max_steps && !cpu.sleeping; i++)
      cycles += cpu.Step();
    EXPECT_TRUE(cpu.sleeping) << "routine did not reach SLEEP";
    return cycles;
  }

  u8 Read8(u32 a) const { return ram[a & RAM_MASK]; }
  u16 Read16(u32 a) const { return static_cast<u16>((Read8(a) << 8) | Read8(a + 1)); }
  u32 Read32(u32 a) const { return (u32{Read16(a)} << 16) | Read16(a + 2); }
  void Write8(u32 a, u8 v) { ram[a & RAM_MASK] = v; }
  void Write16(u32 a, u16 v)
  {
    Write8(a, static_cast<u8>(v >> 8));
    Write8(a + 1, static_cast<u8>(v));
  }
  void Write32(u32 a, u32 v)
  {
    Write16(a, static_cast<u16>(v >> 16));
    Write16(a + 2, static_cast<u16>(v));
  }

  std::vector<u8> ram;
  Vorlax::SH2::CPU cpu;
};

} // namespace SH2Test
