// The game list's refresh on a thread of its own, with its progress turned into Qt signals.
#pragma once

#include "common/progress_callback.h"
#include "common/timer.h"

#include <QtCore/QString>
#include <QtCore/QThread>

#include <atomic>
#include <functional>

class GameListRefreshThread;

// Runs on the refresh thread; signals only when the status text, range or value really change.
class AsyncRefreshProgressCallback final : public ProgressCallback
{
public:
  explicit AsyncRefreshProgressCallback(GameListRefreshThread* parent);
  ~AsyncRefreshProgressCallback() override;

  // Any thread.
  void Cancel() { m_cancel_requested.store(true, std::memory_order_release); }
  bool IsCancelled() const override;

  void PopState() override;
  void SetTitle(std::string_view title) override;
  void SetStatusText(std::string_view text) override;
  void SetProgressRange(u32 range) override;
  void SetProgressValue(u32 value) override;

  // The refresh asks none of these; they wait for the user on the UI thread.
  void ModalError(std::string_view message) override;
  bool ModalConfirmation(std::string_view message) override;
  void ModalInformation(std::string_view message) override;

private:
  void fireUpdate();

  GameListRefreshThread* m_parent;
  Timer m_start_time;
  QString m_status_text;
  int m_last_range = 1;
  int m_last_value = 0;
  std::atomic<bool> m_cancel_requested{false};
};

class GameListRefreshThread final : public QThread
{
  Q_OBJECT

public:
  // What run() calls; tests put a scripted refresh here while no refresh thread exists. An empty
  // function stands for GameList::Refresh.
  using RefreshFunction = std::function<void(bool invalidate_cache, bool only_cached, ProgressCallback* progress)>;
  static void SetRefreshFunction(RefreshFunction function);

  explicit GameListRefreshThread(bool invalidate_cache);
  ~GameListRefreshThread() override;

  AsyncRefreshProgressCallback& getProgressCallback() { return m_progress; }
  // Any thread: the refresh stops between folders and files.
  void cancel() { m_progress.Cancel(); }

Q_SIGNALS:
  void refreshProgress(const QString& status, int current, int total, float time);
  void refreshComplete();

protected:
  void run() override;

private:
  AsyncRefreshProgressCallback m_progress;
  RefreshFunction m_refresh;
  bool m_invalidate_cache;
};
