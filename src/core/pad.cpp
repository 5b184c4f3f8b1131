/*
 * Moves the stream across one section by byte counts alone. On reading, the version picks the port
 * count and some controller sizes, while each port's type and card flag decide what follows them;
 * the first failure ends the walk and is returned. On writing, a constant record goes out in the
 * layout the reader expects from version 50 on, so the two paths must change together.
 */
#include "core/pad.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>

LOG_CHANNEL(Pad);

namespace Pad {

namespace {

inline constexpr u32 NUM_PORTS = 8;
inline constexpr u32 NUM_PORTS_BEFORE_VERSION_50 = 2;
inline constexpr u32 MULTITAP_BLOCK_SIZE = 82;
inline constexpr u32 TAIL_SIZE = 18;
inline constexpr u32 MEMORY_CARD_STATE_SIZE = 0x20008;
inline constexpr u32 MAX_CONTROLLER_TYPE = 8;

// Bytes a stored controller of the given type occupies after its marker.
u32 GetControllerStateSize(u32 type, u32 version)
{
  switch (type)
  {
    case 1:
    case 6:
      return 3;
    case 2:
      return (version >= 55) ? 26 : (version >= 45) ? 25 : (version == 44) ? 10 : 7;
    case 3:
      return 8;
    case 4:
      return 7;
    case 5:
      return (version >= 60) ? 11 : 5;
    case 7:
      return (version >= 55) ? 24 : (version >= 45) ? 23 : (version == 44) ? 8 : 6;
    case 8:
    default:
      return 11;
  }
}

bool Skip(StateWrapper& sw, u32 size)
{
  // A memory card state of 0x20008 bytes takes 33 passes: 32 full chunks and a last one of 8
  // bytes.
  u8 scratch[4096];
  while (size > 0 && !sw.HasError())
  {
    const u32 chunk = std::min<u32>(size, sizeof(scratch));
    sw.DoBytes(scratch, chunk);
    size -= chunk;
  }
  return !sw.HasError();
}

bool SkipPort(StateWrapper& sw)
{
  u32 type = 0;
  sw.Do(&type);
  if (sw.HasError())
    return false;
  // Must come before the size lookup, whose default case would give an unknown type 11 bytes and
  // leave the stream misaligned.
  if (type > MAX_CONTROLLER_TYPE)
  {
    ERROR_LOG("Save state has unknown controller type {}", type);
    return false;
  }
  if (type != 0 && (!sw.DoMarker("Controller") || !Skip(sw, GetControllerStateSize(type, sw.GetVersion()))))
    return false;

  u8 card_present = 0;
  sw.Do(&card_present);
  if (card_present != 0 && (!sw.DoMarker("MemoryCard") || !Skip(sw, MEMORY_CARD_STATE_SIZE)))
    return false;
  return !sw.HasError();
}

bool ReadPastState(StateWrapper& sw)
{
  const u32 version = sw.GetVersion();
  const u32 ports = (version >= 50) ? NUM_PORTS : NUM_PORTS_BEFORE_VERSION_50;
  for (u32 i = 0; i < ports; i++)
  {
    if (!SkipPort(sw))
      return false;
  }
  if (version >= 50 && !Skip(sw, MULTITAP_BLOCK_SIZE))
    return false;
  return Skip(sw, TAIL_SIZE);
}

void WriteEmptyState(StateWrapper& sw)
{
  for (u32 i = 0; i < NUM_PORTS; i++)
  {
    // Zero in both fields tells SkipPort that no marker or payload follows, so a port takes just 5
    // bytes.
    u32 type = 0;
    u8 card_present = 0;
    sw.Do(&type);
    sw.Do(&card_present);
  }

  u8 multitap_block[MULTITAP_BLOCK_SIZE] = {};
  sw.DoBytes(multitap_block, sizeof(multitap_block));

  // The widths add up to TAIL_SIZE, 4 + 2 + 4 + 2 + 2 + 4 = 18, which the reader skips in one go.
  u32 word0 = 0;
  u16 half0 = 0;
  u32 word1 = 5;
  u16 half1 = 0;
  u16 half2 = 0;
  u8 bytes[4] = {};
  sw.Do(&word0);
  sw.Do(&half0);
  sw.Do(&word1);
  sw.Do(&half1);
  sw.Do(&half2);
  sw.DoBytes(bytes, sizeof(bytes));
}

} // namespace

bool DoState(StateWrapper& sw)
{
  if (sw.IsReading())
    return ReadPastState(sw);
  WriteEmptyState(sw);
  return !sw.HasError();
}

} // namespace Pad
