/*
 * Emulates the GV board's two kinds of flash memory as byte vectors in memory with a small command
 * state machine in front of each, and keeps them in files. At start-up the initialisers load the
 * files, or create them from blank data (Sharp) or from the game disc (Fujitsu). After that, the
 * read and write handlers find the board through ActiveBoard, turn the bus offset into a chip
 * address and let the current mode decide what the access means. Programming and erasing change
 * the vectors at once and set a dirty flag only when a byte really changed. The save functions
 * write dirty data back and clear the flag only after the write succeeded.
 */
#include "core/arcade/konami/konami_gv_flash.h"
#include "core/arcade/konami/konami_files.h"
#include "core/arcade/konami/konami_gv.h"
#include "core/arcade/persistence_image.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <algorithm>
#include <span>

LOG_CHANNEL(Konami);

namespace Konami {
namespace {

constexpr u32 SHARP_WINDOW_START = 0x380000;
// Both chip types erase in 64 KiB units: the Sharp chip has 8 of them in 0x80000 bytes, a Fujitsu
// chip has 32 in 0x200000.
constexpr u32 SHARP_BLOCK_SIZE = 0x10000;
constexpr u32 FUJITSU_SECTOR_SIZE = 0x10000;
// Each sector gives 1024 bytes to each chip of a pair, so 2048 sectors fill exactly
// GV_FUJITSU_CHIP_SIZE (2048 * 1024 = 0x200000). Changing one of these sizes means changing the
// others.
constexpr u32 SEED_SECTORS_PER_PAIR = 2048;
// Counted from the start of the data track. Pair 1 follows pair 0 without a gap: 202 + 2048 =
// 2250.
constexpr std::array<u32, 2> SEED_FIRST_SECTOR = {202, 2250};
// The Sharp chip's identifier words 0-2; word 3 is the lock bit.
constexpr std::array<u16, 3> SHARP_IDENTIFIER = {0xB0, 0xED, 0x00};

// Null while no GV board exists. The bus handlers and save functions take no board argument, so
// they test this result before touching any state.
GVBoardState* ActiveBoard()
{
  return g_gv_board ? &*g_gv_board : nullptr;
}

bool AllBytesAre(std::span<const u8> data, u8 value)
{
  return std::all_of(data.begin(), data.end(), [value](u8 b) { return b == value; });
}

// Sets the range to 0xFF; true when a byte changed.
bool EraseRange(std::span<u8> range)
{
  if (AllBytesAre(range, 0xFF))
    return false;
  std::fill(range.begin(), range.end(), 0xFF);
  return true;
}

// Ends any running erase as well as changing the mode: a busyUntil of 0 means nothing is pending,
// and status 0x80 is the ready value.
void SetSharpReady(GVSharpFlash& flash, u8 mode)
{
  flash.status = 0x80;
  flash.busyUntil = 0;
  flash.mode = mode;
}

// No timing event is scheduled for the end of an erase; the read and write handlers call this
// first, so the status is brought up to date whenever the chip is accessed. Only status 0 is
// completed, so the 0xB0 left by a refused erase stays until a command sets the chip ready again.
void CompleteSharpBusy(GVSharpFlash& flash)
{
  if (flash.status == 0 && flash.busyUntil != 0 && TimingEvents::GetGlobalTickCounter() >= flash.busyUntil)
  {
    flash.status = 0x80;
    flash.busyUntil = 0;
  }
}

void MarkSharpDirty(GVBoardState& board)
{
  // The flag is tested before it is set so that the message appears for the first change after a
  // save, not for every programmed byte.
  if (!board.sharpFlash.dirty)
    DEV_LOG("KonamiGV.SharpFlash dirty canonical_set='{}'", board.canonicalSet);
  board.sharpFlash.dirty = true;
}

u16 SharpArrayWord(const GVSharpFlash& flash, u32 address)
{
  // Clearing bit 0 aligns the address to a word, and the mask also wraps it at the chip's end. The
  // even byte is the high half: bytes 12 34 read as 0x1234.
  const u32 e = address & 0x7FFFE;
  return static_cast<u16>((flash.data[e] << 8) | flash.data[e + 1]);
}

u16 SharpIdentifierWord(const GVSharpFlash& flash, u32 address)
{
  // Identifier words are indexed by halfword and repeat every 512 bytes. Address 2 gives index 1
  // and so 0xED; address 6 gives index 3, the lock bit; higher indices read 0.
  const u32 i = (address >> 1) & 0xFF;
  if (i < SHARP_IDENTIFIER.size())
    return SHARP_IDENTIFIER[i];
  return i == 3 ? flash.lockBit : 0;
}

u32 ReadSharpIdentifier(const GVSharpFlash& flash, u32 width, u32 address)
{
  if (width == 4)
    return SharpIdentifierWord(flash, address) | (u32(SharpIdentifierWord(flash, address + 2)) << 16);
  // The identifiers fit in the low byte of a word, and the low byte sits at the odd address, as in
  // the array. A byte read at address 2 therefore gives 0 and one at address 3 gives 0xED.
  if (width == 1 && (address & 1) == 0)
    return 0;
  return SharpIdentifierWord(flash, address);
}

u32 ReadSharpArray(const GVSharpFlash& flash, u32 width, u32 address)
{
  // The word at the lower address goes into the low half, while each word keeps its high byte
  // first: bytes 12 34 56 78 read as 0x56781234. At the last word, address + 2 wraps to the chip's
  // start in SharpArrayWord.
  if (width == 4)
    return SharpArrayWord(flash, address) | (u32(SharpArrayWord(flash, address + 2)) << 16);
  if (width == 2)
    return SharpArrayWord(flash, address);
  return flash.data[address & 0x7FFFF];
}

// btchamp probes two blank words, at 0x7A6 and then at 8, before it can initialise a blank chip.
void TrackBTChampProbe(GVBoardState& board, u32 address)
{
  GVSharpFlash& flash = board.sharpFlash;
  // The order matters: a blank read at 8 counts only after the one at 0x7A6, and other blank reads
  // in between do not reset the sequence. ReadSharpFlash calls this only for 16-bit array reads
  // that returned 0xFFFF.
  if (flash.recoveryState == 1 && address == 0x7A6)
  {
    flash.recoveryState = 2;
  }
  else if (flash.recoveryState == 2 && address == 8)
  {
    flash.recoveryState = 3;
    VERBOSE_LOG("KonamiGV.SharpFlash btchamp_blank_validation_complete canonical_set='{}'", board.canonicalSet);
  }
}

// Returns whether a byte changed.
bool ProgramSharpWord(GVSharpFlash& flash, u32 address, u16 value)
{
  const u32 e = address & 0x7FFFE;
  // The comparison has to come before the two stores, or a change could no longer be detected and
  // the data would not be marked for saving.
  const bool changed = flash.data[e] != static_cast<u8>(value >> 8) || flash.data[e + 1] != static_cast<u8>(value);
  flash.data[e] = static_cast<u8>(value >> 8);
  flash.data[e + 1] = static_cast<u8>(value);
  return changed;
}

void ProgramSharp(GVBoardState& board, u32 width, u32 address, u32 value)
{
  GVSharpFlash& flash = board.sharpFlash;
  bool changed;
  if (width == 1)
  {
    u8& byte = flash.data[address & 0x7FFFF];
    changed = byte != static_cast<u8>(value);
    byte = static_cast<u8>(value);
  }
  else
  {
    // A 32-bit write is the mirror of ReadSharpArray: the low half goes to the address and the
    // high half to the next word. The |= below always runs the second store, even when the first
    // already changed something; a short-circuiting || would skip it.
    changed = ProgramSharpWord(flash, address, static_cast<u16>(value));
    if (width == 4)
      changed |= ProgramSharpWord(flash, address + 2, static_cast<u16>(value >> 16));
  }
  if (changed)
    MarkSharpDirty(board);
  // Programming takes no emulated time. The chip is ready at once and shows its status until a
  // command such as 0xFF returns it to array reads.
  SetSharpReady(flash, 1);
}

// Second step of a block erase, after command 0x20 has set mode 4. Only 0xD0 confirms it; any
// other byte leaves the array alone and puts 0xB0 in the status. Either way the chip ends up in
// status mode.
void EraseSharpBlock(GVBoardState& board, u32 address, u8 confirm)
{
  GVSharpFlash& flash = board.sharpFlash;
  if (confirm != 0xD0)
  {
    flash.status = 0xB0;
    flash.busyUntil = 0;
    flash.mode = 1;
    return;
  }
  // The mask keeps the block number and drops the offset inside the block, so address 0x3A123
  // erases 0x30000-0x3FFFF.
  const bool changed = EraseRange(std::span<u8>(flash.data).subspan(address & 0x70000, SHARP_BLOCK_SIZE));
  // Only state 4 ends here. An erase in one of the earlier probe states leaves the recovery
  // sequence where it was.
  if (flash.recoveryState == 4)
  {
    flash.recoveryState = 0;
    VERBOSE_LOG("KonamiGV.SharpFlash btchamp_flash_initialization_entered canonical_set='{}' "
                "automatic_test_released=true",
                board.canonicalSet);
  }
  if (changed)
    MarkSharpDirty(board);
  flash.status = 0;
  // The bytes are already 0xFF, but the status reads 0 for one emulated second, so software that
  // polls it sees the erase take time. A block that was blank before is just as slow.
  flash.busyUntil = TimingEvents::GetGlobalTickCounter() + System::GetTicksPerSecond();
  flash.mode = 1;
}

// Handles a write that is not the second step of a program, erase or lock command. Example of an
// erase: 0x20 selects mode 4, 0xD0 at an address in the block starts it, status reads give 0 and
// after a second 0x80, then 0xFF selects the array again.
void SharpCommand(GVSharpFlash& flash, u8 command)
{
  switch (command)
  {
    case 0x10:
    case 0x40:
      SetSharpReady(flash, 3);
      break;
    case 0x20:
      SetSharpReady(flash, 4);
      break;
    case 0x50:
    case 0xB0:
    case 0xD0:
      SetSharpReady(flash, 1);
      break;
    case 0x60:
      flash.mode = 5;
      break;
    // Changes the mode alone, unlike the cases that use SetSharpReady, so asking for the status
    // during an erase does not cut the busy time short.
    case 0x70:
      flash.mode = 1;
      break;
    case 0x90:
      flash.mode = 2;
      break;
    case 0xF0:
    case 0xFF:
      SetSharpReady(flash, 0);
      break;
    default:
      break;
  }
}

bool ReadSeedSector(const GVBoardState& board, u32 relative_sector, std::array<u8, CDImage::RAW_SECTOR_SIZE>& sector)
{
  CDImage* disc = board.disc.get();
  // Track numbers start at 1, with 0 standing for no data track. The range test must come before
  // GetTrack, which is called with this number.
  if (!disc || board.dataTrackNumber == 0 || board.dataTrackNumber > disc->GetTrackCount())
    return false;
  const u32 lba = disc->GetTrack(board.dataTrackNumber).start_lba + relative_sector;
  return disc->Seek(lba) && disc->ReadRawSector(sector.data(), nullptr);
}

} // namespace

// Each Mode 2 Form 1 sector's user data fills 1024 bytes of both chips of the pair, byte-interleaved.
bool ReadFujitsuFlashSeedPair(GVBoardState& board, u32 pair, Error* error)
{
  std::array<u8, CDImage::RAW_SECTOR_SIZE> sector;
  std::vector<u8>& low = board.fujitsuFlash.chips[2 * pair];
  std::vector<u8>& high = board.fujitsuFlash.chips[2 * pair + 1];
  for (u32 k = 0; k < SEED_SECTORS_PER_PAIR; k++)
  {
    const u32 r = SEED_FIRST_SECTOR[pair] + k;
    if (!ReadSeedSector(board, r, sector))
    {
      Error::SetStringFmt(error, "Failed reading Konami GV Fujitsu flash seed sector {}.", r);
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "PopulateSimpsonsFujitsuFlashFromMedia",
                         "KonamiGV.FujitsuFlash media_seed_failed canonical_set='{}' pair={} lba={}",
                         board.canonicalSet, pair, r);
      return false;
    }
    // A raw Mode 2 Form 1 sector starts with 12 sync bytes, a 4-byte header and an 8-byte
    // subheader, so the 2048 user bytes begin at 24. Even ones go to the low chip and odd ones to
    // the high chip, matching how ReadFujitsuFlash joins a pair into a 16-bit value.
    const u8* user = sector.data() + 24;
    u8* low_out = low.data() + 1024 * k;
    u8* high_out = high.data() + 1024 * k;
    for (u32 j = 0; j < 1024; j++)
    {
      low_out[j] = user[2 * j];
      high_out[j] = user[2 * j + 1];
    }
  }
  return true;
}

