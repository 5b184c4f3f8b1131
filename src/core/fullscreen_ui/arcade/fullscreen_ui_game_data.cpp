// What the fullscreen screens read of the arcade library.
#include "core/fullscreen_ui/arcade/fullscreen_ui_game_data.h"
#include "core/arcade/game_list.h"
#include "core/arcade_database.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "util/imgui_fullscreen.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

// Looks up covers and control texts for the fullscreen screens from the library and the port
// table. Cover paths are remembered per entry path in s_state, so a cover asked for again does not
// repeat the file search, and the summary by set name hands its ports to the overload that groups
// them. GetCoverForPath takes the library lock itself, while GetGameListCover relies on its caller
// to keep the entry alive.
GPUTexture* GetGameListCover(const GameList::Entry* entry)
{
  auto it = s_state.game_list_cover_paths.find(entry->path);
  if (it == s_state.game_list_cover_paths.end())
  {
    // Memoised also when empty: a missing cover is not looked for again every frame.
    it = s_state.game_list_cover_paths
           .emplace(entry->path, GameList::GetArtworkPath(*entry, entry->serial, entry->title))
           .first;
  }
  if (!it->second.empty())
  {
    if (GPUTexture* texture = ImGuiFullscreen::GetCachedTextureAsync(it->second))
      return texture;
  }
  return s_state.fallback_cover_texture.get();
}

std::string GetPortControllerText(const ArcadeInput::PortDefault& port)
{
  // Indexed by the database's controller type; the names are not translated.
  static constexpr std::array<const char*, 7> NAMES = {
    nullptr, "Arcade Controls", "Trackball", "Lightgun", "Driving / Racing", "Tokimeki Controls", "Mahjong Panel"};
  // Type 0 has a null name and values past the table are refused before indexing; both give an
  // empty text, which the summary skips.
  if (port.controller_type >= NAMES.size() || !NAMES[port.controller_type])
    return {};

  std::string text = NAMES[port.controller_type];
  if (port.controller_type == static_cast<u8>(ArcadeDatabase::ControllerType::Arcade))
  {
    // Other joystick modes add nothing, so the controller's name then stands alone.
    if (port.joystick_mode == static_cast<u8>(ArcadeDatabase::JoystickMode::EightWay))
      text += " / 8-Way";
    else if (port.joystick_mode == static_cast<u8>(ArcadeDatabase::JoystickMode::FourWay))
      text += " / 4-Way";
  }
  return text;
}

std::string FormatControlsSummary(std::span<const ArcadeInput::PortDefault> ports)
{
  // A vector keeps the order of first appearance: Trackball, Lightgun, Trackball gives "2 x
  // Trackball, Lightgun".
  std::vector<std::pair<std::string, u32>> groups;
  for (const ArcadeInput::PortDefault& port : ports)
  {
    std::string text = GetPortControllerText(port);
    if (text.empty())
      continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&text](const auto& group) { return group.first == text; });
    if (it != groups.end())
      it->second++;
    else
      groups.emplace_back(std::move(text), 1u);
  }

  std::string summary;
  for (const auto& [text, count] : groups)
  {
    if (!summary.empty())
      summary += ", ";
    if (count > 1)
      summary += fmt::format("{} x ", count);
    summary += text;
  }
  return summary;
}

std::string FormatControlsSummary(std::string_view set_name)
{
  // Found by exact set name.
  const ArcadeInput::GamePortDefaults* defaults = ArcadeInput::FindGamePortDefaults(set_name);
  return defaults ? FormatControlsSummary(defaults->ports) : std::string();
}

std::string GetLibraryPathForSerial(std::string_view serial)
{
  return GameList::GetPathForSerial(serial);
}

GPUTexture* GetCoverForPath(const std::string& path)
{
  // The lock must span both calls, since the entry belongs to the library and the cover lookup
  // still reads its path and names.
  const auto lock = GameList::LockEntries();
  const GameList::Entry* entry = GameList::GetEntryForPath(path);
  return entry ? GetGameListCover(entry) : nullptr;
}

} // namespace FullscreenUI
