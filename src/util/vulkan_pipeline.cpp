/*
 * Turns engine-level shader and pipeline descriptions into Vulkan shader modules and graphics
 * pipelines. Source text is compiled to SPIR-V, or taken as SPIR-V already, and wrapped in a
 * module object that pipeline creation later reads. Pipeline creation maps engine enums through
 * lookup tables and feeds the results to a builder, which holds the create-info structures and the
 * arrays they point into. The builder starts from usable defaults, its setters override or append
 * to them, and a final call hands the linked structures to the driver. The resulting pipeline
 * object owns its handle and gives it back to the device for deferred destruction.
 */
#include "util/vulkan_pipeline.h"
#include "util/vulkan_device.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/heap_array.h"
#include "common/log.h"

#include <algorithm>

LOG_CHANNEL(VulkanDevice);

// --- Shaders ---

VulkanShader::VulkanShader(GPUShaderStage stage, VkDevice device, VkShaderModule module)
  : GPUShader(stage), m_device(device), m_module(module)
{
}

// Destroys the module at once, with no deferral: Vulkan needs a module only while pipelines are
// being created from it, so finished pipelines stay usable. The device must still be alive here.
VulkanShader::~VulkanShader()
{
  Vulkan::vkDestroyShaderModule(m_device, m_module, nullptr);
}

void VulkanShader::SetDebugName(std::string_view)
{
}

// Returns null on failure, after both logging the result and filling the error object. On success
// the returned shader owns the module.
std::unique_ptr<GPUShader> VulkanDevice::CreateShaderFromBinary(GPUShaderStage stage, std::span<const u8> data,
                                                                Error* error)
{
  // codeSize is counted in bytes although pCode points to 32-bit words, so data.size() goes in
  // undivided. Vulkan requires the size to be a multiple of 4 and the pointer to be aligned for
  // u32.
  const VkShaderModuleCreateInfo info = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, nullptr, 0, data.size(),
                                         reinterpret_cast<const u32*>(data.data())};
  VkShaderModule module = VK_NULL_HANDLE;
  const VkResult res = Vulkan::vkCreateShaderModule(m_device, &info, nullptr, &module);
  if (res != VK_SUCCESS)
  {
    Vulkan::LogResultError("CreateShaderFromBinary", "vkCreateShaderModule() failed: ", res);
    Error::SetStringFmt(error, "vkCreateShaderModule() failed: {}", Vulkan::ResultName(res));
    return nullptr;
  }
  return std::make_unique<VulkanShader>(stage, m_device, module);
}

// Two routes end in CreateShaderFromBinary: SPIR-V input goes straight there, and any other
// language is compiled first. When out_binary is given it receives the SPIR-V on both routes, and
// it keeps that content even if module creation then fails.
std::unique_ptr<GPUShader> VulkanDevice::CreateShaderFromSource(GPUShaderStage stage, GPUShaderLanguage language,
                                                                std::string_view source, const char* entry_point,
                                                                DynamicHeapArray<u8>* out_binary, Error* error)
{
  if (language == GPUShaderLanguage::SPV)
  {
    // The string view is only reinterpreted as bytes, not copied, so the caller's buffer must stay
    // valid through the call.
    const std::span<const u8> binary(reinterpret_cast<const u8*>(source.data()), source.size());
    if (out_binary)
      *out_binary = DynamicHeapArray<u8>(binary);
    return CreateShaderFromBinary(stage, binary, error);
  }

  DynamicHeapArray<u8> local_binary;
  // The compiler writes straight into the caller's array when there is one, which avoids a copy.
  // Otherwise the local array holds the words, and it lives long enough because
  // vkCreateShaderModule has finished with the code when it returns.
  DynamicHeapArray<u8>* const binary = out_binary ? out_binary : &local_binary;
  if (!CompileGLSLShaderToVulkanSpv(stage, language, source, entry_point, !m_debug_device,
                                    m_optional_extensions.vk_khr_shader_non_semantic_info, binary, error))
  {
    return nullptr;
  }
  AssertMsg((binary->size() % 4) == 0, "Compile result should be 4 byte aligned.");
  return CreateShaderFromBinary(stage, binary->cspan(), error);
}

