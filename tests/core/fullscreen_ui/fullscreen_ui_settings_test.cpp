// Entering the fullscreen settings window on the base settings or on one set's file of a small arcade
// database, and the helpers its pages read settings with.
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade_database.h"
#include "core/emu_folders.h"
#include "core/host.h"

#include "util/gpu_device.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include <imgui_internal.h>

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "core/arcade/arcade_test_util.h"
#include "support/host_translator.h"
#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"

#include "fullscreen_ui_settings_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using FullscreenUI::MainWindowType;
using FullscreenUI::SettingsPageId;
using ImGuiManager::Key;
using FullscreenUI::Internal::s_state;

class FullscreenSettingsTest : public TestSupport::FullscreenSettingsFixture
{
protected:
  // Opens the next frame, which takes the queued input, and draws the interface into it.
  void Frame()
  {
    m_frame.StepFrame();
    FullscreenUI::Render();
  }

  void Press(ImGuiManager::Key key)
  {
    ImGuiManager::AddKeyEvent(key, true);
    Frame();
    ImGuiManager::AddKeyEvent(key, false);
    Frame();
  }

  // The pages the next-page key walks through from the current one, back to where it started.
  std::vector<SettingsPageId> WalkTabs(ImGuiManager::Key key)
  {
    std::vector<SettingsPageId> pages;
    const SettingsPageId start = s_state.settings_page;
    for (int i = 0; i < 20; i++)
    {
      Press(key);
      pages.push_back(s_state.settings_page);
      if (s_state.settings_page == start)
        break;
    }
    return pages;
  }

  // The large-font text the window drew in the last frame, spaces left out.
  static std::string Drawn(const char* name)
  {
    std::string text;
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (window && window->WasActive)
    {
      for (const TestSupport::ImGuiDrawnLine& line :
           TestSupport::ReadImGuiDrawListLines(window->DrawList, ImGuiFullscreen::g_large_font))
        text += line.text + "|";
    }
    return text;
  }

};

TEST_F(FullscreenSettingsTest, PerGameSettingsOpenOnADatabaseSet)
{
  // A set the database does not know changes nothing.
  EXPECT_FALSE(FullscreenUI::SwitchToGameSettings("nosuchset", "/roms/nosuchset.zip"));
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);
  EXPECT_EQ(s_state.game_settings_interface, nullptr);

  // The entry names the set as the database spells it; a file is made for it.
  ASSERT_TRUE(FullscreenUI::SwitchToGameSettings("GAME1", "/roms/game1.zip"));
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Settings);
  EXPECT_EQ(s_state.settings_page, FullscreenUI::SettingsPageId::Interface);
  ASSERT_NE(s_state.game_settings_entry, nullptr);
  EXPECT_EQ(s_state.game_settings_entry->serial, "game1");
  EXPECT_EQ(s_state.game_settings_entry->title, "Title");
  EXPECT_EQ(s_state.game_settings_entry->path, "/roms/game1.zip");
  ASSERT_NE(s_state.game_settings_interface, nullptr);
  const INISettingsInterface* game1 = s_state.game_settings_interface.get();

  // A file that cannot be opened: the first set's layer stays.
  std::filesystem::create_directory(m_game_settings_folder.File("game2.ini"));
  EXPECT_FALSE(FullscreenUI::SwitchToGameSettings("game2", "/roms/game2.zip"));
  EXPECT_EQ(s_state.game_settings_interface.get(), game1);
  EXPECT_EQ(s_state.game_settings_entry->serial, "game1");
  for (int i = 0; i < 2; i++)
  {
    FullscreenUI::Render();
    m_frame.StepFrame();
  }
  const ImGuiWindow* dialog = ImGui::FindWindowByName("Error");
  EXPECT_TRUE(dialog && dialog->WasActive);
  ImGuiFullscreen::CloseMessageDialog();
  std::filesystem::remove(m_game_settings_folder.File("game2.ini"));

  // From one set straight to another, closing still returns to where the user came from.
  ASSERT_TRUE(FullscreenUI::SwitchToGameSettings("game2", "/roms/game2.zip"));
  EXPECT_EQ(s_state.game_settings_entry->serial, "game2");
  FullscreenUI::ReturnToPreviousWindow();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);

  // The global settings drop the set's layer.
  FullscreenUI::SwitchToSettings();
  EXPECT_EQ(s_state.game_settings_interface, nullptr);
  EXPECT_EQ(s_state.game_settings_entry, nullptr);
}

