// The program on a real X server (Xvfb): its window maps with its title, SIGTERM ends it,
// batch mode without a game is refused in a box, and a fresh settings file shows the setup wizard
// first, walked with the keyboard.
#include "qt_portable_program.h"
#include "qt_program_environment.h"
#include "qt_program_settings.h"
#include "qt_xdotool.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"

#include "support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>

namespace {

const QString MAIN_WINDOW_TITLE = QStringLiteral("^Vorlax( [0-9.]+)?$");
const QString WIZARD_TITLE = QStringLiteral("^Vorlax Setup Wizard$");

QProcessEnvironment ProgramEnvironment(const TestSupport::TempDir& dir)
{
  QProcessEnvironment env = SpawnedProgramEnvironment(dir.Path());
  // The program picks X11 itself when a display is set.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  // What Qt's libraries keep until exit (D-Bus, fontconfig) is no leak of the program.
  env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" VORLAX_QT_LSAN_SUPPRESSIONS));
  return env;
}

// The program with a settings file of its own, on the X server of the test.
void StartProgram(QProcess* program, const TestSupport::TempDir& dir, const QStringList& extra_args,
                  std::string_view extra_settings = {})
{
  program->setProcessEnvironment(ProgramEnvironment(dir));
  program->start(QString::fromStdString(PortableProgramIn(dir.Path())),
                 QStringList{QStringLiteral("-settings"),
                             QString::fromStdString(WriteProgramSettings(dir, extra_settings))} +
                   extra_args);
  ASSERT_TRUE(program->waitForStarted());
}

// Presses the keys until `done` holds (a slow program may miss a key sent before it draws the
// window that takes it); false after ten rounds.
bool PressUntil(WId window, const QStringList& keys, const std::function<bool()>& done)
{
  for (int round = 0; round < 10; round++)
  {
    SendKeys(window, keys);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000)
    {
      if (done())
        return true;
      QThread::msleep(50);
    }
  }
  return false;
}

bool HasWarning()
{
  return HasVisibleWindow(QStringLiteral("^Warning$"));
}

// Answers the "Warning" question on the screen with Yes.
void AnswerYes()
{
  const WId box = WaitForVisibleWindow(QStringLiteral("^Warning$"));
  ASSERT_NE(box, 0u);
  EXPECT_TRUE(PressUntil(box, {QStringLiteral("alt+y")}, []() { return !HasWarning(); }));
}

// The most common colour of the grab: the window's background.
QColor Background(const QImage& image)
{
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); y += 2)
  {
    for (int x = 0; x < image.width(); x += 2)
      counts[image.pixel(x, y)]++;
  }
  return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                  return a.second < b.second;
                })->first);
}

int CountNotBackground(const QImage& image, const QRect& area)
{
  const QColor background = Background(image);
  const QRect clipped = area.intersected(image.rect());
  int count = 0;
  for (int y = clipped.top(); y <= clipped.bottom(); y++)
  {
    for (int x = clipped.left(); x <= clipped.right(); x++)
      count += (image.pixelColor(x, y) != background);
  }
  return count;
}

