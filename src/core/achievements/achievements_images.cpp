// Badge images: local file names under the cache folder, fetched from the service when missing,
// written whole, then reloaded by the fullscreen toolkit.
#include "core/achievements/achievements_private.h"
#include "core/emu_folders.h"

#include "util/imgui_fullscreen.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

// Maps each kind of badge to a PNG path in the cache and starts a download when the file is not
// there. The Get...BadgePath() functions return the path at once, whether or not the file exists
// yet, so callers can hand it to the texture cache straight away. FetchIfMissing() asks the client
// for the address, DownloadImage() queues the request, and WriteDownloadedImage() stores the
// result and has the texture reloaded. s_state.pending_images holds the paths under way and keeps
// requests from doubling.
LOG_CHANNEL(Achievements);

namespace Achievements {
namespace {

constexpr size_t URL_BUFFER_SIZE = 512;
constexpr s32 HTTP_OK = 200;

// A download completed: a whole body replaces the placeholder texture of its path.
void WriteDownloadedImage(const std::string& path, s32 status_code, const HTTPDownloader::Request::Data& data)
{
  // Both marks are removed before the status is looked at, so a failed download does not block its
  // path and a later call may request it again.
  s_state.pending_images.erase(path);
  ImGuiFullscreen::SetTextureDownloading(path, false);
  if (status_code != HTTP_OK)
    return;
  // The atomic write matters because FetchIfMissing() takes mere existence as proof of a complete
  // image; a partial file would never be fetched again.
  if (!FileSystem::WriteAtomicFile(path, data.data(), data.size(), nullptr))
  {
    ERROR_LOG("Failed to write badge image to '{}'", path);
    return;
  }
  // Only after the file is in place, or the reload would find nothing to read.
  ImGuiFullscreen::InvalidateCachedTexture(path);
}

// Starts the download of a missing file; `get_url` fills the address and gives the client's result.
template<typename GetUrl, typename... T>
void FetchIfMissing(const std::string& path, GetUrl get_url, fmt::format_string<T...> failure, T&&... args)
{
  // An empty path means there was no usable name, so no address is requested either.
  if (path.empty() || FileSystem::FileExists(path.c_str()))
    return;
  char url[URL_BUFFER_SIZE];
  const int result = get_url(url, sizeof(url));
  if (result == RCClient::RESULT_OK)
    DownloadImage(url, path);
  else
    ReportClientError(result, failure, std::forward<T>(args)...);
}

} // namespace

// Gives an empty string for an empty name or an unknown type. The name is sanitized because it
// becomes part of a file name. A locked achievement badge named 12345 ends in
// "badge_12345_lock.png", the unlocked one in "badge_12345.png".
std::string GetLocalImagePath(std::string_view image_name, int type)
{
  if (image_name.empty())
    return {};
  std::string_view prefix;
  std::string_view suffix;
  switch (type)
  {
    case RCClient::IMAGE_TYPE_GAME:
      prefix = "image";
      break;
    case RCClient::IMAGE_TYPE_ACHIEVEMENT:
      prefix = "badge";
      break;
    case RCClient::IMAGE_TYPE_ACHIEVEMENT_LOCKED:
      prefix = "badge";
      suffix = "_lock";
      break;
    case RCClient::IMAGE_TYPE_USER:
      prefix = "user";
      break;
    default:
      return {};
  }
  return fmt::format("{}/achievement_images/{}_{}{}.png", EmuFolders::Cache, prefix,
                     Path::SanitizeFileName(image_name, true), suffix);
}

std::string GetAchievementBadgePath(const RCClient::Achievement* achievement, int state)
{
  // Any state other than unlocked uses the locked picture.
  const int type = (state == RCClient::ACHIEVEMENT_STATE_UNLOCKED) ? RCClient::IMAGE_TYPE_ACHIEVEMENT :
                                                                     RCClient::IMAGE_TYPE_ACHIEVEMENT_LOCKED;
  std::string path = GetLocalImagePath(achievement->badge_name, type);
  FetchIfMissing(
    path,
    [&](char* url, size_t size) { return RCClient::AchievementGetImageUrl(achievement, state, url, size); },
    "rc_client_achievement_get_image_url() for {} failed: ", achievement->title);
  return path;
}

std::string GetLoggedInUserBadgePath()
{
  const RCClient::User* user = s_state.client ? RCClient::GetUserInfo(s_state.client) : nullptr;
  if (!user)
    return {};
  std::string path = GetLocalImagePath(user->username, RCClient::IMAGE_TYPE_USER);
  FetchIfMissing(
    path, [&](char* url, size_t size) { return RCClient::UserGetImageUrl(user, url, size); },
    "rc_client_user_get_image_url() failed: ");
  return path;
}

std::string GetLeaderboardUserBadgePath(const RCClient::LeaderboardScoreboardEntry* entry)
{
  // A null username becomes an empty name and so an empty path, and FetchIfMissing() then returns
  // before it uses the entry.
  std::string path = GetLocalImagePath(entry->username ? entry->username : "", RCClient::IMAGE_TYPE_USER);
  FetchIfMissing(
    path, [&](char* url, size_t size) { return RCClient::LeaderboardEntryGetUserImageUrl(entry, url, size); },
    "rc_client_leaderboard_entry_get_user_image_url() for {} failed: ", entry->username);
  return path;
}

std::string GetLeaderboardUserBadgePath(const RCClient::LeaderboardEntry* entry)
{
  std::string path = GetLocalImagePath(entry->user, RCClient::IMAGE_TYPE_USER);
  FetchIfMissing(
    path, [&](char* url, size_t size) { return RCClient::LeaderboardEntryGetUserImageUrl(entry, url, size); },
    "rc_client_leaderboard_entry_get_user_image_url() for {} failed: ", entry->user);
  return path;
}

void DownloadImage(std::string url, std::string path)
{
  // Callers that ask every frame must not queue a request per frame.
  if (!s_state.pending_images.insert(path).second)
    return;
  ImGuiFullscreen::SetTextureDownloading(path, true);
  // The lambda owns its copy of the path, since the request completes after this function has
  // returned.
  s_state.http_downloader->CreateRequest(
    std::move(url), [path = std::move(path)](s32 status_code, const std::string&, HTTPDownloader::Request::Data data) {
      WriteDownloadedImage(path, status_code, data);
    });
}

} // namespace Achievements