namespace {

bool WriteSeededChip(GVBoardState& board, u32 chip, Error* error)
{
  GVFujitsuFlash& flash = board.fujitsuFlash;
  const std::string& path = flash.paths[chip];
  if (!WritePersistenceFile(path, flash.chips[chip], nullptr))
  {
    Error::SetStringFmt(error, "Failed to create Konami GV Fujitsu flash persistence '{}'.", path);
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "PopulateSimpsonsFujitsuFlashFromMedia",
                       "KonamiGV.FujitsuFlash media_seed_persistence_write_failed canonical_set='{}' path='{}'",
                       board.canonicalSet, path);
    return false;
  }
  // Reading the file back proves that the next start can load it; a chip counts as seeded only
  // when that works.
  const ArcadePersistence::BoardFile file = ArcadePersistence::ReadBoardFile(path, {GV_FUJITSU_CHIP_SIZE});
  if (!file.Loaded())
  {
    Error::SetStringFmt(error, "Failed to validate generated Konami GV Fujitsu flash persistence '{}'.", path);
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "PopulateSimpsonsFujitsuFlashFromMedia",
                       "KonamiGV.FujitsuFlash media_seed_persistence_read_failed canonical_set='{}' path='{}'",
                       board.canonicalSet, path);
    return false;
  }
  std::copy(file.data.begin(), file.data.end(), flash.chips[chip].begin());
  return true;
}