// --- Pipelines ---

VulkanPipeline::VulkanPipeline(VulkanDevice& device, VkPipeline pipeline, Layout layout, u8 vertices_per_primitive,
                               u8 render_pass_flags)
  : m_device(device), m_pipeline(pipeline), m_layout(layout), m_vertices_per_primitive(vertices_per_primitive),
    m_render_pass_flags(render_pass_flags)
{
}

// Command buffers already submitted may still use the pipeline, so the handle goes to the device's
// deferred queue instead of being destroyed here.
VulkanPipeline::~VulkanPipeline()
{
  m_device.DeferPipelineDestruction(m_pipeline);
}

void VulkanPipeline::SetDebugName(std::string_view)
{
}

// Looks up the format by type in the row and component count in the column. Row order must match
// the numeric order of VertexAttribute::Type. For example, type index 3 with 4 components reads
// formats[3][3], VK_FORMAT_R8G8B8A8_UNORM.
VkFormat VulkanPipeline::GetVertexFormat(VertexAttribute::Type type, u32 components)
{
  static constexpr VkFormat formats[][4] = {
    {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT},
    {VK_FORMAT_R8_UINT, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8B8_UINT, VK_FORMAT_R8G8B8A8_UINT},
    {VK_FORMAT_R8_SINT, VK_FORMAT_R8G8_SINT, VK_FORMAT_R8G8B8_SINT, VK_FORMAT_R8G8B8A8_SINT},
    {VK_FORMAT_R8_UNORM, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8A8_UNORM},
    {VK_FORMAT_R16_UINT, VK_FORMAT_R16G16_UINT, VK_FORMAT_R16G16B16_UINT, VK_FORMAT_R16G16B16A16_UINT},
    {VK_FORMAT_R16_SINT, VK_FORMAT_R16G16_SINT, VK_FORMAT_R16G16B16_SINT, VK_FORMAT_R16G16B16A16_SINT},
    {VK_FORMAT_R16_UNORM, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16B16_UNORM, VK_FORMAT_R16G16B16A16_UNORM},
    {VK_FORMAT_R32_UINT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32A32_UINT},
    {VK_FORMAT_R32_SINT, VK_FORMAT_R32G32_SINT, VK_FORMAT_R32G32B32_SINT, VK_FORMAT_R32G32B32A32_SINT},
  };
  const u32 type_index = static_cast<u32>(type);
  // Rejecting 0 components matters because components - 1 would wrap to a huge unsigned index. Bad
  // input yields VK_FORMAT_UNDEFINED rather than an out-of-bounds read.
  if (type_index >= std::size(formats) || components < 1 || components > VertexAttribute::MAX_COMPONENTS)
    return VK_FORMAT_UNDEFINED;
  return formats[type_index][components - 1];
}

// The table is indexed by the numeric value of BlendFunc, so adding or reordering enumerators
// means changing both together. Values past the end fall back to VK_BLEND_FACTOR_ZERO.
VkBlendFactor VulkanPipeline::GetBlendFactor(BlendFunc func)
{
  static constexpr VkBlendFactor factors[] = {
    VK_BLEND_FACTOR_ZERO,           VK_BLEND_FACTOR_ONE,
    VK_BLEND_FACTOR_SRC_COLOR,      VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
    VK_BLEND_FACTOR_DST_COLOR,      VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
    VK_BLEND_FACTOR_SRC_ALPHA,      VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
    VK_BLEND_FACTOR_SRC1_ALPHA,     VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA,
    VK_BLEND_FACTOR_DST_ALPHA,      VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
    VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
  };
  const u32 index = static_cast<u32>(func);
  return (index < std::size(factors)) ? factors[index] : VK_BLEND_FACTOR_ZERO;
}

// Follows the same scheme as GetBlendFactor: entries sit in enum order, and an out-of-range value
// becomes a plain add.
VkBlendOp VulkanPipeline::GetBlendOp(BlendOp op)
{
  static constexpr VkBlendOp ops[] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT,
                                      VK_BLEND_OP_MIN, VK_BLEND_OP_MAX};
  const u32 index = static_cast<u32>(op);
  return (index < std::size(ops)) ? ops[index] : VK_BLEND_OP_ADD;
}

