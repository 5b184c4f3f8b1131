// The LED board's factory firmware from the BIOS folder and the per-game copy of its flash.
#include "core/arcade/cyber_lead/led_firmware.h"
#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/cyber_lead/cabinet.h"
#include "core/arcade/persistence_image.h"
#include "core/emu_folders.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/sha1_digest.h"

#include <algorithm>
#include <cctype>

// Finds the LED board's factory image, checks it, and puts either it or the game's saved flash
// into the board. The loader hands back an image or an empty vector, and InitializeLEDFlash takes
// such a vector as its fallback for a missing or refused flash file. InitializeLEDFlash also sets
// led_flash_path, without which SaveLEDFlash writes nothing, so it has to run first. After that,
// flash_dirty decides whether a save is due.
LOG_CHANNEL(NamcoSystem12);

namespace CyberLead {
namespace {

std::string LowerCase(std::string text)
{
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The zip's member, found whatever its case, when it has exactly the flash's size and passes its CRC.
std::vector<u8> ReadFromZip(const std::string& zip_path)
{
  if (!FileSystem::FileExists(zip_path.c_str()))
    return {};
  ArcadeDatabase::ROMEntry entry;
  entry.name = LED_FIRMWARE_FILE;
  entry.size = LED_FLASH_SIZE;
  std::vector<u8> data;
  if (ArcadeROMLoader::ReadROMFromArchive(zip_path, entry, data, nullptr) != ArcadeROMLoader::ROMReadResult::Loaded)
    return {};
  return data;
}

// Copies the image in, resets the C77 and applies the start check.
bool InstallImage(LEDBoard& board, std::span<const u8> image)
{
  // std::copy does not check the destination, so a longer image would run past board.flash.
  if (image.size() != LED_FLASH_SIZE)
    return false;
  std::copy(image.begin(), image.end(), board.flash.begin());
  // Set before the reset, which starts the core only on a present board. The dirty flag and page
  // mode are cleared by hand because the reset keeps them.
  board.present = true;
  board.flash_dirty = false;
  board.page_mode = false;
  ResetLEDCPU(&board);
  // On failure the flash is already overwritten and present is still true, so the caller must
  // install another image or clear present.
  return board.core.error_code == H8Core::None && board.core.pc == LED_RESET_PC;
}

} // namespace

bool CheckLEDFirmwareDigest(std::span<const u8> image, const std::string& path, std::string_view expected_sha1)
{
  const std::string actual = LowerCase(SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(image)));
  if (expected_sha1.empty())
  {
    INFO_LOG("CyberLead LED firmware digest path='{}' sha1={}", path, actual);
    return true;
  }
  const std::string expected = LowerCase(std::string(expected_sha1));
  if (actual == expected)
    return true;
  NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "LoadFactoryLEDFirmware",
                     "CyberLead LED firmware SHA1 mismatch path='{}' expected={} actual={}; LED disabled", path,
                     expected, actual);
  return false;
}

std::vector<u8> LoadFactoryLEDFirmware(const std::string& bios_folder, std::string_view expected_sha1)
{
  std::string path = Path::Combine(bios_folder, LED_FIRMWARE_ZIP);
  std::vector<u8> image = ReadFromZip(path);
  bool found = !image.empty();
  if (!found)
  {
    // path is reassigned so that the later messages name the loose file, not the zip.
    path = Path::Combine(bios_folder, LED_FIRMWARE_FILE);
    ArcadePersistence::BoardFile loose = ArcadePersistence::ReadBoardFile(path, {LED_FLASH_SIZE});
    if (loose.status == ArcadePersistence::BoardFileStatus::WrongSize)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "LoadFactoryLEDFirmware",
                         "CyberLead LED firmware wrong size path='{}' expected={} actual={}; LED disabled", path,
                         LED_FLASH_SIZE, loose.size);
      return {};
    }
    if (loose.status == ArcadePersistence::BoardFileStatus::NotAFile)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "LoadFactoryLEDFirmware",
                         "CyberLead LED firmware '{}' is not a regular file; LED disabled", path);
      return {};
    }
    found = loose.Loaded();
    image = std::move(loose.data);
  }
  if (!found)
  {
    INFO_LOG("CyberLead LED firmware not found. Cabinet LED emulation will remain disabled; the game itself will "
             "continue normally.");
    return {};
  }
  // A mismatch in the zip's image ends the load; the loose file is tried only when the zip gave no
  // image.
  if (!CheckLEDFirmwareDigest(image, path, expected_sha1))
    return {};
  INFO_LOG("CyberLead LED firmware loaded path='{}' size={}", path, image.size());
  return image;
}

