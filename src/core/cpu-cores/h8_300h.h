// Hitachi H8/300H instruction-level interpreter. The owning board runs the on-chip
// peripherals, keeps time from the states each step reports and picks interrupts;
// the core only executes instructions and enters exceptions.
#pragma once

#include "common/types.h"

class StateWrapper;

struct H8Core;

// A device hung off the built-in serial data registers (0xF0E9 read, 0xF0EB write).
struct H8AttachedDevice
{
  void (*read)(H8AttachedDevice* device, u8* reg);
  void (*write)(H8AttachedDevice* device, u8* reg, u8 value);
  void* user;
};

struct H8PinInput
{
  bool (*function)(void* user);
  void* user;
};

struct H8PinOutput
{
  void (*function)(void* user, bool level);
  void* user;
};

struct H8ConverterSlot
{
  u16 (*function)(void* user);
  void* user;
};

// Interrupt-request record each owner keeps beside its core; the owner's interrupt
// controller sets and clears it, the core only serialises it.
struct H8InterruptState
{
  u64 pending;    // bit n = vector n requested; bits 12-19 mirror enabled IRQ0-7 flags
  u8 irq_levels;  // IRQ0-IRQ7 pin levels
  u8 ier;
  u8 isr;
  u8 iscr;
  u16 ipr;        // IPRA low byte, IPRB high byte

  bool DoState(StateWrapper& sw);
};

// Plain record: the owner zero-fills it, sets the callbacks (and normal_mode), calls
// Reset and then points the fetch window at its program image. An owner may also give
// data windows: one pointer per page, set only where its callbacks would read or write
// plain memory with no other effect; accesses wholly inside such a page skip them.
struct H8Core
{
  enum Error : u32
  {
    None = 0,
    Unimplemented = 1,
    InvalidInstruction = 2,
    InvalidPC = 4,
  };

  static constexpr u32 MAX_ATTACHED_DEVICES = 8;
  static constexpr u32 NUM_PIN_INPUTS = 19;
  static constexpr u32 NUM_PIN_OUTPUTS = 13;
  static constexpr u32 NUM_CONVERTER_SLOTS = 6;
  static constexpr u32 NUM_VECTORS = 64;
  static constexpr u32 PAGE_SHIFT = 12;
  static constexpr u32 PAGE_SIZE = 1u << PAGE_SHIFT;
  static constexpr u32 NUM_PAGES = 0x1000000u >> PAGE_SHIFT;

  using ReadCallback = bool (*)(void* user, u32 address, u8* value);
  using WriteCallback = bool (*)(void* user, u32 address, u8 value);
  using Modifier = u8 (*)(H8Core& core, u8 old_value, u8 value);

  struct ReservedGroup
  {
    u8 data[8];
    u32 count;
  };

  u32 pc;
  u8 ccr;
  u32 er[8];
  u16 ir;
  u8 onchip[0x10000];
  u32 error_code;
  u32 error_line;
  u32 states;

  void* callback_user;
  ReadCallback read_callback;
  WriteCallback write_callback;

  const u8* fetch_window;
  u32 fetch_base;
  u32 fetch_size;

  // NUM_PAGES entries each, or null for no window.
  u8* const* read_pages;
  u8* const* write_pages;
  // NUM_PAGES flags, or null: a set flag says reading the page has no effect, so a plain store
  // that lies wholly in such pages skips its read of the destination (its states still count).
  const u8* quiet_read_pages;

  u8 normal_mode;

  H8AttachedDevice attached_devices[MAX_ATTACHED_DEVICES];
  ReservedGroup reserved[2];
  u32 device_count;

  H8PinInput pin_inputs[NUM_PIN_INPUTS];
  H8PinOutput pin_outputs[NUM_PIN_OUTPUTS];
  H8ConverterSlot converter_slots[NUM_CONVERTER_SLOTS];

  u8 sleeping;

  void Reset();
  void Step();
  bool EnterException(u32 vector);

  u8 ReadMemory8(u32 address);
  u16 ReadMemory16(u32 address);
  u32 ReadMemory32(u32 address);
  void WriteMemory8(u32 address, u8 value);
  void WriteMemory16(u32 address, u16 value);
  void WriteMemory32(u32 address, u32 value);
  void ReadModifyWrite8(u8 value, u32 address, Modifier modifier);
  void FetchWord();
  void LoadLong(u32 address, u32 reg);
  void StoreLong(u32 value, u32 address);

  bool DoState(StateWrapper& sw);

  u32 AddressMask() const { return normal_mode ? 0xFFFFu : 0xFFFFFFu; }

  // Byte access without states: callbacks first, then the built-in image and its hooks.
  u8 ReadByte(u32 address);
  void WriteByte(u32 address, u8 value);

  // The bytes of a SIZE-byte access at `address` (masked) when one window page holds them all.
  template<u32 SIZE>
  const u8* ReadWindow(u32 address) const
  {
    return Window<SIZE>(read_pages, address);
  }
  template<u32 SIZE>
  u8* WriteWindow(u32 address) const
  {
    return Window<SIZE>(write_pages, address);
  }

  template<u32 SIZE>
  bool ReadIsQuiet(u32 address) const
  {
    if (!quiet_read_pages)
      return false;
    const u32 mask = AddressMask();
    return quiet_read_pages[(address & mask) >> PAGE_SHIFT] &&
           quiet_read_pages[((address + SIZE - 1) & mask) >> PAGE_SHIFT];
  }

private:
  template<u32 SIZE>
  static u8* Window(u8* const* pages, u32 address)
  {
    const u32 offset = address & (PAGE_SIZE - 1);
    if (!pages || offset > PAGE_SIZE - SIZE)
      return nullptr;
    u8* const page = pages[address >> PAGE_SHIFT];
    return page ? page + offset : nullptr;
  }
};
