// Expansion windows: routing of EXP1/EXP3 accesses to the installed board family, the
// board registers the windows serve themselves, EXP2's POST and TTY ports, and the stop
// of the machine when a Konami SCSI controller meets a command it cannot perform.

#include "core/expansion_windows.h"
#include "core/board_hooks.h"
#include "core/bus_private.h"
#include "core/cpu/cpu_core.h"
#include "core/host.h"
#include "core/machine_clock.h"
#include "core/system_hooks.h"
#include "core/timing_event.h"

#include "common/log.h"

#include <cstring>
#include <string>
#include <type_traits>

LOG_CHANNEL(Bus);

namespace Bus {

namespace {

// The result of a read that no board or register answers; narrower accesses get it at full 32-bit
// width too.
inline constexpr u32 ALL_ONES = 0xFFFFFFFFu;
inline constexpr u32 POST_KERNEL_INITIALIZED = 7;

// Both bounds are inclusive and only the first byte of an access is tested, so a word that starts
// on the last offset still matches and its handler must deal with the overrun.
ALWAYS_INLINE bool InRange(u32 offset, u32 first, u32 last)
{
  return offset >= first && offset <= last;
}

// Callers pass only the low four bits of the written value, so a write of 0x17 also arrives here
// as 7.
void ReportPOST(u32 post)
{
  if (post == POST_KERNEL_INITIALIZED)
    Bus::SetKernelInitialized();
}

// ---- Konami SCSI controlled stop ----

struct ControlledStopText
{
  const char* log_channel; // the controller's diagnostic log
  const char* board;
  const char* title;
  // Used as a run-time format string, so the compiler does not check it: this text and the next
  // take one byte argument each, while incomplete_command is shown verbatim.
  const char* target_command;     // code 4, with the last target command byte
  const char* controller_command; // code 2, with the last controller command byte
  const char* incomplete_command; // any other code
};

constexpr ControlledStopText GQ_STOP_TEXT = {
  "KonamiGQScsi", "KonamiGQ", "Konami GQ SCSI", "Konami GQ SCSI encountered target command 0x{:02X}, which is not implemented yet.",
  "Konami GQ NCR53CF96 encountered an unimplemented controller command 0x{:02X}.",
  "Konami GQ NCR53CF96 could not capture a complete SCSI command."};
constexpr ControlledStopText GV_STOP_TEXT = {
  "KonamiGVScsi", "KonamiGV", "Konami GV SCSI", "Konami GV SCSI encountered target command 0x{:02X}, which is not implemented yet.",
  "Konami GV NCR53CF96 encountered an unimplemented controller command 0x{:02X} before CDB capture.",
  "Konami GV NCR53CF96 could not capture a complete SCSI CDB."};

// Marks a pending stop reported and returns its code; 0 when there is nothing to report.
u8 TakeControlledStop(BoardHooks::ScsiControlledStop& stop)
{
  // Setting stop_reported lets later accesses pass while the same stop is still pending. A pending
  // stop with code 0 is marked as well, but it stops nothing because CheckControlledStop acts on
  // nonzero codes only.
  if (!stop.stop_pending || stop.stop_reported)
    return 0;
  stop.stop_reported = true;
  return stop.stop_code;
}

// Logs and reports the stop and shuts the machine down. Kept apart from the exit so that
// every string it builds is destroyed before execution is left with a long jump.
NEVER_INLINE void ReportControlledStop(const ControlledStopText& text, const BoardHooks::ScsiControlledStop& stop,
                                       const char* set_name)
{
  // fmt does not accept a null C string, hence the empty text for a missing set name.
  Log::WriteFormatted(text.log_channel, LOGLEVEL::Error, "{}.NCR53CF96 controlled_stop canonical_set='{}' reason={}",
                      text.board, set_name ? set_name : "", stop.stop_code);

  std::string message;
  if (stop.stop_code == 4)
    message = fmt::format(fmt::runtime(text.target_command), stop.last_target_command);
  else if (stop.stop_code == 2)
    message = fmt::format(fmt::runtime(text.controller_command), stop.last_controller_command);
  else
    message = text.incomplete_command;

  Host::ReportErrorAsync(text.title, message);
  SystemHooks::ShutdownSystem();
}

// This frame must not own anything with a destructor, since the jump out of ExitExecution would
// skip it. Control does not return to the register handler that found the stop, so that access
// never completes.
[[noreturn]] NEVER_INLINE void StopMachine(const ControlledStopText& text, const BoardHooks::ScsiControlledStop& stop,
                                           const char* set_name)
{
  ReportControlledStop(text, stop, set_name);
  CPU::ExitExecution();
}

// Belongs directly after a SCSI register access, as that access is what can leave a stop pending.
ALWAYS_INLINE void CheckControlledStop(const ControlledStopText& text, BoardHooks::ScsiControlledStop& stop,
                                       const char* set_name)
{
  if (TakeControlledStop(stop) != 0) [[unlikely]]
    StopMachine(text, stop, set_name);
}

// ---- Konami GQ PCM RAM: one byte per even bus address, in lanes 0 and 2; the counters count bytes ----

inline constexpr u32 PCM_FIRST = 0x300000;
// The window spans 0x300000 bus bytes, and with one stored byte per two addresses pcm.data must
// hold 0x180000 bytes.
inline constexpr u32 PCM_LAST = 0x5FFFFF;

// Writing the word 0x00AB00CD at offset 0x300004 stores 0xCD at index 2 and 0xAB at index 3. Odd
// offsets carry no data and are dropped without being counted.
ALWAYS_INLINE void PCMWrite(BoardHooks::GQPCMRAM& pcm, u32 size, u32 offset, u32 value)
{
  if (!pcm.present || (offset & 1))
    return;
  u8* const bytes = pcm.data + (offset - PCM_FIRST) / 2;
  bytes[0] = static_cast<u8>(value);
  u32 count = 1;
  // A word that starts at 0x5FFFFE has its second byte at 0x600000, outside the window, so only
  // the first byte is stored and counted.
  if (size == 4 && offset + 2 <= PCM_LAST)
  {
    bytes[1] = static_cast<u8>(value >> 16);
    count = 2;
  }
  pcm.write_count += count;
}

// Mirrors PCMWrite. Absent RAM reads as all ones, but an odd address of present RAM reads 0, and
// lanes 1 and 3 of a word are 0 as well.
u32 PCMRead(BoardHooks::GQPCMRAM& pcm, u32 size, u32 offset)
{
  if (!pcm.present)
    return ALL_ONES;
  if (offset & 1)
    return 0;
  const u8* const bytes = pcm.data + (offset - PCM_FIRST) / 2;
  u32 value = bytes[0];
  u32 count = 1;
  if (size == 4 && offset + 2 <= PCM_LAST)
  {
    value |= static_cast<u32>(bytes[1]) << 16;
    count = 2;
  }
  pcm.read_count += count;
  return value;
}

// ---- Konami GQ ----

// The EEPROM's stored reset line while it answers, else asserted.
u32 GQSoundCPUResetBit(const BoardHooks::KonamiGQ& gq)
{
  return (*gq.eeprom_present) ? (*gq.eeprom_sound_cpu_reset & 1) : 0;
}

// Every write but the PCM RAM's, which the window handler stores itself.
bool WriteKonamiGQ(const BoardHooks::KonamiGQ& gq, u32 size, u32 offset, u32 value)
{
  // Returning true claims the write and ends the search through the boards; false passes it on
  // and, if nobody else takes it, gets it logged.
  if (InRange(offset, 0x000000, 0x00001F))
  {
    gq.scsi_write_register(size, offset, value, CPU::g_state.pc);
    CheckControlledStop(GQ_STOP_TEXT, *gq.scsi_stop, gq.set_name);
    return true;
  }
  if (InRange(offset, 0x100000, 0x10001F))
  {
    // The host port takes halfwords, so a word is sent as two writes: 0x11112222 at 0x100000 is
    // followed by 0x1111 at 0x100002.
    if (*gq.k056800_present)
    {
      gq.k056800_write_host(offset, value, CPU::g_state.pc);
      if (size == 4)
        gq.k056800_write_host(offset + 2, value >> 16, CPU::g_state.pc);
    }
    // The catch-up follows the store here but comes before the load in ReadKonamiGQ, so that a
    // read sees whatever the catch-up changed. It runs even when the chip is absent.
    gq.sound_cpu_catch_up();
    return true;
  }
  if (InRange(offset, 0x180000, 0x180001))
  {
    // The reset bit is sampled on both sides of the EEPROM write, because the same value drives
    // other lines too and the sound CPU should hear only of a real change.
    const u32 old_reset = GQSoundCPUResetBit(gq);
    gq.eeprom_write_lines(value);
    const u32 new_reset = GQSoundCPUResetBit(gq);
    if (new_reset != old_reset)
      gq.sound_cpu_write_reset_line(new_reset);
    return true;
  }
  if (InRange(offset, 0x198000, 0x198003) || InRange(offset, 0x1A0000, 0x1A0003))
  {
    gq.write_exp1(size, offset, value);
    return true;
  }
  // These two ranges are claimed with no effect, which keeps their writes out of the
  // unclaimed-write log.
  return InRange(offset, 0x780000, 0x780003) || InRange(offset, 0x680000, 0x68001F);
}

bool ReadKonamiGQ(const BoardHooks::KonamiGQ& gq, u32 size, u32 offset, u32* value)
{
  // Dropping the low two bits lets a byte or halfword access match the word register that contains
  // it.
  const u32 group = offset & 0x7FFFFC;
  if (InRange(offset, 0x000000, 0x00001F))
  {
    *value = gq.scsi_read_register(size, offset);
    CheckControlledStop(GQ_STOP_TEXT, *gq.scsi_stop, gq.set_name);
    return true;
  }
  if (InRange(offset, 0x100000, 0x10001F))
  {
    // Must come before the read below, or the host would get the value from before the sound CPU
    // caught up.
    gq.sound_cpu_catch_up();
    *value = gq.k056800_read_host(size, offset);
    return true;
  }
  // The mask test accepts only the words at multiples of 0x8000, that is 0x200000, 0x208000 and so
  // on up to 0x228000; the range 0x230000 to 0x230007 is taken whole.
  if (InRange(offset, 0x230000, 0x230007) || (InRange(group, 0x200000, 0x228000) && (group & 0x7FFC) == 0))
  {
    *value = gq.read_exp1(size, offset);
    return true;
  }
  if (group == 0x238000)
  {
    *value = gq.eeprom_read_lines(size, offset);
    return true;
  }
  if (InRange(offset, PCM_FIRST, PCM_LAST))
  {
    *value = PCMRead(*gq.pcm, size, offset);
    return true;
  }
  // The output is left unset here, so a caller may use it only after a true result.
  return false;
}

// ---- Konami GV ----

inline constexpr u32 GV_WATCHDOG_RELOAD = 120;
inline constexpr u32 GV_DEFERRED_WATCHDOG = 1;
inline constexpr u32 GV_DEFERRED_READ = 0;

bool IsFujitsuFlashSet(const BoardHooks::KonamiGV& gv)
{
  // The set name may be null, and strcmp needs a real string, so the pointer is tested first.
  return gv.set_name && std::strcmp(gv.set_name, "simpbowl") == 0;
}

bool WriteKonamiGV(const BoardHooks::KonamiGV& gv, u32 size, u32 offset, u32 value)
{
  if (InRange(offset, 0x000000, 0x00001F))
  {
    gv.scsi_write_register(size, offset, value, CPU::g_state.pc);
    CheckControlledStop(GV_STOP_TEXT, *gv.scsi_stop, gv.set_name);
    return true;
  }
  // Writes to these offsets are accepted and dropped; the same addresses serve the player inputs
  // when read.
  if (InRange(offset, 0x100000, 0x100007))
    return true;
  if (InRange(offset, 0x380000, 0x3FFFFF))
  {
    gv.write_sharp_flash(size, offset, value);
    return true;
  }
  // Must be tested before the wider range 0x680000 to 0x6800FF, which contains it. On every other
  // set these offsets fall through to the printer.
  if (InRange(offset, 0x680080, 0x68008F) && IsFujitsuFlashSet(gv))
  {
    gv.write_fujitsu_flash(size, offset, value);
    return true;
  }
  if (InRange(offset, 0x680000, 0x6800FF))
  {
    gv.write_tokimeki_printer(size, offset, value);
    return true;
  }
  if (InRange(offset, 0x180000, 0x1800FF))
  {
    gv.write_eeprom(size, offset, value);
    return true;
  }
  // The written value is ignored: any write in this word puts the full reload count back.
  if (InRange(offset, 0x780000, 0x780003))
  {
    *gv.watchdog_counter = GV_WATCHDOG_RELOAD;
    return true;
  }
  return false;
}

// Unlike the GQ reader this one answers every offset, so no board can usefully be asked after it.
u32 ReadKonamiGV(const BoardHooks::KonamiGV& gv, u32 size, u32 offset)
{
  const u32 group = offset & 0x7FFFFC;
  if (InRange(offset, 0x000000, 0x00001F))
  {
    const u32 value = gv.scsi_read_register(size, offset);
    CheckControlledStop(GV_STOP_TEXT, *gv.scsi_stop, gv.set_name);
    return value;
  }
  // Word 3 gives the high byte and word 2 the low one: 0x12 and 0x34 read as 0x1234. The final
  // mask drops whatever word 3 holds above its low byte. Each relaxed load is atomic by itself,
  // but the pair is not a single snapshot.
  if (group == 0x100008)
    return ((gv.input_words[3].load(std::memory_order_relaxed) << 8) |
            (gv.input_words[2].load(std::memory_order_relaxed) & 0xFF)) &
           0xFFFF;
  if (group == 0x100000 || group == 0x100004)
    return gv.read_player_inputs(size, offset);
  if (InRange(offset, 0x380000, 0x3FFFFF))
    return gv.read_sharp_flash(size, offset);
  if (InRange(offset, 0x680080, 0x68008F) && IsFujitsuFlashSet(gv))
    return gv.read_fujitsu_flash(size, offset);
  if (InRange(offset, 0x680000, 0x6800FF))
    return gv.read_controls(size, offset);
  // Reads the EEPROM image directly, high byte first. Offset 0x180084 gives word 2 and thus image
  // bytes 4 and 5; the last word uses bytes 126 and 127, so the image needs 128 bytes.
  if (InRange(offset, 0x180080, 0x1800FF))
  {
    const u32 word = (offset & 0x7E) / 2;
    return (static_cast<u32>(gv.eeprom_image[word * 2]) << 8) | gv.eeprom_image[word * 2 + 1];
  }
  if (InRange(offset, 0x180000, 0x18007F))
    return 0;
  if (group == 0x780000)
  {
    // The access is recorded with its full bus address, rebuilt from the window offset, and then
    // answered like an unmapped one.
    gv.log_deferred_access(GV_DEFERRED_WATCHDOG, EXP1_BASE | offset, size, GV_DEFERRED_READ, 0);
    return ALL_ONES;
  }
  return ALL_ONES;
}

// ---- Namco System 11 EXP3: shared RAM and the AT28C16 EEPROM ----

inline constexpr u32 S11_SHARED_RAM_FIRST = 0x4000;
inline constexpr u32 S11_SHARED_RAM_LAST = 0xFFFF;
inline constexpr u32 S11_ROM8_BANK_FIRST = 0x10020;
inline constexpr u32 S11_ROM8_BANK_LAST = 0x1002F;
inline constexpr u32 S11_EEPROM_FIRST = 0x30000;
// Only even addresses reach the chip, so these 0x1000 bus bytes map to 2048 cells.
inline constexpr u32 S11_EEPROM_LAST = 0x30FFF;

// 200 microseconds of the machine clock, at least one tick.
u64 EEPROMBusyTicks()
{
  // Both divisions round up so that the cycle is not cut short. At a ratio of 1/1, 33868800 / 5000
  // is 6773.76 and becomes 6774 ticks. The denominator must not be zero.
  constexpr u64 base_clock = 33868800;
  const u64 n = MachineClock::GetRatioNumerator();
  const u64 d = MachineClock::GetRatioDenominator();
  const u64 ticks_per_second = (base_clock * n + d - 1) / d;
  const u64 busy = (ticks_per_second + 4999) / 5000;
  return (busy != 0) ? busy : 1;
}

u64 Now()
{
  // The CPU's pending ticks are added to the event counter so that a polling loop sees time move
  // between event runs.
  return TimingEvents::GetEventRunTickCounter() + CPU::g_state.pending_ticks;
}

// One byte lane of an EEPROM access; returns what the bus sees. During a write cycle the chip drops
// writes and answers every read with the last written byte, bit 7 inverted (data polling). A
// deadline further ahead than one write cycle was set before a machine reset restarted the tick
// count: that cycle has ended.
u8 AccessEEPROMLane(const BoardHooks::AT28C16State& eeprom, u32 index, bool write, u8 value, u64 now)
{
  if (*eeprom.busy)
  {
    // The first comparison keeps the unsigned subtraction from wrapping. With 0x41 written last, a
    // read during the cycle gives 0xC1. No timer ends the cycle: the busy flag is cleared by the
    // first access that finds it over.
    if (now < *eeprom.busy_deadline && *eeprom.busy_deadline - now <= EEPROMBusyTicks())
      return write ? eeprom.data[index] : static_cast<u8>(*eeprom.last_written ^ 0x80u);
    *eeprom.busy = false;
  }
  if (!write)
    return eeprom.data[index];
  // Writing the value a cell already holds starts no cycle and does not mark the image dirty.
  if (eeprom.data[index] != value)
  {
    eeprom.data[index] = value;
    *eeprom.last_written = value;
    *eeprom.busy_deadline = now + EEPROMBusyTicks();
    *eeprom.busy = true;
    *eeprom.dirty = true;
  }
  return eeprom.data[index];
}

u32 AccessEEPROM(const BoardHooks::AT28C16State& eeprom, u32 size, u32 offset, bool write, u32 value)
{
  // All lanes share one time. In a word write, if the first even byte changes its cell, the second
  // even byte finds the chip busy and is dropped.
  const u64 now = Now();
  u32 result = ALL_ONES;
  for (u32 lane = 0; lane < size; lane++)
  {
    const u32 lane_offset = offset + lane;
    // Skipped lanes keep their ones, so a halfword read of a cell holding 0x12 returns 0xFFFFFF12.
    if (!InRange(lane_offset, S11_EEPROM_FIRST, S11_EEPROM_LAST) || (lane_offset & 1))
      continue;
    const u32 shift = lane * 8;
    const u8 byte = AccessEEPROMLane(eeprom, (lane_offset - S11_EEPROM_FIRST) / 2, write,
                                     static_cast<u8>(value >> shift), now);
    result = (result & ~(0xFFu << shift)) | (static_cast<u32>(byte) << shift);
  }
  return result;
}

bool SharedRAMAccessFits(u32 size, u32 offset)
{
  // A word at 0xFFFE would end at 0x10001 and does not fit. The size must be at least 1.
  return offset + size - 1 <= S11_SHARED_RAM_LAST;
}

// True when the System 11 map claims the write.
bool WriteNamcoSystem11EXP3(const BoardHooks::NamcoSystem11& s11, u32 size, u32 offset, u32 value)
{
  if (InRange(offset, S11_SHARED_RAM_FIRST, S11_SHARED_RAM_LAST))
  {
    // A write that runs past the end is dropped whole, yet still claimed, so it does not reach the
    // POST check or another handler.
    if (SharedRAMAccessFits(size, offset))
    {
      u8* const shared = &s11.shared_ram[offset - S11_SHARED_RAM_FIRST];
      ScatterLittleEndian(value, size, [shared](u32 i, u8 byte) { shared[i] = byte; });
    }
    return true;
  }
  // This range is claimed for writes only; a read from it finds no taker in ReadNamcoSystem11EXP3
  // and ends in the logged all-ones result.
  if (InRange(offset, S11_ROM8_BANK_FIRST, S11_ROM8_BANK_LAST))
  {
    s11.write_rom8_bank(size, offset, value);
    return true;
  }
  if (InRange(offset, S11_EEPROM_FIRST, S11_EEPROM_LAST))
  {
    AccessEEPROM(s11.eeprom, size, offset, true, value);
    return true;
  }
  return false;
}

bool ReadNamcoSystem11EXP3(const BoardHooks::NamcoSystem11& s11, u32 size, u32 offset, u32* value)
{
  if (InRange(offset, S11_SHARED_RAM_FIRST, S11_SHARED_RAM_LAST))
  {
    if (!SharedRAMAccessFits(size, offset))
    {
      *value = ALL_ONES;
      return true;
    }
    const u8* const shared = &s11.shared_ram[offset - S11_SHARED_RAM_FIRST];
    *value = GatherLittleEndian(size, [shared](u32 i) { return shared[i]; });
    return true;
  }
  if (InRange(offset, S11_EEPROM_FIRST, S11_EEPROM_LAST))
  {
    *value = AccessEEPROM(s11.eeprom, size, offset, false, 0);
    return true;
  }
  return false;
}

// ---- Namco System 11 EXP1: the banked ROM in 1 MiB pages, the gun registers ----

inline constexpr u32 S11_GUN_REGISTERS = 0x780000;
// The offset shifted by this amount indexes rom_bank, so offsets must be held within
// EXP1_OFFSET_MASK before they get here.
inline constexpr u32 S11_PAGE_SHIFT = 20;
inline constexpr u32 S11_PAGE_MASK = (1u << S11_PAGE_SHIFT) - 1;

template<u32 bytes>
ALWAYS_INLINE u32 ReadNamcoSystem11EXP1(const BoardHooks::NamcoSystem11& s11, u32 offset)
{
  // The 16 bytes of gun registers cover part of a ROM page; on a board without the callback the
  // same offsets read ROM.
  if ((offset & 0x7FFFF0) == S11_GUN_REGISTERS && s11.read_gun_registers) [[unlikely]]
    return s11.read_gun_registers(bytes, offset);
  // With bank 5 in page 2, offset 0x212345 becomes ROM position 0x512345. The sum is done in 64
  // bits so that a large bank number cannot wrap past the size check below.
  const u64 position = (static_cast<u64>(s11.rom_bank[offset >> S11_PAGE_SHIFT]) << S11_PAGE_SHIFT) |
                       (offset & S11_PAGE_MASK);
  if (position + bytes > s11.banked_rom_size) [[unlikely]]
    return ALL_ONES;
  // One load of the host's little-endian bytes, as the RAM handlers do.
  using Value = std::conditional_t<bytes == 1, u8, std::conditional_t<bytes == 2, u16, u32>>;
  Value value;
  // The copy is valid at any alignment, and the return widens the value with zero bits.
  std::memcpy(&value, &s11.banked_rom[position], sizeof(value));
  return value;
}

// ---- Namco System 12 EXP3: the banked ROM in 2 MiB banks ----

inline constexpr u32 S12_BANK_COUNT = 2048;
inline constexpr u32 S12_BANK_SHIFT = 21;

u32 ReadNamcoSystem12BankedROM(const BoardHooks::NamcoSystem12& s12, u32 size, u32 offset)
{
  // 2048 banks of 2 MiB span 4 GiB, hence the 64-bit position below. Bank 3 with offset 0x10 reads
  // position 0x600010; the OR acts as an addition only while the offset stays below 2 MiB.
  const u32 bank = *s12.bank_register;
  if (bank >= S12_BANK_COUNT)
    return ALL_ONES;
  const u64 position = offset | (static_cast<u64>(bank) << S12_BANK_SHIFT);
  if (position + size > s12.banked_rom_size)
    return ALL_ONES;
  const u8* const bytes = &s12.banked_rom[position];
  return GatherLittleEndian(size, [bytes](u32 i) { return bytes[i]; });
}

} // namespace

namespace {

// The boards that may leave an EXP1 read to the next one.
NEVER_INLINE u32 ReadEXP1OtherBoards(u32 bytes, u32 offset)
{
  const BoardHooks::Installed& board = BoardHooks::g_installed;
  // Left uninitialised on purpose of order: it is read only after a board has returned true and
  // filled it.
  u32 value;
  if (board.namco_system10 && board.namco_system10->read_exp1(bytes, offset, &value))
    return value;
  if (board.konami_gq && ReadKonamiGQ(*board.konami_gq, bytes, offset, &value))
    return value;
  if (board.konami_gv)
    return ReadKonamiGV(*board.konami_gv, bytes, offset);
  return ALL_ONES;
}

} // namespace

template<MemoryAccessSize size>
u32 EXP1ReadHandler(u32 address)
{
  constexpr u32 bytes = AccessSizeInBytes(size);
  // Charged before the board is asked, so a board that looks at the CPU's pending ticks finds this
  // access included.
  CPU::AddPendingTicks(g_exp1_access_time[static_cast<u32>(size)]);
  const u32 offset = address & EXP1_OFFSET_MASK;
  const BoardHooks::Installed& board = BoardHooks::g_installed;

  // At most one family is installed; the boards that answer every read are tail calls.
  if (board.sony_zn)
    return board.sony_zn->read_exp1(bytes, offset);
  if (board.namco_system12)
    return board.namco_system12->read_exp1(bytes, offset);
  if (board.namco_system11)
    return ReadNamcoSystem11EXP1<bytes>(*board.namco_system11, offset);
  return ReadEXP1OtherBoards(bytes, offset);
}

// Entry for callers that know the size only at run time. The offset is checked here instead of
// masked, which keeps the rom_bank index in range, and an unsupported size reads as all ones.
u32 ReadNamcoSystem11EXP1(u32 size, u32 offset)
{
  const BoardHooks::NamcoSystem11* s11 = BoardHooks::g_installed.namco_system11;
  if (!s11 || offset > EXP1_OFFSET_MASK)
    return ALL_ONES;
  switch (size)
  {
    case 1:
      return ReadNamcoSystem11EXP1<1>(*s11, offset);
    case 2:
      return ReadNamcoSystem11EXP1<2>(*s11, offset);
    case 4:
      return ReadNamcoSystem11EXP1<4>(*s11, offset);
    default:
      return ALL_ONES;
  }
}

namespace {

NEVER_INLINE void LogUnclaimedEXP1Write(u32 address, u32 value)
{
  NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "EXP1WriteHandler", "EXP1 write: 0x{:08X} <- 0x{:08X}", address, value);
}

// Every EXP1 write but the GQ board's PCM RAM stream.
template<MemoryAccessSize size>
NEVER_INLINE void EXP1WriteBoards(u32 address, u32 value)
{
  constexpr u32 bytes = AccessSizeInBytes(size);
  const u32 offset = address & EXP1_OFFSET_MASK;
  const BoardHooks::Installed& board = BoardHooks::g_installed;

  // At most one family is installed, so asking the GQ board first leaves the others' order as it is.
  if (board.konami_gq && WriteKonamiGQ(*board.konami_gq, bytes, offset, value))
    return;
  if (board.sony_zn && board.sony_zn->write_exp1(bytes, offset, value))
    return;
  if (board.namco_system10 && board.namco_system10->write_exp1(bytes, offset, value))
    return;
  if (board.namco_system12 && board.namco_system12->write_exp1(bytes, offset, value))
    return;
  if (board.namco_system11)
  {
    // Writes to the word at 0x018000 are claimed with no effect; any other unlisted offset goes on
    // to the log.
    switch (address & 0x7FFFFC)
    {
      case 0x018000:
        return;
      case 0x080000:
        board.namco_system11->write_rom8_upper_bank(bytes, offset, value);
        return;
      case 0x788000:
        board.namco_system11->write_gun_interface(bytes, offset, value);
        return;
      default:
        break;
    }
  }
  if (board.konami_gv && WriteKonamiGV(*board.konami_gv, bytes, offset, value))
    return;

  LogUnclaimedEXP1Write(address, value);
}

} // namespace

