// The two chains against settings layers and a recording device: which layer supplies a chain, load
// failures, what is recompiled when, toggling, reloading and the shared samplers.
#include "core/post_processing/post_processing_chain_fixture.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/osd_recorder.h"

#include "core/host.h"
#include "core/host_interface_progress_callback.h"
#include "core/post_processing/post_processing.h"

#include "util/imgui_manager.h"

#include "common/timer.h"

#include "common/layered_settings_interface.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>


namespace {

using PostProcessing::DisplayChain;
using PostProcessing::InternalChain;
using PostProcessingTests::PostProcessingChainTest;
using PostProcessingTests::ShaderFolders;
using TestSupport::NullGPUDevice;

// This icon goes with load and compile failures; the paint roller below goes with the toggle and
// reload messages.
constexpr const char* WARNING_ICON = "\xef\x81\xb1";
constexpr const char* PAINT_ROLLER_ICON = "\xef\x96\xaa";

// Counted in nanoseconds, since the clock test adds seconds times 1e9. Time stands still between
// those additions, so shader times can be compared exactly.
u64 s_fake_clock = 0;
u64 FakeClock()
{
  return s_fake_clock;
}

TEST_F(PostProcessingChainTest, PerGameLayerWithEnabledOrStagesSuppliesTheWholeChain)
{
  // Set once before the loop, because the cases rewrite only the display chain's section. The
  // internal chain must therefore read the same in all six.
  Configure(m_base, "InternalPostProcessing", true, {"half"});

  // Stage names and activity are expected separately: a chain can hold stages while switched off
  // (last row) or be enabled without any (third row), and both count as inactive.
  struct Case
  {
    const char* what;
    bool base_enabled;
    bool game_layer;
    // When false, the key is left out of the per-game layer, not stored as false. The two rows
    // with per-game stages but no switch depend on that difference.
    bool game_enabled_key;
    std::vector<const char*> game_stages;
    std::vector<std::string> expected;
    bool active;
  };
  const Case cases[] = {
    {"no per-game layer", true, false, false, {}, {"red", "swap"}, true},
    {"per-game layer without the chain", true, true, false, {}, {"red", "swap"}, true},
    {"per-game Enabled without StageCount", true, true, true, {}, {}, false},
    {"per-game chain", true, true, true, {"half"}, {"half"}, true},
    // Stages without the game's own switch are the game's chain, switched by the global switch.
    {"per-game stages", true, true, false, {"half"}, {"half"}, true},
    {"per-game stages, global chain off", false, true, false, {"half"}, {"half"}, false},
  };
  for (const Case& c : cases)
  {
    Configure(m_base, "PostProcessing", c.base_enabled, {"red", "swap"});
    MemorySettingsInterface game;
    // An unrelated key keeps the layer from being empty, so the second row tests a per-game layer
    // that exists but says nothing about post-processing.
    game.SetStringValue("Other", "Key", "1");
    if (c.game_enabled_key)
      game.SetBoolValue("PostProcessing", "Enabled", true);
    // An empty list writes no StageCount at all, not a zero. In the third row the game's Enabled
    // key alone must then hide the base layer's red and swap.
    if (!c.game_stages.empty())
    {
      game.SetUIntValue("PostProcessing", "StageCount", static_cast<u32>(c.game_stages.size()));
      for (u32 i = 0; i < c.game_stages.size(); i++)
        game.SetStringValue(PostProcessing::Config::GetStageConfigSection("PostProcessing", i).c_str(), "ShaderName",
                            c.game_stages[i]);
    }
    // Set again on each pass, with null for no per-game layer, because `game` lives for one pass
    // only.
    Host::Internal::GetLayeredSettingsInterface()->SetLayer(LayeredSettingsInterface::LAYER_GAME,
                                                            c.game_layer ? &game : nullptr);

    PostProcessing::Initialize();
    EXPECT_EQ(StageNames(DisplayChain), c.expected) << c.what;
    EXPECT_EQ(DisplayChain.IsActive(), c.active) << c.what;
    // The internal chain has no per-game section: it comes from the base layer.
    EXPECT_EQ(StageNames(InternalChain), std::vector<std::string>{"half"}) << c.what;

    // Settings changes follow the same rule.
    std::unique_lock lock = Host::GetSettingsLock();
    // Unlike PostProcessing::UpdateSettings, the chain's own update takes the caller's lock, which
    // is held at this point.
    DisplayChain.UpdateSettings(lock);
    EXPECT_EQ(StageNames(DisplayChain), c.expected) << c.what;
    lock.unlock();
    PostProcessing::Shutdown();
  }
}

TEST_F(PostProcessingChainTest, LoadFailuresShowTheReasonAndLeaveNoStages)
{
  struct Case
  {
    // Null means that the stage's ShaderName is deleted. The messages count stages from one, so
    // this stage, index 1, is called stage 2.
    const char* second_stage;
    const char* message;
  };
  const Case cases[] = {
    {nullptr, "Failed to load post-processing chain: No stage name in stage 2."},
    {"missing", "Failed to load post-processing chain: No shader 'missing' in the shaders folders."},
    {"../red", "Failed to load post-processing chain: Invalid shader name."},
  };
  for (const Case& c : cases)
  {
    m_base.Clear();
    // The fault sits between two good stages, so a loader that kept red, or skipped ahead to half,
    // would fail the zero stage count below.
    Configure(m_base, "PostProcessing", true, {"red", "swap", "half"});
    if (c.second_stage)
      m_base.SetStringValue("PostProcessing/Stage2", "ShaderName", c.second_stage);
    else
      m_base.DeleteValue("PostProcessing/Stage2", "ShaderName");

    // Both ways into loading run on the same chain with no shutdown between them, so the second
    // pass starts from a chain that has already failed once.
    for (const bool update : {false, true})
    {
      // Made anew for each pass, so that the single message expected below belongs to this load
      // alone.
      TestSupport::OSDRecorder osd;
      if (update)
        PostProcessing::UpdateSettings();
      else
        DisplayChain.LoadStages();
      EXPECT_EQ(DisplayChain.GetStageCount(), 0u) << c.message;
      // A load failure leaves the switch on, unlike a failed compile, which turns it off. The
      // chain is inactive here because it has no stages.
      EXPECT_TRUE(DisplayChain.IsEnabled());
      EXPECT_FALSE(DisplayChain.IsActive());
      const std::vector<TestSupport::OSDMessageRecord> messages = osd.TakeMessages();
      ASSERT_EQ(messages.size(), 1u) << c.message;
      EXPECT_EQ(messages[0].key, "PostProcessLoadFail");
      EXPECT_EQ(messages[0].icon, WARNING_ICON);
      EXPECT_EQ(messages[0].message, c.message);
      EXPECT_EQ(messages[0].duration_seconds, 15.0f);
      // The settings lock is free again.
      EXPECT_TRUE(Host::GetSettingsLock().owns_lock());
    }
    PostProcessing::Shutdown();
  }
}

// A damaged "StageCount" (far beyond the stage sections, or one more than the named stages) ends the
// same way from a loaded chain as from an empty one: the failure is shown, no stage is kept, and the
// chain loads again once the file is mended.
TEST_F(PostProcessingChainTest, DamagedStageCountsLeaveAUsableChain)
{
  struct Case
  {
    // Text, because it is stored as it stands, the way a damaged settings file would hold it.
    const char* stage_count;
    std::vector<const char*> stages;
    const char* message;
  };
  // 4294967295 is the largest u32, so the loader cannot trust it as a size. It has to stop at the
  // first section without a name: one named stage gives "stage 2", three give "stage 4". The last
  // row has a believable count and fails on the shader instead.
  const Case cases[] = {
    {"4294967295", {"red"}, "Failed to load post-processing chain: No stage name in stage 2."},
    {"4294967295", {"red", "swap", "half"}, "Failed to load post-processing chain: No stage name in stage 4."},
    {"2", {"red"}, "Failed to load post-processing chain: No stage name in stage 2."},
    {"2", {"red", "missing"}, "Failed to load post-processing chain: No shader 'missing' in the shaders folders."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.message);
    // With update, the damaged settings meet the loaded chain; without it, the chain is cleared
    // first and loads from empty.
    for (const bool update : {false, true})
    {
      m_base.Clear();
      // A working chain with a known target comes first, so the failure has live stages to drop.
      Configure(m_base, "PostProcessing", true, {"red", "swap"});
      PostProcessing::Initialize();
      ASSERT_TRUE(DisplayChain.CheckTargets(GPUTexture::Format::RGBA8, 320, 240));

      // Without this, the good configuration's Stage2 section would remain, and the {"red"} rows
      // would find swap there instead of a missing name.
      m_base.Clear();
      m_base.SetBoolValue("PostProcessing", "Enabled", true);
      m_base.SetStringValue("PostProcessing", "StageCount", c.stage_count);
      for (u32 i = 0; i < c.stages.size(); i++)
        m_base.SetStringValue(PostProcessing::Config::GetStageConfigSection("PostProcessing", i).c_str(),
                              "ShaderName", c.stages[i]);
      TestSupport::OSDRecorder osd;
      if (update)
      {
        PostProcessing::UpdateSettings();
      }
      else
      {
        // LoadStages is called on an emptied chain here; the other branch leaves the old stages to
        // UpdateSettings.
        DisplayChain.ClearStages();
        DisplayChain.LoadStages();
      }
      EXPECT_EQ(DisplayChain.GetStageCount(), 0u);
      EXPECT_FALSE(DisplayChain.IsActive());
      const std::vector<TestSupport::OSDMessageRecord> messages = osd.TakeMessages();
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].message, c.message);

      // Recovery needs no shutdown: an ordinary settings update after the failure must load the
      // chain again.
      Configure(m_base, "PostProcessing", true, {"half"});
      PostProcessing::UpdateSettings();
      EXPECT_EQ(StageNames(DisplayChain), std::vector<std::string>{"half"});
      // The same size as before the damage. The new stage must be ready for it, even though the
      // chain has already seen this target with other stages.
      EXPECT_TRUE(DisplayChain.CheckTargets(GPUTexture::Format::RGBA8, 320, 240));
      EXPECT_TRUE(DisplayChain.IsActive());
      PostProcessing::Shutdown();
    }
  }
}

