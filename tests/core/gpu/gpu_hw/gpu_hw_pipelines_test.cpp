/*
 * Starts the hardware renderer on a recording null device and checks which pipelines it builds,
 * with what fixed-function state and shader source. A test sets g_settings, then Create builds a
 * fresh device and renderer, and the results are read through GPU_HWTestAccess for the slots and
 * Record for what the device was asked to make. Settings have to be in place before Create, since
 * the decisions and pipelines under test are made while the renderer starts. The settings,
 * renderer, device and progress clock are globals shared between tests, so the fixture resets them
 * around each one. The last test needs no renderer and drives the progress counter by a clock
 * moved by hand.
 */
#include "core/gpu/gpu_fixture.h"
#include "core/gpu/gpu_hw/gpu_hw_test_access.h"
#include "core/gpu/gpu_hw/gpu_hw_test_settings.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"

#include "core/gpu/gpu_hw.h"
#include "core/settings.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using RM = BatchRenderMode;
using TM = GPUTransparencyMode;
using NullDevice = TestSupport::NullGPUDevice;

constexpr u32 PALETTE_4BIT = static_cast<u32>(BatchTextureMode::Palette4Bit);
// Untextured batches read two vertex attributes, textured ones more, so some checks below need
// both modes.
constexpr u32 UNTEXTURED = static_cast<u32>(BatchTextureMode::Disabled);


// Only the features that decide the blending strategy are parameters. The others set here are on,
// so that a missing one does not bring in a fallback of its own.
GPUDevice::Features MakeFeatures(bool fbfetch, bool feedback, bool rov, bool dual_source = true)
{
  // Value initialisation leaves a feature not named below switched off.
  GPUDevice::Features f = {};
  f.dual_source_blend = dual_source;
  f.framebuffer_fetch = fbfetch;
  f.feedback_loops = feedback;
  f.raster_order_views = rov;
  f.per_sample_shading = true;
  f.noperspective_interpolation = true;
  f.geometry_shaders = true;
  f.texture_buffers = true;
  f.texture_copy_to_self = true;
  f.partial_msaa_resolve = true;
  return f;
}

// Holds the renderer's lifetime for a test. Pointers returned by Create and records reached
// through it last until the next Create or TearDown, whichever comes first.
class GPUHWPipelinesTest : public GPUTest
{
protected:
  void SetUp() override
  {
    // The base goes first, then the hardware settings return to a common start, so a test body
    // states only what it changes.
    GPUTest::SetUp();
    GPUHWTests::ResetHardwareSettings();
  }

  void TearDown() override
  {
    // ProgressTotalAndFinalCount installs a clock that refers to a local variable of the test
    // body. It has to be gone before another renderer starts and reads it.
    GPU_HW::SetProgressClock({});
    // The renderer goes before the device that made its pipelines and textures; the reverse order
    // would leave it releasing objects of a destroyed device.
    g_gpu.reset();
    g_gpu_device.reset();
    GPUTest::TearDown();
  }

  // A hardware renderer on a recording device with these features; null (and a failure) when it cannot start.
  GPU_HW* Create(const GPUDevice::Features& features, NullDevice::Options options = {})
  {
    // The assignment to g_gpu_device below destroys the previous device, so a renderer from an
    // earlier round has to be gone by then.
    g_gpu.reset();
    // The features argument replaces whatever the options carried; the other options pass through.
    options.features = features;
    g_gpu_device = std::make_unique<NullDevice>(options);
    // EXPECT and not ASSERT, because the fatal macros only compile in functions returning void.
    // Callers therefore check the result with ASSERT_NE before using it.
    EXPECT_TRUE(Device().CreateForTest());
    Error error;
    g_gpu = CreateHardwareGPU(&error);
    EXPECT_NE(g_gpu, nullptr) << error.GetDescription();
    // g_gpu keeps ownership; the cast of a null pointer stays null.
    return static_cast<GPU_HW*>(g_gpu.get());
  }