// The GQ game streams its samples through the PCM RAM window: that path stays short.
template<MemoryAccessSize size>
void EXP1WriteHandler(u32 address, u32 value)
{
  const u32 offset = address & EXP1_OFFSET_MASK;
  const BoardHooks::KonamiGQ* gq = BoardHooks::g_installed.konami_gq;
  // This test has to stay ahead of EXP1WriteBoards: WriteKonamiGQ does not claim the PCM range, so
  // samples sent there would be lost and logged one by one.
  if (gq && InRange(offset, PCM_FIRST, PCM_LAST))
  {
    PCMWrite(*gq->pcm, AccessSizeInBytes(size), offset, value);
    return;
  }
  EXP1WriteBoards<size>(address, value);
}

template<MemoryAccessSize size>
u32 EXP2ReadHandler(u32 address)
{
  CPU::AddPendingTicks(g_exp2_access_time[static_cast<u32>(size)]);
  const u32 offset = address & EXP2_OFFSET_MASK;

  // This case and the one for 0x60 to 0x67 return what the end of the function returns; their
  // effect is to keep such reads out of the warning log.
  if (offset == 0x32 && Konami::IsGQActive())
    return ALL_ONES;
  if (offset == 0x21)
    return 0x0C;
  if (InRange(offset, 0x60, 0x67))
    return ALL_ONES;

  NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "EXP2ReadHandler", "EXP2 read: 0x{:08X}", address);
  return ALL_ONES;
}

