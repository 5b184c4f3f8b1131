// The System 12 AT28C16 file "<data>/nvram/<set>/at28c16": 2,048 EEPROM bytes and 32 more, with
// the factory images of the two sets that ship one.
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade/persistence_image.h"
#include "core/emu_folders.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <algorithm>

// Keeps the EEPROM in board.at28c16 and in a file for each set. LoadEEPROM fills the array with
// 0xFF, then either reads an existing file over it or seeds it and writes a new file. Both ways
// pass the file's contents to RecordFile. SaveEEPROM writes the array back when at28c16_dirty is
// set, and clears the flag only after the write succeeds.
LOG_CHANNEL(NamcoSystem12);

namespace NamcoSystem12
{
namespace
{

// A piece of a sparse image. Short lists leave the rest of bytes at zero, so count says how many
// really belong to the run.
struct ImageRun
{
  u32 offset;
  std::array<u8, 16> bytes;
  u32 count;
};

// Bytes between runs are 0, not the 0xFF of an erased cell, and a later run wins where two
// overlap. The images are constexpr, so a run that leaves the array stops the build instead of
// writing out of bounds.
template<size_t N, size_t R>
constexpr std::array<u8, N> BuildImage(const std::array<ImageRun, R>& runs)
{
  std::array<u8, N> image = {};
  for (const ImageRun& run : runs)
  {
    for (u32 i = 0; i < run.count; i++)
      image[run.offset + i] = run.bytes[i];
  }
  return image;
}

constexpr u32 KART_DUEL_IMAGE_OFFSET = 0x140;
// The 188 bytes cover 0x140 to 0x1FB of the EEPROM. The last run ends at 0x9E of the image, so the
// zeros after it are also part of what is written.
constexpr std::array<u8, 188> KART_DUEL_IMAGE = BuildImage<188>(std::array<ImageRun, 6>{{
  {0x00, {0x02, 0x01, 0x00, 0xFB, 0x00, 0x14, 0x05, 0x03, 0x03, 0x02, 0x06, 0x04, 0x04, 0x02, 0x02, 0x02}, 16},
  {0x10, {0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x98, 0x81, 0x00, 0x00, 0x00, 0x00}, 16},
  {0x20, {0x00, 0x7E, 0xFF, 0x20, 0x26, 0x11, 0x11, 0x03, 0x23, 0x03, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00}, 16},
  {0x30, {0x00, 0x00, 0x00, 0xC8, 0x6D, 0x01, 0xFD, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 16},
  {0x7B, {0x20, 0x20, 0x20, 0x20, 0x20, 0x5F}, 6},
  {0x91, {0x4B, 0x44, 0x32, 0x01, 0x01, 0x01, 0x06, 0x04, 0x04, 0x02, 0x02, 0x02, 0x02, 0x02}, 14},
}});

// Techno Drive: a header, then 15 score groups of three 8-byte records (name, 0, score, 0, 0); five
// name sets, each shared by three consecutive groups.
constexpr u32 TECHNO_DRIVE_RECORDS = 0x070;
// Three names to a set, in record order; (group / 3) * 3 finds the first name of a group's set.
constexpr std::array<std::array<u8, 3>, 15> TECHNO_DRIVE_NAMES = {{
  {0x5E, 0x2A, 0x2A},
  {0x43, 0x53, 0x5D},
  {0x45, 0x4D, 0x5D}, // groups 1 to 3
  {0x45, 0x44, 0x40},
  {0x4B, 0x2E, 0x49},
  {0x54, 0x59, 0x5A}, // groups 4 to 6
  {0x54, 0x44, 0x23},
  {0x4E, 0x41, 0x49},
  {0x4E, 0x45, 0x4C}, // groups 7 to 9
  {0x37, 0x36, 0x35},
  {0x4D, 0x2E, 0x4E},
  {0x55, 0x4D, 0x41}, // groups 10 to 12
  {0x48, 0x4F, 0x49},
  {0x5A, 0x49, 0x4E},
  {0x47, 0x45, 0x52}, // groups 13 to 15
}};
// One score for each record of a group, highest first: 9,290, 8,590 and 7,650. All 15 groups use
// the same three.
constexpr std::array<u16, 3> TECHNO_DRIVE_SCORES = {0x244A, 0x218E, 0x1DE2};

// The runs fill 0x000 to 0x06F, the 45 generated records 0x070 to 0x1D7, and one last byte follows
// them. The rest of the 592 bytes stays 0.
constexpr std::array<u8, 592> BuildTechnoDriveImage()
{
  std::array<u8, 592> image = BuildImage<592>(std::array<ImageRun, 7>{{
    {0x000, {0x4D, 0x31, 0x33, 0x38, 0x4A, 0x50, 0x31, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00}, 16},
    {0x010, {0x00, 0x00, 0x00, 0x00, 0x00, 0x5E, 0x40, 0x12, 0xC0, 0x81, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x03}, 16},
    {0x020, {0x5E, 0x2A, 0x2A, 0x00, 0x01, 0x02, 0x4A, 0x24, 0x47, 0x4E, 0x54, 0x03, 0x04, 0x05, 0xEC, 0x22}, 16},
    {0x030, {0x45, 0x44, 0x40, 0x06, 0x07, 0x08, 0x8E, 0x21, 0x43, 0x53, 0x5D, 0x09, 0x0A, 0x0B, 0x30, 0x20}, 16},
    {0x040, {0x45, 0x4D, 0x5D, 0x0C, 0x0D, 0x0E, 0xD2, 0x1E, 0x37, 0x36, 0x35, 0x00, 0x01, 0x02, 0x74, 0x1D}, 16},
    {0x050, {0x48, 0x4F, 0x49, 0x03, 0x04, 0x05, 0x16, 0x1C, 0x5A, 0x49, 0x4E, 0x06, 0x07, 0x08, 0xB8, 0x1A}, 16},
    {0x060, {0x47, 0x45, 0x52, 0x09, 0x0A, 0x0B, 0x5A, 0x19, 0x54, 0x44, 0x23, 0x0C, 0x0D, 0x0E, 0x5A, 0x19}, 16},
  }});
  for (u32 group = 0; group < 15; group++)
  {
    for (u32 record = 0; record < 3; record++)
    {
      // Groups count from 0 here. Group 4, record 1 is the 14th record, at 0x070 + 13 * 8 = 0x0D8,
      // and takes name 1 * 3 + 1 = 4, the bytes 4B 2E 49.
      const u32 offset = TECHNO_DRIVE_RECORDS + (group * 3 + record) * 8;
      const std::array<u8, 3>& name = TECHNO_DRIVE_NAMES[(group / 3) * 3 + record];
      image[offset + 0] = name[0];
      image[offset + 1] = name[1];
      image[offset + 2] = name[2];
      // Low byte first: 0x218E is stored as 8E 21. Bytes 3, 6 and 7 of the record keep the 0 from
      // BuildImage.
      image[offset + 4] = static_cast<u8>(TECHNO_DRIVE_SCORES[record]);
      image[offset + 5] = static_cast<u8>(TECHNO_DRIVE_SCORES[record] >> 8);
    }
  }
  // The first byte after the last record, 0x070 + 45 * 8.
  image[0x1D8] = 0xEE;
  return image;
}
constexpr std::array<u8, 592> TECHNO_DRIVE_IMAGE = BuildTechnoDriveImage();

// A set without a file starts from its factory image, or from an erased EEPROM.
void SeedContents(BoardState& board)
{
  // Just the image's own range is overwritten; the cells around it keep the 0xFF that LoadEEPROM
  // put there, as does the whole array for a set with neither image.
  if (Decides(board.content, Decision::KartDuelImage))
    std::copy(KART_DUEL_IMAGE.begin(), KART_DUEL_IMAGE.end(), board.at28c16.begin() + KART_DUEL_IMAGE_OFFSET);
  else if (Decides(board.content, Decision::TechnoDriveImage))
    std::copy(TECHNO_DRIVE_IMAGE.begin(), TECHNO_DRIVE_IMAGE.end(), board.at28c16.begin());
}

// A file that exists but can't be used fails the load. It is not replaced with factory contents,
// so what it holds stays on disk.
bool ReadFile(BoardState& board, const ArcadePersistence::BoardFile& file, Error* error)
{
  if (!file.Loaded())
  {
    // The message about the size is used only when RefuseNotAFile has not already dealt with the
    // path.
    if (!ArcadePersistence::RefuseNotAFile(file, "Namco System 12 AT28C16", board.at28c16_path, error))
    {
      Error::SetStringFmt(error, "Namco System 12 AT28C16 '{}' has invalid size {}; expected {} or {} bytes.",
                          board.at28c16_path, file.size, AT28C16_CELLS, AT28C16_FILE_SIZE);
    }
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "LoadEEPROM",
                       "System12 AT28C16 malformed persistence path='{}' actual_size={} expected_size={} or {}",
                       board.at28c16_path, file.size, AT28C16_CELLS, AT28C16_FILE_SIZE);
    return false;
  }
  // With a file of the 2,048 EEPROM bytes alone, the 32 bytes after them keep the 0xFF set by
  // LoadEEPROM.
  std::copy(file.data.begin(), file.data.end(), board.at28c16.begin());
  // A file of the EEPROM alone is rewritten at full size at shutdown.
  board.at28c16_dirty = (file.size != AT28C16_FILE_SIZE);
  // Records the bytes as read, so a short file is noted at its short size and not as the padded
  // array.
  ArcadePersistence::RecordFile(board.at28c16_record, board.at28c16_path, file.data);
  return true;
}

// The new file is written at once, not at the first save, so a folder that can't be written to
// shows up while loading.
bool CreateFile(BoardState& board, Error* error)
{
  SeedContents(board);
  if (!ArcadePersistence::WriteSetFile(board.at28c16_folder, board.at28c16_path, board.at28c16))
  {
    Error::SetStringFmt(error, "Failed to create Namco System 12 AT28C16 persistence '{}'.", board.at28c16_path);
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "LoadEEPROM", "System12 AT28C16 persistence create failed set='{}' path='{}'",
                       board.content.set_name, board.at28c16_path);
    return false;
  }
  ArcadePersistence::RecordFile(board.at28c16_record, board.at28c16_path, board.at28c16);
  return true;
}

} // namespace

