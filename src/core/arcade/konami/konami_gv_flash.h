// The GV board's flash memories: the Sharp chip of the btchamp and kdeadeye profiles and the four
// Fujitsu chips of the simpbowl profile, each kept in its own file in the set's persistence folder.
#pragma once

#include "core/arcade_machine_handler.h"

#include "common/types.h"

#include <array>
#include <string>
#include <vector>

class Error;

namespace Konami {

struct GVBoardState;

inline constexpr u32 GV_SHARP_FLASH_SIZE = 0x80000;
inline constexpr u32 GV_FUJITSU_CHIP_SIZE = 0x200000;
inline constexpr u32 GV_FUJITSU_CHIP_COUNT = 4;

struct GVSharpFlash
{
  std::vector<u8> data;
  std::string path;
  Arcade::NVRAMPersistenceState persistence;
  // 0 read array, 1 read status, 2 read identifier, 3 program set-up, 4 block-erase set-up, 5 lock set-up.
  u8 mode = 0;
  u16 status = 0x80;
  u64 busyUntil = 0;
  u8 lockBit = 0;
  bool present = false;
  bool dirty = false;
  // btchamp first boot: 0 idle, 1 armed, 2 first blank probe seen, 3 blank validated, 4 recovery running.
  u8 recoveryState = 0;
};

struct GVFujitsuFlash
{
  std::array<std::vector<u8>, GV_FUJITSU_CHIP_COUNT> chips;
  std::array<std::string, GV_FUJITSU_CHIP_COUNT> paths;
  std::array<Arcade::NVRAMPersistenceState, GV_FUJITSU_CHIP_COUNT> persistence;
  std::array<u8, GV_FUJITSU_CHIP_COUNT> chipModes = {};
  std::array<bool, GV_FUJITSU_CHIP_COUNT> chipDirty = {};
  u32 address = 0;
  bool present = false;
  bool dirtyLogged = false;
};

bool InitializeSharpFlash(GVBoardState& board, Error* error);
bool WriteSharpFlashPersistence(GVBoardState& board, Error* error);
// Expansion-window accesses to 0x1F380000-0x1F3FFFFF (offset relative to 0x1F000000).
u32 ReadSharpFlash(u32 width, u32 offset);
void WriteSharpFlash(u32 width, u32 offset, u32 value);
void SaveSharpFlash();

// Succeeds at once unless the profile is "konamigv_simpbowl".
bool InitializeFujitsuFlash(GVBoardState& board, Error* error);
bool PopulateSimpsonsFujitsuFlashFromMedia(GVBoardState& board, Error* error);
// One pair of the seeding above (0: chips 0/1, 1: chips 2/3), in memory only; the chips must be allocated.
bool ReadFujitsuFlashSeedPair(GVBoardState& board, u32 pair, Error* error);
// The address/data port at 0x1F680080-0x1F68008F; the register is offset AND 0xF.
u32 ReadFujitsuFlash(u32 width, u32 offset);
void WriteFujitsuFlash(u32 width, u32 offset, u32 value);
void StepFujitsuFlashCommand(u32 chip, u32 chip_address, u8 data);
void MarkFujitsuFlashDirty(u32 chip);
void EraseFujitsuFlashSector(u32 chip, u32 chip_address);
void EraseFujitsuFlashChip(u32 chip);
void SaveFujitsuFlash();

} // namespace Konami
