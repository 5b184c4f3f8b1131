// The MEM(P3) board's sub-CPU program that plays a song: it enables the decoder, sends both volumes
// over the decoder's serial interface and then pushes the song's bytes into the decoder FIFO whenever
// port 8 reports room, halting until timer 0's next interrupt (every 1,000 states) while it reports
// none. Also the host-window upload a game uses to fill the board RAM.
#pragma once

#include "support/tlcs900_emitter.h"

#include "common/types.h"

#include <array>
#include <functional>
#include <span>
#include <vector>

namespace TestSupport {

struct MemP3Feeder
{
  static constexpr u32 RAM_BASE = 0x800000;     // the board RAM in the sub-CPU's space
  static constexpr u32 CODE_OFFSET = 0x1000;     // RAM offset of the program
  static constexpr u32 SONG_OFFSET = 0x10000;    // RAM offset of the song
  static constexpr u32 VECTOR_OFFSET = 0x7FFF00; // RAM offset of the reset vector
  static constexpr u32 TIMER0_VECTOR = 0x40;     // INTT0, from the vector table's start
  static constexpr u32 STACK_TOP = RAM_BASE + 0x7F0000;
  static constexpr u32 FIFO_PUSH = 0x100030;
  static constexpr u32 DECODER_ENABLE = 0x100032;
  static constexpr u8 SERIAL_PORT = 0x13;        // port index 4
  static constexpr u8 STATUS_PORT = 0x1F;        // port index 8

  // One byte over the serial interface, least significant bit first: data on bit 1, clock on bit 2,
  // select (bit 3) held low.
  static void SendSerialByte(TLCS900Emitter& e, u8 value)
  {
    for (u32 bit = 0; bit < 8; bit++)
    {
      const u8 data = static_cast<u8>(((value >> bit) & 1) << 1);
      e.StoreIO(SERIAL_PORT, data);
      e.StoreIO(SERIAL_PORT, static_cast<u8>(data | 0x04));
    }
  }

  static std::vector<u8> Program(u32 song_size, u8 left_volume, u8 right_volume)
  {
    using E = TLCS900Emitter;
    E e(RAM_BASE + CODE_OFFSET);
    e.StoreAbsolute(DECODER_ENABLE, u8{1});
    for (const auto& [address, volume] : {std::pair<u8, u8>{0x13, left_volume}, {0x15, right_volume}})
    {
      SendSerialByte(e, address);
      SendSerialByte(e, volume);
    }
    e.StoreIO(SERIAL_PORT, 0x08);
    // Timer 0 counts every 4 states and matches 250: an interrupt every 1,000 states wakes the halt.
    e.Load(E::XSP, STACK_TOP);
    e.StoreIO(0x22, 250);  // TREG0
    e.StoreIO(0x24, 0x01); // T01MOD: timer 0 from the divide-by-8 prescaler
    e.StoreIO(0x73, 0x01); // INTET10: INTT0 at level 1
    e.StoreIO(0x20, 0x81); // TRUN: prescaler and timer 0
    e.Ei(0);
    e.Load(E::XHL, RAM_BASE + SONG_OFFSET);
    E::Label loop, wait;
    e.Bind(loop);
    e.LoadIO(E::A, STATUS_PORT);
    e.And(E::A, 0x01);
    e.Branch(E::EQ, wait);
    e.LoadIndirect(E::A, E::XHL);
    e.StoreAbsolute(FIFO_PUSH, E::A);
    e.Increment(E::XHL, 1);
    e.Compare(E::XHL, RAM_BASE + SONG_OFFSET + song_size);
    e.Branch(E::NE, loop);
    E::Label done;
    e.Bind(done);
    e.Halt();
    e.Branch(E::ALWAYS, done);
    e.Bind(wait);
    e.Halt();
    e.Branch(E::ALWAYS, loop);
    return e.Bytes();
  }

  // Writes `bytes` at RAM `offset` through the host window: the bank register at 0x30000C, then 16-bit
  // words (low byte at the even address) in the 128 KiB window at 0x320000.
  using HostWrite = std::function<void(u32 size, u32 offset, u32 value)>;
  static void Upload(const HostWrite& write, u32 offset, std::span<const u8> bytes)
  {
    u32 bank = ~0u;
    for (size_t i = 0; i < bytes.size(); i += 2)
    {
      const u32 at = offset + static_cast<u32>(i);
      if ((at >> 17) != bank)
      {
        bank = at >> 17;
        write(2, 0x30000C, bank);
      }
      const u32 high = (i + 1 < bytes.size()) ? bytes[i + 1] : 0;
      write(2, 0x320000 + (at & 0x1FFFE), bytes[i] | (high << 8));
    }
  }

  // The program with its timer handler (a RETI just before it), both vectors and the song.
  static void UploadSong(const HostWrite& write, std::span<const u8> song, u8 left_volume, u8 right_volume)
  {
    const std::vector<u8> program = Program(static_cast<u32>(song.size()), left_volume, right_volume);
    Upload(write, CODE_OFFSET, program);
    const u8 handler[2] = {0x07, 0x00}; // RETI
    Upload(write, CODE_OFFSET - 2, handler);
    const auto vector = [](u32 address) {
      return std::array<u8, 4>{static_cast<u8>(address), static_cast<u8>(address >> 8), static_cast<u8>(address >> 16),
                               0};
    };
    Upload(write, VECTOR_OFFSET, vector(RAM_BASE + CODE_OFFSET));
    Upload(write, VECTOR_OFFSET + TIMER0_VECTOR, vector(RAM_BASE + CODE_OFFSET - 2));
    Upload(write, SONG_OFFSET, song);
  }
};

} // namespace TestSupport
