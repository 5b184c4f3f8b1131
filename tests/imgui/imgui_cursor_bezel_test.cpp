// Software cursors and the bezel on a device without a GPU, from images the tests write.
#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "util/gpu_texture.h"
#include "util/image.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/file_system.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <random>

namespace {

using TestSupport::ImGuiTestFrame;

// Cursor slots and the bezel are global state in ImGuiManager, while the frame with its device
// belongs to the fixture. Each test starts with a new device and has to leave the global state
// empty.
class CursorBezelTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(Create()); }

  // Runs before the members are destroyed, so the textures are dropped while the device that made
  // them still exists.
  void TearDown() override
  {
    for (u32 i = 0; i < ImGuiManager::NUM_SOFTWARE_CURSORS; i++)
      ImGuiManager::SetSoftwareCursor(i, {}, 0.0f, 0);
    ImGuiManager::LoadBezelOverlayTexture(false, {});
  }

  // Separate from SetUp because one test builds a second device halfway through. It returns a
  // bool, so it reports with EXPECT, and callers stop the test with ASSERT_TRUE.
  bool Create()
  {
    ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    Error error;
    const bool created = m_frame.Create(options, &error);
    EXPECT_TRUE(created) << error.GetDescription();
    return created;
  }

  // Writes a square image of one colour. Writing the same name again replaces the file and returns
  // the same path, which lets a test change a picture behind the manager's back.
  std::string WriteImage(const char* name, u32 size, u32 rgba = 0xFFFFFFFFu)
  {
    const std::string path = m_dir.File(name);
    EXPECT_TRUE(Image(size, size, std::vector<u32>(size * size, rgba)).SaveToFileName(path.c_str()));
    return path;
  }

  // The messages shown, without their spaces; drawn past their fade-in.
  std::vector<std::string> MessageTexts()
  {
    m_frame.StepFrame(0.2);
    ImGuiManager::RenderOSDMessages();
    std::vector<std::string> texts;
    for (const TestSupport::ImGuiDrawnLine& line : TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList()))
      texts.push_back(line.text);
    // Starts a new frame, so the lines just read do not remain in the foreground list for the next
    // call.
    m_frame.StepFrame();
    return texts;
  }

  // The texture of the last draw command of a list that draws something.
  static GPUTexture* LastTexture(const ImDrawList* list)
  {
    // Searched from the back because ImGui may keep an empty command open at the end of a list.
    for (int i = list->CmdBuffer.Size - 1; i >= 0; i--)
    {
      if (list->CmdBuffer[i].ElemCount > 0)
        return static_cast<GPUTexture*>(list->CmdBuffer[i].TextureId);
    }
    return nullptr;
  }

  TestSupport::TempDir m_dir;
  ImGuiTestFrame m_frame;
};

TEST_F(CursorBezelTest, ANewColourRetintsWithoutReloadingAndANewScaleReloads)
{
  const std::string path = WriteImage("cursor.png", 4);
  ImGuiManager::SetSoftwareCursor(0, path, 1.0f, 0xFF0000);
  ASSERT_NE(ImGuiManager::GetSoftwareCursorTexture(0), nullptr);
  EXPECT_EQ(ImGuiManager::GetSoftwareCursorTexture(0)->GetWidth(), 4u);

  // The file changes on disk; only the colour is new, so the old picture stays.
  WriteImage("cursor.png", 8);
  // The width tells the pictures apart: 4 is the one loaded first, 8 the one now on disk.
  ImGuiManager::SetSoftwareCursor(0, path, 1.0f, 0x00FF00);
  EXPECT_EQ(ImGuiManager::GetSoftwareCursorTexture(0)->GetWidth(), 4u);

  InputManager::UpdatePointerCount();
  ASSERT_GE(InputManager::GetPointerCount(), 1u);
  InputManager::UpdatePointerAbsolutePosition(0, 100.0f, 50.0f);
  const auto drawn = [] {
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    // Leaves just this call's vertices in the buffer, so a size of 4 means one quad. The draw
    // commands are kept, and LastTexture can still read them.
    fg->VtxBuffer.clear();
    ImGuiManager::RenderSoftwareCursors();
    return fg->VtxBuffer;
  };
  ImVector<ImDrawVert> vertices = drawn();
  ASSERT_EQ(vertices.Size, 4);
  EXPECT_EQ(vertices[0].col, IM_COL32(0, 0xFF, 0, 0xFF));
  // A 4 pixel image at scale 1 reaches 2 pixels to each side of the pointer at (100, 50): its left
  // edge is at 98 and its bottom edge at 52.
  EXPECT_EQ(vertices[0].pos.x, 98.0f);
  EXPECT_EQ(vertices[2].pos.y, 52.0f);
  EXPECT_EQ(LastTexture(ImGui::GetForegroundDrawList()), ImGuiManager::GetSoftwareCursorTexture(0));

  ImGuiManager::SetSoftwareCursor(0, path, 2.0f, 0x00FF00);
  EXPECT_EQ(ImGuiManager::GetSoftwareCursorTexture(0)->GetWidth(), 8u);
  vertices = drawn();
  ASSERT_EQ(vertices.Size, 4);
  EXPECT_EQ(vertices[0].pos.x, 92.0f); // 8 px x 2 around x = 100
}

