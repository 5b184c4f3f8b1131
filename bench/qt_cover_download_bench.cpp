// The artwork download dialog fetching 200 covers from a local server, against a bare downloader
// fetching the same 200 files one after another in the same run ("ratio"). Beside them, the game
// list's download without the dialog and the bare fetches each stored through the atomic writer,
// which show where the dialog's time goes. Runs on Qt's offscreen platform.
#include "qt/coverdownloaddialog.h"

#include "core/arcade/game_list.h"
#include "core/arcade/game_list_private.h"
#include "core/emu_folders.h"
#include "core/host.h"

#include "common/file_system.h"
#include "common/http_downloader.h"
#include "common/memory_settings_interface.h"

#include "support/http_test_server.h"
#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int COVER_COUNT = 200;
// Only the size matters: 200 bodies of 16,384 bytes make 3,276,800 bytes per pass. The content is
// not a real image, although it is served as one.
const std::string COVER_BODY(16 * 1024, 'c');

double SecondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The dialog's whole download: start, every cover written, back to idle.
double TimeDialogDownload()
{
  // Each run starts with an empty covers folder, and emptying it happens before the clock starts.
  FileSystem::RecursiveDeleteDirectory(EmuFolders::Covers.c_str());
  FileSystem::CreateDirectory(EmuFolders::Covers.c_str(), false, nullptr);
  CoverDownloadDialog dialog(nullptr);
  // Found by object name, so these strings must match the names the dialog gives its widgets.
  QPushButton* start = dialog.findChild<QPushButton*>(QStringLiteral("start"));
  QLabel* status = dialog.findChild<QLabel*>(QStringLiteral("status"));
  const auto began = std::chrono::steady_clock::now();
  start->click();
  // Events have to run here for the dialog to make progress. The run ends only when the thread is
  // gone and the label shows exactly this text.
  while (dialog.downloadThread() || status->text() != QStringLiteral("Download complete."))
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  return SecondsSince(began);
}

// The game list's download alone, without the dialog or its thread: where the dialog's time goes.
double TimeArtworkDownload()
{
  FileSystem::RecursiveDeleteDirectory(EmuFolders::Covers.c_str());
  FileSystem::CreateDirectory(EmuFolders::Covers.c_str(), false, nullptr);
  const auto began = std::chrono::steady_clock::now();
  // Runs on the calling thread, so the time is complete when the call returns.
  GameList::DownloadArcadeArtwork(GameList::ArtworkType::Box3D, nullptr, {});
  return SecondsSince(began);
}

// The same files fetched one after another; with `write_folder` each is also stored through the
// atomic writer, as every cover must be.
double TimeBareDownloads(const std::vector<std::string>& urls, const std::string& write_folder = {})
{
  // An empty folder name means fetch only, with nothing written.
  if (!write_folder.empty())
  {
    FileSystem::RecursiveDeleteDirectory(write_folder.c_str());
    FileSystem::CreateDirectory(write_folder.c_str(), true, nullptr);
  }
  std::unique_ptr<HTTPDownloader> downloader = HTTPDownloader::Create("Vorlax/bench");
  const auto began = std::chrono::steady_clock::now();
  size_t received = 0;
  // Waiting inside the loop keeps one request in flight at a time. It also lets the callback
  // capture `i` and `received` by reference, as it has finished before `i` changes.
  for (size_t i = 0; i < urls.size(); i++)
  {
    downloader->CreateRequest(urls[i], [&](s32, const std::string&, HTTPDownloader::Request::Data data) {
      received += data.size();
      if (!write_folder.empty())
        FileSystem::WriteAtomicFile(fmt::format("{}/{}.png", write_folder, i), data.data(), data.size(), nullptr);
    });
    downloader->WaitForAllRequests();
  }
  const double seconds = SecondsSince(began);
  // One missing body would leave 3,260,416 bytes instead of 3,276,800, and the pass then returns
  // -1 in place of a time.
  return (received == urls.size() * COVER_BODY.size()) ? seconds : -1.0;
}

