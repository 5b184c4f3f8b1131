#include "core/system.h"
#include "core/achievements.h"
#include "core/arcade_boards.h"
#include "core/arcade_database.h"
#include "core/arcade_input.h"
#include "core/arcade_machine_handler.h"
#include "core/arcade_output.h"
#include "core/bios.h"
#include "core/bus.h"
#include "core/cd_image.h"
#include "core/cdrom.h"
#include "core/cpu_code_cache.h"
#include "core/cpu_core.h"
#include "core/cpu_pgxp.h"
#include "core/disc_identification.h"
#include "core/emu_folders.h"
#include "core/fullscreen_ui.h"
#include "core/game_database.h"
#include "core/game_list_hooks.h"
#include "core/dma.h"
#include "core/gdb_server.h"
#include "core/gpu.h"
#include "core/gpu_texture_replacements.h"
#include "core/gte.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/input_hooks.h"
#include "core/interrupt_controller.h"
#include "core/iso_reader.h"
#include "core/mdec.h"
#include "util/media_capture.h"
#include "core/post_processing.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/sio.h"
#include "core/spu.h"
#include "core/system_hooks.h"
#include "core/system_private.h"
#include "core/timers.h"
#include "core/timing_event.h"

#include "util/audio_host.h"
#include "util/audio_stream.h"
#include "util/gpu_device.h"
#include "util/input_manager.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/layered_settings_interface.h"
#include "common/log.h"
#include "common/path.h"
#include "common/platform_misc.h"
#include "common/sockets.h"
#include "common/state_wrapper.h"
#include "common/threading.h"
#include "common/timer.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <numeric>
#include <pthread.h>
#include <time.h>
#include <unistd.h>


std::unique_ptr<MediaCapture> g_media_capture;

namespace {
LOG_CHANNEL(System);


using System::BootMode;
using System::ClockRatio;
using System::State;

} // namespace

using namespace System::Internal;

namespace System::Internal {

SystemState s_state;

void UpdateRunningGameSnapshot()
{
  std::unique_lock lock(s_state.snapshot_mutex);
  s_state.snapshot.serial = s_state.game_serial;
  s_state.snapshot.title = s_state.game_title;
  s_state.snapshot.content_title = Path::GetFileTitle(s_state.game_path);
  s_state.snapshot.machine_handler = s_state.arcade_machine_active;
}

} // namespace System::Internal

namespace {

// The devices reach the system core through these from start-up on.
[[maybe_unused]] const bool s_system_hooks_installed = [] {
  SystemHooks::g_installed = SystemHooks::Hooks{
    .process_pending_arcade_save = &System::ProcessPendingArcadeSave,
    .request_execution_exit = &System::RequestExecutionExit,
    .shutdown_system = [] { System::ShutdownSystem(false); },
    .is_second_generation_bios = &System::IsSecondGenerationBIOS,
    .is_system_valid = &System::IsValid,
    .frame_done = &System::FrameDone,
    .increment_internal_frame_number = &System::IncrementInternalFrameNumber,
    .is_pal_video_standard = [] { return s_state.video_standard == 2; },
    .is_arcade_video_timing = [] { return s_state.arcade_video_timing; },
    .set_video_frame_rate = &System::SetVideoFrameRate,
    .get_frame_number = &System::GetFrameNumber,
    .get_audio_output_state =
      [](SystemHooks::AudioOutputState* state) {
        state->running = (s_state.state == System::State::Running);
        state->paused = (s_state.state == System::State::Paused);
        state->target_speed = s_state.pacing.target_speed;
        state->synced_to_host_at_nominal_speed = s_state.pacing.syncing_to_host;
        state->vsync_to_host = s_state.pacing.syncing_to_host_with_vsync;
        state->arcade_timing = s_state.arcade_video_timing;
      },
    .get_spu_hardware_ratio =
      [](u32* numerator, u32* denominator) {
        *numerator = s_state.spu_hardware_ratio.numerator;
        *denominator = s_state.spu_hardware_ratio.denominator;
      },
    .get_media_capture = [] { return g_media_capture.get(); },
    .stop_media_capture = &System::StopMediaCapture,
  };
  AudioHost::g_installed = AudioHost::Hooks{
    .translate = &Host::LookupTranslationString,
    .show_keyed_osd_message = &ImGuiManager::ShowKeyedOSDMessage,
  };
  return true;
}();

std::optional<ClockRatio> GetUserClockRatio()
{
  if (!g_settings.cpu_overclock_active)
    return std::nullopt;
  return ClockRatio{g_settings.cpu_overclock_numerator, g_settings.cpu_overclock_denominator};
}

} // namespace

namespace System::Internal {

void UpdateEffectiveClock()
{
  // A ZN board's AT28C16 write cycle keeps its remaining time across the new tick rate.
  if (SonyZN::IsActive())
    SonyZN::PrepareClockRatioChange();
  MachineClock::SetEffectiveRatio(MachineClock::CalculateEffectiveRatio(s_state.machine_ratio, GetUserClockRatio()));
  if (SonyZN::IsActive())
    SonyZN::RestoreAT28Timing();
}

Timer::Value Now()
{
  return s_state.clock.get_current_value();
}

void ResetFramePacing()
{
  s_state.pacing.next_frame_time = Now() + s_state.pacing.frame_period;
  s_state.pacing.pre_frame_sleep_time = 0;
}

// The SPU's stream plays at the machine's speed, with the volume and gain that speed calls for.
void UpdateAudioOutput()
{
  AudioStream* stream = SPU::GetOutputStream();
  if (!stream)
    return;
  SPU::ApplyOutputVolume();
  const System::PacingInfo& p = s_state.pacing;
  stream->SetNominalRate((p.throttler_enabled || p.syncing_to_host_with_vsync) ? p.target_speed : 1.0f);
}

void UpdateFramePeriod()
{
  s_state.pacing.frame_period = System::CalculateFramePeriod(s_state.pacing.video_frame_rate, s_state.pacing.target_speed);
  ResetFramePacing();
}

} // namespace System::Internal

namespace {

// The last steps of a boot that failed after the state became Starting.
void AbandonBoot()
{
  s_state.state = State::Shutdown;
  System::ClearRunningGame();
  Host::OnSystemDestroyed();
}

void ClearMachineRecords()
{
  s_state.video_standard = 0;
  s_state.arcade_video_timing = false;
  s_state.boot_mode = BootMode::None;
}

// The failure tail of a boot that got as far as setting up the machine.
void RunBootFailureTail()
{
  ClearMachineRecords();
  AbandonBoot();
}

// Where a boot that set up the machine failed: each stage releases what it had set up, in the
// order the boot prescribes for it (not simply the reverse of the set-up), then the failure tail.
enum class BootFailure : u8
{
  RAMSize,          // the CPU is initialised
  GPU,              // the bus holds its RAM size as well
  StartupCancelled, // a console GPU and perhaps a device and PGXP exist too
};

void UnwindFailedBoot(BootFailure failure)
{
  switch (failure)
  {
    case BootFailure::RAMSize:
      CPU::Shutdown();
      break;

    case BootFailure::GPU:
      Bus::Shutdown();
      CPU::Shutdown();
      break;

    case BootFailure::StartupCancelled:
      // The console GPU goes first; the device goes when the boot brought it.
      GPU::DestroyRunningGPU();
      if (!s_state.gpu_device_existed_before_boot)
      {
        Host::ReleaseGPUDevice();
        Host::ReleaseRenderWindow();
      }
      if (g_settings.gpu_pgxp_enable)
        CPU::PGXP::Shutdown();
      CPU::Shutdown();
      Bus::Shutdown();
      break;
  }
  RunBootFailureTail();
}

bool LoadBIOS(Error* error)
{
  std::optional<BIOS::Image> image = BIOS::GetBIOSImage(s_state.region, error);
  if (!image.has_value())
    return false;

  s_state.bios_image_info = image->info;
  s_state.bios_hash = image->hash;
  if (image->info)
    INFO_LOG("Using BIOS: {}", image->info->description);
  else
    WARNING_LOG("Using an unknown BIOS: {}", BIOS::HashToString(image->hash));

  std::memcpy(Bus::g_bios_base, image->data.data(), Bus::BIOS_SIZE);
  return true;
}

// An arcade boot as far as it got before the machine is set up.
struct ArcadeBoot
{
  const ArcadeDatabase::GameEntry* game = nullptr;
  const ArcadeDatabase::SystemEntry* system = nullptr;
  std::optional<Arcade::MachineBootContext> context;
  std::unique_ptr<Arcade::MachineHandler> handler;
  Arcade::VideoTiming video_timing = Arcade::VideoTiming::Invalid;
  bool save_states_supported = true;
};

// The game booted instead of the one found for the path: the requested set, which must be that game
// or one of its clones.
const ArcadeDatabase::GameEntry* ResolveRequestedArcadeGame(const SystemBootParameters& parameters,
                                                            const ArcadeDatabase::GameEntry& found, bool is_chd,
                                                            Error* error)
{
  const ArcadeDatabase::GameEntry* requested = ArcadeDatabase::GetGameForSetName(parameters.arcade_game_id);
  if (!requested)
  {
    Error::SetStringFmt(error, "Arcade game '{}' is not present in dedarevo.yaml.", parameters.arcade_game_id);
    return nullptr;
  }
  const std::string_view file_name = Path::GetFileName(parameters.filename);
  if (is_chd && requested != &found)
  {
    Error::SetStringFmt(error, "G-Net CHD '{}' belongs to '{}', not '{}'.", file_name, found.id, requested->id);
    return nullptr;
  }
  const size_t max_steps = ArcadeDatabase::GetGameCount();
  const ArcadeDatabase::GameEntry* game = requested;
  for (size_t steps = 0; game && steps <= max_steps; steps++)
  {
    if (game->id.size() == found.id.size() && strncasecmp(game->id.data(), found.id.data(), found.id.size()) == 0)
      return requested;
    game = game->parent.empty() ? nullptr : ArcadeDatabase::GetGameForSetName(game->parent);
  }
  Error::SetStringFmt(error, "Arcade game '{}' cannot be launched from archive '{}'.", requested->id, file_name);
  return nullptr;
}

// Creates the game's machine handler and lets it load the set; steps before the machine exists.
bool PrepareArcadeBoot(SystemBootParameters& parameters, ArcadeBoot* arcade, Error* error)
{
  const ArcadeDatabase::GameEntry& game = *arcade->game;
  arcade->system = ArcadeDatabase::GetSystemForId(game.system);
  if (!arcade->system)
  {
    Error::SetStringFmt(error, "Arcade game '{}' references unknown system '{}'.", game.id, game.system);
    return false;
  }
  const ArcadeDatabase::SystemEntry& system = *arcade->system;
  parameters.is_arcade = true;
  arcade->context.emplace(parameters.filename, game, system, EmuFolders::DataRoot);
  Arcade::Output::Initialize(game.id, game.system);
  INFO_LOG("ArcadeDatabase.Loader candidate_archive='{}' canonical_set='{}' title='{}' system='{}' handler='{}'",
           parameters.filename, game.id, game.title, system.name, system.machineHandler);

  arcade->handler = Arcade::CreateMachineHandler(system.machineHandler);
  if (!arcade->handler)
  {
    Error::SetStringFmt(error, "Arcade machine handler '{}' is not registered for game '{}'.", system.machineHandler,
                        game.id);
    return false;
  }
  arcade->video_timing = arcade->handler->GetVideoTiming();
  if (arcade->video_timing == Arcade::VideoTiming::Invalid)
  {
    Error::SetStringFmt(error, "Arcade machine handler '{}' returned invalid video timing for game '{}' on system '{}'.",
                        system.machineHandler, game.id, game.system);
    return false;
  }

  Arcade::ClearROMArchiveCache();
  const bool prepared = arcade->handler->Prepare(*arcade->context, error);
  Arcade::ClearROMArchiveCache();
  if (!prepared)
    return false;

  arcade->save_states_supported = arcade->handler->SupportsSaveStates(game);
  if (!arcade->save_states_supported && !parameters.save_state.empty())
  {
    Error::SetStringView(error, SAVE_STATES_NOT_SUPPORTED_MESSAGE);
    return false;
  }
  return true;
}

// Refuses the requests that cannot boot and prepares an arcade game's content; without an arcade game
// the request boots as a console.
bool ResolveBootRequest(SystemBootParameters& parameters, ArcadeBoot* arcade, Error* error)
{
  if (parameters.public_launch)
  {
    const std::string path = parameters.filename;
    if (path.empty())
    {
      Error::SetStringView(error, "An Vorlax arcade set archive or G-Net CHD is required for a public launch.");
      return false;
    }
    if (!FileSystem::FileExists(path.c_str()))
    {
      Error::SetStringFmt(error, "Arcade launch path '{}' does not exist.", path);
      return false;
    }
    const std::string_view extension = Path::GetExtension(path);
    const bool is_chd = extension.size() == 3 && strncasecmp(extension.data(), "chd", 3) == 0;
    if (ArcadeDatabase::IsArchivePath(path))
    {
      if (std::string real_path = Path::RealPath(path); !real_path.empty())
        parameters.filename = std::move(real_path);
    }
    else if (!is_chd)
    {
      Error::SetStringFmt(error, "File '{}' is not a supported Vorlax arcade archive or G-Net CHD.", path);
      return false;
    }
    const ArcadeDatabase::GameEntry* found = ArcadeDatabase::GetGameForPath(path);
    if (!found)
    {
      Error::SetStringFmt(error, "File '{}' is not a recognized Vorlax archive or G-Net CHD.",
                          Path::GetFileName(path));
      return false;
    }
    arcade->game = found;
    if (!parameters.arcade_game_id.empty() &&
        !(arcade->game = ResolveRequestedArcadeGame(parameters, *found, is_chd, error)))
    {
      return false;
    }
  }
  else if (ArcadeDatabase::IsArchivePath(parameters.filename))
  {
    arcade->game = ArcadeDatabase::GetGameForArchivePath(parameters.filename);
    if (!arcade->game)
    {
      Error::SetStringFmt(error, "Arcade archive '{}' is not present in dedarevo.yaml.",
                          Path::GetFileName(parameters.filename));
      return false;
    }
  }
  else
  {
    arcade->game = ArcadeDatabase::GetGameForCHDPath(parameters.filename);
  }

  return !arcade->game || PrepareArcadeBoot(parameters, arcade, error);
}

void SetUpConsoleMachine()
{
  s_state.save_states_supported = true;
  s_state.arcade_machine_active = false;
  s_state.video_standard = (s_state.region == ConsoleRegion::PAL) ? 2 : 1;
  s_state.arcade_video_timing = false;
  System::SetMachineClockRatio(1, 1);
  System::SetSPUHardwareRatio(1, 1);
  Arcade::SetGPUHardwareLayout("standard PS1/GV", GPUHardwareType::Standard, 512);
}

// The machine parameters the handler gives: RAM size, video timing, clock ratio and GPU layout.
void SetUpArcadeMachine(ArcadeBoot& arcade, u32* ram_size)
{
  if (const std::optional<u32> size = arcade.handler->GetRAMSize())
    *ram_size = *size;
  s_state.save_states_supported = arcade.save_states_supported;
  s_state.arcade_machine_active = true;
  s_state.video_standard = static_cast<u8>(arcade.video_timing);
  s_state.arcade_video_timing = true;
  INFO_LOG("Arcade video timing game='{}' system='{}' handler='{}' standard='{}'.", arcade.game->id,
           arcade.game->system, arcade.system->machineHandler,
           (arcade.video_timing == Arcade::VideoTiming::PAL) ? "PAL-derived" : "NTSC-derived");
  System::SetMachineClockRatio(1, 1);
  System::SetSPUHardwareRatio(1, 1);
  arcade.handler->ConfigureHardware();
}

// Achievements know a game by the CD image the machine reads: the one given, else the running CD
// media; a set that boots from ROM alone has none and is passed an empty path.
void IdentifyAchievementsGame(CDImage* image)
{
  if (!Achievements::IsActive())
    return;
  if (image)
  {
    Achievements::IdentifyGame(image->GetFileName(), image);
    return;
  }
  const System::RunningCDMedia media = System::GetRunningCDMedia();
  Achievements::IdentifyGame(media.path, media.image);
}

// Boots the board on the built console core and makes the handler the running game's.
bool BootArcadeBoard(ArcadeBoot& arcade, Error* error)
{
  const Arcade::MachineBootContext& context = *arcade.context;
  if (!arcade.handler->Boot(context, error))
  {
    System::DestroySystem();
    return false;
  }
  IdentifyAchievementsGame(nullptr);
  if (const BIOS::Image* bios = arcade.handler->GetBIOSImage())
  {
    s_state.bios_image_info = bios->info;
    s_state.bios_hash = bios->hash;
  }
  s_state.boot_mode = BootMode::FullBoot;
  s_state.game_path = context.content_path;
  s_state.game_serial = arcade.game->id;
  s_state.game_title = arcade.game->title;
  UpdateRunningGameSnapshot();

  s_state.machine_handler.reset();
  if (arcade.save_states_supported)
  {
    s_state.machine_handler_id = context.machine_handler;
    s_state.machine_content_title = Path::GetFileTitle(context.content_path);
    s_state.machine_configuration = System::BuildMachineConfigurationText(context);
    s_state.machine_handler = std::move(arcade.handler);
  }
  return true;
}

} // namespace

