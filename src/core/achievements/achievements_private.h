// The achievements module's state and the functions its files share.
#pragma once

#include "core/achievements/achievements.h"
#include "core/achievements/achievements_client.h"
#include "core/host.h"

#include "common/http_downloader.h"
#include "common/timer.h"
#include "common/types.h"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class CDImage;
class Error;

namespace Achievements {

// The module's texts share one translation context.
inline std::string Translate(std::string_view text)
{
  return Host::TranslateToString("Achievements", text);
}

inline std::string TranslatePlural(std::string_view text, std::string_view disambiguation, int count)
{
  return Host::TranslatePluralToString("Achievements", text, disambiguation, count);
}

struct ChallengeIndicator
{
  const RCClient::Achievement* achievement;
  std::string badge_path;
  Timer::Value time; // the fade's start, on ImGuiManager::GetCurrentTime()'s clock
  bool active;
};

struct ProgressIndicator
{
  const RCClient::Achievement* achievement;
  std::string badge_path;
  Timer::Value time; // the fade's start, on ImGuiManager::GetCurrentTime()'s clock
  bool active;
};

struct TrackerIndicator
{
  u32 tracker_id;
  std::string text;
  Timer::Value time; // the fade's start, on ImGuiManager::GetCurrentTime()'s clock
  bool active;
};

// Grows to the largest size asked for; the program ends when the heap cannot give it.
struct StateBuffer
{
  ~StateBuffer() { std::free(data); }
  u8* Reserve(size_t size);
  void Release()
  {
    std::free(data);
    data = nullptr;
    capacity = 0;
  }
  u8* data = nullptr;
  size_t capacity = 0;
};

struct ModuleState
{
  std::recursive_mutex mutex;
  std::unique_ptr<HTTPDownloader> http_downloader;
  RCClient::Client* client = nullptr;
  bool hardcore_mode = false;
  RCClient::AsyncHandle* login_request = nullptr;
  RCClient::AsyncHandle* load_game_request = nullptr;
  std::string game_path;
  std::string game_hash;
  bool game_is_arcade_set = false; // identified by its set's name, not by CD media
  u32 game_id = 0;
  std::string game_title;
  std::string game_icon;
  bool has_achievements = false;
  bool has_leaderboards = false;
  bool has_rich_presence = false;
  std::string rich_presence_string;
  Timer rich_presence_poll_time;
  RCClient::UserGameSummary game_summary = {};
  StateBuffer state_buffer;
  std::vector<ChallengeIndicator> active_challenge_indicators;
  std::optional<ProgressIndicator> active_progress_indicator;
  std::vector<TrackerIndicator> active_leaderboard_trackers;
  // Image files whose download has not completed.
  std::unordered_set<std::string> pending_images;
};

extern ModuleState s_state;

// Client set-up and callbacks.
bool CreateClient(RCClient::Client** client, std::unique_ptr<HTTPDownloader>* http);
void DestroyClient(RCClient::Client** client, std::unique_ptr<HTTPDownloader>* http);
void ClientMessageCallback(int level, const char* message, const RCClient::Client* client);
u32 ClientReadMemory(u32 address, u8* buffer, u32 num_bytes, RCClient::Client* client);
void ClientServerCall(const rc_api_request_t* request, RCClient::ServerCallback callback, void* callback_data,
                      RCClient::Client* client);
void ClientEventHandler(const RCClient::Event* event, RCClient::Client* client);

void ReportError(std::string_view message);
template<typename... T>
void ReportFormattedError(fmt::format_string<T...> format, T&&... args)
{
  ReportError(fmt::format(format, std::forward<T>(args)...));
}

// Reports a failed client call: the message, then the client's text for the result and the result.
template<typename... T>
void ReportClientError(int result, fmt::format_string<T...> format, T&&... args)
{
  ReportError(fmt::format("{}{} ({})", fmt::format(format, std::forward<T>(args)...), RCClient::ErrorString(result),
                          result));
}

void ClearGameInfo();
void UpdateGameSummary();

// Login.
void BeginTokenLogin();
void HandleLoginSuccess(RCClient::Client* client);
void NotifyLoggedIn();

// Submissions not acknowledged by the service, kept in the data folder across runs.
inline constexpr const char* PENDING_SUBMISSIONS_FILE_NAME = "achievements_pending.txt";
// Empty without a data folder.
std::string GetPendingSubmissionsPath();
// One line per submission: kind ("award" or "entry"), user, id, the award's mode (0 or 1) or the entry's
// score, game hash; separated by tabs. Submissions that cannot be written so are left out.
std::string FormatPendingSubmissions(const std::vector<RCClient::PendingSubmission>& submissions);
// Every readable line into `submissions`; false with the first damaged line named in `error`.
bool ParsePendingSubmissions(std::string_view text, std::vector<RCClient::PendingSubmission>* submissions,
                             Error* error);
// Queues the file's submissions on the client, which keeps the file up to date from then on.
void LoadPendingSubmissions(RCClient::Client* client);
void SavePendingSubmissions(RCClient::Client* client);

// Game identification.
std::string GetGameHash(CDImage* image);
// The service's hash of an arcade set: the MD5 of its short name; empty without a name.
std::string GetArcadeSetHash(const std::string& set_name);
// Loads, switches or clears the game for the media at `path` with its hash (empty: none found).
void IdentifyHash(const std::string& path, std::string game_hash);
// The hash of a boot executable: MD5 of its name, then of its first min(size field + 2048, length,
// 64 MiB) bytes. Empty when the data is no PS-X EXE.
std::string GetExecutableHash(std::string_view name, std::span<const u8> data);
bool IsValidPSExeHeader(std::span<const u8> data);
void StartGameLoad();
void ClientLoadGameCallback(int result, const char* error_message, RCClient::Client* client, void* userdata);

// Badge images: local paths (empty for an empty name), fetched when the file is missing.
std::string GetLocalImagePath(std::string_view image_name, int type);
std::string GetAchievementBadgePath(const RCClient::Achievement* achievement, int state);
std::string GetLoggedInUserBadgePath();
std::string GetLeaderboardUserBadgePath(const RCClient::LeaderboardScoreboardEntry* entry);
std::string GetLeaderboardUserBadgePath(const RCClient::LeaderboardEntry* entry);
// Queues the download unless one for `path` is pending.
void DownloadImage(std::string url, std::string path);

// The glyphs of a game's texts, for UpdateGlyphRanges: the code points from U+2000 up (U+FFFD left
// out) of a UTF-8 text, appended; bytes that start no sequence, and a sequence cut off by the text's
// end, are skipped one at a time. Then the code points as flat inclusive ranges of consecutive values
// (first, last, first, last, ...), ascending.
void AddGlyphCodePoints(std::string_view text, std::vector<u32>* code_points);
std::vector<u32> BuildGlyphRanges(std::vector<u32> code_points);

// The overlays: what the later parts of the module provide.
void UpdateGlyphRanges();
void DisplayGameSummary();
void ClearUIState();
// Closes the open leaderboard of the leaderboards window, aborting its pending fetch; the caller holds the lock.
void CloseLeaderboard();

} // namespace Achievements
