// Arcade save states as saved where the machine was reset: a synthetic set of one board variant is
// booted once per process (VORLAX_FUZZ_ARCADE_BOARD names it, by default the first below), run until
// its board resets it at a frame end (or, for a board without a reset of its own, until the user's
// Reset between frames), and saved there. The input edits the part of that state from the board's
// section on (the board, the schedule, the clock section and the achievements block), after the
// console devices, which the state-section target covers: the variant's byte, a 32-bit little-endian
// offset into that part, a 16-bit count of its bytes from there to drop, then the bytes put in their
// place. A state that loads must end each frame within the GPU's reach and is run for a few frames; a
// board's stop of the machine (a SCSI command it does not support) ends the run early. A state that does not
// load must give its reason, and is followed by the saved state, as the rollback of a failed load does.
// With VORLAX_FUZZ_SEED_DIR set, seeds of the saved bytes from each section marker on are written
// there first.
#include "core/arcade/namco_system11/namco_system11_board.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/board_hooks.h"
#include "core/save_state.h"
#include "core/system.h"
#include "core/system_hooks.h"
#include "core/timing_event.h"

#include "support/gq_machine.h"
#include "support/gv_machine.h"
#include "support/namco_system10_game_set.h"
#include "support/namco_system11_boot_set.h"
#include "support/s12_boot_set.h"
#include "support/temp_dir.h"
#include "support/zn_machine.h"
#include "support/zn_sound_samples.h"

#include "util/mp3_fixtures.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Frames a board may take to boot and reset itself.
constexpr u32 MAX_FRAMES_TO_RESET = 200;
// Frames run after a state loads.
constexpr u32 FRAMES_AFTER_LOAD = 3;

struct Family
{
  const char* name;
  // Boots the set; the machine is kept for the life of the process.
  bool (*boot)(Error* error);
  // Asks for the reset, at a frame end; null when the set's program asks for it itself, or when
  // the board has no reset of its own and the user's Reset stands in for it.
  void (*request_reset)();
  bool reset_by_user = false;
};

std::unique_ptr<TestSupport::ZNMachine> s_zn_machine;
std::unique_ptr<TestSupport::GVMachine> s_gv_machine;
std::unique_ptr<TestSupport::GQMachine> s_gq_machine;

// A file state's load resets the recompilers' code buffers, which would cost more than the load.
void UseInterpreter(MemorySettingsInterface& settings)
{
  settings.SetStringValue("CPU", "ExecutionMode", "Interpreter");
}

// Boots a copy of the set, which is made once per process (a restart boots it again).
template<TestSupport::ZNSet (*MakeSet)()>
bool BootZNShape(Error* error)
{
  static const TestSupport::ZNSet set = MakeSet();
  if (set.roms.empty())
  {
    Error::SetStringView(error, "The synthetic set's programs are missing.");
    return false;
  }
  s_zn_machine = std::make_unique<TestSupport::ZNMachine>();
  UseInterpreter(s_zn_machine->Settings());
  return s_zn_machine->Boot(set, error);
}

