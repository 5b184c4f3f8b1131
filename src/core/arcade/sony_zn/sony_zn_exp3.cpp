// The EXP3 window of the ZN boards: input registers, latches, the AT28C16 window, the makers'
// bank registers and the host ports of the daughterboards.
#include "core/arcade/sony_zn/acclaim_ata.h"
#include "core/arcade/sony_zn/sony_zn_bam2.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_gnet.h"
#include "core/arcade/sony_zn/sony_zn_inputs.h"

#include "core/arcade_output.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"

#include <algorithm>

// Turns an EXP3 offset into a physical address and walks a chain of address tests in which the
// first match wins. The G-Net registers are asked first, then inputs and latches shared by the
// boards, then the per-maker devices; what is left goes to a handler that logs once. Bank writes
// land here but move ROM windows, some of them in EXP1, so they also drop the code cached from the
// window they move. EEPROM busy time, watchdog levels and log flags live in BoardState, so they
// carry over from one access to the next.
LOG_CHANNEL(SonyZN);

namespace SonyZN {
namespace {

constexpr u32 ALL_ONES = 0xFFFFFFFFu;
constexpr u32 EXP3_BASE = 0x1FA00000;

bool IsValidWidth(u32 width)
{
  return width == 1 || width == 2 || width == 4;
}

// Compares whole 32-bit words, so the block argument must be a multiple of 4 or nothing ever
// matches.
bool InBlock(u32 address, u32 block)
{
  return (address & ~3u) == block;
}

bool InRange(u32 address, u32 first, u32 last)
{
  return address >= first && address <= last;
}

// The register sits in lane 0 and the other three lanes read as ones. With byte 0x5A, a halfword
// at k = 0 gives 0xFF5A and one at k = 1 gives 0xFFFF. An access that would run past the word
// returns ALL_ONES.
u32 ReadByteRegister(u32 width, u32 k, u8 byte)
{
  const u32 v = 0xFFFFFF00u | byte;
  if (width == 1)
    return (v >> (8 * k)) & 0xFF;
  if (width == 2 && k < 3)
    return (v >> (8 * k)) & 0xFFFF;
  if (width == 4 && k == 0)
    return v;
  return ALL_ONES;
}

// Same scheme with 16 live bits: for word 0x0400 a byte at k = 1 gives 0x04, and a halfword at k =
// 1 gives 0xFF04, its upper lane being open.
u32 ReadWordRegister(u32 width, u32 k, u16 word)
{
  if (k > 3)
    return ALL_ONES;
  const u32 v = 0xFFFF0000u | word;
  if (width == 1)
    return (v >> (8 * k)) & 0xFF;
  if (width == 2 && k != 3)
    return (v >> (8 * k)) & 0xFFFF;
  if (width == 4 && k == 0)
    return v;
  return ALL_ONES;
}

// For registers matched on one exact address, so there is no lane to shift: the byte is at the
// bottom and the rest of the width is ones.
u32 FillExtended(u32 width, u8 byte)
{
  return width == 1 ? byte : width == 2 ? (0xFF00u | byte) : (0xFFFFFF00u | byte);
}

bool IsAcclaimATARange(u32 address)
{
  return InRange(address, 0x1FBFFF18, 0x1FBFFF1F) || InRange(address, 0x1FBFFF80, 0x1FBFFF9F);
}

u64 Now()
{
  return TimingEvents::GetGlobalTickCounter();
}

// The bank is stored before the cache is told, and a write of the same value costs nothing.
// Without the invalidation, blocks cached from the old bank could go on running at addresses that
// now show other ROM.
void InvalidateIfChanged(u8& bank, u8 value, u32 start, u32 size)
{
  if (bank == value)
    return;
  bank = value;
  CPU::CodeCache::InvalidateRange(start, size);
}

// The flag is shared with the ZOOM not-ready path in ReadEXP3, so whichever comes first uses up
// the single log line.
u32 ReadUnhandled(BoardState& board, u32 width, u32 offset)
{
  if (!board.unhandledReadLogged)
  {
    board.unhandledReadLogged = true;
    DEV_LOG("SonyZN first unhandled EXP3 read offset=0x{:06X} width={}.", offset, width);
  }
  return ALL_ONES;
}

void WriteUnhandled(BoardState& board, u32 width, u32 offset, u32 value)
{
  if (board.unhandledWriteLogged)
    return;
  board.unhandledWriteLogged = true;
  DEV_LOG("SonyZN first unhandled EXP3 write offset=0x{:06X} width={} value=0x{:08X}.", offset, width, value);
}

// Reads byte lanes from a reader of one address each.
template<typename LaneReader>
u32 ReadLanes(u32 width, u32 address, LaneReader&& lane)
{
  u32 value = 0;
  // The lowest address lands in the lowest byte: lanes 0x34 and 0x12 make 0x1234. The reader is
  // called for each lane, so it must cope with addresses past its window.
  for (u32 j = 0; j < width; j++)
    value |= static_cast<u32>(lane(address + j)) << (8 * j);
  return value;
}

// A byte that arrives before the busy deadline is dropped. Busy is cleared lazily, by the first
// read or write after the deadline, so no timing event is needed.
void WriteAT28C16(BoardState& board, u32 index, u8 byte)
{
  auto& image = GetAT28C16Image();
  if (board.at28Busy)
  {
    if (Now() < board.at28BusyDeadline)
      return;
    board.at28Busy = false;
  }
  // An unchanged byte starts no busy period and does not mark the image dirty.
  if (image[index] == byte)
    return;
  image[index] = byte;
  board.at28LastWritten = byte;
  // A write takes 1/5000 second, rounded up: 33,868,800 ticks per second give 6773.76, so 6774.
  // The floor of one tick keeps the deadline ahead of the present.
  board.at28BusyDeadline = Now() + std::max<u64>((u64{System::GetTicksPerSecond()} + 4999) / 5000, 1);
  board.at28Dirty = true;
  board.at28Busy = true;
}

// One register holds two things: bit 5 is the watchdog clock and bits 0-1 the ROM bank. Value 0x21
// sets the clock high and selects bank 1.
void WriteTaitoControl(BoardState& board, u32 value)
{
  KickTaitoWatchdog(static_cast<u8>((value >> 5) & 1));
  InvalidateIfChanged(board.bankRegister, static_cast<u8>(value & 3), 0x1F000000, 0x800000);
  if (board.bankRegister >= 2 && !board.fx1BankWarningLogged)
  {
    board.fx1BankWarningLogged = true;
    DEV_LOG("SonyZN Taito FX-1 selected ROM bank {} but the loaded set contains only 16MiB (banks 0-1); reads from "
            "this bank will remain open-bus until the decode is resolved.",
            board.bankRegister);
  }
}

// Returns true when the address is claimed, even if the write has no effect; false sends the
// caller to the unhandled log.
bool WriteAcclaim(BoardState& board, u32 width, u32 address, u32 value)
{
  if (board.acclaimVariant == 0 && InRange(address, 0x1FBFFF80, 0x1FBFFF81) && IsValidWidth(width))
  {
    for (u32 j = 0; j < width && address + j < 0x1FBFFF82; j++)
    {
      // Merges by lane, so a byte write keeps the other half: 0x12 written to 0x1FBFFF81 turns
      // 0x0034 into 0x1234. The merged word is then sent once, after all lanes are in.
      const u32 shift = ((address + j) & 1) * 8;
      board.raxHostWord = static_cast<u16>((board.raxHostWord & ~(0xFFu << shift)) | (((value >> (8 * j)) & 0xFF) << shift));
    }
    AcclaimRAX::WriteHost(board.raxHostWord);
    return true;
  }
  if (board.acclaimVariant == 1 && IsAcclaimATAOpen() && IsAcclaimATARange(address))
  {
    AcclaimATA::WriteRegister(width, address - EXP3_BASE, value);
    return true;
  }
  if (InBlock(address, 0x1FBFFF00) && IsValidWidth(width))
  {
    // Lanes 0-1 belong to the lower window and lanes 2-3 to the upper, so one 32-bit write can
    // move both. The loop stops at the end of the block.
    u16* words[2] = {&board.acclaimLowerWindow, &board.acclaimUpperWindow};
    const u16 before[2] = {board.acclaimLowerWindow, board.acclaimUpperWindow};
    for (u32 j = 0; j < width && address + j <= 0x1FBFFF03; j++)
    {
      const u32 lane = address + j - 0x1FBFFF00;
      const u32 shift = (lane & 1) * 8;
      u16& word = *words[lane / 2];
      word = static_cast<u16>((word & ~(0xFFu << shift)) | (((value >> (8 * j)) & 0xFF) << shift));
    }
    // Only variant 0 uses these words to decode EXP1; on the others the ROM does not move and
    // cached code stays valid. The copies taken before the loop tell a real change from a repeat.
    if (board.acclaimVariant == 0 && (before[0] != board.acclaimLowerWindow || before[1] != board.acclaimUpperWindow))
      CPU::CodeCache::InvalidateRange(0x1F000000, 0x800000);
    return true;
  }
  return InRange(address, 0x1FBFFF12, 0x1FBFFF13);
}

// Must list the same ranges as WriteZoomHost: the G-Net path uses it to claim a write before it
// knows whether the board can take it.
bool IsZoomHostWrite(u32 address)
{
  return InRange(address, 0x1FB80000, 0x1FB80003) || InRange(address, 0x1FBA0000, 0x1FBA0001) ||
         InRange(address, 0x1FBE0000, 0x1FBE01FF);
}

// The ZOOM board's host registers and shared RAM; false for other addresses.
bool WriteZoomHost(BoardState& board, u32 width, u32 address, u32 value)
{
  if (InRange(address, 0x1FB80002, 0x1FB80003))
  {
    // A byte write to the upper half carries no index bits, so it selects index 0 instead of
    // taking its value as the index.
    board.zoomHostIndex = (width == 1 && address == 0x1FB80003) ? 0 : static_cast<u8>(value);
    TaitoFX1BZoom::WriteHostIndex(board.zoomHostIndex);
    return true;
  }
  if (InRange(address, 0x1FB80000, 0x1FB80001))
  {
    // A byte written to the odd address becomes the high half with a zero low half: 0x12 gives
    // 0x1200, unlike the Acclaim word, which is merged.
    const u16 word = static_cast<u16>((width == 1 && address == 0x1FB80001) ? value << 8 : value);
    // The board keeps its own copy of the two gains, cut to six bits, chosen by the index written
    // earlier. The full word still goes to the latch below.
    if (board.zoomHostIndex == 4)
      board.zoomGainA = word & 0x3F;
    else if (board.zoomHostIndex == 5)
      board.zoomGainB = word & 0x3F;
    TaitoFX1BZoom::WriteHostLatch(word);
    return true;
  }
  if (InRange(address, 0x1FBA0000, 0x1FBA0001))
  {
    TaitoFX1BZoom::WriteHostControl();
    return true;
  }
  if (InRange(address, 0x1FBE0000, 0x1FBE01FF))
  {
    // A bad width is claimed but ignored, so it does not reach the unhandled log.
    if (!IsValidWidth(width))
      return true;
    for (u32 j = 0; j < width; j++)
    {
      const u32 a = address + j;
      // The shared RAM is one byte per halfword, on even addresses: 0x1FBE0006 is cell 3. Odd
      // lanes, and lanes beyond the window, are skipped.
      if (!(a & 1) && a <= 0x1FBE01FF)
        TaitoFX1BZoom::WriteHost((a - 0x1FBE0000) / 2, static_cast<u8>(value >> (8 * j)));
    }
    return true;
  }
  return false;
}

} // namespace

u8 ReadAT28C16Byte(u32 index)
{
  BoardState* board = GetInstalledBoard();
  if (!board)
    return 0xFF;
  if (board->at28Busy)
  {
    // While busy, a read at any index returns the last written byte with its top bit flipped,
    // which is how software polls for completion: after writing 0x41 it sees 0xC1 until the
    // deadline passes.
    if (Now() < board->at28BusyDeadline)
      return board->at28LastWritten ^ 0x80;
    board->at28Busy = false;
  }
  return GetAT28C16Image()[index];
}

// Only a step from 1 to 0 counts as a kick. The first call just records the level, since there is
// no earlier one to compare with.
void KickTaitoWatchdog(u8 clock)
{
  BoardState* board = GetInstalledBoard();
  if (!board)
    return;
  if (!board->mb3773LevelSeen)
  {
    board->mb3773LevelSeen = true;
    board->mb3773ClockLevel = clock;
    return;
  }
  const bool falling = board->mb3773ClockLevel == 1 && clock == 0;
  board->mb3773ClockLevel = clock;
  if (!falling)
    return;
  // A kick withdraws a reset that has been requested and moves the timeout to five seconds from
  // now.
  board->mb3773ResetRequest = false;
  if (TimingEvent* event = FindBoardEvent(BoardEvent::TaitoMB3773Watchdog))
    event->Schedule(static_cast<u32>(std::max<u64>(u64{System::GetTicksPerSecond()} * 5, 1)));
}

u32 ReadEXP3(u32 width, u32 offset)
{
  BoardState* board = GetInstalledBoard();
  if (!board)
    return ALL_ONES;
  BoardState& b = *board;
  const u32 address = EXP3_BASE + offset;
  const u32 k = address & 3;
  const u8 kind = b.boardType;

  // Has to come before the common tests: 0x1FA30000 is a live register on this board, and the
  // block test further down would answer all ones for it.
  if (kind == KIND_TAITO_GNET)
  {
    if (address >= 0x1FB00000 && address + width <= 0x1FB10000)
      return ReadGNetCardIO(width, offset);
    if (u32 value; ReadGNetRegister(width, address, &value))
      return value;
  }
  if (InBlock(address, 0x1FA00000))
    return ReadByteRegister(width, k, ReadPlayerInputs(0));
  if (InBlock(address, 0x1FA00100))
    return ReadByteRegister(width, k, ReadPlayerInputs(1));
  if (InBlock(address, 0x1FA00200))
    return ReadByteRegister(width, k, ReadServiceInputs());
  if (InBlock(address, 0x1FA00300))
    return ReadByteRegister(width, k, ReadCoinInputs());
  if (InBlock(address, 0x1FA10000))
    return ReadByteRegister(width, k, ReadExtraButtons(0));
  // Must precede the general test of the same block below, which would otherwise answer with the
  // extra buttons.
  if (kind == KIND_TAITO_GNET && InBlock(address, 0x1FA10100) && HasMahjongPanel())
    return ReadByteRegister(width, k, ReadMahjongMatrix());
  if (InBlock(address, 0x1FB40020))
    return ReadByteRegister(width, k, ReadCapcomExtraButtons(1));
  if (InBlock(address, 0x1FB40010))
    return ReadByteRegister(width, k, ReadCapcomExtraButtons(0));
  if (InBlock(address, 0x1FA10100))
    return ReadByteRegister(width, k, ReadExtraButtons(1));
  if (kind == KIND_CAPCOM_ZN2 || (kind == KIND_TAITO_GNET && b.isZN2))
  {
    if (InRange(address, 0x1FA51C00, 0x1FA51DFF))
      return 0;
    if (InRange(address, 0x1FA60000, 0x1FA60001))
    {
      // The read itself flips bit 3, so successive reads alternate between the two values; a read
      // made for inspection alone would disturb the sequence.
      b.zn2ToggleWord ^= 0x0008;
      return ReadWordRegister(width, k, b.zn2ToggleWord);
    }
  }
  if (address == 0x1FA20000)
    return FillExtended(width, b.outputLatch);
  if (address == 0x1FA10300)
    return FillExtended(width, b.selectLatch);
  if (address == 0x1FA10200)
    return FillExtended(width, kind == KIND_TIME_WARNER ? 0x6A : (b.vram2MiB ? 0x69 : 0x61));
  if (kind == KIND_BUST_A_MOVE_2 && InRange(address, 0x1FB00000, 0x1FB00007))
    return ReadBAM2H8Registers(width, address);
  if (InBlock(address, 0x1FA30000) || InBlock(address, 0x1FA40000))
    return ALL_ONES;
  // The link board takes the block before the sound board; lanes are served in address order.
  if (kind == KIND_TECMO_TPS && (b.gr2LinkFitted || b.cbajSoundFitted) && InBlock(address, 0x1FB00000) &&
      IsValidWidth(width) && address + width <= 0x1FB00004)
  {
    const bool link = b.gr2LinkFitted;
    return ReadLanes(width, address, [link](u32 a) -> u8 {
      if (a == 0x1FB00000)
        return link ? TecmoGR2Link::ReadMainData() : TecmoCBAJSound::ReadMainData();
      if (a == 0x1FB00003)
        return link ? TecmoGR2Link::ReadMainStatus() : TecmoCBAJSound::ReadMainStatus();
      return 0xFF;
    });
  }
  if (InRange(address, 0x1FB20000, 0x1FB20007))
  {
    const u32 value = width == 1 ? 0xFFu : 0xFFFFu;
    if (!b.knownUnknownIOLogged)
    {
      b.knownUnknownIOLogged = true;
      DEV_LOG("SonyZN known unknown-I/O read physical=0x{:08X} offset=0x{:06X} width={} value=0x{:08X}", address,
              offset, width, value);
    }
    return value;
  }
  if (InRange(address, 0x1FAF0000, 0x1FAF07FF))
  {
    if (!IsValidWidth(width))
      return ALL_ONES;
    // The access may start on the last byte of the window; lanes beyond it read 0xFF and do not
    // index the image.
    return ReadLanes(width, address,
                     [](u32 a) { return a <= 0x1FAF07FF ? ReadAT28C16Byte(a - 0x1FAF0000) : u8{0xFF}; });
  }
  if (kind == KIND_ACCLAIM)
  {
    if (b.acclaimVariant == 1 && IsAcclaimATAOpen() && IsAcclaimATARange(address))
      return AcclaimATA::ReadRegister(width, offset);
    if (b.acclaimVariant == 0 && InRange(address, 0x1FBFFF80, 0x1FBFFF81))
      return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : ALL_ONES;
    if (b.acclaimVariant == 0 && InRange(address, 0x1FBFFF08, 0x1FBFFF09))
      return ReadWordRegister(width, k, 0x0400);
    return ReadUnhandled(b, width, offset);
  }
  if (kind == KIND_TAITO_FX1B && InRange(address, 0x1FB00000, 0x1FB003FF))
  {
    if (!IsValidWidth(width))
      return ALL_ONES;
    return ReadLanes(width, address, [&b](u32 a) {
      // FRAM cells sit on even addresses, so 0x1FB00004 is cell 2; odd addresses and lanes past
      // the window read 0xFF.
      return (a & 1) || a > 0x1FB003FF ? u8{0xFF} : b.fram[(a - 0x1FB00000) / 2];
    });
  }
  // The ZOOM host windows; the G-Net board opens them once its installed flash has started the board.
  const bool zoom_read = InRange(address, 0x1FBC0000, 0x1FBC0001) || InRange(address, 0x1FBE0000, 0x1FBE01FF);
  // The open test stands last because it can start the ZOOM board; put first, it would do so on
  // unrelated reads.
  if (kind == KIND_TAITO_GNET && zoom_read && !IsGNetZoomWindowOpen())
  {
    if (!b.unhandledReadLogged)
    {
      b.unhandledReadLogged = true;
      DEV_LOG("SonyZN.GNet ZOOM host read before installed flash is ready offset=0x{:06X} width={}", offset, width);
    }
    return ALL_ONES;
  }
  const bool zoom_host = kind == KIND_TAITO_FX1B || kind == KIND_TAITO_GNET;
  if (zoom_host && InRange(address, 0x1FBC0000, 0x1FBC0001))
  {
    TaitoFX1BZoom::Run();
    return ReadWordRegister(width, k, 0);
  }
  if (zoom_host && InRange(address, 0x1FBE0000, 0x1FBE01FF))
  {
    if (!IsValidWidth(width))
      return ALL_ONES;
    return ReadLanes(width, address, [](u32 a) {
      return (a & 1) || a > 0x1FBE01FF ? u8{0xFF} : TaitoFX1BZoom::ReadHost((a - 0x1FBE0000) / 2);
    });
  }
  if (kind == KIND_TAITO_FX1A && address == 0x1FB80002)
    return FillExtended(width, TaitoFX1ASound::ReadMasterComm());
  if (kind == KIND_VIDEO_SYSTEM && InRange(address, 0x1FB00000, 0x1FBFFFFF))
  {
    if (!IsValidWidth(width))
      return ALL_ONES;
    // The offset is below 1 MiB and the bank starts at bit 20, so OR works as addition: bank 3 at
    // 0x1FB12345 reads image 0x312345.
    return ReadROMImage(b.bankedRom, u64{(address - 0x1FB00000) | (u32{b.bankRegister} << 20)}, width);
  }
  if ((kind == KIND_CAPCOM_ZN1 || kind == KIND_CAPCOM_ZN2) && InRange(address, 0x1FB80000, 0x1FBFFFFF))
  {
    if (!IsValidWidth(width))
      return ALL_ONES;
    return ReadROMImage(b.countryRom, address - 0x1FB80000, width);
  }
  return ReadUnhandled(b, width, offset);
}

// Same first-match rule as ReadEXP3, but many registers here also test the width, and one that
// fails the test goes on down the chain to the unhandled log.
void WriteEXP3(u32 width, u32 offset, u32 value)
{
  BoardState* board = GetInstalledBoard();
  if (!board)
    return;
  BoardState& b = *board;
  const u32 address = EXP3_BASE + offset;
  const u8 kind = b.boardType;
  const u8 low = static_cast<u8>(value);

  // Card I/O and G-Net registers are offered the write first; a register write that is refused
  // continues through the common tests.
  if (kind == KIND_TAITO_GNET)
  {
    if (address >= 0x1FB00000 && address + width <= 0x1FB10000)
    {
      WriteGNetCardIO(width, offset, value);
      return;
    }
    if (WriteGNetRegister(width, address, value))
      return;
  }
  if (address == 0x1FA20000)
  {
    b.outputLatch = low;
    if (b.mawasunda)
    {
      Arcade::Output::SetValue("mawasunda_start_led_1", (low >> 2) & 1, "Mawasunda coin register");
      Arcade::Output::SetValue("mawasunda_start_led_2", (low >> 3) & 1, "Mawasunda coin register");
    }
    return;
  }
  if (address == 0x1FA10300)
  {
    WriteSelectLatch(b, low);
    return;
  }
  if (InBlock(address, 0x1FA30000))
    return;
  if (kind == KIND_BUST_A_MOVE_2 && InRange(address, 0x1FB00000, 0x1FB00007))
  {
    WriteBAM2H8Registers(width, address, value);
    return;
  }
  // The Eighting/Raizing sound board takes its command and interrupt only while it runs.
  if (kind == KIND_EIGHTING_RAIZING && address == 0x1FB00000)
  {
    EightingRaizingSound::WriteCommand(low);
    return;
  }
  if (kind == KIND_EIGHTING_RAIZING && address == 0x1FB00004)
  {
    EightingRaizingSound::RequestInterrupt();
    return;
  }
  if (InRange(address, 0x1FAF0000, 0x1FAF07FF) && IsValidWidth(width))
  {
    // Each lane is a separate EEPROM write in address order and goes through the busy check; lanes
    // past the window are dropped.
    for (u32 j = 0; j < width && address + j < 0x1FAF0800; j++)
      WriteAT28C16(b, address + j - 0x1FAF0000, static_cast<u8>(value >> (8 * j)));
    return;
  }
  if (kind == KIND_ACCLAIM)
  {
    if (!WriteAcclaim(b, width, address, value))
      WriteUnhandled(b, width, offset, value);
    return;
  }
  if (kind == KIND_TAITO_FX1B && InRange(address, 0x1FB00000, 0x1FB003FF) && IsValidWidth(width))
  {
    for (u32 j = 0; j < width; j++)
    {
      const u32 a = address + j;
      if ((a & 1) || a > 0x1FB003FF)
        continue;
      const u8 byte = static_cast<u8>(value >> (8 * j));
      u8& cell = b.fram[(a - 0x1FB00000) / 2];
      // The dirty flag follows real changes, so rewriting the same contents does not mark the
      // FRAM.
      if (cell != byte)
      {
        cell = byte;
        b.framDirty = true;
      }
    }
    return;
  }
  if (kind == KIND_TAITO_FX1B && WriteZoomHost(b, width, address, value))
    return;
  if (kind == KIND_TAITO_GNET && IsZoomHostWrite(address))
  {
    // Until the board can run, writes in its ranges are swallowed and at most one is logged,
    // rather than being queued for later.
    if (IsGNetZoomWindowOpen())
    {
      WriteZoomHost(b, width, address, value);
    }
    else if (!b.unhandledWriteLogged)
    {
      b.unhandledWriteLogged = true;
      DEV_LOG("SonyZN.GNet ZOOM host write before installed flash is ready offset=0x{:06X} width={} value=0x{:08X}",
              offset, width, value);
    }
    return;
  }
  if (kind == KIND_ATLUS && address == 0x1FB00000 && width == 2)
  {
    AtlusZN1Sound::WriteHost(static_cast<u16>(value));
    return;
  }
  if (kind == KIND_TECMO_TPS && b.gr2LinkFitted && address == 0x1FB00004 && width == 2)
  {
    TecmoGR2Link::WriteMainIRQ(low);
    return;
  }
  // Only an access starting at 0x1FB00000 has a lane there: the link board's when fitted.
  if (kind == KIND_TECMO_TPS && address == 0x1FB00000 && IsValidWidth(width) &&
      (b.gr2LinkFitted || b.cbajSoundFitted))
  {
    if (b.gr2LinkFitted)
      TecmoGR2Link::MainDataWrite(low);
    else
      TecmoCBAJSound::MainDataWrite(low);
    return;
  }
  if (kind == KIND_ATLUS && address == 0x1FB00002 && (width == 1 || width == 2))
  {
    // Two bits give four banks of 8 MiB, the whole EXP1 window, so all of it is invalidated.
    InvalidateIfChanged(b.bankRegister, static_cast<u8>(value & 3), 0x1F000000, 0x800000);
    return;
  }
  // Claimed without effect, so a 32-bit write neither moves the bank nor reaches the log.
  if (kind == KIND_ATLUS && address == 0x1FB00002 && width == 4)
    return;
  if (kind == KIND_VIDEO_SYSTEM && address == 0x1FB00000 && IsValidWidth(width))
  {
    // This board's banked window is in EXP3 itself, 1 MiB at 0x1FB00000, so that range is dropped
    // and not EXP1.
    InvalidateIfChanged(b.bankRegister, low, 0x1FB00000, 0x100000);
    return;
  }
  if (kind == KIND_TECMO_TPS && address == 0x1FB00006 && IsValidWidth(width))
  {
    InvalidateIfChanged(b.bankRegister, low, 0x1F000000, 0x800000);
    return;
  }
  if (kind == KIND_TAITO_FX1A && (address == 0x1FB80000 || address == 0x1FB80002))
  {
    if (address == 0x1FB80002)
      TaitoFX1ASound::WriteMasterComm(low);
    else
      TaitoFX1ASound::WriteMasterPort(low);
    return;
  }
  if ((kind == KIND_TAITO_FX1A || kind == KIND_TAITO_FX1B) && address == 0x1FB40000)
  {
    WriteTaitoControl(b, value);
    return;
  }
  if ((kind == KIND_CAPCOM_ZN1 || kind == KIND_CAPCOM_ZN2) && address == 0x1FB00000)
  {
    // Four bits select the bank. EXP1 reads below 0x400000 ignore it, so only the upper 4 MiB at
    // 0x1F400000 is invalidated.
    InvalidateIfChanged(b.bankRegister, static_cast<u8>(value & 0xF), 0x1F400000, 0x400000);
    return;
  }
  if ((kind == KIND_CAPCOM_ZN1 || kind == KIND_CAPCOM_ZN2) && address == 0x1FB60000)
  {
    QSound::WriteCommand(static_cast<u8>(value));
    return;
  }
  // The sound boards' host ports are not reached while their boards are not fitted.
  WriteUnhandled(b, width, offset, value);
}

} // namespace SonyZN