  // The downcast is unchecked and holds because the tests here only ever store a NullDevice in
  // g_gpu_device.
  static NullDevice& Device() { return static_cast<NullDevice&>(*g_gpu_device); }
  // The pipeline is dereferenced, so p must not be null.
  static const NullDevice::PipelineRecord& Record(const GPUPipeline* p) { return NullDevice::GetPipelineRecord(*p); }
};

// The strategy on the device feature sets the decisions hinge on.
TEST_F(GPUHWPipelinesTest, BlendingStrategyFollowsTheDeviceFeatures)
{
  // One row: the features and settings going in, then the decisions, the logged depth format and
  // the pipelines expected to come out.
  struct Case
  {
    const char* name;
    GPUDevice::Features features;
    bool accurate, true_color, pgxp_depth;
    bool allow, prefer, rov, mask_as_depth;
    const char* depth_line;
    // Shader blending and the two-pass split are separate flags because a renderer that allows
    // shader blending without preferring it can hold both sets.
    bool shader_blend_built, two_pass_built;
  };
  // Neighbouring rows isolate one input. With feedback loops and accurate blending, turning true
  // colour on flips allow from true to false, which brings in the two-pass pipelines and moves the
  // mask bit into depth. With feedback loops and PGXP depth, shader blending is allowed but not
  // preferred, so both sets are built, and the mask stays out of the depth buffer.
  const Case cases[] = {
    {"framebuffer fetch", MakeFeatures(true, false, false), false, false, false, true, false, false, false,
     "Depth buffer is NOT needed in D16.", true, false},
    {"framebuffer fetch, accurate", MakeFeatures(true, false, false), true, false, false, true, true, false, false,
     "Depth buffer is NOT needed in D16.", true, false},
    {"feedback loops, accurate", MakeFeatures(false, true, false), true, false, false, true, true, false, false,
     "Depth buffer is NOT needed in D16.", true, false},
    {"feedback loops, accurate with true colour", MakeFeatures(false, true, false), true, true, false, false, false,
     false, true, "Depth buffer is needed in D16.", false, true},
    {"ROV with PGXP depth", MakeFeatures(false, false, true), false, false, true, true, false, true, false,
     "Depth buffer is needed in R32F.", true, false},
    {"feedback loops with PGXP depth", MakeFeatures(false, true, false), false, false, true, true, false, false,
     false, "Depth buffer is needed in D32F.", true, true},
    {"none of them", MakeFeatures(false, false, false), true, false, false, false, false, false, true,
     "Depth buffer is needed in D16.", false, true},
  };

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Without this a row would inherit the accurate blending, true colour or PGXP settings of the
    // row before.
    GPUHWTests::ResetHardwareSettings();
    g_settings.gpu_accurate_blending = c.accurate;
    g_settings.gpu_true_color = c.true_color;
    g_settings.gpu_pgxp_enable = g_settings.gpu_pgxp_depth_buffer = c.pgxp_depth;
    // Made before Create, because the strategy is logged during startup, and anew for each row, so
    // that a line from an earlier row cannot satisfy a check.
    TestSupport::LogRecorder log;
    GPU_HW* gpu = Create(c.features);
    ASSERT_NE(gpu, nullptr);
    const GPU_HWTestAccess hw(*gpu);
    EXPECT_EQ(hw.AllowShaderBlend(), c.allow);
    EXPECT_EQ(hw.PreferShaderBlend(), c.prefer);
    EXPECT_EQ(hw.UseROV(), c.rov);
    EXPECT_EQ(hw.WriteMaskAsDepth(), c.mask_as_depth);
    EXPECT_TRUE(log.Contains(std::string("Shader blending allowed: ") + (c.allow ? "YES" : "NO")));
    EXPECT_TRUE(log.Contains(std::string("Shader blending preferred: ") + (c.prefer ? "YES" : "NO")));
    EXPECT_TRUE(log.Contains(std::string("Use ROV for shader blending: ") + (c.rov ? "YES" : "NO")));
    EXPECT_TRUE(log.Contains(std::string("Write mask as depth: ") + (c.mask_as_depth ? "YES" : "NO")));
    EXPECT_TRUE(log.Contains(c.depth_line));

    EXPECT_EQ(hw.Batch(0, TM::HalfBackgroundPlusHalfForeground, RM::ShaderBlend, PALETTE_4BIT) != nullptr,
              c.shader_blend_built);
    // OnlyOpaque and OnlyTransparent are the two halves of the two-pass split, so one flag covers
    // both.
    EXPECT_EQ(hw.Batch(0, TM::HalfBackgroundPlusHalfForeground, RM::OnlyOpaque, PALETTE_4BIT) != nullptr,
              c.two_pass_built);
    EXPECT_EQ(hw.Batch(0, TM::HalfBackgroundPlusHalfForeground, RM::OnlyTransparent, UNTEXTURED) != nullptr,
              c.two_pass_built);
    // Plain opaque drawing exists unless the depth lives in a ROV image.
    EXPECT_EQ(hw.Batch(0, TM::Disabled, RM::TransparencyDisabled, UNTEXTURED) != nullptr, !(c.rov && c.pgxp_depth));
    // The first argument is the depth-test pass. Pass 1 has a use only with a PGXP depth buffer,
    // and in this mode only when shader blending is built too.
    EXPECT_EQ(hw.Batch(1, TM::Disabled, RM::ShaderBlend, UNTEXTURED) != nullptr, c.pgxp_depth && c.shader_blend_built);
    EXPECT_EQ(hw.MaskToDepth() != nullptr, c.mask_as_depth);
    EXPECT_EQ(hw.ExtractDepth() != nullptr, c.pgxp_depth);
    EXPECT_EQ(hw.DepthCopy() != nullptr, c.pgxp_depth);
    // i runs through the two flags as bits: 0 gives (0, 0), 1 gives (0, 1), 2 gives (1, 0) and 3
    // gives (1, 1).
    for (u32 i = 0; i < 4; i++)
      EXPECT_NE(hw.Fill(i >> 1, i & 1), nullptr);
    // These utility pipelines do not depend on the blending strategy, so they are expected in each
    // row.
    EXPECT_TRUE(hw.Write(0) && hw.Write(1) && hw.Copy(0) && hw.Copy(1) && hw.Readback() && hw.Replacement() &&
                hw.Extract(0) && hw.Extract(1));
  }
}