TEST_F(PostProcessingChainTest, StagesRecompileOnlyWhenReplacedOrTheTargetChanges)
{
  Configure(m_base, "PostProcessing", true, {"red", "half"});
  PostProcessing::Initialize();
  ASSERT_EQ(DisplayChain.GetStageCount(), 2u);
  // Without a window surface nothing compiles at load.
  EXPECT_EQ(TakePipelineCount(), 0u);

  // The first known target compiles both stages, one pipeline each.
  ASSERT_TRUE(DisplayChain.CheckTargets(GPUTexture::Format::RGBA8, 640, 480));
  EXPECT_EQ(TakePipelineCount(), 2u);
  EXPECT_EQ(DisplayChain.GetTargetWidth(), 640u);
  EXPECT_NE(DisplayChain.GetInputTexture(), nullptr);
  EXPECT_NE(DisplayChain.GetOutputTexture(), nullptr);
  // The same format and size again must cost nothing, since frames repeat this call. Taking the
  // count also resets it, so 0 refers to this call alone.
  ASSERT_TRUE(DisplayChain.CheckTargets(GPUTexture::Format::RGBA8, 640, 480));
  EXPECT_EQ(TakePipelineCount(), 0u);

  // A new option value: read again, nothing compiled.
  m_base.SetStringValue("PostProcessing/Stage2", "GAIN", "0.75");
  // Kept to compare after the update: an equal pointer shows that the stage object survived and
  // only its options were read again.
  const PostProcessing::Shader* half = DisplayChain.GetStage(1);
  PostProcessing::UpdateSettings();
  EXPECT_EQ(TakePipelineCount(), 0u);
  EXPECT_EQ(DisplayChain.GetStage(1), half);
  EXPECT_EQ(DisplayChain.GetStage(1)->GetOptions()[0].value.float_value[0], 0.75f);

  // A replaced stage: every stage compiles once, for the known target.
  m_base.SetStringValue("PostProcessing/Stage1", "ShaderName", "swap");
  PostProcessing::UpdateSettings();
  EXPECT_EQ(TakePipelineCount(), 2u);
  EXPECT_EQ(StageNames(DisplayChain), (std::vector<std::string>{"swap", "half"}));
  // The target is remembered across the update, which is why the two pipelines were built by
  // UpdateSettings and did not wait for the next CheckTargets.
  EXPECT_EQ(DisplayChain.GetTargetFormat(), GPUTexture::Format::RGBA8);

  // A new target size compiles once, on the first frame that has it.
  for (u32 frame = 0; frame < 3; frame++)
    ASSERT_TRUE(DisplayChain.CheckTargets(GPUTexture::Format::RGBA8, 1280, 720));
  // Two stages over three frames would give 6 if each frame compiled; 2 shows that the later
  // frames reuse the first one's work.
  EXPECT_EQ(TakePipelineCount(), 2u);

  // Fewer stages: the rest are kept as they are.
  m_base.SetUIntValue("PostProcessing", "StageCount", 1);
  PostProcessing::UpdateSettings();
  EXPECT_EQ(TakePipelineCount(), 0u);
  EXPECT_EQ(StageNames(DisplayChain), std::vector<std::string>{"swap"});
}

