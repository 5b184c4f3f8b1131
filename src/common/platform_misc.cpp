#include "common/platform_misc.h"

#include "common/log.h"

LOG_CHANNEL(PlatformMisc);

namespace {

struct State
{
  bool screensaver_suspended = false;
  bool reported_no_screensaver_control = false;
  bool reported_no_sound_output = false;
};

State s_state;

// The common library has no desktop-session connection on Linux; the desktop
// host inhibits the screensaver through its toolkit where it can.
bool SetScreensaverInhibit(bool /*inhibit*/)
{
  if (!s_state.reported_no_screensaver_control)
  {
    s_state.reported_no_screensaver_control = true;
    ERROR_LOG("Screensaver control is not available on this platform.");
  }
  return false;
}

} // namespace

void PlatformMisc::SuspendScreensaver()
{
  if (s_state.screensaver_suspended)
    return;

  if (!SetScreensaverInhibit(true))
  {
    ERROR_LOG("Failed to suspend screensaver.");
    return;
  }
  s_state.screensaver_suspended = true;
}

void PlatformMisc::ResumeScreensaver()
{
  if (!s_state.screensaver_suspended)
    return;

  if (!SetScreensaverInhibit(false))
    ERROR_LOG("Failed to resume screensaver.");
  s_state.screensaver_suspended = false;
}

// Weak: the achievements tests record the sounds instead.
__attribute__((weak)) bool PlatformMisc::PlaySoundAsync(const char* path)
{
  if (!s_state.reported_no_sound_output)
  {
    s_state.reported_no_sound_output = true;
    WARNING_LOG("Playing sound files is not available on this platform; not playing '{}'.", path);
  }
  return false;
}
