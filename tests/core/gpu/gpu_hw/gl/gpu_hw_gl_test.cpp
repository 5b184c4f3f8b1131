// The hardware renderer's shaders and pipelines on a real device (Mesa's llvmpipe on EGL surfaceless).
#include "core/gpu/gpu_hw/gl/gpu_hw_gl_fixture.h"
#include "core/gpu/gpu_hw/gpu_hw_test_access.h"
#include "core/gpu/gpu_hw/gpu_hw_test_settings.h"

#include "core/gpu/gpu_hw.h"
#include "core/gpu/gpu_hw_shadergen.h"
#include "core/settings.h"

#include "util/gpu_device.h"
#include "util/shadergen.h"

#include "common/error.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using RM = BatchRenderMode;
using TM = GPUTransparencyMode;
using Format = GPUTexture::Format;

// Every slot the settings require holds a pipeline, and the pairs the strategy skips stay empty.
TEST_P(GPUHWDeviceTest, PipelinesCompileForEachSettingsSet)
{
  // A row names itself for failure traces and changes g_settings on top of the reset defaults.
  // configure must touch nothing but settings, because no GPU exists for the case when it runs.
  struct Case
  {
    const char* name;
    std::function<void()> configure;
  };
  const Case cases[] = {
    {"defaults", [] {}},
    {"PGXP depth", [] { g_settings.gpu_pgxp_enable = g_settings.gpu_pgxp_depth_buffer = true; }},
    {"wireframe", [] { g_settings.gpu_wireframe_mode = GPUWireframeMode::OnlyWireframe; }},
    {"adaptive 2x",
     [] {
       g_settings.gpu_resolution_scale = 2;
       g_settings.gpu_downsample_mode = GPUDownsampleMode::Adaptive;
     }},
    {"box 4x by 2",
     [] {
       g_settings.gpu_resolution_scale = 4;
       g_settings.gpu_downsample_mode = GPUDownsampleMode::Box;
       g_settings.gpu_downsample_scale = 2;
     }},
  };
  // The device stays the same for the whole test while g_gpu is rebuilt per case, so its features
  // are read once.
  const GPUDevice::Features& features = g_gpu_device->GetFeatures();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Settings are global and outlive an iteration. Without this reset the wireframe mode of the
    // third case would still be set in the two downsampling cases.
    GPUHWTests::ResetHardwareSettings();
    c.configure();
    // The previous case's GPU goes before its successor is made, and the new settings are already
    // in place because the checks below look at pipelines right after creation.
    g_gpu.reset();
    Error error;
    g_gpu = CreateHardwareGPU(&error);
    ASSERT_NE(g_gpu, nullptr) << error.GetDescription();
    const GPU_HWTestAccess hw(static_cast<GPU_HW&>(*g_gpu));

    const bool pgxp = hw.PGXPDepthBuffer();
    // Without sprite mode, texture modes 4 to 6 must be empty; the loop still visits them, so a
    // pipeline built there needlessly fails the test too.
    const u32 texture_modes = hw.AllowSpriteMode() ? 7 : 4;
    for (u32 pass = 0; pass < 2; pass++)
    {
      for (u32 tm = 0; tm < 5; tm++)
      {
        for (u32 rm = 0; rm < 5; rm++)
        {
          const bool two_pass = (rm == 2 || rm == 3);
          // Pass 1 needs the PGXP depth buffer, and render mode 4 needs shader blending. Modes 2
          // and 3 split a draw in two, which is pointless when the shader can blend by itself.
          // Without PGXP depth, for example, the 1400 slots of pass 1 (5 x 5 x 7 x 8) are all
          // expected to be null.
          const bool wanted = (pass == 0 || pgxp) && (rm != 4 || hw.AllowShaderBlend()) &&
                              !(two_pass && (features.framebuffer_fetch || hw.PreferShaderBlend()));
          for (u32 tx = 0; tx < 7; tx++)
          {
            // One counter runs through the three on/off arguments of Batch: bits 5 is binary 101
            // and passes 1, 0, 1.
            for (u32 bits = 0; bits < 8; bits++)
            {
              const bool present = hw.Batch(pass, static_cast<TM>(tm), static_cast<RM>(rm), tx, bits >> 2,
                                            (bits >> 1) & 1, bits & 1) != nullptr;
              // Comparing for equality catches both a missing pipeline and a superfluous one. The
              // assertion ends the test at the first mismatch, as one wrong rule could otherwise
              // report hundreds of slots.
              ASSERT_EQ(present, wanted && tx < texture_modes)
                << "pass " << pass << " tm " << tm << " rm " << rm << " tx " << tx << " bits " << bits;
            }
          }
        }
      }
    }
    EXPECT_EQ(hw.Wireframe() != nullptr, g_settings.gpu_wireframe_mode != GPUWireframeMode::Disabled);
    // The two bits of i give the four flag pairs (0,0), (0,1), (1,0) and (1,1).
    for (u32 i = 0; i < 4; i++)
      EXPECT_NE(hw.Fill(i >> 1, i & 1), nullptr);
    EXPECT_TRUE(hw.Write(0) && hw.Write(1) && hw.Copy(0) && hw.Copy(1) && hw.Readback() && hw.Replacement() &&
                hw.Extract(0) && hw.Extract(1));
    EXPECT_EQ(hw.MaskToDepth() != nullptr, hw.WriteMaskAsDepth());
    EXPECT_EQ(hw.ExtractDepth() != nullptr, pgxp);
    EXPECT_EQ(hw.DepthCopy() != nullptr, pgxp);
    // Both downsampling modes use the first pipeline, but the composite one belongs to Adaptive.
    // The box case therefore expects a first pipeline and no composite.
    EXPECT_EQ(hw.DownsampleFirst() != nullptr, g_settings.gpu_downsample_mode != GPUDownsampleMode::Disabled);
    EXPECT_EQ(hw.DownsampleComposite() != nullptr, g_settings.gpu_downsample_mode == GPUDownsampleMode::Adaptive);
  }
}

