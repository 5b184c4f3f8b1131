/*
 * Checks how large a screenshot comes out, what reaches the disk when one is saved, and how usage
 * counters are averaged into text, all on a null device. UseDevice rebuilds the globals g_gpu and
 * g_gpu_device for a given texture limit and window, and ShowView then gives that GPU a picture.
 * The rebuild drops the picture, so a test that needs one has to show it again. Saves may run on
 * threads, which are joined before a file is read.
 */
#include "core/gpu/gpu_fixture.h"
#include "core/gpu/gpu_display/display_test_settings.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "util/gpu_device.h"
#include "util/image.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// False both for a file that cannot be read and for bytes that do not decode; in the first case
// the image is left untouched.
bool LoadImage(const std::string& path, Image* image)
{
  const std::optional<HeapByteArray> data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  return data.has_value() && image->LoadFromBuffer(path.c_str(), data->data(), data->size());
}

class GPUScreenshotTest : public GPUTest
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    GPUDisplayTests::ResetDisplaySettings();
    g_settings.display_aspect_ratio = DisplayAspectRatio::R4_3;
    UseDevice(16384);
  }

  void TearDown() override
  {
    // A screenshot thread could outlast the objects released below, so the join comes first. The
    // textures go before the device that created them.
    GPU::JoinScreenshotThreads();
    m_textures.clear();
    g_gpu.reset();
    g_gpu_device.reset();
    GPUTest::TearDown();
  }

  void UseDevice(u32 max_texture_size, u32 window_w = 1280, u32 window_h = 720)
  {
    // The GPU was given a raw pointer to the shown texture, and the textures come from the old
    // device, so they are released in that order before the device is replaced.
    g_gpu.reset();
    m_textures.clear();
    TestSupport::NullGPUDevice::Options options;
    options.max_texture_size = max_texture_size;
    g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>(options);
    ASSERT_TRUE(Device().CreateForTest());
    WindowInfo wi;
    wi.surface_width = window_w;
    wi.surface_height = window_h;
    Device().SetWindowInfo(wi);
    CreateGPU(false);
    // 320 x 240 shown as the whole display.
    g_settings.display_crop_mode = DisplayCropMode::Borders;
    GP1(0x08000001);
    // The horizontal range 0x260 to 0xC60 is 2560 clock ticks, 320 pixels at 8 ticks each; the
    // vertical range 16 to 256 is 240 lines.
    GP1(0x06000000 | 0x260 | (0xC60 << 12));
    GP1(0x07000000 | 16 | (256 << 10));
  }
  static TestSupport::NullGPUDevice& Device() { return static_cast<TestSupport::NullGPUDevice&>(*g_gpu_device); }

  // The texture is 64 x 64 whatever w and h are, as the size tests use only the view's numbers.
  // m_textures owns it because the GPU gets just a raw pointer.
  void ShowView(s32 w, s32 h)
  {
    m_textures.push_back(g_gpu_device->CreateTexture(64, 64, 1, 1, 1, GPUTexture::Type::Texture,
                                                     GPUTexture::Format::RGBA8));
    g_gpu->SetDisplayTexture(m_textures.back().get(), nullptr, 0, 0, w, h);
  }

  static std::pair<u32, u32> Size(DisplayScreenshotMode mode)
  {
    u32 w = 0, h = 0;
    GPUDisplayRect display, draw;
    g_gpu->CalculateScreenshotSize(mode, &w, &h, &display, &draw);
    return {w, h};
  }

  std::vector<std::unique_ptr<GPUTexture>> m_textures;
  TestSupport::TempDir m_dir;
};

TEST_F(GPUScreenshotTest, Sizes)
{
  using Mode = DisplayScreenshotMode;
  // The window 1280 x 720 draws the 4:3 picture 960 x 720.
  EXPECT_EQ(Size(Mode::InternalResolution), (std::pair<u32, u32>(1280, 720))); // empty display: the window
  struct Case
  {
    Mode mode;
    s32 view_w, view_h;
    u32 w, h;
  };
  // With a 4:3 picture, 320 x 480 needs 480 * 4 / 3 = 640 columns and 640 x 240 needs 640 * 3 / 4
  // = 480 lines: the side that falls short grows and the other stays.
  const Case cases[] = {
    {Mode::ScreenResolution, 640, 480, 1280, 720},
    {Mode::InternalResolution, 640, 480, 640, 480},
    {Mode::InternalResolution, 320, 480, 640, 480}, // a narrow view widens to the picture's shape
    {Mode::InternalResolution, 640, 240, 640, 480}, // a wide view grows taller
    {Mode::UncorrectedInternalResolution, 320, 480, 320, 480},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " " << c.view_w << "x" << c.view_h);
    ShowView(c.view_w, c.view_h);
    EXPECT_EQ(Size(c.mode), (std::pair<u32, u32>(c.w, c.h)));
  }

  // Beyond the device's largest texture both sides shrink by the same factor. A surfaceless device has no
  // draw rectangle, so the view's own shape is kept.
  UseDevice(8192, 0, 0);
  // The longer side is twice the limit of 8192, so both are halved and 2048 becomes 1024.
  ShowView(16384, 2048);
  EXPECT_EQ(Size(Mode::InternalResolution), (std::pair<u32, u32>(8192, 1024)));
  ShowView(2048, 16384);
  EXPECT_EQ(Size(Mode::InternalResolution), (std::pair<u32, u32>(1024, 8192)));
}

