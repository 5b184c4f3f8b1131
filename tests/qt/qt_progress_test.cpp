/*
 * Tests two ways of reporting progress: a dialog driven straight from the UI thread, and a worker
 * thread that passes its progress on as signals. The dialog tests call the setters and read back
 * the widget's own state, while prompts go through a DialogQueue that gets its answers beforehand
 * and lists afterwards what was asked. The thread tests run a lambda as the task, wait for a
 * signal with a spy whose wait runs the event loop, and join before reading results. Flags shared
 * between a task and its test are atomic.
 */
#include "qt/qtprogresscallback.h"
#include "qt_test_support.h"

#include "common/assert.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

// Null when the dialog holds no push button, which is how the tests tell whether cancelling is
// offered.
QPushButton* CancelButton(QProgressDialog& dialog)
{
  return dialog.findChild<QPushButton*>();
}

TEST(QtModalProgressTest, DialogWaitsForTheDelayThenShowsTheCurrentProgress)
{
  QtModalProgressCallback progress(nullptr, 0.3f);
  QProgressDialog& dialog = progress.GetDialog();
  progress.SetProgressRange(10);
  progress.SetProgressValue(3);
  progress.SetStatusText("Scanning");
  EXPECT_FALSE(dialog.isVisible());

  // 350 ms outlasts the 0.3 s delay. Sleeping runs no event loop, so the dialog has to be brought
  // up by the SetProgressValue call that follows.
  QThread::msleep(350);
  progress.SetProgressValue(4);
  ASSERT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.maximum(), 10);
  EXPECT_EQ(dialog.value(), 4);

  progress.SetStatusText("Reading");
  EXPECT_EQ(dialog.labelText(), QStringLiteral("Reading"));
  progress.SetProgressRange(20);
  EXPECT_EQ(dialog.maximum(), 20);
  progress.SetTitle("Working");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Working"));
}

TEST(QtModalProgressTest, NoDelayShowsAtOnceWithTheProgramsTitle)
{
  QtModalProgressCallback progress(nullptr, 0.0f);
  EXPECT_TRUE(progress.GetDialog().isVisible());
  EXPECT_EQ(progress.GetDialog().windowTitle(), QStringLiteral("Vorlax"));
  EXPECT_FALSE(progress.GetDialog().isModal());
  EXPECT_EQ(CancelButton(progress.GetDialog()), nullptr);
}

TEST(QtModalProgressTest, CancelRaisesTheFlagAndLeavesTheDialogAlone)
{
  QtModalProgressCallback progress(nullptr, 0.0f);
  QProgressDialog& dialog = progress.GetDialog();
  progress.SetCancellable(true);
  progress.SetProgressRange(8);
  progress.SetProgressValue(5);

  QPushButton* button = CancelButton(dialog);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
  EXPECT_FALSE(progress.IsCancelled());
  button->click();
  // QProgressDialog by itself resets and hides when cancelled. Running the queued events first
  // makes the checks below cover a late reset as well as one made during the click.
  QApplication::processEvents();

  EXPECT_TRUE(progress.IsCancelled());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.value(), 5);
  EXPECT_EQ(dialog.maximum(), 8);
}

TEST(QtModalProgressTest, CancellableFlagAddsAndRemovesTheButtonOnlyOnChange)
{
  QtModalProgressCallback progress(nullptr, 0.0f);
  QProgressDialog& dialog = progress.GetDialog();
  progress.SetCancellable(true);
  // The changed text is a marker: if the second SetCancellable(true) built the button again,
  // "Stop" would be lost.
  dialog.setCancelButtonText(QStringLiteral("Stop"));
  progress.SetCancellable(true);
  ASSERT_NE(CancelButton(dialog), nullptr);
  EXPECT_EQ(CancelButton(dialog)->text(), QStringLiteral("Stop"));

  progress.SetCancellable(false);
  QApplication::processEvents();
  EXPECT_EQ(CancelButton(dialog), nullptr);
  EXPECT_FALSE(progress.IsCancellable());
}

TEST(QtModalProgressTest, ModalPromptsAskOverTheDialog)
{
  DialogQueue dialogs;
  QtModalProgressCallback progress(nullptr, 0.0f);
  // The answer has to be queued before the call, because ModalConfirmation returns it directly: No
  // gives false, Yes gives true.
  dialogs.PushButton(QMessageBox::No);
  EXPECT_FALSE(progress.ModalConfirmation("Overwrite?"));
  dialogs.PushButton(QMessageBox::Yes);
  EXPECT_TRUE(progress.ModalConfirmation("Overwrite?"));
  progress.ModalError("Broken");
  progress.ModalInformation("Done");

  const std::vector<QtDialogs::Request>& asked = dialogs.Requests();
  // Requests stay in the order asked: 0 and 1 are the questions, 2 the error, 3 the information.
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].kind, QtDialogs::Kind::Question);
  EXPECT_EQ(asked[0].title, QStringLiteral("Question"));
  EXPECT_EQ(asked[0].text, QStringLiteral("Overwrite?"));
  EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(asked[2].kind, QtDialogs::Kind::Critical);
  EXPECT_EQ(asked[2].title, QStringLiteral("Error"));
  EXPECT_EQ(asked[3].kind, QtDialogs::Kind::Information);
  EXPECT_EQ(asked[3].title, QStringLiteral("Information"));
  for (const QtDialogs::Request& request : asked)
    EXPECT_EQ(request.parent, &progress.GetDialog());
}

