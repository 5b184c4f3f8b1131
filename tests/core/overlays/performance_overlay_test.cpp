// The performance overlay's statistics column on the booted test shell, read back from the glyphs of
// the background draw list, with the pacing figures from a fixed record.
#include "core/save_state/save_state_fixture.h"

#include "core/cpu/cpu_core.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/imgui_overlays.h"

#include "support/fake_media_capture.h"
#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/small_string.h"

#include <cmath>
#include <map>

namespace {

using TestSupport::ImGuiTestFrame;

// Checks what the performance overlay prints by drawing it into ImGui draw lists with no render
// API and turning the glyph quads back into text lines with a colour and a height. A test switches
// on settings, usually boots the shell, edits the pacing record that the overlay reads through a
// pointer, draws one frame and compares the lines. Settings written to m_settings take effect only
// after System::LoadSettings, while some tests change g_settings directly after the boot. The
// global sources, capture object and fullscreen state that tests set are cleared again at the end.
constexpr ImU32 WHITE = IM_COL32(255, 255, 255, 255);
constexpr ImU32 SLOW = IM_COL32(255, 100, 100, 255);
constexpr ImU32 FAST = IM_COL32(100, 255, 100, 255);

struct DrawnLine
{
  std::string text; // UTF-8
  // Colour of the last glyph added, so a line in mixed colours would report only its final one.
  ImU32 color = 0;
  float y = 0.0f;
};

// The lines of `font` (the fixed-width one by default) in a draw list (the background one by default),
// top down, the black shadows left out.
std::vector<DrawnLine> ReadColumn(const ImDrawList* list = nullptr, const ImFont* font = nullptr)
{
  font = font ? font : ImGuiManager::GetFixedFont();
  // A draw list holds textured quads and no characters, so each glyph is recognised by where its
  // image lies in the font texture.
  TestSupport::GlyphsByTextureCorner glyphs;
  TestSupport::AddGlyphsByTextureCorner(font, &glyphs);
  // Keyed by the exact y reported for the glyph: glyphs join a line only if their y is equal, and
  // the map's order makes the result run top down.
  std::map<float, DrawnLine> lines;
  std::map<float, float> next_x;
  TestSupport::ForEachDrawnGlyph(list ? list : ImGui::GetBackgroundDrawList(), glyphs,
                                 [&](const ImFontGlyph& glyph, float x, float y, ImU32 col) {
                                   // The mask drops the alpha byte, so black is skipped at any
                                   // opacity.
                                   if ((col & 0x00FFFFFFu) == 0)
                                     return;
                                   DrawnLine& line = lines[y];
                                   line.y = y;
                                   // emplace leaves an existing entry alone. For the first glyph
                                   // of a line it stores that glyph's own x, so a line never
                                   // begins with blanks.
                                   auto [it, first] = next_x.emplace(y, x);
                                   const float advance = glyph.AdvanceX;
                                   // Blanks leave no quad and are rebuilt from gaps. With an
                                   // advance of 8 and the next glyph expected at 40, one found at
                                   // 48 passes 44 and adds one space; the expectation becomes 48
                                   // and the loop ends. Half an advance of slack absorbs rounding,
                                   // but in a proportional font a narrow blank can vanish.
                                   while (!first && x > it->second + advance * 0.5f)
                                   {
                                     line.text.push_back(' ');
                                     it->second += advance;
                                   }
                                   // Room for the longest UTF-8 sequence, four bytes, and the
                                   // terminator.
                                   char utf8[5];
                                   line.text.append(ImTextCharToUtf8(utf8, glyph.Codepoint));
                                   line.color = col;
                                   // Restarts from the glyph's real position, so rounding errors
                                   // do not add up along the line.
                                   it->second = x + advance;
                                 });
  std::vector<DrawnLine> out;
  for (auto& [y, line] : lines)
    out.push_back(std::move(line));
  return out;
}

class PerformanceOverlayTest : public SaveStateMachineTest
{
protected:
  void SetUp() override
  {
    SaveStateMachineTest::SetUp();
    ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    Error error;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
    m_pacing.fps = 60.0f;
    m_pacing.vps = 60.0f;
    m_pacing.speed = 100.0f;
    m_pacing.target_speed = 1.0f;
    m_pacing.cpu_thread_usage = 50.0f;
    m_pacing.cpu_thread_time = 8.0f;
    // The overlay reads through this pointer, so a test can change m_pacing between frames without
    // registering it again.
    System::SetPacingInfoSource(&m_pacing);
  }

  // The pacing and cheat sources are borrowed pointers to data of the fixture or the test, so they
  // are cleared before anything else is shut down.
  void TearDown() override
  {
    System::SetPacingInfoSource(nullptr);
    System::SetMAMECheatOutputSource(nullptr);
    g_media_capture.reset();
    FullscreenUI::Shutdown();
    SaveStateMachineTest::TearDown();
    ImGuiFullscreen::Shutdown();
  }

