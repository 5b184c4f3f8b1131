// The fullscreen game list drawn for real on llvmpipe at 1280 x 720 over a library of six sets whose
// covers are plain colours: the grid's tiles at their pitch, the controller moving the highlight, and
// the list view's information panel showing the selected set's cover.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade/game_list.h"
#include "core/arcade/game_list_private.h"
#include "core/emu_folders.h"
#include "core/host.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "core/arcade/arcade_test_util.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using FullscreenUI::MainWindowType;
using FullscreenUI::Internal::s_state;
using TestSupport::CountPixelsNear;

constexpr std::array<u32, 6> COLORS = {TestSupport::RGB(255, 0, 0),   TestSupport::RGB(0, 255, 0),
                                       TestSupport::RGB(0, 0, 255),   TestSupport::RGB(255, 255, 0),
                                       TestSupport::RGB(255, 0, 255), TestSupport::RGB(0, 255, 255)};

u32 ToRGB(const ImVec4& c)
{
  return TestSupport::RGB(static_cast<u8>(c.x * 255.0f + 0.5f), static_cast<u8>(c.y * 255.0f + 0.5f),
                          static_cast<u8>(c.z * 255.0f + 0.5f));
}

class GameListRenderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Arcade::InstallCoreHooks();
    m_settings.SetStringValue("GPU", "Renderer", "OpenGL");
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    EmuFolders::Covers = m_covers.Path();

    std::string games;
    for (size_t i = 0; i < COLORS.size(); i++)
      games += fmt::format("  set{}: {{{}}}\n", i, ArcadeTest::GameFields());
    ASSERT_TRUE(m_database.Load(ArcadeTest::MakeDocument(games)));
    for (size_t i = 0; i < COLORS.size(); i++)
    {
      const Image cover(16, 16, std::vector<u32>(16 * 16, COLORS[i]));
      ASSERT_TRUE(cover.SaveToFileName(m_covers.File(fmt::format("set{}.png", i)).c_str()));
      GameList::Entry entry;
      entry.path = fmt::format("/games/set{}.zip", i);
      entry.serial = fmt::format("set{}", i);
      entry.title = fmt::format("Set {}", static_cast<char>('A' + i));
      const auto lock = GameList::LockEntries();
      GameList::Internal::ReplaceOrAppendEntry(entry);
    }

    Error error;
    ASSERT_TRUE(m_frame.Create({}, &error)) << error.GetDescription();
    ASSERT_TRUE(FullscreenUI::Initialize());
    FullscreenUI::SwitchToGameList();
  }

  void TearDown() override
  {
    FullscreenUI::Shutdown();
    GameList::Internal::ResetForTest();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Covers.clear();
  }

  Image Frame()
  {
    FullscreenUI::Render();
    return m_frame.RenderFrameToImage();
  }

  Image Settle()
  {
    Image image;
    for (int i = 0; i < 20; i++)
      image = Frame();
    return image;
  }

  void PressPad(StandardPadControl control)
  {
    ImGuiManager::AddGamepadEvent(control, true);
    Frame();
    ImGuiManager::AddGamepadEvent(control, false);
    Frame();
  }

  ArcadeTest::DatabaseFixture m_database;
  TestSupport::TempDir m_covers;
  MemorySettingsInterface m_settings;
  TestSupport::ImGuiTestFrame m_frame;
};

TEST_F(GameListRenderTest, GridShowsCoversAtThePitchAndListShowsTheSelectedCover)
{
  // Below the 48-unit heading, five 256-unit columns fill the width; a tile is 236 x 252 with its
  // 206-unit cover 15 in and 10 down, and the next row starts 20 below it.
  const auto tile_x = [](u32 i) { return 256u * (i % 5); };
  const auto tile_y = [](u32 i) { return 48u + 272u * (i / 5); };
  const u32 highlight = ToRGB(ImGuiFullscreen::ColorBackgroundHighlight);
  const auto highlighted_tiles = [&](const Image& image) {
    std::vector<u32> tiles;
    for (u32 i = 0; i < COLORS.size(); i++)
    {
      // The strip between the tile's top and its cover.
      if (CountPixelsNear(image, tile_x(i) + 20, tile_y(i) + 2, tile_x(i) + 216, tile_y(i) + 8, highlight) >
          196u * 4u)
        tiles.push_back(i);
    }
    return tiles;
  };

  Image image = Settle();
  ASSERT_TRUE(image.IsValid());
  ASSERT_EQ(s_state.current_main_window, MainWindowType::GameList);
  for (u32 i = 0; i < COLORS.size(); i++)
  {
    SCOPED_TRACE(i);
    const u32 x = tile_x(i) + 15, y = tile_y(i) + 10;
    EXPECT_GT(CountPixelsNear(image, x + 5, y + 5, x + 201, y + 201, COLORS[i]), 190u * 190u);
  }
  EXPECT_EQ(highlighted_tiles(image), (std::vector<u32>{0}));
  EXPECT_GT(CountPixelsNear(image, 300, 0, 1000, 48, ToRGB(ImGuiFullscreen::ColorPrimary)), 600u * 40u);
  TestSupport::SaveImageIfFailed(image, "fullscreen_game_grid");

  for (int press = 0; press < 3; press++)
    PressPad(StandardPadControl::DPadRight);
  image = Settle();
  EXPECT_EQ(highlighted_tiles(image), (std::vector<u32>{3}));
  TestSupport::SaveImageIfFailed(image, "fullscreen_game_grid_highlight");

  // F1 changes to the list, its first row selected; two downs select the third set.
  ImGuiManager::AddKeyEvent(ImGuiManager::Key::F1, true);
  Frame();
  ImGuiManager::AddKeyEvent(ImGuiManager::Key::F1, false);
  image = Settle();
  EXPECT_EQ(s_state.game_list_view, 1u);
  // The 350-unit cover of the information column, 90 units into the rightmost 530.
  const auto panel_has = [&](const Image& shown, u32 color) {
    return CountPixelsNear(shown, 750 + 90 + 10, 48 + 10, 750 + 90 + 340, 48 + 340, color) > 320u * 320u;
  };
  EXPECT_TRUE(panel_has(image, COLORS[0]));
  TestSupport::SaveImageIfFailed(image, "fullscreen_game_list_first");

  PressPad(StandardPadControl::DPadDown);
  PressPad(StandardPadControl::DPadDown);
  image = Settle();
  EXPECT_TRUE(panel_has(image, COLORS[2]));
  EXPECT_FALSE(panel_has(image, COLORS[0]));
  TestSupport::SaveImageIfFailed(image, "fullscreen_game_list_third");
}

} // namespace
