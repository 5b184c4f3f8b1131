// The fullscreen toolkit's start-up, layout units, theme, base style, focus and close key, columns,
// screen windows and footer text.
#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_frame_end_private.h"
#include "util/imgui_fullscreen_private.h"
#include "util/imgui_manager.h"

#include "common/log.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

LOG_CHANNEL(ImGuiFullscreen);

namespace ImGuiFullscreen {

float g_layout_scale = 1.0f;
float g_layout_scale_reciprocal = 1.0f;
float g_layout_offset_x = 0.0f;
ImFont* g_large_font = nullptr;
ImFont* g_medium_font = nullptr;

ImVec4 ColorBackground;
ImVec4 ColorBackgroundText;
ImVec4 ColorBackgroundLine;
ImVec4 ColorBackgroundHighlight;
ImVec4 ColorPopupBackground;
ImVec4 ColorDisabled;
ImVec4 ColorPrimary;
ImVec4 ColorPrimaryLight;
ImVec4 ColorPrimaryDark;
ImVec4 ColorPrimaryText;
ImVec4 ColorSecondary;
ImVec4 ColorSecondaryStrong;
ImVec4 ColorSecondaryText;
bool g_light_theme = false;

SmallString g_footer_text;

namespace {
// Emulation thread: set while a frame draws its screens, taken when its messages are drawn.
float s_heading_bottom = 0.0f;
} // namespace

bool s_row_highlighted = false;
bool s_row_highlighted_last_frame = false;
bool s_highlight_drawn = false;

namespace {

enum class CloseKeyState : u32
{
  None = 0,
  KeyboardPressed = 1,
  GamepadPressed = 2,
  Released = 3,
};

// What BeginLayout pushes and EndLayout pops.
constexpr int LAYOUT_STYLE_VARS = 12;
constexpr int LAYOUT_STYLE_COLORS = 11;
constexpr int PRIMARY_STYLE_COLORS = 5;

// The adapter's names of the keys that close a menu: 1.86 has no swap-buttons option, so cancel is
// always the right face button.
constexpr ImGuiManager::Key CLOSE_KEY = ImGuiManager::Key::Escape;
constexpr ImGuiManager::Key CANCEL_BUTTON = ImGuiManager::Key::GamepadFaceRight;

struct State
{
  FocusResetType focus_reset_queued = FocusResetType::ViewChanged;
  CloseKeyState close_key_state = CloseKeyState::None;
  // A reset queued between two fullscreen frames (a menu opened by a hotkey, a posted task) falls in a
  // frame whose keys were read before it: a close key pressed in that frame belongs to the view before
  // (the key that opened the menu would close it again). -1 when none is blocked.
  int close_key_blocked_frame = -1;
  bool in_layout = false;
  // Where the focus goes back when a view opened from a row closes: the row's window and id, the
  // latest last. A few levels deep at most (a page, its list, a dialog over it).
  struct FocusedRow
  {
    ImGuiID window;
    ImGuiID row;
  };
  std::vector<FocusedRow> focus_return;
  // The window whose remembered row took the focus in this frame: when the row is gone, its default
  // row takes it in the next.
  ImGuiID focus_restored_window = 0;
};

constexpr size_t MAX_FOCUS_RETURN = 8;

State s_state;

struct Rgba
{
  u8 r, g, b, a = 255;
};

// In the order of the colours' declarations.
using Theme = std::array<Rgba, 13>;

constexpr Theme DARK_THEME = {{
  {33, 33, 33}, {255, 255, 255}, {240, 240, 240}, {75, 75, 75}, {33, 33, 33, 242}, {170, 170, 170}, {46, 46, 46},
  {72, 72, 72}, {0, 0, 0}, {255, 255, 255}, {13, 71, 161}, {99, 164, 255}, {255, 255, 255},
}};

constexpr Theme LIGHT_THEME = {{
  {200, 200, 200}, {0, 0, 0}, {225, 226, 225}, {225, 226, 225}, {216, 216, 216, 242}, {153, 153, 153},
  {42, 62, 120}, {35, 92, 217}, {29, 41, 83}, {255, 255, 255}, {42, 62, 120}, {70, 77, 177}, {0, 0, 0},
}};

ImVec4* const THEME_COLORS[] = {
  &ColorBackground, &ColorBackgroundText, &ColorBackgroundLine, &ColorBackgroundHighlight, &ColorPopupBackground,
  &ColorDisabled,   &ColorPrimary,        &ColorPrimaryLight,   &ColorPrimaryDark,         &ColorPrimaryText,
  &ColorSecondary,  &ColorSecondaryStrong, &ColorSecondaryText,
};
static_assert(std::size(THEME_COLORS) == std::tuple_size_v<Theme>);

// The dark set is active from program start.
const bool s_theme_applied = (SetTheme(false), true);

} // namespace

// --- Start-up -------------------------------------------------------------------------------------

bool Initialize(const char* placeholder_image_path)
{
  if (IsTextureLoaderRunning())
  {
    ERROR_LOG("The fullscreen toolkit is already initialized.");
    return false;
  }

  QueueResetFocus(FocusResetType::ViewChanged);
  if (!LoadPlaceholderTexture(placeholder_image_path))
  {
    ERROR_LOG("Missing placeholder texture '{}', cannot continue", placeholder_image_path);
    return false;
  }
  if (!StartTextureLoader())
    return false;

  s_row_highlighted = false;
  s_row_highlighted_last_frame = false;
  return true;
}

void Shutdown()
{
  ShutdownTextures();
  g_medium_font = nullptr;
  g_large_font = nullptr;
  Internal::ClearNotificationsAndFooter();
  Internal::ResetDialogs();
  // The frame numbers start again with the next context.
  s_state.close_key_blocked_frame = -1;
  s_state.in_layout = false;
  s_state.focus_return.clear();
}

// --- Layout ---------------------------------------------------------------------------------------

static bool IsWiderThanLayout(const ImVec2& size)
{
  static constexpr float LAYOUT_RATIO = LAYOUT_SCREEN_WIDTH / LAYOUT_SCREEN_HEIGHT;
  return size.x / size.y > LAYOUT_RATIO;
}

float ComputeLayoutScale(const ImVec2& size)
{
  // Wider than 16:9: fit the height (the width is centred), otherwise the width.
  return std::max(IsWiderThanLayout(size) ? (size.y / LAYOUT_SCREEN_HEIGHT) : (size.x / LAYOUT_SCREEN_WIDTH), 0.1f);
}

bool UpdateLayoutScale()
{
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const float old_scale = g_layout_scale;
  g_layout_scale = ComputeLayoutScale(size);
  g_layout_offset_x = IsWiderThanLayout(size) ? ((size.x - LAYOUT_SCREEN_WIDTH * g_layout_scale) * 0.5f) : 0.0f;
  g_layout_scale_reciprocal = 1.0f / g_layout_scale;
  return g_layout_scale != old_scale;
}

void SetTheme(bool light)
{
  const Theme& theme = light ? LIGHT_THEME : DARK_THEME;
  g_light_theme = light;
  for (size_t i = 0; i < theme.size(); i++)
  {
    const Rgba& c = theme[i];
    *THEME_COLORS[i] = ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
  }
}

void BeginLayout()
{
  s_state.in_layout = true;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, LayoutScale(8.0f, 8.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, LayoutScale(4.0f, 3.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, LayoutScale(8.0f, 4.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, LayoutScale(4.0f, 4.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, LayoutScale(4.0f, 2.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_IndentSpacing, LayoutScale(21.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, LayoutScale(14.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, LayoutScale(10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_TabRounding, LayoutScale(4.0f));

  ImGui::PushStyleColor(ImGuiCol_Text, ColorBackgroundText);
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, ColorDisabled);
  ImGui::PushStyleColor(ImGuiCol_Button, ColorSecondary);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ColorBackground);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ColorBackgroundHighlight);
  ImGui::PushStyleColor(ImGuiCol_Border, ColorBackgroundLine);
  ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, ColorBackground);
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, ColorPrimary);
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, ColorPrimaryLight);
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, ColorPrimaryDark);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, ColorPopupBackground);
}

