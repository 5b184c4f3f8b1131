// Console DMA controller: seven channels moving 32-bit words between RAM and devices.
#pragma once

#include "common/types.h"

class StateWrapper;

namespace DMA {

enum class Channel : u32
{
  MDECin = 0,
  MDECout = 1,
  GPU = 2,
  CDROM = 3,
  SPU = 4,
  PIO = 5,
  OTC = 6,

  MaxCount
};

inline constexpr u32 NUM_CHANNELS = static_cast<u32>(Channel::MaxCount);

// Longest run of a request or linked-list transfer before the controller halts, and the halt.
inline constexpr s32 MAX_SLICE_TICKS = 1000;
inline constexpr s32 HALT_TICKS = 100;
inline constexpr u32 MAX_CHOPPING_DELAY_TICKS = 500;
inline constexpr u32 LINKED_LIST_TERMINATOR = 0x00FFFFFF;

const char* GetChannelName(Channel channel);

void Reset();
bool DoState(StateWrapper& sw);

// Debug window, drawn into the current ImGui frame.
void DrawDebugStateWindow();

// Register access, offset within the DMA block (0x00-0x7F).
u32 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u32 value);

// A device raises or lowers its request line; raising it may run the transfer at once.
void SetRequest(Channel channel, bool request);

// Debug view of the registers, for tests and tools.
bool GetRequest(Channel channel);
bool IsHalted();

} // namespace DMA
