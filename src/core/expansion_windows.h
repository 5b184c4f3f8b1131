// The bus's routing to the arcade boards: the three expansion windows (EXP1, EXP2, EXP3), the
// boards' side of the BIOS window and the controller serial port, and the board ROMs the CPU
// fetches code from. Each access goes to the board family that claims it, or gets the console's
// own answer (POST, TTY, open bus).
#pragma once

#include "core/bus.h"

namespace Bus {

inline constexpr u32 EXP1_OFFSET_MASK = 0x7FFFFF;
inline constexpr u32 EXP2_OFFSET_MASK = 0x1FFF;
inline constexpr u32 EXP3_OFFSET_MASK = 0x1FFFFF;

template<MemoryAccessSize size>
u32 EXP1ReadHandler(u32 address);
template<MemoryAccessSize size>
void EXP1WriteHandler(u32 address, u32 value);

// A System 11 board's EXP1 read of `size` bytes (1, 2 or 4) at an offset within the window.
u32 ReadNamcoSystem11EXP1(u32 size, u32 offset);

template<MemoryAccessSize size>
u32 EXP2ReadHandler(u32 address);
// One handler for all sizes.
void EXP2WriteHandler(u32 address, u32 value);

template<MemoryAccessSize size>
u32 EXP3ReadHandler(u32 address);
template<MemoryAccessSize size>
void EXP3WriteHandler(u32 address, u32 value);

// The BIOS window's board side: true with the value when a board's ROM answers the read. Writes
// reach only a System 10 I/O board.
bool ReadBoardBIOSWindow(u32 size, u32 offset, u32* value);
template<MemoryAccessSize size>
void BIOSWriteHandler(u32 address, u32 value);

// DMA channel 5 (PIO): the board's drive or ROM. Each transfer is false when no board device
// takes it.
bool WriteBoardPIO(const u32* words, u32 word_count);
bool ReadBoardPIO(u32* words, u32 word_count);
// An ATA drive is active: its manual transfers are never chopped.
bool IsBoardATADriveActive();
// The Time Warner ATA drive is active: its blocks to RAM wrap at the RAM size.
bool IsBoardPIOMaskedToRAM();
// A System 10 board whose channel 5 request rises as soon as the channel is started.
bool IsBoardPIORequestedOnStart();

// The controller serial port at 0x1F801040.
template<MemoryAccessSize size>
u32 SIO0Read(u32 address);
template<MemoryAccessSize size>
void SIO0Write(u32 address, u32 value);

} // namespace Bus
