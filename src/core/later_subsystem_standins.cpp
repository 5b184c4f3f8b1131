// Subsystems whose own code is not part of this build yet, as far as the system core drives
// them: no System 11 or 12 board, no loading screen or LED panel overlay.
#include "core/arcade_boards.h"
#include "core/system.h"
#include "core/gpu.h"
#include "core/imgui_manager.h"

#include "common/log.h"

#include <deque>
#include <iterator>
#include <mutex>

// Without the loading-screen overlay the screens asked for reach the log and the record.
namespace ImGuiManager {
namespace {
LOG_CHANNEL(ImGuiManager);

constexpr size_t MAX_RECORDS = 64;

struct Records
{
  std::mutex lock;
  std::deque<LoadingScreenRecord> loading_screens;
};
Records s_records;
} // namespace
void RenderLoadingScreen(std::string_view message, int progress_min, int progress_max, int progress_value)
{
  INFO_LOG("Loading screen: {} ({}/{})", message, progress_value - progress_min, progress_max - progress_min);
  std::unique_lock lock(s_records.lock);
  if (s_records.loading_screens.size() == MAX_RECORDS)
    s_records.loading_screens.pop_front();
  s_records.loading_screens.push_back(LoadingScreenRecord{std::string(message), progress_min, progress_max, progress_value});
}
std::vector<LoadingScreenRecord> TakeLoadingScreenRecords()
{
  std::unique_lock lock(s_records.lock);
  std::vector<LoadingScreenRecord> taken(std::make_move_iterator(s_records.loading_screens.begin()),
                                         std::make_move_iterator(s_records.loading_screens.end()));
  s_records.loading_screens.clear();
  return taken;
}
// Nothing publishes the LED panel without the overlay: it stays invalid.
CyberLeadLEDSnapshot& GetCyberLeadLEDSnapshot()
{
  static CyberLeadLEDSnapshot snapshot;
  return snapshot;
}
} // namespace ImGuiManager
