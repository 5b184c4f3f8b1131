#include "qt/autoupdaterdialog.h"
#include "qt/autoupdaterdialog_p.h"
#include "qt/buildinfo.h"
#include "qt_test_support.h"
#include "qt_zip.h"

#include "core/emu_folders.h"
#include "core/host.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"
#include "support/ed25519_key.h"
#include "support/temp_dir.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* ASSET_NAME = "vorlax-linux-x64-release.zip";
const QString NEW_SHA = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString NO_KEY_TEXT = QStringLiteral("Updates cannot be installed: this build has no update signing key.");
const QString SIGNATURE_FAILED = QStringLiteral("Update signature verification failed.");

QByteArray ToJson(const QJsonValue& value)
{
  return value.isArray() ? QJsonDocument(value.toArray()).toJson() : QJsonDocument(value.toObject()).toJson();
}

QByteArray TagList(const QString& tag, const QString& sha)
{
  return ToJson(QJsonArray{
    QJsonObject{{"name", "stable"}, {"commit", QJsonObject{{"sha", "ffffffffffffffffffffffffffffffffffffffff"}}}},
    QJsonObject{{"name", tag}, {"commit", QJsonObject{{"sha", sha}}}},
  });
}

QJsonObject Asset(const QString& name, const std::string& url, qint64 size)
{
  return QJsonObject{{"name", name}, {"browser_download_url", QString::fromStdString(url)}, {"size", size}};
}

QByteArray Release(const QJsonArray& assets, const QString& published_at = QStringLiteral("2026-12-01T10:00:00Z"))
{
  return ToJson(QJsonObject{{"assets", assets}, {"published_at", published_at}});
}

QByteArray Changes(const std::vector<std::pair<QString, QString>>& commits)
{
  QJsonArray list;
  for (const auto& [message, author] : commits)
    list.append(QJsonObject{{"commit", QJsonObject{{"message", message}, {"author", QJsonObject{{"name", author}}}}}});
  return ToJson(QJsonObject{{"commits", list}});
}

