// The Namco System 10 board as the console bus sees it: the boot window, the EXP1 and EXP3
// windows, DMA channel 5, and the base-board registers with their interrupt, I2C line,
// identification shift register and watchdog.
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade_output.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/interrupt_controller.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Answers the console's accesses by window: the bus hooks fetch the runtime, split by cartridge
// kind, and return false for an access that nothing claims. Boot reads take a shorter path through
// s_cartridge, a table of raw pointers that AttachCartridgeView builds and that has to be rebuilt
// whenever the images move. Writes that alter the images behind the boot window must also drop the
// compiled code made from them. Interrupt sources set a bit in irq_status and then pulse the
// external line, so the handler can read which source fired.
LOG_CHANNEL(NamcoSystem10);

namespace NamcoSystem10 {
namespace {

constexpr u32 BOOT_WINDOW_SIZE = 0x400000;
// Added to a window offset to get the physical address under which the code cache knows the boot
// window.
constexpr u32 BOOT_WINDOW_PHYSICAL = 0x1FC00000;
constexpr u32 IO_BOARD_START = 0x200000;
constexpr u32 EXIO_END = 0x300000;
constexpr u32 MEMN_BLANK_START = 0x1C000;
constexpr u32 MEMN_BLANK_END = 0x20000;
// The two runs join on the chip: 0x1C000 / 512 = 0xE0 pages from page 0x40 end at page 0x11F, and
// the second run goes on with 0x120. The blank gap exists in the window alone.
constexpr u32 MEMN_FIRST_PAGE = 0x40;
constexpr u32 MEMN_SECOND_PAGE = 0x120;
constexpr u32 MEMM_BOOT_END = 0x62000;
constexpr u8 UNUSED_CARTRIDGE_BYTE = 0x55;

constexpr u32 MEMN_STATUS = 0x400000;
constexpr u32 MEMN_COMMAND = 0x410000;
constexpr u32 MEMN_ADDRESS = 0x420000;
constexpr u32 MEMN_ROW_LOW = 0x430000;
constexpr u32 MEMN_ROW_HIGH = 0x440000;
constexpr u32 MEMN_DATA = 0x450000;
constexpr u32 MEMN_SELECT = 0x460000;
constexpr u32 MEMN_CONTROL = 0x470000;
constexpr u32 MEMN_MEMIO = 0x478000;
constexpr u32 CARTRIDGE_RAM_START = 0x500000;
// While this bit is set in the control register, writes to MEMN_SELECT are accepted but do not
// change the selected chip.
constexpr u16 MEMN_CONTROL_FREEZE = 1u << 2;
constexpr u32 FLASH_WINDOW_START = 0x400000;
constexpr u32 FLASH_WINDOW_END = 0x600000;
constexpr u32 MEMM_BANK_SIZE = 0x200000;
// Banks 0 to 15 address the program flash and 16 to 31 the mask data; a higher bank reads as
// 0xFFFF in direct mode.
constexpr u32 MEMM_FLASH_BANKS = 16;
constexpr u32 MEMM_BANKS = 32;

// The bank is encoded in the address, not in the data written: each halfword of this range selects
// one bank.
constexpr u32 BANK_SELECT_START = 0x140000;
constexpr u32 BANK_SELECT_END = 0x160000;
constexpr u32 WATCHDOG = 0x160000;
constexpr u32 CABINET_STATUS = 0x1A0000;
constexpr u32 IO_BOARD_ID = 0x1A0002;
constexpr u32 BASEBOARD_INPUTS = 0x1A0004;
constexpr u32 I2C_SCL = 0x1A0008;
constexpr u32 I2C_SDA = 0x1A000A;
constexpr u32 IRQ_ACK_FIRST = 0x1A0012;
// Four registers two bytes apart, 0x1A0012 to 0x1A0018, acknowledging status bits 0 to 3.
constexpr u32 IRQ_ACK_LAST = 0x1A0018;
constexpr u32 IRQ_STATUS = 0x1A001A;
constexpr u32 ATAPI_START = 0x1C0000;
constexpr u32 ATAPI_END = 0x1C0010;
constexpr u32 FIXED_ONE_START = 0x1F0000;
constexpr u32 FIXED_ONE_END = 0x1F0010;

constexpr u32 BASEBOARD_IO_PERIOD = 338688; // 10 ms at 33.8688 MHz
constexpr u32 BANK_LOG_CAP = 128;
constexpr u32 IRQ_LOG_CAP = 16;
constexpr u32 ID_LOG_CAP = 16;
constexpr u32 I2C_LOG_CAP = 64;
constexpr u32 ID_BYTES = 32;
// What a one bit of the identification reads as; reads past the last byte give it too.
constexpr u32 ID_BIT_SET = 3;

// Created at the first attach, then kept across machine resets and rescheduled; ShutdownBoard
// frees it.
std::unique_ptr<TimingEvent> s_baseboard_event;

// The installed runtime's cartridge images as the CPU's fetch path reads them, without a runtime
// look-up per word. The images are never reallocated while the runtime is installed.
constexpr u32 BOOT_PAGE_BYTES = 512; // the data bytes of a NAND page
// 0x400000 / 512 = 8192 entries, one pointer for each page of the window.
constexpr u32 BOOT_PAGES = BOOT_WINDOW_SIZE / BOOT_PAGE_BYTES;
struct CartridgeView
{
  CartridgeKind kind = CartridgeKind::None;
  // MEM(N): where each 512-byte page of the window lies in the first chip, or a page of filler
  // bytes where the window shows no chip page.
  std::array<const u8*, BOOT_PAGES> memn_pages = {};
  const u8* flash = nullptr;
  u32 flash_size = 0;
};
// Owns nothing. Its pointers are valid while the installed images keep their buffers.
CartridgeView s_cartridge;

// A whole static page of one byte value, so the fetch path can index a filler page just like a
// chip page, with no extra branch.
template<u8 VALUE>
constexpr std::array<u8, BOOT_PAGE_BYTES> FILLER_PAGE = [] {
  std::array<u8, BOOT_PAGE_BYTES> page = {};
  page.fill(VALUE);
  return page;
}();

u32 OpenBus(u32 size)
{
  // All ones in the access width. ReadBootWindow also uses it as a mask to cut a value to that
  // width.
  return size == 1 ? 0xFFu : (size == 2 ? 0xFFFFu : 0xFFFFFFFFu);
}

bool IsWidth(u32 size)
{
  return size == 1 || size == 2 || size == 4;
}

// A 16-bit register read at either of its two byte addresses: the lane by bit 0.
bool ReadRegisterLane(u32 size, u32 offset, u32 base, u16 value, u32* out)
{
  if (offset < base || offset > base + 1 || (size != 1 && size != 2))
    return false;
  // With a value of 0xFBFF, a byte read at `base` gives 0xFF and one at base + 1 gives 0xFB. A
  // 2-byte read at the odd address gets just the high byte, and 4-byte reads are refused.
  const u32 shifted = static_cast<u32>(value) >> ((offset & 1) * 8);
  *out = (size == 1) ? (shifted & 0xFFu) : shifted;
  return true;
}

void PulseExternalLine()
{
  InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, true);
  InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, false);
}

