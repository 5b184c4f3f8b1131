// H8/300H machine: memory access with the owner's callbacks first, the built-in
// image and its register hooks, instruction fetch, exception entry and save state.

#include "core/cpu-cores/h8_300h.h"
#include "core/cpu-cores/h8_300h_private.h"

#include "common/state_wrapper.h"

#include <array>

using namespace H8;

namespace {

// Carries the core's memory accesses to the owner or to the built-in image, runs one instruction
// per Step and enters exceptions. An access is masked to the mode's address width, then tries the
// owner's page window, the owner's callback and last the 64 KiB image, where some registers have
// read or write hooks that act on the stored byte. The 8-, 16- and 32-bit accessors add states on
// top of that path. Step clears the count before it fetches, so an exception entered afterwards
// adds its cost to that of the last instruction.
constexpr u32 NORMAL_PC_LIMIT = 0xFFFF;
constexpr u32 ADVANCED_PC_LIMIT = 0x7FFFF;
constexpr u32 EXCEPTION_INTERNAL_STATES = 4;
constexpr u32 MAX_SAVED_ERROR_CODE = 5;

// Hooked register ranges: 0xF020-0xF0FF, then 0xFF80-0xFFFF.
constexpr u32 LOW_HOOK_BASE = 0xF020;
constexpr u32 LOW_HOOK_COUNT = 0xF100 - LOW_HOOK_BASE;
constexpr u32 HIGH_HOOK_BASE = 0xFF80;
// 224 entries for 0xF020-0xF0FF and 128 for 0xFF80-0xFFFF, 352 in all.
constexpr u32 HOOK_COUNT = LOW_HOOK_COUNT + (0x10000 - HIGH_HOOK_BASE);

using ReadHook = void (*)(H8Core& core, u8* reg);
using WriteHook = void (*)(H8Core& core, u8* reg, u8 value);

// Packs both ranges into one table: 0xF0FF gives 223, 0xFF80 gives 224 and 0xFFFF gives 351. Test
// the address with InHookRange first, because 0xF100 would also give 224 and so pick the entry of
// 0xFF80.
constexpr u32 HookIndex(u32 address)
{
  return (address >= HIGH_HOOK_BASE) ? (LOW_HOOK_COUNT + address - HIGH_HOOK_BASE) : (address - LOW_HOOK_BASE);
}

constexpr bool InHookRange(u32 address)
{
  return (address >= LOW_HOOK_BASE && address < 0xF100) || address >= HIGH_HOOK_BASE;
}

// Addresses of the hooked registers.
constexpr u32 REG_SERIAL_CONTROL = 0xF0E4;
constexpr u32 REG_SERIAL_RECEIVE = 0xF0E9;
constexpr u32 REG_SERIAL_TRANSMIT = 0xF0EB;
constexpr u32 REG_WDT_CONTROL = 0xFF9A;
constexpr u32 REG_WDT_COUNTER = 0xFF9B;
constexpr u32 REG_WDT_STATUS = 0xFF9C;
constexpr u32 REG_WDT_RESET = 0xFF9D;
constexpr u32 REG_ADC_DATA_HIGH = 0xFFBC;
constexpr u32 REG_ADC_DATA_LOW = 0xFFBD;
constexpr u32 REG_ADC_CHANNEL = 0xFFBE;
constexpr u32 REG_ADC_CONTROL = 0xFFBF;

// Bits 0-3 and 6 can be cleared by a write; bits 4, 5 and 7 keep their stored value whatever is
// written. With 0x4F stored, writing 0x0F clears bit 6 and leaves 0x0F.
constexpr u8 SERIAL_CONTROL_CLEARABLE = 0x4F;
constexpr u8 SERIAL_CONTROL_ALWAYS_SET = 0x0E;

// Channels 4-9 correspond to converter slots 0-5, so this test also guards the slot index.
bool ConverterChannelValid(u8 channel)
{
  return channel >= 4 && channel <= 9;
}

// The bits are set in the stored byte as well, so bits 1-3 cleared by a write are back after the
// next read.
void SerialControlRead(H8Core&, u8* reg)
{
  *reg |= SERIAL_CONTROL_ALWAYS_SET;
}

// Flags are cleared by writing 0; writing 1 leaves them.
void SerialControlWrite(H8Core&, u8* reg, u8 value)
{
  *reg &= static_cast<u8>(~(~value & SERIAL_CONTROL_CLEARABLE));
}

// The devices share one register byte and run in index order, so a later device sees, and may
// replace, what an earlier one stored.
void SerialReceiveRead(H8Core& core, u8* reg)
{
  for (u32 i = 0; i < core.device_count && i < H8Core::MAX_ATTACHED_DEVICES; i++)
  {
    H8AttachedDevice& device = core.attached_devices[i];
    if (device.read)
      device.read(&device, reg);
  }
}

// The value is not stored here; the image byte changes only if a device writes through reg.
void SerialTransmitWrite(H8Core& core, u8* reg, u8 value)
{
  for (u32 i = 0; i < core.device_count && i < H8Core::MAX_ATTACHED_DEVICES; i++)
  {
    H8AttachedDevice& device = core.attached_devices[i];
    if (device.write)
      device.write(&device, reg, value);
  }
}

// WriteByte returns after calling a hook, so an empty hook is enough to keep a register's contents
// from being overwritten.
void IgnoreWrite(H8Core&, u8*, u8)
{
}

// A counter write also acknowledges the status: with control bit 5 and status bit 7 both set,
// status bits 7 and 2 are cleared.
void WatchdogCounterWrite(H8Core& core, u8* reg, u8 value)
{
  if ((core.onchip[REG_WDT_CONTROL] & 0x20) && (core.onchip[REG_WDT_STATUS] & 0x80))
    core.onchip[REG_WDT_STATUS] &= static_cast<u8>(~0x84);
  *reg = value;
}

void WatchdogStatusRead(H8Core& core, u8* reg)
{
  if (!(core.onchip[REG_WDT_CONTROL] & 0x20))
    *reg |= 0x80;
}

void WatchdogStatusWrite(H8Core& core, u8* reg, u8 value)
{
  *reg = (core.onchip[REG_WDT_CONTROL] & 0x20) ? static_cast<u8>(value | 0x80) : value;
}

// The read changes another register: with control bit 4 set it clears bit 6 of the status, while
// its own byte stays as it is.
void WatchdogResetRead(H8Core& core, u8*)
{
  if (core.onchip[REG_WDT_CONTROL] & 0x10)
    core.onchip[REG_WDT_STATUS] &= static_cast<u8>(~0x40);
}

// A write changes either the channel or bits 4-6. From 0x04, writing 0x35 selects channel 5 and
// gives 0x05, while writing 0x30 has no valid channel and gives 0x34.
void ConverterChannelWrite(H8Core&, u8* reg, u8 value)
{
  if (ConverterChannelValid(value & 0x0F))
    *reg = static_cast<u8>((*reg & 0xF0) | (value & 0x0F));
  else
    *reg = static_cast<u8>((*reg & ~0x70) | (value & 0x70));
}

// A conversion is finished when the control write returns, so bit 7 reads as 0.
void ConverterControlRead(H8Core&, u8* reg)
{
  *reg &= 0x7F;
}

// Setting bit 7 runs one conversion of the selected channel.
void ConverterControlWrite(H8Core& core, u8* reg, u8 value)
{
  // The channel comes from the channel register, which must therefore be written before the
  // conversion is started.
  const u8 channel = core.onchip[REG_ADC_CHANNEL] & 0x0F;
  if ((value & 0x80) && ConverterChannelValid(channel))
  {
    const H8ConverterSlot& slot = core.converter_slots[channel - 4];
    // An empty slot converts to 0.
    const u16 result = slot.function ? slot.function(slot.user) : 0;
    core.onchip[REG_ADC_DATA_HIGH] = static_cast<u8>(result >> 8);
    core.onchip[REG_ADC_DATA_LOW] = static_cast<u8>(result);
  }
  *reg = value & 0x7F;
}

// A port whose bits FIRST_BIT.. are driven by input slots FIRST_SLOT.. on reads.
template<u32 FIRST_BIT, u32 COUNT, u32 FIRST_SLOT>
void PinRead(H8Core& core, u8* reg)
{
  for (u32 i = 0; i < COUNT; i++)
  {
    const H8PinInput& slot = core.pin_inputs[FIRST_SLOT + i];
    // A slot without a function or without a user pointer counts as unconnected, and its bit keeps
    // the value in the image.
    if (!slot.function || !slot.user)
      continue;
    const u8 bit = static_cast<u8>(1u << (FIRST_BIT + i));
    *reg = slot.function(slot.user) ? static_cast<u8>(*reg | bit) : static_cast<u8>(*reg & ~bit);
  }
}

// Connected outputs are called on every write, even if their level has not changed, and before the
// port byte is stored. With FIRST_BIT 2, COUNT 3 and FIRST_SLOT 6, writing 0x14 drives slots 6 and
// 8 high and slot 7 low.
template<u32 FIRST_BIT, u32 COUNT, u32 FIRST_SLOT>
void PinWrite(H8Core& core, u8* reg, u8 value)
{
  for (u32 i = 0; i < COUNT; i++)
  {
    const H8PinOutput& slot = core.pin_outputs[FIRST_SLOT + i];
    if (slot.function && slot.user)
      slot.function(slot.user, ((value >> (FIRST_BIT + i)) & 1) != 0);
  }
  *reg = value;
}

// Both arrays are indexed by HookIndex; a null entry means a plain access to the image.
struct HookTables
{
  std::array<ReadHook, HOOK_COUNT> read{};
  std::array<WriteHook, HOOK_COUNT> write{};
};

constexpr HookTables MakeHookTables()
{
  HookTables t;
  t.read[HookIndex(REG_SERIAL_CONTROL)] = SerialControlRead;
  t.write[HookIndex(REG_SERIAL_CONTROL)] = SerialControlWrite;
  t.read[HookIndex(REG_SERIAL_RECEIVE)] = SerialReceiveRead;
  t.write[HookIndex(REG_SERIAL_RECEIVE)] = IgnoreWrite;
  t.write[HookIndex(REG_SERIAL_TRANSMIT)] = SerialTransmitWrite;
  t.write[HookIndex(REG_WDT_COUNTER)] = WatchdogCounterWrite;
  t.read[HookIndex(REG_WDT_STATUS)] = WatchdogStatusRead;
  t.write[HookIndex(REG_WDT_STATUS)] = WatchdogStatusWrite;
  t.read[HookIndex(REG_WDT_RESET)] = WatchdogResetRead;
  t.write[HookIndex(REG_ADC_DATA_HIGH)] = IgnoreWrite;
  t.write[HookIndex(REG_ADC_DATA_LOW)] = IgnoreWrite;
  t.write[HookIndex(REG_ADC_CHANNEL)] = ConverterChannelWrite;
  t.read[HookIndex(REG_ADC_CONTROL)] = ConverterControlRead;
  t.write[HookIndex(REG_ADC_CONTROL)] = ConverterControlWrite;
  t.read[HookIndex(0xFFD4)] = PinRead<0, 3, 0>;
  t.write[HookIndex(0xFFD4)] = PinWrite<0, 3, 0>;
  t.read[HookIndex(0xFFD6)] = PinRead<0, 3, 3>;
  t.write[HookIndex(0xFFD6)] = PinWrite<0, 3, 3>;
  t.read[HookIndex(0xFFDB)] = PinRead<2, 3, 6>;
  t.write[HookIndex(0xFFDB)] = PinWrite<2, 3, 6>;
  t.read[HookIndex(0xFFDC)] = PinRead<0, 4, 9>;
  t.write[HookIndex(0xFFDC)] = PinWrite<0, 4, 9>;
  // This port has inputs only: its six bits use slots 13-18, the last of the 19 inputs, and writes
  // to it are dropped.
  t.read[HookIndex(0xFFDE)] = PinRead<0, 6, 13>;
  t.write[HookIndex(0xFFDE)] = IgnoreWrite;
  return t;
}

constexpr HookTables s_hooks = MakeHookTables();

// The built-in image is read-only below 0xF020 and in 0xF100-0xF77F.
constexpr bool IsReadOnly(u32 address)
{
  return address < LOW_HOOK_BASE || (address >= 0xF100 && address < 0xF780);
}

} // namespace

