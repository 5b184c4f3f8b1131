/*
 * Checks the presentation path without drawing: where the picture and its overlays land in the
 * window, and which device calls and uniforms the display settings lead to. A recording device
 * takes the place of a real one, so many tests arrange settings and GP1 registers, make a GPU on
 * that device, empty its call list with TakeCalls, run one operation and compare the calls that
 * follow. Tests of pure geometry can run without a device. Settings, board hooks and the GPU are
 * globals shared between tests, so the fixture resets them, and pipelines exist only for a GPU
 * created after its device.
 */
#include "core/gpu/gpu_fixture.h"
#include "core/gpu/gpu_display/display_test_settings.h"
#include "support/host_error_reports.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "core/board_hooks.h"
#include "core/cyber_lead.h"
#include "core/emu_folders.h"
#include "core/gpu/gpu_shadergen_display.h"

#include "util/gpu_device.h"
#include "util/image.h"
#include "util/imgui_manager.h"
#include "util/shadergen.h"

#include "common/timer.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Tests start without a device. Those that need one call UseDevice, which may be called again to
// change the API, the texture limit or settings baked into the pipelines.
class GPUPresenterTest : public GPUTest
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    GPUDisplayTests::ResetDisplaySettings();
    TestSupport::TakeHostErrorReports();
  }

  void TearDown() override
  {
    // The GPU goes before the device its pipelines and textures belong to. The GL capabilities are
    // a global changed by UseDevice and are put back as well.
    g_gpu.reset();
    g_gpu_device.reset();
    g_gl_caps = {};
    BoardHooks::RemoveAll();
    GPUTest::TearDown();
  }

  // A GPU created with a recording device present, so that its pipelines exist.
  TestSupport::NullGPUDevice& UseDevice(RenderAPI api = RenderAPI::Vulkan, u32 max_texture_size = 16384)
  {
    g_gpu.reset();
    TestSupport::NullGPUDevice::Options options;
    options.render_api = api;
    options.max_texture_size = max_texture_size;
    g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>(options);
    g_gl_caps = {};
    g_gl_caps.shading_language_version = "4.60";
    EXPECT_TRUE(Device().CreateForTest());
    CreateGPU(false);
    return Device();
  }
  static TestSupport::NullGPUDevice& Device() { return static_cast<TestSupport::NullGPUDevice&>(*g_gpu_device); }

  // 320-dot NTSC display over lines 16-256, crop as set.
  void Display320(DisplayCropMode crop = DisplayCropMode::None, u32 mode = 0x01, u32 y1 = 16, u32 y2 = 256)
  {
    g_settings.display_crop_mode = crop;
    GP1(0x08000000 | mode);
    // 0x260 and 0xC60 are 608 and 3168, 2560 ticks apart: 320 dots at 8 ticks each. Passing equal
    // y1 and y2 makes a display of zero height.
    GP1(0x06000000 | 0x260 | (0xC60 << 12));
    GP1(0x07000000 | y1 | (y2 << 10));
    // The crop mode is a setting and not a register, so the derived display area is recomputed
    // explicitly.
    g_gpu->UpdateCRTCDisplayParameters();
  }

  std::unique_ptr<GPUTexture> MakeTexture(u32 w, u32 h)
  {
    return g_gpu_device->CreateTexture(w, h, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
  }

  // Returns the display rectangle, which includes border dots, and the draw rectangle within it,
  // which holds the part that comes from video memory. With aspect false, dots are treated as
  // square.
  static std::pair<GPUDisplayRect, GPUDisplayRect> Rects(s32 w, s32 h, bool aspect = true)
  {
    GPUDisplayRect display, draw;
    g_gpu->CalculateDrawRect(w, h, aspect, &display, &draw);
    return {display, draw};
  }

  static GPUDisplayUniforms::Display LastDisplayUniforms()
  {
    GPUDisplayUniforms::Display u;
    const std::vector<u8>& bytes = Device().GetLastUniforms();
    EXPECT_EQ(bytes.size(), sizeof(u));
    std::memcpy(&u, bytes.data(), std::min(bytes.size(), sizeof(u)));
    return u;
  }

  static bool HasCall(const std::vector<std::string>& calls, const std::string& call)
  {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  static size_t CountCalls(const std::vector<std::string>& calls, const std::string& call)
  {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
  }
};

TEST_F(GPUPresenterTest, DrawRectangles)
{
  Display320();
  struct Case
  {
    const char* name;
    DisplayScalingMode scaling;
    DisplayAlignment alignment;
    DisplayRotation rotation;
    s32 window_w, window_h;
    // For 1280x720 the 320 x 240 shape scales by 3 to 960 x 720 and is centred from 160. The shown
    // part starts at 160 + 13.71 x 3 = 201.14 and is 877.71 wide, truncated to 201 and 1078.
    GPUDisplayRect display, draw;
  };
  // 350 x 240 with 320 x 240 shown at origin 15: Auto gives 4:3, so the display is 320 wide and the shown
  // part 292.57 wide from 13.71.
  const Case cases[] = {
    {"1280x720 centred", DisplayScalingMode::Nearest, DisplayAlignment::Center, DisplayRotation::Normal, 1280, 720,
     {160, 0, 1120, 720}, {201, 0, 1078, 720}},
    {"integer, wide window: alignment moves it sideways", DisplayScalingMode::NearestInteger,
     DisplayAlignment::LeftOrTop, DisplayRotation::Normal, 1280, 720, {0, 0, 960, 720}, {41, 0, 918, 720}},
    {"integer, tall window: centred sideways, aligned vertically", DisplayScalingMode::BilinearInteger,
     DisplayAlignment::RightOrBottom, DisplayRotation::Normal, 700, 1000, {30, 520, 670, 1000}, {57, 520, 642, 1000}},
    {"integer, tall window, centred", DisplayScalingMode::NearestInteger, DisplayAlignment::Center,
     DisplayRotation::Normal, 700, 1000, {30, 260, 670, 740}, {57, 260, 642, 740}},
    {"fit to width", DisplayScalingMode::Nearest, DisplayAlignment::Center, DisplayRotation::Normal, 640, 1000,
     {0, 260, 640, 740}, {27, 260, 612, 740}},
    {"Rotate90 swaps before fitting", DisplayScalingMode::Nearest, DisplayAlignment::Center,
     DisplayRotation::Rotate90, 1280, 720, {370, 0, 910, 720}, {370, 30, 910, 688}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Integer scaling rounds the factor down: 700 x 1000 allows 2.19, so 2 gives 640 x 480 with 30
    // pixels left at either side and 520 to share vertically. Centred that is 260 above; aligned
    // to the bottom it is 520.
    g_settings.display_scaling = c.scaling;
    g_settings.display_alignment = c.alignment;
    // Rotate90 fits 240 x 320 instead: 720 / 320 = 2.25 gives 540 x 720 from x = 370, and the
    // border dots move to top and bottom, 13.71 x 2.25 = 30.86 down, truncated to 30.
    g_settings.display_rotation = c.rotation;
    const auto [display, draw] = Rects(c.window_w, c.window_h);
    EXPECT_EQ(display, c.display);
    EXPECT_EQ(draw, c.draw);
  }

  // Without the aspect ratio the 350-dot display keeps its own shape; an empty display places nothing.
  g_settings.display_scaling = DisplayScalingMode::Nearest;
  g_settings.display_alignment = DisplayAlignment::Center;
  g_settings.display_rotation = DisplayRotation::Normal;
  EXPECT_EQ(Rects(1280, 720, false).first, (GPUDisplayRect{115, 0, 1165, 720}));
  // Equal first and last lines give height zero, for which no scale can be worked out.
  Display320(DisplayCropMode::Borders, 0x01, 16, 16);
  ASSERT_EQ(g_gpu->GetCRTCState().display_height, 0);
  EXPECT_EQ(Rects(1280, 720).first, (GPUDisplayRect{}));
  EXPECT_EQ(Rects(1280, 720).second, (GPUDisplayRect{}));
}

// Goes through the ratio settings and then the conditions that override them. A ratio that cannot
// be computed, such as a custom one with a zero in it, comes back as 4:3.
TEST_F(GPUPresenterTest, AspectRatios)
{
  Display320();
  struct Case
  {
    const char* name;
    DisplayAspectRatio setting;
    u16 numerator, denominator;
    float expected;
  };
  const Case cases[] = {
    {"Auto over the NTSC visible range", DisplayAspectRatio::AutoGameNative, 4, 3, 4.0f / 3.0f},
    {"16:9", DisplayAspectRatio::R16_9, 4, 3, 16.0f / 9.0f},
    {"20:9", DisplayAspectRatio::R20_9, 4, 3, 20.0f / 9.0f},
    {"PAR 1:1 is the display's shape", DisplayAspectRatio::PAR1_1, 4, 3, 350.0f / 240.0f},
    {"Custom", DisplayAspectRatio::Custom, 16, 10, 1.6f},
    {"Custom over zero falls back", DisplayAspectRatio::Custom, 16, 0, 4.0f / 3.0f},
    {"Custom zero falls back", DisplayAspectRatio::Custom, 0, 1, 4.0f / 3.0f},
    {"Stretch without a device falls back", DisplayAspectRatio::StretchToFill, 4, 3, 4.0f / 3.0f},
  };
  // No device exists yet at this point, which is why StretchToFill has no window shape to use and
  // ends at 4:3.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_settings.display_aspect_ratio = c.setting;
    g_settings.display_aspect_ratio_custom_numerator = c.numerator;
    g_settings.display_aspect_ratio_custom_denominator = c.denominator;
    EXPECT_FLOAT_EQ(g_gpu->GetDisplayAspectRatio(), c.expected);
  }

  g_settings.display_aspect_ratio = DisplayAspectRatio::PAR1_1;
  Display320(DisplayCropMode::Borders, 0x01, 16, 16);
  ASSERT_EQ(g_gpu->GetCRTCState().display_height, 0);
  EXPECT_FLOAT_EQ(g_gpu->GetDisplayAspectRatio(), 4.0f / 3.0f);

  g_settings.display_aspect_ratio = DisplayAspectRatio::R16_9;
  // The VRAM view shows 1024 x 512 halfwords, so its 2:1 shape wins over the 16:9 setting.
  g_settings.debugging_show_vram = true;
  EXPECT_FLOAT_EQ(g_gpu->GetDisplayAspectRatio(), 2.0f);
  g_settings.debugging_show_vram = false;

  g_settings.display_force_4_3_for_24bit = true;
  // Mode bit 0x10 selects 24-bit colour; with it the forced 4:3 replaces the 16:9 that is still
  // set.
  Display320(DisplayCropMode::None, 0x01 | 0x10);
  EXPECT_FLOAT_EQ(g_gpu->GetDisplayAspectRatio(), 4.0f / 3.0f);

  g_settings.display_aspect_ratio = DisplayAspectRatio::StretchToFill;
  UseDevice();
  WindowInfo wi;
  wi.surface_width = 1000;
  wi.surface_height = 500;
  Device().SetWindowInfo(wi);
  EXPECT_FLOAT_EQ(g_gpu->GetDisplayAspectRatio(), 2.0f);
}

// Places the LED panel strip at the top or bottom edge of the window, with a width taken from the
// picture's. It needs three things at once: a mode that puts it in the window, a board with
// cabinet support and a published LED board.
TEST_F(GPUPresenterTest, CyberLeadPanel)
{
  Display320(DisplayCropMode::Borders);
  g_settings.display_aspect_ratio = DisplayAspectRatio::R4_3;
  BoardHooks::NamcoSystem12 board{};
  board.cyber_lead_cabinet_support = 1;
  BoardHooks::Install(&board);
  CyberLead::SetLEDBoardActive(true);

  struct Case
  {
    const char* name;
    // Position 1 is the top edge, 2 the bottom, 0 off and 3 a window of its own. Sizes 0 and 1
    // both mean half the picture's width, 2 three quarters and 3 all of it.
    u8 position, size;
    s32 window_w, window_h;
    bool expected;
    // Height is a sixth of the width, rounded up: 640 gives 106.7 and so 107, and half of it, 320,
    // gives 54, so at the bottom of 600 the panel starts at 546. Half of a 180-wide picture would
    // be 90, which is raised to the 96 x 16 minimum and centred from 42.
    GPUDisplayRect panel;
  };
  const Case cases[] = {
    {"50% over a 640-wide picture, top", 1, 1, 640, 600, true, {160, 0, 480, 54}},
    {"50% over a 640-wide picture, bottom", 2, 0, 640, 600, true, {160, 546, 480, 600}},
    {"75%", 1, 2, 640, 600, true, {80, 0, 560, 80}},
    {"100%", 1, 3, 640, 600, true, {0, 0, 640, 107}},
    {"the smallest panel over a 180-wide picture", 1, 1, 180, 300, true, {42, 0, 138, 16}},
    {"off", 0, 1, 640, 600, false, {}},
    {"separate window", 3, 1, 640, 600, false, {}},
    {"window too narrow", 1, 1, 95, 600, false, {}},
    {"window too short", 1, 1, 640, 16, false, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_settings.arcade_namco_system12_cyber_lead_led_mode = c.position;
    g_settings.arcade_namco_system12_cyber_lead_led_size = c.size;
    GPUDisplayRect panel{};
    EXPECT_EQ(g_gpu->CalculateCyberLeadPanelRect(c.window_w, c.window_h, true, &panel), c.expected);
    if (c.expected)
    {
      EXPECT_EQ(panel, c.panel);
    }
  }

  // No strip while the LED board is not published, nor for a set without the cabinet.
  g_settings.arcade_namco_system12_cyber_lead_led_mode = 1;
  GPUDisplayRect panel{};
  CyberLead::SetLEDBoardActive(false);
  EXPECT_FALSE(g_gpu->CalculateCyberLeadPanelRect(640, 600, true, &panel));
  CyberLead::SetLEDBoardActive(true);
  board.cyber_lead_cabinet_support = 0;
  EXPECT_FALSE(g_gpu->CalculateCyberLeadPanelRect(640, 600, true, &panel));
  CyberLead::SetLEDBoardActive(false);
}

// What the presentation tells the light guns: the picture as fractions of the window, moved and
// stretched as the arcade monitor shows it, and the border thickness.
struct PublishedArea
{
  float left, top, right, bottom, border_x, border_y;
};
// File-scope variables, because the hooks are lambdas that capture nothing. The GPU calls them
// while presenting, so a test sets the state before PresentDisplay and reads the published area
// after it.
PublishedArea s_published;
BoardHooks::Lightguns::State s_lightgun_state;

TEST_F(GPUPresenterTest, LightgunAreaFollowsThePictureAndTheArcadeMonitor)
{
  UseDevice();
  WindowInfo wi;
  wi.surface_width = 800;
  wi.surface_height = 600;
  Device().SetWindowInfo(wi);
  Display320(DisplayCropMode::Overscan);
  const BoardHooks::Lightguns guns = {
    [] { return s_lightgun_state; },
    [](float l, float t, float r, float b, float bx, float by) { s_published = {l, t, r, b, bx, by}; }};

  // No record installed: nothing to tell.
  s_published = {};
  g_gpu->PresentDisplay();
  EXPECT_EQ(s_published.right, 0.0f);

  BoardHooks::Install(&guns);
  const GPUDisplayRect draw = Rects(800, 600).second;
  struct Case
  {
    const char* name;
    bool border;
    s32 border_size;
    float expected_border; // pixels
  };
  // The border is capped at a quarter of the picture's shorter side, so opposite borders cannot
  // meet.
  const float quarter = 0.25f * static_cast<float>(std::min(draw.Width(), draw.Height()));
  for (const Case& c : {Case{"no border", false, 40, 0.0f}, Case{"border", true, 12, 12.0f},
                        Case{"size 0", true, 0, 1.0f}, Case{"at most a quarter", true, 10000, quarter}})
  {
    s_lightgun_state.border_enabled = c.border;
    s_lightgun_state.border_size = c.border_size;
    g_gpu->PresentDisplay();
    EXPECT_FLOAT_EQ(s_published.left * 800, static_cast<float>(draw.left)) << c.name;
    EXPECT_FLOAT_EQ(s_published.top * 600, static_cast<float>(draw.top)) << c.name;
    EXPECT_FLOAT_EQ(s_published.right * 800, static_cast<float>(draw.right)) << c.name;
    EXPECT_FLOAT_EQ(s_published.bottom * 600, static_cast<float>(draw.bottom)) << c.name;
    // One thickness in pixels gives two fractions: 12 pixels are 0.015 of 800 across but 0.02 of
    // 600 down.
    EXPECT_FLOAT_EQ(s_published.border_x * 800, c.expected_border) << c.name;
    EXPECT_FLOAT_EQ(s_published.border_y * 600, c.expected_border) << c.name;
  }

  // An arcade monitor: the cut rows fall just outside the drawn picture, which moves sideways.
  SystemHooks::g_installed.is_arcade_video_timing = [] { return true; };
  g_gpu->UpdateCRTCDisplayParameters();
  g_settings.display_arcade_monitor_crop_top = 8;
  g_settings.display_arcade_monitor_crop_bottom = 16;
  g_settings.display_arcade_monitor_offset_x = -4;
  const GPUDisplayRect arcade = Rects(800, 600).second;
  const float shown_width = g_gpu->GetCRTCState().display_vram_width;
  const float shown_height = g_gpu->GetCRTCState().display_vram_height;
  ASSERT_GT(shown_height, 24.0f);
  g_gpu->PresentDisplay();
  const float top = s_published.top * 600, bottom = s_published.bottom * 600;
  // The published height covers all the rows while the draw rectangle covers what is left after
  // the cuts. With 240 rows and 600 pixels drawn, a row is 600 / 216 = 2.78 pixels, the top lies
  // 22.2 above the drawn one and the bottom 44.4 below.
  const float row = (bottom - top) / shown_height;
  EXPECT_NEAR(top + 8 * row, static_cast<float>(arcade.top), 1e-3f);
  EXPECT_NEAR(bottom - 16 * row, static_cast<float>(arcade.bottom), 1e-3f);
  // The offset is counted in video memory dots and rounded to whole window pixels: -4 of 320 dots
  // across 800 pixels moves the picture 10 to the left.
  const float shift = std::round(static_cast<float>(arcade.Width()) * -4.0f / shown_width);
  EXPECT_LT(shift, 0.0f);
  EXPECT_FLOAT_EQ(s_published.left * 800, static_cast<float>(arcade.left) + shift);
  EXPECT_FLOAT_EQ(s_published.right * 800, static_cast<float>(arcade.right) + shift);

  // Cuts that leave no row keep the picture as drawn instead of stretching it without end.
  g_settings.display_arcade_monitor_crop_top = 255;
  g_settings.display_arcade_monitor_crop_bottom = 255;
  g_settings.display_arcade_monitor_offset_x = 0;
  g_gpu->PresentDisplay();
  EXPECT_FLOAT_EQ(s_published.top * 600, static_cast<float>(arcade.top));
  EXPECT_FLOAT_EQ(s_published.bottom * 600, static_cast<float>(arcade.bottom));
}

// Clock for the overlay, moved by the test alone, so the three seconds of stillness pass without
// waiting.
u64 s_overlay_now = 1;

// Runs the overlay with real ImGui draw lists and reads back their vertices. The first gun uses an
// image file, the second the default crosshair; both are in the foreground list, while the border
// is in the background list beneath.
TEST_F(GPUPresenterTest, LightgunBorderAndCrosshairsAreDrawnOverThePicture)
{
  UseDevice();
  WindowInfo wi;
  wi.surface_width = 800;
  wi.surface_height = 600;
  Device().SetWindowInfo(wi);
  Display320();
  EmuFolders::Resources = VORLAX_RESOURCES_DIR;
  ImGuiManager::SetTimeSource([] { return s_overlay_now; });
  ASSERT_TRUE(ImGuiManager::Initialize(1.0f, false, nullptr));

  TestSupport::TempDir dir;
  const std::string crosshair = dir.File("crosshair.png");
  ASSERT_TRUE(Image(8, 8, std::vector<u32>(64, 0xFFFFFFFFu)).SaveToFileName(crosshair.c_str()));
  s_lightgun_state = {};
  s_lightgun_state.border_enabled = true;
  s_lightgun_state.border_size = 12;
  BoardHooks::Lightguns::Player& first = s_lightgun_state.players[0];
  first = {true, true, false, 0.25f, 0.5f, 200, crosshair};
  BoardHooks::Lightguns::Player& second = s_lightgun_state.players[1];
  second = {true, true, false, 1.5f, 0.0f, 100, {}}; // clamped to the right edge, default crosshair
  const BoardHooks::Lightguns guns = {[] { return s_lightgun_state; }, nullptr};
  BoardHooks::Install(&guns);
  const GPUDisplayRect draw = Rects(800, 600).second;

  const auto present = [] {
    ImGuiManager::BeginFrame();
    g_gpu->PresentDisplay();
  };
  present();
  GPUTexture* image = ImGuiManager::GetSoftwareCursorTexture(ImGuiManager::FIRST_PLAYER_CURSOR);
  ASSERT_NE(image, nullptr);
  // Collects the corner positions of the draw commands that use the crosshair image. Each index is
  // read through the command's own vertex and index offsets; an empty result means the image was
  // not drawn.
  const auto image_vertices = [image] {
    std::vector<ImVec2> corners;
    const ImDrawList* fg = ImGui::GetForegroundDrawList();
    for (const ImDrawCmd& cmd : fg->CmdBuffer)
    {
      if (cmd.TextureId == image)
      {
        for (u32 i = 0; i < cmd.ElemCount; i++)
          corners.push_back(fg->VtxBuffer[cmd.VtxOffset + fg->IdxBuffer[cmd.IdxOffset + i]].pos);
      }
    }
    return corners;
  };
  // The image at its aim, 8 px at 200 %.
  const float aim_x = draw.left + 0.25f * draw.Width(), aim_y = draw.top + 0.5f * draw.Height();
  std::vector<ImVec2> corners = image_vertices();
  ASSERT_FALSE(corners.empty());
  // 8 pixels at 200 % are 16, so the image begins 8 pixels left of and above the aim point.
  EXPECT_FLOAT_EQ(corners.front().x, aim_x - 8.0f);
  EXPECT_FLOAT_EQ(corners.front().y, aim_y - 8.0f);

  // The second gun's crosshair in its colour at the right edge; the border in white.
  bool cyan_at_edge = false;
  // ImGui stores red in the low byte, so 0xFFFFFF00 is opaque blue and green without red. An aim
  // of 1.5 is clamped to 1, hence the search within 14 pixels of the right edge.
  for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer)
    cyan_at_edge |= (v.col == 0xFFFFFF00u && std::abs(v.pos.x - static_cast<float>(draw.right)) < 14.0f);
  EXPECT_TRUE(cyan_at_edge);
  const ImDrawList* bg = ImGui::GetBackgroundDrawList();
  // Four sides, one quad of four vertices each. Vertex 2 of a quad is its lower right corner, so
  // for the top side its y lies one thickness, 12 pixels, below the picture's top.
  ASSERT_GE(bg->VtxBuffer.Size, 16);
  EXPECT_EQ(bg->VtxBuffer[0].col, IM_COL32(0xFF, 0xFF, 0xFF, 0xFF));
  EXPECT_FLOAT_EQ(bg->VtxBuffer[2].pos.y, static_cast<float>(draw.top) + 12.0f);

  // Still for 3 s: hidden; moved: back.
  s_overlay_now += Timer::ConvertSecondsToValue(3.0);
  present();
  EXPECT_TRUE(image_vertices().empty());
  // first refers into s_lightgun_state, so the next present() sees the new aim and shows the
  // crosshair again.
  first.x = 0.5f;
  present();
  EXPECT_FALSE(image_vertices().empty());

  // The overlay holds a texture of the device, so it is shut down while the device still exists;
  // the clock and the image path are globals and are cleared for later tests.
  ImGuiManager::Shutdown();
  ImGuiManager::SetTimeSource(nullptr);
  ImGuiManager::SetPlayerCursorImage(0, {});
}

TEST_F(GPUPresenterTest, PipelinesPerSetting)
{
  struct Case
  {
    DisplayScalingMode scaling;
    DisplayDeinterlacingMode deinterlacing;
    bool chroma;
    // Nearest without extras needs 1 display, 1 gain and 1 extraction pipeline. NIS with weave
    // adds 1 for deinterlacing; FSR1 has 2 display passes, so with gain, extraction, deinterlacing
    // and chroma it makes 6.
    size_t pipelines; // display (+ second pass), gain, extraction (+ deinterlace), chroma
  };
  const Case cases[] = {
    {DisplayScalingMode::Nearest, DisplayDeinterlacingMode::Disabled, false, 3},
    {DisplayScalingMode::NIS, DisplayDeinterlacingMode::Weave, false, 4},
    {DisplayScalingMode::FSR1, DisplayDeinterlacingMode::Adaptive, true, 6},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.scaling));
    g_settings.display_scaling = c.scaling;
    g_settings.display_deinterlacing_mode = c.deinterlacing;
    g_settings.gpu_24bit_chroma_smoothing = c.chroma;
    UseDevice();
    Error error;
    // Creating the GPU has compiled pipelines already; those calls are thrown away so only the
    // explicit compile is counted.
    Device().TakeCalls();
    ASSERT_TRUE(g_gpu->CompileDisplayPipelines(true, true, true, &error)) << error.GetDescription();
    const std::vector<std::string> calls = Device().TakeCalls();
    EXPECT_EQ(static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                                [](const std::string& s) { return s.starts_with("CreatePipeline"); })),
              c.pipelines);
  }

  // A shader that does not compile fails the GPU's creation with the report.
  g_gpu.reset();
  TestSupport::NullGPUDevice::Options options;
  options.fail_shader_compile = true;
  g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>(options);
  auto gpu = std::make_unique<TestSupport::TestGPU>();
  EXPECT_FALSE(gpu->Initialize(nullptr));
  const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "Error");
  EXPECT_EQ(reports[0].message, "Failed to compile base GPU pipelines.");
}

