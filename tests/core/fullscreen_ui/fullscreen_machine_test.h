// The host of the fullscreen interface's tests over a console machine: the BIOS shell as the BIOS,
// the software renderer, the system core started, and an ImGui frame on a device without a GPU.
#pragma once

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "support/host_achievements.h"
#include "support/host_error_reports.h"
#include "support/host_notifications.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

class FullscreenMachineTest : public ::testing::Test
{
protected:
  // Call with ASSERT_NO_FATAL_FAILURE from SetUp, after any folder the machine reads is set.
  void StartMachineHost()
  {
    const auto shell = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("system_shell.bin").c_str(), nullptr);
    ASSERT_TRUE(shell.has_value());
    ASSERT_TRUE(
      FileSystem::WriteBinaryFile(m_bios_folder.File("shell.bin").c_str(), shell->data(), shell->size(), nullptr));
    EmuFolders::Bios = m_bios_folder.Path();
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    m_settings.SetStringValue("GPU", "Renderer", "Software");
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    Error error;
    ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
    ASSERT_TRUE(System::CPUThreadInitialize(&error));
    TestSupport::ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
  }

  // From TearDown, after the fullscreen interface's shutdown.
  void StopMachineHost()
  {
    System::ShutdownSystem(false);
    Drain();
    System::CPUThreadShutdown();
    System::ProcessShutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Bios.clear();
    System::LoadSettings(false);
  }

  // Runs the posted tasks and forgets what the hosts recorded.
  static void Drain()
  {
    TestSupport::RunPostedEmuThreadTasks();
    TestSupport::TakeHostNotifications();
    TestSupport::TakeAchievementsNotifications();
    TestSupport::TakeHostErrorReports();
  }

  TestSupport::TempDir m_bios_folder;
  MemorySettingsInterface m_settings;
  TestSupport::ImGuiTestFrame m_frame;
};
