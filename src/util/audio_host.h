// Calls from the audio output up into the program: translated texts and on-screen messages.
// The core installs them at start-up; without it (the audio tests) texts stay untranslated and
// messages only reach the log.
#pragma once

#include <string_view>

namespace AudioHost {

struct Hooks
{
  // Returns the NUL-terminated translation, valid for the rest of the run.
  std::string_view (*translate)(std::string_view context, std::string_view text) = nullptr;
  void (*show_keyed_osd_message)(std::string_view key, std::string_view message, float duration) = nullptr;
};

extern Hooks g_installed;

// `text` must be NUL-terminated.
std::string_view Translate(std::string_view context, std::string_view text);
void ShowKeyedOSDMessage(std::string_view key, std::string_view message, float duration);

} // namespace AudioHost
