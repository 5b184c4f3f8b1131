// Menu rows and their animated highlight, the navigation bar, tile menus and shadowed text of the
// fullscreen toolkit.
#define IMGUI_DEFINE_MATH_OPERATORS

#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

namespace ImGuiFullscreen {

AnimatedPoint s_highlight_min;
AnimatedPoint s_highlight_max;

namespace {

std::vector<MenuRowRecord>* s_row_recorder = nullptr;

std::string_view TextOrEmpty(const char* text)
{
  return text ? std::string_view(text) : std::string_view();
}

// The one pointer test the rows pay when nothing records.
inline void RecordRow(MenuRowKind kind, const char* title, const char* summary, const char* value, bool enabled)
{
  if (s_row_recorder) [[unlikely]]
    RecordMenuRow(kind, TextOrEmpty(title), TextOrEmpty(summary), TextOrEmpty(value), enabled);
}

} // namespace

void SetMenuRowRecorder(std::vector<MenuRowRecord>* recorder)
{
  s_row_recorder = recorder;
}

void RecordMenuRow(MenuRowKind kind, std::string_view title, std::string_view summary, std::string_view value,
                   bool enabled)
{
  if (!s_row_recorder)
    return;
  s_row_recorder->push_back(
    MenuRowRecord{kind, std::string(title), std::string(summary), std::string(value), enabled});
}

namespace {

constexpr float HIGHLIGHT_MOVE_TIME = 0.5f;
constexpr float SWITCH_SLIDE_TIME = 0.08f;

// Units of the rows and switches.
constexpr float TITLE_EXTRA_HEIGHT = 4.0f;
constexpr float VALUE_SPACING = 16.0f;
constexpr float SWITCH_RESERVED_WIDTH = 66.0f;
constexpr float SWITCH_WIDTH = 50.0f;
constexpr float SWITCH_HEIGHT = 25.0f;
constexpr float SWITCH_RIGHT_MARGIN = 8.0f;
constexpr float HEADING_LINE_GAP = 5.0f;
constexpr float UNDERLINE_THICKNESS = 2.0f;

// Units of the tile menus.
constexpr float TILE_WIDTH = 250.0f;
constexpr float TILE_HEIGHT = 320.0f;
constexpr float TILE_PICTURE_SIZE = 150.0f;
constexpr float TILE_SPACING = 30.0f;
constexpr float TILE_PADDING = 30.0f;
constexpr float TILE_TEXT_GAP = 10.0f;
constexpr float NAV_TAB_MAX_ICON = 20.0f;

constexpr ImU32 SHADOW_DARK = IM_COL32(0, 0, 0, 100);
constexpr ImU32 SHADOW_LIGHT = IM_COL32(255, 255, 255, 100);

ImVec4 Rgba(int r, int g, int b, int a = 255)
{
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

const ImVec4 SWITCH_OFF_TRACK = Rgba(140, 140, 140);
const ImVec4 SWITCH_DISABLED_KNOB = Rgba(200, 200, 200, 200);
const ImVec4 SWITCH_KNOB = Rgba(255, 255, 255);
const ImVec4 THREE_WAY_SET = Rgba(196, 81, 0);
const ImVec4 THREE_WAY_SET_HOVERED = Rgba(240, 81, 0);
const ImVec4 THREE_WAY_UNSET = Rgba(117, 117, 117);
const ImVec4 THREE_WAY_UNSET_HOVERED = Rgba(158, 158, 158);

struct State
{
  // ImGui frame in which each highlight corner last moved: the block start and the focused row both
  // ask to advance it, and time must pass once per frame for the slide to take its quarter second.
  int min_advanced_frame = -1;
  int max_advanced_frame = -1;
  // The window the highlight was drawn into this frame (while s_highlight_drawn is set).
  ImGuiID highlight_window = 0;
};
State s_state;

// ImGui's navigation state that the highlight and the switches follow.
bool IsNavCursorVisible()
{
  return !GImGui->NavDisableHighlight;
}

bool MouseMovedThisFrame()
{
  const ImVec2& delta = ImGui::GetIO().MouseDelta;
  return delta.x != 0.0f || delta.y != 0.0f;
}

ImVec4 MixColors(const ImVec4& a, const ImVec4& b, float t)
{
  return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

// The style's border colour, pulsing with a period of about 4.19 s; the frame drawing applies the
// style's global alpha.
ImVec4 PulsingBorderColor()
{
  ImVec4 color = ImGui::GetStyle().Colors[ImGuiCol_Border];
  color.w *= std::min(1.0f, std::abs(1.1f * std::sin(0.75f * static_cast<float>(ImGui::GetTime()))));
  return color;
}

// The hover highlight of an item, as rows, bar items, tiles and floating buttons draw it.
void DrawItemHighlight(const ImRect& bb, bool held, float alpha)
{
  ImGui::PushStyleColor(ImGuiCol_Border, PulsingBorderColor());
  DrawMenuHighlight(bb.Min, bb.Max, ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered, alpha),
                    true, 0.0f);
  ImGui::PopStyleColor();
}

float ClampBetween(float v, float a, float b)
{
  return std::clamp(v, std::min(a, b), std::max(a, b));
}

void AdvancePoint(AnimatedPoint& point, float delta)
{
  point.elapsed += delta;
  const float f = std::min(1.0f, 1.0f - std::exp2(-8.0f * point.elapsed / point.duration) + 0.05f);
  point.current.x = ClampBetween(point.start.x + (point.target.x - point.start.x) * f, point.start.x, point.target.x);
  point.current.y = ClampBetween(point.start.y + (point.target.y - point.start.y) * f, point.start.y, point.target.y);
}

bool PointMoving(const AnimatedPoint& point)
{
  return point.current.x != point.target.x || point.current.y != point.target.y;
}

int& AdvancedFrame(const AnimatedPoint& point)
{
  return (&point == &s_highlight_min) ? s_state.min_advanced_frame : s_state.max_advanced_frame;
}

void AdvanceHighlight(bool only_moving)
{
  const int frame = ImGui::GetFrameCount();
  const float delta = ImGui::GetIO().DeltaTime;
  for (AnimatedPoint* point : {&s_highlight_min, &s_highlight_max})
  {
    if ((only_moving && !PointMoving(*point)) || std::exchange(AdvancedFrame(*point), frame) == frame)
      continue;
    AdvancePoint(*point, delta);
  }
}

void Retarget(AnimatedPoint& point, const ImVec2& target)
{
  if (point.target.x == target.x && point.target.y == target.y)
    return;
  // A new slide takes its first step in this frame.
  AdvancedFrame(point) = -1;
  point.start = point.current;
  point.target = target;
  point.elapsed = 0.0f;
  point.duration = HIGHLIGHT_MOVE_TIME;
}

void Snap(AnimatedPoint& point, const ImVec2& position)
{
  point.current = point.start = point.target = position;
}

struct RowLayout
{
  float height;      // layout units
  bool summary_fits; // on one line: drawn without wrapping
};

// Rows with a summary that wraps grow to show at most two of its lines.
RowLayout LayOutRow(const char* summary, float reserved, float height, ImFont* font, ImFont* summary_font)
{
  if (!summary || !*summary)
    return {height, true};
  const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  const float text_width = window->WorkRect.GetWidth() - 2.0f * ImGui::GetStyle().FramePadding.x - reserved;
  if (text_width <= 0.0f)
    return {height, false};
  // One line narrower than the text never wraps; that costs half of measuring it wrapped.
  const float size = summary_font->FontSize;
  const ImVec2 line = summary_font->CalcTextSizeA(size, FLT_MAX, 0.0f, summary);
  if (line.y <= size && line.x < text_width)
    return {height, true};
  const float wrapped = summary_font->CalcTextSizeA(size, FLT_MAX, text_width, summary).y;
  if (wrapped <= size)
    return {height, false};
  const float needed = std::min(2.0f * size, wrapped) + LayoutScale(TITLE_EXTRA_HEIGHT) + font->FontSize;
  return {std::max(height, std::ceil(needed * g_layout_scale_reciprocal)), false};
}

void DrawClippedText(ImFont* font, const ImVec2& min, const ImVec2& max, const char* text, const ImVec2& align,
                     const ImVec2* text_size = nullptr)
{
  const ImRect bb(min, max);
  if (align.x == 0.0f && align.y == 0.0f)
  {
    // Top left needs no measuring: the glyphs are clipped as they are laid out.
    const ImVec4 clip(bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
    ImGui::GetWindowDrawList()->AddText(font, font->FontSize, bb.Min, ImGui::GetColorU32(ImGuiCol_Text), text,
                                        ImGui::FindRenderedTextEnd(text), 0.0f, &clip);
    return;
  }
  ImGui::PushFont(font);
  ImGui::RenderTextClipped(bb.Min, bb.Max, text, nullptr, text_size, align, &bb);
  ImGui::PopFont();
}

// Title and summary of a row inside its padded rectangle, `reserved` pixels kept free on the right.
void DrawRowTexts(const char* title, const char* summary, bool summary_fits, bool enabled, const ImVec2& min,
                  const ImVec2& max, float reserved, ImFont* font, ImFont* summary_font,
                  const ImVec2& title_align = ImVec2(0.0f, 0.0f))
{
  if (!enabled)
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);

  const ImRect title_bb(min, ImVec2(max.x - reserved, min.y + font->FontSize + LayoutScale(TITLE_EXTRA_HEIGHT)));
  DrawClippedText(font, title_bb.Min, title_bb.Max, title, title_align);

  if (summary && *summary)
  {
    const ImRect summary_bb(ImVec2(min.x, title_bb.Max.y), ImVec2(max.x - reserved, max.y));
    const ImVec4 clip(summary_bb.Min.x, summary_bb.Min.y, summary_bb.Max.x, summary_bb.Max.y);
    ImGui::GetWindowDrawList()->AddText(summary_font, summary_font->FontSize, summary_bb.Min,
                                        ImGui::GetColorU32(ImGuiCol_Text), summary, nullptr,
                                        summary_fits ? 0.0f : summary_bb.GetWidth(), &clip);
  }

  if (!enabled)
    ImGui::PopStyleColor();
}

// A single-line row's title at the top left and an optional text ending at the right edge, in the
// disabled colour when the row is.
void DrawTitleAndRightText(ImFont* font, const ImVec2& min, const ImVec2& max, const char* title,
                           const char* right_text, bool enabled)
{
  if (!enabled)
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  DrawClippedText(font, min, max, title, ImVec2(0.0f, 0.0f));
  if (right_text && *right_text)
    DrawClippedText(font, min, max, right_text, ImVec2(1.0f, 0.0f));
  if (!enabled)
    ImGui::PopStyleColor();
}

// The rule under a heading's text.
void DrawHeadingLine(const ImVec2& min, const ImVec2& max)
{
  const float y = min.y + g_large_font->FontSize + LayoutScale(HEADING_LINE_GAP);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, y), ImVec2(max.x, y), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                      LayoutScale(1.0f));
}

// Unit circle of the switch knob, 32 segments.
constexpr int KNOB_SEGMENTS = 32;
const std::array<ImVec2, KNOB_SEGMENTS> KNOB_CIRCLE = [] {
  std::array<ImVec2, KNOB_SEGMENTS> points;
  for (int i = 0; i < KNOB_SEGMENTS; i++)
  {
    const float a = 2.0f * IM_PI * static_cast<float>(i) / static_cast<float>(KNOB_SEGMENTS);
    points[i] = ImVec2(std::cos(a), std::sin(a));
  }
  return points;
}();

struct SwitchTrack
{
  ImVec2 min;
  ImVec2 max;
};

SwitchTrack SwitchTrackRect(const ImVec2& inner_min, const ImVec2& inner_max, float height)
{
  const float width = LayoutScale(SWITCH_WIDTH);
  const float track_height = LayoutScale(SWITCH_HEIGHT);
  const ImVec2 pos(inner_max.x - width - LayoutScale(SWITCH_RIGHT_MARGIN),
                   inner_min.y + (LayoutScale(height) - track_height) * 0.5f);
  return {pos, ImVec2(pos.x + width, pos.y + track_height)};
}

void DrawSwitch(const SwitchTrack& track, float knob_t, ImU32 track_color, ImU32 knob_color)
{
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float r = LayoutScale(SWITCH_HEIGHT) * 0.5f;
  dl->AddRectFilled(track.min, track.max, track_color, r);
  const float knob_radius = r - 1.5f;
  if (knob_radius < 0.5f)
    return;
  const float width = track.max.x - track.min.x;
  const ImVec2 centre(track.min.x + r + knob_t * (width - 2.0f * r), track.min.y + r);
  // The knob's 32 segments from a table: a switch in every row of a settings page would otherwise
  // spend much of the list's time in sine and cosine.
  for (const ImVec2& p : KNOB_CIRCLE)
    dl->PathLineTo(ImVec2(centre.x + p.x * knob_radius, centre.y + p.y * knob_radius));
  dl->PathFillConvex(knob_color);
}

// The frame of a switch row, pressed when the mouse goes down; false when it is out of view.
struct SwitchRow
{
  RowLayout layout;
  float reserved;
  bool pressed;
  bool hovered;
  ImVec2 min;
  ImVec2 max;
};
bool SwitchRowFrame(const char* title, const char* summary, bool enabled, float height, ImFont* font,
                    ImFont* summary_font, SwitchRow* row)
{
  row->reserved = LayoutScale(SWITCH_RESERVED_WIDTH);
  row->layout = LayOutRow(summary, row->reserved, height, font, summary_font);
  bool visible;
  row->pressed = MenuButtonFrame(title, enabled, row->layout.height, &visible, &row->hovered, &row->min, &row->max,
                                 ImGuiButtonFlags_PressedOnClick);
  return visible;
}

// Seconds since the row just framed became ImGui's last active item, or a negative value when another
// item is. An enabled frame is the last item; a disabled one is never active.
float SecondsSinceActivated(bool enabled)
{
  const ImGuiContext& g = *GImGui;
  return (enabled && g.LastActiveId == g.LastItemData.ID) ? g.LastActiveIdTimer : -1.0f;
}

// Bar items: reserve the frame plus its border, then stay on the line one item spacing further.
void ReserveBarItem(const ImVec2& size)
{
  const float border = ImGui::GetStyle().FrameBorderSize;
  ImGui::ItemSize(ImVec2(size.x + border, size.y + border));
  ImGui::SameLine();
}

// A bar item at `bb`: an enabled one is registered out of directional navigation's reach and reacts
// to the mouse; a disabled one never does. False when it is clipped and draws nothing.
bool BarItemBehavior(ImGuiWindow* window, const ImRect& bb, const char* id_text, bool enabled, bool* pressed)
{
  *pressed = false;
  const ImGuiID id = window->GetID(id_text);
  if (!enabled)
    return !ImGui::IsClippedEx(bb, id);
  if (!ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_NoNav | ImGuiItemFlags_NoNavDefaultFocus))
    return false;
  bool hovered = false, held = false;
  *pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_NoNavFocus);
  if (hovered)
    DrawItemHighlight(bb, held, 1.0f);
  return true;
}

