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
#include <vector>

namespace Konami {

struct GVGameDefinition;

// The cabinet's switch words, trackball latches, deferred-access flags and the Tokimeki printer.
struct GVCabinetState
{
  u32 switchWords[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  u16 trackballLatchX[2] = {};
  u16 trackballLatchY[2] = {};
  bool trackballResetLatched = false;
  u8 deferredLogged = 0; // one bit per deferred-access category
  bool tokimekiPresent = false;
  u16 printerIdWord = 0;
  bool printerIdClockLevel = false;
  bool heartBeatLine = false;
  u32 framesToNextBeat = 0;
  u32 beatLowFrames = 0;
  u8 statusCommandBits = 0;
  u8 statusClockCount = 0;
  bool statusClockLevel = false;
  u8 statusCommand = 0;
  u16 statusShift = 0;
  bool packetLineLevel = false;
  u8 packetBytes[6] = {};
  u8 packetBitIndex = 0;
  u8 packetByteCount = 0;
  u64 packetPulseStart = 0;
  bool printing = false;
  u32 printBusyFrames = 0;
};

struct GVBoardState
{
  const GVGameDefinition* definition = nullptr;
  std::string canonicalSet;
  std::string title;
  std::string hardwareProfile;
  std::vector<u8> biosImage; // 0x80000 bytes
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
  u32 watchdogCountdown = 0; // frames left before the watchdog resets the system; 0 disarmed
  bool dispatchActive = false;
};

// Holds a value while a GV board is active.
extern std::optional<GVBoardState> g_gv_board;

} // namespace Konami