TEST_F(GPUPresenterTest, RenderDisplayDrawsTheViewIntoTheDrawRectangle)
{
  Display320();
  UseDevice(RenderAPI::Vulkan);
  std::unique_ptr<GPUTexture> source = MakeTexture(1024, 512);
  std::unique_ptr<GPUTexture> target = MakeTexture(640, 480);
  g_gpu->SetDisplayTexture(source.get(), nullptr, 8, 4, 320, 240);
  Device().TakeCalls();

  const GPUDisplayRect draw = {10, 20, 110, 220};
  ASSERT_TRUE(g_gpu->RenderDisplay(target.get(), draw, draw, false));
  // The exact list also fixes the order: target, pipeline, texture and uniforms before one draw of
  // three vertices, a triangle that covers the viewport.
  EXPECT_EQ(Device().TakeCalls(),
            (std::vector<std::string>{"SetRenderTargets(1)", "SetPipeline", "SetTextureSampler(0, other)",
                                      "PushUniformBuffer(80)", "SetViewport(10,20,110,220)",
                                      "SetScissor(10,20,110,220)", "Draw(3,0)"}));
  GPUDisplayUniforms::Display u = LastDisplayUniforms();
  EXPECT_FLOAT_EQ(u.src_rect[0], 8.0f / 1024);
  EXPECT_FLOAT_EQ(u.src_rect[1], 4.0f / 512);
  EXPECT_FLOAT_EQ(u.src_rect[2], 320.0f / 1024);
  EXPECT_FLOAT_EQ(u.src_rect[3], 240.0f / 512);
  EXPECT_FLOAT_EQ(u.src_size[2], 1.0f / 1024);
  // Sampling is clamped half a texel inside the view, from 8 + 0.5 to 4 + 240 - 0.5 = 243.5, so
  // filtering does not pull in neighbours outside it.
  EXPECT_FLOAT_EQ(u.clamp_rect[0], 8.5f / 1024);
  EXPECT_FLOAT_EQ(u.clamp_rect[3], 243.5f / 512);
  EXPECT_FLOAT_EQ(u.rotation_matrix[0][0], 1.0f);
  EXPECT_FLOAT_EQ(u.rotation_matrix[0][1], 0.0f);

  // Rotate90 turns by 3π/2; bilinear sharp scales by whole multiples of the view.
  g_settings.display_rotation = DisplayRotation::Rotate90;
  g_settings.display_scaling = DisplayScalingMode::BilinearSharp;
  ASSERT_TRUE(g_gpu->RenderDisplay(target.get(), draw, {0, 0, 640, 480}, false));
  EXPECT_TRUE(HasCall(Device().TakeCalls(), "SetTextureSampler(0, linear)"));
  u = LastDisplayUniforms();
  // At 3π/2 the cosine is 0 and the sine -1. Floats do not reach these exactly, hence the
  // tolerance.
  EXPECT_NEAR(u.rotation_matrix[0][0], 0.0f, 1e-6f);
  EXPECT_NEAR(u.rotation_matrix[0][1], 1.0f, 1e-6f);
  EXPECT_NEAR(u.rotation_matrix[1][0], -1.0f, 1e-6f);
  // 640 / 320 and 480 / 240 give a whole scale of 2; the third value is 0.5 - 0.5 / 2 = 0.25.
  EXPECT_FLOAT_EQ(u.params[0], 2.0f);
  EXPECT_FLOAT_EQ(u.params[1], 2.0f);
  EXPECT_FLOAT_EQ(u.params[2], 0.25f);

  // OpenGL flips the rectangle within the target.
  g_settings.display_rotation = DisplayRotation::Normal;
  g_settings.display_scaling = DisplayScalingMode::Nearest;
  UseDevice(RenderAPI::OpenGL);
  source = MakeTexture(320, 240);
  target = MakeTexture(640, 480);
  g_gpu->SetDisplayTexture(source.get(), nullptr, 0, 0, 320, 240);
  Device().TakeCalls();
  ASSERT_TRUE(g_gpu->RenderDisplay(target.get(), draw, draw, false));
  EXPECT_TRUE(HasCall(Device().TakeCalls(), "SetViewport(10,260,110,460)"));

  // Without a picture only the target is bound: the clear is the picture.
  g_gpu->ClearDisplayTexture();
  ASSERT_TRUE(g_gpu->RenderDisplay(target.get(), draw, draw, false));
  EXPECT_EQ(Device().TakeCalls(), (std::vector<std::string>{"SetRenderTargets(1)"}));

  // A device without a surface refuses the swap-chain frame.
  EXPECT_FALSE(g_gpu->PresentDisplay());
}