// PGXP depth under ROV blending: the depth is an R32F image beside the colour image, tested only in pass 1.
TEST_F(GPUHWPipelinesTest, ROVDepthPipelinesBindImagesAndTestDepthInPassOne)
{
  g_settings.gpu_pgxp_enable = g_settings.gpu_pgxp_depth_buffer = true;
  GPU_HW* gpu = Create(MakeFeatures(false, false, true));
  ASSERT_NE(gpu, nullptr);
  const GPU_HWTestAccess hw(*gpu);
  for (u32 pass = 0; pass < 2; pass++)
  {
    SCOPED_TRACE(pass);
    const NullDevice::PipelineRecord& r = Record(hw.Batch(pass, TM::Disabled, RM::ShaderBlend, PALETTE_4BIT));
    // Slot 0 has no format and the write mask below is 0, because the fragment shader writes
    // colour through an image and not through the blend unit. The depth takes colour slot 1, which
    // is why depth_format is Unknown.
    EXPECT_EQ(r.config.color_formats[0], GPUTexture::Format::Unknown);
    EXPECT_EQ(r.config.color_formats[1], GPUTexture::Format::R32F);
    EXPECT_EQ(r.config.depth_format, GPUTexture::Format::Unknown);
    EXPECT_EQ(r.config.render_pass_flags, GPUPipeline::BindRenderTargetsAsImages);
    EXPECT_EQ(r.config.blend.write_mask(), 0u);
    // Both passes keep their depth in the image; only the ROV_DEPTH_TEST define tells them apart,
    // so the generated source is searched for it.
    EXPECT_NE(r.fragment_source->find("#define USE_ROV_DEPTH 1"), std::string::npos);
    EXPECT_NE(r.fragment_source->find(pass ? "#define ROV_DEPTH_TEST 1" : "#define ROV_DEPTH_TEST 0"),
              std::string::npos);
  }
}

