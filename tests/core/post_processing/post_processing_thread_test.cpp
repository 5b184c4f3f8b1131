// The settings pages edit a chain while the emulation thread applies the settings to both chains;
// built a second time under ThreadSanitizer.
#include "core/post_processing/post_processing_chain_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using PostProcessing::DisplayChain;
using PostProcessing::InternalChain;
using PostProcessingTests::PostProcessingChainTest;

TEST_F(PostProcessingChainTest, SettingsEditedWhileTheChainsUpdate)
{
  Configure(m_base, "PostProcessing", true, {"red", "half"});
  Configure(m_base, "InternalPostProcessing", true, {"swap"});
  PostProcessing::Initialize();
  ASSERT_TRUE(DisplayChain.CheckTargets(GPUTexture::Format::RGBA8, 64, 48));

  PostProcessing::ShaderOption gain = PostProcessing::Config::GetStageOptions(m_base, "PostProcessing", 1).at(0);
  std::atomic<bool> done{false};
  std::thread settings_page([&] {
    for (u32 i = 0; !done.load(); i++)
    {
      std::unique_lock lock = Host::GetSettingsLock();
      gain.value.float_value[0] = static_cast<float>(i % 10) / 10.0f;
      PostProcessing::Config::SetStageOption(m_base, "PostProcessing", 1, gain);
      if (i % 2 == 0)
        PostProcessing::Config::SwapStages(m_base, "InternalPostProcessing", 0, 1);
      else
        PostProcessing::Config::MoveStageUp(m_base, "InternalPostProcessing", 1);
      m_base.SetUIntValue("InternalPostProcessing", "StageCount", 1 + (i % 2));
      m_base.SetStringValue("InternalPostProcessing/Stage2", "ShaderName", "red");
    }
  });
  for (u32 i = 0; i < 1000; i++)
    PostProcessing::UpdateSettings();
  done.store(true);
  settings_page.join();

  // Where the edits stopped depends on the threads' timing: the chains follow a known end state.
  Configure(m_base, "InternalPostProcessing", true, {"swap", "red"});
  PostProcessing::UpdateSettings();
  EXPECT_EQ(StageNames(DisplayChain), (std::vector<std::string>{"red", "half"}));
  EXPECT_EQ(StageNames(InternalChain), (std::vector<std::string>{"swap", "red"}));
}

} // namespace
