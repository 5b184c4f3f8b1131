/*
 * Runs the host's download calls against a loopback HTTP server and checks each kind of outcome:
 * data in memory, a file on disk, a member taken out of a zip, or an error box. The fixture gives
 * every test a fresh server, dialog queue and temporary folder, so routes and recorded boxes do
 * not carry over. A test sets its route before the request; a route's optional callback runs while
 * the download is in progress, which is when the progress dialog can be read or cancelled.
 * Afterwards the tests compare the recorded messages and look at the target path.
 */
#include "qt/qthost.h"
#include "qt_test_support.h"
#include "qt_zip.h"

#include "common/file_system.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// Copies by explicit length, so zero bytes inside the data survive; an empty vector gives an empty
// array.
QByteArray Bytes(const std::vector<u8>& data)
{
  return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// A file that cannot be read yields a marker text, so a comparison fails with a readable value and
// an empty file still differs from an absent one.
std::string ReadFile(const std::string& path)
{
  return FileSystem::ReadFileToString(path.c_str(), nullptr).value_or("<missing>");
}

QProgressDialog* OpenProgressDialog()
{
  for (QWidget* widget : QApplication::topLevelWidgets())
  {
    // The visibility check matters: a dialog that was closed but not yet deleted is still a
    // top-level widget.
    if (QProgressDialog* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible())
      return dialog;
  }
  return nullptr;
}

class QtDownloadTest : public ::testing::Test
{
protected:
  LoopbackHTTPServer m_server;
  DialogQueue m_dialogs;
  TestSupport::TempDir m_dir;
};

struct AnswerCase
{
  const char* name;
  int status;
  QByteArray body;
  // Three outcomes: true with data, false after a failure, and nullopt when the user cancels, as
  // the progress dialog test does.
  std::optional<bool> expected;
  const char* message; // nullptr: no message
};

TEST_F(QtDownloadTest, AnswersBecomeDataOrAMessage)
{
  const AnswerCase cases[] = {
    {"ok", 200, QByteArray("font data"), true, nullptr},
    {"missing", 404, QByteArray("not here"), false, "Download failed with HTTP status code 404."},
    {"empty", 200, QByteArray(), false, "Download failed: Data is empty."},
  };

  for (const AnswerCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    m_server.SetRoute("/file", {c.status, c.body, {}});
    // The queue keeps growing across the cases, so each one is measured from its own start:
    // "missing" goes from 0 to 1, "empty" from 1 to 2.
    const size_t asked = m_dialogs.Requests().size();
    std::vector<u8> data;
    // The query is not part of the route's path, yet the request must still find "/file".
    EXPECT_EQ(QtHost::DownloadFile(nullptr, QStringLiteral("Fonts"), m_server.URL("/file?x=1"), &data), c.expected);
    if (c.expected.value_or(false))
      EXPECT_EQ(Bytes(data), c.body);
    else
      EXPECT_TRUE(data.empty());

    // Fatal on a mismatch, because back() below needs at least one recorded request.
    ASSERT_EQ(m_dialogs.Requests().size(), asked + (c.message ? 1 : 0));
    if (c.message)
    {
      const QtDialogs::Request& box = m_dialogs.Requests().back();
      EXPECT_EQ(box.kind, QtDialogs::Kind::Critical);
      EXPECT_EQ(box.title, QStringLiteral("Error"));
      EXPECT_EQ(box.text, QString::fromLatin1(c.message));
    }
  }

  ASSERT_FALSE(m_server.Requests().empty());
  // The line breaks on both sides make this match one complete header line, not a part of a longer
  // one.
  EXPECT_TRUE(m_server.Requests()[0].contains("\r\nUser-Agent: Vorlax/" VORLAX_VERSION " (Linux x64)\r\n"))
    << m_server.Requests()[0].toStdString();
  // Neither success nor failure may leave a progress dialog on screen.
  EXPECT_EQ(OpenProgressDialog(), nullptr);
}

TEST_F(QtDownloadTest, ProgressDialogNamesTheFileAndTakesTheTitle)
{
  std::vector<QString> labels;
  QString title;
  m_server.SetRoute("/fonts/NotoSans.ttf", {200, QByteArray("x"), [&] {
                                              QProgressDialog* dialog = OpenProgressDialog();
                                              ASSERT_NE(dialog, nullptr);
                                              labels.push_back(dialog->labelText());
                                              title = dialog->windowTitle();
                                              // The click cancels the download, so the result is
                                              // nullopt although the route offers a 200 answer
                                              // with a body.
                                              dialog->findChild<QPushButton*>()->click();
                                            }});
  std::vector<u8> data;
  EXPECT_EQ(QtHost::DownloadFile(nullptr, QStringLiteral("Fonts"), m_server.URL("/fonts/NotoSans.ttf"), &data),
            std::nullopt);
  // An assertion that fails inside the callback ends just the callback; this count then stops the
  // test as well.
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0], QStringLiteral("Downloading NotoSans.ttf..."));
  EXPECT_EQ(title, QStringLiteral("Fonts"));

  // A URL without '/' is named whole (and cannot be fetched).
  QtDialogs::SetResponder([&labels](const QtDialogs::Request&) {
    // The error box is answered while the progress dialog is still open, so its label can be read
    // here.
    labels.push_back(OpenProgressDialog()->labelText());
    return QtDialogs::Answer{};
  });
  EXPECT_EQ(QtHost::DownloadFile(nullptr, QStringLiteral("Fonts"), "nowhere", &data), false);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[1], QStringLiteral("Downloading nowhere..."));
}