// The blend state of each render mode and transparency, with and without dual-source blending.
TEST_F(GPUHWPipelinesTest, BatchBlendStatesFollowTheModeTable)
{
  using BF = GPUPipeline::BlendFunc;
  using BO = GPUPipeline::BlendOp;
  // The expected factors count only where enable is true; the disabled rows carry placeholders.
  struct Case
  {
    bool dual_source;
    TM tm;
    RM rm;
    bool enable;
    BF dst;
    BO op;
    u32 constant;
  };
  // With dual-source blending the background factor comes from the shader's second output, so one
  // draw can mix opaque and transparent pixels. Without it the factor is fixed: the half mode uses
  // the constant 0x80, 128 / 255 or about 0.5, in three channels. ReverseSubtract computes
  // destination minus source, so a background of 100 and a foreground of 30 give 70.
  const Case cases[] = {
    {true, TM::Disabled, RM::TransparencyDisabled, false, BF::Zero, BO::Add, 0},
    {true, TM::HalfBackgroundPlusHalfForeground, RM::TransparentAndOpaque, true, BF::SrcAlpha1, BO::Add, 0},
    {true, TM::BackgroundMinusForeground, RM::TransparentAndOpaque, true, BF::SrcAlpha1, BO::ReverseSubtract, 0},
    {false, TM::HalfBackgroundPlusHalfForeground, RM::OnlyTransparent, true, BF::ConstantColor, BO::Add, 0x00808080},
    {false, TM::BackgroundPlusQuarterForeground, RM::OnlyTransparent, true, BF::One, BO::Add, 0},
    {false, TM::BackgroundMinusForeground, RM::OnlyTransparent, true, BF::One, BO::ReverseSubtract, 0},
    {false, TM::BackgroundMinusForeground, RM::OnlyOpaque, false, BF::Zero, BO::Add, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "dual " << c.dual_source << " tm " << static_cast<int>(c.tm) << " rm "
                                    << static_cast<int>(c.rm));
    // With no framebuffer fetch, feedback loops or ROV, the renderer has to rely on fixed-function
    // blending, and dual_source is the one feature that varies.
    GPU_HW* gpu = Create(MakeFeatures(false, false, false, c.dual_source));
    ASSERT_NE(gpu, nullptr);
    const GPUPipeline::BlendState blend =
      Record(GPU_HWTestAccess(*gpu).Batch(0, c.tm, c.rm, PALETTE_4BIT)).config.blend;
    EXPECT_EQ(blend.enable(), c.enable);
    if (c.enable)
    {
      // The source factor is One in each enabled row, so any halving or quartering of the
      // foreground has to happen in the shader.
      EXPECT_EQ(blend.src_blend(), BF::One);
      EXPECT_EQ(blend.dst_blend(), c.dst);
      EXPECT_EQ(blend.blend_op(), c.op);
      EXPECT_EQ(blend.constant(), c.constant);
    }
  }
}

