// Saving and loading the machine: the section order, file states, the undo state, the rollback
// that keeps a failed load from leaving a half-restored machine, and the arcade states with their
// checks and the deferred save.
#include "core/achievements/achievements.h"
#include "core/arcade_machine_handler.h"
#include "core/arcade_save_state.h"
#include "core/bus.h"
#include "core/cdrom/cd_image.h"
#include "core/cdrom/cdrom.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/dma.h"
#include "core/emu_folders.h"
#include "core/gpu/gpu.h"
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
#include <ctime>
#include <memory>
#include <strings.h>

LOG_CHANNEL(System);

namespace {

// Side of the square the screenshot has to fit into. Passing 0 instead skips the rendering, as is
// done for rollback copies that won't become the undo state.
constexpr u32 FILE_STATE_SCREENSHOT_SIZE = 256;
constexpr size_t MAX_STATE_SIZE = SAVE_STATE_MAX_DATA_SIZE;
// 5 MiB, against 11 MiB for the large memory: the 6 MiB between them is the extra main RAM. These
// are starting sizes for the block; the bytes actually used are kept in state_size.
constexpr size_t STATE_SIZE_2MB_RAM = 5242880;
constexpr size_t STATE_SIZE_8MB_RAM = 11534336;

constexpr const char* WARNING_ICON = "\xef\x81\xb1";        // U+F071
constexpr const char* FOLDER_ICON = "\xf0\x9f\x93\x82";     // U+1F4C2
constexpr const char* SAVE_ICON = "\xf0\x9f\x92\xbe";       // U+1F4BE

constexpr const char* PENDING_SAVE_KEY = "arcade_pending_save";
// Counts calls of PollPendingArcadeSave that find the board busy, not a length of time.
constexpr s32 PENDING_SAVE_POLLS = 1800;

// Holds the machine from before the last load. It is used up by UndoLoadState, whether that
// succeeds or fails.
std::optional<SaveStateBuffer> s_undo_load_state;
// Cleared at the start of LoadState and LoadStateWithSavedNVRAM and set once a failure has been
// shown to the user, so that a caller which gets false knows not to show a second message.
bool s_load_state_failure_reported = false;
// Above 0 while an arcade state is being restored, including the copy taken for the rollback, the
// rollback itself and an undo.
u32 s_arcade_load_in_progress = 0;
// At most one save waits; queueing a different one replaces it.
std::optional<System::PendingArcadeSave> s_pending_arcade_save;
// State blocks kept between arcade saves and loads: a new block of several megabytes costs a page
// fault for every page the machine fills, twice per load (the read state and the rollback copy).
DynamicHeapArray<u8> s_kept_state_block;
DynamicHeapArray<u8> s_kept_rollback_block;

// Lends a kept block to a buffer for one save or load and takes it back afterwards.
class KeptStateBlock
{
public:
  KeptStateBlock(DynamicHeapArray<u8>& kept, SaveStateBuffer& buffer) : m_kept(kept), m_buffer(buffer)
  {
    // The kept array is empty for as long as the block is lent out.
    buffer.state_data = std::move(kept);
  }
  ~KeptStateBlock() { m_kept = std::move(m_buffer.state_data); }
  KeptStateBlock(const KeptStateBlock&) = delete;
  KeptStateBlock& operator=(const KeptStateBlock&) = delete;

private:
  DynamicHeapArray<u8>& m_kept;
  SaveStateBuffer& m_buffer;
};

bool CheckSupported(Error* error)
{
  if (System::AreSaveStatesSupported())
    return true;
  Error::SetStringView(error, SAVE_STATES_NOT_SUPPORTED_MESSAGE);
  return false;
}

// Returns an owned string, so the result can be kept, moved or passed on as a C string.
std::string Translate(std::string_view context, std::string_view text)
{
  return std::string(Host::LookupTranslationString(context, text));
}

// The format string is known only at run time, so the compiler can't check it: a translation must
// use the same placeholders as the English text.
std::string TranslateFormat(std::string_view context, std::string_view text, auto&&... args)
{
  return fmt::format(fmt::runtime(Translate(context, text)), std::forward<decltype(args)>(args)...);
}

// Comparing the sizes first also bounds strncasecmp, which matters because a string_view need not
// end in a null character.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void ShowPendingSaveWarning(std::string message)
{
  ImGuiManager::ShowIconOSDMessage(PENDING_SAVE_KEY, WARNING_ICON, message, 15.0f);
}

// Whether a save file's identity is still what it was when a save was queued for it.
bool IsTargetUnchanged(const System::PendingArcadeSave& save)
{
  const bool exists = FileSystem::FileExists(save.path.c_str());
  if (!exists || !save.target_existed)
    return exists == save.target_existed;
  ArcadeSaveState::Metadata md;
  return ArcadeSaveState::ReadMetadataFromFile(save.path.c_str(), &md, nullptr) && md.save_id == save.target_save_id;
}

// With `with_saved_nvram` the NVRAM step is left to the caller; `nvram_refused` tells that it was the
// NVRAM step that refused.
bool PreflightArcadeState(const SaveStateBuffer& buffer, const ArcadeSaveState::Metadata& md,
                          Arcade::MachineHandler& handler, bool with_saved_nvram, std::string* message,
                          bool* nvram_refused)
{
  *nvram_refused = false;
  // Version 72 is accepted beside the current one; the fingerprint below is computed for whichever
  // version the file has.
  if (buffer.version != 72 && buffer.version != SAVE_STATE_VERSION)
  {
    *message = TranslateFormat("System", "This save state uses format version {}; this build uses {}.", buffer.version,
                               SAVE_STATE_VERSION);
    return false;
  }
  if (!EqualsNoCase(md.serial, System::GetGameSerial()))
  {
    *message = TranslateFormat("System", "This save state belongs to '{}' ({}), not the running game.", md.title,
                               md.serial);
    return false;
  }
  // Both the handler's id and its own state version must match exactly, since the board section is
  // read back by that handler's code and carries no conversion between versions here.
  const std::string& running_id = System::GetRunningMachineHandlerId();
  const u32 running_version = handler.GetStateVersion();
  if (md.handler_id != running_id || md.handler_state_version != running_version)
  {
    ERROR_LOG("Arcade state handler '{}' v{} does not match '{}' v{}.", md.handler_id, md.handler_state_version,
              running_id, running_version);
    *message = Translate("System", "This save state was created by an incompatible version of this arcade system's "
                                   "emulation.");
    return false;
  }
  if (md.cpu_execution_mode != static_cast<u8>(g_settings.cpu_execution_mode))
  {
    *message = TranslateFormat(
      "System", "This save state was created using {0}. Vorlax is currently using {1}. Switch to {0} before loading "
                "this save.",
      Settings::GetCPUExecutionModeDisplayName(static_cast<CPUExecutionMode>(md.cpu_execution_mode)),
      Settings::GetCPUExecutionModeDisplayName(g_settings.cpu_execution_mode));
    return false;
  }
  // The version is part of the hashed text, so the file's version is passed and not the current
  // one. With the current version, a version 72 save from this very machine would give a different
  // hash and be refused.
  if (const ArcadeSaveState::Hash128 fingerprint = System::ComputeStateFingerprint(buffer.version);
      fingerprint != md.config_fingerprint)
  {
    ERROR_LOG("Arcade state identity {} does not match the running machine {}.",
              ArcadeSaveState::HashToHex(md.config_fingerprint), ArcadeSaveState::HashToHex(fingerprint));
    *message = Translate("System", "This save state was created with a different ROM, BIOS, media or machine "
                                   "configuration (including the CPU clock).");
    return false;
  }
  // Slot 0 marks a named save, and any number of those may exist. For a numbered slot, two files
  // that claim it would make it unclear which one the slot means, so neither loads.
  if (md.slot != 0)
  {
    const std::vector<ArcadeSaveState::SaveEntry> saves = ArcadeSaveState::GetSaveList(md.serial);
    if (std::count_if(saves.begin(), saves.end(),
                      [&md](const ArcadeSaveState::SaveEntry& e) { return e.metadata.slot == md.slot; }) > 1)
    {
      *message = TranslateFormat(
        "System", "More than one save claims {}. Resolve the duplicate from the Load State menu before loading it.",
        ArcadeSaveState::GetSlotLabel(md.slot));
      return false;
    }
  }

  if (with_saved_nvram)
    return true;
  std::vector<Arcade::NVRAMComponent> components;
  handler.AppendNVRAMComponents(components);
  // Two things must hold: the live memories match the hashes in the save, and each persistence
  // file is still as it was recorded. A component without a persistence record fails the check.
  bool nvram_ok = ArcadeSaveState::CompareNVRAM(components, md.nvram, nullptr);
  for (const Arcade::NVRAMComponent& component : components)
  {
    if (!component.persistence ||
        !ArcadeSaveState::CheckDiskUnchanged(*component.persistence, component.name, nullptr))
    {
      nvram_ok = false;
    }
  }
  if (!nvram_ok)
  {
    *message = Translate("System",
                         "This save state was created with different NVRAM data. Cabinet settings or bookkeeping may "
                         "have changed since it was saved, including through the test menu. Loading has been blocked "
                         "to preserve your current data.");
    *nvram_refused = true;
    return false;
  }
  return true;
}

// The save's NVRAM images when they are the snapshot its metadata names and fit the running board's
// memories one for one (same names and sizes); otherwise none.
std::vector<ArcadeSaveState::NVRAMImage> ReadMatchingNVRAMImages(const char* path, const ArcadeSaveState::Metadata& md,
                                                                  std::span<const Arcade::NVRAMComponent> components)
{
  std::vector<ArcadeSaveState::NVRAMImage> images;
  Error error;
  if (!ArcadeSaveState::ReadNVRAMImages(path, &images, &error))
  {
    ERROR_LOG("Arcade state '{}' NVRAM images: {}", Path::GetFileName(path), error.GetDescription());
    return {};
  }
  // With equal counts on all three sides, finding every component by name in both lists leaves no
  // image over. A board without NVRAM ends here too, because its images are empty.
  if (images.empty() || images.size() != components.size() || images.size() != md.nvram.size())
    return {};
  for (const Arcade::NVRAMComponent& component : components)
  {
    const auto image = std::find_if(images.begin(), images.end(),
                                    [&component](const auto& i) { return i.name == component.name; });
    const auto info = std::find_if(md.nvram.begin(), md.nvram.end(),
                                   [&component](const auto& i) { return i.name == component.name; });
    // The hash ties the image to the metadata of the same save, so an image that was damaged or
    // swapped is refused before it can reach a memory or a file.
    if (image == images.end() || info == md.nvram.end() || image->data.size() != component.size ||
        ArcadeSaveState::HashBytes(image->data) != info->hash)
    {
      return {};
    }
  }
  return images;
}

// What loading with the saved NVRAM replaces: each memory with its file, one a line.
std::string DescribeReplacedNVRAM(std::span<const Arcade::NVRAMComponent> components)
{
  std::string text;
  for (const Arcade::NVRAMComponent& component : components)
  {
    text += component.persistence && !component.persistence->path.empty() ?
              fmt::format("{} ({})\n", component.name, component.persistence->path) :
              fmt::format("{}\n", component.name);
  }
  return text;
}

// Puts the saved images into the running board's memories and their files; the files go through a
// temporary file and a rename. A file that cannot be written is reported; its memory is replaced anyway.
void ApplyNVRAMImages(Arcade::MachineHandler& handler, const std::vector<ArcadeSaveState::NVRAMImage>& images)
{
  std::vector<Arcade::NVRAMComponent> components;
  handler.AppendNVRAMComponents(components);
  for (const Arcade::NVRAMComponent& component : components)
  {
    const auto image = std::find_if(images.begin(), images.end(),
                                    [&component](const auto& i) { return i.name == component.name; });
    if (image == images.end() || image->data.size() != component.size)
      continue;
    // The board lends its live memory.
    std::copy(image->data.begin(), image->data.end(), const_cast<u8*>(component.data));
    Arcade::NVRAMPersistenceState* record = component.persistence;
    // A memory without a file is finished once its bytes are copied.
    if (!record || record->path.empty())
      continue;
    Error error;
    if (!FileSystem::WriteAtomicFile(record->path, image->data.data(), image->data.size(), &error))
    {
      ERROR_LOG("NVRAM '{}' could not be written to '{}': {}", component.name, record->path, error.GetDescription());
      Host::ReportErrorAsync(Translate("System", "Cannot Load Save State"),
                             TranslateFormat("System", "The state was loaded, but its NVRAM could not be written to "
                                                       "'{}': {}",
                                             record->path, error.GetDescription()));
      // Skips the record update below, so the record keeps describing the file that was last known
      // to be on disk.
      continue;
    }
    // The record has to follow the file just written: the next load hands it to
    // CheckDiskUnchanged, which would otherwise compare the new file with the old hash.
    record->contents_hash = ArcadeSaveState::HashBytes(image->data);
    record->recorded = true;
    record->file_existed = true;
    INFO_LOG("Replaced NVRAM '{}' ({} bytes) with the save's.", component.name, image->data.size());
  }
}

// Asked once the state has passed its own checks, so that a state they refuse leaves hardcore mode on.
bool ConfirmLoadingInHardcoreMode()
{
  return !Achievements::IsHardcoreModeActive() ||
         Achievements::ConfirmHardcoreModeDisable(Translate("Achievements", "Loading state").c_str());
}

// A refused restore gives why: the reason its section gave, else where the read stopped.
bool RestoreArcadeBuffer(const SaveStateBuffer& buffer, std::string* reason)
{
  // The const_cast serves a wrapper in read mode. A kept block can be larger than the state in it,
  // so the length is state_size, capped by the block: a 4 MiB state in a 5 MiB block is read to 4
  // MiB and never into leftovers of an earlier state.
  StateWrapper sw(const_cast<u8*>(buffer.state_data.data()), std::min<u64>(buffer.state_size, buffer.state_data.size()),
                  StateWrapper::Mode::Read, buffer.version, StateWrapper::BlockCopy::Streaming);
  if (System::DoState(sw, true, false))
    return true;
  *reason = System::GetStateRefusal(sw);
  return false;
}

// The arcade branch of loading a state: checks against the running machine, then the restore with
// a copy of the machine to fall back on, which becomes the undo state when one is asked for. No board
// persistence file is written meanwhile.
bool LoadArcadeState(const char* path, Error* error, bool save_undo_state, bool with_saved_nvram)
{
  Arcade::MachineHandler* handler = System::GetRunningMachineHandler();
  if (!handler)
  {
    Error::SetStringView(error, SAVE_STATES_NOT_SUPPORTED_MESSAGE);
    return false;
  }
  System::CancelPendingArcadeSave(Translate("System", "a state was loaded"));
  const Timer load_timer;
  const std::string_view file_name = Path::GetFileName(path);
  // Shows the message to the user and stores it in the caller's error, then gives the false to
  // return.
  const auto refuse = [error](std::string message) {
    System::ReportLoadStateFailure(std::move(message), error);
    return false;
  };

  // Declared ahead of its guard so that the block goes back to s_kept_state_block before the
  // buffer is destroyed.
  SaveStateBuffer buffer;
  const KeptStateBlock kept_block(s_kept_state_block, buffer);
  {
    Error read_error;
    std::FILE* fp = FileSystem::OpenCFile(path, "rb", &read_error);
    const bool read = fp && System::ReadSaveStateFileHeader(&buffer, fp, &read_error, true, false, true);
    if (fp)
      std::fclose(fp);
    if (!read)
    {
      ERROR_LOG("Arcade state '{}' unreadable: {}", path, read_error.GetDescription());
      return refuse(Translate("System", "The save state file is missing, unreadable or corrupted."));
    }
  }
  if (!buffer.arcade)
    return refuse(Translate("System", "This save state was not created for an arcade game."));

  ArcadeSaveState::Metadata md;
  Error parse_error;
  if (!ArcadeSaveState::ParseMetadata(buffer.arcade_metadata, &md, &parse_error))
  {
    ERROR_LOG("Arcade state '{}' metadata: {}", file_name, parse_error.GetDescription());
    // The two messages are told apart by the start of the parser's error text, so rewording that
    // text in ParseMetadata would turn a version mismatch into the message about missing
    // information.
    if (parse_error.GetDescription().starts_with("Unsupported arcade save state metadata version"))
      return refuse(Translate("System", "This save state was created by a different Vorlax build and cannot be "
                                        "loaded by this one."));
    return refuse(Translate("System", "The save state is missing its identity or NVRAM information."));
  }
  const Timer preflight_timer;

  std::string message;
  bool nvram_refused = false;
  if (!PreflightArcadeState(buffer, md, *handler, with_saved_nvram, &message, &nvram_refused))
  {
    std::vector<Arcade::NVRAMComponent> components;
    handler->AppendNVRAMComponents(components);
    // Only a refusal that came from the NVRAM step can be answered by loading the saved NVRAM. All
    // other refusals, and saves without matching images, end as a plain failure.
    if (!nvram_refused || ReadMatchingNVRAMImages(path, md, components).empty())
      return refuse(std::move(message));
    // The save carries the NVRAM it was made with: the front end may offer to load the two together.
    if (error)
      error->SetString(message);
    System::ReportNVRAMRefusal(std::move(message), path, DescribeReplacedNVRAM(components));
    return false;
  }
  // The images are read and checked before the restore, so a save that lacks them is refused while
  // the machine is still untouched.
  std::vector<ArcadeSaveState::NVRAMImage> nvram_images;
  if (with_saved_nvram)
  {
    std::vector<Arcade::NVRAMComponent> components;
    handler->AppendNVRAMComponents(components);
    nvram_images = ReadMatchingNVRAMImages(path, md, components);
    if (nvram_images.empty())
    {
      return refuse(Translate("System", "This save state does not carry the NVRAM data it was created with, so it "
                                        "cannot be loaded with it."));
    }
    // The machine before the load ran on the NVRAM that is replaced now: undoing would not bring that back.
    save_undo_state = false;
    System::ClearUndoLoadState();
  }
  // Answering no returns true without loading anything, so true alone does not prove that the
  // state is now running.
  if (!ConfirmLoadingInHardcoreMode())
    return true;

  INFO_LOG("Loading arcade state '{}' ({}), preflight {:.2f} ms.", file_name, ArcadeSaveState::GetSlotLabel(md.slot),
           preflight_timer.GetTimeMilliseconds());
  // From here on every return has to go through lower, or IsArcadeStateLoadInProgress would keep
  // reporting a load that has ended.
  s_arcade_load_in_progress++;
  const auto lower = [](bool result) {
    s_arcade_load_in_progress--;
    return result;
  };

  SaveStateBuffer rollback;
  const KeptStateBlock kept_rollback_block(s_kept_rollback_block, rollback);
  // Without this copy there would be nothing to go back to, so the load is given up before the
  // machine is touched. The screenshot is rendered only when the copy will serve as the undo
  // state.
  if (!System::SaveStateToBuffer(&rollback, nullptr, save_undo_state ? FILE_STATE_SCREENSHOT_SIZE : 0))
  {
    System::ReportLoadStateFailure(
      Translate("System", "The current session could not be preserved, so loading was cancelled."), error);
    return lower(false);
  }

  // Done after the rollback copy succeeded, so a load that is cancelled for lack of a copy leaves
  // hardcore mode on.
  if (Achievements::IsActive() && Achievements::IsHardcoreModeActive())
    Achievements::SetHardcoreMode(false, true);
  System::ClearMemorySaveStates();

  std::string reason;
  if (RestoreArcadeBuffer(buffer, &reason))
  {
    // The saved images are applied only after a complete restore; a damaged state therefore never
    // reaches the NVRAM files.
    if (with_saved_nvram)
      ApplyNVRAMImages(*handler, nvram_images);
    System::RequestExecutionExit();
    System::ResetPerformanceCounters();
    if (System::IsPaused())
      System::InvalidateDisplay();
    INFO_LOG("Loaded arcade state '{}' in {:.2f} ms.", file_name, load_timer.GetTimeMilliseconds());
    ImGuiManager::ShowIconOSDMessage("load_state", FOLDER_ICON,
                                     TranslateFormat("OSDMessage", "State loaded from '{}'.", file_name), 5.0f);
    if (save_undo_state)
    {
      // The block goes with the undo state; the next load takes a new one.
      INFO_LOG("Saved undo load state: {} bytes", rollback.state_size);
      // Moving the buffer takes its block along, so the guard has nothing left to return to
      // s_kept_rollback_block.
      s_undo_load_state = std::move(rollback);
    }
    return lower(true);
  }

  // The failed restore may have replaced some sections and not others, so the machine can't go on
  // as it is: it takes the rollback copy or, failing that, a reset.
  ERROR_LOG("Arcade state '{}' failed during restoration ({}); rolling back.", file_name, reason);
  std::string failure;
  if (RestoreArcadeBuffer(rollback, &reason))
  {
    failure = Translate("System", "The save state is damaged. The previous session has been restored.");
  }
  else
  {
    ERROR_LOG("Rollback failed ({}); resetting the machine.", reason);
    System::ResetSystem();
    failure = Translate("System", "The save state is damaged and the previous session could not be restored. The "
                                  "machine has been reset; NVRAM was not modified.");
  }
  System::ReportLoadStateFailure(std::move(failure), error);
  // Needed on this path as well, because the rollback or the reset has replaced the machine just
  // as a successful load does.
  System::RequestExecutionExit();
  return lower(false);
}

// Widening to 64 bits keeps numerator * 100 from overflowing, and a denominator of 0 counts as 1.
// The result is cut to a whole percent: 3/2 gives 150 and 4/3 gives 133.
u32 OverclockPercent(bool active, u32 numerator, u32 denominator)
{
  if (!active)
    return 100;
  return static_cast<u32>((u64{numerator} * 100) / std::max<u32>(denominator, 1));
}

// Stores the overclock and, on loading, compares it with the running one. A difference is a
// warning and not a failure: the user's settings stay as they are.
bool DoOverclockSection(StateWrapper& sw)
{
  if (!sw.DoMarker("Overclock"))
    return false;

  // Local copies serve both directions: a save writes them out, and a load overwrites them without
  // touching g_settings.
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
    // Both parts are raised to at least 1, so a state with a zero numerator or denominator can't
    // produce a ratio of zero or a division by zero.
    if (active)
      user = MachineClock::Ratio{std::max<u32>(numerator, 1), std::max<u32>(denominator, 1)};
    MachineClock::SetEffectiveRatio(MachineClock::CalculateEffectiveRatio(System::GetMachineClockRatio(), user));
  }

