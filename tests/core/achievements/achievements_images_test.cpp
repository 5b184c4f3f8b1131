/*
 * Checks how badge and avatar images get from the service into the cache folder, and what stays
 * behind when that goes wrong. A path getter answers at once with the file's path and, if the file
 * is missing, puts a download in s_state.pending_images. The tests then pump until that is empty,
 * and only then look at the request count, the folder, the log and the invalidated textures.
 * Fullscreen records are emptied by taking them, so a test takes one after the login to drop what
 * came before.
 */
#include "achievements_fixture.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace AchievementsTest;

// The image folder is not there to begin with: a test that expects files calls MakeFolder first,
// and one test puts a plain file in its place.
class AchievementsImagesTest : public AchievementsFixture
{
protected:
  std::string Folder() const { return m_cache.File("achievement_images"); }

  // ASSERT_TRUE returns without a value, so this has to stay void; a failure leaves this helper
  // but not the test that called it.
  void MakeFolder() { ASSERT_TRUE(FileSystem::CreateDirectory(Folder().c_str(), false, nullptr)); }

  // Also true when nothing was ever queued, so a test that means to prove a download has to check
  // the request count or the folder as well.
  bool DownloadsDone()
  {
    return Pump([] { return Achievements::s_state.pending_images.empty(); });
  }

  // Hidden files are listed too, so that a temporary left by a download would show up. Sorting
  // makes the result comparable with a fixed list.
  std::vector<std::string> FolderContents() const
  {
    std::vector<std::string> names;
    std::vector<FileSystem::FindResult> results;
    FileSystem::FindFiles(Folder().c_str(), "*",
                          FileSystem::Files | FileSystem::HiddenFiles | FileSystem::RelativePaths | FileSystem::Sorted,
                          &results);
    for (const FileSystem::FindResult& entry : results)
      names.push_back(entry.file_name);
    return names;
  }
};

// The folder is not made here: the path follows from the name and the type, whether or not
// anything is on disk.
TEST_F(AchievementsImagesTest, LocalPathsNameTheKindAndSanitiseTheName)
{
  struct Case
  {
    const char* name;
    int type;
    const char* file; // empty: no path
  };
  // The type picks the prefix, and the locked badge also gets "_lock" before the extension. Slash,
  // backslash, colon and a final dot turn into underscores, so "Ann." gives "user_Ann_.png".
  const Case cases[] = {
    {"12345", RCClient::IMAGE_TYPE_ACHIEVEMENT, "badge_12345.png"},
    {"12345", RCClient::IMAGE_TYPE_ACHIEVEMENT_LOCKED, "badge_12345_lock.png"},
    {"Ann", RCClient::IMAGE_TYPE_USER, "user_Ann.png"},
    {"0815", RCClient::IMAGE_TYPE_GAME, "image_0815.png"},
    {"a/b", RCClient::IMAGE_TYPE_USER, "user_a_b.png"},
    {"a:b", RCClient::IMAGE_TYPE_USER, "user_a_b.png"}, // shares the file of "a/b"
    {"c\\d", RCClient::IMAGE_TYPE_USER, "user_c_d.png"},
    {"Ann.", RCClient::IMAGE_TYPE_USER, "user_Ann_.png"},
    {"", RCClient::IMAGE_TYPE_USER, ""},
  };
  for (const Case& c : cases)
  {
    // An empty name expects an empty string, not the folder with a slash after it.
    const std::string expected = *c.file ? Folder() + "/" + c.file : std::string();
    EXPECT_EQ(Achievements::GetLocalImagePath(c.name, c.type), expected) << c.name;
  }
}

TEST_F(AchievementsImagesTest, DownloadWritesTheFileOnceAndDropsTheCachedTexture)
{
  MakeFolder();
  StartLoggedIn();
  // Drops what the login recorded, so that the record taken after the download holds only the
  // download's own effects.
  TakeFullscreenRecord();
  const std::string path = Folder() + "/user_ann.png";

  // Asked on 60 frames while the download is held: one request.
  m_server.Hold("image");
  for (int frame = 0; frame < 60; frame++)
  {
    // The path is returned while the file is still missing; the caller is not made to wait for the
    // download.
    EXPECT_EQ(Achievements::GetLoggedInUserBadgePath(), path);
    Achievements::IdleUpdate();
  }
  // The request has to reach the server before the hold is lifted, so the 60 frames really ran
  // against an unfinished download.
  ASSERT_TRUE(Pump([&] { return !m_server.Requests("image").empty(); }));
  m_server.Release("image");
  ASSERT_TRUE(DownloadsDone());
  EXPECT_EQ(m_server.Requests("image").size(), 1u);
  const std::optional<std::string> body = FileSystem::ReadFileToString(path.c_str(), nullptr);
  ASSERT_TRUE(body.has_value());
  EXPECT_TRUE(body->starts_with("image /")) << *body;
  // Invalidated once, although the path was asked for 60 times, and under the very string the
  // getter returned.
  EXPECT_EQ(TakeFullscreenRecord().invalidated_textures, std::vector<std::string>{path});
  EXPECT_EQ(FolderContents(), std::vector<std::string>{"user_ann.png"});

  // A file that is there is not fetched again.
  EXPECT_EQ(Achievements::GetLoggedInUserBadgePath(), path);
  EXPECT_TRUE(Achievements::s_state.pending_images.empty());

  // A leaderboard entry's avatar, and an achievement's badge in both states.
  const RCClient::LeaderboardScoreboardEntry entry = {"Bob", "100", 1};
  EXPECT_EQ(Achievements::GetLeaderboardUserBadgePath(&entry), Folder() + "/user_Bob.png");
  RCClient::Achievement achievement = {};
  achievement.title = "Held";
  std::strcpy(achievement.badge_name, "777");
  // An achievement not yet unlocked gets the locked badge. The two states use separate files, so
  // both are downloaded.
  EXPECT_EQ(Achievements::GetAchievementBadgePath(&achievement, RCClient::ACHIEVEMENT_STATE_ACTIVE),
            Folder() + "/badge_777_lock.png");
  EXPECT_EQ(Achievements::GetAchievementBadgePath(&achievement, RCClient::ACHIEVEMENT_STATE_UNLOCKED),
            Folder() + "/badge_777.png");
  ASSERT_TRUE(DownloadsDone());
  // Four files, one request each: user_ann, user_Bob, badge_777_lock and badge_777.
  EXPECT_EQ(m_server.Requests("image").size(), 4u);
  EXPECT_EQ(FolderContents().size(), 4u);
}

