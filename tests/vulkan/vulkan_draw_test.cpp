/*
 * Draws small 64 by 64 scenes and checks the Vulkan device in two ways. One test renders a shared
 * table of scenes on an OpenGL device, keeps those pixels as the reference, and compares Vulkan's
 * pixels with them under dynamic rendering and under classic passes. The other tests replace
 * Vulkan entry points with counting functions that forward the call, or look at device and texture
 * state, to check how clears, barriers, descriptor binds and framebuffers are handled. SceneKit
 * supplies shaders, pipelines, uploads and read-back to both kinds; it holds a reference to its
 * device, so it has to go before the device does. The counters are shared by the tests, which
 * reset the ones they read.
 */
#include "vulkan_fixture.h"

#include "support/gl_device.h"

#include "util/shadergen.h"
#include "util/vulkan_pipeline.h"
#include "util/vulkan_texture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

namespace {

using namespace VulkanTests;
using Format = GPUTexture::Format;
using State = GPUTexture::State;
using BlendFunc = GPUPipeline::BlendFunc;
using BlendOp = GPUPipeline::BlendOp;

// Side of the square targets in pixels. Read-back images are indexed as y * SIZE + x, and several
// scenes use literal coordinates such as 56 or 64 that assume this value, so changing it means
// revisiting them.
constexpr u32 SIZE = 64;

// Copied byte for byte into the vertex buffer, so the layout is part of the contract with
// MakeConfig: position at byte 0, texture coordinate at 8, colour at 16, 20 bytes in total.
// Reordering or adding fields requires the attribute offsets there to follow.
struct Vertex
{
  float x, y, u, v;
  u32 color;
};

// Pixel coordinates in normalised device coordinates; the vertex shader turns y as render-to-texture passes do,
// so both devices put a vertex at the same row of the target (pixel y counts from the bottom row read back).
Vertex V(float px, float py, float u, float v, u32 color)
{
  // Maps 0 to -1 and SIZE to +1. For example, pixel edge 8 becomes 8 / 32 - 1 = -0.75 and 56
  // becomes +0.75. Whole numbers are pixel edges; pixel centres lie at half coordinates.
  return {px / (SIZE / 2.0f) - 1.0f, py / (SIZE / 2.0f) - 1.0f, u, v, color};
}

// Shaders, textures and pipelines for small scenes, on whichever device is given.
class SceneKit
{
public:
  // Compiles one vertex and one fragment shader that the scenes share, generated in the language
  // of the given device, so the same scene code runs on OpenGL and Vulkan. Pipelines are left to
  // the scenes because they differ in blending, primitive and sample count.
  explicit SceneKit(GPUDevice& device)
    : m_device(device), m_sg(device.GetRenderAPI(), GPUDevice::GetShaderLanguageForAPI(device.GetRenderAPI()), false,
                             device.GetFeatures().framebuffer_fetch)
  {
    std::stringstream vs;
    m_sg.WriteHeader(vs);
    m_sg.DeclareVertexEntryPoint(vs, {"float2 a_pos", "float2 a_tex0", "float4 a_col0"}, 1, 1, {});
    vs << "{\n  v_pos = float4(a_pos, 0.0f, 1.0f);\n  v_col0 = a_col0;\n  v_tex0 = a_tex0;\n"
          "  #if API_OPENGL || API_OPENGL_ES || API_VULKAN\n    v_pos.y = -v_pos.y;\n  #endif\n}\n";
    m_vs = Compile(GPUShaderStage::Vertex, std::move(vs).str());

    std::stringstream fs;
    m_sg.WriteHeader(fs);
    m_sg.DeclareTexture(fs, "samp0", 0);
    m_sg.DeclareFragmentEntryPoint(fs, 1, 1);
    // The vertex colour is multiplied by the texture sample, so the picture depends on both.
    // Scenes that only care about colour bind the white texture below, which makes the factor 1.
    fs << "{\n  o_col0 = v_col0 * SAMPLE_TEXTURE(samp0, v_tex0);\n}\n";
    m_fs = Compile(GPUShaderStage::Fragment, std::move(fs).str());

    static constexpr u32 white = 0xFFFFFFFFu;
    m_white = device.CreateTexture(1, 1, 1, 1, 1, GPUTexture::Type::Texture, Format::RGBA8, &white, 4);
  }

  // A compile failure is recorded as a test failure together with the generated source, but
  // execution goes on and a null pointer is returned, so the caller may end up holding a null
  // shader.
  std::unique_ptr<GPUShader> Compile(GPUShaderStage stage, const std::string& source)
  {
    Error error;
    std::unique_ptr<GPUShader> shader = m_device.CreateShader(stage, m_sg.GetLanguage(), source, &error);
    EXPECT_NE(shader, nullptr) << error.GetDescription() << "\n" << source;
    return shader;
  }

  // Builds the settings common to the scenes; callers adjust the returned copy before passing it
  // to MakePipeline. It carries raw pointers to this kit's shaders, so the kit has to be alive
  // when the pipeline is created. The sample count has to match the target drawn to.
  GPUPipeline::GraphicsConfig MakeConfig(GPUPipeline::BlendState blend = NoBlend(),
                                         GPUPipeline::Primitive primitive = GPUPipeline::Primitive::Triangles,
                                         u8 samples = 1) const
  {
    using VA = GPUPipeline::VertexAttribute;
    // Static so the array outlives this call, whatever the returned config keeps of it. The last
    // number of each entry is the byte offset into Vertex.
    static const VA attributes[] = {
      VA::Make(0, VA::Semantic::Position, 0, VA::Type::Float, 2, 0),
      VA::Make(1, VA::Semantic::TexCoord, 0, VA::Type::Float, 2, 8),
      VA::Make(2, VA::Semantic::Color, 0, VA::Type::UNorm8, 4, 16),
    };
    GPUPipeline::GraphicsConfig config;
    config.layout = GPUPipeline::Layout::SingleTextureAndPushConstants;
    config.primitive = primitive;
    config.input_layout.vertex_attributes = attributes;
    config.input_layout.vertex_stride = sizeof(Vertex);
    // The depth test passes for each fragment and writes nothing, so the order of draws alone
    // decides which colour ends up on top.
    config.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
    config.blend = blend;
    config.color_formats[0] = Format::RGBA8;
    config.samples = samples;
    config.vertex_shader = m_vs.get();
    config.fragment_shader = m_fs.get();
    return config;
  }

  std::unique_ptr<GPUPipeline> MakePipeline(const GPUPipeline::GraphicsConfig& config)
  {
    Error error;
    std::unique_ptr<GPUPipeline> pipeline = m_device.CreatePipeline(config, &error);
    EXPECT_NE(pipeline, nullptr) << error.GetDescription();
    return pipeline;
  }

  static GPUPipeline::BlendState NoBlend()
  {
    return GPUPipeline::BlendState::Make(false, BlendFunc::One, BlendFunc::One, BlendFunc::Zero, BlendFunc::Zero,
                                         BlendOp::Add, BlendOp::Add, 0xF);
  }

  std::unique_ptr<GPUTexture> MakeTarget(u32 samples = 1)
  {
    return m_device.CreateTexture(SIZE, SIZE, 1, 1, samples, GPUTexture::Type::RenderTarget, Format::RGBA8);
  }

  // Binds the target at full size with the white texture and the pipeline.
  void Begin(GPUTexture* target, GPUPipeline* pipeline, GPUTexture* texture = nullptr, GPUSampler* sampler = nullptr)
  {
    // Binding targets comes first, then the pipeline and the state the draw needs. A target
    // cleared beforehand can thus have its clear folded into the start of the pass.
    m_device.SetRenderTargets(&target, 1, nullptr);
    m_device.SetPipeline(pipeline);
    // A null texture is replaced by the white one, so Begin cannot leave the slot empty. A test
    // that wants an empty slot calls SetTextureSampler itself afterwards.
    m_device.SetTextureSampler(0, texture ? texture : m_white.get(), sampler);
    m_device.SetViewport(0, 0, SIZE, SIZE);
    m_device.SetScissor(0, 0, SIZE, SIZE);
  }