// A minimised window keeps its surface format but has no size: the stages wait for a size to draw into.
TEST_F(PostProcessingChainTest, AWindowWithoutSizeCompilesNothing)
{
  // Type and format are filled in and the size is left at its default, so a check that looked at
  // the format alone would compile at load.
  WindowInfo wi;
  wi.type = WindowInfo::Type::X11;
  wi.surface_format = GPUTexture::Format::RGBA8;
  Device().SetWindowInfo(wi);
  Configure(m_base, "PostProcessing", true, {"red"});
  PostProcessing::Initialize();
  ASSERT_EQ(DisplayChain.GetStageCount(), 1u);
  EXPECT_EQ(TakePipelineCount(), 0u);
  EXPECT_FALSE(DisplayChain.CheckTargets(GPUTexture::Format::RGBA8, 0, 0));
  // One zero dimension is enough to refuse the target.
  EXPECT_FALSE(DisplayChain.CheckTargets(GPUTexture::Format::RGBA8, 640, 0));
  EXPECT_EQ(TakePipelineCount(), 0u);
  // Having no size is not a compile failure, so the switch stays on and the next usable size
  // compiles without any toggle or update.
  EXPECT_TRUE(DisplayChain.IsEnabled());

  ASSERT_TRUE(DisplayChain.CheckTargets(GPUTexture::Format::RGBA8, 640, 480));
  EXPECT_EQ(TakePipelineCount(), 1u);
}

