/*
 * Checks how the device builds pipelines, descriptor set layouts, render passes and the pipeline
 * cache, mostly by putting recording or failing functions in place of the global Vulkan function
 * pointers. Such a function has the plain Vulkan signature and no object to work on, so its
 * results and the saved original live in variables of this namespace. The translation tests
 * compare captured create info and let no pipeline reach the driver; others create real pipelines
 * from generated GLSL. Shaders belong to the device that made them and are released before it is
 * destroyed or recreated.
 */
#include "vulkan_fixture.h"

#include "gpu_device/glslang_validator.h"
#include "support/temp_dir.h"

#include "util/shadergen.h"

#include "common/compression.h"
#include "common/file_system.h"
#include "util/vulkan_pipeline.h"
#include "util/vulkan_texture.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace {

using namespace VulkanTests;
using Layout = GPUPipeline::Layout;
using BlendFunc = GPUPipeline::BlendFunc;
using BlendOp = GPUPipeline::BlendOp;
using DepthFunc = GPUPipeline::DepthFunc;
using Format = GPUTexture::Format;
using Key = VulkanDevice::RenderPassCacheKey;

// --- Captured Vulkan calls ---

struct CapturedPipeline
{
  // Holds copies, because the arrays behind a create info need to live only until the Vulkan call
  // returns. Fields without an initialiser are zero through the empty braces used where one is
  // made.
  std::vector<VkShaderStageFlagBits> stages;
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  VkPrimitiveTopology topology;
  VkCullModeFlags cull_mode;
  // Copied as a plain struct, so its pNext still points into the caller's memory and must not be
  // followed later.
  VkPipelineDepthStencilStateCreateInfo depth;
  std::vector<VkPipelineColorBlendAttachmentState> blend_attachments;
  std::array<float, 4> blend_constants;
  std::vector<VkDynamicState> dynamic_states;
  VkSampleCountFlagBits samples;
  VkPipelineLayout layout;
  VkRenderPass render_pass;
  // Dynamic rendering, when chained.
  bool has_rendering_info = false;
  std::vector<VkFormat> rendering_color_formats;
  VkFormat rendering_depth_format = VK_FORMAT_UNDEFINED;
  std::vector<u32> attachment_locations;
  bool has_attachment_locations = false;
};

std::vector<CapturedPipeline> s_pipelines;
PFN_vkCreateGraphicsPipelines s_real_create_pipelines;
// When false, CapturePipelines records and then reports failure without calling the driver.
// Capture clears it for the length of one CreatePipeline call.
bool s_forward_pipelines = true;

VKAPI_ATTR VkResult VKAPI_CALL CapturePipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                const VkGraphicsPipelineCreateInfo* infos,
                                                const VkAllocationCallbacks* allocator, VkPipeline* pipelines)
{
  // Copies each create info before anything is forwarded or refused, so the record exists
  // whichever way the call ends. Infos are appended in call order; a call with two of them adds
  // two records.
  for (u32 i = 0; i < count; i++)
  {
    const VkGraphicsPipelineCreateInfo& ci = infos[i];
    CapturedPipeline p = {};
    for (u32 j = 0; j < ci.stageCount; j++)
      p.stages.push_back(ci.pStages[j].stage);
    // The vertex input, input assembly, rasterization, depth, blend and multisample states are
    // read without a null check, so the device has to supply them even for a pipeline without
    // vertex attributes or depth. Of the states, only the dynamic one may be absent.
    const VkPipelineVertexInputStateCreateInfo& vi = *ci.pVertexInputState;
    p.bindings.assign(vi.pVertexBindingDescriptions, vi.pVertexBindingDescriptions + vi.vertexBindingDescriptionCount);
    p.attributes.assign(vi.pVertexAttributeDescriptions,
                        vi.pVertexAttributeDescriptions + vi.vertexAttributeDescriptionCount);
    p.topology = ci.pInputAssemblyState->topology;
    p.cull_mode = ci.pRasterizationState->cullMode;
    p.depth = *ci.pDepthStencilState;
    p.blend_attachments.assign(ci.pColorBlendState->pAttachments,
                               ci.pColorBlendState->pAttachments + ci.pColorBlendState->attachmentCount);
    std::memcpy(p.blend_constants.data(), ci.pColorBlendState->blendConstants, sizeof(p.blend_constants));
    if (ci.pDynamicState)
    {
      p.dynamic_states.assign(ci.pDynamicState->pDynamicStates,
                              ci.pDynamicState->pDynamicStates + ci.pDynamicState->dynamicStateCount);
    }
    p.samples = ci.pMultisampleState->rasterizationSamples;
    p.layout = ci.layout;
    p.render_pass = ci.renderPass;
    // Extension structs hang off pNext in no fixed order. They share the leading sType and pNext
    // fields, so the walk reads them as VkBaseInStructure and casts once the type is known; other
    // types are passed over.
    for (const VkBaseInStructure* next = static_cast<const VkBaseInStructure*>(ci.pNext); next; next = next->pNext)
    {
      if (next->sType == VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO_KHR)
      {
        const auto* ri = reinterpret_cast<const VkPipelineRenderingCreateInfoKHR*>(next);
        p.has_rendering_info = true;
        p.rendering_color_formats.assign(ri->pColorAttachmentFormats,
                                         ri->pColorAttachmentFormats + ri->colorAttachmentCount);
        p.rendering_depth_format = ri->depthAttachmentFormat;
      }
      else if (next->sType == VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_LOCATION_INFO_VORLAX)
      {
        const auto* li = reinterpret_cast<const VkRenderingAttachmentLocationInfoVorlax*>(next);
        p.has_attachment_locations = true;
        p.attachment_locations.assign(li->pColorAttachmentLocations,
                                      li->pColorAttachmentLocations + li->colorAttachmentCount);
      }
    }
    s_pipelines.push_back(std::move(p));
  }
  if (!s_forward_pipelines)
    return VK_ERROR_OUT_OF_HOST_MEMORY;
  return s_real_create_pipelines(device, cache, count, infos, allocator, pipelines);
}

// --- Shaders ---

ShaderGen MakeShaderGen()
{
  return ShaderGen(RenderAPI::Vulkan, GPUShaderLanguage::GLSLVK, false, false);
}

// A fragment shader that reads every resource a layout offers; with `feedback_loop` it adds the colour below.
std::string MakeFragmentShader(Layout layout, bool feedback_loop)
{
  const ShaderGen sg = MakeShaderGen();
  // Three layouts carry the uniforms as push constants and the other two use a uniform buffer. The
  // declaration of u_color has to match, or the shader would not fit the pipeline layout.
  const bool push_constants = (layout == Layout::SingleTextureAndPushConstants ||
                               layout == Layout::SingleTextureBufferAndPushConstants ||
                               layout == Layout::MultiTextureAndPushConstants);
  std::stringstream ss;
  sg.WriteHeader(ss);
  sg.WriteUniformBufferDeclaration(ss, {"float4 u_color"}, push_constants);
  // Zero stands for the texture-buffer layout, which has a buffer in slot 0 in place of a sampled
  // texture. MultiTextureAndUBO gives 8, so samp0 to samp7 are declared and eight samples are
  // added to the colour; the single-texture layouts give 1.
  const u32 num_textures = (layout == Layout::SingleTextureBufferAndPushConstants) ? 0 :
                           (layout == Layout::MultiTextureAndUBO || layout == Layout::MultiTextureAndPushConstants) ?
                                                                                     8 :
                                                                                     1;
  if (num_textures == 0)
    sg.DeclareTextureBuffer(ss, "samp0", 0, true, true);
  for (u32 i = 0; i < num_textures; i++)
    sg.DeclareTexture(ss, "samp" + std::to_string(i), i);
  sg.DeclareFragmentEntryPoint(ss, 0, 1, {}, false, 1, false, false, false, false, false, false, feedback_loop);
  // Each resource feeds the output, so none is left unused in the shader and the layout has to
  // provide it.
  ss << "{\n  o_col0 = u_color;\n";
  if (num_textures == 0)
    ss << "  o_col0.x += float(LOAD_TEXTURE_BUFFER(samp0, 0).x);\n";
  for (u32 i = 0; i < num_textures; i++)
    ss << "  o_col0 += SAMPLE_TEXTURE(samp" << i << ", v_tex0);\n";
  if (feedback_loop)
    ss << "  o_col0 += LAST_FRAG_COLOR;\n";
  ss << "}\n";
  return std::move(ss).str();
}

