/*
 * Supplies link-time bodies for functions the run loop and the settings code call. A body appends
 * a line of text to one shared call list, gives a fixed or test-chosen answer, or does nothing.
 * The chosen answers come from the switches, which sit beside the list in a single object. A test
 * sets switches through GetSwitches, runs the code it examines, then reads and empties the list
 * with TakeCalls. That object lives as long as the process, so Reset has to run between tests, or
 * one test's switches would steer the next.
 */
#include "run_loop_fakes.h"

#include "core/bus.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/achievements/achievements.h"
#include "core/cdrom/cdrom.h"
#include "core/cpu/cpu_core.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/cpu/gdb_server.h"
#include "core/gpu/gpu.h"
#include "core/imgui_manager.h"
#include "core/imgui_overlays.h"
#include "util/media_capture.h"
#include "core/post_processing/post_processing.h"
#include "core/save_state.h"
#include "core/save_state_selector.h"
#include "core/spu.h"
#include "core/system.h"
#include "core/timing_event.h"
#include "util/audio_stream.h"

#include "common/error.h"

#include <fmt/format.h>

#include <utility>

namespace {

struct FakeState
{
  // Oldest first. Arguments worth checking are part of the text, so a test compares whole strings
  // such as "CDROM::SetReadaheadSectors 0".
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
  // Leaves an empty list behind: a second take straight after the first returns nothing.
  return std::exchange(s_fakes.calls, {});
}

RunLoopFakes::Switches& RunLoopFakes::GetSwitches()
{
  // A reference to the live object, so a change counts from the next call of a fake. Reset assigns
  // to the same object; a held reference stays valid but then reads the defaults.
  return s_fakes.switches;
}

void RunLoopFakes::Reset()
{
  s_fakes.calls.clear();
  // Also drops the begin_media_capture function and the audio_stream pointer. The stream itself is
  // not freed, as the switches do not own it.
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
  // Recorded before the refusal is decided, so a refused attempt appears in the list too.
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
  // Stands still until the test writes another value; none of the fakes here advances it.
  return s_fakes.switches.global_ticks;
}

bool GPU::HasRunningGPU()
{
  // The switch is negated so that default switches mean a running GPU.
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

bool GPU::UpdateRunningGPUSettings(const Settings&)
{
  Record("GPU::UpdateSettings");
  return true;
}

void GPU::ResetRunningStatistics()
{
  Record("GPU::ResetStatistics");
}

void GPU::UpdateRunningStatistics(u32)
{
  Record("GPU::UpdateStatistics");
}

u64 GPU::GetRunningBackendThreadTimeNs()
{
  return 0;
}

void CDROM::SetReadaheadSectors(u32 sectors)
{
  Record(fmt::format("CDROM::SetReadaheadSectors {}", sectors));
}

void PostProcessing::UpdateSettings()
{
  Record("PostProcessing::UpdateSettings");
}

void Achievements::UpdateSettings(const Settings&)
{
  Record("Achievements::UpdateSettings");
}

void ImGuiManager::SetOSDScale(float osd_scale)
{
  // fmt prints the shortest form of a float: 1.5f gives "1.5" and 2.0f gives "2", without a
  // decimal point.
  Record(fmt::format("ImGuiManager::SetOSDScale {}", osd_scale));
}

void ImGuiManager::SetOSDMessagesEnabled(bool enabled)
{
  Record(fmt::format("ImGuiManager::SetOSDMessagesEnabled {}", enabled));
}

// The ImGui layer and the overlays of the frame: no context, so the presentation draws none of them.
bool ImGuiManager::Initialize(float, bool, Error*)
{
  return true;
}

void ImGuiManager::Shutdown()
{
}

bool ImGuiManager::HasContext()
{
  return false;
}

void ImGuiManager::OnDisplayResized()
{
}

void ImGuiManager::BeginFrame()
{
}

void ImGuiManager::RenderDrawData(GPUDevice&)
{
}

void ImGuiManager::RenderOSDMessages()
{
}

void ImGuiManager::LoadBezelOverlayTexture(bool, std::string_view)
{
}

void ImGuiManager::RenderSoftwareCursors()
{
}

void ImGuiManager::RenderPerformanceOverlay()
{
}

void ImGuiManager::RenderCyberLeadLEDWindow()
{
}

void ImGuiManager::RenderDeviceDebugWindows()
{
}

void SaveStateSelectorUI::Render()
{
}

bool SaveStateSelectorUI::IsOpen()
{
  return false;
}

void SaveStateSelectorUI::RefreshList(std::string_view)
{
}

void SaveStateSelectorUI::ClearList()
{
}

void SaveStateSelectorUI::DestroyTextures()
{
}

void FullscreenUI::Render()
{
}

void FullscreenUI::Shutdown(bool)
{
}

void FullscreenUI::ReopenOnNewDevice()
{
}

bool FullscreenUI::IsInitialized()
{
  // Shares its switch with the achievements window, so an open list always implies an initialised
  // interface.
  return s_fakes.switches.fullscreen_achievements_open;
}

bool FullscreenUI::IsAchievementsWindowOpen()
{
  return s_fakes.switches.fullscreen_achievements_open;
}

bool FullscreenUI::IsLeaderboardsWindowOpen()
{
  return false;
}

void FullscreenUI::ReturnToPreviousWindow()
{
  Record("FullscreenUI::ReturnToPreviousWindow");
}

// The interface is never initialised here: the system hooks change nothing.
void FullscreenUI::OnSystemStarted()
{
}

void FullscreenUI::OnSystemResumed()
{
}

void FullscreenUI::OnSystemDestroyed()
{
}

bool GPU::SendDisplayToMediaCapture(MediaCapture*)
{
  Record("GPU::SendDisplayToMediaCapture");
  return s_fakes.switches.media_capture_takes_frames;
}

bool System::BeginMediaCapture(std::string path, bool capture_video, bool capture_audio)
{
  Record(fmt::format("System::BeginMediaCapture {} {} {}", path, capture_video, capture_audio));
  // An empty std::function tests false, so without a handler the begin fails instead of throwing.
  // The path may be moved here only because the line above has already formatted it.
  return s_fakes.switches.begin_media_capture &&
         s_fakes.switches.begin_media_capture(std::move(path), capture_video, capture_audio);
}

bool System::StartMediaCapture(std::string path)
{
  Record(fmt::format("System::StartMediaCapture {}", path));
  return false;
}

void System::StopMediaCapture()
{
  Record("System::StopMediaCapture");
  // Destroys the capture object, so code that looks at g_media_capture afterwards finds none.
  g_media_capture.reset();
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
  // The test may have set no stream; then there is nothing to set the volume on.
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
  // With 2, the first pass leaves 1 and the second reaches 0 and pauses. The test for more than 0
  // comes first, so a switch of 0 is never decremented and cannot wrap round.
  if (s_fakes.switches.pause_after_rewind_passes > 0 && --s_fakes.switches.pause_after_rewind_passes == 0)
    System::SetState(System::State::Paused);
  System::RewindCounters& c = s_fakes.switches.rewind;
  // With a load frequency of 2 and the counter at 2, the passes return false, false, true: the
  // counter goes 2, 1, 0 and is then set back to 2.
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