  // Adds one switch to those already on; calling it twice shows both items. The status indicators
  // are turned off so that they add nothing to the drawing.
  void Show(const char* key)
  {
    m_settings.SetBoolValue("Display", "ShowStatusIndicators", false);
    m_settings.SetBoolValue("Display", key, true);
    System::LoadSettings(false);
  }

  // One frame of the overlay while the machine runs.
  std::vector<DrawnLine> Draw()
  {
    m_frame.StepFrame();
    ImGuiManager::RenderPerformanceOverlay();
    return ReadColumn();
  }

  ImGuiTestFrame m_frame;
  System::PacingInfo m_pacing;
};

// The buffer starts with "x" to show that the text is appended. 99.95 would round to 100.0 at one
// decimal and is written as plain "100%", while 99.94 keeps its decimal as "99.9%".
TEST(FormatTimeShare, RoundsToOnePlaceBelowTheFullShare)
{
  SmallString s("x");
  ImGuiManager::FormatTimeShare(s, 99.95, 1.234);
  EXPECT_EQ(s.view(), "x100% (1.23ms)");
  s.clear();
  ImGuiManager::FormatTimeShare(s, 99.94, 2.0);
  EXPECT_EQ(s.view(), "99.9% (2.00ms)");
}

// The colour follows the unrounded speed: 94.9 and 95.0 both print 95%, yet only the first is red.
// Exactly 95 and 105 still count as normal. A target of 0 prints as "Max", and 2.0 as 200%.
TEST_F(PerformanceOverlayTest, FirstLineTakesTheSpeedColour)
{
  Show("ShowFPS");
  Show("ShowSpeed");
  BootRunning();
  struct Case
  {
    float speed, target;
    const char* text;
    ImU32 color;
  };
  const Case cases[] = {
    {94.9f, 1.0f, "G: 60.00 | V: 60.00 | 95% (100%)", SLOW},
    {95.0f, 1.0f, "G: 60.00 | V: 60.00 | 95% (100%)", WHITE},
    {105.0f, 0.0f, "G: 60.00 | V: 60.00 | 105% (Max)", WHITE},
    {105.1f, 2.0f, "G: 60.00 | V: 60.00 | 105% (200%)", FAST},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.speed);
    m_pacing.speed = c.speed;
    m_pacing.target_speed = c.target;
    const auto lines = Draw();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.text);
    EXPECT_EQ(lines[0].color, c.color);
  }

  // The frame rates alone still take the speed's colour.
  m_settings.SetBoolValue("Display", "ShowSpeed", false);
  System::LoadSettings(false);
  m_pacing.speed = 94.9f;
  const auto lines = Draw();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "G: 60.00 | V: 60.00");
  EXPECT_EQ(lines[0].color, SLOW);
}

TEST_F(PerformanceOverlayTest, CPULineNamesWhatDiffersFromThePlainRecompiler)
{
  Show("ShowCPU");
  BootRunning();
  // An active interpreter puts its own tag on the line, as the overclock test expects, so these
  // prefixes could not match.
  if (CPU::IsInterpreterActive())
    GTEST_SKIP() << "the shell runs on the interpreter";
  struct Case
  {
    CPUExecutionMode mode;
    bool icache, memory_exceptions;
    const char* prefix;
  };
  const Case cases[] = {
    {CPUExecutionMode::Recompiler, false, false, "CPU: "},
    {CPUExecutionMode::Recompiler, true, true, "CPU[IC/ME]: "},
    {CPUExecutionMode::NewRec, false, false, "CPU[NR]: "},
    {CPUExecutionMode::CachedInterpreter, false, false, "CPU[CI]: "},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.prefix);
    // Written straight into g_settings, with no LoadSettings call, so that only the values the
    // overlay reads for its label change.
    g_settings.cpu_execution_mode = c.mode;
    g_settings.cpu_recompiler_icache = c.icache;
    g_settings.cpu_recompiler_memory_exceptions = c.memory_exceptions;
    const auto lines = Draw();
    // The line of three times comes before the CPU line, and more lines may follow, so only a
    // minimum is required.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "0.00ms | 0.00ms | 0.00ms");
    EXPECT_EQ(lines[1].text, fmt::format("{}50.0% (8.00ms)", c.prefix));
  }
}