// --- Process and emulation-thread start-up -------------------------------------------------------

bool System::CheckPageSize(s64 host_page_size, Error* error)
{
  if (host_page_size == HOST_PAGE_SIZE)
    return true;

  if (host_page_size <= 0)
  {
    Error::SetStringFmt(error, "Cannot determine size of page. Continuing with expectation of {} byte pages.",
                        HOST_PAGE_SIZE);
    return true;
  }

  Error::SetStringFmt(error,
                      "Page size mismatch. This build was compiled with {} byte pages, but the system has {} byte "
                      "pages.",
                      HOST_PAGE_SIZE, host_page_size);
  return false;
}

bool System::PerformEarlyHardwareChecks(Error* error)
{
  if (!__builtin_cpu_supports("sse4.1"))
  {
    Error::SetStringView(error, "Your CPU does not support the SSE4.1 instruction set.\nA CPU from 2008 or newer is "
                                "required to run Vorlax.");
    return false;
  }

  return CheckPageSize(sysconf(_SC_PAGESIZE), error);
}

static void CheckCacheLineSize()
{
  long line_size = 0;
  for (const int name : {_SC_LEVEL1_ICACHE_LINESIZE, _SC_LEVEL1_DCACHE_LINESIZE, _SC_LEVEL2_CACHE_LINESIZE})
    line_size = std::max(line_size, sysconf(name));

  if (line_size <= 0)
  {
    ERROR_LOG("Cannot determine size of cache line. Continuing with expectation of {} byte lines.",
              System::HOST_CACHE_LINE_SIZE);
  }
  else if (line_size != System::HOST_CACHE_LINE_SIZE)
  {
    WARNING_LOG("Cache line size mismatch. This build was compiled with {} byte lines, but the system has {} byte "
                "lines.",
                System::HOST_CACHE_LINE_SIZE, line_size);
  }
}

bool System::ProcessStartup(Error* error)
{
  const Timer timer;
  if (!CPU::CodeCache::AllocateLUTs(error))
    return false;

  bool export_shared_memory = false;
  {
    const auto lock = Host::GetSettingsLock();
    export_shared_memory =
      Host::Internal::GetLayeredSettingsInterface()->GetBoolValue("Hacks", "ExportSharedMemory", false);
  }

  if (!Bus::AllocateMemory(export_shared_memory, error))
  {
    CPU::CodeCache::DeallocateLUTs();
    return false;
  }

  VERBOSE_LOG("Memory allocation took {} ms.", timer.GetTimeMilliseconds());
  CheckCacheLineSize();
  return true;
}

void System::ProcessShutdown()
{
  Bus::ReleaseMemory();
  CPU::CodeCache::DeallocateLUTs();
}

namespace {
thread_local bool t_on_cpu_thread = false;
}

bool System::IsOnCPUThread()
{
  return t_on_cpu_thread;
}

bool System::CPUThreadInitialize(Error*)
{
  t_on_cpu_thread = true;
  Threading::SetNameOfCurrentThread("CPU Thread");
  LoadSettings(false);

  INFO_LOG("Vorlax {}", "0.1.0");

  InputHooks::InstallCoreHooks();
  if (g_settings.achievements_enabled)
    Achievements::Initialize();
  if (g_settings.enable_discord_presence)
    InitializeDiscordPresence();
  return true;
}

void System::CPUThreadShutdown()
{
  ShutdownDiscordPresence();
  Achievements::Shutdown();
  t_on_cpu_thread = false;
}

// --- State -----------------------------------------------------------------------------------------

System::State System::GetState()
{
  return s_state.state.load(std::memory_order_acquire);
}

void System::SetState(State state)
{
  s_state.state.store(state, std::memory_order_release);
}

bool System::IsRunning()
{
  return s_state.state == State::Running;
}

bool System::IsPaused()
{
  return s_state.state == State::Paused;
}

bool System::IsShutdown()
{
  return s_state.state == State::Shutdown;
}

bool System::IsValid()
{
  return s_state.state == State::Running || s_state.state == State::Paused;
}

bool System::IsStartupCancelled()
{
  return s_state.startup_cancelled.load(std::memory_order_acquire);
}

void System::CancelPendingStartup()
{
  if (s_state.state == State::Starting)
    s_state.startup_cancelled.exchange(true, std::memory_order_acq_rel);
}

// --- Booting ---------------------------------------------------------------------------------------

bool System::BootSystem(SystemBootParameters parameters, Error* error)
{
  AssertMsg(s_state.state == State::Shutdown, "s_state == State::Shutdown");

  s_state.video_standard = 0;
  s_state.arcade_video_timing = false;
  Arcade::Output::Shutdown();

  if (parameters.public_launch)
  {
    Path::ToNativePath(&parameters.filename);
    Path::CanonicalizeInPlace(&parameters.filename);
  }

  INFO_LOG("Boot Filename: {}", parameters.filename.empty() ? "<BIOS/Shell>" : parameters.filename.c_str());

  if (!parameters.save_state.empty() && !parameters.public_launch)
  {
    // A state names the disc it was made with.
    if (std::FILE* fp = FileSystem::OpenCFile(parameters.save_state.c_str(), "rb", nullptr))
    {
      SaveStateBuffer header;
      if (ReadSaveStateFileHeader(&header, fp, nullptr, false, false, false) && !header.media_path.empty() &&
          FileSystem::FileExists(header.media_path.c_str()))
      {
        parameters.filename = std::move(header.media_path);
      }
      std::fclose(fp);
    }
  }

  ArcadeBoot arcade;
  if (!ResolveBootRequest(parameters, &arcade, error))
    return false;

  // Entering Starting.
  s_state.state = State::Starting;
  s_state.startup_cancelled.store(false, std::memory_order_release);
  s_state.gpu_device_existed_before_boot = (g_gpu_device != nullptr);
  s_state.automatic_render_api.reset();
  s_state.region = g_settings.region;
  Host::OnSystemStarting();

  BootMode boot_mode = BootMode::FullBoot;
  std::unique_ptr<CDImage> image;
  DiscRegion disc_region = DiscRegion::NonPS1;
  if (arcade.game)
  {
    // The board brings its own BIOS or program.
  }
  else if (!parameters.filename.empty())
  {
    INFO_LOG("Loading CD image '{}'...", Path::GetFileName(parameters.filename));
    image = CDImage::Open(parameters.filename.c_str(), g_settings.cdrom_load_image_patches, error);
    if (!image)
    {
      Error::AddPrefixFmt(error, "Failed to open CD image '{}':\n", Path::GetFileName(parameters.filename));
      s_state.state = State::Shutdown;
      Host::OnSystemDestroyed();
      return false;
    }

    disc_region = GetRegionForImage(image.get());
    if (s_state.region == ConsoleRegion::Auto)
    {
      if (disc_region == DiscRegion::Other)
      {
        s_state.region = ConsoleRegion::NTSC_U;
        WARNING_LOG("Could not determine console region for disc region {}. Defaulting to {}.",
                    Settings::GetDiscRegionName(disc_region), Settings::GetConsoleRegionName(s_state.region));
      }
      else
      {
        // A disc that is not a PlayStation one boots as NTSC-U.
        const ConsoleRegion detected = GetConsoleRegionForDisc(disc_region);
        s_state.region = (detected == ConsoleRegion::Auto) ? ConsoleRegion::NTSC_U : detected;
        INFO_LOG("Auto-detected console {} region for '{}' (region {})",
                 Settings::GetConsoleRegionName(s_state.region), parameters.filename,
                 Settings::GetDiscRegionName(disc_region));
      }
    }

    boot_mode = g_settings.bios_patch_fast_boot ? BootMode::FastBoot : BootMode::FullBoot;
    if (boot_mode == BootMode::FastBoot && disc_region == DiscRegion::NonPS1)
    {
      ERROR_LOG("Not fast booting non-PS1 disc.");
      boot_mode = BootMode::FullBoot;
    }
  }
  else if (s_state.region == ConsoleRegion::Auto)
  {
    s_state.region = ConsoleRegion::NTSC_U;
  }

  if (!arcade.game)
    INFO_LOG("Compatibility Region: {}", Settings::GetConsoleRegionName(s_state.region));
  UpdateRunningGame(parameters.filename, image.get(), true, arcade.game);

  if (parameters.disable_achievements_hardcore_mode && Achievements::IsHardcoreModeActive())
    Achievements::SetHardcoreMode(false, false);

  if (!parameters.save_state.empty() && Achievements::IsHardcoreModeActive() &&
      !Achievements::ConfirmHardcoreModeDisable(Host::LookupTranslationString("Achievements", "Resuming state").data()))
  {
    // A refused boot reports failure with its reason.
    Error::SetStringView(error, "The save state was not loaded because achievements hardcore mode stays active.");
    AbandonBoot();
    return false;
  }

  if (!arcade.game && !SetBootMode(boot_mode, error))
  {
    AbandonBoot();
    return false;
  }

  // Machine set-up.
  u32 ram_size = g_settings.enable_8mb_ram ? Bus::RAM_8MB_SIZE : Bus::RAM_2MB_SIZE;
  if (arcade.game)
    SetUpArcadeMachine(arcade, &ram_size);
  else
    SetUpConsoleMachine();

  UpdateEffectiveClock();
  s_state.frame_number = 1;
  s_state.internal_frame_number = 1;

  s_state.pacing.fast_forward_enabled = false;
  s_state.pacing.turbo_enabled = false;
  s_state.pacing.video_frame_rate = 60.0f;
  TimingEvents::Reset();

  CPU::Initialize();
  if (!Bus::SetRAMSize(ram_size))
  {
    Error::SetStringFmt(error, "Failed to set the RAM size to {} bytes.", ram_size);
    UnwindFailedBoot(BootFailure::RAMSize);
    return false;
  }
  s_state.ram_size = ram_size;
  CPU::CodeCache::Initialize();

  if (!CreateGPU(parameters.force_software_renderer ? GPURenderer::Software : g_settings.gpu_renderer, false, error))
  {
    UnwindFailedBoot(BootFailure::GPU);
    return false;
  }

  GTE::UpdateAspectRatio();
  if (g_settings.gpu_pgxp_enable)
    CPU::PGXP::Initialize();

  if (IsStartupCancelled())
  {
    UnwindFailedBoot(BootFailure::StartupCancelled);
    return false;
  }

  DMA::Reset();
  CDROM::Initialize();
  Timers::Reset();
  SPU::Initialize();
  MDEC::Reset();
  SIO::Reset();
  PostProcessing::Initialize();

  UpdateSpeedLimiterState();
  ResetPerformanceCounters();
  UpdateMemorySaveStateSettings();

  if (arcade.game && !BootArcadeBoard(arcade, error))
    return false;
  if (image)
    CDROM::InsertMedia(std::move(image), GetConsoleRegionForDisc(disc_region));

  UpdateDiscordPresence(false);
  Host::OnGameChanged(s_state.game_path, s_state.game_serial, s_state.game_title);
  InternalReset();

  s_state.state = State::Running;
  if (g_settings.inhibit_screensaver)
    PlatformMisc::SuspendScreensaver();
  if (g_settings.debugging_enable_gdb_server)
    GDBServer::Initialize(g_settings.debugging_gdb_server_port);
  Host::OnSystemStarted();

  if (!parameters.save_state.empty() && !LoadState(parameters.save_state.c_str(), error, false))
  {
    if (!(s_state.arcade_machine_active && WasLoadStateFailureReported()))
    {
      Error::AddPrefixFmt(error, "Failed to load save state file '{}' for booting:\n",
                          Path::GetFileName(parameters.save_state));
      DestroySystem();
      return false;
    }
  }

  if (g_settings.cdrom_load_image_to_ram)
    CDROM::PrecacheMedia();

  if (parameters.start_media_capture)
    StartMediaCapture({});

  if (g_settings.start_paused || parameters.override_start_paused.value_or(false))
    PauseSystem(true);

  return true;
}