// The counter belongs to the runtime, so a new runtime logs afresh, and some counters restart
// earlier, such as irq_log_count at each attach.
bool TakeLogSlot(u32& count, u32 cap)
{
  if (count >= cap)
    return false;
  count++;
  return true;
}

// One byte of the boot window on a MEM(N) cartridge: each 16-bit word is stored high byte first.
u8 ReadMemNBootByte(u32 offset)
{
  // The XOR swaps the two bytes of a word: window offset 0 takes stored byte 1 and offset 1 takes
  // stored byte 0. The offset must lie inside the window, as nothing is checked here.
  return s_cartridge.memn_pages[offset / BOOT_PAGE_BYTES][(offset % BOOT_PAGE_BYTES) ^ 1];
}

u8 ReadMemMBootByte(u32 offset)
{
  if (offset >= MEMM_BOOT_END)
    return UNUSED_CARTRIDGE_BYTE;
  // Below the boot limit a byte past the end of the flash image reads as 0xFF, not as the
  // cartridge's 0x55 filler.
  return offset < s_cartridge.flash_size ? s_cartridge.flash[offset] : u8{0xFF};
}

u16 ReadImageWord(const std::vector<u8>& image, u64 address)
{
  // Both bytes must exist. Bank 4 of an 8 MiB flash starts at 4 * 0x200000 = 0x800000, the image's
  // size, so it reads as 0xFFFF.
  if (address + 1 >= image.size())
    return 0xFFFF;
  return static_cast<u16>(image[address] | (image[address + 1] << 8));
}

u32 ReadBoardHost(const RuntimeState& runtime, u32 size, u32 offset)
{
  // The caller guarantees an offset of at least IO_BOARD_START and at least one fitted board; the
  // MGEXIO pointer below is used without a test.
  if (runtime.exio)
  {
    if (offset >= EXIO_END)
      return OpenBus(size);
    const u32 reg = (offset - IO_BOARD_START) & ~1u;
    u16 low;
    if (!runtime.exio->ReadHost(reg, &low))
      return OpenBus(size);
    if (size == 1)
      return (low >> ((offset & 1) * 8)) & 0xFFu;
    if (size == 2)
      return low;
    u16 high;
    // The EXIO board is 16 bits wide, so a 4-byte read is two register reads, low half first. If
    // the second is refused, the upper half is zero, not open bus.
    return runtime.exio->ReadHost(reg + 2, &high) ? (low | (static_cast<u32>(high) << 16)) : low;
  }
  u32 value;
  return runtime.mgexio->ReadHost(size, offset - IO_BOARD_START, &value) ? value : OpenBus(size);
}

NANDDevice* SelectedNAND(RuntimeState& runtime)
{
  // The select register holds any 16-bit number, so a number past the last chip yields null and
  // the data and command ports refuse the access.
  return runtime.memn_chip_select < runtime.nand_devices.size() ? &runtime.nand_devices[runtime.memn_chip_select] :
                                                                  nullptr;
}

bool IsCartridgeRAM(u32 size, u32 offset)
{
  // The whole access must fit: a 4-byte read two bytes before the end is refused, which keeps the
  // memcpy calls inside cartridge_ram.
  return IsWidth(size) && offset >= CARTRIDGE_RAM_START && offset + size <= CARTRIDGE_RAM_START + CARTRIDGE_RAM_SIZE;
}

