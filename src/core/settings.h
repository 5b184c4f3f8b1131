// The typed copy of every core setting. The emulation thread fills the global
// record from the layered settings whenever settings are applied; subsystems
// read its members instead of querying the settings interface.
#pragma once

#include "core/core_types.h"

#include "common/log.h"
#include "common/types.h"
#include "util/audio_stream.h"

#include <optional>
#include <string>
#include <vector>

class SettingsInterface;

struct Settings
{
  // Every member takes the default its key loads with when absent, except the
  // GDB server port (1234 here, 0 when loaded).
  Settings();

  // CPU
  ConsoleRegion region;
  CPUExecutionMode cpu_execution_mode;
  CPUFastmemMode cpu_fastmem_mode;
  bool cpu_overclock_enable;
  bool cpu_overclock_active; // derived on load: enabled and not 1/1
  bool cpu_recompiler_memory_exceptions;
  bool cpu_recompiler_block_linking;
  bool cpu_recompiler_icache;
  u32 cpu_overclock_numerator;
  u32 cpu_overclock_denominator;

  // Speed and main options
  float emulation_speed; // 1.0 is full speed, 0 unlimited
  float fast_forward_speed;
  float turbo_speed;
  bool sync_to_host_refresh_rate;
  bool increase_timer_resolution;
  bool inhibit_screensaver;
  bool start_paused;
  bool start_fullscreen;
  bool pause_on_focus_loss;
  bool pause_on_controller_disconnection;
  bool save_state_on_exit;
  bool create_save_state_backups;
  bool confirm_power_off;
  bool load_devices_from_save_states;
  bool apply_compatibility_settings;
  bool apply_game_settings;
  bool enable_cheats;
  bool disable_all_enhancements;
  bool enable_discord_presence;

  // System link and outputs
  bool system_link_enabled;
  u8 system_link_cabinet_id;
  u16 system_link_port;
  std::string system_link_server_address;
  bool system_link_allow_remote_cabinets;
  bool arcade_output_enabled;
  ArcadeOutputProtocol arcade_output_protocol;
  bool arcade_output_allow_remote_clients;

  // Rewind and run-ahead
  bool rewind_enable;
  float rewind_save_frequency;
  s32 rewind_save_slots;
  s32 runahead_frames;

  // GPU
  GPURenderer gpu_renderer;
  std::string gpu_adapter;
  u8 gpu_resolution_scale;
  u8 gpu_multisamples;
  bool gpu_use_thread;
  bool gpu_use_software_renderer_for_readbacks;
  bool gpu_threaded_presentation;
  bool gpu_use_debug_device;
  bool gpu_disable_shader_cache;
  bool gpu_disable_dual_source_blend;
  bool gpu_disable_framebuffer_fetch;
  bool gpu_disable_texture_buffers;
  bool gpu_disable_texture_copy_to_self;
  bool gpu_disable_memory_import;
  bool gpu_disable_raster_order_views;
  bool gpu_per_sample_shading;
  bool gpu_true_color;
  bool gpu_debanding;
  bool gpu_scaled_dithering;
  bool gpu_force_round_texcoords;
  bool gpu_accurate_blending;
  bool gpu_disable_interlacing;
  bool gpu_force_ntsc_timings;
  bool gpu_widescreen_hack;
  bool gpu_pgxp_enable;
  bool gpu_pgxp_culling;
  bool gpu_pgxp_texture_correction;
  bool gpu_pgxp_color_correction;
  bool gpu_pgxp_vertex_cache;
  bool gpu_pgxp_cpu;
  bool gpu_pgxp_preserve_proj_fp;
  bool gpu_pgxp_depth_buffer;
  bool gpu_pgxp_disable_2d;
  GPUTextureFilter gpu_texture_filter;
  GPUTextureFilter gpu_sprite_texture_filter;
  GPULineDetectMode gpu_line_detect_mode;
  GPUDownsampleMode gpu_downsample_mode;
  u8 gpu_downsample_scale;
  GPUWireframeMode gpu_wireframe_mode;

