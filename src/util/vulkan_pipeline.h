// Vulkan graphics pipelines. Only what binding needs lives here until pipeline creation is built.
#pragma once

#include "util/gpu_device.h"
#include "util/vulkan_loader.h"

class VulkanPipeline final : public GPUPipeline
{
public:
  VulkanPipeline(VkPipeline pipeline, Layout layout) : m_pipeline(pipeline), m_layout(layout) {}
  ~VulkanPipeline() override;

  VkPipeline GetPipeline() const { return m_pipeline; }
  Layout GetLayout() const { return m_layout; }

  void SetDebugName(std::string_view name) override;

private:
  VkPipeline m_pipeline;
  Layout m_layout;
};