bool LoadEEPROM(BoardState& board, Error* error)
{
  board.at28c16_folder = Arcade::GetNVRAMPath(EmuFolders::DataRoot, board.content.set_name);
  board.at28c16_path = Path::Combine(board.at28c16_folder, "at28c16");
  board.at28c16_dirty = false;
  // Must come before the file is read or seeded, since both may fill just part of the array.
  board.at28c16.fill(0xFF);

  const ArcadePersistence::BoardFile file =
    ArcadePersistence::ReadBoardFile(board.at28c16_path, {AT28C16_CELLS, AT28C16_FILE_SIZE});
  const bool exists = file.Exists();
  // The choice rests on whether the file exists, not on whether it loaded: a file of the wrong
  // size goes to ReadFile and its error, never to CreateFile.
  if (!(exists ? ReadFile(board, file, error) : CreateFile(board, error)))
    return false;
  INFO_LOG("System12 AT28C16 {} set='{}' size={} path='{}'", exists ? "loaded" : "initialized", board.content.set_name,
           AT28C16_FILE_SIZE, board.at28c16_path);
  return true;
}

void SaveEEPROM(BoardState& board)
{
  // During a state load the flag is left set, so the contents are still written by a later call.
  if (!board.at28c16_dirty || System::IsArcadeStateLoadInProgress())
    return;
  Error error;
  if (!ArcadePersistence::WriteSetFile(board.at28c16_folder, board.at28c16_path, board.at28c16, &error))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "SaveEEPROM", "System12 AT28C16 save failed set='{}' path='{}'",
                       board.content.set_name, board.at28c16_path);
    // Returning here keeps the flag set, so the next save tries again; the record also still
    // describes the earlier file.
    ArcadePersistence::ReportSaveFailure(board.at28c16_path, error);
    return;
  }
  ArcadePersistence::RecordFile(board.at28c16_record, board.at28c16_path, board.at28c16);
  board.at28c16_dirty = false;
  INFO_LOG("System12 AT28C16 saved set='{}' path='{}'", board.content.set_name, board.at28c16_path);
}

} // namespace NamcoSystem12
