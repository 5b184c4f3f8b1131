// Chains applied by the display renderer to a known picture on a real device: each result pixel is computed from the
// plain display draw of the same picture, stage by stage, with the 8-bit rounding of the intermediate targets. The
// device comes from the concrete fixture (OpenGL on llvmpipe, Vulkan on lavapipe).
#pragma once

#include "core/gpu/gpu_fixture.h"
#include "core/gpu/gpu_display/display_test_settings.h"
#include "core/post_processing/post_processing_test_folders.h"
#include "support/gl_device.h"

#include "core/gpu/gpu.h"
#include "core/host.h"
#include "core/post_processing/post_processing.h"

#include "util/gpu_device.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PostProcessingTests {

class DisplayChainTest : public GPUTest
{
protected:
  static constexpr u32 WIDTH = 64;
  static constexpr u32 HEIGHT = 48;

  static u32 Pattern(u32 x, u32 y) { return 0xFF000000u | (200u << 16) | ((y * 5) << 8) | (x * 4); }

  // Makes g_gpu_device; false with the error when that fails.
  virtual bool CreateDevice(Error* error) = 0;

  void SetUp() override
  {
    GPUTest::SetUp();
    GPUDisplayTests::ResetDisplaySettings();
    g_gpu.reset();
    Error error;
    ASSERT_TRUE(CreateDevice(&error)) << error.GetDescription();
    CreateGPU(false);
    ASSERT_TRUE(g_gpu->CompileDisplayPipelines(true, false, false, &error)) << error.GetDescription();
    Host::Internal::SetBaseSettingsLayer(&m_base);

    ShaderFolders::WriteUser("red.glsl", "void main() { SetOutput(Sample() + float4(0.25, 0.0, 0.0, 0.0)); }\n");
    ShaderFolders::WriteUser("swap.glsl", "void main() { SetOutput(Sample().bgra); }\n");
    ShaderFolders::WriteUser("half.glsl", "void main() { SetOutput(Sample() * 0.5); }\n");
  }

  void TearDown() override
  {
    PostProcessing::Shutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    if (g_gpu)
      g_gpu->ClearDisplayTexture();
    g_gpu.reset();
    m_textures.clear();
    TestSupport::DestroyGPUDevice();
    GPUTest::TearDown();
  }

  void Configure(const char* section, std::initializer_list<const char*> stages)
  {
    m_base.SetBoolValue(section, "Enabled", true);
    m_base.SetUIntValue(section, "StageCount", static_cast<u32>(stages.size()));
    u32 index = 0;
    for (const char* name : stages)
      m_base.SetStringValue(PostProcessing::Config::GetStageConfigSection(section, index++).c_str(), "ShaderName",
                            name);
  }

  GPUTexture* Keep(std::unique_ptr<GPUTexture> texture)
  {
    m_textures.push_back(std::move(texture));
    return m_textures.back().get();
  }

  // A new target of the given size, with the pattern of that size as the display texture.
  GPUTexture* ShowPattern(u32 width, u32 height)
  {
    g_gpu->SetDisplayTexture(Keep(TestSupport::CreatePatternTexture(width, height, &Pattern)), nullptr, 0, 0, width,
                             height);
    return Keep(g_gpu_device->CreateTexture(width, height, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                            GPUTexture::Format::RGBA8));
  }

  // Draws the pattern as the display (postfx as asked) into a new target and reads it back.
  std::vector<u32> Render(bool postfx, u32 width = WIDTH, u32 height = HEIGHT)
  {
    GPUTexture* target = ShowPattern(width, height);
    const GPUDisplayRect rect = {0, 0, static_cast<s32>(width), static_cast<s32>(height)};
    EXPECT_TRUE(g_gpu->RenderDisplay(target, rect, rect, postfx));
    g_gpu->ClearDisplayTexture();
    return TestSupport::ReadTexturePixels(target);
  }

  // As a screenshot: a target that held another picture (finished: read back), cleared to opaque black, the pattern
  // drawn into `draw`.
  std::vector<u32> RenderLetterboxed(bool postfx, const GPUDisplayRect& draw)
  {
    GPUTexture* target = ShowPattern(WIDTH, HEIGHT);
    const GPUDisplayRect full = {0, 0, static_cast<s32>(WIDTH), static_cast<s32>(HEIGHT)};
    EXPECT_TRUE(g_gpu->RenderDisplay(target, full, full, false));
    EXPECT_EQ(TestSupport::ReadTexturePixels(target).size(), WIDTH * HEIGHT);
    g_gpu_device->ClearRenderTarget(target, 0xFF000000u);
    EXPECT_TRUE(g_gpu->RenderDisplay(target, full, draw, postfx));
    g_gpu->ClearDisplayTexture();
    return TestSupport::ReadTexturePixels(target);
  }

