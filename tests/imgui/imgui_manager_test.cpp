// The ImGui host layer on a device without a GPU: glyph ranges, fonts, scale, failures and input.
#include "support/imgui_test_frame.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "core/emu_folders.h"
#include "core/input_hooks.h"

#include "util/input_manager.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <utility>

// The font's own letter widths, read without any hinting.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <imstb_truetype.h>
#pragma GCC diagnostic pop

namespace {

using TestSupport::ImGuiTestFrame;

class ImGuiManagerTest : public ::testing::Test
{
protected:
  void TearDown() override
  {
    // The stored font choice outlives the context: later tests start from the resource font.
    ImGuiManager::SetFontGlyphRanges({}, {});
    ImGuiManager::SetDynamicGlyphRanges({});
  }

  bool Create(ImGuiTestFrame& frame, u32 width = 1280, u32 height = 720, float surface_scale = 1.0f,
              float osd_scale = 1.0f)
  {
    ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    options.width = width;
    options.height = height;
    options.surface_scale = surface_scale;
    options.osd_scale = osd_scale;
    Error error;
    const bool created = frame.Create(options, &error);
    EXPECT_TRUE(created) << error.GetDescription();
    return created;
  }

  // Whether the atlas was rebuilt since the last call: every rebuild leaves its pixels in memory.
  static bool TakeAtlasRebuilt()
  {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const bool rebuilt = (atlas->TexPixelsRGBA32 != nullptr || atlas->TexPixelsAlpha8 != nullptr);
    // The open frame locks the atlas; only its pixel copy goes.
    const bool locked = std::exchange(atlas->Locked, false);
    atlas->ClearTexData();
    atlas->Locked = locked;
    return rebuilt;
  }
};

TEST(ImGuiGlyphRanges, ConversionTo16BitsDropsAndClipsWhatItCannotHold)
{
  struct Case
  {
    std::vector<u32> pairs;
    std::vector<u16> expected;
  };
  const Case cases[] = {
    {{}, {}},
    {{0x1F52B, 0x1F52B}, {}},                                  // not U+F52B: dropped
    {{0x20, 0x7F, 0x1F52B, 0x1F52B, 0x2014, 0x2014}, {0x20, 0x7F, 0x2014, 0x2014, 0}},
    {{0xFFF0, 0x10010}, {0xFFF0, 0xFFFF, 0}},                   // clipped at U+FFFF
    {{0x20, 0xFF, 0, 0, 0x100, 0x17F}, {0x20, 0xFF, 0}},        // a zero pair ends the list
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImGuiManager::ToImGuiGlyphRanges(c.pairs), c.expected);
}

TEST_F(ImGuiManagerTest, FontGlyphRangesGetTheEmDashAndOneTerminator)
{
  struct Case
  {
    std::vector<u32> given;
    std::vector<u32> stored;
  };
  const Case cases[] = {
    {{}, {0x20, 0xFF, 0x2014, 0x2014, 0, 0}},
    {{0x20, 0x7F, 0x2000, 0x206F}, {0x20, 0x7F, 0x2000, 0x206F, 0, 0}},
    {{0x20, 0x7F, 0, 0, 0, 0}, {0x20, 0x7F, 0x2014, 0x2014, 0, 0}},
    {{0x400, 0x4FF}, {0x400, 0x4FF, 0x2014, 0x2014, 0, 0}},
  };
  for (const Case& c : cases)
  {
    ImGuiManager::SetFontGlyphRanges({}, c.given);
    EXPECT_EQ(ImGuiManager::GetFontGlyphRanges(), c.stored);
  }
}

TEST_F(ImGuiManagerTest, DynamicRangesAppendTheEmojiListAndAnEmptyListClears)
{
  ImGuiManager::SetDynamicGlyphRanges({0x2600, 0x26FF});
  const std::vector<u32>& stored = ImGuiManager::GetDynamicGlyphRanges();
  ASSERT_GE(stored.size(), 6u);
  EXPECT_EQ(std::vector<u32>(stored.begin(), stored.begin() + 4), (std::vector<u32>{0x2600, 0x26FF, 0x2139, 0x2139}));
  EXPECT_EQ(std::vector<u32>(stored.end() - 2, stored.end()), (std::vector<u32>{0, 0}));
  ImGuiManager::SetDynamicGlyphRanges({});
  EXPECT_TRUE(ImGuiManager::GetDynamicGlyphRanges().empty());
}

TEST_F(ImGuiManagerTest, AnIdenticalGlyphRangeCallReloadsNothing)
{
  ImGuiTestFrame frame;
  ASSERT_TRUE(Create(frame));
  ImGuiManager::SetFontGlyphRanges({}, {0x20, 0x24F});
  EXPECT_TRUE(TakeAtlasRebuilt());
  ImGuiManager::SetFontGlyphRanges({}, {0x20, 0x24F});
  EXPECT_FALSE(TakeAtlasRebuilt());
  ImGuiManager::SetDynamicGlyphRanges({0x2600, 0x26FF});
  EXPECT_TRUE(TakeAtlasRebuilt());
  ImGuiManager::SetDynamicGlyphRanges({0x2600, 0x26FF});
  EXPECT_FALSE(TakeAtlasRebuilt());
}

// Every icon and emoji the program's texts use is drawn from the atlas, not as the fallback box.
TEST_F(ImGuiManagerTest, EveryIconOfTheProgramsTextsHasAGlyph)
{
  ImGuiTestFrame frame;
  ASSERT_TRUE(Create(frame));
  const ImFont* font = ImGuiManager::GetTextFont();
  ASSERT_NE(font, nullptr);

  // Font Awesome icons, button prompts and the emoji below U+FFFF that landed texts use.
  const u32 used[] = {0xF00C, 0xF00D, 0xF011, 0xF017, 0xF025, 0xF030, 0xF071, 0xF085, 0xF11B, 0xF1FC, 0xF26C,
                      0xF2DB, 0xF3FD, 0xF5AA, 0xE001, 0x2198, 0x21BA, 0x21D0, 0x21FA, 0x227A, 0x23F4, 0x2427,
                      0x2460, 0x24F5, 0x278A, 0xFF21, 0xFF3A, 0x2139, 0x23E9, 0x23EA, 0x23F8, 0x26A0};
  for (const u32 cp : used)
    EXPECT_NE(const_cast<ImFont*>(font)->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << cp;

  // Every glyph of the legends is the prompt font's own; the recording mark, which the prompt font
  // lacks, is drawn as an icon.
  const char* const prompts[] = {
    ICON_PF_BUTTON_X,  ICON_PF_START,        ICON_PF_DPAD_LEFT_RIGHT, ICON_PF_BUTTON_Y,        ICON_PF_BUTTON_B,
    ICON_PF_BUTTON_A,  ICON_PF_DPAD_UP_DOWN, ICON_PF_DPAD,            ICON_PF_F1,              ICON_PF_F2,
    ICON_PF_F3,        ICON_PF_F4,           ICON_PF_F11,             ICON_PF_BACKSPACE,       ICON_PF_ENTER,
    ICON_PF_ESC,       ICON_PF_KEYBOARD,     ICON_PF_ARROWS,          ICON_PF_ARROWS_LEFT_RIGHT, "\xE2\x8D\x89"};
  for (const char* text : prompts)
  {
    for (const char* p = text; *p;)
    {
      unsigned int cp = 0;
      p += ImTextCharFromUtf8(&cp, p, nullptr);
      EXPECT_NE(const_cast<ImFont*>(font)->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << cp;
    }
  }

  // Icons above U+FFFF are drawn as their Font Awesome equivalents.
  for (const char* text : {"\xF0\x9F\x92\xBE", "\xF0\x9F\x93\x82", "\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB8",
                           "\xF0\x9F\x94\x87", "\xF0\x9F\x94\x89", "\xF0\x9F\x94\x8A"})
  {
    std::string mapped = text;
    ImGuiManager::MapWideIconsForDrawing(&mapped);
    unsigned int cp = 0;
    ASSERT_EQ(ImTextCharFromUtf8(&cp, mapped.c_str(), nullptr), 3) << mapped;
    EXPECT_NE(const_cast<ImFont*>(font)->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << cp;
  }

  // The prompt above U+FFFF is not folded onto the icon at U+F52B.
  EXPECT_EQ(const_cast<ImFont*>(font)->FindGlyphNoFallback(0xF52B), nullptr);
}

TEST_F(ImGuiManagerTest, GlobalScaleAndFontSizes)
{
  struct Case
  {
    float surface_scale;
    float osd_scale;
    float global_scale;
    float text_size;
    float fixed_size;
  };
  const Case cases[] = {
    {2.0f, 1.5f, 3.0f, 54.0f, 45.0f},
    {0.75f, 1.0f, 1.0f, 18.0f, 15.0f}, // never below 1
    {1.0f, 1.25f, 1.25f, 23.0f, 19.0f},
  };
  for (const Case& c : cases)
  {
    ImGuiTestFrame frame;
    ASSERT_TRUE(Create(frame, 1280, 720, c.surface_scale, c.osd_scale));
    EXPECT_EQ(ImGuiManager::GetGlobalScale(), c.global_scale);
    EXPECT_EQ(ImGuiManager::GetTextFont()->FontSize, c.text_size);
    EXPECT_EQ(ImGuiManager::GetFixedFont()->FontSize, c.fixed_size);
  }
}

TEST_F(ImGuiManagerTest, ScaleChangesRebuildOnceAtTheNextFrame)
{
  ImGuiTestFrame frame;
  ASSERT_TRUE(Create(frame));
  TakeAtlasRebuilt();

  // A resize that changes no scale rebuilds nothing.
  g_gpu_device->ResizeWindow(1024, 600, 1.0f);
  ImGuiManager::OnDisplayResized();
  frame.StepFrame();
  EXPECT_FALSE(TakeAtlasRebuilt());
  EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 1024.0f);

  // Two resizes before a frame: one rebuild at that frame.
  g_gpu_device->ResizeWindow(1280, 720, 2.0f);
  ImGuiManager::OnDisplayResized();
  g_gpu_device->ResizeWindow(1300, 720, 2.0f);
  ImGuiManager::OnDisplayResized();
  EXPECT_FALSE(TakeAtlasRebuilt());
  frame.StepFrame();
  EXPECT_TRUE(TakeAtlasRebuilt());
  frame.StepFrame();
  EXPECT_FALSE(TakeAtlasRebuilt());
  EXPECT_EQ(ImGuiManager::GetGlobalScale(), 2.0f);
  EXPECT_EQ(ImGuiManager::GetTextFont()->FontSize, 36.0f);

  // The OSD scale takes effect at the next frame; the same value again changes nothing.
  ImGuiManager::SetOSDScale(1.5f);
  ImGuiManager::SetOSDScale(1.5f);
  frame.StepFrame();
  EXPECT_TRUE(TakeAtlasRebuilt());
  EXPECT_EQ(ImGuiManager::GetGlobalScale(), 3.0f);
  ImGuiManager::SetOSDScale(1.5f);
  frame.StepFrame();
  EXPECT_FALSE(TakeAtlasRebuilt());
}

TEST_F(ImGuiManagerTest, LayoutScaleFollowsTheDisplay)
{
  ImGuiTestFrame frame;
  ASSERT_TRUE(Create(frame));
  struct Case
  {
    float width, height, scale, left;
  };
  for (const Case& c : {Case{2560, 1080, 1.5f, 320.0f}, Case{1280, 1024, 1.0f, 0.0f}, Case{100, 50, 0.1f, -14.0f}})
  {
    ImGui::GetIO().DisplaySize = ImVec2(c.width, c.height);
    ImGuiFullscreen::UpdateLayoutScale();
    EXPECT_FLOAT_EQ(ImGuiFullscreen::g_layout_scale, c.scale) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(ImGuiFullscreen::g_layout_offset_x, c.left) << c.width << "x" << c.height;
  }
}

// At 640 x 480 the fullscreen fonts are 8 and 13 pixels. Every letter keeps the width its design gives
// at that size, to the nearest pixel: hinting that fits each glyph's stems to the pixel grid widens
// some letters and narrows others, which leaves uneven gaps between them.
TEST_F(ImGuiManagerTest, SmallFontsKeepTheLettersDesignWidths)
{
  std::optional<HeapByteArray> ttf =
    FileSystem::ReadBinaryFile(Path::Combine(VORLAX_RESOURCES_DIR, "fonts/Roboto-Regular.ttf").c_str(), nullptr);
  ASSERT_TRUE(ttf.has_value());
  stbtt_fontinfo info;
  ASSERT_TRUE(stbtt_InitFont(&info, ttf->data(), stbtt_GetFontOffsetForIndex(ttf->data(), 0)));

  ImGuiTestFrame frame;
  ASSERT_TRUE(Create(frame, 640, 480));
  ImGuiFullscreen::UpdateLayoutScale();
  ASSERT_TRUE(ImGuiManager::AddFullscreenFontsIfMissing());
  for (const ImFont* font : {ImGuiManager::GetMediumFont(), ImGuiManager::GetLargeFont()})
  {
    const float scale = stbtt_ScaleForPixelHeight(&info, font->FontSize);
    for (char c = '!'; c <= '~'; c++)
    {
      int advance, left_bearing;
      stbtt_GetCodepointHMetrics(&info, c, &advance, &left_bearing);
      const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
      ASSERT_NE(glyph, nullptr) << c;
      EXPECT_NEAR(glyph->AdvanceX, static_cast<float>(advance) * scale, 0.5f + 1e-3f)
        << "'" << c << "' at " << font->FontSize << " px";
    }
  }
}

// The footer's key caps carry labels of their own: on a small display they are still drawn large enough
// to read, inside their own cell, and the legend stays inside the footer bar.
TEST_F(ImGuiManagerTest, KeyCapsStayReadableOnSmallDisplays)
{
  static constexpr const char* KEY_CAPS[] = {ICON_PF_ENTER, ICON_PF_ESC, ICON_PF_BACKSPACE, ICON_PF_F1, ICON_PF_F11,
                                             ICON_PF_ARROW_LEFT};
  for (const auto& [width, height] : {std::pair{640u, 480u}, std::pair{1280u, 720u}})
  {
    SCOPED_TRACE(fmt::format("{}x{}", width, height));
    ImGuiTestFrame frame;
    ASSERT_TRUE(Create(frame, width, height));
    ImGuiFullscreen::UpdateLayoutScale();
    ASSERT_TRUE(ImGuiManager::AddFullscreenFontsIfMissing());
    for (const ImFont* font : {ImGuiManager::GetMediumFont(), ImGuiManager::GetLargeFont()})
    {
      for (const char* key : KEY_CAPS)
      {
        unsigned int code_point = 0;
        ImTextCharFromUtf8(&code_point, key, nullptr);
        SCOPED_TRACE(fmt::format("U+{:04X} at {} px", code_point, font->FontSize));
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(code_point));
        ASSERT_NE(glyph, nullptr);
        EXPECT_GE(std::max(glyph->X1 - glyph->X0, glyph->Y1 - glyph->Y0), 12.0f);
        EXPECT_GE(glyph->AdvanceX, font->FontSize);
        EXPECT_GE(glyph->X0, 0.0f);
        EXPECT_LE(glyph->X1, glyph->AdvanceX);
      }
    }

    const ImGuiFullscreen::FooterItem items[] = {
      {ICON_PF_ARROWS_UP_DOWN, "Change Selection"}, {ICON_PF_ENTER, "Select"}, {ICON_PF_ESC, "Back"}};
    frame.StepFrame();
    ImGuiFullscreen::BeginLayout();
    ImGuiFullscreen::SetFooterText(items);
    ImGuiFullscreen::EndLayout();
    const float bar_top =
      static_cast<float>(height) - ImGuiFullscreen::LayoutScale(ImGuiFullscreen::LAYOUT_FOOTER_HEIGHT);
    const ImDrawList* list = ImGui::GetForegroundDrawList();
    ASSERT_FALSE(list->VtxBuffer.empty());
    for (const ImDrawVert& vertex : list->VtxBuffer)
    {
      EXPECT_GE(vertex.pos.y, bar_top);
      EXPECT_LE(vertex.pos.y, static_cast<float>(height));
    }
    ImGuiFullscreen::Shutdown();
  }
}

TEST_F(ImGuiManagerTest, MissingTextFontFailsInitializeWithoutAContext)
{
  ImGuiManager::SetFontGlyphRanges("/nonexistent/language-font.ttf", {0x20, 0xFF});
  ImGuiTestFrame frame;
  ImGuiTestFrame::Options options;
  options.api = RenderAPI::None;
  Error error;
  EXPECT_FALSE(frame.Create(options, &error));
  EXPECT_EQ(error.GetDescription(), "Failed to load font data");
  EXPECT_FALSE(ImGuiManager::HasContext());
}

// A language's font that cannot be built after start-up gives way to the resource font, with the
// reason logged; one that yields no glyph never reaches the atlas builder, which asserts on it.
TEST_F(ImGuiManagerTest, CorruptLanguageFontFallsBackToTheResourceFont)
{
  const std::optional<std::string> shipped =
    FileSystem::ReadFileToString(Path::Combine(VORLAX_RESOURCES_DIR, "fonts/Roboto-Regular.ttf").c_str(), nullptr);
  ASSERT_TRUE(shipped.has_value());
  // Without its character map and glyph names (FreeType makes a map from the names) no character
  // has a glyph.
  std::string no_cmap = *shipped;
  for (const char* tag : {"cmap", "post"})
  {
    const size_t at = no_cmap.find(tag);
    ASSERT_LT(at, 12u + 16 * 64) << tag << " in the table directory";
    no_cmap[at] = 'x';
  }
  struct Case
  {
    const char* name;
    std::string font;
    const char* reason;
  };
  const Case cases[] = {
    {"not a font", std::string(4096, 'x'), "FreeType cannot open it as a font."},
    {"no character map", no_cmap, "It has no glyph for the characters asked for."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TestSupport::TempDir dir;
    const std::string path = dir.File("broken.ttf");
    ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), c.font, nullptr));

    ImGuiTestFrame frame;
    ASSERT_TRUE(Create(frame));
    TestSupport::LogRecorder log;
    ImGuiManager::SetFontGlyphRanges(path, {0x20, 0x24F});
    EXPECT_TRUE(log.Contains(fmt::format("Font '{}' refused: {}", path, c.reason)));
    EXPECT_TRUE(ImGuiManager::HasContext());
    EXPECT_EQ(ImGuiManager::GetFontGlyphRanges(), (std::vector<u32>{0x20, 0xFF, 0x2014, 0x2014, 0, 0}));
    ASSERT_NE(ImGuiManager::GetTextFont(), nullptr);
    EXPECT_NE(ImGuiManager::GetTextFont()->FindGlyphNoFallback('A'), nullptr);
    frame.StepFrame();
  }
}

