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

// How the cabinet's controls are wired to the C76's input registers and converter channels.
enum class InputLayout : u8
{
  Standard = 0,
  Tekken = 1,
  SoulEdge = 2,
  MyAngel3 = 3,
  PocketRacer = 4,
  PointBlank2 = 5,
};

// Each ROM region laid out in its own zero-filled vector of fixed size. Movable, not copyable.
struct LoadedContent
{
  LoadedContent() = default;
  LoadedContent(LoadedContent&&) = default;
  LoadedContent& operator=(LoadedContent&&) = default;
  LoadedContent(const LoadedContent&) = delete;
  LoadedContent& operator=(const LoadedContent&) = delete;

  std::string set_name;
  std::vector<u8> program;
  std::vector<u8> banked;
  std::vector<u8> c76_internal;
  std::vector<u8> c76;
  std::vector<u8> c352;
  std::vector<u8> iomcu; // Family Bowl only
  bool c443 = false;     // the 64-Mbit ROM board
  InputLayout input_layout = InputLayout::Standard;
  bool gun_interface = false;
  bool family_bowl = false;
  bool valid = false;
};

// The board's 2080-byte AT28C16 image with its file record while the board runs; false otherwise.
bool GetAT28C16Component(Arcade::NVRAMComponent* component);

std::optional<LoadedContent> LoadROMs(std::string_view content_path, const ArcadeDatabase::GameEntry& game,
                                      std::string_view firmware_archive_path,
                                      const ArcadeDatabase::FirmwareEntry& firmware, Error* error);
bool Initialize(LoadedContent content, Error* error);
bool DoState(StateWrapper& sw);

} // namespace NamcoSystem11