// The batch uniform block as the driver lays it out, and the attribute locations, against the C++ records.
TEST_P(GPUHWDeviceTest, BatchBlockAndAttributesMatchTheRecords)
{
  // The rest of the test calls OpenGL directly and relies on the device's context being current on
  // this thread, so other APIs must leave before the first gl call.
  const RenderAPI api = g_gpu_device->GetRenderAPI();
  if (api != RenderAPI::OpenGL && api != RenderAPI::OpenGLES)
    GTEST_SKIP() << "The layout is read through OpenGL's program queries; Vulkan uses the same std140 block.";
  // Dual-source blending and framebuffer fetch are passed as false whatever the device offers, so
  // rows that differ in those features still check the same sources.
  const GPU_HW_ShaderGen gen(api, GPUDevice::GetShaderLanguageForAPI(api), false, false, 1, 1, 512, false, false,
                             false, false, false, false);
  const std::string vs = gen.GenerateBatchVertexShader(true, true, true, false, false);
  const std::string fs =
    gen.GenerateBatchFragmentShader(RM::TransparentAndOpaque, TM::Disabled, BatchTextureMode::Palette4Bit,
                                    GPUTextureFilter::Bilinear, true, false, true, true, false, false, false, false);

  // The lambda returns a value, so it cannot use ASSERT_TRUE or its kin, which need a void
  // function. After a compile error it carries on, and the link check below stops the test.
  const auto compile = [](GLenum type, const std::string& source) {
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE);
    return shader;
  };
  const GLuint program = glCreateProgram();
  const GLuint v = compile(GL_VERTEX_SHADER, vs);
  const GLuint f = compile(GL_FRAGMENT_SHADER, fs);
  glAttachShader(program, v);
  glAttachShader(program, f);
  // Bindings take effect at the next link, so they must come before glLinkProgram. The counter
  // follows the list: a_pos gets 0 and a_uv_limits gets 4.
  for (GLuint i = 0; const char* name : {"a_pos", "a_col0", "a_texcoord", "a_texpage", "a_uv_limits"})
    glBindAttribLocation(program, i++, name);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  // Stopping here matters because the queries below would fail on an unlinked program and leave
  // their output arrays unset.
  ASSERT_EQ(linked, GL_TRUE);

  // The order here must match that of expected below, since names, indices, offsets and expected
  // are compared by position.
  const char* names[] = {"u_texture_window_and",      "u_texture_window_or",     "u_src_alpha_factor",
                         "u_dst_alpha_factor",        "u_interlaced_displayed_field", "u_set_mask_while_drawing",
                         "u_interlaced_line_band"};
  GLuint indices[7];
  // Members of a std140 block count as active even when no shader statement reads them, so these
  // lookups do not depend on which options the two sources were generated with.
  glGetUniformIndices(program, 7, names, indices);
  GLint offsets[7];
  glGetActiveUniformsiv(program, 7, indices, GL_UNIFORM_OFFSET, offsets);
  const size_t expected[7] = {offsetof(GPU_HW::BatchUBOData, u_texture_window_and),
                              offsetof(GPU_HW::BatchUBOData, u_texture_window_or),
                              offsetof(GPU_HW::BatchUBOData, u_src_alpha_factor),
                              offsetof(GPU_HW::BatchUBOData, u_dst_alpha_factor),
                              offsetof(GPU_HW::BatchUBOData, u_interlaced_displayed_field),
                              offsetof(GPU_HW::BatchUBOData, u_set_mask_while_drawing),
                              offsetof(GPU_HW::BatchUBOData, u_interlaced_line_band)};
  for (u32 i = 0; i < 7; i++)
    EXPECT_EQ(static_cast<size_t>(offsets[i]), expected[i]) << names[i];
  GLint block_size = 0;
  glGetActiveUniformBlockiv(program, glGetUniformBlockIndex(program, "UBOBlock"), GL_UNIFORM_BLOCK_DATA_SIZE,
                            &block_size);
  // A driver may pad the end of the block, so it can be larger than the record. A smaller block
  // would mean the record carries fields the shader does not have.
  EXPECT_GE(static_cast<size_t>(block_size), sizeof(GPU_HW::BatchUBOData));

  // A location written in the shader source wins over the one bound above, and an inactive
  // attribute reports -1, so either kind of disagreement shows up here.
  for (GLint i = 0; const char* name : {"a_pos", "a_col0", "a_texcoord", "a_texpage", "a_uv_limits"})
    EXPECT_EQ(glGetAttribLocation(program, name), i++) << name;
  // Deleting the program first detaches its shaders, so the two deletions after it take effect at
  // once.
  glDeleteProgram(program);
  glDeleteShader(v);
  glDeleteShader(f);
}

