/*
 * Decides which addresses may be opened and writes the base and per-game settings files. A change
 * to the base settings calls QueueSettingsSave, which starts a single-shot timer on the UI thread;
 * its timeout runs SaveSettings, which takes the settings lock and writes through
 * SaveBaseSettingsLayer. The timer pointer and the failure flag are shared by these functions
 * without a lock of their own, so they belong to the UI thread.
 */
#include "qt/qthost_services.h"
#include "qt/qtemuthread.h"
#include "qt/qtthreadhandoff.h"

#include "core/host.h"
#include "core/settings.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"
#include "common/path.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <utility>

LOG_CHANNEL(QtHost);

namespace {
// Doubles as the pending flag: set when a save is scheduled, null again once SaveSettings has run.
QTimer* s_pending_save_timer = nullptr;
// The last failure to write the settings file was told; a successful write clears it.
bool s_save_failure_told = false;
constexpr int SETTINGS_SAVE_DELAY_MS = 1000;

bool IsUIThread()
{
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}
} // namespace

// The scheme is compared in lower case. A web address also needs a host, and a file address needs
// a path that exists at the time of the call.
bool QtHost::IsOpenableURL(const QUrl& url)
{
  const QString scheme = url.scheme().toLower();
  if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
    return true;
  if (url.isValid() && scheme == QLatin1String("file") && url.isLocalFile() && !url.toLocalFile().isEmpty() &&
      QFileInfo::exists(url.toLocalFile()))
  {
    return true;
  }
  WARNING_LOG("Refusing to open URL with scheme '{}'.", url.scheme().toStdString());
  return false;
}

void QtHost::QueueSettingsSave()
{
  // The timer must live on the UI thread: any other thread (the emulation thread, a refresh or
  // progress thread) hands the request over through the application object, which exists
  // before any window does.
  if (!IsUIThread())
  {
    if (QCoreApplication* app = QCoreApplication::instance())
      QtThreadHandOff::Queue(app, &QtHost::QueueSettingsSave);
    return;
  }

  // The running timer is not restarted, so steady changes cannot put the save off: requests at 0,
  // 400 and 900 ms lead to one save at about 1000 ms.
  if (s_pending_save_timer)
    return;

  s_pending_save_timer = new QTimer();
  QObject::connect(s_pending_save_timer, &QTimer::timeout, &QtHost::SaveSettings);
  s_pending_save_timer->setSingleShot(true);
  s_pending_save_timer->start(SETTINGS_SAVE_DELAY_MS);
}

bool QtHost::IsSettingsSavePending()
{
  return s_pending_save_timer != nullptr;
}

void QtHost::SaveSettings()
{
  AssertMsg(!g_emu_thread || !g_emu_thread->isCurrentThread(), "Saving should happen on the UI thread.");

  {
    // The lock is held over both the migration and the write, so the file gets one consistent
    // state.
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
    if (sif)
    {
      Settings::MigrateLegacyInputSettings(*sif);
      SaveBaseSettingsLayer(*sif);
    }
  }

  if (s_pending_save_timer)
  {
    // This may be running inside the timer's own timeout signal, so the timer must not be deleted
    // directly. The pointer is cleared after a failed write too; the next attempt comes with the
    // next request.
    s_pending_save_timer->deleteLater();
    s_pending_save_timer = nullptr;
  }
}

bool QtHost::SaveBaseSettingsLayer(SettingsInterface& sif)
{
  Error error;
  if (sif.Save(&error))
  {
    s_save_failure_told = false;
    return true;
  }
  ERROR_LOG("Failed to save settings: {}", error.GetDescription());
  // The exchange sets the flag and returns its old value. For the results fail, fail, success,
  // fail, the box appears on the first and the last.
  if (std::exchange(s_save_failure_told, true))
    return false;
  const INISettingsInterface* ini = dynamic_cast<const INISettingsInterface*>(&sif);
  Host::ReportErrorAsync(
    QCoreApplication::translate("QtHost", "Settings Not Saved").toStdString(),
    QCoreApplication::translate("QtHost", "Vorlax could not write its settings file '%1':\n%2\n\nThe settings you "
                                          "changed stay in effect until Vorlax ends, but they are not kept.")
      .arg(QString::fromStdString(ini ? ini->GetPath() : std::string()),
           QString::fromStdString(error.GetDescription()))
      .toStdString());
  return false;
}

void QtHost::NoteSettingsAreNotKept()
{
  s_save_failure_told = true;
}

bool QtHost::SaveGameSettings(INISettingsInterface* sif, bool delete_if_empty)
{
  Settings::MigrateLegacyInputSettings(*sif);
  // Comes before the IsEmpty test, so that sections left without keys are gone when it decides
  // between saving and deleting.
  sif->RemoveEmptySections();

  Error error;
  if (!delete_if_empty || !sif->IsEmpty())
  {
    if (!sif->Save(&error))
    {
      Host::ReportErrorAsync(
        QCoreApplication::translate("QtHost", "Error").toStdString(),
        QCoreApplication::translate("QtHost", "An error occurred while saving game settings:\n%1")
          .arg(QString::fromStdString(error.GetDescription()))
          .toStdString());
      return false;
    }
    return true;
  }

  INFO_LOG("Removing empty gamesettings ini {}", Path::GetFileName(sif->GetPath()));
  // A file that does not exist needs no deletion and counts as success.
  if (FileSystem::FileExists(sif->GetPath().c_str()) && !FileSystem::DeleteFile(sif->GetPath().c_str(), &error))
  {
    Host::ReportErrorAsync(
      QCoreApplication::translate("QtHost", "Error").toStdString(),
      QCoreApplication::translate("QtHost", "An error occurred while deleting empty game settings:\n%1")
        .arg(QString::fromStdString(error.GetDescription()))
        .toStdString());
    return false;
  }
  return true;
}
