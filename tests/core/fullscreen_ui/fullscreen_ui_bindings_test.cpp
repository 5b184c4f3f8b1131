// Binding capture through the input manager's intercept hook, driven with synthetic pad events, and
// the binding row drawn in a settings list: what it shows, starts and deletes.
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/crash_handler.h"

#include "support/imgui_drawn_text.h"
#include "support/temp_dir.h"

#include "fullscreen_ui_bindings_fixture.h"
#include "fullscreen_ui_page_rows.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using FullscreenUI::Internal::s_state;
using TestSupport::FakePadSource;

const InputBindingKey BUTTON_A = FakePadSource::Button(0, 0);
const InputBindingKey BUTTON_B = FakePadSource::Button(0, 1);
const InputBindingKey STICK = FakePadSource::Axis(0, 3);
constexpr const char* PORT1 = "ArcadeControllerPort1";

struct Event
{
  InputBindingKey key;
  float value;
};

class FullscreenBindingsTest : public TestSupport::WithFakePad<TestSupport::FullscreenSettingsFixture>
{
protected:
  static std::optional<std::string> Stored(SettingsInterface& si, const char* section, const char* key)
  {
    std::string value;
    return si.GetStringValue(section, key, &value) ? std::optional<std::string>(value) : std::nullopt;
  }

  static void Send(const std::vector<Event>& events)
  {
    for (const Event& e : events)
      InputManager::InvokeEvents(e.key, e.value);
  }
};

TEST_F(FullscreenBindingsTest, CaptureStoresWhatWasPressedAndReleased)
{
  struct Case
  {
    const char* what;
    const char* section;
    InputBindingInfo::Type type;
    std::vector<Event> events;
    std::optional<std::string> stored; // nothing: the capture is still waiting
  };
  const std::vector<Case> cases = {
    {"only the first input counts outside hotkeys", "ArcadeControllerPort1", InputBindingInfo::Type::Button,
     {{BUTTON_A, 1.0f}, {BUTTON_B, 1.0f}, {BUTTON_B, 0.0f}, {BUTTON_A, 0.0f}}, "Pad-0/Button0"},
    {"a hotkey chord in press order", "Hotkeys", InputBindingInfo::Type::Button,
     {{BUTTON_B, 1.0f}, {BUTTON_A, 1.0f}, {BUTTON_A, 0.0f}}, "Pad-0/Button1 & Pad-0/Button0"},
    {"stick pushed left", "ArcadeControllerPort1", InputBindingInfo::Type::Axis, {{STICK, -1.0f}, {STICK, 0.0f}},
     "Pad-0/-Axis3"},
    // A first report past half way would mark the axis as resting high, so the push starts small.
    {"stick pushed right", "ArcadeControllerPort1", InputBindingInfo::Type::Axis,
     {{STICK, 0.3f}, {STICK, 1.0f}, {STICK, 0.0f}}, "Pad-0/+Axis3"},
    {"resting-high pedal", "ArcadeControllerPort1", InputBindingInfo::Type::Axis,
     {{STICK, 0.9f}, {STICK, 0.4f}, {STICK, 0.8f}}, "Pad-0/+Axis3~"},
    {"resting-high axis through its far half", "ArcadeControllerPort1", InputBindingInfo::Type::Axis,
     {{STICK, 0.9f}, {STICK, 0.4f}, {STICK, -0.6f}, {STICK, 0.8f}}, "Pad-0/FullAxis3~"},
    // From 0.9 straight to -0.6 never passes through the near band, so nothing was captured.
    {"resting-high axis jumping past the band", "ArcadeControllerPort1", InputBindingInfo::Type::Axis,
     {{STICK, 0.9f}, {STICK, -0.6f}, {STICK, 0.8f}}, std::nullopt},
    {"never past half way", "ArcadeControllerPort1", InputBindingInfo::Type::Axis,
     {{STICK, 0.3f}, {STICK, 0.45f}, {STICK, 0.0f}, {STICK, -0.4f}}, std::nullopt},
    {"held, never released", "ArcadeControllerPort1", InputBindingInfo::Type::Button, {{BUTTON_A, 1.0f}},
     std::nullopt},
  };

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    m_settings.Clear();
    s_state.settings_changed = false;
    FullscreenUI::BeginInputBinding(&m_settings, c.type, c.section, "Bound", "Bound Control");
    Send(c.events);
    EXPECT_EQ(Stored(m_settings, c.section, "Bound"), c.stored);
    EXPECT_EQ(s_state.settings_changed, c.stored.has_value());
    // Done: the hook has gone and the state is idle; waiting: both stay.
    EXPECT_EQ(InputManager::HasHook(), !c.stored.has_value());
    EXPECT_EQ(s_state.input_binding_type == InputBindingInfo::Type::Unknown, c.stored.has_value());
    FullscreenUI::CancelInputBinding();
  }
}

