/*
 * Emulates the board's serial EEPROM, 64 words of 16 bits, reached over select, clock and data
 * lines or directly through a memory window. WriteGVEEPROMLines finds the rising clock edges,
 * ClockRisingEdge collects command or data bits, and DecodeCommand carries out a full command.
 * Both ways work on the same image, but see its bytes in opposite order. Serial programming saves
 * the file at once, while window writes only mark the image dirty until SaveEEPROM is called.
 * LoadEEPROM must run before any save, since it sets the file path.
 */
#include "core/arcade/konami/konami_gv_eeprom.h"
#include "core/arcade/konami/konami_files.h"
#include "core/arcade/konami/konami_gv.h"
#include "core/arcade/persistence_image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <algorithm>

LOG_CHANNEL(Konami);

namespace Konami {
namespace {

constexpr u32 EEPROM_SIZE = 128;
constexpr u32 WORD_COUNT = 64;
// One start bit, two opcode bits and six address bits.
constexpr u32 COMMAND_BITS = 9;
constexpr u32 WINDOW_START = 0x180080;

GVBoardState* ActiveBoard()
{
  return g_gv_board ? &*g_gv_board : nullptr;
}

// The word as the window and the word store see it: the even byte is the high byte.
u16 WindowWord(const GVEEPROM& eeprom, u32 index)
{
  // Bytes 0x12, 0x34 read as 0x1234. The index counts bytes and must be even and at most 126.
  return static_cast<u16>((eeprom.image[index] << 8) | eeprom.image[index + 1]);
}

void MarkDirty(GVBoardState& board)
{
  if (!board.eeprom.dirty)
    DEV_LOG("KonamiGV.EEPROM dirty canonical_set='{}'", board.canonicalSet);
  board.eeprom.dirty = true;
}

// Stores a word at byte index 2n as the window sees it.
void StoreWindowWord(GVBoardState& board, u32 index, u16 value)
{
  // Writing the value already there leaves the image unmarked, so it causes no file write.
  if (WindowWord(board.eeprom, index) == value)
    return;
  board.eeprom.image[index] = static_cast<u8>(value >> 8);
  board.eeprom.image[index + 1] = static_cast<u8>(value);
  MarkDirty(board);
}

void ClearCommand(GVEEPROM& eeprom)
{
  eeprom.commandShift = 0;
  eeprom.commandBitCount = 0;
}

// Leaves writeEnabled alone: this runs at each deselect, and an EWEN must still hold for the
// commands after it.
void ClearShiftRegisters(GVEEPROM& eeprom)
{
  ClearCommand(eeprom);
  eeprom.readShift = 0;
  eeprom.readBitsRemaining = 0;
  eeprom.readAddress = 0;
  eeprom.writeShift = 0;
  eeprom.writeBitsRemaining = 0;
  eeprom.writeAddress = 0;
  eeprom.writeAll = false;
}

void SaveEEPROM(GVBoardState& board)
{
  GVEEPROM& eeprom = board.eeprom;
  // While saving is suppressed the dirty mark stays, so a later call can still write the data.
  if (!eeprom.dirty || IsPersistenceSuppressed())
    return;
  Error error;
  if (!CreatePersistenceDirectory(board.persistenceDirectory) ||
      !WritePersistenceFile(eeprom.path, eeprom.image, &error))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "SaveEEPROM", "KonamiGV.EEPROM save_failed path='{}'", eeprom.path);
    ArcadePersistence::ReportSaveFailure(eeprom.path, error);
    // Dirty is still set here, so the next save tries again.
    return;
  }
  RecordPersistence(eeprom.persistence, eeprom.path, eeprom.image);
  eeprom.dirty = false;
  VERBOSE_LOG("KonamiGV.EEPROM saved path='{}'", eeprom.path);
}

// A programming command ends: the shift registers empty and data out reads ready.
void FinishCommand(GVEEPROM& eeprom)
{
  ClearCommand(eeprom);
  eeprom.doLevel = true;
}