TEST_F(GPUPresenterTest, FSR1RendersThroughAnIntermediateOfTheDrawSize)
{
  g_settings.display_scaling = DisplayScalingMode::FSR1;
  Display320();
  UseDevice(RenderAPI::Vulkan);
  std::unique_ptr<GPUTexture> source = MakeTexture(320, 240);
  std::unique_ptr<GPUTexture> target = MakeTexture(1280, 960);
  g_gpu->SetDisplayTexture(source.get(), nullptr, 0, 0, 320, 240);

  for (const DisplayRotation rotation : {DisplayRotation::Normal, DisplayRotation::Rotate270})
  {
    g_settings.display_rotation = rotation;
    Device().TakeCalls();
    ASSERT_TRUE(g_gpu->RenderDisplay(target.get(), {}, {0, 0, 1280, 960}, false));
    const std::vector<std::string> calls = Device().TakeCalls();
    // With a quarter turn the first pass draws unturned, so its target has the sides swapped, 960
    // x 1280; the second pass turns the picture into the 1280 x 960 rectangle.
    const bool rotated = (rotation == DisplayRotation::Rotate270);
    // Pooled after the first frame, the intermediate is not created again.
    if (!rotated)
      EXPECT_TRUE(HasCall(calls, "CreateTexture(1280x960 RGBA8)"));
    else
      EXPECT_TRUE(HasCall(calls, "CreateTexture(960x1280 RGBA8)"));
    EXPECT_EQ(CountCalls(calls, "Draw(3,0)"), 2u);
    EXPECT_TRUE(HasCall(calls, rotated ? "SetViewport(0,0,960,1280)" : "SetViewport(0,0,1280,960)"));
    // The second pass reads the whole intermediate.
    const GPUDisplayUniforms::Display u = LastDisplayUniforms();
    EXPECT_FLOAT_EQ(u.src_rect[2], 1.0f);
    EXPECT_FLOAT_EQ(u.src_rect[3], 1.0f);
  }

  // An intermediate the device cannot create fails the frame.
  UseDevice(RenderAPI::Vulkan, 1024);
  source = MakeTexture(320, 240);
  g_gpu->SetDisplayTexture(source.get(), nullptr, 0, 0, 320, 240);
  EXPECT_FALSE(g_gpu->RenderDisplay(target.get(), {}, {0, 0, 1280, 960}, false));
}