void EXP2WriteHandler(u32 address, u32 value)
{
  const u32 offset = address & EXP2_OFFSET_MASK;
  switch (offset)
  {
    case 0x30:
    case 0x32:
      // Without an active GQ board these two offsets count as unknown and are logged.
      if (Konami::IsGQActive())
        return;
      break;

    // Both ports feed the same TTY, and only the low byte of a wider write is used.
    case 0x23:
    case 0x80:
      Bus::AddTTYCharacter(static_cast<char>(value));
      return;

    case 0x41:
    case 0x42:
    {
      const u32 post = value & 0xF;
      DEV_LOG("BIOS POST status: {:02X}", post);
      ReportPOST(post);
      return;
    }

    // Unlike the status ports above, this one is only logged and cannot mark the kernel as
    // initialised.
    case 0x70:
      DEV_LOG("BIOS POST2 status: {:02X}", value & 0xF);
      return;

    default:
      break;
  }

  NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "EXP2WriteHandler", "EXP2 write: 0x{:08X} <- 0x{:08X}", address, value);
}

template<MemoryAccessSize size>
u32 EXP3ReadHandler(u32 address)
{
  constexpr u32 bytes = AccessSizeInBytes(size);
  const u32 offset = address & EXP3_OFFSET_MASK;
  const BoardHooks::Installed& board = BoardHooks::g_installed;

  u32 value;
  // System 10 may decline a read and let it go on, while the ZN and System 12 branches below
  // answer every offset.
  if (board.namco_system10 && board.namco_system10->read_exp3(bytes, offset, &value))
    return value;
  if (board.sony_zn)
    return board.sony_zn->read_exp3(bytes, offset);
  if (board.namco_system12)
    return ReadNamcoSystem12BankedROM(*board.namco_system12, bytes, offset);
  if (board.namco_system11 && ReadNamcoSystem11EXP3(*board.namco_system11, bytes, offset, &value))
    return value;

  NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "EXP3ReadHandler", "EXP3 read: 0x{:08X}", address);
  return ALL_ONES;
}

