// The Namco System 11 board's life cycle: building it from its content, the machine reset, the
// shutdown, the AT28C16 settings file and the board's save-state sections.
#include "core/arcade/arcade_input_private.h"
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/namco_system11/namco_system11_board.h"
#include "core/arcade/persistence_image.h"
#include "core/arcade_save_state.h"
#include "core/board_hooks.h"
#include "core/bus.h"
#include "core/emu_folders.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>

LOG_CHANNEL(NamcoSystem11);

namespace NamcoSystem11 {
namespace {

constexpr std::string_view EEPROM_NAME = "at28c16";
constexpr u32 PROGRAM_COPY_SIZE = 0x80000;

// The mutex and the hook table live here and not in BoardState, so they outlast each board and
// their addresses stay valid. BuildBoard sets board and active together, and DestroyBoard clears
// both.
struct State
{
  std::unique_ptr<BoardState> board;
  bool active = false;
  std::mutex mutex;
  BoardHooks::NamcoSystem11 hooks = {};
};
State s_state;

void ResetBoard();
void ShutdownBoard();

// Adapts WriteGunInterface to the hook's signature by dropping the first argument.
void WriteGunInterfaceHook(u32, u32 offset, u32 value)
{
  WriteGunInterface(offset, value);
}

// Stops the run event and forgets the cycles owed, but leaves the core's registers and the running
// totals alone. It needs an existing board, as s_state.board is dereferenced without a check.
void CancelC76Event()
{
  BoardState& board = *s_state.board;
  if (board.c76_event)
    board.c76_event->Deactivate();
  board.c76_cycle_remainder = 0;
  board.c76_clock_divisor = 0;
  board.c76_cycle_balance = 0;
}

// The OR forms an address only because pg already holds the bank above the low 16 bits: pg
// 0x010000 with pc 0x8000 gives 0x018000.
u32 GetC76PC()
{
  const M37710::Registers& regs = s_state.board->c76_core->GetRegisters();
  return regs.pg | regs.pc;
}

// The input thread forwards trackball motion while these flags say a Family Bowl board runs; they
// change under the input lock it holds, so the board is never torn down under its feet.
void SetTrackballFlags(bool running, bool trackball)
{
  std::lock_guard lock(ArcadeInput::g_input_state.mutex);
  g_trackball_flags.running = running ? 1 : 0;
  g_trackball_flags.trackball = trackball ? 1 : 0;
}

// Several hooks are raw pointers into the board's vectors and arrays. Those buffers must not be
// reallocated while the hooks are installed, and the table has to be filled again for each new
// board.
void InstallHooks(BoardState& board)
{
  BoardHooks::NamcoSystem11& hooks = s_state.hooks;
  hooks = {};
  hooks.banked_rom = board.content.banked.data();
  hooks.banked_rom_size = static_cast<u32>(board.content.banked.size());
  hooks.rom_bank = board.rom_bank.data();
  hooks.read_gun_registers = board.content.gun_interface ? ReadGunRegisters : nullptr;
  hooks.write_rom8_upper_bank = WriteROM8UpperBank;
  hooks.write_gun_interface = WriteGunInterfaceHook;
  hooks.write_rom8_bank = WriteROM8Bank;
  hooks.shared_ram = board.shared_ram.data();
  hooks.render_audio = RenderAudio;
  hooks.eeprom = {.data = board.eeprom_image.data(),
                  .busy = &board.eeprom_busy,
                  .busy_deadline = &board.eeprom_busy_until,
                  .last_written = &board.eeprom_last_byte,
                  .dirty = &board.eeprom_dirty};
  hooks.full_reset_request = &board.c76_reset_requested;
  hooks.cancel_c76_event = CancelC76Event;
  hooks.get_c76_pc = GetC76PC;
  hooks.has_trackball = board.content.family_bowl;
  hooks.reset = ResetBoard;
  hooks.shutdown = ShutdownBoard;
  BoardHooks::Install(&hooks);
  // The input thread is let in last, when the board and its hooks are complete.
  SetTrackballFlags(true, board.content.family_bowl);
}

// The sizes must match exactly, because later steps copy fixed amounts. The C443 flag selects
// which banked size is expected, and the I/O MCU image is checked only for Family Bowl.
bool IsContentValid(const LoadedContent& content)
{
  return !content.set_name.empty() && content.program.size() == PROGRAM_SIZE &&
         content.banked.size() == (content.c443 ? C443_BANKED_SIZE : BANKED_SIZE) &&
         content.c76_internal.size() == C76_INTERNAL_SIZE && content.c76.size() == C76_SIZE &&
         content.c352.size() == C352_SIZE && (!content.family_bowl || content.iomcu.size() == IOMCU_SIZE);
}

// The trackball flags are cleared first, under the input lock, so that the input thread has
// stopped forwarding motion before the board is freed. It also works on a half-built board whose
// hooks were never installed, which Initialize relies on.
void DestroyBoard()
{
  SetTrackballFlags(false, false);
  g_board = nullptr;
  s_state.board.reset();
  s_state.active = false;
  BoardHooks::Install(static_cast<const BoardHooks::NamcoSystem11*>(nullptr));
}

void RecordEEPROM(BoardState& board, std::span<const u8> bytes)
{
  ArcadePersistence::RecordFile(board.eeprom_record, board.eeprom_path, bytes);
}

bool WriteEEPROMFile(const BoardState& board, Error* error = nullptr)
{
  return ArcadePersistence::WriteSetFile(board.nvram_directory, board.eeprom_path, board.eeprom_image, error);
}

// Writes the image only when it has changed and no state load is in progress. A skipped or failed
// write leaves eeprom_dirty set, so a later call tries again.
void SaveEEPROM(BoardState& board)
{
  if (!board.eeprom_dirty || System::IsArcadeStateLoadInProgress())
    return;
  const std::string& set = board.content.set_name;
  Error error;
  if (!WriteEEPROMFile(board, &error))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "SaveEEPROM", "System 11 AT28C16 save failed canonical_set='{}' path='{}'.",
                       set, board.eeprom_path);
    ArcadePersistence::ReportSaveFailure(board.eeprom_path, error);
    return;
  }
  // The record is renewed only after the write succeeded, so it keeps describing what is on disk.
  RecordEEPROM(board, board.eeprom_image);
  board.eeprom_dirty = false;
  VERBOSE_LOG("System 11 AT28C16 saved canonical_set='{}' path='{}'.", set, board.eeprom_path);
}