TEST_F(GPUPresenterTest, System12GainRendersThroughAScaledCopy)
{
  Display320();
  UseDevice();
  std::unique_ptr<GPUTexture> source = MakeTexture(320, 240);
  std::unique_ptr<GPUTexture> target = MakeTexture(640, 480);
  g_gpu->SetDisplayTexture(source.get(), nullptr, 0, 0, 320, 240);
  const u8 unity[3] = {255, 255, 255};
  const u8 half[3] = {128, 255, 64};
  BoardHooks::NamcoSystem12 board{};
  BoardHooks::Install(&board);

  // The pointer itself is compared below, so gain == unity asks which array is in use. Full gain
  // of 255 leaves the picture unchanged and costs no second pass; the other array adds a draw with
  // the 32-byte gain uniforms.
  for (const u8* gain : {unity, half})
  {
    board.display_gain = gain;
    Device().TakeCalls();
    ASSERT_TRUE(g_gpu->RenderDisplay(target.get(), {}, {0, 0, 640, 480}, false));
    const std::vector<std::string> calls = Device().TakeCalls();
    EXPECT_EQ(CountCalls(calls, "Draw(3,0)"), (gain == unity) ? 1u : 2u);
    EXPECT_EQ(HasCall(calls, "PushUniformBuffer(32)"), gain != unity);
  }
}