bool ReadNANDData(NANDDevice& chip, u32 size, u32* value)
{
  if (size == 1)
    *value = chip.ReadData();
  else if (size == 2)
  {
    // Read into its own variable first, because two ReadData calls in one expression could run in
    // either order. Chip bytes 0x12, 0x34 give 0x1234.
    const u32 high = chip.ReadData();
    *value = (high << 8) | chip.ReadData();
  }
  else
    return false;
  return true;
}

bool ReadMemNEXP1(RuntimeState& runtime, u32 size, u32 offset, u32* value)
{
  // The MP3 board is asked before the cartridge registers, so it takes any address that it claims.
  if (runtime.mem_p3 && runtime.mem_p3->ReadHost(size, offset, value))
    return true;
  NANDDevice* chip = SelectedNAND(runtime);
  if (offset == MEMN_DATA)
    return chip && ReadNANDData(*chip, size, value);
  // With a chip selected the status reads as 0; with none the access is refused.
  if (offset == MEMN_STATUS || offset == MEMN_STATUS + 1)
    return chip && ReadRegisterLane(size, offset, MEMN_STATUS, 0, value);
  if (ReadRegisterLane(size, offset, MEMN_CONTROL, runtime.memn_control, value))
    return true;
  if (IsCartridgeRAM(size, offset))
  {
    // Zeroed first, so that a 1- or 2-byte copy leaves the upper bytes of the result clear.
    u32 read = 0;
    std::memcpy(&read, &runtime.cartridge_ram[offset - CARTRIDGE_RAM_START], size);
    *value = read;
    return true;
  }
  return false;
}

void WriteMemIO(RuntimeState& runtime, u32 value)
{
  static constexpr std::string_view SOURCE = "Namco System 10 MEM(IO)";
  static constexpr std::string_view NAMES[] = {"solenoid", "lamp1", "lamp2", "lamp3"};
  // Bits 0 to 3 drive the named outputs in order: 0x5 switches on the solenoid and lamp2 and turns
  // lamp1 and lamp3 off. Bit 0 is also passed to SetPunchSolenoid below.
  for (u32 bit = 0; bit < std::size(NAMES); bit++)
    Arcade::Output::SetValue(NAMES[bit], static_cast<s32>((value >> bit) & 1), SOURCE);
  SetPunchSolenoid(runtime, static_cast<u8>(value & 1));
}

bool WriteNANDCycle(const RuntimeState& runtime, NANDDevice* chip, u32 offset, u8 value)
{
  if (!chip)
    return false;
  switch (offset)
  {
    case MEMN_COMMAND:
    {
      // A program confirm changes the page, an erase confirm its block.
      const u8 pending = chip->pending;
      // The pending operation and its page are saved before WriteCommand, which may change both.
      // Code is invalidated after the command, once the image has its new content.
      const u32 page = chip->page;
      chip->WriteCommand(value);
      if (pending == 1 && value == 0x10)
        InvalidateNANDCode(runtime, *chip, page, 1);
      else if (pending == 2 && value == 0xD0)
        InvalidateNANDCode(runtime, *chip, page & ~(NANDDevice::PAGES_PER_BLOCK - 1), NANDDevice::PAGES_PER_BLOCK);
      return true;
    }
    case MEMN_ADDRESS:
      chip->WriteAddress(value);
      return true;
    case MEMN_ROW_LOW:
      chip->WriteRowLow(value);
      return true;
    // Stands for MEMN_ROW_HIGH: the caller passes just the four cycle addresses.
    default:
      chip->WriteRowHigh(value);
      return true;
  }
}

bool WriteMemNEXP1(RuntimeState& runtime, u32 size, u32 offset, u32 value)
{
  if (runtime.mem_p3 && runtime.mem_p3->WriteHost(size, offset, value))
    return true;
  if (offset == MEMN_COMMAND || offset == MEMN_ADDRESS || offset == MEMN_ROW_LOW || offset == MEMN_ROW_HIGH)
    return IsWidth(size) && WriteNANDCycle(runtime, SelectedNAND(runtime), offset, static_cast<u8>(value));
  if (offset == MEMN_DATA)
  {
    NANDDevice* chip = SelectedNAND(runtime);
    if (!chip || (size != 1 && size != 2))
      return false;
    if (size == 1)
    {
      chip->WriteData(static_cast<u8>(value));
      return true;
    }
    // Tested before the first byte is written, as that write moves the column. On the last column
    // of a page there is room for the high byte alone, so the low byte is dropped.
    const bool last_column = (chip->column == NANDDevice::PAGE_SIZE - 1);
    chip->WriteData(static_cast<u8>(value >> 8));
    if (!last_column)
      chip->WriteData(static_cast<u8>(value));
    return true;
  }
  if (offset == MEMN_SELECT)
  {
    if (!IsWidth(size))
      return false;
    // A frozen select still counts as handled, so the bus does not see the write as unclaimed.
    if (!(runtime.memn_control & MEMN_CONTROL_FREEZE))
      runtime.memn_chip_select = static_cast<u16>(value);
    return true;
  }
  if (offset == MEMN_CONTROL || offset == MEMN_CONTROL + 1)
  {
    if (size == 1)
    {
      // Replaces one lane and keeps the other: with 0x1234 in the register, writing 0xAB to the
      // odd address gives 0xAB34.
      const u32 shift = (offset & 1) * 8;
      runtime.memn_control = static_cast<u16>((runtime.memn_control & ~(0xFFu << shift)) | ((value & 0xFFu) << shift));
      return true;
    }
    if (size == 2 && offset == MEMN_CONTROL)
    {
      runtime.memn_control = static_cast<u16>(value);
      return true;
    }
    return false;
  }
  if (offset == MEMN_MEMIO)
  {
    // Without a profile, or with another expansion, this address is refused.
    if (!runtime.memn_profile || runtime.memn_profile->expansion != MemNExpansion::MemIO)
      return false;
    WriteMemIO(runtime, value);
    return true;
  }
  if (IsCartridgeRAM(size, offset))
  {
    std::memcpy(&runtime.cartridge_ram[offset - CARTRIDGE_RAM_START], &value, size);
    return true;
  }
  return false;
}