TEST_F(QtDownloadTest, CancelledDownloadWritesNothingAndSaysNothing)
{
  m_server.SetRoute("/slow.bin", {200, QByteArray(1000, 'a'), [] { OpenProgressDialog()->findChild<QPushButton*>()->click(); }});
  const std::string path = m_dir.File("slow.bin");
  // This call returns a plain bool, so false covers both cancelling and failing; the empty dialog
  // queue below tells them apart.
  EXPECT_FALSE(QtHost::DownloadFileToPath(nullptr, QStringLiteral("Fonts"), m_server.URL("/slow.bin"), path.c_str()));
  EXPECT_FALSE(FileSystem::FileExists(path.c_str()));
  EXPECT_TRUE(m_dialogs.Requests().empty());
}

TEST_F(QtDownloadTest, FileIsWrittenIntoNewFoldersAndLoggedWithoutQuery)
{
  TestSupport::LogRecorder log;
  m_server.SetRoute("/font.ttf", {200, QByteArray("glyphs"), {}});
  const std::string path = m_dir.File("a/b/font.ttf");
  const std::string url = m_server.URL("/font.ttf?token=secret");
  EXPECT_TRUE(QtHost::DownloadFileToPath(nullptr, QStringLiteral("Fonts"), url, path.c_str()));
  EXPECT_EQ(ReadFile(path), "glyphs");
  EXPECT_TRUE(log.Contains(fmt::format("Download from {}, saving to {}.", m_server.URL("/font.ttf"), path)));
  for (const std::string& message : log.Messages())
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;

  // A failed download leaves the file as it was.
  EXPECT_FALSE(QtHost::DownloadFileToPath(nullptr, QStringLiteral("Fonts"), m_server.URL("/gone"), path.c_str()));
  EXPECT_EQ(ReadFile(path), "glyphs");
}

// Lowers the file size limit for the test's duration; SIGXFSZ is ignored, so writes past the limit
// fail with EFBIG instead of ending the process.
class FileSizeLimit
{
public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    m_saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Starting from the saved values keeps the hard limit as it was; an unprivileged process could
    // not raise it again once lowered.
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit()
  {
    // The limit goes back first, while the signal is still ignored, so no write can meet the low
    // limit with the old handler in place.
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_saved_handler);
  }

private:
  rlimit m_saved = {};
  void (*m_saved_handler)(int) = nullptr;
};

// Hidden files are listed too, so a temporary file left behind under a dotted name would show up;
// sorting makes the result comparable with a fixed list.
std::vector<std::string> FolderContents(const std::string& folder)
{
  std::vector<FileSystem::FindResult> results;
  FileSystem::FindFiles(folder.c_str(), "*",
                        FileSystem::FindFlags::Files | FileSystem::FindFlags::HiddenFiles |
                          FileSystem::FindFlags::RelativePaths | FileSystem::FindFlags::Sorted,
                        &results);
  std::vector<std::string> names;
  for (const FileSystem::FindResult& result : results)
    names.push_back(result.file_name);
  return names;
}

