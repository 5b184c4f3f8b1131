/*
 * Keeps the program's configuration in memory and moves it to and from a settings store. A single
 * templated walk over a table of keys is run with one of three visitors: the constructor uses the
 * one that fills in defaults, Load the one that reads, and Save the one that writes. Load only
 * reads and derives; FixIncompatibleSettings is a separate step that changes the loaded values in
 * memory where options exclude each other, and the caller has to run it after Load. Around this
 * sit the migration of old input sections, the reset of a store to defaults, the conversion
 * between enum values and their stored or translated texts, and the hand-over of the logging
 * options to the log.
 */
#include "core/settings.h"
#include "core/achievements/achievements.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/system.h"

#include "common/log.h"
#include "common/name_table.h"
#include "common/path.h"
#include "common/settings_interface.h"
#include "common/settings_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

// Constructed during static initialisation, so the whole table is walked once before main runs.
// The name arrays and constants below are constexpr and therefore ready by then, although they are
// defined after this object.
Settings g_settings;

namespace {
LOG_CHANNEL(Settings);

// A stored renderer this build cannot create was reported; again once it has been changed.
bool s_unavailable_renderer_reported = false;

// Storage names (written to settings files) and display names (source texts for
// translation), indexed by value.
constexpr std::array<const char*, static_cast<size_t>(ConsoleRegion::Count)> s_console_region_names = {
  "Auto", "NTSC-J", "NTSC-U", "PAL"};
// The arrays are sized by the enum's Count, so a surplus text does not compile, but a missing one
// leaves a null pointer at the end. A new enum value therefore needs its text added at the same
// position in each array for that enum.
constexpr std::array<const char*, static_cast<size_t>(DiscRegion::Count)> s_disc_region_names = {
  "NTSC-J", "NTSC-U", "PAL", "Other", "Non-PS1"};

// Storage texts are what existing settings files contain, so changing one makes the old text
// unknown on the next load and the key falls back to its default. The display text in the
// companion array can differ freely, as it is not parsed.
constexpr std::array<const char*, static_cast<size_t>(CPUExecutionMode::Count)> s_cpu_execution_mode_names = {
  "Interpreter", "CachedInterpreter", "Recompiler", "NewRec"};
constexpr std::array<const char*, static_cast<size_t>(CPUExecutionMode::Count)> s_cpu_execution_mode_display_names =
  {"Interpreter (Slowest)", "Cached Interpreter (Faster)", "Recompiler (Fastest)", "New Recompiler (Experimental)"};

constexpr std::array<const char*, static_cast<size_t>(CPUFastmemMode::Count)> s_cpu_fastmem_mode_names = {
  "Disabled", "MMap", "LUT"};
constexpr std::array<const char*, static_cast<size_t>(CPUFastmemMode::Count)> s_cpu_fastmem_mode_display_names = {
  "Disabled (Slowest)", "MMap (Hardware, Fastest, 64-Bit Only)", "LUT (Faster)"};

// Holds a text for renderers that this build may be unable to create, so a file naming one still
// parses. FixIncompatibleSettings replaces the value afterwards.
constexpr std::array<const char*, static_cast<size_t>(GPURenderer::Count)> s_gpu_renderer_names = {
  "Automatic", "D3D11", "D3D12", "Vulkan", "OpenGL", "Software"};
constexpr std::array<const char*, static_cast<size_t>(GPURenderer::Count)> s_gpu_renderer_display_names = {
  "Automatic", "Direct3D 11", "Direct3D 12", "Vulkan", "OpenGL", "Software"};

constexpr std::array<const char*, static_cast<size_t>(GPUTextureFilter::Count)> s_texture_filter_names = {
  "Nearest", "Bilinear", "BilinearBinAlpha", "JINC2", "JINC2BinAlpha", "xBR", "xBRBinAlpha"};

constexpr std::array<const char*, static_cast<size_t>(GPUTextureFilter::Count)> s_texture_filter_display_names = {
  "Nearest-Neighbor",      "Bilinear",
  "Bilinear (No Edge Blending)", "JINC2 (Slow)",
  "JINC2 (Slow, No Edge Blending)", "xBR (Very Slow)",
  "xBR (Very Slow, No Edge Blending)"};

constexpr std::array<const char*, static_cast<size_t>(GPULineDetectMode::Count)> s_line_detect_mode_names = {
  "Disabled", "Quads", "BasicTriangles", "AggressiveTriangles"};
constexpr std::array<const char*, static_cast<size_t>(GPULineDetectMode::Count)> s_line_detect_mode_display_names = {
  "Disabled", "Quads", "Triangles (Basic)", "Triangles (Aggressive)"};

constexpr std::array<const char*, static_cast<size_t>(GPUDownsampleMode::Count)> s_downsample_mode_names = {
  "Disabled", "Box", "Adaptive"};
constexpr std::array<const char*, static_cast<size_t>(GPUDownsampleMode::Count)> s_downsample_mode_display_names = {
  "Disabled", "Box (Downsample 3D/Smooth All)", "Adaptive (Preserve 3D/Smooth 2D)"};

constexpr std::array<const char*, static_cast<size_t>(GPUWireframeMode::Count)> s_wireframe_mode_names = {
  "Disabled", "OverlayWireframe", "OnlyWireframe"};
constexpr std::array<const char*, static_cast<size_t>(GPUWireframeMode::Count)> s_wireframe_mode_display_names = {
  "Disabled", "Overlay Wireframe", "Only Wireframe"};

constexpr std::array<const char*, static_cast<size_t>(DisplayDeinterlacingMode::Count)> s_deinterlacing_mode_names =
  {"Disabled", "Weave", "Blend", "Adaptive"};

constexpr std::array<const char*, static_cast<size_t>(DisplayCropMode::Count)> s_crop_mode_names = {
  "None", "Overscan", "Borders"};

// These texts do double duty as storage names and as the source texts for display, so rewording
// one for the user would also change what settings files must contain.
constexpr std::array<const char*, static_cast<size_t>(DisplayAspectRatio::Count)> s_aspect_ratio_names = {
  "Auto (Game Native)", "Stretch To Fill", "Custom", "4:3", "16:9", "19:9", "20:9", "PAR 1:1"};
// Width divided by height for the entries that have a fixed ratio, such as 16:9 giving about 1.78.
// The value -1 marks those without one: automatic, stretch, custom and PAR 1:1. A caller has to
// handle these before using the number as a ratio.
constexpr std::array<float, static_cast<size_t>(DisplayAspectRatio::Count)> s_aspect_ratio_values = {
  -1.0f, -1.0f, -1.0f, 4.0f / 3.0f, 16.0f / 9.0f, 19.0f / 9.0f, 20.0f / 9.0f, -1.0f};

constexpr std::array<const char*, static_cast<size_t>(DisplayAlignment::Count)> s_alignment_names = {
  "LeftOrTop", "Center", "RightOrBottom"};

constexpr std::array<const char*, static_cast<size_t>(DisplayRotation::Count)> s_rotation_names = {
  "Normal", "Rotate90", "Rotate180", "Rotate270"};

constexpr std::array<const char*, static_cast<size_t>(DisplayScalingMode::Count)> s_scaling_names = {
  "Nearest", "NearestInteger", "BilinearSmooth", "BilinearSharp", "BilinearInteger", "SGSR1", "NIS", "FSR1"};

constexpr std::array<const char*, static_cast<size_t>(DisplayExclusiveFullscreenControl::Count)>
  s_exclusive_fullscreen_control_names = {"Automatic", "Disallowed", "Allowed"};

constexpr std::array<const char*, static_cast<size_t>(DisplayScreenshotMode::Count)> s_screenshot_mode_names = {
  "ScreenResolution", "InternalResolution", "UncorrectedInternalResolution"};

constexpr std::array<const char*, static_cast<size_t>(DisplayScreenshotFormat::Count)> s_screenshot_format_names = {
  "PNG", "JPEG", "WebP"};
// File name endings without the dot. They are kept apart from the storage names because they
// differ: the format stored as JPEG uses the ending jpg.
constexpr std::array<const char*, static_cast<size_t>(DisplayScreenshotFormat::Count)>
  s_screenshot_format_extensions = {"png", "jpg", "webp"};

constexpr std::array<const char*, static_cast<size_t>(DisplayDeinterlacingMode::Count)>
  s_deinterlacing_mode_display_names = {"Disabled (Flickering)", "Weave (Combing)", "Blend (Blur)",
                                        "Adaptive (FastMAD)"};
constexpr std::array<const char*, static_cast<size_t>(DisplayCropMode::Count)> s_crop_mode_display_names = {
  "None", "Only Overscan Area", "All Borders"};
constexpr std::array<const char*, static_cast<size_t>(DisplayScalingMode::Count)> s_scaling_display_names = {
  "Nearest-Neighbor",         "Nearest-Neighbor (Integer)", "Bilinear (Smooth)",
  "Bilinear (Sharp)",         "Bilinear (Integer)",         "Snapdragon GSR 1 (SGSR1)",
  "NVIDIA Image Scaling (NIS)", "AMD FidelityFX Super Resolution 1 (FSR1)"};
constexpr std::array<const char*, static_cast<size_t>(DisplayAlignment::Count)> s_alignment_display_names = {
  "Left / Top", "Center", "Right / Bottom"};
constexpr std::array<const char*, static_cast<size_t>(DisplayRotation::Count)> s_rotation_display_names = {
  "No Rotation", "Rotate 90° (Clockwise)", "Rotate 180° (Vertical Flip)", "Rotate 270° (Clockwise)"};
constexpr std::array<const char*, static_cast<size_t>(DisplayScreenshotMode::Count)>
  s_screenshot_mode_display_names = {"Screen Resolution", "Internal Resolution",
                                     "Internal Resolution (Aspect Uncorrected)"};

constexpr std::array<const char*, static_cast<size_t>(CDROMMechaconVersion::Count)> s_mechacon_version_names = {
  "VC0A", "VC0B", "VC1A", "VC1B", "VD1", "VC2", "VC1", "VC2J", "VC2A", "VC2B", "VC3A", "VC3B", "VC3C"};

constexpr std::array<const char*, static_cast<size_t>(SaveStateCompressionMode::Count)>
  s_save_state_compression_names = {"Uncompressed", "DeflateLow", "DeflateDefault", "DeflateHigh",
                                    "ZstLow",       "ZstDefault", "ZstHigh"};

constexpr std::array<const char*, static_cast<size_t>(ArcadeOutputProtocol::Count)> s_arcade_output_protocol_names = {
  "Win32", "TCP", "Both"};


// The order runs from least to most output, and GetEffectiveLogLevel depends on the same order of
// the enum values when it takes a minimum or maximum.
constexpr std::array<const char*, static_cast<size_t>(LOGLEVEL::Count)> s_log_level_names = {
  "None", "Error", "Warning", "Info", "Verbose", "Dev", "Debug", "Trace"};
constexpr std::array<const char*, static_cast<size_t>(LOGLEVEL::Count)> s_log_level_display_names = {
  "None", "Error", "Warning", "Information", "Verbose", "Developer", "Debug", "Trace"};

using NameMatch = NameTable::Match;

using NameTable::Names;

// Looks up the translation of a display text by context and source text. The value indexes the
// array directly without a range check, so it must be a real enum value and not Count. Rewording a
// display text also changes the lookup key, so its translations have to be stored under the new
// text.
template<typename E>
const char* GetDisplayName(Names names, E value, std::string_view context)
{
  // Translations are stored NUL-terminated and never move or change.
  return Host::LookupTranslationString(context, names[static_cast<size_t>(value)]).data();
}

} // namespace

