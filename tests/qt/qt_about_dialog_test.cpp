// The about box: its description's links, the icon's click count, the walk with its tune from
// memory, and the notices.
#include "qt_settings_fixture.h"
#include "qt_test_support.h"

#include "qt/aboutdialog.h"
#include "qt/buildinfo.h"

#include "core/emu_folders.h"

#include "util/audio_stream.h"

#include "common/file_system.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QResource>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// An output that records when it opens and closes, read by the test as a device would.
class RecordingStream final : public AudioStream
{
public:
  // The buffer, expander and stretcher are set up before "start" is recorded, so the event marks a
  // stream that can be read. The event list is borrowed and has to outlive the stream, because the
  // destructor writes to it too.
  RecordingStream(u32 sample_rate, std::vector<std::string>* events)
    : AudioStream(sample_rate, Parameters()), m_events(events)
  {
    SetFrameCopyFunction(GetFrameCopyFunction(AudioExpansionMode::Disabled, false));
    AllocateBuffer();
    CreateExpander();
    CreateStretcher();
    m_events->push_back("start");
  }
  // Destruction is what counts as the stop, so a test sees "stop" only once the owner has let go
  // of the stream.
  ~RecordingStream() override { m_events->push_back("stop"); }

  std::vector<s16> Read(u32 frames)
  {
    // Two samples for each frame: 4096 frames fill 8192 values.
    std::vector<s16> out(static_cast<size_t>(frames) * 2);
    ReadFrames(out.data(), frames);
    return out;
  }

private:
  // Static, because it supplies the base class's constructor argument before this object's own
  // members exist. With no stretching the tune is not resized in time, and 200 ms at 44100 Hz is
  // 8820 frames, more than twice the 4096 that a test reads.
  static AudioStreamParameters Parameters()
  {
    AudioStreamParameters parameters;
    parameters.stretch_mode = AudioStretchMode::None;
    parameters.buffer_ms = 200;
    return parameters;
  }

  std::vector<std::string>* m_events;
};

// Runs the box on a clock and an audio output that the test controls. Time moves only when a test
// changes m_now, and StepAt calls updateAnimation directly, so positions and click gaps come out
// the same however fast the machine is.
class AboutDialogTest : public SettingsFixture
{
protected:
  void SetUp() override
  {
    SettingsFixture::SetUp();
    m_saved_resources = EmuFolders::Resources;
    // A folder of the test's own, created empty, so the notices file is missing until a test
    // writes it. The global path is put back in TearDown.
    EmuFolders::Resources = m_dir.File("resources");
    ASSERT_TRUE(FileSystem::CreateDirectory(EmuFolders::Resources.c_str(), false, nullptr));
    ASSERT_TRUE(QResource::registerResource(QStringLiteral(VORLAX_QT_RCC_PATH)));
    m_dialog = std::make_unique<AboutDialog>();
    // The walk's figures below are for the usual size; the build facts may make the box larger.
    m_natural_size = m_dialog->size();
    // The natural size has to be taken before this call, which replaces it.
    m_dialog->setFixedSize(600, 320);
    m_dialog->setClock([this]() { return m_now; });
    // The rate is noted before the output is refused, so a test can tell that an output was asked
    // for even when none opened. The dialog owns the stream it gets; m_stream only points at it.
    m_dialog->setSoundStreamFactory([this](u32 sample_rate, Error*) -> std::unique_ptr<AudioStream> {
      m_sample_rate = sample_rate;
      if (!m_output_opens)
        return nullptr;
      auto stream = std::make_unique<RecordingStream>(sample_rate, &m_events);
      m_stream = stream.get();
      return stream;
    });
  }

  void TearDown() override
  {
    // The dialog may still own a stream that writes "stop" to m_events. That list is declared
    // after m_dialog and would be destroyed before it, so the dialog has to go here, while the
    // list still exists.
    m_dialog.reset();
    QResource::unregisterResource(QStringLiteral(VORLAX_QT_RCC_PATH));
    EmuFolders::Resources = m_saved_resources;
    SettingsFixture::TearDown();
  }

