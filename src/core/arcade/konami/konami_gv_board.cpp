// The Konami GV board: start-up from validated content, the expansion-window hook record, console
// reset, shutdown, the persistent-memory list and the save-state sections.
#include "core/arcade/konami/konami_gv_cabinet.h"
#include "core/arcade/konami/konami_gv_content.h"
#include "core/arcade/konami/konami_gv_eeprom.h"
#include "core/arcade/konami/konami_files.h"
#include "core/arcade/konami/konami_gv_flash.h"
#include "core/arcade/konami/ncr53cf96.h"
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/konami/konami.h"
#include "core/arcade/konami/konami_gv.h"
#include "core/arcade/konami/konami_gv_cdrom.h"

#include "core/arcade_boards.h"
#include "core/bios.h"
#include "core/board_hooks.h"
#include "core/bus.h"
#include "core/cdrom/cd_image.h"
#include "core/sio.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>

// Builds a board in a local record, moves it into `g_gv_board` once every preparing step has
// succeeded, and only then hands out pointers to it through the hook record. From there the
// console's accesses, frame updates, resets and shutdown come in through those function pointers.
// Reset returns the flash modes and cabinet fields to their starting values; shutdown saves the
// memories and withdraws the hooks before the record is destroyed. Save states pass through five
// marked sections in a fixed order, and the three handled here load into copies that are checked
// before the live board changes.
LOG_CHANNEL(Konami);

