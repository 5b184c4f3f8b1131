// The Konami GV board record: the game it runs, its disc, its persistent memories and the cabinet
// fields the board's devices share. The board fills the record when it installs a game and empties
// it at shutdown.
#pragma once

#include "core/arcade/konami/konami_gv_eeprom.h"
#include "core/arcade/konami/konami_gv_flash.h"
#include "core/cdrom/cd_image.h"

#include "common/types.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Konami {

struct GVGameDefinition;

// The Tokimeki unit: sensor, serial interface, packet receiver, busy line, capture and page. Read
// and written on the emulation thread only; the input layer's sensor level arrives through
// `g_gv_cabinet` (cabinet_latches.h).
struct GVPrinterState
{
  bool tokimekiPresent = false;
  u16 printerIdWord = 0;
  bool printerIdClockLevel = false;
  u32 heartLevel = 0;
  u32 heartRateBpm = 70;
  bool heartBeatLine = true;
  u32 framesToNextBeat = 52;
  u32 beatLowFrames = 0;
  u8 sensorValue = 0x20;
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
  bool captureRequested = false;
  bool stickerMode = false;
  u32 stickerCount = 0;
  bool printRequested = false;
};

// The unit's last capture and its page; never saved in a state.
struct GVPrinterImages
{
  std::vector<u8> capture; // 640 x 480 RGBA
  std::vector<u32> page;   // 800 x 600 RGBA
  bool pageDrawn = false;  // a composition drew on the page since it was last made blank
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
  GVPrinterState printer;
  GVPrinterImages printerImages;
  std::array<bool, 3> deferredLogged = {}; // categories input, watchdog, game_specific
  u32 watchdogCountdown = 0; // frames left before the watchdog resets the system; 0 disarmed
  bool dispatchActive = false;
};

// Holds a value while a GV board is active.
extern std::optional<GVBoardState> g_gv_board;

} // namespace Konami
