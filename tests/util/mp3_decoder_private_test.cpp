// The decoder steps that lame's streams do not reach, against the standard's equations computed here.
#include "util/mp3_decoder_private.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using MP3::Private::ScaleFactorLayout;

constexpr double PI = std::numbers::pi;

TEST(MP3FormulaTest, IntensityPositionsGiveTheStandardsChannelGains)
{
  struct Case
  {
    bool mpeg1;
    bool scale;
    u32 positions;
  };
  for (const Case c : {Case{true, false, 7}, Case{false, false, 31}, Case{false, true, 31}})
  {
    const double io = c.scale ? 1.0 / std::sqrt(2.0) : 1.0 / std::sqrt(std::sqrt(2.0));
    for (u32 position = 0; position < c.positions; position++)
    {
      SCOPED_TRACE(testing::Message() << (c.mpeg1 ? "MPEG-1" : "MPEG-2") << " scale " << c.scale << " position "
                                      << position);
      double left;
      double right;
      if (c.mpeg1)
      {
        // MPEG-1 splits by the ratio tan(position * pi / 12); position 6 is all left.
        const double ratio = std::tan(position * PI / 12.0);
        left = (position == 6) ? 1.0 : ratio / (1.0 + ratio);
        right = (position == 6) ? 0.0 : 1.0 / (1.0 + ratio);
      }
      else
      {
        // MPEG-2 lowers the left side on odd positions, the right on even ones, by powers of io.
        left = (position % 2) ? std::pow(io, (position + 1) / 2.0) : 1.0;
        right = (position % 2) ? 1.0 : std::pow(io, position / 2.0);
      }
      float kl;
      float kr;
      MP3::Private::GetIntensityGains(c.mpeg1, position, c.scale, &kl, &kr);
      EXPECT_NEAR(kl, left, 1e-6);
      EXPECT_NEAR(kr, right, 1e-6);
    }
  }
}

TEST(MP3FormulaTest, MPEG2ScaleFactorPartitionsFollowScalefacCompress)
{
  struct Case
  {
    u32 scalefac_compress;
    bool intensity_right;
    u32 block_kind;
    ScaleFactorLayout expected;
  };
  const Case cases[] = {
    // Plain scheme 0: slen = (sfc/16)/5, (sfc/16)%5, (sfc%16)/4, sfc%4.
    {0, false, 0, {{0, 0, 0, 0}, {6, 5, 5, 5}, false}},
    {399, false, 0, {{4, 4, 3, 3}, {6, 5, 5, 5}, false}},
    {123, false, 1, {{1, 2, 2, 3}, {9, 9, 9, 9}, false}},
    // Scheme 1 from 400: slen = ((sfc-400)/4)/5, ((sfc-400)/4)%5, (sfc-400)%4, 0.
    {400, false, 0, {{0, 0, 0, 0}, {6, 5, 7, 3}, false}},
    {499, false, 2, {{4, 4, 3, 0}, {6, 9, 12, 6}, false}},
    // Scheme 2 from 500, with preflag: slen = (sfc-500)/3, (sfc-500)%3.
    {500, false, 0, {{0, 0, 0, 0}, {11, 10, 0, 0}, true}},
    {511, false, 1, {{3, 2, 0, 0}, {18, 18, 0, 0}, true}},
    // Intensity-stereo right channel, on sfc/2: below 180 slen = x/36, (x%36)/6, (x%36)%6.
    {2 * 179, true, 0, {{4, 5, 5, 0}, {7, 7, 7, 0}, false}},
    {2 * 100 + 1, true, 2, {{2, 4, 4, 0}, {6, 15, 12, 0}, false}},
    // From 180: slen = ((x-180)%64)/16, ((x-180)%16)/4, (x-180)%4.
    {2 * 180, true, 0, {{0, 0, 0, 0}, {6, 6, 6, 3}, false}},
    {2 * 243, true, 1, {{3, 3, 3, 0}, {12, 9, 9, 6}, false}},
    // From 244: slen = (x-244)/3, (x-244)%3.
    {2 * 244, true, 2, {{0, 0, 0, 0}, {6, 18, 9, 0}, false}},
    {2 * 255 + 1, true, 0, {{3, 2, 0, 0}, {8, 8, 5, 0}, false}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.scalefac_compress << (c.intensity_right ? " intensity" : "") << " kind "
                                    << c.block_kind);
    const ScaleFactorLayout layout =
      MP3::Private::GetLSFScaleFactorLayout(c.scalefac_compress, c.intensity_right, c.block_kind);
    EXPECT_EQ(layout.lengths, c.expected.lengths);
    EXPECT_EQ(layout.counts, c.expected.counts);
    EXPECT_EQ(layout.preflag, c.expected.preflag);
  }
}