// Loads chip k from its file; `seed` is set when the file is missing or blank.
bool LoadFujitsuChip(GVBoardState& board, u32 chip, bool* seed, Error* error)
{
  GVFujitsuFlash& flash = board.fujitsuFlash;
  const std::string& path = flash.paths[chip];
  const ArcadePersistence::BoardFile file = ArcadePersistence::ReadBoardFile(path, {GV_FUJITSU_CHIP_SIZE});
  if (!file.Exists())
  {
    VERBOSE_LOG("KonamiGV.FujitsuFlash initialized_erased canonical_set='{}' path='{}'", board.canonicalSet, path);
    *seed = true;
    return true;
  }
  if (!file.Loaded())
  {
    if (!ArcadePersistence::RefuseNotAFile(file, "Konami GV Fujitsu flash", path, error))
    {
      Error::SetStringFmt(error, "Konami GV Fujitsu flash '{}' has invalid size; expected {} bytes.", path,
                          GV_FUJITSU_CHIP_SIZE);
    }
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "InitializeFujitsuFlash",
                       "KonamiGV.FujitsuFlash malformed_persistence path='{}' expected_size={}", path,
                       GV_FUJITSU_CHIP_SIZE);
    return false;
  }
  std::copy(file.data.begin(), file.data.end(), flash.chips[chip].begin());
  VERBOSE_LOG("KonamiGV.FujitsuFlash loaded_persistence canonical_set='{}' path='{}'", board.canonicalSet, path);
  // An all-0xFF file counts as never filled. The flag is only ever set here, not cleared, so one
  // missing or blank chip is enough to have all four regenerated from the disc.
  if (AllBytesAre(flash.chips[chip], 0xFF))
    *seed = true;
  return true;
}

