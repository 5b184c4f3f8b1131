// Namco System 12: the content record the loader fills and the entry points the machine handler
// calls.
#pragma once

#include "core/arcade_machine_handler.h"

#include "common/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Error;
class StateWrapper;

namespace Arcade::Namco {

// A validated set: its configuration strings and its four ROM regions, zero where no ROM wrote.
// Movable, not copyable.
struct System12ROMContent
{
  System12ROMContent() = default;
  System12ROMContent(System12ROMContent&&) = default;
  System12ROMContent& operator=(System12ROMContent&&) = default;
  System12ROMContent(const System12ROMContent&) = delete;
  System12ROMContent& operator=(const System12ROMContent&) = delete;

  std::string set_name;
  std::string machine_config; // "machineConfig", else the hardware profile
  std::string state_class;
  std::string input_profile;
  std::string io_board;
  std::vector<u8> program_rom;  // 4 MiB
  std::vector<u8> banked_rom;   // a non-zero multiple of 2 MiB
  std::vector<u8> sub_rom;      // 512 KiB, the I/O CPU's program
  std::vector<u8> c352_rom;     // 16 MiB
  std::vector<u8> led_firmware; // filled at boot when the Cyber Lead LED board runs
  std::string cdrom_path;       // only with the CD-XA board
  bool alternate_bank = false;
  bool board_config_feed = false;
};

} // namespace Arcade::Namco

namespace NamcoSystem12 {

using LoadedContent = Arcade::Namco::System12ROMContent;

std::optional<LoadedContent> LoadROMs(std::string_view content_path, const ArcadeDatabase::GameEntry& game,
                                      Error* error);
bool Initialize(LoadedContent content, Error* error);
bool UsesCDXABoard(const LoadedContent& content);
// One of the machine configurations that feed the board configuration before the I/O CPU starts.
bool UsesBoardConfigFeed(std::string_view config);
// False only for the machine configuration "kartduel".
bool IsGameSupported(const ArcadeDatabase::GameEntry& game);
void GetNVRAMRegions(std::vector<Arcade::NVRAMComponent>& components);
bool CanSaveState(Error* error);
bool DeferStateSave(std::string& reason);
void FormatHardwareInfo(std::string& text);
bool DoState(StateWrapper& sw);

} // namespace NamcoSystem12
