// The program on a real X server (xvfb-run): its window maps with its title; SIGTERM ends it.
#include "qt_program_settings.h"

#include "common/file_system.h"

#include "support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(QtHostWindow, MapsWithTitleAndEndsOnTerminate)
{
  TestSupport::TempDir dir;
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The program picks X11 itself when a display is set.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.Path()));
  // What Qt's libraries keep until exit (D-Bus, fontconfig) is no leak of the program.
  env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" VORLAX_QT_LSAN_SUPPRESSIONS));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(VORLAX_QT_PATH),
                {QStringLiteral("-settings"), QString::fromStdString(WriteProgramSettings(dir))});
  ASSERT_TRUE(program.waitForStarted());

  // xdotool lists the windows that are mapped (visible) with this title.
  bool mapped = false;
  QElapsedTimer timer;
  timer.start();
  while (!mapped && timer.elapsed() < 60000)
  {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^Vorlax( [0-9.]+)?$")});
    search.waitForFinished(10000);
    mapped = (search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty());
    if (!mapped)
      QThread::msleep(100);
  }
  EXPECT_TRUE(mapped);

  kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

} // namespace
