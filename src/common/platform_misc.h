// Desktop services while a machine runs: keeping the display awake and playing a
// notification sound.
#pragma once

namespace PlatformMisc {

void SuspendScreensaver();
void ResumeScreensaver();

// Plays a PCM WAV file (8 or 16 bits, mono or stereo, any rate) without waiting for it, at most four
// at once. True when the sound started playing; a file that cannot be read or decoded is logged.
bool PlaySoundAsync(const char* path);
// Waits until every sound started has ended.
void WaitForSounds();

} // namespace PlatformMisc