std::vector<u8> LoadFactoryLEDFirmware()
{
  return LoadFactoryLEDFirmware(EmuFolders::Bios, LED_FIRMWARE_SHA1);
}

bool InitializeLEDFlash(CabinetState& cabinet, const std::vector<u8>& factory_image, const std::string& path)
{
  // Path and record are set ahead of the early return, so they are filled in even without an image
  // or a board.
  cabinet.led_flash_path = path;
  cabinet.led_flash_record = {};
  cabinet.led_flash_record.path = path;
  if (factory_image.empty() || !cabinet.led_board)
    return false;
  LEDBoard& board = *cabinet.led_board;

  const ArcadePersistence::BoardFile saved =
    path.empty() ? ArcadePersistence::BoardFile() : ArcadePersistence::ReadBoardFile(path, {LED_FLASH_SIZE});
  if (saved.Exists())
  {
    if (saved.Loaded())
    {
      // Recorded before the start check, so the record is made even when these bytes are refused
      // and the factory image takes over.
      ArcadePersistence::RecordFile(cabinet.led_flash_record, path, saved.data);
      if (InstallImage(board, saved.data))
      {
        INFO_LOG("CyberLead LED flash loaded path='{}'", path);
        return true;
      }
    }
    else
    {
      // A file that exists but could not be loaded is marked as unread, which keeps it distinct
      // from a missing one.
      cabinet.led_flash_record.recorded = true;
      cabinet.led_flash_record.file_existed = true;
      cabinet.led_flash_record.contents_unread = true;
    }
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "InitializeLEDFlash",
                       "CyberLead LED flash '{}' is unusable; using the factory image", path);
  }
  else
  {
    cabinet.led_flash_record.recorded = true;
    cabinet.led_flash_record.file_existed = false;
  }

  // Also replaces whatever a refused saved image left in the flash. The file on disk stays as it
  // is until a changed flash is saved.
  if (!InstallImage(board, factory_image))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "InitializeLEDFlash",
                       "CyberLead LED firmware was validated but C77 initialization failed; LED disabled");
    // Cleared before the reset so that the reset does not start the core again.
    board.present = false;
    ResetLEDCPU(&board);
    return false;
  }
  return true;
}

// Written through a temporary file: an interrupted save leaves the previous flash file whole.
void SaveLEDFlash(CabinetState& cabinet)
{
  LEDBoard* board = cabinet.led_board.get();
  if (cabinet.led_flash_path.empty() || !board || !board->flash_dirty || System::IsArcadeStateLoadInProgress())
    return;
  const std::string& path = cabinet.led_flash_path;
  const size_t separator = path.find_last_of('/');
  bool saved = false;
  Error error;
  if (separator != std::string::npos)
  {
    const std::string parent = path.substr(0, separator);
    saved = (parent.empty() || FileSystem::DirectoryExists(parent.c_str()) ||
             FileSystem::CreateDirectory(parent.c_str(), false, &error)) &&
            FileSystem::WriteAtomicFile(path, board->flash.data(), board->flash.size(), &error);
  }
  // flash_dirty stays set on failure, so the next call tries again.
  if (!saved)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "SaveLEDFlash", "CyberLead LED flash save failed path='{}'", path);
    ArcadePersistence::ReportSaveFailure(path, error);
    return;
  }
  ArcadePersistence::RecordFile(cabinet.led_flash_record, path, board->flash);
  board->flash_dirty = false;
  INFO_LOG("CyberLead LED flash saved path='{}'", path);
}

} // namespace CyberLead