// What one chip of a pair answers at the port: its identifier in autoselect, else its byte.
u8 ReadFujitsuChip(const GVFujitsuFlash& flash, u32 chip, u32 chip_address)
{
  if (flash.chipModes[chip] != 3)
    return flash.chips[chip][chip_address];
  // The identifier is chosen by the low byte of the port address. With both chips of a pair in
  // autoselect, a read at address 1 returns 0xADAD.
  switch (flash.address & 0xFF)
  {
    case 0:
      return 0x04;
    case 1:
      return 0xAD;
    case 2:
      return 0x00;
    default:
      return 0xFF;
  }
}

} // namespace

bool InitializeSharpFlash(GVBoardState& board, Error* error)
{
  GVSharpFlash& flash = board.sharpFlash;
  flash.present = true;
  // The vector must be full-sized and blank, and the path set, before the file is looked up,
  // because a missing file is created from exactly these two.
  flash.data.assign(GV_SHARP_FLASH_SIZE, 0xFF);
  flash.path = Path::Combine(board.persistenceDirectory, "flash");
  flash.dirty = false;
  flash.recoveryState = 0;
  SetSharpReady(flash, 0);
  DEV_LOG("KonamiGV.SharpFlash reset canonical_set='{}'", board.canonicalSet);
  VERBOSE_LOG("KonamiGV.SharpFlash selected canonical_set='{}' hardware_profile='{}' path='{}'", board.canonicalSet,
              board.hardwareProfile, flash.path);

  ArcadePersistence::BoardFile file = ArcadePersistence::ReadBoardFile(flash.path, {GV_SHARP_FLASH_SIZE});
  const bool existed = file.Exists();
  if (!existed)
  {
    if (!WriteSharpFlashPersistence(board, error))
      return false;
    // The new file goes through the same checks as an existing one, so both cases continue with
    // data that was read from disk.
    file = ArcadePersistence::ReadBoardFile(flash.path, {GV_SHARP_FLASH_SIZE});
  }
  if (!file.Loaded())
  {
    if (!ArcadePersistence::RefuseNotAFile(file, "Konami GV Sharp flash", flash.path, error))
    {
      Error::SetStringFmt(error, "Konami GV Sharp flash '{}' has invalid size {}; required {} bytes.", flash.path,
                          file.size, GV_SHARP_FLASH_SIZE);
    }
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "InitializeSharpFlash",
                       "KonamiGV.SharpFlash malformed_persistence path='{}' actual_size={} required_size={}",
                       flash.path, file.size, GV_SHARP_FLASH_SIZE);
    return false;
  }
  std::copy(file.data.begin(), file.data.end(), flash.data.begin());

  // A file of nothing but zeros is treated as a blank chip and rewritten as 0xFF. This has to
  // precede the btchamp test below, so that such a file also arms the first-boot recovery.
  if (AllBytesAre(flash.data, 0x00))
  {
    std::fill(flash.data.begin(), flash.data.end(), 0xFF);
    if (!WriteSharpFlashPersistence(board, error))
      return false;
    VERBOSE_LOG("KonamiGV.SharpFlash normalized_zero_persistence canonical_set='{}' path='{}'", board.canonicalSet,
                flash.path);
  }
  if (board.canonicalSet == "btchamp" && AllBytesAre(flash.data, 0xFF))
  {
    flash.recoveryState = 1;
    VERBOSE_LOG("KonamiGV.SharpFlash btchamp_first_boot_recovery_armed canonical_set='{}'", board.canonicalSet);
  }

  // Comes after the normalisation so that the record is made from the final contents.
  RecordPersistence(flash.persistence, flash.path, flash.data);
  VERBOSE_LOG("KonamiGV.SharpFlash {} canonical_set='{}' path='{}'",
              existed ? "loaded_persistence" : "initialized_erased_persistence", board.canonicalSet, flash.path);
  return true;
}

