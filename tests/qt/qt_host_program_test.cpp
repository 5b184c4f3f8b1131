// The program as a user starts it: its exit codes and its console interrupt handling.
#include "common/file_system.h"

#include "support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TestSupport::TempDir s_runtime_dir;

QProcess* StartProgram(const QStringList& args)
{
  QProcess* process = new QProcess();
  // Keeps Qt's note about a missing runtime folder out of the standard error text.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(s_runtime_dir.Path()));
  process->setProcessEnvironment(env);
  process->start(QStringLiteral(VORLAX_QT_PATH), args);
  process->waitForStarted();
  return process;
}

TEST(QtHostProgram, VersionAndHelpExitWithOne)
{
  for (const char* option : {"-version", "-help"})
  {
    SCOPED_TRACE(option);
    std::unique_ptr<QProcess> process(StartProgram({QString::fromLatin1(option)}));
    ASSERT_TRUE(process->waitForFinished(60000));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 1);
    const QString err = QString::fromUtf8(process->readAllStandardError());
    EXPECT_TRUE(err.startsWith(QStringLiteral("Vorlax "))) << err.toStdString();
    EXPECT_EQ(err.contains(QStringLiteral("\nUsage: ")), std::string_view(option) == "-help");
  }
}

TEST(QtHostProgram, BatchModeRejectionGoesToStandardError)
{
  TestSupport::TempDir dir;
  std::unique_ptr<QProcess> process(StartProgram({QStringLiteral("-settings"), QString::fromStdString(dir.File("s.ini")),
                                                  QStringLiteral("-nogui"), QStringLiteral("/nonexistent/game.zip")}));
  ASSERT_TRUE(process->waitForFinished(60000));
  EXPECT_EQ(process->exitCode(), 1);
  EXPECT_TRUE(process->readAllStandardError().contains("File '/nonexistent/game.zip' does not exist.\n"));
}

TEST(QtHostProgram, ConsoleInterrupts)
{
  for (const int interrupts : {1, 2})
  {
    SCOPED_TRACE(interrupts);
    TestSupport::TempDir dir;
    const std::string settings = dir.File("my.ini");
    std::unique_ptr<QProcess> process(StartProgram({QStringLiteral("-settings"), QString::fromStdString(settings)}));

    // The settings file is written before the window is created; give the window time to exist.
    QElapsedTimer timer;
    timer.start();
    while (!FileSystem::FileExists(settings.c_str()) && timer.elapsed() < 60000)
      QThread::msleep(20);
    ASSERT_TRUE(FileSystem::FileExists(settings.c_str()));
    QThread::msleep(1500);

    // Pending signals of one kind merge: the second is sent once the first has been answered.
    static constexpr char message[] = "Received CTRL+C, attempting graceful shutdown. Press CTRL+C again to force.\n";
    QByteArray err;
    process->setReadChannel(QProcess::StandardError);
    for (int i = 0; i < interrupts; i++)
    {
      kill(static_cast<pid_t>(process->processId()), SIGINT);
      if (i + 1 == interrupts)
        break;
      timer.restart();
      while (!err.contains(message) && timer.elapsed() < 60000)
      {
        process->waitForReadyRead(100);
        err += process->readAllStandardError();
      }
      ASSERT_TRUE(err.contains(message));
    }
    ASSERT_TRUE(process->waitForFinished(60000));
    err += process->readAllStandardError();
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), interrupts == 1 ? 0 : 1);
    EXPECT_TRUE(err.contains(message));
  }
}

} // namespace