// Base for tests that need a device plus shaders of their own. The usual order is
// MakeTrivialShaders, MakeConfig, then Capture or CreatePipeline. After RecreateDevice the first
// two have to be repeated, since the old shaders are gone and a configuration holds bare pointers
// to them.
class VulkanPipelineTest : public VulkanDeviceTest
{
protected:
  // Without the release here the shaders would outlive the device, as members are destroyed with
  // the fixture object, after TearDown.
  void TearDown() override
  {
    ReleaseShaders();
    VulkanDeviceTest::TearDown();
  }

  void ReleaseShaders()
  {
    m_vs.reset();
    m_fs.reset();
  }

  // A new device whose capabilities `overrides` adjusts; the shaders of the old one go first.
  void RecreateDevice(std::function<void(VulkanDevice::OptionalExtensions*, GPUDevice::Features*,
                                         VkPhysicalDeviceProperties*)>
                        overrides)
  {
    ReleaseShaders();
    DestroyDevice();
    m_device = std::make_unique<TestSupport::VulkanTestDevice>();
    // Has to be in place before CreateForTest, which runs it with the entry points already loaded
    // and the capabilities still open to change. Tests use that moment to swap Vulkan functions as
    // well.
    m_device->capability_overrides = std::move(overrides);
    Error error;
    ASSERT_TRUE(m_device->CreateForTest(true, GPUDevice::FeatureMask(0), &error)) << error.GetDescription();
  }

  // Runs the source through ValidateShader first, where an empty string means accepted, and then
  // through the device's own compiler. The checks are non-fatal because the function returns a
  // value, so the result can be null after a failure.
  std::unique_ptr<GPUShader> CompileShader(GPUShaderStage stage, const std::string& source)
  {
    const std::string refused = GPUDeviceTests::ValidateShader(m_dir.Path(), GPUShaderLanguage::GLSLVK, stage, source);
    EXPECT_EQ(refused, "");
    Error error;
    std::unique_ptr<GPUShader> shader =
      m_device->CreateShaderFromSource(stage, GPUShaderLanguage::GLSLVK, source, "main", nullptr, &error);
    EXPECT_NE(shader, nullptr) << error.GetDescription();
    return shader;
  }

  // Vertex and fragment shaders that any layout accepts, for pipelines whose create info is only captured.
  void MakeTrivialShaders()
  {
    m_vs = CompileShader(GPUShaderStage::Vertex, MakeShaderGen().GenerateScreenQuadVertexShader());
    m_fs = CompileShader(GPUShaderStage::Fragment, TrivialFragmentShader());
  }

  static std::string TrivialFragmentShader()
  {
    const ShaderGen sg = MakeShaderGen();
    std::stringstream ss;
    sg.WriteHeader(ss);
    sg.DeclareFragmentEntryPoint(ss, 0, 1);
    ss << "{\n  o_col0 = float4(v_tex0, 0.0, 1.0);\n}\n";
    return std::move(ss).str();
  }

  // A baseline that tests then adjust: triangles, one RGBA8 target, no depth write, blending off
  // and all four channels written. It borrows m_vs and m_fs, so call it after the shaders are made
  // and do not use it once they are released.
  GPUPipeline::GraphicsConfig MakeConfig() const
  {
    GPUPipeline::GraphicsConfig config;
    config.layout = Layout::SingleTextureAndPushConstants;
    config.primitive = GPUPipeline::Primitive::Triangles;
    config.depth = GPUPipeline::DepthState::Make(DepthFunc::Always, false);
    config.blend = GPUPipeline::BlendState::Make(false, BlendFunc::One, BlendFunc::One, BlendFunc::Zero,
                                                 BlendFunc::Zero, BlendOp::Add, BlendOp::Add, 0xF);
    config.color_formats[0] = Format::RGBA8;
    config.vertex_shader = m_vs.get();
    config.fragment_shader = m_fs.get();
    return config;
  }

  // The create info of one configuration, handed to the capture and not to the driver.
  CapturedPipeline Capture(const GPUPipeline::GraphicsConfig& config)
  {
    // The record list is cleared and forwarding switched off, then vkCreateGraphicsPipelines
    // points to CapturePipelines for this scope. CreatePipeline is expected to return null, since
    // the capture answers with an error.
    s_pipelines.clear();
    s_forward_pipelines = false;
    EntryPointSwap swap(Vulkan::vkCreateGraphicsPipelines, &CapturePipelines, &s_real_create_pipelines);
    Error error;
    EXPECT_EQ(m_device->CreatePipeline(config, &error), nullptr);
    s_forward_pipelines = true;
    // Exactly one create call is expected. If none came, a zeroed record is returned so that the
    // caller does not read the front of an empty vector.
    EXPECT_EQ(s_pipelines.size(), 1u);
    return s_pipelines.empty() ? CapturedPipeline{} : s_pipelines.front();
  }

  TestSupport::TempDir m_dir;
  std::unique_ptr<GPUShader> m_vs;
  std::unique_ptr<GPUShader> m_fs;
};

// Walks the flat table of kinds times layouts, three by five, and counts the filled slots; a null
// handle marks a kind the device does not offer.
u32 CountPipelineLayouts(const VulkanDevice& device)
{
  u32 count = 0;
  for (u32 i = 0; i < VulkanDevice::NUM_PIPELINE_LAYOUT_TYPES * VulkanDevice::NUM_PIPELINE_LAYOUTS_PER_TYPE; i++)
    count += (device.GetPipelineLayoutByIndex(i) != VK_NULL_HANDLE) ? 1 : 0;
  return count;
}

// --- Layouts ---

TEST_F(VulkanPipelineTest, PipelineLayoutsPerRenderPassKind)
{
  // Copied by value, as the device it describes is destroyed halfway through and the second half
  // still needs the raster-order answer.
  const GPUDevice::Features features = m_device->GetFeatures();
  ASSERT_TRUE(features.feedback_loops);
  // Five layouts per kind: plain, feedback loop and raster-order images give 15, or 10 when the
  // last is not offered. Masking feedback loops below takes five off either number.
  EXPECT_EQ(CountPipelineLayouts(*m_device), features.raster_order_views ? 15u : 10u);
  EXPECT_NE(m_device->GetFeedbackLoopDescriptorSetLayout(), VK_NULL_HANDLE);
  EXPECT_EQ(m_device->GetROVDescriptorSetLayout() != VK_NULL_HANDLE, features.raster_order_views);
  EXPECT_NE(m_device->GetUBODescriptorSet(), VK_NULL_HANDLE);

  DestroyDevice();
  CreateDevice(GPUDevice::FEATURE_MASK_FEEDBACK_LOOPS);
  EXPECT_EQ(CountPipelineLayouts(*m_device), features.raster_order_views ? 10u : 5u);
  EXPECT_EQ(m_device->GetFeedbackLoopDescriptorSetLayout(), VK_NULL_HANDLE);
  // Kind 1, the feedback loop, takes indices 5 to 9. Its slots stay null instead of the later kind
  // moving down, so the index arithmetic holds whatever the device offers.
  for (u32 i = 0; i < VulkanDevice::NUM_PIPELINE_LAYOUTS_PER_TYPE; i++)
    EXPECT_EQ(m_device->GetPipelineLayoutByIndex(VulkanDevice::NUM_PIPELINE_LAYOUTS_PER_TYPE + i), VK_NULL_HANDLE);
}

TEST(VulkanPipelineLayoutType, FromRenderPassFlags)
{
  EXPECT_EQ(VulkanDevice::GetPipelineLayoutType(GPUPipeline::NoRenderPassFlags), 0u);
  EXPECT_EQ(VulkanDevice::GetPipelineLayoutType(GPUPipeline::DepthTargetSampled), 0u);
  EXPECT_EQ(VulkanDevice::GetPipelineLayoutType(GPUPipeline::ColorFeedbackLoop), 1u);
  EXPECT_EQ(VulkanDevice::GetPipelineLayoutType(GPUPipeline::BindRenderTargetsAsImages), 2u);
  EXPECT_EQ(
    VulkanDevice::GetPipelineLayoutType(GPUPipeline::BindRenderTargetsAsImages | GPUPipeline::ColorFeedbackLoop), 2u);
  // The index is kind times five plus the layout: 2 * 5 + 4 = 14, the last slot.
  EXPECT_EQ(VulkanDevice::GetPipelineLayoutIndex(2, Layout::MultiTextureAndPushConstants), 14u);
}

