// On-screen messages posted from many threads while the emulation thread draws frames.
#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"

#include "util/imgui_manager.h"

#include "common/error.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Each thread replaces its own keyed message in order: the box of every thread ends on its last text.
TEST(OSDMessageThreads, EightPostingThreadsKeepTheirOwnOrder)
{
  constexpr int THREADS = 8;
  // Fewer than the 512 posts the queue keeps, so that none is dropped however late a frame comes.
  constexpr int POSTS = 60;

  TestSupport::ImGuiTestFrame frame;
  TestSupport::ImGuiTestFrame::Options options;
  options.api = RenderAPI::None;
  Error error;
  ASSERT_TRUE(frame.Create(options, &error)) << error.GetDescription();

  std::atomic<int> running{THREADS};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++)
  {
    threads.emplace_back([t, &running] {
      for (int n = 0; n < POSTS; n++)
        ImGuiManager::ShowKeyedOSDMessage(fmt::format("t{}", t), fmt::format("t{}-{}", t, n), 60.0f);
      running.fetch_sub(1, std::memory_order_release);
    });
  }
  while (running.load(std::memory_order_acquire) > 0)
  {
    ImGuiManager::RenderOSDMessages();
    frame.StepFrame(0.001);
  }
  for (std::thread& thread : threads)
    thread.join();

  frame.Advance(0.2);
  ImGuiManager::RenderOSDMessages();
  std::vector<std::string> texts;
  for (const auto& line : TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList()))
    texts.push_back(line.text);
  std::sort(texts.begin(), texts.end());
  std::vector<std::string> expected;
  for (int t = 0; t < THREADS; t++)
    expected.push_back(fmt::format("t{}-{}", t, POSTS - 1));
  EXPECT_EQ(texts, expected);
}

} // namespace
