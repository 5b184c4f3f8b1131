// Draws on the Vulkan device (lavapipe): 10,000 draws with no state change through GPUDevice::Draw (PreDraw and
// vkCmdDraw) against 10,000 bare vkCmdDraw calls into the same command buffer; and, for reading, the same draws
// on the OpenGL device (llvmpipe). The target is scissored to one pixel, so the GPU work stays small.

#include "support/gl_device.h"
#include "support/vulkan_test_device.h"

#include "common/error.h"
#include "util/shadergen.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

namespace {

constexpr int DRAWS = 10000;

// A target, a pipeline without vertex input and the first draw made, on the given device.
class DrawSetup
{
public:
  explicit DrawSetup(GPUDevice& device) : m_device(device)
  {
    const RenderAPI api = device.GetRenderAPI();
    const ShaderGen sg(api, GPUDevice::GetShaderLanguageForAPI(api), false, false);
    m_vs = device.CreateShader(GPUShaderStage::Vertex, sg.GetLanguage(), sg.GenerateScreenQuadVertexShader(), nullptr);
    std::stringstream ss;
    sg.WriteHeader(ss);
    sg.DeclareTexture(ss, "samp0", 0);
    sg.DeclareFragmentEntryPoint(ss, 0, 1);
    ss << "{\n  o_col0 = SAMPLE_TEXTURE(samp0, v_tex0);\n}\n";
    m_fs = device.CreateShader(GPUShaderStage::Fragment, sg.GetLanguage(), std::move(ss).str(), nullptr);
    if (!m_vs || !m_fs)
      return;

    GPUPipeline::GraphicsConfig config;
    config.layout = GPUPipeline::Layout::SingleTextureAndPushConstants;
    config.primitive = GPUPipeline::Primitive::Triangles;
    config.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
    config.blend = GPUPipeline::BlendState::Make(false, GPUPipeline::BlendFunc::One, GPUPipeline::BlendFunc::One,
                                                 GPUPipeline::BlendFunc::Zero, GPUPipeline::BlendFunc::Zero,
                                                 GPUPipeline::BlendOp::Add, GPUPipeline::BlendOp::Add, 0xF);
    config.color_formats[0] = GPUTexture::Format::RGBA8;
    config.vertex_shader = m_vs.get();
    config.fragment_shader = m_fs.get();
    m_pipeline = device.CreatePipeline(config, nullptr);
    m_texture = device.CreateTexture(4, 4, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
    m_target = device.CreateTexture(64, 64, 1, 1, 1, GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8);
    if (m_pipeline && m_texture && m_target)
      Bind();
  }

  ~DrawSetup()
  {
    m_device.FlushCommands();
    m_target.reset();
    m_texture.reset();
    m_pipeline.reset();
  }

  bool IsValid() const { return m_pipeline && m_target && m_texture; }

  // Everything a draw needs, then one draw: the pass is open and nothing is left dirty.
  void Bind()
  {
    GPUTexture* rt = m_target.get();
    m_device.SetRenderTargets(&rt, 1, nullptr);
    m_device.SetPipeline(m_pipeline.get());
    m_device.SetTextureSampler(0, m_texture.get(), nullptr);
    m_device.SetViewport(0, 0, 64, 64);
    m_device.SetScissor(0, 0, 1, 1);
    m_device.Draw(3, 0);
  }

  // The draws go to the GPU outside the timing; the next batch starts from the same state.
  void Restart(benchmark::State& state)
  {
    state.PauseTiming();
    m_device.FlushCommands();
    Bind();
    state.ResumeTiming();
  }

private:
  GPUDevice& m_device;
  std::unique_ptr<GPUShader> m_vs;
  std::unique_ptr<GPUShader> m_fs;
  std::unique_ptr<GPUPipeline> m_pipeline;
  std::unique_ptr<GPUTexture> m_texture;
  std::unique_ptr<GPUTexture> m_target;
};

void BM_VulkanDrawsThroughTheDevice(benchmark::State& state)
{
  TestSupport::LavapipeDevice device;
  if (!device.ReadyOrSkip(state))
    return;
  DrawSetup setup(*device.operator->());
  if (!setup.IsValid())
  {
    state.SkipWithError("The pipeline could not be made.");
    return;
  }
  for (auto _ : state)
  {
    for (int i = 0; i < DRAWS; i++)
      device->Draw(3, 0);
    setup.Restart(state);
  }
  state.SetItemsProcessed(state.iterations() * DRAWS);
}
BENCHMARK(BM_VulkanDrawsThroughTheDevice)->Unit(benchmark::kMicrosecond);

void BM_VulkanBareDraws(benchmark::State& state)
{
  TestSupport::LavapipeDevice device;
  if (!device.ReadyOrSkip(state))
    return;
  DrawSetup setup(*device.operator->());
  if (!setup.IsValid())
  {
    state.SkipWithError("The pipeline could not be made.");
    return;
  }
  for (auto _ : state)
  {
    const VkCommandBuffer cmdbuf = device->GetCurrentCommandBuffer();
    for (int i = 0; i < DRAWS; i++)
      Vulkan::vkCmdDraw(cmdbuf, 3, 1, 0, 0);
    setup.Restart(state);
  }
  state.SetItemsProcessed(state.iterations() * DRAWS);
}
BENCHMARK(BM_VulkanBareDraws)->Unit(benchmark::kMicrosecond);

void BM_OpenGLDrawsThroughTheDevice(benchmark::State& state)
{
  Error error;
  if (!TestSupport::CreateSurfacelessOpenGLDevice(&error))
  {
    state.SkipWithError(("No OpenGL device: " + error.GetDescription()).c_str());
    return;
  }
  {
    DrawSetup setup(*g_gpu_device);
    if (!setup.IsValid())
    {
      state.SkipWithError("The pipeline could not be made.");
    }
    else
    {
      for (auto _ : state)
      {
        for (int i = 0; i < DRAWS; i++)
          g_gpu_device->Draw(3, 0);
        setup.Restart(state);
      }
      state.SetItemsProcessed(state.iterations() * DRAWS);
    }
  }
  TestSupport::DestroyGPUDevice();
}
BENCHMARK(BM_OpenGLDrawsThroughTheDevice)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