// A ratio of 3/2 is shown as 150, and the tags share one pair of brackets, parted by a slash. The
// mode has to be set before the boot for the interpreter to be the active core.
TEST_F(PerformanceOverlayTest, OverclockTagWithTheInterpreter)
{
  m_settings.SetStringValue("CPU", "ExecutionMode", "Interpreter");
  m_settings.SetBoolValue("CPU", "OverclockEnable", true);
  m_settings.SetIntValue("CPU", "OverclockNumerator", 3);
  m_settings.SetIntValue("CPU", "OverclockDenominator", 2);
  Show("ShowCPU");
  BootRunning();
  ASSERT_TRUE(CPU::IsInterpreterActive());
  const auto lines = Draw();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "CPU[150/I]: 50.0% (8.00ms)");
}

TEST_F(PerformanceOverlayTest, NothingWithoutAColumnSwitchOrMachine)
{
  Show("ShowFPS");
  EXPECT_TRUE(Draw().empty()); // shut down

  // Show only adds switches, so the FPS one must be turned off here or its line would appear once
  // the machine runs.
  m_settings.SetBoolValue("Display", "ShowFPS", false);
  Show("ShowLatencyStatistics");
  BootRunning();
  EXPECT_TRUE(Draw().empty());
}

// A flat 16.7 ms history is labelled 19.0 and 14.0, so the graph gets some height; a range of 2 to
// 3 reaches down to 0.0. A range of 10 to 20 keeps its own ends.
TEST_F(PerformanceOverlayTest, FrameTimeGraphWidensANarrowRange)
{
  Show("ShowFrameTimes");
  BootRunning();
  struct Case
  {
    float low, high;
    const char* top;
    const char* bottom;
  };
  const Case cases[] = {
    {16.7f, 16.7f, "19.0 ms", "14.0 ms"},
    {2.0f, 3.0f, "6.0 ms", "0.0 ms"},
    {10.0f, 20.0f, "20.0 ms", "10.0 ms"}, // wide enough already
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.top);
    // Alternating values put both extremes in the history, wherever the graph starts reading it.
    for (size_t i = 0; i < m_pacing.frame_time_history.size(); i++)
      m_pacing.frame_time_history[i] = (i % 2) ? c.high : c.low;
    m_frame.StepFrame();
    ImGuiManager::RenderPerformanceOverlay();
    // The graph draws into a window of its own, so its labels are absent from the background list
    // that Draw reads.
    const ImGuiWindow* window = ImGui::FindWindowByName("##frame_times");
    ASSERT_NE(window, nullptr);
    const auto lines = ReadColumn(window->DrawList);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, c.top);
    EXPECT_EQ(lines[1].text, c.bottom);
  }
}

TEST_F(PerformanceOverlayTest, EnhancementsNameTheFiltersAndWidescreen)
{
  Show("ShowEnhancements");
  BootRunning();
  // The enhancements are taken from the last line of the column. The placeholder turns an empty
  // column into a failed comparison instead of a call to back() on an empty vector.
  const auto line = [this] {
    const auto lines = Draw();
    return lines.empty() ? std::string("(none)") : lines.back().text;
  };
  g_settings.gpu_texture_filter = GPUTextureFilter::Nearest;
  g_settings.gpu_sprite_texture_filter = GPUTextureFilter::Nearest;
  g_settings.gpu_widescreen_hack = false;
  // The start of the line depends on the machine and renderer, so it is recorded once with
  // everything off and later cases compare only what is added to it.
  const std::string base = line();
  EXPECT_TRUE(base.ends_with("-SW") || base.ends_with("-HW")) << base;

  g_settings.gpu_sprite_texture_filter = GPUTextureFilter::Bilinear;
  EXPECT_EQ(line(), base); // a Nearest texture filter names nothing
  g_settings.gpu_texture_filter = GPUTextureFilter::Bilinear;
  g_settings.gpu_sprite_texture_filter = GPUTextureFilter::Nearest;
  EXPECT_EQ(line(), base + " Bilinear/Nearest");
  g_settings.gpu_sprite_texture_filter = GPUTextureFilter::Bilinear;
  // Equal filters are named once; differing ones appear as texture filter, slash, sprite filter.
  EXPECT_EQ(line(), base + " Bilinear");

  g_settings.gpu_texture_filter = GPUTextureFilter::Nearest;
  g_settings.gpu_widescreen_hack = true;
  // At 4:3 the widescreen hack is not named even though it is on; at 16:9 it is.
  g_settings.display_aspect_ratio = DisplayAspectRatio::R4_3;
  EXPECT_EQ(line(), base);
  g_settings.display_aspect_ratio = DisplayAspectRatio::R16_9;
  EXPECT_EQ(line(), base + " WSHack");
}

// The texts of the text font on the background list, top down.
std::vector<std::string> TextFontLines()
{
  std::vector<std::string> texts;
  // The fixed-width column is not picked up with this font, which leaves the icons and the
  // recording time.
  for (const DrawnLine& line : ReadColumn(nullptr, ImGuiManager::GetTextFont()))
    texts.push_back(line.text);
  return texts;
}