TEST_F(FullscreenSettingsTest, PostProcessingStagesComeFromTheGivenSettingsAlone)
{
  struct Case
  {
    const char* stage_count; // null: no key
    size_t expected;
  };
  for (const Case& c : {Case{nullptr, 0}, Case{"0", 0}, Case{"two", 0}, Case{"1", 1}, Case{"2", 1}})
  {
    SCOPED_TRACE(c.stage_count ? c.stage_count : "absent");
    MemorySettingsInterface si;
    if (c.stage_count)
      si.SetStringValue("PostProcessing", "StageCount", c.stage_count);
    si.SetStringValue("PostProcessing/Stage1", "ShaderName", "missing-shader");
    FullscreenUI::PopulatePostProcessingChain(&si);
    ASSERT_EQ(s_state.post_processing_stage_list.size(), c.expected);
    if (c.expected == 1)
    {
      // A shader that does not load keeps its name; a second stage without a section is not listed,
      // as the chain does not load it either.
      EXPECT_EQ(s_state.post_processing_stage_list[0].name, "missing-shader");
      EXPECT_TRUE(s_state.post_processing_stage_list[0].options.empty());
    }
  }

  // A game's own chain hides the base chain.
  m_settings.SetUIntValue("PostProcessing", "StageCount", 2);
  m_settings.SetStringValue("PostProcessing/Stage1", "ShaderName", "base-shader");
  m_settings.SetStringValue("PostProcessing/Stage2", "ShaderName", "base-shader");
  ASSERT_TRUE(FullscreenUI::SwitchToGameSettings("game1", "/roms/game1.zip"));
  s_state.game_settings_interface->SetUIntValue("PostProcessing", "StageCount", 1);
  s_state.game_settings_interface->SetStringValue("PostProcessing/Stage1", "ShaderName", "game-shader");
  FullscreenUI::PopulatePostProcessingChain(s_state.game_settings_interface.get());
  ASSERT_EQ(s_state.post_processing_stage_list.size(), 1u);
  EXPECT_EQ(s_state.post_processing_stage_list[0].name, "game-shader");

  // The global window reads the base chain.
  FullscreenUI::SwitchToSettings();
  EXPECT_EQ(s_state.post_processing_stage_list.size(), 2u);
}

TEST_F(FullscreenSettingsTest, EffectiveSettingFallsBackToTheBaseLayer)
{
  ASSERT_TRUE(FullscreenUI::SwitchToGameSettings("game1", "/roms/game1.zip"));
  INISettingsInterface* game = s_state.game_settings_interface.get();
  MemorySettingsInterface other;
  other.SetStringValue("GPU", "Renderer", "OpenGL");
  const auto effective = [](SettingsInterface* si) {
    return std::string(FullscreenUI::GetEffectiveStringSetting(si, "GPU", "Renderer", "Automatic").view());
  };

  EXPECT_EQ(effective(game), "Automatic");
  m_settings.SetStringValue("GPU", "Renderer", "Vulkan");
  EXPECT_EQ(effective(game), "Vulkan");
  EXPECT_EQ(effective(&m_settings), "Vulkan");
  // An interface other than the edited game's is not read.
  EXPECT_EQ(effective(&other), "Vulkan");
  game->SetStringValue("GPU", "Renderer", "OpenGL");
  EXPECT_EQ(effective(game), "OpenGL");
  EXPECT_EQ(effective(&m_settings), "Vulkan");

  const std::string long_value(70, 'r');
  game->SetStringValue("GPU", "Renderer", long_value.c_str());
  EXPECT_EQ(effective(game), long_value);
}

TEST_F(FullscreenSettingsTest, AdaptersAreListedForTheRenderersAPI)
{
  struct Case
  {
    const char* renderer;
    RenderAPI api;
  };
  for (const Case& c : {Case{"Automatic", RenderAPI::Vulkan}, Case{"software", RenderAPI::Vulkan},
                        Case{"Vulkan", RenderAPI::Vulkan}, Case{"opengl", RenderAPI::OpenGL},
                        Case{"D3D11", RenderAPI::D3D11}, Case{"D3D12", RenderAPI::D3D12},
                        Case{"Glide", RenderAPI::Vulkan}})
  {
    EXPECT_EQ(FullscreenUI::GetRenderAPIForRendererName(c.renderer), c.api) << c.renderer;
  }

  // OpenGL and the Direct3D back ends list no adapters.
  for (const char* renderer : {"OpenGL", "D3D11", "D3D12"})
  {
    s_state.graphics_adapter_list.resize(1);
    m_settings.SetStringValue("GPU", "Renderer", renderer);
    FullscreenUI::SwitchToSettings();
    EXPECT_TRUE(s_state.graphics_adapter_list.empty()) << renderer;
  }
}

// The tabs end inside the heading bar: the last one was cut at the window's edge.
TEST_F(FullscreenSettingsTest, TheTabsFitInsideTheHeadingBar)
{
  FullscreenUI::SwitchToSettings();
  Frame();
  Frame();
  const ImGuiWindow* heading = ImGui::FindWindowByName("settings_category");
  ASSERT_NE(heading, nullptr);
  EXPECT_LE(heading->DC.CursorMaxPos.x, heading->Pos.x + heading->Size.x);
  EXPECT_GE(heading->DC.CursorMaxPos.x, heading->Pos.x + heading->Size.x - ImGuiFullscreen::LayoutScale(2.0f));
}