  void Click(Qt::MouseButton button = Qt::LeftButton)
  {
    QLabel* icon = m_dialog->iconLabel();
    // Only the release is sent, with no press before it, and sendEvent delivers it before
    // returning, so the count is up to date when Click ends.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), icon->mapToGlobal(QPointF(10, 10)), button,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(icon, &release);
  }

  // `count` left clicks, `gap` milliseconds apart (the first one `gap` after the last).
  void Clicks(int count, u64 gap = 1000)
  {
    for (int i = 0; i < count; i++)
    {
      // The clock moves before the click, so the gap also separates the first click from whatever
      // came before.
      m_now += gap;
      Click();
    }
  }

  void StepAt(u64 t)
  {
    // Jumps straight to t milliseconds after the start. No steps in between are needed, because
    // the position follows from the elapsed time and not from the number of updates.
    m_now = m_walk_start + t;
    m_dialog->updateAnimation();
  }

  void StartWalk()
  {
    Clicks(AboutDialog::CLICKS_TO_START);
    ASSERT_TRUE(m_dialog->isAnimating());
    // The last click started the walk and the clock has not moved since, so this is the walk's
    // time zero.
    m_walk_start = m_now;
  }

  std::string m_saved_resources;
  std::unique_ptr<AboutDialog> m_dialog;
  QSize m_natural_size;
  u64 m_now = 100000;
  u64 m_walk_start = 0;
  bool m_output_opens = true;
  u32 m_sample_rate = 0;
  // Borrowed from the dialog and dangling once the walk has ended or the dialog is gone.
  RecordingStream* m_stream = nullptr;
  std::vector<std::string> m_events;
};

TEST(AboutDialogText, DescriptionLeavesOutLinksWithoutTargets)
{
  // The ampersand in the name shows that plain text is escaped before it goes into the rich text.
  const AboutDialog::Links all = {"team@example.org", "Ann & Co", "https://ann.example", "https://l.example",
                                  "https://r.example", "https://s.example"};
  const QString full = AboutDialog::descriptionText(all);
  EXPECT_THAT(full.toStdString(), HasSubstr("Vorlax is a free and open-source emulator focused on PlayStation 1-based "
                                            "arcade hardware."));
  EXPECT_THAT(full.toStdString(),
              HasSubstr("<b>Project contact</b>:<br><a href=\"mailto:team@example.org\">team@example.org</a>"));
  EXPECT_THAT(full.toStdString(), HasSubstr("Icon by <a href=\"https://ann.example\">Ann &amp; Co</a>"));
  EXPECT_THAT(full.toStdString(), HasSubstr("<a href=\"https://l.example\">License</a> | <a "
                                            "href=\"https://r.example\">GitHub</a> | <a "
                                            "href=\"https://s.example\">Support</a>"));

  // Each cleared field has its own effect. Without an address the whole contact part goes, without
  // an icon link the name stays as plain text, and without a repository the entry goes together
  // with its separator, leaving one bar between License and Support.
  AboutDialog::Links partial = all;
  partial.contact_address.clear();
  partial.icon_credit_url.clear();
  partial.repository_url.clear();
  const std::string text = AboutDialog::descriptionText(partial).toStdString();
  EXPECT_THAT(text, Not(HasSubstr("Project contact")));
  EXPECT_THAT(text, HasSubstr("Icon by Ann &amp; Co</p>"));
  EXPECT_THAT(text, HasSubstr("<a href=\"https://l.example\">License</a> | <a href=\"https://s.example\">Support</a>"));
  EXPECT_THAT(text, Not(HasSubstr("GitHub")));

  const std::string bare = AboutDialog::descriptionText({}).toStdString();
  EXPECT_THAT(bare, Not(HasSubstr("<a ")));
  EXPECT_THAT(bare, Not(HasSubstr("Icon by")));
}

