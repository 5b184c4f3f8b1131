// The Discord rich-presence client: the discord-rpc library loaded at run time, driven from the
// emulation thread. Without the library nothing else depends on it.
#include "core/achievements/achievements.h"
#include "core/system.h"

#include "common/dynamic_library.h"
#include "common/error.h"
#include "common/log.h"
#include "common/string_util.h"

#include <ctime>
#include <string>

namespace {
LOG_CHANNEL(System);

constexpr const char* DISCORD_LIBRARY_NAME = "discord-rpc";
// Application id registered for the presence; fixed at build time.
constexpr const char* DISCORD_APPLICATION_ID = "1187654321012345678";
// Upper bound for the achievements text before it goes into the state field; longer text is cut
// and ends in "...".
constexpr u32 MAX_RICH_PRESENCE_LENGTH = 128;

// The library's public records.
struct DiscordRichPresence
{
  // The struct goes to the library by pointer, so the order and types of its fields are binary
  // interface and must stay as they are.
  const char* state;
  const char* details;
  s64 startTimestamp;
  s64 endTimestamp;
  const char* largeImageKey;
  const char* largeImageText;
  const char* smallImageKey;
  const char* smallImageText;
  const char* partyId;
  int partySize;
  int partyMax;
  const char* matchSecret;
  const char* joinSecret;
  const char* spectateSecret;
  s8 instance;
};
// Passed with every pointer null, so no library event calls back into the emulator.
struct DiscordEventHandlers
{
  void* ready;
  void* disconnected;
  void* errored;
  void* joinGame;
  void* spectateGame;
  void* joinRequest;
};

// The function pointers are usable only while the library is open. The active flag is set after
// initialize has been called, and every entry point below tests it before touching a pointer.
struct DiscordState
{
  DynamicLibrary library;
  void (*initialize)(const char*, DiscordEventHandlers*, int, const char*) = nullptr;
  void (*shutdown)() = nullptr;
  void (*run_callbacks)() = nullptr;
  void (*update_presence)(const DiscordRichPresence*) = nullptr;
  void (*clear_presence)() = nullptr;
  bool active = false;
  s64 start_time = 0;
};
DiscordState s_discord;

// The pointers lead into the library's code, so they are dropped together with it.
void UnloadLibrary()
{
  s_discord.initialize = nullptr;
  s_discord.shutdown = nullptr;
  s_discord.run_callbacks = nullptr;
  s_discord.update_presence = nullptr;
  s_discord.clear_presence = nullptr;
  s_discord.library.Close();
}

bool LoadLibrary(Error* error)
{
  // An open library implies resolved pointers, because a failed lookup below closes it again.
  if (s_discord.library.IsOpen())
    return true;

  Error open_error;
  const std::string file_name = fmt::format("lib{}.so", DISCORD_LIBRARY_NAME);
  if (!s_discord.library.Open(file_name.c_str(), &open_error))
  {
    Error::SetStringFmt(error, "Failed to load discord-rpc: {}", open_error.GetDescription());
    return false;
  }

  const auto resolve = [error](const char* name, auto* pointer) {
    return s_discord.library.GetRequiredFunction(name, pointer, error);
  };
  // The chain stops at the first function that is missing, so error describes that one.
  if (!resolve("Discord_Initialize", &s_discord.initialize) || !resolve("Discord_Shutdown", &s_discord.shutdown) ||
      !resolve("Discord_RunCallbacks", &s_discord.run_callbacks) ||
      !resolve("Discord_UpdatePresence", &s_discord.update_presence) ||
      !resolve("Discord_ClearPresence", &s_discord.clear_presence))
  {
    UnloadLibrary();
    return false;
  }
  return true;
}

} // namespace

void System::InitializeDiscordPresence()
{
  if (s_discord.active)
    return;

  Error error;
  if (!LoadLibrary(&error))
  {
    ERROR_LOG("Failed to open discord-rpc: {}", error.GetDescription());
    return;
  }

  DiscordEventHandlers handlers = {};
  s_discord.initialize(DISCORD_APPLICATION_ID, &handlers, 0, nullptr);
  s_discord.active = true;
  // Must follow the line that sets active, or the update would return at once.
  UpdateDiscordPresence(true);
}

void System::UpdateDiscordPresence(bool update_start_time)
{
  if (!s_discord.active)
    return;

  // Kept between calls, so an update that passes false leaves the elapsed time running on.
  if (update_start_time)
    s_discord.start_time = static_cast<s64>(std::time(nullptr));

  const State state = GetState();
  const bool has_machine = state == State::Starting || state == State::Running || state == State::Paused;
  // A named string rather than a temporary: presence.details points into it until update_presence
  // is called.
  const std::string details =
    !has_machine ? "No Game Running" : (GetGameTitle().empty() ? "Unknown Game" : GetGameTitle());

  DiscordRichPresence presence = {};
  presence.startTimestamp = s_discord.start_time;
  presence.largeImageKey = "vorlax_logo";
  presence.largeImageText = "Vorlax Arcade Emulator";
  presence.details = details.c_str();

  // Declared outside the if so that the text behind presence.state outlives the block. With no
  // achievements text, state stays null.
  std::string state_text;
  if (const std::string rich_presence = Achievements::GetRichPresenceString(); !rich_presence.empty())
  {
    state_text = StringUtil::Ellipsise(rich_presence, MAX_RICH_PRESENCE_LENGTH, "...");
    presence.state = state_text.c_str();
  }

  s_discord.update_presence(&presence);
}

void System::ShutdownDiscordPresence()
{
  if (!s_discord.active)
    return;

  // Both calls run library code and so have to come before UnloadLibrary.
  s_discord.clear_presence();
  s_discord.shutdown();
  UnloadLibrary();
  s_discord.active = false;
}

void System::RunDiscordCallbacks()
{
  if (s_discord.active)
    s_discord.run_callbacks();
}