u8 H8Core::ReadByte(u32 address)
{
  address &= AddressMask();
  if (const u8* bytes = ReadWindow<1>(address))
    return *bytes;
  u8 value;
  // A callback that returns true has supplied the byte; false passes the read on to the image, so
  // an owner can also take over on-chip addresses.
  if (read_callback && read_callback(callback_user, address, &value))
    return value;
  if (address > 0xFFFF)
    return 0xFF;
  if (InHookRange(address))
  {
    // The hook edits the image byte in place and the return below delivers the result, so a read
    // can change state.
    if (const ReadHook hook = s_hooks.read[HookIndex(address)])
      hook(*this, &onchip[address]);
  }
  return onchip[address];
}

void H8Core::WriteByte(u32 address, u8 value)
{
  address &= AddressMask();
  if (u8* bytes = WriteWindow<1>(address))
  {
    *bytes = value;
    return;
  }
  if (write_callback && write_callback(callback_user, address, value))
    return;
  if (address > 0xFFFF || IsReadOnly(address))
    return;
  if (InHookRange(address))
  {
    if (const WriteHook hook = s_hooks.write[HookIndex(address)])
    {
      // A write hook decides itself what is stored, so the plain store below must not follow it.
      hook(*this, &onchip[address], value);
      return;
    }
  }
  onchip[address] = value;
}

