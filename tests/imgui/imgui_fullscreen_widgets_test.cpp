// The fullscreen toolkit's rows, switches, highlight, navigation bar, tiles and footer legends, driven
// by the keyboard, the mouse and a controller through the input layer, on a device without a GPU.
#define IMGUI_DEFINE_MATH_OPERATORS

#include "support/host_translator.h"
#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"

#include "core/host.h"
#include "core/input_hooks.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_legends.h"
#include "util/imgui_fullscreen_private.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/small_string.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ImGuiFullscreen;
using ImGuiManager::Key;
using TestSupport::CountPixelsNear;
using TestSupport::ImGuiTestFrame;
using TestSupport::RGB;

constexpr double FRAME_TIME = 1.0 / 60.0;

// A run of text as a draw list holds it: the pen position of its first glyph and its colour.
struct DrawnLine
{
  std::string text; // characters above 0x7F as '?'
  float x;
  float y;
  ImU32 color;
};

// Lines of the glyphs of every font of the atlas in the draw list of `window_name`.
std::vector<DrawnLine> DrawnLines(const char* window_name)
{
  std::vector<DrawnLine> lines;
  const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  if (!window)
    return lines;
  TestSupport::GlyphsByTextureCorner glyphs;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
    TestSupport::AddGlyphsByTextureCorner(font, &glyphs);
  float line_y = -1.0f;
  float next_x = 0.0f;
  TestSupport::ForEachDrawnGlyph(window->DrawList, glyphs, [&](const ImFontGlyph& glyph, float x, float y, ImU32 col) {
    // A gap of a blank or two is a space; a wider one (between bar items) starts another run.
    if (lines.empty() || y != line_y || x < next_x - 1.0f || x > next_x + 16.0f)
      lines.push_back({{}, x, y, col});
    else if (x > next_x + 1.0f)
      lines.back().text.push_back(' ');
    lines.back().text.push_back((glyph.Codepoint < 0x80) ? static_cast<char>(glyph.Codepoint) : '?');
    line_y = y;
    next_x = x + glyph.AdvanceX;
  });
  return lines;
}

const DrawnLine* FindLine(const std::vector<DrawnLine>& lines, std::string_view text)
{
  for (const DrawnLine& line : lines)
  {
    if (line.text == text)
      return &line;
  }
  return nullptr;
}

// Vertices of `color` inside a rectangle of the window's draw list.
u32 CountVertices(const char* window_name, ImU32 color, const ImRect& area = ImRect(-1e6f, -1e6f, 1e6f, 1e6f))
{
  const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  u32 count = 0;
  for (const ImDrawVert& vertex : window->DrawList->VtxBuffer)
    count += (vertex.col == color && area.Contains(vertex.pos)) ? 1u : 0u;
  return count;
}

class FullscreenWidgetsTest : public ::testing::Test
{
protected:
  void SetUp() override { InputHooks::InstallCoreHooks(); }

  bool Start(u32 width = 1280, u32 height = 720, RenderAPI api = RenderAPI::None)
  {
    ImGuiTestFrame::Options options;
    options.api = api;
    options.width = width;
    options.height = height;
    Error error;
    if (!m_frame.Create(options, &error))
    {
      if (api == RenderAPI::None)
        ADD_FAILURE() << error.GetDescription();
      else
        m_skip_reason = fmt::format("No device: {}", error.GetDescription());
      return false;
    }
    UpdateLayoutScale();
    if (!ImGuiManager::AddFullscreenFontsIfMissing())
    {
      ADD_FAILURE() << "no fullscreen fonts";
      return false;
    }
    SetTheme(false);
    s_row_highlighted = s_row_highlighted_last_frame = s_highlight_drawn = false;
    QueueResetFocus(FocusResetType::ViewChanged);
    // A mouse position over no item, so that the first move is a move.
    MouseTo(1.0f, static_cast<float>(height) - 1.0f);
    return true;
  }

  // Opens the next frame `seconds` later, which takes the queued input, and draws one fullscreen frame
  // into it (into the open one after Render()). The draw lists stay readable until the next call.
  template<typename F>
  void Frame(F&& body, double seconds = FRAME_TIME)
  {
    if (m_frame_drawn)
      m_frame.StepFrame(seconds);
    BeginLayout();
    body();
    EndLayout();
    m_frame_drawn = true;
  }

  // Draws the last frame on the device and opens the next, which the next Frame() draws into.
  Image Render()
  {
    m_frame_drawn = false;
    return m_frame.RenderFrameToImage(FRAME_TIME);
  }

  // The screen window "rows" covering the display, holding one block of rows.
  template<typename F>
  static void Rows(F&& rows, float y_align = 0.0f, int num_items = 0)
  {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    BeginFullscreenWindow(ImVec2(0.0f, 0.0f), size, "rows", ColorBackground);
    ApplyPendingFocusReset();
    BeginMenuButtons(num_items, y_align);
    rows();
    EndMenuButtons();
    EndFullscreenWindow();
  }

  // A controller button through the input layer: down in the next frame, up in the one after (where a
  // navigation move has landed).
  template<typename F>
  void PressPad(StandardPadControl control, F&& draw_frame)
  {
    InputBindingKey key = {};
    key.kind = InputSourceKind::SDL;
    key.control_type = InputSubtype::Button;
    key.code = static_cast<u32>(control);
    InputManager::InvokeEvents(key, 1.0f, control);
    InputManager::InvokeEvents(key, 0.0f, control);
    draw_frame();
    draw_frame();
  }

  template<typename F>
  void PressKey(Key key, F&& draw_frame)
  {
    ImGuiManager::AddKeyEvent(key, true);
    ImGuiManager::AddKeyEvent(key, false);
    draw_frame();
    draw_frame();
  }

  void MouseTo(float x, float y) { ImGuiManager::AddMousePositionEvent(x, y); }
  void MouseButton(bool down) { ImGuiManager::AddMouseButtonEvent(0, down); }

