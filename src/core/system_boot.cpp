// Booting the machine: the boot parameters, the arcade content and the CD media, the BIOS and boot
// mode, reset, pause and shutdown, and the running game's identity.
#include "core/system.h"
#include "core/achievements/achievements.h"
#include "core/arcade_boards.h"
#include "core/arcade_database.h"
#include "core/arcade_input.h"
#include "core/arcade_machine_handler.h"
#include "core/arcade_output.h"
#include "core/bios.h"
#include "core/bus.h"
#include "core/cdrom/cd_image.h"
#include "core/cdrom/cdrom.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/cdrom/disc_identification.h"
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/game_database.h"
#include "core/game_list_hooks.h"
#include "core/dma.h"
#include "core/cpu/gdb_server.h"
#include "core/gpu/gpu.h"
#include "core/gpu/gpu_texture_replacements.h"
#include "core/cpu/gte.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/interrupt_controller.h"
#include "core/cdrom/iso_reader.h"
#include "core/mdec.h"
#include "core/post_processing/post_processing.h"
#include "core/save_state_selector.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/sio.h"
#include "core/spu.h"
#include "core/system_private.h"
#include "core/timers.h"
#include "core/timing_event.h"

#include "util/gpu_device.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/platform_misc.h"
#include "common/timer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

namespace {
// Takes the machine from Shutdown to Running and back, and keeps the record of which game is
// running. BootSystem first resolves the request to an arcade set or a console disc, then enters
// Starting, records the game, sets up the hardware and ends in Running. A failure is undone to
// match how far the boot got, from a plain return to a full DestroySystem. These steps share
// s_state, whose state field decides what reset, pause and shutdown may do. UpdateRunningGame and
// ClearRunningGame bracket a game's life, so played time, achievements, cheats and the host's view
// of the game change together.
LOG_CHANNEL(System);


using System::BootMode;
using System::ClockRatio;
using System::State;

} // namespace

using namespace System::Internal;

