/*
 * Checks the steps around starting a game: turning a start path into a path or an error, asking
 * what to do with a resume state, filling in the boot parameters, working out a progress
 * percentage and listing save state menu entries. Where files matter, a test writes real ones into
 * its own temporary folder. Answers to dialogs are queued before the call that asks, and the
 * recorded requests are read back afterwards.
 */
#include "qt/gamelaunch.h"

#include "qt_test_support.h"

#include "core/system.h"

#include "common/file_system.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(QtGameLaunch, StartPathErrors)
{
  TestSupport::TempDir dir;
  const std::string missing = dir.File("missing.zip");
  EXPECT_EQ(GameLaunch::ResolveStartPath(QString::fromStdString(missing)).error,
            QStringLiteral("Arcade launch path '%1' does not exist.").arg(QString::fromStdString(missing)));

  // Trailing separators go before the check.
  ASSERT_TRUE(FileSystem::CreateDirectory(dir.File("sets").c_str(), false, nullptr));
  // The folder exists, yet the missing-path error is expected: a directory does not count as a
  // launch path. The message also shows the trimmed form, "sets" for "sets//".
  EXPECT_EQ(GameLaunch::ResolveStartPath(QString::fromStdString(dir.File("sets//"))).error,
            QStringLiteral("Arcade launch path '%1' does not exist.").arg(QString::fromStdString(dir.File("sets"))));

  // A file the database does not know is named by its bare file name.
  const std::string unknown = dir.File("sets/unknown.zip");
  ASSERT_TRUE(FileSystem::WriteStringToFile(unknown.c_str(), "PK", nullptr));
  const GameLaunch::StartPath result = GameLaunch::ResolveStartPath(QString::fromStdString(dir.File("sets/../sets/unknown.zip")));
  EXPECT_EQ(result.error, QStringLiteral("File 'unknown.zip' is not a recognized Vorlax archive or G-Net CHD."));
  // The path is filled in even when there is an error, and it is normalised:
  // "sets/../sets/unknown.zip" comes back as "sets/unknown.zip".
  EXPECT_EQ(result.path, unknown);
  EXPECT_EQ(result.game, nullptr);
}

TEST(QtGameLaunch, ResumePrompt)
{
  TestSupport::TempDir dir;
  DialogQueue dialogs;

  // No resume file: no question, a fresh boot.
  const GameLaunch::ResumeChoice none = GameLaunch::PromptForResumeState(nullptr, dir.File("game_resume.sav"));
  EXPECT_FALSE(none.load);
  EXPECT_TRUE(none.proceed);
  EXPECT_TRUE(dialogs.Requests().empty());

  const std::string resume = dir.File("sfex_resume.sav");
  ASSERT_TRUE(FileSystem::WriteStringToFile(resume.c_str(), "state", nullptr));
  struct Case
  {
    // No value means the dialog was cancelled, which must neither load nor boot.
    std::optional<QString> answer;
    bool load;
    bool proceed;
    // Whether the resume file is still on disk after the answer.
    bool kept;
  };
  const Case cases[] = {
    {QStringLiteral("Load State"), true, true, true},
    {QStringLiteral("Fresh Boot"), false, true, true},
    {std::nullopt, false, false, true},
    {QStringLiteral("Delete And Boot"), false, true, false},
  };
  // The rows share one file, so the deleting answer has to come last. After it the file is gone,
  // and a further row would get a fresh boot without a question.
  for (const Case& c : cases)
  {
    dialogs.PushText(c.answer);
    const GameLaunch::ResumeChoice choice = GameLaunch::PromptForResumeState(nullptr, resume);
    EXPECT_EQ(choice.load, c.load) << c.answer.value_or(QStringLiteral("Cancel")).toStdString();
    EXPECT_EQ(choice.proceed, c.proceed);
    EXPECT_EQ(FileSystem::FileExists(resume.c_str()), c.kept);
  }
  // The first request belongs to the "Load State" row, because the earlier call without a file
  // asked nothing.
  const QtDialogs::Request& request = dialogs.Requests().front();
  EXPECT_EQ(request.kind, QtDialogs::Kind::Choice);
  EXPECT_EQ(request.title, QStringLiteral("Load Resume State"));
  EXPECT_EQ(request.initial, QStringLiteral("Load State\nFresh Boot\nDelete And Boot"));
  EXPECT_TRUE(request.text.startsWith(QStringLiteral("A resume save state was found for this game, saved at:\n\n")));
}

TEST(QtGameLaunch, BootParametersAndProgress)
{
  const auto params = GameLaunch::CreateBootParameters("/roms/sfex.zip", "sfexa", true);
  EXPECT_EQ(params->filename, "/roms/sfex.zip");
  EXPECT_EQ(params->arcade_game_id, "sfexa");
  EXPECT_TRUE(params->public_launch);
  EXPECT_TRUE(params->start_media_capture);
  EXPECT_TRUE(params->save_state.empty());
  // The optional must be empty, which is not the same as holding false.
  EXPECT_FALSE(params->override_start_paused.has_value());

  // A total of zero gives 0 instead of a division by zero. Below, 1 of 3 is 33.3 percent and is
  // reported as 33.
  EXPECT_EQ(GameLaunch::GetProgressPercent(5, 0), 0);
  EXPECT_EQ(GameLaunch::GetProgressPercent(1, 3), 33);
  EXPECT_EQ(GameLaunch::GetProgressPercent(3, 3), 100);
}

} // namespace

#include "qt/gamelistcontextmenu.h"

#include <QtWidgets/QMenu>

namespace {

TEST(QtGameListContextMenu, GameWithoutStateSupportListsDisabledStateEntries)
{
  QMenu menu;
  bool booted = false;
  GameListContextMenu::AddSaveStateEntries(
    &menu, nullptr, {"/roms/unknown.zip", "unknown", "Unknown"}, false,
    [&booted](const std::string&, const std::string&) { booted = true; }, {});
  // Stops the test on a wrong count, since the loop below indexes entries 0 to 2.
  ASSERT_EQ(menu.actions().size(), 3);
  const char* texts[] = {"Resume", "Load State", "Delete Save States..."};
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(menu.actions()[i]->text(), QString::fromUtf8(texts[i]));
    EXPECT_FALSE(menu.actions()[i]->isEnabled());
  }
  // Building the menu must not run the boot callback.
  EXPECT_FALSE(booted);
}

} // namespace