// The whole of every build fact is shown, and the Close button closes the box.
TEST_F(AboutDialogTest, ShowsTheBuildFactsUncutAndCloses)
{
  EXPECT_EQ(m_dialog->objectName(), "AboutDialog");
  EXPECT_EQ(m_dialog->windowTitle(), "About Vorlax");
  EXPECT_GE(m_natural_size.width(), 600);
  EXPECT_GE(m_natural_size.height(), 320);
  // Undoes the fixture's 600x320, since the text has to fit at the size the box chose for itself.
  m_dialog->setFixedSize(m_natural_size);
  EXPECT_EQ(m_dialog->titleLabel()->text(), "Vorlax");
  EXPECT_EQ(m_dialog->titleLabel()->font().pointSize(), 14);
  QLabel* scm = m_dialog->findChild<QLabel*>("scmversion");
  ASSERT_NE(scm, nullptr);
  EXPECT_EQ(scm->text(), QStringLiteral("%1\nCommit: %2\nBranch: %3\nCommit date: %4")
                           .arg(BuildInfo::FULL_VERSION, BuildInfo::COMMIT, BuildInfo::BRANCH, BuildInfo::COMMIT_DATE));
  EXPECT_FALSE(m_dialog->iconLabel()->pixmap().isNull());

  m_dialog->show();
  // The widths and positions below are measured on the window as shown, after its layout has been
  // applied.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
  // Measured line by line, because one advance for the whole text would not tell whether its
  // widest line fits.
  for (const QString& line : scm->text().split(u'\n'))
  {
    EXPECT_LE(scm->fontMetrics().horizontalAdvance(line), scm->contentsRect().width()) << line.toStdString();
  }
  EXPECT_LE(scm->mapTo(m_dialog.get(), scm->contentsRect().topRight()).x(), m_dialog->width());
  const QDialogButtonBox* buttons = m_dialog->findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(buttons, nullptr);
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  ASSERT_NE(close, nullptr);
  // Both points are mapped to the dialog's coordinates, as positions inside two different widgets
  // cannot be compared directly.
  EXPECT_GT(close->mapTo(m_dialog.get(), close->rect().bottomRight()).y(), scm->mapTo(m_dialog.get(), QPoint()).y());
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(m_dialog->isVisible());

  // Built from a checkout (as here, unless the tree was unpacked from an archive), the commit and its date
  // come from git.
  if (QFileInfo::exists(QStringLiteral(VORLAX_TESTDATA_DIR "/../../.git")))
  {
    // A full hash of 40 lowercase hex digits, not a shortened one; the date below needs seconds
    // and a numeric offset such as +02:00.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(BuildInfo::COMMIT).hasMatch())
      << BuildInfo::COMMIT;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"))
                  .match(BuildInfo::COMMIT_DATE)
                  .hasMatch())
      << BuildInfo::COMMIT_DATE;
  }
}

TEST_F(AboutDialogTest, SevenQuickLeftClicksStartTheWalkWithItsTune)
{
  // A gap of exactly CLICK_GAP_MS still continues the count; one millisecond more restarts it, as
  // the next test shows.
  Clicks(6, AboutDialog::CLICK_GAP_MS);
  EXPECT_FALSE(m_dialog->isAnimating());
  EXPECT_TRUE(m_events.empty());
  Clicks(1, AboutDialog::CLICK_GAP_MS);
  ASSERT_TRUE(m_dialog->isAnimating());
  EXPECT_EQ(m_dialog->titleLabel()->text(), "Vorlax — BLORP MODE");
  ASSERT_NE(m_dialog->walker(), nullptr);
  // The walker starts just outside the left edge, at minus its own width of 120. Its top is 320 -
  // 6 - 110 = 204, which leaves 6 pixels below it.
  EXPECT_EQ(m_dialog->walker()->geometry(), QRect(-120, 320 - 6 - 110, 120, 110));
  EXPECT_FALSE(m_dialog->walker()->pixmap().isNull());

  // The tune, decoded from the resource, is what the output plays.
  EXPECT_THAT(m_events, ElementsAre("start"));
  EXPECT_EQ(m_sample_rate, 44100u);
  ASSERT_NE(m_stream, nullptr);
  const std::vector<s16> played = m_stream->Read(4096);
  // At least one sample has to be clearly louder than near silence, so a buffer of zeros fails.
  EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](s16 v) { return v > 1000 || v < -1000; }));
}

