// The artwork download dialog: the kind it keeps, the download with its cover refresh rule, and
// every way of ending it while the download thread runs.
#include "qt_game_list_fixture.h"
#include "qt_settings_fixture.h"

#include "qt/coverdownloaddialog.h"
#include "qt/qthost_services.h"

#include "support/http_test_server.h"
#include "support/log_recorder.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using GameListQtTest::MakeEntries;
using GameListQtTest::SetLiveEntries;

// Serves "box-3d/<set>.png" for any set. The request with index `hold_at` (counting from 0) is
// answered only once `release` says so.
class ArtworkServer
{
public:
  ArtworkServer()
    : m_server([this](int fd, const std::string& path, const std::string&) { Answer(fd, path); })
  {
  }

  std::string BaseURL() const { return m_server.URL(""); }
  int Requests() const { return m_requests.load(); }
  // Copied inside Update because Answer appends to the list on the server's thread while a test
  // may be reading it.
  std::vector<std::string> Paths()
  {
    std::vector<std::string> paths;
    m_server.Update([&]() { paths = m_paths; });
    return paths;
  }

  // Holds request `index` until `release` answers true (polled on the server's thread).
  void HoldAt(int index, std::function<bool()> release)
  {
    // Both fields change in one update, so a request can't pair the new index with the old
    // function. Moving the hold also frees a request held without a function: going from 10 to 15
    // answers request 10 and stops at 15.
    m_server.Update([&]() {
      m_hold_at = index;
      m_release = std::move(release);
    });
  }
  void Release()
  {
    // No request has index -1, so this frees whatever waits on the index. A request held with a
    // function polls its own copy and is not freed by this.
    m_server.Update([&]() { m_hold_at = -1; });
  }

private:
  void Answer(int fd, const std::string& path)
  {
    int index = 0;
    std::function<bool()> release;
    m_server.Update([&]() {
      // The index is the list's size before the append, so the first request is 0. The list is
      // never cleared, so indexes keep counting across several downloads in one test.
      index = static_cast<int>(m_paths.size());
      m_paths.push_back(path);
      if (index == m_hold_at)
        release = m_release;
    });
    // Counted before any hold, so a test can wait for the held request to arrive: with a hold at
    // 10, Requests() reaches 11 while that request is still unanswered.
    m_requests.fetch_add(1);
    if (release)
    {
      while (!release())
        std::this_thread::yield();
    }
    else
    {
      // Passes at once for a request that isn't held, since its index differs from m_hold_at.
      m_server.WaitUntil([&]() { return m_hold_at != index; });
    }
    TestSupport::HTTPTestServer::Send(fd, TestSupport::HTTPTestServer::Response("200 OK", "PNG artwork", "image/png"));
  }

  std::vector<std::string> m_paths;
  int m_hold_at = -1;
  std::function<bool()> m_release;
  std::atomic<int> m_requests{0};
  // Declared last so that it is constructed after, and destroyed before, the members its handler
  // uses through `this`.
  TestSupport::HTTPTestServer m_server;
};

class CoverDownloadDialogTest : public SettingsFixture
{
protected:
  void SetUp() override
  {
    SettingsFixture::SetUp();
    ASSERT_TRUE(UseProgramIcons(VORLAX_QT_RCC_PATH));
    m_saved_covers = EmuFolders::Covers;
    EmuFolders::Covers = m_dir.File("covers");
    ASSERT_TRUE(FileSystem::CreateDirectory(EmuFolders::Covers.c_str(), false, nullptr));
    std::string url = m_server.BaseURL();
    // The recorded paths are expected to begin with a single slash, as in "/box-3d/set00.png", so
    // the configured address carries none at its end.
    if (url.ends_with('/'))
      url.pop_back();
    m_base->SetStringValue("GameList", "ArtworkServerURL", url.c_str());
  }

  void TearDown() override
  {
    // The dialog goes first, while the settings, the listed entries and the covers folder it was
    // used with are still in place.
    m_dialog.reset();
    QtHost::SaveSettings();
    SetLiveEntries({});
    EmuFolders::Covers = m_saved_covers;
    SettingsFixture::TearDown();
  }