  // Copies the vertices into the device's vertex buffer and returns where they landed, counted in
  // vertices. The draw has to be given that base, since earlier uploads may occupy the start of
  // the buffer.
  u32 Upload(const std::vector<Vertex>& vertices)
  {
    void* map;
    u32 space, base_vertex;
    m_device.MapVertexBuffer(sizeof(Vertex), static_cast<u32>(vertices.size()), &map, &space, &base_vertex);
    std::memcpy(map, vertices.data(), vertices.size() * sizeof(Vertex));
    m_device.UnmapVertexBuffer(sizeof(Vertex), static_cast<u32>(vertices.size()));
    return base_vertex;
  }

  void DrawVertices(const std::vector<Vertex>& vertices)
  {
    const u32 base_vertex = Upload(vertices);
    m_device.Draw(static_cast<u32>(vertices.size()), base_vertex);
  }

  // The counterpart of Upload for 16-bit indices. Map and unmap take a count of indices, not
  // bytes, while memcpy needs bytes, hence the multiplication there alone. The result is the first
  // index to pass to DrawIndexed.
  u32 UploadIndices(const std::vector<u16>& indices)
  {
    u16* map;
    u32 space, base_index;
    m_device.MapIndexBuffer(static_cast<u32>(indices.size()), &map, &space, &base_index);
    std::memcpy(map, indices.data(), indices.size() * sizeof(u16));
    m_device.UnmapIndexBuffer(static_cast<u32>(indices.size()));
    return base_index;
  }

  // Copies a SIZE by SIZE RGBA8 texture to memory and returns its pixels tightly packed, one u32
  // each with red in the low byte. An empty vector means the download texture could not be created
  // or mapped, so callers check the size before they index the result.
  std::vector<u32> ReadBack(GPUTexture* texture)
  {
    std::unique_ptr<GPUDownloadTexture> dl = m_device.CreateDownloadTexture(SIZE, SIZE, Format::RGBA8);
    if (!dl)
      return {};
    dl->CopyFromTexture(0, 0, texture, 0, 0, SIZE, SIZE, 0, 0);
    // The copy is only recorded until this point; it has to be flushed before the memory is mapped
    // and read.
    dl->Flush();
    std::vector<u32> pixels(SIZE * SIZE);
    if (!dl->Map(0, 0, SIZE, SIZE))
      return {};
    // Rows are copied one at a time because the mapped pitch may be larger than the 256 bytes that
    // 64 pixels take. A single memcpy would then shift the later rows.
    for (u32 y = 0; y < SIZE; y++)
      std::memcpy(&pixels[y * SIZE], dl->GetMapPointer() + y * dl->GetMapPitch(), SIZE * 4);
    dl->Unmap();
    return pixels;
  }

