// The fullscreen frame end's footer bar, notification stack and toast, drawn over every window.
#include "util/imgui_fullscreen_frame_end_private.h"
#include "util/imgui_manager.h"

#include "common/small_string.h"
#include "common/timer.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ImGuiFullscreen {
namespace {

// Keeps the notifications, the toast and the footer's cross-fade in one shared state, and draws
// them on the foreground draw list. PushNotification and SetToast only store text and a start
// time; the draw functions work out opacity and position from the elapsed time at each frame end
// and drop what has expired. The footer differs: it compares g_footer_text with the legend it last
// showed in full and fades between the two by frame time. Drawing needs both fonts, and until they
// exist the entries wait while their time runs on.
struct Notification
{
  // An empty key matches no other entry, so such notifications always stack up separately.
  std::string key;
  std::string title;
  std::string text;
  std::string image_path;
  // Not always the time of posting: updating an entry by key moves this forward so that its
  // display time starts over.
  Timer::Value start_time;
  Timer::Value move_start_time;
  float duration;
  // Both positions start at -1, which no layout position equals, to mark an entry that has not
  // been placed yet.
  float target_y;
  float current_y;
};

// Title and message both empty means that there is no toast; either one alone is enough to show
// it.
struct Toast
{
  std::string title;
  std::string message;
  Timer::Value start_time = 0;
  float duration = 0.0f;
};

struct State
{
  std::vector<Notification> notifications;
  Toast toast;
  // The legend fully shown before the current change, and what is left of the change's cross-fade.
  SmallString previous_footer_text;
  // Zero while the legend differs from the previous one means that the fade has yet to start.
  float footer_fade_time = 0.0f;
};

State s_state;

constexpr float FOOTER_FADE_TIME = 0.15f;
// The reciprocal of FOOTER_FADE_TIME, turning the time left into an opacity from 1 to 0. Change
// the two together.
constexpr float FOOTER_FADE_FACTOR = 6.6666665f;

constexpr float NOTIFICATION_FADE_IN_TIME = 0.2f;
constexpr float NOTIFICATION_FADE_OUT_TIME = 0.8f;
constexpr float NOTIFICATION_MOVE_TIME = 0.5f;

// Gives zero when `to` is not later than `from`, so a start time ahead of `now` counts as no time
// elapsed.
float SecondsBetween(Timer::Value from, Timer::Value to)
{
  return (to > from) ? static_cast<float>(Timer::ConvertValueToSeconds(to - from)) : 0.0f;
}

// Replaces the color's own alpha, so a caller that wants to keep it has to multiply it in, as
// DrawFooter does with ColorPrimary.w.
ImU32 ColorWithAlpha(const ImVec4& color, float alpha)
{
  return ImGui::GetColorU32(ImVec4(color.x, color.y, color.z, alpha));
}

// A legend right-aligned in the footer bar.
void DrawFooterLegend(ImDrawList* dl, std::string_view text, float opacity)
{
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImFont* font = g_medium_font;
  const float padding = LayoutScale(10.0f);
  // The width limit ends the measurement early for an overlong legend, which keeps the start
  // position below from going left of the screen.
  const ImVec2 size =
    font->CalcTextSizeA(font->FontSize, display.x - 2.0f * padding, 0.0f, text.data(), text.data() + text.size());
  const ImVec2 pos(display.x - 2.0f * padding - size.x, display.y - font->FontSize - padding);
  dl->AddText(font, font->FontSize, pos, ColorWithAlpha(ColorPrimaryText, ImGui::GetStyle().Alpha * opacity),
              text.data(), text.data() + text.size());
}

// Opacity byte of a notification shown for `t` of its `duration` seconds.
u8 NotificationOpacity(float t, float duration)
{
  // Needs `t` below `duration`, which DrawNotifications ensures by erasing expired entries first.
  // With a duration of 5, t = 0.1 gives 127 while fading in, t = 2 gives 255, and t = 4.6 gives
  // about 127 while fading out. The fade-in is tested first, so it wins where a short duration
  // makes the two overlap.
  if (t < NOTIFICATION_FADE_IN_TIME)
    return static_cast<u8>(t / NOTIFICATION_FADE_IN_TIME * 255.0f);
  if (t > duration - NOTIFICATION_FADE_OUT_TIME)
    return static_cast<u8>(std::min(1.0f, (duration - t) / NOTIFICATION_FADE_OUT_TIME) * 255.0f);
  return 255;
}

// Eases the entry towards `layout_y`; a new entry appears in place at once.
void MoveNotification(Notification& n, float layout_y, Timer::Value now)
{
  // A new target only restarts the clock; an entry already on screen begins to move on the next
  // frame.
  if (n.target_y != layout_y)
  {
    n.move_start_time = now;
    n.target_y = layout_y;
    if (n.current_y < 0.0f)
      n.current_y = layout_y;
  }
  else if (n.current_y != n.target_y)
  {
    const float dt = SecondsBetween(n.move_start_time, now);
    // The easing below only closes part of the gap each time, so the end of the move time sets the
    // exact position and finishes the move.
    if (dt >= NOTIFICATION_MOVE_TIME)
    {
      n.current_y = n.target_y;
      n.move_start_time = now;
    }
    else
    {
      // `dt` counts from the start of the move, not from the last frame, so the share of the
      // remaining gap that is closed grows: half at 0.0625 s, three quarters at 0.125 s.
      n.current_y -= (n.current_y - n.target_y) * (1.0f - std::exp2(-16.0f * dt));
    }
  }
}

// Frame ends before the fullscreen fonts exist draw no text.
bool HaveFonts()
{
  return g_medium_font && g_large_font;
}

} // namespace

