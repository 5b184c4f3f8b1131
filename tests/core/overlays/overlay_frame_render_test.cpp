// The performance overlay and the save-state selector drawn for real (OpenGL on llvmpipe, 1280 x 720)
// over a black game on the booted test shell, the selector stepped by its hotkey on a fake key.
#include "core/save_state/save_state_fixture.h"

#include "core/imgui_overlays.h"
#include "core/input_hooks.h"
#include "core/save_state_selector.h"

#include "support/host_achievements.h"
#include "support/imgui_test_frame.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>

namespace {

using TestSupport::CountPixelsNear;
using TestSupport::ImGuiTestFrame;
using TestSupport::RGB;

constexpr u32 SLOW = RGB(255, 100, 100);
constexpr u32 WHITE = RGB(255, 255, 255);

// "Keyboard/K<n>" is key n.
std::optional<u32> ParseTestKey(std::string_view name)
{
  if (name.size() < 2 || name[0] != 'K')
    return std::nullopt;
  return static_cast<u32>(std::atoi(std::string(name.substr(1)).c_str()));
}

class OverlayFrameRenderTest : public SaveStateMachineTest
{
protected:
  void SetUp() override
  {
    SaveStateMachineTest::SetUp();
    m_saved_hooks = InputManager::GetHooks();
    ImGuiTestFrame::Options options;
    options.api = RenderAPI::OpenGL;
    Error error;
    if (!m_frame.Create(options, &error))
      GTEST_SKIP() << "No device: " << error.GetDescription();
    m_pacing.fps = m_pacing.vps = 60.0f;
    m_pacing.speed = 100.0f;
    m_pacing.target_speed = 1.0f;
    System::SetPacingInfoSource(&m_pacing);
  }

  void TearDown() override
  {
    System::SetPacingInfoSource(nullptr);
    SaveStateSelectorUI::DestroyTextures();
    SaveStateSelectorUI::ClearList();
    SaveStateSelectorUI::SetCurrentSlot(0, false);
    InputManager::InstallHooks(m_saved_hooks);
    SaveStateMachineTest::TearDown();
    ImGuiFullscreen::Shutdown();
  }

  ImGuiTestFrame m_frame;
  System::PacingInfo m_pacing;
  InputManager::Hooks m_saved_hooks;
};

TEST_F(OverlayFrameRenderTest, SlowSpeedDrawsTheFirstLineRedAtTheTopRight)
{
  m_settings.SetBoolValue("Display", "ShowFPS", true);
  m_settings.SetBoolValue("Display", "ShowSpeed", true);
  m_settings.SetBoolValue("Display", "ShowStatusIndicators", false);
  System::LoadSettings(false);
  BootRunning();

  for (const float speed : {80.0f, 100.0f})
  {
    SCOPED_TRACE(speed);
    m_pacing.speed = speed;
    m_frame.StepFrame();
    ImGuiManager::RenderPerformanceOverlay();
    const Image image = m_frame.RenderFrameToImage();
    ASSERT_TRUE(image.IsValid());
    // The line's text in the top-right corner, in the speed's colour, and nothing anywhere else.
    const u32 red = CountPixelsNear(image, 640, 0, 1280, 40, SLOW, 12);
    const u32 white = CountPixelsNear(image, 640, 0, 1280, 40, WHITE, 12);
    if (speed < 95.0f)
    {
      EXPECT_GT(red, 40u);
      EXPECT_EQ(white, 0u);
    }
    else
    {
      EXPECT_EQ(red, 0u);
      EXPECT_GT(white, 40u);
    }
    EXPECT_EQ(CountPixelsNear(image, 0, 0, 640, 720, RGB(0, 0, 0), 0), 640u * 720u);
    EXPECT_EQ(CountPixelsNear(image, 640, 40, 1280, 720, RGB(0, 0, 0), 0), 640u * 680u);
    TestSupport::SaveImageIfFailed(image, speed < 95.0f ? "overlay_slow_speed" : "overlay_full_speed");
  }
}

// The selector's drawn rows: where row j's preview and a strip of its highlight lie.
struct SelectorRows
{
  float left, top, scale;

  static SelectorRows Find()
  {
    const ImGuiWindow* window = ImGui::FindWindowByName("##save_state_selector");
    const float s = ImGuiManager::GetGlobalScale();
    // The list starts inside the window's padding of 18.
    return window ? SelectorRows{window->Pos.x + 18.0f * s, window->Pos.y + 18.0f * s, s} :
                    SelectorRows{0.0f, 0.0f, 0.0f};
  }

  float RowTop(u32 j) const { return top + static_cast<float>(j) * std::floor(120.0f * scale); }

  // Pixels of the 128 x 96 preview box (inset by 8) of row j near `colour`.
  u32 Preview(const Image& image, u32 j, u32 colour) const
  {
    const u32 x = static_cast<u32>(left + 12.0f * scale + 8.0f), y = static_cast<u32>(RowTop(j) + 12.0f * scale + 8.0f);
    return CountPixelsNear(image, x, y, x + static_cast<u32>(112.0f * scale), y + static_cast<u32>(80.0f * scale),
                           colour, 6);
  }

