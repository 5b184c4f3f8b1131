// Machine handlers: the board families that boot the arcade database's games. A handler checks a
// set, loads its BIOS and content before the console core exists, gives the boot its machine
// parameters, boots the board and answers the save-state hooks of the running game.
#pragma once

#include "core/arcade_database.h"

#include "common/types.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Error;
class StateWrapper;

namespace BIOS {
struct Image;
}

enum class GPUHardwareType : u8;

namespace Arcade {

// What the system core hands to `Prepare` and `Boot`: views into the database records, which live as
// long as the program, or into the context's own strings.
struct MachineBootContext
{
  MachineBootContext(std::string content_path, const ArcadeDatabase::GameEntry& game,
                     const ArcadeDatabase::SystemEntry& system, std::string data_directory);

  std::string_view set_name;
  std::string content_path;
  const ArcadeDatabase::GameEntry* game = nullptr;
  const ArcadeDatabase::SystemEntry* system = nullptr;
  std::string_view system_id;
  std::string_view machine_handler;
  std::string_view bios_profile;
  // The system's firmware whose id equals the BIOS profile ignoring case; null when none does.
  const ArcadeDatabase::FirmwareEntry* firmware = nullptr;
  std::string_view region;
  const ArcadeDatabase::DisplayInfo* display = nullptr;
  std::string data_directory;
};

// What a board last read from or wrote to the file behind one of its persistent memories.
struct NVRAMPersistenceState
{
  std::string path;
  std::array<u8, 16> contents_hash = {}; // XXH3-128, low half first
  bool recorded = false;
  bool file_existed = false;
  bool contents_unread = false; // a file the board refused and left unread: the machine holds none of it
};

// One persistent memory of the running board; borrowed, valid until the board changes or stops.
struct NVRAMComponent
{
  std::string_view name;
  const u8* data = nullptr;
  u64 size = 0;
  NVRAMPersistenceState* persistence = nullptr;
};

enum class VideoTiming : u8
{
  Invalid = 0,
  NTSC = 1,
  PAL = 2,
};

inline constexpr u32 DEFAULT_ARCADE_RAM_SIZE = 4 * 1024 * 1024;

class MachineHandler
{
public:
  virtual ~MachineHandler();

  // Whether states exist at all while this game runs; reads only the game record.
  virtual bool SupportsSaveStates(const ArcadeDatabase::GameEntry& game) const = 0;
  virtual u32 GetStateVersion() const;
  // The persistent memories of the running board; nothing while the board does not run.
  virtual void AppendNVRAMComponents(std::vector<NVRAMComponent>& components) const = 0;
  // False refuses a save now, with the reason in `error`.
  virtual bool CanSaveState(Error* error) const;
  // Lines that join the text whose digest tells which states are compatible.
  virtual void AppendStateVersionInfo(std::string& text) const;
  // Bytes the board adds to a state buffer.
  virtual u64 GetExtraStateSize() const;
  // True queues the save until `CanSaveState` allows it, with `reason` shown to the user.
  virtual bool DeferStateSave(std::string& reason) const;
  virtual bool DoState(StateWrapper& sw) = 0;
  // After a load, once the schedule and the clock it carries are in place: false refuses the state
  // (the board's times that count from the clock reach no further than the board can run).
  virtual bool CheckLoadedState() const;
  virtual VideoTiming GetVideoTiming() const;
  // Validates the set and loads BIOS and content; runs before the console core exists.
  virtual bool Prepare(const MachineBootContext& context, Error* error) = 0;
  // Main RAM of the machine; empty keeps the system default.
  virtual std::optional<u32> GetRAMSize() const;
  // Sets the console GPU's hardware layout and, where the board needs one, the machine clock ratio.
  virtual void ConfigureHardware();
  // Hands the loaded content to the board; runs after the console core was built.
  virtual bool Boot(const MachineBootContext& context, Error* error) = 0;
  // The BIOS the handler loaded, lent to the system core; null when the board has its own program.
  virtual const BIOS::Image* GetBIOSImage() const;
};

// The handler of a machine-handler id (exact, case-sensitive); null when no handler has that id or
// no registry is installed.
std::unique_ptr<MachineHandler> CreateMachineHandler(std::string_view id);

// The folder of a set's board persistence files: the data folder, "nvram", then the set name.
std::string GetNVRAMPath(std::string_view data_directory, std::string_view set_name);

// Sets the console GPU's hardware layout and logs it; the handlers' `ConfigureHardware` use it.
void SetGPUHardwareLayout(std::string_view label, GPUHardwareType type, u32 vram_height);

// What the arcade library lends the system core for booting arcade sets.
struct MachineHandlerRegistry
{
  std::unique_ptr<MachineHandler> (*create)(std::string_view id) = nullptr;
  // Closes the ROM archives the loaders keep open between reads.
  void (*clear_archive_cache)() = nullptr;
};
void InstallMachineHandlerRegistry(const MachineHandlerRegistry& registry);

void ClearROMArchiveCache();

} // namespace Arcade
