// The screenshot of a file state taken from what an OpenGL device presents: upright, in RGBA8.
#include "core/save_state/save_state_fixture.h"

#include "core/gpu/gpu.h"

#include "support/gl_device.h"

#include "util/gpu_device.h"

namespace {

// An RGBA8 pixel read as a little-endian word has red in the lowest byte and alpha in the highest.
constexpr u32 RED = 0xFF0000FFu;
constexpr u32 BLUE = 0xFFFF0000u;

class SaveStateGLTest : public SaveStateMachineTest
{
protected:
  void SetUp() override
  {
    SaveStateMachineTest::SetUp();
    Error error;
    ASSERT_TRUE(TestSupport::CreateSurfacelessOpenGLDevice(&error)) << error.GetDescription();
  }

  void TearDown() override
  {
    // The machine shuts down while the device it presents through still exists.
    System::ShutdownSystem(false);
    TestSupport::DestroyGPUDevice();
    SaveStateMachineTest::TearDown();
  }

  static void GP0(u32 value) { GPU::WriteRegister(0, value); }
  static void GP1(u32 value) { GPU::WriteRegister(4, value); }
};

TEST_F(SaveStateGLTest, TheScreenshotIsUprightAndFitsTheSquare)
{
  SetSetting("Display", "AspectRatio", "4:3");
  SetSetting("Display", "CropMode", "Borders");
  Boot();

  // A 320 x 240 picture: red above, blue below.
  GP1(0x08000001);
  GP1(0x05000000);
  // The range counts video clocks: 0xC60 - 0x260 = 2560, which at 8 clocks per pixel gives 320
  // pixels.
  GP1(0x06000000 | 0x260 | (0xC60 << 12));
  GP1(0x07000000 | 16 | (256 << 10));
  // A clear bit 0 turns the display on.
  GP1(0x03000000);
  // Fill colours are ordered 0xBBGGRR, so 0x0000FF is red.
  for (const auto& [colour, top] : {std::pair<u32, u32>{0x0000FF, 0}, std::pair<u32, u32>{0xFF0000, 120}})
  {
    GP0(0x02000000 | colour);
    GP0(top << 16);
    GP0((120u << 16) | 320u);
  }
  RunFrames(3);

  const std::string path = m_state_folder.File("gl.sav");
  Error error;
  ASSERT_TRUE(System::SaveStateToFile(path, &error, false)) << error.GetDescription();
  const std::optional<ExtendedSaveStateInfo> info = System::GetExtendedSaveStateInfo(path.c_str());
  ASSERT_TRUE(info.has_value());
  const Image& shot = info->screenshot;
  // A 4:3 picture fitted to a 256-pixel square is 256 * 3 / 4 = 192 high.
  ASSERT_EQ(shot.GetWidth(), 256u);
  ASSERT_EQ(shot.GetHeight(), 192u);
  // Rows 10 and 180 lie either side of the colour boundary at 96, so a flipped picture fails both
  // checks. The OR leaves alpha out of the comparison.
  EXPECT_EQ(shot.GetPixel(128, 10) | 0xFF000000u, RED) << std::hex << shot.GetPixel(128, 10);
  EXPECT_EQ(shot.GetPixel(128, 180) | 0xFF000000u, BLUE) << std::hex << shot.GetPixel(128, 180);
}

} // namespace