TEST_F(AboutDialogTest, APauseOverFourSecondsRestartsTheCount)
{
  Clicks(6);
  Clicks(1, AboutDialog::CLICK_GAP_MS + 1);
  EXPECT_FALSE(m_dialog->isAnimating());
  // That click was the first of a new count.
  Clicks(5);
  EXPECT_FALSE(m_dialog->isAnimating());
  // The late click was one and the five after it make six, so this one is the seventh.
  Clicks(1);
  EXPECT_TRUE(m_dialog->isAnimating());
}

TEST_F(AboutDialogTest, RightClicksAndClicksDuringTheWalkDoNotCount)
{
  Clicks(6);
  m_now += 100;
  // Six clicks are already counted and the gap is short: a right click that counted would start
  // the walk here.
  Click(Qt::RightButton);
  EXPECT_FALSE(m_dialog->isAnimating());
  Clicks(1);
  ASSERT_TRUE(m_dialog->isAnimating());

  // Six clicks late in the walk: counted, they would make the next one a seventh.
  m_walk_start = m_now;
  // The six clicks fall at 7100 to 7600 ms, still inside the walk of 8000. The click after the end
  // comes at 8100, only 500 ms after the last of them, so the pause alone would not have cleared a
  // count kept by mistake.
  m_now = m_walk_start + 7000;
  Clicks(6, 100);
  StepAt(AboutDialog::WALK_MS);
  ASSERT_FALSE(m_dialog->isAnimating());
  m_now += 100;
  Click();
  EXPECT_FALSE(m_dialog->isAnimating());
}

TEST_F(AboutDialogTest, MissingFramesChangeNothing)
{
  // Removed after the dialog was built, which shows that the frames are looked up when the walk
  // starts and not in the constructor.
  ASSERT_TRUE(QResource::unregisterResource(QStringLiteral(VORLAX_QT_RCC_PATH)));
  Clicks(AboutDialog::CLICKS_TO_START);
  EXPECT_FALSE(m_dialog->isAnimating());
  EXPECT_EQ(m_dialog->titleLabel()->text(), "Vorlax");
  EXPECT_EQ(m_dialog->walker(), nullptr);
  EXPECT_TRUE(m_events.empty());
  // TearDown unregisters the resource again, so it has to be registered by then.
  ASSERT_TRUE(QResource::registerResource(QStringLiteral(VORLAX_QT_RCC_PATH)));
}

TEST_F(AboutDialogTest, WalksAcrossInEightSecondsThenRestoresTheTitle)
{
  StartWalk();
  // Left edge t × (600 + 120) / 8000 − 120; frame (t / 120) mod 4.
  struct Step
  {
    u64 t;
    int x;
    int frame;
  };
  // At 4000 ms the edge is 4000 × 720 / 8000 - 120 = 240 and the frame is 33 mod 4 = 1. At 7999 ms
  // the product is 719.91, cut to 719, which gives 599, and the frame is 66 mod 4 = 2.
  for (const Step& step : {Step{0, -120, 0}, Step{4000, 240, 1}, Step{7999, 599, 2}})
  {
    StepAt(step.t);
    ASSERT_TRUE(m_dialog->isAnimating()) << step.t;
    EXPECT_EQ(m_dialog->walker()->x(), step.x) << step.t;
    EXPECT_EQ(m_dialog->walker()->y(), 320 - 6 - 110) << step.t;
    EXPECT_EQ(m_dialog->animationFrame(), step.frame) << step.t;
  }

  // The end is inclusive: at exactly WALK_MS the walk is over, the walker is gone and the stream
  // has been destroyed.
  StepAt(AboutDialog::WALK_MS);
  EXPECT_FALSE(m_dialog->isAnimating());
  EXPECT_EQ(m_dialog->walker(), nullptr);
  EXPECT_EQ(m_dialog->titleLabel()->text(), "Vorlax");
  EXPECT_THAT(m_events, ElementsAre("start", "stop"));
}

TEST_F(AboutDialogTest, ClosingMidWalkStopsTheTune)
{
  StartWalk();
  StepAt(3000);
  EXPECT_THAT(m_events, ElementsAre("start"));
  // No step reaches the end of the walk here, so the "stop" can only come from destroying the
  // dialog.
  m_dialog.reset();
  EXPECT_THAT(m_events, ElementsAre("start", "stop"));
}