namespace Konami {

std::optional<GVBoardState> g_gv_board;

namespace {

constexpr u32 GV_BIOS_SIZE = 0x80000;

// Static because `BoardHooks::Install` gets its address and `UninstallHooks` later compares that
// address. It holds pointers into the live board (set name, EEPROM image, watchdog, active flag),
// so its contents are good only while `g_gv_board` keeps its value.
BoardHooks::KonamiGV s_hooks = {};

bool UsesSharpFlash(std::string_view profile)
{
  return profile == "konamigv_btchamp" || profile == "konamigv_kdeadeye";
}

void ResetBoard();
void ShutdownBoard();

// `board` must be the record already inside `g_gv_board`: moving the record after this call would
// leave the addresses taken here pointing at the old one.
void InstallHooks(GVBoardState& board)
{
  s_hooks = {};
  s_hooks.set_name = board.canonicalSet.c_str();
  KonamiGVScsi::FillBoardHooks(&s_hooks);
  s_hooks.read_player_inputs = &ReadGVPlayerInputs;
  s_hooks.read_controls = &ReadGVControls;
  s_hooks.read_fujitsu_flash = &ReadFujitsuFlash;
  s_hooks.read_sharp_flash = &ReadSharpFlash;
  s_hooks.write_sharp_flash = &WriteSharpFlash;
  s_hooks.write_fujitsu_flash = &WriteFujitsuFlash;
  s_hooks.write_tokimeki_printer = &WriteTokimekiPrinter;
  s_hooks.write_eeprom = &WriteGVEEPROM;
  s_hooks.log_deferred_access = &LogDeferredAccess;
  s_hooks.input_words = g_gv_cabinet.inputWords.data();
  s_hooks.eeprom_image = board.eeprom.image.data();
  s_hooks.watchdog_counter = &board.watchdogCountdown;
  KonamiGVCDROM::FillBoardHooks(&s_hooks);
  s_hooks.initialized = &board.dispatchActive;
  s_hooks.update_frame = &UpdateGVFrame;
  s_hooks.reset = &ResetBoard;
  s_hooks.shutdown = &ShutdownBoard;
  BoardHooks::Install(&s_hooks);
  BoardHooks::InstallCDMedia(board.disc.get());
  g_gv_cabinet.heartSensor.store(board.printer.tokimekiPresent ? 1 : 0, std::memory_order_relaxed);
  g_gv_cabinet.controlLatch.store(1, std::memory_order_relaxed);
  // Stored last and with release order, so a thread that reads 1 here with acquire order also sees
  // the two latches set above.
  g_gv_cabinet.active.store(1, std::memory_order_release);
}

void UninstallHooks()
{
  // The global hooks are cleared only while they are still this board's, so a record installed in
  // their place survives. `active` drops to 0 either way.
  if (BoardHooks::g_installed.konami_gv == &s_hooks)
  {
    BoardHooks::Install(static_cast<const BoardHooks::KonamiGV*>(nullptr));
    BoardHooks::InstallCDMedia(nullptr);
  }
  g_gv_cabinet.active.store(0, std::memory_order_release);
}

// Does nothing without a board, which lets `InitializeGV` call it unconditionally. The order
// matters: the save functions take no argument and need `g_gv_board` still filled, and the hooks
// must go before the record because they point into it and at its disc.
void ShutdownBoard()
{
  if (!g_gv_board)
    return;
  GVBoardState& board = *g_gv_board;
  KonamiGVScsi::Shutdown();
  if (!IsPersistenceSuppressed())
  {
    // A flash is written back only if it changed; for the Fujitsu set one dirty chip is enough to
    // call the save.
    if (board.sharpFlash.present && board.sharpFlash.dirty)
      SaveSharpFlash();
    const auto& dirty = board.fujitsuFlash.chipDirty;
    if (board.fujitsuFlash.present && std::any_of(dirty.begin(), dirty.end(), [](bool d) { return d; }))
      SaveFujitsuFlash();
  }
  SaveEEPROM();
  VERBOSE_LOG("KonamiGV.EXP1 dispatch_shutdown canonical_set='{}'", board.canonicalSet);
  VERBOSE_LOG("KonamiGV.Lifecycle shutdown canonical_set='{}'", board.canonicalSet);
  UninstallHooks();
  g_gv_board.reset();
}

void ResetBoard()
{
  if (!g_gv_board || !g_gv_board->dispatchActive)
    return;
  GVBoardState& board = *g_gv_board;
  ResetEEPROMLines(board.eeprom);
  if (board.sharpFlash.present)
  {
    // Only the command state goes back to its start. The data, `lockBit` and `recoveryState` are
    // not touched here, so a recovery that `UpdateGVFrame` has just marked as running outlasts the
    // reset it asks for.
    board.sharpFlash.mode = 0;
    board.sharpFlash.status = 0x80;
    board.sharpFlash.busyUntil = 0;
    DEV_LOG("KonamiGV.SharpFlash reset canonical_set='{}'", board.canonicalSet);
  }
  if (board.fujitsuFlash.present)
  {
    board.fujitsuFlash.address = 0;
    board.fujitsuFlash.chipModes.fill(0);
    DEV_LOG("KonamiGV.FujitsuFlash reset canonical_set='{}'", board.canonicalSet);
  }
  // This also zeroes the watchdog countdown, so the watchdog is disarmed after a reset until it is
  // armed again.
  ResetGVCabinetState(board);
  if (KonamiGVScsi::GetState().initialised)
  {
    KonamiGVScsi::Reset(false, true);
    KonamiGVCDROM::StopAudio();
    // Setting the flag after the calls makes the next board reset enter this branch too, whatever
    // `Reset` left in it.
    KonamiGVScsi::GetState().initialised = true;
    if (LOGLEVEL::Dev <= Log::GetLogLevel())
      Log::WriteFormatted("KonamiGVScsi", LOGLEVEL::Dev, "KonamiGV.NCR53CF96 reset canonical_set='{}'",
                          board.canonicalSet);
  }
  VERBOSE_LOG("KonamiGV.Lifecycle reset canonical_set='{}'", board.canonicalSet);
}

bool Fail(Error* error, std::string_view message)
{
  Error::SetStringView(error, message);
  return false;
}

// Opens the disc and picks its first data track.
bool OpenDisc(GVBoardState& board, Error* error)
{
  board.disc = CDImage::Open(board.chdPath.c_str(), false, error);
  if (!board.disc)
    return false;
  // Tracks are numbered from 1, hence the inclusive bound. The first non-audio track wins, and a
  // `dataTrackNumber` still at 0 after the loop means that none was found.
  for (u32 i = 1; i <= board.disc->GetTrackCount(); i++)
  {
    const CDImage::Track& track = board.disc->GetTrack(i);
    if (track.mode == CDImage::TrackMode::Audio)
      continue;
    board.dataTrackNumber = track.track_number;
    board.dataTrackStart = track.start_lba;
    board.dataTrackLength = track.length;
    // The image counts the pregap, which lies before the track's start, in the track's length.
    if (track.first_index > 0)
    {
      const CDImage::Index& pregap = board.disc->GetIndex(track.first_index - 1);
      // The index just before the track's first one counts only if it is a pregap of the same
      // track. The length test keeps the unsigned subtraction from wrapping: a track length of
      // 1150 with a pregap of 150 gives 1000.
      if (pregap.is_pregap && pregap.track_number == track.track_number && pregap.length <= track.length)
        board.dataTrackLength -= pregap.length;
    }
    break;
  }
  if (board.dataTrackNumber != 0)
    return true;
  Error::SetStringFmt(error, "Konami GV CHD '{}' has no readable data track.", board.chdPath);
  return false;
}

// The rest of start-up on the record being built; false leaves it to be destroyed.
bool PrepareBoard(GVBoardState& board, std::string_view persistence_directory, Error* error)
{
  if (!OpenDisc(board, error))
    return false;
  // The loads below receive only the record, so the directory has to be in it before they run.
  board.persistenceDirectory = persistence_directory;
  if (UsesSharpFlash(board.hardwareProfile) && !InitializeSharpFlash(board, error))
    return false;
  if (!LoadEEPROM(board, error))
    return false;
  ResetEEPROMLines(board.eeprom);
  if (!InitializeFujitsuFlash(board, error))
    return false;
  ResetGVCabinetState(board);
  return true;
}

// The list order becomes the order of the values in the state, so rearranging a list at a call
// changes the format.
template<typename T>
void DoAll(StateWrapper& sw, std::initializer_list<T*> fields)
{
  for (T* field : fields)
    sw.Do(field);
}

bool DoEEPROMSection(StateWrapper& sw, GVEEPROM& live)
{
  // Work happens on a copy, so a load that fails leaves the live lines and shift registers alone.
  // The stored words are not among the fields, so this section does not carry them.
  GVEEPROM e = live;
  DoAll<bool>(sw, {&e.writeEnabled, &e.diLevel, &e.doLevel, &e.csLevel, &e.clkLevel});
  DoAll<u32>(sw, {&e.commandShift, &e.commandBitCount});
  sw.Do(&e.readShift);
  sw.Do(&e.readBitsRemaining);
  sw.Do(&e.readAddress);
  sw.Do(&e.writeShift);
  sw.Do(&e.writeBitsRemaining);
  sw.Do(&e.writeAddress);
  sw.Do(&e.writeAll);
  if (sw.IsWriting())
    return !sw.HasError();
  // The limits bound the serial transfer: at most 9 command bits, 16 data bits and word addresses
  // 0 to 63. A state outside them is refused before anything is committed.
  if (sw.HasError() || e.commandBitCount > 9 || e.readBitsRemaining > 16 || e.writeBitsRemaining > 16 ||
      e.readAddress > 63 || e.writeAddress > 63)
    return false;
  live = std::move(e);
  return true;
}

bool DoFlashSection(StateWrapper& sw, GVBoardState& board)
{
  GVSharpFlash& sharp = board.sharpFlash;
  GVFujitsuFlash& fujitsu = board.fujitsuFlash;
  bool sharpPresent = sharp.present;
  bool fujitsuPresent = fujitsu.present;
  sw.Do(&sharpPresent);
  sw.Do(&fujitsuPresent);
  // The presence flags decide which fields follow, so a state from a board with other flash chips
  // is refused before its fields could be read out of step.
  if (sw.HasError() || sharpPresent != sharp.present || fujitsuPresent != fujitsu.present)
    return false;

  // The locals start from the live values. For an absent chip nothing is read, and the checks and
  // the write-back below then see the values the board already had.
  u8 mode = sharp.mode;
  u16 status = sharp.status;
  u64 busyUntil = sharp.busyUntil;
  bool lockBit = sharp.lockBit != 0;
  u8 recovery = sharp.recoveryState;
  if (sharpPresent)
  {
    sw.Do(&mode);
    sw.Do(&status);
    sw.Do(&busyUntil);
    sw.Do(&lockBit);
    sw.Do(&recovery);
  }
  std::array<u8, GV_FUJITSU_CHIP_COUNT> modes = fujitsu.chipModes;
  u32 address = fujitsu.address;
  if (fujitsuPresent)
  {
    for (u8& chip_mode : modes)
      sw.Do(&chip_mode);
    sw.Do(&address);
  }
  if (sw.IsWriting())
    return !sw.HasError();
  // 4 is the highest recovery step in use, the running one set by `UpdateGVFrame`.
  if (sw.HasError() || mode > 5 || recovery > 4 ||
      std::any_of(modes.begin(), modes.end(), [](u8 m) { return m > 7; }))
    return false;
  sharp.mode = mode;
  sharp.status = status;
  sharp.busyUntil = busyUntil;
  sharp.lockBit = lockBit ? 1 : 0;
  sharp.recoveryState = recovery;
  fujitsu.chipModes = modes;
  fujitsu.address = address;
  return true;
}

// Fields left out, such as `heartRateBpm` and `stickerCount`, keep the live board's values,
// because the caller passes a copy of the live printer.
void DoTokimekiFields(StateWrapper& sw, GVPrinterState& c)
{
  sw.Do(&c.printerIdWord);
  sw.Do(&c.printerIdClockLevel);
  sw.Do(&c.heartBeatLine);
  sw.Do(&c.framesToNextBeat);
  sw.Do(&c.beatLowFrames);
  sw.Do(&c.statusCommandBits);
  sw.Do(&c.statusClockCount);
  sw.Do(&c.statusClockLevel);
  sw.Do(&c.statusCommand);
  sw.Do(&c.statusShift);
  sw.Do(&c.packetLineLevel);
  sw.DoBytes(c.packetBytes, sizeof(c.packetBytes));
  sw.Do(&c.packetBitIndex);
  sw.Do(&c.packetByteCount);
  sw.Do(&c.packetPulseStart);
  sw.Do(&c.printing);
  sw.Do(&c.printBusyFrames);
}

bool DoCabinetSection(StateWrapper& sw, GVBoardState& board)
{
  GVCabinetState& shared = g_gv_cabinet;
  std::array<u16, 2> latchX, latchY;
  std::array<u32, 4> reserved;
  bool resetLatched;
  {
    // The lock covers only the copying, here and at the commit below, so it is not held while the
    // state is read or written. The accumulators are not saved, only the latched counts.
    std::lock_guard lock(shared.trackballMutex);
    latchX = shared.trackballLatchX;
    latchY = shared.trackballLatchY;
    reserved = shared.trackballReserved;
    resetLatched = shared.trackballResetLatched;
  }
  DoAll<u16>(sw, {&latchX[0], &latchX[1], &latchY[0], &latchY[1]});
  for (u32& word : reserved)
    sw.Do(&word);
  sw.Do(&resetLatched);
  u32 watchdog = board.watchdogCountdown;
  sw.Do(&watchdog);
  bool tokimeki = board.printer.tokimekiPresent;
  sw.Do(&tokimeki);
  if (sw.HasError() || tokimeki != board.printer.tokimekiPresent)
    return false;
  GVPrinterState printer = board.printer;
  if (tokimeki)
    DoTokimekiFields(sw, printer);
  if (sw.IsWriting())
    return !sw.HasError();
  // `packetBytes` has six entries, so a larger byte count could index past it.
  if (sw.HasError() || printer.packetByteCount > 6 || printer.packetBitIndex > 8)
    return false;
  {
    std::lock_guard lock(shared.trackballMutex);
    shared.trackballLatchX = latchX;
    shared.trackballLatchY = latchY;
    shared.trackballReserved = reserved;
    shared.trackballResetLatched = resetLatched;
  }
  board.watchdogCountdown = watchdog;
  board.printer = printer;
  ResetTokimekiPrinterState();
  return true;
}

} // namespace

bool InitializeGV(const BIOS::Image& bios, const KonamiGVContent& content, std::string_view persistence_directory,
                  Error* error)
{
  // The former board is closed before the new content is looked at, so any failure below leaves no
  // board active.
  ShutdownBoard();

  const GVGameDefinition* definition = content.definition;
  if (!definition || content.set_name != definition->setName || content.chd_path.empty() ||
      bios.data.size() != GV_BIOS_SIZE)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "InitializeGV", "KonamiGV.Lifecycle initialization_failed reason='invalid_content'");
    return Fail(error, "Invalid Konami GV lifecycle initialization data.");
  }

  GVBoardState board;
  board.definition = definition;
  board.canonicalSet = definition->setName;
  board.title = definition->title;
  board.hardwareProfile = definition->hardwareProfile;
  board.biosImage = bios.data;
  board.eeprom.defaultImage = content.eeprom;
  board.chdPath = content.chd_path;
  // Set before the hooks are installed, since `InstallHooks` and the input reads test this flag
  // and not the profile name.
  board.printer.tokimekiPresent = (board.hardwareProfile == "konamigv_tokimeki");
  if (!PrepareBoard(board, persistence_directory, error))
    return false;

  // The size check above guarantees that the image holds all the bytes copied here. The copy is
  // skipped while the BIOS memory is not allocated.
  if (Bus::g_bios_base)
    std::memcpy(Bus::g_bios_base, board.biosImage.data(), GV_BIOS_SIZE);
  // `ResetBoard` ignores a board without this flag. It is set before the move, so the live record
  // already carries it when its address goes into the hooks.
  board.dispatchActive = true;
  g_gv_board.reset();
  GVBoardState& live = g_gv_board.emplace(std::move(board));
  InstallHooks(live);
  SIO::Reset();
  KonamiGVScsi::Initialize();

  INFO_LOG("KonamiGV.Lifecycle initialized canonical_set='{}' title='{}' hardware_profile='{}' "
           "persistence_directory='{}'",
           live.canonicalSet, live.title, live.hardwareProfile, live.persistenceDirectory);
  VERBOSE_LOG("KonamiGV.Lifecycle bios_installed canonical_set='{}'", live.canonicalSet);
  VERBOSE_LOG("KonamiGV.Media opened canonical_set='{}' tracks={} lba_count={} data_track={} start_lba={} length={}",
              live.canonicalSet, live.disc->GetTrackCount(), live.disc->GetLBACount(), live.dataTrackNumber,
              live.dataTrackStart, live.dataTrackLength);
  VERBOSE_LOG("KonamiGV.EXP1 dispatch_activated canonical_set='{}' scsi='0x1F000000-0x1F00001F' "
              "inputs='0x1F100000-0x1F100007' eeprom='0x1F180000-0x1F1800FF' sharp='0x1F380000-0x1F3FFFFF' "
              "board_io='0x1F680000-0x1F6800FF' watchdog='0x1F780000-0x1F780003'",
              live.canonicalSet);
  return true;
}

