/*
 * Stands in for the system core's neighbours by defining the functions it calls on them, most with
 * bodies that just note the call. Everything noted goes into one shared state object, so calls
 * from different subsystems end up in a single list in the order they happened. A test sets
 * switches, drives the core, then takes the list and compares it. Some fakes read the switches to
 * refuse, to cancel a startup or to answer as hardcore mode. Resetting clears the switches too, so
 * it has to come before a test sets them.
 */
#include "neighbour_fakes.h"

#include "core/achievements/achievements.h"
#include "core/arcade_boards.h"
#include "core/arcade_output.h"
#include "core/bus.h"
#include "core/cdrom/cd_image.h"
#include "core/cdrom/cdrom.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/dma.h"
#include "core/cpu/gdb_server.h"
#include "core/gpu/gpu.h"
#include "core/gpu/gpu_texture_replacements.h"
#include "core/cpu/gte.h"
#include "core/imgui_manager.h"
#include "core/input_hooks.h"
#include "core/interrupt_controller.h"
#include "core/cheats/mame_cheats.h"
#include "core/mdec.h"
#include "core/post_processing/post_processing.h"
#include "core/save_state.h"
#include "core/sio.h"
#include "core/spu.h"
#include "core/system.h"
#include "core/timers.h"
#include "core/timing_event.h"

#include "common/error.h"

#include <array>
#include <utility>

// No console GPU object exists in these tests; creating one succeeds without one unless refused. The
// hardware layout is what the boot sets.
GPUHardwareLayout g_gpu_layout;
void GPU::ResetRunningGPU()
{
}
void GPU::DestroyRunningGPU()
{
}
void TextureReplacements::Reload(std::string_view)
{
}
void TextureReplacements::Shutdown()
{
}

namespace {

struct FakeState
{
  std::vector<std::string> calls;
  std::vector<std::string> osd_messages;
  // Not cleared by Reset, so a test has to compare the count before and after a step instead of
  // expecting it to start at zero.
  u32 idle_updates = 0;
  NeighbourFakes::Switches switches;
  // Backs Bus::g_bios_base. Reset leaves it alone, so bytes written through that pointer stay
  // there for the next test.
  std::array<u8, Bus::BIOS_SIZE> bios = {};
};
FakeState s_fakes;

void Record(const char* name)
{
  s_fakes.calls.emplace_back(name);
}

} // namespace

std::vector<std::string> NeighbourFakes::TakeCalls()
{
  // Moves the list out and leaves an empty one, so a second take with no call between returns
  // nothing.
  return std::exchange(s_fakes.calls, {});
}

std::vector<std::string> NeighbourFakes::TakeOSDMessages()
{
  return std::exchange(s_fakes.osd_messages, {});
}

u32 NeighbourFakes::GetIdleUpdateCount()
{
  return s_fakes.idle_updates;
}

NeighbourFakes::Switches& NeighbourFakes::GetSwitches()
{
  // A reference to the live state: a change applies from the next faked call, and values the fakes
  // write, such as hardcore_mode, can be read back here.
  return s_fakes.switches;
}

void NeighbourFakes::Reset()
{
  s_fakes.calls.clear();
  s_fakes.osd_messages.clear();
  // Assigning a fresh value also drops on_bus_reset, so a callback that captured a finished test's
  // locals cannot run later.
  s_fakes.switches = {};
}