// Text colour of a bar button: the active one in `active_color`, others dimmed, disabled ones in the
// bar's hover colour.
ImVec4 BarTextColor(bool active, bool enabled, const ImVec4& active_color)
{
  const ImGuiStyle& style = ImGui::GetStyle();
  if (!enabled)
    return style.Colors[ImGuiCol_ButtonHovered];
  return active ? active_color : style.Colors[ImGuiCol_TextDisabled];
}

} // namespace

void DrawItemHighlight(const ImVec2& min, const ImVec2& max, bool held)
{
  DrawItemHighlight(ImRect(min, max), held, 1.0f);
}

void UpdateMenuHighlight()
{
  // A list behind an open dialog leaves the highlight to the dialog's rows.
  if (!s_row_highlighted_last_frame || IsCurrentWindowBlockedByModal())
    return;
  AdvanceHighlight(false);

  // Drawn behind the rows of every window it shows in (a slide can cross from one column into the
  // next), once per window.
  const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  const ImRect rect(s_highlight_min.current, s_highlight_max.current);
  if ((s_highlight_drawn && s_state.highlight_window == window->ID) || !rect.Overlaps(window->ClipRect))
    return;
  ImGui::PushStyleColor(ImGuiCol_Border, PulsingBorderColor());
  ImGui::RenderFrame(rect.Min, rect.Max, ImGui::GetColorU32(ImGuiCol_ButtonHovered), true, 0.0f);
  ImGui::PopStyleColor();
  s_highlight_drawn = true;
  s_state.highlight_window = window->ID;
}