template<MemoryAccessSize size>
void EXP3WriteHandler(u32 address, u32 value)
{
  constexpr u32 bytes = AccessSizeInBytes(size);
  const u32 offset = address & EXP3_OFFSET_MASK;
  const BoardHooks::Installed& board = BoardHooks::g_installed;

  if (board.namco_system10 && board.namco_system10->write_exp3(bytes, offset, value))
    return;
  if (board.sony_zn)
  {
    board.sony_zn->write_exp3(bytes, offset, value);
    return;
  }
  // The System 12 window is ROM, so writes are dropped before they could be taken for a POST code.
  if (board.namco_system12)
    return;
  if (board.namco_system11 && WriteNamcoSystem11EXP3(*board.namco_system11, bytes, offset, value))
    return;

  // Reached without a board or when System 10 or 11 declines the write. Other offsets are ignored
  // without a log line.
  if (offset == 0)
  {
    const u32 post = value & 0xF;
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "EXP3WriteHandler", "BIOS POST3 status: {:02X}", post);
    ReportPOST(post);
  }
}

// ---- BIOS window: a System 10 cartridge, a System 11/12 BIOS window ROM, a System 10 I/O board ----

namespace {

// A little-endian value of `bytes` bytes from a board ROM image; all ones past its end.
u32 ReadROMImage(const u8* image, u32 image_size, u32 offset, u32 bytes)
{
  // The offset is tested first so that the subtraction cannot wrap; an offset equal to the image
  // size leaves no room and reads as all ones.
  if (!image || offset > image_size || bytes > image_size - offset)
    return 0xFFFFFFFFu;
  u32 value = 0;
  // Fills the low bytes of a zeroed value, which relies on a little-endian host and on at most
  // four bytes being asked for.
  std::memcpy(&value, image + offset, bytes);
  return value;
}

// Halfword register writes of a System 10 I/O board; a byte write merges into the current halfword.
template<MemoryAccessSize size>
void WriteNamcoSystem10IOBoard(void (*write_host)(u32, u16), u16 (*current_halfword)(u32), u32 address, u32 offset,
                               u32 value)
{
  if constexpr (size == MemoryAccessSize::Word)
  {
    // The low halfword goes out first, then the high one at the next register.
    write_host(offset, static_cast<u16>(value));
    write_host(offset + 2, static_cast<u16>(value >> 16));
  }
  else if constexpr (size == MemoryAccessSize::HalfWord)
  {
    write_host(offset, static_cast<u16>(value));
  }
  else
  {
    // Board offsets stay below 0x100000, so the mask clears bit 0 only. Writing 0xAB to the odd
    // byte of a register holding 0x1234 sends 0xAB34.
    const u32 aligned = offset & 0xFFFFEu;
    const u32 shift = (address & 1) * 8;
    const u16 merged = static_cast<u16>((current_halfword(aligned) & ~(0xFFu << shift)) | ((value & 0xFFu) << shift));
    write_host(aligned, merged);
  }
}

} // namespace