struct SetLayoutRecord
{
  VkDescriptorSetLayoutCreateFlags flags;
  std::vector<VkDescriptorType> types;
};
// In creation order, which the test below relies on when it tells layouts apart by index.
std::vector<SetLayoutRecord> s_set_layouts;
PFN_vkCreateDescriptorSetLayout s_real_create_set_layout;
PFN_vkAllocateDescriptorSets s_real_allocate_sets;
// A set, so it tells whether a layout was allocated from and not how often.
std::set<VkDescriptorSetLayout> s_allocated_layouts;

VKAPI_ATTR VkResult VKAPI_CALL RecordSetLayout(VkDevice device, const VkDescriptorSetLayoutCreateInfo* info,
                                               const VkAllocationCallbacks* allocator, VkDescriptorSetLayout* layout)
{
  SetLayoutRecord record = {info->flags, {}};
  for (u32 i = 0; i < info->bindingCount; i++)
    record.types.push_back(info->pBindings[i].descriptorType);
  s_set_layouts.push_back(record);
  return s_real_create_set_layout(device, info, allocator, layout);
}

VKAPI_ATTR VkResult VKAPI_CALL RecordAllocateSets(VkDevice device, const VkDescriptorSetAllocateInfo* info,
                                                  VkDescriptorSet* sets)
{
  for (u32 i = 0; i < info->descriptorSetCount; i++)
    s_allocated_layouts.insert(info->pSetLayouts[i]);
  return s_real_allocate_sets(device, info, sets);
}

