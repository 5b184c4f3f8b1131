// The game list screen of the fullscreen interface: a grid of covers or a list beside an information
// panel, its display order and search, and the launch options of a set.
#include "core/fullscreen_ui/arcade/fullscreen_ui_game_list.h"
#include "core/arcade/arcade_database.h"
#include "core/arcade/arcade_rom_loader.h"
#include "core/fullscreen_ui/arcade/fullscreen_ui_controls.h"
#include "core/fullscreen_ui/arcade/fullscreen_ui_game_data.h"
#include "core/arcade/game_list.h"
#include "core/arcade_machine_handler.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/system.h"

#include "util/gpu_texture.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include "common/log.h"
#include "common/path.h"
#include "common/settings_interface.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <utility>

// Draws the library screen anew each frame under the game list's lock: the library is filtered and
// sorted into s_state.game_list_sorted_entries, a heading and either the grid or the list are
// drawn from it, and the pointers are dropped before the lock is released. Pressing an entry
// starts it or offers its resume state. The options key opens a choice dialog whose callback works
// from copied strings and looks the entry up again when it needs it. View, search text and save
// state list stay in s_state between frames, and the core reaches the screen through the function
// table filled at the end.
LOG_CHANNEL(FullscreenUI);

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

namespace {

constexpr u32 VIEW_GRID = 0;
constexpr u32 VIEW_LIST = 1;
constexpr std::string_view GNET_HANDLER = "taito_gnet";

// Reused from rebuild to rebuild, so that a frame allocates nothing once the library is steady.
std::vector<GameListSortItem> s_sort_items;
// The path of the row the list's information panel shows: it stays while a popup over the list has
// the focus.
std::string s_info_entry_path;

// A printf format of the interface translated, then filled in.
template<typename... Args>
std::string TranslateFormat(std::string_view format, Args... args)
{
  // The arguments pass through C varargs, so callers hand over c_str() pointers and plain numbers,
  // not std::string objects. The first snprintf only measures: it returns the length without the
  // terminator, and zero or a negative result gives an empty text.
  const std::string translated = TranslateString(format);
  const int size = std::snprintf(nullptr, 0, translated.c_str(), args...);
  if (size <= 0)
    return {};
  std::string text(static_cast<size_t>(size), '\0');
  // The size is one more than the text's length because snprintf also writes a terminator, which
  // lands on the string's own closing null.
  std::snprintf(text.data(), text.size() + 1, translated.c_str(), args...);
  return text;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
  // The lengths are compared first, so "abc" does not equal "abcd", and the comparison is bounded
  // because a string_view need not end in a null.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The C library's lower case in the "C" locale, without its call per byte.
constexpr char LowerASCII(char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Plain substring search, with the first character as a quick filter before the inner loop. The
// needle must not be empty, since its first character is read; the search filter runs only for a
// non-empty text. Only ASCII letters are folded, so accented characters must match byte for byte.
bool ContainsNoCase(std::string_view text, std::string_view needle)
{
  if (text.size() < needle.size())
    return false;
  const char first = LowerASCII(needle[0]);
  // The last start at which the needle still fits: 5 for a text of 8 characters and a needle of 3.
  // The size check above keeps this unsigned subtraction from wrapping.
  const size_t last = text.size() - needle.size();
  for (size_t start = 0; start <= last; start++)
  {
    if (LowerASCII(text[start]) != first)
      continue;
    size_t i = 1;
    while (i < needle.size() && LowerASCII(text[start + i]) == LowerASCII(needle[i]))
      i++;
    if (i == needle.size())
      return true;
  }
  return false;
}

// Whether the set's board handler can save it; false without a system or a handler.
bool HandlerSupportsSaveStates(const ArcadeDatabase::GameEntry& game)
{
  const ArcadeDatabase::SystemEntry* system = ArcadeDatabase::GetSystem(game.system);
  if (!system)
    return false;
  // The handler is created only to answer the question and is destroyed on return. Callers ask
  // when a set is started or its options are used, not on every frame.
  const std::unique_ptr<Arcade::MachineHandler> handler = Arcade::CreateMachineHandler(system->machineHandler);
  return handler && handler->SupportsSaveStates(game);
}

void ShowNotSupportedToast()
{
  ImGuiFullscreen::ShowToast({}, SAVE_STATES_NOT_SUPPORTED_MESSAGE, 10.0f);
}

void ShowNoSaveStatesToast()
{
  ImGuiFullscreen::ShowToast({}, TranslateString("No save states found."), 5.0f);
}

bool IsOverlayOpen()
{
  // Besides holding back the keys, this tells the list view to keep its information panel on the
  // last selected set.
  return s_state.save_state_list_open || s_state.about_window_open ||
         s_state.input_binding_type != InputBindingInfo::Type::Unknown || ImGuiFullscreen::IsAnyDialogOpen();
}

bool IsScrollResetPending()
{
  const ImGuiFullscreen::FocusResetType type = ImGuiFullscreen::GetQueuedFocusResetType();
  // Queued resets send the view back to its top, except the one for a closed popup: after a dialog
  // the user returns to the row they left.
  return type != ImGuiFullscreen::FocusResetType::None && type != ImGuiFullscreen::FocusResetType::PopupClosed;
}

bool LaunchOptionsKeyPressed()
{
  // This does not know which entry is meant, so both views ask it only for the entry that is
  // hovered.
  return ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
         ImGuiManager::IsKeyPressed(ImGuiManager::Key::GamepadFaceLeft, false) ||
         ImGuiManager::IsKeyPressed(ImGuiManager::Key::F3, false);
}

// An image fitted into a square of side `side`: its size and its offset from the square's corner.
void FitIntoSquare(const GPUTexture* texture, float side, ImVec2* size, ImVec2* offset)
{
  // The longer side fills the square and the other is centred: with a side of 100, an image of
  // 200x100 becomes 100x50 at offset (0, 25), and one of 100x200 becomes 50x100 at (25, 0). A
  // height of zero counts as square, which avoids dividing by it.
  const float aspect = (texture->GetHeight() > 0) ?
                         static_cast<float>(texture->GetWidth()) / static_cast<float>(texture->GetHeight()) :
                         1.0f;
  if (aspect < 1.0f)
  {
    *size = ImVec2(aspect * side, side);
    *offset = ImVec2((side - aspect * side) * 0.5f, 0.0f);
  }
  else
  {
    *size = ImVec2(side, side / aspect);
    *offset = ImVec2(0.0f, (side - side / aspect) * 0.5f);
  }
}

void DrawCover(ImDrawList* draw_list, const GameList::Entry* entry, const ImVec2& corner, float side)
{
  GPUTexture* texture = GetGameListCover(entry);
  // Even the fallback cover can be null; the tile or row then keeps its empty square and still
  // draws its text.
  if (!texture)
    return;
  ImVec2 size, offset;
  FitIntoSquare(texture, side, &size, &offset);
  const ImVec2 min(corner.x + offset.x, corner.y + offset.y);
  draw_list->AddImage(static_cast<ImTextureID>(texture), min, ImVec2(min.x + size.x, min.y + size.y),
                      ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), IM_COL32_WHITE);
}

// --- Launch options --------------------------------------------------------------------------------

struct CloneTarget
{
  // The entry's own file, or for G-Net the clone's own image.
  std::string content_path;
  // Passed along with the path when starting, because the parent and its clones can share one
  // file.
  std::string set_name;
};

// What the options' callback keeps: copies only, since it runs after the window released the lock.
struct LaunchOptionsData
{
  // Finds the entry again under a fresh lock, since a pointer taken when the menu opened could
  // dangle by the time an option is chosen.
  std::string path;
  std::string set_name;
  // Asked once when the menu opens; the resume option relies on it.
  bool supported = false;
  // In the order of the dialog's clone options, two options per element, so that an option index
  // can be turned back into a position here.
  std::vector<CloneTarget> clones;
};

std::string CloneLabel(const ArcadeDatabase::GameEntry& clone)
{
  // Gives texts such as "Title - Region - Revision [id]". An empty region or revision is left out
  // together with its dash, and the id at the end tells apart clones whose other texts are equal.
  std::string label = clone.title;
  if (!clone.region.empty())
    label += fmt::format(" - {}", clone.region);
  if (!clone.revision.empty())
    label += fmt::format(" - {}", clone.revision);
  label += fmt::format(" [{}]", clone.id);
  return label;
}

// The clones of a parent set that can be started from the entry's file (or, for G-Net, their own).
std::vector<std::pair<CloneTarget, std::string>> FindOfferedClones(const GameList::Entry& entry,
                                                                   const ArcadeDatabase::GameEntry& game)
{
  std::vector<std::pair<CloneTarget, std::string>> offered;
  const ArcadeDatabase::SystemEntry* system = ArcadeDatabase::GetSystem(game.system);
  // Only a parent set offers clones, so the menu of a clone has none, and without a board handler
  // there is nothing to start them with.
  if (!system || !game.parent.empty() || !Arcade::CreateMachineHandler(system->machineHandler))
    return offered;

  ArcadeDatabase::LoadDatabase();
  const bool gnet = (system->machineHandler == GNET_HANDLER);
  for (const ArcadeDatabase::GameEntry& clone : ArcadeDatabase::GetAllGames())
  {
    // The parent test comes first, so that the image lookup and the ROM check below run only for
    // this set's own clones.
    if (!EqualNoCase(clone.parent, game.id))
      continue;
    // G-Net clones are hidden from the library, which records their own images.
    std::string content_path = gnet ? GameList::GetGNetPathForSerial(clone.id) : entry.path;
    if (content_path.empty())
      continue;
    // An archive is offered only when the clone's ROMs can be resolved from it, so a file holding
    // the parent alone does not list clones it cannot start. Content that is not an archive skips
    // this check.
    if (ArcadeDatabase::IsArchivePath(content_path) && !ArcadeROMLoader::ResolveGameROMSet(content_path, clone, !gnet))
      continue;
    // The path is moved from only here, after the checks above have read it for the last time.
    offered.emplace_back(CloneTarget{std::move(content_path), clone.id}, CloneLabel(clone));
  }
  return offered;
}

void OpenSetProperties(const LaunchOptionsData& data)
{
  const auto lock = GameList::LockEntries();
  const GameList::Entry* entry = GameList::GetEntryForPath(data.path);
  // The library may have changed since the menu opened, so both the entry and its set are looked
  // up again before anything is switched.
  if (!entry || !ArcadeDatabase::GetGameForPath(data.path) || !GetGameListEntryGame(*entry))
    return;
  if (!SwitchToGameSettings(data.set_name, entry->path))
    return;
  // The settings window outlives this lock and therefore gets its own copy of the entry. The
  // copy's serial becomes the database's set name, the name the settings were just opened under,
  // which matters when the entry was matched to its set by path.
  auto copy = std::make_unique<GameList::Entry>(*entry);
  copy->serial = data.set_name;
  s_state.game_settings_entry = std::move(copy);
}

void OpenContainingDirectory(const LaunchOptionsData& data)
{
  const std::string folder = GetContainingFolder(data.path);
  // A bare file name has no folder part. The log line is then the only sign, and the menu still
  // closes when OnLaunchOption finishes.
  if (folder.empty())
  {
    WARNING_LOG("'{}' has no folder to open.", data.path);
    return;
  }
  ExitFullscreenAndOpenURL(Path::CreateFileURL(folder));
}

void OpenLoadStateList(const LaunchOptionsData& data)
{
  // Held to the end of the function, because the entry's serial is still read while the save
  // states are collected.
  const auto lock = GameList::LockEntries();
  const GameList::Entry* entry = GameList::GetEntryForPath(data.path);
  if (!entry)
  {
    ShowNoSaveStatesToast();
    return;
  }
  const ArcadeDatabase::GameEntry* game = GetGameListEntryGame(*entry);
  // Support is tested before any state is looked for, so a set that cannot be saved gets that
  // message and not "No save states found."
  if (!game || !HandlerSupportsSaveStates(*game))
  {
    ShowNotSupportedToast();
    return;
  }
  s_state.save_state_list_loading = true;
  if (PopulateSaveStateListEntries(entry->serial) == 0)
  {
    ShowNoSaveStatesToast();
    return;
  }
  // Opened only once at least one state is listed. The cleared resuming flag sets this apart from
  // the resume prompt of StartGameListEntry, and the path is stored because the entry pointer is
  // good only under the lock.
  s_state.save_state_list_open = true;
  s_state.save_state_list_resuming = false;
  s_state.save_state_list_game_path = data.path;
}

void OnLaunchOption(const LaunchOptionsData& data, int index)
{
  // A negative index is no choice: nothing runs, and the dialog is not closed from here.
  if (index < 0)
    return;

  // Five fixed options come first, then two per clone, then the play time reset and Close Menu.
  // With two clones, 5 and 6 belong to the first, 7 and 8 to the second, 9 resets the time and 10
  // only closes. HandleGameListOptions must add the options in exactly this order.
  const int reset_index = 5 + 2 * static_cast<int>(data.clones.size());
  switch (index)
  {
    case 0:
      OpenSetProperties(data);
      break;
    case 1:
      OpenContainingDirectory(data);
      break;
    case 2:
      // The option is listed for every set, so support is tested here. Slot -1 is the resume
      // state, the same slot StartGameListEntry asks for.
      if (data.supported)
        DoStartPath(data.path, System::GetGameSaveStateFileName(data.set_name, -1), data.set_name);
      else
        ShowNotSupportedToast();
      break;
    case 3:
      OpenLoadStateList(data);
      break;
    case 4:
      DoStartPath(data.path, {}, data.set_name);
      break;
    default:
      if (index < reset_index)
      {
        // Halving gives the clone's position and the remainder the action: index 8 gives (8 - 5) /
        // 2 = 1 with remainder 1, the properties of the second clone.
        const CloneTarget& clone = data.clones[static_cast<size_t>(index - 5) / 2];
        if ((index - 5) % 2 == 0)
          DoStartPath(clone.content_path, {}, clone.set_name);
        else
          SwitchToGameSettings(clone.set_name, clone.content_path);
      }
      else if (index == reset_index)
      {
        GameList::ClearPlayedTimeForSerial(data.set_name);
      }
      break;
  }
  // Reached after each non-negative index, including Close Menu, whose index matches no branch
  // above.
  ImGuiFullscreen::CloseChoiceDialog();
}

// --- The window ------------------------------------------------------------------------------------

// The other view starts at its top with the navigation focus on its first item, so that a controller
// still has something selected.
void SetView(u32 view)
{
  // Choosing the view already shown must not queue a reset, which would lose the scroll position
  // and the selected entry.
  if (s_state.game_list_view == view)
    return;
  s_state.game_list_view = view;
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
}

float DrawHeading()
{
  using ImGuiFullscreen::LayoutScale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // One line of 26 units, 10 of padding above and below, and 2 more: 48 units. The caller starts
  // the grid or the list at this height, so the bar and this sum must change together.
  const float height = LayoutScale(26.0f) + 2.0f * LayoutScale(10.0f) + LayoutScale(2.0f);

  ImVec4 background = ImGuiFullscreen::ColorPrimary;
  // Lets a running or paused game show faintly through the heading.
  if (System::IsRunning() || System::IsPaused())
    background.w *= 0.9f;

  if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImVec2(display.x, height), "gamelist_view",
                                             background, 0.0f, ImVec2(0.0f, 0.0f)))
  {
    ImGuiFullscreen::BeginNavBar(15.0f, 10.0f);
    if (ImGuiFullscreen::NavButton(ICON_FA_BACKWARD, true, true, -1.0f, 26.0f, ImGuiFullscreen::g_large_font))
      ReturnToPreviousWindow();

    // A filtered list says so, with its search text.
    std::string title = TranslateString((s_state.game_list_view == VIEW_LIST) ? "Game List" : "Game Grid");
    // TranslateFormat builds a new string before the assignment, so the title can be both its
    // argument and its target.
    if (!s_state.game_list_search_text.empty())
      title = TranslateFormat("%s - Search: %s", title.c_str(), s_state.game_list_search_text.c_str());
    ImGuiFullscreen::NavTitle(title.c_str(), 26.0f, ImGuiFullscreen::g_large_font);

    const ImGuiStyle& style = ImGui::GetStyle();
    // The width of one icon button with its padding, border and spacing. Three of them are set
    // against the right edge below, so adding a button means raising the factor 3 as well.
    const float button = LayoutScale(25.0f) + 2.0f * style.FramePadding.x + style.FrameBorderSize + style.ItemSpacing.x;
    ImGui::SetCursorPosX(ImGui::GetContentRegionMax().x - 3.0f * button - style.FramePadding.x);

    if (ImGuiFullscreen::NavButton(ICON_FA_BORDER_ALL, s_state.game_list_view == VIEW_GRID, true, 25.0f, 26.0f,
                                   ImGuiFullscreen::g_large_font))
    {
      SetView(VIEW_GRID);
    }
    if (ImGuiFullscreen::NavButton(ICON_FA_LIST, s_state.game_list_view == VIEW_LIST, true, 25.0f, 26.0f,
                                   ImGuiFullscreen::g_large_font))
    {
      SetView(VIEW_LIST);
    }
    if (ImGuiFullscreen::NavButton(ICON_FA_SEARCH, !s_state.game_list_search_text.empty(), true, 25.0f, 26.0f,
                                   ImGuiFullscreen::g_large_font))
    {
      OpenGameListSearch();
    }
    ImGuiFullscreen::EndNavBar();
  }
  // Called whether or not the window began visibly, to keep the begin and end calls paired.
  ImGuiFullscreen::EndFullscreenWindow();
  return height;
}