// ALWAYS is the second entry here, unlike in Vulkan's own VkCompareOp numbering, so a direct cast
// from DepthFunc could not replace the table. Out-of-range values give ALWAYS, which lets every
// fragment pass.
VkCompareOp VulkanPipeline::GetCompareOp(DepthFunc func)
{
  static constexpr VkCompareOp ops[] = {VK_COMPARE_OP_NEVER,   VK_COMPARE_OP_ALWAYS,           VK_COMPARE_OP_LESS,
                                        VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER,
                                        VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_EQUAL};
  const u32 index = static_cast<u32>(func);
  return (index < std::size(ops)) ? ops[index] : VK_COMPARE_OP_ALWAYS;
}

VkCullModeFlags VulkanPipeline::GetCullMode(CullMode mode)
{
  static constexpr VkCullModeFlags modes[] = {VK_CULL_MODE_NONE, VK_CULL_MODE_FRONT_BIT, VK_CULL_MODE_BACK_BIT};
  const u32 index = static_cast<u32>(mode);
  return (index < std::size(modes)) ? modes[index] : static_cast<VkCullModeFlags>(VK_CULL_MODE_NONE);
}

// Entries follow the numeric order of Primitive, the same order that GetVerticesPerPrimitive
// relies on. Both fall back to triangle-list behaviour for unknown values, so they stay consistent
// with each other.
VkPrimitiveTopology VulkanPipeline::GetTopology(Primitive primitive)
{
  static constexpr VkPrimitiveTopology topologies[] = {
    VK_PRIMITIVE_TOPOLOGY_POINT_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP};
  const u32 index = static_cast<u32>(primitive);
  return (index < std::size(topologies)) ? topologies[index] : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

u8 VulkanPipeline::GetVerticesPerPrimitive(Primitive primitive)
{
  // A strip counts as 3, the size of one triangle, even though each further triangle in a strip
  // adds only one vertex.
  static constexpr u8 counts[] = {1, 2, 3, 3};
  const u32 index = static_cast<u32>(primitive);
  return (index < std::size(counts)) ? counts[index] : 3;
}

// Translates the config into builder calls, then wraps the created handle. Returns null if the
// driver refuses the pipeline, with the error filled in by the builder's Create.
std::unique_ptr<GPUPipeline> VulkanDevice::CreatePipeline(const GPUPipeline::GraphicsConfig& config, Error* error)
{
  // The constructor has already applied the defaults, so settings skipped below, such as
  // multisampling for one sample, keep valid values.
  VulkanPipelineStateBuilder gpb;

  // The vertex and fragment shaders are dereferenced without a test, so the config must supply
  // both; only the geometry shader may be null. Each module must export an entry point called
  // "main".
  gpb.SetShaderStage(VK_SHADER_STAGE_VERTEX_BIT, static_cast<VulkanShader*>(config.vertex_shader)->GetModule(),
                     "main");
  gpb.SetShaderStage(VK_SHADER_STAGE_FRAGMENT_BIT, static_cast<VulkanShader*>(config.fragment_shader)->GetModule(),
                     "main");
  if (config.geometry_shader)
  {
    gpb.SetShaderStage(VK_SHADER_STAGE_GEOMETRY_BIT, static_cast<VulkanShader*>(config.geometry_shader)->GetModule(),
                       "main");
  }

  // With no attributes the binding and attribute counts stay 0, which is valid for shaders that
  // produce their vertices without a vertex buffer.
  if (!config.input_layout.vertex_attributes.empty())
  {
    gpb.AddVertexBinding(0, config.input_layout.vertex_stride, VK_VERTEX_INPUT_RATE_VERTEX);
    u32 location = 0;
    // Shader locations come from list order: the first attribute gets location 0, the next 1, and
    // so on. Reordering the list therefore breaks shaders that declare fixed locations. All
    // attributes read from binding 0, interleaved within vertex_stride.
    for (const GPUPipeline::VertexAttribute& va : config.input_layout.vertex_attributes)
    {
      gpb.AddVertexAttribute(location++, 0, VulkanPipeline::GetVertexFormat(va.type(), va.components()),
                             va.offset());
    }
  }

  gpb.SetPrimitiveTopology(VulkanPipeline::GetTopology(config.primitive));
  gpb.SetRasterizationState(VK_POLYGON_MODE_FILL, VulkanPipeline::GetCullMode(config.rasterization.cull_mode()),
                            VK_FRONT_FACE_CLOCKWISE);
  if (config.samples > 1)
    gpb.SetMultisamples(config.samples, config.per_sample_shading);

  const GPUPipeline::DepthFunc depth_func = config.depth.depth_test();
  // Vulkan performs no depth writes while the depth test is disabled, so the test must also be on
  // when only writing is wanted. Always with writes gives test on, write on, compare ALWAYS;
  // Always without writes turns the test off entirely.
  gpb.SetDepthState(depth_func != GPUPipeline::DepthFunc::Always || config.depth.depth_write(),
                    config.depth.depth_write(), VulkanPipeline::GetCompareOp(depth_func));

  // One attachment state per colour target, up to the first absent one; none for a depth-only target.
  const GPUPipeline::BlendState& blend = config.blend;
  const u32 num_color_targets = config.GetRenderTargetCount();
  // The builder's defaults already contain one attachment. Without this reset, two colour targets
  // would end up with three blend states, and a depth-only pipeline with one.
  gpb.ClearBlendAttachments();
  // Every target gets the same blend settings and write mask, because the config carries a single
  // blend state.
  for (u32 i = 0; i < num_color_targets; i++)
  {
    gpb.AddBlendAttachment(blend.enable(), VulkanPipeline::GetBlendFactor(blend.src_blend()),
                           VulkanPipeline::GetBlendFactor(blend.dst_blend()),
                           VulkanPipeline::GetBlendOp(blend.blend_op()),
                           VulkanPipeline::GetBlendFactor(blend.src_alpha_blend()),
                           VulkanPipeline::GetBlendFactor(blend.dst_alpha_blend()),
                           VulkanPipeline::GetBlendOp(blend.alpha_blend_op()), blend.write_mask());
  }
  const u32 constant = blend.constant();
  // The constant is packed with red in the lowest byte and alpha in the highest. For example,
  // 0x80FF0000 unpacks to r = 0, g = 0, b = 1.0 and a = 128/255, about 0.502.
  gpb.SetBlendConstants(static_cast<float>(constant & 0xFF) / 255.0f,
                        static_cast<float>((constant >> 8) & 0xFF) / 255.0f,
                        static_cast<float>((constant >> 16) & 0xFF) / 255.0f,
                        static_cast<float>(constant >> 24) / 255.0f);

  // Viewport and scissor are dynamic, so they must be set on the command buffer before drawing,
  // and the placeholder rectangles from Clear() are ignored.
  gpb.AddDynamicState(VK_DYNAMIC_STATE_VIEWPORT);
  gpb.AddDynamicState(VK_DYNAMIC_STATE_SCISSOR);

  // The layout depends on the render pass flags as well as the layout type, so both must match
  // what is used when binding resources.
  gpb.SetPipelineLayout(GetPipelineLayout(config.layout, config.render_pass_flags));

  const bool feedback_loop = (config.render_pass_flags & GPUPipeline::ColorFeedbackLoop) != 0;
  // A pipeline is built either against a render pass object or against a list of attachment
  // formats. In the second case renderPass stays null, which is what makes Vulkan read the chained
  // rendering structure.
  if (UsesClassicRenderPass(feedback_loop))
  {
    gpb.SetRenderPass(GetRenderPass(config), 0);
  }
  else
  {
    gpb.UseDynamicRendering();
    // Uses the same count as the blend loop above, keeping the number of colour formats equal to
    // the number of blend attachments. The order of formats is the attachment order.
    for (u32 i = 0; i < num_color_targets; i++)
      gpb.AddDynamicRenderingColorAttachment(s_format_mapping[static_cast<size_t>(config.color_formats[i])]);
    if (config.depth_format != GPUTexture::Format::Unknown)
    {
      // The stencil format is given as undefined, so these pipelines declare no stencil
      // attachment.
      gpb.SetDynamicRenderingDepthAttachment(s_format_mapping[static_cast<size_t>(config.depth_format)],
                                             VK_FORMAT_UNDEFINED);
    }
    if (feedback_loop)
      gpb.AddColorAttachmentLocation(0);
  }

  // The builder is a local that is about to go out of scope, so asking Create to reset it would be
  // wasted work.
  const VkPipeline pipeline = gpb.Create(m_device, m_pipeline_cache, false, error);
  if (pipeline == VK_NULL_HANDLE)
    return nullptr;

  // Ownership of the handle passes to the new object, whose destructor defers its release.
  return std::make_unique<VulkanPipeline>(*this, pipeline, config.layout,
                                          VulkanPipeline::GetVerticesPerPrimitive(config.primitive),
                                          config.render_pass_flags);
}

// --- Builder ---

VulkanPipelineStateBuilder::VulkanPipelineStateBuilder()
{
  Clear();
}

// Resets all state and rebuilds the internal pointers. The structures point at this object's own
// members, so a bytewise copy of a builder would still refer to the arrays of the original. Counts
// return to 0 with the zeroed structures, except for one default blend attachment.
void VulkanPipelineStateBuilder::Clear()
{
  m_shader_stages = {};
  m_vertex_bindings = {};
  m_vertex_attributes = {};
  m_blend_attachments = {};
  m_dynamic_state_values = {};
  m_rendering_color_formats = {};
  m_attachment_location_values = {};

  m_vertex_input_state = {};
  m_vertex_input_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  m_vertex_input_state.pVertexBindingDescriptions = m_vertex_bindings.data();
  m_vertex_input_state.pVertexAttributeDescriptions = m_vertex_attributes.data();

  m_input_assembly = {};
  m_input_assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  m_input_assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  m_input_assembly.primitiveRestartEnable = VK_FALSE;

  m_rasterization_state = {};
  m_rasterization_state.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  m_rasterization_state.polygonMode = VK_POLYGON_MODE_FILL;
  m_rasterization_state.cullMode = VK_CULL_MODE_NONE;
  m_rasterization_state.frontFace = VK_FRONT_FACE_CLOCKWISE;
  // Vulkan accepts only a width of 1.0 unless the wide lines feature is enabled, so the zero left
  // by the reset would be invalid.
  m_rasterization_state.lineWidth = 1.0f;

  // Zeroing leaves the depth test, depth writes, depth bounds and stencil all disabled until
  // SetDepthState turns on the first two.
  m_depth_state = {};
  m_depth_state.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  m_depth_state.depthCompareOp = VK_COMPARE_OP_ALWAYS;

  m_blend_state = {};
  m_blend_state.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  m_blend_state.pAttachments = m_blend_attachments.data();
  // Must follow the reset of m_blend_state, since it appends at the current count. The default
  // entry writes all four channels with blending off, which suits a single colour target.
  AddBlendAttachment(false, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, VK_BLEND_FACTOR_ONE,
                     VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
                     VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                       VK_COLOR_COMPONENT_A_BIT);

  m_viewport = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
  m_scissor = {{0, 0}, {1, 1}};
  m_viewport_state = {};
  m_viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // The counts still matter when the rectangles are dynamic: plain dynamic viewport and scissor
  // states replace the values, not the number of them.
  m_viewport_state.viewportCount = 1;
  m_viewport_state.pViewports = &m_viewport;
  m_viewport_state.scissorCount = 1;
  m_viewport_state.pScissors = &m_scissor;

  m_dynamic_state = {};
  m_dynamic_state.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  m_dynamic_state.pDynamicStates = m_dynamic_state_values.data();

  m_multisample_state = {};
  m_multisample_state.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  m_multisample_state.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

  // Filled in here but not linked into m_ci, so it has no effect until UseDynamicRendering is
  // called.
  m_rendering = {};
  m_rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO_KHR;
  m_rendering.pColorAttachmentFormats = m_rendering_color_formats.data();
  m_attachment_locations = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_LOCATION_INFO_VORLAX, nullptr, 0,
                            m_attachment_location_values.data()};

  // Also clears pNext, pDynamicState, layout and renderPass. A layout must therefore be supplied
  // again after each reset.
  m_ci = {};
  m_ci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  m_ci.pStages = m_shader_stages.data();
  m_ci.pVertexInputState = &m_vertex_input_state;
  m_ci.pInputAssemblyState = &m_input_assembly;
  m_ci.pViewportState = &m_viewport_state;
  m_ci.pRasterizationState = &m_rasterization_state;
  m_ci.pMultisampleState = &m_multisample_state;
  m_ci.pDepthStencilState = &m_depth_state;
  m_ci.pColorBlendState = &m_blend_state;
  m_ci.subpass = 0;
}