void DrawMenuHighlight(const ImVec2& min, const ImVec2& max, ImU32 color, bool border, float rounding)
{
  ImVec2 draw_min = min, draw_max = max;
  if (IsNavCursorVisible())
  {
    if (!s_row_highlighted_last_frame || MouseMovedThisFrame())
    {
      Snap(s_highlight_min, min);
      Snap(s_highlight_max, max);
    }
    else
    {
      Retarget(s_highlight_min, min);
      Retarget(s_highlight_max, max);
      AdvanceHighlight(true);
    }
    s_row_highlighted = true;
    draw_min = s_highlight_min.current;
    draw_max = s_highlight_max.current;
  }

  if (s_highlight_drawn)
    return;
  s_highlight_drawn = true;
  s_state.highlight_window = ImGui::GetCurrentWindowRead()->ID;
  ImGui::RenderFrame(draw_min, draw_max, color, border, rounding);
}

void BeginMenuButtons(int num_items, float y_align, float x_padding, float y_padding, float item_height)
{
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, LayoutScale(x_padding, y_padding));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, LayoutScale(1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));

  if (y_align != 0.0f)
  {
    const float total = static_cast<float>(num_items) * (LayoutScale(item_height) + 2.0f * LayoutScale(y_padding)) +
                        2.0f * LayoutScale(y_padding);
    const float window_height = ImGui::GetWindowHeight();
    if (window_height > total)
      ImGui::SetCursorPosY((window_height - total) * y_align);
  }

  UpdateMenuHighlight();
}