// The settings table. One list of keys drives loading, saving and the defaults,
// so a key is always read and written under the same name.
namespace {

// When Settings::Save writes a key.
enum class Saved : u8
{
  // Written to the base settings and to per-game settings alike.
  Always,
  Base, // only into the base settings (per_game false)
  Game, // only into per-game settings
  // Load still reads such a key, but Save leaves whatever the store holds untouched. Somebody who
  // wants to change it has to write the store directly.
  Never,
};

// Identifies one stored value and says in which kind of save it is written. Only the saver looks
// at the last field; the loader reads a key from whichever store it is given, so a base-only key
// present in a per-game store is still read.
struct Key
{
  const char* section;
  const char* name;
  // Entries that name only section and key are saved in both kinds of store.
  Saved saved = Saved::Always;
};

// Chooses between the signed and the unsigned integer calls of the settings store. Reading and
// writing are chosen separately, because some keys are read as signed but written as unsigned.
enum class IntText : u8
{
  Signed,
  Unsigned,
};

// How an integer key is read and written, and the values it accepts: without a range, those of the
// member's type; a value outside them gives the key's default.
struct IntRule
{
  IntText read = IntText::Signed;
  IntText write = IntText::Signed;
  // Left empty, the limits come from the member's type when the key is read. It is checked on
  // loading only; the saver writes the member as it stands.
  std::optional<SettingsIntRange> range;

