// The G-Net board's flash side: the EXP1 decode by JP1 and the FC mode, the TE28F160 and E28F400
// command machines, the FC registers in EXP3, the ZOOM board started from the installed flash, the
// install hand-off and the "ZNGNet" section.
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_gnet.h"

#include "core/arcade_output.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>

// Keeps five flash chips, each with its own command mode, and maps them into EXP1 by the JP1
// jumper and the low bits of the FC control byte. Writes to a chip run its command machine; a
// change marks the flash for saving and either drops cached EXP1 code or flags the ZOOM board for
// a rebuild. Releasing the ZOOM reset, or a host access to an open window, builds that board from
// the flash contents. After an installation, a polled hand-off waits for the flash to fall quiet,
// takes JP1 off and requests a reset. Everything hangs on BoardState::gnet, which the entry points
// look up on each call.
LOG_CHANNEL(SonyZN);

namespace SonyZN {
namespace {

constexpr u32 ALL_ONES = 0xFFFFFFFFu;
constexpr u32 EXP1_BASE = 0x1F000000;
constexpr u32 EXP1_SIZE = 0x800000;
constexpr u32 EXP1_LOG_LIMIT = 32;
constexpr u32 FC_LOG_LIMIT = 64;
constexpr u32 COMMAND_LOG_LIMIT = 32;
constexpr u32 PROGRAM_LOG_LIMIT = 16;
// This bit is also the top bit of the mode field. With JP1 fitted it is tested alone; without JP1
// the whole field must equal 4 for the waves to appear.
constexpr u8 FC_WAVE_MAP = 0x04;
constexpr u8 FC_ZOOM_RESET = 0x10;
constexpr u32 MARKER_OFFSET = 0x5001F;

// The numbers go into the save state, and a load rejects a mode above ERASE_SETUP, so new modes
// belong at the end and the check must follow. The two setup modes mean that the next write is an
// operand and not a command.
enum Mode : u8
{
  READ_ARRAY = 0,
  READ_ID = 1,
  READ_STATUS = 2,
  PROGRAM_SETUP = 3,
  ERASE_SETUP = 4,
};

struct ChipInfo
{
  std::string_view name;
  std::string_view part;
  u32 size;
  u16 id[2];
};
// Indexed by chip number, so the rows must follow the GNET_ constants. The wave chips come last
// and in sequence, which IsWaveChip and the wave accessors depend on.
constexpr ChipInfo CHIPS[GNET_CHIP_COUNT] = {{"U30", "TE28F160", GNET_U30_SIZE, {0x00B0, 0x00D0}},
                                             {"U27", "E28F400", GNET_U27_SIZE, {0x0089, 0x4471}},
                                             {"U56", "TE28F160", GNET_WAVE_SIZE, {0x00B0, 0x00D0}},
                                             {"U55", "TE28F160", GNET_WAVE_SIZE, {0x00B0, 0x00D0}},
                                             {"U29", "TE28F160", GNET_WAVE_SIZE, {0x00B0, 0x00D0}}};

struct Block
{
  u32 base;
  u32 size;
};
// Sorted by base and without gaps, because Erase finds a block by comparing with the base of the
// next one.
constexpr Block E28F400_BLOCKS[] = {{0x0, 0x4000},      {0x4000, 0x2000},  {0x6000, 0x2000}, {0x8000, 0x18000},
                                    {0x20000, 0x20000}, {0x40000, 0x20000}, {0x60000, 0x20000}};

// Returns a board only when it is a G-Net with its gnet part allocated, so callers check once and
// may then use board->gnet freely.
BoardState* GNetBoardState()
{
  BoardState* board = GetInstalledBoard();
  return board && board->boardType == KIND_TAITO_GNET && board->gnet ? board : nullptr;
}

bool IsValidWidth(u32 width)
{
  return width == 1 || width == 2 || width == 4;
}

bool IsWaveChip(u32 chip)
{
  return chip >= GNET_U56;
}

u32 ModeOf(u8 control)
{
  return control & 7;
}

void InvalidateEXP1()
{
  CPU::CodeCache::InvalidateRange(EXP1_BASE, EXP1_SIZE);
}

// --- Flash chips ----------------------------------------------------------------------------------------

u16 IdentifierWord(u32 chip, u32 offset)
{
  // The identifier repeats every 512 bytes and ignores the byte lane: on U30, offsets 2 and 3 both
  // select the second word, 0x00D0.
  const u32 word = offset & 0x1FE;
  if (word < 4)
    return CHIPS[chip].id[word / 2];
  if (chip != GNET_U27 && word < 8)
    return 0x0000;
  return 0xFFFF;
}

// The mode belongs to the whole chip, so after a command each address of it reads status or
// identifier until READ_ARRAY is written. The two setup modes still read array data.
u32 ReadChip(const GNetFlashChip& c, u32 chip, u32 width, u32 offset)
{
  // Summed in 64 bits so a large offset cannot wrap, and refused whole when any byte falls
  // outside. An empty chip reads all ones.
  if (u64{offset} + width > c.data.size())
    return ALL_ONES;
  u32 value = 0;
  for (u32 lane = 0; lane < width; lane++)
  {
    const u32 a = offset + lane;
    u8 byte;
    switch (c.mode)
    {
      case READ_STATUS:
        byte = static_cast<u8>(c.status >> (8 * (a & 1)));
        break;
      case READ_ID:
        byte = static_cast<u8>(IdentifierWord(chip, a) >> (8 * (a & 1)));
        break;
      default:
        byte = c.data[a];
        break;
    }
    value |= static_cast<u32>(byte) << (8 * lane);
  }
  return value;
}

// What a change of a chip sets: the flash must be saved, and the ZOOM board's program or waves moved on.
void NoteChange(BoardState& board, u32 chip)
{
  GNetBoard& g = *board.gnet;
  g.flashDirty = true;
  if (chip == GNET_U30)
  {
    // The main CPU runs from U30.
    InvalidateEXP1();
    return;
  }
  // Remembers that the running ZOOM board no longer matches the flash; ReleaseZoomReset and
  // DoGNetState then rebuild it instead of keeping it.
  board.gnetWaveFlashProgramming = true;
  // U27 may now hold a program, so InstallGNetZoom is allowed to scan it again.
  if (chip == GNET_U27)
    g.soundProgramMissing = false;
}

// Second half of the erase sequence. The chip goes to status mode on both outcomes; without the
// 0xD0 confirmation, or with an address beyond the chip, it reports 0xA0 and the data stays as it
// was.
void Erase(BoardState& board, u32 chip, u8 command)
{
  GNetFlashChip& c = board.gnet->chips[chip];
  const ChipInfo& info = CHIPS[chip];
  c.mode = READ_STATUS;
  if (command != 0xD0 || c.eraseAddress >= info.size)
  {
    c.status = 0xA0;
    return;
  }
  u32 number, base, size;
  if (chip == GNET_U27)
  {
    number = 0;
    // Stops at the last block whose base is not above the address: 0x7000 passes 0x4000 and 0x6000
    // but not 0x8000, giving block 2 at 0x6000 with size 0x2000.
    while (number + 1 < std::size(E28F400_BLOCKS) && c.eraseAddress >= E28F400_BLOCKS[number + 1].base)
      number++;
    base = E28F400_BLOCKS[number].base;
    size = E28F400_BLOCKS[number].size;
  }
  else
  {
    // These chips have uniform 64 KiB blocks: address 0x123456 is block 0x12 with base 0x120000.
    number = c.eraseAddress >> 16;
    base = number << 16;
    size = 0x10000;
  }
  std::fill(c.data.begin() + base, c.data.begin() + base + size, u8{0xFF});
  c.status = 0x80;
  c.eraseCount++;
  if (chip == GNET_U27)
  {
    DEV_LOG("SonyZN.GNet U27 E28F400 ERASE block={} request=0x{:06X} base=0x{:06X} size=0x{:X}", number,
            c.eraseAddress, base, size);
  }
  else
  {
    DEV_LOG("SonyZN.GNet {} TE28F160 ERASE block={} base=0x{:06X} size=0x{:X}", info.name,
            IsWaveChip(chip) ? c.eraseCount : number, base, size);
  }
  // Reported even if the block was already blank, unlike Program, which reports only a changed
  // word.
  NoteChange(board, chip);
}

// Takes an aligned halfword and nothing else; other accesses end the sequence with status 0x90 and
// no change. The range was checked by WriteChip, so the two bytes below are inside the data.
void Program(BoardState& board, u32 chip, u32 width, u32 offset, u32 value)
{
  GNetFlashChip& c = board.gnet->chips[chip];
  c.mode = READ_STATUS;
  if (width != 2 || (offset & 1))
  {
    c.status = 0x90;
    return;
  }
  const u16 old = static_cast<u16>(c.data[offset] | (c.data[offset + 1] << 8));
  const u16 data = static_cast<u16>(value);
  // Programming can clear bits but not set them: 0xFF0F programmed with 0xF0F0 leaves 0xF000.
  // Getting ones back takes an erase.
  const u16 programmed = old & data;
  c.data[offset] = static_cast<u8>(programmed);
  c.data[offset + 1] = static_cast<u8>(programmed >> 8);
  c.status = 0x80;
  // Counts words that change nothing too, since the JP1 hand-off reads the counters as signs of
  // activity.
  c.programCount++;
  if (c.programCount <= PROGRAM_LOG_LIMIT)
  {
    DEV_LOG("SonyZN.GNet {} {} PROGRAM word={} offset=0x{:06X} old=0x{:04X} data=0x{:04X} new=0x{:04X}",
            CHIPS[chip].name, CHIPS[chip].part, c.programCount, offset, old, data, programmed);
  }
  if (programmed != old)
    NoteChange(board, chip);
}

// Each chip has its own budget of lines, renewed by ResetGNet. An empty name stands for a command
// the switch in WriteChip did not know.
void LogCommand(const BoardState& board, u32 chip, std::string_view command, u32 width, u32 offset, u32 value)
{
  GNetFlashChip& c = board.gnet->chips[chip];
  if (c.commandLogCount >= COMMAND_LOG_LIMIT)
    return;
  c.commandLogCount++;
  const ChipInfo& info = CHIPS[chip];
  if (command.empty())
  {
    DEV_LOG("SonyZN.GNet {} {} unimplemented command=0x{:02X} offset=0x{:06X} width={} raw=0x{:08X}", info.name,
            info.part, value & 0xFF, offset, width, value);
  }
  else if (command != "READ_ID")
  {
    DEV_LOG("SonyZN.GNet {} {} command {} offset=0x{:06X}", info.name, info.part, command, offset);
  }
  else if (IsWaveChip(chip))
  {
    DEV_LOG("SonyZN.GNet {} TE28F160 command READ_ID offset=0x{:06X} mode4_companion=0x{:02X}", info.name, offset,
            board.gnet->fcCompanionSelector);
  }
  else if (chip == GNET_U30)
  {
    DEV_LOG("SonyZN.GNet U30 TE28F160 command READ_ID offset=0x{:06X} width={} raw=0x{:08X}", offset, width, value);
  }
  else
  {
    DEV_LOG("SonyZN.GNet U27 E28F400 command READ_ID offset=0x{:06X}", offset);
  }
}

// A pending setup is served before the value is read as a command, so after 0x40 a write of 0x0020
// programs that word and does not start an erase. False means no G-Net board, a bad width or a
// range outside the chip.
bool WriteChip(u32 chip, u32 width, u32 offset, u32 value)
{
  BoardState* board = GNetBoardState();
  if (!board)
    return false;
  GNetFlashChip& c = board->gnet->chips[chip];
  if (!IsValidWidth(width) || u64{offset} + width > c.data.size())
    return false;
  const u8 command = static_cast<u8>(value);
  if (c.mode == ERASE_SETUP)
  {
    Erase(*board, chip, command);
    return true;
  }
  if (c.mode == PROGRAM_SETUP)
  {
    Program(*board, chip, width, offset, value);
    return true;
  }
  std::string_view name;
  switch (command)
  {
    case 0x10:
    case 0x40:
      c.mode = PROGRAM_SETUP;
      name = "PROGRAM_SETUP";
      break;
    case 0x20:
      // The block is fixed by the address of this first write; the address of the confirming write
      // is not looked at.
      c.eraseAddress = offset;
      c.mode = ERASE_SETUP;
      name = "ERASE_SETUP";
      break;
    case 0x50:
      c.status = 0x80;
      c.mode = READ_STATUS;
      name = "CLEAR_STATUS";
      break;
    case 0x70:
      c.mode = READ_STATUS;
      name = "READ_STATUS";
      break;
    case 0x90:
      c.mode = READ_ID;
      name = "READ_ID";
      break;
    case 0xF0:
    case 0xFF:
      c.mode = READ_ARRAY;
      name = "READ_ARRAY";
      break;
    // An unknown command leaves the mode alone and is logged under the empty name, yet the write
    // still counts as taken.
    default:
      break;
  }
  LogCommand(*board, chip, name, width, offset, value);
  return true;
}

u32 ReadChipOf(u32 chip, u32 width, u32 offset)
{
  const BoardState* board = GNetBoardState();
  return board ? ReadChip(board->gnet->chips[chip], chip, width, offset) : ALL_ONES;
}

// --- EXP1 -----------------------------------------------------------------------------------------------

bool IsLinkWindow(u32 width, u32 offset)
{
  return (offset == 0x5FFFFE && width <= 2) || (offset >= 0x600000 && offset <= 0x601FFF) || offset == 0x700000;
}

bool IsLinkActive()
{
  return TaitoGNetComm::IsAttached() && g_settings.system_link_enabled;
}

// Needs three bits of the card controller's registers set together, and also JP1 off and mode 0.
// Reads and writes share the test, so the window opens for both at once.
bool IsAttributeWindowOpen(const GNetBoard& g)
{
  const std::array<u8, 64>& r = g.card.rf5c296;
  return (r[0x06] & 0x01) && (r[0x15] & 0x40) && (r[0x03] & 0x40) && !g.jp1Fitted && ModeOf(g.fcControl) == 0;
}

void LogUnmatchedEXP1(GNetBoard& g, bool write, u32 width, u32 offset, u32 value)
{
  if (g.exp1LogCount >= EXP1_LOG_LIMIT)
    return;
  g.exp1LogCount++;
  const u32 mode = ModeOf(g.fcControl);
  const u32 bank = (g.fcControl & FC_WAVE_MAP) ? 3 : 2;
  if (g.jp1Fitted && write)
  {
    DEV_LOG("SonyZN.GNet EXP1 JP1 write bank={} mode={} control=0x{:02X} offset=0x{:06X} width={} value=0x{:08X} "
            "unimplemented",
            bank, mode, g.fcControl, offset, width, value);
  }
  else if (g.jp1Fitted)
  {
    DEV_LOG("SonyZN.GNet EXP1 JP1 bank={} mode={} control=0x{:02X} offset=0x{:06X} width={} unimplemented", bank,
            mode, g.fcControl, offset, width);
  }
  else if (write)
  {
    DEV_LOG("SonyZN.GNet EXP1 unimplemented write mode={} control=0x{:02X} offset=0x{:06X} width={} value=0x{:08X}",
            mode, g.fcControl, offset, width, value);
  }
  else
  {
    DEV_LOG("SonyZN.GNet EXP1 unimplemented mode={} control=0x{:02X} offset=0x{:06X} width={}", mode, g.fcControl,
            offset, width);
  }
}

void WriteMawasundaOutputs(BoardState& board, u32 width, u32 offset, u32 value)
{
  // The caller has already confined the access to 0x600000-0x600003, so lanes 0-1 are the weights
  // and lanes 2-3 the lamps. The flags let only the words that were touched be published.
  bool weights = false;
  bool lamps = false;
  for (u32 lane = 0; lane < width; lane++)
  {
    const u32 a = offset + lane - 0x600000;
    u16& word = a < 2 ? board.mawasundaWeights : board.mawasundaLamps;
    const u32 shift = 8 * (a & 1);
    word = static_cast<u16>((word & ~(0xFFu << shift)) | (((value >> (8 * lane)) & 0xFF) << shift));
    (a < 2 ? weights : lamps) = true;
  }
  constexpr std::string_view source = "Mawasunda FC output";
  if (weights)
  {
    // Each byte of the word drives one weight with five bits: 0x1F03 gives 3 for the first and 31
    // for the second.
    Arcade::Output::SetValue("mawasunda_weight_1", board.mawasundaWeights & 0x1F, source);
    Arcade::Output::SetValue("mawasunda_weight_2", (board.mawasundaWeights >> 8) & 0x1F, source);
  }
  if (lamps)
  {
    for (u32 lamp = 0; lamp < 16; lamp++)
    {
      // Lamps are active low, so a clear bit publishes 1: with the word at 0xFFFE only lamp 1 is
      // lit.
      Arcade::Output::SetValue(fmt::format("mawasunda_lamp_{}", lamp + 1), (board.mawasundaLamps >> lamp) & 1 ? 0 : 1,
                               source);
    }
  }
}

// --- FC registers ---------------------------------------------------------------------------------------

bool TakeFCLogLine(GNetBoard& g)
{
  // One budget covers the control, access latch, companion and bus width registers, so a busy
  // register can use up the lines of the others.
  if (g.fcLogCount >= FC_LOG_LIMIT)
    return false;
  g.fcLogCount++;
  return true;
}

// Three cases: no board yet, so try to build one; flash changed since the last build, so rebuild;
// otherwise a plain reset of the running one. The host index returns to 0 in each.
void ReleaseZoomReset(BoardState& board)
{
  board.zoomHostIndex = 0;
  if (!TaitoFX1BZoom::IsActive())
  {
    InstallGNetZoom();
  }
  else if (board.gnetWaveFlashProgramming)
  {
    TaitoFX1BZoom::Shutdown();
    InstallGNetZoom();
  }
  else
  {
    TaitoFX1BZoom::Reset(false);
  }
}

void WriteFCControl(BoardState& board, u32 width, u8 value)
{
  GNetBoard& g = *board.gnet;
  KickTaitoWatchdog((value >> 5) & 1);
  const u8 old = g.fcControl;
  g.fcControl = value;
  // Acts on the falling edge of the reset bit only, so rewriting a value with the bit already
  // clear does not restart the sound board.
  if ((old & FC_ZOOM_RESET) && !(value & FC_ZOOM_RESET))
    ReleaseZoomReset(board);
  // The low three bits choose what EXP1 shows. Going from 0x10 to 0x04 does both steps: it
  // releases the reset and moves from mode 0 to mode 4.
  if ((old ^ value) & 7)
    InvalidateEXP1();
  if (old != value && TakeFCLogLine(g))
  {
    DEV_LOG("SonyZN.GNet FC control width={} value=0x{:02X} mode={}->{} watchdog={} zoom_reset={}", width, value,
            ModeOf(old), ModeOf(value), (value >> 5) & 1, (value >> 4) & 1);
  }
}

} // namespace

void GNetBoardDeleter::operator()(GNetBoard* board) const
{
  delete board;
}

std::string_view GetGNetChipName(u32 chip)
{
  return chip < GNET_CHIP_COUNT ? CHIPS[chip].name : std::string_view();
}

u32 ReadGNetU30Flash(u32 width, u32 offset)
{
  return ReadChipOf(GNET_U30, width, offset);
}

u32 ReadGNetU27Flash(u32 width, u32 offset)
{
  return ReadChipOf(GNET_U27, width, offset);
}

// Here chip is 0 to 2 for U56, U55 and U29, not an index into CHIPS; a larger number reads all
// ones.
u32 ReadGNetWaveFlash(u32 chip, u32 width, u32 offset)
{
  return chip < 3 ? ReadChipOf(GNET_U56 + chip, width, offset) : ALL_ONES;
}

bool WriteGNetU30Flash(u32 width, u32 offset, u32 value)
{
  return WriteChip(GNET_U30, width, offset, value);
}

bool WriteGNetU27Flash(u32 width, u32 offset, u32 value)
{
  return WriteChip(GNET_U27, width, offset, value);
}

bool WriteGNetWaveFlash(u32 chip, u32 width, u32 offset, u32 value)
{
  return chip < 3 && WriteChip(GNET_U56 + chip, width, offset, value);
}

// The decode splits on JP1 first, then on the FC mode. A branch that finds no device falls out to
// the shared log at the end, which is why the inner tests have no else of their own.
u32 ReadGNetEXP1(u32 width, u32 offset)
{
  BoardState* board = GNetBoardState();
  if (!board || !IsValidWidth(width))
    return ALL_ONES;
  GNetBoard& g = *board->gnet;
  const u8 control = g.fcControl;
  const u64 end = u64{offset} + width;
  if (!g.jp1Fitted)
  {
    const u32 mode = ModeOf(control);
    if (mode == 0)
    {
      // While the link is on, its window has priority over the tests below it.
      if (IsLinkActive() && IsLinkWindow(width, offset))
        return TaitoGNetComm::ReadDPRAM(width, offset);
      if (end <= GNET_U30_SIZE)
        return ReadChip(g.chips[GNET_U30], GNET_U30, width, offset);
      if (offset >= 0x200000 && offset <= 0x2FFFFF && IsAttributeWindowOpen(g))
        return ReadCardAttribute(g.card, width, offset - 0x200000);
      if (offset >= 0x300000 && offset <= 0x37FFFF)
        return ReadChip(g.chips[GNET_U27], GNET_U27, width, offset - 0x300000);
    }
    else if (mode == 4 && offset < 0x600000)
    {
      // Each wave chip takes 2 MiB: offset 0x2ABCDE gives chip 1, which is U55, at 0x0ABCDE.
      return ReadGNetWaveFlash(offset >> 21, width, offset & 0x1FFFFF);
    }
  }
  else if (control & FC_WAVE_MAP)
  {
    if (offset < 0x600000)
      return ReadGNetWaveFlash(offset >> 21, width, offset & 0x1FFFFF);
  }
  else if (offset < 0x100000)
  {
    if (end <= g.f35.size())
      return ReadROMImage(g.f35, offset, width);
  }
  else if (offset < 0x200000)
  {
    // U27 appears twice in this 1 MiB, so 0x180010 reads the same byte as 0x100010. An access
    // running over the end of a copy is left to the log.
    if ((offset & 0x7FFFF) + width <= GNET_U27_SIZE)
      return ReadChip(g.chips[GNET_U27], GNET_U27, width, offset & 0x7FFFF);
  }
  else if (offset < 0x400000)
  {
    // With JP1 fitted the F35 ROM takes the bottom of the window and U30 moves up to 0x200000;
    // without it U30 is at 0.
    return ReadChip(g.chips[GNET_U30], GNET_U30, width, offset - 0x200000);
  }
  LogUnmatchedEXP1(g, false, width, offset, 0);
  return ALL_ONES;
}

// With a G-Net board present the write is always claimed, including bad widths and unmapped
// offsets; false means there is no such board.
bool WriteGNetEXP1(u32 width, u32 offset, u32 value)
{
  BoardState* board = GNetBoardState();
  if (!board)
    return false;
  if (!IsValidWidth(width))
    return true;
  GNetBoard& g = *board->gnet;
  const u8 control = g.fcControl;
  if (!g.jp1Fitted)
  {
    const u32 mode = ModeOf(control);
    // Tests the wave bit alone and not the mode, so the outputs answer in modes 0 to 3; that is
    // why it stands before the mode tests.
    if (board->mawasunda && !(control & FC_WAVE_MAP) && offset >= 0x600000 && offset + width <= 0x600004)
    {
      WriteMawasundaOutputs(*board, width, offset, value);
      return true;
    }
    if (mode == 4 && offset < 0x600000)
    {
      WriteGNetWaveFlash(offset >> 21, width, offset & 0x1FFFFF, value);
      return true;
    }
    if (mode == 0)
    {
      if (IsLinkActive() && IsLinkWindow(width, offset))
      {
        TaitoGNetComm::WriteDPRAM(width, offset, value);
        return true;
      }
      if (offset < 0x200000)
      {
        WriteGNetU30Flash(width, offset, value);
        return true;
      }
      // No lower bound is needed, because offsets under 0x200000 have already returned above.
      if (offset <= 0x2FFFFF && IsAttributeWindowOpen(g))
      {
        WriteCardAttribute(g.card, width, offset - 0x200000, value);
        return true;
      }
      if (offset >= 0x300000 && offset <= 0x37FFFF)
      {
        WriteGNetU27Flash(width, offset - 0x300000, value);
        return true;
      }
    }
  }
  else if (control & FC_WAVE_MAP)
  {
    if (offset < 0x600000)
    {
      WriteGNetWaveFlash(offset >> 21, width, offset & 0x1FFFFF, value);
      return true;
    }
  }
  else if (offset < 0x100000)
  {
    // The F35 EPROM.
    return true;
  }
  else if (offset < 0x200000)
  {
    WriteGNetU27Flash(width, offset & 0x7FFFF, value);
    return true;
  }
  else if (offset < 0x400000)
  {
    WriteGNetU30Flash(width, offset - 0x200000, value);
    return true;
  }
  LogUnmatchedEXP1(g, true, width, offset, value);
  return true;
}

// On false, *value is left untouched and ReadEXP3 goes on with its common registers. Addresses
// must match exactly, so a byte read from an upper lane is not claimed here.
bool ReadGNetRegister(u32 width, u32 address, u32* value)
{
  const BoardState* board = GNetBoardState();
  if (!board)
    return false;
  const GNetBoard& g = *board->gnet;
  switch (address)
  {
    case 0x1FA30000:
      *value = width == 1 ? g.control3 : width == 2 ? (0xFF00u | g.control3) : (0xFFFFFF00u | g.control3);
      return true;
    case 0x1FB40000:
      *value = width == 1 ? g.fcControl : width == 2 ? (0xFF00u | g.fcControl) : (0xFFFFFF00u | g.fcControl);
      return true;
    case 0x1FB70000:
      *value = g.externalBusStatus ? 2u : 0u;
      return true;
    default:
      return false;
  }
}

// Claims a write only for the widths listed with each address; other combinations return false and
// continue through WriteEXP3.
bool WriteGNetRegister(u32 width, u32 address, u32 value)
{
  BoardState* board = GNetBoardState();
  if (!board)
    return false;
  GNetBoard& g = *board->gnet;
  const u8 low = static_cast<u8>(value);
  if (address == 0x1FA30000 && IsValidWidth(width))
  {
    g.control3 = low;
    DEV_LOG("SonyZN.GNet control3 <- 0x{:02X}", low);
    return true;
  }
  if (address == 0x1FB40000 && (width == 1 || width == 2))
  {
    WriteFCControl(*board, width, low);
    return true;
  }
  if (address == 0x1FB60000 && width == 2)
  {
    g.fcAccessLatch = static_cast<u16>(value);
    if (TakeFCLogLine(g))
      DEV_LOG("SonyZN.GNet FC access latch <- 0x{:04X}", g.fcAccessLatch);
    return true;
  }
  if (address == 0x1FB68000 && width == 1)
  {
    g.fcCompanionSelector = low;
    if (TakeFCLogLine(g))
      DEV_LOG("SonyZN.GNet FC companion selector <- 0x{:02X}", low);
    return true;
  }
  if (address == 0x1FB70000 && (width == 1 || width == 2))
  {
    g.externalBusWidth = low & 1;
    if (TakeFCLogLine(g))
      DEV_LOG("SonyZN.GNet external bus width <- {}-bit", g.externalBusWidth ? 8 : 16);
    return true;
  }
  return false;
}

// With no G-Net board the answer is true, so the window test below stays closed.
bool IsGNetZoomHeldInReset()
{
  const BoardState* board = GNetBoardState();
  return !board || (board->gnet->fcControl & FC_ZOOM_RESET);
}

// Asking can change state: when the reset is released but no board runs, it tries to build one,
// and the window opens only if that succeeds.
bool IsGNetZoomWindowOpen()
{
  return !IsGNetZoomHeldInReset() && (TaitoFX1BZoom::IsActive() || InstallGNetZoom());
}

// Builds the ZOOM board from the flash as it stands now. The sizes are checked before anything is
// touched, so an incomplete set of chips leaves the host state as it was.
bool InstallGNetZoom()
{
  BoardState* board = GNetBoardState();
  if (!board)
    return false;
  GNetBoard& g = *board->gnet;
  const std::vector<u8>& program = g.chips[GNET_U27].data;
  if (g.soundProgramMissing || program.size() != GNET_U27_SIZE)
    return false;
  for (u32 chip = GNET_U56; chip <= GNET_U29; chip++)
  {
    if (g.chips[chip].data.size() != GNET_WAVE_SIZE)
      return false;
  }
  // A polling firmware asks on every host access; a blank U27 is scanned once until it changes.
  if (std::all_of(program.begin(), program.end(), [](u8 byte) { return byte == 0xFF; }))
  {
    // Later calls return at the first test until NoteChange sees U27 change, which spares the full
    // scan on each poll.
    g.soundProgramMissing = true;
    return false;
  }

  // The three wave chips are joined in chip order, so U55 starts at GNET_WAVE_SIZE and U29 at
  // twice that.
  std::vector<u8> waves;
  waves.reserve(3 * GNET_WAVE_SIZE);
  for (u32 chip = GNET_U56; chip <= GNET_U29; chip++)
    waves.insert(waves.end(), g.chips[chip].data.begin(), g.chips[chip].data.end());
  // Host-side state starts afresh with the board: shared RAM zeroed, index 0 and both six-bit
  // gains at their maximum, 0x3F.
  board->zoomSharedRam.fill(0);
  board->zoomHostIndex = 0;
  board->zoomGainA = 0x3F;
  board->zoomGainB = 0x3F;
  if (!TaitoFX1BZoom::Initialize(program, waves, board->zoomSharedRam))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "InstallGNetZoom",
                       "SonyZN.GNet failed to initialize ZOOM from installed U27/U56/U55/U29 flash contents.");
    return false;
  }
  // Cleared only after success, so a failed start leaves the rebuild request standing.
  board->gnetWaveFlashProgramming = false;
  INFO_LOG("SonyZN.GNet ZOOM initialized from installed flash u27={}B waves={}B shared={}B "
           "host='1FB80000/02 + 1FBA/1FBC + M66220 1FBE0000-01FF'",
           program.size(), waves.size(), board->zoomSharedRam.size());
  return true;
}