void EndMenuButtons()
{
  ImGui::PopStyleVar(4);
}

bool MenuButtonFrame(const char* title, bool enabled, float height, bool* visible, bool* hovered, ImVec2* min,
                     ImVec2* max, ImGuiButtonFlags flags, float highlight_alpha)
{
  *visible = false;
  *hovered = false;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems)
    return false;

  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size(window->WorkRect.GetWidth(), LayoutScale(height) + style.FramePadding.y * 2.0f);
  ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  const ImGuiID id = window->GetID(title);
  ImGui::ItemSize(size);

  bool pressed = false;
  if (enabled)
  {
    if (!ImGui::ItemAdd(bb, id))
      return false;
    bool held = false;
    pressed = ImGui::ButtonBehavior(bb, id, hovered, &held, flags);
    if (*hovered)
      DrawItemHighlight(bb, held, highlight_alpha);
  }
  else if (ImGui::IsClippedEx(bb, id))
  {
    return false;
  }

  *visible = true;
  bb.Min += style.FramePadding;
  bb.Max -= style.FramePadding;
  *min = bb.Min;
  *max = bb.Max;
  return pressed;
}

void MenuHeading(const char* title, bool draw_line)
{
  RecordRow(MenuRowKind::Heading, title, nullptr, nullptr, false);
  bool visible, hovered;
  ImVec2 min, max;
  MenuButtonFrame(title, false, LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY, &visible, &hovered, &min, &max);
  if (!visible)
    return;

  DrawTitleAndRightText(g_large_font, min, max, title, nullptr, false);
  if (draw_line)
    DrawHeadingLine(min, max);
}