// The players' controls and converters the layout wires to the C76.
void WireC76(BoardState& board)
{
  M37710& core = *board.c76_core;
  core.SetMemoryCallbacks(C76Read8, C76Write8, C76Read16, C76Write16);
  // The serial observer feeds OnM139Command, which only Family Bowl needs; for other sets it is
  // left unset.
  if (board.content.family_bowl)
    core.SetSerialObserver(OnM139Command);
  core.SetPortCallbacks(8, nullptr, OnC76Port8Write);
  for (u32 channel = 0; channel < M37710::NUM_AD_CHANNELS; channel++)
    core.SetADCallback(channel, GetADReader(board.content.input_layout, channel));
}

// Sets the period, the interval and the next run to the same value, whatever the event was using
// before.
void ScheduleC76(BoardState& board)
{
  board.c76_event->SetPeriod(C76_EVENT_PERIOD);
  board.c76_event->SetInterval(C76_EVENT_PERIOD);
  board.c76_event->Schedule(C76_EVENT_PERIOD);
}

// Besides the clock conversion this clears the interrupt pacing and the counters that the shutdown
// log prints. The next interrupt is INT0 again after each reset.
void ClearC76Timing(BoardState& board)
{
  board.c76_reset_requested = false;
  board.c76_cycle_remainder = 0;
  board.c76_clock_divisor = 0;
  board.c76_cycle_balance = 0;
  board.c76_total_cycles = 0;
  board.c76_callbacks = 0;
  board.unmapped_access_logged = false;
  board.irq_countdown = 0;
  board.irq0_count = 0;
  board.irq2_count = 0;
  g_next_irq_is_int0 = true;
}

void ResetFamilyBowl(BoardState& board)
{
  board.m139_command = 0;
  board.m139_data_left = 0;
  board.m139_skew = {};
  board.throw_state = 0;
  board.throw_delay = 0;
  board.sensor_state = 0;
  // The lock is held to the end of the function and covers the throw, report and roll fields
  // below, the group that DoFamilyBowlSection also handles under this mutex.
  std::lock_guard lock(s_state.mutex);
  board.throw_dx = board.throw_dy = 0;
  board.throw_samples = board.throw_samples_seen = board.throw_idle = 0;
  board.throw_armed = board.report_sending = false;
  board.report_index = 0;
  board.report = {};
  board.roll_dx = board.roll_dy = 0;
  board.roll_samples = board.roll_samples_seen = 0;
  board.roll_delay = board.roll_state = board.roll_repeat = 0;
  board.roll_reply_a = board.roll_reply_b = 0x7F;
}

