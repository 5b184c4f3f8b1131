#include "core/host.h"
#include "core/settings.h"

#include "common/ini_settings_interface.h"
#include "common/memory_settings_interface.h"
#include "support/host_translator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

// Loaded defaults differ from a default-constructed record only in the GDB port.
Settings LoadedDefaults()
{
  Settings s;
  s.debugging_gdb_server_port = 0;
  return s;
}

Settings LoadFrom(const SettingsInterface& si)
{
  Settings s;
  s.Load(si);
  return s;
}

TEST(SettingsRecordTest, EmptyInterfaceLoadsDefaults)
{
  const Settings s = LoadFrom(MemorySettingsInterface());
  EXPECT_EQ(s, LoadedDefaults());
  EXPECT_EQ(s.system_link_cabinet_id, 1);
  EXPECT_EQ(s.system_link_port, 19702);
  EXPECT_EQ(s.display_aspect_ratio_custom_numerator, 4);
  EXPECT_EQ(s.display_aspect_ratio_custom_denominator, 3);
  EXPECT_EQ(s.display_screenshot_quality, 85);
  EXPECT_EQ(s.gpu_pgxp_depth_clear_threshold, 0.0732421875f);
  EXPECT_EQ(s.cpu_execution_mode, CPUExecutionMode::Recompiler);
  EXPECT_EQ(s.log_level, LOGLEVEL::Info);
  EXPECT_EQ(s.system_link_server_address, "127.0.0.1");
  EXPECT_EQ(s.arcade_output_protocol, ArcadeOutputProtocol::TCP);
  EXPECT_FALSE(s.arcade_output_allow_remote_clients);
  EXPECT_EQ(s.audio_stream_parameters, AudioStreamParameters());
}

struct LoadCase
{
  const char* section;
  const char* key;
  const char* text;
  std::function<bool(const Settings&)> check;
};

const LoadCase s_load_cases[] = {
  {"SystemLink", "CabinetID", "0", [](const Settings& s) { return s.system_link_cabinet_id == 1; }},
  {"SystemLink", "CabinetID", "9", [](const Settings& s) { return s.system_link_cabinet_id == 4; }},
  {"SystemLink", "Port", "0", [](const Settings& s) { return s.system_link_port == 1; }},
  {"SystemLink", "Port", "70000", [](const Settings& s) { return s.system_link_port == 65535; }},
  {"Display", "ScreenshotQuality", "0", [](const Settings& s) { return s.display_screenshot_quality == 1; }},
  {"Display", "ScreenshotQuality", "150", [](const Settings& s) { return s.display_screenshot_quality == 100; }},
  {"Display", "ArcadeMonitorOffsetX", "-100", [](const Settings& s) { return s.display_arcade_monitor_offset_x == -64; }},
  {"Display", "CustomAspectRatioNumerator", "0",
   [](const Settings& s) { return s.display_aspect_ratio_custom_numerator == 1; }},
  {"GPU", "ResolutionScale", "x", [](const Settings& s) { return s.gpu_resolution_scale == 1; }},  // unreadable
  {"CPU", "OverclockNumerator", "-5", [](const Settings& s) { return s.cpu_overclock_numerator == 1; }},
  {"GPU", "Renderer", "vulkan", [](const Settings& s) { return s.gpu_renderer == GPURenderer::Vulkan; }},
  {"GPU", "Renderer", "Metal", [](const Settings& s) { return s.gpu_renderer == GPURenderer::Automatic; }},
  {"GPU", "Renderer", " Vulkan", [](const Settings& s) { return s.gpu_renderer == GPURenderer::Automatic; }},
  {"Audio", "Backend", "sdl", [](const Settings& s) { return s.audio_backend == AudioBackend::Cubeb; }},
  {"Audio", "Backend", "SDL", [](const Settings& s) { return s.audio_backend == AudioBackend::SDL; }},
  {"ArcadeOutput", "Protocol", "tcp", [](const Settings& s) { return s.arcade_output_protocol == ArcadeOutputProtocol::Win32; }},
  {"ArcadeOutput", "Protocol", "Both", [](const Settings& s) { return s.arcade_output_protocol == ArcadeOutputProtocol::Both; }},
  {"Logging", "LogLevel", "DEV", [](const Settings& s) { return s.log_level == LOGLEVEL::Dev; }},
  {"GPU", "PGXPDepthClearThreshold", "4096", [](const Settings& s) { return s.gpu_pgxp_depth_clear_threshold == 1.0f; }},
  {"GPU", "SpriteTextureFilter", "", [](const Settings& s) { return s.gpu_sprite_texture_filter == s.gpu_texture_filter; }},
  {"Audio", "ArcadeCabinetGainDB", "0", [](const Settings& s) { return s.audio_arcade_gain_adjustment_db == -12; }},
  {"Audio", "ArcadeCabinetGainDB", "99", [](const Settings& s) { return s.audio_arcade_gain_adjustment_db == 12; }},
  {"Audio", "ArcadeGainAdjustmentDB", "-40", [](const Settings& s) { return s.audio_arcade_gain_adjustment_db == -30; }},
  {"ArcadeMachine", "NamcoSystem12CyberLeadLEDPosition", "5",
   [](const Settings& s) { return s.arcade_namco_system12_cyber_lead_led_mode == 1; }},
  {"ArcadeMachine", "NamcoSystem12CyberLeadLEDPosition", "0",
   [](const Settings& s) { return s.arcade_namco_system12_cyber_lead_led_mode == 0; }},
  {"ArcadeMachine", "NamcoSystem12CyberLeadLEDPosition", "?",
   [](const Settings& s) { return s.arcade_namco_system12_cyber_lead_led_mode == 1; }},
};

