// A whole OpenGL device per test, made through the device factory on Mesa's surfaceless EGL platform,
// desktop GL or GLES by the test parameter.
#pragma once

#include "util/opengl_device.h"
#include "util/opengl_texture.h"
#include "util/shadergen.h"

#include "common/error.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// SetUp makes the device and TearDown destroys it; a derived fixture can also call CreateDevice
// and DestroyDevice itself to run several devices in one test. The usual path is MakePipeline, a
// bound Target, pipeline, viewport and scissor, DrawFullscreen, then ReadPixels. The shader
// sources, Vertex, MakeConfig and PushTint describe one interface between them, so a change to one
// has to be matched in the others.
class GLDeviceTest : public testing::TestWithParam<bool>
{
protected:
  bool IsGLES() const { return GetParam(); }

  void SetUp() override { CreateDevice(); }

  void TearDown() override { DestroyDevice(); }

  // The ASSERTs return from this function alone, so a caller with more to do has to check
  // HasFatalFailure() afterwards.
  void CreateDevice(const std::string& cache_path = {})
  {
    // The flavour is asked for twice, by this variable and by the render API below, and the two
    // have to agree.
    if (IsGLES())
      setenv("PREFER_GLES_CONTEXT", "1", 1);
    else
      unsetenv("PREFER_GLES_CONTEXT");

    m_device = GPUDevice::CreateDeviceForAPI(IsGLES() ? RenderAPI::OpenGLES : RenderAPI::OpenGL);
    ASSERT_NE(m_device, nullptr);
    Error error;
    const bool created = m_device->Create({}, cache_path, GPUDevice::SHADER_CACHE_VERSION, false,
                                          GPUVSyncMode::Disabled, false, false, std::nullopt, GPUDevice::FeatureMask(0),
                                          &error);
    // Cleared once creation is over, so a GLES run leaves no preference behind for the next test
    // in the process.
    unsetenv("PREFER_GLES_CONTEXT");
    ASSERT_TRUE(created) << error.GetDescription();
    // A non-owning view of m_device, for the accessors that only the GL class has.
    m_gl = static_cast<OpenGLDevice*>(m_device.get());
  }

  // Does nothing without a device, so TearDown may follow a test that has already called it.
  void DestroyDevice()
  {
    if (!m_device)
      return;
    // The shaders were made by this device, so they go before it does.
    m_shaders.clear();
    m_device->Destroy();
    m_device.reset();
    m_gl = nullptr;
  }

  // One layer and one level; with samples above 1 the result has to be resolved before its pixels
  // can be compared.
  std::unique_ptr<GPUTexture> Target(u32 width = 4, u32 height = 4, u32 samples = 1,
                                     GPUTexture::Format format = GPUTexture::Format::RGBA8)
  {
    return m_device->CreateTexture(width, height, 1, 1, samples, GPUTexture::Type::RenderTarget, format);
  }

  // RGBA8 pixels of level 0, row by row from the bottom (GL's origin).
  std::vector<u32> ReadPixels(GPUTexture* tex)
  {
    const u32 width = tex->GetWidth(), height = tex->GetHeight();
    auto dl = m_device->CreateDownloadTexture(width, height, tex->GetFormat());
    // ASSERT needs a void function, so a failure is recorded here and an empty vector returned,
    // which then differs from what the caller expects.
    EXPECT_NE(dl, nullptr);
    if (!dl)
      return {};
    dl->CopyFromTexture(0, 0, tex, 0, 0, width, height, 0, 0);
    // The copy has to be finished before the mapped memory is read.
    dl->Flush();
    std::vector<u32> pixels(width * height);
    // Rows are copied one at a time because the map pitch may be larger than width * 4. The format
    // must have four bytes per pixel.
    for (u32 y = 0; y < height; y++)
      std::memcpy(&pixels[y * width], dl->GetMapPointer() + y * dl->GetMapPitch(), width * sizeof(u32));
    return pixels;
  }

  // Shaders in the context's GLSL flavour: position and colour in, the UBO's tint multiplied in. Without
  // explicit locations the device binds attributes, outputs and the block by name.
  bool ExplicitLocations() const { return OpenGLPrograms::HasExplicitLocations(); }
  std::string Header() const
  {
    // GLSL ES gives fragment shaders no default float precision, and both stages share this
    // header.
    if (IsGLES())
      return "#version 310 es\nprecision highp float;\n";
    return ExplicitLocations() ? "#version 430 core\n" : "#version 330 core\n";
  }
  // Returns the qualifier with a trailing space, or nothing, so the result can be put straight in
  // front of a declaration.
  std::string Layout(const char* qualifier) const
  {
    return ExplicitLocations() ? fmt::format("layout({}) ", qualifier) : std::string();
  }

  // z is written with two decimals, so 0 becomes the float literal 0.00. With w at 1 and the
  // default depth range, z = 0.5 lands at depth 0.75.
  std::unique_ptr<GPUShader> VertexShader(float z = 0.0f)
  {
    const std::string src = Header() + Layout("location = 0") + "in vec2 a_pos;\n" + Layout("location = 1") +
                            "in vec4 a_col0;\nout vec4 v_col;\n" +
                            fmt::format("void main() {{ v_col = a_col0; gl_Position = vec4(a_pos, {:.2f}, 1.0); }}\n", z);
    return m_device->CreateShader(GPUShaderStage::Vertex, Language(), src);
  }

