// The update check against the release service, the change notes of a newer build, and its
// verified download and hand-off to the updater program.
#pragma once

#include "common/types.h"

#include <QtWidgets/QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class HTTPDownloader;
class QLabel;
class QPushButton;
class QTextBrowser;
class QTimer;
class ZipMemberPrefetch;

class AutoUpdaterDialog final : public QDialog
{
  Q_OBJECT

public:
  explicit AutoUpdaterDialog(QWidget* parent);
  ~AutoUpdaterDialog() override;

  // False when the build names no release service: no check can make a request.
  static bool isSupported();

  // Removes the updater an update left in the data folder ("-updatecleanup").
  static void cleanupAfterUpdate();

Q_SIGNALS:
  // Once per check, whatever its outcome.
  void updateCheckCompleted();

public Q_SLOTS:
  void queueUpdateCheck(bool display_message);
  void queueGetLatestRelease();

private Q_SLOTS:
  void httpPollTimerPoll();
  void downloadUpdateClicked();
  void skipThisUpdateClicked();
  void remindMeLaterClicked();

private:
  bool startHttpPollTimer();
  void reportError(const QString& message);
  // The sentence a manual check adds when this build cannot install.
  void reportNoSigningKey();

  void getLatestTagComplete(s32 status_code, std::vector<u8> data);
  void getLatestReleaseComplete(s32 status_code, std::vector<u8> data);
  void getChangesComplete(s32 status_code, std::vector<u8> data);
  bool updateNeeded() const;

  // The outcome of one download: unset when cancelled.
  std::optional<bool> downloadAndProcess();
  // `updater` may already hold the updater, taken from `data` as it arrived.
  bool processUpdate(const std::vector<u8>& data, const ZipMemberPrefetch& updater);
  bool startUpdater(const std::string& updater_path, const std::string& zip_path, const std::string& program_path);

  std::unique_ptr<HTTPDownloader> m_http;
  QTimer* m_http_poll_timer = nullptr;

  QLabel* m_current_version = nullptr;
  QLabel* m_new_version = nullptr;
  QTextBrowser* m_update_notes = nullptr;
  QPushButton* m_download_and_install = nullptr;

  std::string m_latest_version;
  std::string m_download_url;
  // The address of the asset's detached signature; empty when the release has none.
  std::string m_signature_url;
  s32 m_download_size = 0;
  bool m_display_messages = false;
};