QByteArray Bytes(const std::vector<u8>& data)
{
  return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

std::vector<u8> Data(const QByteArray& bytes)
{
  return std::vector<u8>(bytes.begin(), bytes.end());
}

std::string ReadFile(const std::string& path)
{
  return FileSystem::ReadFileToString(path.c_str(), nullptr).value_or("<missing>");
}

QProgressDialog* OpenProgressDialog()
{
  for (QWidget* widget : QApplication::topLevelWidgets())
  {
    if (QProgressDialog* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible())
      return dialog;
  }
  return nullptr;
}

struct StartedUpdater
{
  std::string program;
  std::vector<std::string> argv;
  std::string working_directory;
};

class UpdaterTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_app_root = EmuFolders::AppRoot;
    m_saved_data_root = EmuFolders::DataRoot;
    EmuFolders::AppRoot = m_app.Path();
    EmuFolders::DataRoot = m_data.Path();
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    AutoUpdaterTesting::SetReleaseServiceURL(m_server.URL("/repo"));
    AutoUpdaterTesting::SetPublicKey(m_key.PublicKeyHex());
    AutoUpdaterTesting::SetStarter([this](const std::string& program, const std::vector<std::string>& argv,
                                          const std::string& working_directory, Error* error) {
      m_started.push_back({program, argv, working_directory});
      Error::SetStringView(error, "refused by the test");
      return m_starter_result;
    });

    m_server.SetRoute("/repo/tags", {200, TagList("dev", NEW_SHA), {}});
    m_server.SetRoute("/repo/compare/" + std::string(BuildInfo::COMMIT) + "...dev", {200, Changes({{"Fix", "A"}}), {}});
    ServeSignedArchive(MakeZip(m_zip_dir, {{"UPDATER.EXE", QByteArray("#!/bin/sh\n")}, {"readme.txt", "hi"}}));
  }

  void TearDown() override
  {
    AutoUpdaterTesting::SetStarter({});
    AutoUpdaterTesting::SetPublicKey(std::nullopt);
    AutoUpdaterTesting::SetReleaseServiceURL(std::nullopt);
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::AppRoot = m_saved_app_root;
    EmuFolders::DataRoot = m_saved_data_root;
  }

  // Serves `archive` as the release's asset with `signature` (by default the test key's signature of
  // `archive`) beside it; `size` is the size the release names.
  void ServeSignedArchive(const QByteArray& archive, std::optional<QByteArray> signature = std::nullopt,
                          std::optional<qint64> size = std::nullopt)
  {
    m_archive = archive;
    m_server.SetRoute("/files/update.zip", {200, archive, {}});
    m_server.SetRoute("/files/update.zip.sig", {200, signature.value_or(Bytes(m_key.SignDigestOf(Data(archive)))), {}});
    m_server.SetRoute("/repo/releases/tags/dev",
                      {200,
                       Release({Asset("vorlax-windows-x64-release.zip", m_server.URL("/files/windows.zip"), 1),
                                Asset(ASSET_NAME, m_server.URL("/files/update.zip"), size.value_or(archive.size())),
                                Asset(QString::fromLatin1(ASSET_NAME) + ".sig", m_server.URL("/files/update.zip.sig"),
                                      64)}),
                       {}});
  }

  struct Check
  {
    bool shown = false;
    int completed = 0;
  };

  // Runs one check; `while_shown` runs once the dialog has shown itself, which is closed afterwards
  // when it is still open.
  Check RunCheck(AutoUpdaterDialog& dialog, bool display_message, const std::function<void()>& while_shown = {})
  {
    Check check;
    const QMetaObject::Connection connection =
      QObject::connect(&dialog, &AutoUpdaterDialog::updateCheckCompleted, [&check] { check.completed++; });
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (!dialog.isVisible() || check.shown)
        return;
      check.shown = true;
      if (while_shown)
        while_shown();
      if (dialog.isVisible())
        dialog.done(0);
    });
    watcher.start();
    dialog.queueUpdateCheck(display_message);
    EXPECT_TRUE(WaitFor([&] { return check.completed > 0; }));
    // The dialog's display is queued before the completion; a second completion would follow soon.
    QCoreApplication::sendPostedEvents(&dialog, QEvent::MetaCall);
    QTest::qWait(50);
    QObject::disconnect(connection);
    return check;
  }

  template<typename T>
  static T* Child(AutoUpdaterDialog& dialog, const char* name)
  {
    T* child = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  static QString Notes(AutoUpdaterDialog& dialog) { return Child<QTextBrowser>(dialog, "updateNotes")->toPlainText(); }

  // Waits in a shown dialog until the change list has arrived.
  static void WaitForNotes(AutoUpdaterDialog& dialog)
  {
    EXPECT_TRUE(WaitFor([&] { return Notes(dialog) != QStringLiteral("Loading..."); }));
  }

  // Shows the update, clicks "Download and Install..." and gives whether the dialog stayed open.
  bool DownloadAndInstall()
  {
    AutoUpdaterDialog dialog(nullptr);
    bool stayed_open = false;
    const Check check = RunCheck(dialog, false, [&] {
      WaitForNotes(dialog);
      Child<QPushButton>(dialog, "downloadAndInstall")->click();
      stayed_open = dialog.isVisible();
    });
    EXPECT_TRUE(check.shown);
    return stayed_open;
  }

  std::string DataFile(const char* name) const { return m_data.File(name); }

  size_t TimesAskedFor(const char* path) const
  {
    size_t count = 0;
    for (const QByteArray& request : m_server.Requests())
      count += request.startsWith("GET " + QByteArray(path) + " ");
    return count;
  }
  bool ServerWasAskedFor(const char* path) const { return TimesAskedFor(path) > 0; }

  LoopbackHTTPServer m_server;
  DialogQueue m_dialogs;
  MemorySettingsInterface m_settings;
  TestSupport::Ed25519Key m_key;
  TestSupport::TempDir m_app;
  TestSupport::TempDir m_data;
  TestSupport::TempDir m_zip_dir;
  QByteArray m_archive;
  std::vector<StartedUpdater> m_started;
  bool m_starter_result = true;

private:
  std::string m_saved_app_root;
  std::string m_saved_data_root;
};

