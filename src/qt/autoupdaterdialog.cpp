#include "qt/autoupdaterdialog.h"
#include "qt/autoupdaterdialog_p.h"
#include "qt/buildinfo.h"
#include "qt/mainwindow.h"
#include "qt/memoryzip.h"
#include "qt/qtdialogs.h"
#include "qt/qthost.h"
#include "qt/qtprogresscallback.h"

#include "core/emu_folders.h"
#include "core/host.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/http_downloader.h"
#include "common/log.h"
#include "common/path.h"
#include "common/settings_interface.h"
#include "common/signature.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>
#include <minizip/unzip.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <span>
#include <spawn.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

LOG_CHANNEL(AutoUpdaterDialog);

namespace {

constexpr const char* UPDATE_ASSET_FILENAME = "vorlax-linux-x64-release.zip";
constexpr const char* SIGNATURE_SUFFIX = ".sig";
constexpr const char* UPDATE_ZIP_FILENAME = "update.zip";
constexpr const char* UPDATER_FILENAME = "updater.exe";
constexpr const char* WRITABILITY_PROBE_FILENAME = "update.txt";

constexpr int HTTP_POLL_INTERVAL_MS = 10;
constexpr u64 MAX_JSON_REPLY_SIZE = 16 * 1024 * 1024;
constexpr u64 MAX_DOWNLOAD_SIZE = 0x30000000;
constexpr size_t UPDATER_COPY_CHUNK_SIZE = 4096;
constexpr size_t UPDATER_WRITE_BUFFER_SIZE = 1024 * 1024;
// Members are found whatever their ASCII letter case.
constexpr int ZIP_CASE_INSENSITIVE = 2;

std::optional<std::string> s_release_service_url_override;
std::optional<std::string> s_public_key_override;
AutoUpdaterTesting::Starter s_starter_override;

std::string ReleaseServiceURL()
{
  return s_release_service_url_override.value_or(BuildInfo::UPDATE_SERVICE_URL);
}

std::string PublicKey()
{
  return s_public_key_override.value_or(BuildInfo::UPDATE_PUBLIC_KEY);
}

bool CanInstall()
{
  return !PublicKey().empty();
}

std::string SelectedTag()
{
  return Host::GetBaseStringSettingValue("AutoUpdater", "UpdateTag", "dev");
}

QJsonDocument ParseJSON(const std::vector<u8>& data)
{
  return QJsonDocument::fromJson(
    QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
}

// Starts the program without a shell and without waiting for it.
bool SpawnProcess(const std::string& program, const std::vector<std::string>& argv,
                  const std::string& working_directory, Error* error)
{
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int result = posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  pid_t pid = 0;
  if (result == 0)
    result = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0)
  {
    Error::SetErrno(error, "posix_spawn() failed: ", result);
    return false;
  }
  INFO_LOG("Started updater, process {}", pid);
  return true;
}

// Reads the open member in chunks and writes each one.
bool CopyMember(unzFile zf, FILE* fp, Error* error)
{
  char chunk[UPDATER_COPY_CHUNK_SIZE];
  for (;;)
  {
    const int size = unzReadCurrentFile(zf, chunk, sizeof(chunk));
    if (size < 0)
    {
      Error::SetStringView(error, "Failed to decompress updater exe");
      return false;
    }
    if (size == 0)
      return true;
    if (std::fwrite(chunk, 1, static_cast<size_t>(size), fp) != static_cast<size_t>(size))
    {
      Error::SetStringView(error, "Failed to write updater exe");
      return false;
    }
  }
}

bool ExtractUpdater(unzFile zf, std::span<const u8> archive, const ZipMemberPrefetch& prefetched,
                    const std::string& destination, Error* error)
{
  if (unzLocateFile(zf, UPDATER_FILENAME, ZIP_CASE_INSENSITIVE) != UNZ_OK || unzOpenCurrentFile(zf) != UNZ_OK)
  {
    Error::SetStringView(error, "Failed to locate updater.exe");
    return false;
  }

  FILE* fp = FileSystem::OpenCFile(destination.c_str(), "wb", nullptr);
  if (!fp)
  {
    Error::SetStringView(error, "Failed to open updater.exe for writing");
    unzCloseCurrentFile(zf);
    return false;
  }
  // The chunks are gathered into large writes.
  std::setvbuf(fp, nullptr, _IOFBF, UPDATER_WRITE_BUFFER_SIZE);

  // Taken during the download from this very entry, the member is what minizip would read.
  bool result;
  if (const std::optional<std::span<const u8>> bytes = prefetched.Find(zf, archive))
  {
    result = std::fwrite(bytes->data(), 1, bytes->size(), fp) == bytes->size();
    if (!result)
      Error::SetStringView(error, "Failed to write updater exe");
  }
  else
  {
    result = CopyMember(zf, fp, error);
  }

  // Only the user runs the updater.
  if (result && (std::fflush(fp) != 0 || fchmod(fileno(fp), S_IRWXU) != 0))
  {
    Error::SetStringView(error, "Failed to write updater exe");
    result = false;
  }

  unzCloseCurrentFile(zf);
  std::fclose(fp);
  if (!result)
    FileSystem::DeleteFile(destination.c_str(), nullptr);
  return result;
}

// Hashes the archive for its signature check and takes the updater out of it, into memory only, on a
// worker thread while the download goes on: both are over almost with the last byte, and the polling
// thread only copies what arrives.
class ArchiveReceiver
{
public:
  // The updater is taken up to `max_updater_size` bytes.
  explicit ArchiveReceiver(u64 max_updater_size) : m_updater(UPDATER_FILENAME, max_updater_size) {}
  ~ArchiveReceiver() { Stop(true); }
  ArchiveReceiver(const ArchiveReceiver&) = delete;
  ArchiveReceiver& operator=(const ArchiveReceiver&) = delete;

