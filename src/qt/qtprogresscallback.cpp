/*
 * Reports the progress of long tasks in two ways. QtModalProgressCallback serves work done on the
 * UI thread: it drives its own dialog and handles waiting events on each new value, so that the
 * dialog repaints and Cancel is noticed. QtAsyncProgressThread does the work in run() on its own
 * thread, sends progress as signals and has its message boxes shown on the UI thread while it
 * waits. In both, cancelling only sets a flag that the task has to check.
 */
#include "qt/qtprogresscallback.h"
#include "qt/qtdialogs.h"
#include "qt/qtutils.h"

#include "common/assert.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtWidgets/QWidget>

#include <functional>
#include <limits>

namespace {

// Runs `fn` on the UI thread, waiting for it when called from another thread.
template<typename T>
T CallOnUIThread(const std::function<T()>& fn)
{
  QCoreApplication* app = QCoreApplication::instance();
  // A blocking queued call to the caller's own thread would deadlock, so the function is called
  // directly there.
  if (QThread::currentThread() == app->thread())
    return fn();

  T result{};
  // The references stay valid because the caller is blocked until the lambda has finished. The UI
  // thread must be handling events meanwhile, or the wait does not end.
  QMetaObject::invokeMethod(app, [&fn, &result]() { result = fn(); }, Qt::BlockingQueuedConnection);
  return result;
}

} // namespace

QtModalProgressCallback::QtModalProgressCallback(QWidget* parent_widget, float show_delay)
  : QObject(parent_widget), m_progress_dialog(QString(), QString(), 0, 1, parent_widget), m_show_after(show_delay)
{
  m_progress_dialog.setWindowTitle(tr("Vorlax"));
  m_progress_dialog.setMinimumSize(500, 0);
  m_progress_dialog.setModal(parent_widget != nullptr);
  // Without these two settings the dialog would reset and hide itself on reaching its maximum,
  // though the task may go on with a new range.
  m_progress_dialog.setAutoClose(false);
  m_progress_dialog.setAutoReset(false);

  // The dialog's own timing would show it after four seconds and its cancel() would hide and reset
  // it; when it shows is decided here, and Cancel only raises the flag.
  m_progress_dialog.setMinimumDuration(std::numeric_limits<int>::max());
  // (The dialog connects them in the string form, which only the string form disconnects.)
  disconnect(&m_progress_dialog, SIGNAL(canceled()), &m_progress_dialog, SLOT(cancel()));
  connect(&m_progress_dialog, &QProgressDialog::canceled, this, &QtModalProgressCallback::dialogCancelled);

  // With a delay of zero the dialog appears here, before any progress is reported.
  checkForDelayedShow();
}

QtModalProgressCallback::~QtModalProgressCallback() = default;

void QtModalProgressCallback::SetCancellable(bool cancellable)
{
  if (m_cancellable == cancellable)
    return;

  ProgressCallback::SetCancellable(cancellable);
  // A null text removes the button.
  m_progress_dialog.setCancelButtonText(cancellable ? tr("Cancel") : QString());
}

void QtModalProgressCallback::SetTitle(std::string_view title)
{
  m_progress_dialog.setWindowTitle(QtUtils::StringViewToQString(title));
}

void QtModalProgressCallback::SetStatusText(std::string_view text)
{
  ProgressCallback::SetStatusText(text);
  // Checked before the label is set, so that the text whose arrival makes the dialog appear is
  // shown in it.
  checkForDelayedShow();

  if (m_progress_dialog.isVisible())
    m_progress_dialog.setLabelText(QtUtils::StringViewToQString(text));
}

void QtModalProgressCallback::SetProgressRange(u32 range)
{
  ProgressCallback::SetProgressRange(range);
  checkForDelayedShow();

  if (m_progress_dialog.isVisible())
    m_progress_dialog.setRange(0, static_cast<int>(m_progress_range));
}

void QtModalProgressCallback::SetProgressValue(u32 value)
{
  ProgressCallback::SetProgressValue(value);
  checkForDelayedShow();

  // Once the bar stands at the end of the range, further values are not passed on: with a range of
  // 10 and the bar at 10, a new value of 4 leaves it there.
  if (m_progress_dialog.isVisible() && m_progress_dialog.value() != static_cast<int>(m_progress_range))
    m_progress_dialog.setValue(static_cast<int>(m_progress_value));

  // The task occupies this thread, so a click on Cancel is delivered here. Other handlers may run
  // as well, before this call returns.
  QCoreApplication::processEvents();
}

void QtModalProgressCallback::ModalError(std::string_view message)
{
  QtDialogs::Critical(&m_progress_dialog, tr("Error"), QtUtils::StringViewToQString(message));
}

