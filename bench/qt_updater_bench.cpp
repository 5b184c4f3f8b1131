// The update dialog's download of a signed 50 MiB archive (download, signature check, writing and
// extraction of the updater) against a bare downloader fetching the same file. Offscreen; one run.
#include "qt/autoupdaterdialog.h"
#include "qt/autoupdaterdialog_p.h"
#include "qt/buildinfo.h"

#include "core/emu_folders.h"
#include "core/host.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/http_downloader.h"
#include "common/memory_settings_interface.h"
#include "support/ed25519_key.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QPushButton>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <minizip/zip.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t ARCHIVE_SIZE = 50 * 1024 * 1024;
// Room for the zip headers around the member: 52,428,800 - 1024 leaves 52,427,776 bytes of data,
// so the finished file stays close to 50 MiB.
constexpr size_t ZIP_OVERHEAD = 1024;

// An archive of about 50 MiB: one stored member "updater.exe" of random bytes.
std::string MakeArchive(const std::string& path)
{
  std::vector<u8> member(ARCHIVE_SIZE - ZIP_OVERHEAD);
  // A fixed seed gives the same member bytes on every run.
  std::mt19937 random(145);
  for (u8& byte : member)
    byte = static_cast<u8>(random());

  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  zip_fileinfo info = {};
  // Method 0 and level 0 store the bytes without deflating them, so the download is as large as
  // the member. The last argument turns on the zip64 format.
  zipOpenNewFileInZip64(zf, "updater.exe", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1);
  zipWriteInFileInZip(zf, member.data(), static_cast<unsigned>(member.size()));
  zipCloseFileInZip(zf);
  zipClose(zf, nullptr);
  // The file is read back because the server sends it from memory and the signature is made over
  // exactly these bytes. A failed read gives an empty string.
  return FileSystem::ReadFileToString(path.c_str(), nullptr).value_or(std::string());
}

void BM_SignedUpdateAgainstBareDownload(benchmark::State& state)
{
  const TestSupport::TempDir folder;
  const TestSupport::Ed25519Key key;
  const std::string archive = MakeArchive(folder.File("source.zip"));
  const std::vector<u8> signature =
    key.SignDigestOf(std::span(reinterpret_cast<const u8*>(archive.data()), archive.size()));

  std::string release;
  // The handler captures by reference. It needs the release text, which in turn needs the server's
  // URLs, so the string is declared first and filled in once the server exists, before a request
  // is made.
  TestSupport::HTTPTestServer server([&](int fd, const std::string& path, const std::string&) {
    using Server = TestSupport::HTTPTestServer;
    // The paths under /repo answer the release queries, as the service URL set below ends in
    // /repo. The other two deliver the archive and its signature, and an unknown path gets a 404.
    if (path == "/repo/tags")
      Server::Send(fd, Server::Response("200 OK", R"([{"name":"dev","commit":{"sha":"feedface"}}])"));
    else if (path == "/repo/releases/tags/dev")
      Server::Send(fd, Server::Response("200 OK", release));
    else if (path == "/update.zip")
      Server::Send(fd, Server::Response("200 OK", archive, "application/zip"));
    else if (path == "/update.zip.sig")
      Server::Send(fd, Server::Response("200 OK", std::string_view(reinterpret_cast<const char*>(signature.data()),
                                                                   signature.size())));
    else
      Server::Send(fd, Server::Response("404 Not Found", "no"));
  });
  // Doubled braces are fmt's escape for literal JSON braces. The signature's size is the fixed 64
  // bytes of Ed25519.
  release = fmt::format(R"({{"assets":[{{"name":"vorlax-linux-x64-release.zip","browser_download_url":"{}","size":{}}},)"
                        R"({{"name":"vorlax-linux-x64-release.zip.sig","browser_download_url":"{}","size":64}}]}})",
                        server.URL("/update.zip"), archive.size(), server.URL("/update.zip.sig"));

  MemorySettingsInterface settings;
  // The global layer points at this local object, so it must be cleared before the function
  // returns.
  Host::Internal::SetBaseSettingsLayer(&settings);
  EmuFolders::AppRoot = folder.Path();
  EmuFolders::DataRoot = folder.Path();
  AutoUpdaterTesting::SetReleaseServiceURL(server.URL("/repo"));
  AutoUpdaterTesting::SetPublicKey(key.PublicKeyHex());
  bool started = false;
  // Stands in for launching the updater: it records the call and reports success, so no program is
  // started.
  AutoUpdaterTesting::SetStarter([&started](const std::string&, const std::vector<std::string>&, const std::string&,
                                            Error*) { return started = true; });

  double update_seconds = 0.0;
  double bare_seconds = 0.0;
  for (auto _ : state)
  {
    // The dialog: from the click on "Download and Install..." until the updater would start.
    AutoUpdaterDialog dialog(nullptr);
    // The timer's callback runs from whichever event loop is active, so it can press the button
    // even while a modal dialog keeps the caller blocked.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (!dialog.isVisible())
        return;
      // Stopped before the click, since a click handler that processes events would otherwise let
      // the timer fire again and press the button twice.
      watcher.stop();
      QElapsedTimer timer;
      timer.start();
      // click() returns only after the directly connected slots have run, so the timer spans the
      // work done inside them. The button is looked up by object name and has to exist.
      dialog.findChild<QPushButton*>(QStringLiteral("downloadAndInstall"))->click();
      update_seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
      if (dialog.isVisible())
        dialog.done(1);
    });
    watcher.start(5);
    dialog.queueUpdateCheck(false);
    // The second condition covers a dialog that was shown, clicked and closed within one
    // processEvents call: it is hidden again, but its time is set.
    while (!dialog.isVisible() && update_seconds == 0.0)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Delivers queued slot calls still waiting for the dialog, so that they don't fall into the
    // bare download's time.
    QCoreApplication::sendPostedEvents(&dialog, QEvent::MetaCall);

    // The same file through the downloader alone.
    std::unique_ptr<HTTPDownloader> downloader = HTTPDownloader::Create("Vorlax/bench");
    size_t received = 0;
    QElapsedTimer timer;
    // Started after the downloader is created, so only the request and the wait for it are
    // measured.
    timer.start();
    downloader->CreateRequest(server.URL("/update.zip"),
                              [&received](s32, const std::string&, std::vector<u8> data) { received = data.size(); });
    downloader->WaitForAllRequests();
    bare_seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    // The starter flag shows that the update got as far as launching, and the byte count rules out
    // a truncated or failed bare download.
    if (!started || received != archive.size())
    {
      state.SkipWithError("the update or the bare download failed");
      break;
    }
  }

  state.counters["update_ms"] = update_seconds * 1000.0;
  state.counters["bare_ms"] = bare_seconds * 1000.0;
  state.counters["ratio"] = (bare_seconds > 0.0) ? update_seconds / bare_seconds : 0.0;

  // These globals refer to locals, such as the flag captured by the starter, and are reset before
  // those go out of scope.
  AutoUpdaterTesting::SetStarter({});
  AutoUpdaterTesting::SetPublicKey(std::nullopt);
  AutoUpdaterTesting::SetReleaseServiceURL(std::nullopt);
  Host::Internal::SetBaseSettingsLayer(nullptr);
}
// The body relies on a single iteration: the elapsed time and the starter flag are not cleared
// between passes. Real time is used because a download is largely waiting, which CPU time would
// miss.
BENCHMARK(BM_SignedUpdateAgainstBareDownload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