TEST_F(UpdaterTest, CheckOutcomes)
{
  const QString current = QString::fromUtf8(BuildInfo::COMMIT);
  const QByteArray no_linux_asset = Release({Asset("vorlax-windows-x64-release.zip", "http://127.0.0.1:1/w.zip", 5)});
  struct Case
  {
    const char* name;
    LoopbackHTTPServer::Route tags;
    std::optional<LoopbackHTTPServer::Route> release;
    const char* skipped;
    bool display_message;
    bool shown;
    std::vector<QString> messages;
  };
  const Case cases[] = {
    {"up to date, automatic", {200, TagList("dev", current), {}}, {}, "", false, false, {}},
    {"up to date, manual",
     {200, TagList("dev", current), {}},
     {},
     "",
     true,
     false,
     {QStringLiteral("No updates are currently available. Please try again later.")}},
    {"skipped", {200, TagList("dev", NEW_SHA), {}}, {}, "0123456789abcdef0123456789abcdef01234567", false, false, {}},
    {"tag moved past the skipped one", {200, TagList("dev", NEW_SHA), {}}, {}, "fedcba", false, true, {}},
    {"tag missing, automatic", {200, TagList("nightly", NEW_SHA), {}}, {}, "", false, false, {}},
    {"tag missing, manual",
     {200, TagList("nightly", NEW_SHA), {}},
     {},
     "",
     true,
     false,
     {QStringLiteral("dev release not found in JSON")}},
    {"tag with an empty commit", {200, TagList("dev", ""), {}}, {}, "", true, false,
     {QStringLiteral("dev release not found in JSON")}},
    {"not an array", {200, QByteArray("{}"), {}}, {}, "", true, false, {QStringLiteral("JSON is not an array")}},
    {"HTTP 500, manual",
     {500, QByteArray("oops"), {}},
     {},
     "",
     true,
     false,
     {QStringLiteral("Failed to download latest tag info: HTTP 500")}},
    {"HTTP 500, automatic", {500, QByteArray("oops"), {}}, {}, "", false, false, {}},
    {"release without the Linux asset",
     {200, TagList("dev", NEW_SHA), {}},
     LoopbackHTTPServer::Route{200, no_linux_asset, {}},
     "",
     false,
     false,
     {QStringLiteral("Asset/asset download not found")}},
    {"release missing",
     {200, TagList("dev", NEW_SHA), {}},
     LoopbackHTTPServer::Route{404, QByteArray("no"), {}},
     "",
     false,
     false,
     {QStringLiteral("Failed to download latest release info: HTTP 404")}},
    {"release not an object",
     {200, TagList("dev", NEW_SHA), {}},
     LoopbackHTTPServer::Route{200, QByteArray("[]"), {}},
     "",
     false,
     false,
     {QStringLiteral("JSON is not an object")}},
  };

  const LoopbackHTTPServer::Route good_release = {200, Release({Asset(ASSET_NAME, m_server.URL("/files/update.zip"), 9)}),
                                                  {}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    m_server.SetRoute("/repo/tags", c.tags);
    m_server.SetRoute("/repo/releases/tags/dev", c.release.value_or(good_release));
    m_settings.SetStringValue("AutoUpdater", "LastVersion", c.skipped);
    DialogQueue dialogs;

    AutoUpdaterDialog dialog(nullptr);
    const Check check = RunCheck(dialog, c.display_message);
    EXPECT_EQ(check.shown, c.shown);
    EXPECT_EQ(check.completed, 1);
    EXPECT_EQ(dialogs.Messages(), c.messages);
    for (const QtDialogs::Request& box : dialogs.Requests())
    {
      const bool error = !box.text.startsWith(QStringLiteral("No updates"));
      EXPECT_EQ(box.kind, error ? QtDialogs::Kind::Critical : QtDialogs::Kind::Information);
      EXPECT_EQ(box.title, error ? QStringLiteral("Updater Error") : QStringLiteral("Automatic Updater"));
    }
  }

  // Each request carries the front end's user agent.
  ASSERT_FALSE(m_server.Requests().empty());
  EXPECT_TRUE(m_server.Requests()[0].contains("\r\nUser-Agent: Vorlax/"));
  EXPECT_TRUE(m_server.Requests()[0].contains(" (Linux x64)\r\n"));
}

