// The CPU's memory side: instruction fetch from memory and the instruction
// cache fill, the non-faulting accesses of the debugger and tools, and the
// memory routines called by compiled code.

#include "core/arcade_boards.h"
#include "core/bus.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core_private.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace CPU {
namespace {

// Ranges in this block are half open: an _END constant is the first address past its region, so
// tests pair >= base with < end, or with <= end for the address just after a run.
constexpr u32 EXP1_BASE = Bus::EXP1_BASE;
constexpr u32 EXP1_END = Bus::EXP1_BASE + Bus::EXP1_SIZE;
constexpr u32 EXP3_BASE = Bus::EXP3_BASE;
constexpr u32 EXP3_END = Bus::EXP3_BASE + Bus::EXP3_SIZE;
constexpr u32 BIOS_WINDOW_BASE = Bus::BIOS_BASE;
constexpr u32 BIOS_IMAGE_END = Bus::BIOS_BASE + Bus::BIOS_SIZE;
constexpr u32 BIOS_OFFSET_MASK = Bus::BIOS_MASK;
// This works as an offset mask only while SCRATCHPAD_SIZE is a power of two.
constexpr u32 SCRATCHPAD_OFFSET_MASK = SCRATCHPAD_SIZE - 1;
constexpr u32 IO_AREA_BASE = 0x1F800000;
constexpr u32 IO_AREA_END = 0x1FA00000;
constexpr u32 DMA_REGISTERS_BASE = 0x1F801080;
constexpr u32 DMA_REGISTERS_END = 0x1F801100;
constexpr u32 SPU_REGISTERS_BASE = 0x1F801C00;
constexpr u32 SPU_REGISTERS_END = 0x1F802000;
constexpr u32 RAM_FILL_TICKS_PER_WORD = 1;
constexpr u32 RAM_UNCACHED_WORD_TICKS = 6;
constexpr u32 WORD_ACCESS_TIME_INDEX = 2;

// Copying through memcpy avoids alignment and aliasing trouble on the host; the bytes are taken in
// host order.
ALWAYS_INLINE u32 LoadWord(const u8* ptr)
{
  u32 value;
  std::memcpy(&value, ptr, sizeof(value));
  return value;
}

// Segments 0, 4 and 5 are KUSEG's low part, KSEG0 and KSEG1, which all map onto the same physical
// addresses. The safe data accesses apply this test too, not just instruction fetches.
ALWAYS_INLINE bool IsFetchableSegment(u32 address)
{
  const u32 segment = GetSegment(address);
  return segment == 0 || segment == 4 || segment == 5;
}

// The whole run of count words must fit, not just its first word. A run that ends exactly at end
// still passes.
ALWAYS_INLINE bool RunWithin(u32 physical, u32 count, u32 start, u32 end)
{
  return physical >= start && (physical + count * sizeof(u32)) <= end;
}

// The first mask folds RAM mirrors onto the real RAM, the second drops the byte offset. With a 2
// MB mask of 0x1FFFFF, 0x00200006 becomes 6 and then 4.
ALWAYS_INLINE u32 ReadRAMWord(const u8* ram, u32 physical)
{
  return LoadWord(ram + ((physical & Bus::g_ram_address_mask) & ~3u));
}

// Reads one instruction word from memory, without the instruction cache.
// Returns false when the physical address serves no instruction fetch.
bool ReadInstructionFromMemory(u32 address, u32* word, u32* ticks)
{
  // Every path that returns false leaves *ticks unset, so a caller may use the time only after
  // success.
  const u32 physical = VirtualAddressToPhysical(address);
  if (physical < Bus::g_ram_mirror_end)
  {
    *word = ReadRAMWord(Bus::g_ram_base, physical);
    *ticks = RAM_UNCACHED_WORD_TICKS;
    return true;
  }

  if (physical >= EXP1_BASE && physical < EXP1_END)
  {
    if (!SonyZN::IsActive())
      return false;
    *word = SonyZN::ReadEXP1(sizeof(u32), physical - EXP1_BASE);
    *ticks = Bus::g_exp1_access_time[WORD_ACCESS_TIME_INDEX];
    return true;
  }

  if (physical >= EXP3_BASE && physical < EXP3_END)
  {
    // The board ROM lookup decides by its own result whether this region answers, and the time is
    // set only once it has.
    if (!Bus::ReadZNBoardROMWord(physical, word))
      return false;
    *ticks = Bus::g_exp3_access_time[WORD_ACCESS_TIME_INDEX];
    return true;
  }

  if (physical >= BIOS_WINDOW_BASE)
  {
    // The cartridge is tested first because it answers every address from the window base up,
    // including those past BIOS_IMAGE_END, where the BIOS image has nothing to give.
    if (NamcoSystem10::IsActive())
      *word = NamcoSystem10::ReadCartridge(sizeof(u32), physical - BIOS_WINDOW_BASE);
    else if (physical < BIOS_IMAGE_END)
      *word = LoadWord(Bus::g_bios_base + (address & BIOS_OFFSET_MASK & ~3u));
    else
      return false;
    *ticks = Bus::g_bios_access_time[WORD_ACCESS_TIME_INDEX];
    return true;
  }

  return false;
}

ALWAYS_INLINE bool IsInIOArea(u32 physical)
{
  return physical >= IO_AREA_BASE && physical < IO_AREA_END;
}

// The scratchpad and I/O area serve no code, except the DMA and SPU registers: a fetch there reads
// them as a load would. Runs never cross a cache line, so they lie wholly inside or outside a block.
ALWAYS_INLINE bool IsFetchableIORegisterRun(u32 physical, u32 count)
{
  // Four words at 0x1F8010F0 end exactly at 0x1F801100 and pass. Four words at 0x1F801070 start
  // below the DMA block and end where it begins, so they fail.
  return RunWithin(physical, count, DMA_REGISTERS_BASE, DMA_REGISTERS_END) ||
         RunWithin(physical, count, SPU_REGISTERS_BASE, SPU_REGISTERS_END);
}

// Through the load's read handlers, which charge their own access time.
void ReadIORegisterWords(u32 address, u32 count, u32* words)
{
  for (u32 i = 0; i < count; i++)
  {
    // The handler is looked up again for each word, by its virtual address, and the words are read
    // in ascending order.
    const u32 word_address = address + i * sizeof(u32);
    words[i] = Bus::GetReadHandler(Bus::g_memory_handlers, Bus::MemoryAccessSize::Word, word_address)(word_address);
  }
}

// One uncached fetch word with its memory time (I/O registers charge their own through the handler).
bool ReadFetchWord(u32 address, u32* word, u32* ticks)
{
  const u32 physical = VirtualAddressToPhysical(address);
  if (IsInIOArea(physical)) [[unlikely]]
  {
    // The range is checked before a handler is called, so a refused fetch never triggers a
    // register read.
    if (!IsFetchableIORegisterRun(physical, 1))
      return false;
    ReadIORegisterWords(address, 1, word);
    *ticks = 0;
    return true;
  }
  return ReadInstructionFromMemory(address, word, ticks);
}

// The error is reported for the instruction at address itself, so the delay slot and taken branch
// flags are both passed as false.
void RaiseInstructionBusError(u32 address)
{
  // EPC holds the virtual address: the handler returns to it.
  RaiseException(CauseBits::Make(Exception::IBE, false, false, 0), address);
}

// Fills count words of a cache line from physical, charging the fetch time.
// Other unserved regions give zero words at no cost.
void ReadICacheLineWords(u32 physical, u32 count, u32* words)
{
  if (physical < Bus::g_ram_mirror_end && (physical + count * sizeof(u32)) <= Bus::g_ram_mirror_end)
  {
    for (u32 i = 0; i < count; i++)
      words[i] = ReadRAMWord(Bus::g_ram_base, physical + i * sizeof(u32));
    // A full line of four words costs 4 ticks here, while four uncached RAM fetches at 6 ticks
    // each cost 24.
    g_state.pending_ticks += count * RAM_FILL_TICKS_PER_WORD;
    return;
  }

  // Clearing first means that each early return below leaves defined words for the caller, which
  // copies them into the cache without being told that nothing answered.
  std::memset(words, 0, count * sizeof(u32));

  if (RunWithin(physical, count, EXP1_BASE, EXP1_END))
  {
    if (!SonyZN::IsActive())
      return;
    for (u32 i = 0; i < count; i++)
      words[i] = SonyZN::ReadEXP1(sizeof(u32), physical + i * sizeof(u32) - EXP1_BASE);
    g_state.pending_ticks += count * Bus::g_exp1_access_time[WORD_ACCESS_TIME_INDEX];
    return;
  }

  if (RunWithin(physical, count, EXP3_BASE, EXP3_END))
  {
    if (!SonyZN::IsActive())
      return;
    for (u32 i = 0; i < count; i++)
    {
      if (!Bus::ReadZNBoardROMWord(physical + i * sizeof(u32), &words[i]))
      {
        // One missing word voids the run: words already read are cleared again, and no time is
        // charged.
        std::memset(words, 0, count * sizeof(u32));
        return;
      }
    }
    g_state.pending_ticks += count * Bus::g_exp3_access_time[WORD_ACCESS_TIME_INDEX];
    return;
  }

  if (physical >= BIOS_WINDOW_BASE)
  {
    if (NamcoSystem10::IsActive())
    {
      for (u32 i = 0; i < count; i++)
        words[i] = NamcoSystem10::ReadCartridge(sizeof(u32), physical + i * sizeof(u32) - BIOS_WINDOW_BASE);
    }
    else if (RunWithin(physical, count, BIOS_WINDOW_BASE, BIOS_IMAGE_END))
    {
      // One masked offset is enough for the whole copy, because the run was just shown to lie
      // inside the image.
      std::memcpy(words, Bus::g_bios_base + (physical & BIOS_OFFSET_MASK), count * sizeof(u32));
    }
    else
    {
      return;
    }
    // Cartridge and BIOS image share this charge; a run that neither of them serves has already
    // returned.
    g_state.pending_ticks += count * Bus::g_bios_access_time[WORD_ACCESS_TIME_INDEX];
  }
}

// Host pointer for an aligned access of `size` bytes by the safe-access rules, or null.
u8* GetSafeAccessPointer(u32 address, bool write)
{
  // Callers must pass an address aligned to their access size, so that the access cannot run past
  // the end of the region the pointer leads into. Writing through a RAM pointer also obliges the
  // caller to deal with compiled code, as SafeWrite does.
  const u32 segment = GetSegment(address);
  if (!IsFetchableSegment(address))
    return nullptr;

  // The scratchpad is reachable through KUSEG and KSEG0 only.
  if (segment != 5 && (address & 0x7FFFFC00u) == 0x1F800000u)
    return &g_state.scratchpad[address & SCRATCHPAD_OFFSET_MASK];

  // A scratchpad address in segment 5 falls through to here, matches neither RAM nor BIOS, and
  // ends as null.
  const u32 physical = VirtualAddressToPhysical(address);
  if (physical < Bus::g_ram_mirror_end)
    return Bus::g_unprotected_ram_base + (physical & Bus::g_ram_address_mask);

  // The mask strips the segment bits and the offset within 512 KB, so 0xBFC12344 gives 0x1FC00000
  // and matches. Writes skip this case and get null, which keeps the BIOS image read-only.
  if (!write && (address & 0x1FF80000u) == BIOS_WINDOW_BASE)
    return Bus::g_bios_base + (address & BIOS_OFFSET_MASK);

  return nullptr;
}

// The address must be aligned for T. On failure *value is left as it was.
template<typename T>
bool SafeRead(u32 address, T* value)
{
  // A System 10 cartridge answers the whole boot window in place of the BIOS image.
  if (NamcoSystem10::IsActive() && IsFetchableSegment(address) && VirtualAddressToPhysical(address) >= BIOS_WINDOW_BASE)
  {
    *value = static_cast<T>(NamcoSystem10::ReadCartridge(sizeof(T), VirtualAddressToPhysical(address) - BIOS_WINDOW_BASE));
    return true;
  }
  const u8* ptr = GetSafeAccessPointer(address, false);
  if (!ptr)
    return false;
  std::memcpy(value, ptr, sizeof(T));
  return true;
}

// The address must be aligned for T. False means that no writable memory lies there, while true
// also covers a RAM write that changed nothing.
template<typename T>
bool SafeWrite(u32 address, T value)
{
  u8* ptr = GetSafeAccessPointer(address, true);
  if (!ptr)
    return false;

  // The scratchpad has to leave before the page calculation below, which would fold it onto RAM:
  // with a 2 MB mask 0x1F800010 becomes 0x10, and blocks in an unrelated page would be dropped.
  if (ptr >= g_state.scratchpad && ptr < g_state.scratchpad + sizeof(g_state.scratchpad))
  {
    std::memcpy(ptr, &value, sizeof(T));
    return true;
  }

  // RAM: only a real change can invalidate code compiled from the page.
  if (std::memcmp(ptr, &value, sizeof(T)) == 0)
    return true;

  std::memcpy(ptr, &value, sizeof(T));
  // The page comes from the folded address, so a write through a RAM mirror invalidates the same
  // page as a direct one.
  const u32 page = (VirtualAddressToPhysical(address) & Bus::g_ram_address_mask) >> Bus::HOST_PAGE_SHIFT;
  if (Bus::IsRAMCodePage(page))
    CodeCache::InvalidateBlocksInPage(page);
  return true;
}

bool SafeReadByte(u32 address, u8* value)
{
  return SafeRead(address, value);
}

bool SafeWriteByte(u32 address, u8 value)
{
  return SafeWrite(address, value);
}

// Value and error share one result: a value is zero-extended and so never negative, an error is
// the negated exception code. The word 0xFFFFFFFF returns as 4294967295, while a misaligned read
// returns -4 for AdEL. The exception is not raised here; the caller must test the sign.
template<Bus::MemoryAccessSize size, u32 alignment_mask>
s64 ReadChecked(u32 address)
{
  // A misaligned address never reaches the handler. A mask of 0, as used for bytes, makes this
  // test always false.
  if (address & alignment_mask)
  {
    g_state.BadVAddr = address;
    return -static_cast<s64>(Exception::AdEL);
  }

  const u32 value = CallReadHandler<size>(address);
  // The handler signals failure through this flag, not through its result, so the value just read
  // is discarded.
  if (g_state.bus_error_pending)
  {
    g_state.bus_error_pending = false;
    return -static_cast<s64>(Exception::DBE);
  }
  return static_cast<s64>(value);
}

// There is no value to carry, so plain 0 means success and a positive exception code means
// failure. As in ReadChecked, raising the exception is left to the caller.
template<Bus::MemoryAccessSize size, u32 alignment_mask>
u32 WriteChecked(u32 address, u32 value)
{
  if (address & alignment_mask)
  {
    g_state.BadVAddr = address;
    return static_cast<u32>(Exception::AdES);
  }

  CallWriteHandler<size>(address, value);
  if (g_state.bus_error_pending)
  {
    g_state.bus_error_pending = false;
    return static_cast<u32>(Exception::DBE);
  }
  return 0;
}

} // namespace

