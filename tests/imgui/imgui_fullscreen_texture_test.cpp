// The fullscreen toolkit's texture cache, loader thread and start-up, on the recording device, with
// images the tests write into a resources folder and a folder of covers of their own.
#include "support/gl_device.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "core/emu_folders.h"

#include "util/gpu_device.h"
#include "util/image.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"

#include "common/file_system.h"
#include "common/path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using TestSupport::LogRecorder;

constexpr const char* PLACEHOLDER = "images/placeholder.png";
constexpr u32 PLACEHOLDER_SIZE = 4;

void WriteImage(const std::string& path, u32 width, u32 height)
{
  std::vector<u32> pixels(static_cast<size_t>(width) * height, 0xFF336699u);
  ASSERT_TRUE(Image(width, height, std::move(pixels)).SaveToFileName(path.c_str())) << path;
}

void WriteGarbage(const std::string& path)
{
  std::string bytes(300, '\0');
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = static_cast<char>((i * 7919u + 13u) >> 3);
  ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), bytes, nullptr)) << path;
}

// Waits for the loader thread to have finished `count` images and logged every one of `lines`.
void WaitForLoader(u32 count, const LogRecorder& log, const std::vector<std::string>& lines = {})
{
  const auto done = [&] {
    if (ImGuiFullscreen::GetLoadedTextureCount() < count)
      return false;
    for (const std::string& line : lines)
    {
      if (log.CountContaining(line) == 0)
        return false;
    }
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(done()) << "the loader thread did not finish";
}

bool HasSize(const GPUTexture* texture, u32 width, u32 height)
{
  return texture && texture->GetWidth() == width && texture->GetHeight() == height;
}

class FullscreenTextureTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_resources = EmuFolders::Resources;
    EmuFolders::Resources = m_resources.Path();
    ASSERT_TRUE(FileSystem::CreateDirectory(m_resources.File("images").c_str(), false, nullptr));
    WriteImage(m_resources.File(PLACEHOLDER), PLACEHOLDER_SIZE, PLACEHOLDER_SIZE);

    auto device = std::make_unique<TestSupport::NullGPUDevice>();
    ASSERT_TRUE(device->CreateForTest());
    m_device = device.get();
    g_gpu_device = std::move(device);
  }

  void TearDown() override
  {
    ImGuiFullscreen::Shutdown();
    TestSupport::DestroyGPUDevice();
    EmuFolders::Resources = m_saved_resources;
  }

  // The placeholder without the loader thread, so that queued requests stay where they are.
  void LoadPlaceholderOnly() { ASSERT_TRUE(ImGuiFullscreen::LoadPlaceholderTexture(PLACEHOLDER)); }
  GPUTexture* Placeholder() { return ImGuiFullscreen::GetPlaceholderTexture(); }

  std::string Cover(const std::string& name) const { return m_covers.File(name); }

  TestSupport::TempDir m_resources;
  TestSupport::TempDir m_covers;
  TestSupport::NullGPUDevice* m_device = nullptr;
  std::string m_saved_resources;
};

TEST_F(FullscreenTextureTest, TheNewNameEvictsExactlyTheLeastRecentlyUsed)
{
  LoadPlaceholderOnly();
  ImGuiFullscreen::TextureCache& cache = ImGuiFullscreen::GetTextureCache();
  // Names in the opposite order of their use, so that name order cannot pass for age.
  const auto name = [](int i) { return fmt::format("/covers/{:03}.png", 999 - i); };
  for (int i = 0; i < 128; i++)
    ImGuiFullscreen::GetCachedTextureAsync(name(i));
  ASSERT_EQ(cache.GetSize(), 128u);

  // A hit through either lookup protects the entry.
  ImGuiFullscreen::GetCachedTexture(name(0));
  ImGuiFullscreen::GetCachedTextureAsync(name(1));
  ImGuiFullscreen::GetCachedTextureAsync(name(128));
  EXPECT_EQ(cache.GetSize(), 128u);
  EXPECT_FALSE(cache.Contains(name(2)));
  for (int i : {0, 1, 3, 127, 128})
    EXPECT_TRUE(cache.Contains(name(i))) << name(i);

  ImGuiFullscreen::GetCachedTexture(name(129));
  EXPECT_EQ(cache.GetSize(), 128u);
  EXPECT_FALSE(cache.Contains(name(3)));
  EXPECT_TRUE(cache.Contains(name(4)));

  cache.Evict(2);
  EXPECT_FALSE(cache.Contains(name(4)));
  EXPECT_FALSE(cache.Contains(name(5)));
  EXPECT_EQ(cache.GetSize(), 126u);
}

