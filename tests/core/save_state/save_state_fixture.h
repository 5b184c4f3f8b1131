// A booted console machine from the test BIOS shell, with a temporary save-state folder.
#pragma once

#include "core/bus.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/system.h"
#include "support/gpu_frames.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

class SaveStateMachineTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    EmuFolders::Bios = m_bios_folder.Path();
    EmuFolders::SaveStates = m_state_folder.Path();
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    System::LoadSettings(false);
    Error error;
    ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();

    UseBIOSProgram("system_shell.bin");
  }

  // The guest program that the next boot runs as its BIOS.
  void UseBIOSProgram(const char* program)
  {
    const auto bios = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath(program).c_str(), nullptr);
    ASSERT_TRUE(bios.has_value());
    ASSERT_TRUE(FileSystem::WriteBinaryFile(m_bios_folder.File("shell.bin").c_str(), bios->data(), bios->size(),
                                            nullptr));
  }

  void TearDown() override
  {
    System::ShutdownSystem(false);
    System::ProcessShutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Bios.clear();
    EmuFolders::SaveStates.clear();
    System::LoadSettings(false);
  }

  void Boot()
  {
    Error error;
    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
  }

  // Boots and leaves the machine running, no frame run yet.
  void BootRunning()
  {
    Boot();
    System::PauseSystem(false);
    ASSERT_EQ(System::GetState(), System::State::Running);
  }

  // Runs whole frames and stops paused.
  static void RunFrames(u32 frames)
  {
    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(frames, TestSupport::GPUFrames::AtEnd::Pause);
  }

  // A state of the running machine in global slot `slot`, with a screenshot of one colour.
  static void WriteGlobalStateWithScreenshot(s32 slot, u32 colour, u32 width, u32 height)
  {
    SaveStateBuffer buffer;
    Error error;
    ASSERT_TRUE(System::SaveStateToBuffer(&buffer, &error, 0)) << error.GetDescription();
    buffer.screenshot = Image(width, height, std::vector<u32>(width * height, colour));
    std::FILE* fp = std::fopen(System::GetGlobalSaveStateFileName(slot).c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    const bool written =
      System::WriteSaveStateBufferToFile(buffer, fp, &error, SaveStateCompressionMode::Uncompressed);
    std::fclose(fp);
    ASSERT_TRUE(written) << error.GetDescription();
  }

  // Everything a state holds of the machine, as bytes.
  static std::vector<u8> MachineBytes()
  {
    SaveStateBuffer buffer;
    Error error;
    EXPECT_TRUE(System::SaveStateToBuffer(&buffer, &error, 0)) << error.GetDescription();
    return std::vector<u8>(buffer.state_data.data(), buffer.state_data.data() + buffer.state_size);
  }

  // Offset of the first byte that differs, or -1 when equal; for readable failures.
  static s64 FirstDifference(const std::vector<u8>& a, const std::vector<u8>& b)
  {
    const size_t size = std::min(a.size(), b.size());
    for (size_t i = 0; i < size; i++)
    {
      if (a[i] != b[i])
        return static_cast<s64>(i);
    }
    return (a.size() == b.size()) ? -1 : static_cast<s64>(size);
  }

  void SetSetting(const char* section, const char* key, const char* value)
  {
    m_settings.SetStringValue(section, key, value);
    System::LoadSettings(false);
  }

  TestSupport::TempDir m_bios_folder;
  TestSupport::TempDir m_state_folder;
  MemorySettingsInterface m_settings;
};
