/*
 * Fetches a URL into memory behind a modal progress dialog and can then store the result on disk,
 * either as it came or as one member taken out of a zip. DownloadFile does the transfer;
 * DownloadFileToPath writes the bytes, and DownloadFileFromZip opens them as an in-memory archive
 * whose member ExtractCurrentMember copies out. Both write through an atomic file, so the target
 * changes at the commit. Failures are shown to the user where they happen and come back as false,
 * while a cancelled transfer passes without a message.
 */
#include "qt/memoryzip.h"
#include "qt/qtdialogs.h"
#include "qt/qthost.h"
#include "qt/qtprogresscallback.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/http_downloader.h"
#include "common/log.h"

#include <QtCore/QCoreApplication>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

LOG_CHANNEL(QtHost);

namespace {

constexpr const char* PROGRAM_NAME = "Vorlax";
constexpr const char* PLATFORM_NAME = "Linux";
constexpr const char* ARCHITECTURE_NAME = "x64";

// Members are found whatever their letter case (minizip's 0 would compare case-sensitively here).
constexpr int ZIP_CASE_INSENSITIVE = 2;
constexpr size_t ZIP_COPY_BLOCK_SIZE = 4096;

// Free functions have no class context for translation, so the texts are looked up under the fixed
// context "QtHost".
QString tr(const char* text)
{
  return QCoreApplication::translate("QtHost", text);
}

void ShowError(QWidget* parent, const QString& message)
{
  QtDialogs::Critical(parent, tr("Error"), message);
}

// Creates the folder part of `path` when it is missing; true when it exists afterwards.
bool CreateParentDirectory(const char* path, Error* error)
{
  // Only the part before the last slash is a folder: "/a/b.bin" needs "/a". A bare "b.bin" or a
  // file in the root, "/b.bin", has nothing to create and counts as success.
  const char* slash = std::strrchr(path, '/');
  if (!slash || slash == path)
    return true;

  const std::string directory(path, static_cast<size_t>(slash - path));
  return FileSystem::DirectoryExists(directory.c_str()) ||
         FileSystem::CreateDirectory(directory.c_str(), true, error);
}

// Copies the open member into the file; false after telling the user what failed. The file is
// replaced only when the whole member arrived.
bool ExtractCurrentMember(QWidget* parent, unzFile zf, const char* zip_filename, const char* output_path)
{
  Error error;
  if (!CreateParentDirectory(output_path, nullptr))
  {
    ShowError(parent, tr("Failed to open '%1': %2.").arg(QString::fromUtf8(output_path)).arg(QString()));
    return false;
  }

  FileSystem::AtomicFile output = FileSystem::CreateAtomicFile(output_path, "wb", &error);
  if (!output)
  {
    ShowError(parent, tr("Failed to open '%1': %2.")
                        .arg(QString::fromUtf8(output_path))
                        .arg(QString::fromStdString(error.GetDescription())));
    return false;
  }

  // The member passes through in blocks, so its size needs no matching allocation: 10,000 bytes
  // arrive as 4096, 4096 and 1808, then a read of 0 ends the loop. A negative result is a read or
  // decompression error, not an end.
  u8 buffer[ZIP_COPY_BLOCK_SIZE];
  for (;;)
  {
    const int size = unzReadCurrentFile(zf, buffer, sizeof(buffer));
    if (size < 0)
    {
      ShowError(parent, tr("Failed to read '%1' from zip.").arg(QString::fromUtf8(zip_filename)));
      FileSystem::DiscardAtomicFile(output);
      return false;
    }
    if (size == 0)
      break;

    if (std::fwrite(buffer, 1, static_cast<size_t>(size), output.get()) != static_cast<size_t>(size))
    {
      ShowError(parent, tr("Failed to write to '%1'.").arg(QString::fromUtf8(output_path)));
      FileSystem::DiscardAtomicFile(output);
      return false;
    }
  }

  // The commit can still fail after each write succeeded, so its result decides the return value.
  if (!FileSystem::CommitAtomicFile(output, &error))
  {
    ShowError(parent, tr("Failed to write to '%1'.").arg(QString::fromUtf8(output_path)));
    return false;
  }
  return true;
}

} // namespace

std::string QtHost::GetHTTPUserAgent()
{
  return fmt::format("{}/{} ({} {})", PROGRAM_NAME, VORLAX_VERSION, PLATFORM_NAME, ARCHITECTURE_NAME);
}

