// Settings pages drawn one frame at a time as the settings window draws them, with the rows each frame
// drew recorded: golden tables of (title, value, enabled), and rows reached and pressed with a
// controller as a user would.
#pragma once

#include "fullscreen_ui_settings_fixture.h"

#include "core/host.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

using PageRows = std::vector<ImGuiFullscreen::MenuRowRecord>;
using PageFunction = std::function<void()>;

// One row of a golden table; headings have an empty value and are disabled.
struct ExpectedRow
{
  std::string title;
  std::string value;
  bool enabled = true;
};

inline std::string DescribeRows(const std::vector<ExpectedRow>& rows)
{
  std::string text;
  for (const ExpectedRow& row : rows)
    text += fmt::format("  {{\"{}\", \"{}\", {}}},\n", row.title, row.value, row.enabled);
  return text;
}

// The rows' (title, value, enabled) against the table, headings included; prints both on a mismatch.
inline ::testing::AssertionResult RowsMatch(const PageRows& rows, std::span<const ExpectedRow> expected)
{
  std::vector<ExpectedRow> actual;
  for (const ImGuiFullscreen::MenuRowRecord& row : rows)
    actual.push_back({row.title, row.value, row.enabled});
  const std::vector<ExpectedRow> wanted(expected.begin(), expected.end());
  bool same = actual.size() == wanted.size();
  for (size_t i = 0; same && i < actual.size(); i++)
  {
    same = actual[i].title == wanted[i].title && actual[i].value == wanted[i].value &&
           actual[i].enabled == wanted[i].enabled;
  }
  if (same)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "rows drawn:\n"
                                       << DescribeRows(actual) << "expected:\n"
                                       << DescribeRows(wanted);
}
inline ::testing::AssertionResult RowsMatch(const PageRows& rows, std::initializer_list<ExpectedRow> expected)
{
  return RowsMatch(rows, std::span<const ExpectedRow>(expected.begin(), expected.size()));
}

// The first row titled `title`, or null.
inline const ImGuiFullscreen::MenuRowRecord* FindRow(const PageRows& rows, std::string_view title)
{
  for (const ImGuiFullscreen::MenuRowRecord& row : rows)
  {
    if (row.title == title)
      return &row;
  }
  return nullptr;
}

class FullscreenPageRowsFixture : public FullscreenSettingsFixture
{
protected:
  static constexpr const char* PAGE_WINDOW = "settings_page";

  // One fullscreen frame: the page in the settings window's page area with the settings lock held,
  // then the frame end (dialogs and their callbacks, outside the lock). The page's rows land in
  // m_rows, the rows of the dialogs drawn at the frame end in m_dialog_rows.
  const PageRows& DrawPage(const PageFunction& page)
  {
    using namespace ImGuiFullscreen;
    m_rows.clear();
    m_dialog_rows.clear();
    m_frame.StepFrame();
    BeginLayout();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The settings window's heading bar above, its legend below.
    const float heading = LayoutScale(LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY) +
                          2.0f * LayoutScale(LAYOUT_MENU_BUTTON_Y_PADDING) + LayoutScale(2.0f);
    if (BeginFullscreenWindow(ImVec2(0.0f, heading),
                              ImVec2(display.x, display.y - heading - LayoutScale(LAYOUT_FOOTER_HEIGHT)), PAGE_WINDOW,
                              ColorBackground, 0.0f, ImVec2(12.0f, 0.0f)))
    {
      ApplyPendingFocusReset();
      SetMenuRowRecorder(&m_rows);
      {
        const auto lock = Host::GetSettingsLock();
        page();
      }
      SetMenuRowRecorder(nullptr);
    }
    EndFullscreenWindow();
    SetMenuRowRecorder(&m_dialog_rows);
    EndLayout();
    SetMenuRowRecorder(nullptr);
    // As the interface's frame ends: a close key seen by this frame is not seen by the next.
    ResetCloseMenuIfNeeded();
    return m_rows;
  }

  void DrawPageFrames(const PageFunction& page, int count)
  {
    for (int i = 0; i < count; i++)
      DrawPage(page);
  }

  // A controller button: down in one frame, up in the next, and a frame for what it started.
  void PressPad(const PageFunction& page, StandardPadControl control)
  {
    ImGuiManager::AddGamepadEvent(control, true);
    DrawPage(page);
    ImGuiManager::AddGamepadEvent(control, false);
    DrawPageFrames(page, 2);
  }

  // Moves the controller focus down the page from its first row to the row titled `title` and presses
  // it; false (nothing pressed) when no enabled row of that title is reached.
  bool ActivateRow(const PageFunction& page, std::string_view title)
  {
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
    DrawPageFrames(page, 2);
    const ImGuiWindow* window = ImGui::FindWindowByName(PAGE_WINDOW);
    if (!window)
      return false;
    const ImGuiID id = ImHashStr(title.data(), title.size(), window->ID);
    for (size_t step = 0; step <= m_rows.size(); step++)
    {
      if (GImGui->NavId == id)
      {
        PressPad(page, StandardPadControl::FaceBottom);
        return true;
      }
      PressPad(page, StandardPadControl::DPadDown);
    }
    return false;
  }

  // Picks the open choice dialog's entry titled `title` with the d-pad and the confirm button; false
  // when the dialog shows no such entry.
  bool ChooseOption(const PageFunction& page, std::string_view title)
  {
    DrawPageFrames(page, 2);
    size_t index = 0;
    while (index < m_dialog_rows.size() && m_dialog_rows[index].title != title)
      index++;
    if (index == m_dialog_rows.size())
      return false;
    PressPad(page, StandardPadControl::DPadDown);
    PressPad(page, StandardPadControl::DPadUp);
    for (size_t i = 0; i < index; i++)
      PressPad(page, StandardPadControl::DPadDown);
    PressPad(page, StandardPadControl::FaceBottom);
    return true;
  }

  void TearDown() override
  {
    ImGuiFullscreen::SetMenuRowRecorder(nullptr);
    FullscreenSettingsFixture::TearDown();
  }

  PageRows m_rows;
  PageRows m_dialog_rows;
};

} // namespace TestSupport