// Creates one pipeline from the current state. On failure it logs, fills the error and returns a
// null handle, leaving the builder's state in place even if clear was requested.
VkPipeline VulkanPipelineStateBuilder::Create(VkDevice device, VkPipelineCache pipeline_cache, bool clear,
                                              Error* error)
{
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult res = Vulkan::vkCreateGraphicsPipelines(device, pipeline_cache, 1, &m_ci, nullptr, &pipeline);
  if (res != VK_SUCCESS)
  {
    Vulkan::LogResultError("Create", "vkCreateGraphicsPipelines() failed: ", res);
    Vulkan::SetResultError(error, "vkCreateGraphicsPipelines() failed: ", res);
    return VK_NULL_HANDLE;
  }
  if (clear)
    Clear();
  return pipeline;
}

// Replaces the entry if the stage is already present, otherwise appends. With vertex and fragment
// set, setting fragment again stops at index 1 and the count stays 2, while adding geometry
// reaches index 2 and the count becomes 3. The entry_point pointer is stored as it is, so the
// string must live until Create.
void VulkanPipelineStateBuilder::SetShaderStage(VkShaderStageFlagBits stage, VkShaderModule module,
                                                const char* entry_point)
{
  u32 index = 0;
  while (index < m_ci.stageCount && m_shader_stages[index].stage != stage)
    index++;
  AssertMsg(index < MAX_SHADER_STAGES, "Too many shader stages.");
  m_shader_stages[index] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, stage, module,
                            entry_point, nullptr};
  m_ci.stageCount = std::max(m_ci.stageCount, index + 1);
}