TEST_F(FullscreenBindingsTest, CaptureSwallowsEventsAndAnIdleHookLetsThemThrough)
{
  s32 presses = 0;
  InputManager::AddBinding("Pad-0/Button0", InputManager::ButtonHandler([&presses](s32 pressed) {
                             presses += (pressed > 0) ? 1 : 0;
                           }));

  // While capturing neither the binding nor anything else sees the input.
  FullscreenUI::BeginInputBinding(&m_settings, InputBindingInfo::Type::Button, "ArcadeOperator", "Test", "Test");
  Send({{BUTTON_A, 1.0f}, {BUTTON_A, 0.0f}});
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(Stored(m_settings, "ArcadeOperator", "Test"), "Pad-0/Button0");

  // A hook left behind by a capture whose state was cleared elsewhere removes itself and passes the
  // event on instead of eating every input.
  FullscreenUI::BeginInputBinding(&m_settings, InputBindingInfo::Type::Button, "ArcadeOperator", "Service", "Svc");
  s_state.input_binding_type = InputBindingInfo::Type::Unknown;
  Send({{BUTTON_A, 1.0f}, {BUTTON_A, 0.0f}});
  EXPECT_EQ(presses, 1);
  EXPECT_FALSE(InputManager::HasHook());
  EXPECT_FALSE(m_settings.ContainsValue("ArcadeOperator", "Service"));
}

TEST_F(FullscreenBindingsTest, ASecondCaptureDropsTheFirst)
{
  FullscreenUI::BeginInputBinding(&m_settings, InputBindingInfo::Type::Button, "ArcadeControllerPort1", "Coin", "Coin");
  InputManager::InvokeEvents(BUTTON_A, 1.0f);
  FullscreenUI::BeginInputBinding(&m_settings, InputBindingInfo::Type::Button, "ArcadeControllerPort1", "Start",
                                  "Start");
  EXPECT_EQ(s_state.input_binding_key, "Start");
  EXPECT_TRUE(s_state.input_binding_collector.Keys().empty());
  // A's release belongs to no capture any more; B is what the second one binds.
  Send({{BUTTON_A, 0.0f}, {BUTTON_B, 1.0f}, {BUTTON_B, 0.0f}});
  EXPECT_FALSE(m_settings.ContainsValue("ArcadeControllerPort1", "Coin"));
  EXPECT_EQ(Stored(m_settings, "ArcadeControllerPort1", "Start"), "Pad-0/Button1");
}

TEST_F(FullscreenBindingsTest, CaptureWritesTheLayerItBeganOn)
{
  ASSERT_TRUE(FullscreenUI::SwitchToGameSettings("game1", "/roms/game1.zip"));
  SettingsInterface* game = s_state.game_settings_interface.get();
  ASSERT_NE(game, nullptr);

  // Begun on the game's file: written there even after the page moved on.
  FullscreenUI::BeginInputBinding(game, InputBindingInfo::Type::Button, "ArcadeControllerPort2", "Button1", "B1");
  s_state.settings_page = FullscreenUI::SettingsPageId::Audio;
  Send({{BUTTON_B, 1.0f}, {BUTTON_B, 0.0f}});
  EXPECT_EQ(Stored(*game, "ArcadeControllerPort2", "Button1"), "Pad-0/Button1");
  EXPECT_FALSE(m_settings.ContainsValue("ArcadeControllerPort2", "Button1"));
  EXPECT_TRUE(s_state.game_settings_changed);
  EXPECT_FALSE(s_state.settings_changed);

  // Begun on the base layer while the game's file is open: the base layer.
  s_state.game_settings_changed = false;
  FullscreenUI::BeginInputBinding(&m_settings, InputBindingInfo::Type::Button, "Hotkeys", "Screenshot", "Shot");
  Send({{BUTTON_A, 1.0f}, {BUTTON_A, 0.0f}});
  EXPECT_EQ(Stored(m_settings, "Hotkeys", "Screenshot"), "Pad-0/Button0");
  EXPECT_FALSE(game->ContainsValue("Hotkeys", "Screenshot"));
  EXPECT_TRUE(s_state.settings_changed);
  EXPECT_FALSE(s_state.game_settings_changed);
}

