/*
 * Turns key events into actions. A static table pairs the name under which a binding is stored
 * with a handler, which receives one signed number per event. Small adapter templates filter that
 * number; some also test the system state or post the work to the emulation thread before the
 * action runs. Actions change g_settings directly and reach other subsystems mainly through the
 * function pointers of the installed Facade, which may be null, so small wrappers test them first.
 * s_state holds that Facade, the start of the pause wait and the row names already logged.
 * InstallFacade has to come first: with an empty Facade the system state reads as 0 and many rows
 * do nothing.
 */
#include "core/hotkeys.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/error.h"
#include "common/log.h"
#include "common/settings_interface.h"
#include "common/timer.h"

#include <cmath>
#include <set>

LOG_CHANNEL(Hotkeys);

namespace Hotkeys {
namespace {

// These two must match the numbers that get_system_state returns; see the list in Facade.
constexpr s32 STATE_RUNNING = 2;
constexpr s32 STATE_PAUSED = 3;
constexpr double PAUSE_COOLDOWN_SECONDS = 3.0;
// Fourth column of the table. FindRow and CopyHotkeyConfig ignore it, so a row with 0 there is
// still looked up and its bindings are still copied.
constexpr u64 LISTED = 1;

constexpr const char* ICON_CLOCK = "\xEF\x80\x97";          // U+F017
constexpr const char* ICON_SPEED = "\xEF\x8F\xBD";          // U+F3FD
constexpr const char* ICON_WARNING = "\xEF\x81\xB1";        // U+F071
constexpr const char* ICON_PAINT_BRUSH = "\xEF\x87\xBC";    // U+F1FC
constexpr const char* ICON_MUTED = "\xF0\x9F\x94\x87";      // U+1F507
constexpr const char* ICON_VOLUME_DOWN = "\xF0\x9F\x94\x89"; // U+1F509
constexpr const char* ICON_VOLUME_UP = "\xF0\x9F\x94\x8A";  // U+1F50A

struct State
{
  Facade facade;
  // Start of the current wait in PauseCooldownAllows. A refused press leaves it alone, so pressing
  // again and again does not prolong the wait.
  Timer::Value last_pause_time = 0;
  // Rows already reported as not available in this program.
  std::set<std::string, std::less<>> unavailable_reported;
};
State s_state;

const Facade& F()
{
  return s_state.facade;
}

// Without an entry the answer is 0, which IsValid rejects, so handlers that need a system then do
// nothing.
s32 SystemState()
{
  return F().get_system_state ? F().get_system_state() : 0;
}

// True for a running or paused system. Starting (1) and stopping (4) count as not valid, so
// actions guarded by this are dropped during those phases.
bool IsValid()
{
  const s32 state = SystemState();
  return state == STATE_RUNNING || state == STATE_PAUSED;
}

// For helper entries whose absence needs no report. The arguments are evaluated before the null
// test, so work done in an argument, such as a Translate call, happens even when there is no
// entry.
template<typename Fn, typename... Args>
void Call(Fn fn, Args&&... args)
{
  if (fn)
    fn(std::forward<Args>(args)...);
}

// A missing entry answers false, so for instance no hardcore-mode limit applies when
// is_hardcore_mode_active is not installed. Phrase a new query so that "no" is the right answer
// for an absent subsystem.
bool Ask(bool (*fn)())
{
  return fn && fn();
}

// Declared early because of a cycle: the handlers need these lookups, the table needs the
// handlers' addresses, and the lookups need the table.
const HotkeyInfo* FindRow(std::string_view name);
const HotkeyInfo* FindRow(void (*handler)(s32));

// Whether this program has what the row acts through; the first time it has not, the log says so.
bool Available(bool present, const HotkeyInfo* row)
{
  // A null row means the name or handler matched nothing in the table. The caller still gets
  // false, but no log line appears, so a misspelt row name shows up as silence.
  if (present || !row)
    return present;
  // emplace reports true in .second on the first insertion of a name, which limits the warning to
  // one per row. InstallFacade does not empty the set, so a row that was reported once stays quiet
  // after a new Facade arrives.
  if (s_state.unavailable_reported.emplace(row->name).second)
    WARNING_LOG("Hotkey '{}' is not available in this program.", row->display_name);
  return false;
}

template<typename Fn>
bool Available(Fn fn, std::string_view row)
{
  // The row is looked up by a linear scan on every call, even when fn is present. That is cheap
  // enough for a key press but not for work done per frame.
  return Available(fn != nullptr, FindRow(row));
}

// Calls the entry a row acts through, or reports once that the row cannot act.
template<typename Fn, typename... Args>
void Act(std::string_view row, Fn fn, Args&&... args)
{
  if (Available(fn, row))
    fn(std::forward<Args>(args)...);
}

std::string Translate(std::string_view text)
{
  return Host::TranslateToString("OSDMessage", text);
}

// Translates the text before showing it, unlike ShowIcon, which shows what it is given and leaves
// translation to its caller.
void ShowKeyed(std::string_view key, std::string_view text, float seconds)
{
  // The translated string is a temporary that dies at the end of this statement. The entry
  // receives a view of it and must copy the text if it keeps it.
  Call(F().show_keyed_osd, key, Translate(text), seconds);
}

void ShowIcon(std::string_view key, const char* icon, std::string_view text, float seconds)
{
  Call(F().show_icon_osd, key, icon, text, seconds);
}

// `handler` names the posting row, for the report when nothing takes the work.
void PostToEmuThread(void (*handler)(s32), std::function<void()> function)
{
  // There is no fallback to running the function in place: without run_on_emu_thread the work is
  // dropped and the row is reported.
  if (Available(F().run_on_emu_thread != nullptr, FindRow(handler)))
    F().run_on_emu_thread(std::move(function));
}

// Limits how often hardcore mode lets a running game be interrupted. Granting a request restarts
// the wait, so this is not a pure query: ask once per press, after testing that the row's entry
// exists.
bool PauseCooldownAllows()
{
  // Outside hardcore mode, or when the system is already paused, the request passes and the stored
  // time stays as it was. Resuming is therefore not delayed.
  if (!Ask(F().is_hardcore_mode_active) || SystemState() == STATE_PAUSED)
    return true;

  const Timer::Value now = Timer::GetCurrentValue();
  const double elapsed = Timer::ConvertValueToSeconds(now - s_state.last_pause_time);
  if (elapsed < PAUSE_COOLDOWN_SECONDS)
  {
    // Rounded up so that the countdown does not show 0 while the wait still runs. With 1.2 s
    // elapsed, 1.8 s remain and the text says 2; with 2.95 s elapsed it says 1.
    const s32 seconds = static_cast<s32>(std::ceil(PAUSE_COOLDOWN_SECONDS - elapsed));
    ShowIcon("PauseCooldown", ICON_CLOCK, F().translate_cooldown ? F().translate_cooldown(seconds) : std::string(),
             2.5f);
    return false;
  }
  // Takes down the countdown that an earlier refused press may have left on screen.
  Call(F().hide_keyed_osd, "PauseCooldown");
  s_state.last_pause_time = now;
  return true;
}

bool StoredBool(const char* section, const char* key, bool default_value)
{
  return F().get_stored_bool ? F().get_stored_bool(section, key, default_value) : default_value;
}

// Changes one graphics setting and brings the GPU and the state queues up to date.
template<typename Change>
void ApplyGraphicsChange(Change&& change)
{
  // The copy has to be taken before change() runs, because apply_gpu_settings gets the old values
  // as its argument and the new ones are already in g_settings. Make the change inside the
  // callback; one made earlier would be part of the "old" copy too.
  const Settings old_settings = g_settings;
  change();
  Call(F().apply_gpu_settings, old_settings);
}

// The volume that should be heard now. A speed of exactly 1.0 or syncing to the host refresh rate
// selects the normal volume; other speeds, including the unlimited 0, select the fast-forward
// volume. At speed 2.0 without sync, for example, audio_fast_forward_volume applies.
u32 CurrentOutputVolume()
{
  if (g_settings.audio_output_muted)
    return 0;
  const bool nominal = (g_settings.emulation_speed == 1.0f) || g_settings.sync_to_host_refresh_rate;
  return nominal ? g_settings.audio_output_volume : g_settings.audio_fast_forward_volume;
}

void ApplyOutputVolume(u32 volume)
{
  Call(F().set_output_volume, volume);
}

void SetEmulationSpeed(float speed)
{
  // Hardcore mode allows no slow motion; unlimited (0) and faster speeds stay.
  const bool slowed = speed != 0.0f && speed < 1.0f && Ask(F().is_hardcore_mode_active);
  // The limit is applied before the value is stored, so g_settings does not hold the refused
  // speed. In hardcore mode a request for 0.9 stores 1.0 and shows the refusal text instead of a
  // percentage.
  if (slowed)
    speed = 1.0f;
  // Stored before the limiter is updated, since that entry takes no speed argument.
  g_settings.emulation_speed = speed;
  Call(F().update_speed_limiter_state);
  ShowIcon("EmulationSpeedChange", ICON_SPEED,
           slowed ? Translate("Slow motion is not available in hardcore mode.") :
                    fmt::format(fmt::runtime(Translate("Emulation speed set to {}%.")),
                                static_cast<s32>(std::lround(speed * 100.0f))),
           2.5f);
}

// Highest scale the step keys reach. The refusal text in SetResolutionScale and the range test in
// DecreaseResolutionScale spell out 32 themselves, so a new limit has to be changed in those
// places too.
constexpr u8 MAX_RESOLUTION_SCALE = 32;

// A scale step; where the step cannot act, one line says why.
void SetResolutionScale(u8 scale)
{
  // A caller that cannot step passes the current scale back, and this function turns that into a
  // reason. From 32, a step up passes 32 and reads as "highest"; from 1, a step down passes 1 and
  // reads as "lowest"; from 0, a step down passes 0 and reads as "automatic".
  const u8 current = g_settings.gpu_resolution_scale;
  const char* refusal = nullptr;
  // Tested first because under the software renderer even a changed scale is refused. A missing
  // entry counts as a hardware renderer, so the step goes ahead.
  if (F().is_hardware_renderer_running && !F().is_hardware_renderer_running())
    refusal = "The software renderer draws at the native resolution: the resolution scale applies to the hardware "
              "renderers.";
  else if (scale == current && current == 0)
    refusal = "The resolution scale is automatic: choose a fixed scale in the settings to step it down.";
  else if (scale == current && current >= MAX_RESOLUTION_SCALE)
    refusal = "The resolution scale is already at its highest, 32x.";
  else if (scale == current)
    refusal = "The resolution scale is already at its lowest, 1x.";
  if (refusal)
  {
    ShowIcon("ResolutionScaleChanged", ICON_PAINT_BRUSH, Translate(refusal), 5.0f);
    return;
  }
  // Reached with a scale that differs from the current one, so the GPU is not updated for nothing.
  ApplyGraphicsChange([scale] { g_settings.gpu_resolution_scale = scale; });
}

void ChangeVolume(bool up)
{
  // Unmuting must come before the volume is read: CurrentOutputVolume returns 0 while muted, and
  // the step would then start from 0. With a stored 60 and mute on, a step up gives 70.
  g_settings.audio_output_muted = false;
  const u32 current = CurrentOutputVolume();
  // Keeps the result between 0 and 200 without wrapping the unsigned value. Going up, 195 is first
  // cut to 190 and gives 200; going down, 11 gives 1, while 10 or less gives 0.
  const u32 volume = up ? (std::min<u32>(current, 190) + 10) : ((current >= 11) ? (current - 10) : 0);
  // Both volumes take the new value, so a difference between them ends here. With 100 normal and
  // 50 fast-forward at normal speed, a step up sets both to 110.
  g_settings.audio_output_volume = volume;
  g_settings.audio_fast_forward_volume = volume;
  ApplyOutputVolume(volume);
  ShowIcon("AudioControlHotkey", up ? ICON_VOLUME_UP : ICON_VOLUME_DOWN,
           fmt::format(fmt::runtime(Translate("Volume: {}%")), volume), 5.0f);
}

void FrameStep()
{
  if (!IsValid())
    return;
  // In hardcore mode nothing is stepped yet; the user is asked first. The callback may run much
  // later, so it tests the system again and then starts over from the top, which also checks
  // hardcore mode anew.
  if (Ask(F().is_hardcore_mode_active))
  {
    Call(F().confirm_hardcore_mode_disable, "Frame stepping", [](bool approved) {
      if (approved && IsValid())
        FrameStep();
    });
    return;
  }
  if (!Available(F().request_frame_step, "FrameStep"))
    return;
  // The request is placed before the system is allowed to run, so it is already pending when
  // execution resumes.
  F().request_frame_step();
  Call(F().pause_system, false);
}

// Expects PGXP itself to be enabled, which TogglePGXPCPUHandler checks: PGXP is shut down and
// initialized again without looking at gpu_pgxp_enable. The setting changes first so that the
// restart happens under the new mode, and the code cache reset and the interrupt follow it.
void TogglePGXPCPU()
{
  ApplyGraphicsChange([] { g_settings.gpu_pgxp_cpu = !g_settings.gpu_pgxp_cpu; });
  ShowKeyed("TogglePGXPCPU",
            g_settings.gpu_pgxp_cpu ? "PGXP CPU mode is now enabled." : "PGXP CPU mode is now disabled.", 5.0f);
  Call(F().pgxp_shutdown);
  Call(F().pgxp_initialize);
  Call(F().reset_code_cache);
  Call(F().interrupt_execution);
}

void TogglePGXP()
{
  ApplyGraphicsChange([] { g_settings.gpu_pgxp_enable = !g_settings.gpu_pgxp_enable; });
  ShowKeyed("TogglePGXP", g_settings.gpu_pgxp_enable ? "PGXP is now enabled." : "PGXP is now disabled.", 5.0f);
  // Reads the flag after the flip, so it picks the entry for the new state. The code cache is
  // reset in both directions.
  Call(g_settings.gpu_pgxp_enable ? F().pgxp_initialize : F().pgxp_shutdown);
  Call(F().reset_code_cache);
  Call(F().interrupt_execution);
}

void ToggleOverclocking()
{
  g_settings.cpu_overclock_enable = !g_settings.cpu_overclock_enable;
  // Enabled and active differ: a ratio of 1/1 leaves the control enabled but not active, as it
  // would not change the clock.
  g_settings.cpu_overclock_active = g_settings.cpu_overclock_enable &&
                                    (g_settings.cpu_overclock_numerator != 1 || g_settings.cpu_overclock_denominator != 1);
  Call(F().update_cpu_clock_ratio);
  std::string text;
  if (g_settings.cpu_overclock_enable)
  {
    // Whole percent, rounded down, with the denominator raised to at least 1 to avoid dividing by
    // zero. A ratio of 3/2 gives 150 and 50.803 MHz; 4/3 gives 133, so the message shows 45.046
    // MHz, a little under the exact ratio.
    const u32 percent = g_settings.cpu_overclock_numerator * 100u / std::max(g_settings.cpu_overclock_denominator, 1u);
    const double mhz = static_cast<double>(percent) * 33868800.0 / 100.0 / 1000000.0;
    text = fmt::format(fmt::runtime(Translate("CPU clock speed control enabled ({:.3f} MHz).")), mhz);
  }
  else
  {
    text = fmt::format(fmt::runtime(Translate("CPU clock speed control disabled ({:.3f} MHz).")), 33.8688);
  }
  ShowIcon("ToggleOverclocking", ICON_SPEED, text, 2.5f);
}

void ToggleOSD()
{
  // Links a key in the stored "Display" section to the live flag it governs. missing_default is
  // the answer used when the key is not stored.
  struct Element
  {
    const char* key;
    bool missing_default;
    bool Settings::*flag;
  };
  static constexpr Element elements[] = {
    {"ShowFPS", false, &Settings::display_show_fps},
    {"ShowSpeed", false, &Settings::display_show_speed},
    {"ShowGPUStatistics", false, &Settings::display_show_gpu_stats},
    {"ShowResolution", false, &Settings::display_show_resolution},
    {"ShowLatencyStatistics", false, &Settings::display_show_latency_stats},
    {"ShowCPU", false, &Settings::display_show_cpu_usage},
    {"ShowGPU", false, &Settings::display_show_gpu_usage},
    {"ShowFrameTimes", false, &Settings::display_show_frame_times},
    {"ShowStatusIndicators", true, &Settings::display_show_status_indicators},
    {"ShowInputs", false, &Settings::display_show_inputs},
    {"ShowEnhancements", false, &Settings::display_show_enhancements},
  };
  for (const Element& e : elements)
  {
    // The stored setting says which elements the user chose, and just those are flipped; the
    // others keep their live state. With ShowFPS stored as true and ShowCPU as false, a press
    // hides the FPS counter, the next one brings it back, and the CPU display is not touched.
    if (StoredBool("Display", e.key, e.missing_default))
      g_settings.*e.flag = !(g_settings.*e.flag);
  }
}

void ToggleMute()
{
  // The stored volumes are left alone, so unmuting brings back the earlier level. The flag is
  // flipped before the volume is read because CurrentOutputVolume depends on it.
  g_settings.audio_output_muted = !g_settings.audio_output_muted;
  const u32 volume = CurrentOutputVolume();
  ApplyOutputVolume(volume);
  if (g_settings.audio_output_muted)
    ShowIcon("AudioControlHotkey", ICON_MUTED, Translate("Volume: Muted"), 5.0f);
  else
    ShowIcon("AudioControlHotkey", ICON_VOLUME_DOWN, fmt::format(fmt::runtime(Translate("Volume: {}%")), volume), 5.0f);
}

} // namespace

// The selector's one stepping rule (its Select*Slot call here): the slot list flips between
// per-game and global when the slot runs past either end.
void StepSaveSlot(s32 delta, bool open_selector)
{
  // Selector slots run from 0 to 9, whereas the numbered slot rows use 1 to 10.
  const s32 old_slot = F().selector_slot ? F().selector_slot() : 0;
  bool global = Ask(F().selector_global);
  s32 slot = old_slot + delta;
  // Looks at the old slot alone, so delta is expected to be 1 or -1, as the callers here pass.
  // From slot 9 a step up gives 0, and from slot 0 a step down gives 9.
  const bool wraps = (delta > 0) ? (old_slot >= 9) : (old_slot <= 0);
  if (wraps)
  {
    slot = (delta > 0) ? (old_slot - 9) : (old_slot + 9);
    // With an arcade machine active the selector stays on the per-game list and goes round within
    // it; otherwise crossing an end switches lists.
    global = Ask(F().is_arcade_machine_active) ? false : !global;
    const std::string serial = F().get_game_serial ? F().get_game_serial() : std::string();
    if (serial.empty() && !global)
    {
      slot = 0;
      global = false;
    }
  }
  Call(F().selector_set, slot, global);
  if (!open_selector)
    return;
  // An open selector is not opened again; its timer is restarted, so it stays up while the user
  // keeps stepping.
  if (!Ask(F().selector_is_open))
    Call(F().selector_open, 7.5f);
  Call(F().selector_reset_timer);
}

namespace {

void SaveStateAndSelectNextSlot()
{
  if (!IsValid() || !Available(F().selector_save_current, "SaveStateAndSelectNextSlot"))
    return;
  // Saving comes before stepping, because the entry works on whichever slot is current. The other
  // order would write to the next slot.
  F().selector_save_current();
  // Where states are not supported the selection stays where it is.
  if (!Ask(F().machine_supports_save_states))
    return;
  // Steps without opening the selector; a short message about the new slot is requested instead.
  StepSaveSlot(1, false);
  Call(F().selector_show_slot_osd);
}

// The path of a numbered slot, or nothing after showing why there is none.
std::optional<std::string> NumberedSlotPath(bool global, s32 slot, const char* key, const char* no_serial_text)
{
  // The numbered slot handlers post their work without testing the system, so the test is made
  // here, when the work runs. With no valid system the request ends without a message.
  if (!IsValid())
    return std::nullopt;
  if (!Ask(F().machine_supports_save_states))
  {
    Call(F().show_keyed_osd, SAVE_STATES_NOT_SUPPORTED_OSD_KEY, SAVE_STATES_NOT_SUPPORTED_MESSAGE, 15.0f);
    return std::nullopt;
  }
  // Global slots do not depend on the game, so this branch returns before the serial is needed.
  if (global)
  {
    if (Ask(F().is_arcade_machine_active))
    {
      ShowKeyed(key, "Global save slots are not available for arcade games.", 15.0f);
      return std::nullopt;
    }
    return F().get_global_state_path ? F().get_global_state_path(slot) : std::string();
  }
  const std::string serial = F().get_game_serial ? F().get_game_serial() : std::string();
  // A per-game path is built from the serial, so without one there is no file to name. The caller
  // supplies the text because loading and saving word it differently.
  if (serial.empty())
  {
    ShowKeyed(key, no_serial_text, 15.0f);
    return std::nullopt;
  }
  return F().get_game_state_path ? F().get_game_state_path(serial, slot) : std::string();
}

// Handler adapters for the value conventions of the rows.
template<void (*Action)()>
void OnRelease(s32 pressed)
{
  // Zero means the key was released. Positive and negative values are both ignored, so one press
  // and release runs the action once.
  if (pressed == 0)
    Action();
}

template<void (*Action)()>
void OnReleaseWhenValid(s32 pressed)
{
  // The state is tested on the thread that delivers the key, right before the action runs there.
  if (pressed == 0 && IsValid())
    Action();
}

// Like OnRelease, but runs the action on the emulation thread. The system state is not tested
// here, so an action that depends on it must test it itself.
template<void (*Action)()>
void OnReleasePosted(s32 pressed)
{
  // Each instantiation has its own address, and that address is how PostToEmuThread finds the row
  // to name in a report. The lambda captures nothing because Action is a template argument.
  if (pressed == 0)
    PostToEmuThread(&OnReleasePosted<Action>, [] { Action(); });
}

// Slot, kind and direction are template arguments because a table handler receives nothing but the
// key value.
template<bool Global, s32 Slot, bool Load>
void NumberedSlotHandler(s32 pressed)
{
  if (pressed != 0)
    return;
  PostToEmuThread(&NumberedSlotHandler<Global, Slot, Load>,
                  [] { Load ? LoadNumberedSlot(Global, Slot) : SaveNumberedSlot(Global, Slot); });
}

void HoldFastForward(s32 pressed)
{
  // Hold rows act on both edges: a positive value turns the mode on and 0 turns it off. Negative
  // values are ignored.
  if (pressed < 0 || !IsValid())
    return;
  Act("FastForward", F().set_fast_forward, pressed > 0);
  Call(F().update_speed_limiter_state);
}

void HoldTurbo(s32 pressed)
{
  if (pressed < 0 || !IsValid())
    return;
  Act("Turbo", F().set_turbo, pressed > 0);
  Call(F().update_speed_limiter_state);
}

void HoldRewind(s32 pressed)
{
  // Unlike the other hold rows this one does not test for a valid system, so a release is passed
  // on whatever the state.
  if (pressed >= 0)
    Act("Rewind", F().set_rewind_state, pressed != 0);
}

void TogglePGXPCPUHandler(s32 pressed)
{
  // Acts on a nonzero value, so on the press and not on the release as the other toggles do. PGXP
  // must be enabled because TogglePGXPCPU restarts it.
  if (pressed != 0 && IsValid() && g_settings.gpu_pgxp_enable)
    TogglePGXPCPU();
}

void ToggleFastForward()
{
  // Without an is_fast_forward entry the current state reads as off, so the row then asks for fast
  // forward to be turned on.
  Act("ToggleFastForward", F().set_fast_forward, !Ask(F().is_fast_forward));
  Call(F().update_speed_limiter_state);
}

void ToggleTurbo()
{
  Act("ToggleTurbo", F().set_turbo, !Ask(F().is_turbo));
  Call(F().update_speed_limiter_state);
}

void OpenPauseMenu()
{
  // Availability is tested first so that a row which cannot act does not use up the cool-down. The
  // pause, achievement and leaderboard rows keep the same order.
  if (Available(F().open_pause_menu, "OpenPauseMenu") && PauseCooldownAllows())
    F().open_pause_menu();
}

void OpenCheatMenu()
{
  Act("OpenCheatMenu", F().open_cheat_menu);
}

void ToggleFullscreen()
{
  Act("ToggleFullscreen", F().set_fullscreen, !Ask(F().is_fullscreen), true);
}

void TogglePause()
{
  // Pausing is subject to the cool-down; resuming passes it at once, since PauseCooldownAllows
  // lets a paused system through.
  if (Available(F().pause_system, "TogglePause") && PauseCooldownAllows())
    F().pause_system(SystemState() != STATE_PAUSED);
}

void PowerOff()
{
  if (Available(F().request_shutdown, "PowerOff") && PauseCooldownAllows() && IsValid())
    F().request_shutdown(true, true, g_settings.save_state_on_exit);
}

void ExitApplication()
{
  Act("ExitApplication", F().request_exit, true);
}

void ResetSystem()
{
  Act("Reset", F().reset_system);
}

void Screenshot()
{
  Act("Screenshot", F().save_screenshot);
}

void ToggleMediaCapture()
{
  if (Ask(F().is_media_capture_active))
    Act("ToggleMediaCapture", F().stop_media_capture);
  else
    Act("ToggleMediaCapture", F().start_media_capture);
}

void OpenAchievements()
{
  if (Available(F().open_achievements, "OpenAchievements") && PauseCooldownAllows())
    F().open_achievements();
}

void OpenLeaderboards()
{
  if (Available(F().open_leaderboards, "OpenLeaderboards") && PauseCooldownAllows())
    F().open_leaderboards();
}

void FrameStepRow()
{
  FrameStep();
}

void ToggleCheats()
{
  // Calls System directly and not through the Facade, so this row has no "not available" report.
  System::ToggleMAMECheats();
}

void IncreaseSpeed()
{
  SetEmulationSpeed(g_settings.emulation_speed + 0.1f);
}

void DecreaseSpeed()
{
  // The floor of 0.1 keeps repeated steps from reaching 0, which means unlimited speed and not a
  // stop.
  SetEmulationSpeed(std::max(g_settings.emulation_speed - 0.1f, 0.1f));
}

void ResetSpeed()
{
  // Returns to the speed stored in the settings, which need not be 1.0. The value still passes the
  // hardcore check, so a stored 0.5 becomes 1.0 in that mode.
  SetEmulationSpeed(F().get_stored_float ? F().get_stored_float("Main", "EmulationSpeed", 1.0f) : 1.0f);
}

void ToggleSoftwareRendering()
{
  Act("ToggleSoftwareRendering", F().toggle_software_rendering);
}

void IncreaseResolutionScale()
{
  const u8 scale = g_settings.gpu_resolution_scale;
  // At the limit the scale is passed on unchanged so that SetResolutionScale can explain the
  // refusal. From the automatic 0 a step up gives the fixed scale 1.
  SetResolutionScale((scale >= MAX_RESOLUTION_SCALE) ? scale : static_cast<u8>(scale + 1));
}

void DecreaseResolutionScale()
{
  // The automatic scale (0) stays automatic; 1 is the smallest fixed scale.
  const u8 scale = g_settings.gpu_resolution_scale;
  SetResolutionScale((scale >= 2 && scale <= 32) ? static_cast<u8>(scale - 1) : scale);
}

void TogglePostProcessing()
{
  Act("TogglePostProcessing", F().toggle_post_processing, false);
}

void ToggleInternalPostProcessing()
{
  Act("ToggleInternalPostProcessing", F().toggle_post_processing, true);
}

void ReloadShaders()
{
  Act("ReloadPostProcessingShaders", F().reload_post_processing_shaders);
}

void ReloadTextureReplacements()
{
  ShowKeyed("ReloadTextureReplacements", "Texture replacements reloaded.", 10.0f);
  Act("ReloadTextureReplacements", F().reload_texture_replacements);
}

void ToggleWidescreen()
{
  Act("ToggleWidescreen", F().toggle_widescreen);
}

void TogglePGXPDepth()
{
  // The depth buffer option depends on PGXP, so with PGXP off the key changes nothing and shows
  // nothing.
  if (!g_settings.gpu_pgxp_enable)
    return;
  ApplyGraphicsChange([] { g_settings.gpu_pgxp_depth_buffer = !g_settings.gpu_pgxp_depth_buffer; });
  ShowKeyed("TogglePGXPDepth",
            g_settings.gpu_pgxp_depth_buffer ? "PGXP Depth Buffer is now enabled." :
                                               "PGXP Depth Buffer is now disabled.",
            5.0f);
}

void RotateDisplay(s32 delta)
{
  // Unsigned arithmetic and the mask keep the result within 0 to 3 in both directions: 3 plus 1
  // gives 4, masked to 0, and 0 minus 1 wraps to a value whose low two bits give 3. This relies on
  // DisplayRotation having four values numbered from 0.
  const u32 rotation = (static_cast<u32>(g_settings.display_rotation) + static_cast<u32>(delta)) & 3u;
  g_settings.display_rotation = static_cast<DisplayRotation>(rotation);
}

void RotateClockwise()
{
  RotateDisplay(1);
}

void RotateCounterclockwise()
{
  RotateDisplay(-1);
}

void ToggleCDAudioMute()
{
  g_settings.cdrom_mute_cd_audio = !g_settings.cdrom_mute_cd_audio;
  if (g_settings.cdrom_mute_cd_audio)
    ShowIcon("AudioControlHotkey", ICON_MUTED, Translate("CD Audio Muted."), 2.0f);
  else
    ShowIcon("AudioControlHotkey", ICON_VOLUME_DOWN, Translate("CD Audio Unmuted."), 2.0f);
}

void VolumeUp()
{
  ChangeVolume(true);
}

void VolumeDown()
{
  ChangeVolume(false);
}

void LoadSelected()
{
  Act("LoadSelectedSaveState", F().selector_load_current);
}

void SaveSelected()
{
  Act("SaveSelectedSaveState", F().selector_save_current);
}

void SelectPrevious()
{
  // Tested before stepping so that a program without a selector reports the row instead of trying
  // to open one.
  if (Available(F().selector_set, "SelectPreviousSaveStateSlot"))
    StepSaveSlot(-1, true);
}

void SelectNext()
{
  if (Available(F().selector_set, "SelectNextSaveStateSlot"))
    StepSaveSlot(1, true);
}

void UndoLoadState()
{
  // A board that keeps no states says so, as the slot keys do.
  if (IsValid() && !Ask(F().machine_supports_save_states))
  {
    Call(F().show_keyed_osd, SAVE_STATES_NOT_SUPPORTED_OSD_KEY, SAVE_STATES_NOT_SUPPORTED_MESSAGE, 15.0f);
    return;
  }
  Act("UndoLoadState", F().undo_load_state);
}

// Makes a load and a save row for one slot; n serves both as text in the names and as the template
// argument. The first string is the key under which bindings are stored, so renaming it to fit the
// label would lose users' existing bindings.
#define NUMBERED_SLOT_ROWS(n)                                                                                       \
  {"LoadGlobalState" #n, "Save States", "Load Game State " #n, 0, &NumberedSlotHandler<false, n, true>},            \
    {"SaveGlobalState" #n, "Save States", "Save Game State " #n, 0, &NumberedSlotHandler<false, n, false>}
#define GAME_SLOT_ROWS(n)                                                                                           \
  {"LoadGameState" #n, "Save States", "Load Global State " #n, 0, &NumberedSlotHandler<true, n, true>},             \
    {"SaveGameState" #n, "Save States", "Save Global State " #n, 0, &NumberedSlotHandler<true, n, false>}

// The stored names keep their historical meaning: "GlobalState" rows act on the per-game slots.
const HotkeyInfo s_hotkeys[] = {
  {"OpenPauseMenu", "General", "Open Pause Menu", LISTED, &OnRelease<OpenPauseMenu>},
  {"OpenCheatMenu", "General", "Open Cheat Menu", LISTED, &OnRelease<OpenCheatMenu>},
  {"FastForward", "General", "Fast Forward", 0, &HoldFastForward},
  {"ToggleFastForward", "General", "Toggle Fast Forward", 0, &OnReleaseWhenValid<ToggleFastForward>},
  {"Turbo", "General", "Turbo", 0, &HoldTurbo},
  {"ToggleTurbo", "General", "Toggle Turbo", 0, &OnReleaseWhenValid<ToggleTurbo>},
  {"ToggleFullscreen", "General", "Toggle Fullscreen", LISTED, &OnRelease<ToggleFullscreen>},
  {"TogglePause", "General", "Toggle Pause", LISTED, &OnRelease<TogglePause>},
  {"PowerOff", "General", "Power Off System", LISTED, &OnRelease<PowerOff>},
  {"ExitApplication", "General", "Exit Vorlax", LISTED, &OnRelease<ExitApplication>},
  {"Reset", "General", "Reboot System", LISTED, &OnReleasePosted<ResetSystem>},
  {"Screenshot", "General", "Save Screenshot", LISTED, &OnRelease<Screenshot>},
  {"ToggleMediaCapture", "General", "Toggle Media Capture", 0, &OnRelease<ToggleMediaCapture>},
  {"OpenAchievements", "General", "Open Achievement List", 0, &OnRelease<OpenAchievements>},
  {"OpenLeaderboards", "General", "Open Leaderboard List", 0, &OnRelease<OpenLeaderboards>},
  {"FrameStep", "System", "Frame Step", 0, &OnReleaseWhenValid<FrameStepRow>},
  {"Rewind", "System", "Rewind", 0, &HoldRewind},
  {"ToggleCheats", "System", "Toggle Cheats", 0, &OnRelease<ToggleCheats>},
  {"ToggleOverclocking", "System", "Toggle Clock Speed Control (Overclocking)", 0,
   &OnReleaseWhenValid<ToggleOverclocking>},
  {"IncreaseEmulationSpeed", "System", "Increase Emulation Speed", 0, &OnReleaseWhenValid<IncreaseSpeed>},
  {"DecreaseEmulationSpeed", "System", "Decrease Emulation Speed", 0, &OnReleaseWhenValid<DecreaseSpeed>},
  {"ResetEmulationSpeed", "System", "Reset Emulation Speed", 0, &OnReleaseWhenValid<ResetSpeed>},
  {"ToggleSoftwareRendering", "Graphics", "Toggle Software Rendering", LISTED,
   &OnReleaseWhenValid<ToggleSoftwareRendering>},
  {"TogglePGXP", "Graphics", "Toggle PGXP", LISTED, &OnReleaseWhenValid<TogglePGXP>},
  {"IncreaseResolutionScale", "Graphics", "Increase Resolution Scale", LISTED,
   &OnReleaseWhenValid<IncreaseResolutionScale>},
  {"DecreaseResolutionScale", "Graphics", "Decrease Resolution Scale", LISTED,
   &OnReleaseWhenValid<DecreaseResolutionScale>},
  {"TogglePostProcessing", "Graphics", "Toggle Post-Processing", LISTED, &OnReleaseWhenValid<TogglePostProcessing>},
  {"ToggleInternalPostProcessing", "Graphics", "Toggle Internal Post-Processing", LISTED,
   &OnReleaseWhenValid<ToggleInternalPostProcessing>},
  {"ReloadPostProcessingShaders", "Graphics", "Reload Post Processing Shaders", LISTED,
   &OnReleaseWhenValid<ReloadShaders>},
  {"ReloadTextureReplacements", "Graphics", "Reload Texture Replacements", LISTED,
   &OnReleaseWhenValid<ReloadTextureReplacements>},
  {"ToggleWidescreen", "Graphics", "Toggle Widescreen", LISTED, &OnRelease<ToggleWidescreen>},
  {"TogglePGXPDepth", "Graphics", "Toggle PGXP Depth Buffer", LISTED, &OnReleaseWhenValid<TogglePGXPDepth>},
  {"TogglePGXPCPU", "Graphics", "Toggle PGXP CPU Mode", LISTED, &TogglePGXPCPUHandler},
  {"ToggleOSD", "Graphics", "Toggle On-Screen Display", LISTED, &OnRelease<ToggleOSD>},
  {"RotateClockwise", "Graphics", "Rotate Display Clockwise", LISTED, &OnRelease<RotateClockwise>},
  {"RotateCounterclockwise", "Graphics", "Rotate Display Counterclockwise", LISTED,
   &OnRelease<RotateCounterclockwise>},
  {"AudioMute", "Audio", "Toggle Mute", LISTED, &OnReleaseWhenValid<ToggleMute>},
  {"AudioCDAudioMute", "Audio", "Toggle CD Audio Mute", 0, &OnReleaseWhenValid<ToggleCDAudioMute>},
  {"AudioVolumeUp", "Audio", "Volume Up", LISTED, &OnReleaseWhenValid<VolumeUp>},
  {"AudioVolumeDown", "Audio", "Volume Down", LISTED, &OnReleaseWhenValid<VolumeDown>},
  {"LoadSelectedSaveState", "Save States", "Load From Selected Slot", LISTED, &OnReleasePosted<LoadSelected>},
  {"SaveSelectedSaveState", "Save States", "Save To Selected Slot", LISTED, &OnReleasePosted<SaveSelected>},
  {"SelectPreviousSaveStateSlot", "Save States", "Select Previous Save Slot", LISTED,
   &OnReleasePosted<SelectPrevious>},
  {"SelectNextSaveStateSlot", "Save States", "Select Next Save Slot", LISTED, &OnReleasePosted<SelectNext>},
  {"SaveStateAndSelectNextSlot", "Save States", "Save State and Select Next Slot", 0,
   &OnRelease<SaveStateAndSelectNextSlot>},
  {"UndoLoadState", "Save States", "Undo Load State", 0, &OnReleasePosted<UndoLoadState>},
  NUMBERED_SLOT_ROWS(1),
  NUMBERED_SLOT_ROWS(2),
  NUMBERED_SLOT_ROWS(3),
  NUMBERED_SLOT_ROWS(4),
  NUMBERED_SLOT_ROWS(5),
  NUMBERED_SLOT_ROWS(6),
  NUMBERED_SLOT_ROWS(7),
  NUMBERED_SLOT_ROWS(8),
  NUMBERED_SLOT_ROWS(9),
  NUMBERED_SLOT_ROWS(10),
  GAME_SLOT_ROWS(1),
  GAME_SLOT_ROWS(2),
  GAME_SLOT_ROWS(3),
  GAME_SLOT_ROWS(4),
  GAME_SLOT_ROWS(5),
  GAME_SLOT_ROWS(6),
  GAME_SLOT_ROWS(7),
  GAME_SLOT_ROWS(8),
  GAME_SLOT_ROWS(9),
  GAME_SLOT_ROWS(10),
  {nullptr, nullptr, nullptr, 0, nullptr},
};
// 46 rows written out, 40 from the slot macros and the closing null row. Adding or removing a row
// means changing this number, and the count given in the header with it.
static_assert(std::size(s_hotkeys) == 87);

const HotkeyInfo* FindRow(std::string_view name)
{
  // The null name in the last row ends the loop, so that row must stay last.
  for (const HotkeyInfo* row = s_hotkeys; row->name; row++)
  {
    if (name == row->name)
      return row;
  }
  return nullptr;
}

const HotkeyInfo* FindRow(void (*handler)(s32))
{
  for (const HotkeyInfo* row = s_hotkeys; row->name; row++)
  {
    // Returns the first match. Rows that shared one handler could not be told apart here, and a
    // report would name the first of them.
    if (row->handler == handler)
      return row;
  }
  return nullptr;
}

} // namespace

void InstallFacade(const Facade& facade)
{
  // Replaces the whole set, not just the entries that are filled in. To add some, copy
  // GetFacade(), set the new pointers and install the result; a fresh Facade would null out the
  // others.
  s_state.facade = facade;
}

const Facade& GetFacade()
{
  return s_state.facade;
}

const HotkeyInfo* GetTable()
{
  return s_hotkeys;
}

void LoadNumberedSlot(bool global, s32 slot)
{
  const std::optional<std::string> path =
    NumberedSlotPath(global, slot, "LoadState", "Cannot load state for game without serial.");
  if (!path.has_value())
    return;
  // Without a file_exists entry the slot is treated as empty, and load_state is not tried.
  if (!(F().file_exists && F().file_exists(path->c_str())))
  {
    ShowKeyed("LoadState", fmt::format(fmt::runtime(Translate("No save state found in slot {}.")), slot), 5.0f);
    return;
  }
  Error error;
  bool reported = false;
  // The third argument asks for an undo state to be saved, which is what the undo row goes back
  // to.
  if (F().load_state && F().load_state(path->c_str(), &error, true, &reported))
    return;
  // Skipped when the loader has already told the user, so that one failure does not give two
  // messages.
  if (!reported)
  {
    Call(F().show_keyed_osd, "LoadState",
         fmt::format(fmt::runtime(Translate("Failed to load state from slot {0}:\n{1}")), slot, error.GetDescription()),
         15.0f);
  }
}

void SaveNumberedSlot(bool global, s32 slot)
{
  const std::optional<std::string> path =
    NumberedSlotPath(global, slot, "SaveState", "Cannot save state for game without serial.");
  if (!path.has_value())
    return;
  Error error;
  // Success shows no message from here. A missing save_state entry falls through to the failure
  // message like a failed save.
  if (F().save_state && F().save_state(path->c_str(), &error, g_settings.create_save_state_backups))
    return;
  ShowIcon("SaveState", ICON_WARNING,
           fmt::format(fmt::runtime(Translate("Failed to save state to slot {0}:\n{1}")), slot, error.GetDescription()),
           15.0f);
}

void CopyHotkeyConfig(SettingsInterface* dest, const SettingsInterface& src, bool copy_hotkey_bindings)
{
  // Runs even when the bindings are not to be copied, so dest is migrated in both cases.
  Settings::MigrateLegacyInputSettings(*dest);
  if (!copy_hotkey_bindings)
    return;
  for (const HotkeyInfo* hk = s_hotkeys; hk->name; hk++)
  {
    // Goes by the names in the table, so other keys in the "Hotkeys" section of dest are left as
    // they are. An empty list deletes the key; skipping it would leave an old binding of dest in
    // force.
    const std::vector<std::string> bindings = src.GetStringList("Hotkeys", hk->name);
    if (bindings.empty())
      dest->DeleteValue("Hotkeys", hk->name);
    else
      dest->SetStringList("Hotkeys", hk->name, bindings);
  }
}

} // namespace Hotkeys
