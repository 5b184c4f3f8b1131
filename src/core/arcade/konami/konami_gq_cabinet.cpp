/*
 * Answers the game's reads of guns and switches and takes its writes to the output latches. Reads
 * build a full 32-bit word from g_gq_cabinet and then cut it to the access width; writes merge
 * bytes into a latch and pass changed lamp bits to the output layer. Gun positions are guarded by
 * gunMutex, while the other shared fields are atomics.
 */
#include "core/arcade/konami/konami_gq_cabinet.h"
#include "core/arcade/konami/konami_gq_board.h"

#include "core/arcade_output.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Konami {

namespace {

constexpr u32 ALL_ONES = 0xFFFFFFFFu;
// Bit 21 of the word at 0x230004; like the player switches it reads 1 when released.
constexpr u32 TEST_RELEASED = 0x20u << 16;
constexpr const char* LAMP_SOURCE = "Crypt Killer Start lamp";

bool BoardRuns()
{
  return g_gq_board && g_gq_board->dispatchActive;
}

u32 GunX(u32 player)
{
  std::lock_guard lock(g_gq_cabinet.gunMutex);
  // Maps 0..1 to 125..444, with values outside clamped first. The centre, 0.5, gives 284.5 and is
  // floored to 284.
  return static_cast<u32>(std::floor(std::clamp(g_gq_cabinet.gunX[player], 0.0f, 1.0f) * 319.0f + 125.0f));
}

u32 GunY(u32 player)
{
  std::lock_guard lock(g_gq_cabinet.gunMutex);
  // Maps 0..1 to 0..239; the centre gives 119.5 and is floored to 119.
  return static_cast<u32>(std::floor(std::clamp(g_gq_cabinet.gunY[player], 0.0f, 1.0f) * 239.0f));
}

u32 SwitchByte(u32 player)
{
  return g_gq_cabinet.inputWords[player].load(std::memory_order_relaxed) & 0xFF;
}

u32 CutToWidth(u32 value, u32 size, u32 offset)
{
  switch (size)
  {
    // The low offset bits choose the lane: a byte read at 0x230002 shifts by 16 and returns player
    // 1's switches. A halfword looks only at bit 1 of the offset, and other sizes get the whole
    // word.
    case 1: return (value >> (8 * (offset & 3))) & 0xFF;
    case 2: return (offset & 2) ? (value >> 16) : (value & 0xFFFF);
    default: return value;
  }
}

} // namespace

void ResetGQCabinetState()
{
  GQCabinetState& cabinet = g_gq_cabinet;
  for (std::atomic<u32>& word : cabinet.inputWords)
    word.store(ALL_ONES, std::memory_order_relaxed);
  for (u32 i = 0; i < 2; i++)
  {
    cabinet.outputLatch[i].store(0, std::memory_order_relaxed);
    // Cleared together with the latch, so the first write after a reset sends all three lamps,
    // even those whose bit is still 0.
    cabinet.outputLatchWritten[i].store(false, std::memory_order_relaxed);
  }
  cabinet.testSwitch.store(false, std::memory_order_relaxed);
  std::lock_guard lock(cabinet.gunMutex);
  cabinet.gunX.fill(0.5f);
  cabinet.gunY.fill(0.5f);
}

u32 ReadGQEXP1(u32 size, u32 offset)
{
  if (!BoardRuns())
    return ALL_ONES;
  u32 value;
  switch (offset & ~3u)
  {
    case 0x200000: value = GunX(0); break;
    case 0x208000: value = GunY(0); break;
    case 0x210000: value = GunX(1); break;
    case 0x218000: value = GunY(1); break;
    case 0x220000: value = GunX(2); break;
    case 0x228000: value = GunY(2); break;
    case 0x230000: value = SwitchByte(0) | (SwitchByte(1) << 16); break;
    case 0x230004:
      // 0xDF leaves out the test bit, which is added while the switch is released. The byte at
      // 0x230006 thus reads 0xFF released and 0xDF pressed.
      value = SwitchByte(2) | (0xDFu << 16) |
              (g_gq_cabinet.testSwitch.load(std::memory_order_relaxed) ? 0 : TEST_RELEASED);
      break;
    default: return ALL_ONES;
  }
  return CutToWidth(value, size, offset);
}

void WriteGQEXP1(u32 size, u32 offset, u32 value)
{
  if (!BoardRuns() || g_gq_board->canonicalSet != "cryptklr" || (size != 1 && size != 2 && size != 4))
    return;
  u32 index;
  if (offset >= 0x198000 && offset <= 0x198003)
    index = 0;
  else if (offset >= 0x1A0000 && offset <= 0x1A0003)
    index = 1;
  else
    return;

  GQCabinetState& cabinet = g_gq_cabinet;
  const u32 old = cabinet.outputLatch[index].load(std::memory_order_relaxed);
  u32 latch = old;
  // Merges byte by byte from the addressed lane and drops what would pass lane 3. A 2-byte write
  // of 0x1234 at 0x198002 to a zero latch gives 0x12340000; a 4-byte write at 0x198003 changes
  // only the top byte.
  for (u32 i = 0, lane = offset & 3; i < size && lane < 4; i++, lane++)
    latch = (latch & ~(0xFFu << (8 * lane))) | (((value >> (8 * i)) & 0xFF) << (8 * lane));
  cabinet.outputLatch[index].store(latch, std::memory_order_relaxed);

  if (index == 0)
  {
    // After the first write only changed bits are sent: going from 1 to 3 gives 1 ^ 3 = 2, so just
    // led1 is set. Latch 1 is stored but drives no lamp here.
    const u32 send = cabinet.outputLatchWritten[0].load(std::memory_order_relaxed) ? (old ^ latch) & 7 : 7;
    static constexpr const char* LAMPS[3] = {"led0", "led1", "led2"};
    for (u32 bit = 0; bit < 3; bit++)
    {
      if (send & (1u << bit))
        Arcade::Output::SetValue(LAMPS[bit], (latch >> bit) & 1, LAMP_SOURCE);
    }
  }
  cabinet.outputLatchWritten[index].store(true, std::memory_order_relaxed);
}

void SetGQOutputLatches(u32 latch0, u32 latch1)
{
  g_gq_cabinet.outputLatch[0].store(latch0, std::memory_order_relaxed);
  g_gq_cabinet.outputLatch[1].store(latch1, std::memory_order_relaxed);
  // Nothing is sent from here, so the lamps keep their present values until the game writes latch
  // 0.
  for (std::atomic<bool>& written : g_gq_cabinet.outputLatchWritten)
    written.store(false, std::memory_order_relaxed);
}

} // namespace Konami
