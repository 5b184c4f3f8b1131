// Saving and loading the console machine: the section order, file states, the undo state and
// the rollback that keeps a failed load from leaving a half-restored machine.
#include "core/achievements.h"
#include "core/bus.h"
#include "core/cd_image.h"
#include "core/cdrom.h"
#include "core/cpu_code_cache.h"
#include "core/cpu_core.h"
#include "core/cpu_pgxp.h"
#include "core/dma.h"
#include "core/gpu.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/interrupt_controller.h"
#include "core/machine_clock.h"
#include "core/mdec.h"
#include "core/pad.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/sio.h"
#include "core/spu.h"
#include "core/system.h"
#include "core/timers.h"
#include "core/timing_event.h"

#include "util/gpu_device.h"
#include "util/gpu_texture.h"
#include "util/image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/state_wrapper.h"
#include "common/timer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

LOG_CHANNEL(System);

namespace {

constexpr u32 FILE_STATE_SCREENSHOT_SIZE = 256;
constexpr size_t MAX_STATE_SIZE = SAVE_STATE_MAX_DATA_SIZE;
constexpr size_t STATE_SIZE_2MB_RAM = 5242880;
constexpr size_t STATE_SIZE_8MB_RAM = 11534336;

constexpr const char* WARNING_ICON = "\xef\x81\xb1";        // U+F071
constexpr const char* FOLDER_ICON = "\xf0\x9f\x93\x82";     // U+1F4C2
constexpr const char* SAVE_ICON = "\xf0\x9f\x92\xbe";       // U+1F4BE

std::optional<SaveStateBuffer> s_undo_load_state;
bool s_load_state_failure_reported = false;

bool CheckSupported(Error* error)
{
  if (System::AreSaveStatesSupported())
    return true;
  Error::SetStringView(error, SAVE_STATES_NOT_SUPPORTED_MESSAGE);
  return false;
}

std::string Translate(std::string_view context, std::string_view text)
{
  return std::string(Host::LookupTranslationString(context, text));
}

// No machine handler can run yet: the arcade save and load paths refuse.
bool SaveArcadeState(Error* error)
{
  Error::SetStringView(error, "No arcade machine handler is running.");
  return false;
}

u32 OverclockPercent(bool active, u32 numerator, u32 denominator)
{
  if (!active)
    return 100;
  return static_cast<u32>((u64{numerator} * 100) / std::max<u32>(denominator, 1));
}

bool DoOverclockSection(StateWrapper& sw)
{
  if (!sw.DoMarker("Overclock"))
    return false;

  bool active = g_settings.cpu_overclock_active;
  u32 numerator = g_settings.cpu_overclock_numerator;
  u32 denominator = g_settings.cpu_overclock_denominator;
  sw.Do(&active);
  sw.Do(&numerator);
  sw.Do(&denominator);
  if (sw.HasError())
    return false;
  if (!sw.IsReading())
    return true;

  // Older states carry their clock in the tick counts of the overclock they were made with.
  if (sw.GetVersion() < 72)
  {
    std::optional<MachineClock::Ratio> user;
    if (active)
      user = MachineClock::Ratio{std::max<u32>(numerator, 1), std::max<u32>(denominator, 1)};
    MachineClock::SetEffectiveRatio(MachineClock::CalculateEffectiveRatio(System::GetMachineClockRatio(), user));
  }

  const bool running_active = g_settings.cpu_overclock_active;
  const bool differs = (active != running_active) ||
                       (active && (numerator != g_settings.cpu_overclock_numerator ||
                                   denominator != g_settings.cpu_overclock_denominator));
  if (differs)
  {
    ImGuiManager::ShowIconOSDMessage(
      "state_overclock_difference", WARNING_ICON,
      fmt::format(fmt::runtime(Translate("System", "WARNING: CPU overclock ({}%) was different in save state ({}%).")),
                  OverclockPercent(g_settings.cpu_overclock_enable, g_settings.cpu_overclock_numerator,
                                   g_settings.cpu_overclock_denominator),
                  OverclockPercent(active, numerator, denominator)),
      10.0f);
    System::UpdateCPUClockRatio();
  }
  return true;
}

bool DoBIOSHash(StateWrapper& sw)
{
  if (sw.IsReading() && sw.GetVersion() < 58)
    return true;

  BIOS::Hash hash = System::GetBIOSHash();
  sw.DoBytes(hash.data(), hash.size());
  if (sw.HasError())
    return false;
  if (sw.IsReading() && hash != System::GetBIOSHash())
  {
    WARNING_LOG("BIOS hash mismatch: System: {} | State: {}", BIOS::HashToString(System::GetBIOSHash()),
                BIOS::HashToString(hash));
    ImGuiManager::ShowIconOSDMessage(
      "StateBIOSMismatch", WARNING_ICON,
      Translate("System", "This save state was created with a different BIOS. This may cause stability issues."),
      10.0f);
  }
  return true;
}

// The achievements block as a machine without an achievements client keeps it: an empty block
// is written, and a loaded block of any length is skipped.
bool DoAchievementsSection(StateWrapper& sw)
{
  if (!sw.DoMarker("Cheevos"))
    return false;
  u32 length = 0;
  sw.Do(&length);
  std::array<u8, 256> skipped;
  while (length > 0 && !sw.HasError())
  {
    const u32 chunk = std::min<u32>(length, static_cast<u32>(skipped.size()));
    sw.DoBytes(skipped.data(), chunk);
    length -= chunk;
  }
  return !sw.HasError();
}

// A machine booted without a console GPU keeps only the marker.
bool DoGPUSection(StateWrapper& sw, bool update_display)
{
  if (g_gpu)
    g_gpu->RestoreDeviceContext();
  if (!sw.DoMarker("GPU"))
    return false;
  if (!g_gpu)
    return true;

  Error error;
  if (!g_gpu->DoState(sw, nullptr, update_display, &error))
  {
    ERROR_LOG("GPU state: {}", error.GetDescription());
    return false;
  }
  return true;
}

// Puts the image back into the drive (a load that fails before its data keeps the old disc).
void ReinsertMedia(std::unique_ptr<CDImage> media, ConsoleRegion region)
{
  if (media)
    CDROM::InsertMedia(std::move(media), region);
}

bool LoadMediaFromBuffer(const SaveStateBuffer& buffer, Error* error)
{
  const ConsoleRegion old_region = CDROM::GetDiscRegion();
  std::unique_ptr<CDImage> old_media = CDROM::RemoveMedia(false);
  std::unique_ptr<CDImage> media;
  u32 subimage = buffer.media_subimage_index;
  bool kept_old_media = false;
  if (old_media && old_media->GetFileName() == buffer.media_path)
  {
    INFO_LOG("Re-using same media '{}'", buffer.media_path);
    media = std::move(old_media);
    kept_old_media = true;
  }
  else if (buffer.media_path.empty())
  {
    CDROM::Reset();
    return true;
  }
  else
  {
    Error open_error;
    media = CDImage::Open(buffer.media_path.c_str(), g_settings.cdrom_load_image_patches, &open_error);
    if (!media && !old_media)
    {
      Error::SetStringFmt(
        error, "{}{}",
        fmt::format(fmt::runtime(Translate("System", "Failed to open CD image '{}' used by save state:\n")),
                    Path::GetFileName(buffer.media_path)),
        open_error.GetDescription());
      return false;
    }
    if (!media)
    {
      ImGuiManager::ShowKeyedOSDMessage(
        {},
        fmt::format(fmt::runtime(Translate("OSDMessage", "Failed to open CD image from save state '{}': {}.\nUsing "
                                                         "existing image '{}', this may result in instability.")),
                    buffer.media_path, open_error.GetDescription(), old_media->GetFileName()),
        20.0f);
      media = std::move(old_media);
      kept_old_media = true;
      subimage = media->HasSubImages() ? media->GetCurrentSubImage() : 0;
    }
  }

  if (buffer.version >= 51)
  {
    const u32 count = media->HasSubImages() ? media->GetSubImageCount() : 1;
    Error switch_error;
    if (subimage >= count ||
        (media->HasSubImages() && subimage != media->GetCurrentSubImage() &&
         !media->SwitchSubImage(subimage, &switch_error)))
    {
      Error::SetStringFmt(
        error, "{}{}",
        fmt::format(fmt::runtime(Translate("System", "Failed to switch to subimage {} in CD image '{}' used by save "
                                                     "state:\n")),
                    subimage + 1, Path::GetFileName(media->GetFileName())),
        switch_error.GetDescription());
      ReinsertMedia(kept_old_media ? std::move(media) : std::move(old_media), old_region);
      return false;
    }
    INFO_LOG("Switched to subimage {} in '{}'", subimage, media->GetFileName());
  }

  System::UpdateRunningGame(media->GetFileName(), media.get(), false, nullptr);
  CDROM::Reset();
  const DiscRegion region = System::GetRegionForImage(media.get());
  CDROM::InsertMedia(std::move(media), System::GetConsoleRegionForDisc(region));
  if (g_settings.cdrom_load_image_to_ram)
    CDROM::PrecacheMedia();
  return true;
}

// The presented picture fitted into a size x size square with its aspect ratio kept; empty when
// nothing can be rendered (no graphics device, or no picture).
Image RenderStateScreenshot(u32 size)
{
  if (!g_gpu || size == 0)
    return {};

  GPUDisplayRect display_rect, draw_rect;
  g_gpu->CalculateDrawRect(static_cast<s32>(size), static_cast<s32>(size), true, &display_rect, &draw_rect);
  const s32 dx = display_rect.left;
  const s32 dy = display_rect.top;
  display_rect = {0, 0, display_rect.right - dx, display_rect.bottom - dy};
  draw_rect = {draw_rect.left - dx, draw_rect.top - dy, draw_rect.right - dx, draw_rect.bottom - dy};
  if (display_rect.Width() <= 0 || display_rect.Height() <= 0)
    return {};

  const u32 width = static_cast<u32>(display_rect.Width());
  const u32 height = static_cast<u32>(display_rect.Height());
  VERBOSE_LOG("Saving {}x{} screenshot for state", width, height);

  std::vector<u32> pixels;
  u32 stride = 0;
  GPUTexture::Format format = GPUTexture::Format::Unknown;
  if (!g_gpu->RenderScreenshotToBuffer(width, height, display_rect, draw_rect, false, &pixels, &stride, &format) ||
      !GPUTexture::ConvertTextureDataToRGBA8(width, height, pixels, stride, format))
  {
    WARNING_LOG("Failed to save {}x{} screenshot for save state due to render/conversion failure", width, height);
    return {};
  }
  if (stride != width * sizeof(u32))
  {
    WARNING_LOG("Failed to save {}x{} screenshot for save state due to incorrect stride({})", width, height, stride);
    return {};
  }

  const RenderAPI api = g_gpu_device->GetRenderAPI();
  if (api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES)
    GPUTexture::FlipTextureDataRGBA8(width, height, reinterpret_cast<u8*>(pixels.data()), stride);
  pixels.resize(static_cast<size_t>(width) * height);
  return Image(width, height, std::move(pixels));
}

} // namespace

