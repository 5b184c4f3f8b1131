// Downloads missing default artwork for every game of the list on a background thread, and picks
// the artwork kind the list shows for games without a cover of their own.
#pragma once

#include "qt/qtprogresscallback.h"

#include "common/timer.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <mutex>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

class CoverDownloadDialog final : public QDialog
{
  Q_OBJECT

public:
  using Clock = std::function<Timer::Value()>;

  explicit CoverDownloadDialog(QWidget* parent);
  ~CoverDownloadDialog() override;

  // The clock the cover refresh interval is measured with (tests).
  void setClock(Clock clock) { m_clock = std::move(clock); }
  // The running download, null while idle (tests).
  const QThread* downloadThread() const { return m_thread.get(); }

  // Escape ends the dialog here too: a running download is stopped first.
  void reject() override;

Q_SIGNALS:
  // Covers on disk may have changed.
  void coverRefreshRequested();

protected:
  void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
  void onDownloadStatus(const QString& text);
  void onDownloadProgress(int value, int range);
  void onDownloadComplete();
  void onStartClicked();
  void onCloseClicked();
  void onArtworkTypeChanged(int index);
  void updateEnabled();

private:
  class CoverDownloadThread final : public QtAsyncProgressThread
  {
  public:
    CoverDownloadThread(QWidget* parent, int type);

    // After the thread finished: empty when the download ran, else why it could not.
    QString failure() const;

  protected:
    void runAsync() override;
    void DisplayError(std::string_view message) override;

  private:
    int m_type;
    mutable std::mutex m_failure_mutex;
    QString m_failure;
  };

  void createWidgets();
  void startThread();
  void cancelThread();

  std::unique_ptr<CoverDownloadThread> m_thread;
  Clock m_clock;
  Timer::Value m_last_refresh_time = 0;

  QLabel* m_status = nullptr;
  QComboBox* m_artwork_type = nullptr;
  QProgressBar* m_progress = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_close = nullptr;
};