bool MenuHeadingButton(const char* title, const char* value, bool enabled, bool draw_line)
{
  bool visible, hovered;
  ImVec2 min, max;
  const bool pressed =
    MenuButtonFrame(title, enabled, LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY, &visible, &hovered, &min, &max);
  if (!visible)
    return false;

  DrawTitleAndRightText(g_large_font, min, max, title, value, enabled);
  if (draw_line)
    DrawHeadingLine(min, max);
  return pressed;
}

bool ActiveButton(const char* title, const char* right_text, bool active, bool enabled, float height, ImFont* font)
{
  RecordRow(MenuRowKind::Button, title, nullptr, right_text, enabled);
  if (active)
  {
    // Behind the highlight: the row's outer rectangle, inside its border.
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + window->WorkRect.GetWidth(),
                                pos.y + LayoutScale(height) + style.FramePadding.y * 2.0f));
    if (!window->SkipItems && !ImGui::IsClippedEx(bb, 0))
    {
      const ImVec2 inset(style.FrameBorderSize, style.FrameBorderSize);
      ImGui::RenderFrame(bb.Min + inset, bb.Max - inset, ImGui::GetColorU32(ColorPrimary), false, 0.0f);
    }
  }

  bool visible, hovered;
  ImVec2 min, max;
  const bool pressed = MenuButtonFrame(title, enabled, height, &visible, &hovered, &min, &max);
  if (!visible)
    return false;

  DrawTitleAndRightText(font, min, max, title, right_text, enabled);
  return pressed;
}

bool MenuButton(const char* title, const char* summary, bool enabled, float height, ImFont* font,
                ImFont* summary_font)
{
  RecordRow(MenuRowKind::Button, title, summary, nullptr, enabled);
  const RowLayout row = LayOutRow(summary, 0.0f, height, font, summary_font);
  bool visible, hovered;
  ImVec2 min, max;
  const bool pressed = MenuButtonFrame(title, enabled, row.height, &visible, &hovered, &min, &max);
  if (!visible)
    return false;
  DrawRowTexts(title, summary, row.summary_fits, enabled, min, max, 0.0f, font, summary_font);
  return pressed;
}

bool MenuButtonWithoutSummary(const char* title, bool enabled, float height, ImFont* font, const ImVec2& text_align)
{
  RecordRow(MenuRowKind::Button, title, nullptr, nullptr, enabled);
  bool visible, hovered;
  ImVec2 min, max;
  const bool pressed = MenuButtonFrame(title, enabled, height, &visible, &hovered, &min, &max);
  if (!visible)
    return false;
  DrawRowTexts(title, nullptr, true, enabled, min, max, 0.0f, font, font, text_align);
  return pressed;
}

bool MenuButtonWithValue(const char* title, const char* summary, const char* value, bool enabled, float height,
                         ImFont* font, ImFont* summary_font)
{
  RecordRow(MenuRowKind::Value, title, summary, value, enabled);
  const ImVec2 value_size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, value, ImGui::FindRenderedTextEnd(value));
  const float reserved = value_size.x + LayoutScale(VALUE_SPACING);
  const RowLayout row = LayOutRow(summary, reserved, height, font, summary_font);
  bool visible, hovered;
  ImVec2 min, max;
  const bool pressed = MenuButtonFrame(title, enabled, row.height, &visible, &hovered, &min, &max);
  if (!visible)
    return false;

  DrawRowTexts(title, summary, row.summary_fits, enabled, min, max, reserved, font, summary_font);
  if (!enabled)
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  DrawClippedText(font, min, max, value, ImVec2(1.0f, 0.5f), &value_size);
  if (!enabled)
    ImGui::PopStyleColor();
  return pressed;
}