TEST_F(GPUPresenterTest, DeinterlacingModes)
{
  struct Case
  {
    DisplayDeinterlacingMode mode;
    u32 line_skip;
    // Weave and adaptive build a full frame of 2 x 120 lines, while blend keeps the field's
    // height. Disabled with a line skip still copies the field into a texture of its own, at 120
    // lines.
    s32 shown_height;
    size_t samplers; // same-format fields are copied, so only the final pass samples
  };
  const Case cases[] = {
    {DisplayDeinterlacingMode::Weave, 0, 240, 1},
    {DisplayDeinterlacingMode::Blend, 0, 120, 2},
    {DisplayDeinterlacingMode::Adaptive, 0, 240, 4},
    {DisplayDeinterlacingMode::Disabled, 1, 120, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.mode));
    g_settings.display_deinterlacing_mode = c.mode;
    UseDevice();
    std::unique_ptr<GPUTexture> field = MakeTexture(320, 120);
    // The second round runs with a field in the history, the first without; both bind the same
    // number of textures.
    for (int frame = 0; frame < 2; frame++)
    {
      g_gpu->SetDisplayTexture(field.get(), nullptr, 0, 0, 320, 120);
      Device().TakeCalls();
      ASSERT_TRUE(g_gpu->Deinterlace(static_cast<u32>(frame & 1), c.line_skip, 1));
      const GPUDisplayView& view = g_gpu->GetDisplayView();
      ASSERT_NE(view.texture, nullptr);
      EXPECT_NE(view.texture, field.get());
      EXPECT_EQ(view.width, 320);
      EXPECT_EQ(view.height, c.shown_height);
      const std::vector<std::string> calls = Device().TakeCalls();
      EXPECT_EQ(static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                                  [](const std::string& s) { return s.starts_with("SetTexture"); })),
                c.samplers);
    }
  }

  // Without line skipping and without a mode the field stays the display.
  g_settings.display_deinterlacing_mode = DisplayDeinterlacingMode::Disabled;
  UseDevice();
  std::unique_ptr<GPUTexture> field = MakeTexture(320, 120);
  g_gpu->SetDisplayTexture(field.get(), nullptr, 0, 0, 320, 120);
  ASSERT_TRUE(g_gpu->Deinterlace(0, 0, 1));
  EXPECT_EQ(g_gpu->GetDisplayView().texture, field.get());
}