  const bool running_active = g_settings.cpu_overclock_active;
  // The fractions matter only while an overclock is active: a state made without one matches a
  // machine without one, whatever numbers the two carry. They are compared as stored, so 2/1 and
  // 4/2 count as different.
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
    // The state may have been made at another clock, so the clock ratio is updated again for the
    // running machine after the warning.
    System::UpdateCPUClockRatio();
  }
  return true;
}

// Versions below 58 have no hash in the stream, so nothing may be read for them or every later
// section would be shifted. A different BIOS only warns; arcade states have already been checked
// for it by the fingerprint.
bool DoBIOSHash(StateWrapper& sw)
{
  if (sw.IsReading() && sw.GetVersion() < 58)
    return true;

  // A local copy, so that a load can read the state's hash into it and still compare it with the
  // running one.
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

// Puts the disc the state was made with into the drive. It prefers the image already inserted,
// then the file named by the state, and as a last resort keeps the present disc with a warning.
// The drive is emptied first, so each failure path has to deal with the old disc.
bool LoadMediaFromBuffer(const SaveStateBuffer& buffer, Error* error)
{
  // Read before the disc is taken out, because a failure further down needs the region to put it
  // back.
  const ConsoleRegion old_region = CDROM::GetDiscRegion();
  std::unique_ptr<CDImage> old_media = CDROM::RemoveMedia(false);
  std::unique_ptr<CDImage> media;
  u32 subimage = buffer.media_subimage_index;
  bool kept_old_media = false;
  // Reuses the open image, which saves opening the file again. After the move old_media is null,
  // and kept_old_media remembers where the old disc went.
  if (old_media && old_media->GetFileName() == buffer.media_path)
  {
    INFO_LOG("Re-using same media '{}'", buffer.media_path);
    media = std::move(old_media);
    kept_old_media = true;
  }
  else if (buffer.media_path.empty())
  {
    // The state was made without a disc, so the drive stays empty and the old image is released
    // when the function returns.
    CDROM::Reset();
    return true;
  }
  else
  {
    Error open_error;
    media = CDImage::Open(buffer.media_path.c_str(), g_settings.cdrom_load_image_patches, &open_error);
    // Fails only if there is no old disc to fall back on; in that case the drive was empty before,
    // and nothing has to be put back.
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
      // The index in the state belongs to the image that could not be opened, so the one currently
      // selected in the old image is used instead.
      subimage = media->HasSubImages() ? media->GetCurrentSubImage() : 0;
    }
  }

  // States from before version 51 don't choose a subimage, so the image stays on the one it has.
  if (buffer.version >= 51)
  {
    // An image without subimages counts as one, so only index 0 passes. For an image with three,
    // indices 0 to 2 are valid, and the messages show them as 1 to 3.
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
      // The old disc sits in media if it was kept and in old_media otherwise. A newly opened image
      // that failed the switch is dropped.
      ReinsertMedia(kept_old_media ? std::move(media) : std::move(old_media), old_region);
      return false;
    }
    INFO_LOG("Switched to subimage {} in '{}'", subimage, media->GetFileName());
  }

  System::UpdateRunningGame(media->GetFileName(), media.get(), false, nullptr);
  CDROM::Reset();
  // The region has to be read before the next line, which gives up ownership of the image.
  const DiscRegion region = System::GetRegionForImage(media.get());
  CDROM::InsertMedia(std::move(media), System::GetConsoleRegionForDisc(region));
  if (g_settings.cdrom_load_image_to_ram)
    CDROM::PrecacheMedia();
  return true;
}

