/*
 * Runs one game-list refresh on its own thread and turns its progress calls into Qt signals of the
 * thread object. run() hands the progress callback to the refresh; the callback compares the
 * status text, range and value with those it last sent and calls fireUpdate only on a change.
 * Cancel sets a flag that the refresh reads through IsCancelled.
 */
#include "qt/gamelistrefreshthread.h"
#include "qt/qtprogresscallback.h"
#include "qt/qtthreadhandoff.h"

#include "core/arcade/game_list.h"

namespace {
GameListRefreshThread::RefreshFunction s_refresh_function;
} // namespace

AsyncRefreshProgressCallback::AsyncRefreshProgressCallback(GameListRefreshThread* parent) : m_parent(parent)
{
}

AsyncRefreshProgressCallback::~AsyncRefreshProgressCallback() = default;

bool AsyncRefreshProgressCallback::IsCancelled() const
{
  return m_cancel_requested.load(std::memory_order_acquire);
}

void AsyncRefreshProgressCallback::PopState()
{
  ProgressCallback::PopState();
  const int range = static_cast<int>(m_progress_range);
  const int value = static_cast<int>(m_progress_value);
  // Range and value are tested together, so going back to an outer state that changes both sends
  // one update instead of two.
  if (range == m_last_range && value == m_last_value)
    return;
  m_last_range = range;
  m_last_value = value;
  fireUpdate();
}

// Dropped, since refreshProgress has no argument for a title.
void AsyncRefreshProgressCallback::SetTitle(std::string_view)
{
}

void AsyncRefreshProgressCallback::SetStatusText(std::string_view text)
{
  const QString status = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (status == m_status_text)
    return;
  m_status_text = status;
  fireUpdate();
}

void AsyncRefreshProgressCallback::SetProgressRange(u32 range)
{
  ProgressCallback::SetProgressRange(range);
  // A range sent before is not sent again, although the value went back to the base.
  if (static_cast<int>(m_progress_range) == m_last_range)
    return;
  m_last_range = static_cast<int>(m_progress_range);
  fireUpdate();
}

void AsyncRefreshProgressCallback::SetProgressValue(u32 value)
{
  ProgressCallback::SetProgressValue(value);
  if (static_cast<int>(m_progress_value) == m_last_value)
    return;
  m_last_value = static_cast<int>(m_progress_value);
  fireUpdate();
}

void AsyncRefreshProgressCallback::ModalError(std::string_view message)
{
  QtProgressPrompts::ShowError(nullptr, QStringLiteral("Error"), message);
}

bool AsyncRefreshProgressCallback::ModalConfirmation(std::string_view message)
{
  return QtProgressPrompts::AskConfirmation(nullptr, QStringLiteral("Question"), message);
}

void AsyncRefreshProgressCallback::ModalInformation(std::string_view message)
{
  QtProgressPrompts::ShowInformation(nullptr, QStringLiteral("Information"), message);
}

// Emits on the refresh thread; a receiver on the UI thread has to get it through a queued
// connection.
void AsyncRefreshProgressCallback::fireUpdate()
{
  emit m_parent->refreshProgress(m_status_text, m_last_value, m_last_range,
                                 static_cast<float>(m_start_time.GetTimeSeconds()));
}

void GameListRefreshThread::SetRefreshFunction(RefreshFunction function)
{
  s_refresh_function = std::move(function);
}

// The function is copied here, so a later SetRefreshFunction does not reach a thread object that
// already exists.
GameListRefreshThread::GameListRefreshThread(bool invalidate_cache)
  : QThread(), m_progress(this), m_refresh(s_refresh_function), m_invalidate_cache(invalidate_cache)
{
}

GameListRefreshThread::~GameListRefreshThread() = default;

void GameListRefreshThread::run()
{
  if (m_refresh)
    m_refresh(m_invalidate_cache, false, &m_progress);
  else
    GameList::Refresh(m_invalidate_cache, false, &m_progress);
  // Emitted after a cancelled refresh too: GameListWidget::cancelRefresh relies on it to get the
  // thread deleted.
  emit refreshComplete();
  // Whoever waits for the thread and deletes it finds all of this done.
  QtThreadHandOff::Release(this);
}