size_t System::GetSaveStateSizeEstimate()
{
  const bool large_ram = IsValid() ? (Bus::g_ram_size > Bus::RAM_2MB_SIZE) : g_settings.enable_8mb_ram;
  return std::min(MAX_STATE_SIZE, large_ram ? STATE_SIZE_8MB_RAM : STATE_SIZE_2MB_RAM);
}

bool System::DoState(StateWrapper& sw, bool update_display, bool is_memory_state)
{
  if (!DoSystemState(sw))
    return false;
  if (!is_memory_state && !DoBIOSHash(sw))
    return false;

  // The CPU's downcount is derived from the event list, which a load recomputes; a save stores
  // the same value so that saving a loaded machine gives the loaded bytes.
  if (sw.IsWriting())
    TimingEvents::UpdateCPUDowncount();
  if (!sw.DoMarker("CPU") || !CPU::DoState(sw))
    return false;
  if (sw.IsReading())
  {
    // Compiled code may no longer match the restored memory. Memory states keep the blocks outside
    // RAM, which a state cannot change, so that rewinding stays cheap.
    if (is_memory_state)
    {
      CPU::CodeCache::InvalidateRAMBlocks();
    }
    else
    {
      CPU::CodeCache::Reset();
      // A file state also replaces the memory the precise values were tracked for.
      if (g_settings.gpu_pgxp_enable)
        CPU::PGXP::Reset();
    }
  }

  if (!sw.DoMarker("Bus") || !Bus::DoState(sw))
    return false;
  if (!sw.DoMarker("DMA") || !DMA::DoState(sw))
    return false;
  if (!sw.DoMarker("InterruptController") || !InterruptController::DoState(sw))
    return false;
  if (!DoGPUSection(sw, update_display))
    return false;
  if (!sw.DoMarker("CDROM") || !CDROM::DoState(sw))
    return false;
  if (!sw.DoMarker("Pad") || !Pad::DoState(sw))
    return false;
  if (!sw.DoMarker("Timers") || !Timers::DoState(sw))
    return false;
  if (!sw.DoMarker("SPU") || !SPU::DoState(sw))
    return false;
  if (!sw.DoMarker("MDEC") || !MDEC::DoState(sw))
    return false;
  if (!sw.DoMarker("SIO") || !SIO::DoState(sw))
    return false;

  const bool arcade_section = IsArcadeMachineActive() && !is_memory_state;
  if (!sw.DoMarker("Events") || !TimingEvents::DoState(sw, arcade_section))
    return false;
  if (!DoOverclockSection(sw))
    return false;

  if (!is_memory_state)
  {
    if (sw.IsReading() && sw.GetVersion() < 56)
    {
      if (Achievements::IsActive())
        Achievements::ResetClient();
    }
    else if (!DoAchievementsSection(sw))
    {
      return false;
    }
  }

  return !sw.HasError();
}

