// The settings window over a temp base file, a game-settings folder and a synthetic arcade
// database: "linkgame" supports system link and has a control layout per port, "plaingame" has
// neither; any other name is a file the database does not know.
#pragma once

#include "qt/settingswindow.h"
#include "qt_settings_fixture.h"

#include "../core/arcade/arcade_test_util.h"

#include "core/arcade/arcade_input_private.h"

// The window's graphics page lists the capture codecs, which loads FFmpeg.
#include "support/leak_check_before_unload.h"

#include <QtCore/QResource>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>

#include <vector>

// The child of that name, with a failure when there is none.
template<typename T>
T* Child(const QObject* parent, const char* name)
{
  T* child = parent->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

class SettingsWindowFixture : public SettingsFixture
{
protected:
  void SetUp() override
  {
    static const bool registered = QResource::registerResource(QStringLiteral(VORLAX_QT_RCC_PATH));
    ASSERT_TRUE(registered);
    SettingsFixture::SetUp();
    m_saved_input_profiles = EmuFolders::InputProfiles;
    EmuFolders::InputProfiles = m_dir.File("data/inputprofiles");
    ASSERT_TRUE(FileSystem::CreateDirectory(EmuFolders::InputProfiles.c_str(), true, nullptr));
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    const std::string layouts =
      "controlLayouts:\n"
      "  gun: {displayName: G, controllerType: lightgun, bindings: [{key: Trigger, displayName: T}]}\n"
      "  fourway: {displayName: F, controllerType: arcade, joystickMode: four_way, bindings: [{key: Up, "
      "displayName: U}]}\n";
    const std::string games =
      "  linkgame: {" + ArcadeTest::GameFields() +
      ", supportsSystemLink: true, controls: {ports: [{type: lightgun, layout: gun}, {type: arcade, joystick: "
      "four_way, layout: fourway}]}}\n"
      "  plaingame: {" +
      ArcadeTest::GameFields() + "}\n";
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeDocument(games, layouts)));
  }

  void TearDown() override
  {
    SettingsWindow::closeGamePropertiesDialogs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    EmuFolders::InputProfiles = m_saved_input_profiles;
    SettingsFixture::TearDown();
  }

  static std::string GameFile(const char* set_name) { return EmuFolders::GameSettings + "/" + set_name + ".ini"; }

  static std::vector<SettingsWindow*> GameWindows()
  {
    std::vector<SettingsWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
      SettingsWindow* window = qobject_cast<SettingsWindow*>(widget);
      if (window && window->editsGameSettings())
        windows.push_back(window);
    }
    return windows;
  }

  static SettingsWindow* OpenGame(const char* set_name, const char* path = "/roms/x.zip")
  {
    SettingsWindow::openGamePropertiesDialog(path, set_name);
    const std::vector<SettingsWindow*> windows = GameWindows();
    return windows.empty() ? nullptr : windows.back();
  }

  static QStringList Titles(const SettingsWindow* window)
  {
    QStringList titles;
    for (int row = 0; row < window->categoryList()->count(); row++)
      titles.push_back(window->categoryList()->item(row)->text());
    return titles;
  }

  ArcadeTest::DatabaseFixture m_db;
  std::string m_saved_input_profiles;
};