// Looks for the byte 0x01 followed by 0x00, at 0x5001F and 0x50020; the size test comes first so
// that a short or empty image gives false.
bool HasGNetInstallMarker(const std::vector<u8>& u30)
{
  return u30.size() > MARKER_OFFSET + 1 && u30[MARKER_OFFSET] == 0x01 && u30[MARKER_OFFSET + 1] == 0x00;
}

// Meant to be called repeatedly, moving at most one step per call: wait for the marker, note the
// activity total, wait for a full second without change, then hand over. Does nothing unless an
// installer card is present and JP1 is fitted.
void UpdateGNetJP1Handoff()
{
  BoardState* board = GNetBoardState();
  if (!board || !board->gnet->card.installer || !board->gnet->jp1Fitted)
    return;
  GNetBoard& g = *board->gnet;
  // Summed over all five chips, because the installer may still be writing sound or wave data when
  // the marker in U30 is complete.
  u64 total = 0;
  for (const GNetFlashChip& c : g.chips)
    total += u64{c.programCount} + c.eraseCount;
  const u64 now = TimingEvents::GetGlobalTickCounter();
  if (!HasGNetInstallMarker(g.chips[GNET_U30].data))
  {
    // A marker that disappears again, for instance through an erase of its block, sends the wait
    // back to its start.
    g.installCompletionSeen = false;
    g.flashActivityTotal = total;
    g.lastActivityTime = now;
    return;
  }
  if (!g.installCompletionSeen)
  {
    g.installCompletionSeen = true;
    g.flashActivityTotal = total;
    g.lastActivityTime = now;
    INFO_LOG("SonyZN.GNet install completion marker detected; waiting for the flash to become idle.");
    return;
  }
  // Each new program or erase restarts the second, so a pause shorter than that between chips does
  // not end the installation early.
  if (total != g.flashActivityTotal)
  {
    g.flashActivityTotal = total;
    g.lastActivityTime = now;
    return;
  }
  const u64 second = std::max<u64>(System::GetTicksPerSecond(), 1);
  // The comparison with lastActivityTime guards the unsigned subtraction, which would wrap to a
  // huge idle time if the counter were behind. A reset already requested also holds the step back.
  if (board->mb3773ResetRequest || now < g.lastActivityTime || now - g.lastActivityTime < second)
    return;
  // With JP1 off, U30 is decoded at the start of EXP1, and the requested reset lets the machine
  // start from it.
  g.jp1Fitted = false;
  board->mb3773ResetRequest = true;
  INFO_LOG("SonyZN.GNet flash idle for one second after installation; JP1 removed automatically and a main-board "
           "reset requested.");
}