void ClearICache()
{
  std::memset(g_state.icache_data, 0, sizeof(g_state.icache_data));
  // The invalid tags are what force a refill; zeroed data alone would still count as cached
  // instructions.
  std::fill(std::begin(g_state.icache_tags), std::end(g_state.icache_tags), ICACHE_INVALID_TAG);
}

// Loads the line from the requested word to its end and leaves the requested instruction in
// prefetched_instruction. Unlike PrefetchUncachedInstruction it does not move pc or npc.
bool FillInstructionCacheLine(u32 address)
{
  const u32 line = GetICacheLine(address);
  // For address 0x80010008 first_word is 2, count is 2 and physical is 0x00010008. The tag then
  // gets (1 << 2) - 1 = 3 in its low bits, marking words 0 and 1 invalid.
  const u32 first_word = GetICacheLineWord(address);
  const u32 count = ICACHE_WORDS_PER_LINE - first_word;
  const u32 physical = (address & 0x1FFFFFF0u) + first_word * sizeof(u32);

  u32 words[ICACHE_WORDS_PER_LINE];
  if (IsInIOArea(physical)) [[unlikely]]
  {
    if (!IsFetchableIORegisterRun(physical, count))
    {
      // Neither data nor tag of the line has been written yet, so its earlier contents stay in
      // place.
      RaiseInstructionBusError(address);
      return false;
    }
    ReadIORegisterWords(address, count, words);
  }
  else
  {
    // This path cannot fail: a region that does not answer fills the line with zero words.
    ReadICacheLineWords(physical, count, words);
  }
  std::memcpy(&g_state.icache_data[line * ICACHE_LINE_SIZE + first_word * sizeof(u32)], words,
              count * sizeof(u32));

  // Words before the requested one stay invalid.
  g_state.icache_tags[line] = GetICacheTagForAddress(address) | ((1u << first_word) - 1u);
  // words[0] belongs to the requested address, not to the start of the line.
  g_state.prefetched_instruction = words[0];
  return true;
}

