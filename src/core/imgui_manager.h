// The overlays of the system core: device debug windows and the Cyber Lead LED panel, on the ImGui
// host layer (which also draws the loading screen).
#pragma once

#include "util/imgui_manager.h"

#include "common/types.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ImGuiManager {

// Draws the device debug windows the settings ask for, while a machine runs or is paused.
void RenderDeviceDebugWindows();

// The Cyber Lead cabinet's LED panel as the overlay last published it: 16 rows of 96 dots from
// the top left, the dot's level (0-3) in the low two bits. The counter grows on every publish and
// every clear and may be read without the lock.
struct CyberLeadLEDSnapshot
{
  static constexpr u32 ROWS = 16;
  static constexpr u32 COLUMNS = 96;

  std::mutex lock;
  bool valid = false;
  std::array<u8, ROWS * COLUMNS> dots = {};
  std::atomic<u64> change_counter{0};
};
CyberLeadLEDSnapshot& GetCyberLeadLEDSnapshot();

} // namespace ImGuiManager