// Writes the current bytes whether dirty or not, and leaves the dirty flag and the persistence
// record to the caller. InitializeSharpFlash uses it, since a failure there must stop the start-up
// with an error.
bool WriteSharpFlashPersistence(GVBoardState& board, Error* error)
{
  const GVSharpFlash& flash = board.sharpFlash;
  if (CreatePersistenceDirectory(board.persistenceDirectory) &&
      WritePersistenceFile(flash.path, flash.data, nullptr))
  {
    return true;
  }
  Error::SetStringFmt(error, "Failed to write Konami GV Sharp flash persistence '{}'.", flash.path);
  NAMED_FUNCTION_LOG(LOGLEVEL::Error, "WriteSharpFlashPersistence",
                     "KonamiGV.SharpFlash persistence_write_failed canonical_set='{}' path='{}'", board.canonicalSet,
                     flash.path);
  return false;
}

u32 ReadSharpFlash(u32 width, u32 offset)
{
  GVBoardState* board = ActiveBoard();
  if (!board)
    return 0xFFFFFFFFu;
  GVSharpFlash& flash = board->sharpFlash;
  CompleteSharpBusy(flash);
  const u32 address = (offset - SHARP_WINDOW_START) & 0x7FFFF;
  // The status covers the whole window in mode 1, and a 32-bit read gets it in both halves: 0x80
  // becomes 0x00800080. The set-up modes 3 to 5 fall through to the array.
  if (flash.present && flash.mode == 1)
    return width == 4 ? (flash.status | (u32(flash.status) << 16)) : flash.status;
  if (!flash.present)
    return width == 4 ? 0xFFFFFFFFu : (width == 2 ? 0xFFFFu : 0xFFu);
  if (flash.mode == 2)
    return ReadSharpIdentifier(flash, width, address);

  const u32 value = ReadSharpArray(flash, width, address);
  if (width == 2 && value == 0xFFFF && board->canonicalSet == "btchamp")
    TrackBTChampProbe(*board, address);
  return value;
}

