// The fullscreen interface started from the main window on a real X server (Xvfb): the emulation
// thread makes its graphics device on the render window the main window hands out, its idle loop
// draws the interface into the display (first the landing page), and stopping it releases the
// device again.
// Mesa's drivers keep allocations until exit, so this runs without leak checks.
#include "qt_fill_machine.h"
#include "qt_test_support.h"

#include "qt/displaywidget.h"
#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"

#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/host.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "support/host_notifications.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "util/gpu_device.h"
#include "util/imgui_fullscreen.h"

#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

namespace {

bool IsNear(const QColor& shown, const QColor& expected, int tolerance = 8)
{
  return std::abs(shown.red() - expected.red()) <= tolerance && std::abs(shown.green() - expected.green()) <= tolerance &&
         std::abs(shown.blue() - expected.blue()) <= tolerance;
}

int CountNear(const QImage& image, const QRect& area, const QColor& expected, bool near = true)
{
  int count = 0;
  const QRect clipped = area.intersected(image.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); y++)
  {
    for (int x = clipped.left(); x <= clipped.right(); x++)
      count += (IsNear(image.pixelColor(x, y), expected) == near) ? 1 : 0;
  }
  return count;
}

QColor ToQColor(const ImVec4& c)
{
  return QColor::fromRgbF(c.x, c.y, c.z);
}

// The landing page in a grab of the display: each tile's picture shows a colour of its drawing, and
// the heading bar holds the program's name.
bool ShowsLandingPage(const QImage& image)
{
  if (image.isNull())
    return false;
  const float w = static_cast<float>(image.width()), h = static_cast<float>(image.height());
  const float scale = (w / h > 1280.0f / 720.0f) ? h / 720.0f : w / 1280.0f;
  const auto ls = [scale](float v) { return std::ceil(v * scale); };
  const float heading = ls(2.0f) + 2.0f * ls(10.0f) + ls(26.0f);
  const float menu_height = h - heading - ls(36.0f);
  const float pitch = ls(250.0f) + ls(30.0f);
  const float row_left = (w - (pitch * 4.0f - ls(30.0f))) * 0.5f;
  const float picture_top = heading + (menu_height - ls(320.0f)) * 0.5f + ls(30.0f);
  const float picture = ls(150.0f);

  // A colour that fills much of each drawing: the red set box, the green play mark, the gear, the door.
  const std::array<QColor, 4> marks = {QColor(0xeb, 0x57, 0x57), QColor(0x27, 0xae, 0x60), QColor(0x8a, 0x96, 0xa3),
                                       QColor(0xa0, 0x64, 0x3c)};
  for (int i = 0; i < 4; i++)
  {
    const float left = row_left + pitch * static_cast<float>(i) + ls(30.0f) + (ls(250.0f) - 2.0f * ls(30.0f) - picture) * 0.5f;
    const QRect area(static_cast<int>(left), static_cast<int>(picture_top), static_cast<int>(picture),
                     static_cast<int>(picture));
    if (CountNear(image, area, marks[i]) < area.width() * area.height() / 20)
      return false;
  }

  // The name's glyphs stand out of the heading's colour, right of the icon.
  const QRect name(static_cast<int>(ls(56.0f)), static_cast<int>(ls(10.0f)), static_cast<int>(ls(100.0f)),
                   static_cast<int>(ls(26.0f)));
  const QColor primary = ToQColor(ImGuiFullscreen::ColorPrimary);
  return CountNear(image, QRect(0, 0, image.width(), static_cast<int>(heading) - 1), primary) >
           image.width() * static_cast<int>(heading) / 2 &&
         CountNear(image, name, primary, false) > name.width() * name.height() / 20;
}

TEST(QtFullscreenUI, StartMakesADeviceAndStopReleasesIt)
{
  TestSupport::TempDir bios_folder;
  TestSupport::TempDir data_folder;
  EmuFolders::DataRoot = data_folder.Path();
  EmuFolders::SaveStates = data_folder.File("savestates");
  EmuFolders::Covers = data_folder.File("covers");
  MemorySettingsInterface settings;
  Error error;
  ASSERT_TRUE(StartFillMachineProcess(bios_folder, settings, &error)) << error.GetDescription();

  EmuThread::start(false);
  TestSupport::SetRenderWindowProvider(
    [](bool recreate_window) { return g_emu_thread->acquireRenderWindow(recreate_window); });
  TestSupport::SetCanCreateRenderWindow(true);
  TestSupport::SetHostNotificationHandler(&ForwardHostNotificationToEmuThread);
  {
    MainWindow window;
    window.resize(480, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy changes(g_emu_thread, &EmuThread::fullscreenUIStateChange);

    g_emu_thread->startFullscreenUI();
    ASSERT_TRUE(WaitFor([&]() { return changes.count() > 0; }));
    EXPECT_TRUE(changes.takeFirst().at(0).toBool());
    EXPECT_TRUE(FullscreenUI::IsInitialized());
    EXPECT_TRUE(g_emu_thread->isFullscreenUIRequested());
    EXPECT_NE(g_gpu_device, nullptr);

    // The Big Picture action opens on the landing page.
    ASSERT_TRUE(WaitFor([&]() { return window.displayWidget() != nullptr; }));
    EXPECT_TRUE(WaitFor([&]() {
      DisplayWidget* display = window.displayWidget();
      return ShowsLandingPage(display->screen()->grabWindow(display->winId()).toImage());
    }));

    // The idle loop draws the interface into the display: the settings window's background fills it.
    g_emu_thread->runOnEmuThread([]() { FullscreenUI::SwitchToSettings(); });
    ASSERT_TRUE(WaitFor([&]() { return window.displayWidget() != nullptr; }));
    const ImVec4& background = ImGuiFullscreen::ColorBackground;
    const QColor expected = QColor::fromRgbF(background.x, background.y, background.z);
    EXPECT_TRUE(WaitFor([&]() {
      DisplayWidget* display = window.displayWidget();
      const QImage image = display->screen()->grabWindow(display->winId()).toImage();
      if (image.isNull())
        return false;
      const QColor shown(image.pixel(image.width() / 2, image.height() / 2));
      return std::abs(shown.red() - expected.red()) <= 8 && std::abs(shown.green() - expected.green()) <= 8 &&
             std::abs(shown.blue() - expected.blue()) <= 8;
    }));

    // From the UI thread the call returns once the device is gone.
    g_emu_thread->stopFullscreenUI();
    EXPECT_EQ(g_gpu_device, nullptr);
    ASSERT_TRUE(WaitFor([&]() { return changes.count() > 0; }));
    EXPECT_FALSE(changes.takeFirst().at(0).toBool());
    EXPECT_FALSE(FullscreenUI::IsInitialized());

    EmuThread::stop();
    QMetaObject::invokeMethod(&window, "releaseRenderWindow", Qt::DirectConnection);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  StopFillMachineProcess();
  EmuFolders::DataRoot.clear();
  EmuFolders::SaveStates.clear();
  EmuFolders::Covers.clear();
}

} // namespace
