// The hardware renderer's settings in force, their fallbacks and what a settings change rebuilds, on the
// recording device (nothing is drawn).
#include "core/gpu/gpu_fixture.h"
#include "core/gpu/gpu_hw/gpu_hw_test_access.h"
#include "core/gpu/gpu_hw/gpu_hw_test_settings.h"
#include "support/imgui_drawn_text.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"

#include "core/gpu/gpu_hw.h"
#include "core/gpu/gpu_sw.h"
#include "core/save_state.h"
#include "core/settings.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using NullDevice = TestSupport::NullGPUDevice;
using RM = BatchRenderMode;
using TM = GPUTransparencyMode;


// Framebuffer fetch, feedback loops and raster order views are not named and stay off, so these
// tests run without the shader blending they would permit.
GPUDevice::Features AllFeatures()
{
  GPUDevice::Features f = {};
  f.dual_source_blend = f.per_sample_shading = f.noperspective_interpolation = f.geometry_shaders = true;
  f.texture_buffers = f.texture_copy_to_self = f.partial_msaa_resolve = true;
  f.memory_import = true;
  return f;
}

class GPUHWSettingsTest : public GPUTest
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    GPUHWTests::ResetHardwareSettings();
  }

  void TearDown() override
  {
    // The renderer goes first, as it still holds objects made by the device.
    g_gpu.reset();
    g_gpu_device.reset();
    GPUTest::TearDown();
  }

  // Returns a fresh copy, so a test can lower a limit or drop a feature without touching other
  // tests.
  static NullDevice::Options Options()
  {
    NullDevice::Options options;
    options.features = AllFeatures();
    return options;
  }

  // Starts a renderer and returns a pointer that g_gpu owns; the next Create or TearDown ends it.
  GPU_HW* Create(const NullDevice::Options& options = Options(), WindowInfo window = {})
  {
    // The old device is destroyed by the assignment below, so its renderer has to go before it.
    g_gpu.reset();
    g_gpu_device = std::make_unique<NullDevice>(options);
    EXPECT_TRUE(Device().CreateForTest());
    // Given before the renderer starts, because an automatic resolution scale is worked out from
    // the window size.
    Device().SetWindowInfo(window);
    Error error;
    g_gpu = CreateHardwareGPU(&error);
    // A non-fatal check, as the function returns a value; callers stop on null themselves.
    EXPECT_NE(g_gpu, nullptr) << error.GetDescription();
    return static_cast<GPU_HW*>(g_gpu.get());
  }

  static WindowInfo Window(u32 width, u32 height)
  {
    WindowInfo wi;
    wi.surface_width = width;
    wi.surface_height = height;
    return wi;
  }

  static NullDevice& Device() { return static_cast<NullDevice&>(*g_gpu_device); }
  // Identifies the plain opaque batch pipeline. The tests use it as a sample: a new serial means
  // the batch pipelines were built again. The slot must be filled, as it is dereferenced.
  static u64 BatchSerial(const GPU_HW& gpu)
  {
    // The access class takes a non-const reference, hence the const_cast; nothing is changed
    // through it.
    return NullDevice::GetPipelineRecord(
             *GPU_HWTestAccess(const_cast<GPU_HW&>(gpu)).Batch(0, TM::Disabled, RM::TransparencyDisabled, 0))
      .serial;
  }
};

TEST_F(GPUHWSettingsTest, AutomaticResolutionScale)
{
  struct Case
  {
    u32 window_width, window_height;
    bool widescreen;
    u32 max_texture_size;
    u32 expected;
  };
  // 1080 / 240 is 4.5, rounded up to 5. Widescreen multiplies by (16 / 9) / (4 / 3) = 4 / 3, and
  // 4.5 times that is 6. VRAM is 1024 pixels wide, so a texture limit of 4096 allows 4x at most.
  const Case cases[] = {
    {1440, 1080, false, 16384, 5}, // ceil(1080 / 240)
    {1920, 1080, true, 16384, 6},  // 16:9 over 4:3 raises it
    {1920, 1080, true, 4096, 4},   // capped by the texture size
    {0, 0, false, 16384, 1},       // never below 1
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.window_width << "x" << c.window_height << " widescreen " << c.widescreen);
    // 0 asks for the automatic scale; any other value would bypass the calculation.
    g_settings.gpu_resolution_scale = 0;
    g_settings.gpu_widescreen_hack = c.widescreen;
    NullDevice::Options options = Options();
    options.max_texture_size = c.max_texture_size;
    GPU_HW* gpu = Create(options, Window(c.window_width, c.window_height));
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->CalculateResolutionScale(), c.expected);
  }
}