void WriteSharpFlash(u32 width, u32 offset, u32 value)
{
  GVBoardState* board = ActiveBoard();
  if (!board || !board->sharpFlash.present)
    return;
  GVSharpFlash& flash = board->sharpFlash;
  CompleteSharpBusy(flash);
  const u32 address = (offset - SHARP_WINDOW_START) & 0x7FFFF;
  const u8 data = static_cast<u8>(value);
  // In modes 3 to 5 the write is the second step of a command, so it must not be decoded as a new
  // one: a programmed 0x20 is data, not an erase set-up. Only programming uses the full width; the
  // other steps look at the low byte.
  switch (flash.mode)
  {
    case 5:
      if (data == 0xF1)
        flash.lockBit = 1;
      else if (data == 0xD0)
        flash.lockBit = 0;
      SetSharpReady(flash, 1);
      break;
    case 4:
      EraseSharpBlock(*board, address, data);
      break;
    case 3:
      ProgramSharp(*board, width, address, value);
      break;
    default:
      SharpCommand(flash, data);
      break;
  }
}

void SaveSharpFlash()
{
  GVBoardState* board = ActiveBoard();
  if (!board)
    return;
  GVSharpFlash& flash = board->sharpFlash;
  // When saving is suppressed or fails, the dirty flag stays set, so a later call tries again.
  if (!flash.present || !flash.dirty || IsPersistenceSuppressed())
    return;
  if (!CreatePersistenceDirectory(board->persistenceDirectory) ||
      !WritePersistenceFile(flash.path, flash.data, nullptr))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "SaveSharpFlash", "KonamiGV.SharpFlash save_failed path='{}'", flash.path);
    return;
  }
  RecordPersistence(flash.persistence, flash.path, flash.data);
  flash.dirty = false;
  VERBOSE_LOG("KonamiGV.SharpFlash saved path='{}'", flash.path);
}

bool InitializeFujitsuFlash(GVBoardState& board, Error* error)
{
  // Other profiles succeed with `present` still unset, which makes the port handlers and
  // SaveFujitsuFlash do nothing for them.
  if (board.hardwareProfile != "konamigv_simpbowl")
    return true;
  GVFujitsuFlash& flash = board.fujitsuFlash;
  flash.present = true;
  bool seed = false;
  for (u32 chip = 0; chip < GV_FUJITSU_CHIP_COUNT; chip++)
  {
    flash.chips[chip].assign(GV_FUJITSU_CHIP_SIZE, 0xFF);
    flash.paths[chip] = Path::Combine(board.persistenceDirectory, "flash" + std::to_string(chip));
    if (!LoadFujitsuChip(board, chip, &seed, error))
      return false;
  }
  // Seeding waits until all four files have been checked, so a malformed file stops the start-up
  // before any file is replaced.
  if (seed && !PopulateSimpsonsFujitsuFlashFromMedia(board, error))
    return false;

  for (u32 chip = 0; chip < GV_FUJITSU_CHIP_COUNT; chip++)
    RecordPersistence(flash.persistence[chip], flash.paths[chip], flash.chips[chip]);
  flash.chipModes = {};
  flash.address = 0;
  DEV_LOG("KonamiGV.FujitsuFlash reset canonical_set='{}'", board.canonicalSet);
  VERBOSE_LOG("KonamiGV.FujitsuFlash selected canonical_set='{}' hardware_profile='{}' path0='{}'",
              board.canonicalSet, board.hardwareProfile, flash.paths[0]);
  return true;
}

bool PopulateSimpsonsFujitsuFlashFromMedia(GVBoardState& board, Error* error)
{
  for (u32 chip = 0; chip < GV_FUJITSU_CHIP_COUNT; chip++)
    board.fujitsuFlash.chips[chip].resize(GV_FUJITSU_CHIP_SIZE, 0xFF);
  // Both pairs are read completely before the first file is written. A missing disc or an
  // unreadable sector therefore leaves the files as they were.
  if (!ReadFujitsuFlashSeedPair(board, 0, error) || !ReadFujitsuFlashSeedPair(board, 1, error))
    return false;

  if (!CreatePersistenceDirectory(board.persistenceDirectory))
  {
    Error::SetStringFmt(error, "Failed to create Konami GV Fujitsu flash persistence directory '{}'.",
                        board.persistenceDirectory);
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "PopulateSimpsonsFujitsuFlashFromMedia",
                       "KonamiGV.FujitsuFlash media_seed_persistence_directory_failed canonical_set='{}' path='{}'",
                       board.canonicalSet, board.persistenceDirectory);
    return false;
  }
  for (u32 chip = 0; chip < GV_FUJITSU_CHIP_COUNT; chip++)
  {
    if (!WriteSeededChip(board, chip, error))
      return false;
  }
  VERBOSE_LOG("KonamiGV.FujitsuFlash generated_persistence canonical_set='{}' pair01_lba=202 pair23_lba=2250",
              board.canonicalSet);
  return true;
}