// The presented picture fitted into a size x size square with its aspect ratio kept; empty when
// nothing can be rendered (no graphics device, or no picture). A machine without a display says at
// boot that its states carry no screenshot.
Image RenderStateScreenshot(u32 size)
{
  if (!g_gpu || !g_gpu_device || size == 0)
    return {};

  GPUDisplayRect display_rect, draw_rect;
  // Fits the picture into the square and may leave borders; the lines below move it to the origin
  // to cut them off. A 4:3 picture in 256 x 256 lies at (0, 32) to (256, 224), so dy is 32 and the
  // result is 256 x 192. The draw rectangle moves by the same amount to stay aligned.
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
  // Checked after the conversion to four bytes per pixel: the Image below is built from width *
  // height pixels without gaps, so any padding at the end of a row would shear the picture.
  if (stride != width * sizeof(u32))
  {
    WARNING_LOG("Failed to save {}x{} screenshot for save state due to incorrect stride({})", width, height, stride);
    return {};
  }

  // OpenGL delivers rows from the bottom up, so the picture is flipped for these two interfaces.
  const RenderAPI api = g_gpu_device->GetRenderAPI();
  if (api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES)
    GPUTexture::FlipTextureDataRGBA8(width, height, reinterpret_cast<u8*>(pixels.data()), stride);
  pixels.resize(static_cast<size_t>(width) * height);
  return Image(width, height, std::move(pixels));
}

} // namespace

