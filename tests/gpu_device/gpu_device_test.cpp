#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "util/shadergen.h"

#include "core/emu_folders.h"

#include "common/compression.h"
#include "common/error.h"
#include "common/file_system.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using TestSupport::NullGPUDevice;

namespace {

// Gives the window a real type as well as a size. A default WindowInfo stands for running without
// a surface, so the type decides which path device creation takes.
WindowInfo MakeWindow(u32 width, u32 height)
{
  WindowInfo wi;
  wi.type = WindowInfo::Type::X11;
  wi.surface_width = width;
  wi.surface_height = height;
  return wi;
}

// Value-initialised first, so that features not named here are off and cannot change the recorded
// calls.
GPUDevice::Features CacheFeatures()
{
  GPUDevice::Features f = {};
  f.shader_cache = true;
  f.pipeline_cache = true;
  return f;
}

// For messages whose tail comes from a library and may vary. LogRecorder::Contains serves where
// the whole text is known.
bool HasMessageStartingWith(const TestSupport::LogRecorder& log, std::string_view prefix)
{
  for (const std::string& message : log.Messages())
  {
    if (message.starts_with(prefix))
      return true;
  }
  return false;
}

// GoogleTest builds a new fixture object for each test, so the folder and the log recorder start
// empty each time. Tests that need another window replace the one from SetUp() before they create
// their device.
class GPUDeviceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Log::SetLogLevel(LOGLEVEL::Dev);
    TestSupport::SetRenderWindow(MakeWindow(640, 480));
    // Devices made for OpenGL describe their context to the shader generator.
    g_gl_caps = {};
    // The capabilities are cleared before these are set, so a test does not see values left by an
    // earlier one.
    g_gl_caps.gl_3_2 = true;
    g_gl_caps.gl_4_3 = true;
    g_gl_caps.shading_language_version = "4.60 NVIDIA";
  }

  // Runs before the fixture's members are destroyed, so a device left in g_gpu_device goes away
  // while the folder and the log recorder still exist.
  // PooledTextureDeleterReturnsToTheCurrentDevice relies on this to release its device.
  void TearDown() override
  {
    TestSupport::SetRenderWindow(WindowInfo{});
    g_gpu_device.reset();
  }

  // The false turns debug mode off; CacheBaseNamesFollowTheAPI calls CreateForTest itself because
  // it needs both settings. A null `error` is passed where the test doesn't look at the text.
  bool CreateDevice(NullGPUDevice& dev, std::string_view cache_path, Error* error)
  {
    return dev.CreateForTest(cache_path, false, error);
  }

  // Creates and destroys a device once, leaving a valid shader cache in the folder.
  void MakeShaderCache()
  {
    // A test that plants its own pipeline cache calls this first: opening a folder without a valid
    // shader cache starts a new one, and that deletes the pipeline cache, as
    // NewShaderCacheDeletesThePipelineCache shows.
    NullGPUDevice::Options options;
    options.features = CacheFeatures();
    NullGPUDevice dev(options);
    ASSERT_TRUE(CreateDevice(dev, m_dir.Path(), nullptr));
    dev.Destroy();
  }

  // An ASSERT needs a function returning void and leaves only that function, so a failed write
  // marks the test as failed but the test body carries on.
  void WriteFile(const std::string& path, std::span<const u8> data)
  {
    ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), data.data(), data.size(), nullptr));
  }

  TestSupport::TempDir m_dir;
  TestSupport::LogRecorder m_log;
};