  // False with the reason when no data can pass the check.
  bool Start(std::span<const u8> signature, std::string_view public_key_hex, Error* error)
  {
    if (!m_verifier.Start(signature, public_key_hex, error))
      return false;
    m_worker = std::thread(&ArchiveReceiver::Work, this);
    return true;
  }

  void Feed(std::span<const u8> piece)
  {
    bool was_empty;
    {
      const std::lock_guard lock(m_mutex);
      was_empty = m_queued.empty();
      m_queued.insert(m_queued.end(), piece.begin(), piece.end());
    }
    // The worker only waits on an empty queue.
    if (was_empty)
      m_wake.notify_one();
  }

  // True only when everything fed since Start is signed.
  bool Finish(Error* error)
  {
    if (!m_worker.joinable())
    {
      Error::SetStringView(error, "No signature was received.");
      return false;
    }
    Stop(false);
    return m_verifier.Finish(error);
  }

  // The updater as taken from the archive; read after Finish.
  const ZipMemberPrefetch& Updater() const { return m_updater; }

private:
  void Stop(bool discard)
  {
    if (!m_worker.joinable())
      return;
    {
      const std::lock_guard lock(m_mutex);
      m_ended = true;
      if (discard)
        m_queued.clear();
    }
    m_wake.notify_one();
    m_worker.join();
  }

  void Work()
  {
    std::vector<u8> piece;
    std::unique_lock lock(m_mutex);
    for (;;)
    {
      m_wake.wait(lock, [this] { return m_ended || !m_queued.empty(); });
      if (m_queued.empty())
        return;
      piece.swap(m_queued);
      lock.unlock();
      m_verifier.Update(piece);
      m_updater.Feed(piece);
      piece.clear();
      lock.lock();
    }
  }

  Signature::Ed25519Verifier m_verifier;
  ZipMemberPrefetch m_updater;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<u8> m_queued;
  bool m_ended = false;
  std::thread m_worker;
};

} // namespace

void AutoUpdaterTesting::SetReleaseServiceURL(std::optional<std::string> url)
{
  s_release_service_url_override = std::move(url);
}

void AutoUpdaterTesting::SetPublicKey(std::optional<std::string> public_key_hex)
{
  s_public_key_override = std::move(public_key_hex);
}

void AutoUpdaterTesting::SetStarter(Starter starter)
{
  s_starter_override = std::move(starter);
}