// False leaves the output untouched and means no board replaces the BIOS window. A System 12 board
// without a window ROM still claims the read, which then gives all ones.
bool ReadBoardBIOSWindow(u32 size, u32 offset, u32* value)
{
  const BoardHooks::Installed& boards = BoardHooks::g_installed;
  if (boards.namco_system10)
    *value = boards.namco_system10->read_boot_window(size, offset);
  else if (boards.namco_system12)
    *value = ReadROMImage(boards.namco_system12->bios_window_rom, boards.namco_system12->bios_window_rom_size, offset,
                          size);
  else
    return false;
  return true;
}

template<MemoryAccessSize size>
void BIOSWriteHandler(u32 address, u32 value)
{
  constexpr u32 IO_BOARD_START = 0x200000;
  constexpr u32 IO_BOARD_END = 0x300000;
  const BoardHooks::NamcoSystem10* s10 = BoardHooks::g_installed.namco_system10;
  const u32 offset = address & (BIOS_WINDOW_SIZE - 1);
  // Writes outside the I/O board's range, or with no System 10 board, have no effect; the end
  // bound is exclusive.
  if (!s10 || offset < IO_BOARD_START || offset >= IO_BOARD_END) [[likely]]
    return;

  const u32 board_offset = offset - IO_BOARD_START;
  // The first I/O board wins if both have hooks, and each is paired with its own halfword getter
  // for byte merges.
  if (s10->exio_write_host)
    WriteNamcoSystem10IOBoard<size>(s10->exio_write_host, s10->exio_read_host, address, board_offset, value);
  else if (s10->mgexio_write_host)
    WriteNamcoSystem10IOBoard<size>(s10->mgexio_write_host, s10->mgexio_host_halfword, address, board_offset, value);
}