TEST_F(AchievementsImagesTest, FailedDownloadsLeaveNoFile)
{
  MakeFolder();
  StartLoggedIn();
  TakeFullscreenRecord();
  const std::string path = Folder() + "/user_ann.png";
  for (const Server::Failure failure : {Server::Failure::Status404, Server::Failure::CutOff})
  {
    SCOPED_TRACE(static_cast<int>(failure));
    // The server keeps counting across rounds, so each round compares with its own start: 0 to 1,
    // then 1 to 2.
    const size_t requests = m_server.Requests("image").size();
    m_server.FailNext("image", failure);
    EXPECT_EQ(Achievements::GetLoggedInUserBadgePath(), path);
    ASSERT_TRUE(DownloadsDone());
    EXPECT_EQ(m_server.Requests("image").size(), requests + 1); // the next call asks again
    EXPECT_TRUE(FolderContents().empty());
    // With no new file there is nothing to reload, so no texture may be dropped.
    EXPECT_TRUE(TakeFullscreenRecord().invalidated_textures.empty());
  }
  // A failed download ends before the write, so it must not be logged as a write failure, nor as a
  // client error.
  EXPECT_EQ(m_log.CountContaining("Failed to write badge image"), 0u);
  EXPECT_EQ(m_log.CountContaining("Achievements error"), 0u);
}

TEST_F(AchievementsImagesTest, UnwritableFolderLogsAndLeavesNothing)
{
  // The image folder's name is taken by a file.
  ASSERT_TRUE(FileSystem::WriteBinaryFile(Folder().c_str(), "x", 1, nullptr));
  StartLoggedIn();
  TakeFullscreenRecord();
  const std::string path = Achievements::GetLoggedInUserBadgePath();
  // The download itself succeeds and only the write fails; the entry must still leave
  // pending_images, or this wait would not end well.
  ASSERT_TRUE(DownloadsDone());
  EXPECT_TRUE(m_log.Contains(fmt::format("Failed to write badge image to '{}'", path)));
  std::vector<FileSystem::FindResult> results;
  // Looks at the whole cache folder, with subfolders and hidden files, so the file planted above
  // must be the one entry left.
  FileSystem::FindFiles(m_cache.Path().c_str(), "*",
                        FileSystem::Files | FileSystem::Folders | FileSystem::HiddenFiles | FileSystem::RelativePaths,
                        &results);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].file_name, "achievement_images");
  EXPECT_TRUE(TakeFullscreenRecord().invalidated_textures.empty());
}

TEST_F(AchievementsImagesTest, EmptyNamesGiveNoPathAndNoRequest)
{
  StartLoggedIn();
  RCClient::Achievement achievement = {};
  achievement.title = "Nameless";
  EXPECT_EQ(Achievements::GetAchievementBadgePath(&achievement, RCClient::ACHIEVEMENT_STATE_UNLOCKED), "");
  const RCClient::LeaderboardScoreboardEntry entry = {"", "1", 1};
  EXPECT_EQ(Achievements::GetLeaderboardUserBadgePath(&entry), "");
  EXPECT_TRUE(Achievements::s_state.pending_images.empty());
  // Gives a wrongly queued download the chance to go out before the requests are counted.
  Achievements::IdleUpdate();
  EXPECT_TRUE(m_server.Requests("image").empty());
  EXPECT_EQ(m_log.CountContaining("Achievements error"), 0u);

  StopClient();
  // The client is active but has no user, so the getter has no name to build a path from.
  ASSERT_TRUE(Achievements::Initialize()); // nobody logged in
  EXPECT_EQ(Achievements::GetLoggedInUserBadgePath(), "");
}

// The logged line is the prefix with its placeholders filled, then the text for the result code,
// then the code in brackets. A code without a text, such as -99, reads "Unknown error".
TEST_F(AchievementsImagesTest, ClientErrorsCarryTheResultText)
{
  Achievements::ReportClientError(RCClient::RESULT_API_FAILURE, "rc_client_user_get_image_url() failed: ");
  Achievements::ReportClientError(-99, "rc_client_achievement_get_image_url() for {} failed: ", "Held");
  EXPECT_TRUE(m_log.Contains("Achievements error: rc_client_user_get_image_url() failed: API failure (-27)"));
  EXPECT_TRUE(
    m_log.Contains("Achievements error: rc_client_achievement_get_image_url() for Held failed: Unknown error (-99)"));
  // Each error is also shown on screen, so two reports give two messages.
  const auto messages = m_osd.TakeMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].duration_seconds, 20.0f);
}

} // namespace