u32 ReadFujitsuFlash(u32, u32 offset)
{
  GVBoardState* board = ActiveBoard();
  if (!board || !board->fujitsuFlash.present)
    return 0xFFFFFFFFu;
  GVFujitsuFlash& flash = board->fujitsuFlash;
  switch (offset & 0xF)
  {
    case 0x0:
    {
      // The port address runs through both pairs: 0x200005 selects pair 1 and byte 5 of chips 2
      // and 3.
      const u32 pair = flash.address >= GV_FUJITSU_CHIP_SIZE ? 1 : 0;
      const u32 chip_address = flash.address & (GV_FUJITSU_CHIP_SIZE - 1);
      const u32 value = ReadFujitsuChip(flash, 2 * pair, chip_address) |
                        (u32(ReadFujitsuChip(flash, 2 * pair + 1, chip_address)) << 8);
      // Each data read moves on by one, so software sets the address once and then reads a run of
      // words. Data writes do not advance it.
      flash.address++;
      return value;
    }
    case 0x8:
      // Register 2 loads the address shifted left by one and so always even; reading this register
      // is how software reaches an odd one.
      flash.address |= 1;
      return 0;
    default:
      return 0;
  }
}

void WriteFujitsuFlash(u32, u32 offset, u32 value)
{
  GVBoardState* board = ActiveBoard();
  if (!board || !board->fujitsuFlash.present)
    return;
  GVFujitsuFlash& flash = board->fujitsuFlash;
  switch (offset & 0xF)
  {
    case 0x0:
    {
      const u32 pair = flash.address >= GV_FUJITSU_CHIP_SIZE ? 1 : 0;
      const u32 chip_address = flash.address & (GV_FUJITSU_CHIP_SIZE - 1);
      StepFujitsuFlashCommand(2 * pair, chip_address, static_cast<u8>(value));
      StepFujitsuFlashCommand(2 * pair + 1, chip_address, static_cast<u8>(value >> 8));
      break;
    }
    case 0x2:
      // Replaces the whole address, so it has to be written before registers 4 and 6, which keep
      // part of the old one. Example: 0x55 here gives 0xAA, 0x12 in register 4 gives 0x12AA, and
      // 0x40 in register 6 gives 0x2012AA, which is byte 0x12AA of pair 1.
      flash.address = value << 1;
      break;
    case 0x4:
      flash.address = (flash.address & 0x00FF00FF) | (value << 8);
      break;
    case 0x6:
      flash.address = (flash.address & 0x0000FFFF) | (value << 15);
      break;
    default:
      break;
  }
}