// ---- Controller serial port: only Sony ZN boards have one ----

template<MemoryAccessSize size>
u32 SIO0Read(u32 address)
{
  // The access time is charged whether or not a ZN board is there to answer.
  AddTicks(IO_READ_TICKS);
  const BoardHooks::SonyZN* zn = BoardHooks::g_installed.sony_zn;
  if (!zn)
    return 0xFFFFFFFFu;
  return ReadSerialRegister<size>(address, zn->read_sio0);
}

template<MemoryAccessSize size>
void SIO0Write(u32 address, u32 value)
{
  const BoardHooks::SonyZN* zn = BoardHooks::g_installed.sony_zn;
  if (!zn)
    return;
  // Bytes are moved into their lane of the even register: 0x7F written at low address digit 5
  // reaches register 4 as 0x7F00. Wider writes keep their address and are only cut to size.
  if constexpr (size == MemoryAccessSize::Byte)
    zn->write_sio0(address & 0xE, (value & AccessSizeMask(size)) << ((address & 1) * 8));
  else
    zn->write_sio0(address & 0xF, value & AccessSizeMask(size));
}

// ---- ROMs the CPU fetches code from directly ----

bool ReadZNBoardROMWord(u32 address, u32* value)
{
  const BoardHooks::SonyZN* zn = BoardHooks::g_installed.sony_zn;
  // Removing the top three bits lets the cached and uncached mirrors of an address reach the same
  // ROM: 0x9FB80000 becomes 0x1FB80000.
  const u32 physical = address & 0x1FFFFFFFu;
  if (!zn || !value || physical < EXP3_BASE || physical >= EXP3_BASE + EXP3_SIZE)
    return false;

  constexpr u32 BOOT_ROM_BASE = 0x1FB80000;
  constexpr u32 BANKED_ROM_BASE = 0x1FB00000;
  constexpr u32 WINDOW_LAST_WORD = 0x1FBFFFFC;
  // Checks the start of the last whole word, so a four-byte fetch cannot run past the window.
  if (physical > WINDOW_LAST_WORD)
    return false;

  // Only these board types have ROM to fetch from here; for the rest, false is returned and the
  // output stays unset.
  switch (zn->board_type)
  {
    case 0:
    case 1:
      if (physical < BOOT_ROM_BASE)
        return false;
      *value = ReadROMImage(zn->exp3_boot_rom, zn->exp3_boot_rom_size, physical - BOOT_ROM_BASE, sizeof(u32));
      return true;

    // The window shows 1 MiB of the banked ROM, so bank 2 at physical 0x1FB00010 reads image
    // offset 0x200010.
    case 3:
      if (physical < BANKED_ROM_BASE)
        return false;
      *value = ReadROMImage(zn->banked_rom, zn->banked_rom_size,
                            (physical - BANKED_ROM_BASE) | (u32{*zn->bank_register} << 20), sizeof(u32));
      return true;

    default:
      return false;
  }
}