void LogBankAccess(RuntimeState& runtime, u32 offset, u32 size)
{
  if (TakeLogSlot(runtime.bank_log_count, BANK_LOG_CAP))
    DEBUG_LOG("System10 MEM(M) bank read offset=0x{:06X} width={} bank=0x{:02X} -> {}", offset, size,
             runtime.memm_bank, runtime.memm_direct ? "direct" : "raw");
}

u16 ReadMemMHalf(RuntimeState& runtime, u32 offset)
{
  const u32 window = offset - FLASH_WINDOW_START;
  const u32 bank = runtime.memm_bank;
  // Raw mode passes two word addresses to the flash: one within the whole chip, where a bank
  // counts 0x100000 words, and one within the window.
  if (!runtime.memm_direct)
    return ReadFlash(runtime, bank * (MEMM_BANK_SIZE / 2) + window / 2, window / 2);
  if (bank < MEMM_FLASH_BANKS)
    return ReadImageWord(runtime.program_flash, u64{bank} * MEMM_BANK_SIZE + window);
  // Direct mode reads the image bytes. Bank 17 at window offset 0x10 gives mask data offset 1 *
  // 0x200000 + 0x10 = 0x200010.
  if (bank < MEMM_BANKS)
    return ReadImageWord(runtime.mask_data, u64{bank - MEMM_FLASH_BANKS} * MEMM_BANK_SIZE + window);
  return 0xFFFF;
}

bool ReadMemMEXP1(RuntimeState& runtime, u32 size, u32 offset, u32* value)
{
  if (offset < FLASH_WINDOW_START || offset >= FLASH_WINDOW_END || !IsWidth(size) || offset + size > FLASH_WINDOW_END)
    return false;
  if (size == 1)
  {
    // Byte reads work in direct mode alone and for the 32 existing banks; halfword and word reads
    // go on to ReadMemMHalf in either mode.
    if (!runtime.memm_direct || runtime.memm_bank >= MEMM_BANKS)
      return false;
    LogBankAccess(runtime, offset, size);
    *value = (ReadMemMHalf(runtime, offset & ~1u) >> ((offset & 1) * 8)) & 0xFFu;
    return true;
  }
  if (offset & 1)
    return false;
  LogBankAccess(runtime, offset, size);
  u32 result = ReadMemMHalf(runtime, offset);
  // The low half is read first, and in raw mode each half is a separate access to the flash.
  if (size == 4)
    result |= static_cast<u32>(ReadMemMHalf(runtime, offset + 2)) << 16;
  *value = result;
  return true;
}

bool WriteMemMEXP1(RuntimeState& runtime, u32 size, u32 offset, u32 value)
{
  if (offset < FLASH_WINDOW_START || offset + size > FLASH_WINDOW_END || (size != 2 && size != 4) || (offset & 1))
    return false;
  // Writes in direct mode are accepted and dropped, so they cannot change the flash or its command
  // state.
  if (runtime.memm_direct)
    return true;
  // The flash gets word addresses: a write at 0x400AAA arrives as word 0x555. A 4-byte write
  // becomes two flash writes, low half first.
  const u32 word = (offset - FLASH_WINDOW_START) / 2;
  for (u32 half = 0; half < size / 2; half++)
    WriteFlash(runtime, word + half, static_cast<u16>(value >> (half * 16)));
  return true;
}

template<typename... T>
void LogI2C(RuntimeState& runtime, fmt::format_string<T...> format, T&&... args)
{
  if (TakeLogSlot(runtime.i2c_log_count, I2C_LOG_CAP))
    INFO_LOG(format, std::forward<T>(args)...);
}

u32 ReadIdentificationBit(RuntimeState& runtime)
{
  // After 32 bytes, which is 256 bit reads from a rewind, the register stays at ID_BIT_SET until
  // it is written again.
  if (runtime.id_byte_counter >= ID_BYTES)
    return ID_BIT_SET;
  const s32 bit = runtime.id_bit_index;
  // Each read returns the next bit of the same ID byte, highest first after a rewind. An ID of
  // 0x81 reads as 3, six zeros, then 3.
  const u32 value = ((GetIOBoardID(runtime) >> bit) & 1) ? ID_BIT_SET : 0;
  if (TakeLogSlot(runtime.id_log_count, ID_LOG_CAP))
    INFO_LOG("System10 base-board EXIO ID read byte={} bit={} value=0x{:04X}", runtime.id_byte_counter, bit, value);
  // The index has to be signed: dropping below zero marks the end of a byte.
  if (--runtime.id_bit_index < 0)
  {
    runtime.id_bit_index = 7;
    runtime.id_byte_counter++;
  }
  return value;
}