TEST_F(UpdaterTest, SkipStoresTheNewCommitAndRemindStoresNothing)
{
  for (const char* button : {"remindMeLater", "skipThisUpdate"})
  {
    SCOPED_TRACE(button);
    AutoUpdaterDialog dialog(nullptr);
    int result = -1;
    QObject::connect(&dialog, &QDialog::finished, [&result](int code) { result = code; });
    const Check check = RunCheck(dialog, false, [&] { Child<QPushButton>(dialog, button)->click(); });
    EXPECT_TRUE(check.shown);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_settings.GetStringValue("AutoUpdater", "LastVersion", "<none>"),
              std::string_view(button) == "skipThisUpdate" ? NEW_SHA.toStdString() : std::string("<none>"));
  }

  // The next automatic check stays silent.
  AutoUpdaterDialog dialog(nullptr);
  EXPECT_FALSE(RunCheck(dialog, false).shown);
}

TEST_F(UpdaterTest, VersionsAndChangeNotes)
{
  m_server.SetRoute("/repo/releases/tags/dev",
                    {200, Release({Asset(ASSET_NAME, m_server.URL("/files/update.zip"), 12345678)}, "<h1>x</h1>"), {}});
  const std::string compare = "/repo/compare/" + std::string(BuildInfo::COMMIT) + "...dev";
  m_server.SetRoute(compare, {200,
                              Changes({{"Faster saves [SAVEVERSION+]\nmore text", "Ann"},
                                       {"<b>x</b> & y\n[SETTINGSVERSION+]", "Bo <c>"},
                                       {"\nfirst line empty", "Cy"},
                                       {"New options [SETTINGSVERSION+]", "Di"}}),
                              {}});

  AutoUpdaterDialog dialog(nullptr);
  QString notes;
  RunCheck(dialog, false, [&] {
    WaitForNotes(dialog);
    notes = Notes(dialog);
    QLabel* new_version = Child<QLabel>(dialog, "newVersion");
    EXPECT_EQ(new_version->textFormat(), Qt::PlainText);
    EXPECT_EQ(new_version->text(), QStringLiteral("New Version: %1 (<h1>x</h1>)").arg(NEW_SHA));
    EXPECT_EQ(Child<QLabel>(dialog, "currentVersion")->text(),
              QStringLiteral("Current Version: %1 (%2)")
                .arg(QString::fromUtf8(BuildInfo::COMMIT), QString::fromUtf8(BuildInfo::COMMIT_DATE)));
    EXPECT_TRUE(Child<QPushButton>(dialog, "downloadAndInstall")->isEnabled());
  });

  const qsizetype settings = notes.indexOf(QStringLiteral("Settings Warning"));
  const qsizetype saves = notes.indexOf(QStringLiteral("Save State Warning"));
  const qsizetype changes = notes.indexOf(QStringLiteral("Changes:"));
  EXPECT_GE(settings, 0) << notes.toStdString();
  EXPECT_GT(saves, settings) << notes.toStdString();
  EXPECT_GT(changes, saves) << notes.toStdString();
  EXPECT_TRUE(notes.contains(QStringLiteral("Faster saves [SAVEVERSION+] (Ann)"))) << notes.toStdString();
  EXPECT_TRUE(notes.contains(QStringLiteral("<b>x</b> & y (Bo <c>)"))) << notes.toStdString();
  EXPECT_FALSE(notes.contains(QStringLiteral("first line empty")));
  EXPECT_FALSE(notes.contains(QStringLiteral("more text")));
  EXPECT_TRUE(notes.contains(QStringLiteral("will download 12.35 MB through"))) << notes.toStdString();

  // Markers on later lines, or in another letter case, are not noticed.
  m_server.SetRoute(compare, {200, Changes({{"Fix\n[SAVEVERSION+] [SETTINGSVERSION+]", "Ann"}, {"[saveversion+]", "Bo"}}), {}});
  AutoUpdaterDialog second(nullptr);
  RunCheck(second, false, [&] {
    WaitForNotes(second);
    notes = Notes(second);
  });
  EXPECT_FALSE(notes.contains(QStringLiteral("Warning"))) << notes.toStdString();
  EXPECT_TRUE(notes.contains(QStringLiteral("[saveversion+] (Bo)"))) << notes.toStdString();
}

