// The Konami GQ board: start-up from validated content with every device in order, the expansion
// window's hook record, console reset, shutdown and the save-state section.
#include "core/arcade/konami/konami_gq_board.h"
#include "core/arcade/konami/konami_gq_cabinet.h"
#include "core/arcade/konami/konami_gq_content.h"
#include "core/arcade/konami/konami_gq_eeprom.h"
#include "core/arcade/konami/konami_gq_k056800.h"
#include "core/arcade/konami/konami_gq_pcm.h"
#include "core/arcade/konami/konami_gq_scsi_target.h"
#include "core/arcade/konami/konami_gq_sound_cpu.h"
#include "core/arcade/arcade_chd_hard_disk.h"
#include "core/arcade/konami/konami.h"

#include "core/bios.h"
#include "core/board_hooks.h"
#include "core/bus.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <cstring>

LOG_CHANNEL(Konami);

namespace Konami {

std::optional<GQBoardState> g_gq_board;

namespace {

// 512 KiB. IsValidContent demands exactly this size, which is what lets InitializeGQ copy this
// many bytes without another check.
constexpr u32 GQ_BIOS_SIZE = 0x80000;

BoardHooks::KonamiGQ s_hooks = {};

void ResetBoard();
void ShutdownBoard();

// `board` must be the record inside g_gq_board, not a local one: set_name points into its
// canonicalSet string, and moving a short string moves its characters to a new address.
void InstallHooks(const GQBoardState& board)
{
  s_hooks = {};
  s_hooks.set_name = board.canonicalSet.c_str();
  KonamiGQScsi::FillBoardHooks(&s_hooks);
  s_hooks.k056800_present = KonamiGQK056800::GetInitializedFlag();
  s_hooks.k056800_read_host = &KonamiGQK056800::ReadHost;
  s_hooks.k056800_write_host = &KonamiGQK056800::WriteHost;
  s_hooks.sound_cpu_catch_up = &KonamiGQSoundCPU::CatchUp;
  s_hooks.sound_cpu_write_reset_line = &KonamiGQSoundCPU::WriteResetLine;
  s_hooks.render_audio = &KonamiGQSoundCPU::RenderAudio;
  s_hooks.eeprom_present = KonamiGQEEPROM::GetPresentFlag();
  s_hooks.eeprom_sound_cpu_reset = KonamiGQEEPROM::GetSoundResetReleased();
  s_hooks.eeprom_write_lines = &KonamiGQEEPROM::WriteLines;
  s_hooks.eeprom_read_lines = &KonamiGQEEPROM::ReadLines;
  s_hooks.read_exp1 = &ReadGQEXP1;
  s_hooks.write_exp1 = &WriteGQEXP1;
  s_hooks.pcm = KonamiGQPCM::GetWindow();
  s_hooks.reset = &ResetBoard;
  s_hooks.shutdown = &ShutdownBoard;
  BoardHooks::Install(&s_hooks);
  g_gq_cabinet.gunCabinet.store(1, std::memory_order_relaxed);
  // Stored last and with release order, so a thread that reads `active` as 1 with acquire order
  // also sees gunCabinet set.
  g_gq_cabinet.active.store(1, std::memory_order_release);
}

void UninstallHooks()
{
  // The hook slot is cleared only while it holds this board's record, so a record installed by
  // someone else stays in place.
  if (BoardHooks::g_installed.konami_gq == &s_hooks)
    BoardHooks::Install(static_cast<const BoardHooks::KonamiGQ*>(nullptr));
  g_gq_cabinet.active.store(0, std::memory_order_release);
}

// Each device is shut down only when it runs, so this is safe with nothing installed.
void ShutdownBoard()
{
  if (KonamiGQScsi::GetState().initialised)
    KonamiGQScsi::Shutdown();
  KonamiGQSoundCPU::Shutdown();
  KonamiGQPCM::Shutdown();
  KonamiGQK056800::Shutdown();
  KonamiGQEEPROM::Shutdown();
  if (KonamiGQHDD::GetDisk().IsOpen())
    KonamiGQHDD::Close();
  // The devices above are handled even without a board record; what follows needs one, for the log
  // lines and the hooks.
  if (!g_gq_board)
    return;
  VERBOSE_LOG("KonamiGQ.EXP1 dispatch_shutdown canonical_set='{}'", g_gq_board->canonicalSet);
  VERBOSE_LOG("KonamiGQ.Lifecycle shutdown canonical_set='{}'", g_gq_board->canonicalSet);
  // The hooks go before the record, because s_hooks.set_name points into the string that reset()
  // destroys.
  UninstallHooks();
  g_gq_board.reset();
}

// Console reset: the devices return to their start state while the board record, the hooks and the
// open disk stay. Does nothing before start-up has finished or after shutdown.
void ResetBoard()
{
  if (!g_gq_board || !g_gq_board->dispatchActive)
    return;
  GQBoardState& board = *g_gq_board;
  KonamiGQEEPROM::Reset();
  KonamiGQK056800::Reset();
  KonamiGQPCM::Reset();
  KonamiGQSoundCPU::Reset();
  GQHardDiskTarget::Initialize();
  if (KonamiGQScsi::GetState().initialised)
  {
    KonamiGQScsi::Reset(false, true);
    // ShutdownBoard shuts the SCSI part down only while this flag is set, so it must be true again
    // after the reset.
    KonamiGQScsi::GetState().initialised = true;
  }
  ResetGQCabinetState();
  VERBOSE_LOG("KonamiGQ.Lifecycle reset canonical_set='{}'", board.canonicalSet);
}

// The definition pointer is tested first because the next test reads through it. The set name must
// match the table's spelling exactly, including case, unlike the lookup in GameTable::Find.
bool IsValidContent(const BIOS::Image& bios, const KonamiGQContent& content)
{
  return content.definition && content.set_name == content.definition->canonicalSet && !content.chd_path.empty() &&
         bios.data.size() == GQ_BIOS_SIZE;
}

bool OpenHardDisk(const std::string& path, Error* error)
{
  ArcadeCHDHardDisk& disk = KonamiGQHDD::GetDisk();
  if (!disk.Open(path.c_str(), error))
    return false;
  const ArcadeCHDHardDisk::Geometry geometry = disk.GetGeometry();
  GENERIC_LOG("KonamiGQHDD", LOGLEVEL::Verbose,
              "KonamiGQ.HDD opened path='{}' cylinders={} heads={} sectors={} bytes_per_sector={} blocks={}", path,
              geometry.cylinders, geometry.heads, geometry.sectors, geometry.bytes_per_sector, disk.GetBlockCount());
  return true;
}

// The devices behind the window, in start-up order; on failure those already started are shut
// down again and the disk is closed.
bool StartDevices(const GQBoardState& board, std::string_view persistence_directory, Error* error)
{
  if (!OpenHardDisk(board.chdPath, error))
    return false;
  if (!KonamiGQEEPROM::Initialize(board.canonicalSet, persistence_directory, error))
  {
    KonamiGQHDD::Close();
    return false;
  }
  KonamiGQK056800::Initialize();
  KonamiGQPCM::Initialize();
  if (KonamiGQSoundCPU::Initialize(board.soundProgram, board.pcmSamples))
    return true;
  // From here the started devices are undone in reverse order: PCM, K056800, EEPROM, then the
  // disk.
  Error::SetStringView(error, "Failed to initialize the Konami GQ 68000 sound CPU.");
  KonamiGQPCM::Shutdown();
  KonamiGQK056800::Shutdown();
  KonamiGQEEPROM::Shutdown();
  KonamiGQHDD::Close();
  return false;
}

// Saves or loads the two output latches. They pass through a local copy, so a load that runs into
// an error leaves the live latches as they were. Switch words, test switch and gun positions are
// not part of the state.
bool DoCabinetSection(StateWrapper& sw)
{
  std::array<u32, 2> latches = {g_gq_cabinet.outputLatch[0].load(std::memory_order_relaxed),
                                g_gq_cabinet.outputLatch[1].load(std::memory_order_relaxed)};
  sw.Do(&latches[0]);
  sw.Do(&latches[1]);
  if (sw.HasError())
    return false;
  if (sw.IsReading())
    SetGQOutputLatches(latches[0], latches[1]);
  return true;
}

} // namespace

// Starts the board in three stages: check the content, start the devices from a local record, then
// publish that record and install the hooks. The memory handlers see the board only after the last
// stage.
bool InitializeGQ(const BIOS::Image& bios, KonamiGQContent content, std::string_view persistence_directory,
                  Error* error)
{
  // A board that is still running is shut down first, even if the new content is then refused.
  ShutdownBoard();
  if (!IsValidContent(bios, content))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "InitializeGQ",
                       "KonamiGQ.Lifecycle initialization_failed reason='invalid_content'");
    Error::SetStringView(error, "Invalid Konami GQ lifecycle initialization data.");
    return false;
  }

  const GQGameDefinition& definition = *content.definition;
  GQBoardState board;
  board.definition = &definition;
  board.canonicalSet = definition.canonicalSet;
  board.title = definition.title;
  board.hardwareProfile = definition.hardwareProfile;
  board.biosImage = bios.data;
  // The ROM vectors are moved, here and again into g_gq_board, and not copied. A moved vector
  // keeps its heap buffer, so the addresses of the bytes handed to the sound CPU in StartDevices
  // do not change.
  board.soundProgram = std::move(content.sound_program);
  board.pcmSamples = std::move(content.pcm_samples);
  board.chdPath = std::move(content.chd_path);
  ResetGQCabinetState();
  if (!StartDevices(board, persistence_directory, error))
    return false;

  // Without a mapped BIOS area the copy is skipped and start-up goes on; the image stays in the
  // board record.
  if (Bus::g_bios_base)
    std::memcpy(Bus::g_bios_base, board.biosImage.data(), GQ_BIOS_SIZE);
  // ReadGQEXP1, WriteGQEXP1, ResetBoard and DoGQState all refuse to work until this is set, so it
  // follows the device start.
  board.dispatchActive = true;
  g_gq_board.reset();
  const GQBoardState& live = g_gq_board.emplace(std::move(board));
  InstallHooks(live);
  KonamiGQScsi::Initialize();

  INFO_LOG("KonamiGQ.Lifecycle initialized canonical_set='{}' title='{}' hardware_profile='{}'", live.canonicalSet,
           live.title, live.hardwareProfile);
  VERBOSE_LOG("KonamiGQ.Lifecycle bios_installed canonical_set='{}'", live.canonicalSet);
  VERBOSE_LOG("KonamiGQ.EXP1 dispatch_activated canonical_set='{}' scsi='0x1F000000-0x1F00001F' "
              "k056800='0x1F100000-0x1F10001F' eeprom='0x1F180000-0x1F180001' guns='0x1F200000-0x1F228003' "
              "inputs='0x1F230000-0x1F230007' dsw='0x1F238000-0x1F238003' pcm_ram='0x1F300000-0x1F5FFFFF' "
              "sound_cpu='MC68000@8MHz'",
              live.canonicalSet);
  return true;
}