void HandleGameListKeys()
{
  using ImGuiManager::Key;
  // A window or dialog over the list takes the keys.
  if (IsOverlayOpen())
    return;
  // The caller runs this before it picks the view to draw, so the new view already appears in the
  // same frame.
  if (ImGuiManager::IsKeyPressed(Key::GamepadFaceUp, false) || ImGuiManager::IsKeyPressed(Key::F1, false))
  {
    SetView((s_state.game_list_view == VIEW_GRID) ? VIEW_LIST : VIEW_GRID);
  }
  else if (ImGuiManager::IsKeyPressed(Key::GamepadStart, false) || ImGuiManager::IsKeyPressed(Key::F2, true))
  {
    // The page is set after the switch, so that this choice stands whatever page the switch itself
    // selects.
    SwitchToSettings();
    s_state.settings_page = SettingsPageId::GameList;
  }
  else if (ImGuiManager::IsKeyPressed(Key::F4, false))
  {
    OpenGameListSearch();
  }
}

// A search that keeps no set says so where the sets would be, with the way back to the whole library.
void DrawNoMatchMessage(float width, float height)
{
  // Both conditions are needed: without a search text an empty display means an empty library,
  // which this message would misdescribe.
  if (!s_state.game_list_sorted_entries.empty() || s_state.game_list_search_text.empty())
    return;
  const std::string message =
    TranslateFormat("No sets match \"%s\".\nOpen the search (F4) and apply it empty to show every set.",
                    s_state.game_list_search_text.c_str());
  ImFont* font = ImGuiFullscreen::g_large_font;
  const float wrap = width - ImGuiFullscreen::LayoutScale(40.0f);
  // Measured with the same wrap width it is drawn with, so the block stays centred when lines
  // break. The limits at zero below keep it from starting outside a window smaller than the text.
  const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap, message.c_str(), message.c_str() + message.size());
  ImGui::SetCursorPos(ImVec2(std::max(0.0f, (width - size.x) * 0.5f), std::max(0.0f, (height - size.y) * 0.5f)));
  ImGui::PushFont(font);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextUnformatted(message.c_str(), message.c_str() + message.size());
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
}

