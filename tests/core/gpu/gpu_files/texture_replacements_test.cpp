// Texture replacements in temporary folders: the scan and its index, hostile serials, the image
// cache, and dumps named after the upload's XXH3-128 as Debian's xxhsum computes it.
#include "support/run_command.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "core/emu_folders.h"
#include "core/gpu/gpu_texture_replacements.h"
#include "core/settings.h"

#include "common/file_system.h"
#include "common/path.h"

#include "util/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using TextureReplacements::VRAMWriteHash;

constexpr const char* SERIAL = "SLUS-00001";

// Matches the start of a message only, so a count can show that a scan or a decode ran exactly as
// often as expected, which a plain Contains cannot.
size_t CountMessages(const TestSupport::LogRecorder& log, std::string_view prefix)
{
  const std::vector<std::string> messages = log.Messages();
  return static_cast<size_t>(
    std::count_if(messages.begin(), messages.end(), [&](const std::string& m) { return m.starts_with(prefix); }));
}

// Gives each test its own replacement and dump folders under one temporary root, plus a fixed set
// of replacement settings. Folders and settings are globals that the replacement code reads, so
// they are saved first and put back afterwards.
class TextureReplacementsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_settings = g_settings;
    m_saved_textures = EmuFolders::Textures;
    m_saved_dumps = EmuFolders::Dumps;
    EmuFolders::Textures = m_root.File("textures");
    EmuFolders::Dumps = m_root.File("dump");
    // Only the "textures" level is made; the folder for a serial is left to the dumper.
    ASSERT_TRUE(FileSystem::CreateDirectory(Path::Combine(EmuFolders::Dumps, "textures").c_str(), true, nullptr));
    g_settings.texture_replacements_enable_vram_write_replacements = true;
    g_settings.texture_replacements_preload_textures = false;
    g_settings.texture_replacements_dump_vram_writes = true;
    g_settings.texture_replacements_dump_vram_write_force_alpha_channel = true;
    // Makes 128x128 the smallest upload that is dumped, the size the tests use.
    g_settings.texture_replacements_dump_vram_write_width_threshold = 128;
    g_settings.texture_replacements_dump_vram_write_height_threshold = 128;
  }

  void TearDown() override
  {
    // The index and image cache are global too. Without this a later test that reloads the same
    // serial would skip its scan and see this test's files.
    TextureReplacements::Shutdown();
    EmuFolders::Textures = m_saved_textures;
    EmuFolders::Dumps = m_saved_dumps;
    g_settings = m_saved_settings;
  }

  // A small valid image under the game's replacement folder.
  std::string AddReplacement(const std::string& relative_path)
  {
    return WriteImage(Path::Combine(Path::Combine(EmuFolders::Textures, SERIAL), relative_path));
  }
  // Writes a 2x3 opaque green image, making any parent folders, in the format the extension asks
  // for. The path is returned unchanged so that a test can compare it with what the index gives
  // back.
  static std::string WriteImage(const std::string& path)
  {
    EXPECT_TRUE(FileSystem::CreateDirectory(std::string(Path::GetDirectory(path)).c_str(), true, nullptr));
    EXPECT_TRUE(Image(2, 3, std::vector<u32>(6, 0xFF00FF00u)).SaveToFileName(path.c_str())) << path;
    return path;
  }

  // Lists hidden files as well, so a stray temporary file left beside a dump would show up. The
  // names are sorted because the order of a folder listing is not fixed.
  std::vector<std::string> Dumps(const std::string& serial = SERIAL) const
  {
    std::vector<FileSystem::FindResult> files;
    FileSystem::FindFiles(Path::Combine(Path::Combine(EmuFolders::Dumps, "textures"), serial).c_str(), "*",
                          FileSystem::FindFlags::Files | FileSystem::FindFlags::HiddenFiles, &files);
    std::vector<std::string> names;
    for (const FileSystem::FindResult& file : files)
      names.emplace_back(Path::GetFileName(file.file_name));
    std::sort(names.begin(), names.end());
    return names;
  }

  TestSupport::TempDir m_root;
  Settings m_saved_settings;
  std::string m_saved_textures;
  std::string m_saved_dumps;
};