TEST(SettingsRecordTest, LoadClampsAndMatchesNames)
{
  for (const LoadCase& c : s_load_cases)
  {
    SCOPED_TRACE(testing::Message() << c.section << "/" << c.key << " = '" << c.text << "'");
    MemorySettingsInterface si;
    si.SetStringValue(c.section, c.key, c.text);
    EXPECT_TRUE(c.check(LoadFrom(si)));
  }
}

// A stored value outside its key's range or not understood gives the key's default, and the key is named;
// the keys that have always been clamped are clamped, and named too.
const LoadCase s_reject_cases[] = {
  {"Display", "OSDScale", "1500", [](const Settings& s) { return s.display_osd_scale == 100.0f; }},
  {"Display", "OSDScale", "100000", [](const Settings& s) { return s.display_osd_scale == 100.0f; }},
  {"Display", "OSDScale", "nan", [](const Settings& s) { return s.display_osd_scale == 100.0f; }},
  {"Display", "OSDScale", "10", [](const Settings& s) { return s.display_osd_scale == 100.0f; }},
  {"GPU", "Multisamples", "-4", [](const Settings& s) { return s.gpu_multisamples == 1; }},
  {"GPU", "Multisamples", "3", [](const Settings& s) { return s.gpu_multisamples == 1; }},
  {"GPU", "ResolutionScale", "999", [](const Settings& s) { return s.gpu_resolution_scale == 1; }},
  {"GPU", "ResolutionScale", "258", [](const Settings& s) { return s.gpu_resolution_scale == 1; }},
  {"GPU", "ResolutionScale", "x", [](const Settings& s) { return s.gpu_resolution_scale == 1; }},
  {"Audio", "OutputVolume", "500", [](const Settings& s) { return s.audio_output_volume == 100; }},
  {"Audio", "BufferMS", "-20", [](const Settings& s) { return s.audio_stream_parameters.buffer_ms == 50; }},
  {"Audio", "StretchMode", "Warp",
   [](const Settings& s) { return s.audio_stream_parameters.stretch_mode == AudioStretchMode::LowLatency; }},
  {"Main", "EmulationSpeed", "-3", [](const Settings& s) { return s.emulation_speed == 1.0f; }},
  {"Main", "RunaheadFrameCount", "-1", [](const Settings& s) { return s.runahead_frames == 0; }},
  {"Display", "LineStartOffset", "200", [](const Settings& s) { return s.display_line_start_offset == 0; }},
  {"GPU", "Renderer", "Metal", [](const Settings& s) { return s.gpu_renderer == GPURenderer::Automatic; }},
  {"CPU", "ExecutionMode", "Turbo", [](const Settings& s) { return s.cpu_execution_mode == CPUExecutionMode::Recompiler; }},
  {"GPU", "TextureFilter", "Blurry", [](const Settings& s) { return s.gpu_texture_filter == GPUTextureFilter::Nearest; }},
  {"GPU", "SpriteTextureFilter", "Blurry",
   [](const Settings& s) { return s.gpu_sprite_texture_filter == GPUTextureFilter::Nearest; }},
  {"Display", "AspectRatio", "7:banana",
   [](const Settings& s) { return s.display_aspect_ratio == DisplayAspectRatio::AutoGameNative; }},
  {"Audio", "Backend", "Wasapi", [](const Settings& s) { return s.audio_backend == AudioBackend::Cubeb; }},
  {"Main", "RewindEnable", "maybe", [](const Settings& s) { return !s.rewind_enable; }},
  {"SystemLink", "CabinetID", "9", [](const Settings& s) { return s.system_link_cabinet_id == 4; }},
};