// A scale of 6 is lowered to 4, the largest power of two not above it, whether it was chosen by
// the user or worked out from the window.
TEST_F(GPUHWSettingsTest, AdaptiveDownsamplingWantsAPowerOfTwo)
{
  g_settings.gpu_downsample_mode = GPUDownsampleMode::Adaptive;
  // 6 is an explicit choice and 0 the automatic one.
  for (const u8 setting : {u8{6}, u8{0}})
  {
    SCOPED_TRACE(int(setting));
    g_settings.gpu_resolution_scale = setting;
    TestSupport::LogRecorder log;
    // 1440 lines over 240 make the automatic scale 6 as well.
    GPU_HW* gpu = Create(Options(), Window(1920, 1440));
    ASSERT_NE(gpu, nullptr);
    // Reads the scale in force in the renderer, while g_settings keeps what was asked for.
    EXPECT_EQ(GPU_HWTestAccess(*gpu).ResolutionScale(), 4u);
    EXPECT_TRUE(log.Contains("Resolution scale 6x not supported for adaptive downsampling, using 4x"));
    // The log line appears in both rounds, but the on-screen message only for an explicit setting;
    // with the automatic scale the user chose nothing that needs explaining.
    EXPECT_EQ(log.CountContaining("OSD [ResolutionNotPow2]:"), setting != 0 ? 1u : 0u);
  }
}

// The downsample scale is lowered until it divides the resolution scale.
TEST_F(GPUHWSettingsTest, BoxDownsampleScale)
{
  g_settings.gpu_downsample_mode = GPUDownsampleMode::Box;
  g_settings.gpu_downsample_scale = 4;
  {
    // 4 leaves a remainder of 2, so 3 is tried and fits, leaving a factor of 2.
    g_settings.gpu_resolution_scale = 6;
    // Each block has its own recorder, so the count of one belongs to a single startup.
    TestSupport::LogRecorder log;
    GPU_HW* gpu = Create();
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(GPU_HWTestAccess(*gpu).DownsampleMode(), GPUDownsampleMode::Box);
    EXPECT_EQ(GPU_HWTestAccess(*gpu).DownsampleScaleOrLevels(), 2u); // 6 / 3
    EXPECT_EQ(log.CountContaining("OSD [BoxDownsampleUnsupported]: \xef\x87\xbc  Resolution scale 6x is not divisible "
                                  "by downsample scale 4x, using 3x instead."),
              1u);
  }
  {
    // Here 4 is lowered to 2, and 2 / 2 = 1 leaves nothing to reduce. Downsampling is switched off
    // in the renderer, and the message is still shown.
    g_settings.gpu_resolution_scale = 2;
    TestSupport::LogRecorder log;
    GPU_HW* gpu = Create();
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(GPU_HWTestAccess(*gpu).DownsampleMode(), GPUDownsampleMode::Disabled);
    EXPECT_TRUE(log.CountContaining("not divisible by downsample scale 4x, using 2x instead.") == 1u);
  }
}