// Without the mask in depth the check-mask variants write the depth with GreaterEqual; the wireframe
// overlays with a geometry shader.
TEST_F(GPUHWPipelinesTest, MaskDepthTestsAndWireframe)
{
  // The overlay needs geometry shaders, which MakeFeatures turns on.
  g_settings.gpu_wireframe_mode = GPUWireframeMode::OverlayWireframe;
  GPU_HW* gpu = Create(MakeFeatures(false, false, false));
  ASSERT_NE(gpu, nullptr);
  const GPU_HWTestAccess hw(*gpu);
  // This pipeline and the next differ only in the last argument, the mask check.
  const GPUPipeline::DepthState plain = Record(hw.Batch(0, TM::Disabled, RM::TransparencyDisabled, 0, 0, 0, 0)).config.depth;
  const GPUPipeline::DepthState checked = Record(hw.Batch(0, TM::Disabled, RM::TransparencyDisabled, 0, 0, 0, 1)).config.depth;
  // Always lets a plain draw through whatever is stored, while GreaterEqual also passes on equal
  // depth. Both write, so that a later checked draw has values to compare against.
  EXPECT_EQ(plain.depth_test(), GPUPipeline::DepthFunc::Always);
  EXPECT_EQ(checked.depth_test(), GPUPipeline::DepthFunc::GreaterEqual);
  EXPECT_TRUE(plain.depth_write() && checked.depth_write());
  EXPECT_EQ(Record(hw.Copy(1)).config.depth.depth_test(), GPUPipeline::DepthFunc::GreaterEqual);
  // The data of a VRAM write reaches the shader through a texture buffer, a feature MakeFeatures
  // offers.
  EXPECT_EQ(Record(hw.Write(1)).config.layout, GPUPipeline::Layout::SingleTextureBufferAndPushConstants);

  ASSERT_NE(hw.Wireframe(), nullptr);
  const NullDevice::PipelineRecord& wire = Record(hw.Wireframe());
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(wire.geometry_source, nullptr);
  EXPECT_NE(wire.geometry_source->find("max_vertices = 6"), std::string::npos);
  EXPECT_TRUE(wire.config.blend.enable());
  // 0x7 has the lowest three of the four channel bits set, so the overlay leaves one channel of
  // the target untouched.
  EXPECT_EQ(wire.config.blend.write_mask(), 0x7u);
  EXPECT_EQ(wire.config.input_layout.vertex_attributes.size(), 2u);
}

// The attribute table of the batch pipelines is BatchVertex, field for field.
TEST_F(GPUHWPipelinesTest, BatchAttributesFollowTheVertexLayout)
{
  using Type = GPUPipeline::VertexAttribute::Type;
  // Set before Create so that the table is checked with uv_limits, the fifth attribute, present.
  g_settings.gpu_texture_filter = GPUTextureFilter::Bilinear;
  GPU_HW* gpu = Create(MakeFeatures(false, false, false));
  ASSERT_NE(gpu, nullptr);
  const GPU_HWTestAccess hw(*gpu);
  const GPUPipeline::InputLayout textured = Record(hw.Batch(0, TM::Disabled, RM::TransparencyDisabled, PALETTE_4BIT)).config.input_layout;
  const GPUPipeline::InputLayout untextured = Record(hw.Batch(0, TM::Disabled, RM::TransparencyDisabled, UNTEXTURED)).config.input_layout;
  EXPECT_EQ(textured.vertex_stride, sizeof(BatchVertex));
  EXPECT_EQ(untextured.vertex_attributes.size(), 2u);
  // Fatal, unlike the check above, because the loop below indexes five attributes.
  ASSERT_EQ(textured.vertex_attributes.size(), 5u);
  // The offsets come from offsetof and follow a reordered BatchVertex by themselves; type and
  // component count are written out and need changing by hand along with the vertex.
  const struct
  {
    size_t offset;
    Type type;
    u32 components;
  } expected[5] = {{offsetof(BatchVertex, x), Type::Float, 4},
                   {offsetof(BatchVertex, color), Type::UNorm8, 4},
                   {offsetof(BatchVertex, u), Type::UInt32, 1},
                   {offsetof(BatchVertex, texpage), Type::UInt32, 1},
                   {offsetof(BatchVertex, uv_limits), Type::UNorm8, 4}};
  for (u32 i = 0; i < 5; i++)
  {
    const GPUPipeline::VertexAttribute a = textured.vertex_attributes[i];
    // Attribute indices have to be dense and in table order.
    EXPECT_EQ(a.index(), i);
    EXPECT_EQ(a.offset(), expected[i].offset);
    EXPECT_EQ(a.type(), expected[i].type);
    EXPECT_EQ(a.components(), expected[i].components);
  }
}

