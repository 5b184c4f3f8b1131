#include "core/system.h"
#include "core/achievements.h"
#include "core/arcade_boards.h"
#include "core/arcade_database.h"
#include "core/bios.h"
#include "core/bus.h"
#include "core/cd_image.h"
#include "core/cdrom.h"
#include "core/cpu_code_cache.h"
#include "core/cpu_core.h"
#include "core/cpu_pgxp.h"
#include "core/disc_identification.h"
#include "core/dma.h"
#include "core/gdb_server.h"
#include "core/gpu.h"
#include "core/gte.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/input_hooks.h"
#include "core/interrupt_controller.h"
#include "core/mdec.h"
#include "core/post_processing.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/sio.h"
#include "core/spu.h"
#include "core/system_hooks.h"
#include "core/timers.h"
#include "core/timing_event.h"

#include "util/audio_host.h"
#include "util/gpu_device.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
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
#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <unistd.h>

namespace {
LOG_CHANNEL(System);

using System::BootMode;
using System::ClockRatio;
using System::State;

struct SystemState
{
  State state = State::Shutdown;
  std::atomic_bool startup_cancelled{false};

  // What the boot decided.
  BootMode boot_mode = BootMode::None;
  ConsoleRegion region = ConsoleRegion::NTSC_U;
  u8 video_standard = 0;
  bool arcade_video_timing = false;
  bool arcade_machine_active = false;
  bool save_states_supported = true;
  bool gpu_device_existed_before_boot = false;
  const BIOS::ImageInfo* bios_image_info = nullptr;
  BIOS::Hash bios_hash = {};

  // CPU clock.
  ClockRatio machine_ratio = {1, 1};
  ClockRatio spu_hardware_ratio = {1, 1};

  // Run loop.
  bool system_executing = false;
  bool system_interrupted = false;
  bool pending_arcade_save_check = false;
  u32 frame_number = 1;
  u32 internal_frame_number = 1;

  // Pacing.
  float target_speed = 1.0f;
  double video_frame_rate = 60.0;
  bool throttler_enabled = false;
  Timer::Value frame_period = 0;
  Timer::Value next_frame_time = 0;
  Timer::Value pre_frame_sleep_time = 0;

  // Running game.
  std::string game_path;
  std::string game_serial;
  std::string game_title;
  u64 game_hash = 0;
  Timer::Value play_start = 0;

  std::unique_ptr<SocketMultiplexer> socket_multiplexer;

  std::mutex snapshot_mutex;
  System::RunningGameSnapshot snapshot;
};
SystemState s_state;

void UpdateFramePeriod();

void UpdateRunningGameSnapshot()
{
  std::unique_lock lock(s_state.snapshot_mutex);
  s_state.snapshot.serial = s_state.game_serial;
  s_state.snapshot.title = s_state.game_title;
  s_state.snapshot.machine_handler = s_state.arcade_machine_active;
}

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
    .set_video_frame_rate =
      [](float rate) {
        if (s_state.video_frame_rate == static_cast<double>(rate))
          return;
        s_state.video_frame_rate = rate;
        UpdateFramePeriod();
      },
    .get_frame_number = &System::GetFrameNumber,
    .get_audio_output_state =
      [](SystemHooks::AudioOutputState* state) {
        state->running = (s_state.state == System::State::Running);
        state->paused = (s_state.state == System::State::Paused);
        state->target_speed = s_state.target_speed;
        state->arcade_timing = s_state.arcade_video_timing;
      },
    .get_spu_hardware_ratio =
      [](u32* numerator, u32* denominator) {
        *numerator = s_state.spu_hardware_ratio.numerator;
        *denominator = s_state.spu_hardware_ratio.denominator;
      },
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

void UpdateEffectiveClock()
{
  MachineClock::SetEffectiveRatio(MachineClock::CalculateEffectiveRatio(s_state.machine_ratio, GetUserClockRatio()));
}

void ResetFramePacing()
{
  s_state.next_frame_time = Timer::GetCurrentValue() + s_state.frame_period;
  s_state.pre_frame_sleep_time = 0;
}

void UpdateFramePeriod()
{
  const double rate = s_state.video_frame_rate * static_cast<double>(s_state.target_speed);
  s_state.frame_period = (static_cast<double>(s_state.target_speed) > std::numeric_limits<double>::epsilon()) ?
                           Timer::ConvertSecondsToValue(1.0 / rate) :
                           1;
  ResetFramePacing();
}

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

// Refuses the requests that cannot boot; what is left boots as a console.
bool ResolveBootRequest(SystemBootParameters& parameters, Error* error)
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
    if (!ArcadeDatabase::GetGameForPath(path))
    {
      Error::SetStringFmt(error, "File '{}' is not a recognized Vorlax archive or G-Net CHD.",
                          Path::GetFileName(path));
      return false;
    }
  }
  else if (ArcadeDatabase::IsArchivePath(parameters.filename) &&
           !ArcadeDatabase::GetGameForArchivePath(parameters.filename))
  {
    Error::SetStringFmt(error, "Arcade archive '{}' is not present in dedarevo.yaml.",
                        Path::GetFileName(parameters.filename));
    return false;
  }

  // Without machine handlers no arcade game is found; what is left boots as a console.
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