// The event is stopped before its timing is cleared and restarted after the core's reset, so the
// first slice comes one full period later. Shared RAM and the EEPROM image are not touched.
void ResetBoard()
{
  if (!s_state.active)
    return;
  BoardState& board = *s_state.board;
  board.rom_bank = {};
  board.rom_upper_bank = 0;
  board.c352.Reset();
  ResetFamilyBowl(board);
  if (board.c76_event)
    board.c76_event->Deactivate();
  ClearC76Timing(board);
  if (board.c76_core)
  {
    board.c76_core->Reset();
    ScheduleC76(board);
  }
}

// Does nothing without an active board, so Initialize can call it unconditionally. The log line
// and SaveEEPROM both read the board and therefore come before DestroyBoard.
void ShutdownBoard()
{
  if (!s_state.active)
    return;
  BoardState& board = *s_state.board;
  if (board.c76_event)
    board.c76_event->Deactivate();
  DEV_LOG("System 11 C76 shutdown callbacks={} total_cycles={} cycle_balance={} irq0={} irq2={} pc=0x{:06X}.",
          board.c76_callbacks, board.c76_total_cycles, board.c76_cycle_balance, board.irq0_count, board.irq2_count,
          board.c76_core ? GetC76PC() : 0u);
  SaveEEPROM(board);
  DestroyBoard();
}

// Builds the board after the content passed its checks; false leaves no board.
bool BuildBoard(LoadedContent content, Error* error)
{
  s_state.board = std::make_unique<BoardState>();
  s_state.active = true;
  // g_board is published before the rest is built. A failure further down returns with the board
  // still allocated, and Initialize then calls DestroyBoard.
  g_board = s_state.board.get();
  BoardState& board = *s_state.board;
  board.content = std::move(content);
  board.shared_ram.fill(0);
  if (!LoadEEPROM(error))
    return false;
  board.irq_countdown = 0;
  // This flag is a global outside BoardState, so a new board does not reset it by being
  // constructed.
  g_next_irq_is_int0 = true;
  board.irq0_count = 0;
  board.irq2_count = 0;

  board.c76_core = std::make_unique<M37710>();
  // The copy below writes as many bytes as the source holds, so the size must be right before it
  // runs.
  if (board.content.c76_internal.size() != C76_INTERNAL_SIZE)
  {
    Error::SetStringView(error, "Failed to load the Namco C76 internal ROM into the M37702 core.");
    return false;
  }
  std::copy(board.content.c76_internal.begin(), board.content.c76_internal.end(), board.c76_core->InternalROM().begin());
  board.c76_core->SetInternalROMPresent(true);
  WireC76(board);
  board.c76_core->Reset();

  board.c76_event = CreateC76Event();
  board.c76_event->Schedule(C76_EVENT_PERIOD);
  VERBOSE_LOG("Namco System 11 memory initialized. C76 core='M37702' clock_hz={} reset_pc=0x{:06X}.", C76_CLOCK,
              GetC76PC());
  return true;
}

// The order of these calls is the layout of the section. Of the EEPROM only the busy state and
// last written byte are carried, not its cells.
void DoBoardSection(StateWrapper& sw, BoardState& board)
{
  sw.DoByteArray(board.rom_bank.data(), board.rom_bank.size());
  sw.Do(&board.rom_upper_bank);
  sw.Do(&board.test_switch_latch);
  sw.Do(&board.c76_reset_requested);
  sw.Do(&board.eeprom_busy);
  sw.Do(&board.eeprom_last_byte);
  sw.Do(&board.eeprom_busy_until);
}

void DoC352Section(StateWrapper& sw, BoardState& board)
{
  for (C352::Voice& voice : board.c352.voices)
    C352::DoVoiceState(sw, voice);
  sw.Do(&board.c352.control);
  sw.Do(&board.c352.noise);
  // Every busy voice plays on this board: the loaded flags say which.
  if (sw.IsReading())
    board.c352.active_voices = board.c352.BusyVoices();
}

