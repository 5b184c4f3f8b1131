/*
 * Exercises importing bezel and cover images against real files in a temporary folder, looking at
 * what ends up on disk as well as at the returned value. The fixture gives each test a new folder
 * and a dialog queue, which supplies the answers to questions and records the errors shown. The
 * failure cases matter most: a refused, declined or broken import must leave the images already
 * stored as they were.
 */
#include "qt/gamelistartwork.h"

#include "qt_test_support.h"

#include "common/file_system.h"

#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString Q(const std::string& text)
{
  return QString::fromStdString(text);
}

void Write(const std::string& path, std::string_view data)
{
  // A failed assertion returns from this helper only, so the calling test is marked as failed but
  // carries on.
  ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), data, nullptr));
}

std::string Read(const std::string& path)
{
  // A file that cannot be read gives a marker text, so a comparison fails with a clear message and
  // a missing file is not mistaken for an empty one.
  return FileSystem::ReadFileToString(path.c_str(), nullptr).value_or("<missing>");
}

class QtGameListArtwork : public ::testing::Test
{
protected:
  TestSupport::TempDir m_dir;
  DialogQueue m_dialogs;
};

TEST_F(QtGameListArtwork, BezelImport)
{
  // Neither "user" nor "bezels" exists yet, so the import has to create both levels.
  const std::string bezels = m_dir.File("user/bezels");
  const std::string upper = m_dir.File("Frame.BMP");
  Write(upper, "bitmap");

  // Stored under the sanitised set name with the suffix in lower case; the folder is created.
  EXPECT_EQ(GameListArtwork::ImportBezelImage(nullptr, "sf:ex", Q(upper), Q(bezels)), Q(bezels + "/sf_ex.bmp"));
  // The colon in "sf:ex" becomes an underscore and ".BMP" becomes ".bmp".
  EXPECT_EQ(Read(bezels + "/sf_ex.bmp"), "bitmap");

  // The stored file itself is accepted as it is.
  EXPECT_EQ(GameListArtwork::ImportBezelImage(nullptr, "sf:ex", Q(bezels + "/sf_ex.bmp"), Q(bezels)),
            Q(bezels + "/sf_ex.bmp"));
  // Source and target were the same file in that call, so the content is read again to show that
  // the import did not empty or remove it.
  EXPECT_EQ(Read(bezels + "/sf_ex.bmp"), "bitmap");
  EXPECT_TRUE(m_dialogs.Requests().empty());

  // Nothing to do without a set name.
  EXPECT_FALSE(GameListArtwork::ImportBezelImage(nullptr, "", Q(upper), Q(bezels)).has_value());
  // An empty result does not always come with an error dialog; here the call ends silently.
  EXPECT_TRUE(m_dialogs.Requests().empty());

  const std::string text = m_dir.File("notes.txt");
  Write(text, "text");
  struct Case
  {
    std::string source;
    std::string folder;
    QString message;
  };
  // The second row passes a directory, which is reported like a missing file. In the last row
  // notes.txt is a regular file, so no folder can be created beneath it.
  const Case cases[] = {
    {m_dir.File("missing.png"), bezels, QStringLiteral("The selected bezel image does not exist.")},
    {m_dir.Path(), bezels, QStringLiteral("The selected bezel image does not exist.")},
    {text, bezels, QStringLiteral("The selected file is not a supported bezel image.")},
    {upper, text + "/bezels", QStringLiteral("Failed to create the bezel directory '%1'.").arg(Q(text + "/bezels"))},
  };
  for (const Case& c : cases)
  {
    EXPECT_FALSE(GameListArtwork::ImportBezelImage(nullptr, "sfex", Q(c.source), Q(c.folder)).has_value());
    ASSERT_FALSE(m_dialogs.Requests().empty());
    // Requests pile up over the rows, so the newest one is at the back.
    EXPECT_EQ(m_dialogs.Requests().back().title, QStringLiteral("Bezel Image Error"));
    EXPECT_EQ(m_dialogs.Requests().back().text, c.message);
  }
}