AutoUpdaterDialog::AutoUpdaterDialog(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("Automatic Updater"));
  resize(651, 474);
  setWindowModality(Qt::ApplicationModal);
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  QVBoxLayout* layout = new QVBoxLayout(this);
  QHBoxLayout* heading_row = new QHBoxLayout();
  QLabel* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("label_2"));
  icon->setPixmap(QPixmap(QStringLiteral(":/icons/UpdateQuib.png")));
  heading_row->addWidget(icon);
  QLabel* heading = new QLabel(tr("Update Available"), this);
  heading->setObjectName(QStringLiteral("label"));
  QFont heading_font = heading->font();
  heading_font.setPointSize(16);
  heading_font.setBold(true);
  heading->setFont(heading_font);
  heading_row->addWidget(heading, 1);
  layout->addLayout(heading_row);

  // Both version lines carry text from the server: never read as markup.
  m_current_version = new QLabel(tr("Current Version: "), this);
  m_current_version->setObjectName(QStringLiteral("currentVersion"));
  m_current_version->setTextFormat(Qt::PlainText);
  layout->addWidget(m_current_version);
  m_new_version = new QLabel(tr("New Version: "), this);
  m_new_version->setObjectName(QStringLiteral("newVersion"));
  m_new_version->setTextFormat(Qt::PlainText);
  layout->addWidget(m_new_version);

  m_update_notes = new QTextBrowser(this);
  m_update_notes->setObjectName(QStringLiteral("updateNotes"));
  layout->addWidget(m_update_notes);

  QHBoxLayout* button_row = new QHBoxLayout();
  button_row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_download_and_install = new QPushButton(tr("Download and Install..."), this);
  m_download_and_install->setObjectName(QStringLiteral("downloadAndInstall"));
  m_download_and_install->setEnabled(false);
  if (!CanInstall())
    m_download_and_install->setToolTip(tr("Updates cannot be installed: this build has no update signing key."));
  button_row->addWidget(m_download_and_install);
  QPushButton* skip = new QPushButton(tr("Skip This Update"), this);
  skip->setObjectName(QStringLiteral("skipThisUpdate"));
  button_row->addWidget(skip);
  QPushButton* remind = new QPushButton(tr("Remind Me Later"), this);
  remind->setObjectName(QStringLiteral("remindMeLater"));
  remind->setDefault(true);
  button_row->addWidget(remind);
  layout->addLayout(button_row);

  connect(m_download_and_install, &QPushButton::clicked, this, &AutoUpdaterDialog::downloadUpdateClicked);
  connect(skip, &QPushButton::clicked, this, &AutoUpdaterDialog::skipThisUpdateClicked);
  connect(remind, &QPushButton::clicked, this, &AutoUpdaterDialog::remindMeLaterClicked);

  // Without a release service there is nothing to ask, so no downloader is made.
  if (isSupported())
    m_http = HTTPDownloader::Create(QtHost::GetHTTPUserAgent());
  if (!m_http)
    ERROR_LOG("Failed to create HTTP downloader, auto updater will not be available.");
}

AutoUpdaterDialog::~AutoUpdaterDialog() = default;

bool AutoUpdaterDialog::isSupported()
{
  return !ReleaseServiceURL().empty();
}

bool AutoUpdaterDialog::startHttpPollTimer()
{
  if (!m_http)
    return false;

  if (!m_http_poll_timer)
  {
    m_http_poll_timer = new QTimer(this);
    connect(m_http_poll_timer, &QTimer::timeout, this, &AutoUpdaterDialog::httpPollTimerPoll);
  }
  if (!m_http_poll_timer->isActive())
  {
    m_http_poll_timer->setSingleShot(false);
    m_http_poll_timer->setInterval(HTTP_POLL_INTERVAL_MS);
    m_http_poll_timer->start();
  }
  return true;
}

void AutoUpdaterDialog::httpPollTimerPoll()
{
  Assert(m_http);
  std::unique_lock lock = m_http->GetLock();
  m_http->LockedPollRequests(lock);
  if (!m_http->HasAnyRequests())
  {
    VERBOSE_LOG("All HTTP requests done.");
    m_http_poll_timer->stop();
  }
}

void AutoUpdaterDialog::reportError(const QString& message)
{
  QtDialogs::Critical(this, tr("Updater Error"), message);
}

