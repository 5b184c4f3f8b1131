// The GPU's own dumps of CPU-VRAM transfers: the debug copies and the texture-replacement dumps.
#include "core/gpu/gpu_fixture.h"
#include "support/temp_dir.h"

#include "core/emu_folders.h"
#include "core/gpu/gpu_texture_replacements.h"

#include "common/file_system.h"
#include "common/path.h"

#include "util/image.h"

#include <gtest/gtest.h>

namespace {

// Points the global dump folder at a temporary folder for the length of each test, so the files
// the GPU writes can be opened by name and no other run's dumps are counted.
class GPUTransferDumpTest : public GPUTest
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    m_saved_dumps = EmuFolders::Dumps;
    EmuFolders::Dumps = m_folder.Path();
  }
  void TearDown() override
  {
    TextureReplacements::Shutdown();
    EmuFolders::Dumps = m_saved_dumps;
    GPUTest::TearDown();
  }

  // An absent file gives a default-constructed Image instead of a failure here; the caller's size
  // checks then report it by name.
  static Image Load(const std::string& path)
  {
    Image image;
    FILE* fp = FileSystem::OpenCFile(path.c_str(), "rb", nullptr);
    if (fp)
    {
      EXPECT_TRUE(image.LoadFromFile(path.c_str(), fp)) << path;
      std::fclose(fp);
    }
    return image;
  }

  TestSupport::TempDir m_folder;
  std::string m_saved_dumps;
};

TEST_F(GPUTransferDumpTest, DebugCopiesAreNumberedImagesOfTheTransferredPixels)
{
  g_settings.debugging_dump_cpu_to_vram_copies = true;
  g_settings.debugging_dump_vram_to_cpu_copies = true;
  // Two pixels at (4, 5). The low half of a data word comes first, so 0x7FFF001F is red, then
  // white. The next upload puts black and green on the row below, and the last command reads the
  // first row back.
  GP0({0xA0000000, 0x00050004, 0x00010002, 0x7FFF001F});
  GP0({0xA0000000, 0x00060004, 0x00010002, 0x03E00000});
  GP0({0xC0000000, 0x00050004, 0x00010002});
  Drain();

  struct Case
  {
    const char* name;
    u32 pixels[2];
  };
  // Each direction numbers its files from 0. No source pixel has bit 15 set, yet the expected
  // alpha is 0xFF: these copies are written opaque.
  const Case cases[] = {
    {"cpu_to_vram_copy_0.png", {0xFF0000FF, 0xFFFFFFFF}},
    {"cpu_to_vram_copy_1.png", {0xFF000000, 0xFF00FF00}},
    {"vram_to_cpu_copy_0.png", {0xFF0000FF, 0xFFFFFFFF}},
  };
  for (const Case& c : cases)
  {
    const Image image = Load(m_folder.File(c.name));
    ASSERT_EQ(image.GetWidth(), 2u) << c.name;
    ASSERT_EQ(image.GetHeight(), 1u) << c.name;
    EXPECT_EQ(image.GetPixel(0, 0), c.pixels[0]) << c.name;
    EXPECT_EQ(image.GetPixel(1, 0), c.pixels[1]) << c.name;
  }
}

TEST_F(GPUTransferDumpTest, UploadsReachTheReplacementDumperFromTheThresholdsOn)
{
  g_settings.texture_replacements_dump_vram_writes = true;
  g_settings.texture_replacements_dump_vram_write_width_threshold = 2;
  g_settings.texture_replacements_dump_vram_write_height_threshold = 2;
  TextureReplacements::Reload("SLUS-00001");
  const std::string folder = Path::Combine(m_folder.File("textures"), "SLUS-00001");
  // Only the parent folder is made here; the serial's own folder is left to the dumper.
  ASSERT_TRUE(FileSystem::CreateDirectory(m_folder.File("textures").c_str(), false, nullptr));

  GP0({0xA0000000, 0, 0x00020001, 0x1111, 0x2222}); // 1 wide: below the threshold
  // 2x2 sits exactly on both thresholds, so they must count as inclusive.
  GP0({0xA0000000, 0, 0x00020002, 0x00010002, 0x00030004});
  Drain();

  std::vector<FileSystem::FindResult> files;
  FileSystem::FindFiles(folder.c_str(), "*.png", FileSystem::FindFlags::Files, &files);
  ASSERT_EQ(files.size(), 1u);
  // 0x00010002 unpacks to 2, 1 and 0x00030004 to 4, 3: the order in which the pixels are hashed.
  const u16 pixels[4] = {2, 1, 4, 3};
  EXPECT_EQ(Path::GetFileName(files[0].file_name),
            TextureReplacements::GetVRAMWriteTitle(TextureReplacements::HashVRAMWrite(2, 2, pixels)) + ".png");
}

} // namespace
