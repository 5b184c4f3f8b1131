// The Konami GV board record: the game it runs, its disc, its persistent memories and the cabinet
// fields the board's devices share. The board fills the record when it installs a game and empties
// it at shutdown.
#pragma once

#include "core/arcade/konami/konami_gv_eeprom.h"
#include "core/arcade/konami/konami_gv_flash.h"
#include "core/cd_image.h"

#include "common/types.h"

#include <memory>
#include <optional>
#include <string>

namespace Konami {

struct GVGameDefinition;

// The cabinet fields the EEPROM line port touches: the Tokimeki printer's identification shift.
struct GVCabinetState
{
  bool tokimekiPresent = false;
  u16 printerIdWord = 0;
  bool printerIdClockLevel = false;
};

struct GVBoardState
{
  const GVGameDefinition* definition = nullptr;
  std::string canonicalSet;
  std::string title;
  std::string hardwareProfile;
  GVEEPROM eeprom;
  std::string chdPath; // the game disc
  std::unique_ptr<CDImage> disc;
  u32 dataTrackNumber = 0; // first non-audio track; 0 when none
  u32 dataTrackStart = 0;
  u32 dataTrackLength = 0;
  std::string persistenceDirectory;
  GVSharpFlash sharpFlash;
  GVFujitsuFlash fujitsuFlash;
  GVCabinetState cabinet;
  bool dispatchActive = false;
};

// Holds a value while a GV board is active.
extern std::optional<GVBoardState> g_gv_board;

} // namespace Konami