bool QtModalProgressCallback::ModalConfirmation(std::string_view message)
{
  return QtDialogs::Question(&m_progress_dialog, tr("Question"), QtUtils::StringViewToQString(message),
                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtModalProgressCallback::ModalInformation(std::string_view message)
{
  QtDialogs::Information(&m_progress_dialog, tr("Information"), QtUtils::StringViewToQString(message));
}

void QtModalProgressCallback::dialogCancelled()
{
  m_cancelled = true;
}

void QtModalProgressCallback::checkForDelayedShow()
{
  // No timer is involved; the delay is tested only when the task reports something. With a delay
  // of 2 seconds, reports at 0.5 and 1.5 show nothing and one at 2.3 opens the dialog.
  if (m_progress_dialog.isVisible() || m_since_created.GetTimeSeconds() < m_show_after)
    return;

  // Updates are not passed to a hidden dialog, so it has to catch up first. The range goes before
  // the value, which would otherwise be judged against the old range.
  m_progress_dialog.setRange(0, static_cast<int>(m_progress_range));
  m_progress_dialog.setValue(static_cast<int>(m_progress_value));
  m_progress_dialog.show();
}

QtAsyncProgressThread::QtAsyncProgressThread(QWidget* parent) : QThread(parent)
{
}

QtAsyncProgressThread::~QtAsyncProgressThread() = default;

// Cancelling is done with QThread's requestInterruption(), which can be called from another
// thread.
bool QtAsyncProgressThread::IsCancelled() const
{
  return isInterruptionRequested();
}

void QtAsyncProgressThread::SetCancellable(bool cancellable)
{
  if (m_cancellable == cancellable)
    return;
  ProgressCallback::SetCancellable(cancellable);
}

void QtAsyncProgressThread::SetTitle(std::string_view title)
{
  emit titleUpdated(QtUtils::StringViewToQString(title));
}

void QtAsyncProgressThread::SetStatusText(std::string_view text)
{
  ProgressCallback::SetStatusText(text);
  emit statusUpdated(QtUtils::StringViewToQString(text));
}

void QtAsyncProgressThread::SetProgressRange(u32 range)
{
  ProgressCallback::SetProgressRange(range);
  // Emitted after the base class has taken the range, so the signal carries the stored value and
  // range.
  emit progressUpdated(static_cast<int>(m_progress_value), static_cast<int>(m_progress_range));
}

void QtAsyncProgressThread::SetProgressValue(u32 value)
{
  ProgressCallback::SetProgressValue(value);
  emit progressUpdated(static_cast<int>(m_progress_value), static_cast<int>(m_progress_range));
}

void QtProgressPrompts::ShowError(QWidget* parent, const QString& title, std::string_view message)
{
  const QString text = QtUtils::StringViewToQString(message);
  // The bool is a dummy: CallOnUIThread keeps a result in a variable, which void does not allow.
  CallOnUIThread<bool>([parent, &title, &text]() {
    QtDialogs::Critical(parent, title, text);
    return true;
  });
}

bool QtProgressPrompts::AskConfirmation(QWidget* parent, const QString& title, std::string_view message)
{
  const QString text = QtUtils::StringViewToQString(message);
  return CallOnUIThread<bool>([parent, &title, &text]() {
    return QtDialogs::Question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  });
}

void QtProgressPrompts::ShowInformation(QWidget* parent, const QString& title, std::string_view message)
{
  const QString text = QtUtils::StringViewToQString(message);
  CallOnUIThread<bool>([parent, &title, &text]() {
    QtDialogs::Information(parent, title, text);
    return true;
  });
}

void QtAsyncProgressThread::ModalError(std::string_view message)
{
  QtProgressPrompts::ShowError(parentWidget(), tr("Error"), message);
}

bool QtAsyncProgressThread::ModalConfirmation(std::string_view message)
{
  return QtProgressPrompts::AskConfirmation(parentWidget(), tr("Question"), message);
}

void QtAsyncProgressThread::ModalInformation(std::string_view message)
{
  QtProgressPrompts::ShowInformation(parentWidget(), tr("Information"), message);
}

void QtAsyncProgressThread::start()
{
  if (isRunning())
  {
    ReportAssertionFailure("Assertion failed: '!isRunning()'", "QtAsyncProgressThread::start", __FILE_NAME__,
                           __LINE__);
    return;
  }

  // The new thread starts first but waits in run() for the semaphore. That leaves time to settle
  // the object's thread affinity and record the caller before any signal is emitted.
  QThread::start(QThread::InheritPriority);

  // Qt moves only objects without a parent; one with a parent keeps its thread affinity, which
  // changes nothing for the task or for the signals it emits.
  if (!parent())
    moveToThread(this);
  m_caller_thread = QThread::currentThread();
  // Must stay last: run() reads m_caller_thread, which has to be set by then.
  m_begin_semaphore.release();
}

void QtAsyncProgressThread::run()
{
  m_begin_semaphore.acquire();
  emit threadStarting();
  runAsync();
  emit threadFinished();
  // Only the thread an object lives in can move it elsewhere, so the object is handed back here,
  // before this thread ends. An object with a parent was not moved and skips this.
  if (thread() == this)
    moveToThread(m_caller_thread);
}

// Waits without a time limit and does not ask the task to stop; for an early end, request the
// interruption first. While the UI thread waits here, the task must not open a message box, since
// that needs the UI thread.
void QtAsyncProgressThread::join()
{
  if (isRunning())
    QThread::wait(QDeadlineTimer(QDeadlineTimer::Forever));
}

// Null when the thread was created without a parent; the message boxes then get no parent either.
QWidget* QtAsyncProgressThread::parentWidget() const
{
  return qobject_cast<QWidget*>(parent());
}
