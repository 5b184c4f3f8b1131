// Arcade save states as saved at the frame end where the board reset the machine: a synthetic set of
// one board family is booted once per process (VORLAX_FUZZ_ARCADE_BOARD names it, by default the
// first below), run until its board resets it, and saved there. The input edits the part of that
// state from the board's section on (the board, the schedule, the clock section and the achievements
// block), after the console devices, which the state-section target covers: the family's byte, a
// 32-bit little-endian offset into that part, a 16-bit count of its bytes from there to drop, then
// the bytes put in their place. A state that loads is run for a frame, unless that frame would end
// beyond a few frames' cycles (a frame in which the board stops the machine is followed by a new
// boot and the saved state); one that does not is followed by the saved state, as the rollback of a
// failed load does. With VORLAX_FUZZ_SEED_DIR set, seeds of the saved bytes from each section marker
// on are written there first.
#include "core/arcade/namco_system11/namco_system11_board.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/board_hooks.h"
#include "core/machine_clock.h"
#include "core/save_state.h"
#include "core/system.h"
#include "core/system_hooks.h"
#include "core/timing_event.h"

#include "support/gv_machine.h"
#include "support/namco_system10_boot_set.h"
#include "support/namco_system11_boot_set.h"
#include "support/s12_boot_set.h"
#include "support/zn_machine.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Frames a board may take to boot and reset itself.
constexpr u32 MAX_FRAMES_TO_RESET = 200;

struct Family
{
  const char* name;
  // Boots the set; the machine is kept for the life of the process.
  bool (*boot)(Error* error);
  // Asks for the reset, at a frame end; null when the set's program asks for it itself.
  void (*request_reset)();
};

std::unique_ptr<TestSupport::ZNMachine> s_zn_machine;
std::unique_ptr<TestSupport::GVMachine> s_gv_machine;

// A file state's load resets the recompilers' code buffers, which would cost more than the load.
void UseInterpreter(MemorySettingsInterface& settings)
{
  settings.SetStringValue("CPU", "ExecutionMode", "Interpreter");
}

bool BootZNShape(TestSupport::ZNSet set, Error* error)
{
  if (set.roms.empty())
  {
    Error::SetStringView(error, "The synthetic set's programs are missing.");
    return false;
  }
  s_zn_machine = std::make_unique<TestSupport::ZNMachine>();
  UseInterpreter(s_zn_machine->Settings());
  return s_zn_machine->Boot(std::move(set), error);
}

const std::array FAMILIES = {
  // The C76's port 8 edge, written as the firmware writes it.
  Family{"s11", [](Error* error) { return BootZNShape(TestSupport::MakeS11BootSet(), error); },
         [] {
           M37710& core = *NamcoSystem11::GetBoard()->c76_core;
           core.Write8(0x14, 0x02);
           core.Write8(0x12, 0x02);
           core.Write8(0x12, 0x00);
         }},
  // The program arms the watchdog once and lets it run out.
  Family{"s10",
         [](Error* error) {
           return BootZNShape(TestSupport::MakeNS10BootSet(TestSupport::NS10BootMode::WatchdogArmedOnce), error);
         },
         nullptr},
  // The program asks for the RAM-preserving warm boot after its feed.
  Family{"s12", [](Error* error) { return BootZNShape(TestSupport::MakeSystem12GameSet(), error); }, nullptr},
  // The Taito FX-1B board's MB3773 running out.
  Family{"zn", [](Error* error) { return BootZNShape(TestSupport::MakeZNFX1BSet("zn_zoom_game_loop.bin"), error); },
         [] { SonyZN::TaitoWatchdogEventCallback(nullptr, 0, 0); }},
  // The GV watchdog's last frame.
  Family{"gv",
         [](Error* error) {
           s_gv_machine = std::make_unique<TestSupport::GVMachine>();
           UseInterpreter(s_gv_machine->Settings());
           return s_gv_machine->Boot(error);
         },
         [] { *BoardHooks::g_installed.konami_gv->watchdog_counter = 1; }},
};

size_t s_family = 0;
SaveStateBuffer s_saved;
// Where the board's section starts in the saved state.
size_t s_tail_offset = 0;
std::vector<u8> s_state;