TEST_F(QtGameListArtwork, FailedBezelCopyKeepsTheStoredImage)
{
  const std::string bezels = m_dir.File("bezels");
  ASSERT_TRUE(FileSystem::CreateDirectory(bezels.c_str(), false, nullptr));
  Write(bezels + "/sfex.png", "old image");

  // An image that cannot be read (a kernel file without a read operation).
  const std::string source = m_dir.File("broken.png");
  // The link gives the kernel file a .png name, as a source without an image suffix would be
  // turned away earlier, like notes.txt in BezelImport.
  ASSERT_EQ(symlink("/proc/self/clear_refs", source.c_str()), 0);
  EXPECT_FALSE(GameListArtwork::ImportBezelImage(nullptr, "sfex", Q(source), Q(bezels)).has_value());
  ASSERT_FALSE(m_dialogs.Requests().empty());
  EXPECT_EQ(m_dialogs.Requests().back().title, QStringLiteral("Bezel Image Error"));
  EXPECT_EQ(Read(bezels + "/sfex.png"), "old image");
  // The stored image must be the sole entry, so a partial or temporary copy left in the folder
  // would fail here.
  EXPECT_EQ(QDir(QString::fromStdString(bezels)).entryList(QDir::Files), QStringList{QStringLiteral("sfex.png")});
}

TEST_F(QtGameListArtwork, CoverImportRemovesOnlyCoversOfItsFolder)
{
  const std::string covers = m_dir.File("covers");
  ASSERT_TRUE(FileSystem::CreateDirectory(covers.c_str(), false, nullptr));
  const std::string chosen = m_dir.File("chosen.png");
  Write(chosen, "new cover");

  // A cover found through a custom title outside the covers folder stays where it is.
  const std::string outside = m_dir.File("elsewhere.png");
  Write(outside, "someone's file");
  m_dialogs.PushButton(QMessageBox::Yes);
  // The arguments after the parent are the chosen image, the current cover, the target file and
  // the covers folder. The last one decides whether the current cover may be deleted.
  EXPECT_TRUE(GameListArtwork::ImportCoverImage(nullptr, Q(chosen), Q(outside), Q(covers + "/sfex.png"), Q(covers)));
  EXPECT_EQ(Read(outside), "someone's file");
  EXPECT_EQ(Read(covers + "/sfex.png"), "new cover");

  // An old cover of the covers folder under another name is replaced.
  const std::string old_cover = covers + "/Street Fighter EX.jpg";
  Write(old_cover, "old cover");
  m_dialogs.PushButton(QMessageBox::Yes);
  EXPECT_TRUE(GameListArtwork::ImportCoverImage(nullptr, Q(chosen), Q(old_cover), Q(covers + "/sfex.png"), Q(covers)));
  // The new cover goes to sfex.png, so the old .jpg has to be deleted separately. The target
  // already exists from the step before and is overwritten.
  EXPECT_FALSE(FileSystem::FileExists(old_cover.c_str()));

  // A declined replacement and the current cover chosen again change nothing.
  m_dialogs.PushButton(QMessageBox::No);
  // The previous import deleted this file, so it is written again. The target x.png is a new name,
  // so its absence shows that nothing was copied.
  Write(old_cover, "old cover");
  EXPECT_FALSE(GameListArtwork::ImportCoverImage(nullptr, Q(chosen), Q(old_cover), Q(covers + "/x.png"), Q(covers)));
  EXPECT_FALSE(FileSystem::FileExists((covers + "/x.png").c_str()));
  // No answer is queued, because choosing the current cover ends in a message and not in a
  // question.
  EXPECT_FALSE(GameListArtwork::ImportCoverImage(nullptr, Q(old_cover), Q(old_cover), Q(covers + "/x.png"), Q(covers)));
  EXPECT_EQ(m_dialogs.Messages().back(), QStringLiteral("You must select a different file to the current cover image."));
  EXPECT_EQ(Read(old_cover), "old cover");
}

} // namespace