void VulkanPipelineStateBuilder::AddVertexBinding(u32 binding, u32 stride, VkVertexInputRate input_rate)
{
  AssertMsg(m_vertex_input_state.vertexBindingDescriptionCount < MAX_VERTEX_BINDINGS, "Too many vertex bindings.");
  m_vertex_bindings[m_vertex_input_state.vertexBindingDescriptionCount++] = {binding, stride, input_rate};
}

void VulkanPipelineStateBuilder::AddVertexAttribute(u32 location, u32 binding, VkFormat format, u32 offset)
{
  AssertMsg(m_vertex_input_state.vertexAttributeDescriptionCount < MAX_VERTEX_ATTRIBUTES,
            "Too many vertex attributes.");
  m_vertex_attributes[m_vertex_input_state.vertexAttributeDescriptionCount++] = {location, binding, format, offset};
}

void VulkanPipelineStateBuilder::SetPrimitiveTopology(VkPrimitiveTopology topology)
{
  m_input_assembly.topology = topology;
}

void VulkanPipelineStateBuilder::SetRasterizationState(VkPolygonMode polygon_mode, VkCullModeFlags cull_mode,
                                                       VkFrontFace front_face)
{
  m_rasterization_state.polygonMode = polygon_mode;
  m_rasterization_state.cullMode = cull_mode;
  m_rasterization_state.frontFace = front_face;
}

