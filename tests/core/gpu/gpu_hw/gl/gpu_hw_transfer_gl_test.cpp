// VRAM fills, writes and copies on the device against the software renderer, pixel for pixel after the
// read-back, at 1x, 2x and 4x; read-back rectangles; save states across renderers; the software
// renderer for read-backs.
#include "core/gpu/gpu_hw/gl/gpu_hw_gl_fixture.h"
#include "core/gpu/gpu_hw/gpu_hw_streams.h"
#include "core/gpu/gpu_hw/gpu_hw_test_access.h"
#include "support/temp_dir.h"

#include "core/emu_folders.h"
#include "core/gpu/gpu_hw.h"
#include "core/gpu/gpu_sw.h"
#include "core/gpu/gpu_texture_replacements.h"
#include "core/save_state.h"
#include "core/settings.h"

#include "common/file_system.h"
#include "common/path.h"
#include "common/state_wrapper.h"

#include "util/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace GPUHWTests;

// Compares what a hardware renderer on a real graphics device leaves in VRAM with a known result:
// the software renderer's pixels, an uploaded pattern or a computed picture. The renderer under
// test sits in g_gpu, takes its options from g_settings and returns its pixels through g_vram, so
// settings come before creation and a result is copied out before the next renderer starts. Tests
// fill g_vram with a marker before most reads, which makes stale pixels show as mismatches. A
// renderer is released before the device it draws with.
struct TransferParam
{
  DeviceFactory device;
  u32 scale;
};

// GoogleTest finds this overload by argument lookup and prints it in failure messages in place of
// the raw bytes of the parameter.
void PrintTo(const TransferParam& param, std::ostream* os)
{
  *os << param.device.name << " at " << param.scale << "x";
}

// SetUp creates only the device. Each test picks its own renderer through StartSoftware or
// StartHardware, and both place it in g_gpu, so only one of them exists between calls.
class GPUHWTransferTest : public GPUTest, public testing::WithParamInterface<TransferParam>
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    GPUHWTests::ResetHardwareSettings();
    // Set before any test creates a renderer, since the VRAM target is sized from it: 4x gives
    // 4096 x 2048.
    g_settings.gpu_resolution_scale = static_cast<u8>(GetParam().scale);
    // Interlaced drawing skips whole VRAM lines at every scale only with this mode; with the others an
    // upscaled field skips alternate target rows, which the box-filtered read-back averages.
    g_settings.display_deinterlacing_mode = DisplayDeinterlacingMode::Blend;
    // Drops the renderer that may be left from the base fixture before the device is created.
    g_gpu.reset();
    GPU_HW_CREATE_DEVICE(GetParam().device);
  }

  void TearDown() override
  {
    // The renderer goes first because its textures belong to the device, and the log is checked
    // last so that messages from the destruction count too.
    g_gpu.reset();
    TestSupport::DestroyGPUDevice();
    m_device_log.ExpectNoValidationErrors();
    GPUTest::TearDown();
  }

  // A member, so it exists before SetUp creates the device and is still there after TearDown
  // destroys it.
  DeviceLog m_device_log;

  static void StartSoftware(const std::vector<u16>& base)
  {
    Error error;
    g_gpu = CreateSoftwareGPU(&error);
    ASSERT_NE(g_gpu, nullptr) << error.GetDescription();
    // The base goes in after the reset, so the stream starts from exactly these pixels. It must
    // hold VRAM_WIDTH x 512 values.
    g_gpu->Reset(true);
    g_gpu->UpdateVRAM(0, 0, VRAM_WIDTH, 512, base.data(), false, false);
  }

  static GPU_HW* StartHardware(const std::vector<u16>& base)
  {
    Error error;
    g_gpu = CreateHardwareGPU(&error);
    // An ASSERT cannot be used in a function that returns a value, so failure is reported here and
    // passed on as null, which callers must check.
    EXPECT_NE(g_gpu, nullptr) << error.GetDescription();
    if (!g_gpu)
      return nullptr;
    g_gpu->Reset(true);
    g_gpu->UpdateVRAM(0, 0, VRAM_WIDTH, 512, base.data(), false, false);
    return static_cast<GPU_HW*>(g_gpu.get());
  }

  // The software renderer's VRAM after the stream.
  static std::vector<u16> SoftwareResult(const std::vector<u16>& base, const Stream& stream)
  {
    StartSoftware(base);
    Replay(stream);
    g_gpu->ReadVRAM(0, 0, VRAM_WIDTH, 512);
    // A copy is needed because g_vram is shared: the hardware run that follows overwrites it.
    return std::vector<u16>(g_vram, g_vram + VRAM_PIXELS);
  }

  static void ReadBackHardware()
  {
    // g_vram may still hold the expected pixels from the software run. Without this marker a
    // read-back that wrote nothing would pass.
    std::fill_n(g_vram, VRAM_PIXELS, u16{0xDEAD});
    // Primitives still waiting in the batch are drawn before the pixels are fetched.
    g_gpu->FlushRender();
    g_gpu->ReadVRAM(0, 0, VRAM_WIDTH, 512);
  }
};

