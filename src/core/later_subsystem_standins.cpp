// Subsystems whose own code is not part of this build yet, as far as the system core drives
// them: no achievements client, no System 11 or 12 board, no overlay, no media
// capture.
#include "core/achievements.h"
#include "core/arcade_boards.h"
#include "core/system.h"
#include "core/gpu.h"
#include "core/imgui_manager.h"
#include "core/media_capture.h"

#include "common/log.h"

#include <atomic>
#include <deque>
#include <iterator>
#include <mutex>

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

namespace Achievements {
namespace {
// Hardcore mode as SetHardcoreMode last set it; the cheat and tool tests switch it.
std::atomic_bool s_hardcore_mode{false};
} // namespace

bool IsActive()
{
  return false;
}
bool IsHardcoreModeActive()
{
  return s_hardcore_mode.load(std::memory_order_relaxed);
}
std::string GetRichPresenceString()
{
  return {};
}
void Initialize()
{
}
void Shutdown()
{
}
void ResetClient()
{
}
bool ResetHardcoreMode(bool)
{
  return false;
}
void SetHardcoreMode(bool enabled, bool)
{
  s_hardcore_mode.store(enabled, std::memory_order_relaxed);
}
bool ConfirmHardcoreModeDisable(const char*)
{
  return false;
}
void FrameUpdate()
{
}
void UpdateSettings(const Settings&)
{
}
} // namespace Achievements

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

// Without an overlay the messages reach the log and the record.
namespace ImGuiManager {
namespace {
LOG_CHANNEL(ImGuiManager);

constexpr size_t MAX_RECORDS = 64;

struct Records
{
  std::mutex lock;
  std::deque<OSDMessageRecord> messages;
  std::deque<LoadingScreenRecord> loading_screens;
};
Records s_records;

template<typename T>
void Keep(std::deque<T>& records, T record)
{
  std::unique_lock lock(s_records.lock);
  if (records.size() == MAX_RECORDS)
    records.pop_front();
  records.push_back(std::move(record));
}

template<typename T>
std::vector<T> Take(std::deque<T>& records)
{
  std::unique_lock lock(s_records.lock);
  std::vector<T> taken(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
  records.clear();
  return taken;
}
} // namespace
void ShowKeyedOSDMessage(std::string_view key, std::string_view message, float duration)
{
  INFO_LOG("OSD [{}]: {}", key, message);
  Keep(s_records.messages, OSDMessageRecord{std::string(key), {}, std::string(message), duration});
}
void ShowIconOSDMessage(std::string_view key, const char* icon, std::string_view message, float duration)
{
  INFO_LOG("OSD [{}]: {}  {}", key, icon, message);
  Keep(s_records.messages, OSDMessageRecord{std::string(key), icon ? icon : "", std::string(message), duration});
}
void HideKeyedOSDMessage(std::string_view key)
{
  INFO_LOG("OSD [{}] hidden", key);
}
void RenderLoadingScreen(std::string_view message, int progress_min, int progress_max, int progress_value)
{
  INFO_LOG("Loading screen: {} ({}/{})", message, progress_value - progress_min, progress_max - progress_min);
  Keep(s_records.loading_screens,
       LoadingScreenRecord{std::string(message), progress_min, progress_max, progress_value});
}
std::vector<OSDMessageRecord> TakeOSDMessageRecords()
{
  return Take(s_records.messages);
}
std::vector<LoadingScreenRecord> TakeLoadingScreenRecords()
{
  return Take(s_records.loading_screens);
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
