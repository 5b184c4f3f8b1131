// The display passes drawn by a real OpenGL device (llvmpipe): what each filter and deinterlacing mode
// does to pixels.
#include "core/gpu/gpu_fixture.h"
#include "core/gpu/gpu_display/display_test_settings.h"
#include "support/gl_device.h"
#include "support/temp_dir.h"

#include "core/board_hooks.h"

#include "util/gpu_device.h"
#include "util/image.h"

#include "common/error.h"
#include "common/file_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Returns false when the file cannot be read or decoded; the short circuit keeps an empty optional
// from being dereferenced.
bool LoadImage(const std::string& path, Image* image)
{
  const std::optional<HeapByteArray> data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  return data.has_value() && image->LoadFromBuffer(path.c_str(), data->data(), data->size());
}

constexpr u32 BLACK = 0xFF000000u;

// Packs red into the lowest byte and sets alpha to 255, matching RGBA8 bytes in little-endian
// memory: RGB(90, 160, 40) is 0xFF28A05A. Arguments are not masked, so they have to stay within 0
// to 255.
u32 RGB(u32 r, u32 g, u32 b)
{
  return 0xFF000000u | (b << 16) | (g << 8) | r;
}

// Runs the display passes on a real device and compares pixels read back from it. Textures made by
// the helpers stay owned by the fixture, so the tests can hand raw pointers to the GPU object,
// which keeps referring to them as its display texture.
class GPUDisplayGLTest : public GPUTest
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    GPUDisplayTests::ResetDisplaySettings();
    g_settings.gpu_24bit_chroma_smoothing = true;

    // The GPU made by the base fixture is dropped and created again after the device, because
    // display pipelines are built for the device that exists at creation.
    g_gpu.reset();
    Error error;
    ASSERT_TRUE(TestSupport::CreateSurfacelessOpenGLDevice(&error)) << error.GetDescription();
    CreateGPU(false);
  }

  void TearDown() override
  {
    // Threads still writing screenshots are joined first; then textures and the GPU go before the
    // device that made them is destroyed.
    GPU::JoinScreenshotThreads();
    m_textures.clear();
    g_gpu.reset();
    TestSupport::DestroyGPUDevice();
    BoardHooks::RemoveAll();
    GPUTest::TearDown();
  }

  // Recompiles the display, deinterlace and chroma pipelines. A test that changes the scaling or
  // deinterlacing setting calls this before drawing, since the shaders are chosen when pipelines
  // are compiled, not at the draw.
  void Rebuild()
  {
    Error error;
    ASSERT_TRUE(g_gpu->CompileDisplayPipelines(true, true, true, &error)) << error.GetDescription();
  }

  // The returned pointer stays valid until TearDown, also when the vector grows, since only the
  // owning pointers move. Rows are tightly packed, w * 4 bytes each.
  GPUTexture* Upload(u32 w, u32 h, const std::vector<u32>& pixels)
  {
    m_textures.push_back(g_gpu_device->CreateTexture(w, h, 1, 1, 1, GPUTexture::Type::Texture,
                                                     GPUTexture::Format::RGBA8, pixels.data(), w * 4));
    return m_textures.back().get();
  }

  GPUTexture* Target(u32 w, u32 h)
  {
    m_textures.push_back(g_gpu_device->CreateTexture(w, h, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                                     GPUTexture::Format::RGBA8));
    g_gpu_device->ClearRenderTarget(m_textures.back().get(), BLACK);
    return m_textures.back().get();
  }

  // Pixels in memory order: row 0 is the texture's first row.
  static std::vector<u32> Read(GPUTexture* tex)
  {
    std::vector<u32> pixels = TestSupport::ReadTexturePixels(tex);
    EXPECT_FALSE(pixels.empty());
    return pixels;
  }

  // The display pass draws the top row at the top of the target: on OpenGL that is the last row in memory.
  static std::vector<u32> ReadUpright(GPUTexture* tex)
  {
    std::vector<u32> pixels = Read(tex);
    const u32 w = tex->GetWidth(), h = tex->GetHeight();
    // Swaps rows pairwise from the outside in: with 8 rows, 0 with 7 up to 3 with 4. The middle
    // row of an odd height stays where it is.
    for (u32 y = 0; y < h / 2; y++)
      std::swap_ranges(pixels.begin() + y * w, pixels.begin() + (y + 1) * w, pixels.begin() + (h - 1 - y) * w);
    return pixels;
  }

  // The deinterlace passes' output: the display view read in memory order.
  static std::vector<u32> ReadDisplayView(u32* w, u32* h)
  {
    // Without a display texture this records a failure, returns an empty vector and leaves w and h
    // unwritten.
    const GPUDisplayView& view = g_gpu->GetDisplayView();
    EXPECT_NE(view.texture, nullptr);
    if (!view.texture)
      return {};
    *w = static_cast<u32>(view.width);
    *h = static_cast<u32>(view.height);
    const std::vector<u32> all = Read(view.texture);
    std::vector<u32> out;
    for (u32 y = 0; y < *h; y++)
      for (u32 x = 0; x < *w; x++)
        out.push_back(all[(view.y + y) * view.texture->GetWidth() + view.x + x]);
    return out;
  }

  // Gives repeatable pixels in which neighbours differ in every channel, so a shifted, swapped or
  // blended texel shows up. Seed 1 starts with (71, 5, 29) and has (108, 18, 36) to its right.
  static std::vector<u32> Pattern(u32 w, u32 h, u32 seed)
  {
    std::vector<u32> p;
    for (u32 y = 0; y < h; y++)
      for (u32 x = 0; x < w; x++)
        p.push_back(RGB((x * 37 + y * 11 + seed * 71) & 0xFF, (x * 13 + y * 59 + seed * 5) & 0xFF,
                        (x * 7 + y * 97 + seed * 29) & 0xFF));
    return p;
  }

  static int Channel(u32 pixel, u32 c) { return static_cast<int>((pixel >> (c * 8)) & 0xFF); }
  static bool Near(u32 a, u32 b, int tolerance)
  {
    for (u32 c = 0; c < 3; c++)
      if (std::abs(Channel(a, c) - Channel(b, c)) > tolerance)
        return false;
    return true;
  }

  std::vector<std::unique_ptr<GPUTexture>> m_textures;
};