TEST_F(GPUDeviceTest, CreateAndDestroyRunInStepOrder)
{
  NullGPUDevice::Options options;
  options.features = CacheFeatures();
  NullGPUDevice dev(options);
  Error error;
  ASSERT_TRUE(CreateDevice(dev, m_dir.Path(), &error)) << error.GetDescription();

  // The order carries the dependencies: the pipeline cache is read before the pipeline is made,
  // and both shaders exist before the pipeline that uses them. The pipeline targets BGRA8 because
  // there is a window; without one it is RGBA8, as the next test checks.
  EXPECT_EQ(dev.TakeCalls(), (std::vector<std::string>{
                               "CreateDevice",
                               "ReadPipelineCache(none)",
                               "CreateSampler(0xA8)",
                               "CreateSampler(0xAB)",
                               "CreateShaderFromSource(Vertex, Unknown, main)",
                               "CreateShaderFromSource(Fragment, Unknown, main)",
                               "CreatePipeline(BGRA8)",
                             }));
  EXPECT_TRUE(m_log.Contains("Render window is 640x480."));
  EXPECT_TRUE(m_log.Contains("Graphics Driver Info:\nNull device"));
  // No pipeline-cache file yet: the back end starts an empty cache, and the file is written at close.
  EXPECT_FALSE(m_log.Contains("Failed to read pipeline cache."));
  // The name is already set although no file exists yet, since closing the device needs it to know
  // where to write.
  EXPECT_EQ(dev.GetPipelineCacheFileName(), m_dir.File("vulkan_pipelines.bin"));
  EXPECT_TRUE(FileSystem::FileExists(m_dir.File("vulkan_shaders.idx").c_str()));

  // The shaders went into the new cache.
  EXPECT_EQ(dev.GetShaderCache().GetEntryCount(), 2u);

  // Leaves one texture in the pool, so that the zero counts after Destroy() prove the pool was
  // emptied rather than never used.
  auto tex = dev.FetchTexture(4, 4, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
  dev.RecycleTexture(std::move(tex));
  // Drops the note of the texture's creation, leaving only the closing steps for the comparison
  // below.
  dev.TakeCalls();
  dev.Destroy();
  // The pipeline data has to be fetched while the device is still alive, so it comes before
  // DestroyDevice.
  EXPECT_EQ(dev.TakeCalls(), (std::vector<std::string>{"DestroySurface", "GetPipelineCacheData", "DestroyDevice"}));
  EXPECT_EQ(dev.GetTexturePoolSize(), 0u);
  EXPECT_EQ(dev.GetLiveTextureCount(), 0u);
  EXPECT_FALSE(dev.GetShaderCache().IsOpen());
}

TEST_F(GPUDeviceTest, SurfacelessDeviceDrawsImGuiToRGBA8)
{
  // Replaces the 640x480 window from SetUp() with one that has no surface. This is not the same as
  // a host that supplies no window at all, which makes creation fail in the next test.
  TestSupport::SetRenderWindow(WindowInfo{});
  NullGPUDevice dev;
  ASSERT_TRUE(CreateDevice(dev, "", nullptr));
  const std::vector<std::string> calls = dev.TakeCalls();
  EXPECT_EQ(calls.back(), "CreatePipeline(RGBA8)");
  // Without the shader-cache feature the shaders are compiled without asking for binaries.
  EXPECT_FALSE(dev.GetShaderCache().IsOpen());
  dev.Destroy();
}

// Each row makes one step fail, and the expected text shows how errors are built up. A back end's
// own text is kept as it is and a general one is used only when it gave none. For the later steps
// the outer text is put straight in front of the inner one, without a separator.
TEST_F(GPUDeviceTest, CreationFailuresReportTheirStep)
{
  struct Case
  {
    const char* name;
    bool no_window;
    bool fail_device;
    const char* device_error;
    bool fail_samplers;
    bool fail_shaders;
    const char* expected;
  };
  static constexpr Case cases[] = {
    {"no window", true, false, "", false, false, "Failed to acquire window from host."},
    {"device, no text", false, true, "", false, false, "Failed to create device."},
    {"device, own text", false, true, "No adapter.", false, false, "No adapter."},
    {"samplers", false, false, "", true, false, "Failed to create base resources.Failed to create samplers"},
    {"shaders", false, false, "", false, true,
     "Failed to create base resources.Failed to compile ImGui shaders: Compile failed."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // nullopt means the host could not supply a window; the other rows get a small one so that
    // creation reaches the step under test.
    TestSupport::SetRenderWindow(c.no_window ? std::nullopt : std::optional<WindowInfo>(MakeWindow(8, 8)));
    NullGPUDevice::Options options;
    options.fail_create_device = c.fail_device;
    options.create_device_error = c.device_error;
    options.fail_samplers = c.fail_samplers;
    options.fail_shader_compile = c.fail_shaders;
    NullGPUDevice dev(options);
    Error error;
    EXPECT_FALSE(CreateDevice(dev, "", &error));
    EXPECT_EQ(error.GetDescription(), c.expected);
    // Destroy() is called on a device whose creation stopped part of the way, so it has to cope
    // with whatever subset of the resources exists.
    dev.Destroy();
  }
}

// Compiled pipelines depend on the shaders they were built from, so a pipeline cache is not kept
// once the shader cache beside it has been started afresh. The refused index file is what triggers
// that here.
TEST_F(GPUDeviceTest, NewShaderCacheDeletesThePipelineCache)
{
  const u32 old_version = 17;
  // The index consists of just these four bytes, read back as a version number that doesn't match.
  // The empty .bin beside it completes the pair, so the version is what gets reported.
  WriteFile(m_dir.File("vulkan_shaders.idx"), std::span<const u8>(reinterpret_cast<const u8*>(&old_version), 4));
  WriteFile(m_dir.File("vulkan_shaders.bin"), {});
  const std::array<u8, 4> pipeline_data = {1, 2, 3, 4};
  // Written as a valid Zstandard file, so that its absence later is due to the deletion and not to
  // a failed read.
  ASSERT_TRUE(Compression::CompressToFile(Compression::CompressType::Zstandard,
                                          m_dir.File("vulkan_pipelines.bin").c_str(), pipeline_data, -1, false,
                                          nullptr));

  NullGPUDevice::Options options;
  options.features = CacheFeatures();
  NullGPUDevice dev(options);
  ASSERT_TRUE(CreateDevice(dev, m_dir.Path(), nullptr));
  EXPECT_TRUE(m_log.Contains("Bad file/data version in 'vulkan_shaders.idx'"));
  EXPECT_TRUE(m_log.Contains("Failed to open shader cache. Creating new cache."));
  EXPECT_TRUE(m_log.Contains("Removing old pipeline cache 'vulkan_pipelines.bin'"));
  EXPECT_FALSE(FileSystem::FileExists(m_dir.File("vulkan_pipelines.bin").c_str()));
  // The old contents are gone: the back end starts an empty cache.
  EXPECT_FALSE(dev.GetReadPipelineCacheData().has_value());
  // Calls() only looks at the notes and leaves them in place, which lets both ends of the search
  // come from the same container.
  EXPECT_NE(std::find(dev.Calls().begin(), dev.Calls().end(), "ReadPipelineCache(none)"), dev.Calls().end());
  dev.Destroy();
}

// At close the back end's data is compared with what was read at creation, and the file is
// rewritten only if they differ. The second row keeps five bytes and changes just the last from 5
// to 4, so comparing sizes alone would miss it.
TEST_F(GPUDeviceTest, PipelineCacheIsReadAndWrittenOnlyWhenChanged)
{
  const std::vector<u8> stored = {9, 8, 7, 6, 5};
  const std::string path = m_dir.File("vulkan_pipelines.bin");
  // Has to come before the pipeline file is written, or creating the device would delete that
  // file.
  MakeShaderCache();

  struct Case
  {
    const char* name;
    // What the back end returns when asked for its pipeline data during Destroy().
    std::vector<u8> at_close;
    bool written;
  };
  const Case cases[] = {
    {"unchanged", stored, false},
    {"same size, other bytes", {9, 8, 7, 6, 4}, true},
    {"grown", {9, 8, 7, 6, 5, 4}, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A recorder for each row, so that a message from an earlier row cannot satisfy or spoil the
    // checks of this one.
    TestSupport::LogRecorder log;
    // Stored again for each row because a row that counts as changed overwrites the file.
    ASSERT_TRUE(Compression::CompressToFile(Compression::CompressType::Zstandard, path.c_str(), stored, -1, false,
                                            nullptr));
    NullGPUDevice::Options options;
    options.features = CacheFeatures();
    options.has_pipeline_cache_data = true;
    options.pipeline_cache_data = c.at_close;
    NullGPUDevice dev(options);
    ASSERT_TRUE(CreateDevice(dev, m_dir.Path(), nullptr));
    EXPECT_EQ(dev.GetReadPipelineCacheData(), stored);
    EXPECT_EQ(dev.GetPipelineCacheFileName(), path);
    dev.Destroy();

    // Read back from disk rather than taken from the device, so the check covers compression and
    // writing too.
    const auto on_disk = Compression::DecompressFile(Compression::CompressType::Zstandard, path.c_str(),
                                                     std::nullopt, nullptr);
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(std::vector<u8>(on_disk->begin(), on_disk->end()), c.written ? c.at_close : stored);
    EXPECT_EQ(log.Contains("Skipping updating pipeline cache 'vulkan_pipelines.bin' due to no changes."),
              !c.written);
    // The size depends on the row: 5 bytes for the changed one and 6 for the grown one. Neither
    // message may appear when the data is unchanged.
    EXPECT_EQ(log.Contains("Compressing and writing 5 bytes to 'vulkan_pipelines.bin'") ||
                log.Contains("Compressing and writing 6 bytes to 'vulkan_pipelines.bin'"),
              c.written);
    // Destroy() clears the name, so a later creation doesn't start with an old path.
    EXPECT_TRUE(dev.GetPipelineCacheFileName().empty());
  }
}

// An unreadable pipeline cache costs only the cached data: the failure is logged, the back end
// gets no data, and creation still succeeds.
TEST_F(GPUDeviceTest, DamagedPipelineCacheStartsEmpty)
{
  // Not a Zstandard frame, so decompression fails at the very start.
  const std::array<u8, 6> garbage = {'n', 'o', 't', 'z', 's', 't'};
  MakeShaderCache();
  WriteFile(m_dir.File("vulkan_pipelines.bin"), garbage);
  NullGPUDevice::Options options;
  options.features = CacheFeatures();
  NullGPUDevice dev(options);
  ASSERT_TRUE(CreateDevice(dev, m_dir.Path(), nullptr));
  EXPECT_TRUE(HasMessageStartingWith(m_log, "Failed to load pipeline cache from 'vulkan_pipelines.bin': "));
  EXPECT_NE(std::find(dev.Calls().begin(), dev.Calls().end(), "ReadPipelineCache(none)"), dev.Calls().end());
  dev.Destroy();
}

// A name is the API, the type and, for D3D11 alone, a shader model part, followed by "_debug" in
// debug mode. For example, D3D11 at level 0xB100 with debug on gives "d3d11_shaders_sm50_debug",
// while level 0 gives "unk". Keeping the names apart stops one API or mode from opening the cache
// of another.
TEST_F(GPUDeviceTest, CacheBaseNamesFollowTheAPI)
{
  struct Case
  {
    RenderAPI api;
    bool debug;
    u32 feature_level;
    const char* shaders;
  };
  static constexpr Case cases[] = {
    {RenderAPI::Vulkan, false, 0, "vulkan_shaders"},       {RenderAPI::D3D12, true, 0, "d3d12_shaders_debug"},
    {RenderAPI::OpenGL, false, 0, "opengl_shaders"},       {RenderAPI::OpenGLES, false, 0, "opengles_shaders"},
    {RenderAPI::D3D11, false, 0, "d3d11_shaders_unk"},     {RenderAPI::D3D11, false, 0xA000, "d3d11_shaders_sm40"},
    {RenderAPI::D3D11, false, 0xA100, "d3d11_shaders_sm41"}, {RenderAPI::D3D11, true, 0xB100, "d3d11_shaders_sm50_debug"},
  };
  for (const Case& c : cases)
  {
    NullGPUDevice::Options options;
    options.render_api = c.api;
    options.d3d_feature_level = c.feature_level;
    NullGPUDevice dev(options);
    ASSERT_TRUE(dev.CreateForTest("", c.debug));
    EXPECT_EQ(dev.GetShaderCacheBaseName("shaders"), c.shaders);
    dev.Destroy();
  }
}

// Without the feature, switching timing on is refused and the state stays off. Switching it off
// still reports success, so callers can do that without checking the feature.
TEST_F(GPUDeviceTest, GPUTimingNeedsTheFeature)
{
  NullGPUDevice dev;
  EXPECT_FALSE(dev.SetGPUTimingEnabled(true));
  EXPECT_FALSE(dev.IsGPUTimingEnabled());
  EXPECT_TRUE(dev.SetGPUTimingEnabled(false));
  EXPECT_EQ(dev.GetAndResetAccumulatedGPUTime(), 0.0f);
}

TEST_F(GPUDeviceTest, OnlyOpenGLAndVulkanBackEndsAreBuiltIn)
{
  for (const RenderAPI api : {RenderAPI::None, RenderAPI::D3D11, RenderAPI::D3D12, RenderAPI::Metal})
    EXPECT_EQ(GPUDevice::CreateDeviceForAPI(api), nullptr) << GetRenderAPIName(api);
  for (const RenderAPI api : {RenderAPI::OpenGL, RenderAPI::OpenGLES, RenderAPI::Vulkan})
    EXPECT_NE(GPUDevice::CreateDeviceForAPI(api), nullptr) << GetRenderAPIName(api);
  // 7 has no API name of its own, so the lookup must give a fallback text instead of reading past
  // its names.
  EXPECT_STREQ(GetRenderAPIName(static_cast<RenderAPI>(7)), "Unknown");
}

// --- Texture pool ---

class TexturePoolTest : public GPUDeviceTest
{
protected:
  // Takes textures from m_dev. Tests that need options build a local device instead, because
  // options are passed to the constructor.
  std::unique_ptr<GPUTexture> Fetch(GPUTexture::Type type = GPUTexture::Type::Texture, u32 size = 64)
  {
    return m_dev.FetchTexture(size, size, 1, 1, 1, type, GPUTexture::Format::RGBA8);
  }

  NullGPUDevice m_dev;
};

// With the feature off, the texture just recycled comes straight back and one creation is enough.
// With it on, a texture used in the current frame is passed over while the pool has room, so a
// second one is created. TrimTexturePool() marks the end of a frame and makes both usable again.
TEST_F(TexturePoolTest, PreferUnusedSkipsTexturesRecycledThisFrame)
{
  for (const bool prefer_unused : {false, true})
  {
    SCOPED_TRACE(prefer_unused);
    NullGPUDevice::Options options;
    options.features.prefer_unused_textures = prefer_unused;
    NullGPUDevice dev(options);
    auto tex = dev.FetchTexture(64, 64, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
    // Kept only to compare identity after ownership has moved to the pool.
    GPUTexture* first = tex.get();
    dev.RecycleTexture(std::move(tex));

    auto again = dev.FetchTexture(64, 64, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
    EXPECT_EQ(again.get() == first, !prefer_unused);
    EXPECT_EQ(dev.GetCreatedTextureCount(), prefer_unused ? 2u : 1u);
    dev.RecycleTexture(std::move(again));

    // After the frame ends the older texture is handed out.
    dev.TrimTexturePool();
    auto next_frame = dev.FetchTexture(64, 64, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
    EXPECT_EQ(next_frame.get(), first);
  }
}

// Passing over recent textures must not make the pool grow without end. Once it is full, a
// matching texture is reused even if it was recycled in this frame.
TEST_F(TexturePoolTest, PreferUnusedStopsAtAFullPool)
{
  NullGPUDevice::Options options;
  options.features.prefer_unused_textures = true;
  NullGPUDevice dev(options);
  // Each turn passes over the textures recycled before it and creates another, so 125 turns bring
  // the pool to the limit that PoolsKeepTheirLimits checks.
  for (u32 i = 0; i < 125; i++)
    dev.RecycleTexture(dev.FetchTexture(8, 8, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8));
  const u32 created = dev.GetCreatedTextureCount();
  auto tex = dev.FetchTexture(8, 8, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
  EXPECT_EQ(dev.GetCreatedTextureCount(), created);
}

TEST_F(TexturePoolTest, PoolsKeepTheirLimits)
{
  struct Case
  {
    GPUTexture::Type type;
    u32 limit;
  };
  // Textures and targets have separate pools with their own limits, hence one row for each.
  for (const Case c : {Case{GPUTexture::Type::Texture, 125}, Case{GPUTexture::Type::RenderTarget, 50}})
  {
    NullGPUDevice dev;
    std::vector<std::unique_ptr<GPUTexture>> textures;
    // Fetches one more than the limit, with widths starting at 8 that all differ. All are held
    // until the loop ends, so none can be reused and recycling them overflows the pool by exactly
    // one.
    for (u32 i = 0; i <= c.limit; i++)
      textures.push_back(dev.FetchTexture(8 + i, 8, 1, 1, 1, c.type, GPUTexture::Format::RGBA8));
    for (auto& tex : textures)
      dev.RecycleTexture(std::move(tex));
    EXPECT_EQ(dev.GetLiveTextureCount(), c.limit);
    // The sum works for either type, as the other pool stays empty.
    EXPECT_EQ(dev.GetTexturePoolSize() + dev.GetTargetPoolSize(), c.limit);
    // The oldest (8x8) went; a fetch of it creates a new one.
    const u32 created = dev.GetCreatedTextureCount();
    auto oldest = dev.FetchTexture(8, 8, 1, 1, 1, c.type, GPUTexture::Format::RGBA8);
    EXPECT_EQ(dev.GetCreatedTextureCount(), created + 1);
  }
}

// A texture's age is the distance between the pool counter now and when it was recycled, which has
// to stay right when the u32 passes zero. Starting from 0xFFFFFFFE that happens after 2 trims and
// from 0xFFFFFF00 after 256, both within the 300 that must leave the textures alone.
TEST_F(TexturePoolTest, TexturesAgeOutOnThe301stTrimAcrossCounterWrap)
{
  for (const u32 start : {0u, 0xFFFFFFFEu, 0xFFFFFF00u})
  {
    SCOPED_TRACE(start);
    NullGPUDevice dev;
    dev.SetTexturePoolCounter(start);
    dev.RecycleTexture(dev.FetchTexture(16, 16, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8));
    // A target goes into the other pool, so both pools are checked for the same age limit.
    dev.RecycleTexture(dev.FetchTexture(16, 16, 1, 1, 1, GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8));
    for (u32 i = 0; i < 300; i++)
      dev.TrimTexturePool();
    EXPECT_EQ(dev.GetLiveTextureCount(), 2u);
    dev.TrimTexturePool();
    EXPECT_EQ(dev.GetLiveTextureCount(), 0u);
    // With both pools empty the counter stands still.
    const u32 counter = dev.GetTexturePoolCounter();
    dev.TrimTexturePool();
    EXPECT_EQ(dev.GetTexturePoolCounter(), counter);
  }
}

// The pool holds a match, but filling it with the new pixels fails. The fetch must then fall back
// to creating a texture, and the pooled one stays in the pool: two created, one pooled.
TEST_F(TexturePoolTest, FailedUploadToPooledTextureCreatesAFreshOne)
{
  NullGPUDevice::Options options;
  options.fail_texture_update = true;
  NullGPUDevice dev(options);
  dev.RecycleTexture(dev.FetchTexture(4, 4, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8));
  const std::array<u32, 16> pixels = {};
  // The last argument is the row pitch in bytes: 4 pixels of 4 bytes make 16.
  auto tex = dev.FetchTexture(4, 4, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8, pixels.data(), 16);
  EXPECT_TRUE(m_log.Contains("Failed to upload 4x4 to pooled texture"));
  EXPECT_EQ(dev.GetCreatedTextureCount(), 2u);
  EXPECT_EQ(dev.GetTexturePoolSize(), 1u);
}

// Going from 32x64 to 48x16, the copy covers the smaller extent on each axis, 32x16. A target is
// cleared first, because columns 32 to 47 get nothing from the copy. A cleared target passes on
// its colour instead of being copied, and an invalidated one has nothing to carry over.
TEST_F(TexturePoolTest, ResizeTextureCarriesTheOldState)
{
  using State = GPUTexture::State;
  struct Case
  {
    const char* name;
    bool old_exists;
    State old_state;
    GPUTexture::Type type;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
    {"dirty target", true, State::Dirty, GPUTexture::Type::RenderTarget,
     {"ClearRenderTarget(0x00000000)", "CopyTextureRegion(0,0 <- 0,0 32x16)"}},
    {"dirty texture", true, State::Dirty, GPUTexture::Type::Texture, {"CopyTextureRegion(0,0 <- 0,0 32x16)"}},
    {"cleared target", true, State::Cleared, GPUTexture::Type::RenderTarget, {"ClearRenderTarget(0x11223344)"}},
    {"invalidated target", true, State::Invalidated, GPUTexture::Type::RenderTarget, {}},
    {"new target", false, State::Dirty, GPUTexture::Type::RenderTarget, {"ClearRenderTarget(0x00000000)"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    NullGPUDevice dev;
    std::unique_ptr<GPUTexture> tex;
    if (c.old_exists)
    {
      // The new size matches no pooled texture, so the resize has to create one, and that is the
      // first call noted.
      tex = dev.FetchTexture(32, 64, 1, 1, 1, c.type, GPUTexture::Format::RGBA8);
      tex->SetClearColor(0x11223344);
      tex->SetState(c.old_state);
    }
    dev.TakeCalls();
    // The final true asks for the old contents to be kept.
    ASSERT_TRUE(dev.ResizeTexture(&tex, 48, 16, c.type, GPUTexture::Format::RGBA8, true));
    std::vector<std::string> calls = dev.TakeCalls();
    calls.erase(calls.begin()); // the new texture's creation
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(tex->GetWidth(), 48u);
    // A successful resize puts the old texture into the pool. With no old texture the pools stay
    // empty.
    EXPECT_EQ(dev.GetTexturePoolSize() + dev.GetTargetPoolSize(), c.old_exists ? 1u : 0u);
  }
}

TEST_F(TexturePoolTest, ResizeFailureKeepsTheOldTexture)
{
  auto tex = Fetch();
  GPUTexture* old = tex.get();
  // A pooled texture whose width is the requested one cut to 16 bits is not handed out for it.
  m_dev.RecycleTexture(m_dev.FetchTexture(70000 & 0xFFFF, 16, 1, 1, 1, GPUTexture::Type::Texture,
                                          GPUTexture::Format::RGBA8));
  // 70000 doesn't fit in 16 bits; cut down it would be 4464, the width of the texture just
  // recycled. The request must fail on the full value and leave `tex` owning what it had, so the
  // caller can go on using it.
  EXPECT_FALSE(m_dev.ResizeTexture(&tex, 70000, 16, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8));
  EXPECT_EQ(tex.get(), old);
  EXPECT_TRUE(m_log.Contains("Failed to create new 70000x16 texture"));
}

// The deleter holds no device and looks up g_gpu_device when it runs, so that global must be set
// when the last owner lets go.
TEST_F(TexturePoolTest, PooledTextureDeleterReturnsToTheCurrentDevice)
{
  g_gpu_device = std::make_unique<NullGPUDevice>();
  {
    // release() hands the texture from the unique_ptr to the shared_ptr. The inner block then ends
    // its life, which runs the deleter before the pool is counted.
    std::shared_ptr<GPUTexture> shared(
      g_gpu_device->FetchTexture(8, 8, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8).release(),
      GPUDevice::PooledTextureDeleter());
  }
  EXPECT_EQ(g_gpu_device->GetTexturePoolSize(), 1u);
}

// --- Shared services ---

TEST(GPUDeviceServices, FullscreenModeStrings)
{
  struct Case
  {
    const char* text;
    bool ok;
    u32 width;
    u32 height;
    float rate;
  };
  // Spaces and the text after the rate are optional, but width, height and rate must all be there.
  // The last row has a width too large for a u32.
  static constexpr Case cases[] = {
    {"1920 x 1080 @ 59.94 hz", true, 1920, 1080, 59.94f},
    {"1920x1080@60", true, 1920, 1080, 60.0f},
    {"800 x 600 @ 75", true, 800, 600, 75.0f},
    {"", false, 0, 0, 0.0f},
    {"1920 x 1080", false, 0, 0, 0.0f},
    {"x 1080 @ 60", false, 0, 0, 0.0f},
    {"1280x720@", false, 0, 0, 0.0f},
    {"99999999999 x 1080 @ 60", false, 0, 0, 0.0f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    // Start at 1 so that a refused string is seen to set the outputs to zero. "1920 x 1080" must
    // not leave its width behind even though that part can be read.
    u32 w = 1, h = 1;
    float rate = 1.0f;
    EXPECT_EQ(GPUDevice::ParseFullscreenMode(c.text, &w, &h, &rate), c.ok);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_FLOAT_EQ(rate, c.rate);
  }
}

// The dump holds the source, a marker line and the errors, and the second call gets the next
// number instead of overwriting the first file.
TEST(GPUDeviceServices, BadShaderDumpsAreNumberedFromOne)
{
  TestSupport::TempDir dir;
  // The dump folder is a global shared with other tests, so it is put back as soon as both dumps
  // are written.
  const std::string saved = EmuFolders::Dumps;
  EmuFolders::Dumps = dir.Path();
  GPUDevice::DumpBadShader("void main() {}", "error: one");
  GPUDevice::DumpBadShader("x", "error: two");
  EmuFolders::Dumps = saved;

  EXPECT_EQ(FileSystem::ReadFileToString(dir.File("bad_shader_1.txt").c_str(), nullptr),
            "void main() {}\n\n**** ERRORS ****\nerror: one");
  EXPECT_EQ(FileSystem::ReadFileToString(dir.File("bad_shader_2.txt").c_str(), nullptr),
            "x\n\n**** ERRORS ****\nerror: two");
}

// Each comparison changes one thing against `base`: the stride from 12 to 16, the second
// attribute's offset from 8 to 12, or the number of attributes from two to one. If the hash left
// one of them out, two different layouts could be taken for the same.
TEST(GPUDeviceServices, InputLayoutHashCoversEveryField)
{
  using VA = GPUPipeline::VertexAttribute;
  const VA attrs[] = {VA::Make(0, VA::Semantic::Position, 0, VA::Type::Float, 2, 0),
                      VA::Make(1, VA::Semantic::Color, 0, VA::Type::UNorm8, 4, 8)};
  const VA other[] = {VA::Make(0, VA::Semantic::Position, 0, VA::Type::Float, 2, 0),
                      VA::Make(1, VA::Semantic::Color, 0, VA::Type::UNorm8, 4, 12)};
  const u64 base = GPUPipeline::InputLayoutHash({attrs, 12});
  EXPECT_EQ(base, GPUPipeline::InputLayoutHash({attrs, 12}));
  EXPECT_NE(base, GPUPipeline::InputLayoutHash({attrs, 16}));
  EXPECT_NE(base, GPUPipeline::InputLayoutHash({other, 12}));
  EXPECT_NE(base, GPUPipeline::InputLayoutHash({std::span<const VA>(attrs, 1), 12}));
  // The packed word keeps every field.
  EXPECT_EQ(attrs[1].key, 0x0008'4321u);
}

// Three commands go in and one draw comes out: the second has a clip rectangle of zero width and
// the third has no indices, so both are skipped. OpenGL counts scissor rows from the bottom, so in
// a 480-high window the rows 20 to 70 become 480-70=410 to 480-20=460.
TEST_F(GPUDeviceTest, RenderImGuiClipsAndFlipsForOpenGL)
{
  for (const RenderAPI api : {RenderAPI::Vulkan, RenderAPI::OpenGL})
  {
    SCOPED_TRACE(GetRenderAPIName(api));
    NullGPUDevice::Options options;
    options.render_api = api;
    NullGPUDevice dev(options);
    ASSERT_TRUE(CreateDevice(dev, "", nullptr));
    dev.TakeCalls();

    const std::array<u8, 3 * GPUDevice::ImGuiDrawList::VERTEX_SIZE> vertices = {};
    const std::array<u16, 6> indices = {0, 1, 2, 0, 2, 1};
    GPUDevice::ImGuiDrawData data;
    // After the clip rectangle and texture, a command gives its vertex offset, index offset and
    // index count. The first draw's 1 and 3 are added to the places where the uploaded data
    // starts, 100 and 200, which gives the 101 and 203 expected below.
    data.lists.push_back({vertices, indices,
                          {{{10.0f, 20.0f, 110.0f, 70.0f}, nullptr, 1, 3, 3},
                           {{5.0f, 5.0f, 5.0f, 50.0f}, nullptr, 0, 0, 3},
                           {{0.0f, 0.0f, 10.0f, 10.0f}, nullptr, 0, 0, 0}}});
    dev.RenderImGui(data);
    const std::string scissor = (api == RenderAPI::OpenGL) ? "SetScissor(10,410,110,460)" : "SetScissor(10,20,110,70)";
    EXPECT_EQ(dev.TakeCalls(), (std::vector<std::string>{"SetPipeline", "SetViewport(0,0,640,480)",
                                                         "SetScissor(0,0,640,480)", "PushUniformBuffer(64)", scissor,
                                                         "SetTextureSampler(0, linear)", "DrawIndexed(3,203,101)"}));
    dev.Destroy();
  }
}

// A font of the same size is uploaded into the existing texture, so pointers held elsewhere stay
// good. Another size needs a new texture and the old one goes to the pool.
TEST_F(GPUDeviceTest, FontTextureIsUpdatedInPlaceOrReplaced)
{
  NullGPUDevice dev;
  ASSERT_TRUE(CreateDevice(dev, "", nullptr));
  std::vector<u32> pixels(16 * 8, 0xFF00FF00u);
  GPUTexture* id = nullptr;
  // The device writes the texture to use through the pointer to `id`, so the caller must read it
  // again after each update.
  ASSERT_TRUE(dev.UpdateImGuiFontTexture({pixels.data(), 16, 8, &id}));
  GPUTexture* first = id;
  EXPECT_EQ(first, dev.GetImGuiFontTexture());
  ASSERT_TRUE(dev.UpdateImGuiFontTexture({pixels.data(), 16, 8, &id}));
  EXPECT_EQ(id, first);
  // 8x16 has as many pixels as 16x8, so the same buffer serves, and a check on the pixel count
  // alone would wrongly keep the old texture.
  ASSERT_TRUE(dev.UpdateImGuiFontTexture({pixels.data(), 8, 16, &id}));
  EXPECT_NE(id, first);
  EXPECT_EQ(dev.GetTexturePoolSize(), 1u);
  dev.Destroy();
}

} // namespace