void EndLayout()
{
  // A callback that opens a dialog of a later step has it drawn in this frame.
  Internal::DrawFileSelector();
  Internal::DrawChoiceDialog();
  Internal::DrawInputDialog();
  Internal::DrawMessageDialog();
  Internal::DrawFooter();
  Internal::DrawNotifications();
  Internal::DrawToast();

  if (const ImGuiID restored = std::exchange(s_state.focus_restored_window, 0); restored != 0 && !GImGui->NavIdIsAlive)
  {
    if (ImGuiWindow* window = ImGui::FindWindowByID(restored))
      ImGui::NavInitWindow(window, true);
  }

  // ImGui's pops assert on an empty stack: never pop more than it holds.
  ImGuiContext& g = *GImGui;
  ImGui::PopStyleColor(std::min(LAYOUT_STYLE_COLORS, g.ColorStack.Size));
  ImGui::PopStyleVar(std::min(LAYOUT_STYLE_VARS, g.StyleVarStack.Size));

  g_footer_text.clear();
  s_highlight_drawn = false;
  s_row_highlighted_last_frame = s_row_highlighted;
  s_row_highlighted = false;
  s_state.in_layout = false;
}

// --- Navigation -----------------------------------------------------------------------------------

bool IsKeyboardOrGamepadNavigation()
{
  const ImGuiInputSource source = GImGui->NavInputSource;
  return (source == ImGuiInputSource_Keyboard || source == ImGuiInputSource_Gamepad);
}