// One grid tile at the cursor.
void DrawGridTile(const GameList::Entry* entry, float tile_width, float tile_height, float image_side)
{
  using ImGuiFullscreen::LayoutScale;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The path is the identity, so two entries with the same title stay separate items and the focus
  // follows an entry when the order changes.
  const ImGuiID id = window->GetID(entry->path.c_str(), entry->path.c_str() + entry->path.size());
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + tile_width, pos.y + tile_height));
  // The space is claimed even for a tile outside the view, which keeps the scroll range and the
  // places of later tiles right. ItemAdd then returns false for a clipped tile, and neither its
  // cover nor its title is worked on.
  ImGui::ItemSize(bb.GetSize());
  if (!ImGui::ItemAdd(bb, id))
    return;

  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, 0);
  if (hovered)
    ImGuiFullscreen::DrawItemHighlight(bb.Min, bb.Max, held);

  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const ImRect inner(ImVec2(bb.Min.x + padding.x, bb.Min.y + padding.y),
                     ImVec2(bb.Max.x - padding.x, bb.Max.y - padding.y));
  DrawCover(window->DrawList, entry, inner.Min, image_side);

  // What is left below the cover and a gap of 10 units; DrawGridView reserves exactly one line of
  // the medium font for it.
  const ImRect title_box(ImVec2(inner.Min.x, inner.Min.y + image_side + LayoutScale(10.0f)), inner.Max);
  // Pushed before the title is shortened, because the measuring callback uses the current font.
  // The callback captures nothing, which lets it convert to the plain function pointer
  // GetGridTitle takes.
  ImGui::PushFont(ImGuiFullscreen::g_medium_font);
  const std::string title = GetGridTitle(entry->title, title_box.GetWidth(), [](std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
  });
  ImGui::RenderTextClipped(title_box.Min, title_box.Max, title.c_str(), title.c_str() + title.size(), nullptr,
                           ImVec2(0.5f, 0.0f), &title_box);
  ImGui::PopFont();

  // A press takes precedence over the options key when both happen in one frame.
  if (pressed)
    StartGameListEntry(entry);
  else if (hovered && LaunchOptionsKeyPressed())
    HandleGameListOptions(entry);
}