TEST_F(QtDownloadTest, FailedWriteKeepsTheOlderFile)
{
  const std::string path = m_dir.File("font.ttf");
  ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), "older", nullptr));
  m_server.SetRoute("/font.ttf", {200, QByteArray(64 * 1024, 'n'), {}});
  const QByteArray zip = MakeZip(m_dir, {{"font.ttf", QByteArray(64 * 1024, 'z')}});
  m_server.SetRoute("/fonts.zip", {200, zip, {}});

  {
    // The limit covers the whole process, so the older file and the archive are written before it.
    // Both payloads are 65536 bytes against 4096 allowed, so neither write can complete.
    const FileSizeLimit limit(4096);
    EXPECT_FALSE(QtHost::DownloadFileToPath(nullptr, QStringLiteral("Fonts"), m_server.URL("/font.ttf"), path.c_str()));
    EXPECT_FALSE(QtHost::DownloadFileFromZip(nullptr, QStringLiteral("Fonts"), m_server.URL("/fonts.zip"), "font.ttf",
                                             path.c_str()));
  }

  EXPECT_EQ(ReadFile(path), "older");
  // MakeZip leaves archive.zip in the folder; anything beyond these two names would be a leftover
  // of a failed write.
  const std::vector<std::string> expected_files = {"archive.zip", "font.ttf"};
  EXPECT_EQ(FolderContents(m_dir.Path()), expected_files);
  // The direct download and the zip extraction word their errors differently, in the order of the
  // calls above.
  const std::vector<QString> expected = {QString::fromStdString("Failed to write '" + path + "'."),
                                         QString::fromStdString("Failed to write to '" + path + "'.")};
  EXPECT_EQ(m_dialogs.Messages(), expected);
}

TEST_F(QtDownloadTest, ZipMemberIsFoundInAnyLetterCase)
{
  // The wanted member comes second and differs in case in both its folder and its file name, so
  // taking the first entry or comparing exactly would fail.
  const QByteArray zip = MakeZip(m_dir, {{"readme.txt", QByteArray("read me")}, {"Fonts/NotoSans.TTF", QByteArray(10000, 'g')}});
  m_server.SetRoute("/fonts.zip", {200, zip, {}});

  const std::string path = m_dir.File("x/y/noto.ttf");
  EXPECT_TRUE(QtHost::DownloadFileFromZip(nullptr, QStringLiteral("Fonts"), m_server.URL("/fonts.zip"),
                                          "fonts/notosans.ttf", path.c_str()));
  EXPECT_EQ(ReadFile(path), std::string(10000, 'g'));
  EXPECT_TRUE(m_dialogs.Requests().empty());
}

TEST_F(QtDownloadTest, ZipFailuresAreReportedAndCreateNoFile)
{
  const QByteArray zip = MakeZip(m_dir, {{"readme.txt", QByteArray("read me")}});
  m_server.SetRoute("/fonts.zip", {200, zip, {}});
  // A successful HTTP answer whose body is not an archive: the download works and opening the zip
  // fails.
  m_server.SetRoute("/broken.zip", {200, QByteArray("this is no zip archive"), {}});
  const std::string path = m_dir.File("out/font.ttf");

  EXPECT_FALSE(QtHost::DownloadFileFromZip(nullptr, QStringLiteral("Fonts"), m_server.URL("/fonts.zip"), "font.ttf",
                                           path.c_str()));
  EXPECT_FALSE(QtHost::DownloadFileFromZip(nullptr, QStringLiteral("Fonts"), m_server.URL("/broken.zip"), "font.ttf",
                                           path.c_str()));
  EXPECT_FALSE(FileSystem::FileExists(path.c_str()));
  const std::vector<QString> expected = {QStringLiteral("Failed to locate 'font.ttf' in zip."),
                                         QStringLiteral("Failed to open downloaded zip file.")};
  EXPECT_EQ(m_dialogs.Messages(), expected);
}

} // namespace