bool System::SetBootMode(BootMode mode, Error* error)
{
  const bool can_fast_boot =
    (s_state.state == State::Starting) ||
    (s_state.bios_image_info && s_state.bios_image_info->fastboot_patch != BIOS::FastBootPatch::None);
  const BootMode new_mode = (mode == BootMode::FastBoot && can_fast_boot) ? BootMode::FastBoot : BootMode::FullBoot;
  if (new_mode == s_state.boot_mode)
    return true;

  if (!LoadBIOS(error))
    return false;

  s_state.boot_mode = new_mode;
  if (new_mode != BootMode::FastBoot)
    return true;

  if (s_state.bios_image_info && s_state.bios_image_info->fastboot_patch != BIOS::FastBootPatch::None)
  {
    INFO_LOG("Patching BIOS for fast boot.");
    if (!BIOS::PatchBIOSFastBoot(Bus::g_bios_base, Bus::BIOS_SIZE, s_state.bios_image_info->fastboot_patch))
      s_state.boot_mode = BootMode::FullBoot;
  }
  else
  {
    ERROR_LOG("Cannot fast boot, BIOS is incompatible.");
    s_state.boot_mode = BootMode::FullBoot;
  }
  return true;
}

System::BootMode System::GetBootMode()
{
  return s_state.boot_mode;
}

ConsoleRegion System::GetRegion()
{
  return s_state.region;
}

u8 System::GetVideoStandard()
{
  return s_state.video_standard;
}

const BIOS::ImageInfo* System::GetBIOSImageInfo()
{
  return s_state.bios_image_info;
}

const BIOS::Hash& System::GetBIOSHash()
{
  return s_state.bios_hash;
}

bool System::IsSecondGenerationBIOS()
{
  return s_state.bios_image_info && s_state.bios_image_info->fastboot_patch == BIOS::FastBootPatch::Type2;
}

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
  s_state.machine_ratio = {numerator ? numerator : 1, denominator ? denominator : 1};
  UpdateEffectiveClock();

  const ClockRatio user = GetUserClockRatio().value_or(ClockRatio{1, 1});
  const u32 effective_numerator = MachineClock::GetRatioNumerator();
  const u32 effective_denominator = MachineClock::GetRatioDenominator();
  INFO_LOG("CPU clock domain: machine={}/{} user={}/{} effective={}/{} ({:.6f} MHz)", s_state.machine_ratio.numerator,
           s_state.machine_ratio.denominator, user.numerator, user.denominator, effective_numerator,
           effective_denominator,
           static_cast<double>(effective_numerator) * MASTER_CLOCK / effective_denominator / 1000000.0);
}

System::ClockRatio System::GetMachineClockRatio()
{
  return s_state.machine_ratio;
}

void System::SetSPUHardwareRatio(u32 numerator, u32 denominator)
{
  s_state.spu_hardware_ratio = {numerator ? numerator : 1, denominator ? denominator : 1};
}

void System::SetCPUClockRatio(u32 numerator, u32 denominator)
{
  s_state.machine_ratio = {numerator ? numerator : 1, denominator ? denominator : 1};
  UpdateEffectiveClock();
}