void DrawGridView(float heading_height)
{
  using ImGuiFullscreen::LayoutScale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The scroll applies to the next window begun, so the queued reset has to be read before the
  // grid's window starts.
  if (IsScrollResetPending())
    ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));

  if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, heading_height),
                                             ImVec2(display.x, display.y - heading_height - LayoutScale(36.0f)),
                                             "game_grid", ImGuiFullscreen::ColorBackground, 0.0f, ImVec2(0.0f, 0.0f)))
  {
    // The back key counts only while the grid itself has the navigation focus; a dialog over it
    // then handles the key without also leaving the screen.
    if (ImGui::GetCurrentContext()->NavWindow == ImGui::GetCurrentWindow() && ImGuiFullscreen::WantsToCloseMenu())
      ReturnToPreviousWindow();

    ImGuiFullscreen::ApplyPendingFocusReset();
    ImGuiFullscreen::BeginMenuButtons(0, 0.0f, 15.0f, 10.0f, 50.0f);

    const ImGuiStyle& style = ImGui::GetStyle();
    const float pitch = LayoutScale(256.0f);
    const float spacing = LayoutScale(20.0f);
    const float tile_width = pitch - spacing;
    const float image_side = tile_width - 2.0f * style.FramePadding.x;
    // Cover, padding, gap and one title line. This must match the layout in DrawGridTile, or
    // titles are cut off or rows drift apart.
    const float tile_height =
      image_side + 2.0f * style.FramePadding.y + LayoutScale(10.0f) + ImGuiFullscreen::g_medium_font->FontSize;
    const float window_width = ImGui::GetWindowWidth();
    // At a layout scale of 1, a window 1400 wide gives floor(1400 / 256) = 5 columns and a margin
    // of (1400 - 1280) / 2 = 60 on each side. A window narrower than one pitch still gets one
    // column.
    const int columns = std::max(1, static_cast<int>(std::floor(window_width / pitch)));
    const float margin = (window_width - static_cast<float>(columns) * pitch) * 0.5f;

    ImGui::SetCursorPos(ImVec2(margin, 0.0f));
    int column = 0;
    for (const GameList::Entry* entry : s_state.game_list_sorted_entries)
    {
      if (ImGui::GetCurrentWindow()->SkipItems)
        continue;
      DrawGridTile(entry, tile_width, tile_height, image_side);
      // Tiles within a row are placed at fixed multiples of the pitch. After the last column the
      // cursor returns to the margin, one spacing lower, and the count starts again.
      if (++column == columns)
      {
        column = 0;
        ImGui::SetCursorPos(ImVec2(margin, ImGui::GetCursorPosY() + spacing));
      }
      else
      {
        ImGui::SameLine(static_cast<float>(column) * pitch + margin);
      }
    }
    ImGuiFullscreen::EndMenuButtons();
    DrawNoMatchMessage(ImGui::GetWindowWidth(), ImGui::GetWindowHeight());
  }
  ImGuiFullscreen::EndFullscreenWindow();
}

