// The loading screen on a device without a GPU that accepts presents, and the progress callback that
// paces it, on the harness's fake clock.
#include "support/host_achievements.h"
#include "support/host_error_reports.h"
#include "support/imgui_test_frame.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"

#include "core/host_interface_progress_callback.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace {

using TestSupport::ImGuiTestFrame;

// Runs each test in an ImGui frame on a null device that counts presents, so a redraw shows up as
// a higher count. The count starts at zero for each test because the frame is a member of the
// fixture.
class LoadingScreenTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    options.null_device_presents = true;
    Error error;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
  }

  // The mascot's cached texture goes before the device.
  void TearDown() override { ImGuiFullscreen::Shutdown(); }

  // The cast relies on SetUp having created the device with RenderAPI::None.
  static u32 Presents() { return static_cast<TestSupport::NullGPUDevice*>(g_gpu_device.get())->GetPresentCount(); }

  static ImGuiWindow* Window(const char* name) { return ImGui::FindWindowByName(name); }

  // Destroyed after TearDown has run, which is why the fullscreen resources can still be released
  // while the device exists.
  ImGuiTestFrame m_frame;
};

TEST_F(LoadingScreenTest, PresentsItsOwnFrameAndLeavesAFrameOpen)
{
  struct Case
  {
    int min, max, value;
    float height; // of the status box
  };
  const Case cases[] = {
    {0, 200, 50, 90.0f},  // bar and count
    {0, 1, 0, 90.0f},     // an empty bar
    {-1, -1, -1, 55.0f},  // the status line alone
  };
  for (const Case& c : cases)
  {
    // The count runs on through the cases, so each one is measured against its own start.
    const u32 before = Presents();
    ImGuiManager::RenderLoadingScreen("Loading...", c.min, c.max, c.value);
    EXPECT_EQ(Presents(), before + 1);
    // The loading screen ends and presents the frame that was open, then must begin another, or
    // the caller's next ImGui calls would fall outside a frame.
    EXPECT_TRUE(GImGui->WithinFrameScope);
    ImGuiWindow* box = Window("LoadingScreen");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Size.x, 400.0f);
    EXPECT_EQ(box->Size.y, c.height) << c.max;
    // Centred below the middle; the logo above it.
    EXPECT_EQ(box->Pos.x + box->Size.x * 0.5f, 640.0f);
    // The top edge is fixed at 460 for both box heights, so a shorter box ends higher up and does
    // not move down.
    EXPECT_EQ(box->Pos.y, 360.0f + 100.0f);
    ASSERT_NE(Window("LoadingScreenLogo"), nullptr);
    EXPECT_LT(Window("LoadingScreenLogo")->Pos.y, box->Pos.y);
  }
}

TEST_F(LoadingScreenTest, CallbackWaitsOneSecondThenRedrawsOnWholePercentsAndTextChanges)
{
  HostInterfaceProgressCallback progress;
  progress.SetProgressRange(200);
  progress.SetProgressValue(10);
  // The fake clock has not moved since the callback was constructed, so neither the range nor the
  // value may draw yet.
  EXPECT_EQ(Presents(), 0u) << "nothing in the first second";

  m_frame.Advance(1.0);
  progress.SetProgressValue(50);
  EXPECT_EQ(Presents(), 1u);
  // 50 / 200 is 25 % and 51 / 200 is 25.5 %, which truncates to the same whole percent, so nothing
  // is presented.
  progress.SetProgressValue(51); // still 25 %
  EXPECT_EQ(Presents(), 1u);
  progress.SetStatusText("Reading");
  EXPECT_EQ(Presents(), 2u);
  // Being cancellable counts as a visible change, like the text, even though the percentage stays
  // the same.
  progress.SetCancellable(true);
  EXPECT_EQ(Presents(), 3u);
  progress.SetProgressValue(51); // no change at all
  progress.SetProgressRange(200);
  EXPECT_EQ(Presents(), 3u);
  progress.SetProgressValue(100);
  EXPECT_EQ(Presents(), 4u);

  // A nested job moves inside its parent's current step; popping it redraws.
  progress.PushState();
  progress.SetProgressRange(4); // 800 with the value at 400: still 50 %
  EXPECT_EQ(progress.GetProgressRange(), 800u);
  EXPECT_EQ(progress.GetProgressValue(), 400u);
  EXPECT_EQ(Presents(), 4u);
  // The nested value is added to the parent's scaled 400. It takes 8 to reach the next whole
  // percent, since 407 / 800 still truncates to 50 %.
  progress.SetProgressValue(8); // 408 / 800: 51 %
  EXPECT_EQ(Presents(), 5u);
  progress.PopState();
  EXPECT_EQ(Presents(), 6u);
}

TEST_F(LoadingScreenTest, ARangeOfZeroIsZeroPercent)
{
  HostInterfaceProgressCallback progress;
  // The waiting second is passed first, so the very next call is free to draw.
  m_frame.Advance(1.0);
  progress.SetProgressRange(0);
  EXPECT_EQ(Presents(), 1u); // the first draw, at 0 %
  // With a range of zero there is nothing to divide by; the percentage stays 0 whatever the value,
  // so no redraw follows.
  progress.SetProgressValue(5);
  EXPECT_EQ(Presents(), 1u);
}

TEST(LoadingScreenWithoutDevice, LogsTheStatus)
{
  TestSupport::LogRecorder log;
  // This test has no fixture and creates no device, so the status goes to the log, with the value
  // ahead of the maximum.
  ImGuiManager::RenderLoadingScreen("Preloading", 0, 10, 3);
  EXPECT_TRUE(log.Contains("Preloading: 3/10"));
}

TEST(HostInterfaceProgressCallbackModal, ErrorsAreReportedAndConfirmationsAsked)
{
  // Empties both records first, so the sizes asserted below count just what this test causes.
  TestSupport::TakeHostErrorReports();
  TestSupport::TakeAchievementsNotifications();
  HostInterfaceProgressCallback progress;
  progress.ModalError("The disc cannot be read.");
  const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "Error");
  EXPECT_EQ(reports[0].message, "The disc cannot be read.");

  TestSupport::SetConfirmMessageAnswer(true);
  EXPECT_TRUE(progress.ModalConfirmation("Go on?"));
  // Puts the answer back to no, so that the yes does not carry over into later tests.
  TestSupport::SetConfirmMessageAnswer(false);
  // The harness records confirmation prompts in the same list as achievements notifications, as
  // the title and the message joined by a bar.
  const std::vector<std::string> asked = TestSupport::TakeAchievementsNotifications();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "ConfirmMessage(Confirm|Go on?)");
}

} // namespace
