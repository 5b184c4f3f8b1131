// Progress reporting for the front end: a modal dialog for work on the UI thread, and a thread
// whose progress arrives as signals.
#pragma once

#include "common/progress_callback.h"
#include "common/timer.h"

#include <QtCore/QObject>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtWidgets/QProgressDialog>

class QWidget;

// Shows a progress dialog once the operation has lasted `show_delay` seconds. Value updates run
// the UI's pending events, so the dialog repaints and its Cancel button works. UI thread only.
class QtModalProgressCallback final : public QObject, public ProgressCallback
{
  Q_OBJECT

public:
  QtModalProgressCallback(QWidget* parent_widget, float show_delay = 0.0f);
  ~QtModalProgressCallback() override;

  QProgressDialog& GetDialog() { return m_progress_dialog; }

  void SetCancellable(bool cancellable) override;
  void SetTitle(std::string_view title) override;
  void SetStatusText(std::string_view text) override;
  void SetProgressRange(u32 range) override;
  void SetProgressValue(u32 value) override;

  void ModalError(std::string_view message) override;
  bool ModalConfirmation(std::string_view message) override;
  void ModalInformation(std::string_view message) override;

private Q_SLOTS:
  void dialogCancelled();

private:
  void checkForDelayedShow();

  QProgressDialog m_progress_dialog;
  Timer m_since_created;
  float m_show_after;
};

// Message boxes for progress reported on any thread: shown on the UI thread while the caller
// waits for the answer. The UI thread must not be waiting for the caller.
namespace QtProgressPrompts {
void ShowError(QWidget* parent, const QString& title, std::string_view message);
// True for Yes.
bool AskConfirmation(QWidget* parent, const QString& title, std::string_view message);
void ShowInformation(QWidget* parent, const QString& title, std::string_view message);
} // namespace QtProgressPrompts

// Runs runAsync() on its own thread; every progress call becomes a signal for the UI thread.
// Cancellation is requested with requestInterruption().
class QtAsyncProgressThread : public QThread, public ProgressCallback
{
  Q_OBJECT

public:
  explicit QtAsyncProgressThread(QWidget* parent);
  ~QtAsyncProgressThread() override;

  bool IsCancelled() const override;

  void SetCancellable(bool cancellable) override;
  void SetTitle(std::string_view title) override;
  void SetStatusText(std::string_view text) override;
  void SetProgressRange(u32 range) override;
  void SetProgressValue(u32 value) override;

  // Shown on the UI thread; called from the task, they wait for the user's answer.
  void ModalError(std::string_view message) override;
  bool ModalConfirmation(std::string_view message) override;
  void ModalInformation(std::string_view message) override;

Q_SIGNALS:
  void titleUpdated(const QString& title);
  void statusUpdated(const QString& status);
  void progressUpdated(int value, int range);
  void threadStarting();
  void threadFinished();

public Q_SLOTS:
  void start();
  void join();

protected:
  virtual void runAsync() = 0;
  void run() final;

private:
  QWidget* parentWidget() const;

  QSemaphore m_begin_semaphore{0};
  QThread* m_caller_thread = nullptr;
};
