#include "common/crash_handler.h"
#include "common/ini_settings_interface.h"
#include "common/layered_settings_interface.h"
#include "common/memory_settings_interface.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

class LayeredSettingsTest : public testing::Test
{
protected:
  LayeredSettingsTest()
  {
    m_view.SetLayer(LayeredSettingsInterface::LAYER_GAME, &m_game);
    m_view.SetLayer(LayeredSettingsInterface::LAYER_BASE, &m_base);
  }

  MemorySettingsInterface m_game;
  MemorySettingsInterface m_base;
  LayeredSettingsInterface m_view;
};

TEST(LayeredSettingsEmptyTest, NoLayersHaveNoValues)
{
  LayeredSettingsInterface view;
  s32 value = 7;
  EXPECT_FALSE(view.GetIntValue("S", "K", &value));
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(view.ContainsValue("S", "K"));
  EXPECT_TRUE(view.GetStringList("S", "K").empty());
  EXPECT_TRUE(view.GetKeyValueList("S").empty());
  EXPECT_FALSE(view.IsEmpty());
}

TEST_F(LayeredSettingsTest, FirstLayerWithAConvertibleValueAnswers)
{
  m_game.SetStringValue("S", "K", "abc");
  m_base.SetIntValue("S", "K", 5);
  EXPECT_EQ(m_view.GetIntValue("S", "K", 0), 5);
  EXPECT_EQ(m_view.GetStringValue("S", "K", ""), "abc");

  m_game.SetStringValue("S", "Empty", "");
  m_base.SetStringValue("S", "Empty", "base");
  EXPECT_EQ(m_view.GetStringValue("S", "Empty", "default"), "");

  m_base.SetBoolValue("S", "OnlyBase", true);
  EXPECT_TRUE(m_view.ContainsValue("S", "OnlyBase"));
  EXPECT_TRUE(m_view.GetBoolValue("S", "OnlyBase", false));
}

TEST_F(LayeredSettingsTest, StringListsComeFromOneLayer)
{
  m_base.SetStringList("S", "L", {"b1", "b2"});
  EXPECT_EQ(m_view.GetStringList("S", "L"), (std::vector<std::string>{"b1", "b2"}));
  m_game.SetStringList("S", "L", {"g1"});
  EXPECT_EQ(m_view.GetStringList("S", "L"), std::vector<std::string>{"g1"});
}

TEST(LayeredSettingsMergeTest, KeyValueListsMergeByExactKey)
{
  // INI layers list their pairs in a defined order.
  INISettingsInterface game(""), input(""), base("");
  game.SetKeyValueList("S", {{"A", "1"}, {"A", "1b"}, {"Volume", "g"}});
  input.SetKeyValueList("S", {{"B", "3"}});
  base.SetKeyValueList("S", {{"A", "2"}, {"volume", "b"}});
  LayeredSettingsInterface view;
  view.SetLayer(LayeredSettingsInterface::LAYER_GAME, &game);
  view.SetLayer(LayeredSettingsInterface::LAYER_INPUT, &input);
  view.SetLayer(LayeredSettingsInterface::LAYER_BASE, &base);

  const SettingsInterface::KeyValueList merged = view.GetKeyValueList("S");
  EXPECT_EQ(merged, (SettingsInterface::KeyValueList{
                      {"A", "1"}, {"A", "1b"}, {"Volume", "g"}, {"B", "3"}, {"volume", "b"}}));
}

TEST_F(LayeredSettingsTest, WritingThroughTheViewPanics)
{
  TestSupport::TempDir dir;
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
    {
      CrashHandler::SetWriteDirectory(dir.Path());
      m_view.SetIntValue("S", "K", 1);
    },
    testing::ExitedWithCode(222), "Attempt to call SetIntValue\\(\\) on layered settings interface");
  EXPECT_EXIT(
    {
      CrashHandler::SetWriteDirectory(dir.Path());
      m_view.Save(nullptr);
    },
    testing::ExitedWithCode(222), "Attempting to save layered settings interface");
}

} // namespace