  using Transform = std::function<u32(u32)>;
  static void ExpectTransformed(const std::vector<u32>& plain, const std::vector<u32>& processed, const Transform& f)
  {
    ASSERT_EQ(plain.size(), processed.size());
    u32 mismatches = 0;
    for (size_t i = 0; i < plain.size(); i++)
    {
      const u32 expected = f(plain[i]);
      for (u32 c = 0; c < 4; c++)
      {
        const int want = static_cast<int>((expected >> (c * 8)) & 0xFF);
        const int got = static_cast<int>((processed[i] >> (c * 8)) & 0xFF);
        if (std::abs(want - got) > 1 && mismatches++ < 8)
          ADD_FAILURE() << fmt::format("pixel {} channel {}: {} != {} ({:08X} from {:08X})", i, c, got, want,
                                       processed[i], plain[i]);
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }

  static u32 Channel(u32 pixel, u32 c) { return (pixel >> (c * 8)) & 0xFF; }
  static u32 Pack(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }
  static u32 AddRed(u32 p)
  {
    return Pack(std::min(255u, Channel(p, 0) + 64), Channel(p, 1), Channel(p, 2), Channel(p, 3));
  }
  static u32 Swap(u32 p) { return Pack(Channel(p, 2), Channel(p, 1), Channel(p, 0), Channel(p, 3)); }
  static u32 Half(u32 p)
  {
    const auto h = [](u32 v) { return static_cast<u32>(std::lround(v * 0.5)); };
    return Pack(h(Channel(p, 0)), h(Channel(p, 1)), h(Channel(p, 2)), h(Channel(p, 3)));
  }

  // The display chain's three stages in order; postfx off and the chain toggled off draw the plain picture.
  void CheckDisplayChainRunsItsStagesInOrder()
  {
    const std::vector<u32> plain = Render(true);
    Configure("PostProcessing", {"red", "swap", "half"});
    PostProcessing::Initialize();
    ASSERT_TRUE(PostProcessing::DisplayChain.IsActive());

    ExpectTransformed(plain, Render(true), [](u32 p) { return Half(Swap(AddRed(p))); });
    // A draw that asks for no post-processing (a plain screenshot) gets the plain picture.
    ExpectTransformed(plain, Render(false), [](u32 p) { return p; });

    // Toggled off, the chain is not applied.
    PostProcessing::DisplayChain.Toggle();
    ExpectTransformed(plain, Render(true), [](u32 p) { return p; });
  }

  // The internal chain's result (two and three stages) replaces the display texture; then both chains.
  void CheckInternalChainResultReplacesTheDisplayTexture()
  {
    const std::vector<u32> plain = Render(false);
    Configure("InternalPostProcessing", {"swap", "red"});
    PostProcessing::Initialize();
    ASSERT_TRUE(PostProcessing::InternalChain.IsActive());
    ExpectTransformed(plain, Render(false), [](u32 p) { return AddRed(Swap(p)); });

    // Three stages end in the chain's output texture as well; the display pass after them draws opaque.
    Configure("InternalPostProcessing", {"swap", "red", "half"});
    PostProcessing::UpdateSettings();
    ExpectTransformed(plain, Render(false), [](u32 p) { return Half(AddRed(Swap(p))) | 0xFF000000u; });
    EXPECT_EQ(PostProcessing::InternalChain.GetTargetWidth(), WIDTH);

    // Both chains, the internal one first; the display pass between them draws opaque.
    Configure("PostProcessing", {"half"});
    PostProcessing::UpdateSettings();
    ExpectTransformed(plain, Render(true), [](u32 p) { return Half(Half(AddRed(Swap(p))) | 0xFF000000u); });
  }

  // A rotated picture comes out of the chain as it is drawn without one (square, so that no texel is
  // scaled). The pattern's rows and columns trade places.
  void CheckRotatedPictureThroughTheChain()
  {
    g_settings.display_rotation = DisplayRotation::Rotate90;
    const std::vector<u32> plain = Render(false, HEIGHT, HEIGHT);
    ASSERT_EQ(plain.size(), HEIGHT * HEIGHT);
    EXPECT_NE(PatternRow(plain[0]), PatternRow(plain[HEIGHT - 1]));
    Configure("PostProcessing", {"swap"});
    PostProcessing::Initialize();
    ASSERT_TRUE(PostProcessing::DisplayChain.IsActive());
    ExpectTransformed(plain, Render(true, HEIGHT, HEIGHT), &Swap);
  }

  // Around a smaller draw rectangle the target shows its clear colour: the screenshot's opaque black, or the last
  // stage's transparent black; inside, the chain's picture.
  void CheckBordersAroundASmallerDrawRectangle()
  {
    // Symmetric, so the same rows on both devices; 48 rows shown on 32 put no row's centre on a texel edge,
    // where the nearest texel would depend on which end the rows are counted from.
    const GPUDisplayRect draw = {8, 8, 56, 40};
    const auto inside = [&draw](size_t i) {
      const s32 x = static_cast<s32>(i % WIDTH), y = static_cast<s32>(i / WIDTH);
      return x >= draw.left && x < draw.right && y >= draw.top && y < draw.bottom;
    };
    const std::vector<u32> plain = RenderLetterboxed(true, draw);
    ASSERT_EQ(plain.size(), WIDTH * HEIGHT);
    for (size_t i = 0; i < plain.size(); i++)
    {
      if (!inside(i))
      {
        ASSERT_EQ(plain[i], 0xFF000000u) << "pixel " << i;
      }
    }

    Configure("PostProcessing", {"swap"});
    PostProcessing::Initialize();
    ASSERT_TRUE(PostProcessing::DisplayChain.IsActive());
    ExpectTransformed(plain, RenderLetterboxed(true, draw), [](u32 p) { return p == 0xFF000000u ? 0u : Swap(p); });
  }

  // The picture's row (from the top) of a pixel read back from a target: OpenGL's targets hold their rows
  // bottom up.
  static u32 TopRow(size_t index, u32 width, u32 height)
  {
    const u32 row = static_cast<u32>(index / width);
    const RenderAPI api = g_gpu_device->GetRenderAPI();
    return (api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES) ? (height - 1 - row) : row;
  }
  static u32 PatternColumn(u32 p) { return (Channel(p, 0) + 2) / 4; }
  static u32 PatternRow(u32 p) { return (Channel(p, 1) + 2) / 5; }

  // Each shader that ships in the resources folder, as a fresh install has it, in the display chain with
  // its options (those of its configuration block, some set by the test) against a picture computed from
  // the plain one. The pattern names each pixel's texel (red = 4 x, green = 5 y) for the neighbours. Rows
  // are the picture's, counted from the top on every device.
  void CheckShippedShadersDraw()
  {
    const std::vector<u32> plain = Render(false);
    ASSERT_EQ(plain.size(), WIDTH * HEIGHT);
    for (size_t i = 0; i < plain.size(); i++)
    {
      ASSERT_EQ(PatternRow(plain[i]), TopRow(i, WIDTH, HEIGHT)) << "pixel " << i;
      ASSERT_EQ(PatternColumn(plain[i]), i % WIDTH) << "pixel " << i;
    }
    const auto column = &PatternColumn;
    const auto row = &PatternRow;
    const auto scaled = [](float v) { return static_cast<u32>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const auto unit = [](u32 p, u32 c) { return static_cast<float>(Channel(p, c)) / 255.0f; };
    // The plain pixel of source texel (x, y); the shaders' sampler reads black outside the picture.
    const auto texel = [&](s32 x, s32 y) -> u32 {
      for (u32 p : plain)
      {
        if (static_cast<s32>(column(p)) == x && static_cast<s32>(row(p)) == y)
          return p;
      }
      return 0xFF000000u;
    };

    using Reference = std::function<u32(u32 pixel, u32 output_row)>;
    struct Case
    {
      const char* name;
      std::vector<const char*> option_names;
      std::vector<std::pair<const char*, float>> set_options;
      Reference reference;
    };
    const Case cases[] = {
      {"Scanlines", {"Strength", "LineHeight"}, {}, [&](u32 p, u32 y) {
         const float dim = (y % 2 == 1) ? 0.5f : 1.0f;
         return Pack(scaled(unit(p, 0) * dim), scaled(unit(p, 1) * dim), scaled(unit(p, 2) * dim), Channel(p, 3));
       }},
      {"Scanlines", {"Strength", "LineHeight"}, {{"Strength", 0.25f}, {"LineHeight", 2.0f}}, [&](u32 p, u32 y) {
         const float dim = ((y / 2) % 2 == 1) ? 0.75f : 1.0f;
         return Pack(scaled(unit(p, 0) * dim), scaled(unit(p, 1) * dim), scaled(unit(p, 2) * dim), Channel(p, 3));
       }},
      {"CRT-Mask", {"MaskDark", "MaskBrightness"}, {{"MaskBrightness", 1.5f}}, [&](u32 p, u32) {
         float mask[3] = {0.5f, 0.5f, 0.5f};
         mask[column(p) % 3] = 1.0f;
         return Pack(scaled(unit(p, 0) * mask[0] * 1.5f), scaled(unit(p, 1) * mask[1] * 1.5f),
                     scaled(unit(p, 2) * mask[2] * 1.5f), Channel(p, 3));
       }},
      {"Sharpen", {"Sharpness"}, {}, [&](u32 p, u32) {
         const s32 x = static_cast<s32>(column(p)), y = static_cast<s32>(row(p));
         const u32 around[4] = {texel(x - 1, y), texel(x + 1, y), texel(x, y - 1), texel(x, y + 1)};
         u32 out[3];
         for (u32 c = 0; c < 3; c++)
         {
           float sum = 0.0f;
           for (u32 n : around)
             sum += unit(n, c);
           out[c] = scaled(unit(p, c) + 0.5f * (4.0f * unit(p, c) - sum));
         }
         return Pack(out[0], out[1], out[2], Channel(p, 3));
       }},
      {"Color-Adjust", {"Brightness", "Contrast", "Saturation"},
       {{"Brightness", 0.1f}, {"Contrast", 1.5f}, {"Saturation", 0.0f}}, [&](u32 p, u32) {
         float rgb[3];
         for (u32 c = 0; c < 3; c++)
           rgb[c] = (unit(p, c) - 0.5f) * 1.5f + 0.5f + 0.1f;
         const u32 grey = scaled(rgb[0] * 0.299f + rgb[1] * 0.587f + rgb[2] * 0.114f);
         return Pack(grey, grey, grey, Channel(p, 3));
       }},
    };
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name);
      const std::string file = std::string(c.name) + ".glsl";
      const std::optional<std::string> text =
        FileSystem::ReadFileToString(Path::Combine(VORLAX_SHIPPED_SHADERS_DIR, file).c_str(), nullptr);
      ASSERT_TRUE(text.has_value()) << file;
      ShaderFolders::WriteResource(file, *text);

      m_base.Clear();
      Configure("PostProcessing", {c.name});
      const TinyString stage = PostProcessing::Config::GetStageConfigSection("PostProcessing", 0);
      for (const auto& [option, value] : c.set_options)
        m_base.SetFloatValue(stage.c_str(), option, value);
      std::vector<std::string> names;
      for (const PostProcessing::ShaderOption& option :
           PostProcessing::Config::GetStageOptions(m_base, "PostProcessing", 0))
        names.push_back(option.name);
      EXPECT_EQ(names, std::vector<std::string>(c.option_names.begin(), c.option_names.end()));

      PostProcessing::Initialize();
      ASSERT_TRUE(PostProcessing::DisplayChain.IsActive());
      const std::vector<u32> processed = Render(true);
      std::vector<u32> expected;
      for (u32 i = 0; i < plain.size(); i++)
        expected.push_back(c.reference(plain[i], TopRow(i, WIDTH, HEIGHT)));
      ExpectTransformed(expected, processed, [](u32 p) { return p; });
      PostProcessing::Shutdown();
    }
  }

  // A GLSL stage and a ReShade FX stage see the same picture on every device: the coordinates and the
  // fragment position count rows from the top, as the picture's rows are; each writes the row it sees
  // (fragment position in red, coordinate in green) and keeps the picture's own row (blue).
  void CheckStagesCountRowsFromTheTop()
  {
    ShaderFolders::WriteUser("rows.glsl", "void main() { SetOutput(float4(floor(GetFragCoord().y) / 255.0, "
                                          "floor(GetCoordinates().y * GetWindowSize().y) / 255.0, "
                                          "Sample().g, 1.0)); }\n");
    ShaderFolders::WriteUser("reshade/Shaders/fxrows.fx", std::string(FX_PRELUDE) + R"(
float4 Rows(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target {
  return float4(floor(pos.y) / 255.0, floor(uv.y * BUFFER_HEIGHT) / 255.0, tex2D(BackBuffer, uv).g, 1.0);
}
technique T { pass { VertexShader = VS; PixelShader = Rows; } }
)");
    for (const char* name : {"rows", "fxrows"})
    {
      SCOPED_TRACE(name);
      m_base.Clear();
      Configure("PostProcessing", {name});
      PostProcessing::Initialize();
      ASSERT_TRUE(PostProcessing::DisplayChain.IsActive());
      const std::vector<u32> processed = Render(true);
      ASSERT_EQ(processed.size(), WIDTH * HEIGHT);
      for (size_t i = 0; i < processed.size(); i++)
      {
        const u32 top_row = TopRow(i, WIDTH, HEIGHT);
        ASSERT_EQ(Channel(processed[i], 0), top_row) << "pixel " << i;
        ASSERT_EQ(Channel(processed[i], 1), top_row) << "pixel " << i;
        ASSERT_EQ(PatternRow(Pack(0, Channel(processed[i], 2), 0, 0)), top_row) << "pixel " << i;
      }
      PostProcessing::Shutdown();
    }
  }

  MemorySettingsInterface m_base;
  ShaderFolders m_folders;
  std::vector<std::unique_ptr<GPUTexture>> m_textures;
};

} // namespace PostProcessingTests