TEST(QtHostWindow, FreshSettingsWalkTheSetupWizardOnce)
{
  TestSupport::TempDir dir;
  const std::string settings = dir.File("settings.ini");
  const std::string bios = dir.File("mybios");
  ASSERT_TRUE(FileSystem::CreateDirectory(bios.c_str(), false, nullptr));
  const QStringList args = {QStringLiteral("-settings"), QString::fromStdString(settings)};

  QProcess program;
  program.setProcessEnvironment(ProgramEnvironment(dir));
  program.start(QString::fromStdString(PortableProgramIn(dir.Path())), args);
  ASSERT_TRUE(program.waitForStarted());

  const WId wizard = WaitForVisibleWindow(WIZARD_TITLE);
  ASSERT_NE(wizard, 0u) << program.readAllStandardError().toStdString();
  EXPECT_FALSE(HasVisibleWindow(MAIN_WINDOW_TITLE));
  QThread::msleep(500);

  // The side bar: the 128 x 128 logo at the top left, the four step labels under it.
  const QImage image =
    QGuiApplication::primaryScreen()->grabWindow(wizard).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_GT(image.width(), 300);
  EXPECT_GT(CountNotBackground(image, QRect(0, 0, 150, 150)), 3000);
  EXPECT_GT(CountNotBackground(image, QRect(0, 150, 150, 150)), 100);
  EXPECT_LT(CountNotBackground(image, QRect(0, 300, 150, 40)), 200);

  // Page 0: the theme box follows the language box; one step down is "QDarkStyle".
  SendKeys(wizard, {QStringLiteral("Tab"), QStringLiteral("Down"), QStringLiteral("alt+n")});
  // Page 1: the folder field has the focus; leaving it stores the folder.
  SendKeys(wizard, {QStringLiteral("ctrl+a")});
  TypeText(wizard, QString::fromStdString(bios));
  SendKeys(wizard, {QStringLiteral("Tab")});
  ASSERT_TRUE(PressUntil(wizard, {QStringLiteral("alt+n")}, HasWarning));
  AnswerYes();
  // Page 2: no content folders.
  ASSERT_TRUE(PressUntil(wizard, {QStringLiteral("alt+n")}, HasWarning));
  AnswerYes();
  EXPECT_TRUE(PressUntil(wizard, {QStringLiteral("alt+f")}, []() { return HasVisibleWindow(MAIN_WINDOW_TITLE); }));
  kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

  INISettingsInterface ini(settings);
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.GetOptionalStringValue("Main", "SetupWizardIncomplete"), "false");
  EXPECT_EQ(ini.GetOptionalStringValue("UI", "Theme"), "qdarkstyle");
  const std::optional<std::string> stored_bios = ini.GetOptionalStringValue("BIOS", "SearchDirectory");
  ASSERT_TRUE(stored_bios.has_value());
  EXPECT_TRUE(stored_bios->ends_with("mybios")) << *stored_bios;

  // The second start goes straight to the main window.
  QProcess again;
  again.setProcessEnvironment(ProgramEnvironment(dir));
  again.start(QString::fromStdString(PortableProgramIn(dir.Path())), args);
  ASSERT_TRUE(again.waitForStarted());
  EXPECT_NE(WaitForVisibleWindow(MAIN_WINDOW_TITLE), 0u) << again.readAllStandardError().toStdString();
  EXPECT_FALSE(HasVisibleWindow(WIZARD_TITLE));
  kill(static_cast<pid_t>(again.processId()), SIGTERM);
  ASSERT_TRUE(again.waitForFinished(60000));
  EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
}

TEST(QtHostWindow, MapsWithTitleAndEndsOnTerminate)
{
  TestSupport::TempDir dir;
  QProcess program;
  StartProgram(&program, dir, {});
  EXPECT_NE(WaitForVisibleWindow(QStringLiteral("^Vorlax( [0-9.]+)?$")), 0u);

  kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

// With "LogToWindow" on, the log window opens 10 pixels right of the main window and shows an Error
// line's message in the error colour (the game list cannot open its cache in a plain file); the
// program still ends on SIGTERM although the log window refuses to close while its setting is on.
TEST(QtHostWindow, LogWindowBesideTheMainWindowShowsErrorsInTheirColour)
{
  TestSupport::TempDir dir;
  // The settings' cache folder is a plain file.
  ASSERT_TRUE(FileSystem::WriteStringToFile(dir.File("cache").c_str(), "", nullptr));
  QProcess program;
  StartProgram(&program, dir, {}, fmt::format("[Logging]\nLogToWindow = true\n\n[GameList]\nPaths = {}\n", dir.Path()));
  const WId main_window = WaitForVisibleWindow(MAIN_WINDOW_TITLE);
  const WId log_window = WaitForVisibleWindow(QStringLiteral("^Log Window"));
  ASSERT_NE(main_window, 0u) << program.readAllStandardError().toStdString();
  ASSERT_NE(log_window, 0u) << program.readAllStandardError().toStdString();

  // The error colour appears once the refresh has logged its failure.
  int error_pixels = 0;
  QElapsedTimer timer;
  timer.start();
  while (error_pixels < 20 && timer.elapsed() < 30000)
  {
    QThread::msleep(200);
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(log_window).toImage();
    error_pixels = 0;
    for (int y = 0; y < image.height(); y++)
    {
      for (int x = 0; x < image.width(); x++)
        error_pixels += (image.pixel(x, y) & 0xFFFFFFu) == 0xE74856u;
    }
  }
  EXPECT_GE(error_pixels, 20);

  const QRect main_area = WindowGeometry(main_window);
  const QRect log_area = WindowGeometry(log_window);
  EXPECT_EQ(log_area.x(), main_area.x() + main_area.width() + 10);
  EXPECT_EQ(log_area.y(), main_area.y());

  kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

// Batch mode with nothing to run says so in a box and ends with 1 once it is answered.
TEST(QtHostWindow, BatchModeWithoutGameIsRefused)
{
  TestSupport::TempDir dir;
  QProcess program;
  StartProgram(&program, dir, {QStringLiteral("-nogui")});
  const WId box = WaitForVisibleWindow(QStringLiteral("^Error$"));
  ASSERT_NE(box, 0u);
  QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), QString::number(box),
                                                QStringLiteral("Return")});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1) << program.readAllStandardError().toStdString();
}

} // namespace