// A title is "vram-write-" and 32 hex digits, 43 characters in all: the high half of the hash,
// then the low half. Digits and extension may be in either case and subfolders are searched, but
// the prefix must be lower case.
TEST_F(TextureReplacementsTest, ScanIndexesFullHashTitlesOnlyAndKeepsTheFirstOfDuplicates)
{
  const std::string mixed = AddReplacement("vram-write-0123456789ABCDEFfedcba9876543210.PNG");
  const std::string nested = AddReplacement("sub/deeper/vram-write-00000000000000020000000000000001.webp");
  // These two titles differ only in letter case and extension, so they give one hash. The .jpg is
  // both written first and first in byte order ('A' before 'a'), so it is the one expected to
  // stay.
  const std::string first_duplicate = AddReplacement("vram-write-00000000000000AA00000000000000BB.jpg");
  const std::string second_duplicate = AddReplacement("vram-write-00000000000000aa00000000000000bb.png");
  for (const char* ignored : {"vram-write-0123456789ABCDEF000000000000004.png",   // 42 characters
                              "vram-write-0123456789ABCDEF00000000000000005.png", // 44 characters
                              "vram-write-0123456789ABCDEF0000000000000006.jpeg",
                              "vram-write-0123456789ABCDEF0000000000000007.bmp",
                              "vram-write-0123456789ABCDEG0000000000000008.png", // a half cut short by a non-digit
                              "vram-write-00000000000000080000000000000x08.png",
                              "VRAM-WRITE-0123456789ABCDEF0000000000000009.png", "notes.txt"})
    ASSERT_TRUE(FileSystem::WriteStringToFile(
      Path::Combine(Path::Combine(EmuFolders::Textures, SERIAL), ignored).c_str(), "not indexed", nullptr));

  TestSupport::LogRecorder log;
  TextureReplacements::Reload(SERIAL);
  // Four files have valid titles, but the duplicates share a hash, which leaves three entries.
  EXPECT_TRUE(log.Contains("Found 3 replacement VRAM writes for 'SLUS-00001'"));
  EXPECT_TRUE(log.Contains("Duplicate VRAM write replacement: '" + first_duplicate + "' and '" + second_duplicate + "'"));

  struct Case
  {
    VRAMWriteHash hash;
    std::optional<std::string> path;
  };
  // The initialiser takes the low half first, the reverse of the title: {1, 2} is the title ending
  // in 1 whose first sixteen digits end in 2. In the last case, reading "0123456789ABCDEG" up to
  // the G would give 0x0123456789ABCDE.
  const Case cases[] = {
    {{0xFEDCBA9876543210ull, 0x0123456789ABCDEFull}, mixed},
    {{1, 2}, nested},
    {{0xBB, 0xAA}, first_duplicate},
    {{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull}, std::nullopt}, // halves swapped
    {{0x8, 0x0123456789ABCDEull}, std::nullopt},                     // what a partly read title would give
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextureReplacements::GetVRAMReplacement(c.hash), c.path) << c.hash.high << "/" << c.hash.low;

  // The same serial again does not scan again.
  TextureReplacements::Reload(SERIAL);
  EXPECT_EQ(CountMessages(log, "Found "), 1u);
}