bool System::SaveStateToBuffer(SaveStateBuffer* buffer, Error* error, u32 screenshot_size)
{
  if (!CheckSupported(error))
    return false;
  if (!IsValid())
  {
    Error::SetStringView(error, "System is invalid.");
    return false;
  }

  buffer->title = GetGameTitle();
  buffer->serial = GetGameSerial();
  buffer->media_path.clear();
  buffer->media_subimage_index = 0;
  buffer->version = SAVE_STATE_VERSION;
  if (const CDImage* media = CDROM::GetMedia())
  {
    buffer->media_path = media->GetFileName();
    if (media->HasSubImages())
      buffer->media_subimage_index = media->GetCurrentSubImage();
  }
  buffer->screenshot = RenderStateScreenshot(screenshot_size);

  if (buffer->state_data.empty())
  {
    std::optional<DynamicHeapArray<u8>> block = DynamicHeapArray<u8>::TryCreate(GetSaveStateSizeEstimate());
    if (!block.has_value())
    {
      Error::SetStringView(error, "Failed to allocate memory for the save state.");
      return false;
    }
    buffer->state_data = std::move(*block);
  }

  if (g_gpu)
    g_gpu->RestoreDeviceContext();
  StateWrapper sw(buffer->state_data.data(), buffer->state_data.size(), StateWrapper::Mode::Write,
                  SAVE_STATE_VERSION);
  if (!DoState(sw, false, false))
  {
    Error::SetStringView(error, "DoState() failed");
    return false;
  }
  buffer->state_size = sw.GetPosition();
  return true;
}