TEST_F(UpdaterTest, UnavailableChangeListKeepsInstallingPossible)
{
  const std::string compare = "/repo/compare/" + std::string(BuildInfo::COMMIT) + "...dev";
  for (const LoopbackHTTPServer::Route& route :
       {LoopbackHTTPServer::Route{500, QByteArray("no"), {}}, LoopbackHTTPServer::Route{200, QByteArray("[]"), {}}})
  {
    m_server.SetRoute(compare, route);
    AutoUpdaterDialog dialog(nullptr);
    RunCheck(dialog, false, [&] {
      WaitForNotes(dialog);
      EXPECT_TRUE(Notes(dialog).contains(QStringLiteral("Change list is unavailable for this build.")));
      EXPECT_TRUE(Notes(dialog).contains(QStringLiteral("The update can still be downloaded and installed.")));
      EXPECT_TRUE(Child<QPushButton>(dialog, "downloadAndInstall")->isEnabled());
    });
  }
  EXPECT_TRUE(m_dialogs.Requests().empty());
}

TEST_F(UpdaterTest, SignedArchiveIsWrittenExtractedAndHandedOver)
{
  EXPECT_FALSE(DownloadAndInstall());
  EXPECT_TRUE(m_dialogs.Messages().empty()) << m_dialogs.Messages()[0].toStdString();

  EXPECT_EQ(QByteArray::fromStdString(ReadFile(DataFile("update.zip"))), m_archive);
  EXPECT_EQ(ReadFile(DataFile("updater.exe")), "#!/bin/sh\n");
  struct stat st = {};
  ASSERT_EQ(stat(DataFile("updater.exe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(FileSystem::FileExists(m_app.File("update.txt").c_str()));

  ASSERT_EQ(m_started.size(), 1u);
  EXPECT_EQ(m_started[0].program, DataFile("updater.exe"));
  EXPECT_THAT(m_started[0].argv, testing::ElementsAre(DataFile("updater.exe"), std::to_string(getpid()), m_app.Path(),
                                                      DataFile("update.zip"), FileSystem::GetProgramPath()));
  EXPECT_EQ(m_started[0].working_directory, m_app.Path());
}

TEST_F(UpdaterTest, UnverifiedArchivesAreNeitherWrittenNorStarted)
{
  const TestSupport::Ed25519Key other_key;
  QByteArray tampered = m_archive;
  tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 1);
  const QByteArray good = m_archive;
  const QByteArray good_signature = Bytes(m_key.SignDigestOf(Data(good)));

  // Without a signature that can be checked at all, the archive is not even asked for.
  struct Case
  {
    const char* name;
    std::function<void()> serve;
    bool archive_fetched;
  };
  const Case cases[] = {
    {"one byte flipped", [&] { ServeSignedArchive(tampered, good_signature); }, true},
    {"signed by another key", [&] { ServeSignedArchive(good, Bytes(other_key.SignDigestOf(Data(good)))); }, true},
    {"signature cut short", [&] { ServeSignedArchive(good, good_signature.left(63)); }, false},
    {"signature asset missing",
     [&] {
       ServeSignedArchive(good);
       m_server.SetRoute("/repo/releases/tags/dev",
                         {200, Release({Asset(ASSET_NAME, m_server.URL("/files/update.zip"), good.size())}), {}});
     },
     false},
    {"signature not served",
     [&] {
       ServeSignedArchive(good);
       m_server.SetRoute("/files/update.zip.sig", {404, QByteArray("gone"), {}});
     },
     false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    c.serve();
    const size_t archive_requests = TimesAskedFor("/files/update.zip");
    DialogQueue dialogs;
    EXPECT_TRUE(DownloadAndInstall());
    EXPECT_THAT(dialogs.Messages(), testing::ElementsAre(SIGNATURE_FAILED));
    EXPECT_EQ(TimesAskedFor("/files/update.zip") - archive_requests, c.archive_fetched ? 1u : 0u);
    EXPECT_FALSE(FileSystem::FileExists(DataFile("update.zip").c_str()));
    EXPECT_FALSE(FileSystem::FileExists(DataFile("updater.exe").c_str()));
    EXPECT_TRUE(m_started.empty());
  }
}

TEST_F(UpdaterTest, DownloadAndHandOffFailuresKeepTheDialogOpen)
{
  const QByteArray without_updater = MakeZip(m_zip_dir, {{"readme.txt", QByteArray("hi")}});
  struct Case
  {
    const char* name;
    std::function<void()> prepare;
    QString message;
    bool zip_left;
    size_t starts;
  };
  const Case cases[] = {
    {"no updater in the archive", [&] { ServeSignedArchive(without_updater); },
     QStringLiteral("Extracting updater failed: Failed to locate updater.exe"), true, 0},
    {"download refused", [&] { m_server.SetRoute("/files/update.zip", {404, QByteArray("no"), {}}); },
     QStringLiteral("Download failed: HTTP status code 404"), false, 0},
    {"empty download", [&] { ServeSignedArchive(QByteArray()); }, QStringLiteral("Download failed: Update is empty"),
     false, 0},
    {"body past the release's size",
     [&] { ServeSignedArchive(m_archive, std::nullopt, m_archive.size() - 1); },
     QStringLiteral("Download failed: HTTP status code -1"), false, 0},
    {"application folder not writable", [&] { EmuFolders::AppRoot = m_app.File("missing"); },
     QStringLiteral("Failed to start elevated updater: The program folder is not writable; update this installation "
                    "with the tool that installed it."),
     true, 0},
    {"start refused", [&] { m_starter_result = false; },
     QStringLiteral("Failed to start updater: refused by the test"), true, 1},
  };
  const QByteArray archive = m_archive;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ServeSignedArchive(archive);
    EmuFolders::AppRoot = m_app.Path();
    m_starter_result = true;
    m_started.clear();
    FileSystem::DeleteFile(DataFile("update.zip").c_str(), nullptr);
    c.prepare();

    DialogQueue dialogs;
    EXPECT_TRUE(DownloadAndInstall());
    EXPECT_THAT(dialogs.Messages(), testing::ElementsAre(c.message));
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].title, QStringLiteral("Updater Error"));
    EXPECT_EQ(FileSystem::FileExists(DataFile("update.zip").c_str()), c.zip_left);
    EXPECT_EQ(m_started.size(), c.starts);
  }
}

