/*
 * Runs each display shader in a list through a validator in each dialect, and checks the NIS
 * filter tables against a reference data file. A dialect's capabilities are global state, so
 * MakeGen sets them before it builds a generator, and TearDown clears g_gl_caps for later tests.
 * The table test uses no fixture and needs none of that state.
 */
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "gpu_device/glslang_validator.h"
#include "gpu_device/shader_dialects.h"

#include "core/gpu/gpu_display_nis_coefficients.h"
#include "core/gpu/gpu_shadergen_display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

using GPUDeviceTests::ShaderDialect;

using Generator = std::function<std::string(const GPUDisplayShaderGen&)>;

// The generator is an argument of the stored function, so one list serves all dialects; the name
// goes only into the failure trace.
struct Shader
{
  const char* name;
  GPUShaderStage stage;
  Generator generate;
};

// A shader that is not listed here is not validated, so a new one needs its own row with the right
// stage. The plain display shader has two rows because its flag selects between two variants.
std::vector<Shader> Shaders()
{
  using G = GPUDisplayShaderGen;
  constexpr GPUShaderStage V = GPUShaderStage::Vertex;
  constexpr GPUShaderStage F = GPUShaderStage::Fragment;
  return {
    {"display vertex", V, [](const G& g) { return g.GenerateDisplayVertexShader(); }},
    {"display vertex alt", V, [](const G& g) { return g.GenerateDisplayVertexShaderAlt(); }},
    {"display", F, [](const G& g) { return g.GenerateDisplayFragmentShader(false); }},
    {"display clamped", F, [](const G& g) { return g.GenerateDisplayFragmentShader(true); }},
    {"sharp bilinear", F, [](const G& g) { return g.GenerateDisplaySharpBilinearFragmentShader(); }},
    {"SGSR", F, [](const G& g) { return g.GenerateDisplaySGSRFragmentShader(); }},
    {"NIS", F, [](const G& g) { return g.GenerateDisplayNISFragmentShader(); }},
    {"FSR1 EASU", F, [](const G& g) { return g.GenerateFSR1EASUFragmentShader(); }},
    {"FSR1 RCAS", F, [](const G& g) { return g.GenerateFSR1RCASFragmentShader(); }},
    {"deinterlace extract", F, [](const G& g) { return g.GenerateDeinterlaceExtractFragmentShader(); }},
    {"deinterlace weave", F, [](const G& g) { return g.GenerateDeinterlaceWeaveFragmentShader(); }},
    {"deinterlace blend", F, [](const G& g) { return g.GenerateDeinterlaceBlendFragmentShader(); }},
    {"deinterlace adaptive", F, [](const G& g) { return g.GenerateDeinterlaceAdaptiveFragmentShader(); }},
    {"chroma smoothing", F, [](const G& g) { return g.GenerateChromaSmoothingFragmentShader(); }},
    {"gain", F, [](const G& g) { return g.GenerateGainFragmentShader(); }},
  };
}

class GPUDisplayShaderGenTest : public ::testing::Test
{
protected:
  void TearDown() override { g_gl_caps = {}; }

  GPUDisplayShaderGen MakeGen(const ShaderDialect& d)
  {
    GPUDeviceTests::SetCapsForDialect(d);
    return GPUDisplayShaderGen(d.api, d.language, false, false);
  }

  TestSupport::TempDir m_dir;
};

TEST_F(GPUDisplayShaderGenTest, EveryShaderValidatesInEveryDialect)
{
  for (const ShaderDialect& d : GPUDeviceTests::SHADER_DIALECTS)
  {
    // The capabilities are global and describe one dialect at a time, so this generator is
    // finished with before the next MakeGen call.
    const GPUDisplayShaderGen gen = MakeGen(d);
    for (const Shader& shader : Shaders())
    {
      SCOPED_TRACE(std::string(d.name) + " / " + shader.name);
      // The result is the validator's message, so an empty string means success and a failure
      // prints the reason.
      EXPECT_EQ(GPUDeviceTests::ValidateShader(m_dir.Path(), d.language, shader.stage, shader.generate(gen)), "");
    }
  }
}