// Advances one chip's command sequence by one written byte. Modes 1 and 2 follow the unlock bytes
// 0xAA and 0x55, 3 is autoselect, 4 awaits the byte to program, and 5 to 7 follow the second
// unlock that an erase needs. Both chips of a pair get their half of each port write but keep
// separate modes.
void StepFujitsuFlashCommand(u32 chip, u32 chip_address, u8 data)
{
  GVBoardState* board = ActiveBoard();
  if (!board || !board->fujitsuFlash.present)
    return;
  u8& mode = board->fujitsuFlash.chipModes[chip];
  const u32 low12 = chip_address & 0xFFF;
  const u32 low16 = chip_address & 0xFFFF;
  // Several address pairs are accepted, among them 0x555/0x2AA, 0x5555/0x2AAA and 0xAAA/0x555.
  // Tests on 12 bits ignore the higher address bits, those on 16 bits do not: 0x1555 passes
  // unlock1 but not unlock3.
  const bool unlock1 = low12 == 0x555 || low12 == 0xAAA || low16 == 0x5555;
  const bool unlock2 = low16 == 0x2AA || low16 == 0x2AAA || low12 == 0x555;
  const bool unlock3 = low16 == 0x555 || low16 == 0x5555 || low12 == 0xAAA;

  if (data == 0xFF || data == 0xF0)
  {
    mode = 0;
    return;
  }
  switch (mode)
  {
    case 0:
      if (data == 0xAA && unlock1)
        mode = 1;
      break;
    case 1:
      mode = (data == 0x55 && unlock2) ? 2 : 0;
      break;
    case 2:
      if (unlock3 && data == 0x80)
        mode = 5;
      else if (unlock3 && data == 0xA0)
        mode = 4;
      else if (unlock3 && data == 0x90)
        mode = 3;
      else
        mode = 0;
      break;
    case 3:
      // Autoselect stays on for other bytes, so several identifiers can be read; a new unlock
      // sequence may start directly from here.
      if (data == 0xAA && unlock1)
        mode = 1;
      break;
    case 4:
    {
      // Programming can only clear bits.
      u8& byte = board->fujitsuFlash.chips[chip][chip_address & (GV_FUJITSU_CHIP_SIZE - 1)];
      // For example, 0x5A programmed over 0xF3 leaves 0x52. Getting a bit back to 1 takes an
      // erase.
      const u8 programmed = byte & data;
      if (programmed != byte)
      {
        byte = programmed;
        MarkFujitsuFlashDirty(chip);
      }
      mode = 0;
      break;
    }
    case 5:
      mode = (data == 0xAA && unlock1) ? 6 : 0;
      break;
    case 6:
      mode = (data == 0x55 && unlock2) ? 7 : 0;
      break;
    default:
      // A sector erase takes its sector from the address of this last write, so no unlock address
      // is required; a chip erase must hit one. Both finish before the call returns, and the chip
      // goes back to array reads.
      if (data == 0x30)
        EraseFujitsuFlashSector(chip, chip_address);
      else if (data == 0x10 && unlock3)
        EraseFujitsuFlashChip(chip);
      mode = 0;
      break;
  }
}

void MarkFujitsuFlashDirty(u32 chip)
{
  GVBoardState* board = ActiveBoard();
  if (!board)
    return;
  GVFujitsuFlash& flash = board->fujitsuFlash;
  // The message is logged once for the board, while the dirty flag is kept per chip so that a save
  // rewrites only the files that need it.
  if (!flash.dirtyLogged)
  {
    DEV_LOG("KonamiGV.FujitsuFlash dirty canonical_set='{}'", board->canonicalSet);
    flash.dirtyLogged = true;
  }
  flash.chipDirty[chip] = true;
}

void EraseFujitsuFlashSector(u32 chip, u32 chip_address)
{
  GVBoardState* board = ActiveBoard();
  if (!board)
    return;
  std::span<u8> sector =
    std::span<u8>(board->fujitsuFlash.chips[chip]).subspan(chip_address & 0x1F0000, FUJITSU_SECTOR_SIZE);
  if (EraseRange(sector))
    MarkFujitsuFlashDirty(chip);
}

void EraseFujitsuFlashChip(u32 chip)
{
  GVBoardState* board = ActiveBoard();
  if (board && EraseRange(board->fujitsuFlash.chips[chip]))
    MarkFujitsuFlashDirty(chip);
}

void SaveFujitsuFlash()
{
  GVBoardState* board = ActiveBoard();
  if (!board)
    return;
  GVFujitsuFlash& flash = board->fujitsuFlash;
  const bool any_dirty = std::find(flash.chipDirty.begin(), flash.chipDirty.end(), true) != flash.chipDirty.end();
  if (!flash.present || !any_dirty || IsPersistenceSuppressed())
    return;
  if (!CreatePersistenceDirectory(board->persistenceDirectory))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "SaveFujitsuFlash",
                       "KonamiGV.FujitsuFlash save_failed reason='directory' canonical_set='{}'", board->canonicalSet);
    return;
  }
  for (u32 chip = 0; chip < GV_FUJITSU_CHIP_COUNT; chip++)
  {
    if (!flash.chipDirty[chip])
      continue;
    if (!WritePersistenceFile(flash.paths[chip], flash.chips[chip], nullptr))
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "SaveFujitsuFlash", "KonamiGV.FujitsuFlash save_failed path='{}'",
                         flash.paths[chip]);
      // One failed file does not stop the others from being saved, and its chip stays dirty for
      // the next attempt.
      continue;
    }
    RecordPersistence(flash.persistence[chip], flash.paths[chip], flash.chips[chip]);
    flash.chipDirty[chip] = false;
    VERBOSE_LOG("KonamiGV.FujitsuFlash saved path='{}'", flash.paths[chip]);
  }
}

} // namespace Konami
