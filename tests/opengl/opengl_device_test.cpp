#include "gl_device_fixture.h"

#include "support/log_recorder.h"

#include <epoxy/gl.h>

namespace {

constexpr u32 RED = 0xFF0000FFu;
constexpr u32 GREEN = 0xFF00FF00u;
constexpr u32 BLUE = 0xFFFF0000u;
constexpr u32 WHITE = 0xFFFFFFFFu;

using DeviceTest = GLDeviceTest;

TEST_P(DeviceTest, CreatesTheContextFlavourAskedFor)
{
  EXPECT_EQ(m_device->GetRenderAPI(), IsGLES() ? RenderAPI::OpenGLES : RenderAPI::OpenGL);
  EXPECT_FALSE(m_device->HasSurface());
  EXPECT_EQ(m_device->GetDriverInfo().rfind("OpenGL Context:\n", 0), 0u);
  EXPECT_NE(m_device->GetImGuiPipeline(), nullptr);

  const GPUDevice::Features& f = m_device->GetFeatures();
  EXPECT_TRUE(f.texture_buffers);
  EXPECT_TRUE(f.pipeline_cache);
  EXPECT_EQ(f.noperspective_interpolation, !IsGLES());
  EXPECT_EQ(f.prefer_unused_textures, IsGLES());
  EXPECT_GE(m_device->GetMaxTextureSize(), 1024u);
  EXPECT_EQ(m_device->SupportsTextureFormat(GPUTexture::Format::RGB5551), !IsGLES());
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
  EXPECT_EQ(rt->GetState(), GPUTexture::State::Cleared);
  GPUTexture* rts[] = {rt.get()};
  m_device->SetRenderTargets(rts, 1, nullptr);
  EXPECT_EQ(rt->GetState(), GPUTexture::State::Dirty);
  m_device->SetPipeline(pipeline.get());
  m_device->SetViewport(0, 0, 4, 4);
  m_device->SetScissor(0, 0, 4, 4);

  // Left half green through two plain draws (the second from base + 1); the bottom-right quarter blue
  // through an indexed draw at a base vertex.
  PushTint(1.0f, 1.0f, 1.0f, 1.0f);
  const u32 base = PushVertices({{-1.0f, -1.0f, GREEN}, {0.0f, -1.0f, GREEN}, {-1.0f, 1.0f, GREEN},
                                 {0.0f, 1.0f, GREEN}, {0.0f, -1.0f, BLUE}, {1.0f, -1.0f, BLUE},
                                 {0.0f, 0.0f, BLUE}, {1.0f, 0.0f, BLUE}});
  m_device->Draw(3, base);
  m_device->Draw(3, base + 1);

  u16* indices;
  u32 space, base_index;
  m_device->MapIndexBuffer(6, &indices, &space, &base_index);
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
      const u32 expected = (x < 2) ? GREEN : ((y < 2) ? BLUE : RED);
      EXPECT_EQ(px[y * 4 + x], expected) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Contexts, DeviceTest, testing::Bool(), GLDeviceTestName);

} // namespace