// Fetches the instruction at npc and then advances pc and npc past it. False means that an
// exception has been raised instead.
bool PrefetchUncachedInstruction()
{
  const u32 address = g_state.npc;
  // Only segment 5, KSEG1, is run from here. Any other segment raises a bus error that carries the
  // current delay slot and branch state.
  if (GetSegment(address) != 5)
  {
    RaiseException(CauseBits::Make(Exception::IBE, g_state.executing_in_delay_slot,
                                   g_state.executing_after_taken_branch, 0),
                   address);
    return false;
  }

  u32 word, ticks;
  if (!ReadFetchWord(address, &word, &ticks))
  {
    RaiseInstructionBusError(address);
    return false;
  }

  // State changes only after the fetch has succeeded, so a failed one leaves pc and npc as
  // RaiseException set them.
  g_state.pending_ticks += ticks;
  g_state.prefetched_instruction = word;
  g_state.pc = address;
  g_state.npc = address + 4;
  return true;
}

// Raises no exception and drops the returned memory time. An I/O register word still goes through
// its read handler, with that handler's own charge.
bool ReadUncachedInstructionWord(u32 address, u32* word)
{
  u32 ticks;
  return ReadFetchWord(address, word, &ticks);
}

// Goes past ReadFetchWord on purpose of never calling a register handler: DMA and SPU addresses
// simply return false here, and the access time is dropped.
bool SafeReadInstruction(u32 address, u32* value)
{
  if (!IsFetchableSegment(address))
    return false;

  u32 ticks;
  if (!ReadInstructionFromMemory(address, value, &ticks))
  {
    *value = 0;
    return false;
  }
  return true;
}

