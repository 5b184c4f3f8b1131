// Pipelines on the Vulkan device (lavapipe): the display pipelines (scaling filters, gain, deinterlacing, chroma
// smoothing) through GPUDevice::CreatePipeline against vkCreateGraphicsPipelines called with the create infos the
// builder produced for them, without a pipeline cache; and the direct calls through a warm against an empty cache.

#include "support/vulkan_test_device.h"

#include "core/gpu/gpu_shadergen_display.h"
#include "util/vulkan_pipeline.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// A create info with every record it points to copied, as the builder handed it to the driver.
struct StoredCreateInfo
{
  // The root of the copy. Its pointers are redirected to the members below, so the object must
  // stay at its address: a member-wise copy would still point into the object it was copied from.
  VkGraphicsPipelineCreateInfo ci;
  std::array<VkPipelineShaderStageCreateInfo, VulkanPipelineStateBuilder::MAX_SHADER_STAGES> stages;
  VkPipelineVertexInputStateCreateInfo vertex_input;
  VkPipelineInputAssemblyStateCreateInfo input_assembly;
  VkPipelineViewportStateCreateInfo viewport_state;
  VkViewport viewport;
  VkRect2D scissor;
  VkPipelineRasterizationStateCreateInfo rasterization;
  VkPipelineMultisampleStateCreateInfo multisample;
  VkPipelineDepthStencilStateCreateInfo depth;
  VkPipelineColorBlendStateCreateInfo blend;
  std::array<VkPipelineColorBlendAttachmentState, VulkanPipelineStateBuilder::MAX_ATTACHMENTS> attachments;
  VkPipelineDynamicStateCreateInfo dynamic;
  std::array<VkDynamicState, VulkanPipelineStateBuilder::MAX_DYNAMIC_STATE> dynamic_states;
  VkPipelineRenderingCreateInfoKHR rendering;
  std::array<VkFormat, VulkanPipelineStateBuilder::MAX_ATTACHMENTS> color_formats;

  // Copies each record first and then redirects the pointer that led to it. The source must have
  // every state dereferenced here, as only pNext is tested for null; the arrays hold up to the
  // builder's own maximums.
  explicit StoredCreateInfo(const VkGraphicsPipelineCreateInfo& from)
  {
    ci = from;
    std::copy(from.pStages, from.pStages + from.stageCount, stages.begin());
    ci.pStages = stages.data();
    vertex_input = *from.pVertexInputState; // the display pipelines have no vertex input
    ci.pVertexInputState = &vertex_input;
    input_assembly = *from.pInputAssemblyState;
    ci.pInputAssemblyState = &input_assembly;
    viewport_state = *from.pViewportState;
    // One viewport and one scissor are copied, which fits a create info with a count of 1 for
    // both.
    viewport = *viewport_state.pViewports;
    scissor = *viewport_state.pScissors;
    viewport_state.pViewports = &viewport;
    viewport_state.pScissors = &scissor;
    ci.pViewportState = &viewport_state;
    rasterization = *from.pRasterizationState;
    ci.pRasterizationState = &rasterization;
    multisample = *from.pMultisampleState;
    ci.pMultisampleState = &multisample;
    depth = *from.pDepthStencilState;
    ci.pDepthStencilState = &depth;
    blend = *from.pColorBlendState;
    std::copy(blend.pAttachments, blend.pAttachments + blend.attachmentCount, attachments.begin());
    blend.pAttachments = attachments.data();
    ci.pColorBlendState = &blend;
    dynamic = *from.pDynamicState;
    std::copy(dynamic.pDynamicStates, dynamic.pDynamicStates + dynamic.dynamicStateCount, dynamic_states.begin());
    dynamic.pDynamicStates = dynamic_states.data();
    ci.pDynamicState = &dynamic;
    // The first link of the chain is taken to be the dynamic rendering info, without a look at its
    // sType. Later links are cut off, because they would still point to the builder's memory.
    if (from.pNext)
    {
      rendering = *static_cast<const VkPipelineRenderingCreateInfoKHR*>(from.pNext);
      std::copy(rendering.pColorAttachmentFormats, rendering.pColorAttachmentFormats + rendering.colorAttachmentCount,
                color_formats.begin());
      rendering.pColorAttachmentFormats = color_formats.data();
      rendering.pNext = nullptr;
      ci.pNext = &rendering;
    }
  }
};

// Filled by the hook below, which has the driver function's fixed signature and so no parameter to
// pass a destination through. The elements are held by pointer because growth of the vector must
// not move them: each one points into itself.
std::vector<std::unique_ptr<StoredCreateInfo>> s_stored;
PFN_vkCreateGraphicsPipelines s_real_create;

// Stands in for the driver's entry point while DirectCreation collects create infos. It copies the
// info while the caller's records are still alive, then forwards the call unchanged, so the device
// gets a real pipeline and the real result. Only the first info is kept, so a call has to carry
// one pipeline.
VKAPI_ATTR VkResult VKAPI_CALL StoreCreateInfo(VkDevice device, VkPipelineCache cache, uint32_t count,
                                               const VkGraphicsPipelineCreateInfo* infos,
                                               const VkAllocationCallbacks* allocator, VkPipeline* pipelines)
{
  s_stored.push_back(std::make_unique<StoredCreateInfo>(infos[0]));
  return s_real_create(device, cache, count, infos, allocator, pipelines);
}