// The entries point straight into the live board, so they must not be used after `ShutdownBoard`.
// Flash entries appear only for chips the board has; without a board the list stays as it was.
void GetGVNVRAMRegions(std::vector<Arcade::NVRAMComponent>& components)
{
  if (!g_gv_board)
    return;
  GVBoardState& board = *g_gv_board;
  components.push_back({"eeprom", board.eeprom.image.data(), board.eeprom.image.size(), &board.eeprom.persistence});
  if (board.sharpFlash.present)
    components.push_back(
      {"flash", board.sharpFlash.data.data(), board.sharpFlash.data.size(), &board.sharpFlash.persistence});
  if (board.fujitsuFlash.present)
  {
    static constexpr std::string_view NAMES[GV_FUJITSU_CHIP_COUNT] = {"flash0", "flash1", "flash2", "flash3"};
    for (u32 chip = 0; chip < GV_FUJITSU_CHIP_COUNT; chip++)
      components.push_back({NAMES[chip], board.fujitsuFlash.chips[chip].data(), board.fujitsuFlash.chips[chip].size(),
                            &board.fujitsuFlash.persistence[chip]});
  }
}

// Used for both saving and loading, so the section order is part of the format. Each section
// commits on its own: if a later one fails to load, the earlier ones already hold the loaded
// values.
bool DoGVState(StateWrapper& sw)
{
  if (!g_gv_board)
    return false;
  GVBoardState& board = *g_gv_board;
  if (!sw.DoMarker("GVSCSI") || !KonamiGVScsi::DoState(sw))
    return false;
  if (!sw.DoMarker("GVCDROM") || !KonamiGVCDROM::DoState(sw))
    return false;
  if (!sw.DoMarker("GVEEPROM") || !DoEEPROMSection(sw, board.eeprom))
    return false;
  if (!sw.DoMarker("GVFlash") || !DoFlashSection(sw, board))
    return false;
  if (!sw.DoMarker("GVCabinet") || !DoCabinetSection(sw, board))
    return false;
  return !sw.HasError();
}

} // namespace Konami