// Returns registers and command machines to their power-on state but leaves the flash contents and
// the JP1 setting alone, so an installed game survives a reset.
void ResetGNet(BoardState& board)
{
  GNetBoard& g = *board.gnet;
  ResetGNetCard(g.card);
  g.card.rf5c296 = {};
  g.card.rf5c296Index = 0;
  g.card.hostLogCount = 0;
  g.card.commandLogCount = 0;
  g.card.attributeLogCount = 0;
  for (GNetFlashChip& c : g.chips)
  {
    c.mode = READ_ARRAY;
    c.status = 0x80;
    c.eraseAddress = 0;
    c.commandLogCount = 0;
    c.programCount = 0;
    c.eraseCount = 0;
  }
  g.installCompletionSeen = false;
  // Zeroed along with the per-chip counters above, so that the hand-off does not take the
  // difference for activity.
  g.flashActivityTotal = 0;
  g.lastActivityTime = 0;
  // Must look at the old control value, so it comes before the assignment. In mode 0 the mapping
  // does not change and cached code can stay.
  if (ModeOf(g.fcControl) != 0)
    InvalidateEXP1();
  // Mode 0 with the ZOOM reset bit set, so the sound board waits until the program clears that
  // bit.
  g.fcControl = 0x10;
  g.fcAccessLatch = 0;
  g.fcCompanionSelector = 0;
  g.externalBusWidth = 0;
  g.externalBusStatus = true;
  g.fcLogCount = 0;
  g.exp1LogCount = 0;
}