bool ToggleButton(const char* title, const char* summary, bool* value, bool enabled, float height, ImFont* font,
                  ImFont* summary_font)
{
  RecordRow(MenuRowKind::Toggle, title, summary, *value ? "true" : "false", enabled);
  SwitchRow row;
  if (!SwitchRowFrame(title, summary, enabled, height, font, summary_font, &row))
    return false;
  const bool pressed = row.pressed;
  if (pressed)
    *value = !*value;

  DrawRowTexts(title, summary, row.layout.summary_fits, enabled, row.min, row.max, row.reserved, font, summary_font);

  float t = *value ? 1.0f : 0.0f;
  if (const float since = SecondsSinceActivated(enabled); since >= 0.0f)
  {
    t = std::clamp(since / SWITCH_SLIDE_TIME, 0.0f, 1.0f);
    if (!*value)
      t = 1.0f - t;
  }

  const SwitchTrack track = SwitchTrackRect(row.min, row.max, row.layout.height);
  if (enabled)
    DrawSwitch(track, t, ImGui::GetColorU32(MixColors(SWITCH_OFF_TRACK, ColorSecondaryStrong, t)),
               ImGui::GetColorU32(SWITCH_KNOB));
  else
    DrawSwitch(track, t, ImGui::GetColorU32(ColorDisabled), ImGui::GetColorU32(SWITCH_DISABLED_KNOB));
  return pressed;
}

bool ThreeWayToggleButton(const char* title, const char* summary, std::optional<bool>* value, bool enabled,
                          float height, ImFont* font, ImFont* summary_font)
{
  RecordRow(MenuRowKind::ThreeWayToggle, title, summary, value->has_value() ? (value->value() ? "true" : "false") : "",
            enabled);
  SwitchRow row;
  if (!SwitchRowFrame(title, summary, enabled, height, font, summary_font, &row))
    return false;
  const bool pressed = row.pressed;
  if (pressed)
  {
    if (!value->has_value())
      *value = true;
    else if (value->value())
      *value = false;
    else
      value->reset();
  }

  DrawRowTexts(title, summary, row.layout.summary_fits, enabled, row.min, row.max, row.reserved, font, summary_font);

  float t = value->has_value() ? (value->value() ? 1.0f : 0.0f) : 0.5f;
  if (const float since = SecondsSinceActivated(enabled); since >= 0.0f)
  {
    const float a = std::clamp(since / SWITCH_SLIDE_TIME, 0.0f, 1.0f);
    t = value->has_value() ? (value->value() ? std::min(1.0f, a + 0.5f) : 1.0f - a) : a * 0.5f;
  }

  const SwitchTrack track = SwitchTrackRect(row.min, row.max, row.layout.height);
  ImVec4 track_color = THREE_WAY_UNSET;
  if (enabled)
  {
    const ImVec4& base = value->has_value() ? (row.hovered ? THREE_WAY_SET_HOVERED : THREE_WAY_SET) :
                                              (row.hovered ? THREE_WAY_UNSET_HOVERED : THREE_WAY_UNSET);
    track_color = MixColors(base, ColorSecondaryStrong, value->has_value() ? t : 0.0f);
  }
  DrawSwitch(track, t, ImGui::GetColorU32(track_color), ImGui::GetColorU32(SWITCH_KNOB));
  return pressed;
}

bool FloatingButton(const char* text, float x, float y, float width, float height, float anchor_x, float anchor_y,
                    bool enabled, ImFont* font, ImVec2* out_position, bool repeat)
{
  const ImVec2 text_size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text, ImGui::FindRenderedTextEnd(text));
  const ImGuiStyle& style = ImGui::GetStyle();
  if (width < 0.0f)
    width = text_size.x + 2.0f * style.FramePadding.x;
  if (height < 0.0f)
    height = text_size.y + 2.0f * style.FramePadding.y;

  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const auto anchor = [](float pos, float anchor, float size, float window_size) {
    if (anchor == -1.0f)
      return pos - size;
    if (anchor == -0.5f)
      return pos - size * 0.5f;
    if (anchor == 0.5f)
      return pos + window_size * 0.5f - size * 0.5f;
    if (anchor == 1.0f)
      return pos + window_size - size;
    return pos;
  };
  x = anchor(x, anchor_x, width, window->Size.x);
  y = anchor(y, anchor_y, height, window->Size.y);
  if (out_position)
    *out_position = ImVec2(x, y);
  if (window->SkipItems)
    return false;

  const ImVec2 pos(window->Pos.x + x, window->Pos.y + y);
  ImRect bb(pos, ImVec2(pos.x + width, pos.y + height));
  const ImGuiID id = window->GetID(text);
  bool pressed = false;
  if (enabled)
  {
    if (!ImGui::ItemAdd(bb, id))
      return false;
    bool hovered = false, held = false;
    pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, repeat ? ImGuiButtonFlags_Repeat : 0);
    if (hovered)
      DrawItemHighlight(bb, held, 1.0f);
  }
  else if (ImGui::IsClippedEx(bb, id))
  {
    return false;
  }

  bb.Min += style.FramePadding;
  bb.Max -= style.FramePadding;
  if (!enabled)
    ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
  DrawClippedText(font, bb.Min, bb.Max, text, ImVec2(0.0f, 0.0f));
  if (!enabled)
    ImGui::PopStyleColor();
  return pressed;
}

