// Subsystems whose own code is not part of this build yet, as far as the system core drives
// them: no post-processing, no System 11 or 12 board, no overlay, no media
// capture.
#include "core/arcade_boards.h"
#include "core/post_processing.h"
#include "core/system.h"
#include "core/cyber_lead.h"
#include "core/gpu.h"
#include "core/imgui_manager.h"
#include "core/media_capture.h"

#include "common/log.h"

// Without the ImGui manager's display scaling, windows keep their unscaled sizes.
float ImGuiManager::GetGlobalScale()
{
  return 1.0f;
}
void ImGuiManager::SetGlobalScale(float)
{
}
void ImGuiManager::SetOSDMessagesEnabled(bool)
{
}

namespace PostProcessing {
void Initialize()
{
}
void Shutdown()
{
}
void ReloadShaders()
{
}
void UpdateSettings()
{
}
// No internal chain is configured before the post-processing subsystem exists.
bool InternalChain::IsEnabled()
{
  return false;
}
u32 InternalChain::GetStageCount()
{
  return 0;
}
bool InternalChain::WantsDepthBuffer()
{
  return false;
}
} // namespace PostProcessing

// No capture back end exists: nothing can be begun, and the console GPU hands over no frame.
bool GPU::SendRunningDisplayToMediaCapture(MediaCapture*)
{
  return false;
}
bool System::BeginMediaCapture(std::string, bool, bool)
{
  return false;
}
void System::StopMediaCapture()
{
  g_media_capture.reset();
}

// Without an overlay the messages only reach the log.
namespace ImGuiManager {
namespace {
LOG_CHANNEL(ImGuiManager);
}
void ShowKeyedOSDMessage(std::string_view key, std::string_view message, float)
{
  INFO_LOG("OSD [{}]: {}", key, message);
}
void ShowIconOSDMessage(std::string_view key, const char* icon, std::string_view message, float)
{
  INFO_LOG("OSD [{}]: {}  {}", key, icon, message);
}
void HideKeyedOSDMessage(std::string_view key)
{
  INFO_LOG("OSD [{}] hidden", key);
}
void RenderLoadingScreen(std::string_view message, int progress_min, int progress_max, int progress_value)
{
  INFO_LOG("Loading screen: {} ({}/{})", message, progress_value - progress_min, progress_max - progress_min);
}
// Nothing publishes the LED panel without the overlay: it stays invalid.
CyberLeadLEDSnapshot& GetCyberLeadLEDSnapshot()
{
  static CyberLeadLEDSnapshot snapshot;
  return snapshot;
}
// No fonts are loaded without the overlay.
void SetFontGlyphRanges(std::string, std::vector<u32>)
{
}
} // namespace ImGuiManager


// No System 10 or System 12 board runs an LED board yet, and no set is marked for the cabinet.
namespace CyberLead {
u8 GetCabinetSupport(std::string_view)
{
  return 0;
}
bool IsLEDBoardActive()
{
  return false;
}
} // namespace CyberLead
