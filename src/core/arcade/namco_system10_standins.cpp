// Parts of the Namco System 10 board that are not built yet, as far as the runtime life cycle calls
// them. What can run without inventing the hardware does nothing.
#include "core/arcade/namco_system10_runtime.h"

#include <algorithm>

namespace NamcoSystem10 {

// No cabinet I/O daughterboard is fitted and no cabinet I/O event runs.
void CreateIOBoards()
{
}

void FreeCabinetIOEvent()
{
}

// The MEM(P3) board has its RAM, bank and busy flag for the host, but no sub-CPU or decoder yet:
// a start does nothing, a host command stays pending and the board is silent.
namespace {
constexpr u32 MEM_P3_RAM_SIZE = 0x800000;
constexpr u32 MEM_P3_REGISTERS = 0x300000;
constexpr u32 MEM_P3_REGISTERS_END = 0x300010;
constexpr u32 MEM_P3_WINDOW = 0x320000;
constexpr u32 MEM_P3_WINDOW_END = 0x340000;
constexpr u32 MEM_P3_COMMAND = 0x300006;
constexpr u32 MEM_P3_BANK = 0x30000C;
constexpr u32 MEM_P3_READY = 0x30000E;
constexpr u32 MEM_P3_BANK_SHIFT = 17;
} // namespace

std::unique_ptr<MemP3Board> MemP3Board::Initialize(AnalogSource analog)
{
  std::unique_ptr<MemP3Board> board(new MemP3Board(analog));
  board->m_ram.assign(MEM_P3_RAM_SIZE, 0);
  return board;
}
MemP3Board::~MemP3Board() = default;
void MemP3Board::Reset()
{
  std::fill(m_ram.begin(), m_ram.end(), u8{0});
  m_bank = 0;
  m_busy = false;
}

bool MemP3Board::ReadHost(u32 size, u32 offset, u32* value) const
{
  u32 word;
  if (offset >= MEM_P3_WINDOW && offset < MEM_P3_WINDOW_END)
  {
    const u32 base = u32{m_bank} << MEM_P3_BANK_SHIFT;
    const u32 at = base + (offset & 0x1FFFE);
    word = (base < MEM_P3_RAM_SIZE) ? static_cast<u32>(m_ram[at] | (m_ram[at + 1] << 8)) : 0xFFFFu;
  }
  else if (offset >= MEM_P3_REGISTERS && offset < MEM_P3_REGISTERS_END)
  {
    const u32 reg = offset & ~1u;
    word = (reg == MEM_P3_READY || (reg == MEM_P3_COMMAND && !m_busy)) ? 1u : 0u;
  }
  else
  {
    return false;
  }
  *value = (size == 1) ? ((word >> ((offset & 1) * 8)) & 0xFFu) : word;
  return true;
}

bool MemP3Board::WriteHost(u32 size, u32 offset, u32 value)
{
  if (offset >= MEM_P3_WINDOW && offset < MEM_P3_WINDOW_END)
  {
    const u32 base = u32{m_bank} << MEM_P3_BANK_SHIFT;
    if (base >= MEM_P3_RAM_SIZE)
      return true;
    if (size == 1)
    {
      m_ram[base + (offset & 0x1FFFF)] = static_cast<u8>(value);
      return true;
    }
    const u32 at = base + (offset & 0x1FFFE);
    m_ram[at] = static_cast<u8>(value);
    m_ram[at + 1] = static_cast<u8>(value >> 8);
    return true;
  }
  if (offset < MEM_P3_REGISTERS || offset >= MEM_P3_REGISTERS_END)
    return false;
  const u32 reg = offset & ~1u;
  if (reg == MEM_P3_COMMAND)
    m_busy = true;
  else if (reg == MEM_P3_BANK)
    m_bank = static_cast<u16>(value);
  return true;
}

} // namespace NamcoSystem10
