// A whole OpenGL device per test, made through the device factory on Mesa's surfaceless EGL platform,
// desktop GL or GLES by the test parameter.
#pragma once

#include "util/opengl_device.h"
#include "util/opengl_texture.h"
#include "util/shadergen.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class GLDeviceTest : public testing::TestWithParam<bool>
{
protected:
  bool IsGLES() const { return GetParam(); }

  void SetUp() override { CreateDevice(); }

  void TearDown() override { DestroyDevice(); }

  void CreateDevice(const std::string& cache_path = {})
  {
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
    unsetenv("PREFER_GLES_CONTEXT");
    ASSERT_TRUE(created) << error.GetDescription();
    m_gl = static_cast<OpenGLDevice*>(m_device.get());
  }

  void DestroyDevice()
  {
    if (!m_device)
      return;
    m_device->Destroy();
    m_device.reset();
    m_gl = nullptr;
  }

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
    EXPECT_NE(dl, nullptr);
    if (!dl)
      return {};
    dl->CopyFromTexture(0, 0, tex, 0, 0, width, height, 0, 0);
    dl->Flush();
    std::vector<u32> pixels(width * height);
    for (u32 y = 0; y < height; y++)
      std::memcpy(&pixels[y * width], dl->GetMapPointer() + y * dl->GetMapPitch(), width * sizeof(u32));
    return pixels;
  }

  // Shaders in the context's GLSL flavour: position and colour in, the UBO's tint multiplied in.
  std::string Header() const { return IsGLES() ? "#version 310 es\nprecision highp float;\n" : "#version 430 core\n"; }

  std::unique_ptr<GPUShader> VertexShader()
  {
    const std::string src = Header() + R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col0;
out vec4 v_col;
void main() { v_col = a_col0; gl_Position = vec4(a_pos, 0.0, 1.0); }
)";
    return m_device->CreateShader(GPUShaderStage::Vertex, Language(), src);
  }

  std::unique_ptr<GPUShader> FragmentShader()
  {
    const std::string src = Header() + R"(
layout(std140, binding = 0) uniform UBOBlock { vec4 u_tint; };
in vec4 v_col;
layout(location = 0) out vec4 o_col0;
void main() { o_col0 = v_col * u_tint; }
)";
    return m_device->CreateShader(GPUShaderStage::Fragment, Language(), src);
  }

  GPUShaderLanguage Language() const { return IsGLES() ? GPUShaderLanguage::GLSLES : GPUShaderLanguage::GLSL; }

  struct Vertex
  {
    float x, y;
    u32 color;
  };

  GPUPipeline::GraphicsConfig MakeConfig(GPUShader* vs, GPUShader* fs,
                                         GPUPipeline::BlendState blend = GPUPipeline::BlendState::Make(
                                           false, GPUPipeline::BlendFunc::One, GPUPipeline::BlendFunc::One,
                                           GPUPipeline::BlendFunc::Zero, GPUPipeline::BlendFunc::Zero,
                                           GPUPipeline::BlendOp::Add, GPUPipeline::BlendOp::Add, 0xF))
  {
    using VA = GPUPipeline::VertexAttribute;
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
    std::memcpy(map, vertices.begin(), count * sizeof(Vertex));
    m_device->UnmapVertexBuffer(sizeof(Vertex), count);
    return base;
  }

  void PushTint(float r, float g, float b, float a)
  {
    const float tint[4] = {r, g, b, a};
    m_device->PushUniformBuffer(tint, sizeof(tint));
  }

  std::unique_ptr<GPUDevice> m_device;
  OpenGLDevice* m_gl = nullptr;
  std::array<GPUPipeline::VertexAttribute, 2> m_attributes = {};
};

inline std::string GLDeviceTestName(const testing::TestParamInfo<bool>& info)
{
  return info.param ? "GLES" : "GL";
}