// The hook relies on every input event coming from the emulation thread: any other thread fails
// loudly rather than risk a lock-order deadlock with a page draw.
TEST_F(FullscreenBindingsTest, HookRefusesEventsOffTheEmulationThread)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FullscreenUI::BeginInputBinding(&m_settings, InputBindingInfo::Type::Button, "ArcadeOperator", "Test", "Test");
  // The dying child's crash report goes to a folder that the test removes.
  const TestSupport::TempDir reports;
  EXPECT_DEATH(
    {
      CrashHandler::SetWriteDirectory(reports.Path());
      std::thread other([] { InputManager::InvokeEvents(BUTTON_A, 1.0f); });
      other.join();
    },
    "emulation thread");
}

class FullscreenBindingRowTest : public TestSupport::WithFakePad<TestSupport::FullscreenPageRowsFixture>
{
protected:
  // The rows in a list of a settings page, drawn as the window draws its page.
  static TestSupport::PageFunction List(const std::function<void()>& rows)
  {
    return [rows] {
      ImGuiFullscreen::BeginMenuButtons();
      rows();
      ImGuiFullscreen::EndMenuButtons();
    };
  }

  // Whether the page drew any text in the medium font (a binding below its title).
  static bool DrewMediumText()
  {
    const ImGuiWindow* window = ImGui::FindWindowByName(PAGE_WINDOW);
    return window && !TestSupport::ReadImGuiDrawListLines(window->DrawList, ImGuiFullscreen::g_medium_font).empty();
  }

  void Click(const TestSupport::PageFunction& page, const ImVec2& pos, int button)
  {
    ImGuiManager::AddMousePositionEvent(pos.x, pos.y);
    DrawPage(page);
    ImGuiManager::AddMouseButtonEvent(button, true);
    DrawPage(page);
    ImGuiManager::AddMouseButtonEvent(button, false);
    DrawPage(page);
  }
};

TEST_F(FullscreenBindingRowTest, RowShowsTheBindingOnOneOrTwoLines)
{
  struct Case
  {
    const char* stored;
    bool show_type;
    const char* title;
    const char* value;
    float height;
    bool value_below; // drawn in the medium font under the title
  };
  // A chord of two inputs is still one line, prettified; three go below the title as stored.
  static constexpr char BUTTON_GLYPH[] = "\xEF\x86\x92";
  const std::string glyph_title = std::string(BUTTON_GLYPH) + " Coin";
  for (const Case& c :
       {Case{"Pad-0/Button0", true, glyph_title.c_str(), "Btn0", 26.0f, false},
        Case{"Pad-0/Button0 & Pad-0/Button1", false, "Coin", "Btn0 + Btn1", 26.0f, false},
        Case{"Pad-0/Button0 & Pad-0/Button1 & Pad-0/Button2", false, "Coin",
             "Pad-0/Button0 & Pad-0/Button1 & Pad-0/Button2", 50.0f, true},
        Case{nullptr, true, glyph_title.c_str(), "-", 26.0f, false}})
  {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    if (c.stored)
      m_settings.SetStringValue(PORT1, "Coin", c.stored);
    else
      m_settings.DeleteValue(PORT1, "Coin");
    float height = 0.0f, padding = 0.0f;
    const TestSupport::PageFunction page = List([&] {
      FullscreenUI::DrawInputBindingSetting(&m_settings, InputBindingInfo::Type::Button, PORT1, "Coin", "Coin",
                                            c.show_type);
      height = ImGui::GetItemRectSize().y;
      padding = ImGui::GetStyle().FramePadding.y;
    });
    DrawPageFrames(page, 2);

    ASSERT_EQ(m_rows.size(), 1u);
    EXPECT_EQ(m_rows[0].kind, ImGuiFullscreen::MenuRowKind::Binding);
    EXPECT_EQ(m_rows[0].title, c.title);
    EXPECT_EQ(m_rows[0].value, c.value);
    EXPECT_FLOAT_EQ(height, ImGuiFullscreen::LayoutScale(c.height) + 2.0f * padding);
    EXPECT_EQ(DrewMediumText(), c.value_below);
  }
}