// Returns true with `data` filled, false after an error box was shown, or no value when the user
// cancelled. `data` is left untouched unless the result is true.
std::optional<bool> QtHost::DownloadFile(QWidget* parent, const QString& title, std::string url, std::vector<u8>* data)
{
  std::unique_ptr<HTTPDownloader> downloader = HTTPDownloader::Create(GetHTTPUserAgent());
  if (!downloader)
  {
    ShowError(parent, tr("Failed to create HTTPDownloader."));
    return false;
  }

  std::optional<bool> result;
  {
    // The label shows what follows the last slash, so "files/pack.zip" gives "pack.zip". The name
    // is a view into `url`, so the label has to be set before the string is moved into the request
    // below.
    const size_t slash = url.rfind('/');
    const std::string_view name =
      (slash == std::string::npos) ? std::string_view(url) : std::string_view(url).substr(slash + 1);

    QtModalProgressCallback progress(parent, 0.0f);
    QProgressDialog& dialog = progress.GetDialog();
    dialog.setLabelText(tr("Downloading %1...").arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
    dialog.setWindowTitle(title);
    dialog.setWindowIcon(GetAppIcon());
    progress.SetCancellable(true);

    // The callback writes to `result` and `data` by reference and the request keeps a pointer to
    // `progress`. The loop below therefore has to run until no request is left, before this block
    // may end.
    downloader->CreateRequest(
      std::move(url),
      [parent, data, &result](s32 status_code, const std::string&, HTTPDownloader::Request::Data received) {
        if (status_code == HTTPDownloader::STATUS_CANCELLED)
          return;

        // Only status 200 with a non-empty body succeeds. A 204 or a 206 is reported with its
        // code, and an empty 200 gets its own message, since the code would not explain it.
        if (status_code == 200 && !received.empty())
        {
          *data = std::move(received);
          result = true;
          return;
        }

        ShowError(parent, (status_code == 200) ?
                            tr("Download failed: Data is empty.") :
                            tr("Download failed with HTTP status code %1.").arg(status_code));
        result = false;
      },
      &progress);

    for (;;)
    {
      // Events are handled first, without the lock, so the dialog repaints and its cancel button
      // works. The lock is taken anew in each pass and covers just the polling and the check for
      // remaining requests.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::unique_lock lock = downloader->GetLock();
      downloader->LockedPollRequests(lock);
      if (!downloader->HasAnyRequests())
        break;
    }
  }

  downloader.reset();
  return result;
}

bool QtHost::DownloadFileToPath(QWidget* parent, const QString& title, std::string url, const char* path)
{
  INFO_LOG("Download from {}, saving to {}.", HTTPDownloader::GetURLForLog(url), path);

  std::vector<u8> data;
  const std::optional<bool> downloaded = DownloadFile(parent, title, std::move(url), &data);
  // A missing value, meaning cancelled, is folded into false here. No message is needed:
  // DownloadFile has already reported a real failure.
  if (!downloaded.value_or(false) || data.empty())
    return false;

  // The target is replaced only by the whole download: a short write leaves no file behind and
  // an existing file as it was.
  bool written = CreateParentDirectory(path, nullptr);
  if (written)
  {
    FileSystem::AtomicFile file = FileSystem::CreateAtomicFile(path, "wb", nullptr);
    // The order of the conditions matters: nothing is written without an open file, and nothing is
    // committed after a short write. If 600 of 1000 bytes go out, the comparison fails and the
    // commit is skipped.
    written = file && std::fwrite(data.data(), 1, data.size(), file.get()) == data.size() &&
              FileSystem::CommitAtomicFile(file, nullptr);
  }

  if (!written)
  {
    ShowError(parent, tr("Failed to write '%1'.").arg(QString::fromUtf8(path)));
    return false;
  }
  return true;
}

bool QtHost::DownloadFileFromZip(QWidget* parent, const QString& title, std::string url, const char* zip_filename,
                                 const char* output_path)
{
  INFO_LOG("Download {} from {}, saving to {}.", zip_filename, HTTPDownloader::GetURLForLog(url), output_path);

  std::vector<u8> data;
  if (!DownloadFile(parent, title, std::move(url), &data).value_or(false) || data.empty())
    return false;

  // The stream points at `data` and starts at offset 0, and the archive reads through the stream.
  // Declared in this order, the handle is destroyed first and the bytes last, so keep the order.
  MemoryZipStream stream = {&data, 0};
  const ZipHandle zf = OpenMemoryZip(&stream);
  if (!zf)
  {
    ShowError(parent, tr("Failed to open downloaded zip file."));
    return false;
  }

  // Locating makes the member current and opening then acts on the current member, so the two
  // calls cannot be swapped. Either failure gives the same message, and no member is open on that
  // path.
  if (unzLocateFile(zf.get(), zip_filename, ZIP_CASE_INSENSITIVE) != UNZ_OK || unzOpenCurrentFile(zf.get()) != UNZ_OK)
  {
    ShowError(parent, tr("Failed to locate '%1' in zip.").arg(QString::fromUtf8(zip_filename)));
    return false;
  }

  const bool extracted = ExtractCurrentMember(parent, zf.get(), zip_filename, output_path);
  unzCloseCurrentFile(zf.get());
  return extracted;
}