bool GetGQEEPROMComponent(Arcade::NVRAMComponent* component)
{
  return KonamiGQEEPROM::GetComponent(component);
}

std::string GetGQHardDiskPath()
{
  const ArcadeCHDHardDisk& disk = KonamiGQHDD::GetDisk();
  return disk.IsOpen() ? disk.GetPath() : std::string();
}

// Saving and loading share this function, so the order of the sections is the format: moving one
// makes existing states unreadable. It stops at the first failure, and on a load the sections
// before it have already been applied.
bool DoGQState(StateWrapper& sw)
{
  if (!g_gq_board || !g_gq_board->dispatchActive)
    return false;
  if (!sw.DoMarker("GQSCSI") || !KonamiGQScsi::DoState(sw))
    return false;
  if (!sw.DoMarker("GQHDD") || !KonamiGQHDD::GetDisk().DoState(sw))
    return false;
  if (!sw.DoMarker("GQEEPROM") || !KonamiGQEEPROM::DoState(sw))
    return false;
  if (!sw.DoMarker("GQK056800") || !KonamiGQK056800::DoState(sw))
    return false;
  if (!sw.DoMarker("GQPCM") || !KonamiGQPCM::DoState(sw))
    return false;
  if (!KonamiGQSoundCPU::DoState(sw))
    return false;
  if (!sw.DoMarker("GQCabinet") || !DoCabinetSection(sw))
    return false;
  return !sw.HasError();
}

bool CheckLoadedGQState()
{
  // The board is tested first, so without one the result is false and the sound CPU is not asked.
  return g_gq_board && KonamiGQSoundCPU::CheckLoadedTiming();
}

} // namespace Konami
