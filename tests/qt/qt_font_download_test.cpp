/*
 * Checks how a missing font is offered, downloaded and accepted or refused, with a loopback server
 * as the download source and queued answers in place of a user. The fixture points both resource
 * folders into a temporary directory, so a test starts without the font it asks for. Each test
 * queues its answers before the call that asks, then checks the dialogs raised and what is left on
 * disk.
 */
#include "qt/qttranslations.h"

#include "qt_test_support.h"

#include "core/emu_folders.h"

#include "common/file_system.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

class QtFontDownload : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Saved before anything can fail: TearDown also runs after a failed assertion here, and puts
    // these process-wide folders back.
    m_saved = {EmuFolders::Resources, EmuFolders::UserResources};
    EmuFolders::Resources = m_dir.File("resources");
    EmuFolders::UserResources = m_dir.File("user");
    // Read by the source path, because the resource folder now points at the temporary directory.
    const std::optional<std::string> font = FileSystem::ReadFileToString(
      (std::string(VORLAX_RESOURCES_DIR) + "/fonts/RobotoMono-Medium.ttf").c_str(), nullptr);
    ASSERT_TRUE(font.has_value());
    m_font = QByteArray::fromStdString(*font);
    // The bytes are another font's under this name; what matters is that they form a real font.
    m_server.SetRoute("/NotoSansJP.ttf", {200, m_font, {}});
    // Also answered with status 200, so a refusal comes from the content and not from a failed
    // transfer.
    m_server.SetRoute("/NotAFont.ttf", {200, QByteArray("FONTDATA"), {}});
  }
  void TearDown() override { std::tie(EmuFolders::Resources, EmuFolders::UserResources) = m_saved; }

  TestSupport::TempDir m_dir;
  QByteArray m_font;
  std::pair<std::string, std::string> m_saved;
  LoopbackHTTPServer m_server;
  DialogQueue m_dialogs;
};

TEST_F(QtFontDownload, MissingFontIsOfferedAndDownloadedIntoTheUserResources)
{
  const std::string url = m_server.URL("/NotoSansJP.ttf");

  // Declined: no request, no font.
  m_dialogs.PushButton(QMessageBox::No);
  EXPECT_EQ(QtHost::FindOrDownloadFont(nullptr, "NotoSansJP-Regular.ttf", url), "");
  ASSERT_EQ(m_dialogs.Requests().size(), 1u);
  EXPECT_EQ(m_dialogs.Requests()[0].title, QStringLiteral("Missing Font File"));
  EXPECT_TRUE(m_dialogs.Requests()[0].text.startsWith(
    QStringLiteral("The font file 'NotoSansJP-Regular.ttf' is required for the On-Screen Display")));
  EXPECT_TRUE(m_server.Requests().empty());

  // Accepted: stored in the user's resource folder.
  m_dialogs.PushButton(QMessageBox::Yes);
  const std::string path = QtHost::FindOrDownloadFont(nullptr, "NotoSansJP-Regular.ttf", url);
  EXPECT_EQ(path, m_dir.File("user/fonts/NotoSansJP-Regular.ttf"));
  EXPECT_EQ(FileSystem::ReadFileToString(path.c_str(), nullptr).value_or(""), m_font.toStdString());

  // Present now: no second question.
  EXPECT_EQ(QtHost::FindOrDownloadFont(nullptr, "NotoSansJP-Regular.ttf", url), path);
  EXPECT_EQ(m_dialogs.Requests().size(), 2u);

  // Languages without a font of their own take the fallback font.
  EXPECT_EQ(QtHost::GetFontPathForLanguage(nullptr, "de"), m_dir.File("resources/fonts/Roboto-Regular.ttf"));
  EXPECT_EQ(m_dialogs.Requests().size(), 2u);
}

// A download FreeType cannot draw is not kept: the language takes the fallback font, and the user is told.
TEST_F(QtFontDownload, ADownloadThatIsNoFontIsRefused)
{
  TestSupport::LogRecorder log;
  m_dialogs.PushButton(QMessageBox::Yes);
  // Yes accepts the download, then Ok closes the notice that the file was refused.
  m_dialogs.PushButton(QMessageBox::Ok);
  EXPECT_EQ(QtHost::FindOrDownloadFont(nullptr, "NotoSansJP-Regular.ttf", m_server.URL("/NotAFont.ttf")), "");
  EXPECT_TRUE(log.Contains("Downloaded font 'NotoSansJP-Regular.ttf' refused: FreeType cannot open it as a font."));
  ASSERT_EQ(m_dialogs.Requests().size(), 2u);
  EXPECT_EQ(m_dialogs.Requests()[1].title, QStringLiteral("Font File Refused"));
  EXPECT_FALSE(FileSystem::FileExists(m_dir.File("user/fonts/NotoSansJP-Regular.ttf").c_str()));
  // The partial file beside the final name must be gone too.
  EXPECT_FALSE(FileSystem::FileExists(m_dir.File("user/fonts/NotoSansJP-Regular.ttf.download").c_str()));
}

} // namespace
