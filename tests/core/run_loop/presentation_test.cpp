// Window sizes for the display, screenshot file names and the widescreen toggle.
#include "neighbour_fakes.h"

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "support/temp_dir.h"

#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

// The widescreen hack brings 16:9 to 4:3-like ratios and back; other ratios stay while it is on and
// fall back to the game's own when it goes off.
TEST(ToggleWidescreen, PicksTheRatioThatGoesWithTheHack)
{
  struct Case
  {
    const char* configured;
    DisplayAspectRatio on, off;
  };
  const Case cases[] = {
    {"4:3", DisplayAspectRatio::R16_9, DisplayAspectRatio::R4_3},
    {"PAR 1:1", DisplayAspectRatio::R16_9, DisplayAspectRatio::PAR1_1},
    {"20:9", DisplayAspectRatio::R20_9, DisplayAspectRatio::AutoGameNative},
    {"nonsense", DisplayAspectRatio::R16_9, DisplayAspectRatio::AutoGameNative},
  };
  MemorySettingsInterface base;
  Host::Internal::SetBaseSettingsLayer(&base);
  for (const Case& c : cases)
  {
    base.SetStringValue("Display", "AspectRatio", c.configured);
    g_settings = Settings();
    NeighbourFakes::Reset();
    System::ToggleWidescreen();
    EXPECT_TRUE(g_settings.gpu_widescreen_hack);
    EXPECT_EQ(g_settings.display_aspect_ratio, c.on) << c.configured;
    System::ToggleWidescreen();
    EXPECT_FALSE(g_settings.gpu_widescreen_hack);
    EXPECT_EQ(g_settings.display_aspect_ratio, c.off) << c.configured;
    EXPECT_EQ(NeighbourFakes::TakeCalls(),
              (std::vector<std::string>{"ImGuiManager::ShowKeyedOSDMessage", "GTE::UpdateAspectRatio",
                                        "ImGuiManager::ShowKeyedOSDMessage", "GTE::UpdateAspectRatio"}));
  }
  Host::Internal::SetBaseSettingsLayer(nullptr);
  g_settings = Settings();
}

TEST(DisplayWindowSize, KeepsTheAspectRatioAndRotation)
{
  using Size = std::optional<std::pair<u32, u32>>;
  struct Case
  {
    u32 width, height;
    float aspect, scale;
    DisplayRotation rotation;
    Size expected;
  };
  const Case cases[] = {
    {320, 240, 4.0f / 3.0f, 2.0f, DisplayRotation::Normal, std::make_pair(640u, 480u)},
    {320, 240, 16.0f / 9.0f, 2.0f, DisplayRotation::Normal, std::make_pair(640u, 360u)},
    {320, 240, 4.0f / 3.0f, 2.0f, DisplayRotation::Rotate90, std::make_pair(480u, 640u)},
    // Nothing to ask for without a display or a ratio.
    {320, 0, 4.0f / 3.0f, 2.0f, DisplayRotation::Normal, std::nullopt},
    {320, 240, 0.0f, 2.0f, DisplayRotation::Normal, std::nullopt},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(System::CalculateDisplayWindowSize(c.width, c.height, c.aspect, c.scale, c.rotation), c.expected)
      << c.width << "x" << c.height << " " << c.aspect;
  }
}

// The window-size action asks the front end for the display's size at the scale, only for a machine
// that exists and a display that is not fullscreen (the fakes show 320x240 at 4:3).
TEST(RequestDisplaySize, AsksForAWindowOnlyOutsideFullscreen)
{
  using Size = std::optional<std::pair<s32, s32>>;
  static Size requested;
  static bool fullscreen;
  Host::SetResizeHostDisplayHandler([](s32 width, s32 height) { requested = std::make_pair(width, height); });
  Host::SetFullscreenQuery([]() { return fullscreen; });
  struct Case
  {
    System::State state;
    bool fullscreen;
    Size expected;
  };
  const Case cases[] = {
    {System::State::Running, false, std::make_pair(640, 480)},
    {System::State::Paused, false, std::make_pair(640, 480)},
    {System::State::Running, true, std::nullopt},
    {System::State::Shutdown, false, std::nullopt},
  };
  g_settings = Settings();
  for (const Case& c : cases)
  {
    requested.reset();
    fullscreen = c.fullscreen;
    System::SetState(c.state);
    System::RequestDisplaySize(2.0f);
    EXPECT_EQ(requested, c.expected) << static_cast<int>(c.state) << " fullscreen " << c.fullscreen;
  }
  System::SetState(System::State::Shutdown);
  Host::SetFullscreenQuery(nullptr);
  Host::SetResizeHostDisplayHandler(nullptr);
}

TEST(ScreenshotPath, SanitisedTitleTimestampAndAFreeCounter)
{
  TestSupport::TempDir folder;
  EmuFolders::Screenshots = folder.Path();
  const std::string first =
    System::MakeScreenshotPath("Ace: Part 2/3", "2024-03-09-17-05-42", DisplayScreenshotFormat::PNG);
  EXPECT_EQ(first, folder.Path() + "/Ace_ Part 2_3 2024-03-09-17-05-42.png");

  ASSERT_TRUE(FileSystem::WriteStringToFile(first.c_str(), "x", nullptr));
  const std::string second =
    System::MakeScreenshotPath("Ace: Part 2/3", "2024-03-09-17-05-42", DisplayScreenshotFormat::PNG);
  EXPECT_EQ(second, folder.Path() + "/Ace_ Part 2_3 2024-03-09-17-05-42 (1).png");
  ASSERT_TRUE(FileSystem::WriteStringToFile(second.c_str(), "x", nullptr));
  EXPECT_EQ(System::MakeScreenshotPath("Ace: Part 2/3", "2024-03-09-17-05-42", DisplayScreenshotFormat::PNG),
            folder.Path() + "/Ace_ Part 2_3 2024-03-09-17-05-42 (2).png");

  EXPECT_EQ(System::MakeScreenshotPath("", "2024-03-09-17-05-42", DisplayScreenshotFormat::JPEG),
            folder.Path() + "/2024-03-09-17-05-42.jpg");
  EmuFolders::Screenshots.clear();

  // "YYYY-MM-DD-hh-mm-ss"
  const std::string stamp = System::GetTimestampStringForFileName();
  ASSERT_EQ(stamp.size(), 19u);
  for (size_t i = 0; i < stamp.size(); i++)
    EXPECT_TRUE((i == 4 || i == 7 || i == 10 || i == 13 || i == 16) ? stamp[i] == '-' : std::isdigit(stamp[i])) << stamp;
}

} // namespace

namespace {

TEST(InputProfileName, NamesLeavingTheProfilesFolderAreUnsafe)
{
  for (const char* name : {"../x", "a/b", "..", ".", ""})
    EXPECT_FALSE(System::IsSafeInputProfileName(name)) << name;
  for (const char* name : {"Arcade Sticks", "..x", "p1.."})
    EXPECT_TRUE(System::IsSafeInputProfileName(name)) << name;

  EmuFolders::InputProfiles = "/profiles";
  EmuFolders::GameSettings = "/games";
  EXPECT_EQ(System::GetInputProfilePath("Sticks"), "/profiles/Sticks.ini");
  EXPECT_EQ(System::GetGameSettingsPath("a/b:c"), "/games/a_b_c.ini");
  EmuFolders::InputProfiles.clear();
  EmuFolders::GameSettings.clear();
}

} // namespace
