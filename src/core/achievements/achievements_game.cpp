// Achievements game identification: the boot executable's hash, and loading the service's set for it.
#include "core/achievements/achievements_private.h"
#include "core/cdrom/cd_image.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/cdrom/iso_reader.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/assert.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/md5_digest.h"

#include <rcheevos/rc_consoles.h>
#include <rcheevos/rc_hash.h>

#include <algorithm>
#include <cstring>

// Turns what the machine boots into an MD5 string and has the rcheevos client load the matching
// achievement set. IdentifyGame() and IdentifyArcadeSet() take the lock, compute a hash and pass
// it to IdentifyHash(), which records path and hash in s_state and then chooses between a mere
// path change, a first load and a media change. Both kinds of load end in
// ClientLoadGameCallback(), which tells them apart by its userdata. The hash is recorded even
// without a login, so that StartGameLoad() can use it once a login succeeds.
LOG_CHANNEL(Achievements);

namespace Achievements {
namespace {

constexpr size_t EXE_HEADER_SIZE = 2048;
constexpr size_t EXE_SIZE_FIELD_OFFSET = 0x1C;
constexpr size_t MAX_HASHED_SIZE = 0x4000000;
// The load request's userdata: a media change, not a first load.
void* const MEDIA_CHANGE = reinterpret_cast<void*>(static_cast<uintptr_t>(1));

// Gives 0 when the data ends before the field. The value leaves out the header, so callers add
// EXE_HEADER_SIZE to get a file length.
u32 ExeSizeField(std::span<const u8> data)
{
  u32 size = 0;
  if (data.size() >= EXE_SIZE_FIELD_OFFSET + sizeof(size))
    std::memcpy(&size, data.data() + EXE_SIZE_FIELD_OFFSET, sizeof(size));
  return size;
}

void ShowDiscReadFailure()
{
  if (!s_state.game_path.empty())
  {
    ImGuiManager::ShowKeyedOSDMessage(
      "retroachievements_disc_read_failed",
      Translate("Failed to read executable from disc. Achievements disabled."), 15.0f);
  }
}

void DisableHardcoreMode()
{
  if (s_state.hardcore_mode)
    SetHardcoreMode(false, true);
}

// A first load needs no clearing here, because StartGameLoad() cleared the game info before
// sending its request. A media change keeps the old game's info while the request runs, so it has
// to go now.
void LoadFailed(void* userdata)
{
  if (userdata == MEDIA_CHANGE)
  {
    ClearGameInfo();
    UpdateGlyphRanges();
  }
  if (s_state.client)
    DisableHardcoreMode();
}

} // namespace

bool IsValidPSExeHeader(std::span<const u8> data)
{
  static constexpr char MAGIC[] = "PS-X EXE";
  // The header is the first 2048 bytes, zero where the file is shorter.
  if (data.size() < EXE_HEADER_SIZE || std::memcmp(data.data(), MAGIC, sizeof(MAGIC) - 1) != 0)
    return false;
  const u32 size = ExeSizeField(data);
  // Widened to 64 bits so that a size near the 32-bit maximum cannot wrap. An oversized field only
  // causes a warning: the header still counts as valid, and GetExecutableHash() limits the length
  // itself.
  if (u64{size} + EXE_HEADER_SIZE > data.size())
  {
    Log::WriteWithFunction("BIOS", "IsValidPSExeHeader", LOGLEVEL::Warning,
               fmt::format("Incorrect file size in PS-EXE header: {} bytes should not be greater than {} bytes", size,
                           data.size() - EXE_HEADER_SIZE));
  }
  return true;
}

std::string GetExecutableHash(std::string_view name, std::span<const u8> data)
{
  if (!IsValidPSExeHeader(data))
  {
    ERROR_LOG("PS-EXE header is invalid in '{}' ({} bytes)", name, data.size());
    return {};
  }
  // The smallest of the length the header claims, the length that was read, and the cap. A size
  // field of 0x1000 asks for 0x1800 bytes; if only 0x1400 were read, 0x1400 are hashed.
  const size_t hashed =
    std::min({static_cast<size_t>(u64{ExeSizeField(data)} + EXE_HEADER_SIZE), data.size(), MAX_HASHED_SIZE});

  MD5Digest digest;
  // The name is part of the digest and goes in first, so the same bytes under another name give
  // another hash.
  digest.Update(name.data(), name.size());
  if (hashed > 0)
    digest.Update(data.data(), hashed);
  MD5Digest::Digest bytes;
  digest.Final(bytes);
  std::string hash;
  for (const u8 byte : bytes)
    hash += fmt::format("{:02x}", byte);
  INFO_LOG("Hash for '{}' ({} bytes, {} bytes hashed): {}", name, data.size(), hashed, hash);
  return hash;
}

std::string GetGameHash(CDImage* image)
{
  IsoReader iso;
  if (!iso.Open(image, 1, nullptr))
    return {};
  std::string name;
  std::vector<u8> data;
  if (!System::ReadExecutableFromImage(iso, &name, &data))
    return {};
  return GetExecutableHash(name, data);
}

std::string GetArcadeSetHash(const std::string& set_name)
{
  // The service knows an arcade game by the MD5 of its set's short name: rcheevos hashes a file name
  // without its extension (and opens nothing).
  char hash[33] = {};
  const std::string file_name = set_name + ".zip";
  if (set_name.empty() || !rc_hash_generate_from_file(hash, RC_CONSOLE_ARCADE, file_name.c_str()))
    return {};
  INFO_LOG("Hash for set '{}': {}", set_name, hash);
  return hash;
}

void IdentifyGame(const std::string& path, CDImage* image)
{
  std::unique_lock lock(s_state.mutex);
  if (path == s_state.game_path)
  {
    WARNING_LOG("Game path is unchanged.");
    return;
  }

  std::unique_ptr<CDImage> temporary_image;
  std::string game_hash;
  // With no image, or one turned to a later disc of a set, the file is opened afresh, so that the
  // hash does not depend on which disc is selected.
  if (!path.empty() && (!image || (image->HasSubImages() && image->GetCurrentSubImage() != 0)))
  {
    temporary_image = CDImage::Open(path.c_str(), g_settings.cdrom_load_image_patches, nullptr);
    // A failed open leaves `image` null and the hash empty, which IdentifyHash() handles as an
    // unreadable disc.
    image = temporary_image.get();
    if (!temporary_image)
      ERROR_LOG("Failed to open temporary CD image '{}'", path);
  }
  if (image)
    game_hash = GetGameHash(image);
  s_state.game_is_arcade_set = false;
  IdentifyHash(path, std::move(game_hash));
}

void IdentifyArcadeSet(const std::string& set_name)
{
  std::unique_lock lock(s_state.mutex);
  if (set_name == s_state.game_path)
  {
    WARNING_LOG("Game path is unchanged.");
    return;
  }
  s_state.game_is_arcade_set = true;
  IdentifyHash(set_name, GetArcadeSetHash(set_name));
}

// Expects the caller to hold s_state.mutex. An empty `game_hash` means that nothing could be
// identified; it never counts as equal to the stored one, so the old game is still dropped.
void IdentifyHash(const std::string& path, std::string game_hash)
{
  if (!game_hash.empty() && game_hash == s_state.game_hash)
  {
    INFO_LOG("Detected path change from '{}' to '{}'", s_state.game_path, path);
    s_state.game_path = path;
    return;
  }

  s_state.game_path = path;
  s_state.game_hash = std::move(game_hash);
  s_state.state_buffer.Release();
  Assert(IsLoggedInOrLoggingIn() || !s_state.load_game_request);

  if (!IsLoggedInOrLoggingIn())
  {
    INFO_LOG("Skipping load game because we're not logged in.");
    DisableHardcoreMode();
    return;
  }
  // With no game loaded there is no media to change, so this becomes a full load.
  if (!RCClient::IsGameLoaded(s_state.client))
  {
    StartGameLoad();
    return;
  }

  // A newer disc replaces a change still under way; the handle is dropped with it so that
  // load_game_request only ever names the latest request.
  if (s_state.load_game_request)
  {
    RCClient::AbortAsync(s_state.client, s_state.load_game_request);
    s_state.load_game_request = nullptr;
  }
  if (!s_state.game_hash.empty())
  {
    s_state.load_game_request = RCClient::BeginChangeMediaFromHash(s_state.client, s_state.game_hash.c_str(),
                                                                   &ClientLoadGameCallback, MEDIA_CHANGE);
    return;
  }
  ShowDiscReadFailure();
  ClearGameInfo();
  DisableHardcoreMode();
  UpdateGlyphRanges();
}

void StartGameLoad()
{
  // Relies on ClearGameInfo() leaving game_hash alone, since it is read right after.
  ClearGameInfo();
  if (!s_state.game_hash.empty())
  {
    s_state.load_game_request =
      RCClient::BeginLoadGame(s_state.client, s_state.game_hash.c_str(), &ClientLoadGameCallback, nullptr);
    return;
  }
  ShowDiscReadFailure();
  DisableHardcoreMode();
  UpdateGlyphRanges();
}

void ClientLoadGameCallback(int result, const char* error_message, RCClient::Client* client, void* userdata)
{
  s_state.load_game_request = nullptr;
  s_state.state_buffer.Release();

  // Leaves before LoadFailed(), so hardcore mode stays as it is. A later token login calls
  // StartGameLoad() again if the machine is up.
  if (result == RCClient::RESULT_LOGIN_REQUIRED)
    return;
  if (result == RCClient::RESULT_NO_GAME_LOADED)
  {
    INFO_LOG("Unknown game '{}', disabling achievements.", s_state.game_hash);
    if (s_state.game_is_arcade_set)
      ImGuiManager::ShowKeyedOSDMessage("achievements_set_unknown", Translate("This set has no achievements."), 10.0f);
    LoadFailed(userdata);
    return;
  }
  if (result != RCClient::RESULT_OK)
  {
    ReportFormattedError("Loading game failed: {}", error_message ? error_message : "");
    LoadFailed(userdata);
    return;
  }

  const RCClient::Game* game = RCClient::GetGameInfo(client);
  if (!game)
  {
    ReportError("rc_client_get_game_info() returned NULL");
    LoadFailed(userdata);
    return;
  }

  const bool has_achievements = RCClient::HasAchievements(client);
  const bool has_leaderboards = RCClient::HasLeaderboards(client);
  // Compared before the fields below are overwritten. Another disc of the same game keeps id and
  // title, so the summary is not shown a second time.
  const bool changed = game->id != s_state.game_id || game->title != s_state.game_title;
  // A set with nothing to earn gives no reason for hardcore restrictions. This comes before the
  // assertion because SetHardcoreMode() also updates the client's flag.
  if (s_state.hardcore_mode && !has_achievements && !has_leaderboards)
    SetHardcoreMode(false, true);
  Assert(s_state.hardcore_mode == RCClient::GetHardcoreEnabled(client));

  s_state.game_id = game->id;
  s_state.game_title = game->title;
  s_state.has_achievements = has_achievements;
  s_state.has_leaderboards = has_leaderboards;
  s_state.has_rich_presence = RCClient::HasRichPresence(client);
  UpdateGlyphRanges();
  if (changed)
    FullscreenUI::Initialize();

  s_state.game_icon = GetLocalImagePath(game->badge_name, RCClient::IMAGE_TYPE_GAME);
  if (!s_state.game_icon.empty() && !FileSystem::FileExists(s_state.game_icon.c_str()))
  {
    char url[512];
    if (RCClient::GameGetImageUrl(game, url, sizeof(url)) == RCClient::RESULT_OK)
      DownloadImage(url, s_state.game_icon);
  }

  // The summary has to be refreshed first, as DisplayGameSummary() reads the stored counts.
  UpdateGameSummary();
  if (changed)
    DisplayGameSummary();
  Host::OnAchievementsRefreshed();
}

} // namespace Achievements