// The updater is taken from the verified bytes while the archive is written: when the archive cannot
// be written, the updater does not stay behind either.
TEST_F(UpdaterTest, AnArchiveThatCannotBeWrittenLeavesNoUpdater)
{
  ServeSignedArchive(m_archive);
  ASSERT_TRUE(FileSystem::CreateDirectory(DataFile("update.zip").c_str(), false, nullptr));

  DialogQueue dialogs;
  EXPECT_TRUE(DownloadAndInstall());
  EXPECT_THAT(dialogs.Messages(), testing::ElementsAre(QString::fromStdString(
                                    fmt::format("Writing update zip to '{}' failed", DataFile("update.zip")))));
  EXPECT_FALSE(FileSystem::FileExists(DataFile("updater.exe").c_str()));
  EXPECT_TRUE(m_started.empty());
}

TEST_F(UpdaterTest, CancelledDownloadSaysNothingAndKeepsTheDialog)
{
  m_server.SetRoute("/files/update.zip", {200, m_archive.left(100), [] {
                                            ASSERT_NE(OpenProgressDialog(), nullptr);
                                            OpenProgressDialog()->findChild<QPushButton*>()->click();
                                          }});
  EXPECT_TRUE(DownloadAndInstall());
  EXPECT_TRUE(m_dialogs.Requests().empty());
  EXPECT_FALSE(FileSystem::FileExists(DataFile("update.zip").c_str()));
  EXPECT_TRUE(m_started.empty());
}

TEST_F(UpdaterTest, BuildWithoutKeyCannotInstallAndAManualCheckSaysSo)
{
  AutoUpdaterTesting::SetPublicKey("");

  AutoUpdaterDialog manual(nullptr);
  const Check check = RunCheck(manual, true, [&] {
    WaitForNotes(manual);
    QPushButton* button = Child<QPushButton>(manual, "downloadAndInstall");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), NO_KEY_TEXT);
    EXPECT_TRUE(Notes(manual).endsWith(NO_KEY_TEXT)) << Notes(manual).toStdString();
  });
  EXPECT_TRUE(check.shown);

  AutoUpdaterDialog automatic(nullptr);
  RunCheck(automatic, false, [&] {
    WaitForNotes(automatic);
    EXPECT_FALSE(Notes(automatic).contains(NO_KEY_TEXT));
  });
  EXPECT_TRUE(m_dialogs.Requests().empty());

  // Nothing to install: the sentence follows the "no updates" box.
  m_server.SetRoute("/repo/tags", {200, TagList("dev", QString::fromUtf8(BuildInfo::COMMIT)), {}});
  AutoUpdaterDialog up_to_date(nullptr);
  RunCheck(up_to_date, true);
  EXPECT_EQ(m_dialogs.Messages(),
            (std::vector<QString>{QStringLiteral("No updates are currently available. Please try again later."),
                                  NO_KEY_TEXT}));

  EXPECT_FALSE(ServerWasAskedFor("/files/update.zip"));
  EXPECT_FALSE(ServerWasAskedFor("/files/update.zip.sig"));
}