void VulkanPipelineStateBuilder::SetMultisamples(u32 samples, bool per_sample_shading)
{
  // The sample count flags have the same numeric value as the count, so 4 becomes
  // VK_SAMPLE_COUNT_4_BIT. This holds only for powers of two up to 64.
  m_multisample_state.rasterizationSamples = static_cast<VkSampleCountFlagBits>(samples);
  m_multisample_state.sampleShadingEnable = per_sample_shading ? VK_TRUE : VK_FALSE;
  // A fraction of 1.0 asks for shading of every sample, and it is ignored while
  // sampleShadingEnable is false.
  m_multisample_state.minSampleShading = 1.0f;
}

void VulkanPipelineStateBuilder::SetDepthState(bool depth_test, bool depth_write, VkCompareOp compare_op)
{
  m_depth_state.depthTestEnable = depth_test ? VK_TRUE : VK_FALSE;
  m_depth_state.depthWriteEnable = depth_write ? VK_TRUE : VK_FALSE;
  m_depth_state.depthCompareOp = compare_op;
}

// Only the count is reset. Old entries stay in the array but are not read, and the next
// AddBlendAttachment overwrites them from index 0.
void VulkanPipelineStateBuilder::ClearBlendAttachments()
{
  m_blend_state.attachmentCount = 0;
}

