// Publishes an LED frame through the LED panel overlay's publisher (the snapshot's only writer), as a
// running Cyber Lead game with the separate LED window would.
#pragma once

#include "core/cyber_lead.h"
#include "core/imgui_overlays.h"
#include "core/settings.h"
#include "core/system.h"

#include <functional>

namespace TestSupport {

// Each call is a new frame of the board (its generation grows); the levels come from `level_for_dot`.
inline void PublishLEDFrame(bool valid, const std::function<u8(u32 row, u32 column)>& level_for_dot)
{
  static CyberLead::LEDFrame s_frame;
  s_frame = {};
  for (u32 row = 0; row < CyberLead::LED_ROWS; row++)
  {
    for (u32 column = 0; column < CyberLead::LED_COLUMNS; column++)
    {
      const u8 level = level_for_dot(row, column);
      s_frame.pixels[row * CyberLead::LED_COLUMNS + column] = level;
      s_frame.level_counts[level & 3]++;
    }
  }
  static u64 s_generation = 0;
  s_frame.generation = ++s_generation;
  s_frame.valid = valid;

  CyberLead::SetPanelSource({[]() -> const CyberLead::LEDFrame* { return &s_frame; }, [](std::string_view) -> u8 { return 1; }});
  CyberLead::SetLEDBoardActive(true);
  const u8 mode = g_settings.arcade_namco_system12_cyber_lead_led_mode;
  const System::State state = System::GetState();
  g_settings.arcade_namco_system12_cyber_lead_led_mode = 3;
  System::SetState(System::State::Paused);
  ImGuiManager::RenderCyberLeadLEDWindow();
  System::SetState(state);
  g_settings.arcade_namco_system12_cyber_lead_led_mode = mode;
}

} // namespace TestSupport