TEST_F(AboutDialogTest, WalksWithoutSoundWhenNoOutputOpens)
{
  // The factory now returns null. The walk has to keep its usual positions and end on time, while
  // the recorded rate proves that the output was asked for.
  m_output_opens = false;
  StartWalk();
  StepAt(4000);
  EXPECT_EQ(m_dialog->walker()->x(), 240);
  StepAt(AboutDialog::WALK_MS);
  EXPECT_FALSE(m_dialog->isAnimating());
  EXPECT_EQ(m_sample_rate, 44100u);
  EXPECT_TRUE(m_events.empty());
}

// The notices dialog's text, read while it runs and then closed.
QString NoticesText()
{
  QString text;
  // The notices dialog blocks in an event loop of its own, so the reader is queued first and runs
  // inside that loop. The reference to text stays valid because this function returns only after
  // the loop has ended. If no modal dialog is found, the text stays empty.
  QTimer::singleShot(0, [&text]() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog)
      return;
    EXPECT_EQ(dialog->windowTitle(), "Vorlax Third-Party Notices");
    if (QTextBrowser* browser = dialog->findChild<QTextBrowser*>())
      text = browser->toPlainText();
    // Ends the nested loop; without it the call below would not return.
    dialog->close();
  });
  AboutDialog::showThirdPartyNotices(nullptr);
  return text;
}

TEST_F(AboutDialogTest, NoticesShowTheResourceFileOrTheMissingFileText)
{
  EXPECT_EQ(NoticesText(), "Missing thirdparty.html file. You should request it from wherever you obtained Vorlax.");
  // The file is written between two calls in one process, so the second result shows that the text
  // is read afresh and not kept from the first.
  ASSERT_TRUE(FileSystem::WriteStringToFile((EmuFolders::Resources + "/thirdparty.html").c_str(),
                                            "<html><body><p>zlib: zlib licence</p></body></html>", nullptr));
  EXPECT_EQ(NoticesText(), "zlib: zlib licence");
}

// The notices the build writes into the program's resources folder name every licence file shipped
// there, and the parts that are not Debian packages with their licences.
TEST_F(AboutDialogTest, ShippedNoticesNameEveryLicenceFileOfTheResourcesFolder)
{
  EmuFolders::Resources = VORLAX_RESOURCES_DIR;
  // Plain text drops the table's markup, so the patterns below accept any run of white space
  // between cells.
  const QString text = NoticesText();
  // Each part, then (cells apart) where it comes from and its licence.
  for (const char* row : {R"(rcheevos 10\.6\.0 \(achievements\), built from source\s+third_party/rcheevos\s+MIT\s)",
                          R"(Font Awesome Free 5\.15\.4 \(overlay icons\)\s+@fortawesome/fontawesome-free 5\.15\.4\s+SIL Open Font License 1\.1\s)",
                          R"(Exo 2 \(branding font\)\s+\S+ 0\.4\.2\s+SIL Open Font License 1\.1\s)",
                          R"(FreeType\s+libfreetype-dev\s)"})
    EXPECT_TRUE(text.contains(QRegularExpression(QString::fromUtf8(row)))) << row << "\n" << text.toStdString();

  std::vector<FileSystem::FindResult> files;
  // Relative paths, because the notices name each file as "resources/" followed by its path inside
  // that folder.
  FileSystem::FindFiles(VORLAX_RESOURCES_DIR, "LICENSE*",
                        FileSystem::FindFlags::Recursive | FileSystem::FindFlags::Files |
                          FileSystem::FindFlags::RelativePaths,
                        &files);
  // Keeps the loop below from passing on an empty or nearly empty list.
  ASSERT_GE(files.size(), 8u) << "the licence files of the fonts, the icons and the libraries built in";
  for (const FileSystem::FindResult& file : files)
    EXPECT_TRUE(text.contains(QString::fromStdString("resources/" + file.file_name))) << file.file_name;
}

} // namespace