void AutoUpdaterDialog::reportNoSigningKey()
{
  if (m_display_messages && !CanInstall())
  {
    QtDialogs::Information(this, tr("Automatic Updater"),
                           tr("Updates cannot be installed: this build has no update signing key."));
  }
}

void AutoUpdaterDialog::queueUpdateCheck(bool display_message)
{
  m_display_messages = display_message;
  if (!startHttpPollTimer())
  {
    emit updateCheckCompleted();
    return;
  }

  m_http->CreateRequest(
    ReleaseServiceURL() + "/tags",
    [this](s32 status_code, const std::string&, std::vector<u8> data) {
      getLatestTagComplete(status_code, std::move(data));
    },
    nullptr, MAX_JSON_REPLY_SIZE);
}

void AutoUpdaterDialog::getLatestTagComplete(s32 status_code, std::vector<u8> data)
{
  const std::string selected_tag = SelectedTag();
  if (status_code == 200)
  {
    const QJsonDocument doc = ParseJSON(data);
    if (doc.isArray())
    {
      const QString tag = QString::fromStdString(selected_tag);
      for (const QJsonValue& value : doc.array())
      {
        const QJsonObject object = value.toObject();
        if (object.value(QStringLiteral("name")).toString() != tag)
          continue;

        m_latest_version = object.value(QStringLiteral("commit"))
                             .toObject()
                             .value(QStringLiteral("sha"))
                             .toString()
                             .toStdString();
        if (m_latest_version.empty())
          continue;

        if (updateNeeded())
        {
          queueGetLatestRelease();
          return;
        }

        if (m_display_messages)
        {
          QtDialogs::Information(this, tr("Automatic Updater"),
                                 tr("No updates are currently available. Please try again later."));
          reportNoSigningKey();
        }
        emit updateCheckCompleted();
        return;
      }

      if (m_display_messages)
        reportError(QString::fromStdString(fmt::format("{} release not found in JSON", selected_tag)));
    }
    else if (m_display_messages)
    {
      reportError(QStringLiteral("JSON is not an array"));
    }
  }
  else if (m_display_messages)
  {
    reportError(QString::fromStdString(fmt::format("Failed to download latest tag info: HTTP {}", status_code)));
  }

  emit updateCheckCompleted();
}

bool AutoUpdaterDialog::updateNeeded() const
{
  const std::string last_checked = Host::GetBaseStringSettingValue("AutoUpdater", "LastVersion", "");
  INFO_LOG("Current SHA: {}", BuildInfo::COMMIT);
  INFO_LOG("Latest SHA: {}", m_latest_version);
  INFO_LOG("Last Checked SHA: {}", last_checked);
  if (m_latest_version == BuildInfo::COMMIT || m_latest_version == last_checked)
  {
    INFO_LOG("No update needed.");
    return false;
  }
  INFO_LOG("Update needed.");
  return true;
}

void AutoUpdaterDialog::queueGetLatestRelease()
{
  if (!startHttpPollTimer())
  {
    emit updateCheckCompleted();
    return;
  }

  m_http->CreateRequest(
    fmt::format("{}/releases/tags/{}", ReleaseServiceURL(), SelectedTag()),
    [this](s32 status_code, const std::string&, std::vector<u8> data) {
      getLatestReleaseComplete(status_code, std::move(data));
    },
    nullptr, MAX_JSON_REPLY_SIZE);
}