  GPUDevice& Device() { return m_device; }
  const ShaderGen& Gen() const { return m_sg; }
  GPUShader* VertexShader() const { return m_vs.get(); }

private:
  // Not owned. The shaders and the white texture below were created from this device, so the owner
  // of a kit destroys the kit first.
  GPUDevice& m_device;
  ShaderGen m_sg;
  std::unique_ptr<GPUShader> m_vs;
  std::unique_ptr<GPUShader> m_fs;
  std::unique_ptr<GPUTexture> m_white;
};

// Two triangles sharing the diagonal from (64, 0) to (0, 64), with texture coordinates running
// from 0 to 1 across the target. Six separate vertices, so it works as a plain triangle list and
// also with the indices 0 to 5.
std::vector<Vertex> FullQuad(u32 color)
{
  return {V(0, 0, 0, 0, color),       V(SIZE, 0, 1, 0, color), V(0, SIZE, 0, 1, color),
          V(SIZE, 0, 1, 0, color),    V(SIZE, SIZE, 1, 1, color), V(0, SIZE, 0, 1, color)};
}

// A right triangle with its corner at (8, 8) and its long side on the line x + y = 64. Pixel (10,
// 50) is inside, as its centre gives 10.5 + 50.5 = 61; pixels (0, 0) and (60, 60) are outside. The
// tests choose their sample pixels from this.
std::vector<Vertex> Triangle(u32 color)
{
  return {V(8, 8, 0, 0, color), V(56, 8, 0, 0, color), V(8, 56, 0, 0, color)};
}

// One entry of the comparison table. The draw function creates its own target and pipeline from
// the kit it is given and returns the pixels read back, so entries do not depend on one another.
struct Scene
{
  const char* name;
  u32 tolerance; // per channel
  std::function<std::vector<u32>(SceneKit&)> draw;
};

std::vector<u32> Checkerboard(SceneKit& kit, GPUSampler::Config sampler_config)
{
  // Row by row from v = 0, with 8 bytes to a row of two texels. Stretched over the target, each
  // texel covers 32 by 32 pixels: with nearest filtering, pixel (10, 10) shows the first, (40, 10)
  // the second and (10, 40) the third.
  static constexpr u32 texels[] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  std::unique_ptr<GPUTexture> tex =
    kit.Device().CreateTexture(2, 2, 1, 1, 1, GPUTexture::Type::Texture, Format::RGBA8, texels, 8);
  std::unique_ptr<GPUSampler> sampler = kit.Device().CreateSampler(sampler_config);
  std::unique_ptr<GPUTexture> target = kit.MakeTarget();
  std::unique_ptr<GPUPipeline> pipeline = kit.MakePipeline(kit.MakeConfig());
  kit.Device().ClearRenderTarget(target.get(), 0);
  kit.Begin(target.get(), pipeline.get(), tex.get(), sampler.get());
  kit.DrawVertices(FullQuad(0xFFFFFFFFu));
  return kit.ReadBack(target.get());
}

// Draws the triangle over a non-uniform colour so that each channel exercises the blend
// differently. From the low byte up, the source is A0, C0, 40, 60 and the destination 20, 40, 60,
// 80 (hex). One, one with Add gives C0, FF (clamped from 100) and A0; Subtract gives 80, 80 and 0
// (clamped from below zero).
std::vector<u32> Blended(SceneKit& kit, GPUPipeline::BlendState blend)
{
  std::unique_ptr<GPUTexture> target = kit.MakeTarget();
  std::unique_ptr<GPUPipeline> pipeline = kit.MakePipeline(kit.MakeConfig(blend));
  kit.Device().ClearRenderTarget(target.get(), 0x80604020u);
  kit.Begin(target.get(), pipeline.get());
  kit.DrawVertices(Triangle(0x6040C0A0u));
  return kit.ReadBack(target.get());
}

// Only the colour channels use the given factors and operation. Alpha is fixed at source times one
// plus destination times zero, so the blended area ends with the source's alpha, 0x60 in Blended,
// whichever operation is tested.
GPUPipeline::BlendState Blend(BlendFunc src, BlendFunc dst, BlendOp op)
{
  return GPUPipeline::BlendState::Make(true, src, BlendFunc::One, dst, BlendFunc::Zero, op, BlendOp::Add, 0xF);
}

// The comparison test walks this table in the same order on each device and pairs results by
// index. Tolerance 0 is used where neither filtering, blending nor resolving takes place; the
// others allow a rounding difference of one step per channel. A new scene has to produce at least
// two different neighbouring pixels, or the test rejects it.
const Scene SCENES[] = {
  {"solid triangle", 0,
   [](SceneKit& kit) {
     std::unique_ptr<GPUTexture> target = kit.MakeTarget();
     std::unique_ptr<GPUPipeline> pipeline = kit.MakePipeline(kit.MakeConfig());
     kit.Device().ClearRenderTarget(target.get(), 0xFF403020u);
     kit.Begin(target.get(), pipeline.get());
     kit.DrawVertices(Triangle(0xFF00FF00u));
     return kit.ReadBack(target.get());
   }},
  {"nearest checkerboard", 0, [](SceneKit& kit) { return Checkerboard(kit, GPUSampler::GetNearestConfig()); }},
  {"linear checkerboard", 1, [](SceneKit& kit) { return Checkerboard(kit, GPUSampler::GetLinearConfig()); }},
  {"linear min, nearest mag", 1,
   [](SceneKit& kit) {
     // A 2 by 2 texture spread over 64 pixels is magnified, so the magnification filter decides
     // and the hard texel edges have to stay. If the two filters were swapped, the linear one
     // would blend neighbouring texels and the pictures would differ.
     GPUSampler::Config config = GPUSampler::GetNearestConfig();
     config.key |= 1; // min filter linear
     return Checkerboard(kit, config);
   }},
  // The display and ImGui blends, and the ops.
  {"src alpha, inv src alpha", 1,
   [](SceneKit& kit) { return Blended(kit, Blend(BlendFunc::SrcAlpha, BlendFunc::InvSrcAlpha, BlendOp::Add)); }},
  {"one, one", 1, [](SceneKit& kit) { return Blended(kit, Blend(BlendFunc::One, BlendFunc::One, BlendOp::Add)); }},
  {"subtract", 1,
   [](SceneKit& kit) { return Blended(kit, Blend(BlendFunc::One, BlendFunc::One, BlendOp::Subtract)); }},
  {"reverse subtract", 1,
   [](SceneKit& kit) { return Blended(kit, Blend(BlendFunc::One, BlendFunc::One, BlendOp::ReverseSubtract)); }},
  {"min", 1, [](SceneKit& kit) { return Blended(kit, Blend(BlendFunc::One, BlendFunc::One, BlendOp::Min)); }},
  {"max", 1, [](SceneKit& kit) { return Blended(kit, Blend(BlendFunc::One, BlendFunc::One, BlendOp::Max)); }},
  {"dst colour, zero", 1,
   [](SceneKit& kit) { return Blended(kit, Blend(BlendFunc::DstColor, BlendFunc::Zero, BlendOp::Add)); }},
  {"indexed strip with a base vertex", 0,
   [](SceneKit& kit) {
     std::unique_ptr<GPUTexture> target = kit.MakeTarget();
     std::unique_ptr<GPUPipeline> pipeline =
       kit.MakePipeline(kit.MakeConfig(SceneKit::NoBlend(), GPUPipeline::Primitive::TriangleStrips));
     kit.Device().ClearRenderTarget(target.get(), 0xFF000000u);
     kit.Begin(target.get(), pipeline.get());
     // Two vertices the draw must skip, then a strip of two quads.
     const u32 base_vertex = kit.Upload({V(0, 0, 0, 0, 0xFFFFFFFFu), V(64, 64, 0, 0, 0xFFFFFFFFu),
                                         V(4, 4, 0, 0, 0xFF0000FFu), V(4, 60, 0, 0, 0xFF0000FFu),
                                         V(32, 4, 0, 0, 0xFF00FF00u), V(32, 60, 0, 0, 0xFF00FF00u),
                                         V(60, 10, 0, 0, 0xFFFF0000u), V(60, 50, 0, 0, 0xFFFF0000u)});
     // Six strip vertices make four triangles, which form two quads sharing the edge at x = 32.
     // The indices start at 0 although the data starts two vertices in.
     const u32 base_index = kit.UploadIndices({0, 1, 2, 3, 4, 5});
     // Index 0 has to reach the vertex at (4, 4), the third one uploaded. If the base vertex were
     // ignored or miscounted, the white vertices at the front would be pulled into the strip.
     kit.Device().DrawIndexed(6, base_index, base_vertex + 2);
     return kit.ReadBack(target.get());
   }},
  {"scissor and viewport changes", 0,
   [](SceneKit& kit) {
     std::unique_ptr<GPUTexture> target = kit.MakeTarget();
     std::unique_ptr<GPUPipeline> pipeline = kit.MakePipeline(kit.MakeConfig());
     kit.Device().ClearRenderTarget(target.get(), 0xFF101010u);
     kit.Begin(target.get(), pipeline.get());
     // The scissor changes between draws without another Begin, so a stale rectangle would show up
     // in the picture. The two rectangles overlap, and there the later green quad has to cover the
     // red one.
     kit.Device().SetScissor(4, 8, 40, 30);
     kit.DrawVertices(FullQuad(0xFF0000FFu));
     kit.Device().SetScissor(20, 20, 64, 64);
     kit.DrawVertices(FullQuad(0xFF00FF00u));
     // The scissor is opened up again before the viewport moves, so what limits the last triangle
     // is the new viewport and not the previous scissor.
     kit.Device().SetScissor(0, 0, SIZE, SIZE);
     kit.Device().SetViewport(32, 0, 64, 32);
     kit.DrawVertices(Triangle(0xFFFF0000u));
     return kit.ReadBack(target.get());
   }},
  {"4x multisampled, resolved", 1,
   [](SceneKit& kit) {
     // Drawing goes to the multisampled target, which is then resolved into a single-sampled one
     // for reading. That second target needs no clear, since the resolve covers it entirely.
     std::unique_ptr<GPUTexture> msaa = kit.MakeTarget(4);
     std::unique_ptr<GPUTexture> target = kit.MakeTarget();
     std::unique_ptr<GPUPipeline> pipeline =
       kit.MakePipeline(kit.MakeConfig(SceneKit::NoBlend(), GPUPipeline::Primitive::Triangles, 4));
     kit.Device().ClearRenderTarget(msaa.get(), 0xFF000000u);
     kit.Begin(msaa.get(), pipeline.get());
     // Slanted edges on purpose: they leave pixels that are partly covered. With two of four
     // samples white, the average is 127.5, which a device may round either way, hence the
     // tolerance of 1.
     kit.DrawVertices({V(3, 5, 0, 0, 0xFFFFFFFFu), V(61, 17, 0, 0, 0xFFFFFFFFu), V(11, 59, 0, 0, 0xFFFFFFFFu)});
     kit.Device().ResolveTextureRegion(target.get(), 0, 0, 0, 0, msaa.get(), 0, 0, SIZE, SIZE);
     return kit.ReadBack(target.get());
   }},
};

// Where two pictures differ by more than the tolerance: the first such pixel, or nothing.
std::string Difference(const std::vector<u32>& a, const std::vector<u32>& b, u32 tolerance)
{
  // Checked first because the loop indexes both images with one counter. It also reports a failed
  // read-back, which arrives as an empty vector.
  if (a.size() != b.size())
    return fmt::format("sizes {} and {}", a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++)
  {
    // Channels are compared separately, because a difference of the whole word would mislead:
    // 0x0100 and 0x00FF are 1 apart as numbers but 255 apart in the low channel.
    for (u32 c = 0; c < 32; c += 8)
    {
      // Signed, so that 0x10 against 0x12 gives -2 and then 2, rather than wrapping to a huge
      // unsigned value.
      const s32 d = static_cast<s32>((a[i] >> c) & 0xFF) - static_cast<s32>((b[i] >> c) & 0xFF);
      if (static_cast<u32>(std::abs(d)) > tolerance)
        return fmt::format("pixel ({}, {}): {:08X} vs {:08X}", i % SIZE, i / SIZE, a[i], b[i]);
    }
  }
  return {};
}

// The same scenes on the OpenGL device (llvmpipe) and on Vulkan (lavapipe), with dynamic rendering and with
// classic passes and framebuffers.
TEST(VulkanDrawDifferential, ScenesMatchTheOpenGLDevice)
{
  VULKAN_TEST_NEEDS_LAVAPIPE();
  std::vector<std::vector<u32>> reference;
  {
    Error error;
    ASSERT_TRUE(TestSupport::CreateSurfacelessOpenGLDevice(&error)) << error.GetDescription();
    {
      // The kit lives in its own block so that its shaders and texture are released before the
      // OpenGL device is destroyed below.
      SceneKit kit(*g_gpu_device);
      for (const Scene& scene : SCENES)
      {
        reference.push_back(scene.draw(kit));
        // A scene that draws nothing would match anything.
        const std::vector<u32>& pixels = reference.back();
        // Looks for the first pair of neighbouring pixels that differ. Finding none means a
        // uniform image; an empty one fails as well, since the search then returns the end at
        // once.
        EXPECT_NE(std::adjacent_find(pixels.begin(), pixels.end(), std::not_equal_to<u32>()), pixels.end())
          << scene.name;
      }
    }
    TestSupport::DestroyGPUDevice();
  }

  for (const bool dynamic_rendering : {true, false})
  {
    SCOPED_TRACE(dynamic_rendering ? "dynamic rendering" : "classic passes");
    // Declared before the device, so it is already recording when the device is created and still
    // exists after the device is gone.
    TestSupport::LogRecorder log;
    TestSupport::VulkanTestDevice device;
    // The override has to be in place before CreateForTest, since the choice between the two
    // rendering paths depends on what the device believes it supports.
    if (!dynamic_rendering)
    {
      device.capability_overrides = [](VulkanDevice::OptionalExtensions* oe, GPUDevice::Features*,
                                       VkPhysicalDeviceProperties*) { oe->vk_khr_dynamic_rendering = false; };
    }
    Error error;
    ASSERT_TRUE(device.CreateForTest(true, GPUDevice::FeatureMask(0), &error)) << error.GetDescription();
    {
      SceneKit kit(device);
      for (size_t i = 0; i < std::size(SCENES); i++)
      {
        SCOPED_TRACE(SCENES[i].name);
        const std::vector<u32> pixels = SCENES[i].draw(kit);
        // Stops the test here if the read-back failed, before the pixels are compared.
        ASSERT_EQ(pixels.size(), SIZE * SIZE);
        EXPECT_EQ(Difference(pixels, reference[i], SCENES[i].tolerance), "");
      }
    }
    if (!dynamic_rendering)
    {
      // Evidence that the classic path really ran: switching dynamic rendering off has to leave
      // render pass objects in the cache. Otherwise both rounds could test the same path
      // unnoticed.
      EXPECT_GT(device.GetRenderPassCacheSize(), 0u);
    }
    device.FlushCommands();
    device.DestroyForTest();
    // Read after the device has been destroyed, so messages raised while tearing it down count
    // too.
    EXPECT_EQ(ValidationErrors(log), std::vector<std::string>());
  }
}

// --- Vulkan's own rules ---

u32 s_clear_images = 0;
// These have file scope because the Vulkan entry points are plain function pointers, which leave
// the replacement functions no object to keep state in. The values carry over from one test to the
// next until something resets them.
u32 s_clear_attachments = 0;
u32 s_copies = 0;
u32 s_barriers = 0;
u32 s_bind_sets = 0;
std::vector<u32> s_bound_first_sets;
// The offsets of successive bind calls appended one after another, so the length is the total
// number of dynamic offsets and not the number of calls.
std::vector<u32> s_dynamic_offsets;
std::vector<u32> s_draw_index_counts;
// Barriers and indexed draws in the order they were recorded. Separate counters could not show
// that a barrier came before the draw it belongs to.
std::vector<std::string> s_sequence;
u32 s_destroyed_framebuffers = 0;

// The addresses the replacement functions forward to. Each is filled in when its swap is
// installed, so a replacement relies on the swap having been made first.
PFN_vkCmdClearColorImage s_real_clear_image;
PFN_vkCmdClearAttachments s_real_clear_attachments;
PFN_vkCmdCopyImage s_real_copy;
PFN_vkCmdPipelineBarrier s_real_barrier;
PFN_vkCmdBindDescriptorSets s_real_bind_sets;
PFN_vkCmdDrawIndexed s_real_draw_indexed;
PFN_vkDestroyFramebuffer s_real_destroy_framebuffer;

VKAPI_ATTR void VKAPI_CALL CountClearImage(VkCommandBuffer cb, VkImage image, VkImageLayout layout,
                                           const VkClearColorValue* color, uint32_t count,
                                           const VkImageSubresourceRange* ranges)
{
  s_clear_images++;
  s_real_clear_image(cb, image, layout, color, count, ranges);
}
VKAPI_ATTR void VKAPI_CALL CountClearAttachments(VkCommandBuffer cb, uint32_t count, const VkClearAttachment* a,
                                                 uint32_t rect_count, const VkClearRect* rects)
{
  s_clear_attachments++;
  s_real_clear_attachments(cb, count, a, rect_count, rects);
}
VKAPI_ATTR void VKAPI_CALL CountCopy(VkCommandBuffer cb, VkImage src, VkImageLayout src_layout, VkImage dst,
                                     VkImageLayout dst_layout, uint32_t count, const VkImageCopy* regions)
{
  s_copies++;
  s_real_copy(cb, src, src_layout, dst, dst_layout, count, regions);
}
// One call counts once, however many memory, buffer and image barriers it carries.
VKAPI_ATTR void VKAPI_CALL CountBarrier(VkCommandBuffer cb, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                        VkDependencyFlags flags, uint32_t mc, const VkMemoryBarrier* m, uint32_t bc,
                                        const VkBufferMemoryBarrier* b, uint32_t ic, const VkImageMemoryBarrier* i)
{
  s_barriers++;
  s_sequence.push_back("barrier");
  s_real_barrier(cb, src, dst, flags, mc, m, bc, b, ic, i);
}
// Counts calls, not sets. When one call binds several consecutive sets, only the first set number
// is noted, so a list holding a single 0 means that everything was bound in one go from set 0.
VKAPI_ATTR void VKAPI_CALL CountBindSets(VkCommandBuffer cb, VkPipelineBindPoint bp, VkPipelineLayout layout,
                                         uint32_t first, uint32_t count, const VkDescriptorSet* sets, uint32_t doc,
                                         const uint32_t* offsets)
{
  s_bind_sets++;
  s_bound_first_sets.push_back(first);
  s_dynamic_offsets.insert(s_dynamic_offsets.end(), offsets, offsets + doc);
  s_real_bind_sets(cb, bp, layout, first, count, sets, doc, offsets);
}
VKAPI_ATTR void VKAPI_CALL RecordDrawIndexed(VkCommandBuffer cb, uint32_t index_count, uint32_t instances,
                                             uint32_t first_index, int32_t vertex_offset, uint32_t first_instance)
{
  s_draw_index_counts.push_back(index_count);
  s_sequence.push_back("draw");
  s_real_draw_indexed(cb, index_count, instances, first_index, vertex_offset, first_instance);
}
VKAPI_ATTR void VKAPI_CALL CountDestroyFramebuffer(VkDevice device, VkFramebuffer framebuffer,
                                                   const VkAllocationCallbacks* allocator)
{
  s_destroyed_framebuffers++;
  s_real_destroy_framebuffer(device, framebuffer, allocator);
}

// Adds a SceneKit to the device fixture. The kit exists only if the base class produced a device,
// which is why derived fixtures test m_kit before using it.
class VulkanDrawTest : public VulkanDeviceTest
{
protected:
  void SetUp() override
  {
    VulkanDeviceTest::SetUp();
    if (m_device)
      m_kit = std::make_unique<SceneKit>(*m_device);
  }
  void TearDown() override
  {
    // The kit's shaders and texture belong to the device, so they go before the base class takes
    // the device down.
    m_kit.reset();
    VulkanDeviceTest::TearDown();
  }