// One full-screen pass of a utility shader into a small target, read back in memory order.
class UtilityPass
{
public:
  // Compiles the pair of shaders and the pipeline once, so that Draw can be repeated. Failures are
  // recorded as expectations and do not stop the caller. color_format has to equal the format of
  // the targets later given to Draw.
  UtilityPass(const GPU_HW_ShaderGen& gen, const std::string& fragment_source, GPUPipeline::Layout layout,
              Format color_format = Format::RGBA8)
  {
    const GPUShaderLanguage language = gen.GetLanguage();
    m_vs = g_gpu_device->CreateShader(GPUShaderStage::Vertex, language, gen.GenerateScreenQuadVertexShader(1.0f));
    Error error;
    m_fs = g_gpu_device->CreateShader(GPUShaderStage::Fragment, language, fragment_source, &error);
    EXPECT_TRUE(m_vs && m_fs) << error.GetDescription();
    GPUPipeline::GraphicsConfig config = {};
    config.layout = layout;
    config.primitive = GPUPipeline::Primitive::Triangles;
    // With culling off, the winding of the generated triangle does not matter.
    config.rasterization = GPUPipeline::RasterizationState::Make(GPUPipeline::CullMode::None);
    // Draw binds no depth target, so depth must neither reject nor write anything.
    config.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
    config.blend = GPUPipeline::BlendState{0xFull << 24};
    config.vertex_shader = m_vs.get();
    config.fragment_shader = m_fs.get();
    config.color_formats[0] = color_format;
    config.samples = 1;
    m_pipeline = g_gpu_device->CreatePipeline(config, &error);
    EXPECT_NE(m_pipeline, nullptr) << error.GetDescription();
  }

  // The uniforms are sent as raw bytes, so T must have the layout the shader's block expects.
  // Textures take slots in list order from 0: {source, read_texture} puts source in slot 0 and
  // read_texture in slot 1. Nearest sampling keeps texels unblended, and integer formats such as
  // R16U cannot be filtered linearly.
  template<typename T>
  void Draw(GPUTexture* target, const T& uniforms, std::initializer_list<GPUTexture*> textures)
  {
    g_gpu_device->SetRenderTargets(&target, 1, nullptr);
    g_gpu_device->SetPipeline(m_pipeline.get());
    u32 slot = 0;
    for (GPUTexture* tex : textures)
      g_gpu_device->SetTextureSampler(slot++, tex, g_gpu_device->GetNearestSampler());
    g_gpu_device->SetViewportAndScissor(0, 0, target->GetWidth(), target->GetHeight());
    g_gpu_device->PushUniformBuffer(&uniforms, sizeof(uniforms));
    // Three vertices make one triangle over the whole viewport. No vertex buffer is bound; the
    // vertex shader derives the positions from the vertex index.
    g_gpu_device->Draw(3, 0);
  }

private:
  // Members are destroyed in reverse order, so the pipeline goes before its shaders. A pass must
  // itself be gone before TearDown destroys the device, which holds for locals of a test body.
  std::unique_ptr<GPUShader> m_vs, m_fs;
  std::unique_ptr<GPUPipeline> m_pipeline;
};