void DrawInfoColumn(const GameList::Entry* selected)
{
  using ImGuiFullscreen::LayoutScale;
  const float width = ImGui::GetContentRegionAvail().x;
  const ArcadeDatabase::GameEntry* game = selected ? GetGameListEntryGame(*selected) : nullptr;
  const std::vector<std::string> lines = game ? FormatGameListInfoLines(*selected, *game) : std::vector<std::string>();

  // The text starts 400 units down, below the cover; a shorter column (the tool bar shown, a wide
  // window) moves it up to end at the column's bottom, and the cover shrinks to keep its gap above it.
  constexpr float LINE_SPACING = 10.0f, GAP_BELOW_NAMES = 15.0f;
  const ImFont* large = ImGuiFullscreen::g_large_font;
  const ImFont* medium = ImGuiFullscreen::g_medium_font;
  // Counts the medium lines drawn further down: the set name, the manufacturer when known, and the
  // detail lines. With a manufacturer and seven details that is 9. A line added to the drawing but
  // not counted here would run past the column's end.
  const size_t medium_lines = game ? (game->manufacturer.empty() ? 1u : 2u) + lines.size() : 0u;
  const float text_height = large->FontSize + static_cast<float>(medium_lines) * (medium->FontSize + LINE_SPACING) +
                            (game ? GAP_BELOW_NAMES : 0.0f);
  // At a scale of 1, a column 700 high with 350 of text gives a top of min(400, 350) = 350, and a
  // cover of min(350, 300) = 300.
  const float text_top = std::min(LayoutScale(400.0f), ImGui::GetWindowHeight() - text_height);
  const float cover_side = std::min(LayoutScale(350.0f), text_top - LayoutScale(50.0f));

  GPUTexture* cover = selected ? GetGameListCover(selected) : s_state.fallback_cover_texture.get();
  // When the text needs nearly the whole height, the cover's side falls to zero or below and the
  // cover is left out.
  if (cover && cover_side > 0.0f)
  {
    ImVec2 size, offset;
    FitIntoSquare(cover, cover_side, &size, &offset);
    ImGui::SetCursorPos(ImVec2((width - cover_side) * 0.5f + offset.x, offset.y));
    ImGui::Image(static_cast<ImTextureID>(cover), size, ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f));
  }

  ImGuiFullscreen::PushPrimaryColors();
  ImGui::SetCursorPos(ImVec2(LayoutScale(50.0f), std::max(text_top, 0.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, LINE_SPACING));
  ImGui::BeginGroup();

  // Measures with the font that is current at the call, so the font must be pushed before a line
  // is centred.
  const auto centred = [width](const std::string& text) {
    const float text_width = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size(), false, width).x;
    ImGui::SetCursorPosX((width - text_width) * 0.5f);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  };

  if (game)
  {
    ImGui::PushFont(ImGuiFullscreen::g_large_font);
    centred(game->title);
    ImGui::PopFont();
    ImGui::PushFont(ImGuiFullscreen::g_medium_font);
    if (!game->manufacturer.empty())
      centred(game->manufacturer);
    centred(game->id);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + GAP_BELOW_NAMES);
    for (const std::string& line : lines)
      ImGui::TextUnformatted(line.c_str(), line.c_str() + line.size());
    ImGui::PopFont();
  }
  else
  {
    ImGui::PushFont(ImGuiFullscreen::g_large_font);
    centred(TranslateString("No Game Selected"));
    ImGui::PopFont();
  }

  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGuiFullscreen::PopPrimaryColors();
}

void DrawListView(float heading_height)
{
  using ImGuiFullscreen::LayoutScale;
  if (!ImGuiFullscreen::BeginColumns(nullptr, heading_height, true, true))
  {
    // The end call is made on this early exit too, so that the column layout stays balanced.
    ImGuiFullscreen::EndColumns();
    return;
  }

  // The overlay test leaves the back key to a window or dialog lying over the list.
  if (!IsOverlayOpen() && ImGuiFullscreen::WantsToCloseMenu())
    ReturnToPreviousWindow();
  if (IsScrollResetPending())
    ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));

  const GameList::Entry* selected = nullptr;
  const GameList::Entry* kept = nullptr;
  if (ImGuiFullscreen::BeginColumn(0.0f, -530.0f, "game_list_entries", ImGuiFullscreen::ColorBackground))
  {
    ImGuiFullscreen::ApplyPendingFocusReset();
    ImGuiFullscreen::BeginMenuButtons(0, 0.0f, 15.0f, 10.0f, 50.0f);
    const float image_side = LayoutScale(50.0f);
    const float text_x = image_side + LayoutScale(15.0f);
    ImFont* large = ImGuiFullscreen::g_large_font;
    ImFont* medium = ImGuiFullscreen::g_medium_font;
    std::string summary;
    for (const GameList::Entry* entry : s_state.game_list_sorted_entries)
    {
      const ArcadeDatabase::GameEntry* game = GetGameListEntryGame(*entry);
      bool visible = false, hovered = false;
      ImVec2 min, max;
      const bool pressed =
        ImGuiFullscreen::MenuButtonFrame(entry->path.c_str(), true, 50.0f, &visible, &hovered, &min, &max);
      // Rows out of sight stop here, so only visible rows ask for their cover and format their
      // text.
      if (!visible)
        continue;

      DrawCover(ImGui::GetWindowDrawList(), entry, min, image_side);

      // One string serves all rows and keeps its storage. The result reads like "set - Maker -
      // 1997", with an unknown manufacturer or year dropped together with its dash.
      summary.clear();
      if (game)
      {
        summary = game->id;
        if (!game->manufacturer.empty())
          fmt::format_to(std::back_inserter(summary), " - {}", game->manufacturer);
        if (game->year != 0)
          fmt::format_to(std::back_inserter(summary), " - {}", game->year);
      }

      // The title takes the row above this height and the summary the rest, each clipped to its
      // own box so that long texts do not overlap.
      const float split = min.y + large->FontSize + LayoutScale(4.0f);
      const ImRect title_box(ImVec2(min.x + text_x, min.y), ImVec2(max.x, split));
      ImGui::PushFont(large);
      ImGui::RenderTextClipped(title_box.Min, title_box.Max, entry->title.c_str(),
                               entry->title.c_str() + entry->title.size(), nullptr, ImVec2(0.0f, 0.0f), &title_box);
      ImGui::PopFont();
      if (!summary.empty())
      {
        const ImRect summary_box(ImVec2(min.x + text_x, split), max);
        ImGui::PushFont(medium);
        ImGui::RenderTextClipped(summary_box.Min, summary_box.Max, summary.c_str(), summary.c_str() + summary.size(),
                                 nullptr, ImVec2(0.0f, 0.0f), &summary_box);
        ImGui::PopFont();
      }

      if (pressed)
      {
        StartGameListEntry(entry);
        continue;
      }
      if (hovered)
      {
        selected = entry;
        if (LaunchOptionsKeyPressed())
          HandleGameListOptions(entry);
      }
      else if (!selected && IsOverlayOpen() && entry->path == s_info_entry_path)
      {
        // No row need be hovered while an overlay has the focus, so the row last shown is
        // recognised by its path and the panel does not go blank. A hovered row still wins over
        // it.
        kept = entry;
      }
    }
    ImGuiFullscreen::EndMenuButtons();
    DrawNoMatchMessage(ImGui::GetWindowWidth(), ImGui::GetWindowHeight());
  }
  ImGuiFullscreen::EndColumn();
  // Only a hovered row updates the memory. The path is stored and not the pointer, which must not
  // be used once this frame's lock is released.
  if (selected)
    s_info_entry_path = selected->path;
  else
    selected = kept;

  if (ImGuiFullscreen::BeginColumn(-530.0f, 0.0f, "game_list_info", ImGuiFullscreen::ColorPrimaryDark))
    DrawInfoColumn(selected);
  ImGuiFullscreen::EndColumn();
  ImGuiFullscreen::EndColumns();
}