// The texel-buffer binding follows the storage-buffer emulation, and the push-descriptor flag the extension.
TEST_F(VulkanPipelineTest, SetLayoutsFollowTheDeviceCapabilities)
{
  for (const bool emulated : {false, true})
  {
    s_set_layouts.clear();
    s_allocated_layouts.clear();
    // The recorders go in from the override, because creation goes on to make the set layouts
    // after it; swapping once RecreateDevice had returned would miss them.
    RecreateDevice([emulated](VulkanDevice::OptionalExtensions*, GPUDevice::Features* features,
                              VkPhysicalDeviceProperties*) {
      features->texture_buffers_emulated_with_ssbo = emulated;
      // The device's entry points are loaded by now: record what is made from here on.
      s_real_create_set_layout = Vulkan::vkCreateDescriptorSetLayout;
      Vulkan::vkCreateDescriptorSetLayout = &RecordSetLayout;
      s_real_allocate_sets = Vulkan::vkAllocateDescriptorSets;
      Vulkan::vkAllocateDescriptorSets = &RecordAllocateSets;
    });
    Error error;

    // Pipelines of the multi-texture layouts and textures allocate nothing of that layout with push descriptors.
    MakeTrivialShaders();
    GPUPipeline::GraphicsConfig config = MakeConfig();
    config.layout = Layout::MultiTextureAndPushConstants;
    // The pipeline is a temporary and dies at the end of the statement; the test needs just the
    // allocations its creation could cause.
    EXPECT_NE(m_device->CreatePipeline(config, &error), nullptr) << error.GetDescription();
    std::unique_ptr<GPUTexture> tex = m_device->CreateTexture(4, 4, 1, 1, 1, GPUTexture::Type::Texture, Format::RGBA8);
    ASSERT_NE(tex, nullptr);
    // Asks for the texture's own descriptor set, a path that may allocate, so that the check on
    // the multi-texture layout covers textures too.
    static_cast<VulkanTexture*>(tex.get())->GetDescriptorSetWithSampler(m_device->GetCurrentSampler(0));
    ReleaseShaders();
    tex.reset();

    // The originals go back before the next round saves them again; a recorder saved as its own
    // original would call itself without end.
    Vulkan::vkCreateDescriptorSetLayout = s_real_create_set_layout;
    Vulkan::vkAllocateDescriptorSets = s_real_allocate_sets;

    // The device makes the uniform buffer, single texture, texel buffer, multi texture and input
    // attachment layouts in this order. More may follow, hence a lower bound.
    ASSERT_GE(s_set_layouts.size(), 5u);
    EXPECT_EQ(s_set_layouts[0].types, std::vector<VkDescriptorType>{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC});
    EXPECT_EQ(s_set_layouts[1].types, std::vector<VkDescriptorType>{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
    const VkDescriptorType texel_type =
      emulated ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    EXPECT_EQ(s_set_layouts[2].types, std::vector<VkDescriptorType>{texel_type});
    EXPECT_EQ(s_set_layouts[3].types.size(), 8u);
    const bool push_descriptors = m_device->GetOptionalExtensions().vk_khr_push_descriptor;
    EXPECT_TRUE(push_descriptors); // lavapipe offers it
    const VkDescriptorSetLayoutCreateFlags push_flag = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    // Vulkan does not allow sets to be allocated from a layout with the push-descriptor flag,
    // which is why the allocation check further down expects none.
    EXPECT_EQ(s_set_layouts[3].flags, push_descriptors ? push_flag : 0u);
    EXPECT_EQ(s_set_layouts[4].types, std::vector<VkDescriptorType>{VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT});
    EXPECT_EQ(s_allocated_layouts.count(m_device->GetMultiTextureDescriptorSetLayout()), 0u);
    EXPECT_EQ(s_allocated_layouts.count(m_device->GetUBODescriptorSetLayout()), 1u);
  }
}

// The null texture stands in for empty slots; every slot starts with the point-sampling, clamped sampler.
TEST_F(VulkanPipelineTest, NullTextureAndDefaultSamplers)
{
  VulkanTexture* const null_texture = m_device->GetNullTexture();
  ASSERT_NE(null_texture, nullptr);
  EXPECT_EQ(null_texture->GetWidth(), 1u);
  EXPECT_EQ(null_texture->GetType(), GPUTexture::Type::RWTexture);
  EXPECT_EQ(null_texture->GetLayout(), VulkanTexture::Layout::General);

  std::unique_ptr<GPUDownloadTexture> dl = m_device->CreateDownloadTexture(1, 1, Format::RGBA8);
  ASSERT_NE(dl, nullptr);
  dl->CopyFromTexture(0, 0, null_texture, 0, 0, 1, 1, 0, 0);
  // Flush has to come between the copy and the read, since the copy is merely recorded until the
  // GPU has run it.
  dl->Flush();
  ASSERT_TRUE(dl->Map(0, 0, 1, 1));
  u32 pixel = 0xFFFFFFFFu;
  std::memcpy(&pixel, dl->GetMapPointer(), sizeof(pixel));
  EXPECT_EQ(pixel, 0u);
  dl->Unmap();
  // The read-back moved it; put it back where it lives.
  null_texture->TransitionToLayout(m_device->GetCurrentCommandBuffer(), VulkanTexture::Layout::General);

  const VkSampler point_sampler = m_device->GetSampler(GPUSampler::GetNearestConfig());
  ASSERT_NE(point_sampler, VK_NULL_HANDLE);
  for (u32 i = 0; i < VulkanDevice::MAX_TEXTURE_SAMPLERS; i++)
    EXPECT_EQ(m_device->GetCurrentSampler(i), point_sampler) << i;
}

// --- Translation tables, checked in the create info ---

TEST(VulkanPipelineTables, VertexFormats)
{
  using Type = GPUPipeline::VertexAttribute::Type;
  // Rows are indexed by component count minus one: UInt8 with 3 components is entry 2,
  // VK_FORMAT_R8G8B8_UINT.
  const std::pair<Type, std::array<VkFormat, 4>> table[] = {
    {Type::Float,
     {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT}},
    {Type::UInt8, {VK_FORMAT_R8_UINT, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8B8_UINT, VK_FORMAT_R8G8B8A8_UINT}},
    {Type::SInt8, {VK_FORMAT_R8_SINT, VK_FORMAT_R8G8_SINT, VK_FORMAT_R8G8B8_SINT, VK_FORMAT_R8G8B8A8_SINT}},
    {Type::UNorm8, {VK_FORMAT_R8_UNORM, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}},
    {Type::UInt16, {VK_FORMAT_R16_UINT, VK_FORMAT_R16G16_UINT, VK_FORMAT_R16G16B16_UINT, VK_FORMAT_R16G16B16A16_UINT}},
    {Type::SInt16, {VK_FORMAT_R16_SINT, VK_FORMAT_R16G16_SINT, VK_FORMAT_R16G16B16_SINT, VK_FORMAT_R16G16B16A16_SINT}},
    {Type::UNorm16,
     {VK_FORMAT_R16_UNORM, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16B16_UNORM, VK_FORMAT_R16G16B16A16_UNORM}},
    {Type::UInt32, {VK_FORMAT_R32_UINT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32A32_UINT}},
    {Type::SInt32, {VK_FORMAT_R32_SINT, VK_FORMAT_R32G32_SINT, VK_FORMAT_R32G32B32_SINT, VK_FORMAT_R32G32B32A32_SINT}},
  };
  for (const auto& [type, formats] : table)
  {
    for (u32 components = 1; components <= 4; components++)
    {
      EXPECT_EQ(VulkanPipeline::GetVertexFormat(type, components), formats[components - 1])
        << static_cast<u32>(type) << " x " << components;
    }
  }
}

// Every vertex type and count, as the builder hands them over: locations in order, one binding with the stride.
TEST_F(VulkanPipelineTest, VertexInputInTheCreateInfo)
{
  using VA = GPUPipeline::VertexAttribute;
  MakeTrivialShaders();
  // Counts through the attribute types by number, so it relies on the enum starting at 0 without
  // gaps and ending with SInt32.
  for (u32 type = 0; type <= static_cast<u32>(VA::Type::SInt32); type++)
  {
    std::vector<VA> attributes;
    for (u8 components = 1; components <= 4; components++)
    {
      // The location is the list size before the push, so 0 to 3. Offsets are 16, 32, 48 and 64,
      // which leaves room for the largest attribute of 16 bytes; the last ends at 80 at most,
      // inside the stride of 96.
      attributes.push_back(VA::Make(static_cast<u8>(attributes.size()), VA::Semantic::TexCoord, 0,
                                    static_cast<VA::Type>(type), components, static_cast<u16>(components * 16)));
    }
    GPUPipeline::GraphicsConfig config = MakeConfig();
    config.input_layout.vertex_attributes = attributes;
    config.input_layout.vertex_stride = 96;
    const CapturedPipeline p = Capture(config);
    ASSERT_EQ(p.bindings.size(), 1u);
    EXPECT_EQ(p.bindings[0].binding, 0u);
    EXPECT_EQ(p.bindings[0].stride, 96u);
    EXPECT_EQ(p.bindings[0].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
    ASSERT_EQ(p.attributes.size(), 4u);
    for (u32 i = 0; i < 4; i++)
    {
      EXPECT_EQ(p.attributes[i].location, i);
      EXPECT_EQ(p.attributes[i].binding, 0u);
      EXPECT_EQ(p.attributes[i].format, VulkanPipeline::GetVertexFormat(static_cast<VA::Type>(type), i + 1));
      EXPECT_EQ(p.attributes[i].offset, (i + 1) * 16);
    }
  }
}

TEST_F(VulkanPipelineTest, BlendFactorsAndOps)
{
  // Indexed by the numeric value of BlendFunc, and ops below by that of BlendOp; reordering either
  // enum without its table breaks the casts in the loop.
  static constexpr VkBlendFactor factors[] = {
    VK_BLEND_FACTOR_ZERO,           VK_BLEND_FACTOR_ONE,
    VK_BLEND_FACTOR_SRC_COLOR,      VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
    VK_BLEND_FACTOR_DST_COLOR,      VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
    VK_BLEND_FACTOR_SRC_ALPHA,      VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
    VK_BLEND_FACTOR_SRC1_ALPHA,     VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA,
    VK_BLEND_FACTOR_DST_ALPHA,      VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
    VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
  };
  static constexpr VkBlendOp ops[] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT,
                                      VK_BLEND_OP_MIN, VK_BLEND_OP_MAX};
  MakeTrivialShaders();
  for (u32 f = 0; f < std::size(factors); f++)
  {
    // Each field gets a different factor and op, so a swapped field shows.
    const u32 f2 = (f + 1) % std::size(factors), f3 = (f + 2) % std::size(factors), f4 = (f + 3) % std::size(factors);
    // The remainders wrap at the table ends: f = 13 pairs factor 13 with 0, 1 and 2, and uses ops
    // 3 and 4.
    const u32 op = f % std::size(ops), op2 = (f + 1) % std::size(ops);
    GPUPipeline::GraphicsConfig config = MakeConfig();
    // The arguments run source colour, source alpha, destination colour, destination alpha, then
    // the two ops, which is why f2 is checked against the source alpha factor.
    config.blend = GPUPipeline::BlendState::Make(true, static_cast<BlendFunc>(f), static_cast<BlendFunc>(f2),
                                                 static_cast<BlendFunc>(f3), static_cast<BlendFunc>(f4),
                                                 static_cast<BlendOp>(op), static_cast<BlendOp>(op2), 0x5, 0x80FF4000u);
    const CapturedPipeline p = Capture(config);
    ASSERT_EQ(p.blend_attachments.size(), 1u);
    const VkPipelineColorBlendAttachmentState& a = p.blend_attachments[0];
    EXPECT_EQ(a.blendEnable, VK_TRUE);
    EXPECT_EQ(a.srcColorBlendFactor, factors[f]) << f;
    EXPECT_EQ(a.srcAlphaBlendFactor, factors[f2]) << f;
    EXPECT_EQ(a.dstColorBlendFactor, factors[f3]) << f;
    EXPECT_EQ(a.dstAlphaBlendFactor, factors[f4]) << f;
    EXPECT_EQ(a.colorBlendOp, ops[op]) << f;
    EXPECT_EQ(a.alphaBlendOp, ops[op2]) << f;
    // Mask 0x5 has bits 0 and 2 set, which are red and blue.
    EXPECT_EQ(a.colorWriteMask, VkColorComponentFlags(VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_B_BIT));
    // The packed constant holds red in its low byte: from the bottom up, 0x80FF4000 splits into
    // 0x00, 0x40, 0xFF and 0x80, so 0, 64/255, 1 and 128/255.
    EXPECT_EQ(p.blend_constants, (std::array<float, 4>{0.0f, 64.0f / 255.0f, 1.0f, 128.0f / 255.0f}));
  }
}

TEST_F(VulkanPipelineTest, DepthCullTopologyAndStages)
{
  MakeTrivialShaders();
  struct DepthCase
  {
    DepthFunc func;
    bool write;
    bool test_enabled;
    VkCompareOp op;
  };
  // Always without a write needs no depth test at all. Always with a write does, because Vulkan
  // writes depth only while the test is enabled; that is the difference between the first two
  // rows.
  static constexpr DepthCase depth_cases[] = {
    {DepthFunc::Always, false, false, VK_COMPARE_OP_ALWAYS},
    {DepthFunc::Always, true, true, VK_COMPARE_OP_ALWAYS},
    {DepthFunc::Never, false, true, VK_COMPARE_OP_NEVER},
    {DepthFunc::Less, false, true, VK_COMPARE_OP_LESS},
    {DepthFunc::LessEqual, true, true, VK_COMPARE_OP_LESS_OR_EQUAL},
    {DepthFunc::Greater, false, true, VK_COMPARE_OP_GREATER},
    {DepthFunc::GreaterEqual, true, true, VK_COMPARE_OP_GREATER_OR_EQUAL},
    {DepthFunc::Equal, false, true, VK_COMPARE_OP_EQUAL},
  };
  for (const DepthCase& c : depth_cases)
  {
    GPUPipeline::GraphicsConfig config = MakeConfig();
    config.depth_format = Format::D32F;
    config.depth = GPUPipeline::DepthState::Make(c.func, c.write);
    const CapturedPipeline p = Capture(config);
    EXPECT_EQ(p.depth.depthTestEnable, c.test_enabled ? VK_TRUE : VK_FALSE) << static_cast<u32>(c.func);
    EXPECT_EQ(p.depth.depthWriteEnable, c.write ? VK_TRUE : VK_FALSE);
    EXPECT_EQ(p.depth.depthCompareOp, c.op);
    EXPECT_EQ(p.depth.stencilTestEnable, VK_FALSE);
  }

  const std::pair<GPUPipeline::CullMode, VkCullModeFlags> cull_cases[] = {
    {GPUPipeline::CullMode::None, VK_CULL_MODE_NONE},
    {GPUPipeline::CullMode::Front, VK_CULL_MODE_FRONT_BIT},
    {GPUPipeline::CullMode::Back, VK_CULL_MODE_BACK_BIT}};
  for (const auto& [mode, vk_mode] : cull_cases)
  {
    GPUPipeline::GraphicsConfig config = MakeConfig();
    config.rasterization = GPUPipeline::RasterizationState::Make(mode);
    EXPECT_EQ(Capture(config).cull_mode, vk_mode);
  }

  const std::pair<GPUPipeline::Primitive, VkPrimitiveTopology> topology_cases[] = {
    {GPUPipeline::Primitive::Points, VK_PRIMITIVE_TOPOLOGY_POINT_LIST},
    {GPUPipeline::Primitive::Lines, VK_PRIMITIVE_TOPOLOGY_LINE_LIST},
    {GPUPipeline::Primitive::Triangles, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST},
    {GPUPipeline::Primitive::TriangleStrips, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP}};
  for (const auto& [primitive, topology] : topology_cases)
  {
    GPUPipeline::GraphicsConfig config = MakeConfig();
    config.primitive = primitive;
    EXPECT_EQ(Capture(config).topology, topology);
  }

  // No geometry shader, no attributes: two stages, vertex first, no bindings; viewport and scissor dynamic.
  const CapturedPipeline p = Capture(MakeConfig());
  EXPECT_EQ(p.stages, (std::vector<VkShaderStageFlagBits>{VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT}));
  EXPECT_TRUE(p.bindings.empty());
  EXPECT_TRUE(p.attributes.empty());
  EXPECT_EQ(p.dynamic_states, (std::vector<VkDynamicState>{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}));
  EXPECT_EQ(p.samples, VK_SAMPLE_COUNT_1_BIT);
}

TEST_F(VulkanPipelineTest, ColourAttachmentsStopAtTheFirstAbsentFormat)
{
  MakeTrivialShaders();
  // The checks on rendering formats and on the null render pass hold only with dynamic rendering,
  // so a device without it stops here.
  ASSERT_TRUE(m_device->GetOptionalExtensions().vk_khr_dynamic_rendering);

  GPUPipeline::GraphicsConfig config = MakeConfig();
  // The third format sits behind a gap and is ignored, so just one blend state and one colour
  // format are expected.
  config.color_formats = {Format::RGBA8, Format::Unknown, Format::RGBA8, Format::Unknown};
  CapturedPipeline p = Capture(config);
  EXPECT_EQ(p.blend_attachments.size(), 1u);
  EXPECT_TRUE(p.has_rendering_info);
  EXPECT_EQ(p.rendering_color_formats, std::vector<VkFormat>{VK_FORMAT_R8G8B8A8_UNORM});
  EXPECT_EQ(p.render_pass, VK_NULL_HANDLE);

  // A depth-only target: no attachment states at all.
  config.color_formats = {};
  config.depth_format = Format::D32F;
  p = Capture(config);
  EXPECT_TRUE(p.blend_attachments.empty());
  EXPECT_TRUE(p.rendering_color_formats.empty());
  EXPECT_EQ(p.rendering_depth_format, VK_FORMAT_D32_SFLOAT);
}

// A feedback loop takes a classic pass without local read and dynamic rendering with attachment locations with it.
TEST_F(VulkanPipelineTest, FeedbackLoopRenderPassChoice)
{
  MakeTrivialShaders();
  GPUPipeline::GraphicsConfig config = MakeConfig();
  config.layout = Layout::SingleTextureAndUBO;
  config.render_pass_flags = GPUPipeline::ColorFeedbackLoop;
  ASSERT_FALSE(m_device->GetOptionalExtensions().vk_khr_dynamic_rendering_local_read);
  CapturedPipeline p = Capture(config);
  EXPECT_NE(p.render_pass, VK_NULL_HANDLE);
  EXPECT_FALSE(p.has_rendering_info);
  EXPECT_EQ(p.layout, m_device->GetPipelineLayout(Layout::SingleTextureAndUBO, GPUPipeline::ColorFeedbackLoop));
  // Asking again with the same configuration finds the cached pass, so the handles compare equal.
  EXPECT_EQ(p.render_pass, m_device->GetRenderPass(config));

  // Turns the capability on in the device's own records, whatever the driver offers. That is
  // enough here because Capture keeps the create info from the driver.
  RecreateDevice([](VulkanDevice::OptionalExtensions* oe, GPUDevice::Features*, VkPhysicalDeviceProperties*) {
    oe->vk_khr_dynamic_rendering_local_read = true;
  });
  MakeTrivialShaders();
  config = MakeConfig();
  config.layout = Layout::SingleTextureAndUBO;
  config.render_pass_flags = GPUPipeline::ColorFeedbackLoop;
  p = Capture(config);
  EXPECT_EQ(p.render_pass, VK_NULL_HANDLE);
  EXPECT_TRUE(p.has_rendering_info);
  EXPECT_TRUE(p.has_attachment_locations);
  EXPECT_EQ(p.attachment_locations, std::vector<u32>{0});
  EXPECT_EQ(m_device->GetRenderPassCacheSize(), 0u);
}

// --- Real pipelines ---

// One pipeline per layout and render-pass kind of the device, from generated shaders, validation-clean.
TEST_F(VulkanPipelineTest, EveryLayoutAndRenderPassKind)
{
  const ShaderGen sg = MakeShaderGen();
  m_vs = CompileShader(GPUShaderStage::Vertex, sg.GenerateScreenQuadVertexShader());
  ASSERT_NE(m_vs, nullptr);
  u32 created = 0;
  for (const bool feedback_loop : {false, true})
  {
    for (u32 layout = 0; layout < VulkanDevice::NUM_PIPELINE_LAYOUTS_PER_TYPE; layout++)
    {
      // The generated input attachment sits in set 2, after the uniform and texture sets.
      if (feedback_loop && layout != static_cast<u32>(Layout::SingleTextureAndUBO) &&
          layout != static_cast<u32>(Layout::MultiTextureAndUBO))
      {
        continue;
      }
      std::unique_ptr<GPUShader> fs =
        CompileShader(GPUShaderStage::Fragment, MakeFragmentShader(static_cast<Layout>(layout), feedback_loop));
      ASSERT_NE(fs, nullptr);
      GPUPipeline::GraphicsConfig config = MakeConfig();
      config.layout = static_cast<Layout>(layout);
      config.fragment_shader = fs.get();
      config.render_pass_flags = feedback_loop ? GPUPipeline::ColorFeedbackLoop : GPUPipeline::NoRenderPassFlags;
      Error error;
      std::unique_ptr<GPUPipeline> pipeline = m_device->CreatePipeline(config, &error);
      ASSERT_NE(pipeline, nullptr) << error.GetDescription();
      const VulkanPipeline* vk_pipeline = static_cast<const VulkanPipeline*>(pipeline.get());
      EXPECT_EQ(vk_pipeline->GetLayout(), config.layout);
      EXPECT_EQ(vk_pipeline->GetVerticesPerPrimitive(), 3u);
      EXPECT_EQ(vk_pipeline->GetRenderPassFlags(), config.render_pass_flags);
      created++;
    }
  }
  // Five layouts without a feedback loop and the two uniform-buffer layouts with one.
  EXPECT_EQ(created, 7u);

  // Destruction waits for the frame: the pipeline is queued, then gone after the frame completes.
  const size_t pending = m_device->GetPendingDestructionCount();
  m_device->FlushCommands();
  EXPECT_LT(m_device->GetPendingDestructionCount(), pending + 1);
}

// The device layer's own start: ImGui's pipeline from generated GLSL, and the pipeline cache through its file.
TEST_F(VulkanPipelineTest, DeviceLayerStartAndPipelineCacheFile)
{
  // The test brings up devices of its own, and the Vulkan entry points are global, so the
  // fixture's device goes first.
  DestroyDevice();
  TestSupport::TempDir cache_dir;
  // A debug device's file.
  const std::string cache_file = cache_dir.File("vulkan_pipelines_debug.bin");
  Error error;
  u64 first_size = 0;
  for (int run = 0; run < 2; run++)
  {
    std::unique_ptr<GPUDevice> device = GPUDevice::CreateDeviceForAPI(RenderAPI::Vulkan);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Create({}, cache_dir.Path(), 1, true, GPUVSyncMode::Disabled, false, false, std::nullopt,
                               GPUDevice::FeatureMask(0), &error))
      << error.GetDescription();
    EXPECT_NE(device->GetImGuiPipeline(), nullptr);
    EXPECT_EQ(device->GetPipelineCacheFileName(), cache_file);
    // Destroy writes the cache file, so it comes before the file is read below.
    device->Destroy();
    device.reset();

    // The first run writes the driver's data, a Vulkan cache header first (lavapipe's is that header alone);
    // the second reads it and has nothing new.
    const Compression::OptionalByteBuffer data =
      Compression::DecompressFile(Compression::CompressType::Zstandard, cache_file.c_str(), std::nullopt, &error);
    ASSERT_TRUE(data.has_value()) << error.GetDescription();
    ASSERT_GE(data->size(), sizeof(VkPipelineCacheHeaderVersionOne));
    VkPipelineCacheHeaderVersionOne header;
    std::memcpy(&header, data->data(), sizeof(header));
    EXPECT_EQ(header.headerVersion, VK_PIPELINE_CACHE_HEADER_VERSION_ONE);
    const u64 size = data->size();
    if (run == 0)
    {
      first_size = size;
    }
    else
    {
      EXPECT_EQ(size, first_size);
      // The log gathers over both runs, so a count of one also shows that the first run did not
      // skip its write.
      EXPECT_EQ(
        m_log.CountContaining("Skipping updating pipeline cache 'vulkan_pipelines_debug.bin' due to no changes."), 1u);
    }
  }
  EXPECT_EQ(m_log.CountContaining("Pipeline cache failed validation"), 0u);
}

// --- Pipeline cache ---

std::vector<size_t> s_cache_initial_sizes;
PFN_vkCreatePipelineCache s_real_create_cache;

VKAPI_ATTR VkResult VKAPI_CALL RecordCreateCache(VkDevice device, const VkPipelineCacheCreateInfo* info,
                                                 const VkAllocationCallbacks* allocator, VkPipelineCache* cache)
{
  // A size of zero shows that the device refused the blob and started an empty cache.
  s_cache_initial_sizes.push_back(info->initialDataSize);
  return s_real_create_cache(device, info, allocator, cache);
}

TEST_F(VulkanPipelineTest, PipelineCacheBlobAndHeaderChecks)
{
  // Starts an empty cache, so that the pipeline made next goes through it and its data can be read
  // back.
  ASSERT_TRUE(m_device->ReadPipelineCache(std::nullopt));
  MakeTrivialShaders();
  Error error;
  ASSERT_NE(m_device->CreatePipeline(MakeConfig(), &error), nullptr) << error.GetDescription();
  DynamicHeapArray<u8> blob;
  ASSERT_TRUE(m_device->GetPipelineCacheData(&blob));
  // 32 bytes is the version-one header: four 32-bit fields and a 16-byte UUID.
  ASSERT_GE(blob.size(), 32u);
  const VkPhysicalDeviceProperties properties = m_device->GetDeviceProperties();

  struct Case
  {
    const char* name;
    DynamicHeapArray<u8> data;
    size_t expected_initial_size;
    const char* expected_log; // null: no validation message
  };
  DynamicHeapArray<u8> patched = blob;
  // XOR with a non-zero value cannot give the same ID back, whatever the device's is.
  const u32 other_device_id = properties.deviceID ^ 0xBEEFu;
  // Byte 12 is the device ID, behind header size, version and vendor ID. Those stay intact, so the
  // ID is what the check trips over.
  std::memcpy(patched.data() + 12, &other_device_id, 4);
  DynamicHeapArray<u8> small(20);
  std::memcpy(small.data(), blob.data(), 20);
  DynamicHeapArray<u8> header_only(32);
  std::memcpy(header_only.data(), blob.data(), 32);
  // Has to outlive the loop, because a case keeps a pointer into it.
  const std::string device_id_text =
    fmt::format("Pipeline cache failed validation: Incorrect device ID (file: 0x{:X}, device: 0x{:X})",
                other_device_id, properties.deviceID);
  Case cases[] = {
    {"lavapipe's blob", blob, blob.size(), nullptr},
    {"other device", patched, 0, device_id_text.c_str()},
    {"20 bytes", small, 0, "Pipeline cache is too small, ignoring."},
    {"32-byte header", header_only, 32, nullptr},
  };
  for (Case& c : cases)
  {
    // The log grows across cases, so the checks compare counts before and after instead of
    // absolute numbers.
    const size_t expected_before = c.expected_log ? m_log.CountContaining(c.expected_log) : 0;
    const size_t validation_before = m_log.CountContaining("Pipeline cache failed validation");
    s_cache_initial_sizes.clear();
    RecreateDevice([](VulkanDevice::OptionalExtensions*, GPUDevice::Features*, VkPhysicalDeviceProperties*) {
      s_real_create_cache = Vulkan::vkCreatePipelineCache;
      Vulkan::vkCreatePipelineCache = &RecordCreateCache;
    });
    // True is expected for refused blobs as well: the device goes on with an empty cache. The data
    // is moved out, so a case can be used once.
    EXPECT_TRUE(m_device->ReadPipelineCache(std::move(c.data))) << c.name;
    Vulkan::vkCreatePipelineCache = s_real_create_cache;
    // One entry per cache creation, so this also checks that a refused blob does not lead to a
    // second attempt.
    EXPECT_EQ(s_cache_initial_sizes, std::vector<size_t>{c.expected_initial_size}) << c.name;
    EXPECT_NE(m_device->GetVkPipelineCache(), VK_NULL_HANDLE);
    if (c.expected_log)
    {
      EXPECT_EQ(m_log.CountContaining(c.expected_log), expected_before + 1) << c.name;
    }
    // The 20-byte case has a message of its own, which must come in place of the validation one,
    // not beside it.
    if (!c.expected_log || std::string_view(c.name) == "20 bytes")
    {
      EXPECT_EQ(m_log.CountContaining("Pipeline cache failed validation"), validation_before) << c.name;
    }
  }
}

// A driver cache that keeps its pipelines, for the round trip through the cache file (lavapipe's own keeps
// nothing: its data is the 32-byte header alone and no creation is a hit). A pipeline is known by the code of
// its stages; the cache's data is the driver's own, then the keys of the pipelines created through the cache
// and their count, and a creation whose key came with the initial data is a hit.
struct KeepingCache
{
  // Fixed when the cache is created. A pipeline made twice in one run is therefore a miss both
  // times if its key was not in the initial data.
  std::set<u64> initial;
  // Starts as a copy of the initial keys and grows with new pipelines; this list is what gets
  // written out.
  std::vector<u64> keys;
};
std::map<VkPipelineCache, KeepingCache> s_keeping_caches;
// Filled as modules are created, and overwritten when the driver reuses a handle. Modules have to
// be created through KeyShaderModule for their code to count in a pipeline's key.
std::map<VkShaderModule, u64> s_module_keys;
u32 s_cache_hits = 0;
u32 s_cache_misses = 0;
PFN_vkCreateShaderModule s_real_create_module;
PFN_vkCreatePipelineCache s_real_create_keeping_cache;
PFN_vkGetPipelineCacheData s_real_get_cache_data;
PFN_vkDestroyPipelineCache s_real_destroy_cache;
PFN_vkCreateGraphicsPipelines s_real_create_kept_pipelines;

// The driver goes first, since the handle exists only after success. The key is a std::hash of the
// SPIR-V bytes, which is repeatable within one process; both runs of the test share one, so keys
// from the first match in the second.
VKAPI_ATTR VkResult VKAPI_CALL KeyShaderModule(VkDevice device, const VkShaderModuleCreateInfo* info,
                                               const VkAllocationCallbacks* allocator, VkShaderModule* module)
{
  const VkResult res = s_real_create_module(device, info, allocator, module);
  if (res == VK_SUCCESS)
  {
    s_module_keys[*module] =
      std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(info->pCode), info->codeSize));
  }
  return res;
}