TEST_F(FullscreenTextureTest, ARepeatedAsynchronousMissIsQueuedOnce)
{
  // Without a placeholder the lookups give null.
  EXPECT_EQ(ImGuiFullscreen::GetCachedTextureAsync(Cover("early.png")), nullptr);
  ImGuiFullscreen::GetTextureCache().Clear();

  LoadPlaceholderOnly();
  GPUTexture* placeholder = ImGuiFullscreen::GetCachedTextureAsync(Cover("a.png"));
  EXPECT_TRUE(HasSize(placeholder, PLACEHOLDER_SIZE, PLACEHOLDER_SIZE));
  EXPECT_EQ(ImGuiFullscreen::GetCachedTextureAsync(Cover("a.png")), placeholder);
  EXPECT_EQ(ImGuiFullscreen::GetPendingTextureRequestCount(), 2u); // "early.png" and "a.png"
}

TEST_F(FullscreenTextureTest, ImagesLoadFromFilesAndResourcesAndFailuresKeepThePlaceholder)
{
  WriteImage(Cover("cover.png"), 8, 8);
  WriteImage(Cover("cover.jpg"), 10, 6);
  WriteImage(Cover("cover.webp"), 12, 4);
  WriteGarbage(Cover("damaged.png"));
  WriteImage(m_resources.File("images/tile.png"), 6, 6);
  WriteGarbage(m_resources.File("images/damaged.png"));
  // A relative name is never a file, even where one of that name exists.
  WriteImage(m_covers.File("relative.png"), 9, 9);

  struct Case
  {
    std::string name;
    u32 width, height;  // 0: the placeholder stays
    std::string error;  // the loader's line, when it fails
  };
  const Case cases[] = {
    {Cover("cover.png"), 8, 8, {}},
    {Cover("cover.jpg"), 10, 6, {}},
    {Cover("cover.webp"), 12, 4, {}},
    {"images/tile.png", 6, 6, {}},
    {Cover("damaged.png"), 0, 0, fmt::format("Failed to read texture file '{}'", Cover("damaged.png"))},
    {Cover("missing.png"), 0, 0, fmt::format("Failed to open texture file '{}': ", Cover("missing.png"))},
    {"images/damaged.png", 0, 0, "Failed to read texture resource 'images/damaged.png'"},
    {"images/missing.png", 0, 0, "Failed to open texture resource 'images/missing.png'"},
    {"relative.png", 0, 0, "Failed to open texture resource 'relative.png'"},
  };

  LogRecorder log;
  ASSERT_TRUE(ImGuiFullscreen::Initialize(PLACEHOLDER));
  GPUTexture* placeholder = Placeholder();
  std::vector<std::string> errors;
  u32 loaded = 0;
  for (const Case& c : cases)
  {
    EXPECT_EQ(ImGuiFullscreen::GetCachedTextureAsync(c.name), placeholder) << c.name;
    loaded += (c.width != 0) ? 1 : 0;
    if (!c.error.empty())
      errors.push_back(c.error);
  }
  WaitForLoader(loaded, log, errors);
  ImGuiFullscreen::UploadPendingTextures();
  EXPECT_EQ(ImGuiFullscreen::GetLoadedTextureCount(), 0u);

  for (const Case& c : cases)
  {
    GPUTexture* texture = ImGuiFullscreen::GetCachedTextureAsync(c.name);
    if (c.width == 0)
      EXPECT_EQ(texture, placeholder) << c.name;
    else
      EXPECT_TRUE(HasSize(texture, c.width, c.height)) << c.name;
  }
  for (const std::string& error : errors)
  {
    const auto it = std::find_if(log.Entries().begin(), log.Entries().end(),
                                 [&](const LogRecorder::Entry& e) { return e.message.starts_with(error); });
    ASSERT_NE(it, log.Entries().end()) << error;
    EXPECT_EQ(it->channel, "ImGuiFullscreen");
    EXPECT_EQ(it->function, "LoadTextureImage");
    EXPECT_EQ(it->level, LOGLEVEL::Error);
  }

  // The synchronous lookup caches a failure as the placeholder and does not try again.
  const std::string damaged_line = fmt::format("Failed to read texture file '{}'", Cover("damaged.png"));
  ImGuiFullscreen::GetTextureCache().Remove(Cover("damaged.png"));
  EXPECT_EQ(ImGuiFullscreen::GetCachedTexture(Cover("damaged.png")), placeholder);
  EXPECT_EQ(ImGuiFullscreen::GetCachedTexture(Cover("damaged.png")), placeholder);
  EXPECT_EQ(log.CountContaining(damaged_line), 2u);
  EXPECT_TRUE(HasSize(ImGuiFullscreen::GetCachedTexture("relative.png"), PLACEHOLDER_SIZE, PLACEHOLDER_SIZE));
}