// Saves and loads through the same calls, so their order is the format and must not change.
// zoom_active receives the flag from the stream once it has been read without error, even if a
// later step of the load fails.
bool DoGNetState(StateWrapper& sw, bool* zoom_active)
{
  BoardState* board = GNetBoardState();
  if (!board || !sw.DoMarker("ZNGNet"))
    return false;
  GNetBoard& g = *board->gnet;
  GNetCard& card = g.card;

  // A load goes into copies that are taken once every check has passed.
  bool jp1 = g.jp1Fitted;
  bool completion = g.installCompletionSeen;
  u64 activity = g.flashActivityTotal;
  u64 activity_time = g.lastActivityTime;
  GNetATA ata = card.ata;
  u8 cor = card.cor, ccsr = card.ccsr, prr = card.prr;
  std::array<u8, 64> rf5c296 = card.rf5c296;
  u8 rf5c296_index = card.rf5c296Index;
  u8 fc_control = g.fcControl, control3 = g.control3;
  u16 fc_latch = g.fcAccessLatch;
  u8 fc_selector = g.fcCompanionSelector, bus_width = g.externalBusWidth;
  bool bus_status = g.externalBusStatus;
  std::array<u16, 4> counters = g_trackball_counters.counters;
  std::array<u16, 4> previous = board->mawasundaTrackballPrevious;
  std::array<u8, 6> deltas = board->mawasundaTrackballBytes;
  u16 weights = board->mawasundaWeights, lamps = board->mawasundaLamps;
  // Only the register fields are copied; the chip data is not part of this section and stays in
  // g.chips.
  std::array<GNetFlashChip, GNET_CHIP_COUNT> chips_state;
  for (u32 i = 0; i < GNET_CHIP_COUNT; i++)
  {
    const GNetFlashChip& c = g.chips[i];
    chips_state[i].mode = c.mode;
    chips_state[i].status = c.status;
    chips_state[i].eraseAddress = c.eraseAddress;
    chips_state[i].programCount = c.programCount;
    chips_state[i].eraseCount = c.eraseCount;
  }

  sw.Do(&jp1);
  sw.Do(&completion);
  sw.Do(&activity);
  sw.Do(&activity_time);
  for (u8* field : {&ata.error, &ata.features, &ata.sectorCount, &ata.sectorNumber, &ata.cylinderLow,
                    &ata.cylinderHigh, &ata.driveHead, &ata.status, &ata.deviceControl, &ata.transferState})
  {
    sw.Do(field);
  }
  sw.DoBytes(ata.buffer.data(), ata.buffer.size());
  sw.Do(&ata.bufferIndex);
  sw.Do(&ata.currentLBA);
  sw.Do(&ata.sectorsRemaining);
  sw.Do(&cor);
  sw.Do(&ccsr);
  sw.Do(&prr);
  sw.DoBytes(rf5c296.data(), rf5c296.size());
  sw.Do(&rf5c296_index);
  sw.Do(&fc_control);
  sw.Do(&control3);
  sw.Do(&fc_latch);
  sw.Do(&fc_selector);
  sw.Do(&bus_width);
  sw.Do(&bus_status);
  for (u16& counter : counters)
    sw.Do(&counter);
  for (u16& counter : previous)
    sw.Do(&counter);
  sw.DoBytes(deltas.data(), deltas.size());
  sw.Do(&weights);
  sw.Do(&lamps);
  for (GNetFlashChip& c : chips_state)
  {
    // The mode is checked as soon as it is read, so a value outside the enum never reaches the
    // chip. On saving, the same test runs on the live value.
    sw.Do(&c.mode);
    if (sw.HasError() || c.mode > ERASE_SETUP)
      return false;
    sw.Do(&c.status);
    sw.Do(&c.eraseAddress);
    sw.Do(&c.programCount);
    sw.Do(&c.eraseCount);
  }
  if (sw.HasError())
    return false;

  const bool reading = sw.IsReading();
  if (reading)
  {
    // The transfer must be one a run leaves: a buffer position inside the sector while data is
    // requested, and sectors still to go for a sector transfer.
    const bool requesting = (ata.status & 0x08) && ata.transferState != 0;
    // A finished transfer may rest at index 512, one past the sector, but one still requesting
    // data must be below it. States 2 and 3 also need at least one sector left.
    if (ata.transferState > 3 || (!requesting && ata.bufferIndex > 512) ||
        (requesting && (ata.bufferIndex >= 512 || (ata.transferState >= 2 && ata.sectorsRemaining == 0))))
    {
      return false;
    }
  }
  if (!card.disk.DoState(sw))
    return false;
  bool zoom = TaitoFX1BZoom::IsActive();
  sw.Do(&zoom);
  if (sw.HasError())
    return false;
  *zoom_active = zoom;
  // A save ends here; what follows replaces live state and is for loads.
  if (!reading)
    return true;

  g.jp1Fitted = jp1;
  g.installCompletionSeen = completion;
  g.flashActivityTotal = activity;
  g.lastActivityTime = activity_time;
  card.ata = ata;
  card.cor = cor;
  card.ccsr = ccsr;
  card.prr = prr;
  card.rf5c296 = rf5c296;
  card.rf5c296Index = rf5c296_index;
  g.fcControl = fc_control;
  g.control3 = control3;
  g.fcAccessLatch = fc_latch;
  g.fcCompanionSelector = fc_selector;
  g.externalBusWidth = bus_width;
  g.externalBusStatus = bus_status;
  g_trackball_counters.counters = counters;
  board->mawasundaTrackballPrevious = previous;
  board->mawasundaTrackballBytes = deltas;
  board->mawasundaWeights = weights;
  board->mawasundaLamps = lamps;
  // Copied field by field, because assigning the whole struct would replace the chip data with the
  // empty vectors of the copies.
  for (u32 i = 0; i < GNET_CHIP_COUNT; i++)
  {
    GNetFlashChip& c = g.chips[i];
    c.mode = chips_state[i].mode;
    c.status = chips_state[i].status;
    c.eraseAddress = chips_state[i].eraseAddress;
    c.programCount = chips_state[i].programCount;
    c.eraseCount = chips_state[i].eraseCount;
  }

  // The saved machine had no ZOOM board running, so a live one is shut down.
  if (!zoom)
  {
    TaitoFX1BZoom::Shutdown();
    return true;
  }
  // The running board keeps going unless the flash it started from has changed since.
  if (TaitoFX1BZoom::IsActive() && !board->gnetWaveFlashProgramming)
    return true;
  // Reached when no board runs or its flash has changed. The new board is built from the flash now
  // in memory, and if that fails the load as a whole reports failure.
  TaitoFX1BZoom::Shutdown();
  return InstallGNetZoom();
}

} // namespace SonyZN