u8 H8Core::ReadMemory8(u32 address)
{
  // The states are added before the access here, so a read callback already sees them; the other
  // accessors add theirs afterwards.
  states += 2;
  return ReadByte(address);
}

// Window accesses count the same states as the byte path; that path keeps its order of
// callbacks before states, as the owners' callbacks may look at them.
u16 H8Core::ReadMemory16(u32 address)
{
  u16 value;
  if (const u8* bytes = ReadWindow<2>(address & AddressMask()))
  {
    value = static_cast<u16>((bytes[0] << 8) | bytes[1]);
  }
  else
  {
    // The high byte goes first, which matters to callbacks and hooks with side effects. Each byte
    // is masked by itself, so in normal mode a word at 0xFFFF takes its low byte from address 0.
    const u8 high = ReadByte(address);
    const u8 low = ReadByte(address + 1);
    value = static_cast<u16>((high << 8) | low);
  }
  states += 2;
  return value;
}

u32 H8Core::ReadMemory32(u32 address)
{
  u32 value = 0;
  if (const u8* bytes = ReadWindow<4>(address & AddressMask()))
  {
    value = (u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) | (u32{bytes[2]} << 8) | bytes[3];
  }
  else
  {
    for (u32 i = 0; i < 4; i++)
      value = (value << 8) | ReadByte(address + i);
  }
  states += 4;
  return value;
}