TEST(SettingsRecordTest, ValuesOutsideTheirRangeOrNotUnderstoodTakeTheDefaultAndAreNamed)
{
  for (const LoadCase& c : s_reject_cases)
  {
    SCOPED_TRACE(testing::Message() << c.section << "/" << c.key << " = '" << c.text << "'");
    MemorySettingsInterface si;
    si.SetStringValue(c.section, c.key, c.text);
    si.SetStringValue("GPU", "Adapter", "any text is taken");
    Settings s;
    std::vector<std::string> rejected;
    s.Load(si, &rejected);
    EXPECT_TRUE(c.check(s));
    EXPECT_EQ(rejected, std::vector<std::string>{std::string(c.section) + "/" + c.key});
    EXPECT_FALSE(Settings::IsStoredValueTaken(si, c.section, c.key));
    EXPECT_TRUE(Settings::IsStoredValueTaken(si, "GPU", "Adapter"));
  }

  // Values within range, the empty sprite filter and absent keys are all taken.
  MemorySettingsInterface si;
  si.SetStringValue("Display", "OSDScale", "500");
  si.SetStringValue("GPU", "Multisamples", "8");
  si.SetStringValue("GPU", "ResolutionScale", "0");
  si.SetStringValue("Main", "EmulationSpeed", "0");
  si.SetStringValue("GPU", "SpriteTextureFilter", "");
  std::vector<std::string> rejected;
  Settings s;
  s.Load(si, &rejected);
  EXPECT_TRUE(rejected.empty());
  EXPECT_EQ(s.display_osd_scale, 500.0f);
  EXPECT_EQ(s.gpu_multisamples, 8);
  EXPECT_EQ(s.gpu_resolution_scale, 0);
}

TEST(SettingsRecordTest, OverclockIsActiveOnlyWhenEnabledAndNotOneToOne)
{
  MemorySettingsInterface si;
  si.SetBoolValue("CPU", "OverclockEnable", true);
  EXPECT_FALSE(LoadFrom(si).cpu_overclock_active);
  si.SetIntValue("CPU", "OverclockNumerator", 2);
  EXPECT_TRUE(LoadFrom(si).cpu_overclock_active);
  si.SetBoolValue("CPU", "OverclockEnable", false);
  EXPECT_FALSE(LoadFrom(si).cpu_overclock_active);
}