bool System::CPUThreadInitialize(Error*)
{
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
}

// --- State -----------------------------------------------------------------------------------------

System::State System::GetState()
{
  return s_state.state;
}

void System::SetState(State state)
{
  s_state.state = state;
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

  if (!ResolveBootRequest(parameters, error))
    return false;

  // Entering Starting.
  s_state.state = State::Starting;
  s_state.startup_cancelled.store(false, std::memory_order_release);
  s_state.gpu_device_existed_before_boot = (g_gpu_device != nullptr);
  s_state.region = g_settings.region;
  Host::OnSystemStarting();

  BootMode boot_mode = BootMode::FullBoot;
  std::unique_ptr<CDImage> image;
  if (!parameters.filename.empty())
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
    boot_mode = g_settings.bios_patch_fast_boot ? BootMode::FastBoot : BootMode::FullBoot;
  }
  else if (s_state.region == ConsoleRegion::Auto)
  {
    s_state.region = ConsoleRegion::NTSC_U;
  }

  INFO_LOG("Compatibility Region: {}", Settings::GetConsoleRegionName(s_state.region));
  UpdateRunningGame(parameters.filename, nullptr, true, nullptr);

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

  if (!SetBootMode(boot_mode, error))
  {
    AbandonBoot();
    return false;
  }

  // Machine set-up.
  const u32 ram_size = g_settings.enable_8mb_ram ? Bus::RAM_8MB_SIZE : Bus::RAM_2MB_SIZE;
  s_state.save_states_supported = true;
  s_state.arcade_machine_active = false;
  s_state.video_standard = (s_state.region == ConsoleRegion::PAL) ? 2 : 1;
  s_state.arcade_video_timing = false;
  SetMachineClockRatio(1, 1);
  SetSPUHardwareRatio(1, 1);
  Log::WriteFormatted("GPU", LOGLEVEL::Info, "GPU hardware layout: {} physical VRAM={}x{} ({} bytes), addressable={}x{}",
                      "standard PS1/GV", 1024, 512, 1048576, 1024, 512);

  UpdateEffectiveClock();
  s_state.frame_number = 1;
  s_state.internal_frame_number = 1;

  s_state.target_speed = g_settings.emulation_speed;
  s_state.video_frame_rate = 60.0;
  s_state.frame_period = 0;
  s_state.next_frame_time = 0;
  TimingEvents::Reset();

  CPU::Initialize();
  if (!Bus::SetRAMSize(ram_size))
  {
    Error::SetStringFmt(error, "Failed to set the RAM size to {} bytes.", ram_size);
    UnwindFailedBoot(BootFailure::RAMSize);
    return false;
  }
  CPU::CodeCache::Initialize();
  if (g_settings.gpu_pgxp_enable)
    CPU::PGXP::Initialize();

  if (!CreateGPU(parameters.force_software_renderer ? GPURenderer::Software : g_settings.gpu_renderer, false, error))
  {
    UnwindFailedBoot(BootFailure::GPU);
    return false;
  }

  GTE::UpdateAspectRatio();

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

  UpdateFramePeriod();
  UpdateMemorySaveStateSettings();

  if (image)
    CDROM::InsertMedia(std::move(image), s_state.region);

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
  // The root counters' next interrupt was scheduled in ticks of the old clock.
  if (IsValid())
    Timers::UpdateSysClkEvent();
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

  Konami::ResetGQ();
  Konami::ResetGV();

  if (Achievements::ResetHardcoreMode(false))
    ApplySettings(false);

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

  GDBServer::Shutdown();
  PostProcessing::Shutdown();
  if (g_settings.inhibit_screensaver)
    PlatformMisc::ResumeScreensaver();

  MDEC::Reset();
  SPU::Shutdown();
  Timers::Shutdown();
  CDROM::Shutdown();
  Konami::ShutdownGQ();
  NamcoSystem10::SavePersistence();
  NamcoSystem11::Shutdown();
  NamcoSystem12::Shutdown();
  SonyZN::SavePersistence();
  GPU::DestroyRunningGPU();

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
  // A device the fullscreen interface had before the boot stays for it.
  if (!s_state.gpu_device_existed_before_boot || !g_gpu_device)
    Host::ReleaseRenderWindow();

  ClearUndoLoadState();
  ClearMemorySaveStates();

  s_state.bios_image_info = nullptr;
  s_state.bios_hash = {};
  ClearMachineRecords();
  s_state.state = State::Shutdown;
  Host::OnSystemDestroyed();
}