// Splits the data from the back: the last 8 bytes are the count, the keys lie before it and the
// driver's data comes first. With 56 bytes and a count of 2, the driver gets 56 - 3 * 8 = 32 bytes
// and the keys are read at offsets 32 and 40. With no initial data the count stays 0 and the cache
// starts without keys.
VKAPI_ATTR VkResult VKAPI_CALL CreateKeepingCache(VkDevice device, const VkPipelineCacheCreateInfo* info,
                                                  const VkAllocationCallbacks* allocator, VkPipelineCache* cache)
{
  KeepingCache kept;
  // A copy, as the caller's struct is const and the driver must not see the appended keys.
  // pInitialData can stay, because the driver's part is at the front.
  VkPipelineCacheCreateInfo driver_info = *info;
  u64 count = 0;
  if (info->initialDataSize >= sizeof(count))
  {
    const u8* const data = static_cast<const u8*>(info->pInitialData);
    std::memcpy(&count, data + info->initialDataSize - sizeof(count), sizeof(count));
    // A count that does not fit the data would wrap the subtraction below.
    EXPECT_LE((count + 1) * sizeof(u64), info->initialDataSize);
    driver_info.initialDataSize -= (count + 1) * sizeof(u64);
    for (u64 i = 0; i < count; i++)
    {
      u64 key;
      std::memcpy(&key, data + driver_info.initialDataSize + i * sizeof(key), sizeof(key));
      kept.initial.insert(key);
      kept.keys.push_back(key);
    }
  }
  const VkResult res = s_real_create_keeping_cache(device, &driver_info, allocator, cache);
  if (res == VK_SUCCESS)
    s_keeping_caches[*cache] = std::move(kept);
  return res;
}