// In Box mode the value is the resolution scale divided by the downsample scale in effect; in
// Adaptive mode it is the number of levels, log2 of the scale plus one.
TEST_F(GPUHWPipelinesTest, BoxFactorAndAdaptiveLevels)
{
  struct Case
  {
    u8 resolution_scale, downsample_scale;
    GPUDownsampleMode mode;
    const char* factor_define;
    u32 scale_or_levels;
  };
  // 3 does not divide 8, so the downsample scale drops to 2 and the factor is 8 / 2 = 4. For
  // Adaptive, scale 4 has the levels 4x, 2x and 1x, which makes 3, and scale 8 has 4.
  const Case cases[] = {
    {8, 3, GPUDownsampleMode::Box, "#define FACTOR 4", 4},
    {2, 0, GPUDownsampleMode::Box, "#define FACTOR 2", 2}, // 0 is read as 1
    {4, 2, GPUDownsampleMode::Box, "#define FACTOR 2", 2},
    {4, 1, GPUDownsampleMode::Adaptive, nullptr, 3},
    {8, 1, GPUDownsampleMode::Adaptive, nullptr, 4},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "scale " << int(c.resolution_scale) << " downsample "
                                    << int(c.downsample_scale));
    g_settings.gpu_resolution_scale = c.resolution_scale;
    g_settings.gpu_downsample_scale = c.downsample_scale;
    g_settings.gpu_downsample_mode = c.mode;
    GPU_HW* gpu = Create(MakeFeatures(false, false, false));
    ASSERT_NE(gpu, nullptr);
    const GPU_HWTestAccess hw(*gpu);
    ASSERT_NE(hw.DownsampleFirst(), nullptr);
    EXPECT_EQ(hw.DownsampleScaleOrLevels(), c.scale_or_levels);
    if (c.factor_define)
    {
      // Box does its work in one pass, so the factor is compiled into the first shader and the
      // middle pipeline stays empty.
      EXPECT_NE(Record(hw.DownsampleFirst()).fragment_source->find(c.factor_define), std::string::npos);
      EXPECT_EQ(hw.DownsampleMid(), nullptr);
    }
    else
    {
      EXPECT_TRUE(hw.DownsampleMid() && hw.DownsampleBlur() && hw.DownsampleComposite() && hw.LODSampler() &&
                  hw.CompositeSampler());
      // The blur pass writes a single channel.
      EXPECT_EQ(Record(hw.DownsampleBlur()).config.color_formats[0], GPUTexture::Format::R8);
    }
  }
}

TEST_F(GPUHWPipelinesTest, FailuresCarryTheReasonAndKeepReplacedSlots)
{
  GPU_HW* gpu = Create(MakeFeatures(false, false, false));
  ASSERT_NE(gpu, nullptr);
  const GPU_HWTestAccess hw(*gpu);
  // The slot is looked up at each call, since CompilePipelines may have put another pipeline
  // there. Serials are compared and not addresses, because a new object can land where a freed one
  // was.
  const auto batch_serial = [&hw] { return Record(hw.Batch(0, TM::Disabled, RM::TransparencyDisabled, UNTEXTURED)).serial; };
  const auto fill_serial = [&hw] { return Record(hw.Fill(0, 0)).serial; };
  const u64 first_batch = batch_serial();
  const u64 first_fill = fill_serial();

  // Among the fragment shaders: no batch pipeline was replaced yet.
  Device().FailShaderCompilesAfter(40);
  Error error;
  // 40 compiles succeed, 5 vertex shaders and 35 of the 64 fragment shaders, and the next one
  // fails.
  EXPECT_FALSE(gpu->CompilePipelines(&error));
  // The device's own reason has to reach the caller.
  EXPECT_EQ(error.GetDescription(), "Compile failed.");
  EXPECT_EQ(batch_serial(), first_batch);

  // At the first fill shader (5 vertex, 64 fragment shaders and the screen quad compiled): the batch
  // pipelines are new, the fill pipelines still the old ones.
  Device().FailShaderCompilesAfter(70);
  // 5 + 64 + 1 = 70 compiles succeed, so the 71st is the first to fail.
  EXPECT_FALSE(gpu->CompilePipelines(&error));
  EXPECT_NE(batch_serial(), first_batch);
  EXPECT_EQ(fill_serial(), first_fill);
  Device().StopFailing();

  // Adaptive downsampling is the mode that asks for the two samplers.
  g_settings.gpu_resolution_scale = 2;
  g_settings.gpu_downsample_mode = GPUDownsampleMode::Adaptive;
  // The number is how many samplers may succeed first. 0 stops at the LOD sampler and 1 lets it
  // through to stop at the composite sampler, which also fixes their order.
  for (const auto& [made, message] : {std::pair<u32, const char*>{0, "Failed to create downsample LOD sampler."},
                                      std::pair<u32, const char*>{1, "Failed to create downsample composite sampler."}})
  {
    SCOPED_TRACE(message);
    g_gpu.reset();
    NullDevice::Options options;
    options.features = MakeFeatures(false, false, false);
    // Done by hand and not with Create, which expects success and leaves no room to arm the
    // failure between making the device and starting the renderer.
    g_gpu_device = std::make_unique<NullDevice>(options);
    ASSERT_TRUE(Device().CreateForTest());
    Device().FailSamplersAfter(made);
    Error create_error;
    EXPECT_EQ(CreateHardwareGPU(&create_error), nullptr);
    EXPECT_EQ(create_error.GetDescription(), message);
  }
}