bool ReadEXP3Register(RuntimeState& runtime, u32 size, u32 offset, u32* value)
{
  if (offset == IO_BOARD_ID)
  {
    if (size != 2)
      return false;
    *value = ReadIdentificationBit(runtime);
    return true;
  }
  if (offset >= BASEBOARD_INPUTS && offset < BASEBOARD_INPUTS + 4)
    return ReadBaseboardInputs(size, offset, value);
  // With the Cyber Lead cabinet bit 10 reads as 0 (0xFFFF less 0x0400); otherwise all bits are
  // set.
  if (ReadRegisterLane(size, offset, CABINET_STATUS, runtime.cyber_lead_present ? 0xFBFF : 0xFFFF, value))
    return true;
  const I2CState& i2c = runtime.i2c;
  // Either side can pull a line low, so the level is the AND of master and device. This is how the
  // game sees the acknowledge that I2CWrite puts on device_sda.
  const u32 scl = i2c.master_scl & i2c.device_scl;
  const u32 sda = i2c.master_sda & i2c.device_sda;
  if (offset == I2C_SCL && IsWidth(size))
  {
    *value = (size == 4) ? (scl | (sda << 16)) : scl;
    return true;
  }
  if (offset == I2C_SDA && (size == 1 || size == 2))
  {
    *value = sda;
    return true;
  }
  // Reading does not clear the status; that takes a write to the matching acknowledge register.
  if (ReadRegisterLane(size, offset, IRQ_STATUS, runtime.irq_status, value))
  {
    if (TakeLogSlot(runtime.irq_log_count, IRQ_LOG_CAP))
      DEBUG_LOG("System10 base-board IRQ status read=0x{:04X}", runtime.irq_status);
    return true;
  }
  return false;
}

void WriteI2CLine(u8& line, u32 value)
{
  // The new level is stored before the receiver runs, because I2CWrite works out the edges from
  // the stored lines.
  line = static_cast<u8>(value & 1);
  I2CWrite();
}

bool WriteEXP3Register(RuntimeState& runtime, u32 size, u32 offset, u32 value)
{
  if (offset == WATCHDOG)
  {
    // Any write reloads the counter, whatever its width or value.
    runtime.watchdog_frames = WATCHDOG_FRAMES;
    return true;
  }
  if (offset == IO_BOARD_ID)
  {
    if (size != 2)
      return false;
    // A halfword write rewinds the identification stream to the top bit of its first byte; the
    // written value is ignored.
    runtime.id_bit_index = 7;
    runtime.id_byte_counter = 0;
    runtime.id_log_count = 0;
    return true;
  }
  if (offset == I2C_SCL && IsWidth(size))
  {
    // A 4-byte write sets both lines, clock first. Each goes through the receiver on its own, so
    // it sees two separate changes and not a combined one.
    WriteI2CLine(runtime.i2c.master_scl, value);
    if (size == 4)
      WriteI2CLine(runtime.i2c.master_sda, value >> 16);
    return true;
  }
  if (offset == I2C_SDA && (size == 1 || size == 2))
  {
    WriteI2CLine(runtime.i2c.master_sda, value);
    return true;
  }
  if (offset >= IRQ_ACK_FIRST && offset <= IRQ_ACK_LAST && !(offset & 1))
  {
    if (size != 2)
      return false;
    // The address picks the bit and the data is ignored: 0x1A0016 gives (0x1A0016 - 0x1A0012) / 2
    // = bit 2.
    const u32 bit = (offset - IRQ_ACK_FIRST) / 2;
    runtime.irq_status = static_cast<u16>(runtime.irq_status & ~(1u << bit));
    if (TakeLogSlot(runtime.irq_log_count, IRQ_LOG_CAP))
      DEBUG_LOG("System10 base-board IRQ ACK offset=0x{:06X} bit={} status=0x{:04X}", offset, bit, runtime.irq_status);
    return true;
  }
  return false;
}

void OnBaseboardIOEvent(void*, u32, u32)
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return;
  // Set before the pulse, so that the status names this source when the interrupt is taken.
  runtime->irq_status |= IRQ_STATUS_BASEBOARD_IO;
  runtime->baseboard_events++;
  if (TakeLogSlot(runtime->irq_log_count, IRQ_LOG_CAP))
    DEBUG_LOG("System10 base-board I/O IRQ event={} status=0x{:04X}", runtime->baseboard_events, runtime->irq_status);
  PulseExternalLine();
}

u32 BaseboardIOPeriod()
{
  const u32 numerator = System::GetCPUClockRatioNumerator();
  const u32 denominator = System::GetCPUClockRatioDenominator();
  if (numerator == denominator || denominator == 0)
    return BASEBOARD_IO_PERIOD;
  // Rounds up: at a ratio of 1/5 the period is 338688 / 5 = 67737.6, so 67738 ticks. The clamp
  // keeps it at one tick or more and within a signed 32-bit count.
  const u64 scaled = (u64{BASEBOARD_IO_PERIOD} * numerator + denominator - 1) / denominator;
  return static_cast<u32>(std::clamp<u64>(scaled, 1, 0x7FFFFFFF));
}