  // The type has to be passed explicitly because the rule itself does not know its member. For a
  // u8 member without a range this gives 0 to 255, for an s8 member -128 to 127, which ensures
  // that the later cast to the member's type loses nothing.
  template<typename T>
  SettingsIntRange RangeFor() const
  {
    return range.value_or(SettingsIntRange{std::numeric_limits<T>::min(), std::numeric_limits<T>::max()});
  }
};

// A value outside the range is refused and the key's default is used. With Ranged(1, 10000) and a
// default of 10, as for the rewind slots, a stored 20000 gives 10, not 10000.
constexpr IntRule Ranged(s64 min, s64 max, IntText read = IntText::Signed, IntText write = IntText::Signed)
{
  return IntRule{read, write, SettingsIntRange{min, max}};
}

// Keys whose values have always been clamped into their range rather than refused.
constexpr IntRule Clamped(s64 min, s64 max, IntText read = IntText::Signed, IntText write = IntText::Signed)
{
  // The third field of the range turns clamping on. With Clamped(1, 100) a stored 150 becomes 100,
  // where Ranged would fall back to the key's default.
  return IntRule{read, write, SettingsIntRange{min, max, true}};
}

// Sample counts: the powers of two from 1 to 16.
constexpr IntRule SAMPLE_COUNT{IntText::Signed, IntText::Signed, SettingsIntRange{1, 16, false, true}};

// Without a range a float key takes any finite value.
constexpr SettingsFloatRange ANY_FLOAT{-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
// 1.0 is full speed, 0 unlimited.
constexpr SettingsFloatRange SPEED_RANGE{0.0f, 10.0f};

// Percent.
constexpr IntRule VOLUME_RANGE = Ranged(0, 200, IntText::Unsigned, IntText::Unsigned);

// A legacy key consulted when its successor is absent.
struct LegacyKey
{
  // Where the old value is looked for. Its saved field plays no part, since a legacy key is only
  // read.
  Key key;
  // Turns the old number into the new meaning. It receives no value when the legacy key exists but
  // cannot be read as an integer, so it has to choose a result for that case too. The result is
  // cast to the member's type without a further range check and must already lie in the new key's
  // range.
  s32 (*convert)(std::optional<s32> legacy_value);
};

// Maps the old position to a mode of 0 or 1: position 0 gives mode 0, while another number, or
// text that is not a number, gives mode 1.
s32 LEDModeFromLegacyPosition(std::optional<s32> position)
{
  return (!position.has_value() || position.value() != 0) ? 1 : 0;
}

// The legacy range -18..24 maps onto -30..12.
s32 GainFromLegacyCabinetGain(std::optional<s32> gain)
{
  // Clamping comes before the shift, which keeps the result within the new key's limits. An old 0
  // becomes -12, an old 24 becomes 12, and an old -40 is first raised to -18 and becomes -30. An
  // unreadable value gives 0.
  return gain.has_value() ? (std::clamp(gain.value(), -18, 24) - 12) : 0;
}

// The file holds the depth threshold in steps of 1/4096, while the member holds the scaled
// fraction. The default of 300 steps is 300 / 4096, about 0.0732.
constexpr float PGXP_DEPTH_THRESHOLD_UNIT = 1.0f / 4096.0f;
constexpr float PGXP_DEPTH_THRESHOLD_DEFAULT_UNITS = 300.0f;

// Calls one visitor method per entry. S is const Settings when saving and plain Settings
// otherwise, and the visitors have to offer the same set of methods with compatible parameters.
// Entries are visited in the order written, and some depend on it. A member that is not listed is
// neither loaded, saved nor given a default here; cpu_overclock_active is one of those and is
// derived by the callers.
template<typename S, typename V>
void VisitSettingsTable(S& s, V& v)
{
  using enum Saved;

  v.Enum(Key{"Console", "Region"}, s.region, ConsoleRegion::Auto, s_console_region_names);
  v.Bool(Key{"Console", "Enable8MBRAM"}, s.enable_8mb_ram, false);

  v.Float(Key{"Main", "EmulationSpeed"}, s.emulation_speed, 1.0f, SPEED_RANGE);
  // The default of 0 means unlimited, unlike the emulation speed above, which starts at 1.0 for
  // full speed.
  v.Float(Key{"Main", "FastForwardSpeed"}, s.fast_forward_speed, 0.0f, SPEED_RANGE);
  v.Float(Key{"Main", "TurboSpeed"}, s.turbo_speed, 0.0f, SPEED_RANGE);
  v.Bool(Key{"Main", "SyncToHostRefreshRate", Base}, s.sync_to_host_refresh_rate, false);
  v.Bool(Key{"Main", "IncreaseTimerResolution", Base}, s.increase_timer_resolution, true);
  v.Bool(Key{"Main", "InhibitScreensaver", Base}, s.inhibit_screensaver, true);
  v.Bool(Key{"Main", "StartPaused", Base}, s.start_paused, false);
  v.Bool(Key{"Main", "StartFullscreen", Base}, s.start_fullscreen, false);
  v.Bool(Key{"Main", "PauseOnFocusLoss", Base}, s.pause_on_focus_loss, false);
  v.Bool(Key{"Main", "PauseOnControllerDisconnection", Base}, s.pause_on_controller_disconnection, false);
  v.Bool(Key{"Main", "SaveStateOnExit", Base}, s.save_state_on_exit, false);
  v.Bool(Key{"Main", "CreateSaveStateBackups", Base}, s.create_save_state_backups, true);
  v.Bool(Key{"Main", "ConfirmPowerOff", Base}, s.confirm_power_off, true);
  v.Bool(Key{"Main", "LoadDevicesFromSaveStates"}, s.load_devices_from_save_states, false);
  // Read from the store but not written back by Save, as with the next entry. A Settings object
  // changed in memory therefore cannot alter these two switches in the file.
  v.Bool(Key{"Main", "ApplyCompatibilitySettings", Never}, s.apply_compatibility_settings, true);
  v.Bool(Key{"Main", "ApplyGameSettings", Never}, s.apply_game_settings, true);
  v.Bool(Key{"Console", "EnableCheats"}, s.enable_cheats, false);
  v.Bool(Key{"Main", "DisableAllEnhancements"}, s.disable_all_enhancements, false);
  v.Bool(Key{"Main", "EnableDiscordPresence", Base}, s.enable_discord_presence, false);
  v.Bool(Key{"Main", "RewindEnable"}, s.rewind_enable, false);
  v.Float(Key{"Main", "RewindFrequency"}, s.rewind_save_frequency, 10.0f, SettingsFloatRange{0.0f, 3600.0f});
  v.Int(Key{"Main", "RewindSaveSlots"}, s.rewind_save_slots, 10, Ranged(1, 10000));
  v.Int(Key{"Main", "RunaheadFrameCount"}, s.runahead_frames, 0, Ranged(0, 10));
  v.Enum(Key{"Main", "SaveStateCompression", Base}, s.save_state_compression, SaveStateCompressionMode::ZstDefault,
         s_save_state_compression_names);

  // The per-machine options are written only when saving per-game settings, so saving the base
  // settings leaves these keys alone. Loading does not make that distinction.
  v.Bool(Key{"ArcadeMachine", "CryptKillerStereo", Game}, s.arcade_crypt_killer_stereo, true);
  v.Bool(Key{"ArcadeMachine", "CryptKillerEndlessStages", Game}, s.arcade_crypt_killer_endless_stages, false);
  v.Bool(Key{"ArcadeMachine", "CryptKillerMirror", Game}, s.arcade_crypt_killer_mirror, false);
  v.Bool(Key{"ArcadeMachine", "CryptKillerWoofer", Game}, s.arcade_crypt_killer_woofer, false);
  v.Bool(Key{"ArcadeMachine", "CryptKillerThreePlayers", Game}, s.arcade_crypt_killer_three_players, true);
  v.Bool(Key{"ArcadeMachine", "CryptKillerCommonCoinMechanism", Game}, s.arcade_crypt_killer_common_coin_mechanism,
         true);
  v.Bool(Key{"ArcadeMachine", "NamcoSystem11DIPTest", Game}, s.arcade_namco_system11_dip_test, false);
  v.Bool(Key{"ArcadeMachine", "NamcoSystem11DIPFreeze", Game}, s.arcade_namco_system11_dip_freeze, false);
  v.Bool(Key{"ArcadeMachine", "NamcoSystem12CyberLeadLEDHardwareEnabled", Game},
         s.arcade_namco_system12_cyber_lead_led_hardware_enabled, false);
  // Does nothing on loading. On a per-game save it deletes the key, so old files lose it the next
  // time they are written.
  v.Remove(Key{"ArcadeMachine", "NamcoCyberLeadCabinet", Game});
  // Takes no default argument: when neither this key nor the legacy one is present, the member
  // becomes 0. When this key exists, the legacy key is ignored.
  v.IntWithLegacy(Key{"ArcadeMachine", "NamcoSystem12CyberLeadLEDMode", Game},
                  s.arcade_namco_system12_cyber_lead_led_mode, Clamped(0, 3),
                  LegacyKey{Key{"ArcadeMachine", "NamcoSystem12CyberLeadLEDPosition"}, &LEDModeFromLegacyPosition});
  // The default is spelled u8{2} because the visitors deduce one type from both the member and the
  // default. A plain 2 would be an int and would not compile against a u8 member.
  v.Int(Key{"ArcadeMachine", "NamcoSystem12CyberLeadLEDSize", Game}, s.arcade_namco_system12_cyber_lead_led_size,
        u8{2}, Clamped(1, 3));
  v.Int(Key{"ArcadeMachine", "NamcoSystem12CyberLeadLEDColor", Game}, s.arcade_namco_system12_cyber_lead_led_color,
        u8{0}, Clamped(0, 8));
  v.String(Key{"ArcadeMachine", "NamcoSystem12CyberLeadLEDMonitor", Game},
           s.arcade_namco_system12_cyber_lead_led_monitor, "");
  v.Bool(Key{"ArcadeMachine", "NamcoSystem12CyberLeadLEDBorderlessFullscreen", Game},
         s.arcade_namco_system12_cyber_lead_led_borderless_fullscreen, false);
  v.Bool(Key{"ArcadeMachine", "SonyZNBIOSServiceMode", Game}, s.arcade_sony_zn_bios_service_mode, false);
  v.Bool(Key{"ArcadeMachine", "SonyZNGameTestMode", Game}, s.arcade_sony_zn_game_test_mode, false);
  v.Bool(Key{"ArcadeMachine", "VideoSystemZN1BIOSServiceMode", Game}, s.arcade_video_system_zn1_bios_service_mode,
         false);
  v.Bool(Key{"ArcadeMachine", "VideoSystemZN1TestMode", Game}, s.arcade_video_system_zn1_test_mode, false);
  v.Bool(Key{"ArcadeMachine", "VideoSystemZN1Save", Game}, s.arcade_video_system_zn1_save, true);
  v.Int(Key{"ArcadeMachine", "BustAMove2Region", Game}, s.arcade_bust_a_move2_region, u8{3}, Clamped(0, 3));

  v.Bool(Key{"SystemLink", "Enabled", Base}, s.system_link_enabled, false);
  // Read as signed but written as unsigned. Within 1 to 4 both forms give the same text, so the
  // difference does not show in the file.
  v.Int(Key{"SystemLink", "CabinetID", Base}, s.system_link_cabinet_id, u8{1},
        Clamped(1, 4, IntText::Signed, IntText::Unsigned));
  // The upper limit is the largest value that a u16 member can hold. A stored 0 is raised to 1, so
  // loading does not produce port 0.
  v.Int(Key{"SystemLink", "Port", Base}, s.system_link_port, u16{19702},
        Clamped(1, 65535, IntText::Signed, IntText::Unsigned));
  v.String(Key{"SystemLink", "ServerAddress", Base}, s.system_link_server_address, "127.0.0.1");
  v.Bool(Key{"SystemLink", "AllowRemoteCabinets", Base}, s.system_link_allow_remote_cabinets, false);
  v.Bool(Key{"ArcadeOutput", "Enabled", Base}, s.arcade_output_enabled, false);
  // Window messages do not exist on this platform: TCP when the key is absent; an unknown text still
  // selects window messages.
  v.Enum(Key{"ArcadeOutput", "Protocol", Base}, s.arcade_output_protocol, ArcadeOutputProtocol::TCP,
         s_arcade_output_protocol_names, NameMatch::Exact, ArcadeOutputProtocol::Win32);
  v.Bool(Key{"ArcadeOutput", "AllowRemoteClients", Base}, s.arcade_output_allow_remote_clients, false);

  v.Enum(Key{"CPU", "ExecutionMode"}, s.cpu_execution_mode, CPUExecutionMode::Recompiler,
         s_cpu_execution_mode_names);
  v.Enum(Key{"CPU", "FastmemMode"}, s.cpu_fastmem_mode, CPUFastmemMode::MMap, s_cpu_fastmem_mode_names);
  // The text is signed, so the upper limit is that of s32 although the member is unsigned; a
  // larger value would be cast to a negative number when saved. The lower limit of 1, shared with
  // the denominator below, keeps a loaded ratio from having a zero in it.
  v.Int(Key{"CPU", "OverclockNumerator"}, s.cpu_overclock_numerator, 1u,
        Clamped(1, std::numeric_limits<s32>::max()));
  v.Int(Key{"CPU", "OverclockDenominator"}, s.cpu_overclock_denominator, 1u,
        Clamped(1, std::numeric_limits<s32>::max()));
  v.Bool(Key{"CPU", "OverclockEnable"}, s.cpu_overclock_enable, false);
  v.Bool(Key{"CPU", "RecompilerMemoryExceptions"}, s.cpu_recompiler_memory_exceptions, false);
  v.Bool(Key{"CPU", "RecompilerBlockLinking"}, s.cpu_recompiler_block_linking, true);
  v.Bool(Key{"CPU", "RecompilerICache"}, s.cpu_recompiler_icache, false);

  v.Enum(Key{"GPU", "Renderer"}, s.gpu_renderer, GPURenderer::Automatic, s_gpu_renderer_names);
  v.String(Key{"GPU", "Adapter"}, s.gpu_adapter, "");
  // 0 follows the window size.
  v.Int(Key{"GPU", "ResolutionScale"}, s.gpu_resolution_scale, u8{1}, Ranged(0, 16));
  // Accepts 1, 2, 4, 8 and 16. A stored 3 is not a power of two and a stored 32 is too large, and
  // as this rule does not clamp, both give the default of 1.
  v.Int(Key{"GPU", "Multisamples"}, s.gpu_multisamples, u8{1}, SAMPLE_COUNT);
  v.Bool(Key{"GPU", "UseThread"}, s.gpu_use_thread, true);
  v.Bool(Key{"GPU", "UseSoftwareRendererForReadbacks"}, s.gpu_use_software_renderer_for_readbacks, false);
  v.Bool(Key{"GPU", "ThreadedPresentation"}, s.gpu_threaded_presentation, false);
  v.Bool(Key{"GPU", "UseDebugDevice", Base}, s.gpu_use_debug_device, false);
  v.Bool(Key{"GPU", "DisableShaderCache", Base}, s.gpu_disable_shader_cache, false);
  v.Bool(Key{"GPU", "DisableDualSourceBlend", Base}, s.gpu_disable_dual_source_blend, false);
  v.Bool(Key{"GPU", "DisableFramebufferFetch", Base}, s.gpu_disable_framebuffer_fetch, false);
  v.Bool(Key{"GPU", "DisableTextureBuffers", Base}, s.gpu_disable_texture_buffers, false);
  v.Bool(Key{"GPU", "DisableTextureCopyToSelf", Base}, s.gpu_disable_texture_copy_to_self, false);
  v.Bool(Key{"GPU", "DisableMemoryImport", Base}, s.gpu_disable_memory_import, false);
  v.Bool(Key{"GPU", "DisableRasterOrderViews", Base}, s.gpu_disable_raster_order_views, false);
  v.Bool(Key{"GPU", "PerSampleShading"}, s.gpu_per_sample_shading, false);
  v.Bool(Key{"GPU", "TrueColor"}, s.gpu_true_color, false);
  v.Bool(Key{"GPU", "Debanding"}, s.gpu_debanding, false);
  v.Bool(Key{"GPU", "ScaledDithering"}, s.gpu_scaled_dithering, true);
  v.Bool(Key{"GPU", "ForceRoundTextureCoordinates"}, s.gpu_force_round_texcoords, false);
  v.Bool(Key{"GPU", "AccurateBlending"}, s.gpu_accurate_blending, false);
  v.Bool(Key{"GPU", "DisableInterlacing"}, s.gpu_disable_interlacing, false);
  v.Bool(Key{"GPU", "ForceNTSCTimings"}, s.gpu_force_ntsc_timings, false);
  v.Bool(Key{"GPU", "WidescreenHack"}, s.gpu_widescreen_hack, false);
  v.Bool(Key{"GPU", "PGXPEnable"}, s.gpu_pgxp_enable, false);
  v.Bool(Key{"GPU", "PGXPCulling"}, s.gpu_pgxp_culling, true);
  v.Bool(Key{"GPU", "PGXPTextureCorrection"}, s.gpu_pgxp_texture_correction, true);
  v.Bool(Key{"GPU", "PGXPColorCorrection"}, s.gpu_pgxp_color_correction, false);
  v.Bool(Key{"GPU", "PGXPVertexCache"}, s.gpu_pgxp_vertex_cache, false);
  v.Bool(Key{"GPU", "PGXPCPU"}, s.gpu_pgxp_cpu, false);
  v.Bool(Key{"GPU", "PGXPPreserveProjFP"}, s.gpu_pgxp_preserve_proj_fp, false);
  v.Bool(Key{"GPU", "PGXPDepthBuffer"}, s.gpu_pgxp_depth_buffer, false);
  v.Bool(Key{"GPU", "PGXPDisableOn2DPolygons"}, s.gpu_pgxp_disable_2d, false);
  v.Enum(Key{"GPU", "TextureFilter"}, s.gpu_texture_filter, GPUTextureFilter::Nearest, s_texture_filter_names);
  // Has to stay after the TextureFilter entry. The visitors read the fallback member at this
  // moment, so moving this line up would take the filter's previous value and not the one just
  // loaded.
  v.EnumOrFallback(Key{"GPU", "SpriteTextureFilter"}, s.gpu_sprite_texture_filter, s.gpu_texture_filter,
                   s_texture_filter_names);
  v.Enum(Key{"GPU", "LineDetectMode"}, s.gpu_line_detect_mode, GPULineDetectMode::Disabled,
         s_line_detect_mode_names);
  v.Enum(Key{"GPU", "DownsampleMode"}, s.gpu_downsample_mode, GPUDownsampleMode::Disabled, s_downsample_mode_names);
  v.Int(Key{"GPU", "DownsampleScale"}, s.gpu_downsample_scale, u8{1},
        Ranged(1, 32, IntText::Unsigned, IntText::Unsigned));
  v.Enum(Key{"GPU", "WireframeMode"}, s.gpu_wireframe_mode, GPUWireframeMode::Disabled, s_wireframe_mode_names);

  v.Enum(Key{"Display", "DeinterlacingMode"}, s.display_deinterlacing_mode, DisplayDeinterlacingMode::Disabled,
         s_deinterlacing_mode_names);
  v.Enum(Key{"Display", "CropMode"}, s.display_crop_mode, DisplayCropMode::Overscan, s_crop_mode_names);
  v.Enum(Key{"Display", "AspectRatio"}, s.display_aspect_ratio, DisplayAspectRatio::AutoGameNative,
         s_aspect_ratio_names);
  v.Enum(Key{"Display", "Alignment"}, s.display_alignment, DisplayAlignment::Center, s_alignment_names);
  v.Enum(Key{"Display", "Rotation"}, s.display_rotation, DisplayRotation::Normal, s_rotation_names);
  v.Enum(Key{"Display", "Scaling"}, s.display_scaling, DisplayScalingMode::BilinearSmooth, s_scaling_names);
  v.Enum(Key{"Display", "ExclusiveFullscreenControl"}, s.display_exclusive_fullscreen_control,
         DisplayExclusiveFullscreenControl::Automatic, s_exclusive_fullscreen_control_names);
  v.Enum(Key{"Display", "ScreenshotMode"}, s.display_screenshot_mode, DisplayScreenshotMode::ScreenResolution,
         s_screenshot_mode_names);
  v.Enum(Key{"Display", "ScreenshotFormat"}, s.display_screenshot_format, DisplayScreenshotFormat::PNG,
         s_screenshot_format_names);
  v.Int(Key{"Display", "ScreenshotQuality"}, s.display_screenshot_quality, u8{85},
        Clamped(1, 100, IntText::Unsigned, IntText::Unsigned));
  // A minimum of 1 for both parts means a ratio computed from loaded values is not a division by
  // zero. The defaults of 4 and 3 give 4:3.
  v.Int(Key{"Display", "CustomAspectRatioNumerator"}, s.display_aspect_ratio_custom_numerator, u16{4},
        Clamped(1, 65535));
  v.Int(Key{"Display", "CustomAspectRatioDenominator"}, s.display_aspect_ratio_custom_denominator, u16{3},
        Clamped(1, 65535));
  v.String(Key{"Display", "BezelPath"}, s.display_bezel_path, "");
  // These four offsets pass no rule, so the limits are those of the member's type: -32768 to 32767
  // for the two active offsets and -128 to 127 for the two line offsets. A value beyond them gives
  // 0 and is not clamped.
  v.Int(Key{"Display", "ActiveStartOffset"}, s.display_active_start_offset, s16{0});
  v.Int(Key{"Display", "ActiveEndOffset"}, s.display_active_end_offset, s16{0});
  v.Int(Key{"Display", "LineStartOffset"}, s.display_line_start_offset, s8{0});
  v.Int(Key{"Display", "LineEndOffset"}, s.display_line_end_offset, s8{0});
  // The crops are one-sided and cannot be negative, while the offset below may go either way.
  // Out-of-range values stop at the nearest limit, so a stored 100 gives 64.
  v.Int(Key{"Display", "ArcadeMonitorCropTop"}, s.display_arcade_monitor_crop_top, u8{0}, Clamped(0, 64));
  v.Int(Key{"Display", "ArcadeMonitorCropBottom"}, s.display_arcade_monitor_crop_bottom, u8{0}, Clamped(0, 64));
  v.Int(Key{"Display", "ArcadeMonitorOffsetX"}, s.display_arcade_monitor_offset_x, s8{0}, Clamped(-64, 64));
  v.Bool(Key{"Display", "OptimalFramePacing"}, s.display_optimal_frame_pacing, false);
  v.Bool(Key{"Display", "PreFrameSleep"}, s.display_pre_frame_sleep, false);
  v.Bool(Key{"Display", "SkipPresentingDuplicateFrames"}, s.display_skip_presenting_duplicate_frames, false);
  v.Bool(Key{"Display", "VSync"}, s.display_vsync, false);
  v.Bool(Key{"Display", "DisableMailboxPresentation"}, s.display_disable_mailbox_presentation, false);
  v.Bool(Key{"Display", "Force4_3For24Bit"}, s.display_force_4_3_for_24bit, false);
  v.Bool(Key{"Display", "BezelEnabled"}, s.display_bezel_enabled, false);
  v.Bool(Key{"GPU", "ChromaSmoothing24Bit"}, s.gpu_24bit_chroma_smoothing, false);
  v.Bool(Key{"Display", "ShowOSDMessages", Base}, s.display_show_osd_messages, true);
  v.Bool(Key{"Display", "ShowFPS", Base}, s.display_show_fps, false);
  v.Bool(Key{"Display", "ShowSpeed", Base}, s.display_show_speed, false);
  v.Bool(Key{"Display", "ShowGPUStatistics", Base}, s.display_show_gpu_stats, false);
  v.Bool(Key{"Display", "ShowResolution", Base}, s.display_show_resolution, false);
  v.Bool(Key{"Display", "ShowLatencyStatistics", Base}, s.display_show_latency_stats, false);
  v.Bool(Key{"Display", "ShowCPU", Base}, s.display_show_cpu_usage, false);
  v.Bool(Key{"Display", "ShowGPU", Base}, s.display_show_gpu_usage, false);
  v.Bool(Key{"Display", "ShowFrameTimes", Base}, s.display_show_frame_times, false);
  v.Bool(Key{"Display", "ShowStatusIndicators", Base}, s.display_show_status_indicators, true);
  v.Bool(Key{"Display", "ShowInputs", Base}, s.display_show_inputs, false);
  v.Bool(Key{"Display", "ShowEnhancements", Base}, s.display_show_enhancements, false);
  v.Bool(Key{"Display", "StretchVertically"}, s.display_stretch_vertically, false);
  v.Float(Key{"Display", "PreFrameSleepBuffer"}, s.display_pre_frame_sleep_buffer, 2.0f,
          SettingsFloatRange{0.0f, 100.0f});
  v.Float(Key{"Display", "OSDScale", Base}, s.display_osd_scale, 100.0f, SettingsFloatRange{25.0f, 500.0f});
  v.Float(Key{"GPU", "PGXPTolerance"}, s.gpu_pgxp_tolerance, -1.0f, SettingsFloatRange{-1.0f, 100.0f});
  // The range applies to the number in the file, before scaling. File values 0 to 4096 thus give a
  // member between 0.0 and 1.0.
  v.ScaledFloat(Key{"GPU", "PGXPDepthClearThreshold"}, s.gpu_pgxp_depth_clear_threshold,
                PGXP_DEPTH_THRESHOLD_DEFAULT_UNITS, PGXP_DEPTH_THRESHOLD_UNIT, SettingsFloatRange{0.0f, 4096.0f});

  // Without a rule the whole u8 range counts as valid: 0 and 255 are accepted, while 256 gives the
  // default of 8.
  v.Int(Key{"CDROM", "ReadaheadSectors"}, s.cdrom_readahead_sectors, u8{8});
  v.Enum(Key{"CDROM", "MechaconVersion"}, s.cdrom_mechacon_version, CDROMMechaconVersion::VC1A,
         s_mechacon_version_names);
  v.Bool(Key{"CDROM", "RegionCheck"}, s.cdrom_region_check, false);
  v.Bool(Key{"CDROM", "LoadImageToRAM"}, s.cdrom_load_image_to_ram, false);
  v.Bool(Key{"CDROM", "LoadImagePatches"}, s.cdrom_load_image_patches, false);
  v.Bool(Key{"CDROM", "MuteCDAudio"}, s.cdrom_mute_cd_audio, false);
  v.Int(Key{"CDROM", "ReadSpeedup"}, s.cdrom_read_speedup, 1u);
  v.Int(Key{"CDROM", "SeekSpeedup"}, s.cdrom_seek_speedup, 1u);

  v.String(Key{"Audio", "Driver"}, s.audio_driver, "");
  v.String(Key{"Audio", "OutputDevice"}, s.audio_output_device, "");
  // Hands over the group of stream options at once. AudioStreamParameters names its own keys, so
  // they do not appear in this table and follow neither the Saved rules nor the ranges used here.
  v.AudioParameters("Audio", s.audio_stream_parameters);
  v.Int(Key{"Audio", "OutputVolume"}, s.audio_output_volume, 100u, VOLUME_RANGE);
  v.Int(Key{"Audio", "FastForwardVolume"}, s.audio_fast_forward_volume, 100u, VOLUME_RANGE);
  // A file that only has the old cabinet gain is converted, so an old 12 arrives here as 0. Once
  // the new key has been saved it takes precedence over the old one.
  v.IntWithLegacy(Key{"Audio", "ArcadeGainAdjustmentDB"}, s.audio_arcade_gain_adjustment_db, Clamped(-30, 12),
                  LegacyKey{Key{"Audio", "ArcadeCabinetGainDB"}, &GainFromLegacyCabinetGain});
  // Comes after the entry that converts the old gain. Loading leaves the old key in place, and a
  // save deletes it once the line above has written the new one.
  v.Remove(Key{"Audio", "ArcadeCabinetGainDB"});
  // The names come from the audio code, not from an array in this file, and are matched exactly,
  // whereas most enum entries here ignore case.
  v.Enum(Key{"Audio", "Backend"}, s.audio_backend, AudioBackend::Cubeb, AudioStream::GetBackendNames(), NameMatch::Exact);
  v.Bool(Key{"Audio", "OutputMuted"}, s.audio_output_muted, false);

  v.Bool(Key{"Hacks", "UseOldMDECRoutines"}, s.use_old_mdec_routines, false);
  v.Bool(Key{"Hacks", "ExportSharedMemory"}, s.export_shared_memory, false);
  v.Int(Key{"Hacks", "DMAMaxSliceTicks", Base}, s.dma_max_slice_ticks, 1000, Ranged(1, 10000));
  v.Int(Key{"Hacks", "DMAHaltTicks", Base}, s.dma_halt_ticks, 100, Ranged(1, 10000));
  v.Int(Key{"Hacks", "GPUFIFOSize", Base}, s.gpu_fifo_size, 16, Ranged(16, 4096));
  v.Int(Key{"Hacks", "GPUMaxRunAhead", Base}, s.gpu_max_run_ahead, 128, Ranged(0, 1000));

  v.Bool(Key{"BIOS", "TTYLogging"}, s.bios_tty_logging, false);
  v.Bool(Key{"BIOS", "PatchFastBoot"}, s.bios_patch_fast_boot, false);

  // Only the saver acts on this, so reading a store does not move the old input sections and their
  // keys stay where they are until the next save or clear.
  v.MigrateLegacyInput();

  v.Bool(Key{"Cheevos", "Enabled"}, s.achievements_enabled, false);
  v.Bool(Key{"Cheevos", "ChallengeMode"}, s.achievements_hardcore_mode, false);
  v.Bool(Key{"Cheevos", "Notifications"}, s.achievements_notifications, true);
  v.Bool(Key{"Cheevos", "LeaderboardNotifications"}, s.achievements_leaderboard_notifications, true);
  v.Bool(Key{"Cheevos", "SoundEffects"}, s.achievements_sound_effects, true);
  v.Bool(Key{"Cheevos", "Overlays"}, s.achievements_overlays, true);
  v.Bool(Key{"Cheevos", "EncoreMode"}, s.achievements_encore_mode, false);
  v.Bool(Key{"Cheevos", "SpectatorMode"}, s.achievements_spectator_mode, false);
  v.Bool(Key{"Cheevos", "UnofficialTestMode"}, s.achievements_unofficial_test_mode, false);
  v.Int(Key{"Cheevos", "NotificationsDuration"}, s.achievements_notification_duration, 5, Ranged(1, 60));
  v.Int(Key{"Cheevos", "LeaderboardsDuration"}, s.achievements_leaderboard_duration, 10, Ranged(1, 60));

  // The logging entries are written to the base settings only. UpdateLogSettings has to be called
  // after a change for them to reach the log.
  v.Enum(Key{"Logging", "LogLevel", Base}, s.log_level, LOGLEVEL::Info, s_log_level_names);
  v.String(Key{"Logging", "LogFilter", Base}, s.log_filter, "");
  v.Bool(Key{"Logging", "LogTimestamps", Base}, s.log_timestamps, true);
  v.Bool(Key{"Logging", "EnableDebugLogging", Base}, s.log_enable_debug, false);
  v.Bool(Key{"Logging", "LogToConsole", Base}, s.log_to_console, false);
  v.Bool(Key{"Logging", "LogToDebug", Base}, s.log_to_debug, false);
  v.Bool(Key{"Logging", "LogToWindow", Base}, s.log_to_window, false);
  v.Bool(Key{"Logging", "LogToFile", Base}, s.log_to_file, false);

  v.Bool(Key{"Debug", "ShowVRAM", Base}, s.debugging_show_vram, false);
  v.Bool(Key{"Debug", "DumpCPUToVRAMCopies", Base}, s.debugging_dump_cpu_to_vram_copies, false);
  v.Bool(Key{"Debug", "DumpVRAMToCPUCopies", Base}, s.debugging_dump_vram_to_cpu_copies, false);
  v.Bool(Key{"Debug", "EnableGDBServer", Never}, s.debugging_enable_gdb_server, false);
  // Loading gives 0 when the key is absent, while a newly constructed Settings holds
  // DEFAULT_GDB_SERVER_PORT, which the constructor sets after walking the table.
  v.Int(Key{"Debug", "GDBServerPort", Never}, s.debugging_gdb_server_port, u16{0});
  v.Bool(Key{"Debug", "ShowGPUState", Base}, s.debugging_show_gpu_state, false);
  v.Bool(Key{"Debug", "ShowCDROMState", Base}, s.debugging_show_cdrom_state, false);
  v.Bool(Key{"Debug", "ShowSPUState", Base}, s.debugging_show_spu_state, false);
  v.Bool(Key{"Debug", "ShowTimersState", Base}, s.debugging_show_timers_state, false);
  v.Bool(Key{"Debug", "ShowMDECState", Base}, s.debugging_show_mdec_state, false);
  v.Bool(Key{"Debug", "ShowDMAState", Base}, s.debugging_show_dma_state, false);
  v.Bool(Key{"Debug", "ShowArcadeOutputs", Base}, s.debugging_show_arcade_outputs, false);

  v.Bool(Key{"TextureReplacements", "EnableVRAMWriteReplacements"},
         s.texture_replacements_enable_vram_write_replacements, false);
  v.Bool(Key{"TextureReplacements", "PreloadTextures"}, s.texture_replacements_preload_textures, false);
  v.Bool(Key{"TextureReplacements", "DumpVRAMWrites"}, s.texture_replacements_dump_vram_writes, false);
  v.Bool(Key{"TextureReplacements", "DumpVRAMWriteForceAlphaChannel"},
         s.texture_replacements_dump_vram_write_force_alpha_channel, true);
  v.Int(Key{"TextureReplacements", "DumpVRAMWriteWidthThreshold"},
        s.texture_replacements_dump_vram_write_width_threshold, 128, Ranged(1, 1024));
  v.Int(Key{"TextureReplacements", "DumpVRAMWriteHeightThreshold"},
        s.texture_replacements_dump_vram_write_height_threshold, 128, Ranged(1, 512));
}

// The reading visitor. It fills members from a store and substitutes the default or fallback when
// a key is absent or its text cannot be used. Texts that are refused are noted in the caller's
// rejected list through the reader. With m_only set it limits itself to a single key, which is how
// IsStoredValueTaken tests one value.
class SettingsLoader
{
public:
  SettingsLoader(const SettingsInterface& si, std::vector<std::string>* rejected) : m_si(si), m_reader(si, rejected)
  {
  }
  // Reads the one key (section, name) alone and leaves the other members as they are.
  SettingsLoader(const SettingsInterface& si, std::vector<std::string>* rejected, std::string_view section,
                 std::string_view name)
    : m_si(si), m_reader(si, rejected), m_only(std::in_place, section, name)
  {
  }

  void Bool(const Key& key, bool& member, bool default_value)
  {
    if (!Reads(key))
      return;
    member = m_reader.Bool(key.section, key.name, default_value);
  }

  // The range check is done on a wide integer and the cast to the member's type follows, so a
  // number too large for the member is caught rather than wrapped. An absent or refused value
  // arrives as empty and gives the default.
  template<typename T>
  void Int(const Key& key, T& member, T default_value, const IntRule& rule = {})
  {
    if (Reads(key))
      member = static_cast<T>(ReadInt<T>(key, rule).value_or(default_value));
  }

  void Float(const Key& key, float& member, float default_value, const SettingsFloatRange& range = ANY_FLOAT)
  {
    if (!Reads(key))
      return;
    member = m_reader.Float(key.section, key.name, default_value, range);
  }

  void String(const Key& key, std::string& member, const char* default_value)
  {
    // The store writes straight into the member, and the default is assigned only when the key is
    // absent. A present text is taken as it is, so a string key is not rejected here.
    if (Reads(key) && !m_si.GetStringValue(key.section, key.name, &member))
      member = default_value;
  }

  // An unknown text gives `unknown_value` when one is given, the default otherwise.
  template<typename E>
  void Enum(const Key& key, E& member, E default_value, Names names, NameMatch match = NameMatch::IgnoreCase,
            std::type_identity_t<std::optional<E>> unknown_value = std::nullopt)
  {
    // Returning before anything is assigned matters in the single-key mode, where the members of
    // the other entries have to keep their values.
    if (!Reads(key))
      return;
    SmallString text;
    if (!m_si.GetSmallStringValue(key.section, key.name, &text))
    {
      // An absent key is normal and takes the default without being reported as rejected. That is
      // why presence is tested separately and not left to the parser.
      member = default_value;
      return;
    }
    // An unknown text is reported even when unknown_value supplies the result. For the arcade
    // output protocol an absent key gives TCP, while a text that matches no name gives Win32 and
    // an entry in the rejected list.
    member = ParseOrReject<E>(key, text, names, match).value_or(unknown_value.value_or(default_value));
  }

  // Absent, empty or unknown text gives the fallback member's value.
  template<typename E>
  void EnumOrFallback(const Key& key, E& member, const E& fallback, Names names)
  {
    if (!Reads(key))
      return;
    SmallString text;
    // The empty text means that the member follows the fallback, so it is sorted out before
    // parsing and not reported. SettingsSaver writes exactly this text when the two values are
    // equal.
    const bool present = m_si.GetSmallStringValue(key.section, key.name, &text) && !text.empty();
    member = present ? ParseOrReject<E>(key, text, names, NameMatch::IgnoreCase).value_or(fallback) : fallback;
  }

  // Checks and defaults are applied in the file's unit, and only the accepted number is
  // multiplied. SettingsSaver::ScaledFloat divides by the same scale.
  void ScaledFloat(const Key& key, float& member, float default_file_value, float scale,
                   const SettingsFloatRange& range)
  {
    if (Reads(key))
      member = m_reader.Float(key.section, key.name, default_file_value, range) * scale;
  }

  template<typename T>
  void IntWithLegacy(const Key& key, T& member, const IntRule& rule, const LegacyKey& legacy)
  {
    if (!Reads(key))
      return;
    // Presence decides which key is used, not whether its value is usable. If the new key holds an
    // unusable text the member becomes 0, and the legacy key is not consulted even if it holds a
    // good number.
    if (m_si.ContainsValue(key.section, key.name))
      member = static_cast<T>(ReadInt<T>(key, rule).value_or(0));
    else if (m_si.ContainsValue(legacy.key.section, legacy.key.name))
      member = static_cast<T>(legacy.convert(m_si.GetOptionalIntValue(legacy.key.section, legacy.key.name)));
    else
      member = 0;
  }

  // In the single-key mode the group is loaded whenever the section matches, as this class does
  // not know the key names in it. Other audio keys may then be rejected too, so a caller has to
  // look for the key it asked about and not merely for a non-empty list.
  void AudioParameters(const char* section, AudioStreamParameters& params)
  {
    if (!m_only.has_value() || m_only->first == section)
      params.Load(m_reader, section);
  }
  // The store is const while loading, so removal and migration have nothing to do here. They exist
  // because the table calls them on whichever visitor it is given.
  void Remove(const Key&) {}
  void MigrateLegacyInput() {}

private:
  // True for any key in a full load. In the single-key mode section and name are both compared by
  // content, since the same name can occur in more than one section, as Enabled does.
  bool Reads(const Key& key) const
  {
    return !m_only.has_value() || (m_only->first == key.section && m_only->second == key.name);
  }

  // Returns s64 so that the limits of both s32 and u32 members fit. The caller has to name the
  // member's type, which supplies the limits when the rule has no range.
  template<typename T>
  std::optional<s64> ReadInt(const Key& key, const IntRule& rule) const
  {
    return m_reader.Int(key.section, key.name, rule.read == IntText::Unsigned, rule.RangeFor<T>());
  }

  // Notes the key as rejected when no name matches and leaves the choice of a replacement to the
  // caller, since the two enum readers above choose differently.
  template<typename E>
  std::optional<E> ParseOrReject(const Key& key, const SmallString& text, Names names, NameMatch match) const
  {
    const std::optional<E> value = NameTable::Parse<E>(names, text.c_str(), match);
    if (!value.has_value())
      m_reader.Reject(key.section, key.name);
    return value;
  }

  // Held by reference, so the store has to outlive the loader. The string and enum methods read it
  // directly, while bools, integers and floats go through m_reader on the same store.
  const SettingsInterface& m_si;
  SettingsReader m_reader;
  // Section and name of the one key to read, or empty for a full load. These are views, so the
  // texts passed to the constructor have to live as long as the loader.
  std::optional<std::pair<std::string_view, std::string_view>> m_only;
};

// The writing visitor. It takes members by value or const reference, because Save is const, and
// asks Writes whether the entry belongs in this kind of save. The unnamed parameters are the
// defaults and ranges that the loader needs; they are accepted here only so that the same table
// lines compile. Values equal to the default are written as well.
class SettingsSaver
{
public:
  SettingsSaver(SettingsInterface& si, bool per_game) : m_si(si), m_per_game(per_game) {}

  void Bool(const Key& key, bool member, bool)
  {
    if (Writes(key))
      m_si.SetBoolValue(key.section, key.name, member);
  }

  // No range check takes place here. A member set to an out-of-range number in memory is written
  // as it is, and the rule is applied on the next load.
  template<typename T>
  void Int(const Key& key, T member, T, const IntRule& rule = {})
  {
    if (Writes(key))
      WriteInt(key, member, rule.write);
  }

  void Float(const Key& key, float member, float, const SettingsFloatRange& = ANY_FLOAT)
  {
    if (Writes(key))
      m_si.SetFloatValue(key.section, key.name, member);
  }

  void String(const Key& key, const std::string& member, const char*)
  {
    if (Writes(key))
      m_si.SetStringValue(key.section, key.name, member.c_str());
  }

  template<typename E>
  void Enum(const Key& key, E member, E, Names names, NameMatch = NameMatch::IgnoreCase,
            std::type_identity_t<std::optional<E>> = std::nullopt)
  {
    if (Writes(key))
      m_si.SetStringValue(key.section, key.name, NameTable::Get(names, member));
  }

  // A value equal to the fallback is written as the empty text.
  template<typename E>
  void EnumOrFallback(const Key& key, E member, E fallback, Names names)
  {
    // Writing the empty text keeps the member tied to its fallback. If both texture filters are
    // Nearest, the sprite key is saved empty, and changing TextureFilter to xBR later makes
    // sprites load as xBR too. An explicit choice that happens to equal the fallback is stored the
    // same way.
    if (Writes(key))
      m_si.SetStringValue(key.section, key.name, (member == fallback) ? "" : NameTable::Get(names, member));
  }

  // The inverse of the loader's step: a member of 300 / 4096 is divided by 1 / 4096 and written as
  // 300. As the scale is a power of two, neither step rounds for values in this key's normal
  // range.
  void ScaledFloat(const Key& key, float member, float, float scale, const SettingsFloatRange&)
  {
    if (Writes(key))
      m_si.SetFloatValue(key.section, key.name, member / scale);
  }

  template<typename T>
  void IntWithLegacy(const Key& key, T member, const IntRule& rule, const LegacyKey&)
  {
    if (Writes(key))
      WriteInt(key, member, rule.write);
  }

  // Does not consult Writes, so the stream options are saved to base and per-game stores alike.
  void AudioParameters(const char* section, const AudioStreamParameters& params) { params.Save(m_si, section); }

  // Deletes an outdated key under the same rule that would decide about writing it: a per-game key
  // is removed from per-game stores only.
  void Remove(const Key& key)
  {
    if (Writes(key))
      m_si.DeleteValue(key.section, key.name);
  }

  // Runs in both kinds of save. Repeating it does no harm, because the migration removes the old
  // sections when it has finished.
  void MigrateLegacyInput() { Settings::MigrateLegacyInputSettings(m_si); }

private:
  // Decides from the entry's Saved value and the kind of save. The default label shares the Never
  // result, so a value added to Saved without a case here would not be written.
  bool Writes(const Key& key) const
  {
    switch (key.saved)
    {
      case Saved::Always:
        return true;
      case Saved::Base:
        return !m_per_game;
      case Saved::Game:
        return m_per_game;
      case Saved::Never:
      default:
        return false;
    }
  }

  // The casts match the store's 32-bit calls. A u32 above 2147483647 written as signed would come
  // out negative, so a key that needs such values must use the unsigned form.
  template<typename T>
  void WriteInt(const Key& key, T value, IntText text)
  {
    if (text == IntText::Signed)
      m_si.SetIntValue(key.section, key.name, static_cast<s32>(value));
    else
      m_si.SetUIntValue(key.section, key.name, static_cast<u32>(value));
  }

  SettingsInterface& m_si;
  // True while saving settings for one game, false for the base settings. It is fixed for the life
  // of the saver.
  bool m_per_game;
};

// The visitor behind the constructor. It assigns the table's defaults and touches no store, so the
// keys, ranges and name lists are ignored.
class SettingsDefaulter
{
public:
  void Bool(const Key&, bool& member, bool default_value) { member = default_value; }

  template<typename T>
  void Int(const Key&, T& member, T default_value, const IntRule& = {})
  {
    member = default_value;
  }

  void Float(const Key&, float& member, float default_value, const SettingsFloatRange& = ANY_FLOAT)
  {
    member = default_value;
  }
  void String(const Key&, std::string& member, const char* default_value) { member = default_value; }

  template<typename E>
  void Enum(const Key&, E& member, E default_value, Names, NameMatch = NameMatch::IgnoreCase,
            std::type_identity_t<std::optional<E>> = std::nullopt)
  {
    member = default_value;
  }

  // Copies a member that has already received its default, because the table lists the fallback's
  // own entry first.
  template<typename E>
  void EnumOrFallback(const Key&, E& member, const E& fallback, Names)
  {
    member = fallback;
  }

  // The table states this default in the file's unit, so it is scaled here just as a loaded value
  // would be: 300 becomes 300 / 4096.
  void ScaledFloat(const Key&, float& member, float default_file_value, float scale, const SettingsFloatRange&)
  {
    member = default_file_value * scale;
  }

  // Gives the same 0 that the loader uses when neither the new nor the legacy key is present.
  template<typename T>
  void IntWithLegacy(const Key&, T& member, const IntRule&, const LegacyKey&)
  {
    member = 0;
  }

  // The defaults come from the type's own construction, as the table has no values for these
  // options.
  void AudioParameters(const char*, AudioStreamParameters& params) { params = AudioStreamParameters(); }
  void Remove(const Key&) {}
  void MigrateLegacyInput() {}
};

constexpr u16 DEFAULT_GDB_SERVER_PORT = 1234;

} // namespace

// Gives a new object the table's defaults and then sets what the table does not cover.
// SetDefaultSettings and IsStoredValueTaken rely on this to get a complete object without a store.
Settings::Settings()
{
  SettingsDefaulter defaulter;
  VisitSettingsTable(*this, defaulter);
  cpu_overclock_active = false;
  // Set after the walk, since the table would otherwise leave the port at 0.
  debugging_gdb_server_port = DEFAULT_GDB_SERVER_PORT;
}

// Reads the store into this object and may be called repeatedly, since absent keys are set back to
// their defaults and do not keep an earlier value. Conflicts between options are not resolved
// here; FixIncompatibleSettings does that.
void Settings::Load(const SettingsInterface& si, std::vector<std::string>* rejected_keys)
{
  SettingsLoader loader(si, rejected_keys);
  VisitSettingsTable(*this, loader);
  // Not a stored value but derived from three that are, so it has to follow the walk. With
  // overclocking enabled, 3/2 makes it true and 1/1 leaves it false. Code that later changes
  // cpu_overclock_enable has to update this member itself.
  cpu_overclock_active =
    cpu_overclock_enable && !(cpu_overclock_numerator == 1 && cpu_overclock_denominator == 1);
}

// Tells whether loading accepts the stored value of one key. It runs the ordinary table with a
// loader limited to that key, so the answer follows the same rules as Load without repeating them.
// A key the table does not know is not read and therefore also counts as taken.
bool Settings::IsStoredValueTaken(const SettingsInterface& si, const char* section, const char* key)
{
  // Nothing stored means nothing to refuse, and the default applies.
  if (!si.ContainsValue(section, key))
    return true;
  std::vector<std::string> rejected;
  // Only receives what the loader assigns and is thrown away. The caller's settings and g_settings
  // are not touched.
  Settings scratch;
  SettingsLoader loader(si, &rejected, section, key);
  VisitSettingsTable(scratch, loader);
  // Searches for this exact key in the form section/key, such as GPU/Renderer, because loading an
  // audio key can put other keys of the group in the list as well.
  return std::find(rejected.begin(), rejected.end(), fmt::format("{}/{}", section, key)) == rejected.end();
}

void Settings::Save(SettingsInterface& si, bool per_game) const
{
  SettingsSaver saver(si, per_game);
  VisitSettingsTable(*this, saver);
}

// Clears whole sections and not the table's individual keys, so anything else stored in these
// sections goes as well.
void Settings::Clear(SettingsInterface& si)
{
  for (const char* section : {"Main", "Console", "CPU", "GPU", "Display", "CDROM", "Audio", "Hacks", "BIOS",
                              "ArcadeMachine", "ArcadeOutput"})
  {
    si.ClearSection(section);
  }
  // Rescues the old input settings by moving them into ArcadeProfiles and Pointer. Neither of
  // those sections is cleared here, so the values survive.
  MigrateLegacyInputSettings(si);
  for (const char* section : {"Cheevos", "Logging", "Debug", "TextureReplacements"})
    si.ClearSection(section);
}

// Moves profile and pointer options out of the old ControllerPorts and Pad sections into
// ArcadeProfiles and Pointer. A value already present in the new place wins over the old one. Both
// Save and Clear run this, so it has to cope with stores that have nothing left to move.
void Settings::MigrateLegacyInputSettings(SettingsInterface& si)
{
  struct Move
  {
    const char* key;
    // Name in ControllerPorts. It differs from the new one only for UseGameSettingsForController,
    // which becomes UseGameSettingsForArcadeInput.
    const char* legacy_key;
    // Selects the string calls; the other entries are read and written as booleans.
    bool is_string;
  };
  static constexpr Move profile_keys[] = {
    {"UseProfileHotkeyBindings", "UseProfileHotkeyBindings", false},
    {"UseGameSettingsForArcadeInput", "UseGameSettingsForController", false},
    {"InputProfileName", "InputProfileName", true},
    {"GameSettingsInitialized", "GameSettingsInitialized", false},
  };
  for (const Move& move : profile_keys)
  {
    // Keeps a value that was set in the new section, even if the old section still holds a
    // different one.
    if (si.ContainsValue("ArcadeProfiles", move.key))
      continue;
    if (move.is_string)
    {
      // An absent old key leaves the new key absent too, so the reader's own default applies and
      // no made-up value is stored.
      if (const std::optional<std::string> value = si.GetOptionalStringValue("ControllerPorts", move.legacy_key))
        si.SetStringValue("ArcadeProfiles", move.key, value->c_str());
    }
    else if (const std::optional<bool> value = si.GetOptionalBoolValue("ControllerPorts", move.legacy_key))
    {
      si.SetBoolValue("ArcadeProfiles", move.key, value.value());
    }
  }

  // Pointer keys come from ControllerPorts when readable there, else from Pad.
  for (const char* key : {"PointerXScale", "PointerYScale"})
  {
    if (si.ContainsValue("Pointer", key))
      continue;
    std::optional<float> value = si.GetOptionalFloatValue("ControllerPorts", key);
    // Pad is asked only when ControllerPorts gave no usable number, so a value in ControllerPorts
    // hides one in Pad.
    if (!value.has_value())
      value = si.GetOptionalFloatValue("Pad", key);
    if (value.has_value())
      si.SetFloatValue("Pointer", key, value.value());
  }
  for (const char* key : {"PointerXInvert", "PointerYInvert"})
  {
    if (si.ContainsValue("Pointer", key))
      continue;
    std::optional<bool> value = si.GetOptionalBoolValue("ControllerPorts", key);
    if (!value.has_value())
      value = si.GetOptionalBoolValue("Pad", key);
    if (value.has_value())
      si.SetBoolValue("Pointer", key, value.value());
  }

  // Has to come last, since the loops above read from both sections. Whatever was not moved is
  // dropped with them, and a second run finds nothing to do.
  si.RemoveSection("Pad");
  si.RemoveSection("ControllerPorts");
}

// Writes a full set of defaults into the store. The listed on-screen display options are carried
// over from the running settings, so a reset does not change them.
void System::SetDefaultSettings(SettingsInterface& si)
{
  Settings defaults;
  defaults.display_show_osd_messages = g_settings.display_show_osd_messages;
  defaults.display_show_fps = g_settings.display_show_fps;
  defaults.display_show_speed = g_settings.display_show_speed;
  defaults.display_show_gpu_stats = g_settings.display_show_gpu_stats;
  defaults.display_show_resolution = g_settings.display_show_resolution;
  defaults.display_show_cpu_usage = g_settings.display_show_cpu_usage;
  defaults.display_show_gpu_usage = g_settings.display_show_gpu_usage;
  defaults.display_show_frame_times = g_settings.display_show_frame_times;
  // Saving with per_game false writes the general and base-only keys. Keys marked Game or Never
  // are left as they are in the store, and the old input sections are migrated on the way.
  defaults.Save(si, false);

  // The other back end is a Windows component.
  si.SetStringValue("MediaCapture", "Backend", "FFmpeg");
  // The capture options are not members of Settings and have no entry in the table, so their
  // defaults are written here one by one.
  si.SetStringValue("MediaCapture", "Container", "mp4");
  si.SetBoolValue("MediaCapture", "VideoCapture", true);
  si.SetUIntValue("MediaCapture", "VideoWidth", 640);
  si.SetUIntValue("MediaCapture", "VideoHeight", 480);
  si.SetBoolValue("MediaCapture", "VideoAutoSize", false);
  si.SetUIntValue("MediaCapture", "VideoBitrate", 6000);
  si.SetStringValue("MediaCapture", "VideoCodec", "");
  si.SetBoolValue("MediaCapture", "VideoCodecUseArgs", false);
  si.SetStringValue("MediaCapture", "VideoCodecArgs", "");
  si.SetStringValue("MediaCapture", "AudioCodecArgs", "");
  si.SetBoolValue("MediaCapture", "AudioCapture", true);
  si.SetUIntValue("MediaCapture", "AudioBitrate", 128);
  si.SetStringValue("MediaCapture", "AudioCodec", "");
  si.SetBoolValue("MediaCapture", "AudioCodecUseArgs", false);
}

// Returns the storage text, the same one that SettingsSaver writes for this enum, and not a
// translated one.
const char* Settings::GetConsoleRegionName(ConsoleRegion region)
{
  return NameTable::Get(s_console_region_names, region);
}

const char* Settings::GetDiscRegionName(DiscRegion region)
{
  return NameTable::Get(s_disc_region_names, region);
}

// Accepts storage names only: Recompiler is recognised, while its display text Recompiler
// (Fastest) is not. Text that matches no name gives an empty result and the caller chooses the
// replacement. The other Parse functions below work in the same way.
std::optional<CPUExecutionMode> Settings::ParseCPUExecutionMode(const char* str)
{
  return NameTable::Parse<CPUExecutionMode>(s_cpu_execution_mode_names, str);
}

const char* Settings::GetCPUExecutionModeName(CPUExecutionMode mode)
{
  return NameTable::Get(s_cpu_execution_mode_names, mode);
}

// The third argument is the translation context. It belongs to the lookup key, so it has to stay
// the same as the context under which the translations are stored.
const char* Settings::GetCPUExecutionModeDisplayName(CPUExecutionMode mode)
{
  return GetDisplayName(s_cpu_execution_mode_display_names, mode, "CPUExecutionMode");
}

std::optional<CPUFastmemMode> Settings::ParseCPUFastmemMode(const char* str)
{
  return NameTable::Parse<CPUFastmemMode>(s_cpu_fastmem_mode_names, str);
}

const char* Settings::GetCPUFastmemModeName(CPUFastmemMode mode)
{
  return NameTable::Get(s_cpu_fastmem_mode_names, mode);
}

const char* Settings::GetCPUFastmemModeDisplayName(CPUFastmemMode mode)
{
  return GetDisplayName(s_cpu_fastmem_mode_display_names, mode, "CPUFastmemMode");
}

std::optional<GPURenderer> Settings::ParseRendererName(const char* str)
{
  return NameTable::Parse<GPURenderer>(s_gpu_renderer_names, str);
}

const char* Settings::GetRendererName(GPURenderer renderer)
{
  return NameTable::Get(s_gpu_renderer_names, renderer);
}

const char* Settings::GetRendererDisplayName(GPURenderer renderer)
{
  return GetDisplayName(s_gpu_renderer_display_names, renderer, "GPURenderer");
}

std::optional<GPUTextureFilter> Settings::ParseTextureFilterName(const char* str)
{
  return NameTable::Parse<GPUTextureFilter>(s_texture_filter_names, str);
}

const char* Settings::GetTextureFilterName(GPUTextureFilter filter)
{
  return NameTable::Get(s_texture_filter_names, filter);
}

const char* Settings::GetTextureFilterDisplayName(GPUTextureFilter filter)
{
  return GetDisplayName(s_texture_filter_display_names, filter, "GPUTextureFilter");
}

const char* Settings::GetLineDetectModeName(GPULineDetectMode mode)
{
  return NameTable::Get(s_line_detect_mode_names, mode);
}

const char* Settings::GetLineDetectModeDisplayName(GPULineDetectMode mode)
{
  return GetDisplayName(s_line_detect_mode_display_names, mode, "GPULineDetectMode");
}

std::optional<GPULineDetectMode> Settings::ParseLineDetectModeName(const char* str)
{
  return NameTable::Parse<GPULineDetectMode>(s_line_detect_mode_names, str);
}

const char* Settings::GetDownsampleModeName(GPUDownsampleMode mode)
{
  return NameTable::Get(s_downsample_mode_names, mode);
}

const char* Settings::GetDownsampleModeDisplayName(GPUDownsampleMode mode)
{
  return GetDisplayName(s_downsample_mode_display_names, mode, "GPUDownsampleMode");
}

std::optional<GPUDownsampleMode> Settings::ParseDownsampleModeName(const char* str)
{
  return NameTable::Parse<GPUDownsampleMode>(s_downsample_mode_names, str);
}

std::optional<GPUWireframeMode> Settings::ParseGPUWireframeMode(const char* str)
{
  return NameTable::Parse<GPUWireframeMode>(s_wireframe_mode_names, str);
}

const char* Settings::GetGPUWireframeModeName(GPUWireframeMode mode)
{
  return NameTable::Get(s_wireframe_mode_names, mode);
}

const char* Settings::GetGPUWireframeModeDisplayName(GPUWireframeMode mode)
{
  return GetDisplayName(s_wireframe_mode_display_names, mode, "GPUWireframeMode");
}

const char* Settings::GetDisplayDeinterlacingModeName(DisplayDeinterlacingMode mode)
{
  return NameTable::Get(s_deinterlacing_mode_names, mode);
}

std::optional<DisplayDeinterlacingMode> Settings::ParseDisplayDeinterlacingMode(const char* str)
{
  return NameTable::Parse<DisplayDeinterlacingMode>(s_deinterlacing_mode_names, str);
}

const char* Settings::GetDisplayDeinterlacingModeDisplayName(DisplayDeinterlacingMode mode)
{
  return GetDisplayName(s_deinterlacing_mode_display_names, mode, "DisplayDeinterlacingMode");
}

const char* Settings::GetDisplayCropModeName(DisplayCropMode mode)
{
  return NameTable::Get(s_crop_mode_names, mode);
}

std::optional<DisplayCropMode> Settings::ParseDisplayCropMode(const char* str)
{
  return NameTable::Parse<DisplayCropMode>(s_crop_mode_names, str);
}

const char* Settings::GetDisplayCropModeDisplayName(DisplayCropMode mode)
{
  return GetDisplayName(s_crop_mode_display_names, mode, "DisplayCropMode");
}

std::optional<DisplayAspectRatio> Settings::ParseDisplayAspectRatio(const char* str)
{
  return NameTable::Parse<DisplayAspectRatio>(s_aspect_ratio_names, str);
}

const char* Settings::GetDisplayAspectRatioName(DisplayAspectRatio ar)
{
  return NameTable::Get(s_aspect_ratio_names, ar);
}

// Shown under the texts it is stored under.
const char* Settings::GetDisplayAspectRatioDisplayName(DisplayAspectRatio ar)
{
  return GetDisplayName(s_aspect_ratio_names, ar, "DisplayAspectRatio");
}

// Returns -1 for the modes without a fixed ratio, so the result has to be checked before it is
// used in a calculation. The value indexes the array without a range check.
float Settings::GetDisplayAspectRatioValue(DisplayAspectRatio ar)
{
  return s_aspect_ratio_values[static_cast<size_t>(ar)];
}

const char* Settings::GetDisplayAlignmentName(DisplayAlignment alignment)
{
  return NameTable::Get(s_alignment_names, alignment);
}

std::optional<DisplayAlignment> Settings::ParseDisplayAlignment(const char* str)
{
  return NameTable::Parse<DisplayAlignment>(s_alignment_names, str);
}

const char* Settings::GetDisplayAlignmentDisplayName(DisplayAlignment alignment)
{
  return GetDisplayName(s_alignment_display_names, alignment, "DisplayAlignment");
}

const char* Settings::GetDisplayRotationName(DisplayRotation rotation)
{
  return NameTable::Get(s_rotation_names, rotation);
}

std::optional<DisplayRotation> Settings::ParseDisplayRotation(const char* str)
{
  return NameTable::Parse<DisplayRotation>(s_rotation_names, str);
}

// Looked up under the context Settings and not under the enum's name, as are the screenshot mode
// and format below. Making the contexts uniform would require moving the translations as well.
const char* Settings::GetDisplayRotationDisplayName(DisplayRotation rotation)
{
  return GetDisplayName(s_rotation_display_names, rotation, "Settings");
}

std::optional<DisplayScalingMode> Settings::ParseDisplayScaling(const char* str)
{
  return NameTable::Parse<DisplayScalingMode>(s_scaling_names, str);
}

const char* Settings::GetDisplayScalingName(DisplayScalingMode mode)
{
  return NameTable::Get(s_scaling_names, mode);
}

const char* Settings::GetDisplayScalingDisplayName(DisplayScalingMode mode)
{
  return GetDisplayName(s_scaling_display_names, mode, "DisplayScalingMode");
}

const char* Settings::GetDisplayExclusiveFullscreenControlName(DisplayExclusiveFullscreenControl mode)
{
  return NameTable::Get(s_exclusive_fullscreen_control_names, mode);
}

const char* Settings::GetDisplayScreenshotModeName(DisplayScreenshotMode mode)
{
  return NameTable::Get(s_screenshot_mode_names, mode);
}

std::optional<DisplayScreenshotMode> Settings::ParseDisplayScreenshotMode(const char* str)
{
  return NameTable::Parse<DisplayScreenshotMode>(s_screenshot_mode_names, str);
}

const char* Settings::GetDisplayScreenshotModeDisplayName(DisplayScreenshotMode mode)
{
  return GetDisplayName(s_screenshot_mode_display_names, mode, "Settings");
}

const char* Settings::GetDisplayScreenshotFormatName(DisplayScreenshotFormat format)
{
  return NameTable::Get(s_screenshot_format_names, format);
}

std::optional<DisplayScreenshotFormat> Settings::ParseDisplayScreenshotFormat(const char* str)
{
  return NameTable::Parse<DisplayScreenshotFormat>(s_screenshot_format_names, str);
}

// The format names are shown as they are stored.
const char* Settings::GetDisplayScreenshotFormatDisplayName(DisplayScreenshotFormat format)
{
  return GetDisplayName(s_screenshot_format_names, format, "Settings");
}

const char* Settings::GetDisplayScreenshotFormatExtension(DisplayScreenshotFormat format)
{
  return NameTable::Get(s_screenshot_format_extensions, format);
}

// Asks for an exact match, the same rule that the table uses for the ArcadeOutput Protocol key, so
// both accept the same texts.
std::optional<ArcadeOutputProtocol> Settings::ParseArcadeOutputProtocolName(const char* str)
{
  return NameTable::Parse<ArcadeOutputProtocol>(s_arcade_output_protocol_names, str, NameTable::Match::Exact);
}

const char* Settings::GetArcadeOutputProtocolName(ArcadeOutputProtocol protocol)
{
  return NameTable::Get(s_arcade_output_protocol_names, protocol);
}

std::optional<LOGLEVEL> Settings::ParseLogLevelName(const char* str)
{
  return NameTable::Parse<LOGLEVEL>(s_log_level_names, str);
}

const char* Settings::GetLogLevelName(LOGLEVEL level)
{
  return NameTable::Get(s_log_level_names, level);
}

const char* Settings::GetLogLevelDisplayName(LOGLEVEL level)
{
  return GetDisplayName(s_log_level_display_names, level, "LogLevel");
}

// --- Corrections and logging ----------------------------------------------------------------------

void Settings::FixIncompatibleSettings(bool display_osd_messages)
{
  // A settings file from a build with other back ends; the file keeps its value until the user picks one.
  if (!System::IsRendererAvailable(gpu_renderer))
  {
    // The flag is set only if messages are wanted, because the exchange is skipped otherwise. A
    // silent call therefore does not use up the one report that the user is meant to see.
    if (display_osd_messages && !std::exchange(s_unavailable_renderer_reported, true))
    {
      WARNING_LOG("The {} renderer is not available in this build, using Automatic.",
                  GetRendererDisplayName(gpu_renderer));
      // The translated text serves as the format string and is known only at run time, hence
      // fmt::runtime. A translation has to keep the {} placeholder for the renderer's name to
      // appear.
      ImGuiManager::ShowKeyedOSDMessage(
        "renderer_unavailable",
        fmt::format(fmt::runtime(Host::LookupTranslationString(
                      "OSDMessage", "The {} renderer is not available in this build, using Automatic.")),
                    GetRendererDisplayName(gpu_renderer)),
        10.0f);
    }
    // Done before the other corrections, because the PGXP check further down compares gpu_renderer
    // and should see the replacement.
    gpu_renderer = GPURenderer::Automatic;
  }
  else
  {
    s_unavailable_renderer_reported = false;
  }

  if (disable_all_enhancements)
  {
    // Both flags have to be cleared. cpu_overclock_active was derived during Load and does not
    // follow a later change of cpu_overclock_enable by itself.
    cpu_overclock_enable = false;
    cpu_overclock_active = false;
    enable_cheats = false;
    // A scale of 1 is the native resolution. Setting 0 would not turn scaling off, as that value
    // follows the window size.
    gpu_resolution_scale = 1;
    gpu_multisamples = 1;
    gpu_per_sample_shading = false;
    gpu_true_color = false;
    gpu_debanding = false;
    gpu_scaled_dithering = false;
    gpu_force_round_texcoords = false;
    gpu_texture_filter = GPUTextureFilter::Nearest;
    gpu_sprite_texture_filter = GPUTextureFilter::Nearest;
    gpu_line_detect_mode = GPULineDetectMode::Disabled;
    gpu_disable_interlacing = false;
    gpu_force_ntsc_timings = false;
    gpu_widescreen_hack = false;
    // Clearing the main switch is enough here, since the block below then turns off the options
    // that depend on it.
    gpu_pgxp_enable = false;
    gpu_24bit_chroma_smoothing = false;
    cdrom_read_speedup = 1;
    cdrom_seek_speedup = 1;
    cdrom_mute_cd_audio = false;
    texture_replacements_enable_vram_write_replacements = false;
    use_old_mdec_routines = false;
    bios_patch_fast_boot = false;
    enable_8mb_ram = false;
  }

  // Comes after the enhancements block so that a switch cleared there is seen here. Culling and
  // texture correction are on by default, so without this step they would stay set while PGXP
  // itself is off.
  if (!gpu_pgxp_enable)
  {
    gpu_pgxp_culling = false;
    gpu_pgxp_texture_correction = false;
    gpu_pgxp_color_correction = false;
    gpu_pgxp_vertex_cache = false;
    gpu_pgxp_cpu = false;
    gpu_pgxp_preserve_proj_fp = false;
    gpu_pgxp_depth_buffer = false;
    gpu_pgxp_disable_2d = false;
  }
  else if (gpu_renderer == GPURenderer::Software)
  {
    gpu_pgxp_enable = false;
    if (display_osd_messages)
    {
      ImGuiManager::ShowKeyedOSDMessage(
        "pgxp_disabled_sw",
        Host::LookupTranslationString("OSDMessage",
                                      "PGXP is incompatible with the software renderer, disabling PGXP."),
        10.0f);
    }
  }

  // Runahead takes precedence: any nonzero frame count turns off rewind and block linking. As this
  // comes before the hardcore checks, a rewind disabled here is not named a second time there.
  if (runahead_frames != 0)
  {
    if (rewind_enable)
    {
      ImGuiManager::ShowKeyedOSDMessage(
        "rewind_disabled",
        Host::LookupTranslationString("OSDMessage", "Rewind is disabled because runahead is enabled."), 10.0f);
      rewind_enable = false;
    }
    if (cpu_recompiler_block_linking)
    {
      WARNING_LOG("Disabling block linking due to runahead.");
      cpu_recompiler_block_linking = false;
    }
  }

  if (Achievements::IsHardcoreModeActive())
  {
    // Unlimited (0) stays; slowing the game down does not.
    bool slowed = false;
    // Corrects the three speeds through pointers to the members. A speed of 0.5 becomes 1.0, 2.0
    // stays, and 0 stays because it means unlimited and not slow.
    for (float* speed : {&emulation_speed, &fast_forward_speed, &turbo_speed})
    {
      if (*speed != 0.0f && *speed < 1.0f)
      {
        *speed = 1.0f;
        slowed = true;
      }
    }
    // What the user asked for and hardcore mode holds back is named once per application.
    if (display_osd_messages)
    {
      // Built before the flags below are cleared, since it records what was still switched on at
      // this point. Building it later would find rewind and cheats already off and report nothing.
      const struct
      {
        bool held;
        const char* key;
        const char* text;
      } held_back[] = {
        {slowed, "hardcore_slow_motion", "Slow motion is not available in hardcore mode."},
        {rewind_enable, "hardcore_rewind", "Rewind is not available in hardcore mode."},
        {enable_cheats, "hardcore_cheats", "Cheats are not available in hardcore mode."},
      };
      for (const auto& [held, key, text] : held_back)
      {
        if (held)
          ImGuiManager::ShowKeyedOSDMessage(key, Host::LookupTranslationString("OSDMessage", text), 10.0f);
      }
    }
    rewind_enable = false;
    enable_cheats = false;
    // Running the CPU below full speed is refused, while a faster clock is kept. The integer
    // division rounds down: 1/2 gives 50 and 199/200 gives 99, so both are turned off, while
    // 100/100 gives 100 and stays. The test for zero comes first because it protects the division.
    if (cpu_overclock_enable && cpu_overclock_denominator != 0 &&
        (cpu_overclock_numerator * 100u) / cpu_overclock_denominator <= 99u)
    {
      cpu_overclock_enable = false;
      cpu_overclock_active = false;
    }
    // The debug displays, the VRAM copy dumps and the GDB server are turned off without a message,
    // unlike the options in the list above.
    debugging_show_gpu_state = false;
    debugging_show_cdrom_state = false;
    debugging_show_spu_state = false;
    debugging_show_timers_state = false;
    debugging_show_mdec_state = false;
    debugging_show_dma_state = false;
    debugging_show_arcade_outputs = false;
    debugging_show_vram = false;
    debugging_dump_cpu_to_vram_copies = false;
    debugging_dump_vram_to_cpu_copies = false;
    debugging_enable_gdb_server = false;
  }
}

// Combines the chosen level with the debug switch. With the switch on, the result is at least Dev,
// so Info becomes Dev and Trace stays. With it off, the result is at most Verbose, so Trace
// becomes Verbose and Error stays.
LOGLEVEL Settings::GetEffectiveLogLevel() const
{
  if (log_enable_debug)
    return std::max(log_level, LOGLEVEL::Dev);
  return std::min(log_level, LOGLEVEL::Verbose);
}

// Passes the current logging members to the log. It changes nothing in this object and has to be
// called again after the members change.
void Settings::UpdateLogSettings() const
{
  Log::SetLogLevel(GetEffectiveLogLevel());
  Log::SetChannelFilter(log_filter);
  Log::SetConsoleOutputParams(log_to_console, log_timestamps);
  Log::SetDebugOutputParams(log_to_debug);
  // The combined path is a temporary that lives until the call has returned, so the log must not
  // keep the pointer it is given. With file logging off, no path is passed.
  if (log_to_file)
    Log::SetFileOutputParams(true, Path::Combine(EmuFolders::DataRoot, "vorlax.log").c_str(), log_timestamps);
  else
    Log::SetFileOutputParams(false, nullptr, true);
}