// Follows Vulkan's two-call pattern: with null data it reports the size, otherwise it fills the
// buffer. The driver is asked for its size in both cases, as the keys start right behind its data.
// 32 driver bytes and 2 keys need 32 + 3 * 8 = 56.
VKAPI_ATTR VkResult VKAPI_CALL GetKeepingCacheData(VkDevice device, VkPipelineCache cache, size_t* size, void* data)
{
  size_t driver_size = 0;
  VkResult res = s_real_get_cache_data(device, cache, &driver_size, nullptr);
  const std::vector<u64>& keys = s_keeping_caches[cache].keys;
  const size_t total = driver_size + (keys.size() + 1) * sizeof(u64);
  if (res != VK_SUCCESS || !data)
  {
    *size = total;
    return res;
  }
  // A buffer that is too small gets nothing, since a truncated blob would lose the count at its
  // end, from which CreateKeepingCache splits it.
  if (*size < total)
    return VK_INCOMPLETE;
  u8* const out = static_cast<u8*>(data);
  res = s_real_get_cache_data(device, cache, &driver_size, out);
  const u64 count = keys.size();
  std::memcpy(out + driver_size, keys.data(), count * sizeof(u64));
  std::memcpy(out + driver_size + count * sizeof(u64), &count, sizeof(count));
  *size = total;
  return res;
}