bool System::LoadStateFromBuffer(const SaveStateBuffer& buffer, Error* error)
{
  if (!CheckSupported(error))
    return false;
  if (!IsValid())
  {
    Error::SetStringView(error, "System is not booted.");
    return false;
  }

  if (!LoadMediaFromBuffer(buffer, error))
    return false;

  ClearMemorySaveStates();
  if (Achievements::IsActive() && Achievements::IsHardcoreModeActive())
    Achievements::SetHardcoreMode(false, true);

  StateWrapper sw(const_cast<u8*>(buffer.state_data.data()), std::min<u64>(buffer.state_size, buffer.state_data.size()),
                  StateWrapper::Mode::Read, buffer.version);
  if (!DoState(sw, true, false))
  {
    Error::SetStringView(error, "Save state stream is corrupted.");
    return false;
  }

  RequestExecutionExit();
  ResetPerformanceCounters();
  return true;
}

bool System::LoadState(const char* path, Error* error, bool save_undo_state)
{
  s_load_state_failure_reported = false;
  if (!CheckSupported(error))
    return false;
  if (!IsValid())
  {
    Error::SetStringView(error, "System is not booted.");
    return false;
  }
  if (IsArcadeMachineActive())
  {
    // Arcade states load through the machine handler, which cannot run yet.
    return SaveArcadeState(error);
  }

  if (Achievements::IsHardcoreModeActive() &&
      !Achievements::ConfirmHardcoreModeDisable(Translate("Achievements", "Loading state").c_str()))
  {
    return true;
  }

  const Timer load_timer;
  std::FILE* fp = FileSystem::OpenCFile(path, "rb", error);
  if (!fp)
  {
    Error::AddPrefixFmt(error, "Failed to open '{}': ", Path::GetFileName(path));
    return false;
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fp, &std::fclose);

  INFO_LOG("Loading state from '{}'...", path);
  ImGuiManager::ShowIconOSDMessage(
    "load_state", FOLDER_ICON,
    fmt::format(fmt::runtime(Translate("OSDMessage", "Loading state from '{}'...")), Path::GetFileName(path)), 5.0f);

  SaveStateBuffer buffer;
  if (!ReadSaveStateFileHeader(&buffer, fp, error, false, false, true))
    return false;
  if (buffer.arcade)
  {
    Error::SetStringView(error, "This save state belongs to an arcade game.");
    return false;
  }

  // The machine before the load: restored when the load fails part-way, kept as the undo state
  // when one was asked for.
  SaveStateBuffer rollback;
  if (!SaveStateToBuffer(&rollback, error, save_undo_state ? FILE_STATE_SCREENSHOT_SIZE : 0))
  {
    Error::AddPrefix(error, "Failed to save the machine before loading the state: ");
    return false;
  }

  if (!LoadStateFromBuffer(buffer, error))
  {
    Error restore_error;
    if (!LoadStateFromBuffer(rollback, &restore_error))
    {
      ERROR_LOG("Failed to restore the machine after a failed load: {}", restore_error.GetDescription());
      ResetSystem();
    }
    return false;
  }

  if (save_undo_state)
  {
    INFO_LOG("Saved undo load state: {} bytes", rollback.state_size);
    s_undo_load_state = std::move(rollback);
  }

  ResetPerformanceCounters();
  if (IsPaused())
    InvalidateDisplay();
  VERBOSE_LOG("Loading state took {:.2f} msec", load_timer.GetTimeMilliseconds());
  return true;
}