void H8Core::WriteMemory8(u32 address, u8 value)
{
  WriteByte(address, value);
  states += 2;
}

void H8Core::WriteMemory16(u32 address, u16 value)
{
  if (u8* bytes = WriteWindow<2>(address & AddressMask()))
  {
    bytes[0] = static_cast<u8>(value >> 8);
    bytes[1] = static_cast<u8>(value);
  }
  else
  {
    WriteByte(address, static_cast<u8>(value >> 8));
    WriteByte(address + 1, static_cast<u8>(value));
  }
  states += 2;
}

void H8Core::WriteMemory32(u32 address, u32 value)
{
  if (u8* bytes = WriteWindow<4>(address & AddressMask()))
  {
    for (u32 i = 0; i < 4; i++)
      bytes[i] = static_cast<u8>(value >> (24 - 8 * i));
  }
  else
  {
    for (u32 i = 0; i < 4; i++)
      WriteByte(address + i, static_cast<u8>(value >> (24 - 8 * i)));
  }
  states += 4;
}

void H8Core::ReadModifyWrite8(u8 value, u32 address, Modifier modifier)
{
  const u8 old_value = ReadMemory8(address);
  // The modifier takes the old byte before the operand, the reverse of what this method's own
  // parameter order suggests.
  WriteMemory8(address, modifier(*this, old_value, value));
}

void H8Core::FetchWord()
{
  // Both bytes must lie inside the window; a word straddling its end is a bus read.
  const u32 offset = pc - fetch_base;
  // Below fetch_base the offset has wrapped to a huge number, so pc is compared first. The window
  // bypasses callbacks and hooks.
  if (fetch_window && pc >= fetch_base && offset + 1 < fetch_size)
  {
    ir = static_cast<u16>((fetch_window[offset] << 8) | fetch_window[offset + 1]);
    states += 2;
  }
  else
  {
    ir = ReadMemory16(pc);
  }
  // The wrap is at 24 bits in normal mode too, so running on from 0xFFFE gives 0x10000, which the
  // next Step reports as InvalidPC.
  pc = (pc + 2) & 0xFFFFFFu;
}

void H8Core::LoadLong(u32 address, u32 reg)
{
  const u32 value = ReadMemory32(address);
  SetMoveFlags<u32>(*this, value);
  er[reg & 7] = value;
}

void H8Core::StoreLong(u32 value, u32 address)
{
  // The value read is discarded, but callbacks and hooks see the access and it counts 4 states,
  // making 8 with the write.
  ReadMemory32(address);
  SetMoveFlags<u32>(*this, value);
  WriteMemory32(address, value);
}