TEST_F(PostProcessingChainTest, FailedCompileDisablesTheChainUntilItIsEnabledAgain)
{
  Configure(m_base, "PostProcessing", true, {"red"});
  PostProcessing::Initialize();
  // Turned on after Initialize, which loads the stage without compiling it; the failure then falls
  // on the first CheckTargets.
  Device().GetOptions().fail_shader_compile = true;

  u32 attempts = 0;
  // Plays five frames as a renderer would, checking targets only while the chain is active.
  // `attempts` adds up over all runs, so the totals 1, 2, 3 and 4 below mean one attempt per run.
  const auto run_frames = [&] {
    TestSupport::OSDRecorder osd;
    for (u32 frame = 0; frame < 5; frame++)
    {
      // The first failure disables the chain, so the other four frames skip the check; without
      // that, one run would count five attempts.
      if (DisplayChain.IsActive())
        DisplayChain.CheckTargets(GPUTexture::Format::RGBA8, 320, 240);
    }
    // Each compile attempt of the single stage shows up as one vertex shader creation; the bool
    // from starts_with adds 0 or 1.
    for (const std::string& call : Device().TakeCalls())
      attempts += call.starts_with("CreateShaderFromSource(Vertex");
    return osd.TakeMessages();
  };

  std::vector<TestSupport::OSDMessageRecord> messages = run_frames();
  EXPECT_EQ(attempts, 1u);
  EXPECT_FALSE(DisplayChain.IsEnabled());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].key, "PostProcessLoadFail");
  EXPECT_EQ(messages[0].icon, WARNING_ICON);
  // The refusal names its reason, the device's.
  EXPECT_EQ(messages[0].message, "Failed to compile post-processing shader 'red', disabling post-processing: "
                                 "Failed to compile 'red': Compile failed.");
  EXPECT_EQ(messages[0].duration_seconds, 2.0f);

  // Switching the chain back on allows one more attempt, which fails again and disables it again.
  DisplayChain.Toggle();
  run_frames();
  EXPECT_EQ(attempts, 2u);

  // An update takes the switch from the settings, where Enabled is still true, so it also undoes
  // the disabling by a failed compile.
  PostProcessing::UpdateSettings();
  EXPECT_TRUE(DisplayChain.IsEnabled());
  run_frames();
  EXPECT_EQ(attempts, 3u);

  Device().GetOptions().fail_shader_compile = false;
  PostProcessing::UpdateSettings();
  run_frames();
  // One attempt in five frames again, this time because it succeeded and the later frames have the
  // same target.
  EXPECT_EQ(attempts, 4u);
  EXPECT_TRUE(DisplayChain.IsActive());
  EXPECT_EQ(DisplayChain.GetTargetWidth(), 320u);
}