  // A new device whose capabilities `overrides` adjusts.
  void RecreateDevice(std::function<void(VulkanDevice::OptionalExtensions*, GPUDevice::Features*,
                                         VkPhysicalDeviceProperties*)>
                        overrides)
  {
    // Same order as in TearDown: the kit first, then the device it refers to. Objects a test
    // created on the old device have to be gone as well, so tests call this before making their
    // own.
    m_kit.reset();
    DestroyDevice();
    m_device = std::make_unique<TestSupport::VulkanTestDevice>();
    // Set before creation, as the capabilities have to be adjusted while the device is being set
    // up.
    m_device->capability_overrides = std::move(overrides);
    Error error;
    ASSERT_TRUE(m_device->CreateForTest(true, GPUDevice::FeatureMask(0), &error)) << error.GetDescription();
    m_kit = std::make_unique<SceneKit>(*m_device);
  }

  std::unique_ptr<SceneKit> m_kit;
};

// Follows one target through a pending clear, a draw, a clear within the pass and an invalidation.
// Before the first draw neither clear command may be recorded, since the clear travels with the
// start of the pass; the later one has to use vkCmdClearAttachments exactly once.
TEST_F(VulkanDrawTest, ClearsBecomeLoadOperations)
{
  std::unique_ptr<GPUTexture> target = m_kit->MakeTarget();
  std::unique_ptr<GPUPipeline> pipeline = m_kit->MakePipeline(m_kit->MakeConfig());
  s_clear_images = s_clear_attachments = 0;
  std::vector<u32> pixels;
  {
    EntryPointSwap a(Vulkan::vkCmdClearColorImage, &CountClearImage, &s_real_clear_image);
    EntryPointSwap b(Vulkan::vkCmdClearAttachments, &CountClearAttachments, &s_real_clear_attachments);
    m_device->ClearRenderTarget(target.get(), 0xFF0000FFu);
    m_kit->Begin(target.get(), pipeline.get());
    m_kit->DrawVertices(Triangle(0xFF00FF00u));
    EXPECT_EQ(target->GetState(), State::Dirty);
    EXPECT_EQ(s_clear_images, 0u);
    EXPECT_EQ(s_clear_attachments, 0u);

    // Clearing the bound target inside the open pass: cleared in place, the pass stays.
    m_device->ClearRenderTarget(target.get(), 0xFFFF0000u);
    EXPECT_EQ(s_clear_attachments, 1u);
    EXPECT_NE(m_device->GetCurrentRenderPass(), VK_NULL_HANDLE);
    EXPECT_EQ(target->GetState(), State::Dirty);

    // Invalidating it there changes nothing either.
    m_device->InvalidateRenderTarget(target.get());
    EXPECT_EQ(target->GetState(), State::Dirty);
    // Drawn again because the clear in place wiped the first triangle. Without it the check inside
    // the triangle would find the clear colour.
    m_kit->DrawVertices(Triangle(0xFF00FF00u));
    pixels = m_kit->ReadBack(target.get());
  }
  ASSERT_EQ(pixels.size(), SIZE * SIZE);
  EXPECT_EQ(pixels[0], 0xFFFF0000u);                 // the second clear, outside the triangle
  EXPECT_EQ(pixels[50 * SIZE + 10], 0xFF00FF00u);    // inside it
  EXPECT_EQ(pixels[60 * SIZE + 60], 0xFFFF0000u);
}

// The counterpart of the previous test. With this vendor ID reported, clearing the bound target
// closes the pass and leaves the clear pending, and the next draw opens a new pass that performs
// it. The final pixel check shows that the clear was not lost on the way.
TEST_F(VulkanDrawTest, NvidiaEndsThePassToClear)
{
  RecreateDevice([](VulkanDevice::OptionalExtensions*, GPUDevice::Features*, VkPhysicalDeviceProperties* p) {
    p->vendorID = 0x10DE;
  });
  std::unique_ptr<GPUTexture> target = m_kit->MakeTarget();
  std::unique_ptr<GPUPipeline> pipeline = m_kit->MakePipeline(m_kit->MakeConfig());
  m_kit->Begin(target.get(), pipeline.get());
  m_kit->DrawVertices(Triangle(0xFF00FF00u));
  // Reset after the first draw, so only the clear under test is counted.
  s_clear_attachments = 0;
  EntryPointSwap swap(Vulkan::vkCmdClearAttachments, &CountClearAttachments, &s_real_clear_attachments);
  m_device->ClearRenderTarget(target.get(), 0xFFFF0000u);
  EXPECT_EQ(m_device->GetCurrentRenderPass(), VK_NULL_HANDLE);
  EXPECT_EQ(target->GetState(), State::Cleared);
  EXPECT_EQ(s_clear_attachments, 0u);
  m_kit->DrawVertices(Triangle(0xFF00FF00u));
  const std::vector<u32> pixels = m_kit->ReadBack(target.get());
  ASSERT_EQ(pixels.size(), SIZE * SIZE);
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
}

TEST_F(VulkanDrawTest, TargetAndTextureChangesEndThePassOrMarkTheState)
{
  using VD = VulkanDevice;
  std::unique_ptr<GPUTexture> a = m_kit->MakeTarget();
  std::unique_ptr<GPUTexture> b = m_kit->MakeTarget();
  std::unique_ptr<GPUPipeline> pipeline = m_kit->MakePipeline(m_kit->MakeConfig());
  m_kit->Begin(a.get(), pipeline.get());
  m_kit->DrawVertices(Triangle(0xFF00FF00u));
  ASSERT_NE(m_device->GetCurrentRenderPass(), VK_NULL_HANDLE);

  // The same targets again leave the pass alone, unless one of them has a pending clear.
  GPUTexture* rt = a.get();
  m_device->SetRenderTargets(&rt, 1, nullptr);
  EXPECT_NE(m_device->GetCurrentRenderPass(), VK_NULL_HANDLE);
  // The state is set directly because ClearRenderTarget would clear the bound target in place, as
  // shown in ClearsBecomeLoadOperations, and leave no pending clear to detect.
  a->SetState(State::Cleared);
  m_device->SetRenderTargets(&rt, 1, nullptr);
  EXPECT_EQ(m_device->GetCurrentRenderPass(), VK_NULL_HANDLE);

  // Plain to feedback loop: the input attachment and the pipeline layout are sent again.
  m_kit->DrawVertices(Triangle(0xFF00FF00u));
  EXPECT_EQ(m_device->GetDirtyFlags() & (VD::DIRTY_FLAG_INPUT_ATTACHMENT | VD::DIRTY_FLAG_PIPELINE_LAYOUT), 0u);
  // Same target, different flags: the comparison of old and new bindings has to include the flags.
  // The check before this line makes sure that neither dirty bit was left over from earlier, and
  // the one after requires both bits, not just one.
  m_device->SetRenderTargets(&rt, 1, nullptr, GPUPipeline::ColorFeedbackLoop);
  EXPECT_EQ(m_device->GetDirtyFlags() & (VD::DIRTY_FLAG_INPUT_ATTACHMENT | VD::DIRTY_FLAG_PIPELINE_LAYOUT),
            u32(VD::DIRTY_FLAG_INPUT_ATTACHMENT | VD::DIRTY_FLAG_PIPELINE_LAYOUT));

  // Binding a cleared texture ends the pass and records its clear before the next one.
  m_kit->Begin(b.get(), pipeline.get());
  m_kit->DrawVertices(Triangle(0xFF00FF00u));
  // By now b is bound and a is not, so this clear stays pending on the texture instead of being
  // recorded at once.
  m_device->ClearRenderTarget(a.get(), 0xFF0000FFu);
  s_clear_images = 0;
  {
    EntryPointSwap swap(Vulkan::vkCmdClearColorImage, &CountClearImage, &s_real_clear_image);
    // Sampling needs the real contents, so the pending clear can no longer wait for a pass on that
    // texture. It is recorded here as one image clear, outside a pass, and the texture moves to
    // the layout for shader reads.
    m_device->SetTextureSampler(0, a.get(), nullptr);
  }
  EXPECT_EQ(m_device->GetCurrentRenderPass(), VK_NULL_HANDLE);
  EXPECT_EQ(s_clear_images, 1u);
  EXPECT_EQ(static_cast<VulkanTexture*>(a.get())->GetLayout(), VulkanTexture::Layout::ShaderReadOnly);
  m_kit->DrawVertices(Triangle(0xFF00FF00u));
  m_device->FlushCommands();
}

// Classic passes: equal formats, a cleared and a dirty target, two passes.
TEST_F(VulkanDrawTest, ClearedAndDirtyTargetsGetTheirOwnPasses)
{
  RecreateDevice([](VulkanDevice::OptionalExtensions* oe, GPUDevice::Features*, VkPhysicalDeviceProperties*) {
    oe->vk_khr_dynamic_rendering = false;
  });
  std::unique_ptr<GPUTexture> a = m_kit->MakeTarget();
  std::unique_ptr<GPUTexture> b = m_kit->MakeTarget();
  std::unique_ptr<GPUPipeline> pipeline = m_kit->MakePipeline(m_kit->MakeConfig());
  const size_t passes = m_device->GetRenderPassCacheSize(); // the pipeline's load/store pass
  m_device->ClearRenderTarget(a.get(), 0xFF000000u);
  m_kit->Begin(a.get(), pipeline.get());
  m_kit->DrawVertices(Triangle(0xFF00FF00u));
  // Nothing was drawn to b yet; marking it dirty by hand asks for its contents to be loaded,
  // whereas a starts with a clear. Both share a format, so only the load operation tells their
  // passes apart.
  b->SetState(State::Dirty);
  m_kit->Begin(b.get(), pipeline.get());
  m_kit->DrawVertices(Triangle(0xFF00FF00u));
  EXPECT_EQ(m_device->GetRenderPassCacheSize(), passes + 1); // the cleared one; the dirty one is the pipeline's
  // One framebuffer for each target, although the two have the same size and format.
  EXPECT_EQ(m_device->GetFramebufferCacheSize(), 2u);
  m_device->FlushCommands();
}

TEST_F(VulkanDrawTest, CopiesOfClearedTexturesAndOntoThemselves)
{
  std::unique_ptr<GPUTexture> src =
    m_device->CreateTexture(512, 256, 1, 1, 1, GPUTexture::Type::RenderTarget, Format::RGBA8);
  std::unique_ptr<GPUTexture> dst =
    m_device->CreateTexture(512, 256, 1, 1, 1, GPUTexture::Type::RenderTarget, Format::RGBA8);
  s_copies = s_barriers = s_clear_images = 0;
  s_sequence.clear();
  {
    EntryPointSwap a(Vulkan::vkCmdCopyImage, &CountCopy, &s_real_copy);
    EntryPointSwap b(Vulkan::vkCmdPipelineBarrier, &CountBarrier, &s_real_barrier);
    m_device->ClearRenderTarget(src.get(), 0xFF112233u);
    m_device->CopyTextureRegion(dst.get(), 0, 0, 0, 0, src.get(), 0, 0, 0, 0, 512, 256);
    // Copying a wholly cleared texture over a whole destination needs no GPU work: the pending
    // clear and its colour are handed over to the destination.
    EXPECT_EQ(s_copies + s_barriers, 0u);
    EXPECT_EQ(dst->GetState(), State::Cleared);
    EXPECT_EQ(dst->GetClearColor(), 0xFF112233u);

    // Onto itself: a barrier to the shared transfer layout every time, even when already there.
    dst->SetState(State::Dirty);
    // Run twice because the second copy writes the same texels as the first. The layout is already
    // right by then, but the barrier is still needed to order the two writes, so a check that
    // skips it on an unchanged layout would fail here.
    for (int i = 0; i < 2; i++)
    {
      const u32 barriers = s_barriers;
      // Source columns 0 to 63 and destination columns 256 to 319 do not overlap, which Vulkan
      // requires when an image is copied onto itself.
      m_device->CopyTextureRegion(dst.get(), 256, 0, 0, 0, dst.get(), 0, 0, 0, 0, 64, 64);
      EXPECT_EQ(s_barriers, barriers + 1);
      EXPECT_EQ(static_cast<VulkanTexture*>(dst.get())->GetLayout(),
                VulkanTexture::Layout::TransferSourceAndDestination);
    }
    EXPECT_EQ(s_copies, 2u);
  }

  // A partial resolve into a cleared destination commits the clear first; a full one drops it.
  std::unique_ptr<GPUTexture> msaa = m_kit->MakeTarget(4);
  std::unique_ptr<GPUTexture> target = m_kit->MakeTarget();
  // Marked as holding contents, so the resolve below has real work to do instead of passing on a
  // clear.
  msaa->SetState(State::Dirty);
  EntryPointSwap c(Vulkan::vkCmdClearColorImage, &CountClearImage, &s_real_clear_image);
  m_device->ClearRenderTarget(target.get(), 0xFF0000FFu);
  // Only 32 by 32 of the 64 by 64 pixels are overwritten. The rest has to show the clear colour,
  // so the clear must be recorded before the resolve.
  m_device->ResolveTextureRegion(target.get(), 0, 0, 0, 0, msaa.get(), 0, 0, 32, 32);
  EXPECT_EQ(s_clear_images, 1u);
  m_device->ClearRenderTarget(target.get(), 0xFF0000FFu);
  m_device->ResolveTextureRegion(target.get(), 0, 0, 0, 0, msaa.get(), 0, 0, SIZE, SIZE);
  // Still 1: the full resolve overwrites the whole target, so recording the second clear would be
  // wasted work.
  EXPECT_EQ(s_clear_images, 1u);
  EXPECT_EQ(target->GetState(), State::Dirty);
  m_device->FlushCommands();
}

// A uniform-block shader: the sum of the whole block in red.
std::unique_ptr<GPUPipeline> MakeUniformSumPipeline(SceneKit& kit, std::unique_ptr<GPUShader>* fs)
{
  // The shader goes back to the caller through fs, who owns it, while the pipeline is the return
  // value. The block declared here is 64 vectors of 16 bytes, 1,024 bytes in all, which matches
  // the array that MapUniforms writes.
  std::stringstream ss;
  kit.Gen().WriteHeader(ss);
  kit.Gen().WriteUniformBufferDeclaration(ss, {"float4 u_data[64]"}, false);
  kit.Gen().DeclareTexture(ss, "samp0", 0);
  kit.Gen().DeclareFragmentEntryPoint(ss, 1, 1);
  // Dividing by 255 makes the red byte equal to the rounded sum, so the CPU's own sum can be
  // compared with the pixel directly. This holds for sums from 0 to 255.
  ss << "{\n  float sum = 0.0;\n  for (int i = 0; i < 64; i++)\n"
        "    sum += dot(u_data[i], float4(1.0, 1.0, 1.0, 1.0));\n"
        "  o_col0 = float4(sum / 255.0, 0.0, 0.0, 1.0) * SAMPLE_TEXTURE(samp0, v_tex0);\n}\n";
  *fs = kit.Compile(GPUShaderStage::Fragment, std::move(ss).str());
  GPUPipeline::GraphicsConfig config = kit.MakeConfig();
  config.layout = GPUPipeline::Layout::SingleTextureAndUBO;
  config.fragment_shader = fs->get();
  return kit.MakePipeline(config);
}

// Writes the block to a new place in the uniform buffer. The data may be the same as before; it is
// the new position that makes the next draw bind its set again.
void MapUniforms(GPUDevice& device, const std::array<float, 256>& data)
{
  void* map = device.MapUniformBuffer(sizeof(data));
  std::memcpy(map, data.data(), sizeof(data));
  device.UnmapUniformBuffer(sizeof(data));
}

TEST_F(VulkanDrawTest, DescriptorSetsAreBoundOnlyWhenTheyChange)
{
  std::unique_ptr<GPUShader> fs;
  std::unique_ptr<GPUPipeline> pipeline = MakeUniformSumPipeline(*m_kit, &fs);
  std::unique_ptr<GPUTexture> target = m_kit->MakeTarget();
  EXPECT_EQ(m_device->GetMaxUniformBufferSize(), 1024u);

  // The whole 1,024-byte block is read: (i % 3) / 4 summed over its 256 floats.
  std::array<float, 256> data;
  float sum = 0.0f;
  for (u32 i = 0; i < data.size(); i++)
  {
    data[i] = static_cast<float>(i % 3) / 4.0f;
    sum += data[i];
  }
  s_bind_sets = 0;
  s_bound_first_sets.clear();
  s_dynamic_offsets.clear();
  EntryPointSwap swap(Vulkan::vkCmdBindDescriptorSets, &CountBindSets, &s_real_bind_sets);
  MapUniforms(*m_device, data);
  // Taken after the upload and before the next one, when the position is still the offset that the
  // first draw uses.
  const u32 first_offset = m_device->GetUniformBufferPosition();
  m_kit->Begin(target.get(), pipeline.get());
  m_kit->DrawVertices(FullQuad(0xFFFFFFFFu));
  EXPECT_EQ(s_bind_sets, 1u);
  EXPECT_EQ(s_bound_first_sets, std::vector<u32>{0});
  EXPECT_EQ(s_dynamic_offsets, std::vector<u32>{first_offset});

  // Nothing changed: the second draw binds nothing.
  m_kit->DrawVertices(FullQuad(0xFFFFFFFFu));
  EXPECT_EQ(s_bind_sets, 1u);

  // New uniforms: set 0 again with the new offset.
  MapUniforms(*m_device, data);
  m_kit->DrawVertices(FullQuad(0xFFFFFFFFu));
  EXPECT_EQ(s_bind_sets, 2u);
  EXPECT_EQ(s_bound_first_sets.back(), 0u);
  // One dynamic offset per bind call, so two calls give two entries. The size is asserted before
  // the second entry is read.
  ASSERT_EQ(s_dynamic_offsets.size(), 2u);
  EXPECT_EQ(s_dynamic_offsets[1], m_device->GetUniformBufferPosition());
  EXPECT_NE(s_dynamic_offsets[1], first_offset);

  const std::vector<u32> pixels = m_kit->ReadBack(target.get());
  ASSERT_EQ(pixels.size(), SIZE * SIZE);
  // The 256 values make 85 groups of 0, 0.25 and 0.5 plus a final 0, so the sum is 63.75. It
  // rounds to 64, and the pixel is 0xFF000040. Reading only the first half of the block would give
  // 32.
  EXPECT_EQ(pixels[5 * SIZE + 5], 0xFF000000u | static_cast<u32>(std::lround(sum)));
}

TEST_F(VulkanDrawTest, EmptySlotSamplesTheNullTexture)
{
  std::unique_ptr<GPUTexture> target = m_kit->MakeTarget();
  std::unique_ptr<GPUPipeline> pipeline = m_kit->MakePipeline(m_kit->MakeConfig());
  // Cleared to white so that a zero can only come from the draw. The quad is white too, so the
  // result equals the sampled value: zero in all four channels, alpha included.
  m_device->ClearRenderTarget(target.get(), 0xFFFFFFFFu);
  m_kit->Begin(target.get(), pipeline.get());
  m_device->SetTextureSampler(0, nullptr, nullptr);
  m_kit->DrawVertices(FullQuad(0xFFFFFFFFu));
  const std::vector<u32> pixels = m_kit->ReadBack(target.get());
  ASSERT_EQ(pixels.size(), SIZE * SIZE);
  EXPECT_EQ(pixels[100], 0u);
}

// A feedback-loop pass over a target cleared to 0x10101010 with a shader that writes twice the colour below.
class VulkanFeedbackLoopTest : public VulkanDrawTest
{
protected:
  // Leaves the target bound with its clear still pending and the feedback-loop pipeline set, so a
  // test only has to upload and draw. The binding is done by hand because SceneKit::Begin passes
  // no render pass flags.
  void SetUp() override
  {
    VulkanDrawTest::SetUp();
    if (!m_kit)
      return;
    std::stringstream ss;
    m_kit->Gen().WriteHeader(ss);
    m_kit->Gen().WriteUniformBufferDeclaration(ss, {"float4 u_unused"}, false);
    m_kit->Gen().DeclareTexture(ss, "samp0", 0);
    m_kit->Gen().DeclareFragmentEntryPoint(ss, 1, 1, {}, false, 1, false, false, false, false, false, false, true);
    // Doubling makes the number of reads visible in the result: one draw turns 0x10 into 0x20, a
    // second into 0x40.
    ss << "{\n  o_col0 = LAST_FRAG_COLOR * 2.0;\n}\n";
    m_fs = m_kit->Compile(GPUShaderStage::Fragment, std::move(ss).str());
    GPUPipeline::GraphicsConfig config = m_kit->MakeConfig();
    config.layout = GPUPipeline::Layout::SingleTextureAndUBO;
    config.fragment_shader = m_fs.get();
    // The same flag is given to SetRenderTargets below; pipeline and pass have to agree on the
    // feedback loop.
    config.render_pass_flags = GPUPipeline::ColorFeedbackLoop;
    m_pipeline = m_kit->MakePipeline(config);
    ASSERT_NE(m_pipeline, nullptr);

    m_target = m_kit->MakeTarget();
    m_device->ClearRenderTarget(m_target.get(), 0x10101010u);
    GPUTexture* rt = m_target.get();
    m_device->SetRenderTargets(&rt, 1, nullptr, GPUPipeline::ColorFeedbackLoop);
    m_device->SetPipeline(m_pipeline.get());
    m_device->SetTextureSampler(0, nullptr, nullptr);
    m_device->SetViewport(0, 0, SIZE, SIZE);
    m_device->SetScissor(0, 0, SIZE, SIZE);
  }
  void TearDown() override
  {
    // This fixture's objects go first, since the base class destroys the device.
    m_target.reset();
    m_pipeline.reset();
    m_fs.reset();
    VulkanDrawTest::TearDown();
  }