TEST_F(ImGuiManagerTest, FullscreenFontsWithAndWithoutTheBrandingFont)
{
  {
    ImGuiTestFrame frame;
    ASSERT_TRUE(Create(frame));
    EXPECT_EQ(ImGuiManager::GetLargeFont(), nullptr);
    ASSERT_TRUE(ImGuiManager::AddFullscreenFontsIfMissing());
    EXPECT_EQ(ImGuiFullscreen::g_large_font, ImGuiManager::GetLargeFont());
    EXPECT_EQ(ImGuiManager::GetLargeFont()->FontSize, 26.0f);
    EXPECT_NE(ImGuiManager::GetBrandingFont(), ImGuiManager::GetLargeFont());
  }

}

// Font blobs are read once per process: a fresh one (the death-test child) sees a resources folder
// without Exo 2, and the large font stands in for the branding font.
TEST_F(ImGuiManagerTest, WithoutTheBrandingFontTheLargeFontStandsIn)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestSupport::TempDir dir;
  ASSERT_TRUE(FileSystem::CreateDirectory(dir.File("fonts").c_str(), false, nullptr));
  for (const char* name : {"fonts/Roboto-Regular.ttf", "fonts/RobotoMono-Medium.ttf", "fonts/fa-solid-900.ttf",
                           "fonts/promptfont.otf"})
  {
    ASSERT_TRUE(FileSystem::CopyFilePath(Path::Combine(VORLAX_RESOURCES_DIR, name).c_str(), dir.File(name).c_str(),
                                         false));
  }
  EXPECT_EXIT(
    {
      ImGuiTestFrame frame;
      ImGuiTestFrame::Options options;
      options.api = RenderAPI::None;
      options.resources_dir = dir.Path();
      const bool ok = frame.Create(options, nullptr) && ImGuiManager::AddFullscreenFontsIfMissing() &&
                      ImGuiManager::GetBrandingFont() == ImGuiManager::GetLargeFont();
      std::_Exit(ok ? 0 : 1);
    },
    ::testing::ExitedWithCode(0), "");
}

