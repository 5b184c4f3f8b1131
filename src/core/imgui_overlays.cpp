// The overlays drawn over the display. The performance overlay and the save-state selector are not
// part of this program yet: their layers draw nothing.
#include "core/imgui_overlays.h"
#include "core/arcade_output.h"
#include "core/cdrom.h"
#include "core/dma.h"
#include "core/gpu.h"
#include "core/imgui_manager.h"
#include "core/mdec.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/system.h"
#include "core/timers.h"

void ImGuiManager::RenderPerformanceOverlay()
{
}

void ImGuiManager::RenderCyberLeadLEDWindow()
{
}

void SaveStateSelectorUI::Render()
{
}

// --- Device debug windows ---------------------------------------------------------------------------

void ImGuiManager::RenderDeviceDebugWindows()
{
  // Not while a machine is being built or torn down.
  const System::State state = System::GetState();
  if (state != System::State::Running && state != System::State::Paused)
    return;

  if (g_settings.debugging_show_gpu_state && g_gpu)
    g_gpu->DrawDebugStateWindow();
  if (g_settings.debugging_show_cdrom_state)
    CDROM::DrawDebugWindow();
  if (g_settings.debugging_show_timers_state)
    Timers::DrawDebugStateWindow();
  if (g_settings.debugging_show_spu_state)
    SPU::DrawDebugStateWindow();
  if (g_settings.debugging_show_mdec_state)
    MDEC::DrawDebugStateWindow();
  if (g_settings.debugging_show_dma_state)
    DMA::DrawDebugStateWindow();
  if (g_settings.debugging_show_arcade_outputs)
    Arcade::Output::DrawDebugWindow();
}