void Internal::DrawFooter()
{
  State& st = s_state;
  if (g_footer_text.empty() || !HaveFonts())
  {
    // The next legend then appears without a fade.
    st.previous_footer_text.clear();
    return;
  }

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  dl->AddRectFilled(ImVec2(0.0f, display.y - LayoutScale(36.0f)), display,
                    ColorWithAlpha(ColorPrimary, ColorPrimary.w * ImGui::GetStyle().Alpha));

  const std::string_view current = g_footer_text.view();
  if (st.previous_footer_text.empty())
  {
    // With no earlier legend to fade from, the current one is recorded as fully shown and drawn at
    // once.
    st.previous_footer_text.assign(current);
    DrawFooterLegend(dl, current, 1.0f);
  }
  else if (st.previous_footer_text.view() == current)
  {
    DrawFooterLegend(dl, current, 1.0f);
  }
  else if (st.footer_fade_time == 0.0f)
  {
    // The change's first frame still shows the old legend alone.
    st.footer_fade_time = FOOTER_FADE_TIME;
    DrawFooterLegend(dl, st.previous_footer_text.view(), FOOTER_FADE_TIME * FOOTER_FADE_FACTOR);
  }
  else
  {
    st.footer_fade_time = std::max(0.0f, st.footer_fade_time - ImGui::GetIO().DeltaTime);
    // Recording the legend when the time runs out sends the next frame to the unchanged case
    // above. A legend that changes again during a fade takes over the incoming side without
    // restarting the time.
    if (st.footer_fade_time == 0.0f)
      st.previous_footer_text.assign(current);
    // With 0.15 s left and a frame of 0.03 s, 0.12 s remains: the old legend is drawn at 0.8 and
    // the new one at 0.2.
    const float f = st.footer_fade_time * FOOTER_FADE_FACTOR;
    if (f > 0.0f)
      DrawFooterLegend(dl, st.previous_footer_text.view(), f);
    DrawFooterLegend(dl, current, 1.0f - f);
  }
}