void BeginNavBar(float x_padding, float y_padding)
{
  // Nav bars head their screens, at the window's top.
  SetHeadingBottom(ImGui::GetWindowPos().y + ImGui::GetWindowHeight());
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, LayoutScale(x_padding, y_padding));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, LayoutScale(1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(LayoutScale(1.0f), 0.0f));
  PushPrimaryColors();
}

void EndNavBar()
{
  PopPrimaryColors();
  ImGui::PopStyleVar(4);
}

void NavTitle(const char* title, float height, ImFont* font)
{
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems)
    return;

  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text_size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, title, ImGui::FindRenderedTextEnd(title));
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size(text_size.x, LayoutScale(height) + style.FramePadding.y * 2.0f);
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ReserveBarItem(size);
  if (ImGui::IsClippedEx(bb, 0))
    return;
  DrawClippedText(font, ImVec2(bb.Min.x, bb.Min.y + style.FramePadding.y),
                  ImVec2(bb.Min.x + text_size.x, bb.Max.y - style.FramePadding.y), title, ImVec2(0.0f, 0.0f));
}

bool NavButton(const char* title, bool active, bool enabled, float width, float height, ImFont* font)
{
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems)
    return false;

  const ImGuiStyle& style = ImGui::GetStyle();
  const float text_width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, title, ImGui::FindRenderedTextEnd(title)).x;
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size(((width < 0.0f) ? text_width : LayoutScale(width)) + style.FramePadding.x * 2.0f,
                    LayoutScale(height) + style.FramePadding.y * 2.0f);
  ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ReserveBarItem(size);

  bool pressed;
  if (!BarItemBehavior(window, bb, title, enabled, &pressed))
    return false;

  bb.Min += style.FramePadding;
  bb.Max -= style.FramePadding;
  ImGui::PushStyleColor(ImGuiCol_Text, BarTextColor(active, enabled, style.Colors[ImGuiCol_Text]));
  DrawClippedText(font, bb.Min, bb.Max, title, ImVec2(0.0f, 0.0f));
  ImGui::PopStyleColor();
  return pressed;
}

bool NavTabButton(const char* id_text, GPUTexture* texture, bool active, bool enabled, float width, float height)
{
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems)
    return false;

  const ImGuiStyle& style = ImGui::GetStyle();
  const float icon_size = LayoutScale(std::min(height, NAV_TAB_MAX_ICON));
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size(((width < 0.0f) ? icon_size : LayoutScale(width)) + style.FramePadding.x * 2.0f,
                    LayoutScale(height) + style.FramePadding.y * 2.0f);
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ReserveBarItem(size);

  bool pressed;
  if (!BarItemBehavior(window, bb, id_text, enabled, &pressed))
    return false;

  if (texture)
  {
    const ImVec2 icon_pos(bb.Min.x + (size.x - icon_size) * 0.5f, bb.Min.y + (size.y - icon_size) * 0.5f);
    window->DrawList->AddImage(static_cast<ImTextureID>(texture), icon_pos,
                               ImVec2(icon_pos.x + icon_size, icon_pos.y + icon_size), ImVec2(0.0f, 0.0f),
                               ImVec2(1.0f, 1.0f),
                               ImGui::GetColorU32(BarTextColor(active, enabled, style.Colors[ImGuiCol_Text])));
  }
  return pressed;
}

bool SelectableMenuButton(const char* title, bool active, bool enabled, float width, float height,
                          const ImVec4& color, ImFont* font)
{
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems)
    return false;

  const ImVec2 text_size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, title, ImGui::FindRenderedTextEnd(title));
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size((width < 0.0f) ? text_size.x : LayoutScale(width), LayoutScale(height));
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  ImGui::ItemSize(size);
  ImGui::SameLine();
  ImGui::PopStyleVar();

  bool pressed;
  if (!BarItemBehavior(window, bb, title, enabled, &pressed))
    return false;

  if (active)
  {
    const float y = bb.Max.y - LayoutScale(UNDERLINE_THICKNESS);
    window->DrawList->AddLine(ImVec2(bb.Min.x, y), ImVec2(bb.Max.x, y), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                              LayoutScale(UNDERLINE_THICKNESS));
  }

  const ImVec2 offset(std::max(0.0f, (size.x - text_size.x) * 0.5f), std::max(0.0f, (size.y - text_size.y) * 0.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, BarTextColor(active, enabled, color));
  DrawClippedText(font, bb.Min + offset, bb.Max, title, ImVec2(0.0f, 0.0f));
  ImGui::PopStyleColor();
  return pressed;
}