  // Display
  DisplayDeinterlacingMode display_deinterlacing_mode;
  DisplayCropMode display_crop_mode;
  DisplayAspectRatio display_aspect_ratio;
  DisplayAlignment display_alignment;
  DisplayRotation display_rotation;
  DisplayScalingMode display_scaling;
  DisplayExclusiveFullscreenControl display_exclusive_fullscreen_control;
  DisplayScreenshotMode display_screenshot_mode;
  DisplayScreenshotFormat display_screenshot_format;
  u8 display_screenshot_quality;
  u16 display_aspect_ratio_custom_numerator;
  u16 display_aspect_ratio_custom_denominator;
  std::string display_bezel_path;
  s16 display_active_start_offset;
  s16 display_active_end_offset;
  s8 display_line_start_offset;
  s8 display_line_end_offset;
  u8 display_arcade_monitor_crop_top;
  u8 display_arcade_monitor_crop_bottom;
  s8 display_arcade_monitor_offset_x;
  bool display_optimal_frame_pacing;
  bool display_pre_frame_sleep;
  bool display_skip_presenting_duplicate_frames;
  bool display_vsync;
  bool display_disable_mailbox_presentation;
  bool display_force_4_3_for_24bit;
  bool display_bezel_enabled;
  bool gpu_24bit_chroma_smoothing;
  bool display_show_osd_messages;
  bool display_show_fps;
  bool display_show_speed;
  bool display_show_gpu_stats;
  bool display_show_resolution;
  bool display_show_latency_stats;
  bool display_show_cpu_usage;
  bool display_show_gpu_usage;
  bool display_show_frame_times;
  bool display_show_status_indicators;
  bool display_show_inputs;
  bool display_show_enhancements;
  bool display_stretch_vertically;
  float display_pre_frame_sleep_buffer;
  float display_osd_scale; // percent
  float gpu_pgxp_tolerance;
  float gpu_pgxp_depth_clear_threshold; // the file holds it in units of 1/4096

  // Save states and CD-ROM
  SaveStateCompressionMode save_state_compression;
  u8 cdrom_readahead_sectors;
  CDROMMechaconVersion cdrom_mechacon_version;
  bool cdrom_region_check;
  bool cdrom_load_image_to_ram;
  bool cdrom_load_image_patches;
  bool cdrom_mute_cd_audio;
  u32 cdrom_read_speedup;
  u32 cdrom_seek_speedup; // 0 means instant seeks

  // Audio
  std::string audio_driver;
  std::string audio_output_device;
  u32 audio_output_volume;       // percent
  u32 audio_fast_forward_volume; // percent
  s32 audio_arcade_gain_adjustment_db;
  AudioStreamParameters audio_stream_parameters;
  AudioBackend audio_backend;
  bool audio_output_muted;

  // Arcade machine options of particular boards and games
  bool arcade_crypt_killer_stereo;
  bool arcade_crypt_killer_endless_stages;
  bool arcade_crypt_killer_mirror;
  bool arcade_crypt_killer_woofer;
  bool arcade_crypt_killer_three_players;
  bool arcade_crypt_killer_common_coin_mechanism;
  bool arcade_namco_system11_dip_test;
  bool arcade_namco_system11_dip_freeze;
  bool arcade_namco_system12_cyber_lead_led_hardware_enabled;
  u8 arcade_namco_system12_cyber_lead_led_mode;
  u8 arcade_namco_system12_cyber_lead_led_size;
  u8 arcade_namco_system12_cyber_lead_led_color;
  std::string arcade_namco_system12_cyber_lead_led_monitor;
  bool arcade_namco_system12_cyber_lead_led_borderless_fullscreen;
  bool arcade_sony_zn_bios_service_mode;
  bool arcade_sony_zn_game_test_mode;
  bool arcade_video_system_zn1_bios_service_mode;
  bool arcade_video_system_zn1_test_mode;
  bool arcade_video_system_zn1_save;
  u8 arcade_bust_a_move2_region;

  // Hacks
  bool use_old_mdec_routines;
  bool export_shared_memory;
  s32 dma_max_slice_ticks;
  s32 dma_halt_ticks;
  s32 gpu_fifo_size;
  s32 gpu_max_run_ahead;