bool IsGamepadNavigation()
{
  return (GImGui->NavInputSource == ImGuiInputSource_Gamepad);
}

bool IsNavigationInCharge()
{
  const ImGuiContext& g = *GImGui;
  return (!g.NavDisableHighlight && g.NavDisableMouseHover);
}

bool IsCurrentWindowBlockedByModal()
{
  ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
  ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  return (modal && window && window != modal && !ImGui::IsWindowChildOf(window, modal, true));
}

void MarkWindowAppearing(ImGuiWindow* window)
{
  window->Appearing = true;
}

void ForceNavigationStart(ImGuiWindow* window)
{
  ImGui::FocusWindow(window);
  ImGui::NavInitWindow(window, true);
}

void RememberFocusedRow()
{
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !g->NavWindow || g->NavId == 0 || (g->NavWindow->RootWindow->Flags & ImGuiWindowFlags_Popup))
    return;
  const State::FocusedRow row = {g->NavWindow->ID, g->NavId};
  if (!s_state.focus_return.empty() && s_state.focus_return.back().window == row.window &&
      s_state.focus_return.back().row == row.row)
  {
    return;
  }
  if (s_state.focus_return.size() == MAX_FOCUS_RETURN)
    s_state.focus_return.erase(s_state.focus_return.begin());
  s_state.focus_return.push_back(row);
}

void QueueResetFocus(FocusResetType type)
{
  if (type == FocusResetType::PopupOpened)
    RememberFocusedRow();
  s_state.focus_reset_queued = type;
  s_state.close_key_state = CloseKeyState::None;
  s_state.close_key_blocked_frame = (ImGui::GetCurrentContext() && !s_state.in_layout) ? ImGui::GetFrameCount() : -1;
}

FocusResetType GetQueuedFocusResetType()
{
  return s_state.focus_reset_queued;
}

bool ApplyPendingFocusReset()
{
  if (s_state.focus_reset_queued == FocusResetType::None)
    return false;

  // The dialog on top consumes it when it begins.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (IsCurrentWindowBlockedByModal())
    return false;

  const FocusResetType type = std::exchange(s_state.focus_reset_queued, FocusResetType::None);
  if (type == FocusResetType::PopupClosed && RestoreFocusedRow(window))
    return IsKeyboardOrGamepadNavigation();
  if (IsNavigationInCharge())
  {
    MarkWindowAppearing(window);
    // Keeps the highlight animating while the focus moves, instead of snapping.
    s_row_highlighted = s_row_highlighted_last_frame;
  }
  ForceNavigationStart(window);
  return IsKeyboardOrGamepadNavigation();
}

bool RestoreFocusedRow(ImGuiWindow* window)
{
  // The latest row remembered in this window or one of its children; the ones above it belong to views
  // that closed without coming back here.
  for (size_t i = s_state.focus_return.size(); i-- > 0;)
  {
    const State::FocusedRow row = s_state.focus_return[i];
    ImGuiWindow* row_window = ImGui::FindWindowByID(row.window);
    if (!row_window || (row_window != window && !ImGui::IsWindowChildOf(row_window, window, false)))
      continue;
    s_state.focus_return.resize(i);
    const bool highlight = !GImGui->NavDisableHighlight;
    ImGui::FocusWindow(row_window);
    ImGui::SetFocusID(row.row, row_window);
    // A window that appears again asks for its first row in this frame; the row remembered wins.
    GImGui->NavInitRequest = false;
    GImGui->NavInitResultId = 0;
    // SetFocusID hides the highlight unless navigation was active: it stays as it was.
    GImGui->NavDisableHighlight = !highlight;
    GImGui->NavDisableMouseHover = true;
    s_state.focus_restored_window = window->ID;
    return true;
  }
  return false;
}

namespace {

// The close key's state, stepped by every reader.
bool ReadCloseKey()
{
  // Read from the adapter: with keyboard navigation on, ImGui's cancel input is also set by Escape's press.
  switch (s_state.close_key_state)
  {
    case CloseKeyState::None:
      if (ImGui::GetCurrentContext() && ImGui::GetFrameCount() == s_state.close_key_blocked_frame)
        break;
      if (ImGuiManager::IsKeyPressed(CLOSE_KEY, false))
        s_state.close_key_state = CloseKeyState::KeyboardPressed;
      else if (ImGuiManager::IsKeyPressed(CANCEL_BUTTON, false))
        s_state.close_key_state = CloseKeyState::GamepadPressed;
      break;

    case CloseKeyState::KeyboardPressed:
      if (ImGuiManager::IsKeyReleased(CLOSE_KEY))
        s_state.close_key_state = CloseKeyState::Released;
      break;

    case CloseKeyState::GamepadPressed:
      if (ImGuiManager::IsKeyReleased(CANCEL_BUTTON))
        s_state.close_key_state = CloseKeyState::Released;
      break;

    case CloseKeyState::Released:
      break;
  }

  return (s_state.close_key_state == CloseKeyState::GamepadPressed ||
          s_state.close_key_state == CloseKeyState::Released);
}

// The caller is on top: no toolkit dialog is open (they are drawn last, over everything), and the
// current window is the topmost modal popup or inside it, when one is open.
bool IsCurrentWindowOnTop()
{
  if (IsAnyDialogOpen())
    return false;
  ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
  if (!modal)
    return true;
  ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  return window && (window == modal || ImGui::IsWindowChildOf(window, modal, false));
}

} // namespace

