// Keys and typed text of the render window reaching ImGui through the input layer, with the desktop
// host's real key names.
#include "support/imgui_test_frame.h"

#include "core/host.h"
#include "core/input_hooks.h"

#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/error.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

namespace {

using ImGuiManager::Key;
using TestSupport::ImGuiTestFrame;

class HostInputTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    InputHooks::InstallCoreHooks();
    InputManager::Hooks hooks = InputManager::GetHooks();
    hooks.convert_key_string_to_code = &Host::ConvertKeyStringToKeyCode;
    InputManager::InstallHooks(hooks);
    ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    Error error;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
  }

  static InputBindingKey HostKey(const char* name)
  {
    const std::optional<u32> code = Host::ConvertKeyStringToKeyCode(name);
    EXPECT_TRUE(code.has_value()) << name;
    return InputManager::MakeHostKeyboardKey(code.value_or(0));
  }

  // A window whose text field has the keyboard focus (from the first frame on, when asked).
  void DrawTextField(bool focus)
  {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoSavedSettings);
    if (focus)
      ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##text", m_text, sizeof(m_text));
    ImGui::End();
    m_frame.StepFrame();
  }

  // A focused window of buttons, which wants the keyboard for its navigation; `asked` is read as a
  // screen reads its own keys.
  void DrawMenu(Key asked = Key::None)
  {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoSavedSettings);
    ImGui::Button("first");
    ImGui::Button("second");
    if (asked != Key::None)
      ImGuiManager::IsKeyPressed(asked, false);
    ImGui::End();
    m_frame.StepFrame();
  }

  ImGuiTestFrame m_frame;
  char m_text[32] = "hello";
};

TEST_F(HostInputTest, HostKeysMapThroughTheHostsNames)
{
  struct Case
  {
    const char* host_name;
    Key key; // None: not forwarded
  };
  const Case cases[] = {
    {"Shift", Key::LeftShift},      {"Alt", Key::LeftAlt},   {"Control", Key::LeftCtrl},
    {"Numpad5", Key::Keypad5},      {"NumpadEnter", Key::KeypadEnter}, {"NumpadAsterisk", Key::KeypadMultiply},
    {"Return", Key::Enter},         {"QuoteLeft", Key::GraveAccent},   {"Tab", Key::None},
  };
  for (const Case& c : cases)
  {
    const InputBindingKey key = HostKey(c.host_name);
    EXPECT_FALSE(InputManager::InvokeEvents(key, 1.0f)) << c.host_name;
    m_frame.StepFrame();
    if (c.key != Key::None)
      EXPECT_TRUE(ImGuiManager::IsKeyDown(c.key)) << c.host_name;
    else
      EXPECT_FALSE(ImGuiManager::IsKeyDown(Key::Tab)) << c.host_name;
    InputManager::InvokeEvents(key, 0.0f);
    m_frame.StepFrame();
    if (c.key != Key::None)
      EXPECT_FALSE(ImGuiManager::IsKeyDown(c.key)) << c.host_name;
  }
}

TEST_F(HostInputTest, AFocusedFieldClaimsKeysAndTakesTextAndCtrlASelectsAll)
{
  // Nothing wants the keyboard yet: typed text is dropped, not queued.
  m_frame.StepFrame();
  ImGuiManager::AddTextInput("dropped");
  DrawTextField(true);
  for (int i = 0; i < 3; i++)
    DrawTextField(false);
  ASSERT_TRUE(ImGuiManager::WantsKeyboardInput());
  EXPECT_STREQ(m_text, "hello");

  // Focusing selected the text: End moves behind it, and the typed text goes there.
  const InputBindingKey end = HostKey("End");
  InputManager::InvokeEvents(end, 1.0f);
  DrawTextField(false);
  InputManager::InvokeEvents(end, 0.0f);
  ImGuiManager::AddTextInput("!");
  DrawTextField(false);
  DrawTextField(false);
  EXPECT_STREQ(m_text, "hello!");

  // Ctrl+A through the input layer.
  const InputBindingKey ctrl = HostKey("Control");
  const InputBindingKey a = HostKey("A");
  InputManager::InvokeEvents(ctrl, 1.0f);
  DrawTextField(false);
  InputManager::InvokeEvents(a, 1.0f);
  DrawTextField(false);
  InputManager::InvokeEvents(a, 0.0f);
  InputManager::InvokeEvents(ctrl, 0.0f);
  DrawTextField(false);
  const ImGuiInputTextState& state = GImGui->InputTextState;
  EXPECT_EQ(std::min(state.Stb.select_start, state.Stb.select_end), 0);
  EXPECT_EQ(std::max(state.Stb.select_start, state.Stb.select_end), static_cast<int>(std::strlen(m_text)));

  // Mapped keys are claimed while the field wants the keyboard, releases too; Tab never is.
  EXPECT_TRUE(ImGuiManager::ProcessHostKeyEvent(a, 1.0f));
  EXPECT_TRUE(ImGuiManager::ProcessHostKeyEvent(a, 0.0f));
  EXPECT_FALSE(ImGuiManager::ProcessHostKeyEvent(HostKey("Tab"), 1.0f));
}

// Where the interface wants the keyboard without a text field, it claims the keys of its navigation
// and those a screen read in the frame before; other keys, a hotkey's F11 among them, reach the
// bindings. A text field claims them all.
TEST_F(HostInputTest, OnlyKeysTheInterfaceReadsAreClaimed)
{
  struct Case
  {
    const char* host_name;
    Key asked;
    bool claimed;
  };
  const Case cases[] = {
    {"Down", Key::None, true},  {"Return", Key::None, true}, {"Escape", Key::None, true},
    {"Space", Key::None, true}, {"F11", Key::None, false},   {"F10", Key::F11, false},
    {"F11", Key::F11, true},    {"A", Key::None, false},
  };
  for (int i = 0; i < 3; i++)
    DrawMenu();
  ASSERT_TRUE(ImGuiManager::WantsKeyboardInput());
  for (const Case& c : cases)
  {
    DrawMenu(c.asked);
    const InputBindingKey key = HostKey(c.host_name);
    EXPECT_EQ(ImGuiManager::ProcessHostKeyEvent(key, 1.0f), c.claimed) << c.host_name;
    EXPECT_EQ(ImGuiManager::ProcessHostKeyEvent(key, 0.0f), c.claimed) << c.host_name;
    DrawMenu();
  }

  // A key read in one frame is claimed until the next frame start, not after.
  DrawMenu(Key::F11);
  EXPECT_TRUE(ImGuiManager::ProcessHostKeyEvent(HostKey("F11"), 1.0f));
  DrawMenu();
  EXPECT_FALSE(ImGuiManager::ProcessHostKeyEvent(HostKey("F11"), 0.0f));

  DrawTextField(true);
  DrawTextField(false);
  EXPECT_TRUE(ImGuiManager::ProcessHostKeyEvent(HostKey("F11"), 1.0f));
  EXPECT_TRUE(ImGuiManager::ProcessHostKeyEvent(HostKey("F11"), 0.0f));
}

} // namespace