// The event's active flag is handed back to the caller and not applied here, because DoState
// touches the event only after all sections have been read and checked.
bool DoC76Section(StateWrapper& sw, BoardState& board, bool* event_active)
{
  sw.DoByteArray(board.shared_ram.data(), board.shared_ram.size());
  sw.Do(&board.c76_cycle_remainder);
  sw.Do(&board.c76_clock_divisor);
  sw.Do(&board.c76_cycle_balance);
  sw.Do(&board.irq_countdown);
  sw.Do(&g_next_irq_is_int0);
  *event_active = board.c76_event->IsActive();
  sw.Do(event_active);
  return !sw.HasError() && board.c76_core->DoState(sw);
}

bool DoFamilyBowlSection(StateWrapper& sw, BoardState& board)
{
  // The family_bowl flag goes through the stream ahead of the other fields; for other sets the
  // section ends right after it.
  if (!ArcadeSaveState::DoCompared(sw, board.content.family_bowl))
    return false;
  if (!board.content.family_bowl)
    return true;
  sw.Do(&board.m139_command);
  sw.Do(&board.m139_data_left);
  sw.DoBytes(board.m139_skew.data(), board.m139_skew.size());
  sw.Do(&board.throw_state);
  sw.Do(&board.throw_delay);
  sw.Do(&board.sensor_state);
  sw.Do(&board.attract_state);
  sw.Do(&board.attract_delay);
  std::lock_guard lock(s_state.mutex);
  sw.Do(&board.throw_idle);
  sw.Do(&board.throw_armed);
  sw.Do(&board.report_sending);
  sw.Do(&board.report_index);
  sw.DoByteArray(board.report.data(), board.report.size());
  sw.Do(&board.roll_delay);
  sw.Do(&board.roll_state);
  sw.Do(&board.roll_repeat);
  sw.Do(&board.roll_reply_a);
  sw.Do(&board.roll_reply_b);
  return !sw.HasError();
}

// A loaded state the board could not run from: indexes past their tables, a countdown longer than
// the interrupt period, or more C76 cycles owed than one callback gives.
bool IsLoadedStateInRange(const BoardState& board)
{
  // A report_index equal to REPORT_SIZE is accepted for a finished report, but not while
  // report_sending is set, since the next byte would lie past the end. The cycle balance has only
  // an upper limit here.
  return board.m139_data_left <= 2 && board.report_index <= REPORT_SIZE &&
         !(board.report_sending && board.report_index >= REPORT_SIZE) && board.irq_countdown <= IRQ_PERIOD &&
         board.c76_cycle_balance <= static_cast<s64>(C76_MAX_CYCLES_PER_RUN);
}

} // namespace

// A non-owning pointer to the board in s_state: BuildBoard sets it and DestroyBoard clears it
// before freeing the board.
BoardState* g_board = nullptr;

// ResetFamilyBowl and DoFamilyBowlSection lock this same mutex. It is not recursive, so a caller
// holding it must not reset the board or run its save state.
std::mutex& GetBoardMutex()
{
  return s_state.mutex;
}

bool Initialize(LoadedContent content, Error* error)
{
  // Both checks come before the running board is shut down, so refused content leaves that board
  // as it was.
  if (!IsContentValid(content))
  {
    Error::SetStringView(error, "Invalid Namco System 11 ROM content.");
    return false;
  }
  if (!Bus::g_bios_base)
  {
    Error::SetStringView(error, "System 11 cannot install its program ROM before Bus initialization.");
    return false;
  }
  // A running board is shut down first, which keeps its settings.
  ShutdownBoard();
  // The copy has to happen while content still owns the ROM, as BuildBoard takes it by move.
  std::memcpy(Bus::g_bios_base, content.program.data(), PROGRAM_COPY_SIZE);

  if (!BuildBoard(std::move(content), error))
  {
    DestroyBoard();
    return false;
  }
  InstallHooks(*s_state.board);
  return true;
}

