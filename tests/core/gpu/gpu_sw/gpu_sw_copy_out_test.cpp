// The software GPU's display copy: formats, wraps, the 24-bit odd skip, disabled display.
#include "core/gpu/gpu.h"
#include "core/gpu/gpu_sw.h"
#include "core/gpu/gpu_fixture.h"
#include "support/null_gpu_device.h"

#include "util/gpu_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Swaps the fixture's GPU for a software one on a null device, so that display textures can be
// mapped and read back on the CPU.
class SoftwareGPUCopyOutTest : public GPUTest
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    g_settings.gpu_use_thread = false;
    g_settings.debugging_show_vram = false;
    g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>();
    g_gpu.reset();
    // The fixture's pointer would dangle once the GPU it refers to is destroyed.
    m_gpu = nullptr;
    g_gpu = CreateSoftwareGPU(nullptr);
    ASSERT_TRUE(g_gpu);
    g_gpu->Reset(true);
  }

  void TearDown() override
  {
    // The GPU goes first, while the device that its textures belong to still exists.
    g_gpu.reset();
    g_gpu_device.reset();
    GPUTest::TearDown();
  }

  GPU_SW& SW() { return *static_cast<GPU_SW*>(g_gpu.get()); }

};

TEST_F(SoftwareGPUCopyOutTest, FifteenBitWrapsColumnsAndRows)
{
  ASSERT_EQ(SW().Get16BitDisplayFormat(), GPUTexture::Format::RGB565);
  VRAM(1023, 511) = 31 | (1 << 5) | (2 << 10);
  VRAM(0, 511) = 0x7FFF;
  VRAM(1023, 0) = 1;
  // Starts at the last column of the last row, so a 2 x 2 copy has to wrap in both directions.
  ASSERT_TRUE(SW().CopyOut(1023, 511, 0, 2, 2, 0, false));
  GPUTexture* texture = SW().GetDisplayTexture(2, 2, GPUTexture::Format::RGB565);
  ASSERT_NE(texture, nullptr);
  void* map;
  u32 pitch;
  ASSERT_TRUE(texture->Map(&map, &pitch, 0, 0, 2, 2, 0, 0));
  const auto at = [&](u32 x, u32 y) {
    u16 v;
    // Rows are pitch bytes apart, which may be more than the two pixels need.
    std::memcpy(&v, static_cast<const u8*>(map) + y * pitch + x * 2, 2);
    return v;
  };
  // Red moves to the top five bits and green gains a sixth, low bit of 0: green 1 becomes 1 << 6,
  // which is 2 in the 6-bit field.
  EXPECT_EQ(at(0, 0), static_cast<u16>((31 << 11) | (1 << 6) | 2));
  EXPECT_EQ(at(1, 0), static_cast<u16>((31 << 11) | (31 << 6) | 31)) << "column 1023 continues at 0";
  EXPECT_EQ(at(0, 1), static_cast<u16>(1 << 11)) << "the last row continues at row 0";
  texture->Unmap();
}

TEST_F(SoftwareGPUCopyOutTest, TwentyFourBitOddSkipStartsAtHighByte)
{
  ASSERT_EQ(SW().Get24BitDisplayFormat(), GPUTexture::Format::RGBA8);
  VRAM(10, 0) = 0x1100;
  VRAM(11, 0) = 0x3322;
  ASSERT_TRUE(SW().CopyOut(9, 0, 1, 1, 1, 0, true));
  GPUTexture* texture = SW().GetDisplayTexture(1, 1, GPUTexture::Format::RGBA8);
  void* map;
  u32 pitch;
  ASSERT_TRUE(texture->Map(&map, &pitch, 0, 0, 1, 1, 0, 0));
  const u8* p = static_cast<const u8*>(map);
  // Byte offset 2 * 9 + 3 = 21: column 10, high byte.
  EXPECT_EQ(p[0], 0x11);
  // The pixel straddles two columns: bytes 22 and 23 are the low and high halves of 0x3322.
  EXPECT_EQ(p[1], 0x22);
  EXPECT_EQ(p[2], 0x33);
  EXPECT_EQ(p[3], 0xFF);
  texture->Unmap();
}

TEST_F(SoftwareGPUCopyOutTest, DisabledDisplayShowsNothing)
{
  // Bit 0 of this command turns the display off when set and on when clear.
  GP1(0x03000001);
  g_gpu->UpdateDisplay();
  EXPECT_EQ(SW().GetShownTexture(), nullptr);
  GP1(0x03000000);
  g_gpu->UpdateDisplay();
  EXPECT_NE(SW().GetShownTexture(), nullptr);
}

} // namespace