VKAPI_ATTR void VKAPI_CALL DestroyKeepingCache(VkDevice device, VkPipelineCache cache,
                                               const VkAllocationCallbacks* allocator)
{
  // Forgotten before the handle is destroyed, because the driver may give the same handle to a
  // later cache.
  s_keeping_caches.erase(cache);
  s_real_destroy_cache(device, cache, allocator);
}

// Counts hits and misses for the test and leaves the real work to the driver, which gets the call
// either way.
VKAPI_ATTR VkResult VKAPI_CALL CreateKeptPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                   const VkGraphicsPipelineCreateInfo* infos,
                                                   const VkAllocationCallbacks* allocator, VkPipeline* pipelines)
{
  for (u32 i = 0; i < count; i++)
  {
    u64 key = 0;
    // Multiplying before each XOR makes the key depend on stage order. From zero, the first stage
    // gives its module key k1 and the second gives k1 * 1000003 ^ k2.
    for (u32 stage = 0; stage < infos[i].stageCount; stage++)
      key = key * 1000003u ^ s_module_keys[infos[i].pStages[stage].module];
    const auto it = s_keeping_caches.find(cache);
    // Compared with the initial keys alone. A creation without a known cache, for instance with a
    // null handle, counts as a miss.
    if (it != s_keeping_caches.end() && it->second.initial.contains(key))
      s_cache_hits++;
    else
      s_cache_misses++;
    // Keeps the key list free of duplicates, so the file does not grow when a run repeats a
    // pipeline.
    if (it != s_keeping_caches.end() && std::find(it->second.keys.begin(), it->second.keys.end(), key) ==
                                          it->second.keys.end())
    {
      it->second.keys.push_back(key);
    }
  }
  return s_real_create_kept_pipelines(device, cache, count, infos, allocator, pipelines);
}

// Swaps five entry points and keeps the originals. It runs once per device creation and expects
// the driver's own pointers in place: the test restores none of them between runs, so the second
// creation has to load them afresh, or a replacement would be saved as its own original and call
// itself.
void InstallKeepingCache(VulkanDevice::OptionalExtensions*, GPUDevice::Features*, VkPhysicalDeviceProperties*)
{
  s_real_create_module = std::exchange(Vulkan::vkCreateShaderModule, &KeyShaderModule);
  s_real_create_keeping_cache = std::exchange(Vulkan::vkCreatePipelineCache, &CreateKeepingCache);
  s_real_get_cache_data = std::exchange(Vulkan::vkGetPipelineCacheData, &GetKeepingCacheData);
  s_real_destroy_cache = std::exchange(Vulkan::vkDestroyPipelineCache, &DestroyKeepingCache);
  s_real_create_kept_pipelines = std::exchange(Vulkan::vkCreateGraphicsPipelines, &CreateKeptPipelines);
}

// What the device puts in the cache file at the end comes back to the next device on the same folder, whose
// pipelines are then created from it: ImGui's pipeline of the device layer's start and one of the caller's.
TEST_F(VulkanPipelineTest, SecondDeviceCreatesItsPipelinesFromTheCacheFile)
{
  DestroyDevice();
  TestSupport::TempDir cache_dir;
  for (int run = 0; run < 2; run++)
  {
    s_cache_hits = 0;
    s_cache_misses = 0;
    TestSupport::VulkanTestDevice device;
    device.capability_overrides = &InstallKeepingCache;
    Error error;
    ASSERT_TRUE(device.Create({}, cache_dir.Path(), 1, true, GPUVSyncMode::Disabled, false, false, std::nullopt,
                              GPUDevice::FeatureMask(0), &error))
      << error.GetDescription();
    // Through the shader cache, as the renderers make their shaders.
    m_vs = device.CreateShader(GPUShaderStage::Vertex, GPUShaderLanguage::GLSLVK,
                               MakeShaderGen().GenerateScreenQuadVertexShader(), &error);
    m_fs = device.CreateShader(GPUShaderStage::Fragment, GPUShaderLanguage::GLSLVK, TrivialFragmentShader(), &error);
    ASSERT_TRUE(m_vs && m_fs) << error.GetDescription();
    EXPECT_NE(device.CreatePipeline(MakeConfig(), &error), nullptr) << error.GetDescription();
    // Here m_vs and m_fs belong to the local device, so they are released before it is destroyed
    // and not left to TearDown.
    ReleaseShaders();
    device.Destroy();

    // Two creations per run, ImGui's and the one above: 0 hits and 2 misses with no file, 2 hits
    // and 0 misses once the file is there.
    EXPECT_EQ(s_cache_hits, (run == 0) ? 0u : 2u) << "run " << run;
    EXPECT_EQ(s_cache_misses, (run == 0) ? 2u : 0u) << "run " << run;
  }
  // The driver's header still leads the blob, so the device's header checks accept it with the
  // keys appended.
  EXPECT_EQ(m_log.CountContaining("Pipeline cache failed validation"), 0u);
  EXPECT_EQ(m_log.CountContaining("Failed to read pipeline cache."), 0u);
}

// --- Errors ---

VKAPI_ATTR VkResult VKAPI_CALL RefuseShaderModule(VkDevice, const VkShaderModuleCreateInfo*,
                                                  const VkAllocationCallbacks*, VkShaderModule*)
{
  return VK_ERROR_INVALID_SHADER_NV;
}