TEST_F(PostProcessingChainTest, ToggleAndReloadMessagesAndTheShadersClock)
{
  // From here on, shader time moves only through the `seconds` helper below.
  PostProcessing::Internal::SetClockSource(&FakeClock);
  const auto seconds = [](double s) { s_fake_clock += static_cast<u64>(s * 1e9); };
  TestSupport::OSDRecorder osd;

  // Nothing is configured yet. Toggling and reloading both answer with the same message, and the
  // toggle must not switch the empty chain on.
  PostProcessing::Initialize();
  DisplayChain.Toggle();
  EXPECT_FALSE(PostProcessing::ReloadShaders());
  const std::vector<TestSupport::OSDMessageRecord> none = osd.TakeMessages();
  ASSERT_EQ(none.size(), 2u);
  for (const TestSupport::OSDMessageRecord& m : none)
  {
    EXPECT_EQ(m.key, "PostProcessing");
    EXPECT_EQ(m.icon, PAINT_ROLLER_ICON);
    EXPECT_EQ(m.message, "No post-processing shaders are selected.");
    EXPECT_EQ(m.duration_seconds, 2.5f);
  }
  EXPECT_FALSE(DisplayChain.IsEnabled());

  // Only the internal chain is configured; reloading reloads both.
  Configure(m_base, "InternalPostProcessing", true, {"swap"});
  // Only the internal chain is loaded at this point. The display chain's settings are written next
  // but stay unread until ReloadShaders, which must pick them up too.
  InternalChain.LoadStages();
  Configure(m_base, "PostProcessing", true, {"red"});
  EXPECT_TRUE(PostProcessing::ReloadShaders());
  EXPECT_EQ(StageNames(InternalChain), std::vector<std::string>{"swap"});
  EXPECT_EQ(StageNames(DisplayChain), std::vector<std::string>{"red"});
  std::vector<TestSupport::OSDMessageRecord> messages = osd.TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, "Post-processing shaders reloaded.");
  EXPECT_EQ(messages[0].duration_seconds, 2.5f);
  // Reloading restarts the shader clock, so the times below count from here and the clock's
  // starting value does not matter.
  EXPECT_EQ(PostProcessing::GetShaderTime(), 0.0f);

  seconds(3.0);
  EXPECT_EQ(PostProcessing::GetShaderTime(), 3.0f);
  InternalChain.Toggle();
  EXPECT_FALSE(InternalChain.IsEnabled());
  seconds(5.0);
  // 3 + 5: switching a chain off neither stops nor restarts the clock. Switching it on, below,
  // sets it back to 0.
  EXPECT_EQ(PostProcessing::GetShaderTime(), 8.0f);
  InternalChain.Toggle();
  EXPECT_TRUE(InternalChain.IsEnabled());
  EXPECT_EQ(PostProcessing::GetShaderTime(), 0.0f);
  seconds(1.5);
  EXPECT_EQ(PostProcessing::GetShaderTime(), 1.5f);

  messages = osd.TakeMessages();
  // The reload message was taken earlier, so what remains is the two toggles of the internal
  // chain, in order.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].message, "Post-processing is now disabled.");
  EXPECT_EQ(messages[1].message, "Post-processing is now enabled.");
  for (const TestSupport::OSDMessageRecord& m : messages)
  {
    EXPECT_EQ(m.key, "PostProcessing");
    EXPECT_EQ(m.icon, PAINT_ROLLER_ICON);
    EXPECT_EQ(m.duration_seconds, 2.5f);
  }
}

