// The program on a real X server (xvfb-run): its window maps with its title, SIGTERM ends it, and
// batch mode without a game is refused in a box.
#include "qt_program_settings.h"

#include "common/file_system.h"

#include "support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The program with a settings file of its own, on the X server of the test.
void StartProgram(QProcess* program, const TestSupport::TempDir& dir, const QStringList& extra_args)
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The program picks X11 itself when a display is set.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.Path()));
  // What Qt's libraries keep until exit (D-Bus, fontconfig) is no leak of the program.
  env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" VORLAX_QT_LSAN_SUPPRESSIONS));
  program->setProcessEnvironment(env);
  program->start(QStringLiteral(VORLAX_QT_PATH),
                 QStringList{QStringLiteral("-settings"), QString::fromStdString(WriteProgramSettings(dir))} +
                   extra_args);
  ASSERT_TRUE(program->waitForStarted());
}

// xdotool lists the windows that are mapped (visible) with a title: the first one's id, or empty.
QString WaitForVisibleWindow(const QString& title_pattern)
{
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 60000)
  {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), title_pattern});
    search.waitForFinished(10000);
    const QList<QByteArray> ids = search.readAllStandardOutput().trimmed().split('\n');
    if (search.exitCode() == 0 && !ids.front().isEmpty())
      return QString::fromLatin1(ids.front());
    QThread::msleep(100);
  }
  return {};
}

TEST(QtHostWindow, MapsWithTitleAndEndsOnTerminate)
{
  TestSupport::TempDir dir;
  QProcess program;
  StartProgram(&program, dir, {});
  EXPECT_FALSE(WaitForVisibleWindow(QStringLiteral("^Vorlax( [0-9.]+)?$")).isEmpty());

  kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

// Batch mode with nothing to run says so in a box and ends with 1 once it is answered.
TEST(QtHostWindow, BatchModeWithoutGameIsRefused)
{
  TestSupport::TempDir dir;
  QProcess program;
  StartProgram(&program, dir, {QStringLiteral("-nogui")});
  const QString box = WaitForVisibleWindow(QStringLiteral("^Error$"));
  ASSERT_FALSE(box.isEmpty());
  QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), box,
                                                QStringLiteral("Return")});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1) << program.readAllStandardError().toStdString();
}

} // namespace