  std::unique_ptr<GPUShader> m_fs;
  std::unique_ptr<GPUPipeline> m_pipeline;
  std::unique_ptr<GPUTexture> m_target;
};

// With DrawBarrier::One a call becomes one barrier and one draw. With Full it is split into single
// primitives, each after its own barrier, so that a triangle can read what the one before it
// wrote.
TEST_F(VulkanFeedbackLoopTest, BarrierDrawsStepByPrimitive)
{
  void* map = m_device->MapUniformBuffer(16);
  std::memset(map, 0, 16);
  m_device->UnmapUniformBuffer(16);

  // Two triangles covering the target, then the same nine indices (three triangles) as a full barrier draw.
  const u32 base_vertex = m_kit->Upload(FullQuad(0xFFFFFFFFu));
  const u32 base_index = m_kit->UploadIndices({0, 1, 2, 3, 4, 5, 0, 1, 2});
  // The pass begins (with its layout barrier) before the counting starts.
  m_device->DrawIndexedWithBarrier(0, base_index, base_vertex, GPUDevice::DrawBarrier::Full);
  const GPUDevice::Statistics before = GPUDevice::GetStatistics(); // a copy of the live record
  s_sequence.clear();
  s_draw_index_counts.clear();
  {
    EntryPointSwap a(Vulkan::vkCmdPipelineBarrier, &CountBarrier, &s_real_barrier);
    EntryPointSwap b(Vulkan::vkCmdDrawIndexed, &RecordDrawIndexed, &s_real_draw_indexed);
    m_device->DrawIndexedWithBarrier(6, base_index, base_vertex, GPUDevice::DrawBarrier::One);
    m_device->DrawIndexedWithBarrier(6, base_index, base_vertex, GPUDevice::DrawBarrier::One);
    EXPECT_EQ(s_sequence, (std::vector<std::string>{"barrier", "draw", "barrier", "draw"}));

    // Cleared between the two parts, so the lists compared below hold the full barrier draw alone.
    s_sequence.clear();
    s_draw_index_counts.clear();
    const GPUDevice::Statistics mid = GPUDevice::GetStatistics();
    m_device->DrawIndexedWithBarrier(9, base_index, base_vertex, GPUDevice::DrawBarrier::Full);
    const GPUDevice::Statistics after = GPUDevice::GetStatistics();
    EXPECT_EQ(s_sequence, (std::vector<std::string>{"barrier", "draw", "barrier", "draw", "barrier", "draw"}));
    // Nine indices of a triangle list are split into three draws of three.
    EXPECT_EQ(s_draw_index_counts, (std::vector<u32>{3, 3, 3}));
    EXPECT_EQ(after.num_draws - mid.num_draws, 3u);
    EXPECT_EQ(after.num_barriers - mid.num_barriers, 3u);
    // The two draws with a single barrier count one each. The draw with zero indices came before
    // this snapshot and is not included.
    EXPECT_EQ(mid.num_draws - before.num_draws, 2u);
  }
  m_device->FlushCommands();
}

// Drawn twice over the cleared target: four times the clear.
TEST_F(VulkanFeedbackLoopTest, ReadsTheColourBelow)
{
  const u32 base_vertex = m_kit->Upload(FullQuad(0xFFFFFFFFu));
  const u32 base_index = m_kit->UploadIndices({0, 1, 2, 3, 4, 5});
  m_device->DrawIndexedWithBarrier(6, base_index, base_vertex, GPUDevice::DrawBarrier::One);
  m_device->DrawIndexedWithBarrier(6, base_index, base_vertex, GPUDevice::DrawBarrier::One);
  const std::vector<u32> pixels = m_kit->ReadBack(m_target.get());
  ASSERT_EQ(pixels.size(), SIZE * SIZE);
  // 0x10 doubled twice is 0x40. A second draw that still saw the cleared value would leave 0x20.
  // The first and last pixels lie in different triangles of the quad, so both are covered.
  EXPECT_EQ(pixels[0], 0x40404040u);
  EXPECT_EQ(pixels[SIZE * SIZE - 1], 0x40404040u);
}

// Uses classic passes, where framebuffers are cached objects that refer to their attachments.
// Destroying a bound texture must drop it from the bindings and from the cache, but the Vulkan
// framebuffer has to survive until the commands that may use it are flushed.
TEST_F(VulkanDrawTest, DestroyingTheCurrentTargetUnbindsItAndFreesItsFramebuffers)
{
  RecreateDevice([](VulkanDevice::OptionalExtensions* oe, GPUDevice::Features*, VkPhysicalDeviceProperties*) {
    oe->vk_khr_dynamic_rendering = false;
  });
  std::unique_ptr<GPUTexture> target = m_kit->MakeTarget();
  std::unique_ptr<GPUTexture> depth =
    m_device->CreateTexture(SIZE, SIZE, 1, 1, 1, GPUTexture::Type::DepthStencil, Format::D32F);
  GPUTexture* rt = target.get();
  m_device->SetRenderTargets(&rt, 1, depth.get());
  ASSERT_EQ(m_device->GetFramebufferCacheSize(), 1u);

  s_destroyed_framebuffers = 0;
  EntryPointSwap swap(Vulkan::vkDestroyFramebuffer, &CountDestroyFramebuffer, &s_real_destroy_framebuffer);
  // The depth target remains bound, so the pair's framebuffer leaves the cache and one for depth
  // alone takes its place. That is why the cache size is 1 both before and after.
  target.reset();
  EXPECT_EQ(m_log.CountContaining("Unbinding current RT"), 1u);
  EXPECT_EQ(m_device->GetNumCurrentRenderTargets(), 0u);
  EXPECT_EQ(m_device->GetCurrentDepthTarget(), static_cast<VulkanTexture*>(depth.get()));
  // Only the depth target's own framebuffer is left; the old one waits for the frame.
  EXPECT_EQ(m_device->GetFramebufferCacheSize(), 1u);
  EXPECT_EQ(s_destroyed_framebuffers, 0u);
  m_device->FlushCommands();
  EXPECT_EQ(s_destroyed_framebuffers, 1u);
  depth.reset();
  EXPECT_EQ(m_log.CountContaining("Unbinding current DS"), 1u);
  EXPECT_EQ(m_device->GetFramebufferCacheSize(), 0u);
  m_device->FlushCommands();
  EXPECT_EQ(s_destroyed_framebuffers, 2u);
}

TEST_F(VulkanDrawTest, UniformBlocksAboveTheLimitAreRefused)
{
  // In this style the child process runs the test from the start instead of continuing from a
  // fork, which matters when a graphics driver may have threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One byte more than the 1,024 that GetMaxUniformBufferSize reports, so this is the smallest
  // size that has to be refused.
  EXPECT_DEATH(m_device->MapUniformBuffer(1025), "Uniform buffer of 1025 bytes exceeds the device's 1024 byte limit.");
}

// Behaves like a pool without room: it reports the error and creates no set, so a retry with
// another pool fails in the same way.
VKAPI_ATTR VkResult VKAPI_CALL RefuseSets(VkDevice, const VkDescriptorSetAllocateInfo*, VkDescriptorSet*)
{
  return VK_ERROR_OUT_OF_POOL_MEMORY;
}

// Render targets bound as images on a device faked with rasterizer-order views: the pass set comes from the frame's
// pool, which has room for it; when it cannot be had even from a fresh pool the program ends instead of retrying
// forever.
class VulkanImagesAsTargetsTest : public VulkanDrawTest
{
protected:
  void SetUp() override
  {
    VulkanDrawTest::SetUp();
    if (!m_kit)
      return;
    RecreateDevice([](VulkanDevice::OptionalExtensions*, GPUDevice::Features* features, VkPhysicalDeviceProperties*) {
      features->raster_order_views = true;
    });
    GPUPipeline::GraphicsConfig config = m_kit->MakeConfig();
    // No colour attachments: the target is reached through a storage image instead, which is also
    // why it is created as an RWTexture below.
    config.color_formats = {};
    config.render_pass_flags = GPUPipeline::BindRenderTargetsAsImages;
    m_pipeline = m_kit->MakePipeline(config);
    ASSERT_NE(m_pipeline, nullptr);
    m_target = m_device->CreateTexture(SIZE, SIZE, 1, 1, 1, GPUTexture::Type::RWTexture, Format::RGBA8);
    ASSERT_NE(m_target, nullptr);
  }
  void TearDown() override
  {
    m_target.reset();
    m_pipeline.reset();
    VulkanDrawTest::TearDown();
  }