void VulkanPipelineStateBuilder::AddBlendAttachment(bool blend_enable, VkBlendFactor src_factor,
                                                    VkBlendFactor dst_factor, VkBlendOp op,
                                                    VkBlendFactor alpha_src_factor, VkBlendFactor alpha_dst_factor,
                                                    VkBlendOp alpha_op, VkColorComponentFlags write_mask)
{
  AssertMsg(m_blend_state.attachmentCount < MAX_ATTACHMENTS, "Too many blend attachments.");
  m_blend_attachments[m_blend_state.attachmentCount++] = {
    blend_enable ? VK_TRUE : VK_FALSE, src_factor, dst_factor, op, alpha_src_factor, alpha_dst_factor, alpha_op,
    write_mask};
}

void VulkanPipelineStateBuilder::SetBlendConstants(float r, float g, float b, float a)
{
  m_blend_state.blendConstants[0] = r;
  m_blend_state.blendConstants[1] = g;
  m_blend_state.blendConstants[2] = b;
  m_blend_state.blendConstants[3] = a;
}

// Appends without checking for duplicates; Vulkan forbids listing a state twice, so callers must
// add each one once.
void VulkanPipelineStateBuilder::AddDynamicState(VkDynamicState state)
{
  AssertMsg(m_dynamic_state.dynamicStateCount < MAX_DYNAMIC_STATE, "Too many dynamic states.");
  m_dynamic_state_values[m_dynamic_state.dynamicStateCount++] = state;
  // Linked on first use, so a builder with no dynamic states passes a null pointer, which Vulkan
  // accepts.
  m_ci.pDynamicState = &m_dynamic_state;
}

void VulkanPipelineStateBuilder::SetPipelineLayout(VkPipelineLayout layout)
{
  m_ci.layout = layout;
}

void VulkanPipelineStateBuilder::SetRenderPass(VkRenderPass render_pass, u32 subpass)
{
  m_ci.renderPass = render_pass;
  m_ci.subpass = subpass;
}

// Puts the rendering structure at the head of the pNext chain, replacing whatever was there.
// Repeated calls are harmless, which lets the helpers below call it themselves. A depth-only or
// attachment-less pipeline can call it directly.
void VulkanPipelineStateBuilder::UseDynamicRendering()
{
  m_ci.pNext = &m_rendering;
}

void VulkanPipelineStateBuilder::AddDynamicRenderingColorAttachment(VkFormat format)
{
  AssertMsg(m_rendering.colorAttachmentCount < MAX_ATTACHMENTS, "Too many colour attachments.");
  m_rendering_color_formats[m_rendering.colorAttachmentCount++] = format;
  UseDynamicRendering();
}

void VulkanPipelineStateBuilder::SetDynamicRenderingDepthAttachment(VkFormat depth_format, VkFormat stencil_format)
{
  m_rendering.depthAttachmentFormat = depth_format;
  m_rendering.stencilAttachmentFormat = stencil_format;
  UseDynamicRendering();
}

// Appends a location for the next colour attachment, so call order decides which attachment it
// applies to. The resulting chain runs from m_ci to m_rendering to m_attachment_locations, and
// both links are needed for the driver to reach the list.
void VulkanPipelineStateBuilder::AddColorAttachmentLocation(u32 location)
{
  AssertMsg(m_attachment_locations.colorAttachmentCount < MAX_ATTACHMENTS, "Too many attachment locations.");
  m_attachment_location_values[m_attachment_locations.colorAttachmentCount++] = location;
  m_rendering.pNext = &m_attachment_locations;
  UseDynamicRendering();
}