TEST_F(GPUPresenterTest, DeinterlaceAndChromaFailuresLeaveTheDisplayEmpty)
{
  g_settings.display_deinterlacing_mode = DisplayDeinterlacingMode::Weave;
  UseDevice(RenderAPI::Vulkan, 256);
  std::unique_ptr<GPUTexture> field = MakeTexture(200, 200);
  g_gpu->SetDisplayTexture(field.get(), nullptr, 0, 0, 200, 200);
  EXPECT_FALSE(g_gpu->Deinterlace(0, 0, 1)); // 200 x 400 is beyond the device
  EXPECT_EQ(g_gpu->GetDisplayView().texture, nullptr);

  // Chroma smoothing: no pipeline while the setting is off; with it, the smoothed copy is the display.
  g_gpu->SetDisplayTexture(field.get(), nullptr, 0, 0, 200, 200);
  EXPECT_FALSE(g_gpu->ApplyChromaSmoothing());
  EXPECT_EQ(g_gpu->GetDisplayView().texture, nullptr);

  g_settings.gpu_24bit_chroma_smoothing = true;
  UseDevice();
  field = MakeTexture(200, 200);
  g_gpu->SetDisplayTexture(field.get(), nullptr, 4, 2, 100, 50);
  Device().TakeCalls();
  ASSERT_TRUE(g_gpu->ApplyChromaSmoothing());
  const GPUDisplayView& view = g_gpu->GetDisplayView();
  EXPECT_NE(view.texture, field.get());
  EXPECT_EQ(view.x, 0);
  EXPECT_EQ(view.width, 100);
  EXPECT_EQ(view.height, 50);
  std::vector<u8> expected(16);
  // View offset 4, 2 and the last texel counted from it, 100 - 1 and 50 - 1, which lets the filter
  // stay within the view.
  const u32 words[4] = {4, 2, 99, 49};
  std::memcpy(expected.data(), words, sizeof(words));
  EXPECT_EQ(Device().GetLastUniforms(), expected);
}