TEST_P(GPUHWTransferTest, StreamsMatchTheSoftwareRenderer)
{
  const std::vector<u16> base = BasePattern();
  for (const TransferCase& c : TransferCases())
  {
    SCOPED_TRACE(c.name);
    // The software run comes first and is finished before StartHardware replaces g_gpu. Both start
    // from the same base, so a difference can only come from the stream or the transfers.
    const std::vector<u16> expected = SoftwareResult(base, c.stream);
    GPU_HW* gpu = StartHardware(base);
    ASSERT_NE(gpu, nullptr);
    const GPUTexture* vram = GPU_HWTestAccess(*gpu).VRAMTexture();
    EXPECT_EQ(vram->GetWidth(), VRAM_WIDTH * GetParam().scale);
    EXPECT_EQ(vram->GetHeight(), 512 * GetParam().scale);
    Replay(c.stream);
    ReadBackHardware();
    const Mismatch m = Compare(expected);
    // The index is split into column and row: 2053 is (5, 2) at 1024 pixels a row. The message is
    // built only on failure, so m.first is not used as an index when nothing differs.
    EXPECT_EQ(m.count, 0u) << "first at (" << m.first % VRAM_WIDTH << ", " << m.first / VRAM_WIDTH << "): "
                           << std::hex << g_vram[m.first] << " instead of " << expected[m.first];
  }
}

// A write whose pixels hash to a replacement image draws that image (at twice the write's size) scaled
// into the target; the written pixels never reach it.
TEST_P(GPUHWTransferTest, WriteWithAReplacementDrawsTheImage)
{
  constexpr const char* SERIAL = "SLUS-00001";
  constexpr u32 X = 64, Y = 32, WIDTH = 16, HEIGHT = 8;
  TestSupport::TempDir root;
  // The texture folder is a global path, kept here so that it can be put back at the end.
  const std::string saved_textures = EmuFolders::Textures;
  EmuFolders::Textures = root.File("textures");
  g_settings.texture_replacements_enable_vram_write_replacements = true;
  g_settings.texture_replacements_preload_textures = false;
  // Blue in 15-bit VRAM, where red is the low five bits, while the image is red. The colour read
  // back therefore tells which of the two was drawn.
  const std::vector<u16> written(WIDTH * HEIGHT, u16{0x7C00});
  const std::string folder = Path::Combine(EmuFolders::Textures, SERIAL);
  ASSERT_TRUE(FileSystem::CreateDirectory(folder.c_str(), true, nullptr));
  // The file name is derived from the size and pixels of the write, so it has to be hashed from
  // the same data that UpdateVRAM gets below.
  const std::string image = Path::Combine(
    folder, TextureReplacements::GetVRAMWriteTitle(TextureReplacements::HashVRAMWrite(WIDTH, HEIGHT, written.data())) +
              ".png");
  // 32 x 16 pixels, four for each written one: 16 * 8 * 4 = 512 values, opaque red with the red
  // byte lowest.
  const Image red_image(WIDTH * 2, HEIGHT * 2, std::vector<u32>(WIDTH * HEIGHT * 4, 0xFF0000FFu));
  ASSERT_TRUE(red_image.SaveToFileName(image.c_str()));
  // Comes after the settings and the saved image, so that both are in place when the replacements
  // are looked up.
  TextureReplacements::Reload(SERIAL);

  ASSERT_NE(StartHardware(std::vector<u16>(VRAM_PIXELS, u16{0})), nullptr);
  g_gpu->UpdateVRAM(X, Y, WIDTH, HEIGHT, written.data(), false, false);
  ReadBackHardware();
  u32 red = 0;
  for (u32 row = Y; row < Y + HEIGHT; row++)
  {
    // Bit 15 is masked off, so only the colour counts. All 128 pixels must be red.
    for (u32 col = X; col < X + WIDTH; col++)
      red += ((g_vram[row * VRAM_WIDTH + col] & 0x7FFF) == 0x001F) ? 1 : 0;
  }
  EXPECT_EQ(red, WIDTH * HEIGHT);
  // The pixels just left of, right of and below the rectangle, (63,32), (80,32) and (64,40), must
  // keep their zero: the larger image may not spill over.
  for (const auto& [col, row] : {std::pair{X - 1, Y}, std::pair{X + WIDTH, Y}, std::pair{X, Y + HEIGHT}})
    EXPECT_EQ(g_vram[row * VRAM_WIDTH + col], 0u) << col << "," << row;

  // Done while the temporary folder still exists; root removes it when the test returns.
  TextureReplacements::Shutdown();
  EmuFolders::Textures = saved_textures;
}