  ImGuiTestFrame m_frame;
  bool m_frame_drawn = false;
  std::string m_skip_reason;
};

// Row pixels: outer rectangles are the row height plus twice the 10-unit padding, at scale 1.
constexpr float ROW = 50.0f + 20.0f;

// The legends name Enter for "Select": it activates the focused row as Space does, and stays a key of
// the keyboard (the legends keep the keyboard's glyphs).
TEST_F(FullscreenWidgetsTest, EnterActivatesTheFocusedRowAsSpaceDoes)
{
  ASSERT_TRUE(Start());
  int presses = 0;
  const auto draw = [&] {
    Frame([&] {
      Rows([&] {
        if (MenuButton("First", nullptr))
          presses++;
        MenuButton("Second", nullptr);
      });
    });
  };
  draw();
  // The keyboard takes the navigation; the focus ends on the first row either way.
  PressKey(Key::DownArrow, draw);
  PressKey(Key::UpArrow, draw);
  for (const Key key : {Key::Enter, Key::KeypadEnter, Key::Space})
  {
    SCOPED_TRACE(static_cast<int>(key));
    presses = 0;
    PressKey(key, draw);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(IsGamepadNavigation());
  }
}

TEST_F(FullscreenWidgetsTest, DisabledRowsAreSkippedByNavigationNeverPressAndDrawDimmed)
{
  ASSERT_TRUE(Start());
  bool pressed[3] = {};
  ImGuiID ids[3] = {};
  const char* titles[3] = {"First", "Disabled", "Third"};
  const auto draw = [&] {
    Frame([&] {
      Rows([&] {
        for (int i = 0; i < 3; i++)
        {
          pressed[i] |= MenuButton(titles[i], "Summary", i != 1);
          ids[i] = ImGui::GetCurrentWindow()->GetID(titles[i]);
        }
      });
    });
  };
  draw();
  draw();
  EXPECT_EQ(GImGui->NavId, ids[0]);

  // Keyboard and controller both step over the disabled row, and activating reaches only enabled ones.
  PressKey(Key::DownArrow, draw);
  EXPECT_EQ(GImGui->NavId, ids[2]);
  PressPad(StandardPadControl::DPadUp, draw);
  EXPECT_EQ(GImGui->NavId, ids[0]);
  PressPad(StandardPadControl::DPadDown, draw);
  EXPECT_EQ(GImGui->NavId, ids[2]);
  PressPad(StandardPadControl::FaceBottom, draw);
  EXPECT_TRUE(pressed[2]);

  // A mouse click on the disabled row presses nothing.
  pressed[0] = pressed[2] = false;
  MouseTo(400.0f, ROW * 1.5f);
  draw();
  MouseButton(true);
  draw();
  MouseButton(false);
  draw();
  draw();
  EXPECT_FALSE(pressed[0] || pressed[1] || pressed[2]);

  const std::vector<DrawnLine> lines = DrawnLines("rows");
  const DrawnLine* disabled = FindLine(lines, "Disabled");
  const DrawnLine* enabled = FindLine(lines, "Third");
  ASSERT_TRUE(disabled && enabled);
  EXPECT_EQ(disabled->color, ImGui::GetColorU32(ColorDisabled));
  EXPECT_EQ(enabled->color, ImGui::GetColorU32(ColorBackgroundText));
}

TEST_F(FullscreenWidgetsTest, ARowScrolledOutOfViewReturnsFalseAndDrawsNothing)
{
  ASSERT_TRUE(Start());
  struct Result
  {
    bool visible = true;
    bool hovered = true;
    bool pressed = true;
  } enabled_row, disabled_row;
  const auto draw = [&] {
    Frame([&] {
      Rows([&] {
        // Eleven rows reach past the 720-pixel window; the rows after them lie below it.
        for (int i = 0; i < 11; i++)
          MenuButton(fmt::format("Row {}", i).c_str(), nullptr);
        ImVec2 min, max;
        enabled_row.pressed = MenuButtonFrame("Below", true, 50.0f, &enabled_row.visible, &enabled_row.hovered,
                                              &min, &max);
        disabled_row.pressed = MenuButtonFrame("Below disabled", false, 50.0f, &disabled_row.visible,
                                               &disabled_row.hovered, &min, &max);
        MenuButton("Below text", "Summary");
      });
    });
  };
  draw();
  draw();
  EXPECT_FALSE(enabled_row.visible || enabled_row.hovered || enabled_row.pressed);
  EXPECT_FALSE(disabled_row.visible || disabled_row.hovered || disabled_row.pressed);
  const std::vector<DrawnLine> lines = DrawnLines("rows");
  EXPECT_NE(FindLine(lines, "Row 9"), nullptr);
  EXPECT_EQ(FindLine(lines, "Below text"), nullptr);
  EXPECT_EQ(FindLine(lines, "Summary"), nullptr);
}