TEST_F(ImGuiManagerTest, APressAndReleaseBeforeOneFrameArePressedThenReleased)
{
  ImGuiTestFrame frame;
  ASSERT_TRUE(Create(frame));
  ImGuiManager::AddKeyEvent(ImGuiManager::Key::F5, true);
  ImGuiManager::AddKeyEvent(ImGuiManager::Key::F5, false);
  frame.StepFrame();
  EXPECT_TRUE(ImGuiManager::IsKeyPressed(ImGuiManager::Key::F5, false));
  EXPECT_TRUE(ImGuiManager::IsKeyDown(ImGuiManager::Key::F5));
  frame.StepFrame();
  EXPECT_FALSE(ImGuiManager::IsKeyDown(ImGuiManager::Key::F5));
  EXPECT_TRUE(ImGuiManager::IsKeyReleased(ImGuiManager::Key::F5));
  frame.StepFrame();
  EXPECT_FALSE(ImGuiManager::IsKeyReleased(ImGuiManager::Key::F5));
}

// A controller's D-pad, through the input layer and the hooks the core installs, moves the navigation
// focus with ImGui's gamepad inputs.
TEST_F(ImGuiManagerTest, ControllerDPadDownMovesFocusToTheNextButton)
{
  InputHooks::InstallCoreHooks();
  ImGuiTestFrame frame;
  ASSERT_TRUE(Create(frame));
  InputBindingKey pad_button = {};
  pad_button.kind = InputSourceKind::SDL;
  pad_button.control_type = InputSubtype::Button;
  ImGuiID first = 0, second = 0;
  bool focus = true;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    if (std::exchange(focus, false))
      ImGui::SetNextWindowFocus();
    ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoSavedSettings);
    ImGui::Button("first");
    first = ImGui::GetItemID();
    ImGui::Button("second");
    second = ImGui::GetItemID();
    ImGui::End();
    frame.StepFrame();
  };
  const auto press = [&](StandardPadControl control) {
    pad_button.code = static_cast<u32>(control);
    InputManager::InvokeEvents(pad_button, 1.0f, control);
    InputManager::InvokeEvents(pad_button, 0.0f, control);
    for (int i = 0; i < 3; i++)
      draw();
  };
  for (int i = 0; i < 3; i++)
    draw();
  std::vector<ImGuiID> ids{GImGui->NavId};
  press(StandardPadControl::DPadDown);
  ids.push_back(GImGui->NavId);
  press(StandardPadControl::DPadDown);
  ids.push_back(GImGui->NavId);
  press(StandardPadControl::DPadUp);
  ids.push_back(GImGui->NavId);
  // Focus starts on the first button, moves down, stays on the last one, and comes back up.
  EXPECT_EQ(ids, (std::vector<ImGuiID>{first, second, second, first})) << first << " " << second;
  EXPECT_FALSE(ImGuiManager::AddGamepadEvent(StandardPadControl::LeftStickUp, true));
}

} // namespace