// A running machine is judged by the RAM it really has, since the setting may have changed after
// boot. A 2 MB machine whose board asks for 1 MiB gets 5242880 + 1048576 = 6291456 bytes. The sum
// is made in 64 bits and capped at the largest size a state may have.
size_t System::GetSaveStateSizeEstimate()
{
  const bool large_ram = IsValid() ? (Bus::g_ram_size > Bus::RAM_2MB_SIZE) : g_settings.enable_8mb_ram;
  const Arcade::MachineHandler* handler = GetRunningMachineHandler();
  const u64 board = handler ? handler->GetExtraStateSize() : 0;
  return static_cast<size_t>(std::min<u64>(MAX_STATE_SIZE, board + (large_ram ? STATE_SIZE_8MB_RAM : STATE_SIZE_2MB_RAM)));
}

// Needs a running handler, which DoStateFromBoardSection checks before the call. The same code
// saves and loads, so the order of the fields is the format of the section.
bool System::DoArcadeState(StateWrapper& sw)
{
  Arcade::MachineHandler* handler = GetRunningMachineHandler();
  if (!sw.DoMarker("Arcade"))
    return false;

  const std::string& running_id = GetRunningMachineHandlerId();
  const u32 running_version = handler->GetStateVersion();
  // On a save these hold the running values and are written; on a load they are overwritten and
  // then compared. That is why the comparison below is limited to reading.
  std::string id = running_id;
  u32 version = running_version;
  sw.Do(&id);
  // Tested after each field, so that the refusal can name the one at which the data ended.
  if (sw.HasError())
  {
    sw.SetRefusal("the handler id's length runs past the end of the data");
    return false;
  }
  sw.Do(&version);
  if (sw.HasError())
  {
    sw.SetRefusal("the handler version runs past the end of the data");
    return false;
  }
  if (sw.IsReading() && (id != running_id || version != running_version))
  {
    ERROR_LOG("Arcade state section is for '{}' v{}, running '{}' v{}.", id, version, running_id, running_version);
    sw.SetRefusal(
      fmt::format("the handler '{}' v{} is not the running '{}' v{}", id, version, running_id, running_version));
    return false;
  }
  if (!handler->DoState(sw) || sw.HasError())
  {
    ERROR_LOG("Arcade board state for '{}' failed to {}.", running_id, sw.IsReading() ? "load" : "save");
    return false;
  }
  // The closing marker shows whether the board read as many bytes as it wrote: if the counts
  // differ, the marker is not found here and the load fails in this section rather than in a later
  // one.
  return sw.DoMarker("ArcadeEnd");
}