// Adds small helpers that build input textures and targets and convert pixels for the tests below.
// The textures belong to the base fixture's m_textures, so the raw pointers handed out stay valid
// until TearDown, which frees them ahead of the device.
class GPUHWUtilityShaderTest : public GPUHWDeviceTest
{
protected:
  GPU_HW_ShaderGen Gen(u32 scale = 1) const
  {
    const RenderAPI api = g_gpu_device->GetRenderAPI();
    const GPUDevice::Features& f = g_gpu_device->GetFeatures();
    return GPU_HW_ShaderGen(api, GPUDevice::GetShaderLanguageForAPI(api), f.dual_source_blend, f.framebuffer_fetch,
                            scale, 1, 512, false, false, false, false, false, false);
  }

  // The clear gives pixels that a shader discards a known value, which the fill tests rely on.
  // Growing m_textures moves the owning pointers and not the textures, so earlier results remain
  // valid.
  GPUTexture* Target(u32 w, u32 h, u32 clear = 0)
  {
    m_textures.push_back(
      g_gpu_device->CreateTexture(w, h, 1, 1, 1, GPUTexture::Type::RenderTarget, Format::RGBA8));
    g_gpu_device->ClearRenderTarget(m_textures.back().get(), clear);
    return m_textures.back().get();
  }

  // Rows must be tightly packed, because the pitch is w * pixel_size. pixel_size has to fit the
  // format: 2 for R16U, 4 for RGBA8.
  GPUTexture* Texture(u32 w, u32 h, Format format, const void* data, u32 pixel_size)
  {
    m_textures.push_back(
      g_gpu_device->CreateTexture(w, h, 1, 1, 1, GPUTexture::Type::Texture, format, data, w * pixel_size));
    return m_textures.back().get();
  }

  // VRAM pixels as the VRAM target holds them.
  GPUTexture* VRAMTexture(u32 w, u32 h, const std::vector<u16>& pixels)
  {
    std::vector<u32> rgba;
    for (const u16 p : pixels)
      rgba.push_back(VRAMPixelToRGBA8(p, false));
    return Texture(w, h, Format::RGBA8, rgba.data(), 4);
  }

  static std::vector<u32> Read(GPUTexture* tex) { return ReadTexture(tex); }

  // The 16-bit VRAM value of an RGBA8 target pixel.
  static u16 ToVRAM(u32 rgba)
  {
    // Adding 127 rounds to the nearest 5-bit step instead of cutting off: 33 gives (1023 + 127) /
    // 255 = 4, where plain truncation of 32 would give 3.
    const auto to5 = [](u32 c) { return static_cast<u16>((c * 31 + 127) / 255); };
    return static_cast<u16>(to5(rgba & 0xFF) | (to5((rgba >> 8) & 0xFF) << 5) | (to5((rgba >> 16) & 0xFF) << 10) |
                            (((rgba >> 24) != 0) ? 0x8000 : 0));
  }
};

// A fill from x 1000 of width 48: the end is 24, so 1000-1023 and 0-23 are filled and nothing between.
TEST_P(GPUHWUtilityShaderTest, WrappedFillCoversBothPieces)
{
  UtilityPass pass(Gen(), Gen().GenerateVRAMFillFragmentShader(true, false),
                   GPUPipeline::Layout::SingleTextureAndPushConstants);
  GPUTexture* target = Target(1024, 1);
  const GPUHWPushConstants::VRAMFill uniforms = {{1000, 0}, {24, 1}, {1.0f, 0.0f, 0.0f, 1.0f}, 0, 1};
  pass.Draw(target, uniforms, {});
  const std::vector<u32> pixels = Read(target);
  // Red lands in the low byte and alpha in the top one, hence 0xFF0000FF. Pixels 24 to 999 still
  // hold the cleared 0.
  for (u32 x = 0; x < 1024; x++)
    ASSERT_EQ(pixels[x], (x < 24 || x >= 1000) ? 0xFF0000FFu : 0u) << x;
}