  // Achievements
  bool achievements_enabled;
  bool achievements_hardcore_mode;
  bool achievements_notifications;
  bool achievements_leaderboard_notifications;
  bool achievements_sound_effects;
  bool achievements_overlays;
  bool achievements_encore_mode;
  bool achievements_spectator_mode;
  bool achievements_unofficial_test_mode;
  s32 achievements_notification_duration;
  s32 achievements_leaderboard_duration;

  // Debugging
  bool debugging_show_vram;
  bool debugging_dump_cpu_to_vram_copies;
  bool debugging_dump_vram_to_cpu_copies;
  bool debugging_enable_gdb_server;
  u16 debugging_gdb_server_port;
  bool debugging_show_gpu_state;
  bool debugging_show_cdrom_state;
  bool debugging_show_spu_state;
  bool debugging_show_timers_state;
  bool debugging_show_mdec_state;
  bool debugging_show_dma_state;
  bool debugging_show_arcade_outputs;

  // Texture replacements
  bool texture_replacements_enable_vram_write_replacements;
  bool texture_replacements_preload_textures;
  bool texture_replacements_dump_vram_writes;
  bool texture_replacements_dump_vram_write_force_alpha_channel;
  s32 texture_replacements_dump_vram_write_width_threshold;
  s32 texture_replacements_dump_vram_write_height_threshold;

  // BIOS and console
  bool bios_tty_logging;
  bool bios_patch_fast_boot;
  bool enable_8mb_ram;

  // Logging
  LOGLEVEL log_level;
  std::string log_filter; // channel names to drop
  bool log_timestamps;
  bool log_enable_debug;
  bool log_to_console;
  bool log_to_debug;
  bool log_to_window;
  bool log_to_file;

  bool operator==(const Settings&) const = default;

  // Overwrites every member from `si`. Absent values take their defaults, and so do values outside
  // their key's range or not understood; those keys are added to `rejected_keys` ("Section/Key"), once
  // each, when it is given.
  void Load(const SettingsInterface& si, std::vector<std::string>* rejected_keys = nullptr);
  // Whether Load takes the value `si` holds for the key; true when it holds none or the key is not one
  // of the record's.
  static bool IsStoredValueTaken(const SettingsInterface& si, const char* section, const char* key);

  // Corrects combinations that cannot work together, in place. The optional notices are shown
  // only with `display_osd_messages`.
  void FixIncompatibleSettings(bool display_osd_messages);
  // Pushes the logging members into the log.
  void UpdateLogSettings() const;
  // The log level UpdateLogSettings sets: at least Dev with debug logging, at most Verbose without.
  LOGLEVEL GetEffectiveLogLevel() const;
  // Writes the record's keys into `si`; `per_game` picks the per-game keys
  // instead of the ones only the base settings file holds.
  void Save(SettingsInterface& si, bool per_game) const;

  // Empties the core sections of `si`.
  static void Clear(SettingsInterface& si);
  // Moves legacy input keys to their current sections and drops the legacy sections.
  static void MigrateLegacyInputSettings(SettingsInterface& si);

  // Storage names are matched without regard to case; display names are translated.
  static const char* GetConsoleRegionName(ConsoleRegion region);
  static const char* GetDiscRegionName(DiscRegion region);

  static std::optional<CPUExecutionMode> ParseCPUExecutionMode(const char* str);
  static const char* GetCPUExecutionModeName(CPUExecutionMode mode);
  static const char* GetCPUExecutionModeDisplayName(CPUExecutionMode mode);

  static std::optional<CPUFastmemMode> ParseCPUFastmemMode(const char* str);
  static const char* GetCPUFastmemModeName(CPUFastmemMode mode);
  static const char* GetCPUFastmemModeDisplayName(CPUFastmemMode mode);

  static std::optional<GPURenderer> ParseRendererName(const char* str);
  static const char* GetRendererName(GPURenderer renderer);
  static const char* GetRendererDisplayName(GPURenderer renderer);