// Prefers the reason a section set itself; if there is none, the section name and byte position
// tell where reading stopped.
std::string System::GetStateRefusal(const StateWrapper& sw)
{
  std::string reason = sw.GetRefusal();
  if (reason.empty())
  {
    reason = fmt::format("section '{}' refused its data before byte {} (see the section's line above)", sw.GetSection(),
                         sw.GetPosition());
  }
  return reason;
}

// Writes or reads the whole machine in one fixed order of sections. Since one function serves both
// directions, moving, adding or removing a section changes the format, and existing states no
// longer fit without a version check. A load that returns false may have replaced part of the
// machine, so the caller has to restore or reset it.
bool System::DoState(StateWrapper& sw, bool update_display, bool is_memory_state)
{
  // The achievements block of a file state is prepared while the rest of the machine is written.
  struct AchievementsSave
  {
    explicit AchievementsSave(bool active) : active(active)
    {
      // Begun in the constructor and ended in the destructor, so each of the many early returns
      // below also ends it. Loads and memory states skip both.
      if (active)
        Achievements::BeginStateSave();
    }
    ~AchievementsSave()
    {
      if (active)
        Achievements::EndStateSave();
    }
    bool active;
  } const achievements_save(sw.IsWriting() && !is_memory_state);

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

  return DoStateFromBoardSection(sw, is_memory_state);
}

// The second half of the sections: board, events, overclock and achievements. Memory states leave
// out the board and the achievements, so a save and the load that reads it must agree on
// is_memory_state.
bool System::DoStateFromBoardSection(StateWrapper& sw, bool is_memory_state)
{
  if (GetRunningMachineHandler() && !is_memory_state && !DoArcadeState(sw))
    return false;

  const bool arcade_section = IsArcadeMachineActive() && !is_memory_state;
  if (!sw.DoMarker("Events") || !TimingEvents::DoState(sw, arcade_section))
    return false;
  if (!DoOverclockSection(sw))
    return false;
  // Placed after the overclock section, because the board's data can be judged against the clock
  // only once both have been loaded. It applies to reading only.
  if (const Arcade::MachineHandler* handler = GetRunningMachineHandler();
      sw.IsReading() && handler && !is_memory_state && !handler->CheckLoadedState())
  {
    ERROR_LOG("Arcade board state for '{}' does not fit the loaded clock.", GetRunningMachineHandlerId());
    sw.SetRefusal(fmt::format("the board state of '{}' does not fit the loaded clock (see the board's line above)",
                              GetRunningMachineHandlerId()));
    return false;
  }

  if (!is_memory_state)
  {
    // States older than version 56 end without an achievements block, so an active client is reset
    // instead of being left with progress from before the load.
    if (sw.IsReading() && sw.GetVersion() < 56)
    {
      if (Achievements::IsActive())
        Achievements::ResetClient();
    }
    else if (!sw.DoMarker("Cheevos") || !Achievements::DoState(sw))
    {
      return false;
    }
  }

  // Catches a section that ran past the end of the data but still returned true.
  return !sw.HasError();
}

// Fills the buffer from the running machine and reuses its block if that is large enough. After a
// false return the contents are incomplete and must not be loaded.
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
  // The buffer may have been used before, so values that are set only when a disc is present are
  // cleared first.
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

  // A block kept from an earlier state serves when it holds this machine's estimate.
  if (const size_t estimate = GetSaveStateSizeEstimate(); buffer->state_data.size() < estimate)
  {
    std::optional<DynamicHeapArray<u8>> block = DynamicHeapArray<u8>::TryCreate(estimate);
    if (!block.has_value())
    {
      Error::SetStringView(error, "Failed to allocate memory for the save state.");
      return false;
    }
    buffer->state_data = std::move(*block);
  }

  if (g_gpu)
    g_gpu->RestoreDeviceContext();
  // The wrapper gets the whole block, which may be larger than the estimate when it was kept from
  // an earlier state.
  StateWrapper sw(buffer->state_data.data(), buffer->state_data.size(), StateWrapper::Mode::Write,
                  SAVE_STATE_VERSION, StateWrapper::BlockCopy::Streaming);
  if (!DoState(sw, false, false))
  {
    Error::SetStringView(error, "DoState() failed");
    return false;
  }
  // Records how much of the block was written; the rest of it is not part of the state.
  buffer->state_size = sw.GetPosition();
  return true;
}

