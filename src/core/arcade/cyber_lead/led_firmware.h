// The LED board's firmware files: the factory image in the BIOS folder and the game's saved flash.
#pragma once

#include "core/arcade/cyber_lead/led_board.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CyberLead {

struct CabinetState;

inline constexpr char LED_FIRMWARE_ZIP[] = "namco_cyberlead_led.zip";
inline constexpr char LED_FIRMWARE_FILE[] = "cl1-leda.ic5";
// SHA-1 of the factory image, 40 lower-case hex digits. Not known yet: while empty, any image of the
// right size is taken and its digest is logged so that a user can report it.
inline constexpr std::string_view LED_FIRMWARE_SHA1 = "";

// True when the image's SHA-1 equals `expected_sha1` (logging the mismatch), or when that is empty
// (logging the actual digest).
bool CheckLEDFirmwareDigest(std::span<const u8> image, const std::string& path, std::string_view expected_sha1);
// The checked factory image from the BIOS folder (zip first, then the loose file); empty when none.
std::vector<u8> LoadFactoryLEDFirmware();
std::vector<u8> LoadFactoryLEDFirmware(const std::string& bios_folder, std::string_view expected_sha1);
// Installs the game's flash file at `path`, or the factory image, into the LED board; true when it runs.
bool InitializeLEDFlash(CabinetState& cabinet, const std::vector<u8>& factory_image, const std::string& path);
// Writes the LED flash to its file when it changed, through a temporary file.
void SaveLEDFlash(CabinetState& cabinet);

} // namespace CyberLead