bool SafeReadMemoryByte(u32 address, u8* value)
{
  return SafeReadByte(address, value);
}

// An odd address is read as two bytes, low byte first: 0x34 followed by 0x12 gives 0x1234. *value
// is stored only when both reads succeed.
bool SafeReadMemoryHalfWord(u32 address, u16* value)
{
  if ((address & 1u) == 0)
    return SafeRead(address, value);

  u8 low, high;
  if (!SafeReadByte(address, &low) || !SafeReadByte(address + 1, &high))
    return false;
  *value = static_cast<u16>(low | (high << 8));
  return true;
}

bool SafeReadMemoryWord(u32 address, u32* value)
{
  if ((address & 3u) == 0)
    return SafeRead(address, value);

  u16 low, high;
  // An address ending in binary 10 splits into two aligned halfwords. An odd one goes through
  // SafeReadMemoryHalfWord, which splits each half again into bytes.
  if ((address & 3u) == 2)
  {
    if (!SafeRead(address, &low) || !SafeRead(address + 2, &high))
      return false;
  }
  else if (!SafeReadMemoryHalfWord(address, &low) || !SafeReadMemoryHalfWord(address + 2, &high))
  {
    return false;
  }

  *value = static_cast<u32>(low) | (static_cast<u32>(high) << 16);
  return true;
}