TEST_F(CursorBezelTest, OnlyPointerSlotsChangingImagePresenceRecomputeTheMouseMode)
{
  // The hook below captures nothing, so its counter is static. It is reset at the start because a
  // static keeps its value if the test is repeated in one process.
  static int s_asked = 0;
  s_asked = 0;
  InputManager::Hooks hooks = InputManager::GetHooks();
  // The hooks are global and are put back at the end. The steps between use EXPECT, not ASSERT, so
  // a failed check still reaches the restore.
  const InputManager::Hooks saved = hooks;
  hooks.ui_software_cursor_has_image = [] {
    s_asked++;
    return ImGuiManager::HasSoftwareCursorImage();
  };
  InputManager::InstallHooks(hooks);

  const std::string path = WriteImage("cursor.png", 4);
  // Slot 9 does not belong to a pointer, so gaining and losing an image there must not trigger the
  // hook. Slot 0 does, and each change between image and no image asks once.
  ImGuiManager::SetSoftwareCursor(9, path, 1.0f, 0xFFFFFF);
  ImGuiManager::SetSoftwareCursor(9, {}, 1.0f, 0xFFFFFF);
  EXPECT_EQ(s_asked, 0);
  ImGuiManager::SetSoftwareCursor(0, path, 1.0f, 0xFFFFFF);
  EXPECT_EQ(s_asked, 1);
  EXPECT_TRUE(ImGuiManager::HasSoftwareCursorImage());
  ImGuiManager::SetSoftwareCursor(0, path, 1.0f, 0x00FF00); // colour only
  EXPECT_EQ(s_asked, 1);
  ImGuiManager::SetSoftwareCursor(0, {}, 1.0f, 0xFFFFFF);
  EXPECT_EQ(s_asked, 2);
  InputManager::InstallHooks(saved);
}

TEST_F(CursorBezelTest, CursorTexturesGoWithTheDeviceAndComeBackWithTheNext)
{
  const std::string path = WriteImage("cursor.png", 4);
  // Player 1's image ends up in cursor slot 9, which is the slot checked from here on.
  ImGuiManager::SetPlayerCursorImage(1, path);
  ImGuiManager::SetPlayerCursorImage(3, path); // no such player
  ASSERT_NE(ImGuiManager::GetSoftwareCursorTexture(9), nullptr);
  // Ends the first device inside the fixture's own storage, and the placement new below builds the
  // next one there. No ASSERT may stand between the two, because an early return would let the
  // fixture destroy the member a second time.
  m_frame.~ImGuiTestFrame();
  EXPECT_EQ(ImGuiManager::GetSoftwareCursorTexture(9), nullptr);
  new (&m_frame) ImGuiTestFrame();
  ASSERT_TRUE(Create());
  // No cursor was set since the old device went away, so the texture must have been made again
  // from the remembered path.
  ASSERT_NE(ImGuiManager::GetSoftwareCursorTexture(9), nullptr);
  EXPECT_EQ(ImGuiManager::GetSoftwareCursorTexture(9)->GetWidth(), 4u);
}

TEST_F(CursorBezelTest, ABezelThatIsNoImageFailsOnceAndIsWithdrawnWhenSwitchedOff)
{
  const std::string path = m_dir.File("bezel.png");
  // A fixed seed gives the same 256 bytes in each run, so the file is equally unreadable every
  // time.
  std::mt19937 random(1);
  std::vector<u8> bytes(256);
  for (u8& b : bytes)
    b = static_cast<u8>(random());
  ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), bytes.data(), bytes.size(), nullptr));

  TestSupport::LogRecorder log;
  // Loading is requested repeatedly, as it would be frame after frame. The failure has to be
  // remembered: three requests, one log line and nothing drawn.
  for (int i = 0; i < 3; i++)
  {
    ImGuiManager::LoadBezelOverlayTexture(true, path);
    EXPECT_TRUE(ImGui::GetBackgroundDrawList()->VtxBuffer.empty());
  }
  EXPECT_EQ(log.CountContaining("Failed to load bezel image '" + path + "'"), 1u);
  std::string message = "Failed to load bezel image: " + path;
  // Text read back from draw lists has no spaces, so they are removed from the expected message
  // too, including any in the path.
  std::erase(message, ' ');
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{message});
  // The message is still up 14 seconds later, so its absence after the next call comes from
  // switching the bezel off and not from a timeout.
  m_frame.Advance(14.0);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{message});

  ImGuiManager::LoadBezelOverlayTexture(false, path);
  EXPECT_TRUE(MessageTexts().empty());
  // Off and on again: one more attempt.
  ImGuiManager::LoadBezelOverlayTexture(true, path);
  EXPECT_EQ(log.CountContaining("Failed to load bezel image '"), 2u);
}

TEST_F(CursorBezelTest, ANewBezelPathReplacesTheImageInTheSameFrame)
{
  const std::string first = WriteImage("first.png", 2);
  const std::string second = WriteImage("second.png", 4);
  ImGuiManager::LoadBezelOverlayTexture(true, first);
  // This pointer stays usable after StepFrame, as ImGui reuses the same background list and
  // refills it each frame.
  const ImDrawList* bg = ImGui::GetBackgroundDrawList();
  ASSERT_NE(LastTexture(bg), nullptr);
  EXPECT_EQ(LastTexture(bg)->GetWidth(), 2u);
  // Stretched over the whole window.
  EXPECT_EQ(bg->VtxBuffer[2].pos.x, 1280.0f);
  EXPECT_EQ(bg->VtxBuffer[2].pos.y, 720.0f);
  m_frame.StepFrame();

  ImGuiManager::LoadBezelOverlayTexture(true, second);
  ASSERT_NE(LastTexture(bg), nullptr);
  EXPECT_EQ(LastTexture(bg)->GetWidth(), 4u);
}

} // namespace
