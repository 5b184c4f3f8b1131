// Namco System 11: the content record the loader fills and the entry points the machine handler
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

namespace NamcoSystem11 {

struct LoadedContent
{
  std::string set_name;
  std::vector<u8> program_rom;
  std::vector<u8> banked_rom;
  std::vector<u8> c76_internal_rom;
  std::vector<u8> c76_rom;
  std::vector<u8> c352_rom;
  std::vector<u8> io_mcu_rom;
};

// The board's 2080-byte AT28C16 image with its file record while the board runs; false otherwise.
bool GetAT28C16Component(Arcade::NVRAMComponent* component);

std::optional<LoadedContent> LoadROMs(std::string_view content_path, const ArcadeDatabase::GameEntry& game,
                                      std::string_view firmware_archive_path,
                                      const ArcadeDatabase::FirmwareEntry& firmware, Error* error);
bool Initialize(LoadedContent content, Error* error);
bool DoState(StateWrapper& sw);

} // namespace NamcoSystem11