void StartDataIn(GVEEPROM& eeprom, u8 address, bool write_all)
{
  eeprom.writeAddress = address;
  eeprom.writeAll = write_all;
  eeprom.writeShift = 0;
  eeprom.writeBitsRemaining = 16;
  // Data out stays low until all 16 bits are in; FinishDataIn raises it again.
  eeprom.doLevel = false;
}

void DecodeCommand(GVBoardState& board)
{
  GVEEPROM& eeprom = board.eeprom;
  const u32 command = eeprom.commandShift;
  if ((command & 0x100) == 0)
  {
    ClearCommand(eeprom);
    return;
  }
  // The bits 1 10 000101 make 0x185: opcode 2, address 5, so READ takes image bytes 10 and 11.
  const u32 opcode = (command >> 6) & 3;
  const u8 address = static_cast<u8>(command & 0x3F);
  switch (opcode)
  {
    case 2: // READ: the serial word has its low byte at the even address
      eeprom.readShift = static_cast<u16>(eeprom.image[2 * address] | (eeprom.image[2 * address + 1] << 8));
      eeprom.readAddress = address;
      eeprom.readBitsRemaining = 16;
      // Data out reads 0 until the next rising edge brings the first data bit, the highest one.
      eeprom.doLevel = false;
      return;
    case 1: // WRITE
      StartDataIn(eeprom, address, false);
      return;
    case 3: // ERASE
      // With writing disabled the command still ends normally, but the image keeps its content.
      if (eeprom.writeEnabled)
      {
        StoreWindowWord(board, 2 * address, 0xFFFF);
        SaveEEPROM(board);
      }
      FinishCommand(eeprom);
      return;
    default:
      break;
  }

  // Opcode 0 has no address; the top two of the six address bits choose the command, so 11xxxx is
  // EWEN.
  switch (address >> 4)
  {
    case 0: // EWDS
      eeprom.writeEnabled = false;
      FinishCommand(eeprom);
      break;
    case 1: // WRAL
      StartDataIn(eeprom, 0, true);
      break;
    case 2: // ERAL
      if (eeprom.writeEnabled)
      {
        for (u32 n = 0; n < WORD_COUNT; n++)
          StoreWindowWord(board, 2 * n, 0xFFFF);
        // Saved once after the loop rather than for each word.
        SaveEEPROM(board);
      }
      FinishCommand(eeprom);
      break;
    default: // EWEN
      eeprom.writeEnabled = true;
      FinishCommand(eeprom);
      break;
  }
}

void FinishDataIn(GVBoardState& board)
{
  GVEEPROM& eeprom = board.eeprom;
  if (eeprom.writeEnabled)
  {
    // Swaps the bytes from serial to window order, the reverse of what READ does: a received
    // 0x3412 is stored as 0x1234, bytes 0x12 and 0x34.
    const u16 word = static_cast<u16>((eeprom.writeShift >> 8) | (eeprom.writeShift << 8));
    if (eeprom.writeAll)
    {
      for (u32 n = 0; n < WORD_COUNT; n++)
        StoreWindowWord(board, 2 * n, word);
    }
    else
    {
      StoreWindowWord(board, 2 * (eeprom.writeAddress & 63), word);
    }
    SaveEEPROM(board);
  }
  ClearCommand(eeprom);
  eeprom.writeAddress = 0;
  eeprom.writeAll = false;
  eeprom.writeShift = 0;
  eeprom.doLevel = true;
}

void ClockRisingEdge(GVBoardState& board, bool di)
{
  GVEEPROM& eeprom = board.eeprom;
  // A running read comes first, then a running data-in, and only then command bits. The data line
  // is ignored while a word is read out.
  if (eeprom.readBitsRemaining > 0)
  {
    eeprom.doLevel = (eeprom.readShift & 0x8000) != 0;
    eeprom.readShift = static_cast<u16>(eeprom.readShift << 1);
    eeprom.readBitsRemaining--;
    return;
  }
  if (eeprom.writeBitsRemaining > 0)
  {
    eeprom.writeShift = static_cast<u16>((eeprom.writeShift << 1) | (di ? 1 : 0));
    if (--eeprom.writeBitsRemaining == 0)
      FinishDataIn(board);
    return;
  }
  // Zeros before the start bit are dropped.
  if (!di && eeprom.commandBitCount == 0)
    return;
  eeprom.commandShift = (eeprom.commandShift << 1) | (di ? 1 : 0);
  // After a READ the count is still 9, so further bits make it 10, 11 and so on and decode
  // nothing; a deselect clears it for the next command.
  if (++eeprom.commandBitCount == COMMAND_BITS)
    DecodeCommand(board);
}