// The software renderer for read-backs, turned on while running: primed with VRAM, it then mirrors
// every transfer, and its VRAM is what the device reads back.
TEST_P(GPUHWTransferTest, SoftwareRendererForReadbacksMirrorsTheDevice)
{
  const std::vector<u16> base = BasePattern();
  for (const TransferCase& c : TransferCases())
  {
    SCOPED_TRACE(c.name);
    ASSERT_NE(StartHardware(base), nullptr);
    // UpdateSettings is given the previous settings, so they are copied before the change.
    Settings old = g_settings;
    g_settings.gpu_use_software_renderer_for_readbacks = true;
    ASSERT_TRUE(g_gpu->UpdateSettings(old));
    ASSERT_NE(g_gpu->GetBackendThread(), nullptr);
    Replay(c.stream);
    // Reset after the replay, so the count covers the read alone. Zero downloads shows that the
    // pixels came from the software renderer and not from the device.
    GPUDevice::ResetStatistics();
    g_gpu->ReadVRAM(0, 0, VRAM_WIDTH, 512);
    EXPECT_EQ(GPUDevice::GetStatistics().num_downloads, 0u);
    // Copied out before ReadBackHardware fills g_vram with its marker.
    const std::vector<u16> mirrored(g_vram, g_vram + VRAM_PIXELS);

    old = g_settings;
    // With the option off again the next read has to come from the device, which gives the second
    // picture of the same stream to compare.
    g_settings.gpu_use_software_renderer_for_readbacks = false;
    ASSERT_TRUE(g_gpu->UpdateSettings(old));
    ReadBackHardware();
    const Mismatch m = Compare(mirrored);
    EXPECT_EQ(m.count, 0u) << "first at (" << m.first % VRAM_WIDTH << ", " << m.first / VRAM_WIDTH << ")";
  }
}

// Three scales for each ordinary device factory, then one scale for the variant without texel
// buffers.
std::vector<TransferParam> TransferParams()
{
  std::vector<TransferParam> params;
  for (const DeviceFactory& device : DeviceFactories({"GL", "GLES", "Vulkan"}))
    for (const u32 scale : {1u, 2u, 4u})
      params.push_back({device, scale});
  // Writes through R16U textures in place of the texel buffer.
  for (const DeviceFactory& device : DeviceFactories({"Vulkan_no_texture_buffers"}))
    params.push_back({device, 1});
  return params;
}

INSTANTIATE_TEST_SUITE_P(Devices, GPUHWTransferTest, testing::ValuesIn(TransferParams()),
                         [](const testing::TestParamInfo<TransferParam>& info) {
                           // GoogleTest needs unique names of letters, digits and underscores,
                           // such as GL_2x.
                           return std::string(info.param.device.name) + "_" + std::to_string(info.param.scale) + "x";
                         });

// Read-backs of partial rectangles (wrapped rectangles read whole rows, odd edges are widened to even)
// and of the displayed picture.
class GPUHWReadbackTest : public GPUHWDeviceTest
{
};