// The standard's window of a long block of the given type, over 36 samples.
double LongWindow(u32 type, u32 i)
{
  const double normal = std::sin(PI / 36.0 * (i + 0.5));
  if (type == 1)
    return (i < 18) ? normal : (i < 24) ? 1.0 : (i < 30) ? std::sin(PI / 12.0 * (i - 18 + 0.5)) : 0.0;
  if (type == 3)
    return (i < 6) ? 0.0 : (i < 12) ? std::sin(PI / 12.0 * (i - 6 + 0.5)) : (i < 18) ? 1.0 : normal;
  return normal;
}

// One subband straight from the equations: a 36-point inverse transform, or three 12-point ones placed
// 6 samples apart, windowed, with the whole 18-sample overlap kept.
struct ReferenceSubband
{
  std::vector<double> overlap = std::vector<double>(18, 0.0);

  void Step(u32 type, bool mixed, u32 subband, const std::vector<float>& in, std::vector<double>* out)
  {
    std::vector<double> z(36, 0.0);
    if (type != 2 || (mixed && subband < 2))
    {
      const u32 window = (type == 2) ? 0 : type;
      for (u32 i = 0; i < 36; i++)
      {
        double x = 0.0;
        for (u32 k = 0; k < 18; k++)
          x += in[k] * std::cos(PI / 72.0 * (2 * i + 19) * (2 * k + 1));
        z[i] = x * LongWindow(window, i);
      }
    }
    else
    {
      for (u32 w = 0; w < 3; w++)
      {
        for (u32 i = 0; i < 12; i++)
        {
          double y = 0.0;
          for (u32 k = 0; k < 6; k++)
            y += in[3 * k + w] * std::cos(PI / 24.0 * (2 * i + 7) * (2 * k + 1));
          z[6 + 6 * w + i] += y * std::sin(PI / 12.0 * (i + 0.5));
        }
      }
    }
    out->resize(18);
    for (u32 i = 0; i < 18; i++)
    {
      (*out)[i] = z[i] + overlap[i];
      overlap[i] = z[18 + i];
    }
  }
};

TEST(MP3FormulaTest, NineValueOverlapReproducesTheFullTransformForEveryBlockSequence)
{
  struct Block
  {
    u32 type;
    bool mixed;
  };
  struct Case
  {
    const char* name;
    std::vector<Block> blocks;
  };
  const Case cases[] = {
    {"normal blocks", {{0, false}, {0, false}, {0, false}}},
    {"switching to short and back", {{0, false}, {1, false}, {2, false}, {2, false}, {3, false}, {0, false}}},
    {"mixed blocks", {{0, false}, {1, false}, {2, true}, {2, true}, {2, false}, {3, false}, {1, false}, {2, true}}},
    {"stop after start", {{1, false}, {3, false}, {0, false}}},
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (const Case& c : cases)
  {
    for (u32 subband : {0u, 1u, 2u, 31u})
    {
      SCOPED_TRACE(testing::Message() << c.name << ", subband " << subband);
      ReferenceSubband reference;
      float stored[9] = {};
      for (size_t b = 0; b < c.blocks.size(); b++)
      {
        std::vector<float> in(18);
        for (float& v : in)
          v = value(random);
        std::vector<double> expected;
        reference.Step(c.blocks[b].type, c.blocks[b].mixed, subband, in, &expected);
        float out[18];
        MP3::Private::TransformSubband(c.blocks[b].type, c.blocks[b].mixed, subband, in.data(), stored, out);
        for (u32 i = 0; i < 18; i++)
          ASSERT_NEAR(out[i], expected[i], 1e-4) << "block " << b << " sample " << i;
      }
    }
  }
}

} // namespace