bool System::SaveStateToFile(std::string path, Error* error, bool backup)
{
  if (!CheckSupported(error))
    return false;
  if (IsArcadeMachineActive())
    return SaveArcadeState(error);

  const Timer save_timer;
  SaveStateBuffer buffer;
  if (!SaveStateToBuffer(&buffer, error, FILE_STATE_SCREENSHOT_SIZE))
    return false;

  // The old file stays in place until the new one is complete; the backup is a copy of it.
  if (backup && FileSystem::FileExists(path.c_str()))
  {
    const std::string backup_path = Path::ReplaceExtension(path, "bak");
    if (!FileSystem::CopyFilePath(path.c_str(), backup_path.c_str(), true))
      ERROR_LOG("Failed to copy save state backup '{}'", Path::GetFileName(backup_path));
  }

  FileSystem::AtomicFile fp = FileSystem::CreateAtomicFile(path, "wb", error);
  if (!fp)
  {
    Error::AddPrefixFmt(error, "Cannot open '{}': ", Path::GetFileName(path));
    return false;
  }

  INFO_LOG("Saving state to '{}'...", path);
  if (!WriteSaveStateBufferToFile(buffer, fp.get(), error, g_settings.save_state_compression) ||
      !FileSystem::CommitAtomicFile(fp, error))
  {
    FileSystem::DiscardAtomicFile(fp);
    return false;
  }

  ImGuiManager::ShowIconOSDMessage(
    "save_state", SAVE_ICON,
    fmt::format(fmt::runtime(Translate("OSDMessage", "State saved to '{}'.")), Path::GetFileName(path)), 5.0f);
  VERBOSE_LOG("Saving state took {:.2f} msec", save_timer.GetTimeMilliseconds());
  return true;
}