// A task given as a function, run on the thread.
class TaskThread final : public QtAsyncProgressThread
{
public:
  TaskThread(QWidget* parent, std::function<void(TaskThread*)> task) : QtAsyncProgressThread(parent), m_task(task) {}
  // Joins while m_task and this class's runAsync still exist; in the base destructor both would
  // already be gone under a running task.
  ~TaskThread() override { join(); }

protected:
  void runAsync() override { m_task(this); }

private:
  std::function<void(TaskThread*)> m_task;
};

// The signal may have been recorded before the wait begins, and wait() reports just a further one,
// so the count is looked at first. Gives up after 5 seconds.
bool WaitFor(QSignalSpy& spy)
{
  return !spy.isEmpty() || spy.wait(5000);
}

TEST(QtAsyncProgressTest, ProgressArrivesAsSignalsInOrder)
{
  DialogQueue dialogs;
  dialogs.PushButton(QMessageBox::No);
  // Starts as true, so that turning false proves the queued No reached the task.
  std::atomic<bool> confirmed{true};

  QWidget window;
  TaskThread thread(&window, [&confirmed](TaskThread* self) {
    self->SetTitle("Covers");
    self->SetStatusText("Fetching");
    self->SetProgressRange(10);
    self->SetProgressValue(4);
    confirmed = self->ModalConfirmation("Replace?");
  });

  std::vector<std::string> order;
  // As the context object of the connections, it makes the lambdas run on the test's thread, so
  // `order` needs no lock. Signals sent from the worker reach it through the event queue.
  QObject receiver;
  QObject::connect(&thread, &QtAsyncProgressThread::threadStarting, &receiver, [&] { order.push_back("starting"); });
  QObject::connect(&thread, &QtAsyncProgressThread::titleUpdated, &receiver,
                   [&](const QString& title) { order.push_back("title " + title.toStdString()); });
  QObject::connect(&thread, &QtAsyncProgressThread::statusUpdated, &receiver,
                   [&](const QString& status) { order.push_back("status " + status.toStdString()); });
  QObject::connect(&thread, &QtAsyncProgressThread::progressUpdated, &receiver, [&](int value, int range) {
    order.push_back("progress " + std::to_string(value) + "/" + std::to_string(range));
  });
  QObject::connect(&thread, &QtAsyncProgressThread::threadFinished, &receiver, [&] { order.push_back("finished"); });
  QSignalSpy finished(&thread, &QtAsyncProgressThread::threadFinished);

  thread.start();
  ASSERT_TRUE(WaitFor(finished));
  thread.join();
  // The spy can count threadFinished before the receiver's queued lambda has run, so the rest of
  // the queue is delivered before `order` is compared.
  QApplication::processEvents();

  // "progress 0/10" comes from setting the range while the value is still 0, "progress 4/10" from
  // the value.
  const std::vector<std::string> expected = {"starting", "title Covers", "status Fetching", "progress 0/10",
                                             "progress 4/10", "finished"};
  EXPECT_EQ(order, expected);

  // The prompt was asked on the UI thread, over the thread's parent window.
  EXPECT_FALSE(confirmed);
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_EQ(dialogs.Requests()[0].parent, &window);
  EXPECT_EQ(dialogs.Requests()[0].title, QStringLiteral("Question"));
}

TEST(QtAsyncProgressTest, InterruptionIsTheCancelFlag)
{
  std::atomic<bool> saw_cancel{false};
  TaskThread thread(nullptr, [&saw_cancel](TaskThread* self) {
    while (!self->IsCancelled())
      QThread::msleep(1);
    saw_cancel = true;
  });
  QSignalSpy starting(&thread, &QtAsyncProgressThread::threadStarting);
  thread.start();
  // Qt ignores requestInterruption() on a thread that is not running; the task would then loop on
  // and join() would not return.
  ASSERT_TRUE(WaitFor(starting));
  EXPECT_FALSE(thread.IsCancelled());
  thread.requestInterruption();
  thread.join();
  EXPECT_TRUE(saw_cancel);
  // Back on the thread that started it, once the task is over.
  EXPECT_EQ(thread.thread(), QThread::currentThread());
}

std::string s_assertion_report;

// Returns Continue so that execution goes on past the failed check and the test can read the
// report.
AssertionFailureAction RecordAssertion(const char* report)
{
  s_assertion_report = report;
  return AssertionFailureAction::Continue;
}

TEST(QtAsyncProgressTest, StartingARunningThreadFailsTheAssertion)
{
  std::atomic<bool> release{false};
  // Loops until released, so the thread is certain to be running at the second start().
  TaskThread thread(nullptr, [&release](TaskThread*) {
    while (!release)
      QThread::msleep(1);
  });
  SetAssertionFailureHandler(&RecordAssertion);
  s_assertion_report.clear();

  thread.start();
  EXPECT_TRUE(s_assertion_report.empty());
  thread.start();
  // The text matched ends before the line number, so moved source lines do not break the test.
  EXPECT_NE(s_assertion_report.find("Assertion failed: '!isRunning()' in function QtAsyncProgressThread::start "
                                    "(qtprogresscallback.cpp:"),
            std::string::npos)
    << s_assertion_report;

  // The task must be released before the join, which would otherwise wait on its loop without end.
  release = true;
  thread.join();
  SetAssertionFailureHandler(nullptr);
}

} // namespace