void System::UpdateCPUClockRatio()
{
  UpdateEffectiveClock();
  // The SPU's sample event and the root counters' next interrupt were timed in ticks of the old clock.
  if (IsValid())
  {
    SPU::UpdateCPUClockRatio();
    Timers::UpdateSysClkEvent();
  }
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

// --- Reset, pause and shutdown ---------------------------------------------------------------------

void System::InternalReset()
{
  if (s_state.state == State::Shutdown)
    return;

  Arcade::Output::ResetAll();
  TimingEvents::Reset();
  CPU::Reset();
  CPU::CodeCache::Reset();
  if (g_settings.gpu_pgxp_enable)
    CPU::PGXP::Initialize();
  Bus::Reset();
  DMA::Reset();
  InterruptController::Reset();
  GPU::ResetRunningGPU();
  CDROM::Reset();
  Timers::Reset();
  SPU::Reset();
  MDEC::Reset();
  SIO::Reset();

  if (Achievements::IsActive())
  {
    Log::Write("Achievements", LOGLEVEL::Dev, "Reset client");
    Achievements::ResetClient();
  }

  s_state.frame_number = 1;
  s_state.internal_frame_number = 0;
}

void System::ResetSystem()
{
  if (!IsValid())
    return;

  CancelPendingArcadeSave(Host::LookupTranslationString("System", "the system was reset"));
  Konami::ResetGQ();
  Konami::ResetGV();

  if (Achievements::ResetHardcoreMode(false))
  {
    System::Internal::UnloadMAMECheatRuntime(false);
    ApplySettings(false);
  }

  if (SonyZN::IsActive())
    SonyZN::SnapshotAT28Timing();
  InternalReset();

  NamcoSystem10::Reset();
  NamcoSystem11::Reset();
  NamcoSystem12::Reset();
  SonyZN::Reset();

  Error error;
  if (!SetBootMode(g_settings.bios_patch_fast_boot ? BootMode::FastBoot : BootMode::FullBoot, &error))
    ERROR_LOG("Failed to reload BIOS on boot mode change, the system may be unstable: {}", error.GetDescription());

  ResetFramePacing();
  ImGuiManager::ShowIconOSDMessage("system_reset", "\xef\x80\x91",
                                   Host::LookupTranslationString("OSDMessage", "System reset."), 2.5f);

  if (s_state.system_executing)
    s_state.system_interrupted = true;
}

void System::PauseSystem(bool paused)
{
  if (!IsValid() || paused == IsPaused())
    return;

  s_state.state = paused ? State::Paused : State::Running;
  if (paused)
  {
    if (g_settings.inhibit_screensaver)
      PlatformMisc::ResumeScreensaver();
    GDBServer::OnSystemPaused();
    Host::OnSystemPaused();
  }
  else
  {
    if (g_settings.inhibit_screensaver)
      PlatformMisc::SuspendScreensaver();
    GDBServer::OnSystemResumed();
    Host::OnSystemResumed();
    ResetFramePacing();
  }
}

void System::ShutdownSystem(bool save_resume_state)
{
  if (!IsValid())
    return;

  if (save_resume_state && s_state.save_states_supported)
  {
    Error error;
    bool saved = false;
    if (s_state.game_serial.empty())
      error.SetStringView("Cannot save resume state without serial.");
    else
      saved = SaveStateToFile(GetGameSaveStateFileName(s_state.game_serial, -1), &error, false);

    if (!saved)
    {
      Host::ReportErrorAsync(
        Host::LookupTranslationString("System", "Error"),
        fmt::format(fmt::runtime(Host::LookupTranslationString("System", "Failed to save resume state: {}")),
                    error.GetDescription()));
    }
  }

  s_state.state = State::Stopping;
  if (!s_state.system_executing)
    DestroySystem();
}

void System::DestroySystem()
{
  if (s_state.state == State::Shutdown)
    return;

  CancelPendingArcadeSave(Host::LookupTranslationString("System", "the game was closed"));
  StopMediaCapture();
  GDBServer::Shutdown();
  PostProcessing::Shutdown();
  if (g_settings.inhibit_screensaver)
    PlatformMisc::ResumeScreensaver();

  // The outputs stay listed until the next boot.
  Arcade::Output::ResetAll();
  Arcade::Output::NetworkTransport::Stop();
  Arcade::Output::Win32Transport::Stop();
  Arcade::Output::ClearTransportFlags();

  MDEC::Reset();
  SPU::Shutdown();
  Timers::Shutdown();
  CDROM::Shutdown();
  Konami::ShutdownGQ();
  NamcoSystem10::SavePersistence();
  NamcoSystem11::Shutdown();
  NamcoSystem12::Shutdown();
  SonyZN::Shutdown();
  GPU::DestroyRunningGPU();
  TextureReplacements::Shutdown();

  DMA::Reset();
  CPU::CodeCache::Reset();
  if (g_settings.gpu_pgxp_enable)
    CPU::PGXP::Shutdown();

  Bus::UpdateFastmemViews(CPUFastmemMode::Disabled);
  Konami::ShutdownGV();
  Bus::Shutdown();
  CPU::Shutdown();
  TimingEvents::Shutdown();

  ClearRunningGame();
  ArcadeInput::ResetServicePulse();
  // A device the fullscreen interface had before the boot stays for it.
  if (s_state.gpu_device_existed_before_boot && g_gpu_device)
  {
    UpdateDisplayVSync();
  }
  else
  {
    Host::ReleaseGPUDevice();
    Host::ReleaseRenderWindow();
  }

  ClearUndoLoadState();
  ClearMemorySaveStates();

  s_state.bios_image_info = nullptr;
  s_state.bios_hash = {};
  ClearMachineRecords();
  s_state.state = State::Shutdown;
  Host::OnSystemDestroyed();
}

// --- Running game ----------------------------------------------------------------------------------

namespace {
// The whole seconds the serial ran since the play start, once a game list exists in this process.
void AddPlayedTime(const std::string& serial)
{
  if (serial.empty() || !GameListHooks::IsGameListLoaded())
    return;
  const Timer::Value now = Now();
  const double seconds = (now > s_state.play_start) ? Timer::ConvertValueToSeconds(now - s_state.play_start) : 0.0;
  GameListHooks::AddPlayedTimeForSerial(serial, static_cast<s64>(std::time(nullptr)),
                                        static_cast<u64>(std::llround(seconds)));
}
} // namespace

System::RunningCDMedia System::GetRunningCDMedia()
{
  if (CDROM::HasMedia())
    return {CDROM::GetMedia()->GetFileName(), nullptr};
  if (CDImage* board_media = BoardHooks::g_installed.cd_media)
    return {board_media->GetFileName(), board_media};
  return {};
}

void System::UpdateRunningGame(std::string_view path, CDImage* image, bool booting,
                               const ArcadeDatabase::GameEntry* game)
{
  if (!booting && path == s_state.game_path)
    return;

  const std::string old_serial = std::move(s_state.game_serial);
  s_state.game_serial.clear();
  s_state.game_title.clear();
  s_state.game_path = path;
  s_state.game_database_entry = nullptr;
  s_state.game_hash = 0;

  if (!path.empty())
  {
    s_state.game_title = GameListHooks::GetCustomTitleForPath(path);
    if (!game)
      game = ArcadeDatabase::GetGameForPath(path);
    if (game)
    {
      ArcadeDatabase::GameName name = ArcadeDatabase::DescribeGame(*game);
      s_state.game_serial = std::move(name.set_name);
      if (s_state.game_title.empty())
        s_state.game_title = std::move(name.title);
    }
    GameListHooks::FillFromEntry(s_state.game_path, &s_state.game_serial, &s_state.game_title);
    if (!s_state.game_serial.empty())
      s_state.game_database_entry = GameDatabase::GetEntryForSerial(s_state.game_serial);
    if (s_state.game_title.empty())
      s_state.game_title = Path::GetFileTitle(path);
  }

  // An arcade board opens its CD media when it boots, after this: it is identified then.
  if (!(booting && game))
    IdentifyAchievementsGame(image);
  if (booting)
    Achievements::ResetHardcoreMode(true);
  System::Internal::ReplaceMAMECheatRuntime(s_state.game_serial, booting);

  UpdateGameSettingsLayer();
  ApplySettings(true);

  if (s_state.game_serial != old_serial)
  {
    AddPlayedTime(old_serial);
    s_state.play_start = Now();
  }

  UpdateDiscordPresence(booting);
  UpdateRunningGameSnapshot();
  TextureReplacements::Reload(s_state.game_serial);
  Host::OnGameChanged(s_state.game_path, s_state.game_serial, s_state.game_title);
}

void System::ClearRunningGame()
{
  // The machine is gone: its cheats have nothing left to switch off.
  System::Internal::UnloadMAMECheatRuntime(true);
  AddPlayedTime(s_state.game_serial);
  s_state.play_start = Now();
  s_state.game_serial.clear();
  s_state.game_path.clear();
  s_state.game_title.clear();
  s_state.game_database_entry = nullptr;
  s_state.game_hash = 0;
  s_state.save_states_supported = true;
  s_state.arcade_machine_active = false;
  s_state.machine_handler.reset();
  s_state.machine_handler_id.clear();
  s_state.machine_content_title.clear();
  s_state.machine_configuration.clear();
  UpdateRunningGameSnapshot();
  if (Achievements::IsActive())
    Achievements::IdentifyGame(std::string(), nullptr);

  Host::OnGameChanged(s_state.game_path, s_state.game_serial, s_state.game_title);
  UpdateDiscordPresence(true);
}

namespace {

// The executable SYSTEM.CNF names; PSX.EXE without a readable SYSTEM.CNF.
std::string GetExecutableNameForImage(IsoReader& iso)
{
  std::optional<std::string_view> contents;
  std::vector<u8> data;
  const std::optional<IsoReader::DirectoryEntry> entry = iso.LocateFile("SYSTEM.CNF", nullptr);
  if (entry.has_value() && !entry->IsDirectory() && iso.ReadFile(*entry, &data, nullptr))
    contents = std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
  return System::GetExecutableNameFromSystemCNF(contents);
}

} // namespace

bool System::ReadExecutableFromImage(IsoReader& iso, std::string* out_executable_name,
                                     std::vector<u8>* out_executable_data)
{
  const std::string executable = GetExecutableNameForImage(iso);
  const std::optional<IsoReader::DirectoryEntry> entry = iso.LocateFile(executable, nullptr);
  if (!entry.has_value() || entry->IsDirectory() || !iso.ReadFile(*entry, out_executable_data, nullptr))
    return false;
  *out_executable_name = executable;
  return true;
}

DiscRegion System::GetRegionForImage(CDImage* image)
{
  if (image->GetTrackCount() > 0 && image->Seek(image->GetTrackStartPosition(1) + 4))
  {
    std::array<u8, CDImage::RAW_SECTOR_SIZE> sector;
    if (image->ReadRawSector(sector.data(), nullptr))
    {
      const std::optional<DiscRegion> region =
        GetRegionForLicenseText(std::span<const u8>(&sector[24], CDImage::DATA_SECTOR_SIZE));
      if (region.has_value())
        return *region;
    }
  }

  IsoReader iso;
  if (!iso.Open(image, 1, nullptr))
    return DiscRegion::NonPS1;

  const std::string executable = GetExecutableNameForImage(iso);
  const std::optional<IsoReader::DirectoryEntry> entry =
    (executable == "\\" || executable == "/") ? std::optional(iso.GetRootDirectoryEntry()) :
                                                  iso.LocateFile(executable, nullptr);
  if (!entry.has_value() || entry->IsDirectory())
    return DiscRegion::NonPS1;

  return GetRegionForExecutableName(executable);
}

ConsoleRegion System::GetConsoleRegionForDisc(DiscRegion region)
{
  switch (region)
  {
    case DiscRegion::NTSC_J:
      return ConsoleRegion::NTSC_J;
    case DiscRegion::NTSC_U:
      return ConsoleRegion::NTSC_U;
    case DiscRegion::PAL:
      return ConsoleRegion::PAL;
    default:
      return ConsoleRegion::Auto;
  }
}

const std::string& System::GetGamePath()
{
  return s_state.game_path;
}

const std::string& System::GetGameSerial()
{
  return s_state.game_serial;
}

const std::string& System::GetGameTitle()
{
  return s_state.game_title;
}

const GameDatabase::Entry* System::GetGameDatabaseEntry()
{
  return s_state.game_database_entry;
}

u64 System::GetGameHash()
{
  return s_state.game_hash;
}

System::RunningGameSnapshot System::GetRunningGameSnapshot()
{
  std::unique_lock lock(s_state.snapshot_mutex);
  return s_state.snapshot;
}

// --- Save-state support ----------------------------------------------------------------------------

bool System::AreSaveStatesSupported()
{
  return s_state.save_states_supported;
}

bool System::IsArcadeMachineActive()
{
  return s_state.arcade_machine_active;
}

Arcade::MachineHandler* System::GetRunningMachineHandler()
{
  return s_state.machine_handler.get();
}

const std::string& System::GetRunningMachineHandlerId()
{
  return s_state.machine_handler_id;
}

const std::string& System::GetRunningMachineContentTitle()
{
  return s_state.machine_content_title;
}

const std::string& System::GetMachineConfigurationText()
{
  return s_state.machine_configuration;
}

std::string System::BuildMachineConfigurationText(const Arcade::MachineBootContext& context)
{
  const ArcadeDatabase::GameEntry& game = *context.game;
  std::string text = fmt::format("handler={}\ngame={}\nsystem={}\nbios_profile={}\nregion={}\nhardware_profile={}\n",
                                 context.machine_handler, context.set_name, context.system_id, context.bios_profile,
                                 context.region, game.hardwareProfile);
  for (const ArcadeDatabase::ROMEntry& rom : game.roms)
  {
    fmt::format_to(std::back_inserter(text), "rom={}:{}:{}:{}:{:08x}:{}\n", rom.name, rom.role, rom.region, rom.size,
                   rom.crc32, rom.sha1);
  }
  for (const ArcadeDatabase::MediaEntry& media : game.media)
    fmt::format_to(std::back_inserter(text), "media={}:{}:{}\n", media.name, media.role, media.sha1);
  if (const ArcadeDatabase::FirmwareEntry* firmware = context.firmware)
  {
    fmt::format_to(std::back_inserter(text), "firmware={}\n", firmware->id);
    for (const ArcadeDatabase::ROMEntry& rom : firmware->roms)
    {
      fmt::format_to(std::back_inserter(text), "firmware_rom={}:{}:{}:{:08x}:{}\n", rom.name, rom.region, rom.size,
                     rom.crc32, rom.sha1);
    }
  }
  fmt::format_to(std::back_inserter(text), "bios_hash={}\nram_size={}\nvram_height={}\n",
                 BIOS::HashToString(s_state.bios_hash).view(), s_state.ram_size, g_gpu_layout.vram_height);
  return text;
}

double System::GetVideoFrameRate()
{
  return s_state.pacing.video_frame_rate;
}

bool System::DoSystemState(StateWrapper& sw)
{
  if (!sw.DoMarker("System"))
    return false;

  ConsoleRegion region = s_state.region;
  sw.Do(&region);
  if (region >= ConsoleRegion::Count)
    return false;
  s_state.region = region;
  sw.Do(&s_state.frame_number);
  sw.Do(&s_state.internal_frame_number);
  if (sw.IsReading() && !s_state.arcade_video_timing)
    s_state.video_standard = (s_state.region == ConsoleRegion::PAL) ? 2 : 1;
  return !sw.HasError();
}

// --- Settings --------------------------------------------------------------------------------------

namespace {

// Whether the running game's own settings file sets the key, so the database does not decide it.
bool GameLayerHas(const char* section, const char* key)
{
  return s_state.game_settings_layer && s_state.game_settings_layer->ContainsValue(section, key);
}

// The views the input manager reads, built under the settings lock: input from the profile when one is
// installed, else from the game's own file when it asks for that, else from the base file; hotkeys from
// the base file unless the profile supplies them.
struct InputViews
{
  LayeredSettingsInterface input;
  LayeredSettingsInterface hotkeys;

  InputViews()
  {
    SettingsInterface* const base =
      Host::Internal::GetLayeredSettingsInterface()->GetLayer(LayeredSettingsInterface::LAYER_BASE);
    input.SetLayer(LayeredSettingsInterface::LAYER_BASE, base);
    hotkeys.SetLayer(LayeredSettingsInterface::LAYER_BASE, base);
    if (INISettingsInterface* profile = s_state.input_profile_layer.get())
    {
      input.SetLayer(LayeredSettingsInterface::LAYER_INPUT, profile);
      if (profile->GetBoolValue("ArcadeProfiles", "UseProfileHotkeyBindings", false))
        hotkeys.SetLayer(LayeredSettingsInterface::LAYER_INPUT, profile);
    }
    else if (INISettingsInterface* game = s_state.game_settings_layer.get();
             game && game->GetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", false))
    {
      input.SetLayer(LayeredSettingsInterface::LAYER_GAME, game);
    }
  }
};

void ApplyArcadePresentationDefaults(const ArcadeDatabase::GameDefaults& defaults, const std::string& serial)
{
  if (!GameLayerHas("Display", "Rotation"))
  {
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

  if (!GameLayerHas("Display", "ArcadeMonitorCropTop"))
    g_settings.display_arcade_monitor_crop_top = defaults.monitor_crop_top;
  if (!GameLayerHas("Display", "ArcadeMonitorCropBottom"))
    g_settings.display_arcade_monitor_crop_bottom = defaults.monitor_crop_bottom;
  if (!GameLayerHas("Display", "ArcadeMonitorOffsetX"))
    g_settings.display_arcade_monitor_offset_x = defaults.monitor_offset_x;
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
  const bool from_game = (defaults.game_cpu_clock_percent != 100);
  const u32 percent = from_game ? defaults.game_cpu_clock_percent : defaults.system_cpu_clock_percent.value_or(100);
  if (percent == 100 || percent == 0 || GameLayerHas("CPU", "OverclockEnable") ||
      GameLayerHas("CPU", "OverclockNumerator") || GameLayerHas("CPU", "OverclockDenominator"))
  {
    return;
  }

  const u32 divisor = std::gcd(percent, 100u);
  g_settings.cpu_overclock_numerator = percent / divisor;
  g_settings.cpu_overclock_denominator = 100u / divisor;
  g_settings.cpu_overclock_enable = true;
  g_settings.cpu_overclock_active = (g_settings.cpu_overclock_numerator != g_settings.cpu_overclock_denominator);
  INFO_LOG("Arcade CPU clock game='{}' default={}% source='{}'.", serial, percent, from_game ? "game" : "system");
}

} // namespace

void System::LoadSettings(bool display_osd_messages)
{
  // The databases may read settings while they load, so they are asked before the lock is taken.
  const std::string serial = s_state.game_serial;
  const std::optional<ArcadeDatabase::GameDefaults> defaults =
    serial.empty() ? std::nullopt : ArcadeDatabase::GetGameDefaults(serial);
  if (!serial.empty())
    GameDatabase::EnsureLoaded();

  const auto lock = Host::GetSettingsLock();
  g_settings.Load(*Host::Internal::GetLayeredSettingsInterface());
  if (defaults)
    ApplyArcadePresentationDefaults(*defaults, serial);
  g_settings.UpdateLogSettings();
  {
    // The sources themselves are made by ReloadInputSources; the bindings follow every load.
    InputViews views;
    InputManager::ReloadBindings(views.input, views.hotkeys);
  }
  WarnAboutUnsafeSettings();
  if (defaults)
    ApplyArcadeClockDefault(*defaults, serial);

  if (g_settings.apply_compatibility_settings && !serial.empty())
  {
    for (const GameDatabase::Entry& entry : GameDatabase::GetEntries())
    {
      if (entry.serial == serial)
      {
        entry.ApplySettings(g_settings, display_osd_messages);
        break;
      }
    }
  }

  g_settings.FixIncompatibleSettings(display_osd_messages);
}

std::string System::BuildUnsafeSettingsText(const Settings& settings)
{
  static constexpr const char* WARNING = "\xE2\x9A\xA0";   // U+26A0
  static constexpr const char* COGS = "\xEF\x82\x85";      // U+F085
  static constexpr const char* TELEVISION = "\xEF\x89\xAC"; // U+F26C

  std::string text;
  const auto add = [&text](const char* icon, std::string_view message) {
    fmt::format_to(std::back_inserter(text), "{} {}\n", icon, message);
  };
  const auto tr = [](std::string_view message) { return Host::LookupTranslationString("System", message); };

  if (settings.disable_all_enhancements)
  {
    add(COGS, tr("All enhancements are currently disabled."));
  }
  else
  {
    if (settings.cpu_overclock_active)
    {
      const u32 percent = (settings.cpu_overclock_denominator != 0) ?
                            (settings.cpu_overclock_numerator * 100u) / settings.cpu_overclock_denominator :
                            0u;
      add(WARNING, fmt::format(fmt::runtime(tr("CPU clock speed is set to {}% ({} / {}). This may crash games.")),
                               percent, settings.cpu_overclock_numerator, settings.cpu_overclock_denominator));
    }
    if (settings.cdrom_read_speedup > 1)
    {
      add(WARNING,
          fmt::format(fmt::runtime(tr("CD-ROM read speedup set to {}x (effective speed {}x). This may crash games.")),
                      settings.cdrom_read_speedup, settings.cdrom_read_speedup * 2));
    }
    if (settings.cdrom_seek_speedup != 1)
    {
      const std::string speed = (settings.cdrom_seek_speedup == 0) ? std::string(tr("Instant")) :
                                                                     fmt::format("{}x", settings.cdrom_seek_speedup);
      add(WARNING, fmt::format(fmt::runtime(tr("CD-ROM seek speedup set to {}. This may crash games.")), speed));
    }
    if (settings.gpu_force_ntsc_timings)
      add(TELEVISION, tr("Force NTSC timings is enabled. Games may run at incorrect speeds."));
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
    ImGuiManager::HideKeyedOSDMessage("performance_settings_warning");
    return;
  }

  if (Log::GetLogLevel() >= LOGLEVEL::Warning)
  {
    Log::WriteFormattedWithFunction(vorlax_log_channel, "LogUnsafeSettingsToConsole", LOGLEVEL::Warning, "{}",
                                    ReplaceIconGlyphsForLog(text));
  }
  ImGuiManager::ShowKeyedOSDMessage("performance_settings_warning", text, 10.0f);
}

void System::ApplySettings(bool display_osd_messages)
{
  DEV_LOG("Applying settings...");

  const Settings old_settings = std::exchange(g_settings, Settings());
  LoadSettings(display_osd_messages);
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
    if (AudioStream* stream = SPU::GetOutputStream())
      stream->SetStretchMode(cur.audio_stream_parameters.stretch_mode);
  }
  if (cur.audio_stream_parameters != old.audio_stream_parameters)
  {
    SPU::CreateOutputStream();
    System::UpdateSpeedLimiterState();
  }
}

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

void ReportRendererFallback(const char* name)
{
  ERROR_LOG("Failed to initialize {} renderer, falling back to software renderer", name);
  ImGuiManager::ShowKeyedOSDMessage(
    {},
    fmt::format(fmt::runtime(Host::LookupTranslationString(
                  "System", "Failed to initialize {} renderer, falling back to software renderer.")),
                name),
    20.0f);
}

void ApplyMachineSettingsChanges(const Settings& old)
{
  const Settings& cur = g_settings;

  ApplyRendererChange(cur, old);
  // A renderer that could not be created ends the machine.
  if (!System::IsValid())
    return;

  // Saved rewind and run-ahead states were made under the old settings.
  System::ClearMemorySaveStates();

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
    CPU::ExecutionModeChanged();
    // Compiled blocks and fastmem views belong to the old mode; the new one sets up its own.
    if (old.cpu_execution_mode != CPUExecutionMode::Interpreter)
      CPU::CodeCache::Shutdown();
    if (cur.cpu_execution_mode != CPUExecutionMode::Interpreter)
      CPU::CodeCache::Initialize();
  }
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
  if (cur.cpu_execution_mode == CPUExecutionMode::Interpreter && cur.bios_tty_logging != old.bios_tty_logging)
    CPU::UpdateDebugDispatcherFlag();

  UpdateAudioOutput();

  if (GPUSettingsDiffer(cur, old))
  {
    System::UpdateGPUSettings(old);
    if (System::IsPaused())
    {
      System::PresentDisplay(false, false);
      GPU::RestoreRunningDeviceContext();
    }
  }

  if (cur.gpu_widescreen_hack != old.gpu_widescreen_hack || cur.display_aspect_ratio != old.display_aspect_ratio ||
      (cur.display_aspect_ratio == DisplayAspectRatio::Custom &&
       (cur.display_aspect_ratio_custom_numerator != old.display_aspect_ratio_custom_numerator ||
        cur.display_aspect_ratio_custom_denominator != old.display_aspect_ratio_custom_denominator)))
  {
    GTE::UpdateAspectRatio();
  }

  if (cur.gpu_pgxp_enable != old.gpu_pgxp_enable ||
      (cur.gpu_pgxp_enable && (cur.gpu_pgxp_culling != old.gpu_pgxp_culling ||
                               cur.gpu_pgxp_vertex_cache != old.gpu_pgxp_vertex_cache ||
                               cur.gpu_pgxp_cpu != old.gpu_pgxp_cpu)))
  {
    if (old.gpu_pgxp_enable)
      CPU::PGXP::Shutdown();
    if (cur.gpu_pgxp_enable)
      CPU::PGXP::Initialize();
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
    GDBServer::Shutdown();
    if (cur.debugging_enable_gdb_server)
      GDBServer::Initialize(cur.debugging_gdb_server_port);
  }
}

void ApplyOverlaySettingsChanges(const Settings& old)
{
  if (g_settings.display_osd_scale != old.display_osd_scale)
  {
    const float scale = g_settings.display_osd_scale / 100.0f;
    if (scale != ImGuiManager::GetGlobalScale())
      ImGuiManager::SetGlobalScale(scale);
  }
  if (g_settings.display_show_osd_messages != old.display_show_osd_messages)
    ImGuiManager::SetOSDMessagesEnabled(g_settings.display_show_osd_messages);
}

} // namespace

