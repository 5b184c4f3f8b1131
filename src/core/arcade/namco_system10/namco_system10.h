// Namco System 10: the cartridge content records the loaders fill, the profile table, and the
// entry points the machine handler calls.
#pragma once

#include "core/arcade_machine_handler.h"

#include "common/types.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Error;
class StateWrapper;

namespace NamcoSystem10 {

enum class MemNExpansion : u8
{
  None,
  MemP3, // the MEM(P3) MP3 board
  MemIO, // the cartridge's MEM(IO) output register
};

// One MEM(N) profile: the cartridge's expansion and the cabinet I/O board (1 and 2: EXIO variants,
// 3: MGEXIO, 0 and 4: none).
struct MemNProfile
{
  std::string_view name;
  MemNExpansion expansion;
  u8 io_board_kind;
};
inline constexpr u8 MGEXIO_BOARD_KIND = 3;

std::span<const MemNProfile> GetMemNProfiles();
// Exact, case-sensitive; null for a profile the table does not hold.
const MemNProfile* FindMemNProfile(std::string_view name);

} // namespace NamcoSystem10

namespace Arcade::Namco {

// MEM(N) cartridges: raw NAND images of 528-byte pages.
struct System10MEMNContent
{
  std::string set_name;
  const NamcoSystem10::MemNProfile* profile = nullptr;
  std::vector<std::vector<u8>> nand_images;
  std::vector<u8> pdrive_program; // empty without a P-DRIVE board
  std::string cdrom_path;         // empty without a CD-ROM
};

// The MEM(M) cartridge.
struct System10MEMMContent
{
  std::string set_name;
  u8 profile_id = 0;              // 1: Mr. Driller 2
  std::vector<u8> program_flash;  // 8 MiB
  std::vector<u8> mask_data;      // 32 MiB
};

} // namespace Arcade::Namco

namespace NamcoSystem10 {

// What the machine handler sizes a state buffer from.
struct StateSizeFacts
{
  bool running = false;
  u64 expansion_buffer_size = 0; // the buffer mapped at offset 0x500000 of the expansion window
  bool has_mp3_board = false;
  bool has_mgexio_board = false;
  u64 mgexio_buffer_size = 0;
  bool has_atapi_cdrom = false;
};
StateSizeFacts GetStateSizeFacts();

// Reads a plain-layout ROM into `target` at the ROM's offset.
bool LoadDirectROM(std::string_view content_path, const ArcadeDatabase::GameEntry& game,
                   const ArcadeDatabase::ROMEntry& rom, std::span<u8> target, Error* error);
std::optional<Arcade::Namco::System10MEMMContent> LoadMemMContent(std::string_view content_path,
                                                                 const ArcadeDatabase::GameEntry& game, Error* error);
std::optional<Arcade::Namco::System10MEMNContent> LoadMemNContent(std::string_view content_path,
                                                                 const ArcadeDatabase::GameEntry& game, Error* error);
bool InitializeMemM(Arcade::Namco::System10MEMMContent content, Error* error);
bool InitializeMemN(Arcade::Namco::System10MEMNContent content, Error* error);
void GetNVRAMRegions(std::vector<Arcade::NVRAMComponent>& components);
bool CanSaveState(Error* error);
bool DeferStateSave(std::string& reason);
void FormatHardwareInfo(std::string& text);
bool DoState(StateWrapper& sw);

} // namespace NamcoSystem10
