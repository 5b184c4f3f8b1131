// The update check. This project has no release service: without one the dialog has no
// downloader, so a check completes at once without a request.
#pragma once

#include <QtWidgets/QDialog>

class AutoUpdaterDialog final : public QDialog
{
  Q_OBJECT

public:
  explicit AutoUpdaterDialog(QWidget* parent);
  ~AutoUpdaterDialog() override;

  // Removes what an update left behind ("-updatecleanup"). No update ever ran.
  static void cleanupAfterUpdate();

  // When false, a check that finds nothing or fails shows no message.
  void setDisplayMessages(bool display_messages) { m_display_messages = display_messages; }
  bool displayMessages() const { return m_display_messages; }

  // Starts polling the HTTP downloader; false when there is none.
  bool startHttpPollTimer();

Q_SIGNALS:
  // The check ended without an update to offer.
  void updateCheckCompleted();

private:
  bool m_display_messages = false;
};
