// The program in a portable folder of its own with a synthetic ZN set: the set's archives (with its
// BIOS) in a ROM folder, its database in the program's resources folder, started on the test's X
// server with a fresh home and its output in a log file.
#pragma once

#include "qt_portable_program.h"
#include "qt_program_environment.h"

#include "support/temp_dir.h"
#include "support/zn_synthetic_set.h"

#include "common/file_system.h"

#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <string>

struct ZNProgramFolder
{
  std::string app;  // the portable program
  std::string roms; // the set's and the BIOS archives
  std::string log;  // what the program writes to its standard output and error
};

inline bool MakeZNProgramFolder(const TestSupport::TempDir& dir, const TestSupport::ZNSet& set, ZNProgramFolder* folder)
{
  folder->app = dir.File("app");
  folder->roms = dir.File("roms");
  folder->log = dir.File("program.log");
  for (const std::string& path : {folder->app, folder->roms, dir.File("home")})
  {
    if (!FileSystem::CreateDirectory(path.c_str(), false, nullptr))
      return false;
  }
  return MakePortableProgram(folder->app) && TestSupport::WriteZNArchives(set, folder->roms, folder->roms) &&
         FileSystem::WriteStringToFile((folder->app + "/resources/dedarevo.yaml").c_str(),
                                       TestSupport::MakeZNDatabase(set), nullptr);
}

// Starts the program with the settings file and the further arguments; with a launcher, through it
// (its first entry the command, the program's path and arguments following the rest).
inline bool StartZNProgram(QProcess& program, const TestSupport::TempDir& dir, const ZNProgramFolder& folder,
                           const std::string& settings, const QStringList& arguments = {},
                           const QStringList& launcher = {})
{
  QProcessEnvironment env = SpawnedProgramEnvironment(dir.Path());
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.insert(QStringLiteral("HOME"), QString::fromStdString(dir.File("home")));
  // Mesa's drivers keep allocations until exit. The log goes to a file, shown when a check fails.
  env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.setStandardOutputFile(QString::fromStdString(folder.log));
  const QString path = QString::fromStdString(folder.app + "/vorlax-qt");
  const QStringList program_arguments =
    QStringList{QStringLiteral("-earlyconsole"), QStringLiteral("-settings"), QString::fromStdString(settings)} +
    arguments;
  if (launcher.isEmpty())
    program.start(path, program_arguments);
  else
    program.start(launcher.front(), launcher.mid(1) + QStringList{path} + program_arguments);
  return program.waitForStarted();
}

inline std::string ReadProgramLog(const ZNProgramFolder& folder)
{
  return FileSystem::ReadFileToString(folder.log.c_str(), nullptr).value_or("");
}