TEST_F(GPUScreenshotTest, FilesAreWrittenWholeOrNotAtAll)
{
  ShowView(64, 48);
  const std::string path = m_dir.File("shot.png");
  for (const bool on_thread : {false, true})
  {
    SCOPED_TRACE(on_thread);
    // On the first pass there is no file yet, so a failed delete is accepted. On the second the
    // delete must work, or the threaded save could pass on the file left by the first.
    ASSERT_TRUE(FileSystem::DeleteFile(path.c_str(), nullptr) || !on_thread);
    ASSERT_TRUE(g_gpu->RenderScreenshotToFile(path, DisplayScreenshotMode::UncorrectedInternalResolution, 85,
                                              on_thread, true));
    GPU::JoinScreenshotThreads();
    Image image;
    ASSERT_TRUE(LoadImage(path, &image));
    EXPECT_EQ(image.GetWidth(), 64u);
    EXPECT_EQ(image.GetHeight(), 48u);
    EXPECT_EQ(image.GetPixel(10, 10), 0xFF000000u); // the clear, made opaque
  }

  // A format the image writer does not know fails the save: an older file of that name survives and no
  // temporary file is left behind.
  const std::string bad = m_dir.File("shot.xyz");
  // The stream is a temporary that closes at the end of the statement, so the text is written out
  // before the save starts.
  std::ofstream(bad) << "older";
  EXPECT_FALSE(g_gpu->RenderScreenshotToFile(bad, DisplayScreenshotMode::UncorrectedInternalResolution, 85, false,
                                             false));
  std::ifstream in(bad);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "older");
  std::vector<FileSystem::FindResult> files;
  FileSystem::FindFiles(m_dir.Path().c_str(), "*", FileSystem::Files | FileSystem::HiddenFiles, &files);
  // These are shot.png from the loop and shot.xyz; hidden files are listed too, so that a hidden
  // temporary would raise the count.
  EXPECT_EQ(files.size(), 2u);

  // A folder that does not exist cannot be opened.
  EXPECT_FALSE(g_gpu->RenderScreenshotToFile(m_dir.File("missing/shot.png"),
                                             DisplayScreenshotMode::UncorrectedInternalResolution, 85, false, false));
  // Nothing shown and no window: nothing to take.
  UseDevice(16384, 0, 0);
  EXPECT_FALSE(g_gpu->RenderScreenshotToFile(path, DisplayScreenshotMode::InternalResolution, 85, false, false));
}

TEST_F(GPUScreenshotTest, StatisticsAverageAndFormat)
{
  // Each pass is one three-word VRAM fill of 16 x 1 pixels. The totals are chosen to show that
  // averages round up: 61 fills over 60 frames give 2, 121 draws give 3, and 1500 bytes a frame
  // give 2 KB.
  for (int i = 0; i < 61; i++)
  {
    GP0(0x02000000);
    GP0(0);
    GP0(0x00010010);
  }
  Drain();
  GPUDevice::GetStatistics().num_draws = 121;
  GPUDevice::GetStatistics().buffer_streamed = 60 * 1500;
  GPUDevice::GetStatistics().num_uploads = 60;
  g_gpu->UpdateStatistics(60);
  EXPECT_EQ(g_gpu->GetStatistics().writes, 2u);
  EXPECT_EQ(g_gpu->GetStatistics().draws, 3u);
  EXPECT_EQ(g_gpu->GetStatsString(), "Vulkan SW | 0 P | 0 R | 0 C | 2 W");
  EXPECT_EQ(g_gpu->GetMemoryStatsString(), "0 MB VRAM | 2 KB STR | 0 TC | 1 TU");
  EXPECT_EQ(GPUDevice::GetStatistics().num_draws, 0u);

  // The first update cleared the counters, so a second one with no work in between reports zero.
  g_gpu->UpdateStatistics(60);
  EXPECT_EQ(g_gpu->GetStatistics().writes, 0u);
}

} // namespace
