#include "core/achievements.h"
#include "core/achievements_private.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"
#include "support/fake_achievements_server.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

namespace {

using Server = TestSupport::FakeAchievementsServer;

// A machine that boots from ROM alone has no CD image to hash: achievements skip it quietly.
TEST(AchievementsMachineTest, MachineWithoutDiscIsSkippedQuietly)
{
  TestSupport::LogRecorder log;
  Server server;
  Server::UserDef user;
  user.token = "tok-machine";
  server.AddUser("ann", user);

  TestSupport::TempDir bios_folder;
  const auto shell = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("system_shell.bin").c_str(), nullptr);
  ASSERT_TRUE(shell.has_value());
  ASSERT_TRUE(
    FileSystem::WriteBinaryFile(bios_folder.File("shell.bin").c_str(), shell->data(), shell->size(), nullptr));
  EmuFolders::Bios = bios_folder.Path();

  MemorySettingsInterface settings;
  settings.SetBoolValue("Main", "InhibitScreensaver", false);
  settings.SetBoolValue("Cheevos", "Enabled", true);
  settings.SetStringValue("Cheevos", "Host", server.Host().c_str());
  settings.SetStringValue("Cheevos", "Username", "ann");
  settings.SetStringValue("Cheevos", "Token", "tok-machine");
  Host::Internal::SetBaseSettingsLayer(&settings);
  Error error;
  ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
  ASSERT_TRUE(System::CPUThreadInitialize(&error));
  ASSERT_TRUE(Achievements::IsActive());
  ASSERT_TRUE(TestSupport::PumpUntil(&Achievements::IdleUpdate,
                                     [] { return Achievements::s_state.login_request == nullptr; }));
  ASSERT_TRUE(Achievements::IsLoggedInOrLoggingIn());

  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
  Achievements::IdleUpdate();
  EXPECT_FALSE(Achievements::HasActiveGame());
  EXPECT_TRUE(log.Contains("Game path is unchanged.")); // identified, with no CD image
  for (const Server::Request& request : server.Requests())
    EXPECT_EQ(request.api, "login");
  EXPECT_EQ(log.CountContaining("Failed to open temporary CD image"), 0u);
  EXPECT_EQ(log.CountContaining("Failed to read executable from disc"), 0u);

  System::ShutdownSystem(false);
  System::CPUThreadShutdown();
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
  EmuFolders::Bios.clear();
  System::LoadSettings(false);
}

} // namespace