  // `count` listed sets named "set00".."setNN".
  static void ListSets(int count)
  {
    std::vector<GameList::Entry> entries;
    for (int i = 0; i < count; i++)
    {
      const std::string serial = fmt::format("set{:02}", i);
      entries.push_back(GameListQtTest::MakeEntry(fmt::format("/roms/{}.zip", serial), serial, "Game " + serial));
    }
    SetLiveEntries(std::move(entries));
  }

  // Created on first use, so a test can store settings before the dialog reads them. After
  // m_dialog.reset() the next call builds a new dialog and a new spy, which starts the refresh
  // count at zero.
  CoverDownloadDialog& Dialog()
  {
    if (!m_dialog)
    {
      m_dialog = std::make_unique<CoverDownloadDialog>(nullptr);
      m_dialog->setClock([this]() { return m_now.load(); });
      m_refreshes = std::make_unique<QSignalSpy>(m_dialog.get(), &CoverDownloadDialog::coverRefreshRequested);
    }
    return *m_dialog;
  }

  template<typename T>
  T* Child(const char* name)
  {
    return FindNamedChild<T>(&Dialog(), name);
  }

  QPushButton* Start() { return Child<QPushButton>("start"); }
  QString Status() { return Child<QLabel>("status")->text(); }
  // Checks the controls as well as the thread, because after a stop the thread is already gone
  // while the controls still show a download.
  bool Idle()
  {
    return !Dialog().downloadThread() && Start()->text() == QStringLiteral("Download Missing") &&
           Child<QPushButton>("close")->isEnabled() && Child<QComboBox>("artworkType")->isEnabled();
  }
  bool ShowsDownloading()
  {
    return Start()->text() == QStringLiteral("Stop") && Start()->isEnabled() &&
           !Child<QPushButton>("close")->isEnabled() && !Child<QComboBox>("artworkType")->isEnabled();
  }
  void SetSeconds(double seconds) { m_now = Timer::ConvertSecondsToValue(seconds); }
  // Needs an earlier call to Dialog(), directly or through Child(), since that is what creates the
  // spy.
  int Refreshes() const { return static_cast<int>(m_refreshes->count()); }

  ArtworkServer m_server;
  std::string m_saved_covers;
  // Atomic so that the dialog's clock callback may read it from a thread other than the one that
  // sets it.
  std::atomic<Timer::Value> m_now{0};
  std::unique_ptr<CoverDownloadDialog> m_dialog;
  std::unique_ptr<QSignalSpy> m_refreshes;
};

TEST_F(CoverDownloadDialogTest, KindIsReadWrittenAndAsksForARefresh)
{
  struct Case
  {
    std::optional<int> stored;
    const char* shown;
  };
  // Values outside 0 to 2, and a missing value, fall back to "3D Box".
  const Case cases[] = {{0, "Clear Logo"}, {1, "2D Box"}, {2, "3D Box"}, {7, "3D Box"}, {-1, "3D Box"},
                        {std::nullopt, "3D Box"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.stored.value_or(99));
    if (c.stored)
      m_base->SetIntValue("GameList", "DefaultArtworkType", *c.stored);
    else
      m_base->DeleteValue("GameList", "DefaultArtworkType");
    m_dialog.reset();
    EXPECT_EQ(Child<QComboBox>("artworkType")->currentText(), QString::fromLatin1(c.shown));
    // Showing the stored kind must not count as a choice by the user.
    EXPECT_EQ(Refreshes(), 0);
    EXPECT_TRUE(Idle());
  }

  // Clears any pending save, so the one seen below can only come from the new choice. The last
  // case left "3D Box" selected, so picking index 1 is a real change; a combo box doesn't signal
  // when the same index is set again.
  QtHost::SaveSettings();
  ASSERT_FALSE(QtHost::IsSettingsSavePending());
  Child<QComboBox>("artworkType")->setCurrentIndex(1);
  EXPECT_EQ(BaseValue("GameList", "DefaultArtworkType"), "1");
  EXPECT_EQ(Refreshes(), 1);
  EXPECT_TRUE(QtHost::IsSettingsSavePending());

  // The layout's fixed parts.
  EXPECT_EQ(Dialog().objectName(), QStringLiteral("CoverDownloadDialog"));
  EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Download Game Artwork"));
  EXPECT_EQ(Status(), QStringLiteral("Waiting to start..."));
  EXPECT_TRUE(Start()->isDefault());
  EXPECT_FALSE(Child<QLabel>("coverIcon")->pixmap().isNull());
}