TEST_F(FullscreenBindingRowTest, ActivatingTheRowStartsACapture)
{
  const TestSupport::PageFunction page = List([&] {
    FullscreenUI::DrawInputBindingSetting(&m_settings, InputBindingInfo::Type::Axis, PORT1, "Steering", "Steering");
  });
  ASSERT_TRUE(ActivateRow(page, "ArcadeControllerPort1/Steering"));
  EXPECT_EQ(s_state.input_binding_type, InputBindingInfo::Type::Axis);
  EXPECT_EQ(s_state.input_binding_section, PORT1);
  EXPECT_EQ(s_state.input_binding_key, "Steering");
  EXPECT_EQ(s_state.input_binding_display_name, "Steering");
  EXPECT_TRUE(InputManager::HasHook());
  EXPECT_FALSE(m_settings.ContainsValue(PORT1, "Steering"));
}

// The prompt took the keyboard and the controller while it waited: once the capture is done, the row
// that began it has them back, and the next press binds it again.
TEST_F(FullscreenBindingRowTest, TheRowTakesTheNextPressAfterACapture)
{
  const TestSupport::PageFunction page = [this] {
    FullscreenUI::RestoreFocusAfterInputBinding();
    ImGuiFullscreen::BeginMenuButtons();
    FullscreenUI::DrawInputBindingSetting(&m_settings, InputBindingInfo::Type::Button, PORT1, "Coin", "Coin");
    FullscreenUI::DrawInputBindingSetting(&m_settings, InputBindingInfo::Type::Button, PORT1, "Start",
                                          "Start");
    ImGuiFullscreen::EndMenuButtons();
    if (s_state.input_binding_type != InputBindingInfo::Type::Unknown)
      FullscreenUI::DrawInputBindingWindow();
  };
  ASSERT_TRUE(ActivateRow(page, "ArcadeControllerPort1/Start"));
  ASSERT_EQ(s_state.input_binding_key, "Start");
  DrawPageFrames(page, 2);
  InputManager::InvokeEvents(BUTTON_B, 1.0f);
  InputManager::InvokeEvents(BUTTON_B, 0.0f);
  ASSERT_EQ(s_state.input_binding_type, InputBindingInfo::Type::Unknown);
  EXPECT_EQ(m_settings.GetStringValue(PORT1, "Start", ""), "Pad-0/Button1");
  DrawPageFrames(page, 2);

  PressPad(page, StandardPadControl::FaceBottom);
  EXPECT_EQ(s_state.input_binding_type, InputBindingInfo::Type::Button);
  EXPECT_EQ(s_state.input_binding_key, "Start");
  FullscreenUI::CancelInputBinding();
}

TEST_F(FullscreenBindingRowTest, RightClickAndTheLeftFaceButtonDeleteTheHoveredRowOnly)
{
  ImVec2 second_row;
  const TestSupport::PageFunction page = List([&] {
    FullscreenUI::DrawInputBindingSetting(&m_settings, InputBindingInfo::Type::Button, PORT1, "Coin", "Coin");
    FullscreenUI::DrawInputBindingSetting(&m_settings, InputBindingInfo::Type::Button, PORT1, "Start", "Start");
    second_row = ImVec2(ImGui::GetItemRectMin().x + 0.5f * ImGui::GetItemRectSize().x,
                        ImGui::GetItemRectMin().y + 0.5f * ImGui::GetItemRectSize().y);
  });
  const auto bind_both = [&] {
    m_settings.SetStringValue(PORT1, "Coin", "Pad-0/Button0");
    m_settings.SetStringValue(PORT1, "Start", "Pad-0/Button1");
    s_state.settings_changed = false;
  };

  // The mouse over the second row: a right-click deletes that one, at once.
  bind_both();
  DrawPageFrames(page, 2);
  Click(page, second_row, 1);
  EXPECT_TRUE(m_settings.ContainsValue(PORT1, "Coin"));
  EXPECT_FALSE(m_settings.ContainsValue(PORT1, "Start"));
  EXPECT_TRUE(s_state.settings_changed);
  EXPECT_EQ(s_state.input_binding_type, InputBindingInfo::Type::Unknown);

  // The gamepad: the focused row (the first, after the focus reset) loses its key, the other keeps it.
  bind_both();
  ImGuiManager::AddMousePositionEvent(-1000.0f, -1000.0f);
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
  PressPad(page, StandardPadControl::DPadDown);
  PressPad(page, StandardPadControl::DPadUp);
  PressPad(page, StandardPadControl::FaceLeft);
  EXPECT_FALSE(m_settings.ContainsValue(PORT1, "Coin"));
  EXPECT_TRUE(m_settings.ContainsValue(PORT1, "Start"));
  EXPECT_TRUE(s_state.settings_changed);
  EXPECT_EQ(s_state.input_binding_type, InputBindingInfo::Type::Unknown);
}

} // namespace