void System::CheckForSettingsChanges(const Settings& old)
{
  if (IsValid())
    ApplyMachineSettingsChanges(old);
  else if (g_gpu_device && (g_settings.display_vsync != old.display_vsync ||
                            g_settings.display_disable_mailbox_presentation != old.display_disable_mailbox_presentation))
    UpdateDisplayVSync();

  if (g_gpu_device)
    ApplyOverlaySettingsChanges(old);

  Achievements::UpdateSettings(old);
  // Leaving achievements closes their lists in the fullscreen interface.
  if (FullscreenUI::IsInitialized() && old.achievements_enabled && !g_settings.achievements_enabled &&
      (FullscreenUI::IsAchievementsWindowOpen() || FullscreenUI::IsLeaderboardsWindowOpen()))
  {
    FullscreenUI::FixStateIfPaused();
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

  Host::NotifyFrontEnd(Host::FrontEndNotification::SettingsChanged);

  if (IsValid())
  {
    ResetPerformanceCounters();
    if (s_state.system_executing)
      s_state.system_interrupted = true;
  }
}

void System::ReloadInputSources()
{
  auto lock = Host::GetSettingsLock();
  InputViews views;
  InputManager::UpdateInputSourceState(views.input, lock);
  if (IsValid())
    InputManager::ReloadBindings(views.input, views.hotkeys);
}

void System::ReloadInputBindings()
{
  if (!IsValid())
    return;
  const auto lock = Host::GetSettingsLock();
  InputViews views;
  InputManager::ReloadBindings(views.input, views.hotkeys);
}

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

std::string System::GetInputProfilePath(std::string_view name)
{
  return Path::Combine(EmuFolders::InputProfiles, fmt::format("{}.ini", name));
}

namespace {

// A profile the settings name, when its name is safe and it loads.
std::unique_ptr<INISettingsInterface> LoadNamedInputProfile(const std::string& name)
{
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
  const SettingsInterface* source = Host::Internal::GetBaseSettingsLayer();
  std::unique_ptr<INISettingsInterface> parent;
  std::unique_ptr<INISettingsInterface> profile;
  const std::string parent_path =
    game.parent_set_name.empty() ? std::string() : System::GetGameSettingsPath(game.parent_set_name);
  if (!parent_path.empty() && FileSystem::FileExists(parent_path.c_str()))
  {
    parent = std::make_unique<INISettingsInterface>(parent_path);
    if (!parent->Load(error))
    {
      Error::AddPrefix(error, fmt::format("Failed to load settings for parent '{}': ", game.parent_set_name));
      return nullptr;
    }
    sif->CopyFrom(*parent);
    if (parent->GetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", false))
      source = parent.get();
    else if ((profile = LoadNamedInputProfile(parent->GetStringValue("ArcadeProfiles", "InputProfileName", ""))))
      source = profile.get();
  }

  for (u32 port = 1; port <= 4; port++)
    sif->ClearSection(fmt::format("ArcadeControllerPort{}", port).c_str());
  if (source)
    ArcadeInput::CopyPortSettingsForGame(*sif, *source, game.set_name);
  sif->DeleteValue("ArcadeProfiles", "InputProfileName");
  sif->SetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", true);
  sif->SetBoolValue("ArcadeProfiles", "GameSettingsInitialized", true);
  if (!sif->Save(error))
    return nullptr;

  INFO_LOG("Initialized arcade settings for '{}'.", game.set_name);
  return sif;
}

} // namespace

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

bool System::UpdateGameSettingsLayer()
{
  std::unique_ptr<INISettingsInterface> game_layer;
  const std::string& serial = s_state.game_serial;
  if (g_settings.apply_game_settings && !serial.empty() &&
      (ArcadeDatabase::GetGameDefaults(serial) || FileSystem::FileExists(GetGameSettingsPath(serial).c_str())))
  {
    Error error;
    game_layer = LoadGameSettingsInterface(serial, &error);
    if (!game_layer)
      ERROR_LOG("Failed to load game settings for '{}': {}", serial, error.GetDescription());
  }
  if (!game_layer && !s_state.game_settings_layer && s_state.input_profile_name.empty())
    return false;

  std::string profile_name;
  if (game_layer && !game_layer->GetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", false))
    profile_name = game_layer->GetStringValue("ArcadeProfiles", "InputProfileName", "");

  const auto lock = Host::GetSettingsLock();
  LayeredSettingsInterface* layered = Host::Internal::GetLayeredSettingsInterface();
  layered->SetLayer(LayeredSettingsInterface::LAYER_GAME, game_layer.get());
  s_state.game_settings_layer = std::move(game_layer);

  std::unique_ptr<INISettingsInterface> profile_layer;
  if (!profile_name.empty())
  {
    const std::string path = IsSafeInputProfileName(profile_name) ? GetInputProfilePath(profile_name) : std::string();
    if (!path.empty() && FileSystem::FileExists(path.c_str()))
    {
      INFO_LOG("Loading input profile from '{}'...", Path::GetFileName(path));
      profile_layer = std::make_unique<INISettingsInterface>(path);
      if (!profile_layer->Load(nullptr))
      {
        ERROR_LOG("Failed to parse input profile ini '{}'", Path::GetFileName(path));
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
  layered->SetLayer(LayeredSettingsInterface::LAYER_INPUT, profile_layer.get());
  s_state.input_profile_layer = std::move(profile_layer);
  s_state.input_profile_name = std::move(profile_name);
  return true;
}

// --- Speed limiter and performance counters -------------------------------------------------------

void System::SetPacingClock(const PacingClock& clock)
{
  s_state.clock = clock;
}

void System::ResetPacingClock()
{
  s_state.clock = {&Timer::GetCurrentValue, &Timer::SleepUntil};
}

const System::PacingInfo& System::GetPacingInfo()
{
  return s_state.pacing;
}

Timer::Value System::CalculateFramePeriod(float video_frame_rate, float target_speed)
{
  if (!(target_speed > 2.220446e-16f) || !(video_frame_rate > 0.0f))
    return 1;

  // An infinite or huge speed would truncate to no ticks at all, and the deadline grid needs a period.
  const double seconds = 1.0 / (static_cast<double>(video_frame_rate) * static_cast<double>(target_speed));
  return std::max<Timer::Value>(Timer::ConvertSecondsToValue(seconds), 1);
}

void System::SetVideoFrameRate(float rate)
{
  if (s_state.pacing.video_frame_rate == rate)
    return;
  s_state.pacing.video_frame_rate = rate;
  UpdateSpeedLimiterState();
}

void System::SetFastForwardEnabled(bool enabled)
{
  if (!IsValid())
    return;
  s_state.pacing.fast_forward_enabled = enabled;
  UpdateSpeedLimiterState();
}

void System::SetTurboEnabled(bool enabled)
{
  if (!IsValid())
    return;
  s_state.pacing.turbo_enabled = enabled;
  UpdateSpeedLimiterState();
}

void System::UpdateSpeedLimiterState()
{
  PacingInfo& p = s_state.pacing;
  p.target_speed = p.turbo_enabled        ? g_settings.turbo_speed :
                   p.fast_forward_enabled ? g_settings.fast_forward_speed :
                                            g_settings.emulation_speed;
  p.throttler_enabled = (p.target_speed != 0.0f);
  p.optimal_frame_pacing = p.throttler_enabled && g_settings.display_optimal_frame_pacing;
  p.skip_presenting_duplicate_frames = p.throttler_enabled && g_settings.display_skip_presenting_duplicate_frames;
  p.pre_frame_sleep = p.optimal_frame_pacing && g_settings.display_pre_frame_sleep;
  p.can_sync_to_host = false;
  p.syncing_to_host = false;
  p.syncing_to_host_with_vsync = false;

  const float host_refresh_rate = g_gpu_device ? g_gpu_device->GetWindowInfo().surface_refresh_rate : 0.0f;
  if (g_settings.sync_to_host_refresh_rate && host_refresh_rate > 0.0f)
  {
    const float ratio = host_refresh_rate / p.video_frame_rate;
    p.can_sync_to_host = (ratio >= 0.95f && ratio <= 1.05f);
    INFO_LOG("Refresh rate: Host={}hz Guest={}hz Ratio={} - {}", host_refresh_rate, p.video_frame_rate, ratio,
             p.can_sync_to_host ? "can sync" : "can't sync");
    if (p.can_sync_to_host && p.target_speed == 1.0f)
    {
      p.syncing_to_host = true;
      p.target_speed = ratio;
      p.syncing_to_host_with_vsync = g_settings.display_vsync;
      if (p.syncing_to_host_with_vsync)
      {
        INFO_LOG("Using host vsync for throttling.");
        p.throttler_enabled = false;
      }
    }
  }

  VERBOSE_LOG("Target speed: {}%", p.target_speed * 100.0f);
  VERBOSE_LOG("Preset timing: {}", p.optimal_frame_pacing ? "consistent" : "immediate");

  UpdateAudioOutput();
  UpdateFramePeriod();
  UpdateDisplayVSync();

  // The 1 ms timer resolution request is a Windows matter: Linux sleeps are already that fine.
  if (g_settings.increase_timer_resolution && p.throttler_enabled != s_state.timer_resolution_increased)
    s_state.timer_resolution_increased = p.throttler_enabled;
}

void System::UpdateDisplayVSync()
{
  const PacingInfo& p = s_state.pacing;
  const State state = s_state.state;
  const bool stopped = (state == State::Shutdown || state == State::Stopping);
  GPUVSyncMode mode = GPUVSyncMode::Disabled;
  if (g_settings.display_vsync)
  {
    mode = (p.can_sync_to_host || (stopped && g_settings.sync_to_host_refresh_rate) ||
            g_settings.display_disable_mailbox_presentation) ?
             GPUVSyncMode::FIFO :
             GPUVSyncMode::Mailbox;
  }
  const bool allow_present_throttle =
    stopped || ((state == State::Running || state == State::Paused) && !p.syncing_to_host && p.target_speed != 1.0f);

  static constexpr const char* MODE_NAMES[] = {"Disabled", "FIFO", "Mailbox"};
  VERBOSE_LOG("VSync: {}{}{}", MODE_NAMES[static_cast<u8>(mode)],
              p.syncing_to_host_with_vsync ? " (for throttling)" : "",
              allow_present_throttle ? " (present throttle allowed)" : "");
  if (g_gpu_device)
    g_gpu_device->SetVSyncMode(mode, allow_present_throttle);
}

namespace {

// Thread times are read in nanoseconds: these are the "cycles" of the usage figures.
constexpr double THREAD_TIME_HZ = 1e9;

void UpdatePreFrameSleepTime()
{
  System::PacingInfo& p = s_state.pacing;
  const Timer::Value expected =
    p.max_active_frame_time + Timer::ConvertMillisecondsToValue(g_settings.display_pre_frame_sleep_buffer);
  const Timer::Value sleep = (p.frame_period > expected) ? (p.frame_period - expected) : 0;
  p.pre_frame_sleep_time = Timer::ConvertMillisecondsToValue(std::floor(Timer::ConvertValueToMilliseconds(sleep)));
  DEV_LOG("Set pre-frame time to {} ms (expected frame time of {} ms)",
          Timer::ConvertValueToMilliseconds(p.pre_frame_sleep_time), Timer::ConvertValueToMilliseconds(expected));
  p.max_active_frame_time = 0;
}

} // namespace

void System::ResetPerformanceCounters()
{
  const Timer::Value now = Now();
  s_state.last_update_frame_number = s_state.frame_number;
  s_state.last_update_internal_frame_number = s_state.internal_frame_number;
  s_state.last_update_global_ticks = IsValid() ? TimingEvents::GetGlobalTickCounter() : 0;
  s_state.last_cpu_thread_ns = Threading::GetCurrentThreadCPUTimeNs();
  s_state.last_gpu_thread_ns = GPU::GetRunningBackendThreadTimeNs();
  s_state.frame_time_sum = 0.0f;
  s_state.frame_time_min = 0.0f;
  s_state.frame_time_max = 0.0f;
  s_state.last_frame_time = now;
  s_state.last_performance_update_time = now;
  s_state.pacing.next_frame_time = now + s_state.pacing.frame_period;
  s_state.pacing.pre_frame_sleep_time = 0;
}

void System::UpdatePerformanceCounters()
{
  PacingInfo& p = s_state.pacing;
  const Timer::Value frame_now = Now();
  const float frame_time = static_cast<float>(Timer::ConvertValueToMilliseconds(frame_now - s_state.last_frame_time));
  s_state.last_frame_time = frame_now;
  s_state.frame_time_min = (s_state.frame_time_min == 0.0f) ? frame_time : std::min(s_state.frame_time_min, frame_time);
  s_state.frame_time_sum += frame_time;
  s_state.frame_time_max = std::max(s_state.frame_time_max, frame_time);
  p.frame_time_history[p.frame_time_history_pos] = frame_time;
  p.frame_time_history_pos = (p.frame_time_history_pos + 1) % FRAME_TIME_HISTORY_SIZE;

  const Timer::Value now = Now();
  const float interval =
    static_cast<float>(Timer::ConvertValueToSeconds(now - s_state.last_performance_update_time));
  if (interval < 1.0f)
    return;

  const u32 frames = s_state.frame_number - s_state.last_update_frame_number;
  const u64 ticks = TimingEvents::GetGlobalTickCounter();
  p.minimum_frame_time = std::exchange(s_state.frame_time_min, 0.0f);
  p.average_frame_time = std::exchange(s_state.frame_time_sum, 0.0f) / static_cast<float>(std::max(frames, 1u));
  p.maximum_frame_time = std::exchange(s_state.frame_time_max, 0.0f);

  p.vps = static_cast<float>(frames) / interval;
  p.fps = static_cast<float>(s_state.internal_frame_number - s_state.last_update_internal_frame_number) / interval;
  p.speed = static_cast<float>(static_cast<double>(ticks - s_state.last_update_global_ticks) /
                               (static_cast<double>(interval) * static_cast<double>(GetTicksPerSecond())) * 100.0);
  s_state.last_update_frame_number = s_state.frame_number;
  s_state.last_update_internal_frame_number = s_state.internal_frame_number;
  s_state.last_update_global_ticks = ticks;

  const double percent_factor = 100.0 / (static_cast<double>(interval) * THREAD_TIME_HZ);
  const double time_factor = 1000.0 / THREAD_TIME_HZ / static_cast<double>(std::max(frames, 1u));
  const auto thread_use = [&](u64 now_ns, u64& last_ns, float& usage, float& time) {
    // A thread that ended and started again reads less than before: count from its new start.
    const double used = static_cast<double>(now_ns >= last_ns ? now_ns - last_ns : now_ns);
    last_ns = now_ns;
    usage = static_cast<float>(used * percent_factor);
    time = static_cast<float>(used * time_factor);
  };
  thread_use(Threading::GetCurrentThreadCPUTimeNs(), s_state.last_cpu_thread_ns, p.cpu_thread_usage,
             p.cpu_thread_time);
  thread_use(GPU::GetRunningBackendThreadTimeNs(), s_state.last_gpu_thread_ns, p.gpu_thread_usage,
             p.gpu_thread_time);
  if (g_media_capture)
    g_media_capture->UpdateEncoderThreadUsage(percent_factor, time_factor);
  if (g_gpu_device && g_gpu_device->IsGPUTimingEnabled())
  {
    p.gpu_average_time =
      s_state.accumulated_gpu_time / static_cast<float>(std::max(s_state.presents_since_last_update, 1u));
    p.gpu_usage = s_state.accumulated_gpu_time / (interval * 10.0f);
  }
  s_state.accumulated_gpu_time = 0.0f;
  s_state.presents_since_last_update = 0;
  s_state.last_performance_update_time = now;

  if (g_settings.display_show_gpu_stats)
    GPU::UpdateRunningStatistics(frames);

  if (p.pre_frame_sleep)
    UpdatePreFrameSleepTime();

  VERBOSE_LOG("FPS: {:.2f} VPS: {:.2f} CPU: {:.2f} GPU: {:.2f} Average: {:.2f}ms Min: {:.2f}ms Max: {:.2f}ms", p.fps,
              p.vps, p.cpu_thread_usage, p.gpu_usage, p.average_frame_time, p.minimum_frame_time,
              p.maximum_frame_time);
  Host::NotifyFrontEnd(Host::FrontEndNotification::PerformanceCountersUpdated);
}

std::string System::FormatLatencyStats()
{
  const PacingInfo& p = s_state.pacing;
  const auto ceil_ms = [](Timer::Value v) { return std::ceil(Timer::ConvertValueToMilliseconds(v)); };
  const double active = ceil_ms(p.last_active_frame_time);
  const double pre_frame = ceil_ms(p.pre_frame_sleep_time);
  const double input_latency =
    std::ceil(Timer::ConvertValueToMilliseconds(p.frame_period - p.pre_frame_sleep_time) -
              Timer::ConvertValueToMilliseconds(static_cast<Timer::Value>(std::max(GetRewindCounters().runahead_frames, 0)) *
                                                p.frame_period));
  u32 audio_latency = 0;
  if (const AudioStream* stream = SPU::GetOutputStream(); stream && stream->GetSampleRate() > 0)
  {
    const u32 buffered = (stream->GetBufferedFrames() + 63u) & ~63u;
    audio_latency = buffered * 1000u / stream->GetSampleRate();
  }
  return fmt::format("AF: {:.0f}ms | PF: {:.0f}ms | IL: {:.0f}ms | AL: {}ms", active, pre_frame, input_latency,
                     audio_latency);
}

// --- Run loop --------------------------------------------------------------------------------------


namespace {

// Leaves CPU execution; control resumes in Execute after the CPU entry.
[[noreturn]] void LeaveExecution()
{
  s_state.system_interrupted = false;
  TimingEvents::CancelRunningEvent();
  CPU::ExitExecution();
}

bool ShouldLeaveExecution()
{
  return s_state.state != State::Running || s_state.system_interrupted;
}

// Rewind playback runs while the memory states' load counter is not negative.
bool IsRewinding()
{
  return System::GetRewindCounters().load_counter >= 0;
}

// The front end's requests, the input and the GPU's device state, serviced while the CPU runs on.
void PumpHost()
{
  Host::PumpMessagesOnCPUThread();
  InputManager::PollSources();
  GPU::RestoreRunningDeviceContext();
}

void PollSocketMultiplexer(s32 timeout_ms)
{
  if (s_state.socket_multiplexer)
    s_state.socket_multiplexer->PollEventsWithTimeout(timeout_ms);
}

void PollFrameServices()
{
  System::RunDiscordCallbacks();
  PollSocketMultiplexer(0);
}

void UpdateCheatsAndAchievements()
{
  System::Internal::UpdateMAMECheats();
  if (Achievements::IsActive())
    Achievements::FrameUpdate();
}

// Copies main RAM over the reset and puts it back when the RAM kept its size.
bool TakeNamcoSystem12Reset()
{
  const BoardHooks::NamcoSystem12* board = BoardHooks::g_installed.namco_system12;
  if (!board || !board->ram_preserving_reset_request || !*board->ram_preserving_reset_request)
    return false;

  *board->ram_preserving_reset_request = false;
  std::vector<u8> ram;
  if (Bus::g_unprotected_ram_base && Bus::g_ram_size > 0)
    ram.assign(Bus::g_unprotected_ram_base, Bus::g_unprotected_ram_base + Bus::g_ram_size);
  INFO_LOG("Namco System 12 requested RAM-preserving main-board reset ({} bytes).", ram.size());
  System::InternalReset();
  if (Bus::g_unprotected_ram_base && ram.size() == Bus::g_ram_size && !ram.empty())
    std::memcpy(Bus::g_unprotected_ram_base, ram.data(), ram.size());

  board = BoardHooks::g_installed.namco_system12;
  if (board)
  {
    if (board->warm_boot)
      *board->warm_boot = true;
    if (board->reset_h8)
      board->reset_h8(false);
    Log::WriteFormatted("NamcoSystem12", LOGLEVEL::Info, "System12 RAM-preserving warm boot resumed machine='{}'",
                        board->machine_name ? board->machine_name : "");
  }
  return true;
}

bool TakeNamcoSystem11Reset()
{
  const BoardHooks::NamcoSystem11* board = BoardHooks::g_installed.namco_system11;
  if (!board || !board->full_reset_request || !*board->full_reset_request)
    return false;

  *board->full_reset_request = false;
  if (board->cancel_c76_event)
    board->cancel_c76_event();
  INFO_LOG("Namco System 11 full board reset requested by C76.");
  System::InternalReset();
  board = BoardHooks::g_installed.namco_system11;
  if (board)
  {
    NamcoSystem11::Reset();
    Log::WriteFormatted("NamcoSystem11", LOGLEVEL::Dev,
                        "System 11 C76 full-board reset completed; C76 restarted at pc=0x{:06X}.",
                        board->get_c76_pc ? board->get_c76_pc() : 0u);
  }
  return true;
}

bool TakeSonyZNReset()
{
  const BoardHooks::SonyZN* board = BoardHooks::g_installed.sony_zn;
  if (!board || !board->take_full_board_reset_request || !board->take_full_board_reset_request())
    return false;

  INFO_LOG("Sony ZN full board reset requested by its watchdog.");
  SonyZN::SnapshotAT28Timing();
  System::InternalReset();
  SonyZN::Reset();
  return true;
}

// Resets the boards asked for, the first request that applies; true when the machine was reset.
bool HandleBoardResetRequests()
{
  if (!TakeNamcoSystem12Reset() && !TakeNamcoSystem11Reset() && !TakeSonyZNReset())
    return false;

  // The counters and the frame deadline start again from now.
  System::ResetPerformanceCounters();
  if (s_state.system_executing)
    s_state.system_interrupted = true;
  return true;
}

// The boards' per-frame work; false when it reset the machine.
bool DoBoardFrameWork()
{
  const BoardHooks::Installed& boards = BoardHooks::g_installed;
  if (boards.namco_system10 || (boards.sony_zn && boards.sony_zn->board_type == 2 && boards.sony_zn->has_trackball) ||
      (boards.namco_system11 && boards.namco_system11->has_trackball))
  {
    ArcadeInput::UpdateTrackballs();
  }
  if (boards.sony_zn && boards.sony_zn->update_frame)
    boards.sony_zn->update_frame();
  if (boards.konami_gq && boards.konami_gq->has_trackball)
    ArcadeInput::UpdateTrackballs();
  if (boards.konami_gv && boards.konami_gv->initialized && *boards.konami_gv->initialized &&
      boards.konami_gv->update_frame && boards.konami_gv->update_frame())
  {
    System::ResetSystem();
    return false;
  }
  if (boards.namco_system10 && boards.namco_system10->watchdog_frames && *boards.namco_system10->watchdog_frames != 0 &&
      --*boards.namco_system10->watchdog_frames == 0)
  {
    Log::Write("NamcoSystem10", LOGLEVEL::Info, "System 10 watchdog expired; resetting.");
    System::ResetSystem();
    return false;
  }
  return true;
}

// Hands the frame to a running video capture; a changed guest frame rate continues the capture
// in its next file.
void UpdateMediaCapture()
{
  if (!g_media_capture || !g_media_capture->IsCapturingVideo())
    return;

  if (g_media_capture->GetVideoFPS() != s_state.pacing.video_frame_rate)
  {
    std::string next_path = g_media_capture->GetNextCapturePath();
    INFO_LOG("Video frame rate changed, switching to new capture file {}", Path::GetFileName(next_path));
    const bool capture_audio = g_media_capture->IsCapturingAudio();
    System::StopMediaCapture();
    if (!System::BeginMediaCapture(std::move(next_path), true, capture_audio) || !g_media_capture)
      return;
  }

  if (!GPU::SendDisplayToMediaCapture(g_media_capture.get()))
    System::StopMediaCapture();
}

void RunRewindPlaybackPass()
{
  const bool load_due = (System::GetRewindCounters().load_counter == 0);
  System::DoRewindPlaybackPass();
  if (load_due)
    System::ResetPerformanceCounters();

  System::PresentDisplay(false, false);
  GPU::RestoreRunningDeviceContext();
  Host::PumpMessagesOnCPUThread();
  InputManager::PollSources();
  // No frame ends while the rewind steps back: the pass polls the services a frame end would.
  System::RunDiscordCallbacks();
  Achievements::IdleUpdate();
  PollSocketMultiplexer(0);
  System::Throttle(Now());
}

// Rewind saves, or the run-ahead save once the host has been serviced and the machine still runs.
void SaveFrameMemoryStates()
{
  const System::RewindCounters counters = System::GetRewindCounters();
  if (counters.save_counter < 0 && counters.runahead_frames > 0)
  {
    PumpHost();
    if (s_state.system_executing && ShouldLeaveExecution())
      LeaveExecution();
  }
  System::DoMemoryStateFrameSaves();
}

bool IsRunaheadActive()
{
  return System::GetRewindCounters().runahead_frames > 0;
}

// Whether the device should drop this present because the display could not show it yet.
bool IsPresentTooSoon(Timer::Value now)
{
  if (!g_gpu_device || !g_gpu_device->IsPresentThrottleAllowed())
    return false;
  const float rate = g_gpu_device->GetWindowInfo().surface_refresh_rate;
  const Timer::Value interval = Timer::ConvertSecondsToValue(1.0 / ((rate > 0.0f) ? rate : 60.0f));
  if ((now - g_gpu_device->GetLastPresentTime()) < interval)
    return true;
  g_gpu_device->SetLastPresentTime(now);
  return false;
}

void PresentAndThrottle(Timer::Value current_time)
{
  System::PacingInfo& p = s_state.pacing;

  p.last_active_frame_time = current_time - p.frame_start_time;
  if (p.pre_frame_sleep)
  {
    p.max_active_frame_time = std::max(p.max_active_frame_time, p.last_active_frame_time);
    const Timer::Value max_sleep =
      (p.frame_period > p.last_active_frame_time) ? (p.frame_period - p.last_active_frame_time) : 0;
    if (p.pre_frame_sleep_time > max_sleep)
    {
      p.pre_frame_sleep_time =
        Timer::ConvertMillisecondsToValue(std::floor(Timer::ConvertValueToMilliseconds(max_sleep)));
      DEV_LOG("Adjust pre-frame time to {} ms due to overrun of {} ms",
              Timer::ConvertValueToMilliseconds(p.pre_frame_sleep_time),
              Timer::ConvertValueToMilliseconds(p.last_active_frame_time));
    }
  }

  const bool unique = (s_state.internal_frame_number != s_state.last_internal_frame_number);
  s_state.last_internal_frame_number = s_state.internal_frame_number;

  const bool candidate = (p.skip_presenting_duplicate_frames && !unique && s_state.skipped_frame_count < 2) ||
                         (!p.optimal_frame_pacing && current_time > p.next_frame_time &&
                          s_state.skipped_frame_count == 0) ||
                         IsPresentTooSoon(current_time);
  const bool can_pace = (s_state.state == State::Running && !s_state.system_interrupted);
  if (candidate && !p.syncing_to_host_with_vsync && can_pace)
  {
    s_state.skipped_frame_count++;
    if (p.throttler_enabled)
      System::Throttle(current_time);
    return;
  }

  s_state.skipped_frame_count = 0;
  if (p.optimal_frame_pacing && p.throttler_enabled && can_pace)
  {
    // The frame is shown at its deadline: prepared before the wait where the device can submit it later.
    if (g_gpu_device && g_gpu_device->GetFeatures().explicit_present)
    {
      const bool presented = System::PresentDisplay(false, true);
      System::Throttle(current_time);
      if (presented)
        g_gpu_device->SubmitPresent();
    }
    else
    {
      System::Throttle(current_time);
      System::PresentDisplay(false, false);
    }
  }
  else
  {
    System::PresentDisplay(false, false);
    if (p.throttler_enabled && can_pace)
      System::Throttle(current_time);
  }
}

void PreFrameSleep(Timer::Value pre_frame_sleep_until)
{
  Timer::Value now = Now();
  if (s_state.pacing.pre_frame_sleep && pre_frame_sleep_until > now &&
      (pre_frame_sleep_until - now) >= Timer::ConvertMillisecondsToValue(1.0))
  {
    s_state.clock.sleep_until(pre_frame_sleep_until, true);
    now = Now();
  }
  s_state.pacing.frame_start_time = now;
}

} // namespace

void System::Execute()
{
  while (s_state.state == State::Running)
  {
    s_state.system_executing = true;
    GPU::RestoreRunningDeviceContext();
    TimingEvents::RunDueEvents();

    if (!IsRewinding())
    {
      if (setjmp(CPU::g_exit_jump_buffer) == 0)
      {
        if (CPU::IsInterpreterActive())
          CPU::Execute();
        else
          CPU::CodeCache::Execute();
      }
    }
    else
    {
      RunRewindPlaybackPass();
    }

    s_state.system_executing = false;
    if (s_state.pending_arcade_save_check)
    {
      s_state.pending_arcade_save_check = false;
      ProcessPendingArcadeSave();
    }
  }

  if (s_state.state == State::Stopping)
    DestroySystem();
}

void System::FrameDone()
{
  s_state.frame_number++;
  GPU::FlushRunningRender();
  // The frame's audio is produced before any sleeping.
  SPU::GeneratePendingSamples();

  UpdateCheatsAndAchievements();
  if (HandleBoardResetRequests() || !DoBoardFrameWork())
    return;

  PollFrameServices();

  if (s_state.frame_step_request)
  {
    s_state.frame_step_request = false;
    PauseSystem(true);
  }

  SaveFrameMemoryStates();
  UpdateMediaCapture();

  const Timer::Value current_time = Now();
  const Timer::Value pre_frame_sleep_until = s_state.pacing.next_frame_time + s_state.pacing.pre_frame_sleep_time;
  PresentAndThrottle(current_time);
  Achievements::IdleUpdate();
  PreFrameSleep(pre_frame_sleep_until);

  if (!IsRunaheadActive())
  {
    if (s_state.system_executing)
    {
      if (ShouldLeaveExecution())
      {
        s_state.pending_arcade_save_check = true;
        LeaveExecution();
      }
      TimingEvents::SetFrameDone();
    }
    else
    {
      ProcessPendingArcadeSave();
    }
  }

  GPU::RestoreRunningDeviceContext();
  UpdatePerformanceCounters();
}

void System::Throttle(Timer::Value current_time)
{
  PacingInfo& p = s_state.pacing;
  if (current_time > p.next_frame_time)
  {
    // Late: move to the next point of the existing grid; lost time is not made up.
    p.next_frame_time = current_time + p.frame_period - ((current_time - p.next_frame_time) % p.frame_period);
    return;
  }

  if (s_state.socket_multiplexer && s_state.socket_multiplexer->HasAnyClientSockets())
  {
    Timer::Value now = current_time;
    while (now < p.next_frame_time)
    {
      const s32 ms = static_cast<s32>(Timer::ConvertValueToMilliseconds(p.next_frame_time - now));
      s_state.socket_multiplexer->PollEventsWithTimeout(ms);
      now = Now();
      if (ms == 0 && !g_settings.display_optimal_frame_pacing)
        break;
    }
  }
  else
  {
    s_state.clock.sleep_until(p.next_frame_time, g_settings.display_optimal_frame_pacing);
  }

  p.next_frame_time += p.frame_period;
}

void System::DoFrameStep()
{
  if (!IsValid())
    return;
  if (Achievements::IsHardcoreModeActive())
  {
    // The frame step continues only once the user left hardcore mode.
    if (!Achievements::ConfirmHardcoreModeDisable("Frame stepping"))
      return;
    DoFrameStep();
    return;
  }
  s_state.frame_step_request = true;
  PauseSystem(false);
}

void System::InvalidateDisplay()
{
  PresentDisplay(false, false);
  GPU::RestoreRunningDeviceContext();
}

void System::ToggleWidescreen()
{
  g_settings.gpu_widescreen_hack = !g_settings.gpu_widescreen_hack;
  const bool enabled = g_settings.gpu_widescreen_hack;

  const DisplayAspectRatio configured =
    Settings::ParseDisplayAspectRatio(
      Host::GetStringSettingValue("Display", "AspectRatio", "Auto (Game Native)").c_str())
      .value_or(DisplayAspectRatio::AutoGameNative);
  const bool four_by_three = (configured == DisplayAspectRatio::AutoGameNative ||
                              configured == DisplayAspectRatio::R4_3 || configured == DisplayAspectRatio::PAR1_1);
  if (four_by_three)
    g_settings.display_aspect_ratio = enabled ? DisplayAspectRatio::R16_9 : configured;
  else
    g_settings.display_aspect_ratio = enabled ? configured : DisplayAspectRatio::AutoGameNative;

  const std::string_view ratio = Host::LookupTranslationString(
    "DisplayAspectRatio", Settings::GetDisplayAspectRatioName(g_settings.display_aspect_ratio));
  ImGuiManager::ShowKeyedOSDMessage(
    "WidescreenHack",
    fmt::format(fmt::runtime(Host::LookupTranslationString(
                  "OSDMessage", enabled ? "Widescreen hack is now enabled, and aspect ratio is set to {}." :
                                          "Widescreen hack is now disabled, and aspect ratio is set to {}.")),
                ratio),
    enabled ? 5.0f : 2.0f);

  GTE::UpdateAspectRatio();
}

bool System::PresentDisplay(bool skip_present, bool explicit_present)
{
  // The console GPU draws its picture into a frame it begins; without one (or when skipping) the
  // device begins an empty frame. No overlay layers exist yet to draw over it.
  const bool begun = (GPU::HasRunningGPU() && !skip_present) ?
                       GPU::PresentRunningDisplay() :
                       (g_gpu_device && g_gpu_device->BeginPresent(skip_present, 0xFF000000u));
  if (!begun || !g_gpu_device)
    return false;

  g_gpu_device->EndPresent(explicit_present);
  if (g_gpu_device->IsGPUTimingEnabled())
  {
    s_state.accumulated_gpu_time += g_gpu_device->GetAndResetAccumulatedGPUTime();
    s_state.presents_since_last_update++;
  }
  return true;
}

u32 System::GetFrameNumber()
{
  return s_state.frame_number;
}

u32 System::GetInternalFrameNumber()
{
  return s_state.internal_frame_number;
}

void System::IncrementInternalFrameNumber()
{
  s_state.internal_frame_number++;
}

void System::ProcessPendingArcadeSave()
{
  PollPendingArcadeSave();
  PumpHost();
  if (s_state.system_executing && ShouldLeaveExecution())
    LeaveExecution();
}

void System::RequestExecutionExit()
{
  if (s_state.system_executing)
    s_state.system_interrupted = true;
}

u32 System::GetPausedPollIntervalMs(bool fullscreen_ui_initialized)
{
  if (GDBServer::HasAnyClients())
    return 1;
  return fullscreen_ui_initialized ? 8 : 100;
}

void System::PollWhilePaused(bool fullscreen_ui_initialized)
{
  // The achievements client's requests go on while the machine stands still.
  Achievements::IdleUpdate();
  const u32 interval = GetPausedPollIntervalMs(fullscreen_ui_initialized);
  if (s_state.socket_multiplexer)
    s_state.socket_multiplexer->PollEventsWithTimeout(static_cast<s32>(interval));
  else
    s_state.clock.sleep_until(Now() + Timer::ConvertMillisecondsToValue(interval), false);
}

// --- Presentation and screenshots ------------------------------------------------------------------

std::string System::GetTimestampStringForFileName()
{
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  return fmt::format("{:04}-{:02}-{:02}-{:02}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec);
}

std::string System::MakeScreenshotPath(std::string_view title, std::string_view timestamp,
                                       DisplayScreenshotFormat format)
{
  const std::string safe_title = Path::SanitizeFileName(title, true);
  const std::string base =
    safe_title.empty() ? std::string(timestamp) : fmt::format("{} {}", safe_title, timestamp);
  const char* extension = Settings::GetDisplayScreenshotFormatExtension(format);
  std::string path = fmt::format("{}/{}.{}", EmuFolders::Screenshots, base, extension);
  for (u32 counter = 1; FileSystem::FileExists(path.c_str()); counter++)
    path = fmt::format("{}/{} ({}).{}", EmuFolders::Screenshots, base, counter, extension);
  return path;
}

bool System::SaveScreenshot(const char* path, DisplayScreenshotMode mode, DisplayScreenshotFormat format, u8 quality,
                            bool compress_on_thread)
{
  if (!IsValid())
    return false;
  std::string file = path ? std::string(path) :
                            MakeScreenshotPath(s_state.game_title, GetTimestampStringForFileName(), format);
  return GPU::RenderRunningScreenshotToFile(std::move(file), mode, quality, compress_on_thread, true);
}

std::optional<std::pair<u32, u32>> System::CalculateDisplayWindowSize(u32 display_width, u32 display_height,
                                                                      float aspect_ratio, float scale,
                                                                      DisplayRotation rotation)
{
  // An empty display or a zero ratio has no size to ask for.
  if (display_width == 0 || display_height == 0 || !(aspect_ratio > 0.0f) || !(scale > 0.0f))
    return std::nullopt;

  const float width = static_cast<float>(display_width);
  const float height = static_cast<float>(display_height);
  u32 window_width = std::max(static_cast<u32>(std::ceil(width * scale)), 1u);
  u32 window_height = std::max(static_cast<u32>(std::ceil(height * ((width / height) / aspect_ratio) * scale)), 1u);
  if (rotation == DisplayRotation::Rotate90 || rotation == DisplayRotation::Rotate270)
    std::swap(window_width, window_height);
  return std::make_pair(window_width, window_height);
}

void System::RequestDisplaySize(float scale)
{
  if (!IsValid())
    return;
  if (scale == 0.0f)
    scale = GPU::IsRunningHardwareRenderer() ? static_cast<float>(g_settings.gpu_resolution_scale) : 1.0f;
  // A fullscreen display has no window size to change.
  if (Host::IsFullscreen())
    return;

  const GPU::DisplaySize display = GPU::GetRunningDisplaySize();
  const auto size = CalculateDisplayWindowSize(display.width, display.height, display.aspect_ratio, scale,
                                               g_settings.display_rotation);
  if (size)
    Host::RequestResizeHostDisplay(static_cast<s32>(size->first), static_cast<s32>(size->second));
}

// --- Console GPU and sockets -----------------------------------------------------------------------

RenderAPI System::GetRenderAPIForRenderer(GPURenderer renderer)
{
  switch (renderer)
  {
    case GPURenderer::D3D11:
      return RenderAPI::D3D11;
    case GPURenderer::D3D12:
      return RenderAPI::D3D12;
    case GPURenderer::OpenGL:
      return RenderAPI::OpenGL;
    default:
      return RenderAPI::Vulkan;
  }
}

namespace {

// "Automatic" and "Software" pick their API once per boot: Vulkan when its device can be created, else OpenGL.
bool IsAutomaticAPI(GPURenderer renderer)
{
  return renderer == GPURenderer::Automatic || renderer == GPURenderer::Software;
}

bool CreateAutomaticGPUDevice(Error* error)
{
  if (s_state.automatic_render_api.has_value())
    return Host::CreateGPUDevice(*s_state.automatic_render_api, error);

  Error vulkan_error;
  if (Host::TryCreateGPUDevice(RenderAPI::Vulkan, &vulkan_error))
  {
    INFO_LOG("Automatic renderer: using Vulkan.");
    s_state.automatic_render_api = RenderAPI::Vulkan;
    return true;
  }
  WARNING_LOG("Automatic renderer: Vulkan is unavailable ({}), using OpenGL.", vulkan_error.GetDescription());
  s_state.automatic_render_api = RenderAPI::OpenGL;
  return Host::CreateGPUDevice(RenderAPI::OpenGL, error);
}

} // namespace

size_t System::GetRendererSwitchBufferSize(size_t machine_state_estimate, bool more_than_2mb_ram)
{
  static constexpr size_t BASE_SIZE = 0x500000;
  static constexpr size_t LARGE_RAM_EXTRA = 0x600000;
  static constexpr size_t MAX_SIZE = 0x2000000;
  const size_t size = machine_state_estimate + BASE_SIZE + (more_than_2mb_ram ? LARGE_RAM_EXTRA : 0);
  return std::min(size, MAX_SIZE);
}

bool System::CreateGPU(GPURenderer renderer, bool is_switching, Error* error)
{
  const bool automatic = IsAutomaticAPI(renderer);
  const RenderAPI existing_api = g_gpu_device ? g_gpu_device->GetRenderAPI() : RenderAPI::None;
  const bool existing_is_gl = (existing_api == RenderAPI::OpenGL || existing_api == RenderAPI::OpenGLES);
  // An automatic renderer yet to choose takes the Vulkan or OpenGL device that is already there.
  if (automatic && !s_state.automatic_render_api.has_value() && (existing_is_gl || existing_api == RenderAPI::Vulkan))
    s_state.automatic_render_api = existing_is_gl ? RenderAPI::OpenGL : existing_api;
  const RenderAPI api = (automatic && s_state.automatic_render_api.has_value()) ? *s_state.automatic_render_api :
                                                                                   GetRenderAPIForRenderer(renderer);

  // A device of another API is replaced; the software renderer draws on whatever device exists.
  bool create_device = false;
  if (g_gpu_device)
  {
    const bool keep = (renderer == GPURenderer::Software) || existing_api == api ||
                      (api == RenderAPI::OpenGL && existing_is_gl);
    if (!keep)
    {
      WARNING_LOG("Recreating GPU device, expecting {} got {}", GetRenderAPIName(api), GetRenderAPIName(existing_api));
      PostProcessing::Shutdown();
      create_device = true;
    }
  }
  else if (Host::CanCreateRenderWindow())
  {
    create_device = true;
  }
  else
  {
    INFO_LOG("No render window: the console GPU runs without a display.");
  }

  if (create_device)
  {
    Host::ReleaseGPUDevice();
    if (!(automatic ? CreateAutomaticGPUDevice(error) : Host::CreateGPUDevice(api, error)))
    {
      Host::ReleaseRenderWindow();
      return false;
    }
    if (is_switching)
      PostProcessing::Initialize();
  }

  if (renderer != GPURenderer::Software)
  {
    // The hardware renderer draws with OpenGL or Vulkan; without a device it falls back.
    const RenderAPI device_api = g_gpu_device ? g_gpu_device->GetRenderAPI() : RenderAPI::None;
    Error hw_error;
    if ((device_api == RenderAPI::OpenGL || device_api == RenderAPI::OpenGLES || device_api == RenderAPI::Vulkan) &&
        GPU::CreateRunningHardwareGPU(&hw_error))
    {
      return true;
    }
    ReportRendererFallback(Settings::GetRendererName(renderer));
  }

  if (!GPU::CreateRunningSoftwareGPU(error))
  {
    ERROR_LOG("Failed to create fallback software renderer.");
    if (!s_state.gpu_device_existed_before_boot)
    {
      PostProcessing::Shutdown();
      Host::ReleaseGPUDevice();
      Host::ReleaseRenderWindow();
    }
    return false;
  }
  return true;
}

void System::UpdateGPUSettings(const Settings& old_settings)
{
  if (GPU::UpdateRunningGPUSettings(old_settings))
    return;
  // The renderer could not take the settings; VRAM is current in g_vram, so the machine goes on in software.
  ReportRendererFallback(Settings::GetRendererName(g_settings.gpu_renderer));
  RecreateGPU(GPURenderer::Software, false);
}

void System::RecreateGPU(GPURenderer renderer, bool force_recreate_device)
{
  // Saved states refer to the old GPU.
  ClearMemorySaveStates();
  GPU::RestoreRunningDeviceContext();

  const bool more_than_2mb_ram =
    IsValid() ? (s_state.ram_size > Bus::RAM_2MB_SIZE) : Host::GetBoolSettingValue("Console", "Enable8MBRAM", false);
  // No machine handler reports a state size here.
  std::vector<u8> buffer(GetRendererSwitchBufferSize(0, more_than_2mb_ram));
  bool saved;
  {
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, SAVE_STATE_VERSION);
    saved = GPU::DoRunningState(sw, false) && TimingEvents::DoState(sw, false) && !sw.HasError();
    if (!saved)
      ERROR_LOG("Failed to save old GPU state when switching renderers");
  }

  GPU::DestroyRunningGPU();
  if (force_recreate_device)
  {
    PostProcessing::Shutdown();
    Host::ReleaseGPUDevice();
  }

  Error error;
  if (!CreateGPU(renderer, true, &error))
  {
    if (!IsStartupCancelled())
      Host::ReportErrorAsync("Error", error.GetDescription());
    // Inside a run-loop pass the loop destroys the machine once the CPU has left.
    s_state.state = State::Stopping;
    if (!s_state.system_executing)
      DestroySystem();
    return;
  }

  if (saved)
  {
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, SAVE_STATE_VERSION);
    GPU::RestoreRunningDeviceContext();
    if (!GPU::DoRunningState(sw, true) || !TimingEvents::DoState(sw, false))
      ERROR_LOG("Failed to restore GPU state after switching renderers");
  }
  UpdateSpeedLimiterState();
}

void System::ToggleSoftwareRendering()
{
  if (s_state.state == State::Shutdown || g_settings.gpu_renderer == GPURenderer::Software)
    return;

  const GPURenderer renderer = GPU::IsRunningHardwareRenderer() ? GPURenderer::Software : g_settings.gpu_renderer;
  ImGuiManager::ShowIconOSDMessage(
    "SoftwareRendering", PAINT_BRUSH,
    fmt::format(fmt::runtime(Host::LookupTranslationString("OSDMessage", "Switching to {} renderer...")),
                Settings::GetRendererDisplayName(renderer)),
    2.5f);
  RecreateGPU(renderer, false);
  ResetPerformanceCounters();
}

SocketMultiplexer* System::GetSocketMultiplexer()
{
  if (s_state.socket_multiplexer)
    return s_state.socket_multiplexer.get();

  Error error;
  s_state.socket_multiplexer = SocketMultiplexer::Create(&error);
  if (s_state.socket_multiplexer)
    INFO_LOG("Created socket multiplexer.");
  else
    ERROR_LOG("Failed to create socket multiplexer: {}", error.GetDescription());
  return s_state.socket_multiplexer.get();
}

void System::ReleaseSocketMultiplexer()
{
  if (!s_state.socket_multiplexer || s_state.socket_multiplexer->HasAnyOpenSockets())
    return;

  INFO_LOG("Destroying socket multiplexer.");
  s_state.socket_multiplexer.reset();
}