TEST_F(GPUHWSettingsTest, UnsupportedFeaturesFallBackWithMessages)
{
  // Multisampling beyond the device's limit, hidden again once the setting fits.
  {
    g_settings.gpu_multisamples = 8;
    NullDevice::Options options = Options();
    options.max_multisamples = 4;
    TestSupport::LogRecorder log;
    GPU_HW* gpu = Create(options);
    ASSERT_NE(gpu, nullptr);
    // The fallback takes the device's limit, not 1x.
    EXPECT_EQ(GPU_HWTestAccess(*gpu).Multisamples(), 4u);
    EXPECT_TRUE(log.Contains("OSD [MSAAUnsupported]: \xe2\x9a\xa0  8x MSAA is not supported, using 4x instead."));
    // UpdateSettings finds what changed by comparing this copy with g_settings, so it has to be
    // taken before the change.
    const Settings old = g_settings;
    // The renderer was already running at 4x; what changes is that the setting now agrees with it,
    // which removes the message.
    g_settings.gpu_multisamples = 4;
    EXPECT_TRUE(gpu->UpdateSettings(old));
    EXPECT_TRUE(log.Contains("OSD [MSAAUnsupported] hidden"));
  }
  // Wireframe without geometry shaders; blended filters without dual-source blending or framebuffer fetch.
  {
    g_settings.gpu_wireframe_mode = GPUWireframeMode::OverlayWireframe;
    // Both filters are set, and the message names them as a pair, texture filter first and sprite
    // filter second.
    g_settings.gpu_texture_filter = g_settings.gpu_sprite_texture_filter = GPUTextureFilter::Bilinear;
    NullDevice::Options options = Options();
    options.features.geometry_shaders = false;
    // AllFeatures leaves framebuffer fetch off, so without dual-source blending there is no way
    // left to blend filtered edges.
    options.features.dual_source_blend = false;
    TestSupport::LogRecorder log;
    GPU_HW* gpu = Create(options);
    ASSERT_NE(gpu, nullptr);
    const GPU_HWTestAccess hw(*gpu);
    // The fallbacks show in the renderer's own copies of the settings, and the wireframe pipeline
    // is not built.
    EXPECT_EQ(hw.WireframeMode(), GPUWireframeMode::Disabled);
    EXPECT_EQ(hw.Wireframe(), nullptr);
    EXPECT_EQ(hw.TextureFilter(), GPUTextureFilter::Nearest);
    EXPECT_TRUE(log.Contains("OSD [GeometryShadersUnsupported]: \xe2\x9a\xa0  Geometry shaders are not supported by "
                             "your GPU, and are required for wireframe rendering."));
    EXPECT_TRUE(log.Contains("OSD [TextureFilterUnsupported]: \xe2\x9a\xa0  Texture filter 'Bilinear/Bilinear' is not "
                             "supported with the current renderer."));
  }
}