  // Binds the whole state again on each call, because one test unbinds the targets between two
  // draws. The tests using it look at bindings and states and read no pixels back.
  void Draw()
  {
    GPUTexture* rt = m_target.get();
    m_device->SetRenderTargets(&rt, 1, nullptr, GPUPipeline::BindRenderTargetsAsImages);
    m_device->SetPipeline(m_pipeline.get());
    m_device->SetTextureSampler(0, nullptr, nullptr);
    m_device->SetViewport(0, 0, SIZE, SIZE);
    m_device->SetScissor(0, 0, SIZE, SIZE);
    m_kit->DrawVertices(Triangle(0xFFFFFFFFu));
  }

  std::unique_ptr<GPUPipeline> m_pipeline;
  std::unique_ptr<GPUTexture> m_target;
};

TEST_F(VulkanImagesAsTargetsTest, PassSetComesFromTheFramePool)
{
  m_device->ClearRenderTarget(m_target.get(), 0xFF00FF00u);
  s_bind_sets = 0;
  s_bound_first_sets.clear();
  {
    // Installed after the clear and around the draw alone, so the recorded binds belong to this
    // draw.
    EntryPointSwap swap(Vulkan::vkCmdBindDescriptorSets, &CountBindSets, &s_real_bind_sets);
    Draw();
  }
  // The texture set and the image set, consecutive from set 0; the pending clear was recorded before the pass.
  EXPECT_EQ(s_bound_first_sets, std::vector<u32>{0});
  EXPECT_EQ(m_target->GetState(), State::Dirty);
  EXPECT_EQ(static_cast<VulkanTexture*>(m_target.get())->GetLayout(), VulkanTexture::Layout::FragmentStorageImage);
  m_device->FlushCommands();
}

TEST_F(VulkanImagesAsTargetsTest, RepeatedDescriptorFailureIsFatal)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child process, so the replaced entry point does not affect this one. The
  // first draw succeeds and leaves the texture's set allocated; unbinding the targets then makes
  // the second draw need a new set for its image, and that is the allocation being refused.
  EXPECT_DEATH(
    {
      Draw(); // the texture's own set exists from here on
      PFN_vkAllocateDescriptorSets real;
      EntryPointSwap swap(Vulkan::vkAllocateDescriptorSets, &RefuseSets, &real);
      m_device->SetRenderTargets(nullptr, 0, nullptr);
      Draw();
    },
    "Failed to allocate descriptor set after submitting.");
}