// Fields kept from before must not be combined with a picture of another mode. What counts is the
// change: setting interlace again while it is on keeps the picture.
TEST_F(GPUPresenterTest, StartingInterlaceOrBlankingAnInterlacedDisplayDropsTheFields)
{
  g_settings.display_deinterlacing_mode = DisplayDeinterlacingMode::Blend;
  UseDevice();
  std::unique_ptr<GPUTexture> field = MakeTexture(320, 120);

  struct Case
  {
    const char* name;
    u32 before_mode; // GP1 08 parameter before
    u32 command;
    bool drops;
  };
  const Case cases[] = {
    {"interlace switched on", 0x01, 0x08000021, true},
    {"already interlaced", 0x21, 0x08000021, false},
    {"interlaced display switched off", 0x21, 0x03000001, true},
    {"progressive display switched off", 0x01, 0x03000001, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Parameter 0 switches the display on, undoing the blanking a former case may have ended with.
    GP1(0x03000000);
    GP1(0x08000000 | c.before_mode);
    // Set after the mode, because the switch to interlace in the preparation drops the picture
    // too.
    g_gpu->SetDisplayTexture(field.get(), nullptr, 0, 0, 320, 120);
    GP1(c.command);
    EXPECT_EQ(g_gpu->GetDisplayView().texture == nullptr, c.drops);
  }
}

} // namespace
