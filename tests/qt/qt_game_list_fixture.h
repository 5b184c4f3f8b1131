// The desktop game list tests' world: resources, covers and icons folders in a temporary tree, a
// base settings file, the live list filled by the test, and a scripted refresh.
#pragma once

#include "qt_test_support.h"

#include "qt/gamelistmodel.h"
#include "qt/gamelistrefreshthread.h"
#include "qt/gamelistwidget.h"

#include "core/arcade/game_list_private.h"
#include "core/emu_folders.h"
#include "core/host.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/path.h"

#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QResource>
#include <QtCore/QThreadPool>
#include <QtGui/QIcon>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace GameListQtTest {

inline GameList::Entry MakeEntry(std::string path, std::string serial, std::string title)
{
  GameList::Entry entry;
  entry.path = std::move(path);
  entry.serial = std::move(serial);
  entry.title = std::move(title);
  return entry;
}

// Entries "/roms/<serial>.zip" titled as given.
inline std::vector<GameList::Entry> MakeEntries(std::initializer_list<std::pair<const char*, const char*>> games)
{
  std::vector<GameList::Entry> entries;
  for (const auto& [serial, title] : games)
    entries.push_back(MakeEntry(fmt::format("/roms/{}.zip", serial), serial, title));
  return entries;
}

inline void SetLiveEntries(std::vector<GameList::Entry> entries)
{
  const auto lock = GameList::LockEntries();
  GameList::Internal::GetState().entries = std::move(entries);
}

inline void AddLiveEntry(GameList::Entry entry)
{
  const auto lock = GameList::LockEntries();
  GameList::Internal::GetState().entries.push_back(std::move(entry));
}

inline std::vector<std::string> LivePaths()
{
  const auto lock = GameList::LockEntries();
  std::vector<std::string> paths;
  for (const GameList::Entry& entry : GameList::Internal::GetState().entries)
    paths.push_back(entry.path);
  return paths;
}