namespace {

// The last steps of a boot that failed after the state became Starting.
void AbandonBoot()
{
  // The state changes first, because ClearRunningGame notifies the host and those callbacks should
  // already see a machine that is shut down.
  s_state.state = State::Shutdown;
  System::ClearRunningGame();
  Host::OnSystemDestroyed();
}

void ClearMachineRecords()
{
  s_state.video_standard = 0;
  s_state.arcade_video_timing = false;
  // None differs from both real modes, so the next SetBootMode cannot take its "same mode"
  // shortcut and has to load the BIOS again.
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

// Callers pass the stage that failed, not the last one that succeeded. The error text must be set
// beforehand, since nothing here reports one.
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
      // A device that was there before the boot belongs to someone else, such as a fullscreen
      // interface still drawing with it, so it is left alone.
      if (!s_state.gpu_device_existed_before_boot)
      {
        Host::ReleaseGPUDevice();
        Host::ReleaseRenderWindow();
      }
      // This tests the same setting that decided whether PGXP was initialised, so the setting must
      // not change between that point and this unwind.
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
  // The image is chosen by s_state.region, so the region has to be settled before this runs.
  std::optional<BIOS::Image> image = BIOS::GetBIOSImage(s_state.region, error);
  if (!image.has_value())
    return false;

  // The info pointer is null for a BIOS that is not recognised. That is not an error here, but
  // SetBootMode then treats the image as one it cannot patch for fast boot.
  s_state.bios_image_info = image->info;
  s_state.bios_hash = image->hash;
  if (image->info)
    INFO_LOG("Using BIOS: {}", image->info->description);
  else
    WARNING_LOG("Using an unknown BIOS: {}", BIOS::HashToString(image->hash));

  // The whole BIOS area is overwritten, which also removes a fast boot patch applied to the
  // previous copy.
  std::memcpy(Bus::g_bios_base, image->data.data(), Bus::BIOS_SIZE);
  return true;
}

// An arcade boot as far as it got before the machine is set up.
struct ArcadeBoot
{
  // Null means a console boot; BootSystem tests this pointer wherever the two kinds of boot part
  // ways.
  const ArcadeDatabase::GameEntry* game = nullptr;
  const ArcadeDatabase::SystemEntry* system = nullptr;
  // Empty until PrepareArcadeBoot has found the system entry, because the context is built from
  // both the game and its system.
  std::optional<Arcade::MachineBootContext> context;
  // Owned here during the boot. BootArcadeBoard moves it into s_state when the game supports save
  // states; otherwise it is destroyed when BootSystem returns.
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
  // The result is the requested entry itself, not the ancestor that matched. If set B has parent A
  // and the archive was found as A, the loop compares B, moves to A, matches, and returns B.
  const ArcadeDatabase::GameEntry* requested = ArcadeDatabase::GetGameForSetName(parameters.arcade_game_id);
  if (!requested)
  {
    Error::SetStringFmt(error, "Arcade game '{}' is not present in dedarevo.yaml.", parameters.arcade_game_id);
    return nullptr;
  }
  const std::string_view file_name = Path::GetFileName(parameters.filename);
  // For a CHD the requested set must be the very entry found for the file, so clones are refused
  // here before the parent walk.
  if (is_chd && requested != &found)
  {
    Error::SetStringFmt(error, "G-Net CHD '{}' belongs to '{}', not '{}'.", file_name, found.id, requested->id);
    return nullptr;
  }
  // A parent chain cannot be longer than the number of games, so this bound ends the walk even if
  // the database has parents that refer to each other in a circle.
  const size_t max_steps = ArcadeDatabase::GetGameCount();
  const ArcadeDatabase::GameEntry* game = requested;
  for (size_t steps = 0; game && steps <= max_steps; steps++)
  {
    // The lengths are compared first because the comparison runs for found.id.size() characters;
    // without that check, a longer id starting with the found id would match too.
    if (game->id.size() == found.id.size() && strncasecmp(game->id.data(), found.id.data(), found.id.size()) == 0)
      return requested;
    // An empty parent marks the top of the family, and an unknown parent name gives null; either
    // one ends the loop and leads to the refusal below.
    game = game->parent.empty() ? nullptr : ArcadeDatabase::GetGameForSetName(game->parent);
  }
  Error::SetStringFmt(error, "Arcade game '{}' cannot be launched from archive '{}'.", requested->id, file_name);
  return nullptr;
}

// Creates the game's machine handler and lets it load the set; steps before the machine exists.
bool PrepareArcadeBoot(SystemBootParameters& parameters, ArcadeBoot* arcade, Error* error)
{
  // Runs while the state is still Shutdown, so a failure needs no unwinding: BootSystem returns
  // and the locals in ArcadeBoot are destroyed.
  const ArcadeDatabase::GameEntry& game = *arcade->game;
  arcade->system = ArcadeDatabase::GetSystemForId(game.system);
  if (!arcade->system)
  {
    Error::SetStringFmt(error, "Arcade game '{}' references unknown system '{}'.", game.id, game.system);
    return false;
  }
  const ArcadeDatabase::SystemEntry& system = *arcade->system;
  parameters.is_arcade = true;
  // Uses parameters.filename as it stands now, so a public launch has already replaced it with the
  // resolved real path. BootArcadeBoard later takes the running game's path from this context.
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
  // Checked before the set is loaded, so a handler without usable timing is refused early.
  // SetUpArcadeMachine later stores this value as the video standard.
  arcade->video_timing = arcade->handler->GetVideoTiming();
  if (arcade->video_timing == Arcade::VideoTiming::Invalid)
  {
    Error::SetStringFmt(error, "Arcade machine handler '{}' returned invalid video timing for game '{}' on system '{}'.",
                        system.machineHandler, game.id, game.system);
    return false;
  }

  // The cache is emptied before loading so that archives are read afresh, and again afterwards, on
  // success and failure alike, so that their contents are not kept in memory while the game runs.
  Arcade::ClearROMArchiveCache();
  const bool prepared = arcade->handler->Prepare(*arcade->context, error);
  Arcade::ClearROMArchiveCache();
  if (!prepared)
    return false;

  // A request to resume from a state is turned down here, before any machine exists, rather than
  // after a complete boot that would then fail to load it.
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
    // This is a copy because parameters.filename may be replaced by the real path below, while the
    // lookup and the error messages go on using the path as it was requested.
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
    // The length is tested first because the extension is a view and need not end in a null. The
    // comparison ignores case, so "game.CHD" passes as well as "game.chd".
    const bool is_chd = extension.size() == 3 && strncasecmp(extension.data(), "chd", 3) == 0;
    if (ArcadeDatabase::IsArchivePath(path))
    {
      // An empty result means the path could not be resolved; the original name is then kept and
      // the boot goes on.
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
    // The assignment inside the condition is deliberate: it replaces the found game with the
    // requested set, or leaves null and refuses the boot with the error already filled in.
    if (!parameters.arcade_game_id.empty() &&
        !(arcade->game = ResolveRequestedArcadeGame(parameters, *found, is_chd, error)))
    {
      return false;
    }
  }
  else if (ArcadeDatabase::IsArchivePath(parameters.filename))
  {
    // An archive can only be an arcade set, so an unknown one is an error here. It does not fall
    // through to being opened as a CD image.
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
    // No match is not an error on this path: a CHD may just as well be a console disc, and an
    // empty filename boots the BIOS. The null game sends the request to the console boot.
    arcade->game = ArcadeDatabase::GetGameForCHDPath(parameters.filename);
  }

  return !arcade->game || PrepareArcadeBoot(parameters, arcade, error);
}

void SetUpConsoleMachine()
{
  s_state.save_states_supported = true;
  s_state.arcade_machine_active = false;
  // The standard is 2 for PAL and 1 for anything else. The region has to be resolved from Auto
  // before this point, since a leftover Auto would count as 1.
  s_state.video_standard = (s_state.region == ConsoleRegion::PAL) ? 2 : 1;
  s_state.arcade_video_timing = false;
  // The ratios are set back to 1:1 explicitly, because an arcade game that ran earlier in the
  // process may have left others behind.
  System::SetMachineClockRatio(1, 1);
  System::SetSPUHardwareRatio(1, 1);
  Arcade::SetGPUHardwareLayout("standard PS1/GV", GPUHardwareType::Standard, 512);
}

// The machine parameters the handler gives: RAM size, video timing, clock ratio and GPU layout.
void SetUpArcadeMachine(ArcadeBoot& arcade, u32* ram_size)
{
  // The handler overrides the size only if it has a preference. Otherwise the caller's value
  // stands, which follows the 8 MB RAM setting.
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
  // This comes after the 1:1 ratios so that whatever the handler configures is not overwritten by
  // those defaults.
  arcade.handler->ConfigureHardware();
}

// Achievements know a game by the CD image the machine reads: the one given, else the running CD
// media; a set that boots from ROM alone is known by its short name.
void IdentifyAchievementsGame(CDImage* image, const std::string& set_name)
{
  if (!Achievements::IsActive())
    return;
  if (image)
  {
    Achievements::IdentifyGame(image->GetFileName(), image);
    return;
  }
  // At this point the board may have opened its own CD media. With neither media nor set name, the
  // call below passes an empty path and no image, the same as for no game.
  const System::RunningCDMedia media = System::GetRunningCDMedia();
  if (media.path.empty() && !set_name.empty())
    Achievements::IdentifyArcadeSet(set_name);
  else
    Achievements::IdentifyGame(media.path, media.image);
}

// Boots the board on the built console core and makes the handler the running game's.
bool BootArcadeBoard(ArcadeBoot& arcade, Error* error)
{
  const Arcade::MachineBootContext& context = *arcade.context;
  // The console components are all initialised by now, so a failure needs the full DestroySystem
  // and not UnwindFailedBoot. The state is Starting, which DestroySystem does not skip, and the
  // caller must not clean up a second time.
  if (!arcade.handler->Boot(context, error))
  {
    System::DestroySystem();
    return false;
  }
  // UpdateRunningGame skips this during an arcade boot, because the board's CD media is not open
  // until Boot has run.
  IdentifyAchievementsGame(nullptr, arcade.game->id);
  // Boards without a BIOS image of their own return null and leave the recorded BIOS fields as
  // they were.
  if (const BIOS::Image* bios = arcade.handler->GetBIOSImage())
  {
    s_state.bios_image_info = bios->info;
    s_state.bios_hash = bios->hash;
  }
  // Set directly, because an arcade boot does not go through SetBootMode, which would load a
  // console BIOS.
  s_state.boot_mode = BootMode::FullBoot;
  s_state.game_path = context.content_path;
  s_state.game_serial = arcade.game->id;
  s_state.game_title = arcade.game->title;
  UpdateRunningGameSnapshot();

  // The handler and its identifying texts are kept only for games with save states; the record
  // otherwise stays without a handler for the rest of the session.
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

// --- Booting ---------------------------------------------------------------------------------------

bool System::BootSystem(SystemBootParameters parameters, Error* error)
{
  // Booting over a live machine is a caller error: the running one must be shut down first, since
  // nothing below releases it.
  AssertMsg(s_state.state == State::Shutdown, "s_state == State::Shutdown");

  s_state.video_standard = 0;
  s_state.arcade_video_timing = false;
  // DestroySystem leaves the last game's outputs listed, so they are dropped here. That happens
  // even if the request is refused a few lines later.
  Arcade::Output::Shutdown();

  if (parameters.public_launch)
  {
    // Normalised before validation, so that the file check, the database lookup and the log all
    // work with one spelling of the path.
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
      // A state that cannot be opened or read is passed over silently at this stage: the boot
      // keeps the given filename, and LoadState reports the problem at the end.
      if (ReadSaveStateFileHeader(&header, fp, nullptr, false, false, false) && !header.media_path.empty() &&
          FileSystem::FileExists(header.media_path.c_str()))
      {
        parameters.filename = std::move(header.media_path);
      }
      std::fclose(fp);
    }
  }

  // Declared at function scope because it owns the handler and context through every later step; a
  // boot that fails halfway destroys them on return.
  ArcadeBoot arcade;
  // Nothing has been announced to the host yet, so a refused request simply returns with the state
  // still Shutdown.
  if (!ResolveBootRequest(parameters, &arcade, error))
    return false;

  // Entering Starting.
  s_state.state = State::Starting;
  // Cleared on entry so that a cancellation meant for an earlier boot does not stop this one. It
  // is tested once, after the GPU has been created.
  s_state.startup_cancelled.store(false, std::memory_order_release);
  // Must be recorded before CreateGPU. Both the failure unwind and DestroySystem rely on it to
  // decide whether the device is theirs to release.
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
      // The game has not been recorded yet, so ClearRunningGame is not needed. The host still has
      // to be told, because OnSystemStarting has already been sent.
      s_state.state = State::Shutdown;
      Host::OnSystemDestroyed();
      return false;
    }