// Called once at the next frame end, before the frame-end work that carries out a board's reset.
void (*s_at_frame_end)() = nullptr;
bool s_frame_done = false;

void OnFrameDone()
{
  if (void (*call)() = std::exchange(s_at_frame_end, nullptr))
    call();
  s_frame_done = true;
  System::PauseSystem(true);
  System::FrameDone();
}

// Runs to the next frame end and stops paused there.
void RunFrame()
{
  SystemHooks::g_installed.frame_done = &OnFrameDone;
  s_frame_done = false;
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

// Runs frames until one ends with the machine reset, which restarts the global tick counter.
bool RunToReset(const Family& family)
{
  for (u32 frame = 0; frame < MAX_FRAMES_TO_RESET; frame++)
  {
    // A few frames first, so that the reset comes after the program started.
    if (frame == 4)
      s_at_frame_end = family.request_reset;
    const u64 before = TimingEvents::GetGlobalTickCounter();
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

// The saved state with its part from the board's section on replaced; the console part is copied once.
bool LoadState(std::span<const u8> tail)
{
  if (s_state.size() < s_tail_offset)
    s_state.assign(s_saved.state_data.data(), s_saved.state_data.data() + s_tail_offset);
  s_state.resize(s_tail_offset);
  s_state.insert(s_state.end(), tail.begin(), tail.end());
  StateWrapper sw(s_state.data(), s_state.size(), StateWrapper::Mode::Read, s_saved.version);
  return System::DoState(sw, false, false);
}

constexpr size_t EDIT_HEADER_SIZE = 7;

// The saved part with the input's edit made.
std::span<const u8> EditedTail(std::span<const u8> input)
{
  static std::vector<u8> tail;
  const std::span<const u8> saved = SavedTail();
  const size_t offset = std::min<size_t>(input[1] | (input[2] << 8) | (input[3] << 16) | (u32{input[4]} << 24), saved.size());
  const size_t dropped = std::min<size_t>(input[5] | (input[6] << 8), saved.size() - offset);
  tail.assign(saved.begin(), saved.begin() + offset);
  tail.insert(tail.end(), input.begin() + EDIT_HEADER_SIZE, input.end());
  tail.insert(tail.end(), saved.begin() + offset + dropped, saved.end());
  return tail;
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
      std::fprintf(stderr, "VORLAX_FUZZ_ARCADE_BOARD: one of s11 s10 s12 zn gv\n");
      std::abort();
    }
    s_family = static_cast<size_t>(it - FAMILIES.begin());
  }
  const Family& family = FAMILIES[s_family];
  // The machine shuts down before the boards' own statics go at exit.
  std::atexit([] {
    s_zn_machine.reset();
    s_gv_machine.reset();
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
  if (s_tail_offset == 0 || !LoadState(SavedTail()))
  {
    Fail("reload", "the saved state does not load");
  }
  // Every refused input logs why; the logging would cost more than the load.
  Log::SetLogLevel(LOGLEVEL::None);

  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

// A board stops the machine on what it cannot carry out (a SCSI command it does not support); the
// next input needs a machine, booted again and given the saved state.
void Restart()
{
  s_zn_machine.reset();
  s_gv_machine.reset();
  Error error;
  if (!BootFamily(FAMILIES[s_family], &error))
    Fail("restart", error.GetDescription());
  if (!LoadState(SavedTail()))
    Fail("restart", "the saved state does not load");
}

// The frame ends at the GPU's CRTC tick; a loaded schedule that puts it (or leaves it inactive) beyond
// a few frames' cycles, which the loaders allow up to 2^32 cycles, would hold the run for minutes.
bool FrameEndIsFarOff()
{
  const TimingEvent* crtc = TimingEvents::FindActiveEvent("GPU CRTC Tick");
  return !crtc || crtc->GetNextRunTime() > TimingEvents::GetGlobalTickCounter() + MachineClock::GetTicksPerSecond() / 10;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < EDIT_HEADER_SIZE || data[0] != s_family)
    return 0;
  if (LoadState(EditedTail(std::span<const u8>(data, size))))
  {
    if (FrameEndIsFarOff())
      return 0;
    RunFrame();
    if (!System::IsValid())
      Restart();
    return 0;
  }
  if (!LoadState(SavedTail()))
    std::abort(); // the rollback must always load
  return 0;
}
