// The about window and the input-binding prompt of the fullscreen interface.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/host.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"
#include "util/imgui_fullscreen_legends.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/timer.h"

#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <cmath>

#ifndef VORLAX_VERSION
// Stands in only when the build defines no version. A definition from the build has to be a string
// literal as well, because FULL_VERSION joins it to "Vorlax " by literal concatenation.
#define VORLAX_VERSION "unknown"
#endif

using FullscreenUI::Internal::s_state;
using ImGuiFullscreen::LayoutScale;

namespace FullscreenUI {

namespace {

constexpr const char* FULL_VERSION = "Vorlax " VORLAX_VERSION;
// Counted from the moment BeginInputBinding stores. Inputs collected during the capture do not
// restart it, so a whole chord has to be finished within the five seconds.
constexpr double INPUT_BINDING_TIMEOUT_SECONDS = 5.0;

struct AboutLink
{
  const char* icon;
  const char* text;
  const char* url;
};
constexpr AboutLink ABOUT_LINKS[] = {
  {ICON_FA_GLOBE, "GitHub Repository", "https://github.com/vorlax-emu/vorlax"},
  {ICON_FA_COMMENT, "Support", "https://github.com/vorlax-emu/vorlax/discussions"},
  {ICON_FA_PEOPLE_CARRY, "Contributor List", "https://github.com/vorlax-emu/vorlax/graphs/contributors"},
};

// True in the frame the row is pressed. The string made by IconText is a temporary that lives
// until the call returns, so its pointer must not be kept.
bool Row(const char* icon, std::string_view text)
{
  return ImGuiFullscreen::ActiveButton(IconText(icon, text).c_str(), nullptr, false, true,
                                       ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY,
                                       ImGuiFullscreen::g_large_font);
}

// The translated "Version: %s" with its first "%s" replaced: a translation is never a printf format.
std::string VersionText()
{
  // With the untranslated text and the fallback version the result is "Version: Vorlax unknown". A
  // translation without "%s" is shown as it stands, with no version in it.
  std::string text = TranslateString("Version: %s");
  if (const size_t pos = text.find("%s"); pos != std::string::npos)
    text.replace(pos, 2, FULL_VERSION);
  return text;
}

// Applies to the next window begun, so it has to be called before BeginPopupModal. The pivot of
// 0.5 puts the window's middle, not its corner, on the middle of the display: 960, 540 on a 1920
// by 1080 screen. A size component of 0 makes ImGui fit that axis to the content.
void CentreNextWindow(const ImVec2& size)
{
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(size);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

} // namespace

void DrawAboutWindow()
{
  const std::string title = TranslateString("About Vorlax");
  CentreNextWindow(LayoutScale(1000.0f, 540.0f));
  // The title is also the popup's ID, so this call and BeginPopupModal must be given the same
  // string.
  ImGui::OpenPopup(title.c_str());

  ImGui::PushFont(ImGuiFullscreen::g_large_font);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, LayoutScale(10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, LayoutScale(30.0f, 30.0f));

  // EndPopup belongs inside this branch, as ImGui wants it only after a true result. The fonts and
  // styles are pushed outside it and popped on both paths.
  if (ImGui::BeginPopupModal(title.c_str(), &s_state.about_window_open,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize))
  {
    ImGui::TextWrapped("%s", TranslateString("Vorlax is a free and open-source emulator for supported arcade systems.").c_str());
    ImGui::NewLine();
    ImGui::TextWrapped("%s", VersionText().c_str());
    ImGui::NewLine();
    ImGui::TextWrapped("%s", TranslateString("The program's icon was drawn for Vorlax by its developers.").c_str());
    ImGui::NewLine();

    ImGuiFullscreen::BeginMenuButtons(0, 0.0f, 15.0f, 10.0f, 50.0f);
    for (const AboutLink& link : ABOUT_LINKS)
    {
      if (Row(link.icon, link.text))
        ExitFullscreenAndOpenURL(link.url);
    }
    // The back key does the same as the Close row. Both close ImGui's popup and clear the flag;
    // with the flag left set the window would still count as open.
    if (Row(ICON_FA_WINDOW_CLOSE, "Close") || ImGuiFullscreen::WantsToCloseMenu())
    {
      ImGui::CloseCurrentPopup();
      s_state.about_window_open = false;
    }
    else
    {
      SetStandardSelectionFooterText(ImGuiFullscreen::g_footer_text, true);
    }
    ImGuiFullscreen::EndMenuButtons();
    ImGui::EndPopup();
  }

  ImGui::PopStyleVar(2);
  ImGui::PopFont();
}

void ExitFullscreenAndOpenURL(std::string_view url)
{
  // The task runs after this function has returned, when the caller's view may be gone, so it owns
  // a copy of the address. Fullscreen is left before the page is opened, so that the page does not
  // come up behind the picture.
  Host::RunOnEmuThread([url = std::string(url)]() {
    if (Host::IsFullscreen())
      Host::SetFullscreen(false, true);
    Host::OpenURL(url);
  });
}

void DrawInputBindingWindow()
{
  const double elapsed =
    Timer::ConvertValueToSeconds(ImGuiManager::GetCurrentTime() - s_state.input_binding_start_time);
  // Three and a half seconds in, 1.5 remain and the prompt shows 2; below half a second it shows 0
  // until the capture is cancelled.
  const double remaining = INPUT_BINDING_TIMEOUT_SECONDS - elapsed;
  if (remaining <= 0.0)
  {
    // Abandoned: nothing is written, and host inputs reach their bindings again.
    CancelInputBinding();
    // Leaves before anything is pushed, so the ImGui stacks stay balanced, and before the section
    // and name just cleared would be drawn.
    return;
  }

  const std::string title = IconText(ICON_FA_GAMEPAD, "Set Input Binding");
  // Fixed width, with the height left to ImGui so that longer translations still fit.
  CentreNextWindow(ImVec2(LayoutScale(500.0f), 0.0f));
  ImGui::OpenPopup(title.c_str());

  ImGui::PushFont(ImGuiFullscreen::g_large_font);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, LayoutScale(10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, LayoutScale(15.0f, 10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, LayoutScale(20.0f, 20.0f));

  // There is no open flag to close it by, and it takes neither mouse nor navigation, so the input
  // being bound cannot also work the prompt. RestoreFocusAfterInputBinding gives the page its
  // focus back afterwards.
  if (ImGui::BeginPopupModal(title.c_str(), nullptr,
                             ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoNav))
  {
    // The translated text is itself the fmt pattern, known only at run time, hence fmt::runtime.
    // The section fills the first placeholder and the display name the second.
    ImGui::TextWrapped("%s", fmt::format(fmt::runtime(TranslateString("Setting {} binding {}.")),
                                         s_state.input_binding_section, s_state.input_binding_display_name)
                               .c_str());
    ImGui::TextUnformatted(TranslateString("Push a key, or a controller button or axis, now.").c_str());
    ImGui::NewLine();
    // The count as shown, rounded, through the language's plural forms.
    const int seconds = static_cast<int>(std::lround(remaining));
    ImGui::TextUnformatted(
      Host::TranslatePluralToString("FullscreenUI", "Timing out in %n second(s)...", "", seconds).c_str());
    ImGui::EndPopup();
  }

  ImGui::PopStyleVar(4);
  ImGui::PopFont();

  // Every key and button binds, Escape as well: the prompt only ends by binding or timing out.
  const std::array<ImGuiFullscreen::FooterItem, 1> items = {
    {{ImGuiFullscreen::IsGamepadNavigation() ? ICON_PF_BUTTON_A : ICON_PF_KEYBOARD, Translate("Bind Any Key Or Button")}}};
  ImGuiFullscreen::SetFooterText(items);
}

} // namespace FullscreenUI