TEST_F(FullscreenWidgetsTest, SwitchesActOnMouseDownAndTheThreeWaySwitchCycles)
{
  ASSERT_TRUE(Start());
  bool toggle = false;
  bool toggle_pressed = false;
  std::optional<bool> three_way;
  std::vector<std::optional<bool>> seen_when_pressed;
  const auto draw = [&](double seconds = FRAME_TIME) {
    Frame(
      [&] {
        Rows([&] {
          toggle_pressed = ToggleButton("Toggle", "Summary", &toggle);
          if (ThreeWayToggleButton("Three way", "Summary", &three_way))
            seen_when_pressed.push_back(three_way);
        });
      },
      seconds);
  };
  // The track of row `row` and the centre of the white knob on it.
  const float track_right = 1280.0f - 15.0f - 8.0f;
  const auto track_of = [&](int row) {
    return ImRect(ImVec2(track_right - 50.0f, ROW * static_cast<float>(row) + 10.0f),
                  ImVec2(track_right, ROW * static_cast<float>(row + 1) - 10.0f));
  };
  const auto knob_x = [&](int row) {
    const ImRect track = track_of(row);
    float sum = 0.0f;
    u32 count = 0;
    for (const ImDrawVert& vertex : ImGui::FindWindowByName("rows")->DrawList->VtxBuffer)
    {
      if (vertex.col == IM_COL32_WHITE && track.Contains(vertex.pos))
      {
        sum += vertex.pos.x;
        count++;
      }
    }
    return (count > 0) ? (sum / static_cast<float>(count)) : -1.0f;
  };
  // Knob centres at the two ends of the track.
  const float knob_left = track_right - 50.0f + 12.5f;
  const float knob_right = track_right - 12.5f;
  draw();
  EXPECT_NEAR(knob_x(0), knob_left, 1.0f);

  // The bool is flipped in the call that sees the button go down; the knob then slides over 0.08 s.
  MouseTo(400.0f, ROW * 0.5f);
  draw();
  MouseButton(true);
  draw();
  EXPECT_TRUE(toggle_pressed);
  EXPECT_TRUE(toggle);
  MouseButton(false);
  draw(0.04);
  EXPECT_FALSE(toggle_pressed);
  EXPECT_TRUE(toggle);
  EXPECT_NEAR(knob_x(0), (knob_left + knob_right) / 2.0f, 1.0f); // 0.04 s of 0.08 s
  draw(0.1);
  EXPECT_NEAR(knob_x(0), knob_right, 1.0f);

  MouseTo(400.0f, ROW * 1.5f);
  draw();
  for (int i = 0; i < 3; i++)
  {
    MouseButton(true);
    draw();
    MouseButton(false);
    draw();
  }
  EXPECT_EQ(seen_when_pressed, (std::vector<std::optional<bool>>{true, false, std::nullopt}));
  EXPECT_FALSE(three_way.has_value());

  // Not set, the mouse elsewhere and the slide over: a grey track with the knob in its middle.
  MouseTo(400.0f, 600.0f);
  for (int i = 0; i < 10; i++)
    draw();
  EXPECT_GT(
    CountVertices("rows", ImGui::GetColorU32(ImVec4(117 / 255.0f, 117 / 255.0f, 117 / 255.0f, 1.0f)), track_of(1)),
    0u);
  EXPECT_NEAR(knob_x(1), track_of(1).GetCenter().x, 1.0f);
}

TEST_F(FullscreenWidgetsTest, RowsGrowForAtMostTwoSummaryLines)
{
  ASSERT_TRUE(Start());
  // A summary of `lines` wrapped lines at the width a row gives its text.
  const auto summary_of = [](int lines) {
    const float width = 1280.0f - 2.0f * 15.0f;
    std::string text;
    for (int words = 1;; words++)
    {
      text += "word ";
      const float height = g_medium_font->CalcTextSizeA(g_medium_font->FontSize, FLT_MAX, width, text.c_str()).y;
      if (height >= static_cast<float>(lines) * g_medium_font->FontSize)
        return text;
    }
  };
  const std::string summaries[] = {summary_of(1), summary_of(2), summary_of(3)};
  float heights[4] = {};
  Frame([&] {
    Rows([&] {
      for (int i = 0; i < 3; i++)
      {
        const float top = ImGui::GetCursorPosY();
        MenuButton(fmt::format("Row {}", i).c_str(), summaries[i].c_str());
        heights[i] = ImGui::GetCursorPosY() - top;
      }
      const float top = ImGui::GetCursorPosY();
      bool value = false;
      ToggleButton("Switch", summaries[2].c_str(), &value);
      heights[3] = ImGui::GetCursorPosY() - top;
    });
  });
  // Two summary lines, 4 units and the title: 2 x 16 + 4 + 26 = 62 units, plus the padding.
  EXPECT_EQ(heights[0], ROW);
  EXPECT_EQ(heights[1], 62.0f + 20.0f);
  EXPECT_EQ(heights[2], 62.0f + 20.0f);
  EXPECT_EQ(heights[3], 62.0f + 20.0f);
}

TEST_F(FullscreenWidgetsTest, BlockAlignmentAndFloatingButtonAnchors)
{
  ASSERT_TRUE(Start());
  float first_row_top = 0.0f;
  ImVec2 corner_max, corner_pos, centre_min;
  Frame([&] {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    BeginFullscreenWindow(ImVec2(0.0f, 0.0f), size, "rows", ColorBackground);
    BeginMenuButtons(4, 0.5f, 10.0f, 10.0f, 50.0f);
    bool visible, hovered;
    ImVec2 min, max;
    MenuButtonFrame("First", true, 50.0f, &visible, &hovered, &min, &max);
    first_row_top = min.y - 10.0f;
    EndMenuButtons();

    FloatingButton("Corner", -10.0f, -10.0f, -1.0f, -1.0f, 1.0f, 1.0f, true, g_large_font, &corner_pos);
    corner_max = ImGui::GetItemRectMax();
    FloatingButton("Centre", 0.0f, 0.0f, 200.0f, 100.0f, 0.5f, 0.5f);
    centre_min = ImGui::GetItemRectMin();
    EndFullscreenWindow();
  });
  EXPECT_EQ(first_row_top, (720.0f - 300.0f) / 2.0f);
  EXPECT_EQ(corner_max.x, 1270.0f);
  EXPECT_EQ(corner_max.y, 710.0f);
  EXPECT_LT(corner_pos.x, 1270.0f);
  EXPECT_EQ(centre_min.x, 540.0f);
  EXPECT_EQ(centre_min.y, 310.0f);
}