void SetGameListFooterText()
{
  // The list's rows move up and down only, the grid's tiles in four directions.
  const bool list = (s_state.game_list_view == VIEW_LIST);
  // The gamepad hints have no search item, because search is reached by F4 or by the heading's
  // button.
  if (ImGuiFullscreen::IsGamepadNavigation())
  {
    // The glyph of the button that does it: the top face button changes the view, the left one opens
    // the launch options.
    const ImGuiFullscreen::FooterItem items[] = {
      {list ? ICON_PF_DPAD_UP_DOWN : ICON_PF_DPAD, Translate("Select Game")},
      {ICON_PF_BUTTON_Y, Translate("Change View")},
      {ICON_PF_START, Translate("Settings")},       {ICON_PF_BUTTON_X, Translate("Launch Options")},
      {ICON_PF_BUTTON_A, Translate("Start Game")}, {ICON_PF_BUTTON_B, Translate("Back")},
    };
    ImGuiFullscreen::SetFooterText(items);
  }
  else
  {
    const ImGuiFullscreen::FooterItem items[] = {
      {list ? ICON_PF_ARROWS_UP_DOWN : ICON_PF_ARROWS, Translate("Select Game")},
      {ICON_PF_F1, Translate("Change View")},
      {ICON_PF_F2, Translate("Settings")},           {ICON_PF_F3, Translate("Launch Options")},
      {ICON_PF_F4, Translate("Search")},             {ICON_PF_ENTER, Translate("Start Arcade Set")},
      {ICON_PF_ESC, Translate("Back")},
    };
    ImGuiFullscreen::SetFooterText(items);
  }
}

void DrawGameListScreen()
{
  // Display entries point into the library: they are used only while this lock is held.
  const auto lock = GameList::LockEntries();
  // Rebuilt on every frame, so a changed library, search text or sort setting shows at once
  // without any notification. It must come first, since both views draw from its result.
  SortGameList();
  const float heading_height = DrawHeading();
  HandleGameListKeys();
  if (s_state.game_list_view == VIEW_LIST)
    DrawListView(heading_height);
  else
    DrawGridView(heading_height);
  SetGameListFooterText();

  // Nothing keeps a pointer into the library once the lock is released; the room stays reserved.
  s_state.game_list_sorted_entries.clear();
  s_sort_items.clear();
}

} // namespace

// --- Display order and search ----------------------------------------------------------------------

const ArcadeDatabase::GameEntry* GetGameListEntryGame(const GameList::Entry& entry)
{
  // The path lookup is the fallback for an entry whose serial names no set in the database. Null
  // means that neither matched, and such entries do not reach the display.
  if (const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGame(entry.serial))
    return game;
  return ArcadeDatabase::GetGameForPath(entry.path);
}

const std::string& GetSortItemControls(GameListSortItem* item)
{
  // A separate flag is needed because an empty text is a valid result, which would otherwise be
  // built again at each request.
  if (!item->has_controls)
  {
    item->controls = FormatControlsSummary(item->game->id);
    item->has_controls = true;
  }
  return item->controls;
}

bool GameListItemMatchesSearch(GameListSortItem* item, std::string_view search)
{
  // The search text is matched as one piece, spaces included, against each field in turn and is
  // not split into words. Because the path is among the fields, a folder name finds all the sets
  // below it.
  const ArcadeDatabase::GameEntry& game = *item->game;
  for (std::string_view text : {std::string_view(game.title), std::string_view(game.id),
                                std::string_view(game.manufacturer), std::string_view(game.genre),
                                std::string_view(game.region), std::string_view(game.system),
                                std::string_view(game.hardwareProfile), std::string_view(item->entry->path)})
  {
    if (ContainsNoCase(text, search))
      return true;
  }
  // The year is searched as digits, so "199" finds 1990 to 1999. An unknown year, stored as 0, is
  // skipped so that searching for "0" does not match it.
  if (game.year != 0)
  {
    char year[8];
    const auto end = fmt::format_to_n(year, sizeof(year), "{}", game.year).out;
    if (ContainsNoCase(std::string_view(year, static_cast<size_t>(end - year)), search))
      return true;
  }
  // Tested last because this text has to be built from the port table. Once built it stays in the
  // item, and a sort by controllers reuses it.
  return ContainsNoCase(GetSortItemControls(item), search);
}