  // The block is a single vec4, 16 bytes in std140, which is what PushTint uploads.
  std::unique_ptr<GPUShader> FragmentShader()
  {
    const std::string src = Header() + Layout("std140, binding = 0") +
                            "uniform UBOBlock { vec4 u_tint; };\nin vec4 v_col;\n" + Layout("location = 0") +
                            "out vec4 o_col0;\nvoid main() { o_col0 = v_col * u_tint; }\n";
    return m_device->CreateShader(GPUShaderStage::Fragment, Language(), src);
  }

  GPUShaderLanguage Language() const { return IsGLES() ? GPUShaderLanguage::GLSLES : GPUShaderLanguage::GLSL; }

  // Twelve bytes: the position at offset 0 and the colour at offset 8, with red in the colour's
  // lowest byte.
  struct Vertex
  {
    float x, y;
    u32 color;
  };

  // By default blending is off and the mask 0xF writes the four colour channels.
  GPUPipeline::GraphicsConfig MakeConfig(GPUShader* vs, GPUShader* fs,
                                         GPUPipeline::BlendState blend = GPUPipeline::BlendState::Make(
                                           false, GPUPipeline::BlendFunc::One, GPUPipeline::BlendFunc::One,
                                           GPUPipeline::BlendFunc::Zero, GPUPipeline::BlendFunc::Zero,
                                           GPUPipeline::BlendOp::Add, GPUPipeline::BlendOp::Add, 0xF))
  {
    using VA = GPUPipeline::VertexAttribute;
    // Offsets 0 and 8 follow Vertex. The array is a member, so it is still there when the returned
    // config is used.
    m_attributes = {VA::Make(0, VA::Semantic::Position, 0, VA::Type::Float, 2, 0),
                    VA::Make(1, VA::Semantic::Color, 0, VA::Type::UNorm8, 4, 8)};
    GPUPipeline::GraphicsConfig config;
    config.layout = GPUPipeline::Layout::SingleTextureAndUBO;
    config.primitive = GPUPipeline::Primitive::Triangles;
    config.input_layout.vertex_attributes = m_attributes;
    config.input_layout.vertex_stride = sizeof(Vertex);
    config.rasterization = GPUPipeline::RasterizationState::Make(GPUPipeline::CullMode::None);
    config.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
    config.blend = blend;
    config.vertex_shader = vs;
    config.fragment_shader = fs;
    config.color_formats[0] = GPUTexture::Format::RGBA8;
    return config;
  }

  // Streams the vertices and returns their base vertex.
  u32 PushVertices(std::initializer_list<Vertex> vertices)
  {
    void* map;
    u32 space, base;
    const u32 count = static_cast<u32>(vertices.size());
    m_device->MapVertexBuffer(sizeof(Vertex), count, &map, &space, &base);
    EXPECT_GE(space, count);
    // The base returned counts vertices, not bytes, so base + 1 starts one vertex later.
    std::memcpy(map, vertices.begin(), count * sizeof(Vertex));
    m_device->UnmapVertexBuffer(sizeof(Vertex), count);
    return base;
  }

  void PushTint(float r, float g, float b, float a)
  {
    const float tint[4] = {r, g, b, a};
    m_device->PushUniformBuffer(tint, sizeof(tint));
  }

  // A pipeline with the fixture's shaders; the shaders live as long as the fixture.
  std::unique_ptr<GPUPipeline> MakePipeline(GPUPipeline::DepthState depth = GPUPipeline::DepthState::Make(
                                              GPUPipeline::DepthFunc::Always, false),
                                            float z = 0.0f)
  {
    m_shaders.push_back(VertexShader(z));
    m_shaders.push_back(FragmentShader());
    // Taken from the end because earlier calls may have left shaders in the list: after a second
    // call they are entries 2 and 3.
    GPUPipeline::GraphicsConfig config = MakeConfig(m_shaders[m_shaders.size() - 2].get(), m_shaders.back().get());
    config.depth = depth;
    Error error;
    auto pipeline = m_device->CreatePipeline(config, &error);
    EXPECT_NE(pipeline, nullptr) << error.GetDescription();
    return pipeline;
  }

  // One triangle over the whole bound target in `color`.
  void DrawFullscreen(u32 color)
  {
    // A white tint multiplies by one, so the vertex colour reaches the target unchanged.
    PushTint(1.0f, 1.0f, 1.0f, 1.0f);
    // The long edge runs along x + y = 2 and touches the corner (1, 1), so the triangle covers the
    // whole clip square without an inner seam.
    const u32 base = PushVertices({{-1.0f, -1.0f, color}, {3.0f, -1.0f, color}, {-1.0f, 3.0f, color}});
    m_device->Draw(3, base);
  }

  std::unique_ptr<GPUDevice> m_device;
  OpenGLDevice* m_gl = nullptr;
  std::vector<std::unique_ptr<GPUShader>> m_shaders;
  std::array<GPUPipeline::VertexAttribute, 2> m_attributes = {};
};

inline std::string GLDeviceTestName(const testing::TestParamInfo<bool>& info)
{
  return info.param ? "GLES" : "GL";
}
