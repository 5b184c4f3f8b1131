// A 16 MiB bus for the H8/300H core that records every callback access, and a loader
// for the assembled guest programs.
#pragma once

#include "core/cpu-cores/h8_300h.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace H8Test {

struct Access
{
  char kind; // 'r' or 'w'
  u32 address;
  u8 value;

  bool operator==(const Access&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Access& a)
{
  return os << a.kind << std::hex << " 0x" << a.address << "=0x" << static_cast<u32>(a.value) << std::dec;
}

class Bus
{
public:
  static constexpr u32 RAM_SIZE = 0x1000000;

  // Addresses at or above `decline_from` are left to the core's built-in memory.
  explicit Bus(bool normal_mode = false, u32 decline_from = RAM_SIZE)
    : ram(RAM_SIZE), core(std::make_unique<H8Core>()), m_decline_from(decline_from)
  {
    core->callback_user = this;
    core->read_callback = &Bus::Read;
    core->write_callback = &Bus::Write;
    core->normal_mode = normal_mode ? 1 : 0;
  }

  void Put8(u32 address, u8 value) { ram[address] = value; }
  void Put16(u32 address, u16 value)
  {
    ram[address] = static_cast<u8>(value >> 8);
    ram[address + 1] = static_cast<u8>(value);
  }
  void Put32(u32 address, u32 value)
  {
    Put16(address, static_cast<u16>(value >> 16));
    Put16(address + 2, static_cast<u16>(value));
  }
  u16 Get16(u32 address) const { return static_cast<u16>((ram[address] << 8) | ram[address + 1]); }
  u32 Get32(u32 address) const { return (static_cast<u32>(Get16(address)) << 16) | Get16(address + 2); }

  // Loads an assembled program at 0, resets through its vector and maps the fetch window.
  void LoadProgram(const std::string& name, bool window = true)
  {
    std::ifstream file(TestSupport::GuestProgramPath(name + ".bin"), std::ios::binary);
    ASSERT_TRUE(file.good()) << name;
    program.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    ASSERT_FALSE(program.empty());
    std::copy(program.begin(), program.end(), ram.begin());
    core->Reset();
    if (window)
    {
      core->fetch_window = ram.data();
      core->fetch_base = 0;
      core->fetch_size = static_cast<u32>(program.size());
    }
    log.clear();
  }

  // Steps until the core stops; returns the states of all steps.
  u64 RunUntilStopped(u32 max_steps = 100000)
  {
    u64 total = 0;
    for (u32 i = 0; i < max_steps && core->error_code == H8Core::None; i++)
    {
      core->Step();
      total += core->states;
    }
    return total;
  }

  // Steps until the PC reaches `address`; false if the core stops first.
  bool RunTo(u32 address, u32 max_steps = 100000)
  {
    for (u32 i = 0; i < max_steps && core->error_code == H8Core::None; i++)
    {
      if (core->pc == address)
        return true;
      core->Step();
    }
    return false;
  }

  // Steps one instruction with an empty access log.
  void StepAlone()
  {
    log.clear();
    core->Step();
  }

  std::vector<u8> ram;
  std::vector<u8> program;
  std::vector<Access> log;
  std::unique_ptr<H8Core> core;

private:
  static bool Read(void* user, u32 address, u8* value)
  {
    Bus* bus = static_cast<Bus*>(user);
    if (address >= bus->m_decline_from)
      return false;
    *value = bus->ram[address];
    bus->log.push_back({'r', address, *value});
    return true;
  }

  static bool Write(void* user, u32 address, u8 value)
  {
    Bus* bus = static_cast<Bus*>(user);
    if (address >= bus->m_decline_from)
      return false;
    bus->ram[address] = value;
    bus->log.push_back({'w', address, value});
    return true;
  }

  u32 m_decline_from;
};

} // namespace H8Test
