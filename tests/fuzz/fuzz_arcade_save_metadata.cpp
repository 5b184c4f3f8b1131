// Arcade save files as the save list and a slot change read them: the header checked against the
// file's size, the metadata block in place of the media path, and the rewrite under another slot.
// The first byte: bit 0 clear, the rest is a whole file; set, the rest is a metadata block that the
// target puts behind a valid header with a small screenshot and data section. Bit 1 asks for the
// save to be rewritten as slot (byte >> 2) % 12 - 1. The save folder also holds a valid save of the
// same set in slot 3. A metadata block that reads must read the same once written again; a rewrite
// either gives a save that reads with the new slot and name, or leaves the file as it was.
#include "core/arcade_save_state.h"
#include "core/emu_folders.h"
#include "core/save_state.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"

#include "support/temp_dir.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace ArcadeSaveState;

constexpr u8 WRAP_BLOCK = 1;
constexpr u8 REWRITE = 2;
constexpr const char* SAVE_NAME = "Game.slot05.sav";

bool SameMetadata(const Metadata& a, const Metadata& b)
{
  if (a.handler_id != b.handler_id || a.handler_state_version != b.handler_state_version || a.serial != b.serial ||
      a.title != b.title || a.content_title != b.content_title || a.config_fingerprint != b.config_fingerprint ||
      a.timestamp != b.timestamp || a.slot != b.slot || a.name != b.name || a.save_id != b.save_id ||
      a.cpu_execution_mode != b.cpu_execution_mode || a.nvram.size() != b.nvram.size())
  {
    return false;
  }
  for (size_t i = 0; i < a.nvram.size(); i++)
  {
    if (a.nvram[i].name != b.nvram[i].name || a.nvram[i].size != b.nvram[i].size || a.nvram[i].hash != b.nvram[i].hash)
      return false;
  }
  return true;
}

// A save file of the block behind a valid header, with a 4-byte screenshot and 8 bytes of data.
std::vector<u8> WrapBlock(std::span<const u8> block)
{
  SaveStateHeader header = {};
  header.magic = SaveStateHeader::ARCADE_MAGIC;
  header.version = 1;
  std::memcpy(header.title, "Game", 4);
  header.media_offset = sizeof(SaveStateHeader);
  header.media_length = static_cast<u32>(block.size());
  header.screenshot_width = 1;
  header.screenshot_height = 1;
  header.screenshot_size = 4;
  header.screenshot_offset = header.media_offset + header.media_length;
  header.data_compressed_size = 8;
  header.data_uncompressed_size = 8;
  header.data_offset = header.screenshot_offset + header.screenshot_size;
  std::vector<u8> file(sizeof(header));
  std::memcpy(file.data(), &header, sizeof(header));
  file.insert(file.end(), block.begin(), block.end());
  file.insert(file.end(), {1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17});
  return file;
}

Metadata ExampleMetadata(s32 slot)
{
  Metadata md;
  md.handler_id = "sony_zn";
  md.handler_state_version = 3;
  md.serial = "set";
  md.title = "Game";
  md.content_title = "Game";
  md.timestamp = 1700000000;
  md.slot = slot;
  md.name = slot == 0 ? "named" : "";
  md.save_id = {1, 2, 3};
  md.nvram = {{"eeprom", 128, {9}}, {"nvram", 8192, {8}}};
  md.cpu_execution_mode = 1;
  return md;
}

std::vector<u8> ExampleBlock(s32 slot)
{
  std::vector<u8> block;
  if (!SerializeMetadata(ExampleMetadata(slot), &block, nullptr))
    std::abort();
  return block;
}

void WriteFile(const std::string& path, std::span<const u8> bytes)
{
  if (!FileSystem::WriteBinaryFile(path.c_str(), bytes.data(), bytes.size(), nullptr))
    std::abort();
}

void WriteSeeds(const std::string& folder)
{
  FileSystem::CreateDirectory(folder.c_str(), true, nullptr);
  struct Seed
  {
    const char* name;
    u32 mode;
    s32 slot;
  };
  for (const Seed& s : {Seed{"block_slot", WRAP_BLOCK, 1}, Seed{"block_resume", WRAP_BLOCK | REWRITE, -1},
                        Seed{"block_named", WRAP_BLOCK | REWRITE | (4 << 2), 0}})
  {
    std::vector<u8> seed = {static_cast<u8>(s.mode)};
    const std::vector<u8> block = ExampleBlock(s.slot);
    seed.insert(seed.end(), block.begin(), block.end());
    WriteFile(folder + "/" + s.name, seed);
  }
  std::vector<u8> file = {REWRITE | (2 << 2)};
  const std::vector<u8> whole = WrapBlock(ExampleBlock(7));
  file.insert(file.end(), whole.begin(), whole.end());
  WriteFile(folder + "/whole_file", file);
}

const TestSupport::TempDir& Folder()
{
  static const auto folder = std::make_unique<TestSupport::TempDir>();
  return *folder;
}

void CheckBlock(std::span<const u8> block)
{
  Metadata md;
  Error error;
  if (!ParseMetadata(block, &md, &error))
  {
    if (error.GetDescription().empty())
      std::abort();
    return;
  }
  std::vector<u8> again;
  Metadata reread;
  if (!SerializeMetadata(md, &again, nullptr) || !ParseMetadata(again, &reread, nullptr) || !SameMetadata(md, reread))
    std::abort();
}

void Rewrite(const std::string& path, const Metadata& before, s32 slot)
{
  const std::optional<std::string> old_bytes = FileSystem::ReadFileToString(path.c_str(), nullptr);
  Error error;
  if (!RewriteSave(path, slot, "renamed", &error))
  {
    if (error.GetDescription().empty() || FileSystem::ReadFileToString(path.c_str(), nullptr) != old_bytes)
      std::abort();
    return;
  }
  Metadata after;
  if (!ReadMetadataFromFile(path.c_str(), &after, nullptr) || after.slot != slot || after.name != "renamed")
    std::abort();
  after.slot = before.slot;
  after.name = before.name;
  after.save_id = before.save_id;
  if (!SameMetadata(before, after))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  EmuFolders::SaveStates = Folder().Path();
  WriteFile(Folder().File("Game.slot03.sav"), WrapBlock(ExampleBlock(3)));
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  const u8 mode = data[0];
  const std::span<const u8> rest(data + 1, size - 1);
  if (mode & WRAP_BLOCK)
    CheckBlock(rest);
  const std::vector<u8> file = (mode & WRAP_BLOCK) ? WrapBlock(rest) : std::vector<u8>(rest.begin(), rest.end());
  const std::string path = Folder().File(SAVE_NAME);
  WriteFile(path, file);

  Metadata md;
  Error error;
  if (!ReadMetadataFromFile(path.c_str(), &md, &error))
  {
    if (error.GetDescription().empty())
      std::abort();
    return 0;
  }
  for (const SaveEntry& entry : GetSaveList(md.serial))
  {
    if (entry.metadata.slot < -1 || entry.metadata.slot > 10)
      std::abort();
  }
  if (mode & REWRITE)
    Rewrite(path, md, static_cast<s32>((mode >> 2) % 12) - 1);
  return 0;
}
