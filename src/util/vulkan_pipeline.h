// Vulkan shader modules, graphics pipelines and the builder that assembles their create info.
#pragma once

#include "util/gpu_device.h"
#include "util/vulkan_loader.h"

#include "common/types.h"

#include <array>

class Error;
class VulkanDevice;

class VulkanShader final : public GPUShader
{
public:
  VulkanShader(GPUShaderStage stage, VkDevice device, VkShaderModule module);
  // Pipelines keep nothing of their modules: the module goes at once.
  ~VulkanShader() override;

  VkShaderModule GetModule() const { return m_module; }
  void SetDebugName(std::string_view name) override;

private:
  VkDevice m_device;
  VkShaderModule m_module;
};

class VulkanPipeline final : public GPUPipeline
{
public:
  VulkanPipeline(VulkanDevice& device, VkPipeline pipeline, Layout layout, u8 vertices_per_primitive,
                 u8 render_pass_flags);
  // The pipeline may still be in use by the frames in flight: its destruction waits for them.
  ~VulkanPipeline() override;

  VkPipeline GetPipeline() const { return m_pipeline; }
  Layout GetLayout() const { return m_layout; }
  u8 GetVerticesPerPrimitive() const { return m_vertices_per_primitive; }
  u8 GetRenderPassFlags() const { return m_render_pass_flags; }

  void SetDebugName(std::string_view name) override;

  // Translation of the packed configuration words.
  static VkFormat GetVertexFormat(VertexAttribute::Type type, u32 components);
  static VkBlendFactor GetBlendFactor(BlendFunc func);
  static VkBlendOp GetBlendOp(BlendOp op);
  static VkCompareOp GetCompareOp(DepthFunc func);
  static VkCullModeFlags GetCullMode(CullMode mode);
  static VkPrimitiveTopology GetTopology(Primitive primitive);
  static u8 GetVerticesPerPrimitive(Primitive primitive);

private:
  VulkanDevice& m_device;
  VkPipeline m_pipeline;
  Layout m_layout;
  u8 m_vertices_per_primitive;
  u8 m_render_pass_flags;
};

// A graphics pipeline create info with every record it points to held inline, so building allocates nothing.
class VulkanPipelineStateBuilder
{
public:
  static constexpr u32 MAX_SHADER_STAGES = 3;
  static constexpr u32 MAX_VERTEX_BINDINGS = 8;
  static constexpr u32 MAX_VERTEX_ATTRIBUTES = 16;
  static constexpr u32 MAX_ATTACHMENTS = 5;
  static constexpr u32 MAX_DYNAMIC_STATE = 20;

  VulkanPipelineStateBuilder();
  VulkanPipelineStateBuilder(const VulkanPipelineStateBuilder&) = delete;
  VulkanPipelineStateBuilder& operator=(const VulkanPipelineStateBuilder&) = delete;

  void Clear();

  // Null on failure: logged, and the same text in the error. `clear` restores the defaults after a success.
  VkPipeline Create(VkDevice device, VkPipelineCache pipeline_cache, bool clear, Error* error);

  // A stage already present is replaced.
  void SetShaderStage(VkShaderStageFlagBits stage, VkShaderModule module, const char* entry_point);
  void AddVertexBinding(u32 binding, u32 stride, VkVertexInputRate input_rate);
  void AddVertexAttribute(u32 location, u32 binding, VkFormat format, u32 offset);
  void SetPrimitiveTopology(VkPrimitiveTopology topology);
  void SetRasterizationState(VkPolygonMode polygon_mode, VkCullModeFlags cull_mode, VkFrontFace front_face);
  void SetMultisamples(u32 samples, bool per_sample_shading);
  void SetDepthState(bool depth_test, bool depth_write, VkCompareOp compare_op);
  // Takes out the default attachment state; attachments are then added one per colour target.
  void ClearBlendAttachments();
  void AddBlendAttachment(bool blend_enable, VkBlendFactor src_factor, VkBlendFactor dst_factor, VkBlendOp op,
                          VkBlendFactor alpha_src_factor, VkBlendFactor alpha_dst_factor, VkBlendOp alpha_op,
                          VkColorComponentFlags write_mask);
  void SetBlendConstants(float r, float g, float b, float a);
  void AddDynamicState(VkDynamicState state);
  void SetPipelineLayout(VkPipelineLayout layout);
  void SetRenderPass(VkRenderPass render_pass, u32 subpass);
  // Dynamic rendering: the rendering info goes into the chain (with any of the three after it too).
  void UseDynamicRendering();
  void AddDynamicRenderingColorAttachment(VkFormat format);
  void SetDynamicRenderingDepthAttachment(VkFormat depth_format, VkFormat stencil_format);
  void AddColorAttachmentLocation(u32 location);

  const VkGraphicsPipelineCreateInfo& GetCreateInfo() const { return m_ci; }

private:
  VkGraphicsPipelineCreateInfo m_ci;
  std::array<VkPipelineShaderStageCreateInfo, MAX_SHADER_STAGES> m_shader_stages;

  VkPipelineVertexInputStateCreateInfo m_vertex_input_state;
  std::array<VkVertexInputBindingDescription, MAX_VERTEX_BINDINGS> m_vertex_bindings;
  std::array<VkVertexInputAttributeDescription, MAX_VERTEX_ATTRIBUTES> m_vertex_attributes;

  VkPipelineInputAssemblyStateCreateInfo m_input_assembly;
  VkPipelineRasterizationStateCreateInfo m_rasterization_state;
  VkPipelineDepthStencilStateCreateInfo m_depth_state;

  VkPipelineColorBlendStateCreateInfo m_blend_state;
  std::array<VkPipelineColorBlendAttachmentState, MAX_ATTACHMENTS> m_blend_attachments;

  VkPipelineViewportStateCreateInfo m_viewport_state;
  VkViewport m_viewport;
  VkRect2D m_scissor;

  VkPipelineDynamicStateCreateInfo m_dynamic_state;
  std::array<VkDynamicState, MAX_DYNAMIC_STATE> m_dynamic_state_values;

  VkPipelineMultisampleStateCreateInfo m_multisample_state;

  VkPipelineRenderingCreateInfoKHR m_rendering;
  std::array<VkFormat, MAX_ATTACHMENTS> m_rendering_color_formats;

  VkRenderingAttachmentLocationInfoVorlax m_attachment_locations;
  std::array<u32, MAX_ATTACHMENTS> m_attachment_location_values;
};