bool WantsToCloseMenu()
{
  return ReadCloseKey() && IsCurrentWindowOnTop();
}

bool Internal::DialogWantsToClose()
{
  return ReadCloseKey();
}

void ResetCloseMenuIfNeeded()
{
  if (s_state.close_key_state == CloseKeyState::GamepadPressed || s_state.close_key_state == CloseKeyState::Released)
    s_state.close_key_state = CloseKeyState::None;
}

// --- Colours, columns and windows -----------------------------------------------------------------

void PushPrimaryColors()
{
  ImGui::PushStyleColor(ImGuiCol_Text, ColorPrimaryText);
  ImGui::PushStyleColor(ImGuiCol_Button, ColorPrimaryDark);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ColorPrimary);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ColorPrimaryLight);
  ImGui::PushStyleColor(ImGuiCol_Border, ColorPrimaryLight);
}

void PopPrimaryColors()
{
  ImGui::PopStyleColor(std::min(PRIMARY_STYLE_COLORS, GImGui->ColorStack.Size));
}

bool BeginColumns(const char* title, float pos_y, bool expand_to_screen_width, bool footer)
{
  const ImVec2 display_size = ImGui::GetIO().DisplaySize;
  const float footer_height = footer ? LayoutScale(LAYOUT_FOOTER_HEIGHT) : 0.0f;
  ImGui::SetNextWindowPos(ImVec2(expand_to_screen_width ? 0.0f : g_layout_offset_x, pos_y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(expand_to_screen_width ? display_size.x : LayoutScale(LAYOUT_SCREEN_WIDTH),
                                  display_size.y - pos_y - footer_height),
                           ImGuiCond_Always);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);

  if (title)
  {
    ImGui::PushFont(g_large_font);
    const bool open = ImGui::Begin(title, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
    ImGui::PopFont();
    return open;
  }

  return ImGui::Begin("fullscreen_ui_columns_parent", nullptr,
                      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
}

void EndColumns()
{
  ImGui::End();
  ImGui::PopStyleVar(3);
}

bool BeginColumn(float start_x, float end_x, const char* name, const ImVec4& background)
{
  const float display_width = ImGui::GetIO().DisplaySize.x;
  float start = LayoutScale(start_x);
  if (start < 0.0f)
    start += display_width;
  float end = LayoutScale(end_x);
  if (end <= 0.0f)
    end += display_width;

  ImGui::SetCursorPos(ImVec2(start, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, background);
  return ImGui::BeginChild(ImGui::GetID(name), ImVec2(end - start, ImGui::GetCurrentWindow()->Size.y), false,
                           ImGuiWindowFlags_NavFlattened);
}

void EndColumn()
{
  ImGui::EndChild();
  ImGui::PopStyleColor(1);
}

bool BeginFullscreenWindow(const ImVec2& position, const ImVec2& size, const char* name, const ImVec4& background,
                           float rounding, const ImVec2& padding, ImGuiWindowFlags flags)
{
  ImGui::SetNextWindowPos(position, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);

  ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, LayoutScale(padding));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, LayoutScale(rounding));

  return ImGui::Begin(name, nullptr,
                      flags | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                        ImGuiWindowFlags_NoBringToFrontOnFocus);
}

void EndFullscreenWindow()
{
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(1);
}

// --- Footer ---------------------------------------------------------------------------------------

void FormatFooterText(SmallStringBase& dest, std::span<const FooterItem> items)
{
  dest.clear();
  for (const auto& [icon, action] : items)
  {
    if (!dest.empty())
      dest.append("    ");
    if (icon)
      dest.append_cstring(icon);
    dest.append(' ');
    dest.append(action);
  }
}

void SetFooterText(std::span<const FooterItem> items)
{
  FormatFooterText(g_footer_text, items);
}

void SetFooterText(std::string_view text)
{
  g_footer_text.assign(text);
}

void SetHeadingBottom(float bottom)
{
  s_heading_bottom = std::max(s_heading_bottom, bottom);
}

float TakeHeadingBottom()
{
  return std::exchange(s_heading_bottom, 0.0f);
}

} // namespace ImGuiFullscreen