// A record with a changed value in every kind of key.
Settings ChangedRecord()
{
  Settings s = LoadedDefaults();
  s.region = ConsoleRegion::PAL;
  s.cpu_execution_mode = CPUExecutionMode::NewRec;
  s.cpu_overclock_enable = true;
  s.cpu_overclock_numerator = 3;
  s.cpu_overclock_denominator = 2;
  s.cpu_overclock_active = true;
  s.emulation_speed = 0.3f;
  s.start_paused = true;
  s.enable_cheats = true;
  s.system_link_enabled = true;
  s.system_link_cabinet_id = 3;
  s.system_link_port = 40000;
  s.system_link_server_address = "10.0.0.2";
  s.arcade_output_protocol = ArcadeOutputProtocol::TCP;
  s.rewind_save_slots = 300;
  s.gpu_renderer = GPURenderer::Software;
  s.gpu_adapter = "Some GPU";
  s.gpu_resolution_scale = 4;
  s.gpu_texture_filter = GPUTextureFilter::xBR;
  s.gpu_sprite_texture_filter = GPUTextureFilter::JINC2BinAlpha;
  s.gpu_downsample_scale = 16;
  s.display_aspect_ratio = DisplayAspectRatio::PAR1_1;
  s.display_screenshot_quality = 42;
  s.display_aspect_ratio_custom_numerator = 21;
  s.display_aspect_ratio_custom_denominator = 9;
  s.display_active_start_offset = -300;
  s.display_line_end_offset = -5;
  s.display_arcade_monitor_offset_x = -64;
  s.display_show_fps = true;
  s.display_osd_scale = 133.25f;
  s.gpu_pgxp_depth_clear_threshold = 0.5f;
  s.save_state_compression = SaveStateCompressionMode::DeflateHigh;
  s.cdrom_mechacon_version = CDROMMechaconVersion::VC3C;
  s.cdrom_seek_speedup = 0;
  s.audio_output_volume = 150;
  s.audio_arcade_gain_adjustment_db = -17;
  s.audio_stream_parameters.stretch_mode = AudioStretchMode::TimeStretch;
  s.audio_stream_parameters.expand_block_size = 512;
  s.audio_stream_parameters.expand_shift = -0.5f;
  s.audio_backend = AudioBackend::Null;
  s.arcade_crypt_killer_stereo = false;
  s.arcade_namco_system12_cyber_lead_led_mode = 3;
  s.arcade_namco_system12_cyber_lead_led_monitor = "DP-1";
  s.arcade_bust_a_move2_region = 0;
  s.dma_max_slice_ticks = 5000;
  s.achievements_notification_duration = 9;
  s.debugging_show_dma_state = true;
  s.texture_replacements_dump_vram_write_width_threshold = 64;
  s.enable_8mb_ram = true;
  s.log_level = LOGLEVEL::Trace;
  s.log_filter = "CDROM GPU";
  return s;
}

TEST(SettingsRecordTest, SaveThenLoadIsIdentity)
{
  const Settings changed = ChangedRecord();
  INISettingsInterface si("");
  changed.Save(si, false);
  changed.Save(si, true);
  EXPECT_EQ(LoadFrom(si), changed);

  INISettingsInterface defaults("");
  LoadedDefaults().Save(defaults, false);
  LoadedDefaults().Save(defaults, true);
  EXPECT_EQ(LoadFrom(defaults), LoadedDefaults());
}

TEST(SettingsRecordTest, SpecialKeysSaveInTheirFileForm)
{
  MemorySettingsInterface si;
  si.SetIntValue("GPU", "PGXPDepthClearThreshold", 300);
  si.SetIntValue("Audio", "ArcadeCabinetGainDB", 0);
  Settings s = LoadFrom(si);
  EXPECT_EQ(s.gpu_pgxp_depth_clear_threshold, 0.0732421875f);
  s.gpu_sprite_texture_filter = s.gpu_texture_filter = GPUTextureFilter::Bilinear;

  MemorySettingsInterface out;
  out.SetIntValue("Audio", "ArcadeCabinetGainDB", 0);
  s.Save(out, false);
  EXPECT_EQ(out.GetFloatValue("GPU", "PGXPDepthClearThreshold", 0.0f), 300.0f);
  EXPECT_EQ(out.GetIntValue("Audio", "ArcadeGainAdjustmentDB", 0), -12);
  EXPECT_FALSE(out.ContainsValue("Audio", "ArcadeCabinetGainDB"));
  EXPECT_EQ(out.GetStringValue("GPU", "SpriteTextureFilter", "?"), "");
  EXPECT_EQ(LoadFrom(out).gpu_sprite_texture_filter, GPUTextureFilter::Bilinear);
  EXPECT_EQ(out.GetStringValue("SystemLink", "CabinetID", ""), "1");
}