// ---- DMA channel 5: the board drive or ROM behind it ----

namespace {

const BoardHooks::DMADevice* FindPIOWriteDevice()
{
  const BoardHooks::Installed& board = BoardHooks::g_installed;
  // List order is priority, and member addresses are formed only for boards that exist. System 12
  // is missing here because its device takes part in reads only.
  const BoardHooks::DMADevice* candidates[] = {
    board.ata ? &board.ata->acclaim : nullptr, board.ata ? &board.ata->time_warner : nullptr,
    board.konami_gq ? &board.konami_gq->scsi_dma : nullptr, board.konami_gv ? &board.konami_gv->scsi_dma : nullptr};
  for (const BoardHooks::DMADevice* device : candidates)
  {
    // An active device without a write callback is passed over, so the search can still end at a
    // later one.
    if (device && BoardHooks::IsDeviceActive(*device) && device->dma_write)
      return device;
  }
  return nullptr;
}

const BoardHooks::DMADevice* FindPIOReadDevice()
{
  const BoardHooks::Installed& board = BoardHooks::g_installed;
  const BoardHooks::DMADevice* candidates[] = {
    board.ata ? &board.ata->acclaim : nullptr, board.ata ? &board.ata->time_warner : nullptr,
    board.namco_system12 ? &board.namco_system12->dma : nullptr,
    board.konami_gq ? &board.konami_gq->scsi_dma : nullptr, board.konami_gv ? &board.konami_gv->scsi_dma : nullptr};
  for (const BoardHooks::DMADevice* device : candidates)
  {
    // The same rule for reads: the device must be active and have a read callback.
    if (device && BoardHooks::IsDeviceActive(*device) && device->dma_read)
      return device;
  }
  return nullptr;
}

} // namespace

