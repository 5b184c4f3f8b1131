// Sony ZN-1 / ZN-2 boards: the content records the makers' loaders fill and the board's set-ups
// take, and the entry points the machine handlers call.
#pragma once

#include "core/arcade_machine_handler.h"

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

// Board kinds, the first member of the board record.
enum BoardKind : u8
{
  KIND_CAPCOM_ZN1 = 0,
  KIND_CAPCOM_ZN2 = 1,
  KIND_TAITO_GNET = 2,
  KIND_VIDEO_SYSTEM = 3,
  KIND_ATLUS = 4,
  KIND_EIGHTING_RAIZING = 5,
  KIND_BUST_A_MOVE_2 = 6,
  KIND_ACCLAIM = 7,
  KIND_TIME_WARNER = 8,
  KIND_TAITO_FX1A = 9,
  KIND_TAITO_FX1B = 10,
  KIND_TECMO_TPS = 11,
};

struct BAM2Board;
struct GNetBoard;
// The two family parts are defined with their code; the record owns them through these.
struct BAM2BoardDeleter
{
  void operator()(BAM2Board* board) const;
};
struct GNetBoardDeleter
{
  void operator()(GNetBoard* board) const;
};

// The one record of the installed ZN board. The set-ups fill it and hand it over by move.
struct BoardState
{
  u8 boardType = 0; // the board kind

  // Content.
  bool isZN2 = false;
  std::string setName;
  bool vram2MiB = false;
  bool qsoundEnabled = true;
  std::vector<u8> countryRom; // or the fixed ROM
  std::vector<u8> bankedRom;
  std::vector<u8> soundProgramRom;
  std::vector<u8> soundSampleRom;
  std::vector<u8> videoSystemFixedRom;
  std::vector<u8> atlusProgramRom;
  std::vector<u8> atlusSampleRom;

  // Bank and window registers.
  u8 bankRegister = 0;
  u8 acclaimVariant = 0; // 0 RAX sound board with the 71256, 1 ATA hard disk
  u16 acclaimLowerWindow = 0;
  u16 acclaimUpperWindow = 0;
  u8 outputLatch = 0; // 0x1FA20000

  // Acclaim RAX board and its 71256 SRAM.
  std::vector<u8> raxRom;
  std::string sramPath;
  Arcade::NVRAMPersistenceState sramPersistence;
  bool sramDirty = false;
  std::array<u8, 32768> sram = {};

  // EXP3 registers.
  u16 raxHostWord = 0xFFFF;
  u8 selectLatch = 0;
  u8 exp3Reserved = 0;
  u16 zn2ToggleWord = 0;

  // Persistence.
  std::string persistenceDirectory;
  std::string at28c16Path;
  Arcade::NVRAMPersistenceState at28c16Persistence;

  // AT28C16 write cycle and its carry across a change of the tick base.
  bool at28Dirty = false;
  bool at28Busy = false;
  u8 at28LastWritten = 0xFF;
  u64 at28BusyDeadline = 0; // global tick
  bool at28SnapshotValid = false;
  u64 at28SnapshotRemaining = 0;
  u64 at28SnapshotTickRate = 0;

  // Watchdogs and the EXP3 log-once flags.
  bool knownUnknownIOLogged = false; // kept across resets
  bool unhandledReadLogged = false;
  bool unhandledWriteLogged = false;
  bool fx1BankWarningLogged = false;
  u8 mb3773ClockLevel = 0;
  bool mb3773LevelSeen = false;
  bool mb3773ResetRequest = false;
  bool ds1232ResetRequest = false;

  // Inputs: the Bust a Move 2 test latch, the Acclaim light gun whose position the frame step
  // takes, and the position last accepted (horizontal, vertical).
  u8 bam2TestLatch = 0;
  u8 bam2PreviousTest = 0;
  u8 acclaimGunSelect = 0;
  std::array<u16, 2> acclaimGunPosition = {};

  // Board flags.
  bool cbajSoundFitted = false;
  bool ps9805Flash = false;
  bool gr2LinkFitted = false;

  // Bust a Move 2 media board: its medium, H8 registers and stream (kind 6 only).
  std::unique_ptr<BAM2Board, BAM2BoardDeleter> bam2;

  // Taito G-Net: the PC Card, the flash chips and the FC registers (kind 2 only), the Mawasunda
  // extras and the sound-flash-changed flag the handler's can-save check reads.
  std::unique_ptr<GNetBoard, GNetBoardDeleter> gnet;
  bool mawasunda = false;
  // The input MCU's trackball motion: the position counters at its previous reply, and the
  // six reply bytes formed from the motion since then.
  std::array<u16, 4> mawasundaTrackballPrevious = {};
  std::array<u8, 6> mawasundaTrackballBytes = {};
  u16 mawasundaWeights = 0;
  u16 mawasundaLamps = 0;
  bool gnetWaveFlashProgramming = false; // the sound flash changed

  // Taito FX-1B FRAM and the ZOOM host side.
  std::string framPath;
  Arcade::NVRAMPersistenceState framPersistence;
  bool framDirty = false;
  std::array<u8, 512> fram = {};
  std::array<u8, 256> zoomSharedRam = {};
  u8 zoomHostIndex = 0;
  u16 zoomGainA = 0x3F;
  u16 zoomGainB = 0x3F;
  std::vector<u8> zoomProgramRom;
  std::vector<u8> zoomSampleRom;

  // SIO0 transport and the input MCU.
  u16 sioMode = 0;
  u16 sioControl = 0;
  u16 sioBaud = 0;
  u8 sioRxByte = 0xFF;
  u8 sioTxByte = 0xFF;
  u8 sioShiftByte = 0xFF;
  bool sioReceiveReady = false;
  bool sioTransmitPending = false;
  bool sioTransferInProgress = false;
  bool sioInterruptRaised = false;
  bool mcuSelected = false;
  bool dsrAsserted = false;
  u8 mcuReplyIndex = 0;

  bool running = true; // what the machine handlers see of the installed board
};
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
// After a load, against the loaded clock: the sound board's catch-up owes no more than it can run.
bool CheckLoadedState();

} // namespace SonyZN
