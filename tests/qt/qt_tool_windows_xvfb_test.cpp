// The program itself on a real X server (Xvfb), a test program as its BIOS, its tool windows
// opened from the menus and driven by keyboard through xdotool: the CPU debugger steps a machine
// started paused, and the memory scanner paints a value the running guest changes in red.
#include "qt_portable_program.h"
#include "qt_program_environment.h"
#include "qt_program_settings.h"
#include "qt_xdotool.h"

#include "common/file_system.h"

#include "support/temp_dir.h"
#include "support/zn_boot_set.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

#include <csignal>
#include <fmt/format.h>
#include <functional>
#include <map>

namespace {

// The main window's title once it has handled the machine's start: "<game title> - Vorlax".
const QString RUNNING_TITLE = QStringLiteral(" - Vorlax( [0-9.]+)?$");

// Polls `done` every 100 ms until it holds; false once `timeout_ms` has passed.
bool PollFor(const std::function<bool()>& done, int timeout_ms)
{
  QElapsedTimer timer;
  timer.start();
  while (!done())
  {
    if (timer.elapsed() > timeout_ms)
      return false;
    QThread::msleep(100);
  }
  return true;
}

QImage Grab(WId window)
{
  return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}

// The most common colour of an area of the grab.
QRgb MostCommon(const QImage& image, const QRect& area)
{
  std::map<QRgb, int> counts;
  const QRect clipped = area.intersected(image.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); y++)
  {
    for (int x = clipped.left(); x <= clipped.right(); x++)
      counts[image.pixel(x, y)]++;
  }
  if (counts.empty())
    return 0;
  return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
           return a.second < b.second;
         })->first;
}

// A window the program has drawn: its grab is no longer all black.
bool IsPainted(const QImage& image)
{
  return !image.isNull() && image.width() > 100 && (MostCommon(image, image.rect()) & 0xFFFFFFu) != 0;
}

int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& match)
{
  const QRect clipped = area.intersected(image.rect());
  int count = 0;
  for (int y = clipped.top(); y <= clipped.bottom(); y++)
  {
    for (int x = clipped.left(); x <= clipped.right(); x++)
      count += match(image.pixelColor(x, y));
  }
  return count;
}

// Pixels of the left half of the bottom line of the window (the status bar's message) that are not
// its background.
int StatusTextPixels(const QImage& image)
{
  const QRect strip(0, image.height() - 20, image.width() / 2, 18);
  const QRgb background = MostCommon(image, strip);
  return CountPixels(image, strip, [background](QColor c) { return c.rgb() != background; });
}

// The pixel lines in which at least 200 pixels have the given colour.
QList<int> LinesOfColour(const QImage& image, const QColor& colour)
{
  QList<int> lines;
  for (int y = 0; y < image.height(); y++)
  {
    if (CountPixels(image, QRect(0, y, image.width(), 1), [&colour](QColor c) { return c == colour; }) >= 200)
      lines.append(y);
  }
  return lines;
}

bool IsRedText(QColor c)
{
  return c.red() >= 180 && c.green() <= 80 && c.blue() <= 80;
}

class QtToolWindowsXvfb : public ::testing::Test
{
protected:
  // A portable copy of the program booting the synthetic Video System ZN-1 set with `guest` (built with
  // the tests) as its BIOS, on the software renderer without audio, `main_settings` added to its "Main"
  // section. The program boots archives only, so the set carries the guest.
  void StartProgram(const char* guest, std::string_view main_settings)
  {
    const std::string app = m_dir.File("app");
    const std::string roms = m_dir.File("roms");
    for (const std::string& folder : {app, roms})
      ASSERT_TRUE(FileSystem::CreateDirectory(folder.c_str(), false, nullptr));
    ASSERT_TRUE(MakePortableProgram(app));
    TestSupport::ZNSet set = TestSupport::MakeZNBootSet();
    set.bios = TestSupport::ReadGuestProgram(guest);
    ASSERT_FALSE(set.bios.empty()) << guest;
    ASSERT_TRUE(TestSupport::WriteZNArchives(set, roms, roms));
    ASSERT_TRUE(FileSystem::WriteStringToFile((app + "/resources/dedarevo.yaml").c_str(),
                                              TestSupport::MakeZNDatabase(set), nullptr));
    const std::string settings = WriteProgramSettings(
      m_dir, fmt::format("[Main]\nConfirmPowerOff = false\n{}\n[BIOS]\nSearchDirectory = {}\n\n[GPU]\n"
                         "Renderer = Software\n\n[Audio]\nBackend = Null\n",
                         main_settings, roms));

    QProcessEnvironment env = SpawnedProgramEnvironment(m_dir.Path());
    // The program picks X11 itself when a display is set.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Mesa's drivers keep allocations until exit.
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.setStandardOutputFile(QString::fromStdString(m_dir.File("program.log")));
    m_program.start(QString::fromStdString(app + "/vorlax-qt"),
                    {QStringLiteral("-earlyconsole"), QStringLiteral("-settings"), QString::fromStdString(settings),
                     QString::fromStdString(roms + "/" + set.set_name + ".zip")});
    ASSERT_TRUE(m_program.waitForStarted());
    // A tool window opened from now on finds the machine there when it is built.
    m_main_window = WaitForVisibleWindow(RUNNING_TITLE);
    ASSERT_NE(m_main_window, 0u) << Log();
  }

