// A flat 16 MiB memory for the TLCS-900/H core with a trace of every access, and the
// DMA control registers 0x00-0x2F served as the TMP95C061 serves them.
#pragma once

#include "core/cpu-cores/tlcs900h.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace TestSupport {

// Serves the core's memory and control register callbacks from plain arrays and appends each
// access to one trace, in call order, while tracing is on. Install comes before the core runs and
// stores a raw pointer to this object, so the bus must stay alive and in place while the core uses
// it. Load, Poke and Peek reach the same memory without leaving a trace entry, which suits setup
// and checks.
class TLCS900FlatBus
{
public:
  enum class Kind : u8
  {
    Read,
    Write,
    ReadControl,
    WriteControl,
  };

  struct Access
  {
    Kind kind;
    u8 size;
    u32 address;
    u32 value;
    // Memberwise equality lets a test compare a whole trace with an expected list.
    bool operator==(const Access&) const = default;
  };

  static constexpr u32 MEMORY_SIZE = 16 * 1024 * 1024;

  TLCS900FlatBus() : memory(MEMORY_SIZE, 0) {}

  // Installs the callbacks and this bus as the core's context.
  void Install()
  {
    using namespace TLCS900H;
    s_memContext = this;
    s_read8 = [](void* c, u32 a) { return static_cast<u8>(Self(c)->Read(a, 1)); };
    s_read16 = [](void* c, u32 a) { return static_cast<u16>(Self(c)->Read(a, 2)); };
    s_read32 = [](void* c, u32 a) { return Self(c)->Read(a, 4); };
    s_write8 = [](void* c, u32 a, u8 v) { Self(c)->Write(a, 1, v); };
    s_write16 = [](void* c, u32 a, u16 v) { Self(c)->Write(a, 2, v); };
    s_write32 = [](void* c, u32 a, u32 v) { Self(c)->Write(a, 4, v); };
    s_readControl = [](void* c, u8 code, u32 size) { return Self(c)->ReadControl(code, size); };
    s_writeControl = [](void* c, u8 code, u32 size, u32 v) { Self(c)->WriteControl(code, size, v); };
    // Leaves no page pointer from an earlier setup in the table.
    s_pages.fill(nullptr);
  }

  void Load(u32 address, std::initializer_list<u8> bytes)
  {
    for (u8 b : bytes)
      memory[address++ & 0xFFFFFF] = b;
  }

  // Stores the low byte first and wraps each byte's address at 24 bits: Poke(0xFFFFFF, 2, 0x1234)
  // puts 0x34 at 0xFFFFFF and 0x12 at 0.
  void Poke(u32 address, u32 size, u32 value)
  {
    for (u32 i = 0; i < size; i++)
      memory[(address + i) & 0xFFFFFF] = static_cast<u8>(value >> (8 * i));
  }

  u32 Peek(u32 address, u32 size) const
  {
    u32 value = 0;
    for (u32 i = 0; i < size; i++)
      value |= u32(memory[(address + i) & 0xFFFFFF]) << (8 * i);
    return value;
  }

  std::vector<u8> memory;
  std::vector<Access> trace;
  bool tracing = true;

  // [0] source, [1] destination address of each channel.
  u32 dmaAddress[2][4] = {};
  u16 dmaCount[4] = {};
  u8 dmaMode[4] = {};

private:
  static TLCS900FlatBus* Self(void* c) { return static_cast<TLCS900FlatBus*>(c); }

  u32 Read(u32 address, u32 size)
  {
    const u32 value = Peek(address, size);
    // The entry keeps the address as the core gave it, before the 24-bit wrap.
    if (tracing)
      trace.push_back({Kind::Read, static_cast<u8>(size), address, value});
    return value;
  }

  void Write(u32 address, u32 size, u32 value)
  {
    Poke(address, size, value);
    if (tracing)
      trace.push_back({Kind::Write, static_cast<u8>(size), address, value});
  }

  // Size 4 is passed through because shifting a 32-bit one by 32 is undefined.
  static u32 Cut(u32 value, u32 size) { return size >= 4 ? value : (value & ((1u << (8 * size)) - 1)); }

  u32 ReadControl(u8 code, u32 size)
  {
    u32 value = 0;
    if (code < 0x20)
    {
      // Code 0x16 selects the destination of channel 1, from byte 2 up.
      const u32 reg = dmaAddress[code >> 4][(code & 0x0F) >> 2];
      value = Cut(reg >> (8 * (code & 3)), size);
    }
    else if (code < 0x30)
    {
      // Four codes per channel: 0x25 with size 1 is the high byte of channel 1's count, 0x26 its
      // mode.
      const u32 ch = (code - 0x20) >> 2;
      if ((code & 3) == 2)
        value = dmaMode[ch];
      else if (size == 1)
        value = (code & 1) ? (dmaCount[ch] >> 8) : (dmaCount[ch] & 0xFF);
      else
        value = dmaCount[ch];
    }
    if (tracing)
      trace.push_back({Kind::ReadControl, static_cast<u8>(size), code, value});
    return value;
  }

  void WriteControl(u8 code, u32 size, u32 value)
  {
    // Records the value uncut, and also codes from 0x30 up, which change nothing here.
    if (tracing)
      trace.push_back({Kind::WriteControl, static_cast<u8>(size), code, value});
    if (code < 0x20)
    {
      u32& reg = dmaAddress[code >> 4][(code & 0x0F) >> 2];
      const u32 shift = 8 * (code & 3);
      const u32 mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
      // Replaces only the addressed bytes: writing 0xAB with size 1 at code 0x01 turns 0x123456
      // into 0x12AB56. Bits above 23 are dropped, not carried into the next channel.
      reg = ((reg & ~(mask << shift)) | ((value & mask) << shift)) & 0xFFFFFF;
    }
    else if (code < 0x30)
    {
      const u32 ch = (code - 0x20) >> 2;
      if ((code & 3) == 2)
        dmaMode[ch] = static_cast<u8>(value);
      else if (size == 1)
        dmaCount[ch] = (code & 1) ? static_cast<u16>((dmaCount[ch] & 0x00FF) | ((value & 0xFF) << 8))
                                  : static_cast<u16>((dmaCount[ch] & 0xFF00) | (value & 0xFF));
      else
        dmaCount[ch] = static_cast<u16>(value);
    }
  }
};

} // namespace TestSupport