void H8Core::Reset()
{
  ccr |= CCR_I;

  onchip[0xF0E0] |= 0x08;
  onchip[REG_SERIAL_CONTROL] |= 0x04;
  for (u32 address = 0xF0F8; address <= 0xF0FF; address++)
    onchip[address] = 0xFF;
  onchip[0xFF99] = 0xFF;
  onchip[REG_WDT_CONTROL] = 0xC0;
  onchip[REG_WDT_COUNTER] = 0xFF;
  onchip[REG_WDT_STATUS] = 0x84;
  onchip[0xFFB0] |= 0xF0;
  onchip[0xFFB1] |= 0xAE;
  onchip[REG_ADC_CONTROL] |= 0x3F;

  // The start address is read through the normal access path, so callbacks that supply the vector
  // must be in place before Reset.
  if (normal_mode)
    pc = ReadMemory16(0);
  else
    pc = ReadMemory32(0) & 0xFFFFFFu;
}

void H8Core::Step()
{
  // An error is sticky: later steps return at once, with states unchanged. The sleeping flag is
  // not tested here, so holding a sleeping core is up to the caller.
  if (error_code != None)
    return;

  states = 0;
  const u32 limit = normal_mode ? NORMAL_PC_LIMIT : ADVANCED_PC_LIMIT;
  if ((pc & 1) || (pc & 0xFFFFFEu) > limit)
  {
    // The instruction still runs; the core stops from the next step on.
    error_code = InvalidPC;
    error_line = __LINE__;
  }

  FetchWord();
  const u8 opcode = static_cast<u8>(ir >> 8);
  const Handler handler = g_dispatch[opcode];
  // The word has been fetched by now, so pc already points behind the opcode that has no handler.
  if (!handler)
  {
    error_code = Unimplemented;
    error_line = __LINE__;
    return;
  }
  handler(*this);
  // Opcodes 0x40-0x4F are the short conditional branches. They cost 2 extra states whether taken
  // or not, 4 with the fetch; OpBccShort adds none itself.
  if ((opcode & 0xF0) == 0x40)
    states += 2;
}

bool H8Core::EnterException(u32 vector)
{
  // A vector out of range returns before anything has changed.
  if (vector >= NUM_VECTORS)
    return false;

  const u32 mask = AddressMask();
  er[7] = (er[7] - 4) & mask;
  if (normal_mode)
  {
    WriteMemory16(er[7], static_cast<u16>(ccr << 8));
    WriteMemory16(er[7] + 2, static_cast<u16>(pc));
    pc = ReadMemory16(vector * 2);
  }
  else
  {
    // The frame packs CCR above the top byte of pc: CCR 0x80 and pc 0x012345 are stored as 0x8001
    // and 0x2345. OpRte unpacks the same layout.
    WriteMemory16(er[7], static_cast<u16>((ccr << 8) | ((pc >> 16) & 0xFF)));
    WriteMemory16(er[7] + 2, static_cast<u16>(pc));
    const u16 high = ReadMemory16(vector * 4);
    const u16 low = ReadMemory16(vector * 4 + 2);
    pc = (static_cast<u32>(high & 0xFF) << 16) | low;
  }

  states += EXCEPTION_INTERNAL_STATES;
  // Interrupts are masked after the old CCR was pushed, so returning from the exception restores
  // the earlier mask.
  ccr |= CCR_I;
  sleeping = 0;
  return true;
}

// The order and width of the fields are the save format. Callbacks, windows, normal_mode and the
// device and pin tables are not in it; the owner has to set them up itself.
bool H8Core::DoState(StateWrapper& sw)
{
  if (!sw.DoMarker("H8Core"))
    return false;

  u32 saved_pc = pc & 0xFFFFFFu;
  sw.Do(&saved_pc);
  sw.Do(&ccr);
  sw.DoArray(er, 8);
  sw.Do(&ir);
  sw.DoBytes(onchip, sizeof(onchip));
  sw.Do(&error_code);
  sw.Do(&error_line);
  sw.Do(&states);
  for (ReservedGroup& group : reserved)
  {
    sw.DoBytes(group.data, sizeof(group.data));
    sw.Do(&group.count);
  }
  sw.Do(&sleeping);

  if (sw.IsReading())
  {
    // Each reserved group has 8 data bytes, so a larger count is rejected. The other fields have
    // been loaded by then; pc alone still has its old value after a false return.
    if (sw.HasError() || reserved[0].count > 8 || reserved[1].count > 8 || error_code > MAX_SAVED_ERROR_CODE)
      return false;
    pc = saved_pc & 0xFFFFFFu;
  }
  return !sw.HasError();
}

// There is no marker here, so the owner must load this record at the same place in the stream
// where it saved it.
bool H8InterruptState::DoState(StateWrapper& sw)
{
  sw.Do(&pending);
  sw.Do(&irq_levels);
  sw.Do(&ier);
  sw.Do(&isr);
  sw.Do(&iscr);
  sw.Do(&ipr);
  return !sw.HasError();
}
