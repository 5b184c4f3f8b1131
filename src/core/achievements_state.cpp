// The achievements block of a save state: a u32 length, then the client's serialised progress.
#include "core/achievements_private.h"
#include "core/imgui_manager.h"

#include "common/assert.h"
#include "common/log.h"
#include "common/state_wrapper.h"

LOG_CHANNEL(Achievements);

namespace Achievements {
namespace {

// Without a client the block is kept empty on save and passed over on load.
bool DoInactiveState(StateWrapper& sw)
{
  u32 length = 0;
  sw.Do(&length);
  if (sw.IsReading() && length > 0)
    sw.SkipBytes(length);
  return !sw.HasError();
}

bool SaveProgress(StateWrapper& sw)
{
  RCClient::Client* const client = s_state.client;
  size_t length = RCClient::IsGameLoaded(client) ? RCClient::ProgressSize(client) : 0;
  u8* data = nullptr;
  if (length > 0)
  {
    data = s_state.state_buffer.Reserve(length);
    const int result = RCClient::SerializeProgressSized(client, data, length);
    if (result != RCClient::RESULT_OK)
    {
      WARNING_LOG("Failed to serialize cheevos state ({})", result);
      length = 0;
    }
  }

  u32 stored = static_cast<u32>(length);
  sw.Do(&stored);
  if (stored > 0)
    sw.DoBytes(data, stored);
  return !sw.HasError();
}

bool LoadProgress(StateWrapper& sw)
{
  RCClient::Client* const client = s_state.client;
  // The game's set must be active before its progress comes back; the load completes in this wait.
  if (s_state.load_game_request)
  {
    ImGuiManager::RenderLoadingScreen("Downloading achievements data...", -1, -1, -1);
    s_state.http_downloader->WaitForAllRequests();
  }

  u32 length = 0;
  sw.Do(&length);
  if (sw.HasError() || length == 0)
  {
    DEV_LOG("State is missing cheevos data, resetting runtime");
    RCClient::Reset(client);
    return !sw.HasError();
  }

  // A length beyond the stream is a short stream: nothing is allocated for it.
  const u64 left = sw.GetSize() - sw.GetPosition();
  if (length > left)
  {
    WARNING_LOG("Cheevos state of {} bytes, but only {} bytes are left in the state", length, left);
    sw.SkipBytes(length);
    return false;
  }
  u8* const data = s_state.state_buffer.Reserve(length);
  sw.DoBytes(data, length);
  if (sw.HasError())
    return false;

  const int result = RCClient::DeserializeProgressSized(client, data, length);
  if (result != RCClient::RESULT_OK)
  {
    WARNING_LOG("Failed to deserialize cheevos state ({}), resetting", result);
    RCClient::Reset(client);
  }
  return true;
}

} // namespace

u8* StateBuffer::Reserve(size_t size)
{
  if (size <= capacity)
    return data;
  u8* const grown = static_cast<u8*>(std::realloc(data, size));
  if (!grown)
    Panic("Failed to grow the cheevos state buffer");
  data = grown;
  capacity = size;
  return data;
}

bool DoState(StateWrapper& sw)
{
  if (!s_state.client)
    return DoInactiveState(sw);

  std::unique_lock lock(s_state.mutex);
  return sw.IsWriting() ? SaveProgress(sw) : LoadProgress(sw);
}

} // namespace Achievements
