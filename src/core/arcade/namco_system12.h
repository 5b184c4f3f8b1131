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

struct System12ROMContent
{
  std::string set_name;
  std::string machine_config; // "machineConfig", else the hardware profile
  std::string state_class;
  std::string input_profile;
  std::string io_board;
  u8 state_kind = 0;
  std::vector<u8> program_rom;
  std::vector<u8> banked_rom;
  std::vector<u8> sub_rom;
  std::vector<u8> c352_rom;
  std::vector<u8> alternate_bank_rom;
  std::string cdxa_path;
  bool alternate_bank = false;
  bool extended_board = false;
};

} // namespace Arcade::Namco

namespace NamcoSystem12 {

using LoadedContent = Arcade::Namco::System12ROMContent;

std::optional<LoadedContent> LoadROMs(std::string_view content_path, const ArcadeDatabase::GameEntry& game,
                                      Error* error);
bool Initialize(LoadedContent content, Error* error);
// False only for the machine configuration "kartduel": that board keeps no states.
bool GetMachineStateClass(const ArcadeDatabase::GameEntry& game);
void GetNVRAMRegions(std::vector<Arcade::NVRAMComponent>& components);
bool CanSaveState(Error* error);
bool DeferStateSave(std::string& reason);
void FormatHardwareInfo(std::string& text);
bool DoState(StateWrapper& sw);

} // namespace NamcoSystem12
