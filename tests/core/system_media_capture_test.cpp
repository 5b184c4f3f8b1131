// The system core's media-capture control without a machine: nothing starts, and the made-up names.
#include "support/host_notifications.h"
#include "support/log_recorder.h"

#include "core/emu_folders.h"
#include "core/system.h"

#include "util/media_capture.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// "YYYY-MM-DD-hh-mm-ss"
bool IsTimestamp(std::string_view text)
{
  // Checked first because the loop reads fixed positions: four digits, then five groups of a dash
  // and two digits, make 4 + 5 * 3 = 19.
  if (text.size() != 19)
    return false;
  for (size_t i = 0; i < text.size(); i++)
  {
    // Only the shape is tested, so a month of 99 would pass.
    const bool dash = (i == 4 || i == 7 || i == 10 || i == 13 || i == 16);
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9'))
      return false;
  }
  return true;
}

TEST(SystemMediaCaptureTest, NothingStartsWithoutARunningMachine)
{
  ASSERT_FALSE(System::IsValid());
  // Drops notifications left from earlier in the process; otherwise they would count against the
  // empty check below.
  TestSupport::TakeHostNotifications();
  TestSupport::LogRecorder log;
  EXPECT_FALSE(System::BeginMediaCapture("/tmp/never.mkv", true, true));
  EXPECT_FALSE(System::StartMediaCapture({}));
  EXPECT_EQ(g_media_capture, nullptr);
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_TRUE(TestSupport::TakeHostNotifications().empty());
  // Stopping without a capture does nothing either.
  System::StopMediaCapture();
  EXPECT_TRUE(TestSupport::TakeHostNotifications().empty());
}

TEST(SystemMediaCaptureTest, NewPathsInTheVideosFolder)
{
  const std::string saved = EmuFolders::Videos;
  EmuFolders::Videos = "/data/videos";
  // (title, what comes before the time stamp)
  const std::pair<const char*, const char*> cases[] = {
    {"Ace 2", "/data/videos/Ace 2 "},
    {"", "/data/videos/"},
    {"A/B", "/data/videos/A_B "},
  };
  for (const auto& [title, prefix] : cases)
  {
    const std::string path = System::GetNewMediaCapturePath(title, "mkv");
    // Asserted rather than expected, since the substr below relies on both ends being present.
    ASSERT_TRUE(path.starts_with(prefix) && path.ends_with(".mkv")) << title << " -> " << path;
    // The 4 is the length of ".mkv". For "Ace 2" the prefix has 19 characters and the whole path
    // 42, so 42 - 19 - 4 leaves the 19 of the time stamp.
    EXPECT_TRUE(IsTimestamp(std::string_view(path).substr(std::string_view(prefix).size(),
                                                           path.size() - std::string_view(prefix).size() - 4)))
      << path;
  }
  EmuFolders::Videos = saved;
}

} // namespace