TestSupport::ZNSet S10WatchdogSet()
{
  return TestSupport::MakeNS10BootSet(TestSupport::NS10BootMode::WatchdogArmedOnce);
}
TestSupport::ZNSet FX1BSet()
{
  return TestSupport::MakeZNFX1BSet("zn_zoom_game_loop.bin");
}
TestSupport::ZNSet QSoundSet()
{
  return TestSupport::MakeZNCapcomSet(true);
}
TestSupport::ZNSet AtlusSet()
{
  return TestSupport::MakeZNAtlusSet("zn_sound_game_loop.bin", "zn_atlus_sound.bin",
                                     TestSupport::SineSampleROM(8 * 1024 * 1024));
}
TestSupport::ZNSet EightingSet()
{
  return TestSupport::MakeZNEightingSet("zn_eighting_game_loop.bin", "zn_eighting_sound.bin",
                                        TestSupport::SineSampleROM(4 * 1024 * 1024));
}
TestSupport::ZNSet FX1ASet()
{
  return TestSupport::MakeZNFX1ASet("zn_fx1a_boot.bin", "zn_fx1a_sound.bin");
}
TestSupport::ZNSet TecmoCBAJSet()
{
  return TestSupport::MakeZNTecmoCBAJSet("zn_sound_game_loop.bin", "zn_cbaj_sound.bin",
                                         TestSupport::SineSampleROM(8 * 1024 * 1024));
}
TestSupport::ZNSet TimeWarnerSet()
{
  return TestSupport::MakeZNTimeWarnerSet("zn_game_loop.bin");
}
TestSupport::ZNSet S10PDriveSet()
{
  return TestSupport::MakeNS10PDriveSet(TestSupport::NS10BootMode::WatchdogArmedOnce);
}
// The MEM(P3) game plays a second of a 1 kHz tone that lame encodes; empty when lame fails.
TestSupport::ZNSet S10MemP3Set()
{
  const TestSupport::TempDir folder;
  const std::vector<u8> song =
    MP3Test::EncodeWithLame(folder.Path(), {44100, 2, 1.0, MP3Test::SignalKind::Tone1kHz}, {"-b", "128"});
  return song.empty() ? TestSupport::ZNSet() : TestSupport::MakeNS10GameSet(song, 0x40, 0x40);
}

TestSupport::ZNSet S12CDXASet()
{
  return TestSupport::MakeSystem12CDXAGameSet();
}

// The GV set, with its synthetic disc, is made once as well; the GQ machine writes its own small set.
bool BootGV(Error* error)
{
  static const TestSupport::GVSet set = TestSupport::MakeGVBootSet();
  s_gv_machine = std::make_unique<TestSupport::GVMachine>();
  UseInterpreter(s_gv_machine->Settings());
  return s_gv_machine->Boot(set, error);
}
bool BootGQ(Error* error)
{
  s_gq_machine = std::make_unique<TestSupport::GQMachine>();
  UseInterpreter(s_gq_machine->Settings());
  return s_gq_machine->Boot(error);
}

// The order gives each variant its input byte, which the committed seeds carry.
const std::array FAMILIES = {
  // The C76's port 8 edge, written as the firmware writes it.
  Family{"s11", BootZNShape<TestSupport::MakeS11BootSet>,
         [] {
           M37710& core = *NamcoSystem11::GetBoard()->c76_core;
           core.Write8(0x14, 0x02);
           core.Write8(0x12, 0x02);
           core.Write8(0x12, 0x00);
         }},
  // The program arms the watchdog once and lets it run out.
  Family{"s10", BootZNShape<S10WatchdogSet>, nullptr},
  // The program asks for the RAM-preserving warm boot after its feed.
  Family{"s12", BootZNShape<TestSupport::MakeSystem12GameSet>, nullptr},
  // The Taito FX-1B board's MB3773 running out.
  Family{"zn", BootZNShape<FX1BSet>, [] { SonyZN::TaitoWatchdogEventCallback(nullptr, 0, 0); }},
  // The GV watchdog's last frame.
  Family{"gv", BootGV, [] { *BoardHooks::g_installed.konami_gv->watchdog_counter = 1; }},
  // The GQ board: SCSI hard disk, NCR53CF96, EEPROM, K056800, PCM RAM, sound CPU and K054539s.
  Family{"gq", BootGQ, nullptr, true},
  // The ZN sound boards, each with the BIOS that sends it a command: Capcom QSound, Acclaim RAX,
  // Atlus, Eighting/Raizing, Taito FX-1A (its MB3773 running out) and Tecmo CBAJ (its host FIFOs).
  Family{"qsound", BootZNShape<QSoundSet>, nullptr, true},
  Family{"rax", BootZNShape<TestSupport::MakeZNAcclaimRAXSet>, nullptr, true},
  Family{"atlus", BootZNShape<AtlusSet>, nullptr, true},
  Family{"eighting", BootZNShape<EightingSet>, nullptr, true},
  Family{"fx1a", BootZNShape<FX1ASet>, [] { SonyZN::TaitoWatchdogEventCallback(nullptr, 0, 0); }},
  Family{"cbaj", BootZNShape<TecmoCBAJSet>, nullptr, true},
  // The Time Warner board's ATA drive on its hard-disk CHD, its DS1232 running out.
  Family{"tw", BootZNShape<TimeWarnerSet>, [] { SonyZN::TimeWarnerWatchdogEventCallback(nullptr, 0, 0); }},
  // System 10 with the EXIO board, the P-DRIVE board and the ATAPI CD-ROM; its program arms the
  // watchdog once.
  Family{"s10io", BootZNShape<S10PDriveSet>, nullptr},
  // System 10 with the MEM(P3) board, whose program uploads the decoder's feeder and a song.
  Family{"s10p3", BootZNShape<S10MemP3Set>, nullptr, true},
  // System 12 with the CD-XA board (its SH-2 and CD-ROM drive); the program's warm boot.
  Family{"s12cdxa", BootZNShape<S12CDXASet>, nullptr},
};