// A gate a worker thread waits at until the test opens it.
class Gate
{
public:
  void Open()
  {
    {
      std::unique_lock lock(m_mutex);
      m_open = true;
    }
    m_cv.notify_all();
  }
  // True when opened; false when `give_up` said so first (polled every millisecond).
  template<typename F>
  bool Wait(F give_up)
  {
    std::unique_lock lock(m_mutex);
    while (!m_open)
    {
      if (give_up())
        return false;
      m_cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    return true;
  }
  bool Wait()
  {
    return Wait([]() { return false; });
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
};

// What a scripted refresh does, step by step, on the refresh thread.
struct RefreshScript
{
  // Added to the live list one by one under the lock, each followed by a progress step.
  std::vector<GameList::Entry> entries;
  // Opened by the test; until then the refresh waits after adding its entries, or stops when
  // cancelled. Null: no waiting.
  std::shared_ptr<Gate> hold;
};

// Runs the scripts in order, one per refresh; records what each saw.
class ScriptedRefresh
{
public:
  void Add(RefreshScript script)
  {
    std::unique_lock lock(m_mutex);
    m_scripts.push_back(std::move(script));
  }

  GameListRefreshThread::RefreshFunction Function()
  {
    return [this](bool invalidate_cache, bool only_cached, ProgressCallback* progress) {
      Run(invalidate_cache, only_cached, progress);
    };
  }

  void Log(std::string line)
  {
    std::unique_lock lock(m_mutex);
    m_log.push_back(std::move(line));
  }

  std::vector<std::string> GetLog()
  {
    std::unique_lock lock(m_mutex);
    return m_log;
  }

  int GetCalls() const { return m_calls.load(); }

private:
  void Run(bool invalidate_cache, bool, ProgressCallback* progress)
  {
    const int number = ++m_calls;
    RefreshScript script;
    {
      std::unique_lock lock(m_mutex);
      if (static_cast<size_t>(number) <= m_scripts.size())
        script = m_scripts[static_cast<size_t>(number) - 1];
    }
    Log(fmt::format("start {}{}", number, invalidate_cache ? " invalidated" : ""));
    // As the real refresh, it rebuilds the list from nothing.
    SetLiveEntries({});

    progress->SetProgressRange(static_cast<u32>(script.entries.size() + 1));
    progress->SetStatusText("Scanning");
    for (size_t i = 0; i < script.entries.size(); i++)
    {
      if (progress->IsCancelled())
        break;
      AddLiveEntry(script.entries[i]);
      progress->SetProgressValue(static_cast<u32>(i + 1));
    }
    if (script.hold && !script.hold->Wait([progress]() { return progress->IsCancelled(); }))
      Log(fmt::format("cancelled {}", number));
    Log(fmt::format("end {}", number));
  }

  std::mutex m_mutex;
  std::vector<RefreshScript> m_scripts;
  std::vector<std::string> m_log;
  std::atomic<int> m_calls{0};
};

class GameListQtFixture : public testing::Test
{
protected:
  void SetUp() override
  {
    static const bool registered = QResource::registerResource(QStringLiteral(VORLAX_QT_RCC_PATH));
    ASSERT_TRUE(registered);
    QIcon::setThemeName(QStringLiteral("black"));

    m_saved_folders = {EmuFolders::Resources, EmuFolders::Covers, EmuFolders::GameIcons, EmuFolders::DataRoot,
                       EmuFolders::Cache};
    EmuFolders::Resources = MakeFolder("resources");
    EmuFolders::Covers = MakeFolder("covers");
    EmuFolders::GameIcons = MakeFolder("icons");
    EmuFolders::DataRoot = MakeFolder("data");
    EmuFolders::Cache = MakeFolder("cache");
    m_settings = std::make_unique<INISettingsInterface>(m_root.File("settings.ini"));
    Host::Internal::SetBaseSettingsLayer(m_settings.get());
    GameList::Internal::ResetForTest();
    GameListRefreshThread::SetRefreshFunction(m_refresh.Function());
  }

  void TearDown() override
  {
    m_widget.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    GameListModel::SetArtworkLookup({});
    GameListRefreshThread::SetRefreshFunction({});
    GameList::Internal::ResetForTest();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Resources = m_saved_folders[0];
    EmuFolders::Covers = m_saved_folders[1];
    EmuFolders::GameIcons = m_saved_folders[2];
    EmuFolders::DataRoot = m_saved_folders[3];
    EmuFolders::Cache = m_saved_folders[4];
  }

  std::string MakeFolder(const std::string& relative)
  {
    const std::string path = m_root.File(relative);
    FileSystem::CreateDirectory(path.c_str(), true, nullptr);
    return path;
  }

  // An image of one colour written to the tree; its folder is created.
  std::string WriteImage(const std::string& relative, int width, int height, QColor colour)
  {
    const std::string path = m_root.File(relative);
    FileSystem::CreateDirectory(std::string(Path::GetDirectory(path)).c_str(), true, nullptr);
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
    return path;
  }

  void WritePlaceholder(QColor colour = QColor(20, 30, 90))
  {
    WriteImage("resources/images/cover-placeholder.png", 64, 64, colour);
  }

  template<typename T>
  void SetSetting(const char* section, const char* key, const T& value)
  {
    const auto lock = Host::GetSettingsLock();
    if constexpr (std::is_same_v<T, bool>)
      m_settings->SetBoolValue(section, key, value);
    else if constexpr (std::is_same_v<T, float>)
      m_settings->SetFloatValue(section, key, value);
    else
      m_settings->SetStringValue(section, key, value);
  }

  std::string GetSetting(const char* section, const char* key)
  {
    const auto lock = Host::GetSettingsLock();
    return m_settings->GetStringValue(section, key, "<none>");
  }

  GameListWidget& Widget()
  {
    if (!m_widget)
    {
      m_widget = std::make_unique<GameListWidget>();
      m_widget->initialize();
    }
    return *m_widget;
  }

  void RecreateWidget()
  {
    m_widget.reset();
    Widget();
  }

  // Waits for the running refresh to deliver its completion.
  bool WaitForRefresh()
  {
    return WaitFor([this]() { return !m_widget->hasRefreshThread(); });
  }

  TestSupport::TempDir m_root;
  std::unique_ptr<INISettingsInterface> m_settings;
  ScriptedRefresh m_refresh;
  DialogQueue m_dialogs;
  std::unique_ptr<GameListWidget> m_widget;

private:
  std::array<std::string, 5> m_saved_folders;
};

} // namespace GameListQtTest