TEST_F(TextureReplacementsTest, SerialsThatCannotNameOneFolderDisableScanAndDump)
{
  // Replacement files where a serial escaping its folder would find them.
  WriteImage(Path::Combine(EmuFolders::Textures, "vram-write-00000000000000000000000000000001.png"));
  // Where "../escape" would lead when joined to the textures folder.
  WriteImage(m_root.File("escape/vram-write-00000000000000000000000000000001.png"));
  // Large enough to pass both dump thresholds, so only the rejected serial can keep it from being
  // written.
  const std::vector<u16> upload(128 * 128, 0x1234);
  // "SLUS..1" holds no separator and would stay inside the folder, yet it is refused as well: two
  // dots in a row are enough.
  for (const char* serial : {"..", "../escape", "a/b", "SLUS..1", "/"})
  {
    SCOPED_TRACE(serial);
    TestSupport::LogRecorder log;
    TextureReplacements::Reload(serial);
    EXPECT_TRUE(log.Contains(std::string("Serial '") + serial +
                             "' cannot name a folder: texture replacements and dumps are disabled."));
    // {1, 0} is the hash in both planted titles, so a scan that reached either file would find it.
    EXPECT_EQ(TextureReplacements::GetVRAMReplacement({1, 0}), std::nullopt);
    TextureReplacements::DumpVRAMWrite(128, 128, upload.data());
    TextureReplacements::Shutdown();
  }

  // Searches the whole temporary root, not just the dump folder, so a dump that escaped to another
  // place under it also raises the count.
  std::vector<FileSystem::FindResult> files;
  FileSystem::FindFiles(m_root.Path().c_str(), "*", FileSystem::FindFlags::Files | FileSystem::FindFlags::Recursive,
                        &files);
  EXPECT_EQ(files.size(), 2u) << "only the two replacement files exist";

  // No game: nothing indexed or dumped, and nothing to warn about.
  TestSupport::LogRecorder log;
  TextureReplacements::Reload("");
  TextureReplacements::DumpVRAMWrite(128, 128, upload.data());
  EXPECT_EQ(CountMessages(log, "Serial"), 0u);
  // With an empty serial the path is the dump's "textures" folder itself, where a dump without a
  // serial folder would land.
  EXPECT_EQ(Dumps(""), std::vector<std::string>());
}

TEST_F(TextureReplacementsTest, ImagesAreDecodedOnceAndFreedWhenNoLongerIndexed)
{
  const std::string good = AddReplacement("vram-write-00000000000000000000000000000001.png");
  const std::string huge = Path::Combine(Path::Combine(EmuFolders::Textures, SERIAL),
                                         "vram-write-00000000000000000000000000000002.png");
  // A well-formed PNG, 16385 pixels wide, that the loader is expected to refuse. Pillow writes it,
  // so the test needs a Python that has that library.
  RunCommand(std::string(PYTHON3) + " -c \"from PIL import Image; Image.new('RGB', (16385, 1)).save('" + huge + "')\"");
  // Without this check a failed command would go unnoticed: the missing file would also give the
  // "Failed to load" message expected below.
  ASSERT_TRUE(FileSystem::FileExists(huge.c_str()));

  TestSupport::LogRecorder log;
  g_settings.texture_replacements_preload_textures = true;
  TextureReplacements::Reload(SERIAL);
  EXPECT_TRUE(log.Contains("Loaded 'vram-write-00000000000000000000000000000001.png': 2x3"));
  EXPECT_EQ(CountMessages(log, "Failed to load 'vram-write-00000000000000000000000000000002.png'"), 1u);

  // Cached from the preload; a failure is not cached and is tried again.
  const Image* image = TextureReplacements::LoadTexture(good);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 2u);
  // (1, 2) is the last pixel of the 2x3 image, so the whole of it was decoded.
  EXPECT_EQ(image->GetPixel(1, 2), 0xFF00FF00u);
  EXPECT_EQ(TextureReplacements::LoadTexture(huge), nullptr);
  EXPECT_EQ(CountMessages(log, "Loaded "), 1u);
  EXPECT_EQ(CountMessages(log, "Failed to load "), 2u);

  // Replacements off: the index empties and the next rebuild frees the image, so it is decoded again.
  g_settings.texture_replacements_enable_vram_write_replacements = false;
  // With preloading off, a second "Loaded " message can only come from the LoadTexture call below.
  g_settings.texture_replacements_preload_textures = false;
  // Rebuilds the index for the current serial. The pointer held in image must not be used after
  // this call, since the cache entry behind it is freed.
  TextureReplacements::FindTextures();
  EXPECT_EQ(TextureReplacements::GetVRAMReplacement({1, 0}), std::nullopt);
  // Loading goes by path, so it works although the file is no longer in the index.
  ASSERT_NE(TextureReplacements::LoadTexture(good), nullptr);
  EXPECT_EQ(CountMessages(log, "Loaded "), 2u);
}

