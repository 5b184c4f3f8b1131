// The EXP1 window of the ZN boards: game ROM through fixed and banked windows, and a few
// per-maker devices. Reads sit on the CPU's fetch path: no allocation, no log.
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_gnet.h"
#include "core/arcade/sony_zn/time_warner_ata.h"

#include "core/timing_event.h"
#include "core/system.h"

#include <algorithm>
#include <cstring>

namespace SonyZN {
namespace {

// Decodes an EXP1 offset by board type and serves it from a ROM image, the Acclaim SRAM, the ATA
// bridge or the G-Net decoder. Bank numbers come from BoardState, where the EXP3 write handlers
// leave them, so what a read returns depends on the last bank write there. A read that no case
// claims yields all ones, and a write reports through its bool whether a device took it. Both
// entry points check for an installed board first.
constexpr u32 ALL_ONES = 0xFFFFFFFFu;

ALWAYS_INLINE bool IsValidWidth(u32 width)
{
  return width == 1 || width == 2 || width == 4;
}

// Bits 0-2 pick a pair of 2 MiB chunks and bit 4 picks the half: word 0x0013 gives 3 * 2 + 1 =
// chunk 7.
u32 AcclaimChunk(u16 word)
{
  return (word & 7u) * 2u + ((word >> 4) & 1u);
}

bool IsTimeWarnerBridge(u32 offset)
{
  return (offset >= 0x7E8000 && offset <= 0x7E8003) || (offset >= 0x7E4000 && offset <= 0x7E4FFF) ||
         (offset >= 0x7F4000 && offset <= 0x7F4FFF);
}

u32 ReadAcclaimRAX(const BoardState& board, u32 width, u32 offset)
{
  if (offset < 0x200000)
    return ReadROMImage(board.bankedRom, u64{AcclaimChunk(board.acclaimLowerWindow)} * 0x200000 + offset, width);
  // A lower window of 0 exposes the SRAM in place of the upper ROM window. WriteEXP1 tests the
  // same condition, and the two must agree.
  if (board.acclaimLowerWindow != 0)
  {
    // The flipped low bit lets equal window words cover one 4 MiB run: with both at 0x0001 the
    // lower half reads chunk 2 and the upper half 2 ^ 1 = chunk 3.
    return ReadROMImage(board.bankedRom, u64{AcclaimChunk(board.acclaimUpperWindow) ^ 1u} * 0x200000 + (offset - 0x200000),
                     width);
  }
  const u32 sram_offset = offset - 0x200000;
  if (sram_offset + width > board.sram.size())
    return ALL_ONES;
  u32 value = 0;
  for (u32 i = 0; i < width; i++)
    value |= static_cast<u32>(board.sram[sram_offset + i]) << (8 * i);
  return value;
}

} // namespace

u32 ReadEXP1Board(u32 width, u32 offset)
{
  const BoardState* board = g_installed_board;
  if (!board)
    return ALL_ONES;

  // Asked before the width check, so the bridge gets the width as it came. With the ATA side
  // closed these offsets fall through and read all ones, since they lie past 0x200000.
  if (board->boardType == KIND_TIME_WARNER && IsTimeWarnerBridge(offset) && IsTimeWarnerATAOpen())
    return TimeWarnerATA::ReadRegister(width, offset);
  if (!IsValidWidth(width))
    return ALL_ONES;

  const u32 bank = board->bankRegister;
  switch (board->boardType)
  {
    case KIND_CAPCOM_ZN1:
    case KIND_CAPCOM_ZN2:
      // The offset keeps its 0x400000, so at that offset bank 0 reads image 0x400000 and bank 1
      // reads image 0x800000.
      return ReadROMImage(board->bankedRom, offset < 0x400000 ? offset : u64{bank} * 0x400000 + offset, width);
    case KIND_VIDEO_SYSTEM:
      return offset < 0x280000 ? ReadROMImage(board->videoSystemFixedRom, offset, width) : ALL_ONES;
    case KIND_ATLUS:
    case KIND_TAITO_FX1A:
    case KIND_TAITO_FX1B:
    case KIND_TECMO_TPS:
      return ReadROMImage(board->bankedRom, u64{bank} * 0x800000 + offset, width);
    case KIND_EIGHTING_RAIZING:
      return bank > 2 ? ALL_ONES : ReadROMImage(board->bankedRom, u64{bank} * 0x800000 + offset, width);
    case KIND_BUST_A_MOVE_2:
      if (offset < 0x400000)
        return ReadROMImage(board->bankedRom, offset, width);
      // Here the window base is taken off, so bank 0 shows the same first 4 MiB as the fixed half.
      return bank > 15 ? ALL_ONES : ReadROMImage(board->bankedRom, u64{bank} * 0x400000 + (offset - 0x400000), width);
    case KIND_ACCLAIM:
      if (board->acclaimVariant == 0)
        return ReadAcclaimRAX(*board, width, offset);
      return offset < 0x200000 ? ReadROMImage(board->bankedRom, offset, width) : ALL_ONES;
    case KIND_TIME_WARNER:
      return offset < 0x200000 ? ReadROMImage(board->bankedRom, offset, width) : ALL_ONES;
    case KIND_TAITO_GNET:
      return ReadGNetEXP1(width, offset);
    default:
      return ALL_ONES;
  }
}

bool WriteEXP1(u32 width, u32 offset, u32 value)
{
  BoardState* board = GetInstalledBoard();
  if (!board)
    return false;

  switch (board->boardType)
  {
    case KIND_TIME_WARNER:
      if (IsTimeWarnerBridge(offset) && IsTimeWarnerATAOpen())
      {
        TimeWarnerATA::WriteRegister(width, offset, value);
        return true;
      }
      if (offset > 3 || !IsValidWidth(width))
        return false;
      // A write of valid width that starts in the first four bytes is a kick, whatever its value:
      // it drops a pending reset and restarts the 3/5 second timeout.
      board->ds1232ResetRequest = false;
      if (TimingEvent* event = FindBoardEvent(BoardEvent::TimeWarnerDS1232Watchdog))
        event->Schedule(static_cast<u32>(std::max<u64>(u64{System::GetTicksPerSecond()} * 3 / 5, 1)));
      return true;

    case KIND_ACCLAIM:
    {
      if (board->acclaimVariant != 0 || board->acclaimLowerWindow != 0 || offset < 0x200000 || offset > 0x207FFF ||
          !IsValidWidth(width))
      {
        return false;
      }
      const u32 sram_offset = offset - 0x200000;
      // Bytes past the end of the SRAM are dropped one by one, while a read that overhangs it is
      // refused whole.
      for (u32 i = 0; i < width && sram_offset + i < board->sram.size(); i++)
      {
        const u8 byte = static_cast<u8>(value >> (8 * i));
        if (board->sram[sram_offset + i] != byte)
        {
          board->sram[sram_offset + i] = byte;
          board->sramDirty = true;
        }
      }
      return true;
    }

    case KIND_TAITO_GNET:
      return WriteGNetEXP1(width, offset, value);

    case KIND_EIGHTING_RAIZING:
      // Flash programming of the PS9805 sets is not modelled: the writes vanish.
      return board->ps9805Flash && board->bankRegister == 0 && offset < 0x400000 && IsValidWidth(width);

    default:
      return false;
  }
}

} // namespace SonyZN
