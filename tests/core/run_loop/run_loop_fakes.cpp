#include "run_loop_fakes.h"

#include "core/bus.h"
#include "core/cpu_core.h"
#include "core/gdb_server.h"
#include "core/gpu.h"
#include "core/imgui_manager.h"
#include "core/timing_event.h"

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

void GPU::FlushRender()
{
}

void GPU::RestoreDeviceContext()
{
}

bool GPU::PresentDisplay()
{
  Record("GPU::PresentDisplay");
  return true;
}

bool GDBServer::HasAnyClients()
{
  return s_fakes.switches.gdb_client;
}

bool GPU::IsHardwareRenderer()
{
  return false;
}

u32 GPU::GetDisplayWidth()
{
  return 320;
}

u32 GPU::GetDisplayHeight()
{
  return 240;
}

float GPU::GetDisplayAspectRatio()
{
  return 4.0f / 3.0f;
}

bool GPU::RenderScreenshotToFile(std::string path, DisplayScreenshotMode, u8, bool, bool)
{
  Record("GPU::RenderScreenshotToFile " + path);
  return true;
}
