#include "run_loop_fakes.h"

#include "core/bus.h"
#include "core/cpu_code_cache.h"
#include "core/cpu_core.h"
#include "core/gdb_server.h"
#include "core/gpu.h"
#include "core/imgui_manager.h"
#include "core/save_state.h"
#include "core/spu.h"
#include "core/system.h"
#include "core/timing_event.h"
#include "util/audio_stream.h"

#include "common/error.h"

#include <utility>

namespace {

struct FakeState
{
  std::vector<std::string> calls;
  RunLoopFakes::Switches switches;
};
FakeState s_fakes;

void Record(std::string name)
{
  s_fakes.calls.push_back(std::move(name));
}

} // namespace

std::vector<std::string> RunLoopFakes::TakeCalls()
{
  return std::exchange(s_fakes.calls, {});
}

RunLoopFakes::Switches& RunLoopFakes::GetSwitches()
{
  return s_fakes.switches;
}

void RunLoopFakes::Reset()
{
  s_fakes.calls.clear();
  s_fakes.switches = {};
}

void CPU::CodeCache::Shutdown()
{
  Record("CPU::CodeCache::Shutdown");
}

void CPU::ExecutionModeChanged()
{
  Record("CPU::ExecutionModeChanged");
}

bool CPU::UpdateDebugDispatcherFlag()
{
  Record("CPU::UpdateDebugDispatcherFlag");
  return false;
}

bool Bus::ReallocateMemoryMap(bool export_shared_memory, Error* error)
{
  Record(export_shared_memory ? "Bus::ReallocateMemoryMap(shared)" : "Bus::ReallocateMemoryMap(private)");
  if (s_fakes.switches.refuse_memory_map)
  {
    Error::SetStringView(error, "no shared memory");
    return false;
  }
  return true;
}

void ImGuiManager::HideKeyedOSDMessage(std::string_view key)
{
  Record("ImGuiManager::HideKeyedOSDMessage " + std::string(key));
}

u64 TimingEvents::GetGlobalTickCounter()
{
  return s_fakes.switches.global_ticks;
}

bool GPU::HasRunningGPU()
{
  return !s_fakes.switches.no_gpu;
}

void GPU::FlushRunningRender()
{
}

void GPU::RestoreRunningDeviceContext()
{
}

bool GPU::PresentRunningDisplay()
{
  Record("GPU::PresentDisplay");
  return true;
}

bool GPU::IsRunningHardwareRenderer()
{
  return false;
}

GPU::DisplaySize GPU::GetRunningDisplaySize()
{
  return {320, 240, 4.0f / 3.0f};
}

bool GPU::RenderRunningScreenshotToFile(std::string path, DisplayScreenshotMode, u8, bool, bool)
{
  Record("GPU::RenderScreenshotToFile " + path);
  return true;
}

void GPU::UpdateRunningGPUSettings(const Settings&)
{
  Record("GPU::UpdateSettings");
}

bool GDBServer::HasAnyClients()
{
  return s_fakes.switches.gdb_client;
}

void SPU::CreateOutputStream()
{
  Record("SPU::CreateOutputStream");
}

AudioStream* SPU::GetOutputStream()
{
  return s_fakes.switches.audio_stream;
}

void SPU::GetOutputVolumeAndGain(u32* volume, s32* gain_db)
{
  *volume = s_fakes.switches.audio_volume;
  *gain_db = 0;
}

void SPU::ApplyOutputVolume()
{
  if (AudioStream* stream = SPU::GetOutputStream())
    stream->SetOutputVolume(s_fakes.switches.audio_volume, 0);
}

void SPU::GeneratePendingSamples()
{
  Record("SPU::GeneratePendingSamples");
}

// Memory states: the counters are the test's; passes and saves are recorded.
System::RewindCounters System::GetRewindCounters()
{
  return s_fakes.switches.rewind;
}

bool System::DoRewindPlaybackPass()
{
  Record("System::DoRewindPlaybackPass");
  if (s_fakes.switches.pause_after_rewind_passes > 0 && --s_fakes.switches.pause_after_rewind_passes == 0)
    System::SetState(System::State::Paused);
  System::RewindCounters& c = s_fakes.switches.rewind;
  if (c.load_counter > 0)
  {
    c.load_counter--;
    return false;
  }
  c.load_counter = c.load_frequency;
  return true;
}

void System::DoMemoryStateFrameSaves()
{
  Record("System::DoMemoryStateFrameSaves");
}