TEST_F(GPUDisplayGLTest, NearestIsExactInsideTheDrawRectangleAndBlackAround)
{
  const std::vector<u32> src = Pattern(4, 2, 1);
  // The picture sits inside a one-texel white frame, so sampling even one texel outside the view
  // would show up as white.
  GPUTexture* source = Upload(6, 4, [&] {
    std::vector<u32> padded(24, RGB(255, 255, 255));
    for (u32 y = 0; y < 2; y++)
      for (u32 x = 0; x < 4; x++)
        padded[(y + 1) * 6 + x + 1] = src[y * 4 + x];
    return padded;
  }());
  g_gpu->SetDisplayTexture(source, nullptr, 1, 1, 4, 2);
  GPUTexture* target = Target(16, 8);
  ASSERT_TRUE(g_gpu->RenderDisplay(target, {4, 2, 12, 6}, {4, 2, 12, 6}, false));

  const std::vector<u32> out = ReadUpright(target);
  for (u32 y = 0; y < 8; y++)
  {
    for (u32 x = 0; x < 16; x++)
    {
      const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
      // The 4 x 2 view fills 8 x 4 pixels, two per texel each way: target pixel (6, 4) comes from
      // texel (1, 1), which is src[5].
      const u32 expected = inside ? src[((y - 2) / 2) * 4 + (x - 4) / 2] : BLACK;
      EXPECT_EQ(out[y * 16 + x], expected) << x << "," << y;
    }
  }
}

