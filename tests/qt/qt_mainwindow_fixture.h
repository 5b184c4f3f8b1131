// A main window over an in-memory base settings layer, for the main-window tests.
#pragma once

#include "qt/mainwindow.h"

#include "core/host.h"

#include "common/memory_settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QResource>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <memory>

// The window is built on the first call to Window(), Action() or Menu(), so a test can fill
// m_settings beforehand and have the values in place when the constructor runs.
class MainWindowFixture : public testing::Test
{
protected:
  void SetUp() override
  {
    // Being static, this registers the resource once per process; later tests reuse the stored
    // result.
    static const bool registered = QResource::registerResource(QStringLiteral(VORLAX_QT_RCC_PATH));
    ASSERT_TRUE(registered);
    QIcon::setThemeName(QStringLiteral("black"));
    Host::Internal::SetBaseSettingsLayer(&m_settings);
  }

  void TearDown() override
  {
    m_window.reset();
    // Deferred deletes are not run by plain event processing outside a loop, so they are delivered
    // here, while the settings layer is still set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window's view of the machine is shared by every window of the process.
    MainWindow::s_machine_exists = false;
    MainWindow::s_machine_paused = false;
    MainWindow::s_current_game_path.clear();
    MainWindow::s_current_game_serial.clear();
    MainWindow::s_current_game_title.clear();
    MainWindow::s_current_game_icon = QIcon();
    // The layer points at a member of this fixture, so it is withdrawn before that member dies.
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

  MainWindow& Window()
  {
    if (!m_window)
      m_window = std::make_unique<MainWindow>();
    return *m_window;
  }

  // Null if no child has that object name.
  QAction* Action(const char* name) { return Window().findChild<QAction*>(QString::fromLatin1(name)); }
  QMenu* Menu(const char* name) { return Window().findChild<QMenu*>(QString::fromLatin1(name)); }

  MemorySettingsInterface m_settings;
  std::unique_ptr<MainWindow> m_window;
};