// What a settings change rebuilds: pipelines (new serials) and the framebuffer (new textures, the pool
// being purged).
TEST_F(GPUHWSettingsTest, SettingsChangesRecompileOrRecreate)
{
  // One row: a change to g_settings and which of the two costly rebuilds it causes. A null message
  // means that no text is checked.
  struct Case
  {
    const char* name;
    // A plain function pointer is enough, because the lambdas below capture nothing and only touch
    // the global settings.
    void (*change)();
    bool recompile, recreate;
    const char* message;
  };
  // A new scale or sample count needs both new textures and new pipelines, debanding and the
  // filter need only pipelines, and the last row guards against rebuilding for a setting that the
  // renderer does not use.
  const Case cases[] = {
    {"debanding", [] { g_settings.gpu_debanding = true; }, true, false, nullptr},
    {"resolution scale", [] { g_settings.gpu_resolution_scale = 2; }, true, true,
     "OSD [ResolutionScaleChanged]: \xef\x87\xbc  Resolution scale set to 2x (display 640x480, VRAM 2048x1024)"},
    {"multisampling", [] { g_settings.gpu_multisamples = 2; }, true, true,
     "OSD [MultisamplingChanged]: \xef\x87\xbc  Multisample anti-aliasing set to 2x."},
    {"texture filter", [] { g_settings.gpu_texture_filter = GPUTextureFilter::Bilinear; }, true, false, nullptr},
    {"nothing of the renderer's", [] { g_settings.gpu_pgxp_culling = false; }, false, false, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    GPUHWTests::ResetHardwareSettings();
    g_settings.gpu_true_color = true;
    GPU_HW* gpu = Create();
    ASSERT_NE(gpu, nullptr);
    // A 320 x 240 display, so the message names a display size.
    GP1(0x08000001);
    // The horizontal range runs from 0x260 to 0xC60, 2560 clocks, and at 8 clocks a pixel in this
    // mode that is 320 pixels.
    GP1(0x06000000 | 0x260 | (0xC60 << 12));
    GP1(0x07000000 | 16 | (256 << 10));
    // Recomputes the display size from the registers, so that it is known when the message is
    // built.
    g_gpu->UpdateCRTCDisplayParameters();
    // The serial and the texture count are taken before the change, as the baselines for the two
    // checks below.
    const u64 serial = BatchSerial(*gpu);
    const u32 textures = Device().GetCreatedTextureCount();
    const Settings old = g_settings;
    c.change();
    // Started after Create, so startup messages cannot match.
    TestSupport::LogRecorder log;
    ASSERT_TRUE(gpu->UpdateSettings(old));
    EXPECT_EQ(BatchSerial(*gpu) != serial, c.recompile);
    // The device counts textures made, not textures alive, so a rebuild raises the number even
    // when the old ones are freed.
    EXPECT_EQ(Device().GetCreatedTextureCount() != textures, c.recreate);
    if (c.message)
    {
      EXPECT_TRUE(log.Contains(c.message)) << testing::PrintToString(log.Messages());
    }
  }
}

// A scale step builds again at once only the batch pipelines drawn with so far, at the new scale; one
// not drawn with yet is built at its first draw, and the step back builds both again.
TEST_F(GPUHWSettingsTest, AScaleStepBuildsAgainOnlyTheBatchPipelinesDrawnWith)
{
  GPU_HW* gpu = Create();
  ASSERT_NE(gpu, nullptr);
  const GPU_HWTestAccess hw(*gpu);
  // Lists the scale compiled into each batch pipeline that exists at the moment, so both the
  // number of entries and their values can be checked.
  const auto scales_of_batch_pipelines = [&hw]() {
    std::vector<std::string> scales;
    for (const GPUPipeline* pipeline : hw.BatchPipelines())
    {
      const std::string& source = *NullDevice::GetPipelineRecord(*pipeline).fragment_source;
      // The searched text is 19 characters long. The two after it are the digit and its suffix,
      // such as \"2u\"; a source without the constant gives \"?\".
      const size_t at = source.find("RESOLUTION_SCALE = ");
      scales.push_back(at == std::string::npos ? "?" : source.substr(at + 19, 2));
    }
    return scales;
  };
  // Copies the settings before changing them, since UpdateSettings works from the difference.
  const auto step_to = [gpu](u8 scale) {
    const Settings old = g_settings;
    g_settings.gpu_resolution_scale = scale;
    return gpu->UpdateSettings(old);
  };
  // Command 0x20 is an opaque flat triangle. A vertex word has x in the low half and y in the high
  // half, so the corners are (0, 0), (16, 0) and (0, 16). Drain gets the commands processed and
  // FlushRender submits the batch, which is when its pipeline is used.
  const auto flat_triangle = [this]() {
    GP0({0x20FF0000u, 0x00000000u, 0x00000010u, 0x00100000u});
    Drain();
    g_gpu->FlushRender();
  };
  // 0x22 is the same command with the semi-transparency bit, which needs another pipeline. Its
  // corners start at (32, 32), clear of the first triangle.
  const auto semi_transparent_triangle = [this]() {
    GP0({0x2200FF00u, 0x00200020u, 0x00200030u, 0x00300020u});
    Drain();
    g_gpu->FlushRender();
  };
  // Startup builds the full set, before a scale step narrows it to those in use.
  EXPECT_GT(hw.BatchPipelines().size(), 100u);
  // A drawing area of 512 x 256 at the origin.
  GP0({0xE3000000u, 0xE403FDFFu, 0xE5000000u});
  // The area's corner word holds 0x1FF = 511 and 0xFF = 255, both inclusive. It has to be
  // processed before the triangles, which are clipped to it.
  Drain();

  flat_triangle();
  ASSERT_TRUE(step_to(2));
  EXPECT_EQ(scales_of_batch_pipelines(), std::vector<std::string>{"2u"});
  // Draws with a pipeline that the step has already built, so the number stays at one.
  flat_triangle();
  EXPECT_EQ(hw.BatchPipelines().size(), 1u);
  // The first draw of this kind fills its slot at the current scale, 2x.
  semi_transparent_triangle();
  EXPECT_EQ(scales_of_batch_pipelines(), (std::vector<std::string>{"2u", "2u"}));

  ASSERT_TRUE(step_to(1));
  EXPECT_EQ(scales_of_batch_pipelines(), (std::vector<std::string>{"1u", "1u"}));
  // Utility pipelines are not left for a first draw; they exist right after a step.
  EXPECT_NE(hw.Fill(0, 0), nullptr);
}

// A scale whose textures the device cannot make: the change fails without ending anything, g_vram keeps
// VRAM, and the failed renderer's state (taken for the switch) carries it without a device read-back.
TEST_F(GPUHWSettingsTest, FailedRecreationKeepsVRAMForTheSwitch)
{
  NullDevice::Options options = Options();
  // At 1x the VRAM texture is 1024 wide and can be made. At 4x it is 4096 wide and cannot, so
  // startup succeeds and only the later change fails.
  options.max_creatable_texture_width = 2048;
  GPU_HW* gpu = Create(options);
  ASSERT_NE(gpu, nullptr);
  // The product is cut to 16 bits. As 7 is odd, the pattern passes through all 65536 values before
  // it repeats, so shifted or missing data would show.
  for (u32 i = 0; i < VRAM_WIDTH * 512; i++)
    g_vram[i] = static_cast<u16>(i * 7);
  const std::vector<u16> vram(g_vram, g_vram + VRAM_WIDTH * 512);

  TestSupport::LogRecorder log;
  const Settings old = g_settings;
  g_settings.gpu_resolution_scale = 4;
  // Returns false and leaves g_gpu in place, as the state is taken from it below.
  EXPECT_FALSE(GPU::UpdateRunningGPUSettings(old));
  EXPECT_TRUE(log.Contains("Failed to recreate buffers."));

  // Zeroed here so that the count covers the save alone.
  GPUDevice::ResetStatistics();
  std::vector<u8> state(8 * 1024 * 1024);
  StateWrapper save(state.data(), state.size(), StateWrapper::Mode::Write, SAVE_STATE_VERSION);
  ASSERT_TRUE(g_gpu->DoState(save, nullptr, false));
  EXPECT_EQ(GPUDevice::GetStatistics().num_downloads, 0u);

  // The switch: a software renderer takes the state.
  Error error;
  // The assignment ends the failed hardware renderer; from here its VRAM lives only in g_vram and
  // the saved state.
  g_gpu = CreateSoftwareGPU(&error);
  ASSERT_NE(g_gpu, nullptr);
  // Wiped so that a match below can only come from the loaded state.
  std::fill_n(g_vram, VRAM_WIDTH * 512, u16{0});
  // Limited to the bytes written, not the size of the whole buffer.
  StateWrapper load(state.data(), save.GetPosition(), StateWrapper::Mode::Read, SAVE_STATE_VERSION);
  ASSERT_TRUE(g_gpu->DoState(load, nullptr, false));
  EXPECT_TRUE(std::equal(vram.begin(), vram.end(), g_vram));
}

} // namespace

