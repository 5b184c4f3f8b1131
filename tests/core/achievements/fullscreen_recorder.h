// The fullscreen toolkit in the achievements tests: an interface that initialises (unless told not
// to), and a record of its notifications, toasts, dialogs and dropped textures.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace AchievementsTest {

struct Notification
{
  std::string key;
  float duration;
  std::string title;
  std::string text;
  std::string image_path;
};

struct Toast
{
  std::string title;
  std::string message;
  float duration;
};

struct Dialog
{
  std::string title;
  std::string message;
  std::string yes_text;
  std::string no_text;
  std::function<void(bool)> answer;
};

struct FullscreenRecord
{
  std::vector<Notification> notifications;
  std::vector<Toast> toasts;
  std::vector<Dialog> dialogs;
  std::vector<std::string> invalidated_textures;
  std::vector<std::string> sounds; // the paths PlatformMisc::PlaySoundAsync was given
};

// What FullscreenUI::Initialize answers; true at first.
void SetFullscreenAvailable(bool available);
// Everything recorded so far; clears the record.
FullscreenRecord TakeFullscreenRecord();

} // namespace AchievementsTest
