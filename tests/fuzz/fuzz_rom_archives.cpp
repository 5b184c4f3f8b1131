// ROM reads from an arbitrary file taken as a zip archive and as a 7z archive.
#include "core/arcade/arcade_rom_loader.h"

#include "common/error.h"
#include "common/file_system.h"

#include "common/log.h"

#include "support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>

// Stores the same input under a .zip and then a .7z name and asks each for a 16-byte a.bin. The
// read's outcome is ignored, so refusals count as normal and only a crash or sanitizer report
// stands out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Log::SetLogLevel(LOGLEVEL::None);
  static const auto folder = std::make_unique<TestSupport::TempDir>();
  const std::string base = folder->File("rom");
  ArcadeDatabase::ROMEntry rom;
  rom.name = "a.bin";
  rom.size = 16;
  for (const char* extension : {".zip", ".7z"})
  {
    const std::string path = base + extension;
    FileSystem::WriteBinaryFile(path.c_str(), data, size, nullptr);
    std::vector<u8> bytes;
    Error error;
    ArcadeROMLoader::ReadROMFromArchive(path, rom, bytes, &error);
    // Both paths are used again for the next input, so nothing cached under them may outlive this
    // one.
    ArcadeROMLoader::ClearArchiveCache();
    FileSystem::DeleteFile(path.c_str(), nullptr);
  }
  return 0;
}