TEST(SettingsRecordTest, PerGameSaveWritesOnlyItsKeys)
{
  for (const bool per_game : {false, true})
  {
    SCOPED_TRACE(per_game);
    MemorySettingsInterface si;
    si.SetIntValue("ArcadeMachine", "NamcoCyberLeadCabinet", 1);
    Settings().Save(si, per_game);

    EXPECT_EQ(si.ContainsValue("ArcadeMachine", "CryptKillerStereo"), per_game);
    EXPECT_EQ(si.ContainsValue("ArcadeMachine", "NamcoCyberLeadCabinet"), !per_game);
    EXPECT_EQ(si.ContainsValue("Logging", "LogLevel"), !per_game);
    EXPECT_EQ(si.ContainsValue("Debug", "ShowVRAM"), !per_game);
    EXPECT_EQ(si.ContainsValue("SystemLink", "Port"), !per_game);
    EXPECT_EQ(si.ContainsValue("ArcadeOutput", "Protocol"), !per_game);
    EXPECT_EQ(si.ContainsValue("ArcadeOutput", "AllowRemoteClients"), !per_game);
    EXPECT_EQ(si.ContainsValue("Main", "StartPaused"), !per_game);
    EXPECT_TRUE(si.ContainsValue("CPU", "ExecutionMode"));
    EXPECT_TRUE(si.ContainsValue("Audio", "StretchMode"));
    EXPECT_FALSE(si.ContainsValue("Main", "ApplyGameSettings"));
    EXPECT_FALSE(si.ContainsValue("Debug", "GDBServerPort"));
  }
}

