// The MEM(M) program flash: an Intel 28F640J5 of 4M 16-bit words in 64 blocks of 128 KiB, with its
// command state machine, identifier and CFI answers, word and buffered programming, block erase and
// lock bits.
#include "core/arcade/namco_system10/namco_system10_runtime.h"

#include <algorithm>

namespace NamcoSystem10 {
namespace {

// The order matters: WriteFlash() takes a write as a new command in modes up to READ_STATUS, and
// as a further cycle of the current command in the later ones.
enum Mode : u8
{
  READ_ARRAY = 0,
  READ_IDENTIFIER = 1,
  CFI_QUERY = 2,
  READ_STATUS = 3,
  WORD_PROGRAM = 4,
  BLOCK_ERASE = 5,
  LOCK_COMMAND = 6,
  CONFIGURATION = 7,
  BUFFER_COUNT = 8,
  BUFFER_DATA = 9,
  BUFFER_CONFIRM = 10,
};

constexpr u32 LAST_WORD = 0x3FFFFF;
constexpr u32 BLOCK_WORDS = 0x10000;
constexpr u32 BUFFER_BLOCK_MASK = 0x7FFF0000;
constexpr u16 MANUFACTURER_ID = 0x0089;
constexpr u16 DEVICE_ID = 0x0015;
constexpr u32 CFI_FIRST_WORD = 0x10;
constexpr u8 CONFIRM = 0xD0;

constexpr u16 STATUS_LOCKED = 0x02;
constexpr u16 STATUS_PROGRAM_ERROR = 0x10;
constexpr u16 STATUS_ERASE_ERROR = 0x20;
// Sets both error bits, 0x10 and 0x20, together with 0x80.
constexpr u16 STATUS_SEQUENCE_ERROR = 0xB0;
constexpr u16 STATUS_PROGRAM_FAILED = FLASH_STATUS_READY | STATUS_PROGRAM_ERROR;
constexpr u16 STATUS_PROGRAM_LOCKED = STATUS_PROGRAM_FAILED | STATUS_LOCKED;
constexpr u16 STATUS_ERASE_FAILED = FLASH_STATUS_READY | STATUS_ERASE_ERROR;
constexpr u16 STATUS_ERASE_LOCKED = STATUS_ERASE_FAILED | STATUS_LOCKED;

constexpr u16 CFI_QUERY_TABLE[] = {
  0x0051, 0x0052, 0x0059, 0x0001, 0x0000, 0x0031, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
  0x0045, 0x0055, 0x0000, 0x0000, 0x0007, 0x0007, 0x000A, 0x0000, 0x0004, 0x0004, 0x0004,
  0x0000, 0x0017, 0x0002, 0x0000, 0x0005, 0x0000, 0x0001, 0x003F, 0x0000, 0x0000, 0x0002,
};

// Both bytes of the word must exist. The 64-bit product cannot wrap, and an image shorter than the
// chip is allowed.
bool HasWord(const std::vector<u8>& image, u32 word)
{
  return word <= LAST_WORD && u64{word} * 2 + 1 < image.size();
}

// Low byte first. There is no range check here, so callers test HasWord() beforehand.
u16 LoadWord(const std::vector<u8>& image, u32 word)
{
  return static_cast<u16>(image[word * 2] | (image[word * 2 + 1] << 8));
}

// Programs a word that can only clear bits; sets the modified flag when the image changes.
void ProgramWord(RuntimeState& runtime, u32 word, u16 value)
{
  // Programming is an AND with the stored word: 0x0FFF over 0xFF0F leaves 0x0F0F. When nothing
  // changes, the image is not marked dirty and code built from it stays valid.
  const u16 stored = LoadWord(runtime.program_flash, word);
  const u16 programmed = value & stored;
  if (programmed == stored)
    return;
  runtime.program_flash[word * 2] = static_cast<u8>(programmed);
  runtime.program_flash[word * 2 + 1] = static_cast<u8>(programmed >> 8);
  runtime.flash_dirty = true;
  InvalidateProgramFlashCode(u64{word} * 2, 2);
}

bool IsBlockLocked(const FlashState& flash, u32 word)
{
  return flash.block_locks[word / BLOCK_WORDS] != 0;
}

// A value that would turn a stored 0 into a 1 is refused and nothing is written, as only an erase
// can set bits. The status bits are ORed in, so earlier errors remain until command 0x50.
void FinishWordProgram(RuntimeState& runtime, u32 word, u16 value)
{
  FlashState& flash = runtime.flash;
  if (word > LAST_WORD)
    flash.status |= STATUS_PROGRAM_FAILED;
  else if (IsBlockLocked(flash, word))
    flash.status |= STATUS_PROGRAM_LOCKED;
  else if (!HasWord(runtime.program_flash, word) || (value & ~LoadWord(runtime.program_flash, word)) != 0)
    flash.status |= STATUS_PROGRAM_ERROR;
  else
    ProgramWord(runtime, word, value);
}

void FinishErase(RuntimeState& runtime, u32 word, u8 command)
{
  FlashState& flash = runtime.flash;
  if (command != CONFIRM)
  {
    flash.status |= STATUS_SEQUENCE_ERROR;
    return;
  }
  if (word > LAST_WORD)
  {
    flash.status |= STATUS_ERASE_FAILED;
    return;
  }
  if (IsBlockLocked(flash, word))
  {
    flash.status |= STATUS_ERASE_LOCKED;
    return;
  }
  // Any word in the block selects all of it. Word 0x12345 lies in block 1, so bytes 0x20000 to
  // 0x3FFFF are erased, cut short where the image ends.
  const u64 start = u64{word / BLOCK_WORDS} * BLOCK_WORDS * 2;
  const u64 end = std::min<u64>(start + BLOCK_WORDS * 2, runtime.program_flash.size());
  if (start >= end)
    return;
  const auto first = runtime.program_flash.begin() + static_cast<ptrdiff_t>(start);
  const auto last = runtime.program_flash.begin() + static_cast<ptrdiff_t>(end);
  // A block that is already blank is left alone, which avoids a needless dirty flag and code
  // invalidation.
  if (std::any_of(first, last, [](u8 byte) { return byte != 0xFF; }))
  {
    std::fill(first, last, u8{0xFF});
    runtime.flash_dirty = true;
    InvalidateProgramFlashCode(start, end - start);
  }
}

void FinishLockCommand(FlashState& flash, u32 word, u8 command)
{
  switch (command)
  {
    // Once set, the master lock freezes the block locks: the two cases below then report an error
    // and change nothing. None of the commands handled here clears it.
    case 0xF1:
      flash.master_lock = 1;
      break;
    case CONFIRM:
      // Unlocking ignores the address and clears the locks of all blocks at once, whereas locking
      // acts on a single block.
      if (flash.master_lock)
        flash.status |= STATUS_ERASE_LOCKED;
      else
        flash.block_locks.fill(0);
      break;
    case 0x01:
      if (word > LAST_WORD)
        flash.status |= STATUS_SEQUENCE_ERROR;
      else if (flash.master_lock)
        flash.status |= STATUS_PROGRAM_LOCKED;
      else
        flash.block_locks[word / BLOCK_WORDS] = 1;
      break;
    default:
      flash.status |= STATUS_SEQUENCE_ERROR;
      break;
  }
}

void FinishBufferedProgram(RuntimeState& runtime, u32 word, u8 command)
{
  FlashState& flash = runtime.flash;
  // The confirm write must fall in the block named by the 0xE8 command, or the buffer is
  // discarded.
  if (command != CONFIRM || (word & BUFFER_BLOCK_MASK) != flash.buffer_block)
  {
    flash.status |= STATUS_SEQUENCE_ERROR;
    return;
  }
  if (flash.buffer_start > LAST_WORD)
  {
    flash.status |= STATUS_PROGRAM_FAILED;
    return;
  }
  // One lock test is enough, because TakeBufferCycle() has held every buffered word to the same
  // block.
  if (IsBlockLocked(flash, flash.buffer_start))
  {
    flash.status |= STATUS_PROGRAM_LOCKED;
    return;
  }
  // All words are checked before the first is programmed, so a refused buffer leaves the image
  // untouched.
  for (u32 k = 0; k < flash.buffer_count; k++)
  {
    const u32 target = flash.buffer_start + k;
    if (target > LAST_WORD)
      continue;
    if (!HasWord(runtime.program_flash, target) ||
        (flash.buffer_data[k] & ~LoadWord(runtime.program_flash, target)) != 0)
    {
      flash.status |= STATUS_PROGRAM_FAILED;
      return;
    }
  }
  for (u32 k = 0; k < flash.buffer_count && flash.buffer_start + k <= LAST_WORD; k++)
    ProgramWord(runtime, flash.buffer_start + k, flash.buffer_data[k]);
}

// The buffered-program count and data cycles; false when the sequence broke.
bool TakeBufferCycle(FlashState& flash, u32 word, u16 value)
{
  if (flash.mode == BUFFER_COUNT)
  {
    // The host sends the number of words minus one, so 3 announces four data cycles. The limit
    // keeps buffer_count at or below BUFFER_WORDS.
    const u8 count = static_cast<u8>(value);
    if (count >= FlashState::BUFFER_WORDS)
      return false;
    flash.buffer_count = count + 1u;
    flash.buffer_index = 0;
    flash.buffer_start = 0;
    flash.buffer_data.fill(0xFFFF);
    flash.mode = BUFFER_DATA;
    return true;
  }
  // The first data cycle fixes the start address, and the others must follow it without gaps.
  // After a start at 0x100, the third word has to arrive at 0x102.
  if (flash.buffer_index == 0)
    flash.buffer_start = word;
  if (word != flash.buffer_start + flash.buffer_index || (word & BUFFER_BLOCK_MASK) != flash.buffer_block ||
      flash.buffer_index >= flash.buffer_count)
  {
    return false;
  }
  flash.buffer_data[flash.buffer_index++] = value;
  if (flash.buffer_index == flash.buffer_count)
    flash.mode = BUFFER_CONFIRM;
  return true;
}

// Handles the first cycle of a command. Those that need another write leave a mode above
// READ_STATUS, and the next write then goes to the matching Finish function, to TakeBufferCycle()
// or to the configuration case.
void WriteCommand(FlashState& flash, u32 word, u8 command)
{
  switch (command)
  {
    case 0x10:
    case 0x40:
      flash.mode = WORD_PROGRAM;
      flash.command_address = word;
      break;
    case 0x20:
      flash.mode = BLOCK_ERASE;
      flash.command_address = word;
      break;
    // The one command that drops accumulated error bits; 0x70 shows the status without clearing
    // it.
    case 0x50:
      flash.status = FLASH_STATUS_READY;
      flash.mode = READ_STATUS;
      break;
    case 0x60:
      flash.mode = LOCK_COMMAND;
      flash.command_address = word;
      break;
    case 0x70:
    case 0xB0:
    case 0xD0:
      flash.mode = READ_STATUS;
      break;
    case 0x90:
      flash.mode = READ_IDENTIFIER;
      break;
    case 0x98:
      flash.mode = CFI_QUERY;
      break;
    case 0xB8:
      flash.mode = CONFIGURATION;
      flash.command_address = word;
      break;
    case 0xE8:
      flash.buffer_block = word & BUFFER_BLOCK_MASK;
      flash.buffer_count = 0;
      flash.buffer_index = 0;
      flash.mode = BUFFER_COUNT;
      break;
    case 0xF0:
    case 0xFF:
      flash.mode = READ_ARRAY;
      break;
    default:
      flash.status |= STATUS_SEQUENCE_ERROR;
      flash.mode = READ_STATUS;
      break;
  }
}

} // namespace

// chip_word addresses the array and picks the block whose lock is reported, while the low byte of
// window_word picks the identifier or CFI entry. In status modes the address has no effect.
u16 ReadFlash(RuntimeState& runtime, u32 chip_word, u32 window_word)
{
  const FlashState& flash = runtime.flash;
  switch (flash.mode)
  {
    case READ_IDENTIFIER:
      switch (window_word & 0xFF)
      {
        case 0:
          return MANUFACTURER_ID;
        case 1:
          return DEVICE_ID;
        case 2:
          return chip_word <= LAST_WORD ? flash.block_locks[chip_word / BLOCK_WORDS] : 0;
        case 3:
          return flash.master_lock;
        default:
          return 0;
      }
    case CFI_QUERY:
    {
      // Words below 0x10 wrap around: 0x0F gives index 0xFF, which is past the table and reads as
      // 0. The table repeats every 0x100 words.
      const u32 index = (window_word - CFI_FIRST_WORD) & 0xFF;
      return index < std::size(CFI_QUERY_TABLE) ? CFI_QUERY_TABLE[index] : 0;
    }
    case BUFFER_COUNT:
      return FLASH_STATUS_READY;
    case READ_STATUS:
    case WORD_PROGRAM:
    case BLOCK_ERASE:
    case LOCK_COMMAND:
    case CONFIGURATION:
    case BUFFER_DATA:
    case BUFFER_CONFIRM:
      return flash.status;
    default:
      // Words outside the image read as 0xFFFF, like erased flash.
      return HasWord(runtime.program_flash, chip_word) ? LoadWord(runtime.program_flash, chip_word) : 0xFFFF;
  }
}

void WriteFlash(RuntimeState& runtime, u32 window_word, u16 value)
{
  FlashState& flash = runtime.flash;
  const u8 command = static_cast<u8>(value);
  if (flash.mode <= READ_STATUS)
  {
    WriteCommand(flash, window_word, command);
    return;
  }
  // These modes return early because more cycles follow. A broken sequence ends the command with
  // an error.
  if (flash.mode == BUFFER_COUNT || flash.mode == BUFFER_DATA)
  {
    if (TakeBufferCycle(flash, window_word, value))
      return;
    flash.status |= STATUS_SEQUENCE_ERROR;
    flash.mode = READ_STATUS;
    return;
  }

  switch (flash.mode)
  {
    case WORD_PROGRAM:
      FinishWordProgram(runtime, window_word, value);
      break;
    case BLOCK_ERASE:
      FinishErase(runtime, window_word, command);
      break;
    case LOCK_COMMAND:
      FinishLockCommand(flash, window_word, command);
      break;
    case CONFIGURATION:
      // The whole 16-bit value is tested, so 0x0101 is refused even though its low byte is in
      // range.
      if (value > 3)
        flash.status |= STATUS_SEQUENCE_ERROR;
      else
        flash.configuration = command;
      break;
    case BUFFER_CONFIRM:
      FinishBufferedProgram(runtime, window_word, command);
      break;
    default:
      break;
  }
  // Whether the command succeeded or failed, the chip now shows its status, and the host must send
  // 0xFF or 0xF0 to read the array again.
  flash.mode = READ_STATUS;
  flash.status |= FLASH_STATUS_READY;
}

} // namespace NamcoSystem10