bool BeginHorizontalMenu(const char* name, const ImVec2& position, const ImVec2& size, int num_items)
{
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, LayoutScale(TILE_PADDING, TILE_PADDING));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, LayoutScale(1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, LayoutScale(TILE_SPACING, 0.0f));

  ImGui::SetNextWindowPos(position);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ColorBackground);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);

  if (!ImGui::Begin(name, nullptr,
                    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                      ImGuiWindowFlags_NoBringToFrontOnFocus))
  {
    return false;
  }

  const float row_width =
    (LayoutScale(TILE_WIDTH) + LayoutScale(TILE_SPACING)) * static_cast<float>(num_items) - LayoutScale(TILE_SPACING);
  const ImVec2 window_size = ImGui::GetWindowSize();
  ImGui::SetCursorPos(ImVec2((window_size.x - row_width) * 0.5f, (window_size.y - LayoutScale(TILE_HEIGHT)) * 0.5f));
  UpdateMenuHighlight();
  return true;
}

void EndHorizontalMenu()
{
  ImGui::PopStyleVar(4);
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
}

float DrawCentredWrappedText(ImDrawList* draw_list, ImFont* font, const ImVec2& pos, float width, ImU32 color,
                             const char* text, const char* text_end)
{
  const float size = font->FontSize;
  float y = pos.y;
  const char* line = text;
  while (line < text_end)
  {
    const char* line_end = font->CalcWordWrapPositionA(1.0f, line, text_end, width);
    if (line_end == line)
      line_end = line + 1;
    const float line_width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, line, line_end).x;
    draw_list->AddText(font, size, ImVec2(pos.x + std::max(0.0f, (width - line_width) * 0.5f), y), color, line,
                       line_end);
    y += size;
    // The blank the line broke at starts no line.
    for (line = line_end; line < text_end && (*line == ' ' || *line == '\n'); line++)
      ;
  }
  return y - pos.y;
}

bool HorizontalMenuItem(GPUTexture* texture, const char* title, const char* description)
{
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems)
    return false;

  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size = LayoutScale(TILE_WIDTH, TILE_HEIGHT);
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  const ImGuiID id = window->GetID(title);
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(bb, id))
    return false;

  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, 0);
  if (hovered)
    DrawItemHighlight(bb, held, 1.0f);

  const ImGuiStyle& style = ImGui::GetStyle();
  const ImRect inner(bb.Min + style.FramePadding, bb.Max - style.FramePadding);
  const float inner_width = inner.GetWidth();
  const float picture_size = LayoutScale(TILE_PICTURE_SIZE);
  const ImVec2 picture_pos(inner.Min.x + (inner_width - picture_size) * 0.5f, inner.Min.y);
  if (texture)
  {
    window->DrawList->AddImage(static_cast<ImTextureID>(texture), picture_pos,
                               ImVec2(picture_pos.x + picture_size, picture_pos.y + picture_size));
  }

  // A title wider than the tile wraps, each line centred: cut, "Resume Last Session" loses its end.
  const float title_top = picture_pos.y + picture_size + LayoutScale(TILE_TEXT_GAP);
  const float title_height =
    DrawCentredWrappedText(window->DrawList, g_large_font, ImVec2(inner.Min.x, title_top), inner_width,
                           ImGui::GetColorU32(ImGuiCol_Text), title, ImGui::FindRenderedTextEnd(title));
  const ImRect title_bb(ImVec2(inner.Min.x, title_top), ImVec2(inner.Max.x, title_top + title_height));

  if (description && *description)
  {
    ImFont* font = g_medium_font;
    const ImVec2 block = font->CalcTextSizeA(font->FontSize, FLT_MAX, inner_width, description);
    const ImVec2 block_pos(inner.Min.x + (inner_width - block.x) * 0.5f, title_bb.Max.y + LayoutScale(TILE_TEXT_GAP));
    const ImVec4 clip(block_pos.x, block_pos.y, block_pos.x + block.x, block_pos.y + block.y);
    window->DrawList->AddText(font, font->FontSize, block_pos, ImGui::GetColorU32(ImGuiCol_Text), description, nullptr,
                              inner_width, &clip);
  }

  ImGui::SameLine();
  return pressed;
}

void DrawShadowedText(ImDrawList* draw_list, ImFont* font, const ImVec2& pos, ImU32 color, const char* text,
                      const char* text_end, float wrap_width)
{
  if (!text_end)
    text_end = text + std::strlen(text);
  if (text == text_end)
    return;

  const float offset = LayoutScale(1.0f);
  const ImVec4 clip = draw_list->_CmdHeader.ClipRect;
  draw_list->AddText(font, font->FontSize, ImVec2(pos.x + offset, pos.y + offset),
                     g_light_theme ? SHADOW_LIGHT : SHADOW_DARK, text, text_end, wrap_width, &clip);
  if ((color & IM_COL32_A_MASK) != 0)
    draw_list->AddText(font, font->FontSize, pos, color, text, text_end, wrap_width, &clip);
}

} // namespace ImGuiFullscreen