void BuildGameListSortItems(std::string_view search, bool with_controls, std::vector<GameListSortItem>* items)
{
  // The items hold pointers into the library, so the caller must keep the game list's lock for as
  // long as it uses them.
  const u32 count = GameList::GetEntryCount();
  items->clear();
  items->reserve(count);
  for (u32 i = 0; i < count; i++)
  {
    const GameList::Entry* entry = GameList::GetEntryByIndex(i);
    const ArcadeDatabase::GameEntry* game = entry ? GetGameListEntryGame(*entry) : nullptr;
    if (!game)
      continue;
    GameListSortItem& item = items->emplace_back();
    item.entry = entry;
    item.game = game;
    // The search reads the item, so it is filled first and taken off again when it does not match.
    if (!search.empty() && !GameListItemMatchesSearch(&item, search))
    {
      items->pop_back();
      continue;
    }
    // The comparison gets const items and cannot build the text itself, so it has to be there
    // before a sort by controllers. Other orders save the work.
    if (with_controls)
      GetSortItemControls(&item);
  }
}

bool CompareGameListItems(const GameListSortItem& a, const GameListSortItem& b, s32 key, bool reverse)
{
  // The arguments are swapped and the result is not negated: negating would make equal items each
  // come before the other, which std::sort does not allow. The swap also turns the title order of
  // ties around.
  if (reverse)
    return CompareGameListItems(b, a, key, false);

  const auto three_way = [](const auto& x, const auto& y) { return (x < y) ? -1 : ((y < x) ? 1 : 0); };
  int order = 0;
  switch (static_cast<GameListSortKey>(key))
  {
    case GameListSortKey::SetName:
      order = a.game->id.compare(b.game->id);
      break;
    case GameListSortKey::Manufacturer:
      order = a.game->manufacturer.compare(b.game->manufacturer);
      break;
    case GameListSortKey::ReleaseYear:
      order = three_way(a.game->year, b.game->year);
      break;
    case GameListSortKey::Genre:
      order = a.game->genre.compare(b.game->genre);
      break;
    case GameListSortKey::System:
      order = a.game->system.compare(b.game->system);
      break;
    case GameListSortKey::Controllers:
      order = a.controls.compare(b.controls);
      break;
    case GameListSortKey::TimePlayed:
      order = three_way(a.entry->total_played_time, b.entry->total_played_time);
      break;
    case GameListSortKey::LastPlayed:
      // The operands are swapped here, so the most recently played set comes first without
      // reversal, whereas the time played above runs from least to most.
      order = three_way(b.entry->last_played_time, a.entry->last_played_time);
      break;
    // The key is an integer from the settings and may be out of range; order then stays 0 and the
    // titles decide.
    default:
      break;
  }
  if (order != 0)
    return order < 0;
  return strcasecmp(a.entry->title.c_str(), b.entry->title.c_str()) < 0;
}

void SortGameListItems(std::vector<GameListSortItem>* items, s32 key, bool reverse)
{
  std::sort(items->begin(), items->end(), [key, reverse](const GameListSortItem& a, const GameListSortItem& b) {
    return CompareGameListItems(a, b, key, reverse);
  });
}

void SortGameList()
{
  s32 key = 0;
  bool reverse = false;
  {
    // Held only while the two values are copied, and released before the library is walked.
    // Without a base layer the defaults stay: key 0, not reversed.
    const auto settings_lock = Host::GetSettingsLock();
    if (const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
    {
      key = base->GetIntValue("Main", "FullscreenUIGameSort", 0);
      reverse = base->GetBoolValue("Main", "FullscreenUIGameSortReverse", false);
    }
  }

  // The controls text is requested up front only when the order depends on it.
  BuildGameListSortItems(s_state.game_list_search_text,
                         static_cast<GameListSortKey>(key) == GameListSortKey::Controllers, &s_sort_items);
  SortGameListItems(&s_sort_items, key, reverse);

  std::vector<const GameList::Entry*>& display = s_state.game_list_sorted_entries;
  display.clear();
  display.reserve(GameList::GetEntryCount());
  for (const GameListSortItem& item : s_sort_items)
    display.push_back(item.entry);
}

void OpenGameListSearch()
{
  ImGuiFullscreen::OpenInputDialog(
    IconText(ICON_FA_SEARCH, "Search Arcade Sets"),
    TranslateString("Search by title, set name, system, manufacturer, year, genre, region, or controls."),
    s_state.game_list_search_text, IconText(ICON_FA_SEARCH, "Apply"),
    [](std::string text) {
      // An empty text clears the search: without it the whole library could not be shown again.
      s_state.game_list_search_text = std::move(text);
      // The result is a different list, so the old scroll position and focus no longer mean
      // anything.
      ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
    },
    {}, true);
}

// --- Launch options and starting -------------------------------------------------------------------

void HandleGameListOptions(const GameList::Entry* entry)
{
  const ArcadeDatabase::GameEntry* game = entry ? GetGameListEntryGame(*entry) : nullptr;
  if (!game)
    return;

  LaunchOptionsData data;
  data.path = entry->path;
  data.set_name = game->id;
  // Decided now, while the database entry is at hand; the callback carries the answer with it.
  data.supported = HandlerSupportsSaveStates(*game);

  ImGuiFullscreen::ChoiceDialogOptions options = {
    {IconText(ICON_FA_WRENCH, "Set Properties"), false},
    {IconText(ICON_FA_FOLDER_OPEN, "Open Containing Directory"), false},
    {IconText(ICON_FA_PLAY, "Resume Arcade Set"), false},
    {IconText(ICON_FA_UNDO, "Load State"), false},
    {IconText(ICON_FA_PLAY_CIRCLE, "Start Arcade Set"), false},
  };
  // Each clone adds one element to data.clones and exactly two options, start before properties.
  // The index arithmetic in OnLaunchOption depends on both.
  for (auto& [target, label] : FindOfferedClones(*entry, *game))
  {
    options.emplace_back(fmt::format("{} Start Clone: {}", ICON_FA_PLAY_CIRCLE, label), false);
    options.emplace_back(fmt::format("{} Clone Properties: {}", ICON_FA_WRENCH, label), false);
    data.clones.push_back(std::move(target));
  }
  options.emplace_back(IconText(ICON_FA_FOLDER_MINUS, "Reset Play Time"), false);
  options.emplace_back(IconText(ICON_FA_WINDOW_CLOSE, "Close Menu"), false);

  // The copied data moves into the callback, which can run after this frame's lock is gone. The
  // entry pointer must therefore not be captured.
  ImGuiFullscreen::OpenChoiceDialog(game->title, false, std::move(options),
                                    [data = std::move(data)](int index, const std::string&, bool) {
                                      OnLaunchOption(data, index);
                                    });
}

void StartGameListEntry(const GameList::Entry* entry)
{
  const ArcadeDatabase::GameEntry* game = entry ? GetGameListEntryGame(*entry) : nullptr;
  if (!game)
  {
    ImGuiFullscreen::ShowToast({}, TranslateString("This library entry is not a recognized Vorlax set."), 10.0f);
    return;
  }

  if (HandlerSupportsSaveStates(*game))
  {
    SaveStateListEntry resume;
    // Slot -1 asks for the resume state. When there is none, or the handler cannot save states,
    // the set starts afresh below.
    if (InitializeSlotSaveStateListEntry(&resume, entry->serial, -1, false))
    {
      // Closing comes before the new entry and flags are stored, so that whatever the close resets
      // cannot undo them. The list then holds the resume state alone, with the resuming flag set
      // to mark it as a prompt.
      CloseSaveStateList();
      s_state.save_state_list_entries.push_back(std::move(resume));
      s_state.save_state_list_game_path = entry->path;
      s_state.save_state_list_loading = true;
      s_state.save_state_list_open = true;
      s_state.save_state_list_resuming = true;
      ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupOpened);
      return;
    }
  }
  DoStartPath(entry->path, {}, entry->serial);
}

