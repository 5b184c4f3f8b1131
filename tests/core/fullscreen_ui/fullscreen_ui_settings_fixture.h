// The fullscreen interface started on a device without a GPU, over a small arcade database (game1,
// game2), a base settings layer in memory and a temporary game-settings folder.
#pragma once

#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/emu_folders.h"
#include "core/host.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "core/arcade/arcade_test_util.h"
#include "support/host_achievements.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace TestSupport {

// Builds the surroundings a settings test needs and takes them down again in dependency order. The
// database, game-settings folder and base layer are in place before the interface starts, and the
// interface is shut down before the globals that refer to this object's members are cleared.
class FullscreenSettingsFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Arcade::InstallCoreHooks();
    ASSERT_TRUE(m_database.Load(ArcadeTest::MakeDocument("  game1: {" + ArcadeTest::GameFields() +
                                                         "}\n  game2: {" + ArcadeTest::GameFields() + "}\n")));
    EmuFolders::GameSettings = m_game_settings_folder.Path();
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    TestSupport::ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    Error error;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
    ASSERT_TRUE(FullscreenUI::Initialize());
    // Runs what startup posted, so that a test counting posted tasks later counts only its own.
    TestSupport::RunPostedEmuThreadTasks();
  }

  void TearDown() override
  {
    using FullscreenUI::Internal::s_state;
    FullscreenUI::Shutdown();
    // s_state is global and outlives the fixture: a game left open or a mark left set would carry
    // over into the next test.
    s_state.game_settings_interface.reset();
    s_state.game_settings_entry.reset();
    s_state.settings_changed = false;
    s_state.game_settings_changed = false;
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::GameSettings.clear();
  }

  ArcadeTest::DatabaseFixture m_database;
  TestSupport::TempDir m_game_settings_folder;
  MemorySettingsInterface m_settings;
  TestSupport::ImGuiTestFrame m_frame;
};

} // namespace TestSupport