void Internal::DrawNotifications()
{
  State& st = s_state;
  if (st.notifications.empty() || !HaveFonts())
    return;

  const Timer::Value now = ImGuiManager::GetCurrentTime();
  const float display_height = ImGui::GetIO().DisplaySize.y;
  const float box_left = LayoutScale(10.0f);
  const float padding = LayoutScale(20.0f);
  const float vertical_padding = LayoutScale(10.0f);
  const float spacing = LayoutScale(4.0f);
  const float image_size = LayoutScale(48.0f);
  const float text_gap = LayoutScale(10.0f);
  // What remains of a box of 800 units after the image, the side paddings and the gap: 800 - 48 -
  // 40 - 10 = 702. The box width below adds the same parts back, so they must stay in step.
  const float wrap_width = LayoutScale(800.0f) - image_size - 2.0f * padding - text_gap;
  const float min_width = LayoutScale(200.0f);
  const float rounding = LayoutScale(4.0f);
  const float shadow_offset = LayoutScale(4.0f);
  const float border = LayoutScale(1.0f);
  const bool light = g_light_theme;
  ImFont* title_font = g_large_font;
  ImFont* text_font = g_medium_font;
  ImDrawList* dl = ImGui::GetForegroundDrawList();

  float layout_y = display_height * 0.15f + LayoutScale(10.0f);
  for (auto it = st.notifications.begin(); it != st.notifications.end();)
  {
    Notification& n = *it;
    const float t = SecondsBetween(n.start_time, now);
    if (t >= n.duration)
    {
      // `n` is dangling after this, hence the immediate `continue`. `layout_y` has not advanced,
      // so the entries below get a higher place on the screen and slide up into it.
      it = st.notifications.erase(it);
      continue;
    }

    const ImVec2 title_size = title_font->CalcTextSizeA(title_font->FontSize, wrap_width, wrap_width,
                                                        n.title.c_str(), n.title.c_str() + n.title.size());
    const ImVec2 text_size = text_font->CalcTextSizeA(text_font->FontSize, wrap_width, wrap_width, n.text.c_str(),
                                                      n.text.c_str() + n.text.size());
    const float box_width =
      std::max(min_width, std::ceil(std::max(title_size.x, text_size.x)) + 2.0f * padding + image_size + text_gap);
    // The image sets the least height, 48 + 20 = 68 units, however short the text is.
    const float box_height = std::max(2.0f * vertical_padding + image_size,
                                      std::ceil(title_size.y) + std::ceil(text_size.y) + 2.0f * vertical_padding +
                                        spacing);
    const u8 a = NotificationOpacity(t, n.duration);
    MoveNotification(n, layout_y, now);

    const ImVec2 box_min(box_left, n.current_y);
    const ImVec2 box_max(box_min.x + box_width, box_min.y + box_height);
    const ImVec2 shadow(shadow_offset, shadow_offset);
    dl->AddRectFilled(ImVec2(box_min.x + shadow.x, box_min.y + shadow.y),
                      ImVec2(box_max.x + shadow.x, box_max.y + shadow.y), IM_COL32(20, 20, 20, (a * 180) / 255),
                      rounding);
    dl->AddRectFilled(box_min, box_max, light ? IM_COL32(0xF1, 0xF1, 0xF1, a) : IM_COL32(0x21, 0x21, 0x21, a),
                      rounding);
    dl->AddRect(box_min, box_max, light ? IM_COL32(0x88, 0x88, 0x88, a) : IM_COL32(0x48, 0x48, 0x48, a), rounding,
                ImDrawFlags_RoundCornersAll, border);

    const ImVec2 image_min(box_min.x + padding, box_min.y + vertical_padding);
    const ImVec2 image_max(image_min.x + image_size, image_min.y + image_size);
    if (!n.image_path.empty())
    {
      // Looked up by path on every frame. With no path or no texture the slot stays blank, and the
      // text keeps its column because `text_x` is derived from the slot.
      if (GPUTexture* texture = GetCachedTexture(n.image_path))
      {
        dl->AddImage(reinterpret_cast<ImTextureID>(texture), image_min, image_max, ImVec2(0.0f, 0.0f),
                     ImVec2(1.0f, 1.0f), IM_COL32(255, 255, 255, a));
      }
    }

    const float text_x = image_max.x + text_gap;
    const float title_y = box_min.y + vertical_padding;
    if (a != 0 && !n.title.empty())
    {
      dl->AddText(title_font, title_font->FontSize, ImVec2(text_x, title_y),
                  light ? IM_COL32(1, 1, 1, a) : IM_COL32(255, 255, 255, a), n.title.c_str(),
                  n.title.c_str() + n.title.size(), wrap_width);
    }
    if (a != 0 && !n.text.empty())
    {
      dl->AddText(text_font, text_font->FontSize, ImVec2(text_x, title_y + title_size.y + spacing),
                  light ? IM_COL32(0, 0, 0, a) : IM_COL32(255, 255, 255, a), n.text.c_str(),
                  n.text.c_str() + n.text.size(), wrap_width);
    }

    // Advances by the full box height, not by where the box is drawn now, so targets stay steady
    // while entries are still moving.
    layout_y += box_height + spacing + LayoutScale(10.0f);
    ++it;
  }
}