bool SafeWriteMemoryHalfWord(u32 address, u16 value)
{
  if ((address & 1u) == 0)
    return SafeWrite(address, value);

  // The low byte goes first, and the second write is tried only if the first succeeded.
  return SafeWriteByte(address, static_cast<u8>(value)) && SafeWriteByte(address + 1, static_cast<u8>(value >> 8));
}

bool SafeWriteMemoryWord(u32 address, u32 value)
{
  if ((address & 3u) == 0)
    return SafeWrite(address, value);

  // Each half picks its own aligned or bytewise path. Writing 0x11223344 stores 0x3344 at address
  // and 0x1122 at address + 2.
  return SafeWriteMemoryHalfWord(address, static_cast<u16>(value)) &&
         SafeWriteMemoryHalfWord(address + 2, static_cast<u16>(value >> 16));
}

// The second template argument of these wrappers is the access size minus one, so it picks out the
// address bits that must be zero: none for a byte, 1 for a halfword, 3 for a word.
s64 ReadMemoryByteChecked(u32 address)
{
  return ReadChecked<Bus::MemoryAccessSize::Byte, 0>(address);
}

s64 ReadMemoryHalfWordChecked(u32 address)
{
  return ReadChecked<Bus::MemoryAccessSize::HalfWord, 1>(address);
}

