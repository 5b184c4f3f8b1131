// The program as a user starts it: its exit codes and its console interrupt handling.
#include "qt_portable_program.h"
#include "qt_program_environment.h"
#include "qt_program_settings.h"

#include "common/file_system.h"
#include "common/path.h"

#include "support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

TestSupport::TempDir s_runtime_dir;

// The program of the build, or `program` (a portable copy with a data folder of its own).
QProcess* StartProgram(const QStringList& args, bool with_display = true, const std::string& program = VORLAX_QT_PATH)
{
  QProcess* process = new QProcess();
  QProcessEnvironment env = SpawnedProgramEnvironment(s_runtime_dir.Path());
  if (!with_display)
  {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
      env.remove(QString::fromLatin1(name));
  }
  process->setProcessEnvironment(env);
  process->start(QString::fromStdString(program), args);
  process->waitForStarted();
  return process;
}

std::vector<std::string> CrashReportsBesideProgram()
{
  std::vector<std::string> reports;
  std::vector<FileSystem::FindResult> results;
  FileSystem::FindFiles(std::string(Path::GetDirectory(VORLAX_QT_PATH)).c_str(), "crash-*",
                        FileSystem::FindFlags::Files, &results);
  for (const FileSystem::FindResult& result : results)
    reports.push_back(result.file_name);
  return reports;
}

// "-help" and "-version" need no display and end with success; without one the program says so in
// one line and ends with 1, leaving no crash report.
TEST(QtHostProgram, VersionAndHelpSucceedWithOrWithoutDisplay)
{
  const std::vector<std::string> reports_before = CrashReportsBesideProgram();
  for (const bool with_display : {true, false})
  {
    for (const char* option : {"-version", "-help"})
    {
      SCOPED_TRACE(testing::Message() << option << (with_display ? " with display" : " without display"));
      std::unique_ptr<QProcess> process(StartProgram({QString::fromLatin1(option)}, with_display));
      ASSERT_TRUE(process->waitForFinished(60000));
      EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(process->exitCode(), 0);
      const QString err = QString::fromUtf8(process->readAllStandardError());
      EXPECT_TRUE(err.startsWith(QStringLiteral("Vorlax "))) << err.toStdString();
      EXPECT_EQ(err.contains(QStringLiteral("\nUsage: ")), std::string_view(option) == "-help");
    }
  }
  std::unique_ptr<QProcess> process(StartProgram({}, false));
  ASSERT_TRUE(process->waitForFinished(60000));
  EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process->exitCode(), 1);
  EXPECT_EQ(process->readAllStandardError(), "no display: set DISPLAY or use the headless harness\n");
  EXPECT_EQ(CrashReportsBesideProgram(), reports_before);
}

TEST(QtHostProgram, BatchModeRejectionGoesToStandardError)
{
  TestSupport::TempDir dir;
  std::unique_ptr<QProcess> process(StartProgram({QStringLiteral("-settings"), QString::fromStdString(dir.File("s.ini")),
                                                  QStringLiteral("-nogui"), QStringLiteral("/nonexistent/game.zip")}));
  ASSERT_TRUE(process->waitForFinished(60000));
  EXPECT_EQ(process->exitCode(), 1);
  EXPECT_TRUE(process->readAllStandardError().contains("File '/nonexistent/game.zip' does not exist.\n"));

  // "-arcadegame" alone with a name no set has: the message says that no such set is known and what has
  // to follow the option.
  process.reset(StartProgram({QStringLiteral("-settings"), QString::fromStdString(dir.File("s.ini")),
                              QStringLiteral("-nogui"), QStringLiteral("-arcadegame"), QStringLiteral("tondemo")}));
  ASSERT_TRUE(process->waitForFinished(60000));
  EXPECT_EQ(process->exitCode(), 1);
  EXPECT_TRUE(process->readAllStandardError().contains(
    "No arcade set named \"tondemo\" is known. -arcadegame takes the name of a set from the game list's Set column, "
    "followed by the set's .zip or .7z file, for example:\n-arcadegame sfrush /path/to/sfrush.zip\n"));
}

// "-resume" and "-state" boot the state file they name: in batch mode the failed boot of a
// damaged state ends the program with its message.
TEST(QtHostProgram, BatchModeBootsTheNamedState)
{
  struct Case
  {
    QStringList args;
    const char* file;
  };
  const Case cases[] = {{{QStringLiteral("-state"), QStringLiteral("1")}, "savestate_1.sav"},
                        {{QStringLiteral("-resume")}, "game_resume.sav"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.file);
    TestSupport::TempDir dir;
    const std::string settings = WriteProgramSettings(dir);
    ASSERT_TRUE(FileSystem::CreateDirectory(dir.File("savestates").c_str(), false, nullptr));
    ASSERT_TRUE(FileSystem::WriteStringToFile(dir.File(std::string("savestates/") + c.file).c_str(), "damaged", nullptr));
    QStringList args = {QStringLiteral("-settings"), QString::fromStdString(settings), QStringLiteral("-nogui")};
    args.append(c.args);
    std::unique_ptr<QProcess> process(StartProgram(args));
    ASSERT_TRUE(process->waitForFinished(60000));
    EXPECT_EQ(process->exitCode(), 1);
    const QByteArray err = process->readAllStandardError();
    EXPECT_TRUE(err.contains("Failed to boot system: ")) << err.toStdString();
  }
}

// CTRL+C on the idle program ends it in order. (A second CTRL+C forces the end only while the first one's
// question is open: the program exit tests send it over that question.)
TEST(QtHostProgram, ConsoleInterrupts)
{
  TestSupport::TempDir dir;
  const std::string settings = WriteProgramSettings(dir);
  std::unique_ptr<QProcess> process(StartProgram({QStringLiteral("-settings"), QString::fromStdString(settings)}, true,
                                                 PortableProgramIn(dir.Path())));

  // The user folders are made before the window is created; give the window time to exist.
  const std::string folder = dir.File("savestates");
  QElapsedTimer timer;
  timer.start();
  while (!FileSystem::DirectoryExists(folder.c_str()) && timer.elapsed() < 60000)
    QThread::msleep(20);
  ASSERT_TRUE(FileSystem::DirectoryExists(folder.c_str()));
  QThread::msleep(1500);

  static constexpr char message[] = "Received CTRL+C, attempting graceful shutdown. Press CTRL+C again to force.\n";
  kill(static_cast<pid_t>(process->processId()), SIGINT);
  ASSERT_TRUE(process->waitForFinished(60000));
  EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process->exitCode(), 0);
  EXPECT_TRUE(process->readAllStandardError().contains(message));
}

} // namespace