TEST_F(PerformanceOverlayTest, AFullscreenWindowHidesThePauseIconAndTheRecordingButNotTheColumn)
{
  m_settings.SetBoolValue("Display", "ShowFPS", true);
  m_settings.SetBoolValue("Display", "ShowStatusIndicators", true);
  System::LoadSettings(false);
  BootRunning();
  auto capture = std::make_unique<TestSupport::FakeMediaCapture>();
  // 65 seconds should read 00:01:05.
  capture->elapsed_seconds = 65;
  g_media_capture = std::move(capture);
  ASSERT_TRUE(FullscreenUI::Initialize());

  // U+2349 and U+23F8 are drawn as the icons U+F192 and U+F04C; then " 00:01:05" (a narrow blank).
  const std::string recording = "\xEF\x86\x92" "00:01:05";
  const std::string pause = "\xEF\x81\x8C";
  // Resuming closes the pause menu: the window is set after each state change.
  const auto set_window = [](bool window) {
    // Sets the state directly instead of opening a menu, then confirms that HasActiveWindow
    // agrees. A failed ASSERT leaves only this lambda, not the test.
    FullscreenUI::Internal::s_state.current_main_window =
      window ? FullscreenUI::MainWindowType::PauseMenu : FullscreenUI::MainWindowType::None;
    ASSERT_EQ(FullscreenUI::HasActiveWindow(), window);
  };
  using Texts = std::vector<std::string>;
  for (const bool window : {false, true})
  {
    SCOPED_TRACE(window ? "fullscreen window" : "no window");
    System::PauseSystem(false);
    set_window(window);
    const auto column = Draw();
    ASSERT_EQ(column.size(), 1u);
    EXPECT_EQ(column[0].text, "G: 60.00 | V: 60.00");
    EXPECT_EQ(TextFontLines(), window ? Texts() : Texts{recording});

    // Paused: the pause icon at the margin, the recording box from the same margin.
    System::PauseSystem(true);
    set_window(window);
    // While paused the column is empty with or without a window, so only the text font's lines
    // tell the two cases apart.
    EXPECT_TRUE(Draw().empty());
    EXPECT_EQ(TextFontLines(), window ? Texts() : (Texts{pause, recording}));
  }
  // The window type was forced by hand, so it is put back before TearDown shuts the fullscreen UI
  // down.
  FullscreenUI::Internal::s_state.current_main_window = FullscreenUI::MainWindowType::None;
}

TEST_F(PerformanceOverlayTest, CheatOutputTakesRunningRowsClampedToTheDisplay)
{
  BootRunning();
  // Has to equal the overlay's own row height, because y is divided by it below to find the row.
  const float height = std::ceil(ImGuiManager::GetFixedFont()->FontSize + ImGuiManager::GetGlobalScale());
  const s32 rows = static_cast<s32>(std::floor(ImGui::GetIO().DisplaySize.y / height));
  // With five rows or more, the slots used near the top (0 to 2) and at the bottom (the last two)
  // cannot coincide.
  ASSERT_GT(rows, 4);
  using Lines = std::vector<System::MAMECheatOutputLine>;
  using Slots = std::vector<std::pair<s32, std::string>>; // display row from the top, text
  struct Case
  {
    const char* name;
    Lines lines;
    Slots slots;
  };
  // A positive row n lands in slot n - 1, so 3 becomes slot 2, and a number past the end is
  // clamped to the last slot. -1 is the bottom row. 0 continues from the line before: downwards
  // from the top, but upwards after a row counted from the bottom. When two lines name the same
  // row, the later one replaces the earlier.
  const Case cases[] = {
    {"rows 0, 0, -1", {{"first", 0}, {"second", 0}, {"last", -1}}, {{0, "first"}, {1, "second"}, {rows - 1, "last"}}},
    {"a row past the bottom", {{"far", rows + 5}}, {{rows - 1, "far"}}},
    {"0 after a row from the bottom", {{"bottom", -1}, {"above", 0}}, {{rows - 2, "above"}, {rows - 1, "bottom"}}},
    {"one row twice", {{"earlier", 3}, {"later", 3}}, {{2, "later"}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The pointer refers to this case's own vector, which must stay alive while the frame is
    // drawn.
    System::SetMAMECheatOutputSource(&c.lines);
    m_frame.StepFrame();
    ImGuiManager::RenderPerformanceOverlay();
    Slots slots;
    for (const DrawnLine& line : ReadColumn(ImGui::GetForegroundDrawList()))
    {
      EXPECT_EQ(line.color, WHITE) << line.text;
      // Rounding absorbs any offset of the text inside its row that is under half a row.
      slots.emplace_back(static_cast<s32>(std::lround(line.y / height)), line.text);
    }
    EXPECT_EQ(slots, c.slots);
  }
}

} // namespace
