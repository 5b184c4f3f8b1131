// The stage the drawing tests apply on a real device: the input times its GAIN option, plus colour from the
// rectangle uniforms; loaded from settings, and the picture it must give computed from the uniform table.
#pragma once

#include "core/post_processing/post_processing_test_folders.h"

#include "core/post_processing/post_processing.h"

#include "common/error.h"
#include "common/settings_interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace PostProcessingTests {

// Writes "gain.glsl" to the user's folder (ShaderFolders must exist), adds it as the first stage of the
// "PostProcessing" chain in `si` with GAIN = `gain`, and loads it with its options; null after a failure.
inline std::unique_ptr<PostProcessing::Shader> LoadGainStage(SettingsInterface& si, float gain)
{
  ShaderFolders::WriteUser("gain.glsl", FloatOptionBlock("GAIN", "1.0") +
                                          "void main() { SetOutput(Sample() * GetOption(GAIN) +\n"
                                          "  float4(u_src_rect.z * 0.25, u_src_size.y * 0.125, u_src_rect.x, 0.5)); }\n");
  Error error;
  if (!PostProcessing::Config::AddStage(si, "PostProcessing", "gain", &error))
  {
    ADD_FAILURE() << error.GetDescription();
    return nullptr;
  }
  std::vector<PostProcessing::ShaderOption> options = PostProcessing::Config::GetStageOptions(si, "PostProcessing", 0);
  if (options.size() != 1)
  {
    ADD_FAILURE() << options.size() << " options";
    return nullptr;
  }
  options[0].value.float_value[0] = gain;
  PostProcessing::Config::SetStageOption(si, "PostProcessing", 0, options[0]);
  std::unique_ptr<PostProcessing::Shader> stage = PostProcessing::TryLoadingShader("gain", false, &error);
  if (!stage)
  {
    ADD_FAILURE() << error.GetDescription();
    return nullptr;
  }
  stage->LoadOptions(si, "PostProcessing/Stage1");
  return stage;
}

inline u8 ToUNorm(float value)
{
  return static_cast<u8>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// The gain stage's picture on a width x height destination (RGBA8, red low) drawn in the rectangle (left, top)-(right,
// bottom) from an input of the destination's size: inside, from the input texel under each pixel; outside,
// `outside`; with `opaque` the alpha is 0xFF (a window shows none).
inline std::vector<u32> GainStagePicture(const std::vector<u32>& input, u32 width, u32 height, float gain, s32 left,
                                         s32 top, s32 right, s32 bottom, u32 outside = 0, bool opaque = false)
{
  // From the uniform table: u_src_rect = (left / W, top / H, (right - 1) / W, (bottom - 1) / H),
  // u_src_size = ((right - left) / W, (bottom - top) / H).
  const float src_rect_x = static_cast<float>(left) / static_cast<float>(width);
  const float src_rect_z = static_cast<float>(right - 1) / static_cast<float>(width);
  const float src_size_y = static_cast<float>(bottom - top) / static_cast<float>(height);
  std::vector<u32> picture;
  for (s32 y = 0; y < static_cast<s32>(height); y++)
  {
    for (s32 x = 0; x < static_cast<s32>(width); x++)
    {
      if (x < left || x >= right || y < top || y >= bottom)
      {
        picture.push_back(outside);
        continue;
      }
      const u32 in = input[y * width + x];
      const u32 r = ToUNorm((in & 0xFF) / 255.0f * gain + src_rect_z * 0.25f);
      const u32 g = ToUNorm(((in >> 8) & 0xFF) / 255.0f * gain + src_size_y * 0.125f);
      const u32 b = ToUNorm(((in >> 16) & 0xFF) / 255.0f * gain + src_rect_x);
      const u32 a = opaque ? 0xFFu : ToUNorm(((in >> 24) & 0xFF) / 255.0f * gain + 0.5f);
      picture.push_back(r | (g << 8) | (b << 16) | (a << 24));
    }
  }
  return picture;
}

} // namespace PostProcessingTests