void BM_CoverDownloadAgainstDownloaderAlone(benchmark::State& state)
{
  TestSupport::TempDir dir;
  MemorySettingsInterface settings;
  Host::Internal::SetBaseSettingsLayer(&settings);
  // The covers folder is a process-wide setting, so it is put back at the end, before the
  // temporary folder goes away.
  const std::string saved_covers = EmuFolders::Covers;
  EmuFolders::Covers = dir.File("covers");

  // Every path gets the same successful answer, so the fetches differ only in their URLs.
  TestSupport::HTTPTestServer server([](int fd, const std::string&, const std::string&) {
    TestSupport::HTTPTestServer::Send(fd, TestSupport::HTTPTestServer::Response("200 OK", COVER_BODY, "image/png"));
  });
  // The URLs below add their own slash, so a trailing one here would double it.
  std::string base_url = server.URL("");
  if (base_url.ends_with('/'))
    base_url.pop_back();
  settings.SetStringValue("GameList", "ArtworkServerURL", base_url.c_str());

  std::vector<std::string> urls;
  {
    // The lock covers only the filling of the list and is released before any download starts.
    const auto lock = GameList::LockEntries();
    auto& entries = GameList::Internal::GetState().entries;
    entries.clear();
    for (int i = 0; i < COVER_COUNT; i++)
    {
      GameList::Entry entry;
      // Serials run from set000 to set199; number 7 is fetched from /box-3d/set007.png.
      entry.serial = fmt::format("set{:03}", i);
      entry.title = "Game " + entry.serial;
      entry.path = fmt::format("/roms/{}.zip", entry.serial);
      urls.push_back(fmt::format("{}/box-3d/{}.png", base_url, entry.serial));
      entries.push_back(std::move(entry));
    }
  }

  double dialog_seconds = 0.0;
  double bare_seconds = 0.0;
  double artwork_seconds = 0.0;
  double written_seconds = 0.0;
  for (auto _ : state)
  {
    // The order matters for the check after the loop. The dialog run empties the covers folder
    // first and the bare runs write elsewhere, so what remains there is the dialog's own output.
    artwork_seconds += TimeArtworkDownload();
    dialog_seconds += TimeDialogDownload();
    const double bare = TimeBareDownloads(urls);
    if (bare < 0.0)
    {
      state.SkipWithError("a bare download failed");
      break;
    }
    bare_seconds += bare;
    written_seconds += TimeBareDownloads(urls, dir.File("written"));
  }
  // The last cover, set199.png, stands for the whole set.
  const std::string last = fmt::format("{}/vorlax/box-3d/set{:03}.png", EmuFolders::Covers, COVER_COUNT - 1);
  if (!FileSystem::FileExists(last.c_str()))
    state.SkipWithError("the dialog did not write the covers");

  // Times are means per iteration, while the ratios divide the totals. Totals of 0.6 s and 0.3 s
  // over 3 runs give 200 ms, 100 ms and a ratio of 2.
  const double runs = static_cast<double>(state.iterations());
  state.counters["dialog_ms"] = dialog_seconds * 1000.0 / runs;
  state.counters["downloader_ms"] = bare_seconds * 1000.0 / runs;
  state.counters["game_list_ms"] = artwork_seconds * 1000.0 / runs;
  state.counters["downloader_and_write_ms"] = written_seconds * 1000.0 / runs;
  state.counters["ratio"] = dialog_seconds / bare_seconds;
  state.counters["ratio_to_written"] = dialog_seconds / written_seconds;

  {
    // The list is shared state, so the made-up games are removed under the same lock that guarded
    // adding them.
    const auto lock = GameList::LockEntries();
    GameList::Internal::GetState().entries.clear();
  }
  EmuFolders::Covers = saved_covers;
  Host::Internal::SetBaseSettingsLayer(nullptr);
}
// Real time is used because much of the work is waiting or happens on other threads, which this
// thread's CPU time would miss.
BENCHMARK(BM_CoverDownloadAgainstDownloaderAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