size_t s_family = 0;
SaveStateBuffer s_saved;
// Where the board's section starts in the saved state.
size_t s_tail_offset = 0;
std::vector<u8> s_state;

// Whether the console devices hold the saved state's own: true after any load (the edits leave the console part
// as saved, and it loads before the part they make) until a frame runs. While it holds, a load takes only the part
// from the board's section on; the console part, megabytes of RAM and VRAM, would load the same bytes again.
bool s_console_as_saved = false;

// Called once at the next frame end, before the frame-end work that carries out a board's reset.
void (*s_at_frame_end)() = nullptr;
bool s_frame_done = false;
// Whether the board stopped the machine since the last load: no frame follows the stop.
bool s_stopped = false;

void OnFrameDone()
{
  if (void (*call)() = std::exchange(s_at_frame_end, nullptr))
    call();
  s_frame_done = true;
  System::PauseSystem(true);
  System::FrameDone();
}

// A board stops the machine on what it cannot carry out (a SCSI command it does not support), where the
// program ends the session: here the stop ends the frame, and the next input's load restores the
// machine, which a new boot would cost far more than.
void OnControlledStop()
{
  s_frame_done = true;
  s_stopped = true;
  System::PauseSystem(true);
}

// Runs to the next frame end (or the board's stop) and stops paused there.
void RunFrame()
{
  SystemHooks::g_installed.frame_done = &OnFrameDone;
  SystemHooks::g_installed.shutdown_system = &OnControlledStop;
  s_frame_done = false;
  s_console_as_saved = false;
  System::PauseSystem(false);
  while (System::IsValid() && !s_frame_done)
  {
    if (System::IsRunning())
      System::Execute();
    else
      System::PollWhilePaused(false);
  }
}

// The code cache takes SIGSEGV and SIGBUS at start-up for its fastmem faults and hands every other fault
// to the program's crash report, which ends the process before libFuzzer saves the input. The
// interpreter raises no such fault, so the sanitizer's handlers are put back after each boot.
class SanitizerFaultHandlers
{
public:
  SanitizerFaultHandlers()
  {
    sigaction(SIGSEGV, nullptr, &m_segv);
    sigaction(SIGBUS, nullptr, &m_bus);
  }
  void Restore() const
  {
    sigaction(SIGSEGV, &m_segv, nullptr);
    sigaction(SIGBUS, &m_bus, nullptr);
  }

private:
  struct sigaction m_segv = {};
  struct sigaction m_bus = {};
};
const SanitizerFaultHandlers* s_fault_handlers = nullptr;

bool BootFamily(const Family& family, Error* error)
{
  const bool booted = family.boot(error);
  s_fault_handlers->Restore();
  return booted;
}

[[noreturn]] void Fail(const char* what, std::string_view why)
{
  std::fprintf(stderr, "arcade state target: %s: %.*s\n", what, static_cast<int>(why.size()), why.data());
  std::abort();
}

// Runs frames until one ends with the machine reset, which restarts the global tick counter. The
// user's Reset comes between frames, where the hotkey's posted call runs.
bool RunToReset(const Family& family)
{
  for (u32 frame = 0; frame < MAX_FRAMES_TO_RESET; frame++)
  {
    const u64 before = TimingEvents::GetGlobalTickCounter();
    // A few frames first, so that the reset comes after the program started.
    if (frame == 4)
    {
      if (family.reset_by_user)
      {
        System::ResetSystem();
        return TimingEvents::GetGlobalTickCounter() < before;
      }
      s_at_frame_end = family.request_reset;
    }
    RunFrame();
    if (TimingEvents::GetGlobalTickCounter() < before)
      return true;
  }
  return false;
}

