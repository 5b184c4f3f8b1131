// Settings apply: loading the settings with the game's and input profile's layers and the database
// defaults, applying their changes to the running machine, and the CPU clock ratios.
#include "core/system.h"
#include "core/achievements/achievements.h"
#include "core/arcade_boards.h"
#include "core/arcade_database.h"
#include "core/arcade_input.h"
#include "core/bus.h"
#include "core/cdrom/cdrom.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/game_database.h"
#include "core/cpu/gdb_server.h"
#include "core/gpu/gpu.h"
#include "core/gpu/gpu_texture_replacements.h"
#include "core/cpu/gte.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/post_processing/post_processing.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/system_private.h"
#include "core/timers.h"

#include "util/audio_stream.h"
#include "util/gpu_device.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/layered_settings_interface.h"
#include "common/log.h"
#include "common/path.h"
#include "common/platform_misc.h"

#include <memory>
#include <numeric>

namespace {
// Rebuilds the global settings record from layered files, overlays defaults from the arcade and
// game databases, then pushes whatever changed into the running machine. ApplySettings is the main
// path: it keeps the old record, has LoadSettings fill a new one, and hands the old one to
// CheckForSettingsChanges, which compares field by field. UpdateGameSettingsLayer decides which
// game and profile files are installed as layers, so a load sees their values only after it has
// run. The layers, the machine clock ratio and the rejected keys live in s_state, and the layers
// are read and swapped under the settings lock. The clock functions combine the machine's own
// ratio with the user's overclock and re-time what depends on it.
LOG_CHANNEL(System);


using System::BootMode;
using System::ClockRatio;
using System::State;

} // namespace

using namespace System::Internal;

namespace {

// Reads the active flag, not the enable flag. An empty result means there is no user ratio, so the
// machine's own ratio is combined with nothing.
std::optional<ClockRatio> GetUserClockRatio()
{
  if (!g_settings.cpu_overclock_active)
    return std::nullopt;
  return ClockRatio{g_settings.cpu_overclock_numerator, g_settings.cpu_overclock_denominator};
}

} // namespace

namespace System::Internal {

// Single place where the machine ratio and the user's overclock are combined and installed. It
// must run after either of them changes, and it reads both afresh, so callers store their new
// value first.
void UpdateEffectiveClock()
{
  // A ZN board's AT28C16 write cycle keeps its remaining time across the new tick rate.
  if (SonyZN::IsActive())
    SonyZN::PrepareClockRatioChange();
  MachineClock::SetEffectiveRatio(MachineClock::CalculateEffectiveRatio(s_state.machine_ratio, GetUserClockRatio()));
  if (SonyZN::IsActive())
    SonyZN::RestoreAT28Timing();
}

} // namespace System::Internal

// --- CPU clock -------------------------------------------------------------------------------------

System::ClockRatio System::CalculateEffectiveClockRatio(ClockRatio machine, std::optional<ClockRatio> user)
{
  return MachineClock::CalculateEffectiveRatio(machine, user);
}

u32 System::ScaleTicksByRatio(u32 ticks, ClockRatio ratio)
{
  return MachineClock::ScaleTicks(ticks, ratio);
}

void System::SetMachineClockRatio(u32 numerator, u32 denominator)
{
  // A zero on either side becomes 1, each on its own, so the stored ratio cannot divide by zero:
  // 0/5 is kept as 1/5 and 3/0 as 3/1.
  s_state.machine_ratio = {numerator ? numerator : 1, denominator ? denominator : 1};
  UpdateEffectiveClock();

  // Stands in for a missing overclock in the log line below; the effective ratio was already
  // computed from the optional value.
  const ClockRatio user = GetUserClockRatio().value_or(ClockRatio{1, 1});
  const u32 effective_numerator = MachineClock::GetRatioNumerator();
  const u32 effective_denominator = MachineClock::GetRatioDenominator();
  // The numerator is widened to double before it meets MASTER_CLOCK, so the product cannot
  // overflow 32 bits. An effective 3/2 is printed as one and a half times MASTER_CLOCK, in MHz.
  INFO_LOG("CPU clock domain: machine={}/{} user={}/{} effective={}/{} ({:.6f} MHz)", s_state.machine_ratio.numerator,
           s_state.machine_ratio.denominator, user.numerator, user.denominator, effective_numerator,
           effective_denominator,
           static_cast<double>(effective_numerator) * MASTER_CLOCK / effective_denominator / 1000000.0);
}

System::ClockRatio System::GetMachineClockRatio()
{
  return s_state.machine_ratio;
}

// Stores the ratio and nothing more: unlike the CPU setters it does not recompute the effective
// clock. Zeros become 1 here as well.
void System::SetSPUHardwareRatio(u32 numerator, u32 denominator)
{
  s_state.spu_hardware_ratio = {numerator ? numerator : 1, denominator ? denominator : 1};
}

// Installs the ratio without the log line of SetMachineClockRatio. It does not itself make the
// SPU, timer and frame period calls of UpdateCPUClockRatio, so a caller that changes the ratio of
// a running machine has to think about those too.
void System::SetCPUClockRatio(u32 numerator, u32 denominator)
{
  s_state.machine_ratio = {numerator ? numerator : 1, denominator ? denominator : 1};
  UpdateEffectiveClock();
}

// Used when the overclock changes under a running machine. The new ratio has to be installed
// first, because the calls after it re-time their events against the new clock.
void System::UpdateCPUClockRatio()
{
  UpdateEffectiveClock();
  // The SPU's sample event and the root counters' next interrupt were timed in ticks of the old clock.
  if (IsValid())
  {
    SPU::UpdateCPUClockRatio();
    Timers::UpdateSysClkEvent();
  }
  // Runs with or without a machine, since it stands outside the validity check.
  UpdateFramePeriod();
}

u32 System::GetCPUClockRatioNumerator()
{
  return MachineClock::GetRatioNumerator();
}

u32 System::GetCPUClockRatioDenominator()
{
  return MachineClock::GetRatioDenominator();
}

u32 System::GetTicksPerSecond()
{
  return MachineClock::GetTicksPerSecond();
}

u32 System::GetMaxSliceTicks()
{
  return MachineClock::GetMaxSliceTicks();
}

// --- Settings --------------------------------------------------------------------------------------