TEST_F(CoverDownloadDialogTest, RefreshesEveryFiveSecondsAndOnCompletion)
{
  ListSets(20);
  SetSeconds(100.0);
  Dialog();
  SetSeconds(200.0); // the interval starts with the download, not with the dialog
  // Covers 0 to 9 are answered and request 10 waits, which pins the progress at 10 while the clock
  // is moved.
  m_server.HoldAt(10, {});
  Start()->click();
  EXPECT_TRUE(ShowsDownloading());

  // Reports up to the tenth cover at 4.9 s: no refresh.
  ASSERT_TRUE(WaitFor([&]() { return m_server.Requests() == 11 && Child<QProgressBar>("progress")->value() == 10; }));
  SetSeconds(204.9);
  QCoreApplication::processEvents();
  EXPECT_EQ(Refreshes(), 0);
  EXPECT_EQ(Child<QProgressBar>("progress")->maximum(), 20);
  EXPECT_EQ(Status(), QStringLiteral("Downloading 3D Box artwork for Game set10..."));

  // The first report at 5.0 s refreshes and restarts the interval: no more until 10.0 s.
  SetSeconds(205.0);
  // The clock is set before the hold moves, so the reports for covers 10 to 14 all see 205.0 s.
  // The first is 5.0 s after the start and refreshes; the others are 0 s after that refresh and
  // don't.
  m_server.HoldAt(15, {});
  ASSERT_TRUE(WaitFor([&]() { return Child<QProgressBar>("progress")->value() == 15; }));
  EXPECT_EQ(Refreshes(), 1);
  SetSeconds(209.9);
  m_server.Release();

  ASSERT_TRUE(WaitFor([&]() { return Idle(); }));
  // The last five covers report at 209.9 s, 4.9 s after the first refresh, so the second one comes
  // from completion.
  EXPECT_EQ(Refreshes(), 2);
  EXPECT_EQ(Status(), QStringLiteral("Download complete."));
  EXPECT_EQ(Child<QProgressBar>("progress")->value(), 20);
  EXPECT_EQ(m_server.Paths().front(), "/box-3d/set00.png");
  for (int i = 0; i < 20; i++)
  {
    const std::string file = fmt::format("{}/vorlax/box-3d/set{:02}.png", EmuFolders::Covers, i);
    EXPECT_TRUE(FileSystem::FileExists(file.c_str())) << file;
  }
}

TEST_F(CoverDownloadDialogTest, StopWaitsAndLeavesTheControlsToTheQueuedCompletion)
{
  ListSets(20);
  std::atomic<const QThread*> running{nullptr};
  // The hold has to end by itself: the click on Stop blocks this thread until the download thread
  // ends, so the test could not call Release() meanwhile. Seeing the interruption request also
  // proves that Stop asked for it before the cover was answered. `running` is null until the click
  // on Start returns, hence the null check.
  m_server.HoldAt(0, [&]() {
      const QThread* thread = running.load();
      return thread && thread->isInterruptionRequested();
    });
  Start()->click();
  running = Dialog().downloadThread();
  ASSERT_TRUE(WaitFor([&]() { return m_server.Requests() == 1; }));

  // Stop returns once the thread has ended; the held cover was the last one fetched.
  Start()->click();
  EXPECT_EQ(Dialog().downloadThread(), nullptr);
  EXPECT_TRUE(ShowsDownloading());
  EXPECT_EQ(m_server.Requests(), 1);

  // Completion arrives as a queued event, so the controls change only when events are processed
  // here. A stopped download ends with the same status as a finished one.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Status(), QStringLiteral("Download complete."));
  EXPECT_EQ(m_server.Requests(), 1);
}

