// Fullscreen frames on the ImGui host layer without a GPU (or on llvmpipe), stepped on the fake
// clock: the host layer with the fullscreen fonts at layout scale 1, the dark theme.
#pragma once

#include "support/imgui_test_frame.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

namespace ImGuiFullscreenTest {

class FullscreenFrameTest : public ::testing::Test
{
protected:
  void SetUp() override { CreateFrame(RenderAPI::None); }

  void CreateFrame(RenderAPI api)
  {
    TestSupport::ImGuiTestFrame::Options options;
    options.api = api;
    Error error;
    if (!m_frame.Create(options, &error))
    {
      if (api == RenderAPI::None)
        FAIL() << error.GetDescription();
      GTEST_SKIP() << "No device: " << error.GetDescription();
    }
    ASSERT_TRUE(ImGuiManager::AddFullscreenFontsIfMissing());
    ImGuiFullscreen::SetTheme(false);
    ImGuiFullscreen::UpdateLayoutScale();
    ASSERT_EQ(ImGuiFullscreen::g_layout_scale, 1.0f);
    m_created = true;
  }

  void TearDown() override
  {
    if (!m_created)
      return;
    // The toast survives a shutdown; the next test starts without it.
    ImGuiFullscreen::ShowToast({}, {}, 0.0f);
    ImGuiFullscreen::Shutdown();
  }

  // Opens the next frame `seconds` after the last and draws one fullscreen frame: `body` between the
  // layout's begin and end.
  void Frame(double seconds = 1.0 / 60.0, const std::function<void()>& body = {})
  {
    m_frame.StepFrame(seconds);
    ImGuiFullscreen::BeginLayout();
    if (body)
      body();
    ImGuiFullscreen::EndLayout();
  }

  TestSupport::ImGuiTestFrame m_frame;
  bool m_created = false;
};

} // namespace ImGuiFullscreenTest