// The part of [start, start + size) that lies in [window_start, window_start + window_size), as an
// offset into the window; false when they do not meet.
bool Overlap(u64 start, u64 size, u64 window_start, u64 window_size, u32* offset, u32* length)
{
  // The sums are 64-bit, so a range near the top of 32 bits does not wrap. An empty range gives
  // first >= end and returns false.
  const u64 first = std::max(start, window_start);
  const u64 end = std::min(start + size, window_start + window_size);
  if (first >= end)
    return false;
  *offset = static_cast<u32>(first - window_start);
  *length = static_cast<u32>(end - first);
  return true;
}

} // namespace

void InvalidateProgramFlashCode(u64 start, u64 size)
{
  u32 offset, length;
  // Just the part below MEMM_BOOT_END shows in the boot window. A change of 0x2000 bytes at
  // 0x61000 drops 0x1000 bytes at physical 0x1FC61000.
  if (Overlap(start, size, 0, MEMM_BOOT_END, &offset, &length))
    CPU::CodeCache::InvalidateRange(BOOT_WINDOW_PHYSICAL + offset, length);
}

void InvalidateNANDCode(const RuntimeState& runtime, const NANDDevice& chip, u32 first_page, u32 page_count)
{
  // The window shows the first chip alone, so changes to the others can leave no stale boot code.
  if (runtime.nand_devices.empty() || &chip != &runtime.nand_devices[0])
    return;
  // The boot window's two runs of chip pages, as in AttachCartridgeView.
  const u32 runs[][3] = {{MEMN_FIRST_PAGE, 0, MEMN_BLANK_START},
                         {MEMN_SECOND_PAGE, MEMN_BLANK_END, BOOT_WINDOW_SIZE - MEMN_BLANK_END}};
  for (const auto& [run_page, run_offset, run_size] : runs)
  {
    u32 offset, length;
    // Pages count as 512 bytes here, since the window leaves out the spare bytes. Two pages from
    // 0x11F touch both runs: 0x200 bytes at window offset 0x1BE00 and 0x200 at 0x20000.
    if (Overlap(u64{first_page} * BOOT_PAGE_BYTES, u64{page_count} * BOOT_PAGE_BYTES, u64{run_page} * BOOT_PAGE_BYTES,
                run_size, &offset, &length))
    {
      CPU::CodeCache::InvalidateRange(BOOT_WINDOW_PHYSICAL + run_offset + offset, length);
    }
  }
}

void AttachCartridgeView(const RuntimeState* runtime)
{
  // Cleared first, so a null runtime leaves a view of kind None, for which ReadCartridgeImage
  // returns all ones.
  s_cartridge = CartridgeView();
  if (!runtime)
    return;
  s_cartridge.kind = runtime->cartridge_kind;
  if (runtime->cartridge_kind == CartridgeKind::MemN)
  {
    // The first chip's data bytes, 512 to a page, from page 0x40 on, then from page 0x120 after a
    // gap of 0x55 bytes; 0xFF past the chip, or for an image of the wrong size.
    const NANDDevice* chip = runtime->nand_devices.empty() ? nullptr : &runtime->nand_devices[0];
    // The image must be exactly as long as its block count says. Otherwise chip_pages is 0 and no
    // pointer is formed into it, as a page inside the count could lie past the buffer.
    const bool usable =
      chip && chip->block_count != 0 && chip->image.size() == u64{chip->block_count} * NANDDevice::BLOCK_SIZE;
    const u32 chip_pages = usable ? u32{chip->block_count} * NANDDevice::PAGES_PER_BLOCK : 0;
    for (u32 index = 0; index < BOOT_PAGES; index++)
    {
      const u32 offset = index * BOOT_PAGE_BYTES;
      const u32 page = (offset < MEMN_BLANK_START) ? MEMN_FIRST_PAGE + index :
                                                     MEMN_SECOND_PAGE + (offset - MEMN_BLANK_END) / BOOT_PAGE_BYTES;
      // Tested before `page` is used: inside the gap the subtraction above wraps around and its
      // result means nothing.
      if (offset >= MEMN_BLANK_START && offset < MEMN_BLANK_END)
        s_cartridge.memn_pages[index] = FILLER_PAGE<UNUSED_CARTRIDGE_BYTE>.data();
      else if (page < chip_pages)
        s_cartridge.memn_pages[index] = chip->image.data() + size_t{page} * NANDDevice::PAGE_SIZE;
      else
        s_cartridge.memn_pages[index] = FILLER_PAGE<0xFF>.data();
    }
  }
  s_cartridge.flash = runtime->program_flash.data();
  s_cartridge.flash_size = static_cast<u32>(runtime->program_flash.size());
}