s64 ReadMemoryWordChecked(u32 address)
{
  return ReadChecked<Bus::MemoryAccessSize::Word, 3>(address);
}

// Returns 0 or an exception code, as WriteChecked does; value is passed on at full width, without
// masking to the byte.
u32 WriteMemoryByteChecked(u32 address, u32 value)
{
  return WriteChecked<Bus::MemoryAccessSize::Byte, 0>(address, value);
}

u32 WriteMemoryHalfWordChecked(u32 address, u32 value)
{
  return WriteChecked<Bus::MemoryAccessSize::HalfWord, 1>(address, value);
}

u32 WriteMemoryWordChecked(u32 address, u32 value)
{
  return WriteChecked<Bus::MemoryAccessSize::Word, 3>(address, value);
}

// Without memory exceptions a bus error is dropped: left pending it would fault a later access.
template<Bus::MemoryAccessSize size>
u32 ReadUnchecked(u32 address)
{
  // No alignment test is made, and BadVAddr is not set here: the address goes to the handler as it
  // is.
  const u32 value = CallReadHandler<size>(address);
  g_state.bus_error_pending = false;
  return value;
}

template<Bus::MemoryAccessSize size>
void WriteUnchecked(u32 address, u32 value)
{
  CallWriteHandler<size>(address, value);
  g_state.bus_error_pending = false;
}

// With no error to encode, the result is the plain 32-bit value, and no bit pattern has a special
// meaning.
u32 ReadMemoryByteUnchecked(u32 address)
{
  return ReadUnchecked<Bus::MemoryAccessSize::Byte>(address);
}

u32 ReadMemoryHalfWordUnchecked(u32 address)
{
  return ReadUnchecked<Bus::MemoryAccessSize::HalfWord>(address);
}

u32 ReadMemoryWordUnchecked(u32 address)
{
  return ReadUnchecked<Bus::MemoryAccessSize::Word>(address);
}

// Nothing is returned, so compiled code that calls these variants cannot learn that a write
// failed.
void WriteMemoryByteUnchecked(u32 address, u32 value)
{
  WriteUnchecked<Bus::MemoryAccessSize::Byte>(address, value);
}

void WriteMemoryHalfWordUnchecked(u32 address, u32 value)
{
  WriteUnchecked<Bus::MemoryAccessSize::HalfWord>(address, value);
}

void WriteMemoryWordUnchecked(u32 address, u32 value)
{
  WriteUnchecked<Bus::MemoryAccessSize::Word>(address, value);
}

} // namespace CPU
