// The save-state selector on the booted shell (no serial, no arcade handler: global slots only), on a
// device without a GPU, stepped on the ImGui harness's fake clock.
#include "core/save_state/save_state_fixture.h"

#include "core/hotkeys.h"
#include "core/input_hooks.h"
#include "core/save_state_selector.h"

#include "support/imgui_test_frame.h"
#include "support/osd_recorder.h"

#include "util/imgui_fullscreen.h"

#include <cstdlib>
#include <ctime>
#include <utime.h>

namespace {

using TestSupport::ImGuiTestFrame;

class SaveStateSelectorTest : public SaveStateMachineTest
{
protected:
  void SetUp() override
  {
    setenv("TZ", "UTC", 1);
    tzset();
    SaveStateMachineTest::SetUp();
    ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    Error error;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
    InputHooks::InstallCoreHooks();
    SaveStateSelectorUI::SetCurrentSlot(0, true);
    Boot();
  }

  void TearDown() override
  {
    SaveStateSelectorUI::DestroyTextures();
    SaveStateSelectorUI::ClearList();
    SaveStateSelectorUI::SetCurrentSlot(0, false);
    SaveStateMachineTest::TearDown();
    ImGuiFullscreen::Shutdown();
  }

  // A state of the running machine in global slot `slot` with a solid screenshot, saved at `time`.
  static void WriteGlobalState(s32 slot, u32 colour, u32 width, u32 height, std::time_t time)
  {
    WriteGlobalStateWithScreenshot(slot, colour, width, height);
    const utimbuf times = {time, time};
    ASSERT_EQ(utime(System::GetGlobalSaveStateFileName(slot).c_str(), &times), 0);
  }

  static std::vector<const SaveStateSelectorUI::ListEntry*> Entries()
  {
    size_t count;
    const SaveStateSelectorUI::ListEntry* first = SaveStateSelectorUI::GetListEntries(&count);
    std::vector<const SaveStateSelectorUI::ListEntry*> entries;
    for (size_t i = 0; i < count; i++)
      entries.push_back(first + i);
    return entries;
  }

  // Renders frames of `seconds` each for `total` seconds.
  void RunSelectorFor(double total, double seconds = 0.5)
  {
    for (double t = 0.0; t < total - 1e-6; t += seconds)
    {
      SaveStateSelectorUI::Render();
      m_frame.StepFrame(seconds);
    }
  }

  ImGuiTestFrame m_frame;
};

TEST_F(SaveStateSelectorTest, ListsGlobalSlotsWithPreviewsAndRecyclesThem)
{
  WriteGlobalState(1, TestSupport::RGB(255, 0, 0), 8, 6, 1704112440); // 2024-01-01 12:34 UTC, a Monday
  WriteGlobalState(2, TestSupport::RGB(0, 255, 0), 0, 0, 1704112440); // no screenshot

  SaveStateSelectorUI::Open(7.5f);
  ASSERT_TRUE(SaveStateSelectorUI::IsOpen());
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 10u); // no serial: no game slots; no arcade handler: the global ones
  EXPECT_TRUE(entries[0]->global);
  EXPECT_EQ(entries[0]->slot, 1);
  // The writer stores the running game's title and serial.
  EXPECT_EQ(entries[0]->title, fmt::format("{} ({})", System::GetGameTitle(), System::GetGameSerial()));
  EXPECT_EQ(entries[0]->summary, "Saved at 12:34 on Mon 2024/01/01.");
  EXPECT_EQ(entries[0]->filename, System::GetGlobalSaveStateFileName(1).substr(m_state_folder.Path().size() + 1));
  ASSERT_NE(entries[0]->preview_texture, nullptr);
  EXPECT_EQ(entries[0]->preview_texture->GetWidth(), 8u);
  EXPECT_EQ(entries[1]->preview_texture, nullptr); // the placeholder shows
  EXPECT_EQ(entries[2]->summary, "No save present in this slot.");
  EXPECT_TRUE(entries[2]->filename.empty());

  // Unbound hotkeys: the legend starts with the separator.
  EXPECT_EQ(SaveStateSelectorUI::GetLegendText(0), " - Load");
  EXPECT_EQ(SaveStateSelectorUI::GetLegendText(3), " - Select Next");
  RunSelectorFor(1.0);