// The saved state's bytes from the board section's marker on: its length-led text.
size_t FindTailOffset(std::span<const u8> state)
{
  static constexpr u8 MARKER[] = {6, 0, 0, 0, 'A', 'r', 'c', 'a', 'd', 'e'};
  const auto it = std::search(state.begin(), state.end(), std::begin(MARKER), std::end(MARKER));
  return it == state.end() ? 0 : static_cast<size_t>(it - state.begin());
}

std::span<const u8> SavedTail()
{
  return std::span<const u8>(s_saved.state_data.data() + s_tail_offset, s_saved.state_size - s_tail_offset);
}

// The names of the events the saved state lists, which a strict load has active as saved.
std::vector<std::string> SavedEventNames()
{
  static constexpr u8 MARKER[] = {6, 0, 0, 0, 'E', 'v', 'e', 'n', 't', 's'};
  const std::span<const u8> tail = SavedTail();
  const auto it = std::search(tail.begin(), tail.end(), std::begin(MARKER), std::end(MARKER));
  std::vector<std::string> names;
  // The marker, both tick counters, the count, then each event's name and its times.
  size_t at = static_cast<size_t>(it - tail.begin()) + sizeof(MARKER) + 2 * sizeof(u64);
  const auto read_u32 = [&](size_t from) {
    u32 value = 0;
    if (from + sizeof(value) <= tail.size())
      std::memcpy(&value, tail.data() + from, sizeof(value));
    return value;
  };
  const u32 count = read_u32(at);
  at += sizeof(u32);
  for (u32 i = 0; i < count && at < tail.size(); i++)
  {
    const u32 length = read_u32(at);
    if (at + sizeof(u32) + length > tail.size())
      break;
    names.emplace_back(reinterpret_cast<const char*>(tail.data() + at + sizeof(u32)), length);
    at += sizeof(u32) + length + 2 * sizeof(u64) + 2 * sizeof(s32);
  }
  return names;
}
std::vector<std::string> s_event_names;

// Whether an error was logged since the flag was last cleared: the reason a section gave for a refusal
// that it did not hand to the state's wrapper.
bool s_error_logged = false;

void NoteLoggedError(void*, const char*, const char*, LOGLEVEL level, std::string_view)
{
  s_error_logged |= (level <= LOGLEVEL::Error);
}

// A refused load must say why: the wrapper's reason (the section and its field, or where the data ran
// out) or a section's own error line.
bool LoadState(std::span<u8> state)
{
  s_error_logged = false;
  s_stopped = false;
  const auto refused = [](const StateWrapper& sw)
  {
    if (sw.GetRefusal().empty() && !s_error_logged)
      Fail("refusal", fmt::format("a state refused in section '{}' before byte {} gave no reason", sw.GetSection(),
                                  sw.GetPosition()));
    return false;
  };
  if (s_console_as_saved)
  {
    StateWrapper sw(state.data() + s_tail_offset, state.size() - s_tail_offset, StateWrapper::Mode::Read,
                    s_saved.version);
    return System::DoStateFromBoardSection(sw, false) || refused(sw);
  }
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, s_saved.version);
  const bool loaded = System::DoState(sw, false, false);
  s_console_as_saved = loaded || sw.GetPosition() > s_tail_offset;
  return loaded || refused(sw);
}

bool LoadSavedState()
{
  return LoadState(std::span<u8>(s_saved.state_data.data(), s_saved.state_size));
}

constexpr size_t EDIT_HEADER_SIZE = 7;

// Where the last edited state put its input bytes, from the board's section, and how far it moved what
// followed them; while nothing is built, it stands for no edit at all.
struct EditPlace
{
  size_t offset = 0;
  size_t inserted = 0;
  ptrdiff_t shift = 0;
};
EditPlace s_edit;