TEST_P(GPUHWReadbackTest, RectanglesReadWholeRowsOrEvenColumns)
{
  Error error;
  g_gpu = CreateHardwareGPU(&error);
  ASSERT_NE(g_gpu, nullptr) << error.GetDescription();
  const std::vector<u16> device_vram = BasePattern();
  g_gpu->UpdateVRAM(0, 0, VRAM_WIDTH, 512, device_vram.data(), false, false);

  struct Case
  {
    // The first four values are the rectangle asked for; the next four bound the area that should
    // change, with right and bottom exclusive.
    u32 x, y, w, h;
    u32 left, top, right, bottom;
  };
  // 1020 + 8 passes column 1024, so rows 0 to 3 are read whole. In the second case the left edge 3
  // is widened to 2, while the right edge 3 + 5 = 8 is already even.
  for (const Case& c : {Case{1020, 0, 8, 4, 0, 0, 1024, 4}, Case{3, 10, 5, 2, 2, 10, 8, 12}})
  {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    std::fill_n(g_vram, VRAM_PIXELS, u16{0x5A5A});
    g_gpu->ReadVRAM(c.x, c.y, c.w, c.h);
    for (u32 y = 0; y < 512; y++)
    {
      for (u32 x = 0; x < VRAM_WIDTH; x++)
      {
        const bool inside = (x >= c.left && x < c.right && y >= c.top && y < c.bottom);
        const u16 expected = inside ? device_vram[y * VRAM_WIDTH + x] : u16{0x5A5A};
        // Stops at the first wrong pixel, as a failure for each of the 524288 would drown the log.
        ASSERT_EQ(g_vram[y * VRAM_WIDTH + x], expected) << x << "," << y;
      }
    }
  }
}

