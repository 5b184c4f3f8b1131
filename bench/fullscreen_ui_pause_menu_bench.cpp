// The fullscreen pause menu's frame against a frame with no window, and the cheat list's frame with
// 200 cheats against 20, over a machine on the BIOS shell on a graphics device without a GPU. The
// cheat list copies the whole list every frame: 200 cheats should cost at most about ten times 20.
#include "core/arcade_database.h"
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/host.h"
#include "core/system.h"

#include "support/cheat_test_game.h"
#include "support/host_achievements.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

namespace {

using FullscreenUI::MainWindowType;
using FullscreenUI::Internal::s_state;

// Cheat i writes to the byte at 0x80100000 + i, so no two cheats share an address: cheat 10 writes
// to 8010000a. A count of 0 gives a document with no cheats, which the two benchmarks without a
// cheat list use.
std::string MakeCheats(u32 count)
{
  std::string xml = "<mamecheat version=\"1\">\n";
  for (u32 i = 0; i < count; i++)
  {
    xml += fmt::format("<cheat desc=\"Cheat {}\"><comment>Sets byte {}</comment><parameter min=\"0\" max=\"99\" "
                       "step=\"1\"/><script state=\"run\"><action>maincpu.pb@{:08x} = param</action></script></cheat>\n",
                       i, i, 0x80100000u + i);
  }
  return xml + "</mamecheat>\n";
}

// Starts a complete machine and interface for one window, warms it up, times its frames and takes
// everything down again, so that no benchmark inherits state from the one before.
void Frame(benchmark::State& state, MainWindowType window, u32 cheats)
{
  TestSupport::TempDir bios_folder, cheats_folder;
  MemorySettingsInterface settings;
  const auto shell = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("system_shell.bin").c_str(), nullptr);
  // The chain stops at the first failure, so the shell is not dereferenced unless it was read.
  // Returning here needs no shut_down(), as no global has been changed yet.
  if (!shell || !FileSystem::WriteBinaryFile(bios_folder.File("shell.bin").c_str(), shell->data(), shell->size(),
                                             nullptr) ||
      !FileSystem::WriteStringToFile(cheats_folder.File("cheatbase.xml").c_str(), MakeCheats(cheats), nullptr))
  {
    state.SkipWithError("The BIOS shell or the cheat file could not be written.");
    return;
  }
  EmuFolders::Bios = bios_folder.Path();
  EmuFolders::Cheats = cheats_folder.Path();
  settings.SetBoolValue("Main", "InhibitScreensaver", false);
  settings.SetStringValue("GPU", "Renderer", "Software");
  Host::Internal::SetBaseSettingsLayer(&settings);
  TestSupport::CheatTestGame::InstallLookups();

  // Shared by the failed start and the normal end, so it also runs when start-up stopped halfway.
  // The interface goes before the machine it shows, and tasks posted during the shutdown run
  // before the CPU thread's state is taken down. The settings layer is detached here because
  // `settings` is a local that dies with Frame.
  const auto shut_down = [] {
    FullscreenUI::Shutdown();
    System::ShutdownSystem(false);
    TestSupport::RunPostedEmuThreadTasks();
    System::CPUThreadShutdown();
    System::ProcessShutdown();
    ArcadeDatabase::InstallBootLookups({});
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Bios.clear();
    EmuFolders::Cheats.clear();
  };
  TestSupport::ImGuiTestFrame frame;
  TestSupport::ImGuiTestFrame::Options options;
  options.api = RenderAPI::None;
  Error error;
  // Each step builds on the one before, and the first failure skips the rest.
  // FullscreenUI::Initialize comes last and takes no Error, so if it alone fails the description
  // is empty and the fixed text below is reported.
  if (!System::ProcessStartup(&error) || !System::CPUThreadInitialize(&error) || !frame.Create(options, &error) ||
      !System::BootSystem(SystemBootParameters(), &error) || !FullscreenUI::Initialize())
  {
    state.SkipWithError(error.GetDescription().empty() ? "The machine or the interface did not start." :
                                                         error.GetDescription().c_str());
    shut_down();
    return;
  }
  const ArcadeDatabase::GameEntry game = TestSupport::CheatTestGame::MakeEntry();
  // The machine was booted without a game, so the test set is attached afterwards, before the
  // window is chosen.
  System::UpdateRunningGame("/roms/cheattest.zip", nullptr, false, &game);
  System::PauseSystem(true);
  s_state.current_main_window = window;

  // ImGui::Render closes the frame and makes its draw data, so the interface has to submit its
  // windows first. Work that the interface posts to the emulation thread is run at the end of the
  // frame and counts towards its time.
  const auto one_frame = [&frame] {
    FullscreenUI::Render();
    ImGui::Render();
    frame.StepFrame(1.0 / 60.0);
    TestSupport::RunPostedEmuThreadTasks();
  };
  // Sixty untimed frames, one second at the step above, keep the one-off work of a window's first
  // frames out of the result.
  for (int i = 0; i < 60; i++)
    one_frame();
  for (auto _ : state)
    one_frame();

  shut_down();
}

// The baseline: what the other three take beyond this is the cost of their window.
BENCHMARK_CAPTURE(Frame, no_window, MainWindowType::None, 0);
BENCHMARK_CAPTURE(Frame, pause_menu, MainWindowType::PauseMenu, 0);
BENCHMARK_CAPTURE(Frame, cheat_list_20, MainWindowType::CheatList, 20);
BENCHMARK_CAPTURE(Frame, cheat_list_200, MainWindowType::CheatList, 200);

} // namespace

BENCHMARK_MAIN();