TEST_F(GPUDisplayGLTest, FlatPicturesStayFlatUnderEveryFilterAndSGSRIsBilinearOnGentleSlopes)
{
  const u32 flat = RGB(90, 160, 40);
  for (const DisplayScalingMode scaling :
       {DisplayScalingMode::BilinearSmooth, DisplayScalingMode::BilinearSharp, DisplayScalingMode::SGSR1,
        DisplayScalingMode::NIS, DisplayScalingMode::FSR1})
  {
    SCOPED_TRACE(static_cast<int>(scaling));
    g_settings.display_scaling = scaling;
    Rebuild();
    g_gpu->SetDisplayTexture(Upload(8, 6, std::vector<u32>(48, flat)), nullptr, 0, 0, 8, 6);
    GPUTexture* target = Target(24, 18);
    ASSERT_TRUE(g_gpu->RenderDisplay(target, {0, 0, 24, 18}, {0, 0, 24, 18}, false));
    for (const u32 pixel : Read(target))
      ASSERT_TRUE(Near(pixel, flat, 1)) << std::hex << pixel;
  }

  // One level per texel: never an edge for SGSR, so it gives the bilinear sample.
  std::vector<u32> slope;
  for (u32 y = 0; y < 6; y++)
    for (u32 x = 0; x < 8; x++)
      slope.push_back(RGB(100 + x, 100 + x + y, 100 + y));
  std::vector<u32> results[2];
  for (const DisplayScalingMode scaling : {DisplayScalingMode::BilinearSmooth, DisplayScalingMode::SGSR1})
  {
    g_settings.display_scaling = scaling;
    Rebuild();
    g_gpu->SetDisplayTexture(Upload(8, 6, slope), nullptr, 0, 0, 8, 6);
    GPUTexture* target = Target(24, 18);
    ASSERT_TRUE(g_gpu->RenderDisplay(target, {0, 0, 24, 18}, {0, 0, 24, 18}, false));
    // The comparison picks the slot: 0 holds the bilinear result, 1 the SGSR result. Both are read
    // without flipping, which does not matter for comparing them with each other.
    results[scaling == DisplayScalingMode::SGSR1] = Read(target);
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(GPUDisplayGLTest, GainScalesEachChannel)
{
  // Gain is a fraction of 255: 200 x 128 / 255 is 100, 200 x 255 / 255 stays 200 and 200 x 64 /
  // 255 is 50.
  const u8 gain[3] = {128, 255, 64};
  BoardHooks::NamcoSystem12 board{};
  board.display_gain = gain;
  BoardHooks::Install(&board);
  g_gpu->SetDisplayTexture(Upload(4, 4, std::vector<u32>(16, RGB(200, 200, 200))), nullptr, 0, 0, 4, 4);
  GPUTexture* target = Target(4, 4);
  ASSERT_TRUE(g_gpu->RenderDisplay(target, {0, 0, 4, 4}, {0, 0, 4, 4}, false));
  for (const u32 pixel : Read(target))
    ASSERT_TRUE(Near(pixel, RGB(100, 200, 50), 1)) << std::hex << pixel;
}

TEST_F(GPUDisplayGLTest, DeinterlacingModes)
{
  const std::vector<u32> even = Pattern(4, 3, 1), odd = Pattern(4, 3, 2);

  // Weave: each field writes its own rows; the other field's rows stay from the frame before.
  g_settings.display_deinterlacing_mode = DisplayDeinterlacingMode::Weave;
  Rebuild();
  g_gpu->SetDisplayTexture(Upload(4, 3, even), nullptr, 0, 0, 4, 3);
  // The first argument picks the field, 0 for even rows and 1 for odd. Two calls are needed before
  // both halves of the woven picture hold known pixels.
  ASSERT_TRUE(g_gpu->Deinterlace(0, 0, 1));
  g_gpu->SetDisplayTexture(Upload(4, 3, odd), nullptr, 0, 0, 4, 3);
  ASSERT_TRUE(g_gpu->Deinterlace(1, 0, 1));
  u32 w, h;
  std::vector<u32> out = ReadDisplayView(&w, &h);
  ASSERT_EQ(h, 6u);
  // Output row 3 is odd, so it must equal row 1 of the odd field; row 4 is row 2 of the even one.
  for (u32 y = 0; y < 6; y++)
    for (u32 x = 0; x < 4; x++)
      EXPECT_EQ(out[y * 4 + x], ((y & 1) ? odd : even)[(y / 2) * 4 + x]) << x << "," << y;

  // Blend: the average of this field and the last.
  g_settings.display_deinterlacing_mode = DisplayDeinterlacingMode::Blend;
  Rebuild();
  // Drops the history left by the mode before, so that the blend has nothing but the two fields
  // given here.
  g_gpu->DestroyDeinterlaceTextures();
  g_gpu->SetDisplayTexture(Upload(4, 3, even), nullptr, 0, 0, 4, 3);
  ASSERT_TRUE(g_gpu->Deinterlace(0, 0, 1));
  g_gpu->SetDisplayTexture(Upload(4, 3, odd), nullptr, 0, 0, 4, 3);
  ASSERT_TRUE(g_gpu->Deinterlace(1, 0, 1));
  out = ReadDisplayView(&w, &h);
  ASSERT_EQ(h, 3u);
  for (u32 i = 0; i < 12; i++)
  {
    const u32 avg = RGB((Channel(even[i], 0) + Channel(odd[i], 0)) / 2, (Channel(even[i], 1) + Channel(odd[i], 1)) / 2,
                        (Channel(even[i], 2) + Channel(odd[i], 2)) / 2);
    EXPECT_TRUE(Near(out[i], avg, 1)) << i;
  }

  // Adaptive: the current field's own rows come through unchanged.
  g_settings.display_deinterlacing_mode = DisplayDeinterlacingMode::Adaptive;
  Rebuild();
  g_gpu->DestroyDeinterlaceTextures();
  for (u32 frame = 0; frame < 3; frame++)
  {
    SCOPED_TRACE(frame);
    const std::vector<u32>& field = (frame & 1) ? odd : even;
    g_gpu->SetDisplayTexture(Upload(4, 3, field), nullptr, 0, 0, 4, 3);
    ASSERT_TRUE(g_gpu->Deinterlace(frame & 1, 0, 1));
    out = ReadDisplayView(&w, &h);
    ASSERT_EQ(h, 6u);
    // Starts at the current field's parity and steps by two; the rows between are reconstructed
    // and not compared.
    for (u32 y = (frame & 1); y < 6; y += 2)
      for (u32 x = 0; x < 4; x++)
        EXPECT_EQ(out[y * 4 + x], field[(y / 2) * 4 + x]) << x << "," << y;
  }
}

TEST_F(GPUDisplayGLTest, ChromaSmoothingKeepsEachPixelsLuma)
{
  Rebuild();
  const std::vector<u32> src = Pattern(8, 6, 3);
  g_gpu->SetDisplayTexture(Upload(8, 6, src), nullptr, 0, 0, 8, 6);
  ASSERT_TRUE(g_gpu->ApplyChromaSmoothing());
  u32 w, h;
  const std::vector<u32> out = ReadDisplayView(&w, &h);
  ASSERT_EQ(out.size(), src.size());
  const auto luma = [](u32 p) {
    return 0.299 * Channel(p, 0) + 0.587 * Channel(p, 1) + 0.114 * Channel(p, 2);
  };
  bool chroma_changed = false;
  for (size_t i = 0; i < src.size(); i++)
  {
    // Channels clamped at 0 or 255 lose what lies beyond; the rest keeps luma within rounding.
    bool clamped = false;
    for (u32 c = 0; c < 3; c++)
      clamped |= Channel(out[i], c) == 0 || Channel(out[i], c) == 255;
    if (!clamped)
    {
      EXPECT_NEAR(luma(out[i]), luma(src[i]), 1.5) << i;
    }
    // Guards against a pass that merely copies its input, which would keep luma perfectly.
    chroma_changed |= (out[i] != src[i]);
  }
  EXPECT_TRUE(chroma_changed);
}

TEST_F(GPUDisplayGLTest, ScreenshotsAreUpright)
{
  const std::vector<u32> src = Pattern(8, 6, 4);
  g_gpu->SetDisplayTexture(Upload(8, 6, src), nullptr, 0, 0, 8, 6);
  TestSupport::TempDir dir;
  const std::string path = dir.File("shot.png");
  ASSERT_TRUE(
    g_gpu->RenderScreenshotToFile(path, DisplayScreenshotMode::UncorrectedInternalResolution, 85, false, false));
  Image image;
  ASSERT_TRUE(LoadImage(path, &image));
  ASSERT_EQ(image.GetWidth(), 8u);
  ASSERT_EQ(image.GetHeight(), 6u);
  // PNG keeps pixels exactly, so the saved image can be compared for equality, row 0 against the
  // first source row.
  for (u32 y = 0; y < 6; y++)
    for (u32 x = 0; x < 8; x++)
      EXPECT_EQ(image.GetPixel(x, y), src[y * 8 + x]) << x << "," << y;
}

} // namespace
