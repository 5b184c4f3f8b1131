// Desktop services while a machine runs: keeping the display awake and playing a
// notification sound.
#pragma once

namespace PlatformMisc {

void SuspendScreensaver();
void ResumeScreensaver();

// True when the sound started playing.
bool PlaySoundAsync(const char* path);

} // namespace PlatformMisc
