// Sony ZN-1 / ZN-2 boards: the content records the makers' loaders fill and the board's set-ups
// take, and the entry points the machine handlers call.
#pragma once

#include "core/arcade_machine_handler.h"

#include "common/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Error;
class StateWrapper;

namespace BIOS {
struct Image;
}

namespace SonyZN {

// Capcom ZN-1 and ZN-2 with the QSound board.
struct CapcomContent
{
  bool isZN2 = false;
  std::string setName;
  bool vram2MiB = false;
  bool qsoundEnabled = false;
  std::vector<u8> countryRom;
  std::vector<u8> bankedRom;
  std::vector<u8> audioCpuRom;
  std::vector<u8> qsoundRom;
};

struct VideoSystemContent
{
  std::string setName;
  std::vector<u8> fixedRom;
  std::vector<u8> bankedRom;
};

// Atlus ZN-1 and Taito FX-1A.
struct AtlusContent
{
  std::string setName;
  std::vector<u8> bankedRom;
  std::vector<u8> audioCpuRom;
  std::vector<u8> sampleRom;
};

// Eighting/Raizing ZN-1 and Tecmo's Brave Blade (PS9805 board).
struct EightingRaizingContent
{
  std::string setName;
  std::vector<u8> bankedRom;
  std::vector<u8> audioCpuRom;
  std::vector<u8> ymf271Rom;
  std::vector<u8> at28c16Seed;
  bool hasPS9805Flash = false;
  bool isPS9805 = false;
};

struct BustAMove2Content
{
  std::string setName;
  std::vector<u8> bankedRom;
  std::string mediaPath;
  bool isCDROM = false;
};

// Time Warner ZN-1.
struct HardDiskContent
{
  std::string setName;
  std::vector<u8> programRom;
  std::vector<u8> auxiliaryImage;
  std::string hardDiskPath;
};

struct AcclaimContent
{
  std::string setName;
  bool isJudgeDredd = false;
  std::vector<u8> bankedRom;
  std::vector<u8> raxRom;
  std::string hardDiskPath;
};

struct TaitoFX1BContent
{
  std::string setName;
  bool vram2MiB = false;
  std::vector<u8> bankedRom;
  std::vector<u8> mn10200Rom;
  std::vector<u8> zsg2Rom;
};

struct TecmoTPSContent
{
  std::string setName;
  bool hasCBAJSound = false;
  bool hasGR2Link = false;
  std::vector<u8> bankedRom;
  std::vector<u8> at28c16Seed;
  std::vector<u8> audioCpuRom;
  std::vector<u8> ymz280bRom;
  std::vector<u8> linkCpuRom;
};

struct TaitoGNetContent
{
  std::string setName;
  std::vector<u8> u30Image;
  std::vector<u8> f35Image;
  std::string pcCardPath;
  bool communicationBoard = false;
  bool zn1Board = false;
};

// What the machine handlers read of the running board.
struct BoardState
{
  bool running = false;
  u8 boardType = 0; // 2 on Taito G-Net
  bool gnetWaveFlashProgramming = false;
};
// The running board's state; null while no ZN board runs.
const BoardState* GetBoardState();

// The 512 KiB "maincpu:rom" BIOS of the firmware, the first one when `variant` is empty.
std::optional<BIOS::Image> LoadBIOS(std::string_view firmware_archive_path,
                                    const ArcadeDatabase::FirmwareEntry& firmware, std::string_view variant,
                                    Error* error);

#define SONY_ZN_CONTENT_LOADER(name, record)                                                                        \
  std::optional<record> name(std::string_view content_path, const ArcadeDatabase::GameEntry& game,                \
                             std::string_view firmware_archive_path, const ArcadeDatabase::FirmwareEntry& firmware, \
                             Error* error)
SONY_ZN_CONTENT_LOADER(LoadCapcomContent, CapcomContent);
SONY_ZN_CONTENT_LOADER(LoadVideoSystemContent, VideoSystemContent);
SONY_ZN_CONTENT_LOADER(LoadAtlusContent, AtlusContent);
SONY_ZN_CONTENT_LOADER(LoadEightingRaizingContent, EightingRaizingContent);
SONY_ZN_CONTENT_LOADER(LoadBustAMove2Content, BustAMove2Content);
SONY_ZN_CONTENT_LOADER(LoadTimeWarnerContent, HardDiskContent);
SONY_ZN_CONTENT_LOADER(LoadAcclaimContent, AcclaimContent);
SONY_ZN_CONTENT_LOADER(LoadTaitoFX1AContent, AtlusContent);
SONY_ZN_CONTENT_LOADER(LoadTaitoFX1BContent, TaitoFX1BContent);
SONY_ZN_CONTENT_LOADER(LoadTecmoTPSContent, TecmoTPSContent);
SONY_ZN_CONTENT_LOADER(ValidateTaitoGNetContent, TaitoGNetContent);
#undef SONY_ZN_CONTENT_LOADER

// The set-ups copy the BIOS they keep and take the content record.
#define SONY_ZN_INITIALIZER(name, record)                                                                          \
  bool name(const BIOS::Image& bios, record content, std::string_view persistence_directory, Error* error)
SONY_ZN_INITIALIZER(InitializeCapcom, CapcomContent);
SONY_ZN_INITIALIZER(InitializeVideoSystem, VideoSystemContent);
SONY_ZN_INITIALIZER(InitializeAtlus, AtlusContent);
SONY_ZN_INITIALIZER(InitializeEightingRaizing, EightingRaizingContent);
SONY_ZN_INITIALIZER(InitializeBustAMove2, BustAMove2Content);
SONY_ZN_INITIALIZER(InitializeTimeWarner, HardDiskContent);
SONY_ZN_INITIALIZER(InitializeAcclaim, AcclaimContent);
SONY_ZN_INITIALIZER(InitializeTaitoFX1A, AtlusContent);
SONY_ZN_INITIALIZER(InitializeTaitoFX1B, TaitoFX1BContent);
SONY_ZN_INITIALIZER(InitializeTecmoTPS, TecmoTPSContent);
SONY_ZN_INITIALIZER(InitializeTaitoGNet, TaitoGNetContent);
#undef SONY_ZN_INITIALIZER

void GetNVRAMRegions(std::vector<Arcade::NVRAMComponent>& components);
bool DoState(StateWrapper& sw);

} // namespace SonyZN
