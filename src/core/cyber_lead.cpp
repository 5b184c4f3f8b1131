/*
 * Keeps the LED board flag in an atomic that other threads may poll, and the panel source as a
 * plain unsynchronised copy whose getter returns a reference to it.
 */
#include "core/cyber_lead.h"

#include <atomic>

namespace CyberLead {
namespace {
std::atomic<bool> s_led_board_active{false};
PanelSource s_panel_source;
} // namespace

bool IsLEDBoardActive()
{
  return s_led_board_active.load(std::memory_order_acquire);
}

void SetLEDBoardActive(bool active)
{
  s_led_board_active.store(active, std::memory_order_release);
}

void SetPanelSource(const PanelSource& source)
{
  s_panel_source = source;
}

const PanelSource& GetPanelSource()
{
  return s_panel_source;
}

} // namespace CyberLead