// The display pipelines' shaders and configurations, as the presentation builds them.
class DisplayPipelineSet
{
public:
  // Compiles the two vertex shaders first, then one fragment shader and one configuration for each
  // table entry. A failed compilation leaves a null shader in its configuration, so IsValid must
  // be checked before the configurations are used.
  explicit DisplayPipelineSet(TestSupport::VulkanTestDevice* device) : m_device(device)
  {
    const GPUDisplayShaderGen sg(RenderAPI::Vulkan, GPUShaderLanguage::GLSLVK, false, false);
    m_quad_vs = Compile(GPUShaderStage::Vertex, sg.GenerateScreenQuadVertexShader());
    m_display_vs = Compile(GPUShaderStage::Vertex, sg.GenerateDisplayVertexShader());
    // The order matters: the first three entries are the ones paired with the display vertex
    // shader below. A new display shader belongs among them, and the limit of 3 has to follow.
    const std::pair<GPUPipeline::Layout, std::string> fragment[] = {
      {GPUPipeline::Layout::SingleTextureAndPushConstants, sg.GenerateDisplayFragmentShader(false)},
      {GPUPipeline::Layout::SingleTextureAndPushConstants, sg.GenerateDisplayFragmentShader(true)},
      {GPUPipeline::Layout::SingleTextureAndPushConstants, sg.GenerateDisplaySharpBilinearFragmentShader()},
      {GPUPipeline::Layout::SingleTextureAndPushConstants, sg.GenerateGainFragmentShader()},
      {GPUPipeline::Layout::SingleTextureAndPushConstants, sg.GenerateDeinterlaceExtractFragmentShader()},
      {GPUPipeline::Layout::SingleTextureAndPushConstants, sg.GenerateDeinterlaceWeaveFragmentShader()},
      {GPUPipeline::Layout::MultiTextureAndPushConstants, sg.GenerateDeinterlaceBlendFragmentShader()},
      {GPUPipeline::Layout::MultiTextureAndPushConstants, sg.GenerateDeinterlaceAdaptiveFragmentShader()},
      {GPUPipeline::Layout::SingleTextureAndPushConstants, sg.GenerateChromaSmoothingFragmentShader()},
    };
    for (const auto& [layout, source] : fragment)
    {
      m_fragment_shaders.push_back(Compile(GPUShaderStage::Fragment, source));
      GPUPipeline::GraphicsConfig config;
      config.layout = layout;
      config.primitive = GPUPipeline::Primitive::Triangles;
      config.rasterization = GPUPipeline::RasterizationState::Make(GPUPipeline::CullMode::None);
      config.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
      config.blend = GPUPipeline::BlendState::Make(false, GPUPipeline::BlendFunc::One, GPUPipeline::BlendFunc::One,
                                                   GPUPipeline::BlendFunc::Zero, GPUPipeline::BlendFunc::Zero,
                                                   GPUPipeline::BlendOp::Add, GPUPipeline::BlendOp::Add, 0xF);
      config.color_formats[0] = GPUTexture::Format::RGBA8;
      // The size is read before this configuration is added, so it is the index of the current
      // entry: 0 to 2 get the display vertex shader, and the gain shader at 3 is the first to get
      // the screen quad.
      config.vertex_shader = (m_configs.size() < 3) ? m_display_vs.get() : m_quad_vs.get();
      // A raw pointer that stays valid when the shader vector grows, since only the owning
      // pointers move. The set must outlive every use of its configurations.
      config.fragment_shader = m_fragment_shaders.back().get();
      m_configs.push_back(config);
    }
  }

  bool IsValid() const
  {
    if (!m_quad_vs || !m_display_vs)
      return false;
    for (const auto& fs : m_fragment_shaders)
    {
      if (!fs)
        return false;
    }
    return true;
  }

  const std::vector<GPUPipeline::GraphicsConfig>& GetConfigs() const { return m_configs; }

private:
  std::unique_ptr<GPUShader> Compile(GPUShaderStage stage, const std::string& source)
  {
    return m_device->CreateShaderFromSource(stage, GPUShaderLanguage::GLSLVK, source, "main", nullptr, nullptr);
  }

  TestSupport::VulkanTestDevice* m_device;
  std::unique_ptr<GPUShader> m_quad_vs;
  std::unique_ptr<GPUShader> m_display_vs;
  std::vector<std::unique_ptr<GPUShader>> m_fragment_shaders;
  std::vector<GPUPipeline::GraphicsConfig> m_configs;
};