  void TearDown() override
  {
    if (m_program.state() == QProcess::NotRunning)
      return;
    kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
    ASSERT_TRUE(m_program.waitForFinished(60000));
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program.exitCode(), 0) << Log();
  }

  // Opens a tool window through the keys of its menu entry; its id once drawn, 0 when it did not appear.
  // A key the program missed while still setting up is pressed again.
  WId OpenToolWindow(const QStringList& menu_keys, const QString& title)
  {
    for (int round = 0; round < 3; round++)
    {
      SendKeys(m_main_window, menu_keys);
      const WId window = WaitForVisibleWindow(title, 60000);
      if (window != 0)
        return PollFor([window]() { return IsPainted(Grab(window)); }, 60000) ? window : 0;
    }
    return 0;
  }

  std::string Log() const
  {
    return FileSystem::ReadFileToString(m_dir.File("program.log").c_str(), nullptr).value_or("");
  }

  TestSupport::TempDir m_dir;
  QProcess m_program;
  WId m_main_window = 0;
};

// Started paused, the debugger opened from the Debug menu: Step Into (F11) writes "Stepped to 0x..."
// into the empty status bar and the disassembly dock paints the PC row in its colour.
TEST_F(QtToolWindowsXvfb, DebuggerStepsTheMachineStartedPaused)
{
  ASSERT_NO_FATAL_FAILURE(StartProgram("qt_debugger_guest.bin", "StartPaused = true\nShowDebugMenu = true\n"));
  const WId debugger = OpenToolWindow({QStringLiteral("alt+d"), QStringLiteral("e")}, QStringLiteral("^CPU Debugger$"));
  ASSERT_NE(debugger, 0u) << Log();
  EXPECT_EQ(StatusTextPixels(Grab(debugger)), 0);

  // The step is taken once the window is enabled, that is once the machine has paused (its pause may
  // follow the window); a key pressed before is ignored, so it is pressed again until the message shows.
  bool stepped = false;
  for (int round = 0; round < 10 && !stepped; round++)
  {
    SendKeys(debugger, {QStringLiteral("F11")});
    stepped = PollFor([debugger]() { return StatusTextPixels(Grab(debugger)) > 30; }, 10000);
  }
  ASSERT_TRUE(stepped) << Log();

  QList<int> pc_lines;
  const QColor pc_background(100, 100, 0);
  EXPECT_TRUE(PollFor(
    [&]() {
      pc_lines = LinesOfColour(Grab(debugger), pc_background);
      return !pc_lines.isEmpty();
    },
    30000));
  // One row of the disassembly dock, in the window's upper half (the top dock area).
  const QImage image = Grab(debugger);
  ASSERT_FALSE(pc_lines.isEmpty());
  EXPECT_LT(pc_lines.back() - pc_lines.front(), 30);
  EXPECT_LT(pc_lines.back(), image.height() / 2);
}

// The scanner opened from the Tools menu on the running guest, a halfword search for any value from
// 0x10000 to 0x10010 started by keyboard: the guest's counter at 0x10000 changes, and its Value cell
// turns red.
TEST_F(QtToolWindowsXvfb, ScannerPaintsAValueTheGuestChangesRed)
{
  ASSERT_NO_FATAL_FAILURE(StartProgram("qt_scanner_guest.bin", ""));
  const WId scanner = OpenToolWindow({QStringLiteral("alt+t"), QStringLiteral("s")}, QStringLiteral("^Memory Scanner$"));
  ASSERT_NE(scanner, 0u) << Log();
  EXPECT_EQ(CountPixels(Grab(scanner), Grab(scanner).rect(), IsRedText), 0);

  // The focus starts in the results table; tab order: value, signedness, base, data size, operator, start
  // address, end address, preset range, New Search.
  SendKeys(scanner, {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                     QStringLiteral("Tab"), QStringLiteral("Home"), QStringLiteral("Tab"), QStringLiteral("ctrl+a")});
  TypeText(scanner, QStringLiteral("10000"));
  SendKeys(scanner, {QStringLiteral("Tab"), QStringLiteral("ctrl+a")});
  TypeText(scanner, QStringLiteral("10010"));
  SendKeys(scanner, {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});

  // The results table fills the window's top left.
  int red = 0;
  EXPECT_TRUE(PollFor(
    [&]() {
      const QImage image = Grab(scanner);
      red = CountPixels(image, QRect(0, 0, image.width() * 2 / 3, image.height() / 2), IsRedText);
      return red > 20;
    },
    60000))
    << red << "\n"
    << Log();
}

} // namespace