// An interlaced fill leaves the displayed field's lines alone.
TEST_P(GPUHWUtilityShaderTest, InterlacedFillSkipsTheDisplayedField)
{
  UtilityPass pass(Gen(), Gen().GenerateVRAMFillFragmentShader(false, true),
                   GPUPipeline::Layout::SingleTextureAndPushConstants);
  for (u32 field = 0; field < 2; field++)
  {
    // A fresh target per field keeps the lines filled in the first round from hiding a miss in the
    // second.
    GPUTexture* target = Target(2, 4);
    const GPUHWPushConstants::VRAMFill uniforms = {{0, 0}, {2, 4}, {0.0f, 1.0f, 0.0f, 0.0f}, field, 1};
    pass.Draw(target, uniforms, {});
    const std::vector<u32> pixels = Read(target);
    for (u32 y = 0; y < 4; y++)
      EXPECT_EQ(pixels[y * 2], ((y & 1) == field) ? 0u : 0x0000FF00u) << "field " << field << " line " << y;
  }
}

// A checked write keeps what had the mask bit before the transfer and sets 0x8000 where it writes.
TEST_P(GPUHWUtilityShaderTest, CheckedWriteKeepsMaskedPixelsAndSetsTheBit)
{
  UtilityPass pass(Gen(), Gen().GenerateVRAMWriteFragmentShader(true, false, false),
                   GPUPipeline::Layout::MultiTextureAndPushConstants);
  const std::vector<u16> before = {0x0001, 0x8002, 0x0003, 0x8004};
  const std::vector<u16> data = {0x1111, 0x2222, 0x3333, 0x4444};
  GPUTexture* read_texture = VRAMTexture(4, 1, before);
  GPUTexture* source = Texture(4, 1, Format::R16U, data.data(), 2);
  GPUTexture* target = Target(4, 1);
  // The target starts with the old pixels, so those the shader discards keep them. The mask test
  // samples read_texture, since a pass should not read the target it is drawing to.
  g_gpu_device->CopyTextureRegion(target, 0, 0, 0, 0, read_texture, 0, 0, 0, 0, 4, 1);
  const GPUHWPushConstants::VRAMWrite uniforms = {{0, 0}, {4, 1}, {4, 1}, {1024, 512}, 0, 0x8000, 0.0f};
  pass.Draw(target, uniforms, {source, read_texture});
  const std::vector<u32> pixels = Read(target);
  // Pixels 0 and 2 had no mask bit and become 0x1111 | 0x8000 and 0x3333 | 0x8000. Pixels 1 and 3
  // had it and keep their old values.
  const u16 expected[4] = {0x9111, 0x8002, 0xB333, 0x8004};
  for (u32 x = 0; x < 4; x++)
    EXPECT_EQ(ToVRAM(pixels[x]), expected[x]) << x;
}

// Read-back at 2x: each 2x2 block is averaged, and two pixels travel per texel in VRAM byte order.
TEST_P(GPUHWUtilityShaderTest, ReadbackAveragesBlocksAndPacksPairs)
{
  const GPU_HW_ShaderGen gen = Gen(2);
  UtilityPass pass(gen, gen.GenerateVRAMReadbackFragmentShader(), GPUPipeline::Layout::SingleTextureAndPushConstants);
  // Left pixel: red 2 and 6 in its block (average 4), mask set in half the samples; right pixel: blue 9 flat.
  // (Targets are at least two pixels wide: this device reads 1 x 1 render targets back empty.)
  const u16 a = 2, b = 6, blue = 9 << 10;
  // Two rows of eight samples stand for four native pixels. The left block holds reds 2, 6, 6, 2,
  // which sum to 16 and average 4; a single sample with 0x8000 is enough for the result to carry
  // the bit.
  const std::vector<u16> upscaled = {a | 0x8000, b, blue, blue, 0, 0, 0, 0, b, a, blue, blue, 0, 0, 0, 0};
  GPUTexture* vram = VRAMTexture(8, 2, upscaled);
  GPUTexture* target = Target(2, 1);
  // The size is in native pixels, four by one, so the target is half as wide: two pixels per
  // texel.
  const GPUHWPushConstants::VRAMReadback uniforms = {{0, 0}, {4, 1}};
  pass.Draw(target, uniforms, {vram});
  const u32 texel = Read(target)[0];
  const u16 left = static_cast<u16>(texel & 0xFFFF), right = static_cast<u16>(texel >> 16);
  EXPECT_EQ(left, 4 | 0x8000);
  EXPECT_EQ(right, blue);
}