void BM_DisplayPipelinesThroughTheDevice(benchmark::State& state)
{
  TestSupport::LavapipeDevice device;
  if (!device.ReadyOrSkip(state))
    return;
  // Declared after the device, so the shaders are destroyed before it.
  DisplayPipelineSet set(device.operator->());
  if (!set.IsValid())
  {
    state.SkipWithError("The display shaders did not compile.");
    return;
  }
  std::vector<std::unique_ptr<GPUPipeline>> pipelines(set.GetConfigs().size());
  for (auto _ : state)
  {
    // Each slot is empty here because the previous iteration reset it, so the assignment destroys
    // no old pipeline inside the timing.
    for (size_t i = 0; i < pipelines.size(); i++)
      pipelines[i] = device->CreatePipeline(set.GetConfigs()[i], nullptr);
    state.PauseTiming();
    for (auto& pipeline : pipelines)
      pipeline.reset();
    device->FlushCommands(); // runs the deferred destructions
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set.GetConfigs().size()));
}
BENCHMARK(BM_DisplayPipelinesThroughTheDevice)->Unit(benchmark::kMillisecond);

// The same pipelines by vkCreateGraphicsPipelines directly, with the create infos the builder made for them.
void DirectCreation(benchmark::State& state, bool use_cache, bool warm_cache)
{
  TestSupport::LavapipeDevice device;
  if (!device.ReadyOrSkip(state))
    return;
  DisplayPipelineSet set(device.operator->());
  if (!set.IsValid())
  {
    state.SkipWithError("The display shaders did not compile.");
    return;
  }
  s_stored.clear();
  // The real function has to be saved before the hook goes in, as the hook calls through this
  // pointer.
  s_real_create = Vulkan::vkCreateGraphicsPipelines;
  Vulkan::vkCreateGraphicsPipelines = &StoreCreateInfo;
  // The returned pipelines are dropped at once; the calls are made only for the infos they leave
  // in s_stored. The shaders those infos name belong to the set, which lives until this function
  // returns.
  for (const GPUPipeline::GraphicsConfig& config : set.GetConfigs())
    device->CreatePipeline(config, nullptr);
  // Restored before the replay; otherwise the timed calls would pass through the hook and add to
  // s_stored while it is being walked.
  Vulkan::vkCreateGraphicsPipelines = s_real_create;
  device->FlushCommands();

  const VkDevice vk_device = device->GetVulkanDevice();
  const VkPipelineCacheCreateInfo cache_info = {VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO, nullptr, 0, 0, nullptr};
  VkPipelineCache warm = VK_NULL_HANDLE;
  if (use_cache && warm_cache)
  {
    Vulkan::vkCreatePipelineCache(vk_device, &cache_info, nullptr, &warm);
    // One untimed pass fills the cache. The pipelines can go immediately, since what the cache has
    // gathered does not depend on them.
    for (const auto& stored : s_stored)
    {
      VkPipeline pipeline;
      Vulkan::vkCreateGraphicsPipelines(vk_device, warm, 1, &stored->ci, nullptr, &pipeline);
      Vulkan::vkDestroyPipeline(vk_device, pipeline, nullptr);
    }
  }

  std::vector<VkPipeline> pipelines(s_stored.size());
  for (auto _ : state)
  {
    // Still null here when no cache is used, which Vulkan accepts as creation without one.
    VkPipelineCache cache = warm;
    if (use_cache && !warm_cache)
    {
      // The cache is renewed for each iteration, or the second one would already find the entries
      // of the first. Its creation and destruction stay outside the timing.
      state.PauseTiming();
      Vulkan::vkCreatePipelineCache(vk_device, &cache_info, nullptr, &cache);
      state.ResumeTiming();
    }
    for (size_t i = 0; i < s_stored.size(); i++)
      Vulkan::vkCreateGraphicsPipelines(vk_device, cache, 1, &s_stored[i]->ci, nullptr, &pipelines[i]);
    state.PauseTiming();
    for (VkPipeline pipeline : pipelines)
      Vulkan::vkDestroyPipeline(vk_device, pipeline, nullptr);
    // The same condition as at its creation, so the warm cache survives until after the loop.
    if (use_cache && !warm_cache)
      Vulkan::vkDestroyPipelineCache(vk_device, cache, nullptr);
    state.ResumeTiming();
  }
  if (warm != VK_NULL_HANDLE)
    Vulkan::vkDestroyPipelineCache(vk_device, warm, nullptr);
  // Counts the infos actually captured: nine of them over 10 iterations make 90 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s_stored.size()));
  // The infos hold handles of this run's device and shaders, which end with this function.
  s_stored.clear();
}

void BM_DisplayPipelinesDirect(benchmark::State& state)
{
  DirectCreation(state, false, false);
}
BENCHMARK(BM_DisplayPipelinesDirect)->Unit(benchmark::kMillisecond);

void BM_DisplayPipelinesDirectEmptyCache(benchmark::State& state)
{
  DirectCreation(state, true, false);
}
BENCHMARK(BM_DisplayPipelinesDirectEmptyCache)->Unit(benchmark::kMillisecond);

void BM_DisplayPipelinesDirectWarmCache(benchmark::State& state)
{
  DirectCreation(state, true, true);
}
BENCHMARK(BM_DisplayPipelinesDirectWarmCache)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