namespace {

// Whether the running game's own settings file sets the key, so the database does not decide it.
bool GameLayerHas(const char* section, const char* key)
{
  // Looks at the game's own file alone. A value in the base file does not count, so the database
  // default still wins over it; with no game layer the answer is false.
  return s_state.game_settings_layer && s_state.game_settings_layer->ContainsValue(section, key);
}

// The views the input manager reads, built under the settings lock: input from the profile when one is
// installed, else from the game's own file when it asks for that, else from the base file; hotkeys from
// the base file unless the profile supplies them.
struct InputViews
{
  // Both views hold raw pointers to layers owned elsewhere. Build an InputViews under the settings
  // lock and drop it before the lock is released, or a layer swap could leave it pointing at a
  // destroyed file.
  LayeredSettingsInterface input;
  LayeredSettingsInterface hotkeys;

  InputViews()
  {
    // The base layer sits under both views, so a key missing from the profile or game file still
    // resolves to the user's general setting.
    SettingsInterface* const base =
      Host::Internal::GetLayeredSettingsInterface()->GetLayer(LayeredSettingsInterface::LAYER_BASE);
    input.SetLayer(LayeredSettingsInterface::LAYER_BASE, base);
    hotkeys.SetLayer(LayeredSettingsInterface::LAYER_BASE, base);
    if (INISettingsInterface* profile = s_state.input_profile_layer.get())
    {
      input.SetLayer(LayeredSettingsInterface::LAYER_INPUT, profile);
      // A profile changes the hotkeys only when it opts in; otherwise it affects the input view
      // alone and hotkeys keep coming from the base file.
      if (profile->GetBoolValue("ArcadeProfiles", "UseProfileHotkeyBindings", false))
        hotkeys.SetLayer(LayeredSettingsInterface::LAYER_INPUT, profile);
    }
    else if (INISettingsInterface* game = s_state.game_settings_layer.get();
             game && game->GetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", false))
    {
      // Reached only without a profile. UpdateGameSettingsLayer keeps the two apart as well: it
      // leaves the profile name empty when the game file asks for its own input.
      input.SetLayer(LayeredSettingsInterface::LAYER_GAME, game);
    }
  }
};

// Writes straight into g_settings after the files were loaded, so a database value replaces one
// from the base file but gives way to a key set in the game's own file. Each key is decided
// separately.
void ApplyArcadePresentationDefaults(const ArcadeDatabase::GameDefaults& defaults, const std::string& serial)
{
  if (!GameLayerHas("Display", "Rotation"))
  {
    // An explicit rotation takes precedence over the vertical flag. One outside the enum's range
    // is ignored and falls through to the vertical test, so a bad entry never reaches the cast.
    if (defaults.rotation && *defaults.rotation < static_cast<u8>(DisplayRotation::Count))
    {
      g_settings.display_rotation = static_cast<DisplayRotation>(*defaults.rotation);
      INFO_LOG("Arcade display rotation game='{}' database='{}'.", serial,
               Settings::GetDisplayRotationName(g_settings.display_rotation));
    }
    else if (defaults.vertical)
    {
      g_settings.display_rotation = DisplayRotation::Rotate90;
      INFO_LOG("Arcade display orientation game='{}' orientation='vertical' rotation='Rotate90'.", serial);
    }
  }

  // The crop and offset defaults are copied even when they are zero, so an arcade game without its
  // own key does not inherit a crop from the base file.
  if (!GameLayerHas("Display", "ArcadeMonitorCropTop"))
    g_settings.display_arcade_monitor_crop_top = defaults.monitor_crop_top;
  if (!GameLayerHas("Display", "ArcadeMonitorCropBottom"))
    g_settings.display_arcade_monitor_crop_bottom = defaults.monitor_crop_bottom;
  if (!GameLayerHas("Display", "ArcadeMonitorOffsetX"))
    g_settings.display_arcade_monitor_offset_x = defaults.monitor_offset_x;
  // Tests the final values rather than the defaults, so a crop set in the game's own file is
  // logged too.
  if (g_settings.display_arcade_monitor_crop_top != 0 || g_settings.display_arcade_monitor_crop_bottom != 0 ||
      g_settings.display_arcade_monitor_offset_x != 0)
  {
    INFO_LOG("Arcade monitor presentation game='{}' crop_top={} crop_bottom={} offset_x={}.", serial,
             g_settings.display_arcade_monitor_crop_top, g_settings.display_arcade_monitor_crop_bottom,
             g_settings.display_arcade_monitor_offset_x);
  }
}

void ApplyArcadeClockDefault(const ArcadeDatabase::GameDefaults& defaults, const std::string& serial)
{
  // A game percentage of 100 counts as "nothing special", and the system's percentage is used in
  // its place. With neither, the result is 100 and the function leaves the settings alone.
  const bool from_game = (defaults.game_cpu_clock_percent != 100);
  const u32 percent = from_game ? defaults.game_cpu_clock_percent : defaults.system_cpu_clock_percent.value_or(100);
  // Any one of the three overclock keys in the game's file blocks the default as a whole, so a
  // numerator from the file is never paired with a denominator from the database. Zero is refused
  // because it would stop the clock.
  if (percent == 100 || percent == 0 || GameLayerHas("CPU", "OverclockEnable") ||
      GameLayerHas("CPU", "OverclockNumerator") || GameLayerHas("CPU", "OverclockDenominator"))
  {
    return;
  }

  // Reduces the percentage to lowest terms: 150 has a divisor of 50 and becomes 3/2, while 133
  // shares no factor with 100 and stays 133/100.
  const u32 divisor = std::gcd(percent, 100u);
  g_settings.cpu_overclock_numerator = percent / divisor;
  g_settings.cpu_overclock_denominator = 100u / divisor;
  g_settings.cpu_overclock_enable = true;
  g_settings.cpu_overclock_active = (g_settings.cpu_overclock_numerator != g_settings.cpu_overclock_denominator);
  INFO_LOG("Arcade CPU clock game='{}' default={}% source='{}'.", serial, percent, from_game ? "game" : "system");
}

} // namespace

// Fills g_settings in layers of rising priority, so the order of the steps matters: files first,
// then arcade defaults, then the game database's compatibility entry, and last the fix-up of
// combinations that do not work together. It changes the settings record, log settings and input
// bindings; the comparison with the old record belongs to CheckForSettingsChanges.
void System::LoadSettings(bool display_osd_messages)
{
  // The databases may read settings while they load, so they are asked before the lock is taken.
  const std::string serial = s_state.game_serial;
  // With no game running there is no serial to look up, and both database steps are skipped.
  const std::optional<ArcadeDatabase::GameDefaults> defaults =
    serial.empty() ? std::nullopt : ArcadeDatabase::GetGameDefaults(serial);
  if (!serial.empty())
    GameDatabase::EnsureLoaded();

  const auto lock = Host::GetSettingsLock();
  // The list describes one load only. Without the clear, a key the user has since corrected would
  // still be reported.
  s_state.rejected_settings.clear();
  g_settings.Load(*Host::Internal::GetLayeredSettingsInterface(), &s_state.rejected_settings);
  if (defaults)
    ApplyArcadePresentationDefaults(*defaults, serial);
  g_settings.UpdateLogSettings();
  {
    // The sources themselves are made by ReloadInputSources; the bindings follow every load.
    InputViews views;
    // The views live in a scope of their own inside the locked region, so their layer pointers are
    // gone well before the lock is.
    InputManager::ReloadBindings(views.input, views.hotkeys);
  }
  // Placed before the arcade clock default on purpose of effect: an overclock that comes from the
  // database does not raise the overclock warning, while one the user set does.
  WarnAboutUnsafeSettings();
  if (defaults)
    ApplyArcadeClockDefault(*defaults, serial);

  if (g_settings.apply_compatibility_settings && !serial.empty())
  {
    for (const GameDatabase::Entry& entry : GameDatabase::GetEntries())
    {
      // Serials are matched exactly and the search stops at the first hit, so a second entry with
      // the same serial would have no effect.
      if (entry.serial == serial)
      {
        entry.ApplySettings(g_settings, display_osd_messages);
        break;
      }
    }
  }

  // Has to follow every source of values, because the database steps above can themselves create a
  // combination that needs correcting.
  g_settings.FixIncompatibleSettings(display_osd_messages);
  ReportRejectedSettings();
}

// Settings are reloaded often, so a key is told once per channel, with the log and the screen
// remembered separately. A key rejected before a GPU device exists is logged at once and not
// marked as shown; a later load that has a device and still rejects it then shows it without
// logging it again.
void System::ReportRejectedSettings()
{
  // True when `keys` holds one not in `told`, which then takes them all.
  const auto newly_told = [](const std::vector<std::string>& keys, std::vector<std::string>& told) {
    // The loop does not stop at the first new key, since the remaining ones must be recorded too
    // or they would trigger another message on the next load.
    bool any = false;
    for (const std::string& key : keys)
    {
      if (std::find(told.begin(), told.end(), key) == told.end())
      {
        told.push_back(key);
        any = true;
      }
    }
    return any;
  };

  const std::vector<std::string>& keys = s_state.rejected_settings;
  const bool log = newly_told(keys, s_state.rejected_settings_logged);
  // The device test comes first so that short-circuiting leaves the shown list untouched while
  // nothing can be displayed.
  const bool show = g_gpu_device && newly_told(keys, s_state.rejected_settings_shown);
  if (!log && !show)
    return;

  // Names all keys rejected by this load, not just the new ones, so one new key brings up the
  // complete list, joined as "A, B".
  std::string names;
  for (const std::string& key : keys)
    names.append(names.empty() ? "" : ", ").append(key);
  if (log)
    WARNING_LOG("Settings outside their range or not understood, using their defaults: {}", names);
  if (show)
  {
    ImGuiManager::ShowKeyedOSDMessage(
      "settings_not_taken",
      fmt::format(fmt::runtime(Host::LookupTranslationString(
                    "OSDMessage", "Settings outside their range or not understood, using their defaults: {}")),
                  names),
      10.0f);
  }
}

// Builds one line per setting, each an icon, a space and the translated message. An empty result
// means there is nothing to warn about, and WarnAboutUnsafeSettings relies on that.
std::string System::BuildUnsafeSettingsText(const Settings& settings)
{
  // This sign begins with byte 0xE2, so ReplaceIconGlyphsForLog copies it unchanged; the other two
  // begin with 0xEF and are replaced in the log.
  static constexpr const char* WARNING = "\xE2\x9A\xA0";   // U+26A0
  static constexpr const char* COGS = "\xEF\x82\x85";      // U+F085
  static constexpr const char* TELEVISION = "\xEF\x89\xAC"; // U+F26C

  std::string text;
  const auto add = [&text](const char* icon, std::string_view message) {
    fmt::format_to(std::back_inserter(text), "{} {}\n", icon, message);
  };
  const auto tr = [](std::string_view message) { return Host::LookupTranslationString("System", message); };

  // With enhancements disabled, the individual warnings are left out in favour of this single
  // line. The compatibility warning further down is independent and can still follow it.
  if (settings.disable_all_enhancements)
  {
    add(COGS, tr("All enhancements are currently disabled."));
  }
  else
  {
    if (settings.cpu_overclock_active)
    {
      // Integer division truncates: 3/2 gives 150, 4/3 gives 133. A zero denominator is reported
      // as 0% instead of dividing by it.
      const u32 percent = (settings.cpu_overclock_denominator != 0) ?
                            (settings.cpu_overclock_numerator * 100u) / settings.cpu_overclock_denominator :
                            0u;
      // The format string comes from the translation table at run time, so it needs fmt::runtime
      // to bypass the compile-time check. A translation must keep the same placeholders.
      add(WARNING, fmt::format(fmt::runtime(tr("CPU clock speed is set to {}% ({} / {}). This may crash games.")),
                               percent, settings.cpu_overclock_numerator, settings.cpu_overclock_denominator));
    }
    if (settings.cdrom_read_speedup > 1)
    {
      // The second number is doubled because the console's drive already reads at 2x: a speedup of
      // 4 is shown as an effective 8x.
      add(WARNING,
          fmt::format(fmt::runtime(tr("CD-ROM read speedup set to {}x (effective speed {}x). This may crash games.")),
                      settings.cdrom_read_speedup, settings.cdrom_read_speedup * 2));
    }
    if (settings.cdrom_seek_speedup != 1)
    {
      // Zero means no seek delay and is shown as a word; 1 is the normal speed and never gets
      // here. Other values are printed as a multiplier, such as "4x".
      const std::string speed = (settings.cdrom_seek_speedup == 0) ? std::string(tr("Instant")) :
                                                                     fmt::format("{}x", settings.cdrom_seek_speedup);
      add(WARNING, fmt::format(fmt::runtime(tr("CD-ROM seek speedup set to {}. This may crash games.")), speed));
    }
    if (settings.gpu_force_ntsc_timings)
      add(TELEVISION, tr("Force NTSC timings is enabled. Games may run at incorrect speeds."));
    // The software renderer is excluded here and in the next test, so leftover hardware options do
    // not cause a warning while it is selected.
    if (settings.gpu_renderer != GPURenderer::Software && settings.gpu_multisamples != 1)
      add(WARNING, tr("Multisample anti-aliasing is enabled, some games may not render correctly."));
    if (settings.gpu_renderer != GPURenderer::Software && settings.gpu_resolution_scale > 1 &&
        settings.gpu_force_round_texcoords)
    {
      add(WARNING, tr("Round upscaled texture coordinates is enabled. This may cause rendering errors."));
    }
    if (settings.enable_8mb_ram)
      add(WARNING, tr("8MB RAM is enabled, this may be incompatible with some games."));
  }

  if (!settings.apply_compatibility_settings)
    add(WARNING, tr("Compatibility settings are not enabled. Some games may not function correctly."));

  // Removes the newline after the last message, which would otherwise leave an empty line at the
  // end.
  if (!text.empty())
    text.pop_back();
  return text;
}

std::string System::ReplaceIconGlyphsForLog(std::string_view text)
{
  // Glyphs of the icon font are three-byte sequences starting with 0xEF; the log has no such font.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();)
  {
    // The length test keeps a truncated sequence at the end of the text from reading past it; such
    // bytes are copied one at a time like any others.
    if (static_cast<u8>(text[i]) == 0xEF && (text.size() - i) >= 3)
    {
      out.append("[Unsafe Settings]");
      i += 3;
    }
    else
    {
      out.push_back(text[i++]);
    }
  }
  return out;
}

void System::WarnAboutUnsafeSettings()
{
  const std::string text = BuildUnsafeSettingsText(g_settings);
  if (text.empty())
  {
    // Takes down a message left by an earlier load, so the warning does not outlive the setting
    // that caused it.
    ImGuiManager::HideKeyedOSDMessage("performance_settings_warning");
    return;
  }

  if (Log::GetLogLevel() >= LOGLEVEL::Warning)
  {
    Log::WriteFormattedWithFunction(vorlax_log_channel, "LogUnsafeSettingsToConsole", LOGLEVEL::Warning, "{}",
                                    ReplaceIconGlyphsForLog(text));
  }
  // Uses the same key as the hide call above, so a later load addresses this message rather than
  // adding a second one.
  ImGuiManager::ShowKeyedOSDMessage("performance_settings_warning", text, 10.0f);
}

// Entry point for changed settings. The old record is kept as a local copy, because the live one
// is overwritten before anything is compared.
void System::ApplySettings(bool display_osd_messages)
{
  DEV_LOG("Applying settings...");

  // The live record is back at its defaults until LoadSettings has filled it again.
  const Settings old_settings = std::exchange(g_settings, Settings());
  LoadSettings(display_osd_messages);
  // Whether the game layer applies is itself a setting, so it is known only after the first load.
  // When it is switched on, that load has not seen the game's file yet: the layer is installed,
  // and the second load picks up its values. Switching it off works the same way, removing them.
  if (g_settings.apply_game_settings != old_settings.apply_game_settings)
  {
    UpdateGameSettingsLayer();
    LoadSettings(display_osd_messages);
  }
  CheckForSettingsChanges(old_settings);
}

namespace {

void ShowSwitchMessage(std::string_view key, const char* icon, std::string_view text)
{
  ImGuiManager::ShowIconOSDMessage(key, icon, text, 5.0f);
}

// The output stream follows its back end, device and parameters; a new one is made where they changed.
void ApplyAudioOutputChanges(const Settings& cur, const Settings& old)
{
  // A new back end gets a new stream, which makes a separate check of driver and device
  // unnecessary; those are compared only when the back end stayed the same.
  if (cur.audio_backend != old.audio_backend)
  {
    static constexpr const char* HEADPHONES = "\xEF\x80\xA5"; // U+F025
    ShowSwitchMessage("AudioBackendSwitch", HEADPHONES,
                      fmt::format(fmt::runtime(Host::LookupTranslationString("OSDMessage", "Switching to {} audio backend.")),
                                  Host::LookupTranslationString(
                                    "AudioStream", AudioStream::GetBackendDisplayName(cur.audio_backend))));
    SPU::CreateOutputStream();
  }
  else if (cur.audio_driver != old.audio_driver || cur.audio_output_device != old.audio_output_device)
  {
    SPU::CreateOutputStream();
  }

  if (cur.audio_stream_parameters.stretch_mode != old.audio_stream_parameters.stretch_mode)
  {
    // There may be no output stream, in which case there is nothing to adjust.
    if (AudioStream* stream = SPU::GetOutputStream())
      stream->SetStretchMode(cur.audio_stream_parameters.stretch_mode);
  }
  if (cur.audio_stream_parameters != old.audio_stream_parameters)
  {
    SPU::CreateOutputStream();
    System::UpdateSpeedLimiterState();
  }
}

// Decides whether UpdateGPUSettings runs at all. A new setting that the GPU must react to has to
// be added to this comparison, or changing it alone will not reach the GPU. Rewind and run-ahead
// are part of the list although they are not display options.
bool GPUSettingsDiffer(const Settings& cur, const Settings& old)
{
  return cur.gpu_resolution_scale != old.gpu_resolution_scale || cur.gpu_multisamples != old.gpu_multisamples ||
         cur.gpu_per_sample_shading != old.gpu_per_sample_shading || cur.gpu_use_thread != old.gpu_use_thread ||
         cur.gpu_use_software_renderer_for_readbacks != old.gpu_use_software_renderer_for_readbacks ||
         cur.gpu_fifo_size != old.gpu_fifo_size || cur.gpu_true_color != old.gpu_true_color ||
         cur.gpu_debanding != old.gpu_debanding || cur.gpu_scaled_dithering != old.gpu_scaled_dithering ||
         cur.gpu_force_round_texcoords != old.gpu_force_round_texcoords ||
         cur.gpu_max_run_ahead != old.gpu_max_run_ahead || cur.gpu_accurate_blending != old.gpu_accurate_blending ||
         cur.gpu_texture_filter != old.gpu_texture_filter ||
         cur.gpu_sprite_texture_filter != old.gpu_sprite_texture_filter ||
         cur.gpu_disable_interlacing != old.gpu_disable_interlacing ||
         cur.gpu_force_ntsc_timings != old.gpu_force_ntsc_timings ||
         cur.gpu_line_detect_mode != old.gpu_line_detect_mode ||
         cur.gpu_downsample_mode != old.gpu_downsample_mode ||
         cur.gpu_downsample_scale != old.gpu_downsample_scale ||
         cur.gpu_wireframe_mode != old.gpu_wireframe_mode ||
         cur.display_deinterlacing_mode != old.display_deinterlacing_mode ||
         cur.gpu_24bit_chroma_smoothing != old.gpu_24bit_chroma_smoothing ||
         cur.display_crop_mode != old.display_crop_mode || cur.display_aspect_ratio != old.display_aspect_ratio ||
         cur.display_scaling != old.display_scaling || cur.gpu_pgxp_enable != old.gpu_pgxp_enable ||
         cur.gpu_pgxp_texture_correction != old.gpu_pgxp_texture_correction ||
         cur.gpu_pgxp_color_correction != old.gpu_pgxp_color_correction ||
         cur.display_show_gpu_usage != old.display_show_gpu_usage ||
         cur.gpu_pgxp_depth_buffer != old.gpu_pgxp_depth_buffer ||
         cur.display_active_start_offset != old.display_active_start_offset ||
         cur.display_active_end_offset != old.display_active_end_offset ||
         cur.display_line_start_offset != old.display_line_start_offset ||
         cur.display_line_end_offset != old.display_line_end_offset || cur.rewind_enable != old.rewind_enable ||
         cur.runahead_frames != old.runahead_frames;
}

// A renderer change recreates the console GPU; a changed device option recreates the device too.
void ApplyRendererChange(const Settings& cur, const Settings& old)
{
  // These options belong to the device rather than the emulated GPU. If one differs, the device is
  // recreated even when the renderer stays the same, and the switching message appears then as
  // well.
  const bool device_options_differ =
    cur.gpu_threaded_presentation != old.gpu_threaded_presentation ||
    cur.gpu_use_debug_device != old.gpu_use_debug_device ||
    cur.gpu_disable_shader_cache != old.gpu_disable_shader_cache ||
    cur.gpu_disable_dual_source_blend != old.gpu_disable_dual_source_blend ||
    cur.gpu_disable_framebuffer_fetch != old.gpu_disable_framebuffer_fetch ||
    cur.gpu_disable_texture_buffers != old.gpu_disable_texture_buffers ||
    cur.gpu_disable_texture_copy_to_self != old.gpu_disable_texture_copy_to_self ||
    cur.gpu_disable_memory_import != old.gpu_disable_memory_import ||
    cur.gpu_disable_raster_order_views != old.gpu_disable_raster_order_views ||
    cur.display_exclusive_fullscreen_control != old.display_exclusive_fullscreen_control;
  if (cur.gpu_renderer == old.gpu_renderer && !device_options_differ)
    return;

  ShowSwitchMessage("RendererSwitch", PAINT_BRUSH,
                    fmt::format(fmt::runtime(Host::LookupTranslationString("OSDMessage", "Switching to {}{} GPU renderer.")),
                                Settings::GetRendererName(cur.gpu_renderer),
                                cur.gpu_use_debug_device ? " (debug)" : ""));
  System::RecreateGPU(cur.gpu_renderer, device_options_differ);
}

// Compares the old record with g_settings and updates each subsystem whose settings differ. The
// renderer goes first because it can end the machine, and nothing after it may touch a machine
// that is gone.
void ApplyMachineSettingsChanges(const Settings& old)
{
  const Settings& cur = g_settings;

  ApplyRendererChange(cur, old);
  // A renderer that could not be created ends the machine.
  if (!System::IsValid())
    return;

  // Saved rewind and run-ahead states were made under the old settings.
  System::ClearMemorySaveStates();

  // A changed ratio matters only while the overclock is active. Going from 3/2 to 2/1 with the
  // overclock off changes nothing in the clock, so no event is re-timed.
  if (cur.cpu_overclock_active != old.cpu_overclock_active ||
      (cur.cpu_overclock_active && (cur.cpu_overclock_numerator != old.cpu_overclock_numerator ||
                                    cur.cpu_overclock_denominator != old.cpu_overclock_denominator)))
  {
    System::UpdateCPUClockRatio();
  }

  ApplyAudioOutputChanges(cur, old);

  if (cur.emulation_speed != old.emulation_speed)
    UpdateFramePeriod();

  static constexpr const char* MICROCHIP = "\xEF\x8B\x9B"; // U+F2DB
  if (cur.cpu_execution_mode != old.cpu_execution_mode || cur.cpu_fastmem_mode != old.cpu_fastmem_mode)
  {
    ShowSwitchMessage("CPUExecutionModeSwitch", MICROCHIP,
                      fmt::format(fmt::runtime(Host::LookupTranslationString(
                                    "OSDMessage", "Switching to {} CPU execution mode.")),
                                  Host::LookupTranslationString(
                                    "Settings", Settings::GetCPUExecutionModeDisplayName(cur.cpu_execution_mode))));
    // The shutdown looks at the old mode and the start at the new one. Interpreter to recompiler
    // only initializes the code cache, the reverse only shuts it down, and a changed fastmem mode
    // under the recompiler does both in turn.
    CPU::ExecutionModeChanged();
    // Compiled blocks and fastmem views belong to the old mode; the new one sets up its own.
    if (old.cpu_execution_mode != CPUExecutionMode::Interpreter)
      CPU::CodeCache::Shutdown();
    if (cur.cpu_execution_mode != CPUExecutionMode::Interpreter)
      CPU::CodeCache::Initialize();
  }
  // The options tested next are compared only for these two modes; under any other mode a change
  // to them flushes nothing here.
  const bool recompiling =
    (cur.cpu_execution_mode == CPUExecutionMode::Recompiler || cur.cpu_execution_mode == CPUExecutionMode::NewRec);
  if (recompiling && (cur.cpu_recompiler_memory_exceptions != old.cpu_recompiler_memory_exceptions ||
                      cur.cpu_recompiler_block_linking != old.cpu_recompiler_block_linking ||
                      cur.cpu_recompiler_icache != old.cpu_recompiler_icache ||
                      cur.bios_tty_logging != old.bios_tty_logging))
  {
    ShowSwitchMessage("CPUFlushAllBlocks", MICROCHIP,
                      Host::LookupTranslationString("OSDMessage", "Recompiler options changed, flushing all blocks."));
    CPU::ExecutionModeChanged();
  }
  // The interpreter has no compiled blocks to flush for TTY logging, so refreshing the dispatcher
  // flag is enough.
  if (cur.cpu_execution_mode == CPUExecutionMode::Interpreter && cur.bios_tty_logging != old.bios_tty_logging)
    CPU::UpdateDebugDispatcherFlag();

  UpdateAudioOutput();

  if (GPUSettingsDiffer(cur, old))
  {
    System::UpdateGPUSettings(old);
    // A paused machine draws no new frames, so the current one is presented again to make the
    // change visible. The device context is restored after that presentation.
    if (System::IsPaused())
    {
      System::PresentDisplay(false, false);
      GPU::RestoreRunningDeviceContext();
    }
  }

  // The custom numerator and denominator count only while the custom aspect ratio is selected;
  // with a fixed ratio, editing them has no effect on the GTE.
  if (cur.gpu_widescreen_hack != old.gpu_widescreen_hack || cur.display_aspect_ratio != old.display_aspect_ratio ||
      (cur.display_aspect_ratio == DisplayAspectRatio::Custom &&
       (cur.display_aspect_ratio_custom_numerator != old.display_aspect_ratio_custom_numerator ||
        cur.display_aspect_ratio_custom_denominator != old.display_aspect_ratio_custom_denominator)))
  {
    GTE::UpdateAspectRatio();
  }

  // The sub-options are compared only while PGXP is on. Changing one of them restarts PGXP, since
  // both the shutdown and the start below then run; turning it on or off runs just one of the two.
  if (cur.gpu_pgxp_enable != old.gpu_pgxp_enable ||
      (cur.gpu_pgxp_enable && (cur.gpu_pgxp_culling != old.gpu_pgxp_culling ||
                               cur.gpu_pgxp_vertex_cache != old.gpu_pgxp_vertex_cache ||
                               cur.gpu_pgxp_cpu != old.gpu_pgxp_cpu)))
  {
    if (old.gpu_pgxp_enable)
      CPU::PGXP::Shutdown();
    if (cur.gpu_pgxp_enable)
      CPU::PGXP::Initialize();
    // The code cache is reset in each of these cases, because blocks compiled under the previous
    // PGXP state must not be run under the new one.
    CPU::CodeCache::Reset();
  }

  if (cur.display_show_gpu_stats != old.display_show_gpu_stats)
    GPU::ResetRunningStatistics();

  if (cur.cdrom_readahead_sectors != old.cdrom_readahead_sectors)
    CDROM::SetReadaheadSectors(cur.cdrom_readahead_sectors);

  if (cur.rewind_enable != old.rewind_enable || cur.rewind_save_frequency != old.rewind_save_frequency ||
      cur.rewind_save_slots != old.rewind_save_slots || cur.runahead_frames != old.runahead_frames)
  {
    System::UpdateMemorySaveStateSettings();
  }

  if (cur.texture_replacements_enable_vram_write_replacements !=
        old.texture_replacements_enable_vram_write_replacements ||
      cur.texture_replacements_preload_textures != old.texture_replacements_preload_textures)
  {
    TextureReplacements::FindTextures();
  }

  // Collects everything that influences pacing and presentation. Emulation speed appears here as
  // well as above: the frame period and the limiter are separate state and both depend on it.
  if (cur.audio_backend != old.audio_backend || cur.increase_timer_resolution != old.increase_timer_resolution ||
      cur.emulation_speed != old.emulation_speed || cur.fast_forward_speed != old.fast_forward_speed ||
      cur.display_optimal_frame_pacing != old.display_optimal_frame_pacing ||
      cur.display_pre_frame_sleep != old.display_pre_frame_sleep ||
      cur.display_skip_presenting_duplicate_frames != old.display_skip_presenting_duplicate_frames ||
      cur.sync_to_host_refresh_rate != old.sync_to_host_refresh_rate || cur.display_vsync != old.display_vsync ||
      cur.display_disable_mailbox_presentation != old.display_disable_mailbox_presentation ||
      cur.display_pre_frame_sleep_buffer != old.display_pre_frame_sleep_buffer)
  {
    System::UpdateSpeedLimiterState();
  }

  if (cur.inhibit_screensaver != old.inhibit_screensaver)
  {
    if (cur.inhibit_screensaver)
      PlatformMisc::SuspendScreensaver();
    else
      PlatformMisc::ResumeScreensaver();
  }

  PostProcessing::UpdateSettings();

  if (cur.debugging_enable_gdb_server != old.debugging_enable_gdb_server ||
      cur.debugging_gdb_server_port != old.debugging_gdb_server_port)
  {
    // Stopping comes first in every case, so a changed port closes the old listener before the new
    // one opens. With the server disabled, this is the whole change.
    GDBServer::Shutdown();
    if (cur.debugging_enable_gdb_server)
      GDBServer::Initialize(cur.debugging_gdb_server_port);
  }
}

// Needs a GPU device, which the caller has checked, but no running machine, so the overlay follows
// its settings in the menus too.
void ApplyOverlaySettingsChanges(const Settings& old)
{
  // The setting is a percentage and the overlay takes a factor: 150 becomes 1.5.
  if (g_settings.display_osd_scale != old.display_osd_scale)
    ImGuiManager::SetOSDScale(g_settings.display_osd_scale / 100.0f);
  if (g_settings.display_show_osd_messages != old.display_show_osd_messages)
    ImGuiManager::SetOSDMessagesEnabled(g_settings.display_show_osd_messages);
}

} // namespace

// Distributes the differences between the old record and g_settings. Parts that need a machine are
// guarded by IsValid and parts that need only a window by the device check; the rest runs in any
// state.
void System::CheckForSettingsChanges(const Settings& old)
{
  // With a machine running, vsync changes are handled through the speed limiter update in
  // ApplyMachineSettingsChanges. Without one, the display is updated directly, provided a device
  // exists.
  if (IsValid())
    ApplyMachineSettingsChanges(old);
  else if (g_gpu_device && (g_settings.display_vsync != old.display_vsync ||
                            g_settings.display_disable_mailbox_presentation != old.display_disable_mailbox_presentation))
    UpdateDisplayVSync();

  // Checked again here instead of relying on the branch above, because applying the machine
  // settings may have recreated the device or ended the machine.
  if (g_gpu_device)
    ApplyOverlaySettingsChanges(old);

  Achievements::UpdateSettings(old);
  // Leaving achievements closes their lists in the fullscreen interface.
  if (FullscreenUI::IsInitialized() && old.achievements_enabled && !g_settings.achievements_enabled &&
      (FullscreenUI::IsAchievementsWindowOpen() || FullscreenUI::IsLeaderboardsWindowOpen()))
  {
    FullscreenUI::ReturnToPreviousWindow();
  }

  if (g_settings.enable_discord_presence != old.enable_discord_presence)
  {
    if (g_settings.enable_discord_presence)
      InitializeDiscordPresence();
    else
      ShutdownDiscordPresence();
  }

  if (g_settings.export_shared_memory != old.export_shared_memory)
  {
    // A failed reallocation keeps the machine on its old map; the live record keeps the old choice.
    Error error;
    if (!Bus::ReallocateMemoryMap(g_settings.export_shared_memory, &error))
    {
      ERROR_LOG("Failed to reallocate memory map: {}", error.GetDescription());
      Host::ReportErrorAsync(Host::LookupTranslationString("System", "Error"),
                             Host::LookupTranslationString(
                               "System", "Failed to reallocate memory map. The log may contain more information."));
      // Because the live record goes back to the old choice, it differs from the settings file
      // again on the next apply, and the reallocation is then tried once more.
      g_settings.export_shared_memory = old.export_shared_memory;
    }
  }

  if (g_settings.log_level != old.log_level || g_settings.log_filter != old.log_filter ||
      g_settings.log_timestamps != old.log_timestamps || g_settings.log_enable_debug != old.log_enable_debug ||
      g_settings.log_to_console != old.log_to_console || g_settings.log_to_debug != old.log_to_debug ||
      g_settings.log_to_window != old.log_to_window || g_settings.log_to_file != old.log_to_file)
  {
    g_settings.UpdateLogSettings();
  }

  // Sent after the subsystems have been updated, so a front end that reads g_settings in response
  // sees the final values, including a restored memory export choice.
  Host::NotifyFrontEnd(Host::FrontEndNotification::SettingsChanged);

  // Validity is tested again, since the renderer change may have ended the machine in the
  // meantime.
  if (IsValid())
  {
    ResetPerformanceCounters();
    // The flag is raised only if the settings were applied while the machine was executing;
    // otherwise there is no execution to interrupt.
    if (s_state.system_executing)
      s_state.system_interrupted = true;
  }
}

// Updates the input sources in any state, then rebinds only for a running machine. The sources
// come first so that the bindings are made against the updated set.
void System::ReloadInputSources()
{
  auto lock = Host::GetSettingsLock();
  InputViews views;
  InputManager::UpdateInputSourceState(views.input, lock);
  if (IsValid())
    InputManager::ReloadBindings(views.input, views.hotkeys);
}

// Rebinds without touching the sources, and does nothing when no machine is running.
void System::ReloadInputBindings()
{
  if (!IsValid())
    return;
  const auto lock = Host::GetSettingsLock();
  InputViews views;
  InputManager::ReloadBindings(views.input, views.hotkeys);
}

// The serial is sanitized before the extension is added, so characters a file name cannot hold do
// not reach the path. Arcade parents are looked up through here too, with their set name as the
// serial.
std::string System::GetGameSettingsPath(std::string_view serial)
{
  return Path::Combine(EmuFolders::GameSettings, Path::SanitizeFileName(serial, true) + ".ini");
}

bool System::IsSafeInputProfileName(std::string_view name)
{
  // A profile name from a per-game file must stay inside the input-profiles folder.
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return false;
  return name != "." && name != "..";
}

// Does not check the name itself. The callers here run IsSafeInputProfileName first, and a new
// caller must do the same with a name taken from a settings file.
std::string System::GetInputProfilePath(std::string_view name)
{
  return Path::Combine(EmuFolders::InputProfiles, fmt::format("{}.ini", name));
}

namespace {

// A profile the settings name, when its name is safe and it loads.
std::unique_ptr<INISettingsInterface> LoadNamedInputProfile(const std::string& name)
{
  // An empty name, a refused one and a file that does not load all give null without an error, so
  // the caller just falls back to its other source.
  if (name.empty() || !System::IsSafeInputProfileName(name))
    return nullptr;
  auto profile = std::make_unique<INISettingsInterface>(System::GetInputProfilePath(name));
  return profile->Load(nullptr) ? std::move(profile) : nullptr;
}

// The first settings file of an arcade game: a copy of its parent's file whose controller ports are
// rebuilt from the parent's controller source (or the base settings), and which keeps its own input.
std::unique_ptr<INISettingsInterface> SeedArcadeGameSettings(std::string path,
                                                              const ArcadeDatabase::GameDefaults& game, Error* error)
{
  auto sif = std::make_unique<INISettingsInterface>(std::move(path));
  // Source of the controller settings, replaced by the parent's file or profile when one is
  // usable. The parent and profile pointers are declared at this level because the copy further
  // down still reads through it.
  const SettingsInterface* source = Host::Internal::GetBaseSettingsLayer();
  std::unique_ptr<INISettingsInterface> parent;
  std::unique_ptr<INISettingsInterface> profile;
  const std::string parent_path =
    game.parent_set_name.empty() ? std::string() : System::GetGameSettingsPath(game.parent_set_name);
  // A parent without a file is normal, and the base settings are used. A parent file that exists
  // but cannot be loaded is an error, and no file is written for this game.
  if (!parent_path.empty() && FileSystem::FileExists(parent_path.c_str()))
  {
    parent = std::make_unique<INISettingsInterface>(parent_path);
    if (!parent->Load(error))
    {
      Error::AddPrefix(error, fmt::format("Failed to load settings for parent '{}': ", game.parent_set_name));
      return nullptr;
    }
    sif->CopyFrom(*parent);
    // Follows the parent's own choice: its file if it keeps input there, otherwise the profile it
    // names. If that profile cannot be loaded, the source stays on the base settings.
    if (parent->GetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", false))
      source = parent.get();
    else if ((profile = LoadNamedInputProfile(parent->GetStringValue("ArcadeProfiles", "InputProfileName", ""))))
      source = profile.get();
  }

  // CopyFrom brought the parent's ports along. They are cleared first so that no key of the parent
  // survives beside the ones copied for this game.
  for (u32 port = 1; port <= 4; port++)
    sif->ClearSection(fmt::format("ArcadeControllerPort{}", port).c_str());
  if (source)
    ArcadeInput::CopyPortSettingsForGame(*sif, *source, game.set_name);
  // The profile name was copied from the parent. It goes because the next line makes the game read
  // its controls from this file instead.
  sif->DeleteValue("ArcadeProfiles", "InputProfileName");
  sif->SetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", true);
  sif->SetBoolValue("ArcadeProfiles", "GameSettingsInitialized", true);
  // A failed save discards the new settings and reports the error, so the game does not run on a
  // file that was not stored.
  if (!sif->Save(error))
    return nullptr;

  INFO_LOG("Initialized arcade settings for '{}'.", game.set_name);
  return sif;
}

} // namespace

// An existing file is loaded. An arcade game without one gets a seeded file that is saved at once,
// and any other game gets an empty interface tied to the path, with nothing written. Null means
// that loading, seeding or saving failed.
std::unique_ptr<INISettingsInterface> System::LoadGameSettingsInterface(std::string_view serial, Error* error)
{
  // The arcade database may read settings while it loads: it is asked before the lock is taken.
  const std::optional<ArcadeDatabase::GameDefaults> game = ArcadeDatabase::GetGameDefaults(serial);
  const auto lock = Host::GetSettingsLock();

  std::string path = GetGameSettingsPath(serial);
  if (FileSystem::FileExists(path.c_str()))
  {
    INFO_LOG("Loading game settings from '{}'...", Path::GetFileName(path));
    auto sif = std::make_unique<INISettingsInterface>(std::move(path));
    return sif->Load(error) ? std::move(sif) : nullptr;
  }
  if (!game)
    return std::make_unique<INISettingsInterface>(std::move(path));
  return SeedArcadeGameSettings(std::move(path), *game, error);
}

// Works out which game file and input profile should be installed and swaps both in. It returns
// false only if there was nothing installed and there is nothing to install. The values reach
// g_settings with the next LoadSettings.
bool System::UpdateGameSettingsLayer()
{
  std::unique_ptr<INISettingsInterface> game_layer;
  const std::string& serial = s_state.game_serial;
  // An arcade game qualifies without a file, because loading creates one. Any other game needs an
  // existing file, so no empty layer is installed for it.
  if (g_settings.apply_game_settings && !serial.empty() &&
      (ArcadeDatabase::GetGameDefaults(serial) || FileSystem::FileExists(GetGameSettingsPath(serial).c_str())))
  {
    Error error;
    // Called before the lock is taken below, since this function takes the settings lock itself.
    // If it fails, the error is logged and the game goes on without a layer of its own.
    game_layer = LoadGameSettingsInterface(serial, &error);
    if (!game_layer)
      ERROR_LOG("Failed to load game settings for '{}': {}", serial, error.GetDescription());
  }
  if (!game_layer && !s_state.game_settings_layer && s_state.input_profile_name.empty())
    return false;

  std::string profile_name;
  // Without a game layer the name stays empty, so a profile left from the previous game is removed
  // further down.
  if (game_layer && !game_layer->GetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", false))
    profile_name = game_layer->GetStringValue("ArcadeProfiles", "InputProfileName", "");

  const auto lock = Host::GetSettingsLock();
  LayeredSettingsInterface* layered = Host::Internal::GetLayeredSettingsInterface();
  // The new pointer is installed before the assignment below destroys the old file. In the other
  // order, the layered settings would briefly point at freed memory.
  layered->SetLayer(LayeredSettingsInterface::LAYER_GAME, game_layer.get());
  s_state.game_settings_layer = std::move(game_layer);

  std::unique_ptr<INISettingsInterface> profile_layer;
  if (!profile_name.empty())
  {
    // A refused name gives an empty path and ends in the same branch as a missing file: a warning
    // and no profile.
    const std::string path = IsSafeInputProfileName(profile_name) ? GetInputProfilePath(profile_name) : std::string();
    if (!path.empty() && FileSystem::FileExists(path.c_str()))
    {
      INFO_LOG("Loading input profile from '{}'...", Path::GetFileName(path));
      profile_layer = std::make_unique<INISettingsInterface>(path);
      if (!profile_layer->Load(nullptr))
      {
        ERROR_LOG("Failed to parse input profile ini '{}'", Path::GetFileName(path));
        // Layer and name are cleared together, so s_state does not name a profile that is not
        // installed.
        profile_layer.reset();
        profile_name.clear();
      }
    }
    else
    {
      WARNING_LOG("No input profile found (tried '{}')",
                  path.empty() ? fmt::format("{}.ini", profile_name) : std::string(Path::GetFileName(path)));
      profile_name.clear();
    }
  }
  // Same order as for the game layer: install first, then let the assignment free the old profile.
  // A null pointer here removes the layer.
  layered->SetLayer(LayeredSettingsInterface::LAYER_INPUT, profile_layer.get());
  s_state.input_profile_layer = std::move(profile_layer);
  s_state.input_profile_name = std::move(profile_name);
  return true;
}