// The tables copied into the program equal the SDK file in tests/data, keep the telling rows and the
// mirror symmetry, and sum as a filter must.
TEST(GPUDisplayNISTables, MatchTheSDKFileAndItsProperties)
{
  std::ifstream file(TestSupport::TestDataPath("nis/coefficients.txt"));
  ASSERT_TRUE(file.is_open());
  std::vector<float> scale, usm;
  // Points at the table that the following numbers go to, so a section line has to come before the
  // first number.
  std::vector<float>* current = nullptr;
  for (std::string line; std::getline(file, line);)
  {
    if (line.empty() || line[0] == '#')
      continue;
    if (line == "[scale]" || line == "[usm]")
    {
      current = (line == "[scale]") ? &scale : &usm;
      continue;
    }
    std::istringstream row(line);
    for (float v; row >> v;)
      current->push_back(v);
  }
  using namespace GPUDisplayNIS;
  ASSERT_EQ(scale.size(), SCALE_COEF.size());
  ASSERT_EQ(usm.size(), USM_COEF.size());
  for (size_t i = 0; i < scale.size(); i++)
  {
    // Exact equality is meant: the same decimal text gives the same float on both sides.
    ASSERT_EQ(scale[i], SCALE_COEF[i]) << i;
    ASSERT_EQ(usm[i], USM_COEF[i]) << i;
  }

  // A phase takes TAP_COUNT consecutive floats: with six taps, row 32 is entries 192 to 197.
  const auto row = [](const auto& table, u32 r) {
    return std::vector<float>(table.begin() + r * TAP_COUNT, table.begin() + (r + 1) * TAP_COUNT);
  };
  // At phase 0 the sample falls on a pixel, so tap 2 alone carries the weight. Row 32, the halfway
  // phase, reads the same in both directions.
  EXPECT_EQ(row(SCALE_COEF, 0), (std::vector<float>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(row(SCALE_COEF, 1), (std::vector<float>{0.0029f, -0.0127f, 1.0f, 0.0132f, -0.0034f, 0}));
  EXPECT_EQ(row(SCALE_COEF, 32), (std::vector<float>{0.0244f, -0.1357f, 0.6113f, 0.6113f, -0.1357f, 0.0244f}));
  EXPECT_EQ(row(USM_COEF, 0), (std::vector<float>{0, -0.6001f, 1.2002f, -0.6001f, 0, 0}));
  EXPECT_EQ(row(USM_COEF, 32), (std::vector<float>{0.0132f, -0.3394f, 0.3262f, 0.3262f, -0.3394f, 0.0132f}));

  for (u32 r = 0; r < PHASE_COUNT; r++)
  {
    SCOPED_TRACE(r);
    // Scale weights add up to one so that a flat area keeps its brightness, and sharpening weights
    // to zero so that it gets no correction: USM row 0 gives -0.6001 + 1.2002 - 0.6001 = 0.
    float scale_sum = 0, usm_sum = 0;
    for (u32 t = 0; t < TAP_COUNT; t++)
    {
      scale_sum += SCALE_COEF[r * TAP_COUNT + t];
      usm_sum += USM_COEF[r * TAP_COUNT + t];
      // Row 0 has no partner, since its mirror would be row PHASE_COUNT, one past the end. Row 1
      // is compared with the last row, tap 0 against tap 5.
      if (r > 0)
      {
        EXPECT_EQ(SCALE_COEF[(PHASE_COUNT - r) * TAP_COUNT + t], SCALE_COEF[r * TAP_COUNT + (TAP_COUNT - 1 - t)]);
        EXPECT_EQ(USM_COEF[(PHASE_COUNT - r) * TAP_COUNT + t], USM_COEF[r * TAP_COUNT + (TAP_COUNT - 1 - t)]);
      }
    }
    // The taps are rounded to four places: the sums hold within a few units of the last place.
    EXPECT_NEAR(scale_sum, 1.0f, 0.0011f);
    EXPECT_NEAR(usm_sum, 0.0f, 0.00065f);
  }
}

} // namespace
