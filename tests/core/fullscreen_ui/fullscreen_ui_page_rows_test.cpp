// The page-row recorder the settings pages' tests are built on: a page drawn as the window draws it,
// its rows compared with a table and pressed through the controller.
#include "fullscreen_ui_page_rows.h"

#include "core/fullscreen_ui/fullscreen_ui_settings.h"

namespace {

using FullscreenUI::Internal::s_state;

class FullscreenPageRowsTest : public TestSupport::FullscreenPageRowsFixture
{
protected:
  void Page()
  {
    SettingsInterface* si = FullscreenUI::GetEditingSettingsInterface(m_game);
    ImGuiFullscreen::BeginMenuButtons();
    ImGuiFullscreen::MenuHeading("Heading");
    FullscreenUI::DrawToggleSetting(si, "First", "Summary", "Main", "First", true);
    FullscreenUI::DrawToggleSetting(si, "Second", nullptr, "Main", "Second", false, !m_second_disabled);
    FullscreenUI::DrawIntRangeSetting(si, "Number", nullptr, "Main", "Number", 7, 1, 9);
    ImGuiFullscreen::EndMenuButtons();
  }

  TestSupport::PageFunction page = [this] { Page(); };
  bool m_game = false;
  bool m_second_disabled = false;
};

TEST_F(FullscreenPageRowsTest, RowsAreRecordedComparedAndPressed)
{
  DrawPage(page);
  EXPECT_TRUE(TestSupport::RowsMatch(m_rows, {{"Heading", "", false},
                                              {"First", "true"},
                                              {"Second", "false"},
                                              {"Number", "7"}}));
  EXPECT_FALSE(TestSupport::RowsMatch(m_rows, {{"Heading", "", false}, {"First", "false"}}));
  EXPECT_EQ(TestSupport::FindRow(m_rows, "First")->summary, "Summary");
  EXPECT_EQ(TestSupport::FindRow(m_rows, "Missing"), nullptr);

  ASSERT_TRUE(ActivateRow(page, "Second"));
  EXPECT_EQ(m_settings.GetOptionalBoolValue("Main", "Second"), std::optional<bool>(true));
  EXPECT_FALSE(m_settings.ContainsValue("Main", "First"));

  // A disabled row is never reached, so nothing is pressed.
  m_second_disabled = true;
  EXPECT_FALSE(ActivateRow(page, "Second"));
  EXPECT_EQ(m_settings.GetOptionalBoolValue("Main", "Second"), std::optional<bool>(true));

  // In a game's file the rows show the global setting.
  ASSERT_TRUE(FullscreenUI::SwitchToGameSettings("game1", "/roms/game1.zip"));
  m_game = true;
  DrawPage(page);
  EXPECT_TRUE(TestSupport::RowsMatch(m_rows, {{"Heading", "", false},
                                              {"First", ""},
                                              {"Second", "", false},
                                              {"Number", FullscreenUI::GetUseGlobalSettingText()}}));
}

} // namespace