void AutoUpdaterDialog::getLatestReleaseComplete(s32 status_code, std::vector<u8> data)
{
  if (status_code != 200)
  {
    reportError(QString::fromStdString(fmt::format("Failed to download latest release info: HTTP {}", status_code)));
    emit updateCheckCompleted();
    return;
  }

  const QJsonDocument doc = ParseJSON(data);
  if (!doc.isObject())
  {
    reportError(QStringLiteral("JSON is not an object"));
    emit updateCheckCompleted();
    return;
  }

  const QJsonObject release = doc.object();
  const QJsonArray assets = release.value(QStringLiteral("assets")).toArray();
  const QString asset_name = QString::fromUtf8(UPDATE_ASSET_FILENAME);
  const QString signature_name = asset_name + QString::fromUtf8(SIGNATURE_SUFFIX);
  m_signature_url.clear();
  for (const QJsonValue& value : assets)
  {
    const QJsonObject asset = value.toObject();
    if (asset.value(QStringLiteral("name")).toString() == signature_name && m_signature_url.empty())
      m_signature_url = asset.value(QStringLiteral("browser_download_url")).toString().toStdString();
  }

  for (const QJsonValue& value : assets)
  {
    const QJsonObject asset = value.toObject();
    if (asset.value(QStringLiteral("name")).toString() != asset_name)
      continue;

    m_download_url = asset.value(QStringLiteral("browser_download_url")).toString().toStdString();
    if (m_download_url.empty())
      break;

    m_download_size = asset.value(QStringLiteral("size")).toInt(0);
    m_current_version->setText(
      tr("Current Version: %1 (%2)").arg(QString::fromUtf8(BuildInfo::COMMIT), QString::fromUtf8(BuildInfo::COMMIT_DATE)));
    m_new_version->setText(tr("New Version: %1 (%2)")
                             .arg(QString::fromStdString(m_latest_version),
                                  release.value(QStringLiteral("published_at")).toString()));
    m_update_notes->setText(tr("Loading..."));
    m_download_and_install->setEnabled(CanInstall());

    if (startHttpPollTimer())
    {
      m_http->CreateRequest(
        fmt::format("{}/compare/{}...{}", ReleaseServiceURL(), BuildInfo::COMMIT, SelectedTag()),
        [this](s32 status_code, const std::string&, std::vector<u8> data) {
          getChangesComplete(status_code, std::move(data));
        },
        nullptr, MAX_JSON_REPLY_SIZE);
    }

    QMetaObject::invokeMethod(this, &AutoUpdaterDialog::exec, Qt::QueuedConnection);
    emit updateCheckCompleted();
    return;
  }

  reportError(QStringLiteral("Asset/asset download not found"));
  emit updateCheckCompleted();
}

void AutoUpdaterDialog::getChangesComplete(s32 status_code, std::vector<u8> data)
{
  QString text;
  const QJsonDocument doc = (status_code == 200) ? ParseJSON(data) : QJsonDocument();
  if (status_code == 200 && doc.isObject())
  {
    QString changes = tr("<h2>Changes:</h2>");
    changes += QStringLiteral("<ul>");
    bool save_version_changed = false;
    bool settings_version_changed = false;
    for (const QJsonValue& value : doc.object().value(QStringLiteral("commits")).toArray())
    {
      const QJsonObject commit = value.toObject().value(QStringLiteral("commit")).toObject();
      QString message = commit.value(QStringLiteral("message")).toString();
      const QString author = commit.value(QStringLiteral("author")).toObject().value(QStringLiteral("name")).toString();
      if (const qsizetype line_break = message.indexOf(QLatin1Char('\n')); line_break >= 0)
        message.truncate(line_break);
      if (!message.isEmpty())
      {
        changes += QStringLiteral("<li>%1 <i>(%2)</i></li>").arg(message.toHtmlEscaped(), author.toHtmlEscaped());
        save_version_changed |= message.contains(QStringLiteral("[SAVEVERSION+]"));
        settings_version_changed |= message.contains(QStringLiteral("[SETTINGSVERSION+]"));
      }
    }
    changes += QStringLiteral("</ul>");

    if (save_version_changed)
    {
      changes.prepend(tr("<h2>Save State Warning</h2><p>Installing this update will make your save states "
                         "<b>incompatible</b>. Please back up any important progress before installing this "
                         "update.</p>"));
    }
    if (settings_version_changed)
    {
      changes.prepend(tr("<h2>Settings Warning</h2><p>Installing this update will reset your program configuration. "
                         "Please note that you will have to reconfigure your settings after this update.</p>"));
    }
    changes += tr("<h4>Installing this update will download %1 MB through your internet connection.</h4>")
                 .arg(static_cast<double>(m_download_size) / 1000000.0, 0, 'f', 2);
    text = changes;
  }
  else
  {
    if (status_code == 200)
      WARNING_LOG("Change list JSON is not an object");
    else
      WARNING_LOG("Failed to download change list: HTTP {}", status_code);
    text = tr("<p>Change list is unavailable for this build.</p><p>The update can still be downloaded and "
              "installed.</p>");
  }

  if (m_display_messages && !CanInstall())
    text += QStringLiteral("<p>%1</p>").arg(tr("Updates cannot be installed: this build has no update signing key."));
  m_update_notes->setText(text);
}