// A missing file is created from an image of 0xFF bytes, an existing one is loaded, and one of
// another size fails the boot without being overwritten. Initialize has already shut down the
// previous board, so when the same set is restarted its saved settings are what gets read here.
bool LoadEEPROM(Error* error)
{
  BoardState& board = *s_state.board;
  const std::string& set = board.content.set_name;
  board.nvram_directory = Path::Combine(Path::Combine(EmuFolders::DataRoot, "nvram"), set);
  board.eeprom_path = Path::Combine(board.nvram_directory, EEPROM_NAME);
  board.eeprom_dirty = false;
  board.eeprom_busy = false;
  board.eeprom_last_byte = 0xFF;
  board.eeprom_busy_until = 0;
  board.eeprom_image.fill(0xFF);
  board.eeprom_record = {};

  const char* result = "loaded";
  const ArcadePersistence::BoardFile file =
    ArcadePersistence::ReadBoardFile(board.eeprom_path, {EEPROM_CELLS, EEPROM_FILE_SIZE});
  if (file.Exists())
  {
    if (!file.Loaded())
    {
      // RefuseNotAFile gets the first chance to set the error; the size message is used only when
      // it returns false.
      if (!ArcadePersistence::RefuseNotAFile(file, "Namco System 11 AT28C16", board.eeprom_path, error))
      {
        Error::SetStringFmt(error, "Namco System 11 AT28C16 '{}' has invalid size {}; expected {} or {} bytes.",
                            board.eeprom_path, file.size, EEPROM_CELLS, EEPROM_FILE_SIZE);
      }
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "LoadEEPROM",
                         "System 11 AT28C16 malformed persistence path='{}' actual_size={} expected_size={} or {}.",
                         board.eeprom_path, file.size, EEPROM_CELLS, EEPROM_FILE_SIZE);
      return false;
    }
    std::copy(file.data.begin(), file.data.end(), board.eeprom_image.begin());
    // A file of only EEPROM_CELLS bytes fills the front of the image and leaves the rest at 0xFF.
    // Marking it dirty makes the next save write the full EEPROM_FILE_SIZE.
    board.eeprom_dirty = (file.size != EEPROM_FILE_SIZE);
    // The record takes the bytes read and not the padded image, so that it matches the file as it
    // is now.
    RecordEEPROM(board, file.data);
  }
  else
  {
    if (!WriteEEPROMFile(board))
    {
      Error::SetStringFmt(error, "Failed to create Namco System 11 AT28C16 persistence '{}'.", board.eeprom_path);
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "LoadEEPROM",
                         "System 11 AT28C16 persistence create failed canonical_set='{}' path='{}'.", set,
                         board.eeprom_path);
      return false;
    }
    RecordEEPROM(board, board.eeprom_image);
    result = "initialized";
  }
  VERBOSE_LOG("System 11 AT28C16 {} canonical_set='{}' path='{}'.", result, set, board.eeprom_path);
  return true;
}

// The component points into the board's own image and record, so it is valid only until the board
// is destroyed.
bool GetAT28C16Component(Arcade::NVRAMComponent* component)
{
  BoardState* board = GetBoard();
  if (!board)
    return false;
  *component = {.name = EEPROM_NAME,
                .data = board->eeprom_image.data(),
                .size = board->eeprom_image.size(),
                .persistence = &board->eeprom_record};
  return true;
}

// Each section starts with its own marker, and the first failure ends the call. Values are loaded
// straight into the running board, so a false return can leave it partly loaded.
bool DoState(StateWrapper& sw)
{
  BoardState* board = GetBoard();
  if (!board || !board->c76_core || !board->c76_event)
    return false;

  bool event_active = false;
  if (!sw.DoMarker("S11Board"))
    return false;
  DoBoardSection(sw, *board);
  if (!sw.DoMarker("S11C352"))
    return false;
  DoC352Section(sw, *board);
  if (!sw.DoMarker("S11C76") || !DoC76Section(sw, *board, &event_active))
    return false;
  if (!sw.DoMarker("S11FamilyBowl") || !DoFamilyBowlSection(sw, *board))
    return false;
  if (sw.IsWriting())
    return !sw.HasError();

  // The ranges are checked once all sections are in, and before the event can run the core on the
  // loaded values.
  if (sw.HasError() || !IsLoadedStateInRange(*board))
    return false;
  // These sections store only whether the event was active, so an active one is restarted a full
  // period ahead.
  if (event_active)
    board->c76_event->Schedule(C76_EVENT_PERIOD);
  else
    board->c76_event->Deactivate();
  board->gun_outputs_valid = false;
  return true;
}

} // namespace NamcoSystem11