TEST_F(FullscreenWidgetsTest, HighlightSlidesAfterTheDPadAndJumpsWhenTheMouseMoves)
{
  ASSERT_TRUE(Start());
  const auto draw = [&](double seconds = FRAME_TIME) {
    Frame(
      [&] {
        Rows([&] {
          for (int i = 0; i < 5; i++)
            MenuButton(fmt::format("Row {}", i).c_str(), nullptr);
        });
      },
      seconds);
  };
  draw();
  // The first press shows the cursor on the first row, where the highlight starts.
  PressPad(StandardPadControl::DPadUp, [&] { draw(); });
  for (int i = 0; i < 30; i++)
    draw();
  ASSERT_EQ(s_highlight_min.current.y, 0.0f);

  // Down: the row moves in the frame of the press; the highlight slides over a quarter of a second.
  InputBindingKey key = {};
  key.kind = InputSourceKind::SDL;
  key.control_type = InputSubtype::Button;
  key.code = static_cast<u32>(StandardPadControl::DPadDown);
  InputManager::InvokeEvents(key, 1.0f, StandardPadControl::DPadDown);
  InputManager::InvokeEvents(key, 0.0f, StandardPadControl::DPadDown);
  std::map<int, float> tops; // by frame after the retarget
  for (int frame = 0; frame <= 30; frame++)
  {
    draw();
    if (s_highlight_min.target.y == ROW)
      tops.emplace(static_cast<int>(tops.size()), s_highlight_min.current.y);
  }
  ASSERT_EQ(s_highlight_max.target.y, 2.0f * ROW);
  // Frame k of the slide is (k + 1) / 60 s into it.
  EXPECT_GT(tops.at(0), 0.0f);
  EXPECT_LT(tops.at(0), ROW * 0.3f);
  EXPECT_GT(tops.at(5), ROW * 0.6f); // 0.1 s
  EXPECT_LT(tops.at(5), ROW * 0.8f);
  EXPECT_LT(tops.at(11), ROW); // 0.2 s: still sliding
  EXPECT_LT(tops.at(15), ROW); // 0.267 s
  EXPECT_EQ(tops.at(16), ROW); // 0.283 s: arrived
  EXPECT_EQ(tops.at(25), ROW);

  // Mid-slide, moving the mouse onto a row puts the highlight there at once.
  PressPad(StandardPadControl::DPadDown, [&] { draw(); });
  ASSERT_LT(s_highlight_min.current.y, 2.0f * ROW);
  MouseTo(600.0f, 4.5f * ROW);
  draw();
  EXPECT_TRUE(s_row_highlighted_last_frame);
  EXPECT_EQ(s_highlight_min.current.y, 4.0f * ROW);
  EXPECT_EQ(s_highlight_max.current.y, 5.0f * ROW);
}

TEST_F(FullscreenWidgetsTest, OneHighlightIsDrawnPerFrame)
{
  ASSERT_TRUE(Start());
  // Keyboard focus on the first row, the mouse over the third: both rows are hovered.
  const auto draw = [&] {
    Frame([&] {
      Rows([&] {
        for (int i = 0; i < 4; i++)
          MenuButton(fmt::format("Row {}", i).c_str(), nullptr);
      });
    });
  };
  draw();
  PressKey(Key::UpArrow, draw);
  MouseTo(400.0f, ROW * 2.5f);
  draw();
  const ImU32 fill = ImGui::GetColorU32(ColorBackgroundHighlight);
  // A filled rectangle without rounding is four vertices.
  EXPECT_EQ(CountVertices("rows", fill), 4u);
}

// A dialog over a list: the list's block leaves the highlight to the dialog's focused row, which the
// dialog draws over the list.
TEST_F(FullscreenWidgetsTest, TheHighlightOfADialogIsDrawnInTheDialog)
{
  ASSERT_TRUE(Start());
  bool dialog = false;
  const auto draw = [&] {
    Frame([&] {
      Rows([&] {
        for (int i = 0; i < 4; i++)
          MenuButton(fmt::format("Row {}", i).c_str(), nullptr);
      });
      if (dialog)
      {
        if (!ImGui::IsPopupOpen("dialog"))
          ImGui::OpenPopup("dialog");
        ImGui::SetNextWindowPos(ImVec2(300.0f, 300.0f));
        ImGui::SetNextWindowSize(ImVec2(600.0f, 300.0f));
        if (ImGui::BeginPopupModal("dialog", nullptr, ImGuiWindowFlags_NoTitleBar))
        {
          ApplyPendingFocusReset();
          BeginMenuButtons();
          MenuButton("Option 1", nullptr);
          MenuButton("Option 2", nullptr);
          EndMenuButtons();
          ImGui::EndPopup();
        }
      }
    });
  };
  draw();
  PressKey(Key::DownArrow, draw);
  ASSERT_TRUE(s_row_highlighted_last_frame);

  dialog = true;
  QueueResetFocus(FocusResetType::PopupOpened);
  for (int i = 0; i < 5; i++)
    draw();
  ASSERT_TRUE(s_row_highlighted_last_frame);
  const ImU32 fill = ImGui::GetColorU32(ColorBackgroundHighlight);
  EXPECT_EQ(CountVertices("rows", fill), 0u);
  EXPECT_EQ(CountVertices("dialog", fill), 4u);
}

// Two columns, each a block of rows: the focused row's column draws the highlight behind its rows.
TEST_F(FullscreenWidgetsTest, TheHighlightIsDrawnInTheColumnOfTheFocusedRow)
{
  ASSERT_TRUE(Start());
  ImGuiID right_row = 0;
  ImGuiID columns[2] = {};
  const auto draw = [&] {
    Frame([&] {
      if (BeginColumns(nullptr, 0.0f, true, false))
      {
        ApplyPendingFocusReset();
        for (const auto& [start, end, name] : {std::tuple(0.0f, 640.0f, "left"), std::tuple(640.0f, 0.0f, "right")})
        {
          if (BeginColumn(start, end, name, ColorBackground))
          {
            columns[(start == 0.0f) ? 0 : 1] = ImGui::GetCurrentWindow()->ID;
            BeginMenuButtons();
            for (int i = 0; i < 3; i++)
              MenuButton(fmt::format("{} {}", name, i).c_str(), nullptr);
            if (name == std::string_view("right"))
              right_row = ImGui::GetItemID();
            EndMenuButtons();
          }
          EndColumn();
        }
      }
      EndColumns();
    });
  };
  draw();
  PressPad(StandardPadControl::DPadDown, draw);
  PressPad(StandardPadControl::DPadDown, draw);
  PressPad(StandardPadControl::DPadRight, draw);
  ASSERT_EQ(GImGui->NavId, right_row);
  for (int i = 0; i < 30; i++)
    draw();
  const ImU32 fill = ImGui::GetColorU32(ColorBackgroundHighlight);
  u32 counts[2] = {};
  for (int i = 0; i < 2; i++)
  {
    for (const ImDrawVert& vertex : ImGui::FindWindowByID(columns[i])->DrawList->VtxBuffer)
      counts[i] += (vertex.col == fill) ? 1u : 0u;
  }
  EXPECT_EQ(counts[0], 0u);
  EXPECT_EQ(counts[1], 4u);
}

