/*
 * Checks how GTE::UpdateAspectRatio turns the display settings and the window size into the
 * horizontal correction held in GTE::g_config. Each test sets g_settings, and where needed a fake
 * device in g_gpu_device, calls the update and reads the mode, fraction and factor back. All three
 * are globals, so the fixture saves the settings first and restores everything afterwards.
 */
#include "core/cpu/gte.h"
#include "core/settings.h"

#include "support/null_gpu_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// A device that does nothing but report a surface size, the input that StretchToFill needs.
class WindowDevice : public TestSupport::NullGPUDevice
{
public:
  WindowDevice(u32 width, u32 height)
  {
    WindowInfo wi;
    wi.surface_width = width;
    wi.surface_height = height;
    SetWindowInfo(wi);
  }
};

class GTEAspectRatio : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_settings = g_settings;
    g_settings.gpu_widescreen_hack = true;
  }

  void TearDown() override
  {
    g_settings = m_saved_settings;
    g_gpu_device.reset();
    // Puts back a neutral 1/1 correction, so later GTE tests do not project with a leftover
    // factor.
    GTE::g_config = {DisplayAspectRatio::R4_3, 1, 1, 1.0f};
  }

  // Replaces the global device; an empty optional removes it, which is the case of no device at
  // all.
  static void UseWindow(std::optional<std::pair<u32, u32>> size)
  {
    g_gpu_device = size ? std::make_unique<WindowDevice>(size->first, size->second) : nullptr;
  }

private:
  Settings m_saved_settings;
};

struct RatioCase
{
  DisplayAspectRatio ratio;
  u16 custom_numerator;
  u16 custom_denominator;
  std::optional<std::pair<u32, u32>> window;
  DisplayAspectRatio expected_mode;
  u32 expected_numerator;
  u32 expected_denominator;
  float expected_factor;
};

TEST_F(GTEAspectRatio, FactorFollowsTheDisplayRatio)
{
  using enum DisplayAspectRatio;
  // The fraction is 4:3 divided by the display ratio, reduced. For 16:9 that is (4 * 9) / (3 * 16)
  // = 36/48 = 3/4. A 1280x1024 window is narrower than 4:3, so its fraction, 4096/3840 = 16/15,
  // exceeds 1 and widens the picture.
  const RatioCase cases[] = {
    {Custom, 16, 9, std::nullopt, Custom, 3, 4, 0.75f},
    {Custom, 4, 3, std::nullopt, Custom, 1, 1, 1.0f},
    {Custom, 21, 9, std::nullopt, Custom, 4, 7, 0.5714286f},
    {StretchToFill, 4, 3, std::pair{1920u, 1080u}, StretchToFill, 3, 4, 0.75f},
    {StretchToFill, 4, 3, std::pair{1280u, 1024u}, StretchToFill, 16, 15, 1.0666667f},
    // The fixed ratios keep their own factors in the projection and leave the fraction alone.
    {R16_9, 4, 3, std::nullopt, R16_9, 99, 98, 0.5f},
    {AutoGameNative, 4, 3, std::nullopt, AutoGameNative, 99, 98, 0.5f},
    // No device, or a window without area, means no correction.
    {StretchToFill, 4, 3, std::nullopt, R4_3, 99, 98, 0.5f},
    {StretchToFill, 4, 3, std::pair{0u, 1080u}, R4_3, 99, 98, 0.5f},
    {StretchToFill, 4, 3, std::pair{1920u, 0u}, R4_3, 99, 98, 0.5f},
  };
  for (const RatioCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << Settings::GetDisplayAspectRatioName(c.ratio) << " " << c.custom_numerator
                                    << ":" << c.custom_denominator);
    // Values that no case computes. Where 99, 98 and 0.5 are expected afterwards, the update must
    // have left the fraction and factor alone.
    GTE::g_config = {R4_3, 99, 98, 0.5f};
    g_settings.display_aspect_ratio = c.ratio;
    g_settings.display_aspect_ratio_custom_numerator = c.custom_numerator;
    g_settings.display_aspect_ratio_custom_denominator = c.custom_denominator;
    UseWindow(c.window);

    GTE::UpdateAspectRatio();
    EXPECT_EQ(GTE::g_config.aspect_mode, c.expected_mode);
    EXPECT_EQ(GTE::g_config.aspect_numerator, c.expected_numerator);
    EXPECT_EQ(GTE::g_config.aspect_denominator, c.expected_denominator);
    EXPECT_FLOAT_EQ(GTE::g_config.aspect_factor, c.expected_factor);
  }
}

TEST_F(GTEAspectRatio, WidescreenOffDisablesCorrectionAndKeepsTheFraction)
{
  g_settings.display_aspect_ratio = DisplayAspectRatio::Custom;
  g_settings.display_aspect_ratio_custom_numerator = 16;
  g_settings.display_aspect_ratio_custom_denominator = 9;
  // Stores 3/4 first, so the second update has a fraction to preserve.
  GTE::UpdateAspectRatio();
  ASSERT_EQ(GTE::g_config.aspect_mode, DisplayAspectRatio::Custom);

  g_settings.gpu_widescreen_hack = false;
  GTE::UpdateAspectRatio();
  // Only the mode goes back to 4:3; the stale fraction stays, so code using it has to look at the
  // mode first.
  EXPECT_EQ(GTE::g_config.aspect_mode, DisplayAspectRatio::R4_3);
  EXPECT_EQ(GTE::g_config.aspect_numerator, 3u);
  EXPECT_EQ(GTE::g_config.aspect_denominator, 4u);
  EXPECT_FLOAT_EQ(GTE::g_config.aspect_factor, 0.75f);
}

} // namespace
