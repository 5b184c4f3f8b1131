// A fake board for the MN10200: 16 MiB of memory behind the handlers, an optional
// read-only program area, and a record of every handler call.
#pragma once

#include "core/cpu-cores/mn10200.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace MN10200Test {

constexpr u32 PROGRAM = MN10200::RESET_VECTOR;

struct Access
{
  char kind; // 'r' byte read, 'R' word read, 'w' byte write, 'W' word write, 'p' port read, 'P' port write
  u32 address;
  u32 value;
  bool operator==(const Access& other) const = default;
};

std::string ToString(const Access& access);

class Board
{
public:
  enum Handlers : u32
  {
    BYTE = 1,
    WORD = 2,
    PORTS = 4,
    ALL = BYTE | WORD | PORTS,
  };

  explicit Board(u32 handlers = ALL);

  void Install(u32 handlers);
  void Load(u32 address, std::initializer_list<u8> bytes);
  void Load(u32 address, const std::vector<u8>& bytes);

  MN10200 cpu;
  std::vector<u8> memory;
  std::vector<Access> log;
  bool record = false;
  bool protect_program = false; // drop writes to 0x080000-0x0FFFFF
  u8 port_pins[4] = {0, 0, 0, 0};
};

} // namespace MN10200Test