void AutoUpdaterDialog::skipThisUpdateClicked()
{
  {
    const auto lock = Host::GetSettingsLock();
    if (SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
      sif->SetStringValue("AutoUpdater", "LastVersion", m_latest_version.c_str());
  }
  Host::CommitBaseSettingChanges();
  done(0);
}

void AutoUpdaterDialog::remindMeLaterClicked()
{
  done(0);
}

void AutoUpdaterDialog::downloadUpdateClicked()
{
  m_display_messages = true;
  if (!m_http || !CanInstall())
    return;

  if (downloadAndProcess().value_or(false))
  {
    if (g_main_window)
    {
      QMetaObject::invokeMethod(
        g_main_window, [window = g_main_window] { window->requestExit(true); }, Qt::QueuedConnection);
    }
    done(0);
  }
}

std::optional<bool> AutoUpdaterDialog::downloadAndProcess()
{
  // Nothing unsigned is fetched: without a signature asset the archive is not even asked for.
  if (m_signature_url.empty())
  {
    reportError(QStringLiteral("Update signature verification failed."));
    return false;
  }

  // Unverified bytes are inflated in memory no further than the download itself may grow.
  const u64 download_limit = (m_download_size > 0) ? static_cast<u64>(m_download_size) : MAX_DOWNLOAD_SIZE;
  std::optional<bool> outcome;
  std::vector<u8> archive;
  ArchiveReceiver receiver(download_limit);
  {
    QtModalProgressCallback progress(this, 0.0f);
    QProgressDialog& progress_dialog = progress.GetDialog();
    progress_dialog.setWindowTitle(tr("Automatic Updater"));
    progress_dialog.setLabelText(tr("Downloading %1...").arg(QString::fromStdString(m_latest_version)));
    progress_dialog.setWindowIcon(windowIcon());
    progress.SetCancellable(true);
    progress_dialog.setCancelButtonText(tr("Cancel"));

    const auto archive_complete = [this, &outcome, &archive](s32 status_code, const std::string&,
                                                             std::vector<u8> data) {
      if (status_code == HTTPDownloader::STATUS_CANCELLED)
        return;
      if (status_code != 200)
      {
        reportError(QString::fromStdString(fmt::format("Download failed: HTTP status code {}", status_code)));
        outcome = false;
        return;
      }
      if (data.empty())
      {
        reportError(QStringLiteral("Download failed: Update is empty"));
        outcome = false;
        return;
      }
      archive = std::move(data);
      outcome = true;
    };

    // The signature comes first, so the archive is hashed as it arrives; the archive is only asked
    // for when the signature can be checked at all.
    m_http->CreateRequest(
      m_signature_url,
      [this, download_limit, &outcome, &receiver, &progress, &archive_complete](
        s32 status_code, const std::string&, std::vector<u8> data) {
        Error error;
        if (status_code != 200 || !receiver.Start(data, PublicKey(), &error))
        {
          ERROR_LOG("Update signature check: {}", (status_code == 200) ?
                                                    error.GetDescription() :
                                                    fmt::format("no signature received (HTTP {})", status_code));
          reportError(QStringLiteral("Update signature verification failed."));
          outcome = false;
          return;
        }
        m_http->CreateRequest(m_download_url, archive_complete, &progress, download_limit,
                              [&receiver](std::span<const u8> piece) { receiver.Feed(piece); });
      },
      nullptr, Signature::ED25519_SIGNATURE_SIZE);

    if (m_http_poll_timer)
      m_http_poll_timer->stop();
    for (;;)
    {
      std::unique_lock lock = m_http->GetLock();
      if (!m_http->HasAnyRequests())
        break;
      lock.unlock();
      QApplication::processEvents(QEventLoop::AllEvents, HTTP_POLL_INTERVAL_MS);
      lock.lock();
      m_http->LockedPollRequests(lock);
    }
  }

  if (!outcome.value_or(false))
    return outcome;

  Error error;
  if (!receiver.Finish(&error))
  {
    ERROR_LOG("Update signature check: {}", error.GetDescription());
    reportError(QStringLiteral("Update signature verification failed."));
    return false;
  }

  return processUpdate(archive, receiver.Updater());
}

bool AutoUpdaterDialog::processUpdate(const std::vector<u8>& data, const ZipMemberPrefetch& updater)
{
  const std::string zip_path = Path::Combine(EmuFolders::DataRoot, UPDATE_ZIP_FILENAME);
  const std::string updater_path = Path::Combine(EmuFolders::DataRoot, UPDATER_FILENAME);

  if (FileSystem::FileExists(zip_path.c_str()) && !FileSystem::DeleteFile(zip_path.c_str(), nullptr))
  {
    reportError(QStringLiteral("Removing existing update zip failed"));
    return false;
  }

  // Written whole or not at all: the updater must never find a cut archive. The verified bytes go to
  // disk on another thread while the updater is extracted from the same bytes in memory.
  std::future<bool> written = std::async(std::launch::async | std::launch::deferred, [&zip_path, &data] {
    return FileSystem::WriteAtomicFile(zip_path, data.data(), data.size(), nullptr);
  });
  MemoryZipStream stream{&data, 0};
  ZipHandle zf = OpenMemoryZip(&stream);
  const bool opened = static_cast<bool>(zf);
  Error error;
  const bool extracted = opened && ExtractUpdater(zf.get(), data, updater, updater_path, &error);
  zf.reset();
  if (!written.get())
  {
    if (extracted)
      FileSystem::DeleteFile(updater_path.c_str(), nullptr);
    reportError(QString::fromStdString(fmt::format("Writing update zip to '{}' failed", zip_path)));
    return false;
  }
  if (!opened)
  {
    reportError(QStringLiteral("Failed to open update zip"));
    return false;
  }
  if (!extracted)
  {
    reportError(QString::fromStdString(fmt::format("Extracting updater failed: {}", error.GetDescription())));
    return false;
  }

  const std::string program_path = FileSystem::GetProgramPath();
  if (program_path.empty())
  {
    reportError(QStringLiteral("Failed to get current application path"));
    return false;
  }

  return startUpdater(updater_path, zip_path, program_path);
}

bool AutoUpdaterDialog::startUpdater(const std::string& updater_path, const std::string& zip_path,
                                     const std::string& program_path)
{
  const std::vector<std::string> argv = {updater_path, std::to_string(getpid()), EmuFolders::AppRoot, zip_path,
                                         program_path};

  // A folder the user cannot write to belongs to the tool that installed the program; this program
  // never asks for more rights.
  const std::string probe_path = Path::Combine(EmuFolders::AppRoot, WRITABILITY_PROBE_FILENAME);
  if (FILE* probe = FileSystem::OpenCFile(probe_path.c_str(), "wb", nullptr))
  {
    std::fclose(probe);
    FileSystem::DeleteFile(probe_path.c_str(), nullptr);
  }
  else
  {
    reportError(QString::fromStdString(fmt::format(
      "Failed to start {}: {}", "elevated updater",
      "The program folder is not writable; update this installation with the tool that installed it.")));
    return false;
  }

  Error error;
  const bool started = s_starter_override ? s_starter_override(updater_path, argv, EmuFolders::AppRoot, &error) :
                                            SpawnProcess(updater_path, argv, EmuFolders::AppRoot, &error);
  if (!started)
  {
    reportError(QString::fromStdString(fmt::format("Failed to start {}: {}", "updater", error.GetDescription())));
    return false;
  }
  return true;
}

void AutoUpdaterDialog::cleanupAfterUpdate()
{
  // In a portable installation the updater is left where it is.
  if (EmuFolders::AppRoot == EmuFolders::DataRoot)
    return;

  const std::string updater_path = Path::Combine(EmuFolders::DataRoot, UPDATER_FILENAME);
  if (FileSystem::FileExists(updater_path.c_str()) && !FileSystem::DeleteFile(updater_path.c_str(), nullptr))
    QtDialogs::Critical(nullptr, tr("Updater Error"), tr("Failed to remove updater exe after update."));
}
