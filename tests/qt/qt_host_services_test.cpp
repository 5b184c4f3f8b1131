/*
 * Checks which URLs the Qt host agrees to open, how it gathers settings saves and when it deletes
 * a game's settings file. QueueSettingsSave() only leaves a save pending; it is written while
 * ProcessEventsUntil() runs the event loop on the test's thread. The fixture makes an INI file in
 * a temporary folder the base settings layer for that time.
 */
#include "qt/qthost_services.h"

#include "core/host.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"

#include "support/host_error_reports.h"
#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(QtHostServices, OpenableURLs)
{
  TestSupport::TempDir dir;
  const std::string existing = dir.File("notes.txt");
  ASSERT_TRUE(FileSystem::WriteStringToFile(existing.c_str(), "x", nullptr));

  struct Case
  {
    QUrl url;
    bool allowed;
  };
  const Case cases[] = {
    {QUrl(QStringLiteral("http://example.com/help")), true},
    {QUrl(QStringLiteral("https://example.com/a?b=c")), true},
    {QUrl::fromLocalFile(QString::fromStdString(existing)), true},
    {QUrl::fromLocalFile(QString::fromStdString(dir.Path())), true},
    {QUrl::fromLocalFile(QString::fromStdString(dir.File("missing.txt"))), false},
    {QUrl(QStringLiteral("smb://server/share")), false},
    {QUrl(QStringLiteral("javascript:alert(1)")), false},
    {QUrl(QStringLiteral("https://")), false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.url.toString().toStdString());
    EXPECT_EQ(QtHost::IsOpenableURL(c.url), c.allowed);
  }
}

// Waits for events until `condition` holds or five seconds passed; returns the time waited.
qint64 ProcessEventsUntil(const std::function<bool()>& condition)
{
  QElapsedTimer timer;
  timer.start();
  // Each call handles events for at most about five milliseconds, so the condition is tested
  // often. A timeout shows only in the returned time, which callers must check if it matters.
  while (!condition() && timer.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return timer.elapsed();
}

class QtHostSettingsSave : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_sif = std::make_unique<INISettingsInterface>(m_dir.File("settings.ini"));
    Host::Internal::SetBaseSettingsLayer(m_sif.get());
  }
  void TearDown() override
  {
    // A save still pending would otherwise run after the layer and m_sif are gone.
    ProcessEventsUntil([]() { return !QtHost::IsSettingsSavePending(); });
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

  bool FileHas(const char* text) const
  {
    // Reads the disk, not m_sif, so a value that is set but not yet saved does not count.
    const std::optional<std::string> content = FileSystem::ReadFileToString(m_sif->GetPath().c_str(), nullptr);
    return content.has_value() && content->find(text) != std::string::npos;
  }

  TestSupport::TempDir m_dir;
  std::unique_ptr<INISettingsInterface> m_sif;
};

TEST_F(QtHostSettingsSave, CommitsWithinASecondJoinOneSave)
{
  m_sif->SetStringValue("Main", "First", "1");
  QtHost::QueueSettingsSave();
  for (int i = 0; i < 9; i++)
  {
    m_sif->SetIntValue("Main", "Later", i);
    QtHost::QueueSettingsSave();
  }
  EXPECT_TRUE(QtHost::IsSettingsSavePending());
  // Ten requests are queued by now and none has written directly.
  EXPECT_FALSE(FileSystem::FileExists(m_sif->GetPath().c_str()));

  const qint64 waited = ProcessEventsUntil([]() { return !QtHost::IsSettingsSavePending(); });
  // The limit is a little under one second because the clock starts only after the requests were
  // queued.
  EXPECT_GE(waited, 900);
  // 8 is the last value of the loop, so the save took the settings as they were when it ran.
  EXPECT_TRUE(FileHas("Later = 8"));
}

TEST_F(QtHostSettingsSave, CommitFromAnotherThreadSavesOnTheUIThread)
{
  m_sif->SetStringValue("Main", "FromThread", "yes");
  std::thread([]() { QtHost::QueueSettingsSave(); }).join();
  // The worker thread has no event loop: the request only lives on through the UI thread.
  EXPECT_TRUE(ProcessEventsUntil([]() { return QtHost::IsSettingsSavePending(); }) < 5000);
  ProcessEventsUntil([]() { return !QtHost::IsSettingsSavePending(); });
  EXPECT_TRUE(FileHas("FromThread = yes"));
}

TEST(QtHostGameSettings, EmptyFileIsDeletedOnlyWhenAsked)
{
  TestSupport::TempDir dir;
  const std::string path = dir.File("GAME.ini");
  ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), "[Main]\nA = 1\n", nullptr));
  INISettingsInterface sif(path);
  ASSERT_TRUE(sif.Load());
  // Removes the only value, which leaves the settings empty although the file still exists.
  sif.DeleteValue("Main", "A");

  EXPECT_TRUE(QtHost::SaveGameSettings(&sif, false));
  EXPECT_TRUE(FileSystem::FileExists(path.c_str()));
  EXPECT_TRUE(QtHost::SaveGameSettings(&sif, true));
  EXPECT_FALSE(FileSystem::FileExists(path.c_str()));

  // The folder is missing and the settings hold a value, so this is a real write that fails, not a
  // deletion.
  INISettingsInterface unwritable(dir.File("missing/GAME.ini"));
  unwritable.SetIntValue("Main", "A", 1);
  // Drops reports from earlier work, so the one counted below belongs to this save.
  TestSupport::TakeHostErrorReports();
  EXPECT_FALSE(QtHost::SaveGameSettings(&unwritable, true));
  EXPECT_EQ(TestSupport::TakeHostErrorReports().size(), 1u);
}

} // namespace