void Internal::DrawToast()
{
  Toast& toast = s_state.toast;
  if ((toast.title.empty() && toast.message.empty()) || !HaveFonts())
    return;

  const float t = SecondsBetween(toast.start_time, ImGuiManager::GetCurrentTime());
  if (t >= toast.duration)
  {
    // An empty toast makes later frames leave at the first test.
    toast = Toast();
    return;
  }

  // Fades in over the first 0.25 s and out over the last second. With a duration of 2, t = 0.1
  // gives 0.4 and t = 1.5 gives 0.5. A toast of one second peaks at 0.8, where both ramps meet at
  // t = 0.2.
  const float opacity = std::min(1.0f, std::min(toast.duration - t, 4.0f * t));
  const float padding = LayoutScale(20.0f);
  const float wrap_width = LayoutScale(600.0f);
  const float spacing = toast.title.empty() ? 0.0f : LayoutScale(10.0f);
  ImFont* title_font = g_large_font;
  ImFont* message_font = g_medium_font;
  // Empty text has to be skipped here, since ImGui measures an empty string as one line high.
  const auto measure = [wrap_width](ImFont* font, const std::string& text) {
    return text.empty() ? ImVec2(0.0f, 0.0f) :
                          font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap_width, text.c_str(),
                                              text.c_str() + text.size());
  };
  const ImVec2 title_size = measure(title_font, toast.title);
  const ImVec2 message_size = measure(message_font, toast.message);
  const float content_width = std::max(title_size.x, message_size.x);
  const ImVec2 box_size(content_width + 2.0f * padding, title_size.y + spacing + message_size.y + 2.0f * padding);

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // With a footer the margin grows by the 36 units of its bar, so the toast keeps the same
  // distance of 20 above it.
  const float bottom_margin = LayoutScale(g_footer_text.empty() ? 20.0f : 56.0f);
  const ImVec2 box_pos((display.x - box_size.x) * 0.5f, display.y - bottom_margin - box_size.y);
  const float alpha = ImGui::GetStyle().Alpha * opacity;

  ImDrawList* dl = ImGui::GetForegroundDrawList();
  dl->AddRectFilled(box_pos, ImVec2(box_pos.x + box_size.x, box_pos.y + box_size.y),
                    ColorWithAlpha(ColorPrimary, alpha), padding);
  const ImU32 text_color = ColorWithAlpha(ColorPrimaryText, alpha);
  if (alpha <= 0.0f)
    return;
  if (!toast.title.empty())
  {
    dl->AddText(title_font, title_font->FontSize,
                ImVec2(box_pos.x + padding + (content_width - title_size.x) * 0.5f, box_pos.y + padding), text_color,
                toast.title.c_str(), toast.title.c_str() + toast.title.size(), wrap_width);
  }
  if (!toast.message.empty())
  {
    dl->AddText(message_font, message_font->FontSize,
                ImVec2(box_pos.x + padding + (content_width - message_size.x) * 0.5f,
                       box_pos.y + padding + title_size.y + spacing),
                text_color, toast.message.c_str(), toast.message.c_str() + toast.message.size(), wrap_width);
  }
}

// Leaves the toast in place. Clearing the previous legend and the fade time together lets the next
// legend appear at once and the next change begin a full fade.
void Internal::ClearNotificationsAndFooter()
{
  s_state.notifications.clear();
  g_footer_text.clear();
  s_state.previous_footer_text.clear();
  s_state.footer_fade_time = 0.0f;
}

void Internal::PushNotification(std::string key, float duration, std::string title, std::string text,
                                std::string image_path)
{
  const Timer::Value now = ImGuiManager::GetCurrentTime();
  if (!key.empty())
  {
    // A keyed entry is updated in place, so keys stay unique in the list. This path returns before
    // the overlay notice at the end, which is sent for new entries only.
    const auto it = std::find_if(s_state.notifications.begin(), s_state.notifications.end(),
                                 [&key](const Notification& n) { return n.key == key; });
    if (it != s_state.notifications.end())
    {
      // Keeps its place; an entry still fading in finishes its fade from where it was.
      it->duration = duration;
      it->title = std::move(title);
      it->text = std::move(text);
      it->image_path = std::move(image_path);
      const Timer::Value fade_in = Timer::ConvertSecondsToValue(NOTIFICATION_FADE_IN_TIME);
      // Goes back by the time already shown, but by no more than the fade-in. After 0.1 s the
      // start time stays as it was; after 3 s it becomes 0.2 s before now, past the fade-in, and
      // the new duration counts from there. The inner minimum keeps the subtraction from going
      // below zero.
      it->start_time = now - std::min(fade_in, now - std::min(now, it->start_time));
      return;
    }
  }
  // The initializers follow the field order of Notification, so reordering its fields means
  // reordering these too.
  s_state.notifications.push_back(Notification{std::move(key), std::move(title), std::move(text),
                                               std::move(image_path), now, now, duration, -1.0f, -1.0f});
  ImGuiManager::Internal::NotifyOverlayPosted();
}

void Internal::SetToast(std::string title, std::string message, float duration)
{
  // Replaces any toast still showing and starts its time afresh; toasts do not queue.
  s_state.toast = Toast{std::move(title), std::move(message), ImGuiManager::GetCurrentTime(), duration};
  ImGuiManager::Internal::NotifyOverlayPosted();
}

bool HasLiveNotifications()
{
  // The frame end removes notifications once they expire; a toast outlives the toolkit's shutdown, so its
  // time is what counts.
  const Toast& toast = s_state.toast;
  return !s_state.notifications.empty() ||
         ((!toast.title.empty() || !toast.message.empty()) &&
          SecondsBetween(toast.start_time, ImGuiManager::GetCurrentTime()) < toast.duration);
}

} // namespace ImGuiFullscreen
