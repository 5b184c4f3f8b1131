// The system core's state record and its glue: process and emulation-thread start-up, the state and
// machine queries, save-state support, presentation and screenshots, the console GPU and the sockets.
#include "core/system.h"
#include "core/achievements/achievements.h"
#include "core/arcade_database.h"
#include "core/arcade_machine_handler.h"
#include "core/bios.h"
#include "core/bus.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/emu_folders.h"
#include "core/game_database.h"
#include "core/gpu/gpu.h"
#include "core/cpu/gte.h"
#include "core/host.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/imgui_manager.h"
#include "core/imgui_overlays.h"
#include "core/save_state_selector.h"
#include "core/input_hooks.h"
#include "util/media_capture.h"
#include "core/post_processing/post_processing.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/system_hooks.h"
#include "core/system_private.h"
#include "core/timing_event.h"

#include "util/audio_host.h"
#include "util/gpu_device.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/layered_settings_interface.h"
#include "common/log.h"
#include "common/path.h"
#include "common/sockets.h"
#include "common/state_wrapper.h"
#include "common/threading.h"
#include "common/timer.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <time.h>
#include <unistd.h>


// Keeps the machine's shared record, answers queries from it, presents its picture, and moves the
// console GPU between renderers and graphics devices. Almost everything here works on s_state: the
// run state in it is atomic, and other threads see the running game through a copy guarded by a
// mutex. Function pointers set during static initialisation let the devices and the audio output
// reach this code. A presentation draws the ImGui frame left open by the one before it over the
// console picture, then opens the next. A renderer switch writes the old GPU's state to a buffer,
// destroys that GPU, has CreateGPU choose or make a device, and loads the state into the new GPU.
std::unique_ptr<MediaCapture> g_media_capture;

namespace {
LOG_CHANNEL(System);


using System::BootMode;
using System::ClockRatio;
using System::State;

} // namespace

using namespace System::Internal;

namespace System::Internal {

// Stands above the hook installer on purpose: within one source file globals are initialised from
// top to bottom, so the record exists before any hook that reads it is handed out.
SystemState s_state;

// Copies the game fields into the record other threads read. Run it again after the serial, title,
// path or arcade flag changes, or those threads keep seeing the old game. All four fields are
// written under one lock, so a reader never gets the serial of one game with the title of another.
void UpdateRunningGameSnapshot()
{
  std::unique_lock lock(s_state.snapshot_mutex);
  s_state.snapshot.serial = s_state.game_serial;
  s_state.snapshot.title = s_state.game_title;
  s_state.snapshot.content_title = Path::GetFileTitle(s_state.game_path);
  // Follows the arcade flag, not the machine_handler pointer, so it is also true for an arcade
  // game that has no handler object.
  s_state.snapshot.machine_handler = s_state.arcade_machine_active;
}

} // namespace System::Internal

namespace {

// The devices reach the system core through these from start-up on.
[[maybe_unused]] const bool s_system_hooks_installed = [] {
  // Assigns the whole table at once. The lambdas touch s_state only when called, so installing
  // them this early reads no machine state.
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
  // The value itself is of no interest; it gives the constant an initialiser, and running that
  // initialiser is what installs the hooks.
  return true;
}();

} // namespace

// --- Process and emulation-thread start-up -------------------------------------------------------

