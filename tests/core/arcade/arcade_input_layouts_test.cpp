/*
 * Checks the control layout and game port tables built from the arcade database, both from a good
 * document and from one that fails to load. The first lookup builds the tables and later ones
 * reuse them, so each test puts its database in place before asking.
 */
#include "arcade_input_test_util.h"

using namespace ArcadeInput;
using ArcadeTest::ArcadeInputTest;

namespace {

TEST_F(ArcadeInputTest, LayoutLookupsFollowTheAliases)
{
  ArcadeTest::DatabaseFixture db;
  ASSERT_TRUE(db.Load(ArcadeTest::MakeLayoutDatabase()));

  // Several names can share one layout. glpracr2 resolves to glpracr even though the database has
  // an entry of its own for it. Matching is case-sensitive, so SFEX finds nothing.
  const std::pair<const char*, const char*> cases[] = {
    {"sfex", "sfex"},   {"sfex2", "sfex"},       {"fgtlayer", "sfex"}, {"glpracr2", "glpracr"},
    {"gun", "gun"},     {"SFEX", nullptr},       {"", nullptr},        {"soulclbr", nullptr},
  };
  for (const auto& [name, id] : cases)
  {
    const LayoutInfo* layout = FindControlLayout(name);
    EXPECT_EQ(layout ? layout->id : std::string_view("(none)"), id ? id : "(none)") << name;
  }

  const std::span<const LayoutInfo> layouts = GetControlLayouts();
  ASSERT_EQ(layouts.size(), 6u);
  // The tables keep the document's order, which makes sfex 0 and glpracr2 2.
  const LayoutInfo& sfex = layouts[0];
  EXPECT_EQ(sfex.display_name, "EX");
  EXPECT_EQ(sfex.controller_type, 1);
  EXPECT_EQ(sfex.joystick_mode, 2);
  ASSERT_EQ(sfex.control_count, 3u);
  EXPECT_EQ(sfex.controls[2].key, "LeftStickX");
  EXPECT_EQ(sfex.controls[2].kind, 1);
  EXPECT_EQ(sfex.controls[0].display_name, "A");
  EXPECT_TRUE(layouts[2].Controls().empty()); // glpracr2 has no bindings

  const GamePortDefaults* row = FindGamePortDefaults("gungame");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->ports[0].controller_type, 3);
  EXPECT_EQ(row->ports[0].layout, "gun");
  EXPECT_EQ(row->ports[1].joystick_mode, 1);
  // The gungame row lists two ports; the rest stay at type 0.
  EXPECT_EQ(row->ports[2].controller_type, 0);
  const GamePortDefaults* plain = FindGamePortDefaults("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->ports[0].layout.empty());
  EXPECT_EQ(FindGamePortDefaults("GunGame"), nullptr);
}

TEST_F(ArcadeInputTest, FailedDatabaseLeavesTheTablesEmptyForGood)
{
  ArcadeTest::DatabaseFixture db;
  db.WriteDatabase("schemaVersion: 7\n");
  // This first lookup builds the tables from the rejected document and fixes them as empty.
  EXPECT_TRUE(GetControlLayouts().empty());
  EXPECT_EQ(FindControlLayout("sfex"), nullptr);
  EXPECT_EQ(FindGamePortDefaults("gungame"), nullptr);

  // The build is not retried, even once the database could load.
  ArcadeDatabase::Internal::ResetForTest();
  db.WriteDatabase(ArcadeTest::MakeLayoutDatabase());
  EXPECT_EQ(FindControlLayout("sfex"), nullptr);
}

} // namespace
