// Posting on-screen messages, from any thread. Only the posting functions live here, so that a test
// can link a recording double in their place; the queues are the manager's.
#include "util/imgui_manager.h"

#include "common/log.h"

#include <fmt/format.h>

LOG_CHANNEL(ImGuiManager);

namespace ImGuiManager {

void ShowKeyedOSDMessage(std::string_view key, std::string_view message, float duration_seconds)
{
  if (key.empty())
    INFO_LOG("OSD: {}", message);
  else
    INFO_LOG("OSD [{}]: {}", key, message);

  if (!Internal::AreOSDMessagesEnabled())
    return;

  const u64 now = GetCurrentTime();
  Internal::PostOSDMessage(OSDMessage{std::string(key), std::string(message), now, now, duration_seconds, -1.0f, -1.0f});
}

void ShowOSDMessage(std::string_view message, float duration_seconds)
{
  ShowKeyedOSDMessage({}, message, duration_seconds);
}

void ShowIconOSDMessage(std::string_view key, const char* icon, std::string_view message, float duration_seconds)
{
  ShowKeyedOSDMessage(key, fmt::format("{}  {}", icon ? icon : "", message), duration_seconds);
}

void HideKeyedOSDMessage(std::string_view key)
{
  if (!Internal::AreOSDMessagesEnabled())
    return;
  INFO_LOG("OSD [{}] hidden", key);
  Internal::PostOSDMessage(OSDMessage{std::string(key), {}, 0, 0, 0.0f, 0.0f, 0.0f});
}

} // namespace ImGuiManager