TEST_F(FullscreenTextureTest, ARemovedNameIsLoadedAgainAndItsTextureGoesBackToThePool)
{
  WriteImage(Cover("badge.png"), 8, 8);
  LogRecorder log;
  ASSERT_TRUE(ImGuiFullscreen::Initialize(PLACEHOLDER));
  GPUTexture* placeholder = Placeholder();
  ImGuiFullscreen::GetCachedTextureAsync(Cover("badge.png"));
  WaitForLoader(1, log);
  ImGuiFullscreen::UploadPendingTextures();
  ASSERT_TRUE(HasSize(ImGuiFullscreen::GetCachedTextureAsync(Cover("badge.png")), 8, 8));
  const u32 created = m_device->GetCreatedTextureCount();

  ImGuiFullscreen::InvalidateCachedTexture(Cover("badge.png"));
  EXPECT_FALSE(ImGuiFullscreen::GetTextureCache().Contains(Cover("badge.png")));
  EXPECT_EQ(ImGuiFullscreen::GetCachedTextureAsync(Cover("badge.png")), placeholder);
  WaitForLoader(1, log);
  ImGuiFullscreen::UploadPendingTextures();
  EXPECT_TRUE(HasSize(ImGuiFullscreen::GetCachedTextureAsync(Cover("badge.png")), 8, 8));
  // The new texture is the old one, taken back out of the device's pool.
  EXPECT_EQ(m_device->GetCreatedTextureCount(), created);

  // Removing a name that is not cached changes nothing.
  ImGuiFullscreen::InvalidateCachedTexture(Cover("other.png"));
  EXPECT_EQ(ImGuiFullscreen::GetTextureCache().GetSize(), 1u);
}