  static std::optional<GPUTextureFilter> ParseTextureFilterName(const char* str);
  static const char* GetTextureFilterName(GPUTextureFilter filter);
  static const char* GetTextureFilterDisplayName(GPUTextureFilter filter);

  static const char* GetLineDetectModeName(GPULineDetectMode mode);
  static const char* GetLineDetectModeDisplayName(GPULineDetectMode mode);
  static std::optional<GPULineDetectMode> ParseLineDetectModeName(const char* str);
  static const char* GetDownsampleModeName(GPUDownsampleMode mode);
  static const char* GetDownsampleModeDisplayName(GPUDownsampleMode mode);
  static std::optional<GPUDownsampleMode> ParseDownsampleModeName(const char* str);

  static std::optional<GPUWireframeMode> ParseGPUWireframeMode(const char* str);
  static const char* GetGPUWireframeModeName(GPUWireframeMode mode);
  static const char* GetGPUWireframeModeDisplayName(GPUWireframeMode mode);

  static std::optional<DisplayDeinterlacingMode> ParseDisplayDeinterlacingMode(const char* str);
  static const char* GetDisplayDeinterlacingModeName(DisplayDeinterlacingMode mode);
  static const char* GetDisplayDeinterlacingModeDisplayName(DisplayDeinterlacingMode mode);
  static std::optional<DisplayCropMode> ParseDisplayCropMode(const char* str);
  static const char* GetDisplayCropModeName(DisplayCropMode mode);
  static const char* GetDisplayCropModeDisplayName(DisplayCropMode mode);

  static std::optional<DisplayAspectRatio> ParseDisplayAspectRatio(const char* str);
  static const char* GetDisplayAspectRatioName(DisplayAspectRatio ar);
  static const char* GetDisplayAspectRatioDisplayName(DisplayAspectRatio ar);
  // Width over height, or -1 for the modes whose ratio the display code works out.
  static float GetDisplayAspectRatioValue(DisplayAspectRatio ar);

  static std::optional<DisplayAlignment> ParseDisplayAlignment(const char* str);
  static const char* GetDisplayAlignmentName(DisplayAlignment alignment);
  static const char* GetDisplayAlignmentDisplayName(DisplayAlignment alignment);
  static std::optional<DisplayRotation> ParseDisplayRotation(const char* str);
  static const char* GetDisplayRotationName(DisplayRotation rotation);
  static const char* GetDisplayRotationDisplayName(DisplayRotation rotation);

  static std::optional<DisplayScalingMode> ParseDisplayScaling(const char* str);
  static const char* GetDisplayScalingName(DisplayScalingMode mode);
  static const char* GetDisplayScalingDisplayName(DisplayScalingMode mode);

  static const char* GetDisplayExclusiveFullscreenControlName(DisplayExclusiveFullscreenControl mode);
  static std::optional<DisplayScreenshotMode> ParseDisplayScreenshotMode(const char* str);
  static const char* GetDisplayScreenshotModeName(DisplayScreenshotMode mode);
  static const char* GetDisplayScreenshotModeDisplayName(DisplayScreenshotMode mode);
  static std::optional<DisplayScreenshotFormat> ParseDisplayScreenshotFormat(const char* str);
  static const char* GetDisplayScreenshotFormatName(DisplayScreenshotFormat format);
  static const char* GetDisplayScreenshotFormatDisplayName(DisplayScreenshotFormat format);
  // File extension of screenshots in the format ("png", "jpg", "webp").
  static const char* GetDisplayScreenshotFormatExtension(DisplayScreenshotFormat format);

  static std::optional<ArcadeOutputProtocol> ParseArcadeOutputProtocolName(const char* str);
  static const char* GetArcadeOutputProtocolName(ArcadeOutputProtocol protocol);

  static std::optional<LOGLEVEL> ParseLogLevelName(const char* str);
  static const char* GetLogLevelName(LOGLEVEL level);
  static const char* GetLogLevelDisplayName(LOGLEVEL level);
};

extern Settings g_settings;

namespace System {
// Writes a record of defaults (keeping the current on-screen display choices)
// and the media-capture defaults into `si`.
void SetDefaultSettings(SettingsInterface& si);
} // namespace System
