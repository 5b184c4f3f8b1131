/*
 * Drives the OpenGL device through clears, draws, copies, resolves, timing and its program cache
 * on disk, on the context flavours listed in s_contexts. A test calls the device and then compares
 * pixels, texture states, cache sizes, statistics or raw GL queries. Some tests switch flags in
 * the global g_gl_caps to force a fallback path, and put the saved values back when they are done.
 * The feature rules run without a context on made-up driver facts. The program cache tests make
 * and destroy the device several times over one directory, so that one run reads what the run
 * before it wrote.
 */
#include "gl_device_fixture.h"

#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "common/file_system.h"
#include "common/log.h"

#include <epoxy/gl.h>

namespace {

// The fallback build runs on a cut-down desktop context only (see overrides/).
#ifdef VORLAX_GL_FALLBACK_TESTS
const auto s_contexts = testing::Values(false);
#else
// False is desktop GL and true is GLES; GLDeviceTestName turns them into the test name's suffix.
const auto s_contexts = testing::Bool();
#endif

// RGBA8 as a little-endian u32: red is the lowest byte and alpha the highest, so these compare
// directly with ReadPixels.
constexpr u32 RED = 0xFF0000FFu;
constexpr u32 GREEN = 0xFF00FF00u;
constexpr u32 BLUE = 0xFFFF0000u;
constexpr u32 WHITE = 0xFFFFFFFFu;

using DeviceTest = GLDeviceTest;

TEST_P(DeviceTest, CreatesTheContextFlavourAskedFor)
{
  EXPECT_EQ(m_device->GetRenderAPI(), IsGLES() ? RenderAPI::OpenGLES : RenderAPI::OpenGL);
  EXPECT_FALSE(m_device->HasSurface());
  // rfind with position 0 can match at the start alone, which makes this a prefix check.
  EXPECT_EQ(m_device->GetDriverInfo().rfind("OpenGL Context:\n", 0), 0u);
  // The device builds this pipeline during creation, so its program and vertex array are already
  // cached when a test starts. Tests on cache sizes therefore compare with a count taken first.
  EXPECT_NE(m_device->GetImGuiPipeline(), nullptr);

  const GPUDevice::Features& f = m_device->GetFeatures();
  EXPECT_TRUE(f.texture_buffers);
  EXPECT_EQ(f.noperspective_interpolation, !IsGLES());
  EXPECT_EQ(f.prefer_unused_textures, IsGLES());
  EXPECT_GE(m_device->GetMaxTextureSize(), 1024u);
  EXPECT_EQ(m_device->SupportsTextureFormat(GPUTexture::Format::RGB5551), !IsGLES());

  // The texture-memory total follows creation and destruction: every level, layer and sample.
  const u64 before = OpenGLTexture::GetTotalMemoryUsage();
  auto mips = m_device->CreateTexture(8, 4, 2, 3, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
  auto ms = Target(4, 4, 4);
  ASSERT_TRUE(mips && ms);
  // Levels of 8x4, 4x2 and 2x1 have 42 pixels, times 2 layers and 4 bytes is 336. The multisampled
  // target adds 16 pixels * 4 samples * 4 bytes = 256, for 592 in total.
  EXPECT_EQ(OpenGLTexture::GetTotalMemoryUsage() - before, (8 * 4 + 4 * 2 + 2 * 1) * 2 * 4 + 4 * 4 * 4 * 4);
  mips.reset();
  ms.reset();
  EXPECT_EQ(OpenGLTexture::GetTotalMemoryUsage(), before);
}

TEST_P(DeviceTest, ClearsAndDrawsIntoATarget)
{
  auto rt = Target();
  ASSERT_NE(rt, nullptr);
  auto vs = VertexShader();
  auto fs = FragmentShader();
  ASSERT_TRUE(vs && fs);
  Error error;
  auto pipeline = m_device->CreatePipeline(MakeConfig(vs.get(), fs.get()), &error);
  ASSERT_NE(pipeline, nullptr) << error.GetDescription();

  m_device->ClearRenderTarget(rt.get(), RED);
  // The clear is just recorded while the target is unbound; binding it below carries the clear out
  // and makes the state Dirty.
  EXPECT_EQ(rt->GetState(), GPUTexture::State::Cleared);
  GPUTexture* rts[] = {rt.get()};
  m_device->SetRenderTargets(rts, 1, nullptr);
  EXPECT_EQ(rt->GetState(), GPUTexture::State::Dirty);
  m_device->SetPipeline(pipeline.get());
  m_device->SetViewport(0, 0, 4, 4);
  m_device->SetScissor(0, 0, 4, 4);

  // With the base-vertex entry points and without them (the vertex buffer is rebound at the base).
  const OpenGLCapabilities saved = g_gl_caps;
  for (const bool base_vertex : {true, false})
  {
    SCOPED_TRACE(base_vertex);
    // Combined with the saved value, so a path the context lacks is not switched on.
    g_gl_caps.has_draw_elements_base_vertex = base_vertex && saved.has_draw_elements_base_vertex;
    g_gl_caps.use_base_vertex_oes = base_vertex && saved.use_base_vertex_oes;
    // Wipes what the previous pass drew; otherwise the second pass could succeed on the first
    // one's pixels.
    m_device->ClearRenderTarget(rt.get(), RED);

    // Left half green through two plain draws (the second from base + 1); the bottom-right quarter blue
    // through an indexed draw at a base vertex.
    PushTint(1.0f, 1.0f, 1.0f, 1.0f);
    // Vertices 0 to 3 form the green strip: the draw from base uses 0, 1, 2 and the one from base
    // + 1 uses 1, 2, 3, which closes the left half. Vertices 4 to 7 are the corners of the blue
    // quarter.
    const u32 base = PushVertices({{-1.0f, -1.0f, GREEN}, {0.0f, -1.0f, GREEN}, {-1.0f, 1.0f, GREEN},
                                   {0.0f, 1.0f, GREEN}, {0.0f, -1.0f, BLUE}, {1.0f, -1.0f, BLUE},
                                   {0.0f, 0.0f, BLUE}, {1.0f, 0.0f, BLUE}});
    m_device->Draw(3, base);
    m_device->Draw(3, base + 1);

    u16* indices;
    u32 space, base_index;
    m_device->MapIndexBuffer(6, &indices, &space, &base_index);
    // The indices count from the base vertex, so with base + 4 index 0 means the first blue
    // corner. A base that was ignored would draw green vertices instead.
    const u16 quad[] = {0, 1, 2, 1, 3, 2};
    std::memcpy(indices, quad, sizeof(quad));
    m_device->UnmapIndexBuffer(6);
    m_device->DrawIndexed(6, base_index, base + 4);

    const std::vector<u32> px = ReadPixels(rt.get());
    ASSERT_EQ(px.size(), 16u);
    for (u32 y = 0; y < 4; y++)
    {
      for (u32 x = 0; x < 4; x++)
      {
        // Row 0 is the bottom one, so blue fills the right half for y below 2. The top right
        // quarter is drawn by nothing and keeps the clear colour.
        const u32 expected = (x < 2) ? GREEN : ((y < 2) ? BLUE : RED);
        EXPECT_EQ(px[y * 4 + x], expected) << x << "," << y;
      }
    }
  }
  // The record is global, so the forced values must not outlast the loop.
  g_gl_caps = saved;
  m_device->SetRenderTargets(nullptr, 0, nullptr);
}

// The default count of 16 fits the 4x4 targets that Target makes without arguments.
std::vector<u32> Filled(u32 color, size_t count = 16)
{
  return std::vector<u32>(count, color);
}

TEST_P(DeviceTest, PendingClearsApplyWhereTheTextureIsUsed)
{
  auto pipeline = MakePipeline();
  auto sampler = m_device->CreateSampler(GPUSampler::GetNearestConfig());
  ASSERT_TRUE(pipeline && sampler);

  // Each path of the clear outside a bound framebuffer: glClearTexImage when present, else the write framebuffer.
  for (const bool clear_tex_image : {true, false})
  {
    SCOPED_TRACE(clear_tex_image);
    const bool saved = g_gl_caps.has_clear_tex_image;
    g_gl_caps.has_clear_tex_image = clear_tex_image && saved;

    auto sampled = Target();
    auto copied = Target();
    auto dst = Target();
    m_device->ClearRenderTarget(sampled.get(), BLUE);
    m_device->ClearRenderTarget(copied.get(), GREEN);
    // Sampling is a use of the texture, so binding it must carry out the pending clear, which the
    // state change to Dirty shows.
    m_device->SetTextureSampler(0, sampled.get(), sampler.get());
    EXPECT_EQ(sampled->GetState(), GPUTexture::State::Dirty);
    // The source has a pending clear and no drawn pixels, so green in dst proves the clear ran
    // before the copy.
    m_device->CopyTextureRegion(dst.get(), 0, 0, 0, 0, copied.get(), 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(copied->GetState(), GPUTexture::State::Dirty);
    m_device->SetTextureSampler(0, nullptr, nullptr);
    EXPECT_EQ(ReadPixels(sampled.get()), Filled(BLUE));
    EXPECT_EQ(ReadPixels(dst.get()), Filled(GREEN));

    // A clear of the bound target happens at once, and replaces an earlier pending one.
    GPUTexture* rts[] = {dst.get()};
    m_device->SetRenderTargets(rts, 1, nullptr);
    m_device->ClearRenderTarget(dst.get(), WHITE);
    // Dirty and not Cleared: nothing is left pending, since the target was bound.
    EXPECT_EQ(dst->GetState(), GPUTexture::State::Dirty);
    EXPECT_EQ(ReadPixels(dst.get()), Filled(WHITE));
    m_device->InvalidateRenderTarget(dst.get());
    // Invalidating a bound target does not leave it in an invalidated state; it stays usable for
    // the draws that follow.
    EXPECT_EQ(dst->GetState(), GPUTexture::State::Dirty);
    m_device->SetRenderTargets(nullptr, 0, nullptr);

    g_gl_caps.has_clear_tex_image = saved;
  }
}

TEST_P(DeviceTest, DepthClearsDecideTheDepthTest)
{
  // The triangle lies at depth 0.75 and passes a Less test only against a depth cleared above it.
  auto pipeline = MakePipeline(GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Less, false), 0.5f);
  auto rt = Target();
  auto ds = m_device->CreateTexture(4, 4, 1, 1, 1, GPUTexture::Type::DepthStencil, GPUTexture::Format::D32F);
  ASSERT_TRUE(pipeline && rt && ds);

  // Green is expected where the triangle passes the depth test, and red, the colour clear, where
  // it fails.
  struct Case
  {
    float depth;
    bool bind_first; // clear while bound (at once) or before binding (deferred)
    u32 expected;
  };
  // The triangle's 0.75 is less than 1.0 and so draws green, but it is not less than 0.5 or 0.0,
  // which leaves red. Both orders of clearing and binding get one passing and one failing depth.
  for (const Case c : {Case{1.0f, false, GREEN}, Case{0.5f, false, RED}, Case{1.0f, true, GREEN},
                       Case{0.0f, true, RED}})
  {
    SCOPED_TRACE(fmt::format("{} {}", c.depth, c.bind_first));
    m_device->ClearRenderTarget(rt.get(), RED);
    GPUTexture* rts[] = {rt.get()};
    if (c.bind_first)
    {
      m_device->SetRenderTargets(rts, 1, ds.get());
      m_device->ClearDepth(ds.get(), c.depth);
    }
    else
    {
      m_device->ClearDepth(ds.get(), c.depth);
      // With the depth target unbound the clear waits, and the bind on the next line has to apply
      // it.
      EXPECT_EQ(ds->GetState(), GPUTexture::State::Cleared);
      m_device->SetRenderTargets(rts, 1, ds.get());
    }
    EXPECT_EQ(ds->GetState(), GPUTexture::State::Dirty);
    m_device->SetPipeline(pipeline.get());
    m_device->SetViewport(0, 0, 4, 4);
    m_device->SetScissor(0, 0, 4, 4);
    DrawFullscreen(GREEN);
    EXPECT_EQ(ReadPixels(rt.get()), Filled(c.expected));
    // Unbinding matters for the next case: with ds still bound, its clear would happen at once and
    // the deferred path would go untested.
    m_device->SetRenderTargets(nullptr, 0, nullptr);
  }
}

TEST_P(DeviceTest, CopiesThroughCopyImageOrBlit)
{
  // An array destination is reached at its layer on both paths.
  auto src = Target(8, 8);
  auto dst = m_device->CreateTexture(8, 8, 2, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
  ASSERT_TRUE(src && dst);
  std::vector<u32> pattern(64);
  // Each pixel gets its own value, as 63 * 0x010203 stays below the alpha byte. A copy shifted by
  // one pixel is therefore noticed, and no pattern value equals the zero background.
  for (u32 i = 0; i < 64; i++)
    pattern[i] = 0xFF000000u | (i * 0x010203u);
  ASSERT_TRUE(src->Update(0, 0, 8, 8, pattern.data(), 8 * sizeof(u32)));

  const OpenGLCapabilities saved = g_gl_caps;
  for (const bool copy_image : {true, false})
  {
    SCOPED_TRACE(copy_image);
    g_gl_caps.arb_copy_image = copy_image && saved.arb_copy_image;
    g_gl_caps.ext_copy_image = copy_image && saved.ext_copy_image;
    g_gl_caps.oes_copy_image = copy_image && saved.oes_copy_image;

    const std::vector<u32> zeros(64, 0u);
    // The last argument is the layer. Layer 1 is zeroed on each pass, so the second path cannot
    // pass on the first one's copy.
    ASSERT_TRUE(dst->Update(0, 0, 8, 8, zeros.data(), 8 * sizeof(u32), 1));
    const u32 copies = GPUDevice::GetStatistics().num_copies;
    // Copies a 3x2 rectangle from (1, 3) in the source to (4, 2) in layer 1 of the destination.
    m_device->CopyTextureRegion(dst.get(), 4, 2, 1, 0, src.get(), 1, 3, 0, 0, 3, 2);
    EXPECT_EQ(GPUDevice::GetStatistics().num_copies, copies + 1);

    auto dl = m_device->CreateDownloadTexture(8, 8, GPUTexture::Format::RGBA8);
    dl->CopyFromTexture(0, 0, dst.get(), 0, 0, 8, 8, 1, 0);
    dl->Flush();
    for (u32 y = 0; y < 8; y++)
    {
      for (u32 x = 0; x < 8; x++)
      {
        const bool inside = (x >= 4 && x < 7 && y >= 2 && y < 4);
        // Undoes the offset of the copy: x - 3 and y + 1. Destination (4, 2) comes from source (1,
        // 3), which is pattern[3 * 8 + 1] = pattern[25].
        const u32 expected = inside ? pattern[(y + 1) * 8 + (x - 3)] : 0u;
        u32 value;
        std::memcpy(&value, dl->GetMapPointer() + y * dl->GetMapPitch() + x * 4, 4);
        EXPECT_EQ(value, expected) << x << "," << y;
      }
    }
    // The blit path puts the bindings back.
    GLint draw_fbo = -1;
    // No target is bound in this test, so the binding has to be 0 after either path. Starting from
    // -1 keeps a failed query from looking like a pass.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
    EXPECT_EQ(draw_fbo, 0);
  }
  g_gl_caps = saved;
}

TEST_P(DeviceTest, ResolvesMultisampledTargets)
{
  auto ms = Target(4, 4, 4);
  auto whole = Target();
  auto part = Target();
  ASSERT_TRUE(ms && whole && part);

  m_device->ClearRenderTarget(ms.get(), GREEN);
  m_device->ClearRenderTarget(whole.get(), RED);
  // The multisampled source has a pending clear and was never bound, so the resolve has to carry
  // that clear out first. The red clear of whole is covered completely and must not show up later.
  m_device->ResolveTextureRegion(whole.get(), 0, 0, 0, 0, ms.get(), 0, 0, 4, 4);
  EXPECT_EQ(whole->GetState(), GPUTexture::State::Dirty);
  EXPECT_EQ(ReadPixels(whole.get()), Filled(GREEN));

  // A partial resolve keeps the destination's pending clear outside the rectangle.
  m_device->ClearRenderTarget(part.get(), RED);
  m_device->ResolveTextureRegion(part.get(), 0, 0, 0, 0, ms.get(), 0, 0, 2, 4);
  const std::vector<u32> px = ReadPixels(part.get());
  // i % 4 is the column: the two left ones come from the resolve, and the two right ones from the
  // pending red clear.
  for (u32 i = 0; i < 16; i++)
    EXPECT_EQ(px[i], (i % 4) < 2 ? GREEN : RED) << i;
}

// Changes made behind the device's back survive a repeated call: the mirror issues nothing for it.
TEST_P(DeviceTest, RepeatedStateIssuesNoCalls)
{
  auto pipeline = MakePipeline();
  auto rt = Target();
  auto tex = Target();
  auto other = Target();
  auto sampler = m_device->CreateSampler(GPUSampler::GetLinearConfig());
  ASSERT_TRUE(pipeline && rt && tex && other && sampler);

  GPUTexture* rts[] = {rt.get()};
  m_device->SetRenderTargets(rts, 1, nullptr);
  m_device->SetPipeline(pipeline.get());
  m_device->SetTextureSampler(1, tex.get(), sampler.get());
  m_device->SetViewport(0, 0, 4, 4);
  m_device->SetScissor(0, 0, 2, 2);
  // Taken after the first bind, so a repeated bind that began another pass would raise the count.
  const u32 render_passes = GPUDevice::GetStatistics().num_render_passes;

  // Raw GL calls change the state without the device knowing. Each value differs from what the
  // device set, so a call that was issued again would overwrite it and be seen below.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glUseProgram(0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, static_cast<OpenGLTexture*>(other.get())->GetGLId());
  glBindSampler(1, 0);
  glViewport(1, 1, 1, 1);
  glScissor(1, 1, 1, 1);
  glActiveTexture(GL_TEXTURE0);

  // The same arguments as before, which the device should recognise and skip.
  m_device->SetRenderTargets(rts, 1, nullptr);
  m_device->SetPipeline(pipeline.get());
  m_device->SetTextureSampler(1, tex.get(), sampler.get());
  m_device->SetViewport(0, 0, 4, 4);
  m_device->SetScissor(0, 0, 2, 2);

  EXPECT_EQ(GPUDevice::GetStatistics().num_render_passes, render_passes);
  GLint value = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
  EXPECT_EQ(value, 0);
  glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  EXPECT_EQ(value, 0);
  // The texture and sampler bindings are read from the active unit, so unit 1 has to be selected
  // first.
  glActiveTexture(GL_TEXTURE1);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
  EXPECT_EQ(static_cast<GLuint>(value), static_cast<OpenGLTexture*>(other.get())->GetGLId());
  glGetIntegerv(GL_SAMPLER_BINDING, &value);
  EXPECT_EQ(value, 0);
  GLint rect[4] = {};
  glGetIntegerv(GL_VIEWPORT, rect);
  // The width is enough to tell them apart: the device set 4 for the viewport and 2 for the
  // scissor, the raw calls set 1.
  EXPECT_EQ(rect[2], 1);
  glGetIntegerv(GL_SCISSOR_BOX, rect);
  EXPECT_EQ(rect[2], 1);
  m_device->SetRenderTargets(nullptr, 0, nullptr);
}

TEST_P(DeviceTest, FramebuffersAreCachedPerTargetSet)
{
  auto a = Target();
  auto b = Target();
  auto ds = m_device->CreateTexture(4, 4, 1, 1, 1, GPUTexture::Type::DepthStencil, GPUTexture::Format::D16);
  ASSERT_TRUE(a && b && ds);
  // A starting count, since creating the device may have cached framebuffers already.
  const size_t base = m_gl->GetFramebufferCacheSize();

  GPUTexture* ab[] = {a.get(), b.get()};
  GPUTexture* only_a[] = {a.get()};
  m_device->SetRenderTargets(ab, 2, nullptr);
  m_device->SetRenderTargets(only_a, 1, ds.get());
  m_device->SetRenderTargets(ab, 2, nullptr);
  // Three binds but two distinct sets, so going back to the pair a and b found the existing
  // framebuffer.
  EXPECT_EQ(m_gl->GetFramebufferCacheSize(), base + 2);

  // Destroying the bound depth target unbinds everything and forgets the framebuffers that use it.
  m_device->SetRenderTargets(only_a, 1, ds.get());
  TestSupport::LogRecorder log;
  // Of the two cached framebuffers, the one made of a and ds goes with ds. The pair a and b does
  // not use it and stays, which leaves base + 1.
  ds.reset();
  EXPECT_TRUE(log.Contains("Unbinding current DS"));
  EXPECT_EQ(m_gl->GetCurrentFramebuffer(), 0u);
  EXPECT_EQ(m_gl->GetFramebufferCacheSize(), base + 1);

  // Destroying one member of a set is enough to drop its framebuffer, even though a is still
  // alive.
  b.reset();
  EXPECT_EQ(m_gl->GetFramebufferCacheSize(), base);
}

TEST_P(DeviceTest, PipelinesShareProgramsAndVertexArrays)
{
  m_shaders.push_back(VertexShader());
  m_shaders.push_back(FragmentShader());
  GPUPipeline::GraphicsConfig config = MakeConfig(m_shaders[0].get(), m_shaders[1].get());
  const size_t programs = m_gl->GetProgramCache().size();
  const size_t vaos = m_gl->GetVAOCache().size();

  Error error;
  auto opaque = m_device->CreatePipeline(config, &error);
  // Blending is the one thing that changes, and it belongs to neither the program nor the vertex
  // layout, so both pipelines can share those. Colour uses SrcAlpha and InvSrcAlpha, alpha uses
  // One and Zero.
  config.blend = GPUPipeline::BlendState::Make(true, GPUPipeline::BlendFunc::SrcAlpha, GPUPipeline::BlendFunc::One,
                                               GPUPipeline::BlendFunc::InvSrcAlpha, GPUPipeline::BlendFunc::Zero,
                                               GPUPipeline::BlendOp::Add, GPUPipeline::BlendOp::Add, 0xF);
  auto blended = m_device->CreatePipeline(config, &error);
  ASSERT_TRUE(opaque && blended) << error.GetDescription();
  EXPECT_EQ(m_gl->GetProgramCache().size(), programs + 1);
  EXPECT_EQ(m_gl->GetVAOCache().size(), vaos + 1);
  EXPECT_EQ(static_cast<OpenGLPipeline*>(opaque.get())->GetProgram(),
            static_cast<OpenGLPipeline*>(blended.get())->GetProgram());

  // The survivor still draws after the other one (current at the time) is gone; half-alpha red over blue.
  auto rt = Target();
  m_device->ClearRenderTarget(rt.get(), BLUE);
  GPUTexture* rts[] = {rt.get()};
  m_device->SetRenderTargets(rts, 1, nullptr);
  m_device->SetViewport(0, 0, 4, 4);
  m_device->SetScissor(0, 0, 4, 4);
  m_device->SetPipeline(opaque.get());
  // Destroyed while it is the current pipeline. The shared vertex array must stay, because blended
  // still uses it.
  opaque.reset();
  EXPECT_EQ(m_gl->GetVAOCache().size(), vaos + 1);
  m_device->SetPipeline(blended.get());
  // The alpha byte 0x80 is 128 / 255, about 0.502. Red becomes 255 * 0.502 = 128 and the blue
  // behind it 255 * 0.498 = 127; the tolerance of 2 allows for rounding.
  DrawFullscreen(0x800000FFu);
  const u32 px = ReadPixels(rt.get())[0];
  EXPECT_NEAR(static_cast<int>(px & 0xFF), 128, 2);
  EXPECT_NEAR(static_cast<int>((px >> 16) & 0xFF), 127, 2);

  m_device->SetRenderTargets(nullptr, 0, nullptr);
  blended.reset();
  // With its last user gone the vertex array leaves the cache, unlike after the first pipeline's
  // end.
  EXPECT_EQ(m_gl->GetVAOCache().size(), vaos);
}

TEST_P(DeviceTest, DesktopGLSLOnGLESGoesToTheTranspiler)
{
  // Picks the GLSL dialect that the context does not take itself, so either flavour has a case
  // that goes to the transpiler.
  const GPUShaderLanguage foreign = IsGLES() ? GPUShaderLanguage::GLSL : GPUShaderLanguage::GLSLES;
  Error error;
  EXPECT_EQ(m_device->CreateShader(GPUShaderStage::Vertex, foreign, "void main() {}", &error), nullptr);
  EXPECT_EQ(error.GetDescription(),
            fmt::format("Unsupported source language for transpile: {}", GetShaderLanguageName(foreign)));
}

TEST_P(DeviceTest, SurfacelessPresentFlushesAndTrims)
{
  // Puts a texture into the pool, so that there is something to trim.
  m_device->RecycleTexture(Target());
  const u32 counter = m_device->GetTexturePoolCounter();
  // Without a surface nothing can be presented, so both calls return false. They differ in the
  // pool counter: true leaves it alone and false moves it on by one, as a finished frame would.
  EXPECT_FALSE(m_device->BeginPresent(true));
  EXPECT_EQ(m_device->GetTexturePoolCounter(), counter);
  EXPECT_FALSE(m_device->BeginPresent(false));
  EXPECT_EQ(m_device->GetTexturePoolCounter(), counter + 1);
}

TEST_P(DeviceTest, GPUTimingRingCollectsElapsedTime)
{
  if (!m_device->GetFeatures().gpu_timing)
    GTEST_SKIP() << "no timer queries on this context";

  ASSERT_TRUE(m_device->SetGPUTimingEnabled(true));
  // Enabling opens the first query at once, without waiting for a frame to end.
  EXPECT_TRUE(m_gl->IsTimestampQueryStarted());
  auto pipeline = MakePipeline();
  auto rt = Target(64, 64);
  for (int frame = 0; frame < 6; frame++)
  {
    GPUTexture* rts[] = {rt.get()};
    m_device->SetRenderTargets(rts, 1, nullptr);
    m_device->SetPipeline(pipeline.get());
    m_device->SetViewport(0, 0, 64, 64);
    m_device->SetScissor(0, 0, 64, 64);
    DrawFullscreen(GREEN);
    m_device->EndPresent(false);
    EXPECT_LE(m_gl->GetTimestampQueriesWaiting(), OpenGLDevice::NUM_TIMESTAMP_QUERIES);
    // Waits for the GPU, so that the query ended by this frame has its result ready when the next
    // frame collects.
    glFinish();
  }

  // Turning it off ends the open query and keeps what was summed.
  ASSERT_TRUE(m_device->SetGPUTimingEnabled(false));
  EXPECT_FALSE(m_gl->IsTimestampQueryStarted());
  EXPECT_EQ(m_gl->GetTimestampQueriesWaiting(), 0u);
  EXPECT_GT(m_device->GetAndResetAccumulatedGPUTime(), 0.0f);
  // Reading the sum also resets it, so a second read with timing off gives exactly zero.
  EXPECT_EQ(m_device->GetAndResetAccumulatedGPUTime(), 0.0f);
  m_device->SetRenderTargets(nullptr, 0, nullptr);
}

TEST_P(DeviceTest, DepthFormatsCopyAndReadBack)
{
  if (IsGLES())
    GTEST_SKIP() << "GLES reads depth back as colour";

  // A pending depth clear of 0.5 reaches the copy; the first depth component is read back per format.
  struct Case
  {
    // depth turns the first bytes of a read-back pixel into a value from 0 to 1. The lambdas
    // capture nothing, so they convert to plain function pointers.
    GPUTexture::Format format;
    double (*depth)(const u8* pixel);
  };
  const Case cases[] = {
    {GPUTexture::Format::D16,
     [](const u8* p) {
       u16 v;
       std::memcpy(&v, p, 2);
       // The largest 16-bit value stands for depth 1.0, so 0.5 is stored as about 32768.
       return v / 65535.0;
     }},
    {GPUTexture::Format::D24S8,
     [](const u8* p) {
       u32 v;
       std::memcpy(&v, p, 4);
       // Depth is in the upper 24 bits and stencil in the lower 8, so the shift drops the stencil.
       // 16777215 is 2^24 - 1, which stands for depth 1.0.
       return (v >> 8) / 16777215.0;
     }},
    {GPUTexture::Format::D32F,
     [](const u8* p) {
       float v;
       std::memcpy(&v, p, 4);
       return static_cast<double>(v);
     }},
    {GPUTexture::Format::D32FS8S,
     [](const u8* p) {
       // The depth float comes first in the pixel and the stencil after it, so four bytes are
       // enough.
       float v;
       std::memcpy(&v, p, 4);
       return static_cast<double>(v);
     }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(GPUTexture::GetFormatName(c.format));
    auto src = m_device->CreateTexture(4, 4, 1, 1, 1, GPUTexture::Type::DepthStencil, c.format);
    auto dst = m_device->CreateTexture(4, 4, 1, 1, 1, GPUTexture::Type::DepthStencil, c.format);
    ASSERT_TRUE(src && dst);
    m_device->ClearDepth(src.get(), 0.5f);
    // src has never been bound, so the copy itself has to apply the pending clear.
    m_device->CopyTextureRegion(dst.get(), 0, 0, 0, 0, src.get(), 0, 0, 0, 0, 4, 4);
    auto dl = m_device->CreateDownloadTexture(4, 4, c.format);
    dl->CopyFromTexture(0, 0, dst.get(), 0, 0, 4, 4, 0, 0);
    dl->Flush();
    // The tolerance is far wider than one step of D16, 1 / 65535, yet narrow enough to notice a
    // wrong bit layout.
    EXPECT_NEAR(c.depth(dl->GetMapPointer()), 0.5, 0.001);
  }
}

TEST_P(DeviceTest, WindowChangesWithoutAHostWindowStaySurfaceless)
{
  // Mailbox has no GL equivalent.
  m_device->SetVSyncMode(GPUVSyncMode::Mailbox, false);
  // The request is replaced by FIFO, and the getter reports the mode in use, not the one asked
  // for.
  EXPECT_EQ(m_device->GetVSyncMode(), GPUVSyncMode::FIFO);

  // No window information at all makes the update fail, while an empty WindowInfo below succeeds
  // and still gives no surface.
  TestSupport::SetRenderWindow(std::nullopt);
  EXPECT_FALSE(m_device->UpdateWindow());
  TestSupport::SetRenderWindow(WindowInfo{});
  EXPECT_FALSE(m_device->HasSurface());
  EXPECT_TRUE(m_device->UpdateWindow());
  EXPECT_FALSE(m_device->HasSurface());
  m_device->ResizeWindow(640, 480, 2.0f);
  // Resizing has nothing to act on without a surface, so the 640 passed in is not taken over.
  EXPECT_EQ(m_device->GetWindowWidth(), 0u);

  // Object labels are only kept for debug devices.
  EXPECT_FALSE(g_gl_caps.has_object_label);
}

TEST_P(DeviceTest, CallsThisBackEndRefusesEndTheProcess)
{
  // EXPECT_DEATH runs the statement in a child process, so the device here stays usable for the
  // calls that follow. The empty pattern accepts whatever the child prints.
  EXPECT_DEATH(m_device->SubmitPresent(), "");
  EXPECT_DEATH(m_device->DrawIndexedWithBarrier(3, 0, 0, GPUDevice::DrawBarrier::One), "");

  m_shaders.push_back(VertexShader());
  m_shaders.push_back(FragmentShader());
  GPUPipeline::GraphicsConfig config = MakeConfig(m_shaders[0].get(), m_shaders[1].get());
  using VA = GPUPipeline::VertexAttribute;
  // Eight one-float attributes at offsets 0 to 28, which fill the stride of 32. The same shaders
  // work with the two attributes from MakeConfig, so the layout is what gets refused.
  std::array<VA, 8> eight;
  for (u8 i = 0; i < eight.size(); i++)
    eight[i] = VA::Make(i, VA::Semantic::TexCoord, i & 3, VA::Type::Float, 1, static_cast<u16>(i * 4));
  config.input_layout.vertex_attributes = eight;
  config.input_layout.vertex_stride = 32;
  EXPECT_DEATH(m_device->CreatePipeline(config, nullptr), "");
}

INSTANTIATE_TEST_SUITE_P(Contexts, DeviceTest, s_contexts, GLDeviceTestName);

// Vendor rules and limits, from made-up driver facts.
TEST(OpenGLFeatureTest, VendorRulesAndLimits)
{
  // A capable desktop 4.5 driver. Each case changes a few facts of a copy, so a different result
  // can be traced to that change.
  OpenGLDriverFacts base;
  base.version = 45;
  base.vendor = "Mesa/X.org";
  base.renderer = "llvmpipe";
  base.arb_buffer_storage = true;
  base.max_texture_size = 16384;
  base.max_samples = 8;
  base.max_dual_source_draw_buffers = 1;
  base.max_texture_buffer_size = 1 << 27;
  base.max_fragment_storage_blocks = 8;
  base.max_storage_block_size = 1 << 27;
  base.arb_get_program_binary = true;
  base.num_program_binary_formats = 1;

  // edit changes the facts before the check and check looks at the outcome; both are plain
  // function pointers.
  struct Case
  {
    const char* name;
    void (*edit)(OpenGLDriverFacts&);
    void (*check)(const OpenGLFeatureResult&);
  };
  const Case cases[] = {
    {"llvmpipe", [](OpenGLDriverFacts&) {},
     [](const OpenGLFeatureResult& r) {
       EXPECT_TRUE(r.features.texture_buffers && !r.features.texture_buffers_emulated_with_ssbo);
       EXPECT_TRUE(r.features.per_sample_shading && r.features.dual_source_blend && r.features.gpu_timing);
       EXPECT_FALSE(r.disable_pbo || r.disable_async_download || r.features.prefer_unused_textures);
     }},
    {"small limits",
     [](OpenGLDriverFacts& f) {
       f.max_texture_size = 512;
       f.max_samples = 0;
     },
     [](const OpenGLFeatureResult& r) {
       // Small driver values are raised to a floor: 512 becomes 1024, and 0 samples becomes 1.
       EXPECT_EQ(r.max_texture_size, 1024u);
       EXPECT_EQ(r.max_multisamples, 1u);
     }},
    {"texel buffer one short, SSBOs instead", [](OpenGLDriverFacts& f) { f.max_texture_buffer_size = 2097151; },
     [](const OpenGLFeatureResult& r) {
       // 2097151 is one below the 2097152 that the later case shows to be enough. Texture buffers
       // stay available, but storage buffers stand in for them.
       EXPECT_TRUE(r.features.texture_buffers && r.features.texture_buffers_emulated_with_ssbo);
     }},
    {"texel buffer one short, small SSBOs",
     [](OpenGLDriverFacts& f) {
       f.max_texture_buffer_size = 2097151;
       f.max_storage_block_size = 1048575;
     },
     [](const OpenGLFeatureResult& r) { EXPECT_FALSE(r.features.texture_buffers); }},
    {"texel buffer exactly enough", [](OpenGLDriverFacts& f) { f.max_texture_buffer_size = 2097152; },
     [](const OpenGLFeatureResult& r) { EXPECT_FALSE(r.features.texture_buffers_emulated_with_ssbo); }},
    {"ANGLE", [](OpenGLDriverFacts& f) { f.renderer = "ANGLE (Vulkan)"; },
     [](const OpenGLFeatureResult& r) { EXPECT_TRUE(r.features.texture_buffers_emulated_with_ssbo); }},
    {"Intel", [](OpenGLDriverFacts& f) { f.vendor = "Intel"; },
     [](const OpenGLFeatureResult& r) {
       EXPECT_FALSE(r.features.per_sample_shading);
       EXPECT_TRUE(r.disable_async_download);
     }},
    {"ARM", [](OpenGLDriverFacts& f) { f.vendor = "ARM"; },
     [](const OpenGLFeatureResult& r) {
       EXPECT_FALSE(r.features.texture_copy_to_self || r.features.per_sample_shading);
       EXPECT_TRUE(r.disable_pbo && r.features.prefer_unused_textures);
     }},
    {"AMD", [](OpenGLDriverFacts& f) { f.vendor = "ATI Technologies Inc."; },
     [](const OpenGLFeatureResult& r) { EXPECT_FALSE(r.features.per_sample_shading); }},
    {"PowerVR by renderer", [](OpenGLDriverFacts& f) { f.renderer = "PowerVR Rogue"; },
     [](const OpenGLFeatureResult& r) { EXPECT_TRUE(r.disable_pbo && r.features.prefer_unused_textures); }},
    {"no buffer storage",
     [](OpenGLDriverFacts& f) {
       // Buffer storage is core from GL 4.4 on, so the version has to drop together with the
       // extension flag.
       f.version = 33;
       f.arb_buffer_storage = false;
     },
     [](const OpenGLFeatureResult& r) { EXPECT_TRUE(r.disable_pbo); }},
    {"no program binaries", [](OpenGLDriverFacts& f) { f.num_program_binary_formats = 0; },
     [](const OpenGLFeatureResult& r) { EXPECT_FALSE(r.features.pipeline_cache); }},
    {"GLES without disjoint timer",
     [](OpenGLDriverFacts& f) {
       // The base facts set no disjoint timer flag, which GLES needs for timing where desktop 4.5
       // does not.
       f.gles = true;
       f.version = 32;
     },
     [](const OpenGLFeatureResult& r) {
       EXPECT_FALSE(r.features.gpu_timing || r.features.noperspective_interpolation);
       EXPECT_TRUE(r.features.prefer_unused_textures && r.features.geometry_shaders);
     }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so one edit cannot reach the next.
    OpenGLDriverFacts f = base;
    c.edit(f);
    c.check(OpenGLDevice::CheckFeatures(f, GPUDevice::FeatureMask(0)));
  }

  // The mask wins over what the driver offers. Storage buffers must not step in for texture
  // buffers that were masked out.
  const OpenGLFeatureResult masked = OpenGLDevice::CheckFeatures(
    base, GPUDevice::FeatureMask(GPUDevice::FEATURE_MASK_TEXTURE_BUFFERS | GPUDevice::FEATURE_MASK_DUAL_SOURCE_BLEND));
  EXPECT_FALSE(masked.features.texture_buffers || masked.features.texture_buffers_emulated_with_ssbo ||
               masked.features.dual_source_blend);
}

} // namespace

namespace {

// Leaves device creation to Run, which a test may call repeatedly. m_dir lives as long as the
// test, so the cache file passes from one run to the next, while another test starts with an empty
// directory.
class ProgramCacheFileTest : public GLDeviceTest
{
protected:
  // Does not call the base SetUp, which would make a device without the cache directory. The log
  // level goes up because the tests look for messages in the log.
  void SetUp() override { m_saved_level = Log::GetLogLevel(); Log::SetLogLevel(LOGLEVEL::Verbose); }
  void TearDown() override
  {
    // Destroys the device if Run left early, for example on a skip; after a full run there is
    // nothing left to do.
    GLDeviceTest::TearDown();
    Log::SetLogLevel(m_saved_level);
  }

  // The two flavours use different file names, so the name has to follow the test parameter.
  std::string CachePath() const { return m_dir.File(IsGLES() ? "opengles_pipelines.bin" : "opengl_pipelines.bin"); }

  // One run of the program: the device with its ImGui pipeline, plus the fixture's pipeline drawn once.
  void Run()
  {
    CreateDevice(m_dir.Path());
    // A failed ASSERT in CreateDevice comes back here as a normal return, so it has to be checked
    // before m_device is used.
    if (HasFatalFailure())
      return;
    // The skip returns from Run alone, which is why the tests check IsSkipped() after their first
    // call.
    if (!m_device->GetFeatures().pipeline_cache)
      GTEST_SKIP() << "no program binaries on this context";
    auto pipeline = MakePipeline();
    ASSERT_NE(pipeline, nullptr);
    auto rt = Target();
    GPUTexture* rts[] = {rt.get()};
    m_device->SetRenderTargets(rts, 1, nullptr);
    m_device->SetPipeline(pipeline.get());
    m_device->SetViewport(0, 0, 4, 4);
    m_device->SetScissor(0, 0, 4, 4);
    DrawFullscreen(GREEN);
    // Correct pixels show that the program works, whether it was compiled or loaded from the file.
    EXPECT_EQ(ReadPixels(rt.get()), Filled(GREEN));
    m_device->SetRenderTargets(nullptr, 0, nullptr);
    // The pipeline and the target belong to the device and have to be released before it is
    // destroyed.
    pipeline.reset();
    rt.reset();
    DestroyDevice();
  }

  // A missing file gives an empty vector, which the size checks in the tests then reject.
  std::vector<u8> ReadCache() const
  {
    auto data = FileSystem::ReadBinaryFile(CachePath().c_str(), nullptr);
    return data ? std::vector<u8>(data->begin(), data->end()) : std::vector<u8>();
  }
  void WriteCache(const std::vector<u8>& data) const
  {
    ASSERT_TRUE(FileSystem::WriteBinaryFile(CachePath().c_str(), data.data(), data.size(), nullptr));
  }
  // The count is the second u32 of the footer, which ends the file. The data must hold at least a
  // whole footer; memcpy avoids any need for alignment.
  static u32 FooterCount(const std::vector<u8>& data)
  {
    u32 count = 0;
    std::memcpy(&count, &data[data.size() - OpenGLDevice::PIPELINE_CACHE_FOOTER_SIZE + 4], 4);
    return count;
  }

  TestSupport::TempDir m_dir;
  LOGLEVEL m_saved_level = LOGLEVEL::Info;
};

TEST_P(ProgramCacheFileTest, ProgramsAreWrittenAndReadBack)
{
  {
    // The inner scope ends this recorder before the next run, so the messages of the two runs stay
    // apart.
    TestSupport::LogRecorder log;
    Run();
    if (IsSkipped())
      return;
    EXPECT_TRUE(log.Contains("Disk cache does not exist, creating."));
  }
  const std::vector<u8> first = ReadCache();
  ASSERT_GT(first.size(), OpenGLDevice::PIPELINE_CACHE_FOOTER_SIZE);
  EXPECT_EQ(FooterCount(first), 2u); // ImGui's program and the test's

  // The next run builds both from the file and has nothing to add.
  TestSupport::LogRecorder log;
  Run();
  EXPECT_TRUE(log.Contains("Read 2 programs from disk cache."));
  EXPECT_TRUE(log.Contains("Not updating pipeline cache because it has not changed."));
  EXPECT_FALSE(log.Contains("Failed to create program from binary."));
  // Byte for byte the same, so the second run did not write the file with other contents.
  EXPECT_EQ(ReadCache(), first);
}

TEST_P(ProgramCacheFileTest, DamagedFilesAreStartedAnew)
{
  Run();
  if (IsSkipped())
    return;
  const std::vector<u8> good = ReadCache();
  // The damage below relies on offsets in a whole file, so it must start from one with both
  // programs.
  ASSERT_EQ(FooterCount(good), 2u);
  const size_t footer = good.size() - OpenGLDevice::PIPELINE_CACHE_FOOTER_SIZE;

  // damage gets its own copy of the good file, so the cases do not build on each other. A null
  // message means that the case checks just the recovery.
  struct Case
  {
    const char* name;
    std::vector<u8> (*damage)(std::vector<u8>, size_t footer);
    const char* message;
  };
  const Case cases[] = {
    {"driver update",
     [](std::vector<u8> d, size_t f) {
       // Flipping one bit is enough to make the stored version string differ from the driver's.
       d[f + 264] ^= 0x20; // first character of GL_VERSION
       return d;
     },
     "Disk cache does not match expected driver/version."},
    {"391 bytes", [](std::vector<u8> d, size_t) { return std::vector<u8>(d.end() - 391, d.end()); }, nullptr},
    {"count past the start",
     [](std::vector<u8> d, size_t f) {
       // 268435455 entries would need far more room than the file has in front of the footer, so
       // the computed start lies before the file begins.
       const u32 count = 0x0FFFFFFF;
       std::memcpy(&d[f + 4], &count, 4);
       return d;
     },
     "Failed to seek to start of index entries."},
    {"entry past the end",
     [](std::vector<u8> d, size_t f) {
       // The index sits directly in front of the footer, so this is its last entry. An offset
       // equal to the file size leaves no byte to read.
       const u32 offset = static_cast<u32>(d.size());
       std::memcpy(&d[f - OpenGLDevice::PIPELINE_CACHE_ENTRY_SIZE + 100], &offset, 4);
       return d;
     },
     "Failed to read disk cache entry."},
    {"damaged binary",
     [](std::vector<u8> d, size_t) {
       // The binaries are at the front and the index at the end, so the index still reads
       // correctly and the fault shows when GL is given the binary.
       std::fill(d.begin(), d.begin() + 16, u8{0xAA});
       return d;
     },
     "Failed to create program from binary."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Replaces the file that the previous case's runs left behind.
    WriteCache(c.damage(good, footer));
    {
      TestSupport::LogRecorder log;
      Run();
      if (c.message)
      {
        EXPECT_TRUE(log.Contains(c.message));
      }
    }
    // The run rewrote a whole file that the next one reads.
    const std::vector<u8> rewritten = ReadCache();
    ASSERT_GT(rewritten.size(), OpenGLDevice::PIPELINE_CACHE_FOOTER_SIZE);
    // Two programs again: the run recovered by compiling them and did not keep a partly usable
    // file.
    EXPECT_EQ(FooterCount(rewritten), 2u);
    TestSupport::LogRecorder log;
    Run();
    // Proof that the rewritten file is usable and not just the right size.
    EXPECT_TRUE(log.Contains("Read 2 programs from disk cache."));
  }
}

INSTANTIATE_TEST_SUITE_P(Contexts, ProgramCacheFileTest, s_contexts, GLDeviceTestName);

} // namespace
