/*
 * Gathers the database facts a boot needs, gives the machine handler interface its default answers
 * and creates handlers through an installed registry. The registry starts empty, so until one is
 * installed no handler can be created.
 */
#include "core/arcade_machine_handler.h"
#include "core/gpu/gpu.h"

#include "common/log.h"
#include "common/path.h"

#include <strings.h>

namespace Arcade {
namespace {
MachineHandlerRegistry s_registry;

// Returns the first match. Comparing sizes first keeps a mere prefix from matching, as strncasecmp
// looks at no more than the id's length.
const ArcadeDatabase::FirmwareEntry* FindFirmware(const ArcadeDatabase::SystemEntry& system)
{
  for (const ArcadeDatabase::FirmwareEntry& firmware : system.firmware)
  {
    if (firmware.id.size() == system.biosProfile.size() &&
        strncasecmp(firmware.id.data(), system.biosProfile.data(), firmware.id.size()) == 0)
    {
      return &firmware;
    }
  }
  return nullptr;
}
} // namespace

// The two paths are owned by the context, while the other members point into game_ and system_, so
// both records must outlive it.
MachineBootContext::MachineBootContext(std::string content_path_, const ArcadeDatabase::GameEntry& game_,
                                       const ArcadeDatabase::SystemEntry& system_, std::string data_directory_)
  : set_name(game_.id), content_path(std::move(content_path_)), game(&game_), system(&system_),
    system_id(game_.system), machine_handler(system_.machineHandler), bios_profile(system_.biosProfile),
    firmware(FindFirmware(system_)), region(game_.region), display(&game_.display),
    data_directory(std::move(data_directory_))
{
}

MachineHandler::~MachineHandler() = default;

u32 MachineHandler::GetStateVersion() const
{
  return 1;
}

// Together with DeferStateSave's default of false, a handler that overrides neither method never
// refuses or queues a save.
bool MachineHandler::CanSaveState(Error*) const
{
  return true;
}

void MachineHandler::AppendStateVersionInfo(std::string&) const
{
}

u64 MachineHandler::GetExtraStateSize() const
{
  return 0;
}

bool MachineHandler::DeferStateSave(std::string&) const
{
  return false;
}

bool MachineHandler::CheckLoadedState() const
{
  return true;
}

VideoTiming MachineHandler::GetVideoTiming() const
{
  return VideoTiming::NTSC;
}

std::optional<u32> MachineHandler::GetRAMSize() const
{
  return DEFAULT_ARCADE_RAM_SIZE;
}

// A handler for a board with another GPU type or VRAM height must override this.
void MachineHandler::ConfigureHardware()
{
  SetGPUHardwareLayout("CXD8561Q/type-2", GPUHardwareType::Type2, 1024);
}

const BIOS::Image* MachineHandler::GetBIOSImage() const
{
  return nullptr;
}

// Callers must be ready for null, from a missing registry as well as an unknown id.
std::unique_ptr<MachineHandler> CreateMachineHandler(std::string_view id)
{
  return s_registry.create ? s_registry.create(id) : nullptr;
}

std::string GetNVRAMPath(std::string_view data_directory, std::string_view set_name)
{
  return Path::Combine(Path::Combine(data_directory, "nvram"), set_name);
}

// Changes the global layout that the console GPU shares. The fields are set before logging because
// the message asks the layout for its byte size.
void SetGPUHardwareLayout(std::string_view label, GPUHardwareType type, u32 vram_height)
{
  g_gpu_layout.type = type;
  g_gpu_layout.vram_height = vram_height;
  Log::WriteFormatted("GPU", LOGLEVEL::Info, "GPU hardware layout: {} physical VRAM={}x{} ({} bytes), addressable={}x{}",
                      label, VRAM_WIDTH, vram_height, g_gpu_layout.VRAMBytes(), VRAM_WIDTH, vram_height);
}

void InstallMachineHandlerRegistry(const MachineHandlerRegistry& registry)
{
  s_registry = registry;
}

// Can be called with no registry installed; it then does nothing.
void ClearROMArchiveCache()
{
  if (s_registry.clear_archive_cache)
    s_registry.clear_archive_cache();
}

} // namespace Arcade