u32 ReadCartridgeImage(u32 size, u32 offset)
{
  if (s_cartridge.kind == CartridgeKind::MemN)
  {
    // An aligned word inside the window lies within one page: two 16-bit words, each stored high
    // byte first.
    if (size == 4 && (offset & ~(BOOT_WINDOW_SIZE - 4)) == 0) [[likely]]
    {
      // The test above lets through just multiples of 4 below 0x400000, and 512 is a multiple of
      // 4, so this copy cannot run past its page.
      u32 stored;
      std::memcpy(&stored, s_cartridge.memn_pages[offset / BOOT_PAGE_BYTES] + offset % BOOT_PAGE_BYTES, sizeof(stored));
      // Swaps the bytes within each half. Stored bytes 12 34 56 78 load as 0x78563412 and become
      // 0x56781234, the same value the byte loop below builds.
      return ((stored & 0x00FF00FFu) << 8) | ((stored >> 8) & 0x00FF00FFu);
    }
  }
  else if (s_cartridge.kind != CartridgeKind::MemM)
  {
    return 0xFFFFFFFFu;
  }
  // The offset is tested first, so that offset + size cannot wrap for a huge offset.
  if (offset >= BOOT_WINDOW_SIZE || !IsWidth(size) || offset + size > BOOT_WINDOW_SIZE)
    return 0xFFFFFFFFu;
  u32 value = 0;
  // Handles MEM(M) and, for MEM(N), narrow or unaligned reads. Going byte by byte lets a read
  // cross from one page into the next.
  for (u32 i = 0; i < size; i++)
  {
    const u8 byte = (s_cartridge.kind == CartridgeKind::MemN) ? ReadMemNBootByte(offset + i) : ReadMemMBootByte(offset + i);
    value |= static_cast<u32>(byte) << (i * 8);
  }
  return value;
}

u32 ReadBootWindow(u32 size, u32 offset)
{
  const RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return OpenBus(size);
  // Without an I/O board the cartridge fills the entire window; with one, the part from 0x200000
  // up belongs to the board.
  if (offset < IO_BOARD_START || (!runtime->exio && !runtime->mgexio))
  {
    const u32 value = ReadCartridgeImage(size, offset);
    return value & OpenBus(size);
  }
  return ReadBoardHost(*runtime, size, offset);
}

bool ReadEXP1(u32 size, u32 offset, u32* value)
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return false;
  if (runtime->cartridge_kind == CartridgeKind::MemN)
    return ReadMemNEXP1(*runtime, size, offset, value);
  if (runtime->cartridge_kind == CartridgeKind::MemM)
    return ReadMemMEXP1(*runtime, size, offset, value);
  return false;
}

bool WriteEXP1(u32 size, u32 offset, u32 value)
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return false;
  if (runtime->cartridge_kind == CartridgeKind::MemN)
    return WriteMemNEXP1(*runtime, size, offset, value);
  if (runtime->cartridge_kind == CartridgeKind::MemM)
    return WriteMemMEXP1(*runtime, size, offset, value);
  return false;
}

bool DMAReadEXP1(u32* words, u32 word_count)
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime || runtime->cartridge_kind != CartridgeKind::MemN)
    return false;
  // While the drive requests DMA it supplies the words; otherwise they come from the selected NAND
  // chip's data port.
  if (runtime->atapi && runtime->atapi_dma_request)
  {
    runtime->atapi->ReadDMAWords(words, word_count);
    return true;
  }
  for (u32 i = 0; i < word_count; i++)
  {
    u32 low, high;
    // The || fixes the order, low half first. On a refused read the words already stored stay in
    // the buffer and the chip keeps the position it has reached.
    if (!ReadMemNEXP1(*runtime, 2, MEMN_DATA, &low) || !ReadMemNEXP1(*runtime, 2, MEMN_DATA, &high))
      return false;
    // Chip bytes 12 34 56 78 become 0x56781234, the same layout that the boot window shows.
    words[i] = low | (high << 16);
  }
  return true;
}

bool ReadEXP3(u32 size, u32 offset, u32* value)
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return false;
  if (offset >= BANK_SELECT_START && offset < BANK_SELECT_END)
  {
    if (runtime->cartridge_kind != CartridgeKind::MemM || !IsWidth(size))
      return false;
    // The read itself is the command: it switches the current bank to direct mode and returns 0,
    // leaving the bank number alone.
    runtime->memm_direct = true;
    *value = 0;
    return true;
  }
  if (offset >= ATAPI_START && offset < ATAPI_END)
  {
    if (!runtime->atapi)
    {
      *value = OpenBus(std::min<u32>(size, 2));
      return true;
    }
    // Registers lie two bytes apart, and an odd address takes the high byte of the 16-bit value.
    // Every width goes through ReadRegister once.
    const u32 reg = runtime->atapi->ReadRegister((offset - ATAPI_START) / 2) >> ((offset & 1) * 8);
    *value = (size == 1) ? (reg & 0xFF) : reg;
    return true;
  }
  if (offset >= FIXED_ONE_START && offset < FIXED_ONE_END)
  {
    *value = 1;
    return true;
  }
  return ReadEXP3Register(*runtime, size, offset, value);
}

bool WriteEXP3(u32 size, u32 offset, u32 value)
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return false;
  if (offset >= BANK_SELECT_START && offset < BANK_SELECT_END)
  {
    if (runtime->cartridge_kind != CartridgeKind::MemM || (size != 2 && size != 4) || (offset & 1))
      return false;
    // A write at 0x140022 selects bank 0x11; the data goes to the log alone.
    runtime->memm_bank = (offset - BANK_SELECT_START) / 2;
    // Selecting a flash bank returns to raw mode, so a read of this range is needed before its
    // bytes can be read directly. Mask banks are direct at once.
    runtime->memm_direct = runtime->memm_bank >= MEMM_FLASH_BANKS;
    if (TakeLogSlot(runtime->bank_log_count, BANK_LOG_CAP))
      DEBUG_LOG("System10 MEM(M) bank write bank=0x{:02X} direct={} width={} value=0x{:08X}", runtime->memm_bank,
               runtime->memm_direct, size, value);
    return true;
  }
  if (offset >= ATAPI_START && offset < ATAPI_END)
  {
    if (runtime->atapi)
      runtime->atapi->WriteRegister((offset - ATAPI_START) / 2, static_cast<u16>(value));
    // Without a drive the write is swallowed and still counts as handled.
    return true;
  }
  return WriteEXP3Register(*runtime, size, offset, value);
}