bool System::SaveState(std::string path, Error* error, bool backup)
{
  if (!CheckSupported(error))
    return false;
  // Arcade saves outside the global slots would be offered to the deferred-save queue here;
  // no machine handler can run yet, so nothing is ever queued.
  return SaveStateToFile(std::move(path), error, backup);
}

bool System::SaveNamedState(std::string_view name, Error* error)
{
  if (!IsValid() || !IsArcadeMachineActive())
  {
    Error::SetStringView(error, SAVE_STATES_NOT_SUPPORTED_MESSAGE);
    return false;
  }
  if (name.empty())
  {
    Error::SetStringView(error, Translate("System", "A named save needs a name."));
    return false;
  }
  return SaveArcadeState(error);
}

bool System::SaveUndoLoadState()
{
  if (!AreSaveStatesSupported() || IsArcadeMachineActive())
    return false;

  if (!s_undo_load_state.has_value())
    s_undo_load_state.emplace();

  Error error;
  if (!SaveStateToBuffer(&*s_undo_load_state, &error, FILE_STATE_SCREENSHOT_SIZE))
  {
    ImGuiManager::ShowKeyedOSDMessage(
      {},
      fmt::format(fmt::runtime(Translate("OSDMessage", "Failed to save undo load state:\n{}")),
                  error.GetDescription()),
      20.0f);
    s_undo_load_state.reset();
    return false;
  }

  INFO_LOG("Saved undo load state: {} bytes", s_undo_load_state->state_size);
  return true;
}

bool System::UndoLoadState()
{
  if (!s_undo_load_state.has_value() || !AreSaveStatesSupported() || IsArcadeMachineActive() || !IsValid())
    return false;

  Error error;
  const bool loaded = LoadStateFromBuffer(*s_undo_load_state, &error);
  if (loaded)
  {
    INFO_LOG("Loaded undo save state.");
  }
  else
  {
    Host::ReportErrorAsync("Error", fmt::format("Failed to load undo state, resetting system:\n{}",
                                                error.GetDescription()));
    ResetSystem();
  }
  s_undo_load_state.reset();
  return loaded;
}

bool System::HasUndoLoadState()
{
  return s_undo_load_state.has_value();
}

void System::ClearUndoLoadState()
{
  s_undo_load_state.reset();
}

std::optional<ExtendedSaveStateInfo> System::GetUndoSaveStateInfo()
{
  if (!AreSaveStatesSupported() || IsArcadeMachineActive() || !s_undo_load_state.has_value())
    return std::nullopt;

  ExtendedSaveStateInfo info;
  info.title = s_undo_load_state->title;
  info.serial = s_undo_load_state->serial;
  info.media_path = s_undo_load_state->media_path;
  info.screenshot = s_undo_load_state->screenshot;
  return info;
}

void System::ReportLoadStateFailure(std::string message, Error* error)
{
  if (error)
    error->SetString(message);
  s_load_state_failure_reported = true;
  Host::ReportErrorAsync(Translate("System", "Cannot Load Save State"), message);
}

bool System::WasLoadStateFailureReported()
{
  return s_load_state_failure_reported;
}
