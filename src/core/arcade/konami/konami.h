// Konami GV and GQ boards: the content records the loaders fill and the entry points the machine
// handlers call.
#pragma once

#include "core/arcade_machine_handler.h"

#include "common/types.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Error;
class StateWrapper;

namespace BIOS {
struct Image;
}

namespace Konami {
// Rows of the boards' game tables, built once from the database by the content loaders.
struct GVGameDefinition;
struct GQGameDefinition;
} // namespace Konami

struct KonamiGVContent
{
  const Konami::GVGameDefinition* definition = nullptr;
  std::string_view set_name;
  std::array<u8, 128> eeprom = {};
  std::string chd_path;
  std::string_view chd_sha1;
};

struct KonamiGQContent
{
  const Konami::GQGameDefinition* definition = nullptr;
  std::string_view set_name;
  std::vector<u8> sound_program;
  std::vector<u8> pcm_samples;
  std::string chd_path;
  std::string_view chd_sha1;
};

namespace Konami {

std::optional<KonamiGVContent> EnsureGVGameDefinitionsInitialized(std::string_view content_path,
                                                                  const ArcadeDatabase::GameEntry& game,
                                                                  Error* error);
std::optional<KonamiGQContent> EnsureGQGameDefinitionsInitialized(std::string_view content_path,
                                                                  const ArcadeDatabase::GameEntry& game,
                                                                  Error* error);
// The GV board copies what it keeps; the GQ board takes its record.
bool InitializeGV(const BIOS::Image& bios, const KonamiGVContent& content, std::string_view persistence_directory,
                  Error* error);
bool InitializeGQ(const BIOS::Image& bios, KonamiGQContent content, std::string_view persistence_directory,
                  Error* error);
void GetGVNVRAMRegions(std::vector<Arcade::NVRAMComponent>& components);
// The GQ board's 128-byte EEPROM with its file record while the board runs; false otherwise.
bool GetGQEEPROMComponent(Arcade::NVRAMComponent* component);
// The hard disk the running GQ board opened; empty without one.
std::string GetGQHardDiskPath();
bool DoGVState(StateWrapper& sw);
bool DoGQState(StateWrapper& sw);
// After a load, against the loaded clock: the sound CPU owes no more cycles than time has granted it.
bool CheckLoadedGQState();

} // namespace Konami