TEST_F(FullscreenWidgetsTest, TilesAreCentredAndNavigable)
{
  ASSERT_TRUE(Start(1920, 1080));
  ASSERT_EQ(g_layout_scale, 1.5f);
  const char* description = "A description long enough to wrap onto a second line";
  ImVec2 first_tile;
  ImGuiID ids[4] = {};
  const auto draw = [&] {
    Frame([&] {
      if (BeginHorizontalMenu("tiles", ImVec2(0.0f, 0.0f), ImVec2(1920.0f, 1080.0f), 4))
      {
        ApplyPendingFocusReset();
        for (int i = 0; i < 4; i++)
        {
          const std::string title = fmt::format("Tile {}", i);
          HorizontalMenuItem(nullptr, title.c_str(), (i == 0) ? description : nullptr);
          ids[i] = ImGui::GetItemID();
          if (i == 0)
            first_tile = ImGui::GetItemRectMin();
        }
      }
      EndHorizontalMenu();
    });
  };
  draw();
  draw();
  EXPECT_EQ(first_tile.x, 142.5f);
  EXPECT_EQ(first_tile.y, 300.0f);

  // Both description lines start at the left edge of the block, which is centred in the tile.
  const float inner_width = 375.0f - 2.0f * 45.0f;
  const ImVec2 block = g_medium_font->CalcTextSizeA(g_medium_font->FontSize, FLT_MAX, inner_width, description);
  ASSERT_EQ(block.y, 2.0f * g_medium_font->FontSize);
  std::vector<DrawnLine> lines;
  for (const DrawnLine& line : DrawnLines("tiles"))
  {
    if (line.text.find("Tile") == std::string::npos)
      lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u);
  const float block_left = 142.5f + 45.0f + (inner_width - block.x) / 2.0f;
  EXPECT_NEAR(lines[0].x, block_left, 1.0f);
  EXPECT_NEAR(lines[1].x, block_left, 1.0f);
  EXPECT_EQ(lines[1].y - lines[0].y, g_medium_font->FontSize);

  EXPECT_EQ(GImGui->NavId, ids[0]);
  PressPad(StandardPadControl::DPadRight, draw);
  EXPECT_EQ(GImGui->NavId, ids[1]);
}

// A title wider than its tile wraps onto a second line, each line centred; cut, "Resume Last Session"
// lost its end.
TEST_F(FullscreenWidgetsTest, ALongTileTitleWrapsCentred)
{
  ASSERT_TRUE(Start());
  ImRect tile;
  Frame([&] {
    if (BeginHorizontalMenu("tiles", ImVec2(0.0f, 0.0f), ImVec2(1280.0f, 720.0f), 1))
    {
      HorizontalMenuItem(nullptr, "Resume Last Session", nullptr);
      tile = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    EndHorizontalMenu();
  });
  const float inner = 250.0f - 2.0f * 30.0f;
  ASSERT_GT(g_large_font->CalcTextSizeA(g_large_font->FontSize, FLT_MAX, 0.0f, "Resume Last Session").x, inner);
  const std::vector<DrawnLine> lines = DrawnLines("tiles");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Resume Last");
  EXPECT_EQ(lines[1].text, "Session");
  EXPECT_EQ(lines[1].y - lines[0].y, g_large_font->FontSize);
  for (const DrawnLine& line : lines)
  {
    const float width =
      g_large_font->CalcTextSizeA(g_large_font->FontSize, FLT_MAX, 0.0f, line.text.c_str()).x;
    EXPECT_NEAR(line.x, tile.Min.x + 30.0f + (inner - width) * 0.5f, 1.0f) << line.text;
  }
}

TEST_F(FullscreenWidgetsTest, BarItemsAreReachedByTheMouseOnly)
{
  ASSERT_TRUE(Start());
  bool back = false, disabled = false, tab = false, row = false;
  ImGuiID row_id = 0;
  ImRect tab_rect;
  const auto draw = [&] {
    Frame([&] {
      BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImVec2(1280.0f, 720.0f), "screen", ColorBackground);
      ApplyPendingFocusReset();
      BeginNavBar();
      back |= NavButton("Back", true);
      NavTitle("Title");
      disabled |= NavButton("Off", false, false);
      tab |= NavTabButton("tab", nullptr, false);
      tab_rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      EndNavBar();
      ImGui::NewLine();
      BeginMenuButtons();
      row |= MenuButton("Row", nullptr);
      row_id = ImGui::GetItemID();
      EndMenuButtons();
      EndFullscreenWindow();
    });
  };
  draw();
  draw();
  EXPECT_EQ(GImGui->NavId, row_id);
  for (const StandardPadControl control :
       {StandardPadControl::DPadUp, StandardPadControl::DPadLeft, StandardPadControl::DPadRight})
  {
    PressPad(control, draw);
    EXPECT_EQ(GImGui->NavId, row_id);
  }
  EXPECT_FALSE(back || disabled || tab || row);

  const std::vector<DrawnLine> lines = DrawnLines("screen");
  const DrawnLine* off = FindLine(lines, "Off");
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->color, ImGui::GetColorU32(ColorPrimaryLight));
  const DrawnLine* back_line = FindLine(lines, "Back");
  ASSERT_NE(back_line, nullptr);
  EXPECT_EQ(back_line->color, ImGui::GetColorU32(ColorPrimaryText));

  // A click on the disabled button does nothing; the icon tab without a texture still takes one.
  const auto click = [&](float x, float y) {
    MouseTo(x, y);
    draw();
    MouseButton(true);
    draw();
    MouseButton(false);
    draw();
  };
  click(off->x + 5.0f, off->y + 5.0f);
  EXPECT_FALSE(disabled);
  click(tab_rect.GetCenter().x, tab_rect.GetCenter().y);
  EXPECT_TRUE(tab);
  EXPECT_GT(CountVertices("screen", ImGui::GetColorU32(ColorPrimaryLight), tab_rect), 0u);
}