// Serves console states, including the rollback and the undo; arcade states go through
// RestoreArcadeBuffer instead. Once the media step has passed, a failure leaves the machine partly
// loaded, which is why the callers follow it with a rollback or a reset.
bool System::LoadStateFromBuffer(const SaveStateBuffer& buffer, Error* error)
{
  if (!CheckSupported(error))
    return false;
  if (!IsValid())
  {
    Error::SetStringView(error, "System is not booted.");
    return false;
  }

  // Comes first because it can still fail without touching the machine's sections, and because the
  // sections are then read with the matching disc in the drive.
  if (!LoadMediaFromBuffer(buffer, error))
    return false;

  ClearMemorySaveStates();
  if (Achievements::IsActive() && Achievements::IsHardcoreModeActive())
    Achievements::SetHardcoreMode(false, true);

  StateWrapper sw(const_cast<u8*>(buffer.state_data.data()), std::min<u64>(buffer.state_size, buffer.state_data.size()),
                  StateWrapper::Mode::Read, buffer.version, StateWrapper::BlockCopy::Streaming);
  if (!DoState(sw, true, false))
  {
    Error::SetStringFmt(error, "Save state stream is corrupted ({}).", GetStateRefusal(sw));
    return false;
  }

  RequestExecutionExit();
  ResetPerformanceCounters();
  return true;
}