bool LoadImage(GVBoardState& board, bool* must_write, Error* error)
{
  GVEEPROM& eeprom = board.eeprom;
  const ArcadePersistence::BoardFile file = ArcadePersistence::ReadBoardFile(eeprom.path, {EEPROM_SIZE});
  if (!file.Exists())
  {
    for (u32 i = 0; i < EEPROM_SIZE; i += 2)
    {
      // The default image has each byte pair the other way round from the stored file, so 0x34,
      // 0x12 becomes 0x12, 0x34.
      eeprom.image[i] = eeprom.defaultImage[i + 1];
      eeprom.image[i + 1] = eeprom.defaultImage[i];
    }
    VERBOSE_LOG("KonamiGV.EEPROM converted_default_to_storage_order canonical_set='{}'", board.canonicalSet);
    *must_write = true;
    return true;
  }

  // A file that is there but unusable fails the load instead of being replaced by the default,
  // which would overwrite it.
  if (!file.Loaded())
  {
    if (!ArcadePersistence::RefuseNotAFile(file, "Konami GV EEPROM", eeprom.path, error))
    {
      Error::SetStringFmt(error, "Konami GV EEPROM '{}' has invalid size; expected {} bytes.", eeprom.path,
                          EEPROM_SIZE);
    }
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "LoadEEPROM", "KonamiGV.EEPROM malformed_persistence path='{}'", eeprom.path);
    return false;
  }
  std::copy(file.data.begin(), file.data.end(), eeprom.image.begin());
  return true;
}

// kdeadeye on a blank Sharp flash expects "GV" in bytes 2 and 3.
void PrepareKDeadEyeFirstBoot(GVBoardState& board, bool* must_write)
{
  const std::vector<u8>& flash = board.sharpFlash.data;
  // The flash contents must be in place before LoadEEPROM runs. An empty flash vector also counts
  // as blank.
  if (board.canonicalSet != "kdeadeye" || !std::all_of(flash.begin(), flash.end(), [](u8 b) { return b == 0xFF; }))
    return;
  std::array<u8, 128>& image = board.eeprom.image;
  if (image[2] == 'G' && image[3] == 'V')
    return;
  if (image[2] == 'V' && image[3] == 'G')
  {
    image[2] = 'G';
    image[3] = 'V';
    VERBOSE_LOG("KonamiGV.EEPROM prepared_kdeadeye_sharp_first_boot canonical_set='{}'", board.canonicalSet);
    *must_write = true;
    return;
  }
  // Other bytes are only reported; the image stays as loaded.
  NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "LoadEEPROM",
                     "KonamiGV.EEPROM unexpected_kdeadeye_first_boot_state canonical_set='{}' bytes={:02X}{:02X}",
                     board.canonicalSet, image[2], image[3]);
}

} // namespace

bool LoadEEPROM(GVBoardState& board, Error* error)
{
  GVEEPROM& eeprom = board.eeprom;
  eeprom.path = Path::Combine(board.persistenceDirectory, "eeprom");
  bool must_write = false;
  if (!LoadImage(board, &must_write, error))
    return false;
  // Taken before the kdeadeye step, so the log tells where the image came from even if that step
  // asks for a write.
  const char* outcome = must_write ? "initialized_default_persistence" : "loaded_persistence";
  PrepareKDeadEyeFirstBoot(board, &must_write);

  if (must_write && (!CreatePersistenceDirectory(board.persistenceDirectory) ||
                     !WritePersistenceFile(eeprom.path, eeprom.image, nullptr)))
  {
    Error::SetStringFmt(error, "Failed to create Konami GV EEPROM persistence '{}'.", eeprom.path);
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "LoadEEPROM",
                       "KonamiGV.EEPROM persistence_write_failed canonical_set='{}' path='{}'", board.canonicalSet,
                       eeprom.path);
    return false;
  }

  RecordPersistence(eeprom.persistence, eeprom.path, eeprom.image);
  VERBOSE_LOG("KonamiGV.EEPROM {} canonical_set='{}' path='{}'", outcome, board.canonicalSet, eeprom.path);
  return true;
}

