// Calls handed from one thread to another through Qt, told to ThreadSanitizer. Qt is not built with it,
// so the futex locks of its event queues, semaphores and thread waits are invisible to it, and a posted
// call and what it carries look like a race between the two threads. A call handed on here is passed
// on: what the posting thread did before counts as done before the call runs, and what Qt does while
// it posts (the event and the copies of its arguments) is left out. Outside ThreadSanitizer builds
// nothing is added.
#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>

#include <functional>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define QT_THREAD_HANDOFF_ANNOTATED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QT_THREAD_HANDOFF_ANNOTATED 1
#endif
#endif

#ifdef QT_THREAD_HANDOFF_ANNOTATED
extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}
#endif

namespace QtThreadHandOff {

// A hand-off made through a Qt primitive other than a posted call (a thread's end and its wait): what
// the releasing thread did before counts as done before the acquiring thread goes on.
inline void Release([[maybe_unused]] const void* key)
{
#ifdef QT_THREAD_HANDOFF_ANNOTATED
  __tsan_release(const_cast<void*>(key));
#endif
}

inline void Acquire([[maybe_unused]] const void* key)
{
#ifdef QT_THREAD_HANDOFF_ANNOTATED
  __tsan_acquire(const_cast<void*>(key));
#endif
}

// Before a signal whose queued slot on `receiver`'s thread reads what this thread wrote (the slot calls
// Received first).
inline void ReleaseTo([[maybe_unused]] const QObject* receiver)
{
#ifdef QT_THREAD_HANDOFF_ANNOTATED
  if (receiver)
    __tsan_release(receiver->thread());
#endif
}

// First thing in a slot reached through a signal handed on by ReleaseTo or BlockingSignal.
inline void Received()
{
#ifdef QT_THREAD_HANDOFF_ANNOTATED
  __tsan_acquire(QThread::currentThread());
#endif
}

// Posts `func` to run on `receiver`'s thread through its queued slot `slot`, which takes a
// std::function<void()> and calls it there.
inline void PostCall(QObject* receiver, const char* slot, std::function<void()> func,
                     Qt::ConnectionType type = Qt::QueuedConnection)
{
#ifdef QT_THREAD_HANDOFF_ANNOTATED
  QThread* const thread = receiver->thread();
  const std::function<void()> call = [thread, func = std::move(func)]() {
    __tsan_acquire(thread);
    func();
    // A caller that waits for the call finds its effects.
    __tsan_release(thread);
  };
  __tsan_release(thread);
  __tsan_ignore_thread_begin();
  // A blocking call hands over the argument itself, not a copy: it is one the other thread never saw
  // written.
  const auto* handed = new std::function<void()>(call);
  QMetaObject::invokeMethod(receiver, slot, type, Q_ARG(std::function<void()>, *handed));
  __tsan_ignore_thread_end();
  if (type == Qt::BlockingQueuedConnection)
    __tsan_acquire(thread);
  delete handed;
#else
  QMetaObject::invokeMethod(receiver, slot, type, Q_ARG(std::function<void()>, std::move(func)));
#endif
}

// Queues `func` (a functor, a function, or a member function of `receiver`) to run on `receiver`'s
// thread, dropped if `receiver` is gone first. Qt makes the call's slot object here and frees it there:
// what this thread did before counts as done before the call, and Qt's making of it is left out.
template<typename Receiver, typename Func>
inline void Queue(Receiver* receiver, Func func)
{
  auto call = [receiver, func = std::move(func)]() mutable {
    if constexpr (std::is_member_function_pointer_v<Func>)
      (receiver->*func)();
    else
      func();
  };
#ifdef QT_THREAD_HANDOFF_ANNOTATED
  QThread* const thread = receiver->thread();
  __tsan_release(thread);
  __tsan_ignore_thread_begin();
  QMetaObject::invokeMethod(
    receiver,
    [thread, call = std::move(call)]() mutable {
      __tsan_acquire(thread);
      call();
    },
    Qt::QueuedConnection);
  __tsan_ignore_thread_end();
#else
  QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
#endif
}

// Emits a signal whose slot runs on the main window's thread through a blocking connection and returns
// what it answers: what this thread did before counts as done before the slot (which calls Received),
// and the answer, written by Qt after the slot returns, is seen through an empty call behind it.
template<typename Emit>
auto BlockingSignal([[maybe_unused]] QObject* main_window, Emit&& emit_signal)
{
#ifdef QT_THREAD_HANDOFF_ANNOTATED
  if (main_window)
  {
    __tsan_release(main_window->thread());
    __tsan_ignore_thread_begin();
    auto answer = emit_signal();
    __tsan_ignore_thread_end();
    PostCall(main_window, "runOnUIThread", []() {}, Qt::BlockingQueuedConnection);
    return answer;
  }
#endif
  return emit_signal();
}

} // namespace QtThreadHandOff