bool System::CheckPageSize(s64 host_page_size, Error* error)
{
  // The size is a parameter, not queried here, so mismatches can be tried without a host that has
  // them.
  if (host_page_size == HOST_PAGE_SIZE)
    return true;

  // sysconf gives -1 when it cannot tell. That counts as a pass even though the error text is
  // filled in, so callers must go by the return value and not by whether there is a message.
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

// Tests the instruction set before the page size, so a host that fails both is told about its CPU.
// The page-size verdict is then returned as it is.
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
  // Starts at zero so that a cache level the host cannot report (-1 or 0) drops out of the
  // maximum. With answers of -1, 64 and 64 the result is 64; only if all three are unknown does it
  // stay at zero.
  long line_size = 0;
  for (const int name : {_SC_LEVEL1_ICACHE_LINESIZE, _SC_LEVEL1_DCACHE_LINESIZE, _SC_LEVEL2_CACHE_LINESIZE})
    line_size = std::max(line_size, sysconf(name));

  // Neither branch stops start-up, unlike a page-size mismatch: a different line size is only
  // logged.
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

// Reserves the code cache's tables first and the machine's memory second. Success means both
// exist; on failure neither is left behind, so the caller must not run ProcessShutdown after a
// false return.
bool System::ProcessStartup(Error* error)
{
  const Timer timer;
  if (!CPU::CodeCache::AllocateLUTs(error))
    return false;

  bool export_shared_memory = false;
  {
    // The settings lock covers only this one read and is released before the memory is allocated,
    // so other users of the settings do not wait for the allocation.
    const auto lock = Host::GetSettingsLock();
    export_shared_memory =
      Host::Internal::GetLayeredSettingsInterface()->GetBoolValue("Hacks", "ExportSharedMemory", false);
  }

  if (!Bus::AllocateMemory(export_shared_memory, error))
  {
    // The tables were already allocated at this point and would otherwise leak.
    CPU::CodeCache::DeallocateLUTs();
    return false;
  }

  VERBOSE_LOG("Memory allocation took {} ms.", timer.GetTimeMilliseconds());
  CheckCacheLineSize();
  return true;
}

// Releases in the reverse order of ProcessStartup.
void System::ProcessShutdown()
{
  Bus::ReleaseMemory();
  CPU::CodeCache::DeallocateLUTs();
}

namespace {
// Each thread has its own copy, false until CPUThreadInitialize runs on that thread. No lock or
// stored thread id is needed.
thread_local bool t_on_cpu_thread = false;
}

bool System::IsOnCPUThread()
{
  return t_on_cpu_thread;
}

bool System::CPUThreadInitialize(Error*)
{
  // Set before anything else, so code called from the steps below already sees itself on the
  // emulation thread.
  t_on_cpu_thread = true;
  Threading::SetNameOfCurrentThread("CPU Thread");
  // Must come before the checks of g_settings further down, which decide whether achievements and
  // rich presence start at all.
  LoadSettings(false);

  INFO_LOG("Vorlax {}", "0.1.0");

  InputHooks::InstallCoreHooks();
  if (g_settings.achievements_enabled)
    Achievements::Initialize();
  if (g_settings.enable_discord_presence)
    InitializeDiscordPresence();
  return true;
}

// Shuts both services down without asking whether they were started, since the settings may have
// changed after start-up. The thread flag is cleared last, so IsOnCPUThread still holds while they
// close.
void System::CPUThreadShutdown()
{
  ShutdownDiscordPresence();
  Achievements::Shutdown();
  t_on_cpu_thread = false;
}

// --- State -----------------------------------------------------------------------------------------

System::State System::GetState()
{
  // Pairs with the release store in SetState: a thread that sees the new state through this call
  // also sees what the setting thread wrote before it.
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

// Starting and Stopping do not count, so callers that test this, such as SaveScreenshot and
// RequestDisplaySize, do nothing while a machine is being built or torn down.
bool System::IsValid()
{
  return s_state.state == State::Running || s_state.state == State::Paused;
}

bool System::IsStartupCancelled()
{
  return s_state.startup_cancelled.load(std::memory_order_acquire);
}

// Only raises a flag; the state stays Starting, and the boot has to look at IsStartupCancelled to
// stop. A request in any other state is dropped, so it cannot cancel a later boot.
void System::CancelPendingStartup()
{
  if (s_state.state == State::Starting)
    s_state.startup_cancelled.exchange(true, std::memory_order_acq_rel);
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
  // The image info is null when no known BIOS is recorded, which counts as not second generation.
  return s_state.bios_image_info && s_state.bios_image_info->fastboot_patch == BIOS::FastBootPatch::Type2;
}

// Like the serial and title getters below, this returns a reference into s_state that changes with
// the running game and is not covered by the snapshot mutex. Other threads should use
// GetRunningGameSnapshot.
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
  // The returned copy is made before the lock is released, so the caller owns a consistent set of
  // strings.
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

// Writes one key=value line per fact, in a fixed order: the game, its ROMs, its media, the
// firmware if there is one, then the machine's memory. The text identifies the machine for its
// states, so changing a key, the order or a number format makes the same machine yield a different
// text.
std::string System::BuildMachineConfigurationText(const Arcade::MachineBootContext& context)
{
  // Dereferenced without a check: the context must carry a game. Firmware, in contrast, may be
  // null and then adds no lines.
  const ArcadeDatabase::GameEntry& game = *context.game;
  std::string text = fmt::format("handler={}\ngame={}\nsystem={}\nbios_profile={}\nregion={}\nhardware_profile={}\n",
                                 context.machine_handler, context.set_name, context.system_id, context.bios_profile,
                                 context.region, game.hardwareProfile);
  for (const ArcadeDatabase::ROMEntry& rom : game.roms)
  {
    // The checksum is padded to eight hex digits, so 0x1a2b is written as 00001a2b and the text
    // does not vary in width.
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
  // These come from the live machine and not from the context, so the BIOS hash, the RAM size and
  // the GPU layout must be settled before the text is built.
  fmt::format_to(std::back_inserter(text), "bios_hash={}\nram_size={}\nvram_height={}\n",
                 BIOS::HashToString(s_state.bios_hash).view(), s_state.ram_size, g_gpu_layout.vram_height);
  return text;
}

double System::GetVideoFrameRate()
{
  return s_state.pacing.video_frame_rate;
}

// Serves both directions: the same calls write or read depending on the wrapper's mode. The order
// of the fields is therefore the state format, and moving one breaks existing states.
bool System::DoSystemState(StateWrapper& sw)
{
  if (!sw.DoMarker("System"))
    return false;

  // Goes through a local so that an out-of-range region from a damaged state is refused before it
  // reaches s_state. When writing, the local simply holds the current region.
  ConsoleRegion region = s_state.region;
  sw.Do(&region);
  if (region >= ConsoleRegion::Count)
    return false;
  s_state.region = region;
  sw.Do(&s_state.frame_number);
  sw.Do(&s_state.internal_frame_number);
  // The standard is not stored but derived on load: PAL gives 2, every other region 1. With arcade
  // timing the region does not decide it, so the value in place is kept.
  if (sw.IsReading() && !s_state.arcade_video_timing)
    s_state.video_standard = (s_state.region == ConsoleRegion::PAL) ? 2 : 1;
  return !sw.HasError();
}

// --- Presentation and screenshots ------------------------------------------------------------------

void System::InvalidateDisplay()
{
  // Presenting may leave the graphics context set up for the overlays, so the console GPU's own
  // context is restored afterwards.
  PresentDisplay(false, false);
  GPU::RestoreRunningDeviceContext();
}

void System::ToggleWidescreen()
{
  g_settings.gpu_widescreen_hack = !g_settings.gpu_widescreen_hack;
  const bool enabled = g_settings.gpu_widescreen_hack;

  // Reads the stored setting, because the live record may still hold the ratio an earlier toggle
  // put there. An unreadable name counts as automatic.
  const DisplayAspectRatio configured =
    Settings::ParseDisplayAspectRatio(
      Host::GetStringSettingValue("Display", "AspectRatio", "Auto (Game Native)").c_str())
      .value_or(DisplayAspectRatio::AutoGameNative);
  const bool four_by_three = (configured == DisplayAspectRatio::AutoGameNative ||
                              configured == DisplayAspectRatio::R4_3 || configured == DisplayAspectRatio::PAR1_1);
  // A 4:3-like choice goes to 16:9 while the hack is on and comes back when it is off. Any other
  // choice is already wide, so it is kept while on and replaced by the automatic ratio while off.
  // With 4:3 configured the toggle gives 16:9, then 4:3; with 16:9 configured it gives 16:9, then
  // automatic.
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

  // Comes last because the geometry correction has to follow the hack flag and the ratio chosen
  // above.
  GTE::UpdateAspectRatio();
}

// Returns true only if a frame was begun on an existing device. When skipping, the picture and
// most overlays are left out, but the state selector, the debug windows and the turnover of the
// ImGui frame still run, so the interface does not stall.
bool System::PresentDisplay(bool skip_present, bool explicit_present)
{
  // The overlays fill the ImGui frame that has been open since the last presentation.
  const bool overlays = ImGuiManager::HasContext();
  if (overlays)
  {
    if (!skip_present)
    {
      ImGuiManager::RenderCyberLeadLEDWindow();
      ImGuiManager::LoadBezelOverlayTexture(g_settings.display_bezel_enabled, g_settings.display_bezel_path);
      FullscreenUI::Render();
      ImGuiManager::RenderPerformanceOverlay();
      ImGuiManager::RenderOSDMessages();
      // Software cursors belong to a running game; they are left out while it is paused.
      if (GetState() == State::Running)
        ImGuiManager::RenderSoftwareCursors();
    }
    SaveStateSelectorUI::Render();
    ImGuiManager::RenderDeviceDebugWindows();
  }

  // The console GPU draws its picture into a frame it begins; without one (or when skipping) the
  // device begins an empty frame.
  const bool begun = (GPU::HasRunningGPU() && !skip_present) ?
                       GPU::PresentRunningDisplay() :
                       (g_gpu_device && g_gpu_device->BeginPresent(skip_present, 0xFF000000u));
  if (begun && g_gpu_device)
  {
    // Has to fall between the begin and the end of the presentation, after the console picture, so
    // that the overlays lie on top of it.
    if (overlays)
      ImGuiManager::RenderDrawData(*g_gpu_device);
    g_gpu_device->EndPresent(explicit_present);
    if (g_gpu_device->IsGPUTimingEnabled())
    {
      // Time and count grow together, so dividing one by the other gives the mean GPU time per
      // presentation. Reading also resets the device's own total, so no time is added twice.
      s_state.accumulated_gpu_time += g_gpu_device->GetAndResetAccumulatedGPUTime();
      s_state.presents_since_last_update++;
    }
  }
  // Runs even when no frame could be begun; the next call expects an open ImGui frame to draw
  // into.
  if (overlays)
    ImGuiManager::BeginFrame();
  return begun && g_gpu_device;
}

std::string System::GetTimestampStringForFileName()
{
  const std::time_t now = std::time(nullptr);
  // localtime_r fills this local record, whereas localtime returns a buffer shared by all threads.
  std::tm local = {};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0: tm_year 124 and tm_mon 2 become
  // 2024-03. The zero padding makes names sort by time.
  return fmt::format("{:04}-{:02}-{:02}-{:02}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec);
}

std::string System::MakeScreenshotPath(std::string_view title, std::string_view timestamp,
                                       DisplayScreenshotFormat format)
{
  // A title can hold characters a file name cannot. If nothing is left after cleaning, the time
  // stamp alone is the name, without a leading space.
  const std::string safe_title = Path::SanitizeFileName(title, true);
  const std::string base =
    safe_title.empty() ? std::string(timestamp) : fmt::format("{} {}", safe_title, timestamp);
  const char* extension = Settings::GetDisplayScreenshotFormatExtension(format);
  std::string path = fmt::format("{}/{}.{}", EmuFolders::Screenshots, base, extension);
  // The stamp only resolves seconds, so two shots within one second would share a name. The second
  // gets " (1)" before the extension, the third " (2)", until a free name is found.
  for (u32 counter = 1; FileSystem::FileExists(path.c_str()); counter++)
    path = fmt::format("{}/{} ({}).{}", EmuFolders::Screenshots, base, counter, extension);
  return path;
}

bool System::SaveScreenshot(const char* path, DisplayScreenshotMode mode, DisplayScreenshotFormat format, u8 quality,
                            bool compress_on_thread)
{
  if (!IsValid())
    return false;
  // A null path asks for a generated name. The format matters only there: a given path keeps its
  // own extension and is not checked for an existing file.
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
  // Keeps the width and corrects the height for pixels that are not square. A 640x240 display at
  // 4:3 and scale 1 has a stored ratio of 2.667, twice the wanted one, so 240 becomes 480 and the
  // window is 640x480. Rounding up and the floor of 1 keep tiny scales from giving an empty
  // window.
  u32 window_height = std::max(static_cast<u32>(std::ceil(height * ((width / height) / aspect_ratio) * scale)), 1u);
  // A quarter turn swaps the sides after the correction, so 640x480 becomes 480x640. The aspect
  // ratio always refers to the unrotated picture.
  if (rotation == DisplayRotation::Rotate90 || rotation == DisplayRotation::Rotate270)
    std::swap(window_width, window_height);
  return std::make_pair(window_width, window_height);
}

void System::RequestDisplaySize(float scale)
{
  if (!IsValid())
    return;
  // Zero stands for the natural size: a hardware renderer at resolution scale 4 asks for 4 times
  // the display, the software renderer for 1.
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
    // Covers Vulkan itself as well as Automatic and Software, which try Vulkan first.
    default:
      return RenderAPI::Vulkan;
  }
}

bool System::IsRendererAvailable(GPURenderer renderer)
{
  // Automatic and Software pass without a look at the build, since they pick their API when the
  // device is created.
  return renderer == GPURenderer::Automatic || renderer == GPURenderer::Software ||
         GPUDevice::IsRenderAPIBuilt(GetRenderAPIForRenderer(renderer));
}

GPURenderer System::GetRendererThatRuns(GPURenderer renderer)
{
  return IsRendererAvailable(renderer) ? renderer : GPURenderer::Automatic;
}

namespace {

// "Automatic" and "Software" pick their API once per boot: Vulkan when its device can be created, else OpenGL.
bool IsAutomaticAPI(GPURenderer renderer)
{
  return renderer == GPURenderer::Automatic || renderer == GPURenderer::Software;
}

bool CreateAutomaticGPUDevice(Error* error)
{
  // Once a choice is recorded it is binding: a later creation uses the same API and reports its
  // failure without trying the other.
  if (s_state.automatic_render_api.has_value())
    return Host::CreateGPUDevice(*s_state.automatic_render_api, error);

  // The Vulkan failure goes into its own error and only to the log, so the caller's error stays
  // untouched if OpenGL then works.
  Error vulkan_error;
  if (Host::TryCreateGPUDevice(RenderAPI::Vulkan, &vulkan_error))
  {
    INFO_LOG("Automatic renderer: using Vulkan.");
    s_state.automatic_render_api = RenderAPI::Vulkan;
    return true;
  }
  WARNING_LOG("Automatic renderer: Vulkan is unavailable ({}), using OpenGL.", vulkan_error.GetDescription());
  // Recorded before the device is created, so even if OpenGL fails, the next attempt does not go
  // back to Vulkan.
  s_state.automatic_render_api = RenderAPI::OpenGL;
  return Host::CreateGPUDevice(RenderAPI::OpenGL, error);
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
} // namespace

bool System::CreateGPUDeviceForRenderer(GPURenderer renderer, Error* error)
{
  return IsAutomaticAPI(renderer) ? CreateAutomaticGPUDevice(error) :
                                    Host::CreateGPUDevice(GetRenderAPIForRenderer(renderer), error);
}

size_t System::GetRendererSwitchBufferSize(size_t machine_state_estimate, bool more_than_2mb_ram)
{
  static constexpr size_t BASE_SIZE = 0x500000;
  static constexpr size_t LARGE_RAM_EXTRA = 0x600000;
  static constexpr size_t MAX_SIZE = 0x2000000;
  // With no estimate this gives 5 MiB, or 11 MiB with the larger RAM. The sum is capped at 32 MiB,
  // so an estimate above 27 MiB no longer adds room.
  const size_t size = machine_state_estimate + BASE_SIZE + (more_than_2mb_ram ? LARGE_RAM_EXTRA : 0);
  return std::min(size, MAX_SIZE);
}

// Settles the device first and the console GPU second. A hardware renderer that cannot start is
// reported and replaced by the software one, which still counts as success; false means there is
// no console GPU at all.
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
    // OpenGL and OpenGL ES count as the same API here; otherwise an ES device would be thrown away
    // on every switch to OpenGL.
    const bool keep = (renderer == GPURenderer::Software) || existing_api == api ||
                      (api == RenderAPI::OpenGL && existing_is_gl);
    if (!keep)
    {
      WARNING_LOG("Recreating GPU device, expecting {} got {}", GetRenderAPIName(api), GetRenderAPIName(existing_api));
      // The post-processing chain has to go before the device it was made on.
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
    INFO_LOG("No render window: the console GPU runs without a display, and save states carry no screenshot.");
  }

  if (create_device)
  {
    // The fullscreen interface comes back on the new device as the user left it.
    Host::ReleaseGPUDevice(true);
    if (!(automatic ? CreateAutomaticGPUDevice(error) : Host::CreateGPUDevice(api, error)))
    {
      // Nothing to come back on: what was kept is forgotten.
      FullscreenUI::Shutdown();
      Host::ReleaseRenderWindow();
      return false;
    }
    // Rebuilds the chain on the new device during a switch. Outside a switch this function leaves
    // that step alone.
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
    // A device that was there before the boot, such as the fullscreen interface's own, outlives
    // the failed boot; one made for this boot is released with its window.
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

  // Without a machine the live RAM size means nothing yet, so the setting decides how large the
  // buffer gets.
  const bool more_than_2mb_ram =
    IsValid() ? (s_state.ram_size > Bus::RAM_2MB_SIZE) : Host::GetBoolSettingValue("Console", "Enable8MBRAM", false);
  // No machine handler reports a state size here.
  std::vector<u8> buffer(GetRendererSwitchBufferSize(0, more_than_2mb_ram));
  bool saved;
  {
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, SAVE_STATE_VERSION);
    // The steps stop at the first failure, and the final check also catches a buffer that was too
    // small. A failed save does not stop the switch: the new GPU then starts without the old
    // state.
    saved = GPU::DoRunningState(sw, false) && TimingEvents::DoState(sw, false) && !sw.HasError();
    if (!saved)
      ERROR_LOG("Failed to save old GPU state when switching renderers");
  }

  // The old GPU must go before its device can be released or replaced. The buffer lives outside
  // the block above, so the state survives this.
  GPU::DestroyRunningGPU();
  if (force_recreate_device)
  {
    PostProcessing::Shutdown();
    Host::ReleaseGPUDevice(true);
  }

  Error error;
  if (!CreateGPU(renderer, true, &error))
  {
    // After a cancelled start the failure is expected, so no message is shown.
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
    // Reads the sections in the order they were written: GPU first, then timing events. A failure
    // is only logged, and the machine goes on with what was loaded.
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, SAVE_STATE_VERSION);
    GPU::RestoreRunningDeviceContext();
    if (!GPU::DoRunningState(sw, true) || !TimingEvents::DoState(sw, false))
      ERROR_LOG("Failed to restore GPU state after switching renderers");
  }
  UpdateSpeedLimiterState();
}

void System::ToggleSoftwareRendering()
{
  if (s_state.state == State::Shutdown)
    return;

  // With the software renderer chosen, the key brings up the hardware renderer of the device there is.
  const GPURenderer hardware =
    (g_settings.gpu_renderer == GPURenderer::Software) ? GPURenderer::Automatic : g_settings.gpu_renderer;
  // Goes by what is running, not by the setting. After a fallback to software with Vulkan
  // configured, the key therefore tries Vulkan again. The setting itself is not changed.
  const GPURenderer renderer = GPU::IsRunningHardwareRenderer() ? GPURenderer::Software : hardware;
  ImGuiManager::ShowIconOSDMessage(
    "SoftwareRendering", PAINT_BRUSH,
    fmt::format(fmt::runtime(Host::LookupTranslationString("OSDMessage", "Switching to {} renderer...")),
                Settings::GetRendererDisplayName(renderer)),
    2.5f);
  RecreateGPU(renderer, false);
  // Starts the figures afresh, so the time the switch took does not distort the next ones.
  ResetPerformanceCounters();
}

// Creates the multiplexer on first use. A failure leaves the pointer null, so the next call tries
// again and callers must cope with null. s_state keeps ownership, and the pointer is dead once
// ReleaseSocketMultiplexer has destroyed the object.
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
  // One multiplexer serves all users, so it stays while any socket is open. Each user can call
  // this after closing its own sockets, and the last one really ends it.
  if (!s_state.socket_multiplexer || s_state.socket_multiplexer->HasAnyOpenSockets())
    return;

  INFO_LOG("Destroying socket multiplexer.");
  s_state.socket_multiplexer.reset();
}