TEST_F(FullscreenSettingsTest, PageKeysWalkTheTabsOfTheModeAndWrap)
{
  using P = SettingsPageId;
  FullscreenUI::SwitchToSettings();
  Frame();
  EXPECT_EQ(WalkTabs(Key::RightArrow),
            (std::vector<P>{P::GameList, P::Folders, P::Machine, P::Operator, P::Controls, P::Hotkeys, P::Graphics,
                            P::PostProcessing, P::Audio, P::Advanced, P::Interface}));
  Press(Key::GamepadL1);
  EXPECT_EQ(s_state.settings_page, P::Advanced);
  Press(Key::GamepadDpadRight);
  EXPECT_EQ(s_state.settings_page, P::Interface);

  // A game's own file: a page it does not offer gives way to the first at the next frame.
  ASSERT_TRUE(FullscreenUI::SwitchToGameSettings("game1", "/roms/game1.zip"));
  s_state.settings_page = P::Hotkeys;
  Frame();
  EXPECT_EQ(s_state.settings_page, P::Interface);
  const std::vector<P> game_tabs{P::Machine, P::Operator, P::Controls, P::Graphics,
                                 P::PostProcessing, P::Audio, P::Interface};
  EXPECT_EQ(WalkTabs(Key::GamepadR1), game_tabs);
  Press(Key::LeftArrow);
  EXPECT_EQ(s_state.settings_page, P::Audio);

  // A game with system link has its page after the controls; once the database forgets the game, the
  // page goes.
  // Starting the interface pointed the resources folder at the program's own.
  const std::string resources = EmuFolders::Resources;
  EmuFolders::Resources = m_database.Dir().Path();
  ArcadeDatabase::Internal::ResetForTest();
  ASSERT_TRUE(m_database.Load(ArcadeTest::MakeDocument("  game1: {" + ArcadeTest::GameFields() +
                                                       "}\n  game3: {" + ArcadeTest::GameFields() +
                                                       ", supportsSystemLink: true}\n")));
  ASSERT_TRUE(FullscreenUI::SwitchToGameSettings("game3", "/roms/game3.zip"));
  Frame();
  EXPECT_EQ(WalkTabs(Key::RightArrow), (std::vector<P>{P::Machine, P::Operator, P::Controls, P::SystemLink,
                                                       P::Graphics, P::PostProcessing, P::Audio, P::Interface}));
  ArcadeDatabase::Internal::ResetForTest();
  ASSERT_TRUE(m_database.Load(ArcadeTest::MakeDocument("  game1: {" + ArcadeTest::GameFields() + "}\n")));
  EmuFolders::Resources = resources;
  EXPECT_EQ(WalkTabs(Key::RightArrow), game_tabs);

  // With a dialog open the keys belong to it.
  ImGuiFullscreen::OpenChoiceDialog("Pick", false, {{"One", false}, {"Two", false}},
                                    [](int, const std::string&, bool) {});
  Frame();
  Press(Key::RightArrow);
  Press(Key::GamepadR1);
  EXPECT_EQ(s_state.settings_page, P::Interface);
  ImGuiFullscreen::CloseChoiceDialog();
}

TEST_F(FullscreenSettingsTest, HeaderTitlesThePageOrTheGameAndTheBackKeyLeaves)
{
  // A translator that marks what it translated.
  TestSupport::ScopedTranslator translator([](std::string_view, std::string_view msg, char* buffer,
                                              size_t size) -> s32 {
    if (msg.size() + 2 > size)
      return -1;
    buffer[0] = '[';
    std::copy(msg.begin(), msg.end(), buffer + 1);
    buffer[msg.size() + 1] = ']';
    return static_cast<s32>(msg.size() + 2);
  });
  Host::ClearTranslationCache();

  FullscreenUI::SwitchToSettings();
  s_state.settings_page = SettingsPageId::Machine;
  Frame();
  Frame();
  EXPECT_NE(Drawn("settings_category").find("[Machine]"), std::string::npos) << Drawn("settings_category");
  const ImGuiWindow* page = ImGui::FindWindowByName("settings_page_4");
  EXPECT_TRUE(page && page->WasActive);
  // Without a machine the backgrounds are opaque.
  EXPECT_EQ(FullscreenUI::GetSettingsWindowBackgroundAlpha(), 1.0f);

  ASSERT_TRUE(FullscreenUI::SwitchToGameSettings("game1", "/roms/game1.zip"));
  Frame();
  Frame();
  const std::string header = Drawn("settings_category");
  EXPECT_NE(header.find("Title|"), std::string::npos) << header;
  EXPECT_EQ(header.find("[Title]"), std::string::npos) << header;

  // Escape, released while the page has the focus, returns to where the window was opened from.
  Press(Key::Escape);
  Frame();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);
  Host::ClearTranslationCache();
}

} // namespace
