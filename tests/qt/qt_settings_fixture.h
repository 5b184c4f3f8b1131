// A temp base settings file as the base layer and a game settings file beside it, for the
// settings binder, window and page tests.
#pragma once

#include "core/emu_folders.h"
#include "core/host.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"

#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

class SettingsFixture : public testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_data_root = EmuFolders::DataRoot;
    m_saved_game_settings = EmuFolders::GameSettings;
    EmuFolders::DataRoot = m_dir.File("data");
    EmuFolders::GameSettings = m_dir.File("data/gamesettings");
    ASSERT_TRUE(FileSystem::CreateDirectory(EmuFolders::GameSettings.c_str(), true, nullptr));
    m_base = std::make_unique<INISettingsInterface>(BasePath());
    Host::Internal::SetBaseSettingsLayer(m_base.get());
  }

  void TearDown() override
  {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Host::Internal::SetBaseSettingsLayer(nullptr);
    m_game.reset();
    m_base.reset();
    EmuFolders::DataRoot = m_saved_data_root;
    EmuFolders::GameSettings = m_saved_game_settings;
  }

  std::string BasePath() const { return m_dir.File("settings.ini"); }
  std::string GamePath() const { return EmuFolders::GameSettings + "/GAME.ini"; }

  // The game's interface over GamePath(), loaded from `text` when given.
  INISettingsInterface* Game(const char* text = nullptr)
  {
    if (text)
    {
      EXPECT_TRUE(FileSystem::WriteStringToFile(GamePath().c_str(), text, nullptr));
    }
    m_game = std::make_unique<INISettingsInterface>(GamePath());
    if (text)
    {
      EXPECT_TRUE(m_game->Load());
    }
    return m_game.get();
  }

  // The raw text of a key as a file holds it now; no value when the key or the file is missing.
  static std::optional<std::string> FileValue(const std::string& path, const char* section, const char* key)
  {
    if (!FileSystem::FileExists(path.c_str()))
      return std::nullopt;
    INISettingsInterface ini(path);
    if (!ini.Load())
      return std::nullopt;
    return ini.GetOptionalStringValue(section, key);
  }

  std::optional<std::string> BaseValue(const char* section, const char* key) const
  {
    return m_base->GetOptionalStringValue(section, key);
  }

  TestSupport::TempDir m_dir;
  std::unique_ptr<INISettingsInterface> m_base;
  std::unique_ptr<INISettingsInterface> m_game;
  std::string m_saved_data_root;
  std::string m_saved_game_settings;
};