// Checks the file fully, takes a copy of the machine and only then replaces it. The result is also
// true when the user declines to leave hardcore mode and nothing was loaded.
bool System::LoadState(const char* path, Error* error, bool save_undo_state)
{
  // Reset for every attempt, or a failure shown for an earlier load would hide the message for
  // this one.
  s_load_state_failure_reported = false;
  if (!CheckSupported(error))
    return false;
  if (!IsValid())
  {
    Error::SetStringView(error, "System is not booted.");
    return false;
  }
  if (IsArcadeMachineActive())
    return LoadArcadeState(path, error, save_undo_state, false);

  const Timer load_timer;
  std::FILE* fp = FileSystem::OpenCFile(path, "rb", error);
  if (!fp)
  {
    Error::AddPrefixFmt(error, "Failed to open '{}': ", Path::GetFileName(path));
    return false;
  }
  // Closes the file on every return path below.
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
  if (!ConfirmLoadingInHardcoreMode())
    return true;

  // The machine before the load: restored when the load fails part-way, kept as the undo state
  // when one was asked for.
  SaveStateBuffer rollback;
  // Comes after the header check and the question about hardcore mode, so a bad file or a refusal
  // doesn't cost a full copy of the machine.
  if (!SaveStateToBuffer(&rollback, error, save_undo_state ? FILE_STATE_SCREENSHOT_SIZE : 0))
  {
    Error::AddPrefix(error, "Failed to save the machine before loading the state: ");
    return false;
  }

  if (!LoadStateFromBuffer(buffer, error))
  {
    // The restore reports into its own error object, so the caller still gets the reason why the
    // requested state failed.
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
    // Only a load that succeeded replaces the undo state; after a failed one the earlier undo
    // state is still there.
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
    return SaveArcadeState(path, ArcadeSaveState::ParseSlotFromFileName(path), {}, backup, error);

  const Timer save_timer;
  SaveStateBuffer buffer;
  if (!SaveStateToBuffer(&buffer, error, FILE_STATE_SCREENSHOT_SIZE))
    return false;

  // The old file stays in place until the new one is complete; the backup is a copy of it.
  if (backup && FileSystem::FileExists(path.c_str()))
  {
    // The backup takes the save's name with another extension, so "game_1.sav" goes to
    // "game_1.bak" and each save keeps one backup. A failed copy is logged and the save goes on.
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
  // The commit is part of the test: a write or a commit that fails ends in the discard, and the
  // caller gets false.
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

// For an arcade board that is not ready, true means that the save was queued and not that the file
// exists. QueueArcadeSave returns false when there is nothing to wait for, and the save is then
// written at once.
bool System::SaveState(std::string path, Error* error, bool backup)
{
  if (!CheckSupported(error))
    return false;
  // An arcade board that is busy takes the save later; the global slots are refused when written.
  if (IsArcadeMachineActive() && !IsGlobalSaveStatePath(path) &&
      QueueArcadeSave(path, ArcadeSaveState::ParseSlotFromFileName(path), {}, backup, false))
  {
    return true;
  }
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
  // Named saves use slot 0 and always take a free path, so nothing is overwritten and no backup is
  // asked for.
  const std::string path =
    ArcadeSaveState::GetFreeSavePath(ArcadeSaveState::GetSlotFileName(GetRunningMachineContentTitle(), 0, name));
  return SaveArcadeState(path, 0, name, false, error);
}

bool System::SaveUndoLoadState()
{
  if (!AreSaveStatesSupported())
    return false;

  // An undo state that is already there lends its block to the new one, which saves an allocation
  // when the size is enough.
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
    // The buffer may be partly written by now, so it is dropped rather than offered as an undo.
    s_undo_load_state.reset();
    return false;
  }

  INFO_LOG("Saved undo load state: {} bytes", s_undo_load_state->state_size);
  return true;
}

// Takes no rollback copy of its own, so a failure ends in a reset of the machine. Without an undo
// state it returns false and changes nothing.
bool System::UndoLoadState()
{
  if (!s_undo_load_state.has_value() || !AreSaveStatesSupported() || !IsValid())
    return false;

  Error error;
  bool loaded;
  if (IsArcadeMachineActive())
  {
    // Through the arcade load path, without the file checks: the state is this session's own.
    CancelPendingArcadeSave(Translate("System", "a state was loaded"));
    ClearMemorySaveStates();
    s_arcade_load_in_progress++;
    std::string reason;
    loaded = RestoreArcadeBuffer(*s_undo_load_state, &reason);
    // Lowered right after the restore and before its result is looked at, so a failure can't leave
    // the count raised.
    s_arcade_load_in_progress--;
    if (!loaded)
      Error::SetStringFmt(&error, "Save state stream is corrupted ({}).", reason);
    RequestExecutionExit();
    ResetPerformanceCounters();
  }
  else
  {
    loaded = LoadStateFromBuffer(*s_undo_load_state, &error);
  }
  if (loaded)
  {
    INFO_LOG("Loaded undo save state.");
    ImGuiManager::ShowIconOSDMessage(
      "load_state", FOLDER_ICON, Translate("OSDMessage", "Load undone: the game is back where it was before the load."),
      5.0f);
    if (IsPaused())
      InvalidateDisplay();
  }
  else
  {
    Host::ReportErrorAsync("Error", fmt::format("Failed to load undo state, resetting system:\n{}",
                                                error.GetDescription()));
    ResetSystem();
  }
  // Dropped on success and on failure alike: an undo works once and can't itself be undone.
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

// Assigning empty arrays frees the blocks; the next arcade save or load allocates new ones.
void System::ReleaseKeptStateBlocks()
{
  s_kept_state_block = {};
  s_kept_rollback_block = {};
}

// The screenshot is copied, so the result stays usable after the undo state has been cleared. It
// is empty if no picture could be rendered.
std::optional<ExtendedSaveStateInfo> System::GetUndoSaveStateInfo()
{
  if (!AreSaveStatesSupported() || !s_undo_load_state.has_value())
    return std::nullopt;

  ExtendedSaveStateInfo info;
  info.title = s_undo_load_state->title;
  info.serial = s_undo_load_state->serial;
  info.media_path = s_undo_load_state->media_path;
  info.screenshot = s_undo_load_state->screenshot;
  return info;
}

// The error object is optional. The flag tells the caller that the user is already being informed,
// as LoadCurrentSlot checks before it shows its own message.
void System::ReportLoadStateFailure(std::string message, Error* error)
{
  if (error)
    error->SetString(message);
  s_load_state_failure_reported = true;
  Host::ReportErrorAsync(Translate("System", "Cannot Load Save State"), message);
}

void System::ReportNVRAMRefusal(std::string message, std::string_view path, std::string_view replaced)
{
  s_load_state_failure_reported = true;
  Host::ReportNVRAMRefusal(Translate("System", "Cannot Load Save State"), message, path, replaced);
}

// Arcade machines only. No undo state is asked for, and the NVRAM comparison is replaced by
// writing the save's own images into the board and its files.
bool System::LoadStateWithSavedNVRAM(const char* path, Error* error)
{
  s_load_state_failure_reported = false;
  if (!CheckSupported(error))
    return false;
  if (!IsValid() || !IsArcadeMachineActive())
  {
    Error::SetStringView(error, "System is not booted.");
    return false;
  }
  return LoadArcadeState(path, error, false, true);
}

bool System::WasLoadStateFailureReported()
{
  return s_load_state_failure_reported;
}

// Hashes a text made of the machine configuration, the state version, the board's version lines
// and the CPU clock, for example "state_version=72" and "cpu_clock=true:3:2". Saving and loading
// both call it, so any change to the wording or order of this text makes existing arcade saves
// fail the comparison.
std::array<u8, 16> System::ComputeStateFingerprint(u32 version)
{
  std::string text = GetMachineConfigurationText();
  fmt::format_to(std::back_inserter(text), "state_version={}\n", version);
  if (const Arcade::MachineHandler* handler = GetRunningMachineHandler())
    handler->AppendStateVersionInfo(text);
  fmt::format_to(std::back_inserter(text), "cpu_clock={}:{}:{}\n", g_settings.cpu_overclock_active ? "true" : "false",
                 g_settings.cpu_overclock_numerator, g_settings.cpu_overclock_denominator);
  return ArcadeSaveState::HashBytes(std::span<const u8>(reinterpret_cast<const u8*>(text.data()), text.size()));
}

// Refuses without writing anything when the path is a global slot, the board is busy or the slot
// belongs to another file. The slot and name passed in are only suggestions if the file already
// holds a save of this game.
bool System::SaveArcadeState(std::string_view path, s32 slot, std::string_view name, bool backup, Error* error)
{
  const std::string path_str(path);
  const std::string_view file_name = Path::GetFileName(path);
  if (IsGlobalSaveStatePath(path))
  {
    Error::SetStringView(error, Translate("System", "Global save slots are not available for arcade games."));
    return false;
  }
  Arcade::MachineHandler* handler = GetRunningMachineHandler();
  if (!handler || !IsValid())
  {
    Error::SetStringView(error, SAVE_STATES_NOT_SUPPORTED_MESSAGE);
    return false;
  }
  // The board is asked again here, since not every caller comes through the queue.
  if (!handler->CanSaveState(error))
    return false;
  const Timer save_timer;

  // A save of this set that is already there keeps its slot and name.
  const bool existed = FileSystem::FileExists(path_str.c_str());
  // Lives outside the block below because name is only a view: the metadata read there is gone
  // once the block ends.
  std::string kept_name;
  if (ArcadeSaveState::Metadata existing;
      existed && ArcadeSaveState::ReadMetadataFromFile(path_str.c_str(), &existing, nullptr) &&
      EqualsNoCase(existing.serial, GetGameSerial()))
  {
    slot = existing.slot;
    kept_name = std::move(existing.name);
    name = kept_name;
  }

  if (slot != 0)
  {
    for (const ArcadeSaveState::SaveEntry& entry : ArcadeSaveState::GetSaveList(GetGameSerial()))
    {
      if (entry.metadata.slot != slot)
        continue;
      // Tested before the path, so even a file that is itself one of the duplicates can't be
      // written until the conflict has been resolved.
      if (entry.duplicate)
      {
        Error::SetStringView(
          error, TranslateFormat("System",
                                 "More than one save claims {}. Resolve the duplicate from the Load State menu before "
                                 "saving to it.",
                                 ArcadeSaveState::GetSlotLabel(slot)));
        return false;
      }
      // Overwriting the file that already holds the slot is fine; a second file with the same slot
      // would create the duplicate that loading refuses.
      if (!ArcadeSaveState::IsSameSavePath(entry.path, path))
      {
        Error::SetStringView(error, TranslateFormat("System", "{} is already used by '{}'.",
                                                    ArcadeSaveState::GetSlotLabel(slot), Path::GetFileName(entry.path)));
        return false;
      }
    }
  }

  ArcadeSaveState::Metadata md;
  md.handler_id = GetRunningMachineHandlerId();
  md.handler_state_version = handler->GetStateVersion();
  md.serial = GetGameSerial();
  md.title = GetGameTitle();
  md.content_title = GetRunningMachineContentTitle();
  md.config_fingerprint = ComputeStateFingerprint(SAVE_STATE_VERSION);
  md.timestamp = static_cast<s64>(std::time(nullptr));
  md.slot = slot;
  // A save without a slot needs some name, so an empty one falls back to the file title. A
  // numbered slot may keep an empty name.
  md.name = (slot == 0 && name.empty()) ? std::string(Path::GetFileTitle(path)) : std::string(name);
  // New for each save, even to the same path. A queued save uses it to notice that its target was
  // replaced, and the check before the commit uses it to recognise the written data.
  md.save_id = ArcadeSaveState::GenerateSaveId();
  std::vector<Arcade::NVRAMComponent> components;
  handler->AppendNVRAMComponents(components);
  // Built from the same components whose images are appended to the file below. The board must not
  // run in between, or the hashes would no longer match the images and the save could not be
  // loaded with its NVRAM.
  md.nvram = ArcadeSaveState::BuildNVRAMMetadata(components);
  md.cpu_execution_mode = static_cast<u8>(g_settings.cpu_execution_mode);

  SaveStateBuffer buffer;
  const KeptStateBlock kept_block(s_kept_state_block, buffer);
  if (!SaveStateToBuffer(&buffer, error, FILE_STATE_SCREENSHOT_SIZE))
    return false;
  // Set after SaveStateToBuffer, which fills in the media path for any machine that has a disc and
  // leaves the arcade flag alone.
  buffer.arcade = true;
  buffer.media_path.clear();
  if (!ArcadeSaveState::SerializeMetadata(md, &buffer.arcade_metadata, error))
    return false;

  if (backup && existed &&
      !FileSystem::CopyFilePath(path_str.c_str(), Path::ReplaceExtension(path_str, "bak").c_str(), true))
  {
    WARNING_LOG("Failed to copy save state backup for '{}'.", file_name);
  }

  FileSystem::AtomicFile fp = FileSystem::CreateAtomicFile(path_str, "wb", error);
  if (!fp)
  {
    Error::AddPrefixFmt(error, "Cannot open '{}': ", file_name);
    return false;
  }
  // The NVRAM images follow the state in the same temporary file, so the two become visible
  // together or not at all.
  if (!WriteSaveStateBufferToFile(buffer, fp.get(), error, g_settings.save_state_compression) ||
      !ArcadeSaveState::WriteNVRAMImages(fp.get(), components, g_settings.save_state_compression, error))
  {
    FileSystem::DiscardAtomicFile(fp);
    return false;
  }
  // The written block is checked before the rename, so a failure leaves any previous save in place.
  if (!ArcadeSaveState::VerifyAndCommit(fp, md.save_id))
  {
    Error::SetStringView(
      error, TranslateFormat("System", "Failed to write '{}'. Any previous save there is unchanged.", file_name));
    return false;
  }

  INFO_LOG("Saved arcade state '{}' ({}, {} NVRAM components, {} bytes) in {:.2f} ms.", file_name,
           ArcadeSaveState::GetSlotLabel(slot), md.nvram.size(), buffer.state_size, save_timer.GetTimeMilliseconds());
  ImGuiManager::ShowIconOSDMessage("save_state", SAVE_ICON,
                                   TranslateFormat("OSDMessage", "State saved to '{}'.", file_name), 5.0f);
  return true;
}

bool System::IsArcadeStateLoadInProgress()
{
  return s_arcade_load_in_progress != 0;
}

// Returns true when the request has been taken care of by queueing and false when the caller
// should save now, which includes the case of no running handler.
bool System::QueueArcadeSave(std::string_view path, s32 slot, std::string_view name, bool backup, bool named)
{
  const Arcade::MachineHandler* handler = GetRunningMachineHandler();
  std::string reason;
  if (!handler || !handler->DeferStateSave(reason))
    return false;

  const std::string display_name(named ? name : Path::GetFileName(path));
  bool replaced = false;
  if (s_pending_arcade_save.has_value())
  {
    const PendingArcadeSave& pending = *s_pending_arcade_save;
    // Asking again for the same target keeps the waiting request with its remaining polls, so
    // repeated key presses don't extend the wait. Named saves are compared by name, the others by
    // path.
    if (pending.named == named && (named ? (pending.name == name) : (pending.path == path)))
    {
      INFO_LOG("Arcade save to '{}' is already queued.", display_name);
      ImGuiManager::ShowIconOSDMessage(PENDING_SAVE_KEY, SAVE_ICON,
                                       TranslateFormat("System", "Save already queued: {}", reason), 5.0f);
      return true;
    }
    INFO_LOG("Queued arcade save to '{}' replaced by '{}'.",
             pending.named ? std::string_view(pending.name) : Path::GetFileName(pending.path), display_name);
    replaced = true;
  }

  // The values are given by position, so their order must match the members of PendingArcadeSave.
  PendingArcadeSave save{std::string(path), std::string(name), slot, backup, named, PENDING_SAVE_POLLS, false, {}};
  // A named save picks its free path only when it is written, so there is no target file to
  // remember yet.
  if (!named)
  {
    save.target_existed = FileSystem::FileExists(save.path.c_str());
    if (ArcadeSaveState::Metadata md;
        save.target_existed && ArcadeSaveState::ReadMetadataFromFile(save.path.c_str(), &md, nullptr))
    {
      save.target_save_id = md.save_id;
    }
  }
  s_pending_arcade_save = std::move(save);

  INFO_LOG("Arcade save to '{}' queued; it waits for the board to become ready.", display_name);
  ImGuiManager::ShowIconOSDMessage(
    PENDING_SAVE_KEY, SAVE_ICON,
    TranslateFormat("System", replaced ? "Save queued (replaces the previous queued save): {}" : "Save queued: {}",
                    reason),
    5.0f);
  return true;
}

// Meant to be called repeatedly while the machine runs. Each call drops the request, leaves it
// waiting or writes it; a request whose machine has gone is dropped without a message.
void System::PollPendingArcadeSave()
{
  if (!s_pending_arcade_save.has_value())
    return;
  const Arcade::MachineHandler* handler = GetRunningMachineHandler();
  if (!handler)
  {
    s_pending_arcade_save.reset();
    return;
  }

  Error busy;
  if (!handler->CanSaveState(&busy))
  {
    // Starting from 1800, the first 1799 busy polls keep waiting, and the next one brings the
    // count to 0 and gives up with the board's reason.
    if (--s_pending_arcade_save->polls_left > 0)
      return;
    s_pending_arcade_save.reset();
    INFO_LOG("Pending arcade save timed out: {}", busy.GetDescription());
    ShowPendingSaveWarning(TranslateFormat("System", "Failed to save state: {}", busy.GetDescription()));
    return;
  }

  // Taken out of the queue before the save starts, so the request runs once and a failed write is
  // not tried again on the next poll.
  const PendingArcadeSave save = std::move(*s_pending_arcade_save);
  s_pending_arcade_save.reset();
  // The user may have saved to, replaced or deleted the file in the meantime, and the queued save
  // would overwrite that newer decision.
  if (!save.named && !IsTargetUnchanged(save))
  {
    const std::string_view file_name = Path::GetFileName(save.path);
    INFO_LOG("Queued arcade save to '{}' not written: the target changed while waiting.", file_name);
    ShowPendingSaveWarning(TranslateFormat(
      "System", "The queued save to '{}' was not written because that save file changed while it was waiting.",
      file_name));
    return;
  }

  Error error;
  const bool saved = save.named ? SaveNamedState(save.name, &error) :
                                  SaveArcadeState(save.path, save.slot, save.name, save.backup, &error);
  if (!saved)
    ShowPendingSaveWarning(TranslateFormat("System", "Failed to save state: {}", error.GetDescription()));
}

// The reason is placed after "because" in the message, so callers pass a clause such as "a state
// was loaded". Nothing is shown when no save is waiting.
void System::CancelPendingArcadeSave(std::string_view reason)
{
  if (!s_pending_arcade_save.has_value())
    return;
  s_pending_arcade_save.reset();
  INFO_LOG("Pending arcade save cancelled: {}.", reason);
  ShowPendingSaveWarning(TranslateFormat("System", "The pending save was cancelled because {}.", reason));
}