TEST_F(UpdaterTest, WithoutAServiceNoRequestIsMade)
{
  AutoUpdaterTesting::SetReleaseServiceURL("");
  EXPECT_FALSE(AutoUpdaterDialog::isSupported());
  AutoUpdaterDialog dialog(nullptr);
  const Check check = RunCheck(dialog, true);
  EXPECT_FALSE(check.shown);
  EXPECT_EQ(check.completed, 1);
  EXPECT_TRUE(m_server.Requests().empty());
  EXPECT_TRUE(m_dialogs.Requests().empty());
}

TEST_F(UpdaterTest, RealStartPassesTheArgumentsWithoutAShell)
{
  AutoUpdaterTesting::SetStarter({});
  // The updater writes its arguments and working folder, then renames the file into place.
  const QByteArray script = "#!/bin/sh\n"
                            "{ pwd; for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done; } > args.tmp\n"
                            "mv args.tmp args.txt\n";
  ServeSignedArchive(MakeZip(m_zip_dir, {{"updater.exe", script}}));

  EXPECT_FALSE(DownloadAndInstall());
  EXPECT_TRUE(m_dialogs.Requests().empty());
  const std::string args_path = m_app.File("args.txt");
  ASSERT_TRUE(WaitFor([&] { return FileSystem::FileExists(args_path.c_str()); }));
  EXPECT_EQ(ReadFile(args_path), fmt::format("{}\n{}\n{}\n{}\n{}\n{}\n", m_app.Path(), DataFile("updater.exe"), getpid(),
                                             m_app.Path(), DataFile("update.zip"), FileSystem::GetProgramPath()));
  // Reaped here unless the process already ignores its children.
  EXPECT_TRUE(WaitFor([] { return waitpid(-1, nullptr, WNOHANG) != 0; }));
}

// Sets or clears the immutable flag, which keeps even the superuser from deleting the file.
bool SetImmutable(const std::string& path, bool immutable)
{
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  int flags = 0;
  bool result = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  result = result && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return result;
}

TEST_F(UpdaterTest, CleanupRemovesTheUpdaterOnlyOutsideAPortableInstallation)
{
  const std::string updater = DataFile("updater.exe");
  for (const bool portable : {false, true})
  {
    SCOPED_TRACE(portable ? "portable" : "installed");
    ASSERT_TRUE(FileSystem::WriteStringToFile(updater.c_str(), "x", nullptr));
    EmuFolders::AppRoot = portable ? m_data.Path() : m_app.Path();
    AutoUpdaterDialog::cleanupAfterUpdate();
    EXPECT_EQ(FileSystem::FileExists(updater.c_str()), portable);
  }
  EXPECT_TRUE(m_dialogs.Requests().empty());

  EmuFolders::AppRoot = m_app.Path();
  if (!SetImmutable(updater, true))
    GTEST_SKIP() << "this file system has no immutable flag";
  AutoUpdaterDialog::cleanupAfterUpdate();
  SetImmutable(updater, false);
  EXPECT_THAT(m_dialogs.Messages(), testing::ElementsAre(QStringLiteral("Failed to remove updater exe after update.")));
  ASSERT_EQ(m_dialogs.Requests().size(), 1u);
  EXPECT_EQ(m_dialogs.Requests()[0].kind, QtDialogs::Kind::Critical);
  EXPECT_EQ(m_dialogs.Requests()[0].parent, nullptr);
  EXPECT_EQ(m_dialogs.Requests()[0].title, QStringLiteral("Updater Error"));
}

} // namespace