PFN_vkCreateGraphicsPipelines s_real_failing_pipelines;
VKAPI_ATTR VkResult VKAPI_CALL FailPipelines(VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo*,
                                             const VkAllocationCallbacks*, VkPipeline*)
{
  return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

TEST_F(VulkanPipelineTest, ShaderAndPipelineErrors)
{
  // Not a SPIR-V module: the layer would report it, so the driver's answer comes from a refusing stand-in.
  PFN_vkCreateShaderModule real_create_module;
  {
    // Lives in its own block, because MakeTrivialShaders below needs the real shader module
    // creation back.
    EntryPointSwap swap(Vulkan::vkCreateShaderModule, &RefuseShaderModule, &real_create_module);
    // Five words, as long as a SPIR-V header, but the first is not the SPIR-V magic number.
    static constexpr u32 garbage[] = {0xDEADBEEFu, 1, 2, 3, 4};
    Error error;
    const std::span<const u8> bytes(reinterpret_cast<const u8*>(garbage), sizeof(garbage));
    EXPECT_EQ(m_device->CreateShaderFromBinary(GPUShaderStage::Vertex, bytes, &error), nullptr);
    EXPECT_TRUE(error.GetDescription().starts_with("vkCreateShaderModule() failed: ")) << error.GetDescription();
    EXPECT_TRUE(0 != m_log.CountContaining("vkCreateShaderModule() failed: "));
  }

  MakeTrivialShaders();
  EntryPointSwap swap(Vulkan::vkCreateGraphicsPipelines, &FailPipelines, &s_real_failing_pipelines);
  Error error;
  EXPECT_EQ(m_device->CreatePipeline(MakeConfig(), &error), nullptr);
  const std::string text = error.GetDescription();
  EXPECT_TRUE(text.starts_with("vkCreateGraphicsPipelines() failed: ")) << text;
  EXPECT_TRUE(0 != m_log.CountContaining(text)) << text;
}

// A SPIR-V source is its own binary and is handed back as such.
TEST_F(VulkanPipelineTest, SpirvSourceIsTheBinary)
{
  DynamicHeapArray<u8> spirv;
  const ShaderGen sg = MakeShaderGen();
  Error error;
  ASSERT_NE(m_device->CreateShaderFromSource(GPUShaderStage::Vertex, GPUShaderLanguage::GLSLVK,
                                             sg.GenerateScreenQuadVertexShader(), "main", &spirv, &error),
            nullptr)
    << error.GetDescription();
  ASSERT_EQ(spirv.size() % 4, 0u);
  DynamicHeapArray<u8> copy;
  // Binary handed over in a text view; the explicit length matters because SPIR-V contains zero
  // bytes.
  const std::string_view source(reinterpret_cast<const char*>(spirv.data()), spirv.size());
  EXPECT_NE(
    m_device->CreateShaderFromSource(GPUShaderStage::Vertex, GPUShaderLanguage::SPV, source, "main", &copy, &error),
    nullptr);
  EXPECT_EQ(copy.cspan().size(), spirv.size());
  EXPECT_EQ(std::memcmp(copy.data(), spirv.data(), spirv.size()), 0);
}

// --- Render-pass cache keys ---

struct FakeTexture
{
  Format format;
  GPUTexture::State state;
  u32 samples;
};

TEST(VulkanRenderPassKeys, ThreeForms)
{
  // From a configuration: load/store everywhere, stencil load/store only with stencil formats.
  GPUPipeline::GraphicsConfig config;
  // Colour bytes carry the format in the low bits. The fourth target sits behind the Unknown one
  // and is dropped, so its byte stays 0.
  config.color_formats = {Format::RGBA8, Format::RGB565, Format::Unknown, Format::RGBA8};
  config.depth_format = Format::D24S8;
  config.samples = 4;
  config.render_pass_flags = GPUPipeline::ColorFeedbackLoop | GPUPipeline::BindRenderTargetsAsImages;
  Key key = VulkanDevice::MakeRenderPassKey(config);
  EXPECT_EQ(key.color, (std::array<u8, 4>{0x01, 0x03, 0x00, 0x00}));
  EXPECT_EQ(key.depth, 0x07);
  EXPECT_EQ(key.stencil_and_flags, 0x08); // stencil load, store; the feedback loop; images never enter
  EXPECT_EQ(key.samples, 4);
  config.depth_format = Format::D32F;
  config.render_pass_flags = GPUPipeline::DepthTargetSampled;
  key = VulkanDevice::MakeRenderPassKey(config);
  EXPECT_EQ(key.depth, 0x08);
  // Load don't care is 2, in the lowest two bits, and store don't care is 1 at bit 2, together
  // 0x06; the sampled-depth flag is 0x10.
  EXPECT_EQ(key.stencil_and_flags, 0x02 | 0x04 | 0x10); // stencil don't care / don't care, sampled depth

  // From the single-format form: one attachment, byte 5 zero, one sample.
  key = VulkanDevice::MakeRenderPassKey(Format::BGRA8, VK_ATTACHMENT_LOAD_OP_CLEAR);
  // 0x02 is the format and 0x20 the load op: clear is 1, placed at bit 5.
  EXPECT_EQ(key.color, (std::array<u8, 4>{0x02 | 0x20, 0, 0, 0}));
  EXPECT_EQ(key.depth, 0);
  EXPECT_EQ(key.stencil_and_flags, 0);
  EXPECT_EQ(key.samples, 1);
}

TEST_F(VulkanPipelineTest, RenderPassKeysFromTargets)
{
  struct Case
  {
    std::vector<FakeTexture> colors;
    std::optional<FakeTexture> depth;
    Key expected;
  };
  using State = GPUTexture::State;
  // The depth byte is packed like a colour byte: load don't care is 2 at bit 5, so 0x40, and clear
  // is 0x20. Without a depth target, or with one that has no stencil, stencil_and_flags is 0x06,
  // don't care for both load and store.
  const Case cases[] = {
    // Cleared vs dirty: clear vs load.
    {{{Format::RGBA8, State::Cleared, 1}}, std::nullopt, {{0x21, 0, 0, 0}, 0, 0x06, 1}},
    {{{Format::RGBA8, State::Dirty, 1}}, std::nullopt, {{0x01, 0, 0, 0}, 0, 0x06, 1}},
    // An invalidated D24S8: depth and stencil don't care, stencil store.
    {{{Format::RGBA8, State::Dirty, 1}}, FakeTexture{Format::D24S8, State::Invalidated, 1},
     {{0x01, 0, 0, 0}, 0x07 | 0x40, 0x02, 1}},
    // D32F: stencil don't care / don't care; the depth target's sample count wins.
    {{{Format::RGBA8, State::Dirty, 1}}, FakeTexture{Format::D32F, State::Cleared, 4},
     {{0x01, 0, 0, 0}, 0x08 | 0x20, 0x06, 4}},
    // Depth only.
    {{}, FakeTexture{Format::D16, State::Dirty, 4}, {{0, 0, 0, 0}, 0x06, 0x06, 4}},
  };
  for (const Case& c : cases)
  {
    // Owns the textures while the key is made. The bare pointers in colors stay good as this
    // vector grows, because growth moves the unique_ptrs and not the textures.
    std::vector<std::unique_ptr<GPUTexture>> textures;
    std::vector<const GPUTexture*> colors;
    for (const FakeTexture& t : c.colors)
    {
      textures.push_back(m_device->CreateTexture(8, 8, 1, 1, t.samples, GPUTexture::Type::RenderTarget, t.format));
      ASSERT_NE(textures.back(), nullptr);
      // Sets the state directly, without clearing or drawing; the load op in the key is derived
      // from it.
      textures.back()->SetState(t.state);
      colors.push_back(textures.back().get());
    }
    const GPUTexture* depth = nullptr;
    if (c.depth)
    {
      textures.push_back(
        m_device->CreateTexture(8, 8, 1, 1, c.depth->samples, GPUTexture::Type::DepthStencil, c.depth->format));
      ASSERT_NE(textures.back(), nullptr);
      textures.back()->SetState(c.depth->state);
      depth = textures.back().get();
    }
    const Key key = VulkanDevice::MakeRenderPassKey(colors.data(), static_cast<u32>(colors.size()), depth,
                                                    GPUPipeline::NoRenderPassFlags);
    // Cast to int because u8 fields would be streamed as characters.
    EXPECT_EQ(key, c.expected) << int(key.color[0]) << " " << int(key.depth) << " " << int(key.stencil_and_flags)
                               << " " << int(key.samples);
  }
}

// Passes are created once per key, validation-clean for every kind of attachment set.
TEST_F(VulkanPipelineTest, RenderPassCache)
{
  const VkRenderPass swap_chain_pass = m_device->GetRenderPass(Format::RGBA8, VK_ATTACHMENT_LOAD_OP_LOAD);
  ASSERT_NE(swap_chain_pass, VK_NULL_HANDLE);
  // The same format and load op find the cached pass; a different load op is another key and makes
  // a second one.
  EXPECT_EQ(m_device->GetRenderPass(Format::RGBA8, VK_ATTACHMENT_LOAD_OP_LOAD), swap_chain_pass);
  EXPECT_NE(m_device->GetRenderPass(Format::RGBA8, VK_ATTACHMENT_LOAD_OP_CLEAR), swap_chain_pass);
  EXPECT_EQ(m_device->GetRenderPassCacheSize(), 2u);

  GPUPipeline::GraphicsConfig config;
  // Two colour targets with a depth-stencil format at 4 samples, then one target with both flags
  // set: two new keys, which bring the cache from 2 to 4.
  config.color_formats = {Format::RGBA8, Format::RGBA16F, Format::Unknown, Format::Unknown};
  config.depth_format = Format::D32FS8S;
  config.samples = 4;
  EXPECT_NE(m_device->GetRenderPass(config), VK_NULL_HANDLE);
  config.color_formats = {Format::RGBA8, Format::Unknown, Format::Unknown, Format::Unknown};
  config.samples = 1;
  config.depth_format = Format::D16;
  config.render_pass_flags = GPUPipeline::ColorFeedbackLoop | GPUPipeline::DepthTargetSampled;
  EXPECT_NE(m_device->GetRenderPass(config), VK_NULL_HANDLE);
  EXPECT_EQ(m_device->GetRenderPassCacheSize(), 4u);
}

} // namespace