TEST_F(TextureReplacementsTest, DumpsAreNamedByTheUploadsHashAndNeverOverwritten)
{
  TextureReplacements::Reload(SERIAL);
  std::vector<u16> upload(128 * 128);
  for (size_t i = 0; i < upload.size(); i++)
    upload[i] = static_cast<u16>(i * 40503u);
  // Black with bit 15 set and white with it clear. Forced alpha makes both opaque; alpha taken
  // from bit 15 leaves the white one at 0x00FFFFFF.
  upload[0] = 0x8000;
  upload[1] = 0x7FFF;

  // One side short of its threshold is enough to rule an upload out.
  EXPECT_FALSE(TextureReplacements::ShouldDumpVRAMWrite(127, 128));
  EXPECT_FALSE(TextureReplacements::ShouldDumpVRAMWrite(128, 127));
  EXPECT_TRUE(TextureReplacements::ShouldDumpVRAMWrite(128, 128));

  // The name is xxhsum's XXH128 of the raw little-endian pixels, in upper case.
  const std::string raw = m_root.File("upload.raw");
  ASSERT_TRUE(FileSystem::WriteBinaryFile(raw.c_str(), upload.data(), upload.size() * 2, nullptr));
  // The digest leads the output line, and 128 bits are 32 hex digits.
  std::string digest = RunCommand(std::string(XXHSUM) + " -H2 " + raw).substr(0, 32);
  std::transform(digest.begin(), digest.end(), digest.begin(), [](char c) { return std::toupper(c); });
  const std::string name = "vram-write-" + digest + ".png";

  TestSupport::LogRecorder log;
  TextureReplacements::DumpVRAMWrite(128, 128, upload.data());
  EXPECT_EQ(Dumps(), std::vector<std::string>{name});
  EXPECT_TRUE(log.Contains("Dumping 128x128 VRAM write to '" + name + "'"));

  const std::string path = Path::Combine(Path::Combine(Path::Combine(EmuFolders::Dumps, "textures"), SERIAL), name);
  Image dumped;
  FILE* fp = FileSystem::OpenCFile(path.c_str(), "rb", nullptr);
  ASSERT_NE(fp, nullptr);
  ASSERT_TRUE(dumped.LoadFromFile(path.c_str(), fp));
  std::fclose(fp);
  EXPECT_EQ(dumped.GetPixel(0, 0), 0xFF000000u);
  EXPECT_EQ(dumped.GetPixel(1, 0), 0xFFFFFFFFu);

  // An existing dump stays as it is; without forced alpha, bit 15 gives the alpha.
  ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), "kept", nullptr));
  TextureReplacements::DumpVRAMWrite(128, 128, upload.data());
  EXPECT_EQ(FileSystem::ReadFileToString(path.c_str(), nullptr), "kept");

  g_settings.texture_replacements_dump_vram_write_force_alpha_channel = false;
  // One changed bit gives another hash and so a second file; with the old pixels the existing dump
  // would block the write. Pixels 0 and 1, checked below, stay as they were.
  upload[2] ^= 1;
  TextureReplacements::DumpVRAMWrite(128, 128, upload.data());
  const std::vector<std::string> dumps = Dumps();
  ASSERT_EQ(dumps.size(), 2u);
  // Which name sorts first depends on the hashes, so the new dump is picked as the one that is not
  // the first.
  const std::string other = Path::Combine(Path::GetDirectory(path), dumps[0] == name ? dumps[1] : dumps[0]);
  fp = FileSystem::OpenCFile(other.c_str(), "rb", nullptr);
  ASSERT_NE(fp, nullptr);
  ASSERT_TRUE(dumped.LoadFromFile(other.c_str(), fp));
  std::fclose(fp);
  EXPECT_EQ(dumped.GetPixel(0, 0), 0xFF000000u);
  EXPECT_EQ(dumped.GetPixel(1, 0), 0x00FFFFFFu);

  // A dump moved into the replacement folder replaces that very upload.
  const std::string replacement = AddReplacement(std::string(Path::GetFileName(other)));
  // Reload would skip the scan for an unchanged serial, so the rebuild is asked for directly.
  TextureReplacements::FindTextures();
  EXPECT_EQ(TextureReplacements::GetVRAMReplacement(TextureReplacements::HashVRAMWrite(128, 128, upload.data())),
            replacement);
}

} // namespace