TEST_F(FullscreenTextureTest, ATextureTheDeviceRefusesLeavesThePlaceholder)
{
  WriteImage(Cover("wide.png"), 13, 2);
  m_device->GetOptions().refused_texture_width = 13;
  LogRecorder log;
  ASSERT_TRUE(ImGuiFullscreen::Initialize(PLACEHOLDER));
  GPUTexture* placeholder = Placeholder();
  ImGuiFullscreen::GetCachedTextureAsync(Cover("wide.png"));
  WaitForLoader(1, log);
  ImGuiFullscreen::UploadPendingTextures();
  EXPECT_EQ(ImGuiFullscreen::GetCachedTextureAsync(Cover("wide.png")), placeholder);
  ASSERT_EQ(log.CountContaining("failed to create 13x2 texture for resource"), 1u);

  const Image wide(13, 2, std::vector<u32>(26, 0xFFFFFFFFu));
  EXPECT_EQ(ImGuiFullscreen::CreateTextureFromImage(wide), nullptr);
  const Image preview(16, 12, std::vector<u32>(16 * 12, 0xFF0000FFu));
  const std::unique_ptr<GPUTexture> texture = ImGuiFullscreen::CreateTextureFromImage(preview);
  ASSERT_TRUE(HasSize(texture.get(), 16, 12));
  EXPECT_EQ(texture->GetFormat(), GPUTexture::Format::RGBA8);
  EXPECT_EQ(texture->GetType(), GPUTexture::Type::Texture);

  struct Line
  {
    const char* message;
    const char* function;
  };
  for (const Line& line : {Line{"failed to create 13x2 texture for resource", "UploadTexture"},
                           Line{"Failed to upload 13x2 RGBA8Image to GPU", "CreateTextureFromImage"}})
  {
    const auto it = std::find_if(log.Entries().begin(), log.Entries().end(),
                                 [&](const LogRecorder::Entry& e) { return e.message == line.message; });
    ASSERT_NE(it, log.Entries().end()) << line.message;
    EXPECT_EQ(it->function, line.function);
    EXPECT_EQ(it->level, LOGLEVEL::Error);
  }
}

TEST_F(FullscreenTextureTest, StartUpNeedsThePlaceholderAndRunsOnce)
{
  LogRecorder log;
  EXPECT_FALSE(ImGuiFullscreen::Initialize("images/absent.png"));
  EXPECT_FALSE(ImGuiFullscreen::IsTextureLoaderRunning());
  const auto it = std::find_if(log.Entries().begin(), log.Entries().end(), [](const LogRecorder::Entry& e) {
    return e.message == "Missing placeholder texture 'images/absent.png', cannot continue";
  });
  ASSERT_NE(it, log.Entries().end());
  EXPECT_EQ(it->function, "Initialize");
  EXPECT_TRUE(log.Contains("Failed to open texture resource 'images/absent.png'"));
  // Nothing to wait for.
  ImGuiFullscreen::Shutdown();

  ImGuiFullscreen::s_row_highlighted = ImGuiFullscreen::s_row_highlighted_last_frame = true;
  ASSERT_TRUE(ImGuiFullscreen::Initialize(PLACEHOLDER));
  EXPECT_TRUE(ImGuiFullscreen::IsTextureLoaderRunning());
  EXPECT_FALSE(ImGuiFullscreen::s_row_highlighted || ImGuiFullscreen::s_row_highlighted_last_frame);
  EXPECT_EQ(ImGuiFullscreen::GetQueuedFocusResetType(), ImGuiFullscreen::FocusResetType::ViewChanged);

  // A second start without a shutdown is refused and leaves the running toolkit as it is.
  EXPECT_FALSE(ImGuiFullscreen::Initialize(PLACEHOLDER));
  EXPECT_TRUE(log.Contains("The fullscreen toolkit is already initialized."));
  EXPECT_TRUE(ImGuiFullscreen::IsTextureLoaderRunning());
  EXPECT_NE(Placeholder(), nullptr);

  ImGuiFullscreen::Shutdown();
  EXPECT_FALSE(ImGuiFullscreen::IsTextureLoaderRunning());
  EXPECT_EQ(ImGuiFullscreen::GetTextureCache().GetSize(), 0u);
  EXPECT_EQ(ImGuiFullscreen::LoadTexture("images/absent.png"), nullptr);
}

// The images the program ships decode.
TEST(FullscreenTextureResources, ThePlaceholderAndTheNoSavePictureDecode)
{
  for (const char* name : {"images/placeholder.png", "no-save.png"})
  {
    const std::string path = Path::Combine(VORLAX_RESOURCES_DIR, name);
    const std::optional<Image> image = ImGuiFullscreen::LoadTextureImage(path);
    ASSERT_TRUE(image.has_value()) << path;
    EXPECT_TRUE(image->IsValid()) << path;
  }
}

} // namespace
