// The Taito G-Net board's own devices: the PC Card hard disk behind the RF5C296 controller (ATA
// task file, attribute memory), the five flash chips with their files, the F35 installer EPROM,
// the FC control registers in EXP3, the install hand-off and the ZOOM board started from flash.
#pragma once

#include "core/arcade/arcade_chd_hard_disk.h"
#include "core/arcade_machine_handler.h"

#include "common/types.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Error;
class StateWrapper;

namespace SonyZN {

struct BoardState;

inline constexpr u32 GNET_U30_SIZE = 0x200000;
inline constexpr u32 GNET_U27_SIZE = 0x80000;
inline constexpr u32 GNET_WAVE_SIZE = 0x200000;
inline constexpr u32 GNET_F35_SIZE = 0x100000;
inline constexpr u16 GNET_INSTALLER_MANUFACTURER = 0x0045;

// The ATA task file and the transfer in progress; what a card reset and a software reset clear.
struct GNetATA
{
  u8 error = 0;
  u8 features = 0;
  u8 sectorCount = 0;
  u8 sectorNumber = 0;
  u8 cylinderLow = 0;
  u8 cylinderHigh = 0;
  u8 driveHead = 0xE0;
  u8 status = 0x50;
  u8 deviceControl = 0;
  u8 transferState = 0; // 0 idle, 1 IDENTIFY read-out, 2 reading sectors, 3 writing sectors
  std::array<u8, 512> buffer = {};
  u32 bufferIndex = 0;
  u32 currentLBA = 0;
  u32 sectorsRemaining = 0;
};

// The PC Card: its disk, its CIS and IDENTIFY data, the task file, the configuration registers
// and the RF5C296 controller in front of it.
struct GNetCard
{
  ArcadeCHDHardDisk disk;
  std::vector<u8> cis;
  std::vector<u8> identify;
  bool installer = false;
  GNetATA ata;
  u8 cor = 0;
  u8 ccsr = 0;
  u8 prr = 0x2E;
  std::array<u8, 64> rf5c296 = {};
  u8 rf5c296Index = 0;
  // Dev-line budgets: host I/O and register changes, ATA commands, attribute writes.
  u32 hostLogCount = 0;
  u32 commandLogCount = 0;
  u32 attributeLogCount = 0;
};

// Indexed by chip: U30 (firmware), U27 (ZOOM program), U56, U55 and U29 (ZOOM waves).
enum GNetChip : u8
{
  GNET_U30 = 0,
  GNET_U27 = 1,
  GNET_U56 = 2,
  GNET_U55 = 3,
  GNET_U29 = 4,
  GNET_CHIP_COUNT = 5,
};

struct GNetFlashChip
{
  std::vector<u8> data;
  u8 mode = 0; // 0 read array, 1 read identifier, 2 read status, 3 program setup, 4 erase setup
  u16 status = 0x80;
  u32 eraseAddress = 0;
  u32 commandLogCount = 0;
  u32 programCount = 0;
  u32 eraseCount = 0;
};

struct GNetBoard
{
  GNetCard card;
  std::vector<u8> f35;
  std::array<GNetFlashChip, GNET_CHIP_COUNT> chips;
  std::array<Arcade::NVRAMPersistenceState, GNET_CHIP_COUNT> persistence;
  bool communicationBoard = false;

  // Install hand-off.
  bool jp1Fitted = false;
  bool installCompletionSeen = false;
  u64 flashActivityTotal = 0;
  u64 lastActivityTime = 0;
  bool flashDirty = false;
  // U27 held no sound program when last asked; dropped when U27 changes.
  bool soundProgramMissing = false;

  // FC registers.
  u8 fcControl = 0x10;
  u8 control3 = 0;
  u16 fcAccessLatch = 0;
  u8 fcCompanionSelector = 0;
  u8 externalBusWidth = 0;
  bool externalBusStatus = true;
  u32 fcLogCount = 0;
  u32 exp1LogCount = 0;
};

// The chip names as the messages give them ("U30") and as the files are called ("u30").
std::string_view GetGNetChipName(u32 chip);

// The CIS manufacturer code (CISTPL_MANFID), 0xFFFF when the walk finds none.
u16 ReadGNetCISManufacturer(std::span<const u8> cis);

// The G-Net host I/O window, EXP3 offsets 0x100000-0x10FFFF; card-level forms for tests and tools.
u32 ReadGNetCardIO(u32 width, u32 offset);
void WriteGNetCardIO(u32 width, u32 offset, u32 value);
u32 ReadCardIO(GNetCard& card, u32 width, u32 port);
void WriteCardIO(GNetCard& card, u32 width, u32 port, u32 value);
// The card's attribute memory (CIS and configuration registers).
u32 ReadPCCardAttribute(u32 width, u32 address);
bool WritePCCardAttribute(u32 width, u32 address, u32 value);
u32 ReadCardAttribute(const GNetCard& card, u32 width, u32 address);
bool WriteCardAttribute(GNetCard& card, u32 width, u32 address, u32 value);
// Task file, configuration registers and transfer to their power-on values (the RF5C296 stays).
void ResetGNetCard(GNetCard& card);

// EXP1 (offsets from 0x1F000000) by JP1 and the FC mode.
u32 ReadGNetEXP1(u32 width, u32 offset);
bool WriteGNetEXP1(u32 width, u32 offset, u32 value);
u32 ReadGNetU30Flash(u32 width, u32 offset);
u32 ReadGNetU27Flash(u32 width, u32 offset);
u32 ReadGNetWaveFlash(u32 chip, u32 width, u32 offset);
bool WriteGNetU30Flash(u32 width, u32 offset, u32 value);
bool WriteGNetU27Flash(u32 width, u32 offset, u32 value);
bool WriteGNetWaveFlash(u32 chip, u32 width, u32 offset, u32 value);

// The G-Net registers of EXP3 (addresses 0x1FA30000, 0x1FB40000, 0x1FB60000, 0x1FB68000, 0x1FB70000);
// false when the access is not one of them.
bool ReadGNetRegister(u32 width, u32 address, u32* value);
bool WriteGNetRegister(u32 width, u32 address, u32 value);
// Whether the ZOOM host windows answer: the reset bit clear and the board running or started now.
bool IsGNetZoomWindowOpen();
// True while the FC control holds the ZOOM board in reset.
bool IsGNetZoomHeldInReset();
// Starts the ZOOM board from U27 and the joined wave chips.
bool InstallGNetZoom();

// Flash files in the persistence folder.
bool LoadGNetFlashPersistence(BoardState& board, std::string_view chip_name, std::vector<u8>& data,
                              u32 expected_size, Arcade::NVRAMPersistenceState& record, Error* error);
bool LoadGNetFlashes(BoardState& board, Error* error);
void SaveGNetFCFlash();
bool SaveGNetFCFlashFile(std::string_view chip_name, std::span<const u8> data, Arcade::NVRAMPersistenceState& record);

// Whether U30 holds the completion marker (0x01 at 0x5001F, 0x00 at 0x50020).
bool HasGNetInstallMarker(const std::vector<u8>& u30);
void UpdateGNetJP1Handoff();

// Board reset of the G-Net devices: card, RF5C296, flash command states and FC registers.
void ResetGNet(BoardState& board);
// The "ZNGNet" section; `zoom_active` says whether the ZOOM board's section follows.
bool DoGNetState(StateWrapper& sw, bool* zoom_active);

} // namespace SonyZN
