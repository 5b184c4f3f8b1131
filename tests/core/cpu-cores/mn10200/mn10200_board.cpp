/*
 * Backs a core under test with a flat byte array and a call log. The constructor fills 16 MiB with
 * zeros and hands over to Install, whose lambdas reach memory, the pins and the log through this,
 * so the Board must stay at the address where it was built. Load writes memory directly: it leaves
 * no log entry and ignores the program protection.
 */
#include "mn10200_board.h"

#include <cstdio>

namespace MN10200Test {

std::string ToString(const Access& access)
{
  char text[48];
  std::snprintf(text, sizeof(text), "%c %06X %X", access.kind, access.address, access.value);
  return text;
}

Board::Board(u32 handlers) : memory(1u << 24, 0)
{
  Install(handlers);
}

void Board::Install(u32 handlers)
{
  MN10200::Read8Handler read8;
  MN10200::Write8Handler write8;
  MN10200::Read16Handler read16;
  MN10200::Write16Handler write16;
  MN10200::PortReadHandler port_read;
  MN10200::PortWriteHandler port_write;

  const auto note = [this](char kind, u32 address, u32 value) {
    if (record)
      log.push_back({kind, address, value});
  };
  // Callers log first and ask this second, so a dropped write still appears in the log. A word
  // write is judged by its first address alone.
  const auto writable = [this](u32 address) { return !protect_program || address < PROGRAM || address >= 0x100000; };

  if (handlers & BYTE)
  {
    read8 = [this, note](u32 address) {
      note('r', address, memory[address]);
      return memory[address];
    };
    write8 = [this, note, writable](u32 address, u8 value) {
      note('w', address, value);
      if (writable(address))
        memory[address] = value;
    };
  }
  if (handlers & WORD)
  {
    read16 = [this, note](u32 address) {
      // Low byte first: 0x34 then 0x12 reads as 0x1234.
      const u16 value = static_cast<u16>(memory[address] | (memory[address + 1] << 8));
      note('R', address, value);
      return value;
    };
    write16 = [this, note, writable](u32 address, u16 value) {
      note('W', address, value);
      if (writable(address))
      {
        memory[address] = static_cast<u8>(value);
        memory[address + 1] = static_cast<u8>(value >> 8);
      }
    };
  }
  if (handlers & PORTS)
  {
    port_read = [this, note](u8 port) {
      note('p', port, port_pins[port]);
      return port_pins[port];
    };
    port_write = [note](u8 port, u8 value) { note('P', port, value); };
  }
  // Kinds left out of the mask are passed on as default-constructed handlers.
  cpu.SetPortHandlers(std::move(read8), std::move(read16), std::move(write8), std::move(write16), std::move(port_read),
                      std::move(port_write));
}

void Board::Load(u32 address, std::initializer_list<u8> bytes)
{
  for (u8 byte : bytes)
    memory[address++ & 0xFFFFFF] = byte;
}

void Board::Load(u32 address, const std::vector<u8>& bytes)
{
  for (u8 byte : bytes)
    memory[address++ & 0xFFFFFF] = byte;
}

} // namespace MN10200Test