// The leaderboard's two tabs: half the window each, touching, the active one underlined and its text in
// the caller's colour.
TEST_F(FullscreenWidgetsTest, UnderlinedChoicesShareALineAndMarkTheActiveOne)
{
  ASSERT_TRUE(Start());
  const ImVec4 heading(1.0f, 0.5f, 0.0f, 1.0f);
  ImRect rects[2];
  Frame([&] {
    BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImVec2(1280.0f, 720.0f), "screen", ColorBackground);
    BeginNavBar();
    for (int i = 0; i < 2; i++)
    {
      SelectableMenuButton((i == 0) ? "Nearby" : "Best", i == 0, true, 640.0f, 50.0f, heading, g_large_font);
      rects[i] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    EndNavBar();
    EndFullscreenWindow();
  });
  EXPECT_EQ(rects[0].Max.x, 640.0f);
  EXPECT_EQ(rects[1].Min.x, 640.0f);
  EXPECT_EQ(rects[1].Min.y, rects[0].Min.y);

  const std::vector<DrawnLine> lines = DrawnLines("screen");
  const DrawnLine* nearby = FindLine(lines, "Nearby");
  const DrawnLine* best = FindLine(lines, "Best");
  ASSERT_TRUE(nearby && best);
  EXPECT_EQ(nearby->color, ImGui::GetColorU32(heading));
  EXPECT_EQ(best->color, ImGui::GetColorU32(ColorDisabled));
  // The underline: the bottom two pixels, in the disabled-text colour, from end to end of the active
  // one only.
  const ImU32 line = ImGui::GetColorU32(ColorDisabled);
  float left = FLT_MAX, right = -FLT_MAX;
  for (const ImDrawVert& vertex : ImGui::FindWindowByName("screen")->DrawList->VtxBuffer)
  {
    if (vertex.col == line && vertex.pos.y > rects[0].Max.y - 4.0f && vertex.pos.y < rects[0].Max.y + 1.0f)
    {
      left = std::min(left, vertex.pos.x);
      right = std::max(right, vertex.pos.x);
    }
  }
  EXPECT_NEAR(left, rects[0].Min.x, 1.0f);
  EXPECT_NEAR(right, rects[0].Max.x, 1.0f);
}

TEST_F(FullscreenWidgetsTest, ShadowedTextDrawsItsShadowEvenWhenTransparent)
{
  ASSERT_TRUE(Start());
  constexpr ImU32 RED = IM_COL32(255, 0, 0, 255);
  for (const bool light : {false, true})
  {
    SetTheme(light);
    const ImU32 shadow = light ? IM_COL32(255, 255, 255, 100) : IM_COL32(0, 0, 0, 100);
    // Vertices by line: shadow and text of the transparent line, of the opaque one, and anything of
    // the empty one.
    u32 shadow_only[2] = {}, both[2] = {}, empty = 0;
    Frame([&] {
      ImDrawList* dl = ImGui::GetForegroundDrawList();
      const int before = dl->VtxBuffer.Size;
      DrawShadowedText(dl, g_large_font, ImVec2(100.0f, 100.0f), RED & ~IM_COL32_A_MASK, "Shadow");
      DrawShadowedText(dl, g_large_font, ImVec2(100.0f, 200.0f), RED, "Both");
      const char* text = "Skipped";
      DrawShadowedText(dl, g_large_font, ImVec2(100.0f, 300.0f), RED, text, text);
      for (int i = before; i < dl->VtxBuffer.Size; i++)
      {
        const ImDrawVert& v = dl->VtxBuffer[i];
        u32* counts = (v.pos.y < 150.0f) ? shadow_only : (v.pos.y < 250.0f) ? both : nullptr;
        if (!counts)
          empty++;
        else
          counts[(v.col == shadow) ? 0 : 1]++;
      }
    });
    EXPECT_GT(shadow_only[0], 0u) << light;
    EXPECT_EQ(shadow_only[1], 0u) << light;
    EXPECT_EQ(both[0], both[1]) << light;
    EXPECT_GT(both[1], 0u) << light;
    EXPECT_EQ(empty, 0u) << light;
  }
  SetTheme(false);
}

// --- Footer legends -------------------------------------------------------------------------------

std::string Utf8(std::initializer_list<char32_t> code_points)
{
  std::string out;
  for (const char32_t cp : code_points)
  {
    char buffer[5];
    out += ImTextCharToUtf8(buffer, static_cast<unsigned int>(cp));
  }
  return out;
}

struct LegendCase
{
  const char* name;
  void (*format)(SmallStringBase&);
  std::string gamepad;
  std::string keyboard;
};

