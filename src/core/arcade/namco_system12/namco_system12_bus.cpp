// The System 12 main CPU's side of the board: the expansion-1 window (bank register, shared RAM,
// AT28C16, board-configuration feed, gun interface, daughterboard windows) and DMA channel 5.
#include "core/arcade/arcade_input.h"
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade_output.h"
#include "core/bus.h"
#include "core/dma.h"

#include "common/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Each expansion-1 access is offered to the board's devices in a fixed order of precedence,
// daughterboards first, and the first one to claim it ends the search. Writes to the register
// block do more than store: they advance the configuration feed, whose completion releases the I/O
// CPU, and they trigger the check for a boot reset request. A write to the DMA source window
// latches an offset and raises the channel's request; DMARead later copies ROM from there and
// lowers the request. All state lives in the BoardState returned by GetBoard, so every public
// entry point first handles a null board.
LOG_CHANNEL(NamcoSystem12);

namespace NamcoSystem12
{
namespace
{

constexpr u32 ALL_ONES = 0xFFFFFFFFu;

constexpr u32 CDXA_WINDOW_FIRST = 0x7C0000;
constexpr u32 CDXA_WINDOW_LAST = 0x7CFFFF;
constexpr u32 CDXA_STATUS_FIRST = 0x7D800A;
constexpr u32 CDXA_STATUS_LAST = 0x7D800B;
constexpr u32 CDXA_STATUS = 0x20;
constexpr u32 GUN_INPUT_FIRST = 0x780000;
constexpr u32 GUN_INPUT_LAST = 0x78000F;
constexpr u32 GUN_OUTPUT_FIRST = 0x788000;
constexpr u32 GUN_OUTPUT_LAST = 0x788003;
constexpr u32 GOLGO13_IGNORED = 0x788002;
constexpr u32 BANK_REGISTER_FIRST = 0x000000;
constexpr u32 BANK_REGISTER_LAST = 0x000003;
constexpr std::array<u32, 3> IGNORED_REGISTERS = {0x008000, 0x010000, 0x018000};
constexpr u32 SHARED_WINDOW_FIRST = 0x080000;
constexpr u32 SHARED_WINDOW_LAST = 0x083FFF;
constexpr u32 AT28C16_FIRST = 0x140000;
constexpr u32 AT28C16_LAST = 0x141FFF;
constexpr u32 AT28C16_HALF = 0x1000;
constexpr u32 REGISTER_BLOCK_FIRST = 0x1BFF08;
constexpr u32 REGISTER_BLOCK_LAST = 0x1BFF0F;
constexpr u32 FEED_REGISTER = 0x1BFF0E;
constexpr u32 DMA_SOURCE_FIRST = 0x700000;
constexpr u32 DMA_SOURCE_LAST = 0x70FFFF;

// The feed ends once the program ROM past its first 0x20200 bytes has been fed as words.
constexpr u32 FEED_ROM_SKIP = 0x20200;
constexpr u32 BOOT_MARKER_RAM = 0x10000;
constexpr u32 BOOT_MARKER_ROM = 0x20280;
constexpr u32 BOOT_MARKER_SIZE = 12;
constexpr u32 BOOT_REQUEST_REGISTER_A = 0x1BFF0A;
constexpr u32 BOOT_REQUEST_REGISTER_B = 0x1BFF0C;

constexpr u32 PROGRAM_ROM_DMA_BASE = 0x1F300000;
constexpr u64 MAX_TRUNCATION_WARNINGS = 64;

constexpr std::string_view GUN_SOURCE = "Namco System 12 GUN I/F";
// Indexed by bit number in the gun output latch, so the order of the names decides which bit
// drives which output.
constexpr std::array<std::string_view, 4> GUN_OUTPUTS = {"Player2_Gun_Recoil", "Player1_Gun_Recoil", "P2_Start_lamp",
                                                         "P1_Start_lamp"};

struct GunRange
{
  float x_min, x_max, y_min, y_max;
};
constexpr GunRange GUN_RANGE = {220, 903, 40, 283};
constexpr GunRange GHLPANIC_GUN_RANGE = {190, 863, 26, 265};

// Tests only the first byte of an access. A caller that indexes a small buffer needs Fits instead,
// because a wide access may start inside a window and end beyond it.
constexpr bool InRange(u32 offset, u32 first, u32 last)
{
  return offset >= first && offset <= last;
}

// The whole access lies in [first, last].
constexpr bool Fits(u32 width, u32 offset, u32 first, u32 last)
{
  return offset >= first && offset + width - 1 <= last;
}

// A little-endian value of 1, 2 or 4 bytes, each width a fixed-size load.
u32 GatherLittleEndian(const u8* bytes, u32 width)
{
  if (width == 4)
  {
    // memcpy allows any alignment, so an odd offset into the source bytes is fine.
    u32 value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
  }
  if (width == 2)
  {
    u16 value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
  }
  return bytes[0];
}

void ScatterLittleEndian(u8* bytes, u32 width, u32 value)
{
  if (width == 4)
    std::memcpy(bytes, &value, sizeof(value));
  else if (width == 2)
    std::memcpy(bytes, &value, sizeof(u16));
  else
    bytes[0] = static_cast<u8>(value);
}

// A gun coordinate whose two low bits never read 11.
u16 GunCoordinate(float position, float min, float max)
{
  // The added 0.5 rounds to nearest before truncation. Position 1.0 on the 220 to 903 range gives
  // 903, whose low bits are 11, so it becomes 904: the result can be one above max.
  u32 value = static_cast<u32>(std::trunc(std::clamp(position, 0.0f, 1.0f) * (max - min) + min + 0.5f));
  if ((value & 3) == 3)
    value++;
  return static_cast<u16>(value);
}

// Off the shared-RAM path: the light-gun snapshot is large.
NEVER_INLINE u32 ReadGunInputs(const BoardState& board, u32 width, u32 offset)
{
  const ArcadeInput::LightgunState guns = ArcadeInput::GetLightgunState();
  const GunRange& range = (board.content.input_profile == "ghlpanic") ? GHLPANIC_GUN_RANGE : GUN_RANGE;
  // Layout is x, x, y, y for player 0, then the same for player 1, which fills the 16 bytes of the
  // window. With each value doubled, an aligned 32-bit read sees the same coordinate in both
  // halves.
  std::array<u16, 8> words;
  for (u32 player = 0; player < 2; player++)
  {
    const u16 x = GunCoordinate(guns.players[player].x, range.x_min, range.x_max);
    const u16 y = GunCoordinate(guns.players[player].y, range.y_min, range.y_max);
    words[player * 4 + 0] = words[player * 4 + 1] = x;
    words[player * 4 + 2] = words[player * 4 + 3] = y;
  }
  return GatherLittleEndian(reinterpret_cast<const u8*>(words.data()) + (offset - GUN_INPUT_FIRST), width);
}

void WriteGunOutputs(BoardState& board, u32 value)
{
  // Until the first write has been sent there is no valid latch to compare with, so all four
  // outputs go out. Afterwards only changed bits do: latch 0xF followed by value 0xE sends bit 0
  // alone, and since the outputs are active low it is sent as 1.
  const u32 changed = board.gun_outputs_sent ? ((value ^ board.gun_output_latch) & 0xF) : 0xF;
  for (u32 bit = 0; bit < GUN_OUTPUTS.size(); bit++)
  {
    if (changed & (1u << bit))
      Arcade::Output::SetValue(GUN_OUTPUTS[bit], ((value >> bit) & 1) ? 0 : 1, GUN_SOURCE);
  }
  board.gun_output_latch = static_cast<u8>(value);
  board.gun_outputs_sent = true;
}

// The CD-XA board's SH-2 memory, big-endian words; false when the access runs past it.
bool ReadCDXAWindow(const Arcade::Namco::System12CDXA& cdxa, u32 width, u32 offset, u32* value)
{
  u32 size;
  const u8* memory = cdxa.GetWindowMemory(&size);
  const u32 o = offset - CDXA_WINDOW_FIRST;
  // Returning false lets the read fall through to the later rules rather than yield a made-up
  // value.
  if (!memory || o + width > size)
    return false;
  const auto word = [memory](u32 at)
  {
    return static_cast<u32>((memory[at] << 8) | memory[at + 1]);
  };
  // Bytes swap within each 16-bit word to agree with the wider reads. For memory 12 34 56 78, a
  // byte read at 0 gives 0x34, a halfword 0x1234 and a 32-bit read 0x56781234, the first word in
  // the low half.
  if (width == 1)
    *value = memory[o ^ 1];
  else if (width == 2)
    *value = word(o);
  else
    *value = word(o) | (word(o + 2) << 16);
  return true;
}

u32 ReadAT28C16(const BoardState& board, u32 width, u32 offset)
{
  // The 0x2000-byte window shows the same 0x1000 bytes twice. Cells sit at even addresses, cell n
  // at 2n, and odd addresses read 0xFF; an access that runs past the end of a mirror also reads
  // 0xFF there instead of wrapping.
  const u32 w = (offset - AT28C16_FIRST) % AT28C16_HALF;
  u32 value = 0;
  for (u32 i = 0; i < width; i++)
  {
    const u32 at = w + i;
    const u8 byte = (at < AT28C16_HALF && (at & 1) == 0) ? board.at28c16[at / 2] : 0xFF;
    value |= static_cast<u32>(byte) << (8 * i);
  }
  return value;
}

// In alternate mode bit 3 of the value selects which part of the register changes. From bank 1,
// writing 0xA adds 0xA * 4 - 0x20 = 8 and gives 9; writing 2 then replaces the low three bits and
// gives 10. Bit 3 guarantees at least 0x20 before the subtraction, so it can't underflow.
void WriteBankRegister(BoardState& board, u32 value)
{
  if (!board.content.alternate_bank)
    board.bank_register = value & 0xFFFF;
  else if (value & 8)
    board.bank_register = (board.bank_register & 7) | ((value & 0xFFFF) * 4 - 0x20);
  else
    board.bank_register = (value & 7) | (board.bank_register & ~7u);
}

u16 ReadRegisterWord(const BoardState& board, u32 offset)
{
  const BoardState& b = board;
  const u8* block = b.shared_memory.data() + SHARED_RAM_SIZE + (offset - REGISTER_BLOCK_FIRST);
  return static_cast<u16>(block[0] | (block[1] << 8));
}

// The event is brought up to the present while io_cpu_released is still false. Setting the flag
// first would show the callback a released CPU for time that passed before the release.
void ReleaseIOCPU(BoardState& board)
{
  if (board.io_cpu_event && board.io_cpu_event->IsActive())
    board.io_cpu_event->InvokeEarly(true);
  board.io_cpu_released = true;
  INFO_LOG("System12 cold-boot H8 release machine='{}' reason='board-config-feed-complete' bulk_words={} "
           "finalize_words={}",
           board.content.machine_config, board.feed_bulk_count, 4);
}

// One word of the board configuration: the bulk first, then the four header words once more.
void FeedBoardConfig(BoardState& board, u16 word)
{
  if (!board.feed_finalize_phase)
  {
    // The first four bulk words are kept as the header that the finalize phase must see again.
    if (board.feed_bulk_count < board.feed_header.size())
      board.feed_header[board.feed_bulk_count] = word;
    board.feed_bulk_count++;
    const size_t rom_size = board.content.program_rom.size();
    // For a 0x400000-byte ROM the bulk ends at (0x400000 - 0x20200) / 4 = 1015680 words. The count
    // rises by one per call, so the equality test can't step over the target. A ROM no larger than
    // the skip never leaves this phase.
    if (rom_size > FEED_ROM_SKIP && board.feed_bulk_count == (rom_size - FEED_ROM_SKIP) / 4)
    {
      board.feed_finalize_phase = true;
      board.feed_finalize_position = 0;
      INFO_LOG("System12 board-config bulk feed complete machine='{}' words={} "
               "header={:04X},{:04X},{:04X},{:04X}",
               board.content.machine_config, board.feed_bulk_count, board.feed_header[0], board.feed_header[1],
               board.feed_header[2], board.feed_header[3]);
    }
    return;
  }

  u32& position = board.feed_finalize_position;
  if (position <= 3 && word == board.feed_header[position])
  {
    if (++position == 4)
      ReleaseIOCPU(board);
  }
  else
  {
    // A mismatch restarts the search, but the offending word may itself open a new header. With
    // header A B C D, the stream A B A B C D falls back to position 1 at the second A and still
    // completes.
    position = (word == board.feed_header[0]) ? 1 : 0;
  }
}

bool WriteRegisterBlock(BoardState& board, u32 width, u32 offset, u32 value)
{
  // An access that would run past the block is not stored at all, which keeps the copy inside
  // shared_memory, yet it still counts as handled.
  if (offset + width - 1 <= REGISTER_BLOCK_LAST)
    ScatterLittleEndian(board.RegisterBlock() + (offset - REGISTER_BLOCK_FIRST), width, value);
  // Only a halfword write to the feed register advances the feed; a 32-bit write at 0x1BFF0C
  // covers the same bytes but is merely stored. Once the I/O CPU is released, further words are
  // ignored here.
  if (width == 2 && offset == FEED_REGISTER && board.content.board_config_feed && !board.io_cpu_released &&
      !board.warm_boot_resumed)
  {
    FeedBoardConfig(board, static_cast<u16>(value));
  }
  // Runs after the store, because the request is read back from the block just written.
  CheckBootResetRequest();
  return true;
}

// Every rule of the read handler in its order of precedence.
NEVER_INLINE u32 ReadEXP1Rules(const BoardState* board, u32 width, u32 offset)
{
  if (board->cdxa)
  {
    u32 value;
    if (InRange(offset, CDXA_WINDOW_FIRST, CDXA_WINDOW_LAST) && ReadCDXAWindow(*board->cdxa, width, offset, &value))
      return value;
    if (InRange(offset, CDXA_STATUS_FIRST, CDXA_STATUS_LAST))
      return CDXA_STATUS;
  }
  if (board->hsc)
  {
    u32 value;
    if (board->hsc->ReadHost(width, offset, &value))
      return value;
  }
  if (board->gun_interface && Fits(width, offset, GUN_INPUT_FIRST, GUN_INPUT_LAST))
    return ReadGunInputs(*board, width, offset);
  // Testing only the start is enough here: the window exposes the first 0x4000 bytes of a
  // 0x10000-byte RAM, so a wide read at its end stays inside the array.
  if (InRange(offset, SHARED_WINDOW_FIRST, SHARED_WINDOW_LAST))
    return GatherLittleEndian(board->shared_memory.data() + (offset - SHARED_WINDOW_FIRST), width);
  if (InRange(offset, AT28C16_FIRST, AT28C16_LAST))
    return ReadAT28C16(*board, width, offset);
  // Reads of the register block and of the bank register have no rule of their own and end here as
  // well.
  return ALL_ONES;
}

} // namespace

u32 ReadEXP1(u32 width, u32 offset)
{
  const BoardState* board = GetBoard();
  if (!board)
    return ALL_ONES;
  // Without daughterboards nothing comes before the shared RAM, the path the game polls.
  if (!board->cdxa && !board->hsc && InRange(offset, SHARED_WINDOW_FIRST, SHARED_WINDOW_LAST)) [[likely]]
    return GatherLittleEndian(board->shared_memory.data() + (offset - SHARED_WINDOW_FIRST), width);
  return ReadEXP1Rules(board, width, offset);
}

// Returns true when some device claimed the write, even if the value was then dropped, and false
// when nothing did.
bool WriteEXP1(u32 width, u32 offset, u32 value)
{
  BoardState* board = GetBoard();
  if (!board)
    return false;

  if (board->cdxa && board->cdxa->WriteHost(width, offset, value))
    return true;
  if (board->hsc && board->hsc->WriteHost(width, offset, value))
    return true;
  if (board->gun_interface && Fits(width, offset, GUN_OUTPUT_FIRST, GUN_OUTPUT_LAST))
  {
    // Writes to the other offsets of the gun window are claimed without touching the outputs.
    if (offset == GUN_OUTPUT_FIRST)
      WriteGunOutputs(*board, value);
    return true;
  }
  if (InRange(offset, BANK_REGISTER_FIRST, BANK_REGISTER_LAST))
  {
    WriteBankRegister(*board, value);
    return true;
  }
  for (const u32 ignored : IGNORED_REGISTERS)
  {
    if (InRange(offset, ignored, ignored + 3))
      return true;
  }
  // Reached only when the gun interface above did not take the write. A nonzero value matches no
  // later window and ends as unclaimed.
  if (offset == GOLGO13_IGNORED && value == 0)
    return board->content.machine_config == "golgo13";
  if (InRange(offset, SHARED_WINDOW_FIRST, SHARED_WINDOW_LAST))
  {
    ScatterLittleEndian(board->SharedRAM() + (offset - SHARED_WINDOW_FIRST), width, value);
    return true;
  }
  if (InRange(offset, AT28C16_FIRST, AT28C16_LAST))
  {
    // Folds the upper mirror onto the lower, as WriteAT28C16 does no folding itself: 0x141004
    // becomes 0x140004.
    WriteAT28C16(width, AT28C16_FIRST + (offset - AT28C16_FIRST) % AT28C16_HALF, value);
    return true;
  }
  if (InRange(offset, REGISTER_BLOCK_FIRST, REGISTER_BLOCK_LAST))
    return WriteRegisterBlock(*board, width, offset, value);
  if (InRange(offset, DMA_SOURCE_FIRST, DMA_SOURCE_LAST))
  {
    // The address supplies the low 16 bits and the value the high ones: writing 0x12 at 0x701000
    // gives 0x121000. Bit 15 of the value lands in bit 31, which DMARead takes as the program ROM
    // selector. The offset is set before the request is raised, so a transfer it starts finds the
    // new source.
    board->dma_source_offset = (offset - DMA_SOURCE_FIRST) + value * 0x10000u;
    DMA::SetRequest(DMA::Channel::PIO, true);
    return true;
  }
  return false;
}

void WriteAT28C16(u32 width, u32 offset, u32 value)
{
  BoardState* board = GetBoard();
  if (!board)
    return;
  const u32 w = offset - AT28C16_FIRST;
  bool stored = false;
  for (u32 k = 0; k < width && w + k < AT28C16_HALF; k++)
  {
    const u32 at = w + k;
    const u8 byte = static_cast<u8>(value >> (8 * k));
    // Odd bytes are dropped, so 0x11223344 written at the start puts 0x44 in cell 0 and 0x22 in
    // cell 1. Rewriting equal data leaves the dirty flag alone and causes no file write.
    if ((at & 1) == 0 && board->at28c16[at / 2] != byte)
    {
      board->at28c16[at / 2] = byte;
      stored = true;
    }
  }
  if (stored)
    board->at28c16_dirty = true;
}

// Only raises a flag. While boot_reset_requested is set further calls do nothing, so one request
// is counted once however many register writes follow.
void CheckBootResetRequest()
{
  BoardState* board = GetBoard();
  if (!board || !board->content.board_config_feed || board->warm_boot_resumed || board->boot_reset_requested)
    return;
  const std::vector<u8>& rom = board->content.program_rom;
  // The size checks must precede the memcmp, which reads 12 bytes from both RAM and ROM. The match
  // shows that guest RAM holds the program's own bytes, so register values left by anything else
  // are not taken for a request.
  if (!Bus::g_unprotected_ram_base || Bus::g_ram_size <= BOOT_MARKER_RAM + BOOT_MARKER_SIZE - 1 ||
      rom.size() < BOOT_MARKER_ROM + BOOT_MARKER_SIZE ||
      std::memcmp(Bus::g_unprotected_ram_base + BOOT_MARKER_RAM, rom.data() + BOOT_MARKER_ROM, BOOT_MARKER_SIZE) != 0)
  {
    return;
  }
  const u16 a = ReadRegisterWord(*board, BOOT_REQUEST_REGISTER_A);
  const u16 b = ReadRegisterWord(*board, BOOT_REQUEST_REGISTER_B);
  if (a != 1 || b != 3)
    return;
  board->boot_reset_requested = true;
  board->boot_reset_count++;
  INFO_LOG("System12 RAM-preserving boot reset requested #{} machine='{}' marker_source=guest ff0a={:04X} "
           "ff0c={:04X}",
           board->boot_reset_count, board->content.machine_config, a, b);
}

void DMARead(u32* words, u32 word_count)
{
  BoardState* board = GetBoard();
  if (word_count == 0 || !board)
    return;

  const bool from_program = (board->dma_source_offset & 0x80000000u) || Bus::GetEXP1Base() == PROGRAM_ROM_DMA_BASE;
  const std::vector<u8>& source = from_program ? board->content.program_rom : board->content.banked_rom;
  // Banked positions are computed in 64 bits because the bank product can exceed 32. Bank 9 adds 9
  // * 0x200000 = 0x1200000; without alternate banking the register has no effect here.
  const u64 position = from_program
                         ? (board->dma_source_offset & 0xFFFFFF)
                         : board->dma_source_offset +
                             (board->content.alternate_bank ? static_cast<u64>(board->bank_register) * BANK_SIZE : 0);
  u32 copied = 0;
  // The first test keeps the unsigned subtraction from wrapping. Only whole words are copied, so
  // 10 remaining bytes yield 2 words, and the rest of the caller's buffer is left as it was.
  if (position < source.size() && source.size() - position >= 4)
  {
    copied = static_cast<u32>(std::min<u64>(word_count, (source.size() - position) / 4));
    std::memcpy(words, source.data() + position, copied * sizeof(u32));
  }
  board->dma_transfer_count++;
  // The counter covers all transfers, so a short one is logged only if it is among the first 64.
  if (copied < word_count && board->dma_transfer_count <= MAX_TRUNCATION_WARNINGS)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "DMARead",
                       "System12 DMA5 transfer truncated: requested={} copied={} source={:08X} region_size={:08X}",
                       word_count, copied, position, source.size());
  }
  // The request drops after a short copy too. The latched offset is not advanced, so another
  // transfer without a new source write reads from the same place.
  DMA::SetRequest(DMA::Channel::PIO, false);
}

} // namespace NamcoSystem12