std::string GetGridTitle(std::string_view title, float max_width, float (*width_of)(std::string_view))
{
  if (width_of(title) <= max_width)
    return std::string(title);
  // The character boundaries, and the longest prefix that fits with the dots (the width grows with
  // the length).
  std::vector<size_t> cuts;
  for (size_t i = 0; i < title.size(); i++)
  {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only first bytes are recorded and
    // a cut does not split a character.
    if ((static_cast<u8>(title[i]) & 0xC0) != 0x80)
      cuts.push_back(i);
  }
  const auto fits = [&](size_t cut) { return width_of(fmt::format("{}...", title.substr(0, cut))) <= max_width; };
  // Everything from `high` on is known to be too long, and `low` fits or is 0. If "AB..." is the
  // longest fit for "ABCDE", the range goes from 0-5 to 2-5 to 2-3 and ends at 2. Cut 0 is not
  // tested: when even one character is too wide, the dots are returned alone.
  size_t low = 0, high = cuts.size();
  while (high - low > 1)
  {
    const size_t mid = (low + high) / 2;
    if (fits(cuts[mid]))
      low = mid;
    else
      high = mid;
  }
  return fmt::format("{}...", title.substr(0, cuts.empty() ? 0 : cuts[low]));
}

std::vector<std::string> FormatGameListInfoLines(const GameList::Entry& entry, const ArcadeDatabase::GameEntry& game)
{
  // The order here is the order in the panel, and DrawInfoColumn derives its text height from the
  // number of lines. Unknown values give no line, while the two play time lines are present for
  // every set.
  std::vector<std::string> lines;
  if (const ArcadeDatabase::SystemEntry* system = ArcadeDatabase::GetSystem(game.system))
  {
    if (!system->name.empty())
      lines.push_back(TranslateFormat("Arcade System: %s", system->name.c_str()));
    if (!system->hardwareFamily.empty())
      lines.push_back(TranslateFormat("Hardware: %s", system->hardwareFamily.c_str()));
  }
  if (!game.region.empty())
    lines.push_back(TranslateFormat("Region: %s", game.region.c_str()));
  if (!game.genre.empty())
    lines.push_back(TranslateFormat("Genre: %s", game.genre.c_str()));
  // The cast makes the argument match the %u of the format, which varargs cannot check.
  if (game.year != 0)
    lines.push_back(TranslateFormat("Release Year: %u", static_cast<unsigned>(game.year)));
  const std::string controls = FormatControlsSummary(game.id);
  if (!controls.empty())
    lines.push_back(TranslateFormat("Controllers: %s", controls.c_str()));
  // The temporary string lives until the end of the full expression, so its c_str() pointer stays
  // valid throughout TranslateFormat.
  lines.push_back(TranslateFormat(
    "Time Played: %s", GameList::FormatTimespan(static_cast<s64>(entry.total_played_time), false).c_str()));
  lines.push_back(TranslateFormat("Last Played: %s", GameList::FormatTimestamp(entry.last_played_time).c_str()));
  // The scan does not measure sizes yet: 0 is "unknown", not an empty file.
  if (entry.size >= 0)
    lines.push_back(TranslateFormat("File Size: %.2f MB", static_cast<double>(static_cast<float>(entry.size) *
                                                                              (1.0f / 1048576.0f))));
  // Zero gives no line. The factor turns bytes into units of 1048576, so 3145728 reads "3.00 MB".
  if (entry.raw_size != 0)
    lines.push_back(TranslateFormat("Uncompressed Size: %.2f MB",
                                    static_cast<double>(static_cast<float>(entry.raw_size) * (1.0f / 1048576.0f))));
  return lines;
}

std::string GetContainingFolder(std::string_view path)
{
  // '\' is an ordinary byte of a file name here.
  const size_t pos = path.rfind('/');
  if (pos == std::string_view::npos)
    return {};
  // "/roms/a.zip" gives "/roms". For "/a.zip" the slash is at position 0 and is kept, giving "/"
  // and not an empty text, which callers take as no folder.
  return std::string(path.substr(0, (pos == 0) ? 1 : pos));
}

void InstallArcadeScreens()
{
  // The table holds plain function pointers, so DrawGameListScreen can stay local to this file and
  // still be called by the core. The lookups that take a path or serial lock the library
  // themselves.
  ArcadeHooks hooks;
  hooks.draw_game_list_window = &DrawGameListScreen;
  hooks.get_library_path_for_serial = &GetLibraryPathForSerial;
  hooks.get_cover_for_path = &GetCoverForPath;
  hooks.get_cached_played_time = &GameList::GetCachedPlayedTimeForSerial;
  hooks.format_timespan = &GameList::FormatTimespan;
  hooks.draw_controls_settings_page = &DrawControlsPage;
  InstallArcadeHooks(hooks);
}

} // namespace FullscreenUI