// The saved state with the input's edit made to its part from the board's section on, built in place
// over the last one: only the bytes from where either edit starts are written again, and only up to
// where either ends when both moved the rest alike. The part before the board's section is copied once.
bool LoadEditedState(std::span<const u8> input)
{
  const std::span<const u8> saved = SavedTail();
  const size_t offset = std::min<size_t>(input[1] | (input[2] << 8) | (input[3] << 16) | (u32{input[4]} << 24), saved.size());
  const size_t dropped = std::min<size_t>(input[5] | (input[6] << 8), saved.size() - offset);
  const std::span<const u8> bytes = input.subspan(EDIT_HEADER_SIZE);
  const EditPlace edit{offset, bytes.size(), static_cast<ptrdiff_t>(bytes.size()) - static_cast<ptrdiff_t>(dropped)};
  const size_t size = saved.size() - dropped + bytes.size();
  if (s_state.size() < s_tail_offset)
  {
    s_state.assign(s_saved.state_data.data(), s_saved.state_data.data() + s_tail_offset);
    s_state.insert(s_state.end(), saved.begin(), saved.end());
    s_edit = {};
  }
  const size_t start = std::min(s_edit.offset, edit.offset);
  const size_t end = (edit.shift == s_edit.shift) ? std::max(s_edit.offset + s_edit.inserted, edit.offset + edit.inserted) : size;
  s_state.resize(s_tail_offset + size);
  u8* const tail = s_state.data() + s_tail_offset;
  // The new state's bytes over [from, to): the saved ones before the edit, the input's, then the saved ones moved.
  const auto write = [&](size_t from, size_t to) {
    if (from >= to)
      return;
    if (const size_t before = std::min(to, edit.offset); from < before)
      std::memcpy(tail + from, saved.data() + from, before - from);
    if (const size_t first = std::max(from, edit.offset), last = std::min(to, edit.offset + edit.inserted); first < last)
      std::memcpy(tail + first, bytes.data() + (first - edit.offset), last - first);
    if (const size_t first = std::max(from, edit.offset + edit.inserted); first < to)
      std::memcpy(tail + first, saved.data() + static_cast<size_t>(static_cast<ptrdiff_t>(first) - edit.shift), to - first);
  };
  write(start, std::min(end, size));
  s_edit = edit;
  return LoadState(s_state);
}

// Where the section markers (length-led names) of the saved part start.
std::vector<size_t> FindMarkers(std::span<const u8> tail)
{
  std::vector<size_t> markers;
  for (size_t i = 0; i + 4 < tail.size(); i++)
  {
    const u32 length = tail[i] | (tail[i + 1] << 8) | (tail[i + 2] << 16) | (u32{tail[i + 3]} << 24);
    if (length < 3 || length > 32 || i + 4 + length > tail.size())
      continue;
    const auto name = tail.subspan(i + 4, length);
    if (std::all_of(name.begin(), name.end(), [](u8 c) { return std::isalnum(c) || c == '_' || c == ' '; }) &&
        std::isupper(name[0]))
    {
      markers.push_back(i);
    }
  }
  return markers;
}

