// A client against the fake service, with the settings in the base layer and the fullscreen toolkit
// recorded, for the hardcore, save-state, event and badge tests.
#pragma once

#include "achievements_test_discs.h"
#include "fullscreen_recorder.h"

#include "core/achievements/achievements.h"
#include "core/achievements/achievements_private.h"
#include "core/cdrom/cd_image.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/memory_settings_interface.h"
#include "support/fake_achievements_server.h"
#include "support/host_achievements.h"
#include "support/log_recorder.h"
#include "support/osd_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace AchievementsTest {

using Server = TestSupport::FakeAchievementsServer;

inline constexpr const char* FIXTURE_TOKEN = "tok-fixture";

class AchievementsFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_log_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Dev);
    m_saved_settings = g_settings;
    m_saved_cache = EmuFolders::Cache;
    EmuFolders::Cache = m_cache.Path();
    m_settings.SetStringValue("Cheevos", "Host", m_server.Host().c_str());
    m_settings.SetStringValue("Cheevos", "ImageHost", m_server.Host().c_str());
    m_settings.SetBoolValue("Cheevos", "Enabled", true);
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    g_settings.achievements_enabled = true;
    Server::UserDef user;
    user.token = FIXTURE_TOKEN;
    user.display_name = "Ann";
    m_server.AddUser("ann", user);
    SetFullscreenAvailable(true);
    TestSupport::SetConfirmMessageAnswer(false);
    TestSupport::TakeAchievementsNotifications();
  }

  void TearDown() override
  {
    StopClient();
    TestSupport::TakeAchievementsNotifications();
    TakeFullscreenRecord();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Cache = m_saved_cache;
    g_settings = m_saved_settings;
    Log::SetLogLevel(m_saved_log_level);
  }

  // Shuts the client down; the settings re-applied by the tasks it posted keep it down.
  void StopClient()
  {
    m_settings.SetBoolValue("Cheevos", "Enabled", false);
    Achievements::Shutdown();
    TestSupport::RunPostedEmuThreadTasks();
    m_settings.SetBoolValue("Cheevos", "Enabled", true);
    g_settings.achievements_enabled = true;
  }

  // Hardcore wished or not, in both the settings layer and the settings in force.
  void SetChallengeMode(bool enabled)
  {
    m_settings.SetBoolValue("Cheevos", "ChallengeMode", enabled);
    g_settings.achievements_hardcore_mode = enabled;
  }

  void StoreCredentials()
  {
    m_settings.SetStringValue("Cheevos", "Username", "ann");
    m_settings.SetStringValue("Cheevos", "Token", FIXTURE_TOKEN);
  }

  bool Pump(const std::function<bool()>& done) { return TestSupport::PumpUntil(&Achievements::IdleUpdate, done); }

  // Starts the client logged in as ann.
  void StartLoggedIn()
  {
    StoreCredentials();
    ASSERT_TRUE(Achievements::Initialize());
    ASSERT_TRUE(Pump([] { return Achievements::s_state.login_request == nullptr; }));
    ASSERT_NE(RCClient::GetUserInfo(Achievements::s_state.client), nullptr);
  }

  // A disc the service knows as `game`; the image stays open for IdentifyGame.
  std::string AddDisc(Server::GameDef game)
  {
    const std::string disc = MakeDisc(m_discs, "game" + std::to_string(game.id), MakeExe(0x3000, 0x1000 + game.id));
    m_image = CDImage::Open(disc.c_str(), false, nullptr);
    EXPECT_NE(m_image, nullptr);
    m_server.AddGame(Achievements::GetGameHash(m_image.get()), std::move(game));
    return disc;
  }

  // Identifies the disc and waits for its set.
  void LoadDisc(const std::string& disc)
  {
    Achievements::IdentifyGame(disc, m_image.get());
    ASSERT_TRUE(Pump([] { return Achievements::s_state.load_game_request == nullptr; }));
  }

  LOGLEVEL m_saved_log_level = LOGLEVEL::Info;
  Settings m_saved_settings;
  std::string m_saved_cache;
  TestSupport::LogRecorder m_log;
  TestSupport::OSDRecorder m_osd;
  Server m_server;
  MemorySettingsInterface m_settings;
  TestSupport::TempDir m_cache;
  TestSupport::TempDir m_discs;
  std::unique_ptr<CDImage> m_image;
};

} // namespace AchievementsTest