// 24-bit display pixel x = 1 is bytes 1 to 3 of VRAM pixels 1 and 2 taken together.
TEST_P(GPUHWUtilityShaderTest, Extraction24BitTakesTheRightBytes)
{
  UtilityPass pass(Gen(), Gen().GenerateDisplayExtractFragmentShader(true, false),
                   GPUPipeline::Layout::SingleTextureAndPushConstants);
  const std::vector<u16> vram = {0x1234, 0xA5C3, 0x7E81, 0x0F0F};
  GPUTexture* texture = VRAMTexture(4, 1, vram);
  GPUTexture* target = Target(2, 1);
  const GPUHWPushConstants::DisplayExtract uniforms = {{0, 0}, {1024, 512}, 0, 0, 1};
  pass.Draw(target, uniforms, {texture});
  const u32 pixel = Read(target)[1];
  // Three bytes per pixel put x = 1 at byte 3, the high byte of VRAM pixel 1. Joining pixels 1 and
  // 2 gives 0x7E81A5C3, and the shift drops the low byte to leave 0x7E81A5.
  const u32 bytes = ((0x7E81u << 16) | 0xA5C3u) >> 8;
  EXPECT_EQ(pixel & 0xFFFFFFu, bytes & 0xFFFFFFu);
  EXPECT_EQ(pixel >> 24, 0xFFu);
}

// Each 2x2 block has reds 0x10, 0x30, 0, 0 and greens 0, 0, 0x10, 0x30. Both sum to 0x40 and
// average 0x10, so a shader that took one sample or one row would give another colour.
TEST_P(GPUHWUtilityShaderTest, BoxDownsampleAverages)
{
  const GPU_HW_ShaderGen gen = Gen(2);
  UtilityPass pass(gen, gen.GenerateBoxDownsampleFragmentShader(2), GPUPipeline::Layout::SingleTextureAndPushConstants);
  const std::vector<u32> source = {0xFF000010u, 0xFF000030u, 0xFF000010u, 0xFF000030u,
                                   0xFF001000u, 0xFF003000u, 0xFF001000u, 0xFF003000u};
  GPUTexture* texture = Texture(4, 2, Format::RGBA8, source.data(), 4);
  GPUTexture* target = Target(2, 1);
  const GPUHWPushConstants::BoxDownsample uniforms = {{0, 0}};
  pass.Draw(target, uniforms, {texture});
  EXPECT_EQ(Read(target)[0], 0xFF001010u);
  EXPECT_EQ(Read(target)[1], 0xFF001010u);
}

// The copy reads from the source offset, wrapping at the VRAM size.
TEST_P(GPUHWUtilityShaderTest, CopyReadsTheSourceOffsetWithWrap)
{
  UtilityPass pass(Gen(), Gen().GenerateVRAMCopyFragmentShader(false),
                   GPUPipeline::Layout::SingleTextureAndPushConstants);
  // The values 1 to 8 are distinct and nonzero, so neither a wrong source pixel nor an untouched
  // target pixel can pass for the right one.
  std::vector<u16> vram(8);
  for (u16 i = 0; i < 8; i++)
    vram[i] = static_cast<u16>(i + 1);
  GPUTexture* texture = VRAMTexture(4, 2, vram);
  GPUTexture* target = Target(4, 2);
  const GPUHWPushConstants::VRAMCopy uniforms = {{3, 1}, {0, 0}, {4, 2}, {4, 2}, {4, 2}, 0, 0.0f};
  pass.Draw(target, uniforms, {texture});
  const std::vector<u32> pixels = Read(target);
  for (u32 y = 0; y < 2; y++)
  {
    for (u32 x = 0; x < 4; x++)
    {
      // Target pixel (0,0) reads (3,1), value 8; its right neighbour wraps to (0,1), value 5.
      const u32 sx = (3 + x) % 4, sy = (1 + y) % 2;
      EXPECT_EQ(ToVRAM(pixels[y * 4 + x]), vram[sy * 4 + sx]) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, GPUHWDeviceTest, testing::ValuesIn(DeviceFactories()), FactoryName);
// A derived fixture is a suite of its own and needs its own instantiation. Names are matched
// exactly, and one that fits no factory is dropped without an error, so it would quietly run fewer
// devices.
INSTANTIATE_TEST_SUITE_P(Devices, GPUHWUtilityShaderTest,
                         testing::ValuesIn(DeviceFactories({"GL", "GLES", "Vulkan"})), FactoryName);

} // namespace
