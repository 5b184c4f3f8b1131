/*
 * Defines the toolkit and platform functions themselves, so a call from the code under test lands
 * in one process-wide record instead of on screen. A test runs that code, then takes the record,
 * which empties it for the next check. The availability flag stays outside the record and keeps
 * its value when the record is taken.
 */
#include "fullscreen_recorder.h"

#include "core/fullscreen_ui/fullscreen_ui.h"

#include "util/imgui_fullscreen.h"

#include "common/platform_misc.h"

#include <utility>

namespace {

bool s_available = true;
AchievementsTest::FullscreenRecord s_record;

} // namespace

void AchievementsTest::SetFullscreenAvailable(bool available)
{
  s_available = available;
}

AchievementsTest::FullscreenRecord AchievementsTest::TakeFullscreenRecord()
{
  return std::exchange(s_record, {});
}

bool FullscreenUI::Initialize()
{
  return s_available;
}

void ImGuiFullscreen::AddNotification(std::string key, float duration, std::string title, std::string text,
                                      std::string image_path)
{
  s_record.notifications.push_back(
    {std::move(key), duration, std::move(title), std::move(text), std::move(image_path)});
}

void ImGuiFullscreen::ShowToast(std::string title, std::string message, float duration)
{
  s_record.toasts.push_back({std::move(title), std::move(message), duration});
}

void ImGuiFullscreen::OpenConfirmMessageDialog(std::string title, std::string message,
                                               std::function<void(bool)> callback, std::string yes_text,
                                               std::string no_text)
{
  // The callback is stored and not run: a test plays the user by calling the dialog's answer. It
  // moves to the end because Dialog lists its texts first.
  s_record.dialogs.push_back(
    {std::move(title), std::move(message), std::move(yes_text), std::move(no_text), std::move(callback)});
}

void ImGuiFullscreen::InvalidateCachedTexture(std::string_view path)
{
  s_record.invalidated_textures.emplace_back(path);
}

bool PlatformMisc::PlaySoundAsync(const char* path)
{
  s_record.sounds.emplace_back(path);
  return true;
}