// A seed per marker: the saved bytes from it to the next (at most 4 KiB) put back in their place.
void WriteSeeds(const char* folder)
{
  constexpr size_t MOST_BYTES = 4096;
  FileSystem::CreateDirectory(folder, true, nullptr);
  const std::span<const u8> tail = SavedTail();
  std::vector<size_t> markers = FindMarkers(tail);
  markers.push_back(tail.size());
  for (size_t i = 0; i + 1 < markers.size(); i++)
  {
    const u32 offset = static_cast<u32>(markers[i]);
    const u16 count = static_cast<u16>(std::min(markers[i + 1] - markers[i], MOST_BYTES));
    std::vector<u8> seed = {static_cast<u8>(s_family),   static_cast<u8>(offset),     static_cast<u8>(offset >> 8),
                            static_cast<u8>(offset >> 16), static_cast<u8>(offset >> 24), static_cast<u8>(count),
                            static_cast<u8>(count >> 8)};
    seed.insert(seed.end(), tail.begin() + offset, tail.begin() + offset + count);
    const std::string path = fmt::format("{}/reset_{}_{:08x}", folder, FAMILIES[s_family].name, offset);
    FileSystem::WriteBinaryFile(path.c_str(), seed.data(), seed.size(), nullptr);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  if (const char* name = std::getenv("VORLAX_FUZZ_ARCADE_BOARD"); name && *name)
  {
    const auto it = std::find_if(FAMILIES.begin(), FAMILIES.end(),
                                 [name](const Family& family) { return std::string_view(family.name) == name; });
    if (it == FAMILIES.end())
    {
      std::fprintf(stderr, "VORLAX_FUZZ_ARCADE_BOARD: one of");
      for (const Family& known : FAMILIES)
        std::fprintf(stderr, " %s", known.name);
      std::fprintf(stderr, "\n");
      std::abort();
    }
    s_family = static_cast<size_t>(it - FAMILIES.begin());
  }
  const Family& family = FAMILIES[s_family];
  // The machine shuts down before the boards' own statics go at exit.
  std::atexit([] {
    s_zn_machine.reset();
    s_gv_machine.reset();
    s_gq_machine.reset();
  });

  static const SanitizerFaultHandlers fault_handlers;
  s_fault_handlers = &fault_handlers;
  Error error;
  if (!BootFamily(family, &error))
    Fail("boot", error.GetDescription());
  if (!RunToReset(family))
    Fail("reset", "the board did not reset the machine");
  if (!System::SaveStateToBuffer(&s_saved, &error, 0))
    Fail("save", error.GetDescription());
  s_tail_offset = FindTailOffset(std::span<const u8>(s_saved.state_data.data(), s_saved.state_size));
  if (s_tail_offset == 0 || !LoadSavedState())
  {
    Fail("reload", "the saved state does not load");
  }
  s_event_names = SavedEventNames();
  // Only errors are logged, to a sink that notes them (a refusal's reason); the rest would cost more than
  // the load.
  Log::SetConsoleOutputParams(false);
  Log::SetLogLevel(LOGLEVEL::Error);
  Log::RegisterCallback(&NoteLoggedError, nullptr);

  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

// A machine that ended anyway is booted again and given the saved state for the next input.
void Restart()
{
  s_console_as_saved = false;
  s_zn_machine.reset();
  s_gv_machine.reset();
  s_gq_machine.reset();
  Error error;
  if (!BootFamily(FAMILIES[s_family], &error))
    Fail("restart", error.GetDescription());
  if (!LoadSavedState())
    Fail("restart", "the saved state does not load");
}

// The frame ends at the GPU's CRTC tick, which a loaded schedule has active, and every event lies within
// its device's reach (the CRTC two frames), at the load as after each frame the load is run for: a state
// that puts one farther, or that repeats one farther, holds its device (or the run) for minutes, and the
// loader must have refused it.
void CheckEventsAreNear()
{
  if (!TimingEvents::FindActiveEvent("GPU CRTC Tick"))
    Fail("schedule", "the loaded state has no frame end");
  const u64 now = TimingEvents::GetGlobalTickCounter();
  for (const std::string& name : s_event_names)
  {
    const TimingEvent* event = TimingEvents::FindActiveEvent(name);
    if (event && event->GetNextRunTime() > now + event->GetMostTicksAhead())
      Fail("schedule", fmt::format("event '{}' at tick {} lies beyond its device's reach of {} ticks from tick {}",
                                   name, event->GetNextRunTime(), event->GetMostTicksAhead(), now));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < EDIT_HEADER_SIZE || data[0] != s_family)
    return 0;
  if (LoadEditedState(std::span<const u8>(data, size)))
  {
    // The first frame may end before anything the load left runs again (a device's slice, the C352's
    // catch-up on the I/O CPU's next access): the frames after it run what the loaded state set up.
    for (u32 frame = 0; frame < FRAMES_AFTER_LOAD && System::IsValid() && !s_stopped; frame++)
    {
      CheckEventsAreNear();
      RunFrame();
    }
    if (System::IsValid() && !s_stopped)
      CheckEventsAreNear();
    if (!System::IsValid())
      Restart();
    return 0;
  }
  if (!LoadSavedState())
    std::abort(); // the rollback must always load
  return 0;
}