bool WriteBoardPIO(const u32* words, u32 word_count)
{
  // False means no device took the words, and the source buffer was not consumed.
  const BoardHooks::DMADevice* device = FindPIOWriteDevice();
  if (!device)
    return false;
  device->dma_write(words, word_count);
  return true;
}

bool ReadBoardPIO(u32* words, u32 word_count)
{
  const BoardHooks::NamcoSystem10* s10 = BoardHooks::g_installed.namco_system10;
  // System 10 is asked first and may decline, in which case the device list decides; on false the
  // buffer has not been filled by a listed device.
  if (s10 && s10->dma_read_exp1(words, word_count))
    return true;
  const BoardHooks::DMADevice* device = FindPIOReadDevice();
  if (!device)
    return false;
  device->dma_read(words, word_count);
  return true;
}

bool IsBoardATADriveActive()
{
  const BoardHooks::ATADrives* ata = BoardHooks::g_installed.ata;
  // Looks only at whether a drive is active, not at its callbacks, so it can be true when the
  // searches above find no device.
  return ata && (BoardHooks::IsDeviceActive(ata->acclaim) || BoardHooks::IsDeviceActive(ata->time_warner));
}

bool IsBoardPIOMaskedToRAM()
{
  const BoardHooks::ATADrives* ata = BoardHooks::g_installed.ata;
  // Applies to the time_warner drive alone; an active acclaim drive gives false.
  return ata && BoardHooks::IsDeviceActive(ata->time_warner);
}

bool IsBoardPIORequestedOnStart()
{
  const BoardHooks::NamcoSystem10* s10 = BoardHooks::g_installed.namco_system10;
  // board_active points at a live flag and may be null, so it is tested before being read.
  return s10 && s10->board_active && *s10->board_active;
}

// The handler templates are defined in this source file, so each access size must be instantiated
// here for other units to link. A new windowed handler template needs a line in this list;
// EXP2WriteHandler is an ordinary function and needs none.
#define INSTANTIATE_WINDOW_HANDLERS(size)                                                                           \
  template u32 EXP1ReadHandler<size>(u32);                                                                          \
  template void EXP1WriteHandler<size>(u32, u32);                                                                   \
  template u32 EXP2ReadHandler<size>(u32);                                                                          \
  template u32 EXP3ReadHandler<size>(u32);                                                                          \
  template void EXP3WriteHandler<size>(u32, u32);                                                                   \
  template void BIOSWriteHandler<size>(u32, u32);                                                                   \
  template u32 SIO0Read<size>(u32);                                                                                 \
  template void SIO0Write<size>(u32, u32);

INSTANTIATE_WINDOW_HANDLERS(MemoryAccessSize::Byte)
INSTANTIATE_WINDOW_HANDLERS(MemoryAccessSize::HalfWord)
INSTANTIATE_WINDOW_HANDLERS(MemoryAccessSize::Word)

#undef INSTANTIATE_WINDOW_HANDLERS

} // namespace Bus