// The prompt font draws U+23F6 as the up arrow and U+23F7 as the down arrow.
std::vector<LegendCase> LegendCases()
{
  const std::string gap = "    ";
  return {
    {"standard selection", [](SmallStringBase& d) { FullscreenUI::SetStandardSelectionFooterText(d, false); },
     Utf8({0x227F}) + " Change Selection" + gap + Utf8({0x21D3}) + " Select" + gap + Utf8({0x21D2}) + " Cancel",
     Utf8({0x23F6, 0x23F7}) + " Change Selection" + gap + Utf8({0x242E}) + " Select" + gap + Utf8({0x242F}) +
       " Cancel"},
    {"standard selection, back", [](SmallStringBase& d) { FullscreenUI::SetStandardSelectionFooterText(d, true); },
     Utf8({0x227F}) + " Change Selection" + gap + Utf8({0x21D3}) + " Select" + gap + Utf8({0x21D2}) + " Back",
     Utf8({0x23F6, 0x23F7}) + " Change Selection" + gap + Utf8({0x242E}) + " Select" + gap + Utf8({0x242F}) +
       " Back"},
    {"file selector", [](SmallStringBase& d) { FullscreenUI::SetFileSelectorFooterText(d); },
     Utf8({0x227F}) + " Change Selection" + gap + Utf8({0x21D1}) + " Parent Directory" + gap + Utf8({0x21D3}) +
       " Select" + gap + Utf8({0x21D2}) + " Cancel",
     Utf8({0x23F6, 0x23F7}) + " Change Selection" + gap + Utf8({0x242D}) + " Parent Directory" + gap +
       Utf8({0x242E}) + " Select" + gap + Utf8({0x242F}) + " Cancel"},
    {"input dialog", [](SmallStringBase& d) { FullscreenUI::SetInputDialogFooterText(d); },
     Utf8({0x243D}) + " Enter Value" + gap + Utf8({0x21D3}) + " Select" + gap + Utf8({0x21D2}) + " Cancel",
     Utf8({0x243D}) + " Enter Value" + gap + Utf8({0x242E}) + " Select" + gap + Utf8({0x242F}) + " Cancel"},
  };
}

TEST_F(FullscreenWidgetsTest, LegendsFollowTheLastNavigationInput)
{
  ASSERT_TRUE(Start());
  const auto draw = [&] {
    Frame([&] { Rows([&] { MenuButton("Row", nullptr); }); });
  };
  draw();
  SmallString text;
  // Each navigation input switches the glyphs at once; the actions stay.
  for (const bool gamepad : {true, false, true})
  {
    if (gamepad)
      PressPad(StandardPadControl::DPadDown, draw);
    else
      PressKey(Key::DownArrow, draw);
    ASSERT_EQ(IsGamepadNavigation(), gamepad);
    for (const LegendCase& c : LegendCases())
    {
      c.format(text);
      EXPECT_EQ(text.view(), gamepad ? c.gamepad : c.keyboard) << c.name << (gamepad ? ", gamepad" : ", keyboard");
    }
  }
}

TEST_F(FullscreenWidgetsTest, LegendActionsAreTranslatedInTheirContext)
{
  ASSERT_TRUE(Start());
  Host::ClearTranslationCache();
  {
    const TestSupport::ScopedTranslator translator(
      [](std::string_view context, std::string_view msg, char* buffer, size_t size) -> s32 {
        const std::string out = fmt::format("{}:{}", context, msg);
        if (out.size() > size)
          return -1;
        std::memcpy(buffer, out.data(), out.size());
        return static_cast<s32>(out.size());
      });
    SmallString text;
    FullscreenUI::SetInputDialogFooterText(text);
    EXPECT_NE(text.view().find(" FullscreenUI:Enter Value"), std::string_view::npos) << text.view();
    EXPECT_NE(text.view().find(" FullscreenUI:Cancel"), std::string_view::npos) << text.view();
  }
  Host::ClearTranslationCache();
}

// Every glyph of the legends is in the atlas of the fonts they are drawn with.
TEST_F(FullscreenWidgetsTest, EveryLegendGlyphIsInTheAtlas)
{
  ASSERT_TRUE(Start());
  for (ImFont* font : {g_medium_font, g_large_font, ImGuiManager::GetTextFont()})
  {
    for (const LegendCase& c : LegendCases())
    {
      for (const std::string* text : {&c.gamepad, &c.keyboard})
      {
        for (const char* p = text->c_str(); *p;)
        {
          unsigned int cp = 0;
          p += ImTextCharFromUtf8(&cp, p, nullptr);
          if (cp > 0x7F)
          {
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << cp;
          }
        }
      }
    }
  }
}

// --- Drawn by the real device (llvmpipe) --------------------------------------------------------------

u32 ToRGB(const ImVec4& color)
{
  return RGB(static_cast<u8>(color.x * 255.0f + 0.5f), static_cast<u8>(color.y * 255.0f + 0.5f),
             static_cast<u8>(color.z * 255.0f + 0.5f));
}

// Saves the image when the test has failed by the end of the scope.
struct SaveOnFailure
{
  SaveOnFailure(const Image& image_, std::string name_) : image(image_), name(std::move(name_)) {}
  ~SaveOnFailure() { TestSupport::SaveImageIfFailed(image, name); }
  const Image& image;
  std::string name;
};

TEST_F(FullscreenWidgetsTest, TheHighlightIsDrawnBehindTheFocusedRowOnly)
{
  if (!Start(1280, 720, RenderAPI::OpenGL))
    GTEST_SKIP() << m_skip_reason;
  const auto draw = [&] {
    Frame([&] {
      Rows([&] {
        for (int i = 0; i < 5; i++)
          MenuButton(fmt::format("Row {}", i).c_str(), nullptr);
      });
    });
  };
  // The rows right of their titles: highlight or background, by row.
  const auto highlighted_rows = [&](const Image& image) {
    std::vector<int> rows;
    for (int i = 0; i < 5; i++)
    {
      const u32 top = static_cast<u32>(ROW * static_cast<float>(i)) + 15;
      const u32 lit = CountPixelsNear(image, 600, top, 1200, top + 40, ToRGB(ColorBackgroundHighlight), 2);
      const u32 dark = CountPixelsNear(image, 600, top, 1200, top + 40, ToRGB(ColorBackground), 2);
      EXPECT_EQ(lit + dark, 600u * 40u) << "row " << i;
      if (lit == 600u * 40u)
        rows.push_back(i);
    }
    return rows;
  };

  draw();
  PressPad(StandardPadControl::DPadDown, draw);
  draw();
  {
    const Image image = Render();
    ASSERT_TRUE(image.IsValid());
    const SaveOnFailure save(image, "fullscreen_highlight_second_row");
    EXPECT_EQ(highlighted_rows(image), std::vector<int>{1});
  }

  PressPad(StandardPadControl::DPadDown, draw);
  PressPad(StandardPadControl::DPadDown, draw);
  for (int i = 0; i < 30; i++)
    draw();
  const Image image = Render();
  ASSERT_TRUE(image.IsValid());
  const SaveOnFailure save(image, "fullscreen_highlight_fourth_row");
  EXPECT_EQ(highlighted_rows(image), std::vector<int>{3});
}