// Defines a void function without parameters and records its name as spelled in the arguments:
// (CPU::CodeCache, Reset) records "CPU::CodeCache::Reset". The qualified definition needs a
// matching declaration from a header, so a changed signature stops the build here. Functions with
// parameters or a result are written out by hand.
#define RECORDING_FAKE(ns, name)                                                                                       \
  void ns::name()                                                                                                      \
  {                                                                                                                    \
    Record(#ns "::" #name);                                                                                            \
  }

namespace CPU {
std::jmp_buf g_exit_jump_buffer;
[[noreturn]] void Execute()
{
  // Runs no guest code and goes straight back to the setjmp on this buffer, which then returns 1
  // instead of its first 0. The caller must have made that setjmp in a function that is still
  // active, or the jump is undefined.
  std::longjmp(g_exit_jump_buffer, 1);
}
[[noreturn]] void ExitExecution()
{
  std::longjmp(g_exit_jump_buffer, 1);
}
bool IsInterpreterActive()
{
  return true;
}
} // namespace CPU
namespace CPU::CodeCache {
bool AllocateLUTs(Error*)
{
  Record("CPU::CodeCache::AllocateLUTs");
  return true;
}
[[noreturn]] void Execute()
{
  // Leaves by the same buffer as CPU::Execute, so either way of executing needs the same setjmp
  // first. Neither is recorded.
  std::longjmp(CPU::g_exit_jump_buffer, 1);
}
} // namespace CPU::CodeCache
// The GDB server listens only when enabled; only a start is recorded, with its port.
namespace GDBServer {
bool Initialize(u16 port)
{
  // The port follows the name after a space: port 2345 gives "GDBServer::Initialize 2345".
  s_fakes.calls.push_back("GDBServer::Initialize " + std::to_string(port));
  return false;
}
void Shutdown()
{
}
void OnSystemPaused()
{
}
void OnSystemResumed()
{
}
} // namespace GDBServer

// These lines stay at global scope because the macro writes the full qualified name. Their order
// here means nothing; the recorded order comes from the calls.
RECORDING_FAKE(CPU, Initialize)
RECORDING_FAKE(CPU, Shutdown)
RECORDING_FAKE(CPU, Reset)
RECORDING_FAKE(CPU::CodeCache, Reset)
RECORDING_FAKE(CPU::CodeCache, Initialize)
RECORDING_FAKE(CPU::CodeCache, DeallocateLUTs)
RECORDING_FAKE(CPU::PGXP, Initialize)
RECORDING_FAKE(CPU::PGXP, Shutdown)
RECORDING_FAKE(InputHooks, InstallCoreHooks)
RECORDING_FAKE(TextureReplacements, FindTextures)

namespace Bus {
// Stays valid for the whole run, since the array is part of a static object that Reset changes but
// does not replace.
u8* g_bios_base = s_fakes.bios.data();
u8* g_unprotected_ram_base = nullptr;
u32 g_ram_size = 0;
void Reset()
{
  Record("Bus::Reset");
  // Recorded before the callback runs, so calls the callback causes are listed after "Bus::Reset".
  // The check is needed because calling an empty std::function throws.
  if (s_fakes.switches.on_bus_reset)
    s_fakes.switches.on_bus_reset();
}
bool AllocateMemory(bool, Error*)
{
  Record("Bus::AllocateMemory");
  return true;
}
bool SetRAMSize(u32)
{
  Record("Bus::SetRAMSize");
  // The call is recorded even when refused, so a refused boot still lists "Bus::SetRAMSize" before
  // its clean-up.
  return !s_fakes.switches.refuse_ram_size;
}
void UpdateFastmemViews(CPUFastmemMode)
{
  Record("Bus::UpdateFastmemViews");
}
} // namespace Bus

// No hardware renderer here: a hardware renderer setting takes the software fallback.
bool GPU::CreateRunningHardwareGPU(Error* error)
{
  Error::SetStringView(error, "No hardware renderer.");
  return false;
}

bool GPU::CreateRunningSoftwareGPU(Error* error)
{
  // Neither GPU creation records itself. A refusal shows in the error text and in the calls that
  // follow.
  if (s_fakes.switches.refuse_gpu)
  {
    Error::SetStringView(error, "No console GPU.");
    return false;
  }
  return true;
}
RECORDING_FAKE(Bus, ReleaseMemory)
RECORDING_FAKE(Bus, Shutdown)

// The output registry's life cycle as the system core drives it.
RECORDING_FAKE(Arcade::Output, Shutdown)
RECORDING_FAKE(Arcade::Output, ResetAll)
RECORDING_FAKE(Arcade::Output, ClearTransportFlags)
RECORDING_FAKE(Arcade::Output::NetworkTransport, Stop)
RECORDING_FAKE(Arcade::Output::Win32Transport, Stop)
void Arcade::Output::Initialize(std::string_view game, std::string_view system)
{
  // Gives the name, game and system separated by single spaces; with both empty the entry ends in
  // two spaces.
  s_fakes.calls.push_back(std::string("Arcade::Output::Initialize ").append(game).append(" ").append(system));
}

RECORDING_FAKE(DMA, Reset)
RECORDING_FAKE(InterruptController, Reset)
RECORDING_FAKE(MDEC, Reset)
RECORDING_FAKE(SIO, Reset)
RECORDING_FAKE(Timers, Reset)
RECORDING_FAKE(Timers, Shutdown)
RECORDING_FAKE(Timers, UpdateSysClkEvent)
RECORDING_FAKE(TimingEvents, Reset)
RECORDING_FAKE(TimingEvents, Shutdown)
RECORDING_FAKE(TimingEvents, RunDueEvents)
RECORDING_FAKE(TimingEvents, CancelRunningEvent)
RECORDING_FAKE(TimingEvents, SetFrameDone)
bool GPU::DoRunningState(StateWrapper&, bool update_display)
{
  // Two texts, so that a test can tell whether a display update was asked for.
  Record(update_display ? "GPU::DoState(update display)" : "GPU::DoState");
  return true;
}
bool TimingEvents::DoState(StateWrapper&, bool)
{
  // Reports success without using the wrapper, so no event state is read or written.
  Record("TimingEvents::DoState");
  return true;
}
RECORDING_FAKE(CDROM, Initialize)
RECORDING_FAKE(CDROM, Reset)
RECORDING_FAKE(CDROM, Shutdown)
namespace CDROM {
void InsertMedia(std::unique_ptr<CDImage>, ConsoleRegion)
{
  // The image is taken by value and destroyed when the call ends. HasMedia and GetMedia go on
  // reporting an empty drive afterwards.
  Record("CDROM::InsertMedia");
}
bool PrecacheMedia()
{
  Record("CDROM::PrecacheMedia");
  return true;
}
bool HasMedia()
{
  return false;
}
const CDImage* GetMedia()
{
  return nullptr;
}
} // namespace CDROM
RECORDING_FAKE(SPU, Initialize)
RECORDING_FAKE(SPU, Reset)
RECORDING_FAKE(SPU, Shutdown)
RECORDING_FAKE(SPU, UpdateCPUClockRatio)
RECORDING_FAKE(PostProcessing, Initialize)
RECORDING_FAKE(PostProcessing, Shutdown)
RECORDING_FAKE(SonyZN, Reset)
RECORDING_FAKE(SonyZN, Shutdown)
RECORDING_FAKE(SonyZN, SnapshotAT28Timing)
RECORDING_FAKE(SonyZN, RestoreAT28Timing)
RECORDING_FAKE(SonyZN, PrepareClockRatioChange)
RECORDING_FAKE(NamcoSystem10, Reset)
RECORDING_FAKE(NamcoSystem10, SavePersistence)
RECORDING_FAKE(NamcoSystem11, Reset)
RECORDING_FAKE(NamcoSystem11, Shutdown)
RECORDING_FAKE(NamcoSystem12, Reset)
RECORDING_FAKE(NamcoSystem12, Shutdown)
RECORDING_FAKE(Konami, ResetGQ)
RECORDING_FAKE(Konami, ResetGV)
RECORDING_FAKE(Konami, ShutdownGQ)
RECORDING_FAKE(Konami, ShutdownGV)

void GTE::UpdateAspectRatio()
{
  Record("GTE::UpdateAspectRatio");
  // Cancels from inside the boot, while BootSystem is still on the stack. The entry is made first,
  // so "GTE::UpdateAspectRatio" marks the point where startup was cancelled.
  if (s_fakes.switches.cancel_startup_in_gte)
    System::CancelPendingStartup();
}

namespace Achievements {
bool IsActive()
{
  // Shares the hardcore switch, so achievements that are active without hardcore mode cannot be
  // set up with these fakes.
  return s_fakes.switches.hardcore_mode;
}
bool IsHardcoreModeActive()
{
  return s_fakes.switches.hardcore_mode;
}
std::string GetRichPresenceString()
{
  return {};
}
bool Initialize()
{
  Record("Achievements::Initialize");
  return true;
}
bool Shutdown()
{
  Record("Achievements::Shutdown");
  return true;
}
void IdleUpdate()
{
  // Counted instead of recorded, which keeps idle calls out of the compared order.
  s_fakes.idle_updates++;
}
void IdentifyGame(const std::string&, CDImage*)
{
}
void IdentifyArcadeSet(const std::string&)
{
}
void ResetClient()
{
  Record("Achievements::ResetClient");
}
bool ResetHardcoreMode(bool)
{
  Record("Achievements::ResetHardcoreMode");
  // Only reports the change; hardcore_mode itself keeps its value.
  return s_fakes.switches.hardcore_changes_at_reset;
}
void SetHardcoreMode(bool enabled, bool)
{
  Record("Achievements::SetHardcoreMode");
  // Written back so that later queries agree, and so that a test can see what the core asked for.
  s_fakes.switches.hardcore_mode = enabled;
}
void FrameUpdate()
{
}
bool ConfirmHardcoreModeDisable(const char*)
{
  Record("Achievements::ConfirmHardcoreModeDisable");
  if (s_fakes.switches.confirm_hardcore_disable)
    s_fakes.switches.hardcore_mode = false;
  // Declines by default. When it accepts, the mode is already off by the time the caller gets the
  // answer.
  return s_fakes.switches.confirm_hardcore_disable;
}
void ConfirmHardcoreModeDisableAsync(const char*, std::function<void(bool)> callback)
{
  Record("Achievements::ConfirmHardcoreModeDisableAsync");
  if (s_fakes.switches.confirm_hardcore_disable)
    s_fakes.switches.hardcore_mode = false;
  // Runs before this function returns, despite the name, and after the mode has changed, so the
  // callback sees the new mode. It must not be empty.
  callback(s_fakes.switches.confirm_hardcore_disable);
}
} // namespace Achievements

// Guest memory as the cheat runtime reaches it: the RAM view a test points at its own buffer; the
// CPU's safe halfword and word accesses serve nothing.
namespace CPU {
State g_state;
bool SafeReadMemoryHalfWord(u32, u16*)
{
  // The output is left untouched, so a caller has to look at the result before using the value.
  return false;
}
bool SafeReadMemoryWord(u32, u32*)
{
  return false;
}
bool SafeWriteMemoryHalfWord(u32, u16)
{
  return false;
}
bool SafeWriteMemoryWord(u32, u32)
{
  return false;
}
} // namespace CPU
void CPU::CodeCache::InvalidateBlocksInPage(u32 page)
{
  s_fakes.calls.push_back("CPU::CodeCache::InvalidateBlocksInPage " + std::to_string(page));
}
namespace Bus {
u32 g_ram_address_mask = 0;
u32 g_ram_mirror_end = 0;
std::array<u64, RAM_CODE_PAGE_COUNT / 64> g_ram_code_bits = {};
} // namespace Bus

namespace ImGuiManager {
void ShowKeyedOSDMessage(std::string_view, std::string_view message, float)
{
  Record("ImGuiManager::ShowKeyedOSDMessage");
  // Keeps a copy, as the view need not outlive the call. Icon messages record only their name and
  // do not appear in TakeOSDMessages.
  s_fakes.osd_messages.emplace_back(message);
}
void ShowIconOSDMessage(std::string_view, const char*, std::string_view, float)
{
  Record("ImGuiManager::ShowIconOSDMessage");
}
} // namespace ImGuiManager

// Save states: the boot and shutdown reach them only with a state given or a resume save; those
// paths have their own tests.
namespace System {
void UpdateMemorySaveStateSettings()
{
}
void ClearMemorySaveStates()
{
}
void ClearUndoLoadState()
{
}
void ReleaseKeptStateBlocks()
{
}
bool LoadState(const char*, Error* error, bool)
{
  // A boot that gets as far as loading a state fails with this text, which sets it apart from a
  // boot stopped earlier.
  Error::SetStringView(error, "No save states in this test.");
  return false;
}
bool WasLoadStateFailureReported()
{
  return false;
}
void CancelPendingArcadeSave(std::string_view)
{
}
void PollPendingArcadeSave()
{
}
bool SaveStateToFile(std::string, Error* error, bool)
{
  Error::SetStringView(error, "No save states in this test.");
  return false;
}
std::string GetGameSaveStateFileName(std::string_view serial, s32)
{
  // The slot is ignored, so all slots of one serial share a name.
  return std::string(serial);
}
} // namespace System