    disc_region = GetRegionForImage(image.get());
    if (s_state.region == ConsoleRegion::Auto)
    {
      // Other means that a disc was recognised but its region was not, which deserves a warning. A
      // fixed region in the settings skips this whole block, whatever the disc says.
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
    // There is no PlayStation executable to jump to on such a disc, so the BIOS runs in full.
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
  // This re-applies the settings for the new game, so it has to come before the RAM size, renderer
  // and PGXP choices below, which read g_settings.
  UpdateRunningGame(parameters.filename, image.get(), true, arcade.game);

  // This follows UpdateRunningGame, which resets hardcore mode during a boot and could turn it
  // back on. It also precedes the next check, so a caller that disables hardcore mode is not asked
  // to confirm it.
  if (parameters.disable_achievements_hardcore_mode && Achievements::IsHardcoreModeActive())
    Achievements::SetHardcoreMode(false, false);

  if (!parameters.save_state.empty() && Achievements::IsHardcoreModeActive() &&
      !Achievements::ConfirmHardcoreModeDisable(Host::LookupTranslationString("Achievements", "Resuming state").data()))
  {
    // A refused boot reports failure with its reason.
    Error::SetStringView(error, "The save state was not loaded because achievements hardcore mode stays active.");
    // No hardware has been set up yet, so undoing the game record is enough; UnwindFailedBoot
    // starts to matter once the CPU is initialised.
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

  // Follows the set-up branch above, because that is where the clock ratios for this machine are
  // chosen.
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
  // Recorded only after the bus accepted the size, so the field matches the memory actually in
  // place.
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

  // The last exit that unwinds by stage. The components below are not known to UnwindFailedBoot,
  // so a failure after them has to go through DestroySystem.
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
  // Null unless a console disc was opened. For a disc that is not a PlayStation one, the region
  // passed on is Auto, although the console itself fell back to NTSC-U.
  if (image)
    CDROM::InsertMedia(std::move(image), GetConsoleRegionForDisc(disc_region));

  UpdateDiscordPresence(false);
  Host::OnGameChanged(s_state.game_path, s_state.game_serial, s_state.game_title);
  // Brings the components into their starting state after the media or board is in place. It works
  // during Starting, since InternalReset turns away only Shutdown.
  InternalReset();

  s_state.state = State::Running;
  if (g_settings.inhibit_screensaver)
    PlatformMisc::SuspendScreensaver();
  if (g_settings.debugging_enable_gdb_server)
    GDBServer::Initialize(g_settings.debugging_gdb_server_port);
  FullscreenUI::OnSystemStarted();
  Host::OnSystemStarted();

  // Loaded last, over a machine that is reset and Running, so the state replaces a complete and
  // consistent one.
  if (!parameters.save_state.empty() && !LoadState(parameters.save_state.c_str(), error, false))
  {
    // An arcade game whose load failure has already been reported goes on running from its fresh
    // boot, and BootSystem returns true. In the other cases the machine is torn down and the
    // caller gets the error.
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
  // During Starting the BIOS is not loaded yet, so fast boot is accepted for now and checked again
  // after LoadBIOS. Later the loaded BIOS is known: if it cannot be patched, a FastBoot request
  // becomes FullBoot here and the BIOS is not reloaded for nothing.
  const bool can_fast_boot =
    (s_state.state == State::Starting) ||
    (s_state.bios_image_info && s_state.bios_image_info->fastboot_patch != BIOS::FastBootPatch::None);
  const BootMode new_mode = (mode == BootMode::FastBoot && can_fast_boot) ? BootMode::FastBoot : BootMode::FullBoot;
  if (new_mode == s_state.boot_mode)
    return true;

  // Needed in both directions: going to FastBoot patches a clean image, and going back to FullBoot
  // gets rid of the patch. On failure boot_mode keeps its old value.
  if (!LoadBIOS(error))
    return false;

  s_state.boot_mode = new_mode;
  if (new_mode != BootMode::FastBoot)
    return true;

  if (s_state.bios_image_info && s_state.bios_image_info->fastboot_patch != BIOS::FastBootPatch::None)
  {
    INFO_LOG("Patching BIOS for fast boot.");
    // If patching fails, the mode falls back to FullBoot and the call still succeeds. Only a BIOS
    // that could not be loaded counts as an error, so callers must read boot_mode to learn which
    // mode they got.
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

// --- Reset, pause and shutdown ---------------------------------------------------------------------

void System::InternalReset()
{
  if (s_state.state == State::Shutdown)
    return;

  // What the speed counters counted since their last update, carried over the cleared frame numbers
  // and ticks: a board whose watchdog resets it more often than once a second still shows its speed.
  const u32 counted_frames = s_state.frame_number - s_state.last_update_frame_number;
  const u32 counted_internal_frames = s_state.internal_frame_number - s_state.last_update_internal_frame_number;
  // Has to be read before TimingEvents::Reset, which clears the tick counter this difference is
  // taken from.
  const u64 counted_ticks = TimingEvents::GetGlobalTickCounter() - s_state.last_update_global_ticks;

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

  // With 32-bit counters, frame 40 and a last update at 10 give 30 counted frames. The base then
  // becomes 1 - 30, which wraps to 4294967267, and the next difference, 1 minus that base, is 30
  // again.
  s_state.frame_number = 1;
  s_state.internal_frame_number = 0;
  // The counters' differences are taken modulo their width, so bases "before zero" count on.
  s_state.last_update_frame_number = s_state.frame_number - counted_frames;
  s_state.last_update_internal_frame_number = s_state.internal_frame_number - counted_internal_frames;
  s_state.last_update_global_ticks = TimingEvents::GetGlobalTickCounter() - counted_ticks;
  ResetFramePacing();
}

void System::ResetSystem()
{
  if (!IsValid())
    return;

  // Done before anything is reset, since a save still waiting would otherwise capture the machine
  // after the reset.
  CancelPendingArcadeSave(Host::LookupTranslationString("System", "the system was reset"));
  Konami::ResetGQ();
  Konami::ResetGV();

  // A true result means the hardcore state changed, so the cheats are unloaded and the settings
  // applied again before the machine restarts.
  if (Achievements::ResetHardcoreMode(false))
  {
    System::Internal::UnloadMAMECheatRuntime(false);
    ApplySettings(false);
  }

  // Taken before InternalReset, which resets the timers, CPU and other parts whose earlier
  // condition would be lost.
  if (SonyZN::IsActive())
    SonyZN::SnapshotAT28Timing();
  InternalReset();

  NamcoSystem10::Reset();
  NamcoSystem11::Reset();
  NamcoSystem12::Reset();
  SonyZN::Reset();

  Error error;
  // The BIOS is reloaded only if the resulting mode differs from the current one, for instance
  // when the fast boot setting was changed during play. A failure is logged and the reset carries
  // on.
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
  // Asking for the state the machine is already in does nothing, so the screensaver calls and
  // notifications are not repeated.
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
    FullscreenUI::OnSystemResumed();
    Host::OnSystemResumed();
    // Pacing starts afresh, so that the time spent paused is not taken for frames running late.
    ResetFramePacing();
  }
}

void System::ShutdownSystem(bool save_resume_state)
{
  if (!IsValid())
    return;

  // Games without save state support skip this without an error. A failed save is reported but
  // does not hold up the shutdown.
  if (save_resume_state && s_state.save_states_supported)
  {
    Error error;
    bool saved = false;
    // The resume file is named after the serial, so a game without one has nowhere to save to.
    // Slot -1 selects the resume state instead of a numbered slot.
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

  // While the machine is executing, only the state changes here: destroying the components would
  // pull them out from under the running code. The teardown then has to follow once execution has
  // stopped.
  s_state.state = State::Stopping;
  if (!s_state.system_executing)
    DestroySystem();
}

void System::DestroySystem()
{
  // Makes a second call harmless, for example after a failed boot has already torn the machine
  // down.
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

  // The fastmem views map the bus memory, so they are taken down before Bus::Shutdown releases it.
  Bus::UpdateFastmemViews(CPUFastmemMode::Disabled);
  Konami::ShutdownGV();
  Bus::Shutdown();
  CPU::Shutdown();
  TimingEvents::Shutdown();

  // Runs after the boards and components are down, because it destroys the machine handler and
  // unloads the cheats on the assumption that no machine is left.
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
  ReleaseKeptStateBlocks();

  s_state.bios_image_info = nullptr;
  s_state.bios_hash = {};
  // Also sets the boot mode to None, which forces the next console boot to load its BIOS.
  ClearMachineRecords();
  // Set before the two notifications, so a listener that checks the state, or boots again, finds
  // the machine shut down.
  s_state.state = State::Shutdown;
  FullscreenUI::OnSystemDestroyed();
  Host::OnSystemDestroyed();
}

// --- Running game ----------------------------------------------------------------------------------

namespace {
// The whole seconds the serial ran since the play start, once a game list exists in this process.
void AddPlayedTime(const std::string& serial)
{
  // Games without a serial have no entry to credit, so their time is dropped.
  if (serial.empty() || !GameListHooks::IsGameListLoaded())
    return;
  GameListHooks::AddPlayedTimeForSerial(serial, static_cast<s64>(std::time(nullptr)),
                                        System::GetSessionPlayedSeconds());
}
} // namespace

u64 System::GetSessionPlayedSeconds()
{
  const Timer::Value now = Now();
  // The comparison keeps a start that is not in the past from giving a negative or wrapped
  // difference; it counts as 0. The result is rounded to the nearest second, so 89.6 becomes 90.
  const double seconds = (now > s_state.play_start) ? Timer::ConvertValueToSeconds(now - s_state.play_start) : 0.0;
  return static_cast<u64>(std::llround(seconds));
}

System::RunningCDMedia System::GetRunningCDMedia()
{
  // The console drive comes first and reports only a path, with a null image. Board media also
  // passes its image pointer, which stays owned by the board. Without either, the path is empty.
  if (CDROM::HasMedia())
    return {CDROM::GetMedia()->GetFileName(), nullptr};
  if (CDImage* board_media = BoardHooks::g_installed.cd_media)
    return {board_media->GetFileName(), board_media};
  return {};
}

void System::UpdateRunningGame(std::string_view path, CDImage* image, bool booting,
                               const ArcadeDatabase::GameEntry* game)
{
  // A boot goes through even for the same path, because the settings, cheats and hardcore mode
  // have to be set up again for the new session.
  if (!booting && path == s_state.game_path)
    return;

  // The old serial is moved out so it can be compared at the end. The explicit clear that follows
  // is needed because a moved-from string has no guaranteed content.
  const std::string old_serial = std::move(s_state.game_serial);
  s_state.game_serial.clear();
  s_state.game_title.clear();
  s_state.game_path = path;
  s_state.game_database_entry = nullptr;
  s_state.game_hash = 0;

  if (!path.empty())
  {
    // Titles are taken by priority: a custom one from the game list wins over the arcade
    // database's, and the file name without its extension is the last resort.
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
    // Looked up after both the arcade database and the game list had their chance to supply a
    // serial.
    if (!s_state.game_serial.empty())
      s_state.game_database_entry = GameDatabase::GetEntryForSerial(s_state.game_serial);
    if (s_state.game_title.empty())
      s_state.game_title = Path::GetFileTitle(path);
  }

  // An arcade board opens its CD media when it boots, after this: it is identified then.
  if (!(booting && game))
    IdentifyAchievementsGame(image, game ? s_state.game_serial : std::string());
  if (booting)
    Achievements::ResetHardcoreMode(true);
  System::Internal::ReplaceMAMECheatRuntime(s_state.game_serial, booting);

  UpdateGameSettingsLayer();
  // The game's settings layer must be in place first, or this would apply the previous game's
  // values.
  ApplySettings(true);

  // The time goes to the serial that was running until now. Changing to another disc image with
  // the same serial does not restart the clock.
  if (s_state.game_serial != old_serial)
  {
    AddPlayedTime(old_serial);
    s_state.play_start = Now();
  }

  UpdateDiscordPresence(booting);
  UpdateRunningGameSnapshot();
  if (SaveStateSelectorUI::IsOpen())
    SaveStateSelectorUI::RefreshList(s_state.game_serial);
  else
    SaveStateSelectorUI::ClearList();
  TextureReplacements::Reload(s_state.game_serial);
  Host::OnGameChanged(s_state.game_path, s_state.game_serial, s_state.game_title);
}

void System::ClearRunningGame()
{
  // The machine is gone: its cheats have nothing left to switch off.
  System::Internal::UnloadMAMECheatRuntime(true);
  // Must come before the serial is cleared, since the time is credited by serial. Restarting the
  // clock afterwards keeps the same span from being counted twice.
  AddPlayedTime(s_state.game_serial);
  s_state.play_start = Now();
  s_state.game_serial.clear();
  s_state.game_path.clear();
  s_state.game_title.clear();
  s_state.game_database_entry = nullptr;
  s_state.game_hash = 0;
  // True is the resting value with no game loaded; each boot sets it again from the machine it
  // builds.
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
  // This view points into data, so the vector is declared beside it and both live until the name
  // has been extracted.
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
  // The output name is assigned only after the file has been read, so on failure the caller's name
  // is untouched.
  if (!entry.has_value() || entry->IsDirectory() || !iso.ReadFile(*entry, out_executable_data, nullptr))
    return false;
  *out_executable_name = executable;
  return true;
}

// Tries the licence text on the disc first and falls back to the executable's name. NonPS1 is
// returned when the disc has no readable file system or no such executable.
DiscRegion System::GetRegionForImage(CDImage* image)
{
  if (image->GetTrackCount() > 0 && image->Seek(image->GetTrackStartPosition(1) + 4))
  {
    std::array<u8, CDImage::RAW_SECTOR_SIZE> sector;
    if (image->ReadRawSector(sector.data(), nullptr))
    {
      // The raw sector's data area starts at byte 24, so the licence text is searched in the
      // DATA_SECTOR_SIZE bytes from there. Text that is not recognised gives no value, and the
      // executable check decides.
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
  // A name that is just a slash stands for the root directory. Its entry is a directory, so the
  // check below turns it into NonPS1.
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
    // Other and NonPS1 both end here. Auto then means "no particular region", and BootSystem
    // replaces it with NTSC-U when choosing the console's region.
    default:
      return ConsoleRegion::Auto;
  }
}