TEST_F(PostProcessingChainTest, LoadingScreenShowsTheShadersLoadedAfterTheFirstSecond)
{
  // Every read of the clock is 0.3 s later: the first shader loads within the loading screen's open
  // delay, the second after it.
  static u64 s_now;
  // Static, so the lambda below captures nothing, and reset here because a static keeps its value
  // when the test runs again in the same process.
  s_now = 0;
  // The assignment yields the new value, so the first read already gives 0.3 s and no two reads
  // are equal.
  ImGuiManager::SetTimeSource([] { return s_now += Timer::ConvertSecondsToValue(0.3); });
  Configure(m_base, "PostProcessing", true, {"red", "swap"});
  TestSupport::LogRecorder log;
  DisplayChain.LoadStages();
  // Taken out before the checks, so the fake time does not carry over into later tests.
  ImGuiManager::SetTimeSource(nullptr);
  // Without an ImGui context the loading screen is its log line.
  EXPECT_EQ(log.CountContaining("Loading shader red"), 0u);
  // 1/2 means that red is done when swap begins; 2/2 comes once swap is done, still under swap's
  // text.
  EXPECT_TRUE(log.Contains("Loading shader swap...: 1/2"));
  EXPECT_TRUE(log.Contains("Loading shader swap...: 2/2"));
}

TEST_F(PostProcessingChainTest, SharedSamplersAndDummyTexture)
{
  TestSupport::LogRecorder log;
  GPUSampler* nearest = PostProcessing::GetSampler(GPUSampler::GetNearestConfig());
  ASSERT_NE(nearest, nullptr);
  // The same configuration gives the same sampler, so callers share it and must not destroy it.
  EXPECT_EQ(PostProcessing::GetSampler(GPUSampler::GetNearestConfig()), nearest);

  Device().GetOptions().fail_samplers = true;
  EXPECT_EQ(PostProcessing::GetSampler(GPUSampler::GetLinearConfig()), nullptr);
  // Asked twice on purpose: the failure is remembered like a sampler, so the second call returns
  // null without logging again, as the count of 1 below shows.
  EXPECT_EQ(PostProcessing::GetSampler(GPUSampler::GetLinearConfig()), nullptr);
  EXPECT_EQ(log.CountContaining("Failed to create GPU sampler with config=AB"), 1u);

  GPUTexture* dummy = PostProcessing::GetDummyTexture();
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(dummy->GetWidth(), 1u);
  EXPECT_EQ(dummy->GetFormat(), GPUTexture::Format::RGBA8);
  // Made once and shared, like the samplers.
  EXPECT_EQ(PostProcessing::GetDummyTexture(), dummy);

  // Shutdown also forgets the remembered failure; otherwise linear would stay null even though the
  // device can create samplers again.
  PostProcessing::Shutdown();
  Device().GetOptions().fail_samplers = false;
  EXPECT_NE(PostProcessing::GetSampler(GPUSampler::GetLinearConfig()), nullptr);
}

} // namespace