namespace {

// The statistics section in a headless ImGui frame: labels, values and the grey of inactive ones.
TEST_F(GPUHWSettingsTest, StatisticsSection)
{
  g_settings.gpu_scaled_dithering = true; // not in effect at 1x
  g_settings.gpu_pgxp_enable = false;     // Cull, Tex and Cache follow it whatever their own settings
  GPU_HW* gpu = Create();
  ASSERT_NE(gpu, nullptr);

  // The test makes a context of its own and destroys it again, since nothing here sets one up.
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1280, 720);
  // Keeps ImGui from reading or writing a layout file, which would make the result depend on
  // earlier runs.
  io.IniFilename = nullptr;
  unsigned char* pixels;
  int width, height;
  // Called for its side effect: the font atlas has to be built before NewFrame. The pixels
  // themselves are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  // The text is read after the second frame, when ImGui can lay out the window with sizes measured
  // in the first.
  for (int frame = 0; frame < 2; frame++)
  {
    ImGui::NewFrame();
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("Stats");
    gpu->DrawRendererStatsWindow();
    ImGui::End();
    ImGui::Render();
  }
  // Read before DestroyContext, which frees the window and its draw data.
  const TestSupport::ImGuiDrawnText drawn = TestSupport::ReadImGuiDrawnText("Stats");
  ImGui::DestroyContext(context);

  for (const char* expected :
       {"Renderer Statistics", "Resolution Scale:", "1 (VRAM 1024x512)", "Effective Display Resolution", // the column clips the colon
        "True Color:", "Debanding:", "Scaled Dithering:", "Texture Filtering:", "Nearest-Neighbor", "PGXP:", "Geom",
        "Cull", "Tex", "Cache"})
    EXPECT_NE(drawn.text.find(expected), std::string::npos) << expected << " in:\n" << drawn.text;

  // Converted by ImGui's own function, so the rounding matches: 0.4 becomes 102 of 255 in each
  // colour channel.
  const ImU32 grey = ImGui::ColorConvertFloat4ToU32(ImVec4(0.4f, 0.4f, 0.4f, 1.0f));
  const size_t dithering = drawn.text.find("Scaled Dithering:");
  ASSERT_NE(dithering, std::string::npos);
  // Searched from the label onwards, as other rows may read Disabled too. The colours are indexed
  // by character position in the text.
  const size_t disabled = drawn.text.find("Disabled", dithering);
  ASSERT_NE(disabled, std::string::npos);
  EXPECT_EQ(drawn.colors[disabled], grey);
  const size_t pgxp = drawn.text.find("PGXP:");
  ASSERT_NE(pgxp, std::string::npos);
  // Starts at the PGXP label, because a search from the beginning could stop at the Tex in Texture
  // Filtering.
  for (const char* word : {"Geom", "Cull", "Tex", "Cache"})
    EXPECT_EQ(drawn.colors[drawn.text.find(word, pgxp)], grey) << word;
}

} // namespace