std::vector<VkDescriptorPoolSize> s_pool_sizes;
PFN_vkCreateDescriptorPool s_real_create_pool;
// Keeps the sizes of the latest pool only, as assign replaces the earlier list, and copies them
// because the caller's array need not outlive the call.
VKAPI_ATTR VkResult VKAPI_CALL RecordPool(VkDevice device, const VkDescriptorPoolCreateInfo* info,
                                          const VkAllocationCallbacks* allocator, VkDescriptorPool* pool)
{
  s_pool_sizes.assign(info->pPoolSizes, info->pPoolSizes + info->poolSizeCount);
  return s_real_create_pool(device, info, allocator, pool);
}

TEST_F(VulkanDrawTest, FramePoolsHoldStorageImagesForRasterOrderViews)
{
  // The entry point is replaced from within the override callback because the pools of interest
  // are created during device creation, when a swap made in the test body would come too late.
  RecreateDevice([](VulkanDevice::OptionalExtensions*, GPUDevice::Features* features, VkPhysicalDeviceProperties*) {
    features->raster_order_views = true;
    s_real_create_pool = Vulkan::vkCreateDescriptorPool;
    Vulkan::vkCreateDescriptorPool = &RecordPool;
  });
  // Put back by hand, as no swap object does it here. Left in place, the replacement would go on
  // recording pools for later tests.
  Vulkan::vkCreateDescriptorPool = s_real_create_pool;
  bool storage_images = false;
  for (const VkDescriptorPoolSize& size : s_pool_sizes)
    storage_images |= (size.type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE && size.descriptorCount == 4096);
  EXPECT_TRUE(storage_images);
  EXPECT_NE(m_device->GetROVDescriptorSetLayout(), VK_NULL_HANDLE);
}

} // namespace
