// The devices' debug windows, drawn into a headless ImGui context: their titles, sizes and the text
// each row shows for a known device state.
#include "peripheral_fixture.h"

#include "core/arcade_output.h"
#include "core/cdrom/cdrom.h"
#include "core/gpu/gpu.h"
#include "core/imgui_manager.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/system.h"
#include "core/timers.h"
#include "support/imgui_drawn_text.h"
#include "support/test_gpu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// ImGui hides everything from ## on in the title bar but keeps it in the window's name, so lookups
// need the whole string while the drawn title reads "Arcade Outputs".
constexpr const char* ARCADE_OUTPUTS = "Arcade Outputs##ArcadeOutputOverlay";

class DeviceDebugWindowTest : public PeripheralTest
{
protected:
  void SetUp() override
  {
    PeripheralTest::SetUp();
    Timers::Reset();
    // Becomes the current context when no other is current, so the ImGui calls below and in the
    // tests act on it. A fresh one for each test means that no window is known from an earlier
    // test.
    m_context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // NewFrame needs a display size, and no platform backend is there to supply one. The arcade
    // window's size and position checks depend on these numbers.
    io.DisplaySize = ImVec2(1920, 1080);
    // Without a file name ImGui neither loads nor saves its layout, so window sizes and positions
    // cannot carry over between runs.
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int width, height;
    // Called for its side effect: it builds the font atlas, which NewFrame requires and a renderer
    // backend would normally trigger. The pixels are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }

  void TearDown() override
  {
    ImGui::DestroyContext(m_context);
    // The machine state is global, and several tests leave it at Paused; the GPU test depends on
    // starting with no machine.
    System::SetState(System::State::Shutdown);
    PeripheralTest::TearDown();
  }

  // Draws two frames (ImGui hides a new window for its first); the text is read back from the
  // second frame's draw lists.
  template<typename Draw>
  void DrawFrames(Draw draw)
  {
    for (int frame = 0; frame < 2; frame++)
    {
      ImGui::NewFrame();
      draw();
      // Finishes the frame's draw lists, which stay readable until the next NewFrame. That is why
      // the text can be read after the loop.
      ImGui::Render();
    }
  }

  static std::string DrawnText(const char* title) { return TestSupport::ReadImGuiDrawnText(title).text; }

  // A window that was not created gives 0 by 0, so the size checks fail with a readable value
  // instead of following a null pointer.
  static ImVec2 WindowSize(const char* title)
  {
    const ImGuiWindow* window = ImGui::FindWindowByName(title);
    return window ? window->Size : ImVec2(0, 0);
  }

  ImGuiContext* m_context = nullptr;
};

TEST_F(DeviceDebugWindowTest, TimerStateShowsEachCountersModeAndClockSource)
{
  // Counter 2: sync on, reset at target, IRQ at target and overflow, repeat, SysClk/8.
  Timers::WriteRegister(0x24, 0x0279);
  // 0x1234 is 4660, the decimal form looked for below.
  Timers::WriteRegister(0x28, 0x1234);
  DrawFrames([] { Timers::DrawDebugStateWindow(); });
  const std::string text = DrawnText("Timer State");

  const ImVec2 size = WindowSize("Timer State");
  EXPECT_EQ(size.x, 800.0f);
  EXPECT_EQ(size.y, 115.0f);
  // Cells keep the column widths, so long texts ("Clock Source", "Target Overflow") are cut.
  for (const char* expected : {"Clock Sour", "IRQRepeat", "4660", "PauseOnGate", "@Target", "Target Ov", "SysClk/8",
                               "SysClk", "Disabled", "@Overflow", "Yes", "No"})
  {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
  }
}

TEST_F(DeviceDebugWindowTest, DMAStateShowsEachChannelsControlAndInterrupts)
{
  // Offset 0x28 lies in channel 2's block, as each channel takes 0x10 bytes. The bits set are 0
  // for the direction, 9 for request mode and 24 for busy. Idle and Manual below therefore have to
  // come from the other channels.
  DMA::WriteRegister(0x28, 0x01000201); // GPU: from RAM, request mode, busy
  // Channel n's enable is bit 16 + n, so channel 2 uses bit 18; bit 23 is the master enable.
  DMA::WriteRegister(0x74, 0x00840000); // channel 2's IRQ enabled, master enable
  DrawFrames([] { DMA::DrawDebugStateWindow(); });
  const std::string text = DrawnText("DMA State");

  const ImVec2 size = WindowSize("DMA State");
  EXPECT_EQ(size.x, 850.0f);
  EXPECT_EQ(size.y, 250.0f);
  for (const char* expected : {"2[GPU]", "6[OTC]", "FromRAM Addr+", "ToRAM Addr-", "Request", "Manual", "Busy",
                               "Idle", "Enabled", "Disabled", "No/0/0"})
  {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
  }
}

TEST_F(DeviceDebugWindowTest, MDECStateShowsTheDecoderAndItsStatus)
{
  // The command number sits in the top three bits, here 3. No parameter word is written
  // afterwards, so the decoder stays busy in SetScale, and the remaining count shows 31, one less
  // than the 32 words due.
  MDEC::WriteRegister(0, 0x60000000); // set scale: 32 parameter words follow
  DrawFrames([] { MDEC::DrawDebugStateWindow(); });
  const std::string text = DrawnText("MDEC State");

  const ImVec2 size = WindowSize("MDEC State");
  EXPECT_EQ(size.x, 300.0f);
  EXPECT_EQ(size.y, 350.0f);
  // The decode count runs for the whole process, so other tests' decodes show in it.
  for (const char* expected : {"Blocks Decoded: ", "Data-In FIFO Size: 0 (0 bytes)", "Current State: SetScale",
                               "Command Busy: Yes", "Output Depth: 4-bit", "Current Block: 4",
                               "Parameter Words Remaining: 31"})
  {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
  }
}

TEST_F(DeviceDebugWindowTest, SPUStateShowsStatusVoicesAndReverb)
{
  SPU::Reset();
  // The register counts in units of 8 bytes: 0x0200 * 8 = 0x1000, the actual address shown beside
  // it.
  SPU::WriteRegister(0x1A4, 0x0200);
  SPU::WriteRegister(0x180, 0x2000); // left level 0x4000: 50 %
  SPU::WriteRegister(0x1B0, 0x4000);
  // The window shows this value shifted left by two, 0x1000 giving 0x4000, with the raw value in
  // brackets.
  SPU::WriteRegister(0x1A2, 0x1000);
  // Voices are 0x10 bytes apart, so 0x014 is offset 4 within voice 1. A pitch of 0x1000 means one
  // sample per output sample, shown as 44100.00.
  SPU::WriteRegister(0x014, 0x1000); // voice 1 pitch
  // Sets bits 15, 14, 7, 5 and 0. Bit 7 is the reverb master enable, and bits 5 and 4 read as 2
  // select DMA write. Bit 6, the IRQ enable, stays clear, which is why the IRQ line reads
  // Disabled.
  SPU::WriteRegister(0x1AA, 0xC0A1);
  DrawFrames([] { SPU::DrawDebugStateWindow(); });
  const std::string text = DrawnText("SPU State");

  const ImVec2 size = WindowSize("SPU State");
  EXPECT_EQ(size.x, 800.0f);
  EXPECT_EQ(size.y, 800.0f);
  for (const char* expected :
       {"SPU Enable", "Mute SPU", "DMA Write", "Disabled @ 0x0200 (actual 0x00001000)", "Left: 50%", "Right: 0%",
        "Left Volume: 50%", "Transfer FIFO: 0 halfwords (0 bytes)", "InterpIndex", "44100.00", "Master Enable: Yes",
        "Base Address: 0x00004000 (1000)", "Current Amplitude: Input (0, 0) Output (0, 0)"})
  {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
  }
  SPU::WriteRegister(0x1AA, 0);
  SPU::Shutdown();
}

TEST_F(DeviceDebugWindowTest, CDROMStateShowsDriveAndAudio)
{
  // Nothing is inserted or written after the reset, so the texts below describe the drive's
  // starting state. A volume of 0x80 counts as 100%.
  CDROM::Reset();
  DrawFrames([] { CDROM::DrawDebugWindow(); });
  const std::string text = DrawnText("CDROM State");
  for (const char* expected : {"No media inserted.", "Shell Open: Yes", "Read Raw Sectors: Yes", "Command: None",
                               "Drive: Idle", "Interrupt Enable Register: 0x1F", "Playing: Inactive",
                               "Left Output: Left Channel=80 (100%), Right Channel=00 (0%)",
                               "Audio FIFO Size: 0 frames"})
  {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
  }
}

// A PAL picture on an NTSC console, 320 wide from (64, 16), dithered; drawn only for a machine and
// only when asked for.
TEST_F(DeviceDebugWindowTest, GPUStateShowsStatusAndCRTC)
{
  // The debug pass works on the global g_gpu, so the test device has to be installed there before
  // a machine state is set.
  g_gpu = std::make_unique<TestSupport::TestGPU>();
  ASSERT_TRUE(g_gpu->Initialize(nullptr));
  g_gpu->Reset(true);
  GPU::WriteRegister(4, 0x08000009);                     // 320 wide, PAL
  // X takes the low ten bits and Y starts at bit 10, so the word is 0x05004040 and the window
  // shows (64, 16).
  GPU::WriteRegister(4, 0x05000000 | (16u << 10) | 64u); // display start
  GPU::WriteRegister(0, 0xE1000200);                     // dither
  // Settings are global to the process, so the old crop mode is kept and put back after drawing.
  const DisplayCropMode crop_mode = g_settings.display_crop_mode;
  g_settings.display_crop_mode = DisplayCropMode::Borders;

  // The two cases that must draw nothing come first. ImGui remembers a window once it has been
  // created, so after the positive case FindWindowByName would find it whatever the later frames
  // drew.
  g_settings.debugging_show_gpu_state = true;
  DrawFrames([] { ImGuiManager::RenderDeviceDebugWindows(); });
  EXPECT_EQ(ImGui::FindWindowByName("GPU"), nullptr) << "no machine";
  System::SetState(System::State::Paused);
  g_settings.debugging_show_gpu_state = false;
  DrawFrames([] { ImGuiManager::RenderDeviceDebugWindows(); });
  EXPECT_EQ(ImGui::FindWindowByName("GPU"), nullptr) << "not asked for";
  g_settings.debugging_show_gpu_state = true;
  DrawFrames([] { ImGuiManager::RenderDeviceDebugWindows(); });
  g_settings.debugging_show_gpu_state = false;
  g_settings.display_crop_mode = crop_mode;
  // Reads the draw lists of the last frame, so restoring the settings beforehand does not affect
  // the text.
  const std::string text = DrawnText("GPU");

  // The bracketed 425 in the display total below is 3406 ticks divided by the dot clock divider of
  // 8, rounded down.
  const ImVec2 size = WindowSize("GPU");
  EXPECT_EQ(size.x, 450.0f);
  EXPECT_EQ(size.y, 550.0f);
  // 53,693,175 GPU ticks per second over 3406 ticks per line and 314 lines.
  for (const char* expected :
       {"State: Idle", "Dither: Enabled", "Draw To Displayed Field: Disabled", "PAL Mode: Yes", "DMA Request: No",
        "Clock: PAL-on-NTSC", "Horizontal Frequency: 15.764 KHz", "Vertical Frequency: 50.205 Hz",
        "Dot Clock Divider: 8", "Vertical Interlace: No (even field)", "Color Depth: 15-bit",
        "Start Offset in VRAM: (64, 16)", "Display Total: 3406 (425) horizontal, 314 vertical", "Cropping: Borders"})
  {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
  }
  g_gpu.reset();
}

// Only a running or paused machine draws them, only those the settings ask for, and in a fixed order.
TEST_F(DeviceDebugWindowTest, RenderDrawsTheWindowsTheSettingsAskForWhileAMachineRunsOrIsPaused)
{
  g_gpu = std::make_unique<TestSupport::TestGPU>();
  ASSERT_TRUE(g_gpu->Initialize(nullptr));
  CDROM::Reset();
  SPU::Reset();
  Arcade::Output::Initialize("bam2", "zn1");
  // Turns the outputs themselves off, to show that their debug window depends on its own switch.
  g_settings.arcade_output_enabled = false;
  // Pointers to the settings, so that all the switches can be turned on together and off again at
  // the end.
  bool* const switches[] = {&g_settings.debugging_show_gpu_state,   &g_settings.debugging_show_cdrom_state,
                            &g_settings.debugging_show_timers_state, &g_settings.debugging_show_spu_state,
                            &g_settings.debugging_show_mdec_state,  &g_settings.debugging_show_dma_state,
                            &g_settings.debugging_show_arcade_outputs};
  for (bool* on : switches)
    *on = true;

  for (const System::State state : {System::State::Shutdown, System::State::Starting, System::State::Stopping})
  {
    System::SetState(state);
    DrawFrames([] { ImGuiManager::RenderDeviceDebugWindows(); });
    // Counts all windows in the context. NewFrame creates ImGui's fallback window by itself, so 1
    // means that the debug pass added none.
    EXPECT_EQ(GImGui->Windows.Size, 1) << "only ImGui's own window in state " << static_cast<u32>(state);
  }

  System::SetState(System::State::Running);
  // Held back for one round so that the timers' window is created after the others. This shows
  // that each switch works by itself, and it puts that window last in the list below.
  g_settings.debugging_show_timers_state = false;
  DrawFrames([] { ImGuiManager::RenderDeviceDebugWindows(); });
  EXPECT_EQ(ImGui::FindWindowByName("Timer State"), nullptr) << "not asked for";
  g_settings.debugging_show_timers_state = true;
  System::SetState(System::State::Paused);
  DrawFrames([] { ImGuiManager::RenderDeviceDebugWindows(); });

  // ImGui keeps its windows in display order from back to front, and a newly shown window goes to
  // the front, so the list reflects the order in which they were first drawn.
  std::vector<std::string> order;
  for (const ImGuiWindow* window : GImGui->Windows)
    order.push_back(window->Name);
  // ImGui's own window first; the timers' came last, the frame after the others.
  EXPECT_EQ(order, (std::vector<std::string>{"Debug##Default", "GPU", "CDROM State", "SPU State", "MDEC State",
                                             "DMA State", ARCADE_OUTPUTS, "Timer State"}));

  for (bool* on : switches)
    *on = false;
  Arcade::Output::Shutdown();
  SPU::Shutdown();
  g_gpu.reset();
}

TEST_F(DeviceDebugWindowTest, ArcadeOutputsHeadingNamesTheGameAndSystem)
{
  g_settings.arcade_output_enabled = false;
  struct Case
  {
    const char* game;
    const char* system;
    const char* heading;
  };
  // The system appears in brackets after the game. Without a game name the system is left out too,
  // as the first case shows.
  const Case cases[] = {
    {"", "zn1", "Arcade Outputs"},
    {"bam2", "", "Arcade Outputs - bam2"},
    {"bam2", "zn1", "Arcade Outputs - bam2 [zn1]"},
  };
  for (const Case& c : cases)
  {
    // Runs again for each case without a Shutdown in between, so the new names must replace the
    // old ones.
    Arcade::Output::Initialize(c.game, c.system);
    DrawFrames([] { Arcade::Output::DrawDebugWindow(); });
    // The title bar, the heading, then the empty-list text.
    EXPECT_EQ(DrawnText(ARCADE_OUTPUTS), std::string("\nArcade Outputs\n") + c.heading + "\nNo cabinet outputs observed yet.");
  }
  Arcade::Output::Shutdown();
}

// Drawn by the device pass while a machine exists and the setting asks for it; the window grows
// with the list, within the display.
TEST_F(DeviceDebugWindowTest, ArcadeOutputsListsEveryOutputWithItsCountsAndLastActivation)
{
  g_settings.arcade_output_enabled = false;
  g_settings.debugging_show_arcade_outputs = true;
  // No GPU object is created in this test, so the GPU window's switch has to stay off here.
  System::SetState(System::State::Paused);
  Arcade::Output::Initialize("bam2", "zn1");
  Arcade::Output::SetValue("led0", 0, "");
  // The change from 0 to 1 is what counts as an activation, so led0 shows a time ending in "ms
  // ago". The outputs added later stay at 0 and show "never".
  Arcade::Output::SetValue("led0", 1, "");
  DrawFrames([] { ImGuiManager::RenderDeviceDebugWindows(); });
  EXPECT_EQ(WindowSize(ARCADE_OUTPUTS).x, 470.0f);
  EXPECT_EQ(WindowSize(ARCADE_OUTPUTS).y, 140.0f) << "the smallest height";

  // Adds led1 to led199, which with led0 makes 200 rows.
  for (int i = 1; i < 200; i++)
    Arcade::Output::SetValue("led" + std::to_string(i), 0, "");
  DrawFrames([] { ImGuiManager::RenderDeviceDebugWindows(); });
  // Switched off before the ASSERT below, which leaves the test on failure and would otherwise
  // leave the global setting on.
  g_settings.debugging_show_arcade_outputs = false;

  const ImGuiWindow* window = ImGui::FindWindowByName(ARCADE_OUTPUTS);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Size.y, 1060.0f) << "200 rows need more than the display's height less 20";
  // The window keeps 10 pixels from the right edge of the 1920-wide display and 10 from the top.
  // With a height of 1060 it ends at 1070, leaving 10 below as well.
  EXPECT_EQ(window->Pos.x + window->Size.x, 1910.0f);
  EXPECT_EQ(window->Pos.y, 10.0f);
  const std::string text = DrawnText(ARCADE_OUTPUTS);
  // Finding led40 shows that the taller window really draws more rows; 40 lines of text would not
  // fit in the smallest height of 140.
  for (const char* expected : {"Arcade Outputs - bam2 [zn1]", "Output", "Value", "Changes", "Activations",
                               "Last Active", "led0", " ms ago", "led1", "never", "led40"})
  {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
  }
  Arcade::Output::Shutdown();
}

} // namespace