TEST_F(CoverDownloadDialogTest, EveryWayOfClosingStopsTheDownloadFirst)
{
  struct Case
  {
    const char* name;
    std::function<void(CoverDownloadDialog&)> close;
  };
  const Case cases[] = {
    {"Escape", [](CoverDownloadDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    {"window close control", [](CoverDownloadDialog& d) { d.close(); }},
    // Disabled while downloading, but its slot must hold all the same.
    {"Close", [](CoverDownloadDialog& d) { QMetaObject::invokeMethod(&d, "onCloseClicked"); }},
  };
  ListSets(20);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Removes the cover saved by the previous pass, so every pass starts with all 20 sets missing.
    FileSystem::RecursiveDeleteDirectory(EmuFolders::Covers.c_str());
    // The count so far is the index of the next request. Each pass makes exactly one, so the holds
    // fall on 0, 1 and 2.
    const int requests_before = m_server.Requests();
    std::atomic<const QThread*> running{nullptr};
    m_server.HoldAt(requests_before, [&]() {
      const QThread* thread = running.load();
      return thread && thread->isInterruptionRequested();
    });
    m_dialog.reset();
    // Shown so that the visibility check after closing means something.
    Dialog().show();
    Start()->click();
    running = Dialog().downloadThread();
    ASSERT_TRUE(WaitFor([&]() { return m_server.Requests() == requests_before + 1; }));

    c.close(Dialog());
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(Dialog().result(), QDialog::Rejected);
    EXPECT_EQ(Dialog().downloadThread(), nullptr);
    EXPECT_EQ(m_server.Requests(), requests_before + 1);
    // Destroyed with the completion still queued: nothing reaches it.
    m_dialog.reset();
    QCoreApplication::processEvents();
  }
}

TEST_F(CoverDownloadDialogTest, NothingToFetchCompletesAndAFailureSaysWhy)
{
  ListSets(3);
  for (int i = 0; i < 3; i++)
  {
    // A cover named after the set directly in the covers folder, even as a .jpg, counts as
    // present, so nothing is requested. Completion still asks for one refresh.
    const std::string cover = fmt::format("{}/set{:02}.jpg", EmuFolders::Covers, i);
    ASSERT_TRUE(FileSystem::WriteStringToFile(cover.c_str(), "cover", nullptr));
  }
  Start()->click();
  ASSERT_TRUE(WaitFor([&]() { return Idle(); }));
  EXPECT_EQ(Status(), QStringLiteral("Download complete."));
  EXPECT_EQ(m_server.Requests(), 0);
  EXPECT_EQ(Refreshes(), 1);

  // No server configured: the dialog says so instead of a completed download.
  ListSets(3);
  // Without this the sets would still have their covers and there would be nothing to fetch. The
  // same dialog is used again, so the run shows that the server address is read when a download
  // starts, not when the dialog is built.
  FileSystem::RecursiveDeleteDirectory(EmuFolders::Covers.c_str());
  m_base->DeleteValue("GameList", "ArtworkServerURL");
  TestSupport::LogRecorder log;
  Start()->click();
  ASSERT_TRUE(WaitFor([&]() { return Idle(); }));
  EXPECT_EQ(log.CountContaining("No artwork server is configured."), 1u);
  EXPECT_EQ(Status(), QStringLiteral("No artwork server is configured."));
  EXPECT_EQ(m_server.Requests(), 0);

  // A folder that cannot be made: its status stays.
  m_base->SetStringValue("GameList", "ArtworkServerURL", "http://127.0.0.1:1");
  // A plain file now sits where the covers folder should be, so the directory can't be created. An
  // address is set again so that the run gets past the check for a configured server.
  ASSERT_TRUE(FileSystem::WriteStringToFile(EmuFolders::Covers.c_str(), "a file", nullptr));
  Start()->click();
  ASSERT_TRUE(WaitFor([&]() { return Idle(); }));
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Failed to create artwork directory: "))) << Status().toStdString();
  FileSystem::DeleteFile(EmuFolders::Covers.c_str(), nullptr);
}

} // namespace