// --- Running game ----------------------------------------------------------------------------------

void System::UpdateRunningGame(std::string_view path, CDImage*, bool booting, const ArcadeDatabase::GameEntry*)
{
  if (!booting && path == s_state.game_path)
    return;

  const std::string old_serial = std::move(s_state.game_serial);
  s_state.game_serial.clear();
  s_state.game_title.clear();
  s_state.game_path = path;
  s_state.game_hash = 0;

  if (!path.empty())
    s_state.game_title = Path::GetFileTitle(path);

  if (booting)
    Achievements::ResetHardcoreMode(true);

  UpdateGameSettingsLayer();
  ApplySettings(true);

  if (s_state.game_serial != old_serial)
    s_state.play_start = Timer::GetCurrentValue();

  UpdateDiscordPresence(booting);
  UpdateRunningGameSnapshot();
  Host::OnGameChanged(s_state.game_path, s_state.game_serial, s_state.game_title);
}

void System::ClearRunningGame()
{
  s_state.play_start = Timer::GetCurrentValue();
  s_state.game_serial.clear();
  s_state.game_path.clear();
  s_state.game_title.clear();
  s_state.game_hash = 0;
  s_state.save_states_supported = true;
  s_state.arcade_machine_active = false;
  UpdateRunningGameSnapshot();

  Host::OnGameChanged(s_state.game_path, s_state.game_serial, s_state.game_title);
  UpdateDiscordPresence(true);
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

double System::GetVideoFrameRate()
{
  return s_state.video_frame_rate;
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

void System::ResetFramePacingAfterLoad()
{
  ResetFramePacing();
}

// --- Settings --------------------------------------------------------------------------------------

void System::LoadSettings(bool)
{
  const auto lock = Host::GetSettingsLock();
  g_settings.Load(*Host::Internal::GetLayeredSettingsInterface());
}

void System::ApplySettings(bool display_osd_messages)
{
  LoadSettings(display_osd_messages);
}

bool System::UpdateGameSettingsLayer()
{
  // No per-game settings files are read yet, so the layer never changes.
  return false;
}

// --- Run loop --------------------------------------------------------------------------------------

void System::Execute()
{
  while (s_state.state == State::Running)
  {
    s_state.system_executing = true;
    TimingEvents::RunDueEvents();

    if (setjmp(CPU::g_exit_jump_buffer) == 0)
    {
      if (CPU::IsInterpreterActive())
        CPU::Execute();
      else
        CPU::CodeCache::Execute();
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

  RunDiscordCallbacks();
  if (s_state.socket_multiplexer)
    s_state.socket_multiplexer->PollEventsWithTimeout(0);

  if (s_state.throttler_enabled)
  {
    const Timer::Value now = Timer::GetCurrentValue();
    if (now < s_state.next_frame_time)
      Timer::SleepUntil(s_state.next_frame_time, false);
    s_state.next_frame_time += s_state.frame_period;
  }

  if (!s_state.system_executing)
  {
    ProcessPendingArcadeSave();
    return;
  }

  if (s_state.state != State::Running || s_state.system_interrupted)
  {
    s_state.pending_arcade_save_check = true;
    s_state.system_interrupted = false;
    TimingEvents::CancelRunningEvent();
    CPU::ExitExecution();
  }

  TimingEvents::SetFrameDone();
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
  // No arcade save can be queued yet; what is left is leaving CPU execution when the machine changed.
  if (s_state.system_executing && (s_state.state != State::Running || s_state.system_interrupted))
  {
    s_state.system_interrupted = false;
    TimingEvents::CancelRunningEvent();
    CPU::ExitExecution();
  }
}

void System::RequestExecutionExit()
{
  if (s_state.system_executing)
    s_state.system_interrupted = true;
}

// --- Console GPU and sockets -----------------------------------------------------------------------

bool System::CreateGPU(GPURenderer, bool, Error*)
{
  // No console GPU implementation exists yet: the machine runs without one.
  return true;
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
