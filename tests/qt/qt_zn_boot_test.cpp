// The program itself on a real X server (Xvfb) boots the synthetic Video System ZN-1 set from its
// archive: the picture the guest draws shows in the program's window, SIGTERM ends it cleanly without the
// shutdown question and with its resume state, and the board's EEPROM file is written into the program's
// data folder.
#include "qt_xdotool.h"
#include "qt_zn_program.h"

#include "support/temp_dir.h"
#include "support/zn_boot_set.h"
#include "vulkan/vulkan_fixture.h"

#include "common/file_system.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

#include <csignal>
#include <fmt/format.h>
#include <unistd.h>

namespace {

// Whether the middle of one of the windows shows the guest's red, as the X server has it.
bool ShowsRed(const QStringList& windows)
{
  for (const QString& id : windows)
  {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(id.toULongLong()).toImage();
    if (image.isNull() || image.width() < 64 || image.height() < 64)
      continue;
    const QColor c(image.pixel(image.width() / 2, image.height() / 2));
    if (c.red() >= 240 && c.green() <= 8 && c.blue() <= 8)
      return true;
  }
  return false;
}

TEST(QtZNBoot, ProgramBootsTheSetShowsItsPictureAndKeepsItsEEPROM)
{
  TestSupport::TempDir dir;
  // The set's database is the program's.
  const TestSupport::ZNSet set = TestSupport::MakeZNBootSet();
  ASSERT_FALSE(set.bios.empty());
  ZNProgramFolder folder;
  ASSERT_TRUE(MakeZNProgramFolder(dir, set, &folder));
  const std::string& app = folder.app;
  const std::string& roms = folder.roms;
  const std::string settings = dir.File("settings.ini");
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    settings.c_str(),
    fmt::format("[Main]\nSettingsVersion = 3\nSaveStateOnExit = true\n\n[InputSources]\nSDL = false\n\n"
                "[Audio]\nBackend = Null\n\n[Logging]\nLogToConsole = true\n\n[BIOS]\nSearchDirectory = {}\n\n[Folders]\nSaveStates = {}\nCache = {}\n",
                roms, dir.File("savestates"), dir.File("cache")),
    nullptr));

  QProcess program;
  ASSERT_TRUE(StartZNProgram(program, dir, folder, settings,
                             {QString::fromStdString(roms + "/" + set.set_name + ".zip")}));

  bool shown = false;
  QElapsedTimer timer;
  timer.start();
  while (!shown && timer.elapsed() < 60000 && program.state() == QProcess::Running)
  {
    shown = ShowsRed(FindWindows(program.processId()));
    if (!shown)
      QThread::msleep(200);
  }
  const auto read_log = [&folder]() { return ReadProgramLog(folder); };
  EXPECT_TRUE(shown) << read_log();

  kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << read_log();
  // The default renderer found lavapipe (the log is complete once the program has ended), or said why it drew
  // with OpenGL.
  EXPECT_NE(read_log().find(VulkanTests::LavapipeMissingReason().empty() ? "Automatic renderer: using Vulkan." :
                                                                            "Automatic renderer: Vulkan is unavailable"),
            std::string::npos)
    << read_log();

  // SIGTERM asks nothing although the shutdown question is on, and keeps "SaveStateOnExit": the set's
  // resume state was written on the way out.
  std::vector<FileSystem::FindResult> states;
  FileSystem::FindFiles(dir.File("savestates").c_str(), "*", FileSystem::FindFlags::Recursive | FileSystem::FindFlags::Files,
                        &states);
  EXPECT_EQ(states.size(), 1u) << read_log();

  // The guest counted its first boot; the board wrote its EEPROM at shutdown.
  const auto eeprom = FileSystem::ReadBinaryFile((app + "/nvram/" + set.set_name + "/at28c16").c_str(), nullptr);
  ASSERT_TRUE(eeprom.has_value());
  ASSERT_EQ(eeprom->size(), 2080u);
  EXPECT_EQ(eeprom->data()[0], 1);
}

} // namespace
