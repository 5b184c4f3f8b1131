// Chains loaded from a base settings layer of the test's own, with three GLSL stages in the user's
// shader folder, on a recording device.
#pragma once

#include "core/post_processing/post_processing_test_folders.h"
#include "support/null_gpu_device.h"

#include "core/host.h"
#include "core/post_processing/post_processing.h"

#include "common/layered_settings_interface.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

namespace PostProcessingTests {

// Gives each test three small shaders in the user folder, an empty in-memory base settings layer
// and a null GPU device that records its calls. Tests describe a chain with Configure, load it
// through the post-processing code, and then inspect its stage names or the pipelines it created.
// The settings layers and the device are process-wide, so TearDown detaches them before the
// fixture's members are destroyed.
class PostProcessingChainTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The three effects are easy to tell apart: one adds 0.25 to red, one swaps red and blue, and
    // one scales by the option GAIN, 0.5 by default.
    ShaderFolders::WriteUser("red.glsl", "void main() { SetOutput(Sample() + float4(0.25, 0.0, 0.0, 0.0)); }\n");
    ShaderFolders::WriteUser("swap.glsl", "void main() { SetOutput(Sample().bgra); }\n");
    ShaderFolders::WriteUser("half.glsl", PostProcessingTests::FloatOptionBlock("GAIN", "0.5") +
                                            "void main() { SetOutput(Sample() * GetOption(GAIN)); }\n");
    Host::Internal::SetBaseSettingsLayer(&m_base);
    g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>();
  }

  void TearDown() override
  {
    // Comes first, while the device that the chains' GPU objects belong to still exists.
    PostProcessing::Shutdown();
    // The layers are raw pointers to settings owned by the test, so they are detached before those
    // objects go away.
    Host::Internal::GetLayeredSettingsInterface()->SetLayer(LayeredSettingsInterface::LAYER_GAME, nullptr);
    Host::Internal::SetBaseSettingsLayer(nullptr);
    PostProcessing::Internal::SetClockSource(nullptr);
    g_gpu_device.reset();
  }

  // The cast holds only while g_gpu_device is the device made in SetUp.
  TestSupport::NullGPUDevice& Device() { return static_cast<TestSupport::NullGPUDevice&>(*g_gpu_device); }

  static void Configure(SettingsInterface& si, const char* section, bool enabled,
                        std::initializer_list<const char*> stages)
  {
    si.SetBoolValue(section, "Enabled", enabled);
    si.SetUIntValue(section, "StageCount", static_cast<u32>(stages.size()));
    u32 index = 0;
    for (const char* name : stages)
      si.SetStringValue(PostProcessing::Config::GetStageConfigSection(section, index++).c_str(), "ShaderName", name);
  }

  // Pipelines made since the last call.
  u32 TakePipelineCount()
  {
    u32 count = 0;
    // TakeCalls hands over the whole record, so calls of other kinds are used up here as well.
    for (const std::string& call : Device().TakeCalls())
      count += call.starts_with("CreatePipeline(");
    return count;
  }

  static std::vector<std::string> StageNames(const PostProcessing::Chain& chain)
  {
    std::vector<std::string> names;
    for (u32 i = 0; i < chain.GetStageCount(); i++)
      names.push_back(chain.GetStage(i)->GetName());
    return names;
  }

  // Declared before m_base and built before SetUp runs, so the folders are ready when the shaders
  // are written.
  ShaderFolders m_folders;
  MemorySettingsInterface m_base;
};

} // namespace PostProcessingTests