// Save states cross between the renderers; a host texture of the wrong size is refused untouched.
TEST_P(GPUHWReadbackTest, SaveStatesCrossBetweenRenderers)
{
  const std::vector<u16> vram = BasePattern();
  std::vector<u8> buffer(8 * 1024 * 1024);
  // The new renderer is created before the assignment releases the old one. The lambda returns
  // nothing, which ASSERT_NE requires.
  const auto make = [](bool hardware) {
    Error error;
    g_gpu = hardware ? CreateHardwareGPU(&error) : CreateSoftwareGPU(&error);
    ASSERT_NE(g_gpu, nullptr) << error.GetDescription();
  };
  for (const auto& [from_hw, to_hw] : {std::pair{true, true}, std::pair{true, false}, std::pair{false, true}})
  {
    SCOPED_TRACE(testing::Message() << (from_hw ? "hardware" : "software") << " to "
                                    << (to_hw ? "hardware" : "software"));
    make(from_hw);
    g_gpu->UpdateVRAM(0, 0, VRAM_WIDTH, 512, vram.data(), false, false);
    GP1(0x08000001);
    GP0(0xE1000213);
    const u32 stat = GPUSTAT();
    StateWrapper save(buffer.data(), buffer.size(), StateWrapper::Mode::Write, SAVE_STATE_VERSION);
    ASSERT_TRUE(g_gpu->DoState(save, nullptr, false));

    make(to_hw);
    // Cleared so that the pixels compared later must come from the state.
    std::fill_n(g_vram, VRAM_PIXELS, u16{0});
    // Reads only the bytes just written, since the buffer is reused and may hold the tail of an
    // earlier state.
    StateWrapper load(buffer.data(), save.GetPosition(), StateWrapper::Mode::Read, SAVE_STATE_VERSION);
    ASSERT_TRUE(g_gpu->DoState(load, nullptr, false));
    // Bit 31 is left out: on the console it follows the odd or even line being shown and so
    // changes with time.
    EXPECT_EQ(GPUSTAT() & ~0x80000000u, stat & ~0x80000000u);
    EXPECT_EQ(g_gpu->GetDrawMode(), 0x213u);
    // The device's VRAM read back; the software renderer's VRAM is g_vram itself.
    if (to_hw)
      std::fill_n(g_vram, VRAM_PIXELS, u16{0});
    g_gpu->ReadVRAM(0, 0, VRAM_WIDTH, 512);
    EXPECT_EQ(Compare(vram).count, 0u);
  }

  // With a host texture: one of another size fails the load and leaves the VRAM target alone.
  make(true);
  g_gpu->UpdateVRAM(0, 0, VRAM_WIDTH, 512, vram.data(), false, false);
  std::unique_ptr<GPUTexture> wrong =
    g_gpu_device->CreateTexture(512, 256, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
  // DoState takes the address of a raw pointer, so a second one is passed while wrong keeps
  // ownership.
  GPUTexture* slot = wrong.get();
  {
    StateWrapper save(buffer.data(), buffer.size(), StateWrapper::Mode::Write, SAVE_STATE_VERSION);
    // Starts empty; the texture that the save puts here belongs to the test, which deletes it.
    GPUTexture* saved = nullptr;
    ASSERT_TRUE(g_gpu->DoState(save, &saved, false));
    delete saved;
    StateWrapper load(buffer.data(), save.GetPosition(), StateWrapper::Mode::Read, SAVE_STATE_VERSION);
    EXPECT_FALSE(g_gpu->DoState(load, &slot, false));
  }
  std::fill_n(g_vram, VRAM_PIXELS, u16{0});
  g_gpu->ReadVRAM(0, 0, VRAM_WIDTH, 512);
  EXPECT_EQ(Compare(vram).count, 0u);

  // With the software renderer for read-backs a save downloads nothing.
  g_settings.gpu_use_software_renderer_for_readbacks = true;
  make(true);
  // Reset after the renderer is made, so only downloads caused by the save are counted.
  GPUDevice::ResetStatistics();
  StateWrapper save(buffer.data(), buffer.size(), StateWrapper::Mode::Write, SAVE_STATE_VERSION);
  ASSERT_TRUE(g_gpu->DoState(save, nullptr, false));
  EXPECT_EQ(GPUDevice::GetStatistics().num_downloads, 0u);
}

// The 24-bit display through UpdateDisplay at 2x: each pixel is the next three bytes of its VRAM row.
TEST_P(GPUHWReadbackTest, Display24BitPicturesTakeThreeBytesAPixel)
{
  g_settings.gpu_resolution_scale = 2;
  g_settings.gpu_24bit_chroma_smoothing = false;
  Error error;
  g_gpu = CreateHardwareGPU(&error);
  ASSERT_NE(g_gpu, nullptr) << error.GetDescription();
  const std::vector<u16> vram = BasePattern();
  g_gpu->UpdateVRAM(0, 0, VRAM_WIDTH, 512, vram.data(), false, false);
  // The fourth word places the display at column 100, row 30.
  for (const u32 gp1 : {0x06C60260u, 0x07040010u, 0x08000011u, 0x05000000u | (30u << 10) | 100u, 0x03000000u})
    GP1(gp1);
  g_gpu->UpdateDisplay();
  const GPUDisplayView view = g_gpu->GetDisplayView();
  ASSERT_NE(view.texture, nullptr);
  const auto& cs = g_gpu->GetCRTCState();
  ASSERT_EQ(cs.display_vram_left, 100u);
  // Despite the 2x scale, the 24-bit view has one texel for each display pixel.
  ASSERT_EQ(view.width, static_cast<s32>(cs.display_vram_width));
  ASSERT_EQ(view.height, static_cast<s32>(cs.display_vram_height));

  const std::vector<u32> pixels = ReadTexture(view.texture);
  const u32 pitch = view.texture->GetWidth();
  // Returns byte b counted from the left edge of the display: b / 2 picks the VRAM pixel, wrapping
  // at the row's end, and odd b takes its high half. Pixel x = 1 uses bytes 3 to 5, the high byte
  // of column 101 and both bytes of column 102.
  const auto byte = [&](u32 row, u32 b) {
    const u16 texel = vram[row * VRAM_WIDTH + (cs.display_vram_left + b / 2) % VRAM_WIDTH];
    return static_cast<u32>((b & 1) ? (texel >> 8) : (texel & 0xFF));
  };
  u32 wrong = 0;
  for (s32 y = 0; y < view.height; y++)
  {
    const u32 row = cs.display_vram_top + static_cast<u32>(y);
    for (s32 x = 0; x < view.width; x++)
    {
      const u32 b = static_cast<u32>(x) * 3;
      const u32 expected = byte(row, b) | (byte(row, b + 1) << 8) | (byte(row, b + 2) << 16) | 0xFF000000u;
      // The view may start inside a larger texture, so its offset is added and rows step by the
      // texture's width.
      const u32 got = pixels[static_cast<size_t>(view.y + y) * pitch + static_cast<u32>(view.x + x)];
      // Counts every wrong pixel but reports only the first four.
      if (got != expected && wrong++ < 4)
        ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " != " << expected;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Devices, GPUHWReadbackTest, testing::ValuesIn(DeviceFactories({"GL", "GLES", "Vulkan"})),
                         FactoryName);

} // namespace