// With a clock that moves 40 ms a read, every advance after the first second redraws: the last redraw
// shows the final count against the total.
TEST_F(GPUHWPipelinesTest, ProgressTotalAndFinalCount)
{
  u64 now = 0;
  // Both the step and the new time come from one expression, so the renderer's own reads drive the
  // clock.
  GPU_HW::SetProgressClock([&now] { return now += 40'000'000; });
  TestSupport::LogRecorder log;
  ASSERT_NE(Create(MakeFeatures(false, false, false)), nullptr);
  std::string last;
  // Later matches overwrite earlier ones, which leaves the final redraw. The steps listed below
  // add up to 5 + 800 + 800 + 1 + 13 = 1619.
  for (const std::string& m : log.Messages())
  {
    if (m.starts_with("Compiling Pipelines: "))
      last = m;
  }
  // 5 vertex shaders, 25 x 32 fragment shader steps, 25 x 32 pipeline steps, the screen quad, 13 utility passes.
  EXPECT_EQ(last, "Compiling Pipelines: 1619/2257");
}

TEST(PipelineCompileProgressTest, RedrawsAfterOneSecondAtMostThirtyTimesASecond)
{
  u64 now = 0;
  TestSupport::LogRecorder log;
  // The clock reads 0 here, and the one-second delay is measured from it.
  PipelineCompileProgress progress("Compiling Pipelines", 100, [&now] { return now; });
  const auto redraws = [&log] { return log.CountContaining("Compiling Pipelines: "); };
  // These three steps are counted but not drawn; the last is one nanosecond short of a second.
  for (const u64 t : {100'000'000ull, 500'000'000ull, 999'999'999ull})
  {
    now = t;
    progress.Increment();
  }
  EXPECT_EQ(redraws(), 0u);
  // Exactly one second is enough. The count shown is 4, as the three silent steps are included.
  now = 1'000'000'000;
  progress.Increment();
  EXPECT_EQ(redraws(), 1u);
  EXPECT_TRUE(log.Contains("Compiling Pipelines: 4/100"));
  // One nanosecond short of 1,000,000,000 / 30 = 33,333,333, so the count goes to 5 without a
  // redraw.
  now += 33'333'332;
  progress.Increment();
  EXPECT_EQ(redraws(), 1u);
  // The interval is now complete, measured from the last redraw and not from the silent step. 4 +
  // 1 + 5 gives 10.
  now += 1;
  progress.Increment(5);
  EXPECT_EQ(redraws(), 2u);
  EXPECT_TRUE(log.Contains("Compiling Pipelines: 10/100"));
}

} // namespace