// The legend drawn where the footer draws it, right-aligned at the bottom: its first glyph is the
// prompt's picture, not the box of a missing glyph.
TEST_F(FullscreenWidgetsTest, AFooterLegendDrawsPromptGlyphs)
{
  if (!Start(1280, 720, RenderAPI::OpenGL))
    GTEST_SKIP() << m_skip_reason;
  PressPad(StandardPadControl::DPadDown, [&] { Frame([] {}); });
  ASSERT_TRUE(IsGamepadNavigation());

  SmallString legend;
  FullscreenUI::SetStandardSelectionFooterText(legend, false);
  // The same text with the first glyph replaced by one the fonts lack.
  std::string missing = Utf8({0x2300}) + std::string(legend.view().substr(3));
  ImFont* font = g_medium_font;
  const float width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, legend.c_str()).x;
  const ImVec2 pos(1280.0f - LayoutScale(20.0f) - width, 720.0f - font->FontSize - LayoutScale(10.0f));
  const u32 glyph_x0 = static_cast<u32>(pos.x), glyph_y0 = static_cast<u32>(pos.y);
  const u32 glyph_x1 = glyph_x0 + static_cast<u32>(font->FindGlyph(0x227F)->AdvanceX) + 1;
  const u32 glyph_y1 = glyph_y0 + static_cast<u32>(font->FontSize) + 1;

  const auto render = [&](const char* text) {
    Frame([&] { ImGui::GetForegroundDrawList()->AddText(font, font->FontSize, pos, IM_COL32_WHITE, text); });
    return Render();
  };
  const Image prompt = render(legend.c_str());
  const Image fallback = render(missing.c_str());
  ASSERT_TRUE(prompt.IsValid() && fallback.IsValid());
  const SaveOnFailure save(prompt, "fullscreen_footer_legend");

  const u32 lit = CountPixelsNear(prompt, glyph_x0, glyph_y0, glyph_x1, glyph_y1, RGB(255, 255, 255), 64);
  EXPECT_GT(lit, 20u);
  u32 differing = 0;
  for (u32 y = glyph_y0; y < glyph_y1; y++)
  {
    for (u32 x = glyph_x0; x < glyph_x1; x++)
      differing += (prompt.GetPixel(x, y) != fallback.GetPixel(x, y)) ? 1u : 0u;
  }
  EXPECT_GT(differing, lit / 4);
  // The action texts follow it.
  EXPECT_GT(CountPixelsNear(prompt, glyph_x1, glyph_y0, 1280, 720, RGB(255, 255, 255), 64), 100u);
}

} // namespace

namespace {

TEST_F(FullscreenWidgetsTest, TheRowRecorderSeesEveryRowItsKindValueAndState)
{
  ASSERT_TRUE(Start());
  std::vector<MenuRowRecord> recorded;
  bool on = true;
  std::optional<bool> unset, off = false;
  const auto rows = [&] {
    Rows([&] {
      MenuHeading("Heading");
      MenuButton("Button", "Summary", false);
      MenuButtonWithoutSummary("Plain");
      ActiveButton("Active", "Right", true);
      MenuButtonWithValue("Value", "Its summary", "Shown");
      ToggleButton("Toggle", nullptr, &on);
      ThreeWayToggleButton("Unset", nullptr, &unset);
      ThreeWayToggleButton("Off", nullptr, &off, false);
      // Far below the window: recorded though not drawn.
      for (int i = 0; i < 12; i++)
        MenuButton(fmt::format("Filler {}", i).c_str(), nullptr);
      RecordMenuRow(MenuRowKind::Binding, "Binding", "", "Keyboard/A", true);
    });
  };

  SetMenuRowRecorder(&recorded);
  Frame(rows);
  SetMenuRowRecorder(nullptr);
  using K = MenuRowKind;
  const std::vector<std::tuple<K, std::string, std::string, std::string, bool>> expected = {
    {K::Heading, "Heading", "", "", false},       {K::Button, "Button", "Summary", "", false},
    {K::Button, "Plain", "", "", true},           {K::Button, "Active", "", "Right", true},
    {K::Value, "Value", "Its summary", "Shown", true}, {K::Toggle, "Toggle", "", "true", true},
    {K::ThreeWayToggle, "Unset", "", "", true},   {K::ThreeWayToggle, "Off", "", "false", false},
  };
  ASSERT_EQ(recorded.size(), expected.size() + 13);
  for (size_t i = 0; i < expected.size(); i++)
  {
    const MenuRowRecord& r = recorded[i];
    EXPECT_EQ(std::tie(r.kind, r.title, r.summary, r.value, r.enabled), expected[i]) << "row " << i;
  }
  EXPECT_EQ(recorded[expected.size() + 11].title, "Filler 11");
  EXPECT_EQ(recorded.back().kind, MenuRowKind::Binding);
  EXPECT_EQ(recorded.back().value, "Keyboard/A");

  // Without a recorder the rows append nothing anywhere.
  const std::vector<MenuRowRecord> before = recorded;
  Frame(rows);
  EXPECT_EQ(recorded.size(), before.size());
}

} // namespace