void SaveEEPROM()
{
  if (GVBoardState* board = ActiveBoard())
    SaveEEPROM(*board);
}

void ResetEEPROMLines(GVEEPROM& eeprom)
{
  // Idle is data out high, meaning ready, and the rest low. The write enable is not touched.
  eeprom.diLevel = false;
  eeprom.doLevel = true;
  eeprom.csLevel = false;
  eeprom.clkLevel = false;
  ClearShiftRegisters(eeprom);
}

u32 ReadGVEEPROM(u32, u32 offset)
{
  const GVBoardState* board = ActiveBoard();
  if (!board)
    return 0xFFFFFFFFu;
  if (offset < WINDOW_START)
    return 0;
  // The mask drops the low bit and repeats the image every 128 bytes: 0x180082 and 0x180083 both
  // give byte index 2, and 0x180100 gives 0 again.
  return WindowWord(board->eeprom, offset & 0x7E);
}

void WriteGVEEPROM(u32, u32 offset, u32 value)
{
  GVBoardState* board = ActiveBoard();
  if (!board)
    return;
  // The first four bytes at 0x180000 drive the serial lines; writes between them and the window
  // are dropped.
  if (offset >= WINDOW_START)
    StoreWindowWord(*board, offset & 0x7E, static_cast<u16>(value));
  else if (offset < 0x180004)
    WriteGVEEPROMLines(value);
}

void WriteGVEEPROMLines(u32 value)
{
  GVBoardState* board = ActiveBoard();
  if (!board || !board->dispatchActive)
    return;
  GVEEPROM& eeprom = board->eeprom;
  GVPrinterState& cabinet = board->printer;
  const bool di = (value & 1) != 0;
  const bool cs = (value & 2) != 0;
  const bool clk = (value & 4) != 0;
  const bool id_clock = (value & 0x10) != 0;

  // Rotates left by one on each rising edge, so 0x8001 becomes 0x0003 and 16 edges restore the
  // word. It comes before the select test, so it also works while the EEPROM is deselected.
  if (cabinet.tokimekiPresent && id_clock && !cabinet.printerIdClockLevel)
    cabinet.printerIdWord = static_cast<u16>((cabinet.printerIdWord << 1) | (cabinet.printerIdWord >> 15));
  cabinet.printerIdClockLevel = id_clock;

  // Deselecting drops whatever was under way: a write with fewer than 16 bits received changes
  // nothing.
  if (!cs)
  {
    eeprom.doLevel = true;
    eeprom.csLevel = false;
    ClearShiftRegisters(eeprom);
    eeprom.diLevel = di;
    eeprom.clkLevel = clk;
    return;
  }

  // Selecting the chip starts from idle lines, so a clock raised with the select counts as an edge.
  if (!eeprom.csLevel)
    ResetEEPROMLines(eeprom);
  // Only a change from low to high counts; writing the same high clock again shifts nothing.
  if (clk && !eeprom.clkLevel)
    ClockRisingEdge(*board, di);
  eeprom.diLevel = di;
  eeprom.csLevel = true;
  eeprom.clkLevel = clk;
}

void StoreGVEEPROMWord(u32 index, u16 value)
{
  // The index wraps at 64 words. The word is marked dirty but not saved here.
  if (GVBoardState* board = ActiveBoard())
    StoreWindowWord(*board, 2 * (index & 63), value);
}

} // namespace Konami