TEST(SettingsRecordTest, LegacyInputSettingsMigrateOnce)
{
  MemorySettingsInterface si;
  si.SetBoolValue("ControllerPorts", "UseGameSettingsForController", true);
  si.SetStringValue("ControllerPorts", "InputProfileName", "Legacy");
  si.SetStringValue("ArcadeProfiles", "InputProfileName", "Current");
  si.SetFloatValue("Pad", "PointerXScale", 2.5f);
  si.SetFloatValue("ControllerPorts", "PointerYScale", 1.5f);
  si.SetFloatValue("Pad", "PointerYScale", 9.0f);
  si.SetBoolValue("Pad", "PointerXInvert", true);
  si.SetBoolValue("Pointer", "PointerYInvert", false);
  si.SetBoolValue("Pad", "PointerYInvert", true);

  Settings::MigrateLegacyInputSettings(si);
  const SettingsInterface::KeyValueList profiles = si.GetKeyValueList("ArcadeProfiles");
  const SettingsInterface::KeyValueList pointer = si.GetKeyValueList("Pointer");
  EXPECT_TRUE(si.GetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", false));
  EXPECT_EQ(si.GetStringValue("ArcadeProfiles", "InputProfileName", ""), "Current");
  EXPECT_EQ(si.GetFloatValue("Pointer", "PointerXScale", 0.0f), 2.5f);
  EXPECT_EQ(si.GetFloatValue("Pointer", "PointerYScale", 0.0f), 1.5f);
  EXPECT_TRUE(si.GetBoolValue("Pointer", "PointerXInvert", false));
  EXPECT_FALSE(si.GetBoolValue("Pointer", "PointerYInvert", true));
  EXPECT_TRUE(si.GetKeyValueList("Pad").empty());
  EXPECT_TRUE(si.GetKeyValueList("ControllerPorts").empty());

  Settings::MigrateLegacyInputSettings(si);
  EXPECT_EQ(si.GetKeyValueList("ArcadeProfiles").size(), profiles.size());
  EXPECT_EQ(si.GetKeyValueList("Pointer").size(), pointer.size());
}

TEST(SettingsRecordTest, ClearEmptiesCoreSectionsOnly)
{
  MemorySettingsInterface si;
  Settings().Save(si, false);
  si.SetStringValue("Pointer", "PointerXScale", "2");
  si.SetStringValue("Pad", "PointerYScale", "3");
  Settings::Clear(si);
  for (const char* section : {"Main", "Console", "CPU", "GPU", "Display", "CDROM", "Audio", "Hacks", "BIOS", "Cheevos",
                              "Logging", "Debug", "TextureReplacements", "Pad"})
  {
    EXPECT_TRUE(si.GetKeyValueList(section).empty()) << section;
  }
  EXPECT_TRUE(si.ContainsValue("SystemLink", "Port"));
  EXPECT_EQ(si.GetFloatValue("Pointer", "PointerYScale", 0.0f), 3.0f);
}

TEST(SettingsRecordTest, DefaultSettingsReadBackAsDefaultsAndKeepOverlayChoices)
{
  const Settings saved_global = g_settings;
  g_settings.display_show_fps = true;
  g_settings.display_show_speed = true;
  g_settings.display_show_latency_stats = true;
  g_settings.display_show_status_indicators = false;

  INISettingsInterface si("");
  System::SetDefaultSettings(si);
  g_settings = saved_global;

  Settings expected = LoadedDefaults();
  expected.display_show_fps = true;
  expected.display_show_speed = true;
  EXPECT_EQ(LoadFrom(si), expected);
  EXPECT_EQ(si.GetStringValue("MediaCapture", "Backend", ""), "FFmpeg");
  EXPECT_EQ(si.GetStringList("MediaCapture", "VideoCodecArgs"), std::vector<std::string>{""});
  EXPECT_EQ(si.GetUIntValue("MediaCapture", "VideoBitrate", 0u), 6000u);
  EXPECT_EQ(si.GetStringList("MediaCapture", "AudioCodecArgs"), std::vector<std::string>{""});
}

// Flips the case of every letter.
std::string SwapCase(const char* text)
{
  std::string result(text);
  for (char& ch : result)
    ch = std::isupper(static_cast<unsigned char>(ch)) ? static_cast<char>(std::tolower(ch)) : static_cast<char>(std::toupper(ch));
  return result;
}

struct EnumKey
{
  const char* section;
  const char* key;
  u32 count;
  void (*set)(Settings& s, u32 value);
  u32 (*get)(const Settings& s);
  bool ignores_case;
};

template<auto Member>
constexpr EnumKey MakeEnumKey(const char* section, const char* key, bool ignores_case = true)
{
  using E = std::remove_cvref_t<decltype(Settings().*Member)>;
  return EnumKey{section,
                 key,
                 static_cast<u32>(E::Count),
                 [](Settings& s, u32 value) { s.*Member = static_cast<E>(value); },
                 [](const Settings& s) { return static_cast<u32>(s.*Member); },
                 ignores_case};
}

const EnumKey s_enum_keys[] = {
  MakeEnumKey<&Settings::region>("Console", "Region"),
  MakeEnumKey<&Settings::cpu_execution_mode>("CPU", "ExecutionMode"),
  MakeEnumKey<&Settings::cpu_fastmem_mode>("CPU", "FastmemMode"),
  MakeEnumKey<&Settings::gpu_renderer>("GPU", "Renderer"),
  MakeEnumKey<&Settings::gpu_texture_filter>("GPU", "TextureFilter"),
  MakeEnumKey<&Settings::gpu_line_detect_mode>("GPU", "LineDetectMode"),
  MakeEnumKey<&Settings::gpu_downsample_mode>("GPU", "DownsampleMode"),
  MakeEnumKey<&Settings::gpu_wireframe_mode>("GPU", "WireframeMode"),
  MakeEnumKey<&Settings::display_deinterlacing_mode>("Display", "DeinterlacingMode"),
  MakeEnumKey<&Settings::display_crop_mode>("Display", "CropMode"),
  MakeEnumKey<&Settings::display_aspect_ratio>("Display", "AspectRatio"),
  MakeEnumKey<&Settings::display_alignment>("Display", "Alignment"),
  MakeEnumKey<&Settings::display_rotation>("Display", "Rotation"),
  MakeEnumKey<&Settings::display_scaling>("Display", "Scaling"),
  MakeEnumKey<&Settings::display_exclusive_fullscreen_control>("Display", "ExclusiveFullscreenControl"),
  MakeEnumKey<&Settings::display_screenshot_mode>("Display", "ScreenshotMode"),
  MakeEnumKey<&Settings::display_screenshot_format>("Display", "ScreenshotFormat"),
  MakeEnumKey<&Settings::save_state_compression>("Main", "SaveStateCompression"),
  MakeEnumKey<&Settings::cdrom_mechacon_version>("CDROM", "MechaconVersion"),
  MakeEnumKey<&Settings::log_level>("Logging", "LogLevel"),
  MakeEnumKey<&Settings::arcade_output_protocol>("ArcadeOutput", "Protocol", false),
  MakeEnumKey<&Settings::audio_backend>("Audio", "Backend", false),
};

TEST(SettingsEnumerationTest, EveryValueRoundTripsByStorageName)
{
  for (const EnumKey& key : s_enum_keys)
  {
    for (u32 value = 0; value < key.count; value++)
    {
      SCOPED_TRACE(testing::Message() << key.section << "/" << key.key << " value " << value);
      Settings s;
      key.set(s, value);
      MemorySettingsInterface si;
      s.Save(si, false);
      const std::string name = si.GetStringValue(key.section, key.key, "");
      EXPECT_FALSE(name.empty());

      si.SetStringValue(key.section, key.key, key.ignores_case ? SwapCase(name.c_str()).c_str() : name.c_str());
      EXPECT_EQ(key.get(LoadFrom(si)), value);
    }
  }
}

template<typename E>
void ExpectParseRoundTrip(std::optional<E> (*parse)(const char*), const char* (*get_name)(E))
{
  for (u32 value = 0; value < static_cast<u32>(E::Count); value++)
  {
    const char* name = get_name(static_cast<E>(value));
    EXPECT_EQ(parse(name), static_cast<E>(value)) << name;
    EXPECT_EQ(parse(SwapCase(name).c_str()), static_cast<E>(value)) << name;
  }
}

TEST(SettingsEnumerationTest, ParseFunctionsMatchWholeStorageNames)
{
  ExpectParseRoundTrip(&Settings::ParseCPUExecutionMode, &Settings::GetCPUExecutionModeName);
  ExpectParseRoundTrip(&Settings::ParseCPUFastmemMode, &Settings::GetCPUFastmemModeName);
  ExpectParseRoundTrip(&Settings::ParseRendererName, &Settings::GetRendererName);
  ExpectParseRoundTrip(&Settings::ParseTextureFilterName, &Settings::GetTextureFilterName);
  ExpectParseRoundTrip(&Settings::ParseGPUWireframeMode, &Settings::GetGPUWireframeModeName);
  ExpectParseRoundTrip(&Settings::ParseDisplayAspectRatio, &Settings::GetDisplayAspectRatioName);
  ExpectParseRoundTrip(&Settings::ParseDisplayScaling, &Settings::GetDisplayScalingName);
  ExpectParseRoundTrip(&Settings::ParseLogLevelName, &Settings::GetLogLevelName);

  EXPECT_EQ(Settings::ParseRendererName("Direct3D 11"), std::nullopt); // a display name
  EXPECT_EQ(Settings::ParseLogLevelName("Information"), std::nullopt);
  EXPECT_EQ(Settings::ParseDisplayAspectRatio("auto (game native)"), DisplayAspectRatio::AutoGameNative);
  EXPECT_EQ(Settings::ParseDisplayAspectRatio("4:3 "), std::nullopt);
  EXPECT_EQ(Settings::GetDisplayAspectRatioValue(DisplayAspectRatio::R16_9), 16.0f / 9.0f);
  EXPECT_STREQ(Settings::GetDisplayScreenshotFormatExtension(DisplayScreenshotFormat::JPEG), "jpg");
}

TEST(SettingsEnumerationTest, DisplayNamesAreTranslatedInTheirContext)
{
  TestSupport::ScopedTranslator translator(
    [](std::string_view context, std::string_view msg, char* buffer, size_t size) -> s32 {
      const std::string text = (context == "LogLevel") ? ("[" + std::string(msg) + "]") : std::string(msg);
      if (text.size() > size)
        return -1;
      text.copy(buffer, text.size());
      return static_cast<s32>(text.size());
    });
  Host::ClearTranslationCache();
  EXPECT_STREQ(Settings::GetLogLevelDisplayName(LOGLEVEL::Info), "[Information]");
  EXPECT_STREQ(Settings::GetCPUExecutionModeDisplayName(CPUExecutionMode::Recompiler), "Recompiler (Fastest)");
  Host::ClearTranslationCache();
}

} // namespace