  // A 40 x 60 strip at the right end of row j, past its texts, where only the highlight can be.
  u32 Highlight(const Image& image, u32 j, u32 colour) const
  {
    const float width = std::floor(640.0f * scale - 36.0f * scale - ImGui::GetStyle().ScrollbarSize);
    const u32 x = static_cast<u32>(left + width - 60.0f), y = static_cast<u32>(RowTop(j) + 30.0f * scale);
    return CountPixelsNear(image, x, y, x + 40, y + 60, colour, 6);
  }
};

// `top` blended over `bottom` with `alpha`, as the renderer does.
u32 Blend(u32 top, u32 bottom, float alpha)
{
  const auto channel = [&](u32 shift) {
    const float a = static_cast<float>((top >> shift) & 0xFF), b = static_cast<float>((bottom >> shift) & 0xFF);
    return static_cast<u8>(std::lround(a * alpha + b * (1.0f - alpha)));
  };
  return RGB(channel(0), channel(8), channel(16));
}

TEST_F(OverlayFrameRenderTest, SelectorShowsThePreviewsAndMovesItsHighlightWithTheHotkey)
{
  BootRunning();
  constexpr u32 COLOURS[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
  for (u32 j = 0; j < 3; j++)
    WriteGlobalStateWithScreenshot(static_cast<s32>(j + 1), COLOURS[j], 8, 6);

  // "Select Next Save Slot" on key 1 of the fake keyboard.
  InputHooks::InstallCoreHooks();
  InputManager::Hooks hooks = InputManager::GetHooks();
  hooks.convert_key_string_to_code = &ParseTestKey;
  InputManager::InstallHooks(hooks);
  m_settings.SetStringValue("Hotkeys", "SelectNextSaveStateSlot", "Keyboard/K1");
  System::ReloadInputBindings();

  // The window's background over the black game, and the highlight over that.
  const u32 background = Blend(RGB(28, 38, 43), RGB(0, 0, 0), 0.8f);
  const u32 highlight = Blend(RGB(56, 77, 87), background, 230.0f / 255.0f);

  // Frames of 1/60 s for `seconds`, the selector drawn in each; the last one read back.
  const auto run = [this](double seconds) {
    Image image;
    for (double t = 0.0; t < seconds - 1e-6; t += 1.0 / 60.0)
    {
      SaveStateSelectorUI::Render();
      image = m_frame.RenderFrameToImage();
    }
    return image;
  };

  SaveStateSelectorUI::SetCurrentSlot(0, true);
  SaveStateSelectorUI::Open(SaveStateSelectorUI::DEFAULT_OPEN_TIME);
  ASSERT_TRUE(SaveStateSelectorUI::IsOpen());
  Image image = run(0.5); // past the highlight's movement
  ASSERT_TRUE(image.IsValid());
  const SelectorRows rows = SelectorRows::Find();
  ASSERT_GT(rows.scale, 0.0f);
  constexpr u32 PREVIEW_PIXELS = 112 * 80, STRIP_PIXELS = 40 * 60;
  for (u32 j = 0; j < 3; j++)
    EXPECT_EQ(rows.Preview(image, j, COLOURS[j]), PREVIEW_PIXELS) << "slot " << j + 1;
  EXPECT_EQ(rows.Highlight(image, 0, highlight), STRIP_PIXELS);
  EXPECT_EQ(rows.Highlight(image, 1, background), STRIP_PIXELS);
  TestSupport::SaveImageIfFailed(image, "selector_slot_1");

  const InputBindingKey key = InputManager::MakeHostKeyboardKey(1);
  InputManager::InvokeEvents(key, 1.0f);
  InputManager::InvokeEvents(key, 0.0f);
  TestSupport::RunPostedEmuThreadTasks();
  ASSERT_EQ(SaveStateSelectorUI::GetCurrentSlot(), 1);
  image = run(0.5);
  EXPECT_EQ(rows.Highlight(image, 0, background), STRIP_PIXELS);
  EXPECT_EQ(rows.Highlight(image, 1, highlight), STRIP_PIXELS);
  EXPECT_EQ(rows.Preview(image, 1, COLOURS[1]), PREVIEW_PIXELS);
  TestSupport::SaveImageIfFailed(image, "selector_slot_2");

  // 7.5 s after the step the window is gone: only the black game is left.
  image = run(6.9);
  EXPECT_TRUE(SaveStateSelectorUI::IsOpen());
  image = run(0.2);
  EXPECT_FALSE(SaveStateSelectorUI::IsOpen());
  EXPECT_EQ(CountPixelsNear(image, 0, 0, 1280, 720, RGB(0, 0, 0), 0), 1280u * 720u);
  TestSupport::SaveImageIfFailed(image, "selector_closed");
}

} // namespace