void I2CWrite()
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return;
  I2CState& i2c = runtime->i2c;
  const u8 scl = i2c.master_scl & i2c.device_scl;
  const u8 sda = i2c.master_sda & i2c.device_sda;
  // Acts on changes of the combined lines. A master write that the device's own low level hides
  // changes nothing and ends here.
  if (scl == i2c.previous_scl && sda == i2c.previous_sda)
    return;

  const bool rising = !i2c.previous_scl && scl;
  bool sda_recorded = false;
  // The receiver waits for a START in state 0, collects bits in state 1, holds the acknowledge in
  // state 2 until the next clock rise, and in the last state until that clock falls. No address is
  // compared here: each full byte is acknowledged.
  switch (i2c.receiver_state)
  {
    case 0:
      if (scl && !sda)
      {
        i2c.bit_index = 7;
        i2c.bits = 0;
        i2c.receiver_state = 1;
        LogI2C(*runtime, "System10 I2C START");
        i2c.previous_sda = 0;
        sda_recorded = true;
      }
      break;

    case 1:
      // SDA rising while the clock is high ends the transfer. This comes before the data bit test,
      // so previous_sda has to be exact or an ordinary one bit would pass for a STOP.
      if (!i2c.previous_sda && scl && sda)
      {
        i2c.receiver_state = 0;
        LogI2C(*runtime, "System10 I2C STOP");
      }
      else if (rising)
      {
        // Bits arrive highest first, sampled at the clock's rise: 1, 0, 1 and five zeros give
        // 0xA0.
        i2c.bits = static_cast<u8>((i2c.bits & ~(1u << i2c.bit_index)) | (u32{sda} << i2c.bit_index));
        if (i2c.bit_index-- == 0)
        {
          i2c.receiver_state = 2;
          // Pulls SDA low after `sda` was worked out, so the new level is recorded by hand and the
          // stale local is kept out of previous_sda.
          i2c.device_sda = 0;
          LogI2C(*runtime, "System10 I2C RX byte=0x{:02X} ACK", i2c.bits);
          i2c.previous_sda = 0;
          sda_recorded = true;
        }
      }
      break;

    case 2:
      if (rising)
        i2c.receiver_state = 3;
      break;

    default:
      if (i2c.previous_scl && !scl)
      {
        i2c.device_sda = 1;
        i2c.bit_index = 7;
        i2c.bits = 0;
        i2c.receiver_state = 1;
        // The device has just let go of SDA, but `sda` still holds its low level. Recording that 0
        // would make the next clock rise with SDA high look like a STOP.
        i2c.previous_sda = i2c.master_sda;
        sda_recorded = true;
      }
      break;
  }
  i2c.previous_scl = scl;
  if (!sda_recorded)
    i2c.previous_sda = sda;
}

void ResetRegisters(RuntimeState& runtime)
{
  // Resets the serial line, identification and test switch state; irq_status is left to
  // AttachBaseboardIO.
  runtime.i2c = I2CState();
  runtime.i2c.previous_sda = 1;
  runtime.id_bit_index = 0;
  runtime.id_byte_counter = 0;
  runtime.test_previous = false;
  runtime.test_latched = false;
}

void AttachBaseboardIO(bool attach)
{
  RuntimeState* runtime = GetRuntime();
  if (runtime)
  {
    runtime->irq_status = 0;
    runtime->irq_log_count = 0;
  }
  InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, false);
  // Done for attach as well as detach, so attaching again starts a full period instead of
  // finishing the old one.
  if (s_baseboard_event && s_baseboard_event->IsActive())
    s_baseboard_event->Deactivate();
  if (!attach || !runtime)
    return;

  // Read at each attach, so a changed CPU clock ratio takes effect at the next reset.
  const u32 period = BaseboardIOPeriod();
  if (!s_baseboard_event)
  {
    s_baseboard_event = std::make_unique<TimingEvent>("Namco System 10 Baseboard I/O", period, period,
                                                      OnBaseboardIOEvent, nullptr);
    // It repeats at its period, 10 ms of the clock, which is at most that at the fastest 32-bit tick rate.
    s_baseboard_event->SetMostTicksAhead(
      (u64{BASEBOARD_IO_PERIOD} * std::numeric_limits<u32>::max() + System::MASTER_CLOCK - 1) / System::MASTER_CLOCK);
    s_baseboard_event->Schedule(period);
  }
  else
  {
    s_baseboard_event->SetPeriodAndSchedule(period);
  }
}

void FreeBaseboardIOEvent()
{
  // Destroys the event; the next attach builds a new one.
  s_baseboard_event.reset();
}

TimingEvent* GetBaseboardIOEvent()
{
  // Null before the first attach and after shutdown, so a caller has to check.
  return s_baseboard_event.get();
}

} // namespace NamcoSystem10
