#include "core/cyber_lead.h"

#include <atomic>

namespace CyberLead {
namespace {
std::atomic<bool> s_led_board_active{false};
} // namespace

bool IsLEDBoardActive()
{
  return s_led_board_active.load(std::memory_order_acquire);
}

void SetLEDBoardActive(bool active)
{
  s_led_board_active.store(active, std::memory_order_release);
}

} // namespace CyberLead