  // Every preview goes back to the pool and the window closes; the next Open rebuilds them.
  const size_t pooled = g_gpu_device->GetTexturePoolSize();
  SaveStateSelectorUI::DestroyTextures();
  EXPECT_FALSE(SaveStateSelectorUI::IsOpen());
  // The one preview, and the placeholder too when "no-save.png" was found and only the selector held it.
  EXPECT_GE(g_gpu_device->GetTexturePoolSize(), pooled + 1);
  EXPECT_LE(g_gpu_device->GetTexturePoolSize(), pooled + 2);
  EXPECT_EQ(Entries()[0]->preview_texture, nullptr);
  SaveStateSelectorUI::Open(7.5f);
  EXPECT_NE(Entries()[0]->preview_texture, nullptr);
}

TEST_F(SaveStateSelectorTest, ClosesAfterItsTimeUnlessTheSelectionMoves)
{
  SaveStateSelectorUI::SelectNextSlot(true);
  ASSERT_TRUE(SaveStateSelectorUI::IsOpen());
  EXPECT_EQ(SaveStateSelectorUI::GetCurrentSlot(), 1);
  // A step every five seconds keeps it open.
  for (int i = 0; i < 4; i++)
  {
    RunSelectorFor(5.0);
    ASSERT_TRUE(SaveStateSelectorUI::IsOpen()) << i;
    SaveStateSelectorUI::SelectPreviousSlot(true);
    SaveStateSelectorUI::SelectNextSlot(true);
  }
  RunSelectorFor(7.0);
  EXPECT_TRUE(SaveStateSelectorUI::IsOpen());
  RunSelectorFor(0.5);
  EXPECT_FALSE(SaveStateSelectorUI::IsOpen());
}

TEST_F(SaveStateSelectorTest, StepsWrapBetweenGlobalSlotsAndTheSerialLessGameSlot)
{
  // No serial: past global 10 comes game slot 1, which has no file, so load and save only close.
  SaveStateSelectorUI::SetCurrentSlot(9, true);
  SaveStateSelectorUI::SelectNextSlot(false);
  EXPECT_FALSE(SaveStateSelectorUI::IsOpen());
  EXPECT_EQ(SaveStateSelectorUI::GetCurrentSlot(), 0);
  EXPECT_FALSE(SaveStateSelectorUI::IsCurrentSlotGlobal());
  EXPECT_TRUE(SaveStateSelectorUI::GetCurrentSlotPath().empty());
  TestSupport::OSDRecorder osd;
  SaveStateSelectorUI::Open(7.5f);
  SaveStateSelectorUI::LoadCurrentSlot();
  EXPECT_FALSE(SaveStateSelectorUI::IsOpen());
  SaveStateSelectorUI::SaveCurrentSlot();
  EXPECT_TRUE(osd.TakeMessages().empty());
  SaveStateSelectorUI::SelectPreviousSlot(false);
  EXPECT_EQ(SaveStateSelectorUI::GetCurrentSlot(), 9);
  EXPECT_TRUE(SaveStateSelectorUI::IsCurrentSlotGlobal());
}

TEST_F(SaveStateSelectorTest, LoadsAndSavesTheSelectedSlotWithItsMessages)
{
  TestSupport::OSDRecorder osd;
  SaveStateSelectorUI::SetCurrentSlot(2, true);
  SaveStateSelectorUI::LoadCurrentSlot();
  auto messages = osd.TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].key, "LoadState");
  EXPECT_EQ(messages[0].message, "No save state found in Global Slot 3.");
  EXPECT_EQ(messages[0].duration_seconds, 5.0f);

  SaveStateSelectorUI::Open(7.5f);
  SaveStateSelectorUI::SaveCurrentSlot();
  EXPECT_FALSE(SaveStateSelectorUI::IsOpen());
  EXPECT_TRUE(FileSystem::FileExists(System::GetGlobalSaveStateFileName(3).c_str()));
  osd.TakeMessages(); // the system core's own "State saved" message
  const utimbuf times = {1704112440, 1704112440};
  ASSERT_EQ(utime(System::GetGlobalSaveStateFileName(3).c_str(), &times), 0);
  SaveStateSelectorUI::ShowSlotOSDMessage();
  SaveStateSelectorUI::LoadCurrentSlot();
  messages = osd.TakeMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].key, "ShowSlotOSDMessage");
  EXPECT_EQ(messages[0].message, "Global Save Slot 3 selected (Saved at 12:34 on Mon 2024/01/01.).");
  EXPECT_EQ(messages[0].duration_seconds, 2.5f);
  for (const auto& m : messages)
    EXPECT_NE(m.key, "LoadState") << m.message;
}

} // namespace
